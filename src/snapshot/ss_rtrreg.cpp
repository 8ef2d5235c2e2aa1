// Router snapshot registers, destination buttons and router-bus crosspoints.
#include "snapshot/ss_rtrreg.h"

#include <cstdio>
#include <cstring>

#include "snapshot/ss_links.h"

namespace {

// Module 0 has 128 button places but only the first 64 are panel buttons; the rest have no hold
// key to ask in SS_DestBtn_inhibited.
constexpr int kAuxModules = 1, kRealDestBtns = 64, kDestNum = 9999;
constexpr int kSrcMaxRlnk = 1024, kSrcMaxQwnet = 9999;
constexpr uint8_t kFilled = 0x01, kLocked = 0x02;

// Entries of this table may be null. Each use in this file tests the pointer first and falls back
// to a plain answer such as -1, false or an uncertain crosspoint.
SnapshotLinks& L() { return Snapshot_Links(); }
bool ButtonOk(int button) { return button >= 0 && button < SS_DEST_BTNS; }
bool LevelOk(int level) { return level >= 0 && level < SS_RTR_LEVELS; }
bool OfModule0(const SS_DestBtn* b) { return b && b->auxMod == 0 && ButtonOk(b->btnNo); }
// Asked again at each check, so the same stored source can change its standing: 2000 is valid
// while the network is enabled and uncertain when it is not.
int SrcMax() { return L().SysConfQWNet_isEnable && L().SysConfQWNet_isEnable() ? kSrcMaxQwnet : kSrcMaxRlnk; }
bool Filled(const SS_RTRRegData* r) { return r->flags & kFilled; }
// The lock counts only together with the filled bit; a locked bit on an empty record protects
// nothing.
bool FilledLocked(const SS_RTRRegData* r) { return (r->flags & (kFilled | kLocked)) == (kFilled | kLocked); }

}  // namespace

// ---- crosspoint-hold attribute ----------------------------------------------------------
void SS_XptHoldAttr_init(SS_XptHoldAttr* attr) { std::memset(attr->bmp, 0, sizeof attr->bmp); }

// The two range checks lean opposite ways: an impossible button counts as held, an impossible
// level as free. With the byte 0x05, levels 0 and 2 are held and level 1 is not.
bool SS_XptHoldAttr_inhibited(const SS_XptHoldAttr* attr, int button, int level) {
  if (!ButtonOk(button)) return true;
  return LevelOk(level) && (attr->bmp[button] >> level & 1);
}

int SS_XptHoldAttr_getBmp(const SS_XptHoldAttr* attr, int button) { return ButtonOk(button) ? attr->bmp[button] : -1; }

bool SS_XptHoldAttr_setBmp(SS_XptHoldAttr* attr, int button, uint8_t byte) {
  if (!ButtonOk(button)) return false;
  attr->bmp[button] = byte;
  return true;
}

// ---- AUX module and destination buttons ------------------------------------------------------
bool SS_AuxModule_exist(int module) { return module >= 0 && module < kAuxModules; }
int SS_AuxModule_destBtnNum(int) { return SS_DEST_BTNS; }
int SS_AuxModule_realDestBtnNum(int) { return kRealDestBtns; }
void SS_AuxModule_getTopDestBtn(int module, SS_DestBtn* button) { SS_DestBtn_init(button, module, 0); }
void SS_DestBtn_init(SS_DestBtn* button, int module, int number) {
  button->auxMod = static_cast<uint32_t>(module);
  button->btnNo = number;
}
int SS_DestBtn_getAuxMod(const SS_DestBtn* button) { return static_cast<int>(button->auxMod); }
int SS_DestBtn_getBtnNo(const SS_DestBtn* button) { return button->btnNo; }
bool SS_DestBtn_exist(const SS_DestBtn* button) { return ButtonOk(button->btnNo); }
// From 127 this still returns true and leaves the number at 128, which is no button. A loop
// therefore has to test SS_DestBtn_exist and not rely on this result alone.
bool SS_DestBtn_next(SS_DestBtn* button) {
  if (button->btnNo >= SS_DEST_BTNS) return false;
  ++button->btnNo;
  return true;
}

