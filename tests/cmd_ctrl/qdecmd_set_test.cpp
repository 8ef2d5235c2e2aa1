// DME (SDP) command set: tree layout against the channel image, channel
// copies, crosspoint bus numbers, snapshot status decoders with their
// index and refusal rules, and the link-start request walk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testutil.h"
#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/cmd_roots.h"
#include "slots/cmdset_slots.h"
#include "cmd_ctrl/qdecmd_set.h"
#include "common/xsys.h"
#include "duv_cmd/cmd_slots.h"
#include "duv_cmd/zvkbuf.h"

using Bytes = std::vector<uint8_t>;

namespace {

std::vector<Bytes> g_sent;
std::vector<std::string> g_calls;
// Fake regions: one per slot and channel, the handle encodes both.
int g_exist[100], g_lock[100];
std::string g_label;

// The numbers arrive as long, so each format must use %ld; one with two places ignores the
// trailing -1. Stubs of two slot structures record into this one list, which makes the order of
// calls between them testable.
void rec(const char* fmt, long a, long b = -1, long c = -1) {
  char s[96];
  snprintf(s, sizeof s, fmt, a, b, c);
  g_calls.emplace_back(s);
}
long rid(void* h) { return reinterpret_cast<intptr_t>(h); }

// The table is built once and shared by the tests of the suite, while the tally image, request
// flags, recorders and stubs start afresh for each test.
class QdeSetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qdeCmd_initTable(QdecTbl); }
  static void TearDownTestSuite() { qdeCmd_FreeTable(QdecTbl); }
  void SetUp() override {
    memset(QdeBuf_Tally, 0, sizeof QdeBuf_Tally);
    memset(QdeFlag_R, 0, sizeof QdeFlag_R);
    memset(g_exist, 0, sizeof g_exist);
    memset(g_lock, 0, sizeof g_lock);
    g_sent.clear();
    g_calls.clear();
    g_label.clear();
    DuvCmdSlots_Get().duvApl_send = [](int, const uint8_t* d, int n, int, int) {
      g_sent.emplace_back(d, d + n);
      return 1;
    };
    CmdSetSlots& s = CmdSetSlots_Get();
    s.xpt_change_shift_lock_check_AuxOnMe = [](int k, int bus) { rec("auxonme %ld %ld", k, bus); };
    // The handle is slot * 10 + channel cast to a pointer, 30 for slot 3 and channel 0. It points
    // at nothing and can only be taken apart again by rid().
    s.SS_QDERegion_getStrct = [](int slot, int ch) { return reinterpret_cast<void*>(intptr_t(slot * 10 + ch)); };
    // Each fake region covers one channel and its id equals that channel's number, so handle 31
    // gives bit map 0x02 and id 1.
    s.SS_QDERegion_getChBmp = [](void* h) { return 1 << (rid(h) % 10); };
    s.SS_QDERegion_getRgnID = [](void* h) { return static_cast<int>(rid(h) % 10); };
    s.SS_QDERegion_setCurRegNo = [](void* h, int reg) { rec("cur %ld %ld", rid(h), reg); };
    // g_exist and g_lock have 100 entries and the stubs check no range, so the decoder has to drop
    // registers above 99 before it calls them.
    s.SS_QDERegister_setExist = [](void*, int reg, int on) { g_exist[reg] = on; };
    s.SS_QDERegister_setLock = [](void*, int reg, int on) { g_lock[reg] = on; };
    s.SS_QDERegister_setLabel = [](void*, int, const char* l, int n) { g_label.assign(l, static_cast<size_t>(n)); };
    s.SS_QDERegister_setDissDur = [](void* h, int reg, int d) { rec("dur %ld %ld %ld", rid(h), reg, d); };
    s.SS_QDERegister_setEffDiss = [](void* h, int reg, int on) { rec("diss %ld %ld %ld", rid(h), reg, on); };
    s.SS_StoreStatus_init = [](void* h, int used, int count) { rec("store %ld %ld %ld", rid(h), used, count); };
    s.SS_EventDispatcher_recvEvent = [](void* h, int kind, int reg) { rec("event %ld %ld %ld", rid(h), kind, reg); };
    CmdCtrlSlots_Get().xpt_change_shift_lock_check_Aux = [](int bus, int k, int src) { rec("aux %ld %ld %ld", bus, k, src); };
    xsys_set_sink([](int, const char*) {});
  }
  void TearDown() override {
    DuvCmdSlots_Get() = DuvCmdSlots{};
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    CmdSetSlots_Get() = CmdSetSlots{};
    xsys_set_sink(nullptr);
  }
  static int decode(const Bytes& p, int slot = 3) {
    return qdeCmd_decode(PktView(p.data(), p.size()), QdecTbl, QdeBuf_TallySlot(slot));
  }
  static uint8_t* at(int slot, int channel, uint8_t group, uint16_t code) {
    // Zero can stand for "no such item" because the image begins with group D3, which is kept as
    // room and has no items, so no item starts at offset 0.
    const size_t off = qdeCmd_itemOffset(group, code);
    EXPECT_NE(off, 0u);
    return QdeBuf_TallySlot(slot) + channel * kQdeChannelBytes + off;
  }
};

