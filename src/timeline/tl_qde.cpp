/*
 * Keeps one record per QDE processor, with eight receive buffers and three send pools, each with a
 * list that holds the queueing order. A send entry is taken with getQdeSendBuf, which marks it
 * used and lists it, and goes back through releaseQdeSendBuf or deleteQdeSendList, which free it
 * and close the gap. The searches rely on that, since they stop at the first empty slot. Only the
 * reset and the host lookup lock qdeMutex; it is not recursive, so do not call them while holding
 * it. The other functions leave locking to the caller.
 */
#include "timeline/tl_qde.h"

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "pnu_x_eff/tb_work.h"

QdePrcInf_t qdePrcInf[QDE_PRC];
std::mutex qdeMutex;

namespace {

// A view of one pool and its list inside a record; it owns nothing, and the letter serves the log
// line only.
struct PoolRef {
  KfSendBuf_t* pool;
  KfSendBuf_t** list;
  int size;
  char name;
};
PoolRef pool_of(QdePrcInf_t& r, int pool) {
  switch (pool) {
    case QDE_H: return {r.sendPoolH, r.sendListH, QDE_POOL_H, 'H'};
    case QDE_M: return {r.sendPoolM, r.sendListM, QDE_POOL_M, 'M'};
    // Any value other than QDE_H or QDE_M selects the low pool.
    default: return {r.sendPoolL, r.sendListL, QDE_POOL_L, 'L'};
  }
}

// Closes the gaps of a list, order kept.
void compact(KfSendBuf_t** list, int size) {
  // For example A, null, B, null becomes A, B, null, null.
  int to = 0;
  for (int i = 0; i < size; ++i)
    if (list[i]) list[to++] = list[i];
  for (int i = to; i < size; ++i) list[i] = nullptr;
}

// Byte and bit of a register in a label bitmap; false outside it.
bool label_pos(int reg, int* byte, int* bit) {
  if (!qdeValidReg(reg)) return false;
  // Each hundred has 99 registers and so takes 13 bytes. Register 208 gives k = 2 and m = 8, hence
  // byte 26, bit 7. The highest, 399, falls in byte 51, so a bitmap needs 52 bytes.
  const int k = reg / 100, m = reg % 100;
  *byte = 13 * k + (m - 1) / 8;
  *bit = (m - 1) % 8;
  return true;
}

// The lamp pair is written on "Panel Main" and by a configuration rebuild
// on the module link (`TbLamp_Set`, a whole word each).
int lamp_state(int32_t& level, int32_t& colour) {
  // 0 is unlit, 1 lit and 2 lit at high level. Other threads write these words, so each is read
  // atomically, but the two reads are not one snapshot.
  if (!TbLamp_IsLit(std::atomic_ref<int32_t>(colour).load(std::memory_order_relaxed))) return 0;
  return std::atomic_ref<int32_t>(level).load(std::memory_order_relaxed) == kTbLvHigh ? 2 : 1;
}

QdeRecvBuf_t* lowest(QdePrcInf_t& r, uint16_t bmp, int base) {
  for (int c = 0; c < 4; ++c)
    if (bmp & (1u << c)) return &r.recvBuf[base + c];
  return nullptr;
}

}  // namespace

void TLKF_QdeLocalInit() {
  std::lock_guard<std::mutex> lock(qdeMutex);
  // Zero is the free state, so this empties all pools and lists and also clears the host numbers.
  memset(static_cast<void*>(qdePrcInf), 0, sizeof qdePrcInf);
}

KfSendBuf_t* getQdeSendBuf(int prc, int pool) {
  if (prc < 0 || prc >= QDE_PRC) return nullptr;
  QdePrcInf_t& r = qdePrcInf[prc];
  PoolRef p = pool_of(r, pool);
  KfSendBuf_t* e = nullptr;
  // Pool entry and list slot are searched separately, because an entry's place in the pool says
  // nothing about its place in the queue. Both must be found.
  for (int i = 0; i < p.size && !e; ++i)
    if (p.pool[i].state == 0) e = &p.pool[i];
  int slot = -1;
  for (int i = 0; i < p.size && slot < 0; ++i)
    if (!p.list[i]) slot = i;
  if (!e || slot < 0) {
    flog2("tl", "*** tTimeLine : QDE %d %c Send Buffer Full ***\n", static_cast<int>(r.host) - 2, p.name);
    return nullptr;
  }
  // Marked at once, so that a second take before the first is filled
  // never hands out the same entry.
  e->state = KFSB_USED;
  p.list[slot] = e;
  return e;
}

void releaseQdeSendBuf(int prc, int pool, KfSendBuf_t* e) {
  if (prc < 0 || prc >= QDE_PRC || !e) return;
  PoolRef p = pool_of(qdePrcInf[prc], pool);
  for (int i = 0; i < p.size; ++i)
    if (p.list[i] == e) p.list[i] = nullptr;
  e->state = 0;
  compact(p.list, p.size);
}

