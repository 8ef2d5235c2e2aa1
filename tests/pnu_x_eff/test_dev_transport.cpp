// Device transport: the transport keys record their macro cells and post
// the timeline commands with the device triple; the execute functions
// select on a panel without its own trackball; play modes and the DEV
// selection model.
#include <atomic>
#include <thread>

#include "dev_fixture.h"

// STOP on devices 1 and 3 and clip channels 5 and 6 (one pair in pair
// mode): the cells name the pair once, the command addresses it by its
// even channel and its pair bit.
TEST_F(DevFixture, StopRecordsPairReducedCellsAndPostsTheDeviceTriple) {
  PairMode(2, true);
  Select(1u << 0, 1u << 2, (1u << (12 + 4)) | (1u << (12 + 5)));
  DevCtrl_TB_STOP(122);
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(16, g_events[0].id);
  EXPECT_EQ(122, g_events[0].origin);
  EXPECT_EQ((std::vector<int>{1, 3, 17}), CellDevices(g_events[0]));
  for (const Bytes& c : g_events[0].cells) EXPECT_EQ(1, c[0]);
  EXPECT_EQ((std::vector<std::string>{"link-off", "stop dev=005 fm=00010 pair=004"}), Calls());
  EXPECT_EQ(uint64_t(DEV_ST_STOP), devSelectDevStatus());
}

// Recording reduction of the clip channels: an odd channel of a pair in
// pair mode becomes its even partner, the odd partner of an even one is
// dropped; a pair out of pair mode is left alone.
TEST_F(DevFixture, PairReductionTable) {
  PairMode(0, true);
  PairMode(1, false);
  PairMode(3, true);
  struct Case {
    uint32_t in, out;
  } cases[] = {
      {1u << 12, 1u << 12},                      // ch 0 alone
      {1u << 13, 1u << 12},                      // ch 1 -> ch 0
      {(1u << 12) | (1u << 13), 1u << 12},       // both -> ch 0
      {(1u << 14) | (1u << 15), (1u << 14) | (1u << 15)},  // pair 1 not in pair mode
      {(1u << 19) | 0x5u, (1u << 18) | 0x5u},    // ch 7 -> ch 6, devices kept
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, DevMap_ReducePairs(c.in)) << std::hex << c.in;
}

