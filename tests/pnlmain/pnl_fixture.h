// The panel threads' modules in a test: a private run root, queue key
// base and file log; the panel, panel menu, output and command queues;
// setup buffers of our own; every registry emptied before and after; a
// menu link stand-in that records what Panel Main hands it.
#pragma once
#include <gtest/gtest.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/flog.h"
#include "common/msgq.h"
#include "common/ringlog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_slots.h"
#include "lgblock/pnlbuf.h"
#include "menu_fmt/menu_genmsg.h"
#include "node/node.h"
#include "pmp_if/ky_config.h"
#include "pmp_if/output/output.h"
#include "pnlmain/pnl_copy.h"
#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_log.h"
#include "slots/pnlmain_slots.h"
#include "pnlstatus/pnlstatus.h"
#include "pnlstatus/pnlstatus_slots.h"
#include "setup/setup_master.h"
#include "testutil.h"

namespace pnl_test {

// What the menu link stand-in received, whole bodies.
inline std::vector<std::vector<uint8_t>>& menu_msgs() {
  static std::vector<std::vector<uint8_t>> v;
  return v;
}
inline int& menu_fail() {
  static int n = 0;
  return n;
}
inline int menu_send(const void* body, int size) {
  if (menu_fail() > 0) {
    --menu_fail();
    return 0;
  }
  const uint8_t* b = static_cast<const uint8_t*>(body);
  menu_msgs().emplace_back(b, b + size);
  return 1;
}

inline int32_t I32(const uint8_t* p) { return MenuMsg_GetI32(p); }

class PnlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_ROOT", dir.path().c_str(), 1);
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    SysEnv_Load(true);
    System::SetUid(1);
    flog_set_func(nullptr);
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
    testutil::SyslogCapture::Clear();
    xsys_set_sink(testutil::SyslogCapture::sink);
    ResetAll();
    sys.assign(352, 0);
    eng.assign(93424, 0);
    memset(&eng[9797], 255, 16);  // no line carries an ME
    SetupMasterSysBuf = sys.data();
    SetupMasterEngBuf = eng.data();
    PnlmainLog_Initialize();
    PnlstatusLog_Initialize();
    for (int i = 0; i < PNLLOG_COUNT; ++i) PnlmainLog_Clear(i);
    ASSERT_EQ(0, pnlMain_startup());
    ASSERT_EQ(0, pnlStatus_startup());
    ASSERT_EQ(0, outputTask_startup());
    PnlMain_Links().MenuIf_SendMsgFromPnl = menu_send;
  }
  void TearDown() override {
    pnlMain_deletemsg();
    outputTask_deletemsg();
    ResetAll();
    SetupMasterSysBuf = nullptr;
    SetupMasterEngBuf = nullptr;
    xsys_set_sink(nullptr);
    if (fp_flog >= 0) flog_close();
  }

  static void ResetAll() {
    PnlMain_LinksResetForTest();
    PnlStatus_LinksResetForTest();
    PnlMain_ResetForTest();
    PnlStatus_ResetForTest();
    pnl_copy_ResetForTest();
    LgBlock_ResetForTest();
    LgBlock_NeighboursResetForTest();
    node_ResetForTest();
    KyConfig_ResetForTest();
    memset(&PnlBuf, 0, sizeof PnlBuf);
    menu_msgs().clear();
    menu_fail() = 0;
  }

  // A module configuration: board codes per line, then the block model.
  static void Configure(const std::vector<std::pair<int, std::vector<uint8_t>>>& lines) {
    KyConfig_ResetForTest();
    for (int line = 0; line < 16; ++line) {
      uint8_t codes[8];
      memset(codes, 0xFF, sizeof codes);
      for (auto& l : lines)
        if (l.first == line)
          for (size_t u = 0; u < l.second.size() && u < 8; ++u) codes[u] = l.second[u];
      PnuR5kSetTempKyHwId(line, codes);
    }
    PnuR5kSetSetupKyHwId();
    KyConfigContents_create();
    PmpConfigGuard guard;
    lgBlock_init();
  }

  // Queue messages waiting on a queue, drained.
  static std::vector<std::vector<uint8_t>> Drain(int id) {
    std::vector<std::vector<uint8_t>> out;
    StdMsg_QueueMessage m;
    for (;;) {
      int n = Msgq_Receive(id, &m, kStdMsgBodySize, false);
      if (n < 0) break;
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&m.body);
      out.emplace_back(b, b + n);
    }
    return out;
  }

  // Posts a body of `size` bytes to a queue.
  static bool Post(int id, const void* body, int size) {
    StdMsg_QueueMessage m{};
    m.mtype = 1;
    memcpy(&m.body, body, static_cast<size_t>(size));
    return Msgq_Send(id, &m, static_cast<size_t>(size)) == 0;
  }

  // A MENU body {1, sub, payload}.
  static std::vector<uint8_t> Menu(int sub, const std::vector<uint8_t>& payload) {
    // Sized once (GCC 12 at -O2 warns a false bound on an insert after
    // the head).
    std::vector<uint8_t> b(8 + payload.size());
    MenuMsg_SetI32(b.data(), STDMSG_CAT_MENU);
    MenuMsg_SetI32(b.data() + 4, sub);
    std::copy(payload.begin(), payload.end(), b.begin() + 8);
    return b;
  }
  // A GENERIC MENU body {1, 9, sub-type, count, data}.
  static std::vector<uint8_t> Gen(int sub_type, const std::vector<uint8_t>& data, int count = INT32_MIN) {
    std::vector<uint8_t> p(6);
    MenuMsg_SetU16(p.data(), static_cast<uint16_t>(sub_type));
    MenuMsg_SetI32(p.data() + 2, count == INT32_MIN ? static_cast<int>(data.size()) : count);
    p.insert(p.end(), data.begin(), data.end());
    return Menu(STDMSG_MENU_GENERIC, p);
  }

  std::string LogText() const { return testutil::ReadFile(dir.path() + "/kesmund1.log"); }
  bool LogHas(const std::string& needle) const { return LogText().find(needle) != std::string::npos; }

  testutil::TempDir dir;
  std::vector<uint8_t> sys, eng;
};

}  // namespace pnl_test
