// The router snapshot region, its bank and its engine.
#include "snapshot/ss_rtr.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "snapshot/eff_region.h"
#include "snapshot/ss_blockedit.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_rtrcmd.h"

// ---- the router bank ------------------------------------------------------------------------
namespace {

// Keeps the router's snapshot registers 1 to 99 in a bank inside the resume memory, and stores,
// recalls, undoes and edits them. The engine at the end of the file turns its calls into
// SS_RTRRegion_ calls on the region registered with it, and those reach the bank through Bank and
// SS_RTRRegion_getRegBlock. Routing is read and sent through scratch records, while register
// contents change under the bank lock. SS_RTRRegion_getStrct takes g_make and then the bank lock,
// so it must be called before the bank lock is taken. A file load can stage one register per
// thread and commit it in one piece.
constexpr int kRtrId = 50, kRegFirst = 1, kRegLast = 99;
constexpr size_t kVersionAt = 0, kMarkerAt = 4, kDataSizeAt = 12, kCountAt = 128;
constexpr uint32_t kDataSize = 191112;
constexpr uint64_t kCount = 100;

// Copies bytes, so the offset needs no alignment.
void Put32(uint8_t* bank, size_t at, uint32_t v) { std::memcpy(bank + at, &v, sizeof v); }
// Register 1 lies directly behind the header, hence n - 1. The number is not checked here; callers
// keep it in range.
SS_RTRRegData* Record(uint8_t* bank, int n) {
  return reinterpret_cast<SS_RTRRegData*>(bank + SS_REGBLOCK_HEADER + static_cast<size_t>(n - 1) * sizeof(SS_RTRRegData));
}
bool Usable(int n) { return n >= kRegFirst && n <= kRegLast; }

}  // namespace

// The marker is written last. Bank calls this while the marker is not valid, so a reset cut short
// is met and done again at the next start.
void SS_RTRRegion_regBlockToFactory(uint8_t* bank) {
  if (!bank) return;
  Put32(bank, kVersionAt, SS_RTR_BANK_VERSION);
  Put32(bank, kDataSizeAt, kDataSize);
  std::memcpy(bank + kCountAt, &kCount, sizeof kCount);
  for (int n = 1; n <= SS_RTR_BANK_RECORDS; ++n) SS_RTRRegister_init(Record(bank, n), n);
  Put32(bank, kMarkerAt, SS_REGBLOCK_VALID);
}

uint32_t SS_RTRRegBlock_getMarker(const uint8_t* bank) {
  uint32_t v = 0;
  if (bank) std::memcpy(&v, bank + kMarkerAt, sizeof v);
  return v;
}

// ---- region -----------------------------------------------------------------------------------
struct SS_RTRRegionData {
  SS_SSEngn* engine;
  const SS_PhsRgn* effect;
  int16_t curRegNo;
  // The mapping last seen by Bank, kept to notice when the setup maps the memory elsewhere or
  // closes it.
  uint8_t* bank;
  // Depth of nested edits; the marker changes only on the way from 0 to 1 and back to 0.
  int32_t openCount;
  // Routing as it was before the recall, not a bank register. An undo swaps it with the present
  // routing, so undoing again brings the recall back.
  SS_RTRRegData recallUndoImage;
  int16_t prevRegNo;
  int32_t recallUndoState;  // 0 none, 1 after a recall, 2 after an undo
  SS_RTRRegData storeUndoImage;
  int16_t lastStoredRegNo;
  int32_t storeUndoState;  // 0 none, 1 after a store, 2 after an undo
  SS_StoreStatus storeStat;
};

