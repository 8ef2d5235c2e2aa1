// The transition module's displays: rate texts in frames and in time,
// key priority positions, the ME name display's image bytes, the local
// key displays' channels, resizer mark and source name from a status
// image filled through the command handler's decoders (the switcher
// stand-in's status packets where it models the item), and the forced
// blanking.
#include "lgblock/lgblock_slots.h"
#include "lgblock/lgblock_status.h"
#include "pnu_x_eff_tly/eff_tly_install.h"
#include "pnu_x_eff_tly/tra_disp.h"
#include "setup/setup_links.h"
#include "switcher/swr_status.h"
#include "tly_fixture.h"

namespace tly_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kMe = 1;

// Every test draws into block 103's area of the shared status image. Status packets go in through
// the decoders, a display function is called, and the test then reads the records and the count of
// posted ones. Posted() counts from its previous call, so each check also starts the next count.
class TraDispTest : public TlyFixture {
 protected:
  void SetUp() override {
    TlyFixture::SetUp();
    area = LgBlockStatus + lgarea_offset(103);
    memset(area, 0, lgarea::TRANS_SIZE);
    // Drops whatever the set-up posted, so that the first count in a test covers that test's own
    // drawing alone.
    Posted();
  }
  static bool Take(const Bytes& p) {
    return !p.empty() && zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore,
                                        ZvkXFlag_TallyUnit(1), ZvkXBuf_TallyUnit(1), nullptr) == 1;
  }
  LgDevCharDispStatus_t* Chr(size_t off) { return reinterpret_cast<LgDevCharDispStatus_t*>(area + off); }
  LgDevCharDispStatus_t* Local(int k) { return Chr(lgarea::TRANS_CHR8 + k * LG_REC_CHR); }
  // Swaps the attribute byte 0x81 for a printable '^' and leaves all other characters alone, so
  // expected texts can be written as plain literals.
  static std::string Hex(const std::string& s) {
    std::string o;
    for (unsigned char c : s) o += c == 0x81 ? std::string("^") : std::string(1, static_cast<char>(c));
    return o;
  }
  uint8_t* area = nullptr;
  SwrStatus sw{1};
};

TEST_F(TraDispTest, RateTextsInFramesAndInTime) {
  ASSERT_EQ(30, tra_FramesPerSecond()) << "the time forms below are worked at 30 frames a second";
  // The two bytes carry the rate as decimal digits, one per half byte. In time form 0x00 0x75 is
  // 75 frames, at 30 a second 2 s and 15 frames, so " 2:15". The local display has four places:
  // 300 frames is "10:00" on the rate display but "10:0" there, and a time drops the type letter.
  // A half byte above 9 shows as '-' and forces the frame form, letter included, even when time is
  // asked for.
  struct Case {
    uint8_t b0, b1;
    bool time;
    const char* seven;  // rate display
    const char* local;  // local key display, '^' the attribute byte
  } cases[] = {
      {0x00, 0x05, false, "  5", "^M  5"},  {0x01, 0x00, false, "100", "^M100"},
      {0x00, 0x5A, false, " 5-", "^M 5-"},  {0x01, 0x20, false, "120", "^M120"},
      {0x00, 0x10, false, " 10", "^M 10"},  {0x00, 0x75, true, " 2:15", "2:15"},
      {0x03, 0x00, true, "10:00", "10:0"},  {0x00, 0x05, true, " 0:05", "0:05"},
      {0x00, 0x45, true, " 1:15", "1:15"},  {0x00, 0x3A, true, " 3-", "^M 3-"},  // not decimal: frames
  };
  for (const Case& c : cases) {
    char seven[kRate7SegText], local[kKeyRateText];
    tra_Rate7SegText(c.b0, c.b1, c.time, seven);
    // Type 2 gives the letter M; the texts expected in frame form all carry it.
    tra_KeyRateText(c.b0, c.b1, c.time, 2, local);
    EXPECT_STREQ(c.seven, seven) << std::hex << int(c.b0) << " " << int(c.b1);
    EXPECT_EQ(c.local, Hex(local)) << std::hex << int(c.b0) << " " << int(c.b1);
  }
}

