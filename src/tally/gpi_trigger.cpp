// The GPI trigger engine's tables, loaders and per-field pass.
#include "tally/gpi_trigger.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "common/overrep.h"
#include "dcu_if/dcu_link.h"
#include "setup/setup_links.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_xpt/xpt_aux.h"
#include "snapshot/ss_kss.h"
#include "tally/gpi_action.h"
#include "tally/gpi_setup.h"
#include "tally/tally_links.h"
#include "tally/tally_master.h"
#include "tally/tally_output.h"
#include "tally/tally_decode.h"
#include "duv_cmd/zvkbuf.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "timeline/timeline.h"
#include "timeline/tl_cmdsync.h"
#include "timeline/tl_status.h"

using namespace gpi;

GpiOutTrigger Gpi_out_trigger[kTriggers + 1], _Gpi_out_trigger[kTriggers + 1];
GpiInTrigger Gpi_in_trigger[kTriggers + 1], _Gpi_in_trigger[kTriggers + 1];
GpiOutRev Gpi_out_rev[kTriggers + 1];
GpiInRev Gpi_in_rev[kTriggers + 1];

uint64_t Gpi_Trigger_Info = 0;
uint8_t Gpi_Trigger_InfoDCU = 0;
std::atomic<uint8_t> GpiEnableRequest_DcuInput{0};
uint8_t GpiEnableControl_DcuInput = 0;
int msgFld = 0;
int Gpi_Start_Count = 0;
uint8_t GpiTriggerInitFlag = 0;
std::atomic<uint8_t> Gpi_ScuErrFlag{0};
int Gpi_DevRec_Status = -1;
std::atomic<uint8_t> GpiTestFireFlag_DCU[kTriggers];

namespace {
PiMutex g_lock;  // the setup side's; "Timeline" only tries it at the start of its pass
// Event notifications of the output triggers, set from any thread and
// taken by the engine: kept apart from the flags byte the engine rewrites,
// so a notification can neither be lost nor bring back a cleared bit.
std::atomic<uint8_t> g_notified[kTriggers + 1];
// A whole reload asked for by the setup side (a file load); the engine
// loads its tables at the start of its next pass.
std::atomic<bool> g_reload{false};
// Taken from the setup side under the lock at the start of each pass, so
// that the rest of the pass runs without it: the fresh shadow entries
// (flags 0 when staged), the input assignments and the head of the
// enable-control chain.
GpiInTrigger g_stage_in[kTriggers + 1];
GpiOutTrigger g_stage_out[kTriggers + 1];
bool g_staged_in[kTriggers + 1], g_staged_out[kTriggers + 1];
uint16_t g_assign[kTriggers];
uint16_t g_enable_head = kNone;
// What the notifiers match, published by the engine after each pass:
// bit 48 set for an active trigger of kind 2..4, then event, target and
// register number (16 bits each).
std::atomic<uint64_t> g_out_key[kTriggers + 1];
struct OutKey {
  uint16_t event, target, registerNo;
};
bool out_key(int n, OutKey* k) {
  const uint64_t v = g_out_key[n].load(std::memory_order_acquire);
  if (!(v >> 48)) return false;
  *k = {static_cast<uint16_t>(v >> 32), static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v)};
  return true;
}
void publish_out_key(int n) {
  const GpiOutTrigger& t = Gpi_out_trigger[n];
  const bool armed = t.kind >= 2 && t.kind <= 4 && (t.flags & GPI_F_ACTIVE);
  const uint64_t v = armed ? (uint64_t{1} << 48 | uint64_t{t.event} << 32 | uint64_t{t.target} << 16 | t.registerNo) : 0;
  g_out_key[n].store(v, std::memory_order_release);
}
// Output port bitmaps: written by the timeline's DCU sender, read by the
// tally outputs.
std::atomic<uint16_t> g_out_bmp[2][21];
// The previous field's input bitmaps (edge detection).
uint16_t g_in_prev[2][5];
uint16_t g_in_now[2][5];
OverCounter g_over_out_dcu, g_over_out_port;

using namespace gpi_trigger_info;

// Code high byte of ME 0..5; columns 0x10 (whole ME) .. 0x18 (key 8).
constexpr uint8_t kMeHigh[6] = {0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B};
uint16_t L_region_set_tbl_wk[6][9];
struct RegionTable {
  RegionTable() {
    for (int m = 0; m < 6; ++m)
      for (int c = 0; c < 9; ++c) L_region_set_tbl_wk[m][c] = static_cast<uint16_t>(kMeHigh[m] << 8 | (0x10 + c));
  }
} g_region_table;

bool parity_admits(uint16_t parity) {
  if (parity == 2) return true;
  if (parity == 0) return msgFld == 0;
  if (parity == 1) return msgFld != 0;
  return false;
}

