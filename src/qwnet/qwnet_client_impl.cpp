/*
 * Carries the client's logging, the checks on its values and the small conversions into record
 * values. The client's own lines pass DoLogPrint and are formatted by QwnetLog, the network
 * library's lines come in through DorvexLog, and both meet in CommonLogPrint, which feeds the
 * application's callback and then standard error. The log level is kept by the library alone, so
 * one setting filters both sources. check_device_info strings the single checks together and stops
 * at the first that fails, logging the value and returning the matching code.
 */
#include "qwnet/qwnet_client_impl.h"

#include <arpa/inet.h>
#include <regex.h>
#include <sys/time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace qwnet {

LogCallback log_callback;
bool log_output = false;

namespace {

// Guards log_callback: the event-loop thread logs while a client's
// destruction withdraws the callback.
std::mutex& callback_mutex() {
  // Allocated once and not deleted, so that a line logged while static objects are being destroyed
  // still finds a valid mutex.
  static std::mutex* m = new std::mutex;
  return *m;
}

// Indexed by the error code, so the order must follow the codes of Error: entry 0 is "success",
// entry 21 "already connected", entry 33 the internal error. A text put in the middle would shift
// the meaning of all that follow.
constexpr const char* kErrorTexts[] = {
    "success",
    "invalid parameter",
    "not implemented",
    "invalid port number",
    "invalid level number",
    "invalid target number",
    "invalid tally group number",
    "invalid status",
    "invalid alias number",
    "invalid character",
    "invalid character length",
    "invalid snapshot id",
    "invalid color palette number",
    "invalid error code",
    "invalid error level",
    "invalid format",
    "event handler registration fail",
    "event handler not registered",
    "invalid ip address",
    "invalid port",
    "device info not registered",
    "already connected",
    "already disconnected",
    "not connected",
    "already stopped",
    "invalid server index",
    "invalid server cert",
    "invalid client cert",
    "device info registration fail",
    "file not found",
    "certificate expired",
    "unknown protocol",
    "failed to generate uuid",
    "internal error <dorvex error>",
};
constexpr int kErrorTextCount = sizeof kErrorTexts / sizeof kErrorTexts[0];

// Indexed by level, 0 for ERROR to 3 for DEBUG; callers check the range first.
constexpr const char* kLevelNames[] = {"ERROR", "WARNING", "INFO", "DEBUG"};

// Refused anywhere in a name, looked for in this order.
constexpr char kForbidden[] = {'"', '#', '$', '%', '\'', '*', '+', ',', '/', ':',
                               ';', '<', '=', '>', '?', '@', '[', '\\', ']', '|'};

// Indexed by DeviceError::Severity, 0 to 4.
constexpr const char* kSeverityTexts[] = {"INFO", "WARNING", "MINOR", "MAJOR", "CRITICAL"};

constexpr const char* kUuidPattern =
    "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}";
// Five hex pairs each followed by a colon, then a sixth: 17 characters in all. Pairs separated by
// hyphens do not match.
constexpr const char* kMacPattern = "^([0-9A-Fa-f]{2}[:]){5}[0-9A-Fa-f]{2}$";
constexpr const char* kRegMethod = "SysRegDevInfo";

bool length_ok(const std::string& s, size_t max) { return !s.empty() && s.size() <= max; }

}  // namespace

std::string Error::GetMessage() const {
  // The code is checked at both ends because it indexes the table directly.
  if (code_ < 0 || code_ >= kErrorTextCount) return "unknown error";
  return kErrorTexts[code_];
}

bool DoLogPrint(Error::Level level) {
  // Read afresh for each line, so SetLogLevel takes effect at once. With level 2 set, lines of
  // level 0 to 2 pass and 3 is dropped; a library level outside 0..3 silences the client's lines
  // altogether.
  const int lib = dorvex::log::GetLevel();
  return lib >= Error::kError && lib <= Error::kDebug && level <= lib;
}

void QwnetLog(Error::Level level, const char* file, int line, const char* func, const char* fmt, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  const char* name = level >= Error::kError && level <= Error::kDebug ? kLevelNames[level] : "";
  CommonLogPrint(name, level, file, line, func, buf);
}

