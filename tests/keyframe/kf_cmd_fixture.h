// Keyframe commands through the dispatch with the engine's own handlers:
// writes as the timeline hands them over, reads with their region, and
// the answers the engine sends back.
#pragma once
#include <vector>

#include "keyframe/kf_ctrl.h"
#include "kf_fixture.h"

namespace kf_test {

using Bytes = std::vector<uint8_t>;

inline std::vector<Bytes>& CmdAnswers() {
  static std::vector<Bytes> v;
  return v;
}

class KfCmdFixture : public KfFixture {
 protected:
  void SetUp() override {
    KfFixture::SetUp();
    KfReg_ResetForTest();
    SetRate(0);  // 30 fps
    CmdAnswers().clear();
    KfCtrl_Links().TLKF_PnlCmdDecode = [](const uint8_t* a, int n) { CmdAnswers().emplace_back(a, a + n); };
  }
  static void Send(const Bytes& cmd) { kfFuncWrite(1, cmd.data(), static_cast<int>(cmd.size()) + 2); }
  // A read as the timeline makes it: the command's region copied, then the read; the last answer.
  static Bytes Read(Bytes cmd) {
    cmd.resize(16, 0);
    CmdAnswers().clear();
    kfFuncReadRegionSet(kfFuncReadRegionGet(cmd[0], cmd[1]));
    kfFuncRead(1, cmd.data(), static_cast<int>(cmd.size()) + 2);
    return CmdAnswers().empty() ? Bytes{} : CmdAnswers().back();
  }
  // Run region of table 0: the channels of `mask`, track 0 each.
  static void RunRegion(uint16_t mask, int table = 0) {
    kfCtrlTbl[table].run.mask = mask;
    for (int ch = 0; ch < 16; ++ch) kfCtrlTbl[table].run.track[ch] = 1;
  }
};

}  // namespace kf_test
