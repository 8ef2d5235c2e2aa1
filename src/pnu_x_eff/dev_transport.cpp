/*
 * Turns transport actions into macro events and device commands, sent through the optional slots
 * of L(). A recorded key takes the selected map, writes cells between DevMacro_Begin and
 * DevMacro_Finish and, when the latter answers true, runs an execute function. That function drops
 * the key link, renews the selection for origins other than the trackball, sends, and updates the
 * status word. Stop time code, all stop, shuttle and jog send at once without recording. The
 * selection words change under one mutex; the play modes and ability maps are separate atomics
 * that decide how play is sent.
 */
#include "pnu_x_eff/dev_transport.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "cmd_ctrl/zvkcmd_set.h"
#include "common/overrep.h"
#include "menu_if/pnlopcmd.h"
#include "pnlmain/pnlmain.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_xpt/xpt_links.h"
#include "setup/setup_item_util.h"
#include "setup/setup_tenkey.h"

namespace {
// A map word holds the 12 devices in bits 0 to 11 and the 20 clips in bits 12 to 31, so clip c is
// bit c + 12 and both together fill kBits.
constexpr int kDevices = 12, kClips = 20, kBits = 32, kDevButtons = 22;
constexpr uint32_t kDevMask = 0xFFF, kClipMask = 0xFFFFF;
// Entry i of the DEV assignment is physical button kPhs[i].
constexpr uint8_t kPhs[kDevButtons] = {0, 1, 2, 3, 12, 13, 4, 5, 6, 7, 14, 15, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21};
constexpr int kGreen = 4, kAmber = 2;

// Macro event ids of the transport keys.
enum : int { kEvStartTc = 8, kEvPlay = 14, kEvCue = 15, kEvStop = 16, kEvRewind = 37, kEvFF = 38, kEvFmLoop = 40,
             kEvRecord = 42 };

PnlBufDev g_dev;
// The play modes and the devices able to recue, loop or bounce: written by
// the menu's command and the setup decoder ("Panel Main", "Cmd Handler")
// and the rewind-attribute tally, read by "Panel Status" and "Tally"; each
// is read as it stands, so an atomic per element is the guard.
std::atomic<uint8_t> Play_mode[kBits];
std::atomic<uint16_t> RecueDevMap, LoopDevMap;
std::atomic<uint8_t> BounceDevMap;
OverCounter g_over_get, g_over_set;

const EffLinks& L() { return Eff_Links(); }

bool clip_pair(int c) { return ZvkGetFMClipPairMode(c) != 0; }

// The maps that the send slots take. The clip maps count from clip 0, not from map bit 12, and fm
// names a pair by its even channel alone.
struct Triple {
  uint16_t dev;
  uint32_t fm, pair;
};
// Map 0x3001 gives dev 0x001 and clips 0x3; with clip 0 in pair mode, fm becomes 0x1. The pair map
// is asked for with the clips before they are reduced.
Triple triple_of(uint32_t map) {
  const uint32_t clips = (map >> 12) & kClipMask;
  return {uint16_t(map & kDevMask), ZvkSetAddPairModeStatus(clips), ZvkGetFMClipPairModeMap(clips)};
}

void link_off() {
  if (L().kf_TenkeyLinkOff) L().kf_TenkeyLinkOff();
}
// The status word and the selection words are read by the tally and
// written by the Cmd Handler too: every access is atomic; a selection
// change reads and writes under `g_sel_mu`, held for the arithmetic only.
uint64_t load(uint64_t& w) { return std::atomic_ref<uint64_t>(w).load(std::memory_order_relaxed); }
void store(uint64_t& w, uint64_t v) { std::atomic_ref<uint64_t>(w).store(v, std::memory_order_relaxed); }
std::mutex g_sel_mu;

// Replaces the whole word, so a pending mark goes away together with the old mode code.
void set_status_code(int code) { store(g_dev.dev_status, uint64_t(code)); }
// Keeps the mode code (low byte) and sets the pending mark above it; the
// tally may clear a mark at the same time.
void set_status_mark(uint64_t mark) {
  std::atomic_ref<uint64_t> w(g_dev.dev_status);
  uint64_t cur = w.load(std::memory_order_relaxed);
  // A failed exchange puts the present word in cur, so each retry keeps a mode code that another
  // thread has just stored. An older mark is dropped, as only the low byte is carried over.
  while (!w.compare_exchange_weak(cur, (cur & 0xFF) | mark, std::memory_order_relaxed)) {
  }
}

// The recorded device of a transport key: its origin block.
LgDevEntry_t origin_device(int origin) { return LgDevEntry_t{uint8_t(origin), 0, 0}; }

// Selection step of the execute functions.
void select_for(uint32_t map, int origin) {
  // The trackball leaves the selection as it is; another origin makes its own map the selection.
  if (origin != kDevOriginTrackball) devAct_Tb_SetDevRefSelect(map);
}

// The reference counts as selected, so a key acts on it as well as on what is selected beside it.
uint32_t selected_map() { return uint32_t(devSelectDevSelRgn()); }

}  // namespace

