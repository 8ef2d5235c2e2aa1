// QW-NET server stand-in: envelope checks, records, scripted answers,
// pushes, requests of ours and faults, on its own event loop.
#include "qwnet_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "common/sysenv.h"
#include "dorvex/handler.h"
#include "dorvex/tcp.h"

namespace qwsim {

namespace {

// Connection events and messages reach SimHandler, which hands them to State: a request is
// checked, its answer is picked, it is recorded, and then it is answered at once or by the delay
// thread. Callers work on the same State through Server, which sets answers, pushes, asks and
// waits on the records. One mutex, mu, guards what both sides share, and messages are sent with it
// released. Value builds the msgpack trees that go out; the Check functions judge those that come
// in and return faults as text, which do not change the answer given.
constexpr int64_t kSeqMax = 2147483647;
constexpr int kTestPortBase = 8150;
const char* const kEnvelopeKeys[4] = {"MsgParams", "ProtocolVer", "SeqNum", "SessionId"};

// Steady clock, so due times and deadlines do not jump when the wall clock is set. The values
// serve only for differences and order, not as a date.
int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes the length from the object, so zero bytes inside a text survive. BIN is read like STR and
// anything else gives "", so a caller that must tell a text from a binary has to test the type as
// well.
std::string str_of(const msgpack::object& o) {
  if (o.type == msgpack::type::STR) return std::string(o.via.str.ptr, o.via.str.size);
  if (o.type == msgpack::type::BIN) return std::string(o.via.bin.ptr, o.via.bin.size);
  return "";
}

bool is_int(const msgpack::object& o) {
  return o.type == msgpack::type::POSITIVE_INTEGER || o.type == msgpack::type::NEGATIVE_INTEGER;
}

// msgpack keeps non-negative and negative integers in different union members, so the type decides
// which one is read. A non-integer gives 0, which looks like a real 0 unless the caller tests the
// type.
int64_t int_of(const msgpack::object& o) {
  if (o.type == msgpack::type::POSITIVE_INTEGER) return static_cast<int64_t>(o.via.u64);
  if (o.type == msgpack::type::NEGATIVE_INTEGER) return o.via.i64;
  return 0;
}

// The value of map entry `key`, or nullptr.
const msgpack::object* map_get(const msgpack::object& m, const char* key) {
  if (m.type != msgpack::type::MAP) return nullptr;
  for (uint32_t i = 0; i < m.via.map.size; ++i) {
    const msgpack::object_kv& kv = m.via.map.ptr[i];
    // Entries are compared in wire order and the first match wins, so a duplicate key is not seen
    // here. A key sent as BIN does not match, even with the same bytes.
    if (kv.key.type == msgpack::type::STR && str_of(kv.key) == key) return &kv.val;
  }
  return nullptr;
}

// The map inside a one-element array, or nullptr.
const msgpack::object* single_map(const msgpack::object& o) {
  if (o.type != msgpack::type::ARRAY || o.via.array.size != 1) return nullptr;
  const msgpack::object& m = o.via.array.ptr[0];
  // The pointer leads into `o` and is valid only as long as the memory behind `o`.
  return m.type == msgpack::type::MAP ? &m : nullptr;
}

// Reads the map member of the union without a type test, so `m` must already be known to be a map.
// The keys stay in wire order, which lets callers check names and order with one comparison, such
// as "IP,MacAddr".
std::string keys_of(const msgpack::object& m) {
  std::string s;
  for (uint32_t i = 0; i < m.via.map.size; ++i) {
    if (i) s += ",";
    s += m.via.map.ptr[i].key.type == msgpack::type::STR ? str_of(m.via.map.ptr[i].key) : "?";
  }
  return s;
}

// Appends to `out` and calls itself for nested values. The text is for reading and for messages:
// STR and BIN look the same, and map keys need not be texts, so the result is not always valid
// JSON. bytes_of keeps the distinctions lost here.
void put_json(std::string& out, const msgpack::object& o, int depth) {
  // Received data decides the nesting, so the recursion is cut off: values at depth 0 to 64 are
  // written and a deeper one becomes "...".
  if (depth > 64) {
    out += "...";
    return;
  }
  switch (o.type) {
    case msgpack::type::NIL: out += "null"; break;
    case msgpack::type::BOOLEAN: out += o.via.boolean ? "true" : "false"; break;
    case msgpack::type::POSITIVE_INTEGER: out += std::to_string(o.via.u64); break;
    case msgpack::type::NEGATIVE_INTEGER: out += std::to_string(o.via.i64); break;
    case msgpack::type::FLOAT32:
    case msgpack::type::FLOAT64: {
      char b[32];
      // %g keeps six significant digits: 0.1234567 is shown as 0.123457.
      snprintf(b, sizeof b, "%g", o.via.f64);
      out += b;
      break;
    }
    case msgpack::type::STR:
    case msgpack::type::BIN: {
      out += '"';
      for (char c : str_of(o)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
          out += '\\';
          out += c;
        } else if (u < 0x20) {
          char b[8];
          snprintf(b, sizeof b, "\\u%04x", u);
          out += b;
        } else {
          out += c;
        }
      }
      out += '"';
      break;
    }
    case msgpack::type::ARRAY:
      out += '[';
      for (uint32_t i = 0; i < o.via.array.size; ++i) {
        if (i) out += ',';
        put_json(out, o.via.array.ptr[i], depth + 1);
      }
      out += ']';
      break;
    case msgpack::type::MAP:
      out += '{';
      for (uint32_t i = 0; i < o.via.map.size; ++i) {
        if (i) out += ',';
        put_json(out, o.via.map.ptr[i].key, depth + 1);
        out += ':';
        put_json(out, o.via.map.ptr[i].val, depth + 1);
      }
      out += '}';
      break;
    default: out += "null"; break;
  }
}

std::string json_of(const msgpack::object& o) {
  std::string s;
  put_json(s, o, 0);
  return s;
}

// Packs the decoded object again, so these are not necessarily the bytes received: an integer that
// came in a longer encoding is written in its shortest one. Equal bytes therefore mean equal
// values and types, whatever encoding the sender chose.
std::string bytes_of(const msgpack::object& o) {
  msgpack::sbuffer buf;
  msgpack::packer<msgpack::sbuffer> pk(buf);
  pk.pack(o);
  return std::string(buf.data(), buf.size());
}

// Canned answers of the queries, and which methods echo their MsgParams.
struct Canned {
  const char* method;
  // A function and not a stored Value, so each call builds a new tree.
  Value (*result)();
};

Value arr(std::vector<Value> v) { return Value::Arr(std::move(v)); }

// AnswerFor recognises an entry by its result not being nil. A method that should be answered with
// nil belongs in kNilAnswered, as a nil result here would count as no entry.
const Canned kCanned[] = {
    {"SysGetXpt", [] { return arr({arr({arr({7, 1}), 1, 5})}); }},
    {"SysGetSrcName", [] { return arr({arr({3, 1, "CAM 1"})}); }},
    {"SysGetDestName", [] { return arr({arr({3, 1, "CAM 1"})}); }},
    {"SysGetLvName", [] { return arr({arr({1, "VIDEO"})}); }},
    {"SysGetAvailableSrc", [] { return arr({arr({1, arr({1, 2})})}); }},
    {"SysGetAvailableAllSrc", [] { return arr({arr({1, arr({1, 2})})}); }},
    {"SysGetAvailableDest", [] { return arr({arr({1, arr({1, 2})})}); }},
    {"SysGetAvailableAllDest", [] { return arr({arr({1, arr({1, 2})})}); }},
    {"SysGetSrcStatus", [] { return arr({arr({arr({3, 1}), 0, arr({"NORMAL", arr({})})})}); }},
    {"SysGetDestStatus", [] { return arr({arr({arr({3, 1}), 0, arr({"NORMAL", arr({})})})}); }},
    {"SysGetDestMonitor", [] { return arr({arr({arr({4, 1}), 1, arr({6, 1})})}); }},
    {"SysGetDestMonLvLink", [] { return arr({arr({arr({1, 2})})}); }},
    {"SysGetProtection", [] { return arr({arr({4, "user", "panel", 1})}); }},
    {"SysGetXptSnapshot", [] { return arr({arr({1, "SNAP 1"})}); }},
    {"SysGetAllXptSnapshot", [] { return arr({arr({1, "SNAP 1"})}); }},
    {"SysGetSrcAttribute", [] { return arr({arr({3, 2})}); }},
    {"SysGetDestAttribute", [] { return arr({arr({3, 2})}); }},
    {"SysGetServerStatus", [] { return arr({arr({0, "INFO", "ok"})}); }},
};

// Methods answered nil/nil by default.
const char* const kNilAnswered[] = {"SysRegDevInfo", "SysHeartBeat", "SysSubscribe"};

bool echoes(const std::string& method) {
  // rfind with position 0 can match only at the start, so this is a prefix test: "SysSetXptBA"
  // echoes, "SysGetXpt" does not.
  return method.rfind("SysSet", 0) == 0 || method == "SysExecXptSnapshot";
}

}  // namespace

