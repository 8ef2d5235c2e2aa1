// The row modes of a ME crosspoint module down to what they send: AUX
// and ME crosspoint packets and image buttons into the packet recorder,
// shift node requests and menu pages into `Ops()`, the crosspoint
// control and the macro engine installed.
#pragma once
#include <string>

#include "duv_cmd/zvkbuf.h"
#include "lgblock/lgblock.h"
#include "macro/macro_event.h"
#include "pnu_x_xpt/xpt_auxcmd.h"
#include "pnu_x_xpt/xpt_install.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_initsts.h"
#include "xpt_fixture.h"

class XptRowModeFixture : public XptFixture {
 protected:
  void SetUp() override {
    XptFixture::SetUp();
    xpt_test::Packets().clear();
    Ops().clear();
    XptAuxCmd_SetSender(xpt_test::RecordPacket);
    Macro_ResetForTest();
    PnuXXpt_InstallHooks();
    Macro_InstallHooks();
    XptSendFns& s = Xpt_Send();
    s.sendME_U = [](int t, int pid, const uint8_t* d, int n, int) { return xpt_test::RecordPacket(t, pid, d, n); };
    s.sendME = [](int, int, const uint8_t*, int, int) { return true; };  // bus holds
    s.sendDual = [](int t, int pid, const uint8_t* d, int n) { return xpt_test::RecordPacket(t, pid, d, n) == 1; };
    s.operate = [](int, int block, const char* path) {
      Ops().push_back(std::to_string(block) + " " + path);
      return true;
    };
    s.pageSw = [](const char* text) {
      Ops().push_back(std::string("page ") + text);
      return 1;
    };
    memset(&PnlBuf.row, 0, sizeof PnlBuf.row);
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
  }
  void TearDown() override {
    XptAuxCmd_SetSender(nullptr);
    Xpt_SendResetForTest();
    Macro_ResetForTest();
    XptFixture::TearDown();
  }
  static std::vector<std::string>& Ops() {
    static std::vector<std::string> v;
    return v;
  }
  // ME `me`'s crosspoint block `block` on panel line `line`, driving the
  // main program (m 0), the second program (1) or both (2); its pad state
  // cleared.
  void Line(int block, int me, int m, int line) {
    LgBlockConvData& c = LgBlockConvDataTbl[block];
    c = {};
    c.block = uint32_t(block);
    c.me = c.assignedMe = uint8_t(me);
    c.mainSub = uint8_t(m);
    c.effMe = uint8_t(m == 1 ? me + 6 : me);
    c.effMeBoth = uint8_t(m == 1 ? me + 6 : m == 2 ? me + 112 : me);
    c.line = uint8_t(line);
    InitStsXpt_t* pad = InitStatus_GetXpt2(c.effMe, "test");
    memset(pad->b, 0, sizeof pad->b);
  }
  // Crosspoint x (0..299) of table `table` holds source pair `pair`.
  void Assign(int table, int x, int pair) {
    Eng()[2 * (300 * table + x)] = uint8_t(pair);
    Eng()[2 * (300 * table + x) + 1] = uint8_t(pair >> 8);
  }
};
