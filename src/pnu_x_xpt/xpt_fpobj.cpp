/*
 * Keeps the state behind the Vuroz Ode pads (snapshot, shot box, master effect and macro) and the
 * digit buffers for number entry. A look-up turns a block number into a pad, which is set up in
 * static storage on first use with its bank taken from the initial status. Key actions combine
 * that bank with a digit code to get a register number and pass it on through the function links,
 * where a null link means the step is skipped. Snapshot pads also receive dispatcher events that
 * keep their attributes in step with the current register. The update functions read a pad's state
 * and draw its legends and register display into a status area.
 */
#include "pnu_x_xpt/xpt_fpobj.h"

#include <cstring>
#include <mutex>

#include "common/overrep.h"
#include "lgblock/lgblock.h"
#include "pnlmain/pnlmain.h"
#include "slots/pnlmain_slots.h"
#include "pnu_x_xpt/xpt_links.h"
#include "setup/setup_initsts.h"
#include "setup/setup_macro.h"
#include "setup/setup_system.h"

namespace {
constexpr const char* kTag = "pnl";
// Equal to the number of region rows, so it can't be a valid row index (0..55). In region2 it
// marks a pad that works on one region only.
constexpr int kRegionNone = 56;
constexpr int kRegionRows = 56, kRegionSlots = 5;

// ---- number entry --------------------------------------------------------------------------------
FpPnlBuf_t g_buf[kFpPnlBufCount];
OverCounter g_over_get, g_over_sts, g_over_tc, g_over_target, g_over_buf_me, g_over_buf_pos;
OverCounter g_over_push_me, g_over_push_end, g_over_push_window;

// Gives null after reporting an ME outside the buffer array, so callers have to test the result.
// fn is the name of the public function that appears in the report.
FpPnlBuf_t* buf_of(int me, const char* fn, OverCounter& c) {
  if (me < 0 || me >= kFpPnlBufCount) {
    Over_Report(c, kTag, "%s : me=%d Over", fn, me);
    return nullptr;
  }
  return &g_buf[me];
}
void set_flag(int me, uint8_t bit, int on, const char* fn, OverCounter& c) {
  if (FpPnlBuf_t* b = buf_of(me, fn, c)) b->flags = on ? (b->flags | bit) : (b->flags & ~bit);
}

// ---- blocks ----------------------------------------------------------------------------------------
// Vuroz Ode blocks in pad-index order, and the snapshot regions (main
// half, second-program half) of the main blocks.
constexpr int kPadBlock[kFpPadCount] = {104, 107, 110, 113, 116, 101, 129, 132, 135, 138, 141, 126};
// For these blocks the main region equals the pad index in kPadBlock, and the sub region is the
// main region plus 6: block 110 has pad index 2 and regions 2 and 8.
struct MainRegions {
  int block, main, sub;
};
constexpr MainRegions kMainRegions[] = {{101, 5, 11}, {104, 0, 6}, {107, 1, 7},
                                        {110, 2, 8},  {113, 3, 9}, {116, 4, 10}};

// Bank read back from the initial status, 0 when beyond the pad's range.
int stored_bank(int (*main)(int), int (*ext)(int), int index, int max) {
  // Pad indexes 0..5 read the main getter and 6..11 the other one, counted from 0 again: index 8
  // asks ext(2). A value below 0 or above max gives bank 0.
  const int b = index < 6 ? main(index) : ext(index - 6);
  return (b < 0 || b > max) ? 0 : b;
}

const LgBlockConvData* conv(int block) {
  return (block >= 0 && block < LG_BLOCK_MAX) ? &LgBlockConvDataTbl[block] : nullptr;
}

// ---- attribute buffer ---------------------------------------------------------------------------------
void attr_init(FpAttrBuf_t* a) {
  // Clears the storing mark as well, unlike attr_init_by_val, so attributes kept for a store in
  // progress are dropped here.
  FpStore(a->attr, 0);
  FpStore(a->changed, 0);
  FpStore(a->storing, 0);
}
// Keeps the attributes while storing; the changed marks always clear.
void attr_init_by_val(FpAttrBuf_t* a, int value) {
  if (!FpLoad(a->storing)) FpStore(a->attr, value);
  FpStore(a->changed, 0);
}
// Code 0x4000 flips the auto-trans bit and any other code the eff-diss bit. The attribute is XORed
// but the changed mark is ORed, so pressing twice restores the attribute yet still counts as
// changed, and recvAttrEvent then leaves the attributes alone.
void attr_toggle(FpAttrBuf_t* a, int code) {
  const uint8_t bit = code == 0x4000 ? kFpAttrAutoTrans : kFpAttrEffDiss;
  FpStore(a->attr, FpLoad(a->attr) ^ bit);
  FpStore(a->changed, FpLoad(a->changed) | bit);
}

// ---- snapshot pads ---------------------------------------------------------------------------------
// Records of every region row and slot, kept in static storage so that a
// first look-up from the status pass allocates nothing; the pointer
// tables say which are in use.
FP_SsVurozOde g_ss_pool[kRegionRows][kRegionSlots];
FpSsReceiver_t g_ss_rcv_pool[kRegionRows][kRegionSlots];
// A null entry means the pad isn't set up. The pointer is written with release order after the pad
// is filled in, so a reader that loads it with acquire order sees a complete pad.
FP_SsVurozOde* g_ss[kRegionRows][kRegionSlots];
// Taken only to set a pad up: the first look-up of a pad may come from
// "Panel Main" and "Panel Status" at once.  Nothing else is taken under it.
std::mutex g_make;
// Remembers the receiver of each pad in use so that memfree can unregister it.
FpSsReceiver_t* g_ss_rcv[kRegionRows][kRegionSlots];

// Region list handed to the snapshot calls. When count is 1, regions[1] holds kRegionNone and must
// not be used as a region.
struct Group {
  int regions[2];
  int count;
};
Group group_of(const FP_SsVurozOde* p) {
  const int32_t f = FpLoad(p->region), g2 = FpLoad(p->region2);
  Group g{{f, g2}, g2 == kRegionNone ? 1 : 2};
  return g;
}
bool region_active(int region) {
  auto f = Xpt_Links().SS_Region_isActive;
  return f && f(region) != 0;
}
int cur_reg(int region, int glbl_mode) {
  auto f = Xpt_Links().SS_Region_getCurRegNo;
  return f ? f(region, glbl_mode) : 0;
}
// The event concerns the pad when a physical region of its region in its
// global mode is among the event's regions.
bool event_concerns(const FP_SsVurozOde* p, const FpSsEvent_t* e) {
  auto f = Xpt_Links().SS_PhsRgnGrp_includes;
  // Rejects a bad count before the region list is walked. event_includes has no such test, so it
  // may only be called after this function has accepted the event.
  if (!f || !e || e->count < 0 || e->count > kFpSsEventRegions) return false;
  return f(FpLoad(p->region), FpLoad(p->glblMode), e->regions, e->count) != 0;
}
bool event_includes(const FpSsEvent_t* e, int region) {
  for (int i = 0; i < e->count; ++i)
    if (e->regions[i] == region) return true;
  return false;
}
// Register of a digit key on the pad's bank and the pad's region group;
// false without a register or while the pad's region is not active.
bool digit_target(const FP_SsVurozOde* pad, int code, int* reg, Group* group) {
  // The null test has to come before the bank is read. On a false return group is left unset and
  // reg may be -1, so callers must use neither.
  if (!pad) return false;
  *reg = pnu_x_FP_BankSelector_getRegNoFromLBT(&pad->bank, code);
  if (*reg == -1 || !region_active(FpLoad(pad->region))) return false;
  *group = group_of(pad);
  return true;
}
FP_SsVurozOde* owner_pad(void* owner) { return static_cast<FP_SsVurozOde*>(owner); }

// ---- shot box, master-effect and macro pads -------------------------------------------------------------
FP_SbVurozOde g_sb[2][kFpPadCount];
// First index is the kind: 0 for the shot box, 1 for the master effect. The second is the pad
// index.
FP_SbVurozOde* g_sb_ptr[2][kFpPadCount];
FP_MacroVurozOde g_macro[kFpPadCount];
FP_MacroVurozOde* g_macro_ptr[kFpPadCount];

// What differs between the two kinds: the one fixed region and the pair of getters for the stored
// bank.
struct SbKind {
  uint32_t region;
  int (*bank_main)(int);
  int (*bank_ext)(int);
};
constexpr SbKind kSbKinds[2] = {{53, GinitSts_SbFlexBankIDGet, GinitSts_SbFlexBankID_EXTPGet},
                                {54, GinitSts_MasterEffFlexBankIDGet, GinitSts_MasterEffFlexBankID_EXTPGet}};

FP_SbVurozOde* sb_get(int kind, int block) {
  const int p = pnu_x_FP_LG_BLOCK_to_Index(block);
  if (p == kFpNoPad) return nullptr;
  // Fast path without the lock, for the usual case where the pad exists already.
  if (FP_SbVurozOde* pad = std::atomic_ref(g_sb_ptr[kind][p]).load(std::memory_order_acquire)) return pad;
  std::lock_guard<std::mutex> lock(g_make);
  // Tested again under the lock, because another thread may have set the pad up between the load
  // above and the lock. Without this the pad would be reset while in use.
  if (!g_sb_ptr[kind][p]) {
    FP_SbVurozOde* pad = pnu_x_FP_SbVurozOde_init(&g_sb[kind][p], kind);
    // The bank is set before the pointer is published, so no reader can see the pad with the
    // default bank 0.
    FP_BankSelector_setBank(&pad->bank, stored_bank(kSbKinds[kind].bank_main, kSbKinds[kind].bank_ext, p, 9));
    std::atomic_ref(g_sb_ptr[kind][p]).store(pad, std::memory_order_release);
  }
  return g_sb_ptr[kind][p];
}

// ---- display refresh -------------------------------------------------------------------------------------
void draw(uint8_t* status, FpDisplayKind kind, const FpDisplayArgs& a) {
  if (auto f = Xpt_Links().FP_Display[kind]) f(status, &a);
}
void draw_all(uint8_t* status, const FpDisplayKind* kinds, int n, const FpDisplayArgs& a) {
  for (int i = 0; i < n; ++i) draw(status, kinds[i], a);
}
void legend(uint8_t* status, int position, const char* text, int lit) {
  if (auto f = Xpt_Links().FP_LcdText) f(status, position, text, lit);
}
struct Legend {
  int position;
  const char* text;
};
// Legends of number entry and of the normal states (BC drawn apart).
constexpr Legend kEntryLegends[] = {{FPP_DOT, ""}, {FPP_ENTER, "ENTER"}, {FPP_BA, "EXIT"}, {FPP_BB, "CLEAR"}};
constexpr Legend kBankLegends[] = {{FPP_BA, "PREV|BANK"}, {FPP_BB, "NEXT|BANK"}};
void legends(uint8_t* status, const Legend* rows, int n) {
  for (int i = 0; i < n; ++i) legend(status, rows[i].position, rows[i].text, 0);
}
void bc_value(uint8_t* status, int block, int digits) {
  if (auto f = Xpt_Links().pnu_x_fp_LCD_DISP_BC_VALUE) f(status, block, digits);
}
void bc_bkreg(uint8_t* status, int bank, int reg) {
  if (auto f = Xpt_Links().pnu_x_fp_LCD_DISP_BC_BKREG) f(status, bank, reg);
}

// The caller picks the answer for a null link: a missing exist test gives 0 and a missing empty
// test gives 1, so both recall and delete then do nothing.
int macro_int(int (*f)(int), int reg, int empty) { return f ? f(reg) : empty; }

// The embedded objects every pad kind has.
template <class Pad>
void set_bank(Pad* pad, int bank) {
  if (pad) FP_BankSelector_setBank(&pad->bank, bank);
}
template <class Pad>
FP_MtnMode* mtn_of(Pad* pad) {
  return pad ? &pad->mtn : nullptr;
}
template <class Pad>
FP_BankSelCtrlr* ctrlr_of(Pad* pad) {
  return pad ? &pad->ctrlr : nullptr;
}
// Bank 0, the controller on it, motion mode 1 and the pad's global mode.
template <class Pad>
void init_common(Pad* pad, int32_t glbl_mode) {
  FP_BankSelector_init(&pad->bank);
  // The controller keeps a pointer to the bank inside the same pad, so a pad must stay at its
  // address. Callers reset the whole pad before this, as a later reset would overwrite what is set
  // here.
  FP_BankSelCtrlr_init(&pad->ctrlr, &pad->bank);
  FP_MtnMode_init(&pad->mtn);
  FpStore(pad->glblMode, glbl_mode);
}
}  // namespace

