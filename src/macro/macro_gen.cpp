// Macro event generators for panel commands.
#include "macro/macro_gen.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "lgblock/lgblock.h"
#include "macro/macro_buf.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_eventinfo.h"
#include "macro/macro_record.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "pnu_x_xpt/xpt_links.h"
#include "setup/setup_item_access.h"
#include "setup/setup_me.h"

namespace {
// Turns panel commands into macro event records, then registers and runs them. The generators pick
// an event kind from the block, the device tag or the command code and fill a MacroGenRecord,
// whose data starts with the count of parameter bytes; id 0 means no event. The two senders reject
// such a record, otherwise begin a registration, feed in the data cells, finish it and pass the
// result to MacroCmdGen, all within one MacroRecordScope. Panel code reaches both halves through
// the link tables that MacroGen_InstallHooks fills.
constexpr int kTenKeyBlock = 27;
constexpr int kTopMenuBlock = 34;
constexpr int kUtilBlocks[2] = {122, 123};
constexpr int kRouterRecords = 16;
constexpr int kUtilButtons = 24;
constexpr int kKeyBusButtons = 36;
constexpr int kTransButtonMax = 26;
constexpr int kNextDefaultFunc = 21;
constexpr int kCmdNextTrans = 144, kCmdTransType = 145, kCmdPatternLimit = 149;
constexpr int kNextTransBytes = 12;  // as a stored or loaded next transition event

// Takes every third block of the first two ranges (100, 103 up to 115 and 125, 128 up to 140) and
// all of 144..155.
bool trans_block(int b) {
  return (b >= 100 && b <= 115 && (b - 100) % 3 == 0) || (b >= 125 && b <= 140 && (b - 125) % 3 == 0) ||
         (b >= 144 && b <= 155);
}
// These blocks lie one above those of the first two ranges in trans_block, so no block satisfies
// both tests.
bool key_trans_block(int b) {
  return (b >= 101 && b <= 116 && (b - 101) % 3 == 0) || (b >= 126 && b <= 141 && (b - 126) % 3 == 0);
}
// Accepts the low parts 0..19 and the listed extras: 0x50013 passes, 0x50014 doesn't, 0x50020 does
// again.
bool trans_tag(uint32_t tag) {
  constexpr uint32_t kExtra[] = {32, 33, 48, 49, 50, 53, 54};
  if (tag < 0x50000 || tag > 0x500FF) return false;
  const uint32_t k = tag - 0x50000;
  return k <= 19 || std::find(std::begin(kExtra), std::end(kExtra), k) != std::end(kExtra);
}
bool key_fader_tag(uint32_t tag) {
  constexpr uint32_t kTags[] = {0x50140, 0x50141, 0x50144, 0x50145, 0x50146};
  return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

// Transition type of a type button's function id.
int trans_type_of(int func) {
  // Pairs of function id and transition type. The ids jump from 9 to 45, so the table is searched,
  // not indexed.
  static constexpr uint8_t kType[][2] = {{0, 2},   {1, 8},   {2, 16},  {3, 18},  {4, 4},   {5, 32},
                                         {6, 49},  {7, 51},  {8, 53},  {9, 55},  {45, 57}, {46, 59},
                                         {47, 61}, {48, 63}, {49, 65}, {50, 67}};
  for (const auto& r : kType)
    if (r[0] == func) return r[1];
  return 255;
}

// Clears the whole record, so it must run before any other field is set. Generators rely on the
// zeros for data bytes they don't write.
void start(MacroGenRecord* out, const LG_EV_MESSAGE* event, int id, int attach_mode) {
  *out = MacroGenRecord{};
  // Only the leading bytes of the message are copied, which relies on it beginning with the device
  // entry. Without an event the device stays zero.
  if (event) memcpy(&out->device, event, sizeof out->device);
  out->id = uint16_t(id);
  out->attach_mode = uint8_t(attach_mode);
  out->count = 1;
}

// Function id of the transition type button of a device on a mapped
// block (255 none).
int trans_func(int block, uint32_t tag, int* button) {
  *button = pnlStup_pnu_x_getTransTypeButtonId(tag);
  // The button is already set here, so the caller can use it even when the block gives 255.
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(block);
  if (!c || c->me > 5) return 255;
  return pnlStup_pnu_x_getTransTypeFuncId(c->me, pnlStup_GetMp2Assign(c) ? 1 : 0, *button);
}

// A link that isn't filled yields the state 128 instead of a call through a null pointer.
int info(int (*f)(int, int), int a, int b) { return f ? f(a, b) : 128; }
}  // namespace

// Reads command bytes 2 and 6 to 8. The key comes with an offset of 32, so 34 becomes key 2. If
// the effect has no macro ME, the id is left alone, and a caller that started with 0 sees no
// event.
void mac_gen_cmd_vur2mac_key_trans_type(MacroGenRecord* out, const uint8_t* command) {
  uint8_t code = 0;
  if (!out || !command || !MP2Cvt_EfftoMacEff(command[2], &code)) return;
  out->id = MCR_EV_KeyTransitionType;
  out->count = 1;
  const uint8_t d[] = {4, code, uint8_t(command[6] - 32), uint8_t(command[7] != 0), command[8]};
  memcpy(out->data[0], d, sizeof d);
}

// Returns 1 only if a branch set an id; the command must reach as far as the bytes its branch
// reads.
int mac_sp_generator_cmd_common(int block, const LG_EV_MESSAGE* event, MacroGenRecord* out, const uint8_t* command) {
  if (!out || !command) return 0;
  const uint32_t tag = event ? lgDev_getTag(event) : 0;
  start(out, event, 0, MacroEventSetAttachMode());
  out->id = 0;
  if (block == kTenKeyBlock) {
    // Overrides the mode that start took from MacroEventSetAttachMode.
    out->attach_mode = 0;
    mac_gen_cmd_vur2mac_key_trans_type(out, command);
  } else if ((key_trans_block(block) && tag >= 0x60100 && tag <= 0x60102) ||
             (block >= 168 && block <= 171 && key_fader_tag(tag))) {
    mac_gen_cmd_vur2mac_key_trans_type(out, command);
  } else if (trans_block(block) && trans_tag(tag)) {
    uint8_t code = 0;
    if (!MP2Cvt_EfftoMacEff(command[2], &code)) return 0;
    uint8_t* d = out->data[0];
    int button = 0;
    switch (command[3]) {
      case kCmdPatternLimit:
        out->id = MCR_EV_PatternLimit;
        // The event's sense is opposite to the command's: 0 becomes 1 and 1 becomes 0. Other
        // values become 255, the default of the Status parameter.
        d[0] = 2, d[1] = code, d[2] = command[6] == 0 ? 1 : command[6] == 1 ? 0 : 255;
        break;
      case kCmdTransType:
        out->id = MCR_EV_TransitionType;
        // Function 2 gives type 16. A block without a mapped ME gives function 255, which is in no
        // pair and so ends as type 255.
        d[0] = 2, d[1] = code, d[2] = uint8_t(trans_type_of(trans_func(block, tag, &button)));
        break;
      case kCmdNextTrans: {
        const int func = trans_func(block, tag, &button);
        // Leaving before the id is set makes the function return 0.
        if (button > kTransButtonMax) break;
        out->id = MCR_EV_NextTransition;
        d[0] = kNextTransBytes, d[1] = code;
        if (func == kNextDefaultFunc) {
          // Sets the "All" parameter alone; the other flags keep the zeros from start.
          d[2] = 1;
          break;
        }
        // Bit 6 is KeyPriority and bit 7 is BKGD, in the positions of the NextTransition row.
        d[3] = (command[6] >> 6) & 1, d[4] = (command[6] >> 7) & 1;
        // The highest bit is Key1: command[7] = 0xA0 sets d[5] and d[7], which are Key1 and Key3.
        for (int i = 0; i < 8; ++i) d[5 + i] = (command[7] >> (7 - i)) & 1;
        break;
      }
      default:
        break;
    }
  }
  return out->id != 0 ? 1 : 0;
}

// Writes one record per set level bit, lowest first, so out needs room for 16. Mask 5 gives two
// records with levels 1 and 4; bits above 15 are ignored, and an empty mask returns 0.
int mac_sp_generator_cmd_router(const LG_EV_MESSAGE* event, MacroGenRecord* out, int position1, int source,
                                int level_mask) {
  if (!out) return 0;
  int n = 0;
  for (int bit = 0; bit < kRouterRecords; ++bit) {
    const int level = 1 << bit;
    if ((level_mask & level) == 0) continue;
    MacroGenRecord& r = out[n++];
    start(&r, event, MCR_EV_RouterXpt, MacroEventSetAttachMode());
    const uint8_t d[] = {5, uint8_t(position1), uint8_t(source >> 8), uint8_t(source), uint8_t(level >> 8),
                         uint8_t(level)};
    memcpy(r.data[0], d, sizeof d);
  }
  return n;
}

// The record is cleared first, so each later early return leaves id 0, which mac_sp_cmd refuses.
void mac_sp_generator_cmd_utility(const LG_EV_MESSAGE* event, MacroGenRecord* out, int index) {
  if (!out) return;
  *out = MacroGenRecord{};
  if (!event) return;
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(event->block);
  const int block = c ? int(c->block) : -1;
  const MacroCmdLinks& l = MacroCmd_Links();
  if (block == kTopMenuBlock) {
    if (index < 0 || index > 255) return;
    start(out, event, MCR_EV_UtilityButton, MacroEventSetAttachMode());
    const int state = l.mac_top_menu_cmd_infomation ? l.mac_top_menu_cmd_infomation(index) : 128;
    // Module 0 marks the top menu, and buttons count from 1 in the event.
    const uint8_t d[] = {4, 0, 0, uint8_t(index + 1), uint8_t(state)};
    memcpy(out->data[0], d, sizeof d);
    return;
  }
  const int module = block == kUtilBlocks[0] ? 0 : block == kUtilBlocks[1] ? 1 : -1;
  const int bank = module >= 0 && l.SBU_SbUtil_getSelectedBankID ? l.SBU_SbUtil_getSelectedBankID(module) : -1;
  const int button = event->number - 0x100;
  // A bank below 0 also covers a block that is neither utility block and a link that isn't filled.
  if (bank < 0 || button < 0 || button >= kUtilButtons) return;
  // Banks are laid end to end: bank 2, button 5 gives 53, stored as 54. Both utility blocks store
  // module 1, while the state lookup gets the block itself.
  const int b = bank * kUtilButtons + button;
  start(out, event, MCR_EV_UtilityButton, MacroEventSetAttachMode());
  const uint8_t d[] = {4, 1, uint8_t((b + 1) >> 8), uint8_t(b + 1), uint8_t(info(l.mac_utility_menu_cmd_infomation, b, block))};
  memcpy(out->data[0], d, sizeof d);
}

// Uses c->me for the bank and state lookups but c->effMe for the ME code in the event.
void pnu_x_mac_sp_generator_cmd_KeyBusutil(const LG_EV_MESSAGE* event, MacroGenRecord* out, int button, int bus) {
  if (!out) return;
  *out = MacroGenRecord{};
  if (!event || button < 0 || button >= kKeyBusButtons) return;
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(event->block);
  uint8_t code = 0;
  if (!c || c->me > 5 || !MP2Cvt_EfftoMacEff(c->effMe, &code)) return;
  const int bank = devAct_MeXptCmd_KeyBusUtil_GetBank(c->me, bus) & 0x7F;
  start(out, event, MCR_EV_KeyBusUtilityButton, MacroEventSetAttachMode());
  // Only this lookup joins bank and button: bank 1, button 3 asks for 39. The event keeps them
  // apart, as bank 1 and button 4.
  const int state = info(MacroCmd_Links().mac_utility_KeyBus_cmd_infomation, c->me, bank * kKeyBusButtons + button);
  const uint8_t d[] = {4, code, uint8_t(bank), uint8_t(button + 1), uint8_t(state)};
  memcpy(out->data[0], d, sizeof d);
}

// Joins the records into one event, with id and device of the first and data cell 0 of each. More
// than 16 records are refused.
int mac_sp_send_cmd_common(int count, const MacroGenRecord* records) {
  if (!records || count > kRouterRecords) return 0;
  const MacroGenRecord& first = records[0];
  if (first.id == 0) return 0;
  MacroRecordScope scope;
  // The attach mode is passed on for a single record only; several records register with mode 0.
  MacroAttach_RegisterBegin(first.id, &first.device, count <= 1 ? first.attach_mode : 0, 1);
  // A count of 0 still sends the first record, so records must hold at least one.
  for (int i = 0; i < std::max(count, 1); ++i) MacroEventCellDataInput(records[i].data[0]);
  const uint8_t* ev = MacroAttach_RegisterFinish();
  if (!ev) return 0;
  MacroCmdGen(ev, MacroRecord_CellCount(), 0);
  return 1;
}

// Sends one record that may carry several data cells, where mac_sp_send_cmd_common takes one cell
// from each of several records.
int mac_sp_cmd(const MacroGenRecord* record) {
  if (!record || record->id == 0) return 0;
  MacroRecordScope scope;
  MacroAttach_RegisterBegin(record->id, &record->device, record->attach_mode, 1);
  // Keeps the loop inside record->data, and a count of 0 still sends one cell.
  const int cells = std::clamp(int(record->count), 1, kMacroGenCells);
  for (int i = 0; i < cells; ++i) MacroEventCellDataInput(record->data[i]);
  const uint8_t* ev = MacroAttach_RegisterFinish();
  if (!ev) return 0;
  // The buffer is shared by all calls, so the scope above must last until MacroCmdGen has
  // returned.
  static uint8_t work[kMacroBufCells * kMacroCellBytes];  // under the recording lock
  const int n = MacroCopyEventFromDtbToWork(ev, MacroRecord_CellCount(), 0, work);
  MacroCmdGen(work, n + 1, 0);
  return 1;
}

// The crosspoint links get the command and router generators with the sender for record arrays;
// the effect links get the utility generators with the single-record sender.
void MacroGen_InstallHooks() {
  XptLinks& x = Xpt_Links();
  x.mac_sp_generator_cmd_common = mac_sp_generator_cmd_common;
  x.mac_sp_generator_cmd_router = mac_sp_generator_cmd_router;
  x.mac_sp_send_cmd_common = mac_sp_send_cmd_common;
  Eff_Links().mac_sp_cmd = mac_sp_cmd;
  Eff_Links().mac_sp_generator_cmd_utility = mac_sp_generator_cmd_utility;
  Eff_Links().pnu_x_mac_sp_generator_cmd_KeyBusutil = pnu_x_mac_sp_generator_cmd_KeyBusutil;
}
