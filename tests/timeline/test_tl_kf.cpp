// Keyframe routing, the send step, auto execution, the jog watchdog and
// the fader follower, with recorders in the engines' and owners' slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/sysinfo.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"
#include "timeline/tl_kfcodec.h"

namespace {

typedef std::vector<uint8_t> Bytes;
// One log shared by all recorders, so a comparison with it checks the order between engines and
// owners as well as the calls themselves.
std::vector<std::string> g_calls;
void rec(const std::string& s) { g_calls.push_back(s); }
// Indexed by the TLKF_ENG_ values, so the order of the names has to follow them.
const char* const kEng[] = {"Qde", "Zvk", "Pnl"};

REGION_SELECT Word(int i, uint16_t v) {
  REGION_SELECT r{};
  r.word[i] = v;
  return r;
}
// Lays out a command as the handlers read it: the 12-byte selection, then an optional 12-byte
// reference selection, then the parameters at byte 12 or, with a reference, at byte 24. The buffer
// is zeroed, so parameters not given read as 0.
Bytes Payload(const REGION_SELECT& sel, Bytes rest = {}, const REGION_SELECT* ref = nullptr) {
  Bytes p(64, 0);
  memcpy(p.data(), &sel, 12);
  if (ref) memcpy(p.data() + 12, ref, 12);
  std::copy(rest.begin(), rest.end(), p.begin() + (ref ? 24 : 12));
  return p;
}

// Answers of the stubs. The slots take plain function pointers and their lambdas cannot capture,
// so a test steers them through these globals; SetUp restores the defaults.
int g_zvkDelay = 9, g_pnlDelay = 0, g_runResult = 1, g_pnlReady = 1, g_faderStatus = 1;
int32_t g_startCount = 0;

// Every engine slot records "<engine> <what>".
template <int Eng>
void BindEngine() {
  // The engine number is a template argument, so each lambda knows its engine without a capture
  // and still converts to a function pointer.
  TlkfEngineSlots& e = Timeline_Slots().engine[Eng];
  for (int c = 0; c < 33; ++c)
    e.recv[c] = [](const uint8_t* p) {
      uint16_t w[6];
      memcpy(w, p, 12);
      rec(std::string(kEng[Eng]) + " cmd");
    };
  e.AutoExecute = [](KfAutoxInf_t*) {
    rec(std::string(kEng[Eng]) + " AutoExecute");
    // Just the panel's answer can be changed; the other engines report 1 at once.
    return Eng == TLKF_ENG_PNL ? g_pnlReady : 1;
  };
  e.RecvRecall = [](const uint8_t*) { rec(std::string(kEng[Eng]) + " RecvRecall"); };
  e.RecvFromTo = [](int cmd, const uint8_t*, int32_t from, int, int32_t to, int) {
    rec(std::string(kEng[Eng]) + " FromTo " + std::to_string(cmd) + " " + std::to_string(from) + ".." +
        std::to_string(to));
  };
  e.RecvFader = [](const uint8_t* p, int dir) {
    uint16_t v;
    // The fader value lies at byte 24 in host order, where the fader helper of the stroke test
    // puts it.
    memcpy(&v, p + 24, 2);
    char t[40];
    snprintf(t, sizeof t, "%s Fader %04X %d", kEng[Eng], v, dir);
    rec(t);
  };
}

class Keyframe : public ::testing::Test {
 protected:
  void SetUp() override {
    // The slots are emptied before anything is bound: a reset further down would wipe the engine
    // recorders and the handlers that Cmd calls through the cmd table.
    Timeline_Slots() = TimelineSlots{};
    g_calls.clear();
    g_zvkDelay = 9;
    g_pnlDelay = 0;
    g_runResult = 1;
    g_pnlReady = 1;
    g_faderStatus = 1;
    g_startCount = 0;
    System::SetUid(1);
    TLKF_LocalInit();
    BindEngine<TLKF_ENG_QDE>();
    BindEngine<TLKF_ENG_ZVK>();
    BindEngine<TLKF_ENG_PNL>();
    TlkfEngineSlots* e = Timeline_Slots().engine;
    e[TLKF_ENG_ZVK].GetDelay = [](const REGION_SELECT*) { return g_zvkDelay; };
    e[TLKF_ENG_PNL].GetDelay = [](const REGION_SELECT*) { return g_pnlDelay; };
    TimelineSlots& s = Timeline_Slots();
    // Stands in for the run builder: the start count comes back through the pointer, and a result
    // of 0 means that no run could be built.
    s.TL_MakeRunData = [](KfAutoxInf_t*, int32_t* start, int kind) {
      rec("TL_MakeRunData " + std::to_string(kind));
      *start = g_startCount;
      return g_runResult;
    };
    s.TL_StartRunData = [](const REGION_SELECT*, int32_t count) { rec("TL_StartRunData " + std::to_string(count)); };
    s.TL_RecallDataSet = [](const REGION_SELECT* sel) { rec("TL_RecallDataSet " + std::to_string(sel->word[3])); };
    s.notifyGpiOutAction = [](int a, int v) { rec("notifyGpiOutAction " + std::to_string(a) + "," + std::to_string(v)); };
    s.TLKF_GetFaderStatus = [](const REGION_SELECT*) { return g_faderStatus; };
    TLKF_BindHandlers();
    // Opens all regions for writing. With the set left empty a recall would still step through its
    // states but call no engine, as RunEntries shows at its end.
    for (uint16_t& w : kfEnbRgn.word) w = 0xFFFF;
  }
  void TearDown() override {
    Timeline_Slots() = TimelineSlots{};
    // The send link is not part of the slots, so it has to be taken back separately.
    TLKF_SetSendLinkForTest(nullptr);
  }
  static void Cmd(int c, const Bytes& p) { Timeline_Slots().cmd[c](p.data()); }
};

// The engines each command reaches, by the one selection word set.
TEST_F(Keyframe, RoutingByRegionWords) {
  // Each row names the engine expected for words 0, 1, 5, 2 and 4; an empty name means that the
  // command reaches nobody through that word.
  struct Row {
    std::vector<int> cmds;
    const char* w0;
    const char* w1;
    const char* w5;
    const char* w2;
    const char* w4;
  } rows[] = {
      {{2, 4, 7, 9, 13, 15, 17, 28}, "Qde", "Zvk", "Zvk", "Pnl", "Pnl"},
      {{5, 6, 8, 16, 22, 25, 26}, "Qde", "Zvk", "Zvk", "Pnl", ""},
      {{23, 24, 31}, "Qde", "Zvk", "Zvk", "", ""},
      {{29}, "Qde", "Zvk", "Zvk", "Pnl", ""},
  };
  for (const Row& r : rows) {
    for (int c : r.cmds) {
      const std::pair<int, const char*> words[] = {{0, r.w0}, {1, r.w1}, {5, r.w5}, {2, r.w2}, {4, r.w4}};
      for (auto [word, want] : words) {
        g_calls.clear();
        Cmd(c, Payload(Word(word, 1)));
        // The whole log is compared, so an additional call to another engine fails the row just as
        // a missing one does.
        const std::vector<std::string> expect =
            *want ? std::vector<std::string>{std::string(want) + " cmd"} : std::vector<std::string>{};
        EXPECT_EQ(expect, g_calls) << "command " << c << " word " << word;
      }
    }
  }
}

TEST_F(Keyframe, RecallEntries) {
  // Word 1 selects the Zvk engine and word 4 the panel, so both parts of a recall would have
  // something to do.
  REGION_SELECT both = Word(1, 1);
  both.word[4] = 4;
  // Kind 3: nothing at all, not even the shot box / macro part.
  Cmd(3, Payload(both, {5, 0, 3, 0}));
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(0, kfAutoxInf.state);
  // w4 only: the panel's recall at once, auto execution untouched.
  Cmd(3, Payload(Word(4, 4), {5, 0, 1, 0}));
  EXPECT_EQ(std::vector<std::string>{"Pnl RecvRecall"}, g_calls);
  EXPECT_EQ(0, kfAutoxInf.state);
  // Existence check: no selected engine has the register.
  Timeline_Slots().engine[TLKF_ENG_ZVK].ChkRegExist = [](const uint8_t*) { return 0; };
  Timeline_Slots().engine[TLKF_ENG_QDE].ChkRegExist = [](const uint8_t*) { return 1; };  // not selected
  // The parameters are the register, low byte first (5, 0), then the kind and a last byte, which
  // is 1 here. Qde has the register but is not selected, so its answer must not count and noReg
  // becomes 1.
  Cmd(3, Payload(both, {5, 0, 2, 1}));
  EXPECT_EQ(3, kfAutoxInf.state);
  EXPECT_EQ(18, kfAutoxInf.mode);
  EXPECT_EQ(1, kfAutoxInf.noReg);
  EXPECT_EQ(5, kfAutoxInf.reg);
  // Run kind 2 is dropped.
  kfAutoxInf.state = 0;
  Cmd(20, Payload(Word(1, 1), {2}));
  EXPECT_EQ(0, kfAutoxInf.state);
}

int g_cvtOk = 0;
TEST_F(Keyframe, RangeConversionByTheReferenceEngine) {
  // Turns a keyframe into a hundred times its number, so 3 and 7 must arrive as 300 and 700.
  Timeline_Slots().engine[TLKF_ENG_ZVK].CvtKfToTime = [](const uint8_t*, uint16_t kf, int32_t* t, int* f) {
    *t = kf * 100;
    *f = 1;
    return g_cvtOk;
  };
  // The reference selects Zvk through word 5, while the command itself goes to Qde and the panel.
  // This shows that the engine that converts need not be one that receives.
  const REGION_SELECT ref = Word(5, 2);
  REGION_SELECT sel = Word(0, 1);
  sel.word[4] = 4;
  // Delete (11): kind 2, from keyframe 3 to 7 (host order).
  const Bytes p = Payload(sel, {2, 3, 0, 7, 0}, &ref);
  g_cvtOk = 0;
  // When the conversion fails the delete is dropped for all engines instead of going out with
  // unconverted times.
  Cmd(11, p);
  EXPECT_TRUE(g_calls.empty());
  g_cvtOk = 1;
  Cmd(11, p);
  EXPECT_EQ((std::vector<std::string>{"Qde FromTo 11 300..700", "Pnl FromTo 11 300..700"}), g_calls);
  // Another kind: no conversion, zero times.
  g_calls.clear();
  // The converter would still succeed here, so the zero times come from the kind and not from a
  // failure.
  Cmd(11, Payload(sel, {1, 3, 0, 7, 0}, &ref));
  EXPECT_EQ((std::vector<std::string>{"Qde FromTo 11 0..0", "Pnl FromTo 11 0..0"}), g_calls);
}

// Field by field, parity alternating from 0.
std::vector<int> Walk(int fields, int first = 0) {
  // Collects the state after each field, so entry n of the result is where step n ended.
  std::vector<int> states;
  for (int f = 0; f < fields; ++f) {
    TLKF_AutoExecute((first + f) & 1);
    states.push_back(kfAutoxInf.state);
  }
  return states;
}

TEST_F(Keyframe, RecallAndRunWalk) {
  // The Zvk delay stays at 9, so the two engines disagree and the larger delay has to win.
  g_pnlDelay = 5;
  g_startCount = -20;
  REGION_SELECT sel = Word(1, 0x0002);  // ME1
  // Word 3 brings the panel into the auto execution. With word 1 alone, as in RunEntries, just Zvk
  // is called.
  sel.word[3] = 0x0001;                 // device 1
  Cmd(3, Payload(sel, {5, 0, 2, 0}));
  ASSERT_EQ(3, kfAutoxInf.state);
  // State 6 shows for ten fields with the delay of 9. State 10 is reached in the 17th field, which
  // has parity 0; the start count -20 is even, so the 18th field with parity 1 may start at once.
  const std::vector<int> want = {4, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 8, 9, 10, 0};
  EXPECT_EQ(want, Walk(static_cast<int>(want.size())));
  EXPECT_EQ((std::vector<std::string>{"Zvk AutoExecute", "Pnl AutoExecute", "Zvk AutoExecute", "Pnl AutoExecute",
                                      "TL_RecallDataSet 1", "TL_MakeRunData 0", "Zvk AutoExecute",
                                      "Pnl AutoExecute", "TL_StartRunData -20"}),
            g_calls);
  EXPECT_EQ(9u, kfAutoxInf.delay);
}

TEST_F(Keyframe, RunEntries) {
  // A plain run notifies the GPI outputs; the start waits for the parity
  // opposite to the start count's.
  g_startCount = 3;
  Cmd(20, Payload(Word(1, 1), {1}));
  // The start count 3 is odd. The first field builds the run, the second has parity 1 and waits,
  // and the third has parity 0 and starts it.
  EXPECT_EQ((std::vector<int>{10, 10, 0}), Walk(3, 0));
  EXPECT_EQ((std::vector<std::string>{"TL_MakeRunData 1", "Zvk AutoExecute", "TL_StartRunData 3",
                                      "notifyGpiOutAction 9,0"}),
            g_calls);
  // A builder that fails ends it without a start.
  g_calls.clear();
  g_runResult = 0;
  Cmd(20, Payload(Word(1, 1), {0}));
  EXPECT_EQ((std::vector<int>{0}), Walk(1));
  EXPECT_EQ((std::vector<std::string>{"TL_MakeRunData 0"}), g_calls);
  // A recall on regions not writable this field calls no engine.
  g_calls.clear();
  kfEnbRgn = REGION_SELECT{};
  Cmd(3, Payload(Word(1, 1), {5, 0, 0, 0}));
  // Kind 0 ends after the recall: the states pass 4 to 7 and go to 0 without the run states 8 to
  // 10.
  EXPECT_EQ((std::vector<int>{4, 5, 6, 7, 0, 0}), Walk(6));
  EXPECT_TRUE(g_calls.empty());
}

// The field's writable regions are the snapshot's writable set, read
// anew every field; without it nothing is writable.
TEST_F(Keyframe, CheckRegionTakesTheWritableRegions) {
  // The field's writable physical set (not the active one) is converted.
  static REGION_SELECT logical;
  Timeline_Slots().SS_PhsRegionSelect_getActWrtblRgns = [](PHS_REGION_SELECT* active, PHS_REGION_SELECT* writable) {
    *active = PHS_REGION_SELECT{};
    active->panel = 0x0001;
    *writable = PHS_REGION_SELECT{};
    writable->macro = 0x0001;
  };
  Timeline_Slots().cvtPhsToLog = [](const PHS_REGION_SELECT* in, REGION_SELECT* sel) {
    *sel = in->macro == 1 && in->panel == 0 ? logical : REGION_SELECT{};
  };
  logical = Word(1, 0x0006);
  TLKF_CheckRegion();
  EXPECT_EQ(0, memcmp(&logical, &kfEnbRgn, sizeof logical));
  // A second value without any other change: a result kept from the first call would fail the
  // comparison.
  logical = Word(4, 0x0001);
  TLKF_CheckRegion();
  EXPECT_EQ(0, memcmp(&logical, &kfEnbRgn, sizeof logical));
  Timeline_Slots().cvtPhsToLog = nullptr;
  Timeline_Slots().SS_PhsRegionSelect_getActWrtblRgns = nullptr;
  TLKF_CheckRegion();
  const REGION_SELECT none{};
  EXPECT_EQ(0, memcmp(&none, &kfEnbRgn, sizeof none));
}

std::vector<std::pair<int, Bytes>> g_sent;
int g_linkOk = 1;
int FakeSend(int target, const uint8_t* d, int n, int type, int raw) {
  // Calls with another type or the raw flag are refused without being recorded.
  if (type != 1 || raw != 0) return 0;
  // The packet is recorded before the result is returned, so a refused hand-over also counts in
  // g_sent.
  g_sent.emplace_back(target, Bytes(d, d + n));
  return g_linkOk;
}

TEST_F(Keyframe, SendStep) {
  TLKF_SetSendLinkForTest(FakeSend);
  KfSendBuf_t e{};
  // A plain write leaves and frees the entry.
  g_sent.clear();
  // The builder returns the packet length, 6 bytes here, and TLKF_Send returns the same number
  // when the packet leaves.
  e.length = static_cast<uint64_t>(TLKF_WCMD_Run(e.packet, KFP_ZVK));
  TLKF_SetSendBuf(0, 0, e.length, &e, 0);
  EXPECT_EQ(0x88, e.cmdId);
  EXPECT_EQ(6, TLKF_Send(1, 1, &e));
  EXPECT_EQ(0, e.state);
  // Waiting for an answer that never comes: sent at steps 0, 62, 124 and
  // 186, dropped at step 247.
  g_sent.clear();
  TLKF_SetSendBuf(KFSB_ANSWER, 0, e.length, &e, 0);
  std::vector<int> sends;
  int freed = -1;
  // The limit of 400 steps ends the loop if the entry is never freed; freed then stays -1 and the
  // check fails.
  for (int step = 0; step < 400 && freed < 0; ++step) {
    const size_t before = g_sent.size();
    TLKF_Send(1, 1, &e);
    if (g_sent.size() != before) sends.push_back(step);
    if (e.state == 0) freed = step;
  }
  // The sends are 62 steps apart, and the drop comes 61 steps after the last one: 186 + 61 = 247.
  EXPECT_EQ((std::vector<int>{0, 62, 124, 186}), sends);
  EXPECT_EQ(247, freed);
  // Delay 3: sent on the 4th step.
  g_sent.clear();
  TLKF_SetSendBuf(KFSB_DELAYED, 3, e.length, &e, 0);
  for (int step = 0; step < 3; ++step) EXPECT_EQ(0, TLKF_Send(1, 1, &e));
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(6, TLKF_Send(1, 1, &e));
  // A refused hand-over goes again after the same wait.
  g_sent.clear();
  g_linkOk = 0;
  TLKF_SetSendBuf(0, 0, e.length, &e, 0);
  // The refused packet returns 0 and keeps its entry. It is already in g_sent, so the size stays 1
  // through step 61, and step 62 sends it again.
  EXPECT_EQ(0, TLKF_Send(1, 1, &e));
  g_linkOk = 1;
  for (int step = 1; step <= 61; ++step) TLKF_Send(1, 1, &e);
  EXPECT_EQ(1u, g_sent.size());
  EXPECT_EQ(6, TLKF_Send(1, 1, &e));
  EXPECT_EQ(0, e.state);
}

int g_3g = 0;
TEST_F(Keyframe, DualLinkSetupPacketsGoToThePairs) {
  TLKF_SetSendLinkForTest(FakeSend);
  Timeline_Slots().KF_zvkCmd_SetupSys_Ope_3GMode = [] { return g_3g; };
  struct Case {
    // In the first two rows the target is the host plus 128: 3 becomes 131 and 4 becomes 132. The
    // other rows keep host 3, with a 0x51 command byte, with mode 0 and with a first byte of 1.
    int mode, host;
    Bytes pk;
    int target;
  } cases[] = {
      {1, 3, {8, 4, 0, 0x82, 0x50, 0x03}, 131}, {1, 4, {8, 4, 0, 0x82, 0x03, 0x50}, 132},
      {1, 3, {8, 4, 0, 0x82, 0x51, 0x00}, 3},   {0, 3, {8, 4, 0, 0x82, 0x53, 0x00}, 3},
      {1, 3, {1, 4, 0, 0x82, 0x53, 0x00}, 3},
  };
  for (const Case& c : cases) {
    g_3g = c.mode;
    g_sent.clear();
    KfSendBuf_t e{};
    memcpy(e.packet, c.pk.data(), c.pk.size());
    TLKF_SetSendBuf(0, 0, c.pk.size(), &e, 0);
    TLKF_Send(c.host, 1, &e);
    ASSERT_EQ(1u, g_sent.size());
    EXPECT_EQ(c.target, g_sent[0].first);
  }
}

TEST_F(Keyframe, JogWatchdog) {
  Bytes jog = Payload(Word(1, 0x0002), {0x10, 0});
  Bytes jog2 = Payload(Word(2, 0x0001), {0x10, 0});
  for (int f = 0; f < 10; ++f) {
    // The second region is jogged a single time, in cycle 3, yet the stop at the end has to
    // include it.
    Cmd(29, f == 3 ? jog2 : jog);
    TLKF_StatusSense(f & 1);
  }
  g_calls.erase(std::remove(g_calls.begin(), g_calls.end(), "Zvk cmd"), g_calls.end());
  g_calls.erase(std::remove(g_calls.begin(), g_calls.end(), "Pnl cmd"), g_calls.end());
  EXPECT_TRUE(g_calls.empty());
  // Stop commands carry the jogged regions of all engines.
  for (int e : {TLKF_ENG_ZVK, TLKF_ENG_PNL})
    Timeline_Slots().engine[e].recv[26] = [](const uint8_t* p) { rec("stop " + std::to_string(p[2]) + "," + std::to_string(p[4])); };
  // The cycle after the last jog counts; four silent ones more, and the
  // fifth sends the stop.
  for (int f = 1; f <= 4; ++f) TLKF_StatusSense(f & 1);
  EXPECT_TRUE(g_calls.empty());
  TLKF_StatusSense(1);
  EXPECT_EQ((std::vector<std::string>{"stop 2,1", "stop 2,1"}), g_calls);
}

TEST_F(Keyframe, FaderStroke) {
  auto fader = [](uint16_t v) {
    Bytes p = Payload(Word(1, 1));
    memcpy(p.data() + 24, &v, 2);
    return p;
  };
  Cmd(21, fader(0x1234));  // not followed yet: ignored
  EXPECT_EQ(0, TLKF_GetCurrentFaderStatus());
  // Starting the stroke changes the status but forwards nothing itself.
  Cmd(21, fader(0xFFFF));  // a stroke from the top
  EXPECT_EQ(1, TLKF_GetCurrentFaderStatus());
  EXPECT_TRUE(g_calls.empty());
  // A stroke from the top is sent inverted: 0xFFFF - 0x1234 = 0xEDCB, with direction 1. Once the
  // bottom is reached the direction turns, and 0x0100 goes out as it is with direction 0.
  Cmd(21, fader(0x1234));
  Cmd(21, fader(0x0000));  // the bottom, inverted to the end
  Cmd(21, fader(0x0100));
  EXPECT_EQ((std::vector<std::string>{"Zvk Fader EDCB 1", "Zvk Fader FFFF 1", "Zvk Fader 0100 0"}), g_calls);
  g_calls.clear();
  g_faderStatus = 0;
  Cmd(21, fader(0x0200));
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Keyframe, Tables) {
  struct Jog {
    int16_t pulse;
    // The first two bytes are a signed value, high byte first: 8 gives 24, -8 gives -24 and -1
    // gives -4. A pulse of 0 still gives 4, not 0.
    Bytes out;
  } jogs[] = {{8, {0x00, 0x18, 0x00}}, {0, {0x00, 0x04, 0x00}}, {-1, {0xFF, 0xFC, 0x00}}, {-8, {0xFF, 0xE8, 0x00}}};
  for (const Jog& j : jogs) {
    uint8_t out[3];
    TLKF_CvtJogPulse(j.pulse, out);
    EXPECT_EQ(j.out, Bytes(out, out + 3)) << j.pulse;
  }
  const uint8_t trig[5] = {0x00, 0x00, 0x01, 0x40, 0x00};
  uint64_t map = ~0ull;
  tlkf_clr_recv_map(trig, &map);
  // The two flag bits set in trig clear seven map bits together: 1 to 4, 8, 12 and 13. The rest of
  // the map must stay untouched.
  EXPECT_EQ(~0ull & ~0x2006ull & ~0x1118ull, map);
  const uint8_t all[5] = {0x1C, 0x0E, 0x07, 0x60, 0x0E};
  map = ~0ull;
  tlkf_clr_recv_map(all, &map);
  // 0xFFFFE covers bits 1 to 19; bit 0 and those from 20 up stay set even with all these flags.
  EXPECT_EQ(~0ull & ~0xFFFFEull, map);
  KfSendBuf_t e{};
  e.length = static_cast<uint64_t>(TLKF_RCMD_RegExist(e.packet, KFP_ZVK));
  TLKF_SetSendBuf(KFSB_ANSWER, 0, e.length, &e, 0);
  EXPECT_EQ(423u, TLKF_GetSendCmdLen(&e));
  const uint8_t jog[3] = {0, 4, 0};
  e.length = static_cast<uint64_t>(TLKF_WCMD_VPlay(e.packet, KFP_ZVK, jog));
  ASSERT_EQ(9u, e.length);
  TLKF_SetSendBuf(0, 0, e.length, &e, 0);
  // A plain write counts with its own length, the nine bytes built above, while the entry waiting
  // for an answer is expected at 423.
  EXPECT_EQ(9u, TLKF_GetSendCmdLen(&e));
}

}  // namespace