// CUE: a device with a start timecode carries it hours first; the other
// device and the clip channels carry 0xFF x 4; one cue-up covers both.
TEST_F(DevFixture, CueCellsCarryTheStartTimecodeOrNone) {
  g_start_tc_dev = 0;
  Select(1u << 0, 1u << 1, 1u << 12);
  DevCtrl_TB_CUE(121);
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(15, g_events[0].id);
  ASSERT_EQ(3u, g_events[0].cells.size());
  const Bytes with{5, 1, 0x01, 0x02, 0x03, 0x04}, without{5, 2, 0xFF, 0xFF, 0xFF, 0xFF},
      clip{5, 13, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(with, Bytes(g_events[0].cells[0].begin(), g_events[0].cells[0].begin() + 6));
  EXPECT_EQ(without, Bytes(g_events[0].cells[1].begin(), g_events[0].cells[1].begin() + 6));
  EXPECT_EQ(clip, Bytes(g_events[0].cells[2].begin(), g_events[0].cells[2].begin() + 6));
  EXPECT_EQ((std::vector<std::string>{"link-off", "link-off", "cueup-rew dev=003 fm=00001 pair=000"}), Calls());
  EXPECT_EQ(uint64_t(DEV_ST_CUE), devSelectDevStatus());
  // Nothing selected: no event, no status change.
  g_events.clear();
  Select(0, 0, 0);
  PnlBuf_Dev().dev_status = DEV_ST_STOP;
  DevCtrl_TB_CUE(121);
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(uint64_t(DEV_ST_STOP), devSelectDevStatus());
}

// START TC without a clip current time: the clip bitmap is dropped but
// the devices stay; the status keeps its low byte and takes 0x100 in
// place of 0x200.  The key beeps and records event 8.
TEST_F(DevFixture, StartTcWithoutClipTimeMarksTheDevicesOnly) {
  Select(1u << 3, 0, 1u << 12);
  PnlBuf_Dev().dev_status = DEV_ST_PLAY | kDevStatusStopTc;
  DevCtrl_TB_START_TC(121);
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(8, g_events[0].id);
  EXPECT_EQ((std::vector<std::string>{"link-off", "mark-in dev=008 fm=00000 pair=000"}), Calls());
  EXPECT_EQ(uint64_t(DEV_ST_PLAY | kDevStatusStartTc), devSelectDevStatus());
  // STOP TC: 0x200 in place of 0x100, mark-out with the same rule.
  g_calls.clear();
  DevCtrl_TB_STOP_TC();
  EXPECT_EQ((std::vector<std::string>{"link-off", "mark-out dev=008 fm=00000 pair=000"}), Calls());
  EXPECT_EQ(uint64_t(DEV_ST_PLAY | kDevStatusStopTc), devSelectDevStatus());
}

// ALL STOP: clip channels 1 to 4 only (not all 20); JOG twice: still and
// control mode on the first press, the mode alone on the second.
TEST_F(DevFixture, AllStopAndJogShuttle) {
  PairMode(1, true);
  DevCtrl_TB_ALL_STOP();
  EXPECT_EQ((std::vector<std::string>{"all-stop fm=00007 pair=002", "link-off"}), Calls());
  EXPECT_EQ(uint64_t(DEV_ST_ALL_STOP), devSelectDevStatus());
  Select(1u << 1, 0, 0);
  g_calls.clear();
  DevCtrl_TB_JOG();
  DevCtrl_TB_JOG();
  EXPECT_EQ((std::vector<std::string>{"kf-link-clear sign=2", "still dev=002 fm=00000 pair=000", "link-off",
                                      "ctrl-mode 11", "kf-link-clear sign=2", "link-off", "ctrl-mode 11"}),
            Calls());
  g_calls.clear();
  DevCtrl_TB_SHTL();
  EXPECT_EQ((std::vector<std::string>{"kf-link-clear sign=2", "still dev=002 fm=00000 pair=000", "link-off",
                                      "ctrl-mode 12"}),
            Calls());
  EXPECT_EQ(uint64_t(DEV_ST_SHTL), devSelectDevStatus());
}

// An attached macro (no event back) suppresses the execution; the status
// and link change done before recording stay.
TEST_F(DevFixture, AnAttachedMacroTakesTheKeysPlace) {
  g_attached = true;
  Select(1u << 0, 0, 0);
  DevCtrl_TB_REW(121);
  EXPECT_EQ(1u, g_events.size());
  EXPECT_EQ((std::vector<std::string>{"link-off"}), Calls());
  EXPECT_EQ(uint64_t(DEV_ST_REW), devSelectDevStatus());
}

// PLAY: cells with each device's play mode; the command carries the
// recue and loop maps; a pending device-utility record register turns the
// key into RECORD (devices only in the cells).
TEST_F(DevFixture, PlayCarriesPlayModesAndRecordWhenARegisterIsPending) {
  Pnlmain_SetRecueDevMap(0x1);
  Pnlmain_SetLoopDevMap(0x4);
  ASSERT_EQ(1, pnlMain_setPlaymode(0, 1));
  ASSERT_EQ(1, pnlMain_setPlaymode(2, 2));
  Select(1u << 0, 1u << 2, 1u << 13);
  DevCtrl_TB_PLAY(121);
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(14, g_events[0].id);
  const Bytes first{6, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF}, third{6, 3, 2, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(first, Bytes(g_events[0].cells[0].begin(), g_events[0].cells[0].begin() + 7));
  EXPECT_EQ(third, Bytes(g_events[0].cells[1].begin(), g_events[0].cells[1].begin() + 7));
  EXPECT_EQ(14, g_events[0].cells[2][1]);
  EXPECT_EQ("play dev=005 fm=00002 pair=000 recue=001 loop=004", g_calls.back());
  EXPECT_EQ(uint64_t(DEV_ST_PLAY), devSelectDevStatus());

  g_events.clear();
  g_calls.clear();
  Eff_Links().Sb_GetDevUtilRecNoTop = [] { return 3; };
  DevCtrl_TB_PLAY(121);
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(42, g_events[0].id);
  EXPECT_EQ((std::vector<int>{1, 3}), CellDevices(g_events[0]));
  // Channel 1 is the second record source channel (output 0 carries 0/1).
  EXPECT_EQ("rec dev=005 fm=00002 pair=000 src=1 0", g_calls.back());
  EXPECT_EQ(uint64_t(DEV_ST_REC), devSelectDevStatus());
}

// The play modes and the device maps are written by the menu's command
// and the setup decoder while "Panel Status" and "Tally" read them: each
// element is read whole as it stands (run under ThreadSanitizer too).
TEST_F(DevFixture, PlayModesWrittenWhileOtherThreadsReadThem) {
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const int m = pnlMain_getPlaymode(1);
      uint32_t recue = 0, loop = 0;
      pnlMain_getRecueLoopSelMap(&recue, &loop);
      EXPECT_TRUE((m >= 0 && m <= 2) || (m >= -128 && m <= -126)) << m;
      (void)Pnlmain_GetBounceDevMap();
      reads.fetch_add(1);
    }
  });
  for (int i = 0; i < 400 || reads.load() < 50; ++i) {
    Pnlmain_SetLoopDevMap(i & 1 ? 0x2 : 0);
    Pnlmain_SetRecueDevMap(i & 2 ? 0x2 : 0);
    Pnlmain_SetBounceDevMap(static_cast<uint8_t>(i));
    pnlMain_setPlaymode(1, i % 3);
  }
  stop = true;
  reader.join();
}

