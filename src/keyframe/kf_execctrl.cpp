// The transition rate entry of the keyframe ten-key link, the keyframe
// keys of the utility module, and the installer of both.
#include <cstdio>
#include <cstring>

#include "common/flog.h"
#include "common/timecode.h"
#include "keyframe/kf_tklink.h"
#include "kf_tklink_int.h"
#include "lgblock/lgblock_setup.h"
#include "setup/setup_master.h"
#include "macro/macro_record.h"
#include "menu_if/pnlmacrocmd.h"
#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlstate/pnlstate.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "pnu_x_tky/tky_sstenkey.h"
#include "pnu_x_tky/tky_trrate.h"
#include "pnu_x_xpt/xpt_links.h"
#include "slots/pnlcmd_slots.h"
#include "snapshot/ss_region.h"
#include "macro/macro_track.h"

namespace {
KfLinkRecord& R() { return KfRec(); }
const KfTkLinks& TL() { return KfTL(); }
constexpr int kLargestRate = 999;
constexpr int kPacketPanelSetup = 10;
constexpr uint8_t kCmdAutoTransRate = 0x98;

// ---- the rate line ----------------------------------------------------------------------------------------
// Region of a transition unit (P/P, ME1..ME5, P/PS, ME1S..ME5S).
int UnitRegion(int unit) { return NU_TrTenKey_convTrRgn2SsRgn(unit); }

int RateFrames(int bcd) { return ((bcd >> 8) & 0xF) * 100 + ((bcd >> 4) & 0xF) * 10 + (bcd & 0xF); }
int RateBcd(int frames) { return (frames / 100 % 10) << 8 | (frames / 10 % 10) << 4 | (frames % 10); }

// The current rate into the line's rate columns.
void PutRate(char* t, const char c[4]) {
  if (R().linkTimeFormat) {
    t[9] = c[0];
    t[10] = c[1];
    if (c[1] != ' ') t[11] = ':';
    t[12] = c[2];
    t[13] = c[3];
  } else {
    t[11] = c[1];
    t[12] = c[2];
    t[13] = c[3];
  }
}

int FirstRateColumn(const char* t) {
  for (int c = 9; c <= 13; ++c)
    if (t[c] != ' ' && t[c] != ':') return c;
  return 13;
}

// Typed digits to frames: seconds-and-frames through the timecode rate.
int TypedFrames(bool* ok) {
  KfLinkRecord& r = R();
  *ok = true;
  if (!r.linkTimeFormat) return KfDigit(0) * 100 + KfDigit(1) * 10 + KfDigit(2);
  const char tens = r.linkDigits[2] == ' ' ? '0' : r.linkDigits[2];
  const int s = KfDigit(0) * 10 + KfDigit(1), f = KfDigit(2) * 10 + KfDigit(3);
  if (tens > '2' || f >= KfFps()) {
    *ok = false;
    return 0;
  }
  int32_t fields = 0;
  TcCnvHMSFField(&fields, Bcd(s) << 8 | Bcd(f), static_cast<uint8_t>(sysGetSystemTCRef()));
  const int frames = fields / 2;
  if (frames > kLargestRate) *ok = false;
  return frames;
}

void ShowCurrent() {
  KfLinkRecord& r = R();
  r.linkInit = KF_LINK_INIT_ON;
  r.linkNegative = 0;
  KfRateLine();
}
void Beep() { Beeper_beep(0); }

void SendFrames(int frames) { send_rov3_auto_trans_rate(RateBcd(frames)); }
}  // namespace

void Pnlmain_FormatTrnsRateDisp() {
  char* t = R().linkText;
  const NU_TrRateRecord* rec = NU_TrTenKey_getRecord();
  const char* name = rec->unit <= 11 ? SS_Region_getName(UnitRegion(rec->unit)) : "";
  if (!name) name = "";
  while (*name == ' ') ++name;
  for (int i = 0; i < 4 && name[i]; ++i) t[i] = name[i];
  if (rec->key >= 32 && rec->key <= 39) {
    t[5] = 'K';
    t[6] = static_cast<char>('1' + rec->key - 32);
  }
}