// ---- number entry --------------------------------------------------------------------------------------
FpPnlBuf_t* Pnlmain_GetFpPnlBuf(int me) {
  // Falls back to buffer 0 after the report, so the result is never null. A caller that must not
  // touch ME 0's digits has to check the ME itself, as bankSelPushed does.
  FpPnlBuf_t* b = buf_of(me, "Pnlmain_GetFpPnlBuf", g_over_get);
  return b ? b : &g_buf[0];
}
void Pnlmain_SetFpPnlBuf_rateInputSts(int me, int on) {
  set_flag(me, kFpInputStarted, on, "Pnlmain_SetFpPnlBuf_rateInputSts", g_over_sts);
}
void Pnlmain_SetFpPnlBuf_rateInputTC(int me, int on) {
  set_flag(me, kFpInputTC, on, "Pnlmain_SetFpPnlBuf_rateInputTC", g_over_tc);
}
void Pnlmain_SetFpPnlBuf_rateInputTarget(int me, int target) {
  if (FpPnlBuf_t* b = buf_of(me, "Pnlmain_SetFpPnlBuf_rateInputTarget", g_over_target)) b->target = target;
}
void Pnlmain_SetFpPnlBuf_rateInputBuf(int me, int position, char c) {
  FpPnlBuf_t* b = buf_of(me, "Pnlmain_SetFpPnlBuf_rateInputBuf", g_over_buf_me);
  if (!b) return;
  // Position 3 is the rightmost digit; bankSelPushed puts the units there.
  if (position < 0 || position > 3) {
    Over_Report(g_over_buf_pos, kTag, "%s : digit=%d Over", "Pnlmain_SetFpPnlBuf_rateInputBuf", position);
    return;
  }
  b->digits[position] = c;
}
void pushNumToBuf(int me, char c, int end, int count) {
  FpPnlBuf_t* b = buf_of(me, "pushNumToBuf", g_over_push_me);
  if (!b) return;
  if (end < 1 || end > 4) {
    Over_Report(g_over_push_end, kTag, "%s : bf=%d Over", "pushNumToBuf", end);
    return;
  }
  // The entry field is the count digits that end just before index end. It shifts left by one, its
  // first digit drops out and c goes in last: with end 4, count 2 and digits 0012, pushing 5 gives
  // start 2 and 0025. Digits outside the field stay as they are.
  const int start = end - count;
  if (count < 1 || start < 0 || start > 3) {
    Over_Report(g_over_push_window, kTag, "%s %d: bf=%d dn=%d Over", "pushNumToBuf", __LINE__, end, count);
    return;
  }
  for (int i = start; i < end - 1; ++i) b->digits[i] = b->digits[i + 1];
  b->digits[end - 1] = c;
}
// Both entries have to be 1; any other combination counts as kind 0.
int FpPnlBuf_rateKind(const FpPnlBuf_t* b) { return (b->rateKind[0] == 1 && b->rateKind[1] == 1) ? 1 : 0; }

