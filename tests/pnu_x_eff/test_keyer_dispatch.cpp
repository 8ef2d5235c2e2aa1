// Keyer modules: dispatch, pages, keyer mode, delegation and auto link.
#include <gtest/gtest.h>

#include "keyer_fixture.h"

using namespace keyer_test;

namespace {
// Presses keyer module buttons through the fixture and checks the handler code, button page, keyer
// mode, delegation or menu page that follows. Tests on KeyerDispatch swap the table's handlers for
// a recorder, so they see which code a press reaches while the handlers' own effects stay out.
// Tests on KeyerFixture run the real handlers and read the state back. Device state is written
// into the engine bytes or fed as replies, and has to be in place before the press that depends on
// it.
std::vector<int>& handled() {
  static std::vector<int> v;
  return v;
}
void record(NODE_BODY*, LG_EV_MESSAGE*, int code) { handled().push_back(code); }
}  // namespace

// Every handler of the function table replaced by a recorder, masks kept.
class KeyerDispatch : public KeyerFixture {
 protected:
  void SetUp() override {
    KeyerFixture::SetUp();
    handled().clear();
    // Empty rows stay empty, so a code without a handler still yields -1 from Dispatched() and
    // does not turn up as a recorded call.
    for (KeyerFunc& f : Keyer_PNU_X_Free_Assigne_Tbl)
      if (f.fn) f.fn = record;
  }
  // What one press dispatched (-1 nothing).
  int Dispatched(int number) {
    handled().clear();
    Press(number);
    return handled().empty() ? -1 : handled().back();
  }
};

TEST_F(KeyerDispatch, FunctionTableHoldsEveryDefaultRowAndNoOther) {
  // Puts the real handlers back over the recorders from SetUp(), which the pointer comparisons
  // below need.
  devAct_PNU_X_KEYER_DevButton_Tbl_Init();
  int rows = 0;
  for (int code = 0; code < kKeyerCodes; ++code) rows += Keyer_PNU_X_Free_Assigne_Tbl[code].fn != nullptr;
  EXPECT_EQ(60, rows);
  // Codes beyond 192 have their rows too (the table spans 0..230).
  EXPECT_EQ(devAct_PNU_X_keyer_etc, Keyer_PNU_X_Free_Assigne_Tbl[229].fn);
  EXPECT_EQ(devAct_PNU_X_keyer_dme, Keyer_PNU_X_Free_Assigne_Tbl[215].fn);
  EXPECT_EQ(1, Keyer_PNU_X_Free_Assigne_Tbl[230].mask);
  EXPECT_EQ(nullptr, Keyer_PNU_X_Free_Assigne_Tbl[31].fn);
}

TEST_F(KeyerDispatch, AssignableButtonsFollowThePageAndTheKeyerMode) {
  Deleg(1, 2);
  EXPECT_EQ(32, Dispatched(0x130));  // page 0: LUM key
  // The recorder stands in for the page key's handler, so the test stores the page and reloads the
  // buttons itself; storing alone does not change what they dispatch.
  Pnlmain_Setkeyer_assign_shift(0, 1, 2, 1);
  devAct_PNU_X_keyer_shift_toggle(0, 1, 2);
  EXPECT_EQ(48, Dispatched(0x130));  // page 1: matte fill
  Pnlmain_Setkeyer_assign_shift(0, 1, 2, 2);
  devAct_PNU_X_keyer_shift_toggle(0, 1, 2);
  EXPECT_EQ(-1, Dispatched(0x134));  // page 2: code 255
  EXPECT_EQ(230u, devAct_PNU_X_KEYER_DevButton_Tbl_Func(0, 31));
  EXPECT_EQ(65, Dispatched(0x130));

  // Transition mode: the assignable buttons and MORE do nothing.
  Go("PNU_X_KEYER@KEY@TRA_M");
  EXPECT_EQ(-1, Dispatched(0x130));
  EXPECT_EQ(-1, Dispatched(0x187));
  // A press there takes the keyer mode from the ME's main transition.
  Answer({1, 0x91, 0x00, 1, 0, 0, 32});  // DME wipe
  EXPECT_EQ(16, Dispatched(0x110));
  EXPECT_EQ(4, KeyerModeFnc[0]);
  Answer({1, 0x91, 0x00, 1, 0, 0, 4});  // wipe
  Keyer_PNU_X_Free_Assigne_Tbl[17].mask = 1;  // a key-mode-only row
  // The mode is updated even though mask 1 keeps code 17 from running: the wipe takes it from 4 to
  // 2.
  EXPECT_EQ(-1, Dispatched(0x111));
  EXPECT_EQ(2, KeyerModeFnc[0]);
  Answer({1, 0x91, 0x00, 1, 0, 0, 2});  // mix: the mode stays
  EXPECT_EQ(16, Dispatched(0x110));
  EXPECT_EQ(2, KeyerModeFnc[0]);
  // Outside transition mode the keyer mode is 1 again.
  Go("PNU_X_KEYER@KEY@KEY_M");
  EXPECT_EQ(65, Dispatched(0x130));
  EXPECT_EQ(1, KeyerModeFnc[0]);
  // An inhibited module takes nothing.
  Eng()[93413] = 1;
  EXPECT_EQ(-1, Dispatched(0x130));
}

