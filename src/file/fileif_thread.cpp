#include "file/fileif_thread.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/ringlog.h"
#include "common/socket.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/utl.h"
#include "file/file_fmt.h"
#include "file/file_links.h"
#include "file/file_sql.h"
#include "file/reg_group.h"
#include "slots/pnlcmd_slots.h"
#include "system/sthread.h"

const char* const category_name[kFileIfCategories] = {
    "SETUP", "INITSTAT", "KEYMEM", "VPROCMEM", "EFFECT", "SNAPSHOT", "WSNAP",
    "DSNAP", "KSNAP", "SHOTBOX", "MACRO", "MACROATC", "FRAMEMEM", "FMTHUMB",
};

namespace {

constexpr char kTag[] = "file";
constexpr char kRequest[] = "Request#";
constexpr int kPriority = 30;
constexpr int kLineEndsSkipped = 20;

typedef int (*CategoryFn)(const char* dir);
// A category whose functions belong to a later library: the entry of
// File_Links() that holds it (empty: 0, NG).
typedef CategoryFn FileLinks::*CategoryLink;

// Per category: save ("Get"), load ("Put"), either as functions of this
// library or as entries of File_Links(), and whether "Standby" clears the
// directory.
struct CategoryRow {
  CategoryFn save, load;
  CategoryLink save_link, load_link;
  bool cleared;
};
constexpr CategoryRow kCategories[kFileIfCategories] = {
    {pnlFile_Setup_Save, pnlFile_Setup_Load, nullptr, nullptr, true},
    {pnlFile_InitialStatus_Save, pnlFile_InitialStatus_Load, nullptr, nullptr, true},
    {nullptr, nullptr, nullptr, nullptr, false},
    {nullptr, nullptr, nullptr, nullptr, false},
    {pnlFile_EFF_Save, pnlFile_EFF_Load, nullptr, nullptr, true},
    {pnlFile_Snapshot_Save, pnlFile_Snapshot_Load, nullptr, nullptr, true},
    {nullptr, nullptr, nullptr, nullptr, false},
    {nullptr, nullptr, nullptr, nullptr, false},
    {nullptr, nullptr, nullptr, nullptr, false},
    {pnlFile_Sbox_Save, pnlFile_Sbox_Load, nullptr, nullptr, true},
    {nullptr, nullptr, &FileLinks::pnlFile_MacroReg_Save, &FileLinks::pnlFile_MacroReg_Load, true},
    {nullptr, nullptr, &FileLinks::pnlFile_MacroAttach_Save, &FileLinks::pnlFile_MacroAttach_Load, true},
    {nullptr, nullptr, nullptr, nullptr, false},
    {nullptr, nullptr, nullptr, nullptr, false},
};

CategoryFn category_fn(int cat, bool save) {
  const CategoryRow& row = kCategories[cat];
  const CategoryFn own = save ? row.save : row.load;
  const CategoryLink link = save ? row.save_link : row.load_link;
  return own ? own : link ? File_Links().*link : nullptr;
}

// The thread's state: only "File IF" (and its initialisation before the
// thread exists) touches it; the result list also takes a lock because
// saves and loads may be called from a test thread.
struct FileIfState {
  char db_tbl[16] = {};
  char SCS_PATH[kFileIfCategories][64] = {};
  char CmdParam[kFileIfCategories][32] = {};
  char CmdValue[kFileIfCategories][32] = {};
  char DBValue[kFileIfCategories][kDbValueSize] = {};
  bool connected = false;
  // Bytes received and not yet parsed: the start of a line whose end
  // has not arrived yet.
  char line[kFileIfRecvSize] = {};
  size_t line_len = 0;
};
FileIfState g;
// A failed connect is retried every second without a log line; the
// thread logs its own send and receive errors.
int socket_quiet(const char*, ...) { return 0; }
SingleSocket sock(socket_quiet);
std::mutex g_result_mu;
FILE* fp_result = nullptr;

int uid() { return System_GetUid(); }

__attribute__((format(printf, 2, 3))) bool send_line(int place, const char* fmt, ...) {
  char text[160];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (n < 0 || n >= static_cast<int>(sizeof text) || sock.Send(text, static_cast<size_t>(n), 0) != n) {
    flog_err(kTag, "%s %d: send error\n", "fileif_send", place);
    return false;
  }
  return true;
}
void notify(int cat, const char* field, const char* value, int place) {
  send_line(place, "Notify#%s:%s.%s:%s\n", g.db_tbl, category_name[cat], field, value);
}

// Save or load of a category: the result list around the function.
void save_or_load(int cat, bool save) {
  flog2(kTag, save ? "Save Start [%s]\n" : "Load Start [%s]\n", g.SCS_PATH[cat]);
  const CategoryFn fn = category_fn(cat, save);
  // A category whose directory could not be made has nothing to work on
  // and no list: NG.
  int ok = 0;
  if (g.SCS_PATH[cat][0]) {
    FileIf_ResultListOpen(g.SCS_PATH[cat]);
    ok = fn ? fn(g.SCS_PATH[cat]) : 0;
    FileIf_ResultListClose();
  }
  flog2(kTag, save ? "Save Complete [%s] %s\n" : "Load Complete [%s] %s\n", g.SCS_PATH[cat], ok == 1 ? "OK" : "NG");
}

void clear_category(int cat) {
  flog2(kTag, "Delete Start [%s]\n", category_name[cat]);
  bool ok = false;
  if (kCategories[cat].cleared && g.SCS_PATH[cat][0]) {
    char path[600];
    if (Sys_Path(g.SCS_PATH[cat], path, sizeof path)) ok = Delete_ExtensionFiles(path) == 0;
  }
  flog2(kTag, "Delete Complete [%s] %s\n", category_name[cat], ok ? "OK" : "NG");
}

void bad_command() {
  flog_err(kTag, "bad cmd\n");
  FileIfLogError_Put(__LINE__, "bad cmd", 0);
  sock.Disconnect();
  g.connected = false;
  g.line_len = 0;
}

// Length of the run of characters before a stop character, at most
// limit + 1 (a run longer than the limit is reported as limit + 1).
size_t run_to(const char* p, size_t n, const char* stops, size_t limit) {
  size_t i = 0;
  while (i < n && i <= limit && !strchr(stops, p[i])) ++i;
  return i;
}

}  // namespace

