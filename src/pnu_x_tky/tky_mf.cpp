/*
 * Drives a keypad block whose number buttons either pick a top-menu page or act on snapshot
 * registers. The action handlers check block and tag, turn the tag into a page function, bank or
 * register, call the model functions, and move the block's node tree between the menu, recall,
 * store and delete pages. The model functions wrap the snapshot calls, which cover the regions a
 * private selector yields. The tally handlers set lamps, partly from the same record. That record,
 * g_mf, is guarded by a non-recursive mutex, so code holding it must not call the getters or
 * set_all_region.
 */
#include "pnu_x_tky/tky_mf.h"

#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node.h"
#include "node/node_handlers.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_tky/tky_links.h"
#include "pnu_x_tky/tky_topmenu.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "setup/setup_master.h"
#include "snapshot/ss_snapshot.h"

namespace {
constexpr int kPress = LG_PRESS_PUSH, kRelease = LG_PRESS_RELEASE;
constexpr size_t kPanelGlow = 55668;
constexpr int kBanks = 10;
constexpr const char* kTopMenu = "@MF_TENKEY@TOP_MENU";
constexpr const char* kRecall = "@MF_TENKEY@SNAPSHOT@DIRECT@RECALL";
constexpr const char* kDelete = "@MF_TENKEY@SNAPSHOT@DIRECT@DELETE";
constexpr const char* kStore = "@MF_TENKEY@SNAPSHOT@STORE";

// LED records of the block.
enum : int {
  // Each value is the index of a lamp record. The number lamps 3 to 14 serve twelve page keys on
  // the menu but only ten registers on the snapshot page; the bank lamps are 18 and 19.
  LED_TOP_MENU = 0, LED_SNAPSHOT = 1, LED_THIRD = 2, LED_NUMBER0 = 3, LED_PAGE_LAST = 14,
  LED_DIRECT = 15, LED_DELETE = 16, LED_STORE = 17, LED_BANK0 = 18, LED_COUNT = 20
};
// Page functions of the twelve page tags 0x50000..0x5000B.
constexpr int8_t kPageOfTag[12] = {22, 10, 20, 21, 6, 7, 9, 1, 4, 5, 23, 24};

mf_ss_data g_mf{};
std::mutex g_mfLock;  // the record is shared by "Panel Main" and "Panel Status"

const TkyLinks& L() { return Tky_Links(); }
// Passes e on untested; handlers put OnBlock first, so a null event stops there.
bool Press(const LG_EV_MESSAGE* e) { return XptEv_PressKind(e) == kPress; }
bool OnBlock(const LG_EV_MESSAGE* e) { return e && e->block == MF_TENKEY_BLOCK; }
bool Active(const char* path) {
  return node_querryActiveByAbsPath(lgBlock_getNodeStatus(MF_TENKEY_BLOCK), MF_TENKEY_BLOCK, path) == 1;
}
void Goto(const char* path) { node_setAllByAbsPath(MF_TENKEY_BLOCK, path); }
void Beep() {
  if (L().Beeper_beep) L().Beeper_beep(1);
}

// Selector and object made on first use: the tree may stand on a
// snapshot page restored from the initial status before the page was
// ever entered.
void EnsureInitLocked() {
  // Callers hold g_mfLock. The body runs once until a reset, so the chosen bank and the last
  // recalled register survive later calls.
  if (g_mf.initialised) return;
  NU_RgnSelector_init(&g_mf.selector, 0);
  g_mf.snapshot = SS_SnapShot_getStrct();
  g_mf.bank = 0;
  g_mf.lastRecalled = -1;
  g_mf.initialised = 1;
}

// Every region: all off, then all on, then what the selector holds.
REGION_SELECT set_all_region() {
  std::lock_guard<std::mutex> g(g_mfLock);
  EnsureInitLocked();
  // Off must come first, because selectAllRgn is a toggle: with a writable region still selected
  // it would clear the selection instead of filling it.
  NU_RgnSelector_selectAllRgnOff(&g_mf.selector);
  NU_RgnSelector_selectAllRgn(&g_mf.selector);
  REGION_SELECT sel;
  NU_RgnSelector_getRgnSel(&g_mf.selector, &sel);
  return sel;
}

// ---- lamps ---------------------------------------------------------------------------------------
struct Lamp {
  uint8_t level, colour;
};
// An unlit lamp glows at level 1 when the setup byte is non-zero, and has level 0 when it is zero
// or there is no setup buffer.
Lamp Dim() { return {static_cast<uint8_t>(SetupMasterEngBuf && SetupMasterEngBuf[kPanelGlow] ? 1 : 0), 1}; }
constexpr Lamp kLit{2, 2};
constexpr Lamp kLast{2, 9};

// Records lie LG_REC_LED bytes apart, so LED 3 begins at 3 * LG_REC_LED. A null status or an index
// outside 0..19 gives null, which Set ignores.
LgDevLedStatus_t* Led(uint8_t* status, int i) {
  if (!status || i < 0 || i >= LED_COUNT) return nullptr;
  return reinterpret_cast<LgDevLedStatus_t*>(status + size_t(i) * LG_REC_LED);
}
// Sent only when the lamp changes, and only for LEDs that exist.
void Set(uint8_t* status, int i, Lamp lamp) {
  LgDevLedStatus_t* led = Led(status, i);
  if (!led) return;
  const PnlStsLedData d{0, lamp.level, lamp.colour};
  pnlSts_sendMsgLed(led, &d);
}
// The mode key of `mode` (0 top menu, 1 snapshot, 2 the third) lit, the
// other two dim.
void send_req_led_mode(int mode, uint8_t* status) {
  for (int i = LED_TOP_MENU; i <= LED_THIRD; ++i) Set(status, i, i == mode ? kLit : Dim());
}

// -1, for a null event or a tag that is no number button, travels into the model functions, which
// refuse it.
int Reg(const LG_EV_MESSAGE* e) { return e ? conv_btn_to_register(lgDev_getTag(e)) : -1; }
}  // namespace