TEST_F(KeyerFixture, WipeDmeModeTable) {
  int pgm_out = 0;
  // Static, so the lambda reaches it without a capture and fits a plain function pointer. It is
  // aimed in a separate statement because a static initializer would run only once.
  static int* mode;
  mode = &pgm_out;
  CmdCtrlSlots_Get().xptTally_getPgmOutMode = [](int) { return *mode; };
  struct Row {
    const char* what;
    int clip, pgm, next_a, type, half, expect;
  };
  const Row rows[] = {
      {"wipe", 0, 0, 0, 4, 0, 36},
      {"DME wipe", 0, 0, 0, 32, 0, 37},
      {"mix", 0, 0, 0, 2, 0, 0},
      {"clip transition running", 1, 0, 0, 4, 0, 0},
      {"program out 4, background not next", 0, 4, 0, 4, 0, 0},
      {"program out 1, background next", 0, 1, 1, 32, 0, 37},
      {"sub half", 0, 0, 0, 4, 1, 36},
  };
  for (const Row& r : rows) {
    // The last row depends on this: it fills half 1 and expects 0 from half 0, which would
    // otherwise still hold type 32 from the row before.
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    pgm_out = r.pgm;
    const uint8_t sel = uint8_t(r.half + 1);
    Answer({2, 0x9A, 0x00, sel, uint8_t(r.clip)});
    Answer({2, 0x90, 0x00, sel, uint8_t(r.next_a), 0, 0});
    Answer({2, 0x91, 0x00, sel, 0, 0, uint8_t(r.type)});
    EXPECT_EQ(r.expect, devAct_PNU_X_KEYER_getWipeDME_Mode(2, r.half)) << r.what;
    EXPECT_EQ(0, devAct_PNU_X_KEYER_getWipeDME_Mode(2, 1 - r.half)) << r.what << ": the other half";
  }
  // MEs run from 0 to 5, so 6 is the first one out of range and reads as no wipe.
  EXPECT_EQ(0, devAct_PNU_X_KEYER_getWipeDME_Mode(6, 0));
}

TEST_F(KeyerFixture, PageKeyCyclesThePagesUnlessTheMeIsInhibited) {
  Deleg(1, 2);
  // Codes of button 0x130 on pages 1, 2 and 0 in that order: the key starts on page 0, and the
  // third press wraps round.
  const uint32_t codes[] = {48, 65, 32};
  for (uint32_t c : codes) {
    Pnlmain_SetPNU_X_knob_dele(0, 1, 2, 5);
    Press(0x137);
    EXPECT_EQ(c, devAct_PNU_X_KEYER_DevButton_Tbl_Func(0, 24));
    EXPECT_EQ(23, Pnlmain_GetPNU_X_knob_dele(0, 1, 2)) << "no knob page after the page key";
  }
  Press(0x137, kRelease);
  EXPECT_EQ(0, Pnlmain_Getkeyer_assign_shift(0, 1, 2)) << "only a push turns the page";
  Eng()[kMeEnableAt + 1] = 2;  // ME 1 delegation-inhibited
  Pnlmain_SetPNU_X_knob_dele(0, 1, 2, 5);
  Press(0x137);
  EXPECT_EQ(0, Pnlmain_Getkeyer_assign_shift(0, 1, 2));
  EXPECT_EQ(5, Pnlmain_GetPNU_X_knob_dele(0, 1, 2));
  Eng()[kMeEnableAt + 1] = 1;

  // Key 2's page is 1 while the buttons show page 0: the release of its
  // delegation button puts page 1 back before the handler runs.
  Pnlmain_Setkeyer_assign_shift(0, 1, 2, 1);
  EXPECT_EQ(32u, devAct_PNU_X_KEYER_DevButton_Tbl_Func(0, 24));
  Press(0x112, kRelease);
  EXPECT_EQ(48u, devAct_PNU_X_KEYER_DevButton_Tbl_Func(0, 24));
}

