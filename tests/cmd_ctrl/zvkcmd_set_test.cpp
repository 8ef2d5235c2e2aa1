// VUR2 command set: tree layout against the image anchors, crosspoint
// answers and their link and shift-lock calls, crosspoint hold, clip pair,
// clip queries, self-diagnosis selectors, character writes and the
// link-start request walk.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testutil.h"
#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/cmd_roots.h"
#include "slots/cmdset_slots.h"
#include "cmd_ctrl/zvkcmd_set.h"
#include "common/xsys.h"
#include "duv_apl/duv_apl.h"
#include "duv_cmd/cmd_slots.h"
#include "duv_cmd/zvkbuf.h"

using Bytes = std::vector<uint8_t>;

namespace {

// The send and call hooks below append to these two lists, so the tests can compare packets and
// hook calls as whole sequences, order included. Both are emptied before each test; a test that
// checks several steps empties the call list itself between them.
std::vector<Bytes> g_sent;
std::vector<std::string> g_calls;
// Stands for the panel's override states, 11 groups of 65 entries. That is the same 715 places as
// the crosspoint hold item, so group g, entry e here belongs to stored element g x 65 + e.
int g_override[11][65];
int g_funcid[22];

// Copies the bytes, because the tests hand the encoders one buffer and reuse it for further
// packets. It ignores the unit and the last two arguments and returns 1 each time, so no test here
// covers a failed send.
int capture_send(int, const uint8_t* data, int length, int, int) {
  g_sent.emplace_back(data, data + length);
  return 1;
}
// The format decides how many of the three numbers appear: arguments it does not use are ignored,
// which is why the defaults of -1 don't show up in the text. With "link %d %d", 60 and 258 it
// records "link 60 258".
void rec(const char* fmt, int a, int b = -1, int c = -1) {
  char s[96];
  snprintf(s, sizeof s, fmt, a, b, c);
  g_calls.emplace_back(s);
}

// The command table is built once for the suite and shared, while images, flags, hooks and records
// are set up anew for each test. A test may therefore write to the images freely but must leave
// the table as it is.
class ZvkSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zvkCmd_initTable(ZvkcTbl); }
  static void TearDownTestSuite() { zvkCmd_FreeTable(ZvkcTbl); }
  void SetUp() override {
    // The images have to start at zero, since several tests take a zero byte as proof that an
    // answer was not stored.
    memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
    memset(ZvkBuf_R, 0, sizeof ZvkBuf_R);
    memset(ZvkFlag_Tally, 0, sizeof ZvkFlag_Tally);
    memset(ZvkFlag_R, 0, sizeof ZvkFlag_R);
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    memset(g_override, 0, sizeof g_override);
    for (int& f : g_funcid) f = 255;
    g_sent.clear();
    g_calls.clear();
    // The hooks below capture nothing, so whatever they read or write lives in file-level or
    // static variables.
    DuvCmdSlots_Get().duvApl_send = capture_send;
    CmdSetSlots& s = CmdSetSlots_Get();
    s.extBusLinkRequest = [](int bus, int src) { rec("link %d %d", bus, src); };
    s.xpt_change_shift_lock_check_AuxOnMe = [](int kind, int bus) { rec("auxonme %d %d", kind, bus); };
    s.devAct_Stup_getfuncid = [](int b) { return g_funcid[b]; };
    s.PnlBuf_ClearTbFunc = [](int f) { rec("clear %d", f); };
    s.PnlBuf_TbFmClipRegionReAssign = [] { rec("reassign", 0); };
    CmdCtrlSlots& c = CmdCtrlSlots_Get();
    c.xpt_change_shift_lock_check_Aux = [](int g, int cmd, int n) { rec("aux %x %x %d", g, cmd, n); };
    c.xpt_change_shift_lock_check_bus = [](int k, int me, int bus) { rec("bus %d %d %d", k, me, bus); };
    c.Pnlmain_GetPnl_BusOverRide = [](int g, int e) { return g_override[g][e]; };
    // Stores the new state as well as recording the call, so a test can check the resulting state;
    // the reading hook above leaves no record.
    c.Pnlmain_SetPnl_BusOverRide = [](int g, int e, int v) {
      g_override[g][e] = v;
      rec("setov %d %d %d", g, e, v);
    };
    xsys_set_sink([](int, const char*) {});
  }
  // Default-constructed slots drop this fixture's hooks, so they can't be called from other tests
  // in the same program. Images and flags are left as they are, because the next set-up clears
  // them.
  void TearDown() override {
    DuvCmdSlots_Get() = DuvCmdSlots{};
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    CmdSetSlots_Get() = CmdSetSlots{};
    xsys_set_sink(nullptr);
  }
  // Decoding starts at position 2, behind the 03 and the length byte, and works on the unit's
  // tally image and flags. A result of 1 means the answer was taken, not that it was stored: some
  // answers are accepted and deliberately leave the image alone. 0 means it was refused.
  static int decode(const Bytes& p, int unit = 1) {
    return zvkCmd_decode(PktView(p.data(), p.size()), 2, ZvkcTbl, kZvkModeStore, ZvkFlag_TallyUnit(unit),
                         ZvkBuf_TallyUnit(unit));
  }
  // An offset of 0 counts as a failed look-up here. Group 30 begins the image at offset 0, so the
  // tests reach its first elements through the image pointer instead.
  static const uint8_t* item(std::initializer_list<uint8_t> path, int unit = 1) {
    const size_t off = zvkCmd_itemOffset(path);
    EXPECT_NE(off, 0u);
    return ZvkBuf_TallyUnit(unit) + off;
  }
};

