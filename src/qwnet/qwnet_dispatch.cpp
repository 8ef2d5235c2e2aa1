// The servers' answers and notifications: each is read as the records of
// its method, converted into the handler value types and handed to every
// event handler.  A malformed message reaches no handler.
#include <functional>
#include <optional>

#include "qwnet/qwnet_client_impl.h"

namespace qwnet {

namespace {

typedef ExternalControlClient::EventHandler EH;
// One handler call with its arguments already converted. The dispatchers build it once per message
// and pass it to each_handler; an empty Call stands for a refused notification.
typedef std::function<void(EH*)> Call;

// The refusal lines of a conversion; null: left out silently.
struct Texts {
  // Each format goes to log_text or log_number, so its conversion must fit the argument: %s gets a
  // C string, %d an int32_t. A mismatch would be undefined behaviour in a printf-style logger.
  const char* severity;      // %s
  const char* error_status;  // %s
  const char* port_state;    // %d
  const char* mon_state;     // %d
  const char* protection;    // %d
};

// With the last three texts null, an answer's record with an out-of-range state is dropped without
// a log line; only unknown severities and error statuses are reported.
constexpr Texts kAnswerTexts = {"Unknown severity(%s).", "Unknown error status (%s).", nullptr, nullptr, nullptr};
constexpr Texts kNotifyTexts = {"Invalid error severity(%s).", "Invalid port error status(%s).",
                                "Invalid port status(%d).", "Invalid mon dest status(%d).",
                                "Invalid protect info(%d)."};

void log_text(const char* fmt, const std::string& value) {
  if (fmt) QWNET_LOG(Error::kError, fmt, value.c_str());
}
// Shares the null rule of log_text, so callers can pass a Texts member without testing it.
void log_number(const char* fmt, int32_t value) {
  if (fmt) QWNET_LOG(Error::kError, fmt, value);
}

struct TextCode {
  const char* text;
  int32_t code;
};
// The codes are cast straight to DeviceError::Severity, so they must stay equal to that enum's
// values. The order of the rows does not matter.
constexpr TextCode kSeverities[] = {{"CRITICAL", 4}, {"MAJOR", 3}, {"MINOR", 2}, {"WARNING", 1}, {"INFO", 0}};
// These codes are cast to PortStatus::ErrorInfo::Status and must match it. "WARNING" is 1 here as
// in kSeverities, but the two tables number different enums.
constexpr TextCode kErrorStatuses[] = {{"NORMAL", 0}, {"WARNING", 1}, {"ERROR", 2}, {"", 3}};

// Exact, case-sensitive match: "MAJOR" gives 3, while "major" gives nullopt. Taking the array by
// reference lets N be deduced, so a new row needs no count to be updated.
template <size_t N>
std::optional<int32_t> lookup(const TextCode (&table)[N], const std::string& text) {
  for (const TextCode& t : table)
    if (text == t.text) return t.code;
  return std::nullopt;
}

// Only the severity can refuse the record; code and message are passed on unchecked.
std::optional<DeviceError> to_device_error(const SysErrMsgDto& d, const Texts& texts) {
  const std::optional<int32_t> sev = lookup(kSeverities, d.severity);
  if (!sev) {
    log_text(texts.severity, d.severity);
    return std::nullopt;
  }
  DeviceError e;
  e.severity = static_cast<DeviceError::Severity>(*sev);
  e.code = d.code;
  e.message = d.message;
  return e;
}

// Both ends are included: with max 3, the states 0 to 3 pass, while -1 and 4 are logged and
// refused. It guards the later casts to enums, which would accept any number.
bool state_ok(int32_t state, int32_t max, const char* text) {
  if (state >= 0 && state <= max) return true;
  log_number(text, state);
  return false;
}

// `state_first`: the state is tested before the error status.
std::optional<PortStatus> to_port_status(const SysPortStatusDto& d, const Texts& texts, bool state_first) {
  // The order only decides which fault is reported when both are present, as the record is refused
  // either way. With kAnswerTexts a bad state has no text, so testing it first hides an unknown
  // error status from the log.
  if (state_first && !state_ok(d.state, 3, texts.port_state)) return std::nullopt;
  const std::optional<int32_t> status = lookup(kErrorStatuses, d.error_info.status);
  if (!status) {
    log_text(texts.error_status, d.error_info.status);
    return std::nullopt;
  }
  if (!state_first && !state_ok(d.state, 3, texts.port_state)) return std::nullopt;
  PortStatus p;
  p.port = d.port.port;
  p.level = d.port.level;
  p.state = d.state;
  p.error_info.status = static_cast<PortStatus::ErrorInfo::Status>(*status);
  // An error with an unknown severity is left out on its own; the port is still reported with its
  // remaining errors.
  for (const SysErrMsgDto& e : d.error_info.errors)
    if (std::optional<DeviceError> v = to_device_error(e, texts)) p.error_info.errors.push_back(*v);
  return p;
}

// `zero_src`: a status-0 crosspoint has source 0 whatever was received.
std::optional<XptLevel> to_xpt_level(const SysXptLvDto& d, bool zero_src) {
  // Other statuses drop the record without a log line, as no Texts are passed in.
  if (d.status != 0 && d.status != 1) return std::nullopt;
  XptLevel x;
  // For example, status 0 with source 7 gives source 0 when zero_src is set and 7 otherwise; with
  // status 1 the source stays 7 in both cases.
  x.src = zero_src && d.status == 0 ? 0 : d.src;
  x.dest = d.dest.port;
  x.status = d.status;
  // Each record names one level, so the list has exactly one entry. Records for the same
  // destination on several levels are not merged.
  x.levels = {d.dest.level};
  return x;
}

// Accepts the states 0 and 1. Both ports are given as one-level PortLevel values, built from the
// single level in each half of the record.
std::optional<DestMonitoringLevel> to_monitoring_level(const SysDestMonitorLvDto& d, const Texts& texts) {
  if (!state_ok(d.state, 1, texts.mon_state)) return std::nullopt;
  return DestMonitoringLevel(PortLevel{d.dest.port, {d.dest.level}}, PortLevel{d.target.port, {d.target.level}},
                             static_cast<DestMonitoring::State>(d.state));
}

// Accepts the states 0 to 2; the user and device are passed on as received.
std::optional<PortProtection> to_protection(const SysProtectionDto& d, const Texts& texts) {
  if (!state_ok(d.state, 2, texts.protection)) return std::nullopt;
  return PortProtection(d.dest, static_cast<PortProtection::State>(d.state), d.user, d.device);
}

// Cannot refuse anything, so it returns a plain value. It is called directly for a single record
// and does not go through convert_all.
DestMonitoringLevelLink to_link(const SysDestMonLvLinkDto& d) {
  DestMonitoringLevelLink link;
  for (const SysMainProxyLvDto& p : d.pairs) link.links.push_back({p.main, p.proxy});
  return link;
}

// This and the next converters never refuse a record. They still return an optional because
// convert_all takes its element type from the optional's value_type and tests each result.
std::optional<PortLevel> to_port_level(const SysAvailablePortDto& d) { return PortLevel{d.port, d.levels}; }
std::optional<PortName> to_port_name(const SysNameDto& d) { return PortName{d.port, d.alias, d.name}; }
std::optional<LevelName> to_level_name(const SysLvNameDto& d) { return LevelName{d.level, d.name}; }
std::optional<XptSnapshot> to_snapshot(const SysXptSnapshotDto& d) { return XptSnapshot{d.id, d.name}; }
std::optional<PortAttribute> to_attribute(const SysPortAttributeDto& d) {
  return PortAttribute{d.port, d.palette};
}
std::optional<int32_t> to_int(const int32_t& v) { return v; }

// Every record of `o` converted; refused ones left out.  A value that is
// not a list of such records throws msgpack::type_error.
template <typename Dto, typename Conv>
auto convert_all(const msgpack::object& o, Conv conv) {
  using Out = typename decltype(conv(std::declval<const Dto&>()))::value_type;
  // Keeps the received order. If every record is refused the list is empty, and the handlers are
  // still called with it.
  std::vector<Out> out;
  for (const Dto& d : qwnet_read_records<Dto>(o))
    if (std::optional<Out> v = conv(d)) out.push_back(*v);
  return out;
}

// An answer's result: nil is an empty list.
template <typename Dto, typename Conv>
auto convert_result(const msgpack::object& o, Conv conv) {
  // The decltype operand is not evaluated, so this yields an empty vector of the right type
  // without reading the nil. Notifications call convert_all directly and do not get this shortcut.
  if (o.type == msgpack::type::NIL) return decltype(convert_all<Dto>(o, conv)){};
  return convert_all<Dto>(o, conv);
}

// --- Answers ------------------------------------------------------------------

template <typename Out>
Call answer(Error (EH::*op)(const ServerInfo&, const std::vector<Out>&, const RequestError&), std::vector<Out> list,
            const ServerInfo& s, const RequestError& e) {
  // The list is owned by the Call, but s and e are held by reference, so the Call must run before
  // they go out of scope. dispatch_response keeps both as locals until each_handler returns. The
  // Error a handler returns is ignored.
  return [op, list = std::move(list), &s, &e](EH* h) { (h->*op)(s, list, e); };
}

// A plain function pointer, so a row's lambda may not capture anything. The converters it uses are
// therefore at namespace scope.
typedef Call (*AnswerReader)(const msgpack::object& result, const ServerInfo& s, const RequestError& e);
struct AnswerRow {
  const char* method;
  AnswerReader read;
};

// The element type is deduced both from the converter's list and from the handler method's
// signature, so a row that pairs the wrong converter with a method does not compile.
#define QWNET_ANSWER(Dto, conv, op)                                                         \
  [](const msgpack::object& r, const ServerInfo& s, const RequestError& e) -> Call {       \
    return answer(&EH::op, convert_result<Dto>(r, conv), s, e);                             \
  }

const auto severity_answer = [](const SysErrMsgDto& d) { return to_device_error(d, kAnswerTexts); };
// Source and destination answers differ only in which test comes first, and so in what is logged
// for a record that fails both.
const auto src_status_answer = [](const SysPortStatusDto& d) { return to_port_status(d, kAnswerTexts, false); };
const auto dest_status_answer = [](const SysPortStatusDto& d) { return to_port_status(d, kAnswerTexts, true); };
// Only the SysGetXpt answer clears the source of a status-0 crosspoint; the SysSetXptBA answer and
// the change notification keep the received one.
const auto get_xpt_answer = [](const SysXptLvDto& d) { return to_xpt_level(d, true); };
const auto set_xpt_ba_answer = [](const SysXptLvDto& d) { return to_xpt_level(d, false); };
const auto monitor_answer = [](const SysDestMonitorLvDto& d) { return to_monitoring_level(d, kAnswerTexts); };
const auto protection_answer = [](const SysProtectionDto& d) { return to_protection(d, kAnswerTexts); };
// Refuses a status other than 0 or 1 silently, like to_xpt_level, but never alters the source.
const auto set_xpt_answer = [](const SysXptDto& d) -> std::optional<Xpt> {
  if (d.status != 0 && d.status != 1) return std::nullopt;
  return Xpt{d.src, d.dest, d.status};
};
// The state must be tested before the cast below; a bad one drops the record without a log line.
const auto set_monitor_answer = [](const SysDestMonitorDto& d) -> std::optional<DestMonitoring> {
  if (d.state != 0 && d.state != 1) return std::nullopt;
  DestMonitoring m;
  m.dest = d.dest;
  m.target = d.target;
  m.state = static_cast<DestMonitoring::State>(d.state);
  return m;
};

// Searched from the top by exact method name. SysRegDevInfo and SysHeartBeat have no row because
// dispatch_response handles them itself. Two methods may share a callback, as SysGetAvailableDest
// and SysGetAvailableAllDest do, and the handler is not told which one was answered.
const AnswerRow kAnswerRows[] = {
    {"SysGetServerStatus", QWNET_ANSWER(SysErrMsgDto, severity_answer, OnResponseQueryServerStatus)},
    {"SysGetAvailableDest", QWNET_ANSWER(SysAvailablePortDto, to_port_level, OnResponseQueryDestPort)},
    {"SysGetAvailableAllDest", QWNET_ANSWER(SysAvailablePortDto, to_port_level, OnResponseQueryDestPort)},
    {"SysGetAvailableSrc", QWNET_ANSWER(SysAvailablePortDto, to_port_level, OnResponseQuerySrcPort)},
    {"SysGetAvailableAllSrc", QWNET_ANSWER(SysAvailablePortDto, to_port_level, OnResponseQuerySrcPort)},
    {"SysGetXpt", QWNET_ANSWER(SysXptLvDto, get_xpt_answer, OnResponseQueryXpt)},
    {"SysGetSrcName", QWNET_ANSWER(SysNameDto, to_port_name, OnResponseQuerySrcPortName)},
    {"SysGetDestName", QWNET_ANSWER(SysNameDto, to_port_name, OnResponseQueryDestPortName)},
    {"SysGetLvName", QWNET_ANSWER(SysLvNameDto, to_level_name, OnResponseQueryLevelName)},
    {"SysGetSrcStatus", QWNET_ANSWER(SysPortStatusDto, src_status_answer, OnResponseQuerySrcPortStatus)},
    {"SysGetDestStatus", QWNET_ANSWER(SysPortStatusDto, dest_status_answer, OnResponseQueryDestPortStatus)},
    {"SysGetDestMonitor", QWNET_ANSWER(SysDestMonitorLvDto, monitor_answer, OnResponseQueryDestMonitoring)},
    {"SysGetDestMonLvLink",
     [](const msgpack::object& r, const ServerInfo& s, const RequestError& e) -> Call {
       // The result here is a single record, not a list of records. It is wrapped so that the
       // handler gets one entry, or none for nil.
       std::vector<DestMonitoringLevelLink> list;
       if (r.type != msgpack::type::NIL) list.push_back(to_link(qwnet_read_record<SysDestMonLvLinkDto>(r)));
       return answer(&EH::OnResponseQueryDestMonitoringLevelLink, list, s, e);
     }},
    {"SysGetProtection", QWNET_ANSWER(SysProtectionDto, protection_answer, OnResponseQueryDestPortProtection)},
    {"SysGetXptSnapshot", QWNET_ANSWER(SysXptSnapshotDto, to_snapshot, OnResponseQueryXptSnapshot)},
    {"SysGetAllXptSnapshot", QWNET_ANSWER(SysXptSnapshotDto, to_snapshot, OnResponseQueryXptSnapshot)},
    {"SysGetSrcAttribute", QWNET_ANSWER(SysPortAttributeDto, to_attribute, OnResponseQuerySrcAttribute)},
    {"SysGetDestAttribute", QWNET_ANSWER(SysPortAttributeDto, to_attribute, OnResponseQueryDestAttribute)},
    {"SysSetXpt", QWNET_ANSWER(SysXptDto, set_xpt_answer, OnResponseSetXpt)},
    {"SysSetXptBA", QWNET_ANSWER(SysXptLvDto, set_xpt_ba_answer, OnResponseSetXptBreakAway)},
    {"SysSetDestMonitor", QWNET_ANSWER(SysDestMonitorDto, set_monitor_answer, OnResponseSetDestMonitoring)},
    {"SysSetSrcName", QWNET_ANSWER(SysNameDto, to_port_name, OnResponseSetSrcPortName)},
    {"SysSetDestName", QWNET_ANSWER(SysNameDto, to_port_name, OnResponseSetDestPortName)},
    {"SysSetLvName", QWNET_ANSWER(SysLvNameDto, to_level_name, OnResponseSetLevelName)},
    {"SysSetProtection", QWNET_ANSWER(SysProtectionDto, protection_answer, OnResponseSetDestPortProtection)},
    {"SysExecXptSnapshot", QWNET_ANSWER(int32_t, to_int, OnResponseSetXptSnapshot)},
    {"SysSetSrcAttribute", QWNET_ANSWER(SysPortAttributeDto, to_attribute, OnResponseSetSrcAttribute)},
    {"SysSetDestAttribute", QWNET_ANSWER(SysPortAttributeDto, to_attribute, OnResponseSetDestAttribute)},
    {"SysSubscribe",
     [](const msgpack::object&, const ServerInfo& s, const RequestError& e) -> Call {
       // The result is not looked at, so whatever it holds cannot make this answer fail; only the
       // error is passed on.
       return [&s, &e](EH* h) { h->OnResponseSetSubscribe(s, e); };
     }},
};
#undef QWNET_ANSWER

// The error of an answer: nil, or [message (str or bin), code (int32)].
RequestError read_request_error(const msgpack::object& o) {
  if (o.type == msgpack::type::NIL) return RequestError();
  // msgpack::type_error derives from std::bad_cast, so this ends in the catch of dispatch_response
  // and no handler is called.
  if (o.type != msgpack::type::ARRAY) throw msgpack::type_error();
  std::string message;
  int32_t code = 0;
  // Missing elements keep their defaults and extra ones are ignored: [] gives code 0 and an empty
  // message. Note the swap at the end: ["busy", 5] becomes RequestError(5, "busy").
  if (o.via.array.size > 0) message = o.via.array.ptr[0].as<std::string>();
  if (o.via.array.size > 1) code = o.via.array.ptr[1].as<int32_t>();
  return RequestError(code, message);
}

// --- Notifications ------------------------------------------------------------

template <typename Out>
Call notice(Error (EH::*op)(const ServerInfo&, const std::vector<Out>&), std::vector<Out> list, const ServerInfo& s) {
  // As with answer(), the list is owned but s is only referenced, so the Call must not outlive the
  // server value in dispatch_notify.
  return [op, list = std::move(list), &s](EH* h) { (h->*op)(s, list); };
}

// Null when the notification is refused as a whole.
typedef Call (*NoticeReader)(const msgpack::object& params, const ServerInfo& s);
struct NoticeRow {
  const char* method;
  NoticeReader read;
};

// Uses convert_all, not convert_result, so nil params are not taken as an empty list the way a nil
// result is.
#define QWNET_NOTICE(Dto, conv, op)                                                        \
  [](const msgpack::object& p, const ServerInfo& s) -> Call {                              \
    return notice(&EH::op, convert_all<Dto>(p, conv), s);                                  \
  }

const auto xpt_notice = [](const SysXptLvDto& d) { return to_xpt_level(d, false); };
// Serves both source and destination notifications, so the error status is tested first for both.
// Unlike in answers, a bad port state is logged here.
const auto status_notice = [](const SysPortStatusDto& d) { return to_port_status(d, kNotifyTexts, false); };
const auto severity_notice = [](const SysErrMsgDto& d) { return to_device_error(d, kNotifyTexts); };
const auto monitor_notice = [](const SysDestMonitorLvDto& d) { return to_monitoring_level(d, kNotifyTexts); };
const auto protection_notice = [](const SysProtectionDto& d) { return to_protection(d, kNotifyTexts); };

// Accepts the operations 0 to 2. The format is a parameter because the callers word their log
// lines differently.
bool operation_ok(int32_t op, const char* fmt) {
  if (op >= 0 && op <= 2) return true;
  log_number(fmt, op);
  return false;
}

// The message carries one operation for all its ports, which is copied into each entry: op 1 with
// two ports gives two PortChanged values, both with op 1.
Call port_changes(const msgpack::object& p, const ServerInfo& s,
                  Error (EH::*op)(const ServerInfo&, const std::vector<PortChanged>&)) {
  const SysAvailPortChangedDto d = qwnet_read_record<SysAvailPortChangedDto>(p);
  // A bad operation would affect every entry, so the whole message is refused, not just one
  // record. The null Call makes dispatch_notify return kInvalidParameter.
  if (!operation_ok(d.op, "Invalid operation id(%d).")) return nullptr;
  std::vector<PortChanged> list;
  for (const SysAvailablePortDto& port : d.ports) list.push_back(PortChanged{port.port, port.levels, d.op});
  return notice(op, list, s);
}

// Searched like kAnswerRows. The rows built with QWNET_NOTICE never return null: they leave out
// bad records and still notify. Only the rows that check an operation can refuse a whole message.
const NoticeRow kNoticeRows[] = {
    {"SysXptChanged", QWNET_NOTICE(SysXptLvDto, xpt_notice, OnNotifyXptChanged)},
    {"SysAvailableDestChanged",
     [](const msgpack::object& p, const ServerInfo& s) { return port_changes(p, s, &EH::OnNotifyDestPortChanged); }},
    {"SysAvailableSrcChanged",
     [](const msgpack::object& p, const ServerInfo& s) { return port_changes(p, s, &EH::OnNotifySrcPortChanged); }},
    {"SysSrcNameChanged", QWNET_NOTICE(SysNameDto, to_port_name, OnNotifySrcPortNameChanged)},
    {"SysDestNameChanged", QWNET_NOTICE(SysNameDto, to_port_name, OnNotifyDestPortNameChanged)},
    {"SysLvNameChanged", QWNET_NOTICE(SysLvNameDto, to_level_name, OnNotifyLevelNameChanged)},
    {"SysSrcStatusChanged", QWNET_NOTICE(SysPortStatusDto, status_notice, OnNotifySrcPortStatusChanged)},
    {"SysDestStatusChanged", QWNET_NOTICE(SysPortStatusDto, status_notice, OnNotifyDestPortStatusChanged)},
    {"SysServerStatusChanged", QWNET_NOTICE(SysErrMsgDto, severity_notice, OnNotifyServerStatusChanged)},
    {"SysDestMonitorChanged", QWNET_NOTICE(SysDestMonitorLvDto, monitor_notice, OnNotifyDestMonitoringChanged)},
    {"SysDestMonLvLinkChanged",
     [](const msgpack::object& p, const ServerInfo& s) -> Call {
       // The params are one record, so the list has exactly one entry. There is no test for nil
       // here, unlike in the SysGetDestMonLvLink answer.
       std::vector<DestMonitoringLevelLink> list{to_link(qwnet_read_record<SysDestMonLvLinkDto>(p))};
       return notice(&EH::OnNotifyDestMonitoringLevelLinkChanged, list, s);
     }},
    {"SysProtectionChanged", QWNET_NOTICE(SysProtectionDto, protection_notice, OnNotifyDestPortProtectionChanged)},
    {"SysXptSnapshotChanged",
     [](const msgpack::object& p, const ServerInfo& s) -> Call {
       const SysXptSnapshotChangedDto d = qwnet_read_record<SysXptSnapshotChangedDto>(p);
       // Tested before the list is built, because the operation is copied into every snapshot
       // entry below.
       if (!operation_ok(d.op, "Invalid operationId(%d).")) return nullptr;
       std::vector<XptSnapshotChanged> list;
       for (const SysXptSnapshotDto& snap : d.snapshots) list.push_back(XptSnapshotChanged{snap.id, snap.name, d.op});
       return notice(&EH::OnNotifyXptSnapshotChanged, list, s);
     }},
    {"SysSrcAttributeChanged", QWNET_NOTICE(SysPortAttributeDto, to_attribute, OnNotifySrcAttributeChanged)},
    {"SysDestAttributeChanged", QWNET_NOTICE(SysPortAttributeDto, to_attribute, OnNotifyDestAttributeChanged)},
};
#undef QWNET_NOTICE

// "MsgParams" of an envelope: params must be an array; its first element,
// when there is one, a map with text keys.  Nil when absent.
msgpack::object msg_params(const msgpack::object& params) {
  if (params.type != msgpack::type::ARRAY) throw msgpack::type_error();
  // Copying a msgpack::object is shallow: the returned value still points into the memory behind
  // params, which must stay alive while it is read.
  msgpack::object found;  // nil
  if (params.via.array.size == 0) return found;
  const msgpack::object& env = params.via.array.ptr[0];
  if (env.type != msgpack::type::MAP) throw msgpack::type_error();
  for (uint32_t i = 0; i < env.via.map.size; ++i) {
    const msgpack::object_kv& kv = env.via.map.ptr[i];
    // Every key is checked, even after "MsgParams" was found, so one key of another type rejects
    // the whole message.
    if (kv.key.type != msgpack::type::STR) throw msgpack::type_error();
    // There is no early exit, so if the key occurs twice the last value wins.
    if (kv.key.as<std::string>() == "MsgParams") found = kv.val;
  }
  return found;
}

}  // namespace

Error ExternalControlClientImpl::dispatch_response(const dorvex::Socket& socket, const dorvex::Message& message) {
  // The index selects the server's slot for the registration and the heartbeat count. It may be
  // negative, which is tested only after the message has been parsed.
  const int i = get_server_index(socket.GetId());
  const dorvex::Addrinfo& peer = socket.GetPeerInfo();
  try {
    const dorvex::Response response = message.as<dorvex::Response>();
    // Must come before any use of i, which indexes missed_heartbeats_ below. A message that cannot
    // be parsed never gets here: it ends in the catch and returns kSuccess.
    if (i < 0) {
      QWNET_LOG(Error::kError, "Invalid server index. index='%d'", -1);
      return Error::kInvalidServerIndex;
    }
    const std::string& method = response.request.method;
    // A lambda because the moment of logging varies: registration answers are logged before their
    // error is looked at, others after it has been read, and heartbeats not at all.
    auto log_answer = [&] {
      QWNET_LOG(Error::kInfo, "recv response from %s:%d: msgid=%d method='%s' error='%s' result='%s'",
                peer.addr.c_str(), peer.port, static_cast<int>(response.msgid), method.c_str(),
                response.error.stringify(0).c_str(), response.result.stringify(0).c_str());
    };
    if (method == "SysRegDevInfo") {
      // Any error at all refuses the registration, whatever its form.
      log_answer();
      // Tests only for nil and runs before read_request_error, which would throw on an error of
      // another form and leave the registration without its answer.
      registration_answer(i, response.error.object().type != msgpack::type::NIL);
      return Error::kSuccess;
    }
    // Throws on a malformed error, so such an answer is neither logged by log_answer nor matched
    // to a row. This holds for heartbeats too, whose count then stays as it was.
    const RequestError error = read_request_error(response.error.object());
    if (method != "SysHeartBeat") log_answer();
    for (const AnswerRow& row : kAnswerRows) {
      if (method != row.method) continue;
      // This local and error are referenced by the Call, so both must live until each_handler has
      // returned.
      const ServerInfo server = get_server_info(socket);
      // The read finishes before each_handler starts, so a conversion that throws does so before
      // the first handler is called.
      each_handler(row.read(response.result.object(), server, error));
      return Error::kSuccess;
    }
    if (method == "SysHeartBeat") {
      std::lock_guard<std::mutex> lk(slot_mutex_);
      // The answer itself is the sign of life: even one that carries a readable error resets the
      // count. The lock is held because the counter is shared state.
      missed_heartbeats_[i] = 0;
      return Error::kSuccess;
    }
    QWNET_LOG(Error::kError, "response '%s' not defined.", method.c_str());
  } catch (const std::bad_cast&) {
    // Covers a failed parse of the message as well as a msgpack::type_error from the readers.
    QWNET_LOG(Error::kError, "invalid type cast.");
  }
  // Unknown methods and malformed answers also end here, so kSuccess does not tell the caller that
  // a handler was called.
  return Error::kSuccess;
}

Error ExternalControlClientImpl::dispatch_notify(const dorvex::Socket& socket, const dorvex::Message& message) {
  const dorvex::Addrinfo& peer = socket.GetPeerInfo();
  try {
    const dorvex::Notify notify = message.as<dorvex::Notify>();
    // Logged before the params are examined, so a notification that is then refused still leaves
    // its content in the log.
    QWNET_LOG(Error::kInfo, "recv Notify from %s:%d: method='%s' params='%s'", peer.addr.c_str(), peer.port,
              notify.method.c_str(), notify.params.stringify(0).c_str());
    // The result points into memory reached through notify, so notify must stay in scope until the
    // reader has converted it.
    const msgpack::object params = msg_params(notify.params.object());
    for (const NoticeRow& row : kNoticeRows) {
      if (notify.method != row.method) continue;
      const ServerInfo server = get_server_info(socket);
      Call call = row.read(params, server);
      // The reader has already logged the bad operation. This is the one case where a notification
      // returns something other than kSuccess.
      if (!call) return Error::kInvalidParameter;
      each_handler(call);
      return Error::kSuccess;
    }
    QWNET_LOG(Error::kError, "notify '%s' not defined.", notify.method.c_str());
  } catch (const std::bad_cast&) {
    QWNET_LOG(Error::kError, "invalid type cast.");
  }
  // As for answers, an unknown method or a malformed message is logged and still reported as
  // kSuccess.
  return Error::kSuccess;
}

}  // namespace qwnet
