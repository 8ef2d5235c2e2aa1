/*
 * Keeps the travel of each fader lever as a percentage, recalls an attached macro register when
 * that percentage reaches its threshold, and passes lever positions to the timeline as keyframe
 * fader commands. PnlmainV_MacroInstall hooks MacroExecFader_PositionWritten and kf_fader_send
 * into the lever path. The former stores the percentage, then compares it with the threshold that
 * MacroFaderAttachEventDataSet put in the attach rows. A flag beside each percentage limits the
 * recall to one per travel. These tables are shared state and are accessed through ld and st;
 * calls out to other modules go through PnlmainV_MacroLinks, where an empty slot has a fallback.
 */
#include "pnlmain_v/pnlmain_v_macro.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "cmd_ctrl/zvkxcmd_leaf.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "pmp_if/ky_config.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain_v/vmain_atomic.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlmain_v/vmain_trans.h"
#include "setup/setup_me.h"

namespace {

using vmain::A8;
using vmain::A16;
using vmain::ld;
using vmain::st;

constexpr uint16_t kEnd = 65535;
constexpr int kDskBlock = 168;

// Indexed by lever, then effect; the flag table below uses the same indexes. A value is 0 to 100,
// or MACRO_FADER_NONE when no percentage is known.
A16 MacroExecMeFaderValue[MACRO_FADER_LEVERS][MACRO_FADER_EFFECTS];
A8 MacroExecMeFaderFlag[MACRO_FADER_LEVERS][MACRO_FADER_EFFECTS];
A16 MacroExecDskFaderValue[MACRO_DSK_FADERS];
A8 MacroExecDskFaderFlag[MACRO_DSK_FADERS];
// Register number and threshold of one attachment share the same row and ME, as worked out by
// attach_slot.
A16 MacroFaderAttach_RegNo[MACRO_ATTACH_ROWS][MACRO_ATTACH_MES];
A8 MacroFaderAttach_FaderValue[MACRO_ATTACH_ROWS][MACRO_ATTACH_MES];

void reset_attach() {
  for (int r = 0; r < MACRO_ATTACH_ROWS; ++r)
    for (int m = 0; m < MACRO_ATTACH_MES; ++m)
      st(MacroFaderAttach_RegNo[r][m], MACRO_FADER_NONE), st(MacroFaderAttach_FaderValue[r][m], MACRO_FADER_NONE);
}
// Fills the tables during static initialisation; a threshold left at zero would be reached by
// every percentage. It must stay below the tables, since initialisation within a file follows the
// order of definition.
const bool g_started = (MacroExecFaderFlagInitSet(), reset_attach(), true);

const PnlmainVMacroLinks& K() { return PnlmainV_MacroLinks(); }

// One percentage entry and its recall flag.
struct FaderEntry {
  A16* value;
  A8* flag;
};

// Accepts 100, 103, 106, 109, 112 and 115, and the whole range 144 to 155.
bool is_trans_block(int b) { return (b >= 100 && b <= 115 && (b - 100) % 3 == 0) || (b >= 144 && b <= 155); }
bool is_dsk_block(int b) { return b >= kDskBlock && b < kDskBlock + MACRO_DSK_FADERS; }

bool entry_of(int block, int effect, int lever, FaderEntry* e) {
  // Tested first because key fader blocks carry effect 255, which the range check below would
  // refuse. Effect and lever are ignored here: block 168 gives entry 0 whatever they are.
  if (is_dsk_block(block)) {
    *e = {&MacroExecDskFaderValue[block - kDskBlock], &MacroExecDskFaderFlag[block - kDskBlock]};
    return true;
  }
  if (!is_trans_block(block) || effect < 0 || effect >= MACRO_FADER_EFFECTS || lever < 0 ||
      lever >= MACRO_FADER_LEVERS)
    return false;
  *e = {&MacroExecMeFaderValue[lever][effect], &MacroExecMeFaderFlag[lever][effect]};
  return true;
}

// Attach row and ME of an effect id: 0..5 row 0, 6..11 row 1, 112..117 row 2.
bool attach_slot(int effect_id, int* row, int* me) {
  // Id 8 gives row 1, ME 2; id 114 gives row 2, ME 2. On failure row and me stay unset, so callers
  // must test the result.
  if (effect_id >= 0 && effect_id < 12) {
    *row = effect_id / 6, *me = effect_id % 6;
    return true;
  }
  if (effect_id >= 112 && effect_id < 118) {
    *row = 2, *me = effect_id - 112;
    return true;
  }
  return false;
}

int enable_status(int block) { return K().MacroEnableStatus ? K().MacroEnableStatus(block) : 0; }

// ---- switcher image (first unit) ----
const ZVK_CMD_TBL* me_item(uint8_t code) {
  for (const ZVK_CMD_TBL& e : ZvkXcTbl_ME)
    if (e.code == code) return &e;
  return nullptr;
}
// Byte `at` of element `element` of ME item `code` of ME 0..5; 0 when there is none.
int me_byte(int me, uint8_t code, uint64_t element, int at) {
  const ZVK_CMD_TBL* t = me_item(code);
  // The count check also protects the division below from zero.
  if (!t || me < 0 || me >= MACRO_ATTACH_MES || t->count == 0 || element >= t->count) return 0;
  const uint64_t size = t->size / t->count;
  if (static_cast<uint64_t>(at) >= size) return 0;
  const uint8_t* img = ZvkXBuf_TallyUnit(1);
  // ME block, item and element offsets add up: with an item of 16 bytes in 2 elements, byte 6 of
  // element 1 lies 14 bytes past the item's start.
  return img[kZvkXMeBase + static_cast<uint64_t>(me) * kZvkXMeBytes + t->image_offset + element * size + at];
}
int trans_progress(int me, int half) { return me_byte(me, 0x95, static_cast<uint64_t>(half), 6); }
// The second half's type is element 128, not element 1 as for the progress.
int trans_type(int me, int half) { return me_byte(me, 0x91, half ? 128u : 0u, 8); }
int trans_flag06(int me, int half) {
  if (me < 0 || me >= MACRO_ATTACH_MES) return 0;
  // The elements run in pairs per ME: ME 3, half 1 is element 7. A missing element reads as 0.
  const uint8_t* e = zvkXCmd_SysTransElement(ZvkXBuf_TallyUnit(1), 0x06, static_cast<uint64_t>(half + 2 * me));
  return e ? e[7] : 0;
}

// ---- LED bar of the fader indicator ----
// Module boards whose fader indicator places the bar positions 1, 6, 11
// one higher and 16, 21, 26 one lower.
constexpr int kShiftedBoards[] = {106, 110, 124, 126, 128, 130};
bool line_has_shifted_bar(int line) {
  if (line < 0 || line > 7) return false;
  PmpModelGuard model;  // a configuration rebuild rewrites the line's units
  const KyContents_t* c = Scan_GetKyContentsLg();
  for (int u = 0; u < c->unit_count[line] && u < KY_UNIT_MAX; ++u) {
    // The board number is the leading decimal number of the unit's id; an id without one gives 0
    // and matches no board.
    const int board = atoi(KyHwInfo_GetId(static_cast<int>(c->unit[line][u].code)));
    for (int k : kShiftedBoards)
      if (board == k) return true;
  }
  return false;
}

// 16-bit fields of a macro event cell (little-endian).
uint16_t cell16(const uint8_t* c, int at) { return static_cast<uint16_t>(c[at] | c[at + 1] << 8); }
// Cell `index` of a buffer, or null when the index names no cell (0, 9,000
// and above, or past the buffer).
const uint8_t* cell_at(MacroCells cells, size_t index) {
  if (!cells.data || index == 0 || index >= 9000 || index >= cells.count) return nullptr;
  return cells.data + index * MACRO_CELL_BYTES;
}

void tl_fader(uint16_t position) {
  // Both sets start at zero, so without a selector or its functions empty region sets are logged
  // and sent. The log entry is written even when the send slot is empty.
  REGION_SELECT ref{}, sel{};
  void* selector = K().NU_SsTenKey_getCommonRgnSelector ? K().NU_SsTenKey_getCommonRgnSelector() : nullptr;
  if (selector && K().NU_RgnSelector_getRefRgnBmp) K().NU_RgnSelector_getRefRgnBmp(selector, &ref);
  if (selector && K().NU_RgnSelector_getRgnSelBmp) K().NU_RgnSelector_getRgnSelBmp(selector, &sel);
  PnlmainVLog_SendTlmsg_Put(0, &ref, &sel, position);
  if (K().TLKF_SendFader) K().TLKF_SendFader(&ref, &sel, position);
}

}  // namespace

