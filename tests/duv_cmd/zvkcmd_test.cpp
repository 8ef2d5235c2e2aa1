// Codec engine on small synthetic trees: decode walk, fix-ups, flags,
// request walk and budget, lookups; the DME twins.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/xsys.h"
#include "duv/endian.h"
#include "duv_cmd/cmd_slots.h"
#include "duv_cmd/zvkbuf.h"
#include "duv_cmd/zvkcmd.h"
#include "testutil.h"

using Bytes = std::vector<uint8_t>;
using testutil::SyslogCapture;

namespace {

// Requests in the order they were sent. Tests that run several walks clear it between them so that
// sizes refer to one walk.
std::vector<Bytes> g_sent;
int g_send_result = 1;
// Takes the place of the host-slot send. It copies the bytes, because the walk may reuse its
// buffer for the next request, and records the request before returning g_send_result, so a
// refused send is still visible in g_sent.
int capture_send(int target, const uint8_t* data, int length, int type, int raw) {
  EXPECT_EQ(type, 2);
  EXPECT_EQ(raw, 0);
  g_sent.emplace_back(data, data + length);
  return g_send_result;
}

// ---- a small VUR2-like tree ---------------------------------------------------
//   root 03 (own flags: word 0)
//     30  bus array [4] x 5            flags word 1, image 0
//     20  setup (words 2-4)            image 20
//         90 single 8                  image 0
//         91 single 6 (first)          image 8
//         91 single 6 (second)         image 14
//         81 single 9                  image 20
//         A0 inner (bit 4) -> 88 [2] x 5   image 29
//         A4 inner (bit 5) -> 11 (bit 5), 19   image 39
//     (flag words: 0 root, 1 bus elements, 2 setup, 3 A0, 4 A0 elements, 5 A4)
//     21  status only single 10        image 60
//     22  read at link start, never requested (flags 5)   image 70
ZVK_CMD_TBL kA0[] = {
    {0x88, 1, 2, 0, 10, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 3, 12, "GAIN", nullptr},
};
// The first child's flags 0x27 include bit 5, the second's 0x07 do not. The lookup test depends on
// this difference: under A4 the two report different variants.
ZVK_CMD_TBL kA4[] = {
    {0x11, 1, 0, 0, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 0x27, 0, 0xFFFF, nullptr, nullptr},
    {0x19, 1, 0, 5, 5, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 0x07, 0, 0xFFFF, nullptr, nullptr},
};
// Flag and image offsets are relative to the enclosing entry. Setup starts at image 20 and flag
// word 2, so the second 91 lies at image 20 + 14 = 34 and A4 uses word 2 + 3 = 5. Two entries
// share code 91 and the codes are not in rising order.
ZVK_CMD_TBL kSetup[] = {
    {0x90, 1, 0, 0, 8, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x91, 1, 0, 8, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x91, 1, 0, 14, 6, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x81, 1, 0, 20, 9, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xA0, 1, 1, 29, 10, kA0, 1, nullptr, nullptr, 0x17, 0, 0xFFFF, nullptr, nullptr},
    {0xA4, 3, 1, 39, 10, kA4, 2, nullptr, nullptr, 0x27, 0, 0xFFFF, nullptr, nullptr},
};
// The low flag bits steer the request side: bit 0 lets initRead mark the entry, bit 1 lets the
// walk send it. So 7 is marked and sent, 4 is neither, and 5 is marked but merely has its flag
// cleared.
ZVK_CMD_TBL kGroups[] = {
    {0x30, 1, 4, 0, 20, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x20, 2, 4, 20, 40, kSetup, 6, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x21, 6, 0, 60, 10, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 4, 0, 0xFFFF, nullptr, nullptr},
    {0x22, 6, 0, 70, 10, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 5, 0, 0xFFFF, nullptr, nullptr},
};
ZVK_CMD_TBL kRoot = {0x03, 0, 6, 0, 80, kGroups, 4, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr};

// Shared fixture for the codec tests. The tables are prepared once per suite, while image, flags,
// captured requests and slots are set up again for each test, so that no stored byte or pending
// flag carries over.
class ZvkCmdTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zvkCmd_initTable(&kRoot); }
  static void TearDownTestSuite() { zvkCmd_FreeTable(&kRoot); }
  void SetUp() override {
    memset(image, 0, sizeof image);
    memset(flags, 0, sizeof flags);
    g_sent.clear();
    g_send_result = 1;
    DuvCmdSlots_Get().duvApl_send = capture_send;
    SyslogCapture::Clear();
    xsys_set_sink(SyslogCapture::sink);
  }
  // The slot table and the log sink are global. Clearing them keeps later tests from calling into
  // these captures.
  void TearDown() override {
    DuvCmdSlots_Get() = DuvCmdSlots{};
    xsys_set_sink(nullptr);
  }
  // Starts at packet byte 2, after the protocol id and the length byte, in store mode (1). Mode 0
  // would mark without storing.
  int Decode(const Bytes& p) { return zvkCmd_decode(PktView(p.data(), p.size()), 2, &kRoot, 1, flags, image); }
  bool Untouched() const {
    for (uint8_t b : image)
      if (b) return false;
    for (uint32_t w : flags)
      if (w) return false;
    return true;
  }

  // Larger than the tree needs: kRoot covers 80 image bytes and its flag words are 0 to 5.
  uint8_t image[96];
  uint32_t flags[8];
};

