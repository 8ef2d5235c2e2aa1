// Device run and rewind data, P-BUS triggers: the counts of each device
// type's commands, the trigger texts and their merge in the send pass,
// the processor track of a run, the recall delay, the end check, and a
// run's commands leaving field by field in lockstep.
#include <algorithm>
#include <tuple>

#include "dcu_fixture.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "tally/gpi_trigger.h"
#include "timeline/fcb.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"
#include "timeline_dev/tl_devrun.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_pbus.h"
#include "timeline_dev/tl_vtr.h"

namespace {
typedef std::vector<std::pair<int, int>> Calls;  // (count, code)

std::vector<int> g_still;

// A test selection: word 0 bit n = DME channel n, word 1 = switcher main
// bits, word 2 = panel word, word 3 = device word.
void to_phs(const REGION_SELECT* s, PHS_REGION_SELECT* p) {
  *p = PHS_REGION_SELECT{};
  p->dme[0].channel = s->word[0];
  p->zvk[0].main = s->word[1];
  p->panel = s->word[2];
  p->device = s->word[3];
}

constexpr size_t kPbusDelays = setup_layout::kTallyOff + setup_layout::kHeaderSize + 48754;

class DevRunTest : public DcuFixture {
 protected:
  void SetUp() override {
    DcuFixture::SetUp();
    g_still.clear();
    fcbInit();
    TLKF_VtrLocalInit();
    saved_slots = Timeline_Slots();
    Timeline_Slots().cvtLogToPhs = to_phs;
    saved_panel = SetupMasterPanel;
    saved_eng = SetupMasterEngBuf;
    panel.assign(kPbusDelays + 4 * 432, 0);
    eng.assign(93424, 0);
    SetupMasterPanel = panel.data();
    SetupMasterEngBuf = eng.data();
    TlDevRun_Links() = TlDevRunLinks{};
    TlDevRun_Links().TLKF_VtrStill = [](int d) { g_still.push_back(d); };
    for (TlDevEvent_t& c : CurrentClip) {
      memset(&c, 0, sizeof c);
      memset(c.in, 0xFF, 8);
    }
  }
  void TearDown() override {
    fcbInit();
    Timeline_Slots() = saved_slots;
    SetupMasterPanel = saved_panel;
    SetupMasterEngBuf = saved_eng;
    TlDevRun_Links() = TlDevRunLinks{};
    DcuFixture::TearDown();
  }
  // Device 1 on port 7 of DCU 1, ready, of `type` with option bytes.
  uint8_t* Port(int type, std::initializer_list<std::pair<int, int>> options = {}) {
    rig.portOf[1] = 7;
    uint8_t* s = rig.setup[7];
    s[1] = static_cast<uint8_t>(type);
    for (auto [n, v] : options) s[n] = static_cast<uint8_t>(v);
    dcuUntInf[0].dev[7].devFlags = kDevReady;
    return s;
  }
  // A device event: action, in point, out point, variable speed, name.
  static TlDevEvent_t Ev(uint8_t action, const char* name = "", uint32_t in = ~0u, uint32_t out = ~0u) {
    TlDevEvent_t e{};
    e.size = 40;
    e.action = action;
    for (int i = 0; i < 4; ++i) {
      e.in[i] = static_cast<uint8_t>(in >> (24 - 8 * i));
      e.out[i] = static_cast<uint8_t>(out >> (24 - 8 * i));
    }
    memset(e.var, 0xFF, 4);
    strncpy(e.name, name, sizeof e.name);
    return e;
  }
  static Calls Track(int track) {
    Calls c;
    for (_FCB_CB_DATA* r = fcbGetFirst(track); r; r = fcbGetNext(r)) c.push_back({fcbGetFieldCounter(r), fcbGetArgInt(r)});
    return c;
  }
  // The bytes the send pass gave port `port` of DCU 1 this call.
  std::vector<Bytes> SendPass(int port) {
    rig.sent.clear();
    ++VdCounter;  // each pass in a field of its own: the P-BUS text budget is per field
    TLKF_DcuSendCommand();
    std::vector<Bytes> out;
    for (const DcuSent& s : rig.sent)
      if (s.frame.size() > 6 && s.frame[3] == 0x40 + port) out.push_back(Bytes(s.frame.begin() + 6, s.frame.end()));
    return out;
  }
  void PbusPort() {
    rig.setup[5][1] = DCU_DEV_PBUS;
    dcuUntInf[0].dev[5].devFlags = kDevReady;
  }
  uint8_t& PbusDelay(int device, int item) { return panel[kPbusDelays + device * 18 + item]; }
  const DcuSendBuf_t* Pending(int priority) {
    DcuSendBuf_t* pool = priority == 0 ? dcuUntInf[0].poolH : dcuUntInf[0].poolM;
    const int n = priority == 0 ? kDcuListH : kDcuListM;
    for (int i = 0; i < n; ++i)
      if (pool[i].flags) return &pool[i];
    return nullptr;
  }

