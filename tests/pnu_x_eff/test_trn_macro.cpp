// Transition macro events: the event id of each transition button, the
// records built from transition commands (rate, crosspoints, both-halves
// cells), and the transport events of the transition module.
#include "dev_fixture.h"
#include "pnu_x_eff/trn_macro.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_trans.h"
#include "setup/setup_initsts.h"
#include "testutil.h"

namespace {
constexpr size_t kAtCutSwap = 9698;
constexpr size_t kWithRate = 61 - initsts::kGlobal, kWithXpt = 62 - initsts::kGlobal;

LG_EV_MESSAGE Ev(int block, int type, int number) {
  LG_EV_MESSAGE e{};
  e.block = uint8_t(block);
  e.type = uint8_t(type);
  e.number = uint16_t(number);
  return e;
}
// A wire command: 16-bit count, effect address, command, parameters.
Bytes Cmd(std::initializer_list<uint8_t> body) {
  // One sized copy (GCC 12 at -O2 warns a false bound on an insert after
  // the head's list).
  return testutil::Cat({uint8_t(body.size()), 0}, body);
}
}  // namespace

class TrnMacroFixture : public DevFixture {
 protected:
  void SetUp() override {
    DevFixture::SetUp();
    Eng()[kAtCutSwap] = 0;
    InitStatus_Global()[kWithRate] = 1;
    InitStatus_Global()[kWithXpt] = 1;
  }
};

// Event ids by (block, device, converted key, swap setting).
TEST_F(TrnMacroFixture, EventIdOfEachTransitionButton) {
  struct Case {
    int block, type, number, kind, code, swap, id;
  } cases[] = {
      {100, 5, 0, 0, 42, 0, 3},     {100, 5, 0, 0, 42, 1, 4},  {144, 5, 0, 0, 42, 1, 3},  {100, 5, 0, 0, 43, 0, 4},
      {100, 5, 0, 0, 43, 1, 3},     {103, 5, 0, 0, 0, 0, 24},  {125, 5, 0, 0, 50, 0, 24}, {100, 5, 0, 0, 11, 0, 26},
      {100, 5, 0, 0, 25, 0, 26},    {100, 5, 0, 0, 36, 0, 23}, {100, 5, 0, 0, 10, 0, 0},  {100, 5, 0, 1, 0x0B, 0, 5},
      {160, 5, 0, 1, 0x23, 0, 6},   {101, 5, 0, 1, 0x0B, 0, 0},  // not a transition block
      {168, 5, 0x41, -1, 0, 0, 5},  {168, 5, 0x40, -1, 0, 0, 6}, {171, 5, 0x61, -1, 0, 0, 5},
      {168, 5, 0x146, -1, 0, 0, 25}, {168, 5, 0x147, -1, 0, 0, 0}, {34, 5, 0x125, -1, 0, 0, 29},
      {34, 2, 0x125, -1, 0, 0, 0},  {34, 5, 0x130, -1, 0, 0, 0}, {10, 5, 0x125, 0, 42, 0, 0},
  };
  for (const Case& c : cases) {
    Eng()[kAtCutSwap] = uint8_t(c.swap);
    const LG_EV_MESSAGE e = Ev(c.block, c.type, c.number);
    const LgEvConvKey_t key{uint16_t(c.kind), uint16_t(c.code), 0};
    MacroGenRecord rec{};
    EXPECT_EQ(c.id, pnu_x_mac_sp_cmd_trn_Event(&e, &rec, c.kind < 0 ? nullptr : &key))
        << c.block << " " << std::hex << c.number << " code " << c.code << " swap " << c.swap;
    EXPECT_EQ(c.id, rec.id);
    EXPECT_EQ(0, memcmp(&rec.device, &e, 4));
  }
}

