/*
 * Turns timeline changes into menu messages, a limited number per pass. Setters mark regions and
 * registers in one of two change sets under a lock. `tlDspCheck` flips the index, keeps what the
 * report-on set asks for and ORs it into `tlDspLeft`, then works that pending set off: region
 * messages, status records, info, register status, temporary dissolves. What the budget or a
 * refused send leaves over stays pending, and the resume counters let the next pass go on behind
 * it. `tlDspInit` must run first, because the register templates are zero until then, and passes
 * do nothing until a report-on request has set `tlDspStart`.
 */
#include "timeline/tl_dsp.h"

#include <cstring>
#include <mutex>
#include <type_traits>

#include "common/flog.h"
#include "common/msgq.h"
#include "menu_if/menu_msg.h"
#include "menu_if/pnlmacrocmd.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "setup/setup_keyer.h"
#include "slots/pnlmain_slots.h"
#include "snapshot/ss_region.h"
#include "snapshot/ss_state.h"
#include "timeline/tl_menureg.h"

TlDspItemSet tl_dsp_rep_on;
// `tl_dsp_select & 1` names the set the setters write; the other one has been consumed and zeroed
// by the last pass.
TlDspItemSet tl_dsp_change[2];
uint8_t tl_dsp_select;
// Only the pass works on this set, and it does so without `g_change`, so a setter on another
// thread must not write here.
TlDspItemSet tlDspLeft;
uint8_t tlDspStart;
uint8_t tlDspRefreshRgn;
// Resume positions of the status walk, the info walk and the register pass, in that order; 0 means
// start from the front. The first two count regions and the third counts register slots. The slots
// of all groups add up to 12672 + 4752 + 4096 = 21520, which fits 16 bits.
uint16_t tlDspContinueCtr[3];

// `take_changes` merges and clears item sets byte by byte, which is valid only while the type
// stays trivially copyable.
static_assert(std::is_trivially_copyable_v<TlDspItemSet>);

namespace {

// The setters' read-modify-write and the pass's merge-and-clear of the
// change sets exclude each other (a setter that picked the index just
// before the flip would otherwise write into the set being consumed); the
// menu's requests on "Panel Main" and the pass on "Panel Status" share
// the report-on set, the start flag and the refresh flag under it too.
std::mutex g_change;

uint8_t tlDspRegStsAllQDE[52];
uint8_t tlDspRegStsAllZVK[13];
uint8_t tlDspRegStsAllPNL[32];

// ---- region tables ----
constexpr uint8_t N = 0xFF;
constexpr uint8_t tlDspCvtRgnZVK1[2][16] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                            {N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N}};
// Ids are not in index order here: index 1 is id 82 and index 4 is id 81. `N` marks an index
// without a display id, and the senders return -1 for it.
constexpr uint8_t tlDspCvtRgnZVK2[2][8] = {{80, 82, N, N, 81, 83, N, N}, {N, N, N, N, N, N, N, N}};
// The two halves of a row share selection bits: index 0 is id 16 and index 4 is id 32, and
// `id_bit` maps both to word 0 bit 0.
constexpr uint8_t tlDspCvtRgnQDE[4][8] = {{16, 17, 18, 19, 32, 33, 34, 35},
                                          {20, 21, 22, 23, 36, 37, 38, 39},
                                          {N, N, N, N, N, N, N, N},
                                          {N, N, N, N, N, N, N, N}};
constexpr uint8_t tlDspCvtRgnPNL[16] = {48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 64, 65, 69, 68};
constexpr int kMacroId = 68;

// Panel channel -> 6 bytes of physical selection: words {flags, devices, macro}.
struct RgnAssoc {
  int32_t channel;
  uint16_t w[3];
};
// The last row, channel -1, is the all-zero answer for a channel that is not in the table.
constexpr RgnAssoc tlStatusDisp_RgnAssoc[17] = {
    {0, {0, 1u << 0, 0}},   {1, {0, 1u << 1, 0}},   {2, {0, 1u << 2, 0}},   {3, {0, 1u << 3, 0}},
    {4, {0, 1u << 4, 0}},   {5, {0, 1u << 5, 0}},   {6, {0, 1u << 6, 0}},   {7, {0, 1u << 7, 0}},
    {8, {0, 1u << 8, 0}},   {9, {0, 1u << 9, 0}},   {10, {0, 1u << 10, 0}}, {11, {0, 1u << 11, 0}},
    {12, {1, 0, 0}},        {13, {2, 0, 0}},        {14, {4, 0, 0}},        {15, {1, 0, 1}},
    {-1, {0, 0, 0}},
};

