// The panel keyframe mirror's command handlers: timeline keyframe
// commands, register management of the menu, the device effect delay and
// the run and rewind output of the processor track.  Everything queues
// packets for the next send steps; nothing waits.
#include <algorithm>
#include <cstring>

#include "common/timecode.h"
#include "timeline/tl_kf.h"
#include "timeline/tl_pnlkf.h"
#include "timeline/tl_pnlkf_int.h"

using namespace pnlkf;

namespace {

// Turns timeline and menu command records into keyframe packets. A handler reads the raw record at
// fixed byte offsets, narrows the region it names under the mirror's mutex, and hands a builder to
// queue() for address 0xFF, 0xBB or both. Keyframe commands mostly go through standard() or
// goto_position(), register management through mgmt_one() or mgmt_two(), which also test the
// registers. The handlers read the regions in pnlPrcInf; only the fader handler writes to it
// directly, in the receive buffers.
PnlPrcInf_t& P() { return pnlPrcInf; }

uint16_t u16_at(const uint8_t* p, size_t off) {
  uint16_t v;
  memcpy(&v, p + off, 2);
  return v;
}
// The selection of a record, narrowed to the enabled channels.
PnlRgn_t record_rgn(const uint8_t* p, size_t off = 0) {
  const REGION_SELECT sel = sel_at(p, off);
  return narrowed(&sel);
}
// The 4-byte timecode of a record (the command's u32 in memory order).
void tc_at(const uint8_t* p, size_t off, uint8_t tc[4]) { memcpy(tc, p + off, 4); }

// Standard handling: 0xFF for the flags and devices that remain, then
// 0xBB when the macro remains, both with the whole entry.
template <typename Build>
void standard(const PnlRgn_t& r, Build build, int kindFF = 1, int kindBB = 1) {
  // The builder runs separately for each address, so it must use the address it is given and
  // return the packet length. Device 3 plus the macro gives two packets, an empty region none.
  if (flags_or_devices(r)) queue(kindFF, [&](uint8_t* b) { return build(b, KFP_PNL); });
  if (r.macro) queue(kindBB, [&](uint8_t* b) { return build(b, KFP_MACRO); });
}
template <typename Build>
void standard(const uint8_t* p, Build build, int kindFF = 1, int kindBB = 1) {
  // The lock comes first because the narrowing reads the enabled channels from the mirror. It is
  // held until both packets are queued, so builders may read the mirror too.
  Hold h(TLKF_PnlMutex());
  standard(record_rgn(p), build, kindFF, kindBB);
}

// Goto keyframe and trim: the 0xFF entry waits for the common lead.
void goto_position(const uint8_t* p, int32_t pos, int flag, int delay) {
  const PnlRgn_t r = record_rgn(p);
  uint8_t tc[4];
  memcpy(tc, &pos, 4);
  const uint8_t index = static_cast<uint8_t>(flag);
  // addr is captured by value because it is a parameter of the outer lambda and is gone once that
  // returns; tc and index belong to this function and can be captured by reference.
  auto build = [&](int addr) { return [&, addr](uint8_t* b) { return TLKF_WCMD_GotoTcAbs(b, addr, tc, index); }; };
  // Three is taken off the delay: 6 becomes 3, while 3 or less becomes 0. Testing before the
  // subtraction keeps a small delay from turning into a huge unsigned number. The macro packet
  // gets no delay.
  if (flags_or_devices(r)) queue(1, build(KFP_PNL), true, delay > 3 ? static_cast<uint64_t>(delay - 3) : 0);
  if (r.macro) queue(1, build(KFP_MACRO));
}

// The register management's entry: P2 counts as P-BUS, the enabled
// channels are not applied.
PnlRgn_t mgmt_entry(const TlmnMap* m) {
  if (!m) return PnlRgn_t{};
  PnlRgn_t r = entry_of(&m->local);
  // Bit 15 is folded onto bit 0 before the mask drops it: 0x8002 becomes 0x8003 and then 3, P-BUS
  // and GPI.
  r.flags = static_cast<uint16_t>((r.flags | r.flags >> 15) & 7);
  r.devices &= 0x0FFF;
  r.macro &= 1;
  return r;
}
// Every register accepted for its entry (narrowing it).
bool accept(PnlRgn_t* r, std::initializer_list<int> regs) {
  // Each check narrows the region further, so what is left can hold all the listed registers. For
  // a range the callers list just its two ends.
  for (int reg : regs)
    if (!chkPnlPhsRgnByRegNum(r, reg)) return false;
  return true;
}
// One-entry management command.
template <typename Build>
void mgmt_one(const TlmnMap* m, std::initializer_list<int> regs, Build build) {
  Hold h(TLKF_PnlMutex());
  PnlRgn_t r = mgmt_entry(m);
  if (!accept(&r, regs)) return;
  if (flags_or_devices(r)) queue(1, [&](uint8_t* b) { return build(b, KFP_PNL, &r); });
  if (r.macro) queue(1, [&](uint8_t* b) { return build(b, KFP_MACRO, &r); });
}
// Two-entry management command: both entries must name the channels.
template <typename Build>
void mgmt_two(const TlmnMap* a, std::initializer_list<int> regsA, const TlmnMap* b, std::initializer_list<int> regsB,
              Build build) {
  Hold h(TLKF_PnlMutex());
  PnlRgn_t ra = mgmt_entry(a), rb = mgmt_entry(b);
  if (!accept(&ra, regsA) || !accept(&rb, regsB)) return;
  // Both sides must meet in the same address group: devices on one side and only the macro channel
  // on the other pass neither test and queue nothing.
  if (flags_or_devices(ra) && flags_or_devices(rb)) queue(1, [&](uint8_t* o) { return build(o, KFP_PNL, &ra, &rb); });
  if (ra.macro && rb.macro) queue(1, [&](uint8_t* o) { return build(o, KFP_MACRO, &ra, &rb); });
}
// Copy (0), move (1) and swap (2).
void tlmn_pnl_recv_reg(int kind, const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                       uint8_t option) {
  typedef int (*Xfer)(uint8_t*, int, KfpRgn, KfpRgn, uint16_t, uint16_t, KfpRgn, KfpRgn, uint16_t, uint8_t);
  // Indexed by kind, so the order must stay copy, move, swap.
  static constexpr Xfer kXfer[3] = {TLKF_WCMD_CopyReg, TLKF_WCMD_MoveReg, TLKF_WCMD_SwapReg};
  if (kind < 0 || kind > 2) return;
  const Xfer x = kXfer[kind];
  mgmt_two(src, {first, last}, dst, {reg}, [&](uint8_t* o, int addr, const PnlRgn_t* a, const PnlRgn_t* b) {
    return x(o, addr, a, nullptr, first, last, b, nullptr, reg, option);
  });
}

}  // namespace

