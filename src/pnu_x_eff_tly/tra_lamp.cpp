/*
 * Turns switcher status, setup choices and macro attachments into lamp pairs of level and colour
 * for the transition modules. Each node tally first builds a TraCtx from its block, then works out
 * its lamps with small rule functions and writes them through set_lamp into LED records inside the
 * block's status area. The module tally covers types, directions, AUTO, CUT and the key cut and
 * auto buttons, while the priority tallies share the element buttons and PRIOR SET. Clear and
 * refresh work on the same stored records, so what they leave there is what the next tally pass
 * starts from.
 */
#include "pnu_x_eff_tly/tra_lamp.h"

#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_setup.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"
#include "lgblock/lgdev.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/trn_macro.h"
#include "pnu_x_eff/trn_module.h"
#include "pnu_x_eff_tly/eff_tly_common.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/tra_disp.h"
#include "pnu_x_eff_tly/tra_fader.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "setup/setup_keyer.h"
#include "setup/setup_links.h"

namespace {

constexpr int kFunctions = 51;
constexpr int kNone = -1;
// Record of each transition function (-1: no lamp).
constexpr int8_t kFunctionRecord[kFunctions] = {
    35, 36, 37, 38, 39, 40, 41, 42, 43, 44,  // 0..9 types
    5,  25, 26, 27, 28, 29, 30, 31, 32, 33,  // 10 KF lever, 11 BKGD, 12..19 keys
    34, 0,  54, 55, 56, 57, 59, 58,          // 20 KEY PRIOR, 21 ALL, 22..25, 26 SHIFT, 27 ADD
    52, 51, 53, 60, 61, 62, 63, 64,          // 28..30 directions, 31..33 transport, 34/35 delegation
    3,  4,  1,  2,  -1, -1, 7,  6,  24,      // 36/37 limit, 38 PRIOR SET, 39 preview, 40/41, 42/43, 44
    45, 46, 47, 48, 49, 50,                  // 45..50 types
};
// Record 65 belongs to no function in the table. The module tally addresses it directly and keeps
// it off, and the clear and refresh loops include it.
constexpr int kLastLedRecord = 65;
// Type lamp index 0..15 -> function.
constexpr int kTypeFunction[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 45, 46, 47, 48, 49, 50};

// Transition block of line 0..11 (the main set's ME 0..5, then the Ext set's).
int trans_block_of_line(int line) { return line < 6 ? 100 + 3 * line : 125 + 3 * (line - 6); }

// A null record or a negative level writes nothing. Callers can therefore pass a failed record
// lookup or kTraKeep straight in without testing it first.
void set_lamp(LgDevLedStatus_t* rec, TraLamp l) {
  if (rec && l.level >= 0) lgDev_pnu_x_tra_led(rec, l.level, l.colour);
}
void set_off(LgDevLedStatus_t* rec) { set_lamp(rec, {effTly_OffLevel(), 1}); }

// The range check also absorbs the -1 of a function without a lamp: functions 40 and 41 give a
// null record here, which set_lamp then ignores.
LgDevLedStatus_t* led_rec(uint8_t* area, int record) {
  if (!area || record < 0 || record > kLastLedRecord) return nullptr;
  return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::TRANS_LED + static_cast<size_t>(record) * LG_REC_LED);
}

// The value byte of an ME item element of unit 1.
int value_of(int me, uint8_t code, int sub, int index) { return effImg_MeValue(1, me, code, sub, index); }

// An unset link counts as mode 0, in which the type lamps follow the background alone.
int pgm_out_mode(int me) {
  const SetupLinks& s = SetupLinks_Get();
  return s.xptTally_getPgmOutMode ? s.xptTally_getPgmOutMode(me) : 0;
}
bool prg2_mode(int me) {
  const auto& k = LgBlock_Neighbours();
  return k.prg2modeCheck && k.prg2modeCheck(me) == 1;
}
// Takes the command ME, not the ME 0..5 used for the status image. Mixing the two up would test
// the wrong ME on the second set of lines.
bool key_enabled(int command_me, int key) { return Inhibit_MeOpe_Key(0, command_me, key) == 1; }

// The next transition bytes A (background bit 7, key priority bit 6) and
// B (key 1 in bit 7 .. key 8 in bit 0) of the half.
void next_trans(int me, int half, int* a, int* b) {
  *a = effImg_MeByte(1, me, 0x90, -1, half, 6);
  *b = effImg_MeByte(1, me, 0x90, -1, half, 7);
}

