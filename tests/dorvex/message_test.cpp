// Messages: wire bytes, reading, values and their text form.
#include "dorvex/message.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <typeinfo>
#include <vector>

#include "msg_testutil.h"

using dorvex::Notify;
using dorvex::Received;
using dorvex::Request;
using dorvex::Response;
using dorvex::type::any;
using namespace msgtest;

namespace {

// Building a Request draws an id from the shared counter, so the id is overwritten afterwards to
// make the packed bytes predictable. The draw still advances the counter.
Request MakeRequest(uint32_t id, const std::string& method, const any& params) {
  Request r(method, params);
  r.msgid = id;
  return r;
}

// Pins the exact wire layout, which a pack-then-read test could not do, since matching mistakes on
// both sides would cancel out.
TEST(Message, GoldenBytes) {
  struct Case {
    const char* name;
    std::string got, want;
  };
  Notify a;
  a.method = "A";
  // The first row reads 94 (array of four), 00 (type), 07 (id), a4 and four letters (method), 90
  // (empty params). A response puts its error before its result, the reverse of the constructor's
  // arguments. The id rows sit where the integer encoding widens: 255 takes cc and one byte, 256
  // cd and two, 65536 ce and four. Likewise -33 is one below what a single byte can hold.
  const Case cases[] = {
      {"request 7 Ping []", PackHex(MakeRequest(7, "Ping", any(std::vector<int>{}))), "940007a450696e6790"},
      {"notify A nil", PackHex(a), "9302a141c0"},
      {"response 7 nil 1", PackHex(Response(7, any(1), any())), "940107c001"},
      {"id 255", PackHex(MakeRequest(255, "m", any())), "9400ccffa16dc0"},
      {"id 256", PackHex(MakeRequest(256, "m", any())), "9400cd0100a16dc0"},
      {"id 65536", PackHex(MakeRequest(65536, "m", any())), "9400ce00010000a16dc0"},
      {"negative params", PackHex(MakeRequest(1, "m", any(-33))), "940001a16dd0df"},
      {"params [1, -2]", PackHex(MakeRequest(1, "m", any(std::vector<int>{1, -2}))), "940001a16d9201fe"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.name;
}

// If a is 10, then b is 11, the request inside the response takes 12 and c is 13. The sums hold
// only while nothing else creates requests between these lines.
TEST(Message, IdsComeFromOneCounter) {
  uint32_t a = Request().msgid;
  uint32_t b = Request("x", any()).msgid;
  Response r(1, any(), any());  // its default request takes one too
  uint32_t c = Request().msgid;
  EXPECT_EQ(a + 1, b);
  EXPECT_EQ(b + 2, c);
  EXPECT_EQ(b + 1, r.request.msgid);
  EXPECT_EQ(30000, Request().timeout);
}

TEST(Message, ReadTable) {
  struct Case {
    const char* name;
    const char* hex;
    Received::Kind kind;
    uint32_t msgid;
    const char* method;
    const char* params;  // text form of params (or of the result)
  };
  // Missing trailing elements read as an empty method and nil params, and extra ones are ignored.
  // Kind 5 is a readable number that names no message, so it is invalid, while 256 and an id of
  // 2^32 are malformed, as are elements of the wrong type. An empty array counts as invalid too.
  const Case cases[] = {
      {"[0, 7]", "920007", Received::kRequest, 7, "", "null"},
      {"[2, x, 1, 2, 3]", "9502a178010203", Received::kNotify, 0, "x", "1"},
      {"bin method", "9302c4026162c0", Received::kNotify, 0, "ab", "null"},
      {"response", "940109a16502", Received::kResponse, 9, "", "2"},
      {"[1, -1, nil, nil]", "9401ffc0c0", Received::kMalformed, 0, "", ""},
      {"[x]", "91a178", Received::kMalformed, 0, "", ""},
      {"{}", "80", Received::kMalformed, 0, "", ""},
      {"integer", "07", Received::kMalformed, 0, "", ""},
      {"type 256", "91cd0100", Received::kMalformed, 0, "", ""},
      {"msgid 2^32", "9400cf0000000100000000a16dc0", Received::kMalformed, 0, "", ""},
      {"method as integer", "9400010590", Received::kMalformed, 0, "", ""},
      {"[]", "90", Received::kInvalid, 0, "", ""},
      {"[5, 1]", "920501", Received::kInvalid, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Received r = Read(Bytes(c.hex));
    // The casts below trust the kind, so a mismatch has to end the test here.
    ASSERT_EQ(c.kind, r.kind);
    if (r.kind == Received::kRequest) {
      const auto& m = static_cast<const Request&>(*r.message);
      EXPECT_EQ(c.msgid, m.msgid);
      EXPECT_EQ(c.method, m.method);
      EXPECT_EQ(c.params, m.params.stringify(0));
    } else if (r.kind == Received::kNotify) {
      const auto& m = static_cast<const Notify&>(*r.message);
      EXPECT_EQ(c.method, m.method);
      EXPECT_EQ(c.params, m.params.stringify(0));
    } else if (r.kind == Received::kResponse) {
      const auto& m = static_cast<const dorvex::_Response&>(*r.message);
      EXPECT_EQ(c.msgid, m.msgid);
      EXPECT_EQ(c.params, m.result.stringify(0));
      // Fixed text is enough because the table's single response row carries the error "e".
      EXPECT_EQ("\"e\"", m.error.stringify(0));
    }
  }
}

// A value of every kind survives a trip over the wire unchanged.
TEST(Message, EveryKindRoundTrips) {
  std::map<std::string, std::vector<int>> map = {{"a", {1, -2}}};
  // 2.5 and 0.5 are exact in binary, so their text has no rounding. 1ULL << 63 is one more than a
  // signed 64-bit integer can hold, so it shows that unsigned values keep their full range.
  msgpack::type::tuple<msgpack::type::nil_t, bool, int, int, double, float, std::string, std::vector<char>,
                       msgpack::type::ext, std::map<std::string, std::vector<int>>, std::vector<int>, uint64_t>
      all(msgpack::type::nil_t(), true, 5, -7, 2.5, 0.5f, "s", std::vector<char>{'\0', '\xff'},
          msgpack::type::ext(5, "\x01", 1), map, std::vector<int>{}, 1ULL << 63);
  Request req = MakeRequest(77, "Mixed", any(all));
  const msgpack::object& o = req.params.object();
  ASSERT_EQ(msgpack::type::ARRAY, o.type);
  const msgpack::type::object_type kinds[] = {
      msgpack::type::NIL,     msgpack::type::BOOLEAN, msgpack::type::POSITIVE_INTEGER,
      msgpack::type::NEGATIVE_INTEGER, msgpack::type::FLOAT64, msgpack::type::FLOAT32,
      msgpack::type::STR,     msgpack::type::BIN,     msgpack::type::EXT,
      msgpack::type::MAP,     msgpack::type::ARRAY,   msgpack::type::POSITIVE_INTEGER,
  };
  // Guards the indexing in the loop below.
  ASSERT_EQ(std::size(kinds), o.via.array.size);
  for (size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(kinds[i], o.via.array.ptr[i].type) << i;

  std::string hex = PackHex(req);
  Received r = Read(Bytes(hex));
  ASSERT_EQ(Received::kRequest, r.kind);
  // Comparing bytes catches what the text form hides, such as a float that came back as a double.
  EXPECT_EQ(hex, RepackHex(r));
  EXPECT_EQ(req.params.stringify(0), static_cast<const Request&>(*r.message).params.stringify(0));
  EXPECT_EQ(
      "[null, true, 5, -7, 2.5, 0.5, \"s\", \"\\x00\\xff\", \"EXT: \\x05\\x01\", {\"a\":[1, -2]}, [], "
      "9223372036854775808]",
      req.params.stringify(0));

  // Copies are deep: the copy outlives the original.
  auto* heap = new Request(req);
  Request copy(*heap);
  // Deleted before the copy is packed, so a copy still pointing into the original's storage would
  // read freed memory.
  delete heap;
  EXPECT_EQ(hex, PackHex(copy));

  // A move takes the value whole and leaves nil behind, still usable.
  auto* source = new Request(req);
  Request moved(std::move(*source));
  EXPECT_EQ(msgpack::type::NIL, source->params.object().type);
  source->params = "again";
  EXPECT_EQ("\"again\"", source->params.stringify(0));
  delete source;
  EXPECT_EQ(hex, PackHex(moved));
  // Starts with a value of its own, so the move assignment has to replace something.
  any taken(1);
  taken = std::move(moved.params);
  EXPECT_EQ(msgpack::type::NIL, moved.params.object().type);
  EXPECT_EQ(req.params.stringify(0), taken.stringify(0));
}

TEST(Message, TextForm) {
  struct Case {
    const char* name;
    std::string text, want;
  };
  any controls;
  controls = std::string("\t\x01/\xC3\xA9\"\\\x7f\b\f\n\r", 12);
  std::string hundred(100, 'y');
  any big;
  big = hundred;
  std::string whole = "\"" + hundred + "\"";
  std::ostringstream streamed;
  // The hex flag must not reach the array's numbers, yet must still apply to the 10 after it,
  // which prints as a.
  streamed << std::hex << any(std::vector<int>{10, -10}) << ' ' << 10;
  // The quoted text is 102 characters long. Limit 64 keeps the opening quote and 63 letters, then
  // adds the suffix, which is not counted in the limit. Limit 0 means no limit.
  const Case cases[] = {
      {"escapes", controls.stringify(0), "\"\\t\\u0001\\/\xC3\xA9\\\"\\\\\\u007f\\b\\f\\n\\r\""},
      {"ext", any(msgpack::type::ext(5, "\x01", 1)).stringify(0), "\"EXT: \\x05\\x01\""},
      {"map", any(std::map<std::string, std::vector<int>>{{"a", {1, -2}}}).stringify(0), "{\"a\":[1, -2]}"},
      {"empty array", any(std::vector<int>{}).stringify(0), "[]"},
      {"limit 64", big.stringify(64), whole.substr(0, 64) + "...(truncated)"},
      {"limit 0", big.stringify(0), whole},
      {"limit 200", big.stringify(200), whole},
      {"flags kept", streamed.str(), "[10, -10] a"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.text) << c.name;
}

TEST(Message, CastsAndCallbacks) {
  Request req = MakeRequest(3, "m", any());
  const dorvex::Message& as_msg = req;
  EXPECT_EQ(3u, as_msg.as<Request>().msgid);
  Notify n;
  const dorvex::Message& other = n;
  // The cast checks the real type behind the reference and throws on a mismatch.
  EXPECT_THROW(other.as<Request>(), std::bad_cast);

  struct Holder : Request::IResponseCallbackHolder {
    int* calls;
    explicit Holder(int* c) : calls(c) {}
    void operator()(const dorvex::Socket&, const Response&) override { ++*calls; }
  };
  int calls = 0;
  EXPECT_FALSE(req.HasResponseCallback());
  req.SetResponseCallback(std::make_shared<Holder>(&calls));
  // Copying a request carries its callback along, so firing it on the copy raises the same
  // counter.
  Request copy(req);
  EXPECT_TRUE(copy.HasResponseCallback());
  EXPECT_FALSE(copy.HasErrorCallback());
  copy.FireResponseCallback(*reinterpret_cast<const dorvex::Socket*>(&calls), Response(3, any(), any()));
  EXPECT_EQ(1, calls);
}

// Values nest at most kMaxDepth deep, received or copied.
TEST(Message, NestingIsBounded) {
  // Each 91 opens an array of one element, and the final c0 is the nil at the innermost level.
  auto nested = [](size_t depth) {
    std::string s = "940001a16d";  // [0, 1, "m", params]
    for (size_t i = 0; i < depth; ++i) s += "91";
    return Bytes(s + "c0");
  };
  // The message array itself is one level.
  EXPECT_EQ(Received::kRequest, Read(nested(dorvex::kMaxDepth - 1)).kind);
  // Excess depth surfaces as an exception, not as a malformed kind.
  EXPECT_THROW(Read(nested(dorvex::kMaxDepth)), msgpack::depth_size_overflow);

  // Owns the hand-built levels, so it has to outlive every use of deep.
  msgpack::zone zone;
  msgpack::object deep;  // built by hand, past the limit
  msgpack::object* cur = &deep;
  // The inclusive bound builds kMaxDepth + 1 arrays: with a limit of 3, i runs from 0 to 3 and
  // makes four.
  for (size_t i = 0; i <= dorvex::kMaxDepth; ++i) {
    cur->type = msgpack::type::ARRAY;
    cur->via.array.size = 1;
    cur->via.array.ptr = static_cast<msgpack::object*>(zone.allocate_align(sizeof(msgpack::object)));
    cur = cur->via.array.ptr;
  }
  *cur = msgpack::object();
  // The braces matter: any(deep) as a statement would declare a new variable named deep instead of
  // copying the value.
  EXPECT_THROW(any{deep}, msgpack::depth_size_overflow);
}

TEST(Message, StringAssignment) {
  any v(5);
  v = "text";
  EXPECT_EQ(msgpack::type::STR, v.object().type);
  EXPECT_EQ("\"text\"", v.stringify(0));
  // An empty string stays a string and does not turn into nil, which would print as null.
  v = std::string();
  EXPECT_EQ("\"\"", v.stringify(0));
}

}  // namespace
