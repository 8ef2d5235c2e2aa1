// ROV3 ME, AUX, clip store, DME link, GPI, tally and system items: index
// and refusal rules by family, fix-ups, the answers that act on the panel
// (recorded through the command handler's slots), and the request bytes
// of every family at link start.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testutil.h"
#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/timecode.h"
#include "common/xsys.h"
#include "duv_cmd/cmd_slots.h"
#include "duv_cmd/cmd_tree.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/pnlbuf.h"
#include "setup/setup_master.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Both recorders live at file level because the slot lambdas capture nothing and can reach only
// static state. SetUp empties them, so each test sees just its own sends and calls.
std::vector<Bytes> g_sent;
std::vector<std::string> g_calls;

// Flattens a call into one string, the name followed by its integers separated by spaces:
// rec("bus", {0, 3, 6}) records "bus 0 3 6". Comparing the whole list of strings then checks
// arguments, number of calls and their order at once.
void rec(const char* what, std::initializer_list<int> args = {}) {
  std::string s = what;
  for (int a : args) s.append(" ") += std::to_string(a);
  g_calls.push_back(s);
}

// Wraps a body in the three-byte header: 0A, then the body's length with the high byte first. A
// six-byte body is sent as 0A 00 06 and so on, which makes the first body byte number 3 of the
// packet. The byte numbers in the case names count from the 0A.
Bytes rov3(Bytes body) {
  return testutil::Cat({0x0A, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())}, body);
}

// Offset of one ME's block within a unit's image. The MEs are laid out at a fixed stride, so an
// item's offset within the block is the same for each of them.
constexpr uint64_t kMe(int me) { return kZvkXMeBase + kZvkXMeBytes * static_cast<uint64_t>(me); }
constexpr uint64_t kSys = kZvkXSysBase;
// Base of the A1 92 items within the system block. The tests add the item's own offset, then
// element number times stride: item 02 is at +96, 04 at +192, 0A at +372 and 0D at +702.
constexpr uint64_t kTransSetup = kSys + 89848;

// Fixture that feeds raw packets to the decoder and then looks at the tally image, the recorded
// slot calls and the recorded sends. The command table is shared by the whole suite, while images,
// flags and recorders start afresh for each test.
class ZvkXItemsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
  }
  static void TearDownTestSuite() { zvkCmd_FreeTable(ZvkXcTbl); }
  // The arrays are cleared whole, not just for unit 1, since some tests decode as unit 2 and bytes
  // left in either image would change what a later answer does.
  void SetUp() override {
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    memset(ZvkXFlag_Tally, 0, sizeof ZvkXFlag_Tally);
    memset(ZvkXFlag_R, 0, sizeof ZvkXFlag_R);
    TransMeConfigInit();
    g_sent.clear();
    g_calls.clear();
    // Copies the bytes at the moment of sending, because the caller may reuse its buffer for the
    // next request. The return value 1 is what the encoder sees as the outcome of the send.
    DuvCmdSlots_Get().duvApl_send = [](int, const uint8_t* data, int length, int, int) {
      g_sent.emplace_back(data, data + length);
      return 1;
    };
    xsys_set_sink([](int, const char*) {});
  }
  // Puts the handler slots back to their defaults, so that a lambda installed by one test is not
  // called in the next. The ten-key link and the log sink are global too and must be reset here.
  void TearDown() override {
    DuvCmdSlots_Get() = DuvCmdSlots{};
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    PnlBuf.tb.tenkeyLinkBlock = 0;
    xsys_set_sink(nullptr);
  }
  // Decodes in store mode into the flags and image of the given unit. A result of 1 means the
  // answer was accepted, which does not always mean stored: an awaited crosspoint hold answer is
  // accepted and dropped. A result of 0 can still go with a table update, as the key setup test
  // shows.
  static int decode(const Bytes& p, int unit = 1) {
    return zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(unit),
                          ZvkXBuf_TallyUnit(unit), nullptr);
  }
  // Copies n bytes out of a unit's image. An element begins with its two length bytes, so the 0A
  // of the packet is not kept and element byte i corresponds to packet byte i + 1.
  static Bytes at(uint64_t off, size_t n, int unit = 1) {
    const uint8_t* p = ZvkXBuf_TallyUnit(unit) + off;
    return Bytes(p, p + n);
  }
  static bool image_empty(int unit = 1) {
    const uint8_t* p = ZvkXBuf_TallyUnit(unit);
    for (size_t i = 0; i < kZvkXBufUnitBytes; ++i)
      if (p[i]) return false;
    return true;
  }
};

// One decode with its expected outcome. Refused cases leave the offset and the bytes at their
// defaults, because run then checks the whole image instead. For accepted cases the expected bytes
// may be just the beginning, or a middle part, of the element.
struct Case {
  const char* what;
  Bytes packet;
  int result;
  uint64_t at = 0;  // image offset of the element
  Bytes stored = {};
};

// Runs the cases one after the other, each on an empty image. It is a free function outside the
// fixture, so it calls the decoder directly rather than through the protected helper. A failed
// ASSERT leaves this function and skips the remaining cases; the trace names the one that failed.
void run(const Case* begin, const Case* end) {
  for (const Case* k = begin; k != end; ++k) {
    SCOPED_TRACE(k->what);
    // Without this, bytes stored by an earlier case could satisfy a later one, or make a correct
    // refusal look like a store.
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    ASSERT_EQ(zvkXCmd_decode(PktView(k->packet.data(), k->packet.size()), 3, ZvkXcTbl, kZvkModeStore,
                             ZvkXFlag_TallyUnit(1), ZvkXBuf_TallyUnit(1), nullptr),
              k->result);
    const uint8_t* img = ZvkXBuf_TallyUnit(1);
    if (k->result) {
      EXPECT_EQ(Bytes(img + k->at, img + k->at + k->stored.size()), k->stored);
    } else {
      // A refusal must leave no trace anywhere in the unit, so the scan covers the entire image
      // and not just the place where the element would have gone. It stops at the first non-zero
      // byte and reports its offset.
      for (size_t i = 0; i < kZvkXBufUnitBytes; ++i) ASSERT_EQ(img[i], 0) << "refused but stored at " << i;
    }
  }
}

