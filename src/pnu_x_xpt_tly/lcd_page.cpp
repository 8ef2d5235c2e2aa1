#include "pnu_x_xpt_tly/lcd_page.h"

#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node_handlers.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_image.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "pnu_x_xpt_tly/tly_mepage.h"
#include "pnu_x_xpt_tly/tly_pad.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_paddisp.h"

const uint8_t FlxPad_Pos[kPadLcds] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1, 2};

namespace {

const XptTlyLinks& L() { return XptTly_Links(); }

constexpr int kAuxBlock0 = 142, kAuxBlock1 = 143;
constexpr int kLastPage = kPadPages - 1, kLastSetupRow = kPadSets - 1;
constexpr int kLabelChars = 12, kLabelStride = 13;
constexpr uint16_t kMacroFirst = 256, kMacroLast = 505, kFirstUnbound = 163;
// Pad record bytes.
enum : int { PAD_PAGE = 0, PAD_LIST = 1, PAD_AUX_ROW = 12 };
// LCD colour pairs.
struct Colours {
  int a, b;
};
constexpr Colours kLit{1, 6}, kUnlit{2, 9}, kDimmed{3, 1}, kPlain{2, 1}, kPageLabel{2, 5};

void lcd_text(LgDevLcdStatus_t* lcd, const char* text, Colours c) { padLcd_Draw(lcd, text, c.a, c.b); }

// The pad of a block: its record, its setup ME-row, the selected utility
// button, the index of its utility-mode flag and its function table.
struct PadOf {
  InitStsXpt_t* pad;
  int row;        // setup ME-row 0..13, 14 for an AUX pad without one
  int util_btn;
  int mode_index;
  bool aux;
};

bool pad_of(int block, PadOf* out) {
  if (block == kAuxBlock0 || block == kAuxBlock1) {
    const int set = 12 + block - kAuxBlock0;
    InitStsXpt_t* pad = InitStatus_GetXpt2(set, "devTly_pnu_x_me_xpt");
    if (!pad) return false;
    // The AUX pad's setup ME-row indexes 14-row tables: beyond 13 it has none.
    const int row = pad->b[PAD_AUX_ROW] <= kLastSetupRow ? pad->b[PAD_AUX_ROW] : kPadSets;
    *out = {pad, row, Pnlmain_GetUtilBtn(set), set, true};
    return true;
  }
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(block);
  if (!c || c->me == 255 || !pnu_x_xpt_MeEnabled(c->me)) return false;
  InitStsXpt_t* pad = getXptFlexPadData(c);
  const int setup_me = pnu_x_xpt_SetupMe(c);
  if (!pad || setup_me < 0 || setup_me > kLastSetupRow) return false;
  *out = {pad, setup_me, Pnlmain_GetUtilBtn(setup_me), setup_me, false};
  return true;
}

// ---- page-select face ----
void page_select_face(uint8_t* area, const PadOf& p) {
  lcd_text(devTly_Xpt_FlxPad_Lcd(area, 0), "EXIT", kPageLabel);
  for (int page = 0; page < kPadLcds - 1; ++page) {
    char label[kLabelStride] = " ";
    if (p.row <= kLastSetupRow) {
      char raw[kLabelStride] = {};
      for (int i = 0; i < kLabelChars; ++i)
        raw[i] = static_cast<char>(
            tlyStup_Byte(0x9091, static_cast<size_t>((p.row * kPadPages + page) * kLabelStride + i), 0));
      StrToUpper(raw, label, sizeof label);
      label[kLabelChars] = '\0';
    }
    const bool empty = getXpt_FlxPad_Me_PageEmpty(p.row, page);
    lcd_text(devTly_Xpt_FlxPad_Lcd(area, page + 1), label, empty ? kDimmed : kPageLabel);
  }
}

// ---- utility-mode face ----
constexpr int kUtilSlotLcd[4] = {0, 3, 9, 12};
constexpr int kUtilBlankLcd[3] = {6, 7, 8};
constexpr int kDmeUtilMode = 11, kLastUtilMode = 13;
constexpr const char* kUtilModeText[kLastUtilMode + 1] = {
    "KEY1", "KEY2", "KEY3", "KEY4", "KEY5", "KEY6", "KEY7", "KEY8", "A", "B", "DME|EXT", nullptr, "UTL1", "UTL2"};

void util_face(NODE_BODY* node, uint8_t* area, const PadOf& p) {
  LgDevLcdStatus_t* first = devTly_Xpt_FlxPad_Lcd(area, 0);
  const int b = p.util_btn;
  auto draw = [&](int lcd, const char* text, Colours c) {
    if (lcd != b) lcd_text(devTly_Xpt_FlxPad_Lcd(area, lcd), text, c);
  };
  for (int lcd : kUtilBlankLcd) draw(lcd, " ", kPlain);
  for (int slot = 0; slot < 4; ++slot) {
    const int pos = kUtilSlotLcd[slot];
    const int mode = tlyStup_Word(0x90A5, static_cast<size_t>(p.row) * 4 + static_cast<size_t>(slot), 0xFFFF);
    if (mode == kDmeUtilMode) {
      const bool second = Pnlmain_GetDMEUtilMode(p.mode_index) == 1;
      draw(pos, second ? "DME|UTL2" : "DME|UTL1", kPlain);
      draw(pos + 1, "DME|UTL1", second ? kUnlit : kLit);
      draw(pos + 2, "DME|UTL2", second ? kLit : kUnlit);
      continue;
    }
    const char* text = mode >= 0 && mode <= kLastUtilMode ? kUtilModeText[mode] : " ";
    if (pos != b) devTly_Xpt_FlxPad_StatusUtilMode(first, pos, text);
    draw(pos + 1, " ", kPlain);
    draw(pos + 2, " ", kPlain);
  }
  if (b >= 0 && b < kPadLcds && L().devTly_Xpt_FlxPad_Me_Util_Mode)
    L().devTly_Xpt_FlxPad_Me_Util_Mode(p.pad, 0, node, devTly_Xpt_FlxPad_Lcd(area, b));
}

// ---- normal face ----
// The current page; a stored page beyond the 15 reads as the home page.
int current_page(const PadOf& p) {
  const int page = p.pad->b[PAD_PAGE];
  if (page <= kLastPage) return page;
  const int home = tlyStup_Byte(0x908D, static_cast<size_t>(p.row), 0);
  return home <= kLastPage ? home : 0;
}

void normal_face(NODE_BODY* node, uint8_t* area, const PadOf& p) {
  if (p.row > kLastSetupRow) return;  // an AUX pad without a setup row has only empty pages
  const int page = current_page(p);
  for (int i = 0; i < kPadButtons; ++i) {
    const int lcd = FlxPad_Pos[i];
    const uint16_t code = pnlStup_GetXptFlexBtnAsn(p.row, page, i);
    const int jump = tlyStup_Byte(0x90A2, static_cast<size_t>((p.row * kPadPages + page) * kPadButtons + i), 255);
    is_display_lcd_btn_jump_page = jump < kPadPages;
    if (code >= kMacroFirst && code <= kMacroLast) {
      if (L().devTly_Xpt_FlxPad_MacroRegister)
        L().devTly_Xpt_FlxPad_MacroRegister(devTly_Xpt_FlxPad_Lcd(area, lcd), code - 255);
      continue;
    }
    // The free-assign functions come first on an ME row in every key-row
    // mode: their tallies read the mode themselves (greyed or declined to
    // the ME table's tally outside free mode) and take the setup row.
    if (!p.aux) {
      if (const XptFlxPadFreeFunc_t* f = padTly_FreeRow(code); f && f->tally) {
        f->tally(node, area, p.pad, lcd, code, p.row);
        continue;
      }
    }
    if (code >= kFirstUnbound && code != kPadEmpty) continue;
    if (XptFlxPadTly_t t = padTly_TableTally(p.aux, code)) t(node, area, p.pad, lcd, code, p.row);
  }
  // The page-jump bytes belong to the buttons above only: any LCD drawn
  // after this pass must not carry them.
  is_display_lcd_btn_jump_page = false;
}

}  // namespace

