/*
 * Draws the lamps and legend displays of the key transition modules in the shared LgBlockStatus
 * memory, and clears or refills those areas on request. A tally pass resolves the node's block to
 * an ME and half, asks the setup for each button's code, decodes it into a target ME and key, and
 * passes these to the display and lamp helpers. Both helpers apply the same enable test, so a
 * button without a usable key goes dark and its display empty together. Areas are numbered by ME,
 * plus 6 for the second set, and that number also indexes the dual-status flags.
 */
#include "pnu_x_eff_tly/key_trans_tly.h"

#include <atomic>
#include <cstdio>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff_tly/eff_tly_common.h"
#include "pnu_x_eff_tly/tra_disp.h"
#include "pnu_x_eff_tly/tra_lamp.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "setup/setup_item_access.h"
#include "setup/setup_me.h"

namespace {

constexpr int kAreas = 12;
constexpr int kButtons = lgarea::KTRANS_LED_N, kDisplays = lgarea::KTRANS_CHR_N;
constexpr int kSecondSetFirst = 162, kLastBlock = 167;
constexpr char kBlank4[] = "    ", kBlank8[] = "        ";

// Set while a second-set area stands cleared for its ME's dual status:
// it is cleared once on entering and left alone after.
std::atomic<bool> g_dual_cleared[kAreas];

// Areas lie one ME group apart: index 8 is the second set of ME 2. An index outside 0..11 gives
// null, which the clear and refresh functions take as nothing to do.
uint8_t* area_at(int index) {
  if (index < 0 || index >= kAreas) return nullptr;
  return LgBlockStatus + static_cast<size_t>(index) * lgarea::ME_GROUP_SIZE + lgarea::GROUP_KTRANS;
}
LgDevLedStatus_t* led(uint8_t* area, int b) {
  return reinterpret_cast<LgDevLedStatus_t*>(area + lgarea::KTRANS_LED + static_cast<size_t>(b) * LG_REC_LED);
}
LgDevCharDispStatus_t* chr(uint8_t* area, int d) {
  return reinterpret_cast<LgDevCharDispStatus_t*>(area + lgarea::KTRANS_CHR + static_cast<size_t>(d) * LG_REC_CHR);
}

// The display over button b: 0..7 over buttons 0..7, 8..15 over 16..23.
int display_of(int b) { return b < 8 ? b : b >= 16 && b < 24 ? b - 8 : -1; }

// Whether the key of a button is enabled: codes 0..15 by the command ME,
// higher codes on the target ME or its sub half.
bool button_enabled(int me, int key, int command_me, uint32_t code) {
  // An undecoded button arrives with me and key at -1, so the range tests must come before the
  // enable lookups.
  if (code == kKeyTransUnassigned || me < 0 || me > 5 || key < 0 || key > 7 || !pnu_x_xpt_MeEnabled(me)) return false;
  if (code < 16) return Inhibit_MeOpe_Key(0, command_me, key) == 1;
  return effTly_KeyEnabled(me, key);
}

}  // namespace

void devTly_pnu_x_me_k_trans_lcd_disp(int me, int key, int command_me, uint8_t* area, int assign, uint32_t code,
                                      int display) {
  if (!area || display < 0 || display >= kDisplays) return;
  char rate[kKeyRateText] = {}, channel[kKeyChannelText] = {}, name[kKeyNameText] = {};
  // A disabled key leaves the three texts empty, but the display call below still runs, so an
  // earlier legend doesn't stay.
  if (button_enabled(me, key, command_me, code)) Pnlstatus_SetKeyTransDisp(me, key, command_me, assign, rate, channel, name);
  lgDev_pnu_x_local_trans_disp_lcd(chr(area, display), rate, channel, name, false);
}

void devTly_pnu_x_me_k_trans_cut_led(int me, int key, int list, int assign, int command_me, uint32_t code,
                                     LgDevLedStatus_t* rec, bool cut) {
  if (!rec) return;
  if (!button_enabled(me, key, command_me, code)) {
    lgDev_pnu_x_tra_led(rec, effTly_OffLevel(), 1);
    return;
  }
  const LgEvConvKey_t function{1, static_cast<uint16_t>(code), static_cast<uint16_t>(code)};
  const int state = pnu_x_devTlyTransLedBtnStatus(rec, list, me, key, assign, &function);
  if (cut)
    Pnlstatus_SetTransLed_Cut(rec, me, key, state);
  else
    Pnlstatus_SetTransLed_Auto(rec, me, key, state);
}

