// Router snapshots: the crosspoint-hold attribute and destination buttons,
// the register record against hand-worked offsets, the router bank, store,
// recall and both undos through the region and the snapshot operations,
// and the crosspoint requests that reach router control.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "snapshot/ss_blockedit.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_rtr.h"
#include "snapshot/ss_rtrcmd.h"
#include "snapshot/ss_snapshot.h"
#include "snapshot/ss_state.h"
#include "rtr_fixture.h"

namespace {

using rtrtest::Req;

// ---- crosspoint-hold attribute and destination buttons ----------------------------------------
TEST(RtrHoldAttr, ButtonsOutsideTheTableAreHeldAndRefused) {
  SS_XptHoldAttr a;
  SS_XptHoldAttr_init(&a);
  // Past button 127 the query answers held, which keeps a caller from routing there, while the
  // bitmap getter and setter report failure with -1 and false.
  EXPECT_TRUE(SS_XptHoldAttr_inhibited(&a, 128, 0));
  EXPECT_EQ(-1, SS_XptHoldAttr_getBmp(&a, 200));
  EXPECT_FALSE(SS_XptHoldAttr_setBmp(&a, 128, 0x01));
  // Bit n of a button's byte holds level n: 0x81 holds levels 0 and 7 and leaves level 1 free.
  EXPECT_TRUE(SS_XptHoldAttr_setBmp(&a, 127, 0x81));
  EXPECT_TRUE(SS_XptHoldAttr_inhibited(&a, 127, 7));
  EXPECT_TRUE(SS_XptHoldAttr_inhibited(&a, 127, 0));
  EXPECT_FALSE(SS_XptHoldAttr_inhibited(&a, 127, 1));
  EXPECT_EQ(0x81, SS_XptHoldAttr_getBmp(&a, 127));
}

TEST(RtrDestBtn, IterationVisitsEveryButtonOnceAndOnlyModule0Exists) {
  std::vector<int> seen;
  SS_DestBtn b;
  // The walk covers all 128 table entries although just 64 of them count as real buttons on the
  // module, so a loop bounded by the real count would miss half the record.
  for (SS_AuxModule_getTopDestBtn(0, &b); SS_DestBtn_exist(&b); SS_DestBtn_next(&b)) seen.push_back(SS_DestBtn_getBtnNo(&b));
  ASSERT_EQ(128u, seen.size());
  for (int i = 0; i < 128; ++i) EXPECT_EQ(i, seen[static_cast<size_t>(i)]);
  EXPECT_TRUE(SS_AuxModule_exist(0));
  EXPECT_FALSE(SS_AuxModule_exist(1));
  EXPECT_EQ(64, SS_AuxModule_realDestBtnNum(0));
}

class RtrTest : public rtrtest::Fixture {};

TEST_F(RtrTest, DestinationButtonInhibits) {
  struct Case {
    const char* what;
    int button;
    bool inhibited;
  } const cases[] = {
      {"disabled in the setup (button + 1)", 5, true},   {"held on the AUX row", 10, true},
      {"AUX hold reads only the real buttons", 70, false}, {"delegation inhibited", 80, true},
      {"free", 0, false},
  };
  // disabled_ lists destinations counted from 1, so 6 disables button 5. Button 70 is in the AUX
  // hold list as well, but lies past the 64 real buttons and stays free.
  disabled_ = {6};
  aux_hold_ = {10, 70};
  deleg_inhibit_ = {80};
  for (const Case& c : cases) {
    SS_DestBtn b;
    SS_DestBtn_init(&b, 0, c.button);
    EXPECT_EQ(c.inhibited, SS_DestBtn_inhibited(&b)) << c.what;
  }
}

TEST_F(RtrTest, CrosspointCertainty) {
  struct Case {
    int dest, level, src;
    bool qwnet;
    int addr;
  } const cases[] = {
      {1, 0, 1, false, 1},       {9999, 7, 1024, false, 1024}, {1, 0, 1025, false, -1}, {1, 0, 2000, true, 2000},
      {1, 0, 9999, true, 9999},  {1, 0, 10000, true, -1},      {1, 0, 0, false, -1},    {0, 0, 5, false, -1},
      {10000, 0, 5, false, -1},  {1, 8, 5, false, -1},         {1, 0, 0xFFFF, true, -1},
  };
  for (const Case& c : cases) {
    // A crosspoint is certain when the destination is 1 to 9999, the level 0 to 7 and the source 1
    // to 1024, or up to 9999 with qwnet_ set. Otherwise the address is -1 and take sends nothing.
    // The record's fill value 0xFFFF therefore does not pass as a source.
    qwnet_ = c.qwnet;
    SS_RLnkXpt x;
    SS_RLnkXpt_init(&x, c.dest, c.level, c.src);
    EXPECT_EQ(c.addr, SS_RLnkXpt_getAddr(&x)) << c.dest << " " << c.level << " " << c.src;
    EXPECT_EQ(c.addr >= 0 ? 1 : 0, SS_RLnkXpt_take(&x));
  }
  // Each certain crosspoint went to router control on its one level.
  const std::vector<Req> want = {{1, 1, 1}, {0x80, 9999, 1024}, {1, 1, 2000}, {1, 1, 9999}};
  EXPECT_EQ(want, requests_);
}

// ---- the register record ------------------------------------------------------------------------------
TEST_F(RtrTest, RecordLayoutAgainstHandWorkedOffsets) {
  SS_RTRRegData r;
  SS_RTRRegister_init(&r, 7);
  // Reads the record as raw bytes: one flag byte, nine label bytes, 128 x 8 x 2 = 2,048 source
  // bytes from 10 and the hold bytes from 2,058, up to a record size of 2,188. The bank stores the
  // same layout, so moving a field would change how saved registers read.
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&r);
  EXPECT_EQ(0, raw[0]);
  EXPECT_EQ(0, std::memcmp(raw + 1, "7\0\0\0\0\0\0\0\0", 9));
  for (int i = 10; i < 2058; ++i) ASSERT_EQ(0xFF, raw[i]) << "source byte " << i;
  for (int i = 2058; i < 2188; ++i) ASSERT_EQ(0, raw[i]) << "hold byte " << i;
  SS_DestBtn b;
  for (int button = 0; button < 128; ++button)
    for (int level = 0; level < 8; ++level) {
      SS_DestBtn_init(&b, 0, button);
      // An empty record answers -1 for a source. A filled one returns the stored 0xFFFF for an
      // uncertain crosspoint, as ContentsWritesFillAsFarAsTheDataReaches shows, so callers meet
      // both forms.
      ASSERT_EQ(-1, SS_RTRRegister_getAddr(&r, &b, level));
    }
  EXPECT_FALSE(SS_RTRRegister_isRegFilled(&r));
  // Button 3, level 2 lies at 10 + (3 x 8 + 2) x 2 = 62, low byte first.
  SS_DestBtn_init(&b, 0, 3);
  ASSERT_EQ(1, SS_RTRRegister_setAddr(&r, &b, 2, 0x1234));
  // Writing the first source also sets bit 0, the filled flag; the hold and lock writes below
  // depend on it.
  EXPECT_EQ(0x01, raw[0]);
  EXPECT_EQ(0x34, raw[62]);
  EXPECT_EQ(0x12, raw[63]);
  EXPECT_EQ(0x1234, SS_RTRRegister_getAddr(&r, &b, 2));
  // Button 127, level 7 is the last source (2,056); its hold byte is 2,185.
  SS_DestBtn_init(&b, 0, 127);
  ASSERT_EQ(1, SS_RTRRegister_setAddr(&r, &b, 7, 0x0102));
  EXPECT_EQ(0x02, raw[2056]);
  EXPECT_EQ(0x01, raw[2057]);
  ASSERT_EQ(1, SS_RTRRegister_setXptHoldAttrBmp(&r, 127, 0xA5));
  EXPECT_EQ(0xA5, raw[2185]);
  ASSERT_EQ(1, SS_RTRRegister_setRegLock(&r, 1));
  EXPECT_EQ(0x03, raw[0]);
  // Bit 1 is the lock, so filled and locked make 0x03. The query returns the masked bit, 2, and
  // not 1; test it for non-zero.
  EXPECT_EQ(2, SS_RTRRegister_isRegLocked(&r));
}

