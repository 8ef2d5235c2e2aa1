// ME assign, enable and operation items: which ME each crosspoint line
// carries (with the swaps an assignment causes), the main/sub half of a
// line in program-2 operation, ME enables and the operation switches of
// every ME half.
#include <climits>

#include "model_fmt/lgblock_fmt.h"
#include "setup/setup_item_desc.h"
#include "setup/setup_item_util.h"
#include "setup/setup_me.h"

using namespace pnlstup_util;

namespace {

// Byte offsets into the block that eng() returns. The assignment array has 16 one-byte entries,
// one per line, so it ends exactly where the enables begin: 9797 + 16 = 9813. Enables are indexed
// by ME, the other two arrays by line.
constexpr size_t kAssign = 9797, kEnable = 9813, kMainSub = 16978;
constexpr int kRowMainSub = 86;
constexpr size_t kAssignSlot = 1480, kMainSubSlot = 2688;  // flag offsets of the two rows
constexpr int kLines = 15;      // lines 0..14 answered
constexpr int kFileLines = 14;  // lines 0..13 in files
constexpr int kOpRows = 12, kOpSwitches = 24;
// Marks a line without an ME, and also the main/sub half of such a line.
constexpr uint8_t kUnset = 255;

// Last main/sub half held by each ME, kept apart from the per-line bytes so that an ME moved to
// another line can bring its half along. It lives outside the eng() block and is rebuilt by
// pnlStup_setLocalValue.
uint8_t Mp2MainSubMeAssign[12];

const SetupLinks& L() { return SetupLinks_Get(); }
// The links are function pointers that may be null; a null one is skipped and a result is dropped.
// Code that needs the result tests the pointer itself.
template <typename F, typename... A>
void call(F f, A... a) {
  if (f) f(a...);
}
uint8_t* assign() { return eng() + kAssign; }
uint8_t* mainsub() { return eng() + kMainSub; }
uint64_t* slot_at(size_t offset) { return reinterpret_cast<uint64_t*>(PnlStupEngFlag_Tally + offset); }

bool is_me(int v) { return v >= 0 && v <= 5; }
bool is_aux(int v) { return v == 129 || v == 130; }
bool valid_assign(int v) { return is_me(v) || is_aux(v) || v == kUnset; }
bool valid_mainsub(int v) { return v <= 2 || v == kUnset; }

// The main/sub value remembered for what a line carries: the table for an
// ME, none for an unassigned line, main for an AUX row.
uint8_t remembered(int v) {
  if (v == kUnset) return kUnset;
  return v >= 0 && v < 12 ? Mp2MainSubMeAssign[v] : 0;
}

// Raises the line's bit and then the row's own flag. The assignment row gets only its line bit,
// inside pnlStup_MeAssingSetMe.
void mark_mainsub(int line) {
  set_flag(slot_at(kMainSubSlot), 0, line);
  pnlStupCmd_setEngTallyFlag(kRowMainSub);
}

// Without the link, or with an answer outside 0..13, no status is cleared, but the refresh still
// runs. Callers use it before they change the line's assignment.
void clear_set_line(int line) {
  auto f = L().Lgblock_GetMeXptSetLine;
  const int sl = f ? f(line) : 255;
  if (sl >= 0 && sl < 14) call(L().LgBlock_Status_MeClear, sl);
  call(L().LgBlock_Status_MeRefreshClearExec);
}

// Closing steps shared by all changes. Unforced AUX assignments run only these; the other changes
// reach them through tail_a.
void tail_b() {
  call(L().lgBlockStup_MeAssign);
  call(L().MacroAttachMenuIf_XptDevSet);
}
void tail_a(int line) {
  mark_mainsub(line);
  call(L().LgBlock_Status_MeRefreshClearExec);
  call(L().LgBlockConvDataReSet);
  call(L().SS_RgnGrp_updateZVKActiveInfo);
  tail_b();
}

// Unassigned lines count as zero, so several lines holding 255 are not taken for lines that share
// an ME.
int count_lines(int v, int lines) {
  if (v == kUnset) return 0;
  int n = 0;
  for (int l = 0; l < lines; ++l) n += assign()[l] == v;
  return n;
}

// Returns 1 when the request is accepted, even if nothing had to change, and 0 when it is refused.
// `forced` skips the checks on other carriers and the swap; `shared` lets a second line carry an
// ME that one line already has.
int me_assign_write(int line, bool shared, bool forced, int v) {
  if (!valid_assign(v)) return 0;
  const int old = assign()[line];
  if (v == old) return 1;
  auto act = L().Lgblock_GetMeXptAct;
  // When the query answers 255 for this line, an unforced assignment is accepted without effect.
  // Removing an assignment still goes through.
  if (act && act(line) == 255 && !forced && v != kUnset) return 1;
  if (v == kUnset) {
    // The set line is asked for while the old assignment is still stored; its status is cleared
    // only after the line has been emptied.
    auto f = L().Lgblock_GetMeXptSetLine;
    const int sl = f ? f(line) : 255;
    pnlStup_MeAssingSetMe(line, kUnset);
    if (sl >= 0 && sl < 14) call(L().LgBlock_Status_MeClear, sl);
    tail_a(line);
    return 1;
  }
  // No other line is looked at here, so a forced write can leave one ME on several lines. An AUX
  // value leaves the line's main/sub half as it was.
  if (forced) {
    if (is_aux(v) && is_me(old)) call(L().LgBlock_Status_MeClear, old);
    pnlStup_MeAssingSetMe(line, v);
    if (is_me(v)) pnlStup_SetMeAssignMainSub(line, remembered(v));
    tail_a(line);
    return 1;
  }
  const int n_old = count_lines(old, kLines), n_v = count_lines(v, kLines);
  if (n_v >= 2 || (n_v == 1 && n_old > 1)) {
    set_flag(slot_at(kAssignSlot), 0, line);
    return 0;
  }
  // The counts above leave at most one other line carrying v; -1 means that v is free.
  int holder = -1;
  for (int l = 0; l < kLines && holder < 0; ++l)
    if (l != line && assign()[l] == v) holder = l;
  // The holder takes this line's former ME and main/sub half.
  auto swap = [&](bool clear_holder) {
    if (clear_holder) clear_set_line(holder);
    const uint8_t prev = mainsub()[holder];
    pnlStup_MeAssingSetMe(holder, static_cast<uint8_t>(old));
    pnlStup_SetMeAssignMainSub(holder, remembered(old));
    pnlStup_SetMeAssignMainSub(line, prev);
    mark_mainsub(holder);
    pnlStup_MeAssingSetMe(line, v);
  };
  // AUX rows cannot be shared. A line that changes from one AUX row to the other needs no status
  // clear of its own.
  if (is_aux(v)) {
    if (shared) return 0;
    if (!is_aux(old)) clear_set_line(line);
    if (holder < 0) {
      pnlStup_MeAssingSetMe(line, v);
    } else {
      swap(true);
    }
    tail_b();
    return 1;
  }
  if (holder < 0) {
    pnlStup_MeAssingSetMe(line, v);
    pnlStup_SetMeAssignMainSub(line, remembered(v));
  } else if (shared) {
    pnlStup_SetMeAssignMainSub(line, remembered(v));
    if (eng()[kEnable + v] == 2) call(L().LgBlock_Status_MeClear, old);
    pnlStup_MeAssingSetMe(line, v);
  } else {
    // The holder's status is cleared only when the swap leaves it without an ME, that is, when it
    // receives an AUX row or nothing.
    swap(is_aux(old) || old == kUnset);
  }
  tail_a(line);
  return 1;
}

int dec_me_assign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) {
    pnlStup_setLocalValue();
    return 1;
  }
  if (!slot || !buf || !data || !eng()) return 0;
  if (mode == PNLSTUP_READ) {
    if (length != 1 || data[0] == 0) return 0;
    set_flag(slot, 0, (data[0] - 1) % 16);
    return 1;
  }
  if (mode != PNLSTUP_WRITE || length != 2 || data[0] == 0) return 0;
  const int n = data[0] - 1;
  return me_assign_write(n % 16, (n >> 4) & 1, (n >> 7) & 1, data[1]);
}