// Writes the start time code highest byte first: 0x01020304 gives 1, 2, 3, 4. On false, out is
// untouched: the slot is empty, the read did not answer 1, or the conversion failed.
bool DevTransport_StartTc(int device, uint8_t out[4]) {
  TcPos_t pos{};
  if (!L().DEV_GetVTRStartTCRewAttri || L().DEV_GetVTRStartTCRewAttri(device, 0, &pos) != 1) return false;
  uint32_t hmsf = 0;
  if (TcCnvPosHMSF(&hmsf, &pos) != 0) return false;
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(hmsf >> (24 - 8 * i));
  return true;
}

namespace {

// Clip bitmap of the mark commands: only when one of the channels has a
// current time.
Triple mark_triple(uint32_t map) {
  Triple t = triple_of(map);
  // Only the clips are dropped here; the devices stay in the command.
  if (!ZvkGetFMClipCurTC_Status((map >> 12) & kClipMask)) t.fm = t.pair = 0;
  return t;
}
}  // namespace

// ---- macro recording (empty engine slots: no attached macro, run now) ----
void DevMacro_Begin(int id, const LgDevEntry_t& device) {
  const XptLinks& x = Xpt_Links();
  const int mode = x.MacroEventSetAttachMode ? x.MacroEventSetAttachMode() : 0;
  if (x.MacroAttach_RegisterBegin) x.MacroAttach_RegisterBegin(id, &device, mode, 1);
}
void DevMacro_Cell(const uint8_t* cell) {
  if (Xpt_Links().MacroEventCellDataInput) Xpt_Links().MacroEventCellDataInput(cell);
}
// True tells the caller to carry the command out now. A null answer from the engine gives false,
// and the caller stops after recording.
bool DevMacro_Finish() {
  const XptLinks& x = Xpt_Links();
  return x.MacroAttach_RegisterFinish ? x.MacroAttach_RegisterFinish() != nullptr : true;
}

PnlBufDev& PnlBuf_Dev() { return g_dev; }
void PnlBufDev_ResetForTest() { g_dev = PnlBufDev{}; }

// Reduces each pair to its even channel, asking only that channel for the pair mode. With clip 0
// in pair mode and clip 2 not, 0x6 becomes 0x5: channel 1 turns into channel 0 and channel 2
// stays.
uint32_t ZvkSetAddPairModeStatus(uint32_t clips) {
  clips &= kClipMask;
  for (int c = 0; c < kClips; c += 2) {
    const uint32_t both = 3u << c;
    if ((clips & both) && clip_pair(c)) clips = (clips & ~both) | (1u << c);
  }
  return clips;
}

// The same reduction on a whole map word; device bits pass unchanged. With clip 1 in pair mode,
// 0x2000 becomes 0x1000, so a pair gets one cell whichever of its channels was named.
uint32_t DevMap_ReducePairs(uint32_t map) {
  for (int c = 0; c < kClips; ++c) {
    const int bit = c + 12;
    if (!((map >> bit) & 1u) || !clip_pair(c)) continue;
    if (c & 1) {
      map = (map & ~(1u << bit)) | (1u << (bit - 1));
    } else {
      map &= ~(1u << (bit + 1));
      ++c;
    }
  }
  return map;
}

// ---- recording functions -------------------------------------------------------------------
void MacroEvent_TLMC_Send_Dev(int event_id, uint32_t map, int origin) {
  // An empty selection leaves neither a macro event nor a command.
  if (map == 0) return;
  map = DevMap_ReducePairs(map);
  DevMacro_Begin(event_id, origin_device(origin));
  DevMacro_Cells(map, 1, [](int, uint8_t*) {});
  if (!DevMacro_Finish()) return;
  switch (event_id) {
    case kEvStartTc:
      Beeper_beep(1);
      MacroEventExec_StartTc(map, origin);
      break;
    case kEvStop: MacroEventExec_VtrStop(map, origin); break;
    case kEvRewind: MacroEventExec_VtrRewind(map, origin); break;
    case kEvFF: MacroEventExec_VtrFF(map, origin); break;
    // Play, cue, record and loop have recording code of their own and do not come through here.
    default: break;
  }
}