int SS_DestBtn_getDest(const SS_DestBtn* button) {
  auto f = L().RouterGetSetupDelegToDest;
  return f ? f(SS_DestBtn_getAuxMod(button), button->btnNo) : -1;
}

// One reason out of three is enough. The disable setting numbers buttons from 1 and so gets n + 1,
// while the other two take n from 0.
bool SS_DestBtn_inhibited(const SS_DestBtn* button) {
  const int module = SS_DestBtn_getAuxMod(button), n = button->btnNo;
  if (L().pnlStup_RouterSSDestDisable_disabled && L().pnlStup_RouterSSDestDisable_disabled(n + 1)) return true;
  if (n >= 0 && n < kRealDestBtns && L().devAct_AUX_XPT_xptHoldIsOn && L().devAct_AUX_XPT_xptHoldIsOn(n)) return true;
  return L().RouterGetSetupDelegToDest_Inhibit && L().RouterGetSetupDelegToDest_Inhibit(module, n) != 0;
}

// ---- router-bus crosspoints --------------------------------------------------------------------
void SS_RLnkXpt_init(SS_RLnkXpt* x, int dest, int level, int src) {
  x->dest = dest;
  x->level = level;
  x->src = src;
}
void SS_RLnkXpt_initUncertain(SS_RLnkXpt* x, int dest, int level) { SS_RLnkXpt_init(x, dest, level, SS_RLNK_UNCERTAIN); }
int SS_RLnkXpt_getLevel(const SS_RLnkXpt* x) { return x->level; }
// The uncertain mark 0xFFFF (65,535) lies above both limits and 0 lies below them, so neither
// needs a test of its own. A destination of -1, from a button without delegation, fails as well.
bool SS_RLnkXpt_isCertain(const SS_RLnkXpt* x) {
  return SS_RLnkSpace_exist(x->dest, x->level) && x->src >= 1 && x->src <= SrcMax();
}
int SS_RLnkXpt_getAddr(const SS_RLnkXpt* x) { return SS_RLnkXpt_isCertain(x) ? x->src : -1; }
int SS_RLnkXpt_take(const SS_RLnkXpt* x) {
  if (!SS_RLnkXpt_isCertain(x)) return 0;
  return SS_RLnkSpace_takeXpt(x->dest, x->level, x->src);
}
// An uncertain crosspoint is reported as not inhibited, and only the answer 1 inhibits, unlike the
// delegation check, where anything but 0 does.
bool SS_RLnkXpt_inhibited(const SS_DestBtn* button, const SS_RLnkXpt* x) {
  auto f = L().RouterGetSetupSrcToXpt_Inhibit;
  return SS_RLnkXpt_isCertain(x) && f && f(SS_DestBtn_getAuxMod(button), button->btnNo, x->src) == 1;
}

