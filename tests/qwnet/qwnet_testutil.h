// Helpers of the QW-NET client tests: a handler that records every event
// as one text line, a log capture, and condition waits.
#pragma once
#include <chrono>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qwnet/qwnet_client.h"
#include "qwnet/qwnet_client_impl.h"

namespace qwtest {

using namespace qwnet;

// Declared apart from its definition because GCC does not accept the attribute on a definition. It
// makes the compiler check the arguments against the format.
inline std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Fmt(const char* fmt, ...) {
  // Longer results are cut to 1023 characters. Lists of open length are therefore joined to the
  // result as strings and not passed through here.
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Must stay above the body of the list template: int32_t has no namespace to search, so the
// template finds only an overload declared before it.
inline std::string Text(int32_t v) { return std::to_string(v); }
// Declared early because the overloads below print their level lists with it.
template <typename T>
std::string Text(const std::vector<T>& list);
inline std::string Text(const Xpt& x) { return Fmt("{%d,%d,%d}", x.src, x.dest, x.status); }
inline std::string Text(const XptLevel& x) {
  return Fmt("{%d,%d,%d,", x.src, x.dest, x.status) + Text(x.levels) + "}";
}
inline std::string Text(const PortName& p) { return Fmt("{%d,%d,'%s'}", p.port, p.alias, p.name.c_str()); }
inline std::string Text(const PortLevel& p) { return Fmt("{%d,", p.port) + Text(p.levels) + "}"; }
inline std::string Text(const PortProtection& p) {
  return Fmt("{%d,%d,'%s','%s'}", p.dest, p.state, p.user_name.c_str(), p.device_name.c_str());
}
inline std::string Text(const LevelName& l) { return Fmt("{%d,'%s'}", l.level, l.name.c_str()); }
inline std::string Text(const DestMonitoring& m) { return Fmt("{%d,%d,%d}", m.dest, m.target, m.state); }
inline std::string Text(const PortAttribute& a) { return Fmt("{%d,%d}", a.port, a.color_palette); }
inline std::string Text(const DeviceError& e) { return Fmt("{%d,%d,'%s'}", e.severity, e.code, e.message.c_str()); }
// The nested error information is flattened into the same braces, so a port 5 on level 1 with zero
// state and status and no errors reads {5,1,0,0,[]}.
inline std::string Text(const PortStatus& p) {
  return Fmt("{%d,%d,%d,%d,", p.port, p.level, p.state, p.error_info.status) + Text(p.error_info.errors) + "}";
}
inline std::string Text(const PortChanged& p) {
  return Fmt("{%d,", p.port) + Text(p.levels) + Fmt(",%d}", p.operation);
}
inline std::string Text(const DestMonitoringLevel& m) {
  // Built by append (GCC 12 at -O2 takes a literal plus a temporary
  // string for a copy past its end).
  return std::string("{").append(Text(m.dest)).append(",").append(Text(m.target)).append(Fmt(",%d}", m.state));
}
inline std::string Text(const DestMonitoringLevelLink::MainProxyLevel& p) {
  return Fmt("{%d,%d}", p.main_level, p.proxy_level);
}
// Prints only its links, with no braces of its own, so a list of these shows nested brackets such
// as [[{1,2}]].
inline std::string Text(const DestMonitoringLevelLink& l) { return Text(l.links); }
inline std::string Text(const XptSnapshot& s) { return Fmt("{%d,'%s'}", s.id, s.name.c_str()); }
inline std::string Text(const XptSnapshotChanged& s) {
  return Fmt("{%d,'%s',%d}", s.id, s.name.c_str(), s.operation);
}
inline std::string Text(const RequestError& e) {
  // The cast makes the argument fit %lld whatever type the platform uses for 64-bit integers. A
  // code of 0 with no message gives (0,'').
  return Fmt("(%lld,'%s')", static_cast<long long>(e.GetCode()), e.GetMessage().c_str());
}
// New Text overloads belong above this body. The element types come from qwnet, so lookup by
// argument does not search qwtest, and an overload declared further down would not be found.
template <typename T>
std::string Text(const std::vector<T>& list) {
  std::string s = "[";
  for (size_t i = 0; i < list.size(); ++i) s.append(i ? "," : "").append(Text(list[i]));  // by append: see above
  return s + "]";
}

// A MessagePack value from a compact text: nil, integers, "text",
// b"bytes", [a, b], {"key": value} (map keys kept in the given order).
class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}
  // Writes one value and leaves i_ just behind it, calling itself for nested values. The text must
  // be well formed: separators are barely checked, and an unclosed list such as "[1" ends with
  // std::stoll throwing on the empty rest.
  void Write(msgpack::sbuffer& buf) {
    msgpack::packer<msgpack::sbuffer> pk(buf);
    Skip();
    const char c = s_[i_];
    if (c == '[' || c == '{') {
      const bool map = c == '{';
      const char close = map ? '}' : ']';
      ++i_;
      // MessagePack puts the number of items before the items, and it is known only at the closing
      // bracket. Each item is therefore packed into its own buffer and kept until then.
      std::vector<std::string> items;
      Skip();
      while (s_[i_] != close) {
        msgpack::sbuffer sub;
        Write(sub);
        if (map) {
          Skip();
          ++i_;  // ':'
          Write(sub);
        }
        // For a map, sub holds a key and its value together, so items.size() is the number of
        // pairs, as the map header needs.
        items.emplace_back(sub.data(), sub.size());
        Skip();
        if (s_[i_] == ',') ++i_;
        Skip();
      }
      ++i_;
      if (map)
        pk.pack_map(static_cast<uint32_t>(items.size()));
      else
        pk.pack_array(static_cast<uint32_t>(items.size()));
      // The items are already packed, so their bytes are copied as they are; packing them again
      // would turn them into strings.
      for (const std::string& it : items) buf.write(it.data(), it.size());
    } else if (c == '"' || c == 'b') {
      const bool bin = c == 'b';
      // Steps over the opening quote, and over the b as well for bytes.
      i_ += bin ? 2 : 1;
      // The text runs to the next quote; there are no escapes, so it cannot hold a quote itself.
      const size_t end = s_.find('"', i_);
      const std::string t = s_.substr(i_, end - i_);
      i_ = end + 1;
      if (bin) {
        pk.pack_bin(static_cast<uint32_t>(t.size()));
        pk.pack_bin_body(t.data(), static_cast<uint32_t>(t.size()));
      } else {
        pk.pack(t);
      }
    } else if (s_.compare(i_, 3, "nil") == 0) {
      i_ += 3;
      pk.pack_nil();
    } else {
      size_t used = 0;
      // stoll stops at the first character that is not part of the number and reports the length
      // it read: "12, 3" gives 12 and moves i_ on by 2.
      const long long v = std::stoll(s_.substr(i_), &used);
      i_ += used;
      pk.pack(static_cast<int64_t>(v));
    }
  }

