// DME snapshot regions, registers and engines.
#include "snapshot/ss_qde.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cmd_ctrl/qdecmd_set.h"
#include "duv_cmd/zvkbuf.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_zvk_engn.h"

// Keeps the snapshot state of the DME channels in the status image itself and sends the store,
// recall, undo, delete and attribute commands to the processors. Regions and engines are built on
// first use in one static store, and a register view leads through its owner region to the image
// bytes. For a command the engine's bitmap is cleared, each region adds its channel, attributes
// may be left pending, and then one packet addresses the whole bitmap. Attributes for register 0
// travel in a sync group, those for other registers through the queue.
const char kSsQdePlaceholderLabel[9] = "NOLBL   ";

namespace {

constexpr int kPidDme = 8;
constexpr int kHosts = 4, kChannels = 4;

// The DME status image items that hold the snapshot state of a channel
// (single items: the field at byte 5; per-register items: element r).
constexpr uint16_t kItemCurReg = 0x1000;   // int16 at 5
constexpr uint16_t kItemExist = 0x1001;    // flag at 5
constexpr uint16_t kItemLock = 0x1002;     // flag at 5
constexpr uint16_t kItemLabel = 0x1030;    // 8 characters at 6, 0 at 14
constexpr uint16_t kItemEffDiss = 0x1041;  // flag at 5
constexpr uint16_t kItemDissDur = 0x1042;  // BCD high at 5, low at 6

// The item's field of host and channel (register reg of a per-register
// item, -1 for a single item); null when there is none.
uint8_t* Field(int host, int channel, uint16_t code, int reg) {
  // leaf starts null, so a lookup that leaves it unset is rejected below before the offset is
  // used.
  const QDE_CMD_TBL* leaf = nullptr;
  const size_t off = qdeCmd_itemOffset(0xE8, code, &leaf);
  uint8_t* slot = QdeBuf_TallySlot(host);
  if (!leaf || !slot || channel < 0 || channel >= kChannels) return nullptr;
  uint8_t* item = slot + static_cast<size_t>(channel) * kQdeChannelBytes + off;
  // A count of 0 marks a single item. Asking for a register of a single item, or for no register
  // of a per-register item, gives null instead of an address in the wrong place.
  if (reg < 0) return leaf->count == 0 ? item : nullptr;
  if (leaf->count == 0 || static_cast<uint64_t>(reg) >= leaf->count) return nullptr;
  // Elements are equally long, so size / count is the stride: a size of 1500 with a count of 100
  // would put register 3 at 45 bytes.
  return item + static_cast<uint64_t>(reg) * (leaf->size / leaf->count);
}

// engn holds the address of data beside it, so an Engine must stay where it was made.
struct Engine {
  SS_QDESSEngnData data;
  SS_SSEngn engn;
};
struct Region {
  SS_QDERegionData data;
  SS_PhsRgn rgn;
};
// One mutex covers the making of both engines and regions. The flags say which entries are ready
// and start false, as static storage is zeroed.
struct Store {
  std::mutex create;
  std::atomic<bool> engineMade[kHosts];
  std::atomic<bool> regionMade[kHosts][kChannels];
  Engine engines[kHosts];
  Region regions[kHosts][kChannels];
};
Store& S() {
  static Store s;
  return s;
}

// Declared ahead because code above the definitions takes their addresses: RgnRegister, for one,
// hands out kQdeRegisterTbl.
extern const SS_SSEngnTbl kQdeEngnTbl;
extern const SS_PhsRgnTbl kQdeRegionTbl;
extern const SS_RegisterTbl kQdeRegisterTbl;

const SS_QDERegionData* D(const SS_PhsRgn* r) { return static_cast<const SS_QDERegionData*>(r->data); }
SS_QDESSEngnData* E(SS_SSEngn* e) { return static_cast<SS_QDESSEngnData*>(e->data); }
const SS_QDERegisterBody* B(const SS_Register* v) { return static_cast<const SS_QDERegisterBody*>(v->body); }

// The field of a register view; null outside first..99.
uint8_t* RegField(const SS_Register* v, uint16_t code, int first) {
  // Callers pass first as 1 for items that refuse register 0 and as 0 for those that accept it.
  if (!v->body || v->n < first || v->n > 99) return nullptr;
  const SS_QDERegisterBody* b = B(v);
  // The id is turned back into the host slot, so id 2 reads slot 5.
  return Field(3 + b->qdeId, D(b->owner)->channel, code, v->n);
}
// A register out of range is ignored. Both bytes are written because Flag counts either one being
// nonzero as on.
void SetFlag(const SS_Register* v, uint16_t code, int first, int on) {
  if (uint8_t* f = RegField(v, code, first)) {
    f[5] = on ? 1 : 0;
    f[6] = 0;
  }
}
bool Flag(const SS_Register* v, uint16_t code, int first) {
  const uint8_t* f = RegField(v, code, first);
  return f && (f[5] | f[6]);
}

// ---- region slots ----
SS_SSEngn* RgnEngn(const SS_PhsRgn* r) { return D(r)->engine; }
// Adds to what other regions have already set, so one command reaches them all: channel 2
// contributes 0x44, and channels 0 to 3 together give 0xFF.
void RgnAddToEngn(const SS_PhsRgn* r) {
  const int c = D(r)->channel;
  E(D(r)->engine)->bitmap |= static_cast<uint8_t>(1u << c | 1u << (c + 4));
}
void RgnName(const SS_PhsRgn* r, char* buf, int size) {
  // 13 bytes just hold the longest result, "(UNKNOWN)CH3" and its closing zero. The copy below
  // cuts the name to the caller's size.
  char name[13];
  std::snprintf(name, sizeof name, "(%s)CH%d", SS_QDESSEngn_getName(D(r)->engine), D(r)->channel);
  if (buf && size > 0) std::snprintf(buf, static_cast<size_t>(size), "%s", name);
}
// The view points at the region's own body and copies no register state, so it reads the image as
// it is at each access. n is not checked here; RegField does that later.
void RgnRegister(const SS_PhsRgn* r, int16_t n, SS_Register* out) {
  SS_Register_init(out, n, const_cast<SS_QDERegisterBody*>(&D(r)->body), &kQdeRegisterTbl);
}
int RgnCur(const SS_PhsRgn* r) {
  const SS_QDERegionData* d = D(r);
  if (!d->engine) return -1;
  const uint8_t* f = Field(E(d->engine)->host, d->channel, kItemCurReg, -1);
  // Low byte first, then read as signed: 2A 00 is register 42, and FF FF is -1, no current
  // register.
  return f ? static_cast<int16_t>(f[5] | f[6] << 8) : -1;
}
int RgnNum(const SS_PhsRgn*) { return 100; }
SS_StoreStatus* RgnStoreStat(const SS_PhsRgn* r) { return &const_cast<SS_QDERegionData*>(D(r))->storeStat; }
void RgnOvwtSel(const SS_PhsRgn* r, PHS_REGION_SELECT* psel) {
  const int host = E(D(r)->engine)->host;
  // Slots are matched by host code, not by position, so psel must have its hosts filled in
  // beforehand. Channel bits already set are kept.
  for (SS_PhsDmeSlot& s : psel->dme)
    if (s.host == host) s.channel = static_cast<uint16_t>(s.channel | 1u << D(r)->channel);
}
bool RgnActive(const SS_PhsRgn* r) { return Snapshot_Links().duvApl_checkHost(E(D(r)->engine)->host) != 0; }
const SS_PhsRgn* RgnEffRgn(const SS_PhsRgn* r) { return &D(r)->effRgn; }

const SS_PhsRgnTbl kQdeRegionTbl = {
    RgnEngn, RgnAddToEngn, RgnName, RgnRegister, RgnCur, RgnNum, RgnStoreStat, RgnOvwtSel,
    RgnEffRgn, nullptr, RgnActive, nullptr,
};

void RegSetLabel(SS_Register* v, const char* text) { SS_QDERegister_setLabel(v, text); }
const SS_RegisterTbl kQdeRegisterTbl = {
    RegSetLabel, SS_QDERegister_getLabel, SS_QDERegister_isFilled, SS_QDERegister_isLocked, SS_QDERegister_getAttr,
    nullptr,     nullptr,                 nullptr,                 nullptr,                 nullptr,
    nullptr,
};

// ---- engine ----
bool Empty(const SS_QDESSEngnData* d) { return d->bitmap == 0; }
bool Queue(const SS_QDESSEngnData* d, const uint8_t* b, int n) { return Snapshot_queue(d->host, kPidDme, b, n); }
bool Sync(const SS_QDESSEngnData* d, const uint8_t* b, int n) { return Snapshot_sync(d->host, kPidDme, b, n); }
// Register n's commands go through the queue, register 0's through the open group.
bool Send(const SS_QDESSEngnData* d, int n, const uint8_t* b, int len) { return n ? Queue(d, b, len) : Sync(d, b, len); }

// Sends the attributes left by EngnApplyAttr for register n, on every channel in the bitmap.
// Attribute 0 is the effect dissolve flag and 17 the duration. If the first packet fails, the
// second is not tried.
bool SendPendingAttrs(SS_QDESSEngnData* d, int n) {
  bool ok = true;
  const uint8_t nb = static_cast<uint8_t>(n);
  if (SS_Attr_isOn(&d->mask, 0)) {
    // The value byte is itself a channel bitmap: with channels 0 and 1 collected (0x33), on sends
    // 0x33 and off sends 0.
    const uint8_t v = SS_Attr_isOn(&d->values, 0) ? d->bitmap : 0;
    const uint8_t p[7] = {0x06, d->bitmap, 0xE8, 0x00, 0x22, nb, v};
    ok = Send(d, n, p, sizeof p);
  }
  if (ok && SS_Attr_isOn(&d->mask, 17)) {
    // The first byte of a packet counts the bytes after it, here 7 of 8. The last two are filled
    // by the BCD encoder on the next line.
    uint8_t p[8] = {0x07, d->bitmap, 0xE8, 0x00, 0x23, nb};
    SS_ZVKSSEngn_encode2ByteBCD(SS_Attr_getAnalog(&d->values, 17), p + 6);
    ok = Send(d, n, p, sizeof p);
  }
  // Cleared after a failure too, so attributes are tried once and never leak into a later command.
  SS_Attr_init(&d->mask);
  return ok;
}

// No collected channel means nothing to do, which counts as success. The bitmap is left as it is
// after sending; only EngnInitRgn empties it.
bool Command(SS_SSEngn* e, const uint8_t* p, int len) {
  const SS_QDESSEngnData* d = E(e);
  return Empty(d) ? true : Queue(d, p, len);
}

void EngnInitRgn(SS_SSEngn* e) { E(e)->bitmap = 0; }
// Only keeps copies, replacing any still pending. They go out with the next store, recall or send
// of attributes.
bool EngnApplyAttr(SS_SSEngn* e, int16_t, const SS_Attr* values, const SS_Attr* mask) {
  E(e)->values = *values;
  E(e)->mask = *mask;
  return true;
}

const SS_SSEngnTbl kQdeEngnTbl = {
    EngnInitRgn,   SS_QDESSEngn_recall,      SS_QDESSEngn_store, SS_QDESSEngn_recallUndo, SS_QDESSEngn_storeUndo,
    EngnApplyAttr, SS_QDESSEngn_deleteMulti, nullptr,            SS_QDESSEngn__sendAttr,
};

// Writes the start state of a new region into the image: no current
// register, placeholder labels, unknown durations.
void InitImage(int host, int channel) {
  if (uint8_t* f = Field(host, channel, kItemCurReg, -1)) f[5] = f[6] = 0xFF;
  for (int r = 0; r < 100; ++r) {
    if (uint8_t* f = Field(host, channel, kItemLabel, r)) {
      std::memcpy(f + 6, kSsQdePlaceholderLabel, 8);
      f[14] = 0;
    }
    if (uint8_t* f = Field(host, channel, kItemDissDur, r)) f[5] = f[6] = 0xFF;
  }
}

}  // namespace