TEST_F(TraDispTest, KeyPriorityPositions) {
  // The position is rank + 1, plus 4 when the key's group is not the one with priority. Group 1,
  // rank 3 under group priority 0 gives 3 + 1 + 4 = 8, while group 1, rank 2 under priority 1
  // gives 3. Ranks outside 0..3 give 0.
  struct Case {
    int group, rank, gp, position;
  } cases[] = {{0, 0, 0, 1}, {0, 3, 0, 4}, {1, 0, 0, 5}, {1, 3, 0, 8}, {0, 0, 1, 5},
               {0, 3, 1, 8}, {1, 0, 1, 1}, {1, 2, 1, 3}, {0, 4, 0, 0}, {1, -1, 1, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.position, SetKeyPriority(c.group, c.rank, c.gp)) << c.group << "/" << c.rank << "/" << c.gp;
}

// Key priority displays from the switcher's priority items: ranks of keys
// 1..4 (wire byte: key 1 in bits 1-0) 0, 1, 2, 3 in the current and
// 3, 2, 1, 0 in the next priority, key 5..8 all rank 0.
TEST_F(TraDispTest, KeyPriorityDisplaysByModeAndGroupPriority) {
  // SetUp zeroed the whole area, addresses included, so both key priority records need a device
  // number again before they are drawn.
  for (size_t off : {lgarea::TRANS_KP0, lgarea::TRANS_KP1})
    reinterpret_cast<LgDevKeyPrioDispStatus_t*>(area + off)->addr = {0, 1, PMP_DEV_KEYPRIODISP, 1};
  // The byte after the item's 0x01 picks the current (0) or next (1) priority. 0xE4 is 11 10 01 00
  // in bits, read from the low end as ranks 0, 1, 2, 3 for keys 1..4; 0x1B below is the reverse.
  ASSERT_TRUE(Rov3({kMe, 0x9E, 0x03, 0x01, 0x00, 0xE4, 0x00, 0x00, 0x00}));
  ASSERT_TRUE(Rov3({kMe, 0x9E, 0x03, 0x01, 0x01, 0x1B, 0x00, 0x00, 0x00}));
  ASSERT_TRUE(Rov3({kMe, 0x9E, 0x04, 0x01, 0x02, 0x01}));  // key 3 in the next transition
  const auto* a = reinterpret_cast<LgDevKeyPrioDispStatus_t*>(area + lgarea::TRANS_KP0);
  const auto* b = reinterpret_cast<LgDevKeyPrioDispStatus_t*>(area + lgarea::TRANS_KP1);
  // Reads both records afresh at each call and joins them, the first holding keys 1..4 and the
  // second 5..8, so one list covers all eight keys.
  auto shown = [&] {
    std::vector<std::vector<int>> v;
    for (const auto* r : {a, b})
      for (const LgDevKeyPrioEntry_t& e : r->entry) v.push_back({e.key, e.flag, e.ref1, e.ref2});
    return v;
  };
  // Zero stands for a blank number. With group priority 1, key 1 (rank 0) moves to 0 + 1 + 4 = 5
  // and keys 5..8, all of rank 0, come to 1. In mode 2 keys 5..8 have position 5 both now and
  // next, so their second number stays blank. In mode 3 key 1 shows its next position 4 in place
  // of the current 1.
  struct Case {
    int gp_cur, gp_next, mode;
    std::vector<int> cur, next;  // keys 1..8
  } cases[] = {
      {0, 0, 0, {1, 2, 3, 4, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {1, 1, 1, {5, 6, 7, 8, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0, 0, 2, {1, 2, 3, 4, 5, 5, 5, 5}, {4, 3, 2, 1, 0, 0, 0, 0}},  // equal next positions blank
      {0, 0, 3, {4, 3, 2, 1, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0, 0, 0}},  // one number: the next when it differs
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Rov3({kMe, 0x9E, 0x0C, 0x01, 0x00, static_cast<uint8_t>(c.gp_cur)}));
    ASSERT_TRUE(Rov3({kMe, 0x9E, 0x0C, 0x01, 0x01, static_cast<uint8_t>(c.gp_next)}));
    pnu_x_tra_Key_Disp(kMe, kMe, area, c.mode);
    std::vector<std::vector<int>> want;
    for (int k = 0; k < 8; ++k) want.push_back({k + 1, k == 2 ? 1 : 0, c.cur[k], c.next[k]});
    EXPECT_EQ(want, shown()) << "mode " << c.mode << " gp " << c.gp_cur;
  }
  // Clears the count left by the cases above. The status and the mode equal those of the last
  // case, so this drawing has nothing to change.
  Posted();
  pnu_x_tra_Key_Disp(kMe, kMe, area, 3);
  EXPECT_EQ(0u, Posted()) << "unchanged entries are not sent";
}

// Program-2 output classes in the key priority entries: ME 1's outputs
// assigned are 2 and 4 (background bus assignments 5: class 2, 1: class
// 1); output 0 is marked for key 2 but assigned to none of the six.
TEST_F(TraDispTest, KeyPriorityOutputClassesInProgramTwoMode) {
  for (size_t off : {lgarea::TRANS_KP0, lgarea::TRANS_KP1})
    reinterpret_cast<LgDevKeyPrioDispStatus_t*>(area + off)->addr = {0, 1, PMP_DEV_KEYPRIODISP, 1};
  TransMeConfigInit();
  // Six output slots for ME 1, with 255 marking an unused one. Only outputs 2 and 4 can therefore
  // add a class to a key.
  const uint8_t assign[6] = {2, 4, 255, 255, 255, 255};
  for (uint8_t i = 0; i < 6; ++i) ASSERT_TRUE(Rov3({0xA1, 0x92, 0x0B, kMe, i, assign[i]}));
  ASSERT_TRUE(Rov3({0xA1, 0x92, 0x0C, kMe, 0, 2}));
  ASSERT_TRUE(Rov3({0xA1, 0x92, 0x0C, kMe, 2, 5}));
  ASSERT_TRUE(Rov3({0xA1, 0x92, 0x0C, kMe, 4, 1}));
  // Key setup, group 0: entry = output, then key, then the mark (the
  // table beside the image takes these; the image item only group 2).
  const uint8_t marks[][2] = {{2, 0}, {2, 2}, {4, 2}, {4, 3}, {0, 1}};
  // The result is left unasserted because these group 0 entries do not land in the image item; the
  // classes expected further down show that the marks arrived.
  for (const auto& m : marks) Rov3({0xA1, 0x92, 0x0D, kMe, m[0], m[1], 1});
  const auto* a = reinterpret_cast<LgDevKeyPrioDispStatus_t*>(area + lgarea::TRANS_KP0);
  const auto* b = reinterpret_cast<LgDevKeyPrioDispStatus_t*>(area + lgarea::TRANS_KP1);
  auto classes = [&] {
    std::vector<int> v;
    for (const auto* r : {a, b})
      for (const LgDevKeyPrioEntry_t& e : r->entry) v.push_back(e.value);
    return v;
  };
  pnu_x_tra_Key_Disp(kMe, kMe, area, 0);
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}), classes()) << "not in program-2 mode";
  // Only the hook changes between the two drawings. Key 1 is marked for output 2 (class 2), key 4
  // for output 4 (class 1), and key 3 for both, giving 2 + 1 = 3. Key 2 stays 0 because its output
  // 0 has no slot.
  LgBlock_Neighbours().prg2modeCheck = [](int me) { return me == kMe ? 1 : 0; };
  pnu_x_tra_Key_Disp(kMe, kMe, area, 0);
  EXPECT_EQ((std::vector<int>{2, 0, 3, 1, 0, 0, 0, 0}), classes());
  // The hook and the configuration table outlive the test, so both are put back for whatever runs
  // next.
  LgBlock_Neighbours().prg2modeCheck = nullptr;
  TransMeConfigInit();
}

