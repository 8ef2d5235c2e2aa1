#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cmd_ctrl/zvkcmd_set.h"
#include "macro/macro_cmdgen.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "setup/setup_system.h"
#include "snapshot/ss_state.h"
#include "slots/pnlmain_slots.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_tb.h"
#include "pnu_x_eff/tb_links.h"
#include "common/timecode.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_state.h"
#include "timeline/timeline_cmd.h"
#include "timeline/tl_cmdsync.h"
#include "timeline/tl_kf.h"
#include "timeline/timeline_install.h"
#include "timeline/timeline_slots.h"
#include "tl_fixture.h"

namespace {

class TimelineCmd : public TlFixture {};

const TlRgn kSel = {{0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606}};
const TlRgn kRef = {{0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666}};
const Bytes kSelBytes = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
const Bytes kRefBytes = {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66};
const TlTargets kT = {0x0A05, 0x000C0003, 0x00000201};
const Bytes kTBytes = {0x05, 0x0A, 0x03, 0x00, 0x0C, 0x00, 0x01, 0x02, 0x00, 0x00};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Golden payloads, worked by hand from the command table (host order is
// little-endian here).
TEST_F(TimelineCmd, GoldenPayloads) {
  char name[24];
  for (int i = 0; i < 24; ++i) name[i] = static_cast<char>('a' + i);
  Bytes name_bytes(name, name + 24);
  int32_t vars[12];
  for (int i = 0; i < 12; ++i) vars[i] = 0x01000000 * i + i;
  TcDur_t delay{-2, 1};
  TcPos_t pos{2 * 30 * 60 + 2 * 5, 0};  // 00:01:00:05 at 30 frames (type 0)
  struct Case {
    const char* what;
    std::function<void()> send;
    int command;
    Bytes payload;
  };
  const Bytes z12(12, 0);
  Bytes b58 = Cat({kTBytes});
  for (int i = 0; i < 12; ++i) b58.insert(b58.end(), {uint8_t(i), 0, 0, uint8_t(i)});
  b58.resize(138, 0);
  const Case cases[] = {
      {"RegionSel", [] { TLKF_SendRegionSel(&kSel); }, 0, kSelBytes},
      {"Recall", [] { TLKF_SendRecall(&kSel, 0x0123, 2, 1); }, 3, Cat({kSelBytes, {0x23, 0x01, 2, 1}})},
      {"Modify kind 1", [] { TLKF_SendModify(&kSel, &kRef, 1, 9, 0x0102, 0x0304); }, 10,
       Cat({kSelBytes, z12, {1, 9, 0, 0, 0, 0}})},
      {"Modify kind 2", [] { TLKF_SendModify(&kSel, &kRef, 2, 9, 0x0102, 0x0304); }, 10,
       Cat({kSelBytes, kRefBytes, {2, 9, 2, 1, 4, 3}})},
      {"Delete kind 0", [] { TLKF_SendDelete(&kSel, &kRef, 0, 7, 8); }, 11, Cat({kSelBytes, z12, {0, 0, 0, 0, 0}})},
      {"Copy kind 2", [] { TLKF_SendCopy(&kSel, &kRef, 2, 7, 8); }, 12, Cat({kSelBytes, kRefBytes, {2, 7, 0, 8, 0}})},
      {"GotoKf", [] { TLKF_SendGotoKf(&kSel, &kRef, 0x0A0B); }, 18, Cat({kSelBytes, kRefBytes, {0x0B, 0x0A}})},
      {"Fader", [] { TLKF_SendFader(&kRef, &kSel, 0x8001); }, 21, Cat({kSelBytes, kRefBytes, {0x01, 0x80}})},
      {"EffDiss flag 1", [] { TLKF_SendEffDiss(&kSel, 1, 2, 0x0003, 1); }, 31,
       Cat({kSelBytes, {1, 0, 2, 0, 0x03, 0x80}})},
      {"EffDiss flag 0", [] { TLKF_SendEffDiss(&kSel, 1, 2, 0x8003, 0); }, 31,
       Cat({kSelBytes, {1, 0, 2, 0, 0x03, 0x00}})},
      {"Loop", [] { TLKF_SendLoop(&kSel, 1, 0x0302, 0x0504, 0x0706, 8); }, 32,
       Cat({kSelBytes, {1, 2, 3, 4, 5, 6, 7, 8}})},
      {"CueupTC", [&] { TLMC_SendCueupTC(kT, &pos); }, 45, Cat({{2}, kTBytes, {0x05, 0x00, 0x01, 0x00}})},
      {"Cueup", [] { TLMC_SendCueup(kT); }, 45, Cat({{0}, kTBytes, {0, 0, 0, 0}})},
      {"MarkOutRew", [] { TLMC_SendMarkOutRew(kT); }, 52, Cat({{1}, kTBytes})},
      {"Jog", [] { TLMC_SendJog(3, kT, -2); }, 48, Cat({{3}, kTBytes, {0xFE, 0xFF}})},
      {"SetDelay", [&] { TLMC_SendSetDelay(kT, &delay); }, 53, Cat({kTBytes, {0xFE, 0xFF, 0xFF, 0xFF, 1}})},
      {"FileOpen", [&] { TLMC_SendFileOpen(4, 5, name, -1, 0x0102030405060708ull); }, 55,
       Cat({{4, 5}, name_bytes, {0xFF, 0xFF, 8, 7, 6, 5, 4, 3, 2, 1}})},
      {"PlayWithVar", [&] { TLMC_SendPlayWithVar(kT, vars); }, 58, b58},
      {"SetFineMode", [] { TLMC_SendSetFineMode(0x0201, 3, 4, 5); }, 66, Bytes{1, 2, 3, 4, 5}},
      {"RegDelete", [] { TLKF_SendRegDelete(7, 0x0102, 0x0304); }, 69, Bytes{7, 2, 1, 4, 3}},
      {"FolderChange", [&] { TLMC_SendFolderChange(9, name); }, 88, Cat({{9, 0}, name_bytes, Bytes(10, 0)})},
  };
  for (const Case& c : cases) {
    c.send();
    const TlMsg m = Take();
    EXPECT_EQ(9, m.category) << c.what;
    EXPECT_EQ(c.command, m.command) << c.what;
    EXPECT_EQ(c.payload, m.payload) << c.what;
    EXPECT_EQ(TL_CmdPayloadSize(c.command), static_cast<int>(m.payload.size())) << c.what;
    EXPECT_EQ(0, Waiting()) << c.what;
  }
}

// Every command with a sender goes out with its table size; a few
// senders by size only.
TEST_F(TimelineCmd, PayloadSizes) {
  const int sizes[][2] = {{0, 12},  {2, 14},  {6, 17},  {11, 29}, {19, 27}, {32, 20}, {35, 9},  {38, 14},
                          {45, 15}, {46, 8},  {47, 1},  {53, 15}, {54, 2},  {55, 36}, {58, 138}, {60, 3},
                          {66, 5},  {67, 9},  {70, 6},  {73, 11}, {75, 7},  {76, 3},  {77, 3},  {78, 1},
                          {87, 2},  {88, 36}, {89, 1},  {14, 0},  {30, 0},  {43, 0},  {79, 0},  {86, 0}};
  for (const auto& s : sizes) EXPECT_EQ(s[1], TL_CmdPayloadSize(s[0])) << s[0];
  EXPECT_EQ(0, TL_CmdPayloadSize(90));
  EXPECT_STREQ("KFREGIONSEL", TL_CmdName(0));
  EXPECT_STREQ("ELC_FM_FILE_LIST", TL_CmdName(86));
  EXPECT_EQ(nullptr, TL_CmdName(90));
}

// Shot box or master snapshot by the flag: only 1 gives 36.  The
// address of the timeline's copy of the register goes as 8 bytes, then the
// option; the copy is the timeline's until it is let go.
TEST_F(TimelineCmd, RecallByFlag) {
  static uint8_t reg[TL_SB_RECORD_BYTES];
  for (int i = 0; i < TL_SB_RECORD_BYTES; ++i) reg[i] = static_cast<uint8_t>(i * 7);
  for (const auto& c : {std::pair<int, int>{0, 35}, {1, 36}, {2, 35}}) {
    TLSB_SendRecall(&reg, c.first, 6);
    const TlMsg m = Take();
    EXPECT_EQ(c.second, m.command) << c.first;
    ASSERT_EQ(9u, m.payload.size()) << c.first;
    EXPECT_EQ(6, m.payload[8]);
    uint64_t p = 0;
    memcpy(&p, m.payload.data(), 8);
    EXPECT_NE(reinterpret_cast<uintptr_t>(&reg), p);
    const void* copy = TLSB_RecallRecordTake(p);
    ASSERT_NE(nullptr, copy) << c.first;
    EXPECT_EQ(0, memcmp(reg, copy, sizeof reg));
    TLSB_RecallRecordDone(copy);
    EXPECT_EQ(nullptr, TLSB_RecallRecordTake(p));  // let go: no longer a posted record
  }
  EXPECT_EQ(nullptr, TLSB_RecallRecordTake(reinterpret_cast<uintptr_t>(&reg)));
}

// A position without a timecode (rate type above 4) sends nothing; the
// next good one is the first message.
TEST_F(TimelineCmd, CueupTcWithoutTimecodeSendsNothing) {
  const TcPos_t bad{10, 5};
  TLMC_SendCueupTC(kT, &bad);
  TLMC_SendCueupTC(kT, nullptr);
  EXPECT_EQ(0, Waiting());
  TLMC_SendCueupRew(kT);
  const TlMsg m = Take();
  EXPECT_EQ(45, m.command);
  EXPECT_EQ(1, m.payload[0]);
}

std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}

// Set-in posts nothing: each set device, in order, gets its record as
// start timecode and a tally request.
TEST_F(TimelineCmd, SetInCallsDeviceControl) {
  calls().clear();
  Timeline_Slots().DEV_SetVTRStartTCRewAttri = [](int dev, int kind, const uint8_t* rec, int flag) {
    calls().push_back("attr " + std::to_string(dev) + " " + std::to_string(kind) + " " + std::to_string(rec[0]) +
                      " " + std::to_string(flag));
  };
  Timeline_Slots().vtrStartTCTallyRequest = [](int dev, int flag) {
    calls().push_back("tally " + std::to_string(dev) + " " + std::to_string(flag));
  };
  uint8_t recs[12][5] = {};
  for (int i = 0; i < 12; ++i) recs[i][0] = static_cast<uint8_t>(100 + i);
  TLMC_SendSetIn(0x0005, recs);
  EXPECT_EQ((std::vector<std::string>{"attr 0 0 100 0", "tally 0 0", "attr 2 0 102 0", "tally 2 0"}), calls());
  calls().clear();
  TLMC_SendSetIn(0, recs);
  TLMC_SendSetIn(0xF000, recs);  // no device 12..15
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(0, Waiting());
}

// The installer puts the command names into Panel Main's send log and the
// fader sender into the lever link.
TEST_F(TimelineCmd, InstallerFillsTheCallersSlots) {
  Timeline_InstallHooks();
  ASSERT_NE(nullptr, PnlMain_Links().TimelineCmdName);
  EXPECT_STREQ("KFRUN", PnlMain_Links().TimelineCmdName(20));
  ASSERT_NE(nullptr, PnlmainV_MacroLinks().TLKF_SendFader);
  PnlmainV_MacroLinks().TLKF_SendFader(&kRef, &kSel, 5);
  EXPECT_EQ(21, Take().command);
  // The lever's follower state, set from Panel Main V, read by the tallies.
  ASSERT_NE(nullptr, PnlmainV_MacroLinks().TLKF_SetCurrentFaderStatus);
  ASSERT_NE(nullptr, XptTly_Links().TLKF_GetCurrentFaderDirection);
  PnlmainV_MacroLinks().TLKF_SetCurrentFaderStatus(1);
  EXPECT_EQ(1, TLKF_GetCurrentFaderStatus());
  TLKF_SetCurrentFaderDirection(1);
  EXPECT_EQ(1, XptTly_Links().TLKF_GetCurrentFaderDirection());
  // The snapshot engines' blocks are the synchronizer's.
  SnapshotLinks& ss = Snapshot_Links();
  ASSERT_TRUE(ss.TL_CmdSynchronizer_syncStart && ss.TL_CmdSynchronizer_syncEnd && ss.TL_CmdSynchronizer_sendCmd);
  const uint8_t pk[2] = {0xA2, 0x90};
  EXPECT_FALSE(ss.TL_CmdSynchronizer_sendCmd(1, 10, pk, 2));  // outside a block
  ss.TL_CmdSynchronizer_syncStart();
  EXPECT_TRUE(ss.TL_CmdSynchronizer_sendCmd(1, 10, pk, 2));
  EXPECT_EQ(3u, TL_CmdSynchronizer_getStrct()->store[1].length);
  ss.TL_CmdSynchronizer_syncEnd();
  EXPECT_EQ(0, TL_CmdSynchronizer_getStrct()->sync);
  TL_CmdSynchronizer_initStrct();
  // The keyframe link's region conversions are the snapshot memories'.
  EXPECT_EQ(&cvtLogToPhs, Timeline_Slots().cvtLogToPhs);
  EXPECT_EQ(&cvtPhsToLog, Timeline_Slots().cvtPhsToLog);
  EXPECT_EQ(&SS_PhsRegionSelect_getActWrtblRgns, Timeline_Slots().SS_PhsRegionSelect_getActWrtblRgns);
  Snapshot_ResetLinks();
}

// The setup modes of the keyframe codec, the ten-key's region map of the
// shot box recall and the writable regions of the field come from their
// owners below the timeline.
TEST_F(TimelineCmd, InstallerFillsTheModeAndRegionSlots) {
  Timeline_InstallHooks();
  const TimelineSlots& tl = Timeline_Slots();
  EXPECT_EQ(tl.KF_pnlStup_getDmeDpdlMode, &pnlStup_getDmeDpdlMode);
  EXPECT_EQ(tl.KF_zvkCmd_SetupSys_Ope_3GMode, &zvkCmd_decSetupSys_Ope_3GMode);
  EXPECT_EQ(tl.KF_zvkCmd_SetupSys_Ope_Qde_3GMode, &zvkCmd_decSetupSys_Ope_Qde_3GMode);
  EXPECT_EQ(tl.CreateTenKeyRgnSelBitMap, &CreateTenKeyRgnSelBitMap);
}

// The trackball's device and keyframe movements, the standby key and
// the macro replay's cue-ups reach the senders: each slot posts the same
// message as the sender called with the matching targets.
TEST_F(TimelineCmd, TrackballAndMacroSlotsPostTheSendersMessages) {
  Timeline_InstallHooks();
  const PnlmainVTbLinks& tb = PnlmainV_TbLinks();
  ASSERT_TRUE(tb.TLMC_SendJog && tb.TLMC_SendShuttle && tb.TLMC_SendVariable && tb.TLKF_SendJogCtl);
  ASSERT_TRUE(Tb_Links().TLMC_SendStbOff);
  const MacroCmdLinks& mc = MacroCmd_Links();
  ASSERT_TRUE(mc.TLMC_SendCueupTC && mc.TLMC_SendSetFmClipCueupTC);
  const TcPos_t pos{1234, static_cast<uint8_t>(sysGetSystemTCRef())};
  const TlTargets dev3 = {1u << 3, 0, 0};
  struct Case {
    const char* what;
    void (*slot)();
    void (*direct)();
  } cases[] = {
      {"jog", [] { PnlmainV_TbLinks().TLMC_SendJog(16, kT.dev, kT.fm, kT.pair, -7); },
       [] { TLMC_SendJog(16, kT, -7); }},
      {"shuttle", [] { PnlmainV_TbLinks().TLMC_SendShuttle(16, kT.dev, kT.fm, kT.pair, 90000); },
       [] { TLMC_SendShuttle(16, kT, 32767); }},
      {"variable", [] { PnlmainV_TbLinks().TLMC_SendVariable(16, kT.dev, kT.fm, kT.pair, -90000); },
       [] { TLMC_SendVariable(16, kT, -32768); }},
      {"keyframe jog", [] { PnlmainV_TbLinks().TLKF_SendJogCtl(&kSel, -3); },
       [] { TLKF_SendJogCtl(&kSel, static_cast<uint16_t>(-3)); }},
      {"standby off", [] { Tb_Links().TLMC_SendStbOff(kT.dev, kT.fm, kT.pair); }, [] { TLMC_SendStbOff(kT); }},
      {"clip cue-up", [] { MacroCmd_Links().TLMC_SendSetFmClipCueupTC(kT.fm, kT.pair, 70000); },
       [] { TLMC_SendSetFmClipCueupTC(kT.fm, kT.pair, 65535); }},
  };
  for (const Case& c : cases) {
    c.slot();
    const TlMsg got = Take();
    c.direct();
    const TlMsg want = Take();
    EXPECT_EQ(want.command, got.command) << c.what;
    EXPECT_EQ(want.payload, got.payload) << c.what;
  }
  // The macro's cue-up position is in fields of the system timecode.
  mc.TLMC_SendCueupTC(1u << 3, 0, 0, pos.field);
  const TlMsg got = Take();
  TLMC_SendCueupTC(dev3, &pos);
  const TlMsg want = Take();
  EXPECT_EQ(45, got.command);
  EXPECT_EQ(want.payload, got.payload);
  MacroCmd_ResetForTest();
  PnlmainV_TbLinksResetForTest();
  Tb_LinksResetForTest();
}

// The macro's timeline events go out as timeline commands with the
// macro's regions as the panel's selection: ME1 (id 0), DME1 (id 20)
// and MASTR (id 54) are bit 1 of word 1, bit 0 of word 0 and bit 1 of
// word 4.
TEST_F(TimelineCmd, MacroTimelineEventsBecomeCommands) {
  Timeline_InstallHooks();
  MacroCmdLinks& mc = MacroCmd_Links();
  ASSERT_TRUE(mc.TLKF_SendRewind && mc.TLKF_SendFF && mc.TLKF_SendRunDir && mc.TLKF_SendNormRev);
  MacroRegionSet set{};
  for (int id : {0, 20, 54}) SS_RgnGrp_addRgn(&set, id);
  const Bytes sel = {0x01, 0, 0x02, 0, 0, 0, 0, 0, 0x02, 0, 0, 0};
  struct Case {
    const char* what;
    void (*send)(const MacroRegionSet*);
    int command;
    Bytes payload;
  } cases[] = {
      {"rewind", [](const MacroRegionSet* s) { MacroCmd_Links().TLKF_SendRewind(s); }, 27, sel},
      {"fast forward", [](const MacroRegionSet* s) { MacroCmd_Links().TLKF_SendFF(s); }, 28, sel},
      {"direction reverse", [](const MacroRegionSet* s) { MacroCmd_Links().TLKF_SendRunDir(s, 1); }, 22, Cat({sel, {1}})},
      {"direction normal", [](const MacroRegionSet* s) { MacroCmd_Links().TLKF_SendRunDir(s, 0); }, 22, Cat({sel, {0}})},
      {"normal/reverse on", [](const MacroRegionSet* s) { MacroCmd_Links().TLKF_SendNormRev(s, 1); }, 23, Cat({sel, {1}})},
      {"normal/reverse off", [](const MacroRegionSet* s) { MacroCmd_Links().TLKF_SendNormRev(s, 0); }, 23, Cat({sel, {0}})},
  };
  for (const Case& c : cases) {
    c.send(&set);
    const TlMsg m = Take();
    EXPECT_EQ(c.command, m.command) << c.what;
    EXPECT_EQ(c.payload, m.payload) << c.what;
  }
  MacroCmd_ResetForTest();
}

// A command sent on another thread runs on "Timeline" with the same bytes.
std::atomic<int> g_ran{0};
std::atomic<pthread_t> g_ran_on;
Bytes g_seen;
TEST_F(TimelineCmd, SenderOnAnotherThreadRunsOnTimeline) {
  Timeline_Slots().cmd[20] = [](const uint8_t* p) {
    g_seen.assign(p, p + 13);
    g_ran_on = pthread_self();
    g_ran++;
  };
  signal_init();
  Timeline_ThreadRun();
  std::thread sender([] { TLKF_SendRun(&kSel, 1); });
  const pthread_t sender_id = sender.native_handle();
  sender.join();
  for (int i = 0; i < 500 && g_ran.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Timeline_ThreadHalt();
  ASSERT_EQ(1, g_ran.load());
  EXPECT_EQ(Cat({kSelBytes, {1}}), g_seen);
  EXPECT_FALSE(pthread_equal(g_ran_on.load(), pthread_self()));
  EXPECT_FALSE(pthread_equal(g_ran_on.load(), sender_id));
}

}  // namespace