namespace {

SS_RTRRegionData g_data;
SS_PhsRgn g_region;
bool g_made;
std::mutex g_make;

SS_RTRRegionData* D(const SS_PhsRgn* r) { return static_cast<SS_RTRRegionData*>(r->data); }
// The mutex has to be recursive: Bank locks it again when SS_RTRRegion_getRegBlock is called by
// code that already holds it.
PiRecursiveMutex& BankMu() { return SS_RTRBank_Mutex(); }

// A register file's register, staged on the thread that loads or saves it:
// the region's register calls on that number reach the staged copy and
// send no change notices until the staging ends.
struct Stage {
  int n = 0;
  SS_RTRRegData* rec = nullptr;
};
// One stage per thread, so other threads keep reading the bank's register while a load fills its
// copy.
thread_local Stage t_stage;
bool Staged(int n) { return t_stage.rec && t_stage.n == n; }

// The bank in the resume memory while the setup has it mapped (none once
// it is closed; a new mapping is followed); a bank left open by an
// interrupted edit (or never set up) is reset when it is first met.
uint8_t* Bank(SS_RTRRegionData* d) {
  SS_RTRBankLock lock(BankMu());
  uint8_t* bank = SetupMasterResume ? SetupMasterResume + setup_layout::kRouterSnapOff : nullptr;
  // A changed mapping drops the open count, which belonged to the old bank. A null mapping is kept
  // as well, and callers then get null.
  if (bank != d->bank) {
    if (bank && SS_RTRRegBlock_getMarker(bank) != SS_REGBLOCK_VALID) SS_RTRRegion_regBlockToFactory(bank);
    d->bank = bank;
    d->openCount = 0;
  }
  return d->bank;
}

// Opened and closed from the menu's and the file loads' threads, each
// time inside the bank lock: the count and the marker change together.
std::mutex g_openMu;
// Two nested edits take the count 0, 1, 2 and write the open marker once. If the program stops
// before the matching close, the marker stays open and Bank resets the whole bank when it next
// meets it, so keep edits short and leave no path without a close.
void OpenBank(SS_RTRRegionData* d) {
  if (!Bank(d)) return;
  std::lock_guard<std::mutex> lock(g_openMu);
  if (d->openCount == 0) Put32(d->bank, kMarkerAt, SS_REGBLOCK_OPEN);
  ++d->openCount;
}
void CloseBank(SS_RTRRegionData* d) {
  if (!d->bank) return;
  std::lock_guard<std::mutex> lock(g_openMu);
  // The count can be 0 here when the mapping changed between open and close; the new bank's marker
  // is then left alone.
  if (d->openCount < 1) return;
  if (--d->openCount == 0) Put32(d->bank, kMarkerAt, SS_REGBLOCK_VALID);
}

// Every destination button of module 0, in order.
template <typename F>
void ForEachButton(F f) {
  SS_DestBtn b;
  for (SS_AuxModule_getTopDestBtn(0, &b); SS_DestBtn_exist(&b); SS_DestBtn_next(&b)) f(b);
}

// The present routing of every delegated destination into a record.
void SS_RTRRegion_storeReg(SS_RTRRegData* r) {
  ForEachButton([r](const SS_DestBtn& b) {
    const int dest = SS_DestBtn_getDest(&b);
    for (int level = 0; level < SS_RTR_LEVELS; ++level) {
      SS_RLnkXpt x;
      if (SS_Dest_isValid(dest))
        SS_Dest_getXpt(dest, level, &x);
      else
        SS_RLnkXpt_initUncertain(&x, dest, level);
      SS_RTRRegister_set(r, &b, &x);
    }
  });
}

// A record's crosspoints to the router, leaving out inhibited buttons,
// invalid destinations, held levels, uncertain and inhibited sources.
void SS_RTRRegion_recallReg(const SS_RTRRegData* r) {
  ForEachButton([r](const SS_DestBtn& b) {
    if (SS_DestBtn_inhibited(&b) || !SS_Dest_isValid(SS_DestBtn_getDest(&b))) return;
    for (int level = 0; level < SS_RTR_LEVELS; ++level) {
      if (SS_RTRRegister_inhibited(r, &b, level)) continue;
      SS_RLnkXpt x;
      SS_RTRRegister_get(r, &b, level, &x);
      if (SS_RLnkXpt_isCertain(&x) && !SS_RLnkXpt_inhibited(&b, &x)) SS_RLnkXpt_take(&x);
    }
  });
}

// The current register is set by whichever thread recalls or stores (the
// timeline's recall among them) and read by the menu's answer pass: each
// side takes the whole number at once.
int16_t CurRegNoOf(const SS_RTRRegionData* d) {
  // The atomic reference needs a non-const object, hence the cast; the load writes nothing.
  // Relaxed order is enough because the number guards no other data.
  return std::atomic_ref<int16_t>(const_cast<int16_t&>(d->curRegNo)).load(std::memory_order_relaxed);
}
void SetCurRegNo(SS_RTRRegionData* d, int n) {
  std::atomic_ref<int16_t>(d->curRegNo).store(static_cast<int16_t>(n), std::memory_order_relaxed);
  // The notice follows the store, so an answer made because of it reads the new number. It is sent
  // even when the number is unchanged.
  SS_RTRCurRegCmd_notifyChanged();
}

// ---- slots ----
SS_SSEngn* GetSSEngn(const SS_PhsRgn* r) { return D(r)->engine; }
void AddToEngn(const SS_PhsRgn* r) { SS_RTRSSEngn_registerRgn(D(r)->engine, r); }
void GetName(const SS_PhsRgn*, char* buf, int size) {
  if (size > 0) std::snprintf(buf, static_cast<size_t>(size), "%s", "RTR");
}
void GetRegister(const SS_PhsRgn* r, int16_t n, SS_Register* out) {
  // A number outside 1 to 99, or a closed bank, hands a null record to the register.
  SS_RTRRegister_initReg(out, n, SS_RTRRegion_getRegBlock(D(r), n));
}
int GetCurRegNo(const SS_PhsRgn* r) { return CurRegNoOf(D(r)); }
int GetRegNum(const SS_PhsRgn* r) { return SS_PhsRgn_getRegNum(D(r)->effect); }
SS_StoreStatus* GetStoreStat(const SS_PhsRgn* r) { return &D(r)->storeStat; }
// Adds its bit to the panel selection and leaves the others set.
void OvwtRgnSel(const SS_PhsRgn*, PHS_REGION_SELECT* psel) { psel->panel = static_cast<uint16_t>(psel->panel | 0x0100); }
const SS_PhsRgn* GetEffRgn(const SS_PhsRgn* r) { return D(r)->effect; }
bool IsActive(const SS_PhsRgn*) { return true; }

// Slots are matched by position; the tenth is left null.
constexpr SS_PhsRgnTbl SS_RTRRegion_funcTbl = {
    GetSSEngn, AddToEngn, GetName,    GetRegister, GetCurRegNo, GetRegNum,
    GetStoreStat, OvwtRgnSel, GetEffRgn, nullptr, IsActive, SS_RTRRegion_sendRegStatusAtEdit,
};

}  // namespace

