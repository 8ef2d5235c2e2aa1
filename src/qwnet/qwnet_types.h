// Result codes, server answer errors and the value types of the QW-NET
// client: what the application hands to the client and gets back from it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qwnet {

// The outcome of every client operation.
class Error {
 public:
  enum Code : int32_t {
    kSuccess = 0,
    kInvalidParameter = 1,
    kNotImplemented = 2,
    kInvalidPortNumber = 3,
    kInvalidLevelNumber = 4,
    kInvalidTargetNumber = 5,
    kInvalidTallyGroupNumber = 6,
    kInvalidStatus = 7,
    kInvalidAliasNumber = 8,
    kInvalidCharacter = 9,
    kInvalidCharacterLength = 10,
    kInvalidSnapshotId = 11,
    kInvalidColorPaletteNumber = 12,
    kInvalidErrorCode = 13,
    kInvalidErrorLevel = 14,
    kInvalidFormat = 15,
    kEventHandlerRegistrationFail = 16,
    kEventHandlerNotRegistered = 17,
    kInvalidIpAddress = 18,
    kInvalidPort = 19,
    kDeviceInfoNotRegistered = 20,
    kAlreadyConnected = 21,
    kAlreadyDisconnected = 22,
    kNotConnected = 23,
    kAlreadyStopped = 24,
    kInvalidServerIndex = 25,
    kInvalidServerCert = 26,
    kInvalidClientCert = 27,
    kDeviceInfoRegistrationFail = 28,
    kFileNotFound = 29,
    kCertificateExpired = 30,
    kUnknownProtocol = 31,
    kFailedToGenerateUuid = 32,
    kInternalError = 33,
  };
  // Level of a log message.
  enum Level : int32_t { kError = 0, kWarning = 1, kInfo = 2, kDebug = 3 };

  Error(Code code = kSuccess) : code_(code) {}
  Code GetCode() const { return code_; }
  // The code's text; "unknown error" for a code outside 0..33.
  std::string GetMessage() const;
  bool operator==(const Error& other) const { return code_ == other.code_; }
  bool operator!=(const Error& other) const { return code_ != other.code_; }

 private:
  Code code_;
};

inline bool operator==(Error::Code code, const Error& e) { return code == e.GetCode(); }
inline bool operator!=(Error::Code code, const Error& e) { return code != e.GetCode(); }

// The error of one server answer: code 0 and no text when the answer has none.
class RequestError {
 public:
  RequestError(int64_t code = 0, const std::string& message = std::string()) : code_(code), message_(message) {}
  int64_t GetCode() const { return code_; }
  std::string GetMessage() const { return message_; }
  bool operator==(int64_t code) const { return code_ == code; }
  bool operator!=(int64_t code) const { return code_ != code; }

 private:
  int64_t code_;
  std::string message_;
};

// A crosspoint on all levels: status 1 puts src on dest, 0 clears it (src 0).
struct Xpt {
  int32_t src = 0;
  int32_t dest = 0;
  int32_t status = 0;
};

// A crosspoint on the listed levels only.
struct XptLevel {
  int32_t src = 0;
  int32_t dest = 0;
  int32_t status = 0;
  std::vector<int32_t> levels;
};

// The name of a port in name table `alias`.
struct PortName {
  int32_t port = 0;
  int32_t alias = 0;
  std::string name;
};

struct PortLevel {
  int32_t port = 0;
  std::vector<int32_t> levels;
};

// Protection of a destination by a user and device.
struct PortProtection {
  enum State : int32_t { kState0 = 0, kState1 = 1, kState2 = 2 };
  PortProtection() = default;
  PortProtection(int32_t dest_, State state_, const std::string& user_name_, const std::string& device_name_)
      : dest(dest_), state(state_), user_name(user_name_), device_name(device_name_) {}
  int32_t dest = 0;
  State state = kState0;
  std::string user_name;
  std::string device_name;
};

struct LevelName {
  int32_t level = 0;
  std::string name;
};

// Monitoring of a destination: state 1 monitors `target`, 0 none (target 0).
struct DestMonitoring {
  enum State : int32_t { kOff = 0, kOn = 1 };
  int32_t dest = 0;
  int32_t target = 0;
  State state = kOff;
};

struct PortAttribute {
  int32_t port = 0;
  int32_t color_palette = 0;
};

