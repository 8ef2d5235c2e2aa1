// Stand-in for a QW-NET system manager server: a MessagePack-RPC server
// on a loopback port, run on its own event loop (never the default loop
// that the panel's client uses).  Two instances serve as primary and
// secondary.
//
// It checks the envelope of every request and notification a client
// sends, records every message with its receive time, answers from a
// per-method script (registration and heartbeat included), pushes
// notifications, sends its own requests to the client, and offers the
// faults a real server shows: nothing listening, a dropped connection, a
// stop, a restart, late or missing answers and malformed records.
//
// The records here are written from the protocol's tables alone; the
// stand-in shares no code with the panel's client.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dorvex/message.h"

namespace qwsim {

// A MessagePack value built by hand, for answers and notifications:
//   Value()                       nil
//   Value(5), Value(-1)           integer (shortest form by sign)
//   Value("CAM 1")                str
//   Value::Bin("x")               bin
//   Value::Arr({1, Value::Arr({7, 1}), "x"})
//   Value::Map({{"MsgParams", 0}, {"SeqNum", 1}})   (keys in the given order)
class Value {
 public:
  enum Kind { kNil, kInt, kStr, kBin, kArr, kMap };
  Value() = default;
  Value(int v) : kind_(kInt), i_(v) {}
  Value(int64_t v) : kind_(kInt), i_(v) {}
  Value(const char* s) : kind_(kStr), s_(s) {}
  Value(std::string s) : kind_(kStr), s_(std::move(s)) {}
  static Value Bin(std::string bytes);
  static Value Arr(std::vector<Value> items);
  static Value Map(std::vector<std::pair<std::string, Value>> entries);

  Kind kind() const { return kind_; }
  // The value as a message library value (own zone).
  dorvex::type::any ToAny() const;
  // The value's MessagePack bytes.
  std::string Pack() const;
  // msgpack-c conversion into an object of a zone.
  void msgpack_object(msgpack::object* o, msgpack::zone& z) const;

  friend Value Malformed(const Value& good, int how);

 private:
  Kind kind_ = kNil;
  int64_t i_ = 0;
  std::string s_;
  std::vector<Value> items_;
  std::vector<std::pair<std::string, Value>> entries_;
};

// The registration record ("MsgParams" of "SysRegDevInfo") as received.
struct RegInfo {
  std::vector<std::string> keys;  // map keys in wire order
  std::string id, name, user, model, manufacture, version, description;
  std::vector<std::pair<std::string, std::string>> nics;  // (IP, MacAddr) in order
  bool has_manifest = false;
  int64_t port = 0;            // "DevPort"
  bool has_protocol = false;   // "DevProtocol" present
  std::string protocol;        // "HTTP" / "HTTPS"
};

// One event of a server, in arrival order.
struct Record {
  enum Kind {
    kConnect,     // a client connected (conn is new)
    kDisconnect,  // a connection closed (error = library code, 0 when we closed it)
    kRequest,     // a client request (msgid, method, params)
    kNotify,      // a client notification (method, params)
    kAnswer,      // the client's answer to a request of ours (msgid, method of ours, params = result, error)
    kAskFailed,   // a request of ours failed (error = library code, 62 time-out)
  };
  Kind kind = kConnect;
  int server = 0;        // the server's index (Options::index)
  int conn = 0;          // connection number, 1 upwards per server, never reused
  int64_t at_ms = 0;     // steady clock, milliseconds, when it arrived
  int error = 0;         // kDisconnect, kAskFailed: library error code
  uint32_t msgid = 0;    // kRequest, kAnswer, kAskFailed
  std::string method;
  std::string json;        // params (request, notify) or result (answer) as text
  std::string bytes;       // the same value as MessagePack bytes (map order kept)
  std::string error_json;  // kAnswer: the client's error value as text ("nil" when none)
  std::shared_ptr<const dorvex::type::any> value;  // params or result
  std::shared_ptr<const dorvex::type::any> error_value;  // kAnswer: error
  // Envelope of a request or notification (when it could be read):
  bool envelope_ok = false;    // every envelope check passed
  int64_t seq = -1;            // "SeqNum"
  std::string session_id;      // "SessionId"
  std::string protocol_ver;    // "ProtocolVer"
  std::shared_ptr<const dorvex::type::any> msg_params;  // "MsgParams" (nil when absent)
  std::string msg_params_json;
  std::string msg_params_bytes;
  std::shared_ptr<const RegInfo> reg;  // "SysRegDevInfo": the parsed record
};

// How a request of one method is answered.
struct Answer {
  bool silent = false;  // never answer (the connection stays)
  Value result;
  Value error;          // nil: success
  int delay_ms = 0;     // answer this much later
  bool echo = false;    // result = the request's MsgParams (result unused)