// The block's status context of a node tally; false to stop.
struct TraCtx {
  // `me` (0..5) indexes the status image and `command_me` the operation inhibit and pattern-limit
  // state. `half` picks the background's entry within an ME item. `assign` selects the effect id:
  // 0 for the ME itself, 1 for ME + 6, 2 for ME + 112.
  int block, me, command_me, half, assign;
  const LgBlockConvData* conv;
};
// Fills the context step by step, so after a false return it may be only partly set and must not
// be used. A block above 172, a block without conversion data and a disabled ME all end the tally
// before any lamp is written.
bool ctx_of(NODE_BODY* node, uint8_t* area, TraCtx* c) {
  if (!area) return false;
  c->block = node_getLgBlockNum(node);
  if (c->block > 172) return false;
  c->conv = Lgblock_GetLgblockConvData(c->block);
  if (!c->conv || c->conv->me > 5 || !pnu_x_xpt_MeEnabled(c->conv->me)) return false;
  c->me = c->conv->me;
  c->command_me = c->conv->effMe;
  c->half = c->conv->subFlag ? 1 : 0;
  c->assign = MP2MainSubAssignGetdata(c->me);
  return true;
}
bool simple_block(int block) { return Lgblock_MeKindOf(block, nullptr, nullptr) == LGME_S_TRANS; }

// The macro lamp state of a function button of the module.
int function_state(uint8_t* area, const TraCtx& c, int function, int list) {
  const LgEvConvKey_t key{0, static_cast<uint16_t>(function), static_cast<uint16_t>(function)};
  // Key 8 stands for no key, because function buttons act on the module as a whole.
  return pnu_x_devTlyTransLedBtnStatus(GetPhsLedMessage(area, function, 0), list, c.me, 8, c.assign, &key);
}

// The macro-attach override of a button (`pnu_x_mac_attach_auto_set`).
TraLamp attach_override(TraLamp lamp, const TraCtx& c, LgDevLedStatus_t* rec, int function) {
  const EffTlyLinks& k = EffTly_Links();
  if (!rec || !k.pnu_x_mac_attach_auto_set) return lamp;
  const LgEvConvKey_t key{0, static_cast<uint16_t>(function), static_cast<uint16_t>(function)};
  // The link receives pointers to level and colour and so can replace either one. Without a link
  // or a record, the lamp computed by the caller stands.
  k.pnu_x_mac_attach_auto_set(c.block, rec, &lamp.level, &lamp.colour, &key);
  return lamp;
}

// A lamp with the override, written.
void set_attached(uint8_t* area, const TraCtx& c, int function, TraLamp lamp) {
  LgDevLedStatus_t* rec = GetPhsLedMessage(area, function, 0);
  set_lamp(rec, attach_override(lamp, c, rec, function));
}

}  // namespace

void pnu_x_tra_macro_attach_led(int block, LgDevLedStatus_t* rec, bool flag, int command_me, int key,
                                const LgEvConvKey_t* key_conv) {
  if (!rec) return;
  // The inhibit test comes before the macro override, so an attachment cannot light a button whose
  // key is disabled. Key 8 falls outside the range and skips the test.
  if (key >= 0 && key < 8 && !key_enabled(command_me, key)) {
    set_off(rec);
    return;
  }
  TraLamp lamp = flag ? TraLamp{2, 2} : TraLamp{effTly_OffLevel(), 1};
  const EffTlyLinks& k = EffTly_Links();
  if (k.pnu_x_mac_attach_auto_set) k.pnu_x_mac_attach_auto_set(block, rec, &lamp.level, &lamp.colour, key_conv);
  set_lamp(rec, lamp);
}

namespace {
// An element button of function `function` (key k, 8 for none).
void element_led(uint8_t* area, const TraCtx& c, int function, int key, bool flag) {
  const LgEvConvKey_t kc{0, static_cast<uint16_t>(function), static_cast<uint16_t>(function)};
  pnu_x_tra_macro_attach_led(c.block, GetPhsLedMessage(area, function, 0), flag, c.command_me, key, &kc);
}
}  // namespace

// ---- records ---------------------------------------------------------------------------------------------
int tra_FunctionRecord(int function) {
  return function >= 0 && function < kFunctions ? kFunctionRecord[function] : kNone;
}

LgDevLedStatus_t* GetPhsLedMessage(uint8_t* area, int n, int kind) {
  if (kind == 0) return led_rec(area, tra_FunctionRecord(n));
  // Key cut uses records 8..15 and key auto 16..23, which the function table leaves out. For
  // example, n 3 gives record 11 and n 10 gives record 18.
  if (kind == 1 && n >= 0 && n < 16) return led_rec(area, n < 8 ? 8 + n : 16 + (n - 8));
  return nullptr;
}

// ---- key cut / key auto -------------------------------------------------------------------------------------
TraLamp tra_KeyCutLamp(int s, int q, bool bus, bool dme, int off) {
  // State 0 shows the key's own status, the other states the macro attachment. In state 0, q 0
  // means off whatever the tallies say. In state 3 the bus tally needs q non-zero to give colour
  // 9, but the DME tally gives it alone. An unlisted state leaves the lamp unchanged.
  switch (s) {
    case 0: return q == 0 ? TraLamp{off, 1} : bus || dme ? TraLamp{2, 9} : TraLamp{2, 2};
    case 1: return {3, 4};
    case 2: return {3, 2};
    case 3: return (q != 0 && bus) || dme ? TraLamp{3, 9} : TraLamp{3, 2};
    default: return kTraKeep;
  }
}

