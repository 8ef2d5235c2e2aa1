// The utility module on block 122 with its real tree and the effect
// installer's binding: the bank row's keyframe keys and bank keys, the
// macro and keyframe banks with their edit keys and flash, the rate keys,
// the ordinary banks' PRE/POST macro select and the key bus utility
// buttons.  Every neighbour is a recorder in its slot.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "keyer_fixture.h"
#include "menu_if/pnlmacrocmd.h"
#include "menu_if/pnlopcmd.h"
#include "pnu_x_xpt/xpt_keydeleg.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/utl_module.h"
#include "pnu_x_eff/utl_sel.h"
#include "slots/cmd_ctrl_slots.h"

namespace {
using Calls = std::vector<std::string>;
constexpr int kUtil = 122;
constexpr size_t kUtilCodes = 54672;  // bank row record e: 16-bit code at + 8e
constexpr size_t kFuncCodes = 67432;  // utility button functions, 64-bit
constexpr size_t kRateTargets = 23879, kRunMode = 10028, kAutoOff = 9866;
constexpr size_t kMasterTlRegion = 996791;

Calls g_calls;
EffKfLink g_kf;
int g_bank = 0, g_norm_rev = 0, g_run_status = 0, g_macro_answer = 1, g_op_answer = 1, g_prg2 = 0;
bool g_recall = false, g_auto_insert = false;
REGION_SELECT g_sel{};

void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char* fmt, ...) {
  char b[160];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  g_calls.push_back(b);
}
#define NOTE(text) [] { note(text); }
#define ANSWER(text) [] { note(text); return g_op_answer; }

