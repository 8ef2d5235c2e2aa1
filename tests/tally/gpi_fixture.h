// A GPI engine on a private setup master: DCU 1 and 2 connected, this
// panel unit 1 and the GPI master, output port changes recorded with the
// field they were queued in, menu replies recorded.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "slots/pnlmain_slots.h"
#include "menu_fmt/menu_genmsg.h"
#include "tally/gpi_setup.h"
#include "tally/gpi_trigger.h"
#include "tally/tally_decode.h"
#include "tally/tally_links.h"
#include "tally/tally_master.h"
#include "tally/tally_setup.h"

namespace gpitest {

struct PortOp {
  int field, dcu, port, op;
  bool operator==(const PortOp& o) const = default;
};
inline std::vector<PortOp> g_ops;
inline int g_field = 0;
inline std::vector<std::vector<uint8_t>> g_replies;
inline bool g_dcu_up[2] = {true, true};

inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

class GpiRig : public ::testing::Test {
 protected:
  void SetUp() override {
    master_.assign(setup_layout::kMasterSize, 0);
    saved_ = SetupMasterPanel;
    SetupMasterPanel = master_.data();
    uint8_t* p = payload();
    std::memset(p + gpi_setup::kInMap, 0xFF, 2 * 70 + 2 * 326);
    std::memset(p + gpi_setup::kFc8, 0xFF, 52 * 24);
    // No parallel tally outputs, no tally boxes, no tally inputs.
    for (int i = 0; i < 648; ++i) put16(fldata + tally_setup::kParout + i * 10 + 2, 0xFFFF);
    for (int r = 0; r < 128; ++r) put16(fldata + tally_setup::kEnableRec + r * 8 + 2, 0xFFFF);
    for (int b = 0; b < tally_setup::kBoxes; ++b) put16(fldata + tally_box_offset(b) + 2, 0xFFFF);
    gpiEngine_ResetForTest();
    gpiSetup_ResetForTest();
    g_ops.clear();
    g_replies.clear();
    g_field = 0;
    g_dcu_up[0] = g_dcu_up[1] = true;
    GpiMaster = 1;
    SetupLinks_Get().duvApl_getIpAddr = [] { return uint32_t{1}; };
    Tally_Links().getDcuHost = [](int d) { return d < 2 && g_dcu_up[d] ? d + 3 : -1; };
    Tally_Links().TLKF_SetGpiBuf = [](int dcu, int port, int op, int) { g_ops.push_back({g_field, dcu, port, op}); };
    PnlMain_Links().MenuIf_SendMsgFromPnl = [](const void* body, int size) {
      const uint8_t* b = static_cast<const uint8_t*>(body);
      g_replies.emplace_back(b + kMenuGenMsgHeader, b + size);
      return 1;
    };
    Pnlmain_InitGpi_Dcu_In_Port_Bmp();
    {
      std::lock_guard<PiMutex> lk(gpiSetup_Lock());
      constructTallySetup_GpiInputTally();
      constructTallySetup_GpiOutputTally();
    }
  }
  void TearDown() override {
    SetupMasterPanel = saved_;
    Tally_LinksResetForTest();
    SetupLinks_ResetForTest();
    PnlMain_LinksResetForTest();
    gpiEngine_ResetForTest();
    gpiSetup_ResetForTest();
    tallyMaster_ResetForTest();
  }
  uint8_t* payload() { return master_.data() + setup_layout::kTallyOff + setup_layout::kHeaderSize; }

  // Output trigger n on DCU dcu (0, 1) port p.
  void OutTrigger(int n, int dcu, int port, uint8_t kind, uint8_t unit, uint16_t event, uint16_t width,
                  uint16_t parity, uint16_t target = 0x0110, uint16_t reg = 0) {
    uint8_t* r = payload() + gpi_setup::kOutRec + n * 12;
    r[0] = kind;
    r[1] = unit;
    put16(r + 2, event);
    put16(r + 4, reg);
    put16(r + 6, width);
    put16(r + 8, parity);
    put16(r + 10, target);
    payload()[gpi_setup::kOutMap + dcu * 326 + port - 1] = static_cast<uint8_t>(n);
  }
  // Input trigger n on DCU dcu (0, 1) input bit b (0..67).
  void InTrigger(int n, int dcu, int bit, uint8_t mode, uint16_t action, uint16_t param, uint16_t target,
                 uint8_t unit = 5) {
    uint8_t* r = payload() + gpi_setup::kInRec + n * 8;
    r[0] = mode;
    r[1] = unit;
    put16(r + 2, action);
    put16(r + 4, param);
    put16(r + 6, target);
    payload()[gpi_setup::kInMap + dcu * 70 + bit] = static_cast<uint8_t>(n);
  }
  // Rebuilds the tables from the records (as a setup load does).
  void Load() {
    std::lock_guard<PiMutex> lk(gpiSetup_Lock());
    constructTallySetup_GpiInput();
    constructTallySetup_GpiOutput();
    Gpi_Trigger_DataInit();
  }
  // One field of the engine; parity alternates 0, 1, 0, ...
  void Field() {
    Gpi_Trigger(g_field & 1);
    ++g_field;
  }
  // Start-up passes and the pass that makes new entries active.
  void Start() {
    while (!(Gpi_Trigger_Info & 1)) Field();
    Field();
    g_ops.clear();
  }
  void SetInput(int dcu, int bit, bool on) {
    const int word = bit / 16;
    int v = Pnlmain_GetGpi_Dcu_In_Port_Bmp(dcu, word);
    v = on ? v | 1 << (bit % 16) : v & ~(1 << (bit % 16));
    Pnlmain_SetGpi_Dcu_In_Port_Bmp(dcu, word, static_cast<uint16_t>(v));
  }

 private:
  std::vector<uint8_t> master_;
  uint8_t* saved_ = nullptr;
};

}  // namespace gpitest
