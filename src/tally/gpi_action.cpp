// The GPI input actions.
#include "tally/gpi_action.h"

#include <sys/ipc.h>

#include <cstring>

#include "cmd_ctrl/cmd_ctrl.h"
#include "common/flog.h"
#include "common/msgq.h"
#include "common/sysinfo.h"
#include "duv_apl/duv_apl.h"
#include "setup/setup_backup.h"
#include "setup/setup_master.h"
#include "menu_fmt/menu_genmsg.h"
#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_eff_tly/tra_fader.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "snapshot/sb_util.h"
#include "snapshot/sbu_asgn.h"
#include "timeline/tl_status.h"
#include "setup/setup_initsts.h"
#include "setup/setup_system.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "snapshot/ss_kss.h"
#include "snapshot/ss_snapshot.h"
#include "tally/gpi_trigger.h"
#include "cmd_ctrl/zvkcmd_set.h"
#include "duv_cmd/zvkbuf.h"
#include "macro/macro_cmdgen.h"
#include "macro/macro_run.h"
#include "snapshot/sb_region.h"
#include "timeline/timeline_cmd.h"
#include "timeline/tl_cmdsync.h"

namespace {
constexpr int kHoldOff = 60;
// A panel video format change waits 5,400 fields (90 s) before the
// trigger acts again.
constexpr int kVideoFormatHoldOff = 5400;

// ME index 0..5 of a target's group byte, or -1.
int me_of_group(int high) {
  static constexpr uint8_t kHigh[6] = {0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B};
  for (int m = 0; m < 6; ++m)
    if (kHigh[m] == high) return m;
  return -1;
}

// Transition targets of the ME's transition items: the background, fade
// to black, key k at 32 + k; the second program's at + 64.
constexpr int kTransBkgd = 0, kTransFtb = 2;
// Transition function state (0x96) of a target, 0 while not reported.
int trans_state(int me, int target) { return effImg_MeValue(1, me, 0x96, -1, target); }
// The two rate bytes (0x98, the last two of the target's first record);
// 00 00 while not reported.
void trans_rate(int me, int target, uint8_t* rate) {
  rate[0] = rate[1] = 0;
  size_t size = 0;
  const uint8_t* e = effImg_MeElement(1, me, 0x98, -1, 3 * target, &size);
  if (!e || size < 2) return;
  rate[0] = e[size - 2];
  rate[1] = e[size - 1];
}
// Engineering setup: the transition cancel option (AtTake), the recall
// mode and keyframe auto insert of a register recall, and whether a run
// asked while the timeline runs is passed on (Run_Button_Mode).
constexpr uint16_t kStupAtTake = 0x9024, kStupRecallMode = 0x901D, kStupKfAutoInsert = 0x901F,
                   kStupRunButtonMode = 0x9022;

// A panel setup command to the switcher: the 16-bit count in host order,
// then the bytes.
void send_setup(const uint8_t* bytes, uint16_t count) {
  uint8_t msg[16];
  std::memcpy(msg, &count, 2);
  std::memcpy(msg + 2, bytes, count);
  pnlMain_sendMessPID(gpiAction_SwitcherTarget(), 10, msg, count + 2);
}

// Fade to black (codes 3 and 4, by the record's `action`): 4 at rate 0;
// 3 at the switcher's FTB rate when its FTB state allows, else the cancel
// in FTB cancel mode 1, else nothing.
void fade_to_black(GpiInTrigger* r) {
  if (r->action == 4) {
    const uint8_t cut[] = {0x00, 0x96, 0x00, 0x01, 0x02, 0x00, 0x00};
    send_setup(cut, sizeof cut);
  } else if (r->action != 3) {
    return;
  } else if (gpiAction_FtbState(0) != 0) {
    uint8_t rate[2];
    trans_rate(0, kTransFtb, rate);
    const uint8_t fade[] = {0x00, 0x96, 0x00, 0x01, 0x02, rate[0], rate[1]};
    send_setup(fade, sizeof fade);
  } else if (Sb_GetFtbTrCanceMode() == 1) {
    const uint8_t cancel[] = {0x00, 0x99, 0x00, 0x01, 0x02};
    send_setup(cancel, sizeof cancel);
  } else {
    return;
  }
  r->counter = kHoldOff;
}

// A write of panel setup item `item` posted to "Panel Main" as a menu
// general message of type 10: {0x80, item, bytes}.
void post_panel_item(uint8_t item, const uint8_t* bytes, int count) {
  uint8_t data[8] = {0x80, item};
  std::memcpy(data + 2, bytes, static_cast<size_t>(count));
  StdMsg_QueueMessage m{};
  m.mtype = 1;
  if (!Menu_GenMsgCreator_create(reinterpret_cast<uint8_t*>(&m.body), sizeof m.body, 10, data, count + 2)) return;
  PnlmainMsgq_SendMenu(&m, static_cast<size_t>(kMenuGenMsgHeader + count + 2), IPC_NOWAIT);
}

// Simul mode on (4097) or off (4098) on the panel (its setup item 0x0007,
// never in simul mode 2) and on the switcher.  The DME processors' part
// waits for their GPI status, which their status image does not hold: it
// never acts.
void simul_mode(GpiInTrigger* r, int code) {
  if (r->flags & GPI_F_DISABLED) return;
  if (!(r->unit <= 4 || r->unit == 16 || r->unit == 17)) return;
  const uint8_t v = code == 4097 ? 1 : 0;
  const int now = gpiAction_SimulMode();
  if (now != 2 && now != v) {
    post_panel_item(0x07, &v, 1);
    r->counter = kHoldOff;
  }
  Gpi_Input_setSimulMode_Zvk(v, r);
}

// Panel status (4352, 4353): the swap of the panel status is asked of
// "Cmd Handler", which runs it at the end of its pass.
void Gpi_In_Act_PanelStatus(GpiInTrigger* r) {
  if ((r->flags & GPI_F_DISABLED) || r->level == r->applied) return;
  CmdCtrlMsg m{};
  m.type = 1;
  m.category = STDMSG_CAT_VPPSWAP;
  m.length = 1;
  m.data[0] = static_cast<uint8_t>(r->level - 1);
  CmdCtrlMsgq_Send(&m, offsetof(CmdCtrlMsg, data) - offsetof(CmdCtrlMsg, category) + 1, IPC_NOWAIT);
  r->applied = r->level;
}

}  // namespace

