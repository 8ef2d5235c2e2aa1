// Crosspoint pad: the function tables, the dispatch order (slots, page
// list, utility mode, free mode, macro codes, table rows, page jump) and
// the pad functions that only change pad or panel state.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/xsys.h"
#include "lgblock/lgblock.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "setup/setup_initsts.h"
#include "setup/setup_paddisp.h"
#include "xpt_fixture.h"

namespace {

// Call log that the link stubs and bound handlers append to. It is a function-local static because
// they are captureless lambdas, turned into plain function pointers, and cannot reach the fixture
// object.
std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}
void note(const std::string& s) { calls().push_back(s); }

constexpr int kSet = 1;  // ME1's pad

// Drives the pad of ME1 through its real entry point, devAct_pnu_x_me_xpt_flxpad. Tests write
// button codes and page jumps straight into the engineering setup bytes, press buttons, then check
// the pad state bytes and the call log.
class XptFlxPadTest : public XptFixture {
 protected:
  void SetUp() override {
    XptFixture::SetUp();
    calls().clear();
    // Runs before the test body, so a handler that a test binds itself, such as the one for code
    // 147, comes after these.
    XptFlxPad_BindOwn();
    XptLinks& l = Xpt_Links();
    l.Macro_Register_Recall = [](int reg, int flag) { note("recall " + std::to_string(reg)); };
    // Logs the request and also passes it on to MacroCmdGen_XptPadPage, so a test can check the
    // resulting page as well as the call.
    l.MacroEventCmdSetXptPadPage = [](int set, int b) {
      note("pad page " + std::to_string(set) + " " + std::to_string(b));
      MacroCmdGen_XptPadPage(set, b);
    };
    // The mode is stored as well as logged, because the getter below must hand back what was last
    // set: PRE and POST are combined with the mode already in force.
    l.MacroAttachSetModeSet = [](int mode) {
      attach() = mode;
      note("attach " + std::to_string(mode));
    };
    l.MacroAttachSetModeGet = [] { return attach(); };
    l.devAct_Xpt_Shifh_off_All = [] { note("shift off all"); };
    attach() = 0;
    block_ = Lgblock_ConvMeToLgBlockNum_Xpt(kSet);
    // block_ indexes LgBlockConvDataTbl just below, so a failed lookup must end the set-up here.
    ASSERT_GE(block_, 0);
    LgBlockConvData& c = LgBlockConvDataTbl[block_];
    c.me = kSet;
    c.effMe = kSet;
    c.mainSub = 0;
    c.line = 255;
    // Every page of the set empty, home page 0, no page jumps, no free mode.
    for (int p = 0; p < 15; ++p)
      for (int s = 0; s < 15; ++s) {
        // 0xFFFF marks an empty slot. A page whose slots are all empty counts as unfilled, which
        // decides whether jumps, the page list and NEXT/PREV may land on it.
        Code(p, s, 0xFFFF);
        Jump(p, s, 255);
      }
    Eng()[55669 + kSet] = 0;
    Eng()[23003 + kSet] = 0;
    // b[0] holds the current page and b[1] the page list state: 0 closed, 1 open, 3 waiting for
    // the next push.
    Pad()->b[0] = 0;
    Pad()->b[1] = 0;
  }
  static int& attach() {
    static int mode;
    return mode;
  }
  // Stores a button code as two bytes, low byte first. A set takes 225 codes, 15 pages of 15
  // slots. Code(0, 1, 300) for set 1 writes 44 and 1 at 59306 + 2 * 226 = 59758.
  void Code(int page, int slot, uint16_t code) {
    uint8_t* p = Eng() + 59306 + 2 * (225 * kSet + 15 * page + slot);
    p[0] = uint8_t(code);
    p[1] = uint8_t(code >> 8);
  }
  // Page jumps use the same 15 by 15 layout as the codes but one byte each: Jump(6, 1, 3) for set
  // 1 lands at 89973 + 225 + 90 + 1 = 90289. The value 255 means no jump.
  void Jump(int page, int slot, int to) { Eng()[89973 + 225 * kSet + 15 * page + slot] = uint8_t(to); }
  InitStsXpt_t* Pad() { return InitStatus_GetXpt2(kSet, "test"); }
  // Sends one event with the button in `number` and the press kind as a 32-bit integer in `value`.
  // The node is null, so the block can only come from the event.
  void Press(int b, int kind) {
    LG_EV_MESSAGE ev{};
    ev.block = uint8_t(block_);
    ev.number = uint16_t(b);
    int32_t v = kind;
    memcpy(ev.value, &v, sizeof v);
    devAct_pnu_x_me_xpt_flxpad(nullptr, &ev, nullptr, 0);
  }
  void Click(int b) {
    Press(b, LG_PRESS_PUSH);
    Press(b, LG_PRESS_RELEASE);
  }
  int block_ = -1;
};