// ---- blocks -----------------------------------------------------------------------------------------------
int pnu_x_FP_LG_BLOCK_to_Index(int block) {
  for (int p = 0; p < kFpPadCount; ++p)
    if (kPadBlock[p] == block) return p;
  return kFpNoPad;
}

// ---- motion mode, bank selector, controller ---------------------------------------------------------------
void FP_MtnMode_init(FP_MtnMode* m) { FpStore(m->mode, 1); }
int FP_MtnMode_get(const FP_MtnMode* m) { return FpLoad(m->mode); }
void FP_MtnMode_set(FP_MtnMode* m, int value) { FpStore(m->mode, value); }

void FP_BankSelector_init(FP_BankSelector* s) { FpStore(s->bank, 0); }
int FP_BankSelector_getBank(const FP_BankSelector* s) { return FpLoad(s->bank); }
// Keeps the low eight bits without a range check, so the range is up to the caller. The register
// look-ups turn anything above register 250 into -1.
void FP_BankSelector_setBank(FP_BankSelector* s, int bank) { FpStore(s->bank, static_cast<uint8_t>(bank)); }

void FP_BankSelCtrlr_init(FP_BankSelCtrlr* c, FP_BankSelector* selector) { c->selector = selector; }

// Works as a toggle: a press while the BANK_SEL node is active goes back to RECALL, otherwise it
// opens BANK_SEL with the current bank already in the entry digits.
void pnu_x_FP_BankSelCtrlr_bankSelPushed(FP_BankSelCtrlr* c, NODE_BODY* node, int digits) {
  const int block = node_getLgBlockNum(node);
  if (block > 172 || !c || !c->selector) return;
  if (node_querryActiveByRelPath(LgBlock_Info[block].nodeStatus, node, ".@BANK_SEL")) {
    node_setByRelPath(node, ".@RECALL");
    return;
  }
  node_setByRelPath(node, ".@BANK_SEL");
  const int me = conv(block)->me;
  // Tested here because the getter would otherwise report the ME and hand out buffer 0, and the
  // digits would land in the wrong ME's entry.
  if (me >= kFpPnlBufCount) return;
  FpPnlBuf_t* b = Pnlmain_GetFpPnlBuf(me);
  int bank = FP_BankSelector_getBank(c->selector);
  // Fills from the right, units first. Bank 12 with digits 3 writes 2 to position 3, 1 to position
  // 2 and 0 to position 1; position 0 keeps its old character.
  for (int i = 0; i < digits && i < 4; ++i, bank /= 10) b->digits[3 - i] = static_cast<char>('0' + bank % 10);
  // Entry counts as not started even though the digits are filled in with the current bank.
  b->flags &= ~kFpInputStarted;
}
void FP_BankSelCtrlr_bankSelReleased() {}

