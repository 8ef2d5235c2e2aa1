#include "pnu_x_xpt_tly/tly_auxpage.h"

#include <cstring>
#include <iterator>

#include "common/utl.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_rtrkey.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/aux_names.h"
#include "pnu_x_xpt_tly/aux_row.h"
#include "pnu_x_xpt_tly/aux_tly.h"
#include "pnu_x_xpt_tly/rtr_tly.h"
#include "pnu_x_xpt_tly/tly_mepage_disp.h"
#include "pnu_x_xpt_tly/tly_mepage.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "setup/setup_initsts.h"
#include "setup/setup_xptasgn.h"

namespace {

constexpr int kNone = 255;
constexpr int kDelegButtons = 128;
constexpr const char* kHold = "XPT|HOLD";

// The AUX row of a node (0, 1), -1 for another block.
int row_of(const NODE_BODY* node) { return node ? auxRow_OfBlock(node->block) : -1; }

// The row's pad flags and its AUX-mode delegation buttons.
struct AuxPage {
  int row;
  AuxRowPad pad;
  AuxRowSel sel;
};
bool page_of(const NODE_BODY* node, AuxPage* p) {
  p->row = row_of(node);
  if (p->row < 0) return false;
  p->pad = auxRow_Pad(p->row);
  p->sel = auxRow_Sel(p->row, false);
  return true;
}

// The delegation button of `which`: the B button only while the second
// delegation is on.
int which_button(const AuxPage& p, int which) { return which == 1 && p.pad.second_deleg ? p.sel.b : p.sel.a; }

// Bus id of a delegation button, -1 for none.
int button_bus(int row, int button) {
  if (button < 0 || button >= kDelegButtons) return -1;
  const int entry = auxRow_DelegEntry(row, button);
  return entry < 0 ? -1 : entry & 0x7FFF;
}

// DME hold channel of the DME bus pairs 75/76 .. 89/90.
constexpr int kDmeHoldChannel[8] = {0, 1, 2, 3, 8, 9, 10, 11};

// Crosspoint index of program output 1/2 of P/P and ME1..5.
constexpr int kPgmIndex[2][6] = {{283, 280, 281, 282, 284, 285}, {293, 290, 291, 292, 294, 295}};

template <int Row>
void assign_status(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  const AuxRowPad p = auxRow_Pad(row_of(node));
  devTly_Xpt_FlxPad_Aux_RowN_AssignStatus(p.second_deleg, p.router, node, lcd, Row);
}
template <int Which>
void aux_mix(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  if (row_of(node) < 0) return;
  const AuxRowPad p = auxRow_Pad(row_of(node));
  if (p.router) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, "AUX|MIX");
  devTly_Xpt_FlxPad_Aux_AuxMix_Common(p.second_deleg, node, lcd, Which);
}
template <int Which>
void xpt_hold(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  if (row_of(node) < 0) return;
  const AuxRowPad p = auxRow_Pad(row_of(node));
  if (p.router) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, kHold);
  devTly_AuxXpt_xpt_hold2(p.second_deleg, node, lcd, Which);
}
template <int Which>
void key(InitStsXpt_t* pad, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  devTly_Xpt_FlxPad_Aux_Key_Common(pad, node, lcd, Which);
}
template <int Level>
void router_level(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  devTly_Xpt_FlxPad_Aux_RouterLevelN(auxRow_Pad(row_of(node)).router, node, lcd, Level);
}
// Codes 24..47: row 3 / 4, program output 1 / 2, P/P and ME1..5.
void program_output(InitStsXpt_t*, int code, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  const int n = code - 24;
  if (n >= 0 && n < 24) devTly_Xpt_FlxPad_Aux_RowN_Xpt_XX_PGMN(node, lcd, 3 + n / 12, n % 6 == 0, n % 6, 1 + (n / 6) % 2);
}

}  // namespace

