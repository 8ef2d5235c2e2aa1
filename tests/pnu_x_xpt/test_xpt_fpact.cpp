// Vuroz Ode actions on the Flex tree: presses walk the block's active
// path like the action trace and the selections are committed by the
// control pass.  The switcher command and the menu message are caught at
// the send seam.
#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/zvkxcmd.h"
#include "duv/pktview.h"
#include "duv_cmd/zvkbuf.h"
#include "duv_cmd/zvkcmd.h"
#include "lgblock/lgblock.h"
#include "menu_fmt/menu_genmsg.h"
#include "slots/pnlcmd_slots.h"
#include "node/node_route.h"
#include "node/node_trees.h"
#include "pnu_x_xpt/xpt_fpact.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_install.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_initsts.h"
#include "xpt_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
// One call caught at the send hook, with its bytes copied out of the caller's buffer so they can
// be compared after the action has returned.
struct Packet {
  int target, pid;
  Bytes data;
};
// The log is a function-local static because the hooks below are captureless lambdas and reach it
// by calling this function; SetUp empties it for the next test.
std::vector<Packet>& packets() {
  static std::vector<Packet> v;
  return v;
}
std::vector<Bytes>& menu() {
  static std::vector<Bytes> v;
  return v;
}
std::vector<std::string>& pages() {
  static std::vector<std::string> v;
  return v;
}

constexpr int kPush = 0, kRelease = 1, kDouble = 3;
constexpr size_t kMeEnable = 9813, kRateDisplay = 10035;  // engineering setup
// The first six are the main blocks of MEs 0 to 5, three apart; the last six are their external
// pads, 25 higher, so 104 pairs with 129.
constexpr int kFlexBlocks[] = {101, 104, 107, 110, 113, 116, 126, 129, 132, 135, 138, 141};

