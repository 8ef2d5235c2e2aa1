// Operation commands and DCU error status: request bytes in, the bytes the
// menu receives out (after the stream's byte-order conversion).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../setup/setup_fixture.h"
#include "slots/pnlcmd_slots.h"
#include "menu_if/pnlopcmd.h"
#include "menu_if/pnlopcmd_int.h"
#include "pnlmain/pnlmain.h"
#include "slots/pnlmain_slots.h"
#include "setup/setup_initsts.h"
#include "system/system_vd.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Out {
  int sub_type;
  Bytes data;
};
std::vector<Out>& out() {
  static std::vector<Out> v;
  return v;
}
int capture(const void* body, int size) {
  const uint8_t* b = static_cast<const uint8_t*>(body);
  if (size < 14) return 0;
  out().push_back({b[8] | b[9] << 8, Bytes(b + 14, b + size)});
  return 1;
}

std::string Hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t c : b) {
    snprintf(t, sizeof t, "%02x ", c);
    s += t;
  }
  return s;
}

// Recorders of the slots the codec calls.
struct Calls {
  std::vector<std::vector<int>> gpi_fire, recall, playmode, gpi_ctrl;
  uint16_t regions[6] = {};
  uint8_t dcu[4][4] = {};
  int ether = 0;
  int playmode_of = 0;
  uint32_t loop_recue_map = 0;
};
Calls& calls() {
  static Calls c;
  return c;
}

class OpCmd : public setup_test::SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    PnlMain_LinksResetForTest();
    PnlCmd_LinksResetForTest();
    PnlOpCmd_ResetForTest();
    PnlMain_ResetForTest();
    PnlMain_Links().MenuIf_SendMsgFromPnl = capture;
    out().clear();
    calls() = Calls();
    PnlCmdLinks& k = PnlCmd_Links();
    k.MacroEventCmdSetGPITestFire = [](int box, int port) {
      calls().gpi_fire.push_back({box, port});
      return 1;
    };
    k.SS_SnapShot_recall = [](const uint16_t* r, int reg, int, int) {
      memcpy(calls().regions, r, sizeof calls().regions);
      calls().recall.push_back({reg});
      return true;
    };
    k.pnlMain_setPlaymode = [](int d, int m) {
      calls().playmode.push_back({d, m});
      calls().playmode_of = m;
      return 1;
    };
    // As the panel's own: -1 above 12; a device of the loop or recue map
    // gets the mode ORed with 0xFFFFFF80.
    k.pnlMain_getPlaymode = [](int d) {
      if (d < 0 || d > 12) return -1;
      const int m = calls().playmode_of;
      return (calls().loop_recue_map >> d) & 1 ? static_cast<int>(static_cast<uint32_t>(m) | 0xFFFFFF80u) : m;
    };
    k.setGpiEnableControl_DcuInput = [](int on) { calls().gpi_ctrl.push_back({on}); };
    k.sysStat_DCUGetStatus = [](int i) { return calls().dcu[i]; };
    k.Duv2Apl_GetEtherStatus = [](int) { return calls().ether; };
  }
  void TearDown() override {
    PnlMain_LinksResetForTest();
    PnlCmd_LinksResetForTest();
    SetupFixture::TearDown();
  }
  // Decodes one request; the sub-type 11 answers it produced.
  std::vector<Bytes> Run(const Bytes& req) {
    out().clear();
    pnlOpCmd_decode(static_cast<int>(req.size()), req.data());
    std::vector<Bytes> r;
    for (const Out& o : out()) {
      EXPECT_EQ(11, o.sub_type);
      r.push_back(o.data);
    }
    return r;
  }
  Bytes One(const Bytes& req) {
    std::vector<Bytes> r = Run(req);
    EXPECT_EQ(1u, r.size()) << Hex(req);
    return r.empty() ? Bytes() : r[0];
  }
};

struct Case {
  const char* name;
  Bytes request;
  Bytes answer;  // empty: nothing is sent
};

