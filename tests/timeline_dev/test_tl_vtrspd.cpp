// Jog, shuttle and variable speed control: the 9-pin speed commands of the
// three controls, the control mode that lets them through, the jog halt
// and the fine jog field by field, the hand-over to the VDCP, DDR and
// frame memory targets (recorders in their slots), and the handlers
// bound to their command numbers.
#include <cstring>

#include "dcu_fixture.h"
#include "snapshot/ss_links.h"
#include "tally/tally_links.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_kf.h"
#include "timeline_dev/timeline_dev_install.h"
#include "timeline_dev/tl_fmclip.h"
#include "timeline_dev/tl_vtr.h"
#include "timeline_dev/tl_vtrspd.h"

namespace {
std::vector<std::string> g_calls;
std::vector<int8_t> g_vdcp_steps;  // what the fine-jog step slot hands out, in order

void Call(const std::string& s) { g_calls.push_back(s); }
std::string Args(int u, int p, int m, int v) {
  return std::to_string(u) + "/" + std::to_string(p) + " " + std::to_string(m) + " " + std::to_string(v);
}

// Device 0 a VTR on port 3 of DCU 1, device 1 a VDCP server on port 5,
// device 2 a DDR on port 6, device 3 a second VTR on port 8: all ready.
class SpdTest : public DcuFixture {
 protected:
  void SetUp() override {
    DcuFixture::SetUp();
    g_calls.clear();
    g_vdcp_steps.clear();
    TLKF_VtrLocalInit();
    memset(&tlVtrfineinf, 0, sizeof tlVtrfineinf);
    memset(TLFM_SENDSPEED_BEFORE, 0, sizeof TLFM_SENDSPEED_BEFORE);
    const struct {
      int device, port, type;
    } kPorts[] = {{0, 3, DCU_DEV_VTR}, {1, 5, DCU_DEV_VDCP}, {2, 6, DCU_DEV_DDR}, {3, 8, DCU_DEV_VTR}};
    for (const auto& p : kPorts) {
      rig.portOf[p.device] = p.port;
      rig.setup[p.port][1] = static_cast<uint8_t>(p.type);
      dcuUntInf[0].dev[p.port].devFlags = kDevReady;
    }
    TlDevLinks& l = TlDev_Links();
    l.TLMC_RecvVdcpManJog = [](int u, int p, int m, int16_t v) { Call("vdcp jog " + Args(u, p, m, v)); };
    l.TLMC_RecvVdcpManShuttle = [](int u, int p, int m, int16_t v) { Call("vdcp shuttle " + Args(u, p, m, v)); };
    l.TLMC_RecvVdcpManVar = [](int u, int p, int m, int16_t v) { Call("vdcp var " + Args(u, p, m, v)); };
    l.TLMC_RecvVdcpVar = [](int pr, int u, int p, const uint8_t* s) {
      Call("vdcp var out " + Args(pr, u, p, s[0]) + "," + std::to_string(s[1]) + "," + std::to_string(s[2]));
    };
    l.TLMC_VdcpJogCntClear = [](int k) { Call("vdcp clear " + std::to_string(k)); };
    l.TLMC_RecvSd9pJog = [](int u, int p, int m, int16_t v) { Call("ddr jog " + Args(u, p, m, v)); };
    l.TLMC_RecvSd9pShuttle = [](int u, int p, int m, int16_t v) { Call("ddr shuttle " + Args(u, p, m, v)); };
    l.TLMC_CvtSd9pVarPulse = [](int m, int16_t v, uint8_t* pulse) {
      Call("ddr cvt " + std::to_string(m) + " " + std::to_string(v));
      pulse[0] = 0x12, pulse[1] = 0x34;
    };
    l.TLMC_RecvSd9pVar = [](int pr, int u, int p, int flag, const uint8_t* s) {
      Call("ddr var " + Args(pr, u, p, flag) + " " + std::to_string(s[0]) + "," + std::to_string(s[1]));
    };
    l.TLMC_RecvSd9pStill = [](int pr, int u, int p) { Call("ddr still " + Args(pr, u, p, 0)); };
    l.TLMC_Sd9pJogCntClear = [](int k) { Call("ddr clear " + std::to_string(k)); };
  }
  // One field of the speed control: the pass, then both send passes; the
  // payloads sent to `port`.
  std::vector<Bytes> Step(int port) {
    rig.sent.clear();
    ++VdCounter;
    TLKF_VtrSpeedControl();
    return SendPass(port);
  }
  std::vector<Bytes> SendPass(int port) {
    TLKF_DcuSendCommand();
    TLKF_DcuSendCommand();
    Drain();
    std::vector<Bytes> out;
    for (const DcuSent& s : rig.sent)
      if (s.frame.size() > 6 && s.frame[3] == 0x40 + port) out.push_back(Bytes(s.frame.begin() + 6, s.frame.end()));
    rig.sent.clear();
    return out;
  }
  // A command then its frames at `port`.
  std::vector<Bytes> Now(int port) {
    rig.sent.clear();
    return SendPass(port);
  }
  // The frame memory commands queued (any priority), emptied.
  std::vector<Bytes> TakeFm() {
    DcuUnitInf_t& u = dcuUntInf[kFmSendSlot];
    std::vector<Bytes> out;
    for (DcuSendBuf_t** list : {u.listH, u.listM, u.listL})
      for (int i = 0; i < kDcuListL; ++i)
        if (DcuSendBuf_t* b = list[i]) {
          out.push_back(Bytes(b->frame, b->frame + b->length));
          b->flags = 0;
          list[i] = nullptr;
        }
    return out;
  }
};

Bytes Speed(uint8_t c1, uint8_t c2, int dmc) { return {c1, c2, vtrDmcSpeed[dmc][0], vtrDmcSpeed[dmc][1]}; }
const Bytes kStill = {0x21, 0x11, 0x00};
}  // namespace