TEST_F(RtrTest, RecordRefusals) {
  SS_RTRRegData r;
  SS_RTRRegister_init(&r, 1);
  SS_DestBtn b, other_module, too_far;
  SS_DestBtn_init(&b, 0, 0);
  SS_DestBtn_init(&other_module, 1, 0);
  SS_DestBtn_init(&too_far, 0, 128);
  EXPECT_EQ(0, SS_RTRRegister_setRegLock(&r, 1)) << "an empty record takes no lock";
  EXPECT_EQ(0, SS_RTRRegister_setXptHoldAttrBmp(&r, 0, 1)) << "nor a hold";
  EXPECT_EQ(0, SS_RTRRegister_setRegLabel(&r, "X", 1)) << "nor a label";
  EXPECT_EQ(0, SS_RTRRegister_setAddr(&r, &b, 8, 5));
  EXPECT_EQ(0, SS_RTRRegister_setAddr(&r, &other_module, 0, 5));
  EXPECT_EQ(0, SS_RTRRegister_setAddr(&r, &too_far, 0, 5));
  EXPECT_FALSE(SS_RTRRegister_isRegFilled(&r));
  ASSERT_EQ(1, SS_RTRRegister_setAddr(&r, &b, 0, 5));
  EXPECT_EQ(0, SS_RTRRegister_setXptHoldAttrBmp(&r, 128, 1));
  EXPECT_EQ(-1, SS_RTRRegister_getXptHoldAttrBmp(&r, 128));
  ASSERT_EQ(1, SS_RTRRegister_setRegLabel(&r, "ABCDEFGHIJ", 10));
  char label[16];
  EXPECT_EQ(8, SS_RTRRegister_getRegLabel(&r, label, sizeof label));
  EXPECT_STREQ("ABCDEFGH", label);
  ASSERT_EQ(1, SS_RTRRegister_setRegLock(&r, 1));
  EXPECT_EQ(0, SS_RTRRegister_setAddr(&r, &b, 1, 6)) << "a locked record refuses";
  EXPECT_EQ(0, SS_RTRRegister_setRegLabel(&r, "Y", 1));
  EXPECT_EQ(0, SS_RTRRegister_setXptHoldAttrBmp(&r, 0, 1));
  SS_Register view;
  SS_RTRRegister_initReg(&view, 1, &r);
  EXPECT_FALSE(SS_Register_delete(&view)) << "a filled, locked register is not deleted";
  // Deleting passes once the lock is off, and gives the label back as the register's own number,
  // 1, not as an empty string.
  SS_RTRRegister_setRegLock(&r, 0);
  EXPECT_TRUE(SS_Register_delete(&view));
  EXPECT_FALSE(SS_RTRRegister_isRegFilled(&r));
  EXPECT_EQ(1, SS_RTRRegister_getRegLabel(&r, label, sizeof label));
  EXPECT_STREQ("1", label);
}

