#include "keyframe/kf_ctrl.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "common/ringbuf.h"
#include "common/xsys.h"
#include "duv_apl/duv_apl.h"
#include "keyframe/kf_store.h"

KF_CTRL_TBL kfCtrlTbl[kKfCtrlTables];
std::atomic<uint32_t> kfChangeRaised{0};
KF_REGION anKfReadAsyncRegion;
KF_REGION anKfWriteAsyncRegion;

namespace {
constexpr int kEditRingBytes = 7800, kErrorRingBytes = 704;
constexpr int kErrorEntry = 11;            // s32 port, code, 3 x u16
constexpr int kEditHead = 2 + 136 + 2;     // port, region, byte count
constexpr int kCmdMax = 1024;              // the longest command the timeline hands over

// The ring keeps one byte free: one more than the usable size.
uint8_t g_editBytes[kEditRingBytes + 1];
uint8_t g_errorBytes[kErrorRingBytes + 1];
ringbuf g_editRing, g_errorRing;

std::atomic<int> nKfEditQueCount{0};
std::atomic<int> nKfEditReadFlag{1};
struct Staged {
  int16_t port;
  KF_REGION region;
  uint16_t length;
  uint8_t bytes[kCmdMax];
} g_staged;

KfGroupHandlers g_handlers;
KfCtrlLinks g_links;

constexpr uint8_t kInitMask[5] = {0x1C, 0x0E, 0x07, 0x40, 0x0C};
constexpr uint8_t kIoMask[5] = {0x1C, 0x2E, 0x03, 0x40, 0x00};
constexpr uint8_t kInsertMask[5] = {0x08, 0x04, 0x03, 0x60, 0x00};
constexpr uint8_t kRegAttrMask[5] = {0x1C, 0x2E, 0x03, 0x60, 0x0D};

// Both rings are set up on first use, by whichever thread comes first.
void rings() {
  static const bool made = [] {
    ringbuf_init(&g_editRing, g_editBytes, sizeof g_editBytes);
    ringbuf_init(&g_errorRing, g_errorBytes, sizeof g_errorBytes);
    return true;
  }();
  (void)made;
}

// Flags are raised by the timeline and file threads and read by the
// status handlers: each byte is or-ed atomically.
void or_byte(uint8_t& b, uint8_t v) {
  if (v) std::atomic_ref<uint8_t>(b).fetch_or(v);
}
// Tells the status merge a channel's bytes were raised (after them).
void mark(int ch) { kfChangeRaised.fetch_or(1u << ch); }
void raise(int ch, const uint8_t* mask) {
  for (KF_CTRL_TBL& t : kfCtrlTbl)
    for (int i = 0; i < 5; ++i) or_byte(t.change[ch][i], mask[i]);
  mark(ch);
}

void region_init(KF_REGION& r) {
  r.mask = 0;
  for (uint64_t& v : r.track) v = 1;
}

// Wire masks name 16 channels: bits above 15 are cut wherever a mask is used.
uint16_t channels(uint64_t mask) { return static_cast<uint16_t>(mask & 0xFFFF); }

// Status, edit and run commands name their control table in byte 1; register
// commands carry none there (byte 1 is their region's high byte, 0x80 for
// channel 15), nor do the codes that have no handler.
bool carries_table(uint8_t code) {
  if (code <= 0x1F) return true;
  if (code <= 0x3F) return false;
  if (code <= 0x9F) return true;
  return code == 0xB0 || code == 0xB1 || code == 0xB2 || (code >= 0xB5 && code <= 0xB8) || code == 0xBE ||
         code == 0xD8 || code == 0xD9;
}

bool queued_edit(uint8_t code) {
  return code == 0x41 || (code >= 0x50 && code <= 0x57) || code == 0x5A || code == 0x5B ||
         (code >= 0x60 && code <= 0x67) || code == 0x6F || (code >= 0x72 && code <= 0x74) || code == 0x78 ||
         code == 0x79;
}

void call_read(KfCmdHandler h, int port, const uint8_t* cmd, int length) {
  if (h)
    h(port, cmd, length, &anKfReadAsyncRegion);
  else
    kfNopRead(port, cmd);
}
void call_write(KfCmdHandler h, int port, const uint8_t* cmd, int length, KF_REGION* region) {
  if (h) h(port, cmd, length, region);
}

void put_be16(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
}

// One track bitmap value: 1 or 2 bytes; `more` sets bit 7 of its last byte.
int put_value(uint8_t* out, uint64_t value, bool more) {
  const uint8_t cont = more ? 0x80 : 0;
  if ((value & 0x1E0) == 0) {
    out[0] = static_cast<uint8_t>((value & 0x1F) | cont);
    return 1;
  }
  out[0] = static_cast<uint8_t>(0x40 | (value & 0x1F));
  out[1] = static_cast<uint8_t>(((value & 0x1E0) >> 4) | cont);
  return 2;
}
}  // namespace

