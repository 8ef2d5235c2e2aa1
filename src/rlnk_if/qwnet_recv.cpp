/*
 * Takes messages off the unit's receive queue and turns them into router table updates, menu
 * flags, and requests passed on to the send queue. Available ports set bits in four bitmaps of
 * what is still to be asked, and each trigger message lets query_batch turn a limited number of
 * those bits into queries. The queries are posted back onto the same queue, and Qwnet_Handle
 * forwards them when their turn comes, if the connection still stands. The first connected or
 * disconnected message opens this path; before it, triggers merely ask for the connection state.
 * QwnetRecv_Initialize has to run before messages are posted, since posting without a queue does
 * nothing.
 */
#include "rlnk_if/qwnet_recv.h"

#include <errno.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "common/msgq.h"
#include "common/ringlog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "rlnk_if/qwnet_send.h"
#include "rlnk_if/qwnet_util.h"
#include "rlnk_if/rlnk_if.h"
#include "rlnk_if/rtr_ctrl.h"
#include "system/sthread.h"

namespace {

constexpr char kTag[] = "qwnt";
constexpr int kPriority = 30;
// 313 words of 32 bits hold 10016 ports, enough for 1..9999; port 9999 is bit 14 of word 312.
constexpr int kMapWords = 313;
// A walk stops once the budget count exceeds this, that is at 250 or more.
constexpr int kBudget = 249;
// Limits that keep a query inside its buffer: 682 crosspoint entries of 3 bytes are 2046 of the
// 2048 bytes. kNameFull counts ports, each of which takes one entry per alias group.
constexpr int kXptFull = 682, kNameFull = 85, kProtectFull = 250;

// Stays -1 until the queue exists; atomic because posting may happen on other threads than the one
// that sets it.
std::atomic<int> qwnet_if_msgq_id{-1};
int unit = 0;
// Set by the first connected or disconnected message and kept through later disconnections.
bool is_connection_confirmed = false;
std::atomic<bool> qwnet_connect{false};
std::atomic<int> qwnet_counter{0};
// A set bit means the port still has to be asked; availability sets it, a query sent or the loss
// of the port clears it.
uint32_t qwnet_map_protect[kMapWords], qwnet_map_xpt[kMapWords], qwnet_map_dst_name[kMapWords],
    qwnet_map_src_name[kMapWords];
// The order is the `which` index of Qwnet_Pending.
uint32_t* const kMaps[4] = {qwnet_map_protect, qwnet_map_xpt, qwnet_map_dst_name, qwnet_map_src_name};

QwnetMsg_t g_in;
// The availability, protect, crosspoint and name tables are as a reset
// leaves them: no router data has come since.  Only this thread's router
// data writes them, so a disconnection that finds them so has nothing to
// reset.  A burst of disconnected answers at the start (every connection
// query queued before the first answer is answered) then costs nothing,
// and the connected message behind it is not held up.
bool g_tables_reset = true;

// Ports count from 1, so port 33 is bit 0 of word 1. Check the port with port_ok first: port 0
// would give a negative shift.
void set_bit(uint32_t* map, int port) { map[(port - 1) / 32] |= 1u << ((port - 1) % 32); }
void clr_bit(uint32_t* map, int port) { map[(port - 1) / 32] &= ~(1u << ((port - 1) % 32)); }
bool port_ok(int p) { return p >= 1 && p <= kQwnetPorts; }
// High byte first: 0x01 0x2C is port 300.
int be16(const uint8_t* p) { return p[0] << 8 | p[1]; }
void put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// ---- signals ---------------------------------------------------------------------------------
void qwnet_set_xpt_flag() {
  const RlnkSlots& s = Rlnk_Slots();
  // The slot is optional, so it is tested before the call.
  if (s.sw_xpt_chgresult) s.sw_xpt_chgresult(0, 0, 1);
  rtrCtrlMenu_SetXptSelFlag();
}

// ---- posting -----------------------------------------------------------------------------------
void post(int msg_class, int kind, int length, const uint8_t* data) {
  QwnetMsg_t m;
  m.mtype = 1;
  m.msg_class = msg_class;
  m.msg_kind = kind;
  if (length < 0) length = 0;
  if (length > kQwnetDataMax) length = kQwnetDataMax;
  m.data_len = length;
  // The requests without data pass a null pointer with length 0, so the copy must be skipped for
  // them.
  if (length) memcpy(m.data, data, static_cast<size_t>(length));
  // The queue size leaves out mtype: 12 bytes for the three words plus the data actually used.
  QwnetRecv_MsgqSend(&m, static_cast<size_t>(12 + length));
}

// ---- router data -------------------------------------------------------------------------------
// The size after mtype that a data kind needs; 0 for another kind.
int data_size(int kind) {
  // Each size is the 12 bytes of the three words plus the payload, for example 12 + 1 + 2 + 2 = 17
  // for a crosspoint.
  switch (kind) {
    case QWNET_DATA_DST_PORT:
    case QWNET_DATA_SRC_PORT:
      return 16;
    case QWNET_DATA_PROTECT:
      return 15;
    case QWNET_DATA_XPT:
      return 17;
    case QWNET_DATA_DST_NAME:
    case QWNET_DATA_SRC_NAME:
      return 31;
  }
  return 0;
}

bool available_somewhere(int port, bool dest) {
  for (int l = 1; l <= kQwnetLevels; ++l)
    if ((dest ? QwnetUtil_GetDstStatus(port, l) : QwnetUtil_GetSrcStatus(port, l)) != 0) return true;
  return false;
}

void port_changed(const uint8_t* d, bool dest) {
  const int bits = d[0], p = be16(d + 1), change = d[3];
  if (bits == 0 || !port_ok(p)) return;
  for (int l = 1; l <= kQwnetLevels; ++l) {
    if (!(bits & (1 << (l - 1)))) continue;
    const int now = dest ? QwnetUtil_GetDstStatus(p, l) : QwnetUtil_GetSrcStatus(p, l);
    if (change <= 1) {
      // A level already available is left alone, so a repeated announcement does not ask for
      // everything again.
      if (now != 0) continue;
      if (dest) {
        QwnetUtil_SetDstStatus(p, l, 1);
        // A newly available level of a destination queues all three destination queries, even if
        // another level was available before.
        set_bit(qwnet_map_protect, p);
        set_bit(qwnet_map_xpt, p);
        set_bit(qwnet_map_dst_name, p);
      } else {
        QwnetUtil_SetSrcStatus(p, l, 1);
        set_bit(qwnet_map_src_name, p);
      }
      continue;
    }
    // Only status 1 is taken back; another non-zero status stays and still counts as available
    // below.
    if (now == 1) {
      if (dest)
        QwnetUtil_SetDstStatus(p, l, 0);
      else
        QwnetUtil_SetSrcStatus(p, l, 0);
    }
    // While another level remains, only this level's crosspoint is forgotten. With bits 0x03 on a
    // port that has just levels 1 and 2, level 1 takes this branch and level 2 then reaches the
    // full clean-up.
    if (available_somewhere(p, dest)) {
      if (dest) {
        // 0xFFFF lies outside the port range 1..9999, so it cannot be mistaken for a source.
        QwnetUtil_SetXptNumber(p, 0xFFFF, l);
        qwnet_set_xpt_flag();
      }
      continue;
    }
    // The last level is gone: pending queries are withdrawn so that no one asks about an absent
    // port, and its protection, crosspoints and names go back to fixed values.
    if (dest) {
      clr_bit(qwnet_map_protect, p);
      clr_bit(qwnet_map_xpt, p);
      clr_bit(qwnet_map_dst_name, p);
      QwnetUtil_SetProtect(p, 1);
      rtrCtrlMenu_SetProtectFlag();
      for (int k = 1; k <= kQwnetLevels; ++k) QwnetUtil_SetXptNumber(p, 0xFFFF, k);
      qwnet_set_xpt_flag();
      for (int g = 1; g <= kQwnetGroups; ++g) QwnetUtil_ClrAliasDstName(g, p);
      rtrCtrlMenu_SetDstDescFlag();
    } else {
      clr_bit(qwnet_map_src_name, p);
      for (int g = 1; g <= kQwnetGroups; ++g) QwnetUtil_ClrAliasSrcName(g, p);
      rtrCtrlMenu_SetSrcDescFlag();
    }
  }
}

void router_data(const QwnetMsg_t& m, int size) {
  const int need = data_size(m.msg_kind);
  if (need == 0) return;
  if (size < need) {
    flog_err(kTag, "[%s:%d]: short router data kind %d (%d bytes), dropped\n", __func__, __LINE__, m.msg_kind, size);
    return;
  }
  // Set before the contents are checked; a message rejected below costs at most one needless reset
  // at the next disconnection.
  g_tables_reset = false;
  const uint8_t* d = m.data;
  switch (m.msg_kind) {
    case QWNET_DATA_DST_PORT:
      port_changed(d, true);
      break;
    case QWNET_DATA_SRC_PORT:
      port_changed(d, false);
      break;
    case QWNET_DATA_PROTECT:
      if (!port_ok(be16(d))) return;
      QwnetUtil_SetProtect(be16(d), d[2]);
      rtrCtrlMenu_SetProtectFlag();
      break;
    case QWNET_DATA_XPT: {
      const int bits = d[0], dest = be16(d + 1), src = be16(d + 3);
      // The source is checked too, so a crosspoint naming a source outside the port range leaves
      // the old one standing.
      if (bits == 0 || !port_ok(dest) || !port_ok(src)) return;
      for (int l = 1; l <= kQwnetLevels; ++l) {
        // Bits 0x05 store the source for levels 1 and 3.
        if (!(bits & (1 << (l - 1)))) continue;
        QwnetUtil_SetXptNumber(dest, src, l);
        qwnet_set_xpt_flag();
      }
      break;
    }
    case QWNET_DATA_DST_NAME:
    case QWNET_DATA_SRC_NAME: {
      const int group = d[0], p = be16(d + 1);
      if (group < 1 || group > kQwnetGroups || !port_ok(p)) return;
      const char* name = reinterpret_cast<const char*>(d + 3);
      if (m.msg_kind == QWNET_DATA_DST_NAME) {
        // The length goes along with the pointer because the name field has no place reserved for
        // a terminator.
        QwnetUtil_SetAliasDstName(group, p, name, kQwnetNameBytes);
        rtrCtrlMenu_SetDstDescFlag();
      } else {
        QwnetUtil_SetAliasSrcName(group, p, name, kQwnetNameBytes);
        rtrCtrlMenu_SetSrcDescFlag();
      }
      break;
    }
  }
}

// ---- query batch ---------------------------------------------------------------------------------
// Walks the bitmap in port order while the budget allows; `take` appends
// the port's entries and returns false when it keeps the bit, `full`
// tells that the message cannot take another port.
template <typename Take, typename Full>
void walk(uint32_t* map, int* budget, Take take, Full full) {
  for (int w = 0; w < kMapWords; ++w) {
    if (map[w] == 0) continue;
    for (int b = 0; b < 32; ++b) {
      if (!(map[w] & (1u << b))) continue;
      const int port = w * 32 + b + 1;
      // The last word has more bits than there are ports.
      if (!port_ok(port)) continue;
      if (take(port)) map[w] &= ~(1u << b);
      // Tested after a port has been taken whole, so the budget can be overshot: a port with 8
      // levels taken at 249 ends at 257. `full` is not asked before the first port, so the buffer
      // must start out empty.
      if (*budget > kBudget || full()) return;
    }
  }
}

void query_batch() {
  // One budget is shared by all four walks: 100 protection queries leave 150 for the rest. Bits
  // not reached stay set for a later trigger.
  int budget = 0;
  uint8_t buf[kQwnetDataMax];
  int n = 0;
  // 1 protection
  walk(qwnet_map_protect, &budget,
       [&](int port) {
         put16(buf + 2 * n++, port);
         ++budget;
         return true;
       },
       [&] { return n >= kProtectFull; });
  if (n) Qwnet_SendQueryProtect(2 * n, buf);
  if (budget > kBudget) return;
  // 2 crosspoints
  n = 0;
  walk(qwnet_map_xpt, &budget,
       [&](int port) {
         int bits = 0;
         for (int l = 1; l <= kQwnetLevels; ++l)
           if (QwnetUtil_GetDstStatus(port, l)) {
             bits |= 1 << (l - 1);
             ++budget;
           }
         // Returning false keeps the bit, so the port is asked once a level is available.
         if (bits == 0) return false;
         buf[3 * n] = static_cast<uint8_t>(bits);
         put16(buf + 3 * n + 1, port);
         ++n;
         return true;
       },
       [&] { return n >= kXptFull; });
  if (n) Qwnet_SendQueryXpt(3 * n, buf);
  if (budget > kBudget) return;
  // 3, 4 names
  for (int side = 0; side < 2; ++side) {
    // The buffer can be reused because post has already copied the previous query into its own
    // message.
    n = 0;
    walk(side == 0 ? qwnet_map_dst_name : qwnet_map_src_name, &budget,
         [&](int port) {
           for (int g = 1; g <= kQwnetGroups; ++g) {
             buf[3 * n] = static_cast<uint8_t>(g);
             put16(buf + 3 * n + 1, port);
             ++n;
           }
           // Charged per entry, as one name query is made for each alias group.
           budget += kQwnetGroups;
           return true;
         },
         [&] { return n >= kNameFull * kQwnetGroups; });
    if (n) (side == 0 ? Qwnet_SendQueryDstName : Qwnet_SendQuerySrcName)(3 * n, buf);
    if (budget > kBudget) return;
  }
}

// ---- connection ----------------------------------------------------------------------------------
void connection_log(bool on) { flog2(kTag, "[%s]: connection = %d\n", "Qwnet_Dispatch", on ? 1 : 0); }

void connected() {
  // exchange returns the old state, so only the change to connected queues the two port queries; a
  // repeated connected message is just logged.
  if (!qwnet_connect.exchange(true)) {
    Qwnet_SendQueryDstAll();
    Qwnet_SendQuerySrcAll();
  }
  connection_log(true);
}

void disconnected() {
  // Cleared first, so requests still waiting in the queue are dropped by Qwnet_Handle instead of
  // being forwarded.
  qwnet_connect = false;
  for (uint32_t* m : kMaps) memset(m, 0, kMapWords * sizeof(uint32_t));
  if (!g_tables_reset) {
    QwnetUtil_ClrDstStatus();
    QwnetUtil_ClrSrcStatus();
    QwnetUtil_ClrProtect();
    QwnetUtil_ClrXptNumber();
    QwnetUtil_ClrAliasName();
    g_tables_reset = true;
  }
  // The flags are raised even when the tables needed no reset.
  rtrCtrlMenu_SetProtectFlag();
  qwnet_set_xpt_flag();
  rtrCtrlMenu_SetDstDescFlag();
  rtrCtrlMenu_SetSrcDescFlag();
  connection_log(false);
}

void diagnosis(const QwnetMsg_t& m) {
  char address[17];
  memcpy(address, &m.data_len, 16);  // the address text sits where data_len and the data begin
  // A 16-byte address may fill the field completely, so the terminator is added here.
  address[16] = 0;
  flog2(kTag, "[%s]: %s = %d\n", "Qwnet_Dispatch", address, m.msg_kind == 3 ? 1 : 0);
}

void send_connection_query() {
  QwnetMsg_t q{};
  q.mtype = 1;
  q.msg_class = QWNET_CLASS_CONNECTED;
  // Sends just msg_class. It has to go to the send queue directly: on the own queue the same class
  // means that the connection is up.
  QwnetSend_MsgqSend(&q, kQwnetStateSize, IPC_NOWAIT);
}

void qwnet_initialize(void*) {
  unit = System_GetUid();
  QwnetRecv_Initialize(unit);
}
void qwnet_dispatcher(void*) {
  Qwnet_Dispatch(unit);
  SystemLog_Put("../../src/qwnet_if/qwnet_thread", __LINE__, 0, 0, 0);
}
Sthread thread_qwnet("Qwnet", qwnet_initialize, qwnet_dispatcher, nullptr, nullptr, false);

void qerr(int line) {
  // Saved before the log call, which could change errno.
  const int e = errno;
  flog_err(kTag, "[%s:%d][%d]%s\n", "qwnet_msgq", line, e, strerror(e));
}

}  // namespace