// One engine group of an item set as the walks see it.
struct Grp {
  int kind, group, regions, bytes;
  uint16_t* sts;
  uint16_t* stsHold;
  uint16_t* inf;
  uint16_t* infHold;
  uint16_t* reg;
  uint8_t* regBits;  // regions x bytes
  uint16_t* tmp;
  const uint8_t* all;  // the every-register template
  bool banked;         // 3 registers in every 13th byte
};
template <int R, int B>
Grp grp_of(TlDspGroup<R, B>& g, int kind, int group, const uint8_t* all, bool banked) {
  return Grp{kind, group, R, B, &g.sts, g.stsHold, &g.inf, g.infHold, &g.reg, &g.regBits[0][0], &g.tmp, all, banked};
}
// The groups in scan order.
constexpr int kGroups = 9;
// The order fixes the positions that the resume counters hold, and `grp_index` has to give the
// same numbers. ZVK and ZVK2 alternate, so ZVK2 group 0, region 1 sits at position 32 + 16 + 1 =
// 49.
Grp grp_at(TlDspItemSet& s, int i) {
  switch (i) {
    case 0: case 1: case 2: case 3: return grp_of(s.qde[i], TLK_QDE, i, tlDspRegStsAllQDE, true);
    case 4: return grp_of(s.zvk[0], TLK_ZVK, 0, tlDspRegStsAllZVK, true);
    case 5: return grp_of(s.zvk2[0], TLK_ZVK2, 0, tlDspRegStsAllZVK, true);
    case 6: return grp_of(s.zvk[1], TLK_ZVK, 1, tlDspRegStsAllZVK, true);
    case 7: return grp_of(s.zvk2[1], TLK_ZVK2, 1, tlDspRegStsAllZVK, true);
    default: return grp_of(s.pnl, TLK_PNL, 0, tlDspRegStsAllPNL, false);
  }
}
int grp_index(int kind, int group) {
  switch (kind) {
    case TLK_QDE: return group >= 0 && group < 4 ? group : -1;
    case TLK_ZVK: return group == 0 ? 4 : group == 1 ? 6 : -1;
    case TLK_ZVK2: return group == 0 ? 5 : group == 1 ? 7 : -1;
    case TLK_PNL: return 8;
    default: return -1;
  }
}
// A bank of 13 bytes holds 12 * 8 + 3 = 99 registers, so 52 bytes give 396 slots. An unbanked
// group counts 8 slots a byte, even where its template leaves the top bits clear.
int slots_of(const Grp& g) { return g.banked ? g.bytes / 13 * 99 : g.bytes * 8; }
int bits_in(const Grp& g, int byte) { return g.banked && byte % 13 == 12 ? 3 : 8; }
// The register a bit stands for.
int reg_of(const Grp& g, int byte, int bit) {
  // Registers count from 1 and each bank starts at a multiple of 100 plus 1. Byte 12 bit 2 gives
  // 96 + 1 + 2 = 99, and byte 13 bit 0 gives 104 - 4 + 1 = 101, so no bit stands for register 100.
  return g.banked ? 8 * byte - 4 * (byte / 13) + 1 + bit : 8 * byte + 1 + bit;
}

// ---- change notifications ----
template <typename F>
void change(int kind, int group, int region, F f) {
  // The index is read inside the lock, so a mark lands in the set that the next flip releases. An
  // unknown kind, group or region falls through without a mark.
  std::lock_guard<std::mutex> lock(g_change);
  const int gi = grp_index(kind, group);
  if (gi < 0) return;
  Grp g = grp_at(tl_dsp_change[tl_dsp_select & 1], gi);
  if (region < 0 || region >= g.regions) return;
  f(g, region);
}
// `mask` is a pointer to a member of `Grp`, which lets one function serve the status, info and
// dissolve masks.
void mark(int kind, int group, int region, uint16_t* Grp::*mask) {
  change(kind, group, region, [mask](Grp& g, int r) { *(g.*mask) |= static_cast<uint16_t>(1u << r); });
}
// With `previous` the XOR marks only the registers whose bit differs: 0x0F against 0x0D marks
// 0x02. Without it each register set in `bits` is marked. Marks are ORed in, so those not yet
// consumed stay.
void mark_reg(int kind, int group, int region, const uint8_t* bits, const uint8_t* previous) {
  if (!bits) return;
  change(kind, group, region, [&](Grp& g, int r) {
    uint8_t* dst = g.regBits + r * g.bytes;
    for (int i = 0; i < g.bytes; ++i) dst[i] |= previous ? static_cast<uint8_t>(bits[i] ^ previous[i]) : bits[i];
    *g.reg |= static_cast<uint16_t>(1u << r);
  });
}

// ---- where the pass sends ----
int out_send(const void* body, int size) {
  // Without a linked function the result is 0, which `tlDspSendCmd` turns into -2, so walk items
  // stay pending rather than being dropped.
  const auto f = PnlMain_Links().MenuIf_SendMsgFromPnl;
  return f ? f(body, size) : 0;
}
TlDspOut g_out{};
int send_body(const void* body, int size) { return g_out.send ? g_out.send(body, size) : out_send(body, size); }
bool store_batch(int len, const void* data) {
  return g_out.store ? g_out.store(0, len, data, 0x1000) : mpgMsgStore(0, len, data, 0x1000);
}
void flush_batch() {
  if (g_out.flush) g_out.flush(0);
  else mpgMsgSend(0);
}

