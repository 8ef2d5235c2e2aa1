// Crosspoint pad buttons: the display, page, mode and macro buttons, the
// hold, protect, key and image buttons of the ME pads, and the AUX row
// pads.  Status comes from the switcher stand-in's packets run through
// the command handler's decoders; neighbours not linked here answer
// through their slots.
#include <string>

#include "aux_row_fixture.h"
#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/qdecmd_set.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "slots/pnlmain_slots.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/aux_names.h"
#include "pnu_x_xpt_tly/tly_auxpage.h"
#include "pnu_x_xpt_tly/tly_install.h"
#include "pnu_x_xpt_tly/tly_mepage_disp.h"
#include "pnu_x_xpt_tly/tly_mepage_hold.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_xptasgn.h"
#include "switcher/swr_status.h"

namespace tly_test {
namespace {

// Setup rows, engineering offsets and hold banks are all indexed by this ME number, so tests use
// kMe + 1 for an ME whose status must stay off the pad.
constexpr int kMe = 1;
// KeyRowMode() adds the ME number to this base, so ME 1's mode byte is at 23004.
constexpr size_t kKeyRowModeAt = 23003;  // engineering buffer: key-row mode per EA

using Colours = std::pair<int, int>;
// Each pair is {color1, color2} of the drawn LCD record, in the order Col() returns them, so the
// two can be compared directly.
constexpr Colours kLit{1, 6}, kUnlitLcd{2, 9}, kGray{3, 1}, kPlain{2, 1};

// What the neighbours answer.
struct PadWorld {
  // Zero is the resting answer for these; a test changes just the ones it is about, because SetUp
  // assigns a fresh PadWorld first.
  int prg2 = 0, inh2dis = 0, set_mode = 0;
  int run = 0, track = 0, pause = 0, cur_reg = -1, run_reg = -1, attach_reg = -1;
  int reg_status = 0, reg_exists = 0;
  std::string label;
  // The stub turns a negative value into return code 255 and other values into 10, so this one
  // field drives both the bus and the result.
  int meaux_bus = -1;  // -1: no ME-AUX bus
  int events[2] = {0, 0};
};
// The neighbour stubs are lambdas without captures, as plain function pointers require, so they
// cannot see the fixture. They reach the test's answers through this static, which outlives single
// tests.
PadWorld& W() {
  static PadWorld w;
  return w;
}

// Gives each test one ME block and pad with neighbours that answer from W(). Tests set pad bytes,
// setup bytes or decoded switcher status, draw a button, then check the copy in lcd_ through
// Text(), Col() and Level().
class PadTest : public AuxRowFixture {
 protected:
  void SetUp() override {
    AuxRowFixture::SetUp();
    // W() is static, so without this the answers set by an earlier test would carry over.
    W() = PadWorld{};
    Inhibit_Init();
    XptRowState_Init();
    pnlStup_defaultXptAssign();
    XptAux_Install();
    XptTly_MePageDisp_Install();
    XptTly_MePageHold_Install();
    XptTly_AuxPage_Install();
    // The block number indexes the conversion table just below, so a negative result has to stop
    // the setup here.
    block_ = Lgblock_ConvMeToLgBlockNum_Xpt(kMe);
    ASSERT_GE(block_, 0);
    // Saved before Conv() overwrites the entry; the table is global and TearDown puts this copy
    // back.
    saved_conv_ = LgBlockConvDataTbl[block_];
    Conv(kMe, 0);
    me_node_.block = block_;
    // Both records start out identical. Tests draw into lcd_, while control_ is never drawn on and
    // serves as the blank state to copy back over a button.
    for (LgDevLcdStatus_t* r : {&lcd_, &control_}) {
      *r = {};
      r->addr = {1, 0, LG_DEV_LCD_BTN, 1};
      r->form = kLcdFormInitial;
    }
    // The slot is global to the program, so the old pointer is kept for TearDown.
    saved_prg2_ = LgBlock_Neighbours().prg2modeCheck;
    LgBlock_Neighbours().prg2modeCheck = [](int) { return W().prg2; };
    saved_inh2dis_ = PnlMain_Links().PNU_X_P_dele_inh2dis_ck;
    PnlMain_Links().PNU_X_P_dele_inh2dis_ck = [](int) { return W().inh2dis; };
    XptTlyLinks& k = XptTly_Links();
    k.MacroAttachSetModeGet = [] { return W().set_mode; };
    k.MacroGetRunMode = [] { return W().run; };
    k.macroFcbGetStatus = [] { return W().track; };
    // The pause state is given just for the current region's register; a draw that asks about
    // another number gets 0 and shows a different colour.
    k.MacroEventPauseCheck = [](int reg) { return reg == W().cur_reg ? W().pause : 0; };
    k.Macro_Region_GetCurRegNum = [] { return W().cur_reg; };
    k.Macro_Register_getRunRegister = [] { return W().run_reg; };
    k.Macro_GetAttachRegister = [] { return W().attach_reg; };
    k.Macro_Register_Exist = [](int) { return W().reg_exists; };
    k.Macro_Register_Status = [](int) { return W().reg_status; };
    // The buffer holds 9 bytes with the terminator, so snprintf cuts a label after 8 characters.
    k.Macro_Region_getLabel = [](int, char out[9]) { snprintf(out, 9, "%s", W().label.c_str()); };
    k.MacroGetEventCount = [](int* current, int* count) {
      *current = W().events[0];
      *count = W().events[1];
    };
    // With meaux_bus at -1 the result is 255, the "no ME-AUX bus" case; otherwise it is 10 with
    // the bus in *bus and delegation 0.
    k.pnu_x_MeAuxMetoBlockGet = [](int, int* bus, int* deleg) {
      *bus = W().meaux_bus;
      *deleg = 0;
      return W().meaux_bus < 0 ? 255 : 10;
    };
    // Called to discard what the setup itself posted, so a test that expects 0 new posts starts
    // from a clean count.
    Posted();
  }
  // Restores the conversion entry and the two saved slots before the base fixture is torn down, so
  // later tests do not meet this fixture's stubs there.
  void TearDown() override {
    LgBlockConvDataTbl[block_] = saved_conv_;
    LgBlock_Neighbours().prg2modeCheck = saved_prg2_;
    PnlMain_Links().PNU_X_P_dele_inh2dis_ck = saved_inh2dis_;
    Inhibit_Init();
    AuxRowFixture::TearDown();
  }
  // Rewrites the block's whole assignment: main_sub 0 is main, 1 is sub, 2 is both. Conv(1, 1)
  // gives effMe 7 and subFlag 1, while Conv(1, 2) keeps effMe 1 and subFlag 0. It also clears
  // dualMe, so a test that needs dualMe must set it afterwards.
  void Conv(int me, int main_sub) {
    LgBlockConvData& c = LgBlockConvDataTbl[block_];
    c.block = static_cast<uint32_t>(block_);
    c.me = static_cast<uint8_t>(me);
    c.effMe = static_cast<uint8_t>(main_sub == 1 ? me + 6 : me);
    c.mainSub = static_cast<uint8_t>(main_sub);
    c.subFlag = main_sub == 1 ? 1 : 0;
    c.dualMe = 0;
    c.line = 255;
  }
  // Mode 0 is the normal key row, 1 the AUX key row and 2 the free key row. Many buttons grey out
  // or read a different bus depending on it.
  void KeyRowMode(int mode) { eng[kKeyRowModeAt + kMe] = static_cast<uint8_t>(mode); }
  // A 13-byte label of a setup item of 13-byte labels, `per_set` per set.
  void Label(uint16_t item, int per_set, int set, int index, const char* text) {
    // Labels lie one after another, set by set. With 15 per set, label 9 of set 1 starts at byte
    // (1 * 15 + 9) * 13 = 312.
    char* p = reinterpret_cast<char*>(&Stup(item, static_cast<size_t>((set * per_set + index) * 13)));
    memset(p, 0, 13);
    // At most 12 characters are copied into the 13 cleared bytes, so the label stays terminated
    // even when the text is too long.
    strncpy(p, text, 12);
  }
  // The switcher stand-in reports a crosspoint hold.
  void Hold(int bank, int bus, bool on) {
    // `bus` counts from 0 within the bank: bank 131, bus 4 is AUX 5.
    const std::vector<uint8_t> p = sw_.SetHold(bank, bus, on ? 1 : 0);
    ASSERT_FALSE(p.empty());
    // The hold reaches the buttons through the decoder, which fills the flags and buffers of tally
    // unit 1. A result other than 1 means the packet was not taken as expected, and the later
    // colour checks would be meaningless.
    ASSERT_EQ(1, zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(1),
                                ZvkXBuf_TallyUnit(1), nullptr));
  }
  // The order of the flags differs from SwrStatus::Word: here on_air comes before key_source,
  // there key_source comes first. Swapping them compiles silently, since both are bool.
  void AuxXpt(int bus, int pair, bool on_air, bool key_source = false) {
    const std::vector<uint8_t> p = sw_.SetAuxCrosspoint(bus, SwrStatus::Word(pair, key_source, on_air));
    ASSERT_FALSE(p.empty());
    ASSERT_EQ(1, zvkCmd_decode(PktView(p.data(), p.size()), 2, ZvkcTbl, kZvkModeStore, ZvkFlag_TallyUnit(1),
                               ZvkBuf_TallyUnit(1)));
  }
  // The stand-in's AUX cut/mix mode select of AUX bus 1..48.
  void AuxMixSelect(int bus, int value) {
    // Callers count AUX buses from 1 but the packet counts from 0, so AUX 5 is sent as 4.
    const std::vector<uint8_t> p = sw_.SetAuxMix(0x80, 0x9E, bus - 1, static_cast<uint8_t>(value));
    ASSERT_FALSE(p.empty());
    ASSERT_EQ(1, zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(1),
                                ZvkXBuf_TallyUnit(1), nullptr));
  }
  // Draws `code` through its free-assign row.
  void FreeCode(int code, InitStsXpt_t* pad) {
    // Searches the table by code instead of by position, so the tests do not depend on row order.
    // The kPadEnd row ends the search early when the table is shorter than its maximum.
    for (int i = 0; i < kXptFreeFuncRows; ++i) {
      const XptFlxPadFreeFunc_t* r = Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(i);
      if (r->code == kPadEnd) break;
      if (r->code != code) continue;
      // A row may exist without a draw function; this reports the code instead of calling through
      // null.
      ASSERT_NE(nullptr, r->tally) << code;
      r->tally(&me_node_, area_.data(), pad, 5, code, kMe);
      // The draw writes button 5 of the shared area; the copy lets the checks read lcd_ in the
      // same way as after a direct call. Button 5 keeps its content between draws, so a test for
      // "not drawn" must blank it first.
      lcd_ = *devTly_Xpt_FlxPad_Lcd(area_.data(), 5);
      return;
    }
    // Without this failure a missing row would leave the previous drawing in lcd_, and the checks
    // after it could pass on stale data.
    FAIL() << "no free-assign row for " << code;
  }
  std::string Text(int line = 0) const { return lcd_.disp.line[line].text; }
  Colours Col() const { return {lcd_.color1, lcd_.color2}; }
  int Level() const { return lcd_.lamp; }
  // Draws `code` of the ME pad through its bound table row.
  void MeCode(int code, InitStsXpt_t* pad) { Bound(Pnlmain_GetXpt_FlxPad_MeFuncTbl, kXptMeFuncRows, code, pad, &me_node_); }
  // Draws through the AUX table with the pad and node of AUX row 0, so these tests set Pad(0)
  // rather than me_pad_.
  void AuxCode(int code) { Bound(Pnlmain_GetXpt_FlxPad_AuxFuncTbl, kXptAuxFuncRows, code, Pad(0), &node_[0]); }
  // Shared lookup for the ME and AUX tables. `get` returns the row at an index; the matching row's
  // draw function writes button 5, which is then copied to lcd_. A code without a row fails the
  // test instead of keeping the old picture.
  template <typename Get>
  void Bound(Get get, int rows, int code, InitStsXpt_t* pad, NODE_BODY* node) {
    for (int i = 0; i < rows; ++i) {
      const XptFlxPadFunc_t* r = get(i);
      if (r->code == kPadEnd) break;
      if (r->code != code) continue;
      ASSERT_NE(nullptr, r->tally) << code;
      r->tally(node, area_.data(), pad, 5, code, 0);
      lcd_ = *devTly_Xpt_FlxPad_Lcd(area_.data(), 5);
      return;
    }
    FAIL() << "no row for " << code;
  }

