// Knob assignment sets: building from parameter lists, the knob writes
// and read requests, the discrete tallies and the value texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "pnlmain_v/vol_asgn.h"
#include "slots/pnlmain_slots.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sent {
  int kind, target;
  Bytes bytes;
};
std::vector<Sent> g_sent;
int Sink(int kind, int target, const uint8_t* p, int n) {
  g_sent.push_back({kind, target, Bytes(p, p + n)});
  return 0;
}
constexpr int kMenu = 0, kUrgent = 1, kNormal = 2;

int g_channels = 0;
int EffRgn() { return g_channels; }

class VolAsgn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
    zvkCmd_initTable(ZvkcTbl);
    qdeCmd_initTable(QdecTbl);
  }
  void SetUp() override {
    VolAsgn_ClearAll();
    g_sent.clear();
    g_channels = 0;
    VolAsgn_Links() = VolAsgnLinks{};
    VolAsgn_Links().PnlBuf_GetEffRgnChannel = EffRgn;
    VolAsgn_SetSendSinkForTest(Sink);
  }
  void TearDown() override { VolAsgn_SetSendSinkForTest(nullptr); }
  static VolAsgnSet Build(int knob, const Bytes& list) {
    VolAsgnSet s;
    volAsgn_init(knob, static_cast<uint32_t>(list.size()), list.data(), &s);
    return s;
  }
};

// An ROV3 key position entry of ME 0, key 0: command 0xA4, parameter p.
Bytes KeyEntry(uint8_t param, uint8_t channel = 0) {
  return {1, 0x0A, 0x00, 0x07, 0x00, 0xA4, 0x00, 0x00, 0x00, param, channel};
}
// The ROV3 key clip entry of ME 0, key 0 (a knob leaf: type 1, scale 3).
const Bytes kClip = {1, 0x0A, 0x00, 0x05, 0x00, 0xE1, 0x89, 0x00, 0x00};
// A DME D1 command whose parameter word 27 makes knob type 9.
Bytes DmeType9(uint8_t target) { return {target, 0x08, 0x04, 0x01, 0xD1, 0x00, 0x1B}; }

TEST_F(VolAsgn, ListLengthsAndTruncatedEntries) {
  Bytes big(129, 0);
  EXPECT_EQ(0u, Build(0, big).listLength);
  EXPECT_EQ(0, Build(0, big).count);
  EXPECT_EQ(0, Build(0, {1}).count);
  Bytes two = kClip;
  two.insert(two.end(), kClip.begin(), kClip.end() - 1);  // the second entry one byte short
  const VolAsgnSet s = Build(0, two);
  EXPECT_EQ(1, s.count);
  EXPECT_EQ(two.size(), s.listLength);
  // A length field claiming far more than the list holds.
  EXPECT_EQ(0, Build(0, {1, 0x0A, 0xFF, 0xFF, 0x00}).count);
}

TEST_F(VolAsgn, SwitcherLeafFillsTheRecord) {
  const VolAsgnSet s = Build(0, kClip);
  ASSERT_EQ(1, s.count);
  const VolKnobRecord& r = s.rec[0];
  EXPECT_EQ(1, r.target);
  EXPECT_EQ(1, r.knobType);
  EXPECT_EQ(8, r.scv);
  EXPECT_STREQ("GAIN", r.name);
  EXPECT_EQ(2u, r.valueSize);
  EXPECT_EQ(2, r.valueClass);  // ME command 0xE1
  EXPECT_EQ(1, r.readForm);
  // A header the tables do not know: a plain record without name.
  const VolAsgnSet u = Build(0, {1, 0x0A, 0x00, 0x03, 0x00, 0x7E, 0x7E});
  ASSERT_EQ(1, u.count);
  EXPECT_EQ(1, u.rec[0].knobType);
  EXPECT_EQ(0xFFFF, u.rec[0].scv);
  EXPECT_STREQ("", u.rec[0].name);
}

