// Macro recording and the attach decision: a crosspoint press recorded
// while PRE/POST MACRO is held becomes an attachment (or removes one), a
// press of an attached button starts its macro, register-recall events
// get one cell per selected region, and a recording never writes past
// its slot.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lgblock/lgblock.h"
#include "macro/macro_attach.h"
#include "macro/macro_buf.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_event.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_menuev.h"
#include "macro/macro_record.h"
#include "slots/pnlcmd_slots.h"
#include "slots/pnlmain_slots.h"
#include "menu_fmt/menu_genmsg.h"
#include "pnu_x_xpt/xpt_auxcmd.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_initsts.h"
#include "common/flog.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "xpt_fixture.h"

namespace {

struct Seen {
  int sends = 0;
  int plain_sends = 0;  // Xpt_Send().send
  std::vector<int> menu_codes;  // codes of the macro messages to the menu
  std::vector<std::pair<int, int>> fires;  // GPI test fire (box, port)
  std::vector<std::pair<int, int>> reports;  // (add, head)
  std::vector<std::pair<int, int>> recalls;  // Macro_Recall_OffEdit (reg, track)
  int inserts = 0;
  int attach_reg = 12;
  int started = 1;
  int exists = 1;
};
Seen& S() {
  static Seen s;
  return s;
}

constexpr int kOrgFunc = 21296;      // engineering: macro-attach original function
constexpr int kEnableOverride = 93422;
constexpr int kMultiExec = 83;       // system setup

class MacroRecordTest : public XptFixture {
 protected:
  void SetUp() override {
    XptFixture::SetUp();
    Macro_ResetForTest();
    Macro_InstallHooks();
    S() = Seen{};
    Xpt_Send().sendME_U = [](int, int, const uint8_t*, int, int) { return ++S().sends, 1; };
    Xpt_Send().send = [](int, int, const uint8_t*, int) { return ++S().plain_sends, true; };
    PnlMain_Links().DbgMacroCmdSendPrint = [](int, const uint8_t* d) { S().menu_codes.push_back(MenuMsg_GetU16(d)); };
    MacroAttach_Links().MacroAttachIf_SendCmdToMenu = [](int add, const uint8_t*, int, int, int head) { S().reports.emplace_back(add, head); };
    PnlCmd_Links().Macro_GetAttachRegister = [] { return S().attach_reg; };
    XptLinks& x = Xpt_Links();
    x.Macro_Register_Exist = [](int) { return S().exists; };
    x.Macro_Recall_OffEdit = [](int reg, int track) { return S().recalls.emplace_back(reg, track), S().started; };
    MacroRecord_Links().Macro_InsertAuto = [](const uint8_t*, int) { ++S().inserts; };
    LgBlockConvDataTbl[kMe1A].block = kMe1A;
    MacroAttachmentRegAllClear(0);
    S().reports.clear();
  }
  void TearDown() override {
    PnlMain_Links().DbgMacroCmdSendPrint = nullptr;
    Xpt_SendResetForTest();
    MacroAttachSetModeSet(0);
    Macro_ResetForTest();
    XptFixture::TearDown();
  }
  static constexpr int kMe1A = 102;  // ME1's A/B crosspoint block
  // ME1 A-bus button 5.
  void Press() {
    const LgDevEntry_t dev{kMe1A, 5, 0x0004};
    MacroEventCmdSetMeXpt(&dev, 1, 0, 5, 0, 0);
  }
  // The attachment of that press: (mode, register), or (-1, 0).
  std::pair<int, int> Attached() {
    const uint8_t rec[1][16] = {{5, 1, 0, 0, 5, 0}};
    int cursor = MacroAttach_GetLgDevList(kMe1A), mode = 0, reg = 0;
    if (!MacroAttachLookUpCheck(1, kMe1A, 5, 0x0004, &cursor, rec, 1, 0, &mode, &reg)) return {-1, 0};
    return {mode, reg};
  }
  const uint8_t* Slot() { return MacroCWB_Slot(MacroCWBGetWritePointer()); }
};

TEST_F(MacroRecordTest, HeldKeysAttachRemoveAndMakeOnly) {
  // The recorded event of a plain press: head and one crosspoint cell.
  Press();
  const uint8_t head[] = {16, 0, 0xFF, 0xFF, kMe1A, 5, 4, 0, 1, 0, 1, 0, 12, 0, 0};
  EXPECT_EQ(0, memcmp(head, Slot(), sizeof head));
  const uint8_t cell[] = {2, 0, 0xFF, 0xFF, 5, 1, 0, 0, 5, 0};
  EXPECT_EQ(0, memcmp(cell, Slot() + 20, sizeof cell));
  EXPECT_EQ(1, S().sends);
  EXPECT_EQ(-1, Attached().first);

  struct Step {
    const char* what;
    int set_mode, org_func;
    int sends;                 // crosspoint commands sent by the press
    std::pair<int, int> after; // attachment after the press
    int report;                // 1 added, 0 removed, -1 none
  };
  const Step steps[] = {
      {"PRE held: a Pre attachment, the crosspoint still runs", 4, 0, 1, {4, 12}, 1},
      {"PRE again: removed", 4, 0, 1, {-1, 0}, 0},
      {"PRE with the original function off: stored, not run", 4, 1, 0, {4, 12}, 1},
      {"PRE again: removed", 4, 1, 0, {-1, 0}, 0},
      {"PRE and POST: Only", 6, 0, 1, {1, 12}, 1},
      {"PRE and POST again: removed", 6, 0, 1, {-1, 0}, 0},
  };
  for (const Step& s : steps) {
    Eng()[kOrgFunc] = uint8_t(s.org_func);
    MacroAttachSetModeSet(s.set_mode);
    S().sends = 0;
    S().reports.clear();
    Press();
    EXPECT_EQ(s.sends, S().sends) << s.what;
    EXPECT_EQ(s.after, Attached()) << s.what;
    ASSERT_EQ(s.report < 0 ? 0u : 1u, S().reports.size()) << s.what;
    if (s.report >= 0) {
      EXPECT_EQ(s.report, S().reports[0].first) << s.what;
    }
  }
}

TEST_F(MacroRecordTest, AttachedPressStartsTheMacroInsteadOfTheCrosspoint) {
  MacroAttachSetModeSet(6);
  Press();  // Only attachment of register 12
  MacroAttachSetModeSet(0);
  ASSERT_EQ((std::pair<int, int>{1, 12}), Attached());
  Sys()[kMultiExec] = 1;

  Eng()[kEnableOverride] = 2;  // ME attach enable forced off: a plain press
  S().sends = 0;
  Press();
  EXPECT_EQ(1, S().sends);
  EXPECT_TRUE(S().recalls.empty());

  Eng()[kEnableOverride] = 1;
  S().sends = 0;
  Press();
  EXPECT_EQ(0, S().sends) << "Only: the macro runs instead of the crosspoint";
  EXPECT_EQ((std::vector<std::pair<int, int>>{{12, 1}}), S().recalls);

  S().started = 0;  // the macro could not start: Only still sends nothing
  Press();
  EXPECT_EQ(0, S().sends);
  S().exists = 0;  // empty register: nothing for Only either
  Press();
  EXPECT_EQ(0, S().sends);
  EXPECT_EQ(2u, S().recalls.size()) << "an empty register is not recalled";
}

TEST_F(MacroRecordTest, CrosspointButtonAttachMode) {
  const LgDevEntry_t dev{kMe1A, 5, 0x0004};
  EXPECT_EQ(-1, MacroAttachMeXptButtonMacroModeGet(5, 0xFFFF, &dev, 1, 0, 0, 1, 0));
  MacroAttachSetModeSet(6);
  Press();
  MacroAttachSetModeSet(0);
  EXPECT_EQ(1, MacroAttachMeXptButtonMacroModeGet(5, 0xFFFF, &dev, 1, 0, 0, 1, 0));
  EXPECT_EQ(-1, MacroAttachMeXptButtonMacroModeGet(6, 0xFFFF, &dev, 1, 0, 0, 1, 0)) << "another crosspoint";
  EXPECT_EQ(-1, MacroAttachMeXptButtonMacroModeGet(5, 0xFFFF, &dev, 1, 0, 0, 1, 1)) << "another bus";
  EXPECT_EQ(-1, MacroAttachMeXptButtonMacroModeGet(301, 0xFFFF, &dev, 1, 0, 0, 1, 0));
  // A press starts register 12 and leaves the press in the run work buffer.
  Eng()[kEnableOverride] = 1;
  Xpt_Links().macroFcbGetStatus = [] { return 0; };  // running
  Press();
  ASSERT_EQ(1u, S().recalls.size());
  int cursor = -1, reg = 0;
  EXPECT_EQ(1, MacroAttachMeXptButtonMacroModeGet_Cursor(5, 0xFFFF, &dev, 1, 0, 0, 0x80, 0, &reg, &cursor))
      << "while the track runs the attach area answers";
  EXPECT_EQ(12, reg);
  Xpt_Links().macroFcbGetStatus = [] { return 2; };  // finished
  cursor = -1;
  EXPECT_EQ(0x80, MacroAttachMeXptButtonMacroModeGet_Cursor(5, 0xFFFF, &dev, 1, 0, 0, 0x80, 0, &reg, &cursor));
}

TEST_F(MacroRecordTest, AutoInsertSeesAPlainPressThatStillRuns) {
  Press();
  EXPECT_EQ(1, S().inserts);
  EXPECT_EQ(1, S().sends);
}

TEST_F(MacroRecordTest, RegisterRecallCellsPerSelectedRegion) {
  const LG_EV_MESSAGE ev{40, 1, 3, {}};
  const int regions[] = {MacroEventParaToSsRegionId(23), MacroEventParaToSsRegionId(1)};  // DEV1, ME1
  EXPECT_EQ(1, MacroAttachRegEventEntry(9, &ev, regions, 2, 5));
  EXPECT_EQ(2, MacroRecord_CellCount()) << "a snapshot has no device region cell";
  const uint8_t cell[] = {2, 0, 0xFF, 0xFF, 8, 1, 0, 5, 0, 255, 255, 255, 255};
  EXPECT_EQ(0, memcmp(cell, Slot() + 20, sizeof cell));
  EXPECT_EQ(1, MacroAttachRegEventEntry(10, &ev, regions, 2, 0x0102));
  EXPECT_EQ(3, MacroRecord_CellCount()) << "a timeline recall takes the device region";
  const uint8_t tl[] = {3, 1, 1, 2};
  EXPECT_EQ(0, memcmp(tl, Slot() + 24, sizeof tl));
  EXPECT_EQ(23, Slot()[45]);
  EXPECT_EQ(1, MacroAttachRegEventEntry(9, &ev, nullptr, 0, 5));
  EXPECT_EQ(1, MacroRecord_CellCount());
  EXPECT_EQ(0xFFFF, MacroCell_Get16(Slot() + 10)) << "a head without data cells";
}

TEST_F(MacroRecordTest, ARecordingNeverPassesItsSlot) {
  MacroRecordScope scope;
  MacroAttach_RegisterBegin(7, nullptr, 0, 1);
  const uint8_t rec[16] = {4, 0, 0, 0, 9};
  for (int i = 0; i < kMacroBufCells + 5; ++i) MacroEventCellDataInput(rec);
  EXPECT_EQ(kMacroBufCells, MacroRecord_CellCount());
  EXPECT_GE(LogCount("cell over"), 1);
  MacroAttach_RegisterFinish();
  EXPECT_EQ(0xFFFF, MacroCell_Get16(Slot() + (kMacroBufCells - 1) * 20 + 2));
}

TEST_F(MacroRecordTest, MenuEventsRecordNamesWithoutRunningTheRecordOnlyOnes) {
  const uint8_t clip[] = {2, 1, 'C', 'L', 'I', 'P', '0', '1', '.', 'S', 'F', 'H', 0};
  ASSERT_EQ(1, MacroEventCmdSetMenuFmClipRecall(clip));
  EXPECT_EQ(3, MacroRecord_CellCount());
  EXPECT_EQ(255, Slot()[4]) << "no device";
  EXPECT_EQ(43, Slot()[8]);
  const uint8_t first[] = {6, 15, 1, 0};
  EXPECT_EQ(0, memcmp(first, Slot() + 24, sizeof first));
  EXPECT_EQ(0, memcmp("CLIP01\0\0", Slot() + 44, 8));
  EXPECT_EQ(1, S().inserts) << "recorded once";

  const uint8_t* before = Slot();
  std::vector<uint8_t> copy(before, before + 3 * 20);
  EXPECT_EQ(0, MacroEventCmdSetDiskFolderSet(0, "ABCDEFGHIJKLMNOPQRSTUVWX", 24));
  EXPECT_EQ(copy, std::vector<uint8_t>(Slot(), Slot() + 3 * 20)) << "a refused folder leaves the slot";
  ASSERT_EQ(1, MacroEventCmdSetDDR(3, 1, 0, "ABCDEFGHIJKLMNOP", 16));
  EXPECT_EQ(3, MacroRecord_CellCount()) << "16 characters: a first cell and one name cell";
  EXPECT_EQ(16, Slot()[24]);
  EXPECT_EQ(2, Slot()[25]);
  const std::string long_name(129, 'A');
  EXPECT_EQ(0, MacroEventCmdSetDDR(3, 1, 0, long_name.c_str(), 129));
  EXPECT_EQ(0, MacroEventCmdSetMenuMacroRun(100));
  ASSERT_EQ(1, MacroEventCmdSetMenuMacroRun(7));
  EXPECT_EQ(39, Slot()[8]);
  EXPECT_EQ(7, Slot()[25]);
  const uint8_t audio[] = {2, 1};  // clip 2, audio on
  ASSERT_EQ(1, MacroEventCmdSetMenuFmAudio(audio));
  EXPECT_EQ(47, Slot()[8]);
  const uint8_t audio_cell[] = {2, 15, 1};
  EXPECT_EQ(0, memcmp(audio_cell, Slot() + 24, sizeof audio_cell));
  EXPECT_EQ(0, S().plain_sends) << "neither the clip recall nor the audio ran";
  constexpr int kMenuMacroRunCode = 0x8010;
  EXPECT_EQ(0, std::count(S().menu_codes.begin(), S().menu_codes.end(), kMenuMacroRunCode))
      << "the menu macro run did not run";
  // A kind that runs: the GPI test fire of box 1 reaches its slot (as 0).
  MacroCmd_Links().notifyGpiTestFire = [](int box, int port) { S().fires.emplace_back(box, port); };
  ASSERT_EQ(1, MacroEventCmdSetGPITestFire(1, 3));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 3}}), S().fires);
}