TEST_F(SpdTest, ShuttleSendsTheTableSpeeds) {
  const struct {
    uint8_t mode;
    int16_t v;
    Bytes sent;  // empty: ignored
    int16_t stored;
  } kRows[] = {
      {0x22, 100, {0x21, 0x13, 0x76}, 100},   // 100 / 8 = 12, entry 11
      {0x22, 100, {}, 100},                   // the same value again
      {0x22, -9, {0x21, 0x23, 0x23}, -9},     // entry 1
      {0x32, 5, {0x21, 0x13, 0x00}, 5},       // n = 0
      {0x32, 11, {0x21, 0x13, 0x0F}, 11},     // n = 1: SD entry 0
      {0x32, -300, {0x21, 0x23, 0x77}, -300}, // n = 29: SD entry 11
      {0x12, -40, {0x21, 0x23, 0x19}, -40},   // relative from 0: |-40 + 32| / 32 = 0
      {0x12, 420, {0x21, 0x13, 0x70}, 380},   // -40 + 420 = 380: (380 - 32) / 32 = 10
      {0x12, 10, {}, 380},                    // 390 exceeds 383: ignored
      {0x12, -350, {0x21, 0x13, 0x00}, 30},   // within -32..32
  };
  for (const auto& r : kRows) {
    if (vtrSpdCtlInf.mode != r.mode) TLMC_RecvSetCtrlMode(r.mode);
    TLMC_RecvShuttle(r.mode, 0x1, 0, 0, r.v);
    const std::vector<Bytes> got = Now(3);
    if (r.sent.empty())
      EXPECT_TRUE(got.empty()) << int(r.mode) << " " << r.v;
    else
      EXPECT_EQ(std::vector<Bytes>{r.sent}, got) << int(r.mode) << " " << r.v;
    EXPECT_EQ(r.stored, vtrSpdCtlInf.shuttle) << int(r.mode) << " " << r.v;
  }
}