// With p 0 only the take mode picks the colour. With p non-zero the lamp follows the key's on-air
// state, and only in take mode: s 0, p 1, take set, q 1 and air set give {2, 9}, while the same
// without take gives the off level. States 2 and 3 follow the same choices at level 3, with {3, 2}
// in place of off.
TraLamp tra_KeyAutoLamp(int s, int p, bool take, int q, bool air, int off) {
  switch (s) {
    case 0:
      if (p == 0) return take ? TraLamp{2, 4} : TraLamp{2, 2};
      return !take || q == 0 ? TraLamp{off, 1} : air ? TraLamp{2, 9} : TraLamp{2, 2};
    case 1: return {3, 4};
    case 2:
    case 3:
      if (p == 0) return take ? TraLamp{3, 4} : TraLamp{3, 2};
      return !take || q == 0 ? TraLamp{3, 2} : air ? TraLamp{3, 9} : TraLamp{3, 2};
    default: return kTraKeep;
  }
}

TraLamp tra_AutoLamp(int s, int bkgd_function, int off) {
  // A macro state of 1 to 3 outranks the background's function state, which matters only in state
  // 0. There 0 gives colour 2, 2 gives colour 4 and any other value is off.
  if (s == 1) return {3, 4};
  if (s == 2 || s == 3) return {3, 2};
  if (s != 0) return kTraKeep;
  return bkgd_function == 0 ? TraLamp{2, 2} : bkgd_function == 2 ? TraLamp{2, 4} : TraLamp{off, 1};
}

namespace {
// On-air inputs shared by the key cut and key auto rules. Cut needs bus and DME apart, while auto
// takes them joined into one flag.
struct KeyAir {
  int q;
  bool bus, dme;
};
KeyAir key_air(int me, int key) {
  KeyAir a{value_of(me, 0x9E, 0x04, key), false, false};
  int t1 = 0, t2 = 0;
  Tra_Key_tally_flg(me, key, &t1, &t2);
  // Either of the two tally flags is enough, but only the exact value 1 counts. Both start at 0
  // before the call.
  a.bus = t1 == 1 || t2 == 1;
  a.dme = PNU_X_dme_tally_info(me, key).on_air;
  return a;
}
}  // namespace

void Pnlstatus_SetTransLed_Cut(LgDevLedStatus_t* rec, int me, int key, int s) {
  if (!rec || me < 0 || me > 5 || key < 0 || key > 7) return;
  const KeyAir a = key_air(me, key);
  set_lamp(rec, tra_KeyCutLamp(s, a.q, a.bus, a.dme, effTly_OffLevel()));
}

void Pnlstatus_SetTransLed_Auto(LgDevLedStatus_t* rec, int me, int key, int s) {
  if (!rec || me < 0 || me > 5 || key < 0 || key > 7) return;
  const KeyAir a = key_air(me, key);
  // The key function states sit at index 32 + key of the item that also holds the background's
  // state at 64 x half.
  const int p = value_of(me, 0x96, -1, 32 + key);
  set_lamp(rec, tra_KeyAutoLamp(s, p, pnlStup_LocalTrans_TakeButtonMode_Get(), a.q, a.bus || a.dme, effTly_OffLevel()));
}

