/*
 * Holds the one trackball work record and the helpers that decode key codes and read or set its
 * lamps. A selection is kept as a lamp colour: what TbLamp_Set writes is what the channel map
 * later reads back through TbLamp_IsLit. Start-up fills this record and the trackball's lamps in
 * the DEV record together. None of these functions takes TbWork_Mutex itself; holding it is up to
 * the caller.
 */
#include "pnu_x_eff/tb_work.h"

#include <atomic>
#include <cstring>

#include "common/overrep.h"
#include "lgblock/pnlbuf.h"
#include "pnu_x_eff/dev_transport.h"
#include "setup/setup_item_util.h"

namespace {
PnlBufTb g_tb{};

constexpr const char* kModeName[TB_MODE_MAX + 1] = {
    "DME",         "ME", "USER", "VTR", "KF_JOG", "DME_MENU_ON", "DME_MENU_LOCK", "ME_K1_TRANS", "ME_K2_TRANS",
    "RESIZER",     "FX", "FX_MENU_ON", "FX_MENU_LOCK", "MAX"};
constexpr const char* kIdName[TB_ID_MAX + 1] = {
    "OFF",      "SRC_AXIS_LOC", "SRC_SIZE", "TGT_SIZE", "SRC_LOC",  "TGT_LOC", "SRC_ROT",      "TGT_ROT",
    "SRC_SKEW", "TGT_PERS",     "SRC_SPIN", "TGT_SPIN", "SRC_ASP",  "ROT_XY",  "TGT_AXIS_LOC", "MAX"};

// The DME host slots of the module: channels 0..3 on the first, 4..7 on the second.
constexpr int Pnu_X_DuvAplHostQdeTbl[2] = {3, 4};
constexpr int kChannelsPerHost = 4;
OverCounter g_host_over;

void dark(int32_t* levels, int32_t* colours, int n) {
  for (int i = 0; i < n; ++i) TbLamp_Set(levels[i], colours[i], TB_LAMP_DARK);
}
}  // namespace

// The state indexes the table directly, so the table must keep the order of TbLampState. For dark
// only the colour comes from the table; the level is asked from off_level() at each call, so a
// changed glow level shows at the next set.
void TbLamp_Set(int32_t& level, int32_t& colour, TbLampState state) {
  struct Pair {
    int32_t level, colour;
  };
  static constexpr Pair kLit[] = {{0, kTbColWhite}, {kTbLvHigh, kTbColAmber}, {kTbLvHigh, kTbColGreen},
                                  {kTbLvHigh, kTbColRed}};
  // Read on "Timeline" (the QDE status sense) while "Panel Main" or a
  // configuration rebuild on "PMP Rx" sets them: one aligned word each.
  std::atomic_ref<int32_t>(level).store(state == TB_LAMP_DARK ? pnlstup_util::off_level() : kLit[state].level,
                                        std::memory_order_relaxed);
  std::atomic_ref<int32_t>(colour).store(kLit[state].colour, std::memory_order_relaxed);
}

const char* TbWork_SelectModeName(int mode) { return mode >= 0 && mode <= TB_MODE_MAX ? kModeName[mode] : "?"; }
const char* TbWork_SelectIdName(int id) { return id >= 0 && id <= TB_ID_MAX ? kIdName[id] : "?"; }

int TbKey_Channel(int code) {
  // Code 9 gives channel 2 and code 15 gives channel 5; codes 11 to 13 lie between the two ranges
  // and give -1.
  if (code >= TB_KEY_CH1 && code < TB_KEY_CH1 + 4) return code - TB_KEY_CH1;
  if (code >= TB_KEY_CH5 && code < TB_KEY_CH5 + 4) return code - TB_KEY_CH5 + 4;
  return -1;
}

int TbKey_ResizerMe(int code) {
  if (code == TB_KEY_RSZ_ME0) return 0;
  return code >= TB_KEY_RSZ_ME1 && code < TB_KEY_RSZ_ME0 ? code + 1 : -1;
}

int TbKey_JsPage(int code) {
  const bool first_four = code >= TB_KEY_CH1 && code < TB_KEY_MENU;
  // The shift adds 7, so on the second page code 8 becomes 15, which TbKey_Channel reads as
  // channel 5.
  return first_four && g_tb.Js_ShiftSw == 1 ? code + (TB_KEY_CH5 - TB_KEY_CH1) : code;
}

