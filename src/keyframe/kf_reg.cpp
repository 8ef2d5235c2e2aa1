/*
 * Takes register commands for the 16 channels from arrival to completion and answers the read
 * requests about them. A queued command goes through a byte ring to a single staging record, which
 * waits until its channels are idle; the others are run at once. Running a command fills the
 * request fields in Kfinfo and sets cmdStage to 3, the background step kfcRegBkGd carries the
 * request out and sets 4, and kfcRegMain finishes it and returns the stage to 0. That stage is the
 * shared hand-shake: any value but 0 means busy and refuses or holds back further commands.
 */
#include "keyframe/kf_reg.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/ringbuf.h"
#include "common/xsys.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_recall.h"
#include "keyframe/kf_regop.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"

using namespace kfstore;

// Indexed by regCmd, so the order must match the request numbers. The recall function stands at 2
// and again at 15, as direct and buffered recalls differ only in how they are handed over and
// finished.
KfRegFunc kfregfunc[kKfRegFuncs] = {
    [](int) { return true; },  // none
    kfcRegStore, kfcRegRecall,
    kfcRegCopy1, kfcRegMove, kfcRegDelete, kfcRegMerge, kfcRegSwap,
    kfcRegLock, kfcRegUnlock, kfcRegDissolve, kfcRegAttribute,
    [](int) { return true; },  // convert: nothing to convert here
    kfcRegStore_undo, kfcRegRecall_undo, kfcRegRecall, kfcRegForceDelete,
};

int16_t nInsideChFrom[16], nInsideRegFrom[16], nInsideChTo[16], nInsideRegTo[16];
int16_t nInsideChCurrent[16], nInsideRegCurrent[16];
uint8_t RecallTableID[16];
// The code whose next answer is printed, or -1 for none; kfcDbgAnsPrint sets it back to -1 after
// one print.
int kfcDbgAnsCmdId = -1;