class UtlFixture : public KeyerFixture {
 protected:
  void SetUp() override {
    KeyerFixture::SetUp();
    ASSERT_EQ(1, LgBlock_SetDefaultTree(kUtil, NodeList_PNU_X_UTIL_default, NodeStatus_PNU_X_UTIL_default, 1));
    lgBlock_init();
    UtlModule_ResetForTest();
    UtlSel_Init();
    Pnlmain_SetPrePost_Sel_Check(0);
    g_calls.clear();
    g_kf = EffKfLink{};
    g_bank = 0, g_norm_rev = 0, g_run_status = 0, g_macro_answer = 1, g_op_answer = 1, g_prg2 = 0;
    g_recall = g_auto_insert = false;
    g_sel = REGION_SELECT{};
    Master()[kMasterTlRegion] = 0;
    GinitSts_KfEditEnableSet(1);
    EffLinks& e = Eff_Links();
    e = EffLinks{};
    e.SBU_SbUtil_getSBUTIL = [](int block) { return block == 122 ? 0 : block == 123 ? 1 : -1; };
    e.SBU_SbUtil_getSelectedBankID = [](int) { return g_bank; };
    e.SBU_SbUtil_getButtonNoFromLDT = [](uint32_t tag) { return tag >> 16 == 6 ? int(tag & 0xFFFF) - 0x100 : -1; };
    e.SBU_SbUtil_bankButtonEvent = [](int m, int press, const LgEvConvKey_t* k) {
      note("bank-event m%d press%d code%d", m, press, k->code);
    };
    e.SBU_SbUtil_clearLegendsDrawn = [](int m) { note("legends m%d", m); };
    e.Sb_SetMessage = [](const LG_EV_MESSAGE*) { note("sb-message"); };
    e.SBU_MemRclButton_pushed = [](int b) { note("recall %d bank %d", b, Pnlmain_GetBankButton()); };
    e.SBU_SbUtil_memRcl_KeyBus_ButtonPushed = [](int b) { note("keybus-recall %d", b); };
    e.NU_RgnSelector_getRgnSelBmp = [](REGION_SELECT* out) { *out = g_sel; };
    e.NU_RgnSelector_getRefRgnBmp = [](REGION_SELECT* out) { *out = REGION_SELECT{{0, 0, 0, 0, 0, 7}}; };
    e.NU_MacroRgnSelector = [](REGION_SELECT* out) { *out = REGION_SELECT{{0, 0, 0, 0, 0x8000, 0}}; };
    e.KF_ExecCtrl_kfDur = NOTE("kfDur");
    e.KF_ExecCtrl_effDur = NOTE("effDur");
    e.KF_ExecCtrl_delay = NOTE("delay");
    e.KF_ExecCtrl_constDur = NOTE("constDur");
    e.KF_ExecCtrl_all = NOTE("all");
    e.KF_ExecCtrl_fromTo = NOTE("fromTo");
    e.KF_ExecCtrl_kfLoop = NOTE("kfLoop");
    e.KF_ExecCtrl_pause = NOTE("pause");
    e.KF_ExecCtrl_goToTC = NOTE("goToTC");
    e.KF_ExecCtrl_goToKF = NOTE("goToKF");
    e.KF_ExecCtrl_effLoop = NOTE("effLoop");
    e.KF_ExecCtrl_stopNextKF = NOTE("stopNextKF");
    e.KF_ExecCtrl_runDirection = [](int reverse, const LG_EV_MESSAGE*) { note("runDirection %d", reverse); };
    e.KF_ExecCtrl_copy = ANSWER("kf-copy");
    e.KF_ExecCtrl_paste = [](int a) { note("kf-paste %d", a); };
    e.KF_ExecCtrl_delete = ANSWER("kf-delete");
    e.KF_ExecCtrl_modify = [](int s) { note("kf-modify %d", s); return g_op_answer; };
    e.KF_ExecCtrl_undo = NOTE("kf-undo");
    e.KF_ExecCtrl_insert = [](int a) { note("kf-insert %d", a); };
    e.KF_ExecCtrl_trimKF = [](int d) { note("kf-trim %d", d); };
    e.kf_TenkeyLinkOff = [] {
      note("link-off");
      g_kf.tkLinkStatus = 0;
    };
    e.PnlBuf_KfGet = [](EffKfLink* out) { *out = g_kf; };
    e.PnlBuf_KfSet = [](const EffKfLink* in) { g_kf = *in; };
    e.kf_clearText = [](int kind) { note("clear-text %d", kind); };
    e.kf_initLink = [](uint32_t t) { note("init-link %u", t); };
    e.kf_linkTo10Key = [](const LgDevEntry_t* d, int ft) { note("link %d/%d/%03x%s", d->block, d->type, d->number, ft ? " from-to" : ""); };
    e.TLKF_SendRewind = [](const REGION_SELECT* s) { note("tl rewind %x", s->word[0]); };
    e.TLKF_SendRun = [](const REGION_SELECT* s, int m) { note("tl run %x mode %d", s->word[0], m); };
    e.TLKF_SendFF = [](const REGION_SELECT* s) { note("tl ff %x", s->word[0]); };
    e.TLKF_SendNormRev = [](const REGION_SELECT* s, int on) { note("tl normrev %x on %d", s->word[0], on); };
    e.TLKF_SendUndo = [](const REGION_SELECT* s) { note("tl undo %x", s->word[4]); };
    e.TLKF_GetRunStatus = [](const REGION_SELECT* ref) { return ref->word[5] == 7 ? g_run_status : -1; };
    e.TLKF_GetNormRev = [](const REGION_SELECT* ref) { return ref->word[5] == 7 ? g_norm_rev : -1; };
    e.TLKF_GetKfNumber = [](const REGION_SELECT* s, int which) { return s->word[4] == 0x8000 && which == 2 ? 5 : 0; };
    e.MacroAttachRegEventEntry = [](int id, const LG_EV_MESSAGE*, const REGION_SELECT*, int) {
      note("macro %d", id);
      return g_macro_answer;
    };
    e.MacroAttachRegEventEntry_NRDIR = [](int id, const LG_EV_MESSAGE*, const REGION_SELECT*) {
      note("macro %d", id);
      return g_macro_answer;
    };
    e.mac_sp_generator_cmd_utility = [](const LG_EV_MESSAGE*, MacroGenRecord* out, int) {
      out->id = 29;
      out->data[0][4] = g_recall ? 0x80 : 0;
    };
    e.pnu_x_mac_sp_generator_cmd_KeyBusutil = [](const LG_EV_MESSAGE*, MacroGenRecord* out, int b, int bus) {
      out->id = 41;
      out->data[0][1] = uint8_t(b), out->data[0][2] = uint8_t(bus);
    };
    e.MacroEventCopy = [] { note("m-copy"); return g_op_answer != 0; };
    e.MacroEventPaste = NOTE("m-paste");
    e.MacroEventShiftPaste = NOTE("m-shift-paste");
    e.MacroEventDel = [] { note("m-del"); return g_op_answer != 0; };
    e.MacroEventMod = [] { note("m-mod"); return g_op_answer != 0; };
    e.MacroEventShiftMod = [] { note("m-shift-mod"); return g_op_answer != 0; };
    e.MacroEventAppend = NOTE("m-append");
    e.MacroEventInsert = NOTE("m-insert");
    e.MacroEventPrevKF = NOTE("m-prev");
    e.MacroEventNextKF = NOTE("m-next");
    e.LCD_DISP = [](LgDevLcdStatus_t*, const char* text, int a, int b, int level, int, int) {
      note("lcd '%s' %d %d/%d", text, level, a, b);
      return 0;
    };
    e.pnu_x_string_set = [](char* out, int key, int bank) { snprintf(out, 201, "L%d.%d", bank, key); };
    e.devAct_nu_local_key_dsk = [](int me, int key) { note("rate-target %d %d", me, key); };
    XptLinks& x = Xpt_Links();
    x.MacroAttachSetModeSet = [](int m) { note("attach-mode %d", m); };
    x.mac_sp_send_cmd_common = [](int, const MacroGenRecord* r) {
      note("send-common %d", r->id);
      return 1;
    };
    x.MacroActionStsAutoInsert = [] { return g_auto_insert ? 1 : 0; };
    x.MacroActionAutoInsertToggle = [](LG_EV_MESSAGE* ev) { note("auto-insert press%d", ev->value[0]); };
    x.Macro_GetPauseTime = [] { return 0x0123; };
    CmdCtrlSlots_Get().prg2modeCheck = [](int me) { return me == g_prg2 - 1 ? 1 : 0; };
  }
  void TearDown() override {
    Eff_Links() = EffLinks{};
    CmdCtrlSlots_Get().prg2modeCheck = nullptr;
    KeyerFixture::TearDown();
  }
  static LG_EV_MESSAGE Ev(int type, int number, int press) {
    LG_EV_MESSAGE e{};
    e.block = kUtil;
    e.type = uint8_t(type);
    e.number = uint16_t(number);
    int32_t v = press;
    memcpy(e.value, &v, sizeof v);
    return e;
  }
  // The bank row key whose setup record (LED 0x101, record 0) carries
  // `code`, pressed through the tree.
  void Row(int code, int press = keyer_test::kPush) {
    Eng()[kUtilCodes] = uint8_t(code), Eng()[kUtilCodes + 1] = 0;
    LG_EV_MESSAGE e = Ev(LG_DEV_LED_BTN, 0x101, press);
    node_traceActivePath(kUtil, NODE_TRACE_ACTION, &e);
  }
  // Memory-recall key `key` (LCD 0x100 + key) of bank `bank`.
  void Key(int bank, int key, int press = keyer_test::kPush) {
    g_bank = bank;
    LG_EV_MESSAGE e = Ev(LG_DEV_LCD_BTN, 0x100 + key, press);
    node_traceActivePath(kUtil, NODE_TRACE_ACTION, &e);
  }
  void FuncCode(int button, uint64_t code) { memcpy(Eng() + kFuncCodes + 8 * size_t(button), &code, 8); }
  static Calls Take() {
    Calls c = g_calls;
    g_calls.clear();
    return c;
  }
};
}  // namespace

