// The DME image dumps on fixture images: selection, frame, printers and
// the item layout of a channel image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/dbgfunc.h"
#include "duv_cmd/zvkbuf.h"
#include "pnlstate/pnlstate.h"
#include "testutil.h"

using testutil::Lines;
using testutil::PrintCapture;

namespace {

// Group start offsets in a channel image, from the group sizes: item
// counts times item bytes (p1 6, p2 7, p3 8, p4 13, crosspoint 7).
constexpr size_t kOffIS = 109 * 6 + 100 * 7;
// The AP group opens the channel image with 109 items of 6 bytes, so AS begins at 654 and IS,
// after 100 items of 7 bytes, at 1354.
constexpr size_t kOffAS = 109 * 6;
// SNST runs up to SS without a gap: 3591 + kSnstBytes (8681) = 12272 = kOffSS. A change to one of
// the three constants has to carry through to the others.
constexpr size_t kOffSNST = 3591;
constexpr size_t kOffSS = 12272;
// US and XP are measured back from the end of the channel: XP is the last 4 items of 7 bytes, and
// US the 10 items of 6 bytes before it. A change of either row count moves both ends.
constexpr size_t kOffUS = kQdeChannelBytes - 4 * 7 - 10 * 6;
constexpr size_t kOffXP = kQdeChannelBytes - 4 * 7;
constexpr size_t kSnstBytes = 8681;

// Both indices count from 0, while the dump prints them from 1: channel(1, 2) appears under QDE2
// and DME_CM3. The command takes them the other way round, channel first and image second.
uint8_t* channel(int image, int ch) { return QdeBuf_Tally + image * kQdeBufSlotBytes + ch * kQdeChannelBytes; }

// Writes one item as three header bytes, a 16-bit id at offset 3 and the parameters from offset 5,
// so an item takes 5 bytes plus its parameters. There is no bound check: a list longer than the
// item's parameter room runs into the next item, and a shorter one leaves the remaining bytes as
// they were.
void item(uint8_t* p, uint8_t bc, uint8_t cm, uint8_t cmd, uint16_t id, std::initializer_list<uint8_t> params) {
  p[0] = bc;
  p[1] = cm;
  p[2] = cmd;
  // The id sits at an odd offset, so it is copied bytewise rather than stored through a uint16_t
  // pointer.
  memcpy(p + 3, &id, 2);
  int i = 5;
  for (uint8_t b : params) p[i++] = b;
}

class QdebufTest : public ::testing::Test {
 protected:
  // The command table is reset before the install so that each test starts from the same set of
  // commands. The image is zeroed because the tests expect untouched items to print as zero rows.
  void SetUp() override {
    DbgFunc_ResetForTest();
    PnlstateDebugCommandInstall();
    DebuggerSetPrintf(PrintCapture::pf);
    memset(QdeBuf_Tally, 0, sizeof QdeBuf_Tally);
  }
  void TearDown() override { DbgFunc_ResetForTest(); }
  // Returns only what this call printed, as the capture buffer is cleared first. A nonzero result
  // from the command is reported as a failure, but the text is still returned to the caller.
  std::string Run(const char* cmd, std::initializer_list<int32_t> args = {}) {
    PrintCapture::buf().clear();
    // Room for eight arguments, with no check on the list's length. n carries the number really
    // given, so an omitted argument can be told from a 0.
    int32_t a[8] = {};
    int n = 0;
    for (int32_t v : args) a[n++] = v;
    EXPECT_EQ(0, DbgCmdExec(cmd, n, a)) << cmd;
    return PrintCapture::buf();
  }
  // The item rows of a dump (header blocks left out).
  static std::vector<std::string> Rows(const std::string& out) {
    std::vector<std::string> rows;
    // The label column is 27 characters wide, so a row has its bar at index 27. Dash lines have a
    // plus sign there, column headings are dropped by their "| bc " text, and the length test
    // keeps short lines from being indexed.
    for (const std::string& l : Lines(out))
      if (l.size() > 29 && l[27] == '|' && l.find("| bc ") == std::string::npos) rows.push_back(l);
    return rows;
  }
};

// These three lines head every dump, which is why the line counts below start with 3.
const char kBanner[] = "************************\n***** QdeBuf_Tally *****\n************************\n";

}  // namespace