TEST_F(RtrTest, CopyWithLabelFlagOnlyChangesTheLabel) {
  SS_RTRRegData a, b;
  SS_RTRRegister_init(&a, 1);
  SS_RTRRegister_init(&b, 2);
  SS_DestBtn btn;
  SS_DestBtn_init(&btn, 0, 4);
  SS_RTRRegister_setAddr(&a, &btn, 0, 11);
  SS_RTRRegister_setRegLabel(&a, "SRC", 3);
  SS_RTRRegister_setAddr(&b, &btn, 0, 22);
  // The third argument is the number of the destination register, from which an emptied record
  // takes its label. With the label flag alone the sources stay, so 22 remains.
  ASSERT_EQ(1, SS_RTRRegister_copy(&a, &b, 2, SS_EDIT_LABEL));
  EXPECT_EQ(22, SS_RTRRegister_getAddr(&b, &btn, 0));
  char label[9];
  SS_RTRRegister_getRegLabel(&b, label, 9);
  EXPECT_STREQ("SRC", label);
  // Contents of an empty source empty the destination, which takes the
  // label of its own number even though a label was copied too.
  SS_RTRRegData empty;
  SS_RTRRegister_init(&empty, 9);
  ASSERT_EQ(1, SS_RTRRegister_copy(&empty, &b, 2, SS_EDIT_BOTH));
  EXPECT_FALSE(SS_RTRRegister_isRegFilled(&b));
  SS_RTRRegister_getRegLabel(&b, label, 9);
  EXPECT_STREQ("2", label);
  SS_RTRRegister_setAddr(&b, &btn, 0, 22);
  SS_RTRRegister_setRegLock(&b, 1);
  EXPECT_EQ(0, SS_RTRRegister_copy(&a, &b, 2, SS_EDIT_BOTH)) << "a locked destination refuses";
}

