// A timeline run built from keyframe registers, in lockstep: a VTR and a
// DVEous device and the P-BUS timeline, their commands reaching the DCU
// ports in the fields of their counts relative to the effect's start.
#include <sys/msg.h>

#include "cmd_ctrl/cmd_ctrl.h"
#include "system/system_vd.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_bkgd.h"
#include "kf_fixture.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "slots/cmd_ctrl_slots.h"
#include "timeline/fcb.h"
#include "timeline/timeline_log.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devrun.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_pbus.h"
#include "timeline_dev/tl_vtr.h"
#include "timeline_dev/tldev_links.h"

namespace {
typedef std::vector<uint8_t> Bytes;
struct Rig {
  uint8_t setup[kDcuPhysPorts][64] = {};
  int portOf[12];
  std::vector<std::pair<int, Bytes>> sent;  // (count, frame)
  int count = 0;
};
Rig* g_rig = nullptr;

void to_phs(const REGION_SELECT* s, PHS_REGION_SELECT* p) {
  *p = PHS_REGION_SELECT{};
  p->panel = s->word[2];
  p->device = s->word[3];
}

class KfRunTest : public kf_test::KfFixture {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    KfFixture::SetUp();
    g_rig = &rig;
    for (int& p : rig.portOf) p = -1;
    saved_cmd = CmdCtrlSlots_Get();
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    CmdCtrl_Initialize();
    CmdCtrlSlots_Get().TallyLog_Send_Put = [](const void* m) {
      auto* msg = static_cast<const CmdCtrlMsg*>(m);
      g_rig->sent.push_back({g_rig->count, Bytes(msg->data, msg->data + msg->length)});
    };
    TlDev_Links() = TlDevLinks{};
    TlDevLinks& l = TlDev_Links();
    l.Pnlmain_GetSioPortSetup_Effective = [](int p) -> const uint8_t* { return g_rig->setup[p]; };
    l.devNo_Setup_PortNo = [](int d) { return d >= 0 && d < 12 ? g_rig->portOf[d] : -1; };
    TimelineLog_Initialize();
    TLKF_DcuLocalInit();
    TLKF_VtrLocalInit();
    fcbInit();
    saved_slots = Timeline_Slots();
    Timeline_Slots().cvtLogToPhs = to_phs;
    KfPass_Steps().kfcRunAreaSet = [](int, double* start, double* end) {
      *start = 0;
      *end = 200;
    };
    for (int ch : {1, 2, 12}) Kfinfo[ch].runDirection = 1;
  }
  void TearDown() override {
    fcbInit();
    for (int ch : {1, 2, 12}) Kfinfo[ch].curEfcb = nullptr;
    KfPass_Steps().kfcRunAreaSet = nullptr;
    Timeline_Slots() = saved_slots;
    CmdCtrlMsg m;
    while (CmdCtrlMsgq_GetId() >= 0 && msgrcv(CmdCtrlMsgq_GetId(), &m, sizeof m - sizeof m.type, 0, IPC_NOWAIT) >= 0) {
    }
    CmdCtrl_Finalize();
    CmdCtrlSlots_Get() = saved_cmd;
    TlDev_Links() = TlDevLinks{};
    g_rig = nullptr;
    KfFixture::TearDown();
    unsetenv("KESMUND_KEY_BASE");
  }
  void Device(int device, int port, int type, std::initializer_list<std::pair<int, int>> options) {
    rig.portOf[device] = port;
    rig.setup[port][1] = static_cast<uint8_t>(type);
    for (auto [n, v] : options) rig.setup[port][n] = static_cast<uint8_t>(v);
    dcuUntInf[0].dev[port].devFlags = kDevReady;
  }
  // A register made the channel's working register.
  void Working(int ch, const std::vector<kf_test::Kf>& kfs) {
    ASSERT_TRUE(Write(ch, 9, kfs));
    Kfinfo[ch].curEfcb = kfStore_Efcb(ch, 9);
  }
  static std::vector<uint8_t> Event(uint8_t action, const char* name, std::vector<uint8_t> in) {
    std::vector<uint8_t> d = kf_test::Dev(action, name);
    d[0] = 40;
    if (!in.empty()) memcpy(d.data() + 4, in.data(), 4);
    return d;
  }
  // Payloads sent to `port` with their counts.
  std::vector<std::pair<int, Bytes>> To(int port) {
    std::vector<std::pair<int, Bytes>> out;
    for (auto& [c, f] : rig.sent)
      if (f.size() > 6 && f[3] == 0x40 + port) out.push_back({c, Bytes(f.begin() + 6, f.end())});
    return out;
  }
  Rig rig;
  CmdCtrlSlots saved_cmd;
  TimelineSlots saved_slots;
};
}  // namespace