// Returns register 0 as it is, whereas the look-up by key code below replaces it through
// VurozOde_Reg_getNo.
int pnu_x_FP_BankSelector_getRegNo(const FP_BankSelector* s, int index) {
  if (index < 0 || index > 9) return -1;
  const int n = FP_BankSelector_getBank(s) * 10 + index;
  return n < 251 ? n : -1;
}
// Codes 0x4002..0x400B are the digits 0..9. Bank 3 with code 0x4007 gives 30 + 5 = 35. Bank 25 has
// one usable key: 0x4002 gives 250, while 0x4003 gives 251 and so -1.
int pnu_x_FP_BankSelector_getRegNoFromLBT(const FP_BankSelector* s, int code) {
  if (code < 0x4002 || code > 0x400B) return -1;
  const int n = FP_BankSelector_getBank(s) * 10 + (code - 0x4002);
  return n >= 251 ? -1 : VurozOde_Reg_getNo(n);
}
// Only digit 0 on bank 0 produces 0. It stands for the register assigned in the setup when that
// mode is on, and for no register (-1) when the mode is off or nothing is assigned.
int VurozOde_Reg_getNo(int n) {
  if (n != 0) return n;
  const int assigned = pnlStup_VurozOde_RegAsgnMode_ON() ? pnlStup_VurozOde_RegAsgnNo_GetStatus() : 0;
  return assigned != 0 ? assigned : -1;
}

// ---- snapshot pad ------------------------------------------------------------------------------------------
const FpSsRecvFn FP_SsVurozOde_funcTbl[4] = {nullptr, FP_SsVurozOde_recvSsRgnChgEvent, FP_SsVurozOde_recvStoreEvent,
                                             FP_SsVurozOde_recvAttrEvent};

