// The edit keys of the utility module's macro (20) and keyframe (21)
// banks: each runs its editor's operation and acknowledges the press by
// flashing its own legend once.
#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/utl_module.h"
#include "pnu_x_xpt/xpt_links.h"

namespace {
const EffLinks& L() { return Eff_Links(); }

// The operation of a member: the macro editor's (returning a result or
// not) or the keyframe editor's with its argument.  An empty slot does
// nothing and, for a member that stops on false, stops it.
enum class Op : uint8_t {
  // Each value has its own case in operate; one added without a case there would end in the final
  // false.
  kMacroCopy, kMacroPaste, kMacroShiftPaste, kMacroDel, kMacroMod, kMacroShiftMod, kMacroUndo, kMacroAppend,
  kMacroInsert, kMacroPrev, kMacroNext,
  kKfCopy, kKfPaste, kKfDel, kKfModify, kKfUndo, kKfInsert, kKfTrim,
};
// Bank, key and shifted together identify a row, and each combination occurs once in the table.
struct Member {
  const char* name;
  uint8_t bank, key;
  bool shifted;
  bool macro_inhibit;  // nothing while the macro range is ALL or auto insert is on
  Op op;
  // Passed on by the keyframe operations that take an argument: paste is called with 1 and shifted
  // paste with 0.
  int arg;
  // When set, a false result ends the key's handling before the legend flash and the ten-key link
  // off.
  bool stops_on_false;
};
// clang-format off
constexpr Member kMembers[] = {
    {"devAct_pnu_x_MacroCopy",        20, 8,  false, false, Op::kMacroCopy,       0, true},
    {"devAct_pnu_x_MacroPaste",       20, 9,  false, false, Op::kMacroPaste,      0, false},
    {"devAct_pnu_x_MacroShiftPaste",  20, 9,  true,  false, Op::kMacroShiftPaste, 0, false},
    {"devAct_pnu_x_MacroDel",         20, 12, false, false, Op::kMacroDel,        0, true},
    {"devAct_pnu_x_MacroModify",      20, 13, false, true,  Op::kMacroMod,        0, true},
    {"devAct_pnu_x_MacroShiftModify", 20, 13, true,  false, Op::kMacroShiftMod,   0, true},
    {"devAct_pnu_x_MacroUndo",        20, 14, false, false, Op::kMacroUndo,       0, false},
    {"devAct_pnu_x_MacroInsert",      20, 19, false, true,  Op::kMacroAppend,     0, false},
    {"devAct_pnu_x_MacroShiftInsert", 20, 19, true,  true,  Op::kMacroInsert,     0, false},
    {"devAct_pnu_x_MacroPrevKF",      20, 22, false, false, Op::kMacroPrev,       0, false},
    {"devAct_pnu_x_MacroNextKF",      20, 23, false, false, Op::kMacroNext,       0, false},
    {"devAct_pnu_x_Copy",             21, 8,  false, false, Op::kKfCopy,          0, true},
    {"devAct_pnu_x_Paste",            21, 9,  false, false, Op::kKfPaste,         1, false},
    {"devAct_pnu_x_ShiftPaste",       21, 9,  true,  false, Op::kKfPaste,         0, false},
    {"devAct_pnu_x_Del",              21, 12, false, false, Op::kKfDel,           0, true},
    {"devAct_pnu_x_Modify",           21, 13, false, false, Op::kKfModify,        0, true},
    {"devAct_pnu_x_ShiftModify",      21, 13, true,  false, Op::kKfModify,        1, true},
    {"devAct_pnu_x_Undo",             21, 14, false, false, Op::kKfUndo,          0, false},
    {"devAct_pnu_x_Insert",           21, 19, false, false, Op::kKfInsert,        1, false},
    {"devAct_pnu_x_ShiftInsert",      21, 19, true,  false, Op::kKfInsert,        0, false},
    {"devAct_pnu_x_PrevKF",           21, 22, false, false, Op::kKfTrim,          1, false},
    {"devAct_pnu_x_NextKF",           21, 23, false, false, Op::kKfTrim,          2, false},
};
// clang-format on

template <typename F, typename... A>
bool run(F f, A... args) {
  // True even for an empty slot, so the acknowledging flash still follows.
  if (f) f(args...);
  return true;
}
template <typename F, typename... A>
bool result(F f, A... args) {
  // The link is tested first; an empty slot counts as a failed operation.
  return f && f(args...);
}

bool operate(const Member& m) {
  const EffLinks& l = L();
  switch (m.op) {
    case Op::kMacroCopy: return result(l.MacroEventCopy);
    case Op::kMacroPaste: return run(l.MacroEventPaste);
    case Op::kMacroShiftPaste: return run(l.MacroEventShiftPaste);
    case Op::kMacroDel: return result(l.MacroEventDel);
    case Op::kMacroMod: return result(l.MacroEventMod);
    case Op::kMacroShiftMod: return result(l.MacroEventShiftMod);
    case Op::kMacroUndo: {
      // Starts zeroed, so an empty selector link hands the undo an empty region set.
      REGION_SELECT macro{};
      if (l.NU_MacroRgnSelector) l.NU_MacroRgnSelector(&macro);
      return run(l.TLKF_SendUndo, &macro);
    }
    case Op::kMacroAppend: return run(l.MacroEventAppend);
    case Op::kMacroInsert: return run(l.MacroEventInsert);
    case Op::kMacroPrev: return run(l.MacroEventPrevKF);
    case Op::kMacroNext: return run(l.MacroEventNextKF);
    case Op::kKfCopy: return result(l.KF_ExecCtrl_copy);
    case Op::kKfPaste: return run(l.KF_ExecCtrl_paste, m.arg);
    case Op::kKfDel: return result(l.KF_ExecCtrl_delete);
    case Op::kKfModify: return result(l.KF_ExecCtrl_modify, m.arg);
    case Op::kKfUndo: return run(l.KF_ExecCtrl_undo);
    case Op::kKfInsert: return run(l.KF_ExecCtrl_insert, m.arg);
    case Op::kKfTrim: return run(l.KF_ExecCtrl_trimKF, m.arg);
  }
  return false;
}

bool macro_inhibited() {
  EffKfLink k;
  if (L().PnlBuf_KfGet) L().PnlBuf_KfGet(&k);
  const auto autoInsert = Xpt_Links().MacroActionStsAutoInsert;
  // Range mode 1 is the value macro_all in utl_module.cpp stores for ALL; an empty auto insert
  // link counts as off.
  return k.macroRangeMode == 1 || (autoInsert && autoInsert() == 1);
}

// The shift state must match too: a shifted key without its own row finds nothing rather than
// falling back to the unshifted row.
const Member* member_of(int bank, int key, bool shifted) {
  for (const Member& m : kMembers)
    if (m.bank == bank && m.key == key && m.shifted == shifted) return &m;
  return nullptr;
}

LgDevLcdStatus_t* memrcl_lcd(int block, int key) {
  uint8_t* area = lgBlock_getBlockStatus(block);
  // Checked before the address is formed: the block has a status area, the key has an LCD record
  // in it, and the area is large enough for the utility layout.
  if (!area || key < 0 || key >= lgarea::UTIL_LCD_N || lgarea_size(block) < lgarea::UTIL_SIZE) return nullptr;
  // Points into the block's own status area, so drawing through it changes that area and nothing
  // has to be freed.
  return reinterpret_cast<LgDevLcdStatus_t*>(area + lgarea::UTIL_LCD + size_t(key) * LG_REC_LCD);
}
}  // namespace