void port_change(const GpiOutTrigger& t, int op) {
  if (t.dcu > 1 || t.port < 1 || t.port > kOutPorts) return;
  if (auto f = Tally_Links().TLKF_SetGpiBuf) {
    f(t.dcu, t.port, op, 0);
    return;
  }
  Gpi_SetOutData(t.dcu, t.port, op);
}
void Gpi_OutPort_bit_on(const GpiOutTrigger& t) { port_change(t, 1); }
void Gpi_OutPort_bit_off(const GpiOutTrigger& t) { port_change(t, 0); }
void Gpi_OutPort_bit_toggle(const GpiOutTrigger& t) { port_change(t, 2); }

int gpi_master() { return std::atomic_ref<uint8_t>(GpiMaster).load(std::memory_order_relaxed); }

bool for_this_panel(uint8_t unit) {
  if (unit == 0) return gpiEngine_OwnUnit() == gpi_master();
  if (unit <= 4) return gpiEngine_OwnUnit() == unit;
  return true;
}

// The input index (0..135) of trigger n, or -1 when unassigned.  Only
// 0..135 count: the setup stores nothing else but 0xFFFF.
int in_assign(int n) {
  const uint16_t a = g_assign[n - 1];
  return a < gpi_setup::kInputs ? a : -1;
}

bool in_bit(const uint16_t bmp[2][5], int index) {
  const int dcu = index / kInPorts, bit = index % kInPorts;
  return (bmp[dcu][bit / 16] >> (bit % 16)) & 1;
}

// ---- loaders ----
void load_in_record(int n, GpiInTrigger* e) {
  GpiInRecord r{};
  gpiSetup_ReadIn(n, &r);
  std::memset(e, 0, sizeof *e);
  e->assign[0] = static_cast<uint8_t>(n);
  e->mode = r.mode;
  e->unit = r.unit;
  e->action = r.action;
  e->param = r.param;
  e->target = r.target;
  uint16_t fc[12] = {};
  gpiSetup_ReadFc(n, fc);
  std::memcpy(e->fc, fc, sizeof fc);  // the record is packed
  e->dcu = TallySetup_GpiInputAssign[n - 1] > 67 ? 1 : 0;
  e->rsv1 = 255;
}

void load_out_record(int n, GpiOutTrigger* s) {
  GpiOutRecord r{};
  gpiSetup_ReadOut(n, &r);
  std::memset(s, 0, sizeof *s);
  s->kind = r.kind;
  s->unit = r.unit;
  s->event = r.event;
  s->registerNo = r.registerNo;
  s->pulseWidth = r.pulseWidth;
  s->parity = r.parity;
  s->target = r.target;
  s->triggerNo = static_cast<uint8_t>(n);
  const uint16_t a = TallySetup_GpiOutputAssign[n - 1];
  if (a == kNone || a >= gpi_setup::kOutputs) {
    s->dcu = 0;
    s->port = kNone;
  } else {
    s->dcu = a > 323 ? 1 : 0;
    s->port = static_cast<uint16_t>(a % kOutPorts + 1);
  }
}

// ---- filter passes after an input refresh ----
bool assigned(int n) { return in_assign(n) >= 0; }
bool disabled(int n) { return Gpi_in_trigger[n].flags & GPI_F_DISABLED; }
void disable(int n) { Gpi_in_trigger[n].flags |= GPI_F_DISABLED; }

void filter_panel() {
  for (int n = 1; n <= kTriggers; ++n) {
    if (!assigned(n)) continue;
    GpiInTrigger& e = Gpi_in_trigger[n];
    if (for_this_panel(e.unit))
      e.flags &= static_cast<uint8_t>(~GPI_F_DISABLED);
    else
      e.flags |= GPI_F_DISABLED;
  }
}

// One input of a pair of actions per panel: the first enabled level input
// keeps it.
void filter_one_of(uint16_t a, uint16_t b) {
  bool kept = false;
  for (int n = 1; n <= kTriggers; ++n) {
    const GpiInTrigger& e = Gpi_in_trigger[n];
    if (!assigned(n) || e.mode != 1 || (e.action != a && e.action != b)) continue;
    if (kept)
      disable(n);
    else if (!disabled(n))
      kept = true;
  }
}

int format_class(uint16_t action) {
  if (action == 4099 || action == 4100) return 1;
  if (action >= 4224 && action <= 4251) return 2;
  return 0;
}
int me_group(uint16_t target) {
  const int g = target >> 8;
  return (g >= 0x01 && g <= 0x05) || g == 0x0A || g == 0x0B ? g : -1;
}