// A VUR2 packet: 03, length, then the bytes from byte 2 on.
Bytes vur2(std::initializer_list<uint8_t> body) {
  // The length counts the bytes after itself: the body 30 85 01 02 becomes 03 04 30 85 01 02. It
  // has to fit one byte, so a body may have at most 255 bytes.
  return testutil::Cat({0x03, static_cast<uint8_t>(body.size())}, body);
}

// ---- structure -------------------------------------------------------------------
struct Range {
  // A half-open span of flag words: lo belongs to it, hi does not.
  uint64_t lo, hi;
  std::string what;
};

// Children follow one another in the image and in the flag area, inside
// their parent; returns the bytes the children take.
uint64_t check_table(const ZVK_CMD_TBL& node, uint64_t words, const std::string& path) {
  // A node's own flags come first in its area, one bit per child rounded up to whole 32-bit words;
  // 12 children take one word. They are entered as a range so that a child placed over them is
  // caught too.
  std::vector<Range> used{{0, (node.children + 31) / 32, path + " own"}};
  uint64_t pos = 0;
  for (uint64_t i = 0; i < node.children; ++i) {
    const ZVK_CMD_TBL& c = node.sub[i];
    char name[64];
    snprintf(name, sizeof name, "%s/%02X", path.c_str(), c.code);
    // Offsets are relative to the parent, so the running position starts at 0 again on every level
    // of the recursion.
    EXPECT_EQ(c.image_offset, pos) << name;
    pos += c.size;
    // For a child with children of its own, count is already a number of flag words; for a leaf it
    // is a number of elements with one bit each. A leaf of 715 elements takes 23 words, one of 0
    // elements none.
    const uint64_t w = c.children ? c.count : (c.count + 31) / 32;
    if (w) used.push_back({c.flag_offset, c.flag_offset + w, name});
    if (c.children) {
      EXPECT_EQ(check_table(c, c.count, name), c.size) << name << ": size is the sum of its children";
    } else {
      // The size of one element is the leaf's size divided by its count, so the division must
      // leave no remainder. The guard keeps a leaf without elements from dividing by zero.
      if (c.count) {
        EXPECT_EQ(c.size % c.count, 0u) << name;
      }
      EXPECT_NE(c.decode, nullptr) << name;
      EXPECT_NE(c.encode, nullptr) << name;
    }
  }
  // Every pair is compared, as flag areas, unlike image offsets, need not follow one another in
  // table order. Ranges that merely touch are accepted, because hi is exclusive.
  for (size_t a = 0; a < used.size(); ++a) {
    EXPECT_LE(used[a].hi, words) << used[a].what;
    for (size_t b = a + 1; b < used.size(); ++b)
      EXPECT_TRUE(used[a].hi <= used[b].lo || used[b].hi <= used[a].lo) << used[a].what << " overlaps " << used[b].what;
  }
  // The system setup keeps 38 bytes after its last item.
  return path == "03/20" ? pos + 38 : pos;
}

TEST_F(ZvkSetTest, TreeLayoutMatchesImageAnchorsAndFlagAreasStayApart) {
  const ZVK_CMD_TBL& root = ZvkcTbl[0];
  EXPECT_EQ(root.code, 0x03);
  EXPECT_EQ(root.size, kZvkBufUnitBytes);
  EXPECT_LE(root.count, kZvkFlagUnitWords);
  EXPECT_EQ(check_table(root, root.count, "03"), kZvkBufUnitBytes);
  // Group anchors, in table order.
  const std::vector<std::pair<uint8_t, uint64_t>> anchors = {
      {0x30, 0},       {0x16, 240},     {0x17, 1082},    {0x28, 1924},    {0x14, 1986},    {0x15, 188748},
      {0x31, 375510},  {0x3E, 375550},  {0x3F, 375555},  {0x20, 375568},  {0x21, 385867},  {0x29, 387449},
  };
  // Stops the test on a mismatch, because the loop below indexes the children by the length of the
  // anchor list.
  ASSERT_EQ(root.children, anchors.size());
  // Anchors and sizes support each other: group 16 starts at 240 and takes 842 bytes, which gives
  // 1082 for group 17, and group 20 at 375568 with 10299 bytes gives 385867 for group 21. A
  // changed item size moves every later group.
  for (size_t i = 0; i < anchors.size(); ++i) {
    EXPECT_EQ(root.sub[i].code, anchors[i].first) << i;
    EXPECT_EQ(root.sub[i].image_offset, anchors[i].second) << std::hex << int(anchors[i].first);
  }
  // Group sizes from the table.
  const std::map<uint8_t, uint64_t> sizes = {{0x16, 842}, {0x28, 62},   {0x14, 186762}, {0x3F, 13},
                                             {0x20, 10299}, {0x21, 1582}, {0x29, 10}};
  for (uint64_t i = 0; i < root.children; ++i)
    if (sizes.count(root.sub[i].code)) {
      EXPECT_EQ(root.sub[i].size, sizes.at(root.sub[i].code));
    }
  // The first of two children with one code is found (setup 91: input settings).
  const ZVK_CMD_TBL* leaf = nullptr;
  zvkCmd_itemOffset({0x20, 0x91, 0x0A}, &leaf);
  ASSERT_NE(leaf, nullptr);
  EXPECT_STREQ(leaf->name, "PHASE");
  Bytes in = vur2({0x20, 0x91, 0x0A, 0x05, 0x11});
  ASSERT_EQ(decode(in), 1);
  // An element keeps the packet from its length byte on: 05 20 91 0A 05 11. Index 5 selects the
  // sixth element of six bytes, and the data byte 11 stands at its byte 5.
  EXPECT_EQ(item({0x20, 0x91, 0x0A})[5 * 6 + 5], 0x11);
}

