// The DME engines' answers into their mirrors, on "Cmd Handler".  Every
// field is read through a bounded view of a private copy of the packet:
// the region code is normalised in that copy, never in the link's buffer.
#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "timeline/timeline_log.h"
#include "timeline/tl_dsp.h"
#include "timeline/tl_kfcodec.h"
#include "timeline/tl_qde.h"

namespace {

using tlqde::be16;

// One effect of the walk: its buffer and index 0..7.
struct Fx {
  QdePrcInf_t* rec;
  QdeRecvBuf_t* b;
  int index;
};

// Sets the map bits; true when they were not all set before.
bool take_bits(uint64_t* map, uint64_t bits) {
  const bool was_clear = (*map & bits) != bits;
  *map |= bits;
  return was_clear;
}
void sts(const Fx& f) { TLKF_QdeSetMenuSts(f.rec->prcNo, f.index); }
void inf(const Fx& f) { TLKF_QdeSetMenuInf(f.rec->prcNo, f.index); }
void reg_changed(const Fx& f) { TLKF_QdeSetMenuReg(f.rec->prcNo, f.index, f.b->regChanged, nullptr); }
bool cur_reg_is(const QdeRecvBuf_t* b, int reg) { return (b->recvMap & TLRM_CUR_REG) && b->curRegNo == reg; }

// ---- answers with a table id: one fixed-size entry per effect ----
void on_trigger(const Fx& f, const uint8_t* e) {
  tlkf_clr_recv_map(e, &f.b->recvMap);
  for (int i = 0; i < 5; ++i) f.rec->reqFlags[i] = static_cast<uint8_t>(f.rec->reqFlags[i] | e[i]);
}
void bitmap_answer(const Fx& f, const uint8_t* e, uint8_t* mine, uint64_t bit) {
  if (!(f.b->recvMap & bit)) {
    for (int i = 0; i < QDE_LBL_BYTES; ++i)
      f.b->regChanged[i] = static_cast<uint8_t>(f.b->regChanged[i] | (e[i] ^ mine[i]));
    reg_changed(f);
    if ((f.b->recvMap & TLRM_CUR_REG) && chkQdeLabelBit(mine, f.b->curRegNo) != chkQdeLabelBit(e, f.b->curRegNo))
      inf(f);
  }
  memcpy(mine, e, QDE_LBL_BYTES);
  f.b->recvMap |= bit;
}
void on_exist(const Fx& f, const uint8_t* e) { bitmap_answer(f, e, f.b->regExist, TLRM_REG_EXIST); }
void on_lock(const Fx& f, const uint8_t* e) { bitmap_answer(f, e, f.b->regLock, TLRM_REG_LOCK); }
void on_memory(const Fx& f, const uint8_t* e) {
  f.b->memRemain[0] = be16(e);
  f.b->memRemain[1] = be16(e + 2);
  if (take_bits(&f.b->recvMap, 0xC000)) inf(f);
}
void on_time(const Fx& f, const uint8_t* e) {
  uint8_t* t = f.b->curTime;
  const bool moved = t[0] != e[0] || t[1] != e[1] || t[2] != e[2] || (t[3] & 0x7F) != (e[3] & 0x7F);
  const uint8_t mark = static_cast<uint8_t>((t[3] | e[3]) & 0x80);
  memcpy(t, e, 4);
  t[3] = static_cast<uint8_t>((t[3] & 0x7F) | mark);
  f.b->recvMap |= TLRM_CUR_TIME;
  f.b->recvEver |= TLRM_CUR_TIME;
  if (moved) sts(f);
}
void on_cur_reg(const Fx& f, const uint8_t* e) {
  f.b->curRegNo = be16(e);
  if (take_bits(&f.b->recvMap, TLRM_CUR_REG)) inf(f);
}
void on_edit(const Fx& f, const uint8_t* e) {
  memcpy(f.b->editStat, e, 3);
  f.b->recvMap |= 0x20;
}
void on_run(const Fx& f, const uint8_t* e) {
  f.b->running = e[0] & 1;
  memcpy(f.b->exeRunStat, e, 3);
  f.b->recvEver |= TLRM_RUN_STAT;
  if (take_bits(&f.b->recvMap, TLRM_RUN_STAT)) sts(f);
}
void on_atr_trigger(const Fx& f, const uint8_t* e) {
  bool any = false;
  for (int i = 0; i < QDE_LBL_BYTES; ++i) any = any || e[i] || f.b->regChanged[i];
  if (any) {
    for (int i = 0; i < QDE_LBL_BYTES; ++i) {
      f.b->labelValid[i] = static_cast<uint8_t>(f.b->labelValid[i] & ~e[i]);
      f.b->regChanged[i] = static_cast<uint8_t>(f.b->regChanged[i] | e[i]);
    }
    reg_changed(f);
    if ((f.b->recvMap & TLRM_CUR_REG) && chkQdeLabelBit(e, f.b->curRegNo)) inf(f);
  }
  for (int i = 0; i < QDE_LBL_BYTES; ++i) f.rec->lblReq[i] = static_cast<uint8_t>(f.rec->lblReq[i] | e[i]);
}
void on_kf_count(const Fx& f, const uint8_t* e) {
  f.b->numOfKf = be16(e);
  memcpy(f.b->endTime, e + 2, 4);
  memcpy(f.b->effDelay, e + 6, 4);
  if (take_bits(&f.b->recvMap, 0x2006)) inf(f);
}
void on_cur_kf(const Fx& f, const uint8_t* e) {
  f.b->curKfNo = be16(e);
  f.b->recvEver |= TLRM_CUR_KF;
  if (take_bits(&f.b->recvMap, TLRM_CUR_KF)) sts(f);
}
void on_rgn_run(const Fx& f, const uint8_t* e) {
  f.b->running = e[0] & 1;
  f.b->rgnRunStat = e[0];
  f.b->recvEver |= TLRM_RGN_RUN_STAT;
  if (take_bits(&f.b->recvMap, TLRM_RGN_RUN_STAT)) sts(f);
}
void on_loop(const Fx& f, const uint8_t* e) {
  f.b->loopFrom = be16(e);
  f.b->loopTo = be16(e + 2);
  f.b->loopCount = e[4];
  f.b->loopEnable = e[5];
  f.b->recvEver |= TLRM_LOOP;
  if (take_bits(&f.b->recvMap, TLRM_LOOP)) {
    sts(f);
    inf(f);
  }
}

// ---- answers with a region code ----
void label_taken(const Fx& f, int reg) {
  if (!chkQdeLabelBit(f.b->labelValid, reg)) {
    setQdeLabelBit(f.b->regChanged, reg);
    reg_changed(f);
    if (cur_reg_is(f.b, reg)) inf(f);
  }
  setQdeLabelBit(f.b->labelValid, reg);
}
void on_dissolve(const Fx& f, int reg, const uint8_t* e) {
  const uint16_t v = be16(e);
  if (f.b->dissolve[reg] != v) {
    if (reg == 0) {
      TLKF_QdeSetMenuTmpDis(f.rec->prcNo, f.index);
    } else {
      setQdeLabelBit(f.b->regChanged, reg);
      reg_changed(f);
      if (cur_reg_is(f.b, reg)) inf(f);
    }
  }
  f.b->dissolve[reg] = v;
}
void on_attr(const Fx& f, int reg, const uint8_t* e) {
  memcpy(f.b->regLabel[reg], e, 8);
  f.b->dissolve[reg] = be16(e + 8);
  (e[10] & 1 ? setQdeLabelBit : clrQdeLabelBit)(f.b->regExist, reg);
  (e[10] & 2 ? setQdeLabelBit : clrQdeLabelBit)(f.b->regLock, reg);
  label_taken(f, reg);
}
void on_label(const Fx& f, int reg, const uint8_t* e) {
  memcpy(f.b->regLabel[reg], e, 8);
  label_taken(f, reg);
}

struct TRow {
  uint8_t id;
  uint8_t size;
  bool timeRegion;  // walks stsRgn, else ansRgn
  void (*write)(const Fx&, const uint8_t*);
  int8_t reqByte;  // request bit the answer clears (-1 none)
  uint8_t reqBit;
};
constexpr TRow kTRows[] = {
    {0, 5, false, on_trigger, -1, 0},      {2, 52, false, on_exist, 0, 2},     {3, 4, false, on_memory, 0, 3},
    {4, 52, false, on_lock, 0, 4},         {8, 4, true, on_time, -1, 0},       {9, 2, false, on_cur_reg, 1, 1},
    {10, 3, false, on_edit, 1, 2},         {11, 3, false, on_run, 1, 3},       {13, 52, false, on_atr_trigger, 1, 5},
    {16, 10, false, on_kf_count, 2, 0},    {17, 2, false, on_cur_kf, 2, 1},    {18, 1, false, on_rgn_run, 2, 2},
    {29, 6, false, on_loop, 3, 5},
};

// One packet as the decoder reads it.
struct Pkt {
  uint8_t* p;
  size_t size;  // bytes present, cut to the declared length
  size_t shift;  // 1 in the two-byte count form
  int count;     // the declared count
  int host;      // the host code the answer came from
  PktView view() const { return PktView(p, size); }
};

// The channels this answer may cover (the half of a paired processor).
uint16_t walk_mask(int host) {
  if (!tlqde::paired_walk_mode()) return 0x0F;
  return (host == 3 || host == 5) ? 0x03 : 0x0C;
}

// Calls f(effect, entry) for the entries from `at` on, local channels of
// `local` first, then global channels of `global`, lowest first; stops at
// the channels' end, the entry count or the packet's end.
template <typename F>
int walk(const Pkt& k, QdePrcInf_t* rec, uint16_t local, uint16_t global, size_t at, size_t size, int count, F f) {
  const PktView v = k.view();
  const uint16_t mask = walk_mask(k.host);
  int done = 0;
  for (int half = 0; half < 2; ++half) {
    const uint16_t bmp = static_cast<uint16_t>((half ? global : local) & mask);
    for (int c = 0; c < 4; ++c) {
      if (!(bmp & (1u << c))) continue;
      if (done >= count || !v.has(at, size)) return done;
      const int index = half * 4 + c;
      f(Fx{rec, &rec->recvBuf[index], index}, k.p + at);
      at += size;
      ++done;
    }
  }
  return done;
}

// The entries the count allows: 8 normally; in paired mode the whole
// entries after the four header bytes.
int entry_count(const Pkt& k, size_t size, size_t header) {
  if (!tlqde::paired_walk_mode()) return 8;
  const int room = k.count - static_cast<int>(header);
  return room <= 0 ? 0 : room / static_cast<int>(size);
}

void decode_t(const Pkt& k, QdePrcInf_t* rec, const TRow& row) {
  const QdeRgnPair& rg = row.timeRegion ? rec->stsRgn : rec->ansRgn;
  const size_t at = 6 + k.shift;
  const int count = entry_count(k, row.size, 4);
  if (row.id == 13) {
    // The request list is replaced only by an answer that holds one, and
    // only while its read waits: the answer to a read sent again comes
    // after the first one was taken, and would wipe the label reads
    // queued since (the walk would end with them unread).
    if (count <= 0 || !k.view().has(at, row.size)) return;
    if (!findQdeSendList(rec, 13, 0)) {
      flog2("tl", "QDE %d: attribute trigger answer with no read waiting, dropped\n", static_cast<int>(rec->host) - 2);
      return;
    }
    memset(rec->lblReq, 0, sizeof rec->lblReq);
  }
  walk(k, rec, rg.local.bmp, rg.global.bmp, at, row.size, count, row.write);
  if (row.id == 8) {
    rec->flags |= QDE_TIME_ANSWERED;
    return;
  }
  deleteQdeSendList(rec, row.id, 0);
  if (row.id == 0) rec->flags |= QDE_TRIG_ANSWERED;
  if (row.reqByte >= 0) rec->reqFlags[row.reqByte] = static_cast<uint8_t>(rec->reqFlags[row.reqByte] & ~(1u << row.reqBit));
}

// The region code after CMD2 (or after the table id for the durations)
// as local and global channel bitmaps.
bool region_of(Pkt& k, size_t pos, uint16_t* local, uint16_t* global) {
  uint8_t out[2];
  if (!TLKF_GetReginId(k.p, k.size, pos, out, k.host)) return false;
  *local = out[0] & 0x0F;
  *global = out[1] & 0x0F;
  return true;
}

void decode_region(Pkt& k, QdePrcInf_t* rec, int id) {
  uint16_t local, global;
  if (!region_of(k, 5, &local, &global)) return;
  const PktView v = k.view();
  const size_t after = 7 + k.shift;
  const int all = 8;
  switch (id) {
    case 42:
    case 43:
    case 47: {
      if (!v.has(after, 2)) return;
      const int reg = v.be16(after);
      // Only registers 0..399 have a place in the mirror.
      if (reg <= 399) {
        const size_t size = id == 42 ? 2 : id == 43 ? 12 : 8;
        auto fn = id == 42 ? on_dissolve : id == 43 ? on_attr : on_label;
        walk(k, rec, local, global, after + 2, size, all, [&](const Fx& f, const uint8_t* e) { fn(f, reg, e); });
      }
      deleteQdeSendList(rec, static_cast<uint8_t>(id), static_cast<uint16_t>(reg));
      if (id == 42)
        rec->reqFlags[4] = static_cast<uint8_t>(rec->reqFlags[4] & ~0x01);
      else
        clrQdeLabelBit(rec->lblReq, reg);
      return;
    }
    case 44:
      walk(k, rec, local, global, after, 1, all, [](const Fx& f, const uint8_t* e) {
        f.b->videoMode = e[0];
        f.b->recvMap |= 0x100;
      });
      deleteQdeSendList(rec, 44, 0);
      rec->reqFlags[4] = static_cast<uint8_t>(rec->reqFlags[4] & ~0x02);
      return;
    case 46: {
      if (!v.has(after)) return;
      const uint8_t selector = v[after];
      walk(k, rec, local, global, after + 1, 1, all, [selector](const Fx& f, const uint8_t* e) {
        if (selector == 0) {
          f.b->storeUndo = e[0];
          f.b->recvMap |= 0x200;
        } else {
          f.b->recallUndo = e[0];
          f.b->recvMap |= 0x400;
        }
      });
      deleteQdeSendList(rec, 46, 0);
      rec->reqFlags[4] = static_cast<uint8_t>(rec->reqFlags[4] & ~(selector == 0 ? 0x04 : 0x08));
      return;
    }
    default:
      return;
  }
}

void decode_durations(Pkt& k, QdePrcInf_t* rec) {
  uint16_t local, global;
  const size_t at = 6 + k.shift;
  if (region_of(k, 6, &local, &global)) {
    const PktView v = k.view();
    const uint16_t mask = walk_mask(k.host);
    int index = -1;
    for (int c = 0; c < 4 && index < 0; ++c) {
      if (!(mask & (1u << c))) continue;
      if (local & (1u << c))
        index = c;
      else if (global & (1u << c))
        index = 4 + c;
    }
    const bool stored = index >= 0 && v.has(at + 3, 2) &&
                        !(tlqde::paired_walk_mode() && entry_count(k, 2, 4) <= 0);
    if (stored) {
      QdeRecvBuf_t* b = &rec->recvBuf[index];
      const Fx f{rec, b, index};
      const uint16_t count = v.be16(at + 3);
      if (count == 0xFFFF) {
        b->firstKfNo = 0;
        memset(b->durTime, 0, sizeof b->durTime);
        b->videoMode = 0;
        b->kfDurCount = 0;
        if (take_bits(&b->recvMap, 0x1118)) inf(f);
      } else {
        b->firstKfNo = count;
        v.copy(at + 5, b->durTime, 4);
        b->videoMode = v[at + 9];
        if (take_bits(&b->recvMap, 0x1108)) inf(f);
        b->kfDurCount = 0;
        size_t pos = at + 10;
        while (v.has(pos, 2) && b->kfDurCount < 100) {
          b->kfDur[b->kfDurCount++] = v.be16(pos);
          pos += 2;
        }
        if (!v.has(pos, 2) && take_bits(&b->recvMap, TLRM_KF_DUR)) inf(f);
      }
      if (index < 4)
        rec->durWaitRgn.local.bmp = static_cast<uint16_t>(rec->durWaitRgn.local.bmp & ~local);
      else
        rec->durWaitRgn.global.bmp = static_cast<uint16_t>(rec->durWaitRgn.global.bmp & ~global);
    }
  }
  deleteQdeSendList(rec, 30, 0);
  if (rec->durWaitRgn.local.bmp == 0 && rec->durWaitRgn.global.bmp == 0)
    rec->reqFlags[3] = static_cast<uint8_t>(rec->reqFlags[3] & ~0x40);
}

}  // namespace

