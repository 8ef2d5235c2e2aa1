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
  EXPECT_STREQ("", out);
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