// ---- thread and queue -------------------------------------------------------------------------------
void Qwnet_ThreadRun() { thread_qwnet.Create(kPriority); }
void Qwnet_ThreadHalt() {
  // The thread is halted before the clean-up so that it no longer works on the queue.
  thread_qwnet.Halt();
  QwnetRecv_Finalize();
}

void QwnetRecv_Initialize(int u) {
  unit = u;
  // Room for 1000 whole records: 8 + 12 + 2048 bytes, padded from 2068 to 2072.
  qwnet_if_msgq_id = Msgq_CreateDrained(Sys_QueueKey(u, MSGQ_QWNET), 1000 * 2072, kQwnetMsgBody);
  QwnetUtil_Initialize();
  // Holds because QwnetUtil_Initialize has just put the tables at their start values.
  g_tables_reset = true;
}
void QwnetRecv_Finalize() {}

int QwnetRecv_GetId() { return qwnet_if_msgq_id.load(); }

int QwnetRecv_MsgqSend(const QwnetMsg_t* msg, size_t size) {
  const int id = qwnet_if_msgq_id.load();
  if (id < 0) return 0;
  // IPC_NOWAIT keeps the caller from blocking; on a full queue the message is lost and the error
  // logged.
  if (msgsnd(id, msg, size, IPC_NOWAIT) == 0) return 0;
  qerr(__LINE__);
  return -1;
}