// ---- engines ----------------------------------------------------------------------------------
int SS_QDESSEngn_getQDEID(int host) { return host >= 3 && host <= 6 ? host - 3 : 4; }

SS_SSEngn* SS_QDESSEngn_getStrct(int host) {
  const int id = SS_QDESSEngn_getQDEID(host);
  if (id >= kHosts) return nullptr;
  Store& s = S();
  Engine& en = s.engines[id];
  // The acquire pairs with the release below: whoever sees the flag set also sees the finished
  // engine, without taking the lock.
  if (!s.engineMade[id].load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(s.create);
    // Tested again under the lock, since another thread may have built the engine while this one
    // waited.
    if (!s.engineMade[id].load(std::memory_order_relaxed)) {
      en.data = SS_QDESSEngnData{host, 0, {}, {}};
      SS_Attr_init(&en.data.values);
      SS_Attr_init(&en.data.mask);
      SS_SSEngn_init(&en.engn, &en.data, &kQdeEngnTbl);
      s.engineMade[id].store(true, std::memory_order_release);
    }
  }
  return &en.engn;
}
SS_QDESSEngnData* SS_QDESSEngn_getData(SS_SSEngn* e) { return E(e); }

const char* SS_QDESSEngn_getName(const SS_SSEngn* e) {
  static const char* const kNames[5] = {"QDE1", "QDE2", "QDE3", "QDE4", "UNKNOWN"};
  return kNames[SS_QDESSEngn_getQDEID(static_cast<const SS_QDESSEngnData*>(e->data)->host)];
}

