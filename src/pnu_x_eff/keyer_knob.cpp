// Knob state of the keyer modules and its range-checked accessors.
#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff/keyer_int.h"

namespace {

// The page table takes 12 ME slots and the other tables 6, so deleg_me 7 is accepted by the
// knob_dele accessors and refused by those for info, display selection and shift.
constexpr int kMe = 6, kMeSlots = 12, kKeys = 8, kPages = 24;
// This is the last valid page index, so it passes the deleg_knob check and can index the page
// tables. The knob_dele getter also returns it for bad arguments.
constexpr uint8_t kNoPage = 23;

uint8_t PNU_X_knob_dele[kKeyerModules][kMeSlots][kKeys];
uint8_t PNU_X_knob_info[kKeyerModules][kMe][kKeys][kPages];
uint8_t PNU_X_knob_dsp_sel[kKeyerModules][kMe][kKeys][kPages];
// Constant 0 or 1 per page, not touched by the reset; the entry for kNoPage is 0.
constexpr uint8_t PNU_X_KEYER_ANLOG_KNOB[kPages] = {0, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0,
                                                    0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0};
uint8_t PNU_X_keyer_over_ride[kKeyerModules];
uint8_t PNU_X_keyer_high_tally_set[kKeyerModules];
uint8_t keyer_assign_shift[kKeyerModules][kMe][kKeys];
uint8_t PNU_X_fm_feed_req;

// Relaxed access keeps each byte whole but sets no order between tables: another thread may see a
// new page before or after the tally flag stored with it.
uint8_t ld(const uint8_t& b) { return __atomic_load_n(&b, __ATOMIC_RELAXED); }
void st(uint8_t& b, uint8_t v) { __atomic_store_n(&b, v, __ATOMIC_RELAXED); }

// The accessors, each with one error counter per argument.
enum Acc {
  // These values index both kAccName and over_count, so a new accessor needs its name at the same
  // position in the list below.
  A_GET_DELE, A_SET_DELE, A_GET_INFO, A_SET_INFO, A_GET_DSP, A_SET_DSP, A_ANLOG, A_OVER, A_GET_HIGH, A_SET_HIGH,
  A_GET_SHIFT, A_SET_SHIFT, A_COUNT
};
constexpr const char* kAccName[A_COUNT] = {
    "Pnlmain_GetPNU_X_knob_dele",          "Pnlmain_SetPNU_X_knob_dele",          "Pnlmain_GetPNU_X_knob_info",
    "Pnlmain_SetPNU_X_knob_info",          "Pnlmain_GetPNU_X_knob_dsp_sel",       "Pnlmain_SetPNU_X_knob_dsp_sel",
    "Pnlmain_GetPNU_X_KEYER_ANLOG_KNOB",   "Pnlmain_GetPNU_X_keyer_over_ride",    "Pnlmain_GetPNU_X_keyer_high_tally_set",
    "Pnlmain_SetPNU_X_keyer_high_tally_set", "Pnlmain_Getkeyer_assign_shift",     "Pnlmain_Setkeyer_assign_shift",
};
// The second index is the argument's position; 4 is what the knob_info and knob_dsp_sel accessors
// need, and a fifth argument would need a wider table.
std::atomic<int> over_count[A_COUNT][4];

// The value is unsigned, so the upper limit is the only test needed; a negative int narrowed by a
// caller arrives as a large number, -1 as 255.
struct Arg {
  const char* name;
  uint8_t value;
  int limit;
};
// True when every argument is below its limit; otherwise the first one
// out of range is reported (an error line for the first 10 of its
// counter, the echo line while the range-error echo is on).
template <size_t N>
bool args_ok(Acc acc, const Arg (&args)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (args[i].value < args[i].limit) continue;
    // fetch_add returns the count before the increment, so old values 0 to 9 print and the
    // eleventh error is only counted. The echo below has no such limit.
    if (over_count[acc][i].fetch_add(1, std::memory_order_relaxed) < 10)
      flog_err("pnl", "%s : %s=%d Over\n", kAccName[acc], args[i].name, args[i].value);
    if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s : %s=%d Over\n", kAccName[acc], args[i].name, args[i].value);
    return false;
  }
  return true;
}
// Each macro builds one Arg initialiser whose text is the name shown in the error line. The order
// in the array decides which bad argument is reported.
#define KEY_NO(k) {"key_no", k, kKeyerModules}
#define DELEG_ME(m, n) {"deleg_me", m, n}
#define DELEG_KEY(k) {"deleg_key", k, kKeys}
#define DELEG_KNOB(p) {"deleg_knob", p, kPages}

}  // namespace