// The bank row's keyframe keys act on Push only; the region rule records
// the run and rewind events before the commands; the rewind key marks its
// lamp flash.
TEST_F(UtlFixture, BankRowKeyframeKeys) {
  g_sel.word[0] = 1;
  struct Case {
    int code;
    Calls calls;
  };
  const Case cases[] = {
      {21, {"effLoop"}},
      {22, {"stopNextKF"}},
      {23, {"runDirection 0"}},
      {24, {"macro 32", "tl normrev 1 on 1"}},
      {25, {"runDirection 1"}},
      {26, {"macro 12", "tl rewind 1"}},
      {27, {"macro 11", "tl run 1 mode 0"}},
  };
  for (const Case& c : cases) {
    Row(c.code, keyer_test::kRelease);
    Row(c.code, keyer_test::kHold);
    EXPECT_TRUE(Take().empty()) << c.code;
    Row(c.code);
    EXPECT_EQ(c.calls, Take()) << c.code;
  }
  EXPECT_EQ(1, Pnlmain_Getkf_ButtonFlash_REWIND());
}

// Region rule: with no region selected and timeline events without
// regions, run posts at once and records nothing; a selected region
// records event 11 first; an attached macro in its place posts nothing.
// Run while running: nothing unless the run button mode is 1.
TEST_F(UtlFixture, RunKeyRegionRuleAndRunMode) {
  struct Case {
    uint16_t sel0, sel4;
    int tl_region, macro_answer, run_status, run_mode;
    Calls calls;
  };
  const Case cases[] = {
      {0, 0, 1, 1, 0, 0, {"tl run 0 mode 0"}},
      {0, 0x8000, 1, 1, 0, 0, {"tl run 0 mode 0"}},  // the SHOTBOX/MASTER/MACRO word is not looked at
      {0, 0, 0, 1, 0, 0, {"macro 11", "tl run 0 mode 0"}},
      {4, 0, 1, 1, 2, 0, {"macro 11", "tl run 4 mode 0"}},
      {4, 0, 1, 0, 0, 0, {"macro 11"}},
      {4, 0, 1, 1, 1, 0, {"macro 11"}},
      {4, 0, 1, 1, 1, 1, {"macro 11", "tl run 4 mode 1"}},
  };
  for (const Case& c : cases) {
    g_sel = REGION_SELECT{{c.sel0, 0, 0, 0, c.sel4, 0}};
    Master()[kMasterTlRegion] = uint8_t(c.tl_region);
    g_macro_answer = c.macro_answer, g_run_status = c.run_status;
    Eng()[kRunMode] = uint8_t(c.run_mode);
    Row(27);
    EXPECT_EQ(c.calls, Take()) << c.sel0 << " " << c.tl_region << " " << c.run_status;
  }
}