// ---- the bank -----------------------------------------------------------------------------------------
TEST_F(RtrTest, FirstUseOfAnUnsetBankGivesFactoryContents) {
  const uint8_t* bank = Bank();
  SS_RTRRegion_getStrct();
  // Numbers in the bank are stored low byte first. The four bytes from 4 are the marker that says
  // whether the bank is open or valid.
  const uint8_t head[] = {0x02, 0, 0, 0, 0x63, 0x67, 0x6D, 0x50};
  EXPECT_EQ(0, std::memcmp(bank, head, sizeof head));
  const uint8_t size[] = {0x88, 0xEA, 0x02, 0x00};  // 191,112
  EXPECT_EQ(0, std::memcmp(bank + 12, size, sizeof size));
  EXPECT_EQ(100, bank[128]);
  // Register n at 136 + (n - 1) x 2,188, labels "1" to "100".
  for (int n : {1, 2, 99, 100}) {
    const uint8_t* rec = bank + 136 + (n - 1) * 2188;
    EXPECT_EQ(0, rec[0]);
    EXPECT_STREQ(std::to_string(n).c_str(), reinterpret_cast<const char*>(rec + 1));
    EXPECT_EQ(0xFF, rec[10]);
  }
  EXPECT_EQ(nullptr, SS_RTRRegion_getRegBlock(Data(), 100)) << "record 100 is never addressed";
  EXPECT_EQ(nullptr, SS_RTRRegion_getRegBlock(Data(), 0));
}

TEST_F(RtrTest, BankLeftOpenIsResetWhileAClosedOneIsKept) {
  uint8_t* bank = Bank();
  SS_RTRRegion_regBlockToFactory(bank);
  // Register 5 starts at 136 + 4 x 2,188 = 8,888. Writing its flag byte straight into the bank
  // lets the test see whether the next getStrct kept or reset the contents.
  bank[136 + 4 * 2188] = 0x01;  // register 5 filled
  SS_RTRRegion_getStrct();
  EXPECT_TRUE(SS_RTRRegister_isRegFilled(SS_RTRRegion_getRegBlock(Data(), 5)));
  SS_RTRRegion_initStrct();
  // An open marker means a change to the bank was begun and not finished, so its contents are
  // dropped for factory ones. initStrct makes the next getStrct look at the bank again.
  const uint32_t open = SS_REGBLOCK_OPEN;
  std::memcpy(bank + 4, &open, 4);
  SS_RTRRegion_getStrct();
  EXPECT_EQ(SS_REGBLOCK_VALID, SS_RTRRegBlock_getMarker(bank));
  EXPECT_FALSE(SS_RTRRegister_isRegFilled(SS_RTRRegion_getRegBlock(Data(), 5)));
}

// The setup maps the resume memory anew (or closes it): the region
// follows, a fresh bank getting its factory contents, and without one no
// register is addressed.  Register 3 lies at 136 + 2 x 2,188.
TEST_F(RtrTest, TheBankFollowsTheResumeMemoryAndIsGoneOnceClosed) {
  EXPECT_EQ(Bank() + 136 + 2 * 2188, reinterpret_cast<uint8_t*>(SS_RTRRegion_getRegBlock(Data(), 3)));
  std::vector<uint8_t> other(setup_layout::kRouterSnapOff + static_cast<size_t>(SS_RTR_BANK_BYTES), 0);
  uint8_t* const mine = SetupMasterResume;
  // The lookup below notices the new address without a region call in between and builds the bank
  // there, as the zero-filled memory carries no valid marker.
  SetupMasterResume = other.data();
  uint8_t* const bank = other.data() + setup_layout::kRouterSnapOff;
  EXPECT_EQ(bank + 136 + 2 * 2188, reinterpret_cast<uint8_t*>(SS_RTRRegion_getRegBlock(Data(), 3)));
  EXPECT_EQ(SS_REGBLOCK_VALID, SS_RTRRegBlock_getMarker(bank));
  EXPECT_STREQ("3", reinterpret_cast<const char*>(bank + 136 + 2 * 2188 + 1));
  SetupMasterResume = nullptr;
  EXPECT_EQ(nullptr, SS_RTRRegion_getRegBlock(Data(), 3));
  SS_RTRRegData copy;
  EXPECT_FALSE(SS_RTRRegion_copyRegBlock(3, &copy));
  SetupMasterResume = mine;
}

