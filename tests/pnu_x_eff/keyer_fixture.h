// Keyer module 0 (block 117) with its working mode tree, a started setup
// store, the switcher's status image fed through its decoders and
// recorders in the send seam.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "node/node_trees.h"
#include "pnu_x_eff/eff_install.h"
#include "pnu_x_eff/keyer.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_initsts.h"
#include "xpt_fixture.h"

namespace keyer_test {
using Bytes = std::vector<uint8_t>;
constexpr int kPush = 0, kRelease = 1, kHold = 2, kDouble = 3;
constexpr int kBlock = 117;
constexpr int kMeEnableAt = 9813;  // engineering setup: 1 enabled, 0 protected, 2 delegation-inhibited

// A sent command: "me<n>" or "dual", then the bytes after the count.
struct Sent {
  std::string how;
  Bytes bytes;
};
inline std::vector<Sent>& sent() {
  static std::vector<Sent> v;
  return v;
}
inline std::vector<std::string>& pages() {
  static std::vector<std::string> v;
  return v;
}
inline std::vector<std::pair<int, std::string>>& operates() {
  static std::vector<std::pair<int, std::string>> v;
  return v;
}
// A Push for the handlers called directly.
inline LG_EV_MESSAGE keyer_event_push{kBlock, 5, 0x130, {}};
inline Bytes after_count(const uint8_t* d, int n) {
  EXPECT_EQ(n, d[0] + 2) << "count";
  return Bytes(d + 2, d + n);
}
}  // namespace keyer_test

class KeyerFixture : public XptFixture {
 protected:
  static void SetUpTestSuite() {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
  }
  static void TearDownTestSuite() { zvkCmd_FreeTable(ZvkXcTbl); }

  void SetUp() override {
    using namespace keyer_test;
    XptFixture::SetUp();
    Keyer_ResetForTest();
    PnuXEff_InstallHooks();
    for (int m = 0; m < 6; ++m) Eng()[kMeEnableAt + m] = 1;
    ASSERT_EQ(1, LgBlock_SetDefaultTree(kBlock, NodeList_PNU_X_KEYER_default, NodeStatus_PNU_X_KEYER_default, 11));
    lgBlock_init();
    LgBlockConvDataTbl[kBlock].block = kBlock;
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    memset(ZvkXFlag_Tally, 0, sizeof ZvkXFlag_Tally);
    sent().clear();
    pages().clear();
    operates().clear();
    XptSendFns& s = Xpt_Send();
    s.sendME = [](int, int pid, const uint8_t* d, int n, int me) {
      EXPECT_EQ(10, pid);
      sent().push_back({"me" + std::to_string(me), after_count(d, n)});
      return true;
    };
    s.sendDual = [](int, int pid, const uint8_t* d, int n) {
      EXPECT_EQ(10, pid);
      sent().push_back({"dual", after_count(d, n)});
      return true;
    };
    s.pageSw = [](const char* text) {
      pages().push_back(text);
      return 1;
    };
    s.operate = [](int, int block, const char* path) {
      operates().push_back({block, path});
      return true;
    };
    Field();
  }
  void TearDown() override {
    Xpt_SendResetForTest();
    CmdCtrlSlots_Get().xptTally_getPgmOutMode = nullptr;
    Keyer_ResetForTest();
    XptFixture::TearDown();
  }

  // The control pass of a field: selections become the active path.
  void Field() { node_controlPassAll(); }
  NODE_BODY* Root() { return lgBlock_getNodeList(keyer_test::kBlock); }
  NODE_BODY* Node(const char* path) {
    const int n = node_convAbsPath2Num(Root(), path);
    return n >= 0 ? Root() + n : nullptr;
  }
  // The child the KEY (or DME_KEY) node selects, by name.
  std::string Selected(const char* parent) {
    const NODE_BODY* p = Node(parent);
    const uint16_t s = nodeSts_get(&lgBlock_getNodeStatus(keyer_test::kBlock)[p - Root()].select);
    return s < 11 ? Root()[s].name : "?";
  }
  void Go(const char* path) {
    ASSERT_EQ(1, node_setByAbsPath(keyer_test::kBlock, path));
    Field();
  }
  static LG_EV_MESSAGE Event(int number, int kind) {
    LG_EV_MESSAGE e{};
    e.block = keyer_test::kBlock;
    e.type = 5;
    e.number = uint16_t(number);
    int32_t v = kind;
    memcpy(e.value, &v, sizeof v);
    return e;
  }
  // A press of button `number` (0x100..0x187) through the tree, as the
  // action trace hands it to the bound handlers.
  void Press(int number, int kind = keyer_test::kPush) {
    LG_EV_MESSAGE e = Event(number, kind);
    node_traceActivePath(keyer_test::kBlock, NODE_TRACE_ACTION, &e);
  }
  // Module 0 on ME `me` with key `key` and transition delegation `tran`.
  void Deleg(int me, int key, int tran = 0) {
    Pnlmain_SetKeyerControlMe(0, me);
    GinitSts_keyDeleSet(me, 0, InitStatus_Global(), uint8_t(key));
    GinitSts_tranDeleSet(me, 0, InitStatus_Global(), uint8_t(tran));
  }

  // An ROV3 answer of switcher unit 1 (bytes from the group on).
  static void Answer(keyer_test::Bytes body) {
    keyer_test::Bytes p{0x0A, uint8_t(body.size() >> 8), uint8_t(body.size())};
    p.insert(p.end(), body.begin(), body.end());
    ASSERT_EQ(1, zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(1),
                                ZvkXBuf_TallyUnit(1), nullptr));
  }
  // Main key state of (ME, command, sub-command, key).
  static void KeyAnswer(int me, int command, int sub, int key, int value) {
    Answer({uint8_t(me), uint8_t(command), uint8_t(sub), 1, uint8_t(key), uint8_t(value)});
  }
  // DME allocation: channel -> {ME, target}; the other channels free.
  static void Allocation(const std::vector<std::pair<int, std::pair<int, int>>>& channels) {
    keyer_test::Bytes b{0xA0, 0xA0, 0x00};
    b.resize(3 + 16, 0);
    for (const auto& c : channels) {
      b[3 + 2 * c.first] = uint8_t(c.second.first);
      b[4 + 2 * c.first] = uint8_t(c.second.second);
    }
    Answer(b);
  }
};