// ---- crosspoints ----------------------------------------------------------------------
TEST_F(ZvkSetTest, CrosspointAnswersStoreTheirElementAndCallLinkAndShiftLocks) {
  // In 30 85 01 02, bit 7 of 85 marks an answer, the rest is index 5 (AUX bus 6), and 0102 is
  // source 258. The link call gets 55 + 5 = 60, and index 47 gives 102 in the same way. Sources
  // 770 and 0 are taken without any call. The calls are compared in order, the link request before
  // the shift-lock checks.
  const struct {
    const char* what;
    Bytes packet;
    int taken;
    std::vector<std::string> calls;
  } cases[] = {
      {"AUX bus 6", vur2({0x30, 0x85, 0x01, 0x02}), 1, {"link 60 258", "auxonme 3 6", "aux 30 85 258"}},
      {"AUX bus 6, source 770", vur2({0x30, 0x85, 0x03, 0x02}), 1, {}},
      {"AUX bus 6, source 0", vur2({0x30, 0x85, 0x00, 0x00}), 1, {}},
      {"AUX bus 48", vur2({0x30, 0xAF, 0x00, 0x01}), 1, {"link 102 1", "auxonme 3 48", "aux 30 af 1"}},
      {"AUX index 48", vur2({0x30, 0xB0, 0x00, 0x01}), 0, {}},
      {"AUX read request", vur2({0x30, 0x05, 0x00, 0x01}), 0, {}},
      {"further AUX bus 8", vur2({0x31, 0x87, 0x01, 0x2C}), 1, {"link 110 300", "auxonme 3 72", "aux 31 87 300"}},
      {"further AUX index 8", vur2({0x31, 0x88, 0x00, 0x01}), 0, {}},
      {"crosspoint 81", vur2({0x29, 0x81, 0x00, 0x07}), 1, {"link 114 7", "auxonme 3 122", "aux 29 81 7"}},
      {"preview", vur2({0x3F, 0x80, 0x00, 0x09}), 1, {"auxonme 3 0", "aux 3f 80 9"}},
      {"preset", vur2({0x3E, 0x80, 0x00, 0x09}), 0, {}},
      {"frame memory 2 source", vur2({0x15, 0x80, 0x11, 0x00, 0x03}), 1, {"link 54 3", "auxonme 3 74", "aux 15 11 3"}},
      {"DME link 90", vur2({0x28, 0x90, 0x00, 0x05}), 1,
       {"link 111 5", "bus 2 0 15", "bus 2 1 15", "bus 2 2 15", "bus 2 3 15", "bus 2 4 15", "bus 2 5 15",
        "aux 28 90 5"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    g_calls.clear();
    // Cleared for each case, so that the check below sees only this packet's flags: a refused
    // answer must not mark anything as changed, not even on the upper levels of its path.
    memset(ZvkFlag_Tally, 0, sizeof ZvkFlag_Tally);
    EXPECT_EQ(decode(k.packet), k.taken);
    EXPECT_EQ(g_calls, k.calls);
    if (!k.taken) {
      for (size_t i = 0; i < kZvkFlagUnitWords; ++i) ASSERT_EQ(ZvkFlag_TallyUnit(1)[i], 0u) << i;
    }
  }
  // The AUX element 5 holds the answer from byte 1, the source in panel form:
  // wire 0102 (source 258) is 258 << 2 = 0x0408, least significant byte first.
  ASSERT_EQ(decode(cases[0].packet), 1);
  // The first packet was decoded again just above because the later cases for the same bus had
  // overwritten this element, the last one with source 0.
  const uint8_t* e = ZvkBuf_TallyUnit(1) + 5 * 5;
  EXPECT_EQ(Bytes(e, e + 5), Bytes({0x04, 0x30, 0x85, 0x08, 0x04}));
  // Wire flag bits 15 and 14 become panel bits 0 and 1.
  ASSERT_EQ(decode(vur2({0x30, 0x81, 0xC0, 0x01})), 1);
  // Source 1 shifted left by 2 gives 4, and the two flag bits add 3. Byte 3 is the low byte of the
  // source, here in the element of index 1.
  EXPECT_EQ(ZvkBuf_TallyUnit(1)[5 + 3], 0x07);
  // Nothing of the refused preset answer was stored.
  EXPECT_EQ(item({0x3E, 0x80})[0], 0);
}

TEST_F(ZvkSetTest, AuxRequestsAskBusByBusAndPresetPreviewWithCommandZero) {
  // Flags the items to be asked in the unit's request area; the encoder then walks those flags and
  // sends one read for each.
  zvkCmd_initRead(ZvkcTbl, ZvkFlag_RUnit(1), ZvkBuf_RUnit(1));
  // The budget limits how many packets one call may send, so this call must stop after buses 0 to
  // 2 and leave the rest flagged for the next one.
  int budget = 3;
  uint8_t buf[1032] = {};
  zvkCmd_encode(1, buf, 2, ZvkcTbl, 0, &budget, ZvkFlag_RUnit(1), ZvkBuf_RUnit(1));
  ASSERT_EQ(g_sent.size(), 3u);
  EXPECT_EQ(g_sent[0], Bytes({0x03, 0x02, 0x30, 0x00}));
  EXPECT_EQ(g_sent[2], Bytes({0x03, 0x02, 0x30, 0x02}));
  // Drain everything and look for the preset, preview and 29 requests.
  for (int pass = 0; pass < 2000; ++pass) {
    // Refilled on every pass, since a spent budget ends the walk early. A return of 1 means that
    // nothing is left to ask; the limit of 2000 passes only keeps an unfinished walk from running
    // forever.
    budget = 50;
    if (zvkCmd_encode(1, buf, 2, ZvkcTbl, 0, &budget, ZvkFlag_RUnit(1), ZvkBuf_RUnit(1)) == 1) break;
  }
  auto sent = [](const Bytes& b) { return std::find(g_sent.begin(), g_sent.end(), b) != g_sent.end(); };
  EXPECT_TRUE(sent(Bytes({0x03, 0x02, 0x3E, 0x00})));
  EXPECT_TRUE(sent(Bytes({0x03, 0x02, 0x3F, 0x00})));
  EXPECT_TRUE(sent(Bytes({0x03, 0x02, 0x29, 0x01})));
  EXPECT_TRUE(sent(Bytes({0x03, 0x02, 0x31, 0x07})));
  // AUX has indexes 0 to 47, so a request for 48 would mean the walk had run past the last
  // element.
  EXPECT_FALSE(sent(Bytes({0x03, 0x02, 0x30, 48})));
}

// ---- system setup -------------------------------------------------------------------------
TEST_F(ZvkSetTest, CrosspointHoldKeepsThePanelsOverrides) {
  // The two override states behave differently. Both keep the switcher's answer out of the image,
  // but state 2 is used up by that answer and goes back to 0, while state 1 stays.
  g_override[2][1] = 2;
  g_override[3][6] = 1;
  const struct {
    const char* what;
    Bytes packet;
    int taken;
    int element;  // stored element, -1 none
  } cases[] = {
      {"group 2 entry 1 overridden", vur2({0x20, 0xB7, 2, 1, 0x55}), 1, -1},
      {"group 3 entry 6 overridden", vur2({0x20, 0xB7, 3, 6, 0x55}), 1, -1},
      {"group 2 entry 3 never overridden", vur2({0x20, 0xB7, 2, 3, 0x55}), 1, 2 * 65 + 3},
      {"group 10 entry 64", vur2({0x20, 0xB7, 10, 64, 0x55}), 1, 10 * 65 + 64},
      {"group 11", vur2({0x20, 0xB7, 11, 0, 0x55}), 0, -1},
      {"entry 65", vur2({0x20, 0xB7, 0, 65, 0x55}), 0, -1},
  };
  const uint8_t* hold = item({0x20, 0xB7});
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // An answer held back by an override still counts as taken; only a group above 10 or an entry
    // above 64 is refused.
    EXPECT_EQ(decode(k.packet), k.taken);
    if (k.element >= 0) {
      EXPECT_EQ(hold[k.element * 6 + 5], 0x55);
    }
  }
  EXPECT_EQ(g_override[2][1], 0) << "an override in state 2 is reset";
  EXPECT_EQ(g_override[3][6], 1);
  // Goes over all 715 elements of six bytes and leaves out only 133 and 714, the two stored ones,
  // so a write to an overridden or neighbouring element would be noticed.
  for (int i = 0; i < 715 * 6; ++i)
    if (i / 6 != 2 * 65 + 3 && i / 6 != 10 * 65 + 64) {
      ASSERT_EQ(hold[i], 0) << i;
    }

  // Requests only for the entries the switcher answers.
  uint32_t flags[32] = {};
  for (int i = 0; i < 715; ++i) cmd_flag_set(flags, i);
  // The encoder is called directly, so the test supplies the path bytes that the walk through the
  // tree would have written. Position 4 is where it appends group and entry, and the length byte
  // is filled in on sending.
  uint8_t buf[1032] = {0x03, 0, 0x20, 0x37};
  int budget = 1000;
  ASSERT_EQ(zvkCmd_encXptHold(1, buf, 4, 0, &budget, flags, 715, nullptr, 715 * 6), 1);
  // The 11 groups ask for different numbers of entries: four for 16, three for 2, two for 1, one
  // for 64 and one for 8, together 144 of the 715 flagged.
  EXPECT_EQ(g_sent.size(), 4u * 16 + 3 * 2 + 2 * 1 + 64 + 8);
  EXPECT_EQ(g_sent.front(), Bytes({0x03, 0x04, 0x20, 0x37, 0, 0}));
  EXPECT_EQ(g_sent.back(), Bytes({0x03, 0x04, 0x20, 0x37, 10, 7}));
  // Flags of entries that are never asked must be cleared as well, otherwise the walk would find
  // this item unfinished each time.
  for (int i = 0; i < 715; ++i) ASSERT_FALSE(cmd_flag_test(flags, i)) << i;
}

TEST_F(ZvkSetTest, SelfDiagnosisAnswersFindTheirElementBySelectorAndRequestsSendTheSelectors) {
  // Each item has its own way from selector to element. Code 01 looks the selector up in a list,
  // where 51 is third and so element 2; code 03 counts from 1, so 4 is element 3 and 0 is refused;
  // code 00 uses the number itself up to 17.
  const struct {
    uint8_t code, selector;
    int element;  // -1 refused
    size_t elem_bytes;
  } cases[] = {
      {0x01, 0x51, 2, 8}, {0x01, 0x02, -1, 8}, {0x03, 4, 3, 10}, {0x03, 0, -1, 10},
      {0x04, 0x23, 2, 10}, {0x00, 17, 17, 8}, {0x00, 18, -1, 8}, {0x0C, 3, 3, 6},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(k.code) << " " << int(k.selector));
    Bytes p = vur2({0x20, 0x9B, k.code, k.selector, 0x77});
    EXPECT_EQ(decode(p), k.element >= 0 ? 1 : 0);
    if (k.element >= 0) {
      // The element size differs from item to item and sets the stride, but the data byte is at
      // byte 5 in each: length, 20, 9B, code and selector come before it.
      EXPECT_EQ(item({0x20, 0x9B, k.code})[k.element * k.elem_bytes + 5], 0x77);
    }
  }
  // Fan speed: the request of each element carries its selector code.
  uint32_t flags[1] = {0x3F};
  uint8_t buf[1032] = {0x03, 0, 0x20, 0x1B, 0x01};
  int budget = 10;
  ASSERT_EQ(zvkCmd_encSelfdiagFanSpeed(1, buf, 5, 0, &budget, flags, 6, nullptr, 48), 1);
  std::vector<int> selectors;
  for (const Bytes& b : g_sent) {
    ASSERT_EQ(b.size(), 6u);
    selectors.push_back(b[5]);
  }
  // The sending order is the element order, so it must agree with the decoder: 51 is third here
  // and was stored as element 2 above.
  EXPECT_EQ(selectors, (std::vector<int>{0x41, 0x42, 0x51, 0x52, 0x61, 0x62}));
}

