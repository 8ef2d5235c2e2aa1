// The QW-NET router state, the tally setup tables and the QW-NET settings
// of the setup image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rlnk_if/qwnet_util.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"

namespace {

// Each test gets its own zeroed setup image behind the global SetupMasterPanel, so a test can
// place setup bytes in master_ and read them back through the getters. QwnetUtil_Initialize resets
// the router state, but not the tally setup tables, whose entries carry over from test to test
// within one process.
class QwnetUtil : public ::testing::Test {
 protected:
  void SetUp() override {
    master_.assign(setup_layout::kMasterSize, 0);
    saved_ = SetupMasterPanel;
    // The global holds a raw pointer into master_, so the vector must not be resized during a
    // test.
    SetupMasterPanel = master_.data();
    QwnetUtil_Initialize();
  }
  // Restored here because master_ is freed with the fixture, which would leave the global
  // dangling.
  void TearDown() override { SetupMasterPanel = saved_; }
  std::vector<uint8_t> master_;
  uint8_t* saved_ = nullptr;
};

// The explicit length keeps NULs and the bytes after them in the comparison; a plain C string
// would stop at the first NUL.
std::string Bytes(const char* b, int n) { return std::string(b, static_cast<size_t>(n)); }

TEST_F(QwnetUtil, RouterStateEdges) {
  EXPECT_EQ(1, QwnetUtil_GetProtect(5));
  EXPECT_EQ(1, QwnetUtil_GetProtect(0));
  EXPECT_EQ(1, QwnetUtil_GetProtect(10000));
  EXPECT_EQ(-1, QwnetUtil_GetXptNumber(5, 1));
  QwnetUtil_SetXptNumber(7, 12, 3);
  EXPECT_EQ(12, QwnetUtil_GetXptNumber(7, 3));
  EXPECT_EQ(-1, QwnetUtil_GetXptNumber(7, 1));
  // Source 0 replaces the stored 12 and reads back as -1, the same answer as for a crosspoint that
  // was never set.
  QwnetUtil_SetXptNumber(7, 0, 3);
  EXPECT_EQ(-1, QwnetUtil_GetXptNumber(7, 3));
  QwnetUtil_SetXptNumber(7, 10000, 3);
  EXPECT_EQ(-1, QwnetUtil_GetXptNumber(7, 3));
  QwnetUtil_SetXptNumber(9999, 9999, 8);
  EXPECT_EQ(9999, QwnetUtil_GetXptNumber(9999, 8));
  QwnetUtil_SetXptNumber(10000, 5, 1);  // nothing
  QwnetUtil_SetXptNumber(5, 5, 9);      // nothing
  EXPECT_EQ(-1, QwnetUtil_GetXptNumber(5, 1));
  // Change detection.
  EXPECT_EQ(0, QwnetUtil_CmpXptNumber(9));
  // Level 8 differs because 9999 was stored there and not yet copied; CpyXptNumber(8) below makes
  // the copy match again. Level 9 is out of range and counts as unchanged.
  EXPECT_NE(0, QwnetUtil_CmpXptNumber(8));
  EXPECT_EQ(0, QwnetUtil_CmpXptNumber(1));
  QwnetUtil_CpyXptNumber(8);
  EXPECT_EQ(0, QwnetUtil_CmpXptNumber(8));
  EXPECT_EQ(0, QwnetUtil_CmpProtect());
  // Only the low byte is kept: 0x102 reads back as 2.
  QwnetUtil_SetProtect(5, 0x102);
  EXPECT_EQ(2, QwnetUtil_GetProtect(5));
  EXPECT_NE(0, QwnetUtil_CmpProtect());
  QwnetUtil_CpyProtect();
  EXPECT_EQ(0, QwnetUtil_CmpProtect());
  QwnetUtil_ClrProtect();
  EXPECT_EQ(1, QwnetUtil_GetProtect(5));
  // Availability.
  QwnetUtil_SetDstStatus(3, 2, 1);
  QwnetUtil_SetSrcStatus(4, 8, 1);
  EXPECT_EQ(1, QwnetUtil_GetDstStatus(3, 2));
  EXPECT_EQ(0, QwnetUtil_GetDstStatus(3, 1));
  EXPECT_EQ(1, QwnetUtil_GetSrcStatus(4, 8));
  EXPECT_EQ(0, QwnetUtil_GetSrcStatus(4, 9));
  QwnetUtil_ClrDstStatus();
  EXPECT_EQ(0, QwnetUtil_GetDstStatus(3, 2));
}

TEST_F(QwnetUtil, Names) {
  char b[17];
  // The fill shows how far a getter writes. With length 8 the default name also puts a NUL in
  // b[8], so the buffer needs one byte more than the length passed.
  memset(b, 'x', sizeof b);
  QwnetUtil_GetAliasDstName(1, 7, b, 8);
  EXPECT_EQ(Bytes("DEST0007\0", 9), Bytes(b, 9));
  QwnetUtil_GetAliasSrcName(1, 12, b, 8);
  EXPECT_EQ(Bytes("SRC 0012\0", 9), Bytes(b, 9));
  QwnetUtil_GetAliasDstName(1, 7, b, 16);
  EXPECT_STREQ("DEST0007", b);
  // A stored 16-character name: 16 bytes without a terminator, or its first 8.
  QwnetUtil_SetAliasDstName(2, 7, "ABCDEFGHIJKLMNOPQRST", 20);
  memset(b, 'x', sizeof b);
  QwnetUtil_GetAliasDstName(2, 7, b, 16);
  EXPECT_EQ(Bytes("ABCDEFGHIJKLMNOPx", 17), Bytes(b, 17));
  memset(b, 'x', sizeof b);
  QwnetUtil_GetAliasDstName(2, 7, b, 8);
  EXPECT_EQ(Bytes("ABCDEFGHx", 9), Bytes(b, 9));
  QwnetUtil_SetAliasSrcName(2, 7, "AB", 2);
  QwnetUtil_GetAliasSrcName(2, 7, b, 16);
  // The buffer still held ABCDEFGH from the read before, so the match shows that a short name is
  // followed by a NUL.
  EXPECT_STREQ("AB", b);
  // Out of range: a zeroed buffer.
  memset(b, 'x', sizeof b);
  QwnetUtil_GetAliasDstName(9, 7, b, 8);
  EXPECT_EQ(std::string(8, '\0'), Bytes(b, 8));
  QwnetUtil_GetAliasDstName(0, 7, b, 8);
  EXPECT_EQ(std::string(8, '\0'), Bytes(b, 8));
  QwnetUtil_GetAliasDstName(1, 10000, b, 8);
  EXPECT_EQ(std::string(8, '\0'), Bytes(b, 8));
  // Description names read the group of the setup.
  master_[kQwnetSetupAliasGroup] = 2;
  EXPECT_EQ(2, QwnetUtil_GetAliasGroupSetup());
  QwnetUtil_GetDiscriptionDstName(7, b, 16);
  EXPECT_EQ(Bytes("ABCDEFGHIJKLMNOP", 16), Bytes(b, 16));
  QwnetUtil_GetDiscriptionSrcName(8, b, 16);
  EXPECT_STREQ("SRC 0008", b);
  // Group 0 is out of range for the name getters, so the result is zeroes and not the default
  // name.
  master_[kQwnetSetupAliasGroup] = 0;
  memset(b, 'x', sizeof b);
  QwnetUtil_GetDiscriptionDstName(7, b, 8);
  EXPECT_EQ(std::string(8, '\0'), Bytes(b, 8));
  // A whole group, and clearing.
  std::vector<uint8_t> group(kQwnetGroupBytes);
  QwnetUtil_GetAliasName(2, group.data());
  // A group is two blocks of kQwnetPorts names, 16 bytes each, with port 7 at index 6. Destination
  // 7 and source 7 were both stored in group 2 with names starting with A.
  EXPECT_EQ('A', group[kQwnetPorts * 16 + 6 * 16]);
  EXPECT_EQ('A', group[6 * 16]);
  QwnetUtil_ClrAliasDstName(2, 7);
  QwnetUtil_GetAliasDstName(2, 7, b, 16);
  EXPECT_STREQ("DEST0007", b);
  // The copy in group was taken before the clear, so it still carries the name into group 3.
  QwnetUtil_SetAliasName(3, group.data());
  QwnetUtil_GetAliasDstName(3, 7, b, 16);
  EXPECT_EQ(Bytes("ABCDEFGHIJKLMNOP", 16), Bytes(b, 16));
  QwnetUtil_ClrAliasName();
  QwnetUtil_GetAliasDstName(3, 7, b, 16);
  EXPECT_STREQ("DEST0007", b);
}

TEST_F(QwnetUtil, TallySetupTables) {
  QwnetEnableTypeRec t;
  QwnetUtil_SetEnableType(127, 16, 300, 4, 12, 2);
  QwnetUtil_GetEnableType(127, 16, &t);
  EXPECT_EQ(16, t.item);
  EXPECT_EQ(300, t.first);
  EXPECT_EQ(4, t.second);
  EXPECT_EQ(12, t.third);
  EXPECT_EQ(2, t.fourth);
  // Groups run from 0 to 127 and items from 1 to 16; each pair breaks one of these limits. The
  // record is then filled with fixed values that differ by field.
  for (auto [g, i] : {std::pair{128, 1}, std::pair{0, 17}, std::pair{-1, 1}, std::pair{0, 0}}) {
    QwnetUtil_GetEnableType(g, i, &t);
    EXPECT_EQ(0, t.item);
    EXPECT_EQ(-1, t.first);
    EXPECT_EQ(255, t.second);
    EXPECT_EQ(-1, t.third);
    EXPECT_EQ(0, t.fourth);
  }
  QwnetExternalBoxRec x;
  QwnetUtil_SetExternalBox(11, 1, 2, 3, 4);  // the fourth value before the third
  QwnetUtil_GetExternalBox(11, &x);
  EXPECT_EQ(1, x.first);
  EXPECT_EQ(2, x.second);
  EXPECT_EQ(4, x.third);
  EXPECT_EQ(3, x.fourth);
  // Box 11 is the last one. Past it, third falls back to 0 and fourth to 255, so swapping the two
  // would show here too.
  QwnetUtil_GetExternalBox(12, &x);
  EXPECT_EQ(-1, x.first);
  EXPECT_EQ(-1, x.second);
  EXPECT_EQ(0, x.third);
  EXPECT_EQ(255, x.fourth);
  QwnetEnableNumberRec n;
  QwnetUtil_SetEnableNumber(127, 77, 5);
  QwnetUtil_GetEnableNumber(127, &n);
  EXPECT_EQ(77, n.number);
  EXPECT_EQ(5, n.value);
  QwnetUtil_GetEnableNumber(128, &n);
  EXPECT_EQ(-1, n.number);
  EXPECT_EQ(255, n.value);
  // Not touched by the initialisation.
  QwnetUtil_Initialize();
  QwnetUtil_GetEnableNumber(127, &n);
  EXPECT_EQ(77, n.number);
}

TEST_F(QwnetUtil, SetupReads) {
  // Wiring of source 3 on level 2: destination 0x1234, level 5.
  uint8_t* w = master_.data() + kQwnetSetupWiring + 4 * (1 * 9999 + 2);
  // Records are 4 bytes, level by level with 9999 sources each, so level 2, source 3 is record 1 *
  // 9999 + 2. The number is little-endian: 0x34, 0x12 gives 0x1234.
  w[0] = 0x34, w[1] = 0x12, w[2] = 5;
  QwnetPortRec r;
  QwnetUtil_GetWiringSetup(3, 2, &r);
  EXPECT_EQ(0x1234, r.number);
  EXPECT_EQ(5, r.value);
  QwnetUtil_GetWiringSetup(10000, 2, &r);
  EXPECT_EQ(-1, r.number);
  EXPECT_EQ(255, r.value);
  // Bus-link matrix entry 7: destination then source side.
  uint8_t* m = master_.data() + kQwnetSetupBusLinkMatrix + 8 * 7;
  // Each 8-byte entry has the destination number in bytes 0 and 1 with its value in byte 2, then
  // the source number from byte 4 with its value in byte 6. A stored 0xFFFF reads as -1.
  m[0] = 0xFF, m[1] = 0xFF, m[2] = 3, m[4] = 10, m[6] = 4;
  QwnetUtil_GetBusLinkMatrixDstSetup(7, &r);
  EXPECT_EQ(-1, r.number);
  EXPECT_EQ(3, r.value);
  QwnetUtil_GetBusLinkMatrixSrcSetup(7, &r);
  EXPECT_EQ(10, r.number);
  EXPECT_EQ(4, r.value);
  QwnetUtil_GetBusLinkMatrixSrcSetup(8, &r);
  EXPECT_EQ(-1, r.number);
  // Row 7, column 299 is the last cell. The byte is read unsigned, so 200 stays positive and
  // cannot be confused with the -1 for out of range.
  master_[kQwnetSetupBusLinkSrc + 300 * 7 + 299] = 200;
  EXPECT_EQ(200, QwnetUtil_GetBusLinkAssignSrcSetup(7, 299));
  EXPECT_EQ(-1, QwnetUtil_GetBusLinkAssignSrcSetup(7, 300));
  EXPECT_EQ(-1, QwnetUtil_GetBusLinkAssignSrcSetup(8, 0));
  uint8_t four[4];
  memcpy(master_.data() + kQwnetSetupBusLinkBus + 4 * 63, "\x01\x02\x03\x04", 4);
  QwnetUtil_GetBusLinkBusAssignSetup(63, four);
  EXPECT_EQ(0, memcmp(four, "\x01\x02\x03\x04", 4));
  // The buffer still holds 1 to 4 from index 63, so the check shows that an index out of range
  // overwrites all four bytes.
  QwnetUtil_GetBusLinkBusAssignSetup(64, four);
  EXPECT_EQ(0, memcmp(four, "\xFF\xFF\xFF\xFF", 4));
}

}  // namespace