// An SDP answer: 08, length, channels, group, code, then the rest.
Bytes sdp(uint8_t channels, uint8_t group, uint16_t code, std::initializer_list<uint8_t> rest) {
  Bytes p = testutil::Cat({0x08, 0, channels, group, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)}, rest);
  // The length counts the bytes behind itself, hence size less 2, and can be set only after the
  // rest is appended. sdp(0x05, 0x92, 0x0084, {0x01}) gives 08 05 05 92 00 84 01.
  p[1] = static_cast<uint8_t>(p.size() - 2);
  return p;
}

TEST_F(QdeSetTest, TreeLayoutFillsOneChannelImageAndFlagAreasStayApart) {
  const QDE_CMD_TBL& root = QdecTbl[0];
  EXPECT_EQ(root.code, 0x08);
  ASSERT_EQ(root.children, 17u);
  EXPECT_LE(root.count, kQdeFlagSlotWords);
  struct Range {
    uint64_t lo, hi;
  };
  // Word 0 belongs to the root: its 17 groups need one bit each and fit into one word.
  std::vector<Range> used{{0, 1}};
  uint64_t pos = 0;
  for (uint64_t i = 0; i < root.children; ++i) {
    const QDE_CMD_TBL& g = root.sub[i];
    // pos is the sum of the sizes so far, so equality means the groups follow each other with
    // neither gap nor overlap. The same check runs one level down with inner, which restarts at 0
    // for each group.
    EXPECT_EQ(g.image_offset, pos) << std::hex << g.code;
    pos += g.size;
    uint64_t inner = 0;
    // A group's own area opens with one bit per item, rounded up to whole words: 15 items take (15
    // + 31) / 32 = 1 word.
    std::vector<Range> own{{0, (g.children + 31) / 32}};
    for (uint64_t c = 0; c < g.children; ++c) {
      const QDE_CMD_TBL& l = g.sub[c];
      EXPECT_EQ(l.image_offset, inner) << std::hex << g.code << "/" << l.code;
      inner += l.size;
      // An item with several elements has flag bits of its own, one for each: 100 elements take
      // (100 + 31) / 32 = 4 words, counted from the start of the group's area.
      if (l.count) {
        EXPECT_EQ(l.size % l.count, 0u);
        own.push_back({l.flag_offset, l.flag_offset + (l.count + 31) / 32});
      }
      EXPECT_NE(l.decode, nullptr);
      EXPECT_NE(l.encode, nullptr);
    }
    if (g.sub) {
      EXPECT_EQ(inner, g.size) << std::hex << g.code;
      used.push_back({g.flag_offset, g.flag_offset + g.count});
      for (size_t a = 0; a < own.size(); ++a) {
        EXPECT_LE(own[a].hi, g.count) << std::hex << g.code;
        for (size_t b = a + 1; b < own.size(); ++b) EXPECT_TRUE(own[a].hi <= own[b].lo || own[b].hi <= own[a].lo);
      }
    }
  }
  EXPECT_EQ(pos, kQdeChannelBytes);
  for (size_t a = 0; a < used.size(); ++a)
    for (size_t b = a + 1; b < used.size(); ++b) EXPECT_TRUE(used[a].hi <= used[b].lo || used[b].hi <= used[a].lo);
  // The channel type byte the knob assignment reads (nonlinear mode, ST item 20).
  EXPECT_EQ(root.sub[13].code, 0xB4);
  // The thirteen groups before B4 fill 12303 bytes; item 20 lies 20 * 6 = 120 further on, and its
  // first data byte follows five leading bytes, giving 12428.
  EXPECT_EQ(root.sub[13].image_offset + 20 * 6 + 5, 12428u);
}

