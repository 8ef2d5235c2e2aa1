// The switcher's destination names for the router bus, against the
// written name lists.
#include <gtest/gtest.h>

#include <string>

#include "rlnk_if/rlnk_bus.h"

namespace {

TEST(RlnkLocalName, BusNames) {
  const struct {
    int bus;
    const char* name;
  } cases[] = {
      {0, "EDIT PVW"},   {1, " AUX 1  "},   {64, " AUX 64 "},  {65, " MON 1  "},  {72, " MON 8  "},  {73, " FMS 1  "},
      {74, " FMS 2  "},  {75, " DME 1V "},  {76, " DME 1K "},  {90, " DME 8K "},  {91, "P/P UTL1"},  {92, "P/P UTL2"},
      {93, "M/E1UTL1"},  {98, "M/E3UTL2"},  {99, "PPK1 FIL"},  {100, "PPK1 SRC"}, {106, "PPK4 SRC"}, {107, "M3K1 FIL"},
      {114, "M3K4 SRC"}, {115, " P/P EXT"}, {116, "M/E1 EXT"}, {118, "M/E3 EXT"}, {119, "DME UTL1"}, {120, "DME UTL2"},
      {121, " CCR 1  "}, {122, " CCR 2  "}, {123, "        "}, {127, "        "}, {128, "M1K1 FIL"}, {135, "M1K4 SRC"},
      {136, "M2K1 FIL"}, {143, "M2K4 SRC"}, {144, "PPK5 FIL"}, {151, "PPK8 SRC"}, {152, "M1K5 FIL"}, {159, "M1K8 SRC"},
      {160, "M2K5 FIL"}, {168, "M3K5 FIL"}, {175, "M3K8 SRC"}, {176, "M4K1 FIL"}, {191, "M4K8 SRC"}, {192, "M/E4UTL1"},
      {193, "M/E4UTL2"}, {194, " CCR 3  "}, {195, " CCR 4  "}, {196, "M/E4 EXT"}, {197, "M5K1 FIL"}, {212, "M5K8 SRC"},
      {213, "M/E5UTL1"}, {214, "M/E5UTL2"}, {215, "M/E5 EXT"}, {216, "        "}, {-1, "        "},
  };
  for (const auto& c : cases) {
    char name[17] = "?";
    get_swer_local_dst_name(c.bus, name);
    EXPECT_EQ(std::string(c.name), name) << "bus " << c.bus;
  }
}

TEST(RlnkLocalName, DestinationRows) {
  const struct {
    int row;
    const char* name;  // null: the row has none
  } cases[] = {
      {47, nullptr},      {48, nullptr},      {63, nullptr},      {64, "FC OUT1 "},   {72, "FC OUT9 "},
      {73, "FC OUT10"},   {79, "FC OUT16"},   {80, nullptr},      {86, "M/E1BKGA"},   {87, nullptr},
      {88, "M/E1BKGB"},   {90, "M/E1UTL1"},   {94, "M/E1UTL3"},   {96, "M1K1 FIL"},   {97, "M1K1 SRC"},
      {111, "M1K8 SRC"},  {112, "M/E1DMEV"},  {113, nullptr},     {114, "M/E1DMEK"},  {116, "M/E1 EXT"},
      {117, nullptr},     {118, "M/E2BKGA"},  {131, "M2K2 SRC"},  {148, "M/E2 EXT"},  {182, "M/E4BKGA"},
      {214, "M/E5BKGA"},  {244, "M/E5 EXT"},  {246, "P/P BKGA"},  {250, "P/P UTL1"},  {256, "PPK1 FIL"},
      {271, "PPK8 SRC"},  {272, "P/P DMEV"},  {274, "P/P DMEK"},  {276, "P/P EXT "},  {277, nullptr},
      {278, "DME UTL1"},  {279, "DME UTL2"},  {280, " FMS 1  "},  {281, nullptr},     {282, " FMS 2  "},
      {283, nullptr},     {284, " CCR 1  "},  {287, " CCR 4  "},  {300, nullptr},     {328, " DME 1V "},
      {329, " DME 1K "},  {345, " DME 9K "},  {346, " DME 10V"},  {347, " DME 10K"},  {348, nullptr},
  };
  for (const auto& c : cases) {
    char name[17] = "";
    EXPECT_EQ(c.name != nullptr, SWLocalDstName(c.row, name)) << "row " << c.row;
    if (c.name) {
      EXPECT_EQ(std::string(c.name), name) << "row " << c.row;
    }
  }
}

TEST(RlnkLocalName, DestinationOfAModelNumber) {
  uint16_t aux[48];
  for (uint16_t& a : aux) a = 0xFFFF;
  aux[1] = 48;  // the edit preview bus
  aux[2] = 4;   // AUX 5
  const struct {
    int n, width;
    const char* name;
  } cases[] = {
      {0, 128, "1"},          // assignable output without an assignment
      {1, 128, "EDIT PVW"},   // ... on the edit preview bus
      {2, 128, " AUX 5  "},   // ... on AUX 5
      {56, 128, "M/E1BKGA"},  // number 57 is row 86
      {104, 128, "P/P DMEV"}, // number 105 is row 272
      {200, 128, "201"},      // not in the model: the number
      {87, 348, "88 "},       // a row without a name
      {86, 348, "M/E1BKGA"},
      {400, 348, ""},         // past the last row
      {64, 254, "FC OUT1 "},  // number 65 of the 254 model is row 64
      {72, 138, "M/E2BKGB"},  // number 73 of the 138 model is row 120
      {5, 200, ""},           // no such model
  };
  for (const auto& c : cases) {
    char name[17] = "?";
    get_swer_local_dst_name_for_rlnk(c.n, c.width, aux, name);
    EXPECT_EQ(std::string(c.name), name) << c.n << " of " << c.width;
  }
}

}  // namespace
