/*
 * Tests of the command synchronizer, which collects packets per host slot while a sync block is
 * open and hands them to the processor link at an interval. The fixture puts a fake link
 * underneath and starts from an emptied shared structure, so a test can steer connection, ring
 * space and refusals and read back what left. Packets go into one bank while the other is being
 * sent; an interval first sends the older bank, then exchanges the two. The last tests run a
 * second thread that opens blocks while the test's own thread calls the intervals.
 */
#include <atomic>
#include <thread>

#include "timeline/tl_cmdsync.h"
#include "tl_fixture.h"

namespace {

// A processor link of host slots 1..10: connected or not, the urgent
// ring's free bytes, hand-overs that fail, and what was handed over.
struct FakeLink {
  bool connected[TL_SYNC_SLOTS];
  int room[TL_SYNC_SLOTS];
  bool refuse[TL_SYNC_SLOTS];
  // Mode the link reports for the pseudo targets: with 0 a packet to target 128 is turned down,
  // with 2 it is stored.
  int simul;
  std::vector<std::pair<int, Bytes>> sent;
};
FakeLink g;
const TlSyncLink kFake = {
    [](int slot) { return (slot >= 0 && slot < TL_SYNC_SLOTS && g.connected[slot]) ? 1 : 0; },
    [](int slot) { return g.room[slot]; },
    [](int slot, const uint8_t* d, int n, int type, int raw) {
      // An unexpected type or raw flag is treated as a refused hand-over, so it shows up as
      // missing data in the tests instead of passing unnoticed.
      if (type != 1 || raw != 0) return 0;
      if (g.refuse[slot]) return 0;
      g.sent.emplace_back(slot, Bytes(d, d + n));
      return 1;  // as the processor link: 1 handed over, 0 refused
    },
    [] { return g.simul; },
};

class CmdSync : public TlFixture {
 protected:
  void SetUp() override {
    TlFixture::SetUp();
    g = FakeLink{};
    for (int i = 0; i < TL_SYNC_SLOTS; ++i) {
      g.connected[i] = true;
      g.room[i] = 4096;
    }
    TL_CmdSynchronizer_SetLinkForTest(&kFake);
    TL_CmdSynchronizer_initStrct();
  }
  void TearDown() override {
    // The structure is shared by all tests through getStrct, so stored packets and open blocks are
    // dropped here, while the fake link is still installed.
    TL_CmdSynchronizer_initStrct();
    TL_CmdSynchronizer_SetLinkForTest(nullptr);
    TlFixture::TearDown();
  }
  static TL_CmdSynchronizer* S() { return TL_CmdSynchronizer_getStrct(); }
  static size_t Stored(int slot) { return S()->store[slot].length; }
};

// An append is all or nothing. With capacity 4, "abc" fits, "de" would make 5 bytes and is refused
// without touching the 3 already there, and "d" then fills the buffer exactly.
TEST_F(CmdSync, BufferBasics) {
  TL_CmdBuf b{};
  EXPECT_EQ(0, TL_CmdBuf_concat(&b, reinterpret_cast<const uint8_t*>("x"), 1));  // no storage
  EXPECT_STREQ("", reinterpret_cast<const char*>(TL_CmdBuf_get(&b)));
  TL_CmdBuf_init(&b, 4);
  EXPECT_STREQ("", reinterpret_cast<const char*>(TL_CmdBuf_get(&b)));
  EXPECT_EQ(1, TL_CmdBuf_concat(&b, reinterpret_cast<const uint8_t*>("abc"), 3));
  EXPECT_EQ(0, TL_CmdBuf_concat(&b, reinterpret_cast<const uint8_t*>("de"), 2));
  EXPECT_EQ(1, TL_CmdBuf_concat(&b, reinterpret_cast<const uint8_t*>("d"), 1));
  EXPECT_EQ(4u, TL_CmdBuf_getLen(&b));
  EXPECT_EQ(0, memcmp("abcd", TL_CmdBuf_get(&b), 4));
  TL_CmdBuf_free(&b);
  // Free only sets the length back and keeps the storage for reuse; memfree gives up the storage
  // and also accepts null.
  EXPECT_EQ(0u, TL_CmdBuf_getLen(&b));
  EXPECT_EQ(4u, b.capacity);
  TL_CmdBuf_memfree(&b);
  TL_CmdBuf_memfree(nullptr);
  EXPECT_EQ(nullptr, b.data);
}

TEST_F(CmdSync, Nesting) {
  const uint8_t p[] = {1, 2};
  EXPECT_EQ(0, TL_CmdSynchronizer_sendCmd(S(), 1, 10, p, 2));  // no block open
  EXPECT_EQ(0u, Stored(1));
  TL_CmdSynchronizer_syncStart(S());
  TL_CmdSynchronizer_syncStart(S());
  // Two starts and one end leave the block open at depth 1, so the following packet is still
  // taken.
  TL_CmdSynchronizer_syncEnd(S());
  EXPECT_EQ(1, S()->sync);
  EXPECT_EQ(1, S()->nesting);
  EXPECT_EQ(1, TL_CmdSynchronizer_sendCmd(S(), 1, 10, p, 2));
  // A stored packet is the command byte followed by its payload: command 10 with {1, 2} takes 3
  // bytes.
  EXPECT_EQ((Bytes{10, 1, 2}), Bytes(S()->store[1].data, S()->store[1].data + Stored(1)));
  TL_CmdSynchronizer_cmdSyncEnd();
  EXPECT_EQ(0, S()->sync);
  EXPECT_EQ(0, S()->nesting);
  // A surplus end must leave the depth at 0; a negative depth would make the next start fail to
  // open a block.
  TL_CmdSynchronizer_cmdSyncEnd();  // without a start
  EXPECT_EQ(0, S()->nesting);
  EXPECT_EQ(0, S()->sync);
  EXPECT_EQ(0, TL_CmdSynchronizer_sendCmd(S(), 1, 10, p, 2));
  EXPECT_EQ(0, TL_CmdSynchronizer_sendCmd(S(), 11, 10, p, 2));
}

TEST_F(CmdSync, Capacity) {
  TL_CmdSynchronizer_cmdSyncStart();
  // The command byte counts against the 1024 bytes of a slot: 1 + 1023 just fits, 1 + 1024 does
  // not and leaves the slot empty.
  Bytes big(1023, 0x33);
  EXPECT_EQ(1, TL_CmdSynchronizer_sendCmd(S(), 3, 10, big.data(), 1023));
  EXPECT_EQ(1024u, Stored(3));
  Bytes too(1024, 0x44);
  EXPECT_EQ(0, TL_CmdSynchronizer_sendCmd(S(), 4, 10, too.data(), 1024));
  EXPECT_EQ(0u, Stored(4));
  Bytes first(999, 0x55);
  EXPECT_EQ(1, TL_CmdSynchronizer_sendCmd(S(), 5, 10, first.data(), 999));
  // The slot holds 1 + 999 = 1000 bytes, and 31 more would make 1031. The second packet is refused
  // whole and the first stays intact up to its last byte at index 999.
  Bytes more(30, 0x66);
  EXPECT_EQ(0, TL_CmdSynchronizer_sendCmd(S(), 5, 10, more.data(), 30));
  ASSERT_EQ(1000u, Stored(5));
  EXPECT_EQ(10, S()->store[5].data[0]);
  EXPECT_EQ(0x55, S()->store[5].data[999]);
  TL_CmdSynchronizer_cmdSyncEnd();
}

// Targets 128, 129 and 130 stand for the slot pairs 1 and 2, 3 and 5, 4 and 6; 131 is no target.
// One connected slot of a pair is enough for success, and the unconnected one stores nothing.
TEST_F(CmdSync, PseudoTargets) {
  const uint8_t p[] = {7};
  TL_CmdSynchronizer_cmdSyncStart();
  g.connected[2] = false;
  EXPECT_EQ(0, TL_CmdSynchronizer_sendCmd(S(), 128, 10, p, 1));
  EXPECT_EQ(0u, Stored(1));
  EXPECT_EQ(0, TL_CmdSynchronizer_cmdSendCmd(128, 10, p, 1));  // Simul mode 0
  EXPECT_EQ(0u, Stored(1));
  g.simul = 2;
  EXPECT_EQ(1, TL_CmdSynchronizer_cmdSendCmd(128, 10, p, 1));
  EXPECT_EQ(2u, Stored(1));
  EXPECT_EQ(0u, Stored(2));
  g.connected[2] = true;
  EXPECT_EQ(1, TL_CmdSynchronizer_cmdSendCmd(129, 8, p, 1));  // both: slots 3 and 5
  EXPECT_EQ(2u, Stored(3));
  EXPECT_EQ(2u, Stored(5));
  EXPECT_EQ(1, TL_CmdSynchronizer_sendCmd(S(), 130, 8, p, 1));
  EXPECT_EQ(2u, Stored(4));
  EXPECT_EQ(2u, Stored(6));
  EXPECT_EQ(0, TL_CmdSynchronizer_sendCmd(S(), 131, 8, p, 1));
  TL_CmdSynchronizer_cmdSyncEnd();
}

// The release: all shares fit or none leaves; the older bank first.
TEST_F(CmdSync, Interval) {
  const uint8_t a[] = {0xA1}, b[] = {0xB1}, c[] = {0xC1, 0xC2};
  TL_CmdSynchronizer_cmdSyncStart();
  TL_CmdSynchronizer_cmdSendCmd(1, 10, a, 1);
  TL_CmdSynchronizer_cmdSendCmd(3, 8, b, 1);
  TL_CmdSynchronizer_cmdSendCmd(0, 10, b, 1);  // this panel: never sent
  // One byte too little for slot 3 holds back slot 1 as well, although slot 1 has ample room.
  g.room[3] = 1;                               // slot 3's share is 2 bytes
  EXPECT_EQ(0, TL_CmdSynchronizer_interval());  // empty send bank went; the new one waits
  EXPECT_TRUE(g.sent.empty());
  TL_CmdSynchronizer_cmdSendCmd(2, 10, c, 2);  // the next field's
  // The blocked bank stays in front: the packet for slot 2 waits in the other bank and cannot
  // overtake it. Once slot 3 has its 2 bytes, a single interval sends both banks, in slot order
  // within each.
  EXPECT_EQ(0, TL_CmdSynchronizer_interval());
  EXPECT_TRUE(g.sent.empty());
  g.room[3] = 2;
  EXPECT_EQ(1, TL_CmdSynchronizer_interval());
  const std::vector<std::pair<int, Bytes>> want = {{1, {10, 0xA1}}, {3, {8, 0xB1}}, {2, {10, 0xC1, 0xC2}}};
  EXPECT_EQ(want, g.sent);
  EXPECT_EQ(1, TL_CmdSynchronizer_interval());  // nothing left
  EXPECT_EQ(3u, g.sent.size());

  // Every hand-over failing keeps the data; one failing of two loses its
  // share with a line.
  g.sent.clear();
  TL_CmdSynchronizer_cmdSendCmd(1, 10, a, 1);
  TL_CmdSynchronizer_cmdSendCmd(2, 10, a, 1);
  g.refuse[1] = g.refuse[2] = true;
  EXPECT_EQ(0, TL_CmdSynchronizer_interval());
  EXPECT_EQ(0, TL_CmdSynchronizer_interval());
  EXPECT_TRUE(g.sent.empty());
  // As soon as one share has left, the bank counts as sent. Keeping it for slot 2 would send slot
  // 1's packet twice, so slot 2's share is given up and logged, and it does not reappear when the
  // slot accepts again.
  g.refuse[1] = false;
  EXPECT_EQ(1, TL_CmdSynchronizer_interval());
  EXPECT_EQ((std::vector<std::pair<int, Bytes>>{{1, {10, 0xA1}}}), g.sent);
  EXPECT_NE(std::string::npos, Log().find("host slot 2: 2 bytes lost")) << Log();
  g.refuse[2] = false;
  EXPECT_EQ(1, TL_CmdSynchronizer_interval());
  EXPECT_EQ(1u, g.sent.size());
  TL_CmdSynchronizer_cmdSyncEnd();
}

// Stores from another thread while "Timeline" releases: every packet
// leaves exactly once.
TEST_F(CmdSync, StoresWhileReleasing) {
  std::atomic<bool> done{false};
  std::atomic<int> stored{0};
  std::thread panel([&] {
    const uint8_t p[] = {0x5A};
    for (int i = 0; i < 3000; ++i) {
      TL_CmdSynchronizer_cmdSyncStart();
      if (TL_CmdSynchronizer_cmdSendCmd(128, 10, p, 1)) stored++;
      TL_CmdSynchronizer_cmdSyncEnd();
    }
    done = true;
  });
  while (!done.load()) TL_CmdSynchronizer_interval();
  // Joining first makes the counter final and rules out a store after the last two intervals.
  panel.join();
  TL_CmdSynchronizer_interval();
  TL_CmdSynchronizer_interval();
  size_t bytes1 = 0, bytes2 = 0;
  for (const auto& s : g.sent) (s.first == 1 ? bytes1 : bytes2) += s.second.size();
  EXPECT_EQ(2u * stored.load(), bytes1);
  EXPECT_EQ(bytes1, bytes2);
}

// A block opened on another thread and held open across an interval: its
// packets to slots 1 and 3 leave together in the field after it ended; a
// block held past four fields is exchanged anyway, with one line.
TEST_F(CmdSync, BlockOfAnotherThreadLeavesInOneField) {
  TL_CmdSynchronizer_interval();  // this thread runs the intervals
  // The two threads take turns: each sets a step and then waits for one set by the other, so no
  // value is overwritten before it has been seen. A new step must keep this alternation, or
  // wait_for spins forever.
  enum Step { kIdle, kOpen, kHeld, kEnd, kDone };
  std::atomic<int> step{kIdle};
  auto wait_for = [&](int s) {
    while (step.load() != s) std::this_thread::yield();
  };
  const uint8_t a[] = {0xA1}, b[] = {0xB3};
  std::thread panel([&] {
    TL_CmdSynchronizer_cmdSyncStart();
    TL_CmdSynchronizer_cmdSendCmd(1, 10, a, 1);
    step = kOpen;
    wait_for(kHeld);
    TL_CmdSynchronizer_cmdSendCmd(3, 10, b, 1);
    TL_CmdSynchronizer_cmdSyncEnd();
    step = kEnd;
    wait_for(kDone);
    // A block that never ends in time: four fields held, then exchanged.
    TL_CmdSynchronizer_cmdSyncStart();
    TL_CmdSynchronizer_cmdSendCmd(1, 10, a, 1);
    step = kOpen;
    wait_for(kHeld);
    TL_CmdSynchronizer_cmdSyncEnd();
    step = kEnd;
  });
  // From here to the join the checks are EXPECT, since an ASSERT would return with the thread
  // still joinable and end the whole program.
  wait_for(kOpen);
  // The result is 1 because the send bank is empty; the packet already stored stays in the other
  // bank, as the open block of the other thread prevents the exchange.
  EXPECT_EQ(1, TL_CmdSynchronizer_interval());
  EXPECT_TRUE(g.sent.empty());
  step = kHeld;
  wait_for(kEnd);
  EXPECT_EQ(1, TL_CmdSynchronizer_interval());
  const std::vector<std::pair<int, Bytes>> want = {{1, {10, 0xA1}}, {3, {10, 0xB3}}};
  EXPECT_EQ(want, g.sent);
  EXPECT_EQ(std::string::npos, Log().find("block open 4 fields"));

  g.sent.clear();
  step = kDone;
  wait_for(kOpen);
  // Fields 1 to 4 are held back, and the fifth interval exchanges the banks although the block is
  // still open.
  for (int field = 1; field <= 4; ++field) {
    TL_CmdSynchronizer_interval();
    EXPECT_TRUE(g.sent.empty()) << field;
  }
  TL_CmdSynchronizer_interval();
  EXPECT_EQ((std::vector<std::pair<int, Bytes>>{{1, {10, 0xA1}}}), g.sent);
  TL_CmdSynchronizer_interval();
  EXPECT_NE(std::string::npos, Log().find("TL_CmdSynchronizer: block open 4 fields: exchanged")) << Log();
  step = kHeld;
  wait_for(kEnd);
  panel.join();
}

}  // namespace
