#include "common/sysenv.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/flog.h"

namespace {
struct Settings {
  char root[256] = "";
  int key_base = 0;
  int port_offset = 0;
  bool no_rt = false;
  int start_delay_ms = -1;
  bool syslog_stdout = false;
};
Settings g_env;
std::atomic<bool> g_loaded{false};
std::atomic<bool> g_rt_refused{false};

int env_int(const char* name, int def) {
  const char* v = getenv(name);
  if (!v || !*v) return def;
  char* end = nullptr;
  long n = strtol(v, &end, 0);
  if (*end) {
    fprintf(stderr, "%s: not a number [%s], using %d\n", name, v, def);
    return def;
  }
  return static_cast<int>(n);
}
}  // namespace

void SysEnv_Load(bool force) {
  if (g_loaded.load() && !force) return;
  Settings s;
  const char* root = getenv("KESMUND_ROOT");
  if (root && *root) {
    size_t n = strlen(root);
    if (n >= sizeof s.root) {
      fprintf(stderr, "KESMUND_ROOT too long, ignored\n");
    } else {
      memcpy(s.root, root, n + 1);
      while (n > 1 && s.root[n - 1] == '/') s.root[--n] = 0;
    }
  }
  s.key_base = env_int("KESMUND_KEY_BASE", 0);
  s.port_offset = env_int("KESMUND_PORT_OFFSET", 0);
  s.no_rt = env_int("KESMUND_NO_RT", 0) != 0;
  s.start_delay_ms = env_int("KESMUND_START_DELAY_MS", -1);
  s.syslog_stdout = env_int("KESMUND_SYSLOG_STDOUT", 0) != 0;
  g_env = s;
  g_loaded.store(true);
}

static const Settings& env() {
  if (!g_loaded.load()) SysEnv_Load();
  return g_env;
}

const char* SysEnv_Root() { return env().root; }
int SysEnv_KeyBase() { return env().key_base; }
int SysEnv_PortOffset() { return env().port_offset; }
bool SysEnv_NoRealtime() { return env().no_rt || g_rt_refused.load(); }
int SysEnv_StartDelayMs() { return env().start_delay_ms; }
bool SysEnv_SyslogStdout() { return env().syslog_stdout; }

char* Sys_Path(const char* abs_path, char* out, size_t size) {
  if (!out || size == 0) return nullptr;
  int n = snprintf(out, size, "%s%s", env().root, abs_path ? abs_path : "");
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return nullptr;
  }
  return out;
}

int Sys_QueueKey(int uid, int offset) { return env().key_base + uid + offset; }
int Sys_FixedKey(int key) { return env().key_base + key; }
int Sys_Port(int port) { return port + env().port_offset; }

void Sys_NameThisThread(const char* name) {
  char cut[16];
  snprintf(cut, sizeof cut, "%s", name ? name : "");
  pthread_setname_np(pthread_self(), cut);
}

int Sys_SetFifo(unsigned long thread, int priority) {
  if (SysEnv_NoRealtime()) return 0;
  sched_param sp{};
  sp.sched_priority = priority;
  int rc = pthread_setschedparam(static_cast<pthread_t>(thread), SCHED_FIFO, &sp);
  if (rc == EPERM) {
    if (!g_rt_refused.exchange(true))
      flog2("sys", "\033[43m#WARN#\033[49m SCHED_FIFO refused: running without real time\n");
  }
  return rc;
}

std::string SysEnv_DbConnInfo() {
  // The system's fixed database login, kept as the default of the setting.
  std::string s = "user=zvkpanel password=Kq7zvk26 dbname=zvk connect_timeout=5";
  const char* extra = getenv("KESMUND_PG_CONNINFO");
  if (extra && *extra) s += std::string(" ") + extra;
  return s;
}
