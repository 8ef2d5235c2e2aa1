// WebSocket frames: the RFC 6455 section 5.7 bytes, the length forms,
// input in pieces, failures and the payload cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tv/ws_frame.h"

namespace {

// Null data yields an empty string, so a payload without memory behind it still compares equal to
// "".
std::string Str(const buffer_t& b) { return b.data ? std::string(b.data, b.length) : std::string(); }
// Takes ints so that values above 127, such as 0x81, can be listed without a narrowing error. Zero
// bytes are kept, which a plain string literal would end at.
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// A copy of one finished frame, taken inside the callback because the parser has a single payload
// buffer for its frames.
struct Seen {
  int frame_class;
  std::string payload;
};

// Runs a ws_frame_t and records what it reports. The callbacks find their way back through f.data,
// which holds this object's address, so a Parser must stay where it was constructed. Role 1 is the
// server side, which refuses unmasked frames; role 0 is the client side.
struct Parser {
  ws_frame_t f;
  std::vector<Seen> frames;
  int failures = 0;
  static ws_frame_settings_t settings;
  explicit Parser(int role) {
    ws_frame_init(&f, role);
    f.data = this;
  }
  ~Parser() { ws_frame_fin(&f); }
  // Returns the number of bytes consumed, which is 0 when the input is refused. An unfinished
  // frame stays in f, so the next call continues it.
  size_t Feed(const std::string& s) { return ws_frame_execute(&f, &settings, s.data(), s.size()); }
};
// One table serves every Parser: the first callback runs for each finished frame, the second for a
// failure.
ws_frame_settings_t Parser::settings = {
    [](ws_frame_t* f) { static_cast<Parser*>(f->data)->frames.push_back({f->frame_class, Str(f->payload)}); },
    [](ws_frame_t* f) { ++static_cast<Parser*>(f->data)->failures; }};

// A nonzero mask builds a masked frame, as role 1 needs. The check is an EXPECT because ASSERT
// macros return without a value and cannot be used in a function that returns a string.
std::string Build(const std::string& payload, int cls, int mask) {
  buffer_t b;
  buffer_init(&b);
  EXPECT_EQ(0, ws_frame_create(&b, payload.data(), payload.size(), cls, mask));
  std::string s = Str(b);
  buffer_fin(&b);
  return s;
}

TEST(WsFrame, Rfc6455Section57Frames) {
  const std::string unmasked = Bytes({0x81, 0x05, 0x48, 0x65, 0x6c, 0x6c, 0x6f});
  // The second byte is the mask bit 0x80 plus length 5, and the next four are the key. Each
  // payload byte is XORed with the key in turn: 0x7f ^ 0x37 = 0x48 'H', and the fifth byte starts
  // the key again, 0x58 ^ 0x37 = 0x6f 'o'.
  const std::string masked = Bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58});
  EXPECT_EQ(unmasked, Build("Hello", WS_FRAME_TEXT, 0));
  Parser server(1);
  EXPECT_EQ(masked.size(), server.Feed(masked));
  ASSERT_EQ(1u, server.frames.size());
  EXPECT_EQ(WS_FRAME_TEXT, server.frames[0].frame_class);
  EXPECT_EQ("Hello", server.frames[0].payload);
  Parser client(0);
  client.Feed(unmasked);
  ASSERT_EQ(1u, client.frames.size());
  EXPECT_EQ("Hello", client.frames[0].payload);
  // Two fragments of RFC 5.7: the continuation keeps the text class.
  client.Feed(Bytes({0x01, 0x03, 0x48, 0x65, 0x6c, 0x80, 0x02, 0x6c, 0x6f}));
  // Fragments are reported one by one and not joined, so "Hel" and "lo" follow the earlier "Hello"
  // as frames 1 and 2.
  ASSERT_EQ(3u, client.frames.size());
  EXPECT_EQ("Hel", client.frames[1].payload);
  EXPECT_EQ(WS_FRAME_TEXT, client.frames[2].frame_class);
  EXPECT_EQ("lo", client.frames[2].payload);
}