void TLKF_PnlRecvStore(const uint8_t* p) {
  Hold h(TLKF_PnlMutex());
  const REGION_SELECT sel = sel_at(p, 0);
  const uint16_t reg = u16_at(p, 12);
  // Bit 15 is read from the selection as it came, and the call is made before the register check.
  // The P2 trigger is therefore told to store even when no panel channel is left.
  if ((entry_of(&sel).flags & 0x8000) && TlPnlKf_Links().TLKF_P2TrgRecvStore) TlPnlKf_Links().TLKF_P2TrgRecvStore(reg);
  PnlRgn_t r = narrowed(&sel);
  if (!chkPnlPhsRgnByRegNum(&r, reg)) return;
  standard(r, [&](uint8_t* b, int addr) { return TLKF_WCMD_Store(b, addr, &r, nullptr, reg); });
}

void TLKF_PnlRecvRecall(const uint8_t* p) {
  Hold h(TLKF_PnlMutex());
  const REGION_SELECT sel = sel_at(p, 0);
  const uint16_t reg = u16_at(p, 12);
  // Flags and devices stay zero, so this handler recalls the macro channel alone, and only while
  // it is enabled.
  PnlRgn_t r{0, 0, static_cast<uint16_t>(entry_of(&sel).macro & P().wrtRgn.macro & 1)};
  if (!r.macro || !chkPnlPhsRgnByRegNum(&r, reg)) return;
  queue(1, [&](uint8_t* b) {
    const int n = TLKF_WCMD_Recall(b, KFP_MACRO, &r, nullptr, reg);
    // With bit 7 set in the second byte, the count takes one byte more and the command id moves
    // from offset 4 to 5. The n > 5 test makes both offsets valid before the id is replaced.
    if (n > 5) b[(b[1] & 0x80) ? 5 : 4] = 0x21;  // the macro channel's own recall
    return n;
  });
}

