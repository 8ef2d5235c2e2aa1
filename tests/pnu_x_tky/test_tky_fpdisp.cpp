// Vuroz Ode legends and display objects as a pad's status area shows
// them: the LCD image bytes of the legends, the one-shot flash requests,
// the keys a video format prohibits, the bank, RUN and UNDO displays; and
// the macro-attachment override of the utility buttons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lgblock/lgblock_status.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_tky/tky_fpdisp.h"
#include "pnu_x_tky/tky_fplcd.h"
#include "pnu_x_tky/tky_utldisp.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_links.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgdev.h"
#include "menu_if/pnlopcmd.h"
#include "pnu_x_eff/utl_sel.h"
#include "snapshot/sbu_asgn.h"
#include "tky_fixture.h"

namespace {
using namespace tkytest;

// Bytes 27..31, 34, 37 of the image and its two texts.
struct Image {
  // The first three fields give the look, which the tables below write as three leading numbers.
  // Both attributes come from the first text line, even when the image has two.
  int level, character, background, lines, second, attr_a, attr_b;
  std::string text1, text2;
  bool operator==(const Image&) const = default;
};
// Lets a failed comparison print the whole image, so a wrong look and a wrong text can be told
// apart.
std::ostream& operator<<(std::ostream& o, const Image& i) {
  return o << "(" << i.level << "," << i.character << "," << i.background << " lines " << i.lines << "/"
           << i.second << " attr " << i.attr_a << "," << i.attr_b << " \"" << i.text1 << "\" \"" << i.text2
           << "\")";
}
Image Of(const LgDevLcdStatus_t* r) {
  return {r->lamp, r->color1, r->color2, r->disp.line_count, r->disp.mode, r->disp.line[0].attr_a,
          r->disp.line[0].attr_b, r->disp.line[0].text, r->disp.line[1].text};
}

// What the fake links answer. It sits behind a function because the links are plain function
// pointers, whose lambdas can't capture the fixture. SetUp assigns a fresh value, so no answer
// carries over between tests.
struct Fakes {
  std::vector<int> filled;
  int current = -1;
  int run = 0;
};
Fakes& F() {
  static Fakes f;
  return f;
}

class TkyFp : public TkyFixture {
 protected:
  std::vector<uint8_t> status_ = std::vector<uint8_t>(lgarea::FLEX_SIZE, 0);
  LgDevLcdStatus_t rec_{};

