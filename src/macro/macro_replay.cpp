// Replay of the register-recall macro events.
#include "macro/macro_replay.h"

#include <bit>

#include "macro/macro_eventinfo.h"
#include "macro/macro_record.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/utl_module.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_wipess.h"
#include "slots/pnlcmd_slots.h"
#include "snapshot/ss_region.h"
#include "snapshot/ss_rgntbl.h"

namespace {
constexpr int kCurrent = 255;
// Macro region parameters of the ME halves in wipe region order (wipe
// region code = index + 1): P/P, ME1..ME5, then their S halves.
constexpr uint8_t kWipePara[12] = {0, 1, 2, 3, 40, 42, 36, 37, 38, 39, 41, 43};
// Snapshot attributes of the recall's data byte 1..4.
constexpr int kSnapshotAttr[5] = {0, 1 << 0, 1 << 2, (1 << 0) | (1 << 2), 1 << 1};

// Takes a macro region parameter, not a snapshot region id; the conversion happens here, so
// callers pass the codes used in kWipePara.
void add_para(MacroRegionSet* sel, int para) { SS_Region_ovwtRegionSelect(MacroEventParaToSsRegionId(para), sel); }

bool same(const MacroRegionSet& a, const MacroRegionSet& b) {
  for (int w = 0; w < 6; ++w)
    if (a.word[w] != b.word[w]) return false;
  return true;
}

// Falls back to 1 while no target hook is linked, so a wipe recall still has a target to send to.
int target_zvk() {
  auto f = Xpt_Links().fp_getTargetZVK;
  return f ? f() : 1;
}
}  // namespace

// The set is cleared before the hook is asked, so without a hook the caller gets an empty
// selection, not its old contents.
void MacroAttachRegGetRgnSel(MacroRegionSet* selection) {
  if (!selection) return;
  *selection = MacroRegionSet{};
  if (MacroCmd_Links().NU_RgnSelector_getRgnGrp) MacroCmd_Links().NU_RgnSelector_getRgnGrp(selection);
}

// Code 255 replaces whatever the set held with the panel's current selection; any other code is
// applied without clearing the set first, so the caller must start from an initialised one.
void MacroEventEntryCreateRegBitMap(int code, MacroRegionSet* selection) {
  if (!selection) return;
  if (code == kCurrent) {
    MacroAttachRegGetRgnSel(selection);
    return;
  }
  add_para(selection, code);
}

// Effects 0..11 name one region each, for example 9 gives parameter 41. Effects 112..117 name a
// whole ME and apply both halves: 114 is index 2 and gives parameters 2 and 38. Any other number
// leaves the set as it was.
void MacroAttachRegToBitMap(int effect, MacroRegionSet* selection) {
  if (!selection) return;
  if (effect >= 0 && effect <= 3) {
    add_para(selection, effect);
  } else if (effect >= 4 && effect <= 7) {
    add_para(selection, 36 + effect - 4);
  } else if (effect >= 8 && effect <= 11) {
    add_para(selection, 40 + effect - 8);
  } else if (effect >= 112 && effect <= 117) {
    const int me = effect - 112;
    add_para(selection, kWipePara[me]);
    add_para(selection, kWipePara[6 + me]);
  }
}

// Gives the wipe region code 1..12 when exactly one region is selected and it is in kWipePara:
// parameter 41 sits at index 10 and gives 11. An empty or multiple selection gives -1.
int MacroAttachRegWipeRegion(const MacroRegionSet* selection) {
  if (!selection) return -1;
  int bits = 0;
  // std::popcount accepts only unsigned types, hence the cast.
  for (int w = 0; w < 6; ++w) bits += std::popcount(unsigned(selection->word[w]));
  if (bits != 1) return -1;
  for (int i = 0; i < 12; ++i) {
    MacroRegionSet one{};
    add_para(&one, kWipePara[i]);
    if (same(one, *selection)) return i + 1;
  }
  MacroRegionSet me45{};
  add_para(&me45, 40);
  add_para(&me45, 42);
  // This test is by word, not by bit: a lone region outside the table gives 255 if it shares a
  // word with the region of parameter 40 or 42.
  for (int w = 0; w < 6; ++w)
    if (me45.word[w] && selection->word[w]) return 255;
  return -1;
}

