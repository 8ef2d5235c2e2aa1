// Router number conversion: the switcher rows (320 sources, 348
// destinations of the largest model) against the numbers of each model,
// by width type 0..5 (the column).  0xFFFF = the model has no such row.
#pragma once
#include <cstdint>

constexpr int kConvSrcRows = 320, kConvDstRows = 348, kConvColumns = 6;
extern const uint16_t (&convertSrcNumber)[kConvSrcRows][kConvColumns];
extern const uint16_t (&convertDstNumber)[kConvDstRows][kConvColumns];

// A row's model number minus 1 and whether there is one ({0xFFFF, 0}
// when not, also for a row outside the table).
struct RlnkConvNumber {
  uint16_t number;
  uint16_t found;
};
RlnkConvNumber convertSrcNumberXto128(int row);
RlnkConvNumber convertSrcNumberXto136(int row);
RlnkConvNumber convertSrcNumberXto272(int row);
RlnkConvNumber convertSrcNumberXto182(int row);
RlnkConvNumber convertSrcNumberXto274(int row);

// The first row whose number is n + 1, or -1.
int convertSrcNumber128toX(int n);
int convertSrcNumber136toX(int n);
int convertSrcNumber272toX(int n);
int convertSrcNumber182toX(int n);
int convertSrcNumber274toX(int n);
int convertDstNumber128toX(int n);
int convertDstNumber138toX(int n);
int convertDstNumber274toX(int n);
int convertDstNumber256toX(int n);
// The same search in destination column 0..5 (-1 for another column).
int convertDstNumberToRow(int n, int column);