class FpActTest : public XptFixture {
 protected:
  // The base fixture comes up first, then the module state is reset and the hooks are installed.
  // The recorders replace the send hooks after that. The closing control pass commits the trees'
  // initial selections, so a test's first press has an active path to walk.
  void SetUp() override {
    XptFixture::SetUp();
    XptFpObj_ResetForTest();
    node_ResetForTest();
    PnlCmd_LinksResetForTest();
    PnuXXpt_InstallHooks();
    packets().clear();
    menu().clear();
    pages().clear();
    Xpt_Send().send = [](int t, int pid, const uint8_t* d, int n) {
      packets().push_back({t, pid, Bytes(d, d + n)});
      return true;
    };
    // Messages with another sub code are accepted with 1 but not recorded, so the counts in the
    // tests cover bank reports alone.
    Xpt_Send().genMsg = [](int sub, int n, const uint8_t* d) {
      if (sub == 11) menu().emplace_back(d, d + n);
      return 1;
    };
    Xpt_Send().pageSw = [](const char* t) {
      pages().emplace_back(t);
      return 1;
    };
    for (int b : kFlexBlocks)
      ASSERT_EQ(1, LgBlock_SetDefaultTree(b, NodeList_PNU_X_ME_FLEX_default, NodeStatus_PNU_X_ME_FLEX_default, 34));
    lgBlock_init();
    // An external pad starts on the same ME and main half as its main block: 129 becomes 104,
    // which gives ME 1.
    for (int b : kFlexBlocks) {
      ASSERT_NE(nullptr, lgBlock_getNodeStatus(b));
      Conv(b, b > 120 ? b - 25 : b, 0);
    }
    // One enable byte per ME, set for the six main blocks; a test protects an ME by clearing its
    // byte.
    for (size_t me = 0; me < 6; ++me) Eng()[kMeEnable + me] = 1;
    node_controlPassAll();
  }
  void TearDown() override {
    Xpt_SendResetForTest();
    XptFpObj_ResetForTest();
    PnlCmd_LinksResetForTest();
    node_ResetForTest();
    XptFixture::TearDown();
  }
  // Block `block` shows half `main_sub` (0 main, 1 second, 2 both) of the
  // ME of main block `mapped`.
  static void Conv(int block, int mapped, int main_sub) {
    LgBlockConvData& c = LgBlockConvDataTbl[block];
    // Main blocks are three apart, so 110 gives ME 3. On the second half effMe becomes 3 + 6 = 9;
    // with both halves shown effMe stays 3 and effMeBoth becomes 3 + 112 = 115.
    const int me = (mapped - 101) / 3;
    c.block = uint32_t(mapped);
    c.me = uint8_t(me);
    c.mainSub = uint8_t(main_sub);
    c.effMe = uint8_t(main_sub == 1 ? me + 6 : me);
    c.effMeBoth = uint8_t(main_sub == 2 ? me + 112 : c.effMe);
    c.halfKind = uint8_t(main_sub + 1);
  }
  // A press of `code` on a block: every node of the active path from the
  // root gets it in turn; then the control pass commits the selections.
  static void Press(int block, int code, int kind = kPush) {
    LG_EV_MESSAGE ev{};
    ev.block = uint8_t(block);
    const int32_t k = kind;
    // The press kind travels as a 32-bit value in the first bytes of the event, so it is copied in
    // at that width.
    memcpy(ev.value, &k, sizeof k);
    const LG_BLOCK_INFO& row = LgBlock_Info[block];
    std::vector<int> path{0};
    // The path is collected before any action runs, so an action that selects another node cannot
    // change which nodes see this press. An active index at or past the row's count ends the walk,
    // and the limit of eight nodes ends it even if the links form a loop.
    for (uint16_t a = row.nodeStatus[0].active; a < row.count && path.size() < 8; a = row.nodeStatus[a].active)
      path.push_back(a);
    for (int n : path) {
      LgEvConvKey_t key{0, uint16_t(code), 0};
      node_routeAction(&row.nodeList[n], &ev, &key);
    }
    node_controlPassAll();
  }
  // Push and release are separate presses with a control pass after each, so the release walks the
  // path that the push has selected.
  static void Tap(int block, int code) {
    Press(block, code, kPush);
    Press(block, code, kRelease);
  }
  static bool On(int block, const char* path) {
    return node_querryActiveByAbsPath(LgBlock_Info[block].nodeStatus, block, path) != 0;
  }
  // Digit keys have consecutive codes from 0x4002, so digit 7 is 0x4009. The same codes mean other
  // things under other nodes.
  static void Digits(int block, std::initializer_list<int> digits) {
    for (int d : digits) Tap(block, 0x4002 + d);
  }
};