  int block_ = -1;
  NODE_BODY me_node_{0, "ME", nullptr, nullptr, 0, 0, nullptr};
  // Pad state by byte, as the tests use it: 0 page, 2 display mode, 4 key view, 15 and 16 protect
  // of rows 1 and 2, 17 code of free bus 1, 21 delegation of row 1.
  InitStsXpt_t me_pad_{};
  LgDevLcdStatus_t lcd_{}, control_{};
  std::vector<uint8_t> area_ = std::vector<uint8_t>(lgarea::XPT_SIZE, 0);
  SwrStatus sw_{1};

 private:
  LgBlockConvData saved_conv_{};
  int (*saved_prg2_)(int) = nullptr;
  int (*saved_inh2dis_)(int) = nullptr;
};

// ---- display, page, mode and macro buttons ------------------------------------------------------------

TEST_F(PadTest, PageListHead) {
  // Labels are stored in lower case and expected in upper case, which shows that the draw converts
  // them.
  Label(0x9091, 15, kMe, 0, "cam");
  Label(0x9091, 15, kMe, 9, "vtr");
  Label(0x9091, 15, 3, 0, "aux page");
  struct Case {
    const char* name;
    bool aux;
    // Ignored by the ME pad cases, which take their labels from the ME's own row.
    int pad_set;  // byte 12 of the AUX pad
    int page;
    const char* head;
    const char* label;
  } cases[] = {
      {"first page", false, 0, 0, "PAGE 1", "CAM"},
      {"tenth page", false, 0, 9, "PAGE10", "VTR"},
      {"page beyond the table", false, 0, 200, "PAGE  ", " "},
      {"AUX pad of setup row 3", true, 3, 0, "PAGE 1", "AUX PAGE"},
      {"AUX pad without a setup row", true, 14, 0, "PAGE 1", " "},
  };
  for (const Case& c : cases) {
    InitStsXpt_t* pad = c.aux ? Pad(0) : &me_pad_;
    // The page byte counts from 0 while the heading counts from 1, so 9 shows as "PAGE10". Page
    // 200 lies past the 15 labels of a set and gives a blank number and a single space as label.
    pad->b[0] = static_cast<uint8_t>(c.page);
    pad->b[12] = static_cast<uint8_t>(c.pad_set);
    devTly_Xpt_FlxPad_Me_TopList(pad, 139, c.aux ? &node_[0] : &me_node_, &lcd_);
    EXPECT_EQ(c.head, Text(0)) << c.name;
    EXPECT_EQ(c.label, Text(1)) << c.name;
    EXPECT_EQ(Colours(1, 2), Col()) << c.name;
  }
}