// ---- Value ----

Value Value::Bin(std::string bytes) {
  Value v;
  v.kind_ = kBin;
  v.s_ = std::move(bytes);
  return v;
}

Value Value::Arr(std::vector<Value> items) {
  Value v;
  v.kind_ = kArr;
  v.items_ = std::move(items);
  return v;
}

Value Value::Map(std::vector<std::pair<std::string, Value>> entries) {
  Value v;
  v.kind_ = kMap;
  v.entries_ = std::move(entries);
  return v;
}

// Builds the tree in memory of zone `z`, with every text copied there. The result therefore does
// not depend on this Value, but it is valid only while the zone lives.
void Value::msgpack_object(msgpack::object* o, msgpack::zone& z) const {
  switch (kind_) {
    case kNil: *o = msgpack::object(); break;
    case kInt: *o = msgpack::object(i_); break;
    case kStr:
    case kBin: {
      // At least one byte is asked for, so an empty text also has a real pointer, with size 0.
      char* p = static_cast<char*>(z.allocate_align(s_.size() ? s_.size() : 1));
      if (!s_.empty()) memcpy(p, s_.data(), s_.size());
      o->type = kind_ == kStr ? msgpack::type::STR : msgpack::type::BIN;
      if (kind_ == kStr) {
        o->via.str.ptr = p;
        o->via.str.size = static_cast<uint32_t>(s_.size());
      } else {
        o->via.bin.ptr = p;
        o->via.bin.size = static_cast<uint32_t>(s_.size());
      }
      break;
    }
    case kArr: {
      o->type = msgpack::type::ARRAY;
      o->via.array.size = static_cast<uint32_t>(items_.size());
      // Set before the test for empty, so an empty array leaves with a null pointer and size 0,
      // not with whatever the union held.
      o->via.array.ptr = nullptr;
      if (items_.empty()) break;
      auto* p = static_cast<msgpack::object*>(
          z.allocate_align(sizeof(msgpack::object) * items_.size(), MSGPACK_ZONE_ALIGNOF(msgpack::object)));
      for (size_t i = 0; i < items_.size(); ++i) items_[i].msgpack_object(&p[i], z);
      o->via.array.ptr = p;
      break;
    }
    case kMap: {
      o->type = msgpack::type::MAP;
      o->via.map.size = static_cast<uint32_t>(entries_.size());
      o->via.map.ptr = nullptr;
      if (entries_.empty()) break;
      auto* p = static_cast<msgpack::object_kv*>(
          z.allocate_align(sizeof(msgpack::object_kv) * entries_.size(), MSGPACK_ZONE_ALIGNOF(msgpack::object_kv)));
      for (size_t i = 0; i < entries_.size(); ++i) {
        // The key is wrapped in a temporary Value that is gone after this statement. That works
        // because msgpack_object copies its text into the zone.
        Value(entries_[i].first).msgpack_object(&p[i].key, z);
        entries_[i].second.msgpack_object(&p[i].val, z);
      }
      o->via.map.ptr = p;
      break;
    }
  }
}

dorvex::type::any Value::ToAny() const { return dorvex::type::any(*this); }

std::string Value::Pack() const {
  // Held in a named variable so that the object handed to bytes_of has an owner while it is
  // packed.
  dorvex::type::any a = ToAny();
  return bytes_of(a.object());
}