// Rate entry: digits typed in frames or timecode mode (30 fps) to the
// exact switcher command, or the refusals.
TEST_F(FpActTest, RateEntryToTheSwitcherCommand) {
  // In the expected bytes the third is the ME index and the sixth the program: 1 main, 2 second, 3
  // both. Then come target, rate kind and the rate as packed decimal, so 125 frames end in 01 25.
  // Timecode digits are seconds and frames: 0 1 2 9 is 1 * 30 + 29 = 59 and 3 4 0 0 is 1020, over
  // the limit, while 0 1 3 0 fails because frame 30 does not exist at 30 fps.
  struct Case {
    const char* what;
    int tc, me_block, main_sub;
    std::initializer_list<int> digits;
    int target;
    bool kind1;
    Bytes sent;      // empty: nothing sent
    bool started;    // input still running afterwards
  } cases[] = {
      {"frames 1 2 5", 0, 104, 0, {1, 2, 5}, 0, false, {8, 0, 1, 0x98, 0, 1, 0, 0, 1, 0x25}, false},
      {"fourth digit pushes the first out", 0, 104, 0, {9, 1, 2, 5}, 0, false, {8, 0, 1, 0x98, 0, 1, 0, 0, 1, 0x25},
       false},
      {"timecode 0 1 2 9 is 59 frames", 1, 110, 0, {0, 1, 2, 9}, 0, false, {8, 0, 3, 0x98, 0, 1, 0, 0, 0, 0x59},
       false},
      {"timecode 3 2 0 0 is 960 frames", 1, 101, 1, {3, 2, 0, 0}, 0, false, {8, 0, 0, 0x98, 0, 2, 0, 0, 9, 0x60},
       false},
      {"timecode 0 1 3 0 refused", 1, 104, 0, {0, 1, 3, 0}, 0, false, {}, false},
      {"timecode 3 4 0 0 over 999 refused", 1, 104, 0, {3, 4, 0, 0}, 0, false, {}, false},
      {"key target and rate kind 1, both programs", 0, 113, 2, {7}, 33, true, {8, 0, 4, 0x98, 0, 3, 33, 1, 0, 0x07},
       false},
      {"target 5 refused, input stays", 0, 104, 0, {1}, 5, false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    packets().clear();
    Conv(c.me_block, c.me_block, c.main_sub);
    // The display setting has to be in place before TRANS RATE is pressed, because that press
    // picks the entry mode, as the flags check below shows.
    Eng()[kRateDisplay] = uint8_t(c.tc);
    Press(c.me_block, 0x3007);
    ASSERT_TRUE(On(c.me_block, "@PNU_X_ME_FLEX@TRANSRATE"));
    const int me = (c.me_block - 101) / 3;
    FpPnlBuf_t* b = Pnlmain_GetFpPnlBuf(me);
    EXPECT_EQ(c.tc ? kFpInputTC : 0, b->flags);
    Digits(c.me_block, c.digits);
    // No key is typed for the target; it is written straight into the ME's record once the digits
    // are in, just ahead of ENTER.
    Pnlmain_SetFpPnlBuf_rateInputTarget(me, c.target);
    // Both slots get the kind, so the expected 1 does not depend on which slot the command is
    // built from.
    if (c.kind1) b->rateKind[0] = b->rateKind[1] = 1;
    Tap(c.me_block, 0x4000);
    if (c.sent.empty()) {
      EXPECT_TRUE(packets().empty());
    } else {
      ASSERT_EQ(1u, packets().size());
      EXPECT_EQ(1, packets()[0].target);
      EXPECT_EQ(10, packets()[0].pid);
      EXPECT_EQ(c.sent, packets()[0].data);
    }
    // A refused time and a sent rate both end the input, while a refused target leaves the typed
    // digits pending. Either way the pad stays on the rate node.
    EXPECT_EQ(c.started, (b->flags & kFpInputStarted) != 0);
    EXPECT_TRUE(On(c.me_block, "@PNU_X_ME_FLEX@TRANSRATE"));
    Conv(c.me_block, c.me_block, 0);
  }
}

TEST_F(FpActTest, RateKeysOfTheEntry) {
  Press(104, 0x3007);
  Digits(104, {1, 2});
  Tap(104, 0x400C);  // TC: timecode mode, four-digit window
  FpPnlBuf_t* b = Pnlmain_GetFpPnlBuf(1);
  EXPECT_EQ(kFpInputTC | kFpInputStarted, b->flags);
  Tap(104, 0x400D);  // CLEAR: the next digit starts afresh
  EXPECT_EQ(kFpInputTC, b->flags);
  Digits(104, {4});
  // The literal is split because "\04" would be read as one octal escape. Digits enter at the
  // right, so after CLEAR the three cells before the 4 are zero and nothing of 1 2 is left.
  EXPECT_EQ(0, memcmp("\0\0\0" "4", b->digits, 4));
  // ENTER without a started input sends nothing.
  Tap(104, 0x400D);
  // The Tap before this one cleared the input again, so there is no started entry for ENTER to
  // send.
  Tap(104, 0x4000);
  EXPECT_TRUE(packets().empty());
  // A protected ME ignores TRANS RATE: record and node stay.
  Press(107, 0x3003);
  Press(107, 0x3003, kRelease);
  ASSERT_TRUE(On(107, "@PNU_X_ME_FLEX@SS@RECALL"));
  // Byte 2 belongs to block 107. The 35 written next is a marker that would show if the ignored
  // TRANS RATE press had touched the record.
  Eng()[kMeEnable + 2] = 0;
  Pnlmain_SetFpPnlBuf_rateInputTarget(2, 35);
  Press(107, 0x3007);
  EXPECT_TRUE(On(107, "@PNU_X_ME_FLEX@SS@RECALL"));
  EXPECT_EQ(35, Pnlmain_GetFpPnlBuf(2)->target);
  EXPECT_EQ(0, pnu_x_fp_wss_checkMeEnbale(107));
  EXPECT_EQ(1, pnu_x_fp_wss_checkMeEnbale(104));
  // 105 is not a pad block. 129 is refused as well, although it is mapped to ME 1, whose enable
  // byte is set: the check takes main blocks, not external pads.
  EXPECT_EQ(0, pnu_x_fp_wss_checkMeEnbale(105));
  EXPECT_EQ(0, pnu_x_fp_wss_checkMeEnbale(129));
}

// The pad shows a new rate at once: the bytes land where the switcher's
// answer for that rate would be stored.
TEST_F(FpActTest, RateShownBeforeTheAnswer) {
  // The second number is the program byte of the answer. A pad that shows both halves is run once
  // for program 1 and once for program 2, since one rate entry has to land in both places.
  struct Case {
    int main_sub, mp2;
  } cases[] = {{0, 1}, {1, 2}, {2, 1}, {2, 2}};
  zvkCmd_initTable(ZvkXcTbl);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main_sub * 10 + c.mp2);
    Conv(110, 110, c.main_sub);
    uint8_t* image = ZvkXBuf_TallyUnit(1);
    // With the image zeroed first, the byte pair 01 23 found below can only have come from the
    // decoded answer.
    memset(image, 0, kZvkXBufUnitBytes);
    // The answer for ME 3, target 34, kind 0, rate 1 23.
    const Bytes answer{0x0A, 0, 8, 3, 0x98, 0, uint8_t(c.mp2), 34, 0, 1, 0x23};
    ASSERT_EQ(1, zvkXCmd_decode(PktView(answer.data(), answer.size()), 3, ZvkXcTbl, kZvkModeStore,
                                ZvkXFlag_TallyUnit(1), image, nullptr));
    // The storage place is searched for by content instead of being written down here, so the test
    // follows the decode table if the layout changes. Exactly one match is required, or the later
    // check could look at the wrong spot.
    std::vector<size_t> at;
    for (size_t i = 0; i < kZvkXBufUnitBytes; ++i)
      if (image[i] == 0x23 && i > 0 && image[i - 1] == 1) at.push_back(i);
    ASSERT_EQ(1u, at.size());
    // The decoded rate is wiped again, so finding it after ENTER proves that the pad itself wrote
    // it.
    image[at[0]] = image[at[0] - 1] = 0;
    Press(110, 0x3007);
    Digits(110, {1, 2, 3});
    Pnlmain_SetFpPnlBuf_rateInputTarget(3, 34);
    Tap(110, 0x4000);
    EXPECT_EQ(1, image[at[0] - 1]);
    EXPECT_EQ(0x23, image[at[0]]);
  }
  zvkCmd_FreeTable(ZvkXcTbl);
}