 private:
  void Skip() {
    while (i_ < s_.size() && s_[i_] == ' ') ++i_;
  }
  std::string s_;
  size_t i_ = 0;
};

// Packs the first value of the text and ignores what follows it. For example, [1,"a"] becomes the
// bytes 92 01 A1 61.
inline std::string Pack(const std::string& text) {
  msgpack::sbuffer buf;
  Parser(text).Write(buf);
  return std::string(buf.data(), buf.size());
}

inline dorvex::type::any Value(const std::string& text) {
  // Going through packed bytes gives the value the same object types as one read from a message.
  const std::string bytes = Pack(text);
  msgpack::object_handle h = msgpack::unpack(bytes.data(), bytes.size());
  return dorvex::type::any(h.get());
}

inline std::string Bytes(const dorvex::type::any& v) {
  msgpack::sbuffer buf;
  msgpack::pack(buf, v.object());
  return std::string(buf.data(), buf.size());
}

inline std::string Hex(const std::string& bytes) {
  std::string s;
  // The unsigned char matters: a negative char would widen to int and print 0xC3 as FFFFFFC3.
  for (unsigned char c : bytes) s += Fmt("%02X ", c);
  // Drops the space after the last byte; the check is needed because pop_back on an empty string
  // is undefined.
  if (!s.empty()) s.pop_back();
  return s;
}