void devTly_pnu_x_me_k_trans(NODE_BODY* node, uint8_t* area, int) {
  if (!node || !area) return;
  const int block = node_getLgBlockNum(node);
  if (block > 172) return;
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(block);
  // Holding me to 5 keeps me + 6 within the twelve flags and areas used below.
  if (!c || c->me > 5 || c->subFlag > 1 || c->line > 15) return;
  const int command_me = c->me + (c->subFlag ? 6 : 0);
  // The second set of an ME in dual status stays blank: cleared once as
  // it enters the state.
  if (block >= kSecondSetFirst && block <= kLastBlock) {
    std::atomic<bool>& cleared = g_dual_cleared[c->me + 6];
    if (c->dualMe) {
      // exchange returns the previous value, so the pass that turns the flag true does the
      // clearing and later ones just return.
      if (!cleared.exchange(true)) devTly_pnu_x_me_k_trans_LgBlock_Status_Clear(c->me + 6);
      return;
    }
    // Leaving dual status rearms the clear for the next entry, and this same pass goes on to draw
    // the buttons.
    cleared.store(false);
  }
  // An ME whose assignment reads 2 takes its button codes from set 0 in both halves.
  const int set = pnlStup_GetMeAssignMainSub(c->me, c->line) == 2 ? 0 : c->subFlag;
  const LgDevEntry_t* mapped = devTly_LgDevOf(&led(area, 0)->addr);
  if (mapped && mapped->block > 172) return;
  const int list = effTly_AttachList(block);
  for (int b = 0; b < kButtons; ++b) {
    const uint32_t code = pnlStup_pnu_x_getKeyTransCode(c->me, set, b);
    // Codes 0..15 name a key of the block's own ME: the decoder leaves
    // the ME as given for them.
    int me = c->me, key = -1;
    // A code that doesn't decode puts both at -1. The button is then still drawn, as disabled,
    // instead of being skipped with its old lamp and legend.
    if (code == kKeyTransUnassigned || !pnlStup_pnu_x_getMeKey(static_cast<int>(code), &me, &key)) me = key = -1;
    const int assign = me >= 0 && me <= 5 ? MP2MainSubAssignGetdata(me) : 0;
    const int d = display_of(b);
    if (d >= 0) devTly_pnu_x_me_k_trans_lcd_disp(me, key, command_me, area, assign, code, d);
    // Bit 3 of the code picks the rules: code 5 is a CUT, code 13 (8 + 5) an AUTO.
    devTly_pnu_x_me_k_trans_cut_led(me, key, list, assign, command_me, code, led(area, b), (code & 8) == 0);
  }
}

void devTly_pnu_x_me_k_trans_local_lcd_clear(int index, int display) {
  uint8_t* area = area_at(index);
  if (!area || display < 0 || display >= kDisplays) return;
  lgDev_pnu_x_local_trans_disp_lcd(chr(area, display), kBlank4, kBlank4, kBlank8, true);
}

void devTly_pnu_x_me_k_trans_LgBlock_Status_Clear(int index) {
  uint8_t* area = area_at(index);
  if (!area) return;
  const int off = effTly_OffLevel();
  for (int b = 0; b < kButtons; ++b) {
    LgDevLedStatus_t* rec = led(area, b);
    rec->status = 0;
    rec->lamp = static_cast<uint8_t>(off);
    rec->color = 1;
    // The record is reset in memory in either case, but only one with a device number is sent.
    if (rec->addr.number != 0) pnlStatus_sendMess(rec);
  }
  for (int d = 0; d < kDisplays; ++d) devTly_pnu_x_me_k_trans_local_lcd_clear(index, d);
}

// Fills the records in memory with fixed lamp values and blank two-line texts; unlike Clear, it
// sends nothing itself.
void devTly_pnu_x_me_k_trans_LgBlock_Status_Refresh(int index) {
  uint8_t* area = area_at(index);
  if (!area) return;
  for (int b = 0; b < kButtons; ++b) led(area, b)->lamp = 4, led(area, b)->color = 2;
  for (int d = 0; d < kDisplays; ++d) {
    _PHS_OLED_CHARDISP_PARAMETER& p = chr(area, d)->disp;
    p = _PHS_OLED_CHARDISP_PARAMETER{};
    p.line_count = 2, p.mode = 2, p.value = 0;
    p.line[0].attr_a = 1, p.line[0].attr_b = 1;
    for (PhsOledCharDispLine_t& l : p.line) snprintf(l.text, sizeof l.text, "%s", kBlank8);
  }
}

void KeyTransTly_ResetForTest() {
  for (auto& f : g_dual_cleared) f.store(false);
}