uint8_t Pnlmain_GetPNU_X_knob_dele(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key) {
  const Arg a[] = {KEY_NO(key_no), DELEG_ME(deleg_me, kMeSlots), DELEG_KEY(deleg_key)};
  return args_ok(A_GET_DELE, a) ? ld(PNU_X_knob_dele[key_no][deleg_me][deleg_key]) : kNoPage;
}
// The page value itself is not checked: a 24 would be stored here and refused later when passed on
// as deleg_knob.
void Pnlmain_SetPNU_X_knob_dele(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t value) {
  const Arg a[] = {KEY_NO(key_no), DELEG_ME(deleg_me, kMeSlots), DELEG_KEY(deleg_key)};
  if (args_ok(A_SET_DELE, a)) st(PNU_X_knob_dele[key_no][deleg_me][deleg_key], value);
}
// Stores the new page only while the old one is still `expected`, so a change made in between is
// not overwritten. False means either a different page or a bad argument; bad arguments count on
// the plain setter's counters.
bool Pnlmain_CasPNU_X_knob_dele(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t expected, uint8_t value) {
  const Arg a[] = {KEY_NO(key_no), DELEG_ME(deleg_me, kMeSlots), DELEG_KEY(deleg_key)};
  if (!args_ok(A_SET_DELE, a)) return false;
  // The exchange is the strong form, so it does not fail without a real difference. On failure it
  // writes the current page into the local copy of `expected`, which the caller does not see.
  return __atomic_compare_exchange_n(&PNU_X_knob_dele[key_no][deleg_me][deleg_key], &expected, value, false,
                                     __ATOMIC_RELAXED, __ATOMIC_RELAXED);
}
uint8_t Pnlmain_GetPNU_X_knob_info(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t deleg_knob) {
  const Arg a[] = {KEY_NO(key_no), DELEG_ME(deleg_me, kMe), DELEG_KEY(deleg_key), DELEG_KNOB(deleg_knob)};
  // Bad arguments give 0, the same as an entry still at its start value.
  return args_ok(A_GET_INFO, a) ? ld(PNU_X_knob_info[key_no][deleg_me][deleg_key][deleg_knob]) : 0;
}
void Pnlmain_SetPNU_X_knob_info(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t deleg_knob,
                                uint8_t value) {
  const Arg a[] = {KEY_NO(key_no), DELEG_ME(deleg_me, kMe), DELEG_KEY(deleg_key), DELEG_KNOB(deleg_knob)};
  if (args_ok(A_SET_INFO, a)) st(PNU_X_knob_info[key_no][deleg_me][deleg_key][deleg_knob], value);
}
uint8_t Pnlmain_GetPNU_X_knob_dsp_sel(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t deleg_knob) {
  const Arg a[] = {KEY_NO(key_no), DELEG_ME(deleg_me, kMe), DELEG_KEY(deleg_key), DELEG_KNOB(deleg_knob)};
  return args_ok(A_GET_DSP, a) ? ld(PNU_X_knob_dsp_sel[key_no][deleg_me][deleg_key][deleg_knob]) : 0;
}
void Pnlmain_SetPNU_X_knob_dsp_sel(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t deleg_knob,
                                   uint8_t value) {
  const Arg a[] = {KEY_NO(key_no), DELEG_ME(deleg_me, kMe), DELEG_KEY(deleg_key), DELEG_KNOB(deleg_knob)};
  if (args_ok(A_SET_DSP, a)) st(PNU_X_knob_dsp_sel[key_no][deleg_me][deleg_key][deleg_knob], value);
}
uint8_t Pnlmain_GetPNU_X_KEYER_ANLOG_KNOB(uint8_t knob_no) {
  const Arg a[] = {{"knob_no", knob_no, kPages}};
  // 255 lies outside the table's 0 and 1, so a caller can tell a bad knob number from an answer.
  return args_ok(A_ANLOG, a) ? PNU_X_KEYER_ANLOG_KNOB[knob_no] : 255;
}
uint8_t Pnlmain_GetPNU_X_keyer_over_ride(uint8_t key_no) {
  const Arg a[] = {KEY_NO(key_no)};
  return args_ok(A_OVER, a) ? ld(PNU_X_keyer_over_ride[key_no]) : 255;
}
uint8_t Pnlmain_GetPNU_X_keyer_high_tally_set(uint8_t key_no) {
  const Arg a[] = {KEY_NO(key_no)};
  return args_ok(A_GET_HIGH, a) ? ld(PNU_X_keyer_high_tally_set[key_no]) : 255;
}
void Pnlmain_SetPNU_X_keyer_high_tally_set(uint8_t key_no, uint8_t value) {
  const Arg a[] = {KEY_NO(key_no)};
  if (args_ok(A_SET_HIGH, a)) st(PNU_X_keyer_high_tally_set[key_no], value);
}
uint8_t Pnlmain_Getkeyer_assign_shift(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key) {
  const Arg a[] = {KEY_NO(key_no), DELEG_ME(deleg_me, kMe), DELEG_KEY(deleg_key)};
  return args_ok(A_GET_SHIFT, a) ? ld(keyer_assign_shift[key_no][deleg_me][deleg_key]) : 255;
}
void Pnlmain_Setkeyer_assign_shift(uint8_t key_no, uint8_t deleg_me, uint8_t deleg_key, uint8_t value) {
  const Arg a[] = {KEY_NO(key_no), DELEG_ME(deleg_me, kMe), DELEG_KEY(deleg_key)};
  if (args_ok(A_SET_SHIFT, a)) st(keyer_assign_shift[key_no][deleg_me][deleg_key], value);
}
uint8_t Pnlmain_GetPNU_X_fm_feed_req() { return ld(PNU_X_fm_feed_req); }

