// The router snapshot's menu commands as bytes: requests into the router
// snapshot node (terms in the menu tree's order) and the tallies they
// queue, the block edits, and the contents processor of the register files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "menu_if/menu_codec.h"
#include "rtr_fixture.h"
#include "snapshot/ss_rtr.h"
#include "snapshot/ss_rtrcmd.h"

namespace {

using rtrtest::Tally;
using Bytes = std::vector<uint8_t>;

// The menu node is static and shared by the tests, while the register data is reached through the
// base fixture. Each test therefore fills the registers it needs and should not count on menu
// state of its own.
class RtrCmdTest : public rtrtest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    // The node outlives the single test, so the terms go in only while it is still empty; without
    // this check each further test would append the same ten again.
    if (node_.count() == 0)
      for (Menu_MenuTerm* t : {SS_RTRLabelCmd_getCmdTerm(), SS_RTRStatusCmd_getCmdTerm(), SS_RTRCurRegCmd_getCmdTerm(),
                               SS_XptHoldAttrCmd_getCmdTerm(), SS_XptHoldAttrAllCmd_getCmdTerm(),
                               SS_RTRDeleteCmd_getCmdTerm(), SS_RTRCopyCmd_getCmdTerm(), SS_RTRMoveCmd_getCmdTerm(),
                               SS_RTRSwapCmd_getCmdTerm(), SS_RTRDeleteByForceCmd_getCmdTerm()})
        node_.addTerm(t);
  }
  // The result is not a plain success flag: the block edits and the all-button hold write take
  // effect and still return false, so tests of those look at the registers or the queue as well.
  bool Send(const Bytes& path) { return Menu_MenuTerm_interpret(&node_, 19, path.data(), static_cast<int>(path.size())); }
  // Register n filled with source 0x0203 on button 0, level 1.
  void Fill(int n) {
    // Sources are two bytes, high byte first, from button 0, level 0 upwards. 0xFFFF leaves level
    // 0 without a source, and 0x02, 0x03 gives level 1 the source 0x0203.
    const uint8_t data[] = {0xFF, 0xFF, 0x02, 0x03};
    ASSERT_EQ(1, SS_RTRRegion_setContents(SS_RTRRegion_getStrct(), n, 0, data, sizeof data));
    // Filling may queue tallies of its own; dropping them here lets a later Drain show just what
    // the tested command queued.
    DrainAll();
  }
  bool Filled(int n) { return SS_RTRRegister_isRegFilled(SS_RTRRegion_getRegBlock(Data(), n)); }
  static Menu_MenuNode node_;
};
Menu_MenuNode RtrCmdTest::node_;

TEST_F(RtrCmdTest, StatusReadsAndLockWrites) {
  Fill(6);
  Fill(7);
  SS_RTRRegion_setLock(SS_RTRRegion_getStrct(), 7, 1);
  // The rows run in order on the same registers, so register 7 must be read as locked before the
  // row that unlocks it. A request is the write flag 0x80 or 0x00, the command, then the register
  // in two bytes. In the answer's last byte bit 1 means filled and bit 0 locked: 0x02 is filled,
  // 0x03 filled and locked.
  struct Case {
    Bytes request;
    bool accepted;
    std::vector<Tally> tallies;
  } const cases[] = {
      {{0x00, 0x01, 0x00, 0x05}, true, {{0x80, 0x01, 0x00, 0x05, 0x00}}},          // empty
      {{0x00, 0x01, 0x00, 0x06}, true, {{0x80, 0x01, 0x00, 0x06, 0x02}}},          // filled
      {{0x00, 0x01, 0x00, 0x07}, true, {{0x80, 0x01, 0x00, 0x07, 0x03}}},          // filled, locked
      {{0x80, 0x01, 0x00, 0x06, 0x01}, true, {{0x80, 0x01, 0x00, 0x06, 0x03}}},    // lock
      {{0x80, 0x01, 0x00, 0x07, 0x00}, true, {{0x80, 0x01, 0x00, 0x07, 0x02}}},    // unlock
      {{0x80, 0x01, 0x00, 0x05, 0x01}, false, {}},                                 // empty: no lock
      {{0x80, 0x01, 0x00, 0x06}, false, {}},                                       // no payload
      {{0x00, 0x01, 0x00, 0x64}, false, {}},                                       // register 100
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.accepted, Send(c.request)) << ::testing::PrintToString(c.request);
    // Draining on every row also proves that a refused request queues nothing, and keeps one row's
    // answer out of the next.
    EXPECT_EQ(c.tallies, Drain(SS_RTRStatusCmd_getCmdTerm())) << ::testing::PrintToString(c.request);
  }
}

