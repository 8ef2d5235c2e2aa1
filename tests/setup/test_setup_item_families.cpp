// The item families: write -> answer -> read per row with data, the
// refusals with their log lines, the file round trip, and the side
// effects that other subsystems see.
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "menu_fmt/menu_genmsg.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_access.h"
#include "setup/setup_links.h"
#include "setup_fixture.h"

using namespace setup_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Calls the side-effect links made, in order, as text.
std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}
void note(const std::string& s) { calls().push_back(s); }

class SetupFamiliesTest : public SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    calls().clear();
    SetupLinks& L = SetupLinks_Get();
    L.Pnlstatus_SetPnlDelay_LgBlockConvDataReset = [](int f) { note("convreset " + std::to_string(f)); };
    L.LgBlock_Status_MeRefresh = [](int me) { note("merefresh " + std::to_string(me)); };
    L.lgBlock_Re_connectPhsDev = [] { note("reconnect"); };
    L.lgBlock_pnu_x_fp_modeSelecBlockInit = [] { note("modeselect"); };
    L.pnu_x_MacroAttachEventTransTypeDele = [](int me, int b) { note("transtype " + std::to_string(me) + "," + std::to_string(b)); };
    L.pnu_x_MacroAttachEventNextTransDele = [](int me, int b) { note("nexttrans " + std::to_string(me) + "," + std::to_string(b)); };
    L.pnlMain_sendMess_KF_FaderLever = [](int me, int l, int on) {
      note("lever " + std::to_string(me) + "," + std::to_string(l) + "," + std::to_string(on));
    };
    L.node_setAllByAbsPath = [](int b, const char* p) {
      note("setall " + std::to_string(b) + " " + p);
      return 1;
    };
    L.FlexPad_ModeLampOff = [](int me, int bank, int lamp, int) {
      note("lampoff " + std::to_string(me) + "," + std::to_string(bank) + "," + std::to_string(lamp));
    };
    L.KeyFaderModule_LampsOff = [](int m, int) { note("dsklamps " + std::to_string(m)); };
    L.MeAssignLineGet = [](int) -> uint8_t { return 0x0F; };
    Start();
    sent().clear();
    calls().clear();
    MarkLog();
  }
  int Dec(Bytes rec) { return pnlStupCmd_decode(static_cast<int>(rec.size()), rec.data()); }
  // The answers of the passes until nothing more goes out: {code, data}.
  std::vector<std::pair<uint16_t, Bytes>> Answers() {
    for (int i = 0; i < 40; ++i) Cycle();
    std::vector<std::pair<uint16_t, Bytes>> out;
    for (const Sent& s : sent()) out.push_back({MenuMsg_GetU16(s.data.data()), Bytes(s.data.begin() + 2, s.data.end())});
    sent().clear();
    return out;
  }
  Bytes Snapshot() const {
    Bytes s(PnlStupSysFlag_Tally, PnlStupSysFlag_Tally + sizeof PnlStupSysFlag_Tally);
    s.insert(s.end(), PnlStupEngFlag_Tally, PnlStupEngFlag_Tally + sizeof PnlStupEngFlag_Tally);
    s.insert(s.end(), SetupMasterSysBuf, SetupMasterSysBuf + kSysPayload);
    s.insert(s.end(), SetupMasterEngBuf, SetupMasterEngBuf + kEngPayload);
    return s;
  }
};

Bytes le(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Row {
  const char* what;
  uint16_t code;
  Bytes write;                        // after the code
  std::vector<std::pair<uint16_t, Bytes>> answers;  // of the write
  Bytes read;                         // after the code
  Bytes read_answer;                  // empty: the read answers nothing
};

}  // namespace