void DorvexLog(dorvex::log::Level level, const char* file, int line, const char* func, const char* message) {
  if (level == dorvex::log::kNone) return;
  // The library's level numbers are used as the client's own, so the two scales must stay equal. A
  // level outside the range is still delivered, as an error with an empty name, rather than lost.
  if (level >= dorvex::log::kError && level <= dorvex::log::kDebug)
    CommonLogPrint(kLevelNames[level], static_cast<Error::Level>(level), file, line, func, message);
  else
    CommonLogPrint("", Error::kError, file, line, func, message);
}

void CommonLogPrint(const char* level_name, Error::Level level, const char* file, int line, const char* func,
                    const char* message) {
  LogCallback cb;
  {
    // The callback is copied under the lock and called after it is released: a callback that logs,
    // or that sets or withdraws the callback, would otherwise lock the same non-recursive mutex
    // twice.
    std::lock_guard<std::mutex> lk(callback_mutex());
    cb = log_callback;
  }
  if (cb) cb(level, file, line, func, message);
  if (!log_output) return;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  // The reentrant form, since application threads and the loop thread may log at the same time.
  localtime_r(&tv.tv_sec, &tm);
  fprintf(stderr, "%d/%02d/%02d %02d:%02d:%02d.%06d [qwnet_sdk][%s]:%s\n", tm.tm_year + 1900, tm.tm_mon + 1,
          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(tv.tv_usec), level_name, message);
}

bool ExternalControlClientImpl::check_range(int64_t value, int64_t minimum, int64_t maximum) {
  return minimum <= value && value <= maximum;
}

bool ExternalControlClientImpl::check_format(const std::string& text, const char* pattern, bool newline) {
  regex_t re;
  // Compiled on each call and freed before returning. A pattern that does not compile counts as a
  // failed check, and REG_NOSUB suffices because only match or no match is asked.
  if (regcomp(&re, pattern, REG_EXTENDED | REG_NOSUB | (newline ? REG_NEWLINE : 0)) != 0) {
    QWNET_LOG(Error::kError, "Regex compile failed.");
    return false;
  }
  const bool ok = regexec(&re, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  if (!ok) QWNET_LOG(Error::kError, "format check failed.");
  return ok;
}

bool ExternalControlClientImpl::check_invalid_characters(const std::string& text) {
  // Every character, the first and the last included: a control byte or a
  // byte above 0x7E at either end would otherwise reach the servers.
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned they fail the second.
    if (c < 0x20 || c > 0x7E) {
      // The byte is sign-extended before printing, so 0xE3 appears in the log as 0xffffffe3.
      QWNET_LOG(Error::kError, "code renge error.(0x20-0x7e) ('0x%x'). ",
                static_cast<unsigned>(static_cast<int>(static_cast<signed char>(c))));
      return false;
    }
  }
  for (char f : kForbidden) {
    if (text.find(f) != std::string::npos) {
      const char s[2] = {f, '\0'};
      QWNET_LOG(Error::kError, "Invalid character('%s'). ", s);
      return false;
    }
  }
  // front() and back() are undefined on an empty string, hence the guards. An empty text passes
  // this whole function; callers that need a value check the length themselves.
  if (!text.empty() && (text.front() == ' ' || text.front() == '.')) {
    QWNET_LOG(Error::kError, "Period or space is used in the prefix");
    return false;
  }
  if (!text.empty() && (text.back() == ' ' || text.back() == '.')) {
    QWNET_LOG(Error::kError, "Period or space is used in the suffix");
    return false;
  }
  return true;
}