// Checks both function tables for duplicate codes, end rows and sampled press masks, and that an
// index out of range yields row 0 plus a log line.
TEST_F(XptFlxPadTest, Tables) {
  std::set<int> codes;
  for (int i = 0; i < kXptMeFuncRows; ++i) {
    const XptFlxPadFunc_t* r = Pnlmain_GetXpt_FlxPad_MeFuncTbl(i);
    EXPECT_TRUE(codes.insert(r->code).second) << "code " << r->code << " twice";
  }
  EXPECT_EQ(kPadEnd, Pnlmain_GetXpt_FlxPad_MeFuncTbl(154)->code);
  EXPECT_EQ(kPadEmpty, Pnlmain_GetXpt_FlxPad_MeFuncTbl(153)->code);
  EXPECT_EQ(0u, codes.count(151) + codes.count(152) + codes.count(155));
  struct MaskCase {
    int code;
    uint16_t mask;
  };
  // The mask lists the press kinds a function reacts to. Code 148 has 0x6, hold and release
  // without push, which SetupCopy depends on.
  const MaskCase masks[] = {{0, kPadR},          {1, kPadP}, {5, kPadP | kPadR}, {16, kPadP | kPadR | kPadD},
                            {28, kPadP | kPadR}, {46, 0xB},  {61, 0x3},          {127, kPadP},
                            {139, kPadR},        {148, 0x6}, {153, 0x9},         {0xFFFF, kPadP}};
  for (const MaskCase& m : masks)
    for (int i = 0; i < kXptMeFuncRows; ++i) {
      if (Pnlmain_GetXpt_FlxPad_MeFuncTbl(i)->code != m.code) continue;
      EXPECT_EQ(m.mask, Pnlmain_GetXpt_FlxPad_MeFuncTbl(i)->mask) << "code " << m.code;
    }

  std::set<int> free_codes;
  // Indexed by bus number 1 to 4. Four buses of 117 rows make 468, which is why the end row is
  // expected at index 468.
  int rows_of_bus[5] = {};
  for (int i = 0; i < kXptFreeFuncRows; ++i) {
    const XptFlxPadFreeFunc_t* r = Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(i);
    EXPECT_TRUE(free_codes.insert(r->code).second) << "free code " << r->code << " twice";
    ++rows_of_bus[r->bus];
  }
  EXPECT_EQ(kPadEnd, Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(468)->code);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(117, rows_of_bus[k]) << "bus " << k;
  struct FreeCase {
    int code, group, bus;
    uint16_t mask;
  };
  const FreeCase free_cases[] = {
      {16, XFG_DELEG, 1, 0xB},      {46, XFG_DELEG, 2, 0xB},       {512, XFG_DELEG, 1, 0xB},
      {535, XFG_DELEG, 4, 0xB},     {550, XFG_DELEG, 3, 0xB},      {561, XFG_DELEG, 4, 0x3},
      {754, XFG_DELEG, 1, 0x3},     {765, XFG_DELEG, 4, 0xB},      {845, XFG_DELEG, 4, 0x3},
      {38, XFG_UTIL_DELEG, 1, 0x3}, {865, XFG_UTIL_DELEG, 4, 0x3}, {127, XFG_XPT_HOLD, 2, 0x1},
      {125, XFG_REENTRY, 4, 1},     {158, XFG_AUX_MIX, 4, 1},      {154, XFG_IMG_BTN, 4, 0x9},
      {162, XFG_KEY, 4, 0x3},
  };
  for (const FreeCase& c : free_cases) {
    // Records that the row exists, so a code missing from the table fails the test instead of
    // skipping its checks.
    bool found = false;
    for (int i = 0; i < kXptFreeFuncRows; ++i) {
      const XptFlxPadFreeFunc_t* r = Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(i);
      if (r->code != c.code) continue;
      found = true;
      EXPECT_EQ(c.group, r->group) << c.code;
      EXPECT_EQ(c.bus, r->bus) << c.code;
      EXPECT_EQ(c.mask, r->mask) << c.code;
    }
    EXPECT_TRUE(found) << c.code;
  }

  testutil::SyslogCapture::Clear();
  xsys_set_sink(testutil::SyslogCapture::sink);
  EXPECT_EQ(Pnlmain_GetXpt_FlxPad_MeFuncTbl(0), Pnlmain_GetXpt_FlxPad_MeFuncTbl(155));
  EXPECT_EQ(Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(0), Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl(-1));
  EXPECT_EQ(1, LogCount("Pnlmain_GetXpt_FlxPad_MeFuncTbl : func_no=155 Over"));
  EXPECT_EQ(1, LogCount("Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl"));
  EXPECT_TRUE(testutil::SyslogCapture::Has("Pnlmain_GetXpt_FlxPad_FreeAsgn_BusSelect_Tbl : bank=-1 Over", 3));
  xsys_set_sink(nullptr);
}