// AUX crosspoint presses are recorded (and so may be attached) before they
// run; the key rows' form marks the effect's ME in the head.
TEST_F(MacroRecordTest, AuxCrosspointPressesAreRecorded) {
  const LgDevEntry_t dev{142, 5, 0x0107};
  uint8_t want[kMacroCellData];
  int kind = 0;
  ASSERT_TRUE(MacroEventDataAuxXptSet(5, 7, 1, 0, want, &kind));
  MacroEventCmdSetAuxXpt(&dev, 7, 1, 5, 0);
  EXPECT_EQ(1, S().inserts) << "recorded";
  EXPECT_EQ(2, MacroRecord_CellCount());
  EXPECT_EQ(kind, MacroCell_Get16(Slot() + 8));
  EXPECT_EQ(0, Slot()[15]) << "no ME";
  EXPECT_EQ(0, memcmp(want, Slot() + 24, sizeof want));

  ASSERT_TRUE(MacroEventDataAuxXptSet_with_Me(86, 7, 0, 1, want, &kind, 8));
  MacroEventCmdSetAuxXpt_AddMe(&dev, 7, 0, 86, 1, 8);  // effect 8: ME3's sub half
  EXPECT_EQ(2, S().inserts);
  EXPECT_EQ(kind, MacroCell_Get16(Slot() + 8));
  EXPECT_EQ(3, Slot()[15]) << "ME3 + 1";
  EXPECT_EQ(0, memcmp(want, Slot() + 24, sizeof want));
}