TEST_F(VolAsgn, LongLeafNameIsCutToEightCharacters) {
  // The key clip's leaf given a name of ten characters for this case.
  uint64_t fo = 0, io = 0;
  uint16_t var = 0;
  ZVK_CMD_TBL* leaf =
      const_cast<ZVK_CMD_TBL*>(zvkXCmd_getTable(PktView(kClip.data() + 1, kClip.size() - 1), 3, ZvkXcTbl, &fo, &io, &var));
  ASSERT_NE(nullptr, leaf);
  const char* kept = leaf->name;
  leaf->name = "gain level";
  const VolAsgnSet s = Build(0, kClip);
  leaf->name = kept;
  ASSERT_EQ(1, s.count);
  EXPECT_EQ(std::string("GAIN LEV"), std::string(s.rec[0].name));
  EXPECT_EQ('\0', s.rec[0].name[8]);
}

TEST_F(VolAsgn, LinkedKeyParametersAndChannelCopies) {
  const VolAsgnSet s = Build(2, KeyEntry(11));
  ASSERT_EQ(4, s.count);
  const uint8_t params[] = {11, 12, 9, 10};
  const uint16_t types[] = {0, 4, 4, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(params[i], s.rec[i].header[8]) << i;
    if (i) {
      EXPECT_EQ(types[i], s.rec[i].knobType) << i;
    }
  }
  // Parameter 9 at index 2 adds its third record on protocol 3 only.
  EXPECT_EQ(3, Build(2, KeyEntry(9)).count);
  // Parameter 6 at index 2: this record type 1, one copy on channel 0 of type 4.
  const VolAsgnSet r6 = Build(2, KeyEntry(6, 1));
  ASSERT_EQ(2, r6.count);
  EXPECT_EQ(1, r6.rec[0].knobType);
  EXPECT_EQ(0, r6.rec[1].header[9]);
  EXPECT_EQ(4, r6.rec[1].knobType);
  // Both effect region channels: every record again on the second channel.
  g_channels = 3;
  const VolAsgnSet c = Build(1, KeyEntry(11));
  ASSERT_EQ(2, c.count);
  EXPECT_EQ(0, c.rec[0].header[9]);
  EXPECT_EQ(1, c.rec[1].header[9]);
  // Not a key list: one record.
  EXPECT_EQ(1, Build(1, kClip).count);
}

TEST_F(VolAsgn, KnobType9BecomesThreeAloneAndFiveShared) {
  EXPECT_EQ(3, Build(0, DmeType9(3)).rec[0].knobType);
  Bytes two = DmeType9(3);
  const Bytes b = DmeType9(3);
  two.insert(two.end(), b.begin(), b.end());
  const VolAsgnSet s = Build(0, two);
  ASSERT_EQ(2, s.count);
  EXPECT_EQ(5, s.rec[0].knobType);
  EXPECT_EQ(5, s.rec[1].knobType);
}