// The panel status swap ("Cmd Handler", at the end of its pass): the
// switcher pairing of this unit's system setup row takes the stored pair
// (selection 0) or the exchanged one (selection 1), written as the menu
// would, and the processor hosts of the two switcher units are exchanged.
void Gpi_PanelStatus(int selection) {
  const int n = Boot2_dipSw2Get();
  if ((selection != 0 && selection != 1) || n < 1 || n > 4) return;
  constexpr int kRow = 10, kRowStride = 16, kBackupHeader = 128;
  const uint8_t* sys = SetupMasterSysBuf;
  uint8_t b[6];  // the stored pair row, never from a write of the backup in progress
  if (!sys || !SetupBackup_Read(setup_layout::FILE_SYS, kBackupHeader + kRow + kRowStride * (n - 1), b, sizeof b)) return;
  const uint8_t* cur = sys + kRow + kRowStride * (n - 1);
  const uint8_t want0 = selection == 0 ? b[0] : b[1], want1 = selection == 0 ? b[1] : b[0];
  if (cur[0] == want0 && cur[1] == want1) {
    flog("*** GPI In PanelStatus (%02x) - abort same status ***\n", selection);
    return;
  }
  flog("*** GPI In PanelStatus (%02x) - execute swap ***\n", selection);
  static constexpr uint8_t kSubItems[6] = {0x01, 0x02, 0x11, 0x12, 0x13, 0x14};
  static constexpr uint8_t kOrder[2][6] = {{0, 1, 2, 3, 4, 5}, {1, 0, 4, 5, 2, 3}};
  uint8_t values[6];
  for (int i = 0; i < 6; ++i) values[i] = b[kOrder[selection][i]];
  for (int i = 0; i < 6; ++i) {
    const uint8_t rec[5] = {0x80, 0x08, static_cast<uint8_t>(n), kSubItems[i], values[i]};
    uint8_t body[kMenuGenMsgHeader + sizeof rec];
    if (!Menu_GenMsgCreator_create(body, sizeof body, GENMSG_PANEL_SETUP, rec, sizeof rec)) continue;
    pnlMain_decode_menuMsg(body, static_cast<int>(sizeof body));
  }
  duvApl_SysConfigSwap();
}

namespace {
// The regions selected on the common ten-key region selector.
REGION_SELECT selected_regions() {
  REGION_SELECT sel{};
  NU_RgnSelector_getRgnSelBmp(NU_SsTenKey_getCommonRgnSelector(), &sel);
  return sel;
}

// Timeline run, stop, rewind and recall of the selected regions (own
// panel only).  A run while the reference regions' timeline runs goes out
// only with the run button mode on; the recall of code 12 takes the
// recall mode (1 or 2, anything else 0) and keyframe auto insert of the
// engineering setup.
void timeline(const GpiInTrigger* r, int code) {
  if (r->unit > 4) return;
  const REGION_SELECT sel = selected_regions();
  switch (code) {
    case 9:
      if (!gpiAction_RefRunning())
        TLKF_SendRun(&sel, 0);
      else if (tlyStup_Byte(kStupRunButtonMode, 0) == 1)
        TLKF_SendRun(&sel, 1);
      break;
    case 10: TLKF_SendStop(&sel); break;
    case 11: TLKF_SendRewind(&sel); break;
    case 12: {
      const int mode = tlyStup_Byte(kStupRecallMode, 0);
      TLKF_SendRecall(&sel, r->param, static_cast<uint8_t>(mode == 1 || mode == 2 ? mode : 0),
                      static_cast<uint8_t>(tlyStup_Byte(kStupKfAutoInsert, 0)));
      break;
    }
    case 13: TLKF_SendRecall(&sel, r->param, 2, 0); break;
    default: break;
  }
}

// Snapshot recall of the selected regions inside a command
// synchronization, closed by the GPI pass at the end of the field.
void snapshot(GpiInTrigger* r) {
  if (!(r->flags & GPI_F_PENDING)) {
    TL_CmdSynchronizer_cmdSyncStart();
    r->flags |= GPI_F_PENDING;
  }
  REGION_SELECT sel = selected_regions();
  SS_SnapShot_recall(&sel, r->param, nullptr, nullptr);
}

void key_snapshot(const GpiInTrigger* r) {
  const int me = me_of_group(r->target >> 8);
  const int key = (r->target & 0x0F) - 1;
  if (me < 0 || key < 0 || key > 7) return;
  K_SS_SnapShot_recallOneRgn(me, key, r->param, GinitSts_KeySS_attrGet(me, key));
}
}  // namespace