TEST_F(FpActTest, BankSelectionFlowAndTheMenuMessage) {
  Press(104, 0x3003);
  // Holding the key can leave the pad in its store state; it is the release that brings it to
  // RECALL.
  Press(104, 0x3003, kRelease);
  ASSERT_TRUE(On(104, "@PNU_X_ME_FLEX@SS@RECALL"));
  FP_SsVurozOde* pad = pnu_x_FP_SsVurozOde_getFP(104, 0);
  ASSERT_NE(nullptr, pad);
  // BANK enters bank selection with the current bank shown.
  Tap(104, 0x3024);
  ASSERT_TRUE(On(104, "@PNU_X_ME_FLEX@SS@BANK_SEL"));
  // Digit cells of bank selection hold characters, so bank 0 is shown as '0', in the last cell.
  EXPECT_EQ('0', Pnlmain_GetFpPnlBuf(1)->digits[3]);
  // A direct bank key is ignored inside bank selection.
  Tap(104, 0x300A + 4);
  EXPECT_EQ(0, pad->bank.bank);
  // A bank has one digit: the 7 replaces the 3 instead of making 37.
  Digits(104, {3, 7});
  Tap(104, 0x4000);
  EXPECT_EQ(7, pad->bank.bank);
  EXPECT_TRUE(On(104, "@PNU_X_ME_FLEX@SS@RECALL"));
  // The saved banks have their own index, 0 for block 104 and 1 for 107. It differs from the menu
  // position, which is 1 for 104 in the message below.
  EXPECT_EQ(7, GinitSts_SsFlexBankIDGet(0));
  ASSERT_EQ(1u, menu().size());
  // After the two code bytes come the kind, 0 for snapshot, then the menu position and the new
  // bank.
  EXPECT_EQ((Bytes{0x11, 0x80, 0, 1, 7}), menu()[0]);
  // The menu stream puts the code into its byte order.
  Bytes wire = menu()[0];
  // The code bytes 11 80 trade places; the three payload bytes keep their order.
  EndianConvert_MENU(11, wire.data() + 2, 3, wire.data());
  EXPECT_EQ((Bytes{0x80, 0x11, 0, 1, 7}), wire);
  // ENTER without a digit keeps bank selection; EXIT leaves it.
  Tap(104, 0x3024);
  Tap(104, 0x400D);  // BB inside: rewrites the digit
  // A zero in the last cell stands for no digit typed, as opposed to the character '0', which is
  // bank 0. ENTER must then stay where it is.
  Pnlmain_SetFpPnlBuf_rateInputBuf(1, 3, 0);
  Tap(104, 0x4000);
  EXPECT_TRUE(On(104, "@PNU_X_ME_FLEX@SS@BANK_SEL"));
  // In bank selection this code is EXIT; under RECALL the same code is PREV, as used further down.
  Tap(104, 0x400C);
  EXPECT_TRUE(On(104, "@PNU_X_ME_FLEX@SS@RECALL"));
  // Neither the refused ENTER nor EXIT reports a bank, so the earlier message is still the sole
  // one.
  EXPECT_EQ(1u, menu().size());
  // Direct bank keys outside bank selection, NEXT 9 -> 0, PREV 0 -> 9.
  Tap(104, 0x300A + 9);
  Tap(104, 0x400D);
  EXPECT_EQ(0, pad->bank.bank);
  Tap(104, 0x400C);
  EXPECT_EQ(9, pad->bank.bank);
  // One message from the first entry plus one for the direct key, NEXT and PREV; the last of them
  // carries the bank PREV wrapped to.
  ASSERT_EQ(4u, menu().size());
  EXPECT_EQ((Bytes{0x11, 0x80, 0, 1, 9}), menu()[3]);
}