PnlmainVMacroLinks& PnlmainV_MacroLinks() {
  // Built on first use, so the links can be reached from static initialisers in other files.
  static PnlmainVMacroLinks links;
  return links;
}

void PnlmainV_MacroInstall() {
  PnlmainV_Links().fader_written = MacroExecFader_PositionWritten;
  PnlmainV_Links().kf_fader_send = kf_fader_send;
  // This reset covers percentages and flags only; the attached registers and thresholds survive
  // it.
  LgBlock_Neighbours().pnlbuf_init[PBI_MacroExecFaderFlagInitSet] = MacroExecFaderFlagInitSet;
}

void PnlmainV_MacroResetForTest() {
  PnlmainV_MacroLinks() = PnlmainVMacroLinks{};
  MacroExecFaderFlagInitSet();
  reset_attach();
}

// ---- percentages ----

int MacroExecMeFaderGetData(int block, int effect, int lever, uint8_t* flag, uint16_t* value) {
  FaderEntry e;
  // On an unknown entry the outputs are left untouched; either output pointer may be null.
  if (!entry_of(block, effect, lever, &e)) return 0;
  if (flag) *flag = ld(*e.flag);
  if (value) *value = ld(*e.value);
  return 1;
}

void MacroExecFaderFlagInitSet() {
  for (auto& row : MacroExecMeFaderValue)
    for (A16& v : row) st(v, MACRO_FADER_NONE);
  for (auto& row : MacroExecMeFaderFlag)
    for (A8& f : row) st(f, 0);
  for (A16& v : MacroExecDskFaderValue) st(v, MACRO_FADER_NONE);
  for (A8& f : MacroExecDskFaderFlag) st(f, 0);
}