TEST_F(OpCmd, DecoderTable) {
  calls().playmode_of = 2;
  Set_pnlOp_AuxModuleXptSel(0, 5);
  Set_pnlOp_AuxModuleXptSel(1, 200);
  const Case cases[] = {
      {"proc status read, link down", {0x00, 0x02, 3}, {0x80, 0x02, 3, 0}},
      {"proc status write", {0x80, 0x02, 3, 1}, {}},
      {"proc status slot outside the link", {0x00, 0x02, 200}, {}},
      {"version", {0x00, 0x03}, {}},
      {"button select write", {0x80, 0x07, 0x05, 0x34, 0x12}, {0x80, 0x07, 0x05, 0x12, 0x34}},
      {"button select read", {0x00, 0x07, 0x05, 0x34, 0x12}, {}},
      {"popup write", {0x80, 0x12, 0x12, 0x34}, {0x80, 0x12, 0x34, 0x12}},
      {"popup read", {0x00, 0x12}, {0x80, 0x12, 0x34, 0x12}},
      {"shortcut write", {0x80, 0x06, 2, 9}, {0x80, 0x06, 2, 9}},
      {"shortcut read", {0x00, 0x06, 2, 9}, {}},
      {"aux xpt module 0", {0x00, 0x0A, 0}, {0x80, 0x0A, 0, 5}},
      {"aux xpt 200", {0x00, 0x0A, 1}, {}},
      {"aux xpt module 7 reads module 0", {0x00, 0x0A, 7}, {0x80, 0x0A, 7, 5}},
      {"aux enable write", {0x80, 0x0B, 1, 4}, {0x80, 0x0B, 1, 4}},
      {"aux enable read", {0x00, 0x0B, 1}, {0x80, 0x0B, 1, 4}},
      {"dme transform", {0x00, 0x08, 7}, {0x80, 0x08, 7, 0, 0, 0}},
      {"sub-menu site write", {0x80, 0x17, 6}, {0x80, 0x17, 6}},
      {"sub-menu site read", {0x00, 0x17}, {0x80, 0x17, 6}},
      {"pie enable write", {0x80, 0x0E, 1}, {0x80, 0x0E, 1}},
      {"system manager read", {0x00, 0x10}, {0x80, 0x10, 0}},
      {"loop/recue write", {0x80, 0x1A, 3, 2}, {0x80, 0x1A, 3, 2}},
      {"loop/recue bad device", {0x00, 0x1A, 13}, {}},
      {"bank read, no selector", {0x00, 0x11, 0, 1}, {}},
      {"bank write, no selector", {0x80, 0x11, 0, 1, 4}, {0x80, 0x11, 0, 1, 4}},
      {"bank write bank 10", {0x80, 0x11, 0, 1, 10}, {}},
      {"bank kind 6", {0x00, 0x11, 6, 1}, {}},
      {"ether link 1", {0x00, 0x1C, 1}, {0x80, 0x1C, 1, 0x00, 0x00}},
      {"ether link 3", {0x00, 0x1C, 3}, {}},
      {"ignored 0x8000", {0x80, 0x00, 1}, {}},
      {"ignored 0x8001", {0x00, 0x01, 1}, {}},
      {"ignored 0x8009", {0x00, 0x09, 1}, {}},
      {"ignored 0x8013", {0x80, 0x13, 1, 2}, {}},
      {"ignored 0x8014", {0x80, 0x14, 1, 2}, {}},
      {"ignored 0x8019", {0x00, 0x19, 1}, {}},
      {"ignored 0x801E", {0x00, 0x1E, 1}, {}},
      {"short 0x8007", {0x80, 0x07, 5}, {}},
      {"short 0x8002", {0x00, 0x02}, {}},
      {"short 0x801D", {0x00, 0x1D}, {}},
      {"one byte", {0x00}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> r = Run(c.request);
    if (c.answer.empty())
      EXPECT_TRUE(r.empty()) << c.name << ": " << (r.empty() ? "" : Hex(r[0]));
    else
      EXPECT_TRUE(r.size() == 1 && r[0] == c.answer) << c.name << ": " << (r.empty() ? "none" : Hex(r[0]));
  }
  EXPECT_EQ(0x1234, pnlOpCmd_GetLastButtonData());
  EXPECT_EQ(2, Get_UTL_MenuShotCut_dt_mode());
  EXPECT_EQ(6, Get_gSubMenuSite_status());
  EXPECT_EQ(4, Get_pnlOp_AuxXptSelEnable(1));
  ASSERT_EQ(1u, calls().playmode.size());
  EXPECT_EQ((std::vector<int>{3, 2}), calls().playmode[0]);
}

// The loop/recue answer for every device 0..12: the play mode's low byte,
// with bit 7 set for a device of the loop or recue map (devices 0, 3 and
// 12 here); nothing for a device above 12.
TEST_F(OpCmd, LoopRecueAnswersEveryDeviceWithItsModesLowByte) {
  calls().loop_recue_map = 1u << 0 | 1u << 3 | 1u << 12;
  const struct {
    int device, mode;
    int answer;  // -1: nothing
  } kRows[] = {{0, 0, 0x80}, {3, 1, 0x81}, {3, 2, 0x82}, {12, 3, 0x83}, {5, 2, 0x02}, {11, 0, 0x00}, {13, 2, -1}};
  for (const auto& r : kRows) {
    calls().playmode_of = r.mode;
    out().clear();
    pnlOpCmd_LoopRecue_sendMenuMsg(r.device);
    std::vector<Bytes> got;
    for (const Out& o : out()) got.push_back(o.data);
    const std::vector<Bytes> want =
        r.answer < 0 ? std::vector<Bytes>{}
                     : std::vector<Bytes>{{0x80, 0x1A, static_cast<uint8_t>(r.device), static_cast<uint8_t>(r.answer)}};
    EXPECT_EQ(want, got) << r.device << "/" << r.mode;
    // The menu's read of the device answers the same.
    EXPECT_EQ(want, Run({0x00, 0x1A, static_cast<uint8_t>(r.device)})) << r.device;
  }
}

TEST_F(OpCmd, Diagnostics) {
  struct D {
    int sel;
    int status;
    int answer;  // -1 none
  };
  const D cases[] = {{0x15, 2, 0x11}, {0x31, 1, 0x31}, {0x22, 6, 0x22}, {0x13, 0, -1},
                     {0x40, 0, -1},   {0x05, 0, 0x00}, {0x12, 5, 0x12}};
  for (const D& d : cases) {
    std::vector<Bytes> r = Run({0x80, 0x0C, static_cast<uint8_t>(d.sel)});
    EXPECT_EQ(d.status, pnlOpCmd_GetDiagStatus()) << std::hex << d.sel;
    if (d.answer < 0) {
      EXPECT_TRUE(r.empty()) << std::hex << d.sel;
    } else {
      ASSERT_EQ(1u, r.size()) << std::hex << d.sel;
      EXPECT_EQ((Bytes{0x80, 0x0C, static_cast<uint8_t>(d.answer)}), r[0]);
    }
    // A read in between reports the stored status by the same table.
    const Bytes read = One({0x00, 0x0C});
    EXPECT_EQ(d.answer < 0 ? 0x00 : d.answer, read.size() == 3 ? read[2] : -1) << std::hex << d.sel;
  }
}

TEST_F(OpCmd, SnapshotRecallRegisterAndRegions) {
  Bytes req(20, 0);
  req[0] = 0x80;
  req[1] = 0x1D;
  req[18] = 0x00;
  req[19] = 100;
  EXPECT_TRUE(Run(req).empty());
  req[18] = 0xFF;
  req[19] = 0xFF;  // -1
  Run(req);
  EXPECT_TRUE(calls().recall.empty());
  req[19] = 5;
  req[18] = 0;
  Run(req);
  ASSERT_EQ(1u, calls().recall.size());
  EXPECT_EQ(5, calls().recall[0][0]);
  for (uint16_t w : calls().regions) EXPECT_EQ(0, w);  // empty region set
  // Region bytes: word 5, word 1 and word 0 low byte first, DEV and P2/GPI/RTR bits.
  req[8] = 0x03;
  req[9] = 0x34;
  req[10] = 0x12;
  req[11] = 0xFF;  // not read
  req[12] = 0x78;
  req[13] = 0x06;
  req[14] = 0xAA;
  req[15] = 0xFF;
  req[16] = 0xFF;
  req[17] = 0xFF;  // not read
  Run(req);
  ASSERT_EQ(2u, calls().recall.size());
  const uint16_t want[6] = {0x0678, 0x1234, 0x7FAA, 0, 0, 0x0003};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(want[i], calls().regions[i]) << "word " << i;
  // A short request reads nothing that follows it.
  calls().recall.clear();
  Run(Bytes(req.begin(), req.begin() + 19));
  EXPECT_TRUE(calls().recall.empty());
}

TEST_F(OpCmd, GpiTestFireBoxes) {
  Run({0x80, 0x05, 0, 7});
  Run({0x00, 0x05, 1, 8});
  Run({0x80, 0x05, 2, 9});
  Run({0x80, 0x05, 3, 9});
  EXPECT_EQ((std::vector<std::vector<int>>{{0, 7}, {0, 8}, {1, 9}}), calls().gpi_fire);
  EXPECT_TRUE(out().empty());
}

TEST_F(OpCmd, InitialStatusValues) {
  Start();
  EXPECT_EQ((Bytes{0x80, 0x04, 2, 3, 0x41}), One({0x80, 0x04, 2, 3, 0x41}));
  EXPECT_EQ(0x41, GinitSts_KeySS_attrGet(2, 3));
  EXPECT_EQ((Bytes{0x80, 0x04, 2, 3, 0x41}), One({0x00, 0x04, 2, 3}));
  // Outside the table of 6 MEs x 8 keys: nothing written, nothing answered.
  EXPECT_TRUE(Run({0x80, 0x04, 6, 0, 1}).empty());
  EXPECT_TRUE(Run({0x80, 0x04, 0, 8, 1}).empty());
  // Panel GPI enable: stored in the initial status, control on for 0.
  EXPECT_EQ((Bytes{0x80, 0x0D, 1}), One({0x00, 0x0D}));  // its default
  EXPECT_EQ((Bytes{0x80, 0x0D, 0}), One({0x80, 0x0D, 0}));
  EXPECT_EQ((Bytes{0x80, 0x0D, 5}), One({0x80, 0x0D, 5}));
  EXPECT_EQ((std::vector<std::vector<int>>{{1}, {0}}), calls().gpi_ctrl);
  EXPECT_EQ(5, Master()[996792]);
}

TEST_F(OpCmd, FieldSummary) {
  VdCounter = 10;
  EXPECT_EQ((Bytes{0x80, 0x00, 0x00}), (pnlOpCmd_sendVd(), out().back().data));
  VdCounter = 11;
  EXPECT_EQ((Bytes{0x80, 0x00, 0x01}), (pnlOpCmd_sendVd(), out().back().data));
  Pnlmain_CountUpPhsDevMsgCounter();
  Pnlmain_CountUpPhsDevMsgCounter();
  EXPECT_EQ((Bytes{0x80, 0x00, 0x81}), (pnlOpCmd_sendVd(), out().back().data));
  EXPECT_EQ((Bytes{0x80, 0x00, 0x01}), (pnlOpCmd_sendVd(), out().back().data));  // once per change
  Pnlmain_CountUpPhsDevMsgCounter();
  VdCounter = 12;
  EXPECT_EQ((Bytes{0x80, 0x00, 0x80}), (pnlOpCmd_sendVd(), out().back().data));
}

TEST_F(OpCmd, SendersAndAccessorGuards) {
  out().clear();
  pnlOpCmd_sendPnelButtonSel(9, 0xABCD);
  pnlOpCmd_sendAuxModuleXptSel(1, 128);
  pnlOpCmd_sendAuxModuleXptSel(1, 127);
  pnlOpCmd_sendProcStatus(2, 1);
  pnlOpCmd_sendKeySnapAttr(1, 2, 3);
  const uint8_t fx[3] = {4, 5, 6};
  pnlOpCmd_sendFXTransformStatus(fx);
  ASSERT_EQ(5u, out().size());
  EXPECT_EQ((Bytes{0x80, 0x07, 9, 0xAB, 0xCD}), out()[0].data);
  EXPECT_EQ((Bytes{0x80, 0x0A, 1, 127}), out()[1].data);
  EXPECT_EQ((Bytes{0x80, 0x02, 2, 1}), out()[2].data);
  EXPECT_EQ((Bytes{0x80, 0x04, 1, 2, 3}), out()[3].data);
  EXPECT_EQ((Bytes{0x80, 0x08, 0, 4, 5, 6}), out()[4].data);
  EXPECT_EQ(0xABCD, pnlOpCmd_GetLastButtonData());
  MarkLog();
  for (int i = 0; i < 12; ++i) Set_pnlOp_AuxModuleXptSel(2, 1);
  EXPECT_EQ(-1, Get_pnlOp_AuxXptSelEnable(-1));
  const std::string log = LogText();
  size_t n = 0;
  for (size_t p = 0; (p = log.find("aux_xpt_index=", p)) != std::string::npos; ++p) ++n;
  EXPECT_EQ(10u, n);  // at most 10 lines for all the over reports
  EXPECT_NE(std::string::npos, log.find("Set_pnlOp_AuxModuleXptSel : aux_xpt_index=2 Over"));
}

// ---- DCU error status -----------------------------------------------------------------------

TEST_F(OpCmd, ErrorStatusEncoderTable) {
  calls().dcu[0][0] = 0x7F;  // unit 1 present, both supplies, fuse, references normal
  calls().dcu[0][1] = 0x1E;  // no supply alarms
  struct E {
    const char* name;
    int speed;
    int judge;
    Bytes request;
    Bytes answer;
  };
  const E cases[] = {
      {"rpm 0", 0, 1, {0x00, 0x1B, 1, 1, 1}, {0x80, 0x1B, 1, 1, 1, 0x00, 0xFF, 0xFF}},
      {"rpm 1", 1, 0, {0x00, 0x1B, 1, 1, 1}, {0x80, 0x1B, 1, 1, 1, 0x00, 0xFF, 0xFF}},
      {"rpm 3", 3, 0, {0x00, 0x1B, 1, 1, 1}, {0x80, 0x1B, 1, 1, 1, 0x00, 0xFF, 0xFF}},
      {"rpm 4", 4, 0, {0x00, 0x1B, 1, 1, 1}, {0x80, 0x1B, 1, 1, 1, 0x00, 0xEA, 0x60}},
      {"rpm 240", 240, 2, {0x00, 0x1B, 1, 1, 1}, {0x80, 0x1B, 1, 1, 1, 0xFF, 0x03, 0xE8}},
      {"judge 3", 240, 3, {0x00, 0x1B, 1, 1, 1}, {0x80, 0x1B, 1, 1, 1, 0xFE, 0x03, 0xE8}},
      {"fan kind 5", 240, 3, {0x00, 0x1B, 1, 1, 5}, {0x80, 0x1B, 1, 1, 5, 0, 0, 0}},
      {"fan kind 17", 240, 3, {0x00, 0x1B, 1, 1, 17}, {}},
      {"temperature kind 0", 0, 0, {0x00, 0x1B, 1, 2, 0}, {0x80, 0x1B, 1, 2, 0, 0, 0, 0}},
      {"temperature kind 1", 0, 0, {0x00, 0x1B, 1, 2, 1}, {}},
      {"psu hour", 0, 0, {0x00, 0x1B, 1, 3, 1}, {0x80, 0x1B, 1, 3, 1, 0, 0, 0, 0, 0}},
      {"fan hour kind 4", 0, 0, {0x00, 0x1B, 1, 4, 4}, {}},
      {"type 5", 0, 0, {0x00, 0x1B, 1, 5, 0}, {}},
      {"psu state", 0, 0, {0x00, 0x1B, 1, 6, 1}, {0x80, 0x1B, 1, 6, 1, 0, 0, 0, 0}},
      {"reference", 0, 0, {0x00, 0x1B, 1, 7, 0}, {0x80, 0x1B, 1, 7, 0, 0, 0}},
      {"fuse", 0, 0, {0x00, 0x1B, 1, 8, 0}, {0x80, 0x1B, 1, 8, 0}},
      {"type 9 absent DCU", 0, 0, {0x00, 0x1B, 2, 9, 0}, {0x80, 0x1B, 2, 9, 0}},
      {"absent DCU fan", 0, 0, {0x00, 0x1B, 2, 1, 1}, {}},
      {"type 10", 0, 0, {0x00, 0x1B, 1, 10, 0}, {}},
      {"unit 5", 0, 0, {0x00, 0x1B, 5, 9, 0}, {}},
      {"unit 0", 0, 0, {0x00, 0x1B, 0, 3, 1}, {}},
  };
  for (const E& c : cases) {
    Set_FanSpeed(0, 0, c.speed);
    Set_FanJudge_status(0, 0, c.judge);
    std::vector<Bytes> r = Run(c.request);
    if (c.answer.empty())
      EXPECT_TRUE(r.empty()) << c.name << ": " << (r.empty() ? "" : Hex(r[0]));
    else
      EXPECT_TRUE(r.size() == 1 && r[0] == c.answer) << c.name << ": " << (r.empty() ? "none" : Hex(r[0]));
  }
  // Hour meters are limited to 99,999.
  Set_PsuStatus_tbl_Hour(0, 1, 150000);
  EXPECT_EQ((Bytes{0x80, 0x1B, 1, 3, 2, 0, 0x00, 0x01, 0x86, 0x9F}), One({0x00, 0x1B, 1, 3, 2}));
  // The hour meter bodies by their own names: bytes 4 to 9, the length.
  uint8_t m[10] = {};
  EXPECT_EQ(10, pnlOpCmd_encErrStatus_PsuHour(m, 0, 2));
  EXPECT_EQ((Bytes{2, 0, 0x00, 0x01, 0x86, 0x9F}), Bytes(m + 4, m + 10));
  Set_FanStatus_tbl_Hour(3, 2, 0x1234);
  EXPECT_EQ(10, pnlOpCmd_encErrStatus_FanHour(m, 3, 3));
  EXPECT_EQ((Bytes{3, 0, 0, 0, 0x12, 0x34}), Bytes(m + 4, m + 10));
  EXPECT_EQ(0, pnlOpCmd_encErrStatus_FanHour(m, 3, 4)) << "fan kinds are 1 to 3";
  EXPECT_EQ(0, pnlOpCmd_encErrStatus_PsuHour(m, 4, 1)) << "DCU indexes are 0 to 3";
}

TEST_F(OpCmd, ErrorFlagWord) {
  uint8_t* r = calls().dcu[0];
  r[0] = 0x07;  // present, both supplies mounted; fuse and references abnormal
  r[1] = 0x00;  // every supply alarm
  Run({0x00, 0x1B, 1, 6, 1});
  Run({0x00, 0x1B, 1, 6, 2});
  EXPECT_EQ(0x3Cu, Get_pnlOpCmd_DcuErrorFlag(0));  // bits 2-5
  r[1] = 0x1E;
  Run({0x00, 0x1B, 1, 6, 1});
  Run({0x00, 0x1B, 1, 6, 2});
  EXPECT_EQ(0u, Get_pnlOpCmd_DcuErrorFlag(0));
  // Fan 2 hour meter write: 0 clears, any other value sets bit 11 (threshold 0).
  EXPECT_EQ((Bytes{0x80, 0x1B, 1, 4, 2, 0xFF, 0, 0, 0, 7}), One({0x80, 0x1B, 1, 4, 2, 0, 0, 0, 0, 7}));
  EXPECT_EQ(1u << 11, Get_pnlOpCmd_DcuErrorFlag(0));
  EXPECT_EQ(7u, Get_FanStatus_tbl_Hour(0, 1));
  EXPECT_EQ((Bytes{0x80, 0x1B, 1, 4, 2, 0, 0, 0, 0, 0}), One({0x80, 0x1B, 1, 4, 2, 0, 0, 0, 0, 0}));
  EXPECT_EQ(0u, Get_pnlOpCmd_DcuErrorFlag(0));
  EXPECT_TRUE(Run({0x80, 0x1B, 1, 4, 4, 0, 0, 0, 0, 1}).empty());
  EXPECT_TRUE(Run({0x80, 0x1B, 9, 4, 1, 0, 0, 0, 0, 1}).empty());
  EXPECT_TRUE(Run({0x80, 0x1B, 1, 4, 1, 0, 0, 0, 0}).empty());  // short
  // Bit 12 stays set while either the fan 3 hour meter or the first
  // reference is bad.
  Run({0x80, 0x1B, 1, 4, 3, 0, 0, 0, 0, 1});  // fan 3 over
  r[0] = 0x7F;
  Run({0x00, 0x1B, 1, 7, 0});  // references normal
  EXPECT_EQ(1u << 12, Get_pnlOpCmd_DcuErrorFlag(0));
  r[0] = 0x0F;
  Run({0x00, 0x1B, 1, 7, 0});  // reference 1 bad too (and 2, 3)
  Run({0x80, 0x1B, 1, 4, 3, 0, 0, 0, 0, 0});  // fan 3 back
  EXPECT_EQ(7u << 12, Get_pnlOpCmd_DcuErrorFlag(0));
  r[0] = 0x7F;
  Run({0x00, 0x1B, 1, 7, 0});
  EXPECT_EQ(0u, Get_pnlOpCmd_DcuErrorFlag(0));
  // Fan 1 judge drives bit 8, fan 2 judge never does; temperature bit 16, fuse bit 17.
  Set_FanJudge_status(0, 1, 2);
  EXPECT_EQ(0xFF, One({0x00, 0x1B, 1, 1, 2})[5]);
  EXPECT_EQ(0u, Get_pnlOpCmd_DcuErrorFlag(0));
  Set_FanJudge_status(0, 0, 3);
  Set_TempJudge_status(0, 0, 2);
  Set_TempValue(0, 0, 45);
  r[0] = 0x77;  // fuse abnormal
  Run({0x00, 0x1B, 1, 1, 1});
  EXPECT_EQ((Bytes{0x80, 0x1B, 1, 2, 0, 0xFF, 0, 45}), One({0x00, 0x1B, 1, 2, 0}));
  EXPECT_EQ((Bytes{0x80, 0x1B, 1, 8, 0xFF}), One({0x00, 0x1B, 1, 8, 0}));
  EXPECT_EQ((1u << 8) | (1u << 16) | (1u << 17), Get_pnlOpCmd_DcuErrorFlag(0));
}

TEST_F(OpCmd, DcuAccessorGuards) {
  MarkLog();
  Set_FanSpeed(0, 0, 9);
  for (int i = 0; i < 12; ++i) Set_FanSpeed(0, 6, 1);
  Set_FanSpeed(4, 0, 1);   // bad DCU index: nothing stored anywhere
  Set_FanSpeed(-1, 0, 1);
  EXPECT_EQ(9, Get_FanSpeed(0, 0));
  EXPECT_EQ(-1, Get_FanSpeed(0, 6));
  EXPECT_EQ(-1, Get_FanSpeed(4, 0));
  EXPECT_EQ(4294967295u, Get_FanStatus_tbl_Hour(0, 6));
  EXPECT_EQ(4294967295u, Get_PsuStatus_tbl_Hour(0, 4));
  EXPECT_EQ(-1, Get_TempJudge_status(0, 1));
  EXPECT_EQ(32767, Get_TempValue(0, 1));
  EXPECT_EQ(0u, Get_pnlOpCmd_DcuErrorFlag(4));
  const std::string log = LogText();
  size_t n = 0;
  for (size_t p = 0; (p = log.find("Set_FanSpeed : fan_id=6 Over", p)) != std::string::npos; ++p) ++n;
  EXPECT_EQ(10u, n);
  EXPECT_NE(std::string::npos, log.find("Get_PsuStatus_tbl_Hour : psu_id=4 Over"));
  EXPECT_NE(std::string::npos, log.find("Get_TempValue : temp_id=1 Over"));
}

TEST_F(OpCmd, EtherStatusBigEndian) {
  calls().ether = 0x1234;
  EXPECT_EQ((Bytes{0x80, 0x1C, 2, 0x12, 0x34}), One({0x80, 0x1C, 2}));
  out().clear();
  pnlOpCmd_encEtherStatus_SendMsg(3, 1);
  EXPECT_TRUE(out().empty());
}

TEST_F(OpCmd, InstalledAsSubType11) {
  PnlOpCmd_InstallHooks();
  PnlMain_Links().MenuIf_SendMsgFromPnl = capture;
  out().clear();
  pnlMain_decode_genMsg(11, 3, Bytes{0x00, 0x02, 1}.data());
  ASSERT_EQ(1u, out().size());
  EXPECT_EQ((Bytes{0x80, 0x02, 1, 0}), out()[0].data);
}

}  // namespace
