#include "pnu_x_eff_tly/key_fader_tly.h"

#include <atomic>
#include <cstring>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_dsk.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_eff_tly/eff_tly_common.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_eff_tly/tra_disp.h"
#include "pnu_x_eff_tly/tra_fader.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_access.h"
#include "setup/setup_keyer.h"
#include "setup/setup_system.h"
#include "setup/setup_trans.h"

namespace {

constexpr int kSlots = 4;
constexpr int kNoMe = 255;
// LED records of the area.
constexpr int kLedSs = 0, kLedStore = 1, kLedShift = 2, kLedUndo = 3, kLedCut = 4, kLedAuto = 8, kLedDeleg = 12,
              kLedType = 16, kLedTypeN = 7, kLedRegister = 23;

LgDevLedStatus_t* led(uint8_t* area, int r) {
  return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::KF_LED + static_cast<size_t>(r) * LG_REC_LED);
}
LgDevCharDispStatus_t* chr(uint8_t* area, int n) {
  return reinterpret_cast<LgDevCharDispStatus_t*>(area + lgarea::KF_CHR + static_cast<size_t>(n) * LG_REC_CHR);
}
void off(LgDevLedStatus_t* rec) { lgDev_pnu_x_key_fader_button_led(rec, effTly_OffLevel(), 1); }
void put(LgDevLedStatus_t* rec, TraLamp l) {
  if (l.level >= 0) lgDev_pnu_x_key_fader_button_led(rec, l.level, l.colour);
}

bool protected_me(int me) { return me >= 0 && me <= 5 && PNU_X_P_dele_inhibit_ck(me) == 1; }

// A key fader slot: its ME (255 none) and key code.
struct KfSlot {
  int me, code;
  int key() const { return code >= 32 && code <= 39 ? code - 32 : -1; }
};
// The module's slots, its delegation word and its primary slot.
struct KfModule {
  int module;
  KfSlot slot[kSlots];
  int word, primary;
};
bool module_of(const NODE_BODY* node, uint8_t* area, KfModule* m) {
  if (!node || !area || devTly_check_inhibit(node)) return false;
  m->module = Lgblock_ConvKeyFaderToModuleNo(node->block);
  uint8_t dt[2 * kSlots];
  if (m->module < 0 || m->module > 3 || !Pnlmain_Getdsk_fader_setup_dt(m->module, dt)) return false;
  for (int s = 0; s < kSlots; ++s) m->slot[s] = {dt[s], dt[kSlots + s]};
  m->word = GinitSts_DskFaderDelegGet(m->module);
  m->primary = GinitSts_DskFaderPrimarySlot(m->word);
  return true;
}

bool key_enabled(int me, int key) { return effTly_KeyEnabled(me, key); }

int value_of(int me, uint8_t code, int sub, int index) { return effImg_MeValue(1, me, code, sub, index); }
bool independent(int me) { return effImg_SysTransValue(1, 0x04, me) == 1; }
int key_id(int me, int key) { return value_of(me, 0x9E, 0x00, key); }


constexpr char kBlank2[] = "  ";

// The four slot displays and register lamps of module `m`.
void slot_displays(const KfModule& m, NODE_BODY* node, uint8_t* area);

}  // namespace

// ---- writers ---------------------------------------------------------------------------------------
void lgDev_pnu_x_key_fader_button_led(LgDevLedStatus_t* rec, int level, int colour) {
  lgDev_pnu_x_tra_led(rec, level, colour);
}

void lgDev_key_fader_led_me(int me, LgDevLedStatus_t* rec, int level, int colour) {
  if (protected_me(me))
    off(rec);
  else
    lgDev_pnu_x_key_fader_button_led(rec, level, colour);
}

// ---- slot lamp rules ---------------------------------------------------------------------------------
TraLamp kf_AutoTransLamp(int a, bool take, int f, int k, bool t, bool prot, int off) {
  const TraLamp l = tra_KeyAutoLamp(a, f, take, k, t, off);
  // The take-button rows but the attached one are written plainly.
  const bool rule = a == 1 || !take;
  return prot && rule && l.level >= 0 ? TraLamp{off, 1} : l;
}

TraLamp kf_CutLamp(int c, int k, bool bus, bool dme, bool prot, int off) {
  const TraLamp l = tra_KeyCutLamp(c, k, bus, dme, off);
  return prot && l.level >= 0 ? TraLamp{off, 1} : l;
}

