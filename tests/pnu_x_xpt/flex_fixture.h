// A Vuroz Ode block with its working node tree, its ME line and
// recorders in the send seam and in the macro engine's recording slots.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lgblock/lgblock.h"
#include "node/node_route.h"
#include "node/node_trees.h"
#include "pnu_x_xpt/xpt_fpobj.h"
#include "pnu_x_xpt/xpt_send.h"
#include "xpt_fixture.h"

namespace flex_test {

struct Sent {
  int target, packet_id;
  std::vector<uint8_t> bytes;
};
inline std::vector<Sent>& sent() {
  static std::vector<Sent> v;
  return v;
}
// Macro recording and other neighbour calls, in order, as text.
inline std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}
inline std::vector<std::string>& pages() {
  static std::vector<std::string> v;
  return v;
}
inline std::string hex(const uint8_t* p, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    snprintf(b, sizeof b, i ? " %02x" : "%02x", p[i]);
    s += b;
  }
  return s;
}

constexpr int kPush = 0, kRelease = 1, kHold = 2, kDouble = 3;
constexpr int kMeEnableAt = 9813;  // engineering setup: ME 0..5 enabled (0 protected)

class FlexFixture : public XptFixture {
 protected:
  // The pad of ME `me`'s main Vuroz Ode block on a line of half kind
  // `half` (1 main, 2 second program, 3 both).
  void SetUpPad(int me, int half) {
    sent().clear();
    calls().clear();
    pages().clear();
    XptFpObj_ResetForTest();
    block_ = 101 + 3 * (me == 0 ? 0 : me);
    ASSERT_EQ(1, LgBlock_SetDefaultTree(block_, NodeList_PNU_X_ME_FLEX_default, NodeStatus_PNU_X_ME_FLEX_default, 34));
    lgBlock_init();
    ASSERT_NE(nullptr, lgBlock_getNodeStatus(block_));
    for (int m = 0; m < 6; ++m) Eng()[kMeEnableAt + m] = 1;
    Line(me, half);
    XptSendFns& s = Xpt_Send();
    s.send = [](int target, int id, const uint8_t* d, int n) {
      sent().push_back({target, id, std::vector<uint8_t>(d, d + n)});
      return true;
    };
    s.genMsg = [](int sub_type, int length, const uint8_t* d) {
      calls().push_back("genmsg " + std::to_string(sub_type) + ": " + hex(d, length));
      return 1;
    };
    s.pageSw = [](const char* text) {
      pages().push_back(text);
      return 1;
    };
    XptLinks& x = Xpt_Links();
    x.MacroEventSetAttachMode = [] { return 5; };
    x.MacroAttach_RegisterBegin = [](int kind, const LgDevEntry_t* dev, int mode, int flag) {
      calls().push_back("begin " + std::to_string(kind) + " dev " + std::to_string(dev->block) + " mode " +
                        std::to_string(mode) + " " + std::to_string(flag));
    };
    x.MacroEventCellDataInput = [](const uint8_t* cell) { calls().push_back("cell " + hex(cell, 16)); };
    x.MacroAttach_RegisterFinish = []() -> const uint8_t* {
      calls().push_back("finish");
      return nullptr;
    };
  }
  void TearDown() override {
    Xpt_SendResetForTest();
    XptFpObj_ResetForTest();
    XptFixture::TearDown();
  }
  // The block's ME on a line of half kind `half`.
  void Line(int me, int half) {
    LgBlockConvData& c = LgBlockConvDataTbl[block_];
    c.block = uint32_t(block_);
    c.me = uint8_t(me);
    c.assignedMe = uint8_t(me);
    c.halfKind = uint8_t(half);
    c.mainSub = uint8_t(half - 1);
    c.subFlag = half == 2;
    c.effMe = uint8_t(half == 2 ? me + 6 : me);
    c.effMeBoth = uint8_t(half == 2 ? me + 6 : half == 3 ? me + 112 : me);
    c.line = 0;
  }
  void Protect(int me) { Eng()[kMeEnableAt + me] = 0; }

  NODE_BODY* Node(const char* path) {
    NODE_BODY* list = lgBlock_getNodeList(block_);
    if (std::string(path) == std::string("@") + list[0].name) return list;  // the root
    const int n = node_convAbsPath2Num(list, path);
    return n >= 0 ? list + n : nullptr;
  }
  // True when every step of `path` is the child its parent selects.
  bool Selected(const std::string& path) {
    const NODE_BODY* list = lgBlock_getNodeList(block_);
    const NODE_STATUS* st = lgBlock_getNodeStatus(block_);
    for (size_t p = path.find('@', 1); p != std::string::npos;) {
      p = path.find('@', p + 1);
      const int n = node_convAbsPath2Num(list, path.substr(0, p).c_str());
      if (n <= 0 || nodeSts_get(&st[list[n].branch[1]].select) != n) return false;
    }
    return true;
  }
  // The pad's mode and state, as its mode keys leave them.
  // A control pass commits the selection, as the next field does.
  void Go(const char* path) {
    ASSERT_EQ(1, node_setAllByAbsPath(block_, path)) << path;
    node_traceActivePath(block_, NODE_TRACE_CONTROL, nullptr);
  }
  // A press of pad code `code` handed to `action` as the node of `path`.
  void Press(NodeActionFn action, const char* path, int code, int kind) {
    LG_EV_MESSAGE ev{};
    ev.block = uint8_t(block_);
    ev.number = uint16_t(code);
    int32_t v = kind;
    memcpy(ev.value, &v, sizeof v);
    LgEvConvKey_t key{0, uint16_t(code), 0};
    NODE_BODY* node = Node(path);
    ASSERT_NE(nullptr, node) << path;
    action(node, &ev, &key, 0);
  }
  // A press of `code` routed down the block's active path, as the action
  // trace hands it to every node from the root; then the control pass.
  void Route(int code, int kind) {
    LG_EV_MESSAGE ev{};
    ev.block = uint8_t(block_);
    const int32_t k = kind;
    memcpy(ev.value, &k, sizeof k);
    const LG_BLOCK_INFO& row = LgBlock_Info[block_];
    std::vector<int> path{0};
    for (uint16_t a = row.nodeStatus[0].active; a < row.count && path.size() < 8; a = row.nodeStatus[a].active)
      path.push_back(a);
    for (int n : path) {
      LgEvConvKey_t key{0, uint16_t(code), 0};
      node_routeAction(&row.nodeList[n], &ev, &key);
    }
    node_traceActivePath(block_, NODE_TRACE_CONTROL, nullptr);
  }
  void Tap(int code) {
    Route(code, kPush);
    Route(code, kRelease);
  }
  std::vector<std::string> Sent() const {
    std::vector<std::string> v;
    for (const auto& s : sent()) v.push_back(hex(s.bytes.data(), int(s.bytes.size())));
    return v;
  }

  int block_ = 0;
};

}  // namespace flex_test