// ---- store, recall and undo ---------------------------------------------------------------------------
TEST_F(RtrTest, StoreCapturesTheRoutingOfEveryDelegatedDestination) {
  // route_ is keyed by destination and level, the level counted from 0. Button n delegates to
  // destination n + 1 unless deleg_ says otherwise; button 5 delegates nothing, so the source at
  // destination 6 must not be captured.
  route_[{1, 0}] = 7;  // button 0 -> destination 1
  route_[{1, 3}] = 9;
  route_[{3, 1}] = 1000;  // button 2 -> destination 3
  route_[{3, 2}] = 0x4000 | 12;  // the protect bit is not part of the source
  deleg_[5] = -1;                // button 5 delegates nothing
  route_[{6, 0}] = 44;
  ASSERT_EQ(1, SS_RTRRegion_store(Data(), 5));
  const uint8_t* rec = Bank() + 136 + 4 * 2188;
  EXPECT_EQ(0x01, rec[0]);
  auto src = [rec](int button, int level) { return rec[10 + (button * 8 + level) * 2] | rec[11 + (button * 8 + level) * 2] << 8; };
  EXPECT_EQ(7, src(0, 0));
  EXPECT_EQ(9, src(0, 3));
  EXPECT_EQ(1000, src(2, 1));
  EXPECT_EQ(12, src(2, 2));
  EXPECT_EQ(0xFFFF, src(5, 0)) << "no destination: uncertain";
  EXPECT_EQ(0xFFFF, src(0, 1)) << "no source routed: uncertain";
  EXPECT_EQ(5, SS_RTRRegion_getCurRegNo(Data()));
  EXPECT_EQ(1, SS_StoreStatus_getStat(SS_PhsRgn_getStoreStat(SS_RTRRegion_getStrct())));
  // A store queues two notices: the register's status, with register 5 in the fourth byte and 2 at
  // the end for filled, and the new current register. A store undo that empties the register ends
  // the status with 0.
  EXPECT_EQ(Tallies({0x80, 0x01, 0x00, 0x05, 0x02}), Drain(SS_RTRStatusCmd_getCmdTerm()));
  EXPECT_EQ(Tallies({0x80, 0x06, 0x05}), Drain(SS_RTRCurRegCmd_getCmdTerm()));
  EXPECT_TRUE(requests_.empty()) << "a store routes nothing";
}

TEST_F(RtrTest, RecallRoutesEveryCertainCrosspointLevelByLevel) {
  route_[{1, 0}] = 7;
  route_[{1, 3}] = 9;
  route_[{3, 1}] = 1000;
  ASSERT_EQ(1, SS_RTRRegion_store(Data(), 5));
  route_.clear();
  route_[{1, 0}] = 8;
  ASSERT_EQ(1, SS_RTRRegion_recall(Data(), 5));
  // Requests come button by button and level by level, one level per mask: level 3 gives 0x08.
  // Uncertain entries of the register produce none, so what is routed on those levels stays as it
  // is.
  const std::vector<Req> want = {{0x01, 1, 7}, {0x08, 1, 9}, {0x02, 3, 1000}};
  EXPECT_EQ(want, requests_);
  EXPECT_EQ(5, SS_RTRRegion_getCurRegNo(Data()));
  // A refused recall must not disturb the routing or add a request. Register 100 exists in the
  // bank but is out of reach, as the usable numbers end at 99.
  EXPECT_EQ(0, SS_RTRRegion_recall(Data(), 6)) << "an empty register is refused";
  EXPECT_EQ(0, SS_RTRRegion_recall(Data(), 100));
  EXPECT_EQ(want, requests_);
}

TEST_F(RtrTest, RecallLeavesHeldLevelsInhibitedButtonsAndSourcesAlone) {
  route_[{1, 0}] = 7;
  route_[{1, 3}] = 9;
  route_[{3, 1}] = 1000;
  route_[{4, 0}] = 2000;  // beyond the router bus's 1,024 sources
  route_[{5, 0}] = 15;
  route_[{6, 0}] = 16;
  ASSERT_EQ(1, SS_RTRRegion_store(Data(), 5));
  // The hold is added after the store because an empty register takes none. Of the six stored
  // crosspoints, level 3 of button 0 is held, button 2 disabled, source 2000 too high, button 4's
  // source inhibited and button 5 held, leaving source 7 at destination 1.
  ASSERT_EQ(1, SS_RTRRegion_setXptHoldAttrBmp(SS_RTRRegion_getStrct(), 5, 0, 0x08));  // button 0, level 3
  disabled_ = {3};            // button 2
  src_inhibit_ = {{4, 15}};   // button 4's source 15
  aux_hold_ = {5};            // button 5
  route_.clear();
  ASSERT_EQ(1, SS_RTRRegion_recall(Data(), 5));
  const std::vector<Req> want = {{0x01, 1, 7}};
  EXPECT_EQ(want, requests_);
}

