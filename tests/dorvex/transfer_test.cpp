// Socket message transfer: the receive limit and the decoder's caps,
// responses matched to their requests, time-outs, the pending list, and
// invalid or malformed input from a raw peer.
#include <sys/ioctl.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <fstream>
#include <utility>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KES_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KES_SANITIZER_HEAP 1
#endif
#endif
#ifdef KES_SANITIZER_HEAP
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// gcc's sanitizer runtime has the call but ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif
#endif

#include "dorvex/stream_decoder.h"
#include "msg_testutil.h"
#include "net_testutil.h"

using dorvex::EventLoop;
using dorvex::Request;
using dorvex::Socket;
using dorvex::StreamDecoder;
using dorvex::TCPClient;
using dorvex::TCPServer;
using dorvex::TCPSocket;
using dorvex::type::any;
using nettest::Event;
using nettest::Recorder;

namespace {

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// A notification whose packed form is exactly n bytes (n >= 8).
std::string NotifyOfSize(size_t n) {
  dorvex::Notify m;
  m.method = "x";
  // [2, "x", "..."]: 1 + 1 + 2 bytes, then a str8 of header 2.
  size_t body = n - 6;
  m.params = std::string(body, 'p');
  std::string packed = nettest::Pack(m);
  EXPECT_EQ(n, packed.size());
  return packed;
}

long RssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(StreamDecoderTest, LimitAppliesToIncompleteMessagesOnly) {
  const std::string msg = NotifyOfSize(150);
  struct Case {
    const char* name;
    size_t first;  // bytes of the first read; the rest is the second
    StreamDecoder::Result after_first, after_second;
  } cases[] = {
      {"one read", 150, StreamDecoder::kMessage, StreamDecoder::kMore},
      {"60 + 90", 60, StreamDecoder::kMore, StreamDecoder::kMessage},
      {"100 + 50 (equal passes)", 100, StreamDecoder::kMore, StreamDecoder::kMessage},
      {"120 + 30", 120, StreamDecoder::kMalformed, StreamDecoder::kMalformed},
  };
  for (const Case& c : cases) {
    StreamDecoder d;
    dorvex::Received r{dorvex::Received::kMalformed, nullptr};
    ASSERT_TRUE(d.Feed(msg.data(), c.first));
    EXPECT_EQ(c.after_first, d.Next(100, &r)) << c.name;
    if (c.after_first == StreamDecoder::kMessage) {
      EXPECT_EQ(StreamDecoder::kMore, d.Next(100, &r)) << c.name;
      continue;
    }
    if (c.after_first == StreamDecoder::kMalformed) continue;
    ASSERT_TRUE(d.Feed(msg.data() + c.first, msg.size() - c.first));
    EXPECT_EQ(c.after_second, d.Next(100, &r)) << c.name;
  }
}

TEST(StreamDecoderTest, CapsRefuseHugeDeclarationsAndDeepNesting) {
  struct Case {
    const char* name;
    std::string bytes;
    StreamDecoder::Result want;
  } cases[] = {
      {"array32 of 4G elements", msgtest::Bytes("ddffffffff"), StreamDecoder::kMalformed},
      {"map32 of 4G pairs", msgtest::Bytes("dfffffffff"), StreamDecoder::kMalformed},
      {"100,000 nested fixarrays", Repeat('\x91', 100000), StreamDecoder::kMalformed},
      {"bare integer", msgtest::Bytes("07"), StreamDecoder::kMalformed},
      {"never-used byte", msgtest::Bytes("c1"), StreamDecoder::kMalformed},
      {"[7, 1, 2]", msgtest::Bytes("93070102"), StreamDecoder::kInvalid},
      {"str32 declared 4G, bytes still to come", msgtest::Bytes("dbffffffff41"), StreamDecoder::kMore},
      {"request", nettest::Pack(Request("m", any(1))), StreamDecoder::kMessage},
  };
  long before = RssKb();
  for (const Case& c : cases) {
    StreamDecoder d;
    dorvex::Received r{dorvex::Received::kMalformed, nullptr};
    ASSERT_TRUE(d.Feed(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(c.want, d.Next(1u << 23, &r)) << c.name;
  }
  EXPECT_LT(RssKb() - before, 64 * 1024) << "RSS grew";
}

// Bytes the process holds from the heap: the sanitizer allocator's count
// in a sanitized build (it serves msgpack-c's zone too), else malloc's.
#ifdef KES_SANITIZER_HEAP
size_t HeapInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
size_t HeapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}
#endif

// Nested container headers: `n` times the header `hex`, each the only
// element of the one before.
std::string Nested(const char* hex, size_t n) {
  std::string one = msgtest::Bytes(hex), out;
  for (size_t i = 0; i < n; ++i) out += one;
  return out;
}

TEST(StreamDecoderTest, DeclaredElementsAreCappedInTotalBeforeAnyZoneIsReserved) {
  // The notification [2, "x", [0 x 200]]: 200 elements in 207 bytes.
  const std::string w = msgtest::Bytes("9302a178dc00c8") + std::string(200, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    size_t limit;
    StreamDecoder::Result want;
  } cases[] = {
      // 64 map32 headers of 1,048,576 pairs each: 320 bytes that once
      // reserved about 3 GiB of zone.
      {"64 nested map32 of 2^20 pairs", Nested("df00100000", 64), 1u << 23, StreamDecoder::kMalformed},
      // 64 x 131,070 elements stay under 8 MiB: held, incomplete, nothing
      // reserved for them yet.
      {"64 nested map16 of 65,535 pairs", Nested("deffff", 64), 1u << 23, StreamDecoder::kMore},
      {"array32 of 2^20 over a limit of 100", msgtest::Bytes("dd00100000"), 100, StreamDecoder::kMalformed},
      {"200 elements complete in 207 bytes, limit 100", w, 100, StreamDecoder::kMessage},
      {"the same, 60 bytes held", w.substr(0, 60), 100, StreamDecoder::kMalformed},
      {"the same, 60 bytes held, limit 210", w.substr(0, 60), 210, StreamDecoder::kMore},
  };
  for (const Case& c : cases) {
    size_t before = HeapInUse();
    {
      StreamDecoder d(256);
      dorvex::Received r{dorvex::Received::kMalformed, nullptr};
      ASSERT_TRUE(d.Feed(c.bytes.data(), c.bytes.size()));
      EXPECT_EQ(c.want, d.Next(c.limit, &r)) << c.name;
      // The decoder still holds whatever msgpack-c reserved.
      size_t grown = HeapInUse() - before;
      EXPECT_LT(grown, size_t{256} * 1024) << c.name << ": " << grown << " bytes reserved";
    }
  }
}

// A library client against a raw server peer.
class ClientTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_ = std::make_shared<Recorder>(loop_.GetImpl());
    client_ = std::make_unique<TCPClient>(handler_, loop_);
    lfd_ = nettest::RawListener(&port_);
    ASSERT_GE(lfd_, 0);
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
    close(lfd_);
  }
  TCPSocket Connected() {
    TCPSocket s = client_->CreateSocket("127.0.0.1", port_);
    EXPECT_EQ(0, s.Connect(0).Code());
    peer_ = nettest::RawAccept(lfd_);
    EXPECT_GE(peer_, 0);
    EXPECT_TRUE(handler_->WaitCount(Event::kConnect, 1));
    nettest::Sync(loop_);  // OnConnect has returned: connected
    return s;
  }
  // Sends a notification from the peer and waits until it arrived: every
  // message the peer sent before it has been handled.
  void Marker(const std::string& name) {
    dorvex::Notify n;
    n.method = name;
    ASSERT_TRUE(nettest::WriteAll(peer_, nettest::Pack(n)));
    ASSERT_TRUE(handler_->WaitMethod(name));
  }
  std::string PackResponse(uint32_t msgid, int result) {
    return nettest::Pack(dorvex::Response(msgid, any(result), any()));
  }

