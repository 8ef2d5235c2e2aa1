// Panel data copy between two running panel processes (units 1 and 2 on
// one root, one queue key base and one port window), each with its menu
// application stand-in and the file service stand-in (fileif_sim.h) doing
// the saves and loads from a directory under the root.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kesmund_process.h"
#include "menu_fixture.h"
#include "menu_sim.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint16_t kCopySwap = 24;

// The packets one sized copy each (GCC 12 at -O2 warns a false bound on
// an insert after the head's list).
Bytes Start(int from, int to, const Bytes& bitmap) { return testutil::Cat({0x80, 0x00, uint8_t(from), uint8_t(to)}, bitmap); }
Bytes Finish(int from, int to, int result) { return {0x80, 0x01, uint8_t(from), uint8_t(to), uint8_t(result)}; }

// Every sub-type 24 message the menu received so far, code first.
std::vector<Bytes> CopyMsgs(const menusim::MenuApp& m) {
  std::vector<Bytes> out;
  for (const menusim::Record& r : m.rx().records) {
    menusim::GenMsg g;
    if (r.command != kCopySwap || !menusim::DecodeGenMsg(r, &g)) continue;
    const uint16_t code = g.code | (g.write ? menusim::WRITE_FLAG : 0);
    Bytes b = {uint8_t(code >> 8), uint8_t(code)};
    b.insert(b.end(), g.params.begin(), g.params.end());
    out.push_back(b);
  }
  return out;
}

std::string Hex(const std::vector<Bytes>& v) {
  std::string s;
  for (const Bytes& b : v) s += menu_test::Hex(b) + "| ";
  return s;
}

class CopyProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    offset_ = menu_test::ClaimPortOffset();
    ASSERT_GE(offset_, 0) << "no free port window";
    setenv("KESMUND_BIN", KESMUND_FILEIF_BIN, 1);
  }
  void TearDown() override {
    for (auto& p : proc_) {
      if (!p) continue;
      p->Signal(SIGCONT);
      p->Signal(SIGTERM);
      EXPECT_NE(-1, p->Wait());
    }
  }
  // Both panels with the file service passing every `pass_ms`, each with
  // its menu application connected.
  void Run(int pass_ms) {
    const std::vector<std::string> env = {"KESMUND_KEY_BASE=" + std::to_string(testutil::UniqueKeyBase()),
                                          "KESMUND_PORT_OFFSET=" + std::to_string(offset_),
                                          "KESMUND_FILEIF_SIM_PASS_MS=" + std::to_string(pass_ms),
                                          "KESMUND_FILEIF_SIM_GROUP=7"};
    for (int u = 1; u <= 2; ++u) {
      proc_[u - 1] = std::make_unique<testutil::KesmundProcess>(
          dir_.path(), std::vector<std::string>{"-u", std::to_string(u), "-d", "fakevd"}, env,
          "stdout" + std::to_string(u) + ".txt");
      menusim::MenuAppConfig c;
      c.unit = u;
      c.port_offset = offset_;
      menu_[u - 1] = std::make_unique<menusim::MenuApp>(c);
    }
    for (int u = 1; u <= 2; ++u) ASSERT_TRUE(Menu(u).Connect(30000)) << Log(u);
  }
  menusim::MenuApp& Menu(int u) { return *menu_[u - 1]; }
  testutil::KesmundProcess& Proc(int u) { return *proc_[u - 1]; }
  std::string Log(int u) const { return proc_[u - 1] ? proc_[u - 1]->Log(u) : std::string(); }
  // Waits until unit u's menu holds at least n copy messages.  Two
  // sanitized panels on a busy 2-core machine were seen to take over 30 s
  // for a copy's 60 passes of 20 ms.
  bool WaitCopyMsgs(int u, size_t n, int ms = 60000) {
    return Menu(u).WaitFor([&](const menusim::MenuReceived&) { return CopyMsgs(Menu(u)).size() >= n; }, ms);
  }
  bool SendStart(int menu_unit, int from, int to, const Bytes& bitmap) {
    return Menu(menu_unit).SendGenMsg(kCopySwap, 0x0000, true, testutil::Cat({uint8_t(from), uint8_t(to)}, bitmap));
  }
  std::string SimPath(const std::string& rel) const { return dir_.path() + "/var/tmp/fileif-sim/" + rel; }
  void WriteRegisters(int unit, const std::string& text) {
    const std::string d = SimPath("unit" + std::to_string(unit));
    ASSERT_EQ(0, system(("mkdir -p '" + d + "'").c_str()));
    FILE* f = fopen((d + "/registers").c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs(text.c_str(), f);
    fclose(f);
  }

  testutil::TempDir dir_;
  int offset_ = 0;
  std::unique_ptr<testutil::KesmundProcess> proc_[2];
  std::unique_ptr<menusim::MenuApp> menu_[2];
};