TEST_F(RtrTest, RecallThenTwoUndosEndsAtTheRecalledRouting) {
  route_[{1, 0}] = 7;
  ASSERT_EQ(1, SS_RTRRegion_store(Data(), 5));
  route_[{1, 0}] = 3;
  ASSERT_EQ(1, SS_RTRRegion_store(Data(), 6));
  ASSERT_EQ(1, SS_RTRRegion_recall(Data(), 5));
  EXPECT_EQ(7, Routed(1, 0));
  // Undo swaps the saved and the current state, register number included. The first brings back
  // source 3 and register 6, the second source 7 and register 5.
  ASSERT_EQ(1, SS_RTRRegion_recallUndo_undoCancel(Data()));
  EXPECT_EQ(3, Routed(1, 0));
  EXPECT_EQ(6, SS_RTRRegion_getCurRegNo(Data()));
  ASSERT_EQ(1, SS_RTRRegion_recallUndo_undoCancel(Data()));
  EXPECT_EQ(7, Routed(1, 0));
  EXPECT_EQ(5, SS_RTRRegion_getCurRegNo(Data()));
}

TEST_F(RtrTest, NothingToUndoBeforeTheFirstRecallOrStore) {
  EXPECT_EQ(0, SS_RTRRegion_recallUndo_undoCancel(Data()));
  EXPECT_EQ(0, SS_RTRRegion_storeUndo_undoCancel(Data()));
  EXPECT_TRUE(requests_.empty());
}

TEST_F(RtrTest, StoreUndoEmptiesAFirstStoreAndQueuesStatusHoldAndLabel) {
  route_[{1, 0}] = 7;
  ASSERT_EQ(1, SS_RTRRegion_store(Data(), 5));
  DrainAll();
  ASSERT_EQ(1, SS_RTRRegion_storeUndo_undoCancel(Data()));
  EXPECT_FALSE(SS_RTRRegister_isRegFilled(SS_RTRRegion_getRegBlock(Data(), 5)));
  EXPECT_EQ(SS_REGBLOCK_VALID, SS_RTRRegBlock_getMarker(Bank())) << "the bank is closed again";
  EXPECT_EQ(2, SS_StoreStatus_getStat(SS_PhsRgn_getStoreStat(SS_RTRRegion_getStrct())));
  EXPECT_EQ(Tallies({0x80, 0x01, 0x00, 0x05, 0x00}), Drain(SS_RTRStatusCmd_getCmdTerm()));
  EXPECT_EQ(Tallies({0x80, 0x00, 0x00, 0x05, '5'}), Drain(SS_RTRLabelCmd_getCmdTerm()));
  const std::vector<std::vector<uint8_t>> holds = Drain(SS_XptHoldAttrCmd_getCmdTerm());
  // One notice per button: byte 5, counted from 0, is the button, 0 to 127, and the last byte its
  // hold bitmap, empty here.
  ASSERT_EQ(128u, holds.size());
  EXPECT_EQ(std::vector<uint8_t>({0x80, 0x07, 0x00, 0x05, 0x00, 0x00, 0x00}), holds.front());
  EXPECT_EQ(std::vector<uint8_t>({0x80, 0x07, 0x00, 0x05, 0x00, 0x7F, 0x00}), holds.back());
  // Undo again: the stored contents come back.
  ASSERT_EQ(1, SS_RTRRegion_storeUndo_undoCancel(Data()));
  SS_DestBtn b;
  SS_DestBtn_init(&b, 0, 0);
  EXPECT_EQ(7, SS_RTRRegister_getAddr(SS_RTRRegion_getRegBlock(Data(), 5), &b, 0));
}