FileIfParse FileIf_ParseLine(const char* p, size_t n, const char* table, FileIfRequest* req, size_t* used) {
  *used = 0;
  size_t pos = 0;
  while (pos < n && pos < kLineEndsSkipped && (p[pos] == '\r' || p[pos] == '\n')) ++pos;
  // "Request#" and the table name, then ":"
  char head[64];
  const int hn = snprintf(head, sizeof head, "%s%s:", kRequest, table);
  if (hn <= 0 || hn >= static_cast<int>(sizeof head)) return FIP_BAD;
  const size_t have = n - pos < static_cast<size_t>(hn) ? n - pos : static_cast<size_t>(hn);
  if (memcmp(p + pos, head, have) != 0) return FIP_BAD;
  if (have < static_cast<size_t>(hn)) return FIP_INCOMPLETE;
  pos += static_cast<size_t>(hn);
  // category up to "."
  size_t k = run_to(p + pos, n - pos, ".\r\n", kFileIfFieldMax);
  if (k > static_cast<size_t>(kFileIfFieldMax)) return FIP_BAD;
  if (pos + k == n) return FIP_INCOMPLETE;
  if (p[pos + k] != '.') return FIP_BAD;
  int cat = -1;
  for (int c = 0; c < kFileIfCategories; ++c)
    if (strlen(category_name[c]) == k && memcmp(category_name[c], p + pos, k) == 0) cat = c;
  if (cat < 0) return FIP_BAD;
  pos += k + 1;
  // field up to ":"
  k = run_to(p + pos, n - pos, ":\r\n", kFileIfFieldMax);
  if (k > static_cast<size_t>(kFileIfFieldMax)) return FIP_BAD;
  if (pos + k == n) return FIP_INCOMPLETE;
  if (p[pos + k] != ':') return FIP_BAD;
  FileIfRequest r{};
  r.category = cat;
  memcpy(r.field, p + pos, k);
  pos += k + 1;
  // value up to the line end, which has to be there
  k = run_to(p + pos, n - pos, "\r\n", kFileIfFieldMax);
  if (k > static_cast<size_t>(kFileIfFieldMax)) return FIP_BAD;
  if (pos + k == n) return FIP_INCOMPLETE;
  memcpy(r.value, p + pos, k);
  pos += k + 1;
  for (int s = 0; s < kLineEndsSkipped && pos < n && (p[pos] == '\r' || p[pos] == '\n'); ++s) ++pos;
  *req = r;
  *used = pos;
  return FIP_OK;
}

