// The shot box, master snapshot, master effect and disposable regions.
#include "snapshot/sb_region.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "slots/pnlmain_slots.h"
#include "snapshot/sb_cmd.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_state.h"

// Binds banks of numbered registers in resume memory to region objects, and moves assignments
// between those registers and the callers. Each instance is built on first use under g_make and
// lives in one static object, so its callers share one current register, open count and target.
// Edits find their record through SB_SbRegion_getSbReg; edits of contents also open the bank
// before writing, close it after and then run the instance's callbacks. A recall works on a copy
// of the record, and the disposable region follows the same path with a record handed over
// beforehand. The array gives the logical region for each position of a contents command.
const uint8_t SB_ShotBoxContentsCmd_order[SB_CONTENTS_REGIONS] = {
    0,  1,  2,  5,  12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 48,
    49, 50, 32, 33, 34, 35, 51, 36, 37, 38, 39, 40, 41, 42, 43, 6,  7,  8,  11, 52, 3,  9,  4,  10,
};

// ---- banks ----
namespace {

constexpr uint32_t kVersion = 1, kDataSize = 191112;
// kOpen is kValid with every bit inverted (0x50 against 0xAF, 0x6D against 0x92). A bank is
// accepted only when its marker equals kValid exactly.
constexpr uint32_t kValid = 0x506D6763, kOpen = 0xAF92989C;
// The 8-byte count at 128 ends at byte 136, where record 0 starts, so the header has no room left
// behind it.
constexpr size_t kHeader = 136, kVersionAt = 0, kMarkerAt = 4, kDataSizeAt = 12, kCountAt = 128;
constexpr uint64_t kCount = 100;
// Record 0 exists in the bank and is initialised with the others, but Usable refuses it as a
// register number.
constexpr int kRegFirst = 1, kRegLast = 99;
constexpr int kMasterRegion = 54;  // MASTER on the ten-key
constexpr size_t kEngRecallMode = 9865;

// Copies bytes rather than storing through a uint32_t pointer, so the header fields need no
// alignment. The value lands in the machine's own byte order.
void Put32(uint8_t* bank, size_t at, uint32_t v) { std::memcpy(bank + at, &v, sizeof v); }
SB_SbRegister_1* Records(uint8_t* bank) { return reinterpret_cast<SB_SbRegister_1*>(bank + kHeader); }
bool Usable(int n) { return n >= kRegFirst && n <= kRegLast; }

}  // namespace

// Header bytes 8 to 11 and 16 to 127 are not written and keep what they held.
void SB_SbRegion_regBlockToFactory(uint8_t* bank) {
  if (!bank) return;
  Put32(bank, kVersionAt, kVersion);
  Put32(bank, kDataSizeAt, kDataSize);
  std::memcpy(bank + kCountAt, &kCount, sizeof kCount);
  for (int n = 0; n < SB_BANK_RECORDS; ++n) SB_SbRegister_init(&Records(bank)[n], n);
  // SB_SbRegion_init resets a bank only when this marker is not valid, so a reset cut short before
  // this line is done again at the next bind.
  Put32(bank, kMarkerAt, kValid);
}

// A null bank gives 0, which matches neither marker.
uint32_t SB_SbRegBlock_getMarker(const uint8_t* bank) {
  uint32_t v = 0;
  if (bank) std::memcpy(&v, bank + kMarkerAt, sizeof v);
  return v;
}