bool p2_trigger() { return pnlStup_isP2Trigger(); }
// Bit 15 of word 2 is display id 67 and bit 12 is id 64; the latter goes only while the P2 trigger
// setup is on.
void mask_sp_p2(REGION_SELECT* sel) {
  sel->word[2] &= 0x7FFF;
  if (p2_trigger()) sel->word[2] &= static_cast<uint16_t>(~(1u << 12));
}
NU_RgnSelector* common_selector() { return NU_SsTenKey_getCommonRgnSelector(); }

// The `_REGION_SELECT` bit of a display id: word and mask; false for a
// free id.
bool id_bit(int id, int* word, uint16_t* mask) {
  if (id >= 0 && id <= 15) { *word = 1; *mask = static_cast<uint16_t>(1u << id); return true; }
  // Ids 16 and 32 both leave remainder 0, so 19 and 35 share bit 3 of word 0.
  if ((id >= 16 && id <= 23) || (id >= 32 && id <= 39)) { *word = 0; *mask = static_cast<uint16_t>(1u << (id % 16)); return true; }
  if (id >= 48 && id <= 59) { *word = 2; *mask = static_cast<uint16_t>(1u << (id - 48)); return true; }
  if (id >= 64 && id <= 67) { *word = 2; *mask = static_cast<uint16_t>(1u << (id - 64 + 12)); return true; }
  if (id == 68) { *word = 4; *mask = 1u << 2; return true; }
  if (id == 69) { *word = 3; *mask = 1u << 6; return true; }
  static constexpr uint16_t kMe45[4] = {0x01, 0x10, 0x02, 0x20};
  if (id >= 80 && id <= 83) { *word = 5; *mask = kMe45[id - 80]; return true; }
  return false;
}
bool panel_id(int id) { return (id >= 48 && id <= 59) || (id >= 64 && id <= 69); }

// The display id of the reference region: the first set bit in the
// menu's order; 0xFF for none.
uint8_t ref_id(const REGION_SELECT& s) {
  // This inverts `id_bit`, except that a word 0 bit gives an id from 16 to 23 and never its twin
  // from 32 to 39.
  for (int b = 0; b < 16; ++b) if (s.word[1] >> b & 1u) return static_cast<uint8_t>(b);
  for (int b = 0; b < 8; ++b) if (s.word[0] >> b & 1u) return static_cast<uint8_t>(16 + b);
  for (int b = 0; b < 12; ++b) if (s.word[2] >> b & 1u) return static_cast<uint8_t>(48 + b);
  for (int b = 12; b < 16; ++b) if (s.word[2] >> b & 1u) return static_cast<uint8_t>(64 + b - 12);
  if (s.word[4] & 0x04) return 68;
  if (s.word[3] & 0x40) return 69;
  static constexpr struct { uint16_t bit; uint8_t id; } kMe45[4] = {{0x01, 80}, {0x10, 81}, {0x02, 82}, {0x20, 83}};
  for (const auto& m : kMe45) if (s.word[5] & m.bit) return m.id;
  return 0xFF;
}
// Active and selected sets as the region messages carry them: w2 bits 0
// to 14 and w3 bit 6 (P2 off with the P2 trigger setup).
void region_msg_mask(REGION_SELECT* s) {
  if (p2_trigger()) s->word[2] &= static_cast<uint16_t>(~(1u << 12));
  s->word[2] &= 0x7FFF;
  s->word[3] &= 0x40;
}

}  // namespace

int tlDspRgnId(int kind, int group, int index) {
  switch (kind) {
    case TLK_ZVK: return group >= 0 && group < 2 && index >= 0 && index < 16 ? tlDspCvtRgnZVK1[group][index] : N;
    case TLK_ZVK2: return group >= 0 && group < 2 && index >= 0 && index < 8 ? tlDspCvtRgnZVK2[group][index] : N;
    case TLK_QDE: return group >= 0 && group < 4 && index >= 0 && index < 8 ? tlDspCvtRgnQDE[group][index] : N;
    case TLK_PNL: return index >= 0 && index < 16 ? tlDspCvtRgnPNL[index] : N;
    default: return N;
  }
}

// Finds the engine region behind the reference id and copies the first 4 of its 9 status bytes.
// Word 0 bit 4, for instance, gives id 20, which is QDE group 1, region 0. Returns 0 with `out`
// untouched when there is no region or no status.
int TLKF_GetRgnCurTime(const REGION_SELECT* sel, uint8_t out[4]) {
  if (!sel || !out) return 0;
  const int id = ref_id(*sel);
  if (id == N) return 0;
  static constexpr struct {
    int kind, groups, regions;
  } kEngines[] = {{TLK_ZVK, 2, 16}, {TLK_ZVK2, 2, 8}, {TLK_QDE, 4, 8}, {TLK_PNL, 1, 16}};
  for (const auto& e : kEngines)
    for (int g = 0; g < e.groups; ++g)
      for (int i = 0; i < e.regions; ++i) {
        if (tlDspRgnId(e.kind, g, i) != id) continue;
        uint8_t sts[9];
        if (TLKF_getCurTLSts(e.kind, g, i, sts) == 0) return 0;
        memcpy(out, sts, 4);
        return 1;
      }
  return 0;
}

