// Free bus mode of the crosspoint rows and key row delegation: the bus
// catalogue and its delegation codes, the row-assignment events, the
// key-source bus ids, selections on free rows by bus kind, the free-row
// pad functions, key row delegation, key-bus utility banks and the key
// split.
#include <cstring>
#include <tuple>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/lgblock.h"
#include "macro/macro_event.h"
#include "node/node_trees.h"
#include "pnu_x_xpt/xpt_auxcmd.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_freebus.h"
#include "pnu_x_xpt/xpt_install.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "pnu_x_xpt/xpt_mebus.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_initsts.h"
#include "xpt_fixture.h"

namespace {

// Every delegation code of the pad's free-assign table leads to a key of
// the catalogue whose data row carries that key; each free bus reaches
// each of the 100 delegable keys once.
TEST(FreeBusCatalogue, EveryDelegationCodeRoundTrips) {
  for (int bus = 1; bus <= 4; ++bus) {
    std::set<int> keys;
    for (int r = 0; r < kXptFreeFuncRows; ++r) {
      const XptFlxPadFreeFunc_t* f = Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(r);
      if (f->code == kPadEnd) break;
      if (f->bus != bus || (f->group != XFG_DELEG && f->group != XFG_UTIL_DELEG)) continue;
      int flag = -1;
      const int key = BusFree_Bton2DispNo(f->code, &flag);
      ASSERT_LT(key, kFreeBusKeys) << "code " << f->code;
      EXPECT_EQ(f->code >= 16 && f->code <= 61 ? 1 : 0, flag) << "code " << f->code;
      const BusFreeData_t* d = GetBusFreeData(key);
      ASSERT_NE(nullptr, d);
      EXPECT_EQ(key, d->b[FBB_KEY]);
      // The key-bus utility rows lead to the key-bus utilities only.
      EXPECT_EQ(f->group == XFG_UTIL_DELEG, d->b[FBB_KIND] == FBK_KEY_UTIL) << "code " << f->code;
      keys.insert(key);
    }
    EXPECT_EQ(100u, keys.size()) << "free bus " << bus;
    // The key-source buses are reached by the key split only.
    for (int key = 25; key <= 32; ++key) EXPECT_EQ(0u, keys.count(key)) << key;
  }
}

TEST(FreeBusCatalogue, CodesKeysBusIdsAndEvents) {
  struct Case {
    int code, key, bus_id, event;
  };
  const Case cases[] = {
      {562, 37, 0, 15},   {566, 38, 1, 16},   {564, 37, 0, 15},   {754, 85, 48, 63},  {757, 85, 48, 63},
      {512, 33, 255, -1}, {528, 23, 255, 0},  {532, 24, 255, 1},  {16, 0, 255, 2},    {39, 0, 255, 2},
      {536, 0, 255, 2},   {551, 7, 255, 9},   {24, 8, 255, 10},   {27, 11, 119, 13},  {28, 12, 120, 14},
      {29, 13, 217, 86},  {61, 22, 226, 95},  {846, 13, 217, 86}, {865, 22, 226, 95}, {758, 86, 73, 64},
      {763, 87, 74, 65},  {766, 88, 75, 66},  {798, 96, 76, 74},  {842, 107, 195, 85}, {830, 104, 121, 82},
  };
  for (const Case& c : cases) {
    const int key = BusFree_Bton2DispNo(c.code, nullptr);
    EXPECT_EQ(c.key, key) << "code " << c.code;
    const BusFreeData_t* d = GetBusFreeData(key);
    ASSERT_NE(nullptr, d) << "code " << c.code;
    EXPECT_EQ(c.bus_id, d->b[FBB_BUS_ID]) << "code " << c.code;
    EXPECT_EQ(c.event, BusFree_RowAsgnEventOfKey(key)) << "code " << c.code;
    if (c.event >= 0) {
      EXPECT_EQ(key, BusFree_KeyOfRowAsgnEvent(c.event));
    }
  }
  // Codes without a key, and keys without a data row.
  for (int code : {0, 1, 62, 155, 511, 866, 1000, 0xFFFF, -1}) {
    int flag = 7;
    EXPECT_EQ(kFreeBusNone, BusFree_Bton2DispNo(code, &flag)) << code;
    EXPECT_EQ(0, flag);
  }
  for (int key : {108, 255, -1}) EXPECT_EQ(nullptr, GetBusFreeData(key)) << key;
  // Every event code 0..95 replays to one key; others to none.
  for (int e = 0; e < kFreeBusRowAsgnCodes; ++e) {
    const int key = BusFree_KeyOfRowAsgnEvent(e);
    ASSERT_GE(key, 0) << e;
    EXPECT_EQ(e, BusFree_RowAsgnEventOfKey(key));
  }
  EXPECT_EQ(-1, BusFree_KeyOfRowAsgnEvent(96));
  EXPECT_EQ(-1, BusFree_KeyOfRowAsgnEvent(255));
}

// The data rows as the catalogue lists them.
TEST(FreeBusCatalogue, DataRows) {
  struct Case {
    int key, kind, bank, bus, side, setup, bus_id, vk, over;
  };
  const Case cases[] = {
      {33, 0, 0, 0, 0, 255, 255, 0, 1},    {34, 0, 0, 1, 1, 255, 255, 0, 1},    {35, 0, 0, 2, 255, 255, 255, 0, 1},
      {36, 0, 0, 6, 255, 255, 255, 0, 1},  {23, 0, 0, 0, 0, 255, 255, 0, 1},    {0, 1, 0, 7, 255, 255, 255, 0, 0},
      {7, 1, 0, 20, 255, 255, 255, 0, 0},  {25, 1, 0, 8, 255, 255, 255, 1, 0},  {32, 1, 0, 21, 255, 255, 255, 1, 0},
      {8, 0, 0, 15, 255, 255, 255, 0, 1},  {9, 0, 0, 2, 255, 255, 255, 0, 1},   {10, 0, 0, 5, 255, 255, 255, 0, 0},
      {11, 2, 128, 0, 255, 106, 119, 0, 0}, {12, 2, 128, 1, 255, 107, 120, 0, 0}, {37, 3, 129, 0, 255, 4, 0, 1, 0},
      {38, 3, 131, 0, 255, 5, 1, 1, 0},    {85, 3, 131, 47, 255, 52, 48, 1, 0}, {86, 3, 64, 0, 255, 77, 73, 0, 0},
      {87, 3, 64, 1, 255, 77, 74, 0, 0},   {91, 4, 3, 3, 255, 81, 81, 0, 0},    {92, 4, 4, 0, 255, 82, 83, 0, 0},
      {99, 4, 3, 3, 255, 81, 82, 1, 0},    {103, 4, 4, 3, 255, 85, 90, 1, 0},   {106, 3, 96, 2, 255, 148, 194, 0, 0},
      {13, 5, 0, 0, 255, 167, 217, 0, 0},  {22, 5, 0, 9, 255, 176, 226, 0, 0},
  };
  for (const Case& c : cases) {
    const BusFreeData_t* d = GetBusFreeData(c.key);
    ASSERT_NE(nullptr, d);
    const std::string at = "key " + std::to_string(c.key);
    EXPECT_EQ(c.kind, d->b[FBB_KIND]) << at;
    EXPECT_EQ(c.bank, d->b[FBB_BANK]) << at;
    EXPECT_EQ(c.bus, d->b[FBB_BUS]) << at;
    EXPECT_EQ(c.side, d->b[FBB_SIDE_FLAG]) << at;
    EXPECT_EQ(c.setup, d->b[FBB_SETUP_ROW]) << at;
    EXPECT_EQ(c.bus_id, d->b[FBB_BUS_ID]) << at;
    EXPECT_EQ(c.vk, d->b[FBB_VK]) << at;
    EXPECT_EQ(c.over, d->b[FBB_OVERRIDE]) << at;
    EXPECT_EQ(c.key == 23 ? 1 : 0, d->b[FBB_FOLLOW_LINE]) << at;
    EXPECT_EQ(0, d->b[15]) << at;
  }
}

TEST(FreeBusCatalogue, KeySourceBusIds) {
  struct Case {
    int me, code, want;  // want -1: none
  };
  const Case cases[] = {{0, 25, 100}, {1, 25, 129}, {5, 32, 212}, {3, 29, 169}, {7, 27, 133},
                        {11, 32, 212}, {0, 24, -1}, {0, 33, -1},  {12, 25, -1}, {-1, 25, -1}};
  for (const Case& c : cases) {
    int id = -1;
    const int ok = FlxPad_Deleg2BusID(c.me, c.code, &id);
    EXPECT_EQ(c.want >= 0, ok == 1) << c.me << "/" << c.code;
    EXPECT_EQ(c.want, id) << c.me << "/" << c.code;
  }
}

// ---- rows and pad functions -----------------------------------------------------------------
std::vector<std::string>& sent() {
  static std::vector<std::string> v;
  return v;
}
void note(const std::string& s) { sent().push_back(s); }
std::string hex(const uint8_t* d, int n) { return XptHex(d, n); }
int record_aux(int target, int pid, const uint8_t* d, int n) {
  note("aux " + std::to_string(target) + "/" + std::to_string(pid) + " " + hex(d, n));
  return 1;
}

constexpr int kMe = 1;       // ME1
constexpr int kBlock = 102;  // its main crosspoint block
constexpr int kOwnTable = 1, kAuxTable = 2;
constexpr int kButtons = 24;

class XptFreeRowTest : public XptFixture {
 protected:
  void SetUp() override {
    XptFixture::SetUp();
    Macro_ResetForTest();
    sent().clear();
    XptSendFns& s = Xpt_Send();
    s.sendME = [](int t, int pid, const uint8_t* d, int n, int me) {
      note("me " + std::to_string(t) + "/" + std::to_string(pid) + "/" + std::to_string(me) + " " + hex(d, n));
      return true;
    };
    s.sendME_U = [](int t, int pid, const uint8_t* d, int n, int me) {
      note("xpt " + std::to_string(t) + "/" + std::to_string(pid) + "/" + std::to_string(me) + " " + hex(d, n));
      return 1;
    };
    s.sendDual = [](int t, int pid, const uint8_t* d, int n) {
      note("dual " + std::to_string(t) + "/" + std::to_string(pid) + " " + hex(d, n));
      return true;
    };
    s.pageSw = [](const char* text) {
      note(std::string("page ") + text);
      return 1;
    };
    s.operate = [](int, int block, const char* path) {
      note("op " + std::to_string(block) + " " + path);
      return true;
    };
    XptAuxCmd_SetSender(record_aux);
    PnuXXpt_InstallHooks();
    Macro_InstallHooks();
    XptLinks& l = Xpt_Links();
    l.pnu_x_KeyBusUtil_Push = [](NODE_BODY*, LG_EV_MESSAGE*, int set, int me, int row) {
      note("key bus util " + std::to_string(set) + " " + std::to_string(me) + " " + std::to_string(row));
    };
    l.PNU_X_keyer_auto_link = [](int me, int key) {
      note("auto link " + std::to_string(me) + " " + std::to_string(key));
    };
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    memset(&PnlBuf.row, 0, sizeof PnlBuf.row);
    LgBlockConvData& c = LgBlockConvDataTbl[kBlock];
    c.block = kBlock;
    c.me = c.assignedMe = c.effMe = c.effMeBoth = kMe;
    c.mainSub = 0;
    c.dualMe = 0;
    c.line = 255;
    // ME1 and the AUX 1 bus use different tables; both toggle shift.
    Row(1, kOwnTable, 1, kMe, kButtons);
    for (int row : {4, 5, 77}) Eng()[9015 + row] = kAuxTable;
    for (int x = 0; x < 300; ++x) {
      Assign(kOwnTable, x, 100 + x);
      Assign(kAuxTable, x, 1 + x);
    }
    Eng()[23003 + kMe] = 2;  // free mode
    // Panel line 0 drives ME1 alone.
    for (int line = 0; line < 16; ++line) Eng()[9797 + line] = 255;
    Eng()[9797] = kMe;
    Lgblock_ClearDetectedBlocks();
    Lgblock_SetDetectedBlock(kBlock, true);
    memset(Pad()->b, 0, sizeof Pad()->b);
    Pad()->b[24] = Pad()->b[25] = 255;
    for (int p = 0; p < 15; ++p)
      for (int slot = 0; slot < 15; ++slot) Code(p, slot, 0xFFFF);
  }
  void TearDown() override {
    Xpt_SendResetForTest();
    XptAuxCmd_SetSender(nullptr);
    Macro_ResetForTest();
    Lgblock_ClearDetectedBlocks();
    XptFixture::TearDown();
  }
  void Assign(int table, int x, int pair) {
    Eng()[2 * (300 * table + x)] = uint8_t(pair);
    Eng()[2 * (300 * table + x) + 1] = uint8_t(pair >> 8);
  }
  static InitStsXpt_t* Pad() { return InitStatus_GetXpt2(kMe, "test"); }
  // Pad slot 0 of page 0 holds `code`.
  void Code(int page, int slot, uint16_t code) {
    uint8_t* p = Eng() + 59306 + 2 * (225 * kMe + 15 * page + slot);
    p[0] = uint8_t(code);
    p[1] = uint8_t(code >> 8);
  }
  static LG_EV_MESSAGE Ev(int number, int kind) {
    LG_EV_MESSAGE e{};
    e.block = kBlock;
    e.type = 5;
    e.number = uint16_t(number);
    int32_t k = kind;
    memcpy(e.value, &k, sizeof k);
    return e;
  }
  // A pad press of function `code` (pad button 0).
  void Func(uint16_t code, int kind) {
    Code(0, 0, code);
    LG_EV_MESSAGE e = Ev(0, kind);
    devAct_pnu_x_me_xpt_flxpad(Node(), &e, nullptr, 0);
  }
  void Click(uint16_t code) {
    Func(code, LG_PRESS_PUSH);
    Func(code, LG_PRESS_RELEASE);
  }
  // A press of source button `button` on row 0..3.
  static void Press(int row, int button, int kind) {
    LG_EV_MESSAGE e = Ev(row << 8 | button, kind);
    devAct_pnu_x_me_xpt_bus_common(row, Node(), &e);
  }
  // The pressed key's node (of the crosspoint block, without a tree).
  static NODE_BODY* Node() {
    static NODE_BODY n{};
    n.block = kBlock;
    return &n;
  }
  static std::string Aux(int group, int code, int pair, int key) {
    const int w = pair * 4 + key;
    const uint8_t d[5] = {4, uint8_t(group), uint8_t(code), uint8_t(w), uint8_t(w >> 8)};
    return "aux 1/3 " + hex(d, 5);
  }
  static std::string X(int bus, int pair, int flag = 0) {
    const uint8_t d[9] = {7, 0, kMe, 0x80, 0, 1, uint8_t(bus), uint8_t((pair * 4 + flag) & 0xFF),
                          uint8_t(pair >> 6)};
    return "xpt 1/10/1 " + hex(d, 9);
  }
  static std::string H(int bus, int value) {
    const uint8_t d[7] = {5, 0, 0xA1, 0xB7, kMe, uint8_t(bus), uint8_t(value)};
    return "me 1/10/1 " + hex(d, 7);
  }
};

// Delegation through the pad, then a source press on the delegated row:
// the command the switcher receives, by bus kind.
TEST_F(XptFreeRowTest, DelegatedRowSelectsOnItsBus) {
  struct Case {
    const char* what;
    uint16_t code;  // delegation code of the pad
    int row, key, button;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"edit preview (bus id 0) on the A row", 564, 2, 37, 4, {Aux(0x3F, 0x80, 5, 0)}},
      {"AUX 1 on the key-2 row", 567, 1, 38, 4, {Aux(0x30, 0x80, 5, 0)}},
      {"A bus: panel override then crosspoint", 512, 0, 33, 5, {H(0, 1), X(0, 105)}},
      {"key 2 fill", 17, 0, 1, 6, {X(13, 106)}},
      {"DME external", 49, 1, 10, 7, {X(5, 107)}},
      {"frame memory 1", 760, 2, 86, 2, {"aux 1/3 05 14 80 11 0c 00"}},
  };
  for (const Case& c : cases) {
    sent().clear();
    Click(c.code);
    EXPECT_EQ(c.key, Pad()->b[17 + c.row]) << c.what;
    sent().clear();
    Press(c.row, c.button, LG_PRESS_PUSH);
    EXPECT_EQ(c.want, sent()) << c.what;
  }
}