int QwnetRecv_MsgqSend2(const QwnetMsg_t* msg, size_t size) {
  // Looked up on each call, so unit 2's queue is found even if it appears later; flags 0 never
  // create it.
  const int id = msgget(Sys_QueueKey(2, MSGQ_QWNET), 0);
  if (id >= 0 && msgsnd(id, msg, size, IPC_NOWAIT) == 0) return 0;
  // A system without unit 2 fails every time: the first failure and then
  // one in 1,000 are logged.
  static std::atomic<uint32_t> failures{0};
  // fetch_add returns the count before this failure, so failures 1, 1001 and 2001 are logged.
  if (failures.fetch_add(1) % 1000 == 0) qerr(__LINE__);
  return -1;
}

int QwnetRecv_MsgqRecv(QwnetMsg_t* msg, size_t size, long type, int flags) {
  // MSG_NOERROR cuts an overlong message to `size` instead of leaving it on the queue with an
  // error. The result leaves out mtype.
  const ssize_t n = msgrcv(qwnet_if_msgq_id.load(), msg, size, type, flags | MSG_NOERROR);
  if (n >= 0) return static_cast<int>(n);
  // ENOMSG just means an empty queue in a non-blocking read.
  if (errno != ENOMSG) qerr(__LINE__);
  return -1;
}