void Pnlstatus_GetKeyDelegAuxBus_SspBankBus(int bus_id, int* bank, int* bus) {
  int b = 0, u = 0;
  const bool known = Utility_GetBankBusRov3_MeXpt(bus_id, &b, &u) || Utility_GetBankBusRov3_Monitor(bus_id, &b, &u) ||
                     Utility_GetBankBusRov3_Fm(bus_id, &b, &u) || Utility_GetBankBusRov3_DmeUtil(bus_id, &b, &u) ||
                     Utility_GetBankBusRov3_Ccr(bus_id, false, &b, &u) || Utility_GetBankBusRov3_Aux(bus_id, &b, &u);
  if (known) {
    *bank = b;
    *bus = u;
  } else if (bus_id == 0) {
    *bank = 129;
    *bus = 0;
  }
}

// ---- rows and modes -----------------------------------------------------------------------------------
void devTly_Xpt_FlxPad_Aux_RowN_AssignStatus(int second_deleg, int router, NODE_BODY* node, LgDevLcdStatus_t* lcd,
                                             int row) {
  const int r = row_of(node);
  if (r < 0 || row < 1 || row > 4) return;
  if (row <= 2) return (void)devTly_Xpt_FlxPad_Status(lcd, row == 2 && second_deleg ? "2ND|DELG" : "DELG");
  const AuxRowSel sel = auxRow_Sel(r, router != 0);
  const int button = row == 4 && second_deleg ? sel.b : sel.a;
  char text[kAuxNameOutSize] = "";
  if (router) {
    const int dest = button < kDelegButtons ? RouterGetSetupDelegToDest(r, button) : -1;
    int protect = 0;
    if (dest >= 0 && RouterGetRtXptInfo2Protect(pnu_x_RouterRefLevel(node->block), dest, &protect) == 0 && protect)
      strcpy(text, "PROT");
    else if (dest >= 0)
      pnu_x_RouterDestNameDspForm(r, kAttrPlain, button, text);
  } else if (const int bus = button_bus(r, button); bus >= 0) {
    pnu_x_AuxDestNameDspForm(bus, kAttrPlain, text);
  }
  devTly_Xpt_FlxPad_Status(lcd, text);
}

void devTly_Xpt_FlxPad_Aux_RouterMode(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  if (row_of(node) >= 0) devTly_Xpt_FlxPad_Toggle(lcd, auxRow_Pad(row_of(node)).router, "RTR|MODE");
}
void devTly_Xpt_FlxPad_Aux_2ndDelegation(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  if (row_of(node) >= 0) devTly_Xpt_FlxPad_Toggle(lcd, auxRow_Pad(row_of(node)).second_deleg, "2ND|DELG");
}
void devTly_Xpt_FlxPad_Aux_Destination(InitStsXpt_t* pad, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  if (pad && row_of(node) >= 0) devTly_Xpt_FlxPad_Toggle(lcd, pad->b[AUXPAD_DEST_DISPLAY] == 1, "DEST|DISP|MODE");
}

// ---- AUX mix, hold, key ---------------------------------------------------------------------------------
void devTly_Xpt_FlxPad_Aux_AuxMix_Common(int second_deleg, NODE_BODY* node, LgDevLcdStatus_t* lcd, int which) {
  AuxPage p;
  if (!page_of(node, &p)) return;
  const int bus = button_bus(p.row, which_button(p, which));
  if ((which == 1 && !second_deleg) || bus < 0 || !AuxMixBusCheck(bus)) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, "AUX|MIX");
  devTly_Xpt_FlxPad_Toggle(lcd, AuxCutMixModeSelect(AuxMixGetPairAuxBus(bus)) == 1, "AUX|MIX");
}