// Only the flags are reset. The objects keep their addresses and are filled again in place by the
// next getter call.
void SS_QDESSEngn_initStrct() {
  for (auto& made : S().engineMade) made.store(false);
}

bool SS_QDESSEngn_store(SS_SSEngn* e, int16_t n) {
  SS_QDESSEngnData* d = E(e);
  if (Empty(d)) return true;
  const uint8_t p[6] = {0x05, d->bitmap, 0xE8, 0x00, 0x01, static_cast<uint8_t>(n)};
  // The store goes first and its attributes follow. If it cannot be queued, the attributes stay
  // pending.
  if (!Queue(d, p, sizeof p)) return false;
  return SendPendingAttrs(d, n);
}

// Attributes are written to register 0 before the recall of n, all inside one sync group. This is
// the reverse of the order in store.
bool SS_QDESSEngn_recall(SS_SSEngn* e, int16_t n) {
  SS_QDESSEngnData* d = E(e);
  if (Empty(d)) return true;
  const SnapshotLinks& l = Snapshot_Links();
  // In simulation mode 2 a host that fails the check is skipped and reported as success, with the
  // pending attributes kept.
  if (l.pnlStup_getSimulMode() == 2 && !l.duvApl_checkHost(d->host)) return true;
  Snapshot_syncStart();
  if (!SendPendingAttrs(d, 0)) {
    // The group must be closed on the failure path as well, or it would stay open after the
    // return.
    Snapshot_syncEnd();
    return false;
  }
  const uint8_t p[6] = {0x05, d->bitmap, 0xE8, 0x00, 0x02, static_cast<uint8_t>(n)};
  const bool ok = Sync(d, p, sizeof p);
  Snapshot_syncEnd();
  return ok;
}