// ---- ME items: index and refusal rules, fix-ups ---------------------------------------------
TEST_F(ZvkXItemsTest, MeItemIndexRulesAndFixUps) {
  // Offsets in the table are the ME block, plus the item's offset, plus element number times
  // element size. For key 3 of the sub half the element is 8 + 3 = 11, at 8 bytes each. The
  // transition type f 33, e 1, sub half is 128 + 2 * 33 + 1 = 195, at 9 bytes each.
  const uint64_t m0 = kMe(0), m1 = kMe(1);
  // The first two expected bytes tell the two storage forms apart. An item kept as received has
  // its length high byte first, 00 06; an item with fix-ups has it low byte first, 06 00. Data
  // fix-ups follow: in the 9E 03 case 1B is the bit pairs 00 01 10 11, which read backwards give
  // 11 10 01 00, or E4.
  const Case cases[] = {
      {"key 8 refused", rov3({0x00, 0xE2, 0x00, 0x01, 8, 0x55}), 0},
      {"key 3 sub half: element 11, length as received", rov3({0x01, 0xE2, 0x00, 0x02, 3, 0x55}), 1, m1 + 11 * 8,
       {0x00, 0x06, 0x01, 0xE2, 0x00, 0x02, 3, 0x55}},
      {"key command E1 0A, key 7 main", rov3({0x00, 0xE1, 0x0A, 0x01, 7, 0x01}), 1, m0 + 16340 + 912 + 7 * 8,
       {0x00, 0x06, 0x00, 0xE1, 0x0A, 0x01, 7, 0x01}},
      {"transition type f 33 e 1 sub: element 195", rov3({0x00, 0x91, 0x00, 0x02, 33, 1, 0x20}), 1,
       m0 + 32665 + 195 * 9, {0x07, 0x00, 0x00, 0x91, 0x00, 0x02, 33, 1, 0x20}},
      {"transition type f 3 refused", rov3({0x00, 0x91, 0x00, 0x01, 3, 0, 0x20}), 0},
      {"transition type e 2 refused", rov3({0x00, 0x91, 0x00, 0x01, 0, 2, 0x20}), 0},
      {"wash B5 code 03 refused", rov3({0x00, 0xB5, 0x03, 0x01, 0, 0x01}), 0},
      {"wash B6 code 03 stored as received", rov3({0x00, 0xB6, 0x03, 0x02, 2, 0x01}), 1, m0 + 70823 + 912 + 10 * 8,
       {0x00, 0x06, 0x00, 0xB6, 0x03, 0x02, 2, 0x01}},
      {"wash n 8 refused", rov3({0x00, 0xB0, 0x03, 0x01, 8, 0x01}), 0},
      {"crosspoint C0 05: panel word 17 00", rov3({0x02, 0x80, 0x00, 0x01, 0x05, 0xC0, 0x05}), 1, kMe(2) + 82948 + 45,
       {0x07, 0x00, 0x02, 0x80, 0x00, 0x01, 0x05, 0x17, 0x00}},
      {"crosspoint sub selector refused", rov3({0x02, 0x80, 0x00, 0x02, 0x05, 0xC0, 0x05}), 0},
      {"crosspoint bus 24 refused", rov3({0x02, 0x80, 0x00, 0x01, 24, 0xC0, 0x05}), 0},
      {"next transition sub: byte 7 moved, 8-9 bit-reversed", rov3({0x00, 0x90, 0x00, 0x02, 0x07, 0x01, 0x80}), 1,
       m0 + 32647 + 9, {0x07, 0x00, 0x00, 0x90, 0x00, 0x02, 0xC1, 0x80, 0x01}},
      {"key id 92 index 7", rov3({0x00, 0x92, 0x00, 0x01, 7, 0x09}), 1, m0 + 34969 + 7 * 8,
       {0x06, 0x00, 0x00, 0x92, 0x00, 0x01, 7, 0x09}},
      {"key id 92 of the sub half refused", rov3({0x00, 0x92, 0x00, 0x02, 7, 0x09}), 0},
      {"93 main only", rov3({0x00, 0x93, 0x00, 0x01, 0x04}), 1, m0 + 35033, {0x05, 0x00, 0x00, 0x93}},
      {"93 sub refused", rov3({0x00, 0x93, 0x00, 0x02, 0x04}), 0},
      {"A8 f 34 sub: bytes 8-9 exchanged", rov3({0x00, 0xA8, 0x00, 0x02, 34, 0x00, 0x12}), 1,
       m0 + 41847 + 98 * 9, {0x07, 0x00, 0x00, 0xA8, 0x00, 0x02, 34, 0x12, 0x00}},
      {"94 f 3 refused", rov3({0x00, 0x94, 0x00, 0x01, 3, 0x00}), 0},
      {"AD 32 sub: element 3", rov3({0x00, 0xAD, 0x00, 0x02, 32, 0x12, 0x34}), 1, m0 + 42999 + 27,
       {0x07, 0x00, 0x00, 0xAD, 0x00, 0x02, 32, 0x34, 0x12}},
      {"AD 5 refused", rov3({0x00, 0xAD, 0x00, 0x02, 5, 0x12, 0x34}), 0},
      {"AF n 5 sub: element 11 as received", rov3({0x00, 0xAF, 0x00, 0x02, 5, 0x12, 0x34}), 1, m0 + 43035 + 99,
       {0x00, 0x07, 0x00, 0xAF}},
      {"9E 03 key priority: 2-bit pairs reversed", rov3({0x00, 0x9E, 0x03, 0x01, 1, 0x1B, 0xE4, 0, 0}), 1,
       m0 + 27284 + 92 + 11, {0x09, 0x00, 0x00, 0x9E, 0x03, 0x01, 1, 0xE4, 0x1B}},
      {"9E 09 index 3; 9E 0C index 2 refused", rov3({0x00, 0x9E, 0x09, 0x01, 3, 0x01}), 1, m0 + 27284 + 219 + 24,
       {0x06, 0x00, 0x00, 0x9E, 0x09, 0x01, 3, 0x01}},
      {"9E 0C index 2 refused", rov3({0x00, 0x9E, 0x0C, 0x01, 2, 0x01}), 0},
      {"9E 06 sub, 1: element 3", rov3({0x00, 0x9E, 0x06, 0x02, 1, 0x01}), 1, m0 + 27284 + 187 + 24,
       {0x06, 0x00, 0x00, 0x9E, 0x06, 0x02, 1}},
      {"clip transition 91 as received", rov3({0x00, 0x9A, 0x91, 0x02, 0x01, 0x02}), 1, m0 + 6720 + 28 + 8,
       {0x00, 0x06, 0x00, 0x9A, 0x91, 0x02}},
      {"wipe AB 21 (4 elements) sub 1: bytes 8-9 exchanged", rov3({0x00, 0xAB, 0x21, 0x02, 1, 0x12, 0x34}), 1,
       m0 + 81895 + 144 + 3 * 11, {0x07, 0x00, 0x00, 0xAB, 0x21, 0x02, 1, 0x34, 0x12}},
      {"wipe 9B 06 (4 elements): no exchange", rov3({0x00, 0x9B, 0x06, 0x01, 1, 0x12}), 1, m0 + 82751 + 81 + 8,
       {0x06, 0x00, 0x00, 0x9B, 0x06, 0x01, 1, 0x12}},
      {"wipe AB 01 (2 elements) as received", rov3({0x00, 0xAB, 0x01, 0x01, 1, 0x12}), 1, m0 + 81895 + 264 + 8,
       {0x00, 0x06, 0x00, 0xAB, 0x01, 0x01, 1, 0x12}},
      {"wipe AB 01 of the sub half refused", rov3({0x00, 0xAB, 0x01, 0x02, 1, 0x12}), 0},
      {"wipe AB 19 single", rov3({0x00, 0xAB, 0x19, 0x01, 0x12}), 1, m0 + 81895 + 64, {0x05, 0x00, 0x00, 0xAB, 0x19}},
      {"wipe 9B 19 main/sub", rov3({0x00, 0x9B, 0x19, 0x02, 0x12}), 1, m0 + 82751 + 14 + 7,
       {0x05, 0x00, 0x00, 0x9B, 0x19, 0x02}},
  };
  run(std::begin(cases), std::end(cases));
}