TEST_F(SpdTest, VariableAndJogSendTwoByteSpeeds) {
  const struct {
    int control;  // 0 jog, 1 variable
    uint8_t mode;
    int16_t v;
    Bytes sent;
  } kRows[] = {
      {1, 0x33, 158, Speed(0x22, 0x12, 225)},   // p = 225
      {1, 0x33, -158, Speed(0x22, 0x22, 100)},  // reverse at most 100
      {1, 0x33, 105, Speed(0x22, 0x12, 100)},   // p = 99 taken as 100
      {1, 0x23, -8, Speed(0x22, 0x22, 8)},      // 4 x (8 / 4)
      {1, 0x13, 20, {0x22, 0x12, 0x00, 0x00}},  // relative 20: within 32
      {1, 0x13, 76, Speed(0x22, 0x12, 8)},      // relative 96, moved 32 towards 0: 4 x (64 / 32)
      {0, 0x11, 0, {0x22, 0x11, 0x00, 0x00}},
      {0, 0x11, 8, Speed(0x22, 0x11, 8)},       // 4 x (8 / 4)
      {0, 0x21, -24, Speed(0x22, 0x21, 12)},    // 4 x (24 / 8)
      {0, 0x31, 0x106, Speed(0x22, 0x11, 24)},  // low 8 bits: 6
      {0, 0x11, 2000, Speed(0x22, 0x11, 348)},  // 4 x 87 at most
  };
  for (const auto& r : kRows) {
    if (vtrSpdCtlInf.mode != r.mode) TLMC_RecvSetCtrlMode(r.mode);
    if (r.control == 0)
      TLMC_RecvJog(r.mode, 0x1, 0, 0, r.v);
    else
      TLMC_RecvVariable(r.mode, 0x1, 0, 0, r.v);
    EXPECT_EQ(std::vector<Bytes>{r.sent}, Now(3)) << r.control << " " << int(r.mode) << " " << r.v;
  }
}

TEST_F(SpdTest, ControlModeLetsOnlyItsOwnCommandsThrough) {
  TLMC_RecvSetCtrlMode(0x44);
  EXPECT_EQ(0, vtrSpdCtlInf.mode);
  TLMC_RecvJog(0x44, 0x1, 0, 0, 8);
  TLMC_RecvJog(0x00, 0x1, 0, 0, 8);
  TLMC_RecvShuttle(0x12, 0x1, 0, 0, 100);
  EXPECT_TRUE(Now(3).empty());
  // A valid mode: its own command goes out, the others' do not.
  TLMC_RecvSetCtrlMode(0x21);
  TLMC_RecvVariable(0x23, 0x1, 0, 0, 40);
  TLMC_RecvJog(0x21, 0x1, 0, 0, 8);
  EXPECT_EQ(std::vector<Bytes>{Speed(0x22, 0x11, 4)}, Now(3));
  // 0x12 clears the shuttle value and every last frame memory speed.
  TLMC_RecvSetCtrlMode(0x22);
  TLMC_RecvShuttle(0x22, 0, 0, 0, 50);
  TLFM_SENDSPEED_BEFORE[0] = 31;
  TLFM_SENDSPEED_BEFORE[19] = -5;
  TLMC_RecvSetCtrlMode(0x12);
  EXPECT_EQ(0, vtrSpdCtlInf.shuttle);
  EXPECT_EQ(0, TLFM_SENDSPEED_BEFORE[0]);
  EXPECT_EQ(0, TLFM_SENDSPEED_BEFORE[19]);
  // 0x13 clears the variable and fine variable values; 0x22 nothing.
  vtrSpdCtlInf.variable = 7, vtrSpdCtlInf.fineVariable = 9, vtrSpdCtlInf.shuttle = 3;
  TLMC_RecvSetCtrlMode(0x22);
  EXPECT_EQ(7, vtrSpdCtlInf.variable);
  EXPECT_EQ(3, vtrSpdCtlInf.shuttle);
  TLMC_RecvSetCtrlMode(0x13);
  EXPECT_EQ(0, vtrSpdCtlInf.variable);
  EXPECT_EQ(0, vtrSpdCtlInf.fineVariable);
}