void MacroEvent_TLMC_SendPlay(uint32_t map, int origin) {
  if (map == 0) return;
  // The status changes before the recording, so it shows play even when the engine keeps the event
  // and nothing is sent.
  set_status_code(DEV_ST_PLAY);
  link_off();
  map = DevMap_ReducePairs(map);
  DevMacro_Begin(kEvPlay, origin_device(origin));
  uint8_t modes[kBits];
  // A plain copy of the modes, because the executor takes a byte array and may write these same
  // atomics through pnlMain_setPlaymode.
  for (int b = 0; b < kBits; ++b) modes[b] = Play_mode[b].load(std::memory_order_relaxed);
  DevMacro_Cells(map, 6, [](int b, uint8_t* cell) {
    cell[2] = Play_mode[b].load(std::memory_order_relaxed);
    memset(cell + 3, 0xFF, 4);
  });
  if (DevMacro_Finish()) MacroEventExec_VtrPlay(map, modes, origin);
}

void MacroEvent_TLMC_SendRec(uint32_t map, int origin) {
  // At least one device has to be in the map; clips alone do nothing. Clips named beside a device
  // get no cell but still reach the executor, which is given the whole map.
  if ((map & kDevMask) == 0) return;
  DevMacro_Begin(kEvRecord, origin_device(origin));
  DevMacro_Cells(map & kDevMask, 1, [](int, uint8_t*) {});
  if (DevMacro_Finish()) MacroEventExec_VtrRec(map, origin);
}

void MacroEvent_TLMC_Send_FmLoop(int origin, uint32_t loop_map, uint32_t act_map) {
  // Both maps of this function count from clip 0, unlike the map words of the other recording
  // functions.
  loop_map &= kClipMask;
  if (loop_map == 0) return;
  // One flag serves all the clips: a nonzero loop status for loop_map switches the loop off for
  // act_map, zero switches it on.
  const uint8_t flag = ZvkGetFMClipLoopStatus(loop_map) ? 0 : 1;
  const uint32_t act = ZvkSetAddPairModeStatus(act_map);
  DevMacro_Begin(kEvFmLoop, origin_device(origin));
  for (int c = 0; c < kClips; ++c) {
    if (!((act >> c) & 1u)) continue;
    // The second byte is the clip's map bit plus one, so clip 0 is written as 13.
    const uint8_t cell[16] = {2, uint8_t(c + 13), flag};
    DevMacro_Cell(cell);
  }
  if (DevMacro_Finish()) MacroEventExec_VtrFMLOOP(act, flag ? act : 0, origin);
}

// ---- key functions -------------------------------------------------------------------------
void DevCtrl_TB_PLAY(int origin) {
  const int rec = L().Sb_GetDevUtilRecNo ? L().Sb_GetDevUtilRecNo() : -1;
  const int top = L().Sb_GetDevUtilRecNoTop ? L().Sb_GetDevUtilRecNoTop() : -1;
  // Either number being other than -1 turns the play key into record. Empty slots count as -1,
  // which leaves plain play.
  if (rec != -1 || top != -1)
    MacroEvent_TLMC_SendRec(selected_map(), origin);
  else
    MacroEvent_TLMC_SendPlay(selected_map(), origin);
}
void DevCtrl_TB_STOP(int origin) { MacroEvent_TLMC_Send_Dev(kEvStop, selected_map(), origin); }
void DevCtrl_TB_START_TC(int origin) { MacroEvent_TLMC_Send_Dev(kEvStartTc, selected_map(), origin); }
void DevCtrl_TB_REW(int origin) {
  // Set here because the recording function returns early on an empty map or a kept event; the
  // mode code therefore changes even with nothing selected.
  set_status_code(DEV_ST_REW);
  link_off();
  MacroEvent_TLMC_Send_Dev(kEvRewind, selected_map(), origin);
}
void DevCtrl_TB_FF(int origin) {
  set_status_code(DEV_ST_FF);
  link_off();
  MacroEvent_TLMC_Send_Dev(kEvFF, selected_map(), origin);
}

void DevCtrl_TB_CUE(int origin) {
  const uint32_t map = selected_map();
  // Tested before the status is touched, so unlike rewind an empty selection leaves the mode code
  // and the key link alone.
  if (map == 0) return;
  set_status_code(DEV_ST_CUE);
  link_off();
  const uint32_t reduced = DevMap_ReducePairs(map);
  uint32_t with_tc = 0, without_tc = 0;
  DevMacro_Begin(kEvCue, origin_device(origin));
  DevMacro_Cells(reduced, 5, [&](int b, uint8_t* cell) {
    // Only devices are asked for a start time code; clips go straight to the other branch. If
    // device 0 has a code and device 1 has none, with_tc gets 0x1 and without_tc 0x2.
    if (b < kDevices && DevTransport_StartTc(b, cell + 2)) {
      with_tc |= 1u << b;
    } else {
      // Four bytes of 0xFF record that there was no start time code.
      memset(cell + 2, 0xFF, 4);
      without_tc |= 1u << b;
    }
  });
  if (DevMacro_Finish()) MacroEventExec_VtrCue(without_tc, with_tc, 0, origin);
}

