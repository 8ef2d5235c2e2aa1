// ROV3 command tree: layout against the image anchors, flag areas, decode
// walk and generic store, lookup, start values, link-start request walk,
// primitive code conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cmd_ctrl/zvkxcmd.h"
#include "common/xsys.h"
#include "duv_cmd/cmd_slots.h"
#include "duv_cmd/zvkbuf.h"

using Bytes = std::vector<uint8_t>;

namespace {

std::vector<Bytes> g_sent;
int capture_send(int target, const uint8_t* data, int length, int type, int raw) {
  g_sent.emplace_back(data, data + length);
  return 1;
}

// A ROV3 answer: 0A, big-endian length, then the bytes from byte 3 on.
Bytes rov3(std::initializer_list<uint8_t> body) {
  Bytes p{0x0A, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  p.insert(p.end(), body);
  return p;
}
Bytes rov3(Bytes body) {
  Bytes p{0x0A, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

class ZvkXTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
  }
  static void TearDownTestSuite() { zvkCmd_FreeTable(ZvkXcTbl); }
  void SetUp() override {
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    memset(ZvkXFlag_Tally, 0, sizeof ZvkXFlag_Tally);
    memset(ZvkXFlag_R, 0, sizeof ZvkXFlag_R);
    g_sent.clear();
    DuvCmdSlots_Get().duvApl_send = capture_send;
    xsys_set_sink([](int, const char*) {});
  }
  void TearDown() override {
    DuvCmdSlots_Get() = DuvCmdSlots{};
    xsys_set_sink(nullptr);
  }
  int decode(const Bytes& p, int unit = 1, int mode = kZvkModeStore, uint8_t* follow = nullptr) {
    return zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, mode, ZvkXFlag_TallyUnit(unit),
                          ZvkXBuf_TallyUnit(unit), follow);
  }
};

// ---- structure -------------------------------------------------------------------
struct Range {
  uint64_t lo, hi;  // words [lo, hi)
  std::string what;
};

// Checks one table under a node spanning `words` flag words and `size`
// image bytes; recurses into sub-tables (each shared table once per parent).
void check_table(const ZVK_CMD_TBL& node, uint64_t words, const std::string& path) {
  const uint64_t own = (node.children + 31) / 32;
  std::vector<Range> used{{0, own, path + " own"}};
  uint64_t pos = 0;
  for (uint64_t i = 0; i < node.children; ++i) {
    const ZVK_CMD_TBL& c = node.sub[i];
    char name[64];
    snprintf(name, sizeof name, "%s/%02X", path.c_str(), c.code);
    EXPECT_EQ(c.image_offset, pos) << name << ": children follow one another";
    pos += c.size;
    uint64_t w = c.children ? c.count : (c.count + 31) / 32;
    if (w) used.push_back({c.flag_offset, c.flag_offset + w, name});
    if (c.children) {
      ASSERT_NE(c.sub, nullptr) << name;
      check_table(c, c.count, name);
    } else {
      EXPECT_EQ(c.sub, nullptr) << name;
      if (c.count) {
        EXPECT_EQ(c.size % c.count, 0u) << name << ": whole elements";
      }
      EXPECT_NE(c.decode, nullptr) << name;
      EXPECT_NE(c.encode, nullptr) << name;
    }
    EXPECT_TRUE(c.flags == 7 || c.flags == 4 || c.flags == 5 || c.flags == 6 || c.flags == 14 || c.flags == 15 ||
                c.flags == 23)
        << name << " flags " << int(c.flags);
  }
  EXPECT_EQ(pos, node.size) << path << ": size is the sum of its children";
  for (size_t a = 0; a < used.size(); ++a) {
    EXPECT_LE(used[a].hi, words) << used[a].what << " leaves its parent's " << words << " words";
    for (size_t b = a + 1; b < used.size(); ++b)
      EXPECT_TRUE(used[a].hi <= used[b].lo || used[b].hi <= used[a].lo)
          << used[a].what << " overlaps " << used[b].what;
  }
  // The index is sorted and names every child.
  if (node.index) {
    for (uint64_t i = 1; i < node.children; ++i) EXPECT_LE(node.index[i - 1].code, node.index[i].code) << path;
  }
}

TEST_F(ZvkXTest, TreeLayoutMatchesImageAnchorsAndFlagAreasStayApart) {
  const ZVK_CMD_TBL& root = ZvkXcTbl[0];
  EXPECT_EQ(root.code, 0x0A);
  EXPECT_EQ(root.flags, 7);
  EXPECT_EQ(root.children, 15u);
  EXPECT_EQ(root.size, kZvkXBufUnitBytes);
  EXPECT_EQ(root.count, kZvkXFlagUnitWords);
  check_table(root, kZvkXFlagUnitWords, "0A");

  // Group anchors: position and flag offset.
  const std::map<uint8_t, std::pair<uint64_t, uint64_t>> anchors = {
      {0x80, {0, 1}},          {0x40, {672, 11}},       {0x41, {7006, 29}},   {0xA0, {13340, 47}},
      {0xA2, {13604, 61}},     {0xA4, {15751, 67}},     {0x82, {514747, 7617}}, {0xA3, {514753, 7619}},
      {0xA1, {520252, 7647}},
  };
  for (uint64_t i = 0; i < root.children; ++i) {
    const ZVK_CMD_TBL& g = root.sub[i];
    if (g.code <= 5) {
      EXPECT_EQ(g.image_offset, kZvkXMeBase + kZvkXMeBytes * g.code);
      EXPECT_EQ(g.flag_offset, 69u + 1258u * g.code);
      EXPECT_EQ(g.size, kZvkXMeBytes);
    } else {
      auto it = anchors.find(g.code);
      ASSERT_NE(it, anchors.end());
      EXPECT_EQ(g.image_offset, it->second.first) << std::hex << int(g.code);
      EXPECT_EQ(g.flag_offset, it->second.second) << std::hex << int(g.code);
    }
  }
  // A few anchors inside the groups.
  uint64_t off = 0;
  Bytes hdr = rov3({0x02, 0x80, 0x05, 0x00});
  ASSERT_NE(zvkXCmd_getTable(PktView(hdr.data(), hdr.size()), 3, ZvkXcTbl, nullptr, &off, nullptr), nullptr);
  EXPECT_EQ(off, 15763u + 2 * 83164u + 82948u);
}

// ---- decode ------------------------------------------------------------------------
TEST_F(ZvkXTest, AnswersLandAtTheirImagePositions) {
  // ME 2, command 80, bus 5: element 5 of item 80.
  Bytes xpt = rov3({0x02, 0x80, 0x05, 0x00, 0x01, 0xC0, 0x05});
  ASSERT_EQ(decode(xpt), 1);
  const uint8_t* e = ZvkXBuf_TallyUnit(1) + 265084;
  EXPECT_EQ(Bytes(e, e + 9), Bytes({0x07, 0x00, 0x02, 0x80, 0x05, 0x00, 0x01, 0xC0, 0x05}))
      << "stored from byte 1, length in panel order";
  // Unit 2 has its own image.
  ASSERT_EQ(decode(xpt, 2), 1);
  EXPECT_EQ(ZvkXBuf_TallyUnit(2)[265084], 0x07);
  // The changed flags along the path: the root's flag of ME 2 (table position 8).
  EXPECT_TRUE(cmd_flag_test(ZvkXFlag_TallyUnit(1), 8));

  // DME wipe: the path goes on at byte 8 whatever bytes 5 to 7 hold.
  for (uint8_t junk : {0x00, 0x5A, 0xFF}) {
    Bytes dw = rov3({0x01, 0x9C, junk, junk, junk, 0x03, 0x07});  // code 03, element 7
    ASSERT_EQ(decode(dw), 1) << int(junk);
    const uint8_t* d = ZvkXBuf_TallyUnit(1) + kZvkXMeBase + kZvkXMeBytes + 8340 + 800 + 2 * 720 + 7 * 9;
    EXPECT_EQ(d[0], 0x07);
    EXPECT_EQ(d[1], 0x00);
    EXPECT_EQ(d[7], 0x03);
    EXPECT_EQ(d[8], 0x07);
  }

  // A single item: whole answer from byte 1, length swapped.
  Bytes cs = rov3(Bytes{0x40, 0x81, 0x01});
  cs.resize(3 + 132, 0x33);
  cs[1] = 0;
  cs[2] = 132;
  ASSERT_EQ(decode(cs), 1);
  const uint8_t* c = ZvkXBuf_TallyUnit(1) + 672 + 720 + 2780;
  EXPECT_EQ(c[0], 132);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 0x40);
}

