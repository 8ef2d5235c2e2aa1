/*
 * Draws the display, page, mode and macro buttons of a crosspoint pad, at most one LCD record per
 * call. The installer at the end binds the tallies to function codes in the ME and AUX tables, and
 * a bound tally then reads its state through padTly_Ctx, the setup bytes, the Pnlmain getters or
 * the macro engine links and picks a text and two colour numbers. A tally that gets no usable
 * context returns without drawing, so the record keeps what it showed. Nothing is cached between
 * calls: each draw reads the state afresh.
 */
#include "pnu_x_xpt_tly/tly_mepage_disp.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_num.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "pnu_x_xpt_tly/tly_mepage.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "setup/setup_xptasgn.h"

namespace {

// The link table is fetched on every use, and its entries may be null, so the wrappers below test
// an entry before calling it.
const XptTlyLinks& L() { return XptTly_Links(); }

constexpr int kLastMacroRegister = 250;
constexpr int kKeyRowAux = 1, kKeyRowFree = 2;

// A system-setup colour byte: bit 0 set marks a chosen colour (bits 1..7).
int setup_colour(void (*get)(uint8_t*), int dflt) {
  // Starting from 0 means a getter that writes nothing yields the default. For example 13 (binary
  // 1101) has bit 0 set and gives colour 6, while 12 gives dflt.
  uint8_t b = 0;
  get(&b);
  return (b & 1) ? b >> 1 : dflt;
}

// ---- macro engine reads (neutral: idle, no register) ----
int run_mode() { return L().MacroGetRunMode ? L().MacroGetRunMode() : 0; }
int track_status() { return L().macroFcbGetStatus ? L().macroFcbGetStatus() : 0; }
// The neutral value is -1 rather than 0 because pause_in refuses negative registers without asking
// the macro engine.
int current_register() { return L().Macro_Region_GetCurRegNum ? L().Macro_Region_GetCurRegNum() : -1; }
bool pause_in(int reg) { return reg >= 0 && L().MacroEventPauseCheck && L().MacroEventPauseCheck(reg) != 0; }
int attach_set_mode() { return L().MacroAttachSetModeGet ? L().MacroAttachSetModeGet() : 0; }
bool register_exists(int reg) { return L().Macro_Register_Exist && L().Macro_Register_Exist(reg) != 0; }
int register_status(int reg) { return L().Macro_Register_Status ? L().Macro_Register_Status(reg) : 0; }

// The upper-cased label of register 1..250, "" for another number.
void register_label(int reg, char out[9]) {
  // Emptied first, so the early return below still leaves the caller a valid string.
  out[0] = '\0';
  if (reg < 1 || reg > kLastMacroRegister || !L().Macro_Region_getLabel) return;
  // Zero filled and closed again at index 8, so a label that fills all eight characters still ends
  // inside the buffer.
  char raw[9] = {};
  L().Macro_Region_getLabel(reg, raw);
  raw[8] = '\0';
  StrToUpper(raw, out, 9);
}

// The macro register lamp: colours and level by register status.
struct RegisterLamp {
  // Status 0 has no row in the table below; devTly_Xpt_FlxPad_MacroRegister uses it to mark a
  // register whose status matched nothing.
  int status, a, b, level;
};
// Statuses 1 and 2 share colours and differ only in steady against blinking, as do 3 and 4.
constexpr RegisterLamp kRegisterLamps[] = {
    {1, 1, 6, PMP_LAMP_ON_HIGH},
    {2, 1, 6, PMP_LAMP_BLINK},
    {3, 2, 9, PMP_LAMP_ON_HIGH},
    {4, 2, 9, PMP_LAMP_BLINK},
};

// MAIN and SUB colours by the block's main/sub assignment.
struct MainSubColours {
  int a, b;
};
// First index is the assignment 0..2, second the button: 0 for MAIN, 1 for SUB. With assignment 1,
// MAIN gets 2, 9 and SUB gets 1, 7.
constexpr MainSubColours kMainSub[3][2] = {
    {{1, 7}, {2, 9}},  // main
    {{2, 9}, {1, 7}},  // sub
    {{1, 7}, {1, 6}},  // main and sub
};

// PRE and POST MACRO colours by the attach set mode (6 reads as 1).
struct PrePost {
  int mode;
  MainSubColours pre, post;
};
constexpr PrePost kPrePost[] = {
    {1, {1, 7}, {1, 7}},
    {4, {1, 6}, {2, 9}},
    {2, {2, 9}, {1, 6}},
};

// Shared body of MAIN and SUB, where `which` is the column of kMainSub. Without a context or its
// conv entry nothing is drawn; when padTly_Prg2 declines the ME, the button turns gray whatever
// the assignment.
void main_sub(NODE_BODY* node, LgDevLcdStatus_t* lcd, int which, const char* text) {
  PadCtx c;
  if (!padTly_Ctx(node, nullptr, &c) || !c.conv) return;
  if (!padTly_Prg2(c.me)) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, text);
  // An assignment above 2 is read as 0, which keeps the index inside the three rows of kMainSub.
  const int asg = c.main_sub <= 2 ? c.main_sub : 0;
  padLcd_Draw(lcd, text, kMainSub[asg][which].a, kMainSub[asg][which].b);
}

