// Module inhibits: crosspoint numbers of the row buttons, the setting
// mode, the marks of the three areas, the all-clear and the setup gates.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pnu_x_xpt/xpt_num.h"
#include "xpt_fixture.h"

namespace {

// The log lives in a function-local static because the link hooks below are lambdas without
// captures and can reach only names with static storage. It outlives a single test, so SetUp has
// to empty it.
std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}

// Each test starts from the base fixture plus two logging hooks and two setup rows. The tests
// write setup through Row and Eng, then call the inhibit functions directly and read the marks
// back.
class XptInhibitTest : public XptFixture {
 protected:
  void SetUp() override {
    XptFixture::SetUp();
    calls().clear();
    Xpt_Links().MacroAttachSetModeSet = [](int mode) { calls().push_back("attach " + std::to_string(mode)); };
    Xpt_Links().devAct_Xpt_Shifh_off_All = [] { calls().push_back("shift off all"); };
    // ME1 (setup row 1) and its second program (row 119) use table 1,
    // toggle shift, 24 source buttons.
    Row(1, 1, 1, 1, 24);
    Row(119, 1, 1, 7, 24);
  }
  // These are the event kinds passed to the inhibit calls. Tests also pass a literal 2 for a held
  // button, which must neither toggle a mark nor start or end the setting mode.
  static constexpr int kPush = 0, kRelease = 1;
  // Sets byte `byte` of the ME Operation record of ME id `me`.
  void MeOperation(int me, int byte, uint8_t value) {
    // Records are not stored in ME id order from id 4 on, so the id is translated first. ME 4,
    // byte 17 goes to 17060 + 24 * 8 + 17 = 17269. The id must be 0 to 11, since the table is
    // indexed unchecked.
    static const int record[12] = {0, 1, 2, 3, 8, 10, 4, 5, 6, 7, 9, 11};
    Eng()[17060 + 24 * record[me] + byte] = value;
  }
};

TEST_F(XptInhibitTest, CrosspointNumberOfAButton) {
  struct Case {
    const char* what;
    int mode, count, menu_pos, button, shifted, xpt;  // xpt -1: none
  };
  // With a count of 24, shifted button 3 gives 3 + 24 = 27 in modes 1 and 2, but 28 in mode 0,
  // which leaves one extra place. Button 119 in mode 0 takes that place: 24 unshifted, 49 shifted.
  // With no count the menu position is the offset, 10 + 3 = 13. Numbers stop at 299, so shifted
  // 276 gives 300 and is refused.
  const Case cases[] = {
      {"unshifted 124 takes 120", 1, 24, 0, 124, 0, 120},
      {"unshifted 127 takes 123", 1, 24, 0, 127, 0, 123},
      {"shifted 124 keeps its number", 1, 24, 0, 124, 1, 124},
      {"unshifted button", 1, 24, 0, 5, 0, 5},
      {"mode 0 shifted 3", 0, 24, 0, 3, 1, 28},
      {"mode 0 shifted 119", 0, 24, 0, 119, 1, 49},
      {"mode 0 unshifted 119", 0, 24, 0, 119, 0, 24},
      {"mode 1 shifted 3", 1, 24, 0, 3, 1, 27},
      {"mode 1 shifted 119", 1, 24, 0, 119, 1, 24},
      {"mode 2 shifted 3", 2, 24, 0, 3, 1, 27},
      {"mode 2 shifted 119", 2, 24, 0, 119, 1, 24},
      {"no count: the menu's shift position", 1, 0, 10, 3, 1, 13},
      {"no count, menu position 0", 1, 0, 0, 3, 0, -1},
      {"unshifted 299", 1, 24, 0, 299, 0, 299},
      {"unshifted 300 is no crosspoint", 1, 24, 0, 300, 0, -1},
      {"shifted past 299", 1, 24, 0, 276, 1, -1},
  };
  // Static, so that the captureless lambda can read the value each case sets.
  static int menu_pos;
  LgBlock_Neighbours().MacroMenuIf_GetMeXptShiftPos = [] { return menu_pos; };
  for (const Case& c : cases) {
    Row(2, 4, c.mode, 2, c.count);
    menu_pos = c.menu_pos;
    int x = -1, table = -1;
    const int found = DevNum_to_XptNum(c.button, 2, 2, c.shifted, &x, &table);
    // The outputs are compared only when a crosspoint is expected; for a refused button just the
    // return value counts.
    EXPECT_EQ(c.xpt >= 0, found == 1) << c.what;
    if (c.xpt >= 0) {
      EXPECT_EQ(c.xpt, x) << c.what;
      EXPECT_EQ(4, table) << c.what;
    }
  }
}

