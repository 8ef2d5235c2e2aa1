// The shot box register record and its register view.
#include "snapshot/sb_reg.h"

#include <cstdio>
#include <cstring>

#include "slots/pnlmain_slots.h"

// ---- entries ----
void SB_SbRegBody_init(SB_SbRegBody* e, int region, int modify) {
  if (!e) return;
  e->region = static_cast<uint8_t>(region);
  e->modRegion = static_cast<uint8_t>(modify);
  // An entry counts as assigned by its target alone; the number is reset along with it so that no
  // old one shows.
  e->regNo = SB_REG_NONE;
  e->execTarget = SB_EXEC_NONE;
  // Unused key slots hold 0, not 0xFFFF, which is also what a read with a bad key index returns.
  std::memset(e->kssRegNo, 0, sizeof e->kssRegNo);
}
// -1 cannot be mistaken for a region, since the stored byte is 0..255.
int SB_SbRegBody_getRgnID(const SB_SbRegBody* e) { return e ? e->region : -1; }
int SB_SbRegBody_getRgnModID(const SB_SbRegBody* e) { return e ? e->modRegion : 0; }
uint16_t SB_SbRegBody_getRegNo(const SB_SbRegBody* e) { return e ? e->regNo : SB_REG_NONE; }
void SB_SbRegBody_setRegNo(SB_SbRegBody* e, uint16_t n) {
  if (e) e->regNo = n;
}
int SB_SbRegBody_getExecTargetID(const SB_SbRegBody* e) { return e ? e->execTarget : SB_EXEC_NONE; }
void SB_SbRegBody_setExecTargetID(SB_SbRegBody* e, int target) {
  // Stored in one byte, so 256 would become 0, which is no assignment.
  if (e) e->execTarget = static_cast<uint8_t>(target);
}
int SB_SbRegBody_GetRegNo_Kss(const SB_SbRegBody* e, int i) {
  return e && i >= 0 && i < 8 ? e->kssRegNo[i] : 0;
}
void SB_SbRegBody_SetRegNo_Kss(SB_SbRegBody* e, int i, uint16_t n) {
  if (e && i >= 0 && i < 8) e->kssRegNo[i] = n;
}
void SB_SbRegBody_getRgnSel(const SB_SbRegBody* e, REGION_SELECT* sel) {
  if (!sel) return;
  // Emptied before the entry is looked at, so a null entry leaves an empty selection and not the
  // caller's old one.
  SS_RgnGrp_init(sel);
  if (e) SS_RgnGrp_addRgn(sel, e->region);
}

// ---- entry iterator ----
void SB_SbRegBodyPtr_init(SB_SbRegBodyPtr* it, SB_SbRegister_1* r) {
  // For a null record both pointers are null and thus equal, which makes the iterator start at its
  // end.
  it->cur = r ? r->body : nullptr;
  it->end = r ? r->body + SB_RGN_ENTRIES : nullptr;
}
SB_SbRegBody* SB_SbRegBodyPtr_get(const SB_SbRegBodyPtr* it) { return it->cur != it->end ? it->cur : nullptr; }
void SB_SbRegBodyPtr_next(SB_SbRegBodyPtr* it) {
  // Stays put at the end, so extra calls do no harm.
  if (it->cur != it->end) ++it->cur;
}
bool SB_SbRegBodyPtr_match(const SB_SbRegBodyPtr* it, int region, int modify) {
  const SB_SbRegBody* e = SB_SbRegBodyPtr_get(it);
  // A modify of 0 accepts any entry of the region, but 1 does not accept an entry stored with 0.
  // As SB_SbRegister_init stores 0 everywhere, a search for 1 finds nothing in a fresh record.
  return e && e->region == region && (modify == 0 || e->modRegion == modify);
}
// The test starts with the current entry, so a caller looking for a second match must call next
// first or it gets the same one again.
SB_SbRegBody* SB_SbRegBodyPtr_search(SB_SbRegBodyPtr* it, int region, int modify) {
  for (; SB_SbRegBodyPtr_get(it); SB_SbRegBodyPtr_next(it))
    if (SB_SbRegBodyPtr_match(it, region, modify)) return it->cur;
  return nullptr;
}