void kf_tkLinkGetTrnsRate(char out[4]) {
  const int rate = nu_get_TransAutoTransRate();
  char c[4] = {' ', ' ', ' ', ' '};
  if (R().linkTimeFormat) {
    uint32_t tc = 0;
    TcCnvFieldHMSF(&tc, RateFrames(rate) * 2, static_cast<uint8_t>(sysGetSystemTCRef()));
    c[0] = static_cast<char>('0' + ((tc >> 12) & 0xF));
    c[1] = static_cast<char>('0' + ((tc >> 8) & 0xF));
    c[2] = static_cast<char>('0' + ((tc >> 4) & 0xF));
    c[3] = static_cast<char>('0' + (tc & 0xF));
  } else {
    c[1] = static_cast<char>('0' + ((rate >> 8) & 0xF));
    c[2] = static_cast<char>('0' + ((rate >> 4) & 0xF));
    c[3] = static_cast<char>('0' + (rate & 0xF));
  }
  for (int i = 0; i < 3 && (c[i] == '0' || c[i] == ' '); ++i) c[i] = ' ';
  std::memcpy(out, c, 4);
}

int kf_TrInputDataCheck(int* out) {
  bool ok = false;
  const int frames = TypedFrames(&ok);
  if (!ok) return 0;
  *out = frames;
  return 1;
}

void send_rov3_auto_trans_rate(int bcd_rate) {
  const NU_TrRateRecord* rec = NU_TrTenKey_getRecord();
  if (rec->unit > 11 || !(rec->key == 0 || (rec->key >= 32 && rec->key <= 39))) return;
  uint8_t b[10];
  const uint16_t count = 8;
  std::memcpy(b, &count, sizeof count);
  b[2] = static_cast<uint8_t>(rec->unit < 6 ? rec->unit : rec->unit - 6);
  b[3] = kCmdAutoTransRate;
  b[4] = 0;
  b[5] = rec->unit < 6 ? 1 : 2;
  b[6] = rec->key;
  b[7] = rec->meKeyRateFlag == 1 && rec->keyRateFlag == 1 ? 1 : 0;
  b[8] = static_cast<uint8_t>(bcd_rate >> 8);
  b[9] = static_cast<uint8_t>(bcd_rate);
  const int simul = lgStup_simulMode();
  pnlMain_sendMessPID(simul == 2 || simul == 3 ? 128 : 1, kPacketPanelSetup, b, sizeof b);
}

void KF_ExecCtrl_transRate() {
  KfLinkRecord& r = R();
  if (r.linkKind == KF_LINK_TRANSRATE) {
    kf_TenkeyLinkOff();
    return;
  }
  static constexpr LgDevEntry_t kDevice{122, 6, 0x120};
  r.linkKind = KF_LINK_TRANSRATE;
  r.linkDigitCount = 3;
  r.linkFormat = 5;
  r.linkInit = KF_LINK_INIT_ON;
  r.linkTimeFormat = 0;
  kf_clearText(KF_LINK_TRANSRATE);
  linkTo10Key(&kDevice, r.linkText, kf_callBack_TenkeyLink);
}

void KfRateLine() {
  KfLinkRecord& r = R();
  char* t = r.linkText;
  std::memset(t, ' ', 16);
  t[16] = t[17] = t[18] = 0;
  Pnlmain_FormatTrnsRateDisp();
  t[12] = t[13] = ' ';
  if (r.linkInit != KF_LINK_INIT_OFF) {
    char c[4];
    kf_tkLinkGetTrnsRate(c);
    PutRate(t, c);
  } else if (r.linkTimeFormat) {
    const char c[4] = {r.linkDigits[0], r.linkDigits[1], r.linkDigits[2], r.linkDigits[3]};
    PutRate(t, c);
  } else {
    const char c[4] = {' ', r.linkDigits[0], r.linkDigits[1], r.linkDigits[2]};
    PutRate(t, c);
  }
  if (r.linkNegative) t[FirstRateColumn(t) - 1] = '-';
  t[14] = 0;
}