// ---- macro lamp state ----------------------------------------------------------------------------------------
int pnu_x_devTlyTransLedBtnStatus(const LgDevLedStatus_t* rec, int list, int me, int key, int assign,
                                  const LgEvConvKey_t* key_conv) {
  // Every return of 0 here means no attachment, so the caller shows the plain status lamp.
  if (!rec || me < 0 || me > 5) return 0;
  const LgDevEntry_t* dev = devTly_LgDevOf(&rec->addr);
  if (!dev) return 0;
  // ME 2 becomes effect 2, 8 or 114 for assign 0, 1 or 2. The macro tables use their own effect
  // ids, hence the conversion that follows.
  const int effect = assign == 1 ? me + 6 : assign == 2 ? me + 112 : me;
  uint8_t mac = 0, mac_sub = 0;
  if (!MP2Cvt_EfftoMacEff(effect, &mac)) return 0;
  // An event record carrying the button's block, type and number is handed to the macro event
  // classifier, and its answer decides which kind of macro cell to look for.
  LG_EV_MESSAGE ev{};
  ev.block = dev->block;
  ev.type = dev->type;
  ev.number = dev->number;
  MacroGenRecord r{};
  const int event = pnu_x_mac_sp_cmd_trn_Event(&ev, &r, key_conv);
  // The probe: the first cell's kind, the macro effect id, the key.
  uint8_t cell[2][16] = {};
  int cells = 1, kind = 0;
  switch (event) {
    case kMacEvMeAutoTrans:
      kind = 9;
      // When both sets are assigned, an auto transition is looked up as two cells, one for each
      // set. For ME 1 these carry the macro ids of effects 1 and 7, and the probe grows from 16 to
      // 32 bytes. If either conversion fails, one cell is used.
      if (assign == 2 && MP2Cvt_EfftoMacEff(me, &mac) && MP2Cvt_EfftoMacEff(me + 6, &mac_sub)) {
        cells = 2;
        cell[1][0] = 9;
        cell[1][1] = mac_sub;
      }
      break;
    case kMacEvMeCut: kind = 1; break;
    case kMacEvKeyAutoTrans: kind = 7; break;
    case kMacEvKeyCut: kind = 3; break;
    case kMacEvPatternLimit:
    case kMacEvTransType: kind = 2; break;
    case kMacEvKeyTransType: kind = 4; break;
    case kMacEvNextTrans: kind = 8; break;
    default: return 0;
  }
  cell[0][0] = static_cast<uint8_t>(kind);
  cell[0][1] = mac;
  // Only key events carry a key number. For the others this byte stays 0, so the key 8 of a
  // function button never reaches the probe.
  if (event == kMacEvKeyAutoTrans || event == kMacEvKeyCut || event == kMacEvKeyTransType)
    cell[0][2] = static_cast<uint8_t>(key);
  // A pattern limit in state 2 is looked up in set mode 0.
  const int mode =
      event == kMacEvPatternLimit && effImg_MeByte(1, me, 0x95, -1, 0, 6) == 2 ? 0 : devTlyCommonMacroSetMode();
  return devTlyCommonMacroStatusIn(mode, event, dev, list, cell[0], 16 * cells);
}

// ---- type and direction ----------------------------------------------------------------------------------------
void set_trans_type_led(int type, TraTypeLamps* out) {
  // Each pair is a type value and its index in kTypeFunction. A value not listed lights nothing,
  // and lamps already set stay set, so several elements can add up in one result.
  static constexpr int kTypes[6][2] = {{2, 0}, {8, 1}, {16, 2}, {18, 3}, {4, 4}, {32, 5}};
  for (const auto& t : kTypes)
    if (t[0] == type) out->type[t[1]] = true;
}

void set_trans_direction_led(int type, int wipe, int dme_reverse, int dme_mode, TraTypeLamps* out) {
  // Only types 4 and 32 have a direction. A wipe value of 5 sets dir[0] and dir[2]. The results
  // are ORed in, so a later element cannot clear a direction lit by an earlier one.
  if (type == 4) {
    for (int i = 0; i < 3; ++i) out->dir[i] |= ((wipe >> i) & 1) != 0;
  } else if (type == 32) {
    out->dir[0] |= dme_reverse == 1;
    out->dir[1] |= dme_mode == 0;
    out->dir[2] |= dme_mode == 1;
  }
}

namespace {
// Transition type element of key k: 64 + 2k on either half, plus the
// key's key id (0x9e/0) while the ME's independent key transition
// setting (transition setup item 4) is 1.
int key_type_element(int me, int k) {
  const bool independent = effImg_SysTransValue(1, 0x04, me) == 1;
  // Key 3 reads element 70, or 71 when independent key transitions are on and its key id is
  // non-zero.
  return 64 + 2 * k + (independent && value_of(me, 0x9E, 0x00, k) != 0 ? 1 : 0);
}
}  // namespace

void tra_TypeDirectionLamps(int me, int h, int command_me, TraTypeLamps* out) {
  *out = TraTypeLamps{};
  const int v = value_of(me, 0x9A, 0x00, h);
  // A non-zero value here decides the lamps alone, and the background and keys are not looked at.
  // Value 19 gives index 15, which is function 50. An even value or one above 19 lights no type,
  // yet its direction bits are still shown.
  if (v != 0) {
    if (v % 2 == 1 && v <= 19) out->type[6 + (v - 1) / 2] = true;  // types 49..67: functions 6..9, 45..50
    const int d = value_of(me, 0x9A, 0x01, h);
    for (int i = 0; i < 3; ++i) out->dir[i] = ((d >> i) & 1) != 0;
    return;
  }
  const auto element = [&](int type_index, int wipe, int dme_index) {
    const int type = value_of(me, 0x91, -1, type_index);
    set_trans_type_led(type, out);
    set_trans_direction_led(type, wipe, value_of(me, 0x9C, 0x02, dme_index), value_of(me, 0x9C, 0x01, dme_index), out);
  };
  int a = 0, b = 0;
  next_trans(me, h, &a, &b);
  const int pgm = pgm_out_mode(me);
  // In modes 1 and 4 the lamps combine the elements chosen for the next transition. In the other
  // modes the background's type is shown whether or not it is selected, and the keys are ignored.
  const bool by_next = pgm == 1 || pgm == 4;
  if (!by_next || (a & 0x80)) element(128 * h, value_of(me, 0x9B, 0x04, h), 40 * h);
  if (!by_next) return;
  // Key 0 is the top bit, so b = 0x41 selects keys 1 and 7. Disabled keys add nothing even when
  // selected.
  for (int k = 0; k < 8; ++k)
    if (((b >> (7 - k)) & 1) && key_enabled(command_me, k))
      element(key_type_element(me, k), value_of(me, 0xB3, 0x04, k), 32 + k);
}