  TimelineSlots saved_slots;
  uint8_t* saved_panel = nullptr;
  uint8_t* saved_eng = nullptr;
  std::vector<uint8_t> panel, eng;
};
}  // namespace

// ---- P-BUS trigger texts ----
TEST_F(DevRunTest, TriggerTextsByLetter) {
  const struct {
    int letter;
    uint32_t mask;
    int number;
    std::string text;  // empty: no frame
  } kRows[] = {
      {'R', 0xFFFFFF, 5, "RFFFFFF005\r"}, {'T', 0x000008, 1, "T0000081\r"}, {'L', 0x000001, 4095, "L000001FFF\r"},
      {'T', 0x000001, 16, ""},           {'R', 0x000001, 4096, ""},      {'X', 0x000001, 1, ""},
  };
  for (const auto& r : kRows) {
    uint8_t out[32] = {};
    const int n = tldcu_wcmd_P2Send(out, 5, r.letter, r.mask, r.number);
    if (r.text.empty()) {
      EXPECT_EQ(0, n) << r.letter << r.number;
      continue;
    }
    ASSERT_EQ(static_cast<int>(r.text.size()) + 6, n);
    EXPECT_EQ(0x45, out[3]);
    EXPECT_EQ(r.text, std::string(reinterpret_cast<char*>(out + 6), r.text.size()));
  }
}

TEST_F(DevRunTest, P2CmdOutRangesReadinessAndDelays) {
  // No P-BUS port: nothing queued.
  EXPECT_EQ(0, TLKF_P2CmdOut(2, 1, 5, 0));
  rig.setup[5][1] = DCU_DEV_PBUS;
  EXPECT_EQ(0, TLKF_P2CmdOut(2, 1, 5, 0));  // port not ready
  EXPECT_EQ(nullptr, Pending(0));
  PbusPort();
  EXPECT_EQ(1, TLKF_P2CmdOut(0, 1, 5, 0));  // kind 0: ready, nothing sent
  EXPECT_EQ(0, TLKF_P2CmdOut(3, 1, 16, 0));
  EXPECT_EQ(0, TLKF_P2CmdOut(2, 0x1000000, 5, 0));
  EXPECT_EQ(0, TLKF_P2CmdOut(4, 1, 5, 0));
  EXPECT_EQ(nullptr, Pending(0));
  const struct {
    int delay;
    uint64_t passes;
  } kDelays[] = {{0, 0}, {3, 0}, {4, 2}, {10, 14}};
  for (const auto& d : kDelays) {
    ASSERT_EQ(1, TLKF_P2CmdOut(1, 1, 4095, d.delay));
    const DcuSendBuf_t* b = Pending(0);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(d.passes, b->delay) << d.delay;
    EXPECT_EQ(DCU_SND_PBUS, b->kind);
    EXPECT_EQ(DCU_BUF_PENDING | DCU_BUF_DELAYED, b->flags);
    for (int i = 0; i <= static_cast<int>(d.passes) && Pending(0); ++i) SendPass(5);
    EXPECT_EQ(nullptr, Pending(0));
  }
}