TEST_F(KeyerFixture, SetTblStoresOnlyInsideTheItem) {
  // The highest index accepted in each position: the first two run to 3, the third to 39. The
  // refusals that follow each step one past a single limit and write one log line.
  EXPECT_TRUE(devAct_PNU_X_KEYER_DevButton_Sel_Tbl_SetTbl(3, 3, 39, 1, 27));
  const int before = LogCount("devAct_PNU_X_KEYER_DevButton_Sel_Tbl_SetTbl");
  EXPECT_FALSE(devAct_PNU_X_KEYER_DevButton_Sel_Tbl_SetTbl(4, 0, 0, 1, 27));
  EXPECT_FALSE(devAct_PNU_X_KEYER_DevButton_Sel_Tbl_SetTbl(0, 4, 0, 1, 27));
  EXPECT_FALSE(devAct_PNU_X_KEYER_DevButton_Sel_Tbl_SetTbl(0, 0, 40, 1, 27));
  EXPECT_EQ(before + 3, LogCount("devAct_PNU_X_KEYER_DevButton_Sel_Tbl_SetTbl"));
}

// Delegation: each step (press, ME protect settings) and the state after.
TEST_F(KeyerFixture, DelegationButtons) {
  struct Step {
    const char* what;
    int number, kind, inhibited_me;
    int me, key, tran, hold;
    const char* node;  // the child KEY selects
  };
  Deleg(0, 0);
  // The first step picks this up: pressing ME 2 brings back transition 3 and with it the TRA_S_M
  // node.
  GinitSts_tranDeleSet(2, 0, InitStatus_Global(), 3);
  // Steps build on each other, so their order matters. A key button gives tran 0 and KEY_M while
  // hold is 0, but tran 2 with the transition node kept while hold is 1 or 2. An inhibited ME
  // refuses the ME and key buttons, yet the main key transition button still works on it.
  const Step steps[] = {
      {"ME 2 with its sub key transition", 0x102, kPush, -1, 2, 0, 3, 0, "TRA_S_M"},
      {"ME 3 inhibited", 0x103, kPush, 3, 2, 0, 3, 0, "TRA_S_M"},
      {"key 3 without a hold", 0x113, kPush, -1, 2, 3, 0, 0, "KEY_M"},
      {"main key transition on an inhibited ME", 0x106, kPush, 2, 2, 3, 1, 1, "TRA_M"},
      {"key 2 while it is held", 0x112, kPush, -1, 2, 2, 2, 1, "TRA_M"},
      {"release of the key transition", 0x106, kRelease, -1, 2, 2, 2, 0, "TRA_M"},
      {"key on an inhibited ME", 0x114, kPush, 2, 2, 2, 2, 0, "TRA_M"},
      {"sub key transition", 0x107, kPush, -1, 2, 2, 3, 2, "TRA_S_M"},
      {"key 5 after the hold", 0x115, kPush, -1, 2, 5, 2, 2, "TRA_S_M"},
  };
  for (const Step& s : steps) {
    // All six bytes are rewritten at each step, so an inhibition lasts for one step; -1 matches no
    // ME and frees them all.
    for (int m = 0; m < 6; ++m) Eng()[kMeEnableAt + m] = m == s.inhibited_me ? 2 : 1;
    Press(s.number, s.kind);
    Field();
    EXPECT_EQ(s.me, Pnlmain_GetKeyerControlMe(0)) << s.what;
    EXPECT_EQ(s.key, Keyer_DelegKey(0)) << s.what;
    EXPECT_EQ(s.tran, Keyer_TranDele(0)) << s.what;
    EXPECT_EQ(s.hold, Keyer_TransHold(0)) << s.what;
    EXPECT_EQ(s.node, Selected("PNU_X_KEYER@KEY")) << s.what;
  }
}