void TLKF_PnlRecvRegUndo(const uint8_t* p) {
  standard(p, [&](uint8_t* b, int addr) {
    const PnlRgn_t r = record_rgn(p);
    return TLKF_WCMD_RegUndo(b, addr, &r, nullptr, p[12]);
  });
}
void TLKF_PnlRecvConstDur(const uint8_t* p) {
  standard(p, [&](uint8_t* b, int addr) { return TLKF_WCMD_DurMode(b, addr, p[12]); });
}
void TLKF_PnlRecvEffDur(const uint8_t* p) {
  uint8_t tc[4];
  // The timecode starts at offset 13, right behind the mode byte. A nonzero byte 12 trims by it,
  // zero sets it outright; effect delay and keyframe duration use the same layout.
  tc_at(p, 13, tc);
  standard(p, [&](uint8_t* b, int addr) { return p[12] ? TLKF_WCMD_EffDurTrim(b, addr, tc) : TLKF_WCMD_EffDurAbs(b, addr, tc); });
}
void TLKF_PnlRecvEffDelay(const uint8_t* p) {
  uint8_t tc[4];
  tc_at(p, 13, tc);
  standard(p, [&](uint8_t* b, int addr) {
    return p[12] ? TLKF_WCMD_EffDelayTrim(b, addr, tc) : TLKF_WCMD_EffDelayAbs(b, addr, tc);
  });
}
void TLKF_PnlRecvKfDur(const uint8_t* p) {
  uint8_t tc[4];
  tc_at(p, 13, tc);
  standard(p, [&](uint8_t* b, int addr) { return p[12] ? TLKF_WCMD_KfDurTrim(b, addr, tc) : TLKF_WCMD_KfDurAbs(b, addr, tc); });
}
void TLKF_PnlRecvInsert(const uint8_t* p) {
  standard(p, [&](uint8_t* b, int addr) { return p[12] == 1 ? TLKF_WCMD_Append(b, addr) : TLKF_WCMD_Insert(b, addr); });
}
void TLKF_PnlRecvFromTo(int cmd, const uint8_t* p, int32_t from, int fromFlag, int32_t to, int toFlag) {
  uint8_t f[4], t[4];
  memcpy(f, &from, 4);
  memcpy(t, &to, 4);
  const uint8_t fi = static_cast<uint8_t>(fromFlag), ti = static_cast<uint8_t>(toFlag);
  // Byte 24 goes into all three packets, byte 25 into modify only.
  const int type = p[24];
  standard(p, [&](uint8_t* b, int addr) {
    switch (cmd) {
      case 10: return TLKF_WCMD_Modify(b, addr, p[25], type, f, fi, t, ti);
      case 11: return TLKF_WCMD_Delete(b, addr, type, f, fi, t, ti);
      case 12: return TLKF_WCMD_Copy(b, addr, type, f, fi, t, ti);
      default: return 0;
    }
  });
}
void TLKF_PnlRecvPaste(const uint8_t* p) {
  standard(p, [&](uint8_t* b, int addr) { return p[12] == 1 ? TLKF_WCMD_PasteAfter(b, addr) : TLKF_WCMD_PasteBefore(b, addr); });
}
void TLKF_PnlRecvUndo(const uint8_t* p) {
  standard(p, [](uint8_t* b, int addr) { return TLKF_WCMD_Undo(b, addr); });
}
void TLKF_PnlRecvPause(const uint8_t* p) {
  standard(p, [&](uint8_t* b, int addr) { return p[12] == 1 ? TLKF_WCMD_InsPause(b, addr) : TLKF_WCMD_DelPause(b, addr); });
}
void TLKF_PnlRecvGotoTc(const uint8_t* p) {
  uint8_t tc[4];
  tc_at(p, 13, tc);
  standard(p, [&](uint8_t* b, int addr) {
    return p[12] ? TLKF_WCMD_GotoTcTrim(b, addr, tc, 0) : TLKF_WCMD_GotoTcAbs(b, addr, tc, 0);
  });
}
void TLKF_PnlRecvGotoKf(const uint8_t* p, int32_t pos, int flag, int delay) {
  Hold h(TLKF_PnlMutex());
  goto_position(p, pos, flag, delay);
}
void TLKF_PnlRecvTrimKf(const uint8_t* p, int32_t pos, int flag, int delay) {
  Hold h(TLKF_PnlMutex());
  const REGION_SELECT sel = sel_at(p, 0);
  // The P2 trigger gets byte 26 and the full delay, while goto_position() shortens the panel
  // packet's delay by three.
  if ((entry_of(&sel).flags & 0x8000) && TlPnlKf_Links().TLKF_P2TrgRecvTrimKf)
    TlPnlKf_Links().TLKF_P2TrgRecvTrimKf(p[26], delay);
  goto_position(p, pos, flag, delay);
}

