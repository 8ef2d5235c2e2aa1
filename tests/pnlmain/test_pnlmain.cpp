// "Panel Main": the input gate, the queue drains, the menu message
// routing, the wipe beep countdown and the small senders.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "pmp_if/pmp_ptcl.h"
#include "pmp_if/pmp_slots.h"
#include "pmp_if/pmp_socket.h"
#include "pnl_fixture.h"
#include "pnlmain/pnlmain_send.h"
#include "setup/setup_backup.h"
#include "setup/setup_item_kinds.h"
#include "setup/setup_items.h"
#include "setup/setup_keybus.h"
#include "setup/setup_links.h"

namespace pnl_test {
namespace {

constexpr uint16_t E = NODE_BRANCH_END;
constexpr uint16_t NONE = NODE_CHILD_NONE;

// ---- a fixture tree: "FIX" with children A (active) and B; the action
// of every node on the path records the event ---------------------------------------
struct Seen {
  int block, node, press;
  std::string tree;  // the name of the node's tree (its root's)
};
std::vector<Seen>& seen() {
  static std::vector<Seen> v;
  return v;
}
void fixture_action(NODE_BODY* node, LG_EV_MESSAGE* ev, LgEvConvKey_t*, int) {
  const NODE_BODY* root = node - node->branch[0];
  seen().push_back({node->block, node->branch[0], MenuMsg_GetI32(ev->value), root->name});
}
constexpr uint16_t kFixtureAction = 900;
const uint16_t f0[] = {0, 0, 1, 2, E}, f1[] = {1, 0, E}, f2[] = {2, 0, E};
const NODE_BODY FixtureTree[] = {
    {0, "FIX", f0, nodeControl_Std, kFixtureAction, NODE_FN_NONE},
    {0, "A", f1, nodeControl_Std, kFixtureAction, NODE_FN_NONE},
    {0, "B", f2, nodeControl_Std, kFixtureAction, NODE_FN_NONE},
};
const NODE_STATUS FixtureStatus[] = {{0, 1, 1}, {0, NONE, NONE}, {0, NONE, NONE}};
// The same shape under another name, for a rebuild to put in its place.
const NODE_BODY OtherTree[] = {
    {0, "OTHER", f0, nodeControl_Std, kFixtureAction, NODE_FN_NONE},
    {0, "A", f1, nodeControl_Std, kFixtureAction, NODE_FN_NONE},
    {0, "B", f2, nodeControl_Std, kFixtureAction, NODE_FN_NONE},
};

class PanelMainTest : public PnlFixture {
 protected:
  void SetUp() override {
    PnlFixture::SetUp();
    seen().clear();
    node_bindAction(kFixtureAction, fixture_action);
  }
  // Posts a switch event of a physical device to the panel queue.
  void Press(int line, int unit, int kind, int number, int press, int sub = 0) {
    uint8_t b[20] = {};
    MenuMsg_SetI32(b, STDMSG_CAT_PHS_DEV);
    MenuMsg_SetI32(b + 4, sub);
    b[8] = uint8_t(line), b[9] = uint8_t(unit), b[10] = uint8_t(kind), b[11] = uint8_t(number);
    MenuMsg_SetI32(b + 12, press);
    ASSERT_TRUE(Post(PnlmainMsgq_GetId(), b, sizeof b));
  }
  uint16_t Active(int block, int node) { return lgBlock_getNodeStatus(block)[node].active; }
};

// ---- the gate -------------------------------------------------------------------------------

TEST(PanelMainGate, Table) {
  struct Row {
    int block, me, inhibited, dual, shift;
    bool pass;
  };
  const Row rows[] = {
      // the ME has no panel line: transition, Ext transition and simple transition blocks drop
      {100, 255, 0, 0, 0, false}, {115, 255, 0, 0, 0, false}, {125, 255, 0, 0, 0, false},
      {140, 255, 0, 0, 0, false}, {144, 255, 0, 0, 0, false}, {155, 255, 0, 0, 0, false},
      {99, 255, 0, 0, 0, true},   {101, 255, 0, 0, 0, true},  {126, 255, 0, 0, 0, true},
      {34, 255, 0, 0, 0, true},   {156, 255, 1, 0, 0, true},
      // delegation inhibit drops all but the key transition blocks
      {102, 1, 1, 0, 0, false},   {100, 0, 1, 0, 0, false},   {34, 1, 1, 0, 0, false},
      {156, 1, 1, 0, 0, true},    {167, 1, 1, 0, 0, true},    {102, 1, 0, 0, 0, true},
      // dual ME: the Ext blocks drop
      {162, 2, 0, 1, 0, false},   {161, 2, 0, 1, 0, true},    {125, 2, 0, 1, 0, false},
      {126, 2, 0, 1, 0, false},   {141, 2, 0, 1, 0, false},   {127, 2, 0, 1, 0, true},
      {150, 2, 0, 1, 0, false},   {155, 2, 0, 1, 0, false},   {100, 2, 0, 1, 0, true},
      // with the shift flag also the main transition and simple transition blocks
      {100, 2, 0, 1, 1, false},   {115, 2, 0, 1, 1, false},   {144, 2, 0, 1, 1, false},
      {149, 2, 0, 1, 1, false},   {101, 2, 0, 1, 1, true},    {102, 2, 0, 1, 1, true},
      {100, 2, 0, 0, 1, true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.pass, pnlMain_gatePass(r.block, uint8_t(r.me), r.inhibited, uint8_t(r.dual), r.shift))
        << "block " << r.block << " me " << r.me << " inh " << r.inhibited << " dual " << r.dual << " shift "
        << r.shift;
}

// ---- switch events ------------------------------------------------------------------------

int g_inhibit_me = -1;
int InhibitOne(int me) { return me == g_inhibit_me ? 1 : 0; }

TEST_F(PanelMainTest, APressReachesTheTreeOfItsBlockOnly) {
  ASSERT_EQ(1, LgBlock_SetDefaultTree(LGBLK_MENU, FixtureTree, FixtureStatus, 3));
  Configure({{0, {19}}});  // the menu module: block 34
  LgDevEntry_t e{};
  LgPhsRecord_t rec{0, 0, LG_DEV_LED_BTN, 1, {}};
  ASSERT_NE(nullptr, phs2LgDevConv(&rec));
  e = *phs2LgDevConv(&rec);
  ASSERT_EQ(LGBLK_MENU, e.block);

  Press(0, 0, LG_DEV_LED_BTN, 1, LG_PRESS_PUSH);
  Press(0, 0, LG_DEV_LED_BTN, 1, LG_PRESS_RELEASE);
  Press(0, 0, LG_DEV_LED_BTN, 200, LG_PRESS_PUSH);  // no such device
  Press(0, 3, LG_DEV_LED_BTN, 1, LG_PRESS_PUSH);    // no such unit
  Press(0, 0, LG_DEV_LED_BTN, 1, LG_PRESS_PUSH, 1);  // a status sub-category
  Pnl_Pass();
  // root and the active child, per event, in press order
  ASSERT_EQ(4u, seen().size());
  EXPECT_EQ(LGBLK_MENU, seen()[0].block);
  EXPECT_EQ(0, seen()[0].node);
  EXPECT_EQ(1, seen()[1].node);
  EXPECT_EQ(LG_PRESS_PUSH, seen()[1].press);
  EXPECT_EQ(LG_PRESS_RELEASE, seen()[3].press);
  EXPECT_EQ(5u, Pnlmain_GetPhsDevMsgCounter());
  EXPECT_TRUE(Drain(PnlmainMsgq_GetId()).empty());
}

TEST_F(PanelMainTest, AnInhibitedMeDropsItsEvents) {
  ASSERT_EQ(1, LgBlock_SetDefaultTree(LGBLK_MENU, FixtureTree, FixtureStatus, 3));
  Configure({{0, {19}}});
  LgBlockConvData* c = Lgblock_GetLgblockConvData(LGBLK_MENU);
  c->assignedMe = 3;  // as if the menu block served ME 3
  g_inhibit_me = 3;
  PnlMain_Links().PNU_X_P_dele_inhibit_ck = InhibitOne;
  Press(0, 0, LG_DEV_LED_BTN, 1, LG_PRESS_PUSH);
  Pnl_Pass();
  EXPECT_TRUE(seen().empty());
  g_inhibit_me = 2;
  Press(0, 0, LG_DEV_LED_BTN, 1, LG_PRESS_PUSH);
  Pnl_Pass();
  EXPECT_EQ(2u, seen().size());
}

// ---- the configuration lock a message at a time ----------------------------------------------

std::vector<std::string> trees_seen() {
  std::vector<std::string> v;
  for (const Seen& s : seen()) v.push_back(s.tree + "/" + std::to_string(s.node));
  return v;
}

// The pass holds the configuration lock a message at a time, so a
// rebuild may come between two messages.  Forced there (after the first
// press), it frees the device conversion tables and the menu block's
// tree and builds them again, the tree from another default: the second
// press converts against the new tables and walks the new tree (under
// AddressSanitizer a conversion or a tree kept from before the rebuild is
// read after its free), and the control pass commits the new tree's
// selection.  The hook never finds the lock held by the pass.
TEST_F(PanelMainTest, ARebuildBetweenTwoMessagesOfAPassIsMetAfresh) {
  ASSERT_EQ(1, LgBlock_SetDefaultTree(LGBLK_MENU, FixtureTree, FixtureStatus, 3));
  Configure({{0, {19}}});
  static int rebuilds, hooks;
  static bool held;
  rebuilds = hooks = 0;
  held = false;
  PnlMain_SetBetweenHoldsForTest([] {
    ++hooks;
    if (PmpConfig_HeldByThisThread()) held = true;
    if (held || rebuilds > 0 || Pnlmain_GetPhsDevMsgCounter() != 1) return;
    ++rebuilds;
    ASSERT_EQ(1, LgBlock_SetDefaultTree(LGBLK_MENU, OtherTree, FixtureStatus, 3));
    Configure({{0, {19}}});
    lgBlock_getNodeStatus(LGBLK_MENU)[0].select = 2;
  });
  Press(0, 0, LG_DEV_LED_BTN, 1, LG_PRESS_PUSH);
  Press(0, 0, LG_DEV_LED_BTN, 1, LG_PRESS_RELEASE);
  Pnl_Pass();
  EXPECT_FALSE(held);
  EXPECT_EQ(1, rebuilds);
  EXPECT_GT(hooks, 2);
  EXPECT_EQ((std::vector<std::string>{"FIX/0", "FIX/1", "OTHER/0", "OTHER/1"}), trees_seen());
  ASSERT_EQ(4u, seen().size());
  EXPECT_EQ(LG_PRESS_RELEASE, seen()[3].press);
  EXPECT_EQ(2, Active(LGBLK_MENU, 0));
  EXPECT_EQ(2u, Pnlmain_GetPhsDevMsgCounter());
}

// "PMP Rx" takes the configuration lock between two messages of a pass:
// the pass, on a thread of its own, stops after the first press (no
// module yet: dropped) until a module's configuration, decoded on this
// thread as "PMP Rx" decodes it, has rebuilt the block model; the second
// press then reaches the menu block's tree.  Were the lock held for the
// whole pass, the hook would find it held and the rebuild could not come
// before the pass's end.
TEST_F(PanelMainTest, PmpRxRebuildsBetweenTwoMessagesOfAPass) {
  ASSERT_EQ(1, LgBlock_SetDefaultTree(LGBLK_MENU, FixtureTree, FixtureStatus, 3));
  Configure({});
  PmpIf_Neighbours().lgBlock_init = lgBlock_init;
  // 0 before the first press, 1 the pass waits, 2 rebuilt, 3 no rebuild
  // to wait for (the lock was held, or the pass is over).
  static std::mutex mu;
  static std::condition_variable cv;
  static int stage;
  static bool held;
  stage = 0;
  held = false;
  PnlMain_SetBetweenHoldsForTest([] {
    std::unique_lock<std::mutex> lk(mu);
    if (stage != 0 || Pnlmain_GetPhsDevMsgCounter() != 1) return;
    held = PmpConfig_HeldByThisThread();
    stage = held ? 3 : 1;
    cv.notify_all();
    cv.wait(lk, [] { return stage >= 2; });
  });
  Press(0, 0, LG_DEV_LED_BTN, 1, LG_PRESS_PUSH);
  Press(0, 0, LG_DEV_LED_BTN, 1, LG_PRESS_PUSH);
  std::thread pass([] {
    Pnl_Pass();
    std::lock_guard<std::mutex> lk(mu);
    if (stage == 0) stage = 3;
    cv.notify_all();
  });
  int before = -1;
  {
    std::unique_lock<std::mutex> lk(mu);
    cv.wait(lk, [] { return stage != 0; });
    before = stage;
  }
  if (before == 1) {
    uint8_t frame[32] = {};
    const uint8_t codes[9] = {0, 19, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // line 0: the menu module
    memcpy(frame + PMP_OFS_PAYLOAD, codes, sizeof codes);
    const int size = PmpPtcl_SetHeader(frame, PMP_CID_CONFIG_WR, sizeof codes);
    Pmp_DecodeCommand(0, size, frame, -1);
    std::lock_guard<std::mutex> lk(mu);
    stage = 2;
    cv.notify_all();
  }
  pass.join();
  PmpIf_Neighbours().lgBlock_init = nullptr;
  EXPECT_FALSE(held);
  EXPECT_EQ(1, before);
  EXPECT_EQ((std::vector<std::string>{"FIX/0", "FIX/1"}), trees_seen());
  EXPECT_EQ(2u, Pnlmain_GetPhsDevMsgCounter());
}

// "Panel Status" may start a cycle between two holds of the pass: its
// backup of the node status waits until the pass has committed what its
// messages selected.  Run between the pass's first message (selecting
// @FIX@B) and its control pass, a cycle's start leaves the last backup
// (B neither selected nor active in it), and the pass takes the backup
// once it has controlled every tree (B selected and active).
TEST_F(PanelMainTest, AStatusCycleAmidAPassKeepsTheLastBackup) {
  ASSERT_EQ(1, LgBlock_SetDefaultTree(LGBLK_MENU, FixtureTree, FixtureStatus, 3));
  Configure({{0, {19}}});
  static int cycles;
  static NODE_STATUS amid;
  cycles = 0;
  amid = {};
  PnlMain_SetBetweenHoldsForTest([] {
    if (cycles > 0 || lgBlock_getNodeStatus(LGBLK_MENU)[0].select != 2) return;
    ++cycles;
    ASSERT_EQ(0, pnlStatus_GetCursor());
    Status_Pass();
    amid = lgBlock_getNodeStatusBak(LGBLK_MENU)[0];
  });
  ASSERT_TRUE(Pnlmain_SendMsg_Operate(0, LGBLK_MENU, "@FIX@B"));
  Pnl_Pass();
  EXPECT_EQ(1, cycles);
  EXPECT_EQ(1, amid.select);
  EXPECT_EQ(1, amid.active);
  EXPECT_EQ(2, Active(LGBLK_MENU, 0));
  EXPECT_EQ(2, lgBlock_getNodeStatusBak(LGBLK_MENU)[0].select);
  EXPECT_EQ(2, lgBlock_getNodeStatusBak(LGBLK_MENU)[0].active);
}

// ---- the setup echo ---------------------------------------------------------------------------

// The echo's parts as the tests see them: each answer of a setup item (the
// setup store's general-message sender), the command tree's tallies (their
// slot) and the system setup's application that the backup step starts
// (its slot).  A test may stop the echo at one of them until another
// thread has taken the configuration lock.
enum EchoPart { kAnswer, kTallies, kSysConfig };
const char* const kEchoPartName[] = {"an item's answer", "the tallies", "the system setup's application"};
std::vector<std::string>& echo_steps() {
  static std::vector<std::string> v;
  return v;
}
// The stop: the part to stop at, and 0 running, 1 stopped without the
// lock, 2 let go, 3 found the lock held there or never stopped.
std::mutex g_echo_mu;
std::condition_variable g_echo_cv;
int g_echo_stop_at = -1, g_echo_stage = 0;
void echo_part(EchoPart part, const std::string& step) {
  std::unique_lock<std::mutex> lk(g_echo_mu);
  echo_steps().push_back(step);
  if (part != g_echo_stop_at || g_echo_stage != 0) return;
  g_echo_stage = PmpConfig_HeldByThisThread() ? 3 : 1;
  g_echo_cv.notify_all();
  g_echo_cv.wait(lk, [] { return g_echo_stage >= 2; });
}
int echo_answer(int sub_type, int length, const uint8_t* data) {
  echo_part(kAnswer, "answer " + std::to_string(data[2]));
  return pnlMain_send_genMsg(sub_type, length, data);
}
void echo_tallies() { echo_part(kTallies, "tallies"); }
void echo_sys_config() { echo_part(kSysConfig, "system setup"); }

// XptShiftMode (15 one-byte elements) with the generic codec, its
// answers through the stand-ins above.
class SetupEcho {
 public:
  SetupEcho() : links_(SetupLinks_Get()) {
    static const PnlStupItemOps kShiftMode[] = {PNLSTUP_BYTE_ARRAY_ITEM(kCode, 15, 0, 255, Flag, nullptr)};
    PnlStup_ResetOpsForTest();
    EXPECT_EQ(1, PnlStup_RegisterGroup("test", kShiftMode, 1));
    SetupLinks_Get().pnlMain_send_genMsg = echo_answer;
    SetupLinks_Get().duvApl_SysConfigExec = echo_sys_config;
    PnlMain_Links().miscCodecTbl_sendTally = echo_tallies;
    echo_steps().clear();
    g_echo_stop_at = -1;
    g_echo_stage = 0;
  }
  ~SetupEcho() {
    PnlStup_ResetOpsForTest();
    memset(PnlStupSysFlag_Tally, 0, sizeof PnlStupSysFlag_Tally);
    memset(PnlStupEngFlag_Tally, 0, sizeof PnlStupEngFlag_Tally);
    Backup_ResetForTest();
    SetupLinks_Get() = links_;
  }
  // A menu write of element e: flagged for its answer.
  static void Write(int e, int value) {
    const uint8_t record[4] = {kCode >> 8, kCode & 0xFF, uint8_t(e), uint8_t(value)};
    ASSERT_EQ(1, pnlStupCmd_decode(4, record));
  }
  // The general message of element e's answer as the menu link gets it.
  static std::vector<uint8_t> Answer(int e, int value) {
    return {1, 0, 0, 0, 9, 0, 0, 0, 10, 0, 4, 0, 0, 0, kCode >> 8, kCode & 0xFF, uint8_t(e), uint8_t(value)};
  }
  static constexpr uint16_t kCode = 0x9001;

 private:
  SetupLinks links_;
};

// The echo's output: the answers of the flagged items, five a pass in
// element order, then the tallies, then the backup step (its system setup
// application here, set going by a received system configuration); what
// the budget leaves waits for the next pass's answers.
TEST_F(PanelMainTest, TheSetupEchoAnswersFiveItemsAPassThenTalliesThenBacksUp) {
  SetupEcho echo;
  for (int e = 0; e < 7; ++e) SetupEcho::Write(e, 10 + e);
  Backup_SetupDataState_SetReceived(12);
  Pnl_Pass();
  EXPECT_EQ((std::vector<std::string>{"answer 0", "answer 1", "answer 2", "answer 3", "answer 4", "tallies",
                                      "system setup"}),
            echo_steps());
  std::vector<std::vector<uint8_t>> want;
  for (int e = 0; e < 5; ++e) want.push_back(SetupEcho::Answer(e, 10 + e));
  EXPECT_EQ(want, menu_msgs());
  echo_steps().clear();
  menu_msgs().clear();
  Pnl_Pass();
  EXPECT_EQ((std::vector<std::string>{"answer 5", "answer 6", "tallies"}), echo_steps());
  EXPECT_EQ((std::vector<std::vector<uint8_t>>{SetupEcho::Answer(5, 15), SetupEcho::Answer(6, 16)}), menu_msgs());
  EXPECT_FALSE(PnlStup_IsFlagged(1, 1));
}

// The setup echo holds no configuration lock: stopped at each of its
// parts, it lets another thread take the lock.  At the tallies it holds
// no lock at all, and "PMP Rx" decodes a module's configuration there,
// rebuilding the block model before the echo goes on; at an answer and at
// the system setup's application it holds the setup-store lock, which a
// rebuild's block model steps take too, so there the other thread takes
// the configuration lock only (as "PMP Rx" does for a line's naming).
// Were the echo one hold of the configuration lock, each stop would find
// the lock held by the pass.
TEST_F(PanelMainTest, TheSetupEchoLeavesTheConfigurationLockToOtherThreads) {
  ASSERT_EQ(1, LgBlock_SetDefaultTree(LGBLK_MENU, FixtureTree, FixtureStatus, 3));
  PmpIf_Neighbours().lgBlock_init = lgBlock_init;
  for (EchoPart at : {kAnswer, kTallies, kSysConfig}) {
    SCOPED_TRACE(kEchoPartName[at]);
    Configure({});
    SetupEcho echo;
    SetupEcho::Write(3, 30);
    Backup_SetupDataState_SetReceived(12);
    g_echo_stop_at = at;
    std::thread pass([] {
      Pnl_Pass();
      std::lock_guard<std::mutex> lk(g_echo_mu);
      if (g_echo_stage == 0) g_echo_stage = 3;
      g_echo_cv.notify_all();
    });
    int stage = 0;
    {
      std::unique_lock<std::mutex> lk(g_echo_mu);
      g_echo_cv.wait(lk, [] { return g_echo_stage != 0; });
      stage = g_echo_stage;
    }
    bool rebuilt = false;
    if (stage == 1) {
      if (at == kTallies) {
        uint8_t frame[32] = {};
        const uint8_t codes[9] = {0, 19, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // line 0: the menu module
        memcpy(frame + PMP_OFS_PAYLOAD, codes, sizeof codes);
        Pmp_DecodeCommand(0, PmpPtcl_SetHeader(frame, PMP_CID_CONFIG_WR, sizeof codes), frame, -1);
        PmpConfigGuard guard;
        rebuilt = lgBlock_getNodeList(LGBLK_MENU) != nullptr;
      } else {
        PmpConfigGuard guard;
        PnuR5kDelTempKyHwId(5);
      }
      std::lock_guard<std::mutex> lk(g_echo_mu);
      g_echo_stage = 2;
      g_echo_cv.notify_all();
    }
    pass.join();
    EXPECT_EQ(1, stage);
    EXPECT_EQ(at == kTallies, rebuilt);
    EXPECT_EQ((std::vector<std::string>{"answer 3", "tallies", "system setup"}), echo_steps());
    EXPECT_EQ((std::vector<std::vector<uint8_t>>{SetupEcho::Answer(3, 30)}), menu_msgs());
    menu_msgs().clear();
  }
  PmpIf_Neighbours().lgBlock_init = nullptr;
}

// The answers of the key bus utility buttons mark a button past the
// crosspoint buttons of its ME's line (0x80), by the block model's count
// of the line's buttons, which a configuration rebuild on "PMP Rx" clears
// and counts again.  The echo's answers read it under the setup-store lock
// alone, which the rebuild holds across its block model steps: while "PMP
// Rx" rebuilds line 0 (ME 1, 24 crosspoint buttons) over and over, now
// with a menu module beside them and now without, every answer of button
// 5, sent as the echo sends it, shows the button on the panel.
TEST_F(PanelMainTest, KeyBusButtonAnswersNeverSeeARebuildHalfDone) {
  const SetupLinks links = SetupLinks_Get();
  PnlStup_ResetOpsForTest();
  PnlStup_RegisterKeyBusItems();
  SetupLinks_Get().pnlMain_send_genMsg = pnlMain_send_genMsg;
  SetupLinks_Get().KeyBusUtil_MeXptCountGet = [](int me) { return static_cast<int>(KeyBusUtil_MeXptCountGet(me)); };
  PmpIf_Neighbours().lgBlock_init = lgBlock_init;
  eng[9797] = 1;  // line 0 carries ME 1
  Configure({{0, {23, 21}}});
  ASSERT_EQ(24, KeyBusUtil_MeXptCountGet(6));
  std::atomic<bool> stop{false};
  std::atomic<int> rebuilds{0};
  std::thread rx([&] {
    for (int i = 0; !stop.load(); ++i) {
      uint8_t frame[32] = {};
      uint8_t codes[9] = {0, 23, 21, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      if (i % 2 == 0) codes[3] = 19;
      memcpy(frame + PMP_OFS_PAYLOAD, codes, sizeof codes);
      Pmp_DecodeCommand(0, PmpPtcl_SetHeader(frame, PMP_CID_CONFIG_WR, sizeof codes), frame, -1);
      rebuilds.fetch_add(1);
    }
  });
  int answers = 0, off_panel = 0;
  bool answered = true;
  while (answered && (answers < 1000 || rebuilds.load() < 100)) {
    const uint8_t read[4] = {0x10, 0x98, 0, 5};  // button 5, read
    menu_msgs().clear();
    global_wkCnt = 5;
    answered = pnlStupCmd_decode(4, read) == 1 && pnlStupCmd_encode() == 1 && menu_msgs().size() == 1 &&
               menu_msgs()[0].size() == kMenuGenMsgHeader + 9u && menu_msgs()[0][kMenuGenMsgHeader + 1] == 0x98;
    off_panel += answered && (menu_msgs()[0][kMenuGenMsgHeader + 4] & 0x80) != 0;
    ++answers;
  }
  stop = true;
  rx.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(0, off_panel);
  PmpIf_Neighbours().lgBlock_init = nullptr;
  PnlStup_ResetOpsForTest();
  memset(PnlStupEngFlag_Tally, 0, sizeof PnlStupEngFlag_Tally);
  SetupLinks_Get() = links;
}

// ---- node-path requests -------------------------------------------------------------------

TEST_F(PanelMainTest, NodePathRequestsTakeEffectInTheNextPass) {
  ASSERT_EQ(1, LgBlock_SetDefaultTree(LGBLK_MENU, FixtureTree, FixtureStatus, 3));
  Configure({{0, {19}}});
  ASSERT_TRUE(Pnlmain_SendMsg_Operate(0, LGBLK_MENU, "@FIX@B"));
  EXPECT_EQ(1, Active(LGBLK_MENU, 0));
  Pnl_Pass();
  EXPECT_EQ(2, Active(LGBLK_MENU, 0));

  // refused at the sender
  EXPECT_FALSE(Pnlmain_SendMsg_Operate(2, LGBLK_MENU, "@FIX@A"));
  EXPECT_FALSE(Pnlmain_SendMsg_Operate(0, 173, "@FIX@A"));
  EXPECT_FALSE(Pnlmain_SendMsg_Operate(0, LGBLK_MENU, std::string(128, 'x').c_str()));
  EXPECT_TRUE(Pnlmain_SendMsg_Operate(0, LGBLK_MENU, ("@FIX@" + std::string(122, 'x')).c_str()));

  // consumed and inert: kind 2, a block without a node list, a path
  // without its NUL; the drain goes on to the valid request behind them
  uint8_t b[kPnlOpBodySize];
  memset(b, 'A', sizeof b);
  MenuMsg_SetI32(b, STDMSG_CAT_PNL_OP);
  MenuMsg_SetI32(b + 4, 2);
  MenuMsg_SetI32(b + 8, LGBLK_MENU);
  ASSERT_TRUE(Post(PnlmainMsgq_GetId(), b, sizeof b));
  MenuMsg_SetI32(b + 4, 0);
  ASSERT_TRUE(Post(PnlmainMsgq_GetId(), b, sizeof b));  // path "AAAA..." unterminated
  MenuMsg_SetI32(b + 8, 200);
  ASSERT_TRUE(Post(PnlmainMsgq_GetId(), b, sizeof b));
  ASSERT_TRUE(Pnlmain_SendMsg_Operate(1, LGBLK_MENU, "@FIX@A"));
  Pnl_Pass();
  EXPECT_EQ(1, Active(LGBLK_MENU, 0));
  EXPECT_TRUE(Drain(PnlmainMsgq_GetId()).empty());
  EXPECT_EQ(3u, PnlmainLog_Count(PNLLOG_SELF));
}

// ---- the menu queue ---------------------------------------------------------------------------

std::vector<std::pair<int, std::vector<uint8_t>>>& decoded() {
  static std::vector<std::pair<int, std::vector<uint8_t>>> v;
  return v;
}
template <int Tag>
int RecordDecoder(int length, const uint8_t* data) {
  decoded().emplace_back(Tag, std::vector<uint8_t>(data, data + length));
  return 1;
}
int g_tlmc_takes = 0;
int RecordTlmc(int sub_type, int length, const uint8_t* data) {
  decoded().emplace_back(1000 + sub_type, std::vector<uint8_t>(data, data + length));
  return g_tlmc_takes;
}
int RecordMisc(int sub_type, int length, const uint8_t* data) {
  decoded().emplace_back(2000 + sub_type, std::vector<uint8_t>(data, data + length));
  return 1;
}

TEST_F(PanelMainTest, ANonMenuMessageEndsTheMenuDrainForThisPass) {
  decoded().clear();
  PnlMain_Links().genmsg[PGS_pnlOpCmd_decode] = RecordDecoder<11>;
  const int q = PnlmainMsgq_GetIdMenu();
  auto m = Gen(11, {0x80, 0x02});
  ASSERT_TRUE(Post(q, m.data(), int(m.size())));
  uint8_t other[8] = {};
  MenuMsg_SetI32(other, STDMSG_CAT_DUV);
  ASSERT_TRUE(Post(q, other, 8));
  ASSERT_TRUE(Post(q, m.data(), int(m.size())));
  Pnl_Pass();
  EXPECT_EQ(1u, decoded().size());
  Pnl_Pass();
  EXPECT_EQ(2u, decoded().size());
}

TEST_F(PanelMainTest, GeneralMessagesGoToTheirDecoders) {
  decoded().clear();
  PnlMainLinks& k = PnlMain_Links();
  k.genmsg[PGS_pnlCnfgCmd_decode] = RecordDecoder<2>;
  k.genmsg[PGS_tallyStupCmd_decode] = RecordDecoder<12>;
  k.genmsg[PGS_Pnlcmd_CopySwapCmd_Decode] = RecordDecoder<24>;
  k.TLMC_decodeFileStatus = RecordTlmc;
  k.miscCodecTbl_decode = RecordMisc;
  g_tlmc_takes = 0;
  pnlMain_decode_genMsg(2, 2, std::vector<uint8_t>{0, 0}.data());
  pnlMain_decode_genMsg(12, 3, std::vector<uint8_t>{1, 2, 3}.data());
  pnlMain_decode_genMsg(24, 2, std::vector<uint8_t>{0x80, 0x01}.data());
  pnlMain_decode_genMsg(17, 2, std::vector<uint8_t>{0, 1}.data());  // no macro decoder: dropped
  pnlMain_decode_genMsg(0xF000, 2, std::vector<uint8_t>{0, 1}.data());
  pnlMain_decode_genMsg(0x2345, 2, std::vector<uint8_t>{0, 1}.data());
  pnlMain_decode_genMsg(40, 2, std::vector<uint8_t>{7, 8}.data());
  g_tlmc_takes = 1;
  pnlMain_decode_genMsg(41, 1, std::vector<uint8_t>{9}.data());
  const std::vector<std::pair<int, std::vector<uint8_t>>> want = {
      {2, {0, 0}}, {12, {1, 2, 3}}, {24, {0x80, 0x01}}, {1040, {7, 8}}, {2040, {7, 8}}, {1041, {9}}};
  EXPECT_EQ(want, decoded());
}

TEST_F(PanelMainTest, SubType20IsAnsweredHere) {
  const int q = PnlmainMsgq_GetIdMenu();
  for (int r : {0, 1, 2, 3}) {
    auto m = Gen(20, {0x00, uint8_t(r)});
    ASSERT_TRUE(Post(q, m.data(), int(m.size())));
  }
  Pnl_Pass();
  ASSERT_EQ(3u, menu_msgs().size());
  const size_t sizes[3] = {14 + 10, 14 + 34, 14 + 34};
  for (int r = 0; r < 3; ++r) {
    const std::vector<uint8_t>& a = menu_msgs()[size_t(r)];
    ASSERT_EQ(sizes[r], a.size());
    EXPECT_EQ(20, MenuMsg_GetU16(a.data() + 8));
    EXPECT_EQ(0x80, a[14]);
    EXPECT_EQ(r, a[15]);
    for (size_t i = 16; i < a.size(); ++i) EXPECT_EQ(0, a[i]);
  }
}

TEST_F(PanelMainTest, CountsAndLengthsAreBoundedByTheBytesReceived) {
  decoded().clear();
  PnlMain_Links().genmsg[PGS_pnlOpCmd_decode] = RecordDecoder<11>;
  const int q = PnlmainMsgq_GetIdMenu();
  auto m = Gen(11, {0x80, 0x02, 0x05}, 5000);  // claims 5,000 bytes
  ASSERT_TRUE(Post(q, m.data(), int(m.size())));
  auto neg = Gen(11, {0x80, 0x03}, -7);
  ASSERT_TRUE(Post(q, neg.data(), int(neg.size())));
  Pnl_Pass();
  ASSERT_EQ(2u, decoded().size());
  EXPECT_EQ((std::vector<uint8_t>{0x80, 0x02, 0x05}), decoded()[0].second);
  EXPECT_TRUE(decoded()[1].second.empty());
}

std::vector<std::vector<int>>& tl_calls() {
  static std::vector<std::vector<int>> v;
  return v;
}
void TlRefresh(int item) { tl_calls().push_back({129, item}); }
void TlRepOn(int item, int a, int b, int c) { tl_calls().push_back({130, item, a, b, c}); }
template <int Code>
int TlDecode(int length, const uint8_t*) {
  tl_calls().push_back({Code, length});
  return 1;
}
void VsboxRun() { tl_calls().push_back({194}); }

TEST_F(PanelMainTest, TimelineCodesGoToTheirDecoders) {
  tl_calls().clear();
  PnlMainLinks& k = PnlMain_Links();
  k.tlDspRefresh = TlRefresh;
  k.Pnlstatus_RapTlDspChgCtrl_TlDspRepOn = TlRepOn;
  k.tl_decode[PTL_RegCopy] = TlDecode<160>;
  k.tl_decode[PTL_RegDeleteByForce] = TlDecode<178>;
  k.TLKF_decode_vsbox_run = VsboxRun;
  const uint8_t a[] = {129}, b[] = {129, 7}, c[] = {130, 1, 2, 3}, d[] = {130, 1, 2, 3, 4}, e[] = {160, 0, 0},
                f[] = {178, 1}, g[] = {194}, h[] = {199, 1}, i[] = {161, 1};
  tlMenuMsgRecv(1, a);
  tlMenuMsgRecv(2, b);
  tlMenuMsgRecv(4, c);  // too short: needs bytes 1..4
  tlMenuMsgRecv(5, d);
  tlMenuMsgRecv(3, e);
  tlMenuMsgRecv(2, f);
  tlMenuMsgRecv(1, g);
  tlMenuMsgRecv(2, h);
  tlMenuMsgRecv(2, i);  // no decoder bound
  tlMenuMsgRecv(0, a);
  const std::vector<std::vector<int>> want = {{129, 255}, {129, 7}, {130, 2, 3, 4, 1}, {160, 3}, {178, 2}, {194}};
  EXPECT_EQ(want, tl_calls());

  // through the queue: the length field is cut to the bytes present
  tl_calls().clear();
  std::vector<uint8_t> p(4);
  MenuMsg_SetI32(p.data(), 100);
  p.push_back(160);
  p.push_back(1);
  auto m = Menu(STDMSG_MENU_TIMELINE, p);
  ASSERT_TRUE(Post(PnlmainMsgq_GetIdMenu(), m.data(), int(m.size())));
  Pnl_Pass();
  EXPECT_EQ((std::vector<std::vector<int>>{{160, 2}}), tl_calls());
}

int g_released = 0;
void CountRelease(void* p) {
  ++g_released;
  free(p);
}

TEST_F(PanelMainTest, FlashWriteReleasesOnlyRegisteredBlocks) {
  g_released = 0;
  const uint64_t id = pnlMain_FlashBlockRegister(malloc(16), CountRelease);
  ASSERT_NE(0u, id);
  auto flash = [&](int type, uint64_t v) {
    std::vector<uint8_t> p(9);
    p[0] = uint8_t(type);
    memcpy(p.data() + 1, &v, 8);
    auto m = Menu(STDMSG_MENU_FLASH_WR, p);
    ASSERT_TRUE(Post(PnlmainMsgq_GetIdMenu(), m.data(), int(m.size())));
  };
  flash(1, id);
  flash(1, id);                      // a second release of the same block
  flash(0, 0x7fff00001234ull);       // a pointer-like value from outside
  Pnl_Pass();
  EXPECT_EQ(1, g_released);
  EXPECT_TRUE(LogHas("pnlMain : UNKNOWN INSTALLING FILE (type : 1)"));
  EXPECT_TRUE(LogHas("FLASH_WR carries no registered block (7fff00001234)"));
}

void ResetForce() { ++g_released; }
TEST_F(PanelMainTest, ShortAndOddMenuMessagesAreDropped) {
  g_released = 0;
  PnlMain_Links().pnlSys_ResetForce = ResetForce;
  const int q = PnlmainMsgq_GetIdMenu();
  for (auto m : {Menu(STDMSG_MENU_DEV_OP, {0}), Menu(STDMSG_MENU_DEV_OP, {0, 1}), Menu(STDMSG_MENU_DEV_ASGN, {9}),
                 Menu(STDMSG_MENU_DME_CH, {1, 0}), Menu(STDMSG_MENU_PAGE_SW, {1, 0}), Menu(12, {}),
                 Menu(STDMSG_MENU_FILE_UL, {}), Menu(STDMSG_MENU_DEV_OP, {0, 0})})
    ASSERT_TRUE(Post(q, m.data(), int(m.size())));
  Pnl_Pass();
  EXPECT_EQ(1, g_released);
  EXPECT_TRUE(LogHas("<<<<< pnlMain_decode_menuMsg : call pnlMain_decode_FileUpload"));
  EXPECT_TRUE(Drain(q).empty());
}

std::vector<std::vector<int>>& asgn_calls() {
  static std::vector<std::vector<int>> v;
  return v;
}
void RecordAsgn(int knob, uint32_t length, const uint8_t* list, int set) {
  std::vector<int> c{knob, int(length), set};
  for (uint32_t i = 0; i < length; ++i) c.push_back(list[i]);
  asgn_calls().push_back(c);
}
TEST_F(PanelMainTest, KnobAssignmentGivesItsGroupAsTheSet) {
  asgn_calls().clear();
  PnlMain_Links().PnlmainV_RapVolAsgnInit_Menu = RecordAsgn;
  const int q = PnlmainMsgq_GetIdMenu();
  // group 3 with a 2-byte list; group 5; a list longer than what arrived
  for (auto m : {Menu(STDMSG_MENU_DEV_ASGN, {3, 2, 0, 0, 0, 0xAA, 0xBB}), Menu(STDMSG_MENU_DEV_ASGN, {5, 0, 0, 0, 0}),
                 Menu(STDMSG_MENU_DEV_ASGN, {1, 9, 0, 0, 0, 0xAA})})
    ASSERT_TRUE(Post(q, m.data(), int(m.size())));
  Pnl_Pass();
  EXPECT_EQ((std::vector<std::vector<int>>{{3, 2, 3, 0xAA, 0xBB}}), asgn_calls());
  EXPECT_TRUE(LogHas("DEV_ASGN list of 9 bytes, 1 received: dropped"));
}

// ---- wipe beeps ----------------------------------------------------------------------------------

TEST_F(PanelMainTest, WipeBeepsRingOnceWhenTheirCountdownRunsOut) {
  pnlMain_SetDmeWipeBeepCount(2, 0, 0, 10);
  pnlMain_SetDmeWipeBeepCount(2, 1, 0, 10);
  pnlMain_SetDmeWipeBeepCount(5, 0, 40, 3);
  pnlMain_SetDmeWipeBeepCount(1, 1, 40, 3);  // sub half above slot 0: not counted
  // option off: the countdowns stand still
  for (int i = 0; i < 12; ++i) Pnl_Pass();
  EXPECT_EQ(10, pnlMain_GetDmeWipeBeepCount(2, 0, 0));
  EXPECT_TRUE(menu_msgs().empty());

  sys[97] = 1;
  for (int i = 0; i < 9; ++i) Pnl_Pass();
  EXPECT_EQ(1u, menu_msgs().size());  // slot 40 of ME 5 after 3 passes
  Pnl_Pass();
  ASSERT_EQ(3u, menu_msgs().size());
  for (const auto& m : menu_msgs()) {
    EXPECT_EQ(STDMSG_MENU_PAGE_SW, I32(m.data() + 4));
    EXPECT_EQ("Page#3311.0", std::string(m.begin() + 12, m.end()));
  }
  auto beeps = Drain(OutputMsgq_GetId());
  ASSERT_EQ(3u, beeps.size());
  EXPECT_EQ((std::vector<uint8_t>{4, 0, 0, 0, 1, 0, 0, 0, 255, 0, 23, 0, 0x11}), beeps[0]);
  for (int i = 0; i < 5; ++i) Pnl_Pass();
  EXPECT_EQ(3u, menu_msgs().size());
  EXPECT_EQ(3, pnlMain_GetDmeWipeBeepCount(1, 1, 40));

  // indices out of range do nothing
  pnlMain_SetDmeWipeBeepCount(6, 0, 0, 5);
  pnlMain_SetDmeWipeBeepCount(0, 2, 0, 5);
  pnlMain_SetDmeWipeBeepCount(0, 0, 64, 5);
  EXPECT_EQ(0, pnlMain_GetDmeWipeBeepCount(6, 0, 0));
  EXPECT_EQ(0, pnlMain_GetDmeWipeBeepCount(-1, 0, 0));
}

int AlarmOff() { return 0; }
TEST_F(PanelMainTest, BeeperFollowsTheAlarmItem) {
  Beeper_beep(1);
  Beeper_beep(3);
  auto b = Drain(OutputMsgq_GetId());
  ASSERT_EQ(1u, b.size());
  EXPECT_EQ(13u, b[0].size());
  EXPECT_EQ(0x10, b[0][12]);
  PnlMain_Links().pnlStup_isAlarmOn = AlarmOff;
  Beeper_beep(0);
  EXPECT_TRUE(Drain(OutputMsgq_GetId()).empty());
}

// ---- copy and swap ---------------------------------------------------------------------------------

TEST_F(PanelMainTest, CopySwapGoesToThePanelMenuQueue) {
  const uint8_t d[] = {0x80, 0x01, 7};
  ASSERT_TRUE(Pnlmain_SendMsg_CopySwap(3, d));
  ASSERT_TRUE(Pnlmain_SendMsg_CopySwap_OtherPnlmain(3, d, 1));  // unit 1 is this unit
  EXPECT_FALSE(Pnlmain_SendMsg_CopySwap_OtherPnlmain(3, d, 5));
  EXPECT_TRUE(testutil::SyslogCapture::Has("Pnlmain_SendMsg_CopySwap_OtherPnlmain : Unknown Unit ID (5)"));
  EXPECT_FALSE(Pnlmain_SendMsg_CopySwap_OtherPnlmain(3, d, 3));  // no process of unit 3
  EXPECT_FALSE(Pnlmain_SendMsg_CopySwap(2000, d));
  auto m = Drain(PnlmainMsgq_GetIdMenu());
  ASSERT_EQ(2u, m.size());
  EXPECT_EQ((std::vector<uint8_t>{1, 0, 0, 0, 9, 0, 0, 0, 24, 0, 3, 0, 0, 0, 0x80, 0x01, 7}), m[0]);
}

// ---- character positions -----------------------------------------------------------------------------

int g_format = 0;
int Format(uint8_t* f) {
  f[0] = uint8_t(g_format);
  f[1] = 1;
  f[2] = 0;
  return 1;
}

TEST_F(PanelMainTest, CharacterPositionsFollowTheFormatTable) {
  EXPECT_EQ(0, CharacterSuperGetPositionVforPIE(1));
  EXPECT_EQ(((29 * 506 / 29) * 65535) / 539, CharacterSuperGetPositionVforPIE(30));
  EXPECT_EQ(((((8 * 1176) >> 3) + 6) * 65535) / 1919, CharacterSuperGetPositionHforPIE(9));
  EXPECT_EQ(-1, CharacterSuperGetPositionVforPIE(31));
  EXPECT_EQ(-1, CharacterSuperGetPositionHforPIE(0));
  PnlMain_Links().VideoFormatSWR2PNL = Format;
  g_format = 3;
  EXPECT_EQ(((4 * 271 / 29) * 65535) / 287, CharacterSuperGetPositionVforPIE(5));
  EXPECT_EQ((((1 * 360 >> 3) + 4) * 65535) / 719, CharacterSuperGetPositionHforPIE(2));
  g_format = 5;
  EXPECT_EQ(-1, CharacterSuperGetPositionVforPIE(5));
}

// ---- the logs ------------------------------------------------------------------------------------------

TEST_F(PanelMainTest, SendLogsShowTheirEntries) {
  ASSERT_TRUE(Pnlmain_SendMsg_Operate(0, 34, "@X@Y"));
  Beeper_beep(0);
  testutil::PrintCapture::buf().clear();
  PnlmainLog_Display(PNLLOG_SELF, testutil::PrintCapture::pf);
  PnlmainLog_Display(PNLLOG_OUTPUT, testutil::PrintCapture::pf);
  const std::string& t = testutil::PrintCapture::buf();
  EXPECT_NE(std::string::npos, t.find("--- (pnlmain.send.self)---\nTIME           VD [ CATEGORY ]  LEN | DATA\n"));
  EXPECT_NE(std::string::npos, t.find("[ PNL_OP   ] 008c | 00 00 00 00 22 00 00 00 40 58 40 59 00"));
  EXPECT_NE(std::string::npos, t.find("[ PHS_DEV  ] [ PHS_STS  ] 000d | ff 00 17 00 11"));
  EXPECT_STREQ("SWR1_2", PnlmainLog_HostName(128));
  EXPECT_STREQ("------", PnlmainLog_HostName(11));
  EXPECT_STREQ("DME4  ", PnlmainLog_HostName(6));
}

}  // namespace
}  // namespace pnl_test
