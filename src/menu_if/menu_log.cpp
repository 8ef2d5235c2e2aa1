/*
 * Records the traffic of the menu link and the PIP converter in ring logs and prints it through
 * the debugger. Each put function stamps a fixed-size entry with the time and V counter and stores
 * it under the mutex of its row in g_logs; the display callbacks take the same mutex and decode
 * the entries into text. The menu-stream logs also remember their last entry, so that a repeat can
 * be told to the ring log as it is stored. A debugger command builds a frame from its arguments
 * and feeds it through reassembly to the message dispatcher.
 */
#include "menu_if/menu_log.h"

#include <cstring>
#include <ctime>
#include <mutex>

#include "common/msgq.h"
#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "menu_fmt/menu_genmsg.h"
#include "menu_if/menu_if.h"
#include "menu_if/menu_msg.h"

namespace {

int64_t default_clock() { return static_cast<int64_t>(time(nullptr)); }
// Read for every entry's time stamp; MenuIfLog_SetClock replaces it.
int64_t (*g_clock)() = default_clock;

// ---- entries ------------------------------------------------------------------

struct MenuEntry {
  int64_t time;
  uint8_t vd;
  uint8_t pad;
  // Length as the caller gave it, so it can exceed the 16 bytes kept in data.
  uint16_t length;
  // Action ID, MENU sub-category or protocol number, depending on the log; the repeat tests
  // compare it first.
  uint16_t key;
  uint8_t data[16];
  uint8_t pad2[2];
};
// The table's entry column repeats this 32, and display_of picks show_menu by it, so a change of
// size has to be made in all three places.
static_assert(sizeof(MenuEntry) == 32, "menu-stream log entry");

struct PipEntry {
  int64_t time;
  uint8_t vd;
  uint8_t flag;
  uint16_t length;
  uint16_t act;
  uint8_t pad[2];
  uint8_t data[32];
};
// Must match the 48 in the table's PIP rows, since LogCreate gets the size from there.
static_assert(sizeof(PipEntry) == 48, "PIP log entry");

// These values index g_logs, so their order is the order of its rows.
enum LogId { L_RECV_PNL, L_SEND_PNL, L_RECV_PROC, L_SEND_PROC, L_PIP_SEND_MENU, L_PIP_RECV_MENU, L_PIP_SEND_PNLMAIN, L_COUNT };
enum Form { F_RECV_PNL, F_SEND_PNL, F_PROC, F_PIP_SEND_MENU, F_PIP_RECV_MENU, F_PIP_SEND_PNLMAIN };

struct MifLog {
  const char* name;
  const char* header;
  // Entry size passed to LogCreate; display_of also chooses the print function by it.
  uint32_t entry;
  Form form;
  LogInfo_t info;
  std::mutex mu;  // every writer and the display take it
  // Previous entry of a menu-stream log, guarded by mu. The PIP logs leave it unused.
  MenuEntry last;
  // False until the first put and again after a clear, so that an all-zero last is not taken for a
  // real entry.
  bool has_last;
};

MifLog g_logs[L_COUNT] = {
    {"menu_if.recv.pnl", "TIME           VD  LEN [ ACTION ID        ] PARAM(PIP Protocol)", 32, F_RECV_PNL, {}, {}, {}, false},
    {"menu_if.send.pnl", "TIME           VD  LEN [ CATEGORY : ACTION ID   ] PARAM(PIP Protocol)", 32, F_SEND_PNL, {}, {}, {}, false},
    {"menu_if.recv.proc", "TIME           VD  LEN PID  EFF  | DATA(DUV Protocol)", 32, F_PROC, {}, {}, {}, false},
    {"menu_if.send.proc", "TIME           VD  LEN PID  EFF  | DATA(DUV Protocol)", 32, F_PROC, {}, {}, {}, false},
    {"pip_conv_if.send.menu", "TIME           VD PACK   LEN | DATA", 48, F_PIP_SEND_MENU, {}, {}, {}, false},
    {"pip_conv_if.recv.menu", "TIME           VD  LEN | DATA", 48, F_PIP_RECV_MENU, {}, {}, {}, false},
    {"pip_conv_if.send.pnlmain", "TIME           VD [ ACTION ID      ]  LEN | DATA", 48, F_PIP_SEND_PNLMAIN, {}, {}, {}, false},
};

struct ProtoName {
  int id;
  const char* name;
};
constexpr ProtoName kProto[] = {{1, "KFP "}, {2, "SSP1"}, {3, "VUR2"}, {4, "PIP "}, {5, "DCP "},
                                {6, "DLP "}, {7, "SDP1"}, {8, "SDP2"}, {10, "ROV3"}, {11, "CSP "}};

struct EffName {
  int code;
  const char* name;
};
// Names are padded to four characters to keep the EFF column aligned.
constexpr EffName kEffVur2[] = {{0, "P/P "},    {1, "M/E1"},    {2, "M/E2"},    {3, "M/E3"},
                                {0x14, "FM1 "}, {0x15, "FM2 "}, {0x1F, "CCR "}, {0x20, "Sys "},
                                {0x30, "AUX1"}, {0x31, "AUX2"}, {0x32, "AUX3"}};
constexpr EffName kEffRov3[] = {{0x80, "AUX "}, {0x81, "PRE "}, {0x82, "EDIT"}, {0xA0, "DME "},
                                {0xA1, "Sys "}, {0xA2, "FILE"}, {0xA3, "STLY"}, {0xA4, "GPI "},
                                {0xA5, "BVP "}, {0xA6, "USYS"}, {0xA7, "BCCR"}};
// Indexed by sub-category minus 3, so sub-category 3 is "DevReply" and 9 is "Generic ".
constexpr const char* kSubNames[] = {"DevReply", "PageSw  ", "DmeCH   ", "Error   ", "DevProg ", "Timeline", "Generic "};

template <size_t N>
const char* find_eff(const EffName (&t)[N], int code) {
  for (const EffName& e : t)
    if (e.code == code) return e.name;
  return "----";
}

// Reads up to byte 3 of the packet without a length; the caller passes an entry's 16-byte
// zero-filled data. The effect code is byte 2 for protocol 3 and byte 3 for protocol 10. With
// protocol 10, codes 63, 95 and 127 lie between the ranges, are not in the table either, and give
// "----".
const char* effect_name(const uint8_t* d) {
  if (d[0] == 3) return find_eff(kEffVur2, d[2]);
  if (d[0] == 10) {
    const int c = d[3];
    if (c < 63) return "M/E";
    if (c >= 64 && c <= 94) return "FM";
    if (c >= 96 && c <= 126) return "CCR";
    return find_eff(kEffRov3, c);
  }
  return "----";
}

// Packets of status answers (protocol 3/8 byte 3, protocol 10 byte 4,
// bit 7 clear) are not logged.
bool skipped(const uint8_t* p, int n) {
  // A packet too short to hold its deciding byte is not skipped, so it still reaches the log.
  if (n < 1) return false;
  if ((p[0] == 3 || p[0] == 8) && n > 3) return !(p[3] & 0x80);
  if (p[0] == 10 && n > 4) return !(p[4] & 0x80);
  return false;
}

// Builds an entry from zero, so data shorter than 16 bytes is zero-padded and whole-array
// comparisons give a stable result. A null pointer or a count of 0 or less leaves data all zero.
MenuEntry menu_entry(int length, uint16_t key, const uint8_t* data, int n) {
  MenuEntry e{};
  e.time = g_clock();
  e.vd = static_cast<uint8_t>(System::GetVcounter());
  e.length = static_cast<uint16_t>(length < 0 ? 0 : length);
  e.key = key;
  if (n > 16) n = 16;
  if (data && n > 0) memcpy(e.data, data, static_cast<size_t>(n));
  return e;
}

// The caller must hold the log's mutex, because the repeat test it made and the update of last
// have to be one step.
void put_menu(LogId id, const MenuEntry& e, bool repeat) {
  MifLog& l = g_logs[id];
  // The flag is false only for a repeat of a remembered entry; the first entry after a clear is
  // always passed as new.
  LogPutWithUpdateFlag(&l.info, &e, sizeof e, !(repeat && l.has_last));
  // Replaced on a repeat too, so the next comparison is with the entry directly before it.
  l.last = e;
  l.has_last = true;
}

// Takes the mutex itself, unlike put_menu, since no comparison with an earlier entry precedes it.
void put_pip(LogId id, int flag, uint16_t act, int length, const uint8_t* data) {
  PipEntry e{};
  e.time = g_clock();
  e.vd = static_cast<uint8_t>(System::GetVcounter());
  e.flag = static_cast<uint8_t>(flag);
  e.act = act;
  e.length = static_cast<uint16_t>(length < 0 ? 0 : length);
  // A negative length makes n negative, and the test below then copies nothing.
  int n = length < 32 ? length : 32;
  if (data && n > 0) memcpy(e.data, data, static_cast<size_t>(n));
  MifLog& l = g_logs[id];
  std::lock_guard<std::mutex> lk(l.mu);
  LogPut(&l.info, &e, sizeof e);
}

// ---- display ------------------------------------------------------------------

const MifLog& log_of(const LogInfo_t* info) {
  // The display callback receives only the LogInfo_t, so the row is found by the address of its
  // info member.
  for (const MifLog& l : g_logs)
    if (&l.info == info) return l;
  return g_logs[0];
}

void print_bytes(const uint8_t* d, int n, int max, const char* fmt, DbgPrintf_t pf) {
  // The stored length may exceed the stored bytes; max keeps the loop inside the entry's array.
  if (n > max) n = max;
  for (int i = 0; i < n; ++i) pf(fmt, d[i]);
}

void show_menu(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  MenuEntry e{};
  // A slot that does not yield a full entry is left out of the listing.
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  const MifLog& l = log_of(info);
  LogShowTimeVd(e.time, e.vd, pf);
  switch (l.form) {
    case F_RECV_PNL: {
      pf("%4d ", e.length);
      pf("[%04x: %-12.12s] ", e.key, MenuIfLog_Get_ActIdString(e.key));
      // The length includes 8 bytes of header that are not in data: a length of 20 prints 12
      // bytes, and 40 prints the 16 that were kept.
      print_bytes(e.data, e.length < 8 ? 16 : e.length - 8, 16, "%02x ", pf);
      break;
    }
    case F_SEND_PNL: {
      pf("%4d ", 16);
      const int sub = e.key;
      pf("[ %-8.8s : ", sub >= 3 && sub <= 9 ? kSubNames[sub - 3] : "--------");
      if (sub == STDMSG_MENU_GENERIC) {
        pf("%-12.12s] ", MenuIfLog_Get_ActIdString(MenuMsg_GetU16(e.data)));
        // A generic payload is a 2-byte action ID, a 4-byte count and the data. A count of 4
        // prints 10 bytes; a count above 10 prints all 16 kept.
        const int n = MenuMsg_GetI32(e.data + 2);
        print_bytes(e.data, n < 0 || n > 10 ? 16 : n + 6, 16, "%2.2x ", pf);
      } else {
        pf("%-12.12s] ", " ---------- ");
        print_bytes(e.data, 16, 16, "%2.2x ", pf);
      }
      break;
    }
    default: {
      pf("%4d ", e.length);
      pf("%-4.4s ", MenuIfLog_Get_ProtocolIdString(e.data[0]));
      pf("%-4.4s ", effect_name(e.data));
      pf("| ");
      // Three bytes of the length precede the packet, so a length of 10 prints 7 bytes.
      print_bytes(e.data, e.length < 3 ? 16 : e.length - 3, 16, "%02x ", pf);
      break;
    }
  }
  pf("\n");
}

void show_pip(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  PipEntry e{};
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  const MifLog& l = log_of(info);
  LogShowTimeVd(e.time, e.vd, pf);
  if (l.form == F_PIP_SEND_MENU) pf("%5.5s ", e.flag ? "true " : "false");
  if (l.form == F_PIP_SEND_PNLMAIN) pf("[ %14.14s ] ", MenuIfLog_Get_ActIdString(e.act));
  pf("%4d | ", e.length);
  print_bytes(e.data, e.length, 32, "%02x ", pf);
  pf("\n");
}

template <int Id>
void display_of(DbgPrintf_t pf) {
  MifLog& l = g_logs[Id];
  std::lock_guard<std::mutex> lk(l.mu);
  LogShowTitle(l.name, l.header, pf);
  LogEachIndexDo(&l.info, l.entry == 32 ? show_menu : show_pip, pf);
}
template <int Id>
void clear_of() {
  std::lock_guard<std::mutex> lk(g_logs[Id].mu);
  LogClear(&g_logs[Id].info);
  // Without this the next entry could count as a repeat of one that is no longer in the log.
  g_logs[Id].has_last = false;
}
template <int Id>
void disable_of() {
  LogDisable(&g_logs[Id].info);
}
template <int Id>
void enable_of() {
  LogEnable(&g_logs[Id].info);
}
template <int Id>
void register_log() {
  MifLog& l = g_logs[Id];
  LogCreate(&l.info, l.name, l.entry, 200, l.header);
  LogClear(&l.info);
  LogEnable(&l.info);
  LogFuncRegister(l.name, display_of<Id>, clear_of<Id>, disable_of<Id>, enable_of<Id>);
}

// Two flags, because the menu link and the PIP converter initialise their logs separately.
std::once_flag g_menu_once, g_pip_once;

}  // namespace