// The destination's menu starts each copy; both menus see the start and
// the finish, the registers arrive, and both panels are idle for the next
// copy (the other way round, then one whose save fails on the source and
// one whose load fails on the destination).
TEST_F(CopyProcess, CopiesBothWaysAndSaveAndLoadFailuresReachBothMenus) {
  WriteRegisters(1, "registers of panel 1");
  Run(200);
  const Bytes bm1 = {0, 0, 0, 0x9B}, bm2 = {0x12, 0x34, 0x56, 0x78};

  ASSERT_TRUE(SendStart(2, 1, 2, bm1));
  for (int u = 1; u <= 2; ++u) {
    ASSERT_TRUE(WaitCopyMsgs(u, 2)) << u << ": " << Hex(CopyMsgs(Menu(u))) << Log(u);
    EXPECT_EQ((std::vector<Bytes>{Start(1, 2, bm1), Finish(1, 2, 0)}), CopyMsgs(Menu(u))) << u;
  }
  EXPECT_EQ("registers of panel 1", testutil::ReadFile(SimPath("unit1/group07/registers")));
  EXPECT_EQ("registers of panel 1", testutil::ReadFile(SimPath("unit2/registers")));

  WriteRegisters(2, "registers of panel 2");
  ASSERT_TRUE(SendStart(1, 2, 1, bm2));
  for (int u = 1; u <= 2; ++u) {
    ASSERT_TRUE(WaitCopyMsgs(u, 4)) << u << ": " << Hex(CopyMsgs(Menu(u))) << Log(u);
    const std::vector<Bytes> m = CopyMsgs(Menu(u));
    EXPECT_EQ((std::vector<Bytes>{Start(2, 1, bm2), Finish(2, 1, 0)}), std::vector<Bytes>(m.begin() + 2, m.end()))
        << u;
  }
  EXPECT_EQ("registers of panel 2", testutil::ReadFile(SimPath("unit1/registers")));

  // No registers on the source: its save fails, and the result 2 goes to
  // its own menu and on to the destination.
  ASSERT_EQ(0, remove(SimPath("unit1/registers").c_str()));
  ASSERT_TRUE(SendStart(2, 1, 2, bm1));
  for (int u = 1; u <= 2; ++u) {
    ASSERT_TRUE(WaitCopyMsgs(u, 6)) << u << ": " << Hex(CopyMsgs(Menu(u))) << Log(u);
    const std::vector<Bytes> m = CopyMsgs(Menu(u));
    EXPECT_EQ((std::vector<Bytes>{Start(1, 2, bm1), Finish(1, 2, 2)}), std::vector<Bytes>(m.begin() + 4, m.end()))
        << u;
  }

  // The destination cannot store what it loads (its registers file is a
  // directory): the result 3 goes to its menu and back to the source.
  WriteRegisters(1, "registers of panel 1");
  ASSERT_EQ(0, remove(SimPath("unit2/registers").c_str()));
  ASSERT_EQ(0, mkdir(SimPath("unit2/registers").c_str(), 0755));
  ASSERT_TRUE(SendStart(2, 1, 2, bm1));
  for (int u = 1; u <= 2; ++u) {
    ASSERT_TRUE(WaitCopyMsgs(u, 8)) << u << ": " << Hex(CopyMsgs(Menu(u))) << Log(u);
    const std::vector<Bytes> m = CopyMsgs(Menu(u));
    EXPECT_EQ((std::vector<Bytes>{Start(1, 2, bm1), Finish(1, 2, 3)}), std::vector<Bytes>(m.begin() + 6, m.end()))
        << u;
  }
}

// The source panel is stopped before it answers the sync request: the
// destination times out to idle with result 1.  Woken later, the source
// takes the stale request, times out alone, and its late sync answer
// changes nothing on the destination.
TEST_F(CopyProcess, CopyInterruptedBeforeTheSyncAnswerEndsIdleWithResult1) {
  Run(20);
  const Bytes bm = {0, 0, 0, 0x9B};
  Proc(1).Signal(SIGSTOP);
  ASSERT_TRUE(SendStart(2, 1, 2, bm));
  ASSERT_TRUE(WaitCopyMsgs(2, 2)) << Hex(CopyMsgs(Menu(2))) << Log(2);
  EXPECT_EQ((std::vector<Bytes>{Start(1, 2, bm), Finish(1, 2, 1)}), CopyMsgs(Menu(2)));
  EXPECT_TRUE(Proc(2).WaitLog(2, "Unsync time out"));

  Proc(1).Signal(SIGCONT);
  ASSERT_TRUE(WaitCopyMsgs(1, 2)) << Hex(CopyMsgs(Menu(1))) << Log(1);
  EXPECT_EQ((std::vector<Bytes>{Start(1, 2, bm), Finish(1, 2, 1)}), CopyMsgs(Menu(1)));

  // Unit 2 handled unit 1's sync answer long before this echo of a
  // crosspoint pad copy: nothing came of it.
  const Bytes pad = {0x80, 0x10, 0x01, 0xFF, 0x41, 0xFF};
  ASSERT_TRUE(Menu(2).SendGenMsg(kCopySwap, 0x0010, true, {0x01, 0xFF, 0x41, 0xFF}));
  ASSERT_TRUE(WaitCopyMsgs(2, 3)) << Log(2);
  EXPECT_EQ((std::vector<Bytes>{Start(1, 2, bm), Finish(1, 2, 1), pad}), CopyMsgs(Menu(2)));
  EXPECT_TRUE(Menu(1).rx().anomalies.empty());
  EXPECT_TRUE(Menu(2).rx().anomalies.empty());
}

}  // namespace