  EventLoop loop_;
  std::shared_ptr<Recorder> handler_;
  std::unique_ptr<TCPClient> client_;
  int lfd_ = -1, port_ = 0, peer_ = -1;
};

TEST_F(ClientTransferTest, ResponsesFindTheirRequestsByMsgidAndUnknownOnesAreDropped) {
  TCPSocket s = Connected();
  Request a("a", any(1)), b("b", any(2));
  ASSERT_EQ(0, a.Send(s).Code());
  ASSERT_EQ(0, b.Send(s).Code());
  auto got = nettest::ReadMessages(peer_, 2);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(a.msgid, static_cast<const Request&>(*got[0].message).msgid);
  // Answered in reverse order, plus an answer nobody waits for.
  ASSERT_TRUE(nettest::WriteAll(peer_, PackResponse(b.msgid, 20) + PackResponse(a.msgid, 10) +
                                           PackResponse(a.msgid + 1000, 0)));
  Marker("after");
  std::vector<Event> msgs = handler_->Of(Event::kMessage);
  ASSERT_EQ(3u, msgs.size());
  EXPECT_EQ(b.msgid, msgs[0].msgid);
  EXPECT_EQ("20", msgs[0].value);
  EXPECT_EQ(a.msgid, msgs[1].msgid);
  EXPECT_EQ("10", msgs[1].value);
  EXPECT_EQ("after", msgs[2].method);
  EXPECT_EQ(Socket::CONNECTED, s.GetState());
  EXPECT_EQ(0, handler_->Count(Event::kError));
}

