/*
 * Moves QW-NET requests from a System V message queue to the network client. QwnetSend_MsgqSend
 * puts them on the queue; QwnetSend_Pass takes them off, and qwnet_send_classify_and_send unpacks
 * the entries into a list and makes the matching client call. While the network flag is off, unit
 * 1 empties the queue instead and drops the requests. QwnetSend_Initialize has to run first, since
 * it sets the unit number and queue id that both sides use. Those two are atomics; the network
 * flag has its own mutex.
 */
#include "rlnk_if/qwnet_send.h"

#include <errno.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/flog.h"
#include "common/msgq.h"
#include "common/ringlog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/utl.h"
#include "qwnet/qwnet_client.h"
#include "rlnk_if/qwnet_ext.h"
#include "rlnk_if/qwnet_recv.h"
#include "system/sthread.h"

namespace {

constexpr char kTag[] = "qwnt";
constexpr int kPriority = 30;
constexpr uint32_t kSendLimit = 1528000;

// Stays -1 until an open succeeds; msgsnd and msgrcv then fail rather than reach some other queue.
std::atomic<int> qwnet_if_msgq_id{-1};
std::atomic<int> uid{0};
std::mutex qwnet_send_mutex;
bool is_network_connected = false;
// Receive buffer of QwnetSend_Pass, kept without a lock, so only one thread may run passes. It is
// not cleared between messages.
QwnetMsg_t g_in;
// Reopens of the send queue by a unit other than 1: at most one a second.
std::atomic<int64_t> g_last_reopen_ms{-1000000};

// The steady clock keeps the reopen interval right when the wall clock is set.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void err_errno(const char* fn, int line) {
  // Saved before the logging calls can change it.
  const int e = errno;
  flog_err(kTag, "[%s:%d]:%s\n", fn, line, strerror(e));
}

int key() { return Sys_FixedKey(MSGQ_QWNET_SEND); }

// Units other than 1 open the queue unit 1 created, never create it.
void open_other() {
  // Without IPC_CREAT, msgget fails when the key has no queue yet; the id is then -1 until a later
  // reopen.
  const int id = msgget(key(), 0);
  qwnet_if_msgq_id = id;
  if (id < 0) err_errno("qwnet_send_initialize", __LINE__);
}

void reopen_rate_limited() {
  const int64_t t = now_ms();
  int64_t last = g_last_reopen_ms.load();
  // With last at 5000, a call at 5999 returns. Two threads at 6000 both pass the time test, but
  // the exchange lets one through and the other returns.
  if (t - last < 1000 || !g_last_reopen_ms.compare_exchange_strong(last, t)) return;
  open_other();
}

void qwnet_send_initialize(void*) { QwnetSend_Initialize(); }
void qwnet_send_dispatcher(void*) {
  QwnetSend_Pass();
  SystemLog_Put("../../src/qwnet_ext_if/qwnet_ext_send", __LINE__, 0, 0, 0);
}
void qwnet_send_finalize(void*) {}
Sthread thread_send("QwnetSend", qwnet_send_initialize, qwnet_send_dispatcher, qwnet_send_finalize, nullptr, false);

}  // namespace

namespace {
// High byte first: 0x01, 0x2C gives 300.
int be16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// Whole entries of `entry` bytes that the message really carries: the
// length field is bounded by the bytes received and the data area.
int entries(const QwnetMsg_t* m, int size, int entry) {
  int len = m->data_len;
  if (len < 0) len = 0;
  // The 12 bytes are the header ahead of the data. With data_len 20, size 26 and 5-byte entries,
  // 14 bytes count, giving 2 entries; the 4 left over are ignored.
  len = std::min({len, size - 12, kQwnetDataMax});
  return len > 0 ? len / entry : 0;
}

// Bit 0 is level 1, so 0x05 gives levels 1 and 3.
void levels_of(int bits, std::vector<int32_t>* out) {
  for (int l = 1; l <= 8; ++l)
    if (bits & (1 << (l - 1))) out->push_back(l);
}
}  // namespace

// An entry is a level mask, destination and source: 03 00 0A 01 2C connects source 300 to
// destination 10 on levels 1 and 2. Entries with an empty mask are skipped. The list is appended
// to, so it must come in empty for the result to mean anything.
bool RlnkToQwnet_SetXptLevel(const QwnetMsg_t* m, int size, std::vector<qwnet::XptLevel>* out) {
  const int n = entries(m, size, 5);
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = m->data + 5 * i;
    if (e[0] == 0) continue;
    qwnet::XptLevel x;
    x.src = be16(e + 3);
    x.dest = be16(e + 1);
    x.status = 1;
    levels_of(e[0], &x.levels);
    out->push_back(x);
  }
  return !out->empty();
}

