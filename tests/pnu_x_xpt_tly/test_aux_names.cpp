// AUX and router destination names: the fixed label table, the
// destination names of name modes 1 and 2, and the router name forms.
#include "pnu_x_xpt_tly/aux_names.h"
#include "pnu_x_xpt_tly/xpt_names.h"
#include "tly_fixture.h"

namespace tly_test {
namespace {

std::string Attr(uint8_t a, const std::string& t) {
  std::string r;
  for (char c : t) {
    r += static_cast<char>(a);
    r += c;
  }
  return r;
}

int g_name_calls = 0;

class AuxNamesTest : public TlyFixture {
 protected:
  void SetUp() override {
    TlyFixture::SetUp();
    g_name_calls = 0;
    XptTlyLinks& k = XptTly_Links();
    // Set 1: destination offset 100, width type 0; AUX 5 on output index 2.
    k.fldataSW_dest = [](int set, int* offset, int* width) {
      *offset = 100;
      *width = 0;
      return set == 1;
    };
    k.xptOutAuxAssign = [](int set, int i) { return set == 1 && i == 2 ? 4 : 0xFFFF; };
    k.rtrCtrlGetTypeNumDestName = [](int n, char* o, int len) {
      ++g_name_calls;
      snprintf(o, static_cast<size_t>(len), "D%d", n);
    };
    k.rtrCtrlGetDescriptionDestName = [](int n, char* o, int len) {
      ++g_name_calls;
      snprintf(o, static_cast<size_t>(len), "DEST%04d", n);
    };
  }
};

TEST_F(AuxNamesTest, FixedLabels) {
  const std::pair<int, const char*> cases[] = {
      {0, "EDIT|PVW"},   {1, "AUX|1"},      {12, "AUX|12"},     {64, "AUX|64"},     {65, "MON|1"},
      {72, "MON|8"},     {73, "FMS1"},      {75, "DME1|V"},     {76, "DME1|K"},     {90, "DME8|K"},
      {91, "P/P|UTL1"},  {93, "M/E1|UTL1"}, {98, "M/E3|UTL2"},  {99, "P/P|K1 V"},   {106, "P/P|K4 K"},
      {107, "M/E3|K1 V"}, {118, "M/E3|EXT"}, {120, "DME|UTL2"}, {122, "CCR2"},      {128, "M/E1|K1 V"},
      {135, "M/E1|K4 K"}, {144, "P/P|K5 V"}, {151, "P/P|K8 K"}, {175, "M/E3|K8 K"}, {191, "M/E4|K8 K"},
      {193, "M/E4|UTL2"}, {195, "CCR4"},     {196, "M/E4|EXT"}, {197, "M/E5|K1 V"}, {212, "M/E5|K8 K"},
      {213, "M/E5|UTL1"}, {215, "M/E5|EXT"},
  };
  char out[kAuxNameOutSize];
  for (auto [id, text] : cases) {
    ASSERT_EQ(1, pnu_x_AuxDestNameDspForm(id, kAttrPlain, out)) << id;
    EXPECT_STREQ(text, out) << id;
  }
  ASSERT_EQ(1, pnu_x_AuxDestNameDspForm(12, kAttrGray, out));
  EXPECT_EQ(Attr(0x82, "AUX|12"), std::string(out));
  for (int id : {123, 125, 127, 216, -1}) {
    strcpy(out, "keep");
    EXPECT_EQ(0, pnu_x_AuxDestNameDspForm(id, kAttrPlain, out)) << id;
    EXPECT_STREQ("keep", out);
  }
}

TEST_F(AuxNamesTest, NameModeAboveTwoGivesNothing) {
  Stup(0x9005) = 3;
  char out[kAuxNameOutSize] = "keep";
  EXPECT_EQ(0, pnu_x_AuxDestNameDspForm(12, kAttrPlain, out));
  EXPECT_EQ(0, pnu_x_RouterDestNameDspForm(0, kAttrPlain, 1, out));
  EXPECT_EQ(0, pnu_x_RouterXptNoToLcdNameDspForm(1, kAttrPlain, out));
  EXPECT_STREQ("keep", out);
}

TEST_F(AuxNamesTest, DestinationNamesOfTheSwitcherOutputs) {
  char out[kAuxNameOutSize];
  Stup(0x9005) = 2;
  ASSERT_EQ(1, pnu_x_AuxDestNameDspForm(5, kAttrGray, out));
  EXPECT_STREQ("D103", out) << "output index 2 + offset 100 + 1, plain whatever the attribute";
  ASSERT_EQ(1, pnu_x_AuxDestNameDspForm(6, kAttrPlain, out));
  EXPECT_STREQ("", out) << "an AUX bus on no output";
  ASSERT_EQ(1, pnu_x_AuxDestNameDspForm(67, kAttrPlain, out));
  EXPECT_STREQ("D151", out) << "monitor 3 on output 51 of the 128-output type";
  ASSERT_EQ(1, pnu_x_AuxDestNameDspForm(100, kAttrPlain, out));
  EXPECT_STREQ("D198", out) << "P/P key 1 source: bus key 259, destination 98 of the 128 layout";
  ASSERT_EQ(1, pnu_x_AuxDestNameDspForm(197, kAttrPlain, out));
  EXPECT_STREQ("", out) << "M/E5 key 1 fill: no destination in the 128 layout";
  // Name mode 1: the description name, the type-and-number name when it is empty.
  Stup(0x9005) = 1;
  static char desc[16] = "STUDIO A";
  XptTly_Links().Get_p_descript_dname = [](int n) -> const char* { return n == 102 ? desc : ""; };
  ASSERT_EQ(1, pnu_x_AuxDestNameDspForm(5, kAttrPlain, out));
  EXPECT_STREQ("STUDIO A", out);
  desc[0] = '\0';
  ASSERT_EQ(1, pnu_x_AuxDestNameDspForm(5, kAttrPlain, out));
  EXPECT_STREQ("D103", out);
  // Both name sets chosen: no name.
  XptTly_Links().tallyZvkIDforName = [](uint8_t ids[2]) { ids[0] = ids[1] = 1; };
  ASSERT_EQ(1, pnu_x_AuxDestNameDspForm(5, kAttrPlain, out));
  EXPECT_STREQ("", out);
}

// The output tables by destination width type (128, 138, 348, 274, 256,
// 254 destinations), worked by hand from the switcher's bus keys: ME 1
// (P/P) keys from 248, ME 2 (M/E1) from 88, ME 5 (M/E4) from 184, ME 6
// (M/E5) from 216, the bus codes' places within an ME (key 1 fill 10,
// key 1 source 11, utility 1 at 4, 5 at 30), DME utility 280, frame
// memory 1 282, DME 1 video 330.
TEST_F(AuxNamesTest, OutputTablesByWidthType) {
  struct Case {
    int bus_id;
    const char* what;
    int dest[6];
  };
  const Case cases[] = {
      {99, "P/P K1 V, key 258", {97, 106, 257, 188, 212, 212}},
      {100, "P/P K1 K, key 259", {98, 107, 258, 189, 213, 213}},
      {115, "P/P EXT, key 278", {0, 116, 277, 206, 230, 230}},
      {128, "M/E1 K1 V, key 98", {61, 61, 97, 92, 92, 92}},
      {93, "M/E1 UTL1, key 92", {59, 59, 91, 89, 89, 89}},
      {176, "M/E4 K1 V, key 194", {0, 0, 193, 164, 164, 164}},
      {197, "M/E5 K1 V, key 226", {0, 0, 225, 0, 188, 188}},
      {119, "DME UTL1, key 280", {106, 117, 279, 207, 231, 231}},
      {73, "FMS1, key 282", {108, 119, 281, 209, 233, 233}},
      {122, "CCR2, key 287", {111, 122, 286, 212, 236, 236}},
      {75, "DME1 V, key 330", {112, 123, 329, 255, 237, 239}},
      {90, "DME8 K, key 345", {127, 138, 344, 270, 252, 254}},
      {65, "MON1: the 128 layout's output 49 only", {49, 0, 0, 0, 0, 0}},
      {72, "MON8", {0, 0, 0, 0, 0, 0}},
      {194, "CCR3", {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    for (int type = 0; type < 6; ++type)
      EXPECT_EQ(c.dest[type], pnu_x_RouterNameTableOutput(type, c.bus_id)) << c.what << ", width type " << type;
  EXPECT_EQ(0, pnu_x_RouterNameTableOutput(6, 99));
  EXPECT_EQ(0, pnu_x_RouterNameTableOutput(0, 216));
}

// With the live-system network the destinations run 1..9999: a bus whose
// destination lies beyond 1024 is named through the network; without it,
// or through the router's description names, beyond 1024 nothing is asked.
TEST_F(AuxNamesTest, NetworkDestinationsBeyond1024) {
  static int g_offset = 2000;
  static int g_asked = 0;
  XptTlyLinks& k = XptTly_Links();
  k.fldataSW_dest = [](int, int* offset, int* width) {
    *offset = g_offset;
    *width = 2;
    return true;
  };
  k.QwnetUtil_GetDiscriptionDstName = [](int n, char* o, int len) {
    ++g_asked;
    snprintf(o, static_cast<size_t>(len), "Q%d", n);
  };
  k.tallyZvkIDforName = [](uint8_t ids[2]) { ids[0] = 0, ids[1] = 0; };
  Stup(0x9005) = 1;
  char out[kAuxNameOutSize];
  struct Case {
    bool network;
    int offset;
    const char* name;
  };
  // P/P K1 V: destination 257 of the 348 layout, plus the offset.
  const Case cases[] = {
      {true, 2000, "Q2257"}, {true, 9742, "Q9999"}, {true, 9743, ""}, {false, 2000, ""}, {false, 700, "D957"},
  };
  for (const Case& c : cases) {
    g_offset = c.offset;
    k.SysConfQWNet_isEnable = c.network ? +[] { return true; } : nullptr;
    ASSERT_EQ(1, pnu_x_AuxDestNameDspForm(99, kAttrPlain, out));
    EXPECT_STREQ(c.name, out) << "network " << c.network << ", offset " << c.offset;
  }
  // A router delegation button: its destination word is the number.
  k.SysConfQWNet_isEnable = [] { return true; };
  const uint16_t dest = 5000;
  memcpy(&Stup(0x903A, 2 * 3), &dest, 2);
  ASSERT_EQ(1, pnu_x_RouterDestNameDspForm(0, kAttrPlain, 3, out));
  EXPECT_STREQ("Q5000", out);
  k.SysConfQWNet_isEnable = nullptr;
  g_asked = 0;
  ASSERT_EQ(1, pnu_x_RouterDestNameDspForm(0, kAttrPlain, 3, out));
  EXPECT_STREQ("", out);
  EXPECT_EQ(0, g_asked);
}

TEST_F(AuxNamesTest, RouterNames) {
  // Row 1 button 3 controls destination 1024 (bit 15 clear).
  Stup(0x903A, 2 * (128 + 3)) = 0x00;
  Stup(0x903A, 2 * (128 + 3) + 1) = 0x04;
  char out[kRouterNameOutSize + 1];
  ASSERT_EQ(1, pnu_x_RouterDestNameDspForm(1, kAttrGray, 3, out));
  EXPECT_EQ(Attr(0x82, "DEST1024"), std::string(out)) << "eight pairs and a NUL";
  ASSERT_EQ(1, pnu_x_RouterDestNameDspForm(1, kAttrPlain, 3, out));
  EXPECT_STREQ("DEST1024", out);
  Stup(0x9005) = 2;
  ASSERT_EQ(1, pnu_x_RouterDestNameDspForm(1, kAttrPlain, 3, out));
  EXPECT_STREQ("D1024", out);
  // A button of 128 or more, or one without a destination: no lookup.
  g_name_calls = 0;
  ASSERT_EQ(1, pnu_x_RouterDestNameDspForm(1, kAttrPlain, 128, out));
  ASSERT_EQ(1, pnu_x_RouterDestNameDspForm(0, kAttrPlain, 3, out));
  EXPECT_STREQ("", out);
  EXPECT_EQ(0, g_name_calls);

  XptTly_Links().rtrCtrlGetTypeNumSrcName = [](int n, char* o, int len) {
    snprintf(o, static_cast<size_t>(len), "S%d", n);
  };
  ASSERT_EQ(1, pnu_x_RouterXptNoToLcdNameDspForm(7, kAttrHighlight, out));
  EXPECT_EQ(Attr(0x81, "S7"), std::string(out));
}

}  // namespace
}  // namespace tly_test