TEST_F(SpdTest, JoggedVtrIsStilledInTheFifthFieldAfterTheLastJog) {
  TLMC_RecvSetCtrlMode(0x11);
  // As on "Timeline": a field's pass runs at its tick, the jog command
  // after it, and the send passes send both.
  std::vector<std::vector<Bytes>> fields;
  for (int f = 1; f <= 10; ++f) {
    rig.sent.clear();
    ++VdCounter;
    TLKF_VtrSpeedControl();
    if (f <= 3) TLMC_RecvJog(0x11, 0x1, 0, 0, 8);
    fields.push_back(SendPass(3));
  }
  for (int f = 1; f <= 10; ++f) {
    const std::vector<Bytes>& got = fields[f - 1];
    if (f <= 3)
      EXPECT_EQ(std::vector<Bytes>{Speed(0x22, 0x11, 8)}, got) << f;
    else if (f == 8)
      EXPECT_EQ(std::vector<Bytes>{kStill}, got) << f;
    else
      EXPECT_TRUE(got.empty()) << f;
  }
  EXPECT_EQ(0, vtrSpdCtlInf.haltState);
  EXPECT_EQ(0, vtrSpdCtlInf.jogDevices);
}

// A port that starts again (its sense went unanswered) is not ready, and
// its start-up leaves the tape moving: the halt of a jog that went out
// waits for the port and goes out once.  A jogged device with no port
// holds nothing up.
TEST_F(SpdTest, AJoggedVtrWhosePortStartsAgainIsStilledOnceItIsReadyAgain) {
  TLMC_RecvSetCtrlMode(0x11);
  std::vector<std::vector<Bytes>> at3, at8;
  for (int f = 1; f <= 13; ++f) {
    if (f == 4) dcuUntInf[0].dev[8].devFlags = 0;  // device 3's port starts again
    if (f == 10) dcuUntInf[0].dev[8].devFlags = kDevReady;
    rig.sent.clear();
    ++VdCounter;
    TLKF_VtrSpeedControl();
    if (f == 1) TLMC_RecvJog(0x11, 0x29, 0, 0, 8);  // devices 0, 3 and 5 (no port)
    TLKF_DcuSendCommand();
    TLKF_DcuSendCommand();
    Drain();
    std::vector<Bytes> p3, p8;
    for (const DcuSent& s : rig.sent) {
      if (s.frame.size() <= 6) continue;
      const Bytes b(s.frame.begin() + 6, s.frame.end());
      if (s.frame[3] == 0x40 + 3) p3.push_back(b);
      if (s.frame[3] == 0x40 + 8) p8.push_back(b);
    }
    at3.push_back(p3);
    at8.push_back(p8);
  }
  for (int f = 1; f <= 13; ++f) {
    const std::vector<Bytes> jog = {Speed(0x22, 0x11, 8)}, still = {kStill}, none;
    EXPECT_EQ(f == 1 ? jog : f == 6 ? still : none, at3[f - 1]) << f;
    EXPECT_EQ(f == 1 ? jog : f == 10 ? still : none, at8[f - 1]) << f;
  }
  EXPECT_EQ(0, vtrSpdCtlInf.haltState);
  EXPECT_EQ(0, vtrSpdCtlInf.jogDevices);
}

TEST_F(SpdTest, AJogEveryFieldKeepsItMovingAndAShuttleTakesItOver) {
  TLMC_RecvSetCtrlMode(0x31);
  for (int f = 1; f <= 12; ++f) {
    TLMC_RecvJog(0x31, 0x1, 0, 0, 8);
    EXPECT_EQ(std::vector<Bytes>{Speed(0x22, 0x11, 32)}, Step(3)) << f;
  }
  // Source 0x20 jogs are not halted; its jog removes the device.
  TLMC_RecvSetCtrlMode(0x21);
  TLMC_RecvJog(0x21, 0x1, 0, 0, 8);
  EXPECT_EQ(std::vector<Bytes>{Speed(0x22, 0x11, 4)}, Step(3));
  EXPECT_EQ(0, vtrSpdCtlInf.jogDevices);
  // The halt state still runs out: nothing is left to still.
  for (int f = 0; f < 8; ++f) EXPECT_TRUE(Step(3).empty());
  EXPECT_EQ(0, vtrSpdCtlInf.haltState);
}