// One format input per ME: which of p and o is disabled (0 none, 1 p, 2 o).
int format_conflict(uint16_t tp, uint16_t to) {
  const bool all_o = to == 0xF000 || to == 0xF001;
  if (tp == 0xF001) return 2;
  if (const int g = me_group(tp); g >= 0) {
    if (all_o) return 1;
    if (me_group(to) != g) return 0;
    const uint16_t whole = g == 0x05 ? 0x0500 : static_cast<uint16_t>(g << 8 | 0x10);
    if (tp == whole) return 2;
    if (to == whole) return 1;
    return 2;
  }
  if ((tp >> 8) == 0x10) {
    if (to == 0xF001) return 1;
    if ((to >> 8) == 0x10 && (tp & to & 0xFF)) return 2;
    return 0;
  }
  if (tp == 0xF000) {
    if (to == 0xF001) return 1;
    if (to == 0xF000) return 2;
  }
  return 0;
}

void filter_format() {
  auto candidate = [](int n) {
    const GpiInTrigger& e = Gpi_in_trigger[n];
    return assigned(n) && e.mode == 1 && !disabled(n) && format_class(e.action) != 0;
  };
  for (int p = 1; p <= kTriggers; ++p) {
    if (!candidate(p)) continue;
    for (int o = 1; o <= kTriggers && !disabled(p); ++o) {
      if (o == p || !candidate(o)) continue;
      if (format_class(Gpi_in_trigger[o].action) != format_class(Gpi_in_trigger[p].action)) continue;
      const int r = format_conflict(Gpi_in_trigger[p].target, Gpi_in_trigger[o].target);
      if (r == 1) disable(p);
      if (r == 2) disable(o);
    }
  }
}

// ---- input scan ----
void scan_input(int n) {
  GpiInTrigger& e = Gpi_in_trigger[n];
  const bool enable_ctrl = e.action == kEnableCtrl || e.param == kEnableCtrl;
  if (!enable_ctrl && !(e.action != 0 && (e.flags & GPI_F_ACTIVE))) return;
  const int index = in_assign(n);
  if (index < 0) return;
  if (!for_this_panel(e.unit) && !enable_ctrl) return;
  const int dcu = index / kInPorts;
  e.dcu = static_cast<uint8_t>(dcu);
  if (!(Gpi_Trigger_InfoDCU & (1u << dcu))) return;
  const uint8_t now = in_bit(g_in_now, index) ? 2 : 1;
  const uint8_t before = in_bit(g_in_prev, index) ? 2 : 1;
  if ((e.flags & GPI_F_NEW) || e.level == 0) {
    e.level = now;
    if (e.action == 4352 || e.action == 4353) e.applied = 0;
    return;
  }
  const bool rise = before == 1 && now == 2, fall = before == 2 && now == 1;
  if (e.action == 29) {
    if (e.mode != 2 && e.mode != 3) return;
    const int bus = e.target >= 0x0601 && e.target <= 0x0636 ? e.target - 0x600 : 0;
    const bool override = (rise && e.mode == 3) || (fall && e.mode == 2);
    if (rise || fall) {
      if (override)
        aux_xptOverride(bus, e.param);
      else
        aux_xptOverrideRelease(bus, e.param);
    }
    return;
  }
  switch (e.mode) {
    case 2:
      if (fall) Gpi_in_act_exec(&e, 1);
      return;
    case 3:
      if (rise) Gpi_in_act_exec(&e, 2);
      return;
    case 4:
      if (fall) {
        if (e.level != 1) Gpi_in_act_exec(&e, 1);
        e.level = 1;
      } else if (rise) {
        Gpi_in_act_exec(&e, 2);
        e.level = 2;
      }
      return;
    case 1: break;
    default: return;
  }
  if (e.action == 256) {
    if (e.counter == 0) {
      if (now != e.applied) Gpi_in_act_exec(&e, now);
      return;
    }
    if (e.counter == 60 && gpiAction_SimulMode() != 1 && (Gpi_Trigger_Info & kInfoStsBack)) {
      Gpi_System_Dsk_WriteRest(&e);
      e.counter = 60;
    }
    --e.counter;
    return;
  }
  const bool gated = checkEnableCtrlAction(e.action) || checkEnableCtrlAction(e.param);
  if (now != before) {
    if (!gated)
      e.counter = 0;
    else if (g_enable_head != kNone)
      e.counter = 120;
    flog2("tl", "gpi level %02x -> %02x count %d\n", before, now, e.counter);
  }
  if (e.counter != 0) {
    --e.counter;
    return;
  }
  if (gated && !gpiEnableCtrl_Check(g_enable_head, e.action, e.param, e.mode)) return;
  Gpi_in_act_exec(&e, now);
  e.level = now;
}

