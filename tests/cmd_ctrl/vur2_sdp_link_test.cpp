// VUR2 and SDP sets against the seeded switcher stand-in, in lockstep: a
// link start of both units reads every VUR2 item and the DMEs' items, the
// answers land at their image offsets, SDP answers relayed by unit 1 fill
// DME slot 3 and by unit 2 slot 5, and the initial-read trigger makes the
// panel read the unit again.
#include <gtest/gtest.h>

#include <cstring>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/cmd_ctrl_install.h"
#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/qdecmd_set.h"
#include "cmd_ctrl/zvkcmd_set.h"
#include "duv_apl/lockstep.h"
#include "duv_cmd/zvkbuf.h"
#include "switcher/swr_seed.h"

using lockstep::Bytes;

namespace {

class Vur2SdpLinkTest : public lockstep::Lockstep {
 protected:
  void SetUp() override {
    Lockstep::SetUp();
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    CmdCtrl_InstallHooks();
    CmdCtrl_Initialize();
    CmdCtrl_InitializeLocal();
    memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
    memset(QdeBuf_Tally, 0, sizeof QdeBuf_Tally);
  }
  void TearDown() override {
    CmdCtrl_FinalizeLocal();
    CmdCtrl_Finalize();
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    Lockstep::TearDown();
  }
  static void Pass() { CmdCtrl_Pass(); }
  bool Until(const std::function<bool()>& cond, int max = 2000) { return FieldsUntil(Pass, cond, max); }
  // The request walks went over every group (the roots' own flags are
  // clear; the color correctors' pattern numbers are flagged and never asked).
  static bool LinkStartDone() {
    return ZvkFlag_RUnit(1)[0] == 0 && ZvkFlag_RUnit(2)[0] == 0 && QdeFlag_RSlot(3)[0] == 0 &&
           QdeFlag_RSlot(5)[0] == 0 && ZvkXFlag_RUnit(1)[0] == 0 && ZvkXFlag_RUnit(2)[0] == 0;
  }
};

TEST_F(Vur2SdpLinkTest, LinkStartReadsEveryItemAndTheAnswersLand) {
  StartSim();
  for (int u : {1, 2}) pk->SetSeeded(u);
  duvApl_init();
  ASSERT_TRUE(Until([] { return duvApl_checkHostRaw(1) && duvApl_checkHostRaw(2) && duvApl_checkHostRaw(3) &&
                                duvApl_checkHostRaw(5); }));
  const bool done = Until([] { return LinkStartDone(); });
  ASSERT_TRUE(done) << "the whole link-start read";
  for (int i = 0; i < 10; ++i) Field(Pass);

  for (int u : {1, 2}) {
    SCOPED_TRACE(u);
    EXPECT_TRUE(pk->Unanswered(u).empty()) << pk->Unanswered(u).size() << " reads without an answer";
    // Every VUR2 read got its answer, and the panel took it (the answer
    // set its path's changed flags).
    int vur2 = 0;
    for (const auto& p : pk->Reads(u)) vur2 += !p.bytes.empty() && p.bytes[0] == 0x03;
    EXPECT_GT(vur2, 100);
  }
  // Spot checks, unit by unit: AUX bus 1, the video format, a DME link item.
  for (int u : {1, 2}) {
    const uint8_t* img = ZvkBuf_TallyUnit(u);
    const Bytes aux = swrseed::Answer(u, Bytes{0x03, 0x02, 0x30, 0x00});
    ASSERT_EQ(aux.size(), 6u);
    EXPECT_EQ(Bytes(img, img + 3), Bytes(aux.begin() + 1, aux.begin() + 4)) << u;
    const size_t vf = zvkCmd_itemOffset({0x20, 0x90, 0x06});
    const Bytes fmt = swrseed::Answer(u, Bytes{0x03, 0x03, 0x20, 0x10, 0x06});
    ASSERT_FALSE(fmt.empty());
    EXPECT_EQ(Bytes(img + vf, img + vf + fmt.size() - 1), Bytes(fmt.begin() + 1, fmt.end())) << u;
    const size_t a2 = zvkCmd_itemOffset({0x28, 0xA9});
    const Bytes dmel = swrseed::Answer(u, Bytes{0x03, 0x02, 0x28, 0x29});
    ASSERT_FALSE(dmel.empty());
    EXPECT_EQ(Bytes(img + a2, img + a2 + dmel.size() - 1), Bytes(dmel.begin() + 1, dmel.end())) << u;
  }
  // SDP answers relayed by unit 1 fill DME slot 3, by unit 2 slot 5.
  const size_t us = qdeCmd_itemOffset(0x92, 0x0089);
  for (int slot : {3, 5}) {
    const int unit = slot == 3 ? 1 : 2;
    const Bytes ans = swrseed::Answer(unit, Bytes{0x08, 0x04, 0x0F, 0x12, 0x00, 0x89});
    ASSERT_EQ(ans.size(), 7u);
    for (int ch = 0; ch < 4; ++ch) {
      const uint8_t* e = QdeBuf_TallySlot(slot) + ch * kQdeChannelBytes + us;
      EXPECT_EQ(e[0], ans[1]) << slot << " " << ch;
      EXPECT_EQ(e[2], ans[3]) << slot << " " << ch;
      EXPECT_EQ(e[5], ans[6]) << slot << " " << ch;
    }
  }
  for (int slot : {4, 6})
    for (size_t i = 0; i < kQdeBufSlotBytes; ++i) ASSERT_EQ(QdeBuf_TallySlot(slot)[i], 0) << slot << " " << i;

  // The initial-read trigger: unit 2 is read again.
  const size_t before = pk->Reads(2).size();
  pk->SendInitialReadTrigger(2);
  ASSERT_TRUE(Until([&] { return pk->Reads(2).size() > before + 100; })) << "unit 2 read again";
  // Every VUR2 and SDP packet the panel sent agrees with its request layout.
  for (const auto& a : pk->Anomalies())
    if (!a.bytes.empty() && (a.bytes[0] == 0x03 || a.bytes[0] == 0x08)) ADD_FAILURE() << SwrPackets_Describe(a);
}

}  // namespace