// ---- dispatch ---------------------------------------------------------------------------------
void kfNopRead(int port, const uint8_t* command) {
  if (!command) return;
  const uint8_t nop[6] = {0x01, 0x04, 0xFF, 0xF0, command[0], command[1]};
  kflIoSetTxbuf(port, nop, sizeof nop);
}

void kfFuncWrite(int port, const uint8_t* cmd, int length) {
  KfStoreLock lock(KfStore_Mutex());
  // The byte count is the packet's length field: the command holds two
  // bytes less, and at least its code and table id.
  if (!cmd || length < 4 || length > kCmdMax + 2) {
    flog2("kfst", WARN_PFX "kfFuncWrite: command of %d bytes dropped\n", length);
    return;
  }
  const uint8_t code = cmd[0];
  const bool has_table = carries_table(code);
  if (has_table && cmd[1] >= kKfCtrlTables) {
    flog2("kfst", WARN_PFX "kfFuncWrite: 0x%02X table %d ignored\n", code, cmd[1]);
    return;
  }
  KF_CTRL_TBL& t = kfCtrlTbl[has_table ? cmd[1] : 0];
  const KfGroupHandlers& h = g_handlers;
  switch (code >> 4) {
    case 0: case 1: call_write(h.kfcStatWrite, port, cmd, length, &t.status); break;
    case 2: case 3: call_write(h.kfcRegWriteQue, port, cmd, length, &t.status); break;
    case 4: case 5: case 6: case 7: kfcEditWriteQue(port, cmd, length); break;
    case 8: case 9: call_write(h.kfcRunWrite, port, cmd, length, &t.run); break;
    case 11: case 12: case 13:
      if (code <= 0xB2 || code == 0xD8 || code == 0xD9)
        call_write(h.kfcRunWrite, port, cmd, length, &t.run);
      else if (code >= 0xB5 && code <= 0xB8)
        call_write(h.kfcStatWrite, port, cmd, length, &t.status);
      else if ((code >= 0xC0 && code <= 0xC8) || (code >= 0xCA && code <= 0xCC) || (code >= 0xCE && code <= 0xD1))
        call_write(h.kfcRegWriteQue, port, cmd, length, &t.status);
      break;
    default: break;
  }
}

void kfFuncRead(int port, const uint8_t* cmd, int length) {
  KfStoreLock lock(KfStore_Mutex());
  // As for writes: at least the code and the table id.
  if (!cmd || length < 4 || length > kCmdMax + 2) {
    syslogprintf(3, "kfFuncRead", "kfFuncRead: command of %d bytes dropped\n", length);
    return;
  }
  const uint8_t code = cmd[0];
  if (carries_table(code) && cmd[1] >= kKfCtrlTables) {
    // No table behind the id: the answer carries only its header.
    const uint8_t head[5] = {0x01, 0x03, 0xA2, 0xF0, code};
    kflIoSetTxbuf(port, head, sizeof head);
    return;
  }
  const KfGroupHandlers& h = g_handlers;
  switch (code >> 4) {
    case 0: case 1: call_read(h.kfcStatReadV2, port, cmd, length); break;
    case 2: case 3: call_read(h.kfcRegReadV2, port, cmd, length); break;
    case 4: case 5: case 7: call_read(h.kfcEditReadV2, port, cmd, length); break;
    case 8: case 9: call_read(h.kfcRunReadV2, port, cmd, length); break;
    case 11: case 12: case 13:
      if ((code >= 0xB5 && code <= 0xB8) || code == 0xBE)
        call_read(h.kfcStatReadV2, port, cmd, length);
      else if (code == 0xCA || code == 0xCB || code == 0xCC || code == 0xCE || code == 0xCF)
        call_read(h.kfcRegReadV2, port, cmd, length);
      else
        kfNopRead(port, cmd);
      break;
    default: kfNopRead(port, cmd); break;
  }
}

