// The "mem" group on an area of the test's own below 4 GB: a read-write
// page, a PROT_NONE guard page and a read-only page.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbg_test_io.h"
#include "debugger/dbg_mem.h"

namespace {
// Runs the memory commands by name against a fresh three-page mapping per test and checks three
// things: the return value, the exact text printed and the bytes left behind. SetUp seeds and then
// protects the pages and hands the debugger io_ as its input and output. Cmd executes one command
// and moves its text into out_, so out_ describes the latest command alone. Tests of interactive
// input must feed io_ before calling Cmd, and the last test calls the block functions directly.
class Mem : public ::testing::Test {
 protected:
  void SetUp() override {
    DebuggerInitialize();
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Command arguments are 32-bit, so the mapping has to lie at an address that fits; MAP_32BIT
    // asks for that. All three pages start writable so that they can be seeded.
    void* p = mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    base_ = static_cast<uint8_t*>(p);
    ASSERT_LT(reinterpret_cast<uintptr_t>(base_) + 3 * page_, 1ull << 32);
    // Each of these bytes holds its own offset, so expected output can be worked out by hand: the
    // little-endian word at offset 4 is 07060504.
    for (int i = 0; i < 256; ++i) base_[i] = static_cast<uint8_t>(i);
    base_[2 * page_] = 0x77;
    // Protection comes after seeding, as the 0x77 store above would fault on a read-only page.
    mprotect(base_ + page_, page_, PROT_NONE);
    mprotect(base_ + 2 * page_, page_, PROT_READ);
    adr_ = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base_));
    guard_ = adr_ + static_cast<uint32_t>(page_);
    ro_ = guard_ + static_cast<uint32_t>(page_);
    Debugger_SetIo(&io_);
  }
  void TearDown() override {
    // io_ is a member of the fixture, so the debugger must let go of it before the fixture is
    // destroyed.
    Debugger_SetIo(nullptr);
    munmap(base_, 3 * page_);
  }
  int32_t Cmd(const char* name, std::vector<int32_t> args) {
    int32_t r = DbgCmdExec(name, static_cast<int>(args.size()), args.data());
    out_ = io_.Take();
    return r;
  }
  // Keeps the 32 bits as they are: 0xdeadbeef turns negative as an argument but still names the
  // same pattern.
  static int32_t I(uint32_t v) { return static_cast<int32_t>(v); }
  std::string Hex(uint32_t a) {
    char b[16];
    snprintf(b, sizeof b, "%08x", a);
    return b;
  }

  size_t page_ = 0;
  uint8_t* base_ = nullptr;
  uint32_t adr_ = 0, guard_ = 0, ro_ = 0;
  StringIo io_;
  std::string out_;
};

TEST_F(Mem, DumpUnitsFollowAlignment) {
  EXPECT_EQ(Cmd("mem.dump", {I(adr_), 64}), 0);
  EXPECT_EQ(out_, Hex(adr_) + ":03020100 07060504 0b0a0908 0f0e0d0c 13121110 17161514 1b1a1918 1f1e1d1c\n" +
                      Hex(adr_ + 32) + ":23222120 27262524 2b2a2928 2f2e2d2c 33323130 37363534 3b3a3938 3f3e3d3c\n");
  // Six bytes is no multiple of four, so the units drop to two bytes, 0100 0302 0504, printed two
  // to a group.
  EXPECT_EQ(Cmd("mem.dump", {I(adr_), 6}), 0);
  EXPECT_EQ(out_, Hex(adr_) + ":01000302 0504\n");
  // An odd address forces single bytes, which appear in memory order, four to a group.
  EXPECT_EQ(Cmd("mem.dump", {I(adr_ + 1), 8}), 0);
  EXPECT_EQ(out_, Hex(adr_ + 1) + ":01020304 05060708\n");
  EXPECT_EQ(Cmd("mem.dump", {I(adr_), 0}), 0);
  EXPECT_EQ(out_, "");
}