void UtlEdit_Flash(int module, int block, int bank, int key) {
  (void)module;
  LgDevLcdStatus_t* lcd = memrcl_lcd(block, key);
  const auto draw = L().LCD_DISP;
  if (!lcd || !draw) return;
  // Zero filled, so without the string link an empty legend is drawn.
  char legend[201] = {};
  if (L().pnu_x_string_set) L().pnu_x_string_set(legend, key, bank);
  // Ends the string even if the link filled all 201 bytes.
  legend[sizeof legend - 1] = 0;
  // The steady legend first, so that the flash always differs from the
  // last image sent and reaches the module.
  draw(lcd, legend, 2, 10, 2, 0, 2);
  draw(lcd, legend, 1, 11, 4, 0, 2);
}

// True means the key belongs to the edit table, whether or not anything ran. False lets bank_macro
// and bank_kf go on to their own keys.
bool UtlEdit_Key(NODE_BODY* node, int press, int bank, int key, bool shifted) {
  const Member* m = member_of(bank, key, shifted);
  if (!m) return false;
  // Release and double click of an edit key are consumed here, so the caller does not treat them
  // as its own.
  if (press != LG_PRESS_PUSH) return true;
  if (m->macro_inhibit && macro_inhibited()) return true;
  // The operation runs first, since its result decides whether the press is acknowledged at all.
  if (!operate(*m) && m->stops_on_false) return true;
  const int block = node_getLgBlockNum(node);
  // A block outside the range is not looked up. Without a module the operation has still run, but
  // the flash and the link off below are skipped.
  const int module = L().SBU_SbUtil_getSBUTIL && block < LG_BLOCK_MAX ? L().SBU_SbUtil_getSBUTIL(block) : -1;
  if (module < 0) return true;
  // The legend of a shifted member is its unshifted key's.
  UtlEdit_Flash(module, block, bank, key);
  // A macro edit also ends a ten-key input in progress; keyframe edits leave it open.
  if (bank == UTL_BANK_MACRO && L().kf_TenkeyLinkOff) L().kf_TenkeyLinkOff();
  return true;
}