// The local key display's rate and type: side 0, or in independent key
// transition mode the side of the key's main/sub key id.
TEST_F(TraDispTest, KeyRateAndTypeOfTheKeyIdsSide) {
  const int key = 1;  // key 2: elements 3 x 33 (+1) and 2 x 33 (+1)
  ASSERT_TRUE(Take(sw.SetTransitionType(kMe, 0, 32 + key, 0, 2)));  // side 0: mix
  ASSERT_TRUE(Take(sw.SetTransitionType(kMe, 0, 32 + key, 1, 4)));  // side 1: wipe
  ASSERT_TRUE(Rov3({kMe, 0x98, 0x00, 0x01, 32 + key, 0, 0x00, 0x05}));
  ASSERT_TRUE(Rov3({kMe, 0x98, 0x00, 0x01, 32 + key, 1, 0x00, 0x17}));
  // Both conditions are needed for side 1: independent mode on and key id 1. The other three
  // combinations read side 0, the mix at 5 frames.
  struct Case {
    uint8_t independent, key_id;
    const char* rate;
  } cases[] = {{0, 0, "^M  5"}, {0, 1, "^M  5"}, {1, 0, "^M  5"}, {1, 1, "^W 17"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Rov3({0xA1, 0x92, 0x04, kMe, c.independent}));
    ASSERT_TRUE(Rov3({kMe, 0x9E, 0x00, 0x01, static_cast<uint8_t>(key), c.key_id}));
    char rate[kKeyRateText], channel[kKeyChannelText], name[kKeyNameText];
    Pnlstatus_SetKeyTransDisp(kMe, key, kMe, 0, rate, channel, name);
    EXPECT_EQ(c.rate, Hex(rate)) << int(c.independent) << "/" << int(c.key_id);
  }
  ASSERT_TRUE(Rov3({0xA1, 0x92, 0x04, kMe, 0}));
}