void TLKF_PnlRecvFader(const uint8_t* p, int direction) {
  Hold h(TLKF_PnlMutex());
  PnlPrcInf_t& pi = P();
  const uint16_t value = u16_at(p, 24);
  // The lever value goes to the channels of a second region at byte 12, while the marks further
  // down follow the selection at byte 0.
  const PnlRgn_t ref = record_rgn(p, 12);
  auto fader = [&](int addr) { return [&, addr](uint8_t* b) { return TLKF_WCMD_Fader(b, addr, value); }; };
  if (flags_or_devices(ref)) queue(1, fader(KFP_PNL));
  if (ref.macro) queue(1, fader(KFP_MACRO));
  // The marks: channels of the selection take the lever's direction when
  // they start following it; the others stop following.
  const REGION_SELECT sel = sel_at(p, 0);
  PnlRgn_t r = entry_of(&sel);
  // Existing channels count here, not just the enabled ones, so a channel that is disabled for
  // writing can still hold a fader mark.
  and_rgn(&r, pi.actRgn);
  const uint16_t m = chmap(r);
  for (int ch = 0; ch < PNL_CHANNELS; ++ch) {
    PnlRecvBuf_t& b = pi.recvBuf[ch];
    if (!(m >> ch & 1)) {
      b.faderActive = 0;
    } else if (!b.faderActive) {
      // Set only when following starts: a channel already marked keeps its direction until a call
      // without it in the selection drops the mark.
      b.faderDir = static_cast<uint8_t>(direction);
      b.faderActive = 1;
    }
  }
}

void TLKF_PnlRecvRunDir(const uint8_t* p) {
  if (p[12] != 0) return;  // only forward goes to the panel channels
  standard(p, [](uint8_t* b, int addr) { return TLKF_WCMD_RunDirection(b, addr, 0); });
}
void TLKF_PnlRecvStopNext(const uint8_t* p) {
  standard(p, [&](uint8_t* b, int addr) { return TLKF_WCMD_StopNextKf(b, addr, p[12]); });
}
void TLKF_PnlRecvStop(const uint8_t* p) {
  standard(p, [](uint8_t* b, int addr) { return TLKF_WCMD_Stop(b, addr); });
}
void TLKF_PnlRecvRewind(const uint8_t* p) {
  Hold h(TLKF_PnlMutex());
  // Only the macro channel is rewound here; TLKF_PnlRewCmdOut sends the rewind for address 0xFF.
  PnlRgn_t r = record_rgn(p);
  if (!r.macro) return;
  queue(1, [](uint8_t* b) { return TLKF_WCMD_Rewind(b, KFP_MACRO); });
}
void TLKF_PnlRecvFF(const uint8_t* p) {
  standard(p, [](uint8_t* b, int addr) { return TLKF_WCMD_FF(b, addr); }, 0, 1);
}
void TLKF_PnlRecvJogCtl(const uint8_t* p) {
  uint8_t jog[3];
  // The count is read as signed, so 0xFFFF means -1. It is converted once and both packets share
  // the result.
  TLKF_CvtJogPulse(static_cast<int16_t>(u16_at(p, 12)), jog);
  standard(p, [&](uint8_t* b, int addr) { return TLKF_WCMD_VPlay(b, addr, jog); });
}

