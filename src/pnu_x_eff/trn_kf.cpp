/*
 * Hands the KF fader from one ME to another and sends the MEs the matching command. The owner is
 * kept in the setup state as 0 to 5, or 6 for none. The key handler sends first and stores the new
 * owner afterwards, because the sender compares its ME with the stored owner to choose what a
 * release does.
 */
#include "pnu_x_eff/trn_kf.h"

#include "lgblock/lgblock.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_eff/trn_int.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_access.h"
#include "setup/setup_me.h"

using namespace keyer;
using namespace trn;

namespace {
constexpr int kNone = 6, kFuncKf = 10, kButtons = 27;
constexpr uint8_t kCmdPri = 158, kSubLever = 10, kItemDir = 0x94;

// The link may be unset: reads then give 0 and writes are dropped.
int before_dir(int t) {
  const auto get = Eff_Links().Pnlstatus_GetTr_BeforeDir;
  return get ? get(t) : 0;
}
void set_before_dir(int t, int d) {
  if (const auto set = Eff_Links().Pnlstatus_SetTr_BeforeDir) set(t, d);
}
int timeline_dir() {
  const auto get = Eff_Links().TLKF_GetCurrentFaderDirection;
  return get ? get() : 0;
}
void set_timeline_dir(int d) {
  if (const auto set = Eff_Links().TLKF_SetCurrentFaderDirection) set(d);
}
}  // namespace

int Pnlmain_GetKfFaderMe() { return GinitSts_KfFaderMeGet(); }

void devAct_tr_kf(NODE_BODY* node, LG_EV_MESSAGE* event, LgEvConvKey_t*) {
  const LgBlockConvData* c = conv_of(node);
  if (!c || inhibited(c) || Press(event) != kPush) return;
  const int std_me = MP2Cvt_EffMP2toStd(c->effMeBoth);
  const int cur = Pnlmain_GetKfFaderMe();
  if (cur == std_me) {
    // Sent while this ME is still the stored owner; clearing the owner first would take the sender
    // into its non-owner branch.
    pnlMain_sendMess_KF_FaderLever(c->effMeBoth, command_me(c), 0);
    GinitSts_KfFaderMeSet(kNone);
    return;
  }
  // The old owner is released through its main half, with the same number as effect address and
  // transition index.
  if (cur != kNone) pnlMain_sendMess_KF_FaderLever(cur, cur, 0);
  pnlMain_sendMess_KF_FaderLever(c->effMeBoth, command_me(c), 1);
  if (std_me >= 0 && std_me < kNone) GinitSts_KfFaderMeSet(std_me);
}

void pnlMain_sendMess_KF_FaderLever(int eff, int t, int mode) {
  int kind = 0;
  if (eff >= 0 && eff <= 5) kind = 1;
  if (eff >= 6 && eff <= 11) kind = 2;
  if (eff >= 112 && eff <= 117) kind = 3;
  const int std_me = MP2Cvt_EffMP2toStd(eff);
  if (!kind || std_me < 0 || std_me > 5 || t < 0) return;
  const int d = timeline_dir();
  int f = 0;
  if (mode == 1) {
    const int h = t < 12 ? PnlmainV_GetTr_Now_H_FaderTally(t) : 0;
    // Only a position strictly between 0 and 0xFFFF sets the timeline direction; at either end
    // value the fader start is sent instead.
    if (h >= 1 && h <= 0xFFFE) {
      // Directions 1 and 2 are the timeline's 0 and 1; one never set reads 0.
      const int dir = t < 12 ? PnlmainV_GetTr_DirectionPl(t) : 0;
      set_timeline_dir(dir >= 2 ? 1 : 0);
    } else {
      kf_fader_Init_send(uint16_t(h));
    }
    f = before_dir(t);
    MeItemWriteLast(std_me, kItemDir, 0, uint8_t(f));
    MeItemWriteLast(std_me, kItemDir, 64, uint8_t(f));
  } else if (std_me == Pnlmain_GetKfFaderMe()) {
    const int b = before_dir(t), next = d + 1;
    // When d == b - 1, next equals b, so both branches send the same value: d = 1 and b = 2 give f
    // = 2. They differ in that the first leaves the stored before-directions untouched.
    if (SysTransItem(std_me, 1) != 0 && d == b - 1) {
      f = b;
    } else {
      set_before_dir(std_me, next);
      set_before_dir(std_me + 6, next);
      f = next;
    }
    PnlmainV_SetTr_DirectionPl(std_me, next);
    PnlmainV_SetTr_DirectionPl(std_me + 6, next);
  } else {
    if (eff == t || t > 11) return;
    f = PnlmainV_GetTr_DirectionPl(t);
    // The direction of half t is copied to the other half of the same ME: t = 2 writes 8, and t =
    // 8 writes 2.
    set_before_dir(t <= 5 ? t + 6 : t - 6, f);
  }
  const int now = t < 12 ? PnlmainV_GetTr_NowTally(t) : 0;
  // A full-scale tally goes out as 0; other values go high byte first, 0x1234 as 0x12, 0x34.
  const uint16_t tally = now == 0xFFFF ? 0 : uint16_t(now);
  const uint8_t cmd[8] = {uint8_t(std_me), kCmdPri, kSubLever,     uint8_t(kind),
                          uint8_t(mode),   uint8_t(f), uint8_t(tally >> 8), uint8_t(tally)};
  SendMe(std_me, cmd, 8);
}

int devAct_ME_TRANS_KF_FaderLever_Act(int block, int me) {
  if (block < 0 || block >= LG_BLOCK_MAX || row_of(block) < 0) return 0;
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(block);
  // With no owner stored the value is 6, so an ME of 0 to 5 gets 0 here.
  if (!c || c->me > 5 || me != Pnlmain_GetKfFaderMe()) return 0;
  const int page = pnlStup_GetMp2Assign(c) ? 1 : 0;
  for (int b = 0; b < kButtons; ++b)
    if (pnlStup_pnu_x_getTransTypeFuncId(c->me, page, b) == kFuncKf) return 1;
  return 0;
}