void pre_post(LgDevLcdStatus_t* lcd, bool post, const char* text) {
  const int mode = attach_set_mode();
  for (const PrePost& p : kPrePost) {
    if (p.mode != mode) continue;
    const MainSubColours& c = post ? p.post : p.pre;
    return padLcd_Draw(lcd, text, c.a, c.b);
  }
  // Mode 0, which is also what an absent link reads as, has no row, so both buttons get 2, 9.
  padLcd_Draw(lcd, text, 2, 9);
}

// "PAGE" and the page number in two characters, a blank before one
// digit; blanks for a page beyond the fifteen.
void page_head(int page, char out[8]) {
  // 255 stands for no page. Pages count from 0, so page 0 gives "PAGE 1" and page 9 gives
  // "PAGE10"; the remainder by 100 holds the number to two digits, so the text fits the eight-byte
  // buffer.
  if (page == 255)
    snprintf(out, 8, "PAGE  ");
  else
    snprintf(out, 8, "PAGE%2d", (page + 1) % 100);
}

// The EA of a display or page button: pad byte 12 on the AUX pads.
bool page_ea(NODE_BODY* node, const InitStsXpt_t* pad, int* ea) {
  // On false, *ea is left untouched, so callers must return before using it.
  PadCtx c;
  if (!padTly_Ctx(node, pad, &c)) return false;
  *ea = c.ea;
  return true;
}

// Labels the button with the page it would lead to, not the page now shown. An EA of 14 or more
// has no labels, so only the arrows and a blank are drawn.
void page_button(InitStsXpt_t* pad, NODE_BODY* node, LgDevLcdStatus_t* lcd, bool next) {
  int ea = 0;
  if (!pad || !page_ea(node, pad, &ea)) return;
  char text[kPadLabelSize] = " ";
  if (ea < 14) {
    const int page = next ? getXpt_FlxPad_Me_NextPage(node, pad) : getXpt_FlxPad_Me_PrevPage(node, pad);
    padTly_PageLabel(ea, page, text);
  }
  LCD_DISP2(lcd, next ? ">>" : "<<", text, 2, 5, 0);
}

// Fixes the mode at compile time so that each display button gets its own function of the form the
// pad tables bind. Pad byte 2 is the mode now selected and byte 12 the EA used when the context
// has no conv entry.
template <int Mode>
void display_mode(InitStsXpt_t* pad, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  if (pad) devTly_Xpt_FlxPad_Me_Display_Mode(pad->b[2], pad->b[12], Mode, node, lcd);
}

}  // namespace

// ---- display and page buttons ----------------------------------------------------------------------
void devTly_Xpt_FlxPad_Me_Home(InitStsXpt_t*, int, NODE_BODY*, LgDevLcdStatus_t* lcd) {
  padLcd_Draw(lcd, "HOME", 2, 5);
}

void devTly_Xpt_FlxPad_Me_Display_Mode(int selected, int aux_ea, int mode, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  PadCtx c;
  if (!padTly_Ctx(node, nullptr, &c)) return;
  // The context is built without the pad here, so an AUX pad's EA has to come from the caller
  // through aux_ea.
  const int ea = c.conv ? c.ea : aux_ea;
  char text[kPadLabelSize];
  // The status form labels the selected mode; the button form below labels its own mode and lights
  // when the two match.
  if (mode == 255) {
    padTly_DisplayLabel(ea, selected, text);
    LCD_DISP2(lcd, "DISP:", text, 2, 1, 0);
    return;
  }
  padTly_DisplayLabel(ea, mode, text);
  devTly_Xpt_FlxPad_Toggle(lcd, mode == selected, text);
}