// The lookup takes a command number and an index into that command's code list, and answers FF
// when either is past its end. Both kinds of overrun also write a log line, and the sink installed
// here collects those lines for counting.
TEST_F(ZvkXItemsTest, WashCodeListsAndTheirOverLines) {
  EXPECT_EQ(Get_GzvkXCmd_WashCmd2_Chk(0, 0), 0x00);
  EXPECT_EQ(Get_GzvkXCmd_WashCmd2_Chk(4, 3), 0x8A);
  EXPECT_EQ(Get_GzvkXCmd_WashCmd2_Chk(4, 4), 0xFF) << "B5 ends after four codes";
  EXPECT_EQ(Get_GzvkXCmd_WashCmd2_Chk(5, 35), 0xDE) << "B6's last";
  static std::vector<std::string> lines;
  lines.clear();
  xsys_set_sink([](int level, const char* m) { lines.push_back(std::to_string(level) + ":" + m); });
  // Two calls more than the log limit: all twelve must still answer FF, while just ten lines may
  // appear.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Get_GzvkXCmd_WashCmd2_Chk(7, 0), 0xFF);
  EXPECT_EQ(Get_GzvkXCmd_WashCmd2_Chk(0, 38), 0xFF);
  int over = 0, index = 0;
  for (const auto& l : lines) {
    over += l.find("cmd_id=7 Over") != std::string::npos;
    index += l.find("index=38 Over") != std::string::npos;
  }
  EXPECT_EQ(over, 10) << "only the first ten";
  EXPECT_EQ(index, 1) << "a counter of its own";
}

// ---- ME items that act on the panel ----------------------------------------------------------
TEST_F(ZvkXItemsTest, CrosspointAnswerCallsTheLinkRequestThenTheShiftLockChecks) {
  // Records the three slots a crosspoint answer reaches. The link request gets the element after
  // the fix-up, so it sees the panel word 17 00 as 23 and 0 rather than the received C0 05. The
  // AUX check gets 5 as its source.
  CmdCtrlSlots& s = CmdCtrlSlots_Get();
  s.rov3_extBusLinkRequestMe = [](const uint8_t* e) { rec("link", {e[7], e[8]}); };
  s.xpt_change_shift_lock_check_bus = [](int k, int me, int bus) { rec("bus", {k, me, bus}); };
  s.xpt_change_shift_lock_check_Aux = [](int me, int bus, int src) { rec("aux", {me, bus, src}); };
  ASSERT_EQ(decode(rov3({0x03, 0x80, 0x00, 0x01, 0x06, 0xC0, 0x05})), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"link 23 0", "bus 0 3 6", "aux 3 6 5"}));
  g_calls.clear();
  EXPECT_EQ(decode(rov3({0x03, 0x80, 0x00, 0x01, 30, 0xC0, 0x05})), 0);
  EXPECT_TRUE(g_calls.empty()) << "a refused answer calls nothing";
}

// The send depends on three things: bit 0 of the answer's byte 7, values already in the image of
// the unit that sent the answer, and the state of the previously stored element. Each step below
// changes one of them.
TEST_F(ZvkXItemsTest, NextTransitionSendsTheSubLeverDirectionFromTheSendingUnitsImage) {
  CmdCtrlSlots_Get().zvkcom_pnl_sfader_dir_send = [](int me, int sel, int f) { rec("dir", {me, sel, f}); };
  // Unit 2, ME 1, sub half: type element 128 holds 8, system setting
  // A1 92 02 element 3 holds 1 in byte 7.
  auto seed = [](int unit) {
    // Byte 8 of a type element is the last byte of its answer, the value. Element 128 is the first
    // one of the sub half, following 64 functions of two entries each.
    ZvkXBuf_TallyUnit(unit)[kMe(1) + 32665 + 128 * 9 + 8] = 8;
    // Element 3 is ME 1 times two halves, plus one for the sub half; the elements of this item are
    // 8 bytes long.
    ZvkXBuf_TallyUnit(unit)[kTransSetup + 96 + 3 * 8 + 7] = 1;
  };
  const Bytes next = rov3({0x01, 0x90, 0x00, 0x02, 0x01, 0x00, 0x00});
  seed(1);
  ASSERT_EQ(decode(next, 2), 1);
  EXPECT_TRUE(g_calls.empty()) << "unit 1's image does not decide for unit 2";
  // The decode above has already stored the next transition element in unit 2's image with its bit
  // set. If it were left there, the answer below would count as a repeat and send nothing.
  memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
  seed(2);
  ASSERT_EQ(decode(next, 2), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"dir 1 2 1"}));
  // The stored element now has bit 7 of byte 6 set: no second send.
  ASSERT_EQ(decode(next, 2), 1);
  EXPECT_EQ(g_calls.size(), 1u);
  // Bit 0 of byte 7 clear: nothing.
  memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
  seed(2);
  ASSERT_EQ(decode(rov3({0x01, 0x90, 0x00, 0x02, 0x02, 0x00, 0x00}), 2), 1);
  EXPECT_EQ(g_calls.size(), 1u);
}

// The beep reset needs the setup switch on, a transition type answer for function 33 and the value
// 32. The fader display call names its target as one number, 6 for the sub half plus the ME: ME 4
// sub is 10.
TEST_F(ZvkXItemsTest, TransitionTypeBeepAndFaderDisplayType) {
  static bool beep = false;
  CmdCtrlSlots& s = CmdCtrlSlots_Get();
  s.Setup_IsDmeWipeBeep = [] { return beep; };
  s.pnlMain_ResetDmeWipeBeepCount = [](int me, int half, int f) { rec("beep", {me, half, f}); };
  s.PnlmainV_SetFaderDspKata = [](int eff, int f, int v) { rec("kata", {eff, f, v}); };
  const Bytes dme_type = rov3({0x04, 0x91, 0x00, 0x02, 33, 0, 32});
  ASSERT_EQ(decode(dme_type), 1);
  beep = true;
  // Value 8 with the beep switched on must not reset the count. It also replaces the stored 32, so
  // the next answer brings 32 as a new value.
  ASSERT_EQ(decode(rov3({0x04, 0x91, 0x00, 0x02, 33, 0, 8})), 1);
  ASSERT_EQ(decode(dme_type), 1);
  // The two A8 answers differ just in byte 8, 00 against 01, and the expected list holds a single
  // display call for the pair, with the value 0.
  ASSERT_EQ(decode(rov3({0x04, 0xA8, 0x00, 0x02, 2, 0x00, 0x05})), 1);
  ASSERT_EQ(decode(rov3({0x04, 0xA8, 0x00, 0x02, 2, 0x01, 0x05})), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"beep 4 1 33", "kata 10 2 0"}));
  beep = false;
}

