// Button table, function table and dispatch of the keyer modules, the
// pages of the eight assignable buttons and the keyer mode.
#include <cstring>

#include "slots/cmd_ctrl_slots.h"
#include "common/flog.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keyer.h"

using namespace keyer;

namespace {

constexpr uint64_t led(uint32_t n) { return (5ull << 16) | n; }
constexpr int kAssignRow = 24;  // rows 24..31: tags 0x50130..0x50137
constexpr int kPages = 3;
constexpr uint32_t kNone = 255, kPageKey = 230;

// The fixed rows of every module; the LED record of a row is its tag's
// place among the module's 40 LED buttons (0x50100.. first), the order
// the block connection gives the records.
constexpr KeyerButton kButtons[kKeyerButtons] = {
    {led(0x101), 1, 1},    {led(0x102), 2, 2},    {led(0x103), 3, 3},    {led(0x104), 4, 4},
    {led(0x105), 5, 5},    {led(0x100), 0, 0},    {led(0x106), 176, 6},  {led(0x107), 177, 7},
    {led(0x110), 16, 8},   {led(0x111), 17, 9},   {led(0x112), 18, 10},  {led(0x113), 19, 11},
    {led(0x114), 20, 12},  {led(0x115), 21, 13},  {led(0x116), 22, 14},  {led(0x117), 23, 15},
    {led(0x120), 208, 16}, {led(0x121), 209, 17}, {led(0x122), 210, 18}, {led(0x123), 211, 19},
    {led(0x124), 212, 20}, {led(0x125), 213, 21}, {led(0x126), 214, 22}, {led(0x127), 215, 23},
    {led(0x130), 32, 24},  {led(0x131), 33, 25},  {led(0x132), 34, 26},  {led(0x133), 36, 27},
    {led(0x134), 49, 28},  {led(0x135), 50, 29},  {led(0x136), 114, 30}, {led(0x137), 230, 31},
    {led(0x180), 224, 32}, {led(0x181), 225, 33}, {led(0x182), 226, 34}, {led(0x183), 227, 35},
    {led(0x184), 228, 36}, {led(0x185), 112, 37}, {led(0x186), 229, 38}, {led(0x187), 192, 39},
};

// Codes of the assignable buttons by page.
constexpr uint32_t kPageCodes[kPages][8] = {
    {32, 33, 34, 36, 49, 50, 114, 230},
    {48, 80, 81, 82, 115, 117, 118, 230},
    {65, 66, 68, 69, 255, 255, 255, 230},
};

uint32_t code_of(int module, int row) {
  return __atomic_load_n(&DevButton_PNU_X_Sel_Tbl[module][row].code, __ATOMIC_RELAXED);
}
void set_code(int module, int row, uint32_t code) {
  __atomic_store_n(&DevButton_PNU_X_Sel_Tbl[module][row].code, code, __ATOMIC_RELAXED);
}
bool is_assignable(uint64_t tag) { return tag >= led(0x130) && tag <= led(0x137); }
bool in_table(int module, int button) {
  return module >= 0 && module < kKeyerModules && button >= 0 && button < kKeyerButtons;
}

}  // namespace

KeyerButton DevButton_PNU_X_Sel_Tbl[kKeyerModules][kKeyerButtons];
KeyerFunc Keyer_PNU_X_Free_Assigne_Tbl[kKeyerCodes];
uint8_t KeyerModeFnc[kKeyerModules];