void MacroExecMeFaderFlag_Set(int block, int effect, int lever) {
  FaderEntry e;
  if (!entry_of(block, effect, lever, &e) || enable_status(block) != 1) return;
  const uint16_t v = ld(*e.value);
  // A lever resting between its ends counts as already recalled, so nothing fires until it reaches
  // an end: 40 sets the flag, 0 and 100 clear it. MACRO_FADER_NONE sets it too.
  st(*e.flag, v != 0 && v != 100 ? 1 : 0);
}

int MacroAttachFaderRevStatus(int effect_id, int me, int half) {
  // The image is read with the converted ME number, while the tally before the transition is asked
  // for with the caller's own.
  const int std_me = MP2Cvt_EffMP2toStd(effect_id);
  const bool running = trans_progress(std_me, half) == 1 || (trans_type(std_me, half) == 18 && trans_flag06(std_me, half) == 0);
  if (!running) return 0;
  const int before = K().Pnlstatus_GetTr_BeforeTally ? K().Pnlstatus_GetTr_BeforeTally(me) : 0;
  // 0 means no transition is running, 1 a running one, and 2 a running one whose earlier tally was
  // 1, for which the position is counted from the other end.
  return before == 1 ? 2 : 1;
}

int MacroGetFaderMeValue(int lever, int effect_id, int me, int half) {
  uint16_t v;
  const int effect = MP2Cvt_EffMP2BothtoMain(effect_id);
  if (lever < 0 || lever >= MACRO_FADER_LEVERS || effect < 0 || effect >= MACRO_FADER_EFFECTS)
    return MACRO_FADER_NONE;
  v = ld(MacroExecMeFaderValue[lever][effect]);
  // Only the two end values can be swapped below; a value in between, or MACRO_FADER_NONE, is
  // returned as stored.
  if (v != 0 && v != 100) return v;
  if (MacroAttachFaderRevStatus(effect_id, me, half) != 0) return v;
  // With no transition running, mode 2 turns 0 into 100 and mode 4 turns 100 into 0.
  const int mode = K().MacroAttachSetModeGet ? K().MacroAttachSetModeGet() : 0;
  if (v == 0 && mode == 2) return 100;
  if (v == 100 && mode == 4) return 0;
  return v;
}