// ---- region ----
namespace {

// A null region gives null data, which is why the functions below test the result of D and not the
// region itself.
SB_SbRegion* D(const SS_PhsRgn* r) { return r ? static_cast<SB_SbRegion*>(r->data) : nullptr; }

void CallN(void (*f)(int), int n) {
  if (f) f(n);
}

// ---- slots ----
void GetName(const SS_PhsRgn*, char* buf, int size) {
  if (size > 0) std::snprintf(buf, static_cast<size_t>(size), "%s", "SB");
}
void GetRegisterSlot(const SS_PhsRgn* r, int16_t n, SS_Register* out) { SB_SbRegion_getRegister(r, n, out); }
int GetCurRegNo(const SS_PhsRgn* r) { return SB_SbRegion_getCurRegNo(r); }
int GetRegNum(const SS_PhsRgn* r) { return SB_SbRegion_getRegNum(r); }
SS_StoreStatus g_unusedStoreStat;
SS_StoreStatus* GetStoreStat(const SS_PhsRgn*) {
  // The regions keep no store status of their own: one shared object is reset on every call, so
  // nothing written to it outlasts the next call.
  SS_StoreStatus_init(&g_unusedStoreStat, 0, 0);
  return &g_unusedStoreStat;
}
bool IsActive(const SS_PhsRgn*) { return true; }

// SB_SbRegion_init installs this table for every instance, the two master regions included; only
// the disposable region replaces it afterwards.
constexpr SS_PhsRgnTbl kSbRegionTbl = {
    nullptr, nullptr, GetName, GetRegisterSlot, GetCurRegNo, GetRegNum,
    GetStoreStat, nullptr, nullptr, nullptr, IsActive, SB_SbRegion_sendRegStatusAtEdit,
};

// The disposable region: register 1 is the record handed to it.
void DspoGetRegister(const SS_PhsRgn* r, int16_t, SS_Register* out) {
  // The register number is ignored: whatever number is asked for, the handed record is shown as
  // register 1, or a vacant register when none was handed over.
  SB_SbRegion* d = D(r);
  if (d && d->handed)
    SB_SbRegister_initReg(out, 1, d->handed);
  else
    SB_SbRegister_getVacantReg(out);
}
constexpr SS_PhsRgnTbl kDspoRegionTbl = {
    nullptr, nullptr, GetName, DspoGetRegister, GetCurRegNo, GetRegNum,
    GetStoreStat, nullptr, nullptr, nullptr, IsActive, nullptr,
};

// One instance: its region, data and the way its bank and callbacks are found.
struct Instance {
  // region.data is set to point at the data member beside it, so an Instance must stay where it is
  // and not be copied.
  SS_PhsRgn region;
  SB_SbRegion data;
  bool made;
};
// One lock for all four instances. It is held while SB_SbRegion_init runs, so nothing reached from
// there may ask for an instance again.
std::mutex g_make;
Instance g_sb, g_mss, g_meff, g_dspo;

uint8_t* BankAt(size_t offset) { return SetupMasterResume ? SetupMasterResume + offset : nullptr; }

const SS_PhsRgn* Make(Instance& in, size_t offset, int target, const SB_SbRegionCallbacks& cb, int masterTenKey) {
  std::lock_guard<std::mutex> lock(g_make);
  // The bank address is worked out only when the instance is built. A later change of
  // SetupMasterResume is not seen until the matching initStrct clears the made flag.
  if (!in.made) {
    SB_SbRegion_init(&in.region, &in.data, BankAt(offset), target, cb, masterTenKey);
    in.made = true;
  }
  return &in.region;
}

// The master regions' callbacks carry their id.
template <int Id>
void MasterCurReg() { MSS_MasterCurReg_TallyRequest(Id); }
// The callback types have no parameter for an instance, so the id is fixed at compile time: 0 for
// the master snapshot, 1 for the master effect.
template <int Id>
void MasterLabel(int n) { MSS_MasterLabel_TallyRequest(Id, n); }
template <int Id>
void MasterAttr(int n) { MSS_MasterAttribute_TallyRequest(Id, n); }
template <int Id>
void MasterContents(int n) { MSS_MasterContents_TallyRequest(Id, n); }

constexpr SB_SbRegionCallbacks kSbCallbacks = {
    SB_SbRegion_requestCurRegTallyForSB, SB_SbRegion_requestLabelTallyForSB, SB_SbRegion_requestAttrTallyForSB,
    SB_SbRegion_requestContentsTallyForSB, request_contents_kss_tally,
};
// The last entry is null because the master regions announce no key-snapshot contents; CallN skips
// a null callback.
constexpr SB_SbRegionCallbacks kMssCallbacks = {MasterCurReg<0>, MasterLabel<0>, MasterAttr<0>, MasterContents<0>,
                                                nullptr};
constexpr SB_SbRegionCallbacks kMeffCallbacks = {MasterCurReg<1>, MasterLabel<1>, MasterAttr<1>, MasterContents<1>,
                                                 nullptr};

// The callbacks a change of a register's contents calls for.
void AfterContents(SB_SbRegion* d, int n, bool wasFilled, bool kss) {
  // Runs after the edit, with wasFilled read before it, and compares the two states. Filling an
  // empty register calls contents and attribute; emptying a filled one calls the label as well;
  // changing a filled one that stays filled calls contents alone, plus key-snapshot contents when
  // kss is set.
  SB_SbRegister_1* r = d->registers ? &d->registers[n] : nullptr;
  const bool filled = SB_SbRegister_isRegFilled(r);
  CallN(d->cb.contents, n);
  if (kss) CallN(d->cb.kssContents, n);
  if (filled != wasFilled) CallN(d->cb.attr, n);
  if (wasFilled && !filled) CallN(d->cb.label, n);
}

}  // namespace