// The normal/reverse key alternates events 32 and 33 with the reference
// region's state; an unknown state sends nothing.
TEST_F(UtlFixture, NormalReverseFollowsTheReferenceState) {
  g_sel.word[1] = 2;
  g_norm_rev = 0;
  Row(24);
  g_norm_rev = 1;
  Row(24);
  g_norm_rev = 2;
  Row(24);
  EXPECT_EQ((Calls{"macro 32", "tl normrev 0 on 1", "macro 33", "tl normrev 0 on 0"}), Take());
}

// Bank keys act on every press kind: legends redrawn, SHIFT off, the
// event stored and the bank run; any bank row key ends a rate link first.
TEST_F(UtlFixture, BankKeysAndTheRateLinkEnd) {
  Pnlmain_Setpnu_x_Button_SHIFT(1);
  Row(5, keyer_test::kDouble);
  EXPECT_EQ((Calls{"legends m0", "sb-message", "bank-event m0 press3 code5"}), Take());
  EXPECT_EQ(0, Pnlmain_Getpnu_x_Button_SHIFT());
  g_kf.tkLinkStatus = UTL_LINK_TRANSRATE;
  Row(29);
  EXPECT_EQ((Calls{"link-off", "legends m0", "sb-message", "bank-event m0 press0 code29"}), Take());
  g_kf.tkLinkStatus = UTL_LINK_TRANSRATE;
  Row(21);
  EXPECT_EQ((Calls{"link-off", "effLoop"}), Take());
  // Code 31 routes nowhere.
  Row(31);
  EXPECT_TRUE(Take().empty());
}

// Bank 21: the keyframe keys by key; with editing disabled only the keys
// 0, 16, 17, 18, 21, 22 and 23 act.
TEST_F(UtlFixture, KeyframeBankKeys) {
  struct Case {
    int key;
    Calls enabled, disabled;
  };
  const Case cases[] = {
      {1, {"kfDur"}, {}},
      {2, {"effDur"}, {}},
      {3, {"delay"}, {}},
      {4, {"constDur"}, {}},
      {6, {"all"}, {}},
      {7, {"fromTo"}, {}},
      {8, {"kf-copy", "lcd 'L21.8' 2 2/10", "lcd 'L21.8' 4 1/11"}, {}},
      {10, {"kfLoop"}, {}},
      {11, {"pause"}, {}},
      {16, {"goToTC"}, {"goToTC"}},
      {17, {"goToKF"}, {"goToKF"}},
      {21, {"macro 13", "tl ff 0", "lcd 'L21.21' 2 2/10", "lcd 'L21.21' 4 1/11"},
       {"macro 13", "tl ff 0", "lcd 'L21.21' 2 2/10", "lcd 'L21.21' 4 1/11"}},
      {22, {"kf-trim 1", "lcd 'L21.22' 2 2/10", "lcd 'L21.22' 4 1/11"},
       {"kf-trim 1", "lcd 'L21.22' 2 2/10", "lcd 'L21.22' 4 1/11"}},
      {5, {}, {}},
  };
  for (const Case& c : cases) {
    GinitSts_KfEditEnableSet(1);
    Key(21, c.key);
    EXPECT_EQ(c.enabled, Take()) << c.key;
    GinitSts_KfEditEnableSet(0);
    Key(21, c.key);
    EXPECT_EQ(c.disabled, Take()) << c.key;
  }
}