int SS_RLnkSpace_levelNum() { return SS_RTR_LEVELS; }
int SS_RLnkSpace_destNum() { return kDestNum; }
// Destinations count from 1 but levels from 0.
bool SS_RLnkSpace_exist(int dest, int level) { return dest >= 1 && dest <= kDestNum && LevelOk(level); }
void SS_RLnkSpace_getXpt(int dest, int level, SS_RLnkXpt* out) {
  int src = 0, on_air = 0;
  auto f = L().RouterGetRtXptInfo;
  // The range is tested before the router is asked, and any answer but 0 counts as a failure. out
  // is filled in on each path, so callers need only look at whether it is certain. The router
  // status counts levels from 1, hence level + 1.
  if (!SS_RLnkSpace_exist(dest, level) || !f || f(level + 1, dest, &src, &on_air) != 0) {
    SS_RLnkXpt_initUncertain(out, dest, level);
    return;
  }
  // Only the low 14 bits are the source: 0x4005 gives 5. The mask lets values up to 16,383
  // through, enough for the highest source, 9999.
  SS_RLnkXpt_init(out, dest, level, src & 0x3FFF);
}
int SS_RLnkSpace_takeXpt(int dest, int level, int src) {
  // Here the level goes out as a bit, not a number: level 3 becomes 8. Nothing is range-checked;
  // SS_RLnkXpt_take does that beforehand. The result is 1 even when there is no router link.
  if (L().RouterSetRtXpt) L().RouterSetRtXpt(1 << level, dest, src);
  return 1;
}
bool SS_Dest_isValid(int dest) { return dest >= 1 && dest <= SS_RLnkSpace_destNum(); }
void SS_Dest_getXpt(int dest, int level, SS_RLnkXpt* out) { SS_RLnkSpace_getXpt(dest, level, out); }
bool SS_Level_inRange(int level) { return level >= 0 && level < SS_RLnkSpace_levelNum(); }

// ---- the register record ----------------------------------------------------------------------------
void SS_RTRRegister_defaultLabel(SS_RTRRegData* r, int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", n);
  std::memset(r->label, 0, sizeof r->label);
  // At most 8 of the 9 zeroed bytes are written, so the label keeps its NUL.
  std::memcpy(r->label, text, std::strlen(text) < 8 ? std::strlen(text) : 8);
}

// Overwrites the record whether it is locked or not; a caller that must respect the lock, as Del
// does, checks it first.
void SS_RTRRegister_init(SS_RTRRegData* r, int n) {
  r->flags = 0;
  SS_RTRRegister_defaultLabel(r, n);
  for (auto& button : r->src)
    for (auto& s : button) s = SS_RLNK_UNCERTAIN;
  SS_XptHoldAttr_init(&r->hold);
  r->pad[0] = r->pad[1] = 0;
}

bool SS_RTRRegister_isRegFilled(const SS_RTRRegData* r) { return Filled(r); }
// The answer for locked is 2, so test it against zero and not against 1.
int SS_RTRRegister_isRegLocked(const SS_RTRRegData* r) { return FilledLocked(r) ? 2 : 0; }

// An empty record refuses both locking and unlocking, so this call cannot lock an empty register.
int SS_RTRRegister_setRegLock(SS_RTRRegData* r, int on) {
  if (!Filled(r)) return 0;
  r->flags = static_cast<uint8_t>(on ? r->flags | kLocked : r->flags & ~kLocked);
  return 1;
}

// An empty record is refused and so keeps the label of its number. A length of 0 is accepted and
// clears the label.
int SS_RTRRegister_setRegLabel(SS_RTRRegData* r, const char* text, int length) {
  if (!Filled(r) || FilledLocked(r) || !text || length < 0) return 0;
  std::memset(r->label, 0, sizeof r->label);
  std::memcpy(r->label, text, static_cast<size_t>(length < 8 ? length : 8));
  return 1;
}

int SS_RTRRegister_getRegLabel(const SS_RTRRegData* r, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  // The result ends in a NUL only when size exceeds the label's length: 9 is always enough, but a
  // size of 4 on a 7-character label gives 4 characters and no NUL.
  std::memset(buf, 0, static_cast<size_t>(size < 9 ? size : 9));
  // A label read from the resume memory may lack its NUL: at most 8 count.
  const int length = static_cast<int>(strnlen(r->label, 8));
  const int n = size < length ? size : length;
  std::memcpy(buf, r->label, static_cast<size_t>(n));
  return n;
}

// The first source written turns an empty record into a filled one; the sources not written keep
// what they had, 0xFFFF after an init. The value itself is not checked here, only in
// SS_RTRRegister_set.
int SS_RTRRegister_setAddr(SS_RTRRegData* r, const SS_DestBtn* button, int level, int src) {
  if (FilledLocked(r) || !OfModule0(button) || !LevelOk(level)) return 0;
  r->src[button->btnNo][level] = static_cast<uint16_t>(src);
  r->flags |= kFilled;
  return 1;
}

