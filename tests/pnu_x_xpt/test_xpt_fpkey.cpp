// Key and macro pads of the Vuroz Ode: key selection and its delegation
// words, key transition types as macro cells, key snapshot requests,
// macro banks, event editing and the pause time entry.
#include <gtest/gtest.h>

#include "flex_fixture.h"
#include "slots/pnlcmd_slots.h"
#include "menu_if/pnlmacrocmd.h"
#include "pnu_x_xpt/xpt_fpkey.h"
#include "setup/setup_initsts.h"

using namespace flex_test;

namespace {

constexpr int kMe = 2;  // ME2's pad
// Indexed by key from 0. The codes overlap those of digits, PREV and NEXT, so the node a press is
// given decides what it means.
constexpr int kSel[8] = {0x400C, 0x4009, 0x4006, 0x4003, 0x400D, 0x400A, 0x4007, 0x4004};
constexpr const char* kRecall = "@PNU_X_ME_FLEX@KEY@RECALL";

// Turns request rows into text such as "{2 2 1 11}". A row whose first number is 0 counts as
// unused and is left out, so unused rows in the middle do not show.
std::string records(const int32_t (*r)[4], int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    if (r[i][0]) s += "{" + std::to_string(r[i][0]) + " " + std::to_string(r[i][1]) + " " + std::to_string(r[i][2]) +
                      " " + std::to_string(r[i][3]) + "}";
  return s;
}
std::vector<std::string>& images() {
  static std::vector<std::string> v;
  return v;
}
// Backs both ten-key range hooks, so a test can read what an action has written and the action
// reads it back on its next press.
PnlTkyRange_t& range() {
  static PnlTkyRange_t r;
  return r;
}
// Named switches that the hooks answer with. An unknown name reads as 0, and the returned
// reference lets a test assign to it.
int& flag(const char* name) {
  static std::map<std::string, int> m;
  return m[name];
}

class FpKeyTest : public FlexFixture {
 protected:
  void SetUp() override {
    FlexFixture::SetUp();
    SetUpPad(kMe, 1);
    XptFpKey_ResetForTest();
    PnlMacroCmd_ResetForTest();
    images().clear();
    range() = PnlTkyRange_t{};
    // The switches outlive a test, so they are put back to 0 here.
    for (const char* f : {"auto", "locked", "filled", "pause"}) flag(f) = 0;
    // No key current; key snapshot attributes 10 + key.
    GinitSts_Tr_key_delSet(InitStatus_Global(), kMe, 0, 0, 0);
    // A different attribute per key lets the expected records prove that it was looked up by key:
    // key index 1 gives 11, index 3 gives 13.
    for (int k = 0; k < 8; ++k) GinitSts_KeySS_attrSet(k, kMe, InitStatus_Global(), uint8_t(10 + k));
    PnlCmd_Links().PnlBuf_TenKeyRange = [](PnlTkyRange_t* out) { *out = range(); };
    PnlCmd_Links().PnlBuf_SetTenKeyRange = [](const PnlTkyRange_t* in) { range() = *in; };
    XptLinks& x = Xpt_Links();
    // The question itself is logged, so a test can tell a recall that asked first from one that
    // stopped before asking.
    x.K_SS_Region_SSisFilled = [](int me, int key, int reg) {
      calls().push_back("filled? " + std::to_string(me) + " " + std::to_string(key) + " " + std::to_string(reg));
      return flag("filled");
    };
    x.K_SS_SnapShot_recallMultRgn_Mac = [](LG_EV_MESSAGE*, const int32_t (*r)[4], int n) {
      calls().push_back("recall " + records(r, n));
    };
    x.K_SS_SnapShot_storeMultRgn = [](const int32_t (*r)[4], int n) { calls().push_back("store " + records(r, n)); };
    x.K_SS_SnapShot_recallUndoMultRgn = [](const int32_t (*r)[4], int n) {
      calls().push_back("undo " + records(r, n));
    };
    x.Pnlstatus_SetFlag_FlexKeyUndoFlash = [](int block, int on) {
      calls().push_back("key undo flash " + std::to_string(block) + " " + std::to_string(on));
    };
    // Keeps the nine bytes of the cell and stamps the generated record with its running number,
    // counted from 1 after images() is cleared. The send hook prints these stamps, so "send 2 1 2"
    // means one operation with both cells in the order they were built.
    x.mac_sp_generator_cmd_common = [](int block, const LG_EV_MESSAGE*, MacroGenRecord* out, const uint8_t* image) {
      images().push_back(std::to_string(block) + ": " + hex(image, 9));
      out->data[0][0] = uint8_t(images().size());
      return 1;
    };
    x.mac_sp_send_cmd_common = [](int count, const MacroGenRecord* records) {
      std::string s = "send " + std::to_string(count);
      // By append (GCC 12 at -O2 takes a literal plus a temporary string
      // for a copy past its end).
      for (int i = 0; i < count; ++i) s.append(" ").append(std::to_string(records[i].data[0][0]));
      calls().push_back(s);
      return 1;
    };
    x.MacroActionStsAutoInsert = [] { return flag("auto"); };
    x.MacroEventAppend = [] { calls().push_back("append"); };
    x.MacroEventMod = [] { calls().push_back("modify"); };
    x.Pnlstatus_SetFlag_LcdInsertFlash = [](int, int) { calls().push_back("insert flash"); };
    // Register 7 alone can be locked, and the next hook names it as the current one, so a lock is
    // seen only if the current register is the one asked about.
    x.Macro_Register_isLocked = [](int reg) { return reg == 7 ? flag("locked") : 0; };
    x.Macro_Region_GetCurRegNum = [] { return 7; };
    x.MacroEditSendModeOff = [] { calls().push_back("edit off"); };
    x.MacroEditOffRemakeTrack = [] { calls().push_back("remake"); };
    x.Macro_GetPauseTime = [] { return flag("pause"); };
    x.Macro_PauseSet_WkBuf = [](LG_EV_MESSAGE*, int v) { calls().push_back("pause " + std::to_string(v)); };
  }
  void TearDown() override {
    // These two slots were filled by this fixture, so it empties them itself before the base
    // fixture comes down.
    PnlCmd_Links().PnlBuf_TenKeyRange = nullptr;
    PnlCmd_Links().PnlBuf_SetTenKeyRange = nullptr;
    FlexFixture::TearDown();
  }
  // Calls the action directly with the node path it would have in the tree; no routing is
  // involved.
  void Select(int key, int kind) { Press(devAct_pnu_x_fp_key_to_Keysel, kRecall, kSel[key], kind); }
  // 3 is the key the selection started with, 1 a key added to it and 0 a key that is not current.
  int Deleg(int key) { return GinitSts_IsCrntKey_TrKeyDel(kMe, key, 0); }
  void InhibitKey(int key) {
    static const uint8_t kByte[8] = {2, 4, 6, 8, 16, 18, 20, 22};
    // The offset is base + 24 * ME + the key's byte: for key index 2 on ME 2 that is 17060 + 48 +
    // 6 = 17114. The key bytes are not evenly spaced, hence the table.
    Eng()[17060 + 24 * kMe + kByte[key]] = 1;
  }
};

TEST_F(FpKeyTest, KeySelectMakesOneKeyCurrentOrAddsKeysWhileAnotherIsHeld) {
  // With no other key held this replaces the selection; the next push arrives while this key is
  // down and so adds to it.
  Select(0, kPush);  // key 1 held
  Select(2, kPush);  // key 3 added
  EXPECT_EQ(3, Deleg(0));
  EXPECT_EQ(1, Deleg(2));
  Select(2, kRelease);
  // Once both keys are up the hold is over, and the next push starts a new selection with key 3 by
  // itself.
  Select(0, kRelease);
  Select(2, kPush);  // key 3 alone
  Select(2, kRelease);
  EXPECT_EQ(0, Deleg(0));
  EXPECT_EQ(3, Deleg(2));
  // An inhibited key is not selected; the release count stays sound.
  InhibitKey(5);
  Select(5, kPush);
  EXPECT_EQ(0, Deleg(5));
  // The refused push of key 6 was not released. Had it been counted as held, key 2 would have been
  // added beside key 3; instead it replaces it.
  Select(1, kPush);
  EXPECT_EQ(3, Deleg(1));
  EXPECT_EQ(0, Deleg(2));
}

TEST_F(FpKeyTest, DoubleClickOnAKeySelectOpensTheKeysPage) {
  // The two double clicks use the first and seventh keys, and their pages are logged in that
  // order.
  Select(0, kDouble);
  Select(6, kDouble);
  EXPECT_EQ((std::vector<std::string>{"Page#121f.0", "Page#163f.0"}), pages());
}

TEST_F(FpKeyTest, TransitionTypeBuildsOneCellPerCurrentKeyAndOneOperation) {
  Select(0, kPush);
  Select(2, kPush);
  Select(2, kRelease);
  Select(0, kRelease);
  // Two current keys give two cells that differ in the seventh byte, 0x20 plus the key index. The
  // third byte is the ME and the last the transition type, 02 for MIX.
  Press(devAct_pnu_x_fp_key_TrType_Mix, kRecall, 0x4002, kPush);
  const std::string b = std::to_string(block_) + ": ";
  EXPECT_EQ((std::vector<std::string>{b + "07 00 02 91 00 01 20 00 02", b + "07 00 02 91 00 01 22 00 02"}), images());
  EXPECT_EQ(std::vector<std::string>{"send 2 1 2"}, calls());

  // WIPE on a line that drives both programs; an inhibited current key is left out.
  images().clear();
  calls().clear();
  Line(kMe, 3);
  // Key 3 stays current while inhibited; it is skipped when the cells are built, so one cell for
  // key 1 remains.
  InhibitKey(2);
  Press(devAct_pnu_x_fp_key_TrType_Wipe, kRecall, 0x4001, kPush);
  EXPECT_EQ(std::vector<std::string>{b + "07 00 72 91 00 03 20 00 04"}, images());
  // Release and a delegation-inhibited ME build nothing.
  images().clear();
  Press(devAct_pnu_x_fp_key_TrType_DmeWipe, kRecall, 0x4000, kRelease);
  EXPECT_TRUE(images().empty());
  // The push does build a cell, again for key 1 alone, with 20 as the type; it was the release
  // before it that built nothing.
  Press(devAct_pnu_x_fp_key_TrType_DmeWipe, kRecall, 0x4000, kPush);
  EXPECT_EQ(std::vector<std::string>{b + "07 00 72 91 00 03 20 00 20"}, images());
}

TEST_F(FpKeyTest, KeySnapshotRequestsAddressTheCurrentKeys) {
  // No current key: the recall asks nothing and requests nothing.
  flag("filled") = 1;
  // The register would be reported as filled, so the empty log shows that the missing key
  // selection alone stops the recall before the question.
  Press(devAct_pnu_x_fp_key_Keyer_Recall, kRecall, 0x400B, kPush);
  EXPECT_TRUE(calls().empty());

  Select(1, kPush);
  Select(3, kPush);
  Select(3, kRelease);
  Select(1, kRelease);
  // Drops whatever the selection presses have logged, so the list below starts with the recall.
  calls().clear();
  // The recall asks about the register once, for the first current key, and then requests both
  // keys in one call. Rows are register, ME, key and attribute. Store asks nothing, and the undo
  // rows start with 1 in place of a register.
  Press(devAct_pnu_x_fp_key_Keyer_Recall, kRecall, 0x400B, kPush);  // register 2
  Press(devAct_pnu_x_fp_key_Keyer_Store, "@PNU_X_ME_FLEX@KEY@STORE", 0x4005, kPush);  // register 4
  Press(devAct_pnu_x_fp_key_Undo, kRecall, 0x3008, kPush);
  const std::string flash = "key undo flash " + std::to_string(block_) + " 1";
  EXPECT_EQ((std::vector<std::string>{"filled? 2 1 2", "recall {2 2 1 11}{2 2 3 13}", "store {4 2 1 11}{4 2 3 13}",
                                      "undo {1 2 1 11}{1 2 3 13}", flash}),
            calls());

  // Delete: the first current key's snapshot (kind 18 + key) on the ME's main half.
  Press(devAct_pnu_x_fp_key_Keyer_Delete, "@PNU_X_ME_FLEX@KEY@DELETE", 0x400B, kPush);
  // The last byte expected below is 18 + 1 = 19, or 0x13, for key index 1. Key index 3 is current
  // too but gets no packet.
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ("0a 00 a2 d3 81 02 02 02 40 03 00 13", Sent()[0]);
  flag("filled") = 0;  // an empty register is not deleted
  Press(devAct_pnu_x_fp_key_Keyer_Delete, "@PNU_X_ME_FLEX@KEY@DELETE", 0x400B, kPush);
  // Still the one packet from before.
  EXPECT_EQ(1u, sent().size());
}

TEST_F(FpKeyTest, KeyModeIsEnteredInItsStoreStateWhileKeyIsHeld) {
  // Pressed from the top of the tree, KEY goes straight to STORE, and its release has to be given
  // the STORE node because that is where the pad is by then.
  Press(devAct_pnu_x_fp_key_Down, "@PNU_X_ME_FLEX", 0x3000, kPush);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@KEY@STORE"));
  Press(devAct_pnu_x_fp_key_Up, "@PNU_X_ME_FLEX@KEY@STORE", 0x3000, kRelease);
  EXPECT_TRUE(Selected(kRecall));
  Press(devAct_pnu_x_fp_key_Del_Down, kRecall, 0x3009, kPush);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@KEY@DELETE"));
  Press(devAct_pnu_x_fp_key_Del_Up, "@PNU_X_ME_FLEX@KEY@DELETE", 0x3009, kRelease);
  EXPECT_TRUE(Selected(kRecall));
}

TEST_F(FpKeyTest, MacroModeRoutedThroughTheFlexTree) {
  // Route goes through the tree, so the actions have to be bound to its nodes first; the other
  // tests call them directly.
  XptFpKey_Bind();
  bool panel_edit = false;
  // The hook is a captureless lambda, so it reads the local switch through this static pointer,
  // aimed anew at the start of the test.
  static bool* edit;
  edit = &panel_edit;
  Xpt_Links().Macro_IsEditMode_Panel = [] { return int(*edit); };
  Route(0x3006, kPush);  // MACRO held: digits open registers for editing
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@MACRO@EDIT"));
  Route(0x4004, kPush);  // register 2 opened
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@MACRO@EXPANSE"));
  // The release goes to RECALL even though a digit has moved the pad from EDIT to EXPANSE in the
  // meantime.
  Route(0x3006, kRelease);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@MACRO@RECALL"));
  // While the panel edits a macro, MACRO keeps the pad where it is.
  Go("@PNU_X_ME_FLEX@MACRO@EXPANSE");
  panel_edit = true;
  Route(0x3006, kPush);
  // The release has to be ignored along with the push, or it would drop the pad to RECALL in the
  // middle of the edit.
  Route(0x3006, kRelease);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@MACRO@EXPANSE"));
  // EXIT still works with the panel edit on; just the MACRO key is held back.
  Tap(0x400C);  // EXIT
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@MACRO@RECALL"));
  // KEY held enters key mode in its store state.
  Route(0x3000, kPush);
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@KEY@STORE"));
  Route(0x3000, kRelease);
  EXPECT_TRUE(Selected(kRecall));
}

TEST_F(FpKeyTest, MacroBankEntryTakesTwoDigitsUpToTwentyFive) {
  const char* bs = "@PNU_X_ME_FLEX@MACRO@BANK_SEL";
  struct Case {
    int first, second;
    int bank;  // expected bank afterwards
  };
  // 26 and 30 exceed 25 and leave the bank as it was: 4 from the key pressed before the loop, then
  // 25 from the case before. The order of the cases therefore matters.
  const Case cases[] = {{2, 6, 4}, {0, 9, 9}, {2, 5, 25}, {3, 0, 25}};
  FP_MacroVurozOde* pad = pnu_x_FP_MacroVurozOde_getFP(block_);
  ASSERT_NE(nullptr, pad);
  // Sets the bank that the first refused entry must keep. It is also the first message in the list
  // below: kind 03, position 02, bank 04.
  Press(devAct_pnu_x_fp_macro_Bank01, "@PNU_X_ME_FLEX@MACRO", 0x300A + 4, kPush);
  for (const Case& c : cases) {
    Go("@PNU_X_ME_FLEX@MACRO@RECALL");
    Press(devAct_pnu_x_fp_macro_Banksel_at_macro, "@PNU_X_ME_FLEX@MACRO", 0x3024, kPush);
    EXPECT_TRUE(Selected(bs));
    // The first digit is the tens place and the second the units, so 0 9 is bank 9 and 2 5 is 25,
    // sent as 0x19.
    Press(devAct_pnu_x_fp_macro_banksel_num, bs, 0x4002 + c.first, kPush);
    Press(devAct_pnu_x_fp_macro_banksel_num, bs, 0x4002 + c.second, kPush);
    Press(devAct_pnu_x_fp_macro_FixBankSel, bs, 0x4000, kPush);
    EXPECT_EQ(c.bank, FP_BankSelector_getBank(&pad->bank)) << c.first << c.second;
    EXPECT_EQ(c.bank, GinitSts_MacroFlexBankIDGet(pnu_x_FP_LG_BLOCK_to_Index(block_))) << c.first << c.second;
    // A refused number closes the selection just as an accepted one does.
    EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@MACRO@RECALL")) << c.first << c.second;
  }
  // Every accepted bank goes to the menu as a macro bank of ME2's main half;
  // the refused 26 and 30 send nothing.
  EXPECT_EQ((std::vector<std::string>{"genmsg 11: 11 80 03 02 04", "genmsg 11: 11 80 03 02 09",
                                      "genmsg 11: 11 80 03 02 19"}),
            calls());
  // PREV and NEXT wrap at 0 and 25; direct bank keys reach 0..25.
  Press(devAct_pnu_x_fp_macro_NextBank, "@PNU_X_ME_FLEX@MACRO@RECALL", 0x400D, kPush);
  EXPECT_EQ(0, FP_BankSelector_getBank(&pad->bank));
  Press(devAct_pnu_x_fp_macro_PrevBank, "@PNU_X_ME_FLEX@MACRO@RECALL", 0x400C, kPush);
  EXPECT_EQ(25, FP_BankSelector_getBank(&pad->bank));
  // Direct keys count up from 0x300A, so bank 17 is 0x301B.
  Press(devAct_pnu_x_fp_macro_Bank01, "@PNU_X_ME_FLEX@MACRO", 0x300A + 17, kPush);
  EXPECT_EQ(17, FP_BankSelector_getBank(&pad->bank));
  // ... but not while the bank selection is open.
  Go(bs);
  Press(devAct_pnu_x_fp_macro_Bank01, "@PNU_X_ME_FLEX@MACRO", 0x300A + 3, kPush);
  EXPECT_EQ(17, FP_BankSelector_getBank(&pad->bank));
}

TEST_F(FpKeyTest, InsertAndModifyAreInertWithAutoInsertOrAllEvents) {
  const char* exp = "@PNU_X_ME_FLEX@MACRO@EXPANSE";
  // Presses insert and then modify on a cleared log. The lambda's return type is a plain vector,
  // so the caller gets a copy. Insert logs two entries and modify one, so three means both worked.
  auto both = [&] {
    calls().clear();
    Press(devAct_pnu_x_fp_macro_Event_ins_EXP, exp, 0x4003, kPush);
    Press(devAct_pnu_x_fp_macro_Event_mod_EXP, exp, 0x4004, kPush);
    return calls();
  };
  EXPECT_EQ((std::vector<std::string>{"insert flash", "append", "modify"}), both());
  flag("auto") = 1;
  EXPECT_TRUE(both().empty());
  flag("auto") = 0;
  // Switches all events on: the range becomes 1 to 99 and flag 0x400 is set. The same key switches
  // it off again below.
  Press(devAct_fp_macro_Event_all, exp, 0x4008, kPush);
  EXPECT_EQ(1, range().mcr_range_state);
  EXPECT_EQ(1, range().from);
  EXPECT_EQ(99, range().to);
  EXPECT_TRUE(PnlMacroCmd_GetFlag() & 0x400);
  EXPECT_TRUE(both().empty());
  Press(devAct_fp_macro_Event_all, exp, 0x4008, kPush);
  EXPECT_EQ(0, range().mcr_range_state);
  EXPECT_EQ(0, range().to);
  EXPECT_EQ(3u, both().size());
}

// The locked press must leave no trace at all: neither the edit mode nor the track is touched, and
// the pad stays in EXPANSE. Unlocked, the edit ends before the track is rebuilt, and the pad goes
// to RECALL.
TEST_F(FpKeyTest, StoreOnALockedRegisterIsInert) {
  Go("@PNU_X_ME_FLEX@MACRO@EXPANSE");
  flag("locked") = 1;
  Press(devAct_pnu_x_fp_macro_Event_Store_EXP, "@PNU_X_ME_FLEX@MACRO@EXPANSE", 0x400B, kPush);
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@MACRO@EXPANSE"));
  flag("locked") = 0;
  Press(devAct_pnu_x_fp_macro_Event_Store_EXP, "@PNU_X_ME_FLEX@MACRO@EXPANSE", 0x400B, kPush);
  EXPECT_EQ((std::vector<std::string>{"edit off", "remake"}), calls());
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@MACRO@RECALL"));
}

TEST_F(FpKeyTest, PauseTimeFitsItsFourCharacterField) {
  struct Case {
    int pause;
    const char* shown;
  };
  // Values are set to the right and padded with blanks; one too long for the field keeps its last
  // four digits, so 65535 shows as 5535.
  const Case cases[] = {{0, "   0"}, {30, "  30"}, {999, " 999"}, {1000, "1000"}, {65535, "5535"}};
  for (const Case& c : cases) {
    // Zeroed, with one byte beyond the four characters, so the text is terminated for the string
    // comparison.
    char out[5] = {};
    FpKey_FormatPause(c.pause, out);
    EXPECT_STREQ(c.shown, out) << c.pause;
  }
}

TEST_F(FpKeyTest, PauseShownAndConfirmedUnchangedIsSetAgain) {
  const char* pause = "@PNU_X_ME_FLEX@MACRO@PAUSE";
  Go("@PNU_X_ME_FLEX@MACRO@EXPANSE");
  flag("pause") = 30;
  // Opening the entry fills the field with the current time, so ENTER without typing confirms 30
  // and not an empty field.
  Press(devAct_fp_macro_Event_PauseTime_EXP, "@PNU_X_ME_FLEX@MACRO@EXPANSE", 0x4006, kPush);
  EXPECT_TRUE(Selected(pause));
  Press(devAct_pnu_x_fp_macro_PauseTime_Enter, pause, 0x4000, kPush);
  EXPECT_EQ(std::vector<std::string>{"pause 30"}, calls());
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@MACRO@EXPANSE"));

  // Typed digits replace the shown time; three places at most.
  calls().clear();
  Press(devAct_fp_macro_Event_PauseTime_EXP, "@PNU_X_ME_FLEX@MACRO@EXPANSE", 0x4006, kPush);
  // The 1 replaces the shown 30, and the 4 pushes the 1 out of the three places, leaving 234.
  for (int d : {1, 2, 3, 4}) Press(devAct_pnu_x_fp_macro_PauseTime_num, pause, 0x4002 + d, kPush);
  Press(devAct_pnu_x_fp_macro_PauseTime_Enter, pause, 0x4000, kPush);
  EXPECT_EQ(std::vector<std::string>{"pause 234"}, calls());

  // A field of blanks sets nothing.
  calls().clear();
  for (int i = 0; i < 4; ++i) Pnlmain_SetFpPnlBuf_rateInputBuf(kMe, i, ' ');
  // Goes to the node directly because the opening key would fill the blanks with 30 again. ENTER
  // then sets nothing but still returns to EXPANSE.
  Go(pause);
  Press(devAct_pnu_x_fp_macro_PauseTime_Enter, pause, 0x4000, kPush);
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(Selected("@PNU_X_ME_FLEX@MACRO@EXPANSE"));
}

}  // namespace