// Builds the templates that `tlDspChgCtrl` copies for "all registers". Byte 12 of a bank keeps 3
// bits, registers 97 to 99 of that bank. The panel template ends at 31 * 8 + 2 = 250, so its last
// 6 slots are never requested through it.
void tlDspInit() {
  memset(tlDspRegStsAllQDE, 0xFF, sizeof tlDspRegStsAllQDE);
  for (int k = 0; k < 4; ++k) tlDspRegStsAllQDE[13 * k + 12] = 0x07;
  memset(tlDspRegStsAllZVK, 0xFF, sizeof tlDspRegStsAllZVK);
  tlDspRegStsAllZVK[12] = 0x07;
  memset(tlDspRegStsAllPNL, 0xFF, sizeof tlDspRegStsAllPNL);
  tlDspRegStsAllPNL[31] = 0x03;
  mpgMsgInit(0);
}

// The flag leads to a message only if the report-on set carries it too, since the pass ANDs the
// two sets.
void TLKF_SetMenuActRgn() {
  std::lock_guard<std::mutex> lock(g_change);
  tl_dsp_change[tl_dsp_select & 1].flags |= TLDSP_ACT_RGN;
}
void TLKF_SetMenuRunRgn() {
  std::lock_guard<std::mutex> lock(g_change);
  tl_dsp_change[tl_dsp_select & 1].flags |= TLDSP_RUN_RGN;
}
void TLKF_QdeSetMenuSts(int g, int r) { mark(TLK_QDE, g, r, &Grp::sts); }
void TLKF_QdeSetMenuInf(int g, int r) { mark(TLK_QDE, g, r, &Grp::inf); }
void TLKF_QdeSetMenuTmpDis(int g, int r) { mark(TLK_QDE, g, r, &Grp::tmp); }
void TLKF_QdeSetMenuReg(int g, int r, const uint8_t bits[52], const uint8_t* prev) { mark_reg(TLK_QDE, g, r, bits, prev); }
void TLKF_ZvkSetMenuSts(int g, int r) { mark(TLK_ZVK, g, r, &Grp::sts); }
void TLKF_ZvkSetMenuInf(int g, int r) { mark(TLK_ZVK, g, r, &Grp::inf); }
void TLKF_ZvkSetMenuTmpDis(int g, int r) { mark(TLK_ZVK, g, r, &Grp::tmp); }
void TLKF_ZvkSetMenuReg(int g, int r, const uint8_t bits[13], const uint8_t* prev) { mark_reg(TLK_ZVK, g, r, bits, prev); }
void TLKF_ZvkSetMenuSts2(int g, int r) { mark(TLK_ZVK2, g, r, &Grp::sts); }
void TLKF_ZvkSetMenuInf2(int g, int r) { mark(TLK_ZVK2, g, r, &Grp::inf); }
void TLKF_ZvkSetMenuTmpDis2(int g, int r) { mark(TLK_ZVK2, g, r, &Grp::tmp); }
void TLKF_ZvkSetMenuReg2(int g, int r, const uint8_t bits[13], const uint8_t* prev) { mark_reg(TLK_ZVK2, g, r, bits, prev); }
void TLKF_PnlSetMenuSts(int r) { mark(TLK_PNL, 0, r, &Grp::sts); }
void TLKF_PnlSetMenuInf(int r) { mark(TLK_PNL, 0, r, &Grp::inf); }
void TLKF_PnlSetMenuTmpDis(int r) { mark(TLK_PNL, 0, r, &Grp::tmp); }
void TLKF_PnlSetMenuReg(int r, const uint8_t bits[32], const uint8_t* prev) { mark_reg(TLK_PNL, 0, r, bits, prev); }

// ---- the menu's requests ----------------------------------------------------------------------

namespace {
// The group and region of a display id in scan order; false for none.
bool find_id(TlDspItemSet& set, int id, Grp* g, int* region) {
  // 0xFF has to be refused here, because the tables use it for free indexes and the search would
  // otherwise match the first of those.
  if (id < 0 || id == N) return false;
  for (int i = 0; i < kGroups; ++i) {
    Grp x = grp_at(set, i);
    for (int r = 0; r < x.regions; ++r)
      if (tlDspRgnId(x.kind, x.group, r) == id) {
        *g = x;
        *region = r;
        return true;
      }
  }
  return false;
}
}  // namespace

