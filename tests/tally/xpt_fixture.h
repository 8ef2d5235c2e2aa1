// The fixture of the crosspoint tests: switcher A in host slot 1 on a
// 128-destination layout at router offsets 100 and 200, primary 5 on bus
// entries 10 (video) and 12 (key), the real command queue, and the menu,
// DCU host and router menu slots recorded.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/sysinfo.h"
#include "duv_cmd/zvkbuf.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_master.h"
#include "slots/pnlmain_slots.h"
#include "tally/tally_decode.h"
#include "tally/tally_links.h"
#include "tally/tally_master.h"
#include "tally/tally_rtrxpt.h"
#include "tally/tally_setup.h"
#include "tally/tally_xpt.h"
#include "cmd_queue.h"
#include "testutil.h"

namespace xpttest {

using namespace tallytest;
using Bytes = std::vector<uint8_t>;

inline std::vector<Bytes> g_menu;
inline int g_dcu_host = -1;
inline int g_sel_flags = 0;

class TallyXpt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zvkCmd_initTable(ZvkXcTbl); }
  static void TearDownTestSuite() { zvkCmd_FreeTable(ZvkXcTbl); }
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    System::SetUid(1);
    CmdCtrl_Initialize();
    std::memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    std::memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
    std::memset(QdeBuf_Tally, 0, sizeof QdeBuf_Tally);
    tallySetup_ResetForTest();
    tallyDecode_ResetForTest();
    tallyXpt_ResetForTest();
    rtrXpt_ResetForTest();
    rlnkt_Clear();
    tallyZvkID[0] = 0;
    tallyZvkID[1] = 255;
    tallymaster_flg = 1;
    pair_info_init = 1;
    Layout(0, 128, 128);
    // Primary 5 is bus entry 10 (video) and 12 (key); no other has one.
    std::memset(prim_pair, 0xFF, sizeof prim_pair);
    prim_pair[0][0][4] = 9;
    prim_pair[0][1][4] = 11;
    std::fill(eng_buf_.begin(), eng_buf_.end(), 0);
    SetupMasterEngBuf = eng_;
    g_menu.clear();
    g_sel_flags = 0;
    g_dcu_host = -1;
    PnlMain_Links().MenuIf_SendMsgFromPnl = [](const void* body, int size) {
      const uint8_t* b = static_cast<const uint8_t*>(body);
      g_menu.emplace_back(b, b + size);
      return 1;
    };
    Tally_Links().getDcuHost = [](int) { return g_dcu_host; };
    Rlnk_Slots().rtrCtrlMenu_SetXptSelFlag = [] { ++g_sel_flags; };
  }
  void TearDown() override {
    CmdCtrl_Finalize();
    Tally_LinksResetForTest();
    Rlnk_SlotsResetForTest();
    PnlMain_Links().MenuIf_SendMsgFromPnl = nullptr;
    SetupMasterEngBuf = nullptr;
    tallyZvkID[0] = tallyZvkID[1] = 255;
    me_adr = 0;
    rlnkflg2[0] = 0;
    rlnk_snd_flag = 0;
  }
  // Switcher sw with `dst` destinations and `src` sources at router
  // offsets 100 and 200 on level 1, every destination enabled.
  static void Layout(int sw, int dst, int src) {
    fldata_set16(fldataSW[sw].level, 1);
    fldata_set16(fldataSW[sw].dst_count, static_cast<uint16_t>(dst));
    fldata_set16(fldataSW[sw].src_count, static_cast<uint16_t>(src));
    fldata_set16(fldataSW[sw].dst_offset, 100);
    fldata_set16(fldataSW[sw].src_offset, 200);
    fldata_set_dis_width_type(sw);
    fldata_set_src_width_type(sw);
    std::memset(fldata + fldataSW[sw].dst_bitmap, 0xFF, 128);
  }
  static void Disable(int sw, int index) {
    fldata[fldataSW[sw].dst_bitmap + index / 8] &= static_cast<uint8_t>(~(1 << (index % 8)));
  }
  // A router request for destination number d of switcher A from primary p.
  static void Request(int d, int p) { sw_xpt_chgreq(100 + d - 1, 200 + p, 0); }
  // Only the switcher packets (category 2) of the command queue.
  static std::vector<Cmd> Switcher() {
    std::vector<Cmd> out;
    for (Cmd& c : Commands())
      if (c.category == 2) out.push_back(c);
    return out;
  }
  // Room for the whole engineering setup: other readers of it (the ME
  // protect mode) look far past the crosspoint tables.
  std::vector<uint8_t> eng_buf_ = std::vector<uint8_t>(1 << 18);
  uint8_t* eng_ = eng_buf_.data();
};

}  // namespace xpttest