// Every row with data: a write of a value other than the stored one, the
// answers it causes (the items' layouts, host order where the menu link
// converts), then a read and its answer.
TEST_F(SetupFamiliesTest, WriteAnswerAndReadOfEveryRow) {
  const Bytes st16 = {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Row rows[] = {
      {"AuxDelegAssign kind 0", 0x9003, {0, 5, 0xC2}, {{0x9003, {0, 5, 0xC2}}}, {2, 5}, {2, 5, 0x80, 0x42}},
      {"AuxDelegAssign kind 2", 0x9003, {2, 6, 0x80, 0x11}, {{0x9003, {2, 6, 0x80, 0x11}}}, {0, 6}, {0, 6, 0x91}},
      {"AuxShiftMode row 0", 0x9004, {0, 1}, {{0x9004, {0, 1}}}, {1}, {1, 1}},
      {"AuxBusXptOverrideMode", 0x9071, {1}, {{0x9071, {1}}}, {}, {1}},
      {"AFV_BankAssign", 0x9065, {5}, {{0x9065, {5}}}, {}, {5}},
      {"AFV_XptAssign 16-bit id", 0x9066, {0, 3, 0, 0x10, 0}, {{0x9066, {0, 3, 0, 0x10}}}, {3}, {0, 3, 0, 0x10}},
      {"KeyBusXpt", 0x9025, {1}, {{0x9025, {1}}}, {}, {1}},
      {"XptHold", 0x9045, {2}, {{0x9045, {2}}}, {}, {2}},
      {"Dual_ME_Xpt_Swap", 0x9047, {0}, {{0x9047, {0}}}, {}, {0}},
      {"BusBtnClr row 64", 0x908F, {64, 0}, {{0x908F, {64, 0}}}, {64}, {64, 0}},
      {"ButtonTallyMode", 0x9027, {1}, {{0x9027, {1}}}, {}, {1}},
      {"Util_Mode", 0x902A, {1}, {{0x902A, {1}}}, {}, {1}},
      {"BkgrBtnDoubleClick", 0x908B, {1}, {{0x908B, {1}}}, {}, {1}},
      {"EdtPvwButtonAssign", 0x9055, {3, 7}, {{0x9055, {3, 7}}}, {3}, {3, 7}},
      {"NextTransAll low byte first", 0x9023, {0x3F, 0x1E}, {{0x9023, {0x3F, 0x1E}}}, {}, {0x3F, 0x1E}},
      {"AtTake", 0x9024, {2}, {{0x9024, {2}}}, {}, {2}},
      {"FTB_AtTake", 0x9044, {1}, {{0x9044, {1}}}, {}, {1}},
      {"AtCutSwap", 0x9007, {1}, {{0x9007, {1}}}, {}, {1}},
      {"FaderTransTimingMode", 0x90A3, {2, 1}, {{0x90A3, {2, 1}}}, {2}, {2, 1}},
      {"FaderTransTimingLimit 3000", 0x90A4, {1, 0x0B, 0xB8}, {{0x90A4, {1, 0x0B, 0xB8}}}, {1}, {1, 0x0B, 0xB8}},
      {"DSK_Button_Assign", 0x9012, {1, 2, 0x02, 0x08}, {{0x9012, {1, 2, 0x02, 0x08}}}, {1, 2}, {1, 2, 0x02, 0x08}},
      {"DSK_Fader_Assign", 0x901C, {0, 2}, {{0x901C, {0, 2}}}, {0}, {0, 2}},
      {"DskFaderModuleInhibit", 0x907B, {2, 1}, {{0x907B, {2, 1}}}, {2}, {2, 1}},
      {"TransBtnAssign type button 12", 0x9084, {0, 0, 12, 0, 0, 0, 0, 0, 0, 7},
       {{0x9084, cat({0, 0, 12, 0, 1, 0}, le(7))}}, {0, 0, 12, 0}, cat({0, 0, 12, 0, 1, 0}, le(7))},
      {"TransBtnAssign fifth group", 0x9084, {69, 17, 3, 0, 0, 0, 0, 0, 0, 99},
       {{0x9084, cat({69, 17, 3, 0, 1, 17}, le(99))}}, {69, 17, 3, 0}, cat({69, 17, 3, 0, 1, 17}, le(99))},
      {"CompactKeyAssign absent unit: flagged, old value", 0x9058, {0x21, 0xF1, 0xF2}, {{0x9058, {0x21, 0, 0}}}, {0x21}, {0x21, 0, 0}},
      {"CompactKey_TransButtonAssign same side unique", 0x906A, {0x10, 2, 5},
       {{0x906A, {0x10, 2, 5}}, {0x906A, {0x10, 8, 255}}}, {0x10, 9}, {0x10, 9, 5}},
      {"Recall_Mode", 0x901D, {2}, {{0x901D, {2}}}, {}, {2}},
      {"Edit_Enable_AutoOff answers both", 0x901E, {1}, {{0x901E, {1}}, {0x901F, {0}}}, {}, {1}},
      {"Auto_Save channel 0 mirrors 14", 0x9020, {0, 0}, {{0x9020, {0, 0}}, {0x9020, {14, 0}}}, {14}, {14, 0}},
      {"Default_KF_Duration", 0x9021, {3, 0, 1, 2, 3}, {{0x9021, {3, 0, 1, 2, 3}}}, {3}, {3, 0, 1, 2, 3}},
      {"Run_Button_Mode", 0x9022, {1}, {{0x9022, {1}}}, {}, {1}},
      {"Rewind_1st_KF", 0x9034, {4, 1}, {{0x9034, {4, 1}}}, {4}, {4, 1}},
      {"DevCntlWidNarwAssign", 0x905B, {1}, {{0x905B, {1}}}, {}, {1}},
      {"JogDial_Sens", 0x9072, {0, 3}, {{0x9072, {0, 3}}}, {1}, {1, 5}},
      {"DMEChannelAssign", 0x902D, {0}, {{0x902D, {0}}}, {}, {0}},
      {"DMEChannelInhibit", 0x906C, {7, 1}, {{0x906C, {7, 1}}}, {7}, {7, 1}},
      {"SioDevAssign free port", 0x9031, {10, 3}, {{0x9031, {10, 3}}, {0x9032, {10, 3}}}, {10}, {10, 3}},
      {"SioSameFileList", 0x9032, {20, 5}, {{0x9032, {20, 5}}}, {20}, {20, 5}},
      {"SioEditorDsblEnbl", 0x9033, {30, 1}, {{0x9033, {30, 1}}}, {30}, {30, 1}},
      {"FlexPadAutoSelect", 0x9026, {1}, {{0x9026, {1}}}, {}, {1}},
      {"FlexPadWipeDmeDisplay", 0x902E, {1}, {{0x902E, {1}}}, {}, {1}},
      {"FlexPadSsEffectDisplay", 0x902F, {0}, {{0x902F, {0}}}, {}, {0}},
      {"FlexPadMacroEditMode", 0x9049, {0, 2}, {{0x9049, {0, 2}}}, {0}, {0, 2}},
      {"FlxPadMdlAssign unique per half", 0x9086, {64, 0, 2, 0, 3, 0, 0, 0, 0, 5},
       {{0x9086, cat({64, 0, 2, 0, 3, 0}, le(5))}, {0x9086, cat({64, 0, 5, 0, 3, 0}, le(0xFFFFFFFF))}},
       {64, 0, 2, 0}, cat({64, 0, 2, 0, 3, 0}, le(5))},
      {"FlxPadMdlAssign half 1 never answered", 0x9086, {1, 1, 0, 0, 2, 1, 0, 0, 3, 0xE8}, {}, {1, 1, 0, 0}, {}},
      {"GpiMaster not echoed", 0x800B, {3}, {}, {}, {3}},
      {"BinaryStatus", 0x8010, st16, {{0x8010, st16}}, {2}, st16},
      {"PnuType: echoed by the backup step", 0x8011, {4}, {{0x8011, {4}}}, {}, {4}},
      {"DiagStatus", 0x904F, {0}, {{0x904F, {0}}}, {}, {0}},
      {"ColorRGBSet", 0x90A0, {1, 10, 20, 30}, {{0x90A0, {1, 10, 20, 30}}}, {1}, {1, 10, 20, 30}},
      {"AttachSettingMode", 0x9062, {1}, {{0x9062, {1}}}, {}, {1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Bytes w = cat({uint8_t(r.code >> 8), uint8_t(r.code)}, r.write);
    ASSERT_EQ(1, Dec(w));
    EXPECT_EQ(r.answers, Answers());
    Bytes rd = cat({uint8_t((r.code >> 8) & 0x7F), uint8_t(r.code)}, r.read);
    ASSERT_EQ(1, Dec(rd));
    auto a = Answers();
    if (r.read_answer.empty()) {
      EXPECT_TRUE(a.empty());
    } else {
      ASSERT_EQ(1u, a.size());
      EXPECT_EQ(r.code, a[0].first);
      EXPECT_EQ(r.read_answer, a[0].second);
    }
  }
  // Stored little-endian where the item's layout says so.
  EXPECT_EQ(0x42, Eng()[9182 + 8]);
  EXPECT_EQ(0x80, Eng()[9438 + 9]);
  EXPECT_EQ(3000, Eng()[93128 + 2] | (Eng()[93129 + 2] << 8));
  EXPECT_EQ(1, Eng()[9694 + 1]) << "a row-0 write sets both rows";
}

// Refused records change neither buffer nor flags; the logged ones say why.
TEST_F(SetupFamiliesTest, RefusalsLeaveEverythingAndLogTheirLines) {
  struct Case {
    Bytes rec;
    const char* line;  // expected log text, or null
  } const cases[] = {
      {{0x90, 0x03, 3, 1, 0}, nullptr},             // kind 3
      {{0x90, 0x03, 0, 0, 1}, nullptr},             // position 0
      {{0x90, 0x03, 0, 129, 1}, nullptr},           // position 129
      {{0x90, 0x03, 0, 1, 123}, nullptr},           // bus id above 122
      {{0x90, 0x03, 2, 1, 5}, nullptr},             // kind 2 without its low byte
      {{0x90, 0x04, 2, 1}, nullptr},                // row 2
      {{0x90, 0x04, 0, 3}, nullptr},                // mode 3
      {{0x90, 0x66, 1, 0x01, 0x00, 0}, "pnlStup_decAFV_XptAssign 4:"},
      {{0x90, 0x66, 0, 0, 5, 0}, nullptr},          // pair id 0
      {{0x90, 0x66, 0x01, 0x2D, 0, 5, 0}, nullptr}, // pair id 301
      {{0x90, 0x66, 1, 2}, "pnlStup_decAFV_XptAssign 2:"},
      {{0x90, 0x25, 2}, "illegal KeyBusXpt Data [2]"},
      {{0x90, 0x25, 1, 1}, "illegal KeyBusXpt Cmd Size [2]"},
      {{0x90, 0x45, 3}, "illegal Xpt Hold Data [3]"},
      {{0x10, 0x2A, 0}, "illegal Util_Mode Cmd Size [1]"},
      {{0x90, 0x8F, 70, 0}, nullptr},
      {{0x90, 0x55, 12, 1}, nullptr},
      {{0x90, 0x23, 0x40, 0x00}, "illegal NextTransAll Data [40, 0x02x]"},
      {{0x90, 0x23, 0x01}, "illegal NextTransAll Cmd Size [1]"},
      {{0x90, 0x24, 3}, "illegal AtTake Data [3]"},
      {{0x90, 0x44, 3}, "illegal FTB AtTake Data [3]"},
      {{0x90, 0xA4, 0, 0x0B, 0xB9}, nullptr},       // limit 3001
      {{0x90, 0x38, 0, 1}, nullptr},                // spot buttons refuse everything
      {{0x10, 0x39, 0}, nullptr},
      {{0x90, 0x12, 4, 0, 0, 0}, "illegal DSK Fader No.[4]"},
      {{0x90, 0x12, 0, 4, 0, 0}, "illegal DSK Fader Button No.[4]"},
      {{0x90, 0x12, 0, 0, 0}, "illegal DSK Fader Cmd Size [3]"},
      {{0x90, 0x1C, 0, 4}, "illegal DSK Fader Button No.[4]"},
      {{0x90, 0x7B, 4, 1}, nullptr},
      {{0x90, 0x84, 0, 0, 3, 0, 0, 0, 0, 0, 0, 51}, nullptr},  // type function 51
      {{0x90, 0x84, 6, 0, 3, 0, 0, 0, 0, 0, 0, 1}, nullptr},   // bank code 6
      {{0x90, 0x84, 0, 2, 3, 0, 0, 0, 0, 0, 0, 1}, nullptr},   // group 2
      {{0x90, 0x84, 0, 0, 27, 0, 0, 0, 0, 0, 0, 1}, nullptr},  // button 27
      {{0x90, 0x84, 0, 1, 3, 0, 0, 0, 0, 0, 0, 16}, nullptr},  // third group value 16
      {{0x10, 0x84, 0, 16, 16, 0}, nullptr},                   // read of fourth-group button 16
      {{0x90, 0x58}, nullptr},                                 // no position
      {{0x10, 0x6A, 0x10}, nullptr},                           // no button
      {{0x90, 0x58, 0x21, 0x61, 0x11}, nullptr},               // ME nibble 6
      {{0x90, 0x58, 0x70, 0xF1, 0xF2}, nullptr},               // line 7
      {{0x90, 0x6A, 0x10, 12, 1}, nullptr},                    // button 12
      {{0x90, 0x6A, 0x10, 0, 15}, nullptr},                    // function 15
      {{0x90, 0x1D, 3}, "illegal Recall_Mode Data [3]"},
      {{0x90, 0x20, 0, 2}, "illegal Auto_Save Data [2]"},
      {{0x90, 0x20, 15, 1}, nullptr},                          // channel 15
      {{0x90, 0x21, 3, 0, 1, 2}, "illegal Default_KF_Duration Cmd Size [4]"},
      {{0x90, 0x72, 0, 6}, nullptr},
      {{0x90, 0x72, 2, 1}, nullptr},
      {{0x90, 0x6C, 8, 1}, nullptr},
      {{0x90, 0x31, 80, 1}, nullptr},
      {{0x90, 0x31, 1, 12}, nullptr},
      {{0x90, 0x31, 1, 0}, nullptr},                           // the device it holds
      {{0x90, 0x32, 1, 0}, nullptr},                           // the entry it holds
      {{0x90, 0x33, 0, 0}, nullptr},
      {{0x10, 0x31, 80}, nullptr},
      {{0x90, 0x49, 1, 2}, nullptr},                           // index 1
      {{0x90, 0x86, 64, 0, 2, 0, 3, 1, 0xFF, 0xFF, 0xFF, 0xFF}, nullptr},  // kind 3, sub-kind 1
      {{0x90, 0x86, 64, 0, 2, 0, 7, 0, 0, 0, 0, 1}, nullptr},  // kind 7
      {{0x90, 0x86, 64, 0, 2, 0, 3, 0, 0, 0, 0, 37}, nullptr}, // function 37
      {{0x90, 0x86, 6, 0, 2, 0, 3, 0, 0, 0, 0, 1}, nullptr},   // pad 6
      {{0x90, 0x86, 0, 1, 255, 0, 3, 0, 0, 0, 0, 1}, nullptr}, // entry 255 in half 1
      {{0x80, 0x0B, 5}, nullptr},
      {{0x80, 0x11, 6}, nullptr},
      {{0x80, 0x11, 0}, nullptr},
      {{0x80, 0x10, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr},
      {{0x90, 0xA0, 9, 1, 2, 3}, nullptr},
      {{0x90, 0xA0, 0, 1, 2, 3}, nullptr},
  };
  const Bytes before = Snapshot();
  for (const Case& c : cases) {
    MarkLog();
    EXPECT_EQ(0, Dec(c.rec)) << std::hex << int(c.rec[0]) << int(c.rec[1]) << " " << int(c.rec[2]);
    if (c.line) { EXPECT_NE(std::string::npos, LogText().find(c.line)) << c.line; }
  }
  EXPECT_EQ(before, Snapshot());
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(Answers().empty());
}

// Writes that are accepted but keep nothing, or keep without a flag.
TEST_F(SetupFamiliesTest, AcceptedWithoutStoringOrFlag) {
  EXPECT_EQ(1, Dec({0x90, 0x65, 4}));  // AFV bank 4: accepted, not kept
  EXPECT_EQ(255, Eng()[21574]);
  EXPECT_EQ(1, Dec({0x90, 0x04, 1, 2}));  // AuxShiftMode of row 1 stores nothing
  EXPECT_EQ(0, Eng()[9695]);
  EXPECT_EQ(1, Dec({0x90, 0x0A, 1, 2, 3}));  // GPI items keep no data
  EXPECT_EQ(1, Dec({0x90, 0x53, 9}));        // DSK_FreeAssign
  EXPECT_EQ(1, Dec({0x90, 0x51, 1, 2}));     // FlexPadModeAssign
  EXPECT_EQ(1, Dec({0x10, 0x20, 15}));       // read of keyframe channel 15
  EXPECT_EQ(1, Dec({0x10, 0x86, 0, 0, 255, 0}));  // read of entry 255
  EXPECT_EQ(1, Dec({0x10, 0x6A, 0x00, 255}));     // read of button 255
  // The repeat rules: quiet items take an equal value without an answer.
  EXPECT_EQ(1, Dec({0x90, 0x8F, 0, 1}));
  EXPECT_EQ(1, Dec({0x90, 0x71, 0}));
  EXPECT_EQ(1, Dec({0x90, 0x72, 1, 5}));
  EXPECT_EQ(1, Dec({0x90, 0x6C, 0, 0}));
  auto a = Answers();
  ASSERT_EQ(1u, a.size());
  EXPECT_EQ(0x9004, a[0].first);
  EXPECT_EQ((Bytes{1, 0}), a[0].second) << "the row's flag is set although nothing is stored";
}

// Save every engineering item in file mode and load the records into a
// fresh factory image: the same buffer, but for what files never carry.
TEST_F(SetupFamiliesTest, FileRoundTripRestoresTheBuffer) {
  const Bytes writes[] = {
      {0x90, 0x03, 2, 7, 0x80, 0x21}, {0x90, 0x04, 0, 1},     {0x90, 0x71, 1},          {0x90, 0x65, 7},
      {0x90, 0x66, 0, 9, 0, 44, 0},   {0x90, 0x25, 1},        {0x90, 0x45, 2},          {0x90, 0x8F, 130, 0},
      {0x90, 0x55, 0, 12},            {0x90, 0x23, 1, 2},     {0x90, 0x24, 1},          {0x90, 0xA3, 3, 1},
      {0x90, 0xA4, 3, 0x01, 0x02},    {0x90, 0x12, 3, 3, 0x05, 0x04}, {0x90, 0x1C, 1, 254}, {0x90, 0x7B, 1, 1},
      {0x90, 0x84, 65, 0, 0, 0, 0, 0, 0, 0, 0, 12},          {0x90, 0x84, 3, 16, 2, 0, 0, 0, 0, 0, 0, 100},
      {0x90, 0x6A, 0x52, 4, 14},      {0x90, 0x1D, 0},        {0x90, 0x1F, 1},          {0x90, 0x20, 5, 0},
      {0x90, 0x21, 9, 1, 2, 3, 4},    {0x90, 0x34, 2, 1},     {0x90, 0x72, 1, 2},       {0x90, 0x6C, 3, 1},
      {0x90, 0x31, 40, 7},            {0x90, 0x32, 41, 9},    {0x90, 0x33, 79, 1},      {0x90, 0x49, 0, 1},
      {0x90, 0x86, 3, 0, 13, 0, 5, 9, 0, 1, 0, 0},           {0x90, 0x4F, 0},          {0x90, 0xA0, 8, 1, 2, 3},
      {0x90, 0x62, 1},
  };
  for (const Bytes& w : writes) ASSERT_EQ(1, Dec(w)) << std::hex << int(w[1]);
  Eng()[16880 + 7] = 99;  // FlexPadModeAssign: files carry indexes 0, 2, 5, 8 of group 0 only
  std::vector<uint8_t> file(1024 * 1024);
  PnlStupFileBuf f{file.data(), file.size(), 0};
  ASSERT_EQ(1, pnlStupCmd_encodeEngFile(&f));
  const Bytes saved(Eng(), Eng() + kEngPayload);

  pnlStupCmd_initEngBuf();
  size_t pos = 0;
  int len = 0, refused = 0;
  const uint8_t* rec = nullptr;
  while (pnlStupFile_NextRecord(file.data(), f.length, &pos, &len, &rec) == 1)
    if (pnlStupCmd_decode(len, rec) == 0) ++refused;
  for (size_t i = 0; i < kEngPayload; ++i) {
    const bool flex_half1 = i >= 39056 && i < 39056 + 5376 && ((i - 39056) % 448) >= 224;
    const bool flex_mode = i == 16880 + 7;
    if (flex_half1 || flex_mode) continue;
    if (i >= 9700 && i < 9796) {  // local transition links: a loaded record also marks its key itself
      ASSERT_EQ(saved[i] & 0x55, Eng()[i] & 0x55) << "engineering byte " << i;
      continue;
    }
    ASSERT_EQ(saved[i], Eng()[i]) << "engineering byte " << i;
  }
  EXPECT_GT(refused, 0) << "records equal to the factory value of refuse-repeat items";
}

TEST_F(SetupFamiliesTest, TransitionButtonsStayUniqueAndMoveTheirAttachmentsAndLever) {
  // Function 10 (keyframe lever) to type button 3 of ME 2 bank 0 while
  // button 7 holds it.
  ASSERT_EQ(1, Dec({0x90, 0x84, 2, 0, 7, 0, 0, 0, 0, 0, 0, 10}));
  calls().clear();
  Answers();
  ASSERT_EQ(1, Dec({0x90, 0x84, 2, 0, 3, 0, 0, 0, 0, 0, 0, 10}));
  EXPECT_EQ(10, pnlStup_pnu_x_getTransTypeFuncId(2, 0, 3));
  EXPECT_EQ(-1, pnlStup_pnu_x_getTransTypeFuncId(2, 0, 7)) << "none";
  EXPECT_EQ((std::vector<std::string>{"transtype 2,7", "nexttrans 2,3", "merefresh 2", "reconnect"}), calls());
  EXPECT_EQ(2u, Answers().size());
  // The same value again: no flag, no removal, no refresh.
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x84, 2, 0, 3, 0, 0, 0, 0, 0, 0, 10}));
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(Answers().empty());
  // Reassigning the SHIFT button sets the transition SHIFT off.
  ASSERT_EQ(1, Dec({0x90, 0x84, 1, 0, 9, 0, 0, 0, 0, 0, 0, 26}));
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x84, 1, 0, 9, 0, 0, 0, 0, 0, 0, 27}));
  EXPECT_NE(calls().end(), std::find(calls().begin(), calls().end(), "setall 103 @PNU_X_ME_TRANS@SHIFT@SHIFT_OFF"));
  // The keyframe fader lever follows function 10 of the ME that holds it.
  uint8_t* init = Master() + kInitPayloadOff;
  init[68] = 1;
  ASSERT_EQ(1, Dec({0x90, 0x84, 1, 0, 1, 0, 0, 0, 0, 0, 0, 10}));
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x84, 1, 0, 1, 0, 0, 0, 0, 0, 0, 11}));
  EXPECT_EQ("lever 1,1,0", calls().at(calls().size() - 3));
  EXPECT_EQ(6, init[68]);
  EXPECT_EQ(1, pnlStup_pnu_x_getKFTrans(1));
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x84, 1, 0, 2, 0, 0, 0, 0, 0, 0, 10}));
  EXPECT_NE(calls().end(), std::find(calls().begin(), calls().end(), "lever 1,1,1"));
  EXPECT_EQ(1, init[68]);
  EXPECT_EQ(0, pnlStup_pnu_x_getKFTrans(1));
  // Button 255: the bank's factory values.
  ASSERT_EQ(1, Dec({0x90, 0x84, 1, 0, 255, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(11, pnlStup_pnu_x_getTransTypeFuncId(1, 0, 0));
  EXPECT_EQ(20, pnlStup_pnu_x_getTransTypeFuncId(1, 0, 5));
}

TEST_F(SetupFamiliesTest, ThirdGroupButtonsStayUniqueWithoutTheTypeGroupsShiftOrLever) {
  SetupLinks& L = SetupLinks_Get();
  L.pnu_x_MacroAttachTransButtonAssign3Dele = [](int me, int key, int b, int ev) {
    note("assign3 " + std::to_string(me) + "," + std::to_string(key) + "," + std::to_string(b) + "," + std::to_string(ev));
  };
  L.devTly_pnu_x_ME_TRANS_key_lcd_all_clear = [](int me) { note("lcdclear " + std::to_string(me)); };
  // ME 1 holds the keyframe lever: a type button leaving function 10 would
  // move it; a third-group button never does.
  Master()[kInitPayloadOff + 68] = 1;
  ASSERT_EQ(1, Dec({0x90, 0x84, 1, 1, 2, 0, 0, 0, 0, 0, 0, 10}));
  Answers();
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x84, 1, 1, 5, 0, 0, 0, 0, 0, 0, 10}));
  EXPECT_NE(calls().end(), std::find(calls().begin(), calls().end(), "assign3 1,2,2,5")) << "button 2 gives function 10 up";
  EXPECT_EQ(2u, Answers().size()) << "both buttons flagged";
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x84, 1, 1, 5, 0, 0, 0, 0, 0, 0, 11}));
  for (const std::string& c : calls()) {
    EXPECT_EQ(std::string::npos, c.find("lever")) << c;
    EXPECT_EQ(std::string::npos, c.find("setall")) << c;
  }
  EXPECT_EQ(1, Master()[kInitPayloadOff + 68]);
  // Clearing a third-group button clears the ME's key displays of both banks.
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x84, 1, 1, 5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ((std::vector<std::string>{"lcdclear 1", "lcdclear 7", "merefresh 1", "reconnect"}), calls());
}