// Turns reporting of one region on or off in `set`. It takes no lock itself, so a caller passing a
// shared set must hold `g_change`.
void tlDspChgCtrl(TlDspItemSet* set, int id, int bit, int byte, int flag) {
  if (!set) return;
  // This comes before the id lookup, so a switch-on request for an unknown id starts the display
  // pass as well.
  if (set == &tl_dsp_rep_on && flag == 1) tlDspStart = 1;
  // Bit 0 holds `bit` and bits 1 to 8 hold `byte`: byte 3 with bit 1 gives 7.
  const uint16_t hold = static_cast<uint16_t>(((byte << 1) | (bit & 1)) & 0x1FF);
  Grp g;
  int r;
  if (!find_id(*set, id, &g, &r)) return;
  const uint16_t m = static_cast<uint16_t>(1u << r);
  uint8_t* bits = g.regBits + r * g.bytes;
  if (flag == 1) {
    *g.sts |= m;
    g.stsHold[r] |= hold;
    *g.inf |= m;
    g.infHold[r] |= hold;
    *g.reg |= m;
    memcpy(bits, g.all, static_cast<size_t>(g.bytes));
    *g.tmp |= m;
  } else {
    // Status and info stay on while another hold bit remains: holds 7 minus 1 leave 6, and the
    // mask bit stays. The register and dissolve requests have no hold word and drop at once.
    g.stsHold[r] &= static_cast<uint16_t>(~hold);
    if (!g.stsHold[r]) *g.sts &= static_cast<uint16_t>(~m);
    g.infHold[r] &= static_cast<uint16_t>(~hold);
    if (!g.infHold[r]) *g.inf &= static_cast<uint16_t>(~m);
    *g.reg &= static_cast<uint16_t>(~m);
    memset(bits, 0, static_cast<size_t>(g.bytes));
    *g.tmp &= static_cast<uint16_t>(~m);
  }
}

void tlDspChgCtrlPnlReg(TlDspItemSet* set, int id) {
  Grp g;
  int r;
  if (!set || !panel_id(id) || !find_id(*set, id, &g, &r) || g.kind != TLK_PNL) return;
  *g.reg |= static_cast<uint16_t>(1u << r);
  memcpy(g.regBits + r * g.bytes, g.all, static_cast<size_t>(g.bytes));
}

// Marks the active regions as changed in full, for one id or, with 0xFF, for all. An inactive
// panel id gets its register status only, and other inactive ids get nothing.
void tlDspRefresh(int id) {
  REGION_SELECT act{};
  SS_RgnGrp_getActiveRgns(&act);
  if (p2_trigger()) act.word[2] &= static_cast<uint16_t>(~(1u << 12));
  // `g_change` is not recursive, so the loop calls the unlocked `tlDspChgCtrl`; going through
  // `TLKF_SetMenuActRgn` or the report-on wrapper here would deadlock.
  std::lock_guard<std::mutex> lock(g_change);
  TlDspItemSet* set = &tl_dsp_change[tl_dsp_select & 1];
  for (int i = 0; i <= 83; ++i) {
    int w;
    uint16_t m;
    if (!id_bit(i, &w, &m) || (id != 0xFF && id != i)) continue;
    if (act.word[w] & m) tlDspChgCtrl(set, i, 1, 0, 1);
    else if (panel_id(i)) tlDspChgCtrlPnlReg(set, i);
  }
  // The flags let later region changes through the filter, while `tlDspRefreshRgn` makes the next
  // pass send both region messages even if neither is marked as changed.
  tl_dsp_rep_on.flags |= TLDSP_ACT_RGN | TLDSP_RUN_RGN;
  tlDspRefreshRgn = 1;
}

void Pnlstatus_RapTlDspChgCtrl_TlDspRepOn(int id, int bit, int byte, int flag) {
  std::lock_guard<std::mutex> lock(g_change);
  tlDspChgCtrl(&tl_dsp_rep_on, id, bit, byte, flag);
}

// ---- region sets ------------------------------------------------------------------------------

void tlDspSetRgnBitmap(uint8_t out[7], const REGION_SELECT* sel) {
  if (!out || !sel) return;
  out[0] = static_cast<uint8_t>(sel->word[1]);
  out[1] = static_cast<uint8_t>(sel->word[1] >> 8);
  out[2] = static_cast<uint8_t>(sel->word[0]);
  out[4] = static_cast<uint8_t>(sel->word[2]);
  // Bit 7 carries word 3 bit 6 in place of word 2 bit 15, which is why readers must not take bytes
  // 4 and 5 as plain word 2.
  out[5] = static_cast<uint8_t>(((sel->word[2] >> 8) & 0x7F) | ((sel->word[3] & 0x40) ? 0x80 : 0));
  const uint16_t w5 = sel->word[5];
  out[6] = static_cast<uint8_t>((w5 & 0x01 ? 0x01 : 0) | (w5 & 0x10 ? 0x02 : 0) | (w5 & 0x02 ? 0x04 : 0) |
                                (w5 & 0x20 ? 0x08 : 0));
}

