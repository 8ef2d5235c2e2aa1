// The keyframe keys and their ten-key link: typed values reach the
// timeline queue as TIMELINE messages through the timeline's own senders;
// a settable mirror answers the timeline's keyframe queries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "keyframe/kf_tklink.h"
#include "common/flog.h"
#include "macro/macro_buf.h"
#include "macro/macro_event.h"
#include "macro/macro_record.h"
#include "menu_if/pnlmacrocmd.h"
#include "slots/pnlcmd_slots.h"
#include "pnlstate/pnlstate.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "lgblock/lgblock_setup.h"
#include "pnlmain/pnlmain_send.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_tky/tky_link.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_rgnsel.h"
#include "pnu_x_tky/tky_sstenkey.h"
#include "pnu_x_tky/tky_trrate.h"
#include "snapshot/ss_region.h"
#include "timeline/timeline_cmd.h"
#include "common/syshooks.h"
#include "timeline/tl_macro.h"
#include "tl_fixture.h"

namespace {
// What the timeline is made to answer. kfDur is BCD with the frames in the low byte, so 0x00000105
// is 00:00:01:05.
struct Mirror {
  int current = 3, last = 9, constDur = 0;
  bool loop = false;
  uint16_t first = 0, second = 0, count = 0;
  uint32_t kfDur = 0x00000105;
};
// A function-local static, so the lambdas in SetUp reach it without a capture; SetUp puts the
// defaults back before each test.
Mirror& M() {
  static Mirror m;
  return m;
}

constexpr uint64_t kEnter = NU_LINK_ENTER, kDot = NU_LINK_DOT, kSign = NU_LINK_SIGN, kClear = NU_LINK_CLEAR,
                   kRelative = NU_LINK_RELATIVE;
// Relies on the ten digit tags being consecutive; n must be 0 to 9.
uint64_t D(int n) { return NU_LINK_DIGIT0 + static_cast<uint64_t>(n); }

// The 12-byte region set holding ME1 (region 0) only.
Bytes Me1() {
  REGION_SELECT s;
  SS_RgnGrp_init(&s);
  SS_RgnGrp_addRgn(&s, 0);
  Bytes b(sizeof s);
  std::memcpy(b.data(), &s, sizeof s);
  return b;
}
// Low byte first, as the messages carry 16-bit numbers: -3 cast to uint16_t becomes FD FF.
Bytes U16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class KfTkLink : public TlFixture {
 protected:
  // The order matters: the link tables are reset first, then the hooks are installed, and the
  // timeline senders and mirror answers are set last. A reset after that would take them out
  // again.
  void SetUp() override {
    TlFixture::SetUp();
    M() = Mirror{};
    NU_Link_resetForTest();
    NU_RgnSelector_resetForTest();
    Tky_ResetLinks();
    KfTk_ResetLinks();
    TkyLinks& tk = Tky_Links();
    // Regions 0 to 55 are writable and, by the next link, all but 54 can be referred to, so ME1
    // passes both questions.
    tk.SS_RgnGrp_getWritableRgns = [](REGION_SELECT* out) {
      SS_RgnGrp_init(out);
      for (int id = 0; id <= 55; ++id) SS_RgnGrp_addRgn(out, id);
    };
    tk.SS_Region_isReferable = [](int id) { return id != 54 ? 1 : 0; };
    KfTk_InstallHooks();
    KfTkLinks& k = KfTk_Links();
    // These are the timeline's real senders, so the tests check the bytes that arrive in the queue
    // and not just that a link was called.
    k.TLKF_SendKfDur = TLKF_SendKfDur;
    k.TLKF_SendEffDelay = TLKF_SendEffDelay;
    k.TLKF_SendGotoKf = TLKF_SendGotoKf;
    k.TLKF_SendTrimKf = TLKF_SendTrimKf;
    k.TLKF_SendLoop = TLKF_SendLoop;
    k.TLKF_SendDelete = TLKF_SendDelete;
    k.TLKF_SendCopy = TLKF_SendCopy;
    k.TLKF_SendConstDur = TLKF_SendConstDur;
    k.TL_MacroSndExecCtrl = TL_MacroSndExecCtrl;
    // 2 asks for the current keyframe and 1 for the last; other values get 1.
    k.TLKF_GetKfNumber = [](const REGION_SELECT*, int which) {
      return which == 2 ? M().current : which == 1 ? M().last : 1;
    };
    k.TLKF_GetKfDur = [](const REGION_SELECT*, uint32_t* out) {
      *out = M().kfDur;
      return true;
    };
    k.TLKF_GetConstDur = [](const REGION_SELECT*) { return M().constDur; };
    k.TLKF_GetLoopStatus = [](const REGION_SELECT*, uint16_t* a, uint16_t* b, uint16_t* c) {
      *a = M().first;
      *b = M().second;
      *c = M().count;
      return M().loop ? 1 : 0;
    };
    // ME1 alone is selected, which is why the expected payloads start with Me1().
    REGION_SELECT me1;
    SS_RgnGrp_init(&me1);
    SS_RgnGrp_addRgn(&me1, 0);
    NU_RgnSelector_setRgnGrp(&me1);
  }
  // The links are reset before the base class is torn down, so no mirror lambda stays behind for
  // another test.
  void TearDown() override {
    NU_Link_resetForTest();
    NU_RgnSelector_resetForTest();
    Tky_ResetLinks();
    KfTk_ResetLinks();
    TlFixture::TearDown();
  }
  // Keys as the ten-key link hands them to the open kind's callback (the
  // routing itself is the ten-key's, tested with its tree).
  static void Keys(std::initializer_list<uint64_t> tags) {
    // The kind is read again for each key, because a key can change it: in the loop entry the
    // ENTER after the second number turns KF_LINK_KF_LOOP into KF_LINK_KF_LOOP_CNT, and an ENTER
    // can close the link.
    for (uint64_t t : tags) {
      const int kind = PnlBuf_KfLink()->linkKind;
      if (kind == KF_LINK_FROM_TO)
        kf_callBack_FromTo(t);
      else if (kind == KF_LINK_KF_LOOP || kind == KF_LINK_KF_LOOP_CNT)
        kf_callBack_KfLoop(t);
      else
        kf_callBack_TenkeyLink(t);
    }
  }
  // The payload of the next TIMELINE message of command `cmd`, cut to n bytes.
  static Bytes Next(int cmd, size_t n) {
    // Takes the messages in the order they were posted, so a key that posts two needs two calls.
    // resize also lengthens: a payload shorter than n is filled up with zeros.
    const TlMsg m = Take();
    EXPECT_EQ(STDMSG_CAT_TIMELINE, m.category);
    EXPECT_EQ(cmd, m.command);
    Bytes p = m.payload;
    p.resize(n);
    return p;
  }
  // Takes exactly 16 characters whether or not a terminator lies among them, so the expected lines
  // must carry their trailing blanks.
  static std::string Line() { return std::string(PnlBuf_KfLink()->linkText, 16); }
  static KfLinkRecord& Rec() { return *PnlBuf_KfLink(); }
};

// The entry shows the newest four digits: 1 2 3 4 5 leaves 23:45. A frames part must stay below
// the frame rate, and a refused ENTER posts nothing. The message is 17 bytes: 12 of regions, one
// zero byte and the timecode, frames first.
TEST_F(KfTkLink, KfDurTypedAndEnteredPostsTheDuration) {
  KF_ExecCtrl_kfDur();
  ASSERT_EQ(KF_LINK_KF_DUR, Rec().linkKind);
  EXPECT_EQ("KF DUR  1:05    ", Line()) << "the preset 00:00:01:05";
  Keys({D(1), D(2), D(3), D(4), D(5)});
  EXPECT_EQ("KF DUR 23:45    ", Line());
  // 1:30 at 30 frames per second is refused; 1:29 goes out.
  Keys({D(1), D(3), D(0), kEnter});
  EXPECT_EQ(0, Waiting());
  Keys({D(1), D(2), D(9), kEnter});
  EXPECT_EQ(Cat({Me1(), {0}, {0x29, 0x01, 0x00, 0x00}}), Next(8, 17));
  EXPECT_EQ(KF_LINK_INIT_ON, Rec().linkInit);
}

// The minus sign has to show before there is a digit to stand in front of, so it is looked for at
// a fixed column of the line.
TEST_F(KfTkLink, SignWithoutDigitsAndNegativeDelay) {
  M().kfDur = 0;
  KfTk_Links().TLKF_GetEffDelay = [](const REGION_SELECT*, uint32_t* out) {
    *out = 0;
    return true;
  };
  KF_ExecCtrl_delay();
  ASSERT_EQ(KF_LINK_DELAY, Rec().linkKind);
  Keys({kClear, kSign});
  EXPECT_EQ('-', Rec().linkText[11]);
  Keys({D(1), D(0), kEnter});
  // 00:00:00:00 less 10 frames, folded into the day: 23:59:59:20.
  EXPECT_EQ(Cat({Me1(), {0}, {0x20, 0x59, 0x59, 0x23}}), Next(7, 17));
}

TEST_F(KfTkLink, SameKeyTwiceClosesTheLink) {
  KF_ExecCtrl_kfDur();
  // Set by hand so the test can see that closing the link also clears the sign; left set, it would
  // carry into the next entry.
  Rec().linkNegative = 1;
  KF_ExecCtrl_kfDur();
  EXPECT_EQ(KF_LINK_OFF, Rec().linkKind);
  EXPECT_EQ(0, Rec().linkNegative);
}

// A keyframe number can't be negative, so ENTER refuses minus 5, while the relative key takes the
// same input as a step. The sign is toggled, not set, and survives the relative key: the last
// entry's sign key therefore turns it back to plus, and ENTER accepts 7.
TEST_F(KfTkLink, GoToKeyframeNegativeIsRefusedAndRelativeStepsBack) {
  KF_ExecCtrl_goToKF();
  EXPECT_EQ("GO TO KF   3    ", Line());
  Keys({D(5), kSign, kEnter});
  EXPECT_EQ(0, Waiting());
  EXPECT_NE(std::string::npos, Log().find("kf_PushEnter_GoToKf : negative number GOTOKF"));
  Keys({D(5), kSign, kRelative});
  // With keyframe 3 current, the typed minus 5 goes out as -3.
  EXPECT_EQ(Cat({Me1(), Me1(), U16(static_cast<uint16_t>(-3)), {0}}), Next(19, 27));
  EXPECT_EQ(KF_LINK_INIT_ON_UNCUR, Rec().linkInit);
  Keys({D(7), kSign, kEnter});  // the sign key turns the sign back
  // An accepted go-to posts two messages, command 78 first and then command 18 with the keyframe
  // number.
  EXPECT_EQ(Bytes{1}, Next(78, 1));
  EXPECT_EQ(Cat({Me1(), Me1(), U16(7)}), Next(18, 26));
}

// FROM is preset with the current keyframe, 4, and TO stays blank. A blank TO goes out as 999,
// standing for the end. The 29 bytes are two region sets, the mode byte 2 and the two numbers; the
// delete then clears the range mode and closes the link.
TEST_F(KfTkLink, FromToDeleteWithNothingTypedDeletesToTheEnd) {
  M().current = 4;
  KF_ExecCtrl_fromTo();
  EXPECT_EQ("FROM  4 TO      ", Line());
  EXPECT_EQ(3, Rec().kfRangeMode);
  EXPECT_EQ(1, KF_ExecCtrl_delete());
  EXPECT_EQ(Cat({Me1(), Me1(), {2}, U16(4), U16(999)}), Next(11, 29));
  EXPECT_EQ(0, Rec().kfRangeMode);
  EXPECT_EQ(KF_LINK_OFF, Rec().linkKind);
}

// Digits go to TO while FROM holds the current keyframe. Clear drops FROM to 0 and steps the mode
// back to 2. The dot then fills in the whole register, 1 to the last keyframe, 9, but leaves it
// unconfirmed until ENTER; the copy sends that range.
TEST_F(KfTkLink, FromToTypedDotClearAndEnter) {
  M().current = 4;
  KF_ExecCtrl_fromTo();
  Keys({D(1), D(2)});
  EXPECT_EQ(12, Rec().kfRangeTo);
  Keys({kClear});
  EXPECT_EQ(2, Rec().kfRangeMode);
  EXPECT_EQ(0, Rec().kfRangeFrom);
  Keys({kDot});
  EXPECT_EQ(1, Rec().kfRangeFrom);
  EXPECT_EQ(9, Rec().kfRangeTo);
  EXPECT_EQ(3, Rec().kfRangeMode);
  EXPECT_EQ(0, Rec().kfRangeConfirmed);
  Keys({kEnter});
  EXPECT_EQ(1, Rec().kfRangeConfirmed);
  EXPECT_EQ(1, KF_ExecCtrl_copy());
  EXPECT_EQ(Cat({Me1(), Me1(), {2}, U16(1), U16(9)}), Next(12, 29));
}

TEST_F(KfTkLink, RangeAnswers) {
  struct Case {
    int rangeMode, linkKind, entered, confirmed;
    void (*op)(int, int*, int*, int*, int, int);
    int mode, from, to;
  } cases[] = {
      {1, 0, 0, 0, devAct_kfDelRange, 1, 0, 0},
      {2, 7, 0, 0, devAct_kfCopyRange, 2, 5, 999},
      {3, 0, 1, 0, devAct_kfCopyRange, 0, 0, 0},
      {3, 7, 0, 0, devAct_kfDelRange, 2, 5, 999},
      {3, 0, 1, 1, devAct_kfModifyRange, 2, 2, 5},
  };
  // FROM 5 and TO 2 are stored the wrong way round on purpose. A confirmed range comes back sorted
  // as 2 to 5, an open entry with nothing typed runs from 5 to 999, and a typed but unconfirmed
  // range gives mode 0, no range. Range mode 1 ignores both ends.
  for (const Case& c : cases) {
    KfLinkRecord& r = Rec();
    r.linkKind = c.linkKind;
    r.linkEntered = c.entered;
    r.kfRangeFrom = 5;
    r.kfRangeTo = 2;
    // Started at -1, a value no case expects, so an answer left unwritten shows up.
    int mode = -1, from = -1, to = -1;
    c.op(0, &mode, &from, &to, c.rangeMode, c.confirmed);
    EXPECT_EQ(c.mode, mode) << c.rangeMode;
    EXPECT_EQ(c.from, from) << c.rangeMode;
    EXPECT_EQ(c.to, to) << c.rangeMode;
  }
}

// The range of the link record is written on "Panel Main" (here the
// utility module's record write) and read and written by the menu link on
// "Panel Status": a reader always gets a kind, modes and ends that one
// writer wrote together.
TEST_F(KfTkLink, TenKeyRangeIsCopiedWhole) {
  constexpr int kRounds = 20000;
  // Each writer writes one of its own two ranges, all fields the same number.
  auto state = [](int n) {
    EffKfLink k{};
    k.tkLinkStatus = KF_LINK_FROM_TO;
    k.allBtnStatus = k.macroRangeMode = k.toStartFlg = k.macroFromToSet = n;
    k.selectedRange[0] = k.selectedRange[1] = static_cast<uint16_t>(n);
    return k;
  };
  // This thread writes 1 or 2 and the other 3 or 4, so a read that mixes two writes, say 1 in one
  // field and 3 in another, has unequal fields and counts as torn.
  auto whole = [](const PnlTkyRange_t& r) {
    return r.kf_range_state == r.mcr_range_state && r.mcr_range_state == r.entered &&
           r.entered == r.kf_link_state && r.from == r.kf_link_state && r.to == r.from;
  };
  // Both threads add to it, hence atomic; it is read after the join, when both are done.
  std::atomic<int> torn{0};
  std::thread status([&] {
    for (int i = 0; i < kRounds; ++i) {
      PnlTkyRange_t r{};
      PnlCmd_Links().PnlBuf_TenKeyRange(&r);
      if (!whole(r)) ++torn;
      const uint8_t n = static_cast<uint8_t>(3 + i % 2);
      r = PnlTkyRange_t{KF_LINK_FROM_TO, n, n, n, n, n, n};
      PnlCmd_Links().PnlBuf_SetTenKeyRange(&r);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    const EffKfLink k = state(1 + i % 2);
    Eff_Links().PnlBuf_KfSet(&k);
    PnlTkyRange_t r{};
    PnlCmd_Links().PnlBuf_TenKeyRange(&r);
    if (!whole(r)) ++torn;
  }
  status.join();
  EXPECT_EQ(0, torn.load());
}

// The menu's event delete and modify (3 to 7) and its event range write
// set the ten-key range entry the macro event operations read: the range
// they then take is that one, not the current event.
TEST_F(KfTkLink, MenuEventRangesAreTheOnesTheMacroOperationsTake) {
  // Static, so that take needs no capture and can be stored in the links below.
  static int got[3];
  // What the macro event operations do first: the range of the shared entry.
  auto take = [] {
    PnlTkyRange_t r{};
    PnlMacroCmd_GetTenKeyRange(&r);
    got[0] = got[1] = got[2] = -1;
    devAct_kfDelRange(0, &got[0], &got[1], &got[2], r.mcr_range_state, r.kf_link_state);
    return 1;
  };
  PnlMacroCmd_ResetForTest();
  PnlCmd_Links().MacroEventDel = take;
  PnlCmd_Links().MacroEventMod = take;
  // 4 and 10 differ from the ends in the requests, so a result of 3 to 7 can't have come from
  // here.
  PnlMacroCmd_SetEdit(1, 4, 10);
  struct Case {
    const char* name;
    std::vector<uint8_t> req;
    int mode, from, to;
  } cases[] = {
      {"delete 3..7", {0x80, 0x09, 0, 3, 0, 7}, 2, 3, 7},
      {"modify 7..3", {0x80, 0x08, 0, 7, 0, 3}, 2, 3, 7},
  };
  // The request's numbers are 16 bits, high byte first: {0, 3, 0, 7} is 3 to 7. The modify request
  // names 7 before 3 and must give the same sorted range.
  for (const Case& c : cases) {
    pnlMacroCmd_decode(int(c.req.size()), c.req.data());
    EXPECT_EQ(c.mode, got[0]) << c.name;
    EXPECT_EQ(c.from, got[1]) << c.name;
    EXPECT_EQ(c.to, got[2]) << c.name;
    EXPECT_EQ(3, Rec().macroRangeMode) << c.name;
    EXPECT_EQ(KF_LINK_OFF, Rec().linkKind) << c.name << ": no FROM/TO entry was open";
  }
  // The event range write (2..9) makes the macro range all events.
  const uint8_t all[] = {0x80, 0x0A, 0, 2, 0, 9};
  // The range write runs neither operation, so take() is called by hand afterwards to see what one
  // would get: mode 1, and not the 2 to 9 of the request.
  pnlMacroCmd_decode(sizeof all, all);
  EXPECT_EQ(1, Rec().macroRangeMode);
  take();
  EXPECT_EQ(1, got[0]);
  PnlCmd_Links().MacroEventDel = nullptr;
  PnlCmd_Links().MacroEventMod = nullptr;
  PnlMacroCmd_ResetForTest();
}

// The all key toggles range mode 1 on and off. Pressed during a FROM/TO entry it closes that entry
// and switches to all in one press.
TEST_F(KfTkLink, AllTwiceAndAllClosesFromTo) {
  KF_ExecCtrl_all();
  EXPECT_EQ(1, Rec().kfRangeMode);
  KF_ExecCtrl_all();
  EXPECT_EQ(0, Rec().kfRangeMode);
  KF_ExecCtrl_fromTo();
  ASSERT_EQ(KF_LINK_FROM_TO, Rec().linkKind);
  KF_ExecCtrl_all();
  EXPECT_EQ(KF_LINK_OFF, Rec().linkKind);
  EXPECT_EQ(1, Rec().kfRangeMode);
}

// The loop entry goes first keyframe, second keyframe, count, each ended by ENTER. State 4 means
// both ends were accepted and the count is being asked for. The message carries the on byte 1,
// then 2, 5 and 3; afterwards the entry is back at the keyframe numbers.
TEST_F(KfTkLink, LoopTwoToFiveThreeTimes) {
  KF_ExecCtrl_kfLoop();
  ASSERT_EQ(KF_LINK_KF_LOOP, Rec().linkKind);
  Keys({kClear, D(1), D(2), D(3)});
  EXPECT_EQ(23, Rec().kfLoopFrom) << "two digits";
  Keys({kClear, D(2), kEnter, D(5), kEnter});
  ASSERT_EQ(4, Rec().kfLoopEntryState);
  EXPECT_EQ(KF_LINK_KF_LOOP_CNT, Rec().linkKind);
  Keys({D(3), kEnter});
  EXPECT_EQ(Cat({Me1(), {1}, U16(2), U16(5), U16(3), {0}}), Next(32, 20));
  EXPECT_EQ(KF_LINK_KF_LOOP, Rec().linkKind);
}

// With the last keyframe at 4 and a first end of 2, the second end is refused when it equals the
// first (2), is not typed (0) or lies past the last keyframe (5).
TEST_F(KfTkLink, LoopNeverReachesTheCountWithBadEnds) {
  M().last = 4;
  for (int second : {2, 0, 5}) {
    KF_ExecCtrl_kfLoop();
    Keys({kClear, D(2), kEnter});
    if (second) Keys({D(second)});
    Keys({kEnter});
    EXPECT_NE(4, Rec().kfLoopEntryState) << second;
    // The closing press also readies the next round, whose first press has to open the entry
    // again.
    KF_ExecCtrl_kfLoop();  // closes, posting loop off
    EXPECT_EQ(Cat({Me1(), {0}}), Next(32, 13));
  }
}

// The key sends the opposite of the state the timeline reports, not of a state of its own. A
// reported 2 is neither on nor off, and nothing is posted.
TEST_F(KfTkLink, ConstDurToggleFollowsTheMirror) {
  for (int v : {0, 1}) {
    M().constDur = v;
    KF_ExecCtrl_constDur();
    EXPECT_EQ(Cat({Me1(), {static_cast<uint8_t>(v == 0 ? 1 : 0)}}), Next(5, 13));
  }
  M().constDur = 2;
  KF_ExecCtrl_constDur();
  EXPECT_EQ(0, Waiting());
}

// The macro pause key of the utility module opens the pause entry on its
// own device: three digits, number layout, preset from the macro engine.
class KfTkPause : public KfTkLink {
 protected:
  void SetUp() override {
    KfTkLink::SetUp();
    Macro_ResetForTest();
  }
  void TearDown() override {
    Macro_ResetForTest();
    KfTkLink::TearDown();
  }
  // The engine gives the pause as two bytes, low byte first: 125 is 7D 00.
  static uint32_t EnginePause() {
    uint8_t b[2];
    Macro_GetPauseTime(b);
    return static_cast<uint32_t>(b[0] | b[1] << 8);
  }
  // Opens the entry as the pause key would: the record is filled in first, kf_linkRefresh builds
  // the line from it and the engine's pause, and the line is then handed to the ten-key link.
  static void OpenPause() {
    // Static, so its address stays valid after OpenPause returns, while the link is open.
    static constexpr LgDevEntry_t kPauseKey{122, 6, 267};
    KfLinkRecord& r = Rec();
    r.linkKind = KF_LINK_MACRO_PAUSE;
    r.linkDigitCount = 3;
    r.linkFormat = 0;
    r.linkTimeFormat = 0;
    kf_linkRefresh(KF_LINK_MACRO_PAUSE);
    linkTo10Key(&kPauseKey, r.linkText, kf_callBack_TenkeyLink);
  }
};

TEST_F(KfTkPause, EnterRecordsThePauseEventWithTheTypedTimeAndCloses) {
  ASSERT_EQ(30u, EnginePause()) << "no pause event yet: the engine's default";
  OpenPause();
  EXPECT_EQ("PAUSE     30    ", Line());
  EXPECT_EQ(KF_LINK_INIT_ON, Rec().linkInit);
  Keys({D(1), D(2), D(5), kSign});
  EXPECT_EQ("PAUSE    125    ", Line()) << "the sign key does nothing here";
  EXPECT_EQ(0, Rec().linkNegative);
  Keys({kEnter});
  EXPECT_EQ(125u, EnginePause());
  // ENTER leaves a recorded event in the slot at the write pointer; its device entry starts at
  // byte 4 and has to name the key that opened the link.
  const uint8_t* ev = MacroCWB_Slot(MacroCWBGetWritePointer());
  ASSERT_NE(nullptr, ev);
  const LgDevEntry_t* dev = reinterpret_cast<const LgDevEntry_t*>(ev + 4);
  EXPECT_EQ(122, dev->block);
  EXPECT_EQ(267, dev->number) << "recorded for the pause key's device";
  EXPECT_EQ(KF_LINK_OFF, Rec().linkKind);
  // Reopened, the line follows the recorded pause.
  OpenPause();
  EXPECT_EQ("PAUSE    125    ", Line());
  // The first digit replaces the preset: the result is 7, not 125 with a 7 added.
  Keys({D(7), kEnter});
  EXPECT_EQ(7u, EnginePause());
}

TEST_F(KfTkPause, TheCrosspointPauseEntryRecordsThroughTheSameFunction) {
  // Checked before the call, because calling through an unset link would crash the whole test run.
  ASSERT_NE(nullptr, Xpt_Links().Macro_PauseSet_WkBuf);
  LG_EV_MESSAGE ev{};
  Xpt_Links().Macro_PauseSet_WkBuf(&ev, 480);
  EXPECT_EQ(480u, EnginePause());
}

TEST_F(KfTkLink, TypedKeysShowInTheLinkLogAndTheDump) {
  // The echo flags are global, so they are saved here and put back at the end of the test.
  const uint32_t echo = DbgEchoFlag;
  DbgEchoFlag = echo | 1u << ECHO_PBUF;
  KF_ExecCtrl_goToTC();
  Keys({D(1), kDot, D(2)});
  EXPECT_EQ(0, std::memcmp("1.2\0\0\0\0\0", Rec().linkInput, 8));
  EXPECT_NE(std::string::npos, Log().find("kf_callBack_TenkeyLink :Input(31 2e 32 0 0 0 0 0)"));
  // The input buffer holds eight characters. "1.2" and six more digits make nine, so the leading 1
  // drops out. A full buffer has no room for a terminator, hence memcmp here; the state dump's
  // copy is compared as a string.
  Keys({D(3), D(4), D(5), D(6), D(7), D(8)});
  EXPECT_EQ(0, std::memcmp(".2345678", Rec().linkInput, 8)) << "the oldest falls out";
  PnlstateKf_t kf;
  Pnlstate_Links().PnlBuf_GetKf(&kf);
  EXPECT_STREQ(".2345678", kf.inputBuf);
  Keys({kClear});
  EXPECT_EQ(0, std::memcmp("\0\0\0\0\0\0\0\0", Rec().linkInput, 8));
  // A new entry after ENTER starts a new input.
  Keys({D(1), kEnter, D(9)});
  EXPECT_EQ(0, std::memcmp("9\0", Rec().linkInput, 2));
  DbgEchoFlag = echo;
}

// The argument is passed on as the last byte and also picks the direction: 1 sends -1 (0xFFFF), 2
// sends +1.
TEST_F(KfTkLink, TrimByteOneStepsBack) {
  KF_ExecCtrl_trimKF(1);
  EXPECT_EQ(Cat({Me1(), Me1(), U16(0xFFFF), {1}}), Next(19, 27));
  KF_ExecCtrl_trimKF(2);
  EXPECT_EQ(Cat({Me1(), Me1(), U16(1), {2}}), Next(19, 27));
}
}  // namespace

namespace {
// The transition rate entry: ME1's own transition at 125 frames, with
// the system rate byte of the setup (2: 25 frames per second).
uint8_t g_sys[16];
class KfTkRate : public KfTkLink {
 protected:
  void SetUp() override {
    KfTkLink::SetUp();
    std::memset(g_sys, 0, sizeof g_sys);
    // The rate is read through this provider, so a test changes it in mid-entry by writing
    // g_sys[7].
    SysProviders_Get().SetupMasterSysBuf = [] { return static_cast<const uint8_t*>(g_sys); };
    Tky_Links().ZvkBuf_AutoTransRate = [](int, int, int, int) { return 0x125; };
    // The buffers are initialised before the record is filled in; the other way round could lose
    // unit and key.
    nu_PnlBuf_init();
    NU_TrRateRecord* r = NU_TrTenKey_getRecord();
    r->unit = 1;
    r->key = 0;
  }
  void TearDown() override {
    // Taken out again so later tests don't get their system rate from g_sys.
    SysProviders_Get().SetupMasterSysBuf = nullptr;
    KfTkLink::TearDown();
  }
};

// The layout key turns the same 125 frames into seconds and frames: 125 / 25 = 5:00. The line
// keeps its width of 14 characters, so the wider value takes one blank fewer.
TEST_F(KfTkRate, OpensOnTheCurrentRateAndSwitchesToSecondsAndFrames) {
  KF_ExecCtrl_transRate();
  ASSERT_EQ(KF_LINK_TRANSRATE, Rec().linkKind);
  EXPECT_EQ(std::string("ME1") + std::string(8, ' ') + "125", std::string(Rec().linkText));
  g_sys[7] = 2;  // 25 frames per second
  Keys({NU_LINK_KEY});
  EXPECT_EQ(std::string("ME1") + std::string(7, ' ') + "5:00", std::string(Rec().linkText));
  // ENTER with nothing typed sends nothing and keeps the entry open.
  Keys({kEnter});
  EXPECT_EQ(KF_LINK_TRANSRATE, Rec().linkKind);
}

// The rate counts at the time of the check, not of the typing: the same 0:29 is refused at 25 fps
// and accepted as 29 frames at 30 fps.
TEST_F(KfTkRate, SecondsAndFramesAreCheckedAgainstTheTimecodeRate) {
  KF_ExecCtrl_transRate();
  g_sys[7] = 2;
  Keys({NU_LINK_KEY, D(2), D(9)});
  int frames = -1;
  EXPECT_EQ(0, kf_TrInputDataCheck(&frames)) << "29 frames at 25 per second";
  g_sys[7] = 0;  // 30 frames per second
  EXPECT_EQ(1, kf_TrInputDataCheck(&frames));
  EXPECT_EQ(29, frames);
  // Added to the 2 and 9 already there; of 2 9 1 0 0 the last four remain, and 91:00 at 30 fps is
  // 2730 frames.
  Keys({D(1), D(0), D(0)});  // the newest four digits: 91:00
  EXPECT_EQ(0, kf_TrInputDataCheck(&frames)) << "above 999 frames";
}

TEST_F(KfTkRate, TypedFramesLineAndANegativeEntryIsRefused) {
  KF_ExecCtrl_transRate();
  Keys({D(1), D(2), D(5)});
  EXPECT_EQ(std::string("ME1") + std::string(8, ' ') + "125", std::string(Rec().linkText));
  int frames = -1;
  EXPECT_EQ(1, kf_TrInputDataCheck(&frames));
  EXPECT_EQ(125, frames);
  // The refusal also clears the sign, so the next typed rate doesn't start out negative.
  Keys({kSign, kEnter});
  EXPECT_EQ(0, Rec().linkNegative);
  EXPECT_EQ(KF_LINK_INIT_ON, Rec().linkInit);
  EXPECT_EQ(KF_LINK_TRANSRATE, Rec().linkKind) << "refused: the entry stays open";
}
}  // namespace

// The utility module's loop and from-to keys read the keyframe's own state.
TEST_F(KfTkLink, UtilityTallyAsksTheLoopAndTheFromToRange) {
  EffTlyLinks& t = EffTly_Links();
  ASSERT_NE(nullptr, t.kf_isLoop);
  ASSERT_NE(nullptr, t.SetFromToRange);
  REGION_SELECT ref;
  SS_RgnGrp_init(&ref);
  // The empty region set is enough, since the mirror's loop answer doesn't look at the regions.
  EXPECT_EQ(0, t.kf_isLoop(&ref));
  M().loop = true;
  // The ends are given in descending order to show that the tally depends on the loop status and
  // not on their order.
  M().first = 7;
  M().second = 2;
  EXPECT_EQ(1, t.kf_isLoop(&ref));
  Rec().kfRangeConfirmed = 0;
  EXPECT_EQ(0, t.SetFromToRange());
  // 2 and not 1, to show that a value other than 1 still gives a tally of exactly 1.
  Rec().kfRangeConfirmed = 2;
  EXPECT_EQ(1, t.SetFromToRange());
  Rec().kfRangeConfirmed = 0;
}