// ---- module tally ------------------------------------------------------------------------------------------------
void devTly_pnu_x_tra_CreateTally(NODE_BODY* node, uint8_t* area, int) {
  TraCtx c{};
  if (!ctx_of(node, area, &c)) return;
  const LgDevEntry_t* mapped = devTly_LgDevOf(&led_rec(area, 0)->addr);
  // A second block check, made on the device that record 0 maps to. A record with no mapped device
  // passes.
  if (mapped && mapped->block > 172) return;
  const int m = c.me, h = c.half, off = effTly_OffLevel();
  const int list = effTly_AttachList(c.block);

  // ME and local key displays.
  lgDev_pnu_x_tra_ME_disp(area, m, c.assign, false);
  for (int k = 0; k < 8; ++k) {
    char rate[kKeyRateText], channel[kKeyChannelText], name[kKeyNameText];
    Pnlstatus_SetKeyTransDisp(m, k, c.command_me, c.assign, rate, channel, name);
    lgDev_pnu_x_local_trans_disp_lcd(reinterpret_cast<LgDevCharDispStatus_t*>(
                                         area + lgarea::TRANS_CHR8 + static_cast<size_t>(k) * LG_REC_CHR),
                                     rate, channel, name, false);
  }

  // AUTO and CUT.
  const bool swap = tlyStup_Byte(0x9007, 0) == 1;
  // The setup byte exchanges the two functions. Lamp and macro state both use the exchanged
  // number, so an attachment stays with the button that carries it.
  const int auto_fn = swap ? 43 : 42, cut_fn = swap ? 42 : 43;
  const int bkgd_fn = effImg_MeByte(1, m, 0x96, -1, 64 * h, 7);
  set_lamp(GetPhsLedMessage(area, auto_fn, 0), tra_AutoLamp(function_state(area, c, auto_fn, list), bkgd_fn, off));
  const int cut_s = function_state(area, c, cut_fn, list);
  // CUT has no status of its own, so state 0 is off. The 1 passed as background state has no
  // effect, because the rule reads it only in state 0.
  set_lamp(GetPhsLedMessage(area, cut_fn, 0), cut_s == 0 ? TraLamp{off, 1} : tra_AutoLamp(cut_s, 1, off));

  // Macro take.
  const XptLinks& x = Xpt_Links();
  const bool editing = x.Macro_IsEditMode && x.Macro_IsEditMode() != 0;
  const bool fcb = x.macroFcbGetStatus && x.macroFcbGetStatus() == 1;
  // Lit only when the status link reports 1 and no macro is being edited. Missing links count as
  // not editing and not ready, which leaves the lamp off.
  set_lamp(GetPhsLedMessage(area, 44, 0), editing || !fcb ? TraLamp{off, 1} : TraLamp{2, 2});

  // Rate display.
  pnu_x_tra_Rate7SegDisp(reinterpret_cast<LgDevCharDispStatus_t*>(area + lgarea::TRANS_CHR10), c.conv, true);

  // Type and direction.
  TraTypeLamps td{};
  tra_TypeDirectionLamps(m, h, c.command_me, &td);

  // Function lamps.
  const TraLamp on{2, 2}, second{2, 4}, dark{off, 1};
  const uint64_t dev_ref = devSelectDevRefRgn();
  for (int t = 0; t < 16; ++t) {
    const int f = kTypeFunction[t];
    // Type lamps go through the macro override, unlike the direction, SHIFT and ADD lamps below,
    // which are written directly.
    set_attached(area, c, f, td.type[t] ? on : dark);
  }
  set_lamp(GetPhsLedMessage(area, 10, 0), effTly_KfLever(c.block, m) ? on : dark);
  set_lamp(GetPhsLedMessage(area, 26, 0), effTly_Selected(c.block, "@PNU_X_ME_TRANS@SHIFT@SHIFT_ON") ? on : dark);
  set_lamp(GetPhsLedMessage(area, 27, 0),
           effTly_Selected(c.block, "@PNU_X_ME_TRANS@TRANS@PRI_SET_OFF@ADD_ON") ? on : dark);
  // The direction order is crossed: function 28 shows dir[1] and function 29 shows dir[0].
  set_lamp(GetPhsLedMessage(area, 28, 0), td.dir[1] ? on : dark);
  set_lamp(GetPhsLedMessage(area, 29, 0), td.dir[0] ? on : dark);
  set_lamp(GetPhsLedMessage(area, 30, 0), td.dir[2] ? on : dark);
  using Transport = void (*)(const LgDevEntry_t*, uint32_t, int, int32_t*, int32_t*);
  static constexpr Transport kTransport[3] = {pnu_x_tra_dsp_free_spot_play, pnu_x_tra_dsp_free_spot_stop,
                                              pnu_x_tra_dsp_free_spot_cue};
  for (int i = 0; i < 3; ++i) {
    LgDevLedStatus_t* rec = GetPhsLedMessage(area, 31 + i, 0);
    const LgDevEntry_t* dev = rec ? devTly_LgDevOf(&rec->addr) : nullptr;
    if (!dev) continue;
    // Off is the default handed to the transport function, so the lamp is off unless that function
    // changes the pair.
    int32_t level = off, colour = 1;
    kTransport[i](dev, static_cast<uint32_t>(dev_ref), list, &level, &colour);
    set_lamp(rec, {level, colour});
  }
  const bool p2 = prg2_mode(m);
  // Without two-program mode the first delegation lamp has colour 4 and the second is off,
  // whatever the assignment. With it, assign 1 moves colour 4 to the second lamp, and assign 2
  // lights both, the first in colour 4 and the second in colour 2.
  set_lamp(GetPhsLedMessage(area, 34, 0), !p2 || c.assign == 0 || c.assign == 2 ? second : dark);
  set_lamp(GetPhsLedMessage(area, 35, 0),
           !p2 || c.assign == 0 ? dark : c.assign == 1 ? second : c.assign == 2 ? on : dark);
  const int limit = effImg_MeByte(1, m, 0x95, -1, h, 6);
  set_attached(area, c, 36, limit == 1 ? on : limit == 2 ? second : dark);
  set_lamp(GetPhsLedMessage(area, 37, 0), Pnlmain_Getptn_limit_set(c.command_me) == 1 ? on : dark);
  set_lamp(GetPhsLedMessage(area, 39, 0),
           pgm_out_mode(m) != 4 && effImg_MeByte(1, m, 0x93, -1, 0, 6) == 1 ? second : dark);
  set_off(led_rec(area, 65));

  // Key lamps.
  for (int k = 0; k < 8; ++k) {
    LgDevLedStatus_t* cut = GetPhsLedMessage(area, k, 1);
    LgDevLedStatus_t* aut = GetPhsLedMessage(area, 8 + k, 1);
    // Both lamps are put out before any macro lookup, so an attachment on a disabled key does not
    // show.
    if (!key_enabled(c.command_me, k)) {
      set_off(cut);
      set_off(aut);
      continue;
    }
    // Kind 1 numbers the key buttons separately from the functions: 0..7 for cut and 8..15 for
    // auto, as in GetPhsLedMessage.
    const LgEvConvKey_t kc{1, static_cast<uint16_t>(k), static_cast<uint16_t>(k)};
    const LgEvConvKey_t ka{1, static_cast<uint16_t>(8 + k), static_cast<uint16_t>(8 + k)};
    Pnlstatus_SetTransLed_Cut(cut, m, k, pnu_x_devTlyTransLedBtnStatus(cut, list, m, k, c.assign, &kc));
    Pnlstatus_SetTransLed_Auto(aut, m, k, pnu_x_devTlyTransLedBtnStatus(aut, list, m, k, c.assign, &ka));
  }

  // Reached only after the context and block checks, so a disabled ME makes no fader request.
  auto_fader_send(c.command_me);
}