// ---- conversions ---------------------------------------------------------------------------------

int MfTenkey_Ss_ConvBankToReg(int bank, int button) { return (button == 0 ? 10 : button) + 10 * bank; }

int conv_btn_to_register(uint32_t tag) {
  if (tag < 0x50000 || tag > 0x50009) return -1;
  // GetBankId takes g_mfLock, so this must not run with the lock held. In bank 1, tag 0x50003
  // gives 13 and tag 0x50000 gives 20.
  return MfTenkey_Ss_ConvBankToReg(MfTenkey_Ss_GetBankId(), static_cast<int>(tag - 0x50000));
}

int MfTenkey_ConvTagToCmd(uint32_t tag) {
  return tag >= 0x50000 && tag <= 0x5000B ? kPageOfTag[tag - 0x50000] : -1;
}

// ---- the model -----------------------------------------------------------------------------------

void MfTenkey_Ss_Init() {
  std::lock_guard<std::mutex> g(g_mfLock);
  EnsureInitLocked();
  g_mf.lastRecalled = -1;
}

int MfTenkey_Ss_Recall(int reg) {
  REGION_SELECT sel = set_all_region();
  if (DbgEcho_On(ECHO_SS)) {
    flog2("ss", DBG_PFX "REG:%d\n", reg);
    flog2("ss", DBG_PFX "sel: %04x %04x %04x %04x %04x %04x\n", sel.word[0], sel.word[1], sel.word[2], sel.word[3],
          sel.word[4], sel.word[5]);
  }
  // A missing link counts as a refusal. The recall runs without g_mfLock, and the record changes
  // only after it succeeds, so a refused recall keeps the earlier mark.
  if (reg == -1 || !L().SS_SnapShot_recall || !L().SS_SnapShot_recall(&sel, reg, nullptr, nullptr)) return 0;
  std::lock_guard<std::mutex> g(g_mfLock);
  g_mf.lastRecalled = static_cast<int16_t>(reg);
  return 1;
}

int MfTenkey_Ss_Store(int reg) {
  REGION_SELECT sel = set_all_region();
  if (reg == -1 || !L().SS_SnapShot_store) return 0;
  // Unlike a recall, a store leaves lastRecalled alone; the store action clears it afterwards
  // through MfTenkey_Ss_Init.
  return L().SS_SnapShot_store(&sel, reg, nullptr, nullptr) ? 1 : 0;
}

int MfTenkey_Ss_Delete(int reg) {
  REGION_SELECT sel = set_all_region();
  if (reg == -1 || !L().SS_SnapShot_delete || !L().SS_SnapShot_delete(&sel, reg)) return 0;
  std::lock_guard<std::mutex> g(g_mfLock);
  // Drops the mark only if it names the register just deleted: deleting 7 after recalling 12 keeps
  // 12.
  if (g_mf.lastRecalled == reg) g_mf.lastRecalled = -1;
  return 1;
}

void MfTenkey_Ss_ChangeBank(int bank) {
  // Ten banks are accepted, so registers run up to 100 (bank 9, button 0); other values leave the
  // bank alone.
  if (bank < 0 || bank >= kBanks) return;
  std::lock_guard<std::mutex> g(g_mfLock);
  EnsureInitLocked();
  g_mf.bank = static_cast<uint8_t>(bank);
}

