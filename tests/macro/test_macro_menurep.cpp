// Attachment reports to the menu: button codes by block, report bytes,
// and the reports of the store's registration, removal and listings.
#include <algorithm>
#include <cstring>
#include <vector>

#include "macro/macro_attach.h"
#include "macro/macro_event.h"
#include "macro/macro_menurep.h"
#include "slots/pnlmain_slots.h"
#include "lgblock/lgblock_slots.h"
#include "pnu_x_xpt/xpt_num.h"
#include "setup/setup_access.h"
#include "setup/setup_links.h"
#include "setup/setup_trans.h"
#include "setup/setup_xptasgn.h"
#include "lgblock/pnlbuf.h"
#include "setup/setup_master.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "setup_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An attachment laid out as in the area: head in cell `at`, data cells
// after it.
struct Cells {
  std::vector<uint8_t> b;
  Cells(int at, int block, int type, int number, int id, std::vector<Bytes> data, int reg = 7, int mode = 2) {
    b.assign(size_t(at + 1 + int(data.size())) * kMacroCellBytes, 0);
    uint8_t* h = b.data() + size_t(at) * kMacroCellBytes;
    h[0] = kMacroCellRecordedHead;
    MacroCell_Put16(h + 2, 0xFFFF);
    h[4] = uint8_t(block);
    h[5] = uint8_t(type);
    MacroCell_Put16(h + 6, number);
    MacroCell_Put16(h + 8, id);
    MacroCell_Put16(h + 10, data.empty() ? 0xFFFF : at + 1);
    MacroCell_Put16(h + 12, reg);
    h[14] = uint8_t(mode);
    for (size_t i = 0; i < data.size(); ++i) {
      uint8_t* c = b.data() + (size_t(at) + 1 + i) * kMacroCellBytes;
      c[0] = kMacroCellDataKind;
      MacroCell_Put16(c + 2, i + 1 < data.size() ? int(at + 2 + i) : 0xFFFF);
      memcpy(c + 4, data[i].data(), data[i].size());
    }
  }
  int n() const { return int(b.size() / kMacroCellBytes); }
};

struct CodeCase {
  const char* what;
  int block, type, number, id;
  std::vector<Bytes> data;
  bool reported;
  uint32_t code;
};

TEST(MacroMenuCode, ByBlockTable) {
  const CodeCase cases[] = {
      {"utility button 25", 122, 6, 270, 29, {{0, 0, 0x00, 0x19}}, true, 0x18},
      {"utility without function answer keeps its row code", 123, 6, 260, 3, {{0}}, true, 0x4},
      {"menu user prefs 3", 34, 5, 290, 3, {{0}}, true, 0x2},
      {"menu dash", 34, 5, 1, 3, {{0}}, false, 0},
      {"trackball dash", 121, 5, 5, 3, {{0}}, false, 0},
      {"trackball Play", 121, 5, 260, 3, {{0}}, true, 0x7},
      {"trackball StartTC", 121, 5, 267, 3, {{0}}, true, 0x5},
      {"key fader auto, main ME 4, key 1", 168, 5, 48, 5, {{0, 8, 1}}, true, 0x04020008},
      {"key fader cut of key 4, no key given", 171, 5, 97, 6, {{0, 0, 9}}, true, 0x00040007},
      {"key fader auto on a sub effect keeps its row code", 168, 5, 48, 5, {{0, 4, 1}}, true, 0x10008},
      {"key fader lever, sub ME1, key 2", 169, 2, 1, 35, {{0, 5, 2}}, true, 0x11030018},
      {"key type Mix of key 3 on both ME", 170, 5, 320, 25, {{0, 112, 3, 0, 20}}, true, 0x20040006},
      {"key type of an unknown type", 170, 5, 320, 25, {{0, 112, 3, 0, 3}}, false, 0},
      {"compact key auto, sub ME2, key 2", 156, 5, 8, 6, {{0, 5, 2}}, true, 0x11032007},
      {"compact key on, main then sub", 157, 5, 0, 5, {{0, 0, 0}, {0, 4, 0}}, true, 0x20011F08},
      {"compact key with key 9", 157, 5, 0, 5, {{0, 0, 9}}, true, 0x8},
      {"transition fader on sub PP", 100, 2, 0, 35, {{0, 4}}, true, 0x10000018},
      {"transition Mix key", 103, 5, 15, 3, {{0, 1}}, true, 0x0},
      {"simple transition DMEWipe", 145, 5, 11, 3, {{0, 1}}, true, 0x25},
      {"block without a table", 50, 5, 0, 3, {{0}}, false, 0},
  };
  for (const auto& c : cases) {
    const Cells e(3, c.block, c.type, c.number, c.id, c.data);
    uint32_t code = 0;
    EXPECT_EQ(c.reported, MacroAttachIf_MenuCode(e.b.data(), e.n(), 3, &code)) << c.what;
    if (c.reported) {
      EXPECT_EQ(c.code, code) << c.what << std::hex << " got " << code;
    }
  }
}

