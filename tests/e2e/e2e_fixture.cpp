#include "e2e_fixture.h"

#include <atomic>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/cmd_recv.h"
#include "common/flog.h"
#include "common/syshooks.h"
#include "dcu_if/dcu_slots.h"
#include "duv_apl/duv_apl.h"
#include "file/file_xln.h"
#include "keyframe/kf_tklink.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "macro/macro_buf.h"
#include "macro/macro_event.h"
#include "macro/macro_eventinfo.h"
#include "macro_fmt/macro_cell.h"
#include "setup/setup_links.h"
#include "menu_fmt/menu_genmsg.h"
#include "node/node.h"
#include "pmp_if/pmp_ptcl.h"
#include "pmp_if/pmp_socket.h"
#include "pnlmain/pnlmain_send.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlstate/pnlstate.h"
#include "slots/cmd_ctrl_slots.h"
#include "slots/pnlcmd_slots.h"
#include "slots/pnlmain_slots.h"
#include "pnlstatus/pnlstatus_slots.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_xpt/xpt_links.h"
#include "setup/setup_system.h"
#include "system/system_vd.h"
#include "tally/sio_port.h"
#include "tally/tally_setup.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"
#include "timeline/tl_pnlkf.h"
#include "timeline/tl_cmdsync.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tldev_links.h"