KF_REGION* kfFuncReadRegionGet(uint8_t code, uint8_t table) {
  // Register reads carry a region where others carry the table id.
  if (code >= 0x20 && code <= 0x3F) return &kfCtrlTbl[0].status;
  if (table >= kKfCtrlTables) return nullptr;
  if (code <= 0x1F) return &kfCtrlTbl[table].status;
  if (code <= 0x5F) return &kfCtrlTbl[table].edit;
  if (code >= 0xB5 && code <= 0xBF) return &kfCtrlTbl[table].status;
  return &kfCtrlTbl[table].run;
}
void kfFuncReadRegionSet(const KF_REGION* block) {
  if (block) anKfReadAsyncRegion = *block;
}
void kfFuncReadRegionCopy(KF_REGION* destination) {
  if (destination) *destination = anKfReadAsyncRegion;
}
int kfFuncReadRegionSize() { return static_cast<int>(sizeof(KF_REGION)); }

int kfAnswerFrame(uint8_t* out, uint8_t address, uint8_t cls, uint8_t code, const uint8_t* data, int n) {
  if (!out || n < 0) return 0;
  const int len = 3 + n;
  int i = 0;
  out[i++] = 0x01;
  if (len < 128) {
    out[i++] = static_cast<uint8_t>(len);
  } else {
    out[i++] = static_cast<uint8_t>(0x80 | (len & 0x7F));
    out[i++] = static_cast<uint8_t>(len >> 7);
  }
  out[i++] = address;
  out[i++] = cls;
  out[i++] = code;
  if (n > 0 && data) memcpy(out + i, data, static_cast<size_t>(n));
  return i + n;
}

// ---- answers ----------------------------------------------------------------------------------
void kflIoSetTxbuf(int, const uint8_t* answer, int length) {
  if (g_links.TLKF_PnlCmdDecode && answer && length > 0) g_links.TLKF_PnlCmdDecode(answer, length);
}
void kflIoSetAllTxbuf(const uint8_t* answer, int length) { kflIoSetTxbuf(-1, answer, length); }

void kfIoSetErrorTxbuf(int port, uint8_t code, uint16_t v1, uint16_t v2, uint16_t v3) {
  rings();
  if (port < 0 || ringbuf_avail(&g_errorRing) <= 10) return;
  uint8_t e[kErrorEntry];
  const int32_t p = port;
  memcpy(e, &p, 4);
  e[4] = code;
  const uint16_t v[3] = {v1, v2, v3};
  for (int i = 0; i < 3; ++i) {
    e[5 + 2 * i] = static_cast<uint8_t>(v[i]);
    e[6 + 2 * i] = static_cast<uint8_t>(v[i] >> 8);
  }
  ringbuf_write(&g_errorRing, e, sizeof e);  // one write: the reader never sees half an entry
}

void kfcIoSendErrorTxbufBkgd() {
  rings();
  uint8_t e[kErrorEntry];
  while (ringbuf_nBytes(&g_errorRing) >= kErrorEntry && ringbuf_read(&g_errorRing, e, sizeof e) == kErrorEntry) {
    int32_t port;
    memcpy(&port, e, 4);
    uint8_t pkt[11] = {0x01, 0x09, 0xFF, 0xE4};
    memcpy(pkt + 4, e + 4, 7);
    // The port is the requester's host slot; the packet is in wire order.
    if (duvApl_send(port, pkt, sizeof pkt, 2, 1) == 0 && duvApl_send(port, pkt, sizeof pkt, 2, 1) == 0)
      flog2("kfst", WARN_PFX "kfcIoSendErrorTxbufBkgd: error answer to %d lost\n", port);
  }
}
bool kfcIoErrorPending() {
  rings();
  return ringbuf_nBytes(&g_errorRing) > 0;
}

// ---- edit queue -------------------------------------------------------------------------------
void kfcEditWriteQue(int port, const uint8_t* cmd, int length) {
  if (!cmd || length < 4 || length > kCmdMax + 2 || cmd[1] >= kKfCtrlTables) return;
  KF_REGION& region = kfCtrlTbl[cmd[1]].edit;
  if (!queued_edit(cmd[0])) {
    call_write(g_handlers.kfcEditWrite, port, cmd, length, &region);
    return;
  }
  rings();
  if (ringbuf_avail(&g_editRing) < length + 140) return;  // dropped, not counted
  uint8_t entry[kEditHead + kCmdMax];  // one write of the whole entry
  const int16_t p = static_cast<int16_t>(port);
  const uint16_t n = static_cast<uint16_t>(length);
  memcpy(entry, &p, 2);
  memcpy(entry + 2, &region, sizeof region);
  memcpy(entry + 138, &n, 2);
  memcpy(entry + kEditHead, cmd, static_cast<size_t>(length - 2));
  if (ringbuf_write(&g_editRing, entry, static_cast<size_t>(kEditHead + length - 2)) > 0) nKfEditQueCount.fetch_add(1);
}

