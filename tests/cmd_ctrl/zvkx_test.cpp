// ROV3 command tree: layout against the image anchors, flag areas, decode
// walk and generic store, lookup, start values, link-start request walk,
// primitive code conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testutil.h"
#include "slots/cmd_ctrl_slots.h"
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
  return testutil::Cat({0x0A, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())}, body);
}
Bytes rov3(Bytes body) {
  return testutil::Cat({0x0A, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())}, body);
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
    wkFirstCmd = 0;
    memset(wkFlagcheck, 0, sizeof wkFlagcheck);
    g_sent.clear();
    DuvCmdSlots_Get().duvApl_send = capture_send;
    xsys_set_sink([](int, const char*) {});
  }
  void TearDown() override {
    DuvCmdSlots_Get() = DuvCmdSlots{};
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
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
    // The unstored mark (answers not held to the item's size) goes with a
    // leaf's usual flags.
    const uint8_t f = c.sub ? c.flags : static_cast<uint8_t>(c.flags & ~kCmdFlagUnstored);
    EXPECT_TRUE(f == 7 || f == 4 || f == 5 || f == 6 || f == 14 || f == 15 || f == 23)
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
  // ME 2, command 80, bus 5 (byte 7): element 5 of item 80.
  Bytes xpt = rov3({0x02, 0x80, 0x00, 0x01, 0x05, 0xC0, 0x05});
  ASSERT_EQ(decode(xpt), 1);
  const uint8_t* e = ZvkXBuf_TallyUnit(1) + 265084;
  EXPECT_EQ(Bytes(e, e + 9), Bytes({0x07, 0x00, 0x02, 0x80, 0x00, 0x01, 0x05, 0x17, 0x00}))
      << "stored from byte 1, length in panel order, source word in panel form";
  // Unit 2 has its own image.
  ASSERT_EQ(decode(xpt, 2), 1);
  EXPECT_EQ(ZvkXBuf_TallyUnit(2)[265084], 0x07);
  // The changed flags along the path: the root's flag of ME 2 (table position 8).
  EXPECT_TRUE(cmd_flag_test(ZvkXFlag_TallyUnit(1), 8));

  // DME wipe: the path goes on at byte 8 whatever bytes 5 and 6 hold; byte
  // 7 is the element of its half (the sub half when byte 6 is 2).
  for (uint8_t junk : {0x00, 0x5A, 0xFF}) {
    Bytes dw = rov3({0x01, 0x9C, junk, junk, 33, 0x03, 0x07});  // code 03, element 33
    ASSERT_EQ(decode(dw), 1) << int(junk);
    const uint8_t* d = ZvkXBuf_TallyUnit(1) + kZvkXMeBase + kZvkXMeBytes + 8340 + 800 + 2 * 720 + 33 * 9;
    EXPECT_EQ(Bytes(d, d + 9), Bytes({0x07, 0x00, 0x01, 0x9C, junk, junk, 33, 0x03, 0x07}));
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
      {"too long for its element", rov3({0x02, 0x80, 0x00, 0x01, 0x05, 0, 0, 0, 0, 0, 0})},
      {"path ends inside the packet", rov3({0x02})},
      {"status-bank index past the count", rov3({0xA3, 0x95, 0x00, 0x04, 0x00})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(decode(k.packet), 0);
  }
  // A packet that claims more bytes than were received.
  Bytes cut = rov3({0x02, 0x80, 0x00, 0x01, 0x05, 0xC0, 0x05});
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
  // Primaries 1 to 3: elements 0, 1 and 2 get the numbers 0, 1 and 2.
  ASSERT_EQ(decode(prim), 1);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(ZvkXBuf_TallyUnit(1)[576340 + p * 14 + 6], p);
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
  // Video-processor setup (index by the primitive of bytes 6-7): 6-7
  // swapped, 8-9 for 88-8C.
  ASSERT_EQ(decode(rov3({0xA1, 0xA0, 0x89, 0x00, 0x02, 0xBB, 0xCC})), 1);
  const uint8_t* vp = ZvkXBuf_TallyUnit(1) + 613616 + 1568 + 1764 + 2 * 9;
  EXPECT_EQ(Bytes(vp, vp + 9), Bytes({0x07, 0x00, 0xA1, 0xA0, 0x89, 0x02, 0x00, 0xCC, 0xBB}));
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
  // Table order: AUX 9E elements 0.. first (asking for buses 1..).
  EXPECT_EQ(g_sent[0], Bytes({0x0A, 0x00, 0x04, 0x80, 0x1E, 0x0D, 1}));
  EXPECT_EQ(g_sent[19], Bytes({0x0A, 0x00, 0x04, 0x80, 0x1E, 0x0D, 20}));
  // The next pass goes on where this one stopped.
  budget = 20;
  zvkCmd_encode(1, buffer, 3, ZvkXcTbl, 0, &budget, flags, ZvkXBuf_RUnit(1));
  EXPECT_EQ(g_sent[20], Bytes({0x0A, 0x00, 0x04, 0x80, 0x1E, 0x0D, 21}));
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
    if (r[4] & 0x80) {
      // The two writes of a link start: GPI input message, character setting.
      EXPECT_TRUE((r[3] == 0xA4 && r[4] == 0x90) || (r[3] == 0xA1 && r[4] == 0x99)) << std::hex << int(r[3]);
      continue;
    }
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
    if (r[3] <= 5 && (r[4] == 0x1C || r[4] == 0x1D || r[4] == 0x63)) {
      // Wide paths: zero, the main/sub selector, the element of the half.
      EXPECT_EQ(r[5], 0);
      EXPECT_TRUE(r[6] == 1 || r[6] == 2) << "selector " << int(r[6]);
      if (r[4] == 0x1C) {
        ASSERT_EQ(r.size(), 9u);
        EXPECT_TRUE(r[7] == 0 || (r[7] >= 32 && r[7] <= 39)) << int(r[7]);
      } else if (r[4] == 0x1D) {
        ASSERT_EQ(r.size(), 10u);
        EXPECT_EQ(r[7], 0);
        EXPECT_LT(r[9], 4);
      } else {
        ASSERT_EQ(r.size(), 10u);
        EXPECT_LT(r[7], 8);
      }
      saw_wide = true;
    }
  }
  EXPECT_TRUE(saw_reserved);
  EXPECT_TRUE(saw_wide);
}