// The two parameter bytes are read as a little-endian word: bit 0 is use_ksrc, bit 1 high_tally
// and the rest the pair id. 06 01 gives 0x0106, so OFF, ON and 0x0106 >> 2 = 65; ff ff gives ON,
// ON and 16383.
TEST_F(QdebufTest, OneChannelOfOneImageWithTheCrosspointPrinter) {
  item(channel(1, 2) + kOffXP, 0x06, 0x02, 0xb0, 3, {0x06, 0x01});
  // 21 is three items of 7 bytes, so this fills the fourth row and leaves the two between at zero.
  item(channel(1, 2) + kOffXP + 21, 0x06, 0x02, 0xb0, 0, {0xff, 0xff});
  const std::string dash = "---------------------------+------------------------------------------------------\n";
  EXPECT_EQ(std::string(kBanner) + "QDE2\nDME_CM3\n" + dash +
                "XP                         | bc  cm  cmd     id  use_ksrc  high_tally  xpt_pair_id\n" + dash +
                "XptBkKey                   | 06  02   b0      3  OFF       ON                   65\n"
                "XptBkVideo                 | 00  00   00      0  OFF       OFF                   0\n"
                "XptFrKey                   | 00  00   00      0  OFF       OFF                   0\n"
                "XptFrVideo                 | 06  02   b0      0  ON        ON                16383\n"
                "\n\n",
            Run("pnlstate.qdebuf.tally.XP", {2, 1}));
}

// An index outside its range selects everything, just as an omitted one does. Channels run 0 to 7
// and images 0 to 3, so 8, -1 and 9 widen the channel and 4 widens the image.
TEST_F(QdebufTest, SelectionsWidenToAll) {
  const std::string all = Run("pnlstate.qdebuf.tally.US");
  // banner, then per image: QDE, 8 x (DME_CM, 3 header lines, 10 rows, blank), blank
  EXPECT_EQ(3u + 4 * (1 + 8 * (1 + 3 + 10 + 1) + 1), Lines(all).size());
  EXPECT_EQ(all, Run("pnlstate.qdebuf.tally.US", {8}));
  EXPECT_EQ(all, Run("pnlstate.qdebuf.tally.US", {-1, 4}));
  // Each index widens on its own: channel 9 becomes all eight channels while image 3 still holds,
  // giving 3 + 1 + 8 * 15 + 1 = 125 lines.
  const std::string one_image = Run("pnlstate.qdebuf.tally.US", {9, 3});
  EXPECT_EQ(3u + 1 + 8 * 15 + 1, Lines(one_image).size());
  EXPECT_EQ(0u, one_image.find(std::string(kBanner) + "QDE4\nDME_CM1\n"));
}

// A single channel with every image shows that channel in every image.
TEST_F(QdebufTest, SingleChannelIsShownForEveryImage) {
  // The id differs per image (137 to 140), so a dump that repeated one image four times would
  // fail.
  for (int im = 0; im < kQdeSlots; ++im) item(channel(im, 5) + kOffUS, 0x06, 5, 0x92, uint16_t(137 + im), {0x5a});
  const std::string out = Run("pnlstate.qdebuf.tally.US", {5});
  auto rows = Rows(out);
  // Four images of ten US rows; the item written above is the first of each ten, hence the index
  // im * 10 below.
  ASSERT_EQ(40u, rows.size());
  for (int im = 0; im < kQdeSlots; ++im)
    EXPECT_EQ(std::string("GraphAutoEraseON           | 06  05   92    ").append(std::to_string(137 + im)).append("        5a"),
              rows[im * 10]);  // by append: no GCC 12 -O2 false bound
  size_t n = 0;
  for (size_t at = out.find("DME_CM6\n"); at != std::string::npos; at = out.find("DME_CM6\n", at + 1)) ++n;
  EXPECT_EQ(4u, n);
  EXPECT_EQ(std::string::npos, out.find("DME_CM1\n"));
}