void QwnetRecv_Initialize2() { (void)msgget(Sys_QueueKey(2, MSGQ_QWNET), 0); }

// ---- posting --------------------------------------------------------------------------------------------
void Qwnet_Trigger(int counter) {
  QwnetMsg_t m;
  m.mtype = 1;
  m.msg_class = QWNET_CLASS_TRIGGER;
  m.msg_kind = counter;
  // Eight bytes carry class and counter; data_len is neither set nor sent.
  QwnetRecv_MsgqSend(&m, kQwnetTriggerSize);
}
void Qwnet_SendChangeXpt(int length, const uint8_t* data) { post(QWNET_CLASS_REQUEST, QWNET_REQ_SET_XPT, length, data); }
void Qwnet_SendQueryDstAll() { post(QWNET_CLASS_REQUEST, QWNET_REQ_DST_ALL, 0, nullptr); }
void Qwnet_SendQuerySrcAll() { post(QWNET_CLASS_REQUEST, QWNET_REQ_SRC_ALL, 0, nullptr); }
void Qwnet_SendQueryProtect(int length, const uint8_t* data) { post(QWNET_CLASS_REQUEST, QWNET_REQ_PROTECT, length, data); }
void Qwnet_SendQueryXpt(int length, const uint8_t* data) { post(QWNET_CLASS_REQUEST, QWNET_REQ_XPT, length, data); }
void Qwnet_SendQueryDstName(int length, const uint8_t* data) {
  post(QWNET_CLASS_REQUEST, QWNET_REQ_DST_NAME, length, data);
}
void Qwnet_SendQuerySrcName(int length, const uint8_t* data) {
  post(QWNET_CLASS_REQUEST, QWNET_REQ_SRC_NAME, length, data);
}
// Needs neither a confirmed nor a standing connection, since it bypasses the own queue.
void Qwnet_SendQueryConnection() { send_connection_query(); }

