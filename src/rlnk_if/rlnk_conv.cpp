// The conversion tables, built from runs of rows: rows first..last in
// steps of `step` take the numbers from `number` upward.
#include "rlnk_if/rlnk_conv.h"

#include <cstddef>

namespace {

struct Run {
  uint8_t column;
  uint16_t first, last;
  uint8_t step;
  uint16_t number;
};

constexpr Run kSrcRuns[] = {
    {0, 0, 79, 1, 1},      {0, 180, 182, 1, 81},  {0, 184, 184, 1, 84},  {0, 186, 193, 1, 85},  {0, 206, 207, 1, 93},
    {0, 210, 211, 1, 95},  {0, 214, 219, 1, 97},  {0, 230, 235, 1, 103}, {0, 246, 251, 1, 109}, {0, 294, 299, 1, 115},
    {0, 310, 317, 1, 121},
    {1, 0, 79, 1, 1},      {1, 180, 182, 1, 81},  {1, 184, 184, 1, 84},  {1, 186, 193, 1, 85},  {1, 206, 207, 1, 93},
    {1, 210, 211, 1, 95},  {1, 214, 219, 1, 97},  {1, 226, 226, 1, 103}, {1, 228, 228, 1, 104}, {1, 230, 235, 1, 105},
    {1, 242, 242, 1, 111}, {1, 244, 244, 1, 112}, {1, 246, 251, 1, 113}, {1, 258, 258, 1, 119}, {1, 260, 260, 1, 120},
    {1, 294, 299, 1, 121}, {1, 306, 306, 1, 127}, {1, 308, 308, 1, 128}, {1, 310, 317, 1, 129},
    {2, 0, 319, 1, 1},
    {3, 0, 182, 1, 1},     {3, 184, 184, 1, 184}, {3, 186, 201, 1, 185}, {3, 204, 205, 1, 203}, {3, 206, 213, 1, 201},
    {3, 214, 221, 1, 213}, {3, 226, 226, 1, 221}, {3, 228, 228, 1, 222}, {3, 230, 237, 1, 223}, {3, 242, 242, 1, 231},
    {3, 244, 244, 1, 232}, {3, 246, 253, 1, 233}, {3, 258, 258, 1, 241}, {3, 260, 260, 1, 242}, {3, 262, 269, 1, 243},
    {3, 274, 274, 1, 251}, {3, 276, 276, 1, 252}, {3, 294, 301, 1, 253}, {3, 306, 306, 1, 261}, {3, 308, 308, 1, 262},
    {3, 310, 319, 1, 263},
    {4, 0, 79, 1, 1},      {4, 164, 171, 1, 81},  {4, 180, 182, 1, 89},  {4, 184, 184, 1, 92},  {4, 186, 201, 1, 93},
    {4, 206, 207, 1, 109}, {4, 210, 211, 1, 111}, {4, 214, 221, 1, 113}, {4, 226, 226, 1, 121}, {4, 228, 228, 1, 122},
    {4, 230, 237, 1, 123}, {4, 242, 242, 1, 131}, {4, 244, 244, 1, 132}, {4, 246, 253, 1, 133}, {4, 258, 258, 1, 141},
    {4, 260, 260, 1, 142}, {4, 262, 269, 1, 143}, {4, 274, 274, 1, 151}, {4, 276, 276, 1, 152}, {4, 278, 285, 1, 153},
    {4, 290, 290, 1, 161}, {4, 292, 292, 1, 162}, {4, 294, 301, 1, 163}, {4, 306, 306, 1, 171}, {4, 308, 308, 1, 172},
    {4, 310, 319, 1, 173},
    {5, 0, 159, 1, 1},     {5, 164, 182, 1, 161}, {5, 184, 184, 1, 180}, {5, 186, 211, 1, 181}, {5, 214, 221, 1, 207},
    {5, 226, 226, 1, 215}, {5, 228, 228, 1, 216}, {5, 230, 237, 1, 217}, {5, 242, 242, 1, 225}, {5, 244, 244, 1, 226},
    {5, 246, 253, 1, 227}, {5, 258, 258, 1, 235}, {5, 260, 260, 1, 236}, {5, 262, 269, 1, 237}, {5, 274, 274, 1, 245},
    {5, 276, 276, 1, 246}, {5, 278, 285, 1, 247}, {5, 290, 290, 1, 255}, {5, 292, 292, 1, 256}, {5, 294, 301, 1, 257},
    {5, 306, 306, 1, 265}, {5, 308, 308, 1, 266}, {5, 310, 317, 1, 267},
};

constexpr Run kDstRuns[] = {
    {0, 0, 55, 1, 1},      {0, 86, 92, 2, 57},    {0, 96, 103, 1, 61},   {0, 118, 124, 2, 69},  {0, 128, 135, 1, 73},
    {0, 150, 156, 2, 81},  {0, 160, 167, 1, 85},  {0, 246, 252, 2, 93},  {0, 256, 263, 1, 97},  {0, 272, 272, 1, 105},
    {0, 278, 280, 1, 106}, {0, 282, 282, 1, 109}, {0, 284, 285, 1, 110}, {0, 328, 343, 1, 112},
    {1, 0, 55, 1, 1},      {1, 86, 92, 2, 57},    {1, 96, 103, 1, 61},   {1, 112, 124, 2, 69},  {1, 128, 135, 1, 76},
    {1, 144, 156, 2, 84},  {1, 160, 167, 1, 91},  {1, 176, 180, 2, 99},  {1, 246, 252, 2, 102}, {1, 256, 263, 1, 106},
    {1, 272, 276, 2, 114}, {1, 278, 280, 1, 117}, {1, 282, 282, 1, 120}, {1, 284, 285, 1, 121}, {1, 328, 343, 1, 123},
    {2, 0, 347, 1, 1},
    {3, 0, 47, 1, 1},      {3, 56, 79, 1, 57},    {3, 84, 86, 1, 85},    {3, 88, 94, 2, 88},    {3, 96, 112, 1, 92},
    {3, 114, 126, 2, 109}, {3, 128, 144, 1, 116}, {3, 146, 158, 2, 133}, {3, 160, 176, 1, 140}, {3, 178, 190, 2, 157},
    {3, 192, 208, 1, 164}, {3, 210, 212, 2, 181}, {3, 246, 254, 2, 183}, {3, 256, 272, 1, 188}, {3, 274, 276, 2, 205},
    {3, 278, 280, 1, 207}, {3, 282, 282, 1, 210}, {3, 284, 347, 1, 211},
    {4, 0, 47, 1, 1},      {4, 80, 86, 1, 81},    {4, 88, 94, 2, 88},    {4, 96, 112, 1, 92},   {4, 114, 126, 2, 109},
    {4, 128, 144, 1, 116}, {4, 146, 158, 2, 133}, {4, 160, 176, 1, 140}, {4, 178, 190, 2, 157}, {4, 192, 208, 1, 164},
    {4, 210, 222, 2, 181}, {4, 224, 240, 1, 188}, {4, 242, 254, 2, 205}, {4, 256, 272, 1, 212}, {4, 274, 276, 2, 229},
    {4, 278, 280, 1, 231}, {4, 282, 282, 1, 234}, {4, 284, 285, 1, 235}, {4, 328, 347, 1, 237},
    {5, 0, 51, 1, 1},      {5, 64, 83, 1, 65},    {5, 86, 94, 2, 87},    {5, 96, 112, 1, 92},   {5, 114, 126, 2, 109},
    {5, 128, 144, 1, 116}, {5, 146, 158, 2, 133}, {5, 160, 176, 1, 140}, {5, 178, 190, 2, 157}, {5, 192, 208, 1, 164},
    {5, 210, 222, 2, 181}, {5, 224, 240, 1, 188}, {5, 242, 254, 2, 205}, {5, 256, 272, 1, 212}, {5, 274, 276, 2, 229},
    {5, 278, 280, 1, 231}, {5, 282, 282, 1, 234}, {5, 284, 287, 1, 235}, {5, 328, 343, 1, 239},
};

template <int Rows>
struct Columns {
  uint16_t t[Rows][kConvColumns];
};
template <int Rows, size_t N>
constexpr Columns<Rows> build(const Run (&runs)[N]) {
  Columns<Rows> c{};
  for (auto& row : c.t)
    for (auto& v : row) v = 0xFFFF;
  for (const Run& r : runs) {
    uint16_t number = r.number;
    for (int row = r.first; row <= r.last; row += r.step) c.t[row][r.column] = number++;
  }
  return c;
}

constexpr Columns<kConvSrcRows> kSrc = build<kConvSrcRows>(kSrcRuns);
constexpr Columns<kConvDstRows> kDst = build<kConvDstRows>(kDstRuns);

RlnkConvNumber to_number(int row, int column) {
  if (row < 0 || row >= kConvSrcRows || kSrc.t[row][column] == 0xFFFF) return {0xFFFF, 0};
  return {static_cast<uint16_t>(kSrc.t[row][column] - 1), 1};
}
template <int Rows>
int to_row(const Columns<Rows>& c, int n, int column) {
  for (int row = 0; row < Rows; ++row)
    if (c.t[row][column] != 0xFFFF && c.t[row][column] == n + 1) return row;
  return -1;
}

}  // namespace