TEST_F(RtrTest, ALockedRegisterRefusesStoreAndStoreUndo) {
  route_[{1, 0}] = 7;
  ASSERT_EQ(1, SS_RTRRegion_store(Data(), 5));
  // Locking works now because the store filled the register. The routing then moves to 8 so that a
  // store or undo that slipped through would show in the register.
  ASSERT_EQ(1, SS_RTRRegion_setLock(SS_RTRRegion_getStrct(), 5, 1));
  route_[{1, 0}] = 8;
  EXPECT_EQ(0, SS_RTRRegion_store(Data(), 5));
  EXPECT_EQ(0, SS_RTRRegion_storeUndo_undoCancel(Data()));
  SS_DestBtn b;
  SS_DestBtn_init(&b, 0, 0);
  EXPECT_EQ(7, SS_RTRRegister_getAddr(SS_RTRRegion_getRegBlock(Data(), 5), &b, 0));
}

// A register file loaded into register 5 while a store reads the routing
// (the load replaces the register between the store's start and its
// write): the store writes the sources it read, and the loaded label and
// hold byte stay.
TEST_F(RtrTest, StoreDuringAFileLoadKeepsTheLoadedLabelAndHolds) {
  route_[{1, 0}] = 7;
  route_[{3, 2}] = 12;
  // The replacement hook captures nothing, so it reaches its state through statics. loaded is
  // cleared below because a static keeps its value when the test is run again in one process.
  static bool loaded;
  static std::map<std::pair<int, int>, int>* routes;
  loaded = false;
  routes = &route_;
  Snapshot_Links().RouterGetRtXptInfo = [](int level, int dest, int* src, int* on_air) {
    if (!loaded) {
      // Set before the load so that it runs just once, at the store's first routing query, when
      // the store has begun but not yet written.
      loaded = true;
      SS_RTRRegData file;
      SS_RTRRegister_init(&file, 5);
      SS_DestBtn b0;
      SS_DestBtn_init(&b0, 0, 0);
      SS_RTRRegister_setAddr(&file, &b0, 1, 33);
      SS_RTRRegister_setXptHoldAttrBmp(&file, 4, 0x21);
      SS_RTRRegister_setRegLabel(&file, "FILE", 4);
      SS_RTRRegData local;
      SS_RTRRegion_stageBegin(5, &local);
      local = file;
      SS_RTRRegion_stageEnd(true);
    }
    *on_air = 0;
    // The hook receives levels counted from 1 while the route table counts from 0. A source of 0
    // means nothing is routed, and the store turns it into 0xFFFF.
    auto it = routes->find({dest, level - 1});
    *src = it == routes->end() ? 0 : it->second;
    return 0;
  };
  ASSERT_EQ(1, SS_RTRRegion_store(Data(), 5));
  ASSERT_TRUE(loaded);
  const uint8_t* rec = Bank() + 136 + 4 * 2188;
  auto src = [rec](int button, int level) { return rec[10 + (button * 8 + level) * 2] | rec[11 + (button * 8 + level) * 2] << 8; };
  EXPECT_EQ(0x01, rec[0]);
  EXPECT_EQ(0, std::memcmp(rec + 1, "FILE\0", 5)) << "the loaded label";
  EXPECT_EQ(0x21, rec[2058 + 4]) << "the loaded hold byte of button 4";
  EXPECT_EQ(7, src(0, 0));
  EXPECT_EQ(0xFFFF, src(0, 1)) << "the store's routing replaces the loaded sources";
  EXPECT_EQ(12, src(2, 2));
}

TEST_F(RtrTest, ContentsWritesFillAsFarAsTheDataReaches) {
  struct Case {
    int bytes, buttons;
  } const cases[] = {{2048, 128}, {1024, 64}, {3, 0}};
  for (const Case& c : cases) {
    // Each case starts from factory contents, so what the data does not reach reads 0xFFFF and not
    // sources of the case before.
    SS_RTRRegion_regBlockToFactory(Bank());
    std::vector<uint8_t> data(static_cast<size_t>(c.bytes));
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
      // Contents arrive high byte first, the opposite of the record. A button takes 8 levels x 2 =
      // 16 bytes, so 1,024 bytes fill 64 buttons, while 3 bytes complete none.
      data[i] = static_cast<uint8_t>((i / 2) >> 8);
      data[i + 1] = static_cast<uint8_t>(i / 2);
    }
    ASSERT_EQ(1, SS_RTRRegion_setContents(SS_RTRRegion_getStrct(), 9, 0, data.data(), c.bytes));
    const SS_RTRRegData* r = SS_RTRRegion_getRegBlock(Data(), 9);
    for (int button = 0; button < 128; ++button) {
      SS_DestBtn b;
      SS_DestBtn_init(&b, 0, button);
      const int want = button < c.buttons ? button * 8 + 3 : (c.bytes >= 2 ? 0xFFFF : -1);
      ASSERT_EQ(want, SS_RTRRegister_getAddr(r, &b, 3)) << c.bytes << " bytes, button " << button;
    }
  }
  EXPECT_EQ(0, SS_RTRRegion_setContents(SS_RTRRegion_getStrct(), 9, 1, nullptr, 0)) << "module 1 does not exist";
}

