#include "fileif_sim.h"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "slots/pnlcmd_slots.h"

namespace fileifsim {
namespace {

constexpr char kTag[] = "file";
constexpr int kUnsyncPasses = 60;
enum { ST_IDLE = 0, ST_SAVE = 1, ST_LOAD = 2, ST_UNSYNC = 5, ST_SAVED = 4 };

// The copy-and-swap message on a panel's menu queue (queue key unit id +
// 1080, moved by KESMUND_KEY_BASE): message type 1, then in host order
// int32 category 1 (MENU), int32 sub-category 9 (GENERIC), uint16
// sub-type 24 (copy and swap), uint32 byte count and the data; sent
// without waiting, 14 bytes plus the data.
constexpr int kMenuQueueKey = 1080;
constexpr int32_t kCategoryMenu = 1, kSubGeneric = 9;
constexpr uint16_t kCopySwap = 24;
constexpr size_t kGenHead = 14;
struct CopySwapMsg {
  long mtype;
  uint8_t body[kGenHead + 16];
};

// Posts the data to the menu queue of panel unit `unit`; false (logged)
// when the queue is not there or full.
bool post_copy_swap(int unit, const uint8_t* data, uint32_t length) {
  CopySwapMsg m{};
  if (length > sizeof m.body - kGenHead) return false;
  m.mtype = 1;
  memcpy(m.body, &kCategoryMenu, 4);
  memcpy(m.body + 4, &kSubGeneric, 4);
  memcpy(m.body + 8, &kCopySwap, 2);
  memcpy(m.body + 10, &length, 4);
  memcpy(m.body + kGenHead, data, length);
  const int id = msgget(Sys_QueueKey(unit, kMenuQueueKey), 0);
  if (id < 0 || msgsnd(id, &m, kGenHead + length, IPC_NOWAIT) != 0) {
    flog_err(kTag, "copy and swap to unit %d : msgsnd() : %s\n", unit, strerror(errno));
    return false;
  }
  return true;
}

struct State {
  std::mutex mu;  // the copy buffer: "Panel Main" and the pass thread
  PnlDataCopyBuf_t buf{};
  int unsync = 0;
  Config cfg;
  std::thread thread;
  std::mutex run_mu;
  std::condition_variable run_cv;
  bool stop = false;
};
State& S() {
  static State s;
  return s;
}

int env_int(const char* name, int def) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : def;
}

std::string unit_dir(int unit) { return S().cfg.dir + "/unit" + std::to_string(unit); }
std::string group_file(int unit, int group) {
  char g[16];
  snprintf(g, sizeof g, "/group%02d", group);
  return unit_dir(unit) + g + "/registers";
}

bool read_file(const std::string& path, std::string* out) {
  if (S().cfg.dir.empty()) return false;  // no directory: nothing to read or write
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *out = s.str();
  return true;
}
// Written through a temporary name, so a reader sees old or new.
bool write_file(const std::string& path, const std::string& data) {
  std::error_code ec;
  std::filesystem::create_directories(path.substr(0, path.rfind('/')), ec);
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f || !(f << data) || !(f.flush())) return false;
  }
  return rename(tmp.c_str(), path.c_str()) == 0;
}

bool save(int unit, int group) {
  std::string data;
  return read_file(unit_dir(unit) + "/registers", &data) && write_file(group_file(unit, group), data);
}
bool load(int from, int group, int to) {
  std::string data;
  return read_file(group_file(from, group), &data) && write_file(unit_dir(to) + "/registers", data);
}

void reset_locked() {
  S().buf = PnlDataCopyBuf_t();
  S().unsync = 0;
}

// Ends the copy: status 0 and the finish to this panel's own menu queue.
void end_locked(int result) {
  const PnlDataCopyBuf_t b = S().buf;
  reset_locked();
  flog2(kTag, "panel data copy from %d to %d ends: result %d\n", b.from, b.to, result);
  const uint8_t d[5] = {0x80, 0x01, static_cast<uint8_t>(b.from), static_cast<uint8_t>(b.to),
                        static_cast<uint8_t>(result)};
  post_copy_swap(System_GetUid(), d, sizeof d);
}