// Sets the last byte of an ME status element to `value`, as the
// switcher's status leaves it.
void Status(int me, uint8_t code, int sub, int element, uint8_t value) {
  size_t size = 0;
  uint8_t* e = const_cast<uint8_t*>(tlyImg_Rov3Element(uint8_t(me), code, sub, element, &size));
  ASSERT_NE(nullptr, e);
  ASSERT_GE(size, 1u);
  e[size - 1] = value;
}

// An attachment of a key cut, key auto transition or pattern limit runs
// its macro only while the switcher is in the state it was attached in
// (255: any state).
TEST_F(MacroRecordTest, AttachedKeyAndLimitEventsRunOnlyInTheirState) {
  constexpr int kMe1Trans = 103;
  LgBlockConvDataTbl[kMe1Trans].block = kMe1Trans;
  const LgDevEntry_t dev{kMe1Trans, 5, 0x0010};
  Eng()[kEnableOverride] = 1;
  Sys()[kMultiExec] = 1;
  struct Case {
    const char* what;
    int id;
    std::vector<int> cell;  // the data record (byte 0 the count)
    uint8_t code;           // status item holding the state
    int sub, element;
    uint8_t now;            // the switcher's state
    bool runs;
  };
  const Case cases[] = {
      {"key cut attached with key 3 on, key on", 6, {3, 1, 2, 1}, 0x9E, 4, 2, 1, true},
      {"key cut attached with key 3 on, key off", 6, {3, 1, 2, 1}, 0x9E, 4, 2, 0, false},
      {"key cut attached in any state", 6, {3, 1, 2, 255}, 0x9E, 4, 2, 0, true},
      {"key auto transition attached off, key off", 5, {7, 1, 2, 0, 0, 0, 0, 0}, 0x9E, 4, 2, 0, true},
      {"key auto transition attached off, key on", 5, {7, 1, 2, 0, 0, 0, 0, 0}, 0x9E, 4, 2, 1, false},
      {"pattern limit attached on, limit on", 23, {2, 1, 1}, 0x95, -1, 0, 1, true},
      {"pattern limit attached on, limit off", 23, {2, 1, 1}, 0x95, -1, 0, 0, false},
      {"pattern limit in any state, state 2", 23, {2, 1, 255}, 0x95, -1, 0, 2, false},
      {"pattern limit of an effect with no ME", 23, {2, 200, 255}, 0x95, -1, 0, 1, false},
  };
  for (const Case& c : cases) {
    MacroAttachmentRegAllClear(0);
    uint8_t rec[1][kMacroCellData] = {};
    for (size_t i = 0; i < c.cell.size(); ++i) rec[0][i] = uint8_t(c.cell[i]);
    MacroAttachSetModeSet(6);  // an Only attachment of register 12
    MacroRecord_Run(c.id, &dev, MacroEventSetAttachMode(), 1, rec, 1, false);
    MacroAttachSetModeSet(0);
    Status(1, c.code, c.sub, c.element, c.now);
    S().recalls.clear();
    MacroRecordScope scope;
    MacroRecord_Run(c.id, &dev, MacroEventSetAttachMode(), 1, rec, 1, false);
    EXPECT_EQ(c.runs ? 1u : 0u, S().recalls.size()) << c.what;
  }
  // The status image outlives the test: the key and the limit are off again.
  Status(1, 0x9E, 4, 2, 0);
  Status(1, 0x95, -1, 0, 0);
}

