/*
 * Checks a byte ring, a message ring that tracks message boundaries in a separate index, and a map
 * that hands out rings by key. Hand-written cases fill small rings to their limits, where capacity
 * is one less than the size and the return code tells what refused: -1 a null argument, -2 no room
 * in the byte ring or the index, -3 no room in the data area. Random runs then compare the rings
 * with a std::deque model, and one test streams bytes between two threads. Rings on a caller's
 * array end with ringbuf_destroy, those from ringbuf_create with ringbuf_delete.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/ringbuf.h"

namespace {

// Counts up from first and wraps past 255 to 0, so neighbouring bytes differ and a shifted or
// repeated copy shows.
std::vector<uint8_t> seq(size_t n, uint8_t first = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// ---- byte ring --------------------------------------------------------------

TEST(RingbufByte, EdgeListOfEightByteRing) {
  uint8_t area[8];
  ringbuf r;
  ringbuf_init(&r, area, sizeof area);
  auto d = seq(16);
  uint8_t out[16] = {};
  struct Step {
    char op;  // 'w' write n, 'r' read n
    size_t n;
    int expect;
  };
  // The steps share one ring, so their order matters. Bytes held after them run 7, 7, 4, 7, 0, 0,
  // 0, 0, 4, 0. A write is all or nothing, while a read returns what there is.
  const Step steps[] = {
      {'w', 7, 7},   // one byte always stays free
      {'w', 1, -2},  // the eighth byte does not fit
      {'r', 3, 3},   {'w', 3, 3},  // wraps
      {'r', 10, 7},  // asks more than held: all of it
      {'r', 1, 0},   // empty
      {'w', 0, 0},   {'w', 9, -2},  // larger than the ring
      {'w', 4, 4},   {'r', 10, 4},  // read 10 from 4 held
  };
  for (const Step& s : steps) {
    int rc = s.op == 'w' ? ringbuf_write(&r, d.data(), s.n) : ringbuf_read(&r, out, s.n);
    EXPECT_EQ(rc, s.expect) << s.op << " " << s.n;
  }
  // A null ring or buffer gives -1, distinct from the -2 of a ring without room.
  EXPECT_EQ(ringbuf_write(nullptr, d.data(), 1), -1);
  EXPECT_EQ(ringbuf_write(&r, nullptr, 1), -1);
  EXPECT_EQ(ringbuf_read(&r, nullptr, 1), -1);
  EXPECT_EQ(ringbuf_avail(nullptr), -1);
  ringbuf_destroy(&r);
}

// Seven bytes in and five out leave "fg" at offsets 5 and 6. The next five start at offset 7, so
// "h" takes the last byte and "ijkl" goes to offsets 0 to 3. That makes 2 + 5 = 7 held, which is
// full for eight bytes.
TEST(RingbufByte, WrappedBytesComeBackInOrder) {
  uint8_t area[8];
  ringbuf r;
  ringbuf_init(&r, area, sizeof area);
  uint8_t out[8];
  ASSERT_EQ(ringbuf_write(&r, "abcdefg", 7), 7);
  ASSERT_EQ(ringbuf_read(&r, out, 5), 5);
  ASSERT_EQ(ringbuf_write(&r, "hijkl", 5), 5);
  EXPECT_EQ(ringbuf_nBytes(&r), 7);
  EXPECT_EQ(ringbuf_avail(&r), 0);
  ASSERT_EQ(ringbuf_read(&r, out, 8), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 7), "fghijkl");
  EXPECT_TRUE(ringbuf_isEmpty(&r));
  ringbuf_destroy(&r);
}

// With one byte kept free, sizes 0 and 1 both have no capacity. The free count must come out as 0
// and not as size - 1 wrapped below zero.
TEST(RingbufByte, DegenerateSizesRefuseWrites) {
  uint8_t area[1];
  ringbuf r0, r1;
  ringbuf_init(&r0, area, 0);
  ringbuf_init(&r1, area, 1);
  for (ringbuf* r : {&r0, &r1}) {
    EXPECT_EQ(ringbuf_write(r, "x", 1), -2);
    EXPECT_EQ(ringbuf_avail(r), 0);
    EXPECT_EQ(ringbuf_nBytes(r), 0);
    uint8_t out;
    EXPECT_EQ(ringbuf_read(r, &out, 1), 0);
    ringbuf_destroy(r);
  }
}

TEST(RingbufByte, CreateClearDelete) {
  ringbuf* r = ringbuf_create(32);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ringbuf_avail(r), 31);
  EXPECT_EQ(ringbuf_write(r, "12345", 5), 5);
  EXPECT_FALSE(ringbuf_isEmpty(r));
  ringbuf_flush(r);
  EXPECT_TRUE(ringbuf_isEmpty(r));
  EXPECT_EQ(ringbuf_write(r, "12345", 5), 5);
  ringbuf_clear(r);
  EXPECT_EQ(ringbuf_nBytes(r), 0);
  ringbuf_clear(nullptr);
  ringbuf_delete(r);
}

// The addresses differ from run to run, so the expected text is built from area itself. The bp
// line ends at the last byte, area + 7, not one past it.
TEST(RingbufByte, DumpFormat) {
  uint8_t area[8];
  ringbuf r;
  ringbuf_init(&r, area, sizeof area);
  ringbuf_write(&r, "abc", 3);
  testing::internal::CaptureStdout();
  ringbuf_dump(&r);
  std::string out = testing::internal::GetCapturedStdout();
  char expect[256];
  snprintf(expect, sizeof expect, "size:  8\nbp:    %p - %p\nrp:    %p (0)\nwp:    %p (3)\n",
           static_cast<void*>(area), static_cast<void*>(area + 7), static_cast<void*>(area),
           static_cast<void*>(area + 3));
  EXPECT_EQ(out, expect);
  ringbuf_destroy(&r);
}

// ---- message ring -----------------------------------------------------------

struct MsgRing {
  // The arrays are the upper bounds for the constructor's sizes: at most 64 index bytes and 256
  // data bytes, since ringbuf_init_i gets bare pointers and the lengths it is told.
  uint8_t index[64] = {};
  uint8_t data[256] = {};
  ringbuf r;
  MsgRing(size_t index_bytes, size_t data_bytes) { ringbuf_init_i(&r, index, index_bytes, data, data_bytes); }
  ~MsgRing() { ringbuf_destroy(&r); }
};

// A read joins as many whole messages as fit and never splits one. Of 5, 6 and 7 bytes, a room of
// 12 takes 5 + 6 = 11 and leaves the third. A result of 0 therefore means either an empty ring or
// a first message too long for the buffer.
TEST(RingbufMsg, EdgeList) {
  MsgRing m(64, 64);
  auto d = seq(32);
  uint8_t out[64];
  EXPECT_EQ(ringbuf_write_i(&m.r, d.data(), 5), 5);
  EXPECT_EQ(ringbuf_write_i(&m.r, d.data() + 5, 6), 6);
  EXPECT_EQ(ringbuf_write_i(&m.r, d.data() + 11, 7), 7);
  EXPECT_EQ(ringbuf_used_i(&m.r), 18);
  EXPECT_EQ(ringbuf_read_i(&m.r, out, 12), 11);  // first two messages
  EXPECT_EQ(memcmp(out, d.data(), 11), 0);
  EXPECT_EQ(ringbuf_read_i(&m.r, out, 6), 0);  // third does not fit: stays
  EXPECT_EQ(ringbuf_read_i(&m.r, out, 7), 7);
  EXPECT_EQ(memcmp(out, d.data() + 11, 7), 0);
  EXPECT_EQ(ringbuf_read_i(&m.r, out, 7), 0);
  EXPECT_EQ(ringbuf_write_i(&m.r, d.data(), 0), 0);
  EXPECT_EQ(ringbuf_write_i(nullptr, d.data(), 1), -1);
  EXPECT_EQ(ringbuf_read_i(&m.r, nullptr, 1), -1);
  EXPECT_EQ(ringbuf_write_i(&m.r, d.data(), 65), -3);  // above the data size
}

// An index entry takes four bytes, so 16 bytes make four entries, one of which stays free. Three
// messages use only 6 of the 64 data bytes, so the -2 comes from the index alone. Reading one
// message frees its entry again.
TEST(RingbufMsg, FourIndexEntriesHoldThreeMessages) {
  MsgRing m(16, 64);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ringbuf_write_i(&m.r, "ab", 2), 2);
  EXPECT_EQ(ringbuf_write_i(&m.r, "ab", 2), -2);
  uint8_t out[8];
  EXPECT_EQ(ringbuf_read_i(&m.r, out, 2), 2);
  EXPECT_EQ(ringbuf_write_i(&m.r, "ab", 2), 2);
}

// The write offset is 14 after "abcd". Twelve more bytes would move it to (14 + 12) % 16 = 10,
// equal to the read offset, and a full ring would look empty. Eleven bytes stop at 9, which
// matches the free count 16 - 1 - 4.
TEST(RingbufMsg, EndOnReadOffsetIsRefused) {
  MsgRing m(64, 16);
  uint8_t out[16];
  ASSERT_EQ(ringbuf_write_i(&m.r, "0123456789", 10), 10);
  ASSERT_EQ(ringbuf_read_i(&m.r, out, 16), 10);  // read offset now 10
  ASSERT_EQ(ringbuf_write_i(&m.r, "abcd", 4), 4);  // offsets 10..13
  // 12 more bytes would end exactly on offset 10: one byte stays free.
  EXPECT_EQ(ringbuf_write_i(&m.r, "ABCDEFGHIJKL", 12), -3);
  EXPECT_EQ(ringbuf_avail_i(&m.r), 11);
  EXPECT_EQ(ringbuf_write_i(&m.r, "ABCDEFGHIJK", 11), 11);
  EXPECT_EQ(ringbuf_avail_i(&m.r), 0);
  // The wrapped message comes back whole, after the first.
  EXPECT_EQ(ringbuf_read_i(&m.r, out, 16), 15);
  EXPECT_EQ(memcmp(out, "abcdABCDEFGHIJK", 15), 0);
}

// Seven index bytes hold one whole entry, and that one must stay free, so no message fits. With 64
// index bytes but no data area the index has room, and the refusal is -3 instead.
TEST(RingbufMsg, DegenerateIndexAndDataRefuseWrites) {
  MsgRing small_index(7, 64);  // one entry only
  EXPECT_EQ(ringbuf_write_i(&small_index.r, "a", 1), -2);
  MsgRing no_index(0, 64);
  EXPECT_EQ(ringbuf_write_i(&no_index.r, "a", 1), -2);
  EXPECT_EQ(ringbuf_used_i(&no_index.r), 0);
  MsgRing no_data(64, 0);
  EXPECT_EQ(ringbuf_write_i(&no_data.r, "a", 1), -3);
  uint8_t out[4];
  EXPECT_EQ(ringbuf_read_i(&no_data.r, out, 4), 0);
}

// The mark starts at half the data size, 40 / 2 = 20, and here moves only when 30 bytes are
// written. Clearing the ring drops the bytes but keeps the mark.
TEST(RingbufMsg, HighWaterMarkAndClear) {
  MsgRing m(64, 40);
  EXPECT_EQ(ringbuf_get_max_i(&m.r), 20);
  ringbuf_write_i(&m.r, seq(30).data(), 30);
  EXPECT_EQ(ringbuf_get_max_i(&m.r), 30);
  ringbuf_clear_i(&m.r);
  EXPECT_EQ(ringbuf_used_i(&m.r), 0);
  EXPECT_EQ(ringbuf_get_max_i(&m.r), 30);
  EXPECT_EQ(ringbuf_get_max_i(nullptr), -1);
}

// The index holds data offsets: entry 0 is where the message starts, 0, and entry 1 is where it
// ends, 3. The write position is shown as byte 4 of the index, which is entry 1. The expected
// bytes 03 00 00 00 assume a little-endian machine, and the unprintable 0x01 appears as a dash in
// the text column.
TEST(RingbufMsg, DumpFormat) {
  MsgRing m(16, 16);
  ringbuf_write_i(&m.r, "AB\x01", 3);
  testing::internal::CaptureStdout();
  ringbuf_dump_i(&m.r);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("size:  16\n"), std::string::npos);
  EXPECT_NE(out.find("(0), *rp: 0\n"), std::string::npos);
  EXPECT_NE(out.find("(4), *wp: 3\n"), std::string::npos);
  EXPECT_NE(out.find("00 00 00 00 03 00 00 00  00 00 00 00 00 00 00 00   -------- --------\ndata:  "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("41 42 01 "), std::string::npos);
  EXPECT_NE(out.find("AB------ --------\ndsize: 16\nmax: 8\n\n"), std::string::npos) << out;
}

// ---- randomised model tests -------------------------------------------------

TEST(RingbufModel, ByteRingMatchesDeque) {
  // The fixed seed gives the same sequence in every run, so the size and step printed on a failure
  // lead back to it.
  std::mt19937 rng(12345);
  for (size_t size : {1u, 2u, 7u, 8u, 13u, 64u}) {
    std::vector<uint8_t> area(size);
    ringbuf r;
    ringbuf_init(&r, area.data(), size);
    std::deque<uint8_t> model;
    uint8_t next = 0;
    for (int step = 0; step < 5000; ++step) {
      // Lengths run from 0 to size + 2, so empty requests and ones beyond the capacity both occur.
      size_t n = rng() % (size + 3);
      if (rng() % 2) {
        // The extra byte keeps data() non-null when n is 0.
        std::vector<uint8_t> in(n + 1);
        for (size_t k = 0; k < n; ++k) in[k] = next++;
        int rc = ringbuf_write(&r, in.data(), n);
        // The subtraction is unsigned but cannot wrap: the sizes start at 1 and the model never
        // holds more than size - 1 bytes.
        int expect = n == 0 ? 0 : (n <= size - 1 - model.size() && size > 0 ? static_cast<int>(n) : -2);
        ASSERT_EQ(rc, expect) << "size " << size << " step " << step;
        // A refused write gives its values back by moving next down by n, so the stored stream
        // stays consecutive.
        if (rc > 0) model.insert(model.end(), in.begin(), in.begin() + static_cast<long>(n));
        else next = static_cast<uint8_t>(next - n);
      } else {
        std::vector<uint8_t> out(n + 1);
        int rc = ringbuf_read(&r, out.data(), n);
        size_t take = std::min(n, model.size());
        ASSERT_EQ(rc, static_cast<int>(take)) << "size " << size << " step " << step;
        for (size_t i = 0; i < take; ++i) {
          ASSERT_EQ(out[i], model.front());
          model.pop_front();
        }
      }
      ASSERT_EQ(ringbuf_nBytes(&r), static_cast<long>(model.size()));
      ASSERT_EQ(ringbuf_isEmpty(&r), model.empty());
    }
    ringbuf_destroy(&r);
  }
}

TEST(RingbufModel, MessageRingMatchesDeque) {
  std::mt19937 rng(777);
  struct Shape {
    size_t index_bytes, data_bytes;
  };
  for (Shape sh : {Shape{8, 5}, Shape{16, 17}, Shape{20, 64}, Shape{64, 100}, Shape{12, 255}}) {
    std::vector<uint8_t> index(sh.index_bytes), data(sh.data_bytes);
    ringbuf r;
    ringbuf_init_i(&r, index.data(), sh.index_bytes, data.data(), sh.data_bytes);
    // One entry stays free, so the shapes allow 1, 3, 4, 15 and 2 messages.
    size_t max_msgs = sh.index_bytes / 4 - 1;
    std::deque<std::vector<uint8_t>> model;
    size_t held = 0;
    uint8_t next = 0;
    for (int step = 0; step < 5000; ++step) {
      // Lengths reach about half the data area, so several messages can be held at once and,
      // depending on the shape, the index or the data runs out first.
      size_t n = rng() % (sh.data_bytes / 2 + 3);
      if (rng() % 2) {
        std::vector<uint8_t> in(n + 1);
        for (size_t k = 0; k < n; ++k) in[k] = next++;
        in.resize(n);
        int expect;
        // The order of these cases is part of what is checked: when both the index and the data
        // area are full, the expected code is -2.
        if (n == 0) expect = 0;
        else if (n > sh.data_bytes) expect = -3;
        else if (model.size() >= max_msgs) expect = -2;
        else if (n > sh.data_bytes - 1 - held) expect = -3;
        else expect = static_cast<int>(n);
        // An empty vector may return a null data(), so a zero-length write passes the address of
        // next to test the length and not the null check.
        ASSERT_EQ(ringbuf_write_i(&r, n ? in.data() : &next, n), expect) << "step " << step;
        if (expect > 0) {
          model.push_back(in);
          held += n;
        }
      } else {
        std::vector<uint8_t> out(n + 1);
        std::vector<uint8_t> want;
        size_t room = n;
        // Stops at the first message that does not fit, even if a later one would, because
        // messages must leave in order.
        while (!model.empty() && want.size() + model.front().size() <= room) {
          want.insert(want.end(), model.front().begin(), model.front().end());
          held -= model.front().size();
          model.pop_front();
        }
        int rc = ringbuf_read_i(&r, out.data(), room);
        ASSERT_EQ(rc, static_cast<int>(want.size())) << "step " << step;
        if (!want.empty()) {
          ASSERT_EQ(0, memcmp(out.data(), want.data(), want.size()));
        }
      }
      ASSERT_EQ(ringbuf_used_i(&r), static_cast<long>(held));
    }
    ringbuf_destroy(&r);
  }
}

// A byte's value depends only on its position in the stream, so the consumer can check it without
// sharing anything but the ring. Since 7 is odd, 256 consecutive positions give 256 different
// values, and a lost or doubled byte shows at once.
TEST(RingbufModel, ProducerConsumerThreads) {
  ringbuf* r = ringbuf_create(97);
  ASSERT_NE(r, nullptr);
  constexpr uint32_t kTotal = 200000;
  std::thread producer([r] {
    uint32_t i = 0;
    while (i < kTotal) {
      uint8_t chunk[13];
      // Chunks of 1 to 13 bytes, cut at the end so that exactly kTotal bytes are sent.
      uint32_t n = std::min<uint32_t>(1 + i % 13, kTotal - i);
      for (uint32_t k = 0; k < n; ++k) chunk[k] = static_cast<uint8_t>((i + k) * 7);
      // A write without room stores nothing and i stays put, so the same chunk is built and tried
      // again.
      if (ringbuf_write(r, chunk, n) == static_cast<int>(n)) i += n;
      else std::this_thread::yield();
    }
  });
  uint32_t got = 0;
  bool ok = true;
  while (got < kTotal) {
    uint8_t buf[40];
    if (ringbuf_isEmpty(r)) {
      std::this_thread::yield();
      continue;
    }
    int n = ringbuf_read(r, buf, sizeof buf);
    // The result is gathered in ok rather than asserted here, because leaving the test before
    // join() would destroy a running std::thread and end the process.
    for (int k = 0; k < n; ++k) ok = ok && buf[k] == static_cast<uint8_t>((got + k) * 7);
    got += static_cast<uint32_t>(n > 0 ? n : 0);
  }
  // The producer uses r until it finishes, so the join must come before ringbuf_delete.
  producer.join();
  EXPECT_TRUE(ok);
  ringbuf_delete(r);
}

// ---- ring map -----------------------------------------------------------------

TEST(RingbufMapTest, RegistClearWriteRead) {
  // Four rings of 16 bytes share this buffer, ring i starting at byte 16 * i and holding up to 15
  // bytes.
  uint8_t buf[4 * 16] = {};
  RingbufMap map(4, buf, 16);
  for (int key = 10; key < 14; ++key) EXPECT_EQ(map.Regist(key), 0);
  EXPECT_EQ(map.Regist(14), -1);  // all taken
  EXPECT_EQ(map.Clear(11), 0);    // second key frees ring 1
  EXPECT_EQ(map.Clear(11), -1);
  // Key 20 gets the ring that key 11 gave up, which the bytes at buf + 16 confirm below.
  EXPECT_EQ(map.Regist(20), 0);
  EXPECT_EQ(map.Write(20, "xyz", 3), 3);
  EXPECT_EQ(memcmp(buf + 16, "xyz", 3), 0);  // ring 1's slice
  EXPECT_EQ(map.Write(99, "xyz", 3), 0);     // unknown key
  uint8_t out[8];
  // An unknown key reads as 0, the same result as an empty ring.
  EXPECT_EQ(map.Read(99, 8, out), 0);
  EXPECT_EQ(map.Read(20, 8, out), 3);
  EXPECT_EQ(map.Read(20, 8, out), 0);
  EXPECT_EQ(map.Write(20, buf, 16), -2);  // larger than the ring
  EXPECT_EQ(map.Regist(-1), -1);
  // The argument is a ring number from 0 to 3, not a key: 3 was never registered, yet it locks,
  // and 4 is out of range.
  EXPECT_TRUE(map.lock_mutex(3));
  EXPECT_TRUE(map.unlock_mutex(3));
  EXPECT_FALSE(map.lock_mutex(4));
}

TEST(RingbufMapTest, SecondRegistOfKeyReusesItsRingEmptied) {
  uint8_t buf[2 * 16];
  RingbufMap map(2, buf, 16);
  ASSERT_EQ(map.Regist(5), 0);
  ASSERT_EQ(map.Write(5, "abc", 3), 3);
  // Reconnect loop: the key gets its own ring back, emptied, and the
  // other ring stays free.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(map.Regist(5), 0);
  uint8_t out[4];
  EXPECT_EQ(map.Read(5, 4, out), 0);
  // Key 6 still finds a ring after eleven registrations of key 5, and key 7 finds none, so key 5
  // occupies exactly one of the two.
  EXPECT_EQ(map.Regist(6), 0);
  EXPECT_EQ(map.Regist(7), -1);
}

}  // namespace
