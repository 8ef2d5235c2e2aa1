// A VDCP port in lockstep: port 3 of DCU 1 carries timeline device 6; the
// test plays the server, reading the payloads the send passes framed for
// the port and handing answers to the decoder as the DCU would.
#pragma once
#include "common/msgq.h"
#include "common/syshooks.h"
#include "dcu_fixture.h"
#include "timeline/timeline.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_vdcp.h"

struct VdcpRig {
  static inline VdcpRig* cur = nullptr;
  uint8_t sysbuf[352] = {};
  char names[kDcuPhysPorts][24] = {};
  std::vector<std::string> calls;
};

class VdcpFixture : public DcuFixture {
 protected:
  static constexpr int kPort = 3, kDevice = 6;
  void SetUp() override {
    DcuFixture::SetUp();
    VdcpRig::cur = &vr;
    saved_sys = SysProviders_Get().SetupMasterSysBuf;
    vr.sysbuf[7] = 2;  // 25 frames
    SysProviders_Get().SetupMasterSysBuf = [] { return static_cast<const uint8_t*>(VdcpRig::cur->sysbuf); };
    rig.portOf[kDevice] = kPort;
    PortSetup()[1] = DCU_DEV_VDCP;
    PortSetup()[20] = 5;  // server port 5
    PortSetup()[31] = 1;  // fixed IDs
    TlDevLinks& l = TlDev_Links();
    l.TLKF_VdcpDeviceSense = TLKF_VdcpDeviceSense;
    l.TLKF_VdcpCmdDecode = TLKF_VdcpCmdDecode;
    l.TLKF_VdcpLocalInit = TLKF_VdcpLocalInit;
    l.getSioName_SerialPortSetup = [](int p) -> const char* { return VdcpRig::cur->names[p]; };
    l.DEV_vtrStatusTallyRequest = [](int d) { VdcpRig::cur->calls.push_back("status tally " + std::to_string(d)); };
    l.DEV_vtrCurTimeTallyRequest = [](int d) { VdcpRig::cur->calls.push_back("time tally " + std::to_string(d)); };
    l.setTallySetup_VdcpLoopMode = [](int p, int v, int n) {
      VdcpRig::cur->calls.push_back("loop " + std::to_string(p) + " " + std::to_string(v) + " " + std::to_string(n));
    };
    l.setTallySetup_VdcpRecueMode = [](int p, int v, int n) {
      VdcpRig::cur->calls.push_back("recue " + std::to_string(p) + " " + std::to_string(v) + " " + std::to_string(n));
    };
    saved_q = timeline_msgq_id;
    timeline_msgq_id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    TLKF_DcuLocalInit();
    gVdcpLoopDev = gVdcpRecueDev = 0;
    memset(CurrentClip, 0, sizeof CurrentClip);
  }
  void TearDown() override {
    if (timeline_msgq_id >= 0) msgctl(timeline_msgq_id, IPC_RMID, nullptr);
    timeline_msgq_id = saved_q;
    SysProviders_Get().SetupMasterSysBuf = saved_sys;
    DcuFixture::TearDown();
    VdcpRig::cur = nullptr;
  }
  uint8_t* PortSetup() { return rig.setup[kPort]; }
  DcuDevInf_t& Dev() { return dcuUntInf[0].dev[kPort]; }
  // Brings DCU 1 to ready with no port sensing yet.
  void UnitReady() {
    rig.up[0] = true;
    Field();
    Bytes f0(18, 0);
    f0[0] = 0x05, f0[2] = 15, f0[4] = 0xF0;
    Answer(1, f0);
    while (!(dcuUntInf[0].flags & DCU_UNIT_READY)) Field();
    Sent();
  }
  // The payloads the send passes framed for the port since the last call.
  std::vector<Bytes> Sent() {
    TLKF_DcuSendCommand();
    std::vector<Bytes> out;
    for (size_t i = seen; i < rig.sent.size(); ++i) {
      const DcuSent& s = rig.sent[i];
      if (s.frame.size() > 6 && s.frame[3] == 0x40 + kPort) out.push_back(Bytes(s.frame.begin() + 6, s.frame.end()));
    }
    seen = rig.sent.size();
    return out;
  }
  // One field, then what it sent.
  std::vector<Bytes> Step() {
    Field();
    return Sent();
  }
  // The server's answer through the DCU's answer frame.
  void Reply(const Bytes& answer) {
    Bytes f = {0x05, 0x00, static_cast<uint8_t>(answer.size() + 3), static_cast<uint8_t>(0x40 + kPort), 0xC8, 0x00};
    f.insert(f.end(), answer.begin(), answer.end());
    Answer(1, f);
  }
  void Decode(const Bytes& answer, int device = kDevice) {
    TLKF_VdcpCmdDecode(&Dev(), static_cast<int>(answer.size()), answer.data(), device);
  }
  // A command recorded as sent and waiting for its answer.
  void Pending(const Bytes& payload) {
    DcuSendBuf_t b{};
    memcpy(b.frame + 6, payload.data(), std::min<size_t>(4, payload.size()));
    tl_set_dev_snd_lst(&Dev().sndList, &b);
  }
  int Pendings() {
    int n = 0;
    for (DevSndLst_t l = Dev().sndList; tl_get_dev_snd_lst(&l); tl_del_dev_snd_lst(&l)) ++n;
    return n;
  }
  // A status answer 30.85 with the 5 status bytes.
  static Bytes Status(uint8_t b0, uint8_t b1 = 0x01, uint8_t b2 = 0, uint8_t b3 = 0, uint8_t b4 = 0) {
    return {0x02, 0x08, 0x30, 0x85, 0x05, b0, b1, b2, b3, b4};
  }
  static Bytes Position(uint8_t req, uint8_t f, uint8_t s, uint8_t m, uint8_t h) {
    return {0x02, 0x07, 0x30, 0x86, req, f, s, m, h};
  }

  // The timeline commands posted (command number and first payload byte).
  std::vector<std::pair<int, int>> Posted() {
    std::vector<std::pair<int, int>> out;
    StdMsg_QueueMessage m{};
    while (msgrcv(timeline_msgq_id, &m, sizeof m.body, 0, IPC_NOWAIT) >= 0)
      out.push_back({m.body.sub_category, m.body.payload[0]});
    return out;
  }

  VdcpRig vr;
  int saved_q = -1;
  size_t seen = 0;
  const uint8_t* (*saved_sys)() = nullptr;
};
