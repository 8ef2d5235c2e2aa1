/*
 * Reads keyer state from switcher unit 1's status image, puts byte counts in front of commands for
 * the senders, and keeps the delegation state of the keyer modules. The image readers check their
 * arguments, let element() turn an answer path into a pointer and an element size, and fetch bytes
 * through byte_at(). Module state lives in the global record of the initial status, reached
 * through global_byte(). Keyer_DelegKey and Keyer_TranDele start from the module's ME and
 * Keyer_Target combines both, so a missing ME ends as -1 at each level.
 */
#include <cstring>
#include <initializer_list>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/lgblock.h"
#include "menu_fmt/menu_genmsg.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keybus.h"

namespace keyer {

int Press(const LG_EV_MESSAGE* event) { return event ? MenuMsg_GetI32(event->value) : -1; }
uint32_t Tag(const LG_EV_MESSAGE* event) { return event ? lgDev_getTag(event) : 0; }

// Folds a conversion result outside 0..kKeyerModules-1 into -1, so callers need only a sign test
// before they index by module.
int ModuleOf(const NODE_BODY* node) {
  const int m = Lgblock_ConvKeyControlToModuleNo(node_getLgBlockNum(node));
  return m >= 0 && m < kKeyerModules ? m : -1;
}
int UsableModule(const NODE_BODY* node) {
  const int m = ModuleOf(node);
  // The inhibit status is asked only for a valid module, and only the value 1 blocks it.
  return m >= 0 && pnlStup_KeyControlModuleInhibit_GetStatus(m) != 1 ? m : -1;
}

namespace {
bool on_path(const NODE_BODY* node, const char* path) {
  const int b = node_getLgBlockNum(node);
  if (b >= LG_BLOCK_MAX || !LgBlock_Info[b].nodeStatus) return false;
  return node_querryActiveByAbsPath(LgBlock_Info[b].nodeStatus, b, path) == 1;
}
}  // namespace
bool SubTransitionActive(const NODE_BODY* node) { return on_path(node, "PNU_X_KEYER@KEY@TRA_S_M"); }
bool TransitionMode(const NODE_BODY* node) {
  return on_path(node, "PNU_X_KEYER@KEY@TRA_M") || SubTransitionActive(node);
}

// ---- status image ----------------------------------------------------------------------------
namespace {
// Element `index` of the leaf that the answer path `path` (group,
// command, further path bytes) names in unit 1's image; null outside.
const uint8_t* element(std::initializer_list<uint8_t> path, uint64_t index, uint64_t* size) {
  // Three fixed bytes leave room for 13 path bytes, and the loop below does not check the length;
  // the longest path used here, the resizer's, has 7. Bytes not filled stay 0, and the view always
  // spans all 16.
  uint8_t head[16] = {0x0A, 0x00, 13};
  size_t n = 3;
  for (uint8_t b : path) head[n++] = b;
  uint64_t offset = 0;
  const ZVK_CMD_TBL* leaf = zvkXCmd_getTable(PktView(head, sizeof head), 3, ZvkXcTbl, nullptr, &offset, nullptr);
  const uint8_t* unit = ZvkXBuf_TallyUnit(1);
  if (!leaf || !unit) return nullptr;
  // A leaf with count 0 is treated as one element, which also keeps the division below from
  // dividing by zero.
  const uint64_t count = leaf->count ? leaf->count : 1;
  if (index >= count) return nullptr;
  // The elements share the leaf equally: 72 bytes with count 8 give 9 each, so element 2 starts 18
  // bytes after the leaf.
  const uint64_t each = leaf->size / count;
  // Tests the end of the element, not its start, so that every byte below *size lies inside the
  // unit's image.
  if (offset + (index + 1) * each > kZvkXBufUnitBytes) return nullptr;
  *size = each;
  return unit + offset + index * each;
}
// A null element or a position past its end reads as 0, so a 0 from the readers may be a real
// value or a missing one. The load is atomic for one byte only; two bytes read in a row may come
// from different updates.
uint8_t byte_at(const uint8_t* e, uint64_t size, uint64_t at) {
  return e && at < size ? __atomic_load_n(e + at, __ATOMIC_RELAXED) : 0;
}
bool me_ok(int me) { return me >= 0 && me <= 5; }
bool key_ok(int key) { return key >= 0 && key <= 7; }
bool half_ok(int half) { return half == 0 || half == 1; }
}  // namespace

int KeyState(int me, uint8_t command, uint8_t sub, int key) {
  if (!me_ok(me) || !key_ok(key)) return 0;
  uint64_t size = 0;
  // {count, ME, command, sub-command, half, key, value}: the value at 7.
  const uint8_t* e = element({uint8_t(me), command, sub}, uint64_t(key), &size);
  return byte_at(e, size, 7);
}
int KeyStatePair(int me, uint8_t command, uint8_t sub, int key, uint8_t out[2]) {
  if (!me_ok(me) || !key_ok(key)) return 0;
  uint64_t size = 0;
  const uint8_t* e = element({uint8_t(me), command, sub}, uint64_t(key), &size);
  // Both value bytes, 7 and 8, must exist; otherwise `out` is left untouched.
  if (!e || size < 9) return 0;
  out[0] = byte_at(e, size, 7), out[1] = byte_at(e, size, 8);
  return 2;
}
int ResizerState(int me, int key) {
  if (!me_ok(me) || !key_ok(key)) return 0;
  uint64_t size = 0;
  const uint8_t* e = element({uint8_t(me), kCmdResize, 0, 1, uint8_t(key), 0x18, 0x00}, uint64_t(key), &size);
  // element() sets the size only on success, so size 0 covers the failed lookup and keeps size - 1
  // from wrapping around.
  return size ? byte_at(e, size, size - 1) : 0;
}
int ShowKeyState(int me, int key) {
  if (!me_ok(me) || !key_ok(key)) return 0;
  uint64_t size = 0;
  const uint8_t* e = element({uint8_t(me), 146}, uint64_t(key), &size);
  return byte_at(e, size, 7);
}
// Channel 3 reads bytes 11 and 12; a first byte of 0x16 gives ME 5, since the low two bits are
// shifted out. The ME is not range-checked here, and both outputs keep their old values when the
// result is false.
bool DmeAllocation(int channel, int* me, int* target) {
  if (channel < 0 || channel > 7) return false;
  uint64_t size = 0;
  const uint8_t* e = element({kDmeLink, 160, 0}, 0, &size);
  if (!e) return false;
  // {count, 160, 160, 0, then two bytes per channel}.
  *me = byte_at(e, size, 5 + 2u * unsigned(channel)) >> 2;
  *target = byte_at(e, size, 6 + 2u * unsigned(channel));
  return true;
}
int ClipTransState(int me, int half) {
  if (!me_ok(me) || !half_ok(half)) return 0;
  uint64_t size = 0;
  return byte_at(element({uint8_t(me), 154, 0}, uint64_t(half), &size), size, 6);
}
int NextTransByte(int me, int half) {
  if (!me_ok(me) || !half_ok(half)) return 0;
  uint64_t size = 0;
  return byte_at(element({uint8_t(me), 144}, uint64_t(half), &size), size, 6);
}
int TransType(int me, int half) {
  if (!me_ok(me) || !half_ok(half)) return 0;
  uint64_t size = 0;
  // 256 elements: e + 2 x (function + 64 x half); the background is function 0.
  return byte_at(element({uint8_t(me), 145}, 128u * unsigned(half), &size), size, 8);
}

int MeItemTail(int me, uint8_t command, unsigned index, int n, uint8_t* out) {
  if (!me_ok(me) || n < 1 || n > 2) return 0;
  uint64_t size = 0;
  const uint8_t* e = element({uint8_t(me), command}, index, &size);
  if (!e || size < uint64_t(n)) return 0;
  // Counts from the end of the element and keeps the order: size 9 with n 2 copies bytes 7 and 8.
  for (int i = 0; i < n; ++i) out[i] = byte_at(e, size, size - uint64_t(n) + uint64_t(i));
  return n;
}

int MeSubItemLast(int me, uint8_t command, uint8_t sub, unsigned index) {
  if (!me_ok(me)) return 0;
  uint64_t size = 0;
  const uint8_t* e = element({uint8_t(me), command, sub}, index, &size);
  return size ? byte_at(e, size, size - 1) : 0;
}

void MeItemWriteLast(int me, uint8_t command, unsigned index, uint8_t value) {
  if (!me_ok(me)) return;
  uint64_t size = 0;
  const uint8_t* e = element({uint8_t(me), command}, index, &size);
  // Patches the image in place, hence the const_cast. The atomic store matches the loads in
  // byte_at().
  if (e && size) __atomic_store_n(const_cast<uint8_t*>(e) + size - 1, value, __ATOMIC_RELAXED);
}

int SysTransItem(int me, uint8_t item) {
  if (!me_ok(me)) return 0;
  uint64_t size = 0;
  // Here the ME picks the element, while in the ME items above it is the first path byte.
  const uint8_t* e = element({0xA1, 0x92, item}, unsigned(me), &size);
  return size ? byte_at(e, size, size - 1) : 0;
}

// ---- sends -------------------------------------------------------------------------------------
namespace {
// `out` must have room for count + 2 bytes; the returned length includes the two count bytes.
int with_count(const uint8_t* bytes, int count, uint8_t* out) {
  MenuMsg_SetU16(out, uint16_t(count));
  memcpy(out + 2, bytes, size_t(count));
  return count + 2;
}
}  // namespace
void SendMe(int me, const uint8_t* bytes, int count) {
  uint8_t d[32];
  // 30 bytes plus the 2 count bytes fill the buffer exactly. An empty or longer command is dropped
  // without a report.
  if (count <= 0 || count > 30) return;
  Xpt_Send().sendME(1, 10, d, with_count(bytes, count, d), me);
}
void SendMeNow(int me, const uint8_t* bytes, int count) {
  uint8_t d[32];
  if (count <= 0 || count > 30) return;
  Xpt_Send().sendME_U(1, 10, d, with_count(bytes, count, d), me);
}
void SendDual(const uint8_t* bytes, int count) {
  uint8_t d[32];
  if (count <= 0 || count > 30) return;
  Xpt_Send().sendDual(1, 10, d, with_count(bytes, count, d));
}
void Operate(int block, const char* path) { Xpt_Send().operate(0, block, path); }
int PageSw(const char* text) { return Xpt_Send().pageSw(text); }

}  // namespace keyer

