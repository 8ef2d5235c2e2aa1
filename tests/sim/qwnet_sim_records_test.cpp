// The QW-NET stand-in's records and checks: values built by hand against
// an independent MessagePack implementation (the system Python's
// msgpack), and the envelope and registration checks against good and bad
// records.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "qwnet_sim.h"

using qwsim::Value;

namespace {

// Lower-case hex in groups of 8, 4, 4, 4 and 12 digits, the form the session id check accepts.
// Envelope uses it by default, and the same id in upper case is one of the fault cases below.
const char kSid[] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

// Two lower-case digits per byte, high half first. The loop variable is unsigned because a signed
// char of 0x80 or more would shift to a negative index into the digit table.
std::string Hex(const std::string& b) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Reads the digits in pairs, so "ff" gives the one byte 0xFF. An odd last digit is dropped, and a
// pair that does not start with a hex digit makes std::stoi throw.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Runs the packing script and maps each record name to its bytes in hex. The script's output is
// one record per line, name first, then one space and the digits. Hex writes digits in the same
// form, so tests can compare the strings directly.
std::map<std::string, std::string> PythonHex() {
  std::map<std::string, std::string> out;
  const std::string cmd = std::string(KES_SYSTEM_PYTHON) + " " + KES_GOLDEN_SCRIPT + " 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  // An empty map needs no report here, since the tests assert that a name is present before they
  // read it.
  if (!f) return out;
  char line[8192];
  while (fgets(line, sizeof line, f)) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    const size_t sp = l.find(' ');
    if (sp == std::string::npos) {
      ADD_FAILURE() << "python says: " << l << " (scripts/deps.sh installs python3-msgpack)";
      continue;
    }
    // The first space ends the name. A name that comes twice keeps its last value.
    out[l.substr(0, sp)] = l.substr(sp + 1);
  }
  pclose(f);
  return out;
}

// Builds a one-element array around a map whose keys stand in the order CheckEnvelope demands;
// another order is a fault of its own. Nothing is checked here, so tests can pass a negative
// sequence number, text in its place or a malformed session id.
Value Envelope(Value msg_params, Value seq, Value sid = kSid) {
  return Value::Arr({Value::Map(
      {{"MsgParams", std::move(msg_params)}, {"ProtocolVer", "1.2"}, {"SeqNum", std::move(seq)}, {"SessionId", std::move(sid)}})});
}

// Builds a registration record with its keys in ascending order, which CheckRegistration requires.
// DevManifestInfo belongs between DevId and DevManufacture, hence the two lists joined at the end.
// A nil manifest leaves its key out altogether, while a nil NIC list stays in the record as a nil
// value and so can be tested as a fault.
Value Registration(Value manifest, Value nics) {
  std::vector<std::pair<std::string, Value>> m = {{"DevDescription", "desk"}, {"DevId", "id-1"}};
  if (manifest.kind() != Value::kNil) m.emplace_back("DevManifestInfo", std::move(manifest));
  std::vector<std::pair<std::string, Value>> rest = {{"DevManufacture", "maker"}, {"DevModel", "KM-1"},
                                                     {"DevName", "panel"},        {"DevNicList", std::move(nics)},
                                                     {"DevUser", "user"},         {"DevVersion", "2.60"}};
  m.insert(m.end(), rest.begin(), rest.end());
  return Value::Arr({Value::Map(std::move(m))});
}