// A push records the row-assignment event, whose replay sets the row's
// key; the pad byte is stored, so a key of no bus leaves the row inert.
TEST_F(XptFreeRowTest, RowAssignmentEventsAndStoredKeys) {
  static std::vector<std::string> events;
  events.clear();
  Xpt_Links().MacroEventCmdSetXptRowAsgn = [](int set, int row, int code) {
    events.push_back(std::to_string(set) + "/" + std::to_string(row) + "/" + std::to_string(code));
    MacroCmdGen_XptRowAsgn(set, row, code);
  };
  Func(567, LG_PRESS_PUSH);  // free bus 2: AUX 1
  EXPECT_EQ(38, Pad()->b[18]);
  Func(567, LG_PRESS_RELEASE);
  Func(512, LG_PRESS_PUSH);  // the A bus has no event: delegated all the same
  EXPECT_EQ(33, Pad()->b[17]);
  Func(528, LG_PRESS_PUSH);  // A of the line's program: event 0
  EXPECT_EQ((std::vector<std::string>{"1/1/16", "1/0/0"}), events);
  EXPECT_EQ(23, Pad()->b[17]);
  // Codes of no free bus change nothing.
  Func(9999, LG_PRESS_PUSH);
  EXPECT_EQ(23, Pad()->b[17]);

  // Replays: code 0 is key 23; unknown codes, rows and sets do nothing.
  MacroCmdGen_XptRowAsgn(kMe, 3, 95);
  EXPECT_EQ(22, Pad()->b[20]);
  for (auto [set, row, code] : {std::tuple{kMe, 3, 96}, {kMe, 4, 5}, {12, 3, 5}, {kMe, 3, -1}})
    MacroCmdGen_XptRowAsgn(set, row, code);
  EXPECT_EQ(22, Pad()->b[20]);

  // Stored keys beyond the catalogue: every button of the row is ignored.
  sent().clear();
  for (int key : {108, 200, 255}) {
    Pad()->b[19] = uint8_t(key);
    for (int kind : {LG_PRESS_PUSH, LG_PRESS_RELEASE, LG_PRESS_DOUBLECLICK}) Press(2, 4, kind);
    for (uint16_t f : {144, 161, 157, 102}) Func(f, LG_PRESS_PUSH);
  }
  EXPECT_TRUE(sent().empty());
  Pad()->b[19] = 38;
  Press(2, 4, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{Aux(0x30, 0x80, 5, 0)}), sent());
}