const SS_PhsRgn* SS_RTRRegion_getStrct() {
  std::lock_guard<std::mutex> lock(g_make);
  if (!g_made) {
    // Zeroing also clears the bank pointer and the open count, so the Bank call below attaches the
    // memory afresh. The numbers then get -1, meaning no register.
    std::memset(&g_data, 0, sizeof g_data);
    g_data.engine = SS_RTRSSEngn_getStrct();
    g_data.effect = EFF_RTRRegion_getStrct();
    g_data.curRegNo = -1;
    g_data.prevRegNo = -1;
    g_data.lastStoredRegNo = -1;
    SS_StoreStatus_initNormal(&g_data.storeStat);
    SS_PhsRgn_init(&g_region, &g_data, &SS_RTRRegion_funcTbl);
    Bank(&g_data);
    g_made = true;
  }
  return &g_region;
}

// The next SS_RTRRegion_getStrct builds the data anew at the same address, losing both undo
// images. The engine forgets its region as well and refuses work until the region is registered
// again.
void SS_RTRRegion_initStrct() {
  std::lock_guard<std::mutex> lock(g_make);
  SS_RTRSSEngn_initStrct();
  g_made = false;
}

SS_RTRRegionData* SS_RTRRegion_getData(const SS_PhsRgn* region) { return region ? D(region) : nullptr; }

// The pointer leads into the live bank, so hold the bank lock for as long as it is used. Null for
// a null region, a number outside 1 to 99 or a closed bank.
SS_RTRRegData* SS_RTRRegion_getRegBlock(SS_RTRRegionData* d, int n) {
  uint8_t* bank = d && Usable(n) ? Bank(d) : nullptr;
  return bank ? Record(bank, n) : nullptr;
}

int SS_RTRRegion_getCurRegNo(const SS_RTRRegionData* d) { return d ? CurRegNoOf(d) : -1; }

// The register is copied under the bank lock and routed from the copy.
int SS_RTRRegion_recall(SS_RTRRegionData* d, int n) {
  SS_RTRRegData r;
  if (!d || !SS_RTRRegion_copyRegBlock(n, &r) || !SS_RTRRegister_isRegFilled(&r)) return 0;
  SS_RTRRegister_init(&d->recallUndoImage, 0);
  SS_RTRRegion_storeReg(&d->recallUndoImage);
  d->recallUndoState = 1;
  d->prevRegNo = CurRegNoOf(d);
  SS_RTRRegion_recallReg(&r);
  SetCurRegNo(d, n);
  return 1;
}

