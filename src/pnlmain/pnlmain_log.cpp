/*
 * Records sent panel messages in six ring logs and prints them on request. The public put
 * functions all end in put(), which filters the message, copies its head into a fixed 64-byte
 * entry and, under the log's mutex, either adds it or folds it into the previous one. Display goes
 * the other way: the ring log walks its slots and show_entry reads each entry back and formats it
 * by the log's form. PnlmainLog_Initialize creates and enables the logs, so it belongs before the
 * first put.
 */
#include "pnlmain/pnlmain_log.h"

#include <pthread.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "common/msgq.h"
#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "menu_fmt/menu_genmsg.h"
#include "slots/pnlmain_slots.h"

namespace {

constexpr int kDataMax = 32;

// The fields add up to 64 bytes without hidden padding: 8 + 8 + 4 + 4, five single bytes, three of
// pad, then 32 of data. The assert below stops a change that would alter the stored layout.
struct Entry {
  int64_t time;
  uint64_t thread;
  int32_t size;
  int32_t target;  // command log only
  uint8_t vd;
  uint8_t stored;  // data bytes kept
  uint8_t category;
  uint8_t sub;     // 255 in the self log
  uint8_t packet_id;  // command log only
  uint8_t pad[3];
  uint8_t data[kDataMax];
};
static_assert(sizeof(Entry) == 64, "ring log entry");

// The form sets where the data starts (byte 4 for self, byte 8 for the others) and which columns
// are printed.
enum Form { kFormSelf, kFormSub, kFormCmd };

const char kTitleSelf[] = "TIME           VD [ CATEGORY ]  LEN | DATA";
const char kTitleSub[] = "TIME           VD [ CAT_MAIN ] [ CAT_SUB  ]  LEN | DATA";
const char kTitleCmd[] = "TIME           VD [ CATEGORY ] [ TARGET ]  LEN | DATA";

// `prev`, `has_prev` and `count` are guarded by `mutex`. `prev` is a private copy for the repeat
// test, so folding needs no read from the ring.
struct PnlLog {
  const char* name;
  const char* title;
  uint32_t entry_bytes;
  Form form;
  bool fold;  // a repeat of the last entry only updates it
  LogInfo_t info;
  std::mutex mutex;
  Entry prev;
  bool has_prev;
  uint32_t count;
};

// Indexed directly by PnlmainLogId, so the rows must keep the order of that enum.
PnlLog g_logs[PNLLOG_COUNT] = {
    {"pnlmain.send.self", kTitleSelf, 80, kFormSelf, false, {}, {}, {}, false, 0},
    {"pnlmain.send.pnlmain_menu", kTitleSub, 80, kFormSub, false, {}, {}, {}, false, 0},
    {"pnlmain.send.cmd_ctrl", kTitleCmd, 88, kFormCmd, true, {}, {}, {}, false, 0},
    {"pnlmain.send.output", kTitleSub, 80, kFormSub, false, {}, {}, {}, false, 0},
    {"pnlmain.send.timeline", kTitleSub, 80, kFormSub, false, {}, {}, {}, false, 0},
    {"pnlmain.send.menu_if", kTitleSub, 80, kFormSub, true, {}, {}, {}, false, 0},
};

int32_t get_i32(const uint8_t* p) { return MenuMsg_GetI32(p); }

// A command-queue packet is kept when it writes: bit 7 of the fifth byte
// for packet id 10 (ROV3), of the fourth byte for the others.
bool is_write_command(const uint8_t* b, int size) {
  // Categories other than DUV have no write bit to test and are kept.
  if (get_i32(b) != STDMSG_CAT_DUV) return true;
  // The packet starts at byte 16, after four 4-byte words. For id 10 the flag is at byte 20, so at
  // least 21 bytes are needed; for other ids it is at byte 19.
  const int at = 16 + (b[16] == 10 ? 4 : 3);
  return size > at && (b[at] & 0x80);
}

// Time, thread and VD count are left out of the comparison, otherwise a repeat sent a moment later
// would never fold.
bool same_entry(const Entry& a, const Entry& b, bool operation_msg) {
  if (a.size != b.size || a.category != b.category || a.sub != b.sub || a.stored != b.stored ||
      a.target != b.target || a.packet_id != b.packet_id)
    return false;
  int n = a.stored;
  if (operation_msg && n > 0) --n;  // an operation message differs in its last byte only
  return memcmp(a.data, b.data, static_cast<size_t>(n)) == 0;
}

void put(int id, const void* body, int size) {
  PnlLog& l = g_logs[id];
  const int min_size = l.form == kFormSelf ? 4 : 8;
  if (!body || size <= min_size) return;
  const uint8_t* b = static_cast<const uint8_t*>(body);
  // The size test must come first: is_write_command reads the packet id at byte 16 without
  // checking for it.
  if (l.form == kFormCmd && (size < 17 || !is_write_command(b, size))) return;
  Entry e{};
  e.time = static_cast<int64_t>(time(nullptr));
  e.thread = static_cast<uint64_t>(pthread_self());
  e.size = size;
  e.vd = static_cast<uint8_t>(System::GetVcounter());
  e.category = b[0];
  const int from = l.form == kFormSelf ? 4 : 8;
  e.sub = l.form == kFormSelf ? 255 : b[4];
  // At most 32 data bytes are kept while `size` holds the full length. A 50-byte body in a
  // sub-category log has 42 data bytes, stores 32 and still shows 0032 as its length.
  const int n = size - from < kDataMax ? size - from : kDataMax;
  e.stored = static_cast<uint8_t>(n);
  memcpy(e.data, b + from, static_cast<size_t>(n));
  if (l.form == kFormCmd) {
    e.target = get_i32(b + 8);
    e.packet_id = b[16];
  }
  const bool operation_msg = id == PNLLOG_MENU_IF && e.category == STDMSG_CAT_MENU &&
                             e.sub == STDMSG_MENU_GENERIC && n > 0 && e.data[0] == 11;
  // The comparison, the ring write and the update of `prev` share one hold; otherwise a put from
  // another thread could slip in and the fold would overwrite the wrong entry.
  std::lock_guard<std::mutex> lk(l.mutex);
  if (l.fold && l.has_prev && same_entry(e, l.prev, operation_msg)) {
    LogPutWithUpdateFlag(&l.info, &e, sizeof e, false);
  } else {
    LogPut(&l.info, &e, sizeof e);
    ++l.count;
  }
  // Replaced after a fold too, so the next message is compared with the newest one.
  l.prev = e;
  l.has_prev = true;
}

const char* category_name(int category) {
  const char* n = StdMsg_CategoryName(category);
  return n ? n : "-------";
}

// Sub-category numbers mean something only within their category, so the category picks the name
// table. Timeline names come through a link that may be unset; dashes then stand in.
const char* sub_name(const Entry& e) {
  const char* n = nullptr;
  switch (e.category) {
    case STDMSG_CAT_PHS_DEV: n = StdMsg_PhsDevSubName(e.sub); break;
    case STDMSG_CAT_MENU: n = StdMsg_MenuSubName(e.sub); break;
    case STDMSG_CAT_TIMELINE: {
      const PnlMainLinks& k = PnlMain_Links();
      n = k.TimelineCmdName ? k.TimelineCmdName(e.sub) : nullptr;
      break;
    }
    default: break;
  }
  return n ? n : "--------";
}

const char* cmd_category_name(int category) {
  if (category == STDMSG_CAT_DUV) return "DUV";
  if (category == STDMSG_CAT_VPPSWAP) return "VPPSWAP";
  return "--------";
}

// The display callback receives only the LogInfo_t pointer, so the owning log is found by
// comparing addresses.
const PnlLog& log_of(const LogInfo_t* info) {
  for (const PnlLog& l : g_logs)
    if (&l.info == info) return l;
  return g_logs[0];
}

void show_entry(const LogInfo_t* info, uint32_t slot, uint32_t, DbgPrintf_t pf) {
  Entry e{};
  // A slot that does not give back a whole entry is skipped rather than printed in part.
  if (LogGet(info, slot, &e, sizeof e) != sizeof e) return;
  const PnlLog& l = log_of(info);
  LogShowTimeVd(e.time, e.vd, pf);
  if (l.form == kFormCmd) {
    pf("[ %-8.8s ] ", cmd_category_name(e.category));
    pf("[ %-6.6s ] ", PnlmainLog_HostName(e.target));
  } else {
    pf("[ %-8.8s ] ", category_name(e.category));
    if (l.form == kFormSub) pf("[ %-8.8s ] ", sub_name(e));
  }
  if (e.stored > 1) {
    pf("%4.4x |", static_cast<unsigned>(e.size));
    for (int i = 0; i < e.stored && i < kDataMax; ++i) pf(" %2.2x", e.data[i]);
  }
  pf("\n");
}

// The registry's functions take no log id, so each log gets its own instances with the id built in
// as a template argument.
template <int Id>
void display_of(DbgPrintf_t pf) {
  PnlmainLog_Display(Id, pf);
}
template <int Id>
void clear_of() {
  PnlmainLog_Clear(Id);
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
  PnlLog& l = g_logs[Id];
  LogCreate(&l.info, l.name, l.entry_bytes, 200, l.title);
  LogClear(&l.info);
  LogEnable(&l.info);
  LogFuncRegister(l.name, display_of<Id>, clear_of<Id>, disable_of<Id>, enable_of<Id>);
}

// Keeps a second PnlmainLog_Initialize from creating and clearing logs already in use.
std::once_flag g_once;

}  // namespace