void SB_SbRegion_init(SS_PhsRgn* region, SB_SbRegion* d, uint8_t* bank, int selTarget,
                      const SB_SbRegionCallbacks& cb, int masterTenKey) {
  // Also zeroes the open count and the handed record, so a rebuilt instance starts with no edit
  // open.
  std::memset(d, 0, sizeof *d);
  // A bank still marked open fails this test too. An edit that never reached its last close
  // therefore costs the bank its contents at the next bind.
  if (bank && SB_SbRegBlock_getMarker(bank) != kValid) SB_SbRegion_regBlockToFactory(bank);
  d->bank = bank;
  d->registers = bank ? Records(bank) : nullptr;
  // Set after the memset, because the 0 it leaves would read as a register number and not as none.
  d->curRegNo = -1;
  d->selTarget = selTarget;
  d->undoEnabled = 0;
  d->masterTenKey = static_cast<uint8_t>(masterTenKey);
  d->cb = cb;
  SS_PhsRgn_init(region, d, &kSbRegionTbl);
}

// The target 2 means a shot box recall puts on the ten-key only the regions assigned with that
// target, until SB_SbRegion_setSelExecID changes it.
const SS_PhsRgn* SB_SbRegion_getStrct() { return Make(g_sb, setup_layout::kShotBoxOff, 2, kSbCallbacks, 0); }
const SS_PhsRgn* MSS_MssRegion_getStrct() {
  return Make(g_mss, setup_layout::kMasterSnapOff, 1, kMssCallbacks, 1);
}
const SS_PhsRgn* MSS_MeffRegion_getStrct() {
  return Make(g_meff, setup_layout::kMasterEffOff, 2, kMeffCallbacks, 1);
}
const SS_PhsRgn* SB_DspoSbRegion_getStrct() {
  std::lock_guard<std::mutex> lock(g_make);
  if (!g_dspo.made) {
    // Without a bank the registers pointer stays null, so SB_SbRegion_getSbReg finds nothing here
    // and the store and edit functions return 0.
    SB_SbRegion_init(&g_dspo.region, &g_dspo.data, nullptr, 0, SB_SbRegionCallbacks{}, 0);
    // Must follow SB_SbRegion_init, which has just installed the ordinary table.
    g_dspo.region.tbl = &kDspoRegionTbl;
    g_dspo.made = true;
  }
  return &g_dspo.region;
}

namespace {
void Unmake(Instance& in) {
  std::lock_guard<std::mutex> lock(g_make);
  // Only the flag is cleared. Pointers given out earlier keep their address, and the next use
  // resets the data behind them, with the current register back at -1.
  in.made = false;
}
}  // namespace
void SB_SbRegion_initStrct() { Unmake(g_sb); }
void MSS_MssRegion_initStrct() { Unmake(g_mss); }
void MSS_MeffRegion_initStrct() { Unmake(g_meff); }

SB_SbRegion* SB_SbRegion_getData(const SS_PhsRgn* region) { return D(region); }
bool SB_SbRegion_isSbRegion(const SS_PhsRgn* region) {
  // Compares tables, and the master regions carry the shot box table, so they answer true as well.
  // The master tests below compare addresses to tell them apart.
  return region && (region->tbl == &kSbRegionTbl || region->tbl == &kDspoRegionTbl);
}
bool MSS_MssRegion_isMssRegion(const SS_PhsRgn* region) { return region && region == &g_mss.region && g_mss.made; }
bool MSS_MeffRegion_isMeffRegion(const SS_PhsRgn* region) {
  return region && region == &g_meff.region && g_meff.made;
}

