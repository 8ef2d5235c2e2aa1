// MessagePack-RPC against an independent peer (the system Python with
// Debian's msgpack module), both ways: our client to its server, its
// client to our server.
#include <gtest/gtest.h>

#include <cstdio>

#include "net_testutil.h"

using dorvex::EventLoop;
using dorvex::Request;
using dorvex::Response;
using dorvex::Socket;
using dorvex::type::any;
using nettest::Event;
using nettest::Recorder;

namespace {

// The peer process; its output line by line.
class Peer {
 public:
  explicit Peer(const std::string& args) {
    std::string cmd = std::string(KES_SYSTEM_PYTHON) + " " + KES_PEER_SCRIPT + " " + args + " 2>&1";
    f_ = popen(cmd.c_str(), "r");
  }
  ~Peer() {
    if (f_) pclose(f_);
  }
  // The next line ("" at the end).
  std::string Line() {
    char buf[4096];
    if (!f_ || !fgets(buf, sizeof buf, f_)) return "";
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  std::vector<std::string> Rest() {
    std::vector<std::string> out;
    for (std::string l = Line(); !l.empty(); l = Line()) out.push_back(l);
    return out;
  }
  // The exit status.
  int Wait() {
    int r = f_ ? pclose(f_) : -1;
    f_ = nullptr;
    return r;
  }

 private:
  FILE* f_ = nullptr;
};

// Answers the peer's "hello" and "sum" requests, and "note" with "ack".
class Answering : public Recorder {
 public:
  using Recorder::Recorder;
  // Recorded after the answer went out, so that a test that waits for a
  // request sends its next message after the answer.
  void OnMessage(const Socket& s, const dorvex::Message& m) override {
    Answer(s, m);
    Recorder::OnMessage(s, m);
  }

 private:
  void Answer(const Socket& s, const dorvex::Message& m) {
    if (m.type == dorvex::Message::kRequest) {
      const auto& r = static_cast<const Request&>(m);
      if (r.method == "hello") {
        Response(r.msgid, any(std::string("hi python")), any()).Send(s);
      } else if (r.method == "sum") {
        int sum = 0;
        const msgpack::object& o = r.params.object();
        for (uint32_t i = 0; o.type == msgpack::type::ARRAY && i < o.via.array.size; ++i)
          sum += o.via.array.ptr[i].as<int>();
        Response(r.msgid, any(sum), any()).Send(s);
      }
    } else if (m.type == dorvex::Message::kNotify) {
      const auto& n = static_cast<const dorvex::Notify&>(m);
      if (n.method == "note") {
        dorvex::Notify ack;
        ack.method = "ack";
        ack.params.msgpack_unpack(n.params.object());
        ack.Send(s);
      }
    }
  }
};

TEST(PeerTest, OurClientTalksToAnIndependentServer) {
  Peer peer("server");
  std::string first = peer.Line();
  ASSERT_EQ(0u, first.rfind("port ", 0)) << "python3-msgpack must be installed: " << first;
  int port = std::stoi(first.substr(5));
  EventLoop loop;
  auto handler = std::make_shared<Answering>(loop.GetImpl());
  dorvex::TCPClient client(handler, loop);
  dorvex::TCPSocket s = client.CreateSocket("127.0.0.1", port);
  ASSERT_EQ(0, s.Connect(5000).Code());
  std::vector<int> params = {1, 2};
  Request echo("echo", any(params));
  Request fail("nothing", any());
  ASSERT_EQ(0, echo.Send(s).Code());
  ASSERT_EQ(0, fail.Send(s).Code());
  dorvex::Notify call;
  call.method = "call-me";
  ASSERT_EQ(0, call.Send(s).Code());
  ASSERT_TRUE(handler->WaitCount(Event::kMessage, 3));  // two responses, one request
  dorvex::Notify bye;
  bye.method = "bye";
  bye.params = std::string("see you");
  // The peer answers "hello" before it reads "bye" only when asked first:
  // wait for its request, then end.
  ASSERT_TRUE(handler->WaitMethod("hello"));
  ASSERT_EQ(0, bye.Send(s).Code());
  ASSERT_TRUE(handler->WaitCount(Event::kDisconnect, 1));
  EXPECT_EQ(65, handler->Of(Event::kDisconnect)[0].error);
  std::vector<Event> msgs = handler->Of(Event::kMessage);
  std::map<uint32_t, std::string> results;
  for (const Event& e : msgs)
    if (e.msg_type == dorvex::Message::kResponse) results[e.msgid] = e.value;
  EXPECT_EQ("[1, 2]", results[echo.msgid]);
  EXPECT_EQ("null", results[fail.msgid]);
  std::vector<std::string> lines = peer.Rest();
  EXPECT_EQ(0, peer.Wait());
  std::vector<std::string> want = {
      "request echo [1, 2]", "request nothing None", "notify call-me None",
      "response 77 'hi python' None", "notify bye 'see you'",
  };
  EXPECT_EQ(want, lines);
}

TEST(PeerTest, AnIndependentClientTalksToOurServer) {
  EventLoop loop;
  auto handler = std::make_shared<Answering>(loop.GetImpl());
  dorvex::TCPServer server(handler, loop);
  int port = nettest::StartServer(server);
  ASSERT_GT(port, 0);
  Peer peer("client " + std::to_string(port));
  std::vector<std::string> lines = peer.Rest();
  EXPECT_EQ(0, peer.Wait());
  std::vector<std::string> want = {"response 5 6 None", "notify ack {'k': 'v'}", "done"};
  EXPECT_EQ(want, lines);
  ASSERT_TRUE(handler->WaitCount(Event::kDisconnect, 1));
  std::vector<Event> msgs = handler->Of(Event::kMessage);
  ASSERT_EQ(2u, msgs.size());
  EXPECT_EQ("sum", msgs[0].method);
  EXPECT_EQ(5u, msgs[0].msgid);
  EXPECT_EQ("[1, 2, 3]", msgs[0].value);
  EXPECT_EQ("note", msgs[1].method);
  EXPECT_EQ("{\"k\":\"v\"}", msgs[1].value);
}

}  // namespace