TEST_F(ZvkCmdTest, DecodeRefusalsLeaveImageAndFlags) {
  // Byte 1 counts the bytes from byte 2 on, and the length byte itself is stored too. Length 8
  // therefore needs 9 bytes and does not fit the 8-byte item 90. Length 6 claims 8 packet bytes
  // where 5 arrived. Index 4 is one past the last of four bus elements.
  struct {
    const char* what;
    Bytes pkt;
  } cases[] = {
      {"unknown group", {3, 3, 0x44, 0x90, 1}},
      {"unknown command", {3, 3, 0x20, 0x95, 1}},
      {"array index equal to count", {3, 3, 0x30, 4, 1}},
      {"too long for the item", {3, 8, 0x20, 0x90, 1, 2, 3, 4, 5, 6, 7}},
      {"runs past the received bytes", {3, 6, 0x20, 0x90, 1}},
      {"path byte missing", {3, 1, 0x20}},
      {"empty", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decode(c.pkt), 0);
    EXPECT_TRUE(Untouched());
  }
  EXPECT_TRUE(SyslogCapture::Has("runs past the"));
}

TEST_F(ZvkCmdTest, DecodeStoresAndMarksThePath) {
  // Array element 2 of group 30.
  ASSERT_EQ(Decode({3, 3, 0x30, 2, 0xAB}), 1);
  // Element 2 starts at 2 * 5 = 10. The stored copy begins with the length byte, not the protocol
  // id, and the unused fifth byte of the element stays 0.
  EXPECT_EQ(Bytes(image + 10, image + 15), (Bytes{3, 0x30, 2, 0xAB, 0}));
  // A decode marks the whole path: the group's bit in the root word and the element's bit in the
  // group's own word, so a walk from the root can find it.
  EXPECT_TRUE(cmd_flag_test(flags, 0));       // root: child 0
  EXPECT_TRUE(cmd_flag_test(flags + 1, 2));   // element 2
  EXPECT_FALSE(cmd_flag_test(flags + 1, 1));

  // Setup 90: root child 1, setup child 0.
  ASSERT_EQ(Decode({3, 5, 0x20, 0x90, 1, 2, 3}), 1);
  // The setup group starts at image 20 and item 90 at offset 0 inside it; 5 is the stored length
  // byte.
  EXPECT_EQ(Bytes(image + 20, image + 26), (Bytes{5, 0x20, 0x90, 1, 2, 3}));
  EXPECT_TRUE(cmd_flag_test(flags, 1));
  EXPECT_TRUE(cmd_flag_test(flags + 2, 0));

  // Two children with code 91: the first one takes it.
  ASSERT_EQ(Decode({3, 3, 0x20, 0x91, 7}), 1);
  // The first 91 lies at 20 + 8 = 28 and the second at 20 + 14 = 34. The second must stay empty
  // and unmarked.
  EXPECT_EQ(image[28], 3);
  EXPECT_EQ(image[34], 0);
  EXPECT_TRUE(cmd_flag_test(flags + 2, 1));
  EXPECT_FALSE(cmd_flag_test(flags + 2, 2));

  // Mark mode stores nothing but says yes.
  memset(image, 0, sizeof image);
  // The temporary vector lives until the end of this full expression, so the view stays valid
  // during the call.
  EXPECT_EQ(zvkCmd_decode(PktView(Bytes{3, 5, 0x20, 0x90, 1, 2, 3}.data(), 7), 2, &kRoot, 0, flags, image), 1);
  EXPECT_EQ(image[20], 0);
}