// The 17 groups as the command set lists them, in tree order: the group
// code (answer form), its items (code, bytes of one element, elements;
// 0 a single item) or, for a group kept as room, its item count and size,
// and whether it is read at link start.  Item codes of IS, SA, SC, SS, UA,
// US and XP as the DME image dump names them.
TEST_F(QdeSetTest, GroupsAndItemsAsTheCommandSetListsThem) {
  struct Item {
    uint16_t code;
    uint64_t bytes, count;
  };
  struct Group {
    uint8_t code;
    std::vector<Item> items;
    uint64_t room_items, room_bytes;
    bool at_start;
  };
  const Group groups[] = {
      {0xD3, {}, 109, 6, false},
      {0xD0, {}, 100, 7, false},
      {0xF0, {{0x00F1, 13, 0}, {0x00F0, 13, 0}}, 0, 0, false},
      {0xC8, {}, 81, 7, false},
      {0xC3, {}, 36, 6, false},
      {0xC0, {}, 58, 13, false},
      {0xDB, {}, 28, 6, false},
      {0xD8, {}, 28, 7, false},
      {0xB2, {}, 40, 6, false},
      {0x85, {{0x0010, 7, 0}, {0x0011, 7, 0}}, 0, 0, false},
      {0x80,
       {{0x0000, 6, 0}, {0x0082, 6, 0}, {0x0084, 6, 0}, {0x0083, 6, 0}, {0x0002, 6, 0}, {0x0001, 6, 0},
        {0x0080, 8, 0}, {0x0085, 6, 0}, {0x0081, 6, 0}},
       0, 0, true},
      {0xE8,
       {{0x0000, 16, 0}, {0x1000, 7, 0}, {0x0040, 18, 0}, {0x1001, 7, 100}, {0x0041, 18, 0}, {0x1002, 7, 100},
        {0x001F, 15, 100}, {0x1030, 15, 100}, {0x0004, 8, 0}, {0x1020, 7, 0}, {0x1022, 7, 0}, {0x1041, 7, 100},
        {0x0022, 7, 100}, {0x1042, 14, 100}, {0x0023, 14, 100}},
       0, 0, true},
      {0x82, {{0x0000, 6, 0}, {0x0002, 6, 0}, {0x0050, 6, 0}, {0x0053, 13, 0}}, 0, 0, true},
      {0xB4, {}, 35, 6, false},
      {0x95, {{0x0000, 7, 0}, {0x0080, 7, 0}, {0x0081, 7, 0}, {0x0001, 7, 0}}, 0, 0, false},
      {0x92,
       {{0x0089, 6, 0}, {0x0085, 6, 0}, {0x0083, 6, 0}, {0x0082, 6, 0}, {0x0084, 6, 0}, {0x0086, 6, 0},
        {0x0088, 6, 0}, {0x0081, 6, 0}, {0x0080, 6, 0}, {0x0090, 6, 0}},
       0, 0, true},
      {0xB0, {{0x0003, 7, 0}, {0x0001, 7, 0}, {0x0002, 7, 0}, {0x0000, 7, 0}}, 0, 0, true},
  };
  const QDE_CMD_TBL& root = QdecTbl[0];
  ASSERT_EQ(root.children, std::size(groups));
  for (size_t i = 0; i < std::size(groups); ++i) {
    const Group& want = groups[i];
    const QDE_CMD_TBL& g = root.sub[i];
    SCOPED_TRACE(testing::Message() << "group " << std::hex << int(want.code));
    EXPECT_EQ(g.code, want.code);
    EXPECT_EQ((g.flags & kCmdFlagInitRead) != 0, want.at_start);
    EXPECT_EQ((g.flags & kCmdFlagVar3) != 0, want.code == 0xD0) << "only AS also answers to code + 1";
    if (want.items.empty()) {
      EXPECT_EQ(g.children, 0u);
      EXPECT_EQ(g.size, want.room_items * want.room_bytes);
      continue;
    }
    ASSERT_EQ(g.children, want.items.size());
    for (size_t c = 0; c < want.items.size(); ++c) {
      const Item& it = want.items[c];
      const QDE_CMD_TBL& l = g.sub[c];
      EXPECT_EQ(l.code, it.code) << c;
      EXPECT_EQ(l.count, it.count) << c;
      EXPECT_EQ(l.size, it.bytes * (it.count ? it.count : 1)) << std::hex << it.code;
    }
  }
  // A lookup of group D1 ends at AS, and one of a group kept as room at
  // the group: no leaf of a parameter, so no name.
  const Bytes d1{0x08, 0x04, 0x01, 0xD1, 0x00, 0x1B};
  uint64_t offset = 0;
  const QDE_CMD_TBL* hit = qdeCmd_getTable(PktView(d1.data(), d1.size()), 3, QdecTbl, &offset);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->code, 0xD0);
  EXPECT_EQ(qdeCmd_getName(hit), nullptr);
}