// An entry in state 3 waits for one particular answer, identified by effect, function and kind.
// The matching answer fills the four display characters and moves the state to 1; others leave the
// entry alone, even though they decode with result 1.
TEST_F(ZvkXItemsTest, RateDisplayTakesOnlyTheAwaitedAnswer) {
  static ZvkXRateEntry entry;
  CmdCtrlSlots_Get().TenKey_RateEntry = [] { return &entry; };
  // Stands in for the setup master panel, so that the display mode byte at 996800 can be switched.
  // The real pointer is kept and put back at the end.
  static std::vector<uint8_t> master(4194304);
  uint8_t* saved = SetupMasterPanel;
  SetupMasterPanel = master.data();
  // Starts a new wait with an empty display. The effect number is the ME for the main half and the
  // ME plus 6 for the sub half, so 1 is ME 1 main and 7 is ME 1 sub.
  auto open = [](uint8_t effect, uint8_t f, uint8_t kind) {
    memset(&entry, 0, sizeof entry);
    entry.state = 3;
    entry.effect = effect;
    entry.function = f;
    entry.kind = kind;
  };
  // Frames mode: "0", then the three digits; leading zeros blanked.
  master[996800] = 1;
  open(7, 0, 0);  // ME 1, sub half
  ASSERT_EQ(decode(rov3({0x01, 0x98, 0x00, 0x01, 0, 0, 0x00, 0x30})), 1);
  EXPECT_EQ(entry.state, 3) << "the main half is not the awaited answer";
  ASSERT_EQ(decode(rov3({0x01, 0x98, 0x00, 0x02, 0, 0, 0x00, 0x30})), 1);
  EXPECT_EQ(entry.state, 1);
  // The rate arrives as decimal digits packed two to a byte: 00 30 is 0030. The leading zeros
  // become zero bytes, not '0' characters. In the same way 01 25 gives a blank followed by 1, 2
  // and 5.
  EXPECT_EQ(Bytes(entry.disp, entry.disp + 4), Bytes({0, 0, '3', '0'}));
  // Kind 1 waits for the ME's setup flag (A1 92 04 byte 6).
  open(1, 32, 1);
  ASSERT_EQ(decode(rov3({0x01, 0x98, 0x00, 0x01, 32, 1, 0x01, 0x25})), 1);
  EXPECT_EQ(entry.state, 3);
  // Sets the flag in the element of ME 1, whose elements are 7 bytes apart. The identical answer
  // that was passed over just before is now accepted.
  ZvkXBuf_TallyUnit(1)[kTransSetup + 192 + 1 * 7 + 6] = 1;
  ASSERT_EQ(decode(rov3({0x01, 0x98, 0x00, 0x01, 32, 1, 0x01, 0x25})), 1);
  EXPECT_EQ(entry.state, 1);
  EXPECT_EQ(Bytes(entry.disp, entry.disp + 4), Bytes({0, '1', '2', '5'}));
  // Timecode mode: 45 frames -> 90 fields -> 00:00:01:15 at 30 frames.
  master[996800] = 0;
  open(0, 0, 0);
  ASSERT_EQ(decode(rov3({0x00, 0x98, 0x00, 0x01, 0, 0, 0x00, 0x45})), 1);
  uint32_t tc = 0;
  // The expected digits come from the same conversion and the same system reference, so the check
  // holds at other frame rates too. The result is packed decimal, with frames in the low byte and
  // seconds in the next. At 30 frames, 01:15 shows as a blank, then 1, 1 and 5.
  TcCnvFieldHMSF(&tc, 90, static_cast<uint8_t>(sysGetSystemTCRef()));
  const char s1 = static_cast<char>('0' + ((tc >> 8) & 0xF));
  EXPECT_EQ(entry.disp[0], 0) << "leading seconds zero blanked";
  EXPECT_EQ(entry.disp[1], s1);
  EXPECT_EQ(entry.disp[2], static_cast<char>('0' + ((tc >> 4) & 0xF)));
  EXPECT_EQ(entry.disp[3], static_cast<char>('0' + (tc & 0xF)));
  SetupMasterPanel = saved;
}

// An answer moves the buttons just when the ten-key is linked to trackball values and the answer
// is for the selected ME and resizer. The answer itself decodes with result 1 in either case, so
// the recorded calls and the button state carry the check.
TEST_F(ZvkXItemsTest, RotationTargetButtonsFollowTheValue) {
  static ZvkXTbResizerButtons b;
  CmdCtrlSlots_Get().PnlBuf_ResizerButtons = [](void (*fn)(ZvkXTbResizerButtons&, void*), void* ctx) { fn(b, ctx); };
  CmdCtrlSlots_Get().TenKeyInput_Pnu_X_TB = [](int f) { rec("tenkey", {f}); };
  // Marks ME 2 and resizer 5 as selected by giving them colour 4. Button 2 starts with colour 4
  // while the others have 1, which makes it visible whether an answer touched it.
  auto reset = [] {
    memset(&b, 0, sizeof b);
    b.ResizerMEcol[2] = 4;
    b.ResizerKEYcol[5] = 4;
    for (int k = 0; k < 3; ++k) b.ResizerRotXYZcol[k] = 1;
    b.ResizerRotXYZcol[2] = 4;
  };
  auto sel = [](uint8_t me, uint8_t rsz, uint8_t v) {
    return rov3({me, 0xE3, 0x00, 0x01, rsz, 0x28, 0xFF, v});
  };
  reset();
  // With the link off, even the answer for the selected ME and resizer must do nothing. The link
  // value 121 set further down is what lets the same answer through.
  PnlBuf.tb.tenkeyLinkBlock = 0;
  ASSERT_EQ(decode(sel(2, 5, 'A')), 1);
  EXPECT_TRUE(g_calls.empty()) << "only while the ten-key edits trackball values";
  PnlBuf.tb.tenkeyLinkBlock = 121;
  ASSERT_EQ(decode(sel(3, 5, 'A')), 1);
  ASSERT_EQ(decode(sel(2, 4, 'A')), 1);
  EXPECT_TRUE(g_calls.empty()) << "another ME or resizer";
  // 'A' lights button 0 and 'B' lights button 1, and both also light button 2. The unselected one
  // of the first two goes to colour 1.
  ASSERT_EQ(decode(sel(2, 5, 'A')), 1);
  EXPECT_EQ(std::vector<int>(b.ResizerRotXYZ, b.ResizerRotXYZ + 3), (std::vector<int>{2, 0, 2}));
  EXPECT_EQ(std::vector<int>(b.ResizerRotXYZcol, b.ResizerRotXYZcol + 3), (std::vector<int>{2, 1, 2}));
  reset();
  ASSERT_EQ(decode(sel(2, 5, 'B')), 1);
  EXPECT_EQ(std::vector<int>(b.ResizerRotXYZcol, b.ResizerRotXYZcol + 3), (std::vector<int>{1, 2, 2}));
  reset();
  // A value other than 2 is planted, so that the check can tell button 2 being left alone from it
  // being rewritten. 'Z' selects neither button, yet the ten-key refresh is still called, which
  // makes three calls in all.
  b.ResizerRotXYZ[2] = 7;
  ASSERT_EQ(decode(sel(2, 5, 'Z')), 1);
  EXPECT_EQ(std::vector<int>(b.ResizerRotXYZcol, b.ResizerRotXYZcol + 3), (std::vector<int>{1, 1, 4}));
  EXPECT_EQ(b.ResizerRotXYZ[2], 7) << "button 2 left";
  EXPECT_EQ(g_calls, (std::vector<std::string>{"tenkey 0", "tenkey 0", "tenkey 0"}));
}