// ---- the record ----
void SB_SbRegister_init(SB_SbRegister_1* r, int n) {
  if (!r) return;
  // Each entry's region equals its index, so a region number can also be used to index the body
  // directly.
  for (int i = 0; i < SB_RGN_ENTRIES; ++i) SB_SbRegBody_init(&r->body[i], i, 0);
  SB_SbRegister_defaultLabel(r, n);
  r->attr = 0;
}

void SB_SbRegister_defaultLabel(SB_SbRegister_1* r, int n) {
  std::memset(r->label, 0, sizeof r->label);
  // The size of 6 counts the terminator: 123456 is cut to "12345".
  std::snprintf(r->label, 6, "%d", n);  // at most 5 characters
}

const char* SB_SbRegister_getRegLabel(const SB_SbRegister_1* r) { return r ? r->label : ""; }

// Only the targets decide; register numbers left behind by a cleared entry do not make a record
// filled.
bool SB_SbRegister_isRegFilled(const SB_SbRegister_1* r) {
  if (!r) return false;
  for (const SB_SbRegBody& e : r->body)
    if (e.execTarget != SB_EXEC_NONE) return true;
  return false;
}
bool SB_SbRegister_isRegLocked(const SB_SbRegister_1* r) { return r && (r->attr & SB_ATTR_LOCK); }
bool SB_SbRegister_getRegAutoRun(const SB_SbRegister_1* r) { return r && (r->attr & SB_ATTR_AUTORUN); }

void SB_SbRegister_setRegLabel(SB_SbRegister_1* r, const char* text) {
  // An empty record refuses a label, so the contents have to be assigned before the label is
  // written.
  if (!r || !text || !SB_SbRegister_isRegFilled(r) || SB_SbRegister_isRegLocked(r)) return;
  std::memset(r->label, 0, sizeof r->label);
  std::memcpy(r->label, text, strnlen(text, 8));
}

void SB_SbRegister_setRegLock(SB_SbRegister_1* r, bool on) {
  if (!r) return;
  // Locking an empty record clears the bit instead, so this setter never leaves an empty record
  // locked.
  if (on && SB_SbRegister_isRegFilled(r))
    r->attr |= SB_ATTR_LOCK;
  else
    r->attr &= static_cast<uint8_t>(~SB_ATTR_LOCK);
}

void SB_SbRegister_setRegAutoRun(SB_SbRegister_1* r, bool on) {
  if (!r) return;
  // On an empty record the flag is cleared whatever was asked, even if it is locked; a filled and
  // locked one keeps its flag.
  if (!SB_SbRegister_isRegFilled(r)) {
    r->attr &= static_cast<uint8_t>(~SB_ATTR_AUTORUN);
  } else if (!SB_SbRegister_isRegLocked(r)) {
    if (on)
      r->attr |= SB_ATTR_AUTORUN;
    else
      r->attr &= static_cast<uint8_t>(~SB_ATTR_AUTORUN);
  }
}

namespace {
// An emptied record loses its auto-run and takes its number as label.
void CleanUpEmpty(SB_SbRegister_1* r, int n) {
  // The lock bit is left as it is.
  r->attr &= static_cast<uint8_t>(~SB_ATTR_AUTORUN);
  SB_SbRegister_defaultLabel(r, n);
}
}  // namespace

void SB_SbRegister_makeRegVacant(SB_SbRegister_1* r, int n) {
  if (!r) return;
  // Only the targets are reset; register and key numbers stay in the bytes, so a reader must check
  // the target first. The lock is not tested here, which leaves that to callers such as deleteReg.
  for (SB_SbRegBody& e : r->body) e.execTarget = SB_EXEC_NONE;
  CleanUpEmpty(r, n);
}