TEST_F(TraDispTest, MeNameDisplayImageAndChangeRule) {
  Chr(lgarea::TRANS_CHR00)->addr = {0, 1, PMP_DEV_CHARDISP, 1};
  // Program-2 mode is reported for ME 1 alone, which is why the rows for other MEs below have a
  // blank second line even with assignment 2.
  LgBlock_Neighbours().prg2modeCheck = [](int me) { return me == kMe ? 1 : 0; };
  lgDev_pnu_x_tra_ME_disp(area, kMe, 2, false);
  EXPECT_EQ(1u, Posted());
  // The record is compared as raw bytes to pin its layout: first text at byte 12, second line's
  // attributes at 213 and its text at 217.
  const uint8_t* r = reinterpret_cast<const uint8_t*>(Chr(lgarea::TRANS_CHR00));
  EXPECT_EQ((Bytes{2, 2, 0, 0, 3, 0, 0, 2}), Bytes(r + 4, r + 12));
  EXPECT_STREQ("M/E1", reinterpret_cast<const char*>(r + 12));
  EXPECT_EQ((Bytes{1, 0, 0, 2}), Bytes(r + 213, r + 217));
  EXPECT_STREQ("Main&Sub", reinterpret_cast<const char*>(r + 217));
  lgDev_pnu_x_tra_ME_disp(area, kMe, 2, false);
  EXPECT_EQ(0u, Posted()) << "unchanged";
  lgDev_pnu_x_tra_ME_disp(area, kMe, 2, true);
  EXPECT_EQ(1u, Posted()) << "forced";
  // Assignment 0 is Main, 1 is Sub, 2 is both and 255 is none. ME 0 is named P/P, and 9 is past
  // the last ME and gets four spaces. Blank lines are written as spaces, not as empty strings.
  struct Case {
    int me, assign;
    const char *line1, *line2;
  } cases[] = {{kMe, 1, "M/E1", "Sub"},      {kMe, 0, "M/E1", "Main"}, {kMe, 255, "M/E1", "        "},
               {0, 2, "P/P", "        "},    {5, 2, "M/E5", "        "}, {9, 2, "    ", "        "}};
  for (const Case& c : cases) {
    lgDev_pnu_x_tra_ME_disp(area, c.me, c.assign, false);
    EXPECT_STREQ(c.line1, reinterpret_cast<const char*>(r + 12)) << c.me << "/" << c.assign;
    EXPECT_STREQ(c.line2, reinterpret_cast<const char*>(r + 217)) << c.me << "/" << c.assign;
  }
  LgBlock_Neighbours().prg2modeCheck = nullptr;
}

TEST_F(TraDispTest, KeyChannelsFromTheSwitchersDmeAllocation) {
  const int key = 2;  // key 3
  // The text has four places, each one space when free or the attribute byte and a digit when
  // taken, so its length varies. Channels 1 and 4 give "^1", two spaces and "^4". Channels 5..8
  // share the places of 1..4, and the lower channel wins when both serve the key.
  struct Case {
    std::vector<int> channels;  // 0-based channels serving the key
    std::string text;
  } cases[] = {
      {{1, 5}, " ^2  "},  // channels 2 and 6: channel 2 only
      {{5}, " ^6  "},     // channel 6 alone: second of four
      {{0, 3}, "^1  ^4"},
      {{}, "    "},
  };
  for (const Case& c : cases) {
    // Releases all eight channels first, otherwise those of the previous case would still serve
    // the key.
    for (int ch = 0; ch < 8; ++ch) ASSERT_TRUE(Take(sw.SetDmeAllocation(ch, 0, 0)));
    for (int ch : c.channels) ASSERT_TRUE(Take(sw.SetDmeAllocation(ch, kMe, 32 + key)));
    char out[kKeyChannelText];
    GetKeyChannel(kMe, key, out);
    EXPECT_EQ(c.text, Hex(out)) << c.channels.size();
    GetKeyChannel(kMe + 1, key, out);
    EXPECT_EQ("    ", Hex(out)) << "another ME";
  }
}