// Works on a copy and breaks it in one chosen way; `good` stays as it is. When there is nothing to
// break, such as no integer for kInt2p31, the result equals the input.
Value Malformed(const Value& good, int how) {
  Value v = good;
  switch (how) {
    case kMapForArray: return Value::Map({{"x", good}});
    case kInt2p31: {
      // Depth first, the first integer.
      std::vector<Value*> todo = {&v};
      while (!todo.empty()) {
        Value* c = todo.back();
        todo.pop_back();
        if (c->kind_ == Value::kInt) {
          // One above the largest 32-bit signed integer. Only the first integer in reading order
          // changes: [[7,1],5] becomes [[2147483648,1],5].
          c->i_ = int64_t{2147483648LL};
          break;
        }
        // Children go on the stack last to first, so the first child is popped next and the walk
        // follows reading order. The pointers stay valid because the walk changes values in place
        // and does not resize a list.
        for (auto it = c->items_.rbegin(); it != c->items_.rend(); ++it) todo.push_back(&*it);
        for (auto it = c->entries_.rbegin(); it != c->entries_.rend(); ++it) todo.push_back(&it->second);
      }
      return v;
    }
    case kBinTexts: {
      std::vector<Value*> todo = {&v};
      while (!todo.empty()) {
        Value* c = todo.back();
        todo.pop_back();
        // Only the kind changes, the bytes stay. Map keys are plain strings and not Values, so
        // they remain texts. The order of the walk does not matter here, since every text is
        // changed.
        if (c->kind_ == Value::kStr) c->kind_ = Value::kBin;
        for (Value& i : c->items_) todo.push_back(&i);
        for (auto& e : c->entries_) todo.push_back(&e.second);
      }
      return v;
    }
    case kShortRecords:
    case kExtraElements:
      for (Value& rec : v.items_) {
        // Only the arrays directly inside the outer array count as records. [[3,1,"CAM 1"]]
        // becomes [[3,1]] when shortened and [[3,1,"CAM 1",99]] when extended; an empty record
        // cannot be shortened and stays.
        if (rec.kind_ != Value::kArr) continue;
        if (how == kExtraElements) rec.items_.push_back(Value(99));
        else if (!rec.items_.empty()) rec.items_.pop_back();
      }
      return v;
    default: return v;
  }
}

// A nil Value means that the method has no canned answer; AnswerFor relies on this to move on to
// its next rule.
Value DefaultResult(const std::string& method) {
  for (const Canned& c : kCanned)
    if (method == c.method) return c.result();
  return Value();
}

// ---- pure checks ----

