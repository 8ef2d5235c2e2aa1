#include "pnu_x_xpt_tly/rtr_tly.h"

#include "pnu_x_xpt_tly/aux_row.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "pnu_x_xpt_tly/xpt_model.h"

namespace {

const XptTlyLinks& L() { return XptTly_Links(); }

constexpr int kButtons = 128;       // delegation and source buttons per row / table
constexpr int kSourceTables = 5;    // router source tables 0..4
constexpr int kNoButton = 255;

bool valid_row(int row) { return row == 0 || row == 1; }

// Source table 0..4 of a delegation button, -1 outside.
int source_table(int row, int button) {
  if (!valid_row(row) || button < 0 || button >= kButtons) return -1;
  const int t = tlyStup_Byte(0x903C, static_cast<size_t>(row * kButtons + button), -1);
  // The table byte picks one of five tables: anything else names none.
  return t >= 0 && t < kSourceTables ? t : -1;
}

int source_limit() { return L().SysConfQWNet_isEnable && L().SysConfQWNet_isEnable() ? 9999 : 1024; }

// Source button of the destination behind delegation button `button`, 255 none.
int source_button(int row, int button, int level) {
  const int dest = RouterGetSetupDelegToDest(row, button);
  int source = 0, on_air = 0;
  if (dest < 0 || RouterGetRtXptInfo(level, dest, &source, &on_air) != 0 || source == 0) return kNoButton;
  const int x = RouterGetSetupSrcToXpt(row, button, source);
  return x < 0 ? kNoButton : x;
}

int row_count(int row) {
  int count = 0xFF, deleg = 0;
  auxRow_Counts(row, true, &count, &deleg);
  return count;
}

void draw(uint8_t* status, int which, int i, bool lit, int colour) {
  LgDevLedStatus_t* led = auxRow_Button(status, which, i);
  lit ? auxRow_Lamp(led, PMP_LAMP_ON_HIGH, colour) : auxRow_Unlit(led);
}

void draw_shift(uint8_t* status, int which, bool lit, int colour) {
  LgDevLedStatus_t* led = auxRow_Led(status, which);
  lit ? auxRow_Lamp(led, PMP_LAMP_ON_HIGH, colour) : auxRow_Unlit(led);
}

// Buttons 0..n-1 of a row with button `lit` lit (any other value: none).
void draw_row(uint8_t* status, int which, int n, int lit, int colour) {
  for (int i = 0; i < n; ++i) draw(status, which, i, i == lit, colour);
}

}  // namespace

// ---- router setup lookups ----------------------------------------------------------------
int pnu_x_RouterGetLevelRefBtnNo(int block) {
  const int entry = pnu_x_RouterGetLevelRefBtnNo_toSetup(block);
  if (entry < 0 || entry == 0xFFFF) return entry;
  for (int k = 0; k < 8; ++k)
    if (entry & (1 << k)) return k + 1;
  return -1;
}

int pnu_x_RouterRefLevel(int block) {
  // "No level" stays explicit rather than passing on as level 255.
  const int level = pnu_x_RouterGetLevelRefBtnNo(block);
  return level >= 1 && level <= 8 ? level : 0;
}

int RouterGetRtXptInfo(int level, int destination, int* source, int* on_air) {
  *source = 0;
  *on_air = 0;
  if (level < 1 || level > 8 || destination < 0) return -1;
  const int word = L().rtrCtrlGetXptInfo ? L().rtrCtrlGetXptInfo(destination, level) : 0;
  *source = word & 0x3FFF;
  *on_air = (word >> 15) & 1;
  return 0;
}

int RouterGetRtXptInfo2Protect(int level, int destination, int* protect) {
  *protect = 0;
  if (level < 1 || level > 8 || destination < 0) return -1;
  const int word = L().rtrCtrlGetXptInfo ? L().rtrCtrlGetXptInfo(destination, level) : 0;
  *protect = (word >> 14) & 1;
  return 0;
}

int RouterGetSetupSrcToXpt(int row, int button, int source) {
  const int table = button < 64 ? source_table(row, button) : -1;
  // Router sources count from 1: an entry of 0 is an unassigned button.
  if (table < 0 || source < 1 || source > source_limit()) return -1;
  for (int i = 0; i < kButtons; ++i)
    if ((tlyStup_Word(0x903D, static_cast<size_t>(table * kButtons + i), 0) & 0x7FFF) == source) return i;
  return -1;
}