void TLKF_QdeCmdDecode(int hostCode, const uint8_t* packet, int length) {
  if (!packet || length <= 0 || hostCode < 3 || hostCode > 6) return;
  int mapped = hostCode;
  if (tlqde::paired_map_mode()) {
    if (hostCode == 3 || hostCode == 4)
      mapped = 3;
    else if (hostCode == 5 || hostCode == 6)
      mapped = 4;
    else
      return;
  }
  // A private copy: the region code is rewritten while it is read.
  uint8_t copy[kDuvPacketMax];
  if (static_cast<size_t>(length) > sizeof copy) {
    flog2("tl", WARN_PFX "DME keyframe answer of %d bytes dropped (at most %zu)\n", length, sizeof copy);
    return;
  }
  memcpy(copy, packet, static_cast<size_t>(length));
  Pkt k{copy, static_cast<size_t>(length), 0, 0, hostCode};
  k.count = TLKF_GetCmdLen(copy, k.size);
  if (k.count < 0) return;
  k.shift = (copy[1] & 0x80) ? 1 : 0;
  // Bytes past the declared length are not the answer's.
  const size_t declared = static_cast<size_t>(k.count) + 2 + k.shift;
  if (declared < k.size) k.size = declared;

  std::lock_guard<std::mutex> lock(qdeMutex);
  QdePrcInf_t* rec = nullptr;
  for (QdePrcInf_t& r : qdePrcInf)
    if (!rec && r.host == mapped) rec = &r;
  if (!rec) return;
  if (TLKF_GetCmd(k.p, k.size) != 0xE0) return;
  const int id = TLKF_GetCmdID(k.p, k.size);
  bool done = false;
  for (const TRow& row : kTRows) {
    if (row.id != id) continue;
    if (TLKF_GetCmdTableID(k.p, k.size) == TLKF_GetSetupTableID()) decode_t(k, rec, row);
    done = true;
  }
  if (!done) {
    if (id == 30) {
      if (TLKF_GetCmdTableID(k.p, k.size) == TLKF_GetSetupTableID()) decode_durations(k, rec);
    } else if (id == 42 || id == 43 || id == 44 || id == 46 || id == 47) {
      decode_region(k, rec, id);
    }
  }
  TimelineLog_KeyFrame_Recv_Put(static_cast<uint64_t>(mapped), packet, length);
}