// Names count from 1 and modes from 0: with pad byte 2 equal to 1, Display_Mode2 is the lit
// button.
void devTly_Xpt_FlxPad_Me_Display_Mode1(InitStsXpt_t* p, int s, NODE_BODY* n, LgDevLcdStatus_t* l) { display_mode<0>(p, s, n, l); }
void devTly_Xpt_FlxPad_Me_Display_Mode2(InitStsXpt_t* p, int s, NODE_BODY* n, LgDevLcdStatus_t* l) { display_mode<1>(p, s, n, l); }
void devTly_Xpt_FlxPad_Me_Display_Mode3(InitStsXpt_t* p, int s, NODE_BODY* n, LgDevLcdStatus_t* l) { display_mode<2>(p, s, n, l); }
void devTly_Xpt_FlxPad_Me_Display_Mode4(InitStsXpt_t* p, int s, NODE_BODY* n, LgDevLcdStatus_t* l) { display_mode<3>(p, s, n, l); }
void devTly_Xpt_FlxPad_Me_Display_Mode5(InitStsXpt_t* p, int s, NODE_BODY* n, LgDevLcdStatus_t* l) { display_mode<4>(p, s, n, l); }
void devTly_Xpt_FlxPad_Me_Display_Mode6(InitStsXpt_t* p, int s, NODE_BODY* n, LgDevLcdStatus_t* l) { display_mode<5>(p, s, n, l); }
void devTly_Xpt_FlxPad_Me_Disp_Status(InitStsXpt_t* p, int s, NODE_BODY* n, LgDevLcdStatus_t* l) { display_mode<255>(p, s, n, l); }

void devTly_Xpt_FlxPad_Me_TopList(InitStsXpt_t* pad, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  int ea = 0;
  if (!pad || !page_ea(node, pad, &ea)) return;
  // The page can be 255, in which case the heading shows no number and the label stays blank.
  const int page = padTly_Page(pad);
  char head[8];
  page_head(page, head);
  // The label table holds pages 0..14 of EAs 0..13 only.
  char text[kPadLabelSize] = " ";
  if (ea < 14 && page != 255) padTly_PageLabel(ea, page, text);
  LCD_DISP2(lcd, head, text, 1, 2, 0);
}

void devTly_Xpt_FlxPad_Me_PrevPage(InitStsXpt_t* pad, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  page_button(pad, node, lcd, false);
}
void devTly_Xpt_FlxPad_Me_NextPage(InitStsXpt_t* pad, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  page_button(pad, node, lcd, true);
}

// ---- mode buttons --------------------------------------------------------------------------------------
void devTly_Xpt_FlxPad_Me_Main(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  main_sub(node, lcd, 0, "MAIN");
}
void devTly_Xpt_FlxPad_Me_Sub(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  main_sub(node, lcd, 1, "SUB");
}

// Builds texts such as "P/P|Main" for ME 0 or "M/E2|Sub" for ME 2. The half is left out when
// padTly_Prg2 declines the ME, and an ME above 5 draws nothing.
void devTly_Xpt_FlxPad_Me_Me_Status(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  PadCtx c;
  if (!padTly_Ctx(node, nullptr, &c) || !c.conv || c.me > 5) return;
  static constexpr const char* kHalf[3] = {"|Main", "|Sub", "|M&S"};
  char text[16];
  const char* half = padTly_Prg2(c.me) ? kHalf[c.main_sub <= 2 ? c.main_sub : 0] : "";
  if (c.me == 0)
    snprintf(text, sizeof text, "P/P%s", half);
  else
    snprintf(text, sizeof text, "M/E%d%s", c.me, half);
  // Colours 2 and 1 apply until the setup marks its own choice in bit 0.
  padLcd_Draw(lcd, text, setup_colour(Setup_GetColor_Xptpad_Me_Frgd, 2),
              setup_colour(Setup_GetColor_Xptpad_Me_Bkgd, 1));
}

