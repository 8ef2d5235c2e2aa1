// Device command output: a run record's commands by device type and
// action, the manual device commands, and nothing for a device that is
// not ready.
#include "dcu_fixture.h"
#include "timeline_dev/tl_devcmd.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tl_vtr.h"

namespace {
// Kept at namespace scope so that the link lambdas, which capture nothing, can log each call as
// text in order.
std::vector<std::string> g_calls;

class DevCmdTest : public DcuFixture {
 protected:
  void SetUp() override {
    DcuFixture::SetUp();
    g_calls.clear();
    TLKF_VtrLocalInit();
    rig.portOf[1] = 7;
    Dev().devFlags = kDevReady;
    TlDevLinks& l = TlDev_Links();
    l.TLMC_RecvDVEousRecall = [](int, int d, int, int p, const char* n) {
      g_calls.push_back("recall " + std::to_string(d) + "/" + std::to_string(p) + " " + n);
    };
    l.esbus_snd_play = [](int, int, int) { g_calls.push_back("es play"); };
    l.esbus_snd_stop = [](int, int, int) { g_calls.push_back("es stop"); };
    // Takes names of at least six characters that begin with a digit and reports 0x123456 whatever
    // the digits; that is the 1193046 in the select row, while 12345 is refused.
    l.esbus_trans_ID_asc2hex = [](const char* n, uint32_t* id) {
      *id = 0x123456;
      return strlen(n) >= 6 && n[0] >= '0' && n[0] <= '9' ? 1 : 0;
    };
    l.esbus_snd_select = [](int, int, int, int m, uint32_t id, int) {
      g_calls.push_back("es select " + std::to_string(m) + " " + std::to_string(id));
    };
    l.TLMC_RecvVdcpStop = [](int, int, int) { g_calls.push_back("vdcp stop"); };
    l.TLMC_RecvVdcpStill = [](int, int, int) { g_calls.push_back("vdcp still"); };
  }
  DcuDevInf_t& Dev() { return dcuUntInf[0].dev[7]; }
  std::vector<Bytes> Sent() {
    // Clearing first limits the result to the frames this flush sends out. payloads then drops the
    // first six bytes of each frame, leaving the command and its data.
    rig.sent.clear();
    TLKF_DcuSendCommand();
    return payloads();
  }
  std::vector<Bytes> payloads() {
    std::vector<Bytes> out;
    for (const DcuSent& s : rig.sent) out.push_back(Bytes(s.frame.begin() + 6, s.frame.end()));
    return out;
  }
  // A run record: action, in point (byte 4 on), speed (byte 12 on), name.
  static Bytes Record(uint8_t action, Bytes in, Bytes speed, const char* name = "") {
    // in and speed must hold at least four bytes each, and name must fit the 24 bytes from offset
    // 16 on.
    Bytes r(40, 0);
    r[0] = 40;
    r[1] = action;
    memcpy(r.data() + 4, in.data(), 4);
    memcpy(r.data() + 12, speed.data(), 4);
    memcpy(r.data() + 16, name, strlen(name));
    return r;
  }
};
// Four 0xFF bytes mean no in point or no variable speed. kVar10 is 0x64, or 100, with its low byte
// first.
const Bytes kNoIn = {0xFF, 0xFF, 0xFF, 0xFF}, kIn = {0x01, 0x02, 0x03, 0x04};
const Bytes kNoVar = {0xFF, 0xFF, 0xFF, 0xFF}, kVar10 = {0x64, 0x00, 0x00, 0x00};
}  // namespace

