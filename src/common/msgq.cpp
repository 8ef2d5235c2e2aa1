/*
 * Creates, opens, sends to, reads and empties System V message queues, driven by a fixed table.
 * Msgq_Startup finds the row of an offset, derives the key and picks the creation path by the
 * row's mode; the id it returns is what the send and read calls take. Both read calls go through
 * receive_one, which cuts a message too long for the reader. The state kept here is a count of cut
 * messages and two flags that hold repeated warnings back to one per process.
 */
#include "common/msgq.h"

#include <errno.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"

namespace {
// Indexed by StdMsg_Category, so the order must follow the enum. A name left out at the end would
// read as null, like a category outside the table.
const char* const kCategoryName[STDMSG_CAT_COUNT] = {
    "DEBUG", "MENU",     "DUV",        "PNL_OP",  "PHS_DEV", "VD",    "TESTMODE", "INIT",    "DUV2",      "TIMELINE",
    "TL2PNLMAIN", "TCUPDATE", "MME", "TERMFE", "TIMER", "SIO_SWR", "VPPSWAP", "STALLY_GPI", "SIO_KB",
};
const char* const kMenuSubName[STDMSG_MENU_COUNT] = {
    "DEV_ASGN", "DEV_OP", "FLASH_WR", "DEV_RPLY", "PAGE_SW", "DME_CH",
    "ERROR",    "DEV_PROG", "TIMELINE", "GENERIC", "FILE_UL", "FILE_DL",
};
const char* const kPhsDevSubName[2] = {"PHS_EV", "PHS_STS"};

constexpr int kQwnetBody = 2060;
// 12 bytes above the body size, the same margin that kStdMsgLimitUnit has over kStdMsgBodySize.
constexpr uint32_t kQwnetLimitUnit = 2072;

// Offsets are unique, reader names are not: "Timeline" and "Panel Main" each stand for two queues.
// A limit of 0 makes no sense for the modes that set one, as set_limit then leaves the queue
// alone.
const MsgqRegistryRow kRegistry[] = {
    {MSGQ_PMP_OUTPUT, "PMP Output", 13312 * kStdMsgLimitUnit, MSGQ_STANDARD, kStdMsgBodySize},
    {MSGQ_PANEL_MAIN, "Panel Main", 1000 * kStdMsgLimitUnit, MSGQ_STANDARD, kStdMsgBodySize},
    {MSGQ_PANEL_MAIN_V, "Panel Main V", 1000 * kStdMsgLimitUnit, MSGQ_STANDARD, kStdMsgBodySize},
    {MSGQ_CMD_HANDLER, "Cmd Handler", 1000 * kStdMsgLimitUnit, MSGQ_STANDARD, kStdMsgBodySize},
    {MSGQ_TIMELINE, "Timeline", 10 * kStdMsgLimitUnit, MSGQ_STANDARD, kStdMsgBodySize},
    {MSGQ_CMD_MENU, "Cmd Handler", 1000 * kStdMsgLimitUnit, MSGQ_STANDARD, kStdMsgBodySize},
    {MSGQ_PANEL_MENU, "Panel Main", 1000 * kStdMsgLimitUnit, MSGQ_STANDARD, kStdMsgBodySize},
    {MSGQ_GPI_TRIGGER, "Timeline", 10 * kStdMsgLimitUnit, MSGQ_STANDARD, kStdMsgBodySize},
    {MSGQ_TALLY, "Tally", 32 * kStdMsgLimitUnit, MSGQ_STANDARD, kStdMsgBodySize},
    {MSGQ_PIP_TX, "PIP Conv IF Tx", 0, MSGQ_OPENED_ONLY, kStdMsgBodySize},
    {MSGQ_MENU_SEND_PROC, "MENU IF SendProc", 1000 * kStdMsgLimitUnit, MSGQ_STANDARD, kStdMsgBodySize},
    {MSGQ_MENU_SEND_PNL, "MENU IF SendPnl", 1000 * kStdMsgLimitUnit, MSGQ_STANDARD, kStdMsgBodySize},
    {MSGQ_RLNK, "Rlnk", 0, MSGQ_OPENED_ONLY, kStdMsgBodySize},
    {MSGQ_QWNET, "Qwnet", 1000 * kQwnetLimitUnit, MSGQ_DRAINED, kQwnetBody},
    {MSGQ_QWNET_SEND, "QwnetSend", 1000 * kStdMsgLimitUnit, MSGQ_FIXED_UNIT1, kQwnetBody},
};
constexpr int kRegistryCount = sizeof kRegistry / sizeof kRegistry[0];

std::atomic<uint32_t> g_cut_count{0};
std::atomic<bool> g_open_other_said{false};
std::atomic<bool> g_limit_refused_said{false};

int create_id(int key) {
  int id = msgget(key, IPC_CREAT | 0666);
  if (id < 0) {
    // Saved first, because the logging calls may change errno before it is printed.
    int e = errno;
    flog_err("sys", "msgget(key=%d) failed, errno=%d, %s\n", key, e, strerror(e));
  }
  return id;
}

void set_limit(int id, int key, uint32_t limit) {
  if (id < 0 || limit == 0) return;
  msqid_ds ds;
  if (msgctl(id, IPC_STAT, &ds) != 0) return;
  if (ds.msg_qbytes == limit) return;
  unsigned long before = ds.msg_qbytes;
  // IPC_SET also writes owner and permissions, so ds has to come from the IPC_STAT above with just
  // this field changed.
  ds.msg_qbytes = limit;
  // Without the right to raise a queue above the system's byte limit
  // (kernel.msgmnb) every queue refuses alike: said once, with its cost
  // (a file log line holds some 50 characters of text).
  if (msgctl(id, IPC_SET, &ds) != 0 && !g_limit_refused_said.exchange(true)) {
    int e = errno;
    flog2("sys", WARN_PFX "queue limits refused (errno=%d), %lu bytes each\n", e, before);
    // For example, a queue left at 16384 bytes holds 16384 / 1528 = 10 full standard messages.
    flog2("sys", "a full queue (%lu messages) drops what comes next\n", before / kStdMsgLimitUnit);
  }
}

// Reads one message; -1 when there is none (or on a signal or error).
// ENOMSG / EINTR are the ordinary empty answers.
int receive_one(int id, void* message, int body_size, int flags, long type = 0) {
  // First tried without MSG_NOERROR, so that an overlong message fails with E2BIG and can be
  // counted instead of being shortened unnoticed. Sizes here leave out the type word.
  ssize_t n = msgrcv(id, message, static_cast<size_t>(body_size), type, flags);
  if (n >= 0) return static_cast<int>(n);
  if (errno != E2BIG) return -1;
  // Longer than the reader's buffer: take it cut rather than leave it
  // blocking the queue for good.
  n = msgrcv(id, message, static_cast<size_t>(body_size), type, flags | MSG_NOERROR);
  if (n < 0) return -1;
  // fetch_add returns the count before this message, so the warning appears for the first cut
  // alone while the count goes on.
  if (g_cut_count.fetch_add(1) == 0)
    flog2("sys", WARN_PFX "queue id=%d: message longer than %d bytes, cut\n", id, body_size);
  return static_cast<int>(n);
}
}  // namespace