namespace {

constexpr int kKeyTransBlock = 157;  // ME1, key transition (never delegation-inhibited)
constexpr uint16_t kKeyTransAction = 2042;
constexpr uint16_t E = NODE_BRANCH_END;
const uint16_t b0[] = {0, 0, E};
const NODE_BODY E2E_FIXTURE_KTRANS[] = {{0, "E2E_FIXTURE_KTR", b0, nodeControl_Std, kKeyTransAction, 0}};
const NODE_STATUS E2E_FIXTURE_KTRANS_STATUS[] = {{0, NODE_CHILD_NONE, NODE_CHILD_NONE}};

bool g_sync_group = false;
bool g_tenkey_rate = false;

// A Push on the key transition block: {5, 0, A1, 83, 7E, 7F, number low},
// to switcher 1, or with KESMUND_E2E_SYNC_GROUP as one synchronized group
// to both switcher units (pseudo target 128).
void e2e_fixture_key_trans_action(NODE_BODY*, LG_EV_MESSAGE* ev, LgEvConvKey_t*, int) {
  if (!ev || MenuMsg_GetI32(ev->value) != LG_PRESS_PUSH) return;
  if (g_tenkey_rate) {
    KF_ExecCtrl_transRate();
    return;
  }
  const uint8_t data[7] = {5, 0, 0xA1, 0x83, 0x7E, 0x7F, static_cast<uint8_t>(ev->number)};
  if (!g_sync_group) {
    pnlMain_sendMessPID(1, 10, data, sizeof data);
    return;
  }
  TL_CmdSynchronizer_cmdSyncStart();
  TL_CmdSynchronizer_cmdSendCmd(128, 10, data, sizeof data);
  TL_CmdSynchronizer_cmdSyncEnd();
}

// KESMUND_E2E_SYNC_BUSY=<slot>:<n>: the synchronizer finds no urgent room
// on host slot <slot> the first <n> times it looks there (it looks only
// while a group holds a share for the slot), as when the link to that unit
// is still busy with an earlier burst.
int g_busy_slot = -1;
std::atomic<int> g_busy_looks{0};

int e2e_fixture_urgent_room(int slot) {
  if (slot == g_busy_slot && g_busy_looks.load() > 0) {
    const int left = --g_busy_looks;
    if (left == 0) flog("E2E: host slot %d has urgent room again\n", slot);
    return 0;
  }
  return duvApl_getAvailableUrgentBufferSize(slot);
}

// A line of `head` and then the bytes, as many as the line holds.
void e2e_log_bytes(const char* head, const uint8_t* data, int length) {
  constexpr size_t kText = 94 - 18 - 2;  // the line less its time and counter fields, "+" and the newline
  char text[kText + 1];
  int pos = snprintf(text, sizeof text, "%s", head);
  if (pos < 0 || static_cast<size_t>(pos) >= kText) return;
  int shown = 0;
  for (; shown < length && static_cast<size_t>(pos) + 2 <= kText; ++shown)
    pos += snprintf(text + pos, 3, "%02X", data[shown]);
  flog("%s%s\n", text, shown < length ? "+" : "");
}

// KESMUND_E2E_SEND_FIELDS=1: what the panel hands over for the processors
// is logged with the panel's own field (the system field counter when it
// was handed over), so that a case bounds the fields between two sends
// by the panel's clock, whatever the link and the stand-in made of them:
//   "E2E: sent <field> <path> <target> <hex bytes>"
// <path>: "post" (a message posted to the command thread, its bytes from
// the protocol byte on, the target as posted), "keyframe" (a keyframe
// mirror's send, the host) or "sync" (the command synchronizer's share of
// a group for a host slot, stamped with the field its try began in) or
// "urgent" (an urgent send the processor link took, its bytes as they go
// on the wire, the target the host slot).  A log line holds 94 characters: the bytes
// that do not fit are left out, and a "+" says so.  A send the link
// refused is not logged, but for a keyframe mirror's, which goes again
// after the mirror's wait (so after the sends queued behind it), and
// gives up after its fourth refused try:
//   "E2E: refused <field> keyframe <host> <hex bytes>"
// KESMUND_E2E_KF_REFUSALS=1 logs these lines alone.
void e2e_log_sent(uint32_t field, const char* path, int target, const uint8_t* data, int length) {
  char head[48];
  snprintf(head, sizeof head, "E2E: sent %u %s %d ", field, path, target);
  e2e_log_bytes(head, data, length);
}
// The timeline's own passes (counted from 1, at the start of each field
// cycle) and the mark of its thread: see KESMUND_E2E_TL_KF below.
std::atomic<uint32_t> g_tl_passes{0};
thread_local bool t_timeline_thread = false;
// KESMUND_E2E_KF_REFUSALS=1 also logs each keyframe send the link took on
// the timeline thread with the timeline's pass, so that a case bounds
// what one pass hands over:
//   "E2E: timeline pass <n> keyframe <host> <type> <hex bytes>"
// <type> as the mirror gives it (1 its unbudgeted list, 2 the budgeted
// ones), the bytes as the mirror keeps them (the length least
// significant byte first).
bool g_kf_pass_sends = false;
int e2e_keyframe_refused(int host, const uint8_t* data, int length, int type, int raw) {
  const uint32_t field = VdCounter.load();
  const int r = duvApl_send(host, data, length, type, raw);
  if (r > 0 && g_kf_pass_sends && t_timeline_thread && data && length > 0) {
    char head[64];
    snprintf(head, sizeof head, "E2E: timeline pass %u keyframe %d %d ", g_tl_passes.load(std::memory_order_relaxed),
             host, type);
    e2e_log_bytes(head, data, length);
  }
  if (r <= 0 && data && length > 0) {
    char head[48];
    snprintf(head, sizeof head, "E2E: refused %u keyframe %d ", field, host);
    e2e_log_bytes(head, data, length);
  }
  return r;
}
int e2e_keyframe_send(int host, const uint8_t* data, int length, int type, int raw) {
  const uint32_t field = VdCounter.load();
  const int r = e2e_keyframe_refused(host, data, length, type, raw);
  if (r > 0 && data && length > 0) e2e_log_sent(field, "keyframe", host, data, length);
  return r;
}
// The synchronizer hands a group over in one try: it looks for urgent
// room on every slot of the group in slot order, then sends each share.
// Its shares are stamped with the field the try began in (its first look),
// as the try may run over a tick of the field clock on a loaded machine.
// Only the thread that holds the synchronizer's send bank looks and sends.
uint32_t g_try_field = 0;
int g_last_look = -1;
bool g_sent_since_look = true;
int e2e_synchronizer_room(int slot) {
  if (g_sent_since_look || slot <= g_last_look) g_try_field = VdCounter.load();
  g_last_look = slot;
  g_sent_since_look = false;
  return e2e_fixture_urgent_room(slot);
}
int e2e_synchronizer_send(int slot, const uint8_t* data, int length, int type, int raw) {
  g_sent_since_look = true;
  const int r = duvApl_send(slot, data, length, type, raw);
  if (r > 0 && data && length > 0) e2e_log_sent(g_try_field, "sync", slot, data, length);
  return r;
}
// "Panel Main V" hands a lever's urgent command to the link within the
// dispatch of the message that took the lever's move, so its urgent sends
// are stamped with the field that dispatch took its input in (set in
// e2e_took_v on that thread, before the dispatch goes on): a thread kept
// off the processor for fields between the two stamps, as on a loaded
// machine, does not move the count, while a send left for a later
// dispatch or for another thread still shows its own later field.
thread_local bool t_v_dispatch = false;
thread_local uint32_t t_v_dispatch_field = 0;
// The urgent sends the processor link took, stamped when handed over (on
// "Panel Main V": with its dispatch's field): "E2E: sent <field> urgent
// <slot> <hex>", the bytes as they go on the wire.
void e2e_link_sent(int slot, const uint8_t* data, int length, int type) {
  if (type != 1 || !data || length <= 0) return;
  e2e_log_sent(t_v_dispatch ? t_v_dispatch_field : VdCounter.load(), "urgent", slot, data, length);
}
// KESMUND_E2E_STATUS_FIELDS=1: the switcher packets the panel takes in
// and the device frames it hands to the module link, stamped with a field
// of the panel's clock and a count of the passes of "Panel Status", so
// that a case bounds the way from a status to its lamp by the panel's
// own clock:
//   "E2E: status <field> <pass> <host> <hex bytes>": a whole packet of a
//   switcher unit the receive dispatch took in, once decoded, with the
//   field and the passes ended then;
//   "E2E: lamp <field> <pass> <line> <unit> <kind> <number> <hex data>": a
//   device frame (0x8001) a line's controller took (its data after the
//   address), with the field and the passes ended when "PMP Output" was
//   given the field tick that the frame follows in its queue.
// Bytes that do not fit the line are left out, with a "+".
// The status passes light the lamps and post them to "PMP Output", which
// takes records and field ticks in the order they were posted: a lamp
// record posted in a field goes out after that field's tick and before
// the next one, so the tick it follows stamps when it was posted, to
// within a field.  A thread that lags behind the field clock takes its
// ticks late and then several in a row: the fields between a status and
// its lamp say little of the passes that made it, the count of passes is
// the thread's own (counted at the end of each pass).
std::atomic<uint32_t> g_status_passes{0};
void (*g_status_tail)() = nullptr;
void e2e_status_pass_ended() {
  if (g_status_tail) g_status_tail();
  g_status_passes.fetch_add(1, std::memory_order_relaxed);
}
// The field ticks posted to "PMP Output" (by the field clock) and taken by
// it (their frames handed to the link): the field and the pass count at
// each posted tick, in a ring that covers a lag of 17 seconds.
constexpr uint32_t kTickRing = 1024;
std::atomic<uint32_t> g_tick_field[kTickRing], g_tick_pass[kTickRing];
std::atomic<uint32_t> g_ticks_posted{0}, g_ticks_taken{0};
SysHookFn g_output_tick = nullptr;
int e2e_output_tick(int arg) {
  const uint32_t n = g_ticks_posted.load(std::memory_order_relaxed);
  g_tick_field[n % kTickRing].store(VdCounter.load(), std::memory_order_relaxed);
  g_tick_pass[n % kTickRing].store(g_status_passes.load(std::memory_order_relaxed), std::memory_order_relaxed);
  const int r = g_output_tick ? g_output_tick(arg) : -1;
  if (r == 0) g_ticks_posted.store(n + 1, std::memory_order_relaxed);  // a tick the queue refused is not taken
  return r;
}
void e2e_status_taken(int host, const uint8_t* packet, int length) {
  if (!packet || length <= 0) return;
  char head[64];
  snprintf(head, sizeof head, "E2E: status %u %u %d ", VdCounter.load(), g_status_passes.load(std::memory_order_relaxed),
           host);
  e2e_log_bytes(head, packet, length);
}
void e2e_link_frame(const uint8_t* frame, int size, uint32_t lines) {
  constexpr int kAddress = PMP_OFS_PAYLOAD + 4;  // line, unit, kind, number
  if (!frame || size < PMP_FRAME_OVERHEAD) return;
  const uint16_t command = PmpPtcl_Get16(frame + PMP_OFS_CMD);
  if (command == PMP_CID_VD) g_ticks_taken.fetch_add(1, std::memory_order_relaxed);
  if (command != PMP_CID_DEVICE_DATA || size < kAddress + 2 || lines == 0) return;
  const uint32_t tick = g_ticks_taken.load(std::memory_order_relaxed) - 1;
  const uint32_t field = g_tick_field[tick % kTickRing].load(std::memory_order_relaxed);
  const uint32_t pass = g_tick_pass[tick % kTickRing].load(std::memory_order_relaxed);
  const uint8_t* a = frame + PMP_OFS_PAYLOAD;
  for (int line = 0; line < PMP_LINE_MAX; ++line) {
    if (!(lines & (1u << line))) continue;
    char head[64];
    snprintf(head, sizeof head, "E2E: lamp %u %u %d %d %d %d ", field, pass, line, a[1], a[2], a[3]);
    e2e_log_bytes(head, a + 4, size - kAddress - 2);
  }
}
// The inputs the panel takes, stamped with the field they were taken in:
// "E2E: took <field> <input>", <input> a logical input event as the input
// event log writes it, or "timeline command <n>".  A stamp holds 94
// characters like any log line: the end of the input's text may be cut.
void (*g_lglog_main)(const LG_EV_MESSAGE*) = nullptr;
void (*g_lglog_v)(const LG_EV_MESSAGE*) = nullptr;
uint32_t e2e_log_took(const LG_EV_MESSAGE* event) {
  char line[96];
  lglog_FormatLine(event, line, sizeof line);
  const uint32_t field = VdCounter.load();
  flog("E2E: took %u %s\n", field, line);
  return field;
}
void e2e_took_main(const LG_EV_MESSAGE* event) {
  if (g_lglog_main) g_lglog_main(event);
  e2e_log_took(event);
}
void e2e_took_v(const LG_EV_MESSAGE* event) {
  if (g_lglog_v) g_lglog_v(event);
  t_v_dispatch = true;
  t_v_dispatch_field = e2e_log_took(event);
}
// Puts `wrapper` in timeline command slot `cmd`; the handler it replaces
// is kept in saved[cmd], for the wrapper to call.
void wrap_tl(int cmd, TlCmdHandler* saved, TlCmdHandler wrapper) {
  TimelineSlots& t = Timeline_Slots();
  saved[cmd] = t.cmd[cmd];
  t.cmd[cmd] = wrapper;
}
TlCmdHandler g_tl_took[TL_CMD_COUNT] = {};
template <int Cmd>
void e2e_took_tl(const uint8_t* p) {
  flog("E2E: took %u timeline command %d\n", VdCounter.load(), Cmd);
  if (g_tl_took[Cmd]) g_tl_took[Cmd](p);
}
void (*g_post_put)(const void*) = nullptr;
void e2e_post_put(const void* message) {
  if (const auto* m = static_cast<const CmdCtrlMsg*>(message); m && m->length > 0 && m->length <= kCmdCtrlDataMax)
    e2e_log_sent(VdCounter.load(), "post", m->target, m->data, m->length);
  if (g_post_put) g_post_put(message);
}

// The synchronizer's link: the panel's own, with the urgent room of
// KESMUND_E2E_SYNC_BUSY and the send of KESMUND_E2E_SEND_FIELDS.
TlSyncLink g_sync_link = {duvApl_checkHost, duvApl_getAvailableUrgentBufferSize, duvApl_send, pnlStup_getSimulMode};

int g_inhibit_me = -1;

int e2e_fixture_inhibit(int me) { return me == g_inhibit_me ? 1 : 0; }

// The switcher runs the second program on this ME and its line drives
// both halves.
int g_both_me = -1;
int e2e_fixture_prg2(int me) { return me == g_both_me ? 1 : 0; }
int e2e_fixture_both(int me) { return me == g_both_me ? 2 : 0; }
int e2e_fixture_pgm_out(int me) { return me == g_both_me ? 4 : 0; }

// In place of the key-bus utility's press: a Push sends
// {7, 0, A1, 83, 7E, 7D, ME, row, number low} to switcher 1.
void e2e_fixture_key_bus_util(NODE_BODY*, LG_EV_MESSAGE* ev, int, int me, int row) {
  if (!ev || MenuMsg_GetI32(ev->value) != LG_PRESS_PUSH) return;
  const uint8_t data[9] = {7,    0, 0xA1, 0x83, 0x7E, 0x7D, static_cast<uint8_t>(me), static_cast<uint8_t>(row),
                           static_cast<uint8_t>(ev->number)};
  pnlMain_sendMessPID(1, 10, data, sizeof data);
}

// KESMUND_E2E_VTR_PORT=p: serial port p (0-79) carries a 9-pin VTR whose
// time source is the timer (setup byte 36 = 2); every other port none.
// The VTR is timeline device 0.  KESMUND_E2E_VDCP_PORT=p: port p carries
// a VDCP server with the factory options (server port 1, fixed IDs) as
// timeline device 0 instead.
// KESMUND_E2E_DDR_PORT=p: port p carries a disk recorder (timer as time
// source) as timeline device 0, the port's device number known.
int g_vtr_port = -1;
uint8_t g_vtr_setup[64];

// KESMUND_E2E_PORTS=p:t,p:t,...: each port p (0-79) carries a device of
// type t (2 VTR, timer as time source; 3 disk recorder, timer; 4 VDCP
// server with the factory options, server port 1, fixed IDs; 7 ES-Bus;
// 1 P-BUS; any other type with its other setup bytes zero).  The ports
// that are not P-BUS are timeline devices 0, 1, ... in the order given.
constexpr int kMaxFixturePorts = 8;
struct FixturePort {
  int port;
  int device;  // 255: none (P-BUS)
  uint8_t setup[64];
};
FixturePort g_ports[kMaxFixturePorts];
int g_port_count = 0;

const FixturePort* fixture_port(int port) {
  for (int i = 0; i < g_port_count; ++i)
    if (g_ports[i].port == port) return &g_ports[i];
  return nullptr;
}

// KESMUND_E2E_PBUS_PORT=p: port p carries the P-BUS (device type 1),
// every other setup byte zero.
int g_pbus_port = -1;
uint8_t g_pbus_setup[64];

const uint8_t* e2e_fixture_sio_setup(int port) {
  if (const FixturePort* f = fixture_port(port)) return f->setup;
  if (port == g_pbus_port) return g_pbus_setup;
  return port == g_vtr_port ? g_vtr_setup : nullptr;
}
int e2e_fixture_device_port(int device) {
  for (int i = 0; i < g_port_count; ++i)
    if (g_ports[i].device == device) return g_ports[i].port;
  return device == 0 ? g_vtr_port : -1;
}
int e2e_fixture_port_device(int port) {
  if (const FixturePort* f = fixture_port(port)) return f->device;
  return port == g_vtr_port ? 0 : 255;
}

// The setup record of a port of `type` as the fixture gives it.
void e2e_fixture_port_setup(int type, uint8_t* setup) {
  memset(setup, 0, 64);
  if (type == DCU_DEV_VDCP) recallTallySetup_SerialPortOption(setup);
  setup[1] = static_cast<uint8_t>(type);
  if (type == DCU_DEV_VTR) setup[36] = 2;  // timer
  if (type == DCU_DEV_DDR) setup[24] = 2;  // timer
  if (type == DCU_DEV_VDCP) {
    setup[20] = 1;  // server port 1
    setup[31] = 1;  // fixed IDs
  }
}

// Reads KESMUND_E2E_PORTS; false when it names no port.
bool e2e_fixture_read_ports(const char* text) {
  int device = 0;
  for (const char* at = text; at && *at && g_port_count < kMaxFixturePorts;) {
    int port = -1, type = -1, used = 0;
    if (sscanf(at, "%d:%d%n", &port, &type, &used) != 2 || port < 0 || port >= 80 || type < 0 || type > 255) {
      flog("E2E: KESMUND_E2E_PORTS entry \"%s\" is not port:type, ignored from there\n", at);
      break;
    }
    FixturePort& f = g_ports[g_port_count++];
    f.port = port;
    f.device = type == DCU_DEV_PBUS ? 255 : device++;
    e2e_fixture_port_setup(type, f.setup);
    at += used;
    if (*at == ',') ++at;
  }
  return g_port_count > 0;
}

// The DCU's answer to the access control ask of that port, the last step
// of each apply of the port's setup (at the DCU's start-up the serial
// board's ports are applied again, and each apply senses the port anew):
// "E2E: port p access answer" once the panel has taken it in.  A test
// that sees as many of these lines as the DCU answered asks knows that no
// apply of the port is pending any more.
void (*g_sio_ctrl)(int, int, int) = nullptr;
void e2e_fixture_sio_ctrl(int port_byte, int dcu, int access_bits) {
  if (g_sio_ctrl) g_sio_ctrl(port_byte, dcu, access_bits);
  const int port = port_byte - 0x40 + 40 * (dcu - 1);
  if (port == g_vtr_port || port == g_pbus_port || fixture_port(port)) flog("E2E: port %d access answer\n", port);
}
void e2e_fixture_log_port_answers() {
  if (g_sio_ctrl) return;
  g_sio_ctrl = DcuIf_Slots().recvIf520SioCtrl;
  DcuIf_Slots().recvIf520SioCtrl = e2e_fixture_sio_ctrl;
}

// KESMUND_E2E_DCU_RESTARTS=1: every restart of a DCU slot writes
// "E2E: DCU n restart, host h" (h the slot's host after it, -1 none)
// before the real status request of all VTRs.  A restart always changes
// its slot's host: the slots whose host changed since the last call are
// the ones restarted.
void (*g_req_status_all)() = nullptr;
long long g_logged_host[4] = {};  // a slot starts zeroed

void e2e_fixture_req_status_all() {
  for (int s = 0; s < 4; ++s) {
    TLDCU_Lock(s);
    const long long host = dcuUntInf[s].host;
    TLDCU_Unlock(s);
    if (host == g_logged_host[s]) continue;
    g_logged_host[s] = host;
    flog("E2E: DCU %d restart, host %lld\n", s + 1, host);
  }
  if (g_req_status_all) g_req_status_all();
}

}  // namespace