TEST_F(ClientTransferTest, TimedOutRequestGivesOneErrorAndItsLateAnswerIsDropped) {
  TCPSocket s = Connected();
  Request r("slow", any());
  ASSERT_EQ(0, r.Send(s, 300).Code());
  EXPECT_EQ(300, r.timeout);  // it sticks
  ASSERT_TRUE(handler_->WaitCount(Event::kError, 1));
  std::vector<Event> errs = handler_->Of(Event::kError);
  EXPECT_EQ(62, errs[0].error);
  EXPECT_EQ(r.msgid, errs[0].msgid);
  ASSERT_TRUE(nettest::WriteAll(peer_, PackResponse(r.msgid, 1)));
  Marker("after");
  EXPECT_EQ(1, handler_->Count(Event::kMessage));  // the marker only
  EXPECT_EQ(1, handler_->Count(Event::kError));
}

TEST_F(ClientTransferTest, MessagesSentWhileConnectingLeaveInOrderAfterOnConnect) {
  nettest::Monitor gate;
  bool entered = false, open = false;
  handler_->on_connect = [&](const Socket&) {
    gate.Change([&] { entered = true; });
    gate.WaitFor([&] { return open; });
  };
  TCPSocket s = client_->CreateSocket("127.0.0.1", port_);
  ASSERT_EQ(0, s.Connect(0).Code());
  peer_ = nettest::RawAccept(lfd_);
  ASSERT_TRUE(gate.WaitFor([&] { return entered; }));
  // OnConnect runs: the socket is still connecting and the three wait.
  EXPECT_EQ(Socket::CONNECTING, s.GetState());
  std::vector<uint32_t> ids;
  for (const char* m : {"one", "two", "three"}) {
    Request r(m, any());
    ids.push_back(r.msgid);
    ASSERT_EQ(0, r.Send(s).Code());
  }
  gate.Change([&] { open = true; });
  auto got = nettest::ReadMessages(peer_, 3);
  ASSERT_EQ(3u, got.size());
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(ids[i], static_cast<const Request&>(*got[i].message).msgid);
}

TEST_F(ClientTransferTest, PendingMessagesOfAFailedConnectAreCanceledBeforeTheDisconnect) {
  close(lfd_);
  lfd_ = nettest::RawListener(&port_, 0);
  // Fill the accept queue so the connect stays under way.
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
  }
  TCPSocket s = client_->CreateSocket("127.0.0.1", port_);
  ASSERT_EQ(0, s.Connect(300).Code());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, Request("r", any(i)).Send(s).Code());
  dorvex::Notify n;
  n.method = "n";
  ASSERT_EQ(0, n.Send(s).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 1));
  std::vector<Event> ev = handler_->Events();
  ASSERT_EQ(5u, ev.size());
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Event::kError, ev[i].kind);
    EXPECT_EQ(20, ev[i].error);
  }
  EXPECT_EQ(Event::kDisconnect, ev[4].kind);
  EXPECT_EQ(62, ev[4].error);
  EXPECT_EQ(48, n.Send(s).Code());
  for (int c : fillers) close(c);
}

TEST_F(ClientTransferTest, MessageOfUnknownTypeIsRefused) {
  nettest::LogCapture logs;
  TCPSocket s = Connected();
  EXPECT_EQ(30, s.Send(dorvex::Message(9), 0).Code());
  EXPECT_TRUE(logs.Has("invalid type of message: 9"));
  EXPECT_EQ(Socket::CONNECTED, s.GetState());
}

// A library server against raw clients: what the peer may send.
class ServerInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_ = std::make_shared<Recorder>(loop_.GetImpl());
    server_ = std::make_unique<TCPServer>(handler_, loop_);
    port_ = nettest::StartServer(*server_);
    ASSERT_GT(port_, 0);
  }
  EventLoop loop_;
  std::shared_ptr<Recorder> handler_;
  std::unique_ptr<TCPServer> server_;
  int port_ = 0;
};