void MenuIfLog_SetClock(int64_t (*now)()) { g_clock = now ? now : default_clock; }

void MenuIfLog_Initialize() {
  // Later calls do nothing, so they cannot clear logs that are already in use.
  std::call_once(g_menu_once, [] {
    register_log<L_RECV_PNL>();
    register_log<L_SEND_PNL>();
    register_log<L_RECV_PROC>();
    register_log<L_SEND_PROC>();
  });
}

void PipConvIfLog_Initialize() {
  std::call_once(g_pip_once, [] {
    register_log<L_PIP_SEND_MENU>();
    register_log<L_PIP_RECV_MENU>();
    register_log<L_PIP_SEND_PNLMAIN>();
  });
}

void MenuIfLog_PnlRecv_Put(int length, const uint8_t* frame) {
  if (!frame || length < 0) return;
  // Bytes 0 to 5 are the count, a 0 byte, the protocol and the record's count; the action ID
  // follows. A shorter frame gets key 0 and no data.
  const uint16_t key = length >= 8 ? MenuNet_GetU16(frame + 6) : 0;
  MifLog& l = g_logs[L_RECV_PNL];
  std::lock_guard<std::mutex> lk(l.mu);
  const MenuEntry e = menu_entry(length, key, length > 8 ? frame + 8 : nullptr, length - 8);
  // The same action ID in a row is a repeat here, even when the parameters differ.
  put_menu(L_RECV_PNL, e, l.has_last && l.last.key == key);
}

