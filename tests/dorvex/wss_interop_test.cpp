// Secure WebSocket interop with an independent implementation (Debian's
// python3-websockets over Python's ssl, run with the system Python), both
// ways: MessagePack-RPC requests and responses, Basic credentials checked
// by our server's handler, the peer's certificate verified by our client,
// close 1000.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dorvex/ws.h"
#include "tls_testutil.h"

namespace {

using dorvex::AuthContext;
using dorvex::AuthorizationContext;
using dorvex::EventLoop;
using dorvex::Socket;
using nettest::Event;
using tlstest::TheCerts;

// The peer's output lines.
struct Peer {
  // Stays null when popen fails; the destructor then skips pclose and Line returns empty text.
  FILE* f = nullptr;
  explicit Peer(const std::string& args) {
    // The redirection folds the peer's error output into the pipe, so a Python traceback ends up
    // among the compared lines instead of vanishing.
    std::string cmd = std::string(KES_SYSTEM_PYTHON) + " " + KES_WSS_PEER + " " + args + " 2>&1";
    f = popen(cmd.c_str(), "r");
  }
  ~Peer() {
    // pclose waits for the child to exit, so destroying a Peer blocks until the script has ended.
    if (f) pclose(f);
  }
  std::string Line() {
    char buf[512];
    if (!f || !fgets(buf, sizeof buf, f)) return "";
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  std::vector<std::string> Rest() {
    std::vector<std::string> out;
    // A blank line ends the loop just as end of file does, so the peer must not print one in the
    // middle of its output.
    for (std::string l = Line(); !l.empty(); l = Line()) out.push_back(l);
    return out;
  }
};

// Accepts only the password "pw".
class Checking : public tlstest::Echo {
 public:
  using Echo::Echo;
  void OnConnect(const Socket& s) override {
    dorvex::WSSSocket wss(s.GetImpl());
    dorvex::WSResponseContext resp = wss.GetWSResponseContext();
    // Without a match the code keeps its preset value, which is how the first attempt comes to be
    // reported as "status 401".
    if (wss.GetWSRequestContext().authorization.Validate("pw") == AuthorizationContext::VALID) resp.code = 101;
    wss.SetWSResponseContext(resp);
    Echo::OnConnect(s);
  }
};

TEST(WssInteropTest, IndependentClientAgainstOurServer) {
  ASSERT_TRUE(TheCerts().ok);
  EventLoop loop;
  auto handler = std::make_shared<Checking>(loop.GetImpl());
  {
    dorvex::WSSServer server(handler, tlstest::ServerContext(), AuthContext::BASIC, "kes", loop);
    int port = tlstest::StartServer(server);
    ASSERT_GT(port, 0);
    // The temporary Peer lives until the end of this statement: Rest reads the script's output and
    // the destructor waits for its exit, all while the server is still up.
    std::vector<std::string> lines = Peer("client " + std::to_string(port) + " " + TheCerts().ca).Rest();
    const std::vector<std::string> want = {"status 401", "response 7 None 2", "response 8 None 200000",
                                           "closed 1000"};
    EXPECT_EQ(want, lines);
    ASSERT_TRUE(handler->WaitCount(Event::kDisconnect, 1));
  }
  nettest::Sync(loop);
}

TEST(WssInteropTest, OurClientAgainstIndependentServer) {
  ASSERT_TRUE(TheCerts().ok);
  // Declared before the loop and therefore destroyed after it; the wait for the script's exit
  // comes last.
  Peer peer("server " + TheCerts().cert + " " + TheCerts().key);
  std::string first = peer.Line();
  ASSERT_EQ(0u, first.rfind("port ", 0)) << first;
  // Skips the five characters of "port ", so "port 4433" gives 4433.
  int port = std::stoi(first.substr(5));
  EventLoop loop;
  auto handler = std::make_shared<nettest::Recorder>(loop.GetImpl());
  {
    dorvex::WSRequestContext req;
    req.path = "/rpc";
    req.query = "v=1";
    dorvex::WSSClient client(handler, req, tlstest::TrustingContext(), loop);
    dorvex::WSSSocket s = client.CreateSocket("localhost", port);
    ASSERT_EQ(0, s.Connect(0).Code());
    ASSERT_TRUE(handler->WaitCount(Event::kConnect, 1));
    EXPECT_EQ(0, s.GetVerifyResult().Code());
    EXPECT_EQ("localhost", s.GetPeerCertificate().GetSubject().GetCommonName());
    EXPECT_EQ(101, s.GetWSResponseContext().code);
    // The peer echoes our request: it comes back as a request.
    dorvex::Request r("echo", dorvex::type::any(std::string("hi")));
    ASSERT_EQ(0, r.Send(s).Code());
    ASSERT_TRUE(handler->WaitMethod("echo"));
    EXPECT_EQ("\"hi\"", handler->Of(Event::kMessage)[0].value);
    ASSERT_EQ(0, s.Disconnect().Code());
    ASSERT_TRUE(handler->WaitCount(Event::kDisconnect, 1));
  }
  nettest::Sync(loop);
  // Rest reads until the pipe closes, so the script has to finish by itself after this one
  // connection.
  EXPECT_EQ((std::vector<std::string>{"path /rpc?v=1", "closed 1000"}), peer.Rest());
}

}  // namespace