TEST_F(RtrCmdTest, LabelWritesAndTallies) {
  Fill(5);
  // Ten letters go in and the answer carries eight, A to H: a longer label is cut, not refused.
  EXPECT_TRUE(Send({0x80, 0x00, 0x00, 0x05, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'}));
  EXPECT_EQ(Tallies({0x80, 0x00, 0x00, 0x05, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}), Drain(SS_RTRLabelCmd_getCmdTerm()));
  EXPECT_FALSE(Send({0x80, 0x00, 0x00, 0x09, 'X'})) << "register 9 is empty";
  EXPECT_TRUE(Drain(SS_RTRLabelCmd_getCmdTerm()).empty());
  // Reading is allowed where writing was refused: an empty register without a label answers with
  // its own number as text, here '9'.
  EXPECT_TRUE(Send({0x00, 0x00, 0x00, 0x09}));
  EXPECT_EQ(Tallies({0x80, 0x00, 0x00, 0x09, '9'}), Drain(SS_RTRLabelCmd_getCmdTerm()));
  EXPECT_TRUE(Send({0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Tallies({0x80, 0x00, 0x00, 0x00}), Drain(SS_RTRLabelCmd_getCmdTerm())) << "register 0: empty payload";
  EXPECT_TRUE(Send({0x00, 0x00, 0x00, 0x05}));
  // The four address bytes leave 11 - 4 = 7 bytes, one short of the eight a label may need, so no
  // tally is built even though the read was accepted.
  EXPECT_TRUE(Drain(SS_RTRLabelCmd_getCmdTerm(), 11).empty()) << "less than 8 bytes of room for the label";
}

TEST_F(RtrCmdTest, CurrentRegisterReadsAndIgnoresWrites) {
  EXPECT_TRUE(Send({0x00, 0x06}));
  // 0xFF stands for no current register, as nothing has been recalled yet in this test.
  EXPECT_EQ(Tallies({0x80, 0x06, 0xFF}), Drain(SS_RTRCurRegCmd_getCmdTerm()));
  Fill(5);
  ASSERT_EQ(1, SS_RTRRegion_recall(Data(), 5));
  EXPECT_EQ(Tallies({0x80, 0x06, 0x05}), Drain(SS_RTRCurRegCmd_getCmdTerm())) << "a recall queues it";
  EXPECT_FALSE(Send({0x80, 0x06, 0x09}));
  EXPECT_TRUE(Drain(SS_RTRCurRegCmd_getCmdTerm()).empty());
}

// The timeline recalls on its own thread while the menu's answer pass
// builds the current-register answer: every answer names a register that
// was recalled, and the last recall is answered once the recalls stop.
TEST_F(RtrCmdTest, CurrentRegisterAnswersARecallMadeOnAnotherThread) {
  Fill(5);
  Fill(6);
  std::atomic<bool> done{false};
  std::thread timeline([&] {
    // The registers alternate 5, 6, 5, and so on; the last pass has i = 399, which is odd, so
    // register 6 is the final recall.
    for (int i = 0; i < 400; ++i) SS_RTRRegion_recall(Data(), 5 + i % 2);
    done = true;
  });
  std::vector<Tally> answers;
  // Recalls can outrun the draining, so the number of answers is left open and only their content
  // and the last one are checked.
  while (!done) {
    const std::vector<Tally> t = Drain(SS_RTRCurRegCmd_getCmdTerm());
    answers.insert(answers.end(), t.begin(), t.end());
  }
  timeline.join();
  // The final recall may come after the loop's last drain but before done is seen. This drain must
  // follow the join, when no further recall can arrive, or that answer could be missed.
  const std::vector<Tally> last = Drain(SS_RTRCurRegCmd_getCmdTerm());
  answers.insert(answers.end(), last.begin(), last.end());
  for (const Tally& t : answers)
    EXPECT_TRUE(t == Tally({0x80, 0x06, 0x05}) || t == Tally({0x80, 0x06, 0x06})) << ::testing::PrintToString(t);
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(Tally({0x80, 0x06, 0x06}), answers.back()) << "register 6 was recalled last";
}

TEST_F(RtrCmdTest, HoldAttributeOfOneButtonAndOfAll) {
  Fill(5);
  // After the command come the register in two bytes, the module, the button and the hold bits,
  // one bit per level: 0x81 holds levels 0 and 7 of button 3.
  EXPECT_TRUE(Send({0x80, 0x07, 0x00, 0x05, 0x00, 0x03, 0x81}));
  EXPECT_EQ(0x81, SS_RTRRegion_getXptHoldAttrBmp(SS_RTRRegion_getStrct(), 5, 3));
  std::vector<Tally> holds = Drain(SS_XptHoldAttrCmd_getCmdTerm());
  ASSERT_FALSE(holds.empty());
  EXPECT_EQ(Tally({0x80, 0x07, 0x00, 0x05, 0x00, 0x03, 0x81}), holds.back());
  // 0xFF then a byte: every button of the module holds levels 0 and 1.
  EXPECT_FALSE(Send({0x80, 0x07, 0x00, 0x05, 0x00, 0xFF, 0x03})) << "the all-hold command answers nothing itself";
  for (int b = 0; b < 128; ++b) ASSERT_EQ(0x03, SS_RTRRegion_getXptHoldAttrBmp(SS_RTRRegion_getStrct(), 5, b)) << b;
  // The single write fans out into one ordinary hold tally for each of the 128 buttons.
  EXPECT_EQ(128u, Drain(SS_XptHoldAttrCmd_getCmdTerm()).size());
  // A read of 0xFF asks for every button's tally.
  EXPECT_FALSE(Send({0x00, 0x07, 0x00, 0x05, 0x00, 0xFF}));
  holds = Drain(SS_XptHoldAttrCmd_getCmdTerm());
  ASSERT_EQ(128u, holds.size());
  // The tallies come out with button 127 (0x7F) last.
  EXPECT_EQ(Tally({0x80, 0x07, 0x00, 0x05, 0x00, 0x7F, 0x03}), holds.back());
  // Refusals: an empty register keeps nothing, a write without a byte.
  EXPECT_TRUE(Send({0x80, 0x07, 0x00, 0x08, 0x00, 0x03, 0x81}));
  EXPECT_EQ(0x00, SS_RTRRegion_getXptHoldAttrBmp(SS_RTRRegion_getStrct(), 8, 3));
  EXPECT_EQ(std::vector<Tally>({{0x80, 0x07, 0x00, 0x08, 0x00, 0x03, 0x00}}), Drain(SS_XptHoldAttrCmd_getCmdTerm()))
      << "the answer shows what the register holds";
  EXPECT_FALSE(Send({0x80, 0x07, 0x00, 0x05, 0x00, 0x03}));
  EXPECT_FALSE(Send({0x80, 0x07, 0x00, 0x05, 0x01, 0x03, 0x81})) << "module 1 does not exist";
}

TEST_F(RtrCmdTest, BlockEditsNeedTheirWholePayloadAndAnswerNothing) {
  Fill(1);
  // The full payload is seven bytes: first register, last register and destination at two bytes
  // each, then one more byte. Without that last byte the copy is not carried out.
  EXPECT_FALSE(Send({0x81, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02})) << "6 bytes: nothing";
  EXPECT_FALSE(Filled(2));
  // A copy that works returns false just like the short one above, so only the state of register 2
  // tells them apart.
  EXPECT_FALSE(Send({0x81, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x03}));
  EXPECT_TRUE(Filled(2)) << "copy 1 to 2";
  EXPECT_FALSE(Send({0x81, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x03, 0x03}));
  EXPECT_FALSE(Filled(2));
  EXPECT_TRUE(Filled(3)) << "move 2 to 3";
  // Each edit starts from the result of the one before: 1 is copied to 2, 2 moved to 3, then 3
  // swapped with the empty 4, which leaves 3 empty.
  EXPECT_FALSE(Send({0x81, 0x04, 0x00, 0x03, 0x00, 0x03, 0x00, 0x04, 0x03}));
  EXPECT_FALSE(Filled(3));
  EXPECT_TRUE(Filled(4)) << "swap 3 with 4";
  SS_RTRRegion_setLock(SS_RTRRegion_getStrct(), 4, 1);
  // The range 1 to 4 is deleted register by register: the lock on 4 protects that one and does not
  // stop the deletion of 1.
  EXPECT_FALSE(Send({0x81, 0x02, 0x00, 0x01, 0x00, 0x04}));
  EXPECT_FALSE(Filled(1));
  EXPECT_TRUE(Filled(4)) << "a plain delete leaves the locked register";
  EXPECT_FALSE(Send({0x81, 0x12, 0x00, 0x04, 0x00}));
  EXPECT_TRUE(Filled(4)) << "3 bytes: nothing";
  EXPECT_FALSE(Send({0x81, 0x12, 0x00, 0x04, 0x00, 0x04}));
  EXPECT_FALSE(Filled(4)) << "delete by force";
  EXPECT_FALSE(Send({0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x03})) << "the write flag belongs to the code";
  for (Menu_MenuTerm* t : {SS_RTRDeleteCmd_getCmdTerm(), SS_RTRCopyCmd_getCmdTerm(), SS_RTRMoveCmd_getCmdTerm(),
                           SS_RTRSwapCmd_getCmdTerm(), SS_RTRDeleteByForceCmd_getCmdTerm()})
    EXPECT_TRUE(Drain(t).empty());
}

TEST_F(RtrCmdTest, ContentsTalliesReachAsFarAsTheirRoom) {
  Fill(5);
  Menu_IDRegCmdProc* p = SS_RTRContentsCmd_getCmdProc();
  std::vector<uint8_t> buf(4096);
  bool more = false;
  struct Case {
    // Lengths come in steps of 1024 up to 2048: room for 1025 gives 1024, room for 4096 still
    // gives 2048, and 1023 gives -1. Module 1 and register 0 are refused, while the unfilled
    // register 99 is answered.
    int reg, module, cap, length;
  } const cases[] = {{5, 0, 1024, 1024}, {5, 0, 2048, 2048}, {5, 0, 4096, 2048}, {5, 0, 1023, -1},
                     {5, 1, 2048, -1},   {0, 0, 2048, -1},   {100 - 1, 0, 1025, 1024}};
  for (const Case& c : cases)
    EXPECT_EQ(c.length, p->createIDRegTally(static_cast<uint16_t>(c.reg), static_cast<uint16_t>(c.module), buf.data(),
                                            c.cap, &more))
        << c.reg << " " << c.module << " " << c.cap;
  // The table's last row left register 99's contents in the buffer, so register 5 is built again
  // before its bytes are compared.
  ASSERT_EQ(2048, p->createIDRegTally(5, 0, buf.data(), 2048, &more));
  EXPECT_EQ(Bytes({0xFF, 0xFF, 0x02, 0x03, 0xFF, 0xFF}), Bytes(buf.begin(), buf.begin() + 6));
  // Through the file adapter: a write fills register 6 from the bytes.
  Menu_FileIDRegCmdProc file(p);
  // The adapter's calls carry no register, so the register and module are set beforehand through
  // this static call, and both the write and the tally below use them.
  Menu_FileIDRegCmdProc::setIDReg(6, 0);
  const Bytes one = {0x00, 0x01};
  EXPECT_TRUE(file.interpret(true, one.data(), 2));
  EXPECT_TRUE(Filled(6));
  EXPECT_FALSE(file.interpret(true, one.data(), 1)) << "fewer than 2 bytes";
  EXPECT_EQ(2048, file.createTally(buf.data(), 2048, &more));
  EXPECT_EQ(Bytes({0x00, 0x01, 0xFF, 0xFF}), Bytes(buf.begin(), buf.begin() + 4));
}

}  // namespace