const char* StdMsg_CategoryName(int category) {
  return category >= 0 && category < STDMSG_CAT_COUNT ? kCategoryName[category] : nullptr;
}

const char* StdMsg_MenuSubName(int sub_category) {
  return sub_category >= 0 && sub_category < STDMSG_MENU_COUNT ? kMenuSubName[sub_category] : nullptr;
}

const char* StdMsg_PhsDevSubName(int sub_category) {
  return sub_category == 0 || sub_category == 1 ? kPhsDevSubName[sub_category] : nullptr;
}

const MsgqRegistryRow* Msgq_FindRow(int offset) {
  for (const MsgqRegistryRow& r : kRegistry)
    if (r.offset == offset) return &r;
  return nullptr;
}

int Msgq_RegistryCount() { return kRegistryCount; }

const MsgqRegistryRow* Msgq_RegistryRow(int index) {
  return index >= 0 && index < kRegistryCount ? &kRegistry[index] : nullptr;
}

int Msgq_Key(int uid, int offset) {
  const MsgqRegistryRow* row = Msgq_FindRow(offset);
  // The fixed row ignores uid, which lets the units meet at one queue. An offset without a row
  // still gets a per-unit key.
  if (row && row->mode == MSGQ_FIXED_UNIT1) return Sys_FixedKey(offset);
  return Sys_QueueKey(uid, offset);
}

