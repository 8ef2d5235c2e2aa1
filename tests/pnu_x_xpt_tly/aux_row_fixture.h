// The AUX row blocks (142, 143) in a test: the crosspoint tally fixture
// plus a panel master image for the initial status, a status area whose
// LED records all have a device, the row records of the panel work buffer
// and a router table given through the neighbour slot.
#pragma once
#include <map>
#include <utility>
#include <vector>

#include "cmd_ctrl/cmd_roots.h"
#include "lgblock/lgblock_status.h"
#include "lgblock/pnlbuf.h"
#include "node/node.h"
#include "pnu_x_xpt_tly/aux_row.h"
#include "setup/setup_initsts.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "tly_fixture.h"

namespace tly_test {

struct AuxRowWorld {
  std::map<std::pair<int, int>, int> router;  // (destination, level) -> crosspoint word
};
inline AuxRowWorld& World() {
  static AuxRowWorld w;
  return w;
}

class AuxRowFixture : public TlyFixture {
 protected:
  // The older command set's table too: the AUX crosspoints arrive through it.
  static void SetUpTestSuite() {
    TlyFixture::SetUpTestSuite();
    zvkCmd_initTable(ZvkcTbl);
  }
  static void TearDownTestSuite() {
    zvkCmd_FreeTable(ZvkcTbl);
    TlyFixture::TearDownTestSuite();
  }
  void SetUp() override {
    TlyFixture::SetUp();
    World() = AuxRowWorld{};
    // Both AUX rows without buttons until a test gives them some.
    for (int r = 0; r < 4; ++r) {
      saved_records_[r] = PnlBuf.row[PNLBUF_AUX_ROW0 + r];
      PnlBuf.row[PNLBUF_AUX_ROW0 + r].lastPos = PnlBuf.row[PNLBUF_AUX_ROW0 + r].transFlag = 0xFF;
    }
    master_.assign(setup_layout::kInitPayloadOff + 16384, 0);
    saved_master_ = SetupMasterPanel;
    SetupMasterPanel = master_.data();
    memset(SetupMasterPanel + setup_layout::kInitAuxXptOff, 255, 16);
    XptTlyLinks& k = XptTly_Links();
    k.rtrCtrlGetXptInfo = [](int dest, int level) {
      auto it = World().router.find({dest, level});
      return it == World().router.end() ? 0 : it->second;
    };
    status_.assign(lgarea::XPT_SIZE, 0);
    for (int r = 0; r < 4 + 4 * kAuxRowLeds; ++r) {
      LgDevLedStatus_t* led = auxRow_Led(status_.data(), r);
      led->addr = {1, 0, LG_DEV_LED_BTN, static_cast<uint8_t>(r % 250 + 1)};
      led->lamp = 0xEE;  // never drawn
      led->color = 0xEE;
    }
  }
  void TearDown() override {
    SetupMasterPanel = saved_master_;
    for (int r = 0; r < 4; ++r) PnlBuf.row[PNLBUF_AUX_ROW0 + r] = saved_records_[r];
    TlyFixture::TearDown();
  }
  // The AUX-mode or router-mode record of AUX row `row`, as the panel
  // model writes it: source count (0xFF no buttons) and delegation count.
  static void Counts(int row, bool router, int count, int deleg) {
    PnlBufRow_t& rec = PnlBuf.row[(router ? PNLBUF_ROUTER_ROW0 : PNLBUF_AUX_ROW0) + row];
    rec.lastPos = static_cast<uint8_t>(count);
    rec.transFlag = static_cast<uint8_t>(deleg);
  }
  uint8_t* Sel(int row, bool router) { return SetupMasterPanel + setup_layout::kInitAuxXptOff + (router ? 8 : 0) + 4 * row; }
  InitStsXpt_t* Pad(int row) { return InitStatus_GetXpt2(12 + row, "test"); }
  void Word(uint16_t code, size_t index, int value) {
    Stup(code, 2 * index) = static_cast<uint8_t>(value);
    Stup(code, 2 * index + 1) = static_cast<uint8_t>(value >> 8);
  }
  // (level, colour) of LED record `record`; (0xEE, 0xEE) when never drawn.
  std::pair<int, int> Lamp(int record) {
    const LgDevLedStatus_t* led = auxRow_Led(status_.data(), record);
    return {led->lamp, led->color};
  }
  std::pair<int, int> Btn(int row, int i) { return Lamp(4 + kAuxRowLeds * row + i); }
  // Buttons 0..n-1 of a row that are not unlit, as (index, lamp).
  std::vector<std::pair<int, std::pair<int, int>>> LitOf(int row, int n) {
    std::vector<std::pair<int, std::pair<int, int>>> out;
    for (int i = 0; i < n; ++i)
      if (Btn(row, i) != kUnlit) out.push_back({i, Btn(row, i)});
    return out;
  }
  void ResetLamps() {
    for (int r = 0; r < 4 + 4 * kAuxRowLeds; ++r) {
      auxRow_Led(status_.data(), r)->lamp = 0xEE;
      auxRow_Led(status_.data(), r)->color = 0xEE;
    }
  }
  static constexpr std::pair<int, int> kUnlit{0, PMP_COL_WHITE};
  static constexpr std::pair<int, int> kNever{0xEE, 0xEE};
  std::vector<uint8_t> status_;
  NODE_BODY node_[2] = {{kAuxRowBlock0, "ME", nullptr, nullptr, 0, 0, nullptr},
                        {kAuxRowBlock1, "ME", nullptr, nullptr, 0, 0, nullptr}};

 private:
  std::vector<uint8_t> master_;
  uint8_t* saved_master_ = nullptr;
  PnlBufRow_t saved_records_[4];
};

}  // namespace tly_test