Error ExternalControlClientImpl::check_device_info(const DeviceInfo& info) {
  if (!check_format(info.id, kUuidPattern)) {
    QWNET_LOG(Error::kError, "Invalid format(DevId). method='%s' id='%s'", kRegMethod, info.id.c_str());
    return Error::kInvalidFormat;
  }
  // The length goes first because check_invalid_characters accepts an empty text. The limit counts
  // bytes.
  if (!length_ok(info.name, 64)) {
    QWNET_LOG(Error::kError, "Invalid parameter(DevName). method='%s' name='%s'", kRegMethod, info.name.c_str());
    return Error::kInvalidCharacterLength;
  }
  if (!check_invalid_characters(info.name)) {
    QWNET_LOG(Error::kError, "Invalid parameter(DevName). method='%s' name='%s'", kRegMethod, info.name.c_str());
    return Error::kInvalidCharacter;
  }
  if (!length_ok(info.user, 64)) {
    QWNET_LOG(Error::kError, "Invalid parameter(DevUser). method='%s' user='%s'", kRegMethod, info.user.c_str());
    return Error::kInvalidCharacterLength;
  }
  if (!check_invalid_characters(info.user)) {
    QWNET_LOG(Error::kError, "Invalid parameter(DevUser). method='%s' user='%s'", kRegMethod, info.user.c_str());
    return Error::kInvalidCharacter;
  }
  // Length only for the descriptive texts.
  struct LengthRule {
    const std::string DeviceInfo::*field;
    size_t max;
    const char* fmt;
  };
  // Each row's format must take exactly two strings, the method and then the value, as the loop
  // below passes them. An empty text fails like one that is too long, so all four fields have to
  // be filled in.
  static const LengthRule kLengthRules[] = {
      {&DeviceInfo::model, 64, "Invalid parameter(DevModel). method='%s' model='%s'"},
      {&DeviceInfo::manufacture, 64, "Invalid parameter(DevManufacture). method='%s' manufacture='%s'"},
      {&DeviceInfo::version, 64, "Invalid parameter(DevVersion). method='%s' version='%s'"},
      {&DeviceInfo::description, 255, "Invalid parameter(DevDescription). method='%s' description='%s'"},
  };
  for (const LengthRule& r : kLengthRules) {
    const std::string& v = info.*(r.field);
    if (!length_ok(v, r.max)) {
      QWNET_LOG(Error::kError, r.fmt, kRegMethod, v.c_str());
      return Error::kInvalidCharacterLength;
    }
  }
  // An empty list passes: a device may register without any network interface.
  for (const DeviceInfo::Nic& nic : info.nics) {
    struct in_addr addr;
    if (inet_aton(nic.ip_addr.c_str(), &addr) == 0) {
      QWNET_LOG(Error::kError, "Invalid parameter(IP). method='%s' ip_addr='%s'", kRegMethod, nic.ip_addr.c_str());
      return Error::kInvalidFormat;
    }
    // Matched against the whole text: anchors that also matched at line
    // feeds would let "aa:bb:cc:dd:ee:ff\n..." through.
    if (!check_format(nic.mac_addr, kMacPattern, false)) {
      QWNET_LOG(Error::kError, "Invalid format(MacAddr). method='%s' mac_addr='%s'", kRegMethod,
                nic.mac_addr.c_str());
      return Error::kInvalidFormat;
    }
  }
  return Error::kSuccess;
}

std::string ExternalControlClientImpl::convert_device_error_severity(DeviceError::Severity severity) {
  // Guards the table index; the empty string is what ends up in the record for an unknown
  // severity.
  if (severity < DeviceError::kInfo || severity > DeviceError::kCritical) return "";
  return kSeverityTexts[severity];
}

int32_t ExternalControlClientImpl::convert_port_protection_state(PortProtection::State state) {
  return check_range(state, 0, 2) ? static_cast<int32_t>(state) : -1;
}

int32_t ExternalControlClientImpl::convert_dest_monitoring_state(DestMonitoring::State state) {
  return check_range(state, 0, 1) ? static_cast<int32_t>(state) : -1;
}

Error ExternalControlClientImpl::SetLogLevel(Error::Level level) {
  if (!check_range(level, Error::kError, Error::kDebug)) return Error::kInvalidErrorLevel;
  dorvex::log::SetLevel(static_cast<dorvex::log::Level>(level));
  return Error::kSuccess;
}

Error ExternalControlClientImpl::EnableLogStderr() {
  // Needed only for the library's lines; the client's own reach CommonLogPrint without it.
  dorvex::log::EnableCallback(DorvexLog);
  log_output = true;
  return Error::kSuccess;
}

Error ExternalControlClientImpl::EnableLogCallback(const LogCallback& cb) {
  {
    std::lock_guard<std::mutex> lk(callback_mutex());
    // Set before DorvexLog is installed, so that the first library line routed here already finds
    // the callback.
    log_callback = cb;
  }
  dorvex::log::EnableCallback(DorvexLog);
  return Error::kSuccess;
}

Error ExternalControlClientImpl::DisableLogStderr() {
  // The library's callback stays installed, because an application callback may still depend on
  // it.
  log_output = false;
  return Error::kSuccess;
}

Error ExternalControlClientImpl::DisableLogCallback() {
  {
    std::lock_guard<std::mutex> lk(callback_mutex());
    log_callback = nullptr;
  }
  // From here on library lines no longer come through DorvexLog, while the client's own lines
  // still reach CommonLogPrint and follow log_output.
  dorvex::log::DisableCallback();
  return Error::kSuccess;
}

}  // namespace qwnet