// ---- output evaluation ----
bool out_error(const GpiOutTrigger& t) {
  const bool scu = Gpi_ScuErrFlag.load(std::memory_order_relaxed) != 0;
  if (t.unit == 0) return t.dcu == 1 && scu;
  if (t.unit <= 4) return scu;
  // 48/49: DCU 1/2 failed (not alive, an error, or no reference).
  if (t.unit == 48 || t.unit == 49) return detectDCU_Error(t.unit - 48) == 0;
  return false;
}

// Key 0..7 of a key target 0xGK (K 0x11..0x18) of ME group G, -1 else.
int key_of_target(uint16_t target) {
  const int k = (target & 0xFF) - 0x11;
  return k >= 0 && k <= 7 ? k : -1;
}

bool condition_level(const GpiOutTrigger& t) {
  const int me = gpiAction_MeOfTarget(t.target);
  switch (t.event) {
    case 2: {
      const int key = key_of_target(t.target);
      return me >= 0 && key >= 0 && gpiAction_KeyOn(me, key);
    }
    case 4: {
      const int low = t.target & 0xFF;
      return me >= 0 && low >= 0x10 && low <= 0x18 && gpiAction_FtbState(me) == 0;
    }
    case 9: return gpiAction_RefRunning() != 0;
    case 17: {
      const int key = key_of_target(t.target);
      if (me < 0 || key < 0) return false;
      const int reg = K_SS_Region_getSSCurRegNo(me, key);
      return reg != 0 && reg == t.registerNo;
    }
    case 24: return out_error(t);
    case 1048: return !out_error(t);
    case 25: return true;
    case 40:
      if (Gpi_DevRec_Status < 0) Gpi_DevRec_Status = TLMC_GetAllDevRecStatus() == 1 ? 1 : 0;
      return Gpi_DevRec_Status == 1;
    case 31: return gpiAction_TopMenuLamp(t.registerNo) != 0;
    default: return false;
  }
}

void evaluate_output(int n) {
  GpiOutTrigger& t = Gpi_out_trigger[n];
  if (t.dcu > 1 || t.port < 1 || t.port > kOutPorts || !(Gpi_Trigger_InfoDCU & (1u << t.dcu))) return;
  if (!for_this_panel(t.unit) || t.kind == 0) return;
  bool cond;
  if (t.kind == 1)
    cond = condition_level(t);
  else
    cond = ((t.event >= 1 && t.event <= 22) || t.event == 30) &&
           g_notified[n].exchange(0, std::memory_order_acq_rel) != 0;
  const bool old = t.condition != 0;
  t.condition = cond ? 1 : 0;
  if (t.flags & GPI_F_NEW) {
    if (t.kind == 1) t.flags |= GPI_F_PENDING;
    return;
  }
  switch (t.kind) {
    case 1:
      if (cond != old) t.flags |= GPI_F_PENDING;
      break;
    case 2:
      if (cond && !old) t.flags |= GPI_F_PENDING;
      break;
    case 3:
      if (!cond && old) {
        t.flags |= GPI_F_PENDING;
        t.countdown = 60;
      }
      break;
    case 4:
      if (!cond && old) t.flags |= GPI_F_PENDING;
      break;
    default: t.countdown = 0; break;
  }
  if ((t.flags & GPI_F_PENDING) && parity_admits(t.parity)) {
    t.flags &= static_cast<uint8_t>(~GPI_F_PENDING);
    switch (t.kind) {
      case 1:
        if (cond)
          Gpi_OutPort_bit_on(t);
        else
          Gpi_OutPort_bit_off(t);
        t.countdown = 59;
        return;
      case 4:
        Gpi_OutPort_bit_toggle(t);
        t.countdown = 0;
        return;
      case 2:
        Gpi_OutPort_bit_off(t);
        t.countdown = static_cast<uint16_t>(t.pulseWidth + 1);
        break;
      case 3:
        Gpi_OutPort_bit_on(t);
        t.countdown = static_cast<uint16_t>(t.pulseWidth + 1);
        break;
      default: break;
    }
  }
  if (t.countdown != 0 && --t.countdown == 0) {
    if (t.kind == 2) Gpi_OutPort_bit_on(t);
    if (t.kind == 3) Gpi_OutPort_bit_off(t);
    if (t.kind == 1) {
      t.flags |= GPI_F_PENDING;
      t.countdown = 60;
    }
  }
}