// The KEY pad function gives AUX buses the key signal while held; the
// release also turns the row's shift off.
TEST_F(XptFreeRowTest, KeyFunctionAndVideoKeyState) {
  Pad()->b[18] = 38;
  Func(160, LG_PRESS_PUSH);
  EXPECT_EQ(1, FreeBus_MeAux_VK_StatusGet(kMe, 1));
  Press(1, 4, LG_PRESS_PUSH);
  sent().clear();
  Func(160, LG_PRESS_RELEASE);
  EXPECT_EQ(0, FreeBus_MeAux_VK_StatusGet(kMe, 1));
  EXPECT_EQ((std::vector<std::string>{"op 102 PNU_X_ME_XPT@ME@KEY2@SHIFT_OFF"}), sent());
  sent().clear();
  Press(1, 4, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{Aux(0x30, 0x80, 5, 0)}), sent());

  // A key source bus toggles on push; a bus without a key choice ignores it.
  Pad()->b[17] = 26;  // key 2 source
  Func(159, LG_PRESS_PUSH);
  Func(159, LG_PRESS_RELEASE);
  EXPECT_EQ(1, FreeBus_MeAux_VK_StatusGet(kMe, 0));
  Func(159, LG_PRESS_PUSH);
  EXPECT_EQ(0, FreeBus_MeAux_VK_StatusGet(kMe, 0));
  Pad()->b[17] = 86;  // frame memory
  Func(159, LG_PRESS_PUSH);
  EXPECT_EQ(0, FreeBus_MeAux_VK_StatusGet(kMe, 0));
  // A delegation push clears the row's state.
  Pad()->b[18] = 38;
  Func(160, LG_PRESS_PUSH);
  Func(571, LG_PRESS_PUSH);
  EXPECT_EQ(39, Pad()->b[18]);
  EXPECT_EQ(0, FreeBus_MeAux_VK_StatusGet(kMe, 1));

  // Only key-source codes look up a bus (by the ME, second programs
  // folded); any other code gives the video signal.
  static std::vector<int> asked;
  asked.clear();
  Xpt_Links().aux_xpt_info_get = [](int bus_id, int* key) {
    asked.push_back(bus_id);
    if (key) *key = 1;
    return 7;
  };
  FreeBus_MeAux_VK_StatusSet(kMe, 2, 1);
  FreeBus_DelegVideoKeySet(kMe, 40, 2);
  EXPECT_EQ(0, FreeBus_MeAux_VK_StatusGet(kMe, 2));
  EXPECT_TRUE(asked.empty());
  FreeBus_DelegVideoKeySet(kMe + 6, 27, 2);
  EXPECT_EQ(1, FreeBus_MeAux_VK_StatusGet(kMe + 6, 2));
  EXPECT_EQ((std::vector<int>{133}), asked);
}