// ---- element lamps ---------------------------------------------------------------------------------------------
void devTly_pnu_x_pri_off_CreateTally(NODE_BODY* node, uint8_t* area, int) {
  TraCtx c{};
  if (!ctx_of(node, area, &c) || simple_block(c.block)) return;
  const int pgm = pgm_out_mode(c.me);
  set_off(GetPhsLedMessage(area, 38, 0));
  // ALL has no lit state of its own. It still goes through the element path, so a macro attachment
  // can light it.
  element_led(area, c, 21, 8, false);
  int a = 0, b = 0;
  next_trans(c.me, c.half, &a, &b);
  element_led(area, c, 11, 8, (a & 0x80) != 0);
  const auto key_led = [&](int function, int k) { element_led(area, c, function, k, ((b >> (7 - k)) & 1) != 0); };
  for (int k = 0; k < 8; ++k) key_led(12 + k, k);
  // Four buttons serve eight keys: functions 22..25 show keys 0..3 while SHIFT_OFF is selected and
  // keys 4..7 otherwise.
  const int bank = effTly_Selected(c.block, "@PNU_X_ME_TRANS@SHIFT@SHIFT_OFF") ? 0 : 4;
  for (int i = 0; i < 4; ++i) key_led(22 + i, bank + i);
  // Program mode 1 hides key priority. The lamp and the display mode below use the same condition
  // and must stay in step.
  element_led(area, c, 20, 8, pgm != 1 && (a & 0x40) != 0);
  pnu_x_tra_Key_Disp(c.me, c.command_me, area, pgm != 1 && (a & 0x40) ? 2 : 0);
}