void TLKF_DevRecvEffDelay(const uint8_t* p) {
  const uint16_t devices = static_cast<uint16_t>(u16_at(p, 0) & 0x0FFF);
  if (!devices) return;
  TcDur_t dur;
  memcpy(&dur.field, p + 10, 4);
  dur.type = p[14];
  TcPos_t pos{};
  TcSetPosData(&pos, 0, dur.type);
  TcCnvHMSFPos(&pos, 0x01000000u);
  TcAddPosDur(&pos, &pos, dur.field);
  uint32_t hmsf = 0;
  TcCnvPosHMSF(&hmsf, &pos);
  // Low byte first, whatever the machine's byte order: 0x01000205 is sent as 05 02 00 01.
  const uint8_t tc[4] = {static_cast<uint8_t>(hmsf), static_cast<uint8_t>(hmsf >> 8), static_cast<uint8_t>(hmsf >> 16),
                         static_cast<uint8_t>(hmsf >> 24)};
  Hold h(TLKF_PnlMutex());
  const PnlRgn_t devs{0, devices, 0};
  // The delay packet names no devices and works on the edit region. The region is therefore
  // switched to these devices first and put back last from the mirror's record of it. One hold of
  // the lock keeps other packets from being queued between the three.
  queue(1, [&](uint8_t* b) { return TLKF_WCMD_EditRegion(b, KFP_PNL, &devs, nullptr); });
  queue(1, [&](uint8_t* b) { return TLKF_WCMD_EffDelayAbs(b, KFP_PNL, tc); });
  queue(1, [&](uint8_t* b) { return TLKF_WCMD_EditRegion(b, KFP_PNL, &P().edtRgn, nullptr); });
}

void TLKF_PnlRunCmdOut(const REGION_SELECT*, const void* run) {
  // The selection argument is ignored: the channels come from the auto execution record behind
  // run. Only address 0xFF is served, so the macro channel is not started here.
  if (!run) return;
  Hold h(TLKF_PnlMutex());
  const KfAutoxInf_t* rec = static_cast<const KfAutoxInf_t*>(run);
  PnlRgn_t rgns[KFP_MULTI_MAX];
  KfpRgn a[KFP_MULTI_MAX];
  uint16_t regs[KFP_MULTI_MAX];
  int n = 0;
  // Takes r by value, since the check narrows it, and keeps the narrowed copy. The pointers in a
  // refer into rgns, so both arrays must live until the packet is built. False means a full list,
  // no flag or device, or no channel for the register.
  auto add = [&](PnlRgn_t r, int reg) {
    if (n >= KFP_MULTI_MAX || !flags_or_devices(r) || !chkPnlPhsRgnByRegNum(&r, reg)) return false;
    rgns[n] = r;
    a[n] = &rgns[n];
    regs[n] = static_cast<uint16_t>(reg);
    ++n;
    return true;
  };
  if (rec->state == 2) {
    const KfRegGroup& g = rec->group[KFAX_GRP_PNL];
    const uint32_t count = std::min<uint32_t>(g.count, KF_GROUP_ENTRIES);
    for (uint32_t i = 0; i < count; ++i) add(narrowed(&g.e[i].sel), g.e[i].reg);
    if (!n) return;
  } else {
    const PnlRgn_t r = narrowed(&rec->sel);
    if (!flags_or_devices(r)) return;
    // A register that the channels cannot hold: a plain run only without a register.
    if (!add(r, rec->reg) && rec->reg != 0) return;
  }
  // A multi-register run of no register (state 5 with register 0) has nothing to run.
  if ((rec->state == 2 || rec->state == 5) && n == 0) return;
  // States 2 and 5 send each region with its register. Any other state sends a plain run that
  // carries neither, so there the checks above only decide whether it goes out at all.
  if (rec->state == 2 || rec->state == 5)
    queue(0, [&](uint8_t* b) { return TLKF_WCMD_MultiRunReg(b, KFP_PNL, a, nullptr, regs, n); });
  else
    queue(0, [](uint8_t* b) { return TLKF_WCMD_Run(b, KFP_PNL); });
}