// A recall or step trigger with a delay below 3 fields goes out at once
// (the plain 2 x delay - 6 would wrap to a wait without end).
TEST_F(DevRunTest, ShortTriggerDelaysDoNotWrap) {
  PbusPort();
  TLKF_P2TrgRecvRecall(5, 2);
  ASSERT_NE(nullptr, Pending(0));
  EXPECT_EQ(0u, Pending(0)->delay);
  EXPECT_EQ((std::vector<Bytes>{Bytes{'R', 'F', 'F', 'F', 'F', 'F', 'F', '0', '0', '5', '\r'}}), SendPass(5));
  TLKF_P2TrgRecvTrimKf(1, 1);
  ASSERT_NE(nullptr, Pending(1));
  EXPECT_EQ(0u, Pending(1)->delay);
  EXPECT_EQ((std::vector<Bytes>{Bytes{'T', 'F', 'F', 'F', 'F', 'F', 'F', '8', '\r'}}), SendPass(5));
  // At 3 fields and more: 2 x delay - 6 passes.
  TLKF_P2TrgRecvRecall(7, 5);
  EXPECT_EQ(4u, Pending(0)->delay);
  TLKF_P2TrgRecvStore(9);
  EXPECT_EQ(DCU_BUF_PENDING, Pending(1)->flags);
}

// Recall of register 5 on P-BUS devices 0 and 2 with equal delays: two
// callbacks in one field, one merged text 4 + delay fields before time 0.
TEST_F(DevRunTest, PbusRecallsMergeIntoOneText) {
  PbusPort();
  PbusDelay(0, 1) = 3;
  PbusDelay(2, 1) = 3;
  uint8_t data[96] = {};
  data[0] = 2, data[2] = 5;
  data[8] = 2, data[10] = 5;
  int32_t t = 0;
  for (int k : {0, 2}) {
    t = tlGetPBUSEventTime(0, k, 2, 5);
    ASSERT_NE(nullptr, fcbAddCb(kPbusTrack0 + k, tlPBUSExecRunData, data, t, 0, -1, 0));
  }
  EXPECT_EQ(-7, t);
  for (int k : {0, 2}) fcbRun(kPbusTrack0 + k, FCB_START_AT, -9);
  std::vector<std::pair<int, Bytes>> seen;
  for (int count = -9; count <= 0; ++count) {
    fcbExec(count & 1);
    for (const Bytes& b : SendPass(5)) seen.push_back({count, b});
  }
  const std::string text = "R000005005\r";
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(-7, seen[0].first);
  EXPECT_EQ(Bytes(text.begin(), text.end()), seen[0].second);
}

TEST_F(DevRunTest, PbusAndGpiRewindEntries) {
  PbusDelay(3, 2 + 4) = 2;
  int32_t cursor = -6;
  EXPECT_EQ(1, tlSetPBUSRewData(&cursor, reinterpret_cast<const uint8_t*>(tlPBUSTRGRew)));
  EXPECT_EQ(-12, cursor);  // device 3: -6 - 4 - 2
  EXPECT_EQ((Calls{{-10, 0}}), Track(kPbusTrack0));
  EXPECT_EQ((Calls{{-12, 0}}), Track(kPbusTrack0 + 3));
  uint8_t gpi[16] = {};
  gpi[2] = 2, gpi[3] = 7;  // entry 1: fire output 7
  gpi[4] = 1, gpi[5] = 8;
  cursor = 0;
  EXPECT_EQ(1, tlSetGPIRewData(&cursor, gpi));
  EXPECT_EQ(-2, cursor);
  EXPECT_EQ((Calls{{0, 0}}), Track(kGpiTrack0));
  EXPECT_EQ((Calls{{-2, 0}}), Track(kGpiTrack0 + 1));
}

