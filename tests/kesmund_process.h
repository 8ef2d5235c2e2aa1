// The real panel process as a child of a test: private root directory,
// queue key base and port offset, no real-time priorities, no start delay.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testutil.h"

namespace testutil {

// A log file as it grows: each Update reads only the bytes appended since
// the last one, and starts again from the beginning when the file was
// replaced, cut short or rewritten from its start (a rotation, a new
// process truncating it; its first bytes tell the last).  Text() is the
// whole file as of the last Update ("" while there is none).
class LogFollower {
 public:
  explicit LogFollower(std::string path) : path_(std::move(path)) {}
  const std::string& Update() {
    const int fd = open(path_.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      if (fd >= 0) close(fd);
      Restart(0, 0);
      return text_;
    }
    if (st.st_ino != ino_ || st.st_dev != dev_ || static_cast<size_t>(st.st_size) < text_.size() ||
        !SameHead(fd))
      Restart(st.st_dev, st.st_ino);
    char buf[65536];
    for (;;) {
      const ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(text_.size()));
      if (n <= 0) break;
      text_.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return text_;
  }
  const std::string& Text() const { return text_; }
  // Times the text started again from the beginning.
  int Restarts() const { return restarts_; }

 private:
  static constexpr size_t kHead = 256;
  bool SameHead(int fd) const {
    char head[kHead];
    const size_t n = std::min(text_.size(), kHead);
    return n == 0 || (pread(fd, head, n, 0) == static_cast<ssize_t>(n) && text_.compare(0, n, head, n) == 0);
  }
  void Restart(dev_t dev, ino_t ino) {
    if (!text_.empty()) ++restarts_;
    text_.clear();
    dev_ = dev;
    ino_ = ino;
  }
  std::string path_;
  std::string text_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  int restarts_ = 0;
};

// Whether `needle` is in the followed text, looking only at what came since
// the last call (and from the beginning again after a restart).
class LogSearch {
 public:
  LogSearch(LogFollower& log, std::string needle) : log_(log), needle_(std::move(needle)) {}
  bool Found() {
    const std::string& t = log_.Update();
    if (log_.Restarts() != restarts_ || t.size() < from_) {
      restarts_ = log_.Restarts();
      from_ = 0;
    }
    if (t.find(needle_, from_) != std::string::npos) return true;
    // A match may still begin in the last needle-1 bytes.
    from_ = t.size() >= needle_.size() ? t.size() - needle_.size() + 1 : 0;
    return false;
  }

 private:
  LogFollower& log_;
  std::string needle_;
  size_t from_ = 0;
  int restarts_ = 0;
};

// How many lines of the followed text `match` takes (a std::string_view
// of the line without its newline; the last line counts while it is still
// unended, as testutil::Lines has it).  Each Count looks only at the lines
// ended since the one before, and at all of them again after a restart.
class LogLineCount {
 public:
  explicit LogLineCount(LogFollower& log) : log_(log) {}
  template <typename Match>
  size_t Count(Match match) {
    const std::string& t = log_.Update();
    if (log_.Restarts() != restarts_ || t.size() < from_) {
      restarts_ = log_.Restarts();
      from_ = 0;
      ended_ = 0;
    }
    const std::string_view text(t);
    for (size_t nl; (nl = text.find('\n', from_)) != std::string_view::npos; from_ = nl + 1)
      if (match(text.substr(from_, nl - from_))) ++ended_;
    return ended_ + (from_ < text.size() && match(text.substr(from_)) ? 1 : 0);
  }

