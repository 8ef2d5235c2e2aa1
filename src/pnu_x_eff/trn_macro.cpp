/*
 * Turns transition commands and transport button presses into macro event records.
 * pnu_x_mac_sp_cmd_trn maps the command's effect address to a macro effect id, lets
 * pnu_x_mac_sp_cmd_trn_Event choose the event id from block and key code, then lays out the data
 * cell by that id. Play, Stop and Cue share record_transport, which records first and reports
 * whether the event should also be executed. The rate of the last converted command stays in one
 * atomic word that outside code can read and overwrite.
 */
#include "pnu_x_eff/trn_macro.h"

#include <atomic>
#include <cstring>

#include "common/overrep.h"
#include "lgblock/lgblock.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_xpt/xpt_links.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_util.h"

namespace {
constexpr size_t kAtCutSwap = 9698;                    // engineering item 0x9007
constexpr size_t kWithTransRate = 61, kWithXpt = 62;   // initial status flags (payload offsets)
constexpr int kLedButton = 5;

std::atomic<uint32_t> long2byte{0};
OverCounter g_over_byte;

// Offsets count from the start of the payload while the pointer starts at the global part, hence
// the subtraction. Without status data the flag reads 0, so callers testing for 1 take it as off.
int init_flag(size_t payload_off) {
  const uint8_t* g = InitStatus_Global();
  return g ? g[payload_off - initsts::kGlobal] : 0;
}
bool at_cut_swap() {
  const uint8_t* e = pnlstup_util::eng();
  return e && e[kAtCutSwap] == 1;
}
// The first two ranges take every third block: 103 passes, 104 fails because (104 - 100) % 3 is 1.
// Blocks 144..167 pass without a step.
bool transition_block(int b) {
  return (b >= 100 && b <= 115 && (b - 100) % 3 == 0) || (b >= 125 && b <= 140 && (b - 125) % 3 == 0) ||
         (b >= 144 && b <= 167);
}

// Kind 0 (transition functions) of a transition block.
int trans_function_event(int block, int code) {
  if ((code >= 0 && code <= 9) || (code >= 45 && code <= 50)) return kMacEvTransType;
  if (code >= 11 && code <= 25) return kMacEvNextTrans;
  if (code == 36) return kMacEvPatternLimit;
  // On blocks that are not simple, the setup item exchanges the events of codes 42 and 43.
  const bool swap = at_cut_swap();
  if (code == 42) return swap && !Lgblock_IsSimpleTransBlock(block) ? kMacEvMeCut : kMacEvMeAutoTrans;
  if (code == 43) return swap ? kMacEvMeAutoTrans : kMacEvMeCut;
  return 0;
}

int key_fader_event(int number) {
  if (number >= 0x140 && number <= 0x146) return kMacEvKeyTransType;
  const int hi = number & 0xFF0, lo = number & 0xF;
  // The mask drops the bits above bit 11, so 0x1030 would pass as 0x30 without the test against
  // 0xFF. Example: 0x51 gives row 0x50 and low digit 1, a key auto transition.
  if (hi < 0x30 || hi > 0x60 || number > 0xFF) return 0;
  if (lo == 0) return kMacEvKeyCut;
  if (lo == 1) return kMacEvKeyAutoTrans;
  return 0;
}

// Decimal frames of two BCD rate bytes (hundreds in the first's low nibble).
uint32_t bcd_rate(uint8_t a, uint8_t b) { return (a & 0xF) * 100u + (b >> 4) * 10u + (b & 0xF); }
void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Four 0xFF bytes stand for a rate that is not recorded. Otherwise the low byte goes first: 125
// frames become 7D 00 00 00.
void put_rate(uint8_t* p, uint32_t rate) {
  if (init_flag(kWithTransRate) == 1)
    put_le32(p, rate);
  else
    memset(p, 0xFF, 4);
}
// High byte first, unlike the rate: 0x0123 and 5 become 01 23 00 05.
void put_pair(uint8_t* p, int a, int b) {
  p[0] = uint8_t(a >> 8), p[1] = uint8_t(a), p[2] = uint8_t(b >> 8), p[3] = uint8_t(b);
}
// Both outputs are cleared before the lookup, so callers may ignore the result and still store a
// defined pair. With no lookup linked, the pair stays 0, 0 and counts as found.
bool xpt_pairs(int mac_id, int* a, int* b) {
  *a = *b = 0;
  const auto f = Eff_Links().mac_MeAutoTrans_Get_XptPairNo;
  return f ? f(mac_id, a, b) : true;
}

// The A/B crosspoints of an auto transition: one cell, or for a
// both-halves effect address whose halves differ two cells.
void auto_trans_xpts(MacroGenRecord* rec, int effect) {
  uint8_t* c = rec->data[0];
  if (init_flag(kWithXpt) != 1) {
    memset(c + 6, 0xFF, 4);
    return;
  }
  int a = 0, b = 0;
  // Addresses 112..117 are the both-halves ones, ME 0..5. Any other address needs one lookup with
  // the macro id the caller has already put in c[1].
  if (effect < 112 || effect > 117) {
    xpt_pairs(c[1], &a, &b);
    put_pair(c + 6, a, b);
    return;
  }
  // The pairs of the main ME and of its sub half (ME + 6); equal pairs
  // make one cell, which needs no macro ids of the halves.
  const int me = effect - 112;
  uint8_t main_id = 0, sub_id = 0;
  int sa = 0, sb = 0;
  // A half whose id cannot be converted keeps the pair 0, 0 and still takes part in the
  // comparison.
  if (MP2Cvt_EfftoMacEff(me, &main_id)) xpt_pairs(main_id, &a, &b);
  if (MP2Cvt_EfftoMacEff(me + 6, &sub_id)) xpt_pairs(sub_id, &sa, &sb);
  if (a == sa && b == sb) {
    put_pair(c + 6, a, b);
    return;
  }
  if (!MP2Cvt_EffBothtoMacEff(effect, &main_id, &sub_id)) return;
  rec->count = 2;
  // The copy must come before c[1] is replaced: the second cell takes over action code and rate,
  // and then only id and crosspoints differ between the two.
  memcpy(rec->data[1], c, 16);
  c[1] = main_id;
  put_pair(c + 6, a, b);
  rec->data[1][1] = sub_id;
  put_pair(rec->data[1] + 6, sa, sb);
}

// ---- transport of the transition module ----
uint32_t dev_selection() { return uint32_t(devSelectDevSelRgn()); }

// Records the event of a transport button: one cell per device or clip
// channel of the selection (pairs folded), each with the block's ME and
// assign; the folded map is returned and `run` tells whether to run now.
template <typename Fill>
uint32_t record_transport(int id, uint8_t kind, const LgBlockConvData* conv, const uint8_t word[4], uint32_t map,
                          Fill fill, bool* run) {
  LgDevEntry_t device{};
  memcpy(&device, word, sizeof device);
  DevMacro_Begin(id, device);
  const uint32_t folded = DevMap_ReducePairs(map);
  // `fill` runs first and bytes 7 and 8 are written after it, so a fill function has bytes 2..6 to
  // itself. Without conversion data both bytes are 0.
  DevMacro_Cells(folded, kind, [&](int b, uint8_t* cell) {
    fill(b, cell);
    cell[7] = conv ? conv->me : 0;
    cell[8] = conv ? conv->mainSub : 0;
  });
  *run = DevMacro_Finish();
  return folded;
}
}  // namespace