TEST_F(PadTest, DisplayModeButtons) {
  for (int m = 0; m < 6; ++m) Label(0x9093, 6, kMe, m, ("me" + std::to_string(m)).c_str());
  Label(0x9093, 6, 3, 0, "aux mode");
  // The mode byte counts from 0, so 3 lights the fourth button and leaves the other five unlit.
  me_pad_.b[2] = 3;
  const XptPadTally modes[6] = {devTly_Xpt_FlxPad_Me_Display_Mode1, devTly_Xpt_FlxPad_Me_Display_Mode2,
                                devTly_Xpt_FlxPad_Me_Display_Mode3, devTly_Xpt_FlxPad_Me_Display_Mode4,
                                devTly_Xpt_FlxPad_Me_Display_Mode5, devTly_Xpt_FlxPad_Me_Display_Mode6};
  for (int m = 0; m < 6; ++m) {
    modes[m](&me_pad_, 10 + m, &me_node_, &lcd_);
    EXPECT_EQ("ME" + std::to_string(m), Text()) << m;
    EXPECT_EQ(m == 3 ? kLit : kUnlitLcd, Col()) << m;
  }
  // The status button shows the label of the mode in pad byte 2, not one tied to its own code.
  devTly_Xpt_FlxPad_Me_Disp_Status(&me_pad_, 140, &me_node_, &lcd_);
  EXPECT_EQ("DISP:", Text(0));
  EXPECT_EQ("ME3", Text(1));
  EXPECT_EQ(kPlain, Col());
  // The AUX pad takes its labels from the setup row in pad byte 12.
  Pad(0)->b[12] = 3;
  // AUX code 5 stands for mode 0; with mode 1 active it has to show its label unlit.
  Pad(0)->b[2] = 1;
  AuxCode(5);
  EXPECT_EQ("AUX MODE", Text());
  EXPECT_EQ(kUnlitLcd, Col());
}

TEST_F(PadTest, MainAndSubByAssignment) {
  struct Case {
    // With prg2 at 0 both buttons are grey whatever the assignment. With it at 1, the assignment
    // picks main (0), sub (1) or both (2), and with both, SUB lights as {1, 6} instead of {1, 7}.
    int prg2, assignment;
    Colours main, sub;
  } cases[] = {
      {0, 0, kGray, kGray}, {1, 0, {1, 7}, kUnlitLcd}, {1, 1, kUnlitLcd, {1, 7}}, {1, 2, {1, 7}, {1, 6}},
  };
  for (const Case& c : cases) {
    W().prg2 = c.prg2;
    Conv(kMe, c.assignment);
    devTly_Xpt_FlxPad_Me_Main(&me_pad_, 8, &me_node_, &lcd_);
    EXPECT_EQ("MAIN", Text());
    EXPECT_EQ(c.main, Col()) << c.prg2 << "/" << c.assignment;
    devTly_Xpt_FlxPad_Me_Sub(&me_pad_, 9, &me_node_, &lcd_);
    EXPECT_EQ(c.sub, Col()) << c.prg2 << "/" << c.assignment;
  }
  W().prg2 = 1;
  Conv(kMe, 1);
  devTly_Xpt_FlxPad_Me_Me_Status(&me_pad_, 142, &me_node_, &lcd_);
  EXPECT_EQ("M/E1|Sub", Text());
  EXPECT_EQ(kPlain, Col()) << "the default ME pad colours";
}

TEST_F(PadTest, PreAndPostMacroBySetMode) {
  struct Case {
    // Mode 4 lights PRE alone, 2 lights POST alone and 1 lights both in a different colour; 0 and
    // 3 light neither.
    int mode;
    Colours pre, post;
  } cases[] = {{1, {1, 7}, {1, 7}}, {4, kLit, kUnlitLcd}, {2, kUnlitLcd, kLit}, {0, kUnlitLcd, kUnlitLcd}, {3, kUnlitLcd, kUnlitLcd}};
  for (const Case& c : cases) {
    W().set_mode = c.mode;
    MeCode(5, &me_pad_);
    EXPECT_EQ("PRE|MACRO", Text());
    EXPECT_EQ(c.pre, Col()) << c.mode;
    MeCode(6, &me_pad_);
    EXPECT_EQ(c.post, Col()) << c.mode;
  }
}