void PnlmainLog_Initialize() {
  std::call_once(g_once, [] {
    register_log<PNLLOG_SELF>();
    register_log<PNLLOG_PNLMAIN_MENU>();
    register_log<PNLLOG_CMD_CTRL>();
    register_log<PNLLOG_OUTPUT>();
    register_log<PNLLOG_TIMELINE>();
    register_log<PNLLOG_MENU_IF>();
  });
}

void PnlmainLog_SendSelf_Put(const void* body, int size) { put(PNLLOG_SELF, body, size); }
void PnlmainLog_SendPnlmainMenu_Put(const void* body, int size) { put(PNLLOG_PNLMAIN_MENU, body, size); }
void PnlmainLog_SendCmdCtrl_Put(const void* body, int size) { put(PNLLOG_CMD_CTRL, body, size); }
void PnlmainLog_SendOutput_Put(const void* body, int size) { put(PNLLOG_OUTPUT, body, size); }
void PnlmainLog_SendTimeline_Put(const void* body, int size) {
  if (body && size > 8 && get_i32(static_cast<const uint8_t*>(body)) == STDMSG_CAT_TIMELINE)
    put(PNLLOG_TIMELINE, body, size);
}
void PnlmainLog_SendMenuIf_Put(const void* body, int size) { put(PNLLOG_MENU_IF, body, size); }

