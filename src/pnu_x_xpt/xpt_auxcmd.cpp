// AUX crosspoint commands: event data by bus id, replay and the packets.
#include "pnu_x_xpt/xpt_auxcmd.h"

#include <cstring>

#include "duv/pktview.h"
#include "pnlmain/pnlmain_send.h"

namespace {

// Turns a crosspoint on a bus id into macro event data, and turns stored AUX events back into
// switcher packets. On the way in, macro_event_data_make_aux_xpt tries the AUX codes, then the
// fixed buses, then the key rows, and the first match fills the data. On the way out,
// MacroCmdGenAuxXpt walks a chain of cells and send_cell picks the packet from the range the code
// falls in. Both directions depend on the layout that fill_aux writes, so a change there must be
// matched in the replay. Every packet leaves through g_send.
XptAuxSendFn g_send = pnlMain_sendMessPID_Dual_U;

constexpr int kKeepMe = 255;

// ---- bus id -> event data ------------------------------------------------------------------
// Key rows: `count` keys from `first_key` (1 or 5) of one ME, video then
// key signal per key, from bus id `first`.
struct KeyRange {
  uint8_t first, count, first_key, me;
};
// Each range spans 2 x count ids and must not overlap another or a fixed bus: {144, 4, 5, 0}
// covers 144..151, keys 5..8 of ME 0.
constexpr KeyRange kKeyRanges[] = {
    {99, 4, 1, 0},   {107, 4, 1, 3},  {128, 4, 1, 1},  {136, 4, 1, 2},  {144, 4, 5, 0},
    {152, 4, 5, 1},  {160, 4, 5, 2},  {168, 4, 5, 3},  {176, 8, 1, 8},  {197, 8, 1, 10},
};
// Macro bus codes of keys 1..8: video, key signal.
constexpr uint8_t kKeyVideoBus[8] = {2, 3, 4, 5, 16, 17, 18, 19};
constexpr uint8_t kKeySignalBus[8] = {6, 7, 8, 9, 20, 21, 22, 23};

// Utility and external buses: fixed ME, macro bus code.
struct FixedBus {
  uint8_t bus_id, me, bus;
};
constexpr uint8_t kUtl1 = 10, kUtl2 = 11, kExt = 12;
constexpr FixedBus kFixedBuses[] = {
    {91, 0, kUtl1},   {92, 0, kUtl2},   {93, 1, kUtl1},   {94, 1, kUtl2},   {95, 2, kUtl1},  {96, 2, kUtl2},
    {97, 3, kUtl1},   {98, 3, kUtl2},   {115, 0, kExt},   {116, 1, kExt},   {117, 2, kExt},  {118, 3, kExt},
    {192, 8, kUtl1},  {193, 8, kUtl2},  {196, 8, kExt},   {213, 10, kUtl1}, {214, 10, kUtl2}, {215, 10, kExt},
};

// AUX-form code of a bus id, -1 when the id has the ME form or none.
int aux_code(int id, int near_far) {
  if (id == 0) return 0;
  if (id <= 64) return id;
  if (id <= 72) return id - 16;
  if (id <= 74) return id - 16;  // 57, 58
  // Ids 75..90 alternate video and key, so the offset halves to the pair number. Id 78 has offset
  // 3, n = 2 and the key side: code 68 near, 86 far.
  if (id <= 90) {
    const int n = (id - 75) / 2 + 1;
    const bool key = ((id - 75) & 1) != 0;
    if (near_far == 1) return key ? 84 + n : 76 + n;
    return key ? 66 + n : 58 + n;
  }
  switch (id) {
    case 119: return 75;
    case 120: return 76;
    case 121: return 93;
    case 122: return 94;
    case 194: return 95;
    case 195: return 96;
    default: return -1;
  }
}

void fill_aux(uint8_t* d, int code, uint16_t xpt, int key) {
  // Byte 0 counts the bytes that follow: 4 here, 5 in the ME form. The crosspoint is stored high
  // byte first, unlike W in the packets, which goes low byte first.
  d[0] = 4;
  d[1] = uint8_t(code);
  d[2] = uint8_t(xpt >> 8);
  d[3] = uint8_t(xpt);
  d[4] = uint8_t(key);
}
void fill_me(uint8_t* d, int me, int bus, uint16_t xpt, int key5) {
  d[0] = 5;
  d[1] = uint8_t(me);
  d[2] = uint8_t(bus);
  d[3] = uint8_t(xpt >> 8);
  d[4] = uint8_t(xpt);
  d[5] = uint8_t(key5);
}

// ---- replay ----------------------------------------------------------------------------------
// Bus type of an AUX-form code: 0 edit preview, 1 AUX, 2 monitor, 3 frame
// memory, 4/5 DME near video/key, 6 DME utility, 7/8 DME far video/key,
// 9 colour corrector; -1 above 96.
struct CodeRange {
  uint8_t last, type;
};
constexpr CodeRange kBusTypes[] = {{0, 0},  {48, 1}, {56, 2}, {58, 3}, {66, 4},
                                   {74, 5}, {76, 6}, {84, 7}, {92, 8}, {96, 9}};
int bus_type(int code) {
  // The rows must stay in ascending order, because the first `last` not below the code wins. Code
  // 60 passes 58 and stops at 66, giving type 4.
  for (const CodeRange& r : kBusTypes)
    if (code <= r.last) return r.type;
  return -1;
}

// Channel bit of DME codes 59..92 (255: none), by code - 59.
constexpr uint8_t kDmeChannelBit[34] = {1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8, 255,
                                        255, 1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8, 1, 2, 4, 8};
// DME input value of bus types 4, 5, 7, 8 and the first code of their group.
struct DmeGroup {
  uint8_t type, first;
  uint16_t value;
};
constexpr DmeGroup kDmeGroups[] = {{4, 59, 0}, {5, 67, 2}, {7, 77, 1}, {8, 85, 3}};

// Crosspoint 5 with key flag 1 gives 21, sent as bytes 15 00 in hex. Only bit 0 of `key` counts.
uint16_t word_of(int key, int crosspoint) { return uint16_t(crosspoint * 4 + (key & 1)); }

void send_cell(int code, int key, int crosspoint) {
  const int type = bus_type(code);
  switch (type) {
    case 0: pnlmain_send_aux_xpt_cmd(0x3F, 0x80, key, crosspoint); return;
    // AUX codes 1..48 land on bus bytes 0x80..0xAF; the monitor codes 49..56 below land on
    // 0x80..0x87 of their own group.
    case 1: pnlmain_send_aux_xpt_cmd(0x30, code + 0x7F, key, crosspoint); return;
    case 2: pnlmain_send_aux_xpt_cmd(0x31, code + 0x4F, key, crosspoint); return;
    case 3: {
      const uint16_t w = word_of(key, crosspoint);
      const uint8_t d[6] = {0x05, uint8_t(code - 37), 0x80, 0x11, uint8_t(w), uint8_t(w >> 8)};
      g_send(1, 3, d, 6);
      return;
    }
    case 6: pnlmain_send_aux_xpt_cmd(0x28, code == 75 ? 0x90 : 0x91, key, crosspoint); return;
    case 9: pnlmain_send_aux_xpt_cmd(0x29, (code & 1) ? 0x80 : 0x81, key, crosspoint); return;
    default: break;
  }
  // Only types 4, 5, 7 and 8 match a group; type -1 matches none, so such a code sends nothing.
  // The first four codes of a group go to target 3 and the next four to target 4: code 68 is 1
  // past 67, so target 3 with value 2.
  for (const DmeGroup& g : kDmeGroups)
    if (g.type == type) pnlmain_send_dme_cmd_xp(code, g.value, key, crosspoint, code - g.first < 4 ? 3 : 4);
}

}  // namespace