// The routing is read outside the bank lock into a scratch record; under
// the lock only the sources of the destination buttons go into the register,
// onto whatever it holds then (a file load may have replaced it while the
// routing was read: the loaded label and holds stay).
int SS_RTRRegion_store(SS_RTRRegionData* d, int n) {
  SS_RTRRegData probe;
  // An early refusal that spares reading the routing; the lock state is tested again below, where
  // it counts.
  if (!d || !SS_RTRRegion_copyRegBlock(n, &probe) || SS_RTRRegister_isRegLocked(&probe)) return 0;
  SS_RTRRegData routed;
  SS_RTRRegister_init(&routed, n);
  SS_RTRRegion_storeReg(&routed);
  bool was_filled = false, filled = false;
  {
    SS_RTRBankLock lock(BankMu());
    SS_RTRRegData* r = SS_RTRRegion_getRegBlock(d, n);
    if (!r || SS_RTRRegister_isRegLocked(r)) return 0;  // locked meanwhile
    was_filled = SS_RTRRegister_isRegFilled(r);
    OpenBank(d);
    // The whole record is kept, with label and holds, before the first address is overwritten.
    d->storeUndoImage = *r;
    // When the routing read gives nothing filled, the register keeps its contents, yet the store
    // still succeeds, can be undone and makes n current.
    if (SS_RTRRegister_isRegFilled(&routed)) {
      SS_DestBtn b;
      for (int button = 0; button < SS_DEST_BTNS; ++button) {
        SS_DestBtn_init(&b, 0, button);
        for (int level = 0; level < SS_RTR_LEVELS; ++level) SS_RTRRegister_setAddr(r, &b, level, routed.src[button][level]);
      }
    }
    filled = SS_RTRRegister_isRegFilled(r);
    CloseBank(d);
  }
  d->lastStoredRegNo = static_cast<int16_t>(n);
  d->storeUndoState = 1;
  SS_StoreStatus_storedContents(&d->storeStat);
  // Sent after the bank lock is released, and only when the register changed between empty and
  // filled.
  if (filled != was_filled) SS_RTRStatusCmd_notifyChanged(n);
  SetCurRegNo(d, n);
  return 1;
}

// Swaps routing and number with the saved ones, so calls alternate between undo and redo: after 5
// then 12, the first call returns to 5 and the second to 12. Refused until a recall has been made.
int SS_RTRRegion_recallUndo_undoCancel(SS_RTRRegionData* d) {
  if (!d || (d->recallUndoState != 1 && d->recallUndoState != 2)) return 0;
  SS_RTRRegData now;
  SS_RTRRegister_init(&now, -1);
  // The present routing must be read before the old one is sent, or the way back would be lost.
  SS_RTRRegion_storeReg(&now);
  SS_RTRRegion_recallReg(&d->recallUndoImage);
  const int16_t recalled = CurRegNoOf(d);
  SetCurRegNo(d, d->prevRegNo);
  d->recallUndoState = 2;
  d->recallUndoImage = now;
  d->prevRegNo = recalled;
  return 1;
}

// Swaps the register with the saved image. If register 7 held A and B was stored, the first call
// writes A and keeps B, and the next writes B again. A locked register or a closed bank refuses,
// leaving state and image as they were.
int SS_RTRRegion_storeUndo_undoCancel(SS_RTRRegionData* d) {
  if (!d || (d->storeUndoState != 1 && d->storeUndoState != 2)) return 0;
  SS_RTRRegData aside;
  {
    SS_RTRBankLock lock(BankMu());
    SS_RTRRegData* r = SS_RTRRegion_getRegBlock(d, d->lastStoredRegNo);
    if (!r || SS_RTRRegister_isRegLocked(r)) return 0;
    aside = *r;
    OpenBank(d);
    *r = d->storeUndoImage;
    CloseBank(d);
  }
  d->storeUndoState = 2;
  SS_StoreStatus_toggleStat(&d->storeStat);
  SS_RTRRegion_sendRegStatusAtEdit(&g_region, d->lastStoredRegNo, SS_EDIT_BOTH);
  d->storeUndoImage = aside;
  return 1;
}

void SS_RTRRegion_sendRegStatusAtEdit(const SS_PhsRgn*, int n, int flags) {
  if (n >= 100) return;
  SS_RTRStatusCmd_notifyChanged(n);
  // The holds of all buttons are announced, since an edit may have replaced the whole record.
  for (int button = 0; button < SS_DEST_BTNS; ++button) SS_XptHoldAttrCmd_notifyChanged(n, button);
  if (flags & SS_EDIT_LABEL) SS_RTRLabelCmd_notifyChanged(n);
}