// Control frames between the fragments of a message (RFC 6455 5.4): each
// continuation takes the class of its message's first frame, and the
// control frames between keep their own.
TEST(WsFrame, ContinuationsAcrossControlFramesKeepTheMessageClass) {
  Parser p(0);
  // text "ab" (FIN 0), ping "p", continuation "cd" (FIN 0), pong "q",
  // continuation "ef" (FIN 1); then binary "x" (FIN 0), ping, continuation "y".
  p.Feed(Bytes({0x01, 0x02, 'a', 'b', 0x89, 0x01, 'p', 0x00, 0x02, 'c', 'd', 0x8A, 0x01, 'q', 0x80, 0x02, 'e', 'f',
                0x02, 0x01, 'x', 0x89, 0x00, 0x80, 0x01, 'y'}));
  // A parser that took the class of the previous frame would report "cd" as a ping. The last "y"
  // must be binary, which shows that a new message replaces the remembered class.
  const std::vector<std::pair<int, std::string>> want = {
      {WS_FRAME_TEXT, "ab"},   {WS_FRAME_PING, "p"}, {WS_FRAME_TEXT, "cd"},   {WS_FRAME_PONG, "q"},
      {WS_FRAME_TEXT, "ef"},   {WS_FRAME_BINARY, "x"}, {WS_FRAME_PING, ""}, {WS_FRAME_BINARY, "y"},
  };
  ASSERT_EQ(want.size(), p.frames.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i].first, p.frames[i].frame_class) << "frame " << i;
    EXPECT_EQ(want[i].second, p.frames[i].payload) << "frame " << i;
  }
}

// The lengths sit on both sides of each change of form: 125 still fits the second byte, 126 and
// 65535 use 0x7E with two length bytes, and 65536 uses 0x7F with eight, the most significant
// first.
TEST(WsFrame, BuiltHeaders) {
  struct Case {
    size_t len;
    std::string head;
  } const cases[] = {
      {125, Bytes({0x82, 0x7D})},
      {126, Bytes({0x82, 0x7E, 0x00, 0x7E})},
      {65535, Bytes({0x82, 0x7E, 0xFF, 0xFF})},
      {65536, Bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0})},
  };
  for (const Case& c : cases) {
    std::string payload(c.len, 'p');
    std::string f = Build(payload, WS_FRAME_BINARY, 0);
    EXPECT_EQ(c.head, f.substr(0, c.head.size())) << c.len;
    EXPECT_EQ(c.head.size() + c.len, f.size()) << c.len;
    Parser p(0);
    p.Feed(f);
    ASSERT_EQ(1u, p.frames.size()) << c.len;
    EXPECT_EQ(payload, p.frames[0].payload) << c.len;
  }
  std::string ping = Build("ping", WS_FRAME_PING, 1);
  // Two header bytes, four key bytes and four payload bytes.
  ASSERT_EQ(10u, ping.size());
  EXPECT_EQ(Bytes({0x89, 0x84}), ping.substr(0, 2));
  // The test does not know the key in advance, so it reads it from bytes 2 to 5 and unmasks the
  // payload that starts at byte 6.
  for (int i = 0; i < 4; ++i) EXPECT_EQ("ping"[i], static_cast<char>(ping[6 + i] ^ ping[2 + i]));
  EXPECT_EQ(Bytes({0x8A, 0x00}), Build("", WS_FRAME_PONG, 0));
  // The close payload 0x03 0xE8 is status 1000 in network byte order.
  EXPECT_EQ(Bytes({0x88, 0x02, 0x03, 0xE8}), Build(Bytes({0x03, 0xE8}), WS_FRAME_CLOSE, 0));
  buffer_t b;
  buffer_init(&b);
  EXPECT_EQ(-1, ws_frame_create(&b, "x", 1, 5, 0));
  EXPECT_EQ(-1, ws_frame_create(nullptr, "x", 1, 1, 0));
  buffer_fin(&b);
}