TEST(MacroMenuCode, ReportBytes) {
  struct {
    int notify, mode, block;
    uint32_t code;
    Bytes want;
  } cases[] = {
      {1, kMacroAttachPost, 122, 0x18, {0x02, 0x80, 122, 0x18, 0, 0, 0, 7, 1, 0x01, 0x2C, 255, 255, 255, 255}},
      {1, kMacroAttachPre, 168, 0x04020008, {0x02, 0x80, 168, 0x08, 0x00, 0x02, 0x04, 7, 0, 0x01, 0x2C, 255, 255, 255, 255}},
      {1, kMacroAttachOnly, 34, 0x2, {0x02, 0x80, 34, 2, 0, 0, 0, 7, 2, 0x01, 0x2C, 255, 255, 255, 255}},
      {0, kMacroAttachNoAssign, 34, 0x2, {0x02, 0x80, 34, 2, 0, 0, 0, 0, 255, 0x01, 0x2C, 255, 255, 255, 255}},
      // Key transition modules: bytes 3 and 4 of a code 0x07xxxxxx / 0x08xxxxxx.
      {1, kMacroAttachPost, 158, 0x07012345, {0x02, 0x80, 158, 0x40, 0x63, 0x01, 0x07, 7, 1, 0x01, 0x2C, 255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    const Cells e(0, c.block, 5, 0, 3, {{0}}, 7, c.mode);
    uint8_t out[kMacroAttachReportBytes];
    MacroAttachIf_BuildReport(c.notify, e.b.data(), 299, c.code, out);
    EXPECT_EQ(c.want, Bytes(out, out + kMacroAttachReportBytes)) << c.block;
  }
}

std::vector<Bytes>& menu() {
  static std::vector<Bytes> v;
  return v;
}

class MacroMenuRepTest : public setup_test::SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    Macro_ResetForTest();
    Macro_InstallHooks();
    Start();
    MacroAttachmentRegAllClear(0);
    // No row of the panel model: the menu-side rows page by the menu's
    // shift position.
    for (auto& r : PnlBuf.row) r.lastPos = 255;
    PnlMain_Links().DbgMacroCmdSendPrint = [](int n, const uint8_t* d) {
      if (n == kMacroAttachReportBytes) menu().emplace_back(d, d + n);
    };
    menu().clear();
  }
  void TearDown() override {
    PnlMain_Links().DbgMacroCmdSendPrint = nullptr;
    SetupFixture::TearDown();
  }
  static int Register(const Cells& e) {
    MacroAttach_SetCellCounter(e.n());
    return MacroAttachmentRegGen(e.b.data(), 1);
  }
};

// A new attachment is reported with its register; removing it reports the
// same head with register 0.
TEST_F(MacroMenuRepTest, NewAndRemovedAttachment) {
  ASSERT_EQ(0, Register(Cells(0, 168, 5, 48, 5, {{0, 8, 1}}, 9, kMacroAttachPre)));
  ASSERT_EQ(1u, menu().size());
  const Bytes& add = menu()[0];
  EXPECT_EQ((Bytes{0x02, 0x80, 168, 0x08, 0x00, 0x02, 0x04, 9, 0}), Bytes(add.begin(), add.begin() + 9));
  const int head = (add[9] << 8 | add[10]) - 1;
  ASSERT_EQ(head, MacroAttach_GetLgDevList(168));
  EXPECT_EQ((Bytes{255, 255, 255, 255}), Bytes(add.begin() + 11, add.end()));

  menu().clear();
  MacroAttachRegDelete(head);
  EXPECT_EQ(0xFFFF, MacroAttach_GetLgDevList(168));
  ASSERT_EQ(1u, menu().size());
  Bytes want = add;
  want[7] = 0;
  EXPECT_EQ(want, menu()[0]);
}