int dec_main_sub(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) {
    pnlStup_setLocalValue();
    return 1;
  }
  if (!slot || !buf || !data || !eng() || length < 1) return 0;
  const int line = (data[0] % 128) - 1;
  if (line < 0 || line >= kLines) return 0;
  if (mode == PNLSTUP_READ) {
    if (length != 1) return 0;
    set_flag(slot, 0, line);
    return 1;
  }
  if (mode != PNLSTUP_WRITE || length != 2 || !valid_mainsub(data[1])) return 0;
  const uint8_t v = data[1], stored = buf[line];
  if (v == stored) return 1;
  const int me = assign()[line];
  if (me == kUnset) return 0;
  const int carriers = count_lines(me, kFileLines);
  // While several lines carry the ME, one of them cannot switch between value 2 and the values 0
  // or 1. Changes between 0 and 1 stay possible.
  if (carriers > 1 && (((v == 0 || v == 1) && stored == 2) || (v == 2 && (stored == 0 || stored == 1)))) return 0;
  set_flag(slot, 0, line);
  buf[line] = v;
  int holding = 0;
  for (int l = 0; l < kFileLines; ++l) holding += assign()[l] == me && buf[l] == v;
  if (me < 12 && (carriers <= 1 || holding >= 2)) Mp2MainSubMeAssign[me] = v;
  call(L().devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh, me);
  call(L().devTly_pnu_x_me_k_trans_LgBlock_Status_Refresh, me);
  call(L().lgBlock_Re_connectPhsDev);
  return 1;
}

