// The panel process with its internal field clock against the switcher
// stand-in for both units: the links come up, the switcher's state is read
// (special reads, then at most 20 ROV3 requests a field) and the answers
// land in the process's ROV3 image; a command posted to the command queue
// reaches the switcher once, in wire order.
//
// The image is read from the child's memory (/proc/<pid>/mem) at the
// address of `ZvkXBuf_Tally` in the binary's symbol table.
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/msg.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv/port_window.h"
#include "duv_cmd/zvkbuf.h"
#include "kesmund_process.h"
#include "switcher/swr_packets.h"
#include "switcher/swr_sim.h"
#include "cmdq_post.h"
#include "testutil.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Address of a data symbol of the binary, relative to its load base.
uint64_t SymbolOffset(const std::string& bin, const std::string& name) {
  std::string cmd = "nm '" + bin + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  char line[512];
  uint64_t off = 0;
  while (fgets(line, sizeof line, p)) {
    unsigned long long a = 0;
    char kind = 0;
    char sym[400] = {};
    if (sscanf(line, "%llx %c %399s", &a, &kind, sym) == 3 && name == sym) off = a;
  }
  pclose(p);
  return off;
}

// Load base of the process's executable (its lowest mapping); 0 for a
// binary linked at fixed addresses (ELF type EXEC).
uint64_t LoadBase(pid_t pid, const std::string& bin) {
  // The ELF header's type (bytes 16-17), without reading the whole binary.
  uint8_t head[18] = {};
  const int fd = open(bin.c_str(), O_RDONLY);
  const bool got = fd >= 0 && pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
  if (fd >= 0) close(fd);
  if (got && head[16] == 2) return 0;
  char real[4096] = {};
  if (!realpath(bin.c_str(), real)) return 0;
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/maps").c_str(), "r");
  if (!f) return 0;
  char line[4096];
  uint64_t base = 0;
  while (fgets(line, sizeof line, f)) {
    unsigned long long lo = 0;
    if (strstr(line, real) && sscanf(line, "%llx-", &lo) == 1 && (base == 0 || lo < base)) base = lo;
  }
  fclose(f);
  return base;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = getenv("KESMUND_BIN") ? getenv("KESMUND_BIN") : "";
    ASSERT_FALSE(bin.empty());
    // A whole panel process: it listens on every port of a process window
    // (menu, converter, DCU, controllers), not only the processor links'.
    offset = testutil::ClaimProcessPortWindow();
    ASSERT_GE(offset, 0) << "no free port window";
    setenv("KESMUND_PORT_OFFSET", std::to_string(offset).c_str(), 1);  // the stand-in's ports too
    setenv("KESMUND_NO_RT", "1", 1);
    SysEnv_Load(true);
    key_base = testutil::UniqueKeyBase();
  }
  std::vector<std::string> Env() const {
    return {"KESMUND_PORT_OFFSET=" + std::to_string(offset), "KESMUND_KEY_BASE=" + std::to_string(key_base)};
  }
  // Pumps the stand-in in real time until `cond` holds.
  bool Pump(const std::function<bool()>& cond, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      sim->Step();
      pk->Take();
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return cond();
  }
  // Pumps until `cond` holds while the links keep moving: false once
  // `stall_ms` pass with no byte in either direction on either unit (or
  // after `cap_s` seconds).  The link-start walks last as long as the
  // machine's speed makes them.
  bool PumpWhileMoving(const std::function<bool()>& cond, int stall_ms, int cap_s = 120) {
    auto moved = [&] {
      uint64_t n = 0;
      for (int u : {1, 2})
        if (const SwrSim::Link* l = sim->Get(u, 1)) n += l->received.size() + l->packets_out;
      return n;
    };
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(cap_s);
    while (std::chrono::steady_clock::now() < cap) {
      const uint64_t mark = moved();
      if (Pump([&] { return cond() || moved() != mark; }, stall_ms) && cond()) return true;
      if (moved() == mark) return cond();
    }
    return cond();
  }
  Bytes Image(int unit, size_t offset, size_t n) {
    Bytes out(n);
    const uint64_t at = base + image + static_cast<uint64_t>(unit - 1) * kZvkXBufUnitBytes + offset;
    if (mem < 0 || pread(mem, out.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) out.assign(n, 0xEE);
    return out;
  }

  std::string bin;
  int offset = 0, key_base = 0;
  testutil::TempDir dir;
  std::unique_ptr<SwrSim> sim;
  std::unique_ptr<SwrPackets> pk;
  uint64_t base = 0, image = 0;
  int mem = -1;
};