void devTly_AuxXpt_xpt_hold2(int second_deleg, NODE_BODY* node, LgDevLcdStatus_t* lcd, int which) {
  AuxPage p;
  if (!page_of(node, &p)) return;
  if (which == 1 && !second_deleg) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, kHold);
  const int bus = button_bus(p.row, which_button(p, which));
  if (bus < 0) return (void)devTly_Xpt_FlxPad_Off(lcd);
  bool on = false;
  if (!AuxXptEnableCheck(bus)) {
    // A DME utility bus that may not be taken keeps its last image.
    if (bus == 119 || bus == 120) return;
  } else if (bus >= 75 && bus <= 90) {
    on = padTly_DmeHoldOn(kDmeHoldChannel[(bus - 75) / 2]);
  } else {
    int bank = kNone, bus_no = kNone;
    Pnlstatus_GetKeyDelegAuxBus_SspBankBus(bus, &bank, &bus_no);
    // Only banks 0..163 have hold entries: a monitor bus shows off.
    on = bank != kNone && bus_no >= 0 && bus_no < 48 && padTly_HoldOn(bank * 48 + bus_no);
  }
  devTly_Xpt_FlxPad_Toggle(lcd, on, kHold);
}

int devTly_Xpt_FlxPad_Aux_Key_Common(InitStsXpt_t*, NODE_BODY* node, LgDevLcdStatus_t* lcd, int which) {
  AuxPage p;
  if (!page_of(node, &p)) return 0;
  if (which == 1 && !p.pad.second_deleg) {
    devTly_Xpt_FlxPad_Status_Gray(lcd, "KEY");
    return 0;
  }
  if (p.pad.router) {
    devTly_Xpt_FlxPad_Status_Gray(lcd, "KEY");
    return 1;
  }
  const int bus = button_bus(p.row, which == 1 ? p.sel.b : p.sel.a);
  if (bus < 0) return 0;
  const bool key_mode = (which == 1 ? p.pad.key_mode_b : p.pad.key_mode_a) == 1;
  const int kind = pnu_x_checkBusIsKey(bus);
  int flag = 0;
  const bool known = getUseKsrc(bus, &flag) != 0;
  if (kind == 2 && bus >= 75 && bus <= 212) {
    devTly_Xpt_FlxPad_Toggle(lcd, false, "KEY");
  } else if (kind == 1) {
    const bool linked_dme_key = bus >= 76 && bus <= 90 && bus % 2 == 0 && dme_group_linked(bus);
    devTly_Xpt_FlxPad_Toggle(lcd, linked_dme_key || (known && flag) || key_mode, "KEY");
  } else {
    if (!known) return 0;
    devTly_Xpt_FlxPad_Toggle(lcd, flag || key_mode, "KEY");
  }
  return 1;
}

// ---- router levels, program outputs ---------------------------------------------------------------------
void devTly_Xpt_FlxPad_Aux_RouterLevelN(int router, NODE_BODY* node, LgDevLcdStatus_t* lcd, int level) {
  const int r = row_of(node);
  if (r < 0 || level < 1 || level > 4) return;
  char text[] = "LEVEL|BTN0";
  text[sizeof text - 2] = static_cast<char>('0' + level);
  if (!router) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, text);
  devTly_Xpt_FlxPad_Toggle(lcd, (auxRow_Sel(r, true).level_bitmap >> (level - 1)) & 1, text);
}

void devTly_Xpt_FlxPad_Aux_RowN_Xpt_XX_PGMN(NODE_BODY* node, LgDevLcdStatus_t* lcd, int row, int pp, int me,
                                            int output) {
  AuxPage p;
  if (!page_of(node, &p) || (row != 3 && row != 4) || me < 0 || me > 5 || (output != 1 && output != 2)) return;
  const bool b_row = row == 4 && p.pad.second_deleg;
  const int bus = button_bus(p.row, b_row ? p.sel.b : p.sel.a);
  // No delegated bus (button 255): no table to take the source from.
  const int block = bus < 0 ? -1 : pnu_x_xpt_BusId_to_BlockId(bus);
  const int table = block < 0 ? -1 : pnlStup_GetXptTableAssign(block);
  if (table < 0 || table >= kXptTables) return (void)devTly_Xpt_FlxPad_Status_Gray(lcd, "");
  const int key_mode = b_row ? p.pad.key_mode_b : p.pad.key_mode_a;
  const int near_far = pnu_x_get_dmexpt_near_far(bus);
  const AuxXptInfo info = aux_xpt_info_get(bus, key_mode == 1 ? 1 : 0, near_far);
  const uint16_t pair = pnlStup_GetXptAssign(table, kPgmIndex[output - 1][pp ? 0 : me] + 1) & 0x3FFF;
  char text[kNameOutSize] = "";
  pnu_x_PairNoToLcdNameDspForm(0, kAttrPlain, 0, pair, info.key_flag, text);
  devTly_Xpt_FlxPad_Select_HighTally(lcd, p.pad.router, info.pair != 0xFFFF && pair == info.pair, info.tally != 0, text);
}

