// Manual play and stop on the manual device tracks: the counts by device
// type and field parity, the devices moving in the same field, the frame
// memory outputs and pairs on track 312, the manual leads; the timeline
// macro's recalls and takes and its retry queue (at most 25 macro
// keyframe events a field).
#include <map>

#include "dcu_fixture.h"
#include "timeline/fcb.h"
#include "timeline/timeline.h"
#include "timeline_dev/tl_devman.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_vtr.h"

namespace {

struct MacroRec {
  std::vector<std::string> calls;
  int events[251] = {};
};
MacroRec* g_macro = nullptr;

class DevManTest : public DcuFixture {
 protected:
  void SetUp() override {
    DcuFixture::SetUp();
    fcbInit();
    TLKF_VtrLocalInit();
    tlFldTyp = 0;
    TL_InitRetryData();
    wkStatus = 0;
    for (int& n : macro.events) n = 1;
    g_macro = &macro;
    TlDevLinks& l = TlDev_Links();
    l.MacroKfEventCounter = [](int r) { return r >= 1 && r <= 250 ? g_macro->events[r] : 0; };
    l.Macro_Recall_OffEdit = [](int r, int how) {
      g_macro->calls.push_back("recall " + std::to_string(r) + "/" + std::to_string(how));
      return 1;
    };
    l.Mme_macroTake = [](int r) { g_macro->calls.push_back("take " + std::to_string(r)); };
    l.Mme_macroAllStop = [] { g_macro->calls.push_back("all stop"); };
  }
  void TearDown() override {
    g_macro = nullptr;
    DcuFixture::TearDown();
  }
  // (code, count) of each record of a track.
  static std::vector<std::pair<int, int>> Track(int track) {
    std::vector<std::pair<int, int>> out;
    for (_FCB_CB_DATA* r = fcbGetFirst(track); r; r = fcbGetNext(r)) out.push_back({r->argInt, r->fieldCounter});
    return out;
  }
  // One field of the timeline as far as these tracks go: the retry round,
  // the tracks, then the send pass; the payloads sent per port.
  std::map<int, std::vector<Bytes>> Tick(int parity) {
    ++VdCounter;
    tlFldTyp = parity;
    TL_ExecRetry();
    fcbExec(parity);
    rig.sent.clear();
    TLKF_DcuSendCommand();
    std::map<int, std::vector<Bytes>> out;
    for (const DcuSent& s : rig.sent)
      if (s.frame.size() > 6) out[s.frame[3] - 0x40].push_back(Bytes(s.frame.begin() + 6, s.frame.end()));
    return out;
  }
  MacroRec macro;
};

const Bytes kStop = {0x20, 0x00}, kPlay = {0x20, 0x01};

}  // namespace

// One stop of devices 0 (VTR, stop lead 3 frames) and 1 (DVEous, stop
// delay 2 frames) in a parity-0 field: both tracks are started by the one
// command at the earliest count, and each device's stop leaves at its own
// lead before the same count 0.
TEST_F(DevManTest, ManualStopOfTwoDevicesStartsBothTracksTogether) {
  ReadyDevice(0, 2, DCU_DEV_VTR)[26] = 3;
  ReadyDevice(1, 3, DCU_DEV_DVEOUS)[23] = 2;
  int32_t start = 1;
  uint32_t fm = 7;
  EXPECT_EQ(0x3, TL_MakeManStopData(0x3, 0, 0, &start, &fm));
  EXPECT_EQ(-10, start);
  EXPECT_EQ(0u, fm);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{3, -10}}), Track(299));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{3, -8}}), Track(300));
  EXPECT_EQ(0, TL_StartManDev(0x3, 0, start));
  EXPECT_EQ(1, fcbGetTrackStatus(299));
  EXPECT_EQ(1, fcbGetTrackStatus(300));
  EXPECT_EQ(fcbGetCounter(299), fcbGetCounter(300));

  // The VTR's stop in the first field (count -10), the DVEous's two
  // fields later (count -8): 10 and 8 fields before the same field.
  std::vector<std::pair<int, int>> seen;  // (field, port)
  for (int f = 0; f < 12; ++f)
    for (const auto& [port, list] : Tick(f & 1))
      for (const Bytes& b : list)
        if (b == kStop) seen.push_back({f, port});
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 2}, {2, 3}}), seen);
}