// ---- steps of the pass ----
void test_fire() {
  for (int n = 1; n <= kTriggers; ++n) {
    if (!GpiTestFireFlag_DCU[n - 1].load(std::memory_order_acquire)) continue;
    GpiOutTrigger& t = Gpi_out_trigger[n];
    if (t.kind >= 2 && t.kind <= 4 && !parity_admits(t.parity)) continue;  // waits for a field it admits
    if (t.kind == 3) Gpi_OutPort_bit_on(t);
    if (t.kind == 2) Gpi_OutPort_bit_off(t);
    if (t.kind == 4) Gpi_OutPort_bit_toggle(t);
    if (t.kind >= 2 && t.kind <= 4) {
      t.countdown = t.kind == 4 ? 0 : static_cast<uint16_t>(t.pulseWidth + 1);
      t.flags &= static_cast<uint8_t>(~GPI_F_PENDING);
    }
    GpiTestFireFlag_DCU[n - 1].store(0, std::memory_order_release);
  }
}

// Under the setup lock: every fresh shadow entry is marked new and staged
// for the refresh steps of this pass; the assignments and the chain head
// are copied.
void take_setup() {
  for (int n = 1; n <= kTriggers; ++n) {
    g_staged_in[n] = _Gpi_in_trigger[n].flags == 0;
    if (g_staged_in[n]) {
      _Gpi_in_trigger[n].flags = GPI_F_NEW;
      g_stage_in[n] = _Gpi_in_trigger[n];
    }
    g_staged_out[n] = _Gpi_out_trigger[n].flags == 0;
    if (g_staged_out[n]) {
      _Gpi_out_trigger[n].flags = GPI_F_NEW;
      g_stage_out[n] = _Gpi_out_trigger[n];
    }
  }
  std::memcpy(g_assign, TallySetup_GpiInputAssign, sizeof g_assign);
  g_enable_head = GpiEnableCtrl_DCU.head;
}

bool refresh_inputs() {
  bool any = false;
  for (int n = 1; n <= kTriggers; ++n) {
    if (!g_staged_in[n]) continue;
    g_staged_in[n] = false;
    Gpi_in_trigger[n] = g_stage_in[n];
    any = true;
  }
  return any;
}
void refresh_outputs() {
  for (int n = 1; n <= kTriggers; ++n) {
    if (!g_staged_out[n]) continue;
    g_staged_out[n] = false;
    Gpi_out_trigger[n] = g_stage_out[n];
  }
}

void read_inputs() {
  for (int d = 0; d < 2; ++d)
    for (int w = 0; w < 5; ++w) g_in_now[d][w] = static_cast<uint16_t>(Pnlmain_GetGpi_Dcu_In_Port_Bmp(d, w));
}

// STALLY_GPI: {long type, int32 category 17, the 55-byte record}.
void drain_serial_commands() {
  struct {
    long mtype;
    uint8_t body[1516];
  } m;
  for (;;) {
    const int n = TimelineMsgq_RecvSTallyGpi(&m, sizeof m.body, 0, IPC_NOWAIT);
    if (n < 0) return;
    int32_t category = 0;
    if (n >= 4) std::memcpy(&category, m.body, 4);
    if (n < 4 + static_cast<int>(sizeof(GpiInTrigger)) || category != kCatStallyGpi) {
      flog2("tl", "STALLY_GPI message of %d bytes, category %d: dropped\n", n, static_cast<int>(category));
      continue;
    }
    // Only the mode, action and parameter of a queue record are taken.
    GpiInTrigger rec{};
    std::memcpy(&rec.mode, m.body + 4 + offsetof(GpiInTrigger, mode), 1);
    std::memcpy(&rec.action, m.body + 4 + offsetof(GpiInTrigger, action), 2);
    std::memcpy(&rec.param, m.body + 4 + offsetof(GpiInTrigger, param), 2);
    rec.dcu = 255;
    Gpi_in_act_exec(&rec, 0);
  }
}

void input_post_pass() {
  bool sync_open = false;
  for (int n = 1; n <= kTriggers; ++n) {
    GpiInTrigger& e = Gpi_in_trigger[n];
    if (e.mode == 0) continue;
    if (e.flags & GPI_F_NEW) e.flags = static_cast<uint8_t>((e.flags & ~GPI_F_NEW) | GPI_F_ACTIVE);
    if (e.action != 0 && assigned(n) && (e.flags & GPI_F_PENDING)) {
      e.flags &= static_cast<uint8_t>(~GPI_F_PENDING);
      sync_open = true;
    }
  }
  if (sync_open) TL_CmdSynchronizer_cmdSyncEnd();
}

void output_post_pass() {
  for (int n = 1; n <= kTriggers; ++n) {
    GpiOutTrigger& t = Gpi_out_trigger[n];
    if (t.flags & GPI_F_NEW) t.flags = static_cast<uint8_t>((t.flags & ~GPI_F_NEW) | GPI_F_ACTIVE);
    publish_out_key(n);
  }
}