namespace {
constexpr int kRingBytes = 560;
constexpr int kCmdMax = 1024;
constexpr int kAnsMax = 214;

uint8_t g_ringBytes[kRingBytes + 1];  // the ring keeps one byte free
ringbuf g_ring;
std::once_flag g_ring_once;
void ring() {
  std::call_once(g_ring_once, [] { ringbuf_init(&g_ring, g_ringBytes, sizeof g_ringBytes); });
}

// 1 means the next record may be read from the ring, 0 that g_staged holds one still waiting for
// its channels.
std::atomic<int> nKfRegReadFlag{1};
std::atomic<int> nKfRegCommandVer{1};
// Per channel, the buffered recalls still in the ring that name it. kfcRegWriteQue counts up,
// kfcRegBkGdQue counts down on taking the record, and kfcRegMain keeps the recall mode until the
// count is 0.
std::atomic<int> nKfRegRecallCount[16];

// The record taken from the queue, waiting for its channels.
struct Staged {
  int16_t port;
  // The packet's length field, so only length - 2 bytes are valid in `bytes`.
  uint16_t length;
  // Channel bitmap; the record runs once none of these is busy.
  uint16_t wait;
  uint8_t bytes[kCmdMax];
} g_staged;

// What a code asks for: its regions, the bytes after them, whether it is
// queued and the request it hands over.
enum Kind : uint8_t {
  K_STORE, K_RECALL, K_COPY, K_MOVE, K_DELETE, K_MERGE, K_SWAP, K_LOCK, K_UNLOCK, K_DISSOLVE, K_ATTR, K_VIDEO,
  K_UNDO, K_LABEL, K_RECALL_BUF, K_FORCE, K_CURREG
};
struct KindInfo {
  uint8_t regions, extra;
  bool queued;
  uint8_t request;
};
// Indexed by Kind, so a new kind needs its row at the same place. A first-generation copy, {2, 7},
// needs 2 * 2 + 7 = 11 bytes: region, from, to, region, destination and a mode byte. Rows with
// KF_REG_NOP are carried out directly in hand_over_all and never occupy a channel's stage.
constexpr KindInfo kKinds[] = {
    {1, 2, true, KF_REG_STORE},   {1, 3, false, KF_REG_RECALL},   {2, 7, true, KF_REG_COPY},
    {2, 7, true, KF_REG_MOVE},    {1, 4, true, KF_REG_DELETE},    {2, 4, true, KF_REG_MERGE},
    {2, 7, true, KF_REG_SWAP},    {1, 4, true, KF_REG_LOCK},      {1, 4, true, KF_REG_UNLOCK},
    {1, 6, true, KF_REG_DISSOLVE}, {1, 8, true, KF_REG_ATTR},     {1, 0, false, KF_REG_NOP},
    {1, 1, true, KF_REG_STORE_UNDO}, {1, 10, true, KF_REG_NOP},   {1, 3, true, KF_REG_RECALL_BUF},
    {1, 4, true, KF_REG_FORCE_DELETE}, {1, 2, false, KF_REG_NOP},
};
struct Code {
  uint8_t code;
  Kind kind;
};
// Both generations map to the same kinds, but not by a fixed offset: 0x31 pairs with 0xD0 and 0x34
// with 0xD1, so a code has to be looked up.
constexpr Code kCodes[] = {
    {0x20, K_STORE}, {0x21, K_RECALL}, {0x22, K_COPY},  {0x23, K_MOVE},   {0x24, K_DELETE},     {0x25, K_MERGE},
    {0x26, K_SWAP},  {0x27, K_LOCK},   {0x28, K_UNLOCK}, {0x2A, K_DISSOLVE}, {0x2B, K_ATTR},    {0x2C, K_VIDEO},
    {0x2E, K_UNDO},  {0x2F, K_LABEL},  {0x31, K_RECALL_BUF}, {0x34, K_FORCE}, {0x39, K_CURREG},
    {0xC0, K_STORE}, {0xC1, K_RECALL}, {0xC2, K_COPY},  {0xC3, K_MOVE},   {0xC4, K_DELETE},     {0xC5, K_MERGE},
    {0xC6, K_SWAP},  {0xC7, K_LOCK},   {0xC8, K_UNLOCK}, {0xCA, K_DISSOLVE}, {0xCB, K_ATTR},    {0xCC, K_VIDEO},
    {0xCE, K_UNDO},  {0xCF, K_LABEL},  {0xD0, K_RECALL_BUF}, {0xD1, K_FORCE},
};
const Code* find_code(uint8_t code) {
  for (const Code& c : kCodes)
    if (c.code == code) return &c;
  return nullptr;
}
bool is_v2(uint8_t code) { return code >= 0xC0; }
// Of the 10 bytes of a version-2 region only the first two are read as the channel bitmap; the
// size still shifts every field behind it.
int region_size(uint8_t code) { return is_v2(code) ? 10 : 2; }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void put_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// A command long enough for its code's layout: the bytes after the code
// (`length` is the packet's length field, two more than the command).
bool long_enough(const Code& c, int length) {
  const KindInfo& k = kKinds[c.kind];
  // A first-generation store needs 2 + 2 = 4 bytes after the code, so length must be at least 7.
  // For stores and recalls this covers one entry; further ones are counted from the length.
  return length - 3 >= k.regions * region_size(c.code) + k.extra;
}

// The view of one command: byte 0 the code, the rest its layout.
struct Cmd {
  const uint8_t* p;  // after the code byte
  int n;             // bytes after the code byte
  int rs;            // region size
  uint16_t region(int at) const { return be16(p + at); }
  int16_t word(int at) const { return static_cast<int16_t>(be16(p + at)); }
  // Entries {region, register} of a store or recall, from `first`.
  int entries(int first) const { return (n - first) / (rs + 2); }
  // In a first-generation recall, entries start at 1 (after the table byte) and take 4 bytes each,
  // so they lie at 1, 5, 9. With n = 9 there are (9 - 1) / 4 = 2; the division ignores an
  // incomplete last entry.
  int entry_at(int first, int i) const { return first + i * (rs + 2); }
};

// The acquire pairs with the release in kfcRegMain: a channel seen idle here has finished with its
// request fields, so they may be overwritten.
uint16_t busy_channels(uint16_t mask) {
  uint16_t busy = 0;
  for (int ch = 0; ch < kChannels; ++ch)
    if ((mask >> ch & 1) && Kfinfo[ch].cmdStage.load(std::memory_order_acquire) != 0) busy = static_cast<uint16_t>(busy | 1u << ch);
  return busy;
}
// 0x000C gives 0x0004, and 0 stays 0.
uint16_t lowest_bit(uint16_t mask) { return static_cast<uint16_t>(mask & -mask); }

// The region bitmap a queued record waits for.
uint16_t first_region(const Code& c, const Cmd& m) {
  // A recall begins with its control table number, which pushes the first region to byte 1.
  return c.kind == K_RECALL || c.kind == K_RECALL_BUF ? m.region(1) : m.region(0);
}
uint16_t dest_region(const Code& c, const Cmd& m) {
  switch (c.kind) {
    // Behind the first region come two register numbers here but only one in a merge, hence rs + 4
    // against rs + 2.
    case K_COPY: case K_MOVE: case K_SWAP: return m.region(m.rs + 4);
    case K_MERGE: return m.region(m.rs + 2);
    default: return 0;
  }
}

void order(int16_t* from, int16_t* to) {
  if (*from > *to) {
    const int16_t t = *from;
    *from = *to;
    *to = t;
  }
}

// Hands a request to a channel: the fields first, the stage last.
void hand_over(int ch, uint8_t request) {
  Kfinfo[ch].regCmd = request;
  // The release makes every field written before it visible to kfcRegBkGd, which reads the stage
  // with acquire. Set earlier, the background could run the request with the previous command's
  // range.
  Kfinfo[ch].cmdStage.store(3, std::memory_order_release);
}
template <typename F>
void each_channel(uint16_t mask, F f) {
  for (int ch = 0; ch < kChannels; ++ch)
    if (mask >> ch & 1) f(ch);
}

// Expects a command whose length and idle channels reg_write has already checked; nothing here
// tests them again.
void hand_over_all(int port, const Code& c, const Cmd& m) {
  const uint16_t region = m.region(0);
  const int rs = m.rs;
  switch (c.kind) {
    case K_STORE:
      for (int i = 0; i < m.entries(0); ++i) {
        const int at = m.entry_at(0, i);
        const int16_t reg = m.word(at + rs);
        each_channel(m.region(at), [&](int ch) {
          // Register 0 stores to each channel's own current register. A channel without a valid
          // one is left out by the return, which ends only this channel's turn.
          const int r = reg == 0 ? Kfinfo[ch].curReg : reg;
          if (r <= 0 || r > kLastStoredReg) return;
          nInsideChFrom[ch] = static_cast<int16_t>(ch);
          nInsideRegFrom[ch] = static_cast<int16_t>(r);
          Kfinfo[ch].destReg = static_cast<int16_t>(r);
          Kfinfo[ch].workModified = 0;
          hand_over(ch, KF_REG_STORE);
        });
      }
      break;
    case K_COPY: case K_MOVE: case K_SWAP: {
      const uint8_t mode = m.p[2 * rs + 6];
      // Mode 0 makes the command do nothing, and no answer is sent.
      if (mode == 0) return;
      int16_t from = m.word(rs), to = m.word(rs + 2);
      const int16_t dest = m.word(2 * rs + 4);
      // Must come before the area check, which works out the destination's end from to - from and
      // needs from <= to.
      order(&from, &to);
      if (!kflRegAreaCheck(from, to, dest)) return;
      // Up to register 199 a single request covers the whole region: region 0x0006 goes to channel
      // 1 only, with 0x0006 kept in regionBits. Above that, each channel of the region gets its
      // own request.
      const uint16_t mask = to <= 199 ? lowest_bit(region) : region;
      each_channel(mask, [&](int ch) {
        KF_INFO& k = Kfinfo[ch];
        k.rangeFrom = from;
        k.rangeTo = to;
        k.destReg = dest;
        k.copyMode = mode;
        k.regionBits = region;
        k.destRegionBits = dest_region(c, m);
        hand_over(ch, kKinds[c.kind].request);
      });
      break;
    }
    case K_MERGE: {
      const int16_t a = m.word(rs), b = m.word(2 * rs + 2);
      if (!kflRegAreaCheck(a, a, b)) return;
      // Here the destination register decides between one request and one per channel, where a
      // copy goes by the end of its source range.
      each_channel(b <= 199 ? lowest_bit(region) : region, [&](int ch) {
        KF_INFO& k = Kfinfo[ch];
        k.rangeFrom = a;
        k.destReg = b;
        k.regionBits = region;
        k.destRegionBits = dest_region(c, m);
        hand_over(ch, KF_REG_MERGE);
      });
      break;
    }
    case K_DELETE: case K_LOCK: case K_UNLOCK: case K_FORCE: case K_DISSOLVE: case K_ATTR: {
      int16_t from = m.word(rs), to = m.word(rs + 2);
      // The temporary dissolve of the working register is not a request.
      if (c.kind == K_DISSOLVE && from == 0 && to == 0) {
        kfcRegTemporaryDissolve(region, be16(m.p + rs + 4));
        return;
      }
      order(&from, &to);
      each_channel(region, [&](int ch) {
        KF_INFO& k = Kfinfo[ch];
        k.rangeFrom = from;
        k.rangeTo = to;
        k.regionBits = region;
        if (c.kind == K_DISSOLVE || c.kind == K_ATTR) k.attrValue = be16(m.p + rs + 4);
        // Read for an attribute command only: a dissolve's layout ends after the value (6 bytes
        // behind the region against 8), so reading a mask there would run past the checked length.
        if (c.kind == K_ATTR) k.attrMask = be16(m.p + rs + 6);
        hand_over(ch, kKinds[c.kind].request);
      });
      break;
    }
    case K_UNDO: {
      // The byte after the region selects the undo: 0 for the last store, anything else for the
      // last recall.
      const uint8_t request = m.p[rs] != 0 ? KF_REG_RECALL_UNDO : KF_REG_STORE_UNDO;
      each_channel(region, [&](int ch) { hand_over(ch, request); });
      break;
    }
    case K_CURREG: {
      const int16_t reg = m.word(rs);
      if (reg < 0 || reg > 399) return;
      // Takes effect at once, without a request or a stage change.
      each_channel(region, [&](int ch) { Kfinfo[ch].curReg = reg; });
      break;
    }
    case K_LABEL:
      // The length check guarantees the 8 label bytes passed here: 10 bytes behind the region less
      // 2 for the register.
      kfcRegLabel(region, m.word(rs), m.p + rs + 2);
      break;
    case K_RECALL: case K_RECALL_BUF:
      kfcRegRecallHandOver(port, c.code, m.p + 1, m.n - 1, rs, m.p[0], c.kind == K_RECALL_BUF);
      break;
    // The video mode status has no effect.
    case K_VIDEO: break;
  }
}

void reg_write(int port, const uint8_t* cmd, int length) {
  if (!cmd || length < 3 || length > kCmdMax + 2) {
    flog2("kfst", WARN_PFX "kfcRegWrite: command of %d bytes dropped\n", length);
    return;
  }
  const Code* c = find_code(cmd[0]);
  if (!c) {
    // A length of 5 means three command bytes, the least that holds a region's bitmap; for a
    // shorter command the answer carries region 0.
    kfIoSetErrorTxbuf(port, cmd[0], length >= 5 ? be16(cmd + 1) : 0, 0x40E0, 0);
    return;
  }
  if (!long_enough(*c, length)) {
    flog2("kfst", WARN_PFX "kfcRegWrite: 0x%02X of %d bytes dropped\n", cmd[0], length);
    return;
  }
  const Cmd m{cmd + 1, length - 3, region_size(cmd[0])};
  // Every entry of a store or recall, then the first and the destination region.
  if (c->kind == K_STORE || c->kind == K_RECALL || c->kind == K_RECALL_BUF) {
    // All entries are checked before anything is handed over, so one busy channel refuses the
    // whole command instead of leaving it half started.
    const int first = c->kind == K_STORE ? 0 : 1;
    for (int i = 0; i < m.entries(first); ++i) {
      const uint16_t r = m.region(m.entry_at(first, i));
      if (busy_channels(r)) {
        kfIoSetErrorTxbuf(port, cmd[0], r, 0x40E1, 0);
        return;
      }
    }
  }
  const uint16_t first = first_region(*c, m), dest = dest_region(*c, m);
  // An equal destination is replaced by 0, which is never busy, to avoid testing it twice. The
  // answer names just the lowest busy channel: 0x0002 when 0x0006 is busy.
  for (uint16_t r : {first, dest != first ? dest : uint16_t{0}}) {
    if (const uint16_t busy = busy_channels(r)) {
      kfIoSetErrorTxbuf(port, cmd[0], lowest_bit(busy), 0x40E1, 0);
      return;
    }
  }
  hand_over_all(port, *c, m);
}

bool queued_code(uint8_t code) {
  const Code* c = find_code(code);
  // An unknown code counts as not queued, so it takes the direct path and gets its error answer
  // there.
  return c && kKinds[c->kind].queued;
}
}  // namespace