// The edit keys: each member's operation, then the flash (the steady
// image, then the flash image); members that stop on false do not flash,
// and only the macro members end the keyframe ten-key link.
TEST_F(UtlFixture, EditKeysOperateFlashAndEndTheMacroLink) {
  struct Case {
    int bank, key;
    bool shifted;
    int answer;
    Calls calls;
  };
  const auto flash = [](int bank, int key) {
    char steady[40], lit[40];
    snprintf(steady, sizeof steady, "lcd 'L%d.%d' 2 2/10", bank, key);
    snprintf(lit, sizeof lit, "lcd 'L%d.%d' 4 1/11", bank, key);
    return Calls{steady, lit};
  };
  const auto with = [](Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {20, 8, false, 1, with(with({"m-copy"}, flash(20, 8)), {"link-off"})},
      {20, 8, false, 0, {"m-copy"}},
      {20, 9, false, 1, with(with({"m-paste"}, flash(20, 9)), {"link-off"})},
      {20, 9, true, 1, with(with({"m-shift-paste"}, flash(20, 9)), {"link-off"})},
      {20, 12, false, 0, {"m-del"}},
      {20, 13, false, 1, with(with({"m-mod"}, flash(20, 13)), {"link-off"})},
      {20, 13, true, 0, {"m-shift-mod"}},
      {20, 14, false, 0, with(with({"tl undo 8000"}, flash(20, 14)), {"link-off"})},
      {20, 19, false, 1, with(with({"m-append"}, flash(20, 19)), {"link-off"})},
      {20, 19, true, 1, with(with({"m-insert"}, flash(20, 19)), {"link-off"})},
      {20, 22, false, 1, with(with({"m-prev"}, flash(20, 22)), {"link-off"})},
      {20, 23, false, 1, with(with({"m-next"}, flash(20, 23)), {"link-off"})},
      {21, 8, false, 0, {"kf-copy"}},
      {21, 9, false, 1, with({"kf-paste 1"}, flash(21, 9))},
      {21, 9, true, 1, with({"kf-paste 0"}, flash(21, 9))},
      {21, 12, false, 0, {"kf-delete"}},
      {21, 13, false, 1, with({"kf-modify 0"}, flash(21, 13))},
      {21, 13, true, 1, with({"kf-modify 1"}, flash(21, 13))},
      {21, 14, false, 1, with({"kf-undo"}, flash(21, 14))},
      {21, 19, false, 1, with({"kf-insert 1"}, flash(21, 19))},
      {21, 19, true, 1, with({"kf-insert 0"}, flash(21, 19))},
      {21, 23, false, 1, with({"kf-trim 2"}, flash(21, 23))},
  };
  for (const Case& c : cases) {
    g_op_answer = c.answer;
    g_kf.tkLinkStatus = 1;  // a keyframe link is open
    Pnlmain_Setpnu_x_Button_SHIFT(c.shifted ? 1 : 0);
    Key(c.bank, c.key, keyer_test::kRelease);
    Key(c.bank, c.key, keyer_test::kDouble);
    EXPECT_TRUE(Take().empty()) << c.bank << "/" << c.key;
    Key(c.bank, c.key);
    EXPECT_EQ(c.calls, Take()) << c.bank << "/" << c.key << (c.shifted ? " shifted" : "");
  }
  // The keyframe paste pressed twice flashes twice.
  Pnlmain_Setpnu_x_Button_SHIFT(0);
  Key(21, 9);
  Key(21, 9);
  EXPECT_EQ(6u, Take().size());
}

// Modify, insert and shift-insert of the macro bank do nothing at all
// while the macro range is ALL or auto insert is on; shift-modify still
// acts.
TEST_F(UtlFixture, MacroEditInhibits) {
  for (int mode : {0, 1}) {
    g_kf.macroRangeMode = mode == 0 ? 1 : 0;
    g_auto_insert = mode == 1;
    Pnlmain_Setpnu_x_Button_SHIFT(0);
    Key(20, 13);
    Key(20, 19);
    Pnlmain_Setpnu_x_Button_SHIFT(1);
    Key(20, 19);
    EXPECT_TRUE(Take().empty());
    Key(20, 13);
    Calls c = Take();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ("m-shift-mod", c[0]);
  }
}

// SHIFT: key 18 sets it, its release clears it; while it is on only the
// shifted keys and key 18 act; a bank key clears it.
TEST_F(UtlFixture, ShiftKey) {
  Key(20, 18);
  EXPECT_EQ(1, Pnlmain_Getpnu_x_Button_SHIFT());
  Key(20, 8);  // copy has no shifted form
  Key(20, 6);
  EXPECT_TRUE(Take().empty());
  Key(20, 18, keyer_test::kRelease);
  EXPECT_EQ(0, Pnlmain_Getpnu_x_Button_SHIFT());
  Key(21, 18);
  Row(3);
  EXPECT_EQ(0, Pnlmain_Getpnu_x_Button_SHIFT());
}

