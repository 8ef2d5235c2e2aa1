// The status records of the menu's timeline pages from hand-filled
// receive buffers, the label bitmaps, the menu's register requests as
// timeline commands, the region id maps and the handlers that reach the
// owning engine, and the processor engines' setup packets.
#include <cstring>
#include <vector>

#include "keyframe/kf_tc.h"
#include "timeline/timeline_cmd.h"
#include "timeline/tl_dsp.h"
#include "timeline/tl_menureg.h"
#include "timeline/tl_recvbuf.h"
#include "tl_fixture.h"

namespace {

// ---- label bitmaps ----

TEST(TlLabelBitmap, RegistersSkipTheHundreds) {
  struct Case {
    int reg;
    int byte;
    uint8_t bit;
  };
  const Case cases[] = {{1, 0, 0x01}, {8, 0, 0x80}, {9, 1, 0x01}, {99, 12, 0x04}, {101, 13, 0x01}, {250, 32, 0x02}, {399, 51, 0x04}};
  for (const Case& c : cases) {
    uint8_t map[52] = {};
    map[c.byte] = c.bit;
    EXPECT_EQ(1, chkRegBitmap(c.reg, map, sizeof map)) << c.reg;
    EXPECT_EQ(0, chkRegBitmap(c.reg, map, static_cast<size_t>(c.byte))) << c.reg << " beyond the length";
    clrRegBitmap(c.reg, map, sizeof map);
    EXPECT_EQ(0, map[c.byte]) << c.reg;
  }
  uint8_t all[52];
  memset(all, 0xFF, sizeof all);
  EXPECT_EQ(0, chkRegBitmap(0, all, sizeof all));
  EXPECT_EQ(0, chkRegBitmap(100, all, sizeof all));
  EXPECT_EQ(0, chkRegBitmap(200, all, sizeof all));
  EXPECT_EQ(0, chkRegBitmap(101, all, 13));
}

// ---- status records ----

ZvkRecvBuf_t g_zvk;
QdeRecvBuf_t g_qde;
PnlRecvBuf_t g_pnl;
std::vector<int> g_asked;  // buffers asked for

void SetBit(uint8_t* map, int reg) { map[13 * (reg / 100) + (reg % 100 - 1) / 8] |= 1u << ((reg % 100 - 1) % 8); }

class TlRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    Timeline_Slots() = TimelineSlots{};
    g_zvk = ZvkRecvBuf_t{};
    g_qde = QdeRecvBuf_t{};
    g_pnl = PnlRecvBuf_t{};
    g_asked.clear();
    TimelineSlots& s = Timeline_Slots();
    s.TLKF_ZvkGetRecvBuf = [](int unit, int buffer) {
      g_asked.push_back(unit * 100 + buffer);
      return &g_zvk;
    };
    s.TLKF_QdeGetRecvBuf = [](int, int) { return &g_qde; };
    s.TLKF_PnlGetRcvBuf = [](int) { return &g_pnl; };
  }
  void TearDown() override { Timeline_Slots() = TimelineSlots{}; }
};

TEST_F(TlRecords, SwitcherRegionsReadTheirBuffers) {
  struct Case {
    int kind, group, index, buffer;
  };
  const Case cases[] = {{0, 0, 0, 0}, {0, 0, 3, 3}, {0, 0, 5, 9}, {0, 1, 8, 116}, {0, 0, 15, 23},
                        {3, 0, 0, 4}, {3, 0, 5, 13}, {3, 1, 7, 115}};
  for (const Case& c : cases) {
    g_asked.clear();
    uint8_t out[9];
    TLKF_getCurTLSts(c.kind, c.group, c.index, out);
    ASSERT_EQ(1u, g_asked.size()) << c.kind << "/" << c.index;
    EXPECT_EQ(c.buffer, g_asked[0]) << c.kind << "/" << c.index;
  }
  g_asked.clear();
  uint8_t out[9];
  TLKF_getCurTLSts(3, 0, 8, out);  // the second set has 8 regions
  TLKF_getCurTLSts(0, 2, 0, out);  // two switcher units
  EXPECT_TRUE(g_asked.empty());
}