void KfRateEnter() {
  KfLinkRecord& r = R();
  if (r.linkInit != KF_LINK_INIT_OFF || !KfAnyTyped()) return;
  if (r.linkNegative) {
    ShowCurrent();
    return;
  }
  int frames = 0;
  if (!kf_TrInputDataCheck(&frames)) {
    Beep();
    ShowCurrent();
    return;
  }
  SendFrames(frames);
  r.linkInit = KF_LINK_INIT_ON;
  kf_TenkeyLinkOff();
}

void KfRateRelative() {
  KfLinkRecord& r = R();
  int amount = 0;
  if (r.linkInit != KF_LINK_INIT_OFF) {
    amount = RateFrames(nu_get_TransAutoTransRate());
  } else if (!kf_TrInputDataCheck(&amount)) {
    // The sign returns to positive, as after the other refusals.
    Beep();
    ShowCurrent();
    return;
  }
  const int current = RateFrames(nu_get_TransAutoTransRate());
  const int result = r.linkNegative ? current - amount : current + amount;
  if (result < 0 || result > kLargestRate) {
    Beep();
    ShowCurrent();
    return;
  }
  SendFrames(result);
  r.linkInit = KF_LINK_INIT_ON;
  KfRateLine();
}

void KfRateFormatSwitch() {
  KfLinkRecord& r = R();
  const bool to_time = !r.linkTimeFormat;
  if (r.linkInit != KF_LINK_INIT_OFF) {
    r.linkTimeFormat = to_time ? 1 : 0;
    r.linkDigitCount = to_time ? 4 : 3;
    KfRateLine();
    return;
  }
  char slots[4];
  if (to_time) {
    // Frames to seconds and frames.
    slots[0] = 0;
    for (int i = 0; i < 3; ++i) slots[i + 1] = r.linkDigits[i] == ' ' ? 0 : r.linkDigits[i];
    nu_F4T_wrapper(slots);
  } else {
    bool ok = false;
    int frames = 0;
    for (int i = 0; i < 4; ++i) slots[i] = r.linkDigits[i] == ' ' ? 0 : r.linkDigits[i];
    (void)ok;
    nu_T4F_wrapper(slots);  // a result above 999 shows 999
    frames = (slots[1] ? slots[1] - '0' : 0) * 100 + (slots[2] ? slots[2] - '0' : 0) * 10 +
             (slots[3] ? slots[3] - '0' : 0);
    slots[0] = 0;
    slots[1] = static_cast<char>('0' + frames / 100);
    slots[2] = static_cast<char>('0' + frames / 10 % 10);
    slots[3] = static_cast<char>('0' + frames % 10);
  }
  r.linkTimeFormat = to_time ? 1 : 0;
  r.linkDigitCount = to_time ? 4 : 3;
  std::memset(r.linkDigits, ' ', sizeof r.linkDigits);
  for (int i = 0; i < r.linkDigitCount; ++i) {
    const char c = slots[4 - r.linkDigitCount + i];
    r.linkDigits[i] = c ? c : ' ';
  }
  KfBlankLeading();
  KfRateLine();
}