void SB_SbRegion_getRegister(const SS_PhsRgn* region, int n, SS_Register* out) {
  // Tested first because the disposable region has no registers array; the lookup below would
  // report its record as vacant.
  if (region && region->tbl == &kDspoRegionTbl) {
    DspoGetRegister(region, static_cast<int16_t>(n), out);
    return;
  }
  SB_SbRegister_1* r = SB_SbRegion_getSbReg(region, n);
  if (r)
    SB_SbRegister_initReg(out, n, r);
  else
    SB_SbRegister_getVacantReg(out);
}

SB_SbRegister_1* SB_SbRegion_getSbReg(const SS_PhsRgn* region, int n) {
  SB_SbRegion* d = D(region);
  // Every edit goes through this check, which refuses record 0, numbers above 99 and a region
  // without a bank.
  return d && d->registers && Usable(n) ? &d->registers[n] : nullptr;
}
SB_SbRegister_1* MSS_MssRegion_getMssRegister(int n) { return SB_SbRegion_getSbReg(MSS_MssRegion_getStrct(), n); }
SB_SbRegister_1* MSS_MeffRegion_getMeffRegister(int n) {
  return SB_SbRegion_getSbReg(MSS_MeffRegion_getStrct(), n);
}

// Set by whichever thread recalls or stores (a macro's or the timeline's
// recall among them) and read by the menu's answer pass: each side takes
// the whole number at once.
int SB_SbRegion_getCurRegNo(const SS_PhsRgn* region) {
  SB_SbRegion* d = D(region);
  // Relaxed order is enough, since the number stands alone and no other data is published by it.
  return d ? std::atomic_ref<int16_t>(d->curRegNo).load(std::memory_order_relaxed) : -1;
}
void SB_SbRegion_setCurRegNo(const SS_PhsRgn* region, int n) {
  SB_SbRegion* d = D(region);
  if (!d) return;
  std::atomic_ref<int16_t>(d->curRegNo).store(static_cast<int16_t>(n), std::memory_order_relaxed);
  // Called after the number is stored, so a callback that reads the current register gets the new
  // one.
  if (d->cb.curReg) d->cb.curReg();
}
int SB_SbRegion_getRegNum(const SS_PhsRgn*) { return SB_BANK_RECORDS; }
int MSS_MssRegion_getRegNum(const SS_PhsRgn* region) { return SB_SbRegion_getRegNum(region); }
void SB_SbRegion_setSelExecID(const SS_PhsRgn* region, int target) {
  if (SB_SbRegion* d = D(region)) d->selTarget = target;
}
bool SB_SbRegion_UndoEnabled() { return D(SB_SbRegion_getStrct())->undoEnabled != 0; }

// The menu and panel ("Panel Main") and the file loads ("File IF") open
// and close the banks from their own threads: the count and the marker it
// decides change together, so that a close never marks a bank valid while
// another edit still has it open.
namespace {
std::mutex g_openMu;
}
void SB_SbRegion_openRegBlock(const SS_PhsRgn* region) {
  SB_SbRegion* d = D(region);
  if (!d || !d->bank) return;
  std::lock_guard<std::mutex> lock(g_openMu);
  // Only the first opener changes the marker. With two edits A and B the count runs 1, 2, 1, 0,
  // and the bank turns valid at the second close, whichever edit makes it.
  if (d->openCount == 0) Put32(d->bank, kMarkerAt, kOpen);
  ++d->openCount;
}
void SB_SbRegion_closeRegBlock(const SS_PhsRgn* region) {
  SB_SbRegion* d = D(region);
  if (!d || !d->bank) return;
  std::lock_guard<std::mutex> lock(g_openMu);
  // A close without an open is ignored; a negative count would make the next open skip the marker.
  if (d->openCount < 1) return;
  if (--d->openCount == 0) Put32(d->bank, kMarkerAt, kValid);
}

namespace {
// What a recall hands the timeline: a copy of the register as it was at
// the recall, taken under the tree's lock, which a load or edit on another
// thread never touches; the timeline's command carries a copy of it.
SB_SbRegister_1 g_recalled[SB_DSPO_RECORDS];
// Runs on without a reset. Its wrap-around does no harm, since the range of unsigned is a multiple
// of the 16 slots and the slot order carries on.
std::atomic<unsigned> g_recalledNext{0};
}  // namespace