int kf_TypePosition(int type) {
  constexpr int kTypes[kLedTypeN] = {2, 4, 8, 16, 18, 20, 32};
  for (int i = 0; i < kLedTypeN; ++i)
    if (kTypes[i] == type) return i;
  return -1;
}

// ---- module --------------------------------------------------------------------------------------------
bool devTly_check_inhibit(const NODE_BODY* node) {
  if (!node) return false;
  const int module = Lgblock_ConvKeyFaderToModuleNo(node->block);
  return module >= 0 && module <= 3 && pnlStup_DskFaderModuleInhibit_GetStatus(module) == 1;
}

void auto_dsk_fader_send(int me, int key_code) { effTly_FaderRequest(me, 1, key_code); }

namespace {
// The macro-attach override of a type lamp for the primary slot `slot`,
// the module's attachment list and the slot ME's main/sub assign.
void attach_state(const KfSlot& slot, uint16_t list, int assign, const LgDevLedStatus_t* rec, int* level,
                  int* colour) {
  if (!rec || slot.me < 0 || slot.me > 5 || slot.key() < 0) return;
  const int state = pnu_x_devTlyTransLedBtnStatus(rec, list, slot.me, slot.key(), assign, nullptr);
  if (state == 1) *level = 3, *colour = 4;
  if (state == 2 || state == 3) *level = 3, *colour = 2;
}
}  // namespace

void PNU_X_KEY_FADER_mac_attach_auto_set(int block, const LgDevLedStatus_t* rec, int* level, int* colour) {
  const int module = Lgblock_ConvKeyFaderToModuleNo(block);
  uint8_t dt[2 * kSlots];
  if (!rec || module < 0 || module > 3 || !Pnlmain_Getdsk_fader_setup_dt(module, dt)) return;
  const int p = GinitSts_DskFaderPrimarySlot(GinitSts_DskFaderDelegGet(module));
  const KfSlot slot{dt[p], dt[kSlots + p]};
  if (slot.me > 5) return;
  attach_state(slot, effTly_AttachList(block), MP2MainSubAssignGetdata(slot.me), rec, level, colour);
}

// ---- node tallies -------------------------------------------------------------------------------------
void devTly_PNU_X_KEY_FADER(NODE_BODY* node, uint8_t* area, int) {
  KfModule m{};
  if (!module_of(node, area, &m)) return;
  const int o = effTly_OffLevel();
  const bool take = pnlStup_LocalTrans_TakeButtonMode_Get();
  const uint16_t list = effTly_AttachList(node->block);
  for (int s = 0; s < kSlots; ++s) {
    const KfSlot& sl = m.slot[s];
    const int key = sl.key();
    // Delegation lamp.
    LgDevLedStatus_t* deleg = led(area, kLedDeleg + s);
    if (((m.word >> (2 * s)) & 3) == 3 && sl.me != kNoMe && key_enabled(sl.me, key))
      lgDev_key_fader_led_me(sl.me, deleg, 2, 2);
    else
      off(deleg);
    // CUT and AUTO TRANS.
    LgDevLedStatus_t* cut = led(area, kLedCut + s);
    LgDevLedStatus_t* aut = led(area, kLedAuto + s);
    if (sl.me == kNoMe || sl.me > 5) {
      off(cut), off(aut);
      continue;
    }
    if (key < 0) continue;
    if (!key_enabled(sl.me, key)) {
      off(cut), off(aut);
      continue;
    }
    const int a = pnu_x_devTlyTransLedBtnStatus(aut, list, sl.me, key, 0, nullptr);
    const int c = pnu_x_devTlyTransLedBtnStatus(cut, list, sl.me, key, 0, nullptr);
    const int f = value_of(sl.me, 0x96, -1, sl.code);
    const int k = value_of(sl.me, 0x9E, 0x04, key);
    int t1 = 0, t2 = 0;
    Tra_Key_tally_flg(sl.me, key, &t1, &t2);
    const bool bus = t1 == 1 || t2 == 1;
    const bool dme = PNU_X_dme_tally_info(sl.me, key).on_air;
    const bool prot = protected_me(sl.me);
    put(aut, kf_AutoTransLamp(a, take, f, k, bus || dme, prot, o));
    put(cut, kf_CutLamp(c, k, bus, dme, prot, o));
  }
  const KfSlot& p = m.slot[m.primary];
  if (p.me >= 0 && p.me <= 5 && !protected_me(p.me)) auto_dsk_fader_send(p.me, p.code);
}