TEST_F(ServerInputTest, InvalidMalformedAndOversizedInputEndsTheConnection) {
  nettest::LogCapture logs;
  handler_->on_connect = [](const Socket& s) { s.SetMaxRecvBufferSize(100); };
  struct Case {
    const char* name;
    std::string bytes;
    const char* line;
    int level;
    int messages;  // handed on before the end
  } cases[] = {
      {"[7, 1, 2]", msgtest::Bytes("93070102"), "recv invalid message", 1, 0},
      {"bare integer", msgtest::Bytes("07"), "recv malformed or big message", 0, 0},
      {"120 bytes of a 150-byte message", NotifyOfSize(150).substr(0, 120), "recv malformed or big message", 0, 0},
      {"huge array header", msgtest::Bytes("ddffffffff"), "recv malformed or big message", 0, 0},
      {"deep nesting", Repeat('\x91', 100000), "recv malformed or big message", 0, 0},
      {"a message, then [7]", NotifyOfSize(40) + msgtest::Bytes("9107"), "recv invalid message", 1, 1},
  };
  int disconnects = 0, messages = 0;
  for (const Case& c : cases) {
    int fd = nettest::RawConnect(port_);
    ASSERT_GE(fd, 0) << c.name;
    ASSERT_TRUE(handler_->WaitCount(Event::kConnect, disconnects + 1)) << c.name;
    ASSERT_TRUE(nettest::WriteAll(fd, c.bytes)) << c.name;
    EXPECT_TRUE(nettest::WaitClosed(fd)) << c.name;
    ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, ++disconnects)) << c.name;
    EXPECT_EQ(0, handler_->Of(Event::kDisconnect).back().error) << c.name;
    messages += c.messages;
    EXPECT_EQ(messages, handler_->Count(Event::kMessage)) << c.name;
    EXPECT_EQ(c.level, logs.Level(c.line)) << c.name;
    close(fd);
  }
  // 150 bytes in one read pass the limit of 100.
  int fd = nettest::RawConnect(port_);
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, disconnects + 1));
  ASSERT_TRUE(nettest::WriteAll(fd, NotifyOfSize(150)));
  ASSERT_TRUE(handler_->WaitCount(Event::kMessage, messages + 1));
  close(fd);
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, disconnects + 1));
  EXPECT_EQ(65, handler_->Of(Event::kDisconnect).back().error);
}

}  // namespace

// The answers a handler gives to the requests of one read leave in the
// order it gave them, each whole, after the peer's requests.
TEST_F(ClientTransferTest, AnswersToTheRequestsOfOneReadLeaveInOrder) {
  handler_->on_message = [](const Socket& s, const dorvex::Message& m) {
    if (m.type != dorvex::Message::kRequest) return;
    const auto& r = static_cast<const Request&>(m);
    dorvex::Response(r.msgid, r.params, any()).Send(s);
  };
  TCPSocket s = Connected();
  std::string bytes;
  std::vector<uint32_t> ids;
  for (int i = 0; i < 3; ++i) {
    Request r("echo", any(std::vector<int>(size_t(i + 1), i)));
    ids.push_back(r.msgid);
    bytes += nettest::Pack(r);
  }
  ASSERT_TRUE(nettest::WriteAll(peer_, bytes));
  auto got = nettest::ReadMessages(peer_, 3);
  ASSERT_EQ(3u, got.size());
  const char* const want[] = {"[0]", "[1, 1]", "[2, 2, 2]"};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(dorvex::Received::kResponse, got[i].kind) << i;
    const auto& r = static_cast<const dorvex::_Response&>(*got[i].message);
    EXPECT_EQ(ids[i], r.msgid) << i;
    EXPECT_EQ(want[i], r.result.stringify(0)) << i;
  }
}

// An answer a handler gives just before it closes the connection still
// leaves, ahead of the close.
TEST_F(ClientTransferTest, AnswerGivenBeforeADisconnectLeavesBeforeTheClose) {
  handler_->on_message = [](const Socket& s, const dorvex::Message& m) {
    if (m.type != dorvex::Message::kRequest) return;
    const auto& r = static_cast<const Request&>(m);
    dorvex::Response(r.msgid, any(std::string("bye")), any()).Send(s);
    s.Disconnect();
  };
  TCPSocket s = Connected();
  Request r("quit", any());
  ASSERT_TRUE(nettest::WriteAll(peer_, nettest::Pack(r)));
  auto got = nettest::ReadMessages(peer_, 1);
  ASSERT_EQ(1u, got.size());
  ASSERT_EQ(dorvex::Received::kResponse, got[0].kind);
  const auto& answer = static_cast<const dorvex::_Response&>(*got[0].message);
  EXPECT_EQ(r.msgid, answer.msgid);
  EXPECT_EQ("\"bye\"", answer.result.stringify(0));
  EXPECT_TRUE(nettest::WaitClosed(peer_));
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 1));
}

