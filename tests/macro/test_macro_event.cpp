// Macro engine without recording: the attach set mode and its effect on
// the inhibit setting mode and the PRE/POST keys, and a pad-page event
// that runs at once.
#include "macro/macro_event.h"
#include "setup/setup_initsts.h"
#include "xpt_fixture.h"

namespace {

class MacroEventTest : public XptFixture {
 protected:
  void SetUp() override {
    XptFixture::SetUp();
    Macro_ResetForTest();
    Macro_InstallHooks();
  }
};

TEST_F(MacroEventTest, AttachSetMode) {
  Inhibit_EventSet(0);
  Pnlmain_SetPrePost_Sel_Check(3);
  MacroAttachSetModeSet(4);
  EXPECT_EQ(4, MacroAttachSetModeGet());
  EXPECT_EQ(0u, Inhibit_GetStatus() & kInhibitSetting) << "a set mode ends the inhibit setting mode";
  EXPECT_EQ(3, Pnlmain_GetPrePost_Sel_Check());
  MacroAttachSetModeSet(6);
  EXPECT_EQ(1, MacroAttachSetModeGet());
  Inhibit_EventSet(0);  // entering the inhibit setting mode leaves the attach mode
  EXPECT_EQ(0, MacroAttachSetModeGet());
  EXPECT_EQ(0, Pnlmain_GetPrePost_Sel_Check());
  EXPECT_EQ(kInhibitSetting, Inhibit_GetStatus());
}

TEST_F(MacroEventTest, PadPageEventRunsAtOnce) {
  uint8_t* code = Eng() + 59306 + 2 * (225 * 2 + 15 * 6);
  code[0] = 149;
  code[1] = 0;
  InitStsXpt_t* pad = InitStatus_GetXpt2(2, "test");
  pad->b[1] = 2;
  MacroEventCmdSetXptPadPage(2, 7);
  EXPECT_EQ(6, pad->b[0]);
  EXPECT_EQ(0, pad->b[1]);
}

}  // namespace
