// Trackball movements by mode and the resizer read requests: DME writes
// with their reads to each host with a channel map, device and keyframe
// jog only on Z, the resizer frames (BDR on Z twice, CROP negated, ROT
// only with the ON lamp on high) and the reads of every command id.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pnlmain_v/vmain_tb.h"
#include "pnlstate/pnlstate.h"
#include "slots/pnlmain_slots.h"

namespace {
using Bytes = std::vector<uint8_t>;
struct Out {
  std::string how;  // "U<host>" urgent dual, "D<host>" dual, "W<me>" urgent ME, "R<me>" ME read
  Bytes bytes;
};
std::vector<Out> g_out;
std::vector<std::string> g_calls;
PnlstateTb_t g_tb;
int g_on_level = 2;
uint8_t g_selected = 0xFF, g_crop = 0xFF, g_bevel = 0xFF;  // key bitmaps of every ME

class VmainTbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_out.clear();
    g_calls.clear();
    g_tb = PnlstateTb_t{};
    g_tb.glbCol = 1;
    g_on_level = 2;
    g_selected = g_crop = g_bevel = 0xFF;
    Pnlstate_Links().PnlBuf_GetTb = [](PnlstateTb_t* out) { *out = g_tb; };
    VmainTbSendFns& s = VmainTb_Send();
    // The tags built by append (GCC 12 at -O2 takes a literal plus a
    // temporary string for a copy past its end).
    s.dual_u = [](int host, int pid, const uint8_t* d, int n) {
      EXPECT_EQ(8, pid);
      g_out.push_back({std::string("U").append(std::to_string(host)), Bytes(d, d + n)});
      return 1;
    };
    s.dual = [](int host, int pid, const uint8_t* d, int n) {
      EXPECT_EQ(8, pid);
      g_out.push_back({std::string("D").append(std::to_string(host)), Bytes(d, d + n)});
      return true;
    };
    s.me_u = [](int host, int pid, const uint8_t* d, int n, int me) {
      EXPECT_EQ(1, host);
      EXPECT_EQ(10, pid);
      g_out.push_back({std::string("W").append(std::to_string(me)), Bytes(d, d + n)});
      return 1;
    };
    s.me = [](int host, int pid, const uint8_t* d, int n, int me) {
      EXPECT_EQ(1, host);
      EXPECT_EQ(10, pid);
      g_out.push_back({std::string("R").append(std::to_string(me)), Bytes(d, d + n)});
      return true;
    };
    PnlmainVTbLinks& k = PnlmainV_TbLinks();
    k.Pnlmain_GetDuvAplHostQdeTbl = [](int i) { return i == 0 ? 3 : i == 1 ? 4 : -1; };
    k.devAct_Pnu_X_TBGetChannelMap = [](int host) { return uint8_t(host == 3 ? 0x01 : 0); };
    k.Pnlstatus_GetStatus_RszrOnBtn = [](int* colour) {
      *colour = 4;
      return g_on_level;
    };
    k.devTly_ZvkXBufzvkCmdResizerSelectCheck = [](int, int key) { return ((g_selected >> key) & 1) != 0; };
    k.Pnlstatus_IsCropOn_ZvkXBufTallyResizer = [](int, int key) { return ((g_crop >> key) & 1) != 0; };
    k.Pnlstatus_IsBeveledEdgeOn_ZvkXBufTallyResizer = [](int, int key) { return ((g_bevel >> key) & 1) != 0; };
    k.TLMC_SendJog = [](int, uint16_t d, uint32_t, uint32_t, int z) {
      g_calls.push_back("jog " + std::to_string(d) + " " + std::to_string(z));
    };
    k.TLKF_SendJogCtl = [](const REGION_SELECT*, int z) { g_calls.push_back("kf-jog " + std::to_string(z)); };
  }
  void TearDown() override {
    Pnlstate_Links().PnlBuf_GetTb = nullptr;
    VmainTb_SendResetForTest();
    PnlmainV_TbLinksResetForTest();
  }
  static void Move(int x, int y, int z) {
    LG_EV_MESSAGE e{};
    e.block = 121;
    e.type = 4;
    const int16_t v[3] = {int16_t(x), int16_t(y), int16_t(z)};
    memcpy(e.value, v, sizeof v);
    v_main_tb_decod(&e);
  }
  static float FloatAt(const Bytes& b, size_t at) {
    float f;
    memcpy(&f, &b[at], 4);
    return f;
  }
  static int16_t I16At(const Bytes& b, size_t at) {
    int16_t v;
    memcpy(&v, &b[at], 2);
    return v;
  }
};