FP_SsVurozOde* pnu_x_FP_SsVurozOde_getFP(int block, int slot) {
  const int p = pnu_x_FP_LG_BLOCK_to_Index(block);
  if (p == kFpNoPad || slot < 0 || slot >= kRegionSlots) return nullptr;
  const LgBlockConvData* cv = conv(block);
  const MainRegions* m = nullptr;
  for (const MainRegions& r : kMainRegions)
    if (static_cast<int>(cv->block) == r.block) m = &r;
  // A block can have a pad index and still convert to a block without snapshot regions; it then
  // has no snapshot pad.
  if (!m) return nullptr;
  // mainSub 1 selects the sub region alone, 2 the main region together with the sub region, and
  // any other value the main region alone. For block 110's row that gives 8 with none, 2 with 8,
  // or 2 with none.
  const int f = cv->mainSub == 1 ? m->sub : m->main;
  const int g = cv->mainSub == 2 ? m->sub : kRegionNone;
  // The pad belongs to the region row, not to the calling block. Its second region is written on
  // every look-up because mainSub may have changed between 2 and main only, which both lead to the
  // same row.
  if (FP_SsVurozOde* pad = std::atomic_ref(g_ss[f][slot]).load(std::memory_order_acquire)) {
    FpStore(pad->region, f);
    FpStore(pad->region2, g);
    return pad;
  }
  std::unique_lock<std::mutex> lock(g_make);
  if (FP_SsVurozOde* pad = g_ss[f][slot]) {
    FpStore(pad->region, f);
    FpStore(pad->region2, g);
    return pad;
  }
  FP_SsVurozOde* pad = &g_ss_pool[f][slot];
  FpSsReceiver_t* rcv = &g_ss_rcv_pool[f][slot];
  *pad = FP_SsVurozOde{};
  *rcv = FpSsReceiver_t{};
  // Plain writes are enough here, since no other thread can reach the pad before its pointer is
  // stored below.
  pad->region = f;
  pad->region2 = g;
  init_common(pad, FPG_OTHERS);
  attr_init(&pad->attr);
  pad->undoFlash = 0;
  rcv->owner = pad;
  rcv->table = FP_SsVurozOde_funcTbl;
  // The slot plays no part, so each slot of a region starts from the stored bank of the block that
  // first looked it up.
  FP_BankSelector_setBank(&pad->bank, stored_bank(GinitSts_SsFlexBankIDGet, GinitSts_SsFlexBankID_EXTPGet, p, 9));
  g_ss_rcv[f][slot] = rcv;
  std::atomic_ref(g_ss[f][slot]).store(pad, std::memory_order_release);
  // Released before registering, so that nothing the dispatcher does runs under g_make. Only the
  // thread that set the pad up gets this far, so the receiver is registered once per set-up.
  lock.unlock();
  if (auto reg = Xpt_Links().SS_EventDispatcher_registerReceiver) reg(rcv);
  return pad;
}

void pnu_x_FP_SsVurozOde_toggleAttr(FP_SsVurozOde* pad, int code) {
  if (pad) attr_toggle(&pad->attr, code);
}

void pnu_x_FP_SsVurozOde_recall(FP_SsVurozOde* pad, int code, LG_EV_MESSAGE* event) {
  int r;
  Group g;
  if (!digit_target(pad, code, &r, &g)) return;
  XptLinks& x = Xpt_Links();
  // The attributes go along with the recall and are cleared only after it succeeds; a refused
  // recall leaves them for the next try. The macro entry likewise sees successful recalls only.
  if (!x.SS_SnapShot_recall || !x.SS_SnapShot_recall(g.regions, g.count, r, FpLoad(pad->attr.attr))) return;
  attr_init(&pad->attr);
  if (x.MacroAttachRegEventEntry) x.MacroAttachRegEventEntry(9, event, g.regions, g.count, r);
}

void pnu_x_FP_SsVurozOde_store(FP_SsVurozOde* pad, int code) {
  int r;
  Group g;
  if (!digit_target(pad, code, &r, &g)) return;
  auto store = Xpt_Links().SS_SnapShot_store;
  // Passes the attribute values with a mask naming both bits, so a cleared bit is handed over as a
  // value too. The beep confirms success only, and the attributes are not cleared here.
  if (store && store(g.regions, g.count, r, FpLoad(pad->attr.attr), kFpAttrEffDiss | kFpAttrAutoTrans)) Beeper_beep(1);
}

void pnu_x_FP_SsVurozOde_delete(FP_SsVurozOde* pad, int code) {
  int r;
  Group g;
  if (!digit_target(pad, code, &r, &g)) return;
  auto del = Xpt_Links().SS_SnapShot_delete;
  if (del && del(g.regions, g.count, r)) Beeper_beep(1);
}

void pnu_x_FP_SsVurozOde_recallUndo(FP_SsVurozOde* pad) {
  if (!pad || !region_active(FpLoad(pad->region))) return;
  const Group g = group_of(pad);
  if (auto undo = Xpt_Links().SS_SnapShot_recallUndo) undo(g.regions, g.count);
  // Stays set until undoDispInit clears it; update passes it on to the display functions.
  FpStore(pad->undoFlash, 1);
}

void pnu_x_FP_SsVurozOde_bankSelect(FP_SsVurozOde* pad, int bank) { set_bank(pad, bank); }

