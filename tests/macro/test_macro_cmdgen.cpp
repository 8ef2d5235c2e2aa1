// Macro command generation: the commands each event kind sends, on which
// route, with the switcher's current state read from its status image.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cmd_ctrl/zvkxcmd_leaf.h"
#include "common/timecode.h"
#include "duv_cmd/zvkbuf.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_event.h"
#include "macro/macro_eventinfo.h"
#include "slots/pnlcmd_slots.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_items.h"
#include "setup/setup_keyer.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "xpt_fixture.h"

namespace {

// "route: bytes" of every send, the byte count dropped when it agrees.
std::vector<std::string>& sent() {
  static std::vector<std::string> v;
  return v;
}
void note(const char* route, int pid, const uint8_t* d, int n) {
  std::string s = std::string(route) + " " + std::to_string(pid) + ":";
  int from = 0;
  if (pid == 10 && n >= 2 && (d[0] | d[1] << 8) == n - 2) from = 2;
  char b[8];
  for (int i = from; i < n; ++i) {
    snprintf(b, sizeof b, " %d", d[i]);
    s += b;
  }
  sent().push_back(s);
}

// An event of data cells, each a list of data bytes (byte 0 the count).
struct Ev {
  std::vector<uint8_t> b;
  Ev(int id, std::vector<std::vector<int>> cells, bool recorded = false) {
    b.assign((cells.size() + 1) * kMacroCellBytes, 0);
    uint8_t* h = b.data();
    if (recorded) {
      h[0] = kMacroCellRecordedHead;
      MacroCell_Put16(h + 2, 0xFFFF);
      MacroCell_Put16(h + 8, id);
      MacroCell_Put16(h + 10, cells.empty() ? 0xFFFF : 1);
    } else {
      h[0] = kMacroCellStoredHead;
      MacroCell_Put16(h + 2, id);
      MacroCell_Put16(h + 4, cells.empty() ? 0xFFFF : 1);
    }
    for (size_t i = 0; i < cells.size(); ++i) {
      uint8_t* c = b.data() + (i + 1) * kMacroCellBytes;
      c[0] = kMacroCellDataKind;
      MacroCell_Put16(c + 2, i + 1 < cells.size() ? int(i + 2) : 0xFFFF);
      for (size_t k = 0; k < cells[i].size() && k < 16; ++k) c[4 + k] = uint8_t(cells[i][k]);
    }
  }
  void Run() const { MacroCmdGen(b.data(), int(b.size() / kMacroCellBytes), 0); }
};

// The last `n` bytes of an ME status element, written as the switcher's
// status would leave them.
void Status(int me, uint8_t code, int sub, int element, std::vector<uint8_t> bytes) {
  size_t size = 0;
  uint8_t* e = const_cast<uint8_t*>(tlyImg_Rov3Element(uint8_t(me), code, sub, element, &size));
  ASSERT_NE(nullptr, e) << "status item " << int(code);
  ASSERT_GE(size, bytes.size());
  memcpy(e + size - bytes.size(), bytes.data(), bytes.size());
}

class MacroCmdGenTest : public XptFixture {
 protected:
  void SetUp() override {
    XptFixture::SetUp();
    Macro_ResetForTest();
    Macro_InstallHooks();
    sent().clear();
    Xpt_Send().sendME_U = [](int t, int pid, const uint8_t* d, int n, int me) {
      note(("me" + std::to_string(me) + "/" + std::to_string(t)).c_str(), pid, d, n);
      return 1;
    };
    Xpt_Send().sendDual = [](int, int pid, const uint8_t* d, int n) {
      note("pair", pid, d, n);
      return true;
    };
    Xpt_Send().send = [](int t, int pid, const uint8_t* d, int n) {
      note(("target" + std::to_string(t)).c_str(), pid, d, n);
      return true;
    };
  }
  void TearDown() override {
    Xpt_SendResetForTest();
    MacroCmd_ResetForTest();
    XptFixture::TearDown();
  }
  using Sent = std::vector<std::string>;
  Sent Take() {
    Sent s = sent();
    sent().clear();
    return s;
  }
};

TEST_F(MacroCmdGenTest, TransitionKindsOfMeCodeOne) {
  Status(1, 0x95, -1, 0, {0});  // pattern limit off
  struct Case {
    const char* what;
    Ev ev;
    Sent want;
  };
  const Case cases[] = {
      {"MECut", Ev(MCR_EV_MECut, {{1, 1}}), {"me1/1 10: 1 150 0 1 0 0 0"}},
      {"MECut of an invalid code", Ev(MCR_EV_MECut, {{1, 20}}), {}},
      {"clip pair type 55: command 154 only", Ev(MCR_EV_TransitionType, {{2, 1, 55}}), {"me1/1 10: 1 154 0 1 7"}},
      {"type 4: 154 with no clip, then 145",
       Ev(MCR_EV_TransitionType, {{2, 1, 4}}),
       {"me1/1 10: 1 154 0 1 0", "me1/1 10: 1 145 0 1 0 0 4"}},
      {"type 255 sends nothing", Ev(MCR_EV_TransitionType, {{2, 1, 255}}), {}},
      {"pattern limit Any toggles", Ev(MCR_EV_PatternLimit, {{2, 1, 255}}), {"me1/1 10: 1 149 0 1 1"}},
      {"pattern limit ToOn(1) while off: skipped", Ev(MCR_EV_PatternLimit, {{2, 1, 1}}), {}},
      {"sub code 5 selects the sub half", Ev(MCR_EV_MECut, {{1, 5}}), {"me1/1 10: 1 150 0 2 0 0 0"}},
      {"AUX mix bus 3 on, to the switcher target", Ev(MCR_EV_AuxMix, {{2, 3, 1}}), {"target1 10: 128 158 13 3 1"}},
      {"MEXpt through the crosspoint generator: A bus crosspoint 12",
       Ev(MCR_EV_MEXpt, {{5, 1, 0, 0, 12, 0}}),
       {"me1/1 10: 1 128 0 1 0 48 0"}},
      {"a recorded MEXpt head", Ev(MCR_EV_MEXpt, {{5, 1, 1, 0, 13, 0}}, true), {"me1/1 10: 1 128 0 1 1 52 0"}},
      {"Pause sends nothing", Ev(MCR_EV_Pause, {{4, 30, 0, 0, 0}}), {}},
      {"lever events send nothing", Ev(MCR_EV_METransitionFader, {{2, 1, 50}}), {}},
  };
  for (const Case& c : cases) {
    c.ev.Run();
    EXPECT_EQ(c.want, Take()) << c.what;
  }
}

// The rate command writes the switcher's transition rate item: after ME,
// 152, 0 and H come the target, the rate kind, the hundreds digit and the
// tens-and-units byte, so 30 frames of kind 0 read T 0 0 48 (the order the
// switcher's start values and status answers hold, 00 30).
TEST_F(MacroCmdGenTest, AutoTransitionsAndFadeToBlack) {
  // ME1 background rate 30 frames in the status; A/B crosspoints given.
  Status(1, 0x98, -1, 0, {0x00, 0x30});
  Ev(MCR_EV_MEAutoTransition, {{8, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x0C, 0x01, 0x2C}}).Run();
  EXPECT_EQ((Sent{"me1/1 10: 1 128 0 1 0 48 0", "me1/1 10: 1 128 0 1 1 176 4", "me1/1 10: 1 152 0 1 0 0 0 48",
                  "me1/1 10: 1 150 0 1 0 0 48"}),
            Take());
  // A given time: 300 frames -> BCD 03 00; crosspoints absent.
  Ev(MCR_EV_MEAutoTransition, {{8, 1, 0x2C, 0x01, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}).Run();
  EXPECT_EQ((Sent{"me1/1 10: 1 152 0 1 0 0 3 0", "me1/1 10: 1 150 0 1 0 3 0"}), Take());
  // Fade to black at the current rate 30: rate on the ME route, the
  // transition to both units.
  Status(0, 0x98, -1, 6, {0x00, 0x30});
  Ev(MCR_EV_FadeToBlack, {{4, 0xFF, 0xFF, 0xFF, 0xFF}}).Run();
  EXPECT_EQ((Sent{"me0/1 10: 0 152 0 1 2 0 0 48", "pair 10: 0 150 0 1 2 0 48"}), Take());
}

TEST_F(MacroCmdGenTest, KeyTransitionsFollowTheKeyState) {
  Status(1, 0x9E, 4, 2, {1});  // key 3 (index 2) on air
  // The first cell wants ToOn (0) for a key that is on: the whole event ends.
  Ev(MCR_EV_KeyAutoTransition, {{7, 1, 2, 0x1E, 0, 0, 0, 0}, {7, 1, 1, 0x1E, 0, 0, 0, 255}}).Run();
  EXPECT_EQ(Sent{}, Take());
  Ev(MCR_EV_KeyAutoTransition, {{7, 1, 2, 0x1E, 0, 0, 0, 1}}).Run();
  EXPECT_EQ((Sent{"me1/1 10: 1 152 0 1 34 0 0 48", "me1/1 10: 1 150 0 1 34 0 48"}), Take());
  // A recorded event with link bit 0 (the stored next-transition link byte,
  // mirrored at the init pass) and key 2 (index 1) linked to key 3.
  Eng()[16864] = 1;
  Setup_InitEngBuffer();
  ASSERT_EQ(1, Pnlcmd_GetTrans_Next2Local() & 1);
  Eng()[9700 + 2 * (8 * 1 + 2)] = 1 << 2;
  Status(1, 0x98, -1, 3 * 33, {0x00, 0x45});
  Ev(MCR_EV_KeyAutoTransition, {{7, 1, 2, 0x1E, 0, 0, 0, 1}}, true).Run();
  EXPECT_EQ((Sent{"me1/1 10: 1 152 0 1 34 0 0 48", "me1/1 10: 1 150 0 1 34 0 48", "me1/1 10: 1 150 0 1 33 0 69"}),
            Take());
  Ev(MCR_EV_KeyCut, {{3, 1, 2, 1}}).Run();
  EXPECT_EQ((Sent{"me1/1 10: 1 150 0 1 34 0 0"}), Take());
  Ev(MCR_EV_KeyCut, {{3, 1, 2, 0}}).Run();
  EXPECT_EQ(Sent{}, Take());
}

// On an ME whose keys keep a rate per direction, the key's on-air state is
// the rate kind byte (right after the target) and the Current rate is the one
// of that direction: key 3 on air, its kind-1 rate 125 frames -> 34 1 1 37.
TEST_F(MacroCmdGenTest, KeyRatePerDirectionGoesInTheKindByte) {
  uint8_t* trans = const_cast<uint8_t*>(zvkXCmd_SysTransElement(ZvkXBuf_TallyUnit(1), 0x04, 1));
  ASSERT_NE(nullptr, trans);
  trans[7] = 1;
  Status(1, 0x9E, 4, 2, {1});
  Status(1, 0x98, -1, 1 + 3 * 34, {0x01, 0x25});
  Ev(MCR_EV_KeyAutoTransition, {{7, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 1}}).Run();
  EXPECT_EQ((Sent{"me1/1 10: 1 152 0 1 34 1 1 37", "me1/1 10: 1 150 0 1 34 1 37"}), Take());
  trans[7] = 0;
}

TEST_F(MacroCmdGenTest, NextTransitionAndClipTransition) {
  Ev(MCR_EV_NextTransition, {{12, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1}}).Run();
  EXPECT_EQ((Sent{"me1/1 10: 1 144 0 1 192 129 0"}), Take());
  ClipTransTypeSend(2, 3, 67);
  ClipTransTypeSend(2, 3, 50);
  EXPECT_EQ((Sent{"me2/1 10: 2 154 0 3 19", "me2/1 10: 2 154 0 3 0"}), Take());
}

TEST_F(MacroCmdGenTest, SnapshotGroupsAndTimelineRecalls) {
  static std::vector<std::string> recalls;
  recalls.clear();
  PnlCmd_Links().SS_SnapShot_recall = [](const uint16_t* r, int reg, int a, int b) {
    std::string s;
    for (int w = 0; w < 6; ++w) s += std::to_string(r[w]) + " ";
    recalls.push_back(s + std::to_string(reg) + " " + std::to_string(a) + " " + std::to_string(b));
    return true;
  };
  // Region codes 1, 2 and 3 are ME1, ME2 and ME3: bits 1, 2 and 3 of the
  // selection's word 1 (word 0 holds the DMEs).
  Ev(MCR_EV_Snapshot, {{8, 1, 0, 5, 1}, {8, 2, 0, 5, 1}, {8, 3, 0, 6, 0}}).Run();
  EXPECT_EQ((std::vector<std::string>{"0 6 0 0 0 0 5 1 1", "0 8 0 0 0 0 6 0 0"}), recalls);
  static std::vector<MacroTLRecallReg> taken;
  taken.clear();
  MacroCmd_Links().SB_ShotBox_recallDisposable = [](MacroTLRecallReg r, int kind) {
    EXPECT_EQ(2, kind);
    taken.push_back(r);
  };
  const Ev tl(MCR_EV_TimelineRecall, {{3, 1, 0, 7}, {3, 255, 0, 9}});
  tl.Run();
  tl.Run();
  ASSERT_EQ(2u, taken.size());
  for (const MacroTLRecallReg& r : taken) {
    ASSERT_EQ(2, r.count);
    EXPECT_EQ(0, r.e[0].region);
    EXPECT_EQ(7, r.e[0].reg);
    EXPECT_EQ(255, r.e[1].region) << "the current selection stays 255";
    EXPECT_EQ(9, r.e[1].reg);
    EXPECT_EQ(8, r.e[1].flags);
  }
}

// Timeline run kinds: the cells' regions in the selection words, masked by
// the ten-key's assignment; a set of master alone does nothing; master
// joins when the common selection holds it.
TEST_F(MacroCmdGenTest, TimelineRunRegionSets) {
  static std::vector<std::string> calls;
  static REGION_SELECT common;
  calls.clear();
  common = REGION_SELECT{};
  static constexpr auto log = [](const char* what, const REGION_SELECT* s) {
    std::string t = what;
    for (int w = 0; w < 6; ++w) t += " " + std::to_string(s->word[w]);
    calls.push_back(t);
  };
  MacroCmdLinks& l = MacroCmd_Links();
  l.NU_RgnSelector_getRgnGrp = [](MacroRegionSet* out) { *out = common; };
  l.NU_RgnSelector_setRgnGrp = [](const MacroRegionSet* s) { log("set", s); };
  l.FilterTenKeyRgnAssign = [](MacroRegionSet* s) { s->word[0] = 0; };  // no DME assigned
  l.TLKF_SendRewind = [](const MacroRegionSet* s) { log("rewind", s); };
  l.TLKF_SendFF = [](const MacroRegionSet* s) { log("ff", s); };
  // ME1 and ME2 (codes 1, 2) and DME1 (code 12), which the assignment drops.
  Ev(MCR_EV_TimelineRewind, {{1, 1}, {1, 2}, {1, 12}}).Run();
  EXPECT_EQ((std::vector<std::string>{"set 0 6 0 0 0 0", "rewind 0 6 0 0 0 0"}), calls);
  calls.clear();
  Ev(MCR_EV_TimelineFF, {{1, 35}}).Run();  // master alone
  Ev(MCR_EV_TimelineFF, {{1, 12}}).Run();  // DME1, not assigned
  EXPECT_EQ(std::vector<std::string>{}, calls);
  // The common selection holds master (word 4 bit 1): it joins ME4 (word 5 bit 0).
  common.word[4] = 2;
  Ev(MCR_EV_TimelineFF, {{1, 40}}).Run();
  EXPECT_EQ((std::vector<std::string>{"set 0 0 0 0 2 1", "ff 0 0 0 0 2 1"}), calls);
}

TEST_F(MacroCmdGenTest, ClipsCueRecallAndAudio) {
  static std::vector<std::vector<int>> cues;
  cues.clear();
  MacroCmd_Links().TLMC_SendSetFmClipCueupTC = [](uint32_t status, uint32_t, int frames) {
    cues.push_back({int(status), frames});
  };
  MacroCmd_Links().MacroEventExec_VtrCue = [](uint32_t without, int, uint32_t with, int origin) {
    EXPECT_EQ(173, origin);
    cues.push_back({int(without), int(with)});
  };
  // Device 15 is clip 2; 01:00:10:00 is one hour and 300 frames at 30 fps.
  ASSERT_EQ(30, TcGetInfField(TC_INF_SEC, sysGetSystemTCRef()) / 2) << "the test's system runs at 30 frames";
  Ev(MCR_EV_Cue, {{5, 15, 0x01, 0x00, 0x10, 0x00}, {5, 3, 0xFF, 0xFF, 0xFF, 0xFF}}).Run();
  EXPECT_EQ((std::vector<std::vector<int>>{{4, 300}, {1 << 2, 1 << 14}}), cues);
  // Clip recall "a/b" of device 16 (clip 3) as a pair.
  Ev rec(MCR_EV_ClipRecall, {{3, 16, 1}, {'a', '/', 'b'}});
  rec.Run();
  std::string path = "/a/b.SFH";
  std::string want = "target1 10: 64 129 0 2 1 0 1 0 0";
  // Built by append (GCC 12 at -O2 takes a literal plus a temporary
  // string for a copy past its end).
  for (int i = 0; i < 128; ++i) want.append(" ").append(std::to_string(i < int(path.size()) ? uint8_t(path[i]) : 0));
  EXPECT_EQ((Sent{"target1 3: 4 20 128 34 1", want}), Take());
  // A count byte longer than the stored name cells stays inside them and
  // inside the 128-byte field.
  Ev(MCR_EV_ClipRecall, {{250, 14, 0}, std::vector<int>(16, 'x')}).Run();
  const Sent s = Take();
  ASSERT_EQ(2u, s.size());
  EXPECT_NE(std::string::npos, s[1].find(" 47 120 120")) << s[1];
  // Audio of clip device 20 (clip 7); device 5 is not a clip: nothing.
  Ev(MCR_EV_Audio, {{2, 20, 1}, {2, 5, 1}}).Run();
  EXPECT_EQ((Sent{"target1 10: 64 131 3 7 0 1"}), Take());
}

TEST_F(MacroCmdGenTest, ChainsStayInsideTheirBuffer) {
  // A data cell linking outside the event's 2-cell buffer ends the walk.
  Ev e(MCR_EV_MECut, {{1, 1}});
  MacroCell_Put16(e.b.data() + kMacroCellBytes + 2, 1500);
  e.Run();
  EXPECT_EQ((Sent{"me1/1 10: 1 150 0 1 0 0 0"}), Take());
  // Not a head, an id above 49: nothing.
  Ev none(MCR_EV_MECut, {{1, 1}});
  MacroCmdGen(none.b.data(), 2, 1);
  MacroCell_Put16(none.b.data() + 2, 50);
  none.Run();
  EXPECT_EQ(Sent{}, Take());
}

TEST_F(MacroCmdGenTest, PadTablesAndCommandInfo) {
  EXPECT_EQ(99, MacroCmd_GetXptPadTbl(5)->block);
  EXPECT_EQ(143, MacroCmd_GetXptPadTbl(13)->block);
  EXPECT_EQ(255, MacroCmd_GetXptPadTbl(14)->code);
  EXPECT_EQ(nullptr, MacroCmd_GetXptPadTbl(15));
  EXPECT_EQ(6, MacroCmd_GetMeXptPadTbl(11)->pad);
  EXPECT_EQ(nullptr, MacroCmd_GetMeXptPadTbl(13));
  // A replayed utility press sees the cell's status, 255 afterwards.
  static int seen = -1;
  MacroCmd_Links().mac_utility_KeyBus_cmd_infomation = [](int, int) {
    seen = Pnlmain_GetMacroCmdInfo();
    return 0;
  };
  static int pushed = -1;
  MacroCmd_Links().SBU_SbUtil_memRcl_KeyBus_ButtonPushed = [](int b) { pushed = b; };
  Ev(MCR_EV_KeyBusUtilityButton, {{4, 1, 2, 5, 1}, {4, 1, 10, 5, 1}}).Run();
  EXPECT_EQ(1, seen);
  EXPECT_EQ(2 * 36 + 4, pushed) << "bank 10 is out of range and skipped";
  EXPECT_EQ(255, Pnlmain_GetMacroCmdInfo());
}

// "Panel Main" and "Timeline" run events at the same time: each command
// comes out whole and for its own event's ME.
TEST_F(MacroCmdGenTest, TwoThreadsRunEventsTogether) {
  static std::atomic<int> count{0}, bad{0};
  count = 0;
  bad = 0;
  Xpt_Send().sendME_U = [](int, int, const uint8_t* d, int n, int me) {
    if (n != 9 || d[2] != me || d[3] != 150) ++bad;
    ++count;
    return 1;
  };
  const Ev a(MCR_EV_MECut, {{1, 1}, {1, 1}}), b(MCR_EV_MECut, {{1, 2}, {1, 2}});
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) b.Run();
  });
  for (int i = 0; i < 200; ++i) a.Run();
  other.join();
  EXPECT_EQ(800, count.load());
  EXPECT_EQ(0, bad.load());
}

}  // namespace

