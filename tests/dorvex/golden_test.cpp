// The library's bytes against an independent MessagePack implementation
// (the system Python's msgpack module), in both directions.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "msg_testutil.h"

using dorvex::Notify;
using dorvex::Request;
using dorvex::Response;
using dorvex::type::any;
using namespace msgtest;

namespace {

// Packs the same named messages once with a Python script and once with the library, then compares
// the bytes as hex text. PythonBytes runs the script and reads one line per message, the name, a
// blank and the hex; OurBytes builds its messages under the same names. The test joins both maps
// by name, so a message added on one side must be added on the other.
std::map<std::string, std::string> PythonBytes() {
  std::map<std::string, std::string> out;
  std::string cmd(KES_SYSTEM_PYTHON);
  // Standard error joins the pipe, so that a complaint from the interpreter is seen below and not
  // lost.
  cmd.append(" ").append(KES_GOLDEN_SCRIPT).append(" 2>&1");
  FILE* f = popen(cmd.c_str(), "r");
  // An empty map is enough to report the failure, as the size check in the test then stops it.
  if (!f) return out;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  pclose(f);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    size_t sp = line.find(' ');
    // A line without a blank cannot be a name with its bytes, so it is reported as a failure and
    // not stored.
    if (sp == std::string::npos) {
      ADD_FAILURE() << "python says: " << line << " (scripts/deps.sh installs python3-msgpack)";
    } else {
      out[line.substr(0, sp)] = line.substr(sp + 1);
    }
    pos = nl + 1;
  }
  return out;
}

Request Req(uint32_t id, const std::string& method, const any& params) {
  Request r(method, params);
  // Set after construction, so that the packed bytes do not depend on the id the constructor left.
  r.msgid = id;
  return r;
}

std::map<std::string, std::string> OurBytes() {
  std::map<std::string, std::string> out;
  out["request_ping"] = PackHex(Req(7, "Ping", any(std::vector<int>{})));
  // The ids sit at the borders of MessagePack's integer sizes: 255 is cc ff, 256 is cd 01 00, and
  // 65536 is ce 00 01 00 00.
  out["request_id255"] = PackHex(Req(255, "m", any()));
  out["request_id256"] = PackHex(Req(256, "m", any()));
  out["request_id65536"] = PackHex(Req(65536, "m", any()));
  out["request_idmax"] = PackHex(Req(4294967295u, "m", any()));
  Notify a;
  a.method = "A";
  out["notify_a"] = PackHex(a);
  out["response_one"] = PackHex(Response(7, any(1), any()));
  // A map of mixed values, built by hand.
  msgpack::zone zone;
  msgpack::object err;
  err.type = msgpack::type::MAP;
  err.via.map.size = 2;
  // The object only points to its pairs, which live in the zone. The zone must therefore last
  // until err is packed, and the size above must match the pairs filled in.
  err.via.map.ptr = static_cast<msgpack::object_kv*>(zone.allocate_align(2 * sizeof(msgpack::object_kv)));
  err.via.map.ptr[0] = {msgpack::object(std::string("code"), zone), msgpack::object(-3)};
  err.via.map.ptr[1] = {msgpack::object(std::string("text"), zone), msgpack::object(std::string("bad"), zone)};
  out["response_error"] = PackHex(Response(42, any(), any(err)));
  std::map<std::string, std::vector<int>> k = {{"k", {1, -2}}};
  // The integers lie on both sides of format changes: 127 fits in one byte and 128 does not, -33
  // is just below the one-byte negatives, and -2147483649 needs 64 bits. The 40 characters are too
  // many for the short string form, which ends at 31.
  msgpack::type::tuple<msgpack::type::nil_t, bool, bool, int, int, int, int, int, int, int, int64_t, uint64_t,
                       double, std::string, std::string, std::vector<char>, msgpack::type::ext,
                       std::map<std::string, std::vector<int>>, std::vector<int>, std::map<std::string, int>>
      mixed(msgpack::type::nil_t(), true, false, 0, 127, 128, 65535, -1, -33, -129, -2147483649LL, 1ULL << 63, 1.5,
            "\xC3\xA9/\t", std::string(40, 'x'), std::vector<char>{'\0', '\xff'}, msgpack::type::ext(5, "\x01", 1), k,
            std::vector<int>{}, std::map<std::string, int>{});
  out["request_mixed"] = PackHex(Req(9, "Mixed", any(mixed)));
  Notify lng;
  // 300 characters need a 16-bit length, and the 70000 of the next line a 32-bit one.
  lng.method = std::string(300, 'n');
  lng.params = std::string(70000, 'y');
  out["notify_long"] = PackHex(lng);
  return out;
}

TEST(Golden, SameBytesAsAnIndependentImplementation) {
  std::map<std::string, std::string> py = PythonBytes();
  std::map<std::string, std::string> ours = OurBytes();
  ASSERT_EQ(ours.size(), py.size()) << "python3-msgpack must be installed for " KES_SYSTEM_PYTHON;
  for (const auto& [name, hex] : ours) {
    SCOPED_TRACE(name);
    // Looked up with count first, because the operator[] below would insert an empty entry for a
    // missing name.
    ASSERT_TRUE(py.count(name));
    EXPECT_EQ(py[name], hex);
    // Its bytes read by the library and written again give the same bytes.
    dorvex::Received r = Read(Bytes(py[name]));
    ASSERT_NE(dorvex::Received::kMalformed, r.kind);
    EXPECT_EQ(py[name], RepackHex(r));
  }
}

}  // namespace