TEST_F(ProcessTest, PanelReadsBothSwitcherUnitsAndSendsQueuedCommands) {
  // First start: factory setup files; then both units assigned.
  ASSERT_EQ("", testutil::FirstStartWithBothSwitcherUnits(dir.path(), {"-u", "1", "-d", "fakevd"}, Env()));

  SwrSimConfig cfg;
  cfg.units = {1, 2};
  cfg.panels = {1};
  cfg.reconnect_fields = 10;
  sim = std::make_unique<SwrSim>(cfg);
  ASSERT_TRUE(sim->Start());
  pk = std::make_unique<SwrPackets>(*sim);
  const Bytes aux = {0x0A, 0x00, 0x05, 0x80, 0x9E, 0x0D, 0x05, 0x01};              // AUX 9E bus 5
  const Bytes clip = {0x0A, 0x00, 0x06, 0x40, 0x83, 0x00, 0x04, 0x55, 0x66};        // clip store 1, clip channel 4
  const Bytes key = {0x0A, 0x00, 0x06, 0x00, 0xE2, 0x0C, 0x01, 0x03, 0xAA};         // ME 0 key processing 0C, key 3
  for (int u : {1, 2})
    for (const Bytes& a : {aux, clip, key}) pk->StoreAnswer(u, a);

  testutil::KesmundProcess proc(dir.path(), {"-u", "1", "-d", "fakevd"}, Env());
  ASSERT_TRUE(Pump([&] { return sim->Connected(1, 1) && sim->Connected(2, 1); }, 20000))
      << SwrSim_Describe(*sim->Get(1, 1)) << "\n" << proc.Log();
  base = LoadBase(proc.pid(), bin);
  image = SymbolOffset(bin, "ZvkXBuf_Tally");
  ASSERT_NE(image, 0u);
  mem = open(("/proc/" + std::to_string(proc.pid()) + "/mem").c_str(), O_RDONLY);
  ASSERT_GE(mem, 0);

  // Both units read: the answers land in the process's image.
  auto landed = [&] {
    for (int u : {1, 2}) {
      if (Image(u, 35, 7) != Bytes({0x05, 0x00, 0x80, 0x9E, 0x0D, 0x05, 0x01})) return false;
      if (Image(u, 672 + 4 * 8, 8) != Bytes({0x06, 0x00, 0x40, 0x83, 0x00, 0x04, 0x55, 0x66})) return false;
      // Key items are kept as received: length most significant byte first.
      if (Image(u, kZvkXMeBase + 12 * 128 + 3 * 8, 8) != Bytes({0x00, 0x06, 0x00, 0xE2, 0x0C, 0x01, 0x03, 0xAA}))
        return false;
    }
    return true;
  };
  // The walks begin once the Cmd Handler has seen both links up, as late
  // as a loaded machine's start-up makes it; then they keep the links
  // moving until the last answer has landed.
  testutil::LogFollower log(proc.LogPath());
  testutil::LogSearch init1(log, "ZVK1 initRead"), init2(log, "ZVK2 initRead");
  ASSERT_TRUE(Pump([&] { return init1.Found() && init2.Found(); }, 120000)) << proc.Log();
  // The ME items come after the effect-file group in the walk, whose
  // snapshot register walks take over a thousand fields of budget (under
  // the thread sanitizer at eight times the cores in load, over two
  // minutes, and over 200 s with two test runs side by side: the case's
  // time limit is ten).
  const auto walk_began = std::chrono::steady_clock::now();
  EXPECT_TRUE(PumpWhileMoving(landed, 30000, 480))
      << "after " << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - walk_began).count()
      << " s:\n" << SwrSim_Describe(*sim->Get(1, 1)) << "\n" << SwrSim_Describe(*sim->Get(2, 1)) << "\n"
      << proc.Log();
  // Unit 1 first gets its special reads, then the ROV3 requests are spread
  // at 20 a field.  (A pass the process ran late shares its frame with the
  // next one: the exact budget per pass is the lockstep tests' business.)
  const Bytes first_read = {0x0A, 0x00, 0x05, 0x00, 0x1E, 0x04, 0x01, 0x00};
  // The first of them: the same bytes come again later when the walk
  // reaches that item.
  uint32_t special = 0;
  for (const auto& p : pk->Reads(1))
    if (p.bytes == first_read) {
      special = p.frame;
      break;
    }
  ASSERT_NE(special, 0u);
  for (int u : {1, 2}) {
    const auto per = pk->RequestsPerFrame(u, 0x0A);
    uint32_t total = 0, most = 0, frames = 0;
    for (auto& [frame, n] : per) {
      if (u == 1 && frame <= special + 6) continue;
      total += static_cast<uint32_t>(n);
      most = std::max(most, static_cast<uint32_t>(n));
      ++frames;
    }
    ASSERT_GT(frames, 10u) << u;
    // The exact budget per pass is the lockstep tests' business: here a
    // loaded machine may run several late passes back to back into one
    // frame, so only the shape of the traffic is checked: the walk is
    // spread over many frames, never sent as one burst.
    EXPECT_LE(most * 4, total) << u << ": " << most << " of " << total << " requests in one frame";
  }
  // Unit 2 has no special reads: its link starts with the walk, which
  // reaches the special read's item only later.
  ASSERT_FALSE(pk->Reads(2).empty());
  EXPECT_NE(pk->Reads(2).front().bytes, first_read) << "unit 2 has no special reads";

  // A command posted to the command queue reaches unit 1 once, in wire order.
  const Bytes wire_order = {0x0A, 0x00, 0x05, 0xA1, 0xB7, 0x03, 0x01, 0x01};
  auto count = [&] {
    int n = 0;
    for (const auto& p : pk->Packets()) n += p.unit == 1 && !p.read && p.bytes == wire_order;  // Writes(1)
    return n;
  };
  auto connects = [&] {
    const std::string& text = log.Update();
    int n = 0;
    for (size_t at = text.find("DUV status : Connect"); at != std::string::npos;
         at = text.find("DUV status : Connect", at + 1))
      ++n;
    return n;
  };
  // The panel closing unit 1's link, as the stand-in sees it.
  auto losses = [&] {
    const SwrSim::Link* l = sim->Get(1, 1);
    return l ? l->own_closes + l->acc_closes : 0;
  };
  // A command for a link that is down is lost by design (the sender does
  // not retry): a loaded machine can starve the stand-in until the panel
  // gives its link up.  Only then is the command posted again, once the
  // link is back; on a live link it must arrive.  (A command still in
  // the queue when the link went down goes out on the new link, so after
  // a loss the first one may come as well.)
  int posts = 0;
  for (int attempt = 0;; ++attempt) {
    ++posts;
    const int lost = losses(), connected = connects();
    ASSERT_TRUE(testutil::PostSwitcherCommand(key_base, 1, 1, {0x0A, 0x05, 0x00, 0xA1, 0xB7, 0x03, 0x01, 0x01}));
    // It shares the normal frames with the rest of the walk, which a loaded
    // machine may still be running: when the link cannot keep up with the
    // passes, it may wait behind the walk's requests until the walk ends.
    EXPECT_TRUE(PumpWhileMoving([&] { return count() > 0 || losses() != lost; }, 10000, 100)) << proc.Log();
    if (count() > 0) break;
    ASSERT_NE(losses(), lost) << "the command was lost on a live link\n" << proc.Log();
    ASSERT_LT(attempt, 3) << proc.Log();
    ASSERT_TRUE(Pump([&] { return connects() > connected && sim->Connected(1, 1); }, 30000)) << proc.Log();
    // What the old connection still carried has been read by now.
    Pump([] { return false; }, 10);
    if (count() > 0) break;
  }
  Pump([] { return false; }, 300);
  if (posts == 1) {
    EXPECT_EQ(count(), 1);
  } else {
    EXPECT_GE(count(), 1);
    EXPECT_LE(count(), posts);
  }

  close(mem);
  proc.Signal(SIGINT);
  EXPECT_EQ(proc.Wait(), 1);
}

}  // namespace