bool RlnkToQwnet_QueryXptLevel(const QwnetMsg_t* m, int size, std::vector<qwnet::XptLevel>* out) {
  const int n = entries(m, size, 3);
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = m->data + 3 * i;
    if (e[0] == 0) continue;
    qwnet::XptLevel x;
    x.src = 0;
    x.dest = be16(e + 1);
    x.status = 1;
    levels_of(e[0], &x.levels);
    out->push_back(x);
  }
  return !out->empty();
}

bool RlnkToQwnet_QueryPort(const QwnetMsg_t* m, int size, std::vector<int32_t>* out) {
  const int n = entries(m, size, 2);
  for (int i = 0; i < n; ++i) out->push_back(be16(m->data + 2 * i));
  return !out->empty();
}

// The alias byte comes first and is passed on unchecked, 0 included, unlike the level masks above.
bool RlnkToQwnet_QueryPortName(const QwnetMsg_t* m, int size, std::vector<qwnet::PortName>* out) {
  const int n = entries(m, size, 3);
  for (int i = 0; i < n; ++i) {
    const uint8_t* e = m->data + 3 * i;
    qwnet::PortName p;
    p.port = be16(e + 1);
    p.alias = e[0];
    out->push_back(p);
  }
  return !out->empty();
}

// Also runs again from QwnetSend_MsgqSend when the queue has been removed. Only unit 1 goes on to
// set the queue limit and announce the disconnected state.
void QwnetSend_Initialize() {
  uid = System_GetUid();
  if (uid != 1) {
    open_other();
    return;
  }
  const int id = Msgq_OpenOnly(key());
  qwnet_if_msgq_id = id;
  if (id < 0) return;
  msqid_ds ds;
  if (msgctl(id, IPC_STAT, &ds) == 0) {
    if (ds.msg_qnum > 0) flog2(kTag, "[%s:%d]:remain[%d]\n", "qwnet_send_initialize", __LINE__, static_cast<int>(ds.msg_qnum));
    if (ds.msg_qbytes != kSendLimit) {
      ds.msg_qbytes = kSendLimit;
      // Raising the limit above the system maximum needs privilege; if the kernel refuses, the old
      // limit stays and start-up goes on.
      msgctl(id, IPC_SET, &ds);
    }
  }
  qwnet_send_notify_connection(false);
}

void QwnetSend_ThreadRun() { thread_send.Create(kPriority); }
void QwnetSend_ThreadHalt() { thread_send.Halt(); }

void QwnetSend_EnableNetwork() {
  std::lock_guard<std::mutex> lk(qwnet_send_mutex);
  is_network_connected = true;
}
void QwnetSend_DisableNetwork() {
  std::lock_guard<std::mutex> lk(qwnet_send_mutex);
  // Does not wake a pass already waiting in msgrcv: that pass still handles its next message as
  // connected.
  is_network_connected = false;
}
bool QwnetSend_IsNetworkConnected() {
  std::lock_guard<std::mutex> lk(qwnet_send_mutex);
  return is_network_connected;
}
int QwnetSend_GetId() { return qwnet_if_msgq_id.load(); }

// A failed message is not retried; reopening here only helps later calls.
int QwnetSend_MsgqSend(const QwnetMsg_t* msg, size_t size, int flags) {
  int id = qwnet_if_msgq_id.load();
  // A unit started before unit 1 made the queue opens it once it exists.
  if (id < 0 && uid != 1) {
    reopen_rate_limited();
    id = qwnet_if_msgq_id.load();
  }
  const int rc = msgsnd(id, msg, size, flags);
  if (rc == 0) return 0;
  const int e = errno;
  flog_err(kTag, "[%s:%d]:[%d, %d]%s\n", "QwnetSend_MsgqSend", __LINE__, -1, id, strerror(e));
  // EIDRM means the queue was removed during the call, while a stale or negative id gives EINVAL.
  if (e == EIDRM) {
    QwnetSend_Initialize();
  } else if (e == EINVAL && uid != 1) {
    reopen_rate_limited();
  }
  return rc;
}

void qwnet_send_notify_connection(bool connected) {
  flog2(kTag, "[%s]:[%d]\n", "qwnet_send_notify_connection", connected ? 1 : 0);
  QwnetMsg_t m{};
  m.mtype = 1;
  m.msg_class = connected ? QWNET_CLASS_CONNECTED : QWNET_CLASS_DISCONNECTED;
  QwnetRecv_MsgqSend(&m, kQwnetStateSize);
  QwnetRecv_MsgqSend2(&m, kQwnetStateSize);
}