TEST_F(PadTest, MacroRegisterButtons) {
  char form[80];
  // The expected text is built with the same formatter from the upper-case name, so the test does
  // not depend on how the formatter lays out a name.
  regNameChar8Str("CAM1", form, sizeof form);
  struct Case {
    // Statuses 1 and 2 light the button, 3 and 4 leave it unlit, and 0 or an unknown value greys
    // it; 2 and 4 also blink. The register number replaces the label when the label is empty, when
    // labels are switched off, or when the button is grey.
    int status, show_label;
    const char* label;
    std::string text;
    Colours colours;
    int level, attr;
  } cases[] = {
      {2, 1, "cam1", form, kLit, PMP_LAMP_BLINK, 3},
      {1, 1, "cam1", form, kLit, PMP_LAMP_ON_HIGH, 3},
      {3, 1, "", "45", kUnlitLcd, PMP_LAMP_ON_HIGH, 0},
      {4, 0, "cam1", "45", kUnlitLcd, PMP_LAMP_BLINK, 0},
      {0, 1, "cam1", "45", kGray, PMP_LAMP_ON_HIGH, 0},
      {9, 1, "cam1", "45", kGray, PMP_LAMP_ON_HIGH, 0},
  };
  for (const Case& c : cases) {
    W().reg_status = c.status;
    W().label = c.label;
    // This setup byte switches between label and number: status 4 has a label but shows "45"
    // because the byte is 0.
    Stup(0x902F) = static_cast<uint8_t>(c.show_label);
    devTly_Xpt_FlxPad_MacroRegister(&lcd_, 45);
    EXPECT_EQ(c.text, Text()) << c.status;
    EXPECT_EQ(c.colours, Col()) << c.status;
    EXPECT_EQ(c.level, Level()) << c.status;
    EXPECT_EQ(c.attr, lcd_.disp.line[0].attr_a) << c.status;
  }
}

TEST_F(PadTest, TakeFollowsTheMacroRunState) {
  W().cur_reg = 12;
  struct Case {
    // Track 2 greys the button even while paused. Track 1 or run mode 1 gives {2, 10}. With both
    // at 0, a paused register gives {1, 11} and an unpaused one grey. Run mode 5 leaves the button
    // untouched.
    int track, run, pause;
    Colours colours;  // (0, 0): left as it was
  } cases[] = {
      {2, 0, 1, kGray},     {0, 1, 0, {2, 10}}, {0, 0, 0, kGray},  {1, 0, 1, {2, 10}},
      {0, 0, 1, {1, 11}},   {0, 5, 1, {0, 0}},
  };
  for (const Case& c : cases) {
    W().track = c.track;
    W().run = c.run;
    W().pause = c.pause;
    // Puts known text on the button, so a draw that does nothing can be told from one that draws
    // the wrong thing.
    LCD_DISP(&lcd_, "before", 0, 0, 0, 0, 0);
    Posted();
    devTly_Xpt_FlxPad_Me_Macro_Take(&me_pad_, 136, &me_node_, &lcd_);
    // The pair (0, 0) marks a case without a draw: the old text must remain and nothing may be
    // posted.
    if (c.colours == Colours(0, 0)) {
      EXPECT_EQ("before", Text()) << "run mode " << c.run;
      EXPECT_EQ(0u, Posted());
      continue;
    }
    EXPECT_EQ("TAKE", Text());
    EXPECT_EQ(c.colours, Col()) << c.track << "/" << c.run << "/" << c.pause;
  }
  // The current event is padded to two places, so 3 of 12 reads " 3/12".
  W().events[0] = 3;
  W().events[1] = 12;
  AuxCode(49);
  EXPECT_EQ("EVENT", Text(0));
  EXPECT_EQ(" 3/12", Text(1));
}

TEST_F(PadTest, RegisterLabelButton) {
  W().label = "opening";
  W().run_reg = 7;
  W().reg_exists = 0;
  devTly_Xpt_FlxPad_Me_Macro_Reg_Status(&me_pad_, 141, &me_node_, &lcd_);
  EXPECT_EQ("MACRO:", Text(0));
  // The label stub still returns "opening" here; the blank line comes from the register being
  // reported as absent.
  EXPECT_EQ(" ", Text(1)) << "a register that holds nothing";
  W().reg_exists = 1;
  devTly_Xpt_FlxPad_Me_Macro_Reg_Status(&me_pad_, 141, &me_node_, &lcd_);
  char form[80];
  regNameChar8Str("OPENING", form, sizeof form);
  EXPECT_EQ(form, Text(1));
  // Attach set mode: the attach register, even while it is empty.
  W().set_mode = 4;
  W().reg_exists = 0;
  W().attach_reg = 9;
  devTly_Xpt_FlxPad_Me_Macro_Reg_Status(&me_pad_, 141, &me_node_, &lcd_);
  EXPECT_EQ("ATTCH:", Text(0));
  EXPECT_EQ(form, Text(1));
}

// At namespace scope because the IsDualBus stub cannot capture a local variable. It is cleared at
// the end of the test, as it would otherwise outlive it.
bool g_dual_bus = false;

TEST_F(PadTest, UtilityAndShiftAllAvailability) {
  eng[9015 + kMe] = 0;  // the ME's row uses crosspoint table 0
  XptTly_Links().IsDualBus = [](int) { return g_dual_bus; };
  struct Case {
    const char* name;
    // UTIL greys for key-row modes 1 and 2 and for a dual bus. SHIFT ALL ignores the key-row mode,
    // but greys for a dual bus, shift mode 2 or the second line of a dual ME.
    int key_row_mode;
    bool dual_bus;
    int dual_me, shift_mode, on;
    Colours util, shift_all;
  } cases[] = {
      {"normal rows, on", 0, false, 0, 1, 1, kLit, kLit},
      {"normal rows, off", 0, false, 0, 1, 0, kUnlitLcd, kUnlitLcd},
      {"AUX key rows", 1, false, 0, 1, 1, kGray, kLit},
      {"free key rows", 2, false, 0, 1, 1, kGray, kLit},
      {"dual bus", 0, true, 0, 1, 1, kGray, kGray},
      {"momentary shift table", 0, false, 0, 2, 1, kLit, kGray},
      {"second line of a dual ME", 0, false, 1, 1, 1, kLit, kGray},
  };
  for (const Case& c : cases) {
    KeyRowMode(c.key_row_mode);
    g_dual_bus = c.dual_bus;
    LgBlockConvDataTbl[block_].dualMe = static_cast<uint8_t>(c.dual_me);
    // Table 0's shift mode; it applies to this ME because its row was pointed at table 0 above.
    eng[9000] = static_cast<uint8_t>(c.shift_mode);
    // Both functions are switched on in the grey cases too, so grey is shown to win over lit.
    Pnlmain_SetUtilMode(kMe, c.on);
    Pnlmain_SetShiftAllBusInfo(kMe, c.on);
    MeCode(147, &me_pad_);
    EXPECT_EQ("UTIL", Text());
    EXPECT_EQ(c.util, Col()) << c.name;
    MeCode(146, &me_pad_);
    EXPECT_EQ("SHIFT|ALL", Text());
    EXPECT_EQ(c.shift_all, Col()) << c.name;
  }
  g_dual_bus = false;
}