void devTly_PNU_X_KEY_FADER_type(NODE_BODY* node, uint8_t* area, int) {
  KfModule m{};
  if (!module_of(node, area, &m)) return;
  const KfSlot& p = m.slot[m.primary];
  const int key = p.key();
  const bool enabled = key_enabled(p.me, key);
  int position = -1;
  if (enabled && p.me != kNoMe) {
    int side = 0;
    bool shift_lit = false;
    if (independent(p.me)) {
      const int id = key_id(p.me, key) != 0 ? 1 : 0;
      const char* name = node_getName(node);
      const bool shift_off = name && strstr(name, "SHIFT_OFF");
      side = shift_off ? id : 1 - id;
      shift_lit = !shift_off;
    }
    if (shift_lit)
      lgDev_key_fader_led_me(p.me, led(area, kLedShift), 2, 2);
    else
      lgDev_key_fader_led_me(p.me, led(area, kLedShift), effTly_OffLevel(), 1);
    position = kf_TypePosition(effImg_MeByte(1, p.me, 0x91, -1, 2 * p.code + side, 8));
  } else {
    off(led(area, kLedShift));
  }
  const uint16_t list = effTly_AttachList(node->block);
  const int assign = p.me >= 0 && p.me <= 5 ? MP2MainSubAssignGetdata(p.me) : 0;
  for (int i = 0; i < kLedTypeN; ++i) {
    LgDevLedStatus_t* rec = led(area, kLedType + i);
    if (p.me == kNoMe || p.me > 5) {
      off(rec);
      continue;
    }
    int level = effTly_OffLevel(), colour = 1;
    if (i == position) level = 2, colour = 2;
    attach_state(p, list, assign, rec, &level, &colour);
    lgDev_key_fader_led_me(p.me, rec, level, colour);
  }
}

void devTly_PNU_X_KEY_FADER_ss_on(NODE_BODY* node, uint8_t* area, int) {
  KfModule m{};
  if (!module_of(node, area, &m)) return;
  const KfSlot& p = m.slot[m.primary];
  const int key = p.key();
  const bool shown = key_enabled(p.me, key) && p.me != kNoMe;
  if (shown)
    lgDev_key_fader_led_me(p.me, led(area, kLedSs), 2, 2);
  else
    off(led(area, kLedSs));
  const EffTlyLinks& k = EffTly_Links();
  const int current = shown && k.K_SS_Region_getSSCurRegNo_Disp ? k.K_SS_Region_getSSCurRegNo_Disp(p.me, key) : 0;
  for (int r = 1; r <= 4; ++r) {
    LgDevLedStatus_t* rec = led(area, kLedRegister + r - 1);
    LgDevCharDispStatus_t* disp = chr(area, r - 1);
    if (!shown) {
      off(rec);
      lgDev_pnu_x_local_trans_disp_lcd(disp, "", kBlank2, " ", false);
      continue;
    }
    const bool filled = k.K_SS_Region_SSisFilled && k.K_SS_Region_SSisFilled(p.me, key, r) == 1;
    if (filled)
      lgDev_key_fader_led_me(p.me, rec, 2, r == current ? 4 : 2);
    else
      lgDev_key_fader_led_me(p.me, rec, effTly_OffLevel(), 1);
    const char* label = k.K_SS_Region_getSSLabel ? k.K_SS_Region_getSSLabel(p.me, key, r) : nullptr;
    char upper[kKeyNameText] = {};
    StrToUpper(label ? label : "", upper, sizeof upper);
    upper[kKeyNameText - 1] = 0;
    lgDev_pnu_x_local_trans_disp_lcd(disp, "", kBlank2, upper, false);
  }
  const bool store = k.PNU_X_G_dk_ss_store_sw && k.PNU_X_G_dk_ss_store_sw(m.module) == 1;
  if (store)
    lgDev_pnu_x_key_fader_button_led(led(area, kLedStore), 2, 2);
  else
    off(led(area, kLedStore));
  // One flash per undo: the flag is taken as it is read.
  const bool undo = k.PNU_X_G_dsk_kss_undo_take && k.PNU_X_G_dsk_kss_undo_take(m.module) == 1;
  if (undo)
    lgDev_pnu_x_key_fader_button_led(led(area, kLedUndo), 4, 2);
  else
    off(led(area, kLedUndo));
}

