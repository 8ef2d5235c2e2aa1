// Key unit configuration, menu setup area and router commands: request
// bytes in, the menu's bytes out, with a setup store in a temp root and
// recorders in the router slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../setup/setup_fixture.h"
#include "menu_if/pnlcfgcmd.h"
#include "slots/pnlcmd_slots.h"
#include "pmp_if/ky_config.h"
#include "pnlmain/pnlmain.h"
#include "slots/pnlmain_slots.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_startup.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One message sent to the menu: its sub-type and the data that follows the 14-byte header.
struct Out {
  int sub_type;
  Bytes data;
};
std::vector<Out>& out() {
  static std::vector<Out> v;
  return v;
}
// Stands in the send slot and records instead of sending. The sub-type is read low byte first from
// bytes 8 and 9; a body shorter than the header is not recorded and gives 0.
int capture(const void* body, int size) {
  const uint8_t* b = static_cast<const uint8_t*>(body);
  if (size < 14) return 0;
  out().push_back({b[8] | b[9] << 8, Bytes(b + 14, b + size)});
  return 1;
}
std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}

// Where the two parts of the menu setup area start in the master data. Part 1 holds area offsets 0
// to 8,063 and part 2 holds 8,064 to 16,255, so area offset n in part 2 is at kPart2 + n - 8064.
constexpr size_t kPart1 = 980344, kPart2 = 988408;