bool IsSessionId(const std::string& s) {
  // 32 hexadecimal digits and 4 dashes. With groups of 8, 4, 4, 4 and 12, the dashes fall on
  // indexes 8, 13, 18 and 23. Upper-case digits fail, and the version digits of a uuid are not
  // looked at.
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool SeqAfter(int64_t prev, int64_t next) {
  const int64_t span = kSeqMax + 1;
  // Distance from `prev` forward to `next` on a ring of 2^31 numbers; the second % brings a
  // negative remainder into range. From 2147483647 to 0 the remainder is -2147483647, and adding
  // 2147483648 gives step 1, so the wrap counts as going on.
  const int64_t step = ((next - prev) % span + span) % span;
  // Step 0 is a repeat. Half the ring or more is taken as going back: from 5 to 4 the step is
  // 2147483647, so it is refused. Gaps forward are accepted.
  return step >= 1 && step < span / 2;
}

// Collects every fault instead of ending at the first, except when there is no map to look into.
// `out` may be null; otherwise it gets each field that could be read, even one reported as wrong,
// so a record shows what the client really sent.
std::vector<std::string> CheckEnvelope(const msgpack::object& params, Record* out) {
  std::vector<std::string> bad;
  const msgpack::object* m = single_map(params);
  if (!m) {
    bad.push_back("params not a one-element array holding a map: " + json_of(params));
    return bad;
  }
  // The size is tested first, so the loop reads four entries only when there are four. A missing
  // MsgParams has no message of its own and shows up through this key check.
  bool order = m->via.map.size == 4;
  for (uint32_t i = 0; order && i < 4; ++i)
    order = m->via.map.ptr[i].key.type == msgpack::type::STR && str_of(m->via.map.ptr[i].key) == kEnvelopeKeys[i];
  if (!order) bad.push_back("envelope keys " + keys_of(*m) + ", not MsgParams,ProtocolVer,SeqNum,SessionId");
  const msgpack::object* mp = map_get(*m, "MsgParams");
  if (out && mp) {
    out->msg_params = std::make_shared<dorvex::type::any>(*mp);
    out->msg_params_json = json_of(*mp);
    out->msg_params_bytes = bytes_of(*mp);
  }
  const msgpack::object* pv = map_get(*m, "ProtocolVer");
  if (pv && out) out->protocol_ver = str_of(*pv);
  // The type is tested as well as the text, since str_of would also accept "1.2" sent as BIN.
  if (!pv || pv->type != msgpack::type::STR || str_of(*pv) != "1.2")
    bad.push_back("ProtocolVer " + (pv ? json_of(*pv) : std::string("missing")) + ", not \"1.2\"");
  const msgpack::object* sq = map_get(*m, "SeqNum");
  // A negative number is stored too, so the caller has to test the range before using it. When
  // SeqNum is absent or not an integer, out->seq keeps the value it had.
  if (sq && is_int(*sq) && out) out->seq = int_of(*sq);
  // The type test has to come first: u64 is the valid union member only for a non-negative
  // integer.
  if (!sq || sq->type != msgpack::type::POSITIVE_INTEGER || sq->via.u64 > static_cast<uint64_t>(kSeqMax))
    bad.push_back("SeqNum " + (sq ? json_of(*sq) : std::string("missing")) + " outside 0..2147483647");
  const msgpack::object* sid = map_get(*m, "SessionId");
  if (sid && out) out->session_id = str_of(*sid);
  if (!sid || sid->type != msgpack::type::STR || !IsSessionId(str_of(*sid)))
    bad.push_back("SessionId " + (sid ? json_of(*sid) : std::string("missing")) + " not a lower-case 8-4-4-4-12 uuid");
  return bad;
}

namespace {

struct RegText {
  // One row ties a key to the RegInfo member that receives its text. CheckRegistration uses the
  // table twice, to read values and to find missing keys, so a key added here becomes both known
  // and required.
  const char* key;
  std::string RegInfo::*field;
};
const RegText kRegTexts[] = {
    {"DevDescription", &RegInfo::description}, {"DevId", &RegInfo::id},       {"DevManufacture", &RegInfo::manufacture},
    {"DevModel", &RegInfo::model},             {"DevName", &RegInfo::name},   {"DevUser", &RegInfo::user},
    {"DevVersion", &RegInfo::version},
};

// A list entry is itself a one-element array holding a map. An entry of the wrong shape is
// reported and skipped while the rest are still read, so out->nics can be shorter than the list
// and its indexes need not match those in the messages.
void check_nics(const msgpack::object& list, RegInfo* out, std::vector<std::string>& bad) {
  if (list.type != msgpack::type::ARRAY) {
    bad.push_back("DevNicList not an array: " + json_of(list));
    return;
  }
  for (uint32_t i = 0; i < list.via.array.size; ++i) {
    const msgpack::object* nic = single_map(list.via.array.ptr[i]);
    if (!nic || keys_of(*nic) != "IP,MacAddr") {
      bad.push_back("DevNicList[" + std::to_string(i) + "] not [{\"IP\", \"MacAddr\"}]: " +
                    json_of(list.via.array.ptr[i]));
      continue;
    }
    const msgpack::object& ip = nic->via.map.ptr[0].val;
    const msgpack::object& mac = nic->via.map.ptr[1].val;
    if (ip.type != msgpack::type::STR || mac.type != msgpack::type::STR)
      bad.push_back("DevNicList[" + std::to_string(i) + "] holds a non-text");
    // Stored even after the complaint about a non-text, in which case str_of gives "" or the raw
    // bytes of a BIN.
    out->nics.emplace_back(str_of(ip), str_of(mac));
  }
}

void check_manifest(const msgpack::object& v, RegInfo* out, std::vector<std::string>& bad) {
  // Set before the shape is checked: it says that the key was sent, not that its content is right.
  out->has_manifest = true;
  const msgpack::object* m = single_map(v);
  const std::string keys = m ? keys_of(*m) : "";
  if (!m || (keys != "DevPort" && keys != "DevPort,DevProtocol")) {
    bad.push_back("DevManifestInfo not [{\"DevPort\"(, \"DevProtocol\")}]: " + json_of(v));
    return;
  }
  const msgpack::object& port = m->via.map.ptr[0].val;
  out->port = int_of(port);
  // The type test refuses negative numbers and non-integers, the second test refuses 0. There is
  // no upper limit here.
  if (port.type != msgpack::type::POSITIVE_INTEGER || out->port <= 0)
    bad.push_back("DevPort " + json_of(port) + " not above 0");
  if (m->via.map.size == 2) {
    out->has_protocol = true;
    const msgpack::object& proto = m->via.map.ptr[1].val;
    out->protocol = str_of(proto);
    if (proto.type != msgpack::type::STR || (out->protocol != "HTTP" && out->protocol != "HTTPS"))
      bad.push_back("DevProtocol " + json_of(proto) + " not \"HTTP\" or \"HTTPS\"");
  }
}

}  // namespace

// Checks the record key by key in wire order, then looks for the required keys that did not come.
// DevManifestInfo is optional, so its absence is not reported.
std::vector<std::string> CheckRegistration(const msgpack::object& msg_params, RegInfo* out) {
  std::vector<std::string> bad;
  RegInfo scratch;
  // With a place to write to in every case, neither the code below nor its helpers need to test
  // `out`.
  if (!out) out = &scratch;
  const msgpack::object* m = single_map(msg_params);
  if (!m) {
    bad.push_back("registration record not a one-element array holding a map: " + json_of(msg_params));
    return bad;
  }
  std::string prev;
  for (uint32_t i = 0; i < m->via.map.size; ++i) {
    const msgpack::object_kv& kv = m->via.map.ptr[i];
    const std::string key = str_of(kv.key);
    out->keys.push_back(key);
    if (kv.key.type != msgpack::type::STR) bad.push_back("registration key " + json_of(kv.key) + " not a text");
    // Strictly ascending by bytes, so a duplicate key is reported as well. `prev` moves on even
    // after a fault: in DevId, DevUser, DevModel, DevName only DevModel is reported.
    if (i > 0 && !(prev < key)) bad.push_back("registration key " + key + " not after " + prev);
    prev = key;
    bool known = false;
    for (const RegText& t : kRegTexts) {
      if (key != t.key) continue;
      known = true;
      // Writes through the member pointer of the row. A value of the wrong type is still stored in
      // the form str_of gives it.
      out->*t.field = str_of(kv.val);
      if (kv.val.type != msgpack::type::STR) bad.push_back(key + " " + json_of(kv.val) + " not a text");
    }
    if (key == "DevNicList") {
      known = true;
      check_nics(kv.val, out, bad);
    } else if (key == "DevManifestInfo") {
      known = true;
      check_manifest(kv.val, out, bad);
    }
    if (!known) bad.push_back("registration key " + key + " unknown");
  }
  for (const RegText& t : kRegTexts)
    if (!map_get(*m, t.key)) bad.push_back(std::string("registration key ") + t.key + " missing");
  if (!map_get(*m, "DevNicList")) bad.push_back("registration key DevNicList missing");
  return bad;
}

int TestPort(int index) { return Sys_Port(kTestPortBase + index); }

// ---- the server ----

namespace {

struct Conn {
  // Given out from next_conn, which starts at 1, and not reused when a socket id comes back. That
  // leaves 0 free to mean the newest connection, all connections or an unknown one, depending on
  // the call.
  int n = 0;
  dorvex::Socket socket;
  // Drop clears this before it disconnects. The entry itself stays until OnDisconnect erases it,
  // and in between nothing new is addressed to it.
  bool open = true;
  bool registered = false;  // its registration was accepted
};

// An answer waiting for its time.
struct Delayed {
  // On the clock of now_ms, not a delay.
  int64_t due_ms;
  dorvex::Socket socket;
  std::shared_ptr<dorvex::Response> response;
};

}  // namespace

struct Server::State {
  explicit State(const Options& o) : options(o) {}

  Options options;
  // Declared before the server that is built on it: members are destroyed in reverse order, so the
  // loop outlasts the server.
  dorvex::EventLoop loop;
  std::shared_ptr<dorvex::Handler> handler;
  std::unique_ptr<dorvex::TCPServer> server;
  // Not guarded by mu. Start, StopListening and the destructor must therefore not run at the same
  // time on different threads.
  bool listening = false;

  // Guards the members below it, other than the condition variables and the thread itself. It is
  // not recursive: Add, Anomaly, ConnOf, SocketOf and AnswerFor take it themselves, so they must
  // be called without it.
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::vector<Record> records;
  std::vector<std::string> anomalies;
  std::map<int, Conn> conns;  // by socket id
  int next_conn = 1;
  std::map<std::string, Answer> scripts;
  // Answers used up one per request, ahead of the standing one in `scripts`.
  std::map<std::string, std::deque<Answer>> queued;
  // Kept by session and not by connection, so a client that reconnects with the same session id
  // must go on counting. Server::Clear does not reset it.
  std::map<std::string, int64_t> last_seq;  // by session id
  // One count for all connections and all enveloped pushes. It is raised before use, so the first
  // push carries 1, and a single client may see gaps.
  int64_t push_seq = 0;
  bool xpt_notify = false;  // "SysXptChanged" after each accepted "SysSetXptBA"

  // Late answers, sent by their own thread.
  std::vector<Delayed> delayed;
  std::condition_variable delay_cv;
  bool stopping = false;
  std::thread delay_thread;

  // Stamps the record, appends it and wakes the waiters, which test their condition again under
  // the same mutex.
  void Add(Record r) {
    r.server = options.index;
    r.at_ms = now_ms();
    std::lock_guard<std::mutex> lk(mu);
    records.push_back(std::move(r));
    cv.notify_all();
  }
  void Anomaly(const Record& r, const std::string& what) {
    char head[96];
    // Only the numbers go through the fixed buffer. The method name comes from the client and can
    // have any length, so it is appended as a string.
    snprintf(head, sizeof head, "server %d conn %d msgid %u '", options.index, r.conn, r.msgid);
    std::lock_guard<std::mutex> lk(mu);
    anomalies.push_back(head + r.method + "': " + what);
    cv.notify_all();
  }
  int ConnOf(const dorvex::Socket& s) {
    std::lock_guard<std::mutex> lk(mu);
    auto it = conns.find(s.GetId());
    return it == conns.end() ? 0 : it->second.n;
  }
  // The socket of connection n (0: newest open one); empty when none.
  dorvex::Socket SocketOf(int n) {
    std::lock_guard<std::mutex> lk(mu);
    const Conn* best = nullptr;
    for (const auto& [id, c] : conns) {
      if (!c.open) continue;
      // The map is ordered by socket id, which says nothing about age, so the newest connection is
      // found by comparing the numbers. The socket is returned as a copy because the entry may be
      // erased once mu is released.
      if (n == 0 ? (!best || c.n > best->n) : c.n == n) best = &c;
    }
    return best ? best->socket : dorvex::Socket();
  }
  // Order of choice: a queued answer, the standing script, nil for the methods in kNilAnswered, a
  // canned result, the echo, and last an "unknown method" error. With one queued answer and a
  // script, the first request gets the queued one and later ones the script.
  Answer AnswerFor(const std::string& method) {
    {
      std::lock_guard<std::mutex> lk(mu);
      auto q = queued.find(method);
      if (q != queued.end() && !q->second.empty()) {
        Answer a = q->second.front();
        q->second.pop_front();
        return a;
      }
      auto s = scripts.find(method);
      if (s != scripts.end()) return s->second;
    }
    for (const char* m : kNilAnswered)
      if (method == m) return Answer::Ok();
    if (DefaultResult(method).kind() != Value::kNil) return Answer::Ok(DefaultResult(method));
    if (echoes(method)) return Answer::Echo();
    return Answer::Fail(Value::Arr({"unknown method", 1}));
  }

  void OnConnect(const dorvex::Socket& s) {
    Record r;
    r.kind = Record::kConnect;
    {
      std::lock_guard<std::mutex> lk(mu);
      Conn& c = conns[s.GetId()];
      c.n = next_conn++;
      c.socket = s;
      // Taken while mu is held; Add locks mu again, so it has to wait until this block has ended.
      r.conn = c.n;
    }
    Add(r);
  }
  void OnDisconnect(const dorvex::Socket& s, const dorvex::Error& e) {
    Record r;
    r.kind = Record::kDisconnect;
    r.error = e.Code();
    {
      std::lock_guard<std::mutex> lk(mu);
      auto it = conns.find(s.GetId());
      if (it == conns.end()) return;  // a connection refused after a stop
      // Read before the entry is erased. The registration goes with the entry, so a client that
      // comes back must register again before AfterAnswer notifies it.
      r.conn = it->second.n;
      // The handle goes: nothing more is sent on it.
      conns.erase(it);
    }
    Add(r);
  }
  void OnRequest(const dorvex::Socket& s, const dorvex::Request& q);
  void OnNotify(const dorvex::Socket& s, const dorvex::Notify& n);
  // The response brings its own request along, which supplies the method name. Nothing is checked
  // here: the envelope rules apply to requests and notifications only.
  void OnAnswer(const dorvex::Socket& s, const dorvex::Response& p) {
    Record r;
    r.kind = Record::kAnswer;
    r.conn = ConnOf(s);
    r.msgid = p.msgid;
    r.method = p.request.method;
    r.value = std::make_shared<dorvex::type::any>(p.result);
    r.json = json_of(p.result.object());
    r.bytes = bytes_of(p.result.object());
    r.error_value = std::make_shared<dorvex::type::any>(p.error);
    r.error_json = json_of(p.error.object());
    Add(r);
  }
  // Ends a request of ours that gets no answer. WaitAnswer accepts this kind too, so such a wait
  // finishes here and not only at its timeout.
  void OnAskFailed(const dorvex::Socket& s, const dorvex::Request& q, const dorvex::Error& e) {
    Record r;
    r.kind = Record::kAskFailed;
    r.conn = ConnOf(s);
    r.msgid = q.msgid;
    r.method = q.method;
    r.error = e.Code();
    Add(r);
  }
  // Envelope, sequence and registration checks of a request or
  // notification; fills the envelope fields of r.
  void Check(Record& r, const msgpack::object& params);
  void Reply(const dorvex::Socket& s, uint32_t msgid, const Answer& a, const msgpack::object* msg_params);
  void DelayLoop();
  void AfterAnswer(const dorvex::Socket& s, const std::string& method, const Answer& a,
                   const std::shared_ptr<const dorvex::type::any>& msg_params);
};

namespace {

// The library's view of the server: every callback goes to the state
// while it exists.
class SimHandler : public dorvex::Handler {
 public:
  // Holds the state weakly because the state owns this handler; a shared pointer would close a
  // circle and neither would be freed.
  explicit SimHandler(const std::shared_ptr<Server::State>& st) : st_(st) {}
  void OnConnect(const dorvex::Socket& s) override {
    if (auto st = st_.lock()) st->OnConnect(s);
  }
  void OnDisconnect(const dorvex::Socket& s, const dorvex::Error& e) override {
    if (auto st = st_.lock()) st->OnDisconnect(s, e);
  }
  void OnMessage(const dorvex::Socket& s, const dorvex::Message& m) override {
    // The locked pointer keeps the state alive until the callback returns.
    auto st = st_.lock();
    if (!st) return;
    if (const auto* q = dynamic_cast<const dorvex::Request*>(&m)) {
      st->OnRequest(s, *q);
    } else if (const auto* n = dynamic_cast<const dorvex::Notify*>(&m)) {
      st->OnNotify(s, *n);
    } else if (const auto* p = dynamic_cast<const dorvex::Response*>(&m)) {
      st->OnAnswer(s, *p);
    }
  }
  void OnError(const dorvex::Socket& s, const dorvex::Message& m, const dorvex::Error& e) override {
    auto st = st_.lock();
    if (!st) return;
    // Only failed requests leave a record; an error for another kind of message is dropped.
    if (const auto* q = dynamic_cast<const dorvex::Request*>(&m)) st->OnAskFailed(s, *q, e);
  }

 private:
  std::weak_ptr<Server::State> st_;
};

}  // namespace

void Server::State::Check(Record& r, const msgpack::object& params) {
  std::vector<std::string> bad = CheckEnvelope(params, &r);
  // A number can be compared only within its session, so a message without a usable number or
  // session id is left out of the sequence check.
  if (r.seq >= 0 && !r.session_id.empty()) {
    std::lock_guard<std::mutex> lk(mu);
    auto it = last_seq.find(r.session_id);
    if (it != last_seq.end() && !SeqAfter(it->second, r.seq))
      bad.push_back("SeqNum " + std::to_string(r.seq) + " not after " + std::to_string(it->second));
    // Updated even when the number was wrong, so the count goes on from what was received: for 10,
    // 8, 9 only the 8 is reported.
    last_seq[r.session_id] = r.seq;
  }
  const msgpack::object* mp = nullptr;
  if (const msgpack::object* m = single_map(params)) mp = map_get(*m, "MsgParams");
  if (r.method == "SysHeartBeat" && (!mp || mp->type != msgpack::type::POSITIVE_INTEGER || mp->via.u64 != 0))
    bad.push_back("heartbeat MsgParams " + (mp ? json_of(*mp) : std::string("missing")) + ", not 0");
  if (r.method == "SysRegDevInfo" && mp) {
    auto reg = std::make_shared<RegInfo>();
    for (std::string& b : CheckRegistration(*mp, reg.get())) bad.push_back(std::move(b));
    // Attached even if the registration has faults, with as much as could be read.
    r.reg = reg;
  }
  // Covers every check made here, including sequence, heartbeat and registration, not the envelope
  // alone.
  r.envelope_ok = bad.empty();
  for (const std::string& b : bad) Anomaly(r, b);
}

void Server::State::OnRequest(const dorvex::Socket& s, const dorvex::Request& q) {
  Record r;
  r.kind = Record::kRequest;
  r.conn = ConnOf(s);
  r.msgid = q.msgid;
  r.method = q.method;
  r.value = std::make_shared<dorvex::type::any>(q.params);
  r.json = json_of(q.params.object());
  r.bytes = bytes_of(q.params.object());
  // Runs before Add, so whoever waits for the record finds its anomalies already listed. Faults
  // are only noted; the request is still answered.
  Check(r, q.params.object());
  // Picked before the record becomes visible, so a caller that waits for the record and then
  // changes the scripts affects later requests and not this one.
  const Answer a = AnswerFor(q.method);
  // Keeps MsgParams alive for the echo and the notifications, since `r` is moved away in the next
  // step.
  std::shared_ptr<const dorvex::type::any> mp = r.msg_params;
  Add(std::move(r));
  Reply(s, q.msgid, a, mp ? &mp->object() : nullptr);
  AfterAnswer(s, q.method, a, mp);
}

namespace {

// Notification `method` in the server envelope with MsgParams `mp` as it is.
int send_envelope(const dorvex::Socket& s, const std::string& method, const msgpack::object& mp, int64_t seq) {
  // MsgParams starts as nil because `mp` is a msgpack object, not a Value. Value::Map keeps the
  // order of its entries, so the placeholder is entry 0 of the map and is replaced below;
  // reordering the entries would break that.
  const Value env = Value::Arr({Value::Map(
      {{"MsgParams", Value()}, {"ProtocolVer", "1.2"}, {"SeqNum", Value(seq)}, {"SessionId", "server"}})});
  msgpack::zone z;
  msgpack::object o;
  env.msgpack_object(&o, z);
  o.via.array.ptr[0].via.map.ptr[0].val = mp;
  dorvex::Notify n;
  n.method = method;
  // The tree lies in zone `z` and in the memory behind `mp`, so both must still exist when it is
  // read here.
  n.params.msgpack_unpack(o);
  return n.Send(s).Code();
}

}  // namespace

// What a server does once a request is answered: a registered client gets
// the crosspoint changes that a break-away set made, as every registered
// client of a real server does.
void Server::State::AfterAnswer(const dorvex::Socket& s, const std::string& method, const Answer& a,
                                const std::shared_ptr<const dorvex::type::any>& msg_params) {
  const bool accepted = !a.silent && a.error.kind() == Value::kNil;
  if (method == "SysRegDevInfo") {
    std::lock_guard<std::mutex> lk(mu);
    auto it = conns.find(s.GetId());
    // Follows the latest answer: a refused or silent one takes away an earlier registration.
    if (it != conns.end()) it->second.registered = accepted;
    return;
  }
  if (method != "SysSetXptBA" || !accepted || !msg_params || msg_params->object().type != msgpack::type::ARRAY)
    return;
  // Targets and numbers are collected under mu and sent to afterwards, so callbacks that need mu
  // are not held up by sending. The client that made the change is among the targets if it is
  // registered.
  std::vector<std::pair<dorvex::Socket, int64_t>> to;
  {
    std::lock_guard<std::mutex> lk(mu);
    if (!xpt_notify) return;
    for (const auto& [id, c] : conns)
      if (c.open && c.registered) to.emplace_back(c.socket, ++push_seq);
  }
  for (const auto& [sock, seq] : to) send_envelope(sock, "SysXptChanged", msg_params->object(), seq);
}

void Server::State::OnNotify(const dorvex::Socket& s, const dorvex::Notify& n) {
  Record r;
  r.kind = Record::kNotify;
  r.conn = ConnOf(s);
  r.method = n.method;
  r.value = std::make_shared<dorvex::type::any>(n.params);
  r.json = json_of(n.params.object());
  r.bytes = bytes_of(n.params.object());
  Check(r, n.params.object());
  Add(std::move(r));
}

void Server::State::Reply(const dorvex::Socket& s, uint32_t msgid, const Answer& a,
                          const msgpack::object* msg_params) {
  // No response at all; the client has to run into its own timeout.
  if (a.silent) return;
  // An echo of a request without MsgParams answers with nil.
  dorvex::type::any result = a.echo ? (msg_params ? dorvex::type::any(*msg_params) : dorvex::type::any())
                                    : a.result.ToAny();
  auto resp = std::make_shared<dorvex::Response>(msgid, result, a.error.ToAny());
  if (a.delay_ms <= 0) {
    resp->Send(s);
    return;
  }
  std::lock_guard<std::mutex> lk(mu);
  delayed.push_back(Delayed{now_ms() + a.delay_ms, s, resp});
  // The new answer may be due before the one DelayLoop is sleeping for, so the thread must look
  // again.
  delay_cv.notify_all();
}

// Starts over after each wait, because it can end through a new entry, the stop or a spurious wake
// as well as through time. With 500 ms queued first and 100 ms right after, the second entry cuts
// the sleep short and is sent first. Answers still waiting at the stop are not sent.
void Server::State::DelayLoop() {
  std::unique_lock<std::mutex> lk(mu);
  while (!stopping) {
    if (delayed.empty()) {
      delay_cv.wait(lk);
      continue;
    }
    size_t first = 0;
    // A strict comparison, so of two answers due at the same time the one queued earlier goes
    // first.
    for (size_t i = 1; i < delayed.size(); ++i)
      if (delayed[i].due_ms < delayed[first].due_ms) first = i;
    const int64_t wait = delayed[first].due_ms - now_ms();
    if (wait > 0) {
      delay_cv.wait_for(lk, std::chrono::milliseconds(wait));
      continue;
    }
    Delayed d = std::move(delayed[first]);
    delayed.erase(delayed.begin() + static_cast<long>(first));
    // Sending happens without mu, so callbacks and waiters can go on. The entry was taken out of
    // the list before, since the list may change meanwhile.
    lk.unlock();
    d.response->Send(d.socket);  // refused on a closed connection: dropped
    lk.lock();
  }
}

Server::Server(const Options& options) : options_(options), state_(std::make_shared<State>(options)) {
  // Done here and not in the constructor of State, because the handler needs the shared pointer
  // that exists only once State is built.
  state_->handler = std::make_shared<SimHandler>(state_);
  state_->server = std::make_unique<dorvex::TCPServer>(state_->handler, state_->loop);
  // The thread holds a plain pointer, which is valid because the destructor joins it before giving
  // up state_.
  state_->delay_thread = std::thread([st = state_.get()] { st->DelayLoop(); });
}

Server::~Server() {
  Stop();
  {
    std::lock_guard<std::mutex> lk(state_->mu);
    // Set under mu, so DelayLoop cannot read the old value and then begin to wait after the
    // notification has passed.
    state_->stopping = true;
    state_->delay_cv.notify_all();
  }
  state_->delay_thread.join();
  // Wait until the loop has run every callback queued before this point.
  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool fired = false;
  } done;
  dorvex::Timer t(state_->loop);
  if (t.Start([](void* arg) {
        auto* d = static_cast<Done*>(arg);
        // Held during the notification too: the waiter cannot return and destroy `done` before
        // this callback has let go of it.
        std::lock_guard<std::mutex> lk(d->m);
        d->fired = true;
        d->cv.notify_all();
      }, 0, &done).Code() == dorvex::kSuccess) {
    std::unique_lock<std::mutex> lk(done.m);
    done.cv.wait_for(lk, std::chrono::seconds(30), [&] { return done.fired; });
  }
  state_->server.reset();
  state_->handler.reset();
  std::lock_guard<std::mutex> lk(state_->mu);
  state_->conns.clear();
  state_->delayed.clear();
}