void DevCtrl_TB_STOP_TC() {
  // A mark rather than a mode code: the mode already in the low byte stays.
  set_status_mark(kDevStatusStopTc);
  link_off();
  const Triple t = mark_triple(selected_map());
  if (L().TLMC_SendMarkOutRew) L().TLMC_SendMarkOutRew(t.dev, t.fm, t.pair);
}

void DevCtrl_TB_ALL_STOP() {
  // Clip channels 1 to 4 only, as the key has always done.
  constexpr uint32_t kAllStopClips = 0xF;
  // Uses the fixed map whatever is selected. With clips 0 and 2 in pair mode, 0xF is reduced to
  // 0x5.
  if (L().TLMC_SendAllStop)
    L().TLMC_SendAllStop(ZvkSetAddPairModeStatus(kAllStopClips), ZvkGetFMClipPairModeMap(kAllStopClips));
  set_status_code(DEV_ST_ALL_STOP);
  link_off();
}

namespace {
// Common part of shuttle and jog: the selection is brought to a still first, then the control mode
// is set. The mode is sent again even when it is already on.
void still_then_mode(int status, uint8_t mode) {
  devAct_PNU_X_TB_DevStatusClear();
  // Only the low byte is compared, so a pending mark does not make a running mode look like a new
  // one and cause another still.
  if ((load(g_dev.dev_status) & 0xFF) != uint64_t(status)) {
    const Triple t = triple_of(selected_map());
    if (L().TLMC_SendStill) L().TLMC_SendStill(t.dev, t.fm, t.pair);
  }
  set_status_code(status);
  link_off();
  if (L().TLMC_SendSetCtrlMode) L().TLMC_SendSetCtrlMode(mode);
}
}  // namespace
void DevCtrl_TB_SHTL() { still_then_mode(DEV_ST_SHTL, 0x12); }
void DevCtrl_TB_JOG() { still_then_mode(DEV_ST_JOG, 0x11); }

// ---- execute functions ---------------------------------------------------------------------
namespace {
using TripleSender = void (*)(uint16_t, uint32_t, uint32_t);
// Common body of stop, rewind and fast forward; the member pointer picks the slot. The status code
// is stored even when that slot is empty.
void exec_triple(TripleSender EffLinks::*sender, uint32_t map, int origin, int status) {
  link_off();
  select_for(map, origin);
  const Triple t = triple_of(map);
  if (L().*sender) (L().*sender)(t.dev, t.fm, t.pair);
  set_status_code(status);
}
}  // namespace

void MacroEventExec_VtrStop(uint32_t map, int origin) { exec_triple(&EffLinks::TLMC_SendStop, map, origin, DEV_ST_STOP); }
void MacroEventExec_VtrRewind(uint32_t map, int origin) { exec_triple(&EffLinks::TLMC_SendRew, map, origin, DEV_ST_REW); }
void MacroEventExec_VtrFF(uint32_t map, int origin) { exec_triple(&EffLinks::TLMC_SendFF, map, origin, DEV_ST_FF); }

void MacroEventExec_VtrCue(uint32_t map, uint32_t map2, uint32_t select_map, int origin) {
  link_off();
  // select_map only widens the selection: what it names is selected but not cued, since the
  // command below is built from map and map2.
  if (origin != kDevOriginTrackball) devAct_Tb_SetDevRefSelect(map | map2 | select_map);
  const Triple t = triple_of(map | map2);
  if (L().TLMC_SendCueupRew) L().TLMC_SendCueupRew(t.dev, t.fm, t.pair);
  set_status_code(DEV_ST_CUE);
}

void MacroEventExec_StartTc(uint32_t map, int origin) {
  link_off();
  select_for(map, origin);
  // Clips are sent only if one of them has a current time; the devices go out in either case.
  const Triple t = mark_triple(map);
  if (L().TLMC_SendMarkInRew) L().TLMC_SendMarkInRew(t.dev, t.fm, t.pair);
  set_status_mark(kDevStatusStartTc);
}

void MacroEventExec_VtrPlay(uint32_t map, const uint8_t* modes32, int origin) {
  link_off();
  // Modes carried by the event are put back before the recue and loop maps are read below,
  // otherwise play would go out with the old modes. Null leaves the present modes in force.
  if (origin != kDevOriginTrackball && modes32)
    for (int d = 0; d < kDevices; ++d) pnlMain_setPlaymode(d, modes32[d]);
  select_for(map, origin);
  uint32_t recue = 0, loop = 0;
  pnlMain_getRecueLoopSelMap(&recue, &loop);
  const Triple t = triple_of(map);
  if (L().TLMC_SendPlay) L().TLMC_SendPlay(t.dev, t.fm, t.pair, uint16_t(recue), uint16_t(loop));
  set_status_code(DEV_ST_PLAY);
}