// Loads the attributes of the region's current snapshot register into the pad and clears the
// changed marks. While a store is under way the attributes themselves are kept. Store mode starts
// this way, whereas recall mode starts with no attributes.
void FP_SsVurozOde_initForStart(FP_SsVurozOde* pad) {
  if (!pad) return;
  auto attr = Xpt_Links().SS_Region_getAttr;
  const int region = FpLoad(pad->region);
  const int reg = cur_reg(region, FPG_SNAPSHOT);
  attr_init_by_val(&pad->attr, attr ? attr(region, reg) : 0);
}
void FP_SsVurozOde_toRecallMode(FP_SsVurozOde* pad) {
  if (pad) attr_init(&pad->attr);
}
void FP_SsVurozOde_toStoreMode(FP_SsVurozOde* pad) { FP_SsVurozOde_initForStart(pad); }
void FP_SsVurozOde_undoDispInit(FP_SsVurozOde* pad) {
  if (pad) FpStore(pad->undoFlash, 0);
}
// Hands out the field inside the pad itself, so a write through the pointer changes the mode that
// events and update read.
int32_t* FP_SsVurozOde_getGlblMode(FP_SsVurozOde* pad) { return pad ? &pad->glblMode : nullptr; }
FP_MtnMode* FP_SsVurozOde_getMtnMode(FP_SsVurozOde* pad) { return mtn_of(pad); }
FP_BankSelCtrlr* FP_SsVurozOde_getBankSelCtrlr(FP_SsVurozOde* pad) { return ctrlr_of(pad); }

void FP_SsVurozOde_recvSsRgnChgEvent(void* owner, const FpSsEvent_t* event) {
  FP_SsVurozOde* pad = owner_pad(owner);
  if (!pad || !event_concerns(pad, event)) return;
  // Motion mode 0 drops the attributes and mode 1 reloads them from the new current register. In
  // other modes the pad is left alone.
  const int m = FP_MtnMode_get(&pad->mtn);
  if (m == 0) attr_init(&pad->attr);
  if (m == 1) FP_SsVurozOde_initForStart(pad);
}
void FP_SsVurozOde_recvStoreEvent(void* owner, const FpSsEvent_t* event) {
  FP_SsVurozOde* pad = owner_pad(owner);
  if (!pad || !event_concerns(pad, event)) return;
  // event_concerns also accepts an overlap in physical regions, but only an event that lists the
  // pad's own region marks it as storing. From then on a region change in mode 1 can't overwrite
  // the attributes.
  if (event_includes(event, FpLoad(pad->region))) FpStore(pad->attr.storing, 1);
}
void FP_SsVurozOde_recvAttrEvent(void* owner, const FpSsEvent_t* event) {
  FP_SsVurozOde* pad = owner_pad(owner);
  if (!pad || !event_concerns(pad, event)) return;
  // Must come before the reload below, because attr_init_by_val keeps the old attributes while
  // storing is set.
  FpStore(pad->attr.storing, 0);
  // Reloads only in mode 1, when the event is about the register now current, and when no
  // attribute was toggled by key; a toggled choice would otherwise be lost.
  if (FP_MtnMode_get(&pad->mtn) == 1 && event->reg == cur_reg(FpLoad(pad->region), FpLoad(pad->glblMode)) &&
      FpLoad(pad->attr.changed) == 0)
    FP_SsVurozOde_initForStart(pad);
}

// Takes each snapshot pad out of use. The records are static, so nothing is released to the heap,
// and the next look-up of a pad sets it up and registers it afresh.
void pnu_x_FP_SsVurozOde_memfree() {
  auto unreg = Xpt_Links().SS_EventDispatcher_unregisterReceiver;
  for (int r = 0; r < kRegionRows; ++r)
    for (int s = 0; s < kRegionSlots; ++s) {
      // The dispatcher must not keep a receiver that is about to be freed.
      if (g_ss_rcv[r][s] && unreg) unreg(g_ss_rcv[r][s]);
      g_ss_rcv[r][s] = nullptr;
      std::atomic_ref(g_ss[r][s]).store(nullptr, std::memory_order_release);
    }
}

// Mode 5 is number entry: the dot and ENTER positions then carry entry legends and BC the typed
// value. In other modes the same two positions show the attributes, lit when set, and BC shows
// bank and register.
void pnu_x_FP_SsVurozOde_update(int block, FP_SsVurozOde* pad, uint8_t* status) {
  if (!pad) return;
  const int m = FP_MtnMode_get(&pad->mtn);
  const int region = FpLoad(pad->region);
  const int bank = FP_BankSelector_getBank(&pad->bank);
  const FpDisplayArgs a{block, region, FpLoad(pad->glblMode), bank, m, 0, FpLoad(pad->undoFlash)};
  static constexpr FpDisplayKind kKinds[] = {FPD_Bank, FPD_MtnMode, FPD_Del, FPD_Undo};
  draw_all(status, kKinds, 4, a);
  if (m == 5) {
    legends(status, kEntryLegends, 4);
    bc_value(status, block, 1);
    return;
  }
  const uint8_t attr = FpLoad(pad->attr.attr);
  legend(status, FPP_DOT, "EFF|DISS", (attr & kFpAttrEffDiss) != 0);
  legend(status, FPP_ENTER, "AUTO|TRANS", (attr & kFpAttrAutoTrans) != 0);
  legends(status, kBankLegends, 2);
  bc_bkreg(status, bank, cur_reg(region, FpLoad(pad->glblMode)));
}