int SB_SbRegion_recall(const SS_PhsRgn* region, int n) {
  SB_SbRegion* d = D(region);
  if (!d || n > kRegLast) return 0;
  SS_Register view;
  SB_SbRegion_getRegister(region, n, &view);
  // Taking the slot with fetch_add gives recalls on different threads different slots. A refused
  // recall uses up a slot too.
  SB_SbRegister_1* r = &g_recalled[g_recalledNext.fetch_add(1, std::memory_order_relaxed) % SB_DSPO_RECORDS];
  SB_SbRegister_copyLocked(SB_SbRegister_getSbRegister(&view), r);
  // Tests the copy and not the bank, so the decision fits exactly the record that is sent, even if
  // the register is edited meanwhile.
  if (!SB_SbRegister_isRegFilled(r)) return 0;
  SnapshotLinks& l = Snapshot_Links();
  // Gathers the regions whose entry has the instance's target. With target 2, entries for regions
  // 3 and 7 select those two, while an entry with target 1 is still sent to the timeline but not
  // selected.
  if (d->selTarget != 0) {
    REGION_SELECT group;
    SS_RgnGrp_init(&group);
    for (const SB_SbRegBody& e : r->body)
      if (e.execTarget == d->selTarget) SS_RgnGrp_addRgn(&group, e.region);
    SS_RgnGrp_eliminateAssignRegion(&group);
    if (d->masterTenKey && l.NU_TenKey_initMasterMode) l.NU_TenKey_initMasterMode();
    REGION_SELECT common;
    SS_RgnGrp_init(&common);
    if (l.NU_RgnSelector_getRgnGrp) l.NU_RgnSelector_getRgnGrp(&common);
    // The group is built from the record alone, so MASTER has to be carried over from the common
    // selection or it would be missing from the new one.
    if (SS_RgnGrp_includes(&common, kMasterRegion)) SS_RgnGrp_addRgn(&group, kMasterRegion);
    if (l.NU_RgnSelector_setRgnGrp) l.NU_RgnSelector_setRgnGrp(&group);
  }
  // Any nonzero byte becomes 1, and a missing engineering buffer counts as 0.
  const uint8_t mode = SetupMasterEngBuf && SetupMasterEngBuf[kEngRecallMode] != 0 ? 1 : 0;
  // True only for the master snapshot; the master effect is sent with 0, like the shot box.
  const bool master = region == &g_mss.region;
  if (l.TLSB_SendRecall) l.TLSB_SendRecall(r, master ? 1 : 0, mode);
  SB_SbRegion_setCurRegNo(region, n);
  return 1;
}

int SB_SbRegion_store(const SS_PhsRgn* region, int n, int target) {
  SB_SbRegion* d = D(region);
  SB_SbRegister_1* r = SB_SbRegion_getSbReg(region, n);
  if (!r) return 0;
  REGION_SELECT sel;
  SS_RgnGrp_init(&sel);
  if (auto f = Snapshot_Links().NU_RgnSelector_getRgnGrp) f(&sel);
  int cur[SB_RGN_ENTRIES];
  for (int id = 0; id < SB_RGN_ENTRIES; ++id) {
    // The -1 marks a region outside the selection, which the write loop below skips.
    cur[id] = -1;
    if (SS_Region_isIncluded(id, &sel))
      cur[id] = target == SB_EXEC_SNAPSHOT ? SS_Region_getSSCurRegNo(id) : SS_Region_getEFFCurRegNo(id);
  }
  // The register is written under the menu's tree lock, like the menu's
  // and the loads' edits, so that a file save on "File IF" reads it whole;
  // the regions' current registers were read before, outside it.
  bool locked = true, wasFilled = false;
  PnlL_underTreeLock([&] {
    // Checked inside the tree lock together with the write, so the register cannot be locked by
    // another holder of that lock in between.
    locked = SB_SbRegister_isRegLocked(r);
    if (locked) return;
    wasFilled = SB_SbRegister_isRegFilled(r);
    SB_SbRegion_openRegBlock(region);
    // Comes before the loop; run after it, this call would work on the assignments just made.
    SB_SbRegister_makeRegVacantExecId(r, n, target);
    for (int id = 0; id < SB_RGN_ENTRIES; ++id)
      if (cur[id] != -1) SB_SbRegister_regAssign(r, n, id, target, static_cast<uint16_t>(cur[id]), 8);
    SB_SbRegion_closeRegBlock(region);
  });
  // The flag starts as true, so the store also counts as refused if the lambda was not run. The
  // callbacks below run outside the tree lock.
  if (locked) return 0;
  SB_SbRegion_setCurRegNo(region, n);
  AfterContents(d, n, wasFilled, true);
  return 1;
}

