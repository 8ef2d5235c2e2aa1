// The menu's P-BUS and GPI register commands on a real keyframe store: the
// work buffers, the rewind events, the tally-back control and the test
// fires, with the P-BUS triggers read at the DCU port.
#include <sys/msg.h>

#include "cmd_ctrl/cmd_ctrl.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_store.h"
#include "kf_fixture.h"
#include "slots/cmd_ctrl_slots.h"
#include "system/system_vd.h"
#include "tally/gpi_trigger.h"
#include "timeline/fcb.h"
#include "timeline/timeline_log.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_pbus.h"
#include "timeline_dev/tl_pbusreg.h"
#include "timeline_dev/tldev_links.h"

namespace {
typedef std::vector<uint8_t> Bytes;
// What the link and slot functions answer from and record into. They are plain functions without
// captures, so they reach it through g_rig.
struct Rig {
  uint8_t setup[kDcuPhysPorts][64] = {};
  int portOf[12];
  std::vector<Bytes> sent;
  int pbusRun = 0, gpiRun = 0, devRun = 0;
};
Rig* g_rig = nullptr;
constexpr int kPbusPort = 5;

// Tests call the register commands directly and look at the result in the work buffer, the tally
// reply, the fire flags or the frames caught in rig.sent. The links answer from rig, so a test
// changes a run status or a port by setting a field. Much of the state is global, which is why
// SetUp resets it and TearDown restores it.
class PbusRegTest : public kf_test::KfFixture {
 protected:
  void SetUp() override {
    // Set before the base set-up and CmdCtrl_Initialize, and removed only after both have been
    // closed down, so the whole test runs on one key base of its own.
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    KfFixture::SetUp();
    g_rig = &rig;
    // -1 means that a device has no port; a test maps the ones it needs.
    for (int& p : rig.portOf) p = -1;
    saved_cmd = CmdCtrlSlots_Get();
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    CmdCtrl_Initialize();
    // The bytes are copied out, so the frames stay valid after the message itself is gone.
    CmdCtrlSlots_Get().TallyLog_Send_Put = [](const void* m) {
      auto* msg = static_cast<const CmdCtrlMsg*>(m);
      g_rig->sent.push_back(Bytes(msg->data, msg->data + msg->length));
    };
    TlDev_Links() = TlDevLinks{};
    TlDevLinks& l = TlDev_Links();
    l.Pnlmain_GetSioPortSetup_Effective = [](int p) -> const uint8_t* { return g_rig->setup[p]; };
    l.devNo_Setup_PortNo = [](int d) { return d >= 0 && d < 12 ? g_rig->portOf[d] : -1; };
    l.TLKF_PbusGetRunStatus = [] { return g_rig->pbusRun; };
    l.TLKF_GpiGetRunStatus = [] { return g_rig->gpiRun; };
    l.TLKF_DevGetRunStatus = [](int) { return g_rig->devRun; };
    TimelineLog_Initialize();
    TLKF_DcuLocalInit();
    fcbInit();
    gpiEngine_ResetForTest();
    rig.setup[kPbusPort][1] = DCU_DEV_PBUS;
    // Marked ready by hand, because no start-up runs here.
    dcuUntInf[0].dev[kPbusPort].devFlags = kDevReady;
    // The tally-back control outlives a test, so bits set by an earlier one are cleared.
    const uint8_t zero[5] = {};
    DEV_SetTallyBackCtrl(zero, 5);
  }
  void TearDown() override {
    fcbInit();
    CmdCtrlMsg m;
    // Empties the queue before it is closed. IPC_NOWAIT makes msgrcv return -1 once nothing is
    // left, which ends the loop, and the size leaves out the type field as msgrcv requires.
    while (CmdCtrlMsgq_GetId() >= 0 && msgrcv(CmdCtrlMsgq_GetId(), &m, sizeof m - sizeof m.type, 0, IPC_NOWAIT) >= 0) {
    }
    CmdCtrl_Finalize();
    CmdCtrlSlots_Get() = saved_cmd;
    TlDev_Links() = TlDevLinks{};
    // Cleared after the links are reset, so no link function can follow a null pointer.
    g_rig = nullptr;
    KfFixture::TearDown();
    unsetenv("KESMUND_KEY_BASE");
  }
  // The P-BUS texts the send passes framed since the last call.
  std::vector<std::string> Texts() {
    ++VdCounter;
    TLKF_DcuSendCommand();
    TLKF_DcuSendCommand();
    std::vector<std::string> out;
    // Byte 3 of a frame names the port, 0x45 for port 5, and the text starts at byte 6. Frames for
    // other ports or without text are skipped.
    for (const Bytes& f : rig.sent)
      if (f.size() > 6 && f[3] == 0x40 + kPbusPort) out.push_back(std::string(f.begin() + 6, f.end()));
    rig.sent.clear();
    return out;
  }
  // Counts the flags without clearing them, so fires add up over a test.
  static int Fired() {
    int n = 0;
    for (auto& f : GpiTestFireFlag_DCU) n += f.load();
    return n;
  }
  Rig rig;
  CmdCtrlSlots saved_cmd;
};
}  // namespace