const uint16_t (&convertSrcNumber)[kConvSrcRows][kConvColumns] = kSrc.t;
const uint16_t (&convertDstNumber)[kConvDstRows][kConvColumns] = kDst.t;

RlnkConvNumber convertSrcNumberXto128(int row) { return to_number(row, 0); }
RlnkConvNumber convertSrcNumberXto136(int row) { return to_number(row, 1); }
RlnkConvNumber convertSrcNumberXto272(int row) { return to_number(row, 3); }
RlnkConvNumber convertSrcNumberXto182(int row) { return to_number(row, 4); }
RlnkConvNumber convertSrcNumberXto274(int row) { return to_number(row, 5); }

int convertSrcNumber128toX(int n) { return to_row(kSrc, n, 0); }
int convertSrcNumber136toX(int n) { return to_row(kSrc, n, 1); }
int convertSrcNumber272toX(int n) { return to_row(kSrc, n, 3); }
int convertSrcNumber182toX(int n) { return to_row(kSrc, n, 4); }
int convertSrcNumber274toX(int n) { return to_row(kSrc, n, 5); }
int convertDstNumber128toX(int n) { return to_row(kDst, n, 0); }
int convertDstNumber138toX(int n) { return to_row(kDst, n, 1); }
int convertDstNumber274toX(int n) { return to_row(kDst, n, 3); }
int convertDstNumber256toX(int n) { return to_row(kDst, n, 4); }
int convertDstNumberToRow(int n, int column) {
  return column >= 0 && column < kConvColumns ? to_row(kDst, n, column) : -1;
}