// ---- start-up -----------------------------------------------------------------------------------
void kfcRegInit(int ch) {
  if (ch < 0 || ch >= kChannels) return;
  RecallTableID[ch] = 0;
  for (int16_t* t : {nInsideChFrom, nInsideRegFrom, nInsideChTo, nInsideRegTo, nInsideChCurrent, nInsideRegCurrent})
    t[ch] = -1;
  KF_INFO& k = Kfinfo[ch];
  k.regCmd = 0;
  k.rangeFrom = k.rangeTo = k.destReg = 0;
  k.regionBits = k.destRegionBits = 0;
  k.copyMode = 0;
  k.attrValue = k.attrMask = 0;
  k.recallSetting = 0;
  k.recallMode = 4;
  k.autoInsert = k.queuedAutoInsert = k.videoModeStat = 0;
}

void kfcRegBufInit() {
  // The ring must be set up before it is cleared; setting the read flag below also abandons a
  // record still staged.
  ring();
  ringbuf_clear(&g_ring);
  nKfRegReadFlag.store(1);
  nKfRegCommandVer.store(1);
  for (auto& c : nKfRegRecallCount) c.store(0);
}

// ---- arrival and queue --------------------------------------------------------------------------
void kfcRegWriteQue(int port, const uint8_t* cmd, int length, KF_REGION*) {
  if (!cmd || length < 3 || length > kCmdMax + 2) {
    flog2("kfst", WARN_PFX "kfcRegWriteQue: command of %d bytes dropped\n", length);
    return;
  }
  const uint8_t code = cmd[0];
  if (!queued_code(code)) {
    // These are the version-2 codes that bypass the queue. Any other code from 0xC0 up that gets
    // here is unknown, and kfcRegWrite answers it with an error.
    if (code == 0xC1 || code == 0xCC)
      kfcRegWriteV2(port, cmd, length);
    else
      kfcRegWrite(port, cmd, length);
    return;
  }
  const Code& c = *find_code(code);
  // A record shorter than its layout would be read past its end when run.
  if (!long_enough(c, length)) {
    flog2("kfst", WARN_PFX "kfcRegWriteQue: 0x%02X of %d bytes dropped\n", code, length);
    return;
  }
  ring();
  const bool recall = c.kind == K_RECALL_BUF;
  // The record takes length + 2 bytes (4 of header, length - 2 of command), plus 16 flags for a
  // buffered recall; the test asks for 2 more than that. A store of length 7 writes 9 bytes and
  // needs 11 free.
  if (ringbuf_avail(&g_ring) < length + (recall ? 20 : 4)) return;  // no room: dropped
  uint8_t rec[4 + kCmdMax + 16];
  const int16_t p = static_cast<int16_t>(port);
  const uint16_t n = static_cast<uint16_t>(length);
  memcpy(rec, &p, 2);
  memcpy(rec + 2, &n, 2);
  memcpy(rec + 4, cmd, static_cast<size_t>(length - 2));
  int size = 4 + length - 2;
  const Cmd m{cmd + 1, length - 3, region_size(code)};
  const uint8_t table = cmd[1];
  if (recall) {
    uint16_t all = 0;
    for (int i = 0; i < m.entries(1); ++i) all = static_cast<uint16_t>(all | m.region(m.entry_at(1, i)));
    // A table number out of range leaves the mask 0, so all flags below become 0.
    const uint64_t edit = table < kKfCtrlTables ? kfCtrlTbl[table].edit.mask & 0xFFFF : 0;
    for (int ch = 0; ch < kChannels; ++ch) {
      if (all >> ch & 1) nKfRegRecallCount[ch].fetch_add(1);
      // The auto-insert choice is fixed now and travels with the record, so a setting changed
      // while it waits doesn't affect this recall.
      rec[size++] = (Kfinfo[ch].recallSetting & 0x10) && (edit >> ch & 1) ? 1 : 0;
    }
  }
  ringbuf_write(&g_ring, rec, static_cast<size_t>(size));  // one write: the reader never sees half a record
  if (recall && table < kKfCtrlTables) {
    // A buffered recall is also passed on as a run command with the same layout and only the code
    // byte changed, right after queueing and without waiting for the recall to be carried out. A
    // copy is needed because cmd is const.
    if (KfCmdHandler run = KfCmd_Handlers().kfcRunWrite) {
      uint8_t copy[kCmdMax];
      memcpy(copy, cmd, static_cast<size_t>(length - 2));
      copy[0] = code == 0x31 ? 0xB2 : 0xD9;
      run(port, copy, length, &kfCtrlTbl[table].run);
    }
  }
}