// ---- the keyframe keys ---------------------------------------------------------------------------------------
namespace {
template <typename F, typename... A>
void Post(F f, A... args) {
  const REGION_SELECT sel = KfSel();
  if (f) f(&sel, args...);
}
// A toggle read from the reference region: 0 sends 1, 1 sends 0.
void Toggle(int (*get)(const REGION_SELECT*), void (*send)(const REGION_SELECT*, uint8_t)) {
  const REGION_SELECT ref = KfRef();
  const int v = get ? get(&ref) : 0;
  if (v == 0 || v == 1) Post(send, static_cast<uint8_t>(v == 0 ? 1 : 0));
}

// The setup master's switch: keyframe run, rewind and direction act on
// every region while none is selected.
constexpr size_t kMasterTlRegion = 996791;
bool AllRegionsWhenNone() { return SetupMasterPanel && SetupMasterPanel[kMasterTlRegion] == 1; }

int LastKf(const REGION_SELECT& ref) { return KfNumber(ref, 1); }

// The effect module's check of a from-to range (1 accepted).
int IsRangeFromTo(int mode, int from, int to, const REGION_SELECT& ref) {
  if (mode != 2) return 1;
  const int last = LastKf(ref);
  const bool under = from == 0 && to == 0, over = from > last && to > last;
  if (!under && !over) return 1;
  {
    const std::lock_guard<std::mutex> hold(KfLink_RangeLock());
    R().kfRangeFrom = R().kfRangeTo = 0;
  }
  if (DbgEcho_On(ECHO_PNL)) flog2("pnl", DBG_PFX "%s :%s\n", "Pnlmain_IsRange_FromTo", over ? "Over" : "Under");
  return 0;
}

enum RangeOp { kCopy, kDelete, kModify };
// The current event of the menu's macro edit.
int MacroCurrentEvent() { return PnlMacroCmd_View().current_event; }

void RangeAnswer(RangeOp op, int clear, int* mode, int* from, int* to, int range_mode, int range_confirmed) {
  KfLinkRecord& r = R();
  const int current = MacroCurrentEvent();
  // The menu link calls this on "Panel Status": the range fields are read
  // and written under their lock, released before the link is taken down.
  std::unique_lock<std::mutex> hold(KfLink_RangeLock());
  const bool open = r.linkKind == KF_LINK_FROM_TO;
  const int f = r.kfRangeFrom, t = r.kfRangeTo;
  const auto ascending = [&] {
    *mode = 2;
    *from = f < t ? f : t;
    *to = f < t ? t : f;
  };
  const auto none = [&] {
    *mode = 0;
    *from = *to = current;
    r.kfRangeFrom = r.kfRangeTo = static_cast<uint16_t>(*from);
  };
  switch (range_mode) {
    case 1:
      *mode = 1;
      *from = *to = 0;
      if (clear) r.kfRangeMode = 0;
      return;
    case 2:
      *mode = 2;
      *from = f;
      *to = 999;
      break;
    case 3:
      if (op == kDelete && !r.linkEntered && open) {
        *mode = 2;
        *from = f;
        *to = 999;
      } else if ((op != kDelete || r.linkEntered) && (open || range_confirmed)) {
        ascending();
      } else if (op == kCopy) {
        *mode = 0;
        *from = *to = 0;
      } else {
        none();
      }
      break;
    default:
      if (op == kCopy) {
        *mode = 0;
        *from = *to = 0;
      } else {
        none();
      }
      break;
  }
  if (*mode == 2 && clear) {
    r.kfRangeMode = 0;
    r.linkKind = KF_LINK_OFF;
    hold.unlock();
    linkTo10Key(nullptr, nullptr, nullptr);
  }
}

int RangeOperation(RangeOp op, uint8_t modify_mode) {
  static const char* const kNames[] = {"KF_ExecCtrl_copy", "KF_ExecCtrl_delete", "KF_ExecCtrl_modify"};
  const REGION_SELECT sel = KfSel(), ref = KfRef();
  int mode = 0, from = 0, to = 0;
  KfLinkRecord& r = R();
  RangeAnswer(op, 1, &mode, &from, &to, r.kfRangeMode, r.kfRangeConfirmed);
  if (!IsRangeFromTo(mode, from, to, ref)) {
    if (DbgEcho_On(ECHO_PNL)) flog2("pnl", DBG_PFX "%s :Cancel(From=%d To=%d)\n", kNames[op], from, to);
    return 0;
  }
  const auto m = static_cast<uint8_t>(mode);
  const auto a = static_cast<uint16_t>(from), b = static_cast<uint16_t>(to);
  switch (op) {
    case kCopy: if (TL().TLKF_SendCopy) TL().TLKF_SendCopy(&sel, &ref, m, a, b); break;
    case kDelete: if (TL().TLKF_SendDelete) TL().TLKF_SendDelete(&sel, &ref, m, a, b); break;
    case kModify: if (TL().TLKF_SendModify) TL().TLKF_SendModify(&sel, &ref, m, modify_mode, a, b); break;
  }
  r.kfRangeConfirmed = 0;
  return 1;
}
}  // namespace