  static Answer Ok(Value result = Value()) { return Answer{false, std::move(result), Value(), 0}; }
  static Answer Fail(Value error, Value result = Value()) { return Answer{false, std::move(result), std::move(error), 0}; }
  static Answer Silent() { return Answer{true, Value(), Value(), 0}; }
  static Answer Echo() { return Answer{false, Value(), Value(), 0, true}; }
  Answer Late(int ms) const {
    Answer a = *this;
    a.delay_ms = ms;
    return a;
  }
};

// Ways to spoil a good result (Malformed):
enum Bad {
  kMapForArray,     // {"x": good}: a map where an array belongs
  kInt2p31,         // the first integer of the value becomes 2,147,483,648
  kBinTexts,        // every str becomes bin (a reader must take it like str)
  kShortRecords,    // every record of the list loses its last field
  kExtraElements,   // every record of the list gains a trailing 99
};
// `good` spoilt as `how` says (a Bad value).
Value Malformed(const Value& good, int how);
// The default result of `method` (the canned records below; nil for
// methods without one).
Value DefaultResult(const std::string& method);

// Registration answer modes ("SysRegDevInfo").
enum class RegMode {
  kAccept,  // Response(msgid, nil, nil)
  kRefuse,  // error ["refused", 1001]
  kBusy,    // error "busy" (not an array)
  kSilent,  // never answers
};
// Heartbeat answer modes ("SysHeartBeat").
enum class BeatMode {
  kAnswer,  // nil result, nil error
  kError,   // error ["heartbeat refused", 1002]
  kIgnore,  // never answers, keeps the connection
};

struct Options {
  int index = 0;                  // 0 primary, 1 secondary (goes into every record)
  std::string host = "127.0.0.1";
  int port = 0;
};

// The port of stand-in number `index` (0, 1, ...) inside a test's port
// window (testutil::ClaimPortWindow() must have run): the panel port
// 8150 + index moved by the port offset.  Nothing else of the panel
// listens there, so an index without a started server is "nothing
// listening".
int TestPort(int index);

class Server {
 public:
  explicit Server(const Options& options);
  ~Server();  // stops, drops every connection, waits for its loop
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens; the library error code (0 success, 2 address in use).
  int Start();
  // Stops listening and closes every accepted connection.
  void Stop();
  // Stops listening only; open connections go on.
  void StopListening();
  // Start again on the same port (after Stop).
  int Restart() { return Start(); }
  // Closes connection `conn` from this side (0: every open one).
  // Returns how many were closed.
  int Drop(int conn = 0);
  int Port() const { return options_.port; }
  int Index() const { return options_.index; }

  // ---- answers ----
  // Defaults: "SysRegDevInfo" and "SysHeartBeat" nil/nil; "SysSet...",
  // "SysExecXptSnapshot" echo their MsgParams as result; "SysSubscribe"
  // nil; queries canned records: "SysGetXpt" [[[7,1],1,5]],
  // "SysGetSrcName"/"SysGetDestName" [[3,1,"CAM 1"]], "SysGetLvName"
  // [[1,"VIDEO"]], "SysGetAvailable(All)Src/Dest" [[1,[1,2]]],
  // "SysGetSrcStatus"/"SysGetDestStatus" [[[3,1],0,["NORMAL",[]]]],
  // "SysGetDestMonitor" [[[4,1],1,[6,1]]], "SysGetDestMonLvLink"
  // [[[1,2]]], "SysGetProtection" [[4,"user","panel",1]],
  // "SysGetXptSnapshot"/"SysGetAllXptSnapshot" [[1,"SNAP 1"]],
  // "SysGetSrcAttribute"/"SysGetDestAttribute" [[3,2]],
  // "SysGetServerStatus" [[0,"INFO","ok"]]; any other method error
  // ["unknown method", 1] with nil result.
  // Every later request of `method` gets `a` (replaces the method's
  // default).  ScriptNext queues a one-shot answer used before it; queued
  // ones are taken in order.
  void Script(const std::string& method, const Answer& a);
  void ScriptNext(const std::string& method, const Answer& a);
  // Back to the defaults (clears the queue too).
  void ClearScripts();
  void SetRegistration(RegMode mode, int delay_ms = 0);
  // The next `first` heartbeats are answered in `mode`, later ones
  // normally (first < 0: all of them).
  void SetHeartbeat(BeatMode mode, int first = -1);

