// Router keys on the AUX rows.
#include "pnu_x_xpt/xpt_rtrkey.h"

#include <atomic>

#include "lgblock/pnlbuf.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_links.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_access.h"
#include "setup/setup_initsts.h"
#include "setup/setup_master.h"

namespace {

// Router setup items in the engineering setup.
constexpr int kCtrlAssin = 14020;     // 2 rows x 128 x 16 bits: destination
// Directly follows the destination entries: 14020 + 2 x 128 x 2 bytes = 14532.
constexpr int kDestShiftMode = 14532;  // per row
constexpr int kSrcTblAssin = 14534;   // 2 rows x 128 x 8 bits: source table
// Directly follows the source table bytes: 14534 + 2 x 128 = 14790. The five tables then end at
// 14790 + 5 x 128 x 2 = 16070.
constexpr int kCtrlSrcAssin = 14790;  // 5 tables x 128 x 16 bits: source
constexpr int kXptShiftMode = 16070;  // per source table
constexpr int kLevelBtnAssin = 16080;  // 2 rows x 128 x 16 bits: level masks
constexpr int kTables = 5, kPositions = 128;
constexpr int kShiftButton = 119;
constexpr int kPush = 0, kRelease = 1, kHold = 2;
constexpr int kNone = 255;

// Indexed by destination position, not by row, so both AUX rows share the hold of a position.
// Atomic because other threads read it.
std::atomic<uint8_t> router_xpt_hold[kRtrPositions];

const uint8_t* eng() { return SetupMasterEngBuf; }
// Low byte first, and bytewise, so the address needs no alignment. The result is 0..65535, which
// leaves -1 free for failures.
int le16(const uint8_t* p) { return p[0] | p[1] << 8; }

int press_kind(const LG_EV_MESSAGE* ev) { return XptEv_PressKind(ev); }

// Source table of a destination position, -1 when out of range.
int source_table(int row, int position) {
  if (!eng() || row < 0 || row > 1 || position < 0 || position >= kPositions) return -1;
  const int t = eng()[kSrcTblAssin + kPositions * row + position];
  // The setup byte can hold up to 255; a number of 5 or more would index past the source tables.
  return t < kTables ? t : -1;
}

// The whole source entry of source key 0..127 in the position's source
// table (bit 15: inhibited), -1 out of range.
int source_entry(int row, int position, int key) {
  // Stricter than source_table, which takes positions up to 127; negative positions are refused
  // there. Table 2, key 10 is read at 14790 + 2 x (128 x 2 + 10) = 15322.
  if (position > 63 || key < 0 || key >= kPositions) return -1;
  const int t = source_table(row, position);
  return t < 0 ? -1 : le16(eng() + kCtrlSrcAssin + 2 * (kPositions * t + key));
}

// A selected destination position of the row, kNone when none is valid.
// The stored byte comes from the master image: anything above 63 is none.
int destination(int row, int at) {
  const uint8_t* p = XptAux_Sel(row, at);
  const int v = p ? Setup_ByteLoad(p) : kNone;
  return v < kRtrPositions ? v : kNone;
}

void level_key(InitStsXpt_t* pad, int set, int level) {
  if (!pad || pad->b[AUXPAD_ROUTER] != 1) return;  // AUX mode: nothing
  uint8_t* p = XptAux_Sel(set - kAuxSet0, AUXSEL_RTR_LEVEL);
  if (!p) return;
  // The level is read back as 16 bits. A high byte left over would match none of the levels 1, 2,
  // 4 and 8, so it is cleared.
  Setup_ByteStore(p, level);
  Setup_ByteStore(p + 1, 0);
}

// Destination keys of the KEY1 (w 0) and KEY2 (w 1) rows.
void rtr_key_common(LG_EV_MESSAGE* ev, int w) {
  const int block = ev->block;
  const int r = XptAux_Row(block);
  InitStsXpt_t* pad = XptAux_Pad(r);
  if (r < 0 || !pad) return;
  const int pk = press_kind(ev);
  // Used as the offset of the second half: with k = 20, key 5 selects position 5, or 25 when
  // shifted.
  const int k = PnlBuf.row[PNLBUF_ROUTER_ROW0 + r].transFlag;
  const bool d2 = pad->b[AUXPAD_2ND_DELEG] != 0;
  const int row_node = w == 0 ? AUX_KEY1 : AUX_KEY2;
  int n = ev->number & 0xFF;
  if (n == kShiftButton) {
    // With second delegation off KEY2 is always the second half, so its shift key has nothing to
    // switch.
    if (w == 1 && !d2) return;
    const int mode = RouterDelegShiftMode(r);
    // Mode 1 toggles on each push while second delegation is on. With it off, mode 1 acts like
    // mode 2 below: shifted only while the key is down.
    if (mode == 1 && d2) {
      if (pk == kPush) XptAux_SetShift(block, row_node, !XptAux_Shifted(block, row_node));
      return;
    }
    if (mode == 1 || mode == 2) {
      if (pk == kPush) XptAux_SetShift(block, row_node, true);
      if (pk == kRelease) XptAux_SetShift(block, row_node, false);
      return;
    }
    // Without a shift mode the shift key serves as a destination key with index k.
    n = k;
  }
  // A release matters only to the shift key handled above; destinations are chosen on the push.
  if (pk == kRelease) return;
  if (w == 0 || d2) {
    if (XptAux_Shifted(block, row_node)) n += k;
  } else {
    n += k;  // KEY2 with second delegation off: always the second half
  }
  // An inhibited position leaves the earlier selection in place. Positions of 128 or more report 0
  // here, so the range test that follows is still needed.
  if (RouterGetSetupDelegToDest_Inhibit(r, n)) return;
  if (n >= kRtrPositions) return;
  // With second delegation off both key rows choose the first destination.
  uint8_t* sel = XptAux_Sel(r, w == 1 && d2 ? AUXSEL_RTR_SECOND : AUXSEL_RTR_FIRST);
  if (sel) Setup_ByteStore(sel, n);
}

}  // namespace