// The words are copied in host byte order. Channel 13 gives {2, 0, 0}, and an unknown channel
// gives six zero bytes.
void tlDspPnlRgnIDToPhsRgnSel(int channel, uint8_t out[6]) {
  if (!out) return;
  const RgnAssoc* row = &tlStatusDisp_RgnAssoc[16];
  for (int i = 0; i < 16; ++i)
    if (tlStatusDisp_RgnAssoc[i].channel == channel) row = &tlStatusDisp_RgnAssoc[i];
  memcpy(out, row->w, 6);
}

void tlDsp_TLKFReginSelectReadCmd(uint8_t out[7]) {
  NU_RgnSelector* s = common_selector();
  if (!s) {
    flog2("tl", "%s[%d] TLKF Region data err:%d\n", __func__, __LINE__, out ? out[0] : 0);
    return;
  }
  if (!out) return;
  REGION_SELECT sel{};
  NU_RgnSelector_getRgnSelBmp(s, &sel);
  mask_sp_p2(&sel);
  tlDspSetRgnBitmap(out, &sel);
}

void tlDsp_TLKFReginSelectWriteCmd(const uint8_t in[7]) {
  NU_RgnSelector* s = common_selector();
  if (!s || !in) {
    flog2("tl", "%s[%d] TLKF Region data err:%d\n", __func__, __LINE__, in ? in[0] : 0);
    return;
  }
  REGION_SELECT sel;
  SS_RegionSelect_init(&sel);
  sel.word[1] |= static_cast<uint16_t>(in[0] | in[1] << 8);
  sel.word[0] |= in[2];
  sel.word[2] |= static_cast<uint16_t>(in[4] | in[5] << 8);
  // Bit 7 of byte 5 has just landed in word 2 bit 15, where it would select id 67; the mask takes
  // it out before the bit is read again as word 3 bit 6.
  mask_sp_p2(&sel);
  if (in[5] & 0x80) sel.word[3] |= 0x40;
  // byte 5 bit 7 is TLMACRO, not w2 bit 15 (cleared above)
  if (in[6] & 0x01) sel.word[5] |= 0x01;
  // The reverse of the packing in `tlDspSetRgnBitmap`: 0x06 in byte 6 becomes 0x10 | 0x02 = 0x12
  // in word 5.
  if (in[6] & 0x02) sel.word[5] |= 0x10;
  if (in[6] & 0x04) sel.word[5] |= 0x02;
  if (in[6] & 0x08) sel.word[5] |= 0x20;
  SS_RgnGrp_set(&s->selection, &sel);
  NU_RgnSelector_rgnSelChangeTrigger(s);
  NU_RgnSelector_adjustRefRgn(s);
}

// ---- the display pass -------------------------------------------------------------------------

int tlDspSendCmd(int n, const uint8_t* payload) {
  if (n < 0 || (n > 0 && !payload)) return -1;
  if (n > 1024) n = 1024;
  uint8_t body[kStdMsgBodySize] = {};
  StdMsg_StandardMessage m{};
  m.category = STDMSG_CAT_MENU;
  m.sub_category = STDMSG_MENU_TIMELINE;
  const int32_t len = n;
  memcpy(m.payload, &len, 4);
  memcpy(m.payload + 4, payload, static_cast<size_t>(n));
  memcpy(body, &m, sizeof body);
  return send_body(body, n + 12) ? 1 : -2;
}

int tlDspSendCurTLSts(int kind, int group, int index) {
  const int id = tlDspRgnId(kind, group, index);
  if (id == N) return -1;
  uint8_t rec[13] = {0x10, static_cast<uint8_t>(id), 0x01, 0x00};
  if (TLKF_getCurTLSts(kind, group, index, rec + 4) == 0) return -1;
  // The macro region goes to the panel macro command instead of the batch. The -1 makes the walk
  // clear the item without charging it to the budget.
  if (id == kMacroId) {
    pnlMacroCmd_Crnt_Reg_Info_CURKF(rec[4 + 4] << 8 | rec[4 + 5]);
    return -1;
  }
  // The record joins the batch, which `tlDspCheck` flushes after the walks; -2 means it could not
  // be stored.
  return store_batch(sizeof rec, rec) ? 1 : -2;
}

int tlDspSendCurTLInfo(int kind, int group, int index) {
  const int id = tlDspRgnId(kind, group, index);
  if (id == N) return -1;
  uint8_t msg[2 + 238] = {0x11, static_cast<uint8_t>(id)};
  const int n = TLKF_getCurTLInfo(kind, group, index, msg + 2);
  if (n == 0) return -1;
  if (id == kMacroId) {
    const uint8_t* inf = msg + 2;
    // The sums are passed on only when the recall call returns true; the two-byte values are read
    // high byte first.
    if (pnlMacroCmd_Crnt_Edit_Recall(inf[0] << 8 | inf[1])) pnlMacroCmd_Crnt_Reg_Info_KFSUM(inf[11] << 8 | inf[12], inf[15] << 8 | inf[16]);
    return -1;
  }
  return tlDspSendCmd(2 + n, msg);
}