// ---- AUX, clip store, DME link, GPI, tally bank and system items --------------------------------
TEST_F(ZvkXItemsTest, SystemItemIndexRulesAndFixUps) {
  Bytes cs_common(3 + 137, 0);
  // Built as a short packet and then padded, because the item is accepted here at its full length
  // of 137. Resizing does not touch the header, so the length byte must be set by hand: 140 bytes
  // less the three of the header. The elements are 139 apart, the 137 bytes plus two for the
  // length.
  cs_common = rov3(Bytes{0x41, 0x81, 0x00, 19});
  cs_common.resize(3 + 137, 0);
  cs_common[2] = 137;
  cs_common[10] = 0x12;
  cs_common[11] = 0x34;
  // Five bytes of command and index, four letters and eleven zeros make a body of exactly 20
  // bytes, the length under test.
  Bytes name20 = rov3(Bytes{0xA1, 0xB5, 0x00, 0x00, 0x05, 'N', 'A', 'M', 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // Some worked indices: DME image button 63 of ME 5 is 5 * 4 + 3 = 23, raw tally n 7 of ME 5 is 5
  // * 8 + 7 = 47, and output assign 5, 5 is 5 * 6 + 5 = 35. Tally bank buses count from 1, so bus
  // 86 is element 85. In the DME allocation C1 becomes 07 and 40 becomes 02.
  const Case cases[] = {
      {"AUX 80 9E bus 47 mode 2", rov3({0x80, 0x9E, 0x0D, 47, 2}), 1, 47 * 7, {0x05, 0x00, 0x80, 0x9E, 0x0D, 47, 2}},
      {"AUX bus 48 has no element", rov3({0x80, 0x9E, 0x0D, 48, 2}), 0},
      {"AUX mix status value 2 refused", rov3({0x80, 0x96, 0x00, 3, 2}), 0},
      {"A1 9E AUX mix enable bus 3", rov3({0xA1, 0x9E, 0x0D, 3, 1}), 1, kSys + 88302 + 21,
       {0x05, 0x00, 0xA1, 0x9E, 0x0D, 3, 1}},
      {"clip store 2 channel 19, code 01: bytes 8-9 exchanged", rov3({0x41, 0x83, 0x01, 19, 0x00, 0x12, 0x34}), 1,
       7006 + 160 + 19 * 9, {0x07, 0x00, 0x41, 0x83, 0x01, 19, 0x00, 0x34, 0x12}},
      {"clip channel 20 refused", rov3({0x40, 0x83, 0x00, 20, 0x00, 0x00}), 0},
      {"clip code 02 shorter than 9 refused", rov3({0x40, 0x83, 0x02, 1, 0, 0, 0, 0}), 0},
      {"clip store common 00 of L 137: bytes 10-11 exchanged", cs_common, 1, 7006 + 720 + 19 * 139 + 9,
       {0x34, 0x12}},
      {"DME allocation: even bytes 6-20 moved", rov3({0xA0, 0xA0, 0x00, 0xC1, 0x00, 0x40}), 1, 13340 + 5,
       {0x07, 0x00, 0x02}},
      {"DME image button ME 5, 63: element 23", rov3({0xA0, 0xAA, 0x00, 5, 0x63, 0x01}), 1, 13340 + 72 + 23 * 8,
       {0x06, 0x00, 0xA0, 0xAA, 0x00, 5, 0x63, 0x01}},
      {"DME image button 64 refused", rov3({0xA0, 0xAA, 0x00, 5, 0x64, 0x01}), 0},
      {"GPI output: bytes 5-6 exchanged", rov3({0xA4, 0x91, 0x12, 0x34}), 1, 15751 + 6,
       {0x04, 0x00, 0xA4, 0x91, 0x34, 0x12}},
      {"tally bank 88 bus 86", rov3({0xA3, 0x88, 86, 0x01}), 1, 514753 + 85 * 6, {0x04, 0x00, 0xA3, 0x88, 86}},
      {"tally bank 88 bus 50 refused", rov3({0xA3, 0x88, 50, 0x01}), 0},
      {"tally bank 88 bus 82 refused", rov3({0xA3, 0x88, 82, 0x01}), 0},
      {"tally output bus 1: values by bit", rov3({0xA3, 0x89, 1, 0x80, 0x00, 0x00, 0x00, 0x01, 0xAA, 0xBB}), 1,
       514753 + 516, {0x30, 0x00, 0xA3, 0x89, 1, 0x80, 0x00, 0x00, 0x00, 0x01, 0xAA}},
      {"tally output with L not 8 + set bits refused", rov3({0xA3, 0x89, 1, 0x80, 0x00, 0x00, 0x00, 0x01, 0xAA}), 0},
      {"tally output bus 50 refused", rov3({0xA3, 0x89, 50, 0x80, 0x00, 0x00, 0x00, 0x00, 0xAA}), 0},
      {"raw tally ME 5 n 7: element 47", rov3({0xA3, 0x93, 0x00, 5, 7, 0x01}), 1, 514753 + 4881 + 47 * 10,
       {0x06, 0x00, 0xA3, 0x93, 0x00, 5, 7, 0x01}},
      {"raw tally misc too short for its copy refused", rov3({0xA3, 0x93, 0x01, 0, 0x01, 0x02}), 0},
      {"fixed tally entry 47: bytes 6-7 exchanged", rov3({0xA1, 0xB3, 47, 0x12, 0x34}), 1, kSys + 60288 + 47 * 7,
       {0x05, 0x00, 0xA1, 0xB3, 47, 0x34, 0x12}},
      {"fixed tally entry 48 refused", rov3({0xA1, 0xB3, 48, 0x12, 0x34}), 0},
      {"name of length 20 refused", name20, 0},
      {"character answers refused", rov3({0xA1, 0x99, 0x07, 0, 0, 0, 0}), 0},
      {"rear board temperature board 19", rov3({0xA1, 0x9B, 0x82, 19, 0x33}), 1, kSys + 88785 + 180 + 19 * 9,
       {0x05, 0x00, 0xA1, 0x9B, 0x82, 19, 0x33}},
      {"rear board 20 refused", rov3({0xA1, 0x9B, 0x82, 20, 0x33}), 0},
      {"ME split mode 2 refused", rov3({0xA1, 0x90, 0x22, 2, 0x01}), 0},
      {"system transition 02 ME 5 sub: element 11", rov3({0xA1, 0x92, 0x02, 5, 2, 0x01}), 1, kTransSetup + 96 + 88,
       {0x06, 0x00, 0xA1, 0x92, 0x02, 5, 2, 0x01}},
      {"ME output assign 5, 5: element 35", rov3({0xA1, 0x92, 0x0B, 5, 5, 0x01}), 1, kTransSetup + 414 + 35 * 8,
       {0x06, 0x00, 0xA1, 0x92, 0x0B, 5, 5}},
      {"DSK background byte 6 not 0 refused", rov3({0xA1, 0x92, 0x0F, 1, 2, 0x01}), 0},
      {"background bus entry 20 refused", rov3({0xA1, 0x92, 0x0C, 1, 0x20, 0x01}), 0},
      {"background bus ME 1 entry 5: element 35", rov3({0xA1, 0x92, 0x0C, 1, 5, 0x06}), 1, kTransSetup + 2034 + 35 * 8,
       {0x06, 0x00, 0xA1, 0x92, 0x0C, 1, 5, 0x06}},
      {"video processor 89 of primitive 0400: element 160", rov3({0xA1, 0xA0, 0x89, 0x04, 0x00, 0xAA, 0xBB}), 1,
       kSys + 93364 + 3332 + 160 * 9, {0x07, 0x00, 0xA1, 0xA0, 0x89, 0x00, 0x04, 0xBB, 0xAA}},
      {"video processor of an unknown primitive refused", rov3({0xA1, 0xA0, 0x10, 0x00, 0xA0, 0x01}), 0},
  };
  run(std::begin(cases), std::end(cases));
}

TEST_F(ZvkXItemsTest, TallyOutputExpandsValuesByBit) {
  // Bus 1, bitmap 80 00 00 00 01, L = 10: value 0 is byte 11, value 39 byte 12.
  ASSERT_EQ(decode(rov3({0xA3, 0x89, 1, 0x80, 0x00, 0x00, 0x00, 0x01, 0xAA, 0xBB})), 1);
  // The stored element is always full size: two length bytes, three of command and bus, five of
  // bitmap and 40 values, 50 in all. Its length therefore reads 48 (30 hex) although the answer
  // had 10.
  const Bytes e = at(514753 + 516, 50);
  EXPECT_EQ(e[10], 0xAA);
  EXPECT_EQ(e[49], 0xBB);
  // Values whose bit is clear take no byte in the answer but do have a place in the element, where
  // they must read 0.
  for (int v = 1; v < 39; ++v) EXPECT_EQ(e[10 + v], 0) << v;
}

// Codes 01 and 02 of this command share their data, so an answer to either one updates both items
// for the ME. The elements are 11 bytes for 01 and 12 for 02, which has one byte more.
TEST_F(ZvkXItemsTest, RawTallyMiscWritesBothItemsAndTheDmeWipeBus) {
  CmdCtrlSlots_Get().KyLcdSetDmeWipeBus = [](int me, int bus) { rec("wipebus", {me, bus}); };
  const uint64_t i01 = 514753 + 4881 + 480, i02 = 514753 + 4881 + 546;
  Bytes c2 = rov3({0xA3, 0x93, 0x02, 3, 1, 2, 3, 4, 5, 0x01});  // L 10, byte 12 = 01
  ASSERT_EQ(decode(c2), 1);
  EXPECT_EQ(at(i02 + 3 * 12, 12), Bytes({0x0A, 0x00, 0xA3, 0x93, 0x02, 3, 1, 2, 3, 4, 5, 0x01}));
  // The shorter item gets the same bytes without the last one, and its length is corrected from 10
  // to 9 to match. The code byte stays 02, as received.
  EXPECT_EQ(at(i01 + 3 * 11, 11), Bytes({0x09, 0x00, 0xA3, 0x93, 0x02, 3, 1, 2, 3, 4, 5}));
  Bytes c1 = rov3({0xA3, 0x93, 0x01, 3, 9, 9, 9, 9, 9});  // L 9
  ASSERT_EQ(decode(c1), 1);
  EXPECT_EQ(at(i01 + 3 * 11, 11), Bytes({0x09, 0x00, 0xA3, 0x93, 0x01, 3, 9, 9, 9, 9, 9}));
  // An 01 answer has no twelfth byte, so the 02 element keeps its own from before. Just its low
  // two bits are changed, to 2: the stored 01 becomes 02. The length is raised to 10 for this
  // copy.
  EXPECT_EQ(at(i02 + 3 * 12, 12), Bytes({0x0A, 0x00, 0xA3, 0x93, 0x01, 3, 9, 9, 9, 9, 9, 0x02}))
      << "bits 0-1 of byte 11 set to 2, the rest kept";
  // The same answer from unit 2 is accepted, but it must not reach the wipe bus slot. The two
  // recorded calls come from the unit 1 answers, with bus 1 from the first and bus 2 from the
  // second.
  ASSERT_EQ(decode(c2, 2), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"wipebus 3 1", "wipebus 3 2"})) << "unit 1 only";
}

