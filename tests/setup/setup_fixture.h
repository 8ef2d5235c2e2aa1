// A setup store in a temp run root: unit 1, the file log in the temp
// dir, the store's hooks installed and a fake general-message sender.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/dbgfunc.h"
#include "common/flog.h"
#include "common/ringlog.h"
#include "common/syshooks.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "setup/setup_access.h"
#include "setup/setup_backup.h"
#include "setup/setup_install.h"
#include "setup/setup_item_kinds.h"
#include "setup/setup_items.h"
#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "setup/setup_startup.h"
#include "testutil.h"

namespace setup_test {

using namespace setup_layout;

// Messages the fake Panel Main sender received: {sub-type, data}.
struct Sent {
  int sub_type;
  std::vector<uint8_t> data;
};
inline std::vector<Sent>& sent() {
  static std::vector<Sent> v;
  return v;
}
inline int& send_fails() {
  static int n = 0;
  return n;
}
inline int fake_send(int sub_type, int length, const uint8_t* data) {
  if (send_fails() > 0) {
    --send_fails();
    return 0;
  }
  sent().push_back({sub_type, std::vector<uint8_t>(data, data + length)});
  return 1;
}

inline uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

class SetupFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_ROOT", dir.path().c_str(), 1);
    SysEnv_Load(true);
    System::SetUid(1);
    flog_set_func(nullptr);
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
    SysHook_ResetForTest();
    SetupLinks_ResetForTest();
    PnlStup_ResetOpsForTest();
    Backup_ResetForTest();
    SetupFactory_ResetForTest();
    DbgFunc_ResetForTest();
    Log_ResetForTest();
    Setup_InstallHooks();
    SetupLinks_Get().pnlMain_send_genMsg = fake_send;
    sent().clear();
    send_fails() = 0;
  }
  void TearDown() override {
    Setup_CloseSector();
    if (fp_flog >= 0) flog_close();
    unsetenv("KESMUND_ROOT");
  }

  void Start() {
    Setup_AllocateSector();
    Setup_Initialize();
  }
  void Restart() {
    Setup_CloseSector();
    MarkLog();
    Start();
  }

  std::string SetupDir() const { return dir.path() + "/quen/system_setup/kes_mund1"; }
  std::string FilePath(int row) const { return SetupDir() + "/" + Setup_FileStem(row) + "1.bin"; }

  // File-log text after the last mark.
  void MarkLog() { log_mark_ = testutil::ReadFile(dir.path() + "/kesmund1.log").size(); }
  std::string LogText() const {
    std::string s = testutil::ReadFile(dir.path() + "/kesmund1.log");
    return s.size() > log_mark_ ? s.substr(log_mark_) : std::string();
  }
  // The "stup" lines after the mark, text only.
  std::vector<std::string> StupLines() const {
    std::vector<std::string> out;
    for (const std::string& l : testutil::Lines(LogText())) {
      size_t p = l.find("[stup] ");
      if (p != std::string::npos) out.push_back(l.substr(p + 7));
    }
    return out;
  }
  // All outcome words logged for a section or region, in order.
  std::vector<std::string> Outcomes(const std::string& name) const {
    std::vector<std::string> r;
    for (const std::string& l : StupLines()) {
      if (l.size() < 23 || l.compare(20, 3, " : ") != 0) continue;
      std::string n = l.substr(0, 20), w = l.substr(23);
      while (!n.empty() && n.back() == ' ') n.pop_back();
      while (!w.empty() && w.back() == ' ') w.pop_back();
      if (n == name) r.push_back(w);
    }
    return r;
  }
  // The last one, "" when none.
  std::string Outcome(const std::string& name) const {
    std::vector<std::string> r = Outcomes(name);
    return r.empty() ? std::string() : r.back();
  }

  uint8_t* Master() { return SetupMasterPanel; }
  uint8_t* Sys() { return SetupMasterSysBuf; }
  uint8_t* Eng() { return SetupMasterEngBuf; }

  // Decodes a record {BE code, data...}.
  int Decode(std::vector<uint8_t> rec) { return pnlStupCmd_decode(static_cast<int>(rec.size()), rec.data()); }
  // One panel cycle of "Panel Main": encode pass with a budget of 5, then
  // the two backup steps.
  void Cycle() {
    global_wkCnt = 5;
    pnlStupCmd_encode();
    Backup_SetupDataState_Write();
    Backup_SetupData_SetTallyFlag();
  }
  // Writes the system section's start items into the system backup as a
  // stored system setup would leave them.
  void StoreSys(uint8_t resume, uint8_t startup, uint8_t init) {
    Sys()[1] = resume;
    Sys()[2] = startup;
    Sys()[3] = init;
    Setup_Sys_Backup(Sys());
  }

  testutil::TempDir dir;

 private:
  size_t log_mark_ = 0;
};

}  // namespace setup_test
