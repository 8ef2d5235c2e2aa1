// Macro tracks, recall and take on the timeline's real field-callback
// tracks, stepped field by field: where each event of a register lands,
// what a take runs, what a second recall does, the register lamps, the
// deferred keyframe calls and the macro log.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/dbgfunc.h"
#include "common/ringlog.h"
#include "macro/macro_buf.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_edit.h"
#include "macro/macro_event.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_log.h"
#include "macro/macro_mme.h"
#include "macro/macro_record.h"
#include "macro/macro_run.h"
#include "macro/macro_serial.h"
#include "macro/macro_text.h"
#include "macro/macro_track.h"
#include "menu_if/pnlmacrocmd.h"
#include "pnu_x_eff/eff_links.h"
#include "setup/setup_initsts.h"
#include "snapshot/ss_model.h"
#include "snapshot/ss_region.h"
#include "slots/pnlcmd_slots.h"
#include "timeline/fcb.h"
#include "timeline/timeline_install.h"
#include "xpt_fixture.h"

namespace {

// Size of the fake register store: one flat area of cells that Store() fills upward from index 0.
// A test may take at most 9001 cells in total, because a register stored again gets fresh cells
// and its old ones are not reused before the next SetUp.
constexpr int kAreaCells = 9001;
uint8_t g_area[kAreaCells * kMacroCellBytes];
// For each register, the head cell of each of its events in order. Index 0 is used too: the
// editing tests keep the work track's events there, while 1 to 250 are the registers a user can
// recall.
std::vector<int> g_index[251];
int g_next = 0;
// Counts lookups with a register below 0 or above 250. The stubs answer these with -1 instead of
// indexing the table, so a test can assert that the code under test rejected a bad number before
// looking it up.
int g_table_reads_out_of_range = 0;
std::vector<int> g_fired;  // GPI ports of the events run
// How many more times the recall check answers "not yet". It falls by one per question, so it
// measures fields only as long as the code asks once per field.
int g_busy_fields = 0;
std::pair<int, int> g_asked;  // the channel and register the link was last asked for
int g_checks = 0;
std::vector<std::pair<int, int>> g_deferred;
std::vector<MacroTLRecallReg> g_recalls;  // disposable registers recalled

uint8_t* cell(int i) { return g_area + size_t(i) * kMacroCellBytes; }

// One event of a register: a stored head and its data cells.
struct Ev {
  int id;
  std::vector<std::array<uint8_t, 16>> data;
};
// The port travels in byte 2 of the data cell. These events serve as tracers: each one that really
// runs appends its port to g_fired, which shows both what ran and in which order.
Ev Gpi(int port) { return {MCR_EV_GPITestFire, {{0, 0, uint8_t(port)}}}; }
// The length sits in four bytes from offset 1 and is counted in frames, while tracks are counted
// in fields, so Pause(10) holds for 20 fields. Pause(0) is no wait at all but a stop point that
// needs a take.
Ev Pause(uint32_t frames) {
  std::array<uint8_t, 16> d{};
  MacroParam_Put32(d.data() + 1, frames);
  return {MCR_EV_Pause, {d}};
}
// An event with a single all-zero data cell, for tests where only the kind of event matters.
Ev Kind(int id) { return {id, {{}}}; }
Ev Snapshot2() { return {MCR_EV_Snapshot, {{}}}; }
// A timeline event on ME1 (region code 1).
Ev Timeline(int id) { return {id, {{0, 1, 0, 5}}}; }

// Writes a register as linked cells and replaces its event list. On an empty area, Store(5,
// {Gpi(1), Pause(0)}) puts heads in cells 0 and 2 and their data in 1 and 3, leaving g_index[5] =
// {0, 2}. An empty event list makes the register count as empty.
void Store(int reg, const std::vector<Ev>& events) {
  g_index[reg].clear();
  for (const Ev& e : events) {
    const int head = g_next++;
    uint8_t* h = cell(head);
    memset(h, 0, kMacroCellBytes);
    h[0] = kMacroCellStoredHead;
    MacroCell_Put16(h + 2, e.id);
    // g_next was already advanced past the head, so it names the first data cell. The head keeps
    // its link at byte 4, whereas data cells keep theirs at byte 2.
    MacroCell_Put16(h + 4, e.data.empty() ? kMacroLinkNone : g_next);
    for (size_t i = 0; i < e.data.size(); ++i) {
      uint8_t* c = cell(g_next++);
      memset(c, 0, kMacroCellBytes);
      c[0] = kMacroCellDataKind;
      // The link must be written after g_next has moved past this cell, since the following data
      // cell is the next one taken. The last cell ends the chain with kMacroLinkNone.
      MacroCell_Put16(c + 2, i + 1 < e.data.size() ? g_next : kMacroLinkNone);
      memcpy(c + 4, e.data[i].data(), 16);
    }
    g_index[reg].push_back(head);
  }
}

struct Placed {
  // The field the callback is due on, the event's number counted from 1 (0 for an added button
  // function), and 1 where playing stops until a take.
  int field, mark, stop;
  bool operator==(const Placed& o) const { return field == o.field && mark == o.mark && stop == o.stop; }
};
std::vector<Placed> Track(int track) {
  std::vector<Placed> out;
  for (_FCB_CB_DATA* r = fcbGetFirst(track); r; r = fcbGetNext(r))
    out.push_back({fcbGetFieldCounter(r), fcbGetMark(r), fcbGetArgInt(r)});
  return out;
}
// Turns placements into text, so that a failed comparison prints readable triples such as
// (0,1,0)(2,2,0).
std::string Show(const std::vector<Placed>& v) {
  std::string s;
  // Built by append (GCC 12 at -O2 takes a literal plus a temporary
  // string for a copy past its end).
  for (const Placed& p : v) {
    s.append("(").append(std::to_string(p.field)).append(",").append(std::to_string(p.mark));
    s.append(",").append(std::to_string(p.stop)).append(")");
  }
  return s;
}

// Runs the real track code against a register store in memory. The keyframe engine, GPI output and
// shotbox recall are replaced by stubs that answer from the globals above or record what they were
// given. Time moves only when a test calls RunMain() or Fields().
class MacroTrackTest : public XptFixture {
 protected:
  // The stubs are assigned after the resets and installs, so they have the last word on the links
  // they replace. Everything the stubs record is cleared here as well, since the globals live on
  // between tests.
  void SetUp() override {
    XptFixture::SetUp();
    Macro_ResetForTest();
    Macro_InstallHooks();
    fcbInit();
    TL_InstallMacroTrackLinks();
    Mme_init();
    MacroTrack_Links().TL_MacroGetRunDelay = [](const REGION_SELECT*, uint16_t) { return run_delay; };
    MacroTrack_Links().TL_MacroGetRclDelay = [](const REGION_SELECT*, uint16_t) { return -7; };  // 4 fields
    // Logs each question and its channel and register, then answers 0 while g_busy_fields lasts
    // and 1 from then on.
    MacroTrack_Links().kfRegRecalled = [](int ch, int reg) {
      ++g_checks;
      g_asked = {ch, reg};
      return g_busy_fields > 0 ? (--g_busy_fields, 0) : 1;
    };
    memset(g_area, 0, sizeof g_area);
    for (auto& v : g_index) v.clear();
    g_next = 0;
    g_fired.clear();
    g_deferred.clear();
    g_table_reads_out_of_range = 0;
    g_busy_fields = 0;
    run_delay = 0;
    MacroKfLinks& k = Macro_KfLinks();
    k.Getp_dtbMacroMain = [] { return g_area; };
    // Maps the zero-based event n of a register to its head cell. Past the last event it returns
    // -1.
    k.kfGetKfIndex = [](int, int reg, int n) {
      if (reg < 0 || reg > 250) return ++g_table_reads_out_of_range, -1;
      return n < int(g_index[reg].size()) ? g_index[reg][size_t(n)] : -1;
    };
    // A filled register answers with its own number and an empty one with -1, so "empty" here
    // means that Store() has put no event in it.
    k.kfGetEffectEntry = [](int, int reg) {
      if (reg < 0 || reg > 250) return ++g_table_reads_out_of_range, -1;
      return g_index[reg].empty() ? -1 : reg;
    };
    MacroCmd_Links().notifyGpiTestFire = [](int, int port) { g_fired.push_back(port); };
    MacroCmd_Links().SB_ShotBox_recallDisposable = [](MacroTLRecallReg r, int) { g_recalls.push_back(r); };
    g_recalls.clear();
    PnlMacroCmd_ResetForTest();
    Eng()[22754] = 1;  // recall override
    Eng()[22755] = 1;  // second recall restarts
  }
  // The link tables go back to their default values so that no stub of this fixture stays
  // installed for a later test.
  void TearDown() override {
    fcbInit();
    Mme_init();
    Macro_KfLinks() = MacroKfLinks{};
    MacroTrack_Links() = MacroTrackLinks{};
    MacroCmd_ResetForTest();
    Macro_ResetForTest();
    XptFixture::TearDown();
  }
  // Steps fields until the main track stops (at most `limit`); the fields run.
  int RunMain(int limit = 200) {
    // Counts the fields stepped. The limit keeps a track that never stops from hanging the test.
    // The field number goes on from earlier calls, so fcbExec sees 0 and 1 alternate without a
    // break across RunMain() and Fields().
    int n = 0;
    while (fcbGetTrackStatus(kMacroMainTrack) == 1 && n < limit) fcbExec(field_++ & 1), ++n;
    return n;
  }
  // Steps a fixed number of fields whatever the main track does. It serves to look at a macro
  // halfway through and to run tracks other than the main one.
  void Fields(int n) {
    for (int i = 0; i < n; ++i) fcbExec(field_++ & 1);
  }
  // Static because the stub that returns it is a lambda without captures. The expected placements
  // show how a delay becomes a length: -15 gives 12 fields, -16 gives 13 and the recall delay of
  // -7 gives 4, so the length is -delay - 3.
  static int run_delay;
  int field_ = 0;
};
int MacroTrackTest::run_delay = 0;

// Builds a register on the staging track without running it, and compares field, number and stop
// flag of each event. Events that may share a field form a group, and the next group starts when
// the longest member is over.
TEST_F(MacroTrackTest, PlacementOfEventsOnTheStagingTrack) {
  struct Case {
    const char* name;
    std::vector<Ev> events;
    int run_delay;
    std::vector<Placed> placed;
  };
  const Ev me = Kind(MCR_EV_MEXpt), aux = Kind(MCR_EV_AuxXpt), snap = Kind(MCR_EV_Snapshot);
  // In the first case four crosspoints take no time and the Snapshot takes 2 fields, so the sixth
  // event lands on field 2. In the last case a run of 13 fields starts on field 1 rather than 0,
  // which brings the event after it to the even field 14.
  const Case cases[] = {
      {"three ME and an aux crosspoint share a field; the Snapshot follows in it",
       {me, me, me, aux, snap, me}, 0, {{0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}, {0, 5, 0}, {2, 6, 0}}},
      {"two Snapshots join one group of 2 fields", {snap, snap, me}, 0, {{0, 1, 0}, {0, 2, 0}, {2, 3, 0}}},
      {"two TimelineRuns do not join (12 fields each)",
       {Timeline(MCR_EV_TimelineRun), Timeline(MCR_EV_TimelineRun), me}, -15, {{0, 1, 0}, {12, 2, 0}, {24, 3, 0}}},
      {"a Pause of 10 frames puts the next event 20 fields on", {me, Pause(10), me}, 0, {{0, 1, 0}, {0, 2, 0}, {20, 3, 0}}},
      {"a Pause of 0 is a stop point", {me, Pause(0), me}, 0, {{0, 1, 0}, {0, 2, 1}, {0, 3, 0}}},
      {"a Pause of 12 fields before a TimelineRun of 12 adds no waiting",
       {Pause(6), Timeline(MCR_EV_TimelineRun), me}, -15, {{0, 1, 0}, {0, 2, 0}, {12, 3, 0}}},
      {"an odd duration starts its group on an odd field",
       {me, Timeline(MCR_EV_TimelineRun), me}, -16, {{0, 1, 0}, {1, 2, 0}, {14, 3, 0}}},
  };
  for (const Case& c : cases) {
    run_delay = c.run_delay;
    Store(3, c.events);
    ASSERT_EQ(0, macroFcbMakeTrack(3)) << c.name;
    EXPECT_EQ(Show(c.placed), Show(Track(kMacroStageTrack))) << c.name;
    // Pauses and stop points count as events too, so the maximum equals the number of stored
    // events.
    EXPECT_EQ(int(c.events.size()), macroFcbGetKfMax()) << c.name;
  }
}

// Adds the function of the attached button to a built track, for each attach mode. The track is
// built step by step here because macroFcbAddOrgFunction needs the start, total length and count
// that macroFcbPutCbOnTrack hands back.
TEST_F(MacroTrackTest, ButtonFunctionOfAnAttachment) {
  struct Case {
    int mode;
    std::vector<Placed> placed;
    int max;
  };
  // The Snapshot takes 2 fields and the crosspoint none, hence the total of 2. A function placed
  // first gets number 0 and leaves the maximum at 2, while one placed last becomes number 3 and
  // raises the maximum to 3.
  const Case cases[] = {
      {2, {{0, 0, 0}, {0, 1, 0}, {2, 2, 0}}, 2},     // Post: before the first event
      {4, {{0, 1, 0}, {2, 2, 0}, {2, 3, 0}}, 3},     // Pre: after the last, at the total length
      {0, {{0, 0, 0}}, 2},                           // the function alone
      {1, {{0, 1, 0}, {2, 2, 0}}, 2},                // Only: nothing added
  };
  for (const Case& c : cases) {
    Store(4, {Kind(MCR_EV_Snapshot), Kind(MCR_EV_MEXpt)});
    int start = 0, total = 0, n = 0;
    ASSERT_EQ(2, macroFcbPrepareMakeTrack(4));
    ASSERT_EQ(0, macroFcbPutCbOnTrack(&start, &total, &n));
    macroFcbSetKfMax(n);
    EXPECT_EQ(2, total);
    EXPECT_EQ(0, macroFcbAddOrgFunction(c.mode, start, total, n, nullptr)) << c.mode;
    EXPECT_EQ(Show(c.placed), Show(Track(kMacroStageTrack))) << "mode " << c.mode;
    EXPECT_EQ(c.max, macroFcbGetKfMax()) << "mode " << c.mode;
  }
}

// Plays one register in both run modes. In mode 0 the recall itself plays up to the stop point and
// a take plays on to the end. In mode 1 the recall only gets ready and each take plays a single
// event, so the stop point uses up a take that fires nothing.
TEST_F(MacroTrackTest, TakeRunsToTheNextStopPointOrOneEventPerTake) {
  struct Case {
    int run_mode;
    std::vector<std::vector<int>> per_step;  // ports fired by the recall, then by each take
  };
  const Case cases[] = {
      {0, {{1}, {2, 3}}},
      {1, {{}, {1}, {}, {2}, {3}}},  // the pause is a step of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("run mode " + std::to_string(c.run_mode));
    Store(5, {Gpi(1), Pause(0), Gpi(2), Gpi(3)});
    MacroSetRunMode(c.run_mode);
    // Position 0 and maximum -1 mean that no macro is loaded. Without this the second case would
    // start from the position the first one ended at.
    macroFcbSetKfNumber(0);
    macroFcbSetKfMax(-1);
    g_fired.clear();
    ASSERT_EQ(1, Macro_Register_Recall(5, 0));
    EXPECT_EQ(5, Macro_Register_getRunRegister());
    EXPECT_EQ(5, Macro_Region_GetCurRegNum());
    RunMain();
    EXPECT_EQ(c.per_step[0], g_fired);
    for (size_t i = 1; i < c.per_step.size(); ++i) {
      // The status is 0 while a macro plays, 1 while it waits for a take and 2 once it is finished
      // or cancelled.
      EXPECT_EQ(1, macroFcbGetStatus()) << "before take " << i;
      g_fired.clear();
      EXPECT_EQ(0, Macro_Take()) << "take " << i;
      RunMain();
      EXPECT_EQ(c.per_step[i], g_fired) << "take " << i;
    }
    EXPECT_EQ(2, macroFcbGetStatus()) << "finished";
  }
}

// Recalls a register while register 7 is still playing. The engine's two settings decide whether
// the running macro is cancelled, restarted, kept or replaced. The recall returns 1 in all four
// cases, so the outcome has to be read from the current, attached and running register.
TEST_F(MacroTrackTest, SecondRecallAndRecallOverride) {
  struct Case {
    const char* name;
    int override_, second, recall;
    int runs_after;  // 0: nothing runs
    int current;
  };
  const Case cases[] = {
      {"second recall 0 cancels the running macro", 1, 0, 7, 0, 7},
      {"second recall 1 restarts it", 1, 1, 7, 7, 7},
      {"override 0: another register leaves the running one current", 0, 1, 9, 7, 7},
      {"override 1: another register replaces it", 1, 1, 9, 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case may leave its macro running inside the long pause, so it is stopped before the
    // settings change.
    macroFcbStop();
    macroFcbSetKfNumber(0);
    macroFcbSetKfMax(-1);
    Eng()[22754] = uint8_t(c.override_);
    Eng()[22755] = uint8_t(c.second);
    // The 100 frame pause lasts 200 fields, which keeps the macro in its playing state when the
    // second recall comes after 3 fields.
    Store(7, {Gpi(7), Pause(100), Gpi(7)});
    Store(9, {Gpi(9), Pause(100), Gpi(9)});
    ASSERT_EQ(1, Macro_Register_Recall(7, 0));
    Fields(3);
    ASSERT_EQ(0, macroFcbGetStatus());
    ASSERT_EQ(1, Macro_Register_Recall(c.recall, 0));
    EXPECT_EQ(c.current, Macro_Region_GetCurRegNum());
    EXPECT_EQ(c.current, Macro_GetAttachRegister());
    if (c.runs_after == 0) {
      EXPECT_EQ(2, macroFcbGetStatus());
    } else {
      EXPECT_EQ(0, macroFcbGetStatus());
      EXPECT_EQ(c.runs_after, Macro_Register_getRunRegister());
    }
  }
}

// The lamp value combines being current with playing: 0 is empty, 1 current and idle, 2 current
// and playing, 3 idle while another register is current, 4 playing while another is current. The
// steps move one register through 2, 4, 3 and 1.
TEST_F(MacroTrackTest, RegisterLampsAndNumbersOutsideTheRegisters) {
  Store(5, {Gpi(1), Pause(100), Gpi(2)});
  Store(6, {Gpi(3)});
  ASSERT_EQ(1, Macro_Register_Recall(5, 0));
  Fields(2);
  EXPECT_EQ(2, Macro_Register_Status(5));  // current and running
  Macro_Region_setCurRegNo(6);
  EXPECT_EQ(4, Macro_Register_Status(5));  // running, another is current
  EXPECT_EQ(1, Macro_Register_Status(6));
  Macro_CancelFromUtil();
  EXPECT_EQ(3, Macro_Register_Status(5));
  Macro_Region_setCurRegNo(5);
  EXPECT_EQ(1, Macro_Register_Status(5));
  EXPECT_EQ(0, Macro_Register_Status(8));  // empty
  // Restarts the count so that only the calls in the loop below are judged.
  g_table_reads_out_of_range = 0;
  for (int n : {-1, 0, 251, 300, 503}) {
    EXPECT_EQ(0, Macro_Register_Status(n)) << n;
    EXPECT_EQ(0, Macro_Register_Exist(n)) << n;
    EXPECT_FALSE(Macro_Region_isFilled(n)) << n;
    EXPECT_EQ(0, Macro_Register_Recall(n, 0)) << n;
  }
  EXPECT_EQ(0, g_table_reads_out_of_range) << "a number outside 1..250 reached the register table";
  EXPECT_EQ(0, Macro_SetAttachRegister(251));
  EXPECT_EQ(5, Macro_GetAttachRegister());
}

TEST_F(MacroTrackTest, ATakeWhileTheMenuEditsDoesNothing) {
  Store(5, {Gpi(1), Pause(0), Gpi(2)});
  ASSERT_EQ(1, Macro_Register_Recall(5, 0));
  RunMain();
  ASSERT_EQ(std::vector<int>{1}, g_fired);
  PnlMacroCmd_SetEdit(2, 0, 0);
  g_fired.clear();
  // Macro_Take returns 0 for a take that plays as well, so the return value cannot show that this
  // one was ignored. The empty g_fired after five fields does.
  EXPECT_EQ(0, Macro_Take());
  Fields(5);
  EXPECT_TRUE(g_fired.empty());
  PnlMacroCmd_SetEdit(0, 0, 0);
  Macro_Take();
  RunMain();
  EXPECT_EQ(std::vector<int>{2}, g_fired);  // the control: the same take runs once editing ends
}

// The call waits until the keyframe engine has the register recalled on
// the macro channel (a recall still queued counts as not yet).
TEST_F(MacroTrackTest, DeferredCallWaitsForTheRegisterRecall) {
  struct Case {
    int busy;  // answers "not yet recalled" before the first "recalled"
    bool called;
  };
  // The call is given up after 60 questions. With 59 refusals the 60th question is answered yes
  // and the call is made; with 60 refusals the track ends without it.
  const Case cases[] = {{0, true}, {3, true}, {59, true}, {60, false}, {61, false}};
  for (const Case& c : cases) {
    g_deferred.clear();
    g_busy_fields = c.busy;
    g_checks = 0;
    g_asked = {-1, -1};
    macroKfCmdFcb(12, [](int a, int b) { g_deferred.push_back({a, b}); }, 7, 10);
    for (int f = 0; f < 400 && fcbGetTrackStatus(kMacroKfCmdTrack) == 1; ++f) Fields(1);
    EXPECT_EQ(0, fcbGetTrackStatus(kMacroKfCmdTrack)) << "busy " << c.busy;
    EXPECT_EQ(c.called, !g_deferred.empty()) << "busy " << c.busy;
    if (c.called) {
      // One question per refusal plus the successful one: asking stops as soon as the register is
      // reported recalled.
      EXPECT_EQ(c.busy + 1, g_checks) << "busy " << c.busy;
      EXPECT_EQ((std::pair<int, int>{kMacroKfChannel, 12}), g_asked) << "busy " << c.busy;
      EXPECT_EQ((std::pair<int, int>{7, 10}), g_deferred[0]);
    }
  }
}

// Assigns all 250 tracks, 46 to 295, in rising order. One more request fails with -1 and error -13
// and leaves the caller's track variable as it was. Releasing one track makes that number the next
// to be handed out.
TEST_F(MacroTrackTest, MultiExecutionTracksFillInOrderAndRefuseTheNext) {
  MacroFileData_TransRegisterSet();
  Store(5, {Gpi(1)});
  for (int i = 0; i < 250; ++i) {
    int track = 0;
    ASSERT_EQ(0, Mme_assignTrack(5, &track));
    EXPECT_EQ(46 + i, track);
  }
  int track = 0;
  EXPECT_EQ(-1, Mme_assignTrack(5, &track));
  EXPECT_EQ(-13, Mme_lastErrNo());
  EXPECT_EQ(0, track) << "nothing assigned";
  // A menu event recalled now finds no track: its temporary register is
  // freed once, and the table has room for the next one.
  const char text[] = "Event?,MECut,ME?,ME1";
  // The length leaves out the terminating zero that sizeof counts.
  EXPECT_EQ(0, MacroEventDirectRecall(reinterpret_cast<const uint8_t*>(text), int(sizeof text - 1)));
  for (int r = kMmeTmpRegFirst; r < kMmeTmpRegFirst + kMmeTmpRegs; ++r) EXPECT_EQ(0, Mme_chkTmpRegNum(r)) << r;
  EXPECT_EQ(0, Mme_releaseTrack(46));
  EXPECT_EQ(0, Mme_scanFcbMacroTrackMap(46));
  EXPECT_EQ(0, Mme_assignTrack(9, &track));
  EXPECT_EQ(46, track) << "the lowest free track";
}

// Plays a register beside the main track. The track stops at the pause but stays assigned, with
// its pause and register use still marked, until a take that names the register lets it run on.
// Reaching the end clears all three marks.
TEST_F(MacroTrackTest, APauseHoldsAMultiExecutionTrackUntilTaken) {
  Store(5, {Gpi(1), Pause(0), Gpi(2)});
  ASSERT_EQ(1, Macro_Recall_OffEdit(5, 2));
  const int track = Mme_getEntryFcbMacroTrack();
  ASSERT_EQ(46, track);
  // A status of 1 means the track is running. The loop therefore ends at a pause as well as at the
  // end of the macro, and the map checks that follow tell the two apart.
  for (int i = 0; i < 50 && fcbGetTrackStatus(track) == 1; ++i) Fields(1);
  EXPECT_EQ(std::vector<int>{1}, g_fired);
  EXPECT_EQ(1, Mme_scanPauseTrackMap(track));
  EXPECT_EQ(1, Mme_scanFcbMacroTrackMap(track)) << "waits at its pause";
  EXPECT_EQ(1, Mme_scanMacroRegUseTrackMap(5, track));
  Mme_macroTake(7);  // a register no track runs: nothing
  Fields(3);
  EXPECT_EQ(std::vector<int>{1}, g_fired);
  Mme_macroTake(5);
  for (int i = 0; i < 50 && fcbGetTrackStatus(track) == 1; ++i) Fields(1);
  EXPECT_EQ((std::vector<int>{1, 2}), g_fired);
  EXPECT_EQ(0, Mme_scanFcbMacroTrackMap(track)) << "released at its end";
  EXPECT_EQ(0, Mme_scanMacroRegUseTrackMap(5, track));
  EXPECT_EQ(0, Mme_scanPauseTrackMap(track));
}

// Recalls an event given as text, without any stored register. It is put into a temporary
// register, here the first one, and played on a multi-execution track. Both must be free again
// afterwards, or repeated recalls would use them up.
TEST_F(MacroTrackTest, DirectEventRecallRunsOnItsOwnTrackAndFreesItsRegister) {
  MacroFileData_TransRegisterSet();
  const char text[] = "Event?,MECut,ME?,ME1";
  ASSERT_EQ(1, MacroEventDirectRecall(reinterpret_cast<const uint8_t*>(text), int(sizeof text - 1)));
  const int track = Mme_getEntryFcbMacroTrack();
  ASSERT_EQ(46, track);
  const int reg = Mme_getMacroRunRegister(track);
  EXPECT_EQ(kMmeTmpRegFirst, reg);
  for (int i = 0; i < 50 && fcbGetTrackStatus(track) == 1; ++i) Fields(1);
  EXPECT_EQ(0, Mme_scanFcbMacroTrackMap(track));
  EXPECT_EQ(0, Mme_chkTmpRegNum(reg)) << "the temporary register is freed with its track";
}

// An invalid track number is an error, while releasing a valid but unused track succeeds with a
// warning. The two are remembered separately, so the later warning does not wipe out the earlier
// error.
TEST_F(MacroTrackTest, TrackErrorsAndWarnings) {
  EXPECT_EQ(-1, Mme_releaseTrack(300));
  EXPECT_EQ(-10, Mme_lastErrNo());
  // Only the beginning of the message is compared; the text after the opening bracket is left
  // open.
  const char want[] = "mme: error - invalid track id(Id:-10) <track_id:300> [";
  EXPECT_EQ(0, strncmp(Mme_lastErrMess(), want, sizeof want - 1))
      << Mme_lastErrMess();
  EXPECT_EQ(0, Mme_releaseTrack(60));
  EXPECT_EQ(4, Mme_lastWrnNo());
  EXPECT_NE(nullptr, strstr(Mme_lastWrnMess(), "release empty track(Id:4) (track_id:60)")) << Mme_lastWrnMess();
  EXPECT_EQ(-10, Mme_lastErrNo()) << "a free track only warns";
  struct Case {
    int track, want;
  };
  // Track 45, the main track, gives 1 and the multi-execution tracks 46 to 295 give 0. The
  // neighbours just outside and 0 itself are refused with -1.
  for (const Case c : {Case{45, 1}, Case{46, 0}, Case{295, 0}, Case{296, -1}, Case{0, -1}})
    EXPECT_EQ(c.want, Mme_checkTrackId(c.track)) << c.track;
}

// Tracks are assigned on the panel threads while the timeline's executor
// sets pauses and releases tracks in the same map words.
TEST_F(MacroTrackTest, MultiExecutionMapsStayConsistentAcrossThreads) {
  Store(5, {Gpi(1)});
  // Failures are counted rather than asserted inside the threads, and the counter is atomic
  // because both threads may raise it.
  std::atomic<int> faults{0};
  std::thread panel([&] {
    // This thread holds one track at a time and so gets the lowest free one, 46, while the other
    // thread toggles the pause mark of 47. A change that was not protected as a whole could write
    // back an old word and undo the neighbour's mark, which the check right after each step would
    // notice.
    for (int i = 0; i < 50000; ++i) {
      int t = 0;
      if (Mme_assignTrack(5, &t) != 0 || Mme_scanFcbMacroTrackMap(t) != 1) ++faults;
      Mme_releaseTrack(t);
    }
  });
  std::thread timeline([&] {
    for (int i = 0; i < 50000; ++i) {
      Mme_storePause(47, 1);
      if (Mme_scanPauseTrackMap(47) != 1) ++faults;
      Mme_storePause(47, 0);
      if (Mme_scanPauseTrackMap(47) != 0) ++faults;
    }
  });
  panel.join();
  timeline.join();
  EXPECT_EQ(0, faults.load());
  for (int t = 46; t <= 295; ++t) EXPECT_EQ(0, Mme_scanFcbMacroTrackMap(t)) << t;
}

// A TimelineRecall of region code `code` (ME1 1, DEV1 16, DEV2 17 as
// macro region codes; 255 the current regions) and register `reg`.
Ev Recall(int code, int reg) { return {MCR_EV_TimelineRecall, {{0, uint8_t(code), uint8_t(reg >> 8), uint8_t(reg)}}}; }

// Functions of the callbacks on a track, by kind: recall, merged away, event.
std::string Kinds(int track) {
  std::string s;
  for (_FCB_CB_DATA* r = fcbGetFirst(track); r; r = fcbGetNext(r)) {
    const FcbFunc f = r->func;
    // A recall merged into an earlier one keeps its place on the track as "m". Each callback is
    // written as kind, field and stop flag, for example "R0/0 m0/0 ".
    s += f == MacroSerializeExecTLRecall ? "R" : f == MacroSerializeFunc ? "m" : f == MacroCmdFunc ? "e" : "?";
    s += std::to_string(fcbGetFieldCounter(r)) + "/" + std::to_string(fcbGetArgInt(r)) + " ";
  }
  return s;
}

// When a built track is copied for playing, TimelineRecall events due on the same field are
// gathered into one disposable register, so a single recall carries several regions. The cases
// check the callbacks on the copied track first, then what is really recalled when it plays.
TEST_F(MacroTrackTest, TimelineRecallsOfOneFieldMergeIntoOneRegister) {
  struct Case {
    const char* name;
    std::vector<Ev> events;
    int run_mode;
    std::string kinds;
    std::vector<int> assignments;  // per recalled register
  };
  const Ev snap = Kind(MCR_EV_Snapshot);
  // In the Snapshot case the first recall takes 4 fields and the Snapshot 2, so the second recall
  // lands on field 6 and gets a register of its own with one assignment. In run mode 1 each event
  // is taken separately, so nothing may be merged.
  const Case cases[] = {
      {"three recalls of one field: one register, two merged away",
       {Recall(1, 3), Recall(16, 4), Recall(17, 5)}, 0, "R0/0 m0/0 m0/0 ", {3}},
      {"run mode 1 keeps them apart", {Recall(1, 3), Recall(16, 4), Recall(17, 5)}, 1, "e0/0 e0/0 e0/0 ", {1, 1, 1}},
      {"a Snapshot between recalls is copied unchanged", {Recall(1, 3), snap, Recall(16, 4)}, 0, "R0/0 e4/0 R6/0 ",
       {1, 1}},
      {"a recall of the current regions is merged too", {Recall(1, 3), Recall(255, 4)}, 0, "R0/0 m0/0 ", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MacroSerial_ResetForTest();
    Store(3, c.events);
    ASSERT_EQ(0, macroFcbMakeTrack(3));
    // The build leaves its result on the staging track. This step moves it to the main track and
    // does the merging on the way.
    ASSERT_EQ(0, MacroSerializeEffFuction(kMacroMainTrack, c.run_mode));
    EXPECT_EQ(c.kinds, Kinds(kMacroMainTrack));
    g_recalls.clear();
    // Positions count from 1, so this starts at the first event. After three events the position
    // is 4, which also proves that merged-away events are still counted.
    macroFcbSetKfNumber(1);
    ASSERT_EQ(0, macroFcbTake(1, 0));
    RunMain();
    ASSERT_EQ(c.assignments.size(), g_recalls.size());
    for (size_t i = 0; i < g_recalls.size(); ++i) EXPECT_EQ(c.assignments[i], g_recalls[i].count);
    EXPECT_EQ(int(c.events.size()) + 1, macroFcbGetKfNumber()) << "the position passes every event";
  }
  // The merged register: ME1 r3, DEV1 r4, DEV2 r5, kind 2, flags 8.
  MacroSerial_ResetForTest();
  Store(3, {Recall(1, 3), Recall(16, 4), Recall(17, 5)});
  ASSERT_EQ(0, macroFcbMakeTrack(3));
  ASSERT_EQ(0, MacroSerializeEffFuction(kMacroMainTrack, 0));
  const MacroTLRecallReg* r = MacroSeri_Register(0);
  ASSERT_EQ(3, r->count);
  // The events use macro region codes, but the merged register holds snapshot region ids, so the
  // expected values go through the same conversion.
  const int regions[3] = {MacroEventParaToSsRegionId(1), MacroEventParaToSsRegionId(16), MacroEventParaToSsRegionId(17)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(regions[i], r->e[i].region) << i;
    EXPECT_EQ(3 + i, r->e[i].reg) << i;
    EXPECT_EQ(2, r->e[i].kind);
    EXPECT_EQ(8, r->e[i].flags);
  }
  // The current regions (255) stay 255 in the merged register.
  MacroSerial_ResetForTest();
  // The entries keep the order of the events: the current regions come first here because their
  // event does.
  Store(3, {Recall(255, 7), Recall(1, 3)});
  ASSERT_EQ(0, macroFcbMakeTrack(3));
  ASSERT_EQ(0, MacroSerializeEffFuction(kMacroMainTrack, 0));
  r = MacroSeri_Register(0);
  ASSERT_EQ(2, r->count);
  EXPECT_EQ(255, r->e[0].region);
  EXPECT_EQ(7, r->e[0].reg);
  EXPECT_EQ(regions[0], r->e[1].region);
  EXPECT_EQ(3, r->e[1].reg);
}

// A build hands out only registers no unfired callback still refers to.
TEST_F(MacroTrackTest, ANewBuildLeavesAnUnfiredMergedRecallItsRegister) {
  // The two recalls before the pause share register 0, and the one after it gets register 1.
  // Stopping at the pause leaves register 1 still waiting to be used.
  Store(3, {Recall(1, 3), Recall(16, 4), Pause(0), Recall(1, 7)});
  ASSERT_EQ(0, macroFcbMakeTrack(3));
  ASSERT_EQ(0, MacroSerializeEffFuction(kMacroMainTrack, 0));  // track 45 holds registers 0 and 1
  macroFcbSetKfNumber(1);
  ASSERT_EQ(0, macroFcbTake(1, 0));
  RunMain();  // fires register 0, stops at the pause; register 1 unfired
  ASSERT_EQ(1u, g_recalls.size());
  // Another build onto a multi-execution track: 50 fields of recalls
  // (99 events), one more than the registers left free.
  std::vector<Ev> many;
  // A Snapshot between two recalls keeps them on different fields, so none of the 50 can be merged
  // and each asks for a register of its own. Of registers 0 to 49 only number 1 is still in use,
  // which leaves 49 for 50 recalls.
  for (int i = 0; i < 50; ++i) {
    many.push_back(Recall(16, 100 + i));
    if (i < 49) many.push_back(Snapshot2());
  }
  Store(4, many);
  ASSERT_EQ(0, Mme_macroFcbMakeTrack(60, 4));
  ASSERT_EQ(0, MacroSerializeEffFuction(60, 0));
  int merged = 0, plain = 0;
  for (_FCB_CB_DATA* c = fcbGetFirst(60); c; c = fcbGetNext(c)) {
    merged += c->func == MacroSerializeExecTLRecall;
    // Counts recalls left as ordinary events. Byte 2 is where Store() puts the event id in a head
    // cell.
    plain += c->func == MacroCmdFunc && MacroSeriEffGetIndex(static_cast<const uint8_t*>(c->pArg)) >= 0 &&
             static_cast<const uint8_t*>(c->pArg)[2] == MCR_EV_TimelineRecall;
    EXPECT_NE(static_cast<void*>(const_cast<MacroTLRecallReg*>(MacroSeri_Register(1))), c->pArg)
        << "the unfired register was handed out again";
  }
  EXPECT_EQ(49, merged) << "registers 0 and 2..49";
  EXPECT_EQ(1, plain) << "a field beyond the free registers stays unmerged";
  g_recalls.clear();
  // Continues the main track after its pause, now that the other build has filled the remaining
  // registers. Had register 1 been given away, this would recall one of the values from 100 up
  // instead of 7.
  Macro_Take();
  RunMain();
  ASSERT_EQ(1u, g_recalls.size());
  ASSERT_EQ(1, g_recalls[0].count);
  EXPECT_EQ(7, g_recalls[0].e[0].reg) << "the older track recalls what it was built with";
}

std::string g_out;
// A printf replacement that gathers all output in g_out. One call can add at most 511 characters,
// though the returned length is that of the uncut text.
int capture(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  g_out += buf;
  return n;
}

// Checks the text of the macro log and of the debugger commands exactly, including column spacing,
// by sending both through capture().
TEST_F(MacroTrackTest, LogAndDebuggerCommands) {
  MacroLog_Initialize();
  MacroDebugCommandInstall();
  MacroLog_ResetForTest();
  uint8_t head[20] = {kMacroCellStoredHead, 0, 9, 0};
  MacroLog_Put(head, 7);
  uint8_t rec[20] = {kMacroCellRecordedHead, 0, 0xFF, 0xFF, 200, 3, 0x12, 0, MCR_EV_MEXpt, 0, 1, 0, 12, 0, 4};
  MacroLog_Put(rec, 12);
  LogIfEntry_t entry{};
  ASSERT_GE(LogIfEntryGet_byName("macro", &entry), 0);
  g_out.clear();
  entry.display(capture);
  EXPECT_NE(std::string::npos, g_out.find("--- (macro)---\nTIME           VD   REG TYPE     | DATA\n")) << g_out;
  EXPECT_NE(std::string::npos, g_out.find("    7 EventD   | \n")) << g_out;
  EXPECT_NE(std::string::npos, g_out.find("btn=12 MEXpt reg=12 mode= 4 \n")) << g_out;

  DebuggerSetPrintf(capture);
  Macro_SetAttachRegister(3);
  const char* dash = "-------------------------------------------\n";
  struct Case {
    int argc;
    int arg;
    int after;
  };
  // Without an argument, or with a number above 250, the command leaves the attach register alone
  // and reports "3 => 3". Only the valid 12 changes it.
  const Case cases[] = {{0, 0, 3}, {1, 251, 3}, {1, 12, 12}};
  for (const Case& c : cases) {
    const int before = Macro_GetAttachRegister();
    g_out.clear();
    int32_t argv[1] = {c.arg};
    DbgCmdExec("macro.attach_set_reg", c.argc, argv);
    EXPECT_EQ(std::string(dash) + "Set Macro Attach Register " + std::to_string(before) + " => " +
                  std::to_string(c.after) + "\n" + dash + "\n",
              g_out);
    EXPECT_EQ(c.after, Macro_GetAttachRegister());
  }
  // Bit 24 is the same flag, 0x1000000, that Macro_Store raises when it moves the attach register.
  EXPECT_NE(0u, PnlMacroCmd_GetFlag() & (1ull << 24)) << "the menu hears of the new attach register";

  Store(5, {Gpi(1), Pause(100), Gpi(2)});
  ASSERT_EQ(1, Macro_Register_Recall(5, 0));
  Fields(2);
  g_out.clear();
  DbgCmdExec("macro.show_reg", 0, nullptr);
  // The 3 agrees with the three events stored in register 5. The word after it follows the lamp
  // state: playing and current first, then only current once the macro is cancelled.
  const std::string row5 = "  5:" + std::string(15, ' ') + "3   ";
  EXPECT_NE(std::string::npos, g_out.find(row5 + "RunCrnt\n")) << g_out.substr(0, 400);
  Macro_CancelFromUtil();
  g_out.clear();
  DbgCmdExec("macro.show_reg", 0, nullptr);
  EXPECT_NE(std::string::npos, g_out.find(row5 + "Recall \n")) << g_out.substr(0, 400);
  // Takes capture() out again so that later debugger output does not land in g_out.
  DebuggerSetPrintf(nullptr);
}

// ---- editing ---------------------------------------------------------------------------------------

std::vector<std::string> g_sent;  // keyframe commands and ten-key calls of editing, in order
// 0 is the top, before the first event; n is the n-th event.
int g_cur_kf = 0;                 // the macro channel's edit point
int g_range[3] = {0, 0, 0};       // FROM/TO entry: mode, from, to
bool g_kf_busy = false;

// Records one command as text. Comparing the whole list afterwards checks arguments, order and
// that nothing extra was sent.
void Note(const char* fmt, ...) {
  char b[96];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  g_sent.push_back(b);
}

// Adds stubs for the editing commands, which only write down what was sent. The stored events
// therefore do not change when a test inserts, pastes or deletes; a test that needs a changed
// state has to set it through the globals or Store().
class MacroEditTest : public MacroTrackTest {
 protected:
  void SetUp() override {
    MacroTrackTest::SetUp();
    g_sent.clear();
    g_cur_kf = 0;
    g_range[0] = g_range[1] = g_range[2] = 0;
    g_kf_busy = false;
    Macro_KfLinks().kfGetCurKf = [](int) { return g_cur_kf; };
    MacroEditLinks& me = MacroEdit_Links();
    // Clears every editing link first, so only the stubs assigned below are present.
    me = MacroEditLinks{};
    me.TLKF_SendEffDelay = [](const REGION_SELECT*, uint8_t, uint32_t d) { Note("EffDelay %08x", d); };
    me.TLKF_SendStore = [](const REGION_SELECT*, uint16_t r) { Note("Store %d", r); };
    me.TLKF_SendRegDelete = [](uint8_t rg, uint16_t a, uint16_t b) { Note("RegDelete %d %d %d", rg, a, b); };
    me.TLKF_SendDelete = [](const REGION_SELECT*, const REGION_SELECT*, uint8_t k, uint16_t a, uint16_t b) {
      Note("Delete %d %d %d", k, a, b);
    };
    me.TLKF_SendInsert = [](const REGION_SELECT*, uint8_t v) { Note("Insert %d", v); };
    me.TLKF_SendModify = [](const REGION_SELECT*, const REGION_SELECT*, uint8_t k, uint8_t v, uint16_t a,
                            uint16_t b) { Note("Modify %d %d %d %d", k, v, a, b); };
    me.TLKF_SendPaste = [](const REGION_SELECT*, uint8_t v) { Note("Paste %d", v); };
    me.TLKF_SendGotoTc = [](const REGION_SELECT*, uint8_t v, uint32_t tc) { Note("GotoTc %d %08x", v, tc); };
    me.TLKF_SendTrimKf = [](const REGION_SELECT* sel, const REGION_SELECT*, uint16_t v, uint8_t m) {
      // The step arrives as an unsigned 16-bit value, so going back by one comes in as 65535 and
      // is cast to show -1.
      Note("TrimKf %d %d %s", int16_t(v), m, SS_RgnGrp_includes(sel, 55) ? "MACRO" : "?");
    };
    me.TL_MacroSndEditMode = [](uint8_t m, int16_t kf) { Note("EditMode %d %d", m, kf); };
    me.TL_MacroSndExecCtrl = [](uint8_t v) { Note("ExecCtrl %d", v); };
    me.kfPasteWriteRegToBuf = [](int ch, int r) { Note("PasteBuf %d %d", ch, r); };
    me.kfEditBusyCheck = [](int) { return g_kf_busy; };
    me.devAct_kfDelRange = [](int, int* m, int* f, int* t, int, int) {
      *m = g_range[0], *f = g_range[1], *t = g_range[2];
    };
    me.linkTo10Key_UnLink = [] { Note("unlink"); };
  }
  static std::vector<std::string> Sent() { return g_sent; }
};

// Steps the edit point back and forward. At the top there is nothing to go back to, yet the call
// still returns 1, so only the list of commands shows the difference. Stepping forward from 3, the
// last of the three events, is still sent.
TEST_F(MacroEditTest, PreviousEventAtTheTopSendsNothing) {
  Store(0, {Kind(MCR_EV_MEXpt), Kind(MCR_EV_MEXpt), Kind(MCR_EV_MEXpt)});
  EXPECT_EQ(1, MacroEventPrevKF());
  EXPECT_EQ((std::vector<std::string>{"unlink"}), Sent()) << "only the ten-key is unlinked at the top";
  g_sent.clear();
  g_cur_kf = 3;
  EXPECT_EQ(1, MacroEventPrevKF());
  EXPECT_EQ((std::vector<std::string>{"ExecCtrl 1", "TrimKf -1 1 MACRO", "unlink"}), Sent());
  g_sent.clear();
  EXPECT_EQ(1, MacroEventNextKF());
  EXPECT_EQ((std::vector<std::string>{"ExecCtrl 1", "TrimKf 1 2 MACRO", "unlink"}), Sent());
}

// An insert at the top is sent between two effect delay commands, in that order. From event 1 on,
// the insert goes out alone. The menu is also told which events changed: with two events the range
// runs from 0 to 3.
TEST_F(MacroEditTest, InsertAtTheTopFramesTheInsertWithEffectDelays) {
  Store(0, {Kind(MCR_EV_MEXpt), Kind(MCR_EV_MEXpt)});
  EXPECT_EQ(1, MacroEventInsert());
  EXPECT_EQ((std::vector<std::string>{"EffDelay 01000000", "Insert 0", "EffDelay 01000010", "unlink"}), Sent());
  const PnlMacroCmdView v = PnlMacroCmd_View();
  EXPECT_EQ(0, v.range_from);
  EXPECT_EQ(3, v.range_to) << "the change runs to the event count + 1";
  EXPECT_EQ(2, Get_PnlMacroCmd_Crnt_WK_Modify_Status() & 2);
  EXPECT_NE(0u, PnlMacroCmd_GetFlag() & 0x8000);
  g_sent.clear();
  g_cur_kf = 1;
  EXPECT_EQ(1, MacroEventInsert());
  EXPECT_EQ((std::vector<std::string>{"Insert 0", "unlink"}), Sent()) << "before the edit point";
}

TEST_F(MacroEditTest, AFromToRangeOfNoEventIsRefused) {
  Store(0, {Kind(MCR_EV_MEXpt), Kind(MCR_EV_MEXpt)});
  // The timeline's keyframe count of the macro region: the work track's events.
  Eff_Links().TLKF_GetKfNumber = [](const REGION_SELECT*, int) { return MacroKfEventCounter(0); };
  struct Case {
    int mode, from, to, result;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {2, 0, 0, 0, {"unlink"}},                                         // refused: nothing sent
      {2, 1, 2, 1, {"Delete 2 1 2", "EffDelay 01000010", "unlink"}},     // from-to
      {1, 0, 0, 1, {"Delete 1 0 0", "EffDelay 01000010", "unlink"}},     // all events
      {2, 3, 4, 0, {"unlink"}},                                         // beyond the last event
  };
  for (const Case& c : cases) {
    g_sent.clear();
    g_range[0] = c.mode, g_range[1] = c.from, g_range[2] = c.to;
    EXPECT_EQ(c.result, MacroEventDel()) << c.mode << " " << c.from << " " << c.to;
    EXPECT_EQ(c.sent, Sent()) << c.mode << " " << c.from << " " << c.to;
  }
  // Cleared by hand, because the link resets written in MacroTrackTest::TearDown do not name this
  // one.
  Eff_Links().TLKF_GetKfNumber = nullptr;
}

// Follows a recall made during editing from its commands to the moving of the edit point. The move
// comes later, in MacroKfIfPasteAdjustProcess, because the position after the paste is known only
// when the keyframe engine has reported it and is no longer busy.
TEST_F(MacroEditTest, RecallOnEditPastesAMacroBeforeTheRecordedEventAndMovesTheEditPoint) {
  Store(0, {Kind(MCR_EV_MEXpt)});
  Store(3, {Kind(MCR_EV_MEXpt), Kind(MCR_EV_MEXpt), Kind(MCR_EV_MEXpt)});
  ASSERT_NE(nullptr, InitStatus_GetLd());
  InitStatus_GetLd()->macro_auto_insert = 1;
  Macro_Region_setAttachMode(4);  // Pre
  MacroRecallOnEdit(3);
  EXPECT_EQ((std::vector<std::string>{"PasteBuf 15 3", "Insert 0", "EffDelay 01000000", "Paste 0",
                                      "EffDelay 01000010", "unlink"}),
            Sent());
  g_sent.clear();
  MacroKfIfPasteAdjustProcess();
  EXPECT_TRUE(Sent().empty()) << "waits for the keyframe engine's paste";
  MacroKfPASetRequestInBkgd(3);
  g_kf_busy = true;
  MacroKfIfPasteAdjustProcess();
  EXPECT_TRUE(Sent().empty()) << "waits while the engine edits";
  g_kf_busy = false;
  // The timecode is printed in hex with two digits each for hours, minutes, seconds and frames. At
  // 30 frames per second, 50 frames are 1 second and 20 frames.
  MacroKfIfPasteAdjustProcess();
  // Event 1 + 3 pasted + 1 = 5: 100 fields, 50 frames = 00:00:01:20, hours 1.
  EXPECT_EQ((std::vector<std::string>{"GotoTc 0 01000120"}), Sent());
  g_sent.clear();
  MacroRecallOnEdit(5);
  EXPECT_EQ((std::vector<std::string>{"PasteBuf 15 5"}), Sent()) << "a paste check is still pending";
  g_sent.clear();
  Macro_Region_setCurRegNo(5);
  MacroRecallOnEdit(5);
  EXPECT_TRUE(Sent().empty()) << "the current register recalls nothing";
}

// While the background is busy, a recall for pasting is held back, and there is room for only one:
// register 8 pushes out 7. Once the background is free the waiting register is sent.
TEST_F(MacroEditTest, RecallAndPasteWaitsForABusyBackground) {
  MacroRAPSetKfBkgdBusy();
  MacroRAPMain(7);
  MacroRAPMain(8);  // replaces the waiting register
  EXPECT_TRUE(Sent().empty());
  MacroRAPUnsetKfBkgdBusy();
  MacroRAPBkgd();
  // The second call finds nothing left waiting, so the list below still has a single entry.
  MacroRAPBkgd();
  EXPECT_EQ((std::vector<std::string>{"PasteBuf 15 8"}), Sent());
  // Reading the request also uses it up: the first call returns 0 and the next returns -1.
  EXPECT_EQ(0, MacroKfIsPasteCheckRequest());
  EXPECT_EQ(-1, MacroKfIsPasteCheckRequest());
  MacroKfPasteCheckRequestBkgd();
  MacroKfPasteCheckBkgd();
  EXPECT_EQ(0, MacroKfIsPasteCheckRequested());
}

// Deletes a register first while it waits on a multi-execution track, then while it is current on
// the main track. In both cases playing must stop, because a later take would otherwise go on with
// events that are gone.
TEST_F(MacroEditTest, DeletingARegisterStopsEveryTrackThatRunsIt) {
  Store(9, {Gpi(1), Pause(0), Gpi(2)});
  ASSERT_EQ(1, Macro_Recall_OffEdit(9, 2));
  const int track = Mme_getEntryFcbMacroTrack();
  ASSERT_EQ(46, track);
  for (int i = 0; i < 50 && fcbGetTrackStatus(track) == 1; ++i) Fields(1);
  ASSERT_EQ(1, Mme_scanFcbMacroTrackMap(track)) << "waits at its pause";
  // Makes another register current, so the deletion must find the track through its register use
  // and must leave the work track alone.
  Macro_Region_setCurRegNo(4);
  Macro_Delete(9);
  EXPECT_EQ(0, Mme_scanFcbMacroTrackMap(track)) << "released although 9 is not current";
  EXPECT_EQ(0, Mme_scanMacroRegUseTrackMap(9, track));
  EXPECT_EQ((std::vector<std::string>{"RegDelete 68 9 9"}), Sent()) << "the work track stays";
  EXPECT_EQ(4, Get_PnlMacroCmd_Crnt_WK_Modify_Status() & 4);
  Mme_macroTake(9);
  Fields(5);
  EXPECT_EQ(std::vector<int>{1}, g_fired) << "nothing of the deleted register runs";

  g_sent.clear();
  g_fired.clear();
  // The register can be recalled again because the stub only notes the deletion and leaves the
  // stored events in place.
  ASSERT_EQ(1, Macro_Register_Recall(9, 0));
  RunMain();
  ASSERT_EQ(1, macroFcbGetStatus());
  ASSERT_EQ(9, Macro_Region_GetCurRegNum());
  g_sent.clear();
  Macro_Delete(9);
  EXPECT_EQ(0, macroFcbGetKfNumber());
  EXPECT_EQ(-1, macroFcbGetKfMax());
  EXPECT_EQ(2, macroFcbGetStatus());
  // Register 9 is current this time, so a second command empties the work track as well. It is the
  // same "Delete 1 0 0" that MacroEventDel sends for all events.
  EXPECT_EQ((std::vector<std::string>{"RegDelete 68 9 9", "Delete 1 0 0"}), Sent());
  Macro_Delete(0);
  Macro_Delete(251);
  EXPECT_EQ(2u, Sent().size()) << "numbers outside 1..250 are ignored";
}

// Storing sends the effect delay before the store itself, then makes the register both current and
// attached. Leaving edit mode also switches automatic insertion off, which is why it is set to 1
// beforehand.
TEST_F(MacroEditTest, StoreUndoAndEditModeOff) {
  Macro_Store(12);
  EXPECT_EQ((std::vector<std::string>{"EffDelay 01000010", "Store 12"}), Sent());
  EXPECT_EQ(12, Macro_Region_GetCurRegNum());
  EXPECT_EQ(12, Macro_GetAttachRegister());
  EXPECT_NE(0u, PnlMacroCmd_GetFlag() & 0x1000000);
  g_sent.clear();
  InitStatus_GetLd()->macro_auto_insert = 1;
  MacroEditSendModeOff();
  EXPECT_EQ((std::vector<std::string>{"EditMode 0 0"}), Sent());
  EXPECT_EQ(0, MacroActionStsAutoInsert());
  EXPECT_NE(0u, PnlMacroCmd_GetFlag() & 0x1000);
}

// The edit mode is announced at once, but the effect delay follows only after fields have run and
// the recall is complete. An empty register is still accepted and becomes current, whereas 251 is
// refused with 0 and sends nothing.
TEST_F(MacroEditTest, RecallToEditOfAnEmptyRegisterSendsTheEditModeAtOnce) {
  EXPECT_EQ(1, MacroRecallToEdit(20, 2));
  EXPECT_EQ(2, PnlMacroCmd_View().edit_mode);
  EXPECT_EQ((std::vector<std::string>{"EditMode 1 100"}), Sent());
  g_sent.clear();
  Fields(3);
  EXPECT_EQ((std::vector<std::string>{"EffDelay 01000010"}), Sent()) << "the delay once the recall is done";
  EXPECT_EQ(20, Macro_Register_getRunRegister());
  EXPECT_EQ(20, Macro_Region_GetCurRegNum());
  g_sent.clear();
  EXPECT_EQ(0, MacroRecallToEdit(251, 2));
  EXPECT_TRUE(Sent().empty());
}

// Log 1 holds runs, log 2 builds and log 0 the steps of a run. With the log mode at 0 nothing is
// written, which the last check shows on a log freshly emptied by Mme_init.
TEST_F(MacroEditTest, RunLogsOfTheMultiExecutionTracks) {
  Mme_setUtilLogMode(3);
  Store(5, {Gpi(1), Gpi(2)});
  ASSERT_EQ(1, Macro_Recall_OffEdit(5, 2));
  const int track = Mme_getEntryFcbMacroTrack();
  for (int i = 0; i < 50 && fcbGetTrackStatus(track) == 1; ++i) Fields(1);
  ASSERT_EQ(1, Mme_dbgCount(1));
  EXPECT_EQ(track, Mme_dbgLog(1)[0].track);
  EXPECT_EQ(5, Mme_dbgLog(1)[0].reg);
  EXPECT_EQ(1, Mme_dbgCount(2)) << "one build";
  ASSERT_GE(Mme_dbgCount(0), 2);
  EXPECT_EQ(track, Mme_dbgLog(0)[0].track);
  EXPECT_EQ(5, Mme_dbgLog(0)[0].reg);
  EXPECT_EQ(2, Mme_dbgLog(0)[0].position) << "the position reached by the first event";
  // Writes more entries than the log can hold. The count must stay at kMmeDbgEntries, since a
  // higher one would point past the end.
  for (int i = 0; i < kMmeDbgEntries + 5; ++i) Mme_loggingLv1_1st(track, nullptr);
  EXPECT_EQ(kMmeDbgEntries, Mme_dbgCount(0)) << "the index stops at the last entry";
  Mme_setUtilLogMode(0);
  Mme_init();
  Mme_loggingLv1_1st(track, nullptr);
  EXPECT_EQ(0, Mme_dbgCount(0));
}

// Checks how the macro region appears to the snapshot code: one shared structure whose current
// register follows Macro_Region_setCurRegNo and which selects only the macro bit, not the panel
// one.
TEST_F(MacroEditTest, TheMacroRegionOfTheSnapshotModel) {
  const SS_PhsRgn* r = Macro_Region_getStrct();
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(r, Macro_Region_getStrct()) << "built once";
  char name[16] = {};
  SS_PhsRgn_getName(r, name, sizeof name);
  EXPECT_STREQ("MACRO", name);
  EXPECT_EQ(4000, SS_PhsRgn_getRegNum(r));
  Macro_Region_setCurRegNo(17);
  EXPECT_EQ(17, SS_PhsRgn_getCurRegNo(r));
  PHS_REGION_SELECT psel{};
  SS_PhsRgn_ovwtRgnSel(r, &psel);
  EXPECT_EQ(1, psel.macro);
  EXPECT_EQ(0, psel.panel);
  EXPECT_TRUE(SS_PhsRgn_isActive(r));
  EXPECT_EQ(0, SS_StoreStatus_getStat(SS_PhsRgn_getStoreStat(r)));
}

// In edit mode a recall does not play. It returns 1 as usual, but the register goes to the paste
// buffer and its event never fires.
TEST_F(MacroEditTest, ARecallWhileTheMenuEditsGoesIntoTheEdit) {
  Store(5, {Gpi(1)});
  PnlMacroCmd_SetEdit(2, 0, 0);
  EXPECT_EQ(1, Macro_Register_Recall(5, 0));
  Fields(5);
  EXPECT_TRUE(g_fired.empty()) << "nothing plays";
  EXPECT_EQ((std::vector<std::string>{"PasteBuf 15 5"}), Sent()) << "the register is copied for pasting";
  PnlMacroCmd_SetEdit(0, 0, 0);
}

}  // namespace
