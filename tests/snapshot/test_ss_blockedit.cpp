// Register block edits on a region of 100 plain records: order of copying
// overlapping blocks, refusals, moves, swaps and deletes, and what each
// reports back to the region.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/flog.h"
#include "snapshot/ss_blockedit.h"
#include "snapshot/ss_links.h"
#include "testutil.h"

namespace {

// One fake register. Its content starts out equal to its own number, so after an edit the value
// tells which register it came from.
struct Rec {
  int content;
  bool filled, locked;
};
Rec g_rec[101];  // 0..99, 100 the swap temporary
std::vector<std::pair<int, int>> g_reports;
// Tmp refuses the pair whose first register has this number; -1 matches no register.
int g_tmpRefusedFor = -1;
std::vector<std::vector<int>> g_progress;

Rec& R(const SS_Register* r) { return g_rec[r->n]; }
// A locked destination refuses the copy and stays as it was. The lock itself is not copied, and a
// locked source may still be read.
bool Copy(SS_Register* src, SS_Register* dst, int, bool) {
  if (R(dst).locked) return false;
  R(dst).content = R(src).content;
  R(dst).filled = R(src).filled;
  return true;
}
bool Del(SS_Register* r, int) {
  if (R(r).locked) return false;
  R(r) = Rec{0, false, false};
  return true;
}
bool Filled(const SS_Register* r) { return R(r).filled; }
void SetLock(SS_Register* r, bool on) { R(r).locked = on; }
// Declared ahead because the table needs its address, while its body needs the table to set up the
// temporary.
SS_Register* Tmp(SS_Register* a, SS_Register* tmp, int);
void Dispose(SS_Register*, SS_Register*) {}
const SS_RegisterTbl kRegTbl = {nullptr, nullptr, Filled, nullptr, nullptr, nullptr,
                                Del,     Copy,    SetLock, Tmp,    Dispose};
SS_Register* Tmp(SS_Register* a, SS_Register* tmp, int) {
  if (a->n == g_tmpRefusedFor) return nullptr;
  SS_Register_init(tmp, 100, nullptr, &kRegTbl);
  return tmp;
}
void Register(const SS_PhsRgn*, int16_t n, SS_Register* out) { SS_Register_init(out, n, nullptr, &kRegTbl); }
int Num(const SS_PhsRgn*) { return 100; }
// Keeps the reports in call order, so a test can read the direction of a block copy from the first
// and last entries.
void Edit(const SS_PhsRgn*, int n, int kind) { g_reports.emplace_back(n, kind); }
const SS_PhsRgnTbl kRgnTbl = {nullptr, nullptr, nullptr, Register, nullptr, Num,
                              nullptr, nullptr, nullptr, nullptr,  nullptr, Edit};
const SS_PhsRgn kRegion = {nullptr, &kRgnTbl};

class BlockEditTest : public ::testing::Test {
 protected:
  // Tests also call this in mid-run to get fresh records and an empty report list before the next
  // case.
  void SetUp() override {
    for (int n = 0; n <= 100; ++n) g_rec[n] = Rec{n, n >= 1 && n <= 99, false};
    g_reports.clear();
    g_progress.clear();
    g_tmpRefusedFor = -1;
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
  }
  void TearDown() override {
    Snapshot_ResetLinks();
    if (fp_flog >= 0) flog_close();
  }
  testutil::TempDir dir;
};

TEST_F(BlockEditTest, CopyOrderAndRefusals) {
  // 10..20 goes to 15..25, so 15..20 are both source and destination. Going upwards, 10 would
  // overwrite 15 before 15 was copied to 20.
  ASSERT_TRUE(SS_PhsRgn_copyRegs(&kRegion, 20, 10, 15, SS_EDIT_CONTENTS, 0));  // ends in either order
  for (int n = 15; n <= 25; ++n) EXPECT_EQ(n - 5, g_rec[n].content) << n;
  EXPECT_EQ(25, g_reports.front().first);  // descending: 20 went to 25 first
  EXPECT_EQ(std::make_pair(15, int(SS_EDIT_CONTENTS)), g_reports.back());

  SetUp();
  // Here the overlap is 10..15 and the safe direction is reversed: 10 goes to 5 before 15 is
  // written over 10.
  ASSERT_TRUE(SS_PhsRgn_copyRegs(&kRegion, 10, 20, 5, SS_EDIT_CONTENTS, 0));
  for (int n = 5; n <= 15; ++n) EXPECT_EQ(n + 5, g_rec[n].content) << n;
  EXPECT_EQ(5, g_reports.front().first);  // ascending

  struct Case {
    int from, to, dest;
  } refused[] = {{10, 20, 10}, {1, 99, 2}, {10, 12, 0}, {0, 5, 20}, {5, 0, 20}, {10, 100, 5}};
  // The block may not land on itself, touch register 0 or reach 100. For example, 1..99 to 2 would
  // end at 2 + 98 = 100.
  for (const Case& c : refused) {
    SetUp();
    EXPECT_FALSE(SS_PhsRgn_copyRegs(&kRegion, c.from, c.to, c.dest, SS_EDIT_CONTENTS, 0)) << c.from << ".." << c.to << " -> " << c.dest;
    EXPECT_FALSE(SS_PhsRgn_swapRegs(&kRegion, c.from, c.to, c.dest, SS_EDIT_CONTENTS)) << c.from << ".." << c.to;
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(0, g_rec[0].content) << "register 0 untouched";
  }
}

TEST_F(BlockEditTest, MoveEmptiesTheSources) {
  // The last argument, 1, turns the copy into a move: each source is deleted right after its own
  // copy, before the next pair.
  ASSERT_TRUE(SS_PhsRgn_copyRegs(&kRegion, 10, 12, 50, SS_EDIT_CONTENTS, 1));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(10 + i, g_rec[50 + i].content);
    EXPECT_FALSE(g_rec[10 + i].filled);
  }
  // Descending (dest above the block): 12 goes first.
  const std::vector<std::pair<int, int>> want = {{52, 1}, {12, 3}, {51, 1}, {11, 3}, {50, 1}, {10, 3}};
  EXPECT_EQ(want, g_reports);
}