// Lines 0..14 answered as {line + 1, value}; file records for `file_lines`.
template <int FileLines>
int enc_lines(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int l = 0; l < kLines; ++l) {
    const uint8_t d[2] = {static_cast<uint8_t>(l + 1), buf[l]};
    if (mode == PNLSTUP_FILE) {
      // The size covers the two-byte code and the two data bytes. Lines from FileLines onward are
      // passed over without failing the pass.
      if (l < FileLines && !pnlStup_encFileBufSet(4, code, d, file)) return 0;
    } else if (mode == PNLSTUP_SEND) {
      if (!slot || !answer(budget, slot, 0, l, code, d, 2)) return 0;
    } else {
      return 0;
    }
  }
  return 1;
}

// ---- MeEnable, Utl2InhibitMode -------------------------------------------------------------

void enable_written(int me, bool changed, uint8_t* buf) {
  // buf already holds the new value here. The status of both me and me + 6 is cleared even when
  // the value did not change; the reconnecting calls below run only on a change.
  if (buf[me] == 2) {
    call(L().LgBlock_Status_MeClear, me);
    call(L().LgBlock_Status_MeClear, me + 6);
    call(L().LgBlock_Status_MeRefreshClearExec);
  }
  if (!changed) return;
  call(L().lgBlock_MeEnable);
  call(L().lgBlock_Re_connectPhsDev);
  call(L().NU_RgnSelector_MeEnable);
  call(L().SS_RgnGrp_updateNonProtectedRgns);
}
constexpr PnlStupDesc kEnableD{0x9011, 6, 1, false, 0, 2, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, enable_written};
constexpr PnlStupDesc kUtl2D{0x9057, 0, 1, false, 0, 1, PnlStupRepeat::Flag, nullptr, nullptr, nullptr, nullptr};

// ---- MeOperation ----------------------------------------------------------------------------

// Switches 2, 4, 6, 8, 16, 18, 20, 22 carry their next switch along.
bool has_partner(int sw) { return sw == 2 || sw == 4 || sw == 6 || sw == 8 || sw == 16 || sw == 18 || sw == 20 || sw == 22; }
// Row-major index that also fixes the flag position, word e / 32 and bit e % 32. Row 6, switch 2
// is element 146, so word 4, bit 18.
int op_element(int row, int sw) { return row * kOpSwitches + sw; }

// Without the link the data counts as the newest version, which turns off the old-file handling in
// dec_operation.
int data_version() {
  auto f = L().pnlFile_EngSetupFile_Get_dataVersion;
  return f ? f() : INT_MAX;
}

int dec_operation(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  if (mode == PNLSTUP_READ) {
    if (length != 2 || data[0] >= kOpRows || data[1] >= kOpSwitches) return 0;
    const int e = op_element(data[0], data[1]);
    set_flag(slot, e / 32, e % 32);
    if (has_partner(data[1])) set_flag(slot, (e + 1) / 32, (e + 1) % 32);
    return 1;
  }
  if (mode != PNLSTUP_WRITE || length != 3 || data[0] >= kOpRows || data[1] >= kOpSwitches || data[2] > 1) return 0;
  const int row = data[0], sw = data[1];
  // Data up to version 2 sets rows 6..11 from rows 0..5: writes to the upper rows are accepted but
  // dropped, and each lower write is repeated six rows up. Row 1, switch 4 then stores elements 28
  // and 29 as well as 172 and 173.
  const bool old_file = data_version() <= 2;
  if (row >= 6 && old_file) return 1;
  auto put = [&](int r, int s) {
    const int e = op_element(r, s);
    buf[e] = data[2];
    set_flag(slot, e / 32, e % 32);
  };
  // A partner switch receives the same value as the switch written; -1 stands for no partner.
  for (int s : {sw, has_partner(sw) ? sw + 1 : -1}) {
    if (s < 0) continue;
    put(row, s);
    if (row < 6 && old_file) put(row + 6, s);
  }
  return 1;
}