TEST(QwnetSimRecords, HandBuiltValuesMatchAnIndependentPacker) {
  std::map<std::string, std::string> ours;
  ours["push_envelope"] = Hex(Envelope(Value::Arr({2, Value::Arr({Value::Arr({5, Value::Arr({1, 2})}),
                                                                  Value::Arr({6, Value::Arr({})})})}),
                                       1, "server")
                                  .Pack());
  ours["client_heartbeat"] = Hex(Envelope(0, Value(int64_t{2147483647})).Pack());
  ours["registration"] =
      Hex(Registration(Value::Arr({Value::Map({{"DevPort", 443}, {"DevProtocol", "HTTPS"}})}),
                       Value::Arr({Value::Arr({Value::Map({{"IP", "10.0.0.1"}, {"MacAddr", "00:11:22:33:44:55"}})})}))
              .Pack());
  // The array of three packs as 93, then 00 for 0, ff for -1, and 92 01 02 for the inner array of
  // two.
  ours["subscription"] = Hex(Value::Arr({0, -1, Value::Arr({1, 2})}).Pack());
  // The integers lie on both sides of MessagePack's size steps: 127 is the single byte 7f but 128
  // becomes cc 80, and -1 is ff but -33 becomes d0 df. The binary value is given its length of 2
  // because it starts with a NUL, which would end a plain C string.
  ours["values"] = Hex(Value::Arr({Value(), 0, 127, 128, -1, -33, Value(int64_t{2147483647}),
                                   Value(int64_t{-2147483648LL}), "CAM 1", Value::Bin(std::string("\0x", 2)),
                                   Value::Arr({}), Value::Map({})})
                           .Pack());
  const auto py = PythonHex();
  // Only names built here are compared. The script may print more, such as registration_bare,
  // which the next test uses.
  for (const auto& [name, hex] : ours) {
    ASSERT_TRUE(py.count(name)) << name;
    EXPECT_EQ(py.at(name), hex) << name;
  }
  // The protocol's own example of a source subscription.
  EXPECT_EQ("9300ff920102", ours["subscription"]);
}