int gpiAction_SimulMode() { return pnlStup_getSimulMode(); }
int gpiAction_MeOfTarget(uint16_t target) { return me_of_group(target >> 8); }
int gpiAction_FtbState(int me) { return trans_state(me, kTransFtb); }
int gpiAction_KeyOn(int me, int key) { return key >= 0 && key < 8 && effImg_MeValue(1, me, 0x9E, 4, key) != 0; }
int gpiAction_TopMenuLamp(int entry) {
  if (entry < 0 || entry >= kSbuTopEntries) return 0;
  const SBU_AsgnTarget t = SBU_AsgnTable_getTarget(SBU_AsgnTable_getStrct2(), entry);
  if (SBU_AsgnTarget_kind(&t) != SBU_KIND_UTILITY) return 0;
  const int row = SB_Utilty_FuncID2EnumID(t.value);
  const int type = Sb_GetUtilTbl(row)->cmd_type;
  return (type == 2 || type == 3) && SB_Utilty_report(row).on != 0;
}
int gpiAction_RefRunning() {
  REGION_SELECT ref{};
  NU_RgnSelector_getRefRgnBmp(NU_SsTenKey_getCommonRgnSelector(), &ref);
  return TLKF_GetRunStatus(&ref) == 1;
}
int gpiAction_SwitcherTarget() { return gpiAction_SimulMode() == 2 || pnlStup_getSwrDpdlMode() == 1 ? 128 : 1; }

void Gpi_AutoTrans(GpiInTrigger* r) {
  uint16_t t = r->target;
  if (t >= 0x0A00) t = static_cast<uint16_t>(t - 0x0500);
  const int f = (t & 0xFF) < 0x20 ? (t >> 8) - 1 : (t - 0x0120) / 256 + 6;
  if (f < 0 || f > 11) return;
  const int simul = gpiAction_SimulMode();
  if (simul == 1 && f != 0 && f != 6) return;
  const uint8_t me = static_cast<uint8_t>(f % 6);
  const uint8_t side = f < 6 ? 1 : 2;
  const int nibble = t & 0x0F;
  if (nibble > 8) return;
  const uint8_t key = nibble == 0 ? 0 : static_cast<uint8_t>(31 + nibble);
  if (r->action == 2) {
    const uint8_t cut[] = {me, 0x96, 0x00, side, key, 0x00, 0x00};
    send_setup(cut, sizeof cut);
  } else {
    // The state and rate of the transition target on its side.
    const int target = (key == 0 ? kTransBkgd : key) + 64 * (side - 1);
    if (trans_state(me, target) != 0) {
      uint8_t rate[2];
      trans_rate(me, target, rate);
      const uint8_t run[] = {me, 0x96, 0x00, side, key, rate[0], rate[1]};
      send_setup(run, sizeof run);
    } else if (tlyStup_Byte(kStupAtTake, 0) == 1) {
      const uint8_t cancel[] = {me, 0x99, 0x00, side, key};
      send_setup(cancel, sizeof cancel);
    } else {
      return;
    }
  }
  r->counter = kHoldOff;
  auto_fader_send(f);
}

