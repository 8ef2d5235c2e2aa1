// The keyframe store in the whole panel process: created on the first
// start, stored registers kept byte for byte over a resume start, a
// damaged register emptying the store, and "Bkgd" running on the field
// clock until the stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kesmund_process.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Child = testutil::KesmundProcess;

// Places in the master image.
constexpr size_t kHeader = 1209744, kRem = 1209872, kEfcb = 1213952, kNode = 1589312, kSub = 1950032;
constexpr size_t kDev = 2130392, kPbus = 2804792, kMacro = 2962152;

// Each channel holds 255 registers of 92 bytes, and 255 * 92 gives the channel stride of 23460.
// Efcb(0, 5) is thus kEfcb + 460.
size_t Efcb(int ch, int reg) { return kEfcb + 23460 * static_cast<size_t>(ch) + 92 * static_cast<size_t>(reg); }
// The record size depends on the channel: 40 bytes in a table per channel below 12, 96 bytes for
// channel 12 and 20 bytes for anything above, all in one table. Dtb(12, 21) is kPbus + 2016.
size_t Dtb(int ch, int i) {
  if (ch < 12) return kDev + 56200 * static_cast<size_t>(ch) + 40 * static_cast<size_t>(i);
  return ch == 12 ? kPbus + 96 * static_cast<size_t>(i) : kMacro + 20 * static_cast<size_t>(i);
}