TEST_F(KfRunTest, DevicesAndPbusOfARunLeaveAtTheirCounts) {
  Device(1, 3, DCU_DEV_VTR, {{29, 5}});                           // VTR: play lead 10 fields
  Device(2, 4, DCU_DEV_DVEOUS, {{20, 2}, {21, 3}, {22, 5}});     // DVEous
  rig.setup[5][1] = DCU_DEV_PBUS;
  dcuUntInf[0].dev[5].devFlags = kDevReady;
  uint8_t* delays = SetupMasterPanel + setup_layout::kTallyOff + setup_layout::kHeaderSize + 48754;
  delays[0 * 18 + 1] = 3;
  delays[2 * 18 + 1] = 3;
  // VTR: a cue-up at frame 0, a play at frame 10.  DVEous: a play with
  // clip and in point at frame 10.  P-BUS: recall 5 on devices 0 and 2 at
  // frame 0.
  Working(1, {{10, Event(1, "", {0x00, 0x50, 0x59, 0x00})}, {10, Event(2, "", {})}});
  Working(2, {{10, Event(0, "", {})}, {10, Event(2, "CLIP", {0x00, 0x00, 0x00, 0x10})}});
  std::vector<uint8_t> pbus(96, 0);
  pbus[0] = 2, pbus[2] = 5, pbus[8] = 2, pbus[10] = 5;
  Working(12, {{10, pbus}});

  KfAutoxInf_t run{};
  run.sel.word[3] = 0x6;
  run.sel.word[2] = 0x1;
  int32_t pre = 0;
  ASSERT_EQ(1, TL_MakeRunData(&run, &pre, 0));
  EXPECT_EQ(-7, pre);  // the P-BUS text: -4 - delay 3
  TL_StartRunData(&run.sel, pre);
  for (rig.count = pre; rig.count <= 12; ++rig.count) {
    ++VdCounter;
    fcbExec(rig.count & 1);
    TLKF_DcuSendCommand();
    TLKF_DcuSendCommand();
  }
  const std::string text = "R000005005\r";
  EXPECT_EQ((std::vector<std::pair<int, Bytes>>{{-7, Bytes(text.begin(), text.end())}}), To(5));
  EXPECT_EQ((std::vector<std::pair<int, Bytes>>{{0, {0x24, 0x31, 0x00, 0x50, 0x59, 0x00}}, {10, {0x20, 0x01}}}), To(3));
  // DVEous at t = 20: cue (in point) at 0, play at 6; the recall goes to
  // its protocol's sender.
  EXPECT_EQ((std::vector<std::pair<int, Bytes>>{{0, {0x24, 0x31, 0x00, 0x00, 0x00, 0x10}}, {6, {0x20, 0x01}}}), To(4));
}

// A rewind of a VTR whose rewind attribute is a cue-up to 00:59:50:00
// (first keyframe option off): one callback at count 0, pre-roll 0, and
// the cue leaves in the rewind's field 0.
TEST_F(KfRunTest, RewindCuesAVtrToItsAttribute) {
  Device(1, 3, DCU_DEV_VTR, {{26, 3}});
  Working(1, {{10, Event(2, "", {})}});
  const std::vector<uint8_t> attr = Event(1, "", {0x00, 0x50, 0x59, 0x00});
  kfl_VTRRegAttrWrite(1, KF_ATTR_REWIND, attr.data());
  ASSERT_NE(nullptr, tlGetDEVRewDTB(1, 0));
  REGION_SELECT sel{};
  sel.word[3] = 0x2;
  int32_t pre = -1;
  ASSERT_EQ(1, TL_MakeRewData(&sel, &pre));
  EXPECT_EQ(0, pre);
  int n = 0;
  for (_FCB_CB_DATA* r = fcbGetFirst(1); r; r = fcbGetNext(r)) {
    ++n;
    EXPECT_EQ(0, fcbGetFieldCounter(r));
  }
  EXPECT_EQ(1, n);
  TL_StartRunData(&sel, pre);
  for (rig.count = 0; rig.count <= 1; ++rig.count) {
    ++VdCounter;
    fcbExec(rig.count & 1);
    TLKF_DcuSendCommand();
  }
  EXPECT_EQ((std::vector<std::pair<int, Bytes>>{{0, {0x24, 0x31, 0x00, 0x50, 0x59, 0x00}}}), To(3));
}

// The end point of a run: the rewind attribute's out point less the
// device's margin (VTR: 2 x byte 26 + 4 fields).
TEST_F(KfRunTest, EndPointsFromTheRewindAttribute) {
  Device(1, 3, DCU_DEV_VTR, {{26, 3}});
  Working(1, {{10, Event(2, "", {})}});
  std::vector<uint8_t> attr = Event(2, "", {0x10, 0x00, 0x00, 0x00});
  const uint8_t out[4] = {0x00, 0x10, 0x00, 0x10};  // 10:00:10:00: frames, seconds, minutes, hours
  memcpy(attr.data() + 8, out, 4);
  kfl_VTRRegAttrWrite(1, KF_ATTR_REWIND, attr.data());
  KfAutoxInf_t rec{};
  TLKF_DevRecvRun(&rec, 0x6);  // device 2 has no port
  EXPECT_EQ(0x2, rec.endDevices);
  TcPos_t end{};
  TcSetPosData(&end, 0, static_cast<uint8_t>(sysGetSystemTCRef()));
  TcCnvHMSFPos(&end, 0x10001000);
  const int32_t field = rec.endPos[1].field;  // packed
  EXPECT_EQ(end.field - 10, field);
}