TEST_F(SetupFamiliesTest, SideEffectsOtherSubsystemsSee) {
  // A compact key write asks for the block conversion rebuild.
  ASSERT_EQ(1, Dec({0x90, 0x58, 0x2F, 0xFF, 0xFF}));
  EXPECT_EQ((std::vector<std::string>{"convreset 1"}), calls());
  EXPECT_EQ(28u, Answers().size()) << "factory values of lines 0..3 flag all 28 entries";
  // A Varo Ver write rebuilds the mode-select lamps and the blocks, and
  // switches the lamps of the functions that move off.
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x86, 64, 0, 2, 0, 3, 0, 0, 0, 0, 5}));
  EXPECT_EQ((std::vector<std::string>{"lampoff 0,2,31", "lampoff 0,2,34", "modeselect", "reconnect"}), calls());
  // Writing exactly what an entry holds changes nothing.
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x86, 64, 0, 2, 0, 3, 0, 0, 0, 0, 5}));
  EXPECT_TRUE(calls().empty());
  // Inhibit 1 of DSK fader module 2 switches its lamps off once.
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x7B, 2, 1}));
  ASSERT_EQ(1, Dec({0x90, 0x7B, 2, 1}));
  EXPECT_EQ((std::vector<std::string>{"dsklamps 2"}), calls());
  // Serial devices: assigning device 3 to port 10 takes it from port 4.
  ASSERT_EQ(1, Dec({0x90, 0x31, 4, 3}));
  Answers();
  ASSERT_EQ(1, Dec({0x90, 0x31, 10, 3}));
  EXPECT_EQ(255, Eng()[10313 + 4]);
  EXPECT_EQ(255, Eng()[10397 + 4]);
  EXPECT_EQ(3, Eng()[10313 + 10]);
  EXPECT_EQ(3, Eng()[10397 + 10]);
  // Freeing port 1 (device 0) when port 7 shares its file list.
  ASSERT_EQ(1, Dec({0x90, 0x32, 7, 0}));
  ASSERT_EQ(1, Dec({0x90, 0x31, 7, 5}));
  ASSERT_EQ(1, Dec({0x90, 0x31, 1, 255}));
  EXPECT_EQ(5, Eng()[10397 + 7]);
  EXPECT_EQ(255, Eng()[10397 + 1]);
  // A port whose serial port record names device type 6 answers editor 0.
  Master()[138151 + 40 * 30] = 6;
  ASSERT_EQ(1, Dec({0x90, 0x33, 30, 1}));
  Answers();
  ASSERT_EQ(1, Dec({0x10, 0x33, 30}));
  auto a = Answers();
  ASSERT_EQ(1u, a.size());
  EXPECT_EQ((Bytes{30, 0}), a[0].second);
  // The GPI master goes to the tally setup too.
  ASSERT_EQ(1, Dec({0x80, 0x0B, 3}));
  EXPECT_EQ(3, Master()[141350]);
}