int Server::Start() {
  const dorvex::Error e = state_->server->Start(options_.host, options_.port);
  if (e.Code() == dorvex::kSuccess) state_->listening = true;
  return e.Code();
}

void Server::StopListening() {
  if (state_->listening) state_->server->Stop();
  state_->listening = false;
}

void Server::Stop() {
  StopListening();
  Drop(0);
}

// 0 means all connections. Returns how many were closed by this call; one already marked closed is
// not counted again, even if its OnDisconnect is still to come.
int Server::Drop(int conn) {
  std::vector<dorvex::Socket> close;
  {
    std::lock_guard<std::mutex> lk(state_->mu);
    for (auto& [id, c] : state_->conns)
      if (c.open && (conn == 0 || c.n == conn)) {
        c.open = false;
        close.push_back(c.socket);
      }
  }
  // Outside mu, because OnDisconnect takes it.
  for (const dorvex::Socket& s : close) s.Disconnect();
  return static_cast<int>(close.size());
}

void Server::Script(const std::string& method, const Answer& a) {
  std::lock_guard<std::mutex> lk(state_->mu);
  state_->scripts[method] = a;
}

void Server::ScriptNext(const std::string& method, const Answer& a) {
  std::lock_guard<std::mutex> lk(state_->mu);
  state_->queued[method].push_back(a);
}