// Items of more than 256 elements: every element the switcher can answer
// is asked for in the item's own layout, none twice.
TEST_F(ZvkXTest, LinkStartAsksForEveryElementOfTheLargeItems) {
  uint32_t* flags = ZvkXFlag_RUnit(1);
  zvkXCmd_initRead(ZvkXcTbl, flags, ZvkXBuf_RUnit(1));
  uint8_t buffer[1032] = {};
  for (int pass = 0; pass < 100000; ++pass) {
    int budget = 20;
    if (zvkCmd_encode(1, buffer, 3, ZvkXcTbl, 0, &budget, flags, ZvkXBuf_RUnit(1)) == 1) break;
  }
  // The requests' tails by kind (as text: GCC 12 at -O2 misreads a set of
  // byte vectors' compare).
  std::map<std::string, std::set<std::string>> by;
  auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  for (const Bytes& r : g_sent) {
    if (r[4] & 0x80) continue;  // the link start's writes
    ASSERT_EQ(r[1], 0);
    ASSERT_EQ(r[2], r.size() - 3);
    const Bytes tail(r.begin() + 3, r.end());
    if (r[3] <= 5 && r[4] == 0x18) {
      ASSERT_EQ(r.size(), 9u);
      EXPECT_EQ(r[5], 0);
      ASSERT_TRUE(by["rate"].insert(text(tail)).second) << "asked twice";
    } else if (r[3] == 0xA1 && r[4] == 0x37) {
      ASSERT_EQ(r.size(), 7u);
      ASSERT_TRUE(by["hold"].insert(text(tail)).second);
    } else if (r[3] == 0xA1 && r[4] == 0x30) {
      ASSERT_EQ(r.size(), 9u);
      EXPECT_EQ(r[5], 0);
      EXPECT_EQ(r[6], 1);
      ASSERT_TRUE(by["prim"].insert(text(tail)).second);
    } else if (r[3] == 0xA1 && (r[4] == 0x35 || r[4] == 0x39)) {
      ASSERT_EQ(r.size(), 8u);
      ASSERT_TRUE(by[r[4] == 0x35 ? "name" : "colour"].insert(text(tail)).second);
    }
  }
  // Rates: 6 MEs x 2 halves x functions 0 and 32 to 39 x 3 kinds.
  EXPECT_EQ(by["rate"].size(), 6u * 2 * 9 * 3);
  EXPECT_EQ(by["rate"].count(text(Bytes({0x05, 0x18, 0x00, 0x02, 39, 2}))), 1u) << "element 383 of ME 5";
  // Crosspoint hold: banks 0-5 x buses 0-23, 64/96/128 x 0-1, 129/130 x 0, 131 x 0-47.
  EXPECT_EQ(by["hold"].size(), 6u * 24 + 3 * 2 + 2 + 48);
  EXPECT_EQ(by["hold"].count(text(Bytes({0xA1, 0x37, 131, 47}))), 1u) << "element 6,335";
  // Primary information 1 to 300, high byte first.
  EXPECT_EQ(by["prim"].size(), 300u);
  EXPECT_EQ(by["prim"].count(text(Bytes({0xA1, 0x30, 0x00, 0x01, 0x01, 0x2C}))), 1u) << "primary 300";
  // Names and colours: kind 0 up to code 048F, kind 1 for 0800-5107 and 7B01-7B02.
  for (const char* k : {"name", "colour"}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(by[k].size(), 196u + 94 + 2);
    const uint8_t cmd = k[0] == 'n' ? 0x35 : 0x39;
    EXPECT_EQ(by[k].count(text(Bytes({0xA1, cmd, 0x01, 0x7B, 0x02}))), 1u) << "element 586";
    EXPECT_EQ(by[k].count(text(Bytes({0xA1, cmd, 0x01, 0x7B, 0x03}))), 0u);
    EXPECT_EQ(by[k].count(text(Bytes({0xA1, cmd, 0x00, 0x04, 0x8F}))), 1u);
  }
}