// The macro bank's link keys: ALL toggles the range; from-to opens the
// from-to entry at the macro region's current event and a second press
// ends it; pause and go-to-event open and end their links.
TEST_F(UtlFixture, MacroBankLinkKeys) {
  PnlMacroCmd_ResetForTest();
  Key(20, 6);
  EXPECT_EQ(1, g_kf.macroRangeMode);
  EXPECT_EQ(1, g_kf.selectedRange[0]);
  Key(20, 6);
  EXPECT_EQ(0, g_kf.macroRangeMode);
  EXPECT_EQ(0, g_kf.selectedRange[0]);
  Take();

  EXPECT_EQ(0u, PnlMacroCmd_GetFlag() & 0x400);
  Key(20, 7);
  EXPECT_EQ((Calls{"link 122/6/107 from-to"}), Take());
  EXPECT_EQ(0x400u, PnlMacroCmd_GetFlag() & 0x400);  // the edit state goes to the menu
  EXPECT_EQ(UTL_LINK_FROM_TO, g_kf.tkLinkStatus);
  EXPECT_EQ(3, g_kf.macroRangeMode);
  EXPECT_EQ(5, g_kf.selectedRange[0]);
  EXPECT_EQ(2, g_kf.inputBufSize);
  EXPECT_EQ(3, g_kf.figureType);
  Key(20, 7);
  EXPECT_EQ((Calls{"link-off"}), Take());
  EXPECT_EQ(0, g_kf.macroRangeMode);
  g_kf.macroFromToSet = 1;
  Key(20, 7);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(0, g_kf.macroFromToSet);

  Key(20, 11);
  EXPECT_EQ((Calls{"init-link 291", "link 122/6/10b"}), Take());
  EXPECT_EQ(UTL_LINK_MACRO_PAUSE, g_kf.tkLinkStatus);
  EXPECT_EQ(3, g_kf.inputBufSize);
  Key(20, 11);
  EXPECT_EQ((Calls{"link-off"}), Take());
  Key(20, 17);
  EXPECT_EQ((Calls{"link 122/6/111"}), Take());
  EXPECT_EQ(UTL_LINK_GOTO_MACRO, g_kf.tkLinkStatus);
  Key(20, 17);
  EXPECT_EQ((Calls{"link-off"}), Take());
  Key(20, 15, keyer_test::kHold);
  EXPECT_EQ((Calls{"auto-insert press2"}), Take());
}

// Rate keys: a valid target opens the rate link to the key's LCD and
// selects the button; the same key again ends it; an invalid target or a
// second-program target of an ME without one does nothing.
TEST_F(UtlFixture, RateKeys) {
  struct Case {
    int code;
    bool prg2;
    Calls calls;
  };
  const Case cases[] = {
      {0x11, false, {"rate-target 1 0", "clear-text 13", "link 122/6/103"}},
      {0x00, false, {"rate-target 0 255", "clear-text 13", "link 122/6/103"}},
      {0x70, true, {"rate-target 7 255", "clear-text 13", "link 122/6/103"}},
      {0x70, false, {}},
      {0x71, true, {}},
      {0x19, false, {}},
      {0xC0, false, {}},
      {0xFF, false, {}},
  };
  for (const Case& c : cases) {
    g_kf = EffKfLink{};
    UtlSel_Init();
    g_prg2 = c.prg2 ? 2 : 0;  // ME 1 runs a second program
    Eng()[kRateTargets + 24 + 3] = uint8_t(c.code);  // bank 23 key 3
    Key(23, 3);
    EXPECT_EQ(c.calls, Take()) << std::hex << c.code;
    EXPECT_EQ(c.calls.empty() ? 0xFFFF : 23 * 24 + 3, Pnlmain_GetUTL_SEL_BUTTON_NO()) << std::hex << c.code;
    if (c.calls.empty()) continue;
    EXPECT_EQ(UTL_LINK_TRANSRATE, g_kf.tkLinkStatus);
    Key(23, 3);
    EXPECT_EQ((Calls{"link-off"}), Take());
  }
}

