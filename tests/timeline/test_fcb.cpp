#include <atomic>
#include <thread>

#include "setup/setup_links.h"
#include "timeline/fcb.h"
#include "timeline/timeline_install.h"
#include "tl_fixture.h"

namespace {

// What ran: "field track arg" per call.
std::vector<std::string>& ran() {
  static std::vector<std::string> v;
  return v;
}
int g_field = 0;

void note(unsigned track, void*, _FCB_CB_DATA*, int argInt) {
  ran().push_back(std::to_string(g_field) + " " + std::to_string(track) + " " + std::to_string(argInt));
}

class Fcb : public TlFixture {
 protected:
  void SetUp() override {
    TlFixture::SetUp();
    fcbInit();
    ran().clear();
    g_field = 0;
  }
  // Steps n fields, parity alternating from the field number.
  static void Fields(int n) {
    for (int i = 0; i < n; ++i) {
      ++g_field;
      fcbExec(g_field & 1);
    }
  }
};

TEST_F(Fcb, EqualCountsByOrder) {
  fcbAddCb(1, note, nullptr, 0, 0, -1, 1);
  fcbAddCb(1, note, nullptr, 0, 0, -1, 2);
  fcbAddCb(2, note, nullptr, 0, 0, 0, 1);
  fcbAddCb(2, note, nullptr, 0, 0, 0, 2);
  ASSERT_EQ(0, fcbRun(1, FCB_START_FIRST, 0));
  ASSERT_EQ(0, fcbRun(2, FCB_START_FIRST, 0));
  Fields(1);
  EXPECT_EQ((std::vector<std::string>{"1 1 1", "1 1 2", "1 2 2", "1 2 1"}), ran());
  EXPECT_EQ(0, fcbGetTrackStatus(1));  // ran out
}

// Started at -9, a record at 0 runs in the tenth field examined.
TEST_F(Fcb, StartAtMinusNine) {
  fcbAddCb(297, note, nullptr, 0, 0, 1, 7);
  fcbAddCb(297, note, nullptr, -20, 0, 1, 8);  // below the start: never runs
  ASSERT_EQ(0, fcbRun(297, FCB_START_AT, -9));
  Fields(9);
  EXPECT_TRUE(ran().empty());
  EXPECT_EQ(1, fcbGetTrackStatus(297));  // it was examined, and counted
  EXPECT_EQ(0, fcbGetCounter(297));
  Fields(1);
  EXPECT_EQ((std::vector<std::string>{"10 297 7"}), ran());
  EXPECT_EQ(0, fcbGetTrackStatus(297));
}

// Gate 1 (a parity-0 field first): started before a parity-1 field it
// waits that field without counting.
TEST_F(Fcb, ParityGateWaitsOneField) {
  fcbAddCb(3, note, nullptr, 0, 0, 1, 1);
  fcbAddCb(3, note, nullptr, 1, 0, 1, 2);
  ASSERT_EQ(0, fcbRun(3, FCB_START_FIRST | FCB_GATE_EVEN, 0));
  Fields(1);  // field 1, parity 1
  EXPECT_TRUE(ran().empty());
  EXPECT_EQ(0, fcbGetCounter(3));
  Fields(2);
  EXPECT_EQ((std::vector<std::string>{"2 3 1", "3 3 2"}), ran());
}

// Filter 1: only marks 3..5 run, and the run stops after the last of them.
TEST_F(Fcb, MarkFilter) {
  for (int i = 0; i < 8; ++i) fcbAddCb(4, note, nullptr, i, i, 1, i);
  ASSERT_EQ(-1, fcbRun(5, FCB_START_FIRST | FCB_FILTER_MARK | FcbMarkRange(3, 5), 0));  // empty
  ASSERT_EQ(0, fcbRun(4, FCB_START_FIRST | FCB_FILTER_MARK | FcbMarkRange(3, 5), 0));
  EXPECT_EQ(3, fcbGetCounter(4));
  Fields(5);
  EXPECT_EQ((std::vector<std::string>{"1 4 3", "2 4 4", "3 4 5"}), ran());
  EXPECT_EQ(0, fcbGetTrackStatus(4));
  EXPECT_EQ(-1, fcbRun(4, FCB_START_FIRST | FCB_FILTER_MARK | FcbMarkRange(8, 9), 0));
}

// Filter 2: everything in range at once, then stopped; a callback that
// starts another run of it in that field does not get it examined again.
TEST_F(Fcb, ImmediateRun) {
  for (int i = 0; i < 4; ++i) fcbAddCb(6, note, nullptr, 10 * i, i, 1, i);
  fcbAddCb(7, [](unsigned, void*, _FCB_CB_DATA*, int) {
    ran().push_back("restart");
    fcbRun(6, FCB_START_FIRST | FCB_FILTER_NOW | FcbMarkRange(0, 0), 0);
  }, nullptr, 0, 0, 1, 0);
  ASSERT_EQ(0, fcbRun(6, FCB_START_FIRST | FCB_FILTER_NOW | FcbMarkRange(1, 2), 0));
  ASSERT_EQ(0, fcbRun(7, FCB_START_FIRST, 0));
  Fields(1);
  EXPECT_EQ((std::vector<std::string>{"1 6 1", "1 6 2", "restart"}), ran());
  EXPECT_EQ(1, fcbGetTrackStatus(6));  // restarted, waits for the next field
  Fields(1);
  EXPECT_EQ("2 6 0", ran().back());
  EXPECT_EQ(0, fcbGetTrackStatus(6));
}

// A callback starting a lower track gets it run in the same field; a
// callback setting its own counter back loops without counting.
TEST_F(Fcb, CrossTrackAndLoop) {
  fcbAddCb(5, note, nullptr, 0, 0, 1, 55);
  fcbAddCb(100, [](unsigned t, void* p, _FCB_CB_DATA* r, int a) {
    note(t, p, r, a);
    fcbRun(5, FCB_START_FIRST, 0);
  }, nullptr, 0, 0, 1, 100);
  ASSERT_EQ(0, fcbRun(100, FCB_START_FIRST, 0));
  Fields(1);
  EXPECT_EQ((std::vector<std::string>{"1 100 100", "1 5 55"}), ran());

  ran().clear();
  static int loops;
  loops = 0;
  fcbAddCb(8, note, nullptr, 0, 0, 1, 1);
  fcbAddCb(8, [](unsigned t, void* p, _FCB_CB_DATA* r, int a) {
    note(t, p, r, a);
    if (++loops < 3) fcbSetCounter(8, 0);
  }, nullptr, 2, 0, 1, 2);
  ASSERT_EQ(0, fcbRun(8, FCB_START_FIRST, 0));
  Fields(9);
  EXPECT_EQ((std::vector<std::string>{"2 8 1", "4 8 2", "5 8 1", "7 8 2", "8 8 1", "10 8 2"}), ran());
  EXPECT_EQ(0, fcbGetTrackStatus(8));
}

// A callback that resets or stops its own track mid-group.
TEST_F(Fcb, CallbackStopsOrResetsItsTrack) {
  fcbAddCb(9, [](unsigned t, void* p, _FCB_CB_DATA* r, int a) {
    note(t, p, r, a);
    fcbResetTrack(9);
  }, nullptr, 0, 0, 1, 1);
  fcbAddCb(9, note, nullptr, 0, 0, 1, 2);
  fcbAddCb(10, [](unsigned t, void* p, _FCB_CB_DATA* r, int a) {
    note(t, p, r, a);
    fcbStop(10);
  }, nullptr, 0, 0, 1, 1);
  fcbAddCb(10, note, nullptr, 0, 0, 1, 2);
  ASSERT_EQ(0, fcbRun(9, FCB_START_FIRST, 0));
  ASSERT_EQ(0, fcbRun(10, FCB_START_FIRST, 0));
  Fields(2);
  EXPECT_EQ((std::vector<std::string>{"1 9 1", "1 10 1"}), ran());
  EXPECT_EQ(nullptr, fcbGetFirst(9));
  // The stopped track continues past the record that stopped it.
  ASSERT_EQ(0, fcbRun(10, FCB_START_CONT, 0));
  Fields(1);
  EXPECT_EQ("3 10 2", ran().back());
}

// An immediate run whose callback resets the track reads nothing more of
// the freed list.
TEST_F(Fcb, ImmediateRunResetByItsCallback) {
  fcbAddCb(11, [](unsigned t, void* p, _FCB_CB_DATA* r, int a) {
    note(t, p, r, a);
    fcbResetTrack(11);
  }, nullptr, 0, 1, 1, 1);
  fcbAddCb(11, note, nullptr, 0, 2, 1, 2);
  ASSERT_EQ(0, fcbRun(11, FCB_START_FIRST | FCB_FILTER_NOW | FcbMarkRange(1, 2), 0));
  Fields(2);
  EXPECT_EQ((std::vector<std::string>{"1 11 1"}), ran());
  EXPECT_EQ(0, fcbGetTrackStatus(11));
  EXPECT_EQ(nullptr, fcbGetFirst(11));
}

TEST_F(Fcb, CapacityAndRefusals) {
  for (int i = 0; i < 297; ++i) ASSERT_NE(nullptr, fcbAddCb(0, note, nullptr, i, 0, 1, 0)) << i;
  EXPECT_EQ(nullptr, fcbAddCb(0, note, nullptr, 0, 0, 1, 0));
  for (int i = 0; i < 2; ++i) ASSERT_NE(nullptr, fcbAddCb(311, note, nullptr, i, 0, 1, 0));
  EXPECT_EQ(nullptr, fcbAddCb(311, note, nullptr, 0, 0, 1, 0));
  for (int i = 0; i < 20; ++i) ASSERT_NE(nullptr, fcbAddCb(312, note, nullptr, i, 0, 1, 0));
  EXPECT_EQ(nullptr, fcbAddCb(312, note, nullptr, 0, 0, 1, 0));
  // The slices do not overlap: track 311's records are its own.
  EXPECT_EQ(&fcb_cb_data[FCB_CB_COUNT - 20], fcb_track_data[312].records);
  EXPECT_EQ(&fcb_cb_data[FCB_CB_COUNT - 22], fcb_track_data[311].records);
  EXPECT_EQ(0, fcbRun(0, FCB_START_FIRST, 0));
  EXPECT_EQ(-1, fcbRun(0, FCB_START_FIRST, 0));
  EXPECT_EQ(-1, fcbRun(1, FCB_START_FIRST, 0));  // empty
  fcbStop(0);
  fcbResetTrack(0);
  EXPECT_NE(nullptr, fcbAddCb(0, note, nullptr, 0, 0, 1, 0));
  ASSERT_EQ(0, fcbRun(0, FCB_START_FIRST, 0));
  EXPECT_EQ(nullptr, fcbAddCb(0, note, nullptr, 0, 0, 1, 0));  // running
  // Out of range: refused with a line.
  EXPECT_EQ(nullptr, fcbAddCb(313, note, nullptr, 0, 0, 1, 0));
  EXPECT_EQ(-1, fcbRun(-1, 0, 0));
  EXPECT_EQ(0, fcbGetTrackStatus(313));
  EXPECT_NE(std::string::npos, Log().find("fcbAddCb: track 313 out of range")) << Log();
  EXPECT_NE(std::string::npos, Log().find("fcbRun: track -1 out of range"));
}

TEST_F(Fcb, CopySearchAndAccessors) {
  int x;
  _FCB_CB_DATA* a = fcbAddCb(20, note, &x, 5, 0x30, 1, 1);
  fcbAddCb(20, note, nullptr, 1, 0x10, 1, 2);
  fcbAddCb(20, note, nullptr, 9, 0x20, 1, 2);
  EXPECT_EQ(1, fcbGetFieldCounter(fcbGetFirst(20)));
  EXPECT_EQ(9, fcbGetFieldCounter(fcbGetLast(20)));
  EXPECT_EQ(a, fcbSearchCbByMark(20, 0x30));
  EXPECT_EQ(nullptr, fcbSearchCbByMark(20, 0x31));
  EXPECT_EQ(fcbGetLast(20), fcbSearchCbByArgInt(fcbGetFirst(20), 2, 0x11));
  EXPECT_EQ(&x, fcbGetpArg(a));
  fcbAllCopyCb(20, 21);
  fcbCopyCb(21, a);  // appended unsorted
  EXPECT_EQ(5, fcbGetFieldCounter(fcbGetLast(21)));
  int n = 0;
  for (_FCB_CB_DATA* r = fcbGetFirst(21); r; r = fcbGetNext(r)) ++n;
  EXPECT_EQ(4, n);
}

// The macro engine's tracks: skipped while it builds one, framed by its
// hooks, released at the end unless paused.
std::atomic<int> g_making{0};
TEST_F(Fcb, MacroHooks) {
  TimelineSlots& s = Timeline_Slots();
  s.g_mme_makingTrack = [] { return g_making.load(); };
  s.Mme_checkTrackId = [](int t) { return (t >= 46 && t <= 295) ? 0 : -1; };
  s.Mme_releaseTrack = [](int t) { ran().push_back("release " + std::to_string(t)); };
  static int paused;
  paused = 0;
  s.Mme_scanPauseTrackMap = [](int) { return paused; };
  s.Mme_storePause = [](int t, int a) {
    paused = a == 1;
    ran().push_back("pause " + std::to_string(t) + " " + std::to_string(a));
  };
  s.Mme_loggingLv1_1st = [](int t, const _FCB_CB_DATA*) { ran().push_back("1st " + std::to_string(t)); };
  s.Mme_loggingLv1_2nd = [](int t) { ran().push_back("2nd " + std::to_string(t)); };
  fcbAddCb(100, note, nullptr, 0, 0, 1, 0);
  fcbAddCb(30, note, nullptr, 0, 0, 1, 0);
  ASSERT_EQ(0, fcbRun(100, FCB_START_FIRST, 0));
  ASSERT_EQ(0, fcbRun(30, FCB_START_FIRST, 0));
  g_making = 1;
  Fields(1);
  EXPECT_EQ((std::vector<std::string>{"1 30 0"}), ran());
  g_making = 0;
  Fields(1);
  EXPECT_EQ((std::vector<std::string>{"1 30 0", "1st 100", "pause 100 0", "2 100 0", "2nd 100", "release 100"}), ran());
  ran().clear();
  fcbResetTrack(100);
  fcbAddCb(100, note, nullptr, 0, 0, 1, 1);
  ASSERT_EQ(0, fcbRun(100, FCB_START_FIRST, 0));
  Fields(1);
  EXPECT_EQ((std::vector<std::string>{"1st 100", "pause 100 1", "3 100 1", "2nd 100"}), ran());
}

// Another thread fills, starts and stops its track while the fields run.
TEST_F(Fcb, AnotherThreadChangesItsTrack) {
  static std::atomic<int> calls{0};
  calls = 0;
  std::atomic<bool> done{false};
  std::atomic<int> adds{0};
  std::thread macro([&] {
    while (!done.load()) {
      fcbStop(150);
      fcbResetTrack(150);
      for (int i = 0; i < 3; ++i)
        if (fcbAddCb(150, [](unsigned, void*, _FCB_CB_DATA*, int) { calls++; }, nullptr, 0, 0, 1, 0)) adds++;
      fcbRun(150, FCB_START_FIRST, 0);
      while (!done.load() && fcbGetTrackStatus(150) == 1) std::this_thread::yield();
    }
  });
  for (int f = 0; f < 10000; ++f) fcbExec(f & 1);
  done = true;
  macro.join();
  EXPECT_GT(calls.load(), 0);
  EXPECT_LE(calls.load(), adds.load());
}

}  // namespace

namespace {
// The setup store's delayed reset through its slots: the callback runs
// `delay` fields after the start, with its integer.
TEST_F(Fcb, SetupDelayedReset) {
  Timeline_InstallHooks();
  SetupLinks& l = SetupLinks_Get();
  static std::vector<int> got;
  got.clear();
  EXPECT_EQ(0, l.fcbGetTrackStatus(311));
  l.fcbResetTrack(311);
  l.fcbAddCb(311, [](int kind) { got.push_back(g_field * 10 + kind); }, 30, 1);
  l.fcbRun(311);
  EXPECT_EQ(1, l.fcbGetTrackStatus(311));
  Fields(30);
  EXPECT_TRUE(got.empty());
  Fields(1);
  EXPECT_EQ((std::vector<int>{311}), got);
  EXPECT_EQ(0, l.fcbGetTrackStatus(311));
}
}  // namespace