void kfcRegWrite(int port, const uint8_t* cmd, int length) {
  // A version-2 code reaching the first-generation entry is unknown here.
  if (cmd && length >= 3 && is_v2(cmd[0])) {
    kfIoSetErrorTxbuf(port, cmd[0], length >= 5 ? be16(cmd + 1) : 0, 0x40E0, 0);
    return;
  }
  reg_write(port, cmd, length);
}
// The counterpart of kfcRegWrite for the second generation. A null or too short command passes
// this test on purpose of the length check in reg_write, which logs and drops it.
void kfcRegWriteV2(int port, const uint8_t* cmd, int length) {
  if (cmd && length >= 3 && !is_v2(cmd[0])) {
    kfIoSetErrorTxbuf(port, cmd[0], length >= 5 ? be16(cmd + 1) : 0, 0x40E0, 0);
    return;
  }
  reg_write(port, cmd, length);
}

// Moves the queue on by at most one record per call. Records run strictly in arrival order: one
// waiting for a busy channel holds back all behind it, even those for idle channels.
void kfcRegBkGdQue() {
  ring();
  if (nKfRegReadFlag.load()) {
    if (ringbuf_nBytes(&g_ring) <= 0) {
      // With nothing queued no recall can be outstanding, so the counters are brought back to 0.
      for (auto& c : nKfRegRecallCount) c.store(0);
      return;
    }
    uint8_t head[4];
    if (ringbuf_read(&g_ring, head, sizeof head) != 4) return;
    memcpy(&g_staged.port, head, 2);
    memcpy(&g_staged.length, head + 2, 2);
    // Only whole checked records are queued: anything else means a broken ring.
    if (g_staged.length < 3 || g_staged.length > kCmdMax + 2 ||
        ringbuf_read(&g_ring, g_staged.bytes, g_staged.length - 2u) != g_staged.length - 2) {
      flog_err("kfst", "kfcRegBkGdQue: broken record (%d bytes), queue flushed\n", g_staged.length);
      ringbuf_clear(&g_ring);
      return;
    }
    const Code* c = find_code(g_staged.bytes[0]);
    if (!c) {
      ringbuf_clear(&g_ring);
      return;
    }
    nKfRegCommandVer.store(is_v2(c->code) ? 2 : 1);
    const Cmd m{g_staged.bytes + 1, g_staged.length - 3, region_size(c->code)};
    // A record waits for the channels it names first (and its destination);
    // a buffered recall for all of its entries.
    uint16_t wait = static_cast<uint16_t>(first_region(*c, m) | dest_region(*c, m));
    if (c->kind == K_RECALL_BUF) {
      for (int i = 0; i < m.entries(1); ++i) wait = static_cast<uint16_t>(wait | m.region(m.entry_at(1, i)));
      uint8_t flags[16] = {};
      // The flags lie directly behind the command in the ring; left unread, they would be taken
      // for the next record's header.
      ringbuf_read(&g_ring, flags, sizeof flags);
      for (int ch = 0; ch < kChannels; ++ch) {
        if (wait >> ch & 1) {
          int v = nKfRegRecallCount[ch].load();
          // The counter may be changed or cleared by others meanwhile, so the exchange retries
          // with the fresh value and stops at 0 rather than going negative.
          while (v > 0 && !nKfRegRecallCount[ch].compare_exchange_weak(v, v - 1)) {
          }
        }
        // Set for all 16 channels, including those the recall doesn't name.
        Kfinfo[ch].queuedAutoInsert = flags[ch];
      }
    }
    g_staged.wait = wait;
    nKfRegReadFlag.store(0);
  }
  // The record stays staged, and the next call comes straight back to this test because the read
  // flag is 0.
  if (busy_channels(g_staged.wait)) return;
  if (is_v2(g_staged.bytes[0]))
    kfcRegWriteV2(g_staged.port, g_staged.bytes, g_staged.length);
  else
    kfcRegWrite(g_staged.port, g_staged.bytes, g_staged.length);
  // Set whether or not the command was accepted: a record refused in reg_write is not tried again.
  nKfRegReadFlag.store(1);
}