// Draws nothing for an EA above 11 or an ME without a block row; otherwise gray when shifting is
// unavailable, else lit while the shift-all state of the EA is 1.
void devTly_Xpt_FlxPad_Me_Shift_All(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  PadCtx c;
  if (!padTly_Ctx(node, nullptr, &c) || !c.conv || c.ea > 11) return;
  const int row = Pnlmain_ConvMeToBlockId(c.eff_me);
  // Must come before the table lookup, since 255 and negative values are not rows.
  if (row == 255 || row < 0) return;
  const int table = pnlStup_GetXptTableAssign(row);
  // This neighbour entry may be null; it then counts as no dual assignment and does not block the
  // button.
  const auto dual_me = LgBlock_Neighbours().pnu_x_DualMeAssignStatus;
  // All four conditions must hold. A shift mode of 2 for this table and EA is enough on its own to
  // gray the button.
  const bool available = c.conv->dualMe != 1 && SetupMasterEngBuf_GetXptShiftMode(table, c.ea) != 2 &&
                         !padTly_DualBus(c.block) && !(dual_me && dual_me(c.ea) != 0);
  if (!available) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, "SHIFT|ALL");
  devTly_Xpt_FlxPad_Toggle(lcd, Pnlmain_GetShiftAllBusInfo(c.ea) == 1, "SHIFT|ALL");
}

// Key-row modes 1 and 2 and a dual bus gray the button even if utility mode is on, so they are
// tested before the on state. The page tally also reaches this function through the link set in
// the installer.
void devTly_Xpt_FlxPad_Me_Util_Mode(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  PadCtx c;
  if (!padTly_Ctx(node, nullptr, &c) || !c.conv) return;
  const int mode = padTly_KeyRowMode(c.ea);
  if (padTly_DualBus(c.block) || mode == kKeyRowAux || mode == kKeyRowFree) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, "UTIL");
  devTly_Xpt_FlxPad_Toggle(lcd, Pnlmain_GetUtilMode(c.ea) == 1, "UTIL");
}

void devTly_Xpt_FlxPad_Me_Setup_Copy(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  PadCtx c;
  if (!padTly_Ctx(node, nullptr, &c) || !c.conv || c.ea > 13) return;
  // Both the source and the target of a copy light up, so two pads can show the button lit at
  // once.
  const bool on = c.ea == Pnlmain_GetFlxPad_Me_Setup_CopyFrom() || c.ea == Pnlmain_GetFlxPad_Me_Setup_CopyTo();
  devTly_Xpt_FlxPad_Toggle(lcd, on, "XPTPAD|COPY");
}

// ---- macro buttons --------------------------------------------------------------------------------------
void devTly_Xpt_FlxPad_Me_Pre_Macro(InitStsXpt_t*, int, NODE_BODY*, LgDevLcdStatus_t* lcd) {
  pre_post(lcd, false, "PRE|MACRO");
}
void devTly_Xpt_FlxPad_Me_Post_Macro(InitStsXpt_t*, int, NODE_BODY*, LgDevLcdStatus_t* lcd) {
  pre_post(lcd, true, "POST|MACRO");
}

// The setup byte at 0x90AC, 0 by default, is passed on to GinitSts_Me_AttachEnableGet with the ME;
// only a result of 1 lights the button.
void devTly_Xpt_FlxPad_Me_Macro_Attach_Enable(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  PadCtx c;
  if (!padTly_Ctx(node, nullptr, &c) || !c.conv || c.me > 5) return;
  const auto override_ = static_cast<uint8_t>(tlyStup_Byte(0x90AC, 0));
  devTly_Xpt_FlxPad_Toggle(lcd, GinitSts_Me_AttachEnableGet(c.me, override_) == 1, "MACRO|ATTACH|ENABLE");
}

// The order of tests decides the face. Track status 2 grays TAKE even during a run; then run mode
// 1 shows the setup colours. With run mode 0 the current register must be at a pause, or the
// button is gray; at a pause, track 1 gives the setup colours and track 0 gives 1, 11. Any other
// track status at a pause leaves the record as it was.
void devTly_Xpt_FlxPad_MacroStsLcdTake(LgDevLcdStatus_t* lcd) {
  const int track = track_status();
  const int run = run_mode();
  const int take_a = setup_colour(Setup_GetColor_Vurozode_Take_Frgd, 2);
  const int take_b = setup_colour(Setup_GetColor_Vurozode_Take_Bkgd, 10);
  if (track == 2) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, "TAKE");
  if (run != 0) {
    // Other run modes are the macro engine's own: the button stays as it is.
    if (run == 1) padLcd_Draw(lcd, "TAKE", take_a, take_b);
    return;
  }
  // With the macro links absent, the register reads as -1 and the button ends up gray here.
  if (!pause_in(current_register())) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, "TAKE");
  if (track == 1) return padLcd_Draw(lcd, "TAKE", take_a, take_b);
  if (track == 0) padLcd_Draw(lcd, "TAKE", 1, 11);
}