int SS_RTRRegister_set(SS_RTRRegData* r, const SS_DestBtn* button, const SS_RLnkXpt* x) {
  // An uncertain crosspoint is stored as 0xFFFF and still fills the record. The destination in x
  // is dropped, since a record is kept by button.
  return SS_RTRRegister_setAddr(r, button, x->level, SS_RLnkXpt_isCertain(x) ? x->src : SS_RLNK_UNCERTAIN);
}

void SS_RTRRegister_get(const SS_RTRRegData* r, const SS_DestBtn* button, int level, SS_RLnkXpt* out) {
  // The destination comes from the present delegation, not from the time of the store, so a button
  // delegated elsewhere since then takes its stored source to the new destination.
  const int dest = SS_DestBtn_getDest(button);
  if (!Filled(r) || !OfModule0(button) || !LevelOk(level)) {
    SS_RLnkXpt_initUncertain(out, dest, level);
    return;
  }
  SS_RLnkXpt_init(out, dest, level, r->src[button->btnNo][level]);
}

// There are two answers without a source: -1 when the record is empty or the place does not exist,
// 0xFFFF when an uncertain source was stored.
int SS_RTRRegister_getAddr(const SS_RTRRegData* r, const SS_DestBtn* button, int level) {
  if (!Filled(r) || !OfModule0(button) || !LevelOk(level)) return -1;
  return r->src[button->btnNo][level];
}

bool SS_RTRRegister_inhibited(const SS_RTRRegData* r, const SS_DestBtn* button, int level) {
  return SS_XptHoldAttr_inhibited(&r->hold, button->btnNo, level);
}

int SS_RTRRegister_getXptHoldAttrBmp(SS_RTRRegData* r, int button) {
  // This read can write: an empty record has its hold bytes cleared, so any valid button then
  // answers 0. The record therefore cannot be const, and a reader of the bank needs the lock as a
  // writer does.
  if (!Filled(r)) SS_XptHoldAttr_init(&r->hold);
  return SS_XptHoldAttr_getBmp(&r->hold, button);
}

int SS_RTRRegister_setXptHoldAttrBmp(SS_RTRRegData* r, int button, uint8_t byte) {
  if (!Filled(r) || FilledLocked(r)) return 0;
  return SS_XptHoldAttr_setBmp(&r->hold, button, byte) ? 1 : 0;
}

int SS_RTRRegister_copy(const SS_RTRRegData* src, SS_RTRRegData* dst, int dstNumber, int flags) {
  // Tested before the self-copy, so copying a locked register onto itself gives 0, not 1.
  if (FilledLocked(dst)) return 0;
  if (src == dst) return 1;
  if (flags & SS_EDIT_CONTENTS) {
    // The flags go along with the contents, so a copy of a locked register is locked too.
    dst->flags = src->flags;
    std::memcpy(dst->src, src->src, sizeof dst->src);
    dst->hold = src->hold;
  }
  if (flags & SS_EDIT_LABEL) std::memcpy(dst->label, src->label, sizeof dst->label);
  // Comes last so that it overrides a copied label: empty register 5 copied to 12 with both flag
  // bits ends with the label "12". A label-only copy onto an empty register likewise ends with the
  // default label.
  if (!Filled(dst)) SS_RTRRegister_defaultLabel(dst, dstNumber);
  return 1;
}

PiRecursiveMutex& SS_RTRBank_Mutex() {
  static PiRecursiveMutex mu;
  return mu;
}