TEST_F(KeyerFixture, AutoLinkMovesOnlyLinkedModulesOfAFreeMe) {
  const int flags[4] = {1, 0, 1, 0};
  for (int m = 0; m < 4; ++m) Pnlmain_SetKeyerAutoLink(m, flags[m]);
  Pnlmain_SetKeyerControlMe(1, 4);
  Pnlmain_Setkeyer_assign_shift(0, 3, 5, 2);
  PNU_X_keyer_auto_link(3, 5);
  EXPECT_EQ(3, Pnlmain_GetKeyerControlMe(0));
  EXPECT_EQ(5, GinitSts_keyDeleGet(0, 3));
  EXPECT_EQ(3, Pnlmain_GetKeyerControlMe(2));
  EXPECT_EQ(5, GinitSts_keyDeleGet(2, 3));
  EXPECT_EQ(4, Pnlmain_GetKeyerControlMe(1));
  EXPECT_EQ(0, GinitSts_keyDeleGet(1, 3));
  // The node moves are queued for the blocks' next dispatch.
  const std::vector<std::pair<int, std::string>> queued = {{117, "PNU_X_KEYER@KEY@KEY_M"},
                                                           {119, "PNU_X_KEYER@KEY@KEY_M"}};
  // Modules 0 and 2 queue on blocks 117 and 119, which is 117 plus the module number; the unlinked
  // 1 and 3 queue nothing.
  EXPECT_EQ(queued, operates());
  EXPECT_EQ("KEY_M", Selected("PNU_X_KEYER@KEY"));
  EXPECT_EQ(65u, devAct_PNU_X_KEYER_DevButton_Tbl_Func(0, 24)) << "the key's page follows";

  operates().clear();
  Eng()[kMeEnableAt + 3] = 2;
  PNU_X_keyer_auto_link(3, 1);
  Eng()[kMeEnableAt + 3] = 1;
  // ME 6 and key 8 each lie one past the end. Like the call for the inhibited ME 3 above, these
  // must leave module 0 on ME 3 key 5 and queue no move.
  PNU_X_keyer_auto_link(6, 0);
  PNU_X_keyer_auto_link(2, 8);
  EXPECT_EQ(3, Pnlmain_GetKeyerControlMe(0));
  EXPECT_EQ(5, GinitSts_keyDeleGet(0, 3));
  EXPECT_TRUE(operates().empty());
}

TEST_F(KeyerFixture, ProtectionChecks) {
  struct Row {
    int me, enable, inhibit, inh2dis;
  };
  // Enable byte 2: delegation inhibited (bit ME + 8); 0: protected (bit ME).
  const Row rows[] = {{0, 2, 1, 1}, {0, 0, 0, 1}, {5, 2, 1, 1}, {3, 1, 0, 0}};
  // The first check answers 1 for byte 2 alone, the second for both 2 and 0; byte 1 gives 0 in
  // both.
  for (const Row& r : rows) {
    Eng()[kMeEnableAt + r.me] = uint8_t(r.enable);
    EXPECT_EQ(r.inhibit, PNU_X_P_dele_inhibit_ck(r.me)) << r.me << "/" << r.enable;
    EXPECT_EQ(r.inh2dis, PNU_X_P_dele_inh2dis_ck(r.me)) << r.me << "/" << r.enable;
    Eng()[kMeEnableAt + r.me] = 1;
  }
  EXPECT_EQ(0, PNU_X_P_dele_inhibit_ck(6));
  EXPECT_EQ(0, PNU_X_P_dele_inh2dis_ck(-1));
}

TEST_F(KeyerFixture, DoubleClickOpensTheKeysMenuPage) {
  Deleg(0, 0);
  Press(0x115, kDouble);  // key 6 of ME 0
  Deleg(4, 0);
  Pnlmain_Setkeyer_assign_shift(0, 4, 0, 0);
  Press(0x132, kDouble);  // chroma key of ME 4, key 1
  Press(0x130, kDouble);  // LUM key
  EXPECT_EQ((std::vector<std::string>{"Page#182f.0", "Page#8111.1", "Page#8111.0"}), pages());
  Eng()[kMeEnableAt + 4] = 0;  // protected
  EXPECT_EQ(0, devAct_PNU_X_keyer_gui_menu_disp(Root(), 34));
  // Still the three pages from above: the refused call returned 0 and opened none.
  EXPECT_EQ(3u, pages().size());
}
