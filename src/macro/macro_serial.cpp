// Merged timeline recalls on macro tracks.
#include "macro/macro_serial.h"

#include <atomic>
#include <cstring>

#include "macro/macro_attach.h"
#include "macro/macro_buf.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_track.h"

namespace {
MacroTLRecallReg Macro_SeriSbRegister[kMacroSeriRegisters];
// Who may still recall a register: the callback at (track, mark) whose
// data is the register, until it has fired.  A register is handed out
// again only when no such callback is left, so that a new build never
// rewrites what an older track has yet to recall.
struct SeriOwner {
  std::atomic<int> track{0};
  std::atomic<int> mark{0};
  std::atomic<bool> fired{true};
};
SeriOwner g_owner[kMacroSeriRegisters];
seriEventGrp g_grp;

constexpr int kKfAreaCells = kMacroCellCount + 1;
constexpr int kAttachCells = 4000;
constexpr int kFieldCallbacks = 128;

const MacroTrackLinks& L() { return MacroTrack_Links(); }

bool register_free(int i) {
  const SeriOwner& o = g_owner[i];
  if (o.fired) return true;
  _FCB_CB_DATA* cb = L().fcbSearchCbByMark ? L().fcbSearchCbByMark(o.track, o.mark) : nullptr;
  return !cb || !L().fcbGetpArg || L().fcbGetpArg(cb) != &Macro_SeriSbRegister[i];
}

int take_register() {
  for (int i = 0; i < kMacroSeriRegisters; ++i)
    if (register_free(i)) return i;
  return -1;  // none free: the field is placed unmerged
}

// The event of a callback, when it is a TimelineRecall in one of the areas.
const uint8_t* recall_event(const _FCB_CB_DATA* cb, const uint8_t** buf, int* cells) {
  if (L().fcbGetArgInt && L().fcbGetArgInt(cb) == 1) return nullptr;  // a stop point
  const uint8_t* ev = L().fcbGetpArg ? static_cast<const uint8_t*>(L().fcbGetpArg(cb)) : nullptr;
  *buf = ev ? MacroSeriEffGetCommonBuf(ev, cells) : nullptr;
  int id = 0, first = 0;
  if (!*buf || !MacroCell_HeadFields(ev, &id, &first) || id != MCR_EV_TimelineRecall) return nullptr;
  return ev;
}

template <typename F>
void each_cell(const uint8_t* buf, int cells, const uint8_t* head, F f) {
  int id = 0, first = 0;
  MacroCell_HeadFields(head, &id, &first);
  int n = 0;
  for (int i = MacroChain_Valid(first, cells); i >= 0 && n < kMacroChainMax;
       i = MacroChain_Valid(MacroCell_Get16(buf + size_t(i) * kMacroCellBytes + 2), cells), ++n)
    f(buf + size_t(i) * kMacroCellBytes);
}

void set_position(unsigned track, int pos) {
  if (track == kMacroMainTrack)
    macroFcbSetKfNumber(pos);
  else
    Mme_macroFcbSetKfNumber(int(track), pos);
}

// Fills register `reg` from the group and empties the group.
void MacroSerializeTLRecallFunc(seriEventGrp* grp, MacroTLRecallReg* reg) {
  *reg = MacroTLRecallReg{};
  for (int i = 0; i < grp->count && reg->count < 99; ++i) {
    const uint8_t* d = grp->cells[i] + 4;
    MacroTLRecallAssign& a = reg->e[reg->count++];
    a.region = uint8_t(d[1] == kMacroRegionCurrent ? 255 : MacroEventParaToSsRegionId(d[1]));
    a.kind = 2;
    a.reg = uint16_t(MacroParam_Get16(d + 2));
    a.flags = 8;
  }
  MacroResetSeriEveGrp();
}
}  // namespace

const uint8_t* MacroSeriEffGetCommonBuf(const uint8_t* event, int* cells) {
  const uint8_t* area = MacroAttach_Cells();
  if (area && event >= area && event < area + size_t(kAttachCells) * kMacroCellBytes) {
    *cells = kAttachCells;
    return area;
  }
  area = Macro_KfLinks().Getp_dtbMacroMain ? Macro_KfLinks().Getp_dtbMacroMain() : nullptr;
  if (area && event >= area && event < area + size_t(kKfAreaCells) * kMacroCellBytes) {
    *cells = kKfAreaCells;
    return area;
  }
  *cells = 0;
  return nullptr;
}

