// Shot box registers: the record against hand-worked offsets, the banks,
// the shot box and master regions' recall and store, and the menu
// commands of sub-types 13 and 15 as bytes.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "menu_if/menu_codec.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "common/dbgfunc.h"
#include "common/syshooks.h"
#include "snapshot/sb_cmd.h"
#include "snapshot/sb_debug.h"
#include "snapshot/sb_region.h"
#include "snapshot/ss_install.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_region.h"
#include "snapshot/ss_state.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One recall as the replaced link received it. The record is kept as a pointer, not as bytes, so a
// test that reads its contents depends on the recall's own record still being intact when it
// looks.
struct Post {
  const void* record;
  int master;
  int mode;
};

// The fixture swaps the global setup buffers and the snapshot links for its own. The link lambdas
// capture nothing, so they reach the running test through Self(), which is valid between SetUp and
// TearDown.
class SbTest : public ::testing::Test {
 protected:
  static SbTest*& Self() {
    static SbTest* self = nullptr;
    return self;
  }
  void SetUp() override {
    // Set before the links are installed, because every lambda below dereferences it.
    Self() = this;
    // Zero-filled, so the bank's state word at offset 4 is unset and the first
    // SB_SbRegion_getStrct() resets the bank. The size stops where the router snapshots start,
    // which leaves room for the bank at kShotBoxOff.
    resume_.assign(setup_layout::kRouterSnapOff, 0);
    // Must stay larger than 9865, the byte through which the recall test sets the mode that a
    // recall posts.
    eng_.assign(16384, 0);
    saved_resume_ = SetupMasterResume;
    saved_eng_ = SetupMasterEngBuf;
    SetupMasterResume = resume_.data();
    SetupMasterEngBuf = eng_.data();
    SB_SbRegion_initStrct();
    MSS_MssRegion_initStrct();
    MSS_MeffRegion_initStrct();
    SS_RgnGrp_initStates();
    SnapshotLinks& l = Snapshot_Links();
    // Stands in for the hand-over of a recall: the record, the master flag and the mode go to
    // posts_ in call order, so posts_[1] is the second recall of a test.
    l.TLSB_SendRecall = [](const void* r, int master, uint8_t mode) { Self()->posts_.push_back({r, master, mode}); };
    // Reading and setting the region selection both work on common_. A test can therefore preset
    // the selection, run a recall and look at what the recall left there.
    l.NU_RgnSelector_getRgnGrp = [](REGION_SELECT* out) { *out = Self()->common_; };
    l.NU_RgnSelector_setRgnGrp = [](const REGION_SELECT* sel) {
      Self()->common_ = *sel;
      ++Self()->selections_;
    };
    l.NU_TenKey_initMasterMode = [] { ++Self()->master_modes_; };
    SS_RgnGrp_init(&common_);
    // A tally still queued from an earlier test would be counted by this one, since the processors
    // outlive the fixture. Draining comes last, when the buffers and links that a tally may read
    // are in place.
    DrainAll();
  }
  void TearDown() override {
    // Drained while the test's buffers and links are still installed. The links are reset before
    // Self() becomes null, as a lambda called after that would dereference null.
    DrainAll();
    Snapshot_ResetLinks();
    SB_SbRegion_initStrct();
    MSS_MssRegion_initStrct();
    MSS_MeffRegion_initStrct();
    SetupMasterResume = saved_resume_;
    SetupMasterEngBuf = saved_eng_;
    Self() = nullptr;
  }

  // The processors emptied before and after each test. A test that checks the tallies of another
  // processor has to add it here, or it may see what an earlier test queued.
  static std::vector<Menu_CmdProc*> AllProcs() {
    return {SB_ShotBoxLabelCmd_initCmdProc(),   SB_ShotBoxAttrCmd_initCmdProc(),
            SB_ShotBoxContentsCmd_initCmdProc(), SB_ShotBoxRecallCmd_initCmdProc(),
            SB_ShotBoxCurRegCmd_initCmdProc(),  SB_ShotBoxContentsKssCmd_initCmdProc(),
            MSS_MasterLabel_initCmdProc(),      MSS_MasterAttribute_initCmdProc(),
            MSS_MasterContents_initCmdProc(),   MSS_MasterCurrentRegister_initCmdProc()};
  }
  static void DrainAll() {
    for (Menu_CmdProc* p : AllProcs()) Tallies(p);
  }
  // Every queued tally of a processor (register field and payload).
  static std::vector<Bytes> Tallies(Menu_CmdProc* p) {
    // Calls createTally until it returns a negative length with `more` false. A negative length
    // with `more` true goes on, and so does a tally with `more` false, so at least one further
    // call follows the last tally. The guard ends the loop after 300 calls if a processor keeps
    // reporting more.
    std::vector<Bytes> out;
    uint8_t buf[512];
    for (int guard = 0; guard < 300; ++guard) {
      bool more = false;
      const int n = p->createTally(buf, sizeof buf, &more);
      if (n >= 0) out.emplace_back(buf, buf + n);
      if (!more && n < 0) break;
    }
    return out;
  }