void MacroEventExec_VtrRec(uint32_t map, int) {
  link_off();
  // Called for every origin, without the test in select_for; the callee still returns early while
  // blockNum is the trackball.
  devAct_Tb_SetDevRefSelect(map);
  const uint32_t clips = (map >> 12) & kClipMask;
  uint32_t fm = 0, pair = 0;
  uint8_t source = 0;
  if (clips) {
    fm = ZvkSetAddPairModeStatus(clips);
    pair = ZvkGetFMClipPairModeMap(clips);
    const int rel = ZvkGetFMClipRecSrc(fm);
    // Answer 2 takes the clips out of fm, while the pair map and source 0 are still sent.
    if (rel == 2)
      fm = 0;
    else
      source = uint8_t(rel);
  }
  if (L().TLMC_SendRec) L().TLMC_SendRec(uint16_t(map & kDevMask), fm, pair, source, 0);
  set_status_code(DEV_ST_REC);
}

void MacroEventExec_VtrFMLOOP(uint32_t clip_map, uint32_t loops, int origin) {
  link_off();
  clip_map &= kClipMask;
  // The looped clips join the devices already selected. The new word is built in map form, hence
  // the shift by 12.
  if (origin != kDevOriginTrackball) devAct_Tb_SetDevRefSelect(uint32_t(load(g_dev.dev_select)) | (clip_map << 12));
  for (int c = 0; c < kClips; ++c) {
    if (!((clip_map >> c) & 1u)) continue;
    const uint8_t on = (loops >> c) & 1u;
    if (clip_pair(c)) {
      // A pair is commanded once, by its even channel and with the pair flag set: clip 1 alone is
      // sent as channel 0. The loop state comes from whichever channel of the pair is met first.
      const int even = c & ~1;
      if (L().TLMC_SendFmClipLoop) L().TLMC_SendFmClipLoop(uint8_t(even), 1, on);
      if (!(c & 1)) ++c;  // the odd partner is named by this command
    } else if (L().TLMC_SendFmClipLoop) {
      L().TLMC_SendFmClipLoop(uint8_t(c), 0, on);
    }
  }
}

// ---- play modes ----------------------------------------------------------------------------
int pnlMain_setPlaymode(int device, int mode) {
  // Zero is returned for arguments out of range only; a mode the device cannot do is stored as 0
  // and still answers 1.
  if (device < 0 || device >= kDevices || mode < 0 || mode > 3) return 0;
  const uint32_t bit = 1u << device;
  // Mode 1 needs the recue bit, 2 the loop bit and 3 the bounce bit. Mode 2 on device 3 is kept
  // only if LoopDevMap has 0x8 set.
  const bool able = mode == 0 || (mode == 1 && (RecueDevMap.load(std::memory_order_relaxed) & bit)) ||
                    (mode == 2 && (LoopDevMap.load(std::memory_order_relaxed) & bit)) ||
                    (mode == 3 && (BounceDevMap.load(std::memory_order_relaxed) & bit));
  const uint8_t stored = able ? uint8_t(mode) : 0;
  // The exchange stores and fetches the old mode in one step, so a change by another thread cannot
  // slip in between and falsify the comparison.
  const bool changed = Play_mode[device].exchange(stored, std::memory_order_relaxed) != stored;
  const int written = L().DEV_SetVTRModeRewAttri ? L().DEV_SetVTRModeRewAttri(device, 0, stored) : 1;
  // The menu is told only of a real change whose attribute write did not answer 1. An empty slot
  // counts as written and sends no message.
  if (written != 1 && changed) pnlOpCmd_LoopRecue_sendMenuMsg(device);
  return 1;
}

int pnlMain_getPlaymode(int device) {
  if (device < 0 || device > kDevices) return -1;
  int mode = Play_mode[device].load(std::memory_order_relaxed);
  const uint32_t bit = 1u << device;
  // A device able to recue or loop gets all bits from bit 7 up set, which makes the answer
  // negative with the mode in its low bits: mode 2 reads as -126, mode 0 as -128.
  if ((RecueDevMap.load(std::memory_order_relaxed) | LoopDevMap.load(std::memory_order_relaxed)) & bit) mode = int(uint32_t(mode) | 0xFFFFFF80u);
  return mode;
}