TEST_F(XptInhibitTest, SetupRowOfAnMeId) {
  // Ids 112 to 117 address both programs and fold to the main row, so 116 gives 122 just as 4
  // does. Ids between the two groups, such as 12 and 111, give 255, while ids outside the whole
  // range give -1.
  const int rows[][2] = {{0, 0},    {3, 3},     {4, 122}, {5, 153},   {6, 118},   {9, 121},  {10, 123}, {11, 154},
                         {12, 255}, {111, 255}, {112, 0}, {116, 122}, {117, 153}, {118, -1}, {-1, -1}};
  for (const auto& r : rows) EXPECT_EQ(r[1], Pnlmain_ConvMeToBlockId(r[0])) << "id " << r[0];
}

// The setting mode takes pushes (toggling) and releases (unchanged);
// outside it nothing is taken; crosspoint 119 and crosspoints a row cannot
// hold are never marked.
TEST_F(XptInhibitTest, SettingModeToggles) {
  // A push before the setting mode is on must be refused and leave no mark.
  EXPECT_EQ(0, Inhibit_SetXptModuleStatus(1, 1, 5, 0, kPush));
  EXPECT_EQ(0, Inhibit_GetXptModuleStatus(1, 5));

  EXPECT_EQ(1, Inhibit_EventSet(kPush));
  EXPECT_EQ(std::vector<std::string>{"attach 0"}, calls());
  EXPECT_EQ(kInhibitSetting, Inhibit_GetStatus());

  struct Step {
    const char* what;
    int button, shifted, kind, taken, xpt, mark;
  };
  // The steps run in order on the same row and build on each other: the second push on button 5
  // clears what the first one set. Shifted buttons add 24, so 95 becomes 119, 272 becomes 296 and
  // 275 becomes 299. The last two are valid crosspoint numbers but lie past 295, the highest one
  // marked in these tests.
  const Step steps[] = {
      {"push marks", 5, 0, kPush, 1, 5, 0x8000},
      {"release keeps", 5, 0, kRelease, 1, 5, 0x8000},
      {"hold keeps", 5, 0, 2, 1, 5, 0x8000},
      {"push clears", 5, 0, kPush, 1, 5, 0},
      {"shifted 3 marks 27", 3, 1, kPush, 1, 27, 0x8000},
      {"crosspoint 119 refused", 95, 1, kPush, 0, 119, 0},
      {"crosspoint 296 refused", 272, 1, kPush, 0, 296, 0},
      {"crosspoint 299 refused", 275, 1, kPush, 0, 299, 0},
      {"no crosspoint", 300, 0, kPush, 0, 0, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.taken, Inhibit_SetXptModuleStatus(1, 1, s.button, s.shifted, s.kind)) << s.what;
    EXPECT_EQ(s.mark, Inhibit_GetXptModuleStatus(1, s.xpt)) << s.what;
  }
  EXPECT_EQ(0, Inhibit_GetXptModuleStatus(2, 27)) << "other rows untouched";
  // With 296 marks per row stored back to back, unchecked writes to 296 and 299 of row 1 would
  // land on 0 and 3 of row 2.
  EXPECT_EQ(0, Inhibit_GetXptModuleStatus(2, 0) + Inhibit_GetXptModuleStatus(2, 3))
      << "nothing spills into the next row";
  // Id 12 is just past the last single ME id; reading gives 0 and setting is refused.
  EXPECT_EQ(0, Inhibit_GetXptModuleStatus(12, 5));
  EXPECT_EQ(0, Inhibit_SetXptModuleStatus(12, 12, 5, 0, kPush));

  EXPECT_EQ(1, Inhibit_EventSet(kRelease));
  // The log has run since SetUp, so this also shows that none of the steps in between triggered
  // either hook.
  EXPECT_EQ((std::vector<std::string>{"attach 0", "shift off all"}), calls());
  EXPECT_EQ(0u, Inhibit_GetStatus());
  // A hold event is not taken and leaves the mode off.
  EXPECT_EQ(0, Inhibit_EventSet(2));
  EXPECT_EQ(0, Inhibit_SetXptModuleStatus(1, 1, 3, 1, kPush)) << "mode ended";
  EXPECT_EQ(0x8000, Inhibit_GetXptModuleStatus(1, 27)) << "marks stay";
}