// The bank keys of the shot box and master-effect modes report their own
// kind, for the position of the block's ME half.
TEST_F(FpActTest, ShotBoxAndMasterEffectBanks) {
  // `kind` is the third byte of the menu message, and `inists` picks which saved bank is read back
  // at the end.
  struct Case {
    int mode_key;
    const char* recall;
    int kind, inists;
  } cases[] = {{0x3005, "@PNU_X_ME_FLEX@SHOTBOX@RECALL", 2, 0}, {0x3004, "@PNU_X_ME_FLEX@MASTER_EFFECT@RECALL", 4, 1}};
  // 132 is normally paired with 107, so mapping it to 110 shows that the position comes from the
  // conversion record and not from the block number: ME 3 on the second half gives 3 + 4 = 7.
  Conv(132, 110, 1);  // external ME3 pad on the second-program half: position 7
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    menu().clear();
    Press(132, c.mode_key);
    ASSERT_TRUE(On(132, c.recall));
    // PREV from bank 0 wraps to 9, the last byte of the message.
    Tap(132, 0x400C);
    ASSERT_EQ(1u, menu().size());
    EXPECT_EQ((Bytes{0x11, 0x80, uint8_t(c.kind), 7, 9}), menu()[0]);
    Tap(132, 0x3024);
    Digits(132, {5});
    Tap(132, 0x4000);
    EXPECT_TRUE(On(132, c.recall));
    ASSERT_EQ(2u, menu().size());
    EXPECT_EQ(5, menu()[1][4]);
    // The saved external bank is read at index 1 for both modes, although the pad is mapped to ME
    // 3: this index does not follow the mapping.
    const int stored = c.inists == 0 ? GinitSts_SbFlexBankID_EXTPGet(1) : GinitSts_MasterEffFlexBankID_EXTPGet(1);
    EXPECT_EQ(5, stored);
  }
  Press(132, 0x3005, kDouble);
  Press(132, 0x3004, kDouble);
  EXPECT_EQ((std::vector<std::string>{"Page#6411.0", "Page#6211.0"}), pages());
}