// Current time 01:00:20:10 with the changed mark, keyframe 3 of 3 held
// with a pause, the region stopped on it, reverse run, loop on.
void FillStatus(ZvkRecvBuf_t& b) {
  const uint8_t t[4] = {0x10, 0x20, 0x00, 0x81};
  memcpy(b.curTime, t, 4);
  b.curKfNo = 3;
  b.kfDurCount = 3;
  b.kfDur[2] = 0x8005;
  b.rgnRunStat = 0x02;
  b.exeRunStat[0] = 0x30;  // reverse direction, effect loop
  b.exeRunStat[1] = 0x48 | 0x01;
  b.loopEnable = 0x80;
  b.recvEver = 0x808C1;
}

TEST_F(TlRecords, CurrentTimelineStatusBytes) {
  FillStatus(g_zvk);
  uint8_t out[9];
  ASSERT_EQ(9, TLKF_getCurTLSts(0, 0, 1, out));
  const uint8_t want[9] = {0x01, 0x00, 0x20, 0x10, 0x00, 0x03, 0x92, 0x68, 0x80};
  EXPECT_EQ(0, memcmp(want, out, 9));
  // running: no pause mark; without the pause bit neither
  g_zvk.rgnRunStat = 0x03;
  ASSERT_EQ(9, TLKF_getCurTLSts(0, 0, 1, out));
  EXPECT_EQ(0x13, out[6]);
  g_zvk.rgnRunStat = 0x02;
  g_zvk.kfDur[2] = 0x0005;
  ASSERT_EQ(9, TLKF_getCurTLSts(0, 0, 1, out));
  EXPECT_EQ(0x12, out[6]);
}

TEST_F(TlRecords, StatusWaitsForEveryStatusItem) {
  FillStatus(g_zvk);
  for (uint64_t item : {0x1ull, 0x40ull, 0x80ull, 0x800ull, 0x80000ull}) {
    g_zvk.recvEver = 0x808C1 & ~item;
    uint8_t out[9];
    EXPECT_EQ(0, TLKF_getCurTLSts(0, 0, 1, out)) << item;
  }
}

// Register 5 "EFFECT05", existing, locked, dissolve on; three keyframes
// of 30, 60 (pause) and 15 frames; loop 3..1 counted twice.
void FillInfo(ZvkRecvBuf_t& b) {
  b.recvMap = 0xFE01E;
  b.curRegNo = 5;
  memcpy(b.regLabel[5], "EFFECT05", 8);
  SetBit(b.regExist, 5);
  SetBit(b.regLock, 5);
  SetBit(b.labelValid, 5);
  b.dissolve[5] = 0x8010;
  b.memRemain[0] = 0x1234;
  b.memRemain[1] = 0x0056;
  b.numOfKf = 3;
  b.kfDurCount = 3;
  b.kfDur[0] = 30;
  b.kfDur[1] = 0x8000 | 60;
  b.kfDur[2] = 15;
  const uint8_t start[4] = {0x00, 0x00, 0x00, 0x01}, delay[4] = {0xC5, 0x00, 0x00, 0x80}, end[4] = {0x15, 0x03, 0x00, 0x41};
  memcpy(b.durTime, start, 4);
  memcpy(b.effDelay, delay, 4);
  memcpy(b.endTime, end, 4);
  b.loopFrom = 3;
  b.loopTo = 1;
  b.loopCount = 0x02;
}