void KF_ExecCtrl_insert(uint8_t mode) { Post(TL().TLKF_SendInsert, mode); }
void KF_ExecCtrl_paste(uint8_t mode) { Post(TL().TLKF_SendPaste, mode); }
void KF_ExecCtrl_undo() { Post(TL().TLKF_SendUndo); }
void KF_ExecCtrl_trimKF(uint8_t direction) {
  const REGION_SELECT ref = KfRef();
  const int16_t step = direction == 1 ? -1 : 1;
  Post(TL().TLKF_SendTrimKf, &ref, static_cast<uint16_t>(step), direction);
}
void KF_ExecCtrl_constDur() { Toggle(TL().TLKF_GetConstDur, TL().TLKF_SendConstDur); }
void KF_ExecCtrl_stopNextKF() { Toggle(TL().TLKF_GetStopNext, TL().TLKF_SendStopNext); }
void KF_ExecCtrl_effLoop() {
  const REGION_SELECT ref = KfRef();
  Post(TL().TLKF_SendEffLoop, static_cast<uint8_t>(TL().TLKF_GetEffLoop && TL().TLKF_GetEffLoop(&ref) != 0 ? 0 : 1));
}
void KF_ExecCtrl_pause() {
  const REGION_SELECT ref = KfRef();
  Post(TL().TLKF_SendPause, static_cast<uint8_t>(TL().TLKF_GetPause && TL().TLKF_GetPause(&ref) != 0 ? 0 : 1));
}

void KF_ExecCtrl_runDirection(uint8_t reverse, const LG_EV_MESSAGE* event) {
  const REGION_SELECT sel = KfSel();
  if (SS_RgnGrp_isEmpty(&sel) && AllRegionsWhenNone()) {
    Post(TL().TLKF_SendRunDir, reverse);
    return;
  }
  constexpr int kEvNormal = 30, kEvReverse = 31;
  int regions[SS_RGN_COUNT];
  int count = 0;
  for (int id = SS_RgnGrp_top(&sel); id < SS_RGN_NONE && count < SS_RGN_COUNT; id = SS_RgnGrp_next(&sel, id))
    regions[count++] = id;
  if (MacroAttachRegEventEntry_NRDIR(reverse ? kEvReverse : kEvNormal, event, regions, count) == 1)
    Post(TL().TLKF_SendRunDir, reverse);
}

int KF_ExecCtrl_delete() { return RangeOperation(kDelete, 0); }
int KF_ExecCtrl_copy() { return RangeOperation(kCopy, 0); }
int KF_ExecCtrl_modify(uint8_t mode) { return RangeOperation(kModify, mode); }

void KF_ExecCtrl_all() {
  KfLinkRecord& r = R();
  if (r.kfRangeMode == 1) {
    r.kfRangeMode = 0;
    return;
  }
  if (r.linkKind == KF_LINK_FROM_TO) kf_TenkeyLinkOff();
  r.kfRangeMode = 1;
}

void devAct_kfCopyRange(int clear, int* mode, int* from, int* to, int range_mode, int range_confirmed) {
  RangeAnswer(kCopy, clear, mode, from, to, range_mode, range_confirmed);
}
void devAct_kfDelRange(int clear, int* mode, int* from, int* to, int range_mode, int range_confirmed) {
  RangeAnswer(kDelete, clear, mode, from, to, range_mode, range_confirmed);
}
void devAct_kfModifyRange(int clear, int* mode, int* from, int* to, int range_mode, int range_confirmed) {
  RangeAnswer(kModify, clear, mode, from, to, range_mode, range_confirmed);
}