// ---- register view ----------------------------------------------------------------------------------
// Each call holds the bank lock (the views are over records of the bank).
namespace {

SS_RTRRegData* Rec(const SS_Register* v) { return static_cast<SS_RTRRegData*>(v->body); }

// The swap temporary: one record, handed out until it is given back.
SS_RTRRegData g_tmpForSwap;
// Read and changed only under the bank lock.
bool g_tmpOut;

// The text stays valid until the next call on the same thread; to hold two labels at once, copy
// the first.
const char* GetLabel(const SS_Register* v) {
  // A copy with its NUL: the record's 9 bytes need not end in one.
  thread_local char text[9];
  if (!Rec(v)) return "";
  SS_RTRBankLock lock(SS_RTRBank_Mutex());
  SS_RTRRegister_getRegLabel(Rec(v), text, 9);
  text[8] = '\0';
  return text;
}
bool IsFilled(const SS_Register* v) {
  SS_RTRBankLock lock(SS_RTRBank_Mutex());
  return Rec(v) && Filled(Rec(v));
}
bool IsLocked(const SS_Register* v) {
  SS_RTRBankLock lock(SS_RTRBank_Mutex());
  return Rec(v) && FilledLocked(Rec(v));
}
void GetAttr(const SS_Register*, SS_Attr* out) { SS_Attr_init(out); }
// Looks only at the view, so it takes no lock. The swap temporary, with number 0, is not valid by
// this test.
bool IsValid(const SS_Register* v) { return Rec(v) && v->n >= 1 && v->n <= 99; }
// A locked register is refused and has to be unlocked first; deleting an empty one succeeds and
// resets it again.
bool Del(SS_Register* v, int) {
  SS_RTRBankLock lock(SS_RTRBank_Mutex());
  if (!Rec(v) || FilledLocked(Rec(v))) return false;
  SS_RTRRegister_init(Rec(v), v->n);
  return true;
}
// One lock spans reading the source and writing the destination, so no other holder of the lock
// sees a half-copied register.
bool Copy(SS_Register* src, SS_Register* dst, int kind, bool) {
  SS_RTRBankLock lock(SS_RTRBank_Mutex());
  return Rec(src) && Rec(dst) && SS_RTRRegister_copy(Rec(src), Rec(dst), dst->n, kind) == 1;
}
// A refusal on an empty register is not reported.
void SetLock(SS_Register* v, bool on) {
  SS_RTRBankLock lock(SS_RTRBank_Mutex());
  if (Rec(v)) SS_RTRRegister_setRegLock(Rec(v), on ? 1 : 0);
}
SS_Register* GetTmpForSwap(SS_Register*, SS_Register* tmp, int) {
  SS_RTRBankLock lock(SS_RTRBank_Mutex());
  // A second request before the temporary is given back gets null, as does a call without a view;
  // neither changes the flag.
  if (g_tmpOut || !tmp) return nullptr;
  g_tmpOut = true;
  // Number 0 does no harm to labels: an empty register copied here is labelled "0", and copying it
  // on to register 7 makes that "7" again.
  SS_RTRRegister_init(&g_tmpForSwap, 0);
  SS_RTRRegister_initReg(tmp, 0, &g_tmpForSwap);
  return tmp;
}
void DisposeTmpForSwap(SS_Register*, SS_Register*) {
  SS_RTRBankLock lock(SS_RTRBank_Mutex());
  // Only the flag is cleared; the old contents stay until the next request initialises the record.
  g_tmpOut = false;
}

// Labels change through the region (setLabel stays empty).
constexpr SS_RegisterTbl SS_RTRRegister_funcTbl = {
    nullptr, GetLabel, IsFilled, IsLocked, GetAttr, IsValid, Del, Copy, SetLock, GetTmpForSwap, DisposeTmpForSwap,
};

}  // namespace

// Only ties the view to the record, whose bytes are not touched. The view keeps the pointer, so
// the record has to outlive it.
void SS_RTRRegister_initReg(SS_Register* view, int n, SS_RTRRegData* r) { SS_Register_init(view, n, r, &SS_RTRRegister_funcTbl); }
