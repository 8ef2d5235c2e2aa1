// The "pnlstate" groups: registry rows, coded-value texts, the AUX table
// dumps of the switcher images and the panel work buffer dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/dbgfunc.h"
#include "duv_cmd/zvkbuf.h"
#include "pnlstate/pnlstate.h"
#include "testutil.h"

using testutil::Lines;
using testutil::PrintCapture;

namespace {

// Runs the module's debug commands by their dotted names and compares the printed text with what
// is expected. Each test starts from a fresh registry holding this module's groups, a capture
// buffer in place of the debugger's printf, zeroed switcher images and empty link slots. The AUX
// dumps read the global images, which the tests fill byte by byte. The panel buffer dumps get
// their record through a link function that a test installs to hand out its own fixture. Other
// tests check the registry rows and the code-to-text functions directly.
class PnlstateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the install: the registration test compares the complete list of groups, so
    // one left by another test would make it fail.
    DbgFunc_ResetForTest();
    PnlstateDebugCommandInstall();
    DebuggerSetPrintf(PrintCapture::pf);
    PrintCapture::buf().clear();
    // The images are globals that outlive a test. The fall-back checks expect AUX 1 of unit 1 to
    // be all zero, so bytes left by an earlier test would show up there.
    memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
    memset(ZvkBuf_R, 0, sizeof ZvkBuf_R);
    // Drops link functions installed by an earlier test; the empty-slot test depends on this.
    Pnlstate_Links() = PnlstateLinks{};
  }
  void TearDown() override { DbgFunc_ResetForTest(); }
  std::string Run(const char* cmd, std::initializer_list<int32_t> args = {}) {
    // Cleared on each call, so the result holds the output of this command alone.
    PrintCapture::buf().clear();
    // Room for eight arguments with no bound check in the loop below. Arguments not given stay
    // zero, and n tells the command how many were.
    int32_t a[8] = {};
    int n = 0;
    for (int32_t v : args) a[n++] = v;
    // A command that returns non-zero fails the test here, but the captured text is still returned
    // to the caller.
    EXPECT_EQ(0, DbgCmdExec(cmd, n, a)) << cmd;
    return PrintCapture::buf();
  }
};

// Serves both the expected table and the rows read back from the registry. It only borrows its
// strings, so collected rows must be compared before the registry's tables go away.
struct Row {
  const char* group;
  const char* name;
  const char* help;
};

// Every row of the four groups of this module, in table order.
const Row kRows[] = {
    {"pnlstate", "", "help"},
    {"pnlstate", "help", "help"},
    {"pnlstate.zvkbuf.rd", "", "help"},
    {"pnlstate.zvkbuf.rd", "help", "help"},
    {"pnlstate.zvkbuf.rd", "aux", "[0]:AUX No.[1]:ZVK No."},
    {"pnlstate.zvkbuf.tally", "", "help"},
    {"pnlstate.zvkbuf.tally", "help", "help"},
    {"pnlstate.zvkbuf.tally", "aux", "[0]:AUX No.[1]:ZVK No."},
    {"pnlstate.qdebuf.tally", "", "help"},
    {"pnlstate.qdebuf.tally", "help", "help"},
    {"pnlstate.qdebuf.tally", "AP", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "AS", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "IS", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "JA", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "JP", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "JS", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "MP", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "MS", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "PB", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "SA", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "SC", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "SNST", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "SS", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "ST", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "UA", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "US", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.qdebuf.tally", "XP", "[0]:DMEP CM No. [1]:QDE No."},
    {"pnlstate.pnlbuf", "", "help"},
    {"pnlstate.pnlbuf", "help", "help"},
    {"pnlstate.pnlbuf", "tb", ""},
    {"pnlstate.pnlbuf", "tb_jd_tky", ""},
    {"pnlstate.pnlbuf", "me_xpt", "[0]:ME"},
    {"pnlstate.pnlbuf", "aux_xpt", "[0]:AUX"},
    {"pnlstate.pnlbuf", "router", "[0]:ROUTER"},
    {"pnlstate.pnlbuf", "nu", ""},
    {"pnlstate.pnlbuf", "kf", ""},
    {"pnlstate.pnlbuf", "macro", ""},
    {"pnlstate.pnlbuf", "wipe", ""},
    {"pnlstate.pnlbuf", "DelegBtnStatus", "[0]:UtilSBox."},
    {"pnlstate.pnlbuf", "FreeBusUtilBank", "[0]:ME[1]:Row"},
};

// Handed to the group walk through its void pointer, since the callback captures nothing.
struct Collected {
  std::vector<Row> rows;
  std::vector<std::string> groups;
};

}  // namespace