void MacroExecFader_PositionWritten(int me, int kind, int lever, uint16_t position, int block) {
  // The block must be in range before it is used to look up the conversion data.
  if (block < 0 || block >= LG_BLOCK_MAX) return;
  const LgBlockConvData* conv = Lgblock_GetLgblockConvData(block);
  const bool dsk = is_dsk_block(block);
  // Key fader blocks have no effect index (255): their entry is the module's.
  const int effect = conv->effMe;
  FaderEntry e;
  if (!entry_of(block, effect, lever, &e)) return;
  const int me_no = dsk ? me : conv->me;
  const int half = kind == 2 ? 1 : 0;

  // 1-2. The percentage.
  const int r = MacroAttachFaderRevStatus(me, me_no, half);
  // Percentages are cut, not rounded: position 32767 gives 49 and 32768 gives 50, and 100 appears
  // only at 65535. In the reversed case 32767 gives 50.
  int pct;
  // Keeps effect 255 of the key fader blocks away from the synchronisation lookups.
  const bool sync_known = effect >= 0 && effect < MACRO_FADER_EFFECTS;
  if (sync_known && (PnlmainV_GetHardNonSyncSw(effect) == 1 || PnlmainV_GetFaderAttachSyncStatus(effect) == 3))
    pct = MACRO_FADER_NONE;
  else if (r == 2)
    pct = static_cast<int>(static_cast<double>(kEnd - position) / kEnd * 100.0);
  else
    pct = static_cast<int>(static_cast<double>(position) / kEnd * 100.0);
  // Stored before the enable check, so readers get the current percentage even while recalls are
  // disabled for the block.
  st(*e.value, static_cast<unsigned>(pct));

  // 3. The attached register, once per travel.
  const int mapped = static_cast<int>(conv->block);
  if (enable_status(mapped) != 1) return;
  if (ld(*e.flag) == 0) {
    int event = 0, key = 0;
    // Levers 0 and 1 look for an ME fader event; 32 to 39 look for a DSK fader event with key 0 to
    // 7, so lever 35 is key 3. Other levers leave the event 0 and recall nothing.
    if (lever == 0 || lever == 1) {
      event = MACRO_EVENT_ME_FADER;
    } else if (lever >= 32 && lever <= 39) {
      event = MACRO_EVENT_DSK_FADER;
      key = lever - 32;
    }
    uint8_t mac = 0;
    // Kinds 1 to 3 select attach rows 0 to 2.
    int row = kind - 1;
    if (event != 0 && row >= 0 && row < MACRO_ATTACH_ROWS && me >= 0 && me < MACRO_ATTACH_MES &&
        MP2Cvt_EffMP2toMacEff(me, conv->mainSub, &mac)) {
      const LgDevEntry_t device{static_cast<uint8_t>(mapped), LG_DEV_FADER, static_cast<uint16_t>(lever == 1 ? 1 : 0)};
      const uint16_t list = K().MacroAttach_GetLgDevList ? K().MacroAttach_GetLgDevList(mapped) : 0xFFFF;
      // An unset threshold is 255, beyond any real percentage. A lever that is not synchronised
      // also reads 255 and would reach it, so that pair is excluded explicitly below.
      const int threshold = ld(MacroFaderAttach_FaderValue[row][me]);
      // A percentage of 255 (lever not synchronised) passes any threshold that is set.
      if (MacroFaderAttachStatus(event, &device, list, mac, key) == 1 && r != 2 &&
          !(pct == MACRO_FADER_NONE && threshold == MACRO_FADER_NONE) && pct >= threshold) {
        if (K().Macro_Register_Recall) K().Macro_Register_Recall(ld(MacroFaderAttach_RegNo[row][me]), 1);
        // Blocks further recalls while the lever keeps moving past the threshold.
        st(*e.flag, 1);
      }
    }
  }
  // 4. An end of travel opens the next travel.
  if (position == 0 || position == kEnd) st(*e.flag, 0);
}

// ---- attach rows ----

int MacroFaderAttachStatus(int kind, const LgDevEntry_t* device, uint16_t attach_list, int mac_effect, int key) {
  if (!device || device->block >= LG_BLOCK_MAX) return 0;
  // Laid out like the data bytes that MacroFaderAttachEvent_Cmp reads: a count, the ME code, then
  // the key for a DSK fader. All three bytes are passed in both cases.
  uint8_t search[3];
  if (kind == MACRO_EVENT_ME_FADER) {
    search[0] = 2, search[1] = static_cast<uint8_t>(mac_effect), search[2] = 0;
  } else if (kind == MACRO_EVENT_DSK_FADER) {
    search[0] = 3, search[1] = static_cast<uint8_t>(mac_effect), search[2] = static_cast<uint8_t>(key);
  } else {
    return 0;
  }
  if (!K().MacroAttachRegStatus) return 0;
  return K().MacroAttachRegStatus(device, kind, attach_list, 1, search, sizeof search) == 1 ? 1 : 0;
}

void MacroFaderAttachEventDataSet(int effect_id, int reg, int threshold) {
  int row, me;
  // Fed from macro data read from files: ids outside the rows are dropped.
  if (!attach_slot(effect_id, &row, &me)) return;
  st(MacroFaderAttach_RegNo[row][me], static_cast<unsigned>(reg));
  st(MacroFaderAttach_FaderValue[row][me], static_cast<unsigned>(threshold));
}

int MacroFaderAttachEventDataGet(int effect_id) {
  int row, me;
  // -1 marks an id outside the rows, distinct from MACRO_FADER_NONE for a row with no threshold.
  if (!attach_slot(effect_id, &row, &me)) return -1;
  return ld(MacroFaderAttach_FaderValue[row][me]);
}

