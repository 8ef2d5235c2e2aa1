// Error answers of the keyframe engine reach the requester's processor
// over the real packet link, against the switcher stand-in, in lockstep:
// queued on the timeline side, sent by the next background pass.
#include <gtest/gtest.h>

#include "duv_apl/lockstep.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_install.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_store.h"
#include "setup/setup_master.h"

using lockstep::Bytes;

namespace {

class KfLockstep : public lockstep::Lockstep {
 protected:
  static void Pass() {
    pnlBkgd_Pass();
    ConnectSteps();
  }
  std::vector<SwrPackets::Packet> ErrorAnswers(int unit) {
    std::vector<SwrPackets::Packet> out;
    for (const SwrPackets::Packet& p : pk->Packets())
      if (p.unit == unit && p.bytes.size() >= 4 && p.bytes[0] == 0x01 && p.bytes[3] == 0xE4) out.push_back(p);
    return out;
  }
};

TEST_F(KfLockstep, ErrorAnswerReachesTheRequesterInTheNextBackgroundPass) {
  KfBkgd_ResetForTest();
  KfCtrl_ResetForTest();
  StartSim({1});
  duvApl_init();
  ASSERT_TRUE(FieldsUntil(ConnectSteps, [] { return duvApl_checkHostRaw(1) != 0; }));

  kfIoSetErrorTxbuf(-1, 9, 9, 9, 9);         // no requester: never queued
  kfIoSetErrorTxbuf(1, 3, 0x0102, 0, 0);
  Field(ConnectSteps);
  EXPECT_TRUE(ErrorAnswers(1).empty()) << "nothing goes out before a background pass";
  ASSERT_TRUE(FieldsUntil(Pass, [&] { return !ErrorAnswers(1).empty(); }, 20));
  const std::vector<SwrPackets::Packet> got = ErrorAnswers(1);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ((Bytes{0x01, 0x09, 0xFF, 0xE4, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00}), got[0].bytes);
  EXPECT_FALSE(got[0].urgent) << "a normal packet";
  EXPECT_FALSE(kfcIoErrorPending());
}

TEST_F(KfLockstep, StoreToABusyChannelIsAnsweredWithTheBusyError) {
  KfBkgd_ResetForTest();
  KfCtrl_ResetForTest();
  KfReg_ResetForTest();
  StartSim({1});
  duvApl_init();
  ASSERT_TRUE(FieldsUntil(ConnectSteps, [] { return duvApl_checkHostRaw(1) != 0; }));

  // Channel 0 is idle, channel 2 still runs a register command: the store
  // leaves its queue for channel 0 and is rejected for channel 2.
  Kfinfo[2].cmdStage.store(3);
  const uint8_t store[] = {0x20, 0x00, 0x01, 0x00, 0x05, 0x00, 0x04, 0x00, 0x05};
  kfcRegWriteQue(1, store, sizeof store + 2);
  kfcRegBkGdQue();
  ASSERT_TRUE(FieldsUntil(Pass, [&] { return !ErrorAnswers(1).empty(); }, 20));
  const std::vector<SwrPackets::Packet> got = ErrorAnswers(1);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ((Bytes{0x01, 0x09, 0xFF, 0xE4, 0x20, 0x04, 0x00, 0xE1, 0x40, 0x00, 0x00}), got[0].bytes);
  EXPECT_EQ(0, Kfinfo[0].cmdStage.load()) << "the whole command rejected";
  Kfinfo[2].cmdStage.store(0);
  KfReg_ResetForTest();
}

// The register commands as the processor sends them, run by the real
// background passes beside the link: a store of the working register into
// register 5, a lock, then the attribute read whose answer goes to the
// timeline's decoder.
TEST_F(KfLockstep, StoredAndLockedRegisterIsReportedInTheAttributeRead) {
  static std::vector<uint8_t> resume(kfstore::kStoreEnd);
  uint8_t* const saved = SetupMasterResume;
  SetupMasterResume = resume.data();
  KfBkgd_ResetForTest();
  KfCtrl_ResetForTest();
  KfStore_ResetForTest();
  Keyframe_InstallHooks();
  kfInitRegister();
  kfInitFirst();
  KfReg_ResetForTest();
  StartSim({1});
  duvApl_init();
  ASSERT_TRUE(FieldsUntil(ConnectSteps, [] { return duvApl_checkHostRaw(1) != 0; }));

  // Two keyframes in channel 2's working register.
  _KF_IOREG_V io{};
  io.ch = 2;
  io.reg = 0;
  for (int t = 0; t < 2; ++t) {
    io.track = static_cast<uint16_t>(t);
    io.cursor = -2;
    for (int k = 0; k < 2; ++k) {
      uint8_t buf[96] = {30};
      io.buffer = buf;
      io.capacity = sizeof buf;
      io.format = 0x300;
      ASSERT_TRUE(kflIoRegTrackWrite(&io));
    }
  }
  kfl_setTotalKF(2, 0, 2);

  static std::vector<Bytes> decoded;
  decoded.clear();
  KfCtrl_Links().TLKF_PnlCmdDecode = [](const uint8_t* a, int n) { decoded.emplace_back(a, a + n); };
  const uint8_t store[] = {0x20, 0x00, 0x04, 0x00, 0x05};
  const uint8_t lock[] = {0x27, 0x00, 0x04, 0x00, 0x05, 0x00, 0x05};
  const uint8_t read[] = {0x2B, 0x00, 0x04, 0x00, 0x05};
  for (const uint8_t* cmd : {store, lock}) {
    kfcRegWriteQue(1, cmd, (cmd == store ? sizeof store : sizeof lock) + 2);
    ASSERT_TRUE(FieldsUntil(
        [] {
          Pass();
          for (int ch = 0; ch < 16; ++ch) kfcRegMain(ch);
        },
        [] { return Kfinfo[2].cmdStage.load() == 0 && kfcRegQueBytes() == 0; }, 20));
  }
  kfcRegReadV2(1, read);
  ASSERT_EQ(1u, decoded.size());
  const Bytes got = decoded[0];
  ASSERT_EQ(21u, got.size());
  EXPECT_EQ((Bytes{0x01, 0x13, 0xA2, 0xF0, 0x2B, 0x00, 0x04, 0x00, 0x05, '5'}), Bytes(got.begin(), got.begin() + 10));
  EXPECT_EQ(0x03, got[19]) << "keyframes and locked";
  EXPECT_EQ(2, kfl_getTotalKF(2, 5));
  EXPECT_TRUE(ErrorAnswers(1).empty()) << "nothing refused";
  KfCtrl_Links() = KfCtrlLinks{};
  KfReg_ResetForTest();
  KfStore_ResetForTest();
  SetupMasterResume = saved;
}

}  // namespace