 private:
  LogFollower& log_;
  size_t from_ = 0;
  size_t ended_ = 0;
  int restarts_ = 0;
};

class KesmundProcess {
 public:
  // `env` entries ("NAME=value") are applied after the defaults, so they
  // may override KESMUND_KEY_BASE or KESMUND_PORT_OFFSET.  Two processes
  // sharing one root name their standard output files apart.
  KesmundProcess(const std::string& root, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}, const std::string& stdout_name = "stdout.txt")
      : root_(root), stdout_name_(stdout_name) {
    const char* bin = getenv("KESMUND_BIN");
    std::string out = root + "/" + stdout_name;
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      setenv("KESMUND_ROOT", root.c_str(), 1);
      setenv("KESMUND_NO_RT", "1", 1);
      setenv("KESMUND_START_DELAY_MS", "0", 1);
      setenv("KESMUND_KEY_BASE", std::to_string(UniqueKeyBase()).c_str(), 1);
      setenv("KESMUND_PORT_OFFSET", std::to_string(20000 + getpid() % 20000).c_str(), 1);
      for (const std::string& e : env) putenv(strdup(e.c_str()));
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(bin));
      for (const std::string& a : args) argv.push_back(strdup(a.c_str()));
      argv.push_back(nullptr);
      execv(bin, argv.data());
      _exit(127);
    }
  }
  ~KesmundProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  KesmundProcess(const KesmundProcess&) = delete;
  KesmundProcess& operator=(const KesmundProcess&) = delete;

  pid_t pid() const { return pid_; }
  // A signal the process handles is sent once its handler is installed.
  void Signal(int sig) {
    if (sig != SIGKILL && sig != SIGSTOP && sig != SIGCONT) WaitSignalCaught(pid_, sig);
    kill(pid_, sig);
  }
  bool Alive() {
    if (reaped_) return false;
    int st;
    return waitpid(pid_, &st, WNOHANG) == 0;
  }
  // Exit status (128 + signal when killed), or -1 when it did not end
  // within the bound.
  int Wait(int ms = 20000) {
    for (int i = 0; i < ms / 10; ++i) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      usleep(10000);
    }
    return -1;
  }
  std::string LogPath(int uid = 1) const { return root_ + "/var/log/zvk/kesmund" + std::to_string(uid) + ".log"; }
  std::string Log(int uid = 1) const { return ReadFile(LogPath(uid)); }
  std::string Stdout() const { return ReadFile(root_ + "/" + stdout_name_); }
  // Polls every 10 ms, reading only what the log gained since the last poll.
  bool WaitLog(int uid, const std::string& needle, int ms = 20000) const {
    LogFollower log(LogPath(uid));
    LogSearch search(log, needle);
    for (int i = 0; i < ms / 10; ++i) {
      if (search.Found()) return true;
      usleep(10000);
    }
    return false;
  }

 private:
  std::string root_;
  std::string stdout_name_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The system setup backup of panel 1 (a first start writes it) turned into
// a user setup with both switcher units and their DMEs assigned to the
// panel.  False when the file is not there.
inline bool AssignBothSwitcherUnits(const std::string& root) {
  const std::string file = root + "/quen/system_setup/kes_mund1/ZazFlashSys_1.bin";
  const int fd = open(file.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const uint8_t hdr[16] = {120, 0, 0, 0, 0x63, 0x67, 0x6D, 0x50, 0x59, 0x4D, 0x55, 0x44, 0x60, 0x01, 0, 0};
  // No resume, the other sections from their factory values; the store
  // items idle and the video format as the factory has them; the panel's
  // configuration group with both units, the others as the factory has
  // them.
  const uint8_t start[7] = {0, 0, 0, 2, 2, 0, 1};
  const uint8_t row[6] = {1, 2, 1, 0, 3, 0};
  const uint8_t other[6] = {1, 0, 1, 0, 0, 0};
  bool ok = pwrite(fd, hdr, 16, 0) == 16 && pwrite(fd, start, 7, 129) == 7 && pwrite(fd, row, 6, 128 + 10) == 6;
  for (int g = 1; g < 4; ++g) ok = ok && pwrite(fd, other, 6, 128 + 10 + 16 * g) == 6;
  close(fd);
  return ok;
}

// A first start of panel 1 with `args` and `env` (it writes the factory
// setup files and is stopped by SIGINT, which ends it with status 1), then
// both switcher units assigned.  "" or the step that failed.  `ms`: how
// long the start and the stop may each take (a loaded machine under a
// sanitizer has taken more than 20 s).
inline std::string FirstStartWithBothSwitcherUnits(const std::string& root, const std::vector<std::string>& args,
                                                   const std::vector<std::string>& env, int ms = 20000) {
  {
    KesmundProcess first(root, args, env);
    if (!first.WaitLog(1, "RegisterGroup", ms)) return "the first start wrote no \"RegisterGroup\"";
    first.Signal(SIGINT);
    const int status = first.Wait(ms);
    if (status != 1) return "the first start ended with " + std::to_string(status) + ", not 1";
  }
  if (!AssignBothSwitcherUnits(root)) return "no system setup backup to assign the units in";
  return "";
}

}  // namespace testutil