namespace {
// KESMUND_E2E_MACRO_REG=n: the first menu recall or edit recall of macro
// register n (or the ten-key's or the timeline macro track's first look
// at it) finds it holding one event, a cut of ME1 (written through the macro register writer into the
// real keyframe store just before the recall).
// KESMUND_E2E_AUX_PRE_MACRO: the AUX crosspoint recorder, wrapped.
void (*g_aux_xpt)(const LgDevEntry_t*, int, int, int, int) = nullptr;
void e2e_aux_xpt_pre_macro(const LgDevEntry_t* event, int pair, int flag, int bus_id, int near_far) {
  MacroAttachSetModeSet(4);
  if (g_aux_xpt) g_aux_xpt(event, pair, flag, bus_id, near_far);
  MacroAttachSetModeSet(0);
}
int g_macro_reg = 0;
int g_macro_events = 1;
int (*g_macro_recall)(int, int) = nullptr;
int (*g_tky_macro_exist)(int) = nullptr;
int (*g_macro_to_edit)(int, int) = nullptr;
// The ten-key display (Panel Status) asks for the typed number too, so
// the first look can come from either thread: a caller that comes while
// the other writes waits until the register is whole.
void e2e_macro_store_once(int reg) {
  if (reg != g_macro_reg) return;
  static std::once_flag stored;
  std::call_once(stored, [reg] {
    if (Macro_RegFile_setEventStart(reg, "E2E", 0) != 0) return;
    for (int i = 1; i <= g_macro_events; ++i) {
      uint8_t ev[2 * kMacroCellBytes] = {};
      ev[0] = kMacroCellStoredHead;
      MacroCell_Put16(ev + 2, MCR_EV_MECut);
      MacroCell_Put16(ev + 4, 1);
      uint8_t* d = ev + kMacroCellBytes;
      d[0] = kMacroCellDataKind;
      MacroCell_Put16(d + 2, kMacroLinkNone);
      d[4] = 1;  // one parameter: the ME
      d[5] = static_cast<uint8_t>(i % 10);
      if (Macro_RegFile_setEventOnReg(ev) != 0) {
        Macro_RegFile_setEventAbort();
        return;
      }
    }
    Macro_RegFile_setEventEnd();
  });
}
int e2e_macro_recall(int reg, int how) {
  e2e_macro_store_once(reg);
  return g_macro_recall ? g_macro_recall(reg, how) : 0;
}
// The menu's edit recall opens the register as it is: it holds its cut
// before the edit opens, as a register stored earlier would.
int e2e_macro_recall_to_edit(int reg, int how) {
  e2e_macro_store_once(reg);
  return g_macro_to_edit ? g_macro_to_edit(reg, how) : 0;
}
// The ten-key asks whether the typed register exists before it recalls it.
int e2e_tky_macro_exist(int reg) {
  e2e_macro_store_once(reg);
  return g_tky_macro_exist ? g_tky_macro_exist(reg) : 0;
}
// The timeline macro track asks whether its keyframe's register exists
// when it builds a run.
int (*g_tl_macro_exist)(int) = nullptr;
int e2e_tl_macro_exist(int reg) {
  e2e_macro_store_once(reg);
  return g_tl_macro_exist ? g_tl_macro_exist(reg) : 0;
}
// KESMUND_E2E_TL_KF=1: the keyframe run, normal/reverse, rewind and fast
// forward commands the timeline takes are logged with their region set
// ("E2E: timeline command n regions w0 .. w5", hex words) and then run.
TlCmdHandler g_tl_kf[TL_CMD_COUNT] = {};
template <int Cmd>
void e2e_fixture_tl_kf(const uint8_t* p) {
  uint16_t w[6];
  memcpy(w, p, sizeof w);
  flog("E2E: timeline command %d regions %04x %04x %04x %04x %04x %04x\n", Cmd, w[0], w[1], w[2], w[3], w[4], w[5]);
  if (g_tl_kf[Cmd]) g_tl_kf[Cmd](p);
}
// The device commands carry the targets: 16-bit devices, then 32-bit clip
// channels and pairs (host order).
template <int Cmd>
void e2e_fixture_tl_dev(const uint8_t* p) {
  uint16_t dev;
  uint32_t fm, pair;
  memcpy(&dev, p, sizeof dev);
  memcpy(&fm, p + 2, sizeof fm);
  memcpy(&pair, p + 6, sizeof pair);
  flog("E2E: timeline command %d devices %04x clips %08x pairs %08x\n", Cmd, dev, fm, pair);
  if (g_tl_kf[Cmd]) g_tl_kf[Cmd](p);
}

// KESMUND_E2E_TL_KF=1 also stamps what the timeline hands over with the
// timeline's own pass: its field passes (one field cycle for each field
// tick it takes) are counted from 1, and each message the timeline thread
// posts to the command thread is logged with the count of the passes it
// has begun:
//   "E2E: timeline pass <n> post <target> <hex bytes>"
// (the bytes as far as the line holds them, "+" when some are left out).
// The 9-pin senses (61 xx) a VTR or disk recorder port is sent every
// field are left out: they would fill the log.  A timeline that lags
// behind the field clock takes its ticks late and then several in a row,
// so the panel's field counter at a send says little of the pass that
// made it; this count is the timeline's own.
void (*g_tl_exec_retry)() = nullptr;
void e2e_fixture_tl_pass() {
  t_timeline_thread = true;
  g_tl_passes.fetch_add(1, std::memory_order_relaxed);
  if (g_tl_exec_retry) g_tl_exec_retry();
}
bool e2e_nine_pin_sense(const CmdCtrlMsg& m) {
  if (m.category != 8 || m.length < 7 || m.data[4] != 0x80 || m.data[6] != 0x61) return false;
  const int port = m.data[3] - 0x40;
  if (m.target < 1 || m.target > 2 || port < 0 || port >= kDcuPorts) return false;
  const int type = TLDCU_PortType((m.target - 1) * kDcuPorts + port);
  return type == DCU_DEV_VTR || type == DCU_DEV_DDR;
}
void (*g_tl_post_put)(const void*) = nullptr;
void e2e_tl_post_put(const void* message) {
  const auto* m = static_cast<const CmdCtrlMsg*>(message);
  if (t_timeline_thread && m && m->length > 0 && m->length <= kCmdCtrlDataMax && !e2e_nine_pin_sense(*m)) {
    char head[48];
    snprintf(head, sizeof head, "E2E: timeline pass %u post %d ", g_tl_passes.load(std::memory_order_relaxed),
             m->target);
    e2e_log_bytes(head, m->data, m->length);
  }
  if (g_tl_post_put) g_tl_post_put(message);
}
// The rest of what the timeline does in a pass, stamped the same way:
//   "E2E: timeline pass <n> start tracks <count>": a run or rewind starts
//     its field-callback tracks at that count;
//   "E2E: timeline pass <n> macro recall <register>": the timeline macro
//     track (or its retry round) recalls a macro register;
//   "E2E: timeline pass <n> urgent <slot> <hex bytes>": an urgent send of
//     the timeline thread that the processor link took (a macro event run
//     on a macro track goes out this way), its bytes as they go on the
//     wire.
void (*g_tl_start_tracks)(const REGION_SELECT*, int32_t) = nullptr;
void e2e_tl_start_tracks(const REGION_SELECT* sel, int32_t count) {
  flog("E2E: timeline pass %u start tracks %d\n", g_tl_passes.load(std::memory_order_relaxed), count);
  if (g_tl_start_tracks) g_tl_start_tracks(sel, count);
}
int (*g_tl_macro_recall)(int, int) = nullptr;
int e2e_tl_macro_recall(int reg, int how) {
  flog("E2E: timeline pass %u macro recall %d\n", g_tl_passes.load(std::memory_order_relaxed), reg);
  return g_tl_macro_recall ? g_tl_macro_recall(reg, how) : 0;
}
bool g_tl_urgent = false;
void e2e_tl_link_sent(int slot, const uint8_t* data, int length) {
  if (!g_tl_urgent || !t_timeline_thread) return;
  char head[48];
  snprintf(head, sizeof head, "E2E: timeline pass %u urgent %d ", g_tl_passes.load(std::memory_order_relaxed), slot);
  e2e_log_bytes(head, data, length);
}
// The keyframe edits (region select 0, store 2, recall 3, insert 9) are
// logged with the panel keyframe mirror's enabled channels at the time
// ("E2E: timeline pass n edit c regions w0 .. w5 panel f devices d"): an
// edit reaches only the panel channels enabled when the timeline takes it.
template <int Cmd>
void e2e_fixture_tl_edit(const uint8_t* p) {
  uint16_t w[6];
  memcpy(w, p, sizeof w);
  uint16_t flags, devices;
  {
    std::lock_guard<PiRecursiveMutex> hold(TLKF_PnlMutex());
    flags = pnlPrcInf.wrtRgn.flags;
    devices = pnlPrcInf.wrtRgn.devices;
  }
  flog("E2E: timeline pass %u edit %d regions %04x %04x %04x %04x %04x %04x panel %x devices %03x\n",
       g_tl_passes.load(std::memory_order_relaxed), Cmd, w[0], w[1], w[2], w[3], w[4], w[5], flags, devices);
  if (g_tl_kf[Cmd]) g_tl_kf[Cmd](p);
}
// Each change of the panel channels the region check finds present or
// writable: "E2E: timeline pass n panel channels active f/d writable f/d".
void (*g_pnl_check_region)(const PHS_REGION_SELECT*, const PHS_REGION_SELECT*) = nullptr;
uint32_t g_pnl_channels_logged = 0xFFFFFFFF, g_pnl_writable_logged = 0xFFFFFFFF;
void e2e_pnl_check_region(const PHS_REGION_SELECT* active, const PHS_REGION_SELECT* writable) {
  if (g_pnl_check_region) g_pnl_check_region(active, writable);
  if (!active || !writable) return;
  const uint32_t a = static_cast<uint32_t>(active->panel & 7) << 16 | (active->device & 0x0FFF);
  const uint32_t wr = static_cast<uint32_t>(writable->panel & 7) << 16 | (writable->device & 0x0FFF);
  if (a == g_pnl_channels_logged && wr == g_pnl_writable_logged) return;
  g_pnl_channels_logged = a;
  g_pnl_writable_logged = wr;
  flog("E2E: timeline pass %u panel channels active %x/%03x writable %x/%03x\n",
       g_tl_passes.load(std::memory_order_relaxed), a >> 16, a & 0x0FFF, wr >> 16, wr & 0x0FFF);
}
// The processor link's one send observer serves both stamps.
bool g_send_fields = false;
void e2e_link_observer(int slot, const uint8_t* data, int length, int type) {
  if (type != 1 || !data || length <= 0) return;
  if (g_send_fields) e2e_link_sent(slot, data, length, type);
  e2e_tl_link_sent(slot, data, length);
}
}  // namespace