int FileIf_Port() { return Sys_Port(9500); }

void FileIf_ResultListOpen(const char* dir) {
  char own[128], path[600];
  snprintf(own, sizeof own, "%s/%s", dir, "result.lst");
  std::lock_guard<std::mutex> lk(g_result_mu);
  if (fp_result) fclose(fp_result);
  fp_result = Sys_Path(own, path, sizeof path) ? fopen(path, "w") : nullptr;
  if (!fp_result) flog_err(kTag, "%s: can't open (%s)\n", "fileif_resultlist_open", "result.lst");
}

void FileIf_ResultListClose() {
  std::lock_guard<std::mutex> lk(g_result_mu);
  if (fp_result) fclose(fp_result);
  fp_result = nullptr;
}

int FileIf_AddFileNameToResultList(const char* name, int failed, const char* text) {
  std::lock_guard<std::mutex> lk(g_result_mu);
  if (!fp_result) {
    flog2(kTag, "%s: not found\n", "FileIf_AddFileNameToResultList");
    return -1;
  }
  if (!failed)
    fprintf(fp_result, "%s,OK\n", name);
  else if (text)
    fprintf(fp_result, "%s,NG: %s\n", name, text);
  else
    fprintf(fp_result, "%s,NG\n", name);
  return 0;
}

namespace {
// Carries out one parsed request (claim, Get, Put, Standby).
void fileif_dispatch_request(const FileIfRequest& req) {
  const int cat = req.category;
  if (cat < 0 || cat >= kFileIfCategories) return;
  snprintf(g.CmdParam[cat], sizeof g.CmdParam[cat], "%s", req.field);
  snprintf(g.CmdValue[cat], sizeof g.CmdValue[cat], "%s", req.value);
  const char* name = category_name[cat];
  if (strncmp(req.field, "USER_ID", 7) == 0) {
    SqlDataBase_Get(uid(), name, "USER_ID", g.DBValue[cat]);
    // Free is the whole value "Non": a holder whose id begins with it
    // ("Nonaka") keeps the category.
    if (strcmp(g.DBValue[cat], "Non") == 0) {
      SqlDataBase_Set(uid(), name, "USER_ID", req.value);
      SqlDataBase_Set(uid(), name, "STATUS", "Standby");
      snprintf(g.DBValue[cat], sizeof g.DBValue[cat], "%s", req.value);
    }
    notify(cat, "USER_ID", g.DBValue[cat], 1);
    return;
  }
  if (strncmp(req.field, "STATUS", 6) != 0) return;
  if (strncmp(req.value, "Get", 3) == 0 || strncmp(req.value, "Put", 3) == 0) {
    const bool save = req.value[0] == 'G';
    save_or_load(cat, save);
    SqlDataBase_Set(uid(), name, "STATUS", save ? "Get" : "Put");
    notify(cat, "STATUS", save ? "Get" : "Put", 2);
  } else if (strncmp(req.value, "Standby", 7) == 0) {
    clear_category(cat);
    SqlDataBase_Set(uid(), name, "STATUS", "Standby");
    notify(cat, "STATUS", "Standby", 3);
    SqlDataBase_Set(uid(), name, "USER_ID", "Non");
    notify(cat, "USER_ID", "Non", 4);
  }
}

}  // namespace

void FileIf_InitializeLocal() {
  FileIfLog_Initialize();
  snprintf(g.db_tbl, sizeof g.db_tbl, "PNL%d.File", uid());
  if (SqlDataBase_Init(uid()) != 0) {
    flog_err(kTag, "SqlDataBase_Init failed\n");
    FileIfLogError_Put(__LINE__, "sql db error", 0);
  }
  char path[600];
  if (Sys_Path("/quen/tmp/file", path, sizeof path) && Make_Recursive_Directory(path, 0777) == 0) {
    for (int c = 0; c < kFileIfCategories; ++c) {
      char own[64];
      snprintf(own, sizeof own, "/quen/tmp/file/%s/PNL%d", category_name[c], uid());
      if (Sys_Path(own, path, sizeof path) && Make_Recursive_Directory(path, 0777) == 0) {
        chmod(path, 0777);
        snprintf(g.SCS_PATH[c], sizeof g.SCS_PATH[c], "%s", own);
      }
    }
  }
  if (PnlCmd_Links().File_InitPnlDataCopyBuf) PnlCmd_Links().File_InitPnlDataCopyBuf();
}