void deleteQdeSendList(QdePrcInf_t* rec, uint8_t id, uint16_t reg) {
  // Removes only the first match from the low list; a second entry with the same command and
  // register stays queued.
  if (!rec) return;
  for (int i = 0; i < QDE_POOL_L; ++i) {
    KfSendBuf_t* e = rec->sendListL[i];
    if (!e || e->cmdId != id || e->reg != reg) continue;
    e->state = 0;
    rec->sendListL[i] = nullptr;
    compact(rec->sendListL, QDE_POOL_L);
    return;
  }
}

bool findQdeSendList(const QdePrcInf_t* rec, uint8_t id, uint16_t reg) {
  if (!rec) return false;
  for (int i = 0; i < QDE_POOL_L && rec->sendListL[i]; ++i)
    if (rec->sendListL[i]->cmdId == id && rec->sendListL[i]->reg == reg) return true;
  return false;
}

int checkQdeSendList(const QdePrcInf_t* rec) {
  if (!rec) return 0;
  int n = 0;
  while (n < QDE_POOL_L && rec->sendListL[n]) ++n;
  return n;
}

QdeRecvBuf_t* getQdeRecvBuf(const PHS_REGION_SELECT* local, const PHS_REGION_SELECT* global) {
  for (int n = 0; n < QDE_PRC; ++n) {
    QdePrcInf_t& r = qdePrcInf[n];
    // Lower processors win, and within one processor local goes before global. Channel bits 0x06
    // give recvBuf[1] when local and recvBuf[5] when global.
    if (local)
      if (QdeRecvBuf_t* b = lowest(r, local->dme[n].channel & 0x0F, 0)) return b;
    if (global)
      if (QdeRecvBuf_t* b = lowest(r, global->dme[n].channel & 0x0F, 4)) return b;
  }
  return nullptr;
}

QdeRecvBuf_t* TLKF_QdeGetRecvBuf(int prc, int index) {
  if (prc < 0 || prc >= QDE_PRC || index < 0 || index > 7) return nullptr;
  return &qdePrcInf[prc].recvBuf[index];
}

void getQdeLclGlbInfo(int* local, int* global) {
  PnlBufTb& t = PnlBuf_Tb();
  if (local) *local = lamp_state(t.local, t.localCol);
  if (global) *global = lamp_state(t.glb, t.glbCol);
}

// Registers come in hundreds without a zeroth, so 100, 200 and 300 are invalid.
bool qdeValidReg(int reg) { return reg >= 1 && reg <= 399 && reg % 100 != 0; }

void setQdeLabelBit(uint8_t* bitmap, int reg) {
  int byte, bit;
  if (bitmap && label_pos(reg, &byte, &bit)) bitmap[byte] = static_cast<uint8_t>(bitmap[byte] | (1u << bit));
}
void clrQdeLabelBit(uint8_t* bitmap, int reg) {
  int byte, bit;
  if (bitmap && label_pos(reg, &byte, &bit)) bitmap[byte] = static_cast<uint8_t>(bitmap[byte] & ~(1u << bit));
}
int chkQdeLabelBit(const uint8_t* bitmap, int reg) {
  int byte, bit;
  if (!bitmap || !label_pos(reg, &byte, &bit)) return 0;
  return (bitmap[byte] >> bit) & 1;
}

int TLKF_QdeGetDelay() { return 9; }

int tl_qde_get_chassis(int host) {
  // A cleared record has host 0, so a search for 0 would match an unused one.
  if (host == 0) return -1;
  std::lock_guard<std::mutex> lock(qdeMutex);
  for (int n = 0; n < QDE_PRC; ++n)
    if (qdePrcInf[n].host == host) return n;
  return -1;
}

namespace tlqde {

PHS_REGION_SELECT phs_of(const REGION_SELECT& sel) {
  PHS_REGION_SELECT phs{};
  if (Timeline_Slots().cvtLogToPhs) Timeline_Slots().cvtLogToPhs(&sel, &phs);
  return phs;
}
PHS_REGION_SELECT phs_at(const uint8_t* p, size_t off) {
  // With a null p the all-zero selection is converted instead.
  REGION_SELECT sel{};
  if (p) memcpy(&sel, p + off, sizeof sel);
  return phs_of(sel);
}
QdeRgn entry_of(const PHS_REGION_SELECT& s, int n) {
  QdeRgn r{};
  if (n >= 0 && n < QDE_PRC) {
    r.host = s.dme[n].host;
    r.bmp = s.dme[n].channel;
  }
  return r;
}
bool paired_map_mode() {
  // Both slots are optional, and an unset one counts as mode off. paired_walk_mode differs only in
  // its second test.
  const TimelineSlots& s = Timeline_Slots();
  return (s.KF_pnlStup_getDmeDpdlMode && s.KF_pnlStup_getDmeDpdlMode()) ||
         (s.KF_zvkCmd_SetupSys_Ope_3GMode && s.KF_zvkCmd_SetupSys_Ope_3GMode());
}
bool paired_walk_mode() {
  const TimelineSlots& s = Timeline_Slots();
  return (s.KF_pnlStup_getDmeDpdlMode && s.KF_pnlStup_getDmeDpdlMode()) ||
         (s.KF_zvkCmd_SetupSys_Ope_Qde_3GMode && s.KF_zvkCmd_SetupSys_Ope_Qde_3GMode());
}
// High byte first: 0x01, 0x2C gives 300.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace tlqde