// ---- setup lookups ---------------------------------------------------------------------------------
int RouterDelegShiftMode(int row) { return eng() && (row == 0 || row == 1) ? eng()[kDestShiftMode + row] : -1; }

int RouterGetSetupDelegToDest_Inhibit(int row, int position) {
  if (!eng() || row < 0 || row > 1 || position < 0 || position >= kPositions) return 0;
  // An entry of 0x8005 is destination 5, inhibited: this returns 1, while
  // RouterGetSetupDelegToDest returns 5.
  return (le16(eng() + kCtrlAssin + 2 * (kPositions * row + position)) >> 15) & 1;
}

int RouterGetSetupDelegToDest(int row, int position) {
  if (!eng() || row < 0 || row > 1 || position < 0 || position >= kPositions) return -1;
  return le16(eng() + kCtrlAssin + 2 * (kPositions * row + position)) & 0x7FFF;
}

int RouterXptShiftMode(int row, int position) {
  // Accepts 64, one more than source_entry, so position 64 can have a shift mode but no source.
  if (position > 64) return -1;
  const int t = source_table(row, position);
  return t < 0 ? -1 : eng()[kXptShiftMode + t];
}

// Drops the inhibit bit, so the result does not tell whether the source may be used; source_entry
// keeps it.
int RouterGetSetupXptToSrc(int row, int position, int key) {
  const int entry = source_entry(row, position, key);
  return entry < 0 ? -1 : entry & 0x7FFF;
}

int pnu_x_RouterGetLevelRefBtnNo_toSetup(int block) {
  const int r = XptAux_Row(block);
  const uint8_t* p = XptAux_Sel(r, AUXSEL_RTR_LEVEL);
  if (!p || !eng()) return -1;
  int key;
  // Only a single level has a key; a combination such as 3 gives -1. Level 4 on row 1 is key 2,
  // read at 16080 + 2 x (128 + 2) = 16340.
  switch (Setup_ByteLoad(p) | Setup_ByteLoad(p + 1) << 8) {
    case 1: key = 0; break;
    case 2: key = 1; break;
    case 4: key = 2; break;
    case 8: key = 3; break;
    default: return -1;
  }
  return le16(eng() + kLevelBtnAssin + 2 * (kPositions * r + key));
}

// ---- keys ----------------------------------------------------------------------------------------------
void devAct_pnu_x_me_xpt_rtr_key1(NODE_BODY*, LG_EV_MESSAGE* event) {
  const int pk = press_kind(event);
  if (pk == kPush || pk == kRelease) rtr_key_common(event, 0);
}
// Hold events are dropped, so rtr_key_common sees only pushes and releases.
void devAct_pnu_x_me_xpt_rtr_key2(NODE_BODY*, LG_EV_MESSAGE* event) {
  const int pk = press_kind(event);
  if (pk == kPush || pk == kRelease) rtr_key_common(event, 1);
}