namespace {
int typed_number(int input) {
  auto f = MacroRecord_Links().NU_RegInputBuf_getNumber;
  return f ? f(input) : -1;
}
}  // namespace

int MacroAttachRegGetRegNoSS() { return typed_number(0); }
int MacroAttachRegGetRegNoEff() { return typed_number(1); }

int MacroCheckExistSbReg(int region, int n) {
  const NU_GlblMode m = NU_GlblMode_make(NU_GLBL_SHOTBOX);
  return SS_Region_isFilled(region, n, &m) ? 1 : 0;
}

// Runs one recall event by passing it to the linked module; an event whose hook is not set is
// dropped silently. `reg` matters only to the snapshot, wipe, shot box and master cases.
void MacroEventEntrySendMess(const MacroRegionSet* selection, int event, int reg, const uint8_t* data) {
  if (!selection) return;
  const MacroCmdLinks& l = MacroCmd_Links();
  switch (event) {
    case MCR_EV_Snapshot: {
      // Null data or a first byte above 4 means no attributes; byte 3 combines bits 0 and 2,
      // giving 5.
      const int a = data && data[0] <= 4 ? kSnapshotAttr[data[0]] : 0;
      if (PnlCmd_Links().SS_SnapShot_recall) PnlCmd_Links().SS_SnapShot_recall(selection->word, reg, a, a);
      break;
    }
    case MCR_EV_TimelineRun:
      if (l.devAct_kfRunExec) l.devAct_kfRunExec(selection, l.NU_RgnSelector_getRefRegion ? l.NU_RgnSelector_getRefRegion() : -1);
      break;
    case MCR_EV_TimelineRewind:
      if (l.TLKF_SendRewind) l.TLKF_SendRewind(selection);
      break;
    case MCR_EV_TimelineFF:
      if (l.TLKF_SendFF) l.TLKF_SendFF(selection);
      break;
    case MCR_EV_WipeSnapshot:
    case MCR_EV_DMEWipeSnapshot: {
      const int x = MacroAttachRegWipeRegion(selection);
      // The range check drops both -1 and 255, so an unusable selection sends nothing.
      if (x >= 1 && x <= 12) wipeSs_SendRecall(target_zvk(), x, event == MCR_EV_WipeSnapshot ? 36 : 37, reg);
      break;
    }
    case MCR_EV_ShotBox:
      if (l.SB_ShotBox_recall) l.SB_ShotBox_recall(reg);
      break;
    case MCR_EV_MasterSnapshot:
    case MCR_EV_MasterTimelineRecall:
      if (l.SB_SbRegion_recall) l.SB_SbRegion_recall(event == MCR_EV_MasterSnapshot ? 0 : 1, reg);
      break;
    case MCR_EV_TimelineDirectionNormal:
    case MCR_EV_TimelineDirectionReverse:
      if (l.TLKF_SendRunDir) l.TLKF_SendRunDir(selection, event == MCR_EV_TimelineDirectionReverse);
      break;
    case MCR_EV_TimelineNormalReverseOn:
    case MCR_EV_TimelineNormalReverseOff:
      if (l.TLKF_SendNormRev) l.TLKF_SendNormRev(selection, event == MCR_EV_TimelineNormalReverseOn);
      break;
    default:
      break;
  }
}

void MacroReplay_InstallHooks() {
  Xpt_Links().MacroCheckExistSbReg = MacroCheckExistSbReg;
  // The replay of a timeline run event reaches the utility module's run
  // (the effect library cannot see this table).
  MacroCmd_Links().ZvkSetAddPairModeStatus = ZvkSetAddPairModeStatus;
  // The event carries the reference as a region id but the run takes a region set, so it is
  // converted into a zeroed local that lives only for this call.
  MacroCmd_Links().devAct_kfRunExec = [](const MacroRegionSet* set, int reference_region) {
    REGION_SELECT reference{};
    SS_Region_cvtRegionSelect(reference_region, &reference);
    devAct_kfRunExec(set, &reference);
  };
}