// A line that drives both programs: the main half decides, both end equal.
TEST_F(XptInhibitTest, BothProgramsLineFollowsTheMainHalf) {
  Inhibit_EventSet(kPush);
  ASSERT_EQ(1, Inhibit_SetXptModuleStatus(7, 7, 5, 0, kPush));  // second half alone
  EXPECT_EQ(0x8000, Inhibit_GetXptModuleStatus(7, 5));
  EXPECT_EQ(0, Inhibit_GetXptModuleStatus(1, 5));

  // Id 113 addresses both programs of ME1, rows 1 and 7. Row 1 is clear and row 7 marked here, so
  // toggling each half separately would swap them. Instead row 1 toggles to marked and row 7 takes
  // the same value; the next push clears both.
  ASSERT_EQ(1, Inhibit_SetXptModuleStatus(113, 1, 5, 0, kPush));
  EXPECT_EQ(0x8000, Inhibit_GetXptModuleStatus(1, 5));
  EXPECT_EQ(0x8000, Inhibit_GetXptModuleStatus(7, 5));
  ASSERT_EQ(1, Inhibit_SetXptModuleStatus(113, 1, 5, 0, kPush));
  EXPECT_EQ(0, Inhibit_GetXptModuleStatus(1, 5));
  EXPECT_EQ(0, Inhibit_GetXptModuleStatus(7, 5));

  Inhibit_EventSet(kRelease);
  EXPECT_EQ(0, Inhibit_SetXptModuleStatus(113, 1, 5, 0, kPush));
}