TEST_F(PbusRegTest, PbusWorkBufferWritesAndReplies) {
  struct Case {
    const char* what;
    int entry;
    Bytes data;
    bool accepted;
  };
  // Entries run from 1 to 24. Three bytes are a kind and a 16-bit number, high byte first, so 0x01
  // 0x2C is 300; two bytes are a kind and an 8-bit number. A kind alone is too short.
  const Case kCases[] = {
      {"recall 5, 16-bit", 3, {2, 0x00, 0x05}, true},
      {"recall 5, 8-bit", 4, {2, 5}, true},
      {"store 300", 24, {1, 0x01, 0x2C}, true},
      {"kind alone", 5, {2}, false},
      {"entry 0", 0, {2, 0x00, 0x05}, false},
      {"entry 25", 25, {2, 0x00, 0x05}, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.accepted, DEV_pbusBufProcess(true, 0, c.entry, c.data.data(), static_cast<int>(c.data.size())))
        << c.what;
  }
  const uint8_t* wb = kfl_GetWorkBufPBusDTB();
  ASSERT_NE(nullptr, wb);
  TlPbusEntry_t e3, e4, e5;
  // Entries are 4 bytes each and count from 1, so entry 3 starts at (3 - 1) * 4 = 8.
  memcpy(&e3, wb + 2 * 4, 4);
  memcpy(&e4, wb + 3 * 4, 4);
  memcpy(&e5, wb + 4 * 4, 4);
  EXPECT_EQ(2, e3.kind);
  EXPECT_EQ(5, e3.number);
  EXPECT_EQ(2, e4.kind);
  EXPECT_EQ(5, e4.number);
  // The refused write left entry 5 as it was.
  EXPECT_EQ(0, e5.kind);
  uint8_t out[8];
  // The reply has the 16-bit form; entry 24 gives back the three bytes written.
  ASSERT_EQ(3, DEV_pbusBufTally(0, 24, out, sizeof out));
  EXPECT_EQ((Bytes{1, 0x01, 0x2C}), Bytes(out, out + 3));
  EXPECT_TRUE(DEV_pbusBufProcess(false, 0, 3, nullptr, 0));
  EXPECT_FALSE(DEV_pbusBufProcess(false, 0, 0, nullptr, 0));
  EXPECT_EQ(-1, DEV_pbusBufTally(0, 0, out, sizeof out));
  // Refused while a file write holds register 0 of the channel.
  _KF_IOREG_V io{};
  io.ch = kPbusChannel;
  io.reg = 0;
  ASSERT_TRUE(kflIoRegWriteStart(&io));
  // Kind 3 differs from the stored kind 2, so the last check can tell that the refused write
  // changed nothing.
  const uint8_t w[] = {3, 0, 1};
  EXPECT_FALSE(DEV_pbusBufProcess(true, 0, 3, w, 3));
  EXPECT_EQ(-1, DEV_pbusBufTally(0, 3, out, sizeof out));
  kflIoRegWriteEnd(&io);
  EXPECT_EQ(3, DEV_pbusBufTally(0, 3, out, sizeof out));
  EXPECT_NE(3, out[0]);
}