TEST_F(ZvkCmdTest, FixupsOnlyInsideTheStoredBytes) {
  // The swap positions count packet bytes, while stored begins at packet byte 1, so packet bytes 6
  // and 7 are stored bytes 5 and 6. In the first case 1, 2 becomes 2, 1 there. A swap whose
  // positions lie outside the stored bytes must leave the data as it came.
  struct {
    const char* what;
    bool array;
    Bytes pkt;
    size_t size, count;
    Bytes stored;
  } cases[] = {
      {"single 81 19 swaps 6-7", false, {3, 7, 0x20, 0x81, 0x19, 0, 1, 2, 3}, 9, 0, {7, 0x20, 0x81, 0x19, 0, 2, 1, 3}},
      {"single 91 0C, 5-byte item", false, {3, 4, 0x20, 0x91, 0x0C, 9}, 5, 0, {4, 0x20, 0x91, 0x0C, 9}},
      {"single A3 bit-reverses 4-5", false, {3, 4, 0x28, 0xA3, 0x01, 0x80}, 5, 0, {4, 0x28, 0xA3, 0x80, 0x01}},
      {"single A8 swaps 6-7 and 8-9 (only 6-7 stored)", false, {3, 6, 0x28, 0xA8, 1, 0, 5, 6}, 7, 0,
       {6, 0x28, 0xA8, 1, 0, 6, 5}},
      {"array C1 swaps 6-7", true, {3, 6, 0x15, 0xC1, 1, 0, 5, 6}, 14, 2, {6, 0x15, 0xC1, 1, 0, 6, 5}},
      {"array C0 swap 14-15 past a 7-byte element", true, {3, 6, 0x15, 0xC0, 0, 0, 5, 6}, 14, 2,
       {6, 0x15, 0xC0, 0, 0, 5, 6}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t dest[32];
    // The 0xEE filling reveals a write past the stored data: the byte right after it must still be
    // 0xEE.
    memset(dest, 0xEE, sizeof dest);
    uint32_t ef[1] = {0};
    PktView v(c.pkt.data(), c.pkt.size());
    int r = zvkCmd_decStd(v, 4, 1, ef, c.count, dest, c.size);
    ASSERT_EQ(r, 1);
    // For an array, packet byte 4 is the element index and size / count the element size. The C1
    // case has index 1 and 14 / 2 = 7, so it is looked for at dest + 7.
    const uint8_t* at = dest + (c.array ? v[4] * (c.size / c.count) : 0);
    EXPECT_EQ(Bytes(at, at + c.stored.size()), c.stored);
    EXPECT_EQ(at[c.stored.size()], 0xEE);
  }
}

// Twelve pending items and a budget of 5 per pass need three passes of 5, 5 and 2 requests. What a
// pass leaves over stays flagged, and the next one goes on from there.
TEST_F(ZvkCmdTest, RequestWalkKeepsItsBudgetInTableOrder) {
  static ZVK_CMD_TBL items[12];
  for (int i = 0; i < 12; ++i)
    items[i] = {static_cast<uint8_t>(0x80 + i), 1, 0, static_cast<uint64_t>(i) * 4, 4, nullptr, 0, zvkCmd_decStd,
                zvkCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr};
  static ZVK_CMD_TBL group[] = {{0x20, 1, 1, 0, 48, items, 12, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr}};
  static ZVK_CMD_TBL root = {0x03, 0, 2, 0, 48, group, 1, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr};
  zvkCmd_initTable(&root);
  zvkCmd_initRead(&root, flags, image);

  std::vector<size_t> per_pass;
  std::vector<uint8_t> order;
  int done = 0;
  // The walk returns 0 while requests are left and 1 when it got through. The limit of four passes
  // ends the loop even if it never reports completion.
  for (int pass = 0; pass < 4 && !done; ++pass) {
    g_sent.clear();
    uint8_t buf[1024] = {};
    int budget = 5;
    done = zvkCmd_encode(1, buf, 2, &root, 0, &budget, flags, image);
    per_pass.push_back(g_sent.size());
    for (auto& p : g_sent) {
      // Byte 3 is compared with itself here, so this checks the length and the first three bytes;
      // the item codes are checked through order below.
      EXPECT_EQ(p, (Bytes{3, 2, 0x20, p[3]}));  // read form: byte 1 = length - 2
      order.push_back(p[3]);
    }
  }
  EXPECT_EQ(per_pass, (std::vector<size_t>{5, 5, 2}));
  std::vector<uint8_t> want;
  for (int i = 0; i < 12; ++i) want.push_back(static_cast<uint8_t>(i));  // bit 7 of byte 3 cleared
  EXPECT_EQ(order, want);
  // The root's bit for the group is gone as well as the item bits; a bit left there would make
  // later walks enter an empty group.
  EXPECT_EQ(flags[0], 0u);
  EXPECT_EQ(flags[1], 0u);
  zvkCmd_FreeTable(&root);
}

TEST_F(ZvkCmdTest, RequestWalkStopsAndKeepsFlags) {
  zvkCmd_initRead(&kRoot, flags, image);
  // Group 21 is status only (never flagged); group 22 is flagged but only cleared.
  EXPECT_FALSE(cmd_flag_test(flags, 2));
  EXPECT_TRUE(cmd_flag_test(flags, 3));
  // An array gets one flag bit per element, so four elements give 0xF.
  EXPECT_EQ(flags[1], 0xFu);  // all four bus elements

  g_send_result = 0;  // the slot is not active
  uint8_t buf[1024] = {};
  int budget = 20;
  // The first request is refused and the walk stops right there with 0. The refused element keeps
  // its flag, so a later walk can ask for it again.
  EXPECT_EQ(zvkCmd_encode(1, buf, 2, &kRoot, 0, &budget, flags, image), 0);
  EXPECT_EQ(g_sent.size(), 1u);
  EXPECT_TRUE(cmd_flag_test(flags, 0));
  EXPECT_EQ(flags[1], 0xFu);

  // Budget 0: nothing sent, nothing lost.
  g_sent.clear();
  g_send_result = 1;
  budget = 0;
  EXPECT_EQ(zvkCmd_encode(1, buf, 2, &kRoot, 0, &budget, flags, image), 0);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(flags[1], 0xFu);

  // Enough budget: everything goes, group 22 only has its flag cleared.
  budget = 100;
  EXPECT_EQ(zvkCmd_encode(1, buf, 2, &kRoot, 0, &budget, flags, image), 1);
  // Byte 2 holds the group code. That no request names group 22 while the root word ends at 0
  // shows its flag was cleared without a send.
  for (auto& p : g_sent) EXPECT_NE(p[2], 0x22);
  EXPECT_EQ(flags[0], 0u);

  // Without a host-slot layer the walk stops at once and keeps its flags.
  DuvCmdSlots_Get().duvApl_send = nullptr;
  // The full walk above cleared the flags, so they must be set again before a kept flag can prove
  // anything.
  zvkCmd_initRead(&kRoot, flags, image);
  budget = 5;
  EXPECT_EQ(zvkCmd_encode(1, buf, 2, &kRoot, 0, &budget, flags, image), 0);
  EXPECT_TRUE(cmd_flag_test(flags, 0));
}

TEST_F(ZvkCmdTest, RequestWalkOverflowAndWidePath) {
  zvkCmd_initRead(&kRoot, flags, image);
  uint8_t buf[1024] = {};
  int budget = 5;
  // Start position 1024 is already past the last index of buf, so there is no room for a code. The
  // walk reports 1 and sends nothing.
  EXPECT_EQ(zvkCmd_encode(1, buf, 1024, &kRoot, 0, &budget, flags, image), 1);
  EXPECT_TRUE(g_sent.empty());

  // A registered wide sub-table is entered four positions on.
  static ZVK_CMD_TBL leaf[] = {{0x05, 1, 0, 0, 8, nullptr, 0, zvkCmd_decStd, zvkCmd_encStd, 7, 0, 0xFFFF, nullptr,
                                nullptr}};
  static ZVK_CMD_TBL cmd[] = {{0x9C, 1, 1, 0, 8, leaf, 1, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr}};
  static ZVK_CMD_TBL me[] = {{0x01, 1, 2, 0, 8, cmd, 1, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr}};
  static ZVK_CMD_TBL root = {0x0A, 0, 3, 0, 8, me, 1, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr};
  // The walk must know this table as wide before it runs. The command code is at byte 4, so the
  // leaf code goes to 4 + 4 = 8. The table is static, so its address stays valid after the test
  // ends.
  ASSERT_EQ(zvkCmd_RegisterWidePath(leaf), 0);
  uint32_t f[4] = {};
  zvkCmd_initTable(&root);
  zvkXCmd_initRead(&root, f, image);
  budget = 5;
  uint8_t b2[1024] = {};
  EXPECT_EQ(zvkCmd_encode(1, b2, 3, &root, 0, &budget, f, image), 1);
  ASSERT_EQ(g_sent.size(), 1u);
  ASSERT_EQ(g_sent[0].size(), 9u);  // group 3, command 4, three carried bytes, leaf code at 8
  EXPECT_EQ(g_sent[0][4], 0x9C);
  // The three bytes between command and leaf code are carried over from the buffer, which was
  // zeroed.
  EXPECT_EQ(Bytes(g_sent[0].begin() + 5, g_sent[0].begin() + 8), (Bytes{0, 0, 0}));
  EXPECT_EQ(g_sent[0][8], 0x05);
  zvkCmd_FreeTable(&root);
}

TEST_F(ZvkCmdTest, LookupAndVariants) {
  // fo is the packet position reported for the leaf and io its image offset, summed along the
  // path. For 88 under A0 that is 20 + 29 = 49; for 19 under A4 it is 20 + 39 + 5 = 64. Under a
  // bit 5 node fo is 6, although the code byte itself is at 4.
  struct {
    const char* what;
    Bytes pkt;
    const ZVK_CMD_TBL* leaf;
    uint64_t fo, io;
    uint16_t variant;
  } cases[] = {
      {"read form finds the answer entry", {3, 4, 0x20, 0x10, 0, 0}, &kSetup[0], 3, 20, 0},
      {"first of two equal codes", {3, 4, 0x20, 0x11, 0, 0}, &kSetup[1], 3, 28, 0},
      {"bit 4 node: 80 becomes 88", {3, 5, 0x20, 0x20, 0x80, 0, 0}, &kA0[0], 4, 49, 1u << 4},
      {"bit 5 node: a bit-5 child as is", {3, 5, 0x20, 0x24, 0x11, 0, 0}, &kA4[0], 6, 59, 1u << 6},
      {"bit 5 node: another child with 08", {3, 5, 0x20, 0x24, 0x19, 0, 0}, &kA4[1], 6, 64, 1u << 5},
      {"unknown", {3, 4, 0x20, 0x15, 0, 0}, nullptr, 0, 0, 0},
      {"too short to go on", {3, 1, 0x20, 0x20}, nullptr, 0, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t fo = 0, io = 0;
    uint16_t var = 0;
    const ZVK_CMD_TBL* t = zvkCmd_getTable(PktView(c.pkt.data(), c.pkt.size()), 2, &kRoot, &fo, &io, &var);
    EXPECT_EQ(t, c.leaf);
    // Failed lookups are judged by the null result alone; the output values are not checked.
    if (!c.leaf) continue;
    EXPECT_EQ(fo, c.fo);
    EXPECT_EQ(io, c.io);
    EXPECT_EQ(var, c.variant);
  }
  EXPECT_EQ(zvkCmd_getKnob(&kA0[0]), 3);
  EXPECT_EQ(zvkCmd_getSCV(&kA0[0]), 12);
  EXPECT_STREQ(zvkCmd_getName(&kA0[0]), "GAIN");
  // A null entry is accepted and gives 0, 0xFFFF and no name. 0xFFFF is also what table entries
  // without an SCV hold.
  EXPECT_EQ(zvkCmd_getKnob(nullptr), 0);
  EXPECT_EQ(zvkCmd_getSCV(nullptr), 0xFFFF);
  EXPECT_EQ(zvkCmd_getName(nullptr), nullptr);
}

TEST(CmdIndexTest, SearchFindsTheFirstOfEqualCodes) {
  // Code 5 appears three times, so a search that stops at its first hit could return any of them.
  // The shorter prefixes move the midpoint, and codes 0 and 10 lie outside both ends.
  const CmdIndex idx[] = {{1, 4}, {5, 0}, {5, 2}, {5, 3}, {9, 1}};
  for (uint64_t n = 1; n <= 5; ++n)
    for (uint64_t code : {0u, 1u, 5u, 9u, 10u}) {
      const CmdIndex* e = cmd_bsearch(code, idx, n);
      const CmdIndex* want = nullptr;
      for (uint64_t i = 0; i < n && !want; ++i)
        if (idx[i].code == code) want = &idx[i];
      // Compares addresses, not codes, with the result of the linear scan, so a later entry with
      // the same code counts as wrong.
      EXPECT_EQ(e, want) << "n " << n << " code " << code;
    }
  EXPECT_EQ(cmd_bsearch(1, nullptr, 3), nullptr);
}

// ---- DME twins --------------------------------------------------------------------
QDE_CMD_TBL kQGroupXp[] = {
    {0x0002, 1, 0, 0, 8, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 0, 0xFFFF, nullptr, nullptr},
    {0x8004, 1, 3, 8, 21, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 7, 5, 0xFFFF, "CURVE", nullptr},
};
QDE_CMD_TBL kQGroupC0[] = {
    {0x0010, 1, 0, 0, 12, nullptr, 0, qdeCmd_decStd, qdeCmd_encStd, 6, 0, 0xFFFF, nullptr, nullptr},
};
// Flags 0x0E of C0 lack bit 0, so it is not marked at link start, and include bit 3, so it also
// answers to C1. Its image offset 29 follows the 8 + 21 bytes of B0.
QDE_CMD_TBL kQGroups[] = {
    {0xB0, 1, 1, 0, 29, kQGroupXp, 2, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr},
    {0xC0, 3, 1, 29, 12, kQGroupC0, 1, nullptr, nullptr, 0x0E, 0, 0xFFFF, nullptr, nullptr},
};
// flag words: 0 root, 1 B0, 2 B0 8004 elements, 3 C0
QDE_CMD_TBL kQRoot = {0x08, 0, 4, 0, 41, kQGroups, 2, nullptr, nullptr, 7, 0, 0xFFFF, nullptr, nullptr};

// Reuses the per-test setup and send capture of the base class. The suite hooks hide those of the
// base, so kQRoot is prepared here instead of kRoot.
class QdeCmdTest : public ZvkCmdTest {
 protected:
  static void SetUpTestSuite() { qdeCmd_initTable(&kQRoot); }
  static void TearDownTestSuite() { qdeCmd_FreeTable(&kQRoot); }
};

TEST_F(QdeCmdTest, ChannelMapStoresInEachChannel) {
  static uint8_t img[kQdeBufSlotBytes];
  Bytes p = {8, 6, 0x05, 0xB0, 0x00, 0x02, 0x11, 0x22};
  ASSERT_EQ(qdeCmd_decode(PktView(p.data(), p.size()), &kQRoot, img), 1);
  // Byte 2 of the packet is a channel map: 0x05 has bits 0 and 2 set, so channels 0 and 2 each get
  // a full copy and the other six stay empty.
  for (unsigned ch = 0; ch < 8; ++ch) {
    const uint8_t* at = img + ch * kQdeChannelBytes;
    if (ch == 0 || ch == 2)
      EXPECT_EQ(Bytes(at, at + 7), (Bytes{6, 0x05, 0xB0, 0x00, 0x02, 0x11, 0x22})) << ch;
    else
      EXPECT_EQ(at[0], 0) << ch;
  }
  // Array element 2 of 8004, and refusals.
  Bytes a = {8, 6, 0x01, 0xB0, 0x80, 0x04, 2, 9};
  ASSERT_EQ(qdeCmd_decode(PktView(a.data(), a.size()), &kQRoot, img), 1);
  // Item 8004 starts at image 8 and its elements take 21 / 3 = 7 bytes, so element 2 is at 8 + 14.
  // Its first byte is the length.
  EXPECT_EQ(img[8 + 14], 6);
  EXPECT_EQ(img[8 + 14 + 3], 0x04);  // code bytes exchanged
  Bytes unknown = {8, 4, 0x01, 0xB0, 0x00, 0x09};
  // The refusals that start here are a code missing from the group, a length of 9 where 7 bytes in
  // total arrived, and a packet that ends before the two code bytes.
  EXPECT_EQ(qdeCmd_decode(PktView(unknown.data(), unknown.size()), &kQRoot, img), 0);
  Bytes past = {8, 9, 0x01, 0xB0, 0x00, 0x02, 1};
  EXPECT_EQ(qdeCmd_decode(PktView(past.data(), past.size()), &kQRoot, img), 0);
  Bytes short_path = {8, 2, 0x01, 0xB0};
  EXPECT_EQ(qdeCmd_decode(PktView(short_path.data(), short_path.size()), &kQRoot, img), 0);
}

TEST_F(QdeCmdTest, ParameterPairRoundTripsThroughConversionAndDecode) {
  // h goes in steps of 7 to shorten the run, while g takes all 256 values for each h.
  for (unsigned h = 0; h < 256; h += 7)
    for (unsigned g = 0; g < 256; ++g) {
      uint8_t out[8 + kDuvConvSlack];
      Bytes cmd = {8, 6, 1, 0x40, static_cast<uint8_t>(h), static_cast<uint8_t>(g), 0, 0};
      ASSERT_EQ(EndianConvert(3, cmd.data(), out, 8), 1);
      // The converted pair is put into an answer as packet bytes 4 and 5. Decoding must restore h
      // and g at dest[3] and dest[4], because dest starts at packet byte 1, and must reverse the
      // four value bytes: 1 2 3 4 becomes 4 3 2 1.
      Bytes answer = {8, 9, 1, 0xC0, out[4], out[5], 1, 2, 3, 4, 0};
      uint8_t dest[12] = {};
      ASSERT_EQ(qdeCmd_decStd(PktView(answer.data(), answer.size()), 6, dest, 0, 12), 1);
      ASSERT_EQ(dest[3], h);
      ASSERT_EQ(dest[4], g);
      ASSERT_EQ(Bytes(dest + 5, dest + 9), (Bytes{4, 3, 2, 1}));
    }
}

TEST_F(QdeCmdTest, RequestsAndLookup) {
  uint32_t qf[6] = {};
  qdeCmd_initRead(&kQRoot, qf);
  EXPECT_FALSE(cmd_flag_test(qf, 1));  // group C0 is not read at link start
  uint8_t buf[1024] = {};
  int budget = 3;
  // There are four requests to make: one for 0002 and three for the elements of 8004. With a
  // budget of 3 the walk returns 0 and element 2 stays flagged.
  EXPECT_EQ(qdeCmd_encode(3, buf, 3, &kQRoot, &budget, qf), 0);
  ASSERT_EQ(g_sent.size(), 3u);
  // In the read form the group loses bit 7 (B0 becomes 30) but the item code keeps its own, as 80
  // 04 below shows. An array request ends with the element index, which raises the length byte
  // from 4 to 5.
  EXPECT_EQ(g_sent[0], (Bytes{8, 4, 0x0F, 0x30, 0x00, 0x02}));
  EXPECT_EQ(g_sent[1], (Bytes{8, 5, 0x0F, 0x30, 0x80, 0x04, 0}));
  EXPECT_EQ(g_sent[2], (Bytes{8, 5, 0x0F, 0x30, 0x80, 0x04, 1}));
  g_sent.clear();
  budget = 3;
  // The second walk resumes from the flags alone and sends just the missing element 2.
  EXPECT_EQ(qdeCmd_encode(3, buf, 3, &kQRoot, &budget, qf), 1);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].back(), 2);

  uint64_t io = 0;
  Bytes q = {8, 6, 0x0F, 0x30, 0x80, 0x04, 1, 0};
  EXPECT_EQ(qdeCmd_getTable(PktView(q.data(), q.size()), 3, &kQRoot, &io), &kQGroupXp[1]);
  // The offset is the start of the array, not of element 1 named in the packet, which would be at
  // 8 + 7 = 15.
  EXPECT_EQ(io, 8u);
  EXPECT_STREQ(qdeCmd_getName(&kQGroupXp[1]), "CURVE");
  // A bit-3 group also answers to its code + 1.
  io = 0;
  Bytes c1 = {8, 4, 0x0F, 0x41, 0x00, 0x10};
  // 41 is the read form of C1, one above the table's C0, and still leads to the child of C0 at
  // image 29 + 0.
  EXPECT_EQ(qdeCmd_getTable(PktView(c1.data(), c1.size()), 3, &kQRoot, &io), &kQGroupC0[0]);
  EXPECT_EQ(io, 29u);
}

}  // namespace
