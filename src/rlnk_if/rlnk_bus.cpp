// The "Rlnk" thread: the receive queue that "Cmd Handler" fills with the
// router-bus packets of the DCUs, the transmit permission, the send
// operations every router-bus sender uses, the dispatcher of received
// router-bus data by kind, and the station id.
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cmd_ctrl/cmd_ctrl.h"
#include "common/flog.h"
#include "common/msgq.h"
#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "duv/pktview.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "system/sthread.h"

std::atomic<uint8_t> me_adr{0};
std::atomic<uint8_t> rlnk_snd_flag{0};
std::atomic<uint8_t> rlnk_txbuf_count{0};
std::atomic<uint8_t> rlnkflg2[2];
std::atomic<uint8_t> rlnk_xpt_flg{0};

namespace {

constexpr int kRlnkPriority = 30;
constexpr int kBatchEntries = 15, kBatchEntryBytes = 256;
constexpr uint8_t kDevRouterBus = 16;
constexpr uint8_t kCmdData = 128, kCmdTable = 179, kCmdIdRequest = 114;
constexpr int kPollWait = 100;

sem_t sem_rlnk;
std::atomic<int> sem_rlnk_initFlag{0};
std::atomic<int> g_msgq{-1};

// The receive batch: one data part per pass at the start of the buffer.
struct RecvBatch {
  int count;
  uint16_t lengths[kBatchEntries];
  uint8_t buffer[kBatchEntries * kBatchEntryBytes];
};
RecvBatch rlnk_rcvbuf;
static_assert(sizeof(rlnk_rcvbuf.buffer) >= kRlnkDataMax, "one data part fits the batch buffer");

void rlnk_initialize(void*) { Rlnk_InitializeLocal(); }
void rlnk_dispatcher(void*) {
  Rlnk_Dispatch();
  SystemLog_Put("rlnk_thread", 28, 0, 0, 0);
}

Sthread thread_rlnk("Rlnk", rlnk_initialize, rlnk_dispatcher, nullptr, nullptr, false);

void call(void (*fn)()) {
  if (fn) fn();
}
const RlnkSlots& S() { return Rlnk_Slots(); }

// The queue message of a DCU packet: category 8, sub-category 0, unit,
// packet length, packet.
void post_packet(const uint8_t* packet, int length, int unit, int (*post)(const CmdCtrlMsg*, size_t)) {
  CmdCtrlMsg m{};
  m.type = 1;
  m.category = 8;
  m.sub_category = 0;
  m.target = unit;
  m.length = length;
  memcpy(m.data, packet, static_cast<size_t>(length));
  post(&m, static_cast<size_t>(length) + kCmdCtrlHeaderBytes);
}
int to_cmd_queue(const CmdCtrlMsg* m, size_t size) { return CmdCtrlMsgq_Send(m, size, IPC_NOWAIT); }

// Router-bus data D as a DCU packet of `command`; false when too long.
bool send_data(uint8_t command, int n, const uint8_t* data) {
  if (!data || n < 0 || n > kRlnkDataMax) {
    flog2("rlnk", ERR_PFX "%s : length=%d Over\n", "rlnk_snd", n);
    return false;
  }
  uint8_t packet[kRlnkPacketMax];
  packet[0] = 5;
  packet[1] = static_cast<uint8_t>((n + 2) >> 8);
  packet[2] = static_cast<uint8_t>((n + 2) & 0xFF);
  packet[3] = kDevRouterBus;
  packet[4] = command;
  memcpy(packet + 5, data, static_cast<size_t>(n));
  post_packet(packet, n + 5, System::GetUid(), to_cmd_queue);
  RlnkIfLog_TxCommand_Put(me_adr.load(), packet, n + 5);
  return true;
}

void rlnk_rcv() {
  StdMsg_QueueMessage m;
  const int id = g_msgq.load();
  if (id < 0) return;
  const int body = Msgq_Receive(id, &m, kStdMsgBodySize, false);
  if (body < 0) return;
  // Body: category, sub-category, unit, packet length, packet.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&m.body);
  const PktView packet(b + 16, body > 16 ? static_cast<size_t>(body - 16) : 0);
  const int n = packet.be16(1);
  // Only what rlnkMainSndDuvMsg queued arrives here, but the queue is
  // open to any writer: the packet must hold its length field.
  if (body < 21 || n + 3 != static_cast<int>(packet.size()) || n < 6) {
    flog2("rlnk", ERR_PFX "%s : message of %d bytes dropped\n", "rlnk_rcv", body);
    return;
  }
  const int len = body - 21;
  memcpy(rlnk_rcvbuf.buffer, packet.data() + 5, static_cast<size_t>(len));
  rlnk_rcvbuf.count = 1;
  rlnk_rcvbuf.lengths[0] = static_cast<uint16_t>(len);
  RlnkIfLog_RxCommand_Put(me_adr.load(), packet.data(), static_cast<int>(packet.size()));
  const uint8_t* buffers[1] = {rlnk_rcvbuf.buffer};
  rlnk_cp(1, rlnk_rcvbuf.lengths, buffers);
}

// ---- dispatcher helpers ---------------------------------------------------------------------

// True when byte k lies inside the data and equals v.
bool is(const PktView& d, size_t k, uint8_t v) { return d.has(k) && d[k] == v; }

void illegal(const PktView& d) {
  recv_illegal_packet("secondary_message_code", static_cast<int>(d.size()), d.data());
}

// Crosspoint requests of kind 1: entries of 4 bytes from D4.
void request_xpt(const PktView& d) {
  RlnkTallyFacts f{};
  if (!S().rlnkTallyFacts || !S().rlnkTallyFacts(&f)) return;
  const size_t entries = (d.size() - 4) / 4;
  for (size_t k = 0; k < entries; ++k) {
    const size_t e = 4 + 4 * k;
    const uint8_t bits = d[e];
    if (!(bits & (f.sw_level_bit[0] | f.sw_level_bit[1] | f.mtx_level_bit_all))) continue;
    const int dest = (d[e + 2] >> 4) * 256 + d[e + 1];
    const int src = (d[e + 2] & 0x0F) * 256 + d[e + 3];
    if (dest < 1 || dest > 1024 || src < 1 || src > 1024) continue;
    for (int sw = 0; sw < 2; ++sw) {
      if (!(bits & f.sw_level_bit[sw])) continue;
      if (f.dst_offset[sw] == 0xFFFF || f.src_offset[sw] == 0xFFFF) continue;
      const int d0 = f.dst_offset[sw], s0 = f.src_offset[sw];
      if (dest - 1 >= d0 && dest - 1 < d0 + f.dst_width[sw] && src > s0 && src <= s0 + f.src_width[sw] &&
          S().sw_xpt_chgreq)
        S().sw_xpt_chgreq(dest - 1, src, sw);
    }
    if (!(bits & f.mtx_level_bit_all) || f.mtx_dest_offset == 0xFFFF || f.mtx_src_offset == 0xFFFF) continue;
    if (dest < f.mtx_dest_offset || dest > f.mtx_dest_offset + 127) continue;
    if (src < f.mtx_src_offset || src > f.mtx_src_offset + 127) continue;
    for (int i = 0; i < 4; ++i)
      if ((bits & f.mtx_level_bit[i]) && S().customXptAssignRequest)
        S().customXptAssignRequest(dest - f.mtx_dest_offset + 1, src - f.mtx_src_offset + 1, i + 1);
  }
}

// The station screen: 0, 1, 12, id, 0xA0 and 128 bytes of terminal text.
void station_screen(uint8_t me) {
  uint8_t out[133] = {0, 1, 12, me, 0xA0};
  char text[129] = {};
  snprintf(text, sizeof text,
           "\033[?25l\033[01;24r\033[2J\033[m\033[01;01H%s\033[01;63HSTATION NUMBER %-3d\033[24;03HCtrl-D:RETURN",
           "QUEN VIDEO SWITCHER    YRT-8100 SERIES", me);
  memcpy(out + 5, text, 128);
  rlnk_snd(sizeof out, out);
}

// Multiple names: entries of 22 bytes from D7, stopping at the first that
// does not end within the data, is not headed 0, 0, has no number
// 1..1024 or carries a name byte outside 0 and 32..122.
void multiple_names(const PktView& d) {
  for (size_t k = 0; k < 11; ++k) {
    const size_t e = 7 + 22 * k;
    if (!d.has(e, 22) || d[e] != 0 || d[e + 1] != 0) return;
    const int number = d.be16(e + 4);
    if (number < 1 || number > 1024) return;
    for (size_t i = 0; i < 16; ++i) {
      const uint8_t c = d[e + 6 + i];
      if (c != 0 && (c < 32 || c > 122)) return;
    }
    send_names(d.data(), number - 1, static_cast<int>(e), (d[e + 2] & 0x80) ? 0x4000 : 0);
  }
}

void single_name(const PktView& d, uint8_t me) {
  const size_t len = d.size();
  if (d[1] != 255 && d[1] != me) {
    if (len <= 28) illegal(d);
    return;
  }
  // A single name is 28 bytes: a shorter one would be read past its end.
  if (len < 28) return illegal(d);
  if (!rlnkName_Collecting() && d[6] == 1 && d[3] == 1) rlnkName_StartCollection(d[5], d[7]);
  if (d[9] == 0) send_name(static_cast<int>(len), d.data(), 0);
  if (d[9] == 1) send_name(static_cast<int>(len), d.data(), 0x4000);
}

// Kind 12 sub-codes other than the page data, as from an ordinary station.
void kind12_names(const PktView& d, uint8_t me) {
  const size_t len = d.size();
  if (len <= 8) return illegal(d);
  if (d[4] == 27) return single_name(d, me);
  if (len <= 28) return illegal(d);
  if (d[4] != 49) return;
  if (d[1] != 255 && d[1] != me) return;
  multiple_names(d);
}

void kind12_station(const PktView& d, uint8_t me) {
  const size_t len = d.size();
  const uint8_t cmd = d[2];
  if (cmd != 0x8C && cmd != 0xCC) return kind12_names(d, me);
  if (len <= 5) return illegal(d);
  if (d[1] == me) {
    if (d[4] == 189) {
      if (d[5] != 4) station_screen(me);
      return;
    }
    if (len <= 7) return illegal(d);
    if (d[4] == 26) {
      if (d[3] >= 1 && d[3] <= 254 && d[5] == me && d[6] >= 1 && d[6] <= 160 && (d[7] == 1 || d[7] == 2) &&
          S().localNameRequest)
        S().localNameRequest(d[3], d[6], d[7]);
      return;
    }
    if (len == 8) return illegal(d);
    if (d[4] != 4) return kind12_names(d, me);
    if (len <= 28) illegal(d);
    return;
  }
  if (len <= 8) return illegal(d);
  if (d[4] != 4) return kind12_names(d, me);
  if (d[1] == 255) return rtrctrl_check_name(static_cast<int>(len), d.data());
  if (len <= 28) illegal(d);
}

void cp_station(const PktView& d, uint8_t me) {
  const size_t len = d.size();
  switch (d[2] & 0x0F) {
    case 1:
      if (len > 6 && d[1] == 255) {
        if (d[2] == 0xA1)
          rlnkt_Protect(static_cast<int>(len), d.data());
        else if (len != 7)
          request_xpt(d);
      }
      return;
    case 3:
      // The presence poll; the answer goes without permission.
      if (is(d, 4, 0x1F) && is(d, 5, 0xFF) && is(d, 6, 0) && is(d, 7, 1)) {
        const uint8_t answer[7] = {0, 1, 4, me, 0x1F, 0xFF, 0x39};
        rlnk_snd(sizeof answer, answer);
      }
      return;
    case 4: return transfer_data(static_cast<int>(len), d.data());
    case 5:
      if (d[1] == 255 && is(d, 4, me)) request_data_sms(d.data(), static_cast<int>(len), 255);
      return;
    case 9:
      if (len >= 8 && d[1] == 255) rlnkt_XptResult(static_cast<int>(len), d.data());
      return;
    case 12: return kind12_station(d, me);
    case 15: return rlnk_for_reconnect();
    default: return;
  }
}

void cp_master(const PktView& d) {
  const size_t len = d.size();
  switch (d[2] & 0x0F) {
    case 1:
      if (len > 7 && d[1] == 1) request_xpt(d);
      return;
    case 4: return transfer_data(static_cast<int>(len), d.data());
    case 5:
      if (d[1] == 1 && is(d, 4, 1)) request_data_sms(d.data(), static_cast<int>(len), 1);
      return;
    case 12:
      if ((d[2] == 0x8C || d[2] == 0xCC) && is(d, 4, 4) && d[1] == 255) {
        // Page-1 data begins at D8: a shorter packet would be copied with
        // a negative length.
        if (len < 9) return illegal(d);
        rtrctrl_check_name(static_cast<int>(len), d.data());
      }
      return;
    case 15: return rlnk_for_reconnect();
    default: return;
  }
}

}  // namespace