bool qwnet_send_classify_and_send(qwnet::ExternalControlClient* client, const QwnetMsg_t* m, int size) {
  const int kind = m->msg_kind;
  // Unknown kinds and a missing client count as ignored, not failed, so nothing is logged.
  if (kind <= 0 || kind > 7 || !client) return true;
  bool converted = true;
  qwnet::Error rc;
  switch (kind) {
    case QWNET_REQ_SET_XPT: {
      std::vector<qwnet::XptLevel> list;
      converted = RlnkToQwnet_SetXptLevel(m, size, &list);
      if (converted) rc = client->SetXptBreakAway(list);
      break;
    }
    case QWNET_REQ_DST_ALL:
      rc = client->QueryDestPortAll();
      break;
    case QWNET_REQ_SRC_ALL:
      rc = client->QuerySrcPortAll();
      break;
    case QWNET_REQ_PROTECT: {
      std::vector<int32_t> list;
      converted = RlnkToQwnet_QueryPort(m, size, &list);
      if (converted) rc = client->QueryDestPortProtection(list);
      break;
    }
    case QWNET_REQ_XPT: {
      std::vector<qwnet::XptLevel> list;
      converted = RlnkToQwnet_QueryXptLevel(m, size, &list);
      if (converted) rc = client->QueryXpt(list);
      break;
    }
    case QWNET_REQ_DST_NAME:
    case QWNET_REQ_SRC_NAME: {
      std::vector<qwnet::PortName> list;
      converted = RlnkToQwnet_QueryPortName(m, size, &list);
      if (converted) rc = kind == QWNET_REQ_DST_NAME ? client->QueryDestPortName(list) : client->QuerySrcPortName(list);
      break;
    }
  }
  if (!converted) flog_err(kTag, "[%s:%d]\n", "qwnet_send_classify_and_send", __LINE__);
  if (!converted || rc.GetCode() != 0) {
    flog_err(kTag, "[%s:%d]:failed\n", "qwnet_send_classify_and_send", __LINE__);
    return false;
  }
  return true;
}

void QwnetSend_Pass() {
  if (QwnetSend_IsNetworkConnected()) {
    // Type 0 takes the oldest message of whatever type. MSG_NOERROR cuts an oversized one to fit;
    // without it the message would stay queued and fail every pass.
    const ssize_t n = msgrcv(qwnet_if_msgq_id.load(), &g_in, kQwnetMsgBody, 0, MSG_NOERROR);
    if (n < 0) {
      if (errno != ENOMSG && errno != EAGAIN && errno != EINTR) err_errno("qwnet_send_dispatcher", __LINE__);
      // Keeps repeated failures, such as an invalid queue id, from spinning the thread.
      if (errno != EINTR) usleep(1000);
      return;
    }
    // The length tests stop bytes left in g_in by an earlier message from being read as part of a
    // short one. A CONNECTED message on this queue acts as a question, answered with the current
    // state.
    if (n >= 4 && g_in.msg_class == QWNET_CLASS_REQUEST && n >= 12)
      qwnet_send_classify_and_send(QwnetConnectionCtrl_GetClient(), &g_in, static_cast<int>(n));
    else if (n >= 4 && g_in.msg_class == QWNET_CLASS_CONNECTED)
      qwnet_send_notify_connection(true);
    return;
  }
  if (uid != 1) {
    System_Delay(60000000);
    return;
  }
  bool any = false;
  // Empties the queue without waiting, so requests queued while disconnected are not issued later.
  for (;;) {
    const ssize_t n = msgrcv(qwnet_if_msgq_id.load(), &g_in, kQwnetMsgBody, 0, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) break;
    any = true;
    if (n >= 4 && g_in.msg_class == QWNET_CLASS_CONNECTED) qwnet_send_notify_connection(false);
  }
  // Sleeps only if the queue was empty; otherwise the next pass checks the flag at once.
  if (!any) System_Delay(1000000);
}

// The kernel queue itself is left in place. Unit 0 counts as other than 1, so the next send tries
// to reopen it at once.
void QwnetSend_ResetForTest() {
  std::lock_guard<std::mutex> lk(qwnet_send_mutex);
  is_network_connected = false;
  qwnet_if_msgq_id = -1;
  uid = 0;
  g_last_reopen_ms = -1000000;
}