TEST_F(MacroRecordTest, FaderAttachModeFollowsTheLeverSync) {
  MacroAttachSetModeSet(4);
  EXPECT_EQ(0, MacroAttachFaderEnableMode(1)) << "a lever not yet moved is not synchronised";
  // ME1's lever moves: synchronised.
  LgBlockConvData& conv = LgBlockConvDataTbl[103];
  conv.block = 103;
  conv.effMe = 1;
  conv.assignedMe = 1;
  conv.me = 1;
  conv.halfKind = 1;
  conv.line = 1;
  LG_EV_MESSAGE ev{103, 2, 0, {}};
  const uint16_t pos = 0x0100;
  memcpy(ev.value, &pos, 2);
  const LgDevEntry_t entry{103, 2, 0};
  zvkcom_pnl_sfader_send(&ev, &entry, &conv);
  EXPECT_EQ(4, MacroAttachFaderEnableMode(1));
  MacroAttachSetModeSet(6);
  EXPECT_EQ(1, MacroAttachFaderEnableMode(1)) << "both keys: Only";
  PnlmainV_SetFaderAttachSyncStatus(1, 3);
  EXPECT_EQ(0, MacroAttachFaderEnableMode(1)) << "sync status 3";
  EXPECT_EQ(0, MacroAttachFaderEnableMode(12));
}