LgDevLcdStatus_t* devTly_Xpt_FlxPad_Lcd(uint8_t* area, int lcd) {
  if (!area || lcd < 0 || lcd >= lgarea::XPT_LCD_N) return nullptr;
  return reinterpret_cast<LgDevLcdStatus_t*>(area + lgarea::XPT_LCD + static_cast<size_t>(lcd) * LG_REC_LCD);
}

void devTly_pnu_x_me_xpt(NODE_BODY* node, uint8_t* area, int) {
  const int block = node_getLgBlockNum(node);
  if (block > 172 || !area) return;
  is_display_lcd_btn_jump_page = false;
  PadOf p{};
  if (!pad_of(block, &p)) return;
  const int list = p.pad->b[PAD_LIST];
  if (list == 1 || list == 3) return page_select_face(area, p);
  if (Pnlmain_GetUtilMode(p.mode_index) == 1) return util_face(node, area, p);
  normal_face(node, area, p);
}

void devTly_Xpt_FlxPad_StatusUtilMode(LgDevLcdStatus_t* first, int index, const char* text) {
  if (!first || index < 0 || index >= kPadLcds) return;
  devTly_Xpt_FlxPad_Status(first + index, text);
}

int devTly_Xpt_FlxPad_Toggle2(LgDevLcdStatus_t* lcd, int on, const char* text) {
  const Colours c = on ? kLit : kUnlit;
  LCD_DISP2(lcd, "XPTHLD", text, c.a, c.b, 0);
  return 1;
}

int devTly_Xpt_FlxPad_Me_XptHoldBus2(int me, int bus, LgDevLcdStatus_t* lcd, const char* text, int inhibited) {
  // Entry ME x 48 + bus of the 7,872-entry hold table: a bus beyond 47
  // would read another ME's entry.
  if (me < 0 || me > 5 || bus < 0 || bus > 47) return 0;
  if (inhibited == 1) {
    LCD_DISP2(lcd, "XPTHLD", text, kDimmed.a, kDimmed.b, 0);
    return 1;
  }
  return devTly_Xpt_FlxPad_Toggle2(lcd, Xpt_HoldValue(me, bus) == 1, text);
}

void devTly_LcdPage_Install() { node_bindTally(NH_devTly_pnu_x_me_xpt, devTly_pnu_x_me_xpt); }