// Play modes: a mode the device cannot take stores 0; the getter marks
// recue/loop-capable devices; a failed attribute write of a changed mode
// tells the menu; index checks log.
TEST_F(DevFixture, PlayModes) {
  Pnlmain_SetLoopDevMap(0x2);
  EXPECT_EQ(1, pnlMain_setPlaymode(0, 2));
  EXPECT_EQ(0, Pnlmain_GetPlay_mode(0));
  EXPECT_EQ(1, pnlMain_setPlaymode(1, 2));
  EXPECT_EQ(-126, pnlMain_getPlaymode(1));
  EXPECT_EQ(0, pnlMain_getPlaymode(0));
  EXPECT_EQ(-1, pnlMain_getPlaymode(13));
  EXPECT_EQ(0, pnlMain_setPlaymode(12, 0));
  EXPECT_EQ(0, pnlMain_setPlaymode(1, 4));
  EXPECT_EQ(2, Pnlmain_GetPlay_mode(1));
  EXPECT_EQ(-1, Pnlmain_GetPlay_mode(32));
  Pnlmain_SetPlay_mode(40, 1);
  EXPECT_EQ(1, LogCount("Pnlmain_GetPlay_mode : dev_no=32 Over"));
  EXPECT_EQ(1, LogCount("Pnlmain_SetPlay_mode : dev_no=40 Over"));

  // The menu notice asks the play mode of the device it names.
  static std::vector<int> notices;
  notices.clear();
  PnlCmd_Links().pnlMain_getPlaymode = [](int d) {
    notices.push_back(d);
    return 0;
  };
  g_mode_write = 0;
  pnlMain_setPlaymode(3, 0);  // unchanged: no notice
  Pnlmain_SetBounceDevMap(0x8);
  pnlMain_setPlaymode(3, 3);  // changed and not written: notice
  g_mode_write = 1;
  pnlMain_setPlaymode(3, 0);  // written: no notice
  PnlCmd_Links().pnlMain_getPlaymode = nullptr;
  EXPECT_EQ((std::vector<int>{3}), notices);
}

// The loop and recue maps come from the serial port records of the ports
// the devices use: unit 0 for ports 0..39, unit 1 for 40..79.
TEST_F(DevFixture, LoopRecueMapsFromTheSerialPorts) {
  Eff_Links().devNo_Setup_PortNo = [](int d) { return d == 0 ? 5 : d == 1 ? 45 : d == 2 ? 80 : -1; };
  Eff_Links().TLMC_GetSioDevInf = [](int unit, int port, uint8_t* loop, uint8_t* recue) {
    *loop = unit == 0 && port == 5;
    *recue = unit == 1 && port == 5;
    return 1;
  };
  Pnlmain_SetLoopDevMap(0xFFF);
  pnlMain_LoopRecue_dtset();
  EXPECT_EQ(0x1, Pnlmain_GetLoopDevMap());
  EXPECT_EQ(0x2, Pnlmain_GetRecueDevMap());
}

// A replay (origin 173) selects the played devices, the first as the
// reference, on a panel without its own trackball; with one it keeps the
// selection.  With the DEV buttons assigned out of order, the selection
// is still the played devices.
TEST_F(DevFixture, ReplaySelectsThePlayedDevicesUnlessThePanelHasATrackball) {
  const uint8_t modes[32] = {};
  PnlBuf_Dev().blockNum = 121;
  Select(1u << 5, 0, 0);
  MacroEventExec_VtrPlay(0x5, modes, kDevOriginMacro);
  EXPECT_EQ(1u << 5, devSelectDevRefRgn());
  EXPECT_EQ(1u << 5, devSelectDevSelRgn());

  PnlBuf_Dev().blockNum = 0;
  MacroEventExec_VtrPlay(0x5, modes, kDevOriginMacro);
  EXPECT_EQ(1u, devSelectDevRefRgn());
  EXPECT_EQ(4u, PnlBuf_Dev().dev_select);

  // Entries swapped so that button numbers differ from devices: device 3
  // sits on physical button 5 (entry 7), device 8 on button 2.  The
  // reference is already device 1; the others are device 3 only, not
  // the device of button 2.
  Assign(2, 10 + 7);
  Assign(7, 10 + 2);
  Select(1u, 0, 0);
  MacroEventExec_VtrStop(0x5, kDevOriginMacro);
  EXPECT_EQ(1u, devSelectDevRefRgn());
  EXPECT_EQ(4u, PnlBuf_Dev().dev_select);
  EXPECT_EQ(0u, PnlBuf_Dev().fm_select);
  // A device without a DEV button is left out of the selection.
  Assign(7, 0xFFFFFFFF);
  MacroEventExec_VtrStop(0x4, kDevOriginMacro);
  EXPECT_EQ(0u, devSelectDevSelRgn());
}