void MenuIfLog_PnlSend_Put(int sub, const uint8_t* payload, size_t n) {
  if (!payload) return;
  MifLog& l = g_logs[L_SEND_PNL];
  std::lock_guard<std::mutex> lk(l.mu);
  const MenuEntry e = menu_entry(16, static_cast<uint16_t>(sub), payload, static_cast<int>(n));
  // Compares the sub-category and the first 8 payload bytes; for a generic message that covers the
  // action ID, the count and two data bytes.
  const bool rep = l.has_last && l.last.key == e.key && memcmp(l.last.data, e.data, 8) == 0;
  put_menu(L_SEND_PNL, e, rep);
}

void MenuIfLog_ProcRecv_Put(int length, const uint8_t* frame) {
  if (!frame || length < 4) return;
  // The packet starts after three leading bytes, hence the minimum length of 4.
  const uint8_t* p = frame + 3;
  if (skipped(p, length - 3)) return;
  MifLog& l = g_logs[L_RECV_PROC];
  std::lock_guard<std::mutex> lk(l.mu);
  const MenuEntry e = menu_entry(length, p[0], p, length - 3);
  // The strictest repeat test: length, protocol and all 16 kept bytes have to match. Differences
  // beyond the sixteenth byte go unnoticed if the length is equal.
  const bool rep = l.has_last && l.last.length == e.length && l.last.key == e.key &&
                   memcmp(l.last.data, e.data, sizeof e.data) == 0;
  put_menu(L_RECV_PROC, e, rep);
}