int Pnlmain_GetPlay_mode(int index) {
  if (index < 0 || index >= kBits) {
    Over_Report(g_over_get, "pnl", "%s : dev_no=%d Over", __func__, index);
    return -1;
  }
  return Play_mode[index].load(std::memory_order_relaxed);
}

// Stores the mode as given, with no ability test, attribute write or menu message; use
// pnlMain_setPlaymode where those are wanted.
void Pnlmain_SetPlay_mode(int index, int mode) {
  if (index < 0 || index >= kBits) {
    Over_Report(g_over_set, "pnl", "%s : dev_no=%d Over", __func__, index);
    return;
  }
  Play_mode[index].store(uint8_t(mode), std::memory_order_relaxed);
}

void pnlMain_getRecueLoopSelMap(uint32_t* recue, uint32_t* loop) {
  uint32_t r = 0, l = 0;
  for (int i = 0; i < kBits; ++i) {
    // Read once per entry, so a mode changing meanwhile cannot put the same bit in both maps. Mode
    // 1 at entry 0 and mode 2 at entry 3 give recue 0x1 and loop 0x8.
    const uint8_t m = Play_mode[i].load(std::memory_order_relaxed);
    if (m == 1) r |= 1u << i;
    if (m == 2) l |= 1u << i;
  }
  if (recue) *recue = r;
  if (loop) *loop = l;
}

uint16_t Pnlmain_GetLoopDevMap() { return LoopDevMap.load(std::memory_order_relaxed); }
void Pnlmain_SetLoopDevMap(uint16_t map) { LoopDevMap.store(map, std::memory_order_relaxed); }
uint16_t Pnlmain_GetRecueDevMap() { return RecueDevMap.load(std::memory_order_relaxed); }
void Pnlmain_SetRecueDevMap(uint16_t map) { RecueDevMap.store(map, std::memory_order_relaxed); }
uint8_t Pnlmain_GetBounceDevMap() { return BounceDevMap.load(std::memory_order_relaxed); }
void Pnlmain_SetBounceDevMap(uint8_t map) { BounceDevMap.store(map, std::memory_order_relaxed); }
void Pnlmain_SetDevMapBit(DevMapKind kind, int dev, bool on) {
  if (dev < 0 || dev > 11) return;
  // Changes one bit in a single atomic step, so simultaneous changes of other devices in the same
  // map are not lost. The lambda is generic because the maps differ in width.
  auto change = [&](auto& map) {
    using T = typename std::remove_reference_t<decltype(map)>::value_type;
    const T bit = static_cast<T>(1u << dev);
    if (on)
      map.fetch_or(bit, std::memory_order_relaxed);
    else
      map.fetch_and(static_cast<T>(~bit), std::memory_order_relaxed);
  };
  switch (kind) {
    case DevMapKind::Loop: return change(LoopDevMap);
    case DevMapKind::Recue: return change(RecueDevMap);
    case DevMapKind::Bounce: return change(BounceDevMap);
  }
}

void pnlMain_LoopRecue_dtset() {
  uint16_t loop = 0, recue = 0;
  for (int d = 0; d < kDevices; ++d) {
    const int port = L().devNo_Setup_PortNo ? L().devNo_Setup_PortNo(d) : -1;
    // A device without a port from 0 to 79, or without an answer below, keeps its bits clear and
    // so loses any ability it had before.
    if (port < 0 || port > 79 || !L().TLMC_GetSioDevInf) continue;
    uint8_t l = 0, r = 0;
    // The port is split into groups of 40: port 45 is asked for as 1 and 5.
    if (!L().TLMC_GetSioDevInf(port / 40, port % 40, &l, &r)) continue;
    if (l == 1) loop |= uint16_t(1u << d);
    if (r == 1) recue |= uint16_t(1u << d);
  }
  // Each map is built aside and stored whole, so a reader never finds it partly filled.
  LoopDevMap.store(loop, std::memory_order_relaxed);
  RecueDevMap.store(recue, std::memory_order_relaxed);
}

void DevPlay_ResetForTest() {
  for (auto& m : Play_mode) m.store(0, std::memory_order_relaxed);
  RecueDevMap.store(0, std::memory_order_relaxed);
  LoopDevMap.store(0, std::memory_order_relaxed);
  BounceDevMap.store(0, std::memory_order_relaxed);
}

// ---- selection -----------------------------------------------------------------------------
int devAct_getPhsBtnId(int bit) {
  // The assignment holds map bits as codes 10 to 41. If entry 4 holds code 10, bit 0 answers
  // button 12, which is kPhs[4]. The first match wins, and 255 means no button.
  if (bit < 0 || bit >= kBits) return 255;
  for (int i = 0; i < kDevButtons; ++i)
    if (pnlStup_getTbBtnAssignFuncId_A(i) == uint64_t(bit + 10)) return kPhs[i];
  return 255;
}