// ---- shot box and master-effect pads -----------------------------------------------------------------------------
FP_SbVurozOde* pnu_x_FP_SbVurozOde_getFP(int block) { return sb_get(0, block); }
FP_SbVurozOde* pnu_x_FP_EffVurozOde_getFP(int block) { return sb_get(1, block); }

// Resets the whole pad, bank and mode included, and returns null for an unknown kind. sb_get
// passes 0 or 1 only and so uses the result without a test.
FP_SbVurozOde* pnu_x_FP_SbVurozOde_init(FP_SbVurozOde* pad, int kind) {
  if (!pad || kind < 0 || kind > 1) return nullptr;
  *pad = FP_SbVurozOde{};
  pad->region = kSbKinds[kind].region;
  init_common(pad, FPG_SHOTBOX);
  return pad;
}
int FP_SbVurozOde_recall(FP_SbVurozOde* pad, int reg) {
  // -1 is the bank selector's answer for no register, so it can be passed straight in. The result
  // is 0 when nothing was recalled.
  if (!pad || reg == -1) return 0;
  auto f = Xpt_Links().SB_SbRegion_recall;
  return f ? f(static_cast<int>(pad->region), reg) : 0;
}
void FP_SbVurozOde_run(LG_EV_MESSAGE* event) {
  if (auto f = Xpt_Links().devAct_kfRunAct) f(event);
}
void FP_SbVurozOde_rewind(LG_EV_MESSAGE* event) {
  if (auto f = Xpt_Links().devAct_kfRewindAct) f(event);
}
void pnu_x_FP_SbVurozOde_bankSelect(FP_SbVurozOde* pad, int bank) { set_bank(pad, bank); }
FP_MtnMode* FP_SbVurozOde_getMtnMode(FP_SbVurozOde* pad) { return mtn_of(pad); }
FP_BankSelCtrlr* FP_SbVurozOde_getBankSelCtrlr(FP_SbVurozOde* pad) { return ctrlr_of(pad); }

void pnu_x_FP_SbVurozOde_update(int block, FP_SbVurozOde* pad, uint8_t* status) {
  if (!pad) return;
  const int m = FP_MtnMode_get(&pad->mtn);
  const int region = static_cast<int>(pad->region);
  const int bank = FP_BankSelector_getBank(&pad->bank);
  const FpDisplayArgs a{block, region, FpLoad(pad->glblMode), bank, m, 0, FpLoad(pad->undoFlash)};
  static constexpr FpDisplayKind kKinds[] = {FPD_Bank, FPD_MtnMode, FPD_Del, FPD_Undo, FPD_Run, FPD_Rewind};
  draw_all(status, kKinds, 6, a);
  // Any mode but 0 shows the entry legends here, while the snapshot and macro pads do so in mode 5
  // only.
  if (m != 0) {
    // Skips the first two rows, so just EXIT and CLEAR are drawn.
    legends(status, kEntryLegends + 2, 2);
    bc_value(status, block, 1);
    return;
  }
  legends(status, kBankLegends, 2);
  bc_bkreg(status, bank, cur_reg(region, FpLoad(pad->glblMode)));
}

// ---- macro pad -------------------------------------------------------------------------------------------------
FP_MacroVurozOde* pnu_x_FP_MacroVurozOde_getFP(int block) {
  // Found by pad index alone, so main and sub halves share one macro pad. Setup follows sb_get:
  // load, lock, test again, publish last. Stored banks up to 25 are accepted, since register 250
  // lies on bank 25.
  const int p = pnu_x_FP_LG_BLOCK_to_Index(block);
  if (p == kFpNoPad) return nullptr;
  if (FP_MacroVurozOde* pad = std::atomic_ref(g_macro_ptr[p]).load(std::memory_order_acquire)) return pad;
  std::lock_guard<std::mutex> lock(g_make);
  if (!g_macro_ptr[p]) {
    FP_MacroVurozOde* pad = &g_macro[p];
    *pad = FP_MacroVurozOde{};
    init_common(pad, FPG_MACRO);
    FP_BankSelector_setBank(&pad->bank,
                            stored_bank(GinitSts_MacroFlexBankIDGet, GinitSts_MacroFlexBankID_EXTPGet, p, 25));
    std::atomic_ref(g_macro_ptr[p]).store(pad, std::memory_order_release);
  }
  return g_macro_ptr[p];
}

