// The client's checks of names and device information, its small value
// conversions and its log.  The log settings are process-wide, shared by
// every client object and not locked: set them before using a client.
// Withdrawing the callback (as a client's destruction does) withdraws it
// for every client of the process.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "dorvex/log.h"
#include "qwnet/qwnet_types.h"

namespace qwnet {

// The application's log callback: (level, source file, line, function, message).
typedef std::function<void(Error::Level, const char*, int, const char*, const char*)> LogCallback;

extern LogCallback log_callback;  // none at start
extern bool log_output;           // lines to standard error; false at start

// True when the library level is 0..3 and `level` is not above it.
bool DoLogPrint(Error::Level level);
// Formats into 4,096 bytes (longer messages are cut) and delivers the line.
void QwnetLog(Error::Level level, const char* file, int line, const char* func, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
// The network library's log callback while the client routes its lines.
void DorvexLog(dorvex::log::Level level, const char* file, int line, const char* func, const char* message);
// The callback first, then one line on standard error, as set.
void CommonLogPrint(const char* level_name, Error::Level level, const char* file, int line, const char* func,
                    const char* message);

class ExternalControlClientImpl {
 public:
  // minimum <= value <= maximum.
  static bool check_range(int64_t value, int64_t minimum, int64_t maximum);
  // POSIX extended expression searched in `text` (unanchored unless the
  // pattern is); `newline` makes ^ and $ match at line feeds too.
  static bool check_format(const std::string& text, const char* pattern, bool newline = true);
  // Device and user names: printable ASCII, none of the forbidden
  // characters, no leading or trailing space or period.
  static bool check_invalid_characters(const std::string& text);
  // The device information before it is registered; first failure wins.
  // NIC addresses are taken in every form inet_aton takes ("1", "0x7f.1").
  static Error check_device_info(const DeviceInfo& info);

  // Severity 0..4 to its record text; other values "".
  static std::string convert_device_error_severity(DeviceError::Severity severity);
  // State 0..2 to its number; other values -1.
  static int32_t convert_port_protection_state(PortProtection::State state);
  // State 0..1 to its number; other values -1.
  static int32_t convert_dest_monitoring_state(DestMonitoring::State state);

  // Log settings (shared by every client).
  static Error SetLogLevel(Error::Level level);
  static Error EnableLogStderr();
  static Error EnableLogCallback(const LogCallback& cb);
  static Error DisableLogStderr();
  static Error DisableLogCallback();
};

}  // namespace qwnet

// A line of the client's log: formatted only when the level lets it through.
#define QWNET_LOG(level, ...)                                                               \
  do {                                                                                      \
    if (::qwnet::DoLogPrint(level))                                                         \
      ::qwnet::QwnetLog(level, "qwnet_client_impl", __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)