namespace {
void priority_set_lamps(NODE_BODY* node, uint8_t* area, bool next) {
  TraCtx c{};
  if (!ctx_of(node, area, &c) || simple_block(c.block)) return;
  // Elements are put out directly, without the macro override used in the pri_off tally. In the
  // next case function 20 is left out, since it is lit just below and would otherwise be switched
  // off first.
  for (int f = 11; f <= 25; ++f)
    if (!(next && f == 20)) set_off(GetPhsLedMessage(area, f, 0));
  if (next) set_lamp(GetPhsLedMessage(area, 20, 0), {2, 4});
  set_lamp(GetPhsLedMessage(area, 38, 0), {2, 2});
  if (next)
    pnu_x_tra_Key_Disp(c.me, c.command_me, area, 3);
  else if (c.command_me >= 0 && c.command_me <= 5)
    pnu_x_tra_Key_Disp(c.me, c.command_me, area, 1);
}
}  // namespace

void devTly_pnu_x_pri_crn_CreateTally(NODE_BODY* node, uint8_t* area, int) { priority_set_lamps(node, area, false); }
void devTly_pnu_x_pri_next_CreateTally(NODE_BODY* node, uint8_t* area, int) { priority_set_lamps(node, area, true); }

// ---- block clear and refresh --------------------------------------------------------------------------------------
bool GetMeInfo_S(int line, int* me, int* block) {
  if (line < 0 || line > 11) return false;
  *me = line % 6;
  *block = 144 + line;
  return Lgblock_IsDetectedBlock(*block);
}

namespace {
// The line's transition area when its block (or simple block) is detected.
uint8_t* detected_area(int line, int* me) {
  int block = 0;
  // The range is tested here as well because GetMeInfo_S also returns false for a bad line, which
  // would then go on to the block calculation.
  if (line < 0 || line > 11) return nullptr;
  if (!GetMeInfo_S(line, me, &block) && !Lgblock_IsDetectedBlock(trans_block_of_line(line))) return nullptr;
  // The area is that of the full transition block, even when only the simple block was detected.
  const long off = lgarea_offset(trans_block_of_line(line));
  return off < 0 ? nullptr : LgBlockStatus + off;
}
// Records 63 and 64 are the delegation lamps, functions 34 and 35. Clear and refresh both leave
// them as they are.
bool cleared_record(int r) { return r != 63 && r != 64; }
}  // namespace

void devTly_pnu_x_ME_TRANS_LgBlock_Status_Clear(int line) {
  int me = 0;
  uint8_t* area = detected_area(line, &me);
  if (!area) return;
  const int off = effTly_OffLevel();
  for (int r = 0; r <= kLastLedRecord; ++r) {
    if (!cleared_record(r)) continue;
    LgDevLedStatus_t* rec = led_rec(area, r);
    rec->status = 0;
    rec->lamp = static_cast<uint8_t>(off);
    rec->color = 1;
    // The stored record is reset in every case, but only one with a non-zero device number is
    // sent.
    if (rec->addr.number != 0) pnlStatus_sendMess(rec);
  }
  auto* fader = reinterpret_cast<LgDevFaderDispStatus_t*>(area + lgarea::TRANS_FADER);
  LgDevFaderDispStatus_t msg{};
  // The address must be carried over, because the whole record is replaced by this otherwise
  // zeroed message.
  msg.addr = fader->addr;
  msg.a = kFaderOutOfStep;
  *fader = msg;
  if (fader->addr.number != 0) pnlStatus_sendMess(fader);
  pnu_x_tra_key_lcd_clear(line);
  if (line >= 6) devTly_pnu_x_ME_TRANS_key_lcd_all_clear(me);
  devTly_pnu_x_ME_TRANS_NoAssien_Status_Clear(me, off);
}