namespace {
// Recalls of this panel's shot box, macro register, master snapshot and
// master effect (own panel only), and the macro take.
void recall(const GpiInTrigger* r, int code) {
  if (code != 28 && r->unit > 4) return;
  switch (code) {
    case 20: SB_ShotBox_recall(r->param); break;
    case 23: Macro_Register_Recall(r->param, 0); break;
    case 26: MSS_MssRegion_recall(MSS_MssRegion_getStrct(), r->param); break;
    case 27: MSS_MeffRegion_recall(MSS_MeffRegion_getStrct(), r->param); break;
    case 28: Macro_TakeFromGpi(); break;
    default: break;
  }
}

// Frame-memory clip play (36), stop (37) and command 0xC2 (35) of clip
// channel 1..8 (targets 0x0721..0x0728) on both switcher units.  A pair
// of channels is driven through its even channel with bit 7 set.
// Top-menu utility: the assignment of top-menu entry param - 1 (16
// entries; any other number runs nothing): a menu page, a utility
// function whose command type a GPI honours (1..3), a macro register or a
// shot box register.
void top_menu(const GpiInTrigger* r) {
  const int entry = (r->param - 1) & 0xFF;
  if (entry >= kSbuTopEntries) return;
  const SBU_AsgnTarget t = SBU_AsgnTable_getTarget(SBU_AsgnTable_getStrct2(), entry);
  switch (SBU_AsgnTarget_kind(&t)) {
    case SBU_KIND_MENU:
    case SBU_KIND_MACRO: SBU_AsgnTarget_exec(&t); break;
    case SBU_KIND_UTILITY:
      if (const int type = SB_Utility_FuncID_CmdType(t.value); type >= 1 && type <= 3) {
        Pnlmain_SetMacroCmdInfo(0xFF);
        SB_Utilty_exec(&t);
      }
      break;
    case SBU_KIND_SHOTBOX: SB_Shotbox_Recall_exec(static_cast<int>(t.value)); break;
    default: break;
  }
}

// Frame-memory freeze of source 1 or 2 (codes 33, 32, 34: freeze
// functions 0, 1, 2 of the source's utility rows).
void fm_freeze(const GpiInTrigger* r, int code) {
  const int op = code == 33 ? 0 : code == 32 ? 1 : 2;
  if (r->target == 0x0711)
    SB_Utilty_FM_Freeze(60 + op);
  else if (r->target == 0x0712)
    SB_Utilty_FM_Freeze(63 + op);
  else
    flog(" FM Src NG\n");
}

void fm_clip(const GpiInTrigger* r, int code) {
  const int c = r->target - 0x0721;
  if (c < 0 || c > 7) {
    flog("FM Clip : Region NG(0x%x)\n", r->target);
    return;
  }
  uint8_t command = 0xC1, value = code == 36 ? 0x01 : 0x00, channel = static_cast<uint8_t>(c);
  if (code == 35) {
    command = 0xC2;
    value = 0x02;
  }
  if (ZvkGetFMClipPairMode(c)) {
    value |= 0x80;
    channel &= static_cast<uint8_t>(~1u);
  }
  const uint8_t msg[5] = {0x04, 0x14, command, channel, value};
  pnlMain_sendMessPID_Dual(1, 3, msg, sizeof msg);
}

// Frame-memory clip record start (38) and stop (39) of frame-memory source
// 1 or 2 (targets 0x0711, 0x0712), on the source's output.
void fm_clip_rec(const GpiInTrigger* r, int code) {
  if (r->target != 0x0711 && r->target != 0x0712) {
    flog(" FM NG(0x%x)\n", r->target);
    return;
  }
  const int source = r->target - 0x0711;
  uint8_t src = static_cast<uint8_t>(0x14 + source);
  int o = ZvkGetFMClipFMOut(source);
  if (ZvkGetFMClipPairMode(o)) {
    src = 0x14;
    o = o <= 19 ? (o & ~1) + 0x80 : o + 0x80;
  }
  const uint8_t msg[8] = {0x07, src, 0x81, 0x18, static_cast<uint8_t>(o), static_cast<uint8_t>(code == 38 ? 1 : 0),
                          0x00, 0x00};
  pnlMain_sendMessPID_Dual(1, 3, msg, sizeof msg);
}
}  // namespace