// ---- module delegation state ----------------------------------------------------------------------
// Payload bytes of the initial status that belong to the keyer modules:
// the ME of each module at 84 + module, the auto link flag at 184 +
// module (the global record starts at payload byte 16).
namespace {
// The 16 is taken off because the record pointer already stands at payload byte 16: module 2's ME
// is at record byte 70, payload byte 86.
constexpr size_t kMeAt = 84 - 16, kAutoLinkAt = 184 - 16;
uint8_t* global_byte(size_t at, int module) {
  uint8_t* g = InitStatus_Global();
  return g && module >= 0 && module < kKeyerModules ? g + at + size_t(module) : nullptr;
}
// A stored byte gives 0..255, so -1 can only mean no record or a bad module.
int load(size_t at, int module) {
  const uint8_t* p = global_byte(at, module);
  return p ? __atomic_load_n(p, __ATOMIC_RELAXED) : -1;
}
void store(size_t at, int module, int value) {
  if (uint8_t* p = global_byte(at, module)) __atomic_store_n(p, uint8_t(value), __ATOMIC_RELAXED);
}
}  // namespace

int Pnlmain_GetKeyerControlMe(int module) {
  const int me = load(kMeAt, module);
  // A stored byte above 5 counts as no ME.
  return me >= 0 && me <= 5 ? me : -1;
}
void Pnlmain_SetKeyerControlMe(int module, int me) {
  // An ME out of range leaves the old one in place, so this call cannot clear a delegation.
  if (me >= 0 && me <= 5) store(kMeAt, module, me);
}
int Pnlmain_GetKeyerAutoLink(int module) { return load(kAutoLinkAt, module) == 1 ? 1 : 0; }
void Pnlmain_SetKeyerAutoLink(int module, int on) { store(kAutoLinkAt, module, on ? 1 : 0); }