int SB_SbRegion_setRegLabel(const SS_PhsRgn* region, int n, const char* text) {
  SB_SbRegister_1* r = SB_SbRegion_getSbReg(region, n);
  if (!r) return 0;
  SB_SbRegister_setRegLabel(r, text);
  CallN(D(region)->cb.label, n);
  return 1;
}
int MSS_MssRegion_setRegLabel(const SS_PhsRgn* region, int n, const char* text) {
  return SB_SbRegion_setRegLabel(region, n, text);
}

int SB_SbRegion_setRegLock(const SS_PhsRgn* region, int n, int on) {
  SB_SbRegister_1* r = SB_SbRegion_getSbReg(region, n);
  if (!r) return 0;
  SB_SbRegister_setRegLock(r, on != 0);
  CallN(D(region)->cb.attr, n);
  return 1;
}
int MSS_MssRegion_setRegLock(const SS_PhsRgn* region, int n, int on) { return SB_SbRegion_setRegLock(region, n, on); }

int SB_SbRegion_setRegAutoRun(const SS_PhsRgn* region, int n, int on) {
  SB_SbRegister_1* r = SB_SbRegion_getSbReg(region, n);
  if (!r) return 0;
  SB_SbRegister_setRegAutoRun(r, on != 0);
  return 1;
}

int SB_SbRegion_setRegAssigns(const SS_PhsRgn* region, int n, const uint8_t* data, int length) {
  SB_SbRegister_1* r = SB_SbRegion_getSbReg(region, n);
  if (!r) return 0;
  // Read before the first assignment, since AfterContents needs the old state to see whether the
  // register was filled or emptied.
  const bool wasFilled = SB_SbRegister_isRegFilled(r);
  SB_SbRegion_openRegBlock(region);
  // Takes whole triplets only, at most 49. With length 7 the loop runs at 0 and 3 and stops at 6,
  // where one byte is left. Regions past the end of the data keep their assignments.
  for (int i = 0, at = 0; data && i < SB_CONTENTS_REGIONS && length - at > 2; ++i, at += 3) {
    const int code = data[at];
    // A code outside the known span is taken as no target rather than refusing the whole command.
    const int target = code >= SB_EXEC_SNAPSHOT && code <= SB_EXEC_KSS ? code : SB_EXEC_NONE;
    // High byte first: 0x01, 0x2C gives 300. A zero means no register and is turned into
    // SB_REG_NONE on the next line.
    uint16_t reg = static_cast<uint16_t>(data[at + 1] << 8 | data[at + 2]);
    if (reg == 0) reg = SB_REG_NONE;
    // The position in the data chooses the region: the fifth triplet, i = 4, goes to region 12.
    SB_SbRegister_regAssign(r, n, SB_ShotBoxContentsCmd_order[i], target, reg, 8);
  }
  SB_SbRegion_closeRegBlock(region);
  AfterContents(D(region), n, wasFilled, true);
  return 1;
}

void SB_SbRegion_notifyEdited(const SS_PhsRgn* region, int n, bool wasFilled) {
  if (SB_SbRegion* d = D(region); d && Usable(n)) AfterContents(d, n, wasFilled, true);
}

void SB_SbRegion_sendRegStatusAtEdit(const SS_PhsRgn* region, int n, int flags) {
  SB_SbRegion* d = D(region);
  if (!d || n > kRegLast) return;
  // Goes by the caller's flags alone and does not compare filled states as AfterContents does.
  if (flags & SS_EDIT_CONTENTS) {
    CallN(d->cb.contents, n);
    CallN(d->cb.kssContents, n);
  }
  CallN(d->cb.attr, n);
  if (flags & SS_EDIT_LABEL) CallN(d->cb.label, n);
}