// The reverse way, from physical button to map bit: button 12 is entry 4, and code 22 there gives
// bit 12, the first clip. Other codes and unknown buttons give 255.
int devAct_Stup_getfuncid(int button) {
  for (int i = 0; i < kDevButtons; ++i) {
    if (kPhs[i] != button) continue;
    const uint64_t code = pnlStup_getTbBtnAssignFuncId_A(i);
    return code >= 10 && code <= 41 ? int(code - 10) : 255;
  }
  return 255;
}

namespace {
// What the selection arithmetic asks of the setup and the clip state,
// gathered before the lock: bit b set when map bit b has a DEV button,
// bit c set when clip channel c is in pair mode.
struct SelView {
  uint32_t assigned = 0, paired = 0;
};
SelView sel_view() {
  SelView v;
  for (int b = 0; b < kBits; ++b)
    if (devAct_getPhsBtnId(b) != 255) v.assigned |= 1u << b;
  for (int c = 0; c < kClips; ++c)
    if (clip_pair(c)) v.paired |= 1u << c;
  return v;
}
bool paired(const SelView& v, int c) { return (v.paired >> c) & 1u; }

// Reference and selected clips after a change of the clip pairs: each
// channel of a pair with one channel named is named; a pair with the
// reference in it is the reference.  Under `g_sel_mu`.
void reassign_locked(const SelView& v, uint64_t ref, uint64_t fm) {
  const uint64_t clip_bits = uint64_t(kClipMask) << 12;
  // Only the clip part of the reference; zero means that the reference is a device or that there
  // is none.
  const uint64_t old_ref = ref & clip_bits;
  uint64_t clips = (ref | fm) & clip_bits;
  for (int c = 0; c < kClips; c += 2) {
    const uint64_t both = uint64_t(3) << (c + 12);
    if ((clips & both) && paired(v, c)) clips |= both;
  }
  // A device reference is kept and all clips go to fm_select; a clip reference is rebuilt below.
  // With clips 0 and 1 paired, all channels assigned, reference 0x1000 and fm 0x4000, the result
  // is reference 0x3000 and fm 0x4000.
  uint64_t new_ref = old_ref ? 0 : ref, new_fm = 0;
  for (int c = 0; c < kClips; ++c) {
    const int b = c + 12;
    // Channels without a DEV button drop out of both words.
    if (!((clips >> b) & 1u) || !((v.assigned >> b) & 1u)) continue;
    const bool is_ref = (old_ref >> b) & 1u;
    const bool partner_ref = paired(v, c) && ((old_ref >> ((c ^ 1) + 12)) & 1u);
    if (is_ref || partner_ref)
      new_ref |= uint64_t(1) << b;
    else
      new_fm |= uint64_t(1) << b;
  }
  store(g_dev.dev_ref, new_ref);
  store(g_dev.fm_select, new_fm);
}
}  // namespace

void devAct_Tb_SetDevRefSelect(uint32_t map) {
  // While blockNum is the trackball, the operator's selection there is not overwritten.
  if (g_dev.blockNum == kDevOriginTrackball) return;
  const SelView v = sel_view();
  for (int c = 0; c < kClips; c += 2) {
    const uint32_t both = 3u << (c + 12);
    if ((map & both) && paired(v, c)) map |= both;
  }
  // The lowest map bit that has a DEV button becomes the reference, the others are selected beside
  // it: 0x5 gives reference bit 0 and devices 0x4. A map with no assigned bit clears the
  // selection.
  int candidate = -1;
  uint32_t devices = 0, clips = 0;
  for (int b = 0; b < kBits; ++b) {
    if (!((map >> b) & 1u) || !((v.assigned >> b) & 1u)) continue;
    if (candidate < 0)
      candidate = b;
    else if (b < kDevices)
      devices |= 1u << b;
    else
      clips |= 1u << b;
  }
  // A candidate that already is the reference stays; either way the
  // others are the kept devices and clips of the map.  (Rebuilding them
  // from button numbers read as map bits selected devices that were not
  // acted on whenever the DEV buttons are assigned out of order.)
  const std::lock_guard<std::mutex> lock(g_sel_mu);
  store(g_dev.dev_select, devices);
  // For a paired 0x3000 the candidate is bit 12 and clips holds 0x2000; the reassignment then
  // moves the partner over, giving reference 0x3000.
  reassign_locked(v, candidate >= 0 ? uint64_t(1) << candidate : 0, clips);
}

void PnlBuf_TbFmClipRegionReAssign() {
  // Gathered before the lock is taken, which keeps the setup and clip calls out of it.
  const SelView v = sel_view();
  const std::lock_guard<std::mutex> lock(g_sel_mu);
  reassign_locked(v, load(g_dev.dev_ref), load(g_dev.fm_select));
}