bool macro_event_data_make_aux_xpt(int bus_id, uint16_t code, int key, int near_far, uint8_t* data, int* kind,
                                   int me) {
  *kind = kAuxEventAux;
  // Cleared before the range check, so a rejected id still leaves defined output. The caller must
  // supply all kAuxEventData bytes.
  memset(data, 0, kAuxEventData);
  if (bus_id < 0 || bus_id > kAuxBusIdMax) return false;
  const int aux = aux_code(bus_id, near_far);
  if (aux >= 0) {
    fill_aux(data, aux, code, key);
    return true;
  }
  for (const FixedBus& f : kFixedBuses)
    if (f.bus_id == bus_id) {
      *kind = kAuxEventMe;
      // The ME comes from the table even when the caller passes one in `me`; only the key rows
      // below honour it.
      fill_me(data, f.me, f.bus, code, key);
      return true;
    }
  for (const KeyRange& r : kKeyRanges) {
    const int i = bus_id - r.first;
    if (i < 0 || i >= 2 * r.count) continue;
    // Id 146 in the range from 144 gives i = 2, so k = 5 - 1 + 1 = 5, which is key 6, and an even
    // i picks its video bus 17.
    const int k = r.first_key - 1 + i / 2;
    const bool signal = (i & 1) != 0;
    *kind = kAuxEventMe;
    // The key flag is kept for the key signal bus only; a video bus stores 0.
    fill_me(data, me == kKeepMe ? r.me : me, signal ? kKeySignalBus[k] : kKeyVideoBus[k], code, signal ? key : 0);
    return true;
  }
  return false;  // 123..127: no destination
}