namespace {
// DSK mode command lists: per row the bytes that follow {count, 0x20,
// 0x92} in a crosspoint command (count = bytes + 2).
struct DskRow {
  uint8_t n;
  uint8_t b[5];
};
constexpr DskRow table_3dsk[64] = {
    {3, {0x0A, 0x03, 0x01}}, {3, {0x0A, 0x00, 0x03}}, {4, {0x0B, 0x03, 0x00, 0x00}}, {4, {0x0B, 0x03, 0x01, 0x05}},
    {4, {0x0B, 0x03, 0x02, 0x04}}, {4, {0x0B, 0x03, 0x03, 0x01}}, {4, {0x0B, 0x03, 0x04, 0x02}}, {4, {0x0B, 0x03, 0x05, 0x06}},
    {4, {0x0C, 0x03, 0x00, 0x04}}, {5, {0x0D, 0x03, 0x00, 0x01, 0x01}}, {5, {0x0D, 0x03, 0x00, 0x02, 0x01}}, {5, {0x0D, 0x03, 0x00, 0x03, 0x00}},
    {5, {0x0D, 0x03, 0x00, 0x04, 0x00}}, {4, {0x0C, 0x03, 0x01, 0x04}}, {5, {0x0D, 0x03, 0x01, 0x01, 0x01}}, {5, {0x0D, 0x03, 0x01, 0x02, 0x01}},
    {5, {0x0D, 0x03, 0x01, 0x03, 0x01}}, {5, {0x0D, 0x03, 0x01, 0x04, 0x00}}, {4, {0x0C, 0x03, 0x02, 0x04}}, {5, {0x0D, 0x03, 0x02, 0x01, 0x01}},
    {5, {0x0D, 0x03, 0x02, 0x02, 0x01}}, {5, {0x0D, 0x03, 0x02, 0x03, 0x01}}, {5, {0x0D, 0x03, 0x02, 0x04, 0x01}}, {4, {0x0C, 0x00, 0x00, 0x00}},
    {5, {0x0D, 0x00, 0x00, 0x01, 0x01}}, {5, {0x0D, 0x00, 0x00, 0x02, 0x00}}, {5, {0x0D, 0x00, 0x00, 0x03, 0x00}}, {5, {0x0D, 0x00, 0x00, 0x04, 0x00}},
    {4, {0x0C, 0x00, 0x01, 0x02}}, {5, {0x0D, 0x00, 0x01, 0x01, 0x00}}, {5, {0x0D, 0x00, 0x01, 0x02, 0x01}}, {5, {0x0D, 0x00, 0x01, 0x03, 0x00}},
    {5, {0x0D, 0x00, 0x01, 0x04, 0x00}}, {4, {0x0C, 0x00, 0x02, 0x02}}, {5, {0x0D, 0x00, 0x02, 0x01, 0x00}}, {5, {0x0D, 0x00, 0x02, 0x02, 0x01}},
    {5, {0x0D, 0x00, 0x02, 0x03, 0x01}}, {5, {0x0D, 0x00, 0x02, 0x04, 0x00}}, {4, {0x0C, 0x00, 0x03, 0x02}}, {5, {0x0D, 0x00, 0x03, 0x01, 0x00}},
    {5, {0x0D, 0x00, 0x03, 0x02, 0x01}}, {5, {0x0D, 0x00, 0x03, 0x03, 0x01}}, {5, {0x0D, 0x00, 0x03, 0x04, 0x01}}, {4, {0x0F, 0x00, 0x00, 0x11}},
    {4, {0x0F, 0x00, 0x01, 0x12}}, {4, {0x0F, 0x00, 0x02, 0x0D}}, {4, {0x0E, 0x03, 0x06, 0x00}}, {4, {0x0C, 0x03, 0x06, 0x04}},
    {5, {0x0D, 0x03, 0x06, 0x01, 0x02}}, {5, {0x0D, 0x03, 0x06, 0x02, 0x02}}, {5, {0x0D, 0x03, 0x06, 0x03, 0x01}}, {5, {0x0D, 0x03, 0x06, 0x04, 0x01}},
    {4, {0x0E, 0x00, 0x06, 0x00}}, {4, {0x0C, 0x00, 0x06, 0x01}}, {5, {0x0D, 0x00, 0x06, 0x01, 0x01}}, {5, {0x0D, 0x00, 0x06, 0x02, 0x00}},
    {5, {0x0D, 0x00, 0x06, 0x03, 0x00}}, {5, {0x0D, 0x00, 0x06, 0x04, 0x00}}, {4, {0x0E, 0x00, 0x07, 0x00}}, {4, {0x0C, 0x00, 0x07, 0x02}},
    {5, {0x0D, 0x00, 0x07, 0x01, 0x00}}, {5, {0x0D, 0x00, 0x07, 0x02, 0x01}}, {5, {0x0D, 0x00, 0x07, 0x03, 0x01}}, {5, {0x0D, 0x00, 0x07, 0x04, 0x01}},
};
constexpr DskRow table_6dsk[65] = {
    {3, {0x0A, 0x03, 0x01}}, {3, {0x0A, 0x00, 0x03}}, {4, {0x0B, 0x03, 0x00, 0x00}}, {4, {0x0B, 0x03, 0x01, 0x05}},
    {4, {0x0B, 0x03, 0x02, 0x04}}, {4, {0x0B, 0x03, 0x03, 0x01}}, {4, {0x0B, 0x03, 0x04, 0x02}}, {4, {0x0B, 0x03, 0x05, 0x06}},
    {4, {0x0C, 0x03, 0x00, 0x04}}, {5, {0x0D, 0x03, 0x00, 0x01, 0x01}}, {5, {0x0D, 0x03, 0x00, 0x02, 0x01}}, {5, {0x0D, 0x03, 0x00, 0x03, 0x00}},
    {5, {0x0D, 0x03, 0x00, 0x04, 0x00}}, {4, {0x0C, 0x03, 0x01, 0x04}}, {5, {0x0D, 0x03, 0x01, 0x01, 0x01}}, {5, {0x0D, 0x03, 0x01, 0x02, 0x01}},
    {5, {0x0D, 0x03, 0x01, 0x03, 0x01}}, {5, {0x0D, 0x03, 0x01, 0x04, 0x00}}, {4, {0x0C, 0x03, 0x02, 0x04}}, {5, {0x0D, 0x03, 0x02, 0x01, 0x01}},
    {5, {0x0D, 0x03, 0x02, 0x02, 0x01}}, {5, {0x0D, 0x03, 0x02, 0x03, 0x01}}, {5, {0x0D, 0x03, 0x02, 0x04, 0x01}}, {4, {0x0C, 0x00, 0x00, 0x00}},
    {5, {0x0D, 0x00, 0x00, 0x01, 0x01}}, {5, {0x0D, 0x00, 0x00, 0x02, 0x00}}, {5, {0x0D, 0x00, 0x00, 0x03, 0x00}}, {5, {0x0D, 0x00, 0x00, 0x04, 0x00}},
    {4, {0x0C, 0x00, 0x01, 0x02}}, {5, {0x0D, 0x00, 0x01, 0x01, 0x01}}, {5, {0x0D, 0x00, 0x01, 0x02, 0x01}}, {5, {0x0D, 0x00, 0x01, 0x03, 0x00}},
    {5, {0x0D, 0x00, 0x01, 0x04, 0x00}}, {4, {0x0C, 0x00, 0x02, 0x02}}, {5, {0x0D, 0x00, 0x02, 0x01, 0x01}}, {5, {0x0D, 0x00, 0x02, 0x02, 0x01}},
    {5, {0x0D, 0x00, 0x02, 0x03, 0x01}}, {5, {0x0D, 0x00, 0x02, 0x04, 0x00}}, {4, {0x0C, 0x00, 0x03, 0x02}}, {5, {0x0D, 0x00, 0x03, 0x01, 0x01}},
    {5, {0x0D, 0x00, 0x03, 0x02, 0x01}}, {5, {0x0D, 0x00, 0x03, 0x03, 0x01}}, {5, {0x0D, 0x00, 0x03, 0x04, 0x01}}, {4, {0x0F, 0x00, 0x00, 0x11}},
    {4, {0x0F, 0x00, 0x01, 0x12}}, {4, {0x0F, 0x00, 0x02, 0x11}}, {4, {0x0F, 0x00, 0x03, 0x0D}}, {4, {0x0E, 0x03, 0x06, 0x00}},
    {4, {0x0C, 0x03, 0x06, 0x04}}, {5, {0x0D, 0x03, 0x06, 0x01, 0x02}}, {5, {0x0D, 0x03, 0x06, 0x02, 0x02}}, {5, {0x0D, 0x03, 0x06, 0x03, 0x01}},
    {5, {0x0D, 0x03, 0x06, 0x04, 0x01}}, {4, {0x0E, 0x00, 0x06, 0x00}}, {4, {0x0C, 0x00, 0x06, 0x01}}, {5, {0x0D, 0x00, 0x06, 0x01, 0x01}},
    {5, {0x0D, 0x00, 0x06, 0x02, 0x00}}, {5, {0x0D, 0x00, 0x06, 0x03, 0x00}}, {5, {0x0D, 0x00, 0x06, 0x04, 0x00}}, {4, {0x0E, 0x00, 0x07, 0x00}},
    {4, {0x0C, 0x00, 0x07, 0x03}}, {5, {0x0D, 0x00, 0x07, 0x01, 0x00}}, {5, {0x0D, 0x00, 0x07, 0x02, 0x01}}, {5, {0x0D, 0x00, 0x07, 0x03, 0x01}},
    {5, {0x0D, 0x00, 0x07, 0x04, 0x01}},
};

// Rows first..last of a list to the switcher target.
void send_dsk_rows(const DskRow* rows, int first, int last) {
  const int target = gpiAction_SwitcherTarget();
  for (int i = first; i <= last; ++i) {
    uint8_t msg[8] = {static_cast<uint8_t>(rows[i].n + 2), 0x20, 0x92};
    std::memcpy(msg + 3, rows[i].b, rows[i].n);
    pnlMain_sendMessPID(target, 3, msg, rows[i].n + 3);
  }
}
}  // namespace