TEST_F(VmainTbTest, DmeMoveWritesAndReadsEachAxisToHostsWithAMap) {
  g_tb.select_mode = 0;
  g_tb.select_id = 4;  // SRC_LOC, no axis lit
  Move(10, 0, 0);
  ASSERT_EQ(2u, g_out.size());
  EXPECT_EQ("U3", g_out[0].how);
  EXPECT_EQ((Bytes{0x08, 0x01, 0xC1, 0x00, 0x40}), Bytes(g_out[0].bytes.begin(), g_out[0].bytes.begin() + 5));
  EXPECT_FLOAT_EQ(0.04f, FloatAt(g_out[0].bytes, 5));  // normal sensitivity 0 without a setup
  EXPECT_EQ("D3", g_out[1].how);
  EXPECT_EQ((Bytes{0x04, 0x01, 0x40, 0x04, 0x00}), g_out[1].bytes);
  // ASP moves Z with the SKEW group and scale; only while GLOBAL is dark.
  g_out.clear();
  g_tb.select_id = 12;
  Move(0, 0, 10);
  ASSERT_EQ(2u, g_out.size());
  EXPECT_EQ(0x88, g_out[0].bytes[4]);
  EXPECT_FLOAT_EQ(0.02f, FloatAt(g_out[0].bytes, 5));
  g_out.clear();
  g_tb.glbCol = 4, g_tb.glb = 2;
  Move(0, 0, 10);
  EXPECT_TRUE(g_out.empty());
  // Only the lit axes move when one is lit.
  g_tb.select_id = 4;
  g_tb.xyz[1] = 2;
  Move(5, 5, 5);
  ASSERT_EQ(2u, g_out.size());
  EXPECT_EQ(0x44, g_out[0].bytes[4]);
}

TEST_F(VmainTbTest, JogModesMoveOnlyOnZ) {
  g_tb.select_mode = 3;  // VTR
  g_tb.dev_status = 3;   // JOG
  g_tb.dev_ref = 0x5;
  Move(7, 7, 0);
  g_tb.select_mode = 4;  // KF_JOG
  Move(7, 7, 0);
  EXPECT_TRUE(g_calls.empty());
  Move(0, 0, -3);
  g_tb.select_mode = 3;
  Move(0, 0, 4);
  EXPECT_EQ((std::vector<std::string>{"kf-jog -3", "jog 5 4"}), g_calls);
}

TEST_F(VmainTbTest, ResizerFramesByParameter) {
  g_tb.select_mode = 9;
  g_tb.ResizerME[2] = 2;
  g_tb.ResizerKEY[0] = 2;
  g_tb.ResizerKEY[2] = 2;
  g_selected = 0x05;
  // BDR on Z: command 160 and again 162, each write then its multi read ('h').
  g_tb.ResizerLocAsp = 3;
  Move(0, 0, 3);
  ASSERT_EQ(4u, g_out.size());
  EXPECT_EQ("W2", g_out[0].how);
  EXPECT_EQ((Bytes{10, 0, 2, 0xE4, 0, 1, 0x05, 0, 0x60, 160, 3, 0}), g_out[0].bytes);
  EXPECT_EQ((Bytes{8, 0, 2, 0x64, 0, 1, 0x05, 0, 'h', 160}), g_out[1].bytes);
  EXPECT_EQ(162, g_out[2].bytes[9]);
  // CROP: Z only; ids 27 and 28 negated; only keys with crop on.
  g_out.clear();
  g_tb.ResizerLocAsp = 4;
  g_crop = 0x01;
  Move(9, 9, 2);
  ASSERT_EQ(8u, g_out.size());
  const int ids[4] = {28, 26, 27, 29}, values[4] = {-2, 2, -2, 2};
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(ids[e], g_out[2 * e].bytes[9]);
    EXPECT_EQ(values[e], I16At(g_out[2 * e].bytes, 10)) << "edge " << e;
    EXPECT_EQ(0x01, g_out[2 * e].bytes[6]);
  }
  // ROT with the ON lamp below On_High: nothing.
  g_out.clear();
  g_tb.ResizerLocAsp = 2;
  g_on_level = 1;
  Move(5, 5, 5);
  EXPECT_TRUE(g_out.empty());
}

TEST_F(VmainTbTest, ResizerReadsOfEveryCommandIdAndNone) {
  g_tb.ResizerLocAsp = 0;
  v_main_pnl_Resizer_Read(1, 2, 0xFF);
  ASSERT_EQ(16u, g_out.size());
  for (const Out& o : g_out) {
    EXPECT_EQ("R1", o.how);
    EXPECT_EQ(0x63, o.bytes[3]);
    EXPECT_EQ('H', o.bytes[7]);
    EXPECT_NE(0, o.bytes[8]);
  }
  EXPECT_EQ((Bytes{7, 0, 1, 0x63, 0, 1, 2, 'H', 80}), g_out[0].bytes);
  g_out.clear();
  v_main_pnl_Resizer_Read(1, 2, 0);
  v_main_pnl_Resizer_Read_Multi(1, 0, 80);
  g_tb.ResizerLocAsp = 3;
  v_main_pnl_Resizer_Read(1, 2, 0xFF);  // 'h': none for all
  g_tb.ResizerLocAsp = 7;
  v_main_pnl_Resizer_Read(1, 2, 80);  // no letter
  EXPECT_TRUE(g_out.empty());
}

TEST_F(VmainTbTest, CommandIdTable) {
  EXPECT_EQ(84, PnlBuf_ResizerGetCmdID(0, 1));
  EXPECT_EQ(29, PnlBuf_ResizerGetCmdID(4, 3));
  EXPECT_EQ(0, PnlBuf_ResizerGetCmdID(2, 3));
  EXPECT_EQ(0, PnlBuf_ResizerGetCmdID(5, 0));
  EXPECT_EQ(0, PnlBuf_ResizerGetCmdID(0, -1));
}
}  // namespace
