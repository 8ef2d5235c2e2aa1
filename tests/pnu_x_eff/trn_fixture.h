// The ME transition module on transition block 100 (ME 0, line 3, main
// half) with its real tree, the setup store, the switcher's status image
// and recorders for the queued and the urgent sends.
#pragma once
#include <string>
#include <vector>

#include "keyer_fixture.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/trn_module.h"

namespace trn_test {
constexpr int kTrans = 100;
inline std::vector<std::string>& urgent() {
  static std::vector<std::string> v;
  return v;
}
}  // namespace trn_test

class TrnModuleFixture : public KeyerFixture {
 protected:
  void SetUp() override {
    KeyerFixture::SetUp();
    TrnModule_ResetForTest();
    ASSERT_EQ(1, LgBlock_SetDefaultTree(trn_test::kTrans, NodeList_PNU_X_ME_TRANS_default, NodeStatus_PNU_X_ME_TRANS_default, 11));
    lgBlock_init();
    LgBlockConvData& c = LgBlockConvDataTbl[trn_test::kTrans];
    c = LgBlockConvData{};
    c.block = trn_test::kTrans, c.me = 0, c.effMe = 0, c.effMeBoth = 0, c.line = 3, c.halfKind = 1, c.subFlag = 0;
    Eng()[10031] = 0;  // AT take
    Eng()[9699] = 0;  // transition preview mode
    trn_test::urgent().clear();
    Xpt_Send().sendME_U = [](int, int, const uint8_t* d, int n, int me) {
      trn_test::urgent().push_back("me" + std::to_string(me) + ":" + Hex(keyer_test::after_count(d, n)));
      return 1;
    };
    Eff_Links() = EffLinks{};
  }
  void TearDown() override {
    Eff_Links() = EffLinks{};
    KeyerFixture::TearDown();
  }
  static std::string Hex(const keyer_test::Bytes& b) {
    std::string s;
    char t[4];
    for (uint8_t v : b) snprintf(t, sizeof t, "%02x", v), s += s.empty() ? "" : " ", s += t;
    return s;
  }
  std::vector<std::string> Sent() {
    std::vector<std::string> v;
    for (const auto& s : keyer_test::sent()) v.push_back(s.how + ":" + Hex(s.bytes));
    return v;
  }
  NODE_BODY* TransRoot() { return lgBlock_getNodeList(trn_test::kTrans); }
  // A press of transition function `code` (kind 0) or key function
  // (kind 1) on pad `pad`.
  void Fn(int kind, int code, int press = keyer_test::kPush, int pad = 0) {
    LG_EV_MESSAGE e = Event(pad, press);
    e.block = trn_test::kTrans;
    LgEvConvKey_t key{uint16_t(kind), uint16_t(code), 0};
    if (kind == 0)
      devAct_pnu_x_trans_module1(TransRoot(), &e, &key);
    else
      devAct_pnu_x_trans_module3(TransRoot(), &e, &key);
  }
  // Background / key transition function state and rate of ME 0 main.
  static void Func(int f, int value) { Answer({0, 0x96, 0, 1, uint8_t(f), uint8_t(value)}); }
  static void Rate(int f, int side, uint8_t r1, uint8_t r2) { Answer({0, 0x98, 0, 1, uint8_t(f), uint8_t(side), r1, r2}); }
};

