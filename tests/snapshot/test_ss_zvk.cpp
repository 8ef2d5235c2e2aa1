/*
 * Exercises the regions of switcher hosts 1 and 2 through the state they keep: filled and locked
 * bitmaps shared by a host's regions, and labels, attributes, current register and store status
 * held per region. A test gets a region by host and index, takes a register view on it, writes
 * through one path and reads back through another. Status queries leave through the send link,
 * which records their bytes for comparison. Two tests run a writer thread against a reader on the
 * same region. The tables outlive a test, so the fixture initialises them each time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "snapshot/ss_links.h"
#include "snapshot/ss_zvk.h"

namespace {

struct Sent {
  int host;
  std::vector<uint8_t> bytes;
  int type, raw;
};
std::vector<Sent> g_sent;
int g_refuse;  // 1: the link takes nothing

int RecordSend(int host, const uint8_t* d, int n, int type, int raw) {
  if (g_refuse) return 0;
  g_sent.push_back({host, std::vector<uint8_t>(d, d + n), type, raw});
  return 1;
}

class ZvkRegionTest : public ::testing::Test {
 protected:
  // The region tables, g_sent and g_refuse are all global, so they must be reset before a test
  // makes its first call.
  void SetUp() override {
    SS_ZVKRegion_initStrct();
    g_sent.clear();
    g_refuse = 0;
    Snapshot_Links().duvApl_send = RecordSend;
  }
  void TearDown() override { Snapshot_ResetLinks(); }
  static SS_ZVKRegionData* Data(int host, int index) {
    return SS_ZVKRegion_getData(SS_ZVKRegion_getStrct(host, index));
  }
  // A view is a handle onto the region's own storage: a label set through one view is read through
  // another of the same register.
  static SS_Register View(int host, int index, int n) {
    SS_Register r;
    SS_PhsRgn_getRegister(SS_ZVKRegion_getStrct(host, index), static_cast<int16_t>(n), &r);
    return r;
  }
};

TEST_F(ZvkRegionTest, RegionsNamesAndBits) {
  EXPECT_EQ(nullptr, SS_ZVKRegion_getStrct(3, 0));
  EXPECT_EQ(nullptr, SS_ZVKRegion_getStrct(1, 20));
  EXPECT_EQ(nullptr, SS_ZVKRegion_getStrct(0, 0));
  EXPECT_EQ(nullptr, SS_ZVKRegion_getStrct(1, -1));

  struct Case {
    int host, index;
    const char* name;
    uint8_t main, second, user;
  };
  // Index to bit: 0 to 3 are main bits 0 to 3, 4 and 5 second bits 0 and 1, 6 to 13 user bits 0 to
  // 7, 14 to 17 main bits 4 to 7, and 18 and 19 second bits 4 and 5. Index 8 is therefore user bit
  // 2, 0x04.
  const Case cases[] = {
      {1, 0, "<ZVK1>PP(P)", 0x01, 0, 0},       {1, 1, "<ZVK1>ME1(P)", 0x02, 0, 0},
      {2, 4, "<ZVK2>ME4(P)", 0, 0x01, 0},      {1, 5, "<ZVK1>ME5(P)", 0, 0x02, 0},
      {1, 8, "<ZVK1>USER3(P)", 0, 0, 0x04},    {1, 13, "<ZVK1>USER8(P)", 0, 0, 0x80},
      {1, 14, "<ZVK1>PP SUB(P)", 0x10, 0, 0},  {1, 15, "<ZVK1>ME1 SUB(P)", 0x20, 0, 0},
      {2, 18, "<ZVK2>ME4 SUB(P)", 0, 0x10, 0}, {1, 19, "<ZVK1>ME5 SUB(P)", 0, 0x20, 0},
  };
  for (const Case& c : cases) {
    const SS_PhsRgn* r = SS_ZVKRegion_getStrct(c.host, c.index);
    char name[18];
    SS_PhsRgn_getName(r, name, sizeof name);
    EXPECT_STREQ(c.name, name);
    const SS_ZVKRegionData* d = SS_ZVKRegion_getData(r);
    EXPECT_EQ(c.main, SS_ZVKRegion_getMeBmp(d)) << c.name;
    EXPECT_EQ(c.second, SS_ZVKRegion_getMeBmp2(d)) << c.name;
    EXPECT_EQ(c.user, SS_ZVKRegion_getUserBmp(d)) << c.name;
    EXPECT_EQ(100, SS_PhsRgn_getRegNum(r));
    EXPECT_EQ(-1, SS_PhsRgn_getCurRegNo(r));
    EXPECT_EQ(0, SS_StoreStatus_getStat(SS_PhsRgn_getStoreStat(r)));
    EXPECT_EQ(SS_ZVKSSEngn_getStrct(c.host), SS_PhsRgn_getSSEngn(r));
  }

  // The physical selection: main | user << 8 into the first word of the host's entry.
  PHS_REGION_SELECT p;
  SS_PhsRegionSelect_init(&p);
  SS_PhsRgn_ovwtRgnSel(SS_ZVKRegion_getStrct(1, 1), &p);
  SS_PhsRgn_ovwtRgnSel(SS_ZVKRegion_getStrct(1, 8), &p);
  SS_PhsRgn_ovwtRgnSel(SS_ZVKRegion_getStrct(2, 18), &p);
  // ME1 gives 0x02 and USER3 gives 0x04 << 8; the second call merges into what the first one left,
  // which makes 0x0402.
  EXPECT_EQ(0x0402, p.zvk[0].main);
  EXPECT_EQ(0, p.zvk[0].second);
  EXPECT_EQ(0, p.zvk[1].main);
  EXPECT_EQ(0x10, p.zvk[1].second);

  const SS_PhsRgn* arr[100];
  SS_PhsRgnGrp g;
  SS_PhsRgnGrp_init(&g, arr, 100);
  // Main 0x22 has bits 1 and 5 (indexes 1 and 15), second 0x10 is index 18 and user 0x01 is index
  // 6; the group lists them by ascending index.
  SS_ZVKRegion_getMappedRegions(2, 0x22, 0x10, 0x01, &g);
  const int want[] = {1, 6, 15, 18};
  SS_PhsRgnPtr it;
  SS_PhsRgnGrp_top(&g, &it);
  for (int w : want) {
    EXPECT_EQ(SS_ZVKRegion_getStrct(2, w), SS_PhsRgnPtr_get(&it)) << w;
    SS_PhsRgnPtr_next(&it);
  }
  EXPECT_EQ(nullptr, SS_PhsRgnPtr_get(&it));
}

TEST_F(ZvkRegionTest, FilledAndLockedImage) {
  // Maps 3 to 5 hold the filled bits and 0 to 2 the lock bits, in the order main, second, user;
  // the register picks the byte and the region picks the bit.
  SS_ZVKRegion_getBitMap(1, 3)[7] = 0x02;  // main filled, register 7: ME1 only
  SS_Register me1 = View(1, 1, 7), me1sub = View(1, 15, 7), pp = View(1, 0, 7);
  EXPECT_TRUE(SS_Register_isFilled(&me1));
  EXPECT_FALSE(SS_Register_isFilled(&me1sub));
  EXPECT_FALSE(SS_Register_isFilled(&pp));
  EXPECT_FALSE(SS_Register_isLocked(&me1));

  SS_ZVKRegion_setVcnt(2, 12, 0, 0x10, 0);  // second bit 4: ME4 SUB
  SS_Register me4sub = View(2, 18, 12), me4 = View(2, 4, 12), h1 = View(1, 18, 12);
  EXPECT_TRUE(SS_Register_isFilled(&me4sub));
  EXPECT_FALSE(SS_Register_isFilled(&me4));
  EXPECT_FALSE(SS_Register_isFilled(&h1));

  SS_ZVKRegion_setLock(1, 3, 0, 0, 0x04);
  SS_Register user3 = View(1, 8, 3);
  EXPECT_TRUE(SS_Register_isLocked(&user3));
  EXPECT_FALSE(SS_Register_isFilled(&user3));

  // Register 100 is never filled; an answer naming register 200 stores nothing.
  SS_Register r100 = View(1, 1, 100);
  EXPECT_FALSE(SS_ProcRegister_isFilled(&r100));
  SS_ZVKRegion_setVcnt(1, 200, 0xFF, 0xFF, 0xFF);
  SS_ZVKRegion_setVcnt(1, -1, 0xFF, 0xFF, 0xFF);
  // Sweeps the whole image of host 1: apart from the two bytes set above, a stray write for
  // register 200 or -1 would show up here.
  for (int k = 0; k < 6; ++k)
    for (int n = 0; n < 100; ++n)
      if (!(k == 3 && n == 7) && !(k == 2 && n == 3)) {
        ASSERT_EQ(0, SS_ZVKRegion_getBitMap(1, k)[n]) << k << " " << n;
      }

  // Map edits on one region's view: OR in, AND out, other kinds ignored.
  SS_Register v = View(1, 2, 40);
  // These edits take the mask as given, not limited to the region's own bit 0x04: 0x06 less 0x02
  // leaves 0x04, and 0x30 lands whole in the second lock map.
  SS_ProcRegister_ovwtVcntBmp(&v, 0x06, 0);
  SS_ProcRegister_filterVcntBmp(&v, static_cast<uint8_t>(~0x02), 0);
  SS_ProcRegister_ovwtLockBmp(&v, 0x30, 1);
  // Kind 3 lies past main, second and user (0 to 2), so this must not reach a map.
  SS_ProcRegister_setVcntBmp(&v, 0xFF, 3);
  EXPECT_EQ(0x04, SS_ZVKRegion_getBitMap(1, 3)[40]);
  EXPECT_EQ(0x30, SS_ZVKRegion_getBitMap(1, 1)[40]);
  EXPECT_EQ(0, SS_ZVKRegion_getBitMap(1, 5)[40]);
}

TEST_F(ZvkRegionTest, LabelsAttributesAndCurrentRegister) {
  SS_Register r = View(1, 1, 5);
  EXPECT_STREQ("", SS_Register_getLabel(&r));
  SS_Register_setLabel(&r, "ABCDEFGHIJ");
  EXPECT_STREQ("ABCDEFGH", SS_Register_getLabel(&r));
  SS_Register other = View(1, 2, 5);
  EXPECT_STREQ("", SS_Register_getLabel(&other));
  SS_Register r99 = View(1, 1, 99), r100 = View(1, 1, 100);
  SS_ProcRegister_setLabel(&r100, "X");
  EXPECT_STREQ("", SS_ProcRegister_getLabel(&r100));
  SS_ProcRegister_setLabel(&r99, "NEWS");
  EXPECT_STREQ("NEWS", SS_Register_getLabel(&r99));

  SS_Attr a;
  SS_Register_getAttr(&r, &a);
  EXPECT_FALSE(SS_Attr_isOnAny(&a));
  EXPECT_EQ(-1, SS_Attr_getAnalog(&a, 17));  // unknown duration
  SS_Attr_set(&a, 4);
  SS_Attr_setAnalog(&a, 17, 30);
  SS_ProcRegister_setAttr(&r, &a);
  SS_Attr b;
  SS_Register_getAttr(&r, &b);
  EXPECT_TRUE(SS_Attr_isOn(&b, 4));
  EXPECT_EQ(30, SS_Attr_getAnalog(&b, 17));
  // b still holds bit 4 from the read above; for register 100 the getter must clear it.
  SS_ProcRegister_getAttr(&r100, &b);
  EXPECT_FALSE(SS_Attr_isOnAny(&b));

  SS_ZVKRegion_setCurRegNo(Data(2, 4), 7);
  EXPECT_EQ(7, SS_PhsRgn_getCurRegNo(SS_ZVKRegion_getStrct(2, 4)));
  EXPECT_EQ(-1, SS_PhsRgn_getCurRegNo(SS_ZVKRegion_getStrct(1, 4)));
  SS_ZVKRegion_setStoreStat(Data(1, 3), 1, 0);
  EXPECT_EQ(1, SS_StoreStatus_getStat(SS_PhsRgn_getStoreStat(SS_ZVKRegion_getStrct(1, 3))));
}

// "Cmd Handler" copies labels and attributes in while "Panel Status"
// reads them: a reader sees one whole label and one whole attribute
// record, never a mix (run under ThreadSanitizer too).
TEST_F(ZvkRegionTest, LabelsAndAttributesReadWholeWhileWritten) {
  SS_Register r = View(1, 1, 9);
  SS_Attr on, off;
  SS_Attr_init(&on);
  SS_Attr_init(&off);
  SS_Attr_set(&on, 4);
  SS_Attr_setAnalog(&on, 17, 30);
  // Seeded before the thread starts: the empty label left by the reset is not one the reader
  // accepts.
  SS_ProcRegister_setLabel(&r, "AAAAAAAA");
  SS_ProcRegister_setAttr(&r, &off);
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread handler([&] {
    SS_Register w = View(1, 1, 9);
    for (int i = 0; !stop.load(); ++i) {
      SS_ProcRegister_setLabel(&w, i & 1 ? "AAAAAAAA" : "BBBB");
      SS_ProcRegister_setAttr(&w, i & 1 ? &on : &off);
      writes.fetch_add(1);
    }
  });
  // At least 200 reads, and more until 50 writes have happened, so the reader cannot finish before
  // the writer has run.
  for (int i = 0; i < 200 || writes.load() < 50; ++i) {
    const std::string label = SS_ProcRegister_getLabel(&r);
    // The check must stay non-fatal: a fatal one would return with the thread still joinable,
    // which ends the program.
    EXPECT_TRUE(label == "AAAAAAAA" || label == "BBBB") << label;
    SS_Attr a;
    SS_ProcRegister_getAttr(&r, &a);
    // Bit 4 tells which record was read, and the duration must be that record's, 30 for on. Label
    // and attributes are separate reads and may come from different passes.
    EXPECT_EQ(SS_Attr_getAnalog(SS_Attr_isOn(&a, 4) ? &on : &off, 17), SS_Attr_getAnalog(&a, 17));
  }
  // The join must come before the locals go, because the thread uses them by reference.
  stop = true;
  handler.join();
}

// "Cmd Handler" sets a region's store status from the switcher's answers
// while "Panel Status" reads it for the store lamp (run under
// ThreadSanitizer too).
TEST_F(ZvkRegionTest, StoreStatusSetWhileTheLampReadsIt) {
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread handler([&] {
    for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
      SS_ZVKRegion_setStoreStat(Data(1, 3), 1, i & 1);
      writes.fetch_add(1, std::memory_order_relaxed);  // relaxed: no order between the threads
    }
  });
  for (int i = 0; i < 200 || writes.load(std::memory_order_relaxed) < 50; ++i) {
    const int stat = SS_StoreStatus_getStat(SS_PhsRgn_getStoreStat(SS_ZVKRegion_getStrct(1, 3)));
    EXPECT_TRUE(stat == 1 || stat == 2 || stat == 0) << stat;
  }
  stop = true;
  handler.join();
}

TEST_F(ZvkRegionTest, StatusQueriesAndActivity) {
  ASSERT_TRUE(SS_ZVKRegion_queryCurrentRegister(Data(2, 4)));
  ASSERT_TRUE(SS_ZVKRegion_queryEmptyStatus(Data(1, 15)));
  ASSERT_TRUE(SS_ZVKRegion_queryLockStatus(Data(1, 13)));
  ASSERT_EQ(3u, g_sent.size());
  // The third byte, 13, counts the bytes after it; the last four hold second, main, 0 and user
  // bits. ME4 is second 0x01, ME1 SUB main 0x20 and USER8 user 0x80.
  const std::vector<uint8_t> cur = {0x0A, 0x00, 0x0D, 0xA2, 0x08, 0x0E, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00};
  const std::vector<uint8_t> empty = {0x0A, 0x00, 0x0D, 0xA2, 0x08, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0x00, 0x00};
  const std::vector<uint8_t> lock = {0x0A, 0x00, 0x0D, 0xA2, 0x08, 0x88, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x80};
  EXPECT_EQ(cur, g_sent[0].bytes);
  EXPECT_EQ(2, g_sent[0].host);
  EXPECT_EQ(2, g_sent[0].type);
  EXPECT_EQ(0, g_sent[0].raw);
  EXPECT_EQ(empty, g_sent[1].bytes);
  EXPECT_EQ(1, g_sent[1].host);
  EXPECT_EQ(lock, g_sent[2].bytes);
  g_refuse = 1;
  EXPECT_FALSE(SS_ZVKRegion_queryLockStatus(Data(1, 13)));

  // A region without bits sends nothing and succeeds.
  g_refuse = 0;
  g_sent.clear();
  SS_ZVKRegionData none{};
  none.host = 1;
  none.index = -1;
  EXPECT_TRUE(SS_ZVKRegion_queryCurrentRegister(&none));
  EXPECT_TRUE(g_sent.empty());

  // Static because a lambda converted to a plain function pointer cannot capture a local.
  static int active;
  Snapshot_Links().duvApl_checkHost = [](int host) { return host == active ? 1 : 0; };
  active = 2;
  EXPECT_TRUE(SS_PhsRgn_isActive(SS_ZVKRegion_getStrct(2, 0)));
  EXPECT_FALSE(SS_PhsRgn_isActive(SS_ZVKRegion_getStrct(1, 0)));
}

TEST_F(ZvkRegionTest, EngineCollectsRegionBits) {
  SS_SSEngn* e = SS_ZVKSSEngn_getStrct(1);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(nullptr, SS_ZVKSSEngn_getStrct(3));
  EXPECT_STREQ("ZVK1", SS_ZVKSSEngn_getName(e));
  EXPECT_STREQ("ZVK2", SS_ZVKSSEngn_getName(SS_ZVKSSEngn_getStrct(2)));
  EXPECT_EQ(0, SS_ZVKSSEngn_getZVKID(1));
  EXPECT_EQ(1, SS_ZVKSSEngn_getZVKID(2));
  // Host 5 has no engine and gives 2, one past the ids 0 and 1.
  EXPECT_EQ(2, SS_ZVKSSEngn_getZVKID(5));
  EXPECT_EQ(1, SS_ZVKSSEngn_getHostID(e));
  SS_PhsRgn_addToEngn(SS_ZVKRegion_getStrct(1, 1));
  SS_PhsRgn_addToEngn(SS_ZVKRegion_getStrct(1, 8));
  SS_PhsRgn_addToEngn(SS_ZVKRegion_getStrct(1, 19));
  // d points at the engine's live data, so the checks after each reset below see the new state
  // without another lookup.
  const SS_ZVKSSEngnData* d = SS_ZVKSSEngn_getData(e);
  EXPECT_EQ(0x02, d->main);
  EXPECT_EQ(0x20, d->second);
  EXPECT_EQ(0x04, d->user);
  SS_SSEngn_initRgn(e);
  EXPECT_EQ(0, d->main | d->second | d->user);

  SS_PhsRgn_addToEngn(SS_ZVKRegion_getStrct(1, 1));
  SS_Attr v;
  SS_Attr_init(&v);
  SS_Attr_set(&v, 2);
  SS_SSEngn_applyAttr(e, 0, &v, &v);
  // Unlike the region reset above, this also drops the pending attribute mask; the host id stays.
  SS_ZVKSSEngn_initStrct();
  EXPECT_EQ(0, d->main);
  EXPECT_FALSE(SS_Attr_isOnAny(&d->mask));
  EXPECT_EQ(1, SS_ZVKSSEngn_getHostID(e));
}

}  // namespace