TEST_F(TlRecords, CurrentTimelineInformationBytes) {
  FillInfo(g_zvk);
  uint8_t out[238];
  ASSERT_EQ(44, TLKF_getCurTLInfo(0, 0, 2, out));
  const uint8_t want[44] = {
      0x00, 0x05, 'E', 'F', 'F', 'E', 'C', 'T', '0', '5',  // register, label
      0x83,                                                // exists, locked, dissolve on
      0x12, 0x34, 0x00, 0x56,                              // memory
      0x00, 0x03,                                          // keyframes
      0x01, 0x00, 0x00, 0x00,                              // start
      0x80, 0x00, 0x00, 0x05,                              // delay: negative, frames masked
      0x01, 0x00, 0x03, 0x15,                              // end
      0x00, 0x00, 0x03, 0x00,                              // 2 x 90 fields: 00:00:03:00
      0x00, 0x01, 0x00, 0x03, 0x02,                        // loop 1..3, twice
      0x00, 0x1E, 0x80, 0x3C, 0x00, 0x0F,                  // durations
  };
  EXPECT_EQ(0, memcmp(want, out, sizeof want));
  // the count in force keeps only bit 7 of byte 35
  g_zvk.loopTo = 0x8101;
  g_zvk.loopCount = 0x82;
  ASSERT_EQ(44, TLKF_getCurTLInfo(0, 0, 2, out));
  EXPECT_EQ(0x80, out[35]);
  EXPECT_EQ(0x02, out[37]);
}

TEST_F(TlRecords, InformationWaitsForACompleteBuffer) {
  uint8_t out[238];
  FillInfo(g_zvk);
  g_zvk.recvMap &= ~0x10ull;  // duration list incomplete
  EXPECT_EQ(0, TLKF_getCurTLInfo(0, 0, 2, out));
  FillInfo(g_zvk);
  g_zvk.kfDurCount = 2;
  EXPECT_EQ(0, TLKF_getCurTLInfo(0, 0, 2, out));
  FillInfo(g_zvk);
  g_zvk.labelValid[0] = 0;
  EXPECT_EQ(0, TLKF_getCurTLInfo(0, 0, 2, out));
}

TEST_F(TlRecords, RegisterStatusClearsTheChangedBit) {
  g_qde.recvMap = 0x60000;
  memcpy(g_qde.regLabel[250], "DME-250 ", 8);
  SetBit(g_qde.regExist, 250);
  SetBit(g_qde.labelValid, 250);
  SetBit(g_qde.regChanged, 250);
  g_qde.dissolve[250] = 0x8123;
  uint8_t out[11];
  ASSERT_EQ(11, TLKF_getRegSts(1, 0, 4, 250, out));
  const uint8_t want[11] = {'D', 'M', 'E', '-', '2', '5', '0', ' ', 0x81, 0x01, 0x23};
  EXPECT_EQ(0, memcmp(want, out, 11));
  EXPECT_EQ(0, chkRegBitmap(250, g_qde.regChanged, 52));
  // not yet known: nothing, and the changed bit stays
  SetBit(g_qde.regChanged, 251);
  EXPECT_EQ(0, TLKF_getRegSts(1, 0, 4, 251, out));
  EXPECT_EQ(1, chkRegBitmap(251, g_qde.regChanged, 52));
  g_qde.recvMap = 0x20000;
  EXPECT_EQ(0, TLKF_getRegSts(1, 0, 4, 250, out));
}

TEST_F(TlRecords, PanelRegistersOfTheChannelOnly) {
  // the strict check takes the channel's physical selection: device 3
  Timeline_Slots().TLKF_chkPnlRegMapStrict = [](const uint8_t* map, const uint8_t* entry, int reg) {
    if (entry[2] != 0x08 || entry[3] != 0) return 0;
    return (map[(reg - 1) / 8] >> ((reg - 1) % 8)) & 1;
  };
  g_pnl.recvMap = 0x60000;
  g_pnl.labelValid[(200 - 1) / 8] |= 1u << ((200 - 1) % 8);
  g_pnl.regChanged[(200 - 1) / 8] |= 1u << ((200 - 1) % 8);
  g_pnl.regChanged[(201 - 1) / 8] |= 1u << ((201 - 1) % 8);
  memcpy(g_pnl.regLabel[200], "PANEL200", 8);
  uint8_t out[11];
  ASSERT_EQ(11, TLKF_getRegSts(2, 0, 3, 200, out));
  EXPECT_EQ(0, memcmp("PANEL200", out, 8));
  EXPECT_EQ(0, g_pnl.regChanged[(200 - 1) / 8] & (1u << ((200 - 1) % 8)));
  // attributes not known: nothing, but the changed bit goes
  EXPECT_EQ(0, TLKF_getRegSts(2, 0, 3, 201, out));
  EXPECT_EQ(0, g_pnl.regChanged[(201 - 1) / 8] & (1u << ((201 - 1) % 8)));
  // another channel's entry, and registers past 250
  EXPECT_EQ(0, TLKF_getRegSts(2, 0, 4, 200, out));
  EXPECT_EQ(0, TLKF_getRegSts(2, 0, 3, 251, out));
}