int kfcRegQueBytes() {
  ring();
  // A record already staged has left the ring and isn't counted.
  return static_cast<int>(ringbuf_nBytes(&g_ring));
}

// ---- the two steps ------------------------------------------------------------------------------
void kfcRegBkGd(int ch) {
  if (ch < 0 || ch >= kChannels) return;
  KF_INFO& k = Kfinfo[ch];
  // Only stage 3 is acted on, so a request runs once even if this is called again before
  // kfcRegMain has finished it.
  if (k.regCmd == 0 || k.cmdStage.load(std::memory_order_acquire) != 3) return;
  if (k.regCmd < kKfRegFuncs && kfregfunc[k.regCmd])
    kfregfunc[k.regCmd](ch);
  else
    flog("kfcRegBkGd: ch %d command %d not carried out\n", ch, k.regCmd);
  k.lastKfPos = static_cast<float>(kfLastKfGet(ch, 0));
  if (KF_EFCB* e = k.curEfcb) {
    // Computed signed and cut at 0, since effDur is unsigned and would wrap: a last keyframe at
    // 100 with a delay of 30 gives 70, one at 20 gives 0.
    const int64_t dur = static_cast<int64_t>(k.lastKfPos) - e->delay;
    e->effDur = static_cast<uint32_t>(dur > 0 ? dur : 0);
  }
  kfcRegTriggerSet(ch);
  k.cmdStage.store(4, std::memory_order_release);
}

