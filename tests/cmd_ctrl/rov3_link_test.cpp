// ROV3 items against the seeded switcher stand-in, in lockstep: a link
// start of both units reads every item, the stand-in answers each read,
// the panel takes every answer but those its item refuses by design, and
// each taken answer is already in the image when it is decoded again.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/cmd_ctrl_install.h"
#include "cmd_ctrl/cmd_ctrl_slots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv_apl/lockstep.h"
#include "duv_cmd/zvkbuf.h"
#include "switcher/swr_seed.h"

using lockstep::Bytes;

namespace {

class Rov3LinkTest : public lockstep::Lockstep {
 protected:
  void SetUp() override {
    Lockstep::SetUp();
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    CmdCtrl_InstallHooks();
    CmdCtrl_Initialize();
    CmdCtrl_InitializeLocal();
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
  }
  void TearDown() override {
    CmdCtrl_FinalizeLocal();
    CmdCtrl_Finalize();
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    Lockstep::TearDown();
  }
  static void Pass() { CmdCtrl_Pass(); }
  bool Until(const std::function<bool()>& cond, int max = 3000) { return FieldsUntil(Pass, cond, max); }
};

// Answers a ROV3 item refuses by design: AUX bus 48 has no element.
bool refused_by_design(const Bytes& a) {
  const bool aux = (a[3] == 0x80 && (a[4] == 0x9E || a[4] == 0x96)) || (a[3] == 0xA1 && a[4] == 0x9E);
  return aux && a.size() > 6 && a[6] == 48;
}

TEST_F(Rov3LinkTest, LinkStartReadsEveryItemAndEachAnswerLands) {
  StartSim();
  for (int u : {1, 2}) pk->SetSeeded(u);
  duvApl_init();
  ASSERT_TRUE(Until([] { return duvApl_checkHostRaw(1) && duvApl_checkHostRaw(2); }));
  ASSERT_TRUE(Until([] { return ZvkXFlag_RUnit(1)[0] == 0 && ZvkXFlag_RUnit(2)[0] == 0; }))
      << "the whole link-start read";
  for (int i = 0; i < 10; ++i) Field(Pass);

  static std::vector<uint8_t> scratch(kZvkXBufUnitBytes);
  static std::vector<uint32_t> flags(kZvkXFlagUnitWords);
  for (int u : {1, 2}) {
    SCOPED_TRACE("unit " + std::to_string(u));
    int reads = 0, refused = 0, by_design = 0, unanswered = 0;
    std::set<Bytes> seen;
    const uint8_t* image = ZvkXBuf_TallyUnit(u);
    memcpy(scratch.data(), image, kZvkXBufUnitBytes);
    for (const auto& r : pk->Reads(u)) {
      const Bytes& q = r.bytes;
      if (q.size() < 5 || q[0] != 0x0A || (q[4] & 0x80) || q[3] == 0xA2) continue;
      if (!seen.insert(q).second) continue;
      ++reads;
      const Bytes a = swrseed::Answer(u, q);
      if (a.empty()) {
        if (++unanswered <= 5) ADD_FAILURE() << "no seeded answer for " << ::testing::PrintToString(q);
        continue;
      }
      const int took = zvkXCmd_decode(PktView(a.data(), a.size()), 3, ZvkXcTbl, kZvkModeStore, flags.data(),
                                      scratch.data(), nullptr);
      if (took == 1) continue;
      if (refused_by_design(a)) {
        ++by_design;
      } else if (++refused <= 10) {
        ADD_FAILURE() << "answer refused: " << ::testing::PrintToString(a);
      }
    }
    EXPECT_GT(reads, 5000) << "every item of the request tables";
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(by_design, 2 * 1 + 1) << "AUX bus 48 of 80 9E, 80 96 and A1 9E";
    // Decoded again, the answers change nothing: each had landed at its offset.
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < kZvkXBufUnitBytes; ++i)
      if (scratch[i] != image[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "first at image offset " << first;
  }
}

}  // namespace
