// The timeline's DCU link in lockstep: fake DCU hosts, a fake serial port
// setup, recorders for the frames sent and for the calls out, and a file
// log to read back.  One field is the field cycle's order: host check,
// status sense, then the two send passes.
#pragma once
#include <gtest/gtest.h>
#include <sys/msg.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "common/flog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "setup/setup_links.h"
#include "slots/cmd_ctrl_slots.h"
#include "system/system_vd.h"
#include "testutil.h"
#include "timeline/timeline_log.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tldev_links.h"

typedef std::vector<uint8_t> Bytes;

struct DcuSent {
  int field;
  int host;
  Bytes frame;
};

struct DcuRig {
  static DcuRig* cur;
  bool up[5] = {};
  uint8_t setup[kDcuPhysPorts][64] = {};  // the effective port setup records
  int portOf[12];
  std::vector<DcuSent> sent;
  std::vector<std::string> calls;
  int regionUpdates = 0;
  int field = 0;
  DcuRecords records{};
};

class DcuFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    DcuRig::cur = &rig;
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    SysEnv_Load(true);
    System::SetUid(1);
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
    saved_cmd = CmdCtrlSlots_Get();
    saved_setup = SetupLinks_Get();
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    TlDev_Links() = TlDevLinks{};
    CmdCtrl_Initialize();
    for (int& p : rig.portOf) p = -1;
    CmdCtrlSlots& c = CmdCtrlSlots_Get();
    c.duv2Apl_checkHost = [](int h) { return h >= 1 && h <= 4 && DcuRig::cur->up[h - 1] ? 1 : 0; };
    c.TallyLog_Send_Put = [](const void* m) {
      auto* msg = static_cast<const CmdCtrlMsg*>(m);
      DcuRig::cur->sent.push_back({DcuRig::cur->field, msg->target, Bytes(msg->data, msg->data + msg->length)});
    };
    c.Dcu_Records = [] { return &DcuRig::cur->records; };
    SetupLinks_Get().SS_RgnGrp_updateDCUActiveInfo = [] { ++DcuRig::cur->regionUpdates; };
    TlDevLinks& l = TlDev_Links();
    l.Pnlmain_GetSioPortSetup_Effective = [](int p) -> const uint8_t* { return DcuRig::cur->setup[p]; };
    l.devNo_Setup_PortNo = [](int d) { return d >= 0 && d < 12 ? DcuRig::cur->portOf[d] : -1; };
    l.devNo_Setup_DevNo = [](int p) {
      for (int d = 0; d < 12; ++d)
        if (DcuRig::cur->portOf[d] == p) return d;
      return 255;
    };
    TimelineLog_Initialize();
    VdCounter = 0;
    TLKF_DcuLocalInit();
  }
  void TearDown() override {
    Drain();
    CmdCtrl_Finalize();
    CmdCtrlSlots_Get() = saved_cmd;
    SetupLinks_Get() = saved_setup;
    TlDev_Links() = TlDevLinks{};
    flog_close();
    DcuRig::cur = nullptr;
  }
  // Empties the command queue (the recorder has the frames).
  void Drain() {
    CmdCtrlMsg m;
    while (CmdCtrlMsgq_GetId() >= 0 && msgrcv(CmdCtrlMsgq_GetId(), &m, sizeof m - sizeof m.type, 0, IPC_NOWAIT) >= 0) {
    }
  }
  void Field() {
    ++rig.field;
    ++VdCounter;
    TLKF_DcuCheckHost();
    TLKF_DcuStatusSense(rig.field & 1);
    TLKF_DcuSendCommand();
    TLKF_DcuSendCommand();
    Drain();
  }
  std::string Log() { return testutil::ReadFile(dir.path() + "/kesmund1.log"); }
  int LogCount(const std::string& line) {
    const std::string t = Log();
    int n = 0;
    for (size_t at = t.find(line); at != std::string::npos; at = t.find(line, at + 1)) ++n;
    return n;
  }
  // The field on which the log showed `line` once more while stepping up
  // to `limit` fields; -1 when it did not.
  int FieldOfLog(const std::string& line, int limit) {
    const int before = LogCount(line);
    for (int i = 0; i < limit; ++i) {
      Field();
      if (LogCount(line) > before) return rig.field;
    }
    return -1;
  }
  void Answer(int host, const Bytes& frame) { TLKF_DcuCmdDecode(host, frame.data(), static_cast<int>(frame.size())); }
  // Timeline device d on port `port` of DCU 1, ready, of device type
  // `type`: its setup record.
  uint8_t* ReadyDevice(int d, int port, int type) {
    rig.portOf[d] = port;
    dcuUntInf[0].dev[port].devFlags = kDevReady;
    rig.setup[port][1] = static_cast<uint8_t>(type);
    return rig.setup[port];
  }

  DcuRig rig;
  testutil::TempDir dir;
  CmdCtrlSlots saved_cmd;
  SetupLinks saved_setup;
};