// ---- life cycle ---------------------------------------------------------------------------------
int Rlnk_Initialize() {
  if (sem_rlnk_initFlag.load() == 0) {
    sem_init(&sem_rlnk, 0, 0);
    sem_rlnk_initFlag = 1;
  }
  g_msgq = Msgq_Startup(MSGQ_RLNK);
  return g_msgq.load() < 0 ? -1 : 0;
}

int Rlnk_Finalize() {
  Msgq_Remove(g_msgq.exchange(-1));
  return 0;
}

int RlnkMsgq_GetId() { return g_msgq.load(); }

void Rlnk_ThreadRun() { thread_rlnk.Create(kRlnkPriority); }
void Rlnk_ThreadHalt() { thread_rlnk.Halt(); }

int rlnkTask_trig() {
  if (sem_rlnk_initFlag.load() != 1) return -1;
  return sem_post(&sem_rlnk);
}

void Rlnk_InitializeLocal() {
  rlnkflg2[0] = 0;
  memset(&rlnk_rcvbuf, 0, sizeof rlnk_rcvbuf);
  rlnk_xpt_flg = 0;
  rlnkt_Clear();
  rlnkPair_Clear();
  rlnkName_ClearLinks();
  rlnkflg2[0] = 1;
  RlnkIfLog_Initialize();
}