class CfgCmd : public setup_test::SetupFixture {
 protected:
  // The links are reset before the recorder goes in, as a reset afterwards would drop it. The
  // recorders are cleared last so that nothing sent during the start counts as an answer.
  void SetUp() override {
    SetupFixture::SetUp();
    PnlMain_LinksResetForTest();
    PnlCmd_LinksResetForTest();
    PnlCfgCmd_ResetForTest();
    PnlMain_Links().MenuIf_SendMsgFromPnl = capture;
    PnlCfgCmd_InstallHooks();
    Start();
    out().clear();
    calls().clear();
  }
  void TearDown() override {
    PnlMain_LinksResetForTest();
    PnlCmd_LinksResetForTest();
    SetupFixture::TearDown();
  }
  // Sends one request through the panel's decoder and returns the data of the answers it caused.
  // An empty result means no answer, which is the case for refused requests and for setup area
  // writes. Each answer must carry the sub-type of its request.
  std::vector<Bytes> Run(int sub, const Bytes& req) {
    out().clear();
    pnlMain_decode_genMsg(sub, static_cast<int>(req.size()), req.data());
    std::vector<Bytes> r;
    for (const Out& o : out()) {
      EXPECT_EQ(sub, o.sub_type);
      r.push_back(o.data);
    }
    return r;
  }
  // The request head has two code bytes, then offset and length, both high byte first. Offset
  // 8,060 becomes 0x1F, 0x7C.
  static Bytes Head(int b0, int b1, int off, int len) {
    return {static_cast<uint8_t>(b0), static_cast<uint8_t>(b1), static_cast<uint8_t>(off >> 8),
            static_cast<uint8_t>(off), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
  }
};

TEST_F(CfgCmd, KeyUnitConfiguration) {
  PnlCfgCmd_InstallHooks();
  PnlMain_Links().MenuIf_SendMsgFromPnl = capture;
  uint8_t* table = pnuR5kGetSetupKyHwId();
  memset(table, 0xFF, 128);
  table[0] = KY_HW_KY101;
  table[3 * 8 + 0] = KY_HW_KY102;  // id 26
  table[3 * 8 + 1] = KY_HW_KY114;  // id 38
  // Called after the table is filled, so that the contents can take in the ids set above.
  KyConfigContents_create();
  std::vector<Bytes> r = Run(2, {0x00, 0x00, 3});
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ((Bytes{0x80, 0x00, 3, 78, 90, 255, 255, 255, 255, 255, 255}), r[0]);
  EXPECT_TRUE(Run(2, {0x80, 0x00, 3}).empty());   // writes ignored
  EXPECT_TRUE(Run(2, {0x00, 0x00, 16}).empty());  // line 16
  EXPECT_TRUE(Run(2, {0x00, 0x01, 3}).empty());   // other codes
  EXPECT_TRUE(Run(2, {0x00, 0x00}).empty());      // no line
}

// Offsets run across both parts as one area of 8,064 + 8,192 = 16,256 bytes. Reads and writes that
// cross the border between the parts or the end of the area are the delicate cases.
TEST_F(CfgCmd, MenuSetupArea) {
  PnlCfgCmd_InstallHooks();
  PnlMain_Links().MenuIf_SendMsgFromPnl = capture;
  uint8_t* m = Master();
  for (int i = 0; i < 8064; ++i) m[kPart1 + i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 8192; ++i) m[kPart2 + i] = static_cast<uint8_t>(0x80 + i);
  // Ten bytes at 8,060: four from the end of part 1, six from part 2.
  std::vector<Bytes> r = Run(18, Head(0x00, 0x00, 8060, 10));
  ASSERT_EQ(1u, r.size());
  Bytes want = {0x80, 0x00, 0x1F, 0x7C, 0x00, 0x0A};
  for (int i = 8060; i < 8064; ++i) want.push_back(static_cast<uint8_t>(i));
  for (int i = 0; i < 6; ++i) want.push_back(static_cast<uint8_t>(0x80 + i));
  EXPECT_EQ(want, r[0]);
  // A write of 200 bytes at 16,200 stores 56; the bytes after stay.
  m[kPart2 + 8192] = 0x5A;
  Bytes w = Head(0x80, 0x00, 16200, 200);
  w.resize(6 + 200, 0xEE);
  EXPECT_TRUE(Run(18, w).empty());
  // Area offset 16,255 is the last valid byte and 16,256 - 16,200 = 56 bytes fit, so the write
  // must reach exactly this far.
  EXPECT_EQ(0xEE, m[kPart2 + 16255 - 8064]);
  EXPECT_EQ(0x5A, m[kPart2 + 8192]);
  // A read at 16,256 stays inside the area: zeros.
  r = Run(18, Head(0x00, 0x00, 16256, 4));
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ((Bytes{0x80, 0x00, 0x3F, 0x80, 0x00, 0x04, 0, 0, 0, 0}), r[0]);
  // Refused: length 0 or 256, offset above the area, short write data.
  const uint8_t before = m[kPart1 + 100];
  EXPECT_TRUE(Run(18, Head(0x00, 0x00, 100, 0)).empty());
  Bytes big = Head(0x80, 0x00, 100, 256);
  big.resize(6 + 256, 1);
  EXPECT_TRUE(Run(18, big).empty());
  // Offset 16,256, just at the end, is still answered with zeros; one higher is refused.
  EXPECT_TRUE(Run(18, Head(0x00, 0x00, 16257, 1)).empty());
  Bytes shrt = Head(0x80, 0x00, 100, 10);
  // The head announces ten bytes but nine follow. Byte 100 must keep its value, so no partial
  // write may happen.
  shrt.resize(6 + 9, 2);
  Run(18, shrt);
  EXPECT_EQ(before, m[kPart1 + 100]);
  // Write, then read back.
  Bytes ok = Head(0x80, 0x00, 100, 3);
  ok.insert(ok.end(), {7, 8, 9});
  Run(18, ok);
  EXPECT_EQ((Bytes{0x80, 0x00, 0x00, 0x64, 0x00, 0x03, 7, 8, 9}), Run(18, Head(0x00, 0x00, 100, 3)).at(0));
}

// The operation part goes out as 96 blocks of 128 bytes, each behind a six-byte head, hence 134.
// It starts at 0x0F80 = 3,968, and the last block starts at 3,968 + 95 * 128 = 16,128, ending
// exactly at the end of the area.
TEST_F(CfgCmd, MenuSetupDataSendsTheOperationPart) {
  pnlMenuSetupData();
  ASSERT_EQ(96u, out().size());
  EXPECT_EQ(134u, out()[0].data.size());
  EXPECT_EQ((Bytes{0x80, 0x00, 0x0F, 0x80, 0x00, 0x80}), Bytes(out()[0].data.begin(), out()[0].data.begin() + 6));
  EXPECT_EQ(0x3F, out()[95].data[2]);
  EXPECT_EQ(0x00, out()[95].data[3]);  // 16,128
}

// After an all-clear start, a read of exactly eight bytes at 11,134 is answered with a fixed text
// and leaves a trace line. Both the range and the start type decide this, so each is varied in
// turn.
TEST_F(CfgCmd, AllClearTraceOnlyAfterAllClearStart) {
  Setup_SetStatus(0x101);  // clear request: the next start is an all-clear start
  Restart();
  ASSERT_TRUE(SetupStateCondition_IsAllClear());
  PnlCfgCmd_InstallHooks();
  PnlMain_Links().MenuIf_SendMsgFromPnl = capture;
  std::vector<Bytes> r = Run(18, Head(0x00, 0x00, 11134, 8));
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("00110000", std::string(r[0].begin() + 6, r[0].end()));
  EXPECT_NE(std::string::npos, LogText().find("((((((((((((((( Menu READ InitPAGEs target AllClear!!"));
  // Other ranges are read as they stand.
  EXPECT_EQ(10u, Run(18, Head(0x00, 0x00, 11134, 4)).at(0).size());
  // A normal start: the stored bytes are answered, no trace.
  Restart();
  ASSERT_FALSE(SetupStateCondition_IsAllClear());
  memcpy(Master() + kPart2 + (11134 - 8064), "ABCDEFGH", 8);
  r = Run(18, Head(0x00, 0x00, 11134, 8));
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ("ABCDEFGH", std::string(r[0].begin() + 6, r[0].end()));
  EXPECT_EQ(std::string::npos, LogText().find("Menu READ InitPAGEs"));
}

// ---- router ----------------------------------------------------------------------------------------

void blank_name(int id, char* name) {
  // Fills the 16-character name field with N, the number and trailing blanks. The size of 17
  // includes the final zero, so the caller's buffer must hold that many bytes.
  snprintf(name, 17, "N%-15d", id);
}

class RtrCmd : public CfgCmd {
 protected:
  // The base SetUp resets the links, so the router fakes are set after it. The destination fake
  // takes a button index from 0: row 1, index 3 gives 104, which lets a result be traced back to
  // its row and button.
  void SetUp() override {
    CfgCmd::SetUp();
    PnlCfgCmd_InstallHooks();
    PnlMain_Links().MenuIf_SendMsgFromPnl = capture;
    PnlCmdLinks& k = PnlCmd_Links();
    k.RouterGetSetupDelegToDest = [](int row, int b) { return 100 * row + b + 1; };
    RlnkSlots& r = Rlnk_Slots();
    r.rtrCtrlGetDescriptionDestName = blank_name;
    r.rtrCtrlGetDescriptionSrcName = blank_name;
    r.rtrCtrlMenu_SendDstBtnName = [] { calls().push_back("dst names"); };
    r.rtrCtrlMenu_SendSrcLstName = [] { calls().push_back("src names"); };
    Eng()[9696] = 0;
  }
  void TearDown() override {
    // The base TearDown does not reset these slots, so it is done here.
    Rlnk_SlotsResetForTest();
    CfgCmd::TearDown();
  }
};

// Button 0 asks for all 64 buttons of a row, another number for one. An answer is four head bytes,
// 16 name characters and a zero, 21 in all. Entry 4 is button 5, index 4, and so destination 5.
TEST_F(RtrCmd, DestinationNamesAndNameModes) {
  std::vector<Bytes> r = Run(22, {0x00, 0x03, 0, 0});
  ASSERT_EQ(64u, r.size());
  ASSERT_EQ(21u, r[4].size());
  EXPECT_EQ(0x80, r[4][0]);
  EXPECT_EQ(0x03, r[4][1]);
  EXPECT_EQ(5, r[4][3]);
  EXPECT_EQ(std::string("N5              "), std::string(reinterpret_cast<const char*>(&r[4][4]), 16));
  EXPECT_EQ(0, r[4][20]);
  EXPECT_EQ(1u, Run(22, {0x00, 0x03, 1, 7}).size());
  EXPECT_TRUE(Run(22, {0x00, 0x03, 2, 0}).empty());   // row 2
  EXPECT_TRUE(Run(22, {0x00, 0x03, 0, 65}).empty());  // button 65
  Eng()[9696] = 3;
  EXPECT_TRUE(Run(22, {0x00, 0x03, 0, 0}).empty());  // no names in mode 3
  // Mode 2 is checked with this switch on, and the names are then sent again.
  Rlnk_Slots().SysConfQWNet_isEnable = [] { return true; };
  Eng()[9696] = 2;
  EXPECT_EQ(64u, Run(22, {0x00, 0x03, 0, 0}).size());
}

TEST_F(RtrCmd, LevelButtonAndSourceBlocks) {
  std::vector<Bytes> r = Run(22, {0x80, 0x01, 9, 7});
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ((Bytes{0x80, 0x01, 9, 0}), r[0]);  // unchanged, old value answered
  // The refused value 7 still triggers both name refreshes, destinations first.
  EXPECT_EQ((std::vector<std::string>{"dst names", "src names"}), calls());
  EXPECT_EQ((Bytes{0x80, 0x01, 9, 3}), Run(22, {0x80, 0x01, 9, 3}).at(0));
  EXPECT_EQ(3, pnlRtrCmd_GetLvlBtn());
  EXPECT_TRUE(Run(22, {0x00, 0x06, 1, 2, 10, 10}).empty());  // first = end
  // Source button names of table 2, buttons 3 and 4, from the setup.
  Eng()[14790 + 256 + 4] = 0x2A;
  Eng()[14790 + 256 + 5] = 0x80;  // bit 15 is not part of the source
  // Table 2 starts 256 bytes in, and button 3 is its third two-byte entry, at + 4. The bytes 0x2A,
  // 0x80 form 0x802A, which without bit 15 is source 42. The end button 5 is exclusive, so two
  // answers come, and they carry code 5 although the request was code 6.
  r = Run(22, {0x00, 0x06, 1, 2, 3, 5});
  ASSERT_EQ(2u, r.size());
  EXPECT_EQ((Bytes{0x80, 0x05, 1, 2, 3}), Bytes(r[0].begin(), r[0].begin() + 5));
  EXPECT_EQ(std::string("N42"), std::string(reinterpret_cast<const char*>(&r[0][5]), 3));
  EXPECT_TRUE(Run(22, {0x00, 0x06, 1, 6, 1, 3}).empty());  // table 6
  // Table 0 and button 0 both mean all: 5 tables of 128 buttons give 640 answers.
  EXPECT_EQ(640u, Run(22, {0x00, 0x05, 1, 0, 0}).size());
  EXPECT_EQ(128u, Run(22, {0x00, 0x05, 1, 5, 0}).size());
  EXPECT_TRUE(Run(22, {0x00, 0x05, 1, 6, 0}).empty());
  EXPECT_TRUE(Run(22, {0x00, 0x05, 1, 1, 129}).empty());
}

// Button numbers in messages count from 1, while the router hooks get indexes from 0. Destination
// 4 and source 9 in row 1 become indexes 3 and 8, so the fakes give destination 104 and source
// 1038.
TEST_F(RtrCmd, CrosspointsAndProtect) {
  // Level bitmap of row 1, level button 0: bits 2 and 5 -> level 3.
  Eng()[16080 + 256] = 0x24;
  static int set_bitmap, set_dest, set_src, asked_level;
  PnlCmdLinks& k = PnlCmd_Links();
  k.RouterGetSetupXptToSrc = [](int row, int b, int s) { return 1000 * row + 10 * b + s; };
  k.RouterSetRtXpt = [](int bm, int d, int s) {
    set_bitmap = bm;
    set_dest = d;
    set_src = s;
  };
  k.RouterGetRtXptInfo = [](int level, int dest, int* src, int*) {
    asked_level = level;
    *src = dest == 104 ? 77 : 0;
    return 0;
  };
  // The fake returns an index from 0 or -1 for not found; the answer adds one, so 6 is sent as 7
  // and a missing source as 0.
  k.RouterGetSetupSrcToXpt = [](int, int, int src) { return src == 77 ? 6 : -1; };
  k.RouterGetRtXptInfo2Protect = [](int, int dest) { return dest == 101 || dest == 164 ? 1 : 0; };
  EXPECT_TRUE(Run(22, {0x80, 0x02, 1, 4, 9}).empty());
  EXPECT_EQ(0x24, set_bitmap);
  EXPECT_EQ(104, set_dest);
  EXPECT_EQ(1038, set_src);
  // Cleared so that a refused write which still reached the router would show up.
  set_dest = 0;
  Run(22, {0x80, 0x02, 1, 65, 9});   // destination 65
  Run(22, {0x80, 0x02, 1, 4, 129});  // source 129
  Run(22, {0x80, 0x02, 2, 4, 9});    // row 2
  EXPECT_EQ(0, set_dest);
  std::vector<Bytes> r = Run(22, {0x00, 0x02, 1, 0});
  ASSERT_EQ(64u, r.size());
  EXPECT_EQ((Bytes{0x80, 0x02, 1, 4, 7}), r[3]);
  EXPECT_EQ((Bytes{0x80, 0x02, 1, 5, 0}), r[4]);
  // The write used the whole bitmap 0x24, but a read asks for one level: the lowest set bit, bit
  // 2, counted from 1.
  EXPECT_EQ(3, asked_level);
  r = Run(22, {0x00, 0x07, 1});
  ASSERT_EQ(1u, r.size());
  // One bit per destination, lowest bit first: 101 is button 1, bit 0 of the first byte, and 164
  // is button 64, bit 7 of the eighth.
  EXPECT_EQ((Bytes{0x80, 0x07, 1, 0x01, 0, 0, 0, 0, 0, 0, 0x80}), r[0]);
  // Source list names: a source of 0 gives blanks.
  r = Run(22, {0x00, 0x04, 1, 0});
  ASSERT_EQ(64u, r.size());
  EXPECT_EQ(std::string("N77"), std::string(reinterpret_cast<const char*>(&r[3][4]), 3));
  EXPECT_EQ(std::string(16, ' '), std::string(reinterpret_cast<const char*>(&r[0][4]), 16));
}

}  // namespace