TEST_F(XptInhibitTest, AuxAndMeAuxMarks) {
  EXPECT_EQ(0, Inhibit_SetAuxBusModuleStatus(1, 127, 5, kPush));
  EXPECT_EQ(0, Inhibit_SetMeAuxStatus(3, 35, 5, kPush));
  Inhibit_EventSet(kPush);
  // Bus 127 and crosspoint 295 are the highest values accepted. The release after it is also
  // taken, but must not toggle the mark away.
  EXPECT_EQ(1, Inhibit_SetAuxBusModuleStatus(1, 127, 295, kPush));
  EXPECT_EQ(1, Inhibit_SetAuxBusModuleStatus(1, 127, 295, kRelease));
  EXPECT_EQ(0x8000, Inhibit_GetAuxBusModuleStatus(1, 127, 295));
  EXPECT_EQ(0, Inhibit_GetAuxBusModuleStatus(0, 127, 295));
  // Each refusal breaks one limit: crosspoint 119, bus 128, then first index 2.
  EXPECT_EQ(0, Inhibit_SetAuxBusModuleStatus(0, 3, 119, kPush));
  EXPECT_EQ(0, Inhibit_SetAuxBusModuleStatus(0, 128, 5, kPush));
  EXPECT_EQ(0, Inhibit_SetAuxBusModuleStatus(2, 0, 5, kPush));
  EXPECT_EQ(0, Inhibit_GetAuxBusModuleStatus(0, 128, 5));

  EXPECT_EQ(1, Inhibit_SetMeAuxStatus(3, 35, 5, kPush));
  EXPECT_EQ(0x8000, Inhibit_GetMeAuxStatus(3, 35, 5));
  EXPECT_EQ(0, Inhibit_SetMeAuxStatus(3, 36, 5, kPush));
  EXPECT_EQ(0, Inhibit_SetMeAuxStatus(3, 2, 119, kPush));
  EXPECT_EQ(0, Inhibit_SetMeAuxStatus(12, 2, 5, kPush));
  // Id 114 addresses both programs of ME 2, so the mark has to appear under ids 2 and 8.
  EXPECT_EQ(1, Inhibit_SetMeAuxStatus(114, 0, 9, kPush));
  EXPECT_EQ(0x8000, Inhibit_GetMeAuxStatus(2, 0, 9));
  EXPECT_EQ(0x8000, Inhibit_GetMeAuxStatus(8, 0, 9));
  EXPECT_EQ(1, Inhibit_SetMeAuxStatus(114, 0, 9, kRelease));
  EXPECT_EQ(0x8000, Inhibit_GetMeAuxStatus(8, 0, 9));
}

// ALL CLEAR with SET, in either order, clears every area; without the
// setting mode it clears nothing.
TEST_F(XptInhibitTest, AllClear) {
  // Pushes toggle, so this sets the marks only if all three are clear beforehand; a second call on
  // marked entries would erase them. It ends the setting mode again, leaving marks without the
  // mode.
  auto mark_all = [] {
    Inhibit_EventSet(0);
    Inhibit_SetXptModuleStatus(1, 1, 5, 0, 0);
    Inhibit_SetAuxBusModuleStatus(0, 10, 7, 0);
    Inhibit_SetMeAuxStatus(11, 35, 295, 0);
    Inhibit_EventSet(1);
  };
  // A mark reads as 0 or 0x8000, so a sum of 0 proves that all three areas are clear.
  auto marks = [] {
    return Inhibit_GetXptModuleStatus(1, 5) + Inhibit_GetAuxBusModuleStatus(0, 10, 7) +
           Inhibit_GetMeAuxStatus(11, 35, 295);
  };
  mark_all();
  ASSERT_EQ(3 * 0x8000, marks());
  Inhibit_EventAllClear(kPush);
  Inhibit_EventAllClear(kRelease);
  EXPECT_EQ(3 * 0x8000, marks()) << "without the setting mode";

  Inhibit_EventSet(kPush);
  Inhibit_EventAllClear(kPush);
  EXPECT_EQ(kInhibitSetting | kInhibitAllClear, Inhibit_GetStatus());
  EXPECT_EQ(0, marks());
  // Both buttons are released so the next part starts with neither bit set and can press them in
  // the opposite order.
  Inhibit_EventAllClear(kRelease);
  Inhibit_EventSet(kRelease);

  mark_all();
  Inhibit_EventAllClear(kPush);
  // ALL CLEAR alone had no effect outside the setting mode; this push completes the pair, so it
  // must do the clearing.
  Inhibit_EventSet(kPush);
  EXPECT_EQ(0, marks()) << "ALL CLEAR held first";
  EXPECT_EQ(0, Inhibit_AssignCount());
}