// ---- hold, protect, key and image buttons -------------------------------------------------------------

TEST_F(PadTest, HoldStatusLine) {
  Hold(kMe, 15, true);  // UTL1
  Hold(kMe, 16, true);  // KEY5
  // Bus 0 is held on the next ME only, so an "A" in the line would mean the wrong ME was read.
  Hold(kMe + 1, 0, true);  // another ME
  MeCode(62, &me_pad_);
  // Each bus has fixed columns in a 28-character line, so the positions matter as much as the
  // letters: UTL1 is at 10 and 11, KEY5 at 21 and 22.
  std::string want(28, ' ');
  want.replace(0, 8, "XPTHLD: ");
  want[10] = 'U';
  want[11] = '1';
  want[21] = 'K';
  want[22] = '5';
  EXPECT_EQ(want, Text());
  EXPECT_EQ(kPlain, Col());
  EXPECT_EQ(1, lcd_.disp.line[0].attr_a);
  Hold(kMe, 15, false);
  Hold(kMe, 0, true);
  Hold(kMe, 9, true);  // KEY3
  // KEY5 is still held from the first part, so its "K5" stays in the expected text. Only UTL1 is
  // blanked, and "A" takes the place of the space after the colon.
  MeCode(62, &me_pad_);
  want[10] = want[11] = ' ';
  want[7] = 'A';
  want[14] = 'K';
  want[17] = '3';
  EXPECT_EQ(want, Text());
}

TEST_F(PadTest, HoldKeyPerBus) {
  Hold(kMe, 0, true);
  Hold(128, 0, true);  // DME utility 1 (entry 6144)
  // The setup item has 24 bytes per ME, so key 3 of ME 1 is at byte 24 * 1 + 6 = 30. This is why
  // KEY3 is expected grey and KEY4 merely unlit.
  Stup(0x9059, 24 * kMe + 6) = 1;  // key 3 operation inhibited on the ME
  struct Case {
    int code;
    const char* text;
    Colours colours;
  } cases[] = {
      {63, "A", kLit},        {64, "B", kUnlitLcd},         {67, "KEY3", kGray},
      {68, "KEY4", kUnlitLcd},   {138, "UTL3", kGray},      {76, "DME|UTL1", kLit},
      {77, "DME|UTL2", kUnlitLcd}, {75, "DME|EXT", kUnlitLcd},
  };
  // Two-line buttons: "XPTHLD" over the bus name.
  for (const Case& c : cases) {
    MeCode(c.code, &me_pad_);
    // These buttons use two separate display lines; a label such as "XPT|HOLD" elsewhere is one
    // line with the bar kept in its text.
    EXPECT_EQ(2, lcd_.disp.line_count) << c.code;
    EXPECT_EQ("XPTHLD", Text(0)) << c.code;
    EXPECT_EQ(c.text, Text(1)) << c.code;
    EXPECT_EQ(c.colours, Col()) << c.code;
  }
}

TEST_F(PadTest, DelegatedHold) {
  W().prg2 = 1;
  Hold(kMe, 2, true);  // UTL2: the sub half's A bus
  Hold(kMe, 9, true);  // KEY3
  struct Case {
    const char* name;
    // Row 1's delegation counts keys from 0: 0 reads bus 7, 2 reads bus 9 for key 3. Value 27
    // means key 3's source and reads the same bus.
    int code, assignment, deleg, key3_inhibited, inh2dis;
    Colours colours;
  } cases[] = {
      {"144 on the sub block reads bus 2", 144, 1, 0, 0, 0, kLit},
      {"144 on the main block reads bus 0", 144, 0, 0, 0, 0, kUnlitLcd},
      {"row 1 on key 3", 143, 0, 2, 0, 0, kLit},
      {"row 1 on key 3's source", 143, 0, 27, 0, 0, kLit},
      {"key 3 inhibited", 143, 0, 2, 1, 0, kGray},
      {"row 1 on key 4", 143, 0, 3, 0, 0, kUnlitLcd},
      {"no such delegation", 143, 0, 13, 0, 0, kGray},
      {"a protected ME", 144, 1, 0, 0, 1, kGray},
  };
  for (const Case& c : cases) {
    Conv(kMe, c.assignment);
    me_pad_.b[21] = static_cast<uint8_t>(c.deleg);
    // Every input is written anew for each case, so the inhibit set by one case does not grey the
    // next.
    Stup(0x9059, 24 * kMe + 6) = static_cast<uint8_t>(c.key3_inhibited);
    W().inh2dis = c.inh2dis;
    MeCode(c.code, &me_pad_);
    EXPECT_EQ("XPT|HOLD", Text()) << c.name;
    EXPECT_EQ(c.colours, Col()) << c.name;
  }
}

