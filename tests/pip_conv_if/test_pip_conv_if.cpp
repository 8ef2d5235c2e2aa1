// The PIP converter's frames both ways.
#include <arpa/inet.h>
#include <poll.h>

#include "../menu_if/menu_fixture.h"
#include "pip_conv_if/pip_conv_if.h"

namespace menu_test {
namespace {

using testutil::SyslogCapture;

// Pads with zeros up to the full message body, so the size handed on is that of a whole queue
// message. The "count beyond the message" case leaves this out, which makes its own few bytes the
// limit.
Bytes Msg(const Bytes& body) {
  Bytes m = body;
  m.resize(kStdMsgBodySize, 0);
  return m;
}

// The leading count leaves out its own two bytes, and the second count covers the command and
// data. Timeline: 10 data bytes + 2 for the command = 0x0C, + 4 for the two single bytes and the
// second count = 0x10, + 2 for the first count = 18 on the wire. A 0xF100 batch goes out without
// any of these headers.
TEST(PipTx, FramesForTheConverter) {
  PrivateKeys();
  Bytes ten = B().u8(0).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).u8(8).u8(9);
  struct Case {
    const char* name;
    Bytes msg;
    int n;  // -1 dropped
    Bytes wire;
    int flag;
  } cases[] = {
      {"timeline", Msg(B().i32(1).i32(8).i32(10).raw(ten)), 18, B().be16(0x10).u8(0).u8(4).be16(0x0C).be16(0x1000).raw(ten), 0},
      {"generic", Msg(B().i32(1).i32(9).le16(0x000B).i32(3).u8(1).u8(2).u8(3)), 11,
       B().be16(9).u8(0).u8(4).be16(5).be16(0x0B).u8(1).u8(2).u8(3), 1},
      {"batch as it stands", Msg(B().i32(1).i32(9).le16(0xF100).i32(3).u8(7).u8(8).u8(9)), 3, B().u8(7).u8(8).u8(9), 1},
      {"empty batch sends nothing", Msg(B().i32(1).i32(9).le16(0xF100).i32(0)), 0, {}, 1},
      {"page switch dropped", Msg(B().i32(1).i32(4).i32(1).u8('A')), -1, {}, 0},
      {"not a MENU message", Msg(B().i32(2).i32(9)), -1, {}, 0},
      {"count beyond a batch", Msg(B().i32(1).i32(8).i32(1025)), -1, {}, 0},
      {"count beyond the message", B().i32(1).i32(9).le16(5).i32(8).u8(1), -1, {}, 0},
  };
  for (const Case& c : cases) {
    uint8_t out[2048];
    int flag = -1;
    const int n = Pip_BuildTxFrame(c.msg.data(), c.msg.size(), out, sizeof out, &flag);
    EXPECT_EQ(c.n, n) << c.name;
    // Results 0 and -1 leave no bytes to compare, so for those rows only the return value counts.
    if (n > 0) {
      EXPECT_EQ(Hex(c.wire), Hex(out, size_t(n))) << c.name;
      EXPECT_EQ(c.flag, flag) << c.name;
    }
  }
}

// The send side takes only the bytes a queue message brought: a length
// that reaches past them is dropped, whatever an earlier, longer message
// left behind; the next message goes out as it is.
TEST(PipTx, LengthBoundByTheBytesReceived) {
  const int offset = ClaimPortOffset();
  ASSERT_GE(offset, 0);
  setenv("KESMUND_PORT_OFFSET", std::to_string(offset).c_str(), 1);
  PrivateKeys();
  SysEnv_Load(true);
  Pip_InitializeLocal();
  int c = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(Pip_Port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The kernel completes a loopback connect from the listen queue, so a single thread can connect
  // first and accept afterwards.
  ASSERT_EQ(0, connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a));
  Pip_Dispatch();  // accepts the converter
  // The buffer is full size but the length passed is the unpadded one, so only that length tells
  // the sender where the received bytes end.
  auto put = [](const Bytes& m) {
    Bytes whole = Msg(m);
    pip_sendMsg(reinterpret_cast<const StdMsg_StandardMessage*>(whole.data()), static_cast<int>(m.size()));
  };
  // Gives an empty result on timeout, error or a closed connection, so a lost frame fails the
  // comparison instead of hanging the test.
  auto next_frame = [&] {
    Bytes got(2048);
    pollfd p = {c, POLLIN, 0};
    if (poll(&p, 1, 10000) < 1) return Bytes{};
    const ssize_t n = recv(c, got.data(), got.size(), 0);
    got.resize(n > 0 ? size_t(n) : 0);
    return got;
  };
  // Forty nonzero bytes go first, so leftovers would be recognisable later. The frame is 8 header
  // bytes + 40 = 48.
  Bytes long_one = B().i32(1).i32(9).le16(0x20).i32(40);
  for (int i = 0; i < 40; ++i) long_one.push_back(uint8_t(0xA0 + i));
  put(long_one);
  PipTx_Dispatch();
  EXPECT_EQ(48u, next_frame().size());
  // 40 bytes announced, 2 received.
  put(B().i32(1).i32(9).le16(0x21).i32(40).u8(1).u8(2));
  // Nothing is read here: a frame sent by mistake would arrive ahead of the next one and spoil the
  // final comparison, without waiting out the poll timeout.
  PipTx_Dispatch();
  put(B().i32(1).i32(8).i32(2).u8(3).u8(4));
  PipTx_Dispatch();
  EXPECT_EQ(Hex(B().be16(8).u8(0).u8(4).be16(4).be16(0x1000).u8(3).u8(4)), Hex(next_frame()));
  close(c);
  Pip_FinalizeLocal();
  Pip_ThreadHalt();
  pipMain_deletemsg();
}

// The reverse path: command 0x1000 becomes message kind 8, another command kind 9 with the command
// in front, and the data length is the second count less 2.
TEST(PipRx, FrameCutting) {
  Dest pnl(1080);
  struct Case {
    const char* name;
    Bytes wire;
    bool keep;              // connection stays
    // The split frame announces 7 bytes after its count, 9 in all; 6 have come, so all 6 stay.
    size_t left;            // bytes kept for later
    std::vector<Bytes> msgs;
  } cases[] = {
      {"command 5 is a general message", B().be16(9).u8(0).u8(4).be16(5).be16(5).str("PAG"), true, 0,
       {B().i32(1).i32(9).le16(5).i32(3).str("PAG")}},
      {"timeline", B().be16(7).u8(0).u8(4).be16(3).be16(0x1000).u8(9), true, 0, {B().i32(1).i32(8).i32(1).u8(9)}},
      {"protocol byte 3 ignored", B().be16(7).u8(0).u8(3).be16(3).be16(5).u8(9), true, 0, {}},
      {"split frame waits", B().be16(7).u8(0).u8(4).be16(3), true, 6, {}},
      {"two frames in one read",
       B().be16(7).u8(0).u8(4).be16(3).be16(0x1000).u8(1).be16(7).u8(0).u8(4).be16(3).be16(0x1000).u8(2), true, 0,
       {B().i32(1).i32(8).i32(1).u8(1), B().i32(1).i32(8).i32(1).u8(2)}},
      {"count 0 skipped", B().be16(0).be16(7).u8(0).u8(4).be16(3).be16(0x1000).u8(3), true, 0,
       {B().i32(1).i32(8).i32(1).u8(3)}},
      {"count 1 skipped", B().be16(1).u8(0).be16(1).u8(0), true, 0, {}},
      {"count 1,023 closes", B().be16(1023).u8(0).u8(4), false, 0, {}},
  };
  for (const Case& c : cases) {
    uint8_t buf[2048];
    memcpy(buf, c.wire.data(), c.wire.size());
    // Goes in as the bytes held and comes back as the bytes still waiting for the rest of their
    // frame.
    size_t len = c.wire.size();
    EXPECT_EQ(c.keep, Pip_TakeFrames(buf, &len, pnl.q.get())) << c.name;
    if (c.keep) { EXPECT_EQ(c.left, len) << c.name; }
    auto got = pnl.Drain();
    // Must stop the test on a mismatch, as the loop below indexes the expected messages by the
    // received count.
    ASSERT_EQ(c.msgs.size(), got.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Hex(Pad(c.msgs[i])), Hex(got[i])) << c.name;
  }
  // Count 1,022 fills the 1,024-byte buffer and is taken.
  static uint8_t big[2048];
  // 2 + 1,022 = 1,024 bytes, and 1,018 is the command's 2 + 1,016 data bytes. The static buffer
  // starts zeroed, so only the 8 header bytes need writing.
  Bytes f = B().be16(1022).u8(0).u8(4).be16(1018).be16(0x1000);
  memcpy(big, f.data(), f.size());
  size_t len = 1024;
  EXPECT_TRUE(Pip_TakeFrames(big, &len, pnl.q.get()));
  EXPECT_EQ(0u, len);
  EXPECT_EQ(1u, pnl.Drain().size());
}

}  // namespace
}  // namespace menu_test