// Marking on a main line and clearing from a both-programs line leaves the
// count right, so a later ALL CLEAR still clears.
TEST_F(XptInhibitTest, AllClearAfterBothProgramsClear) {
  Inhibit_EventSet(kPush);
  Inhibit_SetXptModuleStatus(1, 1, 5, 0, kPush);    // mark x on the main line
  // Row 7 was never marked, so this clear removes one mark, not two. Counting both halves would
  // take the count from 1 to -1, and marking y would then bring it to 0 although a mark exists.
  Inhibit_SetXptModuleStatus(113, 1, 5, 0, kPush);  // clear it from a both line
  EXPECT_EQ(0, Inhibit_GetXptModuleStatus(1, 5));
  Inhibit_SetXptModuleStatus(1, 1, 9, 0, kPush);  // mark y
  EXPECT_EQ(1, Inhibit_AssignCount());
  Inhibit_EventAllClear(kPush);
  EXPECT_EQ(0, Inhibit_GetXptModuleStatus(1, 9));
}

TEST_F(XptInhibitTest, PreferenceEvents) {
  static std::vector<int> modes;
  modes.clear();
  Xpt_Links().PrefsEvent_SendLedMessage = [](void*, int mode) { modes.push_back(mode); };
  // Block 33 takes the event but leaves the state word alone. In block 34, item 1 acts as SET and
  // item 2 as ALL CLEAR.
  EXPECT_EQ(1, Inhibit_Action(33, kPush, 1));
  EXPECT_EQ(0u, Inhibit_GetStatus()) << "only the MENU block";
  EXPECT_EQ(1, Inhibit_Action(34, kPush, 1));
  EXPECT_EQ(kInhibitSetting, Inhibit_GetStatus());
  EXPECT_EQ(1, Inhibit_Action(34, kPush, 2));
  EXPECT_EQ(kInhibitSetting | kInhibitAllClear, Inhibit_GetStatus());
  EXPECT_EQ(1, Inhibit_Action(34, kRelease, 2));
  EXPECT_EQ(kInhibitSetting, Inhibit_GetStatus());
  Inhibit_Tally(34, nullptr, 1);
  Inhibit_Tally(34, nullptr, 2);
  Inhibit_Tally(33, nullptr, 1);
  // Three tally calls leave only two messages, 3 while the setting bit is on and then 0.
  EXPECT_EQ((std::vector<int>{3, 0}), modes);
  Inhibit_ResetStatus(kInhibitSetting);
  EXPECT_EQ(0u, Inhibit_GetStatus());
}

TEST_F(XptInhibitTest, KeyBusAndKeyGates) {
  MeOperation(1, 2, 1);    // ME1 key 1 / key bus 7
  MeOperation(4, 17, 1);   // ME4 key bus 17
  MeOperation(10, 22, 1);  // ME4 second program: key 8 / key bus 20
  struct Case {
    const char* what;
    int main_sub, me, bus, allowed;
  };
  // The expected value is 1 for allowed, 0 for inhibited. With main_sub 2 both programs are meant,
  // and one inhibited half is not enough to refuse the bus: ME1 bus 7 stays allowed while only
  // record 1 has its byte set.
  const Case buses[] = {
      {"key bus 7 inhibited", 0, 1, 7, 0},
      {"key bus 8 allowed", 0, 1, 8, 1},
      {"key bus 15 always", 0, 1, 15, 1},
      {"bus code 0 always", 0, 1, 0, 1},
      {"ME4 key bus 17 (record 8)", 0, 4, 17, 0},
      {"ME4 both folded to main", 0, 116, 17, 0},
      {"both programs: one half only", 2, 1, 7, 1},
      {"ME4 second program key bus 20", 1, 10, 20, 0},
      {"both programs: main only for bus 20", 2, 4, 20, 1},
      {"command ME out of range", 0, 12, 7, 1},
  };
  for (const Case& c : buses) EXPECT_EQ(c.allowed, Inhibit_MeXptKeyBus(c.main_sub, c.me, c.bus)) << c.what;
  // Id 7 is the second program of ME1, so now both halves inhibit bus 7 and the combined request
  // is refused through either id.
  MeOperation(7, 2, 1);
  EXPECT_EQ(0, Inhibit_MeXptKeyBus(2, 1, 7)) << "both halves inhibit";
  EXPECT_EQ(0, Inhibit_MeXptKeyBus(2, 7, 7)) << "second-program id of the same ME";

  // Key indexes start at 0, so index 0 reads the same byte as key bus 7, and index 7 on id 10 the
  // same one as key bus 20. Index 8 is past the last key and stays allowed.
  EXPECT_EQ(0, Inhibit_MeOpe_Key(0, 1, 0));
  EXPECT_EQ(1, Inhibit_MeOpe_Key(0, 1, 1));
  EXPECT_EQ(1, Inhibit_MeOpe_Key(0, 1, 8));
  EXPECT_EQ(0, Inhibit_MeOpe_Key(0, 10, 7));
  // A record has 24 bytes, so index 24 would already fall into the next one; it counts as enabled
  // instead.
  EXPECT_EQ(1, get_KeyBusEnable(0, 1, 24)) << "beyond the record";
}