TEST_F(PnlstateTest, GroupsAndRowsInRegistrationOrder) {
  Collected c;
  DbgFunc_ForEachGroup(
      [](const char* group, const DBG_FUNC* table, void* p) {
        auto* c = static_cast<Collected*>(p);
        c->groups.insert(c->groups.begin(), group);  // the walk is newest first
        std::vector<Row> rows;
        // A table ends at the row whose name is null. The unnamed first row has an empty string
        // instead, so it is collected like the others.
        for (const DBG_FUNC* r = table; r->name; ++r) rows.push_back(Row{group, r->name, r->help});
        // The group's rows go to the front as one block. That turns the group order round while
        // the rows inside a group keep their table order; inserting them singly at the front would
        // reverse those too.
        c->rows.insert(c->rows.begin(), rows.begin(), rows.end());
        return true;
      },
      &c);
  const std::vector<std::string> groups = {"pnlstate", "pnlstate.zvkbuf.rd", "pnlstate.zvkbuf.tally",
                                           "pnlstate.qdebuf.tally", "pnlstate.pnlbuf"};
  EXPECT_EQ(groups, c.groups);
  // Stops the test on a count mismatch, so the loop cannot index past the end of kRows.
  ASSERT_EQ(std::size(kRows), c.rows.size());
  for (size_t i = 0; i < c.rows.size(); ++i) {
    EXPECT_STREQ(kRows[i].group, c.rows[i].group) << i;
    EXPECT_STREQ(kRows[i].name, c.rows[i].name) << i;
    EXPECT_STREQ(kRows[i].help, c.rows[i].help) << i;
  }
}

TEST_F(PnlstateTest, HelpRowsListTheirOwnGroup) {
  // The name is padded to 30 columns before the help text. The unnamed row therefore shows as 30
  // spaces, and running the bare group name prints the same list as its help command.
  const std::string two = "                              help\nhelp                          help\n";
  EXPECT_EQ(two, Run("pnlstate"));
  EXPECT_EQ(two, Run("pnlstate.help"));
  // One line per row of the group, so a new command changes the count: 13 is the two help rows and
  // 11 dumps, and the 19 below is two help rows and 17 tables.
  EXPECT_EQ(13u, Lines(Run("pnlstate.pnlbuf")).size());
  EXPECT_EQ(19u, Lines(Run("pnlstate.qdebuf.tally.help")).size());
  EXPECT_EQ(two + "aux                           [0]:AUX No.[1]:ZVK No.\n", Run("pnlstate.zvkbuf.rd"));
}