// The button lookups follow the fixed entry permutation.
TEST_F(DevFixture, ButtonLookupsFollowTheEntryOrder) {
  for (int i = 0; i < 22; ++i) {
    EXPECT_EQ(kPhs[i], devAct_getPhsBtnId(i)) << i;
    EXPECT_EQ(i, devAct_Stup_getfuncid(kPhs[i])) << i;
  }
  Assign(4, 9);
  EXPECT_EQ(255, devAct_Stup_getfuncid(12));
  EXPECT_EQ(255, devAct_getPhsBtnId(4));
  EXPECT_EQ(255, devAct_Stup_getfuncid(22));
}

// Clip reference and selection after a pair setting: both channels of a
// pair in pair mode follow the reference channel.
TEST_F(DevFixture, ClipRegionReassignKeepsPairsTogether) {
  PairMode(3, true);
  Select(1u << (12 + 6), 1u << 1, 1u << (12 + 9));
  PnlBuf_TbFmClipRegionReAssign();
  EXPECT_EQ((1u << 18) | (1u << 19), devSelectDevRefRgn());
  EXPECT_EQ(uint64_t(1) << 21, PnlBuf_Dev().fm_select);
  EXPECT_EQ(2u, PnlBuf_Dev().dev_select);
}

// FM LOOP toggles: on when no channel of the first map loops; one command
// per pair in pair mode for its even channel.
TEST_F(DevFixture, FmLoopTogglesPerChannelAndPair) {
  PairMode(0, true);
  MacroEvent_TLMC_Send_FmLoop(121, 0x3, 0x7);
  ASSERT_EQ(1u, g_events.size());
  EXPECT_EQ(40, g_events[0].id);
  EXPECT_EQ((std::vector<int>{13, 15}), CellDevices(g_events[0]));
  EXPECT_EQ(1, g_events[0].cells[0][2]);
  EXPECT_EQ((std::vector<std::string>{"link-off", "clip-loop 0 pair=1 on=1", "clip-loop 2 pair=0 on=1"}), Calls());
}

// DME channel reference and selection by lamp colour: green reference,
// amber selected.
TEST_F(DevFixture, DmeReferenceAndSelectionByColour) {
  EXPECT_EQ(8, dev_3D_DME_RefGet());
  PnlBufDev& d = PnlBuf_Dev();
  d.dmeRegion[2] = 2, d.dmeRegionCol[2] = 4;
  d.dmeRegion[4] = 2, d.dmeRegionCol[4] = 2;
  EXPECT_EQ(2, dev_3D_DME_RefGet());
  EXPECT_EQ(0x10, dev_3D_DME_SelGet());
}

// A protected ME leaves the switcher and resizer regions; the reference
// moves to the next ME in the fixed order.
TEST_F(DevFixture, RegionMeClearMovesTheReference) {
  PnlBufDev& d = PnlBuf_Dev();
  d.SwerRegion[0] = 2, d.SwerRegion[3] = 1, d.SwerRegion[4] = 1;
  d.ResizerME[0] = 2, d.rsz.ResizerMEcol[0] = 4;
  d.ResizerME[5] = 2, d.rsz.ResizerMEcol[5] = 2;
  d.ResizerME[4] = 2, d.rsz.ResizerMEcol[4] = 2;
  devAct_Tb_REGION_ME_Clear(0);
  EXPECT_EQ(0, d.SwerRegion[0]);
  EXPECT_EQ(2, d.SwerRegion[3]);
  EXPECT_EQ(1, d.SwerRegion[4]);
  EXPECT_EQ(1, d.rsz.ResizerMEcol[0]);
  EXPECT_EQ(4, d.rsz.ResizerMEcol[4]);
  EXPECT_EQ(2, d.rsz.ResizerMEcol[5]);
  devAct_Tb_REGION_ME_Clear(9);  // outside: nothing
}