// DSK mode by the level: 1 the six-DSK list, 2 the three-DSK list; the
// first 32 rows now, the rest one field later from the input scan.
void Gpi_System_Dsk_Write(GpiInTrigger* r) {
  if (gpiAction_SimulMode() == 1 || !(Gpi_Trigger_Info & gpi_trigger_info::kInfoStsBack)) return;
  if (r->level == 1)
    send_dsk_rows(table_6dsk, 0, 31);
  else if (r->level == 2)
    send_dsk_rows(table_3dsk, 0, 31);
  else
    return;
  r->counter = kHoldOff;
  r->applied = r->level;
}
void Gpi_System_Dsk_WriteRest(GpiInTrigger* r) {
  if (r->applied == 1)
    send_dsk_rows(table_6dsk, 32, 64);
  else if (r->applied == 2)
    send_dsk_rows(table_3dsk, 32, 63);
}

namespace {
// The switcher's simul flag: the data byte of the system item {length,
// 0x20, 0x90, 0x09, flag} in the first switcher unit's VUR2 image; -1
// when the image has no such item.
int switcher_simul_flag() {
  static constexpr uint8_t kPath[] = {0x20, 0x90, 0x09};
  size_t size = 0;
  const uint8_t* e = tlyImg_Vur2Element(kPath, 3, 0, &size);
  return e && size >= 5 ? e[4] : -1;
}

// The screen-format byte of switcher ME `me` (0..3, 0x40, 4, 5): the
// data byte of the system item {length, 0xA1, 0x90, 0x07, ME, format}
// (element ME) in the first switcher unit's ROV3 image; -1 when absent.
int switcher_screen_format(int me) {
  size_t size = 0;
  const uint8_t* e = tlyImg_Rov3Element(0xA1, 0x90, 0x07, me, &size);
  return e && size >= 7 ? e[6] : -1;
}

// Switcher MEs of a screen-format target, one bit each: 0xF000 and 0xF001
// all seven, group 0x0A bit 5, 0x0B bit 6, groups 1..7 bit group - 1.
unsigned screen_format_me_bits(uint16_t target) {
  const unsigned high = target >> 8;
  if (target == 0xF000 || target == 0xF001) return 0x7F;
  if (high == 0x0A) return 1u << 5;
  if (high == 0x0B) return 1u << 6;
  if (high >= 1 && high <= 7) return 1u << (high - 1);
  return 0;
}
// The switcher's ME number of each of those bits.
constexpr uint8_t kScreenFormatMe[7] = {0, 1, 2, 3, 0x40, 4, 5};
}  // namespace