TEST_F(Mem, DumpTextColumnLinesUp) {
  // The sentence has 43 characters; the 44th byte is the unprintable 01, and the terminator is not
  // copied.
  memcpy(base_, "The quick brown fox jumps over the lazy dog\x01", 44);
  EXPECT_EQ(Cmd("mem.dump", {I(adr_), 40, 1}), 0);
  size_t nl = out_.find('\n');
  std::string l1 = out_.substr(0, nl), l2 = out_.substr(nl + 1);
  // Column 80 is where a full line's hex ends: 8 address digits, a colon, 64 data digits and 7
  // blanks between groups.
  EXPECT_EQ(l1.substr(80), "  The quick brown fox jumps over t") << l1;
  // Eight bytes fill two groups; the six absent ones are padded with 9 columns each, 54 in all, to
  // keep the text column in place.
  EXPECT_EQ(l2, Hex(adr_ + 32) + ":6c206568 20797a61" + std::string(54, ' ') + "  he lazy \n");
  EXPECT_EQ(Cmd("mem.dump", {I(adr_ + 40), 4, 1}), 0);
  EXPECT_EQ(out_, Hex(adr_ + 40) + ":01676f64" + std::string(63, ' ') + "  dog.\n");
}

TEST_F(Mem, FillPatterns) {
  EXPECT_EQ(Cmd("mem.fill", {I(adr_), 10, 0x1234, 1}), 0);
  for (int i = 0; i < 5; ++i) {
    uint16_t h;
    memcpy(&h, base_ + 2 * i, 2);
    EXPECT_EQ(h, 0x1234);
  }
  EXPECT_EQ(base_[10], 10);
  // Mode 5 counts up in 32-bit words. Ten bytes hold two of them, and the remaining two bytes keep
  // the 0x1234 of the earlier fill.
  EXPECT_EQ(Cmd("mem.fill", {I(adr_), 10, 0, 5}), 0);
  uint32_t w[2];
  memcpy(w, base_, 8);
  EXPECT_EQ(w[0], 0u);
  EXPECT_EQ(w[1], 1u);
  EXPECT_EQ(base_[8], 0x34);
  EXPECT_EQ(base_[9], 0x12);
  // Mode 3 counts up in bytes: fe, ff, 00, 01.
  EXPECT_EQ(Cmd("mem.fill", {I(adr_), 4, 0xFE, 3}), 0);
  EXPECT_EQ(base_[0], 0xFE);
  EXPECT_EQ(base_[2], 0x00);  // wraps at the unit width
  EXPECT_EQ(Cmd("mem.fill", {I(adr_), 4, 1, 6}), -1);
  EXPECT_EQ(out_, "unknown pattern mode 6\n");
  EXPECT_EQ(Cmd("mem.fill", {I(adr_), 4, 1, 0x105}), 0);  // only the low byte of ptn counts
}

TEST_F(Mem, CompareAndVerify) {
  EXPECT_EQ(Cmd("mem.fill", {I(adr_), 8, 7, 3}), 0);
  EXPECT_EQ(Cmd("mem.compare", {I(adr_), 8, 7, 3}), 0);
  base_[5] = 0x40;
  // A mismatch answers -2, which sets it apart from the -1 of a bad mode or a failed access.
  EXPECT_EQ(Cmd("mem.compare", {I(adr_), 8, 7, 3}), -2);
  EXPECT_EQ(out_, "Error Compare Address = " + Hex(adr_ + 5) + "\nError Compare Data    = 0c\nError Read Data       = 40\n");
  // The first word, bytes 07 08 09 0a, matches. The second is 0b 40 0d 0e, read as 0e0d400b, so
  // the report names offset 4 and not the changed byte at 5.
  EXPECT_EQ(Cmd("mem.compare", {I(adr_), 8, 0x0a090807, 2}), -2);
  EXPECT_EQ(out_, "Error Compare Address = " + Hex(adr_ + 4) + "\nError Compare Data    = 0a090807\n"
                  "Error Read Data       = 0e0d400b\n");
  uint8_t before[8];
  memcpy(before, base_, 8);
  // Verify needs write access, as the read-only page shows further down, yet the old contents must
  // be back when it returns.
  EXPECT_EQ(Cmd("mem.verify", {I(adr_), 8, 0x55, 3}), 0);
  EXPECT_EQ(memcmp(before, base_, 8), 0);
  EXPECT_EQ(Cmd("mem.verify", {I(adr_), 8, 0x55, 9}), -1);
  EXPECT_EQ(out_, "unknown pattern mode 9\n");
}