void devTly_PNU_X_KEY_FADER_ss_off(NODE_BODY* node, uint8_t* area, int) {
  KfModule m{};
  if (!module_of(node, area, &m)) return;
  off(led(area, kLedStore)), off(led(area, kLedUndo)), off(led(area, kLedSs));
  slot_displays(m, node, area);
}

void dsk_tra_lcd_disp(NODE_BODY* node, uint8_t* area) {
  KfModule m{};
  if (module_of(node, area, &m)) slot_displays(m, node, area);
}

namespace {
void slot_displays(const KfModule& m, NODE_BODY* node, uint8_t* area) {
  const bool shift_off = effTly_Selected(node->block, "@PNU_X_KEY_FADER@SHIFT@SHIFT_OFF");
  for (int s = 0; s < kSlots; ++s) {
    const int me = m.slot[s].me > 5 ? kNoMe : m.slot[s].me;
    const int key = m.slot[s].key();
    LgDevLedStatus_t* rec = led(area, kLedRegister + s);
    LgDevCharDispStatus_t* disp = chr(area, s);
    if (me == kNoMe || protected_me(me) || !key_enabled(me, key)) {
      off(rec);
      lgDev_pnu_x_local_trans_disp_lcd(disp, "", kBlank2, " ", false);
      continue;
    }
    lgDev_key_fader_led_me(me, rec, effTly_OffLevel(), 1);
    const int source_me = Pnlmain_GetKeyAUXDeleg(me + 6) != 255 ? me + 6 : me;
    // The rate and type of the side the module shows.
    int side = 0;
    if (independent(me)) {
      const int id = key_id(me, key) != 0 ? 1 : 0;
      side = shift_off ? id : 1 - id;
    }
    char rate[kKeyRateText], channel[kKeyChannelText], name[kKeyNameText];
    tra_KeyTransDispSide(me, key, source_me, side, rate, channel, name);
    lgDev_pnu_x_local_trans_disp_lcd(disp, rate, channel, name, false);
  }
}
}  // namespace

// ---- fader indicator ---------------------------------------------------------------------------------
namespace {
constexpr uint16_t kNonSyncIndicatorItem = 0x908A;
constexpr int kDelegatedSlot = 254;
// Before direction and pattern-limit run flag per (module, slot); written
// on "Panel Status" only, read by the debugger.
std::atomic<uint8_t> TR_DSK_BFOR_DIR[4][kSlots];
std::atomic<uint8_t> TR_DSK_NONSYNC_FLG[4][kSlots];

int slot_memory(std::atomic<uint8_t> (*mem)[kSlots], int module, int slot) {
  return module >= 0 && module < 4 && slot >= 0 && slot < kSlots ? mem[module][slot].load(std::memory_order_relaxed)
                                                                  : -1;
}
// Fader direction status (first parameter) of key `code` in a unit's image.
int key_direction(int unit, int me, int code) { return effImg_MeByte(unit, me, 0x94, -1, code, 7); }
}  // namespace

int Pnlstatus_GetTr_DskBforDir(int module, int slot) { return slot_memory(TR_DSK_BFOR_DIR, module, slot); }
int Pnlstatus_GetTr_DskNonSyncFlg(int module, int slot) { return slot_memory(TR_DSK_NONSYNC_FLG, module, slot); }

int lgDev_pnu_x_key_fader_led(LgDevFaderDispStatus_t* record, const LgDevFaderDispStatus_t* work) {
  return lgDev_pnu_x_tra_fader_led(record, work);
}

int kf_FaderDirection(bool running, uint16_t v, int f, int lever, uint8_t* before, uint8_t* nonsync) {
  if (running) {
    if (f != 0) return 3;
    if (v == 0) return lever;
    return lever == 1 ? 2 : lever == 2 ? 1 : 3;
  }
  const int b = *before;
  if (lever == b) return b;
  if (v == 0 || *nonsync == 1) {
    *before = static_cast<uint8_t>(lever);
    *nonsync = 0;
    return lever;
  }
  if (b != 0) return b;  // the pattern limit keeps the way shown before
  *before = static_cast<uint8_t>(lever);
  return lever;
}