// Source presses on ME buses keep their held buttons and take the panel
// bus override; a press kind other than push, release or double click
// on a row without held buttons selects nothing again.
TEST_F(XptFreeRowTest, HeldButtonsAndOverrideOnMeBuses) {
  Pad()->b[17] = 33;  // A
  Press(0, 5, LG_PRESS_PUSH);
  Press(0, 9, LG_PRESS_PUSH);
  Press(0, 9, LG_PRESS_RELEASE);
  Press(0, 5, LG_PRESS_HOLD);
  EXPECT_EQ((std::vector<std::string>{H(0, 1), X(0, 105), H(0, 1), X(0, 109), H(0, 1), X(0, 105)}), sent());
  sent().clear();
  Press(0, 5, LG_PRESS_RELEASE);
  EXPECT_EQ((std::vector<std::string>{H(0, 0)}), sent());
  // A key fill bus: no override, a release selects nothing.
  sent().clear();
  Pad()->b[17] = 2;
  Press(0, 5, LG_PRESS_PUSH);
  Press(0, 5, LG_PRESS_RELEASE);
  EXPECT_EQ((std::vector<std::string>{X(9, 105)}), sent());
  // A protected row does nothing.
  sent().clear();
  Pad()->b[15] = 1;
  Press(0, 6, LG_PRESS_PUSH);
  Pad()->b[15] = 0;
  Press(0, 6, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{X(9, 106)}), sent());
}