bool MacroEventDataAuxXptSet(int bus_id, uint16_t code, int key, int near_far, uint8_t* data, int* kind) {
  return macro_event_data_make_aux_xpt(bus_id, code, key, near_far, data, kind, kKeepMe);
}

bool MacroEventDataAuxXptSet_with_Me(int bus_id, uint16_t code, int key, int near_far, uint8_t* data, int* kind,
                                     int effect) {
  uint8_t mac = 0;
  // Checked first, so on this failure `data` and `*kind` keep their old contents instead of being
  // cleared.
  if (!MP2Cvt_EfftoMacEff(effect, &mac)) return false;
  return macro_event_data_make_aux_xpt(bus_id, code, key, near_far, data, kind, mac);
}

void MacroCmdGenAuxXpt(const uint8_t* cells, size_t count, int head) {
  const PktView all(cells, count * kMacroCellBytes);
  if (head < 0 || head > kMacroChainEnd) return;
  const PktView h = all.sub(size_t(head) * kMacroCellBytes, kMacroCellBytes);
  if (!h.has(0, kMacroCellBytes)) return;
  // The two head kinds hold the index of the first data cell at different offsets; a cell of
  // another kind is no head and replays nothing.
  int index;
  if (h[0] == kMacroCellStoredHead)
    index = h.le16(4);
  else if (h[0] == kMacroCellRecordedHead)
    index = h.le16(10);
  else
    return;
  // The walk ends at a link above kMacroChainEnd. The count limit also stops a chain that links
  // back to itself.
  for (int n = 0; n < kMacroChainMax && index <= kMacroChainEnd; ++n) {
    const PktView c = all.sub(size_t(index) * kMacroCellBytes, kMacroCellBytes);
    if (!c.has(0, kMacroCellBytes)) return;  // beyond the cells given
    index = c.le16(2);
    const PktView d = c.sub(4);
    const int crosspoint = d.be16(2);
    // A crosspoint with bit 15 set sends nothing, but the walk goes on to the next cell.
    if ((crosspoint & 0x8000) == 0) send_cell(d[1], d[4], crosspoint);
  }
}

int pnlmain_send_aux_xpt_cmd(int group, int bus, int key, int crosspoint) {
  const uint16_t w = word_of(key, crosspoint);
  const uint8_t d[5] = {0x04, uint8_t(group), uint8_t(bus), uint8_t(w), uint8_t(w >> 8)};
  return g_send(1, 3, d, 5);
}

int pnlmain_send_dme_cmd_xp(int code, int value, int key, int crosspoint, int target) {
  const int i = code - 59;
  // The table has one byte per code, so its sizeof is also its length. Codes 75 and 76 lie inside
  // it but hold 255, since they are DME utility buses.
  if (i < 0 || i >= int(sizeof kDmeChannelBit) || kDmeChannelBit[i] == 255) return 0;
  const uint16_t w = word_of(key, crosspoint);
  const uint8_t d[7] = {0x06, kDmeChannelBit[i], 0xB0, uint8_t(value), uint8_t(value >> 8), uint8_t(w), uint8_t(w >> 8)};
  return g_send(target, 8, d, 7);
}

int aux_xptOverrideCmdSend(int bus, const uint8_t* w) {
  if (bus < 1 || bus > 48) return 0;
  // Same group and bus numbering as the AUX case of send_cell, but W is passed through without
  // being rebuilt.
  const uint8_t d[5] = {0x04, 0x30, uint8_t(bus + 0x7F), w[0], w[1]};
  return g_send(1, 3, d, 5);
}

void XptAuxCmd_SetSender(XptAuxSendFn send) { g_send = send ? send : pnlMain_sendMessPID_Dual_U; }