const KeyerFuncDef Keyer_PNU_X_Free_Assigne_Def_Tbl[60] = {
    {0, 255, devAct_PNU_X_keyer_deleg_set},     {1, 255, devAct_PNU_X_keyer_deleg_set},
    {2, 255, devAct_PNU_X_keyer_deleg_set},     {3, 255, devAct_PNU_X_keyer_deleg_set},
    {4, 255, devAct_PNU_X_keyer_deleg_set},     {5, 255, devAct_PNU_X_keyer_deleg_set},
    {176, 255, devAct_PNU_X_keyer_deleg_set},   {177, 255, devAct_PNU_X_keyer_deleg_set},
    {16, 255, devAct_PNU_X_keyer_deleg_set},    {17, 255, devAct_PNU_X_keyer_deleg_set},
    {18, 255, devAct_PNU_X_keyer_deleg_set},    {19, 255, devAct_PNU_X_keyer_deleg_set},
    {20, 255, devAct_PNU_X_keyer_deleg_set},    {21, 255, devAct_PNU_X_keyer_deleg_set},
    {22, 255, devAct_PNU_X_keyer_deleg_set},    {23, 255, devAct_PNU_X_keyer_deleg_set},
    {208, 255, devAct_PNU_X_keyer_dme},         {209, 255, devAct_PNU_X_keyer_dme},
    {210, 255, devAct_PNU_X_keyer_dme},         {211, 255, devAct_PNU_X_keyer_dme},
    {212, 255, devAct_PNU_X_keyer_dme},         {213, 255, devAct_PNU_X_keyer_dme},
    {214, 255, devAct_PNU_X_keyer_dme},         {215, 255, devAct_PNU_X_keyer_dme},
    {32, 1, devAct_PNU_X_keyer_type},           {33, 1, devAct_PNU_X_keyer_type},
    {34, 1, devAct_PNU_X_keyer_type},           {35, 1, devAct_PNU_X_keyer_type},
    {36, 1, devAct_PNU_X_keyer_type},           {37, 1, devAct_PNU_X_keyer_type},
    {49, 1, devAct_PNU_X_keyer_self},           {50, 1, devAct_PNU_X_keyer_self},
    {51, 1, devAct_PNU_X_keyer_self},           {48, 1, devAct_PNU_X_keyer_kind},
    {67, 1, devAct_PNU_X_keyer_kind},           {115, 1, devAct_PNU_X_keyer_kind},
    {96, 1, devAct_PNU_X_keyer_kind},           {97, 1, devAct_PNU_X_keyer_kind},
    {113, 1, devAct_PNU_X_keyer_kind},          {80, 1, devAct_PNU_X_keyer_edge},
    {81, 1, devAct_PNU_X_keyer_edge},           {82, 1, devAct_PNU_X_keyer_edge},
    {83, 1, devAct_PNU_X_keyer_edge},           {84, 1, devAct_PNU_X_keyer_edge},
    {114, 255, devAct_PNU_X_keyer_resizer},     {117, 255, devAct_PNU_X_keyer_resizerRot},
    {118, 255, devAct_PNU_X_keyer_resizerRot},  {65, 255, devAct_PNU_X_keyer_adjust},
    {66, 255, devAct_PNU_X_keyer_adjust},       {68, 255, devAct_PNU_X_keyer_adjust},
    {69, 255, devAct_PNU_X_keyer_adjust},       {230, 1, devAct_PNU_X_keyer_shift},
    {224, 1, devAct_PNU_X_keyer_etc},           {225, 1, devAct_PNU_X_keyer_etc},
    {226, 1, devAct_PNU_X_keyer_etc},           {227, 1, devAct_PNU_X_keyer_etc},
    {228, 1, devAct_PNU_X_keyer_etc},           {229, 1, devAct_PNU_X_keyer_etc},
    {112, 1, devAct_PNU_X_keyer_etc},           {192, 255, devAct_PNU_X_keyer_more},
};

void devAct_PNU_X_KEYER_DevButton_Tbl_Init() {
  // Every code 0..230 has a row, so that no default row lands outside.
  memset(Keyer_PNU_X_Free_Assigne_Tbl, 0, sizeof Keyer_PNU_X_Free_Assigne_Tbl);
  for (const KeyerFuncDef& d : Keyer_PNU_X_Free_Assigne_Def_Tbl)
    if (d.code < kKeyerCodes) Keyer_PNU_X_Free_Assigne_Tbl[d.code] = {d.mask, d.fn};
}

uint32_t devAct_PNU_X_KEYER_DevButton_Tbl_Func(int module, int button) {
  return in_table(module, button) ? code_of(module, button) : kNone;
}
int devAct_PNU_X_KEYER_DevButton_Tbl_LedMsg(int module, int button) {
  return in_table(module, button) ? DevButton_PNU_X_Sel_Tbl[module][button].led : -1;
}

bool devAct_PNU_X_KEYER_DevButton_Sel_Tbl_SetTbl(int module, int page, int button, int group, uint64_t value) {
  if (module < 0 || module > 3 || page < 0 || page > 3 || !in_table(module, button) || group < 0 || group > 255 ||
      value > 0xFFFFFFFFull) {
    flog_err("pnl", "%s : module=%d page=%d button=%d Over\n", "devAct_PNU_X_KEYER_DevButton_Sel_Tbl_SetTbl", module,
             page, button);
    return false;
  }
  return pnlStup_KeyerMdlAssign_SetTbl(module, page, button, group, static_cast<uint32_t>(value));
}

