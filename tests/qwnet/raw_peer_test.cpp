// The client's wire bytes read by a QW-NET server that shares no code with
// it: a raw socket and the system Python's msgpack module
// (tests/qwnet/raw_server.py).  The registration on connecting and one
// request, with the answers the peer packs itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qwnet/qwnet_testutil.h"

using namespace qwtest;

namespace {

// The peer process and its output lines.
struct Peer {
  FILE* f = nullptr;
  Peer() {
    const std::string cmd = std::string(KES_SYSTEM_PYTHON) + " " + KES_RAW_SERVER + " 2>&1";
    f = popen(cmd.c_str(), "r");
  }
  ~Peer() {
    if (f) pclose(f);
  }
  std::string Line() {
    char buf[4096];
    if (!f || !fgets(buf, sizeof buf, f)) return "";
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
};

TEST(QwnetRawPeer, RegistrationAndOneRequest) {
  LogCapture::Start();
  ClientTiming t;
  t.heartbeat_ms = 600000;  // no heartbeat within the test
  qwnet_SetTiming(t);
  Peer peer;
  const std::string first = peer.Line();
  ASSERT_EQ(0u, first.rfind("port ", 0)) << first << " (scripts/deps.sh installs python3-msgpack)";
  const int port = std::stoi(first.substr(5));
  {
    auto* impl = new ExternalControlClientImpl(GoodDevice());
    ExternalControlClient client(impl);
    Recorder rec;
    client.AppendEventHandler(&rec);
    ASSERT_EQ(Error::kSuccess, client.ConnectServer(Slot(0, port)).GetCode());
    ASSERT_TRUE(rec.WaitCount("OnConnect 0 s2 0", 1));
    // The registration record and envelope, keys in wire order.
    EXPECT_EQ(
        "request SysRegDevInfo [{\"MsgParams\":[{\"DevDescription\":\"switcher panel\","
        "\"DevId\":\"0a1b2c3d-0000-1111-2222-00aabbccddee\",\"DevManufacture\":\"maker\",\"DevModel\":\"LMT6100\","
        "\"DevName\":\"panel\",\"DevNicList\":[[{\"IP\":\"10.0.0.5\",\"MacAddr\":\"00:aa:bb:cc:dd:ee\"}]],"
        "\"DevUser\":\"user\",\"DevVersion\":\"2.60\"}],\"ProtocolVer\":\"1.2\",\"SeqNum\":1,"
        "\"SessionId\":\"<uuid>\"}]",
        peer.Line());
    ASSERT_EQ(Error::kSuccess, client.QueryLevelName(3).GetCode());
    ASSERT_TRUE(rec.WaitCount("QueryLevelName", 1));
    EXPECT_EQ("request SysGetLvName [{\"MsgParams\":[3],\"ProtocolVer\":\"1.2\",\"SeqNum\":2,\"SessionId\":\"<uuid>\"}]",
              peer.Line());
    EXPECT_EQ(std::vector<std::string>{"QueryLevelName 0 s2 (0,'') [{3,'MAIN'}]"}, rec.With("QueryLevelName"));
    EXPECT_EQ(Error::kSuccess, client.DisconnectServer().GetCode());
    ASSERT_TRUE(WaitUntil([] { return LogCapture::Count("INFO Successfully disconnected.") == 1; }));
  }
  EXPECT_EQ("eof", peer.Line());
  qwnet_SetTiming(ClientTiming());
}

}  // namespace