TEST_F(TlRecords, TemporaryDissolveAndChassis) {
  g_zvk.dissolve[0] = 0x8064;
  uint8_t out[2] = {};
  EXPECT_EQ(2, TLKF_getTmpEffDis(3, 0, 1, out));
  EXPECT_EQ(0x00, out[0]);
  EXPECT_EQ(0x64, out[1]);
  EXPECT_EQ(0, TLKF_getTmpEffDis(4, 0, 1, out));
  Timeline_Slots() = TimelineSlots{};
  EXPECT_EQ(0, TLKF_getTmpEffDis(0, 0, 1, out));  // no mirror: no record
  EXPECT_EQ(-1, tl_get_chassis(7, 0));
  Timeline_Slots().tl_zvk_get_chassis = [](int host) { return host == 7 ? 1 : -1; };
  Timeline_Slots().tl_qde_get_chassis = [](int host) { return host == 3 ? 2 : -1; };
  EXPECT_EQ(1, tl_get_chassis(7, 3));
  EXPECT_EQ(2, tl_get_chassis(3, 1));
  EXPECT_EQ(0, tl_get_chassis(3, 2));
  EXPECT_EQ(-1, tl_get_chassis(3, 4));
}

// ---- menu requests ----

class TlMenuRequests : public TlFixture {};