TEST_F(Mem, SearchAnyAlignmentAndPrintsOneLine) {
  uint32_t v = 0xdeadbeef;
  memcpy(base_ + 5, &v, 4);
  EXPECT_EQ(Cmd("mem.search", {I(adr_), 16, I(v)}), 0);
  EXPECT_EQ(out_, Hex(adr_ + 5) + ":efbeadde\n");
  EXPECT_EQ(Cmd("mem.search", {I(adr_), 16, 0x0a, 0}), 0);
  EXPECT_EQ(out_, Hex(adr_ + 10) + ":0b0a0d0c\n");  // the line's units follow the find's alignment
  EXPECT_EQ(Cmd("mem.search", {I(adr_), 16, 0x1234, 1}), -1);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Cmd("mem.search", {I(adr_), 16, 1, 3}), -1);
  EXPECT_EQ(out_, "unknown pattern mode 3\n");
}

TEST_F(Mem, ReadsAndWrites) {
  EXPECT_EQ(Cmd("mem.lwrite", {I(adr_), 5}), 0);
  EXPECT_EQ(Cmd("mem.lread", {I(adr_)}), 5);
  EXPECT_EQ(Cmd("mem.bread", {I(adr_)}), 5);
  EXPECT_EQ(Cmd("mem.swrite", {I(adr_ + 2), 0x1ABCD}), 0);
  EXPECT_EQ(Cmd("mem.sread", {I(adr_ + 2)}), 0xABCD);
  EXPECT_EQ(Cmd("mem.bwrite", {I(adr_ + 3), 0x1FF}), 0);
  // Bytes 0 to 3 are now 05 00 cd ff: the wider values were cut to the unit's width before being
  // stored.
  EXPECT_EQ(Cmd("mem.lread", {I(adr_)}), I(0xFFCD0005u));
  EXPECT_EQ(Cmd("mem.lread", {I(adr_ + 1)}), I(0x04FFCD00u));  // any alignment
}

TEST_F(Mem, WrongArgumentCountsTouchNothing) {
  EXPECT_EQ(Cmd("mem.lread", {}), -1);
  EXPECT_EQ(out_, "error argc shall be equal to 1\n");
  EXPECT_EQ(Cmd("mem.lwrite", {I(adr_)}), -1);
  EXPECT_EQ(out_, "error argc shall be equal to 2\n");
  EXPECT_EQ(Cmd("mem.fill", {I(adr_), 4}), -1);
  EXPECT_EQ(out_, "error argc shall be more than or equal to 3\n");
  EXPECT_EQ(base_[0], 0);
  EXPECT_EQ(base_[1], 1);
  EXPECT_EQ(Cmd("mem.search", {0, 0}), -1);
  EXPECT_EQ(Cmd("mem.compare", {}), -1);
  EXPECT_EQ(Cmd("mem.verify", {1}), -1);
}

TEST_F(Mem, BadAddressesAnswerErrors) {
  EXPECT_EQ(Cmd("mem.dump", {}), -1);
  EXPECT_EQ(out_, "00000000:\nError Read Address = 00000000\n");
  // A read returns the value itself, so -1 could also be data; the printed error is what tells the
  // two apart.
  EXPECT_EQ(Cmd("mem.lread", {I(guard_)}), -1);
  EXPECT_EQ(out_, "Error Read Address = " + Hex(guard_) + "\n");
  EXPECT_EQ(Cmd("mem.bread", {I(guard_ - 1)}), 0);
  EXPECT_EQ(Cmd("mem.lread", {I(guard_ - 2)}), -1);  // straddles into the guard
  EXPECT_EQ(Cmd("mem.lwrite", {I(ro_), 1}), -1);
  EXPECT_EQ(out_, "Error Write Address = " + Hex(ro_) + "\n");
  EXPECT_EQ(base_[2 * page_], 0x77);
  EXPECT_EQ(Cmd("mem.lread", {I(ro_)}), 0x77);
  EXPECT_EQ(Cmd("mem.verify", {I(ro_), 4, 1}), -1);
  EXPECT_EQ(out_, "Error Write Address = " + Hex(ro_) + "\n");
  // A fill running into the guard writes up to it.
  EXPECT_EQ(Cmd("mem.fill", {I(guard_ - 8), 16, I(0xA5A5A5A5u)}), -1);
  EXPECT_EQ(out_, "Error Write Address = " + Hex(guard_) + "\n");
  EXPECT_EQ(base_[page_ - 1], 0xA5);
  EXPECT_EQ(Cmd("mem.dump", {I(guard_ - 8), 16}), -1);
  EXPECT_EQ(out_, Hex(guard_ - 8) + ":a5a5a5a5 a5a5a5a5\nError Read Address = " + Hex(guard_) + "\n");
  // The first word matches and the second cannot be read, which counts as an access error and not
  // as a mismatch.
  EXPECT_EQ(Cmd("mem.compare", {I(guard_ - 4), 8, I(0xA5A5A5A5u)}), -1);
  EXPECT_EQ(out_, "Error Read Address = " + Hex(guard_) + "\n");
  EXPECT_EQ(Cmd("mem.dump", {-16, 64}), -1);  // never wraps past the top to address 0
  EXPECT_EQ(out_, "fffffff0:\nError Read Address = fffffff0\n");
}