void status_bits() {
  if (Gpi_Trigger_StatusWord() == kGpiNoStatus) {
    Gpi_Trigger_Info &= ~(uint64_t{1} << 8 | uint64_t{1} << 9 | uint64_t{1} << 10 | uint64_t{1} << 12 |
                          uint64_t{1} << 13);
    Gpi_Trigger_Info |= kInfoNoSts;
  } else {
    Gpi_Trigger_Info &= ~(uint64_t{1} << 8 | uint64_t{1} << 12 | uint64_t{1} << 13);
    Gpi_Trigger_Info |= kInfoStsKnown;
    if (Gpi_Trigger_Info & kInfoNoSts) Gpi_Trigger_Info = (Gpi_Trigger_Info & ~kInfoNoSts) | kInfoStsBack;
  }
  // Bits 14 to 17 (the DME processors' GPI status) stay clear: the DME
  // status image holds no GPI status item.
}

void dcu_check() {
  Gpi_Trigger_Info &= ~kInfoDcu;
  Gpi_Trigger_InfoDCU = 0;
  auto host = Tally_Links().getDcuHost;
  for (int d = 0; d < 2; ++d) {
    if (host && host(d) >= 0) {
      Gpi_Trigger_InfoDCU |= static_cast<uint8_t>(1u << d);
      Gpi_Trigger_Info |= kInfoDcu;
    }
  }
}

void trigger_work() {
  dcu_check();
  GpiEnableControl_DcuInput = GpiEnableRequest_DcuInput.load(std::memory_order_acquire);
  test_fire();
  if (refresh_inputs()) {
    filter_panel();
    filter_one_of(4097, 4098);
    filter_one_of(4352, 4353);
    filter_format();
  }
  aux_xptOverrideClearCheck();
  read_inputs();
  if (!GpiEnableControl_DcuInput)
    for (int n = 1; n <= kTriggers; ++n) scan_input(n);
  std::memcpy(g_in_prev, g_in_now, sizeof g_in_prev);
  drain_serial_commands();
  input_post_pass();
  refresh_outputs();
  Gpi_DevRec_Status = -1;
  for (int n = 1; n <= kTriggers; ++n) evaluate_output(n);
  output_post_pass();
  outputPio();
}
}  // namespace

PiMutex& gpiSetup_Lock() { return g_lock; }

int gpiEngine_OwnUnit() {
  auto ip = SetupLinks_Get().duvApl_getIpAddr;
  // The host byte of the processor-link address is the unit id.
  return ip ? static_cast<int>(ip() & 0xFF) : 0;
}

// ---- loaders (the setup lock is held) ----
void Gpi_Trigger_getDCUGpiInputAssign(int n) {
  if (n < 1 || n > kTriggers) return;
  load_in_record(n, &_Gpi_in_trigger[n]);
}

void Gpi_Trigger_getDCUGpiOutputAssign(int n) {
  if (n < 1 || n > kTriggers) return;
  load_out_record(n, &_Gpi_out_trigger[n]);
}

void Gpi_Trigger_RequestReload() { g_reload.store(true, std::memory_order_release); }

void Gpi_Trigger_DataInit() {
  for (int n = 0; n <= kTriggers; ++n) Gpi_out_rev[n] = {255, 255};
  for (int d = 0; d < 2; ++d)
    for (int p = 1; p <= kOutPorts; ++p) {
      const int t = gpiSetup_OutUse(d * kOutPorts + p);
      if (t >= 1 && t <= kTriggers) Gpi_out_rev[t] = {static_cast<uint8_t>(d), static_cast<uint16_t>(p)};
    }
  for (int n = 1; n <= kTriggers; ++n) {
    load_in_record(n, &Gpi_in_trigger[n]);
    _Gpi_in_trigger[n] = Gpi_in_trigger[n];
    load_out_record(n, &Gpi_out_trigger[n]);
    _Gpi_out_trigger[n] = Gpi_out_trigger[n];
  }
  initGpiEnableCtrl_DCU();
  GpiTriggerInitFlag = 1;
}

void Gpi_Trigger_getGpiOutputConfiguration(int dcu, int port) {
  if (dcu < 0 || dcu > 1 || port < 1 || port > kOutPorts) return;
  const int t = gpiSetup_OutUse(dcu * kOutPorts + port);
  if (t >= 1 && t <= kTriggers) {
    Gpi_out_rev[t] = {static_cast<uint8_t>(dcu), static_cast<uint16_t>(port)};
    _Gpi_out_trigger[t].dcu = static_cast<uint8_t>(dcu);
    _Gpi_out_trigger[t].port = static_cast<uint16_t>(port);
    _Gpi_out_trigger[t].flags = 0;
  } else {
    Gpi_Trigger_FreeOutputConfiguration(dcu, port);
  }
}

void Gpi_Trigger_FreeOutputConfiguration(int dcu, int port) {
  for (int n = 1; n <= kTriggers; ++n) {
    GpiOutTrigger& s = _Gpi_out_trigger[n];
    if (s.dcu != dcu || s.port != port) continue;
    s.port = 0;
    s.flags = 0;
  }
}