void MenuIfLog_ProcSend_Put(int length, const uint8_t* packet) {
  if (!packet || length < 4) return;
  // The pointer is already at the packet, but length still counts the three leading bytes, so they
  // are subtracted.
  if (skipped(packet, length - 3)) return;
  MifLog& l = g_logs[L_SEND_PROC];
  std::lock_guard<std::mutex> lk(l.mu);
  const MenuEntry e = menu_entry(length, packet[0], packet, length - 3);
  put_menu(L_SEND_PROC, e, l.has_last && l.last.key == e.key);
}

void PipConvIfLog_SendMenu_Put(int flag, int length, const uint8_t* data) {
  put_pip(L_PIP_SEND_MENU, flag, 0, length, data);
}
void PipConvIfLog_RecvMenu_Put(int length, const uint8_t* data) { put_pip(L_PIP_RECV_MENU, 0, 0, length, data); }

// Logs timeline and generic messages only. The count inside the message is checked against n
// before the data is read: with n of 20, a timeline message may claim at most 12 bytes.
void PipConvIfLog_SendPnlmain_Put(const uint8_t* msg, size_t n) {
  if (!msg || n < 8) return;
  const int sub = MenuMsg_GetI32(msg);
  if (sub == STDMSG_MENU_TIMELINE) {
    const int len = MenuMsg_GetI32(msg + 4);
    if (len >= 0 && static_cast<size_t>(len) <= n - 8) put_pip(L_PIP_SEND_PNLMAIN, 0, MENU_ACT_TIMELINE, len, msg + 8);
  } else if (sub == STDMSG_MENU_GENERIC && n >= 10) {
    const int len = MenuMsg_GetI32(msg + 6);
    if (len >= 0 && static_cast<size_t>(len) <= n - 10)
      put_pip(L_PIP_SEND_PNLMAIN, 0, MenuMsg_GetU16(msg + 4), len, msg + 10);
  }
}