// Once the switcher's GPI status is known, its simul flag is set to `on`
// where it differs (a crosspoint command to the first unit).
void Gpi_Input_setSimulMode_Zvk(int on, GpiInTrigger* r) {
  if (!(Gpi_Trigger_Info & gpi_trigger_info::kInfoStsKnown)) return;
  const int now = switcher_simul_flag();
  if (now < 0 || now == on) return;
  const uint8_t msg[5] = {0x04, 0x20, 0x90, 0x09, static_cast<uint8_t>(on)};
  pnlMain_sendMessPID(1, 3, msg, sizeof msg);
  r->counter = kHoldOff;
}

// Screen format 0 (4099) or 1 (4100) of the target's MEs, each ME whose
// format differs getting its own command, once the switcher's GPI status
// is known; nothing in simul mode 1.  The DME channels' part waits for the
// DME processors' GPI status, which their status image does not hold, so
// no channel is left to it.
void Gpi_System_ScreenFormat_Write(GpiInTrigger* r, int code) {
  if (!r || (code != 4099 && code != 4100)) return;
  const int simul = gpiAction_SimulMode();
  if (simul == 1 || !(Gpi_Trigger_Info & gpi_trigger_info::kInfoStsKnown)) return;
  const uint8_t v = code == 4099 ? 0 : 1;
  const unsigned bits = screen_format_me_bits(r->target);
  for (int b = 0; b < 7; ++b) {
    if (!(bits & (1u << b))) continue;
    const uint8_t me = kScreenFormatMe[b];
    const int now = switcher_screen_format(me);
    if (now < 0 || now == v) continue;
    const uint8_t msg[7] = {0x00, 0x05, 0xA1, 0x90, 0x07, me, v};
    pnlMain_sendMessPID(simul == 2 ? 128 : 1, 10, msg, sizeof msg);
    r->counter = kHoldOff;
  }
}

void Gpi_in_act_exec(GpiInTrigger* r, int level) {
  if (!r || r->mode == 0) return;
  const int code = r->mode == 1 && level == 2 && r->param != 0 ? r->param : r->action;
  r->level = static_cast<uint8_t>(level);
  if (r->flags & GPI_F_NEW) return;
  switch (code) {
    case 1:
    case 2: Gpi_AutoTrans(r); break;
    case 3:
    case 4: fade_to_black(r); break;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13: timeline(r, code); break;
    case 16: snapshot(r); break;
    case 17: key_snapshot(r); break;
    case 20:
    case 23:
    case 26:
    case 27:
    case 28: recall(r, code); break;
    case 31: top_menu(r); break;
    case 32:
    case 33:
    case 34: fm_freeze(r, code); break;
    case 35:
    case 36:
    case 37: fm_clip(r, code); break;
    case 38:
    case 39: fm_clip_rec(r, code); break;
    case 256: Gpi_System_Dsk_Write(r); break;
    case 4097:
    case 4098: simul_mode(r, code); break;
    case 4099:
    case 4100:
      if (!(r->flags & GPI_F_DISABLED)) Gpi_System_ScreenFormat_Write(r, code);
      break;
    case 4352:
    case 4353: Gpi_In_Act_PanelStatus(r); break;
    default:
      if (code >= 4224 && code <= 4251) Gpi_System_VideoFormat_Write(r, code, level);
      break;
  }
}