int Keyer_DelegKey(int module) {
  const int me = Pnlmain_GetKeyerControlMe(module);
  // The key delegation is kept per module and ME, so it is looked up only once the ME is known.
  const int key = me < 0 ? -1 : GinitSts_keyDeleGet(module, me);
  return key >= 0 && key <= 7 ? key : -1;
}
int Keyer_TranDele(int module) {
  const int me = Pnlmain_GetKeyerControlMe(module);
  const int t = me < 0 ? -1 : GinitSts_tranDeleGet(module, me);
  return t >= 0 && t <= 3 ? t : -1;
}
int Keyer_Target(int module) {
  const int key = Keyer_DelegKey(module);
  const int t = Keyer_TranDele(module);
  if (key < 0 || t < 0) return -1;
  static constexpr int kBase[4] = {64, 1, 32, 2};
  // Only transition delegations 0 and 2 add the key: t 0 with key 3 gives 67, t 2 with key 5 gives
  // 37, while t 1 and t 3 give 1 and 2. A valid key is still required for all four.
  return kBase[t] + (t == 0 || t == 2 ? key : 0);
}

void Keyer_ResetForTest() {
  keyer::Keyer_DispatchReset();
  keyer::Keyer_DelegReset();
  keyer::Keyer_KnobReset();
  keyer::Keyer_FuncReset();
  keyer::Keyer_EtcReset();
}