// Finds the row's destination, lets the shift key act, updates the held buttons, turns the button
// into a source position and sends the event. A missing or inhibited destination ends it before
// the shift key or the held buttons are touched.
void devAct_pnu_x_me_xpt_rtr_bus_xpt(NODE_BODY*, LG_EV_MESSAGE* event, int bus) {
  const int pk = press_kind(event);
  if (pk != kPush && pk != kRelease && pk != kHold) return;
  const int block = event->block;
  const int r = XptAux_Row(block);
  InitStsXpt_t* pad = XptAux_Pad(r);
  if (r < 0 || !pad || (bus != 2 && bus != 3)) return;
  PnlBufRow_t& rec = PnlBuf.row[PNLBUF_ROUTER_ROW0 + r];
  const int s = rec.lastPos;
  if (s == kNone) return;  // the row is unusable
  const bool d2 = pad->b[AUXPAD_2ND_DELEG] != 0;
  const bool a_row = bus == 2;
  const int dest = destination(r, a_row || !d2 ? AUXSEL_RTR_FIRST : AUXSEL_RTR_SECOND);
  if (dest == kNone || RouterGetSetupDelegToDest_Inhibit(r, dest)) return;
  // The mode belongs to the destination's source table, so choosing another destination can change
  // how the shift key works.
  const int m = RouterXptShiftMode(r, dest);
  int n = event->number & 0xFF;
  // Shift button handling.
  if (a_row) {
    // In another mode the shift button goes on as an ordinary source button.
    if (!d2) {
      if (n == kShiftButton && (m == 1 || m == 2)) {
        push_shift_btn_2nd_deleg_off(pk, block);
        return;
      }
    } else if (push_shift_btn_2nd_deleg_on(0, n, m, pk, block)) {
      return;
    }
  } else if (n == kShiftButton) {
    // With second delegation off the B row's shift button does nothing. With it on, the button
    // goes on as a source button when the shift handler does not take it.
    if (!d2 || push_shift_btn_2nd_deleg_on(1, kShiftButton, m, pk, block)) return;
  }
  // Held buttons.
  if (pk == kHold) return;
  if (pk == kRelease) {
    // The held state is updated before the early returns, so it stays right when the release
    // switches nothing.
    XptAux_Held(rec, bus, n, false);
    XptLinks& x = Xpt_Links();
    if (x.MacroAttachSetModeGet && x.MacroAttachSetModeGet() != 0) return;
    // The lowest button still down takes over: with 3 and 7 held, releasing 3 selects 7. With none
    // left the last source stays.
    n = XptAux_LowestHeld(rec, bus);
    if (n < 0) return;
  } else {
    XptAux_Held(rec, bus, n, true);
  }
  // Source position.
  if (n >= 124 && n <= 127) return;
  int p;
  if (n == kShiftButton) {
    if (a_row && !d2 && m != 0) return;
    p = s;
  } else if (a_row) {
    p = n + (m != 0 && XptAux_Shifted(block, AUX_ABUS) ? s : 0);
  } else if (!d2) {
    // With second delegation off the B row continues the A row. In mode 0 the A row's shift button
    // already takes position s, so B starts one later: for s = 20, B button 0 is 21, and 20 in the
    // other modes.
    p = m == 0 ? n + s + 1 : n + s;
  } else {
    p = n + (m != 0 && XptAux_Shifted(block, AUX_BBUS) ? s : 0);
  }
  if (p > 128) return;
  // Position 119 reached by adding an offset is treated like the shift button and reads entry s.
  if (p == kShiftButton) p = s;
  // The entry goes into the event whole: an inhibited source (bit 15)
  // switches nothing when the event runs.
  const int source = source_entry(r, dest, p);
  if (source < 0) return;
  mac_RouterSetRtXpt(event, dest, source, pnu_x_RouterGetLevelRefBtnNo_toSetup(kAuxBlock0 + r));
}

// The level keys pass one bit each, the values pnu_x_RouterGetLevelRefBtnNo_toSetup turns back
// into keys 0..3.
void devAct_Xpt_FlxPad_Aux_RouterLevel1(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t* pad, int, int, int set) {
  level_key(pad, set, 1);
}
void devAct_Xpt_FlxPad_Aux_RouterLevel2(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t* pad, int, int, int set) {
  level_key(pad, set, 2);
}
void devAct_Xpt_FlxPad_Aux_RouterLevel3(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t* pad, int, int, int set) {
  level_key(pad, set, 4);
}
void devAct_Xpt_FlxPad_Aux_RouterLevel4(NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t* pad, int, int, int set) {
  level_key(pad, set, 8);
}

void devAct_AuxXpt_rtr_hold2(int set, int second_delegation, int which) {
  if (which == 1 && !second_delegation) return;
  const int position = destination(set - kAuxSet0, which == 1 ? AUXSEL_RTR_SECOND : AUXSEL_RTR_FIRST);
  if (position == kNone) return;
  // One atomic step, so a toggle cannot be lost. The byte stays 0 or 1, as the reader's test for 1
  // needs.
  router_xpt_hold[position].fetch_xor(1, std::memory_order_relaxed);
}

int devAct_AUX_XPT_xptHoldIsOn(int position) {
  // -1 becomes 255 and counts as not held, but 256 wraps to position 0.
  const int p = position & 0xFF;
  return p < kRtrPositions && router_xpt_hold[p].load(std::memory_order_relaxed) == 1 ? 1 : 0;
}

int mac_RouterSetRtXpt(const LG_EV_MESSAGE* event, int position, int source, int level_mask) {
  XptLinks& x = Xpt_Links();
  if (!x.mac_sp_generator_cmd_router || !x.mac_sp_send_cmd_common) return 0;
  MacroGenRecord records[16];
  // The generator gets the destination counted from 1: position 0 is passed as 1. The source keeps
  // its inhibit bit.
  const int count = x.mac_sp_generator_cmd_router(event, records, position + 1, source, level_mask);
  if (count > 0) x.mac_sp_send_cmd_common(count, records);
  return 0;
}

// The argument order changes: the mask comes first here and last in the call.
void RouterSetRtXpt(int level_mask, int dest, int source) { rtrCtrlSetXpt(dest, source, level_mask); }

void XptRtrKey_Init() {
  for (auto& h : router_xpt_hold) h.store(0, std::memory_order_relaxed);
}
