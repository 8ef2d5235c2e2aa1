// The register banks in the panel's resume memory through the whole
// process: a first start leaves every router snapshot register empty with
// the label of its number and the bank closed; a bank that a stopped
// panel left open (an edit interrupted) is reset at the next start, and
// only that bank.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "duv/port_window.h"
#include "kesmund_process.h"
#include "setup/setup_layout.h"
#include "testutil.h"

namespace {

constexpr int kWaitMs = 120000;
constexpr size_t kHeader = 136, kRecord = 2188;
const uint8_t kClosed[4] = {0x63, 0x67, 0x6D, 0x50}, kOpen[4] = {0x9C, 0x98, 0x92, 0xAF};

class RtrBankPanel {
 public:
  RtrBankPanel() : offset_(testutil::ClaimProcessPortWindow()), key_base_(testutil::UniqueKeyBase()) {}
  bool Ok() const { return offset_ >= 0; }
  void Start() {
    setenv("KESMUND_BIN", KESMUND_PANEL_BIN, 1);
    const std::vector<std::string> env = {"KESMUND_PORT_OFFSET=" + std::to_string(offset_),
                                          "KESMUND_KEY_BASE=" + std::to_string(key_base_)};
    panel_ = std::make_unique<testutil::KesmundProcess>(root_.path(), std::vector<std::string>{"-d", "fakevd"}, env);
  }
  // Stopped by SIGINT, which ends the panel with its unit id.
  int Stop() {
    panel_->Signal(SIGINT);
    const int status = panel_->Wait(kWaitMs);
    panel_.reset();
    return status;
  }
  // The start-up's bank check (the router bank is checked last) has been
  // logged `times` times (the log file is kept across the starts of one
  // panel).
  bool BankChecked(int times) const {
    for (int i = 0; i < kWaitMs / 10; ++i) {
      if (Count(Log(), "RouterSnapshot") >= times) return true;
      usleep(10000);
    }
    return false;
  }
  static int Count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
  std::string Log() const { return panel_ ? panel_->Log(1) : std::string(); }
  std::string File() const { return root_.path() + "/quen/system_setup/kes_mund1/ZazSetup1.bin"; }
  // n bytes at `at` of the bank at `bank` (the router bank unless named)
  // in the setup master file.
  std::vector<uint8_t> Bank(size_t at, size_t n, size_t bank = setup_layout::kRouterSnapOff) const {
    std::ifstream f(File(), std::ios::binary);
    std::vector<uint8_t> b(n);
    f.seekg(static_cast<std::streamoff>(bank + at));
    if (!f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n))) return {};
    return b;
  }
  void Patch(size_t at, const std::vector<uint8_t>& bytes, size_t bank = setup_layout::kRouterSnapOff) const {
    std::fstream f(File(), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(bank + at));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  int offset_;
  int key_base_;
  testutil::TempDir root_;
  std::unique_ptr<testutil::KesmundProcess> panel_;
};

// Register n's record: flags and label.
std::vector<uint8_t> Record(int n, uint8_t flags, const std::string& label) {
  std::vector<uint8_t> r(10, 0);
  r[0] = flags;
  std::memcpy(r.data() + 1, label.data(), label.size());
  return r;
}
size_t At(int n) { return kHeader + static_cast<size_t>(n - 1) * kRecord; }

TEST(E2eRtrSnapshot, FirstStartLeavesAClosedFactoryBankAndAnOpenBankIsResetAtTheNextStart) {
  RtrBankPanel p;
  ASSERT_TRUE(p.Ok());
  p.Start();
  ASSERT_TRUE(p.BankChecked(1)) << p.Log();
  EXPECT_EQ(std::vector<uint8_t>({0x02, 0, 0, 0, 0x63, 0x67, 0x6D, 0x50}), p.Bank(0, 8)) << "version 2, closed";
  EXPECT_EQ(std::vector<uint8_t>({0x88, 0xEA, 0x02, 0x00}), p.Bank(12, 4)) << "data size 191,112";
  EXPECT_EQ(std::vector<uint8_t>({100, 0, 0, 0, 0, 0, 0, 0}), p.Bank(128, 8)) << "100 registers";
  for (int n : {1, 5, 99, 100}) EXPECT_EQ(Record(n, 0, std::to_string(n)), p.Bank(At(n), 10)) << "register " << n;
  EXPECT_EQ(std::vector<uint8_t>(16, 0xFF), p.Bank(At(5) + 10, 16)) << "every source uncertain";
  ASSERT_EQ(1, p.Stop());

  // Register 5 filled and named, and the bank left open as by an edit
  // the stop interrupted.
  p.Patch(At(5), Record(5, 0x01, "CAM"));
  p.Patch(4, std::vector<uint8_t>(kOpen, kOpen + 4));
  p.Start();
  ASSERT_TRUE(p.BankChecked(2)) << p.Log();
  EXPECT_NE(std::string::npos, p.Log().find("RouterSnapshot       : Init (err)")) << p.Log();
  EXPECT_EQ(std::vector<uint8_t>(kClosed, kClosed + 4), p.Bank(4, 4));
  EXPECT_EQ(Record(5, 0, "5"), p.Bank(At(5), 10)) << "the register went back to factory";
  ASSERT_EQ(1, p.Stop());
}