namespace {
void (*g_tally_load)() = nullptr;
void e2e_fixture_tally_load() {
  if (g_tally_load) g_tally_load();
  fldata_set16(2, 1);     // level
  fldata_set16(4, 320);   // sources
  fldata_set16(6, 348);   // destinations
  fldata_set16(16, 0);    // source offset
  fldata_set16(14, 400);  // destination offset
  uint8_t* rec = fldata + tally_setup::kEnableRec;
  rec[0] = 1;
  tally_put16(rec + 2, 400);
  tally_put16(rec + 4, 0xFFFF);
  rec[6] = 0;
  uint8_t* par = fldata + tally_setup::kParout;
  par[0] = 1;
  tally_put16(par + 2, 4);
  par[4] = 1;
  par[5] = 0;
  par[6] = 0;
  tally_put16(par + 8, 4);
  fldata_ptr_set();
  if (SerialTallyConfigAccessor[4].kind) SerialTallyConfigAccessor[4].kind[0] = 1;
  flog2("tally", "E2E: tally setup of the fixture\n");
}
}  // namespace

namespace {
// KESMUND_E2E_BUS_LINK=1: after the start-up loads the bus-link setup,
// switcher bus id 1 (bus 0 of ME code 1) is tied through matrix 1
// (router destination and source base 1, level 1) and link table 1
// (switcher crosspoint 5 -> router source index 7) to destination index 3.
void (*g_xln_load)() = nullptr;
void e2e_fixture_bus_link_load() {
  if (g_xln_load) g_xln_load();
  uint8_t table[kBusLinkSetupSize];
  memcpy(table, BusLinkSetup, sizeof table);
  const uint8_t matrix[4] = {0x01, 0x00, 0x01, 0x00};  // destination base 1 (low half), source base 1
  memcpy(table, matrix, sizeof matrix);
  table[32 + 4] = 7;
  const uint8_t tie[4] = {1, 1, 1, 3};
  memcpy(table + 4032, tie, sizeof tie);
  BusLinkSetupMatrixLevelCheck(table, sizeof table);
  flog2("tally", "E2E: bus link setup of the fixture\n");
}

// KESMUND_E2E_ZVK_ACTIVE=a:b (hex): switcher unit 1's active and writable
// regions, as the timeline's keyframe mirrors see them, are at most those
// of bitmaps A a and B b.
void (*g_act_wrt)(PHS_REGION_SELECT*, PHS_REGION_SELECT*) = nullptr;
uint16_t g_zvk_a = 0xFFFF, g_zvk_b = 0xFFFF;
void e2e_fixture_act_wrt(PHS_REGION_SELECT* active, PHS_REGION_SELECT* writable) {
  if (g_act_wrt) g_act_wrt(active, writable);
  for (PHS_REGION_SELECT* s : {active, writable}) {
    s->zvk[0].main &= g_zvk_a;
    s->zvk[0].second &= g_zvk_b;
  }
}

// KESMUND_E2E_QDE_ACTIVE=c (hex): the timeline's keyframe mirrors see the
// DME of switcher unit 1 (host code 3, DME entry 0) with channels c active
// and writable once its link is up, and no other DME.
void (*g_qde_act_wrt)(PHS_REGION_SELECT*, PHS_REGION_SELECT*) = nullptr;
uint16_t g_qde_channels = 0;
void e2e_fixture_qde_act_wrt(PHS_REGION_SELECT* active, PHS_REGION_SELECT* writable) {
  if (g_qde_act_wrt) g_qde_act_wrt(active, writable);
  for (PHS_REGION_SELECT* s : {active, writable}) {
    for (SS_PhsDmeSlot& d : s->dme) d = SS_PhsDmeSlot{};
    s->dme[0].host = 3;
    s->dme[0].channel = duvApl_checkHost(3) ? g_qde_channels : 0;
  }
}
}  // namespace

