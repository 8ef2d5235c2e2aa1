// The message library's own diagnostic lines.  Nothing is printed until
// the program raises the level and enables a sink: standard error, a file
// or a callback of its own.
#pragma once
#include <cstdio>
#include <string>

#include "dorvex/mutex.h"

namespace dorvex {
namespace log {

enum Level : int {
  kNone = -1,  // the initial level: nothing is printed
  kError = 0,
  kWarning = 1,
  kInfo = 2,
  kDebug = 3,
  kDebugFull = 4,  // message contents whole instead of cut
};

// Must not log through this library: it runs under the sink's lock.
typedef void (*Callback)(Level level, const char* file, int line, const char* func, const char* message);

class Log {
 public:
  virtual void Write(bool highlight, Level level, const char* file, int line, const char* func,
                     const char* message) = 0;
  virtual ~Log() = default;
  virtual bool Available() = 0;
  // "%d-%02d-%02d %02d:%02d:%02d.%03d" of the local time.
  static std::string GetDateTime();

 protected:
  dorvex::mutex mutex_;
};

class LogFile : public Log {
 public:
  void Write(bool highlight, Level level, const char* file, int line, const char* func,
             const char* message) override;
  ~LogFile() override;
  bool Available() override;
  virtual bool Enable(const std::string& path);
  virtual void Disable();
  void Colorize(bool on);

 protected:
  FILE* fp_ = nullptr;
  bool color_ = false;
};

class LogStderr : public LogFile {
 public:
  ~LogStderr() override;
  bool Enable(const std::string& path) override;  // false: the stream is fixed
  void Disable() override;
  bool Enable();
};

class LogFunction : public Log {
 public:
  void Write(bool highlight, Level level, const char* file, int line, const char* func,
             const char* message) override;
  ~LogFunction() override;
  bool Available() override;
  bool Enable(Callback cb);
  void Disable();

 private:
  Callback cb_ = nullptr;
};

Level GetLevel();
void SetLevel(Level level);
bool EnableStderr();
bool EnableFile(const std::string& path);
bool EnableCallback(Callback cb);
void DisableStderr();
void DisableFile();
void DisableCallback();
// Only while the stderr sink is enabled.
void Colorize(bool on);
// True when a line of this level would reach a sink.
bool DoPrint(Level level);
void Print(bool highlight, Level level, const char* file, int line, const char* func, const char* fmt, ...)
    __attribute__((format(printf, 6, 7)));

// The base name of a source path.
constexpr const char* BaseName(const char* path) {
  const char* b = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') b = p + 1;
  return b;
}

}  // namespace log
}  // namespace dorvex

// A line of the library: formatted only when it will be printed.
#define DORVEX_LOG(level, ...)                                                                        \
  do {                                                                                                \
    if (::dorvex::log::DoPrint(level))                                                                \
      ::dorvex::log::Print(false, level, ::dorvex::log::BaseName(__FILE__), __LINE__, __PRETTY_FUNCTION__, \
                           __VA_ARGS__);                                                              \
  } while (0)