  void SetUp() override {
    TkyFixture::SetUp();
    F() = Fakes{};
    eng_[55668] = 0;
    eng_[10056] = 0;  // register numbers, not names
    FP_Lcd_resetForTest();
    FP_Display_resetForTest();
    XptFpObj_ResetForTest();
    // Gives each LED and LCD record an address of its own, its last byte counting from 1. The
    // status area is otherwise all zeros.
    for (int i = 0; i < lgarea::FLEX_LED_N; ++i) Led(i)->addr = {0, 3, 5, uint8_t(i + 1)};
    for (int i = 0; i < FPR_COUNT; ++i) FP_LcdRecord(status_.data(), i)->addr = {0, 3, 6, uint8_t(i + 1)};
    TkyLinks& k = Tky_Links();
    k.SS_Region_isFilled = [](int, int n, const NU_GlblMode*) {
      for (int f : F().filled)
        if (f == n) return true;
      return false;
    };
    k.SS_Region_getCurRegNo = [](int, const NU_GlblMode*) { return F().current; };
    Eff_Links().TLKF_GetRunStatus = [](const REGION_SELECT*) { return F().run; };
  }
  void TearDown() override {
    // This fake was put into the effect links, so it is taken out here before the base fixture
    // tears down its own state.
    Eff_Links().TLKF_GetRunStatus = nullptr;
    FP_Lcd_resetForTest();
    FP_Display_resetForTest();
    PnlStatus_ResetForTest();
    TkyFixture::TearDown();
  }
  // Finds a record by byte offset within the flex area; the index must stay below FLEX_LED_N, as
  // nothing here checks it.
  LgDevLedStatus_t* Led(int i) {
    return reinterpret_cast<LgDevLedStatus_t*>(status_.data() + lgarea::FLEX_LED + size_t(i) * LG_REC_LED);
  }
  Image Lcd(int record) { return Of(FP_LcdRecord(status_.data(), record)); }
  // Arguments for block 104. A motion mode of 5 stands for number entry in the tests below, 0 for
  // recall.
  FpDisplayArgs Args(int bank, int mtn, int glbl = 0) { return FpDisplayArgs{104, 0, glbl, bank, mtn, 0, 0}; }
};

// Level, character and background of a filled current register, an empty one and an idle edit
// button.
constexpr int kLit[3] = {2, 1, 6}, kEmpty[3] = {2, 3, 1}, kEdit[3] = {2, 2, 10};

// ---- legends ---------------------------------------------------------------------------------------------

TEST_F(TkyFp, LegendImagesByTable) {
  // Register numbers keep their first three characters, so 1234 reads "123". An empty register
  // looks the same whether or not it is current, and a flash raises the level from 2 to 3. Key
  // indexes count from 0, so index 2 reads "KEY3"; the event number is padded to two places,
  // giving " 3/12".
  struct Case {
    const char* what;
    void (*draw)(LgDevLcdStatus_t*);
    Image expect;
  } cases[] = {
      {"REGNO filled current", [](LgDevLcdStatus_t* r) { pnu_x_fp_LCD_DISP_REGNO(r, 1234, 1, 1, 0); },
       {2, 1, 6, 1, 0, 0, 2, "123", ""}},
      {"REGNO filled", [](LgDevLcdStatus_t* r) { pnu_x_fp_LCD_DISP_REGNO(r, 12, 1, 0, 0); },
       {2, 2, 9, 1, 0, 0, 2, "12", ""}},
      {"REGNO empty", [](LgDevLcdStatus_t* r) { pnu_x_fp_LCD_DISP_REGNO(r, 1234, 0, 1, 0); },
       {2, 3, 1, 1, 0, 0, 2, "123", ""}},
      {"REGNO flash", [](LgDevLcdStatus_t* r) { pnu_x_fp_LCD_DISP_REGNO(r, 7, 1, 0, 1); },
       {3, 2, 9, 1, 0, 0, 2, "7", ""}},
      {"TENKEY", [](LgDevLcdStatus_t* r) { pnu_x_fp_LCD_DISP_TENKEY(r, 4); }, {2, 2, 4, 1, 0, 0, 2, "4", ""}},
      {"BLANK", [](LgDevLcdStatus_t* r) { pnu_x_fp_LCD_DISP_BLANK(r); }, {0, 0, 0, 1, 0, 2, 2, "", ""}},
      {"KEY3 disabled", [](LgDevLcdStatus_t* r) { pnu_x_fp_LCD_DISP_KEYn(r, 2, 1, 0); },
       {2, 3, 1, 1, 0, 0, 2, "KEY3", ""}},
      {"EVENT", [](LgDevLcdStatus_t* r) { pnu_x_fp_LCD_DISP_EVENT_NO(r, 3, 12); },
       {2, 2, 1, 2, 2, 2, 2, "EVENT", " 3/12"}},
  };
  for (const Case& c : cases) {
    // Starts from a zeroed record, so nothing the previous case drew can satisfy this one.
    rec_ = LgDevLcdStatus_t{};
    c.draw(&rec_);
    EXPECT_EQ(c.expect, Of(&rec_)) << c.what;
  }
  // A long name: its first 8 characters in upper case, in the display form.
  pnu_x_fp_LCD_DISP_REGNAME(&rec_, "studio-a-long", 0, 0);
  // The record still holds the two-line event image, so the name drawing has to put the line count
  // back to 1 and empty the second text. The expected form is built by the same conversion the pad
  // uses, from the already shortened "STUDIO-A".
  char form[65];
  regNameChar8Str("STUDIO-A", form, sizeof form);
  EXPECT_EQ((Image{2, 2, 9, 1, 0, 3, 2, form, ""}), Of(&rec_));
}

TEST_F(TkyFp, BankRegisterAndTypedValueOnTheValueButton) {
  pnu_x_fp_LCD_DISP_BC_BKREG(status_.data(), 3, 0);
  EXPECT_EQ((Image{2, 2, 1, 2, 2, 2, 2, "BK-REG", " 3-  |     "}), Lcd(FPR_BC));
  // Register 0 leaves the right half blank, while 27 is right-aligned in five places.
  pnu_x_fp_LCD_DISP_BC_BKREG(status_.data(), 3, 27);
  EXPECT_EQ(" 3-  |   27", Lcd(FPR_BC).text2);
  // Nothing typed: "0"; "0012" with 4 digits: "12"; a count above 4 reads
  // no more than the four typed places.
  pnu_x_fp_LCD_DISP_BC_VALUE(status_.data(), 0, 4);
  EXPECT_EQ("0", Lcd(FPR_BC).text1);
  const char typed[4] = {'0', '0', '1', '2'};
  for (int i = 0; i < 4; ++i) Pnlmain_SetFpPnlBuf_rateInputBuf(0, i, typed[i]);
  // The count takes places from the right end of the buffer and leading zeros are dropped: 4 reads
  // "0012" and shows "12", 1 reads only the last place and shows "2". A count of 9 is held to 4,
  // and zero or less shows "0".
  struct Case {
    int digits;
    const char* shown;
  } cases[] = {{4, "12"}, {1, "2"}, {9, "12"}, {-3, "0"}, {0, "0"}};
  for (const Case& c : cases) {
    pnu_x_fp_LCD_DISP_BC_VALUE(status_.data(), 0, c.digits);
    EXPECT_EQ(c.shown, Lcd(FPR_BC).text1) << c.digits;
    EXPECT_EQ(3, Lcd(FPR_BC).attr_b);
  }
}

TEST_F(TkyFp, AFlashRequestShowsForExactlyOneDrawing) {
  // Drawing consumes the request: the first image has level 4 and background 11, the second falls
  // back to level 2 and background 10 with no call in between to clear it.
  Pnlstatus_SetFlag_LcdInsertFlash(104, 1);
  pnu_x_fp_LCD_DISP_B1_INSERT(status_.data(), 104);
  EXPECT_EQ((Image{4, 2, 11, 1, 0, 0, 2, "INS", ""}), Lcd(FPR_B0 + 1));
  pnu_x_fp_LCD_DISP_B1_INSERT(status_.data(), 104);
  EXPECT_EQ((Image{2, 2, 10, 1, 0, 0, 2, "INS", ""}), Lcd(FPR_B0 + 1));
  // Another block's request is its own.
  Pnlstatus_SetFlag_LcdDeleteFlash(105, 1);
  // Drawing block 104 must neither show nor use up the request of block 105, which is why 105
  // still flashes afterwards.
  pnu_x_fp_LCD_DISP_B3_DELETE(status_.data(), 104);
  EXPECT_EQ(2, Lcd(FPR_B0 + 3).level);
  pnu_x_fp_LCD_DISP_B3_DELETE(status_.data(), 105);
  EXPECT_EQ(4, Lcd(FPR_B0 + 3).level);
}

TEST_F(TkyFp, FlashRequestsOutsideTheBlocksAreRefused) {
  for (int i = 0; i < 15; ++i) {
    Pnlstatus_SetFlag_LcdPrevFlash(173, 1);
    Pnlstatus_SetFlag_LcdPrevFlash(-1, 1);
  }
  // Block 172 is the neighbour of the refused 173, so a request moved into range instead of
  // dropped would show here as a flash.
  pnu_x_fp_LCD_DISP_DOT_PREV(status_.data(), 172);
  EXPECT_EQ((Image{2, 2, 10, 2, 2, 2, 2, "<<", "PREV"}), Lcd(FPR_DOT));
  pnu_x_fp_LCD_DISP_DOT_PREV(status_.data(), 173);  // drawing for a bad block: plain look, no read outside
  EXPECT_EQ(2, Lcd(FPR_DOT).level);
}

TEST_F(TkyFp, ProhibitedKeysByFormatTable) {
  // The listed keys are the prohibited ones, counted from 0. Combining frees key 3 in the 2SI
  // format. Split mode 3 also depends on the last field: 2 prohibits keys 2 to 7, 1 only keys 4 to
  // 7. A split flag of false leaves an HD format with no prohibited key.
  struct Case {
    const char* what;
    FpKeyFormat f;
    std::vector<int> keys;
  } cases[] = {
      {"4K 2SI, no combine", {true, true, false, false, false, 0, 0}, {3, 4, 5, 6, 7}},
      {"4K 2SI, combine", {true, true, false, true, false, 0, 0}, {4, 5, 6, 7}},
      {"4K PsF", {true, false, true, false, false, 0, 0}, {2, 3, 4, 5, 6, 7}},
      {"4K other", {true, false, false, false, false, 0, 0}, {}},
      {"HD, no split", {false, false, false, false, false, 0, 0}, {}},
      {"HD, split mode 4", {false, false, false, false, true, 4, 1}, {2, 3, 4, 5, 6, 7}},
      {"HD, split mode 3 at 2", {false, false, false, false, true, 3, 2}, {2, 3, 4, 5, 6, 7}},
      {"HD, split mode 3 at 1", {false, false, false, false, true, 3, 1}, {4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    std::vector<int> got;
    // Keys are tried in rising order, so the result can be compared directly with the sorted lists
    // above.
    for (int k = 0; k < 8; ++k)
      if (pnu_x_key_prohibit_rule(c.f, k)) got.push_back(k);
    EXPECT_EQ(c.keys, got) << c.what;
  }
}

// ---- display objects --------------------------------------------------------------------------------------

TEST_F(TkyFp, BankDisplayShowsTheBanksRegisters) {
  // Button i of a bank shows register bank * 10 + i, so in bank 2 button 3 is register 23, filled
  // and current here, and button 4 is the empty 24. The bank LEDs start at index 3.
  F().filled = {23};
  F().current = 23;
  const FpDisplayArgs a = Args(2, 0);
  FP_Display_Bank(status_.data(), &a);
  EXPECT_EQ((Image{kLit[0], kLit[1], kLit[2], 1, 0, 0, 2, "23", ""}), Lcd(FPR_B0 + 3));
  EXPECT_EQ((Image{kEmpty[0], kEmpty[1], kEmpty[2], 1, 0, 0, 2, "24", ""}), Lcd(FPR_B0 + 4));
  EXPECT_EQ(2, Led(3 + 2)->lamp) << "bank 2 lit";
  EXPECT_EQ(0, Led(3 + 1)->lamp);
  // Bank 25 holds only its first button.
  const FpDisplayArgs last = Args(25, 0);
  FP_Display_Bank(status_.data(), &last);
  // 25 * 10 + 0 is 250, the highest register; 251 to 259 don't exist and their buttons go blank.
  EXPECT_EQ("250", Lcd(FPR_B0).text1);
  for (int i = 1; i < 10; ++i) EXPECT_EQ((Image{0, 0, 0, 1, 0, 2, 2, "", ""}), Lcd(FPR_B0 + i)) << i;
  // Number entry: digits whatever the bank.
  const FpDisplayArgs entry = Args(25, 5);
  FP_Display_Bank(status_.data(), &entry);
  for (int i = 0; i < 10; ++i) EXPECT_EQ((Image{2, 2, 4, 1, 0, 0, 2, std::to_string(i), ""}), Lcd(FPR_B0 + i));
  // A macro global mode leaves the register buttons as they are.
  const FpDisplayArgs macro = Args(2, 0, 4);
  // The status area still holds the digits of number entry. A redraw for bank 2 would put "20" on
  // the first button, so "0" shows it was left alone.
  FP_Display_Bank(status_.data(), &macro);
  EXPECT_EQ("0", Lcd(FPR_B0).text1);
}

TEST_F(TkyFp, RunButtonFollowsTheRunStatusInRecallOnly) {
  // Run status 1 lights RUN, 2 changes the text to PAUSE and 0 shows RUN in the idle look. In
  // number entry the same button reads ENTER even while the status is 1.
  struct Case {
    int mtn, run;
    Image expect;
  } cases[] = {
      {0, 1, {2, 1, 11, 1, 0, 0, 2, "RUN", ""}},
      {0, 2, {kEdit[0], kEdit[1], kEdit[2], 1, 0, 0, 2, "PAUSE", ""}},
      {0, 0, {kEdit[0], kEdit[1], kEdit[2], 1, 0, 0, 2, "RUN", ""}},
      {5, 1, {2, 2, 4, 1, 0, 0, 2, "ENTER", ""}},
  };
  for (const Case& c : cases) {
    F().run = c.run;
    const FpDisplayArgs a = Args(0, c.mtn);
    FP_Display_Run(status_.data(), &a);
    EXPECT_EQ(c.expect, Lcd(FPR_ENTER)) << c.mtn << "/" << c.run;
  }
}

TEST_F(TkyFp, UndoIsSentUnlitOnlyAtTheFirstBindingAndEachFlashPassesThroughUnlit) {
  // 9 is a marker that the undo display doesn't write itself, so it survives only if the record is
  // left untouched.
  Led(0)->lamp = 9;  // whatever the record held before
  FpDisplayArgs a = Args(0, 0);
  const int before = pnlStatus_UnsentCount();
  FP_Display_Undo(status_.data(), &a);
  EXPECT_EQ(0, Led(0)->lamp);
  // Taken after the first binding, so that the second can be shown to queue nothing more for
  // sending.
  const int afterFirst = pnlStatus_UnsentCount();
  Led(0)->lamp = 9;
  FP_Display_Undo(status_.data(), &a);
  EXPECT_EQ(9, Led(0)->lamp) << "bound again: not sent";
  EXPECT_EQ(afterFirst, pnlStatus_UnsentCount());
  (void)before;
  // A separate display object bound to the second LED, which keeps these steps apart from the
  // binding remembered for the first.
  FP_UndoDisplay d{};
  FP_UndoDisplay_setLgBlockStatus(&d, Led(1));
  FP_UndoDisplay_flash(&d);
  EXPECT_EQ((std::pair<int, int>{4, 2}), (std::pair<int, int>{Led(1)->lamp, Led(1)->color}));
  FP_UndoDisplay_flash(&d);  // restarts: unlit, then flash again
  EXPECT_EQ(4, Led(1)->lamp);
  FP_UndoDisplay_turnOff(&d);
  EXPECT_EQ((std::pair<int, int>{0, 1}), (std::pair<int, int>{Led(1)->lamp, Led(1)->color}));
}

// ---- utility buttons ----------------------------------------------------------------------------------------

TEST_F(TkyFp, AttachmentOverrideAppliesOnlyToPreferenceAndMemoryRecallButtons) {
  // Without an attachment every button keeps its state.
  EXPECT_EQ(3, mac_attach_auto_set_utility(34, 0x50121, 3, 0, 1));
  EXPECT_EQ(2, mac_attach_auto_set_utility(122, 0x60101, 2, 1, 1));
  // Other buttons are never looked up.
  EXPECT_EQ(1, mac_attach_auto_set_utility(34, 0x50100, 1, 0, 0));
  // The same code in another block, and below it another code in block 122: block and code must
  // both match before an attachment is looked up.
  EXPECT_EQ(1, mac_attach_auto_set_utility(100, 0x60101, 1, 1, 1));
  EXPECT_EQ(1, mac_attach_auto_set_utility(122, 0x60118, 1, 1, 1));
}

// The memory-recall buttons of utility block 122 in menu shortcut
// assignment mode: the button being assigned shows the selected look,
// every other the unselected look, whatever it is assigned to; a button
// without a logical device is not drawn.
TEST_F(TkyFp, AssignmentModeShowsTheButtonBeingAssigned) {
  // The device tables and the assignment mode are global, so they are reset here and again at the
  // end of the test.
  LgBlock_ResetForTest();
  // Zeroed, so that a lamp still at 0 at the end means nothing was drawn for that button.
  std::vector<uint8_t> area(lgarea::UTIL_SIZE, 0);
  constexpr int kLine = 0, kUnit = 5, kButtons = 6;
  LgDevEntry_t devs[kButtons];
  for (int i = 0; i < kButtons; ++i) devs[i] = LgDevEntry_t{122, 6, uint16_t(0x100 + i)};
  Lgblock_SetPhs2LgDevMaxTbl(kLine, kUnit, 6, kButtons - 1);  // the last button has no device
  Lgblock_SetInitPhs2LgDevConv(kLine, kUnit, 6, kButtons - 1, devs);
  // The LCD records of the utility area begin at byte 320 and follow one another without gaps.
  auto rec = [&](int i) { return reinterpret_cast<LgDevLcdStatus_t*>(area.data() + 320 + size_t(i) * LG_REC_LCD); };
  for (int i = 0; i < kButtons; ++i) rec(i)->addr = {kLine, kUnit, 6, uint8_t(i + 1)};
  const uint8_t shortcut[] = {0x80, 0x06, 2, 0};
  // The mode is entered by decoding a panel command instead of setting it directly. The check that
  // follows is an assertion, since the looks expected below hold only in mode 2.
  pnlOpCmd_decode(sizeof shortcut, shortcut);
  ASSERT_EQ(2, Get_UTL_MenuShotCut_dt_mode());
  // Button numbers count from 0 here, matching index 3 in the loops below.
  Pnlmain_SetUTL_SEL_BUTTON_NO(3);
  SBU_MemRclDisplay d;
  SBU_MemRclDisplay_init(&d, SBU_SbUtil_getSBUTIL(122), 24);
  // The display has to be bound to the status area before any button is drawn, as drawing writes
  // into its records.
  PNU_X_SBU_MemRclDisplay_setLgBlockStatus(&d, area.data());
  // Odd buttons are drawn as assigned to a menu and even ones as unassigned, so both drawing paths
  // have to honour the assignment mode. Button 3 takes the menu path, and so does button 5, which
  // has no device.
  for (int i = 0; i < kButtons; ++i)
    if (i % 2)
      SBU_Display_displayMenu(&d, i);
    else
      SBU_MemRclDisplay_displayNoAssign(&d, i);
  for (int i = 0; i < kButtons - 1; ++i) {
    const Image img = Of(rec(i));
    // The text is copied from the drawn image, so only the look is compared: background 11 at
    // level 2 for the button being assigned, background 10 at level 3 for the others.
    const Image want = i == 3 ? Image{2, 1, 11, 1, 0, 3, 2, img.text1, ""} : Image{3, 2, 10, 1, 0, 3, 2, img.text1, ""};
    EXPECT_EQ(want, img) << i;
  }
  EXPECT_EQ(0, rec(kButtons - 1)->lamp) << "no logical device: not drawn";
  PnlOpCmd_ResetForTest();
  // Back to no selected button, since this number too outlives the test.
  Pnlmain_SetUTL_SEL_BUTTON_NO(-1);
  LgBlock_ResetForTest();
}
}  // namespace