TEST_F(ZvkSetTest, DmeChannelAuxAssignAndFixedTally) {
  ASSERT_EQ(decode(vur2({0x20, 0xD1, 23, 1, 0x44})), 1);
  // Two elements per channel: 23 x 2 + 1 = 47, the last one. Channel 24 and second index 2 are
  // both refused below.
  const uint8_t* e = item({0x20, 0xD1}) + 47 * 6;
  EXPECT_EQ(Bytes(e, e + 6), Bytes({0x05, 0x20, 0xD1, 23, 1, 0x44}));
  EXPECT_EQ(decode(vur2({0x20, 0xD1, 24, 0, 0x44})), 0);
  EXPECT_EQ(decode(vur2({0x20, 0xD1, 0, 2, 0x44})), 0);

  // Static so that the hook without captures can return a pointer into it, and therefore cleared
  // by hand in case the test runs more than once in one process.
  static uint16_t fix[2][48][2];
  memset(fix, 0, sizeof fix);
  CmdCtrlSlots& c = CmdCtrlSlots_Get();
  c.tallyZvkID = [](int slot) { return slot == 0 ? 1 : -1; };  // tally slot 0 is unit 2
  c.tallyFixInfo = [](int unit, int entry) { return fix[unit][entry]; };
  c.stally_fixed_info_check = [] { rec("fixcheck", 0); };
  ASSERT_EQ(decode(vur2({0x20, 0xB3, 7, 0x21}), 1), 1);
  EXPECT_EQ(fix[1][7][0], 0) << "unit 1's answer is not unit 2's";
  ASSERT_EQ(decode(vur2({0x20, 0xB3, 7, 0x21}), 2), 1);
  EXPECT_EQ(fix[1][7][0], 4);
  EXPECT_EQ(fix[1][7][1], 0x21);
  // The check runs after each of the two answers, also after unit 1's, which has no tally slot
  // here and changed nothing in the table.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"fixcheck", "fixcheck"}));
  EXPECT_EQ(decode(vur2({0x20, 0xB3, 48, 0x21})), 0);
}