void kfcRegMain(int ch) {
  if (ch < 0 || ch >= kChannels) return;
  KF_INFO& k = Kfinfo[ch];
  if (k.cmdStage.load(std::memory_order_acquire) != 4) return;
  kfcRegStandbyPending(ch);
  // A buffered recall resets the mode and the current block only when no further one for this
  // channel is queued; a direct recall does so each time.
  if (k.regCmd == KF_REG_RECALL || (k.regCmd == KF_REG_RECALL_BUF && nKfRegRecallCount[ch].load() == 0)) {
    k.recallMode = 4;
    k.curEfcb = kfStore_Efcb(ch, 0);
  }
  // Cleared before the stage is released: from stage 0 on, a new command may write regCmd, and
  // clearing it afterwards would lose that request.
  k.regCmd = 0;
  k.statusRefresh = 1;
  k.cmdStage.store(0, std::memory_order_release);
}

// ---- read answers -------------------------------------------------------------------------------
void kfcRegReadV2(int port, const uint8_t* cmd, int length, KF_REGION*) {
  if (!cmd) return;
  const uint8_t code = cmd[0];
  const int rs = region_size(code);
  const uint8_t low = static_cast<uint8_t>(code & 0x0F);  // 0x2A and 0xCA alike
  const bool reg_item = low == 0x0A || low == 0x0B || low == 0x0F;
  // The code, the region, then a register number or the undo selector.
  const int need = 1 + rs + (reg_item ? 2 : low == 0x0E ? 1 : 0);
  if (length - 2 < need) {
    syslogprintf(3, "kfcRegReadV2", "kfcRegReadV2: 0x%02X of %d bytes dropped\n", code, length);
    return;
  }
  const uint16_t region = be16(cmd + 1);
  if (region == 0) return;
  // Only the requests that name a register carry one.
  const int16_t reg = reg_item ? static_cast<int16_t>(be16(cmd + 1 + rs)) : -1;
  // The largest answer is a region, a register and 12 bytes for each of 16 channels: 2 + 2 + 192 =
  // 196 bytes.
  uint8_t data[kAnsMax];
  int n = 0;
  put_be16(data, region);
  n += 2;
  if (reg_item) {
    put_be16(data + n, static_cast<uint16_t>(reg));
    n += 2;
  } else if (low == 0x0E) {
    data[n++] = cmd[1 + rs];
  }
  // The channels' items follow in ascending order without channel numbers, so the reader must
  // match them to the region's bits. Any other low digit is answered with the region alone.
  for (int ch = 0; ch < kChannels && (low == 0x0A || low == 0x0B || low == 0x0C || low == 0x0E || low == 0x0F); ++ch) {
    if (!(region >> ch & 1)) continue;
    const KF_EFCB* e = reg >= 0 ? kfStore_Efcb(ch, reg) : nullptr;
    const bool empty = !e || kfpRegIsEmpty(ch, reg);
    // An empty register is reported without the top bit: 0x8014 becomes 0x0014.
    const uint16_t dissolve = e ? static_cast<uint16_t>(empty ? e->dissolve & 0x7FFF : e->dissolve) : 0;
    switch (low) {
      case 0x0A: put_be16(data + n, dissolve); n += 2; break;
      case 0x0B:
        if (e) memcpy(data + n, e->label, 8); else memset(data + n, 0, 8);
        put_be16(data + n + 8, dissolve);
        // Bit 0 is set for a register that is not empty and has a count of at least 1, bit 1
        // follows bit 0 of fileAttr, and bit 4 is taken over from effAttr.
        data[n + 10] = static_cast<uint8_t>((!empty && e->count >= 1 ? 1 : 0) | (e && (e->fileAttr & 1) ? 2 : 0) |
                                            (e ? e->effAttr & 0x10 : 0));
        data[n + 11] = 0;
        n += 12;
        break;
      case 0x0C: data[n++] = Kfinfo[ch].videoModeStat; break;
      case 0x0E: data[n++] = cmd[1 + rs] != 0 ? RecallUndo[ch].flags : StoreUndo[ch].flags; break;
      case 0x0F:
        if (e) memcpy(data + n, e->label, 8); else memset(data + n, 0, 8);
        n += 8;
        break;
    }
  }
  uint8_t out[kAnsMax + 8];
  const int len = kfcAnsFrame(out, code, data, n);
  if (len > kAnsMax) syslogprintf(3, "kfcRegReadV2", "%s:txbuf overflow (0x%02x)(%d > %d)\n", "kfcRegReadV2", code, len, kAnsMax);
  kflIoSetTxbuf(port, out, len);
}