// Two lines on one ME: a free row selects with its line's dual-ME shift
// line (the first line unshifted, the second shifted; swapped by the
// setup), not with the line's raw number.
TEST_F(XptFreeRowTest, DualMeLinesSelectWithTheirShiftLine) {
  LgBlockConvData& c = LgBlockConvDataTbl[kBlock];
  c.dualMe = 1;
  c.line = 0;
  Pad()->b[17] = 2;  // key 3 fill: bus 9
  struct Case {
    int flag, swap, pair;
  };
  const Case cases[] = {{1, 0, 105}, {2, 0, 105 + kButtons}, {1, 1, 105 + kButtons}, {2, 1, 105}};
  for (const Case& k : cases) {
    LgBlock_LineState().dualMeShiftFlag[0] = uint8_t(k.flag);
    Eng()[16863] = uint8_t(k.swap);
    sent().clear();
    Press(0, 5, LG_PRESS_PUSH);
    Press(0, 5, LG_PRESS_RELEASE);
    EXPECT_EQ((std::vector<std::string>{X(9, k.pair)}), sent()) << "line " << k.flag << ", swap " << k.swap;
  }
  LgBlock_LineState().dualMeShiftFlag[0] = 0;
  Eng()[16863] = 0;
  c.dualMe = 0;
}

// Key-bus utility rows: the bank follows the row's selection, the row's
// presses run the utility, even in the inhibit setting mode and on the
// side-flag button.
TEST_F(XptFreeRowTest, KeyBusUtilityRows) {
  Pad()->b[17] = 13;  // utility 1 already on the row
  Click(29);          // utility 1 again
  EXPECT_EQ(0x80, GinitSts_KeyBusUtilAssign_ModeGet(kMe, 0));
  Click(30);  // utility 2: the release sets the bank of the new selection
  EXPECT_EQ(14, Pad()->b[17]);
  EXPECT_EQ(0x81, GinitSts_KeyBusUtilAssign_ModeGet(kMe, 0));
  sent().clear();
  Inhibit_SetStatus(kInhibitSetting);
  Press(0, 3, LG_PRESS_PUSH);
  Inhibit_ResetStatus(kInhibitSetting);
  Press(0, kButtons + 1, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{"key bus util 1 1 0", "key bus util 1 1 0"}), sent());
}