TEST_F(TlMenuRequests, RequestsBecomeRegisterCommands) {
  struct Case {
    const char* what;
    int (*decode)(int, const uint8_t*);
    Bytes menu;
    int command;
    Bytes payload;
  };
  const Case cases[] = {
      {"temporary dissolve", TLKF_decodeTmpEffDiss, {0x86, 16, 0x01, 0x02}, 76, {16, 0x02, 0x01}},
      {"copy", TLKF_decodeRegCopy, {0xA0, 1, 0x00, 0x05, 0x00, 0x09, 2, 0x01, 0x2C, 0x01}, 67,
       {1, 0x05, 0x00, 0x09, 0x00, 2, 0x2C, 0x01, 0x01}},
      {"move", TLKF_decodeRegMove, {0xA1, 1, 0, 5, 0, 9, 2, 0, 7, 0}, 68, {1, 5, 0, 9, 0, 2, 7, 0, 0}},
      {"swap", TLKF_decodeRegSwap, {0xA4, 48, 0, 1, 0, 1, 49, 0, 2, 0}, 71, {48, 1, 0, 1, 0, 49, 2, 0, 0}},
      {"delete", TLKF_decodeRegDelete, {0xA2, 17, 0x01, 0x90, 0x01, 0x91}, 69, {17, 0x90, 0x01, 0x91, 0x01}},
      {"delete by force", TLKF_decodeRegDeleteByForce, {0xB2, 17, 0, 1, 0, 2}, 74, {17, 1, 0, 2, 0}},
      // A = 16 register 5, B = 17 register 7: the command carries B first
      {"merge", TLKF_decodeRegMerge, {0xA3, 16, 0, 5, 17, 0, 7}, 70, {17, 7, 0, 16, 5, 0}},
      {"lock", TLKF_decodeRegLock, {0xA5, 3, 0, 1, 0, 99, 1}, 72, {3, 1, 0, 99, 0, 1}},
      {"name", TLKF_decodeRegName, {0xA6, 4, 0, 12, 'N', 'E', 'W', ' ', 'N', 'A', 'M', 'E'}, 73,
       {4, 12, 0, 'N', 'E', 'W', ' ', 'N', 'A', 'M', 'E'}},
      {"dissolve", TLKF_decodeRegEffDiss, {0xA7, 5, 0, 3, 0x80, 0x10, 0x00, 0x20}, 75, {5, 3, 0, 0x10, 0x80, 0x20, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(1, c.decode(static_cast<int>(c.menu.size()), c.menu.data())) << c.what;
    const TlMsg m = Take();
    EXPECT_EQ(STDMSG_CAT_TIMELINE, m.category) << c.what;
    EXPECT_EQ(c.command, m.command) << c.what;
    EXPECT_EQ(c.payload, m.payload) << c.what;
    // one byte short: dropped
    EXPECT_EQ(0, c.decode(static_cast<int>(c.menu.size()) - 1, c.menu.data())) << c.what;
    EXPECT_EQ(-1, Take().category) << c.what;
  }
  EXPECT_NE(std::string::npos, Log().find("TLKF_decodeRegName: 11 bytes, 12 needed: dropped"));
}

// ---- region maps ----

TEST(TlRegionMaps, DisplayIdsToEngineWords) {
  struct Case {
    int id;
    int zvk, pnl;
    int word;
    uint16_t value;
  };
  const Case cases[] = {
      {0, 1, 0, 1, 0x0001},  {15, 1, 0, 1, 0x8000}, {80, 1, 0, 5, 0x01},    {81, 1, 0, 5, 0x10},
      {82, 1, 0, 5, 0x02},   {83, 1, 0, 5, 0x20},   {48, 0, 1, 2, 0x0001},  {59, 0, 1, 2, 0x0800},
      {64, 0, 1, 2, 0x1000}, {65, 0, 1, 2, 0x2000}, {68, 0, 1, 4, 0x0004},  {69, 0, 1, 3, 0x0040},
      {66, 0, 0, 0, 0},      {67, 0, 0, 0, 0},      {16, 0, 0, 0, 0},       {84, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    REGION_SELECT z, p;
    EXPECT_EQ(c.zvk, cvtZvkRgnIDToRgnMap(c.id, &z)) << c.id;
    EXPECT_EQ(c.pnl, cvtPnlRgnIDToRgnMap(c.id, &p)) << c.id;
    const REGION_SELECT& got = c.zvk ? z : p;
    REGION_SELECT want{};
    if (c.zvk || c.pnl) want.word[c.word] = c.value;
    EXPECT_EQ(0, memcmp(&want, &got, sizeof want)) << c.id;
  }
}

int g_3g = 0;

TEST(TlRegionMaps, DmeWordsByRegisterRange) {
  Timeline_Slots() = TimelineSlots{};
  Timeline_Slots().KF_zvkCmd_SetupSys_Ope_3GMode = [] { return g_3g; };
  struct Case {
    int id, reg, g3;
    bool global;
    uint16_t bits;
  };
  const Case cases[] = {
      {16, 5, 0, false, 0x01},   {23, 200, 0, false, 0x80}, {35, 1, 0, true, 0x08},   {18, 250, 0, false, 0x03},
      {18, 250, 1, false, 0x0C}, {17, 250, 1, false, 0x03}, {22, 201, 0, false, 0x30}, {22, 300, 1, false, 0xC0},
      {36, 250, 1, true, 0x30},  {19, 301, 0, false, 0x07}, {20, 399, 0, false, 0x70}, {37, 350, 1, true, 0x70},
  };
  for (const Case& c : cases) {
    g_3g = c.g3;
    REGION_SELECT l, g;
    ASSERT_EQ(1, cvtQdeRgnIDToRgnMap(c.id, c.reg, &l, &g)) << c.id << "/" << c.reg;
    EXPECT_EQ(c.global ? 0 : c.bits, l.word[0]) << c.id << "/" << c.reg;
    EXPECT_EQ(c.global ? c.bits : 0, g.word[0]) << c.id << "/" << c.reg;
  }
  REGION_SELECT l, g;
  EXPECT_EQ(0, cvtQdeRgnIDToRgnMap(24, 1, &l, &g));
  EXPECT_EQ(0, cvtQdeRgnIDToRgnMap(0, 1, &l, &g));
  Timeline_Slots() = TimelineSlots{};
}

// ---- handlers ----

struct Call {
  int engine = -1;
  TlmnMap a{}, b{};
  int r1 = 0, r2 = 0, r3 = 0, v = 0;
  uint8_t name[8] = {};
};
std::vector<Call> g_calls;

template <int E>
void RecordEngine(TlkfEngineSlots& e) {
  e.RegCopy = [](const TlmnMap* s, uint16_t f, uint16_t l, const TlmnMap* d, uint16_t r, uint8_t o) {
    g_calls.push_back({E, *s, *d, f, l, r, o});
  };
  e.RegDelete = [](const TlmnMap* m, uint16_t f, uint16_t l) { g_calls.push_back({E, *m, {}, f, l}); };
  e.RegMerge = [](const TlmnMap* a, uint16_t ra, const TlmnMap* b, uint16_t rb) {
    g_calls.push_back({E, *a, *b, ra, rb});
  };
  e.RegName = [](const TlmnMap* m, uint16_t r, const uint8_t* n) {
    Call c{E, *m, {}, r};
    memcpy(c.name, n, 8);
    g_calls.push_back(c);
  };
  e.TmpEffDiss = [](const TlmnMap* m, uint16_t v) { g_calls.push_back({E, *m, {}, 0, 0, 0, v}); };
}

class TlHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    Timeline_Slots() = TimelineSlots{};
    RecordEngine<TLKF_ENG_QDE>(Timeline_Slots().engine[TLKF_ENG_QDE]);
    RecordEngine<TLKF_ENG_ZVK>(Timeline_Slots().engine[TLKF_ENG_ZVK]);
    RecordEngine<TLKF_ENG_PNL>(Timeline_Slots().engine[TLKF_ENG_PNL]);
    g_calls.clear();
    g_3g = 0;
    Timeline_Slots().KF_zvkCmd_SetupSys_Ope_3GMode = [] { return g_3g; };
  }
  void TearDown() override { Timeline_Slots() = TimelineSlots{}; }
};

TEST_F(TlHandlers, MergeReachesTheDmeWithThePayloadOrder) {
  const uint8_t p[6] = {17, 7, 0, 16, 5, 0};  // as the menu's A = 16/5, B = 17/7 posts it
  TLMN_RecvRegMerge(p);
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(TLKF_ENG_QDE, g_calls[0].engine);
  EXPECT_EQ(0x02, g_calls[0].a.local.word[0]);  // id 17
  EXPECT_EQ(7, g_calls[0].r1);
  EXPECT_EQ(0x01, g_calls[0].b.local.word[0]);  // id 16
  EXPECT_EQ(5, g_calls[0].r2);
}

TEST_F(TlHandlers, CopyConvertsBothRegionsWithTheSameEngine) {
  const uint8_t dme[9] = {18, 250, 0, 252, 0, 33, 1, 0, 9};
  TLMN_RecvRegCopy(dme);
  g_3g = 1;
  TLMN_RecvRegCopy(dme);
  ASSERT_EQ(2u, g_calls.size());
  EXPECT_EQ(0x03, g_calls[0].a.local.word[0]);
  EXPECT_EQ(0x02, g_calls[0].b.global.word[0]);  // destination id 33, register 1
  EXPECT_EQ(250, g_calls[0].r1);
  EXPECT_EQ(252, g_calls[0].r2);
  EXPECT_EQ(1, g_calls[0].r3);
  EXPECT_EQ(9, g_calls[0].v);
  EXPECT_EQ(0x0C, g_calls[1].a.local.word[0]);
  g_calls.clear();
  // the destination is not the source engine's: nothing
  const uint8_t mixed[9] = {1, 1, 0, 1, 0, 48, 1, 0, 0};
  TLMN_RecvRegCopy(mixed);
  EXPECT_TRUE(g_calls.empty());
  const uint8_t pnl[9] = {48, 1, 0, 2, 0, 59, 3, 0, 0};
  TLMN_RecvRegCopy(pnl);
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(TLKF_ENG_PNL, g_calls[0].engine);
  EXPECT_EQ(0x0800, g_calls[0].b.local.word[2]);
}

TEST_F(TlHandlers, UnknownRegionsAndDissolveOfThePanelAreIgnored) {
  const uint8_t rtr[5] = {66, 1, 0, 5, 0};
  TLMN_RecvRegDelete(rtr);
  const uint8_t tmp[3] = {48, 10, 0};
  TLMN_RecvTmpEffDiss(tmp);
  EXPECT_TRUE(g_calls.empty());
  const uint8_t me4[5] = {80, 1, 0, 5, 0};
  TLMN_RecvRegDelete(me4);
  const uint8_t name[11] = {69, 4, 0, 'T', 'L', 'M', 'A', 'C', 'R', 'O', '!'};
  TLMN_RecvRegName(name);
  const uint8_t tmpZvk[3] = {2, 0x34, 0x12};
  TLMN_RecvTmpEffDiss(tmpZvk);
  ASSERT_EQ(3u, g_calls.size());
  EXPECT_EQ(TLKF_ENG_ZVK, g_calls[0].engine);
  EXPECT_EQ(0x01, g_calls[0].a.local.word[5]);
  EXPECT_EQ(TLKF_ENG_PNL, g_calls[1].engine);
  EXPECT_EQ(0x40, g_calls[1].a.local.word[3]);
  EXPECT_EQ(0, memcmp("TLMACRO!", g_calls[1].name, 8));
  EXPECT_EQ(0x1234, g_calls[2].v);
}

TEST_F(TlHandlers, BoundInTheCommandTable) {
  TLMN_BindHandlers();
  for (int cmd = 67; cmd <= 76; ++cmd) EXPECT_NE(nullptr, Timeline_Slots().cmd[cmd]) << cmd;
}

// ---- setup packets ----

TEST(TlSetupPackets, SwitcherAndDmeForms) {
  const uint8_t v = kflSetupAutoSaveGet(0) ? 1 : 0;
  uint8_t out[16];
  ASSERT_EQ(6, TLKF_SETUPCMD_AutoSave(out, 0xA2));
  EXPECT_EQ(Bytes({0x03, 0x04, 0x20, 0x91, 0x50, v}), Bytes(out, out + 6));
  ASSERT_EQ(7, TLKF_SETUPCMD_AutoSave(out, 0));
  EXPECT_EQ(Bytes({0x08, 0x05, 0xFF, 0x82, 0x00, 0x50, v}), Bytes(out, out + 7));
  EXPECT_EQ(0, TLKF_SETUPCMD_AutoSave(out, 1));
  ASSERT_EQ(9, TLKF_SETUPCMD_DefaultKfDuration(out, 0xA2));
  EXPECT_EQ(Bytes({0x03, 0x07, 0x20, 0x91, 0x54}), Bytes(out, out + 5));
  ASSERT_EQ(10, TLKF_SETUPCMD_DefaultKfDuration(out, 0));
  EXPECT_EQ(Bytes({0x08, 0x08, 0xFF, 0x82, 0x00, 0x53}), Bytes(out, out + 6));
  EXPECT_EQ(0, TLKF_SETUPCMD_DefaultKfDuration(out, 0x21));
}

}  // namespace

// The timeline position of a selection's first region: ME region 1 of
// the switcher (bit 1 of word 1) reads region 1's buffer and gives its
// time hours first; nothing for a selection without a timeline region or
// before the status has arrived.
TEST_F(TlRecords, RegionTimelinePositionOfTheFirstRegion) {
  FillStatus(g_zvk);
  REGION_SELECT sel{};
  sel.word[1] = 1u << 1;
  sel.word[2] = 1u << 0;  // a panel region after it is not asked
  uint8_t t[4] = {};
  ASSERT_EQ(1, TLKF_GetRgnCurTime(&sel, t));
  const uint8_t want[4] = {0x01, 0x00, 0x20, 0x10};
  EXPECT_EQ(0, memcmp(want, t, 4));
  ASSERT_EQ(1u, g_asked.size());
  EXPECT_EQ(1, g_asked[0]);

  const REGION_SELECT none{};
  EXPECT_EQ(0, TLKF_GetRgnCurTime(&none, t));
  g_zvk.recvEver = 0;
  EXPECT_EQ(0, TLKF_GetRgnCurTime(&sel, t));
}