void kfcDbgAnsSet(int code) { kfcDbgAnsCmdId = code; }
void kfcdbgansset(int code) { kfcDbgAnsSet(code); }
void kfcdbgans(int code) { kfcDbgAnsSet(code); }
void kfcDbgAnsPrint(const uint8_t* out, int index, int len) {
  // `index` is where the data starts, with the code just before it; at least 5 keeps the header
  // bytes printed below clear of the data.
  if (!out || index < 5 || index > len || kfcDbgAnsCmdId != out[index - 1]) return;
  const uint8_t code = out[index - 1];
  char line[64 + 4 * 1100];
  int at = snprintf(line, sizeof line, "TxByte:%d, %02x, %02x, %02x, EA:%02x, Cmd:%02x, ID:%02x", len, out[0], out[1],
                    out[2], out[index - 3], code, code);
  // Each byte adds 4 characters and a terminator, so stopping 6 short of the end keeps the line
  // from being cut.
  for (int i = index; i < len && at > 0 && at < static_cast<int>(sizeof line) - 6; ++i)
    at += snprintf(line + at, sizeof line - static_cast<size_t>(at), ", %02x", out[i]);
  syslogprintf(6, "kfg", "%s\n", line);
  kfcDbgAnsCmdId = -1;
}
int kfcAnsFrame(uint8_t* out, uint8_t code, const uint8_t* data, int n) {
  const int len = kfAnswerFrame(out, 0xA2, 0xF0, code, data, n);
  kfcDbgAnsPrint(out, len - n, len);
  return len;
}