TEST_F(MacroRecordTest, TraceLinesWhileTheMacroEchoIsOn) {
  DbgEchoFlag = DbgEchoFlag | (1u << ECHO_MCRO);
  Press();
  DbgEchoFlag = DbgEchoFlag & ~(1u << ECHO_MCRO);
  EXPECT_EQ(1, LogCount("#DBG#\033[49m MacroAttach_RegisterFinish "));
  EXPECT_EQ(2, LogCount("#DBG#")) << "the builder's line and the finish's";
  Press();
  EXPECT_EQ(2, LogCount("#DBG#")) << "echo off: no line";
}

// The current event (the read slot) put from the timeline: a stored event
// of kind 41 with one data cell.
std::vector<uint8_t> TimelineEvent() {
  std::vector<uint8_t> b(size_t(kMacroBufCells) * kMacroCellBytes, 0);
  b[0] = kMacroCellStoredHead;
  MacroCell_Put16(&b[2], 41);
  MacroCell_Put16(&b[4], 1);
  uint8_t* data = &b[kMacroCellBytes];
  data[0] = kMacroCellDataKind;
  MacroCell_Put16(data + 2, kMacroLinkNone);
  data[4] = 1;
  data[5] = 0x77;
  return b;
}
// (kind, data cells) of the event at the head of a slot.
std::pair<int, int> EventIn(const uint8_t* slot) {
  int id = 0, first = 0;
  if (!MacroCell_HeadFields(slot, &id, &first)) return {-1, 0};
  return {id, MacroGetCellCount(slot, kMacroBufCells, nullptr)};
}