// ---- installer ----------------------------------------------------------------------------------------------
namespace {
// The utility module's keyframe keys, its view of the link record and its
// links of the ten-key.
void install_utility_keys(EffLinks& e) {
  e.KF_ExecCtrl_kfDur = KF_ExecCtrl_kfDur;
  e.KF_ExecCtrl_effDur = KF_ExecCtrl_effDur;
  e.KF_ExecCtrl_delay = KF_ExecCtrl_delay;
  e.KF_ExecCtrl_constDur = KF_ExecCtrl_constDur;
  e.KF_ExecCtrl_all = KF_ExecCtrl_all;
  e.KF_ExecCtrl_fromTo = KF_ExecCtrl_fromTo;
  e.KF_ExecCtrl_kfLoop = KF_ExecCtrl_kfLoop;
  e.KF_ExecCtrl_pause = KF_ExecCtrl_pause;
  e.KF_ExecCtrl_goToTC = KF_ExecCtrl_goToTC;
  e.KF_ExecCtrl_goToKF = KF_ExecCtrl_goToKF;
  e.KF_ExecCtrl_effLoop = KF_ExecCtrl_effLoop;
  e.KF_ExecCtrl_stopNextKF = KF_ExecCtrl_stopNextKF;
  e.KF_ExecCtrl_runDirection = [](int reverse, const LG_EV_MESSAGE* event) {
    KF_ExecCtrl_runDirection(static_cast<uint8_t>(reverse), event);
  };
  e.KF_ExecCtrl_copy = KF_ExecCtrl_copy;
  e.KF_ExecCtrl_paste = [](int after) { KF_ExecCtrl_paste(static_cast<uint8_t>(after)); };
  e.KF_ExecCtrl_delete = KF_ExecCtrl_delete;
  e.KF_ExecCtrl_modify = [](int shifted) { return KF_ExecCtrl_modify(static_cast<uint8_t>(shifted)); };
  e.KF_ExecCtrl_undo = KF_ExecCtrl_undo;
  e.KF_ExecCtrl_insert = [](int append) { KF_ExecCtrl_insert(static_cast<uint8_t>(append)); };
  e.KF_ExecCtrl_trimKF = [](int direction) { KF_ExecCtrl_trimKF(static_cast<uint8_t>(direction)); };
  e.kf_clearText = kf_clearText;
  e.kf_initLink = kf_initLink;
  e.PnlBuf_KfGet = [](EffKfLink* out) {
    const std::lock_guard<std::mutex> hold(KfLink_RangeLock());
    const KfLinkRecord& r = R();
    out->tkLinkStatus = r.linkKind;
    out->inputBufSize = r.linkDigitCount;
    out->figureType = r.linkFormat;
    out->initFlg = r.linkInit;
    out->toStartFlg = r.linkEntered;
    out->tcSelect = r.linkTimeFormat;
    out->allBtnStatus = r.kfRangeMode;
    out->selectedRange[0] = r.kfRangeFrom;
    out->selectedRange[1] = r.kfRangeTo;
    out->macroRangeMode = r.macroRangeMode;
    out->macroFromToSet = r.macroRangeConfirmed;
  };
  e.PnlBuf_KfSet = [](const EffKfLink* in) {
    const std::lock_guard<std::mutex> hold(KfLink_RangeLock());
    KfLinkRecord& r = R();
    r.linkKind = in->tkLinkStatus;
    r.linkDigitCount = static_cast<uint8_t>(in->inputBufSize);
    r.linkFormat = in->figureType;
    r.linkInit = in->initFlg;
    r.linkEntered = in->toStartFlg;
    r.linkTimeFormat = static_cast<uint8_t>(in->tcSelect);
    r.kfRangeMode = in->allBtnStatus;
    r.kfRangeFrom = in->selectedRange[0];
    r.kfRangeTo = in->selectedRange[1];
    r.macroRangeMode = in->macroRangeMode;
    r.macroRangeConfirmed = in->macroFromToSet;
  };
  e.kf_linkTo10Key = [](const LgDevEntry_t* device, int from_to) {
    linkTo10Key(device, R().linkText, from_to ? kf_callBack_FromTo : kf_callBack_TenkeyLink);
  };
}
}  // namespace