TEST_F(Mem, SearchStopsAtTheEndOfItsRange) {
  uint32_t v = 0x11223344;
  memcpy(base_ + page_ - 4, &v, 4);
  EXPECT_EQ(Cmd("mem.search", {I(guard_ - 4), 4, I(v)}), 0);
  EXPECT_EQ(out_, Hex(guard_ - 4) + ":11223344\n");
  // Three bytes cannot hold the default four-byte pattern, so there is no candidate position to
  // read.
  EXPECT_EQ(Cmd("mem.search", {I(guard_ - 3), 3, 1}), -1);
  EXPECT_EQ(out_, "");  // no read past adr + size, so no read error
  EXPECT_EQ(Cmd("mem.search", {I(guard_ - 2), 2, 0xA5A5, 1}), -1);
  EXPECT_EQ(Cmd("mem.search", {I(guard_ - 2), 5, 7, 0}), -1);
  EXPECT_EQ(out_, "Error Read Address = " + Hex(guard_) + "\n");
}

TEST_F(Mem, PasteBackRoundTrip) {
  // Multiplying by an odd number gives 96 different byte values, so data written to the wrong
  // place shows up.
  for (int i = 0; i < 96; ++i) base_[i] = static_cast<uint8_t>(i * 7 + 3);
  std::vector<uint8_t> want(base_, base_ + 96);
  Cmd("mem.dump", {I(adr_), 96});
  std::string dumps = out_;
  const char* endings[] = {"\n", "\r", "\r\n"};
  for (const char* end : endings) {
    memset(base_, 0, 96);
    std::string feed;
    // Relies on every dump line ending in a newline: without one, nl + 1 would wrap to 0 and the
    // loop would start over.
    for (size_t p = 0; p < dumps.size();) {
      size_t nl = dumps.find('\n', p);
      feed += dumps.substr(p, nl - p) + end;
      p = nl + 1;
    }
    io_.Feed(feed + "q");
    EXPECT_EQ(Cmd("mem.dump_data_write", {}), 0) << out_;
    EXPECT_EQ(out_.substr(0, 63), "1.paste the dump data.\n2.type \"q\" to exit.\npaste dump data -->\n");
    EXPECT_EQ(memcmp(base_, want.data(), 96), 0);
  }
}

TEST_F(Mem, PasteBackOfNarrowUnitsWritesHostOrderGroups) {
  // A byte dump groups four bytes in memory order; each 8-digit group
  // goes back as one 32-bit host-order value, a 2-digit one as a byte.
  Cmd("mem.dump", {I(adr_ + 1), 5});
  EXPECT_EQ(out_, Hex(adr_ + 1) + ":01020304 05\n");
  io_.Feed(out_ + "q");
  EXPECT_EQ(Cmd("mem.dump_data_write", {}), 0);
  // The group 01020304 is stored as a little-endian word, so the four bytes come back reversed.
  EXPECT_EQ(base_[1], 4);
  EXPECT_EQ(base_[4], 1);
  EXPECT_EQ(base_[5], 5);
}