void Rlnk_Pass() {
  rlnk_rcv();
  name_saved_check();
  rlnk_tbl_send();
}

void Rlnk_Dispatch() {
  // A halt breaks the wait with a signal: the pass ends there.
  if (sem_wait(&sem_rlnk) != 0) return;
  Rlnk_Pass();
  usleep(1000);
}

// ---- command handler entries -------------------------------------------------------------------
int rlnkMainSndDuvMsg(const uint8_t* packet, int length, int unit) {
  const PktView p(packet, length > 0 ? static_cast<size_t>(length) : 0);
  const int n = p.be16(1);
  // The length field is the DCU's word: the packet must hold it, carry at
  // least the data head D0..D3 and fit the queue message.
  if (n < 6 || n + 3 > static_cast<int>(p.size()) || n + 3 > kRlnkPacketMax) {
    flog2("rlnk", ERR_PFX "%s : packet length %d of %d bytes dropped\n", "rlnkMainSndDuvMsg", n, length);
    return 0;
  }
  StdMsg_QueueMessage m{};
  m.mtype = 1;
  m.body.category = 8;
  m.body.sub_category = 0;
  const int32_t head[2] = {unit, n + 3};
  memcpy(m.body.payload, head, sizeof head);
  memcpy(m.body.payload + sizeof head, packet, static_cast<size_t>(n + 3));
  const int id = g_msgq.load();
  if (Msgq_Send(id, &m, static_cast<size_t>(n + 3 + 16)) != 0) {
    flog2("rlnk", "rlnkMainSndDuvMsg : message send error (%d)\n", id);
    return 0;
  }
  return 1;
}