TEST_F(PadTest, MeAuxHoldReadsTheDelegatedBus) {
  KeyRowMode(1);
  me_pad_.b[22] = 0;
  Hold(131, 4, true);  // AUX 5
  // Points at the hold byte of channel index 1, which is DME 2, inside the shared tally buffer. It
  // is written directly rather than by a packet, so the test has to clear it again at its end.
  uint8_t* dme = QdeBuf_TallySlot(3) + 1 * kQdeChannelBytes + qdeCmd_itemOffset(0x92, 0x0090) + 5;
  *dme = 1;  // DME 2's channel holds
  struct Case {
    const char* name;
    // DME buses come in pairs from 75, video first and then key: DME 2 has 77 and 78, DME 3 starts
    // at 79.
    int bus;
    Colours colours;
    const char* text;
  } cases[] = {
      {"AUX 5 held", 5, kLit, "XPT|HOLD"},
      {"AUX 6 not held", 6, kUnlitLcd, "XPT|HOLD"},
      {"DME 2 key bus", 78, kLit, "XPT|HOLD"},
      {"DME 3 video bus", 79, kUnlitLcd, "XPT|HOLD"},
      {"a monitor bus has no hold entry", 66, kGray, "XPT|HOLD"},
      {"no ME-AUX bus", -1, {1, 1}, ""},
  };
  for (const Case& c : cases) {
    W().meaux_bus = c.bus;
    MeCode(127, &me_pad_);
    EXPECT_EQ(c.text, Text()) << c.name;
    EXPECT_EQ(c.colours, Col()) << c.name;
  }
  *dme = 0;
}

TEST_F(PadTest, ProtectInhibitAndImageButtons) {
  me_pad_.b[16] = 1;  // row 2
  me_pad_.b[15] = 1;  // row 1
  KeyRowMode(1);
  MeCode(133, &me_pad_);
  // Row 2's button is drawn in AUX key-row mode on purpose; row 1's goes grey in that same mode
  // although its protect byte is set as well.
  EXPECT_EQ("ROW-2|PROT", Text());
  EXPECT_EQ(kLit, Col()) << "row 2 lights whatever the key-row mode";
  MeCode(132, &me_pad_);
  EXPECT_EQ(kGray, Col()) << "row 1 in AUX key-row mode";
  KeyRowMode(0);
  MeCode(132, &me_pad_);
  EXPECT_EQ(kLit, Col());
  MeCode(134, &me_pad_);
  EXPECT_EQ(kUnlitLcd, Col());
  // The two inhibit buttons are checked after one status change: all-clear lights 130 and must
  // leave 129 unlit.
  Inhibit_SetStatus(kInhibitAllClear);
  MeCode(129, &me_pad_);
  EXPECT_EQ(kUnlitLcd, Col());
  MeCode(130, &me_pad_);
  EXPECT_EQ("XPT|INHBT|ALLCLR", Text());
  EXPECT_EQ(kLit, Col());
  // The free-bus image buttons outside free mode: 151 greys, 153 is the ME table's.
  const XptFlxPadFreeFunc_t* r151 = nullptr;
  for (int i = 0; i < kXptFreeFuncRows; ++i)
    if (Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(i)->code == 151) r151 = Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(i);
  ASSERT_NE(nullptr, r151);
  ASSERT_NE(nullptr, r151->tally);
  // The result tells the caller whether the button was drawn: 1 when this function handled it, 0
  // when another draw function has to.
  EXPECT_EQ(1, devTly_Xpt_FlxPad_FreeBus_ImgBtn(&me_pad_, 151, &me_node_, &lcd_, 0));
  EXPECT_EQ("IMAGE", Text());
  EXPECT_EQ(kGray, Col());
  // Blanked first, so that empty text below proves the function wrote nothing.
  lcd_ = control_;
  EXPECT_EQ(0, devTly_Xpt_FlxPad_FreeBus_ImgBtn(&me_pad_, 153, &me_node_, &lcd_, 0));
  EXPECT_EQ("", Text()) << "left to image button A";
  // Answers yes for code 96 alone, and the next stub for image 0 alone, which is why button 153
  // lights and 154 greys.
  XptTly_Links().DmelImgBtnEnable = [](int, int code) { return code == 96 ? 1 : 0; };
  XptTly_Links().GetDmelImgBtn = [](int, int image) { return image == 0 ? 1 : 0; };
  MeCode(153, &me_pad_);
  EXPECT_EQ(kLit, Col()) << "image A on the main side";
  MeCode(154, &me_pad_);
  EXPECT_EQ(kGray, Col()) << "image B without a DME channel";
  // Through the free-assign row in key-row mode 0: image button A draws it.
  *devTly_Xpt_FlxPad_Lcd(area_.data(), 5) = control_;
  // Button 5 last held the grey IMAGE picture of code 154. It has just been blanked, so the text
  // seen below can come only from this draw.
  FreeCode(153, &me_pad_);
  EXPECT_EQ("IMAGE", Text());
  EXPECT_EQ(kLit, Col());
}