void E2eFixture_InstallHooks() {
  LgBlock_SetDefaultTree(kKeyTransBlock, E2E_FIXTURE_KTRANS, E2E_FIXTURE_KTRANS_STATUS, 1);
  node_bindAction(kKeyTransAction, e2e_fixture_key_trans_action);
  g_sync_group = getenv("KESMUND_E2E_SYNC_GROUP") != nullptr;
  g_tenkey_rate = getenv("KESMUND_E2E_TENKEY_RATE") != nullptr;
  if (const char* b = getenv("KESMUND_E2E_SYNC_BUSY")) {
    int slot = -1, looks = 0;
    if (sscanf(b, "%d:%d", &slot, &looks) == 2 && looks > 0) {
      g_busy_slot = slot;
      g_busy_looks = looks;
      g_sync_link.availableUrgent = e2e_fixture_urgent_room;
      TL_CmdSynchronizer_SetLinkForTest(&g_sync_link);
    }
  }
  if (getenv("KESMUND_E2E_SEND_FIELDS")) {
    g_sync_link.availableUrgent = e2e_synchronizer_room;
    g_sync_link.send = e2e_synchronizer_send;
    TL_CmdSynchronizer_SetLinkForTest(&g_sync_link);
    TLKF_SetSendLinkForTest(e2e_keyframe_send);
    g_post_put = CmdCtrlSlots_Get().TallyLog_Send_Put;
    CmdCtrlSlots_Get().TallyLog_Send_Put = e2e_post_put;
    g_send_fields = true;
    duvApl_SetSendObserverForTest(e2e_link_observer);
    g_lglog_main = PnlMain_Links().lglogInputData;
    PnlMain_Links().lglogInputData = e2e_took_main;
    g_lglog_v = PnlmainV_Links().lglogInputData;
    PnlmainV_Links().lglogInputData = e2e_took_v;
    wrap_tl(48, g_tl_took, e2e_took_tl<48>);  // the jog
  }
  if (getenv("KESMUND_E2E_KF_REFUSALS") && !getenv("KESMUND_E2E_SEND_FIELDS")) TLKF_SetSendLinkForTest(e2e_keyframe_refused);
  if (getenv("KESMUND_E2E_KF_REFUSALS")) {
    g_kf_pass_sends = true;
    if (!getenv("KESMUND_E2E_TL_KF")) {  // which counts the passes itself
      g_tl_exec_retry = Timeline_Slots().TL_ExecRetry;
      Timeline_Slots().TL_ExecRetry = e2e_fixture_tl_pass;
    }
  }
  if (getenv("KESMUND_E2E_STATUS_FIELDS")) {
    g_status_tail = PnlStatus_Links().tlDspCheck;
    PnlStatus_Links().tlDspCheck = e2e_status_pass_ended;
    g_output_tick = SysHook_Get(HK_TICK_OUTPUT);
    SysHook_Set(HK_TICK_OUTPUT, e2e_output_tick);
    CmdCtrl_SetRecvObserverForTest(e2e_status_taken);
    PmpSocket_SetSendObserverForTest(e2e_link_frame);
  }
  if (const char* m = getenv("KESMUND_E2E_BOTH_PROGRAMS_ME")) {
    g_both_me = atoi(m);
    LgBlock_Neighbours().prg2modeCheck = e2e_fixture_prg2;
    LgBlock_Neighbours().MP2MainSubAssignGetdata = e2e_fixture_both;
    SetupLinks_Get().xptTally_getPgmOutMode = e2e_fixture_pgm_out;
  }
  if (const char* m = getenv("KESMUND_E2E_INHIBIT_ME")) {
    g_inhibit_me = atoi(m);
    PnlMain_Links().PNU_X_P_dele_inhibit_ck = e2e_fixture_inhibit;
    PnlStatus_Links().PNU_X_P_dele_inhibit_ck = e2e_fixture_inhibit;
  }
  const char* vdcp = getenv("KESMUND_E2E_VDCP_PORT");
  if (const char* p = vdcp ? vdcp : getenv("KESMUND_E2E_VTR_PORT")) {
    g_vtr_port = atoi(p);
    g_vtr_setup[1] = vdcp ? DCU_DEV_VDCP : DCU_DEV_VTR;
    if (vdcp) {
      // The factory options a port newly given the VDCP type takes (the
      // yank buffer), on server port 1 with fixed IDs.
      recallTallySetup_SerialPortOption(g_vtr_setup);
      g_vtr_setup[20] = 1;  // server port 1
      g_vtr_setup[31] = 1;  // fixed IDs
    } else {
      g_vtr_setup[36] = 2;
    }
    // KESMUND_E2E_PORT_TYPE=t: the port's device type is t instead (5
    // DVEous, 10 Odetics, 11 AMP), the other setup bytes zero.
    if (const char* t = getenv("KESMUND_E2E_PORT_TYPE")) {
      memset(g_vtr_setup, 0, sizeof g_vtr_setup);
      g_vtr_setup[1] = static_cast<uint8_t>(atoi(t));
    }
    TlDev_Links().Pnlmain_GetSioPortSetup_Effective = e2e_fixture_sio_setup;
    // Both directions of the assignment, as the serial port setup gives
    // them: the answer decoders name the device of the port.
    TlDev_Links().devNo_Setup_PortNo = e2e_fixture_device_port;
    TlDev_Links().devNo_Setup_DevNo = e2e_fixture_port_device;
    e2e_fixture_log_port_answers();
  }
  if (const char* p = getenv("KESMUND_E2E_DDR_PORT")) {
    g_vtr_port = atoi(p);
    g_vtr_setup[1] = DCU_DEV_DDR;
    g_vtr_setup[24] = 2;  // timer
    TlDev_Links().Pnlmain_GetSioPortSetup_Effective = e2e_fixture_sio_setup;
    TlDev_Links().devNo_Setup_PortNo = e2e_fixture_device_port;
    TlDev_Links().devNo_Setup_DevNo = e2e_fixture_port_device;
    e2e_fixture_log_port_answers();
  }
  if (const char* p = getenv("KESMUND_E2E_PORTS")) {
    if (e2e_fixture_read_ports(p)) {
      TlDev_Links().Pnlmain_GetSioPortSetup_Effective = e2e_fixture_sio_setup;
      TlDev_Links().devNo_Setup_PortNo = e2e_fixture_device_port;
      TlDev_Links().devNo_Setup_DevNo = e2e_fixture_port_device;
      e2e_fixture_log_port_answers();
    }
  }
  if (const char* p = getenv("KESMUND_E2E_PBUS_PORT")) {
    g_pbus_port = atoi(p);
    g_pbus_setup[1] = DCU_DEV_PBUS;
    TlDev_Links().Pnlmain_GetSioPortSetup_Effective = e2e_fixture_sio_setup;
    e2e_fixture_log_port_answers();
  }
  if (getenv("KESMUND_E2E_DCU_RESTARTS")) {
    g_req_status_all = TlDev_Links().TLKF_VtrReqStatusAll;
    TlDev_Links().TLKF_VtrReqStatusAll = e2e_fixture_req_status_all;
  }
  if (const char* m = getenv("KESMUND_E2E_MACRO_REG")) {
    g_macro_reg = atoi(m);
    if (const char* c = getenv("KESMUND_E2E_MACRO_EVENTS")) {
      const int n = atoi(c);
      if (n >= 2 && n <= 20) g_macro_events = n;
    }
    g_macro_recall = PnlCmd_Links().Macro_Register_Recall;
    PnlCmd_Links().Macro_Register_Recall = e2e_macro_recall;
    g_macro_to_edit = PnlCmd_Links().MacroRecallToEdit;
    PnlCmd_Links().MacroRecallToEdit = e2e_macro_recall_to_edit;
    g_tky_macro_exist = Tky_Links().Macro_Register_Exist;
    Tky_Links().Macro_Register_Exist = e2e_tky_macro_exist;
    g_tl_macro_exist = TlDev_Links().Macro_Register_Exist;
    TlDev_Links().Macro_Register_Exist = e2e_tl_macro_exist;
  }
  if (getenv("KESMUND_E2E_KEY_BUS_UTIL")) Xpt_Links().pnu_x_KeyBusUtil_Push = e2e_fixture_key_bus_util;
  if (getenv("KESMUND_E2E_AUX_PRE_MACRO")) {
    g_aux_xpt = Xpt_Links().MacroEventCmdSetAuxXpt;
    Xpt_Links().MacroEventCmdSetAuxXpt = e2e_aux_xpt_pre_macro;
  }
  if (getenv("KESMUND_E2E_TALLY")) {
    g_tally_load = SetupLinks_Get().tallySetup_fldatafromSRAM;
    SetupLinks_Get().tallySetup_fldatafromSRAM = e2e_fixture_tally_load;
  }
  if (getenv("KESMUND_E2E_BUS_LINK")) {
    g_xln_load = SetupLinks_Get().getXlnSetupFromBackupSRAM;
    SetupLinks_Get().getXlnSetupFromBackupSRAM = e2e_fixture_bus_link_load;
  }
  if (const char* z = getenv("KESMUND_E2E_ZVK_ACTIVE")) {
    unsigned a = 0, b = 0;
    if (sscanf(z, "%x:%x", &a, &b) == 2) {
      g_zvk_a = static_cast<uint16_t>(a);
      g_zvk_b = static_cast<uint16_t>(b);
      g_act_wrt = Timeline_Slots().SS_PhsRegionSelect_getActWrtblRgns;
      Timeline_Slots().SS_PhsRegionSelect_getActWrtblRgns = e2e_fixture_act_wrt;
    }
  }
  if (getenv("KESMUND_E2E_TL_KF")) {
    wrap_tl(20, g_tl_kf, e2e_fixture_tl_kf<20>);
    wrap_tl(23, g_tl_kf, e2e_fixture_tl_kf<23>);
    wrap_tl(27, g_tl_kf, e2e_fixture_tl_kf<27>);
    wrap_tl(28, g_tl_kf, e2e_fixture_tl_kf<28>);
    wrap_tl(37, g_tl_kf, e2e_fixture_tl_dev<37>);
    wrap_tl(0, g_tl_kf, e2e_fixture_tl_edit<0>);
    wrap_tl(2, g_tl_kf, e2e_fixture_tl_edit<2>);
    wrap_tl(3, g_tl_kf, e2e_fixture_tl_edit<3>);
    wrap_tl(9, g_tl_kf, e2e_fixture_tl_edit<9>);
    g_pnl_check_region = Timeline_Slots().engine[TLKF_ENG_PNL].CheckRegion;
    Timeline_Slots().engine[TLKF_ENG_PNL].CheckRegion = e2e_pnl_check_region;
    g_tl_exec_retry = Timeline_Slots().TL_ExecRetry;
    Timeline_Slots().TL_ExecRetry = e2e_fixture_tl_pass;
    g_tl_post_put = CmdCtrlSlots_Get().TallyLog_Send_Put;
    CmdCtrlSlots_Get().TallyLog_Send_Put = e2e_tl_post_put;
    g_tl_start_tracks = Timeline_Slots().TL_StartRunData;
    Timeline_Slots().TL_StartRunData = e2e_tl_start_tracks;
    g_tl_macro_recall = TlDev_Links().Macro_Recall_OffEdit;
    TlDev_Links().Macro_Recall_OffEdit = e2e_tl_macro_recall;
    g_tl_urgent = true;
    duvApl_SetSendObserverForTest(e2e_link_observer);
  }
  if (const char* q = getenv("KESMUND_E2E_QDE_ACTIVE")) {
    unsigned c = 0;
    if (sscanf(q, "%x", &c) == 1) {
      g_qde_channels = static_cast<uint16_t>(c & 0x000F);
      g_qde_act_wrt = Timeline_Slots().SS_PhsRegionSelect_getActWrtblRgns;
      Timeline_Slots().SS_PhsRegionSelect_getActWrtblRgns = e2e_fixture_qde_act_wrt;
    }
  }
}