// Play counts by type and parity: the base lead is 4 fields at parity 0
// and 3 at parity 1; a VTR play lead of 5 frames and a DVEous play delay
// of 2 frames put the plays at -14 and -8 (parity 1: -13 and -7).
TEST_F(DevManTest, ManualPlayCountsByTypeAndParity) {
  ReadyDevice(0, 2, DCU_DEV_VTR)[29] = 5;
  ReadyDevice(1, 3, DCU_DEV_DVEOUS)[22] = 2;
  ReadyDevice(2, 4, DCU_DEV_ESBUS);
  ReadyDevice(3, 5, DCU_DEV_DDR)[22] = 3;
  ReadyDevice(4, 6, DCU_DEV_PBUS);  // no manual scheme
  ReadyDevice(5, 8, DCU_DEV_VTR);  // not ready below
  dcuUntInf[0].dev[8].devFlags = 0;
  for (int parity = 0; parity < 2; ++parity) {
    tlFldTyp = parity;
    const int g = parity == 0 ? 4 : 3;
    int32_t start = 0;
    EXPECT_EQ(0xF, TL_MakeManPlayData(0x3F, 0, 0, &start, nullptr)) << parity;
    EXPECT_EQ(-g - 10, start);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2, -g - 10}}), Track(299));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2, -g - 4}}), Track(300));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2, -g}}), Track(301));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2, -g - 6}}), Track(302));
    EXPECT_TRUE(Track(303).empty());
    EXPECT_EQ(-g - 10, TL_GetPlayDelay(0x3F, 0, parity));
  }
}

// A VTR without leads in its setup takes them from its constant record;
// a DDR's play delay from its report when the setup has none.
TEST_F(DevManTest, LeadsFromTheConstantsAndTheDdrReport) {
  ReadyDevice(0, 2, DCU_DEV_VTR);
  ReadyDevice(1, 3, DCU_DEV_DDR);
  const TlVtrConst_t c = {0x2011, 3, 5, {}};  // over-run 3, start delay 5
  dcuUntInf[0].dev[2].area.vtrConst = &c;
  dcuUntInf[0].dev[3].area.vtrConst = &c;
  TlDev_Links().TLKF_Sd9pGetPlayDelay = [](int, int port) { return port == 3 ? 7 : 0; };
  int32_t start = 0;
  TL_MakeManPlayData(0x3, 0, 0, &start, nullptr);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{2, -4 - 6}}), Track(299));   // 2 x (5 - 2)
  EXPECT_EQ((std::vector<std::pair<int, int>>{{2, -4 - 14}}), Track(300));  // 2 x 7
  TL_MakeManStopData(0x3, 0, 0, &start, nullptr);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{3, -4 - 4}}), Track(299));  // 2 x (3 - 1)
  EXPECT_EQ((std::vector<std::pair<int, int>>{{3, -4 - 4}}), Track(300));
  EXPECT_EQ(-8, start);
  EXPECT_EQ(-8, TL_GetStopDelay(0x3, 0, 0));
}

// The VDCP play schemes: a name-configured port plays at E = -g - lead 23;
// loop or recue mode prepares the recue first (mode 2 also opens the loop
// clip); neither stops and continues.
TEST_F(DevManTest, VdcpPlaySchemes) {
  uint8_t* s = ReadyDevice(0, 2, DCU_DEV_VDCP);
  s[21] = 1, s[23] = 2, s[24] = 3;  // leads 2, 4, 6: E = -8
  static int named, mode;
  TlDev_Links().vdcp_is_config_of_name_by_phs = [](int, int, int) { return named; };
  TlDev_Links().vdcp_get_looprecue_mode = [](int, int) { return mode; };
  const struct {
    int named, loop, mode;
    std::vector<std::pair<int, int>> track;
  } kRows[] = {
      {1, 1, 2, {{2, -8}}},
      {0, 1, 2, {{10, -16}, {5, -10}, {2, -8}}},
      {0, 1, 1, {{10, -14}, {2, -8}}},
      {0, 0, 0, {{3, -14}, {9, -8}}},
  };
  for (const auto& r : kRows) {
    named = r.named, mode = r.mode;
    s[36] = static_cast<uint8_t>(r.loop);
    int32_t start = 0;
    EXPECT_EQ(0x1, TL_MakeManPlayData(0x1, 0, 0, &start, nullptr));
    EXPECT_EQ(r.track, Track(299)) << r.named << r.loop << r.mode;
    EXPECT_EQ(r.track.front().second, start);
  }
  EXPECT_EQ(-14, TL_GetPlayDelay(0x1, 0, 0));  // -g - lead 23 - lead 24
}

