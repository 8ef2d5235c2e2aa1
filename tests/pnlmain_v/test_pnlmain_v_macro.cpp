/*
 * Checks how fader lever positions drive macro recalls: a written position becomes a percentage
 * kept per block, effect and lever, the percentage is held against a stored threshold, and
 * reaching it recalls a register once per travel. The code under test calls its neighbours through
 * slots, which the fixture fills with small functions; the g_ variables steer their answers or
 * record their arguments. Switcher state, such as a running transition, is written straight into
 * the image of unit 1. A transition lever reads 255 until a lever record for its block has been
 * seen, so most tests call lever_seen first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cmd_ctrl/zvkxcmd.h"
#include "cmd_ctrl/zvkxcmd_leaf.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "pmp_if/ky_config.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlmain_v/vmain_thread.h"
#include "pnlmain_v/vmain_trans.h"
#include "setup/setup_master.h"

namespace {

// ---- recording slots ----
struct Recall {
  // The mode is recorded as well because the threshold test expects a recall to pass 1.
  int reg, mode;
};
std::vector<Recall> g_recalls;
// Only 1 lets a recall through. Both 0 (attach off) and -1 (protected ME) block it, so the answer
// must not be used as a plain true or false.
int g_enable = 1;
int g_attached = 1;
// Decides what a lever resting at an end shows: 2 shows 100 and 4 shows 0.
int g_set_mode = 0;
// With 1 a running transition counts as reversed: position 16,384 then gives 74 percent instead of
// 25.
int g_before = 0;
struct Search {
  LgDevEntry_t device;
  int event;
  uint16_t list;
  int area;
  std::vector<uint8_t> record;
};
std::vector<Search> g_searches;
struct TlSend {
  REGION_SELECT ref, sel;
  uint16_t position;
};
std::vector<TlSend> g_tl;
// Both timeline slots share this list, because separate lists could not prove that the status came
// before the send.
std::vector<int> g_calls;  // 1 fader status, 2 timeline send
int g_kf_linked = 1;
std::vector<std::pair<int, int>> g_kf_asks;

int enable(int) { return g_enable; }
// The offset ties a list number to its block: block 100 gives 1100, which the threshold test finds
// again in the recorded search.
uint16_t list_of(int block) { return static_cast<uint16_t>(block + 1000); }
// Copies the device entry and the record bytes, since the tests read them long after the caller's
// pointers may have gone.
int reg_status(const LgDevEntry_t* d, int event, uint16_t list, int area, const uint8_t* s, int n) {
  g_searches.push_back({*d, event, list, area, std::vector<uint8_t>(s, s + n)});
  return g_attached;
}
int set_mode() { return g_set_mode; }
void recall(int reg, int mode) { g_recalls.push_back({reg, mode}); }
int before_tally(int) { return g_before; }
void tl_send(const REGION_SELECT* ref, const REGION_SELECT* sel, uint16_t position) {
  g_tl.push_back({*ref, *sel, position});
  g_calls.push_back(2);
}
// A status other than 0 is recorded as -1, so the check for {1, 2} fails on a wrong status as well
// as on a wrong order.
void tl_status(int status) { g_calls.push_back(status == 0 ? 1 : -1); }
int g_selector;
void* selector() { return &g_selector; }
// Fills its words only for the expected selector, and other words than sel_bmp does, so a wrong
// handle or swapped bitmaps show up in the result.
void ref_bmp(void* s, REGION_SELECT* out) {
  if (s == &g_selector) out->word[0] = 0x0101, out->word[5] = 0x0505;
}
void sel_bmp(void* s, REGION_SELECT* out) {
  if (s == &g_selector) out->word[1] = 0x0202;
}
int kf_linked(int block, int me) {
  g_kf_asks.push_back({block, me});
  return g_kf_linked;
}
int no_send(int, const uint8_t*, int) { return 0; }

// ---- the switcher image of the first unit ----
uint8_t* me_elem(int me, uint8_t code, uint64_t element) {
  // The address is the ME base, plus the ME's block, the item's offset and the element times its
  // size, which is size / count. A code missing from the table gives nullptr, which the setters do
  // not test for, so they must use codes the table holds.
  for (const ZVK_CMD_TBL& e : ZvkXcTbl_ME)
    if (e.code == code)
      return ZvkXBuf_TallyUnit(1) + kZvkXMeBase + uint64_t(me) * kZvkXMeBytes + e.image_offset +
             element * (e.size / e.count);
  return nullptr;
}
// A transition running on (ME, half): progress state 1 (ME item 95, byte 6).
void set_progress(int me, int half, uint8_t state) { me_elem(me, 0x95, uint64_t(half))[6] = state; }
// The type of the sub half lies 128 elements after that of the main half, whereas in the progress
// item the two halves are neighbours.
void set_type(int me, int half, uint8_t type) { me_elem(me, 0x91, half ? 128 : 0)[8] = type; }
void set_flag06(int me, int half, uint8_t v) {
  // The halves of the MEs alternate in this item: the sub half of ME 3 is element 1 + 2 * 3 = 7.
  // The accessor returns a pointer to const, hence the cast.
  const_cast<uint8_t*>(zvkXCmd_SysTransElement(ZvkXBuf_TallyUnit(1), 0x06, uint64_t(half + 2 * me)))[7] = v;
}

// Starts each test with answers that allow a recall (enabled, attached, not reversed) and with a
// zeroed image, in which no transition is running.
class PnlmainVMacro : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(ZvkXBuf_TallyUnit(1), 0, kZvkXBufUnitBytes);
    // The resets come before the slots are filled, so that no slot or lever state of an earlier
    // test remains underneath.
    PnlmainV_MacroResetForTest();
    PnlmainV_LinksResetForTest();
    Vmain_TransResetForTest();
    Vmain_SetSendSinkForTest(no_send);
    g_recalls.clear(), g_searches.clear(), g_tl.clear(), g_calls.clear(), g_kf_asks.clear();
    g_enable = 1, g_attached = 1, g_set_mode = 0, g_before = 0, g_kf_linked = 1;
    PnlmainVMacroLinks& k = PnlmainV_MacroLinks();
    k.MacroEnableStatus = enable;
    k.MacroAttach_GetLgDevList = list_of;
    k.MacroAttachRegStatus = reg_status;
    k.MacroAttachSetModeGet = set_mode;
    k.Macro_Register_Recall = recall;
    k.Pnlstatus_GetTr_BeforeTally = before_tally;
    k.TLKF_SendFader = tl_send;
    k.TLKF_SetCurrentFaderStatus = tl_status;
    k.NU_SsTenKey_getCommonRgnSelector = selector;
    k.NU_RgnSelector_getRefRgnBmp = ref_bmp;
    k.NU_RgnSelector_getRgnSelBmp = sel_bmp;
    for (int b : {100, 103, 125, 144, 169}) LgBlockConvDataInitSet(b, 1);
  }
  void TearDown() override {
    // Slots and lever states are global and outlive the fixture object, so they are cleared here
    // as well for whatever test runs next.
    PnlmainV_MacroResetForTest();
    PnlmainV_LinksResetForTest();
    Vmain_TransResetForTest();
    Vmain_SetSendSinkForTest(nullptr);
  }
  // A lever record on the block clears its not-synchronised mark.
  static void lever_seen(int block) {
    const LgBlockConvData* conv = Lgblock_GetLgblockConvData(block);
    const LgDevEntry_t entry{uint8_t(block), LG_DEV_FADER, 0};
    LG_EV_MESSAGE ev{uint8_t(block), LG_DEV_FADER, 0, {}};
    zvkcom_pnl_sfader_send(&ev, &entry, conv);
  }
  // A nullptr flag asks for the percentage alone; flag() does the opposite. The EXPECT on 1
  // reveals a missing entry, which would otherwise look like a percentage of 0.
  static int pct(int block, int effect, int lever) {
    uint16_t v = 0;
    EXPECT_EQ(1, MacroExecMeFaderGetData(block, effect, lever, nullptr, &v));
    return v;
  }
  static int flag(int block, int effect, int lever) {
    uint8_t f = 0;
    EXPECT_EQ(1, MacroExecMeFaderGetData(block, effect, lever, &f, nullptr));
    return f;
  }
};

TEST_F(PnlmainVMacro, PercentageOfEachWrite) {
  // Not synchronised since start: no percentage.
  MacroExecFader_PositionWritten(0, 1, 0, 32768, 100);
  EXPECT_EQ(255, pct(100, 0, 0));
  lever_seen(100);
  ASSERT_EQ(0, PnlmainV_GetHardNonSyncSw(0));
  g_enable = 0;  // the percentage is kept with macro attach off as well
  struct Case {
    uint16_t position;
    int value;
  };
  // The percentage is cut, not rounded: 655 * 100 / 65,535 is 0.9995 and gives 0, while 656 gives
  // 1.001 and so 1.
  for (const Case& c : {Case{32768, 50}, Case{65535, 100}, Case{0, 0}, Case{1000, 1}, Case{655, 0}, Case{656, 1}}) {
    MacroExecFader_PositionWritten(0, 1, 0, c.position, 100);
    EXPECT_EQ(c.value, pct(100, 0, 0)) << c.position;
  }
  // A running transition in reverse counts from the other end.
  set_progress(0, 0, 1);
  g_before = 1;
  MacroExecFader_PositionWritten(0, 1, 0, 16384, 100);
  EXPECT_EQ(74, pct(100, 0, 0));  // (65,535 - 16,384) / 65,535 = 0.74999...
  g_before = 0;
  set_progress(0, 0, 0);
  // The fader indicator's "not attached" sync state: no percentage.
  PnlmainV_SetFaderAttachSyncStatus(0, 3);
  MacroExecFader_PositionWritten(0, 1, 0, 32768, 100);
  EXPECT_EQ(255, pct(100, 0, 0));
  PnlmainV_SetFaderAttachSyncStatus(0, 0);
  // The sub half of ME 1 (lever 1) on its own entry.
  LgBlockConvDataTbl[103].effMe = 7;
  lever_seen(103);
  MacroExecFader_PositionWritten(1, 2, 1, 65535, 103);
  EXPECT_EQ(100, pct(103, 7, 1));
  EXPECT_EQ(255, pct(103, 1, 0));
}

TEST_F(PnlmainVMacro, LeverRecordsReachThePercentageOnceInstalled) {
  PnlmainV_MacroInstall();
  EXPECT_EQ(&MacroExecFaderFlagInitSet, LgBlock_Neighbours().pnlbuf_init[PBI_MacroExecFaderFlagInitSet]);
  const LgDevEntry_t entry{100, LG_DEV_FADER, 0};
  LG_EV_MESSAGE ev{100, LG_DEV_FADER, 0, {}};
  const uint16_t positions[2] = {40000, 40000};
  memcpy(ev.value, positions, sizeof positions);
  // A single record both clears the not-synchronised mark and writes the position, so the first
  // reading is already 40,000 * 100 / 65,535 = 61 and not 255.
  zvkcom_pnl_sfader_send(&ev, &entry, Lgblock_GetLgblockConvData(100));
  EXPECT_EQ(61, pct(100, 0, 0));
  // TearDown does not reset the neighbour slots that the install filled, so this test does it
  // itself.
  LgBlock_NeighboursResetForTest();
}

TEST_F(PnlmainVMacro, EntriesExistForTransitionAndKeyFaderBlocksOnly) {
  struct Case {
    int block, effect, lever, has;
  };
  // Transition blocks refuse effect 12, effect -1 and lever 64, just outside their ranges, while
  // key fader block 168 accepts even 99 and 99. With both output pointers null the call only tells
  // whether there is an entry.
  const Case cases[] = {
      {100, 0, 0, 1},   {115, 5, 1, 1},  {144, 11, 39, 1}, {155, 0, 63, 1}, {168, 99, 99, 1}, {171, 0, 0, 1},
      {125, 0, 0, 0},   {140, 0, 0, 0},  {101, 0, 0, 0},   {172, 0, 0, 0},  {100, 12, 0, 0},  {100, 0, 64, 0},
      {100, -1, 0, 0},  {99, 0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.has, MacroExecMeFaderGetData(c.block, c.effect, c.lever, nullptr, nullptr))
        << c.block << " " << c.effect << " " << c.lever;
  // An "Ext Trans" lever keeps no percentage.
  lever_seen(125);
  MacroExecFader_PositionWritten(0, 1, 0, 32768, 125);
  // The dropped write must not land on another lever either, so the entries of block 100 are read
  // through and are still unset.
  for (int e = 0; e < MACRO_FADER_EFFECTS; ++e) EXPECT_EQ(255, pct(100, e, 0)) << e;
  EXPECT_TRUE(g_recalls.empty());
}

TEST_F(PnlmainVMacro, ThresholdRecallsOncePerTravel) {
  lever_seen(100);
  // The arguments are effect, register and threshold. 60 percent is first reached at 39,321, since
  // 39,320 gives 59.998 and is cut to 59.
  MacroFaderAttachEventDataSet(0, 42, 60);
  auto travel = [](std::initializer_list<uint16_t> positions) {
    for (uint16_t p : positions) MacroExecFader_PositionWritten(0, 1, 0, p, 100);
  };
  travel({0, 10000, 30000, 39320});  // up to 59 %
  EXPECT_TRUE(g_recalls.empty());
  travel({39321});  // 60 %
  ASSERT_EQ(1u, g_recalls.size());
  EXPECT_EQ(42, g_recalls[0].reg);
  EXPECT_EQ(1, g_recalls[0].mode);
  EXPECT_EQ(1, flag(100, 0, 0));
  // None of these is an end of travel, so the flag set by the recall stays and holds back a second
  // one, although every position is above 60 percent.
  travel({50000, 40000, 60000, 65000});
  EXPECT_EQ(1u, g_recalls.size());
  travel({65535});  // the end opens the next travel
  EXPECT_EQ(1u, g_recalls.size());
  EXPECT_EQ(0, flag(100, 0, 0));
  // With the flag cleared the same threshold works again: 20,000 is 30 percent and 40,000 is 61.
  travel({0, 20000, 40000});
  EXPECT_EQ(2u, g_recalls.size());

  // The search: ME lever event on {mapped block, fader, 0} in the block's list.
  ASSERT_FALSE(g_searches.empty());
  const Search& s = g_searches.back();
  EXPECT_EQ(MACRO_EVENT_ME_FADER, s.event);
  EXPECT_EQ(100, s.device.block);
  EXPECT_EQ(LG_DEV_FADER, s.device.type);
  EXPECT_EQ(0, s.device.number);
  EXPECT_EQ(1100, s.list);
  EXPECT_EQ(1, s.area);
  // The record names an ME lever (2) and the main half of ME 0 (code 0). The last byte is 0, so
  // the lever's percentage is not part of the search.
  EXPECT_EQ((std::vector<uint8_t>{2, 0, 0}), s.record);
}

TEST_F(PnlmainVMacro, NoRecallWithoutEnableAttachmentOrForwardState) {
  lever_seen(100);
  MacroFaderAttachEventDataSet(0, 42, 60);
  struct Case {
    const char* what;
    int enable, attached, before, progress;
    size_t recalls;
  };
  const Case cases[] = {
      {"all set", 1, 1, 0, 0, 1},
      {"macro attach off", 0, 1, 0, 0, 0},
      {"protected ME (-1)", -1, 1, 0, 0, 0},
      {"nothing attached", 1, 0, 0, 0, 0},
      {"running in reverse", 1, 1, 1, 1, 0},
      {"running forward", 1, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    g_recalls.clear();
    g_enable = c.enable, g_attached = c.attached, g_before = c.before;
    // The state has to be set before the writes, since each write takes the direction from the
    // image at that moment.
    set_progress(0, 0, uint8_t(c.progress));
    // Position 0 ends the travel of the case before and clears its flag, which would otherwise
    // hold back the recall of a later case. 60,000 is then 91 percent, or only 8 when counted in
    // reverse.
    MacroExecFader_PositionWritten(0, 1, 0, 0, 100);
    MacroExecFader_PositionWritten(0, 1, 0, 60000, 100);
    EXPECT_EQ(c.recalls, g_recalls.size()) << c.what;
  }
  // With no slot filled at all: the lever moves, nothing is recalled.
  PnlmainV_MacroLinks() = PnlmainVMacroLinks{};
  g_recalls.clear();
  MacroExecFader_PositionWritten(0, 1, 0, 0, 100);
  MacroExecFader_PositionWritten(0, 1, 0, 60000, 100);
  EXPECT_TRUE(g_recalls.empty());
  // The percentage needs none of the slots. The last case left a transition running, and with no
  // slot to report a reversal the lever counts forward.
  EXPECT_EQ(91, pct(100, 0, 0));
}

TEST_F(PnlmainVMacro, NotSynchronisedLeverPassesASetThreshold) {
  // Percentage 255 (lever not synchronised) passes any threshold that is set ...
  MacroFaderAttachEventDataSet(0, 7, 90);
  MacroExecFader_PositionWritten(0, 1, 0, 100, 100);
  ASSERT_EQ(1u, g_recalls.size());
  EXPECT_EQ(7, g_recalls[0].reg);
  // ... but not an unset one.
  PnlmainV_MacroResetForTest();
  // These slots are filled again so that the missing recall comes from the unset threshold and not
  // from an empty slot.
  PnlmainV_MacroLinks().MacroEnableStatus = enable;
  PnlmainV_MacroLinks().MacroAttachRegStatus = reg_status;
  PnlmainV_MacroLinks().Macro_Register_Recall = recall;
  g_recalls.clear();
  MacroExecFader_PositionWritten(0, 1, 0, 100, 100);
  EXPECT_TRUE(g_recalls.empty());
}

TEST_F(PnlmainVMacro, KeyFaderLeverUsesItsModuleEntryAndKey) {
  // Key fader module 1 (block 169) driving key 3 (lever 35) of ME 2.
  MacroFaderAttachEventDataSet(2, 9, 30);
  // Lever 35 is 32 + key 3, and the threshold comes from effect 2, the main half of ME 2. No lever
  // record is needed first: unlike a transition lever, the key fader gives its 50 percent at once.
  MacroExecFader_PositionWritten(2, 1, 35, 32768, 169);
  EXPECT_EQ(50, pct(169, 0, 0));
  EXPECT_EQ(255, pct(168, 0, 0));
  ASSERT_EQ(1u, g_recalls.size());
  EXPECT_EQ(9, g_recalls[0].reg);
  ASSERT_EQ(1u, g_searches.size());
  EXPECT_EQ(MACRO_EVENT_DSK_FADER, g_searches[0].event);
  EXPECT_EQ(169, g_searches[0].device.block);
  EXPECT_EQ((std::vector<uint8_t>{3, 2, 3}), g_searches[0].record);  // {3, macro effect id of ME 2, key}
  // Levers that are neither ME levers nor keys search nothing.
  g_searches.clear();
  MacroExecFader_PositionWritten(2, 1, 40, 0, 169);
  MacroExecFader_PositionWritten(2, 1, 40, 32768, 169);
  EXPECT_TRUE(g_searches.empty());
}

TEST_F(PnlmainVMacro, FlagSetAndShownValue) {
  lever_seen(100);
  struct Case {
    uint16_t position;
    int enable, flag;
  };
  for (const Case& c : {Case{32768, 1, 1}, Case{32768, 0, 1}, Case{65535, 1, 0}, Case{0, 1, 0}, Case{65535, 0, 0}}) {
    // Attach is off during the write so that no recall takes part. The flag is then set by the
    // call below: 1 between the ends, 0 at either end.
    g_enable = 0;
    MacroExecFader_PositionWritten(0, 1, 0, c.position, 100);
    g_enable = c.enable;
    MacroExecMeFaderFlag_Set(100, 0, 0);
    EXPECT_EQ(c.flag, flag(100, 0, 0)) << c.position << " enable " << c.enable;
  }

  struct Shown {
    uint16_t position;
    int mode, progress, effect_id, shown;
  };
  // At rest on an end the mode decides, at position 0 just as at 65,535. Between the ends, or
  // while a transition runs, the real percentage is shown, hence 0 in the sixth row.
  const Shown shown[] = {
      {0, 2, 0, 0, 100},     {0, 4, 0, 0, 0},       {65535, 4, 0, 0, 0},  {65535, 2, 0, 0, 100},
      {32768, 2, 0, 0, 50},  {0, 2, 1, 0, 0},       {0, 2, 0, 112, 100},  // MP2 both folds to main
  };
  g_enable = 0;
  for (const Shown& c : shown) {
    MacroExecFader_PositionWritten(0, 1, 0, c.position, 100);
    g_set_mode = c.mode;
    set_progress(0, 0, uint8_t(c.progress));
    EXPECT_EQ(c.shown, MacroGetFaderMeValue(0, c.effect_id, 0, 0)) << c.position << " mode " << c.mode;
  }
  // 255 is the answer when the first argument or the effect id is out of range.
  EXPECT_EQ(255, MacroGetFaderMeValue(64, 0, 0, 0));
  EXPECT_EQ(255, MacroGetFaderMeValue(0, 12, 0, 0));
}

TEST_F(PnlmainVMacro, ReverseStateOfTheRunningTransition) {
  struct Case {
    uint8_t progress, type, flag06;
    int before, state;
  };
  // State 0 is not running, 1 forward, 2 reverse. Progress 1 counts as running and progress 2 does
  // not; type 18 counts too while its flag is 0, and type 16 does not. The direction matters only
  // once the transition counts as running.
  const Case cases[] = {
      {0, 0, 0, 0, 0},  {1, 0, 0, 0, 1},  {1, 0, 0, 1, 2},  {2, 0, 0, 1, 0},
      {0, 18, 0, 0, 1}, {0, 18, 1, 0, 0}, {0, 18, 0, 1, 2}, {0, 16, 0, 1, 0},
  };
  for (const Case& c : cases) {
    set_progress(3, 1, c.progress);
    set_type(3, 1, c.type);
    set_flag06(3, 1, c.flag06);
    g_before = c.before;
    EXPECT_EQ(c.state, MacroAttachFaderRevStatus(9, 3, 1))
        << int(c.progress) << " " << int(c.type) << " " << int(c.flag06) << " " << c.before;
  }
  g_before = 1;
  set_progress(3, 1, 1);
  EXPECT_EQ(2, MacroAttachFaderRevStatus(115, 3, 1));  // MP2 both of ME 3
  EXPECT_EQ(0, MacroAttachFaderRevStatus(9, 3, 0));    // main half not running
}

TEST_F(PnlmainVMacro, AttachRowsAcceptOnlyTheirIds) {
  for (int id : {0, 5, 6, 11, 112, 117}) EXPECT_EQ(255, MacroFaderAttachEventDataGet(id)) << id;
  // Ids outside the three rows are neither stored nor read.
  for (int id : {-1, 12, 111, 118, 255, 1000}) {
    // A refused id reads -1, which keeps it apart from 255, the reading of a valid id with no
    // threshold set. The valid ids are read again below to show that no refused write landed in a
    // row.
    MacroFaderAttachEventDataSet(id, 3, 40);
    EXPECT_EQ(-1, MacroFaderAttachEventDataGet(id)) << id;
    EXPECT_EQ(-1, MacroFaderAttachValue(id)) << id;
  }
  for (int id : {0, 5, 6, 11, 112, 117}) EXPECT_EQ(255, MacroFaderAttachEventDataGet(id)) << id;
  MacroFaderAttachEventDataSet(7, 12, 40);
  MacroFaderAttachEventDataSet(113, 13, 45);
  EXPECT_EQ(40, MacroFaderAttachEventDataGet(7));
  EXPECT_EQ(12, MacroFaderAttachEventRegGet(7));
  EXPECT_EQ(45, MacroFaderAttachEventDataGet(113));
  EXPECT_EQ(255, MacroFaderAttachEventDataGet(1));
  EXPECT_EQ(255, MacroFaderAttachValue(1));
}

TEST_F(PnlmainVMacro, ThresholdOnTheLedBar) {
  std::vector<uint8_t> eng(93424, 0);
  // The buffer pointer is global and must be put back before the local vector is destroyed. The
  // checks in between are EXPECTs, which do not leave the test early.
  uint8_t* saved = SetupMasterEngBuf;
  SetupMasterEngBuf = eng.data();
  memset(&eng[9797], 255, 16);  // no line carries an ME ...
  eng[9797 + 2] = 0;            // ... but line 2 carries ME 0
  KyConfig_ResetForTest();
  uint8_t* table = pnuR5kGetSetupKyHwId();
  memset(table, KY_HW_NONE, KY_HW_TABLE_SIZE);
  table[0] = KY_HW_KY101;  // line 0: menu module
  table[16] = KY_HW_KY102;  // line 2: crosspoint row, no shifted bar yet
  KyConfigContents_create();
  struct Case {
    int threshold, plain, shifted;
  };
  // 0 to 100 percent maps to bar positions 0 to 30. The shifted bar moves some of them by one
  // towards the middle: 25 percent goes from 6 to 7 and 72 from 21 to 20, while 50 stays at 14. An
  // unset threshold comes back as 255.
  const Case cases[] = {
      {50, 14, 14}, {100, 30, 30}, {0, 0, 0},   {5, 0, 0},    {10, 1, 2},  {25, 6, 7},   {41, 11, 12},
      {57, 16, 15}, {72, 21, 20},  {88, 26, 25}, {60, 17, 17}, {255, 255, 255},
  };
  for (int shifted = 0; shifted < 2; ++shifted) {
    if (shifted) {
      table[17] = KY_HW_KY106;  // line 2 now carries a transition module
      KyConfigContents_create();
    }
    for (const Case& c : cases) {
      MacroFaderAttachEventDataSet(0, 1, c.threshold);
      EXPECT_EQ(shifted ? c.shifted : c.plain, MacroFaderAttachValue(0)) << c.threshold << " shifted " << shifted;
    }
  }
  // Another ME on a line without the module: plain positions.
  MacroFaderAttachEventDataSet(1, 1, 10);
  EXPECT_EQ(1, MacroFaderAttachValue(1));
  SetupMasterEngBuf = saved;
  KyConfig_ResetForTest();
}

// Macro event cells: a recorded head (kind 16) and data cells (kind 2).
void put16(std::vector<uint8_t>& cells, size_t cell, int at, uint16_t v) {
  // A cell has 20 bytes and stores numbers low byte first, so byte 2 of cell 2 fills bytes 42 and
  // 43 of the area.
  cells[cell * 20 + at] = uint8_t(v), cells[cell * 20 + at + 1] = uint8_t(v >> 8);
}
// Builds four cells: cell 1 is the head, with event, first data cell and register at bytes 8, 10
// and 12, and cell 2 holds the data from byte 4 on. The data always goes to cell 2, so any other
// value of first gives a broken head on purpose.
std::vector<uint8_t> attach_area(int event, uint16_t first, int16_t reg, std::vector<uint8_t> data) {
  std::vector<uint8_t> c(4 * 20, 0);
  c[20] = 16;
  put16(c, 1, 8, uint16_t(event));
  put16(c, 1, 10, first);
  put16(c, 1, 12, uint16_t(reg));
  c[40] = 2;
  put16(c, 2, 2, 0xFFFF);
  for (size_t i = 0; i < data.size(); ++i) c[40 + 4 + i] = data[i];
  return c;
}
// The head is cell 0 and the data cell 1. The compare is given the number of the data cell, so a
// valid call passes 1.
std::vector<uint8_t> op_cells(std::vector<uint8_t> data) {
  std::vector<uint8_t> c(2 * 20, 0);
  c[0] = 16;
  c[20] = 2;
  for (size_t i = 0; i < data.size(); ++i) c[20 + 4 + i] = data[i];
  return c;
}

TEST_F(PnlmainVMacro, AttachEventCompare) {
  struct Case {
    const char* what;
    int kind, head_event;
    uint16_t first;
    std::vector<uint8_t> attach, op;
    size_t cell;
    int ok, reg, value, effect;
  };
  // The threshold at the end of the attach data is returned, not compared: {2, 1, 60} matches {2,
  // 1, 33} and gives 60. For a key fader the third byte is the key and must agree. The ME code is
  // not the effect id: code 4 is effect 6 and code 8 is effect 4.
  const Case cases[] = {
      {"ME lever, main ME 1", 35, 35, 2, {2, 1, 60}, {2, 1, 33}, 1, 1, 42, 60, 1},
      {"ME lever, sub of ME 0", 35, 35, 2, {2, 4, 70}, {2, 4, 0}, 1, 1, 42, 70, 6},
      {"ME lever, main ME 4", 35, 35, 2, {2, 8, 10}, {2, 8, 0}, 1, 1, 42, 10, 4},
      {"ME lever, both halves of ME 2", 35, 35, 2, {2, 114, 80}, {2, 114, 0}, 1, 1, 42, 80, 114},
      {"key fader, same key", 36, 36, 2, {3, 3, 5, 25}, {3, 3, 5, 0}, 1, 1, 42, 25, 3},
      {"key fader, other key", 36, 36, 2, {3, 3, 5, 25}, {3, 3, 6, 0}, 1, 0, 0, 0, 0},
      {"other ME code", 35, 35, 2, {2, 1, 60}, {2, 2, 60}, 1, 0, 0, 0, 0},
      {"code without a transition", 35, 35, 2, {2, 20, 60}, {2, 20, 60}, 1, 0, 0, 0, 0},
      {"other event kind", 35, 36, 2, {2, 1, 60}, {2, 1, 60}, 1, 0, 0, 0, 0},
      {"kind other than a fader", 34, 34, 2, {2, 1, 60}, {2, 1, 60}, 1, 0, 0, 0, 0},
      {"head without data", 35, 35, 0, {2, 1, 60}, {2, 1, 60}, 1, 0, 0, 0, 0},
      {"head data at 9000", 35, 35, 9000, {2, 1, 60}, {2, 1, 60}, 1, 0, 0, 0, 0},
      {"head data past the area", 35, 35, 7, {2, 1, 60}, {2, 1, 60}, 1, 0, 0, 0, 0},
      {"operation cell 0", 35, 35, 2, {2, 1, 60}, {2, 1, 60}, 0, 0, 0, 0, 0},
      {"operation cell 9000", 35, 35, 2, {2, 1, 60}, {2, 1, 60}, 9000, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> a = attach_area(c.head_event, c.first, 42, c.attach);
    const std::vector<uint8_t> o = op_cells(c.op);
    int reg = 0, value = 0, effect = 0;
    EXPECT_EQ(c.ok, MacroFaderAttachEvent_Cmp(c.kind, {a.data(), a.size() / 20}, 1, {o.data(), o.size() / 20},
                                              c.cell, &reg, &value, &effect))
        << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(c.reg, reg) << c.what;
    EXPECT_EQ(c.value, value) << c.what;
    EXPECT_EQ(c.effect, effect) << c.what;
  }
  // The register is signed although its cell field is written as 16 raw bits: -3 is stored as
  // 0xFFFD and must come back as -3. Value and effect may be left out with nullptr.
  const std::vector<uint8_t> a = attach_area(35, 2, -3, {2, 1, 60});
  const std::vector<uint8_t> o = op_cells({2, 1, 0});
  int reg = 0;
  EXPECT_EQ(1, MacroFaderAttachEvent_Cmp(35, {a.data(), 4}, 1, {o.data(), 2}, 1, &reg, nullptr, nullptr));
  EXPECT_EQ(-3, reg);
  // Head cell 4 is one past the end of a four-cell area and is refused, as is an area with no
  // cells at all.
  EXPECT_EQ(0, MacroFaderAttachEvent_Cmp(35, {a.data(), 4}, 4, {o.data(), 2}, 1, &reg, nullptr, nullptr));
  EXPECT_EQ(0, MacroFaderAttachEvent_Cmp(35, {nullptr, 0}, 1, {o.data(), 2}, 1, &reg, nullptr, nullptr));
}

TEST_F(PnlmainVMacro, KeyframeLeverLink) {
  struct Case {
    int block, me;  // -1: not a lever of the link
  };
  // The levers of the link come in two groups: from 100 with three blocks per ME (115 = 100 + 3 *
  // 5) and from 144 with one per ME (149 = 144 + 5).
  const Case cases[] = {{100, 0}, {103, 1}, {115, 5}, {144, 0}, {147, 3}, {149, 5},
                        {125, -1}, {150, -1}, {101, -1}, {168, -1}};
  LG_EV_MESSAGE ev{0, LG_DEV_FADER, 0, {0x34, 0x12, 0, 0, 0, 0, 0, 0}};
  // The slot of the effect module control is empty: the lever drives the switcher.
  kf_fader_send(100, &ev);
  EXPECT_TRUE(g_tl.empty());
  PnlmainV_Links().devAct_ME_TRANS_KF_FaderLever_Act = kf_linked;
  for (const Case& c : cases) {
    g_tl.clear(), g_kf_asks.clear();
    // Giving the event a different block from the first argument shows which is used for what: the
    // link is asked with the event's block, while the ME follows from the argument.
    ev.block = uint8_t(c.block + 1);  // the logical block, asked as such
    kf_fader_send(c.block, &ev);
    if (c.me < 0) {
      EXPECT_TRUE(g_kf_asks.empty()) << c.block;
      EXPECT_TRUE(g_tl.empty()) << c.block;
      continue;
    }
    ASSERT_EQ(1u, g_kf_asks.size()) << c.block;
    EXPECT_EQ(c.block + 1, g_kf_asks[0].first);
    EXPECT_EQ(c.me, g_kf_asks[0].second);
    ASSERT_EQ(1u, g_tl.size()) << c.block;
    uint16_t position;
    memcpy(&position, ev.value, 2);
    EXPECT_EQ(position, g_tl[0].position);
    EXPECT_EQ(0x0101, g_tl[0].ref.word[0]);
    EXPECT_EQ(0x0505, g_tl[0].ref.word[5]);
    EXPECT_EQ(0x0202, g_tl[0].sel.word[1]);
    // sel_bmp never writes word 0, so a 0 here shows that the selection started out cleared and
    // took nothing from the reference.
    EXPECT_EQ(0, g_tl[0].sel.word[0]);
  }
  // Not linked: nothing goes to the timeline.
  g_tl.clear();
  g_kf_linked = 0;
  kf_fader_send(100, &ev);
  EXPECT_TRUE(g_tl.empty());

  // The start of a link: the fader status first, then the position.
  g_calls.clear();
  // g_kf_linked is still 0, so the start of a link sends its position whatever that slot would
  // answer.
  kf_fader_Init_send(4321);
  EXPECT_EQ((std::vector<int>{1, 2}), g_calls);
  EXPECT_EQ(4321, g_tl.back().position);
  // Without a ten-key selector the selections are empty.
  PnlmainV_MacroLinks().NU_SsTenKey_getCommonRgnSelector = nullptr;
  kf_fader_Init_send(5);
  EXPECT_EQ(0, g_tl.back().ref.word[0]);
  EXPECT_EQ(0, g_tl.back().sel.word[1]);
}

}  // namespace