// Hold, AUX mix and re-entry functions of a free row.
TEST_F(XptFreeRowTest, HoldAuxMixAndReentry) {
  static std::vector<std::string> mix;
  mix.clear();
  Xpt_Links().MacroEventCmdSetAuxMix = [](const LG_EV_MESSAGE*, int bus, int state) {
    mix.push_back(std::to_string(bus) + "/" + std::to_string(state));
  };
  Pad()->b[17] = 33;   // A
  Pad()->b[18] = 38;   // AUX 1
  Pad()->b[19] = 92;   // DME 5 video: slot 4, channel 0
  Pad()->b[20] = 107;  // colour corrector 4
  sent().clear();
  for (uint16_t f : {143, 127, 144, 145}) Func(f, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{H(0, 1), "dual 1/10 05 00 a1 b7 83 00 01", "dual 4/8 05 01 92 90 00 01",
                                      "dual 1/10 05 00 a1 b7 60 03 01"}),
            sent());
  Func(156, LG_PRESS_PUSH);  // AUX 1 is the first of a mix pair
  Pad()->b[18] = 39;
  Func(156, LG_PRESS_PUSH);  // AUX 2 is not
  Func(155, LG_PRESS_PUSH);  // not an AUX bus
  EXPECT_EQ((std::vector<std::string>{"1/1"}), mix);

  // Re-entry PP program 1 (crosspoint 283) on the key-2 row's AUX 2.
  sent().clear();
  Func(90, LG_PRESS_PUSH);
  // The re-entry crosspoints are those of the ME's own table.
  EXPECT_EQ((std::vector<std::string>{Aux(0x30, 0x81, 100 + 283, 0)}), sent());
}

// Shift on a free row: SHIFT (button 119) toggles under the toggle mode,
// shifted buttons take the next crosspoints, and a bus without shift
// ignores presses while the row is shifted.
TEST_F(XptFreeRowTest, ShiftedFreeRow) {
  ASSERT_EQ(1, LgBlock_SetDefaultTree(kBlock, NodeList_PNU_X_ME_XPT_default, NodeStatus_PNU_X_ME_XPT_default, 14));
  lgBlock_init();
  Lgblock_SetDetectedBlock(kBlock, true);
  NODE_BODY* list = lgBlock_getNodeList(kBlock);
  ASSERT_NE(nullptr, list);
  const int key2 = node_convAbsPath2Num(list, "@PNU_X_ME_XPT@ME@KEY2");
  ASSERT_GE(key2, 0);
  ASSERT_EQ(1, node_setByAbsPath(kBlock, "@PNU_X_ME_XPT@ME@KEY2@SHIFT_ON"));
  node_controlPassAll();
  auto press = [&](int button, int kind) {
    LG_EV_MESSAGE e = Ev(1 << 8 | button, kind);
    devAct_pnu_x_me_xpt_bus_common(1, &list[key2], &e);
  };
  Pad()->b[18] = 38;  // AUX 1
  press(4, LG_PRESS_PUSH);
  press(119, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{Aux(0x30, 0x80, 1 + 4 + kButtons, 0), "op 102 PNU_X_ME_XPT@ME@KEY2@SHIFT_OFF"}),
            sent());
  // A key-bus utility has no shift: nothing while shifted.
  sent().clear();
  Pad()->b[18] = 13;
  press(4, LG_PRESS_PUSH);
  press(119, LG_PRESS_PUSH);
  EXPECT_TRUE(sent().empty());
  ASSERT_EQ(1, node_setByAbsPath(kBlock, "@PNU_X_ME_XPT@ME@KEY2@SHIFT_OFF"));
  node_controlPassAll();
  press(4, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{"key bus util 1 1 1"}), sent());
}

// A free row's shift follows the current source of its bus, for the
// kind and bus the refresh names.
TEST_F(XptFreeRowTest, RowRefreshFollowsTheBusSource) {
  Xpt_Links().MacroAttachSetModeGet = [] { return 4; };  // shift lock
  Xpt_Links().aux_xpt_info_get = [](int bus_id, int*) { return bus_id == 1 ? 1 + kButtons + 5 : 0; };
  Pad()->b[18] = 38;  // AUX 1: its source is on the shifted half
  struct Case {
    int kind, bus;
    bool sends;
  };
  const Case cases[] = {{255, -1, true}, {3, 1, true}, {4, -1, false}, {3, 2, false}, {0, -1, false}};
  for (const Case& c : cases) {
    sent().clear();
    Xpt_FlxPad_FreeMode_Row_Refresh(kBlock, 1, c.kind, c.bus);
    EXPECT_EQ(c.sends ? std::vector<std::string>{"op 102 PNU_X_ME_XPT@ME@KEY2@SHIFT_ON"} : std::vector<std::string>{},
              sent())
        << c.kind << "/" << c.bus;
  }
  // Rows, blocks and keys out of range are ignored.
  sent().clear();
  Pad()->b[19] = 200;
  Xpt_FlxPad_FreeMode_Row_Refresh(kBlock, 2, 255, -1);
  Xpt_FlxPad_FreeMode_Row_Refresh(kBlock, 4, 255, -1);
  Xpt_FlxPad_FreeMode_Row_Refresh(-1, 1, 255, -1);
  Xpt_FlxPad_FreeMode_Row_Refresh(LG_BLOCK_MAX, 1, 255, -1);
  EXPECT_TRUE(sent().empty());
}