int tlDspSendRegSts(int kind, int group, int index, int reg) {
  const int id = tlDspRgnId(kind, group, index);
  if (id == N) return -1;
  // The register number goes high byte first: 399 becomes 0x01, 0x8F.
  uint8_t msg[15] = {0x20, static_cast<uint8_t>(id), static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg)};
  if (TLKF_getRegSts(kind, group, index, reg, msg + 4) == 0) return -1;
  return tlDspSendCmd(sizeof msg, msg);
}

int tlDspSendTmpEffDis(int kind, int group, int index) {
  const int id = tlDspRgnId(kind, group, index);
  if (id == N) return -1;
  uint8_t msg[4] = {0x06, static_cast<uint8_t>(id)};
  if (TLKF_getTmpEffDis(kind, group, index, msg + 2) == 0) return -1;
  return tlDspSendCmd(sizeof msg, msg);
}

namespace {

// Steps 1 and 2: false before the display started; else the change set
// just released, filtered by the report-on set, joins the pending set and
// is cleared, and a requested refresh of the region messages is taken
// (`refresh`).
bool take_changes(bool* refresh) {
  std::lock_guard<std::mutex> lock(g_change);
  // Nothing is flipped or cleared before the start, so marks pile up in the same set and the first
  // real pass filters them.
  if (tlDspStart == 0) return false;
  *refresh = tlDspRefreshRgn == 1;
  tlDspRefreshRgn = 0;
  const int released = tl_dsp_select & 1;
  tl_dsp_select = static_cast<uint8_t>(released ^ 1);
  auto* pending = reinterpret_cast<uint8_t*>(&tlDspLeft);
  const auto* on = reinterpret_cast<const uint8_t*>(&tl_dsp_rep_on);
  auto* chg = reinterpret_cast<uint8_t*>(&tl_dsp_change[released]);
  // With changes 0x05 and report-on 0x04 only 0x04 becomes pending; the other change is forgotten
  // when the set is cleared below. The OR keeps what earlier passes left over.
  for (size_t i = 0; i < sizeof(TlDspItemSet); ++i) pending[i] |= on[i] & chg[i];
  memset(chg, 0, sizeof(TlDspItemSet));
  return true;
}

// Step 3: the region messages; how many were sent.
int region_messages(bool refresh) {
  int sent = 0;
  if ((tlDspLeft.flags & TLDSP_ACT_RGN) || refresh) {
    REGION_SELECT act{};
    SS_RgnGrp_getActiveRgns(&act);
    region_msg_mask(&act);
    uint8_t msg[8] = {0x01};
    tlDspSetRgnBitmap(msg + 1, &act);
    tlDspSendCmd(sizeof msg, msg);
    ++sent;
    tlDspLeft.flags &= static_cast<uint8_t>(~TLDSP_ACT_RGN);
  }
  if ((tlDspLeft.flags & TLDSP_RUN_RGN) || refresh) {
    REGION_SELECT ref{}, sel{};
    if (NU_RgnSelector* s = common_selector()) {
      NU_RgnSelector_getRefRgnBmp(s, &ref);
      NU_RgnSelector_getRgnSelBmp(s, &sel);
    }
    // Masking has to come before `ref_id`, or a hidden bit of word 2 could be reported as the
    // reference region.
    region_msg_mask(&ref);
    mask_sp_p2(&sel);
    uint8_t msg[9] = {0x02, ref_id(ref)};
    tlDspSetRgnBitmap(msg + 2, &sel);
    tlDspSendCmd(sizeof msg, msg);
    ++sent;
    tlDspLeft.flags &= static_cast<uint8_t>(~TLDSP_RUN_RGN);
  }
  return sent;
}

enum class Walk { End, Budget, Refused };

// Steps 4 and 5: one walk over the regions in scan order for the pending
// items of `mask`, from the resume position `ctr`.
template <typename Send, typename Stop>
Walk walk_regions(uint16_t* Grp::*mask, uint16_t* ctr, int* count, Send send, Stop over) {
  // `pos` counts all regions, pending or not, so that a position means the same region in the next
  // pass. Skipped groups therefore still add their region count.
  int pos = 0;
  for (int i = 0; i < kGroups; ++i) {
    Grp g = grp_at(tlDspLeft, i);
    uint16_t& m = *(g.*mask);
    if (m == 0) {
      pos += g.regions;
      continue;
    }
    for (int r = 0; r < g.regions; ++r, ++pos) {
      // A pending item before the resume position waits until the walk has reached the end and
      // `ctr` is back at 0.
      if (pos < *ctr || !(m >> r & 1u)) continue;
      const int res = send(g, r);
      // The refused item keeps its bit, but the resume position moves past it, so one item that
      // keeps being refused cannot hold up those behind it.
      if (res == -2) {
        *ctr = static_cast<uint16_t>(pos + 1);
        return Walk::Refused;
      }
      // Reached for 1 and for -1: an item with nothing to send is dropped too, but only a sent one
      // counts.
      m &= static_cast<uint16_t>(~(1u << r));
      if (res == 1 && over(++*count)) {
        *ctr = static_cast<uint16_t>(pos + 1);
        return Walk::Budget;
      }
    }
  }
  *ctr = 0;
  return Walk::End;
}

// Step 6: the register status pass over the register slots.
void register_pass(int* count) {
  uint16_t& ctr = tlDspContinueCtr[2];
  int pos = 0;
  for (int i = 0; i < kGroups; ++i) {
    Grp g = grp_at(tlDspLeft, i);
    const int slots = slots_of(g);
    if (*g.reg == 0) {
      // Empty groups, regions and bytes still advance `pos` by their full slot count. Register 101
      // of QDE group 0, region 1 is therefore at 396 + 99 = 495, whatever else is pending.
      pos += g.regions * slots;
      continue;
    }
    for (int r = 0; r < g.regions; ++r) {
      const uint16_t bit = static_cast<uint16_t>(1u << r);
      if (!(*g.reg & bit)) {
        pos += slots;
        continue;
      }
      uint8_t* bytes = g.regBits + r * g.bytes;
      bool held = false;
      for (int b = 0; b < g.bytes; ++b) {
        const int n = bits_in(g, b);
        if (bytes[b] == 0) {
          pos += n;
          continue;
        }
        held = true;
        for (int k = 0; k < n; ++k, ++pos) {
          if (pos < ctr || !(bytes[b] >> k & 1u)) continue;
          const int res = tlDspSendRegSts(g.kind, g.group, r, reg_of(g, b, k));
          if (res == -2) {
            ctr = static_cast<uint16_t>(pos + 1);
            return;
          }
          bytes[b] &= static_cast<uint8_t>(~(1u << k));
          // The test follows the send, so a pass that arrives here with a count of 10 still gets
          // one register out before it stops.
          if (res == 1 && ++*count > 9) {
            ctr = static_cast<uint16_t>(pos + 1);
            return;
          }
        }
      }
      // `held` is set for bits found on entry, even if this pass clears them, so the region's mask
      // bit goes only in a later pass that finds all bytes empty.
      if (!held) *g.reg &= static_cast<uint16_t>(~bit);
    }
  }
  ctr = 0;
}

// Step 7: every pending temporary dissolve, kept until it is sent.
void tmp_dissolve_pass() {
  for (int i = 0; i < kGroups; ++i) {
    Grp g = grp_at(tlDspLeft, i);
    // Unlike the walks this has no budget and no resume position, and a -1 leaves the bit pending
    // just as a refusal does. The loop ends early once the mask is empty.
    for (int r = 0; r < g.regions && *g.tmp; ++r)
      if ((*g.tmp >> r & 1u) && tlDspSendTmpEffDis(g.kind, g.group, r) == 1)
        *g.tmp &= static_cast<uint16_t>(~(1u << r));
  }
}

}  // namespace