// A recorded event's auto insert goes to the timeline while the recording
// still holds its lock, and the timeline's keyframe store may take the
// event from the read slot's published copy before that lock is let go:
// the copy is the new event by then, not the slot's earlier one (an
// insert that took the earlier, empty one left a keyframe whose head was
// no event).
TEST_F(MacroRecordTest, AnAutoInsertFindsTheRecordedEventPublished) {
  MacroCWBInit();
  static std::pair<int, int> taken;
  taken = {0, 0};
  MacroRecord_Links().Macro_InsertAuto = [](const uint8_t*, int) {
    std::vector<uint8_t> copy(size_t(kMacroBufCells) * kMacroCellBytes);
    MacroCWB_TakeReadEvent(copy.data());
    taken = EventIn(copy.data());
  };
  // The ten-key's snapshot recall of ME1 register 12.
  const LG_EV_MESSAGE ev{40, 1, 3, {}};
  const int regions[] = {MacroEventParaToSsRegionId(1)};
  ASSERT_EQ(1, MacroAttachRegEventEntry(9, &ev, regions, 1, 12));
  EXPECT_EQ(9, taken.first);
  EXPECT_EQ(EventIn(MacroCWB_ReadSlot()), taken);
  MacroCWBInit();
}

// The timeline puts the current event without waiting on the recording
// lock.  While a panel thread holds it the event waits and the holder puts
// it once it lets go; a recording into the read slot in that hold stays
// whole and is the current event.
TEST_F(MacroRecordTest, ATimelinePutNeverLandsInsideARecording) {
  const std::vector<uint8_t> put = TimelineEvent();
  auto from_timeline = [&] { std::thread([&] { MacroRecord_PutCurrentEvent(put.data(), kMacroBufCells, 0); }).join(); };
  const uint8_t rec[16] = {1, 0x55};
  const std::pair<int, int> kPut{41, 1}, kRecording{7, 2};
  struct Case {
    const char* what;
    bool hold;
    int slot_flag;  // -1 nothing recorded, 1 the write slot (the read slot), 0 the add slot
    bool put_halfway;
    std::pair<int, int> current;
  } cases[] = {
      {"lock free", false, -1, false, kPut},
      {"a hold without a recording", true, -1, false, kPut},
      {"put halfway through a recording into the read slot", true, 1, true, kRecording},
      {"put before a recording into the read slot in the same hold", true, 1, false, kRecording},
      {"put halfway through a recording into the add slot", true, 0, true, kPut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MacroCWBInit();
    {
      std::optional<MacroRecordScope> scope;
      if (c.hold) scope.emplace();
      if (!c.put_halfway) from_timeline();
      if (c.slot_flag >= 0) {
        MacroAttach_RegisterBegin(7, nullptr, 0, c.slot_flag);
        MacroEventCellDataInput(rec);
        if (c.put_halfway) from_timeline();
        MacroEventCellDataInput(rec);
        ASSERT_NE(nullptr, MacroAttach_RegisterFinish());
      }
      if (c.hold) {
        EXPECT_EQ(c.slot_flag == 1 ? kRecording : std::make_pair(-1, 0), EventIn(MacroCWB_ReadSlot()))
            << "nothing put while the lock is held";
      }
    }
    EXPECT_EQ(c.current, EventIn(MacroCWB_ReadSlot()));
    if (c.slot_flag == 0) {
      EXPECT_EQ(kRecording, EventIn(MacroCWB_Slot(kMacroCWBAddSlot)));
    }
  }
  MacroCWBInit();
}

// Panel Main records into the idle ring's write slot (the read slot) while
// the timeline keeps putting the current event: every recording is whole
// when it ends, and every put made lands once the recordings are over.
TEST_F(MacroRecordTest, RecordingsAndTimelinePutsSideBySide) {
  const std::vector<uint8_t> put = TimelineEvent();
  const uint8_t rec[16] = {1, 0x55};
  MacroCWBInit();
  std::atomic<bool> done{false};
  std::atomic<int> puts{0};
  std::thread timeline([&] {
    while (!done.load()) {
      MacroRecord_PutCurrentEvent(put.data(), kMacroBufCells, 0);
      puts.fetch_add(1);
    }
  });
  while (puts.load() == 0) std::this_thread::yield();
  int torn = 0;
  for (int i = 0; i < 2000; ++i) {
    MacroRecordScope scope;
    MacroAttach_RegisterBegin(7, nullptr, 0, 1);
    MacroEventCellDataInput(rec);
    MacroEventCellDataInput(rec);
    const uint8_t* ev = MacroAttach_RegisterFinish();
    if (ev != MacroCWB_ReadSlot() || EventIn(ev) != std::make_pair(7, 2)) ++torn;
  }
  const int before = puts.load();
  while (puts.load() < before + 2) std::this_thread::yield();
  done = true;
  timeline.join();
  EXPECT_EQ(0, torn);
  EXPECT_EQ(std::make_pair(41, 1), EventIn(MacroCWB_ReadSlot())) << "the last put";
  MacroCWBInit();
}

// Panel Main V records into the write slot while Panel Main steps the
// write index on (copying the write slot) and Bkgd moves the read index:
// the step takes the recording lock, so it copies whole events only (run
// under ThreadSanitizer too).
TEST_F(MacroRecordTest, WriteIndexStepsWhileAnotherThreadRecords) {
  const uint8_t rec[16] = {1, 0x55};
  MacroCWBInit();
  std::atomic<bool> done{false};
  std::atomic<int> recorded{0};
  std::thread vmain([&] {
    while (!done.load()) {
      MacroRecordScope scope;
      MacroAttach_RegisterBegin(7, nullptr, 0, 1);
      MacroEventCellDataInput(rec);
      MacroEventCellDataInput(rec);
      MacroAttach_RegisterFinish();
      recorded.fetch_add(1);
    }
  });
  int steps = 0;
  for (int i = 0; i < 2000 || recorded.load() < 200; ++i) {
    if (MacroCWBSetWritePointer() == 0) ++steps;
    MacroCWBRecordInsertRequest();
    MacroCWBCheckInsertRequestAndProcess();
  }
  done = true;
  vmain.join();
  EXPECT_GT(steps, 0);
  MacroCWBInit();
}

// The menu's pass counts the read slot's cells while Panel Main records
// into it: it never waits for a recording (which holds the lock across the
// run of its event), and every count it gives is one of a whole event
// (run under ThreadSanitizer too).
TEST_F(MacroRecordTest, TheMenusCellCountNeverWaitsAndSeesWholeEvents) {
  const uint8_t rec[16] = {1, 0x55};
  // The menu's free cells read the count through its slot.
  int (*const count)(int, int) = PnlCmd_Links().MacroGetCellCount;
  ASSERT_NE(nullptr, count);
  MacroCWBInit();
  const int slot = MacroCWBGetReadPointer();
  const int empty = count(slot, 0);
  {
    MacroRecordScope scope;
    MacroAttach_RegisterBegin(7, nullptr, 0, 1);
    MacroEventCellDataInput(rec);
    MacroEventCellDataInput(rec);
    ASSERT_NE(nullptr, MacroAttach_RegisterFinish());
    int held = -1;
    std::thread([&] { held = count(slot, 0); }).join();
    EXPECT_EQ(empty, held) << "while a recording holds the lock: the count last read, at once";
  }
  const int two = count(slot, 0);
  EXPECT_GT(two, empty) << "the recording's cells once it let go";

  std::atomic<bool> done{false};
  std::atomic<int> recorded{0};
  std::thread main_thread([&] {
    while (!done.load()) {
      MacroRecordScope scope;
      MacroAttach_RegisterBegin(7, nullptr, 0, 1);
      MacroEventCellDataInput(rec);
      MacroEventCellDataInput(rec);
      MacroAttach_RegisterFinish();
      recorded.fetch_add(1);
    }
  });
  int odd = 0;
  for (int i = 0; i < 2000 || recorded.load() < 200; ++i) {
    const int n = count(slot, 0);
    if (n != empty && n != two) ++odd;
  }
  done = true;
  main_thread.join();
  EXPECT_EQ(0, odd) << "a count of half a recording";
  MacroCWBInit();
}

// The tallies on "Panel Status" ask whether the current event is a pause
// (and its time) while Panel Main records into the write slot: they never
// wait for a recording and read the slot only under the recording lock,
// so each answer is one of a whole event (run under ThreadSanitizer too).
TEST_F(MacroRecordTest, TheTalliesPauseLookNeverReadsTheSlotUnderARecording) {
  const uint8_t rec[16] = {1, 0x55};
  MacroCWBInit();
  std::atomic<bool> done{false};
  std::atomic<int> recorded{0};
  std::thread main_thread([&] {
    for (int i = 0; !done.load(); ++i) {
      MacroRecordScope scope;
      MacroAttach_RegisterBegin(i % 2 ? 7 : 3, nullptr, 0, 1);
      MacroEventCellDataInput(rec);
      MacroAttach_RegisterFinish();
      recorded.fetch_add(1);
    }
  });
  int looks = 0, bad = 0;
  while (looks < 2000 || recorded.load() < 200) {
    const int pause = MacroCurrentEventSts_PAUSE();
    uint8_t t[2];
    Macro_GetPauseTime(t);
    bad += pause != 0 && pause != 1;
    ++looks;
  }
  done = true;
  main_thread.join();
  EXPECT_EQ(0, bad);
  MacroCWBInit();
}

}  // namespace