TEST_F(SpdTest, NinePinFineJogSendsTheCountInStepsOfAtMost350) {
  TlDev_Links().TLMC_VdcpIsFineJog = [](int k) { return k == 2 ? 1 : 0; };
  TlDev_Links().vdcp_IsFineSence = [](int b) { return b == 0x30 ? 0 : 6; };
  TLMC_RecvSetCtrlMode(0x31);
  TLMC_RecvJog(0x31, 0x1, 0, 0, 100);
  EXPECT_TRUE(Now(3).empty());
  EXPECT_EQ(200, tlVtrfineinf.fineJogCount);
  EXPECT_EQ(1, tlVtrfineinf.fineFlag[2]);
  EXPECT_EQ(std::vector<Bytes>{Speed(0x22, 0x11, 200)}, Step(3));
  EXPECT_TRUE(Step(3).empty());
  EXPECT_EQ(0, vtrSpdCtlInf.fineDevices);

  // Two VTRs: the pulses count once, both get every step, in reverse.
  TLMC_RecvJog(0x31, 0x9, 0, 0, -300);
  TLMC_RecvJog(0x31, 0x9, 0, 0, -300);
  EXPECT_EQ(-1200, tlVtrfineinf.fineJogCount);
  for (int step : {350, 350, 350, 150}) {
    rig.sent.clear();
    ++VdCounter;
    TLKF_VtrSpeedControl();
    TLKF_DcuSendCommand();
    Drain();
    const std::vector<DcuSent> sent = rig.sent;
    rig.sent.clear();
    std::vector<Bytes> p3, p8;
    for (const DcuSent& s : sent) (s.frame[3] == 0x43 ? p3 : p8).push_back(Bytes(s.frame.begin() + 6, s.frame.end()));
    EXPECT_EQ(std::vector<Bytes>{Speed(0x22, 0x21, step)}, p3) << step;
    EXPECT_EQ(p3, p8) << step;
  }
  EXPECT_EQ(0x9, vtrSpdCtlInf.fineDevices);  // the last step has its field
  // The fine jog ends; the jog halt, due by now, stills the VTR.
  EXPECT_EQ(std::vector<Bytes>{kStill}, Step(3));
  EXPECT_EQ(0, vtrSpdCtlInf.fineDevices);
  EXPECT_EQ(0, tlVtrfineinf.fineJogActive);

  // A sensitivity above 5 counts nothing; the count stays within 16 bits.
  TlDev_Links().vdcp_IsFineSence = [](int) { return 5; };
  for (int i = 0; i < 3; ++i) TLMC_RecvJog(0x31, 0x1, 0, 0, 500);
  EXPECT_EQ(32767, tlVtrfineinf.fineJogCount);
  TLMC_VtrJogCntClear(3);
  EXPECT_EQ(32767, tlVtrfineinf.fineJogCount);
  TLMC_VtrJogCntClear(2);
  EXPECT_EQ(0, tlVtrfineinf.fineJogCount);
  TlDev_Links().vdcp_IsFineSence = [](int) { return 6; };
  TLMC_RecvJog(0x31, 0x1, 0, 0, 500);
  EXPECT_EQ(0, tlVtrfineinf.fineJogCount);
  EXPECT_TRUE(Now(3).empty());
}