TEST_F(ZvkSetTest, CharacterSettingsAreWrittenFromTheRequestImage) {
  uint8_t* r06 = ZvkBuf_RUnit(1) + zvkCmd_itemOffset({0x20, 0x19, 0x06});
  // Each byte gets a value that gives away its position, so the packet checked below shows which
  // part of the request image was copied.
  for (int i = 0; i < 48; ++i) r06[i] = static_cast<uint8_t>(0xA0 + i);
  ZvkBuf_RUnit(1)[zvkCmd_itemOffset({0x20, 0x19, 0x02}) + 4] = 0x5C;
  CmdSetSlots_Get().CharacterSuperGetPositionVforPIE = [](int) { return 0x0123; };
  // The path holds the read form 19; the packets go out with 99, bit 7 set, because these items
  // are written to the switcher instead of being asked.
  uint8_t buf[1032] = {0x03, 0, 0x20, 0x19, 0x02};
  int budget = 5;
  ASSERT_EQ(zvkCmd_encCharacterStd(1, buf, 5, 0, &budget, nullptr, 0, nullptr, 5), 1);
  buf[4] = 0x04;
  ASSERT_EQ(zvkCmd_encCharacterStd(1, buf, 5, 0, &budget, nullptr, 0, nullptr, 6), 1);
  buf[4] = 0x05;  // no horizontal position: nothing sent, no budget spent
  ASSERT_EQ(zvkCmd_encCharacterStd(1, buf, 5, 0, &budget, nullptr, 0, nullptr, 6), 1);
  buf[4] = 0x06;
  ASSERT_EQ(zvkCmd_encCharacterStd(1, buf, 5, 0, &budget, nullptr, 0, nullptr, 48), 1);
  // Four calls, three packets: 5 - 3 = 2. The call without a horizontal position returns 1 like
  // the others, so only the budget and the packet count tell it apart.
  EXPECT_EQ(budget, 2);
  ASSERT_EQ(g_sent.size(), 3u);
  EXPECT_EQ(g_sent[0], Bytes({0x03, 0x04, 0x20, 0x99, 0x02, 0x5C}));
  EXPECT_EQ(g_sent[1], Bytes({0x03, 0x05, 0x20, 0x99, 0x04, 0x01, 0x23}));
  ASSERT_EQ(g_sent[2].size(), 49u);
  EXPECT_EQ(Bytes(g_sent[2].begin(), g_sent[2].begin() + 7), Bytes({0x03, 47, 0x20, 0x99, 0x06, 0x00, 0x29}));
  // Image byte k goes to packet byte k + 1, because the element lacks the leading 03. The data
  // therefore runs from image byte 6 (A6) at packet byte 7 to image byte 47 at packet byte 48.
  EXPECT_EQ(g_sent[2][7], 0xA6);
  EXPECT_EQ(g_sent[2][48], 0xA0 + 47);
  // Answers to the character items are refused.
  EXPECT_EQ(decode(vur2({0x20, 0x99, 0x02, 0x5C})), 0);
}