// Answers of those items land at their image offsets, elements above 255
// included; what the decoders refuse leaves the image alone.
int g_pair_assign;
int g_override[6][48];
TEST_F(ZvkXTest, LargeAndWideItemAnswersLandAtTheirElements) {
  g_pair_assign = 0;
  memset(g_override, 0, sizeof g_override);
  CmdCtrlSlots& cs = CmdCtrlSlots_Get();
  cs.sw_pairNo_table_assign_req = [] { ++g_pair_assign; };
  cs.Pnlmain_GetPnl_BusOverRide = [](int me, int bus) { return g_override[me][bus]; };
  cs.Pnlmain_SetPnl_BusOverRide = [](int me, int bus, int v) { g_override[me][bus] = v; };
  const uint8_t* img = ZvkXBuf_TallyUnit(1);
  const uint64_t me1 = kZvkXMeBase + kZvkXMeBytes;
  struct Case {
    const char* what;
    Bytes packet;
    int result;
    uint64_t at;  // image offset of the element
    Bytes stored;
  };
  const Case cases[] = {
      {"rate, sub half, function 33, kind 2: element 293", rov3({0x01, 0x98, 0x00, 0x02, 33, 2, 0x00, 0x30}), 1,
       me1 + 37111 + 293 * 10, {0x08, 0x00, 0x01, 0x98, 0x00, 0x02, 33, 2, 0x00, 0x30}},
      {"rate, function 3 refused", rov3({0x01, 0x98, 0x00, 0x01, 3, 0, 0x00, 0x30}), 0, 0, {}},
      {"hold, bank 131 bus 40: element 6,328", rov3({0xA1, 0xB7, 131, 40, 0x01}), 1, 520252 + 6328 * 7,
       {0x05, 0x00, 0xA1, 0xB7, 131, 40, 0x01}},
      {"hold of length 6 refused", rov3({0xA1, 0xB7, 131, 40, 0x01, 0x00}), 0, 0, {}},
      {"name of 7B01, kind 1: element 585", rov3(Bytes{0xA1, 0xB5, 0x01, 0x7B, 0x01, 'C', 'A', 'M', '1', 0, 0, 0, 0,
                                                       0, 0, 0, 0, 0, 0, 0, 0}),
       1, 60960 + 520252 + 585 * 23, {0x15, 0x00, 0xA1, 0xB5, 0x01, 0x01, 0x7B, 'C', 'A', 'M', '1'}},
      {"name of length 20 refused", rov3(Bytes{0xA1, 0xB5, 0x01, 0x7B, 0x01, 'C', 'A', 'M', '1', 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0}),
       0, 0, {}},
      {"colour of 0480, kind 0: element 180", rov3({0xA1, 0xB9, 0x00, 0x04, 0x80, 0x05}), 1, 601498 + 180 * 8,
       {0x06, 0x00, 0xA1, 0xB9, 0x00, 0x80, 0x04, 0x05}},
      {"colour of an unknown code refused", rov3({0xA1, 0xB9, 0x00, 0x00, 0xA0, 0x05}), 0, 0, {}},
      {"DME wipe, sub half, n 35: element 75, code 00 nibbles", rov3({0x01, 0x9C, 0x00, 0x02, 35, 0x00, 0x12, 0x34}),
       1, me1 + 8340 + 75 * 10, {0x08, 0x00, 0x01, 0x9C, 0x00, 0x02, 35, 0x00, 0x21, 0x43}},
      {"DME wipe n 5 refused", rov3({0x01, 0x9C, 0x00, 0x01, 5, 0x00, 0x12, 0x34}), 0, 0, {}},
      {"DME wipe channel AC, sub, channel 2: element 6", rov3({0x01, 0xAC, 0x00, 0x02, 0x00, 0x03, 0x02, 0xAB, 0xCD}),
       1, me1 + 6796 + 264 + 6 * 11, {0x09, 0x00, 0x01, 0xAC, 0x00, 0x02, 0x00, 0x03, 0x02, 0xCD, 0xAB}},
      {"resizer 48 50, sub, resizer 3: element 11, value reversed",
       rov3({0x01, 0xE3, 0x00, 0x02, 0x03, 0x48, 0x50, 0x3F, 0x80, 0x00, 0x00}), 1, me1 + 27575 + 11 * 13,
       {0x0B, 0x00, 0x01, 0xE3, 0x00, 0x02, 0x03, 0x48, 0x50, 0x00, 0x00, 0x80, 0x3F}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(decode(k.packet), k.result);
    if (k.result) {
      EXPECT_EQ(Bytes(img + k.at, img + k.at + k.stored.size()), k.stored);
    }
  }

  // Crosspoint hold against the panel's bus override.
  g_override[2][6] = 2;
  ASSERT_EQ(decode(rov3({0xA1, 0xB7, 2, 6, 0x01})), 1);
  EXPECT_EQ(g_override[2][6], 0) << "override 2 cleared";
  EXPECT_EQ(img[520252 + (6 + 96) * 7], 0) << "and the answer not stored";
  ASSERT_EQ(decode(rov3({0xA1, 0xB7, 2, 6, 0x01})), 1);
  EXPECT_EQ(img[520252 + (6 + 96) * 7], 0x05);

  // Primary information: the whole set calls for the pair table once;
  // elements hold the number low byte first and the entry reordered.
  auto prim = [](int first, int n) {
    Bytes body = {0xA1, 0xB0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n),
                  static_cast<uint8_t>((first + 1) >> 8), static_cast<uint8_t>(first + 1)};
    for (int i = 0; i < n; ++i)
      for (int b = 0; b < 6; ++b) body.push_back(static_cast<uint8_t>(0x10 * b + (first + i) % 16));
    return rov3(body);
  };
  ASSERT_EQ(decode(prim(0, 40)), 1);
  Bytes bad = prim(40, 3);
  bad[2] = 23;  // L must be (n + 1) x 6
  bad.pop_back();
  EXPECT_EQ(decode(bad), 0);
  for (int first = 40; first < 300; first += 40) ASSERT_EQ(decode(prim(first, std::min(40, 300 - first))), 1);
  EXPECT_EQ(g_pair_assign, 1) << "after the 300th primary";
  const uint8_t* e = img + 576340 + 299 * 14;
  EXPECT_EQ(Bytes(e, e + 14), Bytes({0x0C, 0x00, 0xA1, 0xB0, 0x01, 0x00, 0x2B, 0x01, 0x0B, 0x1B, 0x3B, 0x2B, 0x5B,
                                     0x4B}));
  ASSERT_EQ(decode(prim(6, 1)), 1);
  EXPECT_EQ(g_pair_assign, 2) << "every complete answer afterwards";
}

}  // namespace
