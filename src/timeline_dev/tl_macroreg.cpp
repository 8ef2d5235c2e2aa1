#include "timeline_dev/tl_macroreg.h"

#include <cstring>

#include "keyframe/kf_attr.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_store.h"
#include "timeline_dev/tl_devman.h"
#include "timeline_dev/tl_misccodec.h"

namespace {
constexpr int kChannel = 14;
constexpr int kMaxReg = 250;
constexpr int kKindRecallPlain = 65;
constexpr int16_t kModeNone = 1;

// The record of a menu kind; false for a kind the menu may not send.
bool record_of(int kind, int n, TlMacroEvent_t* e) {
  switch (kind) {
    case 0: *e = {0, kModeNone}; return true;
    case 1:
    case kKindRecallPlain: *e = {static_cast<int16_t>(n), TL_MACRO_RECALL}; return true;
    case 2: *e = {static_cast<int16_t>(n), TL_MACRO_TAKE}; return true;
    case 3: *e = {0, TL_MACRO_TAKE_ALL}; return true;
    default: return false;
  }
}
void kind_of(const TlMacroEvent_t& e, int* kind, int* reg) {
  switch (e.kind) {
    case TL_MACRO_RECALL: *kind = 1, *reg = e.reg; return;
    case TL_MACRO_TAKE: *kind = 2, *reg = e.reg; return;
    case TL_MACRO_TAKE_ALL: *kind = 3, *reg = 0; return;
    default: *kind = 0, *reg = 0; return;
  }
}
bool in(int n, int lo, int hi) { return n >= lo && n <= hi; }
}  // namespace

int TLMacro_SetWorkBuf(int kind, int n) {
  const bool ok = kind == 0 || kind == 3 || ((kind == 1 || kind == 2) && in(n, 1, kMaxReg)) ||
                  (kind == kKindRecallPlain && in(n, 0, kMaxReg));
  TlMacroEvent_t e{};
  if (!ok || !record_of(kind, n, &e)) return 0;
  if (!kflIoRegReadReserve(kChannel, 0)) return 0;
  uint8_t* w = nullptr;
  {
    KfStoreLock lock(KfStore_Mutex());  // the keyframe engine writes it under this lock
    w = kfl_GetWorkBufTLMacroDTB();
    if (w) memcpy(w, &e, sizeof e);
  }
  kflIoRegReadRelease(kChannel, 0);
  return w ? 1 : 0;
}

int TLMacro_GetWorkBuf(int* kind, int* reg) {
  if (!kflIoRegReadReserve(kChannel, 0)) return 0;
  const uint8_t* w = nullptr;
  TlMacroEvent_t e{};
  {
    KfStoreLock lock(KfStore_Mutex());
    w = kfl_GetWorkBufTLMacroDTB();
    if (w) memcpy(&e, w, sizeof e);
  }
  kflIoRegReadRelease(kChannel, 0);
  if (!w) return 0;
  kind_of(e, kind, reg);
  return 1;
}

int TLMacro_SetRewEvnt(int kind, int n) {
  const bool ok = kind == 0 || kind == 3 || ((kind == 1 || kind == 2 || kind == kKindRecallPlain) && in(n, 0, kMaxReg));
  TlMacroEvent_t e{};
  if (!ok || !record_of(kind, n, &e)) return 0;
  TlEffAttrWrite txn;
  uint8_t* w = TL_DualEffAttrBuf_GetWriteAttr(kChannel, KF_ATTR_REWIND);
  if (!w) return 0;
  memcpy(w, &e, sizeof e);
  TL_DualEffAttrBuf_NotifyWriteAttrPart(kChannel, 0, KF_ATTR_REWIND);
  return 1;
}

int TLMacro_GetRewEvnt(int* kind, int* reg) {
  // The menu's reply pass ("Panel Main") reads the working register's
  // attribute while "Bkgd" may free and replace it (a recall): a copy.
  TlMacroEvent_t e{};
  if (!kfl_copyAttrDTB(kChannel, 0, KF_ATTR_REWIND, &e, sizeof e)) return 0;
  kind_of(e, kind, reg);
  return 1;
}

namespace {
// Plain: one byte, a recall of that register.
template <bool Rew>
bool plain_process(const MiscAddr&, bool write, PktView v) {
  if (!write) return true;
  if (!v.has(0, 1)) return false;
  (Rew ? TLMacro_SetRewEvnt : TLMacro_SetWorkBuf)(kKindRecallPlain, v[0]);
  return true;
}
template <bool Rew>
int plain_tally(const MiscAddr&, uint8_t* out, int cap) {
  int kind = 0, reg = 0;
  const int ok = (Rew ? TLMacro_GetRewEvnt : TLMacro_GetWorkBuf)(&kind, &reg);
  // The work buffer answers only when it can be read; the rewind event
  // answers 0 when there is none.
  if (cap < 1 || (!ok && !Rew)) return -1;
  out[0] = static_cast<uint8_t>(ok ? reg : 0);
  return 1;
}
// Extended: [kind][BE16 register].
template <bool Rew>
bool ext_process(const MiscAddr&, bool write, PktView v) {
  if (!write) return true;
  if (!v.has(0, 3)) return false;
  (Rew ? TLMacro_SetRewEvnt : TLMacro_SetWorkBuf)(v[0], v.be16(1));
  return true;
}
template <bool Rew>
int ext_tally(const MiscAddr&, uint8_t* out, int cap) {
  if (cap < 3) return -1;
  int kind = 0, reg = 0;
  if (!(Rew ? TLMacro_GetRewEvnt : TLMacro_GetWorkBuf)(&kind, &reg)) kind = 0, reg = 0;
  // A recall of register 0 is no action.
  if (kind == 1 && reg == 0) kind = 0;
  out[0] = static_cast<uint8_t>(kind);
  out[1] = static_cast<uint8_t>(reg >> 8);
  out[2] = static_cast<uint8_t>(reg);
  return 3;
}
}  // namespace

void TLMacro_RegCodecBind() {
  miscCodecTbl_bind(MISC_TLMACRO_BUF, {plain_process<false>, plain_tally<false>});
  miscCodecTbl_bind(MISC_TLMACRO_BUF_EXT, {ext_process<false>, ext_tally<false>});
  miscCodecTbl_bind(MISC_TLMACRO_REW, {plain_process<true>, plain_tally<true>});
  miscCodecTbl_bind(MISC_TLMACRO_REW_EXT, {ext_process<true>, ext_tally<true>});
}