void Gpi_Trigger_getGpiInputConfiguration(int dcu, int port) {
  if (dcu < 0 || dcu > 1 || port < 1 || port > kInPorts) return;
  const int t = gpiSetup_InUse(dcu * kInPorts + port);
  if (t < 1 || t > kTriggers) return;
  Gpi_in_rev[t] = {static_cast<uint8_t>(dcu), static_cast<uint8_t>(port)};
  _Gpi_in_trigger[t].dcu = static_cast<uint8_t>(dcu);
  _Gpi_in_trigger[t].flags = 0;
}

// ---- the pass ----
namespace {
// "Timeline" only: whether the engine runs (its start passes are over),
// and the passes in a row that found the setup lock held.
bool g_running = false;
int g_setup_missed = 0;
// A setup the setup side keeps held for this many passes in a row is
// waited for.
constexpr int kSetupMissesMax = 4;
}  // namespace

void Gpi_Trigger(int parity) {
  msgFld = parity;
  // The setup side holds this lock for one menu item, one report-back
  // step or a whole file load (the tally setup's, up to milliseconds),
  // while "Timeline" runs above all its threads: the pass only tries it.
  // Found held, the pass works with the setup taken in an earlier pass
  // (every staged copy it works from is its own) and takes the new one
  // at a later pass; no field's trigger work is given up.
  std::unique_lock<PiMutex> lk(g_lock, std::try_to_lock);
  if (!lk.owns_lock() && ++g_setup_missed >= kSetupMissesMax) lk.lock();
  if (!lk.owns_lock()) {
    if (!g_running) {
      outputPio();
      return;
    }
    trigger_work();
    return;
  }
  g_setup_missed = 0;
  // The first passes only send the parallel outputs.
  bool starting = false;
  {
    if (!GpiTriggerInitFlag || g_reload.exchange(false, std::memory_order_acq_rel)) Gpi_Trigger_DataInit();
    if (!(Gpi_Trigger_Info & kInfoRun)) {
      if (Gpi_Start_Count < 4) {
        ++Gpi_Start_Count;
        starting = true;
      }
      if (!starting) {
        Gpi_Trigger_DataInit();
        Gpi_Trigger_Info = kInfoRun;
      }
    } else {
      // The switchers' and DCUs' health for the error outputs.
      fanScan();
      status_bits();
    }
    if (!starting) take_setup();
    g_running = !starting;
    lk.unlock();
  }
  if (starting) {
    outputPio();
    return;
  }
  trigger_work();
}

// ---- requests ----
void notifyGpiOutAction(int event, int target) {
  for (int n = 1; n <= kTriggers; ++n) {
    OutKey k;
    if (!out_key(n, &k) || k.event != event) continue;
    const bool event_alone = event == 3 || event == 4 || (event >= 9 && event <= 15);
    if (event_alone || k.target == target) g_notified[n].store(1, std::memory_order_release);
  }
}

void notifyGpiOutActionReg(int event, int target, int registerNo) {
  for (int n = 1; n <= kTriggers; ++n) {
    OutKey k;
    if (!out_key(n, &k) || k.event != event) continue;
    if ((target == 0 || k.target == target) && k.registerNo == registerNo)
      g_notified[n].store(1, std::memory_order_release);
  }
}

void notifyGpiTestFire(int flag, int trigger) {
  if (flag != 0 || trigger < 1 || trigger > kTriggers) return;
  GpiTestFireFlag_DCU[trigger - 1].store(1, std::memory_order_release);
}

void Gpi_SetOutData(int dcu, int port, int op) {
  if (dcu < 0 || dcu > 1 || port < 1 || port > 336) return;
  std::atomic<uint16_t>& w = g_out_bmp[dcu][(port - 1) / 16];
  const uint16_t bit = static_cast<uint16_t>(1u << ((port - 1) % 16));
  if (op == 1) w.fetch_or(bit, std::memory_order_acq_rel);
  if (op == 0) w.fetch_and(static_cast<uint16_t>(~bit), std::memory_order_acq_rel);
  if (op == 2) w.fetch_xor(bit, std::memory_order_acq_rel);
}

void setGpiEnableControl_DcuInput(int v) {
  if (v == 0 || v == 1) GpiEnableRequest_DcuInput.store(static_cast<uint8_t>(v), std::memory_order_release);
}
void Gpi_Trigger_SetScuErrFlag() { Gpi_ScuErrFlag.store(1, std::memory_order_relaxed); }
void Gpi_Trigger_ClearScuErrFlag() { Gpi_ScuErrFlag.store(0, std::memory_order_relaxed); }
// Nothing in the engine waits on a run having started (the run's own
// event 9 reaches the outputs through notifyGpiOutAction): no flag is kept.
void Gpi_Trigger_SetRunFlag() {}