TEST_F(DevCmdTest, RunRecordsByTypeAndAction) {
  // Argument 0 leaves the record's action in force. A VTR plays by its record (2) even with
  // argument 3, while DVEOUS with record action 0 and argument 5 asks for a recall. Without an in
  // point action 1 sends nothing to a VTR, but gives DVEOUS a cue to time zero.
  const struct {
    int type;
    Bytes record;
    int action;
    std::vector<Bytes> sent;
    std::vector<std::string> calls;
  } kRows[] = {
      {DCU_DEV_VTR, Record(2, kNoIn, kVar10), 0, {{0x22, 0x12, 0x20, 0x00}}, {}},
      {DCU_DEV_VTR, Record(2, kNoIn, kNoVar), 0, {{0x20, 0x01}}, {}},
      {DCU_DEV_VTR, Record(2, kNoIn, kNoVar), 3, {{0x20, 0x01}}, {}},  // a VTR keeps its record's action
      {DCU_DEV_VTR, Record(3, kNoIn, kNoVar), 0, {{0x20, 0x00}}, {}},
      {DCU_DEV_VTR, Record(1, kNoIn, kNoVar), 0, {}, {}},
      {DCU_DEV_VTR, Record(1, kIn, kNoVar), 0, {{0x24, 0x31, 0x01, 0x02, 0x03, 0x04}}, {}},
      {DCU_DEV_DVEOUS, Record(1, kNoIn, kNoVar), 0, {{0x24, 0x31, 0x00, 0x00, 0x00, 0x00}}, {}},
      {DCU_DEV_DVEOUS, Record(0, kNoIn, kNoVar, "FX12"), 5, {}, {"recall 1/7 FX12"}},
      {DCU_DEV_DVEOUS, Record(3, kNoIn, kNoVar), 0, {{0x20, 0x00}}, {}},
      {DCU_DEV_ESBUS, Record(2, kNoIn, kNoVar), 0, {}, {"es play"}},
      {DCU_DEV_ESBUS, Record(1, kNoIn, kNoVar, "12345"), 0, {}, {}},
      {DCU_DEV_ESBUS, Record(1, kNoIn, kNoVar, "123456"), 0, {}, {"es select 2 1193046"}},
      {DCU_DEV_ESBUS, Record(3, kNoIn, kNoVar), 0, {}, {"es stop"}},
  };
  int i = 0;
  for (const auto& r : kRows) {
    rig.setup[7][1] = static_cast<uint8_t>(r.type);
    g_calls.clear();
    TLKF_DevCmdOut(1, r.record.data(), r.action);
    EXPECT_EQ(r.sent, Sent()) << i;
    EXPECT_EQ(r.calls, g_calls) << i;
    ++i;
  }
  // An ES-Bus cart that already plays gets no play.
  rig.setup[7][1] = DCU_DEV_ESBUS;
  g_calls.clear();
  Dev().area.status[0] = 2;
  TLKF_DevCmdOut(1, Record(2, kNoIn, kNoVar).data(), 0);
  EXPECT_TRUE(g_calls.empty());
  // Not ready: nothing at all.
  rig.setup[7][1] = DCU_DEV_VTR;
  Dev().devFlags = 0;
  TLKF_DevCmdOut(1, Record(2, kNoIn, kNoVar).data(), 0);
  TLKF_ManDevCmdOut(1, 3);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(DevCmdTest, ManualCommands) {
  rig.setup[7][1] = DCU_DEV_VTR;
  TLKF_ManDevCmdOut(1, 2);
  TLKF_ManDevCmdOut(1, 3);
  // Bytes 12 to 15 hold the speed as in a run record, so the same manual play now becomes variable
  // play.
  memcpy(vtrPlayWithVar[1] + 12, kVar10.data(), 4);
  TLKF_ManDevCmdOut(1, 2);
  // The three commands wait until this one flush and must leave in the order they were given.
  EXPECT_EQ((std::vector<Bytes>{{0x20, 0x01}, {0x20, 0x00}, {0x22, 0x12, 0x20, 0x00}}), Sent());
  rig.setup[7][1] = DCU_DEV_VDCP;
  TLKF_ManDevCmdOut(1, 3);
  // Setup byte 25 at 2 turns the manual action 3 from a still into a stop. Both go through the
  // links, so no frame is sent.
  rig.setup[7][25] = 2;
  TLKF_ManDevCmdOut(1, 3);
  EXPECT_EQ((std::vector<std::string>{"vdcp still", "vdcp stop"}), g_calls);
  EXPECT_TRUE(Sent().empty());
}