namespace {
// The staged copy of n on this thread, else the bank's record; the caller
// holds the bank lock.
SS_RTRRegData* RegOf(const SS_PhsRgn* region, int n) {
  // The staged copy comes first and needs no region, so a null region still works for the staged
  // number.
  if (Staged(n)) return t_stage.rec;
  return region ? SS_RTRRegion_getRegBlock(D(region), n) : nullptr;
}
}  // namespace

bool SS_RTRRegion_copyRegBlock(int n, SS_RTRRegData* out) {
  if (!out || !Usable(n)) return false;
  const SS_PhsRgn* region = SS_RTRRegion_getStrct();  // its own lock comes before the bank's
  SS_RTRBankLock lock(BankMu());
  const SS_RTRRegData* r = RegOf(region, n);
  if (!r) return false;
  *out = *r;
  return true;
}

// The local record must stay alive until the staging ends, and the caller fills it; nothing is
// copied in here. A bad number or a null record ends any staging on this thread.
void SS_RTRRegion_stageBegin(int n, SS_RTRRegData* local) {
  t_stage = Usable(n) && local ? Stage{n, local} : Stage{};
}

void SS_RTRRegion_stageEnd(bool commit) {
  const Stage s = t_stage;
  // Cleared before the tests, so the staging is over on every path, also when the bank has gone
  // and nothing is written.
  t_stage = Stage{};
  if (!commit || !s.rec) return;
  SS_RTRRegionData* d = D(SS_RTRRegion_getStrct());
  {
    SS_RTRBankLock lock(BankMu());
    SS_RTRRegData* r = SS_RTRRegion_getRegBlock(d, s.n);
    if (!r) return;
    OpenBank(d);
    *r = *s.rec;
    CloseBank(d);
  }
  // One round of notices makes up for those held back during staging.
  SS_RTRRegion_sendRegStatusAtEdit(&g_region, s.n, SS_EDIT_BOTH);
}

int SS_RTRRegion_setLabel(const SS_PhsRgn* region, int n, const char* text, int length) {
  {
    SS_RTRBankLock lock(BankMu());
    SS_RTRRegData* r = RegOf(region, n);
    if (!r || !SS_RTRRegister_setRegLabel(r, text, length)) return 0;
  }
  // The lock is released before the notice goes out; a staged edit stays silent until its commit.
  if (!Staged(n)) SS_RTRLabelCmd_notifyChanged(n);
  return 1;
}

int SS_RTRRegion_getLabel(const SS_PhsRgn* region, int n, char* buf, int size) {
  SS_RTRBankLock lock(BankMu());
  SS_RTRRegData* r = RegOf(region, n);
  return r ? SS_RTRRegister_getRegLabel(r, buf, size) : 0;
}

int SS_RTRRegion_setLock(const SS_PhsRgn* region, int n, int on) {
  SS_RTRBankLock lock(BankMu());
  SS_RTRRegData* r = RegOf(region, n);
  return r ? SS_RTRRegister_setRegLock(r, on) : 0;
}

// The data holds two bytes per address, high byte first, with all levels of one button before the
// next button: 0x01 0x2C gives 300. A lone last byte is ignored, and addresses beyond the data
// keep their values.
int SS_RTRRegion_setContents(const SS_PhsRgn* region, int n, int module, const uint8_t* data, int length) {
  bool was_filled = false, filled = false;
  {
    SS_RTRBankLock lock(BankMu());
    SS_RTRRegData* r = RegOf(region, n);
    if (!r || !SS_AuxModule_exist(module) || !data) return 0;
    was_filled = SS_RTRRegister_isRegFilled(r);
    int at = 0;
    for (int button = 0; button < SS_DEST_BTNS && length - at >= 2; ++button) {
      SS_DestBtn b;
      SS_DestBtn_init(&b, module, button);
      for (int level = 0; level < SS_RTR_LEVELS && length - at >= 2; ++level, at += 2)
        SS_RTRRegister_setAddr(r, &b, level, data[at] << 8 | data[at + 1]);
    }
    filled = SS_RTRRegister_isRegFilled(r);
  }
  if (filled != was_filled && !Staged(n)) SS_RTRStatusCmd_notifyChanged(n);
  return 1;
}