std::atomic<uint16_t>* Pnlmain_GetPtrGpi_Dcu_Out_Port_Bmp(int dcu, int word) {
  if (dcu < 0 || dcu > 1) {
    Over_Report(g_over_out_dcu, "pnl", "%s : dcu_no=%d Over", __func__, dcu);
    return &g_out_bmp[1][0];
  }
  if (word < 0 || word > 20) {
    Over_Report(g_over_out_port, "pnl", "%s : out_port=%d Over", __func__, word);
    return &g_out_bmp[1][0];
  }
  return &g_out_bmp[dcu][word];
}

GpiInTrigger* Pnlmain_GetGpi_in_trigger() { return Gpi_in_trigger; }

int Get_GpiRegionId(int me, int index) {
  if (me < 0 || me > 5) return -1;
  if (index == 0) return L_region_set_tbl_wk[me][0];
  if (index >= 32 && index <= 39) return L_region_set_tbl_wk[me][index - 31];
  return -1;
}

uint16_t Gpi_Make_PrcInPort() { return 0x00FF; }

namespace {
// The GPI input status element (A4 10, 6 bytes: length, A4, 10, the
// status word) of switcher unit 1 or 2's image, or null.
uint8_t* gpi_status_element(int unit) {
  static constexpr uint8_t kPath[] = {0xA4, 0x10};
  static const TlyRov3Item kItem = tlyImg_Rov3Find(kPath, 2);
  size_t size = 0;
  uint8_t* image = unit == 1 || unit == 2 ? ZvkXBuf_TallyUnit(unit) : nullptr;
  uint8_t* e = image ? tlyImg_ItemElement(image, kItem, 0, &size) : nullptr;
  return e && size >= 6 ? e : nullptr;
}
}  // namespace

uint16_t Gpi_Trigger_StatusWord() {
  const uint8_t* e = gpi_status_element(1);
  // An element the switcher never sent (the image is zeroed until the
  // link starts) is no status, not a status word of 0.
  if (!e || e[2] != 0xA4 || e[3] != 0x10) return kGpiNoStatus;
  return static_cast<uint16_t>(e[4] << 8 | e[5]);
}

void Gpi_Trigger_initTally(int unit_index) {
  uint8_t* e = gpi_status_element(unit_index + 1);
  if (!e) return;
  e[4] = static_cast<uint8_t>(kGpiNoStatus >> 8);
  e[5] = static_cast<uint8_t>(kGpiNoStatus);
}

void Gpi_Send_PrcInPort() {
  const uint16_t v = Gpi_Make_PrcInPort();
  const uint16_t count = 4;
  uint8_t msg[6];
  std::memcpy(msg, &count, 2);
  msg[2] = 0xA4;
  msg[3] = 0x90;
  std::memcpy(msg + 4, &v, 2);
  if (!pnlMain_sendMessPID_Dual(1, 10, msg, sizeof msg)) flog2("tl", "Gpi_Send_PrcInPort : send message error\n");
}

void gpiEngine_ResetForTest() {
  std::lock_guard<PiMutex> lk(g_lock);
  std::memset(Gpi_out_trigger, 0, sizeof Gpi_out_trigger);
  std::memset(_Gpi_out_trigger, 0, sizeof _Gpi_out_trigger);
  std::memset(Gpi_in_trigger, 0, sizeof Gpi_in_trigger);
  std::memset(_Gpi_in_trigger, 0, sizeof _Gpi_in_trigger);
  for (auto& n : g_notified) n.store(0);
  for (auto& k : g_out_key) k.store(0);
  for (auto& f : GpiTestFireFlag_DCU) f.store(0);
  for (auto& d : g_out_bmp)
    for (auto& w : d) w.store(0);
  std::memset(g_in_prev, 0, sizeof g_in_prev);
  std::memset(g_in_now, 0, sizeof g_in_now);
  Gpi_Trigger_Info = 0;
  Gpi_Trigger_InfoDCU = 0;
  g_reload.store(false);
  std::memset(g_staged_in, 0, sizeof g_staged_in);
  std::memset(g_staged_out, 0, sizeof g_staged_out);
  for (uint16_t& a : g_assign) a = kNone;
  g_enable_head = kNone;
  GpiEnableRequest_DcuInput.store(0);
  GpiEnableControl_DcuInput = 0;
  msgFld = 0;
  Gpi_Start_Count = 0;
  GpiTriggerInitFlag = 0;
  g_running = false;
  g_setup_missed = 0;
  Gpi_ScuErrFlag.store(0);
  Gpi_DevRec_Status = -1;
}