TEST(WsFrame, ByteAtATimeEqualsAllAtOnce) {
  // The 300-byte frame has a two-byte extended length, so single-byte input also splits the length
  // field and the key. The empty masked pong ends with its key and has no payload byte to complete
  // it.
  std::string in = Build("abc", WS_FRAME_BINARY, 1) + Build(std::string(300, 'z'), WS_FRAME_TEXT, 1) +
                   Build("", WS_FRAME_PONG, 1) + Build("q", WS_FRAME_PING, 1);
  Parser whole(1), bytes(1);
  EXPECT_EQ(in.size(), whole.Feed(in));
  for (char c : in) ASSERT_EQ(1u, bytes.Feed(std::string(1, c)));
  ASSERT_EQ(4u, whole.frames.size());
  ASSERT_EQ(4u, bytes.frames.size());
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(whole.frames[i].frame_class, bytes.frames[i].frame_class);
    EXPECT_EQ(whole.frames[i].payload, bytes.frames[i].payload);
  }
  EXPECT_EQ("abc", whole.frames[0].payload);
  // The first frame of the RFC edge list completes at its fifth byte.
  Parser p(0);
  const std::string f = Bytes({0x82, 0x03, 'a', 'b', 'c'});
  for (size_t i = 0; i < 4; ++i) p.Feed(f.substr(i, 1));
  EXPECT_TRUE(p.frames.empty());
  p.Feed(f.substr(4));
  ASSERT_EQ(1u, p.frames.size());
  // An empty pong completes at its second byte.
  Parser e(0);
  e.Feed(Bytes({0x8A}));
  EXPECT_TRUE(e.frames.empty());
  e.Feed(Bytes({0x00}));
  EXPECT_EQ(1u, e.frames.size());
}

TEST(WsFrame, Failures) {
  struct Case {
    const char* name;
    int role;
    std::string in;
    int code;
  } const cases[] = {
      {"unmasked at server", 1, Bytes({0x81, 0x05, 'H', 'e', 'l', 'l', 'o'}), WS_CLOSE_PROTOCOL},
      {"opcode 3", 0, Bytes({0x83, 0x00}), WS_CLOSE_PROTOCOL},
      {"opcode 11", 0, Bytes({0x8B, 0x00}), WS_CLOSE_PROTOCOL},
      {"1 GiB length", 0, Bytes({0x82, 0x7F, 0, 0, 0, 0, 0x40, 0, 0, 0}), WS_CLOSE_TOO_BIG},
      {"all ones", 0, Bytes({0x82, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), WS_CLOSE_TOO_BIG},
      {"top bit", 0, Bytes({0x82, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 1}), WS_CLOSE_TOO_BIG},
      {"cap + 1", 0, Bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 0x80, 0, 1}), WS_CLOSE_TOO_BIG},
  };
  for (const Case& c : cases) {
    Parser p(c.role);
    // The return is 0 although header bytes were examined, and the trailing "more" must not start
    // a new frame or cause a second failure.
    EXPECT_EQ(0u, p.Feed(c.in + "more")) << c.name;
    EXPECT_EQ(c.code, p.f.code) << c.name;
    EXPECT_EQ(1, p.failures) << c.name;
    EXPECT_TRUE(p.frames.empty()) << c.name;
    EXPECT_EQ(0, p.f.state) << c.name;
    // Nothing of the announced payload was allocated.
    EXPECT_EQ(0u, p.f.payload.capacity) << c.name;
  }
  // Exactly the cap passes the length check.
  Parser at_cap(0);
  // With a cap of 4, the first frame is consumed whole, two header bytes plus four of payload. The
  // next one announces 5 and is refused from its header alone, before a payload byte arrives.
  at_cap.f.max_payload = 4;
  EXPECT_EQ(6u, at_cap.Feed(Bytes({0x82, 0x04, 1, 2, 3, 4})));
  EXPECT_EQ(0u, at_cap.Feed(Bytes({0x82, 0x05})));
  EXPECT_EQ(WS_CLOSE_TOO_BIG, at_cap.f.code);
  // The error code stays set until a reset puts it back to normal.
  ws_frame_reset(&at_cap.f);
  EXPECT_EQ(WS_CLOSE_NORMAL, at_cap.f.code);
}

}  // namespace