// ---- device schemes ----
// (The file log keeps the head of a long line.)
TEST_F(DevRunTest, DveousPlayRecallCueAndPlay) {
  Port(DCU_DEV_DVEOUS, {{20, 2}, {21, 3}, {22, 5}});
  TlDevEvent_t e = Ev(2, "CLIP", 0x10000000);
  int32_t earliest = 0;
  ASSERT_EQ(1, tlDevSchedule(1, &e.size, 20, 0, false, &earliest));
  EXPECT_EQ((Calls{{-4, 5}, {0, 1}, {6, 0}}), Track(1));
  EXPECT_EQ(-4, earliest);
}

TEST_F(DevRunTest, VtrSchemeLeadsAndConstants) {
  static const TlVtrConst_t kConst{0x2025, 3, 5, {}};
  const struct {
    int action, stop_lead, play_lead;
    Calls calls;
  } kRows[] = {
      {1, 3, 5, {{40, 0}}},   // cue-up at its own field
      {2, 3, 5, {{30, 0}}},   // play: t - 2 x byte 29
      {3, 3, 5, {{34, 0}}},   // stop: t - 2 x byte 26
      {2, 0, 0, {{34, 0}}},   // play lead from the constants: 2 x (5 - 2)
      {3, 0, 0, {{36, 0}}},   // stop lead from the constants: 2 x (3 - 1)
  };
  for (const auto& r : kRows) {
    Port(DCU_DEV_VTR, {{26, r.stop_lead}, {29, r.play_lead}});
    dcuUntInf[0].dev[7].area.vtrConst = &kConst;
    fcbResetTrack(1);
    TlDevEvent_t e = Ev(static_cast<uint8_t>(r.action), "", 0x00505900);
    ASSERT_EQ(1, tlDevSchedule(1, &e.size, 40, 0, false, nullptr));
    EXPECT_EQ(r.calls, Track(1)) << r.action << "/" << r.stop_lead;
  }
}

TEST_F(DevRunTest, VdcpCueupShortOrFull) {
  Port(DCU_DEV_VDCP, {{21, 2}, {22, 3}, {26, 5}, {32, 6}});  // 16-bit options: low byte first
  TlDevEvent_t loaded = Ev(0, "CLIP", 0x10000000, 0x10002000);
  loaded.action = 5;
  // The clip already loaded, in and out inside its range: still and jog.
  CurrentClip[1] = loaded;
  TlDevEvent_t e = Ev(1, "CLIP", 0x10000500, 0x10001000);
  ASSERT_EQ(1, tlDevSchedule(1, &e.size, 20, 0, false, nullptr));
  EXPECT_EQ((Calls{{6, 11}, {16, 12}}), Track(1));
  // Out past the loaded clip's: stop and cue, the clip taken over.
  fcbResetTrack(1);
  e = Ev(1, "CLIP", 0x10000500, 0x10003000);
  ASSERT_EQ(1, tlDevSchedule(1, &e.size, 20, 0, false, nullptr));
  EXPECT_EQ((Calls{{-2, 3}, {10, 0}}), Track(1));
  EXPECT_EQ(0, CurrentClip[1].action);
  EXPECT_EQ(0x30, CurrentClip[1].out[2]);
  // Reverse variable play fails the device.
  fcbResetTrack(1);
  e = Ev(2, "");
  e.var[0] = 100, e.var[1] = 0, e.var[2] = 0x80, e.var[3] = 0;
  EXPECT_EQ(0, tlDevSchedule(1, &e.size, 20, 0, false, nullptr));
}

