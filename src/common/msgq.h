// Inter-thread queue messages: the standard message body every System V
// queue of the panel carries, its category names, the queue registry and
// the one creation, send and read helper every module uses.
//
// A module that owns queues offers <mod>_startup (Msgq_Startup per queue,
// ids kept in module globals), <Mod>Msgq_Send (Msgq_Send), <Mod>Msgq_GetId
// and <mod>_deletemsg (Msgq_Remove).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

constexpr int kStdMsgBodySize = 1516;
constexpr int kStdMsgPayloadSize = 1508;
// Queue limits are counted in messages of this many bytes.
constexpr uint32_t kStdMsgLimitUnit = 1528;

struct StdMsg_StandardMessage {
  int32_t category;      // StdMsg_Category
  int32_t sub_category;  // meaning fixed per category
  uint8_t payload[kStdMsgPayloadSize];
};
static_assert(sizeof(StdMsg_StandardMessage) == kStdMsgBodySize, "body size");

// What goes through msgsnd/msgrcv: message type 1, then the body.
struct StdMsg_QueueMessage {
  long mtype;
  StdMsg_StandardMessage body;
};

enum StdMsg_Category : int32_t {
  STDMSG_CAT_DEBUG = 0,
  STDMSG_CAT_MENU = 1,
  STDMSG_CAT_DUV = 2,
  STDMSG_CAT_PNL_OP = 3,
  STDMSG_CAT_PHS_DEV = 4,
  STDMSG_CAT_VD = 5,
  STDMSG_CAT_TESTMODE = 6,
  STDMSG_CAT_INIT = 7,
  STDMSG_CAT_DUV2 = 8,
  STDMSG_CAT_TIMELINE = 9,
  STDMSG_CAT_TL2PNLMAIN = 10,
  STDMSG_CAT_TCUPDATE = 11,
  STDMSG_CAT_MME = 12,
  STDMSG_CAT_TERMFE = 13,
  STDMSG_CAT_TIMER = 14,
  STDMSG_CAT_SIO_SWR = 15,
  STDMSG_CAT_VPPSWAP = 16,
  STDMSG_CAT_STALLY_GPI = 17,
  STDMSG_CAT_SIO_KB = 18,
  STDMSG_CAT_COUNT
};

enum StdMsg_MenuSubCategory : int32_t {
  STDMSG_MENU_DEV_ASGN = 0,
  STDMSG_MENU_DEV_OP = 1,
  STDMSG_MENU_FLASH_WR = 2,
  STDMSG_MENU_DEV_RPLY = 3,
  STDMSG_MENU_PAGE_SW = 4,
  STDMSG_MENU_DME_CH = 5,
  STDMSG_MENU_ERROR = 6,
  STDMSG_MENU_DEV_PROG = 7,
  STDMSG_MENU_TIMELINE = 8,
  STDMSG_MENU_GENERIC = 9,
  STDMSG_MENU_FILE_UL = 10,
  STDMSG_MENU_FILE_DL = 11,
  STDMSG_MENU_COUNT
};

enum StdMsg_PhsDevSubCategory : int32_t { STDMSG_PHS_EV = 0, STDMSG_PHS_STS = 1 };

// Names printed by the ring-log displays; null outside the tables.
const char* StdMsg_CategoryName(int category);
const char* StdMsg_MenuSubName(int sub_category);
const char* StdMsg_PhsDevSubName(int sub_category);

// ---- queue registry ---------------------------------------------------------
enum MsgqOffset : int {
  MSGQ_PMP_OUTPUT = 1000,       // "PMP Output"
  MSGQ_PANEL_MAIN = 1010,       // "Panel Main"
  MSGQ_PANEL_MAIN_V = 1020,     // "Panel Main V"
  MSGQ_CMD_HANDLER = 1030,      // "Cmd Handler"
  MSGQ_TIMELINE = 1060,         // "Timeline"
  MSGQ_CMD_MENU = 1070,         // "Cmd Handler", packets from the menu application
  MSGQ_PANEL_MENU = 1080,       // "Panel Main", MENU messages (other units write too)
  MSGQ_GPI_TRIGGER = 1110,      // GPI trigger on "Timeline"
  MSGQ_TALLY = 1140,            // "Tally"
  MSGQ_PIP_TX = 1150,           // "PIP Conv IF Tx"
  MSGQ_MENU_SEND_PROC = 1160,   // "MENU IF SendProc"
  MSGQ_MENU_SEND_PNL = 1170,    // "MENU IF SendPnl"
  MSGQ_RLNK = 1180,             // "Rlnk"
  MSGQ_QWNET = 1190,            // "Qwnet"
  MSGQ_QWNET_SEND = 1201,       // fixed key: "QwnetSend" of unit 1
};

enum MsgqCreateMode : int {
  MSGQ_STANDARD,     // create, replace when messages were left, set the limit
  MSGQ_OPENED_ONLY,  // create or take as it is
  MSGQ_DRAINED,      // create, discard what was left, set the limit
  MSGQ_FIXED_UNIT1,  // fixed key: unit 1 creates or opens it, keeping what it holds, and sets the limit; others open it
};

struct MsgqRegistryRow {
  int offset;
  const char* reader;
  uint32_t limit;  // bytes; 0 = the system default
  MsgqCreateMode mode;
  int body_size;  // reader buffer
};

// The registry row of an offset, or null.
const MsgqRegistryRow* Msgq_FindRow(int offset);
int Msgq_RegistryCount();
const MsgqRegistryRow* Msgq_RegistryRow(int index);

// Key of a queue of a unit: Sys_QueueKey, or Sys_FixedKey for the fixed one.
int Msgq_Key(int uid, int offset);

// Creates this unit's queue of a registry offset by its row's mode.
// The id, or -1 (logged).
int Msgq_Startup(int offset);

// ---- building blocks --------------------------------------------------------
// Standard creation: msgget(IPC_CREAT | 0666); a queue that still holds
// messages is removed and created again; msg_qbytes set to limit (a refusal
// is logged once per queue and the earlier limit stays).
int Msgq_CreateStandard(int key, uint32_t limit);
// msgget(IPC_CREAT | 0666) alone.
int Msgq_OpenOnly(int key);
// Created, emptied without waiting (long messages cut), limit set.
int Msgq_CreateDrained(int key, uint32_t limit, int body_size);
// Another unit's queue: msgget(key, 0), never created.
int Msgq_OpenOther(int key);

// msgsnd without waiting; `length` counts the body bytes used (category
// onward).  0, or -1 when the queue is full or absent (the message is dropped).
int Msgq_Send(int id, const void* message, size_t length);
// One message into `message` (type word + body of body_size bytes).  The
// body length, or -1 when there is none (no wait), on a signal or error.
// A longer message is cut to body_size (said once per process).
int Msgq_Receive(int id, void* message, int body_size, bool wait);
// The same for the first message of type `type` (> 0) only, without
// waiting: a queue that carries two kinds of message (told apart by
// their type word) lets each reader take its own kind in its order.
int Msgq_ReceiveType(int id, long type, void* message, int body_size);
// Reads and drops every waiting message; returns how many.
int Msgq_Drain(int id, int body_size);
int Msgq_Remove(int id);

// Messages cut to the reader's buffer since start (for the debugger and tests).
uint32_t Msgq_CutCount();