void rlnkSetStationId(const uint8_t* packet, int length) {
  const PktView p(packet, length > 0 ? static_cast<size_t>(length) : 0);
  if (!p.has(5)) {
    flog2("rlnk", ERR_PFX "%s : packet of %d bytes dropped\n", "rlnkSetStationId", length);
    return;
  }
  const uint8_t id = p[5];
  const uint8_t old = me_adr.exchange(id);
  flog2("rlnk", "R-Lnk Station Id set 0x%02x (0x%02x)\n", id, old);
  if (id == 1)
    rlnkt_Default();
  else if (old == 1)
    Set_rlnk_table_set_flag(0);
}

void rlnkSetSendFlag(const uint8_t* packet, int length) {
  const PktView p(packet, length > 0 ? static_cast<size_t>(length) : 0);
  if (!p.has(5)) {
    flog2("rlnk", ERR_PFX "%s : packet of %d bytes dropped\n", "rlnkSetSendFlag", length);
    return;
  }
  if (p[5] & 0x80) {
    rlnk_snd_flag = 0;
    rlnk_txbuf_count = 0;
    return;
  }
  // The countdown is taken one poll at a time; a sender may restart it
  // meanwhile, so it is decremented only while not 0.
  uint8_t c = rlnk_txbuf_count.load();
  while (me_adr.load() != 1 && c != 0) {
    if (rlnk_txbuf_count.compare_exchange_weak(c, static_cast<uint8_t>(c - 1))) return;
  }
  rlnk_snd_flag = 1;
}