void PnlBuf_ClearTbFunc(int func_id) {
  // func_id is a map bit from 0 to 31, not an assignment code with its offset of 10.
  if (func_id < 0 || func_id >= kBits) return;
  const uint64_t keep = ~(uint64_t(1) << func_id);
  const std::lock_guard<std::mutex> lock(g_sel_mu);
  store(g_dev.dev_ref, load(g_dev.dev_ref) & keep);
  store(g_dev.fm_select, load(g_dev.fm_select) & keep);
}

uint64_t devSelectDevRefRgn() { return load(g_dev.dev_ref); }
uint64_t devSelectDevStatus() { return load(g_dev.dev_status); }
uint64_t devSelectDevSelRgn() { return load(g_dev.dev_select) | load(g_dev.dev_ref) | load(g_dev.fm_select); }
void devSelect_Words(uint64_t* select, uint64_t* ref, uint64_t* fm) {
  *select = load(g_dev.dev_select), *ref = load(g_dev.dev_ref), *fm = load(g_dev.fm_select);
}

void devSelect_Store(uint64_t select, uint64_t ref, uint64_t fm) {
  // Locked although each store is atomic: a reassignment reads the words and writes them back, and
  // could overwrite values stored in between.
  const std::lock_guard<std::mutex> lock(g_sel_mu);
  store(g_dev.dev_select, select), store(g_dev.dev_ref, ref), store(g_dev.fm_select, fm);
}

uint64_t devStatus_Load() { return load(g_dev.dev_status); }
// Stores value only if the word still equals expect, so clearing a mark cannot wipe out a mode set
// meanwhile. False means that it had changed.
bool devStatus_Replace(uint64_t expect, uint64_t value) {
  return std::atomic_ref<uint64_t>(g_dev.dev_status).compare_exchange_strong(expect, value, std::memory_order_relaxed);
}
void devStatus_Mark(uint64_t mark) { set_status_mark(mark); }

void devAct_Tb_DevStatusChange(uint64_t status) {
  // Takes the complete word, marks included, not just a mode code.
  store(g_dev.dev_status, status);
  link_off();
}

// The channel lamps hold (level, colour): green marks the reference,
// amber a selected channel.  The level alone cannot tell them apart.
int dev_3D_DME_RefGet() {
  for (int i = 0; i < 8; ++i)
    if (g_dev.dmeRegion[i] != 0 && g_dev.dmeRegionCol[i] == kGreen) return i;
  // 8 is one past the last channel and means that there is no reference.
  return 8;
}
int dev_3D_DME_SelGet() {
  int map = 0;
  // Amber lamps on channels 1 and 3 give 0xA.
  for (int i = 0; i < 8; ++i)
    if (g_dev.dmeRegion[i] != 0 && g_dev.dmeRegionCol[i] == kAmber) map |= 1 << i;
  return map;
}

void devAct_Tb_REGION_ME_Clear(int me) {
  if (me < 0 || me > 5) return;
  g_dev.SwerRegion[me] = 0;
  bool ref = false;
  for (int v : g_dev.SwerRegion) ref = ref || v == 2;
  if (!ref) {
    // Value 2 is the reference. If clearing removed it, the first region still set in this order
    // takes over: {0, 2, 1, 0, 0, 1} with 1 cleared makes region 2 the reference.
    for (int m : {1, 2, 3, 0, 4, 5}) {
      if (g_dev.SwerRegion[m] != 0) {
        g_dev.SwerRegion[m] = 2;
        break;
      }
    }
  }
  g_dev.ResizerME[me] = pnlstup_util::off_level();
  g_dev.rsz.ResizerMEcol[me] = 1;
  // A lamp at level 2 in green is the resizer reference; while one remains, nothing is promoted.
  for (int m = 0; m < 6; ++m)
    if (g_dev.ResizerME[m] == 2 && g_dev.rsz.ResizerMEcol[m] == kGreen) return;
  // Here 0 comes last, unlike the order above: with 0 and 4 both amber, 4 turns green.
  for (int m : {1, 2, 3, 4, 5, 0}) {
    if (g_dev.ResizerME[m] == 2 && g_dev.rsz.ResizerMEcol[m] == kAmber) {
      g_dev.rsz.ResizerMEcol[m] = kGreen;
      return;
    }
  }
}

void devAct_PNU_X_TB_DevStatusClear() {
  // The status word itself stays unchanged, and still_then_mode depends on that when it compares
  // the mode code right after this call.
  if (L().PnlBuf_KfLinkClear) L().PnlBuf_KfLinkClear(2);
}