TEST_F(ZvkXTest, RefusedAnswersLeaveImageAndFlagsAlone) {
  const struct {
    const char* what;
    Bytes packet;
  } cases[] = {
      {"unknown group", rov3({0x77, 0x80, 0x00})},
      {"unknown command", rov3({0x02, 0xFF, 0x00})},
      {"index past the count", rov3({0x02, 0x80, 24, 0x00})},
      {"too long for its element", rov3({0x02, 0x80, 0x05, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"path ends inside the packet", rov3({0x02})},
      {"status-bank index past the count", rov3({0xA3, 0x95, 0x00, 0x04, 0x00})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(decode(k.packet), 0);
  }
  // A packet that claims more bytes than were received.
  Bytes cut = rov3({0x02, 0x80, 0x05, 0x00, 0x01, 0xC0, 0x05});
  cut[2] = 40;
  EXPECT_EQ(decode(cut), 0);
  for (size_t i = 0; i < kZvkXBufUnitBytes; ++i) ASSERT_EQ(ZvkXBuf_TallyUnit(1)[i], 0) << i;
  for (size_t i = 0; i < kZvkXFlagUnitWords; ++i) ASSERT_EQ(ZvkXFlag_TallyUnit(1)[i], 0u) << i;
}

TEST_F(ZvkXTest, PrimaryInformationLengthIsHeldBelowTheWholeItemAndFollowUpIsCleared) {
  uint8_t follow[4] = {0x55, 0x55, 0x55, 0x55};
  // 24 bytes from byte 3 on: longer than one 14-byte element.
  Bytes prim = rov3(Bytes{0xA1, 0xB0, 0x00, 0x03, 0x00, 0x01});
  prim.resize(3 + 24, 0);
  prim[2] = 24;
  EXPECT_EQ(decode(prim, 1, kZvkModeMark, follow), 1) << "passes the walk";
  EXPECT_EQ(follow[0], 0);
  // The same length on another array item of the group stops at the walk.
  Bytes fixed = prim;
  fixed[4] = 0xB3;
  follow[0] = 0x55;
  EXPECT_EQ(decode(fixed, 1, kZvkModeMark, follow), 0);
  EXPECT_EQ(follow[0], 0) << "cleared after a refused answer too";
  // Stored generically: longer than its element, refused by the store.
  EXPECT_EQ(decode(prim), 0);
}

TEST_F(ZvkXTest, StoreFixUps) {
  // DME monitor: bytes 6 and 8 rotated left by 3, bytes 7 and 9 reshuffled.
  Bytes mon = rov3({0xA0, 0xA3, 0x00, 0x81, 0x81, 0x81, 0x81});
  ASSERT_EQ(decode(mon), 1);
  const uint8_t* m = ZvkXBuf_TallyUnit(1) + 13361;
  EXPECT_EQ(m[5], 0x0C);  // 81 rotated left by 3
  EXPECT_EQ(m[6], 0x11);  // c3..c0 = 1 -> x7..x4, c6..c4 = 0, c7 = 1 -> x0
  EXPECT_EQ(m[7], 0x0C);
  EXPECT_EQ(m[8], 0x11);
  // Preview: bytes 5-6 swapped.
  ASSERT_EQ(decode(rov3({0x82, 0xA0, 0x12, 0x34})), 1);
  EXPECT_EQ(ZvkXBuf_TallyUnit(1)[514747 + 4], 0x34);
  EXPECT_EQ(ZvkXBuf_TallyUnit(1)[514747 + 5], 0x12);
  // Video-processor setup (index by byte 6): 6-7 swapped, 8-9 for 88-8C.
  ASSERT_EQ(decode(rov3({0xA1, 0xA0, 0x89, 0x02, 0xAA, 0xBB, 0xCC})), 1);
  const uint8_t* vp = ZvkXBuf_TallyUnit(1) + 613616 + 1568 + 1764 + 2 * 9;
  EXPECT_EQ(Bytes(vp, vp + 7), Bytes({0x07, 0x00, 0xA1, 0xA0, 0x89, 0xAA, 0x02}));
  // Wipe setup: bytes 7-8 swapped.
  ASSERT_EQ(decode(rov3({0xA1, 0xA4, 0x88, 0x01, 0x12, 0x34})), 1);
  const uint8_t* ws = ZvkXBuf_TallyUnit(1) + 624004 + 8;
  EXPECT_EQ(ws[6], 0x34);
  EXPECT_EQ(ws[7], 0x12);
  // System tally bank 95: the index is the byte after the path's end.
  ASSERT_EQ(decode(rov3({0xA3, 0x95, 0x00, 0x03, 0x09})), 1);
  EXPECT_EQ(ZvkXBuf_TallyUnit(1)[514753 + 516 + 4300 + 23 + 3 * 7 + 6], 0x09);
}

// ---- lookup --------------------------------------------------------------------------
TEST_F(ZvkXTest, LookupVariants) {
  struct Case {
    const char* what;
    Bytes header;
    uint8_t code;
    uint16_t variant;
    uint64_t image;  // offset in the unit's image
  };
  const uint64_t me1 = kZvkXMeBase + kZvkXMeBytes;
  const Case cases[] = {
      {"command lacking bits 7 and 3 finds the entry with flag bit 3", rov3({0x01, 0x18, 0x00, 0x01, 0x00}), 0x98,
       1u << 3, me1 + 37111},
      {"lacking bit 7 only", rov3({0x01, 0x10, 0x00, 0x01}), 0x90, 0, me1 + 32647},
      {"bit-4 node: 81 under E2 finds 89", rov3({0x01, 0x62, 0x81, 0x01, 0x00}), 0x89, 1u << 4,
       me1 + 16 * 8 * 16},
      {"resizer group 40 finds 48", rov3({0x01, 0xE3, 0x00, 0x01, 0x00, 0x40, 0x50, 0x00}), 0x50, 1u << 4,
       me1 + 27575},
      {"system group, position 5 unchanged", rov3({0xA1, 0xA4, 0x88, 0x00}), 0x88, 0, 624004},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    uint64_t fo = 0, io = 0;
    uint16_t var = 0;
    const ZVK_CMD_TBL* leaf =
        zvkXCmd_getTable(PktView(k.header.data(), k.header.size()), 3, ZvkXcTbl, &fo, &io, &var);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->code, k.code);
    EXPECT_EQ(var, k.variant);
    EXPECT_EQ(io, k.image);
  }
  const ZVK_CMD_TBL* rate = nullptr;
  Bytes h = rov3({0x00, 0x18, 0x00});
  rate = zvkXCmd_getTable(PktView(h.data(), h.size()), 3, ZvkXcTbl, nullptr, nullptr, nullptr);
  ASSERT_NE(rate, nullptr);
  EXPECT_STREQ(zvkCmd_getName(rate), "RATE");
  EXPECT_EQ(zvkCmd_getKnob(rate), 18);
  EXPECT_EQ(zvkCmd_getSCV(rate), 75);
  // Nothing past the packet's length.
  Bytes shortp = rov3({0x01, 0x62});
  EXPECT_EQ(zvkXCmd_getTable(PktView(shortp.data(), shortp.size()), 3, ZvkXcTbl, nullptr, nullptr, nullptr),
            nullptr);
}

// ---- start values and primitives ---------------------------------------------------------
TEST_F(ZvkXTest, StartValuesAndPrimitiveCodes) {
  zvkXCmd_initBuf();
  for (int unit = 1; unit <= 2; ++unit)
    for (int me = 0; me < 6; ++me) {
      const uint8_t* base = ZvkXBuf_TallyUnit(unit) + kZvkXMeBase + kZvkXMeBytes * me;
      const uint8_t* t96 = base + 36078;
      const uint8_t* t98 = base + 37111;
      for (int e = 0; e < 128; ++e) {
        bool one = e == 0 || (e >= 32 && e <= 39) || (me == 0 && e == 2);
        ASSERT_EQ(t96[e * 8 + 7], one ? 1 : 0) << unit << " " << me << " " << e;
      }
      for (int e = 0; e < 384; ++e) {
        uint8_t lo = (me == 0 && e == 6) ? 0x31 : ((e <= 2 || (e >= 96 && e <= 119)) ? 0x30 : 0);
        ASSERT_EQ(t98[e * 10 + 9], lo) << unit << " " << me << " " << e;
        ASSERT_EQ(t98[e * 10 + 8], 0);
      }
    }
  EXPECT_EQ(SspPrimToPnlPrimNo(0x0480), 180);
  EXPECT_EQ(SspPrimToPnlPrimNo(0x00A0), 294);
  EXPECT_EQ(SspPrimToPnlPrimNo(0x0000), 0);
  EXPECT_EQ(SspPrimToPnlPrimNo(0x0810), 198);
  EXPECT_EQ(SspPrimToPnlPrimNo(0x7B03), 293);
  EXPECT_EQ(PrimNoConvTbl[258], 0x5000);
}

// ---- link-start read ---------------------------------------------------------------------
TEST_F(ZvkXTest, LinkStartReadIsBudgetedResumesAndAsksOnlyReadableItems) {
  uint32_t* flags = ZvkXFlag_RUnit(1);
  zvkXCmd_initRead(ZvkXcTbl, flags, ZvkXBuf_RUnit(1));
  uint8_t buffer[1032] = {};
  int budget = 20;
  EXPECT_EQ(zvkCmd_encode(1, buffer, 3, ZvkXcTbl, 0, &budget, flags, ZvkXBuf_RUnit(1)), 0);
  ASSERT_EQ(g_sent.size(), 20u);
  // Table order: AUX 9E elements 0.. first.
  EXPECT_EQ(g_sent[0], Bytes({0x0A, 0x00, 0x03, 0x80, 0x1E, 0x00}));
  EXPECT_EQ(g_sent[19], Bytes({0x0A, 0x00, 0x03, 0x80, 0x1E, 19}));
  // The next pass goes on where this one stopped.
  budget = 20;
  zvkCmd_encode(1, buffer, 3, ZvkXcTbl, 0, &budget, flags, ZvkXBuf_RUnit(1));
  EXPECT_EQ(g_sent[20], Bytes({0x0A, 0x00, 0x03, 0x80, 0x1E, 20}));
  // Drain it all.
  int passes = 2;
  for (;; ++passes) {
    budget = 20;
    if (zvkCmd_encode(1, buffer, 3, ZvkXcTbl, 0, &budget, flags, ZvkXBuf_RUnit(1)) == 1) break;
    ASSERT_EQ(budget, 0) << "a pass stops only at budget 0";
    ASSERT_LT(passes, 100000);
  }
  EXPECT_EQ(flags[0], 0u) << "every group done";
  EXPECT_GT(passes, 1000) << g_sent.size() << " requests";
  bool saw_reserved = false, saw_wide = false;
  for (const Bytes& r : g_sent) {
    ASSERT_GE(r.size(), 5u);
    ASSERT_EQ(r[0], 0x0A);
    ASSERT_EQ(r[2], r.size() - 3);
    EXPECT_EQ(r[4] & 0x80, 0) << "read requests only";
    EXPECT_NE(r[3], 0xA3) << "the tally bank is never asked for";
    if (r[3] <= 5) {
      EXPECT_NE(r[4], 0x17);  // 97: status only
      EXPECT_NE(r[4], 0x19);  // 99: status only
      EXPECT_NE(r[4], 0x2B);  // AB: not read at link start
      EXPECT_NE(r[4], 0x2C);
    }
    if (r[3] == 0xA0 && r[4] == 0x23) {
      EXPECT_EQ(r, Bytes({0x0A, 0x00, 0x04, 0xA0, 0x23, 0x00, 0x00})) << "reserved zero byte";
      saw_reserved = true;
    }
    if (r[3] == 0x00 && r[4] == 0x1C && r.size() == 10) {
      EXPECT_EQ(r[5] | r[6] | r[7], 0);
      saw_wide = true;
    }
  }
  EXPECT_TRUE(saw_reserved);
  EXPECT_TRUE(saw_wide) << "DME wipe requests carry three bytes before their code";
}

}  // namespace