void devTly_Xpt_FlxPad_MacroStsLcdNandM(LgDevLcdStatus_t* lcd) {
  int current = 0, count = 0;
  if (L().MacroGetEventCount) L().MacroGetEventCount(&current, &count);
  char text[16];
  // Padding on the outer sides keeps the slash in place for one and two digits: event 3 of 5 gives
  // " 3/5 ", 3 of 12 gives " 3/12". The mask limits each number to 255, so the text fits the
  // buffer.
  snprintf(text, sizeof text, "%2d/%-2d", current & 0xFF, count & 0xFF);
  LCD_DISP2(lcd, "EVENT", text, 2, 1, 0);
}

void devTly_Xpt_FlxPad_Me_Macro_Take(InitStsXpt_t*, int, NODE_BODY*, LgDevLcdStatus_t* lcd) {
  devTly_Xpt_FlxPad_MacroStsLcdTake(lcd);
}
void devTly_Xpt_FlxPad_Me_Macro_Status(InitStsXpt_t*, int, NODE_BODY*, LgDevLcdStatus_t* lcd) {
  devTly_Xpt_FlxPad_MacroStsLcdNandM(lcd);
}

// A nonzero attach mode selects the attach register and the "ATTCH:" heading; mode 0 selects the
// running register and "MACRO:".
void devTly_Xpt_FlxPad_Me_Macro_Reg_Status(InitStsXpt_t*, int, NODE_BODY*, LgDevLcdStatus_t* lcd) {
  const int mode = attach_set_mode();
  int reg = -1;
  if (mode != 0)
    reg = L().Macro_GetAttachRegister ? L().Macro_GetAttachRegister() : -1;
  else
    reg = L().Macro_Register_getRunRegister ? L().Macro_Register_getRunRegister() : -1;
  char text[80] = " ";
  // -1 means no register and leaves the label blank. A running register must exist to be named,
  // while an attach register is looked up even if it does not exist yet.
  if (reg != -1 && (register_exists(reg) || mode != 0)) {
    char name[9];
    register_label(reg, name);
    regNameChar8Str(name, text, sizeof text);
  }
  LCD_DISP2(lcd, mode != 0 ? "ATTCH:" : "MACRO:", text, 2, 1, 3);
}

// Shows the register's label when it has a known status and the setup allows labels, otherwise its
// number. Register 12 with status 2 and label "intro" is drawn from "INTRO" in colours 1, 6,
// blinking; with setup byte 0x902F not 1 it reads "12" in the same colours.
void devTly_Xpt_FlxPad_MacroRegister(LgDevLcdStatus_t* lcd, int reg) {
  if (reg < 1 || reg > kLastMacroRegister) return;
  const int status = register_status(reg);
  // The face for a status outside 1..4; its status of 0 survives the loop and suppresses the label
  // below.
  RegisterLamp lamp{0, 3, 1, PMP_LAMP_ON_HIGH};
  for (const RegisterLamp& l : kRegisterLamps)
    if (l.status == status) lamp = l;
  char text[80];
  char name[9] = "";
  if (lamp.status != 0 && tlyStup_Byte(0x902F, 0) == 1) register_label(reg, name);
  // An empty label falls through to the number, so the button is not left without text.
  if (name[0] != '\0') {
    regNameChar8Str(name, text, sizeof text);
    LCD_DISP(lcd, text, lamp.a, lamp.b, lamp.level, 3, 2);
    return;
  }
  snprintf(text, sizeof text, "%d", reg);
  LCD_DISP(lcd, text, lamp.a, lamp.b, lamp.level, 0, 2);
}

// Only reads the shared flag, so the answer holds just for the button being drawn at that moment.
bool Is_Lcd_Btn_Jump_Page() { return is_display_lcd_btn_jump_page; }

