// Error answers of the keyframe engine reach the requester's processor
// over the real packet link, against the switcher stand-in, in lockstep:
// queued on the timeline side, sent by the next background pass.
#include <gtest/gtest.h>

#include "duv_apl/lockstep.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"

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

}  // namespace