TEST_F(QdeSetTest, AnswersAreCopiedIntoEveryChannelOfTheirBitMap) {
  ASSERT_EQ(decode(sdp(0x05, 0x92, 0x0084, {0x01}), 5), 1);
  for (int ch = 0; ch < 8; ++ch) {
    // e[0] holds the stored length byte, which is not zero for a stored answer; since SetUp clears
    // the image, 0 there shows that the channel was left alone.
    const uint8_t* e = at(5, ch, 0x92, 0x0084);
    if (ch == 0 || ch == 2)
      EXPECT_EQ(Bytes(e, e + 6), Bytes({0x05, 0x05, 0x92, 0x84, 0x00, 0x01})) << "code least significant first";
    else
      EXPECT_EQ(e[0], 0) << ch;
  }
  EXPECT_EQ(at(3, 0, 0x92, 0x0084)[0], 0) << "slot 3 untouched";
  // Refused: unknown code, a group kept as room only, too long for the item.
  EXPECT_EQ(decode(sdp(0x01, 0x92, 0x0091, {0x01})), 0);
  EXPECT_EQ(decode(sdp(0x01, 0xB4, 0x0000, {0x01})), 0);
  // The element has 6 bytes, five of them taken by length, channels, group and code, so one data
  // byte fits and two are refused instead of being cut.
  EXPECT_EQ(decode(sdp(0x01, 0x92, 0x0084, {0x01, 0x02})), 0);
}

// Data bytes 01 05 are source 1 * 256 + 5 = 261, the last number of the aux calls. Map 0x0C names
// channels 2 and 3 but gives a single pair of calls.
TEST_F(QdeSetTest, CrosspointAnswersGiveTheirBusForDmeOneAndTwo) {
  const struct {
    int slot;
    uint8_t channels;
    uint16_t code;
    std::vector<std::string> calls;
  } cases[] = {
      {4, 0x02, 0x0002, {"auxonme 4 81", "aux 81 176 261"}},
      {3, 0x01, 0x0000, {"auxonme 4 75", "aux 75 176 261"}},
      {3, 0x0C, 0x0003, {"auxonme 4 80", "aux 80 176 261"}},  // channel 2 first
      {5, 0x01, 0x0000, {}},                                    // DME 3: stored only
      {3, 0x10, 0x0000, {}},                                    // channel 4: stored only
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.slot << " " << int(k.channels));
    g_calls.clear();
    // The result is 1 even where no bus call is expected: an answer without a bus is still stored,
    // not refused.
    ASSERT_EQ(decode(sdp(k.channels, 0xB0, k.code, {0x01, 0x05}), k.slot), 1);
    EXPECT_EQ(g_calls, k.calls);
  }
  // Stored with the code least significant first and the source in panel form.
  const uint8_t* e = at(4, 1, 0xB0, 0x0002);
  EXPECT_EQ(Bytes(e, e + 7), Bytes({0x06, 0x02, 0xB0, 0x02, 0x00, 0x14, 0x04}));
}

