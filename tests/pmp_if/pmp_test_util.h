// Shared set-up of the module link tests: a clean configuration, a file
// log in a temp dir, a frame sink that records every frame.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "common/flog.h"
#include "common/sysenv.h"
#include "pmp_if/input/ky_scan.h"
#include "pmp_if/ky_config.h"
#include "pmp_if/output/output.h"
#include "pmp_if/output/pmp_frames.h"
#include "pmp_if/pmp_ptcl.h"
#include "pmp_if/pmp_records.h"
#include "pmp_if/pmp_slots.h"
#include "panel_sim.h"
#include "testutil.h"

namespace pmptest {

// Frames given to the sink, decoded back with the stand-in's parser.  The
// store outlives the process's static objects: link threads may still
// send while the test process exits.
struct FrameLog {
  static std::mutex& mu() {
    static std::mutex* m = new std::mutex;
    return *m;
  }
  static std::vector<std::vector<uint8_t>>& frames() {
    static auto* f = new std::vector<std::vector<uint8_t>>;
    return *f;
  }
  static bool sink(uint8_t* frame, int size) {
    std::lock_guard<std::mutex> lk(mu());
    frames().emplace_back(frame, frame + size);
    return true;
  }
  static void Clear() {
    std::lock_guard<std::mutex> lk(mu());
    frames().clear();
  }
  static uint16_t Cmd(const std::vector<uint8_t>& f) { return static_cast<uint16_t>(f[8] << 8 | f[9]); }
  // Device frames decoded, in order.
  static std::vector<pnlsim::DeviceRec> Devices() {
    std::lock_guard<std::mutex> lk(mu());
    std::vector<pnlsim::DeviceRec> out;
    for (auto& f : frames()) {
      if (Cmd(f) != PMP_CID_DEVICE_DATA) continue;
      pnlsim::DeviceRec r;
      std::string err;
      EXPECT_TRUE(pnlsim::ParseDevice(f.data() + 10, f.size() - 12, &r, &err)) << err;
      out.push_back(r);
    }
    return out;
  }
  static int Count(uint16_t cmd) {
    std::lock_guard<std::mutex> lk(mu());
    int n = 0;
    for (auto& f : frames()) n += Cmd(f) == cmd;
    return n;
  }
};

// Writes code rows into the setup's hardware-code table (line i gets
// rows[i]; missing entries 0xFF) and builds configuration and store.
inline void BuildPanel(const std::vector<std::vector<uint8_t>>& rows) {
  uint8_t* table = pnuR5kGetSetupKyHwId();
  memset(table, 0xFF, KY_HW_TABLE_SIZE);
  for (size_t l = 0; l < rows.size(); ++l)
    for (size_t u = 0; u < rows[l].size() && u < 8; ++u) table[l * 8 + u] = rows[l][u];
  PmpConfigGuard guard;
  KyConfigContents_create();
  KyKsConfig_getUnitBuf();
  KyDataInit();
}

class PmpFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_NO_RT", "1", 1);
    SysEnv_Load(true);
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
    PmpSlots_ResetForTest();
    KyConfig_ResetForTest();
    KyKs_ResetForTest();
    {
      PmpConfigGuard guard;
      pmpClrUnitTable();
      KyDataInit();
    }
    FrameLog::Clear();
    PmpFrame_SetSink(FrameLog::sink);
  }
  void TearDown() override {
    PmpFrame_SetSink(nullptr);
    {
      PmpConfigGuard guard;
      pmpClrUnitTable();
    }
    flog_close();
  }
  std::string log() { return testutil::ReadFile(dir.path() + "/kesmund1.log"); }
  testutil::TempDir dir;
};

}  // namespace pmptest