void tlDspCheck() {
  bool refresh = false;
  if (!take_changes(&refresh)) return;
  const int sent = region_messages(refresh);
  int count = 0;
  // status records: at most 7 a pass; a refused record stops the pass
  const Walk sts = walk_regions(
      &Grp::sts, &tlDspContinueCtr[0], &count, [](const Grp& g, int r) { return tlDspSendCurTLSts(g.kind, g.group, r); },
      [](int c) { return c >= 7; });
  // A refusal counts as a used-up budget: the info walk may still send one message, which makes 11
  // and ends the pass below.
  if (sts == Walk::Refused) count = 10;
  // Region messages share the budget: 7 status records and 2 region messages make 9, so one info
  // message brings it to 10 and stops the info walk.
  count += sent;
  const Walk inf = walk_regions(
      &Grp::inf, &tlDspContinueCtr[1], &count, [](const Grp& g, int r) { return tlDspSendCurTLInfo(g.kind, g.group, r); },
      [](int c) { return c > 9; });
  // This stands before the early return so that status records stored in this pass are flushed
  // even when the pass ends there.
  flush_batch();
  if (inf == Walk::Refused) {
    count = 10;
  } else if (count > 10) {
    // Register and dissolve items stay in `tlDspLeft` for a later pass.
    return;
  }
  register_pass(&count);
  tmp_dissolve_pass();
}

void tlDsp_SetOutForTest(const TlDspOut& out) { g_out = out; }
// The register templates are left as they are, so a test that needs them has to have called
// `tlDspInit`.
void tlDsp_ResetForTest() {
  std::lock_guard<std::mutex> lock(g_change);
  tl_dsp_rep_on = TlDspItemSet{};
  tl_dsp_change[0] = TlDspItemSet{};
  tl_dsp_change[1] = TlDspItemSet{};
  tlDspLeft = TlDspItemSet{};
  tl_dsp_select = 0;
  tlDspStart = 0;
  tlDspRefreshRgn = 0;
  memset(tlDspContinueCtr, 0, sizeof tlDspContinueCtr);
  g_out = TlDspOut{};
}