TEST_F(TraDispTest, ResizerOnShowsTheResizerMarkWhateverTheChannels) {
  const int key = 0;
  ASSERT_TRUE(Take(sw.SetDmeAllocation(1, kMe, 32 + key)));
  char rate[kKeyRateText], channel[kKeyChannelText], name[kKeyNameText];
  Pnlstatus_SetKeyTransDisp(kMe, key, kMe, 0, rate, channel, name);
  EXPECT_EQ(" ^2  ", Hex(channel));
  EXPECT_FALSE(pnu_x_ResizerON_Check(kMe, 0, key));
  const Bytes on = sw.SetResizerItem(kMe, 0x18, 0x00, key, {0x01});
  // Checked apart from Take, which also fails on an empty packet, so a packet that was not built
  // can be told from one that was not decoded.
  ASSERT_FALSE(on.empty());
  ASSERT_TRUE(Take(on));
  EXPECT_TRUE(pnu_x_ResizerON_Check(kMe, 0, key));
  EXPECT_FALSE(pnu_x_ResizerON_Check(kMe, 0, key + 1));
  // Channel 2 is still allocated to the key, yet the mark takes over the whole channel text.
  Pnlstatus_SetKeyTransDisp(kMe, key, kMe, 0, rate, channel, name);
  EXPECT_EQ("^R^Z  ", Hex(channel));
}

TEST_F(TraDispTest, KeySourceNameUpperCasedAndCutToSixteen) {
  const int key = 0;  // key 1: system-tally bus 7
  // The name is found in steps: bus 7 carries source 5, the pair information ties 5 to id 0x0010,
  // and the name stored under that id is shown.
  ASSERT_TRUE(MeXpt(kMe, 7, 5, true, false));
  ASSERT_TRUE(PairInfo(5, 0, 0x0010, 0, 0x0011));
  char rate[kKeyRateText], channel[kKeyChannelText], name[kKeyNameText];
  // An empty name becomes eight spaces, which overwrite an older name on the display. Sixteen
  // letters are shown in full.
  struct Case {
    std::string stored, shown;
  } cases[] = {{"cam1", "CAM1"}, {"", "        "}, {"abcdefghijklmnop", "ABCDEFGHIJKLMNOP"}};
  for (const Case& c : cases) {
    ASSERT_TRUE(Name(0, 0x0010, c.stored));
    Pnlstatus_SetKeyTransDisp(kMe, key, kMe, 0, rate, channel, name);
    EXPECT_EQ(c.shown, name) << c.stored;
  }
}

TEST_F(TraDispTest, LocalDisplayLinesAndDeviceZero) {
  LgDevCharDispStatus_t* r = Local(3);
  r->addr = {0, 1, PMP_DEV_CHARDISP, 0};
  // The literal is split after \x81 because a following 2 would be read as a further hex digit of
  // the escape. Even the forced flag does not get a record with device number 0 sent.
  lgDev_pnu_x_local_trans_disp_lcd(r, "^M 30", " \x81" "2  ", "CAM1", true);
  EXPECT_EQ(0u, Posted()) << "device number 0 is never written";
  r->addr.number = 4;
  lgDev_pnu_x_local_trans_disp_lcd(r, "\x81M 30", " \x81" "2  ", "CAM1", false);
  EXPECT_EQ(1u, Posted());
  const uint8_t* b = reinterpret_cast<const uint8_t*>(r);
  EXPECT_EQ((Bytes{2, 2, 0, 0, 1, 0, 0, 1}), Bytes(b + 4, b + 12));
  // The first line joins the channel text and the rate text in that order, although the rate is
  // passed first.
  EXPECT_EQ(" ^2  ^M 30", Hex(reinterpret_cast<const char*>(b + 12)));
  EXPECT_EQ((Bytes{0, 0, 0, 2}), Bytes(b + 213, b + 217));
  EXPECT_STREQ("CAM1", reinterpret_cast<const char*>(b + 217));
  lgDev_pnu_x_local_trans_disp_lcd(r, "\x81M 30", " \x81" "2  ", "CAM1", false);
  EXPECT_EQ(0u, Posted());
  // A longer name is cut to the line's 32 bytes.
  lgDev_pnu_x_local_trans_disp_lcd(r, "", "", std::string(40, 'x').c_str(), false);
  // The length of exactly 32 also shows that a null byte follows the cut text.
  EXPECT_EQ(32u, strlen(reinterpret_cast<const char*>(b + 217)));
}