// ---- through the snapshot operations -------------------------------------------------------------------
TEST_F(RtrTest, SnapshotOperationsOnTheRtrRegionReachTheRouterEngine) {
  REGION_SELECT sel;
  SS_RgnGrp_init(&sel);
  // Id 50 is the router region, so the general snapshot calls end up in the router engine: level 4
  // of destination 2 gives the mask 0x10 in the request.
  SS_RgnGrp_addRgn(&sel, 50);
  route_[{2, 4}] = 321;  // button 1, level 4
  const SS_Attr none = {};
  ASSERT_TRUE(SS_SnapShot_store(SS_SnapShot_getStrct(), &sel, 12, nullptr, &none));
  route_.clear();
  route_[{2, 4}] = 5;
  ASSERT_TRUE(SS_SnapShot_recall(&sel, 12, nullptr, nullptr));
  std::vector<Req> want = {{0x10, 2, 321}};
  EXPECT_EQ(want, requests_);
  EXPECT_FALSE(SS_SnapShot_recall(&sel, 13, nullptr, nullptr)) << "register 13 is empty";
  // The undo routes back source 5, set between the store and the recall. The refused recall of
  // register 13 in between must not replace what the undo returns to.
  SS_SnapShot_recallUndo(&sel);
  want.push_back({0x10, 2, 5});
  EXPECT_EQ(want, requests_) << "the undo routes back what was there";
  ASSERT_TRUE(SS_SnapShot_delete(&sel, 12));
  EXPECT_FALSE(SS_RTRRegister_isRegFilled(SS_RTRRegion_getRegBlock(Data(), 12)));
  // In snapshot mode the table gives the router region; in effect mode the adapter.
  NU_GlblMode m;
  NU_GlblMode_init(&m);
  NU_GlblMode_toSnapshotMode(&m);
  EXPECT_EQ(SS_RTRRegion_getStrct(), SS_Region_getPhsRgn(50, &m));
  char name[8];
  SS_PhsRgn_getName(SS_RTRRegion_getStrct(), name, sizeof name);
  EXPECT_STREQ("RTR", name);
  EXPECT_EQ(100, SS_PhsRgn_getRegNum(SS_RTRRegion_getStrct()));
  PHS_REGION_SELECT psel;
  SS_PhsRegionSelect_init(&psel);
  SS_PhsRgn_ovwtRgnSel(SS_RTRRegion_getStrct(), &psel);
  EXPECT_EQ(0x0100, psel.panel);
}

TEST_F(RtrTest, BlockSwapThroughTheRegionExchangesRegisters) {
  route_[{1, 0}] = 7;
  ASSERT_EQ(1, SS_RTRRegion_store(Data(), 2));
  // Swaps the block from 2 to 2 with the one starting at 8. Register 8 was empty, so 2 ends up
  // empty and takes the label of its own number, not the "8" of its partner.
  ASSERT_TRUE(SS_PhsRgn_swapRegs(SS_RTRRegion_getStrct(), 2, 2, 8, SS_EDIT_BOTH));
  EXPECT_FALSE(SS_RTRRegister_isRegFilled(SS_RTRRegion_getRegBlock(Data(), 2)));
  SS_DestBtn b;
  SS_DestBtn_init(&b, 0, 0);
  EXPECT_EQ(7, SS_RTRRegister_getAddr(SS_RTRRegion_getRegBlock(Data(), 8), &b, 0));
  char label[9];
  SS_RTRRegister_getRegLabel(SS_RTRRegion_getRegBlock(Data(), 2), label, 9);
  EXPECT_STREQ("2", label);
  ASSERT_TRUE(SS_PhsRgn_swapRegs(SS_RTRRegion_getStrct(), 8, 8, 2, SS_EDIT_BOTH)) << "the temporary was given back";
}

}  // namespace