  const SS_PhsRgn* Sb() { return SB_SbRegion_getStrct(); }
  uint8_t* SbBank() { return resume_.data() + setup_layout::kShotBoxOff; }
  // Records start 136 bytes into the bank and are 1274 bytes apart. That is 54 entries of 22 bytes
  // (1188), a 9-byte label, one attribute byte and 76 bytes of padding. Record 99 thus starts at
  // 136 + 99 * 1274 = 126262.
  const uint8_t* SbRecord(int n) { return SbBank() + 136 + n * 1274; }

  std::vector<uint8_t> resume_, eng_;
  uint8_t* saved_resume_ = nullptr;
  uint8_t* saved_eng_ = nullptr;
  std::vector<Post> posts_;
  REGION_SELECT common_;
  int selections_ = 0, master_modes_ = 0;
};

// Copies the four bytes because a bank offset need not be aligned for a direct 32-bit read. The
// result is in the host's byte order.
uint32_t Word(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Register 1..99 of `region` gets {target, register} on the given logical regions.
void Assign(const SS_PhsRgn* region, int n, std::initializer_list<std::array<int, 3>> entries) {
  // Writes straight into the bank's register, without the open and close that a store makes. The
  // key index is fixed at 8, so a key-snapshot entry made here sets the target but no key
  // register; the debugger dump test relies on this.
  SB_SbRegister_1* r = SB_SbRegion_getSbReg(region, n);
  for (const auto& e : entries) SB_SbRegister_regAssign(r, n, e[0], e[1], static_cast<uint16_t>(e[2]), 8);
}

// ---- the record ----------------------------------------------------------------------------------
TEST_F(SbTest, RecordFieldsLieAtTheirOffsets) {
  SB_SbRegister_1 r;
  SB_SbRegister_init(&r, 12);
  // The record is read as raw bytes, so a change in field order or packing fails here even when
  // all accessors still agree with each other.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
  EXPECT_EQ(0, std::memcmp(b + 1188, "12\0\0\0\0\0\0\0", 9));
  // Entry n starts at n * 22: region in byte 0, the 16-bit register number in bytes 2 and 3, the
  // target in byte 4, and the 16-bit key registers from byte 6. An unassigned number is 0xFFFF.
  EXPECT_EQ(7, b[7 * 22]) << "entry 7 holds region 7";
  EXPECT_EQ(0xFF, b[7 * 22 + 2]);
  EXPECT_EQ(0xFF, b[7 * 22 + 3]);
  SB_SbRegister_regAssign(&r, 12, 5, SB_EXEC_SNAPSHOT, 0x0203, 8);
  // The number is stored low byte first: 0x0203 becomes 03 at byte 112 and 02 at byte 113.
  EXPECT_EQ(0x03, b[5 * 22 + 2]);
  EXPECT_EQ(0x02, b[5 * 22 + 3]);
  EXPECT_EQ(1, b[5 * 22 + 4]);
  SB_SbRegister_regAssign(&r, 12, 0, SB_EXEC_KSS, 4, 2);
  EXPECT_EQ(3, b[4]);
  EXPECT_EQ(0xFF, b[2]) << "a key-snapshot entry has no register number";
  // Key index 2 lies at 6 + 2 * 2 = byte 10 of the entry. The value 4 is checked in its low byte.
  EXPECT_EQ(4, b[6 + 2 * 2]);
  SB_SbRegister_setRegLabel(&r, "CAMERA-ONE+");
  EXPECT_EQ(0, std::memcmp(b + 1188, "CAMERA-O\0", 9)) << "a label of 12 characters keeps its first 8";
  // The lock takes hold because entries 0 and 5 are filled by now. With it set, the auto-run call
  // changes nothing and the attribute stays 1; after unlocking, the same call gives 2.
  SB_SbRegister_setRegLock(&r, true);
  SB_SbRegister_setRegAutoRun(&r, true);
  EXPECT_EQ(0x01, b[1197]) << "a locked register keeps its auto-run";
  SB_SbRegister_setRegLock(&r, false);
  SB_SbRegister_setRegAutoRun(&r, true);
  EXPECT_EQ(0x02, b[1197]);
}

TEST_F(SbTest, RecordRules) {
  SB_SbRegister_1 r;
  SB_SbRegister_init(&r, 7);
  SB_SbRegister_setRegLock(&r, true);
  EXPECT_FALSE(SB_SbRegister_isRegLocked(&r)) << "an empty register cannot be locked";
  SB_SbRegister_regAssign(&r, 7, 3, SB_EXEC_EFFECT, 9, 8);
  SB_SbRegister_setRegLabel(&r, "A");
  SB_SbRegister_setRegAutoRun(&r, true);
  // Entry 3 was the one filled entry, so assigning SB_EXEC_NONE to it empties the whole register.
  // That also drops the label "A" and the auto-run, while the number 9 passed along is not used.
  SB_SbRegister_regAssign(&r, 7, 3, SB_EXEC_NONE, 9, 8);
  EXPECT_FALSE(SB_SbRegister_isRegFilled(&r));
  EXPECT_STREQ("7", SB_SbRegister_getRegLabel(&r)) << "emptied: the label returns to the number";
  EXPECT_FALSE(SB_SbRegister_getRegAutoRun(&r));

  // A key-snapshot assignment with key index 8 leaves the key registers.
  SB_SbRegister_regAssign(&r, 7, 1, SB_EXEC_KSS, 2, 0);
  // Indexes 0 to 7 name one key, and 8 stands for none of them. Key 0 therefore keeps the 2 from
  // the line before, and the entry's plain number stays unset because a key snapshot does not use
  // it.
  SB_SbRegister_regAssign(&r, 7, 1, SB_EXEC_KSS, 4, 8);
  EXPECT_EQ(2, SB_SbRegBody_GetRegNo_Kss(&r.body[1], 0));
  EXPECT_EQ(SB_REG_NONE, r.body[1].regNo);

  // Locked: no assignment, deletion, label change; copying onto it refused.
  SB_SbRegister_setRegLabel(&r, "KEEP");
  SB_SbRegister_setRegLock(&r, true);
  SB_SbRegister_regAssign(&r, 7, 2, SB_EXEC_SNAPSHOT, 5, 8);
  EXPECT_EQ(SB_EXEC_NONE, r.body[2].execTarget);
  EXPECT_EQ(0, SB_SbRegister_deleteReg(&r, 7));
  SB_SbRegister_setRegLabel(&r, "OTHER");
  EXPECT_STREQ("KEEP", SB_SbRegister_getRegLabel(&r));
  SB_SbRegister_1 src;
  SB_SbRegister_init(&src, 1);
  SB_SbRegister_regAssign(&src, 1, 4, SB_EXEC_SNAPSHOT, 11, 8);
  // The target's lock decides here: the source is filled and unlocked, and the copy still returns
  // 0.
  EXPECT_EQ(0, SB_SbRegister_copyReg(&src, &r, 7, SS_EDIT_BOTH));

  // Copying with flags 0 still takes LOCK and AUTORUN of the source.
  SB_SbRegister_setRegAutoRun(&src, true);
  SB_SbRegister_setRegLock(&src, true);
  SB_SbRegister_1 dst;
  SB_SbRegister_init(&dst, 9);
  // With flags 0 neither entries nor label are copied, so dst ends locked and empty with its own
  // number as label. SB_SbRegister_setRegLock() would refuse that state, but a copy can produce
  // it.
  EXPECT_EQ(1, SB_SbRegister_copyReg(&src, &dst, 9, 0));
  EXPECT_EQ(SB_ATTR_LOCK | SB_ATTR_AUTORUN, dst.attr);
  EXPECT_FALSE(SB_SbRegister_isRegFilled(&dst));
  EXPECT_STREQ("9", SB_SbRegister_getRegLabel(&dst));
}

TEST_F(SbTest, BankFactoryAndOpenNesting) {
  // Called for its effect: the first access finds the zeroed bank and writes the header and the
  // 100 numbered registers that the next lines read as bytes.
  Sb();
  const uint8_t* bank = SbBank();
  EXPECT_EQ(1u, Word(bank));
  // The word at offset 4 tells whether the bank is closed. 0x506D6763 means closed and valid, and
  // its bitwise complement 0xAF92989C means an edit is open.
  EXPECT_EQ(0x506D6763u, Word(bank + 4)) << "an unset bank is reset on first use";
  EXPECT_EQ(191112u, Word(bank + 12));
  EXPECT_EQ(100u, Word(bank + 128));
  EXPECT_STREQ("0", reinterpret_cast<const char*>(SbRecord(0) + 1188));
  EXPECT_STREQ("99", reinterpret_cast<const char*>(SbRecord(99) + 1188));
  SB_SbRegion_openRegBlock(Sb());
  SB_SbRegion_openRegBlock(Sb());
  // Two opens and one close leave the depth at 1, so the bank is still marked open. The second
  // close brings it to 0 and restores the valid word.
  SB_SbRegion_closeRegBlock(Sb());
  EXPECT_EQ(0xAF92989Cu, Word(bank + 4));
  SB_SbRegion_closeRegBlock(Sb());
  EXPECT_EQ(0x506D6763u, Word(bank + 4));
  SB_SbRegion_closeRegBlock(Sb());
  EXPECT_EQ(0x506D6763u, Word(bank + 4)) << "a close without an open is ignored";
}

// The menu's thread and a file load open and close the bank at the same
// time: no nesting is lost, so the bank ends closed and valid, and an
// edit still open at the end keeps it marked open.
TEST_F(SbTest, OpenNestingHoldsAcrossThreads) {
  // Made by one thread before the others start, so this test exercises the nesting count and not
  // the first reset of the bank.
  Sb();
  const uint8_t* bank = SbBank();
  SB_SbRegion_openRegBlock(Sb());  // a long edit of a third thread
  // Each pass is balanced, so the two threads add nothing to the depth of 1 held by the long edit.
  // A lost increment or decrement would leave the depth wrong, and one of the two checks after the
  // joins could then see the wrong word.
  auto edits = [this] {
    for (int i = 0; i < 20000; ++i) {
      SB_SbRegion_openRegBlock(Sb());
      SB_SbRegion_closeRegBlock(Sb());
    }
  };
  std::thread a(edits), b(edits);
  a.join();
  b.join();
  EXPECT_EQ(0xAF92989Cu, Word(bank + 4)) << "the long edit still has the bank open";
  SB_SbRegion_closeRegBlock(Sb());
  EXPECT_EQ(0x506D6763u, Word(bank + 4));
}

// ---- recall and store ------------------------------------------------------------------------------
TEST_F(SbTest, RecallSelectsTheEffectRegionsAndPostsTheRecord) {
  EXPECT_EQ(0, SB_ShotBox_recall(4)) << "empty";
  // Registers run from 1 to 99, so 100 is refused like an empty one: no post, no change of
  // selection, and the current register stays -1, which means none.
  EXPECT_EQ(0, SB_ShotBox_recall(100));
  EXPECT_TRUE(posts_.empty());
  EXPECT_EQ(0, selections_);
  EXPECT_EQ(-1, SB_SbRegion_getCurRegNo(Sb()));

  Assign(Sb(), 4, {{1, SB_EXEC_EFFECT, 3}, {20, SB_EXEC_EFFECT, 8}, {2, SB_EXEC_SNAPSHOT, 5}});
  // A recall passes this byte on as its mode. The other tests leave it at 0, which is why the
  // master recall expects mode 0.
  eng_[9865] = 1;  // Recall_Mode
  EXPECT_EQ(1, SB_ShotBox_recall(4));
  ASSERT_EQ(1u, posts_.size());
  // A copy of the register as it stood, not the register a load rewrites.
  ASSERT_NE(SB_SbRegion_getSbReg(Sb(), 4), posts_[0].record);
  // The address differs and the bytes are equal, which together show that a copy was posted.
  EXPECT_EQ(0, std::memcmp(SB_SbRegion_getSbReg(Sb(), 4), posts_[0].record, sizeof(SB_SbRegister_1)));
  EXPECT_EQ(0, posts_[0].master);
  EXPECT_EQ(1, posts_[0].mode);
  EXPECT_TRUE(SS_RgnGrp_includes(&common_, 1));
  EXPECT_TRUE(SS_RgnGrp_includes(&common_, 20));
  EXPECT_FALSE(SS_RgnGrp_includes(&common_, 2)) << "the shot box selects its effect regions";
  EXPECT_EQ(4, SB_SbRegion_getCurRegNo(Sb()));
  EXPECT_EQ(0, master_modes_);
  EXPECT_FALSE(SB_SbRegion_UndoEnabled());

  // Only snapshot entries: an empty selection, the recall still posted.
  Assign(Sb(), 5, {{2, SB_EXEC_SNAPSHOT, 5}});
  // The selection is replaced and not added to: regions 1 and 20 from the recall of register 4 are
  // gone afterwards.
  EXPECT_EQ(1, SB_ShotBox_recall(5));
  EXPECT_EQ(2u, posts_.size());
  EXPECT_TRUE(SS_RgnGrp_isEmpty(&common_));
}

TEST_F(SbTest, MasterRecallKeepsMasterSelectedAndFlagsTheMasterSnapshot) {
  const SS_PhsRgn* mss = MSS_MssRegion_getStrct();
  // Region 0 carries a snapshot and region 5 an effect. After the recall region 0 is selected and
  // region 5 is not, the reverse of what a shot box recall does with these two targets.
  Assign(mss, 9, {{0, SB_EXEC_SNAPSHOT, 12}, {5, SB_EXEC_EFFECT, 2}});
  // Region 54 stands for the master and lies past the 54 entries (0 to 53) of a record. It
  // survives the recall, while the unrelated region 3 is dropped.
  SS_RgnGrp_addRgn(&common_, 54);
  SS_RgnGrp_addRgn(&common_, 3);
  EXPECT_EQ(1, MSS_MssRegion_recall(mss, 9));
  ASSERT_EQ(1u, posts_.size());
  EXPECT_EQ(1, posts_[0].master);
  EXPECT_EQ(0, posts_[0].mode);
  EXPECT_EQ(1, master_modes_);
  EXPECT_TRUE(SS_RgnGrp_includes(&common_, 54));
  EXPECT_TRUE(SS_RgnGrp_includes(&common_, 0));
  EXPECT_FALSE(SS_RgnGrp_includes(&common_, 3));
  EXPECT_FALSE(SS_RgnGrp_includes(&common_, 5));

  const SS_PhsRgn* meff = MSS_MeffRegion_getStrct();
  Assign(meff, 9, {{5, SB_EXEC_EFFECT, 2}});
  // Posted with master flag 0, unlike the master snapshot above, but the current register is still
  // kept in the master effect's own region.
  EXPECT_EQ(1, MSS_MeffRegion_recall(meff, 9));
  EXPECT_EQ(0, posts_[1].master) << "the master effect goes as a shot box recall";
  EXPECT_EQ(9, SB_SbRegion_getCurRegNo(meff));
}

TEST_F(SbTest, DisposableRecallUsesTheHandedRecord) {
  SB_SbRegister_1 rec;
  SB_SbRegister_init(&rec, 1);
  SB_SbRegister_regAssign(&rec, 1, 7, SB_EXEC_SNAPSHOT, 3, 8);
  // No bank register is filled, so everything posted comes from the record handed in. Region 7
  // ends up selected although its entry is a snapshot, which SB_ShotBox_recall() would leave
  // unselected.
  EXPECT_EQ(1, SB_ShotBox_recallDisposable(&rec, 1));
  ASSERT_EQ(1u, posts_.size());
  EXPECT_EQ(0, std::memcmp(&rec, posts_[0].record, sizeof rec));
  EXPECT_TRUE(SS_RgnGrp_includes(&common_, 7));
}

TEST_F(SbTest, AssignmentRecallExpandsTheCurrentSelectionIntoARecordOfItsOwn) {
  SS_RgnGrp_addRgn(&common_, 2);
  SS_RgnGrp_addRgn(&common_, 21);
  // Region 255 stands for every region selected at the time, here 2 and 21, and both get number 4.
  // The second row names region 1 itself, and the selection afterwards holds 1, 2 and 21.
  const SB_DspoAssign a[] = {{255, SB_EXEC_EFFECT, 4, 8}, {1, SB_EXEC_EFFECT, 9, 8}};
  EXPECT_EQ(1, SB_ShotBox_recallAssigns(a, 2, SB_EXEC_EFFECT));
  ASSERT_EQ(1u, posts_.size());
  const auto* rec = static_cast<const SB_SbRegister_1*>(posts_[0].record);
  EXPECT_EQ(4, rec->body[2].regNo);
  EXPECT_EQ(4, rec->body[21].regNo);
  EXPECT_EQ(9, rec->body[1].regNo);
  EXPECT_EQ(SB_EXEC_NONE, rec->body[0].execTarget);
  for (int r : {1, 2, 21}) EXPECT_TRUE(SS_RgnGrp_includes(&common_, r)) << r;
  // A second recall with other values: it has to use another record, because the first may still
  // be waiting to be carried out. `rec` is read again below to show that its entry 2 still holds
  // 4.
  const SB_DspoAssign b[] = {{3, SB_EXEC_EFFECT, 5, 8}};
  EXPECT_EQ(1, SB_ShotBox_recallAssigns(b, 1, SB_EXEC_EFFECT));
  ASSERT_EQ(2u, posts_.size());
  EXPECT_NE(posts_[0].record, posts_[1].record) << "the first record is not rewritten under its recall";
  EXPECT_EQ(4, rec->body[2].regNo);
}

TEST_F(SbTest, StoreReplacesOnlyItsTargetsEntries) {
  Assign(Sb(), 6, {{2, SB_EXEC_SNAPSHOT, 5}, {20, SB_EXEC_EFFECT, 8}});
  // No selected region has a current register: the effect entries go.
  EXPECT_EQ(1, SB_ShotBox_store(6, SB_EXEC_EFFECT));
  const SB_SbRegister_1* r = SB_SbRegion_getSbReg(Sb(), 6);
  EXPECT_EQ(SB_EXEC_SNAPSHOT, r->body[2].execTarget);
  EXPECT_EQ(SB_EXEC_NONE, r->body[20].execTarget);
  EXPECT_EQ(6, SB_SbRegion_getCurRegNo(Sb()));
  EXPECT_EQ(0x506D6763u, Word(SbBank() + 4)) << "closed again";

  SB_SbRegister_setRegLabel(SB_SbRegion_getSbReg(Sb(), 6), "NEWS");
  // Takes away the last filled entry. The store then applies the same rule as a direct assignment:
  // an empty register loses its label "NEWS" and shows its number.
  EXPECT_EQ(1, SB_ShotBox_store(6, SB_EXEC_SNAPSHOT));
  EXPECT_FALSE(SB_SbRegister_isRegFilled(r));
  EXPECT_STREQ("6", r->label) << "emptied by the store: the label returns to the number";

  Assign(Sb(), 8, {{2, SB_EXEC_SNAPSHOT, 5}});
  SB_SbRegister_setRegLock(SB_SbRegion_getSbReg(Sb(), 8), true);
  // Locked register and number out of range both return 0.
  EXPECT_EQ(0, SB_ShotBox_store(8, SB_EXEC_SNAPSHOT));
  EXPECT_EQ(0, SB_ShotBox_store(100, SB_EXEC_SNAPSHOT));
}

// ---- menu commands ----------------------------------------------------------------------------------
Bytes Reg2(int n, Bytes payload = {}) {
  // One sized copy (GCC 12 at -O2 warns a false bound on an insert after
  // the head's list).
  return testutil::Cat({static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}, payload);
}
// The first argument of interpret() chooses between a write (true) and a read request (false). Its
// answer tells whether the command was accepted, and the data follows separately through
// createTally().
bool Write(Menu_CmdProc* p, const Bytes& b) { return p->interpret(true, b.data(), static_cast<int>(b.size())); }
bool Read(Menu_CmdProc* p, const Bytes& b) { return p->interpret(false, b.data(), static_cast<int>(b.size())); }

TEST_F(SbTest, ShotBoxContentsWriteAndTally) {
  Menu_CmdProc* c = SB_ShotBoxContentsCmd_initCmdProc();
  // Auto-run alone on an empty register: stays off, no entry changes.
  EXPECT_TRUE(Write(c, Reg2(3, {1})));
  EXPECT_FALSE(SB_SbRegister_getRegAutoRun(SB_SbRegion_getSbReg(Sb(), 3)));
  // ME1 snapshot 0x0102, ME2 effect 7, ME3 code 9 (none), P/P key snapshot.
  EXPECT_TRUE(Write(c, Reg2(3, {1, 1, 0x01, 0x02, 2, 0, 7, 9, 0, 4, 3, 0, 5})));
  const SB_SbRegister_1* r = SB_SbRegion_getSbReg(Sb(), 3);
  EXPECT_EQ(0x0102, r->body[0].regNo);
  EXPECT_EQ(SB_EXEC_EFFECT, r->body[1].execTarget);
  EXPECT_EQ(SB_EXEC_NONE, r->body[2].execTarget);
  EXPECT_EQ(SB_EXEC_KSS, r->body[5].execTarget);
  EXPECT_TRUE(SB_SbRegister_getRegAutoRun(r));
  EXPECT_EQ(0, Write(c, Reg2(3)) ? 1 : 0) << "an empty payload is refused";

  auto t = Tallies(c);
  ASSERT_EQ(1u, t.size());
  // Two register bytes, the auto-run byte and 49 blocks of three: 150 bytes, even though the write
  // carried four blocks.
  ASSERT_EQ(2u + 1 + 49 * 3, t[0].size());
  const Bytes head{0, 3, 1, 1, 0x01, 0x02, 2, 0, 7, 0, 0, 0, 3, 0, 0};
  EXPECT_EQ(head, Bytes(t[0].begin(), t[0].begin() + 15)) << "a key-snapshot entry reports number 0";
  // The label and attribute changed with the register filling.
  EXPECT_EQ(1u, Tallies(SB_ShotBoxAttrCmd_initCmdProc()).size());

  EXPECT_TRUE(Read(c, Reg2(0)));
  EXPECT_TRUE(Tallies(c).empty()) << "register 0 gives no tally";
}

TEST_F(SbTest, ShotBoxLabelAttributeAndCurrentRegister) {
  Assign(Sb(), 2, {{0, SB_EXEC_SNAPSHOT, 1}});
  Menu_CmdProc* label = SB_ShotBoxLabelCmd_initCmdProc();
  // Nine characters are sent and eight come back, cut by the same label rule that the record
  // follows.
  EXPECT_TRUE(Write(label, Reg2(2, {'W', 'I', 'D', 'E', '-', 'S', 'H', 'O', 'T'})));
  auto t = Tallies(label);
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ(Reg2(2, {'W', 'I', 'D', 'E', '-', 'S', 'H', 'O'}), t[0]);

  Menu_CmdProc* attr = SB_ShotBoxAttrCmd_initCmdProc();
  EXPECT_TRUE(Write(attr, Reg2(2, {1})));
  // Register 2 is filled and now locked, and it reports 3 although its auto-run was not set. The
  // empty register 4 reports 0.
  EXPECT_EQ(std::vector<Bytes>{Reg2(2, {3})}, Tallies(attr));
  EXPECT_TRUE(Read(attr, Reg2(4)));
  EXPECT_EQ(std::vector<Bytes>{Reg2(4, {0})}, Tallies(attr));

  Menu_CmdProc* cur = SB_ShotBoxCurRegCmd_initCmdProc();
  const Bytes five{0x01, 0x05}, clear{0x01, 0x00};
  // Both writes of this command return false and still take effect. The bytes 1, 5 make register 5
  // current; 1, 0 clear it, which is -1 inside the region and 0, 0 in the tally.
  EXPECT_FALSE(Write(cur, five));
  EXPECT_EQ(5, SB_SbRegion_getCurRegNo(Sb()));
  EXPECT_EQ(std::vector<Bytes>{Bytes({0, 5})}, Tallies(cur));
  EXPECT_FALSE(Write(cur, clear));
  EXPECT_EQ(-1, SB_SbRegion_getCurRegNo(Sb()));
  EXPECT_EQ(std::vector<Bytes>{Bytes({0, 0})}, Tallies(cur));
}

TEST_F(SbTest, ShotBoxRecallCommandPostsTheRecall) {
  Menu_CmdProc* recall = SB_ShotBoxRecallCmd_initCmdProc();
  // The recall travels as a read request, and its result follows the recall itself: false for an
  // empty register, true once register 11 is filled.
  EXPECT_FALSE(Read(recall, Reg2(11))) << "empty";
  Assign(Sb(), 11, {{1, SB_EXEC_EFFECT, 2}});
  EXPECT_TRUE(Read(recall, Reg2(11)));
  ASSERT_EQ(1u, posts_.size());
  EXPECT_EQ(std::vector<Bytes>{Reg2(11)}, Tallies(recall));
}

TEST_F(SbTest, KeySnapshotContentsFillsWithAutoRunOff) {
  Menu_CmdProc* kss = SB_ShotBoxContentsKssCmd_initCmdProc();
  // Six blocks of 17 bytes: a target code and eight 16-bit key registers, high byte first. Key 1
  // of the first block is at bytes 1 and 2, key 8 at bytes 15 and 16, and the second block starts
  // at 17.
  Bytes blocks(6 * 17, 0);
  blocks[0] = 3;  // ME1: keys 1 and 8
  blocks[2] = 2;
  blocks[16] = 4;
  blocks[17] = 1;  // ME2 carries code 1: unchanged
  EXPECT_TRUE(Write(kss, Reg2(12, blocks)));
  const SB_SbRegister_1* r = SB_SbRegion_getSbReg(Sb(), 12);
  EXPECT_EQ(SB_EXEC_KSS, r->body[0].execTarget);
  EXPECT_EQ(2, SB_SbRegBody_GetRegNo_Kss(&r->body[0], 0));
  EXPECT_EQ(4, SB_SbRegBody_GetRegNo_Kss(&r->body[0], 7));
  EXPECT_EQ(SB_EXEC_NONE, r->body[1].execTarget);
  EXPECT_FALSE(SB_SbRegister_getRegAutoRun(r));
  auto t = Tallies(kss);
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ(Reg2(12, blocks).size(), t[0].size());
  EXPECT_EQ(3, t[0][2]);
  EXPECT_EQ(2, t[0][4]);
  // Two register bytes and one block precede it, so ME2's code is at index 19.
  EXPECT_EQ(0, t[0][2 + 17]) << "the tally reports ME2 as none";
  // Outside 1..99: answered, nothing changed, no tally.
  EXPECT_TRUE(Write(kss, Reg2(0, blocks)));
  EXPECT_TRUE(Tallies(kss).empty());
}

TEST_F(SbTest, MasterContentsAndCurrentRegister) {
  Menu_CmdProc* contents = MSS_MasterContents_initCmdProc();
  // ID 1 (master effect), register 4: ME1 = 7, ME2 = 0, ME3 = 0x0102.
  EXPECT_TRUE(Write(contents, Bytes{1, 0, 4, 0, 7, 0, 0, 0x01, 0x02}));
  const SB_SbRegister_1* r = MSS_MeffRegion_getMeffRegister(4);
  EXPECT_EQ(SB_EXEC_EFFECT, r->body[0].execTarget);
  EXPECT_EQ(SB_EXEC_NONE, r->body[1].execTarget);
  EXPECT_EQ(0x0102, r->body[2].regNo);
  auto t = Tallies(contents);
  ASSERT_EQ(1u, t.size());
  // Three leading bytes and 49 numbers of two bytes, 101 in all.
  ASSERT_EQ(3u + 98, t[0].size());
  EXPECT_EQ((Bytes{1, 0, 4, 0, 7, 0, 0, 0x01, 0x02}), Bytes(t[0].begin(), t[0].begin() + 9));

  // A key-snapshot entry on ME1 of a master snapshot register reports 0.
  SB_SbRegister_regAssign(MSS_MssRegion_getMssRegister(4), 4, 0, SB_EXEC_KSS, 2, 0);
  SB_SbRegister_regAssign(MSS_MssRegion_getMssRegister(4), 4, 1, SB_EXEC_SNAPSHOT, 6, 8);
  EXPECT_TRUE(Read(contents, Bytes{0, 0, 4}));
  t = Tallies(contents);
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ((Bytes{0, 0, 4, 0, 0, 0, 6}), Bytes(t[0].begin(), t[0].begin() + 7));

  Menu_CmdProc* cur = MSS_MasterCurrentRegister_initCmdProc();
  EXPECT_TRUE(Write(cur, Bytes{1, 0, 17}));
  EXPECT_EQ(17, SB_SbRegion_getCurRegNo(MSS_MeffRegion_getStrct()));
  EXPECT_EQ(-1, SB_SbRegion_getCurRegNo(MSS_MssRegion_getStrct()));
  // Drops the tally queued by the write, so the comparison below sees just the answer to the read.
  // That read carries the ID alone.
  Tallies(cur);
  EXPECT_TRUE(Read(cur, Bytes{1}));
  EXPECT_EQ(std::vector<Bytes>{Bytes({1, 0, 17})}, Tallies(cur));
}

TEST_F(SbTest, BlockEditsNeedTheirWholePayload) {
  Assign(Sb(), 30, {{0, SB_EXEC_SNAPSHOT, 1}});
  Menu_CmdProc* force = SB_ShotBoxDeleteByForceCmd_initCmdProc();
  // A delete needs the first and last register as two 16-bit numbers. With three bytes it is
  // refused before register 30 is touched.
  EXPECT_FALSE(Write(force, Bytes{0, 30, 0})) << "3 bytes";
  EXPECT_TRUE(SB_SbRegister_isRegFilled(SB_SbRegion_getSbReg(Sb(), 30)));
  Menu_CmdProc* copy = SB_ShotBoxCopyCmd_initCmdProc();
  EXPECT_FALSE(Write(copy, Bytes{0, 30, 0, 30, 0, 40}));
  // First and last source register, target register, and a flag byte at the end; the same command
  // without that seventh byte was refused. It must run before the delete below, which empties the
  // source.
  EXPECT_TRUE(Write(copy, Bytes{0, 30, 0, 30, 0, 40, 3}));
  EXPECT_TRUE(SB_SbRegister_isRegFilled(SB_SbRegion_getSbReg(Sb(), 40)));
  EXPECT_TRUE(Write(force, Bytes{0, 30, 0, 30}));
  EXPECT_FALSE(SB_SbRegister_isRegFilled(SB_SbRegion_getSbReg(Sb(), 30)));
  // Master: the ID byte, any non-zero value the master effect.
  Assign(MSS_MeffRegion_getStrct(), 2, {{0, SB_EXEC_EFFECT, 1}});
  EXPECT_TRUE(Write(MSS_MasterDelete_initCmdProc(), Bytes{5, 0, 2, 0, 2}));
  EXPECT_FALSE(SB_SbRegister_isRegFilled(MSS_MeffRegion_getMeffRegister(2)));
}

}  // namespace