int MacroFaderAttachEventRegGet(int effect_id) {
  int row, me;
  if (!attach_slot(effect_id, &row, &me)) return -1;
  return ld(MacroFaderAttach_RegNo[row][me]);
}

int MacroFaderAttachValue(int effect_id) {
  const int t = MacroFaderAttachEventDataGet(effect_id);
  if (t < 0 || t == MACRO_FADER_NONE) return t;
  // Scales the percentage to the bar: 50 gives 14, 100 gives 30, and 5 gives -1, which is raised
  // to 0 below. On the shifted boards 10 gives 1, moved to 2, and 57 gives 16, moved to 15.
  int v = t * 32 / 100 - 2;
  if (line_has_shifted_bar(pnlStup_MeAssign_queryLine(MP2Cvt_EffMP2toStd(effect_id)))) {
    if (v == 1 || v == 6 || v == 11) ++v;
    else if (v == 16 || v == 21 || v == 26) --v;
  }
  if (v < 0) v = 0;
  if (v > 32) v = 32;
  return v;
}

int MacroFaderAttachEvent_Cmp(int kind, MacroCells attach, size_t head, MacroCells ops, size_t cell_index,
                              int* reg_out, int* value_out, int* effect_out) {
  // The head index may be 0, unlike the data cell indexes that cell_at checks.
  if (!attach.data || head >= attach.count) return 0;
  const uint8_t* h = attach.data + head * MACRO_CELL_BYTES;
  const uint8_t* a = cell_at(attach, cell16(h, 10));  // the head's first data cell
  const uint8_t* o = cell_at(ops, cell_index);
  // The head holds the event kind at byte 8, the index of its first data cell at 10 and the
  // register at 12.
  if (!a || !o || cell16(h, 8) != kind) return 0;
  // Data bytes start at cell byte 4: {count, ME code, ...}.
  const int code = a[5];
  if (o[5] != code) return 0;
  uint8_t me = 0, mp2 = 0, sub = 0, me2 = 0;
  if (!MP2Cvt_MacEfftoROV3_TransEACVT(code, &me, &mp2, &sub, &me2)) return 0;
  int effect;
  // Rebuilds the effect id that attach_slot takes apart: mp2 2 with ME 3 gives 9, which is row 1,
  // ME 3.
  switch (mp2) {
    case 1: effect = me; break;
    case 2: effect = me + 6; break;
    case 3: effect = me + 112; break;
    default: return 0;
  }
  int value;
  if (kind == MACRO_EVENT_ME_FADER) {
    value = a[6];
  } else if (kind == MACRO_EVENT_DSK_FADER) {
    // A DSK event carries the key before the threshold, so its value sits one byte later than that
    // of an ME event.
    if (a[6] != o[6]) return 0;  // the keys
    value = a[7];
  } else {
    return 0;
  }
  // Read as signed, so a stored 0xFFFF comes out as -1. Outputs are written only after everything
  // has matched, and each may be null.
  if (reg_out) *reg_out = static_cast<int16_t>(cell16(h, 12));
  if (value_out) *value_out = value;
  if (effect_out) *effect_out = effect;
  return 1;
}

// ---- keyframe lever link ----

void kf_fader_send(int block, const LG_EV_MESSAGE* event) {
  if (!event) return;
  // Blocks 100 to 115 in steps of three and 144 to 149 each give ME 0 to 5: 109 is ME 3, 146 is ME
  // 2. Blocks 150 to 155 have percentages but are not forwarded.
  int me;
  if (block >= 100 && block <= 115 && (block - 100) % 3 == 0)
    me = (block - 100) / 3;
  else if (block >= 144 && block <= 149)
    me = block - 144;
  else
    return;
  const auto linked = PnlmainV_Links().devAct_ME_TRANS_KF_FaderLever_Act;
  // The lever must be linked to this ME, asked with the block in the event rather than the block
  // argument; an empty slot counts as not linked.
  if (!linked || linked(event->block, me) != 1) return;
  uint16_t position;
  // Copied bytewise, so the event's value needs no 16-bit alignment; the bytes are taken in the
  // machine's own order.
  memcpy(&position, event->value, sizeof position);
  tl_fader(position);
}

void kf_fader_Init_send(uint16_t position) {
  // The current fader status is set to 0 before the position goes out. No lever link is checked on
  // this path.
  if (K().TLKF_SetCurrentFaderStatus) K().TLKF_SetCurrentFaderStatus(0);
  tl_fader(position);
}