// A pending override swallows one answer: it is accepted and the override is cleared, but the
// image stays as it was. The next identical answer is stored normally. An answer of the wrong
// length is refused before any of this.
TEST_F(ZvkXItemsTest, CrosspointHoldOverrideAndLength) {
  static int over[6][48];
  memset(over, 0, sizeof over);
  CmdCtrlSlots_Get().Pnlmain_GetPnl_BusOverRide = [](int b, int u) { return over[b][u]; };
  CmdCtrlSlots_Get().Pnlmain_SetPnl_BusOverRide = [](int b, int u, int v) { over[b][u] = v; };
  EXPECT_EQ(decode(rov3({0xA1, 0xB7, 2, 6, 0x01, 0x00})), 0) << "L 6";
  over[2][6] = 2;
  ASSERT_EQ(decode(rov3({0xA1, 0xB7, 2, 6, 0x01})), 1);
  EXPECT_EQ(over[2][6], 0);
  EXPECT_TRUE(image_empty());
  ASSERT_EQ(decode(rov3({0xA1, 0xB7, 2, 6, 0x01})), 1);
  // Bus 2, entry 6 is element 2 * 48 + 6 = 102, with 7 bytes to an element.
  EXPECT_EQ(at(kSys + 102 * 7, 7), Bytes({0x05, 0x00, 0xA1, 0xB7, 2, 6, 0x01}));
}

