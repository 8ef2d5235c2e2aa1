// A tally setup built by hand for the computation and output tests: the
// factory image with the switchers, enables, wiring, copies and router
// crosspoints each case names, applied as the Tally thread applies it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "common/sysinfo.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_layout.h"
#include "tally/tally_compute.h"
#include "tally/tally_decode.h"
#include "tally/tally_links.h"
#include "tally/tally_master.h"
#include "tally/tally_output.h"
#include "tally/tally_setup.h"
#include "tally/tally_thread.h"
#include "testutil.h"

namespace tallytest {

class TallySetupFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    System::SetUid(1);
    CmdCtrl_Initialize();
    ASSERT_EQ(tallyTask_startup(), 0);
    Tally_LinksResetForTest();
    tallySetup_ResetForTest();
    tallyDecode_ResetForTest();
    tallyMaster_ResetForTest();
    tallyCompute_ResetForTest();
    tallyOutput_ResetForTest();
    rlnkt_Clear();
    me_adr = 0;
    rlnk_xpt_flg = 0;
    rlnkflg2[0] = 0;
    static uint8_t factory[setup_layout::kTallyPayload];
    tallySetup_FactoryPayload(factory, sizeof factory);
    std::memcpy(fldata, factory, sizeof fldata);
    std::memcpy(fldata_parout_inf_34, factory + tally_setup::kPayParout34, sizeof fldata_parout_inf_34);
    fldata_ptr_set();
  }
  void TearDown() override {
    tallyTask_deletemsg();
    CmdCtrl_Finalize();
    Tally_LinksResetForTest();
    Rlnk_SlotsResetForTest();
  }

  // Switcher sw (0 A, 1 B) on router level `level` with the given counts
  // and offsets (numbers - 1 within the level).
  static void Switcher(int sw, int level, int src, int dst, int src_off, int dst_off) {
    const size_t base = sw ? 8 : 2;
    fldata_set16(base, static_cast<uint16_t>(level));
    fldata_set16(base + 2, static_cast<uint16_t>(src));
    fldata_set16(base + 4, static_cast<uint16_t>(dst));
    fldata_set16(sw ? 20 : 16, static_cast<uint16_t>(src_off));
    fldata_set16(sw ? 18 : 14, static_cast<uint16_t>(dst_off));
  }
  // Enable-type record r: type, tally address, GPI input, DCU.
  static void Enable(int r, int type, uint16_t address, uint16_t gpi = 0xFFFF, uint8_t dcu = 0) {
    uint8_t* rec = fldata + tally_setup::kEnableRec + static_cast<size_t>(r) * 8;
    rec[0] = static_cast<uint8_t>(type);
    tally_put16(rec + 2, address);
    tally_put16(rec + 4, gpi);
    rec[6] = dcu;
  }
  // Tally address of router number n (1-based) on level L.
  static uint16_t Addr(int level, int n) { return static_cast<uint16_t>((level - 1) * 1024 + n - 1); }
  // Router address `from` is wired to destination address `to`.
  static void Wire(uint16_t from, uint16_t to) { fldata_set16(tally_setup::kWiring + 2 * from, to); }
  // Router crosspoint: destination number d on level L carries source s.
  static void Xpt(int level, int d, int s) {
    uint8_t* at = Get_p_rlnkt_p((d - 1) / 512) + 0x2000 + (level - 1) * 0x400 + ((d - 1) % 512) * 2;
    at[0] = static_cast<uint8_t>(s >> 8);
    at[1] = static_cast<uint8_t>(s);
  }
  static void Copy(int i, uint16_t src, uint16_t dst) {
    fldata_set16(tally_setup::kCopy + 4 * static_cast<size_t>(i), src);
    fldata_set16(tally_setup::kCopy + 4 * static_cast<size_t>(i) + 2, dst);
  }
  static void OnAir(int sw, int item, int source) {
    onair_save[sw][item][source / 16] = static_cast<uint16_t>(onair_save[sw][item][source / 16] | 1u << (source % 16));
  }
  // Switcher A in host slot 1, B in host slot 2; the whole setup applied.
  static void Apply() {
    fldata_ptr_set();
    tallyZvkID[0] = 0;
    tallyZvkID[1] = 1;
    tallySetDataSram_flg = 1;
    tallySetup_configure();
  }
  static void Recompute() { tallyRecompute_Start(); }
  // Router number n (1-based) lit in the red / green map of group g.
  static bool Red(int g, int n) { return tallyMap_Bit(r_new[g - 1], n - 1); }
  static bool Green(int g, int n) { return tallyMap_Bit(g_new[g - 1], n - 1); }
  static std::vector<int> Lit(const uint16_t* map) {
    std::vector<int> out;
    for (int n = 0; n < tally_compute::kBits; ++n)
      if (tallyMap_Bit(map, n)) out.push_back(n + 1);
    return out;
  }
};

}  // namespace tallytest