// One item of a subscription: target 0 sources, 1 destinations, 2 a tally
// group (tally_group read only then).
struct Subscription {
  int32_t target = 0;
  int32_t tally_group = 0;
  std::vector<int32_t> ports;
};

// One error or event of a server, a port or the device.
struct DeviceError {
  enum Severity : int32_t { kInfo = 0, kWarning = 1, kMinor = 2, kMajor = 3, kCritical = 4 };
  Severity severity = kInfo;
  int32_t code = 0;
  std::string message;
};

// The status of a port on one level; state 0..3 as the server reports it.
struct PortStatus {
  struct ErrorInfo {
    // 0 "NORMAL", 1 "WARNING", 2 "ERROR", 3 an empty status.
    enum Status : int32_t { kNormal = 0, kWarning = 1, kError = 2, kEmpty = 3 };
    Status status = kNormal;
    std::vector<DeviceError> errors;
  };
  int32_t port = 0;
  int32_t level = 0;
  int32_t state = 0;
  ErrorInfo error_info;
};

// A change of a port's availability; operation 0, 1 or 2 as sent.
struct PortChanged {
  int32_t port = 0;
  std::vector<int32_t> levels;
  int32_t operation = 0;
};

struct DestMonitoringLevel {
  DestMonitoringLevel() = default;
  DestMonitoringLevel(const PortLevel& dest_, const PortLevel& target_, DestMonitoring::State state_)
      : dest(dest_), target(target_), state(state_) {}
  PortLevel dest;
  PortLevel target;
  DestMonitoring::State state = DestMonitoring::kOff;
};

struct DestMonitoringLevelLink {
  struct MainProxyLevel {
    int32_t main_level = 0;
    int32_t proxy_level = 0;
  };
  std::vector<MainProxyLevel> links;
};

struct XptSnapshot {
  int32_t id = 0;
  std::string name;
};

struct XptSnapshotChanged {
  int32_t id = 0;
  std::string name;
  int32_t operation = 0;
};

// The device that registers with the servers.
struct DeviceInfo {
  struct Nic {
    std::string ip_addr;
    std::string mac_addr;
  };
  std::string id;
  std::string name;
  std::string user;
  std::string model;
  std::string manufacture;
  std::string version;
  std::string description;
  std::vector<Nic> nics;
  int32_t protocol = 0;  // of the device's own manifest service: 0 HTTP, 1 HTTPS
  int32_t port = 0;      // 0 or less: no such service
};

// How a server slot is reached.
struct ConnectOption {
  enum Protocol : int32_t { kTcp = 0, kSecure = 1 };
  ConnectOption() = default;
  ConnectOption(Protocol protocol_, int32_t timeout_, const std::string& t1, const std::string& t2,
                const std::string& t3, const std::string& t4, const std::string& t5, const std::string& interface_,
                int32_t reserved)
      : protocol(protocol_), timeout(timeout_), reserved_text1(t1), reserved_text2(t2), reserved_text3(t3),
        reserved_text4(t4), reserved_text5(t5), interface(interface_), reserved_value(reserved) {}
  Protocol protocol = kTcp;
  int32_t timeout = -1;  // ms; -1 in effect none
  std::string reserved_text1;
  std::string reserved_text2;
  std::string reserved_text3;
  std::string reserved_text4;
  std::string reserved_text5;
  std::string interface;
  int32_t reserved_value = 0;
};

// One server slot: 0 primary, 1 secondary; state 0 disconnected,
// 1 connecting, 2 connected and registered.
struct ServerInfo {
  enum Index : int32_t { kPrimary = 0, kSecondary = 1 };
  Index index = kPrimary;
  std::string address;
  int32_t port = 0;
  ConnectOption option;
  int32_t state = 0;
};

// The limits of the request checks, fixed for the life of a client.
struct Capability {
  int32_t port_min = 1;
  int32_t port_max = 9999;
  int32_t level_min = 1;
  int32_t level_max = 128;
  int32_t alias_min = 0;
  int32_t alias_max = 8;
  int32_t color_palette_min = 0;
  int32_t color_palette_max = 7;
  int32_t tally_group_min = 1;
  int32_t tally_group_max = 255;
  int32_t snapshot_id_min = 1;
  int32_t snapshot_id_max = 4096;
  int32_t server_count = 2;
};

}  // namespace qwnet