int MacroSeriEffGetIndex(const uint8_t* event) {
  int cells = 0;
  const uint8_t* buf = MacroSeriEffGetCommonBuf(event, &cells);
  return buf ? int((event - buf) / kMacroCellBytes) : -1;
}

seriEventGrp* MacroSerializeGetEventGrp() { return &g_grp; }
void MacroResetSeriEveGrp() {
  g_grp.event = 0;
  g_grp.count = 0;
}
const MacroTLRecallReg* MacroSeri_Register(int i) {
  return i >= 0 && i < kMacroSeriRegisters ? &Macro_SeriSbRegister[i] : nullptr;
}

void MacroSerializeExecTLRecall(unsigned track, void* pArg, _FCB_CB_DATA* record, int argInt) {
  (void)argInt;
  auto* reg = static_cast<MacroTLRecallReg*>(pArg);
  const int i = int(reg - Macro_SeriSbRegister);
  if (i < 0 || i >= kMacroSeriRegisters) return;
  const MacroTLRecallReg copy = *reg;
  g_owner[i].fired = true;  // taken: the recall holds its own copy
  if (auto f = MacroCmd_Links().SB_ShotBox_recallDisposable) f(copy, 2);
  set_position(track, (L().fcbGetMark && record ? L().fcbGetMark(record) : 0) + 1);
}

void MacroSerializeFunc(unsigned track, void* pArg, _FCB_CB_DATA* record, int argInt) {
  (void)pArg;
  (void)argInt;
  set_position(track, (L().fcbGetMark && record ? L().fcbGetMark(record) : 0) + 1);
}

int MacroSerializeEffFuction(int track, int run_mode) {
  const MacroTrackLinks& t = L();
  if (t.fcbResetTrack) t.fcbResetTrack(track);
  // A reset track leaves no callback behind: its registers are free again.
  _FCB_CB_DATA* r = t.fcbGetFirst ? t.fcbGetFirst(kMacroStageTrack) : nullptr;
  if (!r || !t.fcbGetNext || !t.fcbCopyCb || !t.fcbGetFieldCounter || !t.fcbGetMark || !t.fcbAddCb) return -1;
  if (run_mode == 1) {
    for (; r; r = t.fcbGetNext(r)) t.fcbCopyCb(track, r);
    return 0;
  }
  while (r) {
    const int field = t.fcbGetFieldCounter(r);
    _FCB_CB_DATA* run[kFieldCallbacks];
    int n = 0;
    for (; r && t.fcbGetFieldCounter(r) == field; r = t.fcbGetNext(r))
      if (n < kFieldCallbacks) run[n++] = r;
    // The field's recalls: merged unless no register is free (a cell of
    // the current regions keeps region 255 in the merged register).
    MacroResetSeriEveGrp();
    int first = -1;
    bool recall[kFieldCallbacks] = {};
    for (int i = 0; i < n; ++i) {
      const uint8_t* buf = nullptr;
      int cells = 0;
      // The events are read in place in the keyframe store.
      const MacroKfStoreGuard store;
      const uint8_t* ev = recall_event(run[i], &buf, &cells);
      if (!ev) continue;
      recall[i] = true;
      if (first < 0) first = i;
      g_grp.event = MCR_EV_TimelineRecall;
      each_cell(buf, cells, ev, [&](const uint8_t* c) {
        if (g_grp.count < kMacroSeriCells) memcpy(g_grp.cells[g_grp.count++], c, kMacroCellBytes);
      });
    }
    const int reg = first >= 0 ? take_register() : -1;
    if (reg >= 0) {
      MacroSerializeTLRecallFunc(&g_grp, &Macro_SeriSbRegister[reg]);
      g_owner[reg].track = track;
      g_owner[reg].mark = t.fcbGetMark(run[first]);
      g_owner[reg].fired = false;
    }
    MacroResetSeriEveGrp();
    for (int i = 0; i < n; ++i) {
      if (reg < 0 || !recall[i]) {
        t.fcbCopyCb(track, run[i]);
      } else if (i == first) {
        t.fcbAddCb(track, MacroSerializeExecTLRecall, &Macro_SeriSbRegister[reg], field, t.fcbGetMark(run[i]), 1, 0);
      } else {
        t.fcbAddCb(track, MacroSerializeFunc, t.fcbGetpArg(run[i]), field, t.fcbGetMark(run[i]), 1,
                   t.fcbGetArgInt(run[i]));
      }
    }
  }
  return 0;
}

void MacroSerial_ResetForTest() {
  for (auto& o : g_owner) {
    o.track = 0;
    o.mark = 0;
    o.fired = true;
  }
  MacroResetSeriEveGrp();
}