// ---- key row delegation and key split ----------------------------------------------------
// The two key rows' bytes (delegations or free keys) and the split saves.
struct Rows {
  int k1, k2, save1, save2;
  bool operator==(const Rows&) const = default;
};
void PrintTo(const Rows& r, std::ostream* os) {
  *os << "{" << r.k1 << ", " << r.k2 << ", save " << r.save1 << ", " << r.save2 << "}";
}

class XptKeyDelegTest : public XptFreeRowTest {
 protected:
  void SetUp() override {
    XptFreeRowTest::SetUp();
    Eng()[23003 + kMe] = 0;  // normal key rows
    Pad()->b[21] = 8;        // key-1 row: utility 1
    Pad()->b[22] = 9;        // key-2 row: utility 2
  }
  static Rows Now(int first = 21) {
    return {Pad()->b[first], Pad()->b[first + 1], Pad()->b[24], Pad()->b[25]};
  }
};

// Holding a key's delegation button shows its source on the other row;
// a second key during the split keeps the saved delegations; the release
// restores them.  Codes: 18 KEY3 and 20 KEY5 of the key-1 row.
TEST_F(XptKeyDelegTest, KeySplitSetsAndRestores) {
  struct Step {
    const char* what;
    uint16_t code;
    int kind;
    Rows want;
  };
  const Step steps[] = {
      {"hold KEY3", 18, LG_PRESS_PUSH, {2, 27, 2, 9}},
      {"KEY5 during the split", 20, LG_PRESS_PUSH, {4, 27, 2, 9}},
      {"KEY5 released: the saved rows", 20, LG_PRESS_RELEASE, {2, 9, 255, 255}},
      {"KEY3 released", 18, LG_PRESS_RELEASE, {2, 9, 255, 255}},
      {"utility 2 has no split", 25, LG_PRESS_PUSH, {9, 9, 255, 255}},
  };
  for (const Step& s : steps) {
    Func(s.code, s.kind);
    EXPECT_EQ(s.want, Now()) << s.what;
  }
  // Both rows without a delegation: row 0 shows the source.
  Pad()->b[21] = Pad()->b[22] = 255;
  pnu_x_devAct_MeXpt_SplitCheck(kMe, 2, 0);
  EXPECT_EQ((Rows{27, 27, 2, 255}), Now());
  pnu_x_devAct_MeXpt_SplitCheck(kMe, 2, 1);
  EXPECT_EQ((Rows{2, 27, 255, 255}), Now());

  // The save bytes are stored: a saved value no row can hold is dropped.
  Pad()->b[21] = 3;
  Pad()->b[24] = 200;
  Pad()->b[22] = 27;
  Pad()->b[25] = 12;
  pnu_x_devAct_MeXpt_SplitReleaseAll(kBlock);
  EXPECT_EQ((Rows{3, 12, 255, 255}), Now());
  // Another ME's split and press kinds other than push and release do
  // nothing here.
  pnu_x_devAct_MeXpt_SplitCheck(kMe + 1, 2, 0);
  pnu_x_devAct_MeXpt_SplitCheck(kMe, 2, 2);
  pnu_x_devAct_MeXpt_SplitCheck(kMe, 8, 0);
  EXPECT_EQ((Rows{3, 12, 255, 255}), Now());
}

// The same split on free rows: while free row 0 is delegated to key 1's
// fill with the button held, row 1 shows key 1's source with its key flag.
TEST_F(XptKeyDelegTest, KeySplitOnFreeRows) {
  Eng()[23003 + kMe] = 2;
  Pad()->b[17] = 38;
  Pad()->b[18] = 40;
  // Key 1's source bus (8) carries the key flag.
  uint8_t* image = ZvkXBuf_TallyUnit(1) + kZvkXMeBase + kZvkXMeBytes * kMe + 82948 + 9 * 8;
  image[7] = 4 * 10 + 1;
  // The tallies' view of the same bus (bus id 129: ME1 key 1 source).
  Xpt_Links().aux_xpt_info_get = [](int bus_id, int* key) {
    if (key) *key = bus_id == 129 ? 1 : 0;
    return 10;
  };
  Func(16, LG_PRESS_PUSH);
  EXPECT_EQ((Rows{0, 25, 0, 40}), Now(17));
  EXPECT_EQ(1, FreeBus_MeAux_VK_StatusGet(kMe, 1));
  int state = -1;
  EXPECT_EQ(1, pnu_x_me_xpt_SrcCheck(kMe, 0, &state));
  EXPECT_EQ(1, state);
  Func(16, LG_PRESS_RELEASE);
  EXPECT_EQ((Rows{0, 40, 255, 255}), Now(17));
  EXPECT_EQ(0, FreeBus_MeAux_VK_StatusGet(kMe, 1));
  EXPECT_EQ(0, pnu_x_me_xpt_SrcCheck(kMe, 0, &state));
  // A stored free key beyond the catalogue is not restored.
  Pad()->b[24] = 108;
  pnu_x_devAct_MeXpt_SplitReleaseAll(kBlock);
  EXPECT_EQ((Rows{0, 40, 255, 255}), Now(17));
}