void pnu_x_dsk_pnl_fader_tally_v(int block) {
  const int module = Lgblock_ConvKeyFaderToModuleNo(block);
  const long off = lgarea_offset(block);
  if (module < 0 || module > 3 || pnlStup_DskFaderModuleInhibit_GetStatus(module) == 1 || off < 0 ||
      lgarea_size(block) < lgarea::KF_SIZE)
    return;
  uint8_t dt[2 * kSlots];
  if (!Pnlmain_Getdsk_fader_setup_dt(module, dt)) return;
  auto* rec = reinterpret_cast<LgDevFaderDispStatus_t*>(LgBlockStatus + off + lgarea::KF_FADER);
  const int word = GinitSts_DskFaderDelegGet(module);
  const int primary = GinitSts_DskFaderPrimarySlot(word);

  LgDevFaderDispStatus_t work{};
  work.addr = rec->addr;
  work.g = tlyStup_Byte(kNonSyncIndicatorItem, 0) != 0 ? 1 : 0;
  const int primary_me = dt[primary];
  if (primary_me > 5 || !pnu_x_xpt_MeEnabled(primary_me)) {
    lgDev_pnu_x_key_fader_led(rec, &work);
    return;
  }
  work.a = rec->a, work.b = rec->b, work.c = rec->c, work.d = rec->d, work.e = rec->e, work.f = rec->f;

  // Lever out of step: the first such pass after start sends even an
  // unchanged 19.
  const int hard = PnlmainV_GetHardNonSyncSwDsk(module);
  if (hard == 1) {
    if (PnlmainV_GetInitNonSyncSwDsk(module) == hard) {
      rec->a = 0;
      PnlmainV_SetInitNonSyncSwDsk(module, 255);
    }
    work.a = kFaderOutOfStep, work.c = 0;
    lgDev_pnu_x_key_fader_led(rec, &work);
    return;
  }
  const int used = Get_dsk_fader_setup_op_used(module);
  int s;
  if (used >= 0 && used < kSlots) {
    s = used;
  } else if (used == kDelegatedSlot) {
    s = primary;
  } else {  // no fader (255), and any other value
    work.a = kFaderOutOfStep, work.c = 0;
    lgDev_pnu_x_key_fader_led(rec, &work);
    return;
  }
  const KfSlot slot{dt[s], dt[kSlots + s]};
  if (slot.me > 5 || protected_me(slot.me)) {
    work.c = 0;
    lgDev_pnu_x_key_fader_led(rec, &work);
    return;
  }
  const int me = slot.me, code = slot.code;
  const int r = key_direction(1, me, code);
  // The position was turned to host order when it was stored.
  const auto v = static_cast<uint16_t>(effImg_MeByte(1, me, 0xA8, -1, code, 7) |
                                       effImg_MeByte(1, me, 0xA8, -1, code, 8) << 8);
  const int f = value_of(me, 0x96, -1, code);
  const int lever = PnlmainV_GetTr_DskDirPl(module, s);
  uint8_t before = TR_DSK_BFOR_DIR[module][s].load(std::memory_order_relaxed);
  uint8_t nonsync = TR_DSK_NONSYNC_FLG[module][s].load(std::memory_order_relaxed);
  if (v != 0 && r == 3) nonsync = 1;
  const bool running = r == 3 || (pnlStup_getSwrDpdlMode() == 1 && key_direction(2, me, code) == 3);
  const int d = kf_FaderDirection(running, v, f, lever, &before, &nonsync);
  TR_DSK_BFOR_DIR[module][s].store(before, std::memory_order_relaxed);
  TR_DSK_NONSYNC_FLG[module][s].store(nonsync, std::memory_order_relaxed);
  fader_indicator_dsp(me, module * 16 + me, code, v, d, 0, &work);
  lgDev_pnu_x_key_fader_led(rec, &work);
  if (f == 0) auto_dsk_fader_send(me, code);
}

void KfFader_ResetForTest() {
  for (auto& m : TR_DSK_BFOR_DIR)
    for (auto& b : m) b.store(0);
  for (auto& m : TR_DSK_NONSYNC_FLG)
    for (auto& b : m) b.store(0);
}