const char* MenuIfLog_Get_ProtocolIdString(int id) {
  for (const ProtoName& p : kProto)
    if (p.id == id) return p.name;
  return "----";
}

// Narrowing to 16 bits turns the -1 of "no action ID" into 0xFFFF, which the name table does not
// list, so "Unknown" results.
const char* MenuIfLog_Get_ActIdString(int id) { return MenuIf_ActIdName(static_cast<uint16_t>(id)); }

// ---- debugger group -------------------------------------------------------------

namespace {
constexpr int kInjectFrame = 1024;
constexpr int kInjectArgsMax = kInjectFrame - 3;
// Created by whichever comes first, the group's installation or a command, and kept from one
// command to the next.
MenuReasm* g_inject = nullptr;

DbgPrintf_t printer() {
  DbgPrintf_t pf = DebuggerGetPrintf();
  return pf ? pf : printf;
}

void InjectBody(const uint8_t* body, size_t size, StdMsgQueue* q) { menu_if_dispatch_pipmsg(body, size, q); }

const DBG_FUNC kGroup[] = {
    {MenuIfDbg_Show, "show", "show status"},
    {MenuIfDbg_RecvPktPip, "recv.pkt.pip", "recv pip packet(pid, bc, actid, data0, data1, ...)"},
    {nullptr, nullptr, nullptr},
};
}  // namespace

int32_t MenuIfDbg_Show(int, int32_t*) {
  MenuIf_ShowStatus();
  return 0;
}

int32_t MenuIfDbg_RecvPktPip(int argc, int32_t* argv) {
  DbgPrintf_t pf = printer();
  // The frame buffer holds 1,024 bytes: count, a 0 byte and one byte per
  // argument.
  if (argc < 1 || argc > kInjectArgsMax || !argv) {
    pf("Invalid Arguments\n");
    return -1;
  }
  uint8_t frame[kInjectFrame] = {};
  // The count covers the 0 byte and the arguments but not itself. Arguments 4, 0, 2, 0, 5 give a
  // count of 6, a frame of 8 bytes and action ID 5.
  MenuNet_SetU16(frame, static_cast<uint16_t>(argc + 1));
  frame[2] = 0;
  for (int i = 0; i < argc; ++i) frame[3 + i] = static_cast<uint8_t>(argv[i]);
  pf("Protocol : %s\n", MenuIfLog_Get_ProtocolIdString(static_cast<uint8_t>(argv[0])));
  const int act = argc >= 5 ? (static_cast<uint8_t>(argv[3]) << 8 | static_cast<uint8_t>(argv[4])) : -1;
  pf("ActionID : %s\n", MenuIfLog_Get_ActIdString(act));
  const int n = argc + 3;
  MenuIfLog_PnlRecv_Put(n, frame);
  if (!g_inject) {
    g_inject = new MenuReasm{};
    MenuReasm_Init(g_inject);
  }
  MenuReasm_Feed(g_inject, "MenuIfLib_PipMsg_Send", frame, static_cast<size_t>(n), InjectBody,
                 MenuIf_GetMsgQueuel(true, true));
  return 0;
}

void MenuIfDebugCommandInstall() {
  if (!g_inject) {
    g_inject = new MenuReasm{};
    MenuReasm_Init(g_inject);
  }
  static std::once_flag once;
  std::call_once(once, [] { DbgFuncRegister("menu_if", kGroup); });
}
