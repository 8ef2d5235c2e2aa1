// Parameter records of the QW-NET messages: fixed-order MessagePack arrays
// (never maps).  Integers are int32 (read from either integer kind; out of
// range or another type throws msgpack::type_error), texts are written as
// str and read from str or bin, a short array fills the leading fields and
// leaves the rest 0 or empty, extra elements are ignored.  The readers do
// not catch msgpack::type_error (a std::bad_cast): the dispatchers do.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dorvex/message.h"

namespace qwnet {

struct SysPortDto {
  int32_t port = 0;
  int32_t level = 0;
  MSGPACK_DEFINE_ARRAY(port, level);
};

struct SysGetNameDto {
  int32_t port = 0;
  int32_t alias = 0;
  MSGPACK_DEFINE_ARRAY(port, alias);
};

struct SysNameDto {
  int32_t port = 0;
  int32_t alias = 0;
  std::string name;
  MSGPACK_DEFINE_ARRAY(port, alias, name);
};

struct SysLvNameDto {
  int32_t level = 0;
  std::string name;
  MSGPACK_DEFINE_ARRAY(level, name);
};

struct SysPortAttributeDto {
  int32_t port = 0;
  int32_t palette = 0;
  MSGPACK_DEFINE_ARRAY(port, palette);
};

struct SysAvailablePortDto {
  int32_t port = 0;
  std::vector<int32_t> levels;
  MSGPACK_DEFINE_ARRAY(port, levels);
};

// One record per notification, not a list.
struct SysAvailPortChangedDto {
  int32_t op = 0;
  std::vector<SysAvailablePortDto> ports;
  MSGPACK_DEFINE_ARRAY(op, ports);
};

struct SysXptDto {
  int32_t dest = 0;
  int32_t status = 0;
  int32_t src = 0;
  MSGPACK_DEFINE_ARRAY(dest, status, src);
};

struct SysXptLvDto {
  SysPortDto dest;  // destination and level
  int32_t status = 0;
  int32_t src = 0;
  MSGPACK_DEFINE_ARRAY(dest, status, src);
};

struct SysXptSnapshotDto {
  int32_t id = 0;
  std::string name;
  MSGPACK_DEFINE_ARRAY(id, name);
};

// One record per notification, not a list.
struct SysXptSnapshotChangedDto {
  int32_t op = 0;
  std::vector<SysXptSnapshotDto> snapshots;
  MSGPACK_DEFINE_ARRAY(op, snapshots);
};

struct SysProtectionDto {
  int32_t dest = 0;
  std::string user;
  std::string device;
  int32_t state = 0;
  MSGPACK_DEFINE_ARRAY(dest, user, device, state);
};

struct SysDestMonitorDto {
  int32_t dest = 0;
  int32_t state = 0;
  int32_t target = 0;
  MSGPACK_DEFINE_ARRAY(dest, state, target);
};

struct SysDestMonitorLvDto {
  SysPortDto dest;
  int32_t state = 0;
  SysPortDto target;
  MSGPACK_DEFINE_ARRAY(dest, state, target);
};

struct SysMainProxyLvDto {
  int32_t main = 0;
  int32_t proxy = 0;
  MSGPACK_DEFINE_ARRAY(main, proxy);
};

// One record per answer or notification, not a list.
struct SysDestMonLvLinkDto {
  std::vector<SysMainProxyLvDto> pairs;
  MSGPACK_DEFINE_ARRAY(pairs);
};

struct SysErrMsgDto {
  int32_t code = 0;
  std::string severity;  // "INFO", "WARNING", "MINOR", "MAJOR", "CRITICAL" or empty
  std::string message;
  MSGPACK_DEFINE_ARRAY(code, severity, message);
};

struct SysPortErrInfoDto {
  std::string status;  // "NORMAL", "WARNING", "ERROR" or empty
  std::vector<SysErrMsgDto> errors;
  MSGPACK_DEFINE_ARRAY(status, errors);
};

struct SysPortStatusDto {
  SysPortDto port;  // port and level
  int32_t state = 0;
  SysPortErrInfoDto error_info;
  MSGPACK_DEFINE_ARRAY(port, state, error_info);
};

struct SysQwnetDevErrInfoDto {
  std::string id;
  std::vector<SysErrMsgDto> errors;
  MSGPACK_DEFINE_ARRAY(id, errors);
};

// Tally group -1 for targets 0 and 1.
struct SysSubscriptionDto {
  int32_t target = 0;
  int32_t group = 0;
  std::vector<int32_t> ports;
  MSGPACK_DEFINE_ARRAY(target, group, ports);
};

// A list of records read from a received value (result or "MsgParams").
template <typename T>
std::vector<T> qwnet_read_records(const msgpack::object& o) {
  std::vector<T> out;
  o.convert(out);
  return out;
}

// One record read from a received value.
template <typename T>
T qwnet_read_record(const msgpack::object& o) {
  T out;
  o.convert(out);
  return out;
}

}  // namespace qwnet