// Waits until pred holds (checked on every change and every 50 ms).
inline bool WaitUntil(const std::function<bool()>& pred, int timeout_ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    // The clock is read only after pred has failed, so pred runs at least once even with a timeout
    // of 0, and once more after the last sleep. It runs on the caller's thread, and a slow pred
    // can stretch the wait beyond the timeout. The steady clock keeps changes of the system time
    // out of it.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One line per event: "<operation> <slot index> <slot state> <payload>".
// Connection events: "OnConnect 0 s2 0"; answers: "QueryXpt 1 s2 (0,'') [...]";
// notifications: "XptChanged 0 s2 [...]".
class Recorder : public ExternalControlClient::EventHandler {
 public:
  std::vector<std::string> Events() const {
    // Returns a copy made under the lock, so a test can walk through it while further events
    // arrive.
    std::lock_guard<std::mutex> lk(m_);
    return events_;
  }
  size_t Size() const {
    std::lock_guard<std::mutex> lk(m_);
    return events_.size();
  }
  // Events that start with `prefix`.
  std::vector<std::string> With(const std::string& prefix) const {
    // The match is on the bare beginning, so "QueryXpt" also finds "QueryXptSnapshot" events; a
    // space after the operation name keeps them apart.
    std::vector<std::string> out;
    for (const std::string& e : Events())
      if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
    return out;
  }
  bool WaitCount(const std::string& prefix, size_t n, int timeout_ms = 30000) const {
    // Counts events already recorded as well as new ones. To wait for a fresh one, call Clear
    // before the request, not after it, or the answer may be wiped.
    return WaitUntil([&] { return With(prefix).size() >= n; }, timeout_ms);
  }
  void Clear() {
    std::lock_guard<std::mutex> lk(m_);
    events_.clear();
  }

  Error OnConnect(const ServerInfo& s, const Error& e) override { return Add("OnConnect", s, Text(e.GetCode())); }
  Error OnDisconnect(const ServerInfo& s, const Error& e) override {
    return Add("OnDisconnect", s, Text(e.GetCode()));
  }
// The operation name becomes both part of the method name and the first word of the event. Because
// of override, a name or list type that differs from the interface fails to compile.
#define QWTEST_ANSWER(op, T)                                                          \
  Error OnResponse##op(const ServerInfo& s, const std::vector<T>& l, const RequestError& e) override { \
    return Add(#op, s, Text(e) + " " + Text(l));                                    \
  }
  QWTEST_ANSWER(SetXpt, Xpt)
  QWTEST_ANSWER(SetXptBreakAway, XptLevel)
  QWTEST_ANSWER(SetSrcPortName, PortName)
  QWTEST_ANSWER(SetDestPortName, PortName)
  QWTEST_ANSWER(SetDestPortProtection, PortProtection)
  QWTEST_ANSWER(SetLevelName, LevelName)
  QWTEST_ANSWER(SetDestMonitoring, DestMonitoring)
  QWTEST_ANSWER(SetXptSnapshot, int32_t)
  QWTEST_ANSWER(SetSrcAttribute, PortAttribute)
  QWTEST_ANSWER(SetDestAttribute, PortAttribute)
  QWTEST_ANSWER(QueryServerStatus, DeviceError)
  QWTEST_ANSWER(QuerySrcPort, PortLevel)
  QWTEST_ANSWER(QueryDestPort, PortLevel)
  QWTEST_ANSWER(QueryXpt, XptLevel)
  QWTEST_ANSWER(QuerySrcPortName, PortName)
  QWTEST_ANSWER(QueryDestPortName, PortName)
  QWTEST_ANSWER(QueryDestPortProtection, PortProtection)
  QWTEST_ANSWER(QuerySrcPortStatus, PortStatus)
  QWTEST_ANSWER(QueryDestPortStatus, PortStatus)
  QWTEST_ANSWER(QueryLevelName, LevelName)
  QWTEST_ANSWER(QueryDestMonitoring, DestMonitoringLevel)
  QWTEST_ANSWER(QueryDestMonitoringLevelLink, DestMonitoringLevelLink)
  QWTEST_ANSWER(QueryXptSnapshot, XptSnapshot)
  QWTEST_ANSWER(QuerySrcAttribute, PortAttribute)
  QWTEST_ANSWER(QueryDestAttribute, PortAttribute)
#undef QWTEST_ANSWER
  Error OnResponseSetSubscribe(const ServerInfo& s, const RequestError& e) override {
    // Written out by hand because this answer carries no list, which the macro requires.
    return Add("SetSubscribe", s, Text(e));
  }
// Notifications have no request error, so the list follows the slot state directly.
#define QWTEST_NOTICE(op, T) \
  Error OnNotify##op(const ServerInfo& s, const std::vector<T>& l) override { return Add(#op, s, Text(l)); }
  QWTEST_NOTICE(XptChanged, XptLevel)
  QWTEST_NOTICE(SrcPortChanged, PortChanged)
  QWTEST_NOTICE(DestPortChanged, PortChanged)
  QWTEST_NOTICE(SrcPortNameChanged, PortName)
  QWTEST_NOTICE(DestPortNameChanged, PortName)
  QWTEST_NOTICE(DestPortProtectionChanged, PortProtection)
  QWTEST_NOTICE(LevelNameChanged, LevelName)
  QWTEST_NOTICE(SrcPortStatusChanged, PortStatus)
  QWTEST_NOTICE(DestPortStatusChanged, PortStatus)
  QWTEST_NOTICE(ServerStatusChanged, DeviceError)
  QWTEST_NOTICE(DestMonitoringChanged, DestMonitoringLevel)
  QWTEST_NOTICE(DestMonitoringLevelLinkChanged, DestMonitoringLevelLink)
  QWTEST_NOTICE(XptSnapshotChanged, XptSnapshotChanged)
  QWTEST_NOTICE(SrcAttributeChanged, PortAttribute)
  QWTEST_NOTICE(DestAttributeChanged, PortAttribute)
#undef QWTEST_NOTICE

 private:
  Error Add(const char* op, const ServerInfo& s, const std::string& payload) {
    std::lock_guard<std::mutex> lk(m_);
    // The payload is appended after Fmt, so a long list is not cut by its buffer.
    events_.push_back(Fmt("%s %d s%d ", op, s.index, s.state) + payload);
    return Error::kSuccess;
  }
  // Mutable so that the const readers can lock it too.
  mutable std::mutex m_;
  std::vector<std::string> events_;
};

// The client's log lines ("LEVEL message"), process-wide.
class LogCapture {
 public:
  static void Start() {
    // Old lines go first, before the callback can add new ones. The callback stays installed after
    // the test, which works because it uses only static storage.
    Clear();
    ExternalControlClientImpl::SetLogLevel(Error::kInfo);
    ExternalControlClientImpl::EnableLogCallback(
        [](Error::Level level, const char*, int, const char*, const char* message) {
          static const char* names[] = {"ERROR", "WARNING", "INFO", "DEBUG"};
          std::lock_guard<std::mutex> lk(mutex());
          // The range is checked before the level is used as an index; an unknown level is shown
          // as "?".
          lines().push_back(std::string(level >= 0 && level <= 3 ? names[level] : "?") + " " + message);
        });
  }
  static std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lk(mutex());
    return lines();
  }
  static void Clear() {
    std::lock_guard<std::mutex> lk(mutex());
    lines().clear();
  }
  // Lines equal to `line`.
  static size_t Count(const std::string& line) {
    size_t n = 0;
    // Adds the result of the comparison, 1 for an equal line and 0 otherwise.
    for (const std::string& l : Lines()) n += l == line;
    return n;
  }
  // Lines that contain `part`.
  static size_t CountPart(const std::string& part) {
    size_t n = 0;
    for (const std::string& l : Lines()) n += l.find(part) != std::string::npos;
    return n;
  }

 private:
  static std::mutex& mutex() {
    // Never freed, as is the list below, so a line logged while the process ends still finds both
    // alive.
    static std::mutex* m = new std::mutex;
    return *m;
  }
  static std::vector<std::string>& lines() {
    static auto* l = new std::vector<std::string>;
    return *l;
  }
};

// A device information that passes every check.
inline DeviceInfo GoodDevice() {
  // The raw peer test expects these values letter for letter in the registration request, so a
  // change here needs the same change there.
  DeviceInfo d;
  d.id = "0a1b2c3d-0000-1111-2222-00aabbccddee";
  d.name = "panel";
  d.user = "user";
  d.model = "LMT6100";
  d.manufacture = "maker";
  d.version = "2.60";
  d.description = "switcher panel";
  d.nics = {{"10.0.0.5", "00:aa:bb:cc:dd:ee"}};
  return d;
}

inline ServerInfo Slot(int index, int port, int timeout_ms = -1) {
  ServerInfo s;
  // The cast checks nothing, so a number outside the enum reaches the client as it is.
  s.index = static_cast<ServerInfo::Index>(index);
  s.address = "127.0.0.1";
  s.port = port;
  s.option.timeout = timeout_ms;
  return s;
}

}  // namespace qwtest
