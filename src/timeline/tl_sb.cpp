/*
 * Turns a recalled shot box or master snapshot register into the record that drives auto
 * execution, and later issues its snapshot recalls. The register's bodies are walked once and
 * sorted by target into keyframe, snapshot and key snapshot groups, which leaves the record in
 * state 1. Once the record has reached state 2, the two AutoExecute functions turn those groups
 * into entries of the global packet tables, rebuilt on each run, and recall from them.
 */
#include "timeline/tl_sb.h"

#include <cstring>
#include <initializer_list>

#include "common/flog.h"
#include "common/utl.h"
#include "common/xsys.h"
#include "setup/setup_initsts.h"
#include "snapshot/ss_region.h"
#include "timeline/timeline_cmd.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_cmdsync.h"
#include "timeline/tl_kf.h"

TlssPacket g_tlss_packet[TLSS_PACKETS];
TlKssPacket tl_kss_packet[TLKSS_PACKETS];

namespace {

constexpr int kMaxBodies = 54;

TimelineSlots& S() { return Timeline_Slots(); }

bool meets(const REGION_SELECT& a, const REGION_SELECT& b, std::initializer_list<int> words) {
  for (int i : words)
    if (a.word[i] & b.word[i]) return true;
  return false;
}
void or_into(REGION_SELECT* dst, const REGION_SELECT& src, std::initializer_list<int> words) {
  for (int i : words) dst->word[i] |= src.word[i];
}
REGION_SELECT only(const REGION_SELECT& src, std::initializer_list<int> words) {
  REGION_SELECT r{};
  or_into(&r, src, words);
  return r;
}
// These expand to bare comma lists for use inside initializer braces. W_ALL leaves out RW_PNL4,
// which has to be named separately where it counts.
#define W_QDE RW_QDE
#define W_ZVK RW_ZVK, RW_ZVK5
#define W_PNL RW_PNL2, RW_PNL3
#define W_ALL RW_QDE, RW_ZVK, RW_ZVK5, RW_PNL2, RW_PNL3

// Selection from the keyframe unions.
void sel_from_keyframes(KfAutoxInf_t* rec) {
  rec->sel = REGION_SELECT{};
  or_into(&rec->sel, rec->group[KFAX_GRP_QDE].uni, {W_QDE});
  or_into(&rec->sel, rec->group[KFAX_GRP_ZVK].uni, {W_ZVK});
  or_into(&rec->sel, rec->group[KFAX_GRP_PNL].uni, {W_PNL});
}

// Appends while the group has room; the surplus is dropped (counted).
template <typename G, typename T>
T* append(G* g, int* lost) {
  // A full group gives null, so callers must test the result before writing. count thus never
  // passes the array size.
  if (g->count >= KF_GROUP_ENTRIES) {
    ++*lost;
    return nullptr;
  }
  return &g->e[g->count++];
}

void add_reg(KfRegGroup* g, int region, uint16_t reg, const REGION_SELECT& sel, int* lost) {
  if (KfRegEntry* e = append<KfRegGroup, KfRegEntry>(g, lost)) *e = {region, reg, sel};
}

void effect_body(KfAutoxInf_t* rec, const REGION_SELECT& f, int region, uint16_t reg, const REGION_SELECT& b,
                 int* lost) {
  // The first engine that matches takes the body, so one that meets the filter in both DME and
  // switcher words lands in the DME group alone. The filter just decides whether the body counts:
  // the entry keeps all the body's words for that engine, even bits outside the filter.
  if (meets(b, f, {W_QDE})) {
    KfRegGroup* g = &rec->group[KFAX_GRP_QDE];
    KfRegEntry* same = nullptr;
    // DME bodies with the same register share one entry. Registers 3, 3 and 5 give two entries,
    // the first with both selections but the region of the first body.
    for (uint32_t i = 0; i < g->count && !same; ++i)
      if (g->e[i].reg == reg) same = &g->e[i];
    if (same)
      or_into(&same->sel, b, {W_QDE});
    else
      add_reg(g, region, reg, only(b, {W_QDE}), lost);
    or_into(&g->uni, b, {W_QDE});
  } else if (meets(b, f, {W_ZVK})) {
    add_reg(&rec->group[KFAX_GRP_ZVK], region, reg, only(b, {W_ZVK}), lost);
    or_into(&rec->group[KFAX_GRP_ZVK].uni, b, {W_ZVK});
  } else if (meets(b, f, {W_PNL})) {
    add_reg(&rec->group[KFAX_GRP_PNL], region, reg, only(b, {W_PNL}), lost);
    or_into(&rec->group[KFAX_GRP_PNL].uni, b, {W_PNL});
  }
  sel_from_keyframes(rec);
}

void key_snapshot_body(KfAutoxInf_t* rec, const REGION_SELECT& f, const void* body, int region,
                       const REGION_SELECT& b, int* lost) {
  if (meets(b, f, {W_ZVK})) {
    for (int key = 0; key < 8; ++key) {
      const int reg = S().SB_SbRegBody_GetRegNo_Kss ? S().SB_SbRegBody_GetRegNo_Kss(body, key) : 0;
      // Valid key registers are 1 to 4. The 0 used without a getter is skipped here too, which
      // matters because 0 marks a free key snapshot packet.
      if (reg < 1 || reg > 4) continue;
      if (KfKssEntry* e = append<KfKssGroup, KfKssEntry>(&rec->kss, lost))
        *e = {Utility_ConvRegion_SsToKssMain(region), key, static_cast<uint16_t>(reg), only(b, {W_ALL})};
    }
    or_into(&rec->kss.uni, b, {W_ALL, RW_PNL4});
  }
  sel_from_keyframes(rec);
}

void snapshot_body(KfAutoxInf_t* rec, const REGION_SELECT& f, int region, uint16_t reg, const REGION_SELECT& b,
                   int mode, int* lost) {
  if (meets(b, f, {W_ALL})) {
    add_reg(&rec->group[KFAX_GRP_SS], region, reg, only(b, {W_ALL}), lost);
    or_into(&rec->group[KFAX_GRP_SS].uni, b, {W_ALL});
  }
  // In shot box mode sel follows the keyframe groups, so a snapshot body adds nothing to it; in
  // master mode it follows the snapshot union.
  if (mode == 1)
    rec->sel = only(rec->group[KFAX_GRP_SS].uni, {W_ALL});
  else
    sel_from_keyframes(rec);
}

}  // namespace

