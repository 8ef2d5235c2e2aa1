// Parameter records: bytes against an independent MessagePack
// implementation (the system Python's msgpack module), the accepted forms
// of received records and the malformed ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <typeinfo>

#include "qwnet/qwnet_dto.h"

using namespace qwnet;

namespace {

// The reader's failures can be caught as std::bad_cast, and the last test does so. This stops the
// build if the library's error type no longer derives from it.
static_assert(std::is_base_of_v<std::bad_cast, msgpack::type_error>);

std::string Hex(const std::string& b) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  // The loop variable is unsigned because a signed char from 0x80 up would be negative and index
  // outside the digit table. Byte 0x93 gives 9, then 3.
  for (unsigned char c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

std::string Bytes(const std::string& hex) {
  std::string out;
  // Takes two digits at a time: "93" becomes the byte 0x93. A single digit left at the end is
  // ignored, and text that isn't hex makes stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

template <typename T>
std::string PackHex(const T& v) {
  msgpack::sbuffer buf;
  msgpack::pack(buf, v);
  return Hex(std::string(buf.data(), buf.size()));
}

// Reads the bytes as T the way the dispatchers do.
template <typename T>
T ReadAs(const std::string& hex) {
  const std::string b = Bytes(hex);
  // The handle owns the memory the unpacked object lives in, so it has to stay alive until the
  // record has been read out of it.
  msgpack::object_handle oh = msgpack::unpack(b.data(), b.size(), nullptr, nullptr, dorvex::UnpackLimit(b.size()));
  return qwnet_read_record<T>(oh.get());
}

// Runs the script and returns its output as a map from record name to hex bytes, one "name hex"
// pair per line. If the command can't be started the map is empty, and the size check in the test
// fails.
std::map<std::string, std::string> PythonBytes() {
  std::map<std::string, std::string> out;
  // The error stream is joined to the output so that a Python failure is read here too and can
  // show up in the test's report.
  std::string cmd = std::string(KES_SYSTEM_PYTHON) + " " + KES_GOLDEN_SCRIPT + " 2>&1";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  pclose(f);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // A last line without a newline ends at the end of the text; pos then moves past the end and
    // the loop stops.
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    size_t sp = line.find(' ');
    if (sp == std::string::npos)
      ADD_FAILURE() << "python says: " << line << " (scripts/deps.sh installs python3-msgpack)";
    else
      out[line.substr(0, sp)] = line.substr(sp + 1);
    pos = nl + 1;
  }
  return out;
}

// One record of the golden table: its packed form, and the round trip of
// given bytes through the reader and the writer.
struct Golden {
  std::string ours;
  // Keeps the record type inside the closure, so records of different types fit in one map and can
  // still be read back as what they are.
  std::function<std::string(const std::string&)> reread;
};

template <typename T>
Golden G(const T& v) {
  return {PackHex(v), [](const std::string& hex) { return PackHex(ReadAs<T>(hex)); }};
}

const std::string kUuid = "01234567-89ab-cdef-0123-456789abcdef";

// The names are the keys the script has to print. Many values sit where MessagePack changes its
// encoding: 128 no longer fits the one-byte form, -129 needs 16 bits, 65536 needs 32, and a
// 40-character text is too long for the short string form.
std::map<std::string, Golden> OurRecords() {
  std::map<std::string, Golden> m;
  m["port"] = G(SysPortDto{10, 3});
  m["get_name"] = G(SysGetNameDto{5, 8});
  m["name"] = G(SysNameDto{5, 2, "CAM 1"});
  m["lv_name"] = G(SysLvNameDto{128, "VIDEO"});
  m["port_attribute"] = G(SysPortAttributeDto{9999, 7});
  m["available_port"] = G(SysAvailablePortDto{1, {1, 2, 128}});
  m["avail_port_changed"] = G(SysAvailPortChangedDto{2, {{1, {1}}, {300, {}}}});
  m["xpt"] = G(SysXptDto{-129, 1, 2147483647});
  m["xpt_lv"] = G(SysXptLvDto{{10, 3}, 1, 5});
  m["xpt_snapshot"] = G(SysXptSnapshotDto{4096, "snap"});
  m["xpt_snapshot_changed"] = G(SysXptSnapshotChangedDto{1, {{1, "a"}, {2, std::string(40, 'b')}}});
  m["protection"] = G(SysProtectionDto{10, "user", "dev", 2});
  m["dest_monitor"] = G(SysDestMonitorDto{3, 1, 4});
  m["dest_monitor_lv"] = G(SysDestMonitorLvDto{{3, 1}, 1, {4, 2}});
  m["main_proxy_lv"] = G(SysMainProxyLvDto{1, 2});
  m["dest_mon_lv_link"] = G(SysDestMonLvLinkDto{{{1, 2}, {3, 65536}}});
  m["err_msg"] = G(SysErrMsgDto{INT32_MIN, "CRITICAL", "fan"});
  m["port_err_info"] = G(SysPortErrInfoDto{"ERROR", {{1, "MAJOR", "x"}}});
  m["port_status"] = G(SysPortStatusDto{{5, 1}, 3, {"WARNING", {{2, "MINOR", "psu"}, {-1, "", ""}}}});
  m["dev_err_info"] = G(SysQwnetDevErrInfoDto{kUuid, {{7, "INFO", "m"}}});
  m["subscription"] = G(SysSubscriptionDto{0, -1, {1, 2}});
  m["port_list_empty"] = G(std::vector<SysPortDto>{});
  m["xpt_lv_list"] = G(std::vector<SysXptLvDto>{{{10, 3}, 1, 5}, {{11, 128}, 0, 0}});
  return m;
}

TEST(QwnetDto, SameBytesAsAnIndependentImplementation) {
  const auto py = PythonBytes();
  const auto ours = OurRecords();
  // Equal sizes, together with finding each of our names below, mean that the two tables hold the
  // same records.
  ASSERT_EQ(ours.size(), py.size()) << "python3-msgpack must be installed for " KES_SYSTEM_PYTHON;
  for (const auto& [name, g] : ours) {
    auto it = py.find(name);
    ASSERT_NE(it, py.end()) << name;
    EXPECT_EQ(it->second, g.ours) << name;
    // Python's bytes go through our reader and writer and must come out unchanged, so a field read
    // into the wrong place shows up even if writing alone is right.
    EXPECT_EQ(it->second, g.reread(it->second)) << name << " read and written again";
  }
}

TEST(QwnetDto, BytesGivenByHand) {
  // 93 opens an array of three, 00 and ff are 0 and -1, and 92 01 02 is the nested list of two
  // levels.
  EXPECT_EQ("9300ff920102", PackHex(SysSubscriptionDto{0, -1, {1, 2}}));
  EXPECT_EQ("93920a030105", PackHex(SysXptLvDto{{10, 3}, 1, 5}));
  EXPECT_EQ("90", PackHex(std::vector<SysNameDto>{}));
  EXPECT_TRUE(qwnet_read_records<SysNameDto>(msgpack::object_handle(msgpack::unpack("\x90", 1)).get()).empty());
  // Written through the message library's dynamic value, in its own zone.
  std::vector<SysSubscriptionDto> subs{{0, -1, {1, 2}}};
  dorvex::type::any params(subs);
  // The source list is emptied before the value is packed, so the bytes can only come from the
  // value's own copy.
  subs.clear();
  EXPECT_EQ("919300ff920102", PackHex(params.object()));
  dorvex::type::any one(SysQwnetDevErrInfoDto{"id", {}});
  // 92 is an array of two, a2 69 64 the two-character text "id", and 90 the empty error list.
  EXPECT_EQ("92a2696490", PackHex(one.object()));
  // The heartbeat's parameter, and a plain integer list as a result.
  EXPECT_EQ("00", PackHex(dorvex::type::any(0).object()));
  // cd 10 00 is the 16-bit form of 4096.
  EXPECT_EQ((std::vector<int32_t>{1, 4096}), qwnet_read_record<std::vector<int32_t>>(
                                                 msgpack::unpack("\x92\x01\xcd\x10\x00", 5).get()));
}

TEST(QwnetDto, AcceptedReceivedForms) {
  // A name as bin reads like a str.
  SysNameDto n = ReadAs<SysNameDto>("930502c403414243");
  EXPECT_EQ(5, n.port);
  EXPECT_EQ(2, n.alias);
  EXPECT_EQ("ABC", n.name);
  // An extra trailing element is ignored.
  SysXptDto x = ReadAs<SysXptDto>("940a0105c0");
  EXPECT_EQ(10, x.dest);
  EXPECT_EQ(1, x.status);
  EXPECT_EQ(5, x.src);
  // Short arrays leave the missing fields 0 or empty.
  x = ReadAs<SysXptDto>("9107");
  EXPECT_EQ(7, x.dest);
  EXPECT_EQ(0, x.status);
  EXPECT_EQ(0, x.src);
  // Short at two levels: the outer array holds just the port, and the port holds just its number,
  // so its level is 0 too.
  SysPortStatusDto ps = ReadAs<SysPortStatusDto>("919105");
  EXPECT_EQ(5, ps.port.port);
  EXPECT_EQ(0, ps.port.level);
  EXPECT_EQ(0, ps.state);
  EXPECT_TRUE(ps.error_info.status.empty());
  EXPECT_TRUE(ps.error_info.errors.empty());
  // The first record is an empty array. The second has one element, a destination that is itself
  // empty.
  auto list = ReadAs<std::vector<SysDestMonitorLvDto>>("92909190");
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(0, list[0].dest.port + list[0].state + list[0].target.level);
  EXPECT_EQ(0, list[1].dest.port + list[1].dest.level);
  // Both integer kinds, at the edges of the 32-bit range.
  SysErrMsgDto e = ReadAs<SysErrMsgDto>("93d280000000a0a0");
  EXPECT_EQ(INT32_MIN, e.code);
  e = ReadAs<SysErrMsgDto>("93ce7fffffffa0a0");
  EXPECT_EQ(INT32_MAX, e.code);
}

TEST(QwnetDto, MalformedRecordsRaiseTheConversionError) {
  // Each entry breaks one rule of the reader. A missing element is allowed but a nil in its place
  // is not, and ce80000000 is 2^31, one more than the field can hold. Wrong kinds are tried at the
  // top as well as deep inside nested lists, where the error has to reach the caller too.
  const struct {
    const char* what;
    std::function<void()> read;
  } cases[] = {
      {"map for a record", [] { ReadAs<SysPortDto>("81a17001"); }},
      {"map for a list", [] { ReadAs<std::vector<SysPortDto>>("80"); }},
      {"nil for a list", [] { ReadAs<std::vector<SysPortDto>>("c0"); }},
      {"int for a nested record", [] { ReadAs<SysXptLvDto>("930a0105"); }},
      {"map as error info", [] { ReadAs<SysPortStatusDto>("939205010380"); }},
      {"map as error info (with entries)", [] { ReadAs<SysPortStatusDto>("939205010381a16101"); }},
      {"2^31", [] { ReadAs<SysXptDto>("91ce80000000"); }},
      {"2^32", [] { ReadAs<SysXptDto>("91cf0000000100000000"); }},
      {"below -2^31", [] { ReadAs<SysXptDto>("91d3ffffffff7fffffff"); }},
      {"text for an integer", [] { ReadAs<SysXptDto>("91a131"); }},
      {"nil for an integer", [] { ReadAs<SysXptDto>("920ac0"); }},
      {"float for an integer", [] { ReadAs<SysXptDto>("91cb3ff0000000000000"); }},
      {"integer for a text", [] { ReadAs<SysNameDto>("93050201"); }},
      {"integer for a level list", [] { ReadAs<SysAvailablePortDto>("920101"); }},
      {"text element in a level list", [] { ReadAs<SysAvailablePortDto>("920191a0"); }},
      {"bad record deep in a list", [] { ReadAs<SysAvailPortChangedDto>("9201929101920201"); }},
      {"bad pair in a link", [] { ReadAs<SysDestMonLvLinkDto>("9191a0"); }},
  };
  for (const auto& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << c.what << ": read without error";
    } catch (const std::bad_cast& e) {
      // Caught as the base class, the error must still be the library's own conversion error. An
      // exception of another kind isn't caught here and fails the test.
      EXPECT_NE(nullptr, dynamic_cast<const msgpack::type_error*>(&e)) << c.what;
    }
  }
}

}  // namespace
