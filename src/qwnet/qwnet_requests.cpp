// The Set and Query operations and the subscription: each checks its items
// against the capability limits, builds its parameter records and sends one
// request to every attached server.
#include "qwnet/qwnet_client_impl.h"

namespace qwnet {

namespace {

// The limit counts bytes, because std::string::size() does, so a UTF-8 name with multi-byte
// characters reaches it with fewer than 255 characters.
constexpr size_t kMaxName = 255;

// Logs the refusal of one value: "Invalid parameter. method='%s' <key>='%d'".
Error refuse(Error::Code code, const char* method, const char* key, int32_t value) {
  // Logging and returning the code in one call lets a check refuse a value in a single return
  // statement. The code tells the caller the kind of failure; the key and the value appear in the
  // log alone.
  QWNET_LOG(Error::kError, "Invalid parameter. method='%s' %s='%d'", method, key, value);
  return code;
}

// Text twin of refuse. An empty name is logged as '', and since c_str() is printed with %s, a name
// with an embedded NUL is logged only up to that NUL although its full size was measured.
Error refuse_text(Error::Code code, const char* method, const char* key, const std::string& value) {
  QWNET_LOG(Error::kError, "Invalid parameter. method='%s' %s='%s'", method, key, value.c_str());
  return code;
}

// Both ends matter: a name of 1 or 255 bytes passes, one of 0 or 256 bytes does not.
bool name_ok(const std::string& name) { return !name.empty() && name.size() <= kMaxName; }

// The port names of one direction of a row.
struct PortKeys {
  // Both keys serve the refusal log. The records are sent as arrays, so neither text reaches the
  // server.
  const char* port;
  const char* name;
};
constexpr PortKeys kSrcKeys = {"SrcNum", "SrcName"};
constexpr PortKeys kDestKeys = {"DestNum", "DestName"};

}  // namespace

// Shared path of the list operations: check every item, then build the records, then send once. It
// is all or nothing: with three items of which the second is bad, the third is not looked at,
// nothing is built or sent, and the second item's error is returned. The check may capture locals
// by reference because it runs before this call returns.
template <typename T, typename Check, typename Build>
Error ExternalControlClientImpl::request_list(const char* method, const std::vector<T>& list, Check check,
                                              Build build) {
  // Without this test an empty list would pass the loop below unchecked and go out as a request
  // with no records.
  if (list.empty()) {
    QWNET_LOG(Error::kError, "Parameter is empty. method='%s'", method);
    return Error::kInvalidParameter;
  }
  for (const T& item : list) {
    const Error e = check(item);
    if (e != Error::kSuccess) return e;
  }
  // The builder runs only after the whole list has passed, so builders can convert items without
  // checking them again.
  return send_request(method, build(list));
}

namespace {

// Sources and destinations share this one port range, so the callers tell the two apart by the key
// they log, not by the limits.
bool port_in(const Capability& cap, int32_t v) {
  return ExternalControlClientImpl::check_range(v, cap.port_min, cap.port_max);
}
bool level_in(const Capability& cap, int32_t v) {
  return ExternalControlClientImpl::check_range(v, cap.level_min, cap.level_max);
}

// The level check of every entry of a level list.
Error check_levels(const Capability& cap, const char* method, const std::vector<int32_t>& levels) {
  // Stops at the first level out of range and names that level in the log. An empty level list has
  // nothing to refuse and returns success.
  for (int32_t lv : levels)
    if (!level_in(cap, lv)) return refuse(Error::kInvalidLevelNumber, method, "Lv", lv);
  return Error::kSuccess;
}

// The status and source of a crosspoint (or the state and target of a
// monitoring item): 0 needs 0, 1 needs a port.
Error check_pair(const Capability& cap, const char* method, int32_t status, int32_t port, const char* port_key,
                 const char* status_key) {
  // Examples as (status, port): (0, 0) passes, (0, 5) is refused with kInvalidPortNumber, (1, 5)
  // passes when 5 lies in the port range, and (2, 5) is refused with kInvalidStatus without the
  // port being examined.
  if (status == 0) return port == 0 ? Error::kSuccess : refuse(Error::kInvalidPortNumber, method, port_key, port);
  if (status == 1)
    return port_in(cap, port) ? Error::kSuccess : refuse(Error::kInvalidPortNumber, method, port_key, port);
  return refuse(Error::kInvalidStatus, method, status_key, status);
}

// One record per item and level.
template <typename T>
std::vector<SysPortDto> port_levels(const std::vector<T>& list, int32_t T::*port) {
  // The member pointer selects which field holds the port, so one template serves both
  // XptLevel::dest and PortLevel::port. An item with port 3 and levels {1, 2} becomes [3, 1] and
  // [3, 2]; an item without levels adds no record. Order and duplicates are kept.
  std::vector<SysPortDto> out;
  for (const T& item : list)
    for (int32_t lv : item.levels) out.push_back(SysPortDto{item.*port, lv});
  return out;
}

// Gives the integer-list operations a builder of the form request_list expects. The integers go
// out as they are, in the caller's order and with duplicates kept.
dorvex::type::any ints_value(const std::vector<int32_t>& list) { return dorvex::type::any(list); }

}  // namespace

// An integer-list operation: each entry within [lo, hi] else `code` (key).
#define QWNET_INT_OPERATION(name, method, key, lo, hi, code)                                         \
  Error ExternalControlClientImpl::name(const std::vector<int32_t>& list) {                          \
    const Capability& cap = capability_;                                                             \
    return request_list(                                                                             \
        method, list,                                                                                \
        [&](int32_t v) {                                                                             \
          return check_range(v, cap.lo, cap.hi) ? Error(Error::kSuccess) : refuse(code, method, key, v); \
        },                                                                                           \
        ints_value);                                                                                 \
  }

// The lo and hi arguments are pasted after "cap.", so they must be names of Capability members and
// not numbers or expressions. The key is used for the log, while the method text is both sent and
// logged.
QWNET_INT_OPERATION(QueryDestPortProtection, "SysGetProtection", "DestNum", port_min, port_max,
                    Error::kInvalidPortNumber)
QWNET_INT_OPERATION(QueryLevelName, "SysGetLvName", "Lv", level_min, level_max, Error::kInvalidLevelNumber)
QWNET_INT_OPERATION(QuerySrcPort, "SysGetAvailableSrc", "SrcNum", port_min, port_max, Error::kInvalidPortNumber)
QWNET_INT_OPERATION(QueryDestPort, "SysGetAvailableDest", "DestNum", port_min, port_max, Error::kInvalidPortNumber)
QWNET_INT_OPERATION(SetXptSnapshot, "SysExecXptSnapshot", "XptSnapshotId", snapshot_id_min, snapshot_id_max,
                    Error::kInvalidSnapshotId)
QWNET_INT_OPERATION(QueryXptSnapshot, "SysGetXptSnapshot", "XptSnapshotId", snapshot_id_min, snapshot_id_max,
                    Error::kInvalidSnapshotId)
QWNET_INT_OPERATION(QuerySrcPortAttribute, "SysGetSrcAttribute", "PortNum", port_min, port_max,
                    Error::kInvalidPortNumber)
QWNET_INT_OPERATION(QueryDestPortAttribute, "SysGetDestAttribute", "PortNum", port_min, port_max,
                    Error::kInvalidPortNumber)
#undef QWNET_INT_OPERATION

Error ExternalControlClientImpl::QuerySrcPortAll() { return send_request("SysGetAvailableAllSrc", dorvex::type::any()); }
// Having no list to check, this goes straight to send_request with a default-constructed any, so
// neither the empty-list refusal nor the capability limits apply.
Error ExternalControlClientImpl::QueryDestPortAll() {
  return send_request("SysGetAvailableAllDest", dorvex::type::any());
}
Error ExternalControlClientImpl::QueryDestMonitoringLevelLink() {
  return send_request("SysGetDestMonLvLink", dorvex::type::any());
}
Error ExternalControlClientImpl::QueryXptSnapshotAll() {
  return send_request("SysGetAllXptSnapshot", dorvex::type::any());
}

// --- Crosspoints ------------------------------------------------------------

Error ExternalControlClientImpl::SetXpt(const std::vector<Xpt>& list) {
  const char* method = "SysSetXpt";
  const Capability& cap = capability_;
  // The destination is checked before the status and source pair. A bad port gives
  // kInvalidPortNumber on either side, so the logged key, "DestNum" or "SrcNum", is what shows
  // which one was refused.
  return request_list(
      method, list,
      [&](const Xpt& x) {
        if (!port_in(cap, x.dest)) return refuse(Error::kInvalidPortNumber, method, "DestNum", x.dest);
        return check_pair(cap, method, x.status, x.src, "SrcNum", "DestStatus");
      },
      [](const std::vector<Xpt>& items) {
        std::vector<SysXptDto> out;
        // The initializers are positional and must follow the field order of SysXptDto:
        // destination, status, source. Destination 2 fed from source 5 with status 1 becomes [2,
        // 1, 5]. All three fields are int32_t, so a swapped pair would still compile.
        for (const Xpt& x : items) out.push_back(SysXptDto{x.dest, x.status, x.status == 0 ? 0 : x.src});
        return dorvex::type::any(out);
      });
}

Error ExternalControlClientImpl::SetXptBreakAway(const std::vector<XptLevel>& list) {
  const char* method = "SysSetXptBA";
  const Capability& cap = capability_;
  return request_list(
      method, list,
      [&](const XptLevel& x) {
        // Levels are checked first here, whereas QueryXpt checks the destination first. An item
        // with both a bad level and a bad destination therefore returns kInvalidLevelNumber from
        // this method and kInvalidPortNumber from QueryXpt.
        const Error e = check_levels(cap, method, x.levels);
        if (e != Error::kSuccess) return e;
        if (!port_in(cap, x.dest)) return refuse(Error::kInvalidPortNumber, method, "DestNum", x.dest);
        return check_pair(cap, method, x.status, x.src, "SrcNum", "DestStatus");
      },
      [](const std::vector<XptLevel>& items) {
        // Each item fans out to one record per level, repeating its status and source. Destination
        // 7, source 3, status 1 and levels {1, 2} give [[7, 1], 1, 3] and [[7, 2], 1, 3].
        std::vector<SysXptLvDto> out;
        for (const XptLevel& x : items)
          for (int32_t lv : x.levels) out.push_back(SysXptLvDto{SysPortDto{x.dest, lv}, x.status, x.status == 0 ? 0 : x.src});
        return dorvex::type::any(out);
      });
}

Error ExternalControlClientImpl::QueryXpt(const std::vector<XptLevel>& list) {
  const char* method = "SysGetXpt";
  const Capability& cap = capability_;
  return request_list(
      method, list,
      [&](const XptLevel& x) {
        // Only the destination and the levels matter to a query. The item's source and status are
        // neither checked nor sent, so callers may leave them at any value.
        if (!port_in(cap, x.dest)) return refuse(Error::kInvalidPortNumber, method, "DestNum", x.dest);
        return check_levels(cap, method, x.levels);
      },
      [](const std::vector<XptLevel>& items) { return dorvex::type::any(port_levels(items, &XptLevel::dest)); });
}

// Widens each crosspoint to levels 1 to 128 and hands the result to the overload above, which
// checks it like a caller's own list. Two crosspoints thus stand for 256 records in one request.
// An empty list stays empty and is refused by request_list.
Error ExternalControlClientImpl::QueryXpt(const std::vector<Xpt>& list) {
  std::vector<int32_t> all;
  for (int32_t lv = 1; lv <= 128; ++lv) all.push_back(lv);
  std::vector<XptLevel> wide;
  // Positional again: XptLevel takes source, destination, status, then the levels.
  for (const Xpt& x : list) wide.push_back(XptLevel{x.src, x.dest, x.status, all});
  // The element type XptLevel selects the other overload, so this is not a recursive call.
  return QueryXpt(wide);
}

// --- Names -------------------------------------------------------------------

namespace {

// Dto appears only in the return type and cannot be deduced, so callers must name it. The primary
// template has no body: a record type without its own specialization below compiles here but fails
// to link.
template <typename Dto>
dorvex::type::any name_records(const std::vector<PortName>& items);

template <>
dorvex::type::any name_records<SysNameDto>(const std::vector<PortName>& items) {
  std::vector<SysNameDto> out;
  for (const PortName& p : items) out.push_back(SysNameDto{p.port, p.alias, p.name});
  return dorvex::type::any(out);
}

// Leaves the name out of the record, which is why the name queries can skip the check of its
// length.
template <>
dorvex::type::any name_records<SysGetNameDto>(const std::vector<PortName>& items) {
  std::vector<SysGetNameDto> out;
  for (const PortName& p : items) out.push_back(SysGetNameDto{p.port, p.alias});
  return dorvex::type::any(out);
}

// Port and alias, and the name when `with_name`.
Error check_port_name(const Capability& cap, const char* method, const PortKeys& keys, const PortName& p,
                      bool with_name) {
  // Checks run in the order port, alias, name, and the first failure decides the returned code.
  // The keys change the logged text only; the limits are the same for sources and destinations.
  if (!port_in(cap, p.port)) return refuse(Error::kInvalidPortNumber, method, keys.port, p.port);
  if (!ExternalControlClientImpl::check_range(p.alias, cap.alias_min, cap.alias_max))
    return refuse(Error::kInvalidAliasNumber, method, "AliasNum", p.alias);
  if (with_name && !name_ok(p.name)) return refuse_text(Error::kInvalidCharacterLength, method, keys.name, p.name);
  return Error::kSuccess;
}

}  // namespace

// The arguments with_name and Dto must be chosen together: true goes with SysNameDto, which
// carries the name, and false with SysGetNameDto, which does not. Combining false with SysNameDto
// would send a name whose length was not checked.
#define QWNET_NAME_OPERATION(name, method, keys, with_name, Dto)                                                \
  Error ExternalControlClientImpl::name(const std::vector<PortName>& list) {                                    \
    const Capability& cap = capability_;                                                                        \
    return request_list(                                                                                        \
        method, list, [&](const PortName& p) { return check_port_name(cap, method, keys, p, with_name); }, \
        name_records<Dto>);                                                                                     \
  }
QWNET_NAME_OPERATION(SetSrcPortName, "SysSetSrcName", kSrcKeys, true, SysNameDto)
QWNET_NAME_OPERATION(SetDestPortName, "SysSetDestName", kDestKeys, true, SysNameDto)
QWNET_NAME_OPERATION(QuerySrcPortName, "SysGetSrcName", kSrcKeys, false, SysGetNameDto)
QWNET_NAME_OPERATION(QueryDestPortName, "SysGetDestName", kDestKeys, false, SysGetNameDto)
#undef QWNET_NAME_OPERATION

// --- Protection and levels ---------------------------------------------------

Error ExternalControlClientImpl::SetDestPortProtection(const std::vector<PortProtection>& list) {
  const char* method = "SysSetProtection";
  const Capability& cap = capability_;
  DeviceInfo info;
  {
    // Copying under the lock gives every item the same user and device name to be compared with,
    // even if device_info_ changes meanwhile. It also releases device_mutex_ before request_list
    // runs, so the mutex is not held by this method while the request is sent.
    std::lock_guard<std::mutex> lk(device_mutex_);
    info = device_info_;
  }
  return request_list(
      method, list,
      [&](const PortProtection& p) {
        if (!port_in(cap, p.dest)) return refuse(Error::kInvalidPortNumber, method, "DestNum", p.dest);
        // The item must repeat the client's own user and device name exactly, including case. Both
        // mismatches return kInvalidCharacterLength, so the log line is what tells them apart.
        if (p.user_name != info.user) {
          QWNET_LOG(Error::kError, "Mismatch Deviceinfo(DevUser). method='%s' UserName='%s'", method,
                    p.user_name.c_str());
          return Error(Error::kInvalidCharacterLength);
        }
        if (p.device_name != info.name) {
          QWNET_LOG(Error::kError, "Mismatch Deviceinfo(DevName). method='%s' DeviceName='%s'", method,
                    p.device_name.c_str());
          return Error(Error::kInvalidCharacterLength);
        }
        // The conversion is used here purely as a test, a negative result meaning that the state
        // is not accepted. The converted value is dropped, and the builder sends the original
        // state as an integer.
        if (convert_port_protection_state(p.state) < 0)
          return refuse(Error::kInvalidStatus, method, "Protection", p.state);
        // The explicit Error is needed because the lambda has no declared return type: all its
        // return statements must yield the same type, and refuse returns Error while the bare
        // constant does not.
        return Error(Error::kSuccess);
      },
      [](const std::vector<PortProtection>& items) {
        std::vector<SysProtectionDto> out;
        for (const PortProtection& p : items)
          out.push_back(SysProtectionDto{p.dest, p.user_name, p.device_name, static_cast<int32_t>(p.state)});
        return dorvex::type::any(out);
      });
}

Error ExternalControlClientImpl::SetLevelName(const std::vector<LevelName>& list) {
  const char* method = "SysSetLvName";
  const Capability& cap = capability_;
  return request_list(
      method, list,
      [&](const LevelName& l) {
        // A level name has no alias, so the level and the length of the name are all there is to
        // check. The level comes first and decides the code when both are bad.
        if (!level_in(cap, l.level)) return refuse(Error::kInvalidLevelNumber, method, "LvNum", l.level);
        if (!name_ok(l.name)) return refuse_text(Error::kInvalidCharacterLength, method, "LvName", l.name);
        return Error(Error::kSuccess);
      },
      [](const std::vector<LevelName>& items) {
        std::vector<SysLvNameDto> out;
        for (const LevelName& l : items) out.push_back(SysLvNameDto{l.level, l.name});
        return dorvex::type::any(out);
      });
}

// --- Port status, availability and monitoring --------------------------------

#define QWNET_PORT_LEVEL_OPERATION(name, method, port_key)                                                 \
  Error ExternalControlClientImpl::name(const std::vector<PortLevel>& list) {                            \
    const Capability& cap = capability_;                                                                 \
    return request_list(                                                                                 \
        method, list,                                                                                    \
        [&](const PortLevel& p) {                                                                        \
          if (!port_in(cap, p.port)) return refuse(Error::kInvalidPortNumber, method, port_key, p.port); \
          return check_levels(cap, method, p.levels);                                                    \
        },                                                                                               \
        [](const std::vector<PortLevel>& items) { return dorvex::type::any(port_levels(items, &PortLevel::port)); }); \
  }
// These three differ in method text and log key alone. The port is checked before its levels, and
// each item becomes one [port, level] record per level through port_levels.
QWNET_PORT_LEVEL_OPERATION(QuerySrcPortStatus, "SysGetSrcStatus", "SrcNum")
QWNET_PORT_LEVEL_OPERATION(QueryDestPortStatus, "SysGetDestStatus", "DestNum")
QWNET_PORT_LEVEL_OPERATION(QueryDestMonitoring, "SysGetDestMonitor", "DestNum")
#undef QWNET_PORT_LEVEL_OPERATION

Error ExternalControlClientImpl::SetDestMonitoring(const std::vector<DestMonitoring>& list) {
  const char* method = "SysSetDestMonitor";
  const Capability& cap = capability_;
  return request_list(
      method, list,
      [&](const DestMonitoring& m) {
        if (!port_in(cap, m.dest)) return refuse(Error::kInvalidPortNumber, method, "MonDestNum", m.dest);
        // Monitoring follows the crosspoint rule: state 0 needs target 0, and state 1 needs a
        // target within the port range. Only the logged keys differ.
        return check_pair(cap, method, m.state, m.target, "MonTargetNum", "MonDestStatus");
      },
      [](const std::vector<DestMonitoring>& items) {
        std::vector<SysDestMonitorDto> out;
        // One record per item, without levels, in the order destination, state, target. Monitoring
        // target 9 on destination 4 with state 1 gives [4, 1, 9].
        for (const DestMonitoring& m : items)
          out.push_back(SysDestMonitorDto{m.dest, static_cast<int32_t>(m.state), m.state == 0 ? 0 : m.target});
        return dorvex::type::any(out);
      });
}

// --- Attributes ---------------------------------------------------------------

#define QWNET_ATTRIBUTE_OPERATION(name, method, port_key)                                                  \
  Error ExternalControlClientImpl::name(const std::vector<PortAttribute>& list) {                        \
    const Capability& cap = capability_;                                                                 \
    return request_list(                                                                                 \
        method, list,                                                                                    \
        [&](const PortAttribute& a) {                                                                    \
          if (!port_in(cap, a.port)) return refuse(Error::kInvalidPortNumber, method, port_key, a.port); \
          if (!check_range(a.color_palette, cap.color_palette_min, cap.color_palette_max))               \
            return refuse(Error::kInvalidColorPaletteNumber, method, "ColorPaletteNum", a.color_palette);  \
          return Error(Error::kSuccess);                                                                 \
        },                                                                                               \
        [](const std::vector<PortAttribute>& items) {                                                    \
          std::vector<SysPortAttributeDto> out;                                                          \
          for (const PortAttribute& a : items) out.push_back(SysPortAttributeDto{a.port, a.color_palette}); \
          return dorvex::type::any(out);                                                                 \
        });                                                                                              \
  }
// Both directions send the same [port, palette] record, so the method text alone tells the server
// which side is meant. The port is checked before the palette number.
QWNET_ATTRIBUTE_OPERATION(SetSrcPortAttribute, "SysSetSrcAttribute", "SrcNum")
QWNET_ATTRIBUTE_OPERATION(SetDestPortAttribute, "SysSetDestAttribute", "DestNum")
#undef QWNET_ATTRIBUTE_OPERATION

// --- Subscription ---------------------------------------------------------------

Error ExternalControlClientImpl::SetSubscribe(const std::vector<Subscription>& list) {
  // This does not go through request_list because an item's validity depends on the items before
  // it. Checking and building share one loop instead, and the empty-list refusal is repeated here.
  // Any early return drops the records built so far, so nothing is sent unless the whole list
  // passes.
  const char* method = "SysSubscribe";
  if (list.empty()) {
    QWNET_LOG(Error::kError, "Parameter is empty. method='%s'", method);
    return Error::kInvalidParameter;
  }
  const Capability& cap = capability_;
  // What has been seen is kept for this call only, so duplicates are found within one list and not
  // across separate calls.
  bool source_seen = false;
  bool dest_seen = false;
  std::vector<int32_t> groups_seen;
  std::vector<SysSubscriptionDto> records;
  for (const Subscription& s : list) {
    // Targets 0 and 1 keep this -1 whatever tally_group the caller supplied; that field is neither
    // checked nor sent for them.
    int32_t group = -1;
    switch (s.target) {
      case 0:
      case 1: {
        // The reference picks the flag of the current target, so setting it below marks the right
        // one. With targets 0, 1, 0 the third item finds source_seen set and is refused with
        // kInvalidTargetNumber.
        bool& seen = s.target == 0 ? source_seen : dest_seen;
        if (seen) {
          QWNET_LOG(Error::kError, s.target == 0 ? "Target 'Source' is duplicated." : "Target 'Destination' is duplicated.");
          return Error::kInvalidTargetNumber;
        }
        seen = true;
        break;
      }
      case 2:
        if (!check_range(s.tally_group, cap.tally_group_min, cap.tally_group_max))
          return refuse(Error::kInvalidTallyGroupNumber, method, "TallyGroup", s.tally_group);
        // Target 2 may occur several times as long as each group is new: groups 2, 3 pass, while
        // 2, 3, 2 is refused at the third item. The range was checked first, so a group out of
        // range is reported as such and not as a duplicate.
        for (int32_t g : groups_seen) {
          if (g == s.tally_group) {
            QWNET_LOG(Error::kError, "Tally group is duplicated. tally_group='%d'", s.tally_group);
            return Error::kInvalidTallyGroupNumber;
          }
        }
        groups_seen.push_back(s.tally_group);
        group = s.tally_group;
        break;
      default:
        // An unknown target returns kInvalidParameter, which differs from the kInvalidTargetNumber
        // of a repeated one.
        QWNET_LOG(Error::kError, "Invalid target. target='%d'", s.target);
        return Error::kInvalidParameter;
    }
    // Every port must be in range, whatever the target. An empty port list passes and is sent as a
    // record with no ports.
    for (int32_t port : s.ports)
      if (!port_in(cap, port)) return refuse(Error::kInvalidPortNumber, method, "Port", port);
    records.push_back(SysSubscriptionDto{s.target, group, s.ports});
  }
  // All records travel in one request, in the order the caller listed them.
  return send_request(method, dorvex::type::any(records));
}

}  // namespace qwnet