void pnu_x_FP_MacroVurozOde_recall(FP_MacroVurozOde* pad, int code, int editing) {
  if (!pad) return;
  XptLinks& x = Xpt_Links();
  const int r = pnu_x_FP_BankSelector_getRegNoFromLBT(&pad->bank, code);
  if (r < 1 || r > 250 || !macro_int(x.Macro_Register_Exist, r, 0)) return;
  if (x.Macro_Region_setAttachMode) x.Macro_Region_setAttachMode(1);
  // While editing, the recall goes to the edit side and returns, leaving the run buffer and the
  // current register untouched.
  if (editing) {
    if (x.MacroRecallOnEdit) x.MacroRecallOnEdit(r);
    return;
  }
  const int run = x.Macro_Register_getRunRegister ? x.Macro_Register_getRunRegister() : 0;
  const int track = x.macroFcbGetStatus ? x.macroFcbGetStatus() : 0;
  // Example with run register 12 and a track status other than 2: with override 1 and second
  // recall 0, register 15 clears the buffer and 12 does not; with override 0 and second recall 1,
  // it is the other way round.
  const int override_ = pnlStup_GetMacroRecallOverride();
  const int second = pnlStup_GetMacro2ndRecallMode();
  // A recall restarts the run buffer once the main track has finished (2;
  // a track stopped at a pause keeps its head for the attached button),
  // when the override lets another register (or the second recall) take
  // over, and on a second recall of the register just run.
  const bool clear = track == 2 || (override_ == 1 && (r != run || second == 1)) ||
                     (override_ != 1 && second == 1 && r == run);
  if (clear && x.MacroClearRunWkBuf) x.MacroClearRunWkBuf();
  if (x.Macro_Region_setCurRegNo) x.Macro_Region_setCurRegNo(r);
  if (x.Macro_SetAttachRegister_WithNoticeMenu) x.Macro_SetAttachRegister_WithNoticeMenu(r);
  if (x.Macro_Recall_OffEdit) x.Macro_Recall_OffEdit(r, 0);
}

// Returns 1 when the register may be edited and 0 when it is refused, so the caller can tell
// whether to enter editing.
int pnu_x_FP_MacroVurozOde_edit_num(FP_MacroVurozOde* pad, int code) {
  if (!pad) return 0;
  XptLinks& x = Xpt_Links();
  const int r = pnu_x_FP_BankSelector_getRegNoFromLBT(&pad->bank, code);
  if (r < 1 || r > 250) return 0;
  // While the menu edits a macro, only that register may be opened here.
  int menu_reg = 0;
  if (x.PnlMacroCmdBuf_EditState && x.PnlMacroCmdBuf_EditState(&menu_reg) == 2 && menu_reg != r) return 0;
  // This is the register store_num later writes to and update displays. It is set before the lock
  // test, so a locked register is recorded too although the result is 0.
  FpStore(pad->editReg, r);
  if (macro_int(x.Macro_Register_isLocked, r, 0)) return 0;
  if (x.MacroRecallToEdit) x.MacroRecallToEdit(r, 1);
  return 1;
}

void pnu_x_FP_MacroVurozOde_del_num(FP_MacroVurozOde* pad, int code) {
  if (!pad) return;
  XptLinks& x = Xpt_Links();
  const int r = pnu_x_FP_BankSelector_getRegNoFromLBT(&pad->bank, code);
  // Without the empty test the register counts as empty, so nothing is deleted on a guess.
  if (r != -1 && !macro_int(x.MacroKfisEmpty, r, 1) && x.Macro_Delete) x.Macro_Delete(r);
}

void FP_MacroVurozOde_store_num(FP_MacroVurozOde* pad) {
  // Takes no digit code: the target is the register last accepted by edit_num.
  if (pad && Xpt_Links().Macro_Store) Xpt_Links().Macro_Store(FpLoad(pad->editReg));
}
void pnu_x_FP_MacroVurozOde_bankSelect(FP_MacroVurozOde* pad, int bank) { set_bank(pad, bank); }
FP_MtnMode* FP_MacroVurozOde_getMtnMode(FP_MacroVurozOde* pad) { return mtn_of(pad); }
FP_BankSelCtrlr* FP_MacroVurozOde_getBankSelCtrlr(FP_MacroVurozOde* pad) { return ctrlr_of(pad); }

void pnu_x_FP_MacroVurozOde_update(int block, FP_MacroVurozOde* pad, uint8_t* status) {
  if (!pad) return;
  XptLinks& x = Xpt_Links();
  const int m = FP_MtnMode_get(&pad->mtn);
  const int bank = FP_BankSelector_getBank(&pad->bank);
  // Region is -1 because a macro pad has none; the edit register is filled in here, where the
  // other pads pass 0.
  const FpDisplayArgs a{block, -1, FpLoad(pad->glblMode), bank, m, FpLoad(pad->editReg), FpLoad(pad->undoFlash)};
  static constexpr FpDisplayKind kKinds[] = {FPD_MacroBank, FPD_MtnMode, FPD_Macro, FPD_MacroDel, FPD_Undo};
  draw_all(status, kKinds, 5, a);
  if (m == 5) {
    legends(status, kEntryLegends + 2, 2);
    bc_value(status, block, 3);
    return;
  }
  legends(status, kBankLegends, 2);
  const int cur = x.Macro_Region_GetCurRegNum ? x.Macro_Region_GetCurRegNum() : 0;
  // A current register whose status is 0 is shown as 0.
  bc_bkreg(status, bank, macro_int(x.Macro_Register_Status, cur, 0) != 0 ? cur : 0);
}

void XptFpObj_Bind() { PnlMain_Links().free_step[PFS_pnu_x_FP_SsVurozOde_memfree] = pnu_x_FP_SsVurozOde_memfree; }

void XptFpObj_ResetForTest() {
  // Goes through memfree so that the receivers are unregistered. The other pads need only their
  // pointers cleared, as the next look-up resets the records.
  pnu_x_FP_SsVurozOde_memfree();
  memset(g_buf, 0, sizeof g_buf);
  memset(g_sb_ptr, 0, sizeof g_sb_ptr);
  memset(g_macro_ptr, 0, sizeof g_macro_ptr);
}
