// The router number conversion tables against the values worked from the
// model tables by hand.
#include <gtest/gtest.h>

#include <algorithm>

#include "rlnk_if/rlnk_conv.h"

namespace {

TEST(RlnkConv, WorkedValues) {
  EXPECT_EQ(0, convertSrcNumberXto128(80).found);
  EXPECT_EQ(0xFFFF, convertSrcNumberXto128(80).number);
  EXPECT_EQ(1, convertSrcNumberXto128(180).found);
  EXPECT_EQ(80, convertSrcNumberXto128(180).number);
  EXPECT_EQ(0, convertSrcNumberXto128(320).found) << "outside the table";
  EXPECT_EQ(0, convertSrcNumberXto128(-1).found);
  const struct {
    const char* what;
    int (*fn)(int);
    int n, row;
  } cases[] = {
      {"src 272: number 203 first at row 204", convertSrcNumber272toX, 202, 204},
      {"src 272: number 208", convertSrcNumber272toX, 207, 213},
      {"src 272: number 209 missing", convertSrcNumber272toX, 208, -1},
      {"src 272: number 213", convertSrcNumber272toX, 212, 214},
      {"src 128: number 128", convertSrcNumber128toX, 127, 317},
      {"src 136: number 103", convertSrcNumber136toX, 102, 226},
      {"src 182: number 81", convertSrcNumber182toX, 80, 164},
      {"src 274: number 274", convertSrcNumber274toX, 273, 317},
      {"dst 128: number 57", convertDstNumber128toX, 56, 86},
      {"dst 128: number 128", convertDstNumber128toX, 127, -1},
      {"dst 128: number 112", convertDstNumber128toX, 111, 328},
      {"dst 138: number 75", convertDstNumber138toX, 74, 124},
      {"dst 274: number 49 skipped", convertDstNumber274toX, 48, -1},
      {"dst 274: number 57", convertDstNumber274toX, 56, 56},
      {"dst 256: number 80 skipped", convertDstNumber256toX, 79, -1},
      {"dst 256: number 256", convertDstNumber256toX, 255, 347},
  };
  for (const auto& c : cases) EXPECT_EQ(c.row, c.fn(c.n)) << c.what;
  // The search by column, also in the two columns without a function of
  // their own.
  const struct {
    const char* what;
    int n, column, row;
  } by_column[] = {
      {"dst 128: number 57", 56, 0, 86},
      {"dst 128: number 128", 127, 0, -1},
      {"dst 348: number 300", 299, 2, 299},
      {"dst 254: number 87", 86, 5, 86},
      {"dst 254: number 53 skipped", 52, 5, -1},
      {"dst 254: number 254", 253, 5, 343},
      {"no column 6", 0, 6, -1},
      {"no column -1", 0, -1, -1},
  };
  for (const auto& c : by_column) EXPECT_EQ(c.row, convertDstNumberToRow(c.n, c.column)) << c.what;
}

// Every exposed row maps back to itself (but for the two rows of source
// column 3 whose numbers occur earlier), and each column tops at its
// model's size.
TEST(RlnkConv, RoundTripsAndSizes) {
  int (*const src_to_row[6])(int) = {convertSrcNumber128toX, convertSrcNumber136toX, nullptr,
                                     convertSrcNumber272toX, convertSrcNumber182toX, convertSrcNumber274toX};
  int (*const dst_to_row[6])(int) = {convertDstNumber128toX, convertDstNumber138toX, nullptr,
                                     convertDstNumber274toX, convertDstNumber256toX, nullptr};
  const int src_top[6] = {128, 136, 320, 272, 182, 274}, dst_top[6] = {127, 138, 348, 274, 256, 254};
  for (int col = 0; col < 6; ++col) {
    int top = 0;
    for (int row = 0; row < kConvSrcRows; ++row) {
      const uint16_t n = convertSrcNumber[row][col];
      if (n == 0xFFFF) continue;
      top = std::max<int>(top, n);
      if (col == 2) {
        EXPECT_EQ(row + 1, n);
      }
      if (!src_to_row[col] || (col == 3 && (row == 208 || row == 209))) continue;
      EXPECT_EQ(row, src_to_row[col](n - 1)) << "source column " << col << " row " << row;
    }
    EXPECT_EQ(src_top[col], top) << "source column " << col;
    top = 0;
    for (int row = 0; row < kConvDstRows; ++row) {
      const uint16_t n = convertDstNumber[row][col];
      if (n == 0xFFFF) continue;
      top = std::max<int>(top, n);
      if (col == 2) {
        EXPECT_EQ(row + 1, n);
      }
      if (dst_to_row[col]) {
        EXPECT_EQ(row, dst_to_row[col](n - 1)) << "destination column " << col << " row " << row;
      }
      EXPECT_EQ(row, convertDstNumberToRow(n - 1, col)) << "destination column " << col << " row " << row;
    }
    EXPECT_EQ(dst_top[col], top) << "destination column " << col;
  }
  EXPECT_EQ(203, convertSrcNumber[208][3]);
  EXPECT_EQ(0xFFFF, convertDstNumber[344][0]);
}

}  // namespace