TEST_F(BlockEditTest, SwapNeedsApartBlocksAndSkipsAPairWithoutTemporary) {
  EXPECT_FALSE(SS_PhsRgn_swapRegs(&kRegion, 10, 20, 15, SS_EDIT_CONTENTS));
  g_tmpRefusedFor = 12;
  // 10..20 and 21..31 touch but share no register, which is enough; the refused 15..25 shares
  // 15..20.
  ASSERT_TRUE(SS_PhsRgn_swapRegs(&kRegion, 10, 20, 21, SS_EDIT_CONTENTS));
  for (int i = 0; i <= 10; ++i) {
    const bool skipped = 10 + i == 12;
    EXPECT_EQ(skipped ? 12 : 21 + i, g_rec[10 + i].content) << i;
    EXPECT_EQ(skipped ? 23 : 10 + i, g_rec[21 + i].content) << i;
  }
  // Eleven pairs less the skipped 12 and 23 leave ten, with two reports for each pair swapped.
  EXPECT_EQ(20u, g_reports.size());
  EXPECT_NE(std::string::npos, testutil::ReadFile(dir.path() + "/kesmund1.log").find("Couldn't get Tmp Register for swap"));
}

TEST_F(BlockEditTest, DeleteSparesLockedRegistersUnlessForced) {
  g_rec[3].locked = true;
  ASSERT_TRUE(SS_PhsRgn_deleteRegs(&kRegion, 5, 1));
  EXPECT_TRUE(g_rec[3].filled);
  for (int n : {1, 2, 4, 5}) EXPECT_FALSE(g_rec[n].filled) << n;
  // Five registers less the locked one; a refused delete is not reported.
  EXPECT_EQ(4u, g_reports.size());

  SnapshotLinks& l = Snapshot_Links();
  l.fileProgressGetFreeId = [] { return 7; };
  l.fileProgressSend = [](int id, int a, int b) {
    g_progress.push_back({id, a, b});
    return true;
  };
  // Del refuses a locked record, so register 3 can be emptied only after its lock has been taken
  // off through SetLock.
  ASSERT_TRUE(SS_PhsRgn_deleteByForceRegs(&kRegion, 1, 5));
  EXPECT_FALSE(g_rec[3].filled);
  // One progress message covers the whole block, sent under the id that was handed out.
  EXPECT_EQ((std::vector<std::vector<int>>{{7, 0, 0}}), g_progress);

  // A report that cannot be sent is logged; the deletions stand.
  l.fileProgressSend = nullptr;
  g_rec[8].locked = true;
  ASSERT_TRUE(SS_PhsRgn_deleteByForceRegs(&kRegion, 8, 9));
  EXPECT_FALSE(g_rec[8].filled);
  EXPECT_NE(std::string::npos,
            testutil::ReadFile(dir.path() + "/kesmund1.log").find("SS_PhsRgn_deleteByForceRegs: can't send."));
}

}  // namespace