// PRE and POST macro select buttons held together set attach mode 6 and
// action only; releasing PRE first leaves post (2), POST first pre (4).
TEST_F(UtlFixture, PrePostMacroSelect) {
  FuncCode(2 * 24 + 0, UTL_FUNC_PRE_MACRO);
  FuncCode(2 * 24 + 1, UTL_FUNC_POST_MACRO);
  for (int first : {0, 1}) {
    Key(2, 0);
    Key(2, 1);
    EXPECT_EQ(1, InitStatus_GetLd()->macro_only);
    Take();
    Key(2, first, keyer_test::kRelease);
    EXPECT_EQ((Calls{first == 0 ? "attach-mode 2" : "attach-mode 4"}), Take());
    EXPECT_EQ(0, InitStatus_GetLd()->macro_only);
    Key(2, 1 - first, keyer_test::kRelease);
    Calls c = Take();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ("attach-mode 0", c[0]);
  }
  EXPECT_EQ(0, Pnlmain_GetPrePost_Sel_Check());
}

// Ordinary banks: a Push builds the button's command and sends it, or
// has the utility engine recall the button in this bank; its release
// clears the selection.
TEST_F(UtlFixture, OrdinaryButtonSendsOrRecalls) {
  FuncCode(3 * 24 + 5, 77);
  Key(3, 5);
  EXPECT_EQ((Calls{"sb-message", "send-common 29"}), Take());
  EXPECT_EQ(3 * 24 + 5, Pnlmain_GetUTL_SEL_BUTTON_NO());
  Key(3, 5, keyer_test::kRelease);
  EXPECT_EQ(0xFFFF, Pnlmain_GetUTL_SEL_BUTTON_NO());
  Take();
  g_recall = true;
  Key(3, 5);
  EXPECT_EQ((Calls{"sb-message", "recall 5 bank 3"}), Take());
}

// Key bus utility buttons: bank x 36 + button selected, 119 the row's
// current entry, a delegation-inhibited ME or a button beyond the count
// does nothing.
TEST_F(UtlFixture, KeyBusUtilityButtons) {
  LgBlock_LineState().keyBusUtilMeXptCount[6] = 20;
  devAct_MeXptCmd_KeyBusUtil_SetBank(1, 2, 0);
  PnlBuf.row[1].lastPos = 7;
  LG_EV_MESSAGE e = Ev(LG_DEV_LED_BTN, 119, keyer_test::kPush);
  Xpt_Links().pnu_x_KeyBusUtil_Push(nullptr, &e, 1, 1, 0);
  EXPECT_EQ((Calls{"send-common 41"}), Take());
  EXPECT_EQ(2 * 36 + 7, Pnlmain_GetKEY_BUS_UITL_SEL_NO());
  e = Ev(LG_DEV_LED_BTN, 119, keyer_test::kRelease);
  Xpt_Links().pnu_x_KeyBusUtil_Push(nullptr, &e, 1, 1, 0);
  EXPECT_EQ(-1, Pnlmain_GetKEY_BUS_UITL_SEL_NO());
  e = Ev(LG_DEV_LED_BTN, 25, keyer_test::kPush);  // beyond the count
  Xpt_Links().pnu_x_KeyBusUtil_Push(nullptr, &e, 1, 1, 0);
  Eng()[keyer_test::kMeEnableAt + 1] = 2;
  e = Ev(LG_DEV_LED_BTN, 3, keyer_test::kPush);
  Xpt_Links().pnu_x_KeyBusUtil_Push(nullptr, &e, 1, 1, 0);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(-1, Pnlmain_GetKEY_BUS_UITL_SEL_NO());
}

// Keyframe edit enable toggles on Push; switching it off ends a duration
// or from-to link; the effect recall from the ten-key switches it off only
// with the auto-off setup.
TEST_F(UtlFixture, EditEnableAndAutoOff) {
  GinitSts_KfEditEnableSet(0);
  Key(21, 0, keyer_test::kRelease);
  EXPECT_EQ(0, GinitSts_KfEditEnableGet());
  Key(21, 0);
  EXPECT_EQ(1, GinitSts_KfEditEnableGet());
  g_kf.tkLinkStatus = 2;
  g_kf.allBtnStatus = 1;
  Key(21, 0);
  EXPECT_EQ(0, GinitSts_KfEditEnableGet());
  EXPECT_EQ(0, g_kf.allBtnStatus);
  EXPECT_EQ((Calls{"link-off"}), Take());
  GinitSts_KfEditEnableSet(1);
  Eng()[kAutoOff] = 0;
  EXPECT_EQ(0, devAct_kf_editModeSel());
  EXPECT_EQ(1, GinitSts_KfEditEnableGet());
  Eng()[kAutoOff] = 1;
  EXPECT_EQ(1, devAct_kf_editModeSel());
  EXPECT_EQ(0, GinitSts_KfEditEnableGet());
}