int RouterGetSetupSrcToXpt_Inhibit(int row, int button, int source) {
  const int table = button < 64 ? source_table(row, button) : -1;
  if (table < 0 || source < 1 || source > source_limit()) return 2;
  int found = 2;
  for (int i = 0; i < kButtons; ++i) {
    const int w = tlyStup_Word(0x903D, static_cast<size_t>(table * kButtons + i), 0);
    if ((w & 0x7FFF) != source) continue;
    if (!(w & 0x8000)) return 0;
    found = 1;
  }
  return found;
}

// ---- router-mode bus rows ------------------------------------------------------------------
void rtr_bus_xpt_inhibit(int which, int row, uint8_t* status) {
  const int n = row_count(row);
  if (n == 0xFF) return;
  draw_row(status, which, n, -1, 0);
  draw_shift(status, which, false, 0);
}

void pnu_x_router_xptTallyBus(int row, int which, int button, uint8_t* status, int colour, bool shift_on) {
  const int n = row_count(row);
  if (n == 0xFF) return;
  const int mode = RouterXptShiftMode(row, button);
  const int x = source_button(row, button, pnu_x_RouterRefLevel(kAuxRowBlock0 + row));
  switch (mode) {
    case 0:  // N + 1 positions; position N is the SHIFT button
      draw_row(status, which, n, x, colour);
      draw_shift(status, which, x == n, colour);
      return;
    case 1: {  // manual page
      const int page = shift_on ? n : 0;
      draw_row(status, which, n, x != kNoButton && x >= page ? x - page : -1, colour);
      draw_shift(status, which, shift_on, colour);
      return;
    }
    case 2: {  // automatic page
      int lit = -1;
      bool shift = false;
      if (x == kNoButton) {
      } else if (x < n || (x >= 2 * n && x < 3 * n)) {
        lit = x < n && !shift_on ? x : -1;
        shift = shift_on;
      } else if (x < 2 * n) {
        lit = x - n;
        shift = true;
      } else {
        shift = true;
      }
      draw_row(status, which, n, lit, colour);
      draw_shift(status, which, shift, colour);
      return;
    }
    default: return;
  }
}

void devTly_pnu_x_me_xpt_rtr_bus_xpt(NODE_BODY* node, uint8_t* status) {
  const int row = auxRow_OfBlock(node_getLgBlockNum(node));
  if (row < 0 || !status) return;
  const AuxRowSel sel = auxRow_Sel(row, true);
  const int n = row_count(row);
  if (n == 0xFF) return;
  if (auxRow_Pad(row).second_deleg) {
    if (RouterGetSetupDelegToDest_Inhibit(row, sel.a))
      rtr_bus_xpt_inhibit(0, row, status);
    else
      pnu_x_router_xptTallyBus(row, 0, sel.a, status, PMP_COL_AMBER, pnu_x_me_xpt_PushShiftCheck(node, 2));
    // No B destination: the B row is blanked as in AUX mode rather than
    // keeping the lamps of the last destination.
    if (sel.b == kNoButton || RouterGetSetupDelegToDest_Inhibit(row, sel.b))
      rtr_bus_xpt_inhibit(1, row, status);
    else
      pnu_x_router_xptTallyBus(row, 1, sel.b, status, PMP_COL_GREEN, pnu_x_me_xpt_PushShiftCheck(node, 3));
    return;
  }
  // One destination over both rows: x -> (row, button), button -1 the A SHIFT lamp.
  draw_shift(status, 1, true, PMP_COL_AMBER);
  const int mode = RouterXptShiftMode(row, sel.a);
  const int x = source_button(row, sel.a, pnu_x_RouterRefLevel(kAuxRowBlock0 + row));
  int on_row = -1, at = -2;  // none
  if (x != kNoButton && mode == 0) {
    if (x < n) on_row = 0, at = x;
    else if (x == n || x == 3 * n + 1) on_row = 0, at = -1;
    else if (x <= 2 * n) on_row = 1, at = x - n - 1;
    else if (x > 3 * n + 1) on_row = 1, at = x - 3 * n - 2;
  } else if (x != kNoButton && (mode == 1 || mode == 2)) {
    if (x < n) on_row = 0, at = x;
    else if (x < 2 * n) on_row = 1, at = x - n;
    else if (x >= 3 * n) on_row = 1, at = x - 3 * n;
  }
  draw_row(status, 0, n, on_row == 0 ? at : -1, PMP_COL_AMBER);
  draw_row(status, 1, n, on_row == 1 ? at : -1, PMP_COL_AMBER);
  draw_shift(status, 0, on_row == 0 && at == -1, PMP_COL_AMBER);
  if (RouterGetSetupDelegToDest_Inhibit(row, sel.a) && at >= 0 && at < n) {
    // An inhibited destination blanks the row its source falls on; a lit
    // A SHIFT lamp stays as it is.
    rtr_bus_xpt_inhibit(on_row, row, status);
  }
}