void TLSB_RecvRecall(const uint8_t* payload, int mode) {
  uint64_t p;
  memcpy(&p, payload, sizeof p);
  const void* record = TLSB_RecallRecordTake(p);
  if (!record) {
    flog2("tl", WARN_PFX "TLSB_RecvRecall: no recall record at %llx: dropped\n", static_cast<unsigned long long>(p));
    return;
  }
  TLSB_MakeAutoxInf(&kfAutoxInf, record, payload[8], mode);
  // Must come after the fill, which reads the bodies straight from this record.
  TLSB_RecallRecordDone(record);
}
void TLSB_RecvRecallShotBox(const uint8_t* payload) { TLSB_RecvRecall(payload, 0); }
void TLSB_RecvRecallMaster(const uint8_t* payload) { TLSB_RecvRecall(payload, 1); }

void TLSB_MakeAutoxInf(KfAutoxInf_t* rec, const void* reg, uint8_t option, int mode) {
  if (!rec || !reg || !S().SB_SbRegister_isRegFilled || !S().SB_SbRegister_isRegFilled(reg)) return;
  // Checked before anything is cleared, so a register that cannot be walked leaves the previous
  // contents in place.
  if (!S().SB_SbRegister_getRegBodyPtr || !S().SB_SbRegBodyPtr_get || !S().SB_SbRegBodyPtr_next) return;
  rec->sel = REGION_SELECT{};
  for (KfRegGroup& g : rec->group) {
    g.count = 0;
    g.uni = REGION_SELECT{};
    memset(g.e, 0, sizeof g.e);
  }
  rec->kss.count = 0;
  rec->kss.uni = REGION_SELECT{};
  memset(rec->kss.e, 0, sizeof rec->kss.e);
  REGION_SELECT filter{};
  if (S().CreateTenKeyRgnSelBitMap) S().CreateTenKeyRgnSelBitMap(&filter);

  int lost = 0;
  TlSbBodyIter it{};
  S().SB_SbRegister_getRegBodyPtr(reg, &it);
  int bodies = 0;
  for (const void* body; (body = S().SB_SbRegBodyPtr_get(&it)) != nullptr && bodies < kMaxBodies;
       S().SB_SbRegBodyPtr_next(&it), ++bodies) {
    const int target = S().SB_SbRegBody_getExecTargetID ? S().SB_SbRegBody_getExecTargetID(body) : 0;
    const int region = S().SB_SbRegBody_getRgnID ? S().SB_SbRegBody_getRgnID(body) : SS_RGN_NONE;
    const uint16_t regNo = S().SB_SbRegBody_getRegNo ? S().SB_SbRegBody_getRegNo(body) : 0;
    REGION_SELECT b{};
    if (S().SB_SbRegBody_getRgnSel) S().SB_SbRegBody_getRgnSel(body, &b);
    // Bodies with another target are passed over but still count towards kMaxBodies.
    if (target == 2)
      effect_body(rec, filter, region, regNo, b, &lost);
    else if (target == 3)
      key_snapshot_body(rec, filter, body, region, b, &lost);
    else if (target == 1)
      snapshot_body(rec, filter, region, regNo, b, mode, &lost);
  }
  // A group holds 56 entries; a register with more (eight key snapshots
  // per body can offer 432) keeps the first and says what it lost.
  if (lost) flog2("tl", WARN_PFX "shot box recall: %d entries dropped (%d a group)\n", lost, KF_GROUP_ENTRIES);

  rec->noReg = 0;
  rec->runKind = 0;
  rec->reg = 0;
  rec->recallKind = option;
  const bool autoRun = S().SB_SbRegister_getRegAutoRun && S().SB_SbRegister_getRegAutoRun(reg);
  rec->mode = autoRun ? (KFAX_SHOTBOX | KFAX_RUN) : KFAX_SHOTBOX;
  // Written last, when groups, selection and mode are complete. The AutoExecute functions ignore
  // the record until the state is 2.
  rec->state = 1;
}