TEST_F(QdebufTest, FourByteAndMixedPrinters) {
  // Eight parameter bytes are stored but the row shows the first four, as a little-endian 32-bit
  // value: 1, 2, 3, 4 prints as 04030201.
  item(channel(0, 0) + kOffIS, 0x0d, 0, 0xf0, 241, {1, 2, 3, 4, 5, 6, 7, 8});
  auto is = Rows(Run("pnlstate.qdebuf.tally.IS", {0, 0}));
  ASSERT_EQ(2u, is.size());
  EXPECT_EQ("CombineOrder2              | 0d  00   f0    241  04030201", is[0]);
  EXPECT_EQ("FieldId                    | 00  00   00      0  00000000", is[1]);

  // SS: three p1 rows and a p4 row under one header.
  item(channel(0, 0) + kOffSS + 18, 0x0d, 0, 0x82, 83, {0xaa, 0xbb, 0xcc, 0xdd});
  auto ss = Lines(Run("pnlstate.qdebuf.tally.SS", {0, 0}));
  // Banner 3, image and channel names 2, header 3, rows 4 and closing blanks 2 make 14 lines, so
  // the fourth row is at index 3 + 2 + 3 + 3 = 11.
  ASSERT_EQ(3u + 2 + 3 + 4 + 2, ss.size());
  EXPECT_EQ("DEFAULT_DURATION           | 0d  00   82     83  ddccbbaa", ss[11]);

  // SC: the p3 row has its own header, the last two rows the param header.
  auto sc = Lines(Run("pnlstate.qdebuf.tally.SC", {0, 0}));
  ASSERT_EQ(3u + 2 + 3 + 6 + 3 + 1 + 3 + 2 + 2, sc.size());
  EXPECT_EQ("                           | bc  cm  cmd     id  param[]", sc[15]);
  EXPECT_EQ("VideoFormat                | 00  00   00      0  {00 00 00 }", sc[17]);
  EXPECT_EQ("                           | bc  cm  cmd     id     param", sc[19]);
  EXPECT_EQ("ScreenFormat               | 00  00   00      0        00", sc[22]);
}

// The id column of every row follows the item layout: row k shows the
// k-th item of the group.
TEST_F(QdebufTest, RowsFollowTheItemLayout) {
  struct Case {
    const char* cmd;
    size_t offset;
    int rows;
    int bytes;
    const char* labels[3];  // first, a middle row (index 43 or 1), last
  };
  const Case cases[] = {
      {"pnlstate.qdebuf.tally.AP", 0, 109, 6, {"AmbientIntensity", "MosaicTileSize", "AllHueGroup"}},
      {"pnlstate.qdebuf.tally.AS", kOffAS, 100, 7, {"AmbientIntensity", "BrickHeight", "TrailMix"}},
      {"pnlstate.qdebuf.tally.JA", kOffIS + 26, 81, 7, {"TrnsLAxisLocInrXBias", "TrnsLTgtSpinZContinuity", "TrnsViewYTension"}},
      {"pnlstate.qdebuf.tally.ST", kOffSS + 31, 35, 6, {"BackKeyMode", "BkgdSource", "AntiMoireFilter"}},
      {"pnlstate.qdebuf.tally.UA", kOffUS - 28, 4, 7, {"DarkClip", "GraphScale", "SuperBlack"}},
  };
  for (const Case& c : cases) {
    // Clears the ids of the previous case, so a row read from the wrong group shows 0 instead of a
    // plausible number.
    memset(QdeBuf_Tally, 0, sizeof QdeBuf_Tally);
    for (int k = 0; k < c.rows; ++k) item(channel(3, 7) + c.offset + k * c.bytes, 0, 7, 0, uint16_t(k + 1), {});
    auto rows = Rows(Run(c.cmd, {7, 3}));
    // Must stop the test on a mismatch, since the loops below index rows by the expected count.
    ASSERT_EQ(size_t(c.rows), rows.size()) << c.cmd;
    // Columns 42 to 46 hold the right-aligned id; stoi skips the leading blanks.
    for (int k = 0; k < c.rows; ++k) EXPECT_EQ(k + 1, std::stoi(rows[k].substr(42, 5))) << c.cmd << " row " << k;
    const int mid = c.rows > 43 ? 43 : 1;
    EXPECT_EQ(c.labels[0], rows[0].substr(0, strlen(c.labels[0]))) << c.cmd;
    // The added blank makes the whole label match, not just its beginning.
    EXPECT_EQ(c.labels[1] + std::string(" "), rows[mid].substr(0, strlen(c.labels[1]) + 1)) << c.cmd;
    EXPECT_EQ(c.labels[2] + std::string(" "), rows.back().substr(0, strlen(c.labels[2]) + 1)) << c.cmd;
  }
}

