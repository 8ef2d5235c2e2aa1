// The router-bus harness: DCU packets of device 16 go onto the real
// receive queue of "Rlnk" through the command handler's entry, a pass
// takes them, and what the panel sends is read back from the real
// command queue.  The calls into the tally side and the router menu are
// recorded.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "common/flog.h"
#include "common/msgq.h"
#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "testutil.h"

namespace rlnktest {

using Bytes = std::vector<uint8_t>;

// One DCU packet on the command queue: its DCU unit and the packet.
struct Sent {
  int category, unit;
  Bytes packet;
};

// What the slots were called with, in order: "name(a,b,c)".
inline std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
inline void Record(const char* name, int a = -1, int b = -1, int c = -1) {
  char text[96];
  snprintf(text, sizeof text, "%s(%d,%d,%d)", name, a, b, c);
  Calls().push_back(text);
}

inline RlnkTallyFacts& Facts() {
  static RlnkTallyFacts facts{};
  return facts;
}

inline std::string& Printed() {
  static std::string out;
  return out;
}
inline int Print(const char* fmt, ...) {
  char line[4096];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  Printed() += line;
  return n;
}

class Harness : public ::testing::Test {
 public:
  static constexpr int kUid = 3;

  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    System::SetUid(kUid);
    ASSERT_EQ(0, flog_open(kUid, dir_.path().c_str(), "kesmund"));
    master_.assign(setup_layout::kMasterSize, 0);
    saved_master_ = SetupMasterPanel;
    SetupMasterPanel = master_.data();
    CmdCtrl_Initialize();
    ASSERT_EQ(0, Rlnk_Initialize());
    Rlnk_InitializeLocal();
    rlnkTallyInit();
    rlnkName_ResetForTest();
    rlnkLocal_Clear();
    me_adr = 0;
    rlnk_snd_flag = 0;
    rlnk_txbuf_count = 0;
    Calls().clear();
    Facts() = RlnkTallyFacts{};
    BindRecorders();
    Drain();
  }
  void TearDown() override {
    Rlnk_SlotsResetForTest();
    Rlnk_Finalize();
    CmdCtrl_Finalize();
    flog_close();
    SetupMasterPanel = saved_master_;
  }

  static void BindRecorders() {
    RlnkSlots& s = Rlnk_Slots();
    s.rlnkTallyFacts = [](RlnkTallyFacts* out) {
      *out = Facts();
      return true;
    };
    s.sw_xpt_chgreq = [](int d, int src, int sw) { Record("sw_xpt_chgreq", d, src, sw); };
    s.customXptAssignRequest = [](int d, int src, int l) { Record("customXptAssignRequest", d, src, l); };
    s.sw_xpt_chgresult = [](int d, int src, int l) { Record("sw_xpt_chgresult", d, src, l); };
    s.xptBuffClear_forRlnk = [] { Record("xptBuffClear_forRlnk"); };
    s.customXptAssignBuffClear_forRlnk = [] { Record("customXptAssignBuffClear_forRlnk"); };
    s.tallySetup_SRAMfromDescriptName = [] { Record("tallySetup_SRAMfromDescriptName"); };
    s.tallySetup_DescriptNamefromSRAM = [] { Record("tallySetup_DescriptNamefromSRAM"); };
    s.rtrCtrlMenu_SetProtectFlag = [] { Record("SetProtectFlag"); };
    s.rtrCtrlMenu_SetXptSelFlag = [] { Record("SetXptSelFlag"); };
    s.rtrCtrlMenu_SetSrcTypeFlag = [] { Record("SetSrcTypeFlag"); };
    s.rtrCtrlMenu_SetDstTypeFlag = [] { Record("SetDstTypeFlag"); };
    s.rtrCtrlMenu_SetSrcDescFlag = [] { Record("SetSrcDescFlag"); };
    s.rtrCtrlMenu_SetDstDescFlag = [] { Record("SetDstDescFlag"); };
    s.rtrCtrlMenu_ChkSrcNameFlag = [] { Record("ChkSrcNameFlag"); };
    s.rtrCtrlMenu_ChkDstNameFlag = [] { Record("ChkDstNameFlag"); };
    s.localNameRequest = [](int st, int pos, int blk) { Record("localNameRequest", st, pos, blk); };
  }

  // A DCU packet of device 16: 5, length, 16, command, data.
  static Bytes Packet(uint8_t command, const Bytes& data) {
    const int n = static_cast<int>(data.size()) + 2;
    // One sized copy (GCC 12 at -O2 warns a false bound on an insert
    // after the head's list).
    return testutil::Cat({5, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF), 16, command}, data);
  }
  // Router-bus data from a DCU (command 200), queued and taken by one pass.
  static void Receive(const Bytes& d) {
    const Bytes p = Packet(200, d);
    ASSERT_EQ(1, rlnkMainSndDuvMsg(p.data(), static_cast<int>(p.size()), kUid));
    Rlnk_Pass();
  }
  static void SetId(uint8_t id) {
    const Bytes p = Packet(242, {id});
    rlnkSetStationId(p.data(), static_cast<int>(p.size()));
  }
  static void Poll(uint8_t b = 0) {
    const Bytes p = Packet(192, {b});
    rlnkSetSendFlag(p.data(), static_cast<int>(p.size()));
  }

  // Every DCU packet waiting on the command queue.
  static std::vector<Sent> Taken() {
    std::vector<Sent> out;
    StdMsg_QueueMessage m;
    while (true) {
      const int n = Msgq_Receive(CmdCtrlMsgq_GetId(), &m, kStdMsgBodySize, false);
      if (n < 0) break;
      const uint8_t* b = reinterpret_cast<const uint8_t*>(&m.body);
      int32_t cat, unit, len;
      memcpy(&cat, b, 4);
      memcpy(&unit, b + 8, 4);
      memcpy(&len, b + 12, 4);
      EXPECT_EQ(n, 16 + len);
      out.push_back({cat, unit, Bytes(b + 16, b + 16 + len)});
    }
    return out;
  }
  // The router-bus data of the packets sent (after the 5 head bytes).
  static std::vector<Bytes> SentData() {
    std::vector<Bytes> out;
    for (const Sent& s : Taken()) out.push_back(Bytes(s.packet.begin() + 5, s.packet.end()));
    return out;
  }
  static void Drain() { Taken(); }

 protected:
  std::string FileLog() const {
    std::ifstream in(dir_.sub("/kesmund3.log"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  testutil::TempDir dir_;
  std::vector<uint8_t> master_;
  uint8_t* saved_master_ = nullptr;
};

}  // namespace rlnktest