// A port with the factory VDCP options (the yank buffer's 20 bytes from
// byte 20: cue-up lead 4 frames at byte 22, stop-before-cue lead 28 00 =
// 40 frames at bytes 32-33): a cue-up to an in point at b = base - 4 is
// cued at b - 8 and stopped before at b - 88, in the run and the rewind.
TEST_F(DevRunTest, VdcpFactoryOptionsCueUpLeads) {
  static const uint8_t kFactory[20] = {0x00, 0x07, 0x04, 0x05, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00,
                                       0x01, 0x01, 0x28, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
  uint8_t* s = Port(DCU_DEV_VDCP);
  memcpy(s + 20, kFactory, sizeof kFactory);
  for (bool rewind : {false, true}) {
    fcbResetTrack(1);
    CurrentClip[1] = Ev(0);
    TlDevEvent_t e = Ev(1, "CLIP", 0x10000500);
    int32_t earliest = 0;
    ASSERT_EQ(1, tlDevSchedule(1, &e.size, 1000, 0, rewind, &earliest)) << rewind;
    const int b = 1000 - 4;
    Calls got = Track(1);
    std::sort(got.begin(), got.end());
    EXPECT_EQ((Calls{{b - 88, 3}, {b - 8, 0}}), got) << rewind;
    EXPECT_EQ(b - 88, earliest) << rewind;
    EXPECT_EQ(b - 88, tlDevEventTime(1, &e.size, 1000, rewind)) << rewind;
  }
}

// A DDR play with a clip name and an in point looks its file up in the
// register the device currently stands on, in the run and the rewind.
TEST_F(DevRunTest, DdrPlayLooksTheFileUpInTheCurrentRegister) {
  static std::vector<std::pair<int, int>> asked;  // (device, register)
  asked.clear();
  Port(DCU_DEV_DDR, {{22, 2}, {23, 3}});
  TlDev_Links().TLKF_DevGetCrtRegNum = [](int d) { return d == 1 ? 7 : 0; };
  TlDevRun_Links().TLKF_GetSd9pFileHandle = [](int d, int, int, int reg, const uint8_t*, const char*) {
    asked.push_back({d, reg});
    return 5;
  };
  for (bool rewind : {false, true}) {
    fcbResetTrack(1);
    TlDevEvent_t e = Ev(2, "CLIP", 0x10000500);
    ASSERT_EQ(1, tlDevSchedule(1, &e.size, 100, 0, rewind, nullptr)) << rewind;
  }
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 7}, {1, 7}}), asked);
}

TEST_F(DevRunTest, SvdcpWithoutAnyClipLogsAndFails) {
  Port(DCU_DEV_SVDCP);
  TlDevEvent_t e = Ev(1, "");
  EXPECT_EQ(0, tlDevSchedule(1, &e.size, 20, 0, false, nullptr));
  EXPECT_EQ(1, LogCount("[tl_make_vdcp_data_act_cueup:9300] wkFileCheck=NO_CLIP_OPENED")) << Log();
  e.action = 2;
  EXPECT_EQ(0, tlDevSchedule(1, &e.size, 20, 0, false, nullptr));
  EXPECT_EQ(1, LogCount("[tl_make_vdcp_data_act_start:9186] wkFileCheck=NO_CLIP_OPENED"));
}

TEST_F(DevRunTest, EsbusRewindPlayStopSelectPlay) {
  Port(DCU_DEV_ESBUS);
  TlDev_Links().esbus_trans_ID_asc2hex = [](const char* n, uint32_t* id) {
    *id = 1;
    return n[0] == '1' ? 1 : 0;
  };
  TlDevEvent_t e = Ev(2, "123456");
  int32_t cursor = 0;
  ASSERT_EQ(1, tlDevSchedule(1, &e.size, cursor, 0, true, &cursor));
  Calls c = Track(1);
  EXPECT_EQ((Calls{{-32, 3}, {-18, 1}, {-4, 0}}), c);
  EXPECT_EQ(-32, cursor);
  fcbResetTrack(1);
  e = Ev(2, "ABC");
  cursor = 0;
  ASSERT_EQ(1, tlDevSchedule(1, &e.size, cursor, 0, true, &cursor));
  EXPECT_EQ((Calls{{-18, 3}, {-4, 0}}), Track(1));
}