TEST_F(SpdTest, VdcpFineJogStepsAreSentUntilTheStepSlotEndsIt) {
  TlDev_Links().TLMC_VdcpIsFineJog = [](int k) { return k == 0 ? 1 : 0; };
  TlDev_Links().TLMC_VdcpCalJogFine = [](int8_t* step) {
    *step = 0;
    if (g_vdcp_steps.empty()) return 0;
    *step = g_vdcp_steps.front();
    g_vdcp_steps.erase(g_vdcp_steps.begin());
    return 1;
  };
  TlDev_Links().TLMC_VdcpMakeJogCmd = [](uint8_t* out, int port, int8_t step) {
    const uint8_t jog[] = {0x02, 0x03, 0x10, 0x07, static_cast<uint8_t>(step)};
    return TLDCU_WCMD_SioSend(out, port, 5, jog);
  };
  TLMC_RecvSetCtrlMode(0x11);
  TLMC_RecvJog(0x11, 0x2, 0, 0, 300);
  EXPECT_EQ(std::vector<std::string>{"vdcp jog 0/5 17 300"}, g_calls);
  EXPECT_EQ(0x2, vtrSpdCtlInf.fineDevices);
  // The accumulator of 300 as the VDCP module hands it out.
  g_vdcp_steps = {127, 127, 46, 0};
  for (int step : {127, 127, 46}) EXPECT_EQ((std::vector<Bytes>{{0x02, 0x03, 0x10, 0x07, uint8_t(step)}}), Step(5));
  EXPECT_TRUE(Step(5).empty());
  EXPECT_EQ(0x2, vtrSpdCtlInf.fineDevices);
  EXPECT_TRUE(Step(5).empty());  // the slot reports the end
  EXPECT_EQ(0, vtrSpdCtlInf.fineDevices);
  // The device's sent JOG frames were recorded for their answers.
  EXPECT_EQ(3, dcuUntInf[0].dev[5].sndList.wr - dcuUntInf[0].dev[5].sndList.rd);
}

TEST_F(SpdTest, VdcpDdrAndFrameMemoryTargetsAndTheirHalt) {
  TLMC_RecvSetCtrlMode(0x11);
  TLMC_RecvJog(0x11, 0x6, 0x7, 0x1, 8);
  EXPECT_EQ((std::vector<std::string>{"vdcp jog 0/5 17 8", "ddr jog 0/6 17 8"}), g_calls);
  // Channels 0 and 1 as one pair, channel 2 alone: speed 31 forward.
  const Bytes motion0 = {0x09, 0x00, 0x40, 0x83, 0x02, 0x00, 0x01, 0x02, 0x00, 0x1F, 0x00};
  const Bytes motion2 = {0x09, 0x00, 0x40, 0x83, 0x02, 0x02, 0x00, 0x02, 0x00, 0x1F, 0x00};
  EXPECT_EQ((std::vector<Bytes>{motion0, motion2}), TakeFm());
  // Fields 1 to 4 count; the fifth halts (the frame memory commands are
  // taken before a send pass would hand them on).
  g_calls.clear();
  for (int f = 1; f <= 4; ++f) {
    TLKF_VtrSpeedControl();
    EXPECT_TRUE(g_calls.empty()) << f;
    EXPECT_TRUE(TakeFm().empty()) << f;
  }
  TLKF_VtrSpeedControl();
  EXPECT_EQ((std::vector<std::string>{"vdcp var out 1/0 5 0,0,0", "vdcp clear 2", "ddr still 1/0 6 0", "ddr clear 2"}),
            g_calls);
  EXPECT_EQ((std::vector<Bytes>{{0x09, 0x00, 0x40, 0x83, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},
                                {0x09, 0x00, 0x40, 0x83, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}}),
            TakeFm());

  g_calls.clear();
  TLMC_RecvSetCtrlMode(0x22);
  TLMC_RecvShuttle(0x22, 0x6, 0x1, 0, -100);
  TLMC_RecvSetCtrlMode(0x23);
  TLMC_RecvVariable(0x23, 0x6, 0, 0, 40);
  EXPECT_EQ((std::vector<std::string>{"vdcp shuttle 0/5 34 -100", "ddr shuttle 0/6 34 -100", "vdcp var 0/5 35 40",
                                      "ddr cvt 35 40", "ddr var 1/0 6 0 18,52"}),
            g_calls);
  EXPECT_EQ((std::vector<Bytes>{{0x09, 0x00, 0x40, 0x83, 0x02, 0x00, 0x00, 0x02, 0x01, 0x88, 0x13}}), TakeFm());
}