uint32_t Pnlmain_Getlong2byte() { return long2byte.load(); }
void Pnlmain_Setlong2byte_Long(uint32_t value) { long2byte.store(value); }
void Pnlmain_Setlong2byte_Byte(int index, uint8_t value) {
  if (index < 0 || index > 3) {
    Over_Report(g_over_byte, "pnl", "%s : row=%d Over", __func__, index);
    return;
  }
  // Index 0 is the lowest byte: with 0x00000064 stored, index 1 and value 2 give 0x00000264.
  const uint32_t shift = 8u * uint32_t(index);
  uint32_t v = long2byte.load();
  v = (v & ~(0xFFu << shift)) | (uint32_t(value) << shift);
  long2byte.store(v);
}

// Attach mode and event word are stored before the id is chosen, so a record with id 0 carries
// them too. A transition block without a key matches no branch and ends with id 0.
int pnu_x_mac_sp_cmd_trn_Event(const LG_EV_MESSAGE* event, MacroGenRecord* rec, const LgEvConvKey_t* key) {
  if (!event || !rec) return 0;
  const XptLinks& x = Xpt_Links();
  rec->attach_mode = uint8_t(x.MacroAttachSetModeGet ? x.MacroAttachSetModeGet() : 0);
  static_assert(sizeof rec->device == 4);
  memcpy(&rec->device, event, sizeof rec->device);
  const int block = event->block, number = event->number;
  int id = 0;
  if (block == 34) {
    if (event->type == kLedButton && number >= 0x120 && number <= 0x12F) id = kMacEvUtilityButton;
  } else if (transition_block(block) && key) {
    if (key->kind == 0) id = trans_function_event(block, key->code);
    // The low digit splits the key codes as devAct_pnu_x_trans_module3 does: 0..7 cut, 8..15 auto.
    if (key->kind == 1) id = (key->code & 0xF) >= 8 ? kMacEvKeyAutoTrans : kMacEvKeyCut;
  } else if (block >= 168 && block <= 171) {
    id = key_fader_event(number);
  }
  rec->id = uint16_t(id);
  return id;
}