TEST_F(FpActTest, SnapshotHeldFromAnotherModeStoresUntilReleased) {
  // Static so that the captureless hook can count in it, and set to zero in a separate statement
  // because a static's initializer runs just once per process.
  static int store_starts;
  store_starts = 0;
  // The comma expression counts the call and still answers 0 for the attribute.
  Xpt_Links().SS_Region_getAttr = [](int, int) { return ++store_starts, 0; };
  Press(104, 0x3005);
  ASSERT_TRUE(On(104, "@PNU_X_ME_FLEX@SHOTBOX@RECALL"));
  Press(104, 0x3003);
  EXPECT_TRUE(On(104, "@PNU_X_ME_FLEX@SS@STORE"));
  // Entering the store state asks for the region attribute once, so one count stands for one
  // start.
  EXPECT_EQ(1, store_starts);
  FP_SsVurozOde* pad = pnu_x_FP_SsVurozOde_getFP(104, 0);
  EXPECT_EQ(FPG_SNAPSHOT, pad->glblMode);
  // Puts an attribute on the pad so that the zero seen after the release shows it was dropped and
  // not merely unset from the start.
  pnu_x_FP_SsVurozOde_toggleAttr(pad, 0x4001);
  Press(104, 0x3003, kRelease);
  EXPECT_TRUE(On(104, "@PNU_X_ME_FLEX@SS@RECALL"));
  EXPECT_EQ(0, pad->attr.attr);
  // DELETE lasts while held.
  Press(104, 0x3009);
  EXPECT_TRUE(On(104, "@PNU_X_ME_FLEX@SS@DELETE"));
  Press(104, 0x3009, kRelease);
  EXPECT_TRUE(On(104, "@PNU_X_ME_FLEX@SS@RECALL"));
  Press(104, 0x3003, kDouble);
  EXPECT_EQ((std::vector<std::string>{"Page#632f.0"}), pages());
}

TEST_F(FpActTest, ShotBoxAndMasterEffectRecallRecordTheirMacroEvents) {
  static std::vector<std::vector<int>> got;
  got.clear();
  // The first number of a record names the hook: 0 recall, 1 macro attach, 2 master effect, 3
  // rewind flash, 4 rewind. One shared log therefore also proves the order between hooks.
  XptLinks& x = Xpt_Links();
  x.SB_SbRegion_recall = [](int region, int reg) { return got.push_back({0, region, reg}), 1; };
  // Register 14 is reported as absent, and no attach record is expected for it; 93 exists and gets
  // one.
  x.MacroCheckExistSbReg = [](int, int reg) { return reg != 14 ? 1 : 0; };
  x.MacroAttachRegEventEntry = [](int kind, const LG_EV_MESSAGE*, const int*, int n, int reg) {
    got.push_back({1, kind, reg, n});
    return 0;
  };
  x.devAct_nu_eff_master = [](NODE_BODY*, LG_EV_MESSAGE* e) { got.push_back({2, e->block}); };
  x.Pnlstatus_SetFlag_LcdRewindFlash = [](int block, int on) { got.push_back({3, block, on}); };
  x.devAct_kfRewindAct = [](LG_EV_MESSAGE*) { got.push_back({4}); };
  Press(104, 0x3005);
  Tap(104, 0x3013);  // bank 9
  // The register is bank * 10 + digit: bank 9 and digit 3 give 93, and bank 1 with digit 4 further
  // down gives 14.
  Tap(104, 0x4002 + 3);
  Tap(104, 0x4001);
  Press(104, 0x3004);
  Tap(104, 0x300A + 1);
  Tap(104, 0x4002 + 4);
  Tap(104, 0x4001);
  const std::vector<std::vector<int>> want = {{0, 53, 93}, {1, 20, 93, 0}, {4}, {3, 104, 1}, {0, 54, 14}, {2, 0},
                                              {4}, {3, 104, 1}};
  EXPECT_EQ(want, got);
}