void devTly_pnu_x_ME_TRANS_LgBlock_Status_Refresh(int line) {
  int me = 0;
  uint8_t* area = detected_area(line, &me);
  if (!area) return;
  for (int r = 0; r <= kLastLedRecord; ++r) {
    if (!cleared_record(r)) continue;
    LgDevLedStatus_t* rec = led_rec(area, r);
    // None of the fixed lamp pairs in the tallies uses level 4, so the stored lamp differs from
    // them on the next pass. Unlike the clear, this loop sends nothing.
    rec->lamp = 4;
    rec->color = 2;
  }
  auto* fader = reinterpret_cast<LgDevFaderDispStatus_t*>(area + lgarea::TRANS_FADER);
  fader->a = kFaderOutOfStep;
  fader->b = 48;
  // Blank stored texts: the next pass writes every display again.
  const auto blank = [](LgDevCharDispStatus_t* d) {
    for (PhsOledCharDispLine_t& l : d->disp.line) memset(l.text, 0, sizeof l.text);
  };
  blank(reinterpret_cast<LgDevCharDispStatus_t*>(area + lgarea::TRANS_CHR00));
  blank(reinterpret_cast<LgDevCharDispStatus_t*>(area + lgarea::TRANS_CHR10));
  for (int k = 0; k < 8; ++k)
    blank(reinterpret_cast<LgDevCharDispStatus_t*>(area + lgarea::TRANS_CHR8 + static_cast<size_t>(k) * LG_REC_CHR));
  for (size_t at : {lgarea::TRANS_KP0, lgarea::TRANS_KP1}) {
    auto* kp = reinterpret_cast<LgDevKeyPrioDispStatus_t*>(area + at);
    memset(kp->entry, 0, sizeof kp->entry);
  }
  devTly_pnu_x_ME_TRANS_NoAssien_Status_Clear(me, effTly_OffLevel());
}

void devTly_pnu_x_ME_TRANS_NoAssien_Status_Clear(int me, int off) {
  if (me < 0 || me > 5) return;
  uint8_t* area = LgBlockStatus + static_cast<size_t>(me) * lgarea::ME_GROUP_SIZE + lgarea::GROUP_TRANS;
  // Finds one record with a real device number to serve as an address template. For each key it
  // tries the element button, then cut, then auto.
  const LgDevLedStatus_t* key_led = nullptr;
  for (int k = 0; k < 8 && !key_led; ++k)
    for (int r : {26 + k, 8 + k, 16 + k})
      if (!key_led && led_rec(area, r)->addr.number != 0) key_led = led_rec(area, r);
  const LgDevCharDispStatus_t* key_lcd = nullptr;
  for (int k = 0; k < 8 && !key_lcd; ++k) {
    auto* d = reinterpret_cast<const LgDevCharDispStatus_t*>(area + lgarea::TRANS_CHR8 +
                                                             static_cast<size_t>(k) * LG_REC_CHR);
    if (d->addr.number != 0) key_lcd = d;
  }
  // Both templates are required. If either is missing nothing is sent, not even the lamps that
  // need only the LED one.
  if (!key_led || !key_lcd) return;
  static constexpr uint8_t kKeyDevice[16] = {34, 35, 36, 37, 26, 27, 28, 29, 38, 39, 40, 41, 30, 31, 32, 33};
  static constexpr uint8_t kKeyLcd[8] = {7, 8, 9, 10, 3, 4, 5, 6};
  const bool simple = Lgblock_IsDetectedBlock(144 + me);
  const auto off_lamp = [&](int number) {
    // Works on a copy, so the stored record keeps its own number and lamp state.
    LgDevLedStatus_t rec = *key_led;
    rec.addr.number = static_cast<uint8_t>(number);
    rec.status = 0;
    rec.lamp = static_cast<uint8_t>(off);
    rec.color = 1;
    pnlStatus_sendMess(&rec);
  };
  for (int page = 0; page < 2; ++page) {
    for (int j = 0; j < 27; ++j) {
      int64_t code = 0;
      // The offset steps 16 bytes per button, 432 per page of 27 buttons and 864 per ME: ME 1,
      // page 1, button 2 is 1328 bytes in. Codes 0..50 are real functions and are skipped, as is a
      // failed read. The unsigned cast turns a negative code into a large one, so it counts as
      // unassigned.
      if (!lgStup_engI64(lgstup::TRANS_FUNC_A + 864 * size_t(me) + 432 * size_t(page) + 16 * size_t(j), &code) ||
          static_cast<uint64_t>(code) <= 50)
        continue;
      // A simple block numbers its buttons differently: j 14 is device 4 there and device 15 on a
      // full block.
      off_lamp(simple ? pnu_x_S_TransTypeBtnAssign[j] + 1 : j + 1);
    }
    for (int b = 0; b < 16; ++b) {
      int64_t code = 0;
      // The key buttons follow the same scheme with 16 per page, and codes 0..15 are the valid cut
      // and auto numbers.
      if (!lgStup_engI64(lgstup::TRANS_FUNC_B + 256 * size_t(2 * me + page) + 16 * size_t(b), &code) ||
          static_cast<uint64_t>(code) <= 15)
        continue;
      off_lamp(kKeyDevice[b]);
      // Only the first eight buttons of a page have a text display to blank. It too is written
      // through a copy of the template.
      if (b < 8) {
        LgDevCharDispStatus_t d = *key_lcd;
        d.addr.number = kKeyLcd[b];
        lgDev_pnu_x_local_trans_disp_lcd(&d, "", "        ", "        ", true);
      }
    }
  }
}