void TLKF_PnlRewCmdOut(const REGION_SELECT* sel) {
  Hold h(TLKF_PnlMutex());
  // The enabled channels are not applied here. The P2 bit alone sends nothing, because the mask
  // keeps just flag bits 0-2.
  const PnlRgn_t r = entry_of(sel);
  if (!((r.flags & 7) | (r.devices & 0x0FFF))) return;
  queue(0, [](uint8_t* b) { return TLKF_WCMD_Rewind(b, KFP_PNL); });
}

void TLMN_PnlRecvRegCopy(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                         uint8_t option) {
  tlmn_pnl_recv_reg(0, src, first, last, dst, reg, option);
}
void TLMN_PnlRecvRegMove(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                         uint8_t option) {
  tlmn_pnl_recv_reg(1, src, first, last, dst, reg, option);
}
void TLMN_PnlRecvRegSwap(const TlmnMap* src, uint16_t first, uint16_t last, const TlmnMap* dst, uint16_t reg,
                         uint8_t option) {
  tlmn_pnl_recv_reg(2, src, first, last, dst, reg, option);
}
// Nothing is queued when no channel can hold both ends of the range.
void TLMN_PnlRecvRegDelete(const TlmnMap* map, uint16_t first, uint16_t last) {
  mgmt_one(map, {first, last}, [&](uint8_t* o, int addr, const PnlRgn_t* r) {
    return TLKF_WCMD_DeleteReg(o, addr, r, nullptr, first, last);
  });
}
// Makes the same region and register checks as the plain delete; only the packet differs.
void TLMN_PnlRecvRegDeleteByForce(const TlmnMap* map, uint16_t first, uint16_t last) {
  mgmt_one(map, {first, last}, [&](uint8_t* o, int addr, const PnlRgn_t* r) {
    return TLKF_WCMD_DeleteRegByForce(o, addr, r, nullptr, first, last);
  });
}
void TLMN_PnlRecvRegMerge(const TlmnMap* a, uint16_t regA, const TlmnMap* b, uint16_t regB) {
  mgmt_two(a, {regA}, b, {regB}, [&](uint8_t* o, int addr, const PnlRgn_t* ra, const PnlRgn_t* rb) {
    return TLKF_WCMD_MergeReg(o, addr, ra, nullptr, regA, rb, nullptr, regB);
  });
}
void TLMN_PnlRecvRegLock(const TlmnMap* map, uint16_t first, uint16_t last, uint8_t lock) {
  mgmt_one(map, {first, last}, [&](uint8_t* o, int addr, const PnlRgn_t* r) {
    return lock ? TLKF_WCMD_LockReg(o, addr, r, nullptr, first, last) : TLKF_WCMD_UnlockReg(o, addr, r, nullptr, first, last);
  });
}
void TLMN_PnlRecvRegName(const TlmnMap* map, uint16_t reg, const uint8_t* name8) {
  // Without a name nothing is sent, so null does not clear a label.
  if (!name8) return;
  mgmt_one(map, {reg}, [&](uint8_t* o, int addr, const PnlRgn_t* r) {
    return TLKF_WCMD_RegLabel(o, addr, r, nullptr, reg, name8);
  });
}