TEST_F(PnlstateTest, CodedValueTexts) {
  struct Case {
    const char* (*fn)(uint32_t);
    uint32_t code;
    const char* text;
  };
  // Several functions are tried at a high valid code and at the next one, which must give the
  // dashes: 13 is MAX, 14 is not known. Trailing spaces are part of the returned text and are
  // compared too.
  const Case cases[] = {
      {Pnlstate_GetString_PnlDevSelectMode, 0, "DME          "},
      {Pnlstate_GetString_PnlDevSelectMode, 13, "MAX          "},
      {Pnlstate_GetString_PnlDevSelectMode, 14, "--------"},
      {Pnlstate_GetString_PnlDevSelectMode, 0x106, "DME_MENU_LOCK"},  // low byte only
      {Pnlstate_GetString_PnlDevStatusMode, 16, "SET_STARTTC"},
      {Pnlstate_GetString_PnlDevStatusMode, 19, "MODE_MAX   "},
      {Pnlstate_GetString_PnlDevStatusMode, 20, "--------"},
      {Pnlstate_GetString_TbCmd2No, 14, "TGT_AXIS_LOC"},
      {Pnlstate_GetString_TbCmd2No, 1, "SRC_AXIS_LOC"},
      {Pnlstate_GetString_TbCmd2No, 16, "--------"},
      {Pnlstate_GetString_TenkeyResizerCmdCode, 4, "CROP"},
      {Pnlstate_GetString_TenkeyResizerCmdCode, 6, "--------"},
      {Pnlstate_GetString_KfTkLinkStatus, 10, "KFLOOP_CNT"},
      {Pnlstate_GetString_KfTkLinkStatus, 15, "--------"},
      {Pnlstate_GetString_KfFigureType, 6, "Max"},
      {Pnlstate_GetString_KfFigureType, 7, "--------"},
      {Pnlstate_GetString_KfBtnStatus, 4, "LOOP_COUNT"},
      {Pnlstate_GetString_KfBtnStatus, 3, "TO_ON     "},
      {Pnlstate_GetString_KfBtnStatus, 5, "--------"},
      {Pnlstate_GetString_KfTkLinkStatus_MinusFlg, 2, "ABSOLUTE"},
      {Pnlstate_GetString_KfTkLinkStatus_MinusFlg, 0, "PLUS    "},
      {Pnlstate_GetString_KfTkLinkStatus_MinusFlg, 3, "--------"},
      {Pnlstate_GetString_KfTkLinkStatus_InitFlg, 2, "ON_UNCUR"},
      {Pnlstate_GetString_KfTkLinkStatus_InitFlg, 1, "ON      "},
      {Pnlstate_GetString_KfTkLinkStatus_InitFlg, 255, "--------"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.text, c.fn(c.code)) << c.code << " " << c.text;
}

TEST_F(PnlstateTest, AuxSingleEntryAndFallBacks) {
  // Unit 2, AUX 6: bc 0x0b, ea 0x2c, bus 0x1f, flags 0x07 and 0x01.
  uint8_t* e = ZvkBuf_Tally + kZvkBufUnitBytes + 5 * 5;
  // The fourth byte 0x07 has bit 0 set for use_ksrc, bit 1 for high_tally, and 1 in its upper six
  // bits, the low part of the pair id. The fifth byte adds 1 << 6, so the pair id is 64 + 1 = 65.
  const uint8_t v[5] = {0x0b, 0x2c, 0x1f, 0x07, 0x01};
  memcpy(e, v, 5);
  const std::string banner = "************************\n***** ZvkBuf_Tally *****\n************************\n";
  EXPECT_EQ(banner +
                "ZVK2\nAUX 6\n"
                "bc         :   b\n"
                "ea         :  2c\n"
                "bus_id     :  1f\n"
                "use_ksrc   : ON \n"
                "high_tally : ON \n"
                "pair_id    :  65\n\n",
            Run("pnlstate.zvkbuf.tally.aux", {5, 1}));
  // Out of range: AUX 1 of unit 1 (all zero here).
  const std::string aux1 = banner +
                           "ZVK1\nAUX 1\nbc         :   0\nea         :   0\nbus_id     :   0\n"
                           "use_ksrc   : OFF\nhigh_tally : OFF\npair_id    :   0\n\n";
  // Arguments count from zero, so 47 is the last AUX and 48 is the first one out of range.
  EXPECT_EQ(aux1, Run("pnlstate.zvkbuf.tally.aux", {48}));
  EXPECT_EQ(aux1, Run("pnlstate.zvkbuf.tally.aux", {-1}));
  EXPECT_EQ(aux1, Run("pnlstate.zvkbuf.tally.aux", {0, -5}));
  // Each argument falls back separately: unit index 2 is out of range and becomes unit 1, while
  // AUX index 3 is kept and shown as AUX 4.
  EXPECT_NE(std::string::npos, Run("pnlstate.zvkbuf.tally.aux", {3, 2}).find("ZVK1\nAUX 4\n"));
}

TEST_F(PnlstateTest, AuxWholeTableOfTheReadImage) {
  // Unit 1 AUX 48 and unit 2 AUX 1 of the read image; pair id uses all 14 bits.
  const uint8_t last[5] = {0x12, 0x34, 0xab, 0xfe, 0xff};
  memcpy(ZvkBuf_R + 47 * 5, last, 5);
  const uint8_t first[5] = {0x01, 0x02, 0x03, 0x02, 0x00};
  memcpy(ZvkBuf_R + kZvkBufUnitBytes, first, 5);
  // With no arguments the command lists both units in full instead of a single entry.
  auto lines = Lines(Run("pnlstate.zvkbuf.rd.aux"));
  // Three banner lines, then for each unit its title, the column heading, 48 rows and a blank
  // line: 3 + 2 * 51 = 105. In unit 1, AUX n is at index 4 + n, so AUX 48 is at 52; unit 2 starts
  // at 54 and its AUX 1 is at 56.
  ASSERT_EQ(3u + 2 * (2 + 48 + 1), lines.size());
  EXPECT_EQ("******* ZvkBuf_R *******", lines[1]);
  EXPECT_EQ("ZVK1", lines[3]);
  EXPECT_EQ("AUX  bc  ea  bus_id  use_ksrc  high_tally  pair_id", lines[4]);
  EXPECT_EQ("  1   0   0       0  OFF       OFF               0  ", lines[5]);
  EXPECT_EQ(" 48  12  34      ab  OFF       ON            16383  ", lines[52]);
  EXPECT_EQ("", lines[53]);
  EXPECT_EQ("ZVK2", lines[54]);
  EXPECT_EQ("  1   1   2       3  OFF       ON                0  ", lines[56]);
}

TEST_F(PnlstateTest, TitleOnlyDumps) {
  const std::string dash = "-------------------------------------------\n";
  struct Case {
    const char* cmd;
    std::initializer_list<int32_t> args;
    const char* title;
  };
  // The rows pin the index limits: me_xpt keeps 11 and turns 12 into 0, DelegBtnStatus keeps 227
  // and turns 228 into 0. For me_xpt, -1 shows as 255, its low byte. A missing index counts as 0,
  // and nu prints the same title even when given an argument.
  const Case cases[] = {
      {"pnlstate.pnlbuf.me_xpt", {11}, "PnlBuf.me_xpt[11]\n"},
      {"pnlstate.pnlbuf.me_xpt", {12}, "PnlBuf.me_xpt[0]\n"},
      {"pnlstate.pnlbuf.me_xpt", {-1}, "PnlBuf.me_xpt[255]\n"},
      {"pnlstate.pnlbuf.me_xpt", {}, "PnlBuf.me_xpt[0]\n"},
      {"pnlstate.pnlbuf.aux_xpt", {1}, "PnlBuf.aux_xpt[1]\n"},
      {"pnlstate.pnlbuf.aux_xpt", {2}, "PnlBuf.aux_xpt[0]\n"},
      {"pnlstate.pnlbuf.router", {5}, "PnlBuf.router[0]\n"},
      {"pnlstate.pnlbuf.DelegBtnStatus", {227}, "PnlBuf.DelegBtnStatus[227]\n"},
      {"pnlstate.pnlbuf.DelegBtnStatus", {228}, "PnlBuf.DelegBtnStatus[0]\n"},
      {"pnlstate.pnlbuf.FreeBusUtilBank", {11, 3}, "PnlBuf.FreeBusUtilBank[11][3]\n"},
      {"pnlstate.pnlbuf.FreeBusUtilBank", {12, 4}, "PnlBuf.FreeBusUtilBank[0][0]\n"},
      {"pnlstate.pnlbuf.FreeBusUtilBank", {3}, "PnlBuf.FreeBusUtilBank[3][0]\n"},
      {"pnlstate.pnlbuf.nu", {7}, "PnlBuf.nu\n"},
      {"pnlstate.pnlbuf.macro", {}, "PnlBuf.macro\n"},
      {"pnlstate.pnlbuf.wipe", {}, "PnlBuf.wipe\n"},
  };
  // Compares the whole output, so any field line after the title would fail the test.
  for (const Case& c : cases) EXPECT_EQ(dash + c.title + dash + "\n", Run(c.cmd, c.args)) << c.cmd;
}

TEST_F(PnlstateTest, TrackballDumpOfAFixtureRecord) {
  // Static so that the link lambda, which captures nothing, can reach it. It is reset on the next
  // line because a static keeps its values if the test runs again in the same process.
  static PnlstateTb_t fixture;
  fixture = PnlstateTb_t{};
  fixture.dme = 0x102;  // low byte: On_High
  fixture.xyz[2] = 4;
  fixture.ResizerXYZCTR[3] = 3;
  fixture.srcCol = 9;
  fixture.xyzCol[7] = 23;
  fixture.ResizerLocAsp = 4;
  // Only the low 32 bits reach the dump, so this prints as 0x10.
  fixture.dme_sel_status = 0x1234567800000010ull;
  // One past the last known mode, so the dump has to show the dashes instead of a name.
  fixture.select_mode = 14;
  fixture.select_id = 3;
  fixture.RecSw = 1;
  fixture.dev_status = 14;
  fixture.fx.ID[4][7] = 2;
  fixture.tb_data.wkXYZ[1] = 1.5f;
  fixture.RegionNM[3] = -1;
  fixture.RegNM[11] = 5;
  fixture.Js_ShiftSw = 1;
  // The dump calls this to have its record filled in, so it must be installed before the command
  // runs.
  Pnlstate_Links().PnlBuf_GetTb = [](PnlstateTb_t* out) { *out = fixture; };
  auto lines = Lines(Run("pnlstate.pnlbuf.tb"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ("PnlBuf.tb", lines[1]);
  // A sample with at least one line from each kind of field. Hex fields print a zero without the
  // 0x prefix, which is why Swer_sel_status, left at zero, reads plain 0.
  const char* expected[] = {
      "dme                  | On_High",
      "menu                 | Off",
      "xyz              [2] | Flash",
      "ResizerXYZCTR    [3] | Blink",
      "srcCol               | Red",
      "xyzCol           [7] | User8",
      "ResizerLocAsp        | CROP",
      "dme_sel_status       | 0x10",
      "Swer_sel_status      | 0",
      "select_mode          | --------",
      "select_id            | TGT_SIZE    ",
      "FineSw               | OFF",
      "RecSw                | ON",
      "dev_status           | ALL_STOP   ",
      "fx.ID         [4][7] | Green_On",
      "tb_data.wkXYZ    [1] | 1.500000",
      "RegionNM        [ 3] | 0xffffffff",
      "RegNM           [11] | 0x5",
      "Js_ShiftSw           | TRUE",
  };
  // Looks for each line as a whole, padding included, but anywhere in the dump; field order is not
  // checked here.
  for (const char* e : expected) EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), e)) << e;
  // Title, 65 buttons, 64 colours, 18 scalars, 53 fx, 4 floats, 75 bytes, Js_ShiftSw, blank.
  EXPECT_EQ(3u + 65 + 64 + 18 + 53 + 4 + 75 + 1 + 1, lines.size());
  // The dump closes with an empty line, which the total above counts as well.
  EXPECT_EQ("", lines.back());
}