// The stream of a socket, for a test that makes its next write refused.
struct StreamOf : dorvex::SocketImpl {
  static tv_stream_t* dorvex::SocketImpl::*Member() { return &StreamOf::stream_; }
};

// A batch of one message whose write is refused at the end of a read is
// reported like a failed write: a request sent from a handler hears of
// it at once rather than waiting for an answer that never comes.
TEST_F(ClientTransferTest, RefusedWriteOfAOneMessageBatchIsReported) {
  TCPSocket s = Connected();
  std::shared_ptr<dorvex::SocketImpl> impl = s.GetImpl();
  tv_stream_t* stream = nullptr;
  uint32_t sent = 0;
  handler_->on_message = [&](const Socket& sock, const dorvex::Message& m) {
    if (m.type != dorvex::Message::kNotify) return;
    Request r("ask", any(5));
    sent = r.msgid;
    // Batched: the write is made after this returns, at the read's end.
    EXPECT_EQ(0, r.Send(sock, 60000).Code());
    // The stream goes away for that write: tv_write refuses it.
    stream = std::exchange((*impl).*StreamOf::Member(), nullptr);
  };
  dorvex::Notify n;
  n.method = "go";
  ASSERT_TRUE(nettest::WriteAll(peer_, nettest::Pack(n)));
  ASSERT_TRUE(handler_->WaitCount(Event::kError, 1));
  nettest::OnLoop(loop_, [&] { (*impl).*StreamOf::Member() = stream; });
  std::vector<Event> errs = handler_->Of(Event::kError);
  EXPECT_EQ(sent, errs[0].msgid);
  EXPECT_EQ("ask", errs[0].method);
  EXPECT_EQ("5", errs[0].value);
  EXPECT_EQ(dorvex::Error(-22, 0).Code(), errs[0].error);
}

// A write that fails reports each message it carried with its values,
// read back from the bytes (the write keeps no copy of them): a response,
// a notification, and a request whose timer has already ended (a request
// still waiting is reported from its timer).
TEST_F(ClientTransferTest, FailedWriteReportsEachMessageWithItsValues) {
  TCPSocket s = Connected();
  std::shared_ptr<dorvex::SocketImpl> impl = s.GetImpl();
  uint32_t late_id = 0;
  nettest::OnLoop(loop_, [&] {
    dorvex::Response answer(7, any(42), any());
    dorvex::Notify note;
    note.method = "note";
    note.params = any(std::vector<int>{1, 2});
    Request late("late", any(5));
    late_id = late.msgid;
    const std::string parts[] = {nettest::Pack(answer), nettest::Pack(note), nettest::Pack(late)};
    const struct {
      uint8_t type;
      uint32_t msgid;
    } kinds[] = {{dorvex::Message::kResponse, 7}, {dorvex::Message::kNotify, 0}, {dorvex::Message::kRequest, late_id}};
    std::string bytes;
    dorvex::SocketImpl::WriteBatch batch;
    for (size_t i = 0; i < 3; ++i) {
      batch.items.push_back({kinds[i].type, kinds[i].msgid, bytes.size(), parts[i].size()});
      bytes += parts[i];
    }
    impl->OnWriteBatch(impl, batch, bytes.data(), -32);
  });
  ASSERT_TRUE(handler_->WaitCount(Event::kError, 3));
  std::vector<Event> errs = handler_->Of(Event::kError);
  EXPECT_EQ(dorvex::Message::kResponse, errs[0].msg_type);
  EXPECT_EQ(7u, errs[0].msgid);
  EXPECT_EQ("42", errs[0].value);
  EXPECT_EQ(dorvex::Message::kNotify, errs[1].msg_type);
  EXPECT_EQ("note", errs[1].method);
  EXPECT_EQ("[1, 2]", errs[1].value);
  EXPECT_EQ(dorvex::Message::kRequest, errs[2].msg_type);
  EXPECT_EQ(late_id, errs[2].msgid);
  EXPECT_EQ("late", errs[2].method);
  EXPECT_EQ("5", errs[2].value);
  for (const Event& e : errs) EXPECT_EQ(dorvex::Error(-32, 0).Code(), e.error);
}
