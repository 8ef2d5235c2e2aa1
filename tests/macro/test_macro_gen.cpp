// Macro event generators for panel commands: the records the transition,
// router and utility generators build from a command or a button, and the
// sender that records them (attachable or not) and runs them.
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "lgblock/lgblock.h"
#include "macro/macro_attach.h"
#include "macro/macro_buf.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_event.h"
#include "macro/macro_gen.h"
#include "macro/macro_record.h"
#include "pnu_x_xpt/xpt_send.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_access.h"
#include "slots/pnlcmd_slots.h"
#include "xpt_fixture.h"

namespace {

using Bytes = std::vector<int>;
// Copies the first n bytes of the record's first data cell, so n must stay within one cell.
// Widening them to int makes a failed comparison print numbers.
Bytes Data(const MacroGenRecord& r, int n) { return Bytes(r.data[0], r.data[0] + n); }

class MacroGenTest : public XptFixture {
 protected:
  void SetUp() override {
    XptFixture::SetUp();
    Macro_ResetForTest();
    Macro_InstallHooks();
    MacroAttachmentRegAllClear(0);
    PnlCmd_Links().Macro_GetAttachRegister = [] { return 12; };
    // The transition type cases depend on this assignment. They send the same command bytes, and
    // only the button in the tag makes the result 32, 2 or 255.
    pnlStup_pnu_x_defaultTransBtnAssign();
    // Each listed entry gets its own index as block number. Block 102 is left out, and the
    // transition table uses it as the block that yields no event.
    for (int b : {27, 34, 103, 104, 122, 142}) LgBlockConvDataTbl[b].block = uint32_t(b);
    LgBlockConvDataTbl[103].me = 1;
    LgBlockConvDataTbl[103].line = 255;
    LgBlockConvDataTbl[104].me = 1;
    LgBlockConvDataTbl[104].effMe = 1;
  }
  // The attach mode and the hooks are global, so they are put back before the base fixture closes;
  // otherwise a held PRE would mark the records of the next test.
  void TearDown() override {
    MacroAttachSetModeSet(0);
    Rlnk_SlotsResetForTest();
    MacroCmd_ResetForTest();
    Macro_ResetForTest();
    XptFixture::TearDown();
  }
  // A command image {byte count, effect address, command, 0, 1, b6, b7, b8}.
  static std::vector<uint8_t> Cmd(int effect, int command, int b6, int b7 = 0, int b8 = 0) {
    // The count is 16 bits, low byte first, and covers the seven bytes after it. Cmd(1, 149, 0) is
    // therefore 7 0 1 149 0 1 0 0 0.
    return {7, 0, uint8_t(effect), uint8_t(command), 0, 1, uint8_t(b6), uint8_t(b7), uint8_t(b8)};
  }
};

TEST_F(MacroGenTest, TransitionCommandsBecomeTheirEvents) {
  struct Case {
    const char* what;
    int block;
    uint32_t tag;
    std::vector<uint8_t> cmd;
    int id;
    Bytes data;
  };
  // Expected data starts with its own byte count. A pattern limit command becomes the state to
  // reach: 0 gives 1, 1 gives 0, and anything else gives 255, which toggles on replay. For the
  // next transition, 0x40 sets byte 3 and 0x81 sets bytes 5 and 12. A key target loses its offset
  // of 32, so 34 is stored as key index 2.
  const Case cases[] = {
      {"pattern limit off -> on", 103, 0x50000, Cmd(1, 149, 0), 23, {2, 1, 1}},
      {"pattern limit on -> off", 103, 0x50000, Cmd(1, 149, 1), 23, {2, 1, 0}},
      {"pattern limit other", 103, 0x50000, Cmd(1, 149, 7), 23, {2, 1, 255}},
      {"transition type of function 5 (button 14)", 103, 0x5000E, Cmd(1, 145, 0), 24, {2, 1, 32}},
      {"transition type of function 0 (button 15)", 103, 0x5000F, Cmd(1, 145, 0), 24, {2, 1, 2}},
      {"transition type of an empty button", 103, 0x5000C, Cmd(1, 145, 0), 24, {2, 1, 255}},
      {"next transition default (function 21)", 103, 0x5000A, Cmd(1, 144, 0xC0, 0xFF), 26,
       {12, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"next transition bits", 103, 0x50000, Cmd(1, 144, 0x40, 0x81), 26, {12, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
      {"key transition type on a key block", 104, 0x60101, Cmd(1, 145, 34, 1, 4), 25, {4, 1, 2, 1, 4}},
      {"key transition type from the ten-key", 27, 0x10000, Cmd(1, 145, 33, 0, 8), 25, {4, 1, 1, 0, 8}},
      {"a tag outside the transition buttons", 103, 0x50040, Cmd(1, 149, 0), 0, {0, 0, 0}},
      {"a block without transition", 102, 0x50000, Cmd(1, 149, 0), 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The tag packs the message's second field above its 16-bit third one: 0x5000E splits into 5
    // and 0x000E.
    const LG_EV_MESSAGE ev{uint8_t(c.block), uint8_t(c.tag >> 16), uint16_t(c.tag), {}};
    MacroGenRecord r;
    // The return value is the number of records built. A refused command returns 0 and must also
    // leave id 0 and zero data, so a caller can't pick up an older event.
    EXPECT_EQ(c.id != 0 ? 1 : 0, mac_sp_generator_cmd_common(c.block, &ev, &r, c.cmd.data())) << c.what;
    EXPECT_EQ(c.id, r.id) << c.what;
    EXPECT_EQ(c.data, Data(r, int(c.data.size()))) << c.what;
  }
}

TEST_F(MacroGenTest, RecordsCarryTheHeldAttachMode) {
  const LG_EV_MESSAGE ev{103, 5, 0, {}};
  const auto cmd = Cmd(1, 149, 0);
  MacroGenRecord r;
  struct Case {
    int set_mode, only, want;
  };
  // Mode 4 passes through unless macro_only turns it into 1. Mode 6 gives 1 without that flag,
  // because the setter already stores it as 1.
  for (const Case& c : {Case{0, 0, 0}, Case{4, 0, 4}, Case{4, 1, 1}, Case{6, 0, 1}}) {
    MacroAttachSetModeSet(c.set_mode);
    InitStatus_GetLd()->macro_only = uint8_t(c.only);
    mac_sp_generator_cmd_common(103, &ev, &r, cmd.data());
    EXPECT_EQ(c.want, r.attach_mode) << "set mode " << c.set_mode << " only " << c.only;
  }
  // The last row left macro_only at 0, so block 103 would record mode 4 here, as the second row
  // shows.
  MacroAttachSetModeSet(4);
  const LG_EV_MESSAGE ten{27, 1, 0, {}};
  mac_sp_generator_cmd_common(27, &ten, &r, cmd.data());
  EXPECT_EQ(0, r.attach_mode) << "the ten-key's key transition type is never attached";
}

TEST_F(MacroGenTest, RouterTakeOfTwoLevelsIsOneUnattachedEvent) {
  // Static, because a lambda used as a plain function pointer can't capture; it is cleared since
  // it outlives a single run.
  static std::vector<std::tuple<int, int, int>> got;
  got.clear();
  Rlnk_Slots().rtrCtrlSetXpt = [](int d, int s, int l) { got.emplace_back(d, s, l); };
  // Destination positions 0 to 7 hold 300 to 307, low byte first. Bit 15 stays clear, as it would
  // mark a position inhibited.
  for (int p = 0; p < 8; ++p) {
    Eng()[14020 + 2 * p] = uint8_t(300 + p);
    Eng()[14020 + 2 * p + 1] = uint8_t((300 + p) >> 8);
  }
  const LG_EV_MESSAGE ev{142, 5, 0x0105, {}};
  MacroGenRecord recs[16];
  // Mask 0x000A has bits 1 and 3 set, so it splits into one record per level, with masks 0x0002
  // and 0x0008. Source 300 is stored high byte first, as 0x01 0x2C.
  ASSERT_EQ(2, mac_sp_generator_cmd_router(&ev, recs, 5, 300, 0x000A));
  EXPECT_EQ((Bytes{5, 5, 0x01, 0x2C, 0x00, 0x02}), Data(recs[0], 6));
  EXPECT_EQ((Bytes{5, 5, 0x01, 0x2C, 0x00, 0x08}), Data(recs[1], 6));
  MacroAttachSetModeSet(4);  // PRE held
  ASSERT_EQ(2, mac_sp_generator_cmd_router(&ev, recs, 5, 300, 0x000A));
  EXPECT_EQ(4, recs[0].attach_mode);
  EXPECT_EQ(1, mac_sp_send_cmd_common(2, recs));
  const uint8_t* head = MacroCWB_Slot(MacroCWBGetWritePointer());
  EXPECT_EQ(28, MacroCell_Get16(head + 8));
  EXPECT_EQ(0, head[14]) << "two records are recorded with attach mode 0";
  // One head cell plus one data cell for each of the two records.
  EXPECT_EQ(3, MacroRecord_CellCount());
  // Destination number 5 counts from 1, so it reads position 4, which holds 304. The hook receives
  // the level as its mask bit, 2 and then 8.
  EXPECT_EQ((std::vector<std::tuple<int, int, int>>{{304, 300, 2}, {304, 300, 8}}), got);
  // One level: the record's own mode.
  ASSERT_EQ(1, mac_sp_generator_cmd_router(&ev, recs, 5, 300, 0x0002));
  mac_sp_send_cmd_common(1, recs);
  // The slot is looked up again because the second event need not lie where head points.
  EXPECT_EQ(4, MacroCWB_Slot(MacroCWBGetWritePointer())[14]);
}

TEST_F(MacroGenTest, UtilityAndKeyBusButtons) {
  // The status stub answers 1 only for button 51, which is bank 2 of 24 buttons plus button 3. The
  // record stores that number plus one, 52 or 0x0034, followed by the status.
  MacroCmd_Links().SBU_SbUtil_getSelectedBankID = [](int module) { return module == 0 ? 2 : -1; };
  MacroCmd_Links().mac_utility_menu_cmd_infomation = [](int button, int) { return button == 51 ? 1 : 128; };
  MacroCmd_Links().mac_top_menu_cmd_infomation = [](int) { return 2; };
  MacroGenRecord r;
  const LG_EV_MESSAGE util{122, 6, 0x0103, {}};
  mac_sp_generator_cmd_utility(&util, &r, 255);
  EXPECT_EQ(29, r.id);
  EXPECT_EQ((Bytes{4, 1, 0x00, 0x34, 1}), Data(r, 5)) << "bank 2, button 3: 52";
  const LG_EV_MESSAGE top{34, 5, 0x0123, {}};
  mac_sp_generator_cmd_utility(&top, &r, 3);
  EXPECT_EQ((Bytes{4, 0, 0, 4, 2}), Data(r, 5));
  // The record still holds the previous event, so id 0 below shows that the generator clears it
  // when the bank can't be read.
  MacroCmd_Links().SBU_SbUtil_getSelectedBankID = nullptr;
  mac_sp_generator_cmd_utility(&util, &r, 255);
  EXPECT_EQ(0, r.id) << "no utility object: nothing";

  // Answers 3 only for ME 1 with button 5, so the last data byte proves that both arguments
  // arrived. The stored button is again one higher, 6.
  MacroCmd_Links().mac_utility_KeyBus_cmd_infomation = [](int me, int b) { return me * 1000 + b == 1000 + 5 ? 3 : 0; };
  const LG_EV_MESSAGE key{104, 5, 0x0205, {}};
  pnu_x_mac_sp_generator_cmd_KeyBusutil(&key, &r, 5, 0);
  EXPECT_EQ(41, r.id);
  EXPECT_EQ((Bytes{4, 1, 0, 6, 3}), Data(r, 5)) << "bank 0, button 6 of ME1";
}

// A prepared record runs as a renumbered copy of the recorded event: the
// pattern limit command reaches ME1; held PRE and POST make it an Only
// attachment instead, and nothing runs.
TEST_F(MacroGenTest, PreparedRecordRunsUnlessItBecomesAnOnlyAttachment) {
  static std::vector<std::vector<uint8_t>> sent;
  sent.clear();
  Xpt_Send().sendME_U = [](int, int, const uint8_t* d, int n, int me) {
    std::vector<uint8_t> v{uint8_t(me)};
    // The ME goes in front of the command bytes, which is why the search for 149 starts at index
    // 1.
    v.insert(v.end(), d, d + n);
    sent.push_back(v);
    return 1;
  };
  const LG_EV_MESSAGE ev{103, 5, 0, {}};
  const auto cmd = Cmd(1, 149, 1);  // limit on, from off
  MacroGenRecord r;
  ASSERT_EQ(1, mac_sp_generator_cmd_common(103, &ev, &r, cmd.data()));
  EXPECT_EQ(1, mac_sp_cmd(&r));
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(1, sent[0][0]) << "to ME1";
  bool has149 = false;
  for (size_t i = 1; i + 1 < sent[0].size(); ++i) has149 = has149 || sent[0][i] == 149;
  EXPECT_TRUE(has149);
  MacroAttachSetModeSet(6);
  // The attach mode is stamped when the record is built, so the record has to be generated again
  // after the mode changes.
  ASSERT_EQ(1, mac_sp_generator_cmd_common(103, &ev, &r, cmd.data()));
  EXPECT_EQ(1, r.attach_mode);
  Eng()[21296] = 1;  // the original function does not run with an attachment
  EXPECT_EQ(0, mac_sp_cmd(&r));
  // Still the single command of the first run.
  EXPECT_EQ(1u, sent.size());
  // The fixture's TearDown doesn't restore the send hooks, so the test that replaced one does it
  // here.
  Xpt_SendResetForTest();
}

}  // namespace
