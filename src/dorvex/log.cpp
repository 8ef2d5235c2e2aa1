// Logging: level, sinks and line format.
#include "dorvex/log.h"

#include <sys/time.h>

#include <atomic>
#include <cstdarg>
#include <ctime>

namespace dorvex {
namespace log {
namespace {

// Filters log messages by level, formats them once and hands the text to up to three sinks:
// standard error, a file and a callback. DoPrint is the cheap test, using only atomics; Print does
// the formatting and writing without testing the level again. Each sink guards its stream or
// callback with its own mutex, while an atomic flag beside it tells whether it is worth calling.
// The flag may be briefly out of date, so the sinks check their own state again under the lock.
struct LevelStyle {
  const char* label;
  int colour;
};

// Indexed by level, so the order must follow the Level values: 0 gives ERR, 1 gives WRN. Levels 3
// and 4 share one label.
constexpr LevelStyle kStyles[] = {
    {"ERR", 31}, {"WRN", 35}, {"INF", 36}, {"DBG", 39}, {"DBG", 39},
};
constexpr LevelStyle kNoStyle = {"", 39};

// A level outside 0 to 4 gets an empty label and colour 39 instead of reading past the table.
const LevelStyle& style_of(Level level) {
  if (level < 0 || level >= static_cast<int>(sizeof kStyles / sizeof kStyles[0])) return kNoStyle;
  return kStyles[level];
}

// Read by every thread that logs, changed by the program at any time.
std::atomic<int> g_level{kNone};
std::atomic<bool> g_log_stderr{false};
std::atomic<bool> g_log_file{false};
std::atomic<bool> g_log_function{false};

// The sinks are never destroyed: loop threads may still log while the
// process exits.
LogStderr& GetLogStderr() {
  static LogStderr* s_stderr = new LogStderr;
  return *s_stderr;
}
LogFile& GetLogFile() {
  static LogFile* s_file = new LogFile;
  return *s_file;
}
LogFunction& GetLogFunction() {
  static LogFunction* s_function = new LogFunction;
  return *s_function;
}

constexpr size_t kLineMax = 16384;

}  // namespace

std::string Log::GetDateTime() {
  timeval tv;
  tm t;
  if (gettimeofday(&tv, nullptr) != 0 || !localtime_r(&tv.tv_sec, &t)) return "ERR: fail to get date";
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. Microseconds are cut to
  // milliseconds, not rounded: 45678 becomes .045.
  snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d.%03d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
           t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  return buf;
}

void LogFile::Write(bool highlight, Level level, const char*, int, const char*, const char* message) {
  // Held for the whole line, so that the colour codes, text and reset of two threads do not mix,
  // and the stream cannot be closed halfway.
  lock_guard<mutex> lk(mutex_);
  if (!fp_) return;
  const LevelStyle& st = style_of(level);
  if (color_) {
    if (highlight) fputs("\033[7m", fp_);
    fprintf(fp_, "\033[%dm", st.colour);
  }
  fprintf(fp_, "%s: [%s] %s\n", GetDateTime().c_str(), st.label, message);
  if (color_) {
    fprintf(fp_, "\033[%dm", 39);
    if (highlight) fputs("\033[0m", fp_);
  }
  // Flushed after each line, so that a crash does not lose lines still in the stream's buffer.
  fflush(fp_);
}

LogFile::~LogFile() { LogFile::Disable(); }

bool LogFile::Available() {
  lock_guard<mutex> lk(mutex_);
  return fp_ != nullptr;
}

bool LogFile::Enable(const std::string& path) {
  // Mode "w" empties an existing file, so each enabling starts the log anew. The open happens
  // before the lock, so a slow one does not hold up threads that are writing.
  FILE* fp = fopen(path.c_str(), "w");
  lock_guard<mutex> lk(mutex_);
  // A file enabled before is closed, not left open; a failed open leaves
  // the sink without a stream.
  if (fp_) fclose(fp_);
  fp_ = fp;
  return fp != nullptr;
}

void LogFile::Disable() {
  lock_guard<mutex> lk(mutex_);
  if (fp_) fclose(fp_);
  fp_ = nullptr;
}

void LogFile::Colorize(bool on) {
  lock_guard<mutex> lk(mutex_);
  color_ = on;
}

LogStderr::~LogStderr() { LogStderr::Disable(); }
bool LogStderr::Enable(const std::string&) { return false; }

void LogStderr::Disable() {
  lock_guard<mutex> lk(mutex_);
  fp_ = nullptr;  // standard error stays open
}

bool LogStderr::Enable() {
  lock_guard<mutex> lk(mutex_);
  fp_ = stderr;
  return true;
}

void LogFunction::Write(bool, Level level, const char* file, int line, const char* func, const char* message) {
  // The callback runs under the lock, so calls from different threads do not overlap, and Disable
  // waits for one under way on another thread.
  lock_guard<mutex> lk(mutex_);
  if (cb_) cb_(level, file, line, func, message);
}

LogFunction::~LogFunction() { Disable(); }

bool LogFunction::Available() {
  lock_guard<mutex> lk(mutex_);
  return cb_ != nullptr;
}

bool LogFunction::Enable(Callback cb) {
  lock_guard<mutex> lk(mutex_);
  cb_ = cb;
  return true;
}

void LogFunction::Disable() {
  lock_guard<mutex> lk(mutex_);
  cb_ = nullptr;
}

Level GetLevel() { return static_cast<Level>(g_level.load(std::memory_order_relaxed)); }
void SetLevel(Level level) { g_level.store(level, std::memory_order_relaxed); }

bool EnableStderr() {
  bool ok = GetLogStderr().Enable();
  g_log_stderr.store(ok, std::memory_order_relaxed);
  return ok;
}

bool EnableFile(const std::string& path) {
  bool ok = GetLogFile().Enable(path);
  // Stored on failure too: the earlier file has been closed by then, so its flag must go off.
  g_log_file.store(ok, std::memory_order_relaxed);
  return ok;
}

bool EnableCallback(Callback cb) {
  GetLogFunction().Enable(cb);
  g_log_function.store(true, std::memory_order_relaxed);
  return true;
}

void DisableStderr() {
  // Returning early also avoids creating a sink that was never enabled. Below, the sink is shut
  // before its flag is cleared; a Print in between finds no stream and writes nothing.
  if (!g_log_stderr.load(std::memory_order_relaxed)) return;
  GetLogStderr().Disable();
  g_log_stderr.store(false, std::memory_order_relaxed);
}

void DisableFile() {
  if (!g_log_file.load(std::memory_order_relaxed)) return;
  GetLogFile().Disable();
  g_log_file.store(false, std::memory_order_relaxed);
}

void DisableCallback() {
  if (!g_log_function.load(std::memory_order_relaxed)) return;
  GetLogFunction().Disable();
  g_log_function.store(false, std::memory_order_relaxed);
}

void Colorize(bool on) {
  // Changes only the standard error sink, and only while it is enabled; a call before EnableStderr
  // has no effect.
  if (g_log_stderr.load(std::memory_order_relaxed)) GetLogStderr().Colorize(on);
}

bool DoPrint(Level level) {
  // Higher numbers are more detailed: with the level at 1, messages of level 0 and 1 pass and 2
  // does not.
  return level <= g_level.load(std::memory_order_relaxed) &&
         (g_log_stderr.load(std::memory_order_relaxed) || g_log_file.load(std::memory_order_relaxed) ||
          g_log_function.load(std::memory_order_relaxed));
}

void Print(bool highlight, Level level, const char* file, int line, const char* func, const char* fmt, ...) {
  char buf[kLineMax];
  va_list ap;
  va_start(ap, fmt);
  // Longer messages are cut to 16383 characters plus the terminator. The arguments are read once
  // here, and every enabled sink gets the same finished text.
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (g_log_stderr.load(std::memory_order_relaxed)) GetLogStderr().Write(highlight, level, file, line, func, buf);
  if (g_log_file.load(std::memory_order_relaxed)) GetLogFile().Write(highlight, level, file, line, func, buf);
  if (g_log_function.load(std::memory_order_relaxed))
    GetLogFunction().Write(highlight, level, file, line, func, buf);
}

}  // namespace log
}  // namespace dorvex