void SB_SbRegister_makeRegVacantExecId(SB_SbRegister_1* r, int n, int target) {
  if (!r) return;
  // Removes one kind of assignment: with target 2 the effects go, and a record that still has a
  // snapshot keeps its label and auto-run.
  for (SB_SbRegBody& e : r->body)
    if (e.execTarget == target) e.execTarget = SB_EXEC_NONE;
  if (!SB_SbRegister_isRegFilled(r)) CleanUpEmpty(r, n);
}

void SB_SbRegister_regAssignWithMod(SB_SbRegister_1* r, int n, int region, int modify, int target, uint16_t reg,
                                    int keyIndex) {
  if (!r || SB_SbRegister_isRegLocked(r)) return;
  SB_SbRegBodyPtr it;
  SB_SbRegBodyPtr_init(&it, r);
  // Stops at the first matching entry, and a region without a match changes nothing.
  SB_SbRegBody* e = SB_SbRegBodyPtr_search(&it, region, modify);
  if (!e) return;
  SB_SbRegBody_setExecTargetID(e, target);
  if (target == SB_EXEC_KSS) {
    // Just one slot changes per call; the other seven keep what they held, so a full key
    // assignment takes eight calls.
    SB_SbRegBody_SetRegNo_Kss(e, keyIndex, reg);
    e->regNo = SB_REG_NONE;
  } else {
    e->regNo = reg;
  }
  // Assigning none to the last used region empties the record, and register 12 then gets the label
  // "12" again.
  if (!SB_SbRegister_isRegFilled(r)) CleanUpEmpty(r, n);
}

void SB_SbRegister_regAssign(SB_SbRegister_1* r, int n, int region, int target, uint16_t reg, int keyIndex) {
  SB_SbRegister_regAssignWithMod(r, n, region, 0, target, reg, keyIndex);
}

int SB_SbRegister_deleteReg(SB_SbRegister_1* r, int n) {
  // Number 0 is refused, which also covers records set up with 0 or -1, such as the swap temporary
  // and the vacant register.
  if (n < 1 || n > 100 || !r || SB_SbRegister_isRegLocked(r)) return 0;
  SB_SbRegister_makeRegVacant(r, n);
  return 1;
}

int SB_SbRegister_copyReg(const SB_SbRegister_1* src, SB_SbRegister_1* dst, int n, int flags) {
  if (!src || !dst || !SB_SbRegister_isRegFilled(src) || SB_SbRegister_isRegLocked(dst)) return 0;
  if (flags & SS_EDIT_CONTENTS) std::memcpy(dst->body, src->body, sizeof dst->body);
  if (flags & SS_EDIT_LABEL) std::memcpy(dst->label, src->label, sizeof dst->label);
  // The source's lock comes along, so after copying a locked record the destination refuses
  // further edits.
  dst->attr = src->attr;
  // Reached when only the label was copied onto an empty record: with flags 2 and n 7 the copied
  // label is replaced by "7".
  if (!SB_SbRegister_isRegFilled(dst)) SB_SbRegister_defaultLabel(dst, n);
  return 1;
}

// The banks' records are edited under the menu's tree lock (the menu's
// and a load's commands, a ten-key store), so the readers on the other
// threads take it for the few bytes they read; every holder holds it for
// one command, one batch of answers or one register's save.
void SB_SbRegister_copyLocked(const SB_SbRegister_1* r, SB_SbRegister_1* out) {
  if (!out) return;
  // A null source needs no lock, as nothing shared is read.
  if (!r) {
    SB_SbRegister_init(out, 0);
    return;
  }
  // The whole record is copied in one hold of the lock, so the entries, label and attribute belong
  // to the same state.
  PnlL_underTreeLock([&] { std::memcpy(out, r, sizeof *out); });
}