TEST_F(PnlstateTest, TenkeyAndKeyframeLinkDumps) {
  static PnlstateTbTky_t tky;
  tky = PnlstateTbTky_t{};
  // Negative on purpose: the ten-key fields print as signed decimal, whereas the keyframe dump
  // below prints its -2 buffer size as hex 0xfffffffe.
  tky.TkyInteger = -12;
  tky.SignFlag = -1;
  tky.EditFlag = 1;
  memset(tky.dispInputBuf, 'x', sizeof tky.dispInputBuf);  // no terminator: shown up to its end
  tky.tcSelect = 3;
  Pnlstate_Links().PnlBuf_GetTbTky = [](PnlstateTbTky_t* out) { *out = tky; };
  const std::string dash = "-------------------------------------------\n";
  EXPECT_EQ(dash + "PnlBuf.tb_js_tky\n" + dash +
                "TkyInteger           | -12\n"
                "TkyDecimal           | 0\n"
                "TkyDecimal_pos       | 0\n"
                "PointFlag            | 0\n"
                "SignFlag             | -1\n"
                "EditFlag             | 1\n"
                "kyDispBuf            | \n"
                " +- dispInputBuf     | " +
                std::string(kPnlstateTextBuf, 'x') +
                "\n"
                " +- tcSelect         | 3\n\n",
            Run("pnlstate.pnlbuf.tb_jd_tky"));

  static PnlstateKf_t kf;
  kf = PnlstateKf_t{};
  kf.tkLinkStatus = 4;
  strcpy(kf.dispInputBuf, "12:00");
  kf.tcSelect = 1;
  strcpy(kf.readBuf, "r");
  kf.minusFlg = 1;
  kf.inputBufSize = -2;
  kf.figureType = 3;
  // Outside the known values 0 to 2, so the dump shows the dashes.
  kf.initFlg = 9;
  kf.allBtnStatus = 2;
  // Range values are hex, left aligned in four columns: 0x1f fills them, while 0x2 and 0 are
  // followed by spaces that the comparison includes.
  kf.selectedRange[1] = 0x1f;
  kf.toStartFlg = 1;
  kf.kfLoopSts = 4;
  kf.kfLoopRng[0] = 2;
  kf.kfLoopCount = 300;
  Pnlstate_Links().PnlBuf_GetKf = [](PnlstateKf_t* out) { *out = kf; };
  // Compares the complete text, so this also fixes the field order and the tree marks. Fields not
  // set above, such as SetFromToRange, show their zero text.
  EXPECT_EQ(dash + "PnlBuf.kf\n" + dash +
                "tkLinkStatus         | KF_LOOP\n"
                "tkLink               | \n"
                " +- tkDispBuf        | \n"
                " |   +- dispInputBuf | 12:00\n"
                " |   +- tcSelect     | 0x1\n"
                " +- readBuf          | r\n"
                " +- minusFlg         | MINUS   \n"
                " +- inputBufSize     | 0xfffffffe\n"
                " +- figureType       | from\n"
                " +- initFlg          | --------\n"
                " +- inputBuf         | \n"
                "allBtnStatus         | FROM_ON   \n"
                "selectedRange   [ 0] | 0   \n"
                "selectedRange   [ 1] | 0x1f\n"
                "toStartFlg           | READY\n"
                "kfLoopSts            | LOOP_COUNT\n"
                "kfLoopRng       [ 0] | 0x2 \n"
                "kfLoopRng       [ 1] | 0   \n"
                "kfLoopCount          | 300\n"
                "SetFromToRange       | OFF\n\n",
            Run("pnlstate.pnlbuf.kf"));
}

TEST_F(PnlstateTest, EmptySlotsShowAFactoryFreshRecord) {
  // No link function is installed in this test, yet the dump must still print every field, from a
  // record in its default state.
  auto lines = Lines(Run("pnlstate.pnlbuf.kf"));
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ("tkLinkStatus         | OFF", lines[3]);
  // The last line is blank, so the last field is the one before it.
  EXPECT_EQ("SetFromToRange       | OFF", lines[lines.size() - 2]);
}
