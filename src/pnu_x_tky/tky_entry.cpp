/*
 * Keeps what is being entered on a ten-key: a register number, a motion mode, a sub mode and
 * recall attributes. Each is a plain structure that must be initialised before its other functions
 * are used. The register buffer moves between set, typing and current; in the current state its
 * number is asked of the region link, with the region taken from the selector, and its own field
 * is ignored. Links from Tky_Links may be null, and then null or -1 is returned. The motion mode
 * can also live in a byte record, and the sub mode mirrors changes into a stored field.
 */
#include "pnu_x_tky/tky_entry.h"

#include <cstring>

#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"

namespace {
// The modulus of an entry: one digit more than the maximum has.
int Modulus(int maximum) {
  if (maximum <= 9) return 10;
  if (maximum <= 99) return 100;
  if (maximum <= 999) return 1000;
  return 10000;
}
// Drops leading digits until the number fits. With maximum 99, 123 becomes 23 in the first step;
// the second matters only for a maximum not made of nines: with 500, 734 becomes 34.
int Reduce(int n, int maximum) {
  int m = Modulus(maximum);
  n %= m;  // keeps the sign: -1 stays -1
  if (n > maximum) n %= m / 10;
  return n;
}
}  // namespace

void NU_RegInputBuf_init(NU_RegInputBuf* b, NU_RgnSelector* sel, NU_GlblMode* mode, int maximum) {
  b->number = -1;
  b->state = NU_REGIN_SET;
  b->selector = sel;
  b->maximum = maximum;
  b->glblMode = mode;
}

void NU_RegInputBuf_initForTky(NU_RegInputBuf* b, NU_RgnSelector* sel, int maximum) {
  auto f = Tky_Links().NU_SsTenKey_getGlblMode;
  NU_RegInputBuf_init(b, sel, f ? f() : nullptr, maximum);
}

void NU_RegInputBuf_input(NU_RegInputBuf* b, int digit) {
  // The first digit after a set or current number starts afresh: 23 set, then 5, gives 5 and not
  // 235.
  if (b->state == NU_REGIN_SET || b->state == NU_REGIN_CURRENT) {
    b->state = NU_REGIN_TYPING;
    b->number = 0;
  }
  // An empty buffer holds -1, so the digit replaces it; shifting would give -10 plus the digit.
  if (digit == -1 || b->number == -1) {
    b->number = static_cast<int16_t>(digit);
    return;
  }
  // With maximum 999 the product reaches at most 9999, which fits 16 bits before it is reduced.
  int16_t n = static_cast<int16_t>(b->number * 10 + digit);
  b->number = static_cast<int16_t>(Reduce(n, b->maximum));
}

void NU_RegInputBuf_initBuf(NU_RegInputBuf* b, int n) {
  b->number = static_cast<int16_t>(Reduce(n, b->maximum));
  b->state = NU_REGIN_SET;
}

void NU_RegInputBuf_initCurReg(NU_RegInputBuf* b) { b->state = NU_REGIN_CURRENT; }

void NU_RegInputBuf_notifyChgCurReg(NU_RegInputBuf* b) {
  if (b->state == NU_REGIN_SET) b->state = NU_REGIN_CURRENT;
}

int NU_RegInputBuf_getStat(const NU_RegInputBuf* b) { return b->state; }

int NU_RegInputBuf_getReferencingRgn(const NU_RegInputBuf* b) {
  if (!b->selector) return SS_RGN_NONE;
  REGION_SELECT s;
  NU_RgnSelector_getRgnSel(b->selector, &s);
  if (SS_RgnGrp_includes(&s, 54)) return 54;
  if (SS_RgnGrp_includes(&s, 53)) return 53;
  return NU_RgnSelector_getRefRgn(b->selector);
}

int NU_RegInputBuf_getNumber(const NU_RegInputBuf* b) {
  if (b->state != NU_REGIN_CURRENT) return b->number;
  auto f = Tky_Links().SS_Region_getCurRegNo;
  return f ? f(NU_RegInputBuf_getReferencingRgn(b), b->glblMode) : -1;
}

const void* NU_RegInputBuf_getReferencingPhsRgn(const NU_RegInputBuf* b) {
  auto f = Tky_Links().SS_Region_getPhsRgn;
  return f ? f(NU_RegInputBuf_getReferencingRgn(b), b->glblMode) : nullptr;
}

// ---- motion mode ------------------------------------------------------------------------