TEST_F(SpdTest, RelativeVariableInVdcpFineModeSendsTheFineValueOnce) {
  // A second VDCP server on port 9 (device 4).
  rig.portOf[4] = 9;
  rig.setup[9][1] = DCU_DEV_SVDCP;
  dcuUntInf[0].dev[9].devFlags = kDevReady;
  TlDev_Links().TLMC_VdcpIsFineJog = [](int k) { return k == 0 ? 1 : 0; };
  TLMC_RecvSetCtrlMode(0x13);
  TLMC_RecvVariable(0x13, 0x12, 0, 0, 700);
  // f = 700 held to 639; both servers get it.
  EXPECT_EQ((std::vector<std::string>{"vdcp var 0/5 19 639", "vdcp var 0/9 19 639"}), g_calls);
  EXPECT_EQ(639, vtrSpdCtlInf.fineVariable);
  EXPECT_EQ(700, vtrSpdCtlInf.variable);
  // The same fine value again: skipped; a VTR of the command still moves.
  g_calls.clear();
  TLMC_RecvVariable(0x13, 0x13, 0, 0, 10);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(std::vector<Bytes>{Speed(0x22, 0x12, 4 * 21)}, Now(3));  // 710 moved to 678: 678 / 32 = 21
  // Relative sums beyond 2,815 are ignored.
  TLMC_RecvVariable(0x13, 0x13, 0, 0, 2200);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(710, vtrSpdCtlInf.variable);
  TLMC_RecvVariable(0x13, 0x13, 0, 0, -1000);
  EXPECT_EQ((std::vector<std::string>{"vdcp var 0/5 19 -320", "vdcp var 0/9 19 -320"}), g_calls);
}

TEST_F(SpdTest, FineModeChangeClearsAndResendsThePresentMotion) {
  TlDev_Links().TLMC_VdcpSetFineMode = [](int i, int on, int v) { Call("vdcp fine " + Args(i, on, v, 0)); };
  TlDev_Links().TLMC_Sd9pSetFineMode = [](int i) { Call("ddr fine " + std::to_string(i)); };
  TLMC_RecvSetCtrlMode(0x22);
  TLMC_RecvShuttle(0x22, 0, 0, 0, 50);
  tlVtrfineinf = TlVtrFineInf_t{{0, 1, 1}, {0, 5, 6}, 99, 1};
  TLMC_RecvSetFineMode(0x7, 2, 1, 3);
  EXPECT_EQ((std::vector<std::string>{"vdcp fine 2/1 3 0", "ddr fine 2", "vdcp shuttle 0/5 34 50"}), g_calls);
  EXPECT_EQ(1, tlVtrfineinf.fineFlag[1]);
  EXPECT_EQ(0, tlVtrfineinf.fineFlag[2]);
  EXPECT_EQ(0, tlVtrfineinf.fineValue[2]);
  EXPECT_EQ(0, tlVtrfineinf.fineJogCount);
  EXPECT_EQ(0, tlVtrfineinf.fineJogActive);
  // Variable of source 0x10: the fine value while fine mode 0 is on.
  g_calls.clear();
  TLMC_RecvSetCtrlMode(0x13);
  vtrSpdCtlInf.variable = 100, vtrSpdCtlInf.fineVariable = 40;
  TLMC_CalMotionControl(0x2);
  TlDev_Links().TLMC_VdcpIsFineJog = [](int k) { return k == 0 ? 1 : 0; };
  TLMC_CalMotionControl(0x2);
  TLMC_RecvSetCtrlMode(0x33);
  TLMC_CalMotionControl(0x2);  // source 0x30: nothing
  EXPECT_EQ((std::vector<std::string>{"vdcp var 0/5 19 100", "vdcp var 0/5 19 40"}), g_calls);
}