// Back to the defaults of AnswerFor. This also undoes SetRegistration and SetHeartbeat, which keep
// their answers in the same two maps.
void Server::ClearScripts() {
  std::lock_guard<std::mutex> lk(state_->mu);
  state_->scripts.clear();
  state_->queued.clear();
}

void Server::SetRegistration(RegMode mode, int delay_ms) {
  Answer a = Answer::Ok();
  switch (mode) {
    case RegMode::kAccept: break;
    case RegMode::kRefuse: a = Answer::Fail(Value::Arr({"refused", 1001})); break;
    case RegMode::kBusy: a = Answer::Fail(Value("busy")); break;
    case RegMode::kSilent: a = Answer::Silent(); break;
  }
  // Replaces the standing answer only; answers queued with ScriptNext still go first. A delay has
  // no effect on the silent mode, as Reply returns before looking at it.
  Script("SysRegDevInfo", a.Late(delay_ms));
}

// A negative `first` makes the mode permanent; otherwise it holds for that many heartbeats and
// then the default nil answer returns. With kError and 2, two heartbeats are refused and the third
// is accepted; with 0 the default applies at once.
void Server::SetHeartbeat(BeatMode mode, int first) {
  Answer a = Answer::Ok();
  if (mode == BeatMode::kError) a = Answer::Fail(Value::Arr({"heartbeat refused", 1002}));
  if (mode == BeatMode::kIgnore) a = Answer::Silent();
  // Both maps are changed under one lock, so no heartbeat meets a half-made setting. Script cannot
  // be used here, as it would lock mu a second time.
  std::lock_guard<std::mutex> lk(state_->mu);
  state_->queued.erase("SysHeartBeat");
  if (first < 0) {
    state_->scripts["SysHeartBeat"] = a;
    return;
  }
  state_->scripts.erase("SysHeartBeat");
  for (int i = 0; i < first; ++i) state_->queued["SysHeartBeat"].push_back(a);
}

