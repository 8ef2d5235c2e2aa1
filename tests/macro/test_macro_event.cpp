// Macro engine without recording: the attach set mode and its effect on
// the inhibit setting mode and the PRE/POST keys, and a pad-page event
// that runs at once.
#include <tuple>
#include <vector>

#include "macro/macro_event.h"
#include "lgblock/lgblock_slots.h"
#include "macro/macro_gen.h"
#include "macro/macro_text.h"
#include "pnu_x_xpt/xpt_auxcmd.h"
#include "rlnk_if/rlnk_if.h"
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

// The text codec learns every event kind in the first start-up step.
TEST_F(MacroEventTest, StartUpStepSetsTheCodecMode) {
  MacroText_SetCodecMode(0);
  const auto step = LgBlock_Neighbours().pnlbuf_init2[PBI2_MacroFileData_TransRegisterSet];
  ASSERT_NE(nullptr, step);
  step();
  EXPECT_EQ(0x8000, MacroText_CodecMode());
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

namespace {

std::vector<std::vector<uint8_t>>& packets() {
  static std::vector<std::vector<uint8_t>> v;
  return v;
}
int record_packet(int target, int pid, const uint8_t* data, int length) {
  std::vector<uint8_t> p{uint8_t(target), uint8_t(pid)};
  p.insert(p.end(), data, data + length);
  packets().push_back(p);
  return 1;
}

TEST_F(MacroEventTest, AuxCrosspointEventRunsAtOnce) {
  packets().clear();
  XptAuxCmd_SetSender(record_packet);
  const LgDevEntry_t ev{142, 5, 0x0107};
  MacroEventCmdSetAuxXpt(&ev, 7, 1, 5, 0);
  MacroEventCmdSetAuxXpt(&ev, 0x8007, 0, 5, 0);  // recorded, not sent
  MacroEventCmdSetAuxXpt(&ev, 7, 0, 124, 0);     // no destination
  MacroEventCmdSetAuxXpt_AddMe(&ev, 7, 0, 86, 1, 2);
  XptAuxCmd_SetSender(nullptr);
  EXPECT_EQ((std::vector<std::vector<uint8_t>>{{1, 3, 0x04, 0x30, 0x84, 0x1D, 0x00},
                                               {4, 8, 0x06, 0x02, 0xB0, 0x03, 0x00, 0x1C, 0x00}}),
            packets());
}

TEST_F(MacroEventTest, RouterEventSkipsInhibitedDestinations) {
  std::vector<std::tuple<int, int, int>> got;
  static std::vector<std::tuple<int, int, int>>* sink;
  sink = &got;
  Rlnk_Slots().rtrCtrlSetXpt = [](int d, int s, int l) { sink->emplace_back(d, s, l); };
  for (int p = 0; p < 4; ++p) {
    const int v = p == 2 ? 0x8000 | 302 : 300 + p;  // position 2 inhibited
    Eng()[14020 + 2 * p] = uint8_t(v);
    Eng()[14020 + 2 * p + 1] = uint8_t(v >> 8);
  }
  // Source 77 free in table 0 (the factory lists every source inhibited).
  Eng()[14790 + 2 * 76] = 77;
  Eng()[14790 + 2 * 76 + 1] = 0;
  MacroGenRecord cells[16];
  int n = mac_sp_generator_cmd_router(nullptr, cells, 2, 77, 0x0003);  // position 1, levels 1 and 2
  mac_sp_send_cmd_common(n, cells);
  n = mac_sp_generator_cmd_router(nullptr, cells, 3, 78, 0x0001);  // position 2: inhibited
  mac_sp_send_cmd_common(n, cells);
  n = mac_sp_generator_cmd_router(nullptr, cells, 1, 0x8000 | 79, 0x0001);  // inhibited source
  mac_sp_send_cmd_common(n, cells);
  Rlnk_SlotsResetForTest();
  EXPECT_EQ((std::vector<std::tuple<int, int, int>>{{301, 77, 1}, {301, 77, 2}}), got);
}

// The position's source table (table 0 for position 1) decides a source:
// listed only at inhibited keys it is skipped (80, and 82 at its factory
// key); listed at a free key (also when an inhibited key lists it too)
// or not listed at all (200) it is routed.
TEST_F(MacroEventTest, RouterEventSkipsASourceItsTableListsOnlyAsInhibited) {
  std::vector<std::tuple<int, int, int>> got;
  static std::vector<std::tuple<int, int, int>>* sink;
  sink = &got;
  Rlnk_Slots().rtrCtrlSetXpt = [](int d, int s, int l) { sink->emplace_back(d, s, l); };
  auto put16 = [this](size_t at, int v) {
    Eng()[at] = uint8_t(v);
    Eng()[at + 1] = uint8_t(v >> 8);
  };
  put16(14020 + 2 * 1, 301);  // position 1: destination 301
  Eng()[14534 + 1] = 0;       // position 1: source table 0
  const int keys[] = {0x8000 | 80, 0x8000 | 81, 81, 0x8000 | 80};
  for (int k = 0; k < 4; ++k) put16(14790 + 2 * size_t(k), keys[k]);
  for (int source : {80, 81, 82, 200}) {
    MacroGenRecord cells[16];
    const int n = mac_sp_generator_cmd_router(nullptr, cells, 2, source, 0x0001);
    mac_sp_send_cmd_common(n, cells);
  }
  Rlnk_SlotsResetForTest();
  EXPECT_EQ((std::vector<std::tuple<int, int, int>>{{301, 81, 1}, {301, 200, 1}}), got);
}

}  // namespace