TEST_F(QdeSetTest, SnapshotStatusIndexAndRefusalRules) {
  // A 13-byte lock bit map sets registers 1 to 99, the rest is ignored.
  Bytes lock = sdp(0x01, 0xE8, 0x0041, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  // Bit 0 of the first byte is register 1, so 13 bytes reach register 104 and the last five bits
  // must be dropped.
  ASSERT_EQ(decode(lock), 1);
  for (int r = 1; r < 100; ++r) ASSERT_EQ(g_lock[r], 1) << r;
  EXPECT_EQ(g_lock[0], 0);
  // A short map touches only the registers it holds.
  ASSERT_EQ(decode(sdp(0x01, 0xE8, 0x0040, {0x05})), 1);
  EXPECT_EQ(g_exist[1], 1);
  EXPECT_EQ(g_exist[2], 0);
  EXPECT_EQ(g_exist[3], 1);
  EXPECT_EQ(g_exist[9], 0);

  // Region status: a region's byte lies 1 + id places into the data, so id 1 reads 0x22 = 34. With
  // just two data bytes there is nothing for it to read and no call is made.
  const struct {
    const char* what;
    Bytes packet;
    std::vector<std::string> calls;
  } cases[] = {
      {"region status: byte of region id 1", sdp(0x02, 0xE8, 0x0000, {0x00, 0x11, 0x22, 0x33}), {"cur 31 34"}},
      {"region status: id past the answer", sdp(0x02, 0xE8, 0x0000, {0x00, 0x11}), {}},
      {"current register", sdp(0x01, 0xE8, 0x1000, {0x07}), {"event 30 1 -1"}},
      {"effect dissolve per register", sdp(0x01, 0xE8, 0x1041, {42, 1}), {"event 30 2 42"}},
      {"effect dissolve per register 100", sdp(0x01, 0xE8, 0x1041, {100, 1}), {}},
      {"effect dissolve, channel bit", sdp(0x02, 0xE8, 0x0022, {5, 0x02}), {"diss 31 5 1"}},
      {"effect dissolve, other channel's bit", sdp(0x02, 0xE8, 0x0022, {5, 0x01}), {"diss 31 5 0"}},
      {"store status", sdp(0x01, 0xE8, 0x0004, {0x03, 0x00, 0x01}), {"store 30 1 1"}},
      // Durations: d = channel bits of byte 2 above the region's lowest
      // bit; the region's value is at position + 1 + 2d.
      {"durations, channels 0 and 2", sdp(0x05, 0xE8, 0x0023, {9, 0x00, 0x10, 0x00, 0x20}),
       {"dur 30 9 32", "dur 32 9 16"}},
      {"durations, channels 0, 1 and 3", sdp(0x0B, 0xE8, 0x1042, {7, 0x00, 0x11, 0x01, 0x22, 0x00, 0x33}),
       {"dur 30 7 51", "dur 31 7 290", "dur 33 7 17"}},
      {"duration past the answer's end", sdp(0x05, 0xE8, 0x0023, {9, 0x00, 0x10}), {"dur 32 9 16"}},
      {"duration of register 100", sdp(0x01, 0xE8, 0x1042, {100, 0x00, 0x10}), {}},
      {"channels 4-7 have no region", sdp(0xF0, 0xE8, 0x1000, {0x07}), {}},
  };
  // Durations for map 0x0B: channel 3 has no named channel above it, so d = 0 and it reads 00 11 =
  // 17; channel 1 has one, d = 1, and reads 01 22 = 290; channel 0 has two, d = 2, and reads 00 33
  // = 51.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    g_calls.clear();
    // The result is left aside: an answer can be taken by the walk and still be turned down by its
    // decoder, so the recorded calls are what counts.
    decode(k.packet);
    EXPECT_EQ(g_calls, k.calls);
  }
  EXPECT_EQ(at(3, 0, 0xE8, 0x1000)[5], 7) << "current register kept in the element";
  // The register number picks the element, 42 * 7 = 294 bytes into the item, and byte 5 there is
  // the 1 sent behind the register number.
  EXPECT_EQ(at(3, 0, 0xE8, 0x1041)[42 * 7 + 5], 1);

  // Labels: bounded by the answer and by the label size.
  ASSERT_EQ(decode(sdp(0x01, 0xE8, 0x001F, {3, 'A', 'B'})), 1);
  EXPECT_EQ(g_label, "AB");
  ASSERT_EQ(decode(sdp(0x01, 0xE8, 0x001F, {3, 'L', 'O', 'N', 'G', 'L', 'A', 'B', 'E', 'L'})), 1);
  EXPECT_EQ(g_label, "LONGLABE");
  EXPECT_EQ(decode(sdp(0x01, 0xE8, 0x001F, {100, 'A'})), 1) << "taken by the walk";
  EXPECT_EQ(g_label, "LONGLABE") << "register 100 refused by the decoder";
  ASSERT_EQ(decode(sdp(0x01, 0xE8, 0x1030, {99, 'a', 'b', 'c'})), 1);
  // Register 99 is the last element, 99 * 15 = 1485 bytes in. Its text starts at byte 6, and the
  // unused rest has to be zero so that a longer earlier label cannot show through.
  const uint8_t* l = at(3, 0, 0xE8, 0x1030) + 99 * 15;
  EXPECT_EQ(Bytes(l + 6, l + 15), Bytes({'a', 'b', 'c', 0, 0, 0, 0, 0, 0}));
}