void MfTenkey_Ss_UpdateRegInfo_Filled() {
  const REGION_SELECT sel = set_all_region();
  NU_GlblMode mode;
  NU_GlblMode_toSnapshotMode(&mode);
  // Read once, so that all ten queries belong to one bank even if the other thread changes it
  // meanwhile.
  const int bank = MfTenkey_Ss_GetBankId();
  // Collected locally and copied in one go, so the queries run without g_mfLock. In bank 1, entry
  // 0 stands for register 20 and entry 1 for 11.
  uint8_t filled[10];
  for (int n = 0; n < 10; ++n) {
    const int reg = MfTenkey_Ss_ConvBankToReg(bank, n);
    filled[n] = L().SS_RgnGrp_isFilled && L().SS_RgnGrp_isFilled(&sel, reg, &mode) ? 1 : 0;
  }
  std::lock_guard<std::mutex> g(g_mfLock);
  std::memcpy(g_mf.filled, filled, sizeof filled);
}

int MfTenkey_Ss_GetRegInfo_Filled(int n) {
  if (n < 0 || n > 9) return 0;
  std::lock_guard<std::mutex> g(g_mfLock);
  return g_mf.filled[n];
}
int MfTenkey_Ss_GetBankId() {
  std::lock_guard<std::mutex> g(g_mfLock);
  return g_mf.bank;
}
int MfTenkey_Ss_GetLastRecallReg() {
  std::lock_guard<std::mutex> g(g_mfLock);
  // -1 becomes 255, which matches no button because registers end at 100.
  return g_mf.lastRecalled & 0xFF;
}

// ---- actions -------------------------------------------------------------------------------------

void DevAct_MfTenkey_TopMenu(_NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (OnBlock(e) && Press(e) && lgDev_getTag(e) == 0x50100) Goto(kTopMenu);
}
void DevAct_MfTenkey_Ss(_NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!OnBlock(e) || !Press(e) || lgDev_getTag(e) != 0x50101) return;
  Goto(kRecall);
  MfTenkey_Ss_Init();
}
void DevAct_MfTenkey_ToggleStore(_NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!OnBlock(e) || !Press(e) || lgDev_getTag(e) != 0x50202) return;
  // On any other page, such as delete, neither test holds and the key does nothing.
  if (Active(kRecall))
    Goto(kStore);
  else if (Active(kStore))
    Goto(kRecall);
}
void DevAct_MfTenkey_TopMenu_ChangeMenuPage(_NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!OnBlock(e)) return;
  const int function = MfTenkey_ConvTagToCmd(lgDev_getTag(e));
  // The press kind is not tested here, so releases reach devAct_TopMenu as well.
  if (function >= 0) devAct_TopMenu(e, function);
}
void DevAct_MfTenkey_Ss_ChangeBank(_NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!OnBlock(e) || !Press(e)) return;
  const uint32_t tag = lgDev_getTag(e);
  if (tag == 0x50300 || tag == 0x50301) MfTenkey_Ss_ChangeBank(static_cast<int>(tag & 0xFF));
}
void DevAct_MfTenkey_Ss_ToggleDelete(_NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (!OnBlock(e) || lgDev_getTag(e) != 0x50201) return;
  // Delete lasts while the key is held: a release returns to recall, and every other press kind
  // goes to delete.
  Goto(XptEv_PressKind(e) == kRelease ? kRecall : kDelete);
}
void DevAct_MfTenkey_Ss_DirectRecall(_NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (OnBlock(e) && Press(e) && MfTenkey_Ss_Recall(Reg(e))) Beep();
}
void DevAct_MfTenkey_Ss_Delete(_NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  if (OnBlock(e) && Press(e) && MfTenkey_Ss_Delete(Reg(e))) Beep();
}
void DevAct_MfTenkey_Ss_Store(_NODE_BODY*, LG_EV_MESSAGE* e, LgEvConvKey_t*, int) {
  // A refused store gives no beep and leaves the page and the last recalled mark as they are.
  if (!OnBlock(e) || !Press(e) || !MfTenkey_Ss_Store(Reg(e))) return;
  Beep();
  Goto(kRecall);
  MfTenkey_Ss_Init();
}

// ---- lamps -------------------------------------------------------------------------------------------