void NU_MtnMode_init(NU_MtnMode* m) { *m = {NU_MTN_NORMAL, NU_MTN_RECALL}; }

void NU_MtnMode_set(NU_MtnMode* m, int value) {
  if (value == NU_MTN_RECALL || value == NU_MTN_STORE) {
    m->normalMode = value;
    m->mode = NU_MTN_NORMAL;
  } else if (value >= NU_MTN_NORMAL && value <= NU_MTN_MACRO_EVENT) {
    m->mode = value;
  }
}

int NU_MtnMode_get(const NU_MtnMode* m) { return m->mode == NU_MTN_NORMAL ? m->normalMode : m->mode; }
int NU_MtnMode_getNormalMode(const NU_MtnMode* m) { return m->normalMode; }

void NU_MtnMode_initRecord(uint8_t* record) {
  NU_MtnMode m;
  NU_MtnMode_init(&m);
  std::memcpy(record, &m, sizeof m);
}

void NU_MtnMode_setRecord(uint8_t* record, int value) {
  NU_MtnMode m;
  // Copied out and back because a byte pointer need not be aligned for the structure.
  std::memcpy(&m, record, sizeof m);
  NU_MtnMode_set(&m, value);
  std::memcpy(record, &m, sizeof m);
}

// ---- sub mode ---------------------------------------------------------------------------

namespace {
void SubModeTo(NU_SubMode* s, int mode) {
  s->mode = mode;
  s->valid = 1;
  // Written on a change only: the tallies set it every field, and an
  // unchanged value must not mark the setup image changed.
  if (s->store && *s->store != mode) *s->store = mode;
}
}  // namespace

void NU_SubMode_init(NU_SubMode* s, int32_t* store) {
  s->store = store;
  // Starts from the stored value, so a mode saved earlier survives the init.
  s->mode = store ? *store : 0;
  s->valid = 1;
}
void NU_SubMode_toSnapshotMode(NU_SubMode* s) { SubModeTo(s, 0); }
void NU_SubMode_toEffectMode(NU_SubMode* s) { SubModeTo(s, 1); }
int NU_SubMode_getCarefully(const NU_SubMode* s) { return s->valid ? s->mode : 3; }

// ---- recall attribute entry -------------------------------------------------------------

void NU_AttrInputBuf_init(NU_AttrInputBuf* b) {
  SS_Attr_init(&b->attr);
  SS_Attr_init(&b->changed);
  b->state = NU_ATTR_NORMAL;
}

void NU_AttrInputBuf_initByVal(NU_AttrInputBuf* b, const SS_Attr* attr) {
  // While storing, the attributes entered so far stay; the change marks are cleared in either
  // state.
  if (b->state != NU_ATTR_STORING) SS_Attr_copy(&b->attr, attr);
  SS_Attr_init(&b->changed);
}

const SS_Attr* NU_AttrInputBuf_get(const NU_AttrInputBuf* b) { return &b->attr; }
const SS_Attr* NU_AttrInputBuf_isChanged(const NU_AttrInputBuf* b) { return &b->changed; }
bool NU_AttrInputBuf_isChangedAny(const NU_AttrInputBuf* b) { return SS_Attr_isOnAny(&b->changed); }

int NU_AttrInputBuf_getAttrIDFromLDT(uint64_t tag) {
  if (tag == 0x50011) return 2;
  if (tag == 0x50012) return 1;
  // Unknown tags share attribute 0 with no error, so a toggle with one changes attribute 0.
  return 0;
}

namespace {
void ToggleId(NU_AttrInputBuf* b, int id) {
  b->state = NU_ATTR_NORMAL;
  SS_Attr_toggle(&b->attr, id);
  // Set, not toggled: two presses restore the attribute but still count as a change.
  SS_Attr_set(&b->changed, id);
}
}  // namespace

void NU_AttrInputBuf_toggleLDT(NU_AttrInputBuf* b, uint64_t tag) { ToggleId(b, NU_AttrInputBuf_getAttrIDFromLDT(tag)); }
void pnu_x_NU_AttrInputBuf_toggleLBT(NU_AttrInputBuf* b, int code) { ToggleId(b, code == 0x4000 ? 2 : 0); }
void NU_AttrInputBuf_toStoring(NU_AttrInputBuf* b) { b->state = NU_ATTR_STORING; }
void NU_AttrInputBuf_toNormal(NU_AttrInputBuf* b) { b->state = NU_ATTR_NORMAL; }
int NU_AttrInputBuf_getStat(const NU_AttrInputBuf* b) { return b->state; }