PnlBufTb& PnlBuf_Tb() { return g_tb; }
std::recursive_mutex& TbWork_Mutex() {
  static std::recursive_mutex mu;
  return mu;
}
void PnlBufTb_ResetForTest() { g_tb = PnlBufTb{}; }

void TbWork_SetMode(int mode) {
  // Both copies must change together, or the menu link would go on acting on the previous mode.
  g_tb.select_mode = uint8_t(mode);
  PnlBuf.tb.mode = uint8_t(mode);
}

void devAct_PNU_X_TB_PnlBufInit() {
  PnlBufTb& t = g_tb;
  PnlBufDev& d = PnlBuf_Dev();
  TbWork_SetMode(TB_MODE_DME);
  t.dme_ref = 0;
  // Each group is darkened as a whole before its default lamp is lit; the other order would wipe
  // the default.
  dark(d.dmeRegion, d.dmeRegionCol, 8);
  TbLamp_Set(d.dmeRegion[0], d.dmeRegionCol[0], TB_LAMP_GREEN);
  t.dme_sel_status = 0;
  dark(d.ResizerME, d.rsz.ResizerMEcol, 6);
  TbLamp_Set(d.ResizerME[1], d.rsz.ResizerMEcol[1], TB_LAMP_GREEN);
  dark(t.ResizerKEY, d.rsz.ResizerKEYcol, 8);
  TbLamp_Set(t.ResizerKEY[0], d.rsz.ResizerKEYcol[0], TB_LAMP_GREEN);
  t.ResizerLocAsp = 0;
  dark(t.ResizerXYZ, t.ResizerXYZcol, 3);
  dark(d.rsz.ResizerRotXYZ, d.rsz.ResizerRotXYZcol, 3);
  dark(t.ResizerXYZCTR, t.ResizerXYZCTRcol, 4);
  for (int32_t& r : d.SwerRegion) r = pnlstup_util::off_level();
  dark(t.xyz, t.xyzCol, 3);
  t.Swer_sel_status = t.SwerMode_status = 0;
  TbLamp_Set(t.local, t.localCol, TB_LAMP_GREEN);
  TbLamp_Set(t.glb, t.glbCol, TB_LAMP_DARK);
  TbLamp_Set(t.src, t.srcCol, TB_LAMP_AMBER);
  TbLamp_Set(t.trgt, t.trgtCol, TB_LAMP_DARK);
  t.select_id = TB_ID_SRC_SIZE;
  t.local_glb_sel_status = 0;
  t.dev_sel_check = 0;
  d.dev_select = d.dev_ref = d.dev_status = 0;
  t.FineSw = 0;
  TbLamp_Set(t.fine, t.fineCol, TB_LAMP_DARK);
}

int Pnlmain_GetDuvAplHostQdeTbl(int index) {
  if (index < 0 || index >= 2) {
    Over_Report(g_host_over, "pnl", "%s : host=%d Over\n", "Pnlmain_GetDuvAplHostQdeTbl", index);
    return -1;
  }
  return Pnu_X_DuvAplHostQdeTbl[index];
}

uint8_t devAct_Pnu_X_TBGetChannelMap(int host) {
  int first = -1;
  for (int i = 0; i < 2; ++i)
    if (Pnu_X_DuvAplHostQdeTbl[i] == host) first = i * kChannelsPerHost;
  // Index 0 is a valid first channel, so -1 marks a host that is not in the table.
  if (first < 0) return 0;
  const PnlBufDev& d = PnlBuf_Dev();
  const bool local = TbLamp_IsLit(g_tb.localCol), global = TbLamp_IsLit(g_tb.glbCol);
  uint8_t map = 0;
  for (int n = 0; n < kChannelsPerHost; ++n) {
    if (!TbLamp_IsLit(d.dmeRegionCol[first + n])) continue;
    // With channel index 5 lit, host 4 has first = 4 and n = 1: LOCAL gives 0x02, GLOBAL 0x20,
    // both 0x22. With neither lit the map stays 0 even when channels are selected.
    if (local) map = uint8_t(map | (1u << n));
    if (global) map = uint8_t(map | (1u << (n + 4)));
  }
  return map;
}