TEST_F(QdeSetTest, LinkStartAsksEveryReadableItemOnChannelsZeroToThree) {
  // This marks what is to be asked as bits in the slot's flag words; qdeCmd_encode works them off
  // as it sends, which is why the words are zero at the end of the test.
  qdeCmd_initRead(QdecTbl, QdeFlag_RSlot(3));
  uint8_t buf[1032] = {};
  for (int pass = 0; pass < 100; ++pass) {
    // A pass may send at most 10 requests, so the 326 expected ones take at least 33 passes; the
    // limit of 100 is there to stop a walk that does not come to an end.
    int budget = 10;
    if (qdeCmd_encode(3, buf, 3, QdecTbl, &budget, QdeFlag_RSlot(3)) == 1) break;
    ASSERT_LE(g_sent.size(), static_cast<size_t>(10 * (pass + 1)));
  }
  // SC (6 of 9), SNST (0000, 0040, 0041, 0004 and 100 x 001F, 0022, 0023), SS (0000, 0002; the
  // keyframe setup items ask nothing), US (10), XP (4).
  EXPECT_EQ(g_sent.size(), 6u + 4 + 300 + 2 + 10 + 4);
  auto sent = [](const Bytes& b) { return std::find(g_sent.begin(), g_sent.end(), b) != g_sent.end(); };
  // A request carries the group code less 0x80: 80 is asked as 00, E8 as 68 and B0 as 30. 0x0F
  // names channels 0 to 3 in a single packet.
  EXPECT_TRUE(sent(Bytes({0x08, 0x04, 0x0F, 0x00, 0x00, 0x82})));
  EXPECT_TRUE(sent(Bytes({0x08, 0x05, 0x0F, 0x68, 0x00, 0x1F, 99})));
  EXPECT_TRUE(sent(Bytes({0x08, 0x04, 0x0F, 0x30, 0x00, 0x03})));
  EXPECT_FALSE(sent(Bytes({0x08, 0x04, 0x0F, 0x00, 0x00, 0x00}))) << "SC 0000 is never asked";
  for (int i = 0; i < 124; ++i) ASSERT_EQ(QdeFlag_RSlot(3)[i], 0u) << i;
}

}  // namespace