// Frame memory outputs on track 312 at -5 (parity 0): channels 0 and 1 as
// a pair get one command for channel 0; without the pair one each.
TEST_F(DevManTest, FrameMemoryOutputsAndPairs) {
  int32_t start = 0;
  uint32_t fm = 0;
  EXPECT_EQ(0, TL_MakeManStopData(0, 0x3, 0x1, &start, &fm));
  EXPECT_EQ(0x1u, fm);
  EXPECT_EQ(-5, start);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{5, -5}}), Track(312));
  EXPECT_EQ(0, *static_cast<int32_t*>(fcbGetFirst(312)->pArg));
  tlFldTyp = 1;
  TL_MakeManPlayData(0, 0x3, 0, &start, &fm);
  EXPECT_EQ(0x3u, fm);
  EXPECT_EQ(-4, start);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{2, -4}, {2, -4}}), Track(312));
  EXPECT_EQ(1, *static_cast<int32_t*>(fcbGetNext(fcbGetFirst(312))->pArg));
  EXPECT_EQ(0, TL_StartManDev(0, 1, start));
  EXPECT_EQ(1, fcbGetTrackStatus(312));
  // Leads: a bad parity gives -4 with the frame memory, 0 without.
  EXPECT_EQ(-4, TL_GetStopDelay(0, 1, 2));
  EXPECT_EQ(0, TL_GetStopDelay(0, 0, 2));
  EXPECT_EQ(-5, TL_GetPlayDelay(0, 1, 0));
  EXPECT_EQ(0, TL_GetRecDelay());
}

namespace {
// Timeline macro recall events for registers first..last.
std::vector<TlMacroEvent_t> Recalls(int first, int last) {
  std::vector<TlMacroEvent_t> v;
  for (int r = first; r <= last; ++r) v.push_back({static_cast<int16_t>(r), TL_MACRO_RECALL});
  return v;
}
int Count(const std::vector<std::string>& calls, const std::string& prefix) {
  int n = 0;
  for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
  return n;
}
}  // namespace

// Thirty one-event recalls in one field: 25 now, the other 5 queued with
// a retry timing of 25 x 7 / 250 + 2 = 2 and recalled two fields later.
TEST_F(DevManTest, ThirtyRecallsInOneFieldRecallTwentyFiveNowAndFiveTwoFieldsLater) {
  std::vector<TlMacroEvent_t> ev = Recalls(1, 30);
  for (TlMacroEvent_t& e : ev) ASSERT_TRUE(fcbAddCb(44, tlTLMacroExecRunData, &e, 0, 0, -1, 0));
  ASSERT_EQ(0, fcbRun(44, FCB_START_AT, 0));
  Tick(0);
  EXPECT_EQ(25, Count(macro.calls, "recall "));
  EXPECT_EQ("recall 25/2", macro.calls.back());
  EXPECT_EQ(2, TLMacro_RetryTiming);
  EXPECT_EQ((std::vector<uint16_t>{26, 27, 28, 29, 30, 0}),
            std::vector<uint16_t>(TLMacro_RetryReg, TLMacro_RetryReg + 6));
  Tick(1);
  EXPECT_EQ(25, Count(macro.calls, "recall "));
  Tick(0);
  EXPECT_EQ(30, Count(macro.calls, "recall "));
  EXPECT_EQ("recall 30/2", macro.calls.back());
  EXPECT_EQ(0, TLMacro_RetryReg[0]);
  EXPECT_EQ(2, TLMacro_RetryTiming);  // 5 x 7 / 250 + 2
}

// A register of 40 events is recalled at once; recalls after it wait
// 40 x 7 / 250 + 2 = 3 fields.
TEST_F(DevManTest, BigRegisterRecalledAtOnceAndLaterOnesWaitThreeFields) {
  macro.events[7] = 40;
  TlMacroEvent_t big{7, TL_MACRO_RECALL}, next{8, TL_MACRO_RECALL};
  Tick(0);
  tlTLMacroExecRunData(44, &big, nullptr, 0);
  EXPECT_EQ((std::vector<std::string>{"recall 7/2"}), macro.calls);
  EXPECT_EQ(3, TLMacro_RetryTiming);
  Tick(1);
  tlTLMacroExecRunData(44, &next, nullptr, 0);
  EXPECT_EQ(1u, macro.calls.size());
  Tick(0);
  EXPECT_EQ(1u, macro.calls.size());
  Tick(1);
  EXPECT_EQ((std::vector<std::string>{"recall 7/2", "recall 8/2"}), macro.calls);
}

// The round recalls the head always and then while the total stays at
// most 25; the rest keeps its order at the front of the queue.
TEST_F(DevManTest, RetryRoundKeepsTheBudgetAndTheOrder) {
  macro.events[1] = 30, macro.events[2] = 20, macro.events[3] = 5, macro.events[4] = 1;
  for (int r = 1; r <= 4; ++r) tlTLMacroRetryAdd(static_cast<uint16_t>(r));
  TLMacro_RetryTiming = 1;
  Tick(0);
  EXPECT_EQ((std::vector<std::string>{"recall 1/2"}), macro.calls);
  EXPECT_EQ(30 * 7 / 250 + 2, TLMacro_RetryTiming);
  EXPECT_EQ((std::vector<uint16_t>{2, 3, 4, 0}), std::vector<uint16_t>(TLMacro_RetryReg, TLMacro_RetryReg + 4));
  Tick(1);
  Tick(0);
  EXPECT_EQ((std::vector<std::string>{"recall 1/2", "recall 2/2", "recall 3/2"}), macro.calls);
  EXPECT_EQ(4, TLMacro_RetryReg[0]);
}

