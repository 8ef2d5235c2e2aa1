// Small helpers shared by the tests.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

// A System V key base of this test process.  Every test process gets its
// own window of 2,000 keys (a unit's keys span offsets up to 1,201 + 4),
// so tests running side by side never share a queue.
inline int UniqueKeyBase() { return 100000000 + static_cast<int>(getpid() % 1000000) * 2000; }

// A fresh directory under $TMPDIR (/tmp when unset), removed at
// destruction.  The test command points TMPDIR at a memory file system:
// the setup store syncs its files on every write, which on a busy disk
// costs a test seconds.
class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kes_XXXXXX";
    const char* d = mkdtemp(tmpl.data());
    path_ = d ? d : "/tmp";
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    int r = system(cmd.c_str());
    (void)r;
  }
  const std::string& path() const { return path_; }
  std::string sub(const std::string& rel) const { return path_ + rel; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string l;
  while (std::getline(ss, l)) out.push_back(l);
  return out;
}

// Collects printf-style output of debugger commands.
struct PrintCapture {
  static std::string& buf() {
    static std::string* b = new std::string;
    return *b;
  }
  static int pf(const char* fmt, ...) __attribute__((format(printf, 1, 2))) {
    char tmp[4096];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    buf() += tmp;
    return n;
  }
};

// Collects syslog messages (xsys_set_sink).  The store is never
// destroyed: threads of the code under test (the packet link's, say) may
// still log while the test process exits.
struct SyslogCapture {
  static std::mutex& mu() {
    static std::mutex* m = new std::mutex;
    return *m;
  }
  static std::vector<std::pair<int, std::string>>& lines() {
    static auto* v = new std::vector<std::pair<int, std::string>>;
    return *v;
  }
  static void sink(int level, const char* msg) {
    std::lock_guard<std::mutex> lk(mu());
    lines().emplace_back(level, msg);
  }
  static bool Has(const std::string& needle, int level = -1) {
    std::lock_guard<std::mutex> lk(mu());
    for (auto& l : lines())
      if (l.second.find(needle) != std::string::npos && (level < 0 || l.first == level)) return true;
    return false;
  }
  static int Count(const std::string& needle) {
    std::lock_guard<std::mutex> lk(mu());
    int n = 0;
    for (auto& l : lines())
      if (l.second.find(needle) != std::string::npos) ++n;
    return n;
  }
  static void Clear() {
    std::lock_guard<std::mutex> lk(mu());
    lines().clear();
  }
};

// True once process `pid` catches signal `sig` (its handler is installed,
// as /proc shows in SigCgt); false when it did not within `ms` or the
// process is gone.  A stop signal sent before that would end the process
// by the default action instead of the orderly stop.
inline bool WaitSignalCaught(pid_t pid, int sig, int ms = 20000) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  for (int i = 0; i < ms / 5; ++i) {
    std::ifstream f(path);
    if (!f) return false;
    std::string line;
    while (std::getline(f, line)) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      if (mask & (1ULL << (sig - 1))) return true;
    }
    usleep(5000);
  }
  return false;
}

// `head`, then `body`, in one byte vector sized once (GCC 12 at -O2
// takes an insert after a braced initialiser for a write past its end).
inline std::vector<uint8_t> Cat(std::initializer_list<uint8_t> head, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> p(head.size() + body.size());
  std::copy(head.begin(), head.end(), p.begin());
  std::copy(body.begin(), body.end(), p.begin() + static_cast<long>(head.size()));
  return p;
}

}  // namespace testutil