void kfcEditBkGdQue() {
  rings();
  if (nKfEditReadFlag.load()) {
    if (ringbuf_nBytes(&g_editRing) <= 0) {
      nKfEditQueCount.store(0);
      return;
    }
    uint8_t head[kEditHead];
    if (ringbuf_read(&g_editRing, head, sizeof head) != kEditHead) return;
    memcpy(&g_staged.port, head, 2);
    memcpy(&g_staged.region, head + 2, sizeof g_staged.region);
    memcpy(&g_staged.length, head + 138, 2);
    ringbuf_read(&g_editRing, g_staged.bytes, static_cast<size_t>(g_staged.length - 2));
    nKfEditReadFlag.store(0);
    int c = nKfEditQueCount.load();
    while (c > 0 && !nKfEditQueCount.compare_exchange_weak(c, c - 1)) {
    }
  }
  const uint16_t mask = channels(g_staged.region.mask);
  for (int ch = 0; ch < kfstore::kChannels; ++ch)
    if ((mask >> ch & 1) && Kfinfo[ch].cmdStage.load(std::memory_order_acquire) != 0) return;
  call_write(g_handlers.kfcEditWrite, g_staged.port, g_staged.bytes, g_staged.length, &g_staged.region);
  nKfEditReadFlag.store(1);
}

int kfcEditQueCountGet() { return nKfEditQueCount.load(); }

// ---- start-up and change flags ------------------------------------------------------------------
void kfcIoInitFirst() {
  rings();
  ringbuf_clear(&g_errorRing);
}
void kfcEditBufInit() {
  rings();
  ringbuf_clear(&g_editRing);
  nKfEditReadFlag.store(1);
  nKfEditQueCount.store(0);
}
void kfcInitCtrlTbl(int table) {
  if (table < 0 || table >= kKfCtrlTables) return;
  KF_CTRL_TBL& t = kfCtrlTbl[table];
  memset(t.runAreaFrom, 0, sizeof t.runAreaFrom);
  memset(t.runAreaTo, 0, sizeof t.runAreaTo);
  region_init(t.run);
  region_init(t.edit);
  region_init(t.status);
  t.refMask = 0;
  memset(t.regChanged, 0, sizeof t.regChanged);
  for (auto& c : t.change) memcpy(c, kInitMask, 5);
  kfChangeRaised.fetch_or((1u << kfstore::kChannels) - 1);
}
void kfInitCtrlTblAll() {
  for (int i = 0; i < kKfCtrlTables; ++i) kfcInitCtrlTbl(i);
  region_init(anKfReadAsyncRegion);
  region_init(anKfWriteAsyncRegion);
}
void kfIoTriggerSet(int ch) {
  if (ch < 0) return;
  for (int c = 0; c < kfstore::kChannels; ++c)
    if (ch >= kfstore::kChannels || c == ch) raise(c, kIoMask);
}
void kflIoInsertTriggerSet(int ch) {
  if (ch >= 0 && ch < kfstore::kChannels) raise(ch, kInsertMask);
}
void kfcRegTriggerSet(int ch) {
  if (ch >= 0 && ch < kfstore::kChannels) raise(ch, kRegAttrMask);
}
void kflStatChangeRegAttrSet(int ch, int reg) {
  if (ch < 0 || ch >= kfstore::kChannels || reg < 1 || reg > 250) return;
  raise(ch, kRegAttrMask);
  for (KF_CTRL_TBL& t : kfCtrlTbl) or_byte(t.regChanged[ch][(reg - 1) / 8], static_cast<uint8_t>(1 << ((reg - 1) % 8)));
  mark(ch);
}

void kflStatChangeRegAttrSetMany(int ch, const KfRegSet& regs) {
  if (ch < 0 || ch >= kfstore::kChannels || regs.empty()) return;
  raise(ch, kRegAttrMask);
  for (KF_CTRL_TBL& t : kfCtrlTbl)
    for (int i = 0; i < 32; ++i) or_byte(t.regChanged[ch][i], regs.bytes[i]);
  mark(ch);
}

void kflStatChangeBitsSet(int ch, int index, uint8_t bits) {
  if (ch < 0 || ch >= kfstore::kChannels || index < 0 || index > 4) return;
  for (KF_CTRL_TBL& t : kfCtrlTbl) or_byte(t.change[ch][index], bits);
  mark(ch);
}