// ---- queries ------------------------------------------------------------------------------------
bool kfRegGetEfcbStruct(const KF_EFCB* e, KfRegSummary* summary, int32_t* dtbs) {
  if (!e || !summary || !dtbs) return false;
  int32_t* pos = summary->pos;
  // Positions start one hour in, plus the delay: at 30 frames per second and a delay of 15, 108000
  // + 15 = 108015. Durations of 30 and 20 then give 108045 and 108065.
  pos[0] = static_cast<int32_t>(e->delay) + kflSetupFramePerSecGet() * 3600;
  int i = 0;
  // Tracks 0 and 1 are walked in step, one giving the durations and the other the data; the first
  // missing node in either ends the summary.
  for (int n0 = e->track[0].head, n1 = e->track[1].head; i < kKfSummaryKfs; ++i) {
    const KF_DTBLST* dur = kfStore_Node(n0);
    const KF_DTBLST* data = kfStore_Node(n1);
    if (!dur || !data) break;
    const KF_SUBDTB_DUR* d = kfStore_SubDur(dur->dtb);
    dtbs[i] = data->dtb;
    pos[i + 1] = pos[i] + (d ? d->dur : 0);
    n0 = dur->next;
    n1 = data->next;
  }
  // Only dtbs is filled up, with -1 marking unused places; the positions behind the last keyframe
  // keep what the caller had there.
  for (; i < kKfSummaryKfs; ++i) dtbs[i] = -1;
  return true;
}
bool kfRegStructGet(int ch, int reg, int track, KfRegSummary* summary, int32_t* dtbs) {
  if (track != 0 || ch < 0 || ch >= kChannels || reg < 1 || reg > kLastStoredReg || kfpRegIsEmpty(ch, reg)) return false;
  return kfRegGetEfcbStruct(kfStore_Efcb(ch, reg), summary, dtbs);
}
bool kfRegTrackStructGet(int ch, int track, KfRegSummary* summary, int32_t* dtbs) {
  if (track != 0 || ch < 0 || ch >= kChannels) return false;
  return kfRegGetEfcbStruct(Kfinfo[ch].curEfcb, summary, dtbs);
}

int kfcRegRecallCountGet(int ch) { return ch >= 0 && ch < kChannels ? nKfRegRecallCount[ch].load() : 0; }
namespace {
bool recall_under_way(int ch) {  // store lock held
  const int stage = Kfinfo[ch].cmdStage.load(std::memory_order_acquire);
  const int cmd = Kfinfo[ch].regCmd;
  // Stage 4 still counts, because kfcRegMain has yet to finish the recall.
  return (cmd == KF_REG_RECALL || cmd == KF_REG_RECALL_BUF) && (stage == 3 || stage == 4);
}
}  // namespace
bool kfRegRecallCheck(int ch) {
  KfStoreLock lock(KfStore_Mutex());
  return ch >= 0 && ch < kChannels && recall_under_way(ch);
}
bool kfRegRecalled(int ch, int reg) {
  KfStoreLock lock(KfStore_Mutex());
  // A matching curReg alone isn't enough: while a recall is under way the answer is false even for
  // the same register.
  return ch >= 0 && ch < kChannels && !recall_under_way(ch) && Kfinfo[ch].curReg == reg;
}
KF_EFCB* kfRegCrntEfcbGet(int ch) { return ch >= 0 && ch < kChannels ? Kfinfo[ch].curEfcb : nullptr; }

bool kflRegAreaCheck(int from, int to, int dest) {
  // The source may start at 0 but the destination only at 1. The destination's end follows from
  // the range's length: 10-14 to 20 fills 20-24, and 24 must not exceed the last stored register.
  if (from < 0 || to > kLastStoredReg || dest < 1 || dest + (to - from) > kLastStoredReg) {
    flog("Wrong Register No. : (%d-%d) -> (%d-%d)\n", from, to, dest, dest + to - from);
    return false;
  }
  return true;
}

void KfReg_ResetForTest() {
  kfcRegBufInit();
  KfRecall_ResetForTest();
  for (int ch = 0; ch < kChannels; ++ch) kfcRegInit(ch);
  kfcDbgAnsCmdId = -1;
  // The emptied record isn't run, as kfcRegBufInit has set the read flag and the next
  // kfcRegBkGdQue looks at the ring first.
  memset(&g_staged, 0, sizeof g_staged);
}