int TLSS_GetDelay() { return 9; }

void TLSS_AutoExecute(KfAutoxInf_t* rec) {
  if (!rec || rec->state != 2) return;
  TL_CmdSynchronizer_cmdSyncStart();
  // Push and pop take -1 as the end of the used packets, so without this reset the previous run's
  // registers would be recalled again.
  for (TlssPacket& p : g_tlss_packet) p.reg = -1;
  const KfRegGroup& g = rec->group[KFAX_GRP_SS];
  for (uint32_t i = 0; i < g.count && i < KF_GROUP_ENTRIES; ++i)
    if (meets(g.e[i].sel, g.uni, {W_ALL})) TLSS_PacketPush(g.e[i].region, g.e[i].reg);
  TLSS_PacketPop();
  TL_CmdSynchronizer_cmdSyncEnd();
}

void TLSS_PacketPush(int region, int reg) {
  // Packets fill from the front, one per register. Pushing registers 5, 7, 5 gives packet 0 with
  // register 5 and both its regions, and packet 1 with register 7, so two recalls instead of
  // three.
  for (TlssPacket& p : g_tlss_packet) {
    if (p.reg == -1) {
      p.reg = reg;
      SS_RgnGrp_init(&p.group);
    } else if (p.reg != reg) {
      continue;
    }
    SS_RgnGrp_addRgn(&p.group, region);
    return;
  }
}

void TLSS_PacketPop() {
  for (TlssPacket& p : g_tlss_packet) {
    // Push leaves no gaps, so the first free packet ends the list.
    if (p.reg == -1) break;
    if (S().SS_SnapShot_recall) S().SS_SnapShot_recall(&p.group, p.reg, 0, nullptr);
  }
}

void TLKSS_AutoExecute(KfAutoxInf_t* rec) {
  if (!rec || rec->state != 2) return;
  for (TlKssPacket& p : tl_kss_packet) p = {0, 6, 8, 0};
  const KfKssGroup& g = rec->kss;
  int next = 0;
  // Each matching entry gets its own packet in group order, without merging, until all 48 are
  // taken.
  for (uint32_t i = 0; i < g.count && i < KF_GROUP_ENTRIES && next < TLKSS_PACKETS; ++i) {
    const KfKssEntry& e = g.e[i];
    if (!meets(e.sel, g.uni, {W_ZVK})) continue;
    tl_kss_packet[next++] = {e.reg, e.region, e.key, GinitSts_KeySS_attrGet(e.region, e.key) & 0xFF};
  }
  for (int i = 0; i < TLKSS_PACKETS; ++i) {
    const TlKssPacket& p = tl_kss_packet[i];
    if (p.reg == 0) continue;
    const int ok = S().K_SS_SnapShot_recallOneRgn_NoSync
                       ? S().K_SS_SnapShot_recallOneRgn_NoSync(p.region, p.key, p.reg, p.attr)
                       : 0;
    // A result of 0, or an empty slot, ends the run: the packets after this one are not recalled,
    // while those before it stay recalled.
    if (ok) continue;
    flog2("tl", "\033[41m#ERR#\033[49m %s : Stop KSS recall(index=%d)\n", "pop_packet_kss", i);
    syslogprintf(3, "error", "%s : Stop KSS recall(index=%d)\n", "pop_packet_kss", i);
    return;
  }
}
