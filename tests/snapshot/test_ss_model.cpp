/*
 * Drives the snapshot model through hand-made tables of function pointers and checks what comes
 * back when a slot is empty, a register number is out of range or a group member is inactive.
 * Objects pair a data or body pointer with a table, so the fakes below reach their state through
 * that pointer or through file-level globals. Tests on the fixture read the file log and captured
 * syslog to see which fallback ran; the value tests at the end need neither. The globals outlive a
 * test, so each test sets those it relies on before calling the model.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/flog.h"
#include "common/xsys.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_model.h"
#include "testutil.h"

using testutil::ReadFile;
using testutil::SyslogCapture;
using testutil::TempDir;

namespace {

class SsModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
    xsys_set_sink(SyslogCapture::sink);
    SyslogCapture::Clear();
  }
  // Runs even when the assertion in SetUp fails, hence the check that a log is open. The sink is
  // process-wide and has to be taken out here, or later tests would still write into the capture.
  void TearDown() override {
    if (fp_flog >= 0) flog_close();
    xsys_set_sink(nullptr);
  }
  // Reads the whole file again at each call, so a search covers everything logged since SetUp. A
  // check that a text is absent therefore speaks for the test up to that point.
  std::string Log() { return ReadFile(dir.path() + "/kesmund1.log"); }
  TempDir dir;
};

// ---- dispatcher defaults ------------------------------------------------------------------

constexpr SS_PhsRgnTbl kEmptyRgnTbl{};
constexpr SS_SSEngnTbl kEmptyEngnTbl{};

int g_deleteFirst, g_deleteLast;
// Stands in for the range delete and keeps its bounds, so the test can see what range a single
// delete asks for.
bool RecordDeleteMulti(SS_SSEngn*, int16_t first, int16_t last) {
  g_deleteFirst = first;
  g_deleteLast = last;
  return true;
}

TEST_F(SsModelTest, EmptySlotsGiveTheirDefaults) {
  int data = 0;
  SS_PhsRgn r;
  SS_PhsRgn_init(&r, &data, &kEmptyRgnTbl);
  // Filled beforehand so that the empty string expected below proves the default wrote to the
  // buffer.
  char name[18] = "junk";
  SS_PhsRgn_getName(&r, name, sizeof name);
  EXPECT_STREQ("", name);
  EXPECT_NE(std::string::npos, Log().find("[ss") ) << Log();
  EXPECT_NE(std::string::npos, Log().find("\033[41m#ERR#\033[49m SS_PhsRgn_getName: no pvf")) << Log();
  EXPECT_TRUE(SyslogCapture::Has("SS_PhsRgn_getName: no pvf", 3));
  EXPECT_EQ(0, SS_PhsRgn_getCurRegNo(&r));
  EXPECT_EQ(0, SS_PhsRgn_getRegNum(&r));
  EXPECT_EQ(nullptr, SS_PhsRgn_getStoreStat(&r));
  // Without a slot a region is its own effective region, not null as for the store status and the
  // engine.
  EXPECT_EQ(&r, SS_PhsRgn_getEffRgn(&r));
  EXPECT_EQ(nullptr, SS_PhsRgn_getSSEngn(&r));
  EXPECT_FALSE(SS_PhsRgn_isActive(&r));
  EXPECT_NE(std::string::npos, Log().find("SS_PhsRgn_isActive: no pvf"));
  EXPECT_NE(std::string::npos, Log().find("SS_PhsRgn_getStoreStat: no pvf"));

  SS_Register reg;
  // The default still fills in the caller's register: it keeps the number asked for, here -1, but
  // reports itself invalid and has a label of eight blanks.
  SS_PhsRgn_getRegister(&r, -1, &reg);
  EXPECT_EQ(-1, reg.n);
  EXPECT_STREQ("        ", SS_Register_getLabel(&reg));
  EXPECT_FALSE(SS_Register_isValid(&reg));

  SS_SSEngn e;
  SS_SSEngn_init(&e, &data, &kEmptyEngnTbl);
  // A missing recall slot counts as success and only leaves a log line, so the return value alone
  // does not show that nothing was recalled.
  EXPECT_TRUE(SS_SSEngn_recall(&e, 3));
  EXPECT_NE(std::string::npos, Log().find("SS_SSEngn_recall: no pvf"));
  EXPECT_TRUE(SS_SSEngn_storeUndo(&e));
  SS_Attr v, m;
  SS_Attr_init(&v);
  SS_Attr_init(&m);
  EXPECT_TRUE(SS_SSEngn_applyAttr(&e, 3, &v, &m));
  // The default of applyAttr succeeds silently, unlike recall, which logs.
  EXPECT_EQ(std::string::npos, Log().find("SS_SSEngn_applyAttr"));
  // Range delete is the exception among these engine defaults: it fails, and with a message of its
  // own.
  EXPECT_FALSE(SS_SSEngn_deleteMulti(&e, 1, 2));
  EXPECT_NE(std::string::npos, Log().find("\033[41m#ERR#\033[49m SS_SSEngn_deleteMulti: not implement"));

  SS_SSEngnTbl onlyMulti{};
  onlyMulti.deleteMulti = RecordDeleteMulti;
  SS_SSEngn e2;
  SS_SSEngn_init(&e2, &data, &onlyMulti);
  // With no delete slot, a single delete becomes a range delete whose first and last are both 7.
  EXPECT_TRUE(SS_SSEngn_delete(&e2, 7));
  EXPECT_EQ(7, g_deleteFirst);
  EXPECT_EQ(7, g_deleteLast);
}

TEST_F(SsModelTest, EqualsByTableThenSlotThenData) {
  int d1 = 0, d2 = 0;
  SS_PhsRgnTbl other{};
  SS_PhsRgn a, b, c, x;
  SS_PhsRgn_init(&a, &d1, &kEmptyRgnTbl);
  SS_PhsRgn_init(&b, &d1, &kEmptyRgnTbl);
  SS_PhsRgn_init(&c, &d2, &kEmptyRgnTbl);
  SS_PhsRgn_init(&x, &d1, &other);
  EXPECT_TRUE(SS_PhsRgn_equals(&a, &b));
  EXPECT_FALSE(SS_PhsRgn_equals(&a, &c));
  // The data is the same d1 as in a; the different table alone makes them unequal.
  EXPECT_FALSE(SS_PhsRgn_equals(&a, &x));
  // Regions hold a pointer to their table, so this late change also reaches x, which was
  // initialised before it. x and y differ in data (d1 and d2), so the true below can only come
  // from the slot.
  other.equals = [](const SS_PhsRgn*, const SS_PhsRgn*) { return true; };
  SS_PhsRgn y;
  SS_PhsRgn_init(&y, &d2, &other);
  EXPECT_TRUE(SS_PhsRgn_equals(&x, &y));
}

// ---- register views ------------------------------------------------------------------------

int g_getAttrCalls;
// Counts its calls, so the test can tell an answer from the slot from one made up by the
// dispatcher.
void CountGetAttr(const SS_Register*, SS_Attr* out) {
  ++g_getAttrCalls;
  SS_Attr_init(out);
  SS_Attr_set(out, 1);
}

TEST_F(SsModelTest, RegisterZeroIsInvalidButAsksForAttributes) {
  SS_RegisterTbl t{};
  t.getAttr = CountGetAttr;
  // This slot and the next answer true for whatever they are asked, so a false result for register
  // 0 shows that the number was checked before the slot was used.
  t.isFilled = [](const SS_Register*) { return true; };
  t.isLocked = [](const SS_Register*) { return true; };
  SS_Register r;
  SS_Register_init(&r, 0, nullptr, &t);
  EXPECT_STREQ("        ", SS_Register_getLabel(&r));
  EXPECT_FALSE(SS_Register_isFilled(&r));
  EXPECT_FALSE(SS_Register_isLocked(&r));
  g_getAttrCalls = 0;
  SS_Attr a;
  SS_Register_getAttr(&r, &a);
  EXPECT_EQ(1, g_getAttrCalls);
  EXPECT_TRUE(SS_Attr_isOn(&a, 1));

  // A valid register without its getLabel slot: null and the log line.
  SS_Register_init(&r, 4, nullptr, &t);
  EXPECT_EQ(nullptr, SS_Register_getLabel(&r));
  EXPECT_NE(std::string::npos, Log().find("SS_Register_getLabel: no pvf"));
  // Negative numbers: cleared attributes without the slot.
  SS_Register_init(&r, -2, nullptr, &t);
  // The count stays at 1 from register 0: a negative number never reaches the slot, and the
  // attribute set by the earlier call is cleared from the output.
  SS_Register_getAttr(&r, &a);
  EXPECT_EQ(1, g_getAttrCalls);
  EXPECT_FALSE(SS_Attr_isOnAny(&a));

  SS_Register v;
  SS_VacantRegister_initReg(&v, 9);
  EXPECT_STREQ("        ", SS_Register_getLabel(&v));
  EXPECT_FALSE(SS_Register_isFilled(&v));
  EXPECT_FALSE(SS_Register_isValid(&v));
}

// Two (plus one temporary) records, each with contents, a lock and a label.
struct Rec {
  int contents;
  bool locked;
  char label[9];
};
// Register n lives at index n - 1: 1 and 2 are the pair under test, 3 is the temporary one used by
// swap.
Rec g_rec[3];
// Set by the tests only; handing out the temporary register does not mark it taken.
bool g_tmpTaken;
// Does no range check, so registers using this table must be numbered 1 to 3.
Rec& R(const SS_Register* r) { return g_rec[r->n - 1]; }
const SS_RegisterTbl kRecTbl = {
    nullptr,
    [](const SS_Register* r) -> const char* { return R(r).label; },
    [](const SS_Register* r) { return R(r).contents != 0; },
    [](const SS_Register* r) { return R(r).locked; },
    nullptr,
    nullptr,
    [](SS_Register* r, int) {
      // Leaves the lock alone, so an unlocked source after a move must come from SS_Register_copy
      // itself.
      R(r).contents = 0;
      return true;
    },
    [](SS_Register* s, SS_Register* d, int, bool) {
      // Carries the lock over with the contents. After a plain copy from a locked source the
      // destination would stay locked unless SS_Register_copy cleared it.
      R(d).contents = R(s).contents;
      R(d).locked = R(s).locked;
      return true;
    },
    [](SS_Register* r, bool on) { R(r).locked = on; },
    [](SS_Register* r, SS_Register* tmp, int) -> SS_Register* {
      // Null means no temporary register is available; swap must then give up before it changes
      // either side.
      if (g_tmpTaken) return nullptr;
      SS_Register_init(tmp, 3, nullptr, r->tbl);
      return tmp;
    },
    nullptr,
};

TEST_F(SsModelTest, CopyMoveAndSwap) {
  SS_Register a, b;
  SS_Register_init(&a, 1, nullptr, &kRecTbl);
  SS_Register_init(&b, 2, nullptr, &kRecTbl);

  g_rec[0] = {11, true, ""};
  g_rec[1] = {22, true, ""};
  ASSERT_TRUE(SS_Register_copy(&a, &b, SS_EDIT_CONTENTS, false));
  EXPECT_EQ(11, g_rec[1].contents);
  EXPECT_FALSE(g_rec[1].locked);  // destination unlocked
  EXPECT_TRUE(g_rec[0].locked);

  g_rec[0] = {11, true, ""};
  g_rec[1] = {22, false, ""};
  // As a move, the lock travels too: register 2 starts unlocked and ends locked with contents 11,
  // while register 1 ends empty and unlocked.
  ASSERT_TRUE(SS_Register_copy(&a, &b, SS_EDIT_CONTENTS, true));
  EXPECT_EQ(11, g_rec[1].contents);
  EXPECT_TRUE(g_rec[1].locked);
  EXPECT_FALSE(g_rec[0].locked);  // source unlocked, then deleted
  EXPECT_EQ(0, g_rec[0].contents);

  g_rec[0] = {11, false, ""};
  g_rec[1] = {22, true, ""};
  g_tmpTaken = true;
  EXPECT_FALSE(SS_Register_swap(&a, &b, SS_EDIT_BOTH));
  EXPECT_EQ(11, g_rec[0].contents);
  EXPECT_EQ(22, g_rec[1].contents);
  EXPECT_TRUE(g_rec[1].locked);
  EXPECT_NE(std::string::npos,
            // The file log cuts its lines: the head of the warning shows.
            Log().find("[ss  ] \n\n\a ... WARNING ....\n   Couldn't get Tmp Register for swap"))
      << testing::PrintToString(Log());

  g_tmpTaken = false;
  // Contents and lock change places: {11, unlocked} and {22, locked} leave register 1 with 22 and
  // locked.
  EXPECT_TRUE(SS_Register_swap(&a, &b, SS_EDIT_BOTH));
  EXPECT_EQ(22, g_rec[0].contents);
  EXPECT_EQ(11, g_rec[1].contents);
  EXPECT_TRUE(g_rec[0].locked);
  EXPECT_FALSE(SS_Register_swap(&a, nullptr, SS_EDIT_BOTH));
}

// ---- groups --------------------------------------------------------------------------------

// A region whose registers 1..99 are valid and filled from `filledFrom` on.
struct FakeRgn {
  // With 50, registers 1 to 49 are vacant and 50 to 99 filled; with 1, no valid register is
  // vacant.
  int filledFrom;
  bool active;
};
const SS_RegisterTbl kFakeRegTbl = {
    nullptr, nullptr,
    [](const SS_Register* r) { return r->n >= static_cast<const FakeRgn*>(r->body)->filledFrom; },
    [](const SS_Register* r) { return r->n == 9; },
    [](const SS_Register* r, SS_Attr* out) {
      // The attribute number follows the register number and the analog value follows filledFrom,
      // so a result shows which register and which member it came from.
      SS_Attr_init(out);
      SS_Attr_set(out, r->n);
      SS_Attr_setAnalog(out, 17, static_cast<const FakeRgn*>(r->body)->filledFrom);
    },
    [](const SS_Register* r) { return r->n >= 1 && r->n <= 99; },
    nullptr, nullptr, nullptr, nullptr, nullptr,
};
// Fills just the two slots the group tests need and leaves the others null. The region's data is
// passed on as the register's body, which is how the register slots find their FakeRgn.
SS_PhsRgnTbl FakeRgnTbl() {
  SS_PhsRgnTbl t{};
  t.getRegister = [](const SS_PhsRgn* r, int16_t n, SS_Register* out) { SS_Register_init(out, n, r->data, &kFakeRegTbl); };
  t.isActive = [](const SS_PhsRgn* r) { return static_cast<const FakeRgn*>(r->data)->active; };
  return t;
}
const SS_PhsRgnTbl kFakeRgnTbl = FakeRgnTbl();

TEST_F(SsModelTest, GroupCapacityAndIteration) {
  FakeRgn f1{50, true}, f2{50, true}, f3{50, true};
  SS_PhsRgn r1{&f1, &kFakeRgnTbl}, r2{&f2, &kFakeRgnTbl}, r3{&f3, &kFakeRgnTbl};
  const SS_PhsRgn* arr[2];
  SS_PhsRgnGrp g;
  // The group works on the caller's array and holds pointers to the regions, so both must outlive
  // it; the capacity of 2 is what makes the third add fail.
  SS_PhsRgnGrp_init(&g, arr, 2);
  EXPECT_TRUE(SS_PhsRgnGrp_addRgn(&g, &r1));
  EXPECT_TRUE(SS_PhsRgnGrp_addRgn(&g, &r2));
  EXPECT_FALSE(SS_PhsRgnGrp_addRgn(&g, &r3));
  EXPECT_NE(std::string::npos, Log().find("SS_PhsRgnGrp : BUFFER OVERFLOW!!!\n"));

  SS_PhsRgnPtr it;
  SS_PhsRgnGrp_top(&g, &it);
  EXPECT_EQ(&r1, SS_PhsRgnPtr_get(&it));
  SS_PhsRgnPtr_next(&it);
  EXPECT_EQ(&r2, SS_PhsRgnPtr_get(&it));
  SS_PhsRgnPtr_next(&it);
  EXPECT_EQ(nullptr, SS_PhsRgnPtr_get(&it));
  // Stepping on from the end is allowed and stays at null.
  SS_PhsRgnPtr_next(&it);
  EXPECT_EQ(nullptr, SS_PhsRgnPtr_get(&it));
  EXPECT_TRUE(SS_PhsRgnGrp_includes(&g, &r2));
  EXPECT_FALSE(SS_PhsRgnGrp_includes(&g, &r3));

  const SS_PhsRgn* big[4];
  SS_PhsRgnGrp g4;
  SS_PhsRgnGrp_init(&g4, big, 4);
  SS_PhsRgnGrp_addRgn(&g4, &r3);
  EXPECT_FALSE(SS_PhsRgnGrp_addRgnGrp(&g, &g4));  // g is full
  // Members are appended in order: r3 was there first, then r1 and r2 follow, which fills three of
  // the four places. The second member is therefore r1.
  EXPECT_TRUE(SS_PhsRgnGrp_addRgnGrp(&g4, &g));
  SS_PhsRgnGrp_top(&g4, &it);
  SS_PhsRgnPtr_next(&it);
  EXPECT_EQ(&r1, SS_PhsRgnPtr_get(&it));

  SS_PhsRgnGrp_clear(&g);
  SS_PhsRgnGrp_top(&g, &it);
  EXPECT_EQ(nullptr, SS_PhsRgnPtr_get(&it));
}

TEST_F(SsModelTest, VacantRegisterSearchAndMemberQuestions) {
  FakeRgn f1{50, true}, f2{60, true};
  SS_PhsRgn r1{&f1, &kFakeRgnTbl}, r2{&f2, &kFakeRgnTbl};
  const SS_PhsRgn* arr[100];
  SS_PhsRgnGrp g;
  SS_PhsRgnGrp_init(&g, arr, 100);
  SS_PhsRgnGrp_addRgn(&g, &r1);
  SS_PhsRgnGrp_addRgn(&g, &r2);
  // A number is vacant for the group only if no member has it filled. From 50 up to 99 the first
  // region is filled, so the search wraps round to 1, although the second region has 50 to 59
  // free.
  EXPECT_EQ(1, SS_PhsRgnGrp_searchVcntRegBlock(&g, 50, 1, 99));
  EXPECT_EQ(10, SS_PhsRgnGrp_searchVcntRegBlock(&g, 10, 1, 99));
  f1.filledFrom = 1;
  // The first region is now filled throughout, so the search ends with -1 after covering the range
  // instead of wrapping forever.
  EXPECT_EQ(-1, SS_PhsRgnGrp_searchVcntRegBlock(&g, 50, 1, 99));
  f1.filledFrom = 50;
  EXPECT_FALSE(SS_PhsRgnGrp_isValidAny(&g, 100));
  EXPECT_TRUE(SS_PhsRgnGrp_isLocked(&g, 9));

  SS_Attr a;
  SS_PhsRgnGrp_getAttr(&g, 5, &a);
  EXPECT_TRUE(SS_Attr_isOn(&a, 5));
  EXPECT_EQ(50, SS_Attr_getAnalog(&a, 17));  // the first member's, the second only while 0

  // Dual simultaneous mode asks only the active members.
  static int simul;
  // The mode is a static so that the lambda can read it without a capture, and the test can change
  // it between calls.
  Snapshot_Links().pnlStup_getSimulMode = [] { return simul; };
  simul = 2;
  f2.filledFrom = 1;
  f1.active = true;
  f2.active = false;
  // Register 20 is filled only in the second region, which is inactive and so not asked; the first
  // is filled from 50 on.
  EXPECT_FALSE(SS_PhsRgnGrp_isFilled(&g, 20));
  EXPECT_FALSE(SS_PhsRgnGrp_isLocked(&g, 200));
  f2.active = true;
  EXPECT_TRUE(SS_PhsRgnGrp_isFilled(&g, 20));
  simul = 0;
  f2.active = false;
  // Outside the dual mode activity does not matter, so the inactive second region counts again.
  EXPECT_TRUE(SS_PhsRgnGrp_isFilled(&g, 20));
  // The fixture does not restore the links, so the test must do it, or later tests would keep this
  // mode function.
  Snapshot_ResetLinks();
}

// ---- values ------------------------------------------------------------------------------------

TEST(SsValues, Attributes) {
  SS_Attr a;
  SS_Attr_init(&a);
  // 18 is one past the last attribute and serves as both start and end of the iteration; an empty
  // set goes straight back to it.
  EXPECT_EQ(18, SS_Attr_forSet(&a, 18));
  SS_Attr_set(&a, 0);
  SS_Attr_set(&a, 5);
  SS_Attr_set(&a, 17);
  SS_Attr_set(&a, 3);   // no such attribute
  SS_Attr_set(&a, 18);  // nor this
  int seq[4], n = 0;
  // Walks 18, 0, 5, 17, 18 and stores the closing 18 as well. The limit on n keeps a faulty
  // iteration from overrunning seq.
  for (int id = SS_Attr_forSet(&a, 18); n < 4; id = SS_Attr_forSet(&a, id)) {
    seq[n++] = id;
    if (id == 18) break;
  }
  ASSERT_EQ(4, n);
  EXPECT_EQ(0, seq[0]);
  EXPECT_EQ(5, seq[1]);
  EXPECT_EQ(17, seq[2]);
  EXPECT_EQ(18, seq[3]);
  // Three valid attributes give three bits, two here and one in flags, so the calls with 3 and 18
  // left no trace.
  EXPECT_EQ(uint32_t(1u << 1 | 1u << 13), a.bits);
  EXPECT_EQ(1, a.flags);

  SS_Attr_toggle(&a, 5);
  EXPECT_FALSE(SS_Attr_isOn(&a, 5));
  SS_Attr_reset(&a, 0);
  EXPECT_FALSE(SS_Attr_isOn(&a, 0));
  EXPECT_TRUE(SS_Attr_isOnAny(&a));
  SS_Attr_reset(&a, 17);
  EXPECT_FALSE(SS_Attr_isOnAny(&a));

  SS_Attr x, y;
  SS_Attr_init(&x);
  SS_Attr_init(&y);
  SS_Attr_setAnalog(&x, 17, 25);
  SS_Attr_setAnalog(&y, 17, 90);
  SS_Attr_setAnalog(&y, 16, 77);  // ignored below 17
  SS_Attr_set(&y, 2);
  // Switches are merged, but an analog value is taken over only where the target holds 0: 25 stays
  // against 90 here, and after the reset to 0 below 90 comes in.
  SS_Attr_OR(&x, &y);
  EXPECT_EQ(25, SS_Attr_getAnalog(&x, 17));
  EXPECT_TRUE(SS_Attr_isOn(&x, 2));
  SS_Attr_setAnalog(&x, 17, 0);
  SS_Attr_OR(&x, &y);
  EXPECT_EQ(90, SS_Attr_getAnalog(&x, 17));
  EXPECT_EQ(0, SS_Attr_getAnalog(&x, 16));

  // Copies are independent values.
  SS_Attr orig;
  SS_Attr_init(&orig);
  SS_Attr_set(&orig, 4);
  SS_Attr copy;
  SS_Attr_copy(&copy, &orig);
  // Plain assignment must copy as fully as SS_Attr_copy, so changing one of the three leaves the
  // others alone.
  SS_Attr second = copy;
  SS_Attr_set(&orig, 6);
  SS_Attr_reset(&orig, 4);
  EXPECT_TRUE(SS_Attr_isOn(&copy, 4));
  EXPECT_FALSE(SS_Attr_isOn(&copy, 6));
  SS_Attr_set(&second, 7);
  EXPECT_TRUE(SS_Attr_isOn(&second, 7));
  EXPECT_FALSE(SS_Attr_isOn(&copy, 7));
}

TEST(SsValues, StoreStatusAndBitmaps) {
  SS_StoreStatus s;
  SS_StoreStatus_initNormal(&s);
  EXPECT_EQ(0, SS_StoreStatus_getStat(&s));
  // Toggling does nothing in state 0; only after something has been stored does it switch between
  // 1 and 2.
  SS_StoreStatus_toggleStat(&s);
  EXPECT_EQ(0, SS_StoreStatus_getStat(&s));
  SS_StoreStatus_storedContents(&s);
  EXPECT_EQ(1, SS_StoreStatus_getStat(&s));
  SS_StoreStatus_toggleStat(&s);
  EXPECT_EQ(2, SS_StoreStatus_getStat(&s));
  SS_StoreStatus_toggleStat(&s);
  EXPECT_EQ(1, SS_StoreStatus_getStat(&s));

  SS_BitMap m;
  SS_BitMap_init(&m);
  SS_BitMap_ovwt(&m, 0x0C);
  // Keeps the bits present in both: 1100 and 0110 leave 0100.
  SS_BitMap_filter(&m, 0x06);
  EXPECT_EQ(0x04, SS_BitMap_get(&m));
}

}  // namespace