namespace {

// Sends `params` just as given, without an envelope, which is what lets PushRaw send malformed
// ones.
int send_notify(const dorvex::Socket& s, const std::string& method, const Value& params) {
  dorvex::Notify n;
  n.method = method;
  n.params.msgpack_unpack(params.ToAny().object());
  return n.Send(s).Code();
}

}  // namespace

void Server::SetXptNotify(bool on) {
  std::lock_guard<std::mutex> lk(state_->mu);
  state_->xpt_notify = on;
}

int Server::PushRaw(const std::string& method, const Value& params, int conn) {
  const dorvex::Socket s = state_->SocketOf(conn);
  if (s.GetId() < 0) return dorvex::kBadFileDescriptor;
  return send_notify(s, method, params);
}

int Server::Push(const std::string& method, const Value& msg_params, int conn) {
  const dorvex::Socket s = state_->SocketOf(conn);
  if (s.GetId() < 0) return dorvex::kBadFileDescriptor;
  int64_t seq;
  {
    std::lock_guard<std::mutex> lk(state_->mu);
    // Used up even if the send then fails, so a failed push leaves a gap in the numbers.
    seq = ++state_->push_seq;
  }
  return send_notify(s, method,
                     Value::Arr({Value::Map({{"MsgParams", msg_params},
                                             {"ProtocolVer", "1.2"},
                                             {"SeqNum", Value(seq)},
                                             {"SessionId", "server"}})}));
}