void KfTk_InstallHooks() {
  TkyLinks& tk = Tky_Links();
  tk.kf_TenkeyLinkOff = kf_TenkeyLinkOff;
  tk.kf_linkRefresh = [] { kf_linkRefresh(R().linkKind); };
  tk.kf_linkReload = [] {
    const int kind = R().linkKind;
    if (kind == KF_LINK_KF_DUR || kind == KF_LINK_EFF_DUR || kind == KF_LINK_DELAY || kind == KF_LINK_GOTO_KF)
      kf_linkRefresh(kind);
  };
  tk.kf_setMacroRangeMode = [](int value) { R().macroRangeMode = value; };
  // The utility module's loop and from-to keys show the keyframe's state.
  EffTly_Links().kf_isLoop = [](const REGION_SELECT*) {
    uint16_t first = 0, second = 0, count = 0;
    return kf_isLoop(&first, &second, &count);
  };
  EffTly_Links().SetFromToRange = [] { return R().kfRangeConfirmed != 0 ? 1 : 0; };
  EffLinks& e = Eff_Links();
  e.kf_TenkeyLinkOff = kf_TenkeyLinkOff;
  e.PnlBuf_KfLinkClear = [](int sign) {
    kf_TenkeyLinkOff();
    R().linkInit = sign;
  };
  install_utility_keys(e);
  PnlCmd_Links().devAct_kfDelRange = devAct_kfDelRange;
  // The ten-key range entry the menu link and the macro engine read and
  // write: the range fields of this record, so that a range the menu or
  // the macro ALL key sets is the one the macro event operations take.
  PnlCmd_Links().PnlBuf_TenKeyRange = [](PnlTkyRange_t* out) {
    const std::lock_guard<std::mutex> hold(KfLink_RangeLock());
    const KfLinkRecord& r = R();
    out->link_device = static_cast<uint8_t>(r.linkKind);
    out->kf_range_state = static_cast<uint8_t>(r.kfRangeMode);
    out->mcr_range_state = static_cast<uint8_t>(r.macroRangeMode);
    out->entered = static_cast<uint8_t>(r.linkEntered);
    out->kf_link_state = static_cast<uint8_t>(r.macroRangeConfirmed);
    out->from = r.kfRangeFrom;
    out->to = r.kfRangeTo;
  };
  PnlCmd_Links().PnlBuf_SetTenKeyRange = [](const PnlTkyRange_t* in) {
    const std::lock_guard<std::mutex> hold(KfLink_RangeLock());
    KfLinkRecord& r = R();
    r.linkKind = in->link_device;
    r.kfRangeMode = in->kf_range_state;
    r.macroRangeMode = in->mcr_range_state;
    r.linkEntered = in->entered;
    r.macroRangeConfirmed = in->kf_link_state;
    r.kfRangeFrom = in->from;
    r.kfRangeTo = in->to;
  };
  Xpt_Links().Macro_PauseSet_WkBuf = [](LG_EV_MESSAGE* event, int pause) {
    const LgDevEntry_t device = MacroRecord_DeviceOf(event);
    Macro_PauseSet_WkBuf(&device, static_cast<uint32_t>(pause));
  };
  MacroTrack_Links().kf_GetSelRegion = kf_GetSelRegion;
  Pnlstate_Links().PnlBuf_GetKf = [](PnlstateKf_t* out) {
    const KfLinkRecord& r = R();
    *out = PnlstateKf_t{};
    out->tkLinkStatus = static_cast<uint8_t>(r.linkKind);
    std::snprintf(out->dispInputBuf, sizeof out->dispInputBuf, "%.19s", r.linkText);
    out->tcSelect = r.linkTimeFormat;
    std::snprintf(out->readBuf, sizeof out->readBuf, "%.6s", r.linkDigits);
    std::snprintf(out->inputBuf, sizeof out->inputBuf, "%.8s", reinterpret_cast<const char*>(r.linkInput));
    out->minusFlg = r.linkNegative;
    out->inputBufSize = static_cast<int8_t>(r.linkDigitCount);
    out->figureType = static_cast<uint8_t>(r.linkFormat);
    out->initFlg = static_cast<uint8_t>(r.linkInit);
    out->allBtnStatus = static_cast<uint8_t>(r.kfRangeMode);
    {
      const std::lock_guard<std::mutex> hold(KfLink_RangeLock());
      out->selectedRange[0] = r.kfRangeFrom;
      out->selectedRange[1] = r.kfRangeTo;
    }
    out->toStartFlg = static_cast<uint8_t>(r.linkEntered);
    out->kfLoopSts = static_cast<uint8_t>(r.kfLoopEntryState);
    out->kfLoopRng[0] = r.kfLoopFrom;
    out->kfLoopRng[1] = r.kfLoopTo;
    out->kfLoopCount = r.kfLoopCount;
    out->SetFromToRange = r.kfRangeConfirmed;
  };
}