// Listing a block reports each attachment in list order; a button whose
// code is a dash is passed by.
TEST_F(MacroMenuRepTest, BlockAndAllListings) {
  ASSERT_EQ(0, Register(Cells(0, 121, 5, 260, 3, {{0, 1}}, 4)));
  ASSERT_EQ(0, Register(Cells(0, 121, 5, 5, 3, {{0, 2}}, 5)));
  ASSERT_EQ(0, Register(Cells(0, 121, 5, 263, 3, {{0, 3}}, 6)));
  ASSERT_EQ(0, Register(Cells(0, 169, 2, 1, 35, {{0, 5, 2}}, 8)));
  ASSERT_EQ(3u, menu().size());  // the dash button was not reported
  menu().clear();
  MacroAttachIf_SendCmd_BlockNum(121);
  ASSERT_EQ(2u, menu().size());
  std::vector<std::pair<int, int>> got;
  for (const auto& m : menu()) got.emplace_back(m[3], m[7]);
  std::sort(got.begin(), got.end());
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0x6, 6}, {0x7, 4}}), got);
  menu().clear();
  MacroAttachIf_SendCmdAll();
  ASSERT_EQ(3u, menu().size());
  EXPECT_EQ(169, menu()[2][2]);
  // Blocks out of range report nothing.
  menu().clear();
  MacroAttachIf_SendCmd_BlockNum(173);
  MacroAttachIf_SendCmd_BlockNum(-1);
  EXPECT_TRUE(menu().empty());
}

}  // namespace

namespace {

// Menu-side crosspoint tables: nothing while the menu shift position is
// 0; with shift 4, ME 0's row follows its table's shift mode and the side
// flag button (hand-worked rows for the four arrangements).
TEST_F(MacroMenuRepTest, MenuSideXptTables) {
  MacroMenuIf_SetMeXptShiftPos(0);
  MacroAttachMenuIf_XptDevSet();
  for (int me = 0; me < kMacroMenuXptMes; ++me)
    for (int k = 0; k < kMacroMenuXptPositions; ++k) ASSERT_EQ(kMacroMenuXptNone, MacroAttachMenuIf_XptDevRow(me)[k]);

  ASSERT_NE(nullptr, LgBlock_Neighbours().MacroMenuIf_SetMeXptShiftPos);
  LgBlock_Neighbours().MacroMenuIf_SetMeXptShiftPos(4);
  EXPECT_EQ(4, LgBlock_Neighbours().MacroMenuIf_GetMeXptShiftPos());
  ASSERT_NE(nullptr, LgBlock_Neighbours().pnlbuf_init2[PBI2_MacroAttachMenuIf_XptDevSet]);
  LgBlock_Neighbours().pnlbuf_init2[PBI2_MacroAttachMenuIf_XptDevSet]();
  constexpr int N = -1;
  struct Arr {
    std::vector<int> head;  // positions 0..7
    int t115, t119;
  } arr[2][2] = {
      {{{0, 1, 2, 4, 5, 6, N, N}, 3, 7}, {{0, 1, 2, N, N, 4, 5, 6}, 3, 7}},
      {{{0, 1, 2, 3, 4, 5, 6, 7}, N, N}, {{0, 1, 2, N, N, 3, 4, 5}, N, N}},
  };
  // Arrangement {shift off, side flag} as the setup gives it.
  const int table = pnlStup_GetXptTableAssign(Pnlmain_ConvMeToBlockId(0));
  const int on = table < 255 && SetupMasterEngBuf_GetXptShiftMode(table, 0) != 0;
  const int side = pnlStup_GetSidFlgBtnAsn(0) == 1;
  const Arr& a = arr[on][side];
  const uint16_t* row = MacroAttachMenuIf_XptDevRow(0);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(a.head[size_t(k)] < 0 ? 0xFFFF : a.head[size_t(k)], row[k]) << k;
  for (int k = 8; k < 115; ++k) EXPECT_EQ(0xFFFF, row[k]) << k;
  EXPECT_EQ(a.t115 < 0 ? 0xFFFF : a.t115, row[115]);
  EXPECT_EQ(a.t119 < 0 ? 0xFFFF : a.t119, row[119]);
  const int tail[8] = {120, 121, 122, 0xFFFF, 124, 125, 126, 0xFFFF};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(tail[k], row[120 + k]) << 120 + k;
}

// Each menu row pages by the shift mode of its own crosspoint row: ME4's
// main half (row 4) by row 122's table, not by ME3's sub row 120.  With
// the menu's shift 4, a table that shifts leaves position 115 without a
// button; one that does not puts crosspoint 3 there.
TEST_F(MacroMenuRepTest, MenuSideRowOfMe4FollowsItsOwnCrosspointRow) {
  constexpr int kTableOfRow = 9015, kShiftModeOfTable = 9000;
  SetupMasterEngBuf[kTableOfRow + 122] = 5;
  SetupMasterEngBuf[kShiftModeOfTable + 5] = 1;
  SetupMasterEngBuf[kTableOfRow + 120] = 6;
  SetupMasterEngBuf[kShiftModeOfTable + 6] = 0;
  MacroMenuIf_SetMeXptShiftPos(4);
  MacroAttachMenuIf_XptDevSet();
  EXPECT_EQ(0xFFFF, MacroAttachMenuIf_XptDevRow(4)[115]) << "ME4 main: row 122, table 5 shifts";
  SetupMasterEngBuf[kShiftModeOfTable + 5] = 0;
  SetupMasterEngBuf[kShiftModeOfTable + 6] = 1;
  MacroAttachMenuIf_XptDevSet();
  EXPECT_EQ(3, MacroAttachMenuIf_XptDevRow(4)[115]) << "ME4 main: row 122, table 5 does not shift";
  MacroMenuIf_SetMeXptShiftPos(0);
}

}  // namespace