TEST_F(ZvkXItemsTest, ProgramOutputModeAndKeySetup) {
  static int mode_now = 0, mp2 = 0;
  CmdCtrlSlots& s = CmdCtrlSlots_Get();
  s.xptTally_getPgmOutMode = [](int) { return mode_now; };
  s.prg2modeCheck = [](int) { return mp2; };
  // Records the mode byte of ME 1 as the image holds it during the call. Reading 0 here and 4 in
  // the reconnection slot proves that one runs before the store and the other after it.
  s.procTypeName_forXptAssignedDestination = [] {
    rec("typename", {ZvkXBuf_TallyUnit(1)[kTransSetup + 372 + 7 + 6]});
  };
  s.lgBlock_Re_connectPhsDev = [] { rec("reconnect", {ZvkXBuf_TallyUnit(1)[kTransSetup + 372 + 7 + 6]}); };
  s.pnlStup_McroButtonAssign_MainSub2PrePost = [](int me) { rec("macro", {me}); };
  // ME 1 from mode 0 to 4: type names before the store, reconnection after.
  ASSERT_EQ(decode(rov3({0xA1, 0x92, 0x0A, 1, 4})), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"typename 0", "reconnect 4", "macro 1"}));
  g_calls.clear();
  mode_now = 4;
  mp2 = 1;
  // The current mode is already 4 and the MP2 check answers 1, so neither the reconnection pair
  // nor the macro assignment may run. The answer is still accepted.
  ASSERT_EQ(decode(rov3({0xA1, 0x92, 0x0A, 1, 4})), 1);
  EXPECT_TRUE(g_calls.empty()) << "no change to or from 4, MP2 on";
  EXPECT_EQ(decode(rov3({0xA1, 0x92, 0x0A, 6, 4})), 0);

  // Key setup: 02 is group 0 entry 2 (table only); 41 group 2 entry 1 (both).
  const Bytes k02 = rov3({0xA1, 0x92, 0x0D, 2, 0x02, 5, 0x77});
  // A result of 0 is not a refusal here: the record goes into the setup table, but there is no
  // image element for group 0, so nothing is stored there.
  EXPECT_EQ(decode(k02), 0);
  // The table is indexed by ME, group, entry and key, with strides of 2160, 432, 72 and 9 bytes.
  // The record has the same form as an image element, length first.
  const uint8_t* rec02 = ME_CFG_PGM_PVW_KEY_SETUP + 2 * 2160 + 0 * 432 + 2 * 72 + 5 * 9;
  EXPECT_EQ(Bytes(rec02, rec02 + 9), Bytes({0x07, 0x00, 0xA1, 0x92, 0x0D, 2, 0x02, 5, 0x77}));
  EXPECT_EQ(at(kTransSetup + 702, 1296), Bytes(1296, 0)) << "the image item untouched";
  const Bytes k41 = rov3({0xA1, 0x92, 0x0D, 2, 0x41, 5, 0x77});
  ASSERT_EQ(decode(k41), 1);
  const uint8_t* rec41 = ME_CFG_PGM_PVW_KEY_SETUP + 2 * 2160 + 2 * 432 + 1 * 72 + 5 * 9;
  EXPECT_EQ(rec41[7], 0x05);
  // The image keeps three entries of eight keys for each ME: key 5 of entry 1 on ME 2 is 5 + 8 *
  // (1 + 3 * 2) = 61.
  EXPECT_EQ(at(kTransSetup + 702 + (5 + 8 * (1 + 3 * 2)) * 9, 9),
            Bytes({0x07, 0x00, 0xA1, 0x92, 0x0D, 2, 0x41, 5, 0x77}));
  const Bytes k80 = rov3({0xA1, 0x92, 0x0D, 2, 0x80, 5, 0x77});
  EXPECT_EQ(decode(k80), 0);
  // Called directly as well, because the decoder answers 0 both for a refused code and for one
  // that goes just to the table. The function's own 0 shows that the table did not take it.
  EXPECT_EQ(zvkXCmd_decSysTransMeCfgKeySetupAll(PktView(k80.data(), k80.size())), 0);
  const Bytes k23 = rov3({0xA1, 0x92, 0x0D, 2, 0x43, 5, 0x77});
  EXPECT_EQ(zvkXCmd_decSysTransMeCfgKeySetupAll(PktView(k23.data(), k23.size())), 0) << "group 2 has entries 0-2";
}

TEST_F(ZvkXItemsTest, KeyDelegationGpiAndFixedTallyCalls) {
  CmdCtrlSlots& s = CmdCtrlSlots_Get();
  s.pnu_x_key_deleg_init = [] { rec("deleg"); };
  s.Gpi_SndSwrInpMsg = [] { rec("gpi"); };
  s.tally_ZvkKind_check = [] { rec("kind"); };
  // Slot 0 is reported as ID 1 and the others as absent, which is why the fixed tally lookup is
  // expected for one ID.
  s.tallyZvkID = [](int slot) { return slot == 0 ? 1 : -1; };
  static uint16_t pair[2];
  s.tallyFixInfo = [](int unit, int entry) {
    rec("fix", {unit, entry});
    return pair;
  };
  s.stally_fixed_info_check = [] { rec("fixcheck"); };
  // The combine mode is the inverse of the received byte: 00 turns it on and 01 turns it off. Both
  // answers, and the ME split mode one after them, call the key delegation set-up, which makes the
  // three "deleg" entries.
  ASSERT_EQ(decode(rov3({0xA1, 0x92, 0x2F, 3, 0x00})), 1);
  EXPECT_EQ(isSysStup_SubKey_CombineMode(3), 1);
  ASSERT_EQ(decode(rov3({0xA1, 0x92, 0x2F, 3, 0x01})), 1);
  EXPECT_EQ(isSysStup_SubKey_CombineMode(3), 0);
  ASSERT_EQ(decode(rov3({0xA1, 0x90, 0x22, 1, 0x01})), 1);
  ASSERT_EQ(decode(rov3({0xA4, 0x10})), 1);
  EXPECT_EQ(at(15751, 4), Bytes({0x00, 0x02, 0xA4, 0x10})) << "GPI input stored as received";
  ASSERT_EQ(decode(rov3({0xA1, 0xB3, 4, 0x12, 0x34}), 1), 1);
  ASSERT_EQ(decode(rov3({0xA1, 0xB3, 4, 0x12, 0x34}), 2), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"deleg", "deleg", "deleg", "gpi", "kind", "kind", "fixcheck", "kind",
                                               "fix 1 4", "kind", "fixcheck"}));
  EXPECT_EQ(pair[0], 5);
  // The value reaches the tally side as the number 0x1234, high byte first as it was received,
  // although the image element holds the two bytes exchanged.
  EXPECT_EQ(pair[1], 0x1234);
}