// Free-bus rows by data code: {code, kind, bank, bus, .., bus id @12, key flag @14}.
struct FreeRows {
  uint8_t rows[4][16] = {
      {40, 0, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},   // DME EXT of the ME, key flag
      {41, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // a utility button
      {42, 3, 131, 4, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 1, 0}, // AUX 5, key flag
      {43, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 77, 0, 0, 0}, // a DME channel bus
  };
  // The stub hands out these bytes for whichever row is asked for; the test switches byte 6
  // between held and not held.
  uint8_t hold[7] = {};
};
// Static storage keeps the row and hold pointers valid after the stubs return them.
FreeRows& Free() {
  static FreeRows f;
  return f;
}

TEST_F(PadTest, FreeBusHoldAndKey) {
  Free() = FreeRows{};
  XptTlyLinks& k = XptTly_Links();
  // A code without a row gives null, which is the "no data row" case: the button must be left
  // alone.
  k.GetBusFreeData = [](int code) -> const uint8_t* {
    for (auto& r : Free().rows)
      if (r[0] == code) return r;
    return nullptr;
  };
  k.me_xpt_BusFreeMode_XptHold_status = [](const LgBlockConvData*, const uint8_t*, int) -> const uint8_t* {
    return Free().hold;
  };
  // Null stands for a DME channel bus that admits no crosspoint; for it too the button must stay
  // undrawn.
  k.me_xpt_BusFreeMode_DmeXptHold_status = [](const uint8_t*) -> const uint8_t* { return nullptr; };
  KeyRowMode(2);
  struct Case {
    const char* name;
    int row;
    int held;
    Colours colours;  // (0, 0): left as it was
  } cases[] = {
      {"ME bus held", 40, 1, kLit},
      {"ME bus not held", 40, 0, kUnlitLcd},
      {"utility button", 41, 1, kGray},
      {"DME channel bus that admits no crosspoint", 43, 1, {0, 0}},
      {"no data row", 99, 1, {0, 0}},
  };
  for (const Case& c : cases) {
    // The pad byte holds a data code, not an index; the stub looks up the row whose first byte
    // matches.
    me_pad_.b[17] = static_cast<uint8_t>(c.row);  // free bus 1: code 143
    Free().hold[6] = static_cast<uint8_t>(c.held);
    *devTly_Xpt_FlxPad_Lcd(area_.data(), 5) = control_;
    FreeCode(143, &me_pad_);
    if (c.colours == Colours(0, 0)) {
      EXPECT_EQ("", Text()) << c.name;
      continue;
    }
    EXPECT_EQ("XPT|HOLD", Text()) << c.name;
    EXPECT_EQ(c.colours, Col()) << c.name;
  }
  // KEY of free bus 1 (code 159).
  me_pad_.b[17] = 40;
  // Row 40 carries the key flag but is no AUX bus, so KEY follows the key view stored for the free
  // bus, index 0 here.
  FreeBus_MeAux_VK_StatusSet(kMe, 0, 1);
  FreeCode(159, &me_pad_);
  EXPECT_EQ(kLit, Col()) << "the free bus's key view";
  FreeBus_MeAux_VK_StatusSet(kMe, 0, 0);
  me_pad_.b[17] = 42;
  // Row 42 is AUX 5, so with the key view off KEY now follows the key-source bit of that bus's
  // crosspoint status.
  AuxXpt(5, 7, false, true);
  FreeCode(159, &me_pad_);
  EXPECT_EQ(kLit, Col()) << "AUX 5 takes a key source";
  AuxXpt(5, 7, false, false);
  FreeCode(159, &me_pad_);
  EXPECT_EQ(kUnlitLcd, Col());
  // Row 41 has 0 in byte 14, so KEY is unavailable rather than unlit.
  me_pad_.b[17] = 41;
  FreeCode(159, &me_pad_);
  EXPECT_EQ(kGray, Col()) << "a row without key flag";
  // Outside free mode the ME table's XPT HOLD draws code 143 (row 1 on key 1).
  KeyRowMode(0);
  me_pad_.b[21] = 0;
  // Bus 7 is key 1, the bus that delegation 0 selects for row 1.
  Hold(kMe, 7, true);
  FreeCode(143, &me_pad_);
  EXPECT_EQ(kLit, Col());
  FreeCode(159, &me_pad_);
  EXPECT_EQ(kGray, Col()) << "free KEY outside free mode";
}

TEST_F(PadTest, MeAuxKeyAndMix) {
  KeyRowMode(1);
  // Mixing is selected on AUX 5, the first bus of the 5/6 pair; that is why MIX is lit in all
  // three AUX 5 cases and does not depend on the key inputs.
  AuxMixSelect(5, 1);
  struct Case {
    const char* name;
    // Key view and key source each light KEY on an AUX bus. On DME buses the kind of bus decides:
    // key bus 76 lights without the view, and video bus 75 stays unlit with it.
    int bus, vk;
    bool key_source;
    Colours key, mix;
  } cases[] = {
      {"AUX 5, key view on", 5, 1, false, kLit, kLit},
      {"AUX 5 plain", 5, 0, false, kUnlitLcd, kLit},
      {"AUX 5 with a key source", 5, 0, true, kLit, kLit},
      {"AUX 6: not a mix pair's first bus", 6, 0, false, kUnlitLcd, kGray},
      {"DME 1 key bus of a linked DME", 76, 0, false, kLit, kGray},
      {"DME 1 video bus", 75, 1, false, kUnlitLcd, kGray},
      {"no ME-AUX bus", -1, 0, false, kGray, kGray},
  };
  for (const Case& c : cases) {
    W().meaux_bus = c.bus;
    me_pad_.b[4] = static_cast<uint8_t>(c.vk);
    // AUX 5's status is resent in each case, even when another bus is drawn, so a key source from
    // an earlier case does not linger.
    AuxXpt(5, 7, false, c.key_source);
    MeCode(128, &me_pad_);
    EXPECT_EQ("KEY", Text()) << c.name;
    EXPECT_EQ(c.key, Col()) << c.name;
    MeCode(126, &me_pad_);
    EXPECT_EQ("AUX|MIX", Text()) << c.name;
    EXPECT_EQ(c.mix, Col()) << c.name;
  }
  KeyRowMode(0);
  W().meaux_bus = 5;
  MeCode(128, &me_pad_);
  EXPECT_EQ(kGray, Col()) << "KEY outside AUX key-row mode";
}

// ---- AUX row pads -------------------------------------------------------------------------------------------

class AuxPadTest : public PadTest {
 protected:
  // Builds on the ME setup with a small known delegation table: button A is on AUX 5, button B on
  // AUX 6, and second delegation is on. Tests then move or remove single buttons.
  void SetUp() override {
    PadTest::SetUp();
    // Delegation buttons 0..3 of row 0 control AUX 5, 6, 1, 2.
    const int buses[4] = {5, 6, 1, 2};
    for (int i = 0; i < 4; ++i) Word(0x9003, static_cast<size_t>(i), buses[i]);
    // The other 124 entries are overwritten, so no bus from the default assignment stays reachable
    // through them.
    for (int i = 4; i < 128; ++i) Word(0x9003, static_cast<size_t>(i), 0x8000);
    // These bytes hold button numbers, not bus numbers: 0 leads to AUX 5 and 1 to AUX 6 through
    // the table above.
    Sel(0, false)[0] = 0;
    Sel(0, false)[1] = 1;
    Pad(0)->b[6] = 1;
  }
  // Pad byte 6; when off, one bus covers both rows and the B row's own buttons grey.
  void SecondDeleg(bool on) { Pad(0)->b[6] = on ? 1 : 0; }
  void Router(bool on) { Pad(0)->b[23] = on ? 1 : 0; }
};

TEST_F(AuxPadTest, SecondDelegationOffGreysTheSecondButtons) {
  // Button B normally leads to AUX 6, which is not the first bus of a mix pair, and a mix button
  // would be grey for that reason alone. Button 2 leads to AUX 1, so grey can come only from the
  // second delegation.
  Sel(0, false)[1] = 2;  // B on AUX 1, the first bus of a mix pair
  for (bool second : {true, false}) {
    SecondDeleg(second);
    for (int code : {15, 17, 19}) {
      AuxCode(code);
      EXPECT_EQ(second ? kUnlitLcd : kGray, Col()) << code << " second " << second;
    }
    AuxCode(2);
    EXPECT_EQ(second ? "2ND|DELG" : "DELG", Text());
    EXPECT_EQ(kPlain, Col());
  }
}

TEST_F(AuxPadTest, RouterModeGreysBusButtonsAndLightsLevels) {
  Router(true);
  // Bit n stands for level n + 1, so value 4 selects level 3, drawn by code 19 + 3 = 22.
  Sel(0, true)[2] = 4;  // level bitmap
  Sel(0, true)[3] = 0;
  for (int code : {14, 16, 18, 24, 47}) {
    AuxCode(code);
    EXPECT_EQ(kGray, Col()) << code;
  }
  for (int level = 1; level <= 4; ++level) {
    AuxCode(19 + level);
    EXPECT_EQ("LEVEL|BTN" + std::to_string(level), Text());
    EXPECT_EQ(level == 3 ? kLit : kUnlitLcd, Col()) << level;
  }
  Router(false);
  // The bitmap still selects this level; leaving router mode must grey the button all the same.
  AuxCode(22);
  EXPECT_EQ(kGray, Col()) << "levels outside router mode";
  AuxCode(11);
  EXPECT_EQ("RTR|MODE", Text());
  EXPECT_EQ(kUnlitLcd, Col());
}

TEST_F(AuxPadTest, ProgramOutputButtons) {
  // Crosspoint 281 of the factory table holds pair 282.
  ASSERT_TRUE(PairInfo(282, 0, 0x0010, 0, 0x0011));
  ASSERT_TRUE(Name(0, 0x0010, "ME2 PGM"));
  struct Case {
    const char* name;
    int pair;
    bool on_air;
    Colours colours;
  } cases[] = {
      {"another source", 7, true, kUnlitLcd},
      {"selected", 282, false, kLit},
      {"selected and on air", 282, true, {1, 13}},
  };
  for (const Case& c : cases) {
    // The first case is on air with another source: on-air status must not colour a button whose
    // own source is not selected.
    AuxXpt(5, c.pair, c.on_air);
    AuxCode(26);  // row 3, ME2 program 1
    EXPECT_EQ("ME2 PGM", Text()) << c.name;
    EXPECT_EQ(c.colours, Col()) << c.name;
  }
  // Row 4 without a B delegation button: no bus, drawn unavailable.
  Sel(0, false)[1] = 255;
  AuxCode(38);
  EXPECT_EQ(kGray, Col());
}

TEST_F(AuxPadTest, HoldOfTheDelegatedAuxBus) {
  Hold(131, 4, true);  // AUX 5 (button A)
  AuxCode(16);
  EXPECT_EQ("XPT|HOLD", Text());
  EXPECT_EQ(kLit, Col());
  AuxCode(17);
  EXPECT_EQ(kUnlitLcd, Col()) << "AUX 6 on button B";
  Sel(0, false)[0] = 255;
  AuxCode(16);
  // Without a delegated bus the hold button is {1, 1}, not the usual grey, so the two states must
  // not be merged.
  EXPECT_EQ(Colours(1, 1), Col()) << "no delegation button";
}

TEST_F(AuxPadTest, RowAssignShowsWhatTheRowsControl) {
  char aux5[kAuxNameOutSize] = "", aux6[kAuxNameOutSize] = "";
  pnu_x_AuxDestNameDspForm(5, kAttrPlain, aux5);
  pnu_x_AuxDestNameDspForm(6, kAttrPlain, aux6);
  // If both names came out equal, the checks below could not tell row 3's bus from row 4's.
  ASSERT_STRNE(aux5, aux6);
  AuxCode(3);
  EXPECT_EQ(aux5, Text());
  AuxCode(4);
  EXPECT_EQ(aux6, Text()) << "row 4 on the B button";
  SecondDeleg(false);
  AuxCode(4);
  EXPECT_EQ(aux5, Text()) << "one bus over both rows";
  // Router mode: destination 5 on level 1; its protect bit shows "PROT".
  Router(true);
  // Links destination entry 0 to router destination 5; together with level 1 this forms the key
  // {5, 1} used for the router's answer below.
  Word(0x903A, 0, 5);
  Sel(0, true)[0] = 0;
  Sel(0, true)[2] = 1;  // level button 1: router level 1
  Sel(0, true)[3] = 0;
  Word(0x9040, 0, 0x0001);
  char dest[kRouterNameOutSize] = "";
  pnu_x_RouterDestNameDspForm(0, kAttrPlain, 0, dest);
  World().router[{5, 1}] = 42;
  AuxCode(3);
  EXPECT_EQ(dest, Text());
  // The protect bit 0x4000 is added to source 42, giving 0x402A. "PROT" then replaces the
  // destination name while the source itself is unchanged.
  World().router[{5, 1}] = 0x4000 | 42;
  AuxCode(3);
  EXPECT_EQ("PROT", Text());
  EXPECT_EQ(kPlain, Col());
}

TEST_F(AuxPadTest, KeyAndMixOfTheDelegatedBuses) {
  // The mode is selected on AUX 6 while the button reads AUX 5, which shows that the setting
  // belongs to the pair and not to a single bus.
  AuxMixSelect(6, 1);  // AUX 5/6 mix
  AuxCode(14);
  EXPECT_EQ(kLit, Col()) << "AUX 5's pair mixes";
  AuxMixSelect(6, 0);
  AuxCode(14);
  EXPECT_EQ(kUnlitLcd, Col());
  // Key mode and a key source are tested one at a time, with an unlit check between them, so each
  // is shown to light KEY by itself.
  Pad(0)->b[4] = 1;  // A row key mode
  AuxCode(18);
  EXPECT_EQ("KEY", Text());
  EXPECT_EQ(kLit, Col()) << "A row in key mode";
  Pad(0)->b[4] = 0;
  AuxCode(18);
  EXPECT_EQ(kUnlitLcd, Col());
  AuxXpt(5, 7, false, true);
  AuxCode(18);
  EXPECT_EQ(kLit, Col()) << "AUX 5 takes a key source";
}

TEST_F(AuxPadTest, BlankButtonLevelFollowsThePageJump) {
  AuxCode(0xFFFF);
  EXPECT_EQ(kPlain, Col());
  EXPECT_EQ(0, Level());
  // This flag is global. It is cleared right after the draw and before the check, so it does not
  // stay set for other tests.
  is_display_lcd_btn_jump_page = true;
  AuxCode(0xFFFF);
  is_display_lcd_btn_jump_page = false;
  EXPECT_EQ(PMP_LAMP_ON_HIGH, Level());
}

}  // namespace
}  // namespace tly_test