  // ---- pushes and requests of ours ----
  // On: after answering a "SysSetXptBA" without error, notifies
  // "SysXptChanged" with the request's MsgParams as they came to every
  // open connection whose registration ("SysRegDevInfo") was accepted, in
  // the server envelope of Push.  Off by default.
  void SetXptNotify(bool on);
  // Sends notification `method` with params [{"MsgParams": msg_params,
  // "ProtocolVer": "1.2", "SeqNum": n, "SessionId": "server"}] (n the
  // server's own counter, from 1) on connection `conn` (0: the newest
  // open one).  Returns the library error code (18 when no connection).
  int Push(const std::string& method, const Value& msg_params, int conn = 0);
  // The same with params exactly as given (nil, [], an array envelope,
  // a map without "MsgParams", ...).
  int PushRaw(const std::string& method, const Value& params, int conn = 0);
  // Sends request `method` with `params` to the client on `conn` (0:
  // newest).  Returns its message id (0 when it could not be sent); the
  // client's answer is recorded as kAnswer (or kAskFailed) with that id.
  uint32_t Ask(const std::string& method, const Value& params, int conn = 0, int timeout_ms = 10000);

  // ---- what was received ----
  std::vector<Record> Records() const;
  // Requests and notifications of `method`, in order.
  std::vector<Record> Of(const std::string& method) const;
  int Count(const std::string& method) const;
  // Envelope and registration record faults, one line each, e.g.
  // "conn 1 msgid 7 'SysSetXpt': SeqNum 5 not after 6".
  std::vector<std::string> Anomalies() const;
  // Open connections (their numbers).
  std::vector<int> OpenConns() const;
  // Forgets records and anomalies (connections stay).
  void Clear();

  // Waits (generous bound) until pred holds on the records; pred runs
  // under the record lock and must not call back into the server.
  bool WaitFor(const std::function<bool(const std::vector<Record>&)>& pred, int timeout_ms = 30000) const;
  // At least n requests/notifications of method.
  bool WaitMethod(const std::string& method, int n = 1, int timeout_ms = 30000) const;
  // At least n records of kind.
  bool WaitKind(Record::Kind kind, int n = 1, int timeout_ms = 30000) const;
  // The answer (or failure) to our request `msgid`.
  bool WaitAnswer(uint32_t msgid, Record* out, int timeout_ms = 30000) const;

  struct State;  // shared with the library handler

 private:
  Options options_;
  std::shared_ptr<State> state_;
};

// Every SeqNum that the servers received in client requests and
// notifications with a readable envelope, ascending, each once (a message
// sent to both servers counts once): a client that numbers without gaps
// gives a run of successive numbers.
std::vector<int64_t> SeqNums(const std::vector<const Server*>& servers);

// Pure checks, usable on their own (unit tests of the stand-in):
// the anomalies of one envelope ("" each when fine) and the parsed
// fields.  `params` is the params value of a request or notification.
std::vector<std::string> CheckEnvelope(const msgpack::object& params, Record* out);
// Parses and checks a registration record (MsgParams of "SysRegDevInfo").
std::vector<std::string> CheckRegistration(const msgpack::object& msg_params, RegInfo* out);
// True for a 36-character lower-case 8-4-4-4-12 uuid text.
bool IsSessionId(const std::string& s);
// Whether SeqNum `next` follows `prev` in the wrapping 31-bit space
// (0 .. 2,147,483,647, then 0 again), allowing gaps.
bool SeqAfter(int64_t prev, int64_t next);

// The stand-in as a child process (the kes-qwnet-sim program): for
// abrupt loss (SIGKILL).  Returns its pid once it listens on `port`, or
// -1.  `args` are further program options (e.g. "-r", "silent").  The
// caller kills and reaps it (kill, waitpid); it also dies with the thread
// that started it.
pid_t SpawnProcess(const std::string& program, int port, const std::vector<std::string>& args = {});

}  // namespace qwsim