TEST_F(PbusRegTest, GpiWorkBufferAndRewindEvents) {
  const uint8_t gpi[] = {2, 17};
  // GPI entries end at 8 and need both bytes, so entry 9 and the one-byte write are refused.
  EXPECT_TRUE(DEV_gpiBufProcess(true, 8, gpi, 2));
  EXPECT_FALSE(DEV_gpiBufProcess(true, 9, gpi, 2));
  EXPECT_FALSE(DEV_gpiBufProcess(true, 1, gpi, 1));
  uint8_t out[8];
  ASSERT_EQ(2, DEV_gpiBufTally(8, out, sizeof out));
  EXPECT_EQ((Bytes{2, 17}), Bytes(out, out + 2));

  // No rewind attribute yet: zeros.
  ASSERT_EQ(2, DEV_gpiRewEvntTally(0, 2, out, sizeof out));
  EXPECT_EQ((Bytes{0, 0}), Bytes(out, out + 2));
  ASSERT_EQ(3, DEV_pbusRewEvntTally(0, 0, 2, out, sizeof out));
  EXPECT_EQ((Bytes{0, 0, 0}), Bytes(out, out + 3));
  // GPI and P-BUS rewind writes reach register 0's attributes at the commit.
  const uint8_t pbus[] = {2, 0x00, 0x07};
  ASSERT_TRUE(DEV_gpiRewEvntProcess(true, 7, 2, gpi, 2));
  ASSERT_TRUE(DEV_pbusRewEvntProcess(true, 0, 42, 2, pbus, 3));
  // The swap has to come before the commit; only then do the reads below see the rewind writes.
  kfAttrSwap();
  kfAttrCommit(KF_ATTR_REWIND);
  // A GPI rewind read for register 7 answers with register 0's entry.
  ASSERT_EQ(2, DEV_gpiRewEvntTally(7, 2, out, sizeof out));
  EXPECT_EQ((Bytes{2, 17}), Bytes(out, out + 2));
  ASSERT_EQ(3, DEV_pbusRewEvntTally(0, 0, 2, out, sizeof out));
  EXPECT_EQ((Bytes{2, 0x00, 0x07}), Bytes(out, out + 3));
  // Register 42 has no rewind attribute of its own.
  ASSERT_EQ(3, DEV_pbusRewEvntTally(0, 42, 2, out, sizeof out));
  EXPECT_EQ((Bytes{0, 0, 0}), Bytes(out, out + 3));
  EXPECT_FALSE(DEV_gpiRewEvntProcess(true, 0, 0, gpi, 2));
}