namespace {

// The crosspoint blocks: an ME crosspoint attachment on button 5 of ME1's
// A row (device 0x0005), source crosspoint of table position 5.  With
// shift 10 and no shift of ME1's own, position 5 is the menu's button 5
// in every arrangement, so the button code is the A bus (0) in bits
// 16..31, position 5 and the A-row mark 0x800.
class MacroMenuRepXptTest : public MacroMenuRepTest {
 protected:
  void SetUp() override {
    MacroMenuRepTest::SetUp();
    MacroMenuIf_SetMeXptShiftPos(10);
    MacroAttachMenuIf_XptDevSet();
    // Crosspoint n (1..20) of ME1's table holds pair 31 + n (little-endian
    // words, 600 bytes a table, at the start of the engineering setup).
    const int table = pnlStup_GetXptTableAssign(Pnlmain_ConvMeToBlockId(0));
    ASSERT_LT(table, kXptTables);
    for (int n = 1; n <= 20; ++n) {
      SetupMasterEngBuf[600 * table + 2 * (n - 1)] = uint8_t(31 + n);
      SetupMasterEngBuf[600 * table + 2 * (n - 1) + 1] = 0;
    }
    xpt = 37;
    ASSERT_EQ(xpt, pnlStup_GetXptAssign(table, 6));
  }
  void TearDown() override {
    MacroMenuIf_SetMeXptShiftPos(0);
    MacroMenuRepTest::TearDown();
  }
  int xpt = 0;
};

TEST_F(MacroMenuRepXptTest, NewAttachmentOfAnMeCrosspointThenItsRemoval) {
  const uint8_t hi = uint8_t(xpt >> 8), lo = uint8_t(xpt);
  ASSERT_EQ(0, Register(Cells(0, 99, 5, 0x0005, 1, {{5, 0, 0, hi, lo, 0}}, 12, kMacroAttachPre)));
  ASSERT_EQ(1u, menu().size());
  const int head = MacroAttach_GetLgDevList(99);
  const uint8_t h1 = uint8_t((head + 1) >> 8), h2 = uint8_t(head + 1);
  // New, normal mode: code low byte first, the crosspoint and no pair.
  EXPECT_EQ((Bytes{0x02, 0x80, 99, 0x05, 0x08, 0x00, 0x00, 12, 0, h1, h2, hi, lo, 0xFF, 0xFF}), menu()[0]);
  menu().clear();
  MacroAttachRegDelete(head);
  ASSERT_EQ(1u, menu().size());
  // Removal: the reply code and the button code high byte first.
  EXPECT_EQ((Bytes{0x80, 0x02, 99, 0x00, 0x00, 0x08, 0x05, 0, 0, h1, h2, hi, lo, 0xFF, 0xFF}), menu()[0]);
}

TEST_F(MacroMenuRepXptTest, CodesOfCrosspointEvents) {
  const uint8_t hi = uint8_t(xpt >> 8), lo = uint8_t(xpt);
  const CodeCase cases[] = {
      {"both effect 112 on the A bus", 99, 5, 0x0005, 1, {{5, 112, 0, hi, lo, 0}}, true, 0x00E50805},
      {"main then sub cell: both code of the sub cell's bus", 99, 5, 0x0305, 1,
       {{5, 0, 0, hi, lo, 0}, {5, 4, 1, hi, lo, 0}}, true, 0x00E64005},
      {"key bus utility, sub effect, bank 1 button 3", 99, 5, 0x0205, 41, {{4, 5, 1, 3}}, true, 0x00FA0026},
      {"crosspoint on no button of the page", 99, 5, 0x0007, 1, {{5, 0, 0, hi, lo, 0}}, false, 0},
  };
  for (const auto& c : cases) {
    const Cells e(3, c.block, c.type, c.number, c.id, c.data);
    // Reported through the crosspoint path: a listing sends what a code gives.
    menu().clear();
    MacroAttach_SetCellCounter(e.n());
    MacroAttachIf_SendCmdToMenu(1, e.b.data(), 3);
    if (!c.reported) {
      EXPECT_TRUE(menu().empty()) << c.what;
      continue;
    }
    ASSERT_EQ(1u, menu().size()) << c.what;
    const Bytes& m = menu()[0];
    const uint32_t code = uint32_t(m[3]) | uint32_t(m[4]) << 8 | uint32_t(m[5]) << 16 | uint32_t(m[6]) << 24;
    EXPECT_EQ(c.code, code) << c.what << std::hex << " got " << code;
  }
}

// Engineering setup byte 9,015 + row: the crosspoint table of a row.
constexpr int kTableOfRow = 9015;

// Pair attach mode: an attachment of both halves of ME1 (main cell with
// pair 37, sub cell with the sub row's crosspoint) is reported at the
// button that shows pair 37 on the A row (button 5) only when the same
// button of ME1's sub row (row 118, its own table) shows the sub cell's
// crosspoint; else one report of the whole row (position bits 0x1FF)
// low byte first, without crosspoints.  An attachment of one half has no
// partner to check.
TEST_F(MacroMenuRepXptTest, PairAttachmentNamesTheButtonShowingBothHalves) {
  const int main_table = pnlStup_GetXptTableAssign(Pnlmain_ConvMeToBlockId(0));
  const int sub_table = (main_table + 1) % kXptTables;
  SetupMasterEngBuf[kTableOfRow + 118] = uint8_t(sub_table);
  // Crosspoint n (1..20) of the sub row's table holds pair 54 + n: button
  // 5 (crosspoint 6) shows pair 60.
  for (int n = 1; n <= 20; ++n) {
    SetupMasterEngBuf[600 * sub_table + 2 * (n - 1)] = uint8_t(54 + n);
    SetupMasterEngBuf[600 * sub_table + 2 * (n - 1) + 1] = 0;
  }
  ASSERT_EQ(60, pnlStup_GetXptAssign(sub_table, 6));
  struct Case {
    const char* what;
    std::vector<Bytes> data;
    Bytes head, tail;  // bytes 0..6 and 11..14
  } cases[] = {
      {"both halves, the sub row shows pair 60 on button 5",
       {{5, 0, 0, 0, 37, 0}, {5, 4, 0, 0, 60, 0}},
       {0x80, 0x02, 99, 0x00, 0xE5, 0x08, 0x05},
       {0x00, 37, 0x00, 60}},
      {"both halves, pair 61 on no button of the sub row",
       {{5, 0, 0, 0, 37, 0}, {5, 4, 0, 0, 61, 0}},
       {0x02, 0x80, 99, 0xFF, 0x09, 0xE5, 0x00},
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {"the main half alone", {{5, 0, 0, 0, 37, 0}}, {0x80, 0x02, 99, 0x00, 0x00, 0x08, 0x05}, {0x00, 37, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    MacroAttachmentRegAllClear(1);
    ASSERT_TRUE(MacroXptAttachModeIsPair());
    menu().clear();
    ASSERT_EQ(0, Register(Cells(0, 99, 5, 0x0005, 1, c.data, 12, kMacroAttachPre))) << c.what;
    ASSERT_EQ(1u, menu().size()) << c.what;
    const Bytes& m = menu()[0];
    EXPECT_EQ(c.head, Bytes(m.begin(), m.begin() + 7)) << c.what;
    EXPECT_EQ((Bytes{12, 0}), Bytes(m.begin() + 7, m.begin() + 9)) << c.what;
    EXPECT_EQ(MacroAttach_GetLgDevList(99) + 1, m[9] << 8 | m[10]) << c.what;
    EXPECT_EQ(c.tail, Bytes(m.begin() + 11, m.end())) << c.what;
  }
}

// AUX rows: an AUX crosspoint attachment of bus 1 (menu code 14 in bits
// 16..31) on button 5 of an AUX block's B row (device 0x0105) carries the
// B-row mark 0x4000 only while the initial status gives that AUX row's
// second delegation a button (entry 1 for block 142, 5 for block 143;
// 255 none); the A row (device 0x0005) never does.
TEST_F(MacroMenuRepXptTest, AuxBRowMarkFollowsTheRowsSecondDelegation) {
  const int main_table = pnlStup_GetXptTableAssign(Pnlmain_ConvMeToBlockId(0));
  SetupMasterEngBuf[kTableOfRow + 5] = uint8_t(main_table);  // AUX bus 1's row
  PnlBuf.row[PNLBUF_AUX_ROW0].lastPos = 10;
  PnlBuf.row[PNLBUF_AUX_ROW0 + 1].lastPos = 10;
  MacroAttachMenuIf_XptDevSet();
  uint8_t* area = SetupInitStatus_GetAuxXpt();
  ASSERT_NE(nullptr, area);
  const struct {
    int block, number, entry1, entry5;
    uint32_t code;
  } cases[] = {
      {142, 0x0105, 3, 255, 0x000E4005}, {142, 0x0105, 255, 3, 0x000E0005}, {142, 0x0005, 3, 3, 0x000E0005},
      {143, 0x0105, 255, 0, 0x000E4005}, {143, 0x0105, 0, 255, 0x000E0005},
  };
  for (const auto& c : cases) {
    area[1] = uint8_t(c.entry1);
    area[5] = uint8_t(c.entry5);
    const Cells e(3, c.block, 5, c.number, 2, {{4, 1, 0, 37, 0}});
    menu().clear();
    MacroAttachIf_SendCmdToMenu(1, e.b.data(), 3);
    ASSERT_EQ(1u, menu().size()) << c.block << " " << c.number;
    const Bytes& m = menu()[0];
    const uint32_t code = uint32_t(m[3]) | uint32_t(m[4]) << 8 | uint32_t(m[5]) << 16 | uint32_t(m[6]) << 24;
    EXPECT_EQ(c.code, code) << c.block << " " << std::hex << c.number << " got " << code;
    EXPECT_EQ((Bytes{0x00, 37, 0xFF, 0xFF}), Bytes(m.begin() + 11, m.end()));
  }
}

// AUX bus classes and their crosspoint rows (hand-worked from the class
// table).
TEST(MacroMenuCode, AuxBusRows) {
  const struct { int bus, row; } cases[] = {{0, 4}, {1, 5}, {48, 52}, {49, 69}, {57, 77}, {58, 77}, {59, 78},
                                            {67, 78}, {75, 106}, {77, 78}, {85, 78}, {93, 108}, {95, 148},
                                            {96, 149}, {97, -1}, {-1, -1}};
  for (const auto& c : cases) EXPECT_EQ(c.row, maif_aux_event_bus_to_blockid(c.bus)) << c.bus;
}

}  // namespace

namespace {

// The crosspoint tallies look a button's attachment up by its device
// word: the Pre attachment of ME1's A-row button 5 on pair 37 answers its
// mode; another pair, or a button without attachment, answers 255.
TEST_F(MacroMenuRepTest, CrosspointTallyLooksUpTheButtonsAttachment) {
  ASSERT_EQ(0, Register(Cells(0, 102, 5, 0x0005, 1, {{5, 1, 0, 0, 37, 0}}, 12, kMacroAttachPre)));
  auto get = XptTly_Links().MacroAttachMeXptButtonMacroModeGet;
  ASSERT_NE(nullptr, get);
  auto word = [](int number) {
    const LgDevEntry_t dev{102, 5, uint16_t(number)};
    uint32_t w = 0;
    memcpy(&w, &dev, sizeof w);
    return w;
  };
  const int head = MacroAttach_GetLgDevList(102);
  EXPECT_EQ(kMacroAttachPre, get(37, 0xFFFF, word(5), 1, 0, 0, 1, 0, 0xFFFF, head));
  EXPECT_EQ(kMacroAttachPre, get(37, 0xFFFF, word(5), 1, 0, 0, 1, 0, head, 0xFFFF));
  EXPECT_EQ(255, get(38, 0xFFFF, word(5), 1, 0, 0, 1, 0, 0xFFFF, head));
  EXPECT_EQ(255, get(37, 0xFFFF, word(6), 1, 0, 0, 1, 0, 0xFFFF, head));
}

}  // namespace