void DevTly_MfTenkey_TopMenu(_NODE_BODY*, uint8_t* status, int) {
  send_req_led_mode(LED_TOP_MENU, status);
  char cur[32];
  devAct_TopMenu_getCurrent(cur);
  for (int i = 0; i < 12; ++i) {
    const bool on = std::strcmp(cur, Pnlmain_Getp_DevAct_TopMenu_str(kPageOfTag[i])) == 0;
    Set(status, LED_NUMBER0 + i, on ? kLit : Dim());
  }
  for (int i = LED_DIRECT; i < LED_COUNT; ++i) Set(status, i, Dim());
}
void DevTly_MfTenkey_Ss(_NODE_BODY*, uint8_t* status, int) {
  send_req_led_mode(LED_SNAPSHOT, status);
  Set(status, LED_NUMBER0 + 10, Dim());
  Set(status, LED_PAGE_LAST, Dim());
  // Refreshes the cache that DevTly_MfTenkey_Ss_Number reads for its lit lamps.
  MfTenkey_Ss_UpdateRegInfo_Filled();
}
void DevTly_MfTenkey_Direct(_NODE_BODY*, uint8_t* status, int) { Set(status, LED_DIRECT, kLit); }
void DevTly_MfTenkey_Ss_Number(_NODE_BODY*, uint8_t* status, int) {
  const int last = MfTenkey_Ss_GetLastRecallReg();
  const int bank = MfTenkey_Ss_GetBankId();
  for (int n = 0; n < 10; ++n) {
    const int reg = MfTenkey_Ss_ConvBankToReg(bank, n);
    // The last recalled register wins over filled, and filled over empty. In bank 1 with 13
    // recalled last, n = 3 gets kLast whether or not the register is filled.
    const Lamp l = (reg & 0xFF) == last ? kLast : MfTenkey_Ss_GetRegInfo_Filled(n) ? kLit : Dim();
    Set(status, LED_NUMBER0 + n, l);
  }
}
void DevTly_MfTenkey_Ss_Bank(_NODE_BODY*, uint8_t* status, int) {
  const int bank = MfTenkey_Ss_GetBankId();
  // The model allows banks up to 9; above 1 both lamps are dim.
  for (int b = 0; b < 2; ++b) Set(status, LED_BANK0 + b, b == bank ? kLit : Dim());
}
void DevTly_MfTenkey_Store(_NODE_BODY*, uint8_t* status, int on) { Set(status, LED_STORE, on ? kLit : Dim()); }
void DevTly_MfTenkey_Delete(_NODE_BODY*, uint8_t* status, int on) { Set(status, LED_DELETE, on ? kLit : Dim()); }

void NU_MfTenkey_bind() {
  node_bindAction(NH_DevAct_MfTenkey_TopMenu, DevAct_MfTenkey_TopMenu);
  node_bindAction(NH_DevAct_MfTenkey_Ss, DevAct_MfTenkey_Ss);
  node_bindAction(NH_DevAct_MfTenkey_ToggleStore, DevAct_MfTenkey_ToggleStore);
  node_bindAction(NH_DevAct_MfTenkey_TopMenu_ChangeMenuPage, DevAct_MfTenkey_TopMenu_ChangeMenuPage);
  node_bindAction(NH_DevAct_MfTenkey_Ss_ChangeBank, DevAct_MfTenkey_Ss_ChangeBank);
  node_bindAction(NH_DevAct_MfTenkey_Ss_ToggleDelete, DevAct_MfTenkey_Ss_ToggleDelete);
  node_bindAction(NH_DevAct_MfTenkey_Ss_DirectRecall, DevAct_MfTenkey_Ss_DirectRecall);
  node_bindAction(NH_DevAct_MfTenkey_Ss_Delete, DevAct_MfTenkey_Ss_Delete);
  node_bindAction(NH_DevAct_MfTenkey_Ss_Store, DevAct_MfTenkey_Ss_Store);
  node_bindTally(NH_DevTly_MfTenkey_TopMenu, DevTly_MfTenkey_TopMenu);
  node_bindTally(NH_DevTly_MfTenkey_Ss, DevTly_MfTenkey_Ss);
  node_bindTally(NH_DevTly_MfTenkey_Direct, DevTly_MfTenkey_Direct);
  node_bindTally(NH_DevTly_MfTenkey_Ss_Number, DevTly_MfTenkey_Ss_Number);
  node_bindTally(NH_DevTly_MfTenkey_Ss_Bank, DevTly_MfTenkey_Ss_Bank);
  node_bindTally(NH_DevTly_MfTenkey_Store, DevTly_MfTenkey_Store);
  node_bindTally(NH_DevTly_MfTenkey_Delete, DevTly_MfTenkey_Delete);
}

void NU_MfTenkey_resetForTest() {
  std::lock_guard<std::mutex> g(g_mfLock);
  // Clearing initialised makes the next use set up the selector again.
  g_mf = mf_ss_data{};
}