// ---- dispatch ----------------------------------------------------------------------------------------------
void Qwnet_Dispatch(int u) {
  const int size = QwnetRecv_MsgqRecv(&g_in, kQwnetMsgBody, 0, 0);
  if (size < 0) return;
  Qwnet_Handle(u, g_in, size);
}

void Qwnet_Handle(int u, const QwnetMsg_t& m, int size) {
  if (u != 1 && u != 2) return;
  // Four bytes are the least that hold msg_class. Fields beyond `size` may be left over from an
  // earlier message in g_in, so each case checks the size before it relies on them.
  if (size < 4 || size > kQwnetMsgBody) return;
  if (!is_connection_confirmed) {
    if (m.msg_class == QWNET_CLASS_TRIGGER) {
      // Repeated on each trigger until an answer confirms the state.
      send_connection_query();
      return;
    }
    if (m.msg_class == QWNET_CLASS_DIAG) {
      if (size >= kQwnetDiagSize) diagnosis(m);
      return;
    }
    if (m.msg_class != QWNET_CLASS_CONNECTED && m.msg_class != QWNET_CLASS_DISCONNECTED) return;
    flog2(kTag, "[%s]: connection confirmed.\n", "Qwnet_Dispatch");
    // The confirming message goes on into the switch, so it also takes effect as connected or
    // disconnected.
    is_connection_confirmed = true;
  }
  switch (m.msg_class) {
    case QWNET_CLASS_DATA:
      router_data(m, size);
      break;
    case QWNET_CLASS_REQUEST:
      // The size comes first because data_len is valid only from 12 bytes on. In 17 bytes a
      // data_len of 5 passes and 6 is dropped.
      if (size < 12 || m.data_len < 0 || m.data_len > size - 12) {
        flog_err(kTag, "[%s:%d]: request data_len %d in %d bytes, dropped\n", __func__, __LINE__,
                 size >= 12 ? m.data_len : -1, size);
        break;
      }
      if (qwnet_connect.load()) QwnetSend_MsgqSend(&m, static_cast<size_t>(size), IPC_NOWAIT);
      break;
    case QWNET_CLASS_TRIGGER:
      if (size < kQwnetTriggerSize) break;
      // The counter is kept even while disconnected; only the queries wait for the connection.
      qwnet_counter = m.msg_kind;
      if (qwnet_connect.load()) query_batch();
      break;
    case QWNET_CLASS_CONNECTED:
      connected();
      break;
    case QWNET_CLASS_DISCONNECTED:
      disconnected();
      break;
    case QWNET_CLASS_DIAG:
      if (size >= kQwnetDiagSize) diagnosis(m);
      break;
  }
}

bool Qwnet_IsConfirmed() { return is_connection_confirmed; }
bool Qwnet_IsConnected() { return qwnet_connect.load(); }
int Qwnet_Counter() { return qwnet_counter.load(); }
bool Qwnet_Pending(int which, int port) {
  if (which < 0 || which > 3 || !port_ok(port)) return false;
  // Shifts the port's bit down to bit 0, the reverse of set_bit.
  return (kMaps[which][(port - 1) / 32] >> ((port - 1) % 32)) & 1;
}

// Leaves the pending bitmaps and router tables as they are.
void Qwnet_SetStateForTest(bool confirmed, bool connected) {
  is_connection_confirmed = confirmed;
  qwnet_connect = connected;
}

// The queue id is kept, so messages can still be posted afterwards.
void Qwnet_ResetForTest(int u) {
  unit = u;
  g_tables_reset = false;  // a test may have written the tables directly
  is_connection_confirmed = false;
  qwnet_connect = false;
  qwnet_counter = 0;
  for (uint32_t* m : kMaps) memset(m, 0, kMapWords * sizeof(uint32_t));
}