TEST_F(XptInhibitTest, SecondProgramUtilityGate) {
  static int mp2;
  mp2 = 0;
  LgBlock_Neighbours().prg2modeCheck = [](int) { return mp2; };
  // Despite the name, 1 means the utility is allowed and 0 that it is inhibited.
  EXPECT_EQ(1, get_mp2inhbt(2, 2));
  MeOperation(2, 11, 1);
  EXPECT_EQ(0, get_mp2inhbt(2, 2)) << "record byte 11";
  EXPECT_EQ(1, get_mp2inhbt(2, 15)) << "utility 1 always";
  EXPECT_EQ(1, get_mp2inhbt(2, 0));
  EXPECT_EQ(1, get_mp2inhbt(8, 2)) << "second-program id";
  // The record byte is cleared so that only the second cause remains. That one needs both the mode
  // byte and second-program mode: either alone gives 1, both together give 0.
  MeOperation(2, 11, 0);
  Eng()[16994] = 1;
  EXPECT_EQ(1, get_mp2inhbt(2, 2)) << "mode byte without second-program mode";
  mp2 = 1;
  EXPECT_EQ(0, get_mp2inhbt(2, 2)) << "second-program mode with mode byte 1";
  EXPECT_EQ(1, get_mp2inhbt(2, 15));
  Eng()[16994] = 0;
  EXPECT_EQ(1, get_mp2inhbt(2, 2));
}

}  // namespace

// "Panel Main" sets and clears the setting mode while "Cmd Handler" reads
// the state word for a reported crosspoint's shift lock, and a macro's
// record may clear it as well: one thread's bit is never lost to
// another's change of another bit, and the reader sees whole words.
TEST_F(XptInhibitTest, TheStateWordIsChangedAndReadWholeAcrossThreads) {
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, stray{0};
  std::thread reader([&] {
    while (!done.load()) {
      // Counts reads showing any bit besides the two the writers use.
      stray += (Inhibit_GetStatus() & ~(kInhibitSetting | kInhibitAllClear)) != 0;
      ++reads;
    }
  });
  std::thread other([] {
    // Each round ends with a reset, so this thread's bit must be off once it has finished.
    for (int i = 0; i < 20000; ++i) {
      Inhibit_SetStatus(kInhibitAllClear);
      Inhibit_ResetStatus(kInhibitAllClear);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    Inhibit_SetStatus(kInhibitSetting);
    // The bit is reset only on even rounds. The last round is 19999, so the setting bit has to
    // remain set at the end.
    if (i % 2 == 0) Inhibit_ResetStatus(kInhibitSetting);
  }
  other.join();
  while (reads.load() == 0) std::this_thread::yield();
  // Set only after the reader has made at least one pass; otherwise it might start late, skip its
  // loop and leave the stray count at 0 without having checked anything.
  done.store(true);
  reader.join();
  EXPECT_EQ(kInhibitSetting, Inhibit_GetStatus());  // the last set stands, the other thread's bit is gone
  EXPECT_EQ(0, stray.load());
}