void PnlmainLog_Display(int id, DbgPrintf_t pf) {
  if (id < 0 || id >= PNLLOG_COUNT || !pf) return;
  PnlLog& l = g_logs[id];
  LogShowTitle(l.name, l.title, pf);
  LogEachIndexDo(&l.info, show_entry, pf);
}

void PnlmainLog_Clear(int id) {
  if (id < 0 || id >= PNLLOG_COUNT) return;
  PnlLog& l = g_logs[id];
  std::lock_guard<std::mutex> lk(l.mutex);
  LogClear(&l.info);
  // Without this, a message equal to the last one before the clear would be folded into an entry
  // that is gone.
  l.has_prev = false;
  l.count = 0;
}

uint32_t PnlmainLog_Count(int id) {
  if (id < 0 || id >= PNLLOG_COUNT) return 0;
  std::lock_guard<std::mutex> lk(g_logs[id].mutex);
  return g_logs[id].count;
}

// Targets 0 to 10 name one host and 128 to 132 a pair: 130 gives index 2, "DME2_4". The names are
// six characters wide to fit the log column.
const char* PnlmainLog_HostName(int target) {
  static const char* const kHosts[11] = {"PNL   ", "SWR1  ", "SWR2  ", "DME1  ", "DME2  ", "DME3  ",
                                         "DME4  ", "VPNL1 ", "VPNL2 ", "VPNL3 ", "VPNL4 "};
  static const char* const kPseudo[5] = {"SWR1_2", "DME1_3", "DME2_4", "DME1_2", "DME3_4"};
  const PnlMainLinks& k = PnlMain_Links();
  const int host = k.pnlStup_checkHostBySysConfig ? k.pnlStup_checkHostBySysConfig(target) : target;
  if (host >= 0 && host <= 10) return kHosts[host];
  if (host >= 128 && host <= 132) return kPseudo[host - 128];
  return "------";
}
