// Stream framing over socket pairs, the processor-stream bodies, the
// re-assembly ring and the queue API without a connection.
#include <fcntl.h>

#include <atomic>
#include <thread>

#include "menu_fixture.h"
#include "menu_fmt/menu_genmsg.h"
#include "menu_if/menu_if.h"
#include "menu_if/menu_msg.h"
#include "menu_if/menu_socket.h"

namespace menu_test {
namespace {

using testutil::SyslogCapture;

// The body is capped at 1,100 bytes while the count keeps its full value, so an oversized count
// needs no oversized buffer. Frame(1025) stays below the cap and still carries its whole body,
// 1,027 bytes on the wire.
Bytes Frame(int count, int fill = 0x5A) {
  Bytes f = B().be16(count);
  for (int i = 0; i < count && i < 1100; ++i) f.push_back(static_cast<uint8_t>(fill));
  return f;
}

// Accepted counts run from 1 to 1,024, and the result includes the two count bytes, so 1,024 gives
// 1,026. A count outside that range shuts the stream instead of being skipped, because without a
// valid count the start of the next frame cannot be found. Each case gets a fresh socket pair,
// since a refused one leaves its stream unusable.
TEST(MenuFraming, CountLimits) {
  PrivateKeys();
  struct Case {
    const char* name;
    Bytes wire;
    int result;  // count + 2, or -1 (stream shut)
  } cases[] = {
      {"count 1", Frame(1), 3},
      {"count 1,024 kept", Frame(1024), 1026},
      {"count 0 closes", B().be16(0), -1},
      {"count 1,025 closes", Frame(1025), -1},
      {"high byte 0x80 closes", B().be16(0x8001).u8(1), -1},
  };
  for (const Case& c : cases) {
    SockPair sp;
    MenuTcpSocket s;
    s.import(sp.Take());
    sp.Write(c.wire);
    uint8_t buf[10000];
    EXPECT_EQ(c.result, MenuIfLib_PipPacket_Receive(&s, buf, sizeof buf)) << c.name;
    // A positive result and an open receive side must go together; a refused count has to leave
    // the socket inactive as well as return -1.
    EXPECT_EQ(c.result > 0, s.isRecvActive()) << c.name;
    // The count bytes stay at the front of the buffer, so the comparison covers the whole wire
    // frame and not just the body.
    if (c.result > 0) { EXPECT_EQ(Hex(c.wire), Hex(buf, size_t(c.result))) << c.name; }
  }
  EXPECT_TRUE(SyslogCapture::Has("data size error(1025 byte) -> socket close"));
}

// A stream socket keeps no message borders, so the receiver has to join short reads and must not
// take bytes of the following frame. The first frame arrives in six separate writes; the second
// and third arrive together.
TEST(MenuFraming, SplitWritesAndTwoFramesInOneWrite) {
  PrivateKeys();
  SockPair sp;
  MenuTcpSocket s;
  s.import(sp.Take());
  const Bytes f = B().be16(4).u8(0).u8(4).u8(9).u8(8);
  std::thread writer([&] {
    for (uint8_t b : f) {
      sp.Write(Bytes{b});
      usleep(2000);
    }
    // Nine bytes go out in one write: the six-byte frame again, then count 1 with the body byte 7.
    // If the second receive read ahead and dropped the surplus, the third would not return 3.
    sp.Write(B().raw(f).be16(1).u8(7));
  });
  uint8_t buf[64];
  EXPECT_EQ(6, MenuIfLib_PipPacket_Receive(&s, buf, sizeof buf));
  EXPECT_EQ(Hex(f), Hex(buf, 6));
  EXPECT_EQ(6, MenuIfLib_PipPacket_Receive(&s, buf, sizeof buf));
  EXPECT_EQ(3, MenuIfLib_PipPacket_Receive(&s, buf, sizeof buf));
  EXPECT_EQ(7, buf[2]);
  writer.join();
  // Peer gone: the stream is shut.
  close(sp.fd[1]);
  // The descriptor was closed by hand and its number can be reused, so the pair must not keep it.
  sp.fd[1] = -1;
  EXPECT_EQ(-1, MenuIfLib_PipPacket_Receive(&s, buf, sizeof buf));
  EXPECT_FALSE(s.isRecvActive());
}

// A reader blocked in receive holds a use count on the socket. Shutdown from another thread has to
// wake it, and the descriptor is closed once that count is back to 0.
TEST(MenuFraming, ShutdownWakesABlockedReader) {
  PrivateKeys();
  SockPair sp;
  MenuTcpSocket s;
  s.import(sp.Take());
  int result = 0;
  std::thread reader([&] {
    uint8_t buf[64];
    result = MenuIfLib_PipPacket_Receive(&s, buf, sizeof buf);
  });
  // The reader is inside its wait once the socket counts it.
  for (int i = 0; i < 20000 && s.users() == 0; ++i) usleep(1000);
  ASSERT_EQ(1, s.users());
  // The number is saved before the shutdown, because getid() gives -1 afterwards and the fcntl
  // check needs the old value.
  const int fd = s.getid();
  s.shutdown(SHUTDOWN_BOTH);
  // The join comes before the checks because result is a plain int written by the reader thread.
  reader.join();
  // Closed only after the reader left: the number was not reused meanwhile.
  EXPECT_EQ(0, s.users());
  // F_GETFD fails with -1 on a number that is not open, which shows that the descriptor was really
  // closed and not just forgotten by the socket.
  EXPECT_EQ(-1, fcntl(fd, F_GETFD));
  EXPECT_EQ(-1, result);
  EXPECT_EQ(-1, s.getid());
}

// The owner shuts the served stream and at once takes a newer client's
// stream: the reader that saw the old stream end leaves the new one open,
// and the new one's frames are read.
TEST(MenuFraming, ReaderOfAnEndedStreamLeavesTheNewerOneOpen) {
  PrivateKeys();
  MenuTcpSocket s;
  // The order in which the reader leaves and the new stream is taken depends on scheduling, so the
  // race is run twenty times.
  for (int round = 0; round < 20; ++round) {
    SockPair old_pair, new_pair;
    s.import(old_pair.Take());
    int result = 0;
    std::thread reader([&] {
      uint8_t buf[64];
      result = MenuIfLib_PipPacket_Receive(&s, buf, sizeof buf);
    });
    for (int i = 0; i < 20000 && s.users() == 0; ++i) usleep(1000);
    ASSERT_EQ(1, s.users()) << "round " << round;
    s.shutdown(SHUTDOWN_BOTH);
    // There is no join between shutdown and import: the old reader may still be on its way out
    // when the new stream is installed, which is the overlap under test.
    s.import(new_pair.Take());
    reader.join();
    EXPECT_EQ(-1, result) << "round " << round;
    ASSERT_TRUE(s.isRecvActive()) << "round " << round;
    // The round number is the body byte, so a byte left over from an earlier round would not
    // match.
    new_pair.Write(B().be16(1).u8(round));
    uint8_t buf[64];
    ASSERT_EQ(3, MenuIfLib_PipPacket_Receive(&s, buf, sizeof buf)) << "round " << round;
    EXPECT_EQ(round, buf[2]);
  }
  s.shutdown(SHUTDOWN_BOTH);
}

// Covers both directions: a host byte plus data becomes a queue message with 32-bit fields, and
// such a message becomes a counted wire frame. The wire count includes the host byte, so host 3
// with two data bytes gives count 3.
TEST(MenuProcStream, BodiesAndFrames) {
  Dest dest(1070);
  const Bytes host5 = B().u8(5).u8(0x0A).u8(0x01).u8(0x02);
  EXPECT_TRUE(MenuIfLib_DuvBody_Send(host5.data(), host5.size(), dest.q.get()));
  const Bytes host0 = B().u8(0).u8(0x0A);
  EXPECT_FALSE(MenuIfLib_DuvBody_Send(host0.data(), host0.size(), dest.q.get()));
  // Host 0 was refused, so one message is expected although two sends were made. Its four 32-bit
  // fields and three data bytes make 19 bytes, padded to 24 for the comparison.
  auto got = dest.Drain(24);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Hex(Pad(B().i32(2).i32(1).i32(5).i32(3).u8(0x0A).u8(1).u8(2), 24)), Hex(got[0]));