bool SS_QDESSEngn_recallUndo(SS_SSEngn* e) {
  const uint8_t p[5] = {0x04, E(e)->bitmap, 0xE8, 0x00, 0x03};
  return Command(e, p, sizeof p);
}
bool SS_QDESSEngn_storeUndo(SS_SSEngn* e) {
  const uint8_t p[5] = {0x04, E(e)->bitmap, 0xE8, 0x00, 0x04};
  return Command(e, p, sizeof p);
}
// Register numbers go out in plain binary, not BCD: 12 to 25 is sent as 0C 19.
bool SS_QDESSEngn_deleteMulti(SS_SSEngn* e, int16_t first, int16_t last) {
  const uint8_t p[7] = {0x06, E(e)->bitmap, 0xE8, 0x00, 0x12, static_cast<uint8_t>(first), static_cast<uint8_t>(last)};
  return Command(e, p, sizeof p);
}

// Register 0 attributes need an open group, so one is opened just for them. Recall calls
// SendPendingAttrs directly because its own group is already open.
bool SS_QDESSEngn__sendAttr(SS_SSEngn* e, int16_t n) {
  SS_QDESSEngnData* d = E(e);
  if (n != 0) return SendPendingAttrs(d, n);
  Snapshot_syncStart();
  const bool ok = SendPendingAttrs(d, 0);
  Snapshot_syncEnd();
  return ok;
}