// Button b reads slot 0 (b 0), 13 and 14 (b 1, 2), 1..12 (b 3..14).
TEST_F(XptFlxPadTest, SlotsAndMacroCodes) {
  // Codes from 256 up recall macro register code - 255, so slot s recalls register s + 1. Button 1
  // reads slot 13 and must therefore log "recall 14".
  for (int s = 0; s < 15; ++s) Code(0, s, uint16_t(256 + s));
  const int slot_of[15] = {0, 13, 14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (int b = 0; b < 16; ++b) Press(b, LG_PRESS_PUSH);
  std::vector<std::string> want;
  for (int b = 0; b < 15; ++b) want.push_back("recall " + std::to_string(slot_of[b] + 1));
  EXPECT_EQ(want, calls()) << "button 15 ignored";

  // Code 300 recalls register 45 on push; its release still jumps.
  calls().clear();
  Code(0, 0, 300);
  Jump(0, 0, 4);
  // Page 4 needs one filled slot, since a jump to an empty page does not land there.
  Code(4, 0, 149);
  Press(0, LG_PRESS_RELEASE);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(4, Pad()->b[0]);
  Pad()->b[0] = 0;
  Press(0, LG_PRESS_PUSH);
  EXPECT_EQ(std::vector<std::string>{"recall 45"}, calls());
  EXPECT_EQ(0, Pad()->b[0]) << "a push jumps no page";
}

TEST_F(XptFlxPadTest, HomeAndPageJump) {
  Eng()[55669 + kSet] = 6;
  Code(0, 0, 0);  // HOME
  Jump(0, 0, 3);
  // Page 3 is filled so that the jump on the HOME button would be possible; ending on page 6 then
  // shows that HOME takes precedence over it.
  Code(3, 0, 149);
  Code(6, 0, 149);
  Pad()->b[0] = 0;
  Press(0, LG_PRESS_PUSH);
  EXPECT_EQ(0, Pad()->b[0]) << "HOME acts on release only";
  Press(0, LG_PRESS_RELEASE);
  EXPECT_EQ(6, Pad()->b[0]) << "HOME, no page jump";

  struct Case {
    const char* what;
    int jump, want;
  };
  const Case cases[] = {
      {"jump to a page", 3, 3}, {"jump to an empty page", 5, 6}, {"no jump", 255, 6}, {"jump beyond the pages", 20, 6}};
  for (const Case& c : cases) {
    Pad()->b[0] = 6;
    Code(6, 1, 0xFFFF);  // the empty slot's no-operation row
    // Button 3 reads slot 1, and the pad stands on page 6, which is also the home page. A jump
    // that is refused therefore leaves 6.
    Jump(6, 1, c.jump);
    Click(3);
    EXPECT_EQ(c.want, Pad()->b[0]) << c.what;
  }
  Pad()->b[0] = 40;  // a stored page beyond 14 reads as the home page
  // Page 40 is read as home page 6, so the jump of slot 1 there applies. It has to be set again
  // because the last case left 20 in it.
  Jump(6, 1, 3);
  Click(3);
  EXPECT_EQ(3, Pad()->b[0]);
}

// Walks b[1] through its states: PREV and NEXT held together give 3, the next push gives 1, and
// choosing a filled page gives 0. In the list, button n stands for page n - 1.
TEST_F(XptFlxPadTest, PageListStateMachine) {
  Code(0, 13, 150);  // PREV on button 1
  Code(0, 14, 149);  // NEXT on button 2
  Code(13, 0, 5);
  // Page 14 is filled so that button 15, which would stand for it, is seen to be ignored for its
  // number and not because the page is empty.
  Code(14, 0, 5);
  Press(2, LG_PRESS_PUSH);
  Press(1, LG_PRESS_PUSH);
  EXPECT_EQ(3, Pad()->b[1]);
  // b[26] and b[27] must be back at 0 once the two-button press has been taken.
  EXPECT_EQ(0, Pad()->b[26] + Pad()->b[27]);
  Press(1, LG_PRESS_RELEASE);
  EXPECT_EQ(3, Pad()->b[1]) << "only a push enters the list";
  Press(7, LG_PRESS_PUSH);
  EXPECT_EQ(1, Pad()->b[1]);
  Press(5, LG_PRESS_RELEASE);  // page 4: empty
  EXPECT_EQ(1, Pad()->b[1]);
  Press(15, LG_PRESS_RELEASE);
  EXPECT_EQ(1, Pad()->b[1]);
  Press(14, LG_PRESS_PUSH);
  EXPECT_TRUE(calls().empty());
  // A page is chosen on release. Button 14 stands for page 13, so b[0] becomes 13 and the list
  // closes.
  Press(14, LG_PRESS_RELEASE);
  EXPECT_EQ(std::vector<std::string>{"pad page 1 14"}, calls());
  EXPECT_EQ(13, Pad()->b[0]);
  EXPECT_EQ(0, Pad()->b[1]);

  Pad()->b[1] = 1;
  Click(0);
  EXPECT_EQ(0, Pad()->b[1]) << "button 0 leaves the list";
  EXPECT_EQ(13, Pad()->b[0]);

  Pad()->b[0] = 0;
  // TOP LIST opens the list directly in state 1 on its release, without the waiting state 3 of the
  // two-button way.
  Code(0, 0, 139);  // TOP LIST
  Press(0, LG_PRESS_PUSH);
  EXPECT_EQ(0, Pad()->b[1]);
  Press(0, LG_PRESS_RELEASE);
  EXPECT_EQ(1, Pad()->b[1]);
}

// Both searches skip empty pages and wrap round. The home page is a valid result even when empty:
// with only page 5 filled and home page 0, both directions lead from 5 to 0.
TEST_F(XptFlxPadTest, NextAndPreviousPage) {
  struct Case {
    const char* what;
    std::vector<int> filled;
    int home, current, next, prev;
  };
  const Case cases[] = {
      {"neighbours", {2, 5, 9}, 0, 5, 9, 2},
      {"next wraps to the first", {2, 5, 9}, 2, 9, 2, 5},
      {"from 14", {3, 7}, 3, 14, 3, 7},
      {"page 0, nothing after: home", {}, 4, 0, 4, 4},
      {"prev wraps from the top", {8}, 8, 2, 8, 8},
      {"next wraps to the home page 0", {5}, 0, 5, 0, 0},
      {"prev never wraps to 0", {0}, 6, 0, 6, 6},
  };
  NODE_BODY node{};
  node.block = block_;
  for (const Case& c : cases) {
    // Clearing slot 0 is enough to empty the pages between cases, because the cases fill that slot
    // alone.
    for (int p = 0; p < 15; ++p) Code(p, 0, 0xFFFF);
    for (int p : c.filled) Code(p, 0, 149);
    Eng()[55669 + kSet] = uint8_t(c.home);
    Pad()->b[0] = uint8_t(c.current);
    EXPECT_EQ(c.next, getXpt_FlxPad_Me_NextPage(&node, Pad())) << c.what;
    EXPECT_EQ(c.prev, getXpt_FlxPad_Me_PrevPage(&node, Pad())) << c.what;
  }
}

TEST_F(XptFlxPadTest, UtilityMode) {
  // The assignment takes two bytes per row and eight per set; 11 stands for the DME utility. In
  // utility mode the row's two buttons then choose the DME utility mode, button 4 giving 0 and
  // button 5 giving 1.
  Eng()[93136 + 8 * kSet + 2 * 1] = 11;  // row 1 (buttons 4 and 5) is the DME utility
  Code(0, 0, 147);                       // UTIL MODE on button 0
  Code(0, 1, 300);                       // button 3: a macro code
  Pnlmain_SetUtilMode(kSet, 1);
  // Button 0 is recorded as the one that entered utility mode. Its code 147 must still be
  // dispatched, or the mode could not be left from the pad.
  Pnlmain_SetUtilBtn(kSet, 0);
  Press(5, LG_PRESS_PUSH);
  EXPECT_EQ(1, Pnlmain_GetDMEUtilMode(kSet));
  Press(4, LG_PRESS_PUSH);
  EXPECT_EQ(0, Pnlmain_GetDMEUtilMode(kSet));
  Press(3, LG_PRESS_PUSH);
  EXPECT_TRUE(calls().empty()) << "other buttons do nothing";
  Eng()[93136 + 8 * kSet + 2 * 1] = 3;
  Press(5, LG_PRESS_PUSH);
  EXPECT_EQ(0, Pnlmain_GetDMEUtilMode(kSet)) << "no DME utility row";
  static int util_presses;
  // The counter is static so the captureless handler can reach it, and is reset here because it
  // outlives a single run of the test.
  util_presses = 0;
  XptFlxPad_BindMe(
      147, [](NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int, int) { ++util_presses; }, nullptr);
  Press(0, LG_PRESS_PUSH);
  EXPECT_EQ(1, util_presses) << "the UTIL MODE button itself acts";
}

TEST_F(XptFlxPadTest, FreeModeTableFirst) {
  XptFlxPad_BindFree(
      XFG_DELEG, 1, [](NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int f) { note("free " + std::to_string(f)); },
      nullptr);
  XptFlxPad_BindMe(
      16, [](NODE_BODY*, LG_EV_MESSAGE*, InitStsXpt_t*, int, int f, int) { note("me " + std::to_string(f)); }, nullptr);
  Eng()[55669 + kSet] = 2;
  Code(2, 0, 149);
  Code(0, 0, 16);
  Code(0, 1, 0);
  Press(0, LG_PRESS_PUSH);
  // Value 2 puts the key rows in free mode. The same button with code 16 went to the ME handler
  // before this line and must now go to the free handler.
  Eng()[23003 + kSet] = 2;
  Press(0, LG_PRESS_PUSH);
  Press(3, LG_PRESS_RELEASE);  // code 0 has no free row: the ME table's HOME
  EXPECT_EQ((std::vector<std::string>{"me 16", "free 16"}), calls());
  EXPECT_EQ(2, Pad()->b[0]);
}

TEST_F(XptFlxPadTest, PadStateFunctions) {
  const int codes[] = {12, 132, 133, 134, 135, 133};
  for (int i = 0; i < 6; ++i) Code(0, i == 0 ? 0 : i + 0, uint16_t(codes[i]));
  Code(0, 0, 12);
  Code(0, 1, 132);
  Code(0, 2, 133);
  Code(0, 3, 134);
  Code(0, 4, 135);
  Press(0, LG_PRESS_PUSH);
  EXPECT_EQ(2, Pad()->b[2]) << "display mode 3";
  // Listed in button order: codes 132, 133, 134 and 135 on buttons 3 to 6 toggle b[15], b[16],
  // b[13] and b[14].
  const uint8_t before[4] = {Pad()->b[15], Pad()->b[16], Pad()->b[13], Pad()->b[14]};
  for (int b = 3; b <= 6; ++b) Press(b, LG_PRESS_PUSH);
  EXPECT_EQ(!before[0], Pad()->b[15]);
  EXPECT_EQ(!before[1], Pad()->b[16]);
  EXPECT_EQ(!before[2], Pad()->b[13]);
  EXPECT_EQ(!before[3], Pad()->b[14]);
  Eng()[23003 + kSet] = 1;  // key rows in AUX mode: row 1 protect does nothing
  Press(3, LG_PRESS_PUSH);
  // Unchanged since the toggle above; a second toggle would have brought back the value in
  // before[0].
  EXPECT_EQ(!before[0], Pad()->b[15]);

  Code(0, 5, 129);  // INHIBIT SET on button 7
  // Inhibit setting lasts only while the button is held: the push sets the status and the release
  // clears it.
  Press(7, LG_PRESS_PUSH);
  EXPECT_EQ(kInhibitSetting, Inhibit_GetStatus());
  Press(7, LG_PRESS_RELEASE);
  EXPECT_EQ(0u, Inhibit_GetStatus());
}

TEST_F(XptFlxPadTest, PreAndPostMacro) {
  struct Step {
    const char* what;
    int key, kind;  // key 1 PRE, 2 POST
    int attach, held, only;
  };
  // The attach mode is 4 for PRE, 2 for POST and 6 for both, while `held` uses bit 1 for PRE and
  // bit 2 for POST. macro_only is set only while both are held, and releasing one key falls back
  // to the other's mode.
  const Step steps[] = {
      {"PRE push", 1, LG_PRESS_PUSH, 4, 1, 0},
      {"POST push too", 2, LG_PRESS_PUSH, 6, 3, 1},
      {"PRE released: POST stays", 1, LG_PRESS_RELEASE, 2, 2, 0},
      {"POST released", 2, LG_PRESS_RELEASE, 0, 0, 0},
      {"POST push", 2, LG_PRESS_PUSH, 2, 2, 0},
      {"POST released again", 2, LG_PRESS_RELEASE, 0, 0, 0},
  };
  for (const Step& s : steps) {
    if (s.key == 1)
      devAct_MacroPreSet(s.kind);
    else
      devAct_MacroPostSet(s.kind);
    EXPECT_EQ(s.attach, attach()) << s.what;
    EXPECT_EQ(s.held, Pnlmain_GetPrePost_Sel_Check()) << s.what;
    EXPECT_EQ(s.only, InitStatus_GetLd()->macro_only) << s.what;
  }
  // Mode 5 is none of the values PRE and POST produce, so a PRE push must not overwrite it.
  attach() = 5;
  devAct_MacroPreSet(LG_PRESS_PUSH);
  EXPECT_EQ(5, attach()) << "another attach mode is kept";
  EXPECT_EQ(3, std::count(calls().begin(), calls().end(), "shift off all"));
}

TEST_F(XptFlxPadTest, SetupCopy) {
  Code(0, 0, 148);
  Code(0, 1, 777);
  Press(0, LG_PRESS_PUSH);
  EXPECT_EQ(255, Pnlmain_GetFlxPad_Me_Setup_CopyFrom()) << "hold and release only";
  // The hold marks the pad's own set as the copy source; 255 means none is chosen.
  Press(0, LG_PRESS_HOLD);
  EXPECT_EQ(kSet, Pnlmain_GetFlxPad_Me_Setup_CopyFrom());
  // Copies the button codes of set 1 to set 4, so the 777 in page 0, slot 1 turns up at the same
  // place there.
  FlxPad_Me_Setup_Copy_Exec(kSet, 4);
  EXPECT_EQ(777, pnlStup_GetXptFlexBtnAsn(4, 0, 1));
  FlxPad_Me_Setup_Copy_Exec(kSet, 14);  // no such set: nothing
  // A source set that does not exist is refused too, leaving the codes copied to set 4 in place.
  FlxPad_Me_Setup_Copy_Exec(200, 4);
  EXPECT_EQ(777, pnlStup_GetXptFlexBtnAsn(4, 0, 1));
  Press(0, LG_PRESS_RELEASE);
  EXPECT_EQ(255, Pnlmain_GetFlxPad_Me_Setup_CopyFrom());
  EXPECT_EQ(255, Pnlmain_GetFlxPad_Me_Setup_CopyTo());
}

}  // namespace