// Covers the one group that mixes single items with arrays of 100, where each kind of item prints
// its own header block.
TEST_F(QdebufTest, RegisterStatusGroup) {
  uint8_t* s = channel(0, 0) + kOffSNST;
  item(s, 0x10, 0, 0xe8, 0, {1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x22, 0x33});
  // Label[7]: after Status 16, CurReg 7, Exist 18, ExistT 700, Lock 18, LockT 700.
  item(s + 16 + 7 + 18 + 700 + 18 + 700 + 7 * 15, 0x0f, 0, 0xe8, 31, {7, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'});
  // DissDur entries take 14 bytes (5 of header, 9 of parameters), so the last 14 bytes of the
  // group are entry 99. Its first parameter, 99, prints in hex as 63.
  item(s + kSnstBytes - 14, 0x0e, 0, 0xe8, 35, {99, 1, 2, 3, 4, 5, 6, 7, 8});
  auto lines = Lines(Run("pnlstate.qdebuf.tally.SNST", {0, 0}));
  const std::vector<std::string> head = {
      "QDE1",
      "DME_CM1",
      "---------------------------+---------------------------------------------------------------------",
      "SNST                       | bc  cm  cmd     id  curRegs[]                   exist  locked  doing",
      "---------------------------+---------------------------------------------------------------------",
      "Status                     | 10  00   e8      0  {01 02 03 04 05 06 07 08 }     11      22     33",
      "---------------------------+-----------------------------",
      "                           | bc  cm  cmd     id     param",
      "---------------------------+-----------------------------",
      "CurReg                     | 00  00   00      0      0000",
      "---------------------------+--------------------------------------------------------------",
      "                           | bc  cm  cmd     id  regBmp[]",
      "---------------------------+--------------------------------------------------------------",
      "Exist                      | 00  00   00      0  {00 00 00 00 00 00 00 00 00 00 00 00 00 }",
  };
  ASSERT_GT(lines.size(), 3 + head.size());
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(head[i], lines[3 + i]) << i;
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                   "Label                [ 7]  | 0f  00   e8     31     07  {41 42 43 44 45 46 47 48 49 }"));
  // The dump ends with two blank lines, so the last row is third from the end.
  EXPECT_EQ("DissDur              [99]  | 0e  00   e8     35     63  {01 02 03 04 05 06 07 08 }", lines[lines.size() - 3]);
  // 15 items: 7 single rows, 8 arrays of 100, 15 header blocks.
  EXPECT_EQ(3u + 2 + 7 + 800 + 15 * 3 + 2, lines.size());
}