TEST_F(TraDispTest, BlankingIsForcedForEveryDisplay) {
  const size_t chr[] = {lgarea::TRANS_CHR00, lgarea::TRANS_CHR10};
  for (size_t off : chr) Chr(off)->addr = {0, 1, PMP_DEV_CHARDISP, 1};
  for (int k = 0; k < 8; ++k) Local(k)->addr = {0, 1, PMP_DEV_CHARDISP, static_cast<uint8_t>(k + 2)};
  for (size_t off : {lgarea::TRANS_KP0, lgarea::TRANS_KP1})
    reinterpret_cast<LgDevKeyPrioDispStatus_t*>(area + off)->addr = {0, 1, PMP_DEV_KEYPRIODISP, 1};
  pnu_x_tra_key_lcd_clear(1);  // ME group 1: block 103's area
  // Two character displays, eight local key displays and two key priority displays make 12.
  EXPECT_EQ(12u, Posted());
  pnu_x_tra_key_lcd_clear(1);
  EXPECT_EQ(12u, Posted()) << "forced again";
  EXPECT_STREQ("     ", Chr(lgarea::TRANS_CHR10)->disp.line[0].text);
  EXPECT_STREQ("        ", Local(7)->disp.line[1].text);
  const auto* kp = reinterpret_cast<LgDevKeyPrioDispStatus_t*>(area + lgarea::TRANS_KP1);
  // Blanking keeps the key numbers: the second record still names keys 5..8.
  EXPECT_EQ(5, kp->entry[0].key);
  EXPECT_EQ(8, kp->entry[3].key);
  // This call covers the eight local key displays only, not the name, rate or priority displays.
  devTly_pnu_x_ME_TRANS_key_lcd_all_clear(1);
  EXPECT_EQ(8u, Posted());
  devTly_pnu_x_ME_TRANS_key_lcd_all_clear(6);
  EXPECT_EQ(0u, Posted());
}

// The key displays of the second-row group (ME 1 + 6: block 128's area)
// are blanked through the setup's slot this library fills; a group past
// the last does nothing.
TEST_F(TraDispTest, KeyDisplaysOfTheSecondRowGroupAreCleared) {
  PnuXEffTly_InstallHooks();
  // The function is copied out of the setup's slot, so the test calls exactly what the installer
  // put there.
  const auto clear = SetupLinks_Get().devTly_pnu_x_ME_TRANS_key_lcd_all_clear;
  ASSERT_TRUE(clear);
  uint8_t* row2 = LgBlockStatus + lgarea_offset(128);
  memset(row2, 0, lgarea::TRANS_SIZE);
  for (int k = 0; k < 8; ++k) {
    auto* r = reinterpret_cast<LgDevCharDispStatus_t*>(row2 + lgarea::TRANS_CHR8 + k * LG_REC_CHR);
    r->addr = {0, 1, PMP_DEV_CHARDISP, static_cast<uint8_t>(k + 2)};
  }
  clear(7);
  EXPECT_EQ(8u, Posted());
  const auto* last = reinterpret_cast<LgDevCharDispStatus_t*>(row2 + lgarea::TRANS_CHR8 + 7 * LG_REC_CHR);
  EXPECT_STREQ("        ", last->disp.line[1].text);
  // Group numbers beyond either end must return without posting anything.
  clear(12);
  clear(-1);
  EXPECT_EQ(0u, Posted());
  clear(7);
  EXPECT_EQ(8u, Posted()) << "forced again";
  // The slot is global, so it is emptied again after the test.
  SetupLinks_Get().devTly_pnu_x_ME_TRANS_key_lcd_all_clear = nullptr;
}

}  // namespace
}  // namespace tly_test