TEST_F(ZvkSetTest, InitialReadTriggerRestartsTheUnitsLinkAndEffectFileFlagsStayInTheirItem) {
  duvApl_ResetForTest();
  // The unit has to be active first, otherwise the change to waiting would not show that the
  // trigger restarted its link.
  duvApl_setHostStatus(2, DUV_HOST_ACTIVE);
  ASSERT_EQ(decode(vur2({0x20, 0x90, 0x08}), 2), 1);
  EXPECT_EQ(duvApl_getHostStatus(2), DUV_HOST_WAITING);
  // The fixture does not reset the host states, so the test does it itself before going on.
  duvApl_ResetForTest();

  // An effect file answer is taken; its byte after the path moves no flag.
  memset(ZvkFlag_Tally, 0, sizeof ZvkFlag_Tally);
  ASSERT_EQ(decode(vur2({0x21, 0x92, 0xFF, 0x00})), 1);
  uint32_t set = 0;
  // Counts the flags over the unit's whole area, so a stray flag is found wherever the byte after
  // the path might have put it.
  for (size_t i = 0; i < kZvkFlagUnitWords; ++i) set += __builtin_popcount(ZvkFlag_TallyUnit(1)[i]);
  EXPECT_EQ(set, 2u) << "only the path's flags (root 21, EFILE 92)";
  EXPECT_EQ(item({0x21, 0x92})[0], 0) << "nothing stored";
}