TEST_F(SetupFamiliesTest, AccessorsAndTheirRangeReports) {
  EXPECT_EQ(254, Get_dsk_fader_setup_op_used(0));
  EXPECT_EQ(255, Get_dsk_fader_setup_op_used(3));
  ASSERT_EQ(1, Dec({0x90, 0x1C, 3, 1}));
  EXPECT_EQ(1, Get_dsk_fader_setup_op_used(3));
  for (int i = 0; i < 11; ++i) EXPECT_EQ(-1, Get_dsk_fader_setup_op_used(4));
  const std::string log = LogText();
  size_t n = 0;
  for (size_t p = log.find("Get_dsk_fader_setup_op_used : key_no=4 Over"); p != std::string::npos;
       p = log.find("Get_dsk_fader_setup_op_used : key_no=4 Over", p + 1))
    ++n;
  EXPECT_EQ(10u, n) << "the first 10 reports only";

  int me = 9, key = 0;
  EXPECT_TRUE(pnlStup_pnu_x_getMeKey(37, &me, &key));
  EXPECT_EQ(1, me);
  EXPECT_EQ(5, key);
  me = 9;
  EXPECT_TRUE(pnlStup_pnu_x_getMeKey(9, &me, &key));
  EXPECT_EQ(9, me);
  EXPECT_EQ(1, key);
  EXPECT_FALSE(pnlStup_pnu_x_getMeKey(112, &me, &key));
  EXPECT_EQ(0x50036, Get_pnu_x_StandardTransBtnTag2(26));
  EXPECT_EQ(0x5004F, Get_pnu_x_StandardTransBtnTag3(15));
  EXPECT_EQ(-1, Get_pnu_x_StandardTransBtnTag45(32));
  EXPECT_EQ(8, pnlStup_pnu_x_getTransButtonId3(0x50044));
  EXPECT_EQ(27, pnlStup_pnu_x_getTransTypeButtonId(0x50014));

  EXPECT_EQ(35, pnlStup_getAssignedLgDevID(3));
  EXPECT_EQ(56, pnlStup_getAssignedLgDevID(16));
  Eng()[10565 + 15] = 1;
  EXPECT_FALSE(pnlStup_Rewind_1st_KF_IO(15));
  EXPECT_EQ(1, pnlStup_GetJogDial_Sens(2));
  EXPECT_TRUE(IsGpiFormatAction(0, 4288, 4289));
  EXPECT_FALSE(IsGpiFormatAction(0, 4224, 4225));
  EXPECT_TRUE(IsGpiFormatAction(1, 4224, 4241));
  int fmt = 0;
  EXPECT_TRUE(getGpiDefaultFcFormat(4239, &fmt));
  EXPECT_EQ(4225, fmt);
  EXPECT_FALSE(getGpiDefaultFcFormat(4228, &fmt));
  EXPECT_EQ(-1, pnlStupAFVassign_PairIdtoMixerXpt(0x8001));
  ASSERT_EQ(1, Dec({0x90, 0x66, 1, 0, 10, 1}));  // insert at pair 1
  EXPECT_EQ(10, pnlStupAFVassign_PairIdtoMixerXpt(1));
  EXPECT_EQ(0xFFFF, pnlStupAFVassign_PairIdtoMixerXpt(2));
  EXPECT_EQ(-1, Get_compactKey_AssignEnbl(7));
  EXPECT_EQ(-1, Get_CompactKey_TransButtonID_Left(6));
  EXPECT_EQ(9, Get_CompactKey_TransButtonID_Right(4));
}