namespace {
std::string g_dump;
// A printf-style sink for the dump. A piece longer than 255 characters is cut in g_dump, while the
// return value still gives its full length.
int Capture(const char* fmt, ...) {
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  g_dump += line;
  return n;
}

TEST_F(SbTest, DebuggerDumpShowsOneRegister) {
  Assign(Sb(), 3, {{1, SB_EXEC_EFFECT, 7}, {0, SB_EXEC_KSS, 2}});
  // The label is set before the lock, because a locked register refuses a new one.
  SB_SbRegister_setRegLabel(SB_SbRegion_getSbReg(Sb(), 3), "NEWS");
  SB_SbRegister_setRegLock(SB_SbRegion_getSbReg(Sb(), 3), true);
  g_dump.clear();
  SB_ShowRegDetail(Capture, 3);
  const std::string head =
      "--- (SetupMasterResume->shotbox [reg:3]) ---\n[header]\n  version = 1\n  size    = 191112\n\n[regArea]\n"
      "  reg_num  = 100, margin_num = 50\n  label    = NEWS\n  attr     = LOCK, \n  pad_size = 76\n";
  EXPECT_EQ(head, g_dump.substr(0, head.size()));
  // The key registers show as 0 because Assign() passes key index 8, so the 2 given for ME1
  // reaches no key.
  EXPECT_NE(std::string::npos, g_dump.find("  ## ME1 ##\n    region        = ME1\n    modify_region = Any\n"
                                           "    key_reg_no    = 0, 0, 0, 0, 0, 0, 0, 0,\n    assign        = Key Snapshot\n"));
  EXPECT_NE(std::string::npos, g_dump.find("  ## ME2 ##\n    region        = ME2\n    modify_region = Any\n"
                                           "    reg_no        = 7\n    assign        = Effect\n"));
  g_dump.clear();
  SB_ShowRegDetail(Capture, 100);
  EXPECT_EQ(0u, g_dump.find("--- (SetupMasterResume->shotbox [reg:1]) ---\n")) << "100 or more shows register 1";
}

// The installer leaves the "shotbox" group to the start-up's debugger
// step: it fills the hook and registers nothing itself; the hook
// registers the group's rows once, however often it runs.
TEST(SbDebugHook, InstallerFillsTheHookAndTheGroupIsRegisteredOnce) {
  // The hook and debugger tables belong to the process, so they are reset before and after; rows
  // left by another test would make the first lookup fail.
  SysHook_ResetForTest();
  DbgFunc_ResetForTest();
  Snapshot_InstallHooks();
  EXPECT_EQ(nullptr, DbgFunc_Lookup("shotbox.help")) << "registered before the start-up's debugger step";
  ASSERT_NE(nullptr, SysHook_Get(HK_DBG_SHOTBOX));
  // Walks all groups and counts those named "shotbox". The callback captures nothing and gets the
  // counter through ctx; returning true continues the walk, so a duplicate would be counted as
  // well.
  const auto groups = [] {
    int n = 0;
    DbgFunc_ForEachGroup(
        [](const char* group, const DBG_FUNC*, void* ctx) {
          if (std::strcmp(group, "shotbox") == 0) ++*static_cast<int*>(ctx);
          return true;
        },
        &n);
    return n;
  };
  EXPECT_EQ(0, SysHook_Call(HK_DBG_SHOTBOX, 0, -1));
  EXPECT_EQ(1, groups());
  EXPECT_NE(nullptr, DbgFunc_Lookup("shotbox.help"));
  EXPECT_NE(nullptr, DbgFunc_Lookup("shotbox.show_reg_detail"));
  // Runs the hook a second time; the count must stay at 1.
  SysHook_Call(HK_DBG_SHOTBOX);
  EXPECT_EQ(1, groups());
  SysHook_ResetForTest();
  DbgFunc_ResetForTest();
}
}  // namespace

// The vacant register is made by whichever display asks for it first:
// "Panel Main" and "Panel Status" asking at once both get the one made
// register (blank label, empty).
TEST(SbVacantRegister, TwoDisplaysAskingFirstAtOnceGetOneRegister) {
  // A start gate: each thread counts itself in and waits until both have arrived, so that the two
  // first requests come as close together as possible.
  std::atomic<int> ready{0};
  char labels[2][9] = {};
  // Starts as true, and the labels start empty, so a register that was not delivered cannot pass
  // the checks below.
  bool filled[2] = {true, true};
  auto ask = [&](int i) {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    SS_Register v;
    SB_SbRegister_getVacantReg(&v);
    snprintf(labels[i], sizeof labels[i], "%s", SS_Register_getLabel(&v));
    filled[i] = SS_Register_isFilled(&v);
  };
  // Each side writes only its own index, and the join comes before the results are read, so the
  // arrays need no lock.
  std::thread status(ask, 1);
  ask(0);
  status.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_STREQ("        ", labels[i]);
    EXPECT_FALSE(filled[i]);
  }
}