// ---- frame memories --------------------------------------------------------------------------
TEST_F(ZvkSetTest, ClipPairTurnedOffClearsItsTrackballFunction) {
  // Gives the first clip pair a trackball function, number 13; the other entries keep 255.
  g_funcid[9] = 13;
  ASSERT_EQ(decode(vur2({0x14, 0x80, 0x20, 0x01})), 1);
  EXPECT_EQ(g_calls, std::vector<std::string>{"reassign"});
  // The argument is a channel, not a pair: channel 1 is the second one of the pair just switched
  // on.
  EXPECT_EQ(ZvkGetFMClipPairMode(1), 1);
  g_calls.clear();
  ASSERT_EQ(decode(vur2({0x14, 0x80, 0x20, 0x00})), 1);
  // The function is cleared before the regions are assigned again, and only when the pair really
  // goes from on to off.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"clear 13", "reassign"}));
  EXPECT_EQ(ZvkGetFMClipPairMode(0), 0);
  // Off again: the pair was not in pair mode, nothing to clear.
  g_calls.clear();
  ASSERT_EQ(decode(vur2({0x14, 0x80, 0x20, 0x00})), 1);
  EXPECT_EQ(g_calls, std::vector<std::string>{"reassign"});
  // Pair 9 (32) uses function 31, unassigned here.
  ASSERT_EQ(decode(vur2({0x14, 0x80, 0x32, 0x01})), 1);
  g_calls.clear();
  ASSERT_EQ(decode(vur2({0x14, 0x80, 0x32, 0x00})), 1);
  EXPECT_EQ(g_calls, std::vector<std::string>{"reassign"});
}

TEST_F(ZvkSetTest, ClipQueriesReadTheSeededImages) {
  // Pair 1 (channels 2, 3) in pair mode; recording pair 2 (channels 4, 5).
  ASSERT_EQ(decode(vur2({0x14, 0x80, 0x22, 0x01})), 1);
  ASSERT_EQ(decode(vur2({0x14, 0x84, 0x02, 0x02})), 1);
  // The mask has one bit per channel, 20 in all, while the result has one bit per pair. Pair 1 is
  // bit 1, so the answer is 2, also when only channel 3 is asked for.
  EXPECT_EQ(ZvkGetFMClipPairModeMap(0xFFFFF), 0x2u);
  EXPECT_EQ(ZvkGetFMClipPairModeMap(1u << 3), 0x2u);
  EXPECT_EQ(ZvkGetFMClipPairModeMap(1u << 4), 0u);
  EXPECT_EQ(ZvkGetFMClipFMOut(1), 5);
  // Within the recording pair the result tells the channel's place, 0 for channel 4 and 1 for
  // channel 5; channel 6 lies outside it and gives 2.
  EXPECT_EQ(ZvkGetFMClipRecSrc(1u << 4), 0);
  EXPECT_EQ(ZvkGetFMClipRecSrc(1u << 5), 1);
  EXPECT_EQ(ZvkGetFMClipRecSrc(1u << 6), 2);

  // Output times: channel 0 state 2, channel 1 state 3, channel 2 (pair lead) state 4.
  // Wire bytes 6-7 hold the half-field count most significant first.
  ASSERT_EQ(decode(vur2({0x14, 0xC2, 0x00, 0x82, 0x00, 0x10})), 1);
  ASSERT_EQ(decode(vur2({0x14, 0xC2, 0x01, 0x83, 0x00, 0x10})), 1);
  ASSERT_EQ(decode(vur2({0x14, 0xC2, 0x02, 0x84, 0x01, 0x00})), 1);
  ZvkFmClipTime t{};
  ASSERT_EQ(ZvkGetFMClipCurTime(0, &t), 1);
  // The count on the wire is doubled: 0010 is 16 and gives 32 fields, 0100 is 256 and gives 512.
  EXPECT_EQ(t.fields, 32);
  EXPECT_EQ(ZvkGetFMClipCurTime(1, &t), 0) << "state 3 has no current time";
  ASSERT_EQ(ZvkGetFMClipCurTime(3, &t), 1) << "pair mode: the pair's first channel counts";
  EXPECT_EQ(t.fields, 512);
  // Channel 1 alone is in state 3 and has no time. Adding channel 3, which takes its time from
  // channel 2, is enough for the status to become 1.
  EXPECT_EQ(ZvkGetFMClipCurTC_Status(1u << 1), 0);
  EXPECT_EQ(ZvkGetFMClipCurTC_Status(1u << 1 | 1u << 3), 1);

  // Start time of channel 0 equals its current time: cued up, unless playing.
  ASSERT_EQ(decode(vur2({0x14, 0xC3, 0x80, 0x84, 0x00, 0x10})), 1);
  EXPECT_EQ(ZvkGetFMClipStartTc(0, &t), 1);
  EXPECT_EQ(ZvkGetFMClipCueupEndStatus(1u << 0), 1);
  EXPECT_EQ(ZvkGetFMClipCueupEndStatus(1u << 1), 0);
  // Written straight into the ROV3 image, which the clip status queries read alongside the VUR2
  // one. Status elements are 11 bytes apart, so channel 2 is at 1019 + 22.
  ZvkXBuf_TallyUnit(1)[1019] = 0x81;  // ROV3 clip status: channel 0 plays
  EXPECT_EQ(ZvkGetFMClipPlayStatus(1u << 0), 1);
  EXPECT_EQ(ZvkGetFMClipCueupEndStatus(1u << 0), 0);
  ZvkXBuf_TallyUnit(1)[1019 + 11 * 2] = 0x01;  // channel 3 follows its pair's lead, channel 2
  EXPECT_EQ(ZvkGetFMClipPlayStatus(1u << 3), 1);
  EXPECT_EQ(ZvkGetFMClipStopStatus(1u << 1), 1);
  // The loop setting is in another ROV3 item with 8 bytes per channel, which puts channel 4 at 679
  // + 32.
  ZvkXBuf_TallyUnit(1)[679 + 8 * 4] = 1;
  EXPECT_EQ(ZvkGetFMClipLoopStatus(1u << 4), 1);
  EXPECT_EQ(ZvkGetFMClipLoopStatus(1u << 5), 0);
  // Start and stop time answers beyond channel 19 or with byte 5 F0 are taken unstored.
  EXPECT_EQ(decode(vur2({0x14, 0xC4, 0x94, 0x84, 0x00, 0x10})), 1);
  EXPECT_EQ(decode(vur2({0x14, 0xC4, 0x81, 0xF0, 0x00, 0x10})), 1);
  // The answer with F0 was addressed to channel 1 (81 without bit 7), so a stop time found here
  // would mean that it had been stored.
  EXPECT_EQ(ZvkGetFMClipStopTc(1, &t), 0);
}