// Sends `params` without adding an envelope. The message id returned is what WaitAnswer takes; 0
// means that there was no open connection or the send failed.
uint32_t Server::Ask(const std::string& method, const Value& params, int conn, int timeout_ms) {
  const dorvex::Socket s = state_->SocketOf(conn);
  if (s.GetId() < 0) return 0;
  dorvex::Request q(method, params.ToAny());
  return q.Send(s, timeout_ms).Code() == dorvex::kSuccess ? q.msgid : 0;
}

std::vector<Record> Server::Records() const {
  std::lock_guard<std::mutex> lk(state_->mu);
  return state_->records;
}

std::vector<Record> Server::Of(const std::string& method) const {
  std::vector<Record> out;
  // Records() returns a copy, so its elements can be moved out without touching the stored list.
  for (Record& r : Records())
    if ((r.kind == Record::kRequest || r.kind == Record::kNotify) && r.method == method) out.push_back(std::move(r));
  return out;
}

int Server::Count(const std::string& method) const { return static_cast<int>(Of(method).size()); }

std::vector<std::string> Server::Anomalies() const {
  std::lock_guard<std::mutex> lk(state_->mu);
  return state_->anomalies;
}

std::vector<int> Server::OpenConns() const {
  std::lock_guard<std::mutex> lk(state_->mu);
  std::vector<int> out;
  // The result is ordered by socket id, so it need not ascend by connection number.
  for (const auto& [id, c] : state_->conns)
    if (c.open) out.push_back(c.n);
  return out;
}

// Empties the lists but leaves connections, scripts and sequence counts alone. Counts made by
// WaitMethod and WaitKind start from nothing again.
void Server::Clear() {
  std::lock_guard<std::mutex> lk(state_->mu);
  state_->records.clear();
  state_->anomalies.clear();
}

// `pred` is tested at once and again after each record or anomaly, with mu held. It must use only
// the list it is given: calling Records, Count or another method that locks mu would block
// forever.
bool Server::WaitFor(const std::function<bool(const std::vector<Record>&)>& pred, int timeout_ms) const {
  std::unique_lock<std::mutex> lk(state_->mu);
  return state_->cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return pred(state_->records); });
}

// Counts all records since the last Clear, not just new ones: with one already there, n = 2 waits
// for one more.
bool Server::WaitMethod(const std::string& method, int n, int timeout_ms) const {
  return WaitFor(
      [&](const std::vector<Record>& rs) {
        int c = 0;
        for (const Record& r : rs)
          c += (r.kind == Record::kRequest || r.kind == Record::kNotify) && r.method == method;
        return c >= n;
      },
      timeout_ms);
}

bool Server::WaitKind(Record::Kind kind, int n, int timeout_ms) const {
  return WaitFor(
      [&](const std::vector<Record>& rs) {
        int c = 0;
        for (const Record& r : rs) c += r.kind == kind;
        return c >= n;
      },
      timeout_ms);
}

// Looks only at answers and failures, since a client request can carry the same message id. `*out`
// is copied under mu and stays untouched on a timeout.
bool Server::WaitAnswer(uint32_t msgid, Record* out, int timeout_ms) const {
  return WaitFor(
      [&](const std::vector<Record>& rs) {
        for (const Record& r : rs)
          if ((r.kind == Record::kAnswer || r.kind == Record::kAskFailed) && r.msgid == msgid) {
            if (out) *out = r;
            return true;
          }
        return false;
      },
      timeout_ms);
}

// Sorted by value and without duplicates: 5, 3 on one server and 3, 4 on another give 3, 4, 5. A
// result shorter than the number of messages shows that a number was used more than once.
std::vector<int64_t> SeqNums(const std::vector<const Server*>& servers) {
  std::vector<int64_t> out;
  for (const Server* s : servers)
    for (const Record& r : s->Records())
      if ((r.kind == Record::kRequest || r.kind == Record::kNotify) && r.seq >= 0) out.push_back(r.seq);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Returns the process id once the program has printed "listening", or -1. The caller then owns the
// child and has to end it and wait for it.
pid_t SpawnProcess(const std::string& program, int port, const std::vector<std::string>& args) {
  // Everything the child needs is made before the fork: between fork and
  // exec only async-signal-safe calls are made.
  std::vector<std::string> all = {program, "-p", std::to_string(port)};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `all`, so that list must not change from here on.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the new program. The copy that dup2 makes on
  // descriptor 1 does not inherit the flag, so standard output stays connected.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (pid == 0) {
    // Ends with the test that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no signal would come. A changed
    // parent id shows that case.
    if (getppid() != parent) _exit(1);
    dup2(fds[1], 1);
    execv(argv[0], argv.data());
    // _exit and not exit, so the child does not run the parent's exit handlers or flush its copied
    // output buffers.
    _exit(127);
  }
  // While the parent kept its write end open, read would not report the end of the output if the
  // child died early.
  close(fds[1]);
  // Ready once the program says it listens.
  std::string got;
  const int64_t until = now_ms() + 30000;
  while (got.find("listening") == std::string::npos && now_ms() < until) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) != 1) continue;
    char buf[256];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    // Collected over several reads, because the word can arrive in pieces such as "list" and
    // "ening".
    got.append(buf, static_cast<size_t>(n));
  }
  // From here the child's writes to standard output fail, and SIGPIPE ends it unless it ignores
  // that signal, as kes-qwnet-sim does.
  close(fds[0]);
  if (got.find("listening") == std::string::npos) {
    kill(pid, SIGKILL);
    // Collects the killed child so that it does not remain as a zombie.
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

}  // namespace qwsim