// A queued register without events is recalled and leaves the queue; the
// registers behind it follow in the next round.
TEST_F(DevManTest, RecalledRegisterWithoutEventsLeavesTheQueue) {
  macro.events[9] = 0;
  tlTLMacroRetryAdd(9);
  TLMacro_RetryTiming = 1;
  Tick(0);
  EXPECT_EQ((std::vector<std::string>{"recall 9/2"}), macro.calls);
  EXPECT_EQ(0, TLMacro_RetryReg[0]);
  EXPECT_EQ(0, TLMacro_RetryTiming);
  // A later overflow queues 11 behind nothing: it alone is recalled.
  macro.calls.clear();
  TlMacroEvent_t big{10, TL_MACRO_RECALL}, next{11, TL_MACRO_RECALL};
  macro.events[10] = 25;
  Tick(1);
  tlTLMacroExecRunData(44, &big, nullptr, 0);
  tlTLMacroExecRunData(44, &next, nullptr, 0);
  for (int f = 0; f < 3; ++f) Tick(f & 1);
  EXPECT_EQ((std::vector<std::string>{"recall 10/2", "recall 11/2"}), macro.calls);
}

// The 250th register waiting finds the queue full: a log line, and every
// waiting recall is dropped.
TEST_F(DevManTest, FullRetryQueueLogsAndDropsTheWaitingRecalls) {
  TLMacro_RetryTiming = 5;
  std::vector<TlMacroEvent_t> ev = Recalls(1, 250);
  for (int i = 0; i < 249; ++i) tlTLMacroExecRunData(44, &ev[i], nullptr, 0);
  EXPECT_EQ(249, TLMacro_RetryReg[248]);
  EXPECT_EQ(0, LogCount("---- MCRO Exec (Retry) Err!! ----\n"));
  tlTLMacroExecRunData(44, &ev[249], nullptr, 0);
  EXPECT_EQ(1, LogCount("---- MCRO Exec (Retry) Err!! ----\n"));
  EXPECT_EQ(0, TLMacro_RetryReg[0]);
  EXPECT_EQ(0, TLMacro_RetryTiming);
  EXPECT_TRUE(macro.calls.empty());
}

// Takes, take all, unknown kinds; the track reset stops every macro.
TEST_F(DevManTest, TakesAndTrackReset) {
  TlMacroEvent_t take{12, TL_MACRO_TAKE}, all{0, TL_MACRO_TAKE_ALL}, odd{12, 1};
  tlTLMacroExecRunData(44, &take, nullptr, 0);
  tlTLMacroExecRunData(44, &odd, nullptr, 0);
  EXPECT_EQ((std::vector<std::string>{"take 12"}), macro.calls);
  tlTLMacroExecRunData(44, &all, nullptr, 0);
  EXPECT_EQ(251, Count(macro.calls, "take "));
  EXPECT_EQ("take 250", macro.calls.back());
  tlTLMacroRetryAdd(3);
  TLMacro_RetryTiming = 2;
  wkStatus = 1;
  tlTLMacro_TrackReset();
  EXPECT_EQ("all stop", macro.calls.back());
  EXPECT_EQ(0, TLMacro_RetryReg[0]);
  EXPECT_EQ(0, TLMacro_RetryTiming);
  EXPECT_EQ(0, wkStatus);
}

// Rewind events: a recall of an existing register, a take all; a
// register that does not exist adds nothing and is no failure.
TEST_F(DevManTest, RewindEventsAtCountZero) {
  TlDev_Links().Macro_Register_Exist = [](int r) { return r == 5 ? 1 : 0; };
  fcbResetTrack(44);
  TlMacroEvent_t have{5, TL_MACRO_RECALL}, missing{6, TL_MACRO_RECALL}, all{0, TL_MACRO_TAKE_ALL};
  int32_t cursor = 4;
  EXPECT_EQ(1, tlSetTLMacroRewData(&cursor, reinterpret_cast<uint8_t*>(&have)));
  EXPECT_EQ(0, cursor);
  cursor = -6;
  EXPECT_EQ(1, tlSetTLMacroRewData(&cursor, reinterpret_cast<uint8_t*>(&missing)));
  EXPECT_EQ(1, tlSetTLMacroRewData(&cursor, reinterpret_cast<uint8_t*>(&all)));
  EXPECT_EQ(-6, cursor);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {0, 0}}), Track(44));
}