// A block without a utility module object: the memory-recall keys do
// nothing, the keyframe keys of the bank row still act.
TEST_F(UtlFixture, NoModuleObject) {
  Eff_Links().SBU_SbUtil_getSBUTIL = nullptr;
  Key(21, 1);
  Row(5);
  EXPECT_TRUE(Take().empty());
  Row(22);
  EXPECT_EQ((Calls{"stopNextKF"}), Take());
}

// A double click on a key preview button opens the key's menu page; on
// another function nothing.
TEST_F(UtlFixture, KeyPreviewDoubleClickOpensTheKeysPage) {
  FuncCode(4 * 24 + 2, 0x0D00 + 16 * 1 + 5);  // ME1 key 6
  FuncCode(4 * 24 + 3, 77);
  Key(4, 2, keyer_test::kDouble);
  Key(4, 3, keyer_test::kDouble);
  EXPECT_EQ((std::vector<std::string>{"Page#152f.0"}), keyer_test::pages());
}

// The range check of copy, delete and modify: only a from-to range (mode
// 2) of nothing (0, 0) or beyond the last keyframe fails, and then the
// from-to entry is cleared.
TEST_F(UtlFixture, RangeCheckFromTo) {
  Eff_Links().TLKF_GetKfNumber = [](const REGION_SELECT*, int which) { return which == 1 ? 10 : 0; };
  struct Case {
    int mode, from, to, ok;
  };
  const Case cases[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 1, 10, 1}, {2, 0, 5, 1},
                        {2, 11, 3, 1}, {2, 0, 0, 0}, {2, 11, 12, 0}};
  const REGION_SELECT regions{{1, 0, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    g_kf = EffKfLink{};
    g_kf.tkLinkStatus = UTL_LINK_FROM_TO;
    g_kf.selectedRange[0] = 4, g_kf.selectedRange[1] = 6;
    g_kf.initFlg = 1, g_kf.toStartFlg = 1, g_kf.allBtnStatus = 3, g_kf.macroRangeMode = 1;
    EXPECT_EQ(c.ok, Pnlmain_IsRange_FromTo(c.mode, c.from, c.to, &regions)) << c.mode << " " << c.from << " " << c.to;
    if (c.ok) {
      EXPECT_TRUE(Take().empty());
      EXPECT_EQ(4, g_kf.selectedRange[0]);
      continue;
    }
    EXPECT_EQ((Calls{"clear-text 7"}), Take());
    EXPECT_EQ(0, g_kf.selectedRange[0] + g_kf.selectedRange[1] + g_kf.initFlg + g_kf.toStartFlg);
    EXPECT_EQ(2, g_kf.allBtnStatus);
    EXPECT_EQ(2, g_kf.macroRangeMode);
  }
}

// Release of an ordinary button: the pre-macro display it armed ends; a
// pending device-utility record of it is cleared and ends the release
// there; otherwise the GPI test fires and the engine's panel state go.
TEST_F(UtlFixture, OrdinaryReleaseEndsDisplaysAndRecords) {
  static int dev_record = -1;
  dev_record = -1;
  EffLinks& e = Eff_Links();
  e.Sb_GetPreMacroDisp = [] { return 3 * 24 + 5; };
  e.Sb_ClearPreMacroDisp = NOTE("clear-pre");
  e.Sb_GetDevUtilRecNo = [] { return dev_record; };
  e.Sb_ClearDevUtilRecNo = NOTE("clear-dev");
  e.Sb_ClearAllGpiTestFire = NOTE("gpi-off");
  e.SB_Util_PnlBuf_Clear = NOTE("util-clear");
  e.Sb_SetTrgMacroCancel = [](int v) { note("trg-cancel %d", v); };
  Key(3, 5);
  Take();
  LG_EV_MESSAGE ev = Ev(LG_DEV_LCD_BTN, 0x105, keyer_test::kRelease);
  EXPECT_EQ(0, devAct_pnu_x_Util_memRcl(lgBlock_getNodeList(kUtil), &ev));
  Calls c = Take();
  ASSERT_GE(c.size(), 4u);
  EXPECT_EQ("clear-pre", c[c.size() - 4]);
  EXPECT_EQ((Calls{"gpi-off", "util-clear", "trg-cancel 0"}), Calls(c.end() - 3, c.end()));
  EXPECT_EQ(0xFFFF, Pnlmain_GetUTL_SEL_BUTTON_NO());
  dev_record = 3 * 24 + 5;
  e.Sb_GetPreMacroDisp = nullptr;
  EXPECT_EQ(-1, devAct_pnu_x_Util_memRcl(lgBlock_getNodeList(kUtil), &ev));
  EXPECT_EQ((Calls{"clear-dev"}), Take());
}