// The rewind attribute's commands are built from the cursor the first
// keyframe's left: they come first.
TEST_F(DevRunTest, DveousRewindAttributeBeforeFirstKeyframe) {
  Port(DCU_DEV_DVEOUS, {{20, 1}, {21, 2}, {22, 3}});
  TlDevEvent_t first = Ev(2, "A", 0x10000000);
  TlDevEvent_t attr = Ev(1, "B", 0x10000000);
  int32_t cursor = 0;
  ASSERT_EQ(1, tlDevSchedule(1, &first.size, cursor, 0, true, &cursor));
  EXPECT_EQ(-4 - 6 - 4 - 2, cursor);
  ASSERT_EQ(1, tlDevSchedule(1, &attr.size, cursor, 0, true, &cursor));
  std::vector<std::tuple<int, void*, int>> c;
  for (_FCB_CB_DATA* r = fcbGetFirst(1); r; r = fcbGetNext(r)) c.push_back({fcbGetFieldCounter(r), fcbGetpArg(r), fcbGetArgInt(r)});
  const std::vector<std::tuple<int, void*, int>> want = {
      {-26, &attr, 5}, {-24, &attr, 0}, {-16, &first, 5}, {-14, &first, 1}, {-10, &first, 0}};
  EXPECT_EQ(want, c);
  EXPECT_EQ(-26, cursor);
}

// ---- run build, delays, end check ----
TEST_F(DevRunTest, ProcessorTrackOfARun) {
  KfAutoxInf_t run{};
  run.sel.word[0] = 0x1;  // DME only
  int32_t pre = 5;
  ASSERT_EQ(1, TL_MakeRunData(&run, &pre, 0));
  EXPECT_EQ(-9, pre);
  EXPECT_EQ((Calls{{-9, 1}}), Track(kTlPrcTrack));
  // Devices only (no keyframes): the panel-held callback at 0.
  run.sel = REGION_SELECT{};
  run.sel.word[3] = 0x2;
  Port(DCU_DEV_VTR);
  ASSERT_EQ(1, TL_MakeRunData(&run, &pre, 0));
  EXPECT_EQ(0, pre);
  EXPECT_EQ((Calls{{0, 3}}), Track(kTlPrcTrack));
  // Track 297 still running: no run without the P2 trigger mode ...
  fcbRun(kTlPrcTrack, FCB_START_AT, 0);
  EXPECT_EQ(0, TL_MakeRunData(&run, &pre, 0));
  // ... with it, the step-1 triggers alone.
  PbusDelay(4, 3) = 6;
  run.sel.word[2] = 0x8000;
  ASSERT_EQ(1, TL_MakeRunData(&run, &pre, 0));
  EXPECT_EQ(-10, pre);
  EXPECT_EQ((Calls{{-10, 0}}), Track(kPbusTrack0 + 4));
}

TEST_F(DevRunTest, RecallDelayOfP2Triggers) {
  REGION_SELECT sel{};
  sel.word[2] = 0x8000;
  for (int k = 0; k < kPbusDevices; ++k) PbusDelay(k, 1) = 10;
  EXPECT_EQ(-14, TL_GetRclDelay(&sel, 1));
  PbusDelay(2, 2 + 4) = 3;  // step 4 of device 2
  EXPECT_EQ(-7, TL_GetRewDelay(&sel, 1));
  eng[9865] = 1;
  EXPECT_EQ(-21, TL_GetRclDelay(&sel, 1));
  sel.word[1] = 1;
  eng[9865] = 0;
  EXPECT_EQ(-14, TL_GetRclDelay(&sel, 1));
  sel = REGION_SELECT{};
  sel.word[1] = 1;
  EXPECT_EQ(-9, TL_GetRclDelay(&sel, 1));
}

TEST_F(DevRunTest, EndCheckStillsOnceTheEndIsReached) {
  uint8_t* s = Port(DCU_DEV_VTR);
  s[36] = 0;
  DcuDevInf_t& d = dcuUntInf[0].dev[7];
  d.devFlags = kDevReady | kVtrTcValid;
  KfAutoxInf_t rec{};
  rec.endWatch = 1;
  rec.endDevices = 0x2;
  TcPos_t end{};
  TcSetPosData(&end, 0, static_cast<uint8_t>(sysGetSystemTCRef()));
  TcCnvHMSFPos(&end, 0x10001000);
  rec.endPos[1] = {end.field, end.type};
  const uint8_t before[4] = {0x29, 0x09, 0x00, 0x10}, at[4] = {0x00, 0x10, 0x00, 0x10};
  memcpy(d.area.tcTime, before, 4);
  TLKF_DcuAutoExecEnd(&rec);
  EXPECT_EQ(0x2, rec.endDevices);
  EXPECT_TRUE(g_still.empty());
  memcpy(d.area.tcTime, at, 4);
  TLKF_DcuAutoExecEnd(&rec);
  EXPECT_EQ(0, rec.endDevices);
  EXPECT_EQ(std::vector<int>{1}, g_still);
}