TEST_F(PbusRegTest, TallyBackControl) {
  const uint8_t all[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  // The bytes run from the highest channels down: channel n is bit n % 8 of byte 4 - n / 8.
  // Channel 10 is therefore bit 2 of byte 3, and channel 32 is bit 0 of byte 0. Channels outside 0
  // to 39 read as off.
  EXPECT_TRUE(DEV_bufTallyProcess(true, all, 5));
  EXPECT_TRUE(DEV_is_devTallyBack(0));    // byte 4 bit 0
  EXPECT_TRUE(DEV_is_devTallyBack(2));    // byte 4 bit 2
  EXPECT_FALSE(DEV_is_devTallyBack(1));
  EXPECT_TRUE(DEV_is_devTallyBack(10));   // byte 3 = 4: bit 2
  EXPECT_TRUE(DEV_is_devTallyBack(32));   // byte 0 bit 0: GPI
  EXPECT_FALSE(DEV_is_devTallyBack(40));
  EXPECT_FALSE(DEV_is_devTallyBack(-1));
  // Three bytes change channels 16 to 39 only; a sixth byte is cut.
  const uint8_t three[] = {0x00, 0x00, 0x03};
  EXPECT_TRUE(DEV_bufTallyProcess(true, three, 3));
  uint8_t ctl[5];
  DEV_GetTallyBackCtrl(ctl);
  EXPECT_EQ((Bytes{0x00, 0x00, 0x03, 0x04, 0x05}), Bytes(ctl, ctl + 5));
  EXPECT_TRUE(DEV_is_devTallyBack(16));
  EXPECT_TRUE(DEV_is_devTallyBack(17));
  // Channel 32 was on before; the short write put 0 in byte 0 and so turned it off, while bytes 3
  // and 4 kept their values.
  EXPECT_FALSE(DEV_is_devTallyBack(32));
  const uint8_t six[] = {9, 9, 9, 9, 9, 9};
  EXPECT_TRUE(DEV_bufTallyProcess(true, six, 6));
  // Two bytes are too few and are refused, although three were enough above.
  EXPECT_FALSE(DEV_bufTallyProcess(true, six, 2));
  uint8_t out[8] = {};
  // The reply holds only the first three of the five control bytes.
  ASSERT_EQ(3, DEV_bufTallyTally(out, sizeof out));
  EXPECT_EQ((Bytes{9, 9, 9}), Bytes(out, out + 3));
  // A read is taken: its reply is the control as it then is.
  EXPECT_TRUE(DEV_bufTallyProcess(false, nullptr, 0));
}

TEST_F(PbusRegTest, PbusTestFireAndDirectCommand) {
  const uint8_t r5[] = {2, 0x00, 0x05}, l9[] = {1, 0x00, 0x09};
  ASSERT_TRUE(DEV_pbusBufProcess(true, 0, 3, r5, 3));
  ASSERT_TRUE(DEV_pbusBufProcess(true, 0, 1, l9, 3));
  // False does not mean that nothing was fired, as the texts that follow show.
  EXPECT_FALSE(DEV_testFireProcess(true, 0, 0));
  // The texts come in entry order, not in the order of writing. Kind 1 gives L and kind 2 gives R;
  // then follow six digits with the entry as a bit value, 1 for entry 1 and 4 for entry 3, and
  // three digits with the number.
  EXPECT_EQ((std::vector<std::string>{"L000001009\r", "R000004005\r"}), Texts());
  // Not while the P-BUS timeline runs.
  rig.pbusRun = 1;
  DEV_testFireProcess(true, 0, 0);
  EXPECT_TRUE(Texts().empty());
  rig.pbusRun = 0;
  // Direct commands: id 0 and entries 1 to 24 only.
  EXPECT_FALSE(DEV_pbusDrctCmdProcess(true, 0, 2, r5, 3));
  DEV_pbusDrctCmdProcess(true, 1, 2, r5, 3);
  DEV_pbusDrctCmdProcess(true, 0, 0, r5, 3);
  // Only the first command produced a text: id 1 and entry 0 are dropped. Entry 2 has the bit
  // value 2.
  EXPECT_EQ((std::vector<std::string>{"R000002005\r"}), Texts());
}

TEST_F(PbusRegTest, GpiTestFireFiresModeTwoOnly) {
  const uint8_t mode1[] = {1, 4}, mode2[] = {2, 6};
  ASSERT_TRUE(DEV_gpiBufProcess(true, 1, mode1, 2));
  ASSERT_TRUE(DEV_gpiBufProcess(true, 2, mode2, 2));
  // A running GPI timeline blocks the test fire, as the P-BUS one does for its own.
  rig.gpiRun = 1;
  DEV_ShotTestFire(1, 0);
  EXPECT_EQ(0, Fired());
  rig.gpiRun = 0;
  DEV_ShotTestFire(1, 0);
  EXPECT_EQ(1, Fired());
  // Flags count from 0, so number 6 sets flag 5. Number 4 would set flag 3, but its entry has mode
  // 1 and does not fire.
  EXPECT_EQ(1, GpiTestFireFlag_DCU[5].load());
  EXPECT_EQ(0, GpiTestFireFlag_DCU[3].load());
}

TEST_F(PbusRegTest, DeviceTestFireSchedulesTheWorkBuffer) {
  // Device 2 is given port 3, which must also have a device type and be ready.
  rig.portOf[2] = 3;
  rig.setup[3][1] = DCU_DEV_VTR;
  dcuUntInf[0].dev[3].devFlags = kDevReady;
  // The work buffer is chosen by a device mask, here bit 2 for device 2.
  uint8_t* wb = kfl_GetWorkBufVtrDTB(1u << 2);
  ASSERT_NE(nullptr, wb);
  wb[0] = 40;
  wb[1] = 2;  // play
  rig.devRun = 1;
  DEV_ShotTestFire(2, 2);
  // The blocked fire must leave the schedule empty, so the entry found later can only come from
  // the second fire.
  EXPECT_EQ(nullptr, fcbGetFirst(2));
  rig.devRun = 0;
  DEV_ShotTestFire(2, 2);
  EXPECT_NE(nullptr, fcbGetFirst(2));
  // A read of the test fire only logs.
  EXPECT_FALSE(DEV_testFireProcess(false, 2, 2));
}