// Shot-box-type records (shot box, master snapshot, master effect):
// 1,274 bytes from byte 136, record 0 first; the label at 1,188.
constexpr size_t kSbRecord = 1274, kSbLabel = 1188;
size_t SbAt(int n) { return kHeader + static_cast<size_t>(n) * kSbRecord; }
// Entry 0 of a record (region ME1, any, register 5, a snapshot) and its
// label: a filled register.
std::vector<uint8_t> SbEntry() { return {0, 0, 5, 0, 1, 0}; }
std::vector<uint8_t> SbLabel(const std::string& label) {
  std::vector<uint8_t> l(9, 0);
  std::memcpy(l.data(), label.data(), label.size());
  return l;
}

// A master effect bank left open by a stopped panel: the next start logs
// it under "stup" as "Init (err)" and brings it back to factory (every
// register empty with the label of its number, header bytes 8-11 and
// 16-127 zero); the shot box and master snapshot banks are resumed with
// their registers.
TEST(E2eSbBank, MasterEffectBankLeftOpenIsResetAloneAtTheNextStart) {
  using setup_layout::kMasterEffOff;
  using setup_layout::kMasterSnapOff;
  using setup_layout::kShotBoxOff;
  RtrBankPanel p;
  ASSERT_TRUE(p.Ok());
  p.Start();
  ASSERT_TRUE(p.BankChecked(1)) << p.Log();
  ASSERT_EQ(1, p.Stop());

  // Register 7 of each shot-box-type bank filled and named; the master
  // effect bank open, with bytes in its reserved header fields.
  for (size_t bank : {kShotBoxOff, kMasterSnapOff, kMasterEffOff}) {
    p.Patch(SbAt(7), SbEntry(), bank);
    p.Patch(SbAt(7) + kSbLabel, SbLabel("NEWS"), bank);
  }
  p.Patch(4, std::vector<uint8_t>(kOpen, kOpen + 4), kMasterEffOff);
  p.Patch(8, {0x11, 0x22, 0x33, 0x44}, kMasterEffOff);
  p.Patch(16, std::vector<uint8_t>(112, 0x5A), kMasterEffOff);
  p.Start();
  ASSERT_TRUE(p.BankChecked(2)) << p.Log();
  const std::string log = p.Log();
  EXPECT_NE(std::string::npos, log.find("[stup] MasterEffect         : Init (err)")) << log;
  EXPECT_EQ(1, RtrBankPanel::Count(log, "ShotBox              : Resumed")) << log;
  EXPECT_EQ(1, RtrBankPanel::Count(log, "MasterSnapshot       : Resumed")) << log;
  EXPECT_EQ(1, RtrBankPanel::Count(log, "RouterSnapshot       : Resumed")) << log;

  EXPECT_EQ(std::vector<uint8_t>({0x01, 0, 0, 0, 0x63, 0x67, 0x6D, 0x50}), p.Bank(0, 8, kMasterEffOff));
  EXPECT_EQ(std::vector<uint8_t>(4, 0), p.Bank(8, 4, kMasterEffOff));
  EXPECT_EQ(std::vector<uint8_t>({0x88, 0xEA, 0x02, 0x00}), p.Bank(12, 4, kMasterEffOff));
  EXPECT_EQ(std::vector<uint8_t>(112, 0), p.Bank(16, 112, kMasterEffOff));
  EXPECT_EQ(std::vector<uint8_t>({100, 0, 0, 0, 0, 0, 0, 0}), p.Bank(128, 8, kMasterEffOff));
  // Entry 0 of an empty register: no target, register FFFF (none).
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 0xFF, 0xFF, 0, 0}), p.Bank(SbAt(7), 6, kMasterEffOff)) << "register 7 emptied";
  for (int n : {1, 7, 99}) EXPECT_EQ(SbLabel(std::to_string(n)), p.Bank(SbAt(n) + kSbLabel, 9, kMasterEffOff)) << n;
  for (size_t bank : {kShotBoxOff, kMasterSnapOff}) {
    EXPECT_EQ(std::vector<uint8_t>(kClosed, kClosed + 4), p.Bank(4, 4, bank)) << bank;
    EXPECT_EQ(SbEntry(), p.Bank(SbAt(7), 6, bank)) << bank;
    EXPECT_EQ(SbLabel("NEWS"), p.Bank(SbAt(7) + kSbLabel, 9, bank)) << bank;
  }
  ASSERT_EQ(1, p.Stop());
}

}  // namespace