void pnu_x_mac_sp_cmd_trn(const LG_EV_MESSAGE* event, MacroGenRecord* rec, int value, const uint8_t* command,
                          const LgEvConvKey_t* key) {
  if (!rec || !command) return;
  *rec = MacroGenRecord{};
  rec->count = 1;
  const int effect = command[2];
  uint8_t mac_id = 0;
  if (!MP2Cvt_EfftoMacEff(effect, &mac_id)) return;
  uint8_t* c = rec->data[0];
  // Must be set before the switch, since auto_trans_xpts reads the id back from the cell.
  c[1] = mac_id;
  pnu_x_mac_sp_cmd_trn_Event(event, rec, key);
  // While only the action status applies, every nonzero attach mode is reduced to 1.
  if (rec->attach_mode != 0 && Eff_Links().MacroActionStsOnly && Eff_Links().MacroActionStsOnly()) rec->attach_mode = 1;
  // Bytes 7 and 8 hold the rate in BCD: 0x01, 0x25 give 125. The value is stored for
  // Pnlmain_Getlong2byte whatever the event id turns out to be.
  const uint32_t rate = bcd_rate(command[7], command[8]);
  long2byte.store(rate);
  switch (rec->id) {
    case kMacEvMeAutoTrans:
      c[0] = 9;
      put_rate(c + 2, rate);
      auto_trans_xpts(rec, effect);
      break;
    case kMacEvMeCut: c[0] = 1; break;
    case kMacEvKeyAutoTrans:
      c[0] = 7;
      // Key codes on the wire start at 32, so 35 is recorded as key 3.
      c[2] = uint8_t(command[6] - 32);
      put_rate(c + 3, rate);
      c[7] = uint8_t(value);
      break;
    case kMacEvKeyCut:
      c[0] = 3;
      c[2] = uint8_t(command[6] - 32);
      c[3] = uint8_t(value);
      break;
    default: break;
  }
}

void MacroAttachMeFader(int block, int effect, int row, int sub) {
  uint8_t mac_id = 0;
  if (!MP2Cvt_EfftoMacEff(effect, &mac_id)) return;
  const XptLinks& x = Xpt_Links();
  // The device word is the block with 0x200 added, split low byte first: block 100 gives 0x264,
  // stored as 0x64, 0x02.
  const uint16_t word = uint16_t(block | 0x200);
  const LgDevEntry_t device{uint8_t(word), uint8_t(word >> 8), 0};
  if (x.MacroAttach_RegisterBegin) x.MacroAttach_RegisterBegin(kMacEvMeTransFader, &device, 8, 1);
  const uint8_t cell[16] = {2, mac_id, uint8_t(MacroGetFaderMeValue(0, effect, row, sub))};
  if (x.MacroEventCellDataInput) x.MacroEventCellDataInput(cell);
  if (x.MacroAttach_RegisterFinish) x.MacroAttach_RegisterFinish();
  MacroExecMeFaderFlag_Set(block, effect, 0);
}

void MacroEvent_pnu_x_TLMC_SendPlay(const LgBlockConvData* conv, const uint8_t event_word[4]) {
  const uint32_t map = dev_selection();
  if (map == 0 || !event_word) return;
  bool run = false;
  const uint32_t folded = record_transport(
      kMacEvPlay, 6, conv, event_word, map,
      [](int b, uint8_t* cell) {
        cell[2] = uint8_t(Pnlmain_GetPlay_mode(b));
        memset(cell + 3, 0xFF, 4);
      },
      &run);
  // The event is already recorded here; a false `run` only skips the execution.
  if (!run) return;
  uint8_t modes[32];
  // Modes are indexed by bit number of the device map, so all 32 are filled although the map may
  // select fewer.
  for (int i = 0; i < 32; ++i) modes[i] = uint8_t(Pnlmain_GetPlay_mode(i));
  MacroEventExec_VtrPlay(folded, modes, event_word[0]);
}

void MacroEvent_pnu_x_TLMC_SendStop(const LgBlockConvData* conv, const uint8_t event_word[4]) {
  const uint32_t map = dev_selection();
  if (map == 0 || !event_word) return;
  bool run = false;
  const uint32_t folded = record_transport(kMacEvStop, 1, conv, event_word, map, [](int, uint8_t*) {}, &run);
  if (run) MacroEventExec_VtrStop(folded, event_word[0]);
}

void MacroEvent_pnu_x_TLMC_SendCueUp(const LgBlockConvData* conv, const uint8_t event_word[4]) {
  const uint32_t map = dev_selection();
  if (map == 0 || !event_word) return;
  bool run = false;
  uint32_t with_tc = 0;
  const uint32_t folded = record_transport(
      kMacEvCue, 5, conv, event_word, map,
      [&](int b, uint8_t* cell) {
        // Devices with a start time code are collected apart, because execution takes them as a
        // separate map. The others, and each number from 12 up, get four 0xFF bytes.
        if (b < 12 && DevTransport_StartTc(b, cell + 2))
          with_tc |= 1u << b;
        else
          memset(cell + 2, 0xFF, 4);
      },
      &run);
  // The two maps never overlap: folded 0b0111 with a time code on device 1 only is passed as
  // 0b0101 and 0b0010.
  if (run) MacroEventExec_VtrCue(folded & ~with_tc, with_tc, 0, event_word[0]);
}