TEST_F(SpdTest, CancelRemovesTheTargetsAndClearsTheValues) {
  vtrSpdCtlInf.jogDevices = 0xF, vtrSpdCtlInf.fineDevices = 0x3;
  vtrSpdCtlInf.jogChannels = 0xFF, vtrSpdCtlInf.jogPairs = 0x3;
  vtrSpdCtlInf.shuttle = 1, vtrSpdCtlInf.variable = 2, vtrSpdCtlInf.fineVariable = 3;
  TLKF_VtrSpdCtlCancel(0x5, 0x0F, 0x1);
  EXPECT_EQ(0xA, vtrSpdCtlInf.jogDevices);
  EXPECT_EQ(0x2, vtrSpdCtlInf.fineDevices);
  EXPECT_EQ(0xF0u, vtrSpdCtlInf.jogChannels);
  EXPECT_EQ(0x2u, vtrSpdCtlInf.jogPairs);
  EXPECT_EQ(0, vtrSpdCtlInf.shuttle + vtrSpdCtlInf.variable + vtrSpdCtlInf.fineVariable);
}

TEST_F(SpdTest, CommandsReachTheirHandlersByNumber) {
  const TimelineSlots saved = Timeline_Slots();
  const TallyLinks tally = Tally_Links();
  const SnapshotLinks snapshot = Snapshot_Links();
  const TlDevLinks links = TlDev_Links();
  TimelineDev_InstallHooks();
  EXPECT_EQ(&TLKF_VtrSpeedControl, TlDev_Links().TLKF_VtrSpeedControl);
  TlDev_Links() = links;  // the fixture's setup and recorders
  Tally_Links() = tally;
  Snapshot_Links() = snapshot;
  TimelineSlots& tl = Timeline_Slots();
  for (int c : {47, 48, 49, 50, 66}) ASSERT_TRUE(tl.cmd[c]) << c;
  uint8_t p[16] = {0x11};
  tl.cmd[47](p);
  EXPECT_EQ(0x11, vtrSpdCtlInf.mode);
  // 48: mode, devices, channels, pairs, value (host order).
  const uint16_t dev = 0x1;
  const uint32_t fm = 0x4, pair = 0;
  const int16_t v = -8;
  memcpy(p + 1, &dev, 2), memcpy(p + 3, &fm, 4), memcpy(p + 7, &pair, 4), memcpy(p + 11, &v, 2);
  tl.cmd[48](p);
  EXPECT_EQ((std::vector<Bytes>{{0x09, 0x00, 0x40, 0x83, 0x02, 0x02, 0x00, 0x02, 0x01, 0x1F, 0x00}}), TakeFm());
  EXPECT_EQ(std::vector<Bytes>{Speed(0x22, 0x21, 8)}, Now(3));
  p[0] = 0x12;
  tl.cmd[47](p);
  tl.cmd[49](p);
  EXPECT_EQ((std::vector<Bytes>{{0x21, 0x23, 0x00}}), Now(3));  // relative -8: within 32
  p[0] = 0x13;
  tl.cmd[47](p);
  tl.cmd[50](p);
  EXPECT_EQ((std::vector<Bytes>{{0x22, 0x22, 0x00, 0x00}}), Now(3));
  TlDev_Links().TLMC_VdcpSetFineMode = [](int i, int on, int s) { Call("vdcp fine " + Args(i, on, s, 0)); };
  const uint8_t fine[] = {0x02, 0x00, 1, 1, 4};
  tl.cmd[66](fine);
  // Device 1 a VDCP server: its present variable motion again.
  EXPECT_EQ((std::vector<std::string>{"vdcp fine 1/1 4 0", "vdcp var 0/5 19 -8"}), g_calls);
  Timeline_Slots() = saved;
}