int Msgq_Startup(int offset) {
  const MsgqRegistryRow* row = Msgq_FindRow(offset);
  if (!row) {
    flog_err("sys", "queue offset %d is not registered\n", offset);
    return -1;
  }
  int uid = System_GetUid();
  int key = Msgq_Key(uid, offset);
  switch (row->mode) {
    case MSGQ_STANDARD:
      return Msgq_CreateStandard(key, row->limit);
    case MSGQ_OPENED_ONLY:
      return Msgq_OpenOnly(key);
    case MSGQ_DRAINED:
      return Msgq_CreateDrained(key, row->limit, row->body_size);
    case MSGQ_FIXED_UNIT1: {
      // Unit 1 keeps what the other units queued before it started.
      if (uid != 1) return Msgq_OpenOther(key);
      const int id = create_id(key);
      set_limit(id, key, row->limit);
      return id;
    }
  }
  return -1;
}

int Msgq_CreateStandard(int key, uint32_t limit) {
  int id = create_id(key);
  if (id < 0) return -1;
  msqid_ds ds;
  if (msgctl(id, IPC_STAT, &ds) == 0 && ds.msg_qnum > 0) {
    // Left over by an earlier run: nothing in it may be acted on now.
    flog2("sys", "queue key=%d held %lu messages, created again\n", key, static_cast<unsigned long>(ds.msg_qnum));
    // The new queue has a new id, and ids obtained earlier stop working. An empty queue is kept
    // together with its id.
    msgctl(id, IPC_RMID, nullptr);
    id = create_id(key);
    if (id < 0) return -1;
  }
  set_limit(id, key, limit);
  return id;
}

int Msgq_OpenOnly(int key) { return create_id(key); }

int Msgq_CreateDrained(int key, uint32_t limit, int body_size) {
  int id = create_id(key);
  if (id < 0) return -1;
  // Unlike Msgq_CreateStandard this keeps the queue itself, so an id that another process already
  // holds stays valid.
  Msgq_Drain(id, body_size);
  set_limit(id, key, limit);
  return id;
}

int Msgq_OpenOther(int key) {
  int id = msgget(key, 0);
  // Failures after the first are silent, whatever their key, so repeated attempts do not fill the
  // log.
  if (id < 0 && !g_open_other_said.exchange(true)) {
    int e = errno;
    flog2("sys", WARN_PFX "queue key=%d not there yet, errno=%d, %s\n", key, e, strerror(e));
  }
  return id;
}

int Msgq_Send(int id, const void* message, size_t length) {
  if (id < 0 || !message) return -1;
  // The message must start with a type word above 0, which length leaves out: a standard message
  // with 20 payload bytes is sent with 8 + 20 = 28.
  return msgsnd(id, message, length, IPC_NOWAIT) == 0 ? 0 : -1;
}

int Msgq_Receive(int id, void* message, int body_size, bool wait) {
  if (id < 0 || !message || body_size <= 0) return -1;
  // Type 0 takes the oldest message of any type. An empty body returns 0, so callers must test for
  // a negative result to detect "none".
  return receive_one(id, message, body_size, wait ? 0 : IPC_NOWAIT);
}

int Msgq_ReceiveType(int id, long type, void* message, int body_size) {
  // Type 0 or below is refused because msgrcv gives it another meaning: any type for 0, a range of
  // types for a negative value.
  if (id < 0 || type <= 0 || !message || body_size <= 0) return -1;
  return receive_one(id, message, body_size, IPC_NOWAIT, type);
}

int Msgq_Drain(int id, int body_size) {
  // body_size is checked but does not size the read. A body over 8192 bytes is cut by MSG_NOERROR,
  // so it cannot end the loop early.
  if (id < 0 || body_size <= 0) return 0;
  // Room for the type word and the largest body any queue carries.
  struct {
    long mtype;
    uint8_t body[8192];
  } buf;
  int n = 0;
  while (msgrcv(id, &buf, sizeof buf.body, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) ++n;
  return n;
}

int Msgq_Remove(int id) {
  if (id < 0) return -1;
  // Messages still queued are lost, and a reader waiting in Msgq_Receive wakes up with -1.
  return msgctl(id, IPC_RMID, nullptr);
}

uint32_t Msgq_CutCount() { return g_cut_count.load(); }
