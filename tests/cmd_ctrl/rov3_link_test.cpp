// ROV3 items against the seeded switcher stand-in, in lockstep: a link
// start of both units reads every item, the stand-in answers each read,
// the panel takes every answer but those its item refuses by design, each
// taken answer is already in the image when it is decoded again, and one
// item of each family stands at its position worked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/cmd_ctrl_install.h"
#include "slots/cmd_ctrl_slots.h"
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
    std::set<std::string> seen;  // the reads' bytes
    const uint8_t* image = ZvkXBuf_TallyUnit(u);
    memcpy(scratch.data(), image, kZvkXBufUnitBytes);
    for (const auto& r : pk->Reads(u)) {
      const Bytes& q = r.bytes;
      if (q.size() < 5 || q[0] != 0x0A || (q[4] & 0x80) || q[3] == 0xA2) continue;
      if (!seen.insert(std::string(q.begin(), q.end())).second) continue;
      ++reads;
      // The fixed output and AUX name reads are answered from the unit's
      // tally model, every other read from the seed tables.
      Bytes a;
      if (SwrTally_IsRead(q.data(), q.size()))
        pk->Tally(u).Answer(q.data(), q.size(), &a);
      else
        a = swrseed::Answer(u, q);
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
    // Decoded again, the answers change nothing: each was stored where its
    // decoder puts it (the positions themselves are checked below).
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < kZvkXBufUnitBytes; ++i)
      if (scratch[i] != image[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "first at image offset " << first;
  }

  // One item of each family read at link start, at its position worked by
  // hand from the image layout: the element holds the answer from its
  // byte 1 on, so from element byte 2 the group, the command, the further
  // path and index bytes and the data stand as they came.
  struct Spot {
    const char* name;
    Bytes path;     // request bytes from the group on (command bit 7 clear)
    size_t offset;  // the element in the unit's image
    size_t bytes;   // element bytes from byte 2 that no decoder fixes up
  } spots[] = {
      // AUX 9E [48] x 7 at 0; the bus is byte 6: bus 5 at 5 x 7.
      {"AUX 80 9E bus 5", {0x80, 0x1E, 0x0D, 5}, 35, 5},
      // Clip store 2 at 7,006, CLIP at +0: 00 [20] x 8, then 01 [20] x 9;
      // channel 3 at 7,006 + 160 + 3 x 9 (its bytes 8 and 9 are exchanged).
      {"clip store 41 83 01 channel 3", {0x41, 0x03, 0x01, 3}, 7193, 5},
      // DME link image buttons [24] x 8 at 13,412: ME 1 button 60 is
      // element 4 x 1 + 0, at + 4 x 8.
      {"DME link A0 AA 00 ME 1 button 60", {0xA0, 0x2A, 0x00, 1, 0x60}, 13444, 6},
      // GPI at 15,751: 10 (6), then 91 (6) at 15,757 (its bytes 5 and 6
      // are exchanged).
      {"GPI A4 91", {0xA4, 0x11}, 15757, 2},
      // ME 2 bus crosspoints: 15,763 + 2 x 83,164 + 82,948 + 5 x 9 (the
      // crosspoint data is repacked).
      {"ME 2 80 bus 5", {0x02, 0x00, 0x00, 0x01, 5}, 265084, 5},
      // Preview A0 (6) at 514,747 (its bytes 5 and 6 are exchanged).
      {"preview 82 A0", {0x82, 0x20}, 514747, 2},
      // System TRANS_SETUP at 610,100: 01 and 02 [12] x 8, 04 [6] x 7,
      // 06 [12] x 8, 08 [6] x 7, then 0A at 610,472; ME 3 at + 3 x 7.
      {"system A1 92 0A ME 3", {0xA1, 0x12, 0x0A, 3}, 610493, 4},
  };
  const uint8_t* image = ZvkXBuf_TallyUnit(1);
  for (const Spot& s : spots) {
    SCOPED_TRACE(s.name);
    Bytes answer;
    for (const auto& r : pk->Reads(1)) {
      const Bytes& q = r.bytes;
      if (q.size() >= 3 + s.path.size() && std::equal(s.path.begin(), s.path.end(), q.begin() + 3)) {
        answer = swrseed::Answer(1, q);
        break;
      }
    }
    ASSERT_GE(answer.size(), 3 + s.bytes) << "read at link start and answered";
    for (size_t k = 0; k < s.bytes; ++k)
      EXPECT_EQ(answer[3 + k], image[s.offset + 2 + k]) << "element byte " << 2 + k;
  }
}

}  // namespace