// The compact key presence bytes are rebuilt by a configuration rebuild on
// "PMP Rx" while a setup item decoder on another thread ("File IF" loading
// a setup file) reads a line's byte: it sees the old or the new byte, never
// the line cleared on the way (which would drop the loaded key pair).
TEST_F(SetupFamiliesTest, CompactKeyPresenceIsNeverSeenClearedByARebuild) {
  const auto kept = SetupLinks_Get().Scan_CompactKeyUnitPresent;
  SetupLinks_Get().Scan_CompactKeyUnitPresent = [](int line, int n) { return line == 0 && n == 1 ? 1 : 0; };
  compactKey_BitAssignSet();
  std::atomic<bool> stop{false};
  std::atomic<int> builds{0};
  std::thread rx([&] {
    while (!stop.load()) {
      compactKey_BitAssignSet();
      builds.fetch_add(1);
    }
  });
  int reads = 0, cleared = 0;
  while (reads < 2000 || builds.load() < 200) {
    cleared += Get_compactKey_AssignEnbl(0) != 1;
    ++reads;
  }
  stop = true;
  rx.join();
  SetupLinks_Get().Scan_CompactKeyUnitPresent = kept;
  EXPECT_EQ(0, cleared);
}

TEST_F(SetupFamiliesTest, AfvInsertAndDeleteShiftTheFirst120) {
  for (int p = 1; p <= 121; ++p) {
    const Bytes w = {0x90, 0x66, uint8_t(p), 0, uint8_t(p), 0};
    ASSERT_EQ(1, Dec(w));
  }
  ASSERT_EQ(1, Dec({0x90, 0x66, 1, 0, 200, 1}));  // insert at 1
  EXPECT_EQ(200, pnlStupAFVassign_PairIdtoMixerXpt(1));
  EXPECT_EQ(1, pnlStupAFVassign_PairIdtoMixerXpt(2));
  EXPECT_EQ(119, pnlStupAFVassign_PairIdtoMixerXpt(120));
  EXPECT_EQ(121, pnlStupAFVassign_PairIdtoMixerXpt(121)) << "beyond the first 120 untouched";
  ASSERT_EQ(1, Dec({0x90, 0x66, 1, 0, 0, 2}));  // delete pair 1
  EXPECT_EQ(1, pnlStupAFVassign_PairIdtoMixerXpt(1));
  EXPECT_EQ(119, pnlStupAFVassign_PairIdtoMixerXpt(119));
  EXPECT_EQ(119, pnlStupAFVassign_PairIdtoMixerXpt(120)) << "entry 120 keeps its value";
  ASSERT_EQ(1, Dec({0x90, 0x66, 120, 0, 7, 2}));  // delete at 120 stores nothing
  EXPECT_EQ(119, pnlStupAFVassign_PairIdtoMixerXpt(120));
}