// Registration records packed by Python, read back through the checks.
TEST(QwnetSimRecords, RegistrationRecordsFromAnIndependentPackerPass) {
  const auto py = PythonHex();
  struct Case {
    const char* name;
    int64_t port;
    // Tells a missing protocol from an empty one: the bare record has a manifest with port 80 but
    // no protocol, so it expects false and an empty string.
    bool has_protocol;
    const char* protocol;
    size_t nics;
  } cases[] = {{"registration", 443, true, "HTTPS", 1}, {"registration_bare", 80, false, "", 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(py.count(c.name)) << c.name;
    const std::string bytes = Unhex(py.at(c.name));
    // The handle owns the memory of the unpacked objects, so it has to outlive every use of
    // oh.get().
    msgpack::object_handle oh = msgpack::unpack(bytes.data(), bytes.size());
    qwsim::RegInfo reg;
    EXPECT_TRUE(qwsim::CheckRegistration(oh.get(), &reg).empty()) << c.name;
    EXPECT_TRUE(reg.has_manifest) << c.name;
    EXPECT_EQ(c.port, reg.port) << c.name;
    EXPECT_EQ(c.has_protocol, reg.has_protocol) << c.name;
    EXPECT_EQ(c.protocol, reg.protocol) << c.name;
    EXPECT_EQ(c.nics, reg.nics.size()) << c.name;
  }
  const std::string bytes = Unhex(py.at("registration"));
  msgpack::object_handle oh = msgpack::unpack(bytes.data(), bytes.size());
  qwsim::RegInfo reg;
  // The returned faults are ignored because the loop above already expects none for this record;
  // only the fields read out matter now.
  qwsim::CheckRegistration(oh.get(), &reg);
  EXPECT_EQ("id-1", reg.id);
  EXPECT_EQ("panel", reg.name);
  EXPECT_EQ("user", reg.user);
  EXPECT_EQ("KM-1", reg.model);
  EXPECT_EQ("maker", reg.manufacture);
  EXPECT_EQ("2.60", reg.version);
  EXPECT_EQ("desk", reg.description);
  EXPECT_EQ((std::pair<std::string, std::string>("10.0.0.1", "00:11:22:33:44:55")), reg.nics.at(0));
  const std::vector<std::string> keys = {"DevDescription", "DevId",      "DevManifestInfo", "DevManufacture", "DevModel",
                                         "DevName",        "DevNicList", "DevUser",         "DevVersion"};
  EXPECT_EQ(keys, reg.keys);
}

// Each record breaks one rule and keeps the others, so exactly one line must come back. This also
// pins what is no fault: empty texts, an empty NIC list and a missing manifest. The bare map lacks
// most keys yet still gives one line, so a wrong outer shape must end the check.
TEST(QwnetSimRecords, RegistrationFaultsAreNamed) {
  const Value nic = Value::Arr({Value::Arr({Value::Map({{"IP", "10.0.0.1"}, {"MacAddr", "m"}})})});
  struct Case {
    const char* what;
    Value record;
    const char* fault;  // part of the one expected line
  } cases[] = {
      {"port 0 in a manifest", Registration(Value::Arr({Value::Map({{"DevPort", 0}})}), nic), "DevPort 0 not above 0"},
      {"protocol FTP", Registration(Value::Arr({Value::Map({{"DevPort", 21}, {"DevProtocol", "FTP"}})}), nic),
       "DevProtocol \"FTP\""},
      {"manifest not in an array", Registration(Value::Map({{"DevPort", 21}}), nic), "DevManifestInfo not"},
      {"NIC keys swapped", Registration(Value(), Value::Arr({Value::Arr({Value::Map({{"MacAddr", "m"}, {"IP", "i"}})})})),
       "DevNicList[0]"},
      {"NIC list nil", Registration(Value(), Value()), "DevNicList not an array"},
      {"keys out of order",
       Value::Arr({Value::Map({{"DevId", "i"}, {"DevDescription", "d"}, {"DevManufacture", ""}, {"DevModel", ""},
                               {"DevName", ""}, {"DevNicList", Value::Arr({})}, {"DevUser", ""}, {"DevVersion", ""}})}),
       "DevDescription not after DevId"},
      {"key missing",
       Value::Arr({Value::Map({{"DevDescription", "d"}, {"DevId", "i"}, {"DevManufacture", ""}, {"DevModel", ""},
                               {"DevName", ""}, {"DevNicList", Value::Arr({})}, {"DevUser", ""}})}),
       "DevVersion missing"},
      {"bare map", Value::Map({{"DevId", "i"}}), "not a one-element array"},
  };
  for (const Case& c : cases) {
    const dorvex::type::any a = c.record.ToAny();
    const auto bad = qwsim::CheckRegistration(a.object(), nullptr);
    // The size is asserted first because the next line reads bad[0]. The message tests for an
    // empty list for the same reason.
    ASSERT_EQ(1u, bad.size()) << c.what << ": " << (bad.empty() ? "" : bad[0] + " ...");
    EXPECT_NE(std::string::npos, bad[0].find(c.fault)) << c.what << ": " << bad[0];
  }
}

// SeqNum runs from 0 to 2147483647: the upper limit passes, while 2147483648 and -1 are faults. As
// with registrations, a wrong outer shape gives one line and no further complaints about the keys
// inside.
TEST(QwnetSimRecords, EnvelopeChecks) {
  struct Case {
    const char* what;
    Value params;
    const char* fault;  // nullptr: no fault
  } cases[] = {
      {"good", Envelope(Value(), 1), nullptr},
      {"good, largest SeqNum", Envelope(0, Value(int64_t{2147483647})), nullptr},
      {"SeqNum 2^31", Envelope(0, Value(int64_t{2147483648LL})), "SeqNum 2147483648"},
      {"SeqNum negative", Envelope(0, -1), "SeqNum -1"},
      {"SeqNum as text", Envelope(0, "1"), "SeqNum \"1\""},
      {"version 1.3", Value::Arr({Value::Map({{"MsgParams", 0}, {"ProtocolVer", "1.3"}, {"SeqNum", 1}, {"SessionId", kSid}})}),
       "ProtocolVer \"1.3\""},
      {"upper-case session id", Envelope(0, 1, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), "SessionId"},
      {"session id without dashes", Envelope(0, 1, "0f1e2d3c04b5a0697808796-a5b4c3d2e1f0"), "SessionId"},
      {"empty session id", Envelope(0, 1, ""), "SessionId \"\""},
      {"keys in another order",
       Value::Arr({Value::Map({{"SeqNum", 1}, {"MsgParams", 0}, {"ProtocolVer", "1.2"}, {"SessionId", kSid}})}),
       "envelope keys SeqNum,MsgParams,ProtocolVer,SessionId"},
      {"extra key",
       Value::Arr({Value::Map(
           {{"MsgParams", 0}, {"ProtocolVer", "1.2"}, {"SeqNum", 1}, {"SessionId", kSid}, {"X", 1}})}),
       "envelope keys"},
      {"two elements", Value::Arr({Value::Map({{"MsgParams", 0}}), 1}), "one-element array"},
      {"bare map", Value::Map({{"MsgParams", 0}}), "one-element array"},
      {"nil", Value(), "one-element array"},
  };
  for (const Case& c : cases) {
    const dorvex::type::any a = c.params.ToAny();
    qwsim::Record r;
    const auto bad = qwsim::CheckEnvelope(a.object(), &r);
    // A good case must leave here, as it has no fault line to compare. The bad.at(0) in the
    // message is evaluated only when the expectation fails, and then the list is not empty.
    if (!c.fault) {
      EXPECT_TRUE(bad.empty()) << c.what << ": " << bad.at(0);
      EXPECT_EQ(kSid, r.session_id) << c.what;
      EXPECT_EQ("1.2", r.protocol_ver) << c.what;
      continue;
    }
    ASSERT_EQ(1u, bad.size()) << c.what << ": " << (bad.empty() ? "" : bad[0] + " ...");
    EXPECT_NE(std::string::npos, bad[0].find(c.fault)) << c.what << ": " << bad[0];
  }
  // The fields are read out whatever the key order.
  const dorvex::type::any a = Value::Arr({Value::Map({{"SeqNum", 9},
                                                      {"SessionId", kSid},
                                                      {"ProtocolVer", "1.2"},
                                                      {"MsgParams", Value::Arr({Value::Arr({10, 0, 0})})}})})
                                  .ToAny();
  qwsim::Record r;
  // This key order is itself a fault, so the result is not looked at; the point is that the record
  // is filled all the same.
  qwsim::CheckEnvelope(a.object(), &r);
  EXPECT_EQ(9, r.seq);
  EXPECT_EQ("[[10,0,0]]", r.msg_params_json);
  // The raw bytes cover the parameters alone, without the envelope: 91 and 93 open the two arrays,
  // 0a is 10, then two zeros.
  EXPECT_EQ("91930a0000", Hex(r.msg_params_bytes));
}

// Each kind of damage is applied to a default result and compared with a value written out by
// hand. The oversized integer replaces only the first, innermost number, 7, and the short and
// extra forms change the end of the inner record, not the outer list.
TEST(QwnetSimRecords, MalformedResultsSpoilTheDefaults) {
  const Value xpt = qwsim::DefaultResult("SysGetXpt");  // [[[7,1],1,5]]
  const Value name = qwsim::DefaultResult("SysGetSrcName");  // [[3,1,"CAM 1"]]
  struct Case {
    const char* what;
    Value got, want;
  } cases[] = {
      {"map for array", qwsim::Malformed(xpt, qwsim::kMapForArray), Value::Map({{"x", xpt}})},
      {"int 2^31", qwsim::Malformed(xpt, qwsim::kInt2p31),
       Value::Arr({Value::Arr({Value::Arr({Value(int64_t{2147483648LL}), 1}), 1, 5})})},
      {"bin texts", qwsim::Malformed(name, qwsim::kBinTexts), Value::Arr({Value::Arr({3, 1, Value::Bin("CAM 1")})})},
      {"short records", qwsim::Malformed(name, qwsim::kShortRecords), Value::Arr({Value::Arr({3, 1})})},
      {"extra elements", qwsim::Malformed(name, qwsim::kExtraElements), Value::Arr({Value::Arr({3, 1, "CAM 1", 99})})},
  };
  // Comparing packed bytes also compares types: "CAM 1" starts with a5 as text but with c4 05 as
  // binary.
  for (const Case& c : cases) EXPECT_EQ(Hex(c.want.Pack()), Hex(c.got.Pack())) << c.what;
  EXPECT_EQ(Value::kNil, qwsim::DefaultResult("SysSetXpt").kind());
}

// Numbers count modulo 2^31, and a forward jump is allowed. From 2147483640 to 3 is 11 steps
// ahead, so it counts as after. From 0 to 2147483647 is one step back, so it does not, and neither
// does a repeat.
TEST(QwnetSimRecords, SequenceNumbersWrapAndMayJump) {
  struct Case {
    int64_t prev, next;
    bool after;
  } cases[] = {
      {1, 2, true},          {1, 5, true},  {2, 2, false}, {5, 3, false}, {2147483647, 0, true},
      {2147483640, 3, true}, {0, 2147483647, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.after, qwsim::SeqAfter(c.prev, c.next)) << c.prev << " -> " << c.next;
  EXPECT_TRUE(qwsim::IsSessionId(kSid));
}

}  // namespace