// ---- macro, setup copy, blank ------------------------------------------------------------------------------
void devTly_Xpt_FlxPad_Aux_MacroTake(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  if (row_of(node) >= 0) devTly_Xpt_FlxPad_MacroStsLcdTake(lcd);
}
void devTly_Xpt_FlxPad_Aux_MacroStatus(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  if (row_of(node) >= 0) devTly_Xpt_FlxPad_MacroStsLcdNandM(lcd);
}

void devTly_Xpt_FlxPad_Aux_Setup_Copy(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  const int r = row_of(node);
  if (r < 0) return;
  const int set = kAuxSet0 + r;
  devTly_Xpt_FlxPad_Toggle(lcd, set == Pnlmain_GetFlxPad_Aux_Setup_CopyFrom() || set == Pnlmain_GetFlxPad_Aux_Setup_CopyTo(),
                "XPTPAD|COPY");
}

void devTly_Xpt_FlxPad_Aux_Clear(InitStsXpt_t*, int, NODE_BODY* node, LgDevLcdStatus_t* lcd) {
  if (row_of(node) >= 0) LCD_DISP(lcd, "", 2, 1, Is_Lcd_Btn_Jump_Page() ? PMP_LAMP_ON_HIGH : 0, 0, 2);
}

// ---- registration ---------------------------------------------------------------------------------------------
void XptTly_AuxPage_Install() {
  static const PadTallyRow kAux[] = {
      {1, padTly_Bound<assign_status<1>>},
      {2, padTly_Bound<assign_status<2>>},
      {3, padTly_Bound<assign_status<3>>},
      {4, padTly_Bound<assign_status<4>>},
      {11, padTly_Bound<devTly_Xpt_FlxPad_Aux_RouterMode>},
      {12, padTly_Bound<devTly_Xpt_FlxPad_Aux_2ndDelegation>},
      {13, padTly_Bound<devTly_Xpt_FlxPad_Aux_Destination>},
      {14, padTly_Bound<aux_mix<0>>},
      {15, padTly_Bound<aux_mix<1>>},
      {16, padTly_Bound<xpt_hold<0>>},
      {17, padTly_Bound<xpt_hold<1>>},
      {18, padTly_Bound<key<0>>},
      {19, padTly_Bound<key<1>>},
      {20, padTly_Bound<router_level<1>>},
      {21, padTly_Bound<router_level<2>>},
      {22, padTly_Bound<router_level<3>>},
      {23, padTly_Bound<router_level<4>>},
      {48, padTly_Bound<devTly_Xpt_FlxPad_Aux_MacroTake>},
      {49, padTly_Bound<devTly_Xpt_FlxPad_Aux_MacroStatus>},
      {53, padTly_Bound<devTly_Xpt_FlxPad_Aux_Setup_Copy>},
      {0xFFFF, padTly_Bound<devTly_Xpt_FlxPad_Aux_Clear>},
  };
  for (const PadTallyRow& r : kAux) XptFlxPad_BindAux(r.code, r.tally);
  for (uint16_t code = 24; code <= 47; ++code) XptFlxPad_BindAux(code, padTly_Bound<program_output>);
}