void Keyer_SetOverRide(int module, int value) {
  // The int is checked before it is narrowed and a bad module is ignored silently, without the
  // error counters.
  if (module >= 0 && module < kKeyerModules) st(PNU_X_keyer_over_ride[module], uint8_t(value));
}
void Keyer_SetFmFeedReq(int value) { st(PNU_X_fm_feed_req, uint8_t(value)); }
// Besides storing the page it sets the module's high tally flag to 1, which the plain page setter
// does not do. The arguments are narrowed first, so a key of -1 reaches the check as 255 and is
// reported.
void Keyer_KnobPage(int module, int me, int key, int page) {
  Pnlmain_SetPNU_X_knob_dele(uint8_t(module), uint8_t(me), uint8_t(key), uint8_t(page));
  Pnlmain_SetPNU_X_keyer_high_tally_set(uint8_t(module), 1);
}

namespace keyer {
// Runs during static initialisation through g_started and again from Keyer_ResetForTest. The
// memsets work because every entry is one byte, but they are not atomic, so no accessor should run
// at the same time.
void Keyer_KnobReset() {
  // Every slot starts with no page, since 0 would be a real page.
  memset(PNU_X_knob_dele, kNoPage, sizeof PNU_X_knob_dele);
  memset(PNU_X_knob_info, 0, sizeof PNU_X_knob_info);
  memset(PNU_X_knob_dsp_sel, 0, sizeof PNU_X_knob_dsp_sel);
  memset(PNU_X_keyer_over_ride, 0, sizeof PNU_X_keyer_over_ride);
  memset(PNU_X_keyer_high_tally_set, 1, sizeof PNU_X_keyer_high_tally_set);
  memset(keyer_assign_shift, 0, sizeof keyer_assign_shift);
  PNU_X_fm_feed_req = 0;
  // Clearing the counters also lets the first ten error lines per argument print again.
  for (auto& acc : over_count)
    for (auto& c : acc) c.store(0, std::memory_order_relaxed);
}
}  // namespace keyer

namespace {
// The tables' start values before the first event.
const bool g_started = (keyer::Keyer_KnobReset(), true);
}  // namespace
