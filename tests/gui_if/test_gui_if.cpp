// GUI clients: frame cutting per client, isolation and capacity against
// the interface's own pass.
#include <arpa/inet.h>
#include <netinet/in.h>

#include "../menu_if/menu_fixture.h"
#include "gui_if/gui_if.h"
#include "menu_if/menu_if.h"

namespace menu_test {
namespace {

std::vector<Bytes>& handed() {
  static std::vector<Bytes> v;
  return v;
}
bool Capture(const void* p, unsigned n) {
  auto b = static_cast<const uint8_t*>(p);
  handed().emplace_back(b, b + n);
  return true;
}

TEST(GuiFrames, Cutting) {
  struct Case {
    const char* name;
    Bytes wire;
    bool ok;
    size_t left;
    std::vector<Bytes> packets;
  } cases[] = {
      {"one frame, byte 2 ignored", B().be16(4).u8(0x77).u8(3).u8(1).u8(2), true, 0, {B().u8(3).u8(1).u8(2)}},
      {"two frames", B().be16(2).u8(0).u8(9).be16(2).u8(0).u8(8), true, 0, {B().u8(9), B().u8(8)}},
      {"split frame kept", B().be16(4).u8(0).u8(3), true, 4, {}},
      {"single trailing byte kept", B().be16(2).u8(0).u8(9).u8(0), true, 1, {B().u8(9)}},
      {"count 0 is a framing error", B().be16(0).u8(1), false, 0, {}},
      {"count 1,025 is a framing error", B().be16(1025).u8(1), false, 0, {}},
  };
  for (const Case& c : cases) {
    handed().clear();
    uint8_t buf[2048];
    memcpy(buf, c.wire.data(), c.wire.size());
    size_t len = c.wire.size();
    EXPECT_EQ(c.ok, GuiIf_TakeFrames(buf, &len, 3, Capture)) << c.name;
    if (c.ok) { EXPECT_EQ(c.left, len) << c.name; }
    ASSERT_EQ(c.packets.size(), handed().size()) << c.name;
    for (size_t i = 0; i < handed().size(); ++i) EXPECT_EQ(Hex(c.packets[i]), Hex(handed()[i])) << c.name;
  }
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
  return fd;
}

// True once the peer has closed the client's connection.
bool Closed(int fd) {
  uint8_t b;
  ssize_t r = recv(fd, &b, 1, MSG_DONTWAIT);
  return r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

TEST(GuiClients, IsolationAndCapacity) {
  // A port window of the shared grid: no other test process listens there.
  const int offset = ClaimPortOffset();
  ASSERT_GE(offset, 0) << "no free port window";
  setenv("KESMUND_PORT_OFFSET", std::to_string(offset).c_str(), 1);
  PrivateKeys();
  SysEnv_Load(true);
  Dest cmd(1070);
  MenuIf_SetMsgQueueIdForProc(cmd.q->GetId());
  GuiIf_InitializeLocal();
  auto pass_until = [](const std::function<bool()>& cond) {
    for (int i = 0; i < 200; ++i) {
      if (cond()) return true;
      GuiIf_Dispatch();
    }
    return cond();
  };
  std::vector<int> c;
  for (int i = 0; i < 5; ++i) c.push_back(Connect(GuiIf_Port()));
  // Each client sends one frame once all five are in; each reaches the queue.
  for (int i = 0; i < 5; ++i) {
    Bytes f = B().be16(2).u8(0).u8(static_cast<uint8_t>(i));
    ASSERT_EQ(4, write(c[i], f.data(), 4));
  }
  size_t got = 0;
  ASSERT_TRUE(pass_until([&] { return (got += cmd.Drain().size()) >= 5; }));
  // A sixth is closed at once.
  int sixth = Connect(GuiIf_Port());
  ASSERT_TRUE(pass_until([&] { return Closed(sixth); }));
  close(sixth);
  // A framing error on A drops A only; B's partial frame survives.
  Bytes partial = B().be16(4).u8(0).u8(0xB1);
  ASSERT_EQ(4, write(c[1], partial.data(), 4));
  Bytes bad = B().be16(0).u8(1);
  ASSERT_EQ(3, write(c[0], bad.data(), 3));
  ASSERT_TRUE(pass_until([&] { return Closed(c[0]); }));
  Bytes rest = B().u8(0xB2).u8(0xB3);
  ASSERT_EQ(2, write(c[1], rest.data(), 2));
  std::vector<Bytes> msgs;
  ASSERT_TRUE(pass_until([&] {
    for (auto& m : cmd.Drain(19)) msgs.push_back(m);
    return !msgs.empty();
  }));
  EXPECT_EQ(Hex(Pad(B().i32(2).i32(0).i32(1).i32(3).u8(0xB1).u8(0xB2).u8(0xB3), 19)), Hex(msgs[0]));
  EXPECT_FALSE(Closed(c[1]));
  // The freed slot takes the next client.
  close(c[0]);
  int next = Connect(GuiIf_Port());
  Bytes one = B().be16(2).u8(0).u8(0x42);
  ASSERT_EQ(4, write(next, one.data(), 4));
  msgs.clear();
  ASSERT_TRUE(pass_until([&] {
    for (auto& m : cmd.Drain(17)) msgs.push_back(m);
    return !msgs.empty();
  }));
  EXPECT_EQ(0x42, msgs[0][16]);
  EXPECT_FALSE(Closed(next));
  close(next);
  for (int i = 1; i < 5; ++i) close(c[i]);
  GuiIf_FinalizeLocal();
}

}  // namespace
}  // namespace menu_test