namespace {

void idle_work() {
  FileLinks& L = File_Links();
  const int next = L.reg_group_get_next ? L.reg_group_get_next() : 0;
  const int current = L.reg_group_get_current ? L.reg_group_get_current() : 0;
  if (next != current) {
    const bool done = L.reg_group_change ? L.reg_group_change(current, next) : true;
    if (done && L.reg_group_set_current) L.reg_group_set_current(next);
  } else if (L.File_PnlDataCopy) {
    L.File_PnlDataCopy();
  }
}

// Carries out every whole line of the buffer; keeps the start of a line
// whose end has not arrived.
void handle_lines() {
  size_t done = 0;
  while (done < g.line_len) {
    FileIfRequest req;
    size_t used = 0;
    const FileIfParse r = FileIf_ParseLine(g.line + done, g.line_len - done, g.db_tbl, &req, &used);
    if (r == FIP_INCOMPLETE) break;
    if (r == FIP_BAD) {
      bad_command();
      return;
    }
    fileif_dispatch_request(req);
    done += used;
    if (done < g.line_len)
      flog2(kTag, "(%s) total:%d used:%d\n", category_name[req.category], static_cast<int>(g.line_len - done),
            static_cast<int>(used));
  }
  memmove(g.line, g.line + done, g.line_len - done);
  g.line_len -= done;
}

}  // namespace

void FileIf_Dispatch() {
  if (!g.connected) {
    if (sock.Connect("127.0.0.1", FileIf_Port()) != 0) {
      System_Delay(1000000);
      return;
    }
    g.connected = true;
    g.line_len = 0;
    flog2(kTag, "%s %d: connected\n", __func__, __LINE__);
    send_line(5, "Connect#%s\n", g.db_tbl);
  }
  const timeval timeout{1, 0};
  // A pending line start is at most a few dozen bytes (a longer one is
  // already a bad command), so there is always room to receive.
  const int n = sock.Receive(g.line + g.line_len, sizeof g.line - g.line_len, &timeout);
  if (n == 0) {
    idle_work();
    return;
  }
  if (n < 0) {
    flog2(kTag, "read error\n");
    FileIfLogError_Put(__LINE__, "read error", static_cast<uint32_t>(n));
    sock.Disconnect();
    g.connected = false;
    g.line_len = 0;
    return;
  }
  g.line_len += static_cast<size_t>(n);
  handle_lines();
}

void FileIf_FinalizeLocal() {
  flog2(kTag, "%s %d: socket finalize\n", __func__, __LINE__);
  sock.Disconnect();
  g.connected = false;
}

namespace {
void fileif_initialize(void*) { FileIf_InitializeLocal(); }
void fileif_dispatcher(void*) {
  FileIf_Dispatch();
  SystemLog_Put(__FILE__, __LINE__, 0, 0, 0);
}
void fileif_finalize(void*) { FileIf_FinalizeLocal(); }
Sthread thread_fileif("File IF", fileif_initialize, fileif_dispatcher, fileif_finalize, nullptr, false);
}  // namespace

void FileIf_ThreadRun() { thread_fileif.Create(kPriority); }
// A register group change in progress ends first (a change still saving
// stops at once; one that has posted the deletions runs its checks and
// loads the new group): the thread is never left running a change while
// the process finalizes the memories it reads.
void FileIf_ThreadHalt() {
  reg_group_request_halt();
  constexpr int kChangeWaitMs = 120000;
  for (int waited = 0; reg_group_changing() && waited < kChangeWaitMs; waited += 10) {
    if (waited == 0) flog2(kTag, "halt: waiting for the register group change to end\n");
    System_Delay(10000);
  }
  thread_fileif.Halt();
}