TEST_F(ZvkSetTest, FileNameAnswersMapTheirNumbersAndGrabModeReachesBothFrameMemories) {
  ASSERT_EQ(decode(vur2({0x14, 0x80, 0x81, 0x40, 0x02, 0x01, 0x02})), 1);  // 16386
  // File numbers come in two blocks that share one array: 16386 opens the second block and is
  // stored at element 5665. Number 5665 itself is refused, and so is 22051, which is 16386 + 5665.
  const uint8_t* names = item({0x14, 0x80, 0x81});
  EXPECT_EQ(Bytes(names + 5665 * 16, names + 5665 * 16 + 7), Bytes({0x07, 0x14, 0x80, 0x81, 0x02, 0x40, 0x01}))
      << "number bytes in panel order";
  EXPECT_EQ(decode(vur2({0x14, 0x80, 0x81, 0x16, 0x21, 0x00})), 0);  // 5665
  EXPECT_EQ(decode(vur2({0x14, 0x80, 0x81, 0x56, 0x23, 0x00})), 0);  // 22051
  // Grab mode of frame memory 1 with bit 7 of byte 5: the second one too.
  ASSERT_EQ(decode(vur2({0x14, 0x81, 0x00, 0x81})), 1);
  EXPECT_EQ(item({0x15, 0x81, 0x00})[4], 0x81);
  // Without bit 7 the mode is meant for the first frame memory alone, so the second keeps the 81
  // it got before.
  ASSERT_EQ(decode(vur2({0x14, 0x81, 0x00, 0x02})), 1);
  EXPECT_EQ(item({0x15, 0x81, 0x00})[4], 0x81);
}

TEST_F(ZvkSetTest, SetupQueries) {
  for (int id = -1; id <= 4; ++id) EXPECT_EQ(SspTransMeId_to_PanelME(id), id >= 0 && id <= 3 ? id : -1);
  // Asked before the video format hook is installed: without a format the answer is 0.
  EXPECT_EQ(zvkCmd_decSetupSys_DualLink_Format(), 0);
  static int vf[3];
  CmdSetSlots_Get().VideoFormatSWR2PNL = [](int* a, int* b, int* c) {
    *a = vf[0], *b = vf[1], *c = vf[2];
    return 1;
  };
  // The first three numbers of a row are what the hook reports, the fourth is the expected result.
  // The copy below takes only the size of vf, so the expectation never reaches the hook.
  const int cases[][4] = {{0, 1, 1, 1}, {0, 2, 1, 1}, {0, 3, 1, 0}, {1, 1, 1, 0}, {0, 1, 0, 0}};
  for (const auto& k : cases) {
    memcpy(vf, k, sizeof vf);
    EXPECT_EQ(zvkCmd_decSetupSys_DualLink_Format(), k[3]) << k[0] << k[1] << k[2];
  }
  EXPECT_EQ(zvkCmd_decSetupSys_Ope_3GMode(), 0);
  EXPECT_EQ(zvkCmd_decSetupSys_Ope_Qde_3GMode(), 0);
  // Both variables are given other values first, so the checks can't pass on what an earlier call
  // left behind.
  KSS_Main_No = 5;
  execStatus[1] = 0;
  SubSnapshotInitDt();
  EXPECT_EQ(KSS_Main_No, 0);
  EXPECT_EQ(execStatus[0] + execStatus[1] + execStatus[2], 3);
}

}  // namespace