// In AUX mode the key rows' delegation functions do nothing, except the
// key-1 row's key-bus utilities, which still set the delegation and the
// bank of slot 0 with the utility on.
TEST_F(XptKeyDelegTest, AuxModeKeepsTheDelegation) {
  Eng()[23003 + kMe] = 1;
  for (uint16_t code : {16, 18, 24, 28, 39, 41, 47, 52, 61}) Click(code);
  EXPECT_EQ((Rows{8, 9, 255, 255}), Now());
  EXPECT_EQ(255, Pnlmain_GetKeyAUXDeleg(kMe));
  EXPECT_EQ(0, GinitSts_KeyBusUtilAssign_ModeGet(kMe, 1));
  EXPECT_TRUE(sent().empty());
  Click(31);  // key-1 row, key-bus utility 3
  EXPECT_EQ((Rows{15, 9, 255, 255}), Now());
  EXPECT_EQ(0x82, GinitSts_KeyBusUtilAssign_ModeGet(kMe, 0));
  // Setting the bank keeps the on bit; a bank read drops it.
  devAct_MeXptCmd_KeyBusUtil_SetBank(kMe, 5, 0);
  EXPECT_EQ(0x85, GinitSts_KeyBusUtilAssign_ModeGet(kMe, 0));
  EXPECT_EQ(5, devAct_MeXptCmd_KeyBusUtil_GetBank(kMe, 0));
}

// Outside AUX mode: keyers follow, the key-2 row's utilities set slot 1,
// a double click opens the key's menu page without delegating, a press
// on a row delegated to a key-bus utility runs it.
TEST_F(XptKeyDelegTest, DelegationFollowUps) {
  Click(41);  // key-2 row KEY3
  EXPECT_EQ(2, Pad()->b[22]);
  Click(61);  // key-2 row utility 10
  EXPECT_EQ((Rows{8, 22, 255, 255}), Now());
  EXPECT_EQ(0x89, GinitSts_KeyBusUtilAssign_ModeGet(kMe, 1));
  std::vector<std::string> links;
  for (const std::string& c : sent())
    if (c.rfind("auto link", 0) == 0) links.push_back(c);
  EXPECT_EQ((std::vector<std::string>{"auto link 1 2", "auto link 1 2"}), links);
  sent().clear();
  Press(1, 3, LG_PRESS_PUSH);
  EXPECT_EQ((std::vector<std::string>{"key bus util 1 1 1"}), sent());
  sent().clear();
  Func(16, LG_PRESS_DOUBLECLICK);
  EXPECT_EQ(8, Pad()->b[21]);
  EXPECT_TRUE(sent().empty()) << "the menu page goes to the panel, not the switcher";
}

// The key source check of the keyer tallies, by the key's source mode.
TEST_F(XptKeyDelegTest, SourceCheck) {
  static int key_type;
  Xpt_Links().tlyImg_KeyType = [](int, int) { return key_type; };
  uint8_t* image = ZvkXBuf_TallyUnit(1) + kZvkXMeBase + kZvkXMeBytes * kMe + 82948 + 9 * 10;  // key 3 source
  image[7] = 1;
  struct Case {
    int row2, aux_deleg, type, result, state;
  };
  const Case cases[] = {{27, 255, 2, 1, 0}, {27, 255, 1, 1, 1}, {27, 255, 0, 1, 1},
                        {9, 27, 2, 1, 1},   {9, 255, 0, 0, 0},  {26, 255, 0, 0, 0}};
  for (const Case& c : cases) {
    Pad()->b[22] = uint8_t(c.row2);
    Pnlmain_SetKeyAUXDeleg(kMe, c.aux_deleg);
    key_type = c.type;
    int state = -1;
    EXPECT_EQ(c.result, pnu_x_me_xpt_SrcCheck(kMe, 2, &state)) << c.row2 << "/" << c.type;
    EXPECT_EQ(c.state, state) << c.row2 << "/" << c.type;
  }
  int state = -1;
  EXPECT_EQ(0, pnu_x_me_xpt_SrcCheck(12, 2, &state));
  EXPECT_EQ(0, pnu_x_me_xpt_SrcCheck(kMe, 8, &state));
  EXPECT_EQ(0, state);
}
}  // namespace