// ---- the register view ----
namespace {

SB_SbRegister_1* Rec(const SS_Register* v) { return static_cast<SB_SbRegister_1*>(v->body); }

// Shared records outside the banks: the vacant register and the swap
// temporary (handed out until it is given back).  The vacant register is
// made once, by whichever display asks first (Panel Main, Panel Status),
// and only read after.
SB_SbRegister_1* Vacant() {
  static SB_SbRegister_1 vacant = [] {
    SB_SbRegister_1 r;
    // The number -1 would give the label "-1", so the label is overwritten with eight blanks and a
    // final zero.
    SB_SbRegister_init(&r, -1);
    std::memset(r.label, 0, sizeof r.label);
    std::memset(r.label, ' ', 8);
    return r;
  }();
  return &vacant;
}
// There is one temporary for all banks, and g_tmpOut marks it as taken.
SB_SbRegister_1 g_tmpForSwap;
bool g_tmpOut;

void SetLabel(SS_Register* v, const char* text) { SB_SbRegister_setRegLabel(Rec(v), text); }
// The view's reads take the tree lock (see SB_SbRegister_copyLocked).
const char* GetLabel(const SS_Register* v) {
  // A copy with its NUL: a record read from a file need not end in one.
  thread_local char text[9];
  // The buffer belongs to the calling thread and is reused, so a returned label lasts only until
  // that thread's next call, even for another view.
  std::memset(text, 0, sizeof text);
  if (const SB_SbRegister_1* r = Rec(v)) PnlL_underTreeLock([&] { std::memcpy(text, r->label, 8); });
  return text;
}
bool IsFilled(const SS_Register* v) {
  bool filled = false;
  PnlL_underTreeLock([&] { filled = SB_SbRegister_isRegFilled(Rec(v)); });
  return filled;
}
bool IsLocked(const SS_Register* v) {
  bool locked = false;
  PnlL_underTreeLock([&] { locked = SB_SbRegister_isRegLocked(Rec(v)); });
  return locked;
}
// The editing functions of the view do not take the tree lock themselves, unlike the reads; it has
// to be held around them.
bool Del(SS_Register* v, int) { return SB_SbRegister_deleteReg(Rec(v), v->n) == 1; }
bool Copy(SS_Register* src, SS_Register* dst, int kind, bool) {
  return SB_SbRegister_copyReg(Rec(src), Rec(dst), dst->n, kind) == 1;
}
void SetLock(SS_Register* v, bool on) { SB_SbRegister_setRegLock(Rec(v), on); }
SS_Register* GetTmpForSwap(SS_Register*, SS_Register* tmp, int) {
  // While the temporary is out, a second swap gets null and must not go on. Each successful call
  // needs a DisposeTmpForSwap, or later swaps are refused.
  if (g_tmpOut || !tmp) return nullptr;
  g_tmpOut = true;
  // Emptied on each loan, so nothing of an earlier swap remains; an empty, unlocked record also
  // accepts the first copy.
  SB_SbRegister_init(&g_tmpForSwap, 0);
  SB_SbRegister_initReg(tmp, 0, &g_tmpForSwap);
  return tmp;
}
void DisposeTmpForSwap(SS_Register*, SS_Register*) { g_tmpOut = false; }

// Filled by position, so the order must follow the members of SS_RegisterTbl, the two null slots
// included.
constexpr SS_RegisterTbl kSbRegisterTbl = {
    SetLabel, GetLabel, IsFilled, IsLocked, nullptr, nullptr, Del, Copy, SetLock, GetTmpForSwap, DisposeTmpForSwap,
};

}  // namespace

void SB_SbRegister_initReg(SS_Register* view, int n, SB_SbRegister_1* r) { SS_Register_init(view, n, r, &kSbRegisterTbl); }

void SB_SbRegister_getVacantReg(SS_Register* view) { SB_SbRegister_initReg(view, -1, Vacant()); }

// The view is tested first because Rec reads through it without a check.
SB_SbRegister_1* SB_SbRegister_getSbRegister(const SS_Register* view) { return view ? Rec(view) : nullptr; }

void SB_SbRegister_getRegBodyPtr(SB_SbRegister_1* r, SB_SbRegBodyPtr* it) { SB_SbRegBodyPtr_init(it, r); }