void put16(Bytes& b, size_t off, int v) {
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
// Low byte first. The cast to unsigned keeps the shifts of a negative value well defined; -5 is
// written as FB FF FF FF.
void put32(Bytes& b, size_t off, int v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

class KfProcessTest : public ::testing::Test {
 protected:
  std::string Master() const { return dir.path() + "/quen/system_setup/kes_mund1/ZazSetup1.bin"; }
  Bytes Image() const {
    std::string s = testutil::ReadFile(Master());
    return Bytes(s.begin(), s.end());
  }
  // Writes in place without creating or truncating, so a run must have made the file first, and
  // bytes beyond the end of b keep their values. A failed ASSERT only leaves this helper; the
  // calling test goes on.
  void Store(const Bytes& b) {
    int fd = open(Master().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(b.size()), pwrite(fd, b.data(), b.size(), 0));
    close(fd);
  }
  // A run until "Bkgd" has started and made `passes` background passes
  // (seen in the ring-log dump), then an orderly stop; its log.
  std::string Run(int passes = 1) {
    Child c(dir.path(), {"-d", "fakevd", "1"});
    EXPECT_TRUE(c.WaitLog(1, "] Bkgd>")) << c.Stdout();
    const std::string trace = dir.path() + "/var/log/zvk/kesmund_trace1.log";
    bool seen = false;
    // Every round asks for a dump by signal and looks up to 100 times, 10 ms apart, for its
    // closing line. Only a dump with that line is counted, since a partly written one could show
    // too few passes.
    for (int i = 0; i < 200 && !seen; ++i) {
      c.Signal(SIGXCPU);
      for (int j = 0; j < 100; ++j) {
        const std::string t = testutil::ReadFile(trace);
        if (t.find("--- (system.fatal)---") != std::string::npos) {
          seen = Count(t, " pnlbkgd ") >= passes;
          break;
        }
        usleep(10000);
      }
      // The old dump has to go, or the next round would find its closing line at once and count
      // stale passes.
      unlink(trace.c_str());
    }
    EXPECT_TRUE(seen) << "background passes on the field clock";
    c.Signal(SIGINT);
    EXPECT_EQ(1, c.Wait(30000));
    return c.Log();
  }
  static int Count(const std::string& s, const std::string& needle) {
    int n = 0;
    for (size_t p = 0; (p = s.find(needle, p)) != std::string::npos; ++p) ++n;
    return n;
  }
  static bool Logged(const std::string& log, const std::string& word) {
    char line[64];
    // Both fields are padded and cut to a fixed width, so "Init" is searched with 12 trailing
    // blanks and can't match "Init (err)".
    snprintf(line, sizeof line, "%-20.20s : %-16.16s", "Timeline", word.c_str());
    return log.find(line) != std::string::npos;
  }
  // A register of `n` keyframes from node, sub-DTB and DTB `first` on.
  static void Register(Bytes& b, int ch, int reg, int kind, int n, int first, uint8_t fill) {
    const size_t e = Efcb(ch, reg);
    memset(&b[e], 0, 92);
    snprintf(reinterpret_cast<char*>(&b[e]), 8, ch == 15 ? "M%d" : "%d", reg);
    put16(b, e + 10, n);
    put32(b, e + 16, ch == 15 ? 10 : 3);
    // Two node lists describe the same keyframes. With n 3 and first 10 they take nodes 10 to 12
    // and 110 to 112, and both point at sub-DTBs 10 to 12.
    for (int t = 0; t < 2; ++t) {
      const size_t tr = e + 56 + 12 * static_cast<size_t>(t);
      const int base = first + 100 * t;
      put16(b, tr, base);
      put16(b, tr + 2, base + n - 1);
      b[tr + 5] = static_cast<uint8_t>(t == 0 ? 1 : kind);
      put16(b, tr + 10, -1);
      for (int k = 0; k < n; ++k) {
        const size_t node = kNode + 12 * static_cast<size_t>(base + k);
        // Links to the previous and the next node; -1 ends the list on either side.
        put32(b, node, k == 0 ? -1 : base + k - 1);
        put32(b, node + 4, k == n - 1 ? -1 : base + k + 1);
        put32(b, node + 8, first + k);
      }
    }
    put16(b, e + 80, -1);
    put16(b, e + 82, -1);
    for (int k = 0; k < n; ++k) {
      put16(b, kSub + 6 * static_cast<size_t>(first + k), 10 + k);
      const size_t d = Dtb(ch, first + k);
      if (ch == 15) {
        memset(&b[d], 0, 20);
        b[d] = 1;  // a stored event head without data cells
        put16(b, d + 4, 0xFFFF);
      } else {
        memset(&b[d], fill + k, ch < 12 ? 40 : 96);
      }
    }
    // The register's byte in the use table, 255 bytes a channel; after the store has been emptied
    // it reads 255.
    b[kRem + 255 * static_cast<size_t>(ch) + static_cast<size_t>(reg)] = 1;
  }

  testutil::TempDir dir;
};

TEST_F(KfProcessTest, StoredRegistersSurviveAResumeStartAndDamageEmptiesTheStore) {
  std::string log = Run();
  EXPECT_TRUE(Logged(log, "Init") || Logged(log, "Init (err)"));
  bool started = false, halted = false;
  for (const std::string& l : testutil::Lines(log)) {
    started |= l.find("<Thread START: [") != std::string::npos && l.find("] Bkgd>") != std::string::npos;
    halted |= l.find("<Thread  HALT: [") != std::string::npos && l.find("] Bkgd>") != std::string::npos;
  }
  EXPECT_TRUE(started);
  EXPECT_TRUE(halted) << "the stop halts Bkgd";
  Bytes img = Image();
  ASSERT_GE(img.size(), 3147792u);
  uint32_t magic;
  memcpy(&magic, &img[kHeader + 4], 4);
  EXPECT_EQ(0x506D6763u, magic);

  // Channels 0, 12 and 15 get stored registers.
  Register(img, 0, 5, 2, 3, 10, 0x40);
  Register(img, 12, 1, 3, 2, 20, 0x50);
  Register(img, 15, 7, 5, 2, 30, 0);
  Store(img);
  const Bytes before = Image();
  log = Run();
  EXPECT_TRUE(Logged(log, "Resumed"));
  EXPECT_EQ(std::string::npos, log.find("EFCB Check Error")) << log;
  const Bytes after = Image();
  for (const auto& r : {std::make_pair(0, 5), std::make_pair(12, 1), std::make_pair(15, 7)}) {
    const size_t e = Efcb(r.first, r.second);
    EXPECT_EQ(Bytes(before.begin() + static_cast<long>(e), before.begin() + static_cast<long>(e) + 92),
              Bytes(after.begin() + static_cast<long>(e), after.begin() + static_cast<long>(e) + 92))
        << r.first;
  }
  // Keyframe k is filled with fill + k, so the second one of register 5 holds 0x41. The next line
  // reads the last byte of a 96-byte record.
  EXPECT_EQ(0x41, after[Dtb(0, 11)]);
  EXPECT_EQ(0x51, after[Dtb(12, 21) + 95]);

  // A link of -5 in channel 0's register: the check fails and every
  // channel is emptied.
  Bytes bad = after;
  // Node 10 heads the first list of channel 0's register and offset 4 is its next link, so the
  // value 11 gives way to -5.
  put32(bad, kNode + 12 * 10 + 4, -5);
  Store(bad);
  log = Run();
  EXPECT_NE(std::string::npos, log.find("kflInitEfcbCheckBody: err 4. ch 0. reg 5.")) << log;
  const Bytes emptied = Image();
  // The registers of channels 12 and 15 were intact and must still be lost.
  for (const auto& r : {std::make_pair(0, 5), std::make_pair(12, 1), std::make_pair(15, 7)}) {
    EXPECT_EQ(255, emptied[kRem + 255 * static_cast<size_t>(r.first) + static_cast<size_t>(r.second)]) << r.first;
    EXPECT_EQ(0, emptied[Efcb(r.first, r.second) + 10]) << r.first;
  }
}

}  // namespace