// ---- master instances ----
int MSS_MssRegion_recall(const SS_PhsRgn* region, int n) { return SB_SbRegion_recall(region, n); }
int MSS_MeffRegion_recall(const SS_PhsRgn* region, int n) { return SB_SbRegion_recall(region, n); }
int MSS_MssRegion_store(const SS_PhsRgn* region, int n) { return SB_SbRegion_store(region, n, SB_EXEC_SNAPSHOT); }
int MSS_MeffRegion_store(const SS_PhsRgn* region, int n) { return SB_SbRegion_store(region, n, SB_EXEC_EFFECT); }

int MSS_MssRegion_setRegAssigns(const SS_PhsRgn* region, int id, int n, const uint8_t* data, int length) {
  SB_SbRegister_1* r = SB_SbRegion_getSbReg(region, n);
  if (!r) return 0;
  const bool wasFilled = SB_SbRegister_isRegFilled(r);
  const int target = id == 0 ? SB_EXEC_SNAPSHOT : SB_EXEC_EFFECT;
  SB_SbRegion_openRegBlock(region);
  // Two bytes for each region, so length 5 gives two numbers and the odd byte is dropped. The
  // target comes from id and is the same for every nonzero number.
  for (int i = 0, at = 0; data && i < SB_CONTENTS_REGIONS && length - at > 1; ++i, at += 2) {
    const uint16_t reg = static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
    SB_SbRegister_regAssign(r, n, SB_ShotBoxContentsCmd_order[i], reg ? target : SB_EXEC_NONE, reg, 8);
  }
  SB_SbRegion_closeRegBlock(region);
  AfterContents(D(region), n, wasFilled, false);
  return 1;
}

// ---- shot box facade and the disposable region ----
int SB_ShotBox_recall(int n) { return SB_SbRegion_recall(SB_SbRegion_getStrct(), n); }
int SB_ShotBox_store(int n, int target) { return SB_SbRegion_store(SB_SbRegion_getStrct(), n, target); }

void SB_DspoSbRegion_setReg(const SS_PhsRgn* region, SB_SbRegister_1* record) {
  // Keeps the pointer and makes no copy, so the record has to stay alive and unchanged until the
  // recall has copied it.
  if (SB_SbRegion* d = D(region)) d->handed = record;
}
void SB_DspoSbRegion_setSelExecID(const SS_PhsRgn* region, int target) { SB_SbRegion_setSelExecID(region, target); }
int SB_DspoSbRegion_recall(const SS_PhsRgn* region) { return SB_SbRegion_recall(region, 1); }

int SB_ShotBox_recallDisposable(SB_SbRegister_1* record, int target) {
  const SS_PhsRgn* region = SB_DspoSbRegion_getStrct();
  // Record and target are kept in the one shared disposable region, so both must be set before the
  // recall reads them.
  SB_DspoSbRegion_setReg(region, record);
  SB_DspoSbRegion_setSelExecID(region, target);
  return SB_DspoSbRegion_recall(region);
}

int SB_ShotBox_recallAssigns(const SB_DspoAssign* assigns, int count, int target) {
  static SB_SbRegister_1 records[SB_DSPO_RECORDS];
  static int next;
  // Slots are used in turn: after records[15] the next call takes records[0] again and wipes it
  // with SB_SbRegister_init.
  SB_SbRegister_1* rec = &records[next];
  next = (next + 1) % SB_DSPO_RECORDS;
  SB_SbRegister_init(rec, 1);
  REGION_SELECT common;
  SS_RgnGrp_init(&common);
  for (int i = 0; assigns && i < count; ++i) {
    const SB_DspoAssign& a = assigns[i];
    // Later assignments are applied after earlier ones, so an entry for a single region placed
    // after a 255 entry is written over the value the 255 entry gave it.
    if (a.region != 255) {
      SB_SbRegister_regAssign(rec, 1, a.region, a.target, a.reg, a.keyIndex);
      continue;
    }
    // Without the link the selection stays empty and a 255 entry assigns nothing.
    if (auto f = Snapshot_Links().NU_RgnSelector_getRgnGrp) f(&common);
    for (int id = SS_RgnGrp_top(&common); id < SB_RGN_ENTRIES; id = SS_RgnGrp_next(&common, id))
      SB_SbRegister_regAssign(rec, 1, id, a.target, a.reg, a.keyIndex);
  }
  return SB_ShotBox_recallDisposable(rec, target);
}