// ---- registration ---------------------------------------------------------------------------------------
void XptTly_MePageDisp_Install() {
  // Pairs ME function codes with tallies. Macro register codes 256..505 have no row here, since
  // the page tally draws them through the link set below.
  static const PadTallyRow kMe[] = {
      {0, padTly_Bound<devTly_Xpt_FlxPad_Me_Home>},
      {5, padTly_Bound<devTly_Xpt_FlxPad_Me_Pre_Macro>},
      {6, padTly_Bound<devTly_Xpt_FlxPad_Me_Post_Macro>},
      {7, padTly_Bound<devTly_Xpt_FlxPad_Me_Macro_Attach_Enable>},
      {8, padTly_Bound<devTly_Xpt_FlxPad_Me_Main>},
      {9, padTly_Bound<devTly_Xpt_FlxPad_Me_Sub>},
      {10, padTly_Bound<devTly_Xpt_FlxPad_Me_Display_Mode1>},
      {11, padTly_Bound<devTly_Xpt_FlxPad_Me_Display_Mode2>},
      {12, padTly_Bound<devTly_Xpt_FlxPad_Me_Display_Mode3>},
      {13, padTly_Bound<devTly_Xpt_FlxPad_Me_Display_Mode4>},
      {14, padTly_Bound<devTly_Xpt_FlxPad_Me_Display_Mode5>},
      {15, padTly_Bound<devTly_Xpt_FlxPad_Me_Display_Mode6>},
      {136, padTly_Bound<devTly_Xpt_FlxPad_Me_Macro_Take>},
      {137, padTly_Bound<devTly_Xpt_FlxPad_Me_Macro_Status>},
      {139, padTly_Bound<devTly_Xpt_FlxPad_Me_TopList>},
      {140, padTly_Bound<devTly_Xpt_FlxPad_Me_Disp_Status>},
      {141, padTly_Bound<devTly_Xpt_FlxPad_Me_Macro_Reg_Status>},
      {142, padTly_Bound<devTly_Xpt_FlxPad_Me_Me_Status>},
      {146, padTly_Bound<devTly_Xpt_FlxPad_Me_Shift_All>},
      {147, padTly_Bound<devTly_Xpt_FlxPad_Me_Util_Mode>},
      {148, padTly_Bound<devTly_Xpt_FlxPad_Me_Setup_Copy>},
      {149, padTly_Bound<devTly_Xpt_FlxPad_Me_NextPage>},
      {150, padTly_Bound<devTly_Xpt_FlxPad_Me_PrevPage>},
  };
  // The AUX table numbers its codes separately: code 5 is PRE MACRO in the ME table but display
  // mode 1 here, so a row cannot be moved across without changing its code.
  static const PadTallyRow kAux[] = {
      {0, padTly_Bound<devTly_Xpt_FlxPad_Me_Home>},
      {5, padTly_Bound<devTly_Xpt_FlxPad_Me_Display_Mode1>},
      {6, padTly_Bound<devTly_Xpt_FlxPad_Me_Display_Mode2>},
      {7, padTly_Bound<devTly_Xpt_FlxPad_Me_Display_Mode3>},
      {8, padTly_Bound<devTly_Xpt_FlxPad_Me_Display_Mode4>},
      {9, padTly_Bound<devTly_Xpt_FlxPad_Me_Display_Mode5>},
      {10, padTly_Bound<devTly_Xpt_FlxPad_Me_Display_Mode6>},
      {50, padTly_Bound<devTly_Xpt_FlxPad_Me_TopList>},
      {51, padTly_Bound<devTly_Xpt_FlxPad_Me_Disp_Status>},
      {52, padTly_Bound<devTly_Xpt_FlxPad_Me_Macro_Reg_Status>},
      {54, padTly_Bound<devTly_Xpt_FlxPad_Me_NextPage>},
      {55, padTly_Bound<devTly_Xpt_FlxPad_Me_PrevPage>},
  };
  for (const PadTallyRow& r : kMe) XptFlxPad_BindMe(r.code, nullptr, r.tally);
  for (const PadTallyRow& r : kAux) XptFlxPad_BindAux(r.code, r.tally);
  // The page tally draws macro register buttons and the utility-mode face through these.
  XptTly_Links().devTly_Xpt_FlxPad_MacroRegister = devTly_Xpt_FlxPad_MacroRegister;
  XptTly_Links().devTly_Xpt_FlxPad_Me_Util_Mode = devTly_Xpt_FlxPad_Me_Util_Mode;
}
