// Device transport: the transport keys record their macro cells and post
// the timeline commands with the device triple; the execute functions
// select on a panel without its own trackball; play modes and the DEV
// selection model.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/zvkcmd_set.h"
#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_links.h"
#include "slots/pnlcmd_slots.h"
#include "xpt_fixture.h"

namespace {
using Bytes = std::vector<uint8_t>;
std::vector<std::string> g_calls;  // timeline commands and link ends, in order
struct Event {
  int id = 0, origin = 0;
  std::vector<Bytes> cells;
};
std::vector<Event> g_events;
bool g_attached = false;  // an attached macro takes the key's place
int g_start_tc_dev = -1;  // the one device with a start timecode
int g_mode_write = 1;

void call(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void call(const char* fmt, ...) {
  char b[160];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  g_calls.push_back(b);
}
#define TRIPLE(name)                                                                             \
  [](uint16_t d, uint32_t f, uint32_t p) { call(name " dev=%03x fm=%05x pair=%03x", d, f, p); }

constexpr size_t kTbAssign = 38352;  // trackball button assignment: group A, 16-byte entries
constexpr uint8_t kPhs[22] = {0, 1, 2, 3, 12, 13, 4, 5, 6, 7, 14, 15, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21};
}  // namespace

class DevFixture : public XptFixture {
 protected:
  static void SetUpTestSuite() {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
    zvkCmd_initTable(ZvkcTbl);
  }
  static void TearDownTestSuite() {
    zvkCmd_FreeTable(ZvkcTbl);
    zvkCmd_FreeTable(ZvkXcTbl);
  }

  void SetUp() override {
    XptFixture::SetUp();
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
    PnlBufDev_ResetForTest();
    DevPlay_ResetForTest();
    g_calls.clear();
    g_events.clear();
    g_attached = false;
    g_start_tc_dev = -1;
    g_mode_write = 1;
    // Entry i of the DEV buttons selects map bit i (so physical button
    // kPhs[i] is bit i) unless a test assigns otherwise.
    for (int i = 0; i < 22; ++i) Assign(i, 10 + i);
    EffLinks& e = Eff_Links();
    e = EffLinks{};
    e.TLMC_SendStop = TRIPLE("stop");
    e.TLMC_SendRew = TRIPLE("rew");
    e.TLMC_SendFF = TRIPLE("ff");
    e.TLMC_SendStill = TRIPLE("still");
    e.TLMC_SendCueupRew = TRIPLE("cueup-rew");
    e.TLMC_SendMarkInRew = TRIPLE("mark-in");
    e.TLMC_SendMarkOutRew = TRIPLE("mark-out");
    e.TLMC_SendPlay = [](uint16_t d, uint32_t f, uint32_t p, uint16_t r, uint16_t l) {
      call("play dev=%03x fm=%05x pair=%03x recue=%03x loop=%03x", d, f, p, r, l);
    };
    e.TLMC_SendRec = [](uint16_t d, uint32_t f, uint32_t p, uint8_t s, uint16_t z) {
      call("rec dev=%03x fm=%05x pair=%03x src=%d %d", d, f, p, s, z);
    };
    e.TLMC_SendAllStop = [](uint32_t f, uint32_t p) { call("all-stop fm=%05x pair=%03x", f, p); };
    e.TLMC_SendSetCtrlMode = [](uint8_t m) { call("ctrl-mode %02x", m); };
    e.TLMC_SendFmClipLoop = [](uint8_t c, uint8_t p, uint8_t on) { call("clip-loop %d pair=%d on=%d", c, p, on); };
    e.kf_TenkeyLinkOff = [] { call("link-off"); };
    e.PnlBuf_KfLinkClear = [](int sign) { call("kf-link-clear sign=%d", sign); };
    e.DEV_GetVTRStartTCRewAttri = [](int dev, int reg, TcPos_t* pos) {
      if (dev != g_start_tc_dev || reg != 0) return 0;
      // 01:02:03:04 at 30 frames (60 fields) a second.
      return TcSetPosData(pos, ((1 * 3600 + 2 * 60 + 3) * 30 + 4) * 2, 0) == 0 ? 1 : 0;
    };
    e.DEV_SetVTRModeRewAttri = [](int, int, int) { return g_mode_write; };
    XptLinks& x = Xpt_Links();
    x.MacroEventSetAttachMode = [] { return 0; };
    x.MacroAttach_RegisterBegin = [](int id, const LgDevEntry_t* d, int, int) {
      g_events.push_back({id, d->block, {}});
    };
    x.MacroEventCellDataInput = [](const uint8_t* c) { g_events.back().cells.emplace_back(c, c + 16); };
    x.MacroAttach_RegisterFinish = []() -> const uint8_t* {
      static const uint8_t ev[16] = {1};
      return g_attached ? nullptr : ev;
    };
  }
  void TearDown() override {
    Eff_Links() = EffLinks{};
    PnlBufDev_ResetForTest();
    DevPlay_ResetForTest();
    XptFixture::TearDown();
  }
  void Assign(int entry, uint64_t code) { memcpy(Eng() + kTbAssign + 16 * entry + 8, &code, 8); }
  static void PairMode(int pair, bool on) {
    const size_t off = zvkCmd_itemOffset({0x14, 0x80, uint8_t(0x20 + 2 * pair)});
    ASSERT_NE(0u, off);
    ZvkBuf_TallyUnit(1)[off + 4] = on ? 1 : 0;
  }
  static void Select(uint64_t ref, uint64_t devices, uint64_t clips) {
    PnlBuf_Dev().dev_ref = ref;
    PnlBuf_Dev().dev_select = devices;
    PnlBuf_Dev().fm_select = clips;
  }
  static std::vector<int> CellDevices(const Event& e) {
    std::vector<int> v;
    for (const Bytes& c : e.cells) v.push_back(c[1]);
    return v;
  }
  static std::vector<std::string> Calls() { return g_calls; }
};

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
  d.ResizerME[0] = 2, d.ResizerMEcol[0] = 4;
  d.ResizerME[5] = 2, d.ResizerMEcol[5] = 2;
  d.ResizerME[4] = 2, d.ResizerMEcol[4] = 2;
  devAct_Tb_REGION_ME_Clear(0);
  EXPECT_EQ(0, d.SwerRegion[0]);
  EXPECT_EQ(2, d.SwerRegion[3]);
  EXPECT_EQ(1, d.SwerRegion[4]);
  EXPECT_EQ(1, d.ResizerMEcol[0]);
  EXPECT_EQ(4, d.ResizerMEcol[4]);
  EXPECT_EQ(2, d.ResizerMEcol[5]);
  devAct_Tb_REGION_ME_Clear(9);  // outside: nothing
}
