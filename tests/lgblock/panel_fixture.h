// A panel model in a test: the file log and syslog captured in a temp
// dir, an engineering setup buffer of our own (no line assigned to an
// ME), the module configuration built from board codes per line, and
// every registry of the model emptied before and after.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "common/dbgfunc.h"
#include "common/flog.h"
#include "common/ringlog.h"
#include "common/xsys.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_connect.h"
#include "lgblock/lgblock_setup.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"
#include "lgblock/pnlbuf.h"
#include "node/node.h"
#include "pmp_if/ky_config.h"
#include "setup/setup_master.h"
#include "setup/setup_startup.h"
#include "testutil.h"

namespace panel_test {

using Lines = std::map<int, std::vector<uint8_t>>;

class PanelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    flog_set_func(nullptr);
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
    testutil::SyslogCapture::Clear();
    xsys_set_sink(testutil::SyslogCapture::sink);
    ResetAll();
    eng.assign(lgstup::ENG_SIZE, 0);
    memset(&eng[lgstup::ME_ASSIGN], 255, 16);
    SetupMasterEngBuf = eng.data();
    // A resumed engineering setup: no except-init default is due.
    saved_state_[0] = SetupState[SECT_ENG];
    saved_state_[1] = SetupState[SECT_CONDITION];
    SetupState[SECT_ENG] = STUP_RESUME;
    SetupState[SECT_CONDITION] = 0;
    Setup_ExceptInitFlag_Init();
  }
  void TearDown() override {
    ResetAll();
    SetupMasterEngBuf = nullptr;
    SetupState[SECT_ENG] = saved_state_[0];
    SetupState[SECT_CONDITION] = saved_state_[1];
    xsys_set_sink(nullptr);
    if (fp_flog >= 0) flog_close();
  }

  static void ResetAll() {
    LgBlock_ResetForTest();
    LgBlock_NeighboursResetForTest();
    node_ResetForTest();
    KyConfig_ResetForTest();
    memset(&PnlBuf, 0, sizeof PnlBuf);
  }

  // The module configuration: board codes per line (other lines empty).
  static void Configure(const Lines& lines) {
    KyConfig_ResetForTest();
    for (int line = 0; line < 16; ++line) {
      uint8_t codes[8];
      memset(codes, 0xFF, sizeof codes);
      auto it = lines.find(line);
      if (it != lines.end())
        for (size_t u = 0; u < it->second.size() && u < 8; ++u) codes[u] = it->second[u];
      PnuR5kSetTempKyHwId(line, codes);
    }
    PnuR5kSetSetupKyHwId();
    KyConfigContents_create();
  }

  // ME line assignment bytes of the engineering setup.
  void AssignMe(std::initializer_list<std::pair<int, uint8_t>> lines) {
    for (auto& l : lines) eng[lgstup::ME_ASSIGN + l.first] = l.second;
  }
  void PutI64(size_t offset, int64_t v) {
    for (int i = 0; i < 8; ++i) eng[offset + i] = uint8_t(uint64_t(v) >> (8 * i));
  }

  std::string LogText() const { return testutil::ReadFile(dir.path() + "/kesmund1.log"); }
  int LogCount(const std::string& needle) const {
    std::string t = LogText();
    int n = 0;
    for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) ++n;
    return n;
  }


 public:
  // The conversion of a physical device, or {173, 0, 0} when unmapped.
  static LgDevEntry_t Conv(int line, int unit, int kind, int number) {
    LgPhsRecord_t rec{uint8_t(line), uint8_t(unit), uint8_t(kind), uint8_t(number), {}};
    const LgDevEntry_t* e = phs2LgDevConv(&rec);
    return e ? *e : LgDevEntry_t{173, 0, 0};
  }

  // The address in the first 4 bytes of a record.
  static std::vector<int> Addr(const uint8_t* rec) { return {rec[0], rec[1], rec[2], rec[3]}; }

 protected:
  testutil::TempDir dir;
  std::vector<uint8_t> eng;

 private:
  uint8_t saved_state_[2] = {};
};

}  // namespace panel_test