TEST_F(VolAsgn, ElementOfAProtocol10Header) {
  struct Case {
    Bytes header;
    int element;
  };
  const Case cases[] = {
      {{0x0A, 0, 6, 0x00, 0x98, 0, 2, 3, 1}, 202},
      {{0x0A, 0, 6, 0x00, 0x98, 0, 0, 3, 1}, 10},
      {{0x0A, 0, 7, 0x00, 0xA4, 0, 2, 0, 0, 3}, 7},
      {{0x0A, 0, 6, 0x00, 0xA7, 0, 2, 9, 0}, 6},
      {{0x0A, 0, 6, 0x00, 0xE1, 0, 2, 5, 0}, 13},
      {{0x0A, 0, 6, 0x00, 0xA3, 33, 2, 4, 0}, 6},
      {{0x0A, 0, 6, 0x00, 0x9B, 41, 0, 1, 0}, 1},
      {{0x0A, 0, 6, 0x00, 0x77, 0, 2, 5, 0}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.element, volAsgn_element(PktView(c.header.data(), c.header.size()), nullptr))
        << std::hex << int(c.header[4]);
  // An element past the leaf's 16 elements gives no leaf.
  const VolAsgnSet s = Build(0, {1, 0x0A, 0x00, 0x05, 0x00, 0xE1, 0x89, 0x02, 0x0F});
  ASSERT_EQ(1, s.count);
  EXPECT_EQ(0xFFFF, s.rec[0].scv);
}

TEST_F(VolAsgn, GettersOutOfRangeGiveTheFirstSet) {
  EXPECT_EQ(PnlmainV_GetVolAsgn_tbrw(0), PnlmainV_GetVolAsgn_tbrw(4));
  EXPECT_EQ(PnlmainV_GetVolAsgn_menu(0), PnlmainV_GetVolAsgn_menu(-1));
  EXPECT_EQ(PnlmainV_GetVolAsgn_PNU_X_keyer(0, 0), PnlmainV_GetVolAsgn_PNU_X_keyer(4, 1));
  EXPECT_NE(PnlmainV_GetVolAsgn_tbrw(0), PnlmainV_GetVolAsgn_tbrw(3));
}

TEST_F(VolAsgn, MenuSetsCopiedToTheTrackball) {
  PnlmainV_RapVolAsgnInit_Menu(0, static_cast<uint32_t>(kClip.size()), kClip.data(), 1);
  char name[9];
  EXPECT_FALSE(volAsgn_getName(PnlmainV_GetVolAsgn_tb(1), name));
  EXPECT_STREQ("", name);
  PnlmainV_VolAsgn_CopyMenu2Tb(1);
  ASSERT_TRUE(volAsgn_getName(PnlmainV_GetVolAsgn_tb(1), name));
  EXPECT_STREQ("GAIN", name);
  PnlmainV_VolAsgn_CopyMenu2Tb(3);  // out of range: nothing copied
  VolAsgn_ClearAll();
  PnlmainV_RapVolAsgnInit_Menu(0, static_cast<uint32_t>(kClip.size()), kClip.data(), 2);
  VolAsgn_tb_InitData();
  EXPECT_TRUE(volAsgn_getName(PnlmainV_GetVolAsgn_tb(2), name));
  EXPECT_FALSE(volAsgn_getName(PnlmainV_GetVolAsgn_tb(1), name));
}

// A discrete record (knob type 15 and above) of switcher 1.
VolKnobRecord Discrete(const Bytes& header, uint8_t target) {
  VolKnobRecord r{};
  r.target = target;
  memcpy(r.header, header.data(), header.size());
  r.knobType = 15;
  r.step = 8;
  r.pending = 3;
  r.accumulator = 7;
  r.scv = 72;
  return r;
}

TEST_F(VolAsgn, DiscreteTallyResetsTheMatchingRecord) {
  const Bytes h = {0x0A, 0x00, 0x05, 0x00, 0xE1, 0x0A, 0x00, 0x00};
  VolAsgnSet s{};
  s.count = 2;
  s.rec[0] = Discrete({0x0A, 0x00, 0x05, 0x00, 0xE1, 0x0A, 0x00, 0x01}, 128);
  s.rec[1] = Discrete(h, 128);
  Bytes answer = h;
  answer[2] = 7;  // the answer's length differs: not compared
  answer.push_back(0);
  answer.push_back(2);
  volAsgn_zvkDscrTallyProc(2, answer.data(), int(answer.size()), &s);
  EXPECT_EQ(3, s.rec[1].pending) << "another host";
  volAsgn_zvkDscrTallyProc(1, answer.data(), int(answer.size()), &s);
  EXPECT_EQ(3, s.rec[0].pending);
  EXPECT_EQ(0, s.rec[1].pending);
  EXPECT_EQ(4, s.rec[1].accumulator);
  // DME: a common channel bit is needed; the channel byte is not compared.
  VolAsgnSet d{};
  d.count = 1;
  d.rec[0] = Discrete({0x08, 0x04, 0x02, 0xD1, 0x00, 0x40}, 129);
  const Bytes dme = {0x08, 0x04, 0x01, 0xD1, 0x00, 0x40};
  volAsgn_qdeDscrTallyProc(3, dme.data(), int(dme.size()), &d);
  EXPECT_EQ(3, d.rec[0].pending);
  const Bytes dme2 = {0x08, 0x04, 0x06, 0xD1, 0x00, 0x40};
  volAsgn_qdeDscrTallyProc(3, dme2.data(), int(dme2.size()), &d);
  EXPECT_EQ(0, d.rec[0].pending);
  // Truncated answers are read through their bounds.
  volAsgn_qdeDscrTallyProc(3, dme2.data(), 2, &d);
  volAsgn_zvkDscrTallyProc(1, answer.data(), 1, &s);
}

TEST_F(VolAsgn, CurrentValueStaysInsideTheImage) {
  VolKnobRecord r{};
  r.target = 1;
  const Bytes h = {0x0A, 0x00, 0x05, 0x00, 0xE1, 0x89, 0x00, 0x00};
  memcpy(r.header, h.data(), h.size());
  r.scv = 3;
  r.valueSize = 2;
  r.imageOffset = 100;
  EXPECT_EQ(ZvkXBuf_TallyUnit(1) + 100 + 7, volInfo_getCrntPara(&r, 0));
  r.target = 2;
  EXPECT_EQ(ZvkXBuf_TallyUnit(2) + 100 + 7, volInfo_getCrntPara(&r, 0));
  r.imageOffset = kZvkXBufUnitBytes - 8;  // the value's last byte past the unit
  EXPECT_EQ(nullptr, volInfo_getCrntPara(&r, 0));
  r.imageOffset = 0;
  r.scv = 0xFFFF;
  EXPECT_EQ(nullptr, volInfo_getCrntPara(&r, 0));
  r.scv = 3;
  r.target = 0;
  EXPECT_EQ(nullptr, volInfo_getCrntPara(&r, 0));
  // DME slot 4 (target 130), channel bit 5 -> channel 5.
  r.target = 130;
  const Bytes d = {0x08, 0x04, 0x20, 0xD1, 0x00, 0x40};
  memset(r.header, 0, sizeof r.header);
  memcpy(r.header, d.data(), d.size());
  EXPECT_EQ(QdeBuf_TallySlot(4) + 5 * kQdeChannelBytes + 5, volInfo_getCrntPara(&r, 0));
  // Channel mode 1: only the reference channel (5 -> 1) counts.
  VolAsgn_Links().dev_3D_DME_RefGet = [] { return 4; };
  EXPECT_EQ(nullptr, volInfo_getCrntPara(&r, 1));
  VolAsgn_Links().dev_3D_DME_RefGet = [] { return 5; };
  EXPECT_NE(nullptr, volInfo_getCrntPara(&r, 1));
}

TEST_F(VolAsgn, KnobTurnSendsEachWriteThenItsRead) {
  Bytes list = kClip;
  list.insert(list.end(), kClip.begin(), kClip.end());
  list[list.size() - 1] = 0x01;  // the second record: key 1
  PnlmainV_RapVolAsgnInit_Menu(0, static_cast<uint32_t>(list.size()), list.data(), 0);
  volAsgn_encode(kVolModeKnob, 0, PnlmainV_GetVolAsgn_menu(0), 0, 34);
  EXPECT_TRUE(g_sent.empty()) << "count 0 sends nothing";
  volAsgn_encode(kVolModeKnob, 0, PnlmainV_GetVolAsgn_menu(0), 3, 34);
  ASSERT_EQ(4u, g_sent.size());
  // Normal knob table: 3 detents -> 0x004C, high byte first.
  const Bytes w0 = {0x0A, 0x00, 0x07, 0x00, 0xE1, 0x89, 0x00, 0x00, 0x00, 0x4C};
  const Bytes r0 = {0x0A, 0x00, 0x05, 0x00, 0x69, 0x89, 0x00, 0x00};
  const Bytes w1 = {0x0A, 0x00, 0x07, 0x00, 0xE1, 0x89, 0x00, 0x01, 0x00, 0x4C};
  const Bytes r1 = {0x0A, 0x00, 0x05, 0x00, 0x69, 0x89, 0x00, 0x01};
  EXPECT_EQ(w0, g_sent[0].bytes);
  EXPECT_EQ(kUrgent, g_sent[0].kind);
  EXPECT_EQ(r0, g_sent[1].bytes);
  EXPECT_EQ(kNormal, g_sent[1].kind);
  EXPECT_EQ(w1, g_sent[2].bytes);
  EXPECT_EQ(r1, g_sent[3].bytes);
  for (const Sent& s : g_sent) EXPECT_EQ(1, s.target);
}

// One handmade record of knob type 1 with `header` to `target`.
VolAsgnSet OneRecord(uint8_t target, const Bytes& header, uint8_t form, uint64_t size = 2) {
  VolAsgnSet s{};
  s.count = 1;
  s.listLength = 1;
  VolKnobRecord& r = s.rec[0];
  r.target = target;
  memcpy(r.header, header.data(), header.size());
  r.knobType = 1;
  r.scv = 3;
  r.valueSize = size;
  r.readForm = form;
  return s;
}

TEST_F(VolAsgn, ReadRequestByReadBackForm) {
  struct Case {
    const char* what;
    uint8_t target;
    Bytes header;
    uint8_t form;
    Bytes read;  // empty: no read request
  };
  const Case cases[] = {
      {"10/1 0x91", 1, {0x0A, 0, 3, 0x01, 0x91, 0x00}, 1, {0x0A, 0, 3, 0x01, 0x11, 0x08}},
      {"10/1 0xA4 EA A1", 1, {0x0A, 0, 3, 0xA1, 0xA4, 0x00}, 1, {0x0A, 0, 3, 0xA1, 0x24, 0x08}},
      {"10/1 0xA4", 1, {0x0A, 0, 3, 0x02, 0xA4, 0x00}, 1, {0x0A, 0, 3, 0x02, 0x2C, 0x00}},
      {"10/1 other", 1, {0x0A, 0, 3, 0x02, 0xB1, 0x00}, 1, {0x0A, 0, 3, 0x02, 0x39, 0x00}},
      {"10/2", 1, {0x0A, 0, 3, 0x02, 0xB1, 0x00}, 2, {0x0A, 0, 3, 0x02, 0x31, 0x08}},
      {"10/3", 1, {0x0A, 0, 3, 0x02, 0xB1, 0x00}, 3, {}},
      {"10/6", 2, {0x0A, 0, 6, 0x02, 0xB1, 0, 0, 0, 0}, 6, {0x0A, 0, 6, 0x02, 0x31, 0, 0, 0, 0x08}},
      {"3/1 EA 16", 1, {0x03, 3, 0x16, 0xB3, 0x00}, 1, {0x03, 3, 0x16, 0x33, 0x08}},
      {"3/1", 1, {0x03, 3, 0x05, 0xB3, 0x00}, 1, {0x03, 3, 0x05, 0x3B, 0x00}},
      {"3/3", 128, {0x03, 3, 0x05, 0xB3, 0x00}, 3, {0x03, 3, 0x05, 0x33, 0x08}},
      {"3/4", 1, {0x03, 4, 0x05, 0xB3, 0x00, 0x00}, 4, {0x03, 4, 0x05, 0x33, 0x00, 0x08}},
      {"3 special", 1, {0x03, 4, 0x20, 0x91, 0x80, 0x00}, 1, {0x03, 0x03, 0x20, 0x11, 0x88}},
      {"DME 5", 3, {0x08, 4, 0x01, 0xD1, 0x00, 0x40}, 5, {0x08, 4, 0x01, 0x50, 0x00, 0x40}},
      {"DME 1", 3, {0x08, 4, 0x01, 0xD1, 0x00, 0x40}, 1, {}},
  };
  for (const Case& c : cases) {
    g_sent.clear();
    const VolAsgnSet s = OneRecord(c.target, c.header, c.form);
    volAsgn_encode(kVolModeKnob, 0, &s, 1, 34);
    ASSERT_FALSE(g_sent.empty()) << c.what;
    EXPECT_EQ(kUrgent, g_sent[0].kind) << c.what;
    if (c.read.empty()) {
      EXPECT_EQ(1u, g_sent.size()) << c.what;
    } else {
      ASSERT_EQ(2u, g_sent.size()) << c.what;
      EXPECT_EQ(c.read, g_sent[1].bytes) << c.what;
      EXPECT_EQ(kNormal, g_sent[1].kind) << c.what;
    }
  }
}

TEST_F(VolAsgn, WriteLengthsAndTargets) {
  // Protocol 3, two components, the knob's component 1.
  VolAsgnSet s = OneRecord(2, {0x03, 3, 0x05, 0xB3, 0x00}, 2);
  s.rec[0].component = 1;
  volAsgn_encode(kVolModeKnob, 0, &s, -3, 34);
  ASSERT_FALSE(g_sent.empty());
  EXPECT_EQ((Bytes{0x03, 7, 0x05, 0xB3, 0x00, 0x00, 0x00, 0xFF, 0xB4}), g_sent[0].bytes);
  EXPECT_EQ(2, g_sent[0].target);
  // The menu: the bytes from byte 5 on, as a panel-operation message.
  g_sent.clear();
  VolAsgnSet m = OneRecord(0, {0x0A, 0, 5, 0x00, 11, 128, 1, 0x21}, 1);
  m.rec[0].knobType = 6;
  volAsgn_encode(kVolModeKnob, 0, &m, 1, 34);
  ASSERT_EQ(1u, g_sent.size());
  EXPECT_EQ(kMenu, g_sent[0].kind);
  EXPECT_EQ(5u, g_sent[0].bytes.size());
  EXPECT_EQ((Bytes{128, 1, 0x21}), Bytes(g_sent[0].bytes.begin(), g_sent[0].bytes.begin() + 3));
  // Skipped: types 0 and 9, a header longer than the record holds, other targets.
  for (uint16_t type : {0, 9, 37}) {
    g_sent.clear();
    VolAsgnSet t = OneRecord(1, {0x0A, 0, 3, 0x02, 0xB1, 0x00}, 1);
    t.rec[0].knobType = type;
    volAsgn_encode(kVolModeKnob, 0, &t, 1, 34);
    EXPECT_TRUE(g_sent.empty()) << type;
  }
  g_sent.clear();
  const VolAsgnSet longer = OneRecord(1, {0x0A, 0, 20, 0x02, 0xB1, 0x00}, 1);
  volAsgn_encode(kVolModeKnob, 0, &longer, 1, 34);
  EXPECT_TRUE(g_sent.empty());
  const VolAsgnSet other = OneRecord(7, {0x0A, 0, 3, 0x02, 0xB1, 0x00}, 1);
  volAsgn_encode(kVolModeKnob, 0, &other, 1, 34);
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(VolAsgn, DisplayText) {
  char text[16] = "stale";
  VolAsgnSet empty{};
  volAsgn_para2asc(&empty, text, sizeof text);
  EXPECT_STREQ("", text);
  // 0x0010 on a protocol 10 command 0xA4 with parameter byte 1 shows 0x0021.
  VolAsgnSet k = OneRecord(1, {0x0A, 0, 6, 0x00, 0xA4, 0x00, 0x00, 0x00, 0x01}, 1);
  k.rec[0].scv = 1;
  k.rec[0].imageOffset = 64;
  uint8_t* at = ZvkXBuf_TallyUnit(1) + 64 + 8;
  at[0] = 0x00;
  at[1] = 0x10;
  char a[16], b[16];
  volAsgn_para2asc(&k, a, sizeof a);
  at[1] = 0x21;
  k.rec[0].header[8] = 0x05;  // no doubling for other parameters
  volAsgn_para2asc(&k, b, sizeof b);
  EXPECT_STRNE("", a);
  EXPECT_STREQ(b, a);
  // Scale 70 on a header that cannot tell the scale: "" (not the old text).
  strcpy(text, "stale");
  k.rec[0].scv = 70;
  volAsgn_para2asc(&k, text, sizeof text);
  EXPECT_STREQ("", text);
  at[0] = at[1] = 0;
}

TEST_F(VolAsgn, FloatToShortHalvesResizerWords) {
  VolAsgnSet s = OneRecord(1, {0x0A, 0, 6, 0x00, 0xE3, 0x00, 0x00, 0x00, 0x68}, 1);
  s.rec[0].scv = 1;
  uint8_t half[4] = {}, plain[4] = {};
  ASSERT_TRUE(PnlmainV_ConvPara_FloatToShort(&s, half, 20.0f));
  s.rec[0].header[8] = 0x48;
  ASSERT_TRUE(PnlmainV_ConvPara_FloatToShort(&s, plain, 10.0f));
  EXPECT_EQ(0, memcmp(half, plain, 2));
  VolAsgnSet none{};
  EXPECT_FALSE(PnlmainV_ConvPara_FloatToShort(&none, half, 1.0f));
}

// The resizer value text: a float of the resizer (key 2 of ME 0, LOC X:
// scale 66) only while that resizer is enabled in the switcher image;
// scale 66 converted by the video format and the ME's aspect byte.
uint8_t* ImageByte(const Bytes& header, int element, int byte) {
  uint64_t flags = 0, offset = 0;
  uint16_t variant = 0;
  const ZVK_CMD_TBL* leaf =
      zvkXCmd_getTable(PktView(header.data(), header.size()), 3, ZvkXcTbl, &flags, &offset, &variant);
  if (!leaf) return nullptr;
  const uint64_t elements = leaf->count ? leaf->count : 1;
  return ZvkXBuf_TallyUnit(1) + offset + element * (leaf->size / elements) + byte;
}
int g_format = 0;
TEST_F(VolAsgn, ResizerValueText) {
  VolAsgn_Links().TenKeyInput_cnvAspDmeRxData = [](int mode, int flag, float v) {
    return mode == 3 || mode == 4 ? (flag ? v * 0.25f : v / 3) : v;
  };
  PnlMain_Links().VideoFormatSWR2PNL = [](uint8_t* f) {
    f[0] = static_cast<uint8_t>(g_format);
    return 1;
  };
  g_format = 0;
  const VolAsgnSet loc = Build(0, {1, 0x0A, 0x00, 0x07, 0x00, 0xE3, 0x00, 0x01, 0x02, 'H', 80});
  ASSERT_EQ(1, loc.count);
  ASSERT_EQ(66, loc.rec[0].scv);
  uint8_t* value = const_cast<uint8_t*>(volInfo_getCrntPara(&loc.rec[0], 0));
  ASSERT_NE(nullptr, value);
  const float ten = 10.0f;
  memcpy(value, &ten, 4);
  // The resizer enable of key 2 (element 2, its last byte 9) and ME 0's
  // aspect byte (system setup item 07, element 0, byte 6).
  uint8_t* enable = ImageByte({0x0A, 0x00, 0x07, 0x00, 0xE3, 0x00, 0x01, 0x02, 0x18, 0x00}, 2, 9);
  uint8_t* aspect = ImageByte({0x0A, 0x00, 0x03, 0xA1, 0x90, 0x07}, 0, 6);
  ASSERT_NE(nullptr, enable);
  ASSERT_NE(nullptr, aspect);
  char text[32] = "stale";
  *enable = 0;
  EXPECT_EQ(0, PNU_X_volAsgn_para2asc_Resizer(&loc, text, sizeof text));
  EXPECT_STREQ("", text) << "resizer disabled";
  *enable = 1;
  struct Case {
    int format, aspect;
    const char* text;
  };
  const Case cases[] = {{0, 1, "10.0000"}, {3, 1, "2.5000"}, {4, 0, "3.3333"}, {2, 1, "10.0000"}};
  for (const Case& c : cases) {
    g_format = c.format;
    *aspect = static_cast<uint8_t>(c.aspect);
    PNU_X_volAsgn_para2asc_Resizer(&loc, text, sizeof text);
    EXPECT_STREQ(c.text, text) << c.format << " " << c.aspect;
  }
  // Size (scale 68) is shown as it is; another command gives no text.
  const VolAsgnSet size = Build(0, {1, 0x0A, 0x00, 0x07, 0x00, 0xE3, 0x00, 0x01, 0x02, 'H', 40});
  ASSERT_EQ(68, size.rec[0].scv);
  memcpy(const_cast<uint8_t*>(volInfo_getCrntPara(&size.rec[0], 0)), &ten, 4);
  g_format = 3;
  PNU_X_volAsgn_para2asc_Resizer(&size, text, sizeof text);
  EXPECT_STREQ("10.0000", text);
  VolAsgnSet other = loc;
  other.rec[0].header[4] = 0xE1;
  strcpy(text, "stale");
  PNU_X_volAsgn_para2asc_Resizer(&other, text, sizeof text);
  EXPECT_STREQ("", text);
  *enable = 0;
  *aspect = 0;
  memset(value, 0, 4);
  PnlMain_Links().VideoFormatSWR2PNL = nullptr;
}

}  // namespace