// ---- the copy buffer slots ---------------------------------------------------------------------

int get_buf(PnlDataCopyBuf_t* out) {
  std::lock_guard<std::mutex> lk(S().mu);
  *out = S().buf;
  return 0;
}
bool set_status(int expect, const PnlDataCopyBuf_t* next) {
  std::lock_guard<std::mutex> lk(S().mu);
  PnlDataCopyBuf_t& b = S().buf;
  if (b.status != expect || (expect != ST_IDLE && (b.from != next->from || b.to != next->to))) return false;
  if (b.status == ST_UNSYNC && next->status != ST_UNSYNC) S().unsync = 0;
  b = *next;
  return true;
}
void init_buf() {
  std::lock_guard<std::mutex> lk(S().mu);
  reset_locked();
}
bool set_group(int group) {
  if (group < 0 || group > 15) {
    flog_err(kTag, "%s : Over reg_group (%d)\n", "File_SetPnlDataCopyBuf_FromPnlReg", group);
    return false;
  }
  std::lock_guard<std::mutex> lk(S().mu);
  S().buf.group = group;
  return true;
}

void loop() {
  std::unique_lock<std::mutex> lk(S().run_mu);
  while (!S().stop) {
    S().run_cv.wait_for(lk, std::chrono::milliseconds(S().cfg.pass_ms), [] { return S().stop; });
    if (S().stop) break;
    lk.unlock();
    Pass();
    lk.lock();
  }
}

}  // namespace

Config ConfigFromEnv() {
  Config c;
  char dir[512];
  c.dir = Sys_Path("/var/tmp/fileif-sim", dir, sizeof dir) ? dir : "";
  c.pass_ms = env_int("KESMUND_FILEIF_SIM_PASS_MS", 1000);
  if (c.pass_ms < 1) c.pass_ms = 1;
  c.group = env_int("KESMUND_FILEIF_SIM_GROUP", 0) & 15;
  return c;
}

void Install(const Config& cfg) {
  S().cfg = cfg;
  PnlCmdLinks& k = PnlCmd_Links();
  k.File_GetPnlDataCopyBuf = get_buf;
  k.File_SetPnlDataCopyBuf_CopyStatus = set_status;
  k.File_InitPnlDataCopyBuf = init_buf;
  k.File_SetPnlDataCopyBuf_FromPnlReg = set_group;
  S().stop = false;
  S().thread = std::thread(loop);
}

void Stop() {
  {
    std::lock_guard<std::mutex> lk(S().run_mu);
    S().stop = true;
  }
  S().run_cv.notify_all();
  if (S().thread.joinable()) S().thread.join();
}

void Pass() {
  std::unique_lock<std::mutex> lk(S().mu);
  const PnlDataCopyBuf_t b = S().buf;
  if (b.status == ST_UNSYNC) {
    if (++S().unsync >= kUnsyncPasses) {
      flog_err(kTag, "%s : Unsync time out\n", "File_PnlDataCopy");
      end_locked(1);
    }
    return;
  }
  S().unsync = 0;
  if (b.status != ST_SAVE && b.status != ST_LOAD) return;
  // The file work runs without the lock; the result counts only for the
  // copy still in the state it was started in.
  lk.unlock();
  const int self = System_GetUid();
  const bool ok = b.status == ST_SAVE ? save(self, S().cfg.group) : load(b.from, b.group, self);
  lk.lock();
  PnlDataCopyBuf_t& cur = S().buf;
  if (cur.status != b.status || cur.from != b.from || cur.to != b.to) return;
  if (b.status == ST_LOAD) return end_locked(ok ? 0 : 3);
  if (!ok) return end_locked(2);
  cur.status = ST_SAVED;
  cur.group = S().cfg.group;
  const uint32_t bitmap = b.bitmap ? b.bitmap : 155;
  uint8_t d[9] = {0x80, 0x02, static_cast<uint8_t>(b.from), static_cast<uint8_t>(b.to), 0, 0, 0, 0,
                  static_cast<uint8_t>(S().cfg.group)};
  memcpy(d + 4, &bitmap, 4);  // host order
  post_copy_swap(b.to, d, sizeof d);
}

}  // namespace fileifsim