// Lockstep: a VTR cue-up at the run's start and a play 10 frames later
// with a play lead of 5 frames; the tracks start at the pre-roll and the
// commands reach the port in the fields of their counts.
TEST_F(DevRunTest, VtrCommandsLeaveAtTheirFields) {
  Port(DCU_DEV_VTR, {{29, 5}});
  TlDevEvent_t cue = Ev(1, "", 0x00505900), play = Ev(2);
  int32_t a = 0, b = 0;
  ASSERT_EQ(1, tlDevSchedule(1, &cue.size, 0, 0, false, &a));
  ASSERT_EQ(1, tlDevSchedule(1, &play.size, 20, 1, false, &b));
  EXPECT_EQ(0, a);
  EXPECT_EQ(10, b);
  fcbRun(1, FCB_START_AT, std::min(a, b));
  std::vector<std::pair<int, Bytes>> seen;
  for (int count = 0; count <= 12; ++count) {
    fcbExec(count & 1);
    for (const Bytes& x : SendPass(7)) seen.push_back({count, x});
  }
  const std::vector<std::pair<int, Bytes>> want = {{0, {0x24, 0x31, 0x00, 0x50, 0x59, 0x00}}, {10, {0x20, 0x01}}};
  EXPECT_EQ(want, seen);
}

// A test fire keeps its own copy of the event and starts the track at
// once.
TEST_F(DevRunTest, TestFireRunsFromItsCursor) {
  Port(DCU_DEV_DVEOUS, {{21, 2}});
  {
    TlDevEvent_t e = Ev(1, "", 0x00100000);
    TL_DevTestFire(1, &e.size);
    memset(&e, 0xEE, sizeof e);  // the caller's buffer is gone
  }
  EXPECT_EQ(1, fcbGetTrackStatus(1));
  std::vector<std::pair<int, Bytes>> seen;
  for (int count = -8; count <= 0; ++count) {
    fcbExec(count & 1);
    for (const Bytes& x : SendPass(7)) seen.push_back({count, x});
  }
  const std::vector<std::pair<int, Bytes>> want = {{-8, {0x24, 0x31, 0x00, 0x10, 0x00, 0x00}}};
  EXPECT_EQ(want, seen);
}

// A GPI entry of action 2 fires its output; action 1 asks nothing of the
// GPI engine.  An output change waits in a DCU buffer for the send pass.
TEST_F(DevRunTest, GpiEntriesAndOutputChanges) {
  for (auto& f : GpiTestFireFlag_DCU) f.store(0);
  uint8_t gpi[16] = {};
  gpi[2] = 2, gpi[3] = 7;  // track 37
  gpi[4] = 1, gpi[5] = 8;  // track 38
  tlGPIExecRunData(kGpiTrack0 + 1, gpi, nullptr, 0);
  tlGPIExecRunData(kGpiTrack0 + 2, gpi, nullptr, 0);
  tlGPIExecRunData(kGpiTrack0 + 8, gpi, nullptr, 0);  // not a GPI track
  EXPECT_EQ(1, GpiTestFireFlag_DCU[6].load());
  EXPECT_EQ(0, GpiTestFireFlag_DCU[7].load());
  static std::vector<std::tuple<int, int, int>> outs;
  outs.clear();
  TlDev_Links().Gpi_SetOutData = [](int u, int o, int a) { outs.push_back({u, o, a}); };
  TLKF_SetGpiBuf(1, 300, 2, 0);
  EXPECT_TRUE(outs.empty());
  SendPass(0);
  EXPECT_EQ((std::vector<std::tuple<int, int, int>>{{1, 300, 2}}), outs);
}