int enc_operation(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  if (!buf) return 0;
  for (int e = 0; e < kOpRows * kOpSwitches; ++e) {
    const uint8_t d[3] = {static_cast<uint8_t>(e / kOpSwitches), static_cast<uint8_t>(e % kOpSwitches), buf[e]};
    if (mode == PNLSTUP_FILE) {
      if (!pnlStup_encFileBufSet(5, code, d, file)) return 0;
    } else if (mode == PNLSTUP_SEND) {
      if (!slot || !answer(budget, slot, e / 32, e % 32, code, d, 3)) return 0;
    } else {
      return 0;
    }
  }
  return 1;
}

void dflt_me_assign(uint8_t*) {}  // the panel start-up assigns the lines
// The halves are derived from the stored assignments, so those must be in place first: 0 for a
// line that carries something, 255 for an empty one.
void dflt_main_sub(uint8_t* buf) {
  for (int l = 0; l < kFileLines; ++l) buf[l] = eng()[kAssign + l] == kUnset ? kUnset : 0;
  memset(Mp2MainSubMeAssign, 0, sizeof Mp2MainSubMeAssign);
}

// Both line items share one encoder and differ in file length: assignments write 14 records,
// main/sub halves 15.
const PnlStupItemOps kItems[] = {
    {0x9010, dec_me_assign, enc_lines<kFileLines>, dflt_me_assign, 16, 1},
    {0x9056, dec_main_sub, enc_lines<kLines>, dflt_main_sub, 16, 1},
    PNLSTUP_DESC_ITEM(kUtl2D, (pnlStup_defaultFill<1, 0>)),
    PNLSTUP_DESC_ITEM(kEnableD, (pnlStup_defaultFill<6, 1>)),
    {0x9059, dec_operation, enc_operation, pnlStup_defaultFill<288, 0>, kOpRows * kOpSwitches, 1},
};

}  // namespace

void PnlStup_RegisterMeItems() { PnlStup_RegisterGroup("me", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])); }

// The link runs before the byte is replaced. `me` is not checked here, so callers must pass a
// valid value; a line outside 0..15 is ignored.
void pnlStup_MeAssingSetMe(int line, int me) {
  if (!eng() || line < 0 || line > 15) return;
  call(L().Lgblock_SetMeLineDefault, line, static_cast<uint8_t>(me));
  assign()[line] = static_cast<uint8_t>(me);
  set_flag(slot_at(kAssignSlot), 0, line);
}

// Returns the lowest line when several carry the ME. Passing 255 finds the first unassigned line.
int pnlStup_MeAssign_queryLine(int me) {
  if (!eng()) return -1;
  for (int l = 0; l < kLines; ++l)
    if (assign()[l] == me) return l;
  return -1;
}

bool pnlStup_GetMp2Assign(const LgBlockConvData* record) {
  if (!eng() || !record || record->line > 15) return false;
  const int line = record->line;
  auto prg2 = L().prg2modeCheck;
  return mainsub()[line] == 1 && prg2 && prg2(assign()[line]) != 0;
}

// The stored half counts only while the ME's program output mode is 4. In other modes, for an
// unset half and on bad arguments the result is 0, so 0 does not prove that main was stored.
int pnlStup_GetMeAssignMainSub(int me, int line) {
  if (!eng() || me < 0 || me > 5 || line < 0 || line > 15) return 0;
  auto pgm = L().xptTally_getPgmOutMode;
  const uint8_t v = mainsub()[line];
  return v != kUnset && pgm && pgm(me) == 4 ? v : 0;
}

// Raises no flag; callers that want the change reported use mark_mainsub. Values out of range are
// ignored.
void pnlStup_SetMeAssignMainSub(int line, int value) {
  if (eng() && line >= 0 && line <= 15 && valid_mainsub(value)) mainsub()[line] = static_cast<uint8_t>(value);
}

// Rebuilds the remembered halves from the stored lines. If an ME is on several lines, the highest
// line wins; an ME without a stored half keeps its earlier entry.
void pnlStup_setLocalValue() {
  if (!eng()) return;
  for (int l = 0; l < kFileLines; ++l) {
    const int me = assign()[l];
    if (is_me(me) && mainsub()[l] != kUnset) Mp2MainSubMeAssign[me] = mainsub()[l];
  }
}

int pnlStup_Mp2MainSubRemembered(int me) { return me >= 0 && me < 12 ? Mp2MainSubMeAssign[me] : 0; }

// Positions outside 1..11 give 0. Position 4 gives 8 and position 6 gives 4.
int pnlStup_MeOperation_MeCVT(int position) {
  static const uint8_t kCvt[12] = {0, 1, 2, 3, 8, 10, 4, 5, 6, 7, 9, 11};
  return position >= 1 && position <= 11 ? kCvt[position] : 0;
}