  struct Case {
    const char* name;
    Bytes msg;
    Bytes wire;
  } cases[] = {
      {"host 3", B().i32(2).i32(0).i32(3).i32(2).u8(0xA1).u8(0xB2), B().be16(3).u8(3).u8(0xA1).u8(0xB2)},
      {"host 0 is a bare count", B().i32(2).i32(0).i32(0).i32(2).u8(1).u8(2), B().be16(0)},
      {"host -1 is a bare count", B().i32(2).i32(0).i32(-1).i32(2).u8(1).u8(2), B().be16(0)},
      {"too long packet left out", B().i32(2).i32(0).i32(3).i32(1501), B().be16(1).u8(3)},
  };
  for (const Case& c : cases) {
    Bytes m = c.msg;
    // The builder is handed a message of full standard size; the bytes after the case's own fields
    // are zero.
    m.resize(kStdMsgBodySize, 0);
    uint8_t out[2048];
    int n = MenuIfLib_DuvFrame_Build(m.data(), m.size(), out, sizeof out);
    // A negative result is turned into length 0, so a failed build shows up as a mismatch with an
    // empty string instead of a huge size_t.
    EXPECT_EQ(Hex(c.wire), Hex(out, n < 0 ? 0 : size_t(n))) << c.name;
  }
  // The first field is 1 here, while the messages that give a frame carry 2; the builder answers
  // -1 for it.
  Bytes menu = B().i32(1).i32(0);
  menu.resize(kStdMsgBodySize, 0);
  uint8_t out[2048];
  EXPECT_EQ(-1, MenuIfLib_DuvFrame_Build(menu.data(), menu.size(), out, sizeof out));
}

// The frame of 200,000 bytes is far larger than the requested send buffer of 4,096, so it cannot
// go out in one piece. The sender has to continue from where the last partial write stopped while
// this thread drains the other end.
TEST(MenuProcStream, PartialSendIsFinishedInRetries) {
  PrivateKeys();
  MenuIf_SetRetryWaitUs(1000);
  SockPair sp;
  int sz = 4096;
  setsockopt(sp.fd[0], SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
  MenuTcpSocket s;
  s.import(sp.Take());
  MenuInterface itf(&s);
  Bytes big(200000, 0x33);
  bool ok = false;
  std::thread sender([&] { ok = MenuIfLib_SendFrame(&itf, big.data(), big.size()); });
  size_t got = 0;
  uint8_t tmp[8192];
  while (got < big.size()) {
    ssize_t r = read(sp.fd[1], tmp, sizeof tmp);
    ASSERT_GT(r, 0);
    got += size_t(r);
  }
  sender.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(big.size(), got);
  // The retry wait is not tied to this socket, so it is set back to one second for whatever runs
  // next.
  MenuIf_SetRetryWaitUs(1000000);
}

// A send thread finds the served stream closed while the owner takes a
// newer client's stream: the send gives the frame up and leaves the new
// stream open.
TEST(MenuProcStream, SendOnAClosedStreamLeavesTheNewerOneOpen) {
  PrivateKeys();
  MenuTcpSocket s;
  MenuInterface itf(&s);
  const Bytes frame = B().be16(2).u8(1).u8(9);
  for (int round = 0; round < 20; ++round) {
    SockPair old_pair, new_pair;
    s.import(old_pair.Take());
    // With the peer end closed, writing to the old stream fails, which puts the sender on its
    // give-up path.
    close(old_pair.fd[1]);
    old_pair.fd[1] = -1;
    std::atomic<bool> done{false};
    std::thread sender([&] {
      MenuIfLib_SendFrame(&itf, frame.data(), frame.size());
      done.store(true);
    });
    // The sender is inside its frame once it holds the stream's send lock
    // (a round whose sender is through before that is seen still checks
    // that the new stream stays open).
    while (!done.load() && itf.lock().try_lock()) {
      // Getting the lock means the sender does not hold it yet. It is released at once, since
      // keeping it would block the sender.
      itf.lock().unlock();
      sched_yield();
    }
    s.import(new_pair.Take());
    sender.join();
    ASSERT_TRUE(s.isSendActive()) << "round " << round;
    ASSERT_TRUE(s.isRecvActive()) << "round " << round;
  }
  s.shutdown(SHUTDOWN_BOTH);
}

// After six bytes in and four out, "ef" remains at the end of the eight-byte ring; six more fill
// it exactly, with four of them at the front. State 2 marks full, which equal read and write
// positions alone could not tell from empty.
TEST(MenuRing, WrapAndState) {
  Menu_Ringbuf* r = Menu_Ringbuf_Create(8);
  EXPECT_TRUE(Menu_Ringbuf_IsEmpty(r));
  uint8_t out[8];
  EXPECT_TRUE(Menu_Ringbuf_Add(r, "abcdef", 6));
  EXPECT_NE(nullptr, Menu_Ringbuf_Take(r, out, 4));
  EXPECT_TRUE(Menu_Ringbuf_Add(r, "ghijkl", 6));  // wraps, exactly full
  EXPECT_EQ(2, r->state);
  EXPECT_EQ(8, Menu_Ringbuf_GetLength(r));
  EXPECT_FALSE(Menu_Ringbuf_Add(r, "x", 1));
  // Asking for nine bytes when eight are held returns null and consumes nothing, as the next take
  // still gets all eight.
  EXPECT_EQ(nullptr, Menu_Ringbuf_Take(r, out, 9));
  ASSERT_NE(nullptr, Menu_Ringbuf_Take(r, out, 8));
  EXPECT_EQ("efghijkl", std::string(reinterpret_cast<char*>(out), 8));
  EXPECT_TRUE(Menu_Ringbuf_IsEmpty(r));
  Menu_Ringbuf_Destroy(r);
}

// Moves are clipped to the bytes left and return the count really moved; negative counts move
// nothing. The steps share one pointer and depend on their order.
TEST(MenuRing, BufferAndPointerMoveByWhatIsLeft) {
  Menu_UnsignedBuffer* b = Menu_UnsignedBuffer_new(6);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b->data) % 4);
  EXPECT_EQ(6, Menu_UnsignedBuffer_getLength(b));
  EXPECT_EQ(nullptr, Menu_UnsignedBuffer_new(0));
  // createTopPtr returns a pointer object that the test deletes itself, while getTopPtr fills one
  // supplied by the caller.
  Menu_UnsignedPointer* p = Menu_UnsignedBuffer_createTopPtr(b);
  Menu_UnsignedPointer top;
  Menu_UnsignedBuffer_getTopPtr(b, &top);
  uint8_t out[8] = {};
  // Each step: the call, the count it returns, the bytes left after it.
  struct Step {
    const char* name;
    std::function<int()> call;
    int moved, rest;
  } steps[] = {
      {"write 4", [&] { return Menu_UnsignedPointer_writeAndProgress(p, "abcd", 4); }, 4, 2},
      {"write past the end", [&] { return Menu_UnsignedPointer_writeAndProgress(p, "efgh", 4); }, 2, 0},
      {"progress at the end", [&] { return Menu_UnsignedPointer_progress(p, 1); }, 0, 0},
      {"rewind", [&] { Menu_UnsignedPointer_rewind(p); return 0; }, 0, 6},
      {"negative progress", [&] { return Menu_UnsignedPointer_progress(p, -3); }, 0, 6},
      {"progress 1", [&] { return Menu_UnsignedPointer_progress(p, 1); }, 1, 5},
      {"read past the end", [&] { return Menu_UnsignedPointer_readAndProgress(p, out, 8); }, 5, 0},
      {"negative read", [&] { Menu_UnsignedPointer_rewind(p); return Menu_UnsignedPointer_readAndProgress(p, out, -1); }, 0, 6},
      {"to the back", [&] { Menu_UnsignedPointer_rewindToBack(p); return 0; }, 0, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.moved, s.call()) << s.name;
    EXPECT_EQ(s.rest, Menu_UnsignedPointer_getRest(p)) << s.name;
    EXPECT_EQ(s.rest == 0, Menu_UnsignedPointer_isEndOfBuffer(p)) << s.name;
  }
  // The two writes left "abcdef" in the buffer. The read began one byte in and was cut to five,
  // and the later negative read left out untouched.
  EXPECT_EQ("bcdef", std::string(reinterpret_cast<char*>(out), 5));
  EXPECT_EQ(6, Menu_UnsignedPointer_getDifference(&top, p));
  EXPECT_EQ(-6, Menu_UnsignedPointer_getDifference(p, &top));
  EXPECT_EQ(b->data, Menu_UnsignedPointer_getPtr(&top));
  delete p;