// ---- requests --------------------------------------------------------------------------------
// The whole link-start walk of unit 1: the first request of each item
// family as the request table gives it, and the index rules of the walk.
TEST_F(ZvkXItemsTest, LinkStartRequestsOfEveryFamily) {
  static uint16_t gpi = 0x00F0;
  CmdCtrlSlots_Get().Gpi_MakSwrInpMsg = [] { return gpi; };
  uint32_t* flags = ZvkXFlag_RUnit(1);
  zvkXCmd_initRead(ZvkXcTbl, flags, ZvkXBuf_RUnit(1));
  uint8_t buffer[1032] = {};
  // One pass sends a limited share of the requests, so the budget is renewed each time and the
  // walk goes on from the state kept in the flags. A result of 1 ends it. The upper limit keeps a
  // walk that never finishes from hanging the test.
  for (int pass = 0; pass < 100000; ++pass) {
    int budget = 50;
    if (zvkCmd_encode(1, buffer, 3, ZvkXcTbl, 0, &budget, flags, ZvkXBuf_RUnit(1)) == 1) break;
  }
  // The requests' bytes (as text: GCC 12 at -O2 misreads a set of byte
  // vectors' compare).
  std::set<std::string> sent;
  for (const Bytes& b : g_sent) sent.insert(std::string(b.begin(), b.end()));
  // Counting in a set gives 1 for a request sent at least once; repeats do not show here. They
  // show in the counts taken on the full list further down.
  auto sent_once = [&](const Bytes& b) { return sent.count(std::string(b.begin(), b.end())); };
  // Builds a read request. Its command byte is the answer's with the top bit clear: E2 is asked
  // for as 62, 91 as 11 and 80 as 00. The checks on byte 4 below use these request values.
  auto req = [](Bytes tail) {
    return testutil::Cat({0x0A, 0x00, static_cast<uint8_t>(tail.size())}, tail);
  };
  // Mostly the last index of each family, which shows that the walk reaches the end of its range.
  // The AUX list is asked up to bus 48, though the decoder has no element for that bus and refuses
  // its answer.
  const struct {
    const char* what;
    Bytes bytes;
  } golden[] = {
      {"key E2 00, sub key 7", req({0x00, 0x62, 0x00, 0x02, 7})},
      {"key E1 0A", req({0x05, 0x61, 0x0A, 0x01, 3})},
      {"90 next transition, sub", req({0x00, 0x10, 0x00, 0x02})},
      {"91 type f 39 e 1 sub", req({0x00, 0x11, 0x00, 0x02, 39, 1})},
      {"92 key id 7", req({0x00, 0x12, 0x00, 0x01, 7})},
      {"93", req({0x00, 0x13, 0x00, 0x01})},
      {"94 f 2 sub", req({0x00, 0x14, 0x00, 0x02, 2})},
      {"A8 f 39", req({0x00, 0x28, 0x00, 0x01, 39})},
      {"95 sub", req({0x00, 0x15, 0x00, 0x02})},
      {"9A 00 sub", req({0x00, 0x1A, 0x00, 0x02})},
      {"9E 00 key 7", req({0x00, 0x1E, 0x00, 0x01, 7})},
      {"9E 01 sub", req({0x00, 0x1E, 0x01, 0x02})},
      {"9E 03 1", req({0x00, 0x1E, 0x03, 0x01, 1})},
      {"9E 06 sub 1", req({0x00, 0x1E, 0x06, 0x02, 1})},
      {"9E 09 3", req({0x00, 0x1E, 0x09, 0x01, 3})},
      {"9E 0C 1", req({0x00, 0x1E, 0x0C, 0x01, 1})},
      {"wash B6 DE sub 7", req({0x00, 0x36, 0xDE, 0x02, 7})},
      {"9B 49 single", req({0x00, 0x1B, 0x49, 0x01})},
      {"9B 19 sub", req({0x00, 0x1B, 0x19, 0x02})},
      {"9B 00 sub 1", req({0x00, 0x1B, 0x00, 0x02, 1})},
      {"80 bus 23", req({0x05, 0x00, 0x00, 0x01, 23})},
      {"rotation target FF", req({0x00, 0x63, 0x00, 0x02, 7, 0x28, 0xFF})},
      {"AUX 9E bus 48", req({0x80, 0x1E, 0x0D, 48})},
      {"AUX 96 bus 1", req({0x80, 0x16, 0x00, 1})},
      {"clip store 2 code 02 channel 19", req({0x41, 0x03, 0x02, 19})},
      {"clip store 1 common 01", req({0x40, 0x01, 0x01})},
      {"clip store 2 common 02 channel 19", req({0x41, 0x01, 0x02, 19})},
      {"DME allocation", req({0xA0, 0x20, 0x00, 0x00})},
      {"DME select ME 5", req({0xA0, 0x28, 0x00, 0x00, 5})},
      {"DME image button 23", req({0xA0, 0x2A, 0x00, 5, 0x63})},
      {"GPI output", req({0xA4, 0x11})},
      {"preview", req({0x82, 0x20})},
      {"A1 9E bus 48", req({0xA1, 0x1E, 0x0D, 48})},
      {"B8 163", req({0xA1, 0x38, 163})},
      {"B3 47", req({0xA1, 0x33, 47})},
      {"rear board function 19", req({0xA1, 0x1B, 0x85, 19})},
      {"90 22 1", req({0xA1, 0x10, 0x22, 1})},
      {"90 06", req({0xA1, 0x10, 0x06})},
      {"92 02 ME 5 sub", req({0xA1, 0x12, 0x02, 5, 0x02})},
      {"92 0A ME 5", req({0xA1, 0x12, 0x0A, 5})},
      {"92 0B 5 5", req({0xA1, 0x12, 0x0B, 5, 5})},
      {"92 0D ME 5 entry 2 key 7", req({0xA1, 0x12, 0x0D, 5, 0x42, 7})},
      {"92 0F 3", req({0xA1, 0x12, 0x0F, 0x00, 3})},
      {"A0 8C of 048F", req({0xA1, 0x20, 0x8C, 0x04, 0x8F})},
      {"A4 88 ME 5", req({0xA1, 0x24, 0x88, 5})},
  };
  for (const auto& g : golden) EXPECT_EQ(sent_once(g.bytes), 1u) << g.what;
  // The GPI input message (a write, 16-bit value whole) and the character write.
  EXPECT_EQ(sent_once(Bytes({0x0A, 0x04, 0x00, 0xA4, 0x90, 0xF0, 0x00})), 1u);
  EXPECT_EQ(sent_once(Bytes({0x0A, 0x00, 0x07, 0xA1, 0x99, 0x07, 0, 0, 0, 0})), 1u);
  // Walk rules.
  for (const Bytes& r : g_sent) {
    // Byte 3 up to 5 is an ME number, so these rules apply to the ME families alone. Byte 6 is the
    // half, 1 for main and 2 for sub, and byte 7 is the function or key where the request has one.
    if (r[3] <= 5) {
      ASSERT_TRUE(r[6] == 1 || r[6] == 2) << "selector of every ME request";
      if (r[4] == 0x1C) {
        EXPECT_FALSE(r[7] >= 1 && r[7] <= 31) << "DME wipe n 1-31 never asked";
      }
      if (r[4] == 0x11 || r[4] == 0x18) {
        EXPECT_TRUE(r[7] == 0 || (r[7] >= 32 && r[7] <= 39)) << int(r[7]);
      }
      if (r[4] == 0x14 || r[4] == 0x16 || r[4] == 0x28) {
        EXPECT_TRUE(r[7] <= 2 || (r[7] >= 32 && r[7] <= 39)) << int(r[7]);
      }
      if (r[4] == 0x35) {
        EXPECT_TRUE(r[5] == 0x0C || r[5] == 0x88 || r[5] == 0x89 || r[5] == 0x8A) << "B5's list";
      }
      EXPECT_NE(r[4], 0x17);
      EXPECT_NE(r[4], 0x19);
    }
    if (r[3] == 0xA1) {
      EXPECT_FALSE(r[4] == 0x12 && r[5] == 0x0C) << "background bus assignment is never asked";
    }
  }
  int per_me_80 = 0, washes_b5 = 0;
  for (const Bytes& r : g_sent) {
    // Counted for ME 0 on the full list, so a request sent twice would raise the number. The
    // expected 24 matches buses 0 to 23, and the 16 for B5 is one code for eight keys in two
    // halves.
    per_me_80 += r[3] == 0 && r[4] == 0x00;
    washes_b5 += r[3] == 0 && r[4] == 0x35;
  }
  EXPECT_EQ(per_me_80, 24);
  EXPECT_EQ(washes_b5, 16) << "B5 0C (its other codes are not read at link start)";
}

}  // namespace