namespace {
// Video formats by action code 4224 + row: the switcher's format bytes and
// the panel's.
constexpr uint8_t table_video_formatS[28][3] = {
    {0x00, 0x06, 0x00}, {0x01, 0x05, 0x00}, {0x02, 0x05, 0x02}, {0x02, 0x06, 0x02}, {0x02, 0x07, 0x02},
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x03, 0x05, 0x00}, {0x03, 0x06, 0x00}, {0x03, 0x07, 0x00},
    {0x03, 0x00, 0x01}, {0x03, 0x01, 0x01}, {0x03, 0x05, 0x01}, {0x03, 0x06, 0x01}, {0x03, 0x07, 0x01},
    {0x03, 0x02, 0x01}, {0x03, 0x03, 0x01}, {0x03, 0x04, 0x01}, {0x03, 0x05, 0x02}, {0x03, 0x06, 0x02},
    {0x04, 0x05, 0x04}, {0x04, 0x06, 0x04}, {0x04, 0x05, 0x02}, {0x04, 0x06, 0x02}, {0x04, 0x00, 0x01},
    {0x04, 0x01, 0x01}, {0x04, 0x02, 0x01}, {0x04, 0x03, 0x01},
};
constexpr uint8_t table_video_format[28][3] = {
    {0x04, 0x01, 0x00}, {0x03, 0x02, 0x00}, {0x02, 0x02, 0x01}, {0x02, 0x01, 0x01}, {0x02, 0x00, 0x01},
    {0x01, 0x01, 0x00}, {0x01, 0x00, 0x00}, {0x00, 0x02, 0x00}, {0x00, 0x01, 0x00}, {0x00, 0x00, 0x00},
    {0x00, 0x07, 0x02}, {0x00, 0x06, 0x02}, {0x00, 0x02, 0x02}, {0x00, 0x01, 0x02}, {0x00, 0x00, 0x02},
    {0x00, 0x05, 0x02}, {0x00, 0x04, 0x02}, {0x00, 0x03, 0x02}, {0x00, 0x02, 0x01}, {0x00, 0x01, 0x01},
    {0x05, 0x02, 0x01}, {0x05, 0x01, 0x01}, {0x05, 0x02, 0x03}, {0x05, 0x01, 0x03}, {0x05, 0x07, 0x02},
    {0x05, 0x06, 0x02}, {0x05, 0x05, 0x02}, {0x05, 0x04, 0x02},
};

// The switcher's current format: the three data bytes of the system
// setup's video format item {length, 0x20, 0x90, 0x06, f0, f1, f2} in the
// first switcher unit's status image.
const uint8_t* switcher_video_format() {
  static const size_t off = zvkCmd_itemOffset({0x20, 0x90, 0x06});
  const uint8_t* image = ZvkBuf_TallyUnit(1);
  return off && image ? image + off + 4 : nullptr;
}
}  // namespace

int VideoFormatSWR2PNL(uint8_t* format) {
  const uint8_t* now = switcher_video_format();
  for (int row = 0; now && row < 28; ++row) {
    if (std::memcmp(table_video_formatS[row], now, 3) != 0) continue;
    std::memcpy(format, table_video_format[row], 3);
    return 1;
  }
  static constexpr uint8_t kNone[3] = {0x00, 0x01, 0x00};
  std::memcpy(format, kNone, 3);
  return 0;
}

uint8_t table_videoP[3];

void Gpi_System_VideoFormat_Write(GpiInTrigger* r, int code, int level) {
  if (!r || code < 4224 || code > 4251) return;
  // Rows without a format of their own.
  if ((code >= 4228 && code <= 4230) || (code >= 4236 && code <= 4238)) return;
  const int simul = gpiAction_SimulMode();
  if (r->target == 0xF001) {
    VideoFormatSWR2PNL(table_videoP);
    const uint8_t* want = table_video_format[code - 4224];
    if (std::memcmp(want, table_videoP, 3) != 0) {
      flog("gpi panel level %02x cact %04x lact %04x hact %04x\n", level, code, r->action, r->param);
      flog("gpi panel video format %02x%02x%02x -> %02x%02x%02x\n", table_videoP[0], table_videoP[1], table_videoP[2],
           want[0], want[1], want[2]);
      post_panel_item(0x06, want, 3);
      r->counter = kVideoFormatHoldOff;
    }
  }
  if (!(Gpi_Trigger_Info & gpi_trigger_info::kInfoStsKnown) || (r->target != 0xF000 && r->target != 0xF001) || simul == 1) return;
  // The row of `action` at level 1, else of `param`; a record that leaves
  // `param` 0 (one action for both levels) takes `action`.
  const int row_code = level == 1 || r->param == 0 ? r->action : r->param;
  if (row_code < 4224 || row_code > 4251) {
    flog("gpi swer video format %04x: no such format\n", row_code);
    return;
  }
  const uint8_t* want = table_video_formatS[row_code - 4224];
  const uint8_t* now = switcher_video_format();
  if (!now || std::memcmp(want, now, 3) == 0) return;
  flog("gpi swer level %02x lact %04x hact %04x\n", level, r->action, r->param);
  flog("gpi swer video format %02x%02x%02x -> %02x%02x%02x\n", now[0], now[1], now[2], want[0], want[1], want[2]);
  const uint8_t msg[8] = {0x00, 0x06, 0xA1, 0x90, 0x06, want[0], want[1], want[2]};
  pnlMain_sendMessPID(simul == 2 ? 128 : 1, 10, msg, sizeof msg);
}