int devAct_PNU_X_KEYER_getWipeDME_Mode(int me, int half) {
  if (me < 0 || me > 5 || (half != 0 && half != 1)) return 0;
  if (ClipTransState(me, half) != 0) return 0;
  auto pgm = CmdCtrlSlots_Get().xptTally_getPgmOutMode;
  const int mode = pgm ? pgm(me) : 0;
  if ((mode == 1 || mode == 4) && !(NextTransByte(me, half) & 0x80)) return 0;
  switch (TransType(me, half)) {
    case 4: return 36;
    case 32: return 37;
    default: return 0;
  }
}

void devAct_PNU_X_keyer_shift_toggle(int module, int me, int key) {
  if (module < 0 || module >= kKeyerModules || me < 0 || me > 5 || key < 0 || key > 7) return;
  const int page = Pnlmain_Getkeyer_assign_shift(uint8_t(module), uint8_t(me), uint8_t(key));
  if (page < 0 || page >= kPages) return;
  for (int i = 0; i < 8; ++i) set_code(module, kAssignRow + i, kPageCodes[page][i]);
}

void devAct_PNU_X_keyer_shift(NODE_BODY* node, LG_EV_MESSAGE* event, int) {
  const int module = ModuleOf(node);
  if (module < 0) return;
  const int me = Pnlmain_GetKeyerControlMe(module);
  const int key = Keyer_DelegKey(module);
  if (me < 0 || key < 0 || PNU_X_P_dele_inhibit_ck(me) == 1 || Press(event) != kPush) return;
  pnu_x_devAct_MeXpt_SplitCheck(me, key, 1);
  Pnlmain_SetPNU_X_knob_dele(uint8_t(module), uint8_t(me), uint8_t(key), 23);
  const int page = Pnlmain_Getkeyer_assign_shift(uint8_t(module), uint8_t(me), uint8_t(key));
  Pnlmain_Setkeyer_assign_shift(uint8_t(module), uint8_t(me), uint8_t(key), uint8_t(page >= 0 && page < 2 ? page + 1 : 0));
  devAct_PNU_X_keyer_shift_toggle(module, me, key);
}

void devAct_PNU_X_keyer_select(NODE_BODY* node, LG_EV_MESSAGE* event) {
  const int module = UsableModule(node);
  if (module < 0) return;
  const uint64_t tag = Tag(event);
  const bool transition = TransitionMode(node);
  if (transition && (is_assignable(tag) || tag == led(0x187))) return;
  int row = 0;
  while (row < kKeyerButtons && DevButton_PNU_X_Sel_Tbl[module][row].tag != tag) ++row;
  if (row == kKeyerButtons) return;
  const uint32_t code = code_of(module, row);
  if (code == kPageKey) {
    devAct_PNU_X_keyer_shift(node, event, int(code));
    return;
  }
  if (code > 192) return;
  if (transition) {
    const int me = Pnlmain_GetKeyerControlMe(module);
    const int mode = devAct_PNU_X_KEYER_getWipeDME_Mode(me, SubTransitionActive(node) ? 1 : 0);
    if (mode == 36) KeyerModeFnc[module] = 2;
    if (mode == 37) KeyerModeFnc[module] = 4;
  } else {
    KeyerModeFnc[module] = 1;
  }
  const KeyerFunc f = Keyer_PNU_X_Free_Assigne_Tbl[code];
  if (!(f.mask & KeyerModeFnc[module]) || !f.fn) return;
  if (Press(event) != kPush && (code <= 5 || (code >= 16 && code <= 23)))
    devAct_PNU_X_keyer_shift_toggle(module, Pnlmain_GetKeyerControlMe(module), Keyer_DelegKey(module));
  f.fn(node, event, int(code));
}

namespace keyer {
void Keyer_DispatchReset() {
  for (auto& m : DevButton_PNU_X_Sel_Tbl) memcpy(m, kButtons, sizeof kButtons);
  memset(KeyerModeFnc, 1, sizeof KeyerModeFnc);
  devAct_PNU_X_KEYER_DevButton_Tbl_Init();
}
}  // namespace keyer

namespace {
const bool g_started = (keyer::Keyer_DispatchReset(), true);
}  // namespace