TEST_F(Mem, PasteBackForms) {
  // Each group advances the address by its own width: four bytes, then two at offset 4, then one
  // at offset 6.
  io_.Feed(Hex(adr_) + ":0x11223344 0X5566 77\nq");
  EXPECT_EQ(Cmd("mem.dump_data_write", {}), 0);
  uint32_t w;
  memcpy(&w, base_, 4);
  EXPECT_EQ(w, 0x11223344u);
  EXPECT_EQ(base_[4], 0x66);
  EXPECT_EQ(base_[5], 0x55);
  EXPECT_EQ(base_[6], 0x77);
  io_.Feed(Hex(adr_) + ":123456 abc\n");
  EXPECT_EQ(Cmd("mem.dump_data_write", {}), -1);
  EXPECT_NE(out_.find("Error! dump data \"data\" format is wrong.\n"), std::string::npos);
  EXPECT_EQ(base_[0], 0x56);  // the 3-byte group went in before the bad one
  io_.Feed("zz" + Hex(adr_).substr(2) + ":00\n");
  EXPECT_EQ(Cmd("mem.dump_data_write", {}), -1);
  EXPECT_NE(out_.find("Error! dump data \"address\" format is wrong.\n"), std::string::npos);
  io_.Feed(Hex(ro_) + ":00\n");
  EXPECT_EQ(Cmd("mem.dump_data_write", {}), -1);
  EXPECT_NE(out_.find("Error Write Address = " + Hex(ro_)), std::string::npos);
  // The client goes away in the middle of a line: nothing of it is written.
  base_[0] = 1;
  io_.Feed(Hex(adr_) + ":000000");
  EXPECT_EQ(Cmd("mem.dump_data_write", {}), -1);
  EXPECT_EQ(base_[0], 1);
}

TEST_F(Mem, LongCommandsStopOnTheExitFlag) {
  // The flag is set before the command starts, so even a dump of size -1, a huge unsigned count,
  // ends without printing.
  setVindleExitFlag();
  EXPECT_EQ(Cmd("mem.dump", {I(adr_), -1}), -1);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Cmd("mem.fill", {I(adr_), 64, 9}), -1);
  EXPECT_EQ(base_[0], 0);
  // The flags live outside the fixture and would otherwise stop commands in later tests.
  clearVindleExitFlag();
  resetVindleBreakFlag();
}

TEST_F(Mem, BlockEngineUnits) {
  // The callbacks are passed as plain functions and cannot capture, so the list is static;
  // clearing it keeps repeated runs independent.
  static std::vector<uint32_t> sizes;
  sizes.clear();
  auto a1 = [](uint32_t, void*, uint32_t) -> int32_t { sizes.push_back(1); return 0; };
  auto a2 = [](uint32_t, void*, uint32_t) -> int32_t { sizes.push_back(2); return 0; };
  auto a4 = [](uint32_t, void*, uint32_t) -> int32_t { sizes.push_back(4); return 0; };
  auto a16 = [](uint32_t, void*, uint32_t) -> int32_t { sizes.push_back(16); return 0; };
  uint8_t b[32];
  dev_io_blk_read_4(8, b, 8, a1, a2, a4);
  dev_io_blk_read_4(6, b, 4, a1, a2, a4);
  dev_io_blk_read_4(8, b, 3, a1, a2, a4);
  // With no four-byte callback, the aligned eight bytes go out as four two-byte units.
  dev_io_blk_write_4(8, b, 8, a1, a2, nullptr);
  dev_io_blk_read_16(16, b, 32, a16, a1, a2, a4);
  // Eight bytes are too few for a 16-byte unit, so two four-byte units are used.
  dev_io_blk_write_16(16, b, 8, a16, a1, a2, a4);
  EXPECT_EQ(sizes, (std::vector<uint32_t>{4, 4, 2, 2, 1, 1, 1, 2, 2, 2, 2, 16, 16, 4, 4}));
  auto fail = [](uint32_t, void*, uint32_t) -> int32_t { return -7; };
  // A callback's error code comes back unchanged.
  EXPECT_EQ(dev_io_blk_read_4(0, b, 4, fail, fail, fail), -7);
  EXPECT_EQ(mem_fill(adr_, 4, 0x01020304, 2), 0);
  EXPECT_EQ(base_[0], 4);
  io_.Take();
  EXPECT_EQ(dev_dump_16(adr_, 32, xprintf, 0, mem_rd_16), 0);
  EXPECT_EQ(io_.Take(), Hex(adr_) + ":01020304 07060504 0b0a0908 0f0e0d0c 13121110 17161514 1b1a1918 1f1e1d1c\n");
}
}  // namespace