void rlnkReqStationId() {
  const uint8_t packet[5] = {5, 0, 2, kDevRouterBus, kCmdIdRequest};
  post_packet(packet, sizeof packet, System::GetUid(), to_cmd_queue);
  flog2("rlnk", "R-Lnk Station Id request (0x%02x)\n", me_adr.load());
  RlnkIfLog_TxCommand_Put(me_adr.load(), packet, sizeof packet);
}

// ---- send operations -------------------------------------------------------------------------------
uint8_t rlnk_status() {
  // One exchange takes the permission, so two senders never share it.
  if (rlnk_snd_flag.exchange(0) == 0) return 1;
  rlnk_txbuf_count = kPollWait;
  return 0;
}

void rlnk_snd(int n, const uint8_t* data) {
  if (!send_data(kCmdData, n, data)) return;
  rlnk_snd_flag = 0;
  rlnk_txbuf_count = kPollWait;
}

void rlnk_snd_table(int n, const uint8_t* data) { send_data(kCmdTable, n, data); }

// ---- receive side -----------------------------------------------------------------------------------
void rlnk_cp(int count, const uint16_t* lengths, const uint8_t* const* buffers) {
  if (!lengths || !buffers) return;
  for (int i = 0; i < count; ++i) {
    const PktView d(buffers[i], lengths[i]);
    if (!d.has(0, 4) || d[0] != 0) continue;
    const uint8_t me = me_adr.load();
    if (me == 1)
      cp_master(d);
    else if (me >= 2 && me <= 254)
      cp_station(d, me);
  }
}

void rlnk_for_reconnect() {
  rlnkflg2[0] = 0;
  call(S().xptBuffClear_forRlnk);
  call(S().customXptAssignBuffClear_forRlnk);
  rlnkTallyBuffClear_forRlnk();
}

void recv_illegal_packet(const char* name, int length, const uint8_t* data) {
  flog2("rlnk", ERR_PFX "%s : illegal packet\n", name);
  syslogprintf(3, "error", "%s : illegal packet\n", name);
  flog_hexdump("rlnk", data, length);
}