// The rate 01 23 is 123 frames, in the cell (little-endian) and in the
// byte view; with the rate flag off the cell holds 255 x 4.
TEST_F(TrnMacroFixture, AutoTransitionRateAndCrosspoints) {
  Eff_Links().mac_MeAutoTrans_Get_XptPairNo = [](int id, int* a, int* b) {
    *a = 0x100 + id, *b = 0x200 + id;
    return true;
  };
  const LG_EV_MESSAGE e = Ev(100, 5, 0);
  const LgEvConvKey_t key{0, 42, 0};
  const Bytes cmd = Cmd({1, 150, 0, 1, 0, 0x01, 0x23});
  MacroGenRecord rec{};
  pnu_x_mac_sp_cmd_trn(&e, &rec, 0, cmd.data(), &key);
  EXPECT_EQ(3, rec.id);
  EXPECT_EQ(1, rec.count);
  const Bytes cell{9, 1, 123, 0, 0, 0, 0x01, 0x01, 0x02, 0x01};
  EXPECT_EQ(cell, Bytes(rec.data[0], rec.data[0] + 10));
  EXPECT_EQ(123u, Pnlmain_Getlong2byte());

  InitStatus_Global()[kWithRate] = 0;
  InitStatus_Global()[kWithXpt] = 0;
  pnu_x_mac_sp_cmd_trn(&e, &rec, 0, cmd.data(), &key);
  const Bytes bare{9, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(bare, Bytes(rec.data[0], rec.data[0] + 10));

  // An effect address without a macro effect id leaves the record empty.
  const Bytes none = Cmd({200, 150, 0, 1, 0, 0x01, 0x23});
  pnu_x_mac_sp_cmd_trn(&e, &rec, 0, none.data(), &key);
  EXPECT_EQ(0, rec.id);
  EXPECT_EQ(0, rec.data[0][0]);
}

// Both-halves id of ME 2 (114): equal halves give one cell; different
// halves two cells with the main (2) and sub (6) macro effect ids.
TEST_F(TrnMacroFixture, BothHalvesGiveOneOrTwoCells) {
  const LG_EV_MESSAGE e = Ev(106, 5, 0);
  const LgEvConvKey_t key{0, 42, 0};
  const Bytes cmd = Cmd({114, 150, 0, 3, 0, 0x00, 0x30});
  Eff_Links().mac_MeAutoTrans_Get_XptPairNo = [](int, int* a, int* b) {
    *a = 7, *b = 9;
    return true;
  };
  MacroGenRecord rec{};
  pnu_x_mac_sp_cmd_trn(&e, &rec, 0, cmd.data(), &key);
  EXPECT_EQ(1, rec.count);
  EXPECT_EQ(114, rec.data[0][1]);
  EXPECT_EQ((Bytes{0, 7, 0, 9}), Bytes(rec.data[0] + 6, rec.data[0] + 10));

  Eff_Links().mac_MeAutoTrans_Get_XptPairNo = [](int id, int* a, int* b) {
    *a = id, *b = id + 0x300;
    return true;
  };
  pnu_x_mac_sp_cmd_trn(&e, &rec, 0, cmd.data(), &key);
  ASSERT_EQ(2, rec.count);
  const Bytes main{9, 2, 30, 0, 0, 0, 0x00, 0x02, 0x03, 0x02}, sub{9, 6, 30, 0, 0, 0, 0x00, 0x06, 0x03, 0x06};
  EXPECT_EQ(main, Bytes(rec.data[0], rec.data[0] + 10));
  EXPECT_EQ(sub, Bytes(rec.data[1], rec.data[1] + 10));
}

// Key transitions: key auto carries key, rate and value; key cut key and
// value.  The attach mode turns 1 under action-only.
TEST_F(TrnMacroFixture, KeyTransitionCellsAndActionOnly) {
  Xpt_Links().MacroAttachSetModeGet = [] { return 4; };
  const LG_EV_MESSAGE e = Ev(168, 5, 0x31);
  const Bytes cmd = Cmd({3, 150, 0, 1, 32 + 5, 0x01, 0x23});
  MacroGenRecord rec{};
  pnu_x_mac_sp_cmd_trn(&e, &rec, 9, cmd.data(), nullptr);
  EXPECT_EQ(5, rec.id);
  EXPECT_EQ(4, rec.attach_mode);
  EXPECT_EQ((Bytes{7, 3, 5, 123, 0, 0, 0, 9}), Bytes(rec.data[0], rec.data[0] + 8));
  Eff_Links().MacroActionStsOnly = [] { return 1; };
  const LG_EV_MESSAGE cut = Ev(168, 5, 0x30);
  pnu_x_mac_sp_cmd_trn(&cut, &rec, 9, cmd.data(), nullptr);
  EXPECT_EQ(6, rec.id);
  EXPECT_EQ(1, rec.attach_mode);
  EXPECT_EQ((Bytes{3, 3, 5, 9, 0}), Bytes(rec.data[0], rec.data[0] + 5));
}

// Transport of the transition module: devices first, then the folded
// clip channels, each cell with the block's ME and assign; Cue splits the
// devices with and without a start timecode.
TEST_F(TrnMacroFixture, TransportButtonsRecordAndExecute) {
  PairMode(2, true);
  Select(1u << 0, 1u << 2, (1u << (12 + 4)) | (1u << (12 + 5)));
  LgBlockConvData conv{};
  conv.me = 3;
  conv.mainSub = 2;
  const uint8_t word[4] = {109, 5, 0x20, 0};
  PnlBuf_Dev().blockNum = 121;
  Pnlmain_SetRecueDevMap(0x4);
  Pnlmain_SetPlay_mode(2, 1);
  MacroEvent_pnu_x_TLMC_SendPlay(&conv, word);
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(14, g_events[0].id);
  EXPECT_EQ(109, g_events[0].origin);
  EXPECT_EQ((std::vector<int>{1, 3, 17}), CellDevices(g_events[0]));
  EXPECT_EQ((Bytes{6, 3, 1, 0xFF, 0xFF, 0xFF, 0xFF, 3, 2}), Bytes(g_events[0].cells[1].begin(), g_events[0].cells[1].begin() + 9));
  EXPECT_EQ("play dev=005 fm=00010 pair=004 recue=004 loop=000", g_calls.back());

  g_events.clear();
  g_calls.clear();
  g_start_tc_dev = 2;
  MacroEvent_pnu_x_TLMC_SendCueUp(&conv, word);
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(15, g_events[0].id);
  EXPECT_EQ((Bytes{5, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 3, 2}), Bytes(g_events[0].cells[0].begin(), g_events[0].cells[0].begin() + 9));
  EXPECT_EQ((Bytes{5, 3, 0x01, 0x02, 0x03, 0x04, 0, 3, 2}), Bytes(g_events[0].cells[1].begin(), g_events[0].cells[1].begin() + 9));
  EXPECT_EQ("cueup-rew dev=005 fm=00010 pair=004", g_calls.back());

  g_events.clear();
  g_attached = true;
  MacroEvent_pnu_x_TLMC_SendStop(&conv, word);
  EXPECT_EQ(1u, g_events.size());
  EXPECT_EQ("cueup-rew dev=005 fm=00010 pair=004", g_calls.back());  // nothing executed

  g_events.clear();
  Select(0, 0, 0);
  MacroEvent_pnu_x_TLMC_SendStop(&conv, word);
  EXPECT_TRUE(g_events.empty());
}

// Byte access to the rate word checks its index.
TEST_F(TrnMacroFixture, RateWordBytes) {
  Pnlmain_Setlong2byte_Long(0);
  Pnlmain_Setlong2byte_Byte(1, 0x12);
  Pnlmain_Setlong2byte_Byte(3, 0x34);
  EXPECT_EQ(0x34001200u, Pnlmain_Getlong2byte());
  Pnlmain_Setlong2byte_Byte(4, 0x55);
  EXPECT_EQ(0x34001200u, Pnlmain_Getlong2byte());
  EXPECT_EQ(1, LogCount("Pnlmain_Setlong2byte_Byte : row=4 Over"));
}

// The ME fader event of fader-attach mode: event 35 from the block's
// fader (device type 2), attach mode 8, the fader value of the ME; an
// effect address without a macro effect id records nothing.
TEST_F(TrnMacroFixture, MeFaderEventRecordsTheFaderValue) {
  MacroExecFaderFlagInitSet();  // no lever record yet: the value is 255 (no percentage)
  MacroAttachMeFader(106, 8, 2, 1);
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(35, g_events[0].id);
  EXPECT_EQ(106, g_events[0].origin);
  EXPECT_EQ(2, g_events[0].type);
  EXPECT_EQ(8, g_events[0].mode);
  ASSERT_EQ(1u, g_events[0].cells.size());
  EXPECT_EQ((Bytes{2, 6, uint8_t(MacroGetFaderMeValue(0, 8, 2, 1))}), Bytes(g_events[0].cells[0].begin(), g_events[0].cells[0].begin() + 3));
  EXPECT_EQ((Bytes{2, 6, 255}), Bytes(g_events[0].cells[0].begin(), g_events[0].cells[0].begin() + 3));
  MacroAttachMeFader(106, 200, 2, 1);
  EXPECT_EQ(1u, g_events.size());
  // ME2's main lever (block 106, effect 2, macro effect 2) brought in
  // step and written at 49152 of 65535: 49152 / 65535 x 100 = 75.001, 75 %.
  LG_EV_MESSAGE lever{106, LG_DEV_FADER, 1, {}};
  const LgDevEntry_t entry{106, LG_DEV_FADER, 1};
  const LgBlockConvData* conv = Lgblock_GetLgblockConvData(106);
  ASSERT_EQ(2, conv->effMe);
  zvkcom_pnl_sfader_send(&lever, &entry, conv);
  ASSERT_EQ(0, PnlmainV_GetHardNonSyncSw(conv->effMe));
  MacroExecFader_PositionWritten(conv->me, conv->halfKind, 0, 49152, 106);
  MacroAttachMeFader(106, 2, 2, 0);
  ASSERT_EQ(2u, g_events.size());
  EXPECT_EQ((Bytes{2, 2, 75}), Bytes(g_events[1].cells[0].begin(), g_events[1].cells[0].begin() + 3));
}