  // A wrapped caller area: the pointer never leaves it.
  uint8_t area[3] = {1, 2, 3};
  Menu_UnsignedBuffer w;
  Menu_UnsignedBuffer_init(&w, area, 3);
  Menu_UnsignedBuffer_getTopPtr(&w, &top);
  EXPECT_EQ(3, Menu_UnsignedPointer_writeAndProgress(&top, "xyzw", 4));
  EXPECT_EQ("xyz", std::string(reinterpret_cast<char*>(area), 3));
  // A null area counts as empty even with a length of 5, so nothing is written through it.
  Menu_UnsignedBuffer_init(&w, nullptr, 5);
  Menu_UnsignedBuffer_getTopPtr(&w, &top);
  EXPECT_EQ(0, Menu_UnsignedPointer_getRest(&top));
  EXPECT_EQ(0, Menu_UnsignedPointer_writeAndProgress(&top, "x", 1));
  Menu_UnsignedBuffer_delete(b);
}

// A packet is queued behind four 32-bit fields, the last being its length: 16 + 3 bytes, padded to
// 20 here. A packet of 1,501 bytes is refused and leaves nothing in the queue.
TEST(MenuQueues, SspMessageAndLimits) {
  Dest cmd(1070);
  MenuIf_SetMsgQueueIdForProc(cmd.q->GetId());
  const uint8_t pkt[3] = {3, 1, 2};
  EXPECT_TRUE(MenuIf_SendSspMsg(pkt, 3));
  static uint8_t huge[1501];
  EXPECT_FALSE(MenuIf_SendSspMsg(huge, 1501));
  auto got = cmd.Drain(20);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(Hex(Pad(B().i32(2).i32(0).i32(1).i32(3).u8(3).u8(1).u8(2), 20)), Hex(got[0]));
  // Replacing the destination never removes the queue it named.
  MenuIf_SetMsgQueueIdForProc(cmd.q->GetId());
  MenuIf_SetMsgQueueIdForProc(cmd.q->GetId());
  EXPECT_TRUE(MenuIf_SendSspMsg(pkt, 3));
  EXPECT_EQ(1u, cmd.Drain().size());
}

}  // namespace
}  // namespace menu_test