// ---- regions ----------------------------------------------------------------------------------
const SS_PhsRgn* SS_QDERegion_getStrct(int host, int channel) {
  const int id = SS_QDESSEngn_getQDEID(host);
  if (id >= kHosts || channel < 0 || channel >= kChannels) return nullptr;
  Store& s = S();
  Region& r = s.regions[id][channel];
  if (!s.regionMade[id][channel].load(std::memory_order_acquire)) {
    // Fetched before locking, because the engine getter takes the same non-recursive mutex and
    // would deadlock inside it.
    SS_SSEngn* engine = SS_QDESSEngn_getStrct(host);
    std::lock_guard<std::mutex> lock(s.create);
    if (!s.regionMade[id][channel].load(std::memory_order_relaxed)) {
      r.data.channel = channel;
      SS_StoreStatus_init(&r.data.storeStat, 0, 0);
      r.data.engine = engine;
      r.data.body = SS_QDERegisterBody{id, &r.rgn};
      SS_EffectRegion_init(&r.data.effRgn, &r.data.eff, host, static_cast<uint16_t>(1u << channel), 0, &r.rgn);
      SS_PhsRgn_init(&r.rgn, &r.data, &kQdeRegionTbl);
      // Done before the flag is published, so a second caller cannot find the region ready while
      // its labels are still unset.
      InitImage(host, channel);
      s.regionMade[id][channel].store(true, std::memory_order_release);
    }
  }
  return &r.rgn;
}

SS_QDERegionData* SS_QDERegion_getData(const SS_PhsRgn* r) { return const_cast<SS_QDERegionData*>(D(r)); }

void SS_QDERegion_setCurRegNo(const SS_PhsRgn* r, int n) {
  const SS_QDERegionData* d = D(r);
  if (uint8_t* f = Field(E(d->engine)->host, d->channel, kItemCurReg, -1)) {
    // Register 0 is never recorded as current: 0 is stored as FF FF, the same as none, while 42
    // becomes 2A 00, the byte order RgnCur expects.
    const int16_t v = static_cast<int16_t>(n == 0 ? -1 : n);
    f[5] = static_cast<uint8_t>(v);
    f[6] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
}
int SS_QDERegion_getChBmp(const SS_QDERegionData* d) { return 1 << d->channel; }
int SS_QDERegion_getRgnID(const SS_PhsRgn* r) { return D(r)->channel; }

// Regions made afterwards run InitImage again, which puts back the placeholder labels and unknown
// durations.
void SS_QDERegion_initStrct() {
  for (auto& host : S().regionMade)
    for (auto& made : host) made.store(false);
  SS_QDESSEngn_initStrct();
}

// ---- registers --------------------------------------------------------------------------------
void SS_QDERegister_setExist(SS_Register* v, int on) { SetFlag(v, kItemExist, 1, on); }
void SS_QDERegister_setLock(SS_Register* v, int on) { SetFlag(v, kItemLock, 1, on); }
void SS_QDERegister_setEffDiss(SS_Register* v, int on) { SetFlag(v, kItemEffDiss, 0, on); }
void SS_QDERegister_setDissDur(SS_Register* v, uint16_t bcd) {
  if (uint8_t* f = RegField(v, kItemDissDur, 0)) {
    f[5] = static_cast<uint8_t>(bcd >> 8);
    f[6] = static_cast<uint8_t>(bcd);
  }
}
// Shorter text is padded with zero bytes and longer text cut at 8. The zero at byte 14 ends a
// label that fills all 8. Null text leaves the old label.
void SS_QDERegister_setLabel(SS_Register* v, const char* text) {
  uint8_t* f = RegField(v, kItemLabel, 1);
  if (!f || !text) return;
  char* dst = reinterpret_cast<char*>(f + 6);
  std::strncpy(dst, text, 8);
  f[14] = 0;
}
// Returns a pointer into the image, so the text changes when the label is rewritten. Registers
// outside 1..99 read as 8 blanks.
const char* SS_QDERegister_getLabel(const SS_Register* v) {
  const uint8_t* f = RegField(v, kItemLabel, 1);
  return f ? reinterpret_cast<const char*>(f + 6) : "        ";
}
bool SS_QDERegister_isFilled(const SS_Register* v) { return Flag(v, kItemExist, 1); }
bool SS_QDERegister_isLocked(const SS_Register* v) { return Flag(v, kItemLock, 1); }
void SS_QDERegister_getAttr(const SS_Register* v, SS_Attr* out) {
  SS_Attr_init(out);
  if (Flag(v, kItemEffDiss, 0)) SS_Attr_set(out, 0);
  if (const uint8_t* f = RegField(v, kItemDissDur, 0)) {
    const int hi = f[5], lo = f[6];
    // One decimal digit per half byte: 01 30 gives 0 + 100 + 30 + 0 = 130. The high byte alone
    // decides whether the duration is unknown.
    const int value = hi == 0xFF ? -1 : (hi >> 4) * 1000 + (hi & 15) * 100 + (lo >> 4) * 10 + (lo & 15);
    SS_Attr_setAnalog(out, 17, value);
  }
}