void kfIoRegChangedSet(int ch, int reg) {
  if (ch < 0 || reg < 1 || reg > 250) return;
  for (int c = 0; c < kfstore::kChannels; ++c)
    if (ch >= kfstore::kChannels || c == ch) {
      for (KF_CTRL_TBL& t : kfCtrlTbl) or_byte(t.regChanged[c][(reg - 1) / 8], static_cast<uint8_t>(1 << ((reg - 1) % 8)));
      mark(c);
    }
}

// ---- region encodings ---------------------------------------------------------------------------
// The continuation bit marks the last byte of every value but the last
// one (a single value, even of two bytes, carries none).
int kflStatGetAllRegion(const KF_REGION* b, uint8_t* out) {
  if (!b || !out) return 0;
  const uint16_t mask = channels(b->mask);
  put_be16(out, mask);
  int n = 2;
  for (int ch = 0; ch < 16; ++ch) {
    if (!(mask >> ch & 1)) continue;
    const bool more = (mask >> (ch + 1)) != 0;
    n += put_value(out + n, b->track[ch], more);
  }
  return n;
}
int kflStatSetAllRegion(KF_REGION* b, PktView in) {
  if (!b || !in.has(0, 2)) return 0;
  const uint16_t mask = in.be16(0);
  b->mask = mask;
  size_t pos = 2;
  for (int ch = 0; ch < 16; ++ch) {
    if (!(mask >> ch & 1)) continue;
    if (!in.has(pos)) break;
    const uint8_t first = in[pos++];
    uint64_t v = first & 0x1F;
    uint8_t last = first;
    if (first & 0x40) {
      if (!in.has(pos)) break;
      last = in[pos++];
      v |= static_cast<uint64_t>(last & 0x1E) << 4;
    }
    b->track[ch] = v;
    if (!(last & 0x80)) break;
  }
  return static_cast<int>(pos);
}
int kflStatGetAllRegionV2(const KF_REGION* b, uint8_t* out) { return kflStatGetRefRegion(b, out); }
int kflStatSetAllRegionV2(KF_REGION* b, PktView in) { return kflStatSetAllRegion(b, in); }
int kflStatGetRefRegion(const KF_REGION* b, uint8_t* out) {
  if (!b || !out) return 0;
  put_be16(out, channels(b->mask));
  return 2;
}
int kflStatGetRefRegionV2(const KF_REGION* b, uint8_t* out) { return kflStatGetRefRegion(b, out); }
int kflStatSetRefRegion(KF_REGION* b, PktView in) {
  if (!b || !in.has(0, 2)) return 0;
  b->mask = in.be16(0);  // 16 channels: never the sign-extended bits above them
  return 2;
}
int kflStatSetRefRegionV2(KF_REGION* b, PktView in) { return kflStatSetRefRegion(b, in); }
uint16_t kflRegConvMainRegionToBitmap(PktView in) { return in.be16(0); }
uint64_t kflRegConvBitmapToMainRegion(uint64_t mask) { return channels(mask); }
uint16_t kflRegConvMainRegionToBitmapV2(PktView in) { return in.be16(0); }
uint64_t kflRegConvBitmapToMainRegionV2(uint64_t mask) { return channels(mask); }
void kflStatConvMainToProtRegionV2(uint64_t mask, uint8_t* out) {
  if (out) put_be16(out, channels(mask));
}
uint16_t kflStatConvProtToMainRegionV2(PktView in) { return in.be16(0); }
void kflStatGetRegionId(int ch, int value, uint8_t* out) {
  if (!out || ch < 0 || ch > 15 || value < 0 || value > 7) return;
  put_be16(out, static_cast<uint16_t>(1u << ch));
  out[2] = static_cast<uint8_t>(1u << value);
}
namespace {
bool copy2(int from, int to, int* of, int* ot) {
  if (of) *of = from;
  if (ot) *ot = to;
  return true;
}
}  // namespace
bool kflRegInsideRegionGet(int from, int to, int* of, int* ot) { return copy2(from, to, of, ot); }
bool kflRegInsideStoreRegionSet(int from, int to, int* of, int* ot) { return copy2(from, to, of, ot); }
bool kflRegInsideRecallRegionSet(int from, int to, int* of, int* ot) { return copy2(from, to, of, ot); }
int kflGetFieldID() { return 0; }

KfGroupHandlers& KfCmd_Handlers() { return g_handlers; }
KfCtrlLinks& KfCtrl_Links() { return g_links; }

void KfCtrl_ResetForTest() {
  g_handlers = KfGroupHandlers{};
  g_links = KfCtrlLinks{};
  kfcIoInitFirst();
  kfcEditBufInit();
  kfInitCtrlTblAll();
}
