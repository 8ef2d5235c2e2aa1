// The macro engine's edit position (command 77), its step requests
// (command 78) and the lead times in its terms.
#include "timeline/timeline_cmd.h"
#include "timeline/tl_macro.h"
#include "tl_fixture.h"

namespace {

class TlMacro : public TlFixture {
 protected:
  void SetUp() override {
    TlFixture::SetUp();
    TL_MacroInitData();
    Timeline_Slots().TLKF_GetKfNumber = [](const REGION_SELECT* sel, int kind) {
      return sel->word[4] == 4 && kind == 2 ? 7 : -9;
    };
  }
  // Posts through the sender and runs what the queue holds.
  static void Run(int cmd, void (*send)()) {
    send();
    const TlMsg m = Take();
    ASSERT_EQ(cmd, m.command);
    Bytes body(32, 0);
    std::copy(m.payload.begin(), m.payload.end(), body.begin());
    (cmd == 77 ? TL_MacroRcvEditMode : TL_MacroRcvExecCtrl)(body.data());
  }
};

Bytes Rgn() { return {0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0}; }

TEST_F(TlMacro, EditModeMovesTheMacroRegion) {
  struct Case {
    void (*send)();
    int cmd;  // what the handler posts, -1 nothing
    Bytes payload;
    int16_t kf;
  } cases[] = {
      {[] { TL_MacroSndEditMode(1, 0); }, 27, Rgn(), 0},
      {[] { TL_MacroSndEditMode(1, 100); }, 28, Rgn(), 100},
      {[] { TL_MacroSndEditMode(1, 5); }, 18, {}, 5},
      {[] { TL_MacroSndEditMode(1, -1); }, -1, {}, -1},
  };
  cases[2].payload = Rgn();
  for (uint8_t b : Rgn()) cases[2].payload.push_back(b);
  cases[2].payload.push_back(5);
  cases[2].payload.push_back(0);
  for (const Case& c : cases) {
    Run(77, c.send);
    const TlMsg m = Take();
    EXPECT_EQ(c.cmd, m.command) << c.kf;
    if (c.cmd >= 0) {
      EXPECT_EQ(c.payload, m.payload) << c.kf;
    }
    EXPECT_EQ(1, tlmacrodata.editMode);
    EXPECT_EQ(c.kf, tlmacrodata.kf);
  }
  // Ending the edit reads the macro region's keyframe back.
  Run(77, [] { TL_MacroSndEditMode(0, 3); });
  EXPECT_EQ(-1, Take().command);
  EXPECT_EQ(0, tlmacrodata.editMode);
  EXPECT_EQ(7, tlmacrodata.kf);
}

TEST_F(TlMacro, StepRequestIsTakenOnce) {
  Run(77, [] { TL_MacroSndEditMode(1, -1); });
  Run(78, [] { TL_MacroSndExecCtrl(1); });
  EXPECT_EQ(1, TL_MacroChkEditMode());
  EXPECT_EQ(0, TL_MacroChkEditMode());
  // Outside edit mode the request waits, until the next edit command.
  Run(77, [] { TL_MacroSndEditMode(0, 0); });
  Run(78, [] { TL_MacroSndExecCtrl(1); });
  EXPECT_EQ(0, TL_MacroChkEditMode());
  EXPECT_EQ(1, tlmacrodata.request);
  Run(77, [] { TL_MacroSndEditMode(1, -1); });
  EXPECT_EQ(0, TL_MacroChkEditMode());
}

TEST_F(TlMacro, LeadTimes) {
  const REGION_SELECT sel{};
  EXPECT_EQ(-3, TL_MacroGetRunDelay(&sel, 1));
  TimelineSlots& s = Timeline_Slots();
  s.TL_GetRunDelay = [](const REGION_SELECT*, uint16_t) { return 12; };
  s.TL_GetRewDelay = [](const REGION_SELECT*, uint16_t) { return 4; };
  s.TL_GetRclDelay = [](const REGION_SELECT*, uint16_t) { return 10; };
  s.TL_GetPlayDelay = [](uint16_t d, int f, int p) { return d + f + p; };
  EXPECT_EQ(9, TL_MacroGetRunDelay(&sel, 1));
  EXPECT_EQ(3, TL_MacroGetRewDelay(&sel, 1));
  EXPECT_EQ(8, TL_MacroGetRclDelay(&sel, 1));
  EXPECT_EQ(0x103, TL_MacroGetPlayDelay(0x100, 2, 1));
}

}  // namespace