// -1 tells a missing register apart from a bitmap.
int SS_RTRRegion_getXptHoldAttrBmp(const SS_PhsRgn* region, int n, int button) {
  SS_RTRBankLock lock(BankMu());
  SS_RTRRegData* r = RegOf(region, n);
  return r ? SS_RTRRegister_getXptHoldAttrBmp(r, button) : -1;
}

int SS_RTRRegion_setXptHoldAttrBmp(const SS_PhsRgn* region, int n, int button, uint8_t byte) {
  {
    SS_RTRBankLock lock(BankMu());
    SS_RTRRegData* r = RegOf(region, n);
    if (!r || !SS_RTRRegister_setXptHoldAttrBmp(r, button, byte)) return 0;
  }
  if (!Staged(n)) SS_XptHoldAttrCmd_notifyChanged(n, button);
  return 1;
}

// ---- engine -----------------------------------------------------------------------------------
namespace {

struct SS_RTRSSEngn {
  SS_SSEngn engn;
  const SS_PhsRgn* region;
};
SS_RTRSSEngn g_engine;

// The engine's data pointer leads back to the wrapper that holds it. The region is null until one
// is registered, and the operations below then return false.
const SS_PhsRgn* EngineRegion(SS_SSEngn* e) { return e ? static_cast<SS_RTRSSEngn*>(e->data)->region : nullptr; }
SS_RTRRegionData* EngineData(SS_SSEngn* e) {
  const SS_PhsRgn* r = EngineRegion(e);
  return r ? D(r) : nullptr;
}
void InitRgn(SS_SSEngn* e) { static_cast<SS_RTRSSEngn*>(e->data)->region = nullptr; }
// Accepts any attribute change without doing anything.
bool ApplyAttr(SS_SSEngn*, int16_t, const SS_Attr*, const SS_Attr*) { return true; }

constexpr SS_SSEngnTbl kRtrEngineTbl = {
    InitRgn,        SS_RTRSSEngn_recall, SS_RTRSSEngn_store, SS_RTRSSEngn_recallUndo, SS_RTRSSEngn_storeUndo,
    ApplyAttr,      SS_RTRSSEngn_deleteMulti, nullptr, nullptr,
};

}  // namespace

SS_SSEngn* SS_RTRSSEngn_getStrct() {
  // The function table doubles as the mark that the engine is set up; it starts null because the
  // engine is static.
  if (!g_engine.engn.tbl) SS_SSEngn_init(&g_engine.engn, &g_engine, &kRtrEngineTbl);
  return &g_engine.engn;
}

void SS_RTRSSEngn_initStrct() { g_engine.region = nullptr; }

void SS_RTRSSEngn_registerRgn(SS_SSEngn* e, const SS_PhsRgn* region) {
  if (e) static_cast<SS_RTRSSEngn*>(e->data)->region = region;
}

bool SS_RTRSSEngn_recall(SS_SSEngn* e, int16_t n) {
  SS_RTRRegionData* d = EngineData(e);
  return d && SS_RTRRegion_recall(d, n) == 1;
}
bool SS_RTRSSEngn_store(SS_SSEngn* e, int16_t n) {
  SS_RTRRegionData* d = EngineData(e);
  return d && SS_RTRRegion_store(d, n) == 1;
}
bool SS_RTRSSEngn_recallUndo(SS_SSEngn* e) {
  SS_RTRRegionData* d = EngineData(e);
  return d && SS_RTRRegion_recallUndo_undoCancel(d) == 1;
}
bool SS_RTRSSEngn_storeUndo(SS_SSEngn* e) {
  SS_RTRRegionData* d = EngineData(e);
  return d && SS_RTRRegion_storeUndo_undoCancel(d) == 1;
}
// The registered region serves only as a test that the engine is in use. The deletion goes to the
// region found through the logical lookup of id 50 in snapshot mode, which may build the region
// table on the way.
bool SS_RTRSSEngn_deleteMulti(SS_SSEngn* e, int16_t first, int16_t last) {
  if (!EngineRegion(e)) return false;
  NU_GlblMode mode;
  NU_GlblMode_init(&mode);
  NU_GlblMode_toSnapshotMode(&mode);
  const SS_PhsRgn* region = SS_Region_getPhsRgn(kRtrId, &mode);
  return region && SS_PhsRgn_deleteRegs(region, static_cast<uint16_t>(first), static_cast<uint16_t>(last));
}