TEST_F(FpActTest, BlockOfAMenuPosition) {
  // Positions 0 to 3 are the main halves of blocks 101 to 110 and 4 to 7 their second halves; 8
  // and 9 are the halves of 113, 10 and 11 those of 116. The block that shows exactly the wanted
  // half wins, even over a main block showing both: position 9 goes to 138. If neither shows it,
  // the main block is taken. Positions outside 0 to 11 give 173.
  struct Case {
    int position;
    int main_sub_main, main_sub_ext;  // halves the main and external blocks show
    int block;
  } cases[] = {
      {0, 0, 0, 101},  {4, 0, 0, 101},  {1, 0, 0, 104},  {5, 0, 0, 104},  {8, 0, 0, 113},
      {9, 0, 0, 113},  {10, 0, 0, 116}, {11, 0, 0, 116}, {12, 0, 0, 173}, {-1, 0, 0, 173},
      {5, 0, 1, 129},  {1, 0, 1, 104},  {1, 1, 0, 129},  {5, 1, 0, 104},  {11, 0, 1, 141},
      {10, 1, 0, 141}, {9, 2, 1, 138},
  };
  for (const Case& c : cases) {
    // This first lookup runs with both blocks on their main half and so yields the main block to
    // set up. For an out-of-range position it is skipped and no conversion record changes.
    const int main = c.position >= 0 && c.position < 12 ? devAct_FLEX_BankNoSelect_GetLgBlockNum(c.position) : 0;
    if (main >= 101 && main <= 116) {
      Conv(main, main, c.main_sub_main);
      Conv(main + 25, main, c.main_sub_ext);
    }
    EXPECT_EQ(c.block, devAct_FLEX_BankNoSelect_GetLgBlockNum(c.position)) << c.position << " " << c.main_sub_main
                                                                            << c.main_sub_ext;
    // Back to the main halves, since the first lookup of the next case depends on them.
    if (main >= 101 && main <= 116) {
      Conv(main, main, 0);
      Conv(main + 25, main, 0);
    }
  }
}

TEST_F(FpActTest, BankFromAndToTheMenu) {
  PnlCmdLinks& k = PnlCmd_Links();
  ASSERT_NE(nullptr, k.devAct_FLEX_BankSelector_BankFromMenu);
  // Kind 0, position 2, bank 6: position 2 is block 107, whose saved bank has index 1.
  const uint8_t set[3] = {0, 2, 6};
  k.devAct_FLEX_BankSelector_BankFromMenu(set);
  EXPECT_EQ(6, pnu_x_FP_SsVurozOde_getFP(107, 0)->bank.bank);
  EXPECT_EQ(6, GinitSts_SsFlexBankIDGet(1));
  uint8_t ans[3] = {};
  EXPECT_EQ(1, k.devAct_FLEX_BankSelector_BankToMenu(set, ans));
  EXPECT_EQ(6, ans[2]);
  // Banks above 9 do not exist; other kinds are not the snapshot's.
  const uint8_t big[3] = {0, 2, 12}, shotbox[3] = {2, 2, 3};
  k.devAct_FLEX_BankSelector_BankFromMenu(big);
  k.devAct_FLEX_BankSelector_BankFromMenu(shotbox);
  EXPECT_EQ(6, pnu_x_FP_SsVurozOde_getFP(107, 0)->bank.bank);
  EXPECT_EQ(6, GinitSts_SsFlexBankIDGet(1));
  uint8_t ans2[3] = {};
  // A refused query returns 0, and the answer keeps the bank byte of the request, here 3, instead
  // of the pad's 6.
  EXPECT_EQ(0, k.devAct_FLEX_BankSelector_BankToMenu(shotbox, ans2));
  EXPECT_EQ(3, ans2[2]);
  // Position 12 is one past the last, so no pad can answer.
  const uint8_t far_[3] = {0, 12, 0};
  EXPECT_EQ(0, k.devAct_FLEX_BankSelector_BankToMenu(far_, ans2));
}

}  // namespace
