// The utility function table and the utility lamps.
#include "snapshot/sb_util.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "model_fmt/lgdev_fmt.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/utl_sel.h"
#include "pnu_x_xpt/xpt_flxpad.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "setup/setup_initsts.h"
#include "setup/setup_item_access.h"
#include "setup/setup_keybus.h"
#include "setup/setup_master.h"
#include "setup/setup_system.h"
#include "snapshot/ss_kss.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_rgntbl.h"

namespace {

// ---- function id to row -------------------------------------------------------------------------

// Category: indexes first..last map to rows from `row` on.
struct IdRange {
  uint8_t category, first, last;
  // Row of index first; the others follow in step. Id 0x0105 is category 1, index 5, and gives row
  // 12 + 5 = 17.
  int16_t row;
};
// Category 0x08 needs three ranges because its indexes 10 and 12 to 15 have no row. An id that no
// range covers ends up at row 0, which does nothing.
constexpr IdRange kIdRanges[] = {
    {0x00, 1, 11, 1},    {0x01, 0, 47, 12},   {0x02, 0, 6, 60},   {0x03, 0, 5, 67},    {0x04, 0, 76, 73},
    {0x05, 0, 15, 150},  {0x06, 0, 9, 166},   {0x07, 0, 2, 176},  {0x08, 0, 9, 179},   {0x08, 11, 11, 190},
    {0x08, 16, 27, 193}, {0x09, 0, 5, 205},   {0x0A, 0, 2, 211},  {0x0B, 0, 0, 214},   {0x0C, 0, 7, 215},
    {0x0E, 0, 1, 295},
};
// This category is left out of the table because its indexes have gaps in every group of 16;
// SB_Utilty_FuncID2EnumID computes the row instead. Six groups of 12 rows fill 223 to 294.
constexpr int kKeyPvwCategory = 0x0D, kKeyPvwFirstRow = 223;

// ---- rows ------------------------------------------------------------------------------------------

enum Exec : uint8_t {
  // The values index kExec, so a new entry needs its function at the same position there. One
  // added without a function would leave a null pointer at the end of that array.
  X_NOP, X_REMOTE, X_DME_EDIT, X_DUAL_SIMUL, X_SYSMNGR, X_PIE, X_SAFE_TITLE, X_FM_FREEZE, X_FM_STORE,
  X_SW_GPI_EN, X_DME_GPI_EN, X_PNL_GPI_EN, X_SW_TEST, X_PNL_TEST, X_DCU_TEST, X_MAC_ATTACH, X_MAC_ONLY,
  X_PNL_BYTE, X_MAC_PRE, X_MAC_POST, X_MAC_TAKE, X_MAC_AUTO_INSERT, X_MAC_CANCEL, X_DME_OVERRIDE,
  X_DME_GRAPHIC, X_DME_MONVK, X_DEV, X_DEV_REC, X_DEV_1TO12, X_AUTO_PVW, X_PVW, X_FTB, X_KSS_STORE,
  X_DSK_INHIBIT, X_KEY_INHIBIT, X_KEY_PREVIEW, X_LAN, X_COUNT
};
enum Disp : uint8_t {
  // Indexes kDisp in the same way. D_DEV_TALLY and D_DEV_DEV are separate entries that share one
  // display function.
  D_NOP, D_REMOTE, D_DEFAULT, D_INITIAL, D_ENABLE, D_FM_FREEZE, D_FM_STORE, D_SW_GPI_EN, D_SW_TEST, D_SW_TEST2,
  D_PNL_TEST, D_DCU_TEST, D_MACRO, D_MAC_TAKE, D_MAC_CANCEL, D_DME_GRAPHIC, D_DEV_TALLY, D_DEV_MODE, D_DEV_DEV,
  D_PVW, D_FTB, D_FIXED5, D_INHIBIT, D_KEY_PREVIEW, D_LAN, D_COUNT
};

struct RowRange {
  // Both ends are included.
  int16_t first, last;
  SbUtilRow row;
};
// The ranges follow each other without a gap from 0 to 296. The execution and display functions
// take their numbers from fixed row offsets such as row - 72, so moving a range means changing
// those as well.
constexpr RowRange kRowRanges[] = {
    {0, 0, {X_NOP, D_NOP, 0, 0}},
    {1, 4, {X_REMOTE, D_REMOTE, 2, 0}},
    {5, 6, {X_DME_EDIT, D_DEFAULT, 2, 0}},
    {7, 7, {X_DUAL_SIMUL, D_INITIAL, 2, 0}},
    {8, 8, {X_SYSMNGR, D_ENABLE, 2, 0}},
    {9, 9, {X_PIE, D_ENABLE, 2, 0}},
    {10, 11, {X_DME_EDIT, D_DEFAULT, 2, 0}},
    {12, 59, {X_SAFE_TITLE, D_DEFAULT, 2, 0}},
    {60, 65, {X_FM_FREEZE, D_FM_FREEZE, 3, 2}},
    {66, 66, {X_FM_STORE, D_FM_STORE, 1, 2}},
    {67, 67, {X_SW_GPI_EN, D_SW_GPI_EN, 2, 0}},
    {68, 69, {X_DME_GPI_EN, D_DEFAULT, 2, 0}},
    {70, 70, {X_PNL_GPI_EN, D_INITIAL, 2, 0}},
    {71, 72, {X_DME_GPI_EN, D_DEFAULT, 2, 0}},
    {73, 80, {X_SW_TEST, D_SW_TEST, 1, 2}},
    {81, 88, {X_PNL_TEST, D_PNL_TEST, 1, 2}},
    {89, 138, {X_DCU_TEST, D_DCU_TEST, 1, 2}},
    {139, 141, {X_NOP, D_NOP, 1, 2}},
    {142, 149, {X_SW_TEST, D_SW_TEST2, 1, 2}},
    {150, 165, {X_NOP, D_NOP, 1, 0}},
    {166, 166, {X_MAC_ATTACH, D_INITIAL, 2, 1}},
    {167, 167, {X_MAC_ONLY, D_INITIAL, 6, 1}},
    {168, 170, {X_PNL_BYTE, D_INITIAL, 2, 1}},
    {171, 171, {X_MAC_PRE, D_MACRO, 5, 1}},
    {172, 172, {X_MAC_POST, D_MACRO, 5, 1}},
    {173, 173, {X_MAC_TAKE, D_MAC_TAKE, 1, 1}},
    {174, 174, {X_MAC_AUTO_INSERT, D_INITIAL, 2, 1}},
    {175, 175, {X_MAC_CANCEL, D_MAC_CANCEL, 1, 1}},
    {176, 176, {X_DME_OVERRIDE, D_DEFAULT, 1, 0}},
    {177, 177, {X_DME_GRAPHIC, D_DME_GRAPHIC, 2, 0}},
    {178, 178, {X_DME_MONVK, D_DEFAULT, 2, 0}},
    {179, 186, {X_DEV, D_DEV_TALLY, 1, 0}},
    {187, 188, {X_DEV, D_DEV_MODE, 3, 0}},
    {189, 189, {X_NOP, D_NOP, 3, 0}},
    {190, 190, {X_DEV_REC, D_DEV_TALLY, 1, 0}},
    {191, 192, {X_NOP, D_NOP, 2, 0}},
    {193, 204, {X_DEV_1TO12, D_DEV_DEV, 4, 0}},
    {205, 205, {X_AUTO_PVW, D_DEFAULT, 2, 0}},
    {206, 207, {X_PVW, D_PVW, 2, 2}},
    {208, 209, {X_MAC_PRE, D_MACRO, 5, 1}},
    {210, 210, {X_FTB, D_FTB, 1, 0}},
    {211, 213, {X_NOP, D_FIXED5, 3, 0}},
    {214, 214, {X_KSS_STORE, D_INITIAL, 2, 1}},
    {215, 218, {X_DSK_INHIBIT, D_INHIBIT, 2, 0}},
    {219, 222, {X_KEY_INHIBIT, D_INHIBIT, 2, 0}},
    {223, 294, {X_KEY_PREVIEW, D_KEY_PREVIEW, 2, 0}},
    {295, 296, {X_LAN, D_LAN, 2, 0}},
};

struct RowTable {
  SbUtilRow row[kSbUtilRows];
};
constexpr RowTable BuildRows() {
  // Starts from zeroed rows, and zero is X_NOP and D_NOP, so a row that no range names does
  // nothing and shows nothing.
  RowTable t{};
  for (const RowRange& r : kRowRanges)
    for (int i = r.first; i <= r.last; ++i) t.row[i] = r.row;
  return t;
}
// Evaluated at compile time, so a range reaching past kSbUtilRows stops the build instead of
// writing outside the table.
constexpr RowTable Util_tbl = BuildRows();

// ---- pending state ---------------------------------------------------------------------------------

struct Pending {
  // Button numbers remembered at the press, -1 for none. The fields are atomic one by one; a group
  // such as these three is not updated as a unit.
  std::atomic<int> pre_disp{-1}, pre_disp_top{-1}, pre_disp_keybus{-1};
  std::atomic<int> post_disp{-1}, post_disp_top{-1}, post_disp_keybus{-1};
  std::atomic<int> dev_rec{-1}, dev_rec_top{-1};
  // One bit for each of 16 buttons, used inverted: a set bit means untouched and a press clears
  // it.
  std::atomic<int> dev_bmp{0xFFFF}, dev_bmp_top{0xFFFF};
  // Number of the test last fired, counted from 1; 255 stands for none and matches no test row.
  std::atomic<int> sw_test{255}, pnl_test{255}, dcu_test{255};
  std::atomic<int> macro_cancel{0}, ftb_cancel_mode{0}, fm_store{0};
  std::atomic<uint32_t> message{0};
};
Pending g;
// The whole event of the last press, for the macro events of a recall.
LG_EV_MESSAGE g_event{};
// g_event is a plain structure that is copied whole, so unlike the atomics in g it needs a lock to
// keep a reader from seeing half of a new event.
std::mutex g_eventLock;
std::atomic<int> g_overLogs{0};
constexpr int kOverLogMax = 10;

SnapshotLinks& L() { return Snapshot_Links(); }
// A missing link reads as 0, which most display functions show as off.
int Status(int item) { return L().Sb_GetUtilStatus ? L().Sb_GetUtilStatus(item) : 0; }
// A missing link gives 255, so a press then acts as a plain toggle.
int CmdInfo() { return L().Pnlmain_GetMacroCmdInfo ? L().Pnlmain_GetMacroCmdInfo() : 255; }

// The on/off rule: 255 toggles, 1 switches on, 0 switches off; -1 when
// nothing is to change.
int Switch(bool on) {
  // Returns the state to set. When already on, 255 gives 0, 1 gives -1 and 0 gives 0; when off,
  // they give 1, 1 and -1. Any other value changes nothing, and callers stop at a negative result
  // before they write or send.
  const int info = CmdInfo();
  if (info == 255) return on ? 0 : 1;
  if (info == 1) return on ? -1 : 1;
  if (info == 0) return on ? 0 : -1;
  return -1;
}

void Send(int host, int pid, const uint8_t* d, int n) {
  if (L().pnlMain_sendMessPID_Dual) L().pnlMain_sendMessPID_Dual(host, pid, d, n);
}
void GenMsg(int sub_type, int code, const uint8_t* rest, int n) {
  // Two bytes of code in machine order, then n bytes of rest. The buffer holds 8, so rest may be 6
  // bytes at most.
  uint8_t d[8] = {};
  const uint16_t c = static_cast<uint16_t>(code);
  memcpy(d, &c, 2);
  memcpy(d + 2, rest, n);
  if (L().pnlMain_send_genMsg) L().pnlMain_send_genMsg(sub_type, 2 + n, d);
}
void PvwSelect(int selection) {
  uint8_t d[6];
  // The count of 4 matches the four bytes placed after it. Both 16-bit values are copied in
  // machine order, unlike the DME item code, which is written high byte first.
  const uint16_t count = 4, sel = static_cast<uint16_t>(selection);
  memcpy(d, &count, 2);
  d[2] = 0x82;
  d[3] = 0xA0;
  memcpy(d + 4, &sel, 2);
  Send(1, 10, d, 6);
}

// The selected buttons of the three kinds of utility button (-1 none).
int SelUtilPad() {
  const int b = Pnlmain_GetUTL_SEL_BUTTON_NO();
  // Turns this source's own none value into -1, so that the three kinds of button can all be
  // tested with >= 0.
  return b == 0xFFFF ? -1 : b;
}
int SelKeyBus() { return Pnlmain_GetKEY_BUS_UITL_SEL_NO(); }
int SelTop() { return L().devAct_getTopMenuSelButton ? L().devAct_getTopMenuSelButton() : -1; }
bool AnySelected() { return SelUtilPad() >= 0 || SelKeyBus() >= 0 || SelTop() >= 0; }

// Null until the panel memory is there. ByteIsOne, SwitchByte and ToggleByte accept null, so their
// callers pass the result straight on.
uint8_t* PanelByte(int offset) { return SetupMasterPanel ? SetupMasterPanel + offset : nullptr; }
constexpr int kPanelDualSimul = 997712, kPanelGpiEnable = 996792, kPanelMacroBytes = 996789;
constexpr int kKssStoreByte = 68, kMacroOnlyByte = 105, kAutoInsertByte = 106;
uint8_t* InitByte(int offset) {
  InitStsLd_t* ld = InitStatus_GetLd();
  return ld ? reinterpret_cast<uint8_t*>(ld) + offset : nullptr;
}
bool ByteIsOne(const uint8_t* b) { return b && *b == 1; }
// Switches a 0/1 byte by the on/off rule; the new value, -1 when unchanged.
int SwitchByte(uint8_t* b) {
  // A missing byte reports -1, the same as no change, so the caller sends nothing. Any value other
  // than 1 counts as off.
  if (!b) return -1;
  const int v = Switch(*b == 1);
  if (v >= 0) *b = static_cast<uint8_t>(v);
  return v;
}
void ToggleByte(uint8_t* b) {
  // Flips on every press and ignores the macro command's on/off value, unlike SwitchByte.
  if (b) *b = *b == 1 ? 0 : 1;
}

// DME 1..4 of a row and its host.
int DmeOf(int row) {
  switch (row) {
    case 5: case 68: return 1;
    case 6: case 69: return 2;
    case 10: case 71: return 3;
    // Rows 11 and 72 arrive here as DME 4.
    default: return 4;
  }
}
int DmeHost(int dme) {
  // Only DME 1 and 2 have a second host number. DME 2 goes to 132 in this mode while the 3G status
  // is 0, and to 4 otherwise; DME 3 and 4 are always 5 and 6.
  if (dme <= 2 && pnlStup_getDmeDpdlMode() && !Status(SUS_SWR_3G)) return 130 + dme;
  return dme + 2;
}

// ---- execution functions --------------------------------------------------------------------------

typedef void (*ExecFn)(int row);

void ExNop(int) {}
void ExRemote(int row) {
  const int bitmap = Status(SUS_REMOTE);
  // Rows 1 to 4 are bits 0 to 3. The whole bitmap is sent with one bit changed: status 0101 and
  // row 2 give 0111. The local status is not touched, so the lamp changes only once Status reports
  // the new value.
  const int bit = 1 << (row - 1);
  const int v = Switch(bitmap & bit);
  if (v < 0) return;
  const uint8_t p[4] = {0x03, 0x20, 0x80, static_cast<uint8_t>(v ? bitmap | bit : bitmap & ~bit)};
  Send(1, 3, p, 4);
}
// DME item (0 edit enable, 2 GPI enable) of the row's DME.  The DME reads
// the item code most significant byte first, and the link passes this
// group's bytes as they are: the code is written in that order here.
void DmeItem(int row, int item) {
  // The item's present state is looked up by the row number itself, which doubles as the status
  // index here.
  const int v = Switch(Status(row) == 1);
  if (v < 0) return;
  const uint8_t p[6] = {0x05, 0x01, 0x82, static_cast<uint8_t>(item >> 8), static_cast<uint8_t>(item),
                        static_cast<uint8_t>(v)};
  Send(DmeHost(DmeOf(row)), 8, p, 6);
}
void ExDmeEdit(int row) { DmeItem(row, 0); }
void ExDmeGpiEn(int row) { DmeItem(row, 2); }
void ExDualSimul(int) {
  // In simul mode 2 the press is ignored altogether.
  if (pnlStup_getSimulMode() == 2) return;
  // The region table is rebuilt only when the byte was really switched, since a press that asks
  // for the present state returns -1.
  if (SwitchByte(PanelByte(kPanelDualSimul)) >= 0) SS_RgnTbl_reconstruct();
}
void InitEnable(int offset, int code) {
  // Writes the local byte first and then sends its new value. DEnable reads the same two offsets,
  // 2 for row 8 and 0 for row 9.
  const int v = SwitchByte(InitByte(offset));
  if (v < 0) return;
  const uint8_t rest[2] = {0x80, static_cast<uint8_t>(v)};
  GenMsg(11, code, rest, 2);
}
void ExSysMngr(int) { InitEnable(2, 16); }
void ExPie(int) { InitEnable(0, 14); }
void ExSafeTitle(int row) {
  const int v = Switch(Status(row) == 1);
  if (v < 0) return;
  const uint8_t p[6] = {0x05, 0x20, 0x82, 0x06, static_cast<uint8_t>(row - 12), static_cast<uint8_t>(v)};
  Send(1, 3, p, 6);
}
void ExFmFreeze(int row) {
  // Rows 60 to 62 and 63 to 65 are two groups with the same three codes. Unlinked, row 64 sends
  // 0x15 with code 2; linked, it sends 0x14 with 0x82, so either group then addresses the same
  // item. The press sets a state and does not toggle.
  static constexpr uint8_t kCode[3] = {1, 2, 0};
  const bool linked = Status(SUS_FM_LINK) == 1;
  uint8_t code = kCode[(row - 60) % 3];
  if (linked) code |= 0x80;
  const uint8_t p[5] = {0x04, static_cast<uint8_t>(row < 63 || linked ? 0x14 : 0x15), 0x81, 0x00, code};
  Send(1, 3, p, 5);
}
// Nothing is sent here. The flag lights the row's lamp and stays set until Sb_ClearFmStorePending
// or the initialisation clears it.
void ExFmStore(int) { g.fm_store = 1; }
void ExSwGpiEn(int row) {
  // On is 0xFF for this item, both in the status and in the byte sent, not 1 as for most rows.
  const int v = Switch(Status(row) == 0xFF);
  if (v < 0) return;
  const uint8_t p[4] = {0x03, 0x20, 0x89, static_cast<uint8_t>(v ? 0xFF : 0x00)};
  Send(1, 3, p, 4);
}
void ExPnlGpiEn(int) {
  const int v = SwitchByte(PanelByte(kPanelGpiEnable));
  if (v < 0) return;
  // This call takes the opposite sense, 1 when the enable is switched off, while the message below
  // carries the value as stored.
  if (L().setGpiEnableControl_DcuInput) L().setGpiEnableControl_DcuInput(v ? 0 : 1);
  const uint8_t rest[2] = {0x80, static_cast<uint8_t>(v)};
  GenMsg(11, 13, rest, 2);
}
void ExSwTest(int row) {
  // Joins two separate row blocks into one number: rows 73 to 80 give 1 to 8, and rows 142 to 149
  // give 9 to 16.
  const int n = row <= 80 ? row - 72 : row - 133;
  // The number is kept for the lamp only when some button is selected; the test is sent in either
  // case.
  if (AnySelected()) g.sw_test = n;
  const uint8_t p[4] = {0x03, 0x23, 0x80, static_cast<uint8_t>(n)};
  Send(1, 3, p, 4);
}
void GpiTest(std::atomic<int>& pending, int box, int n) {
  pending = n;
  if (L().notifyGpiTestFire) L().notifyGpiTestFire(box, n);
}
// Rows 81 to 88 become tests 1 to 8 of box 1. The DCU rows below count from 1 in the same way,
// with box 0.
void ExPnlTest(int row) { GpiTest(g.pnl_test, 1, row - 80); }
void ExDcuTest(int row) { GpiTest(g.dcu_test, 0, row - 88); }
// Engineering override of the macro-attach enable (0 none, 1 on, else off).
constexpr int kEngAttachOverride = 93422;
uint8_t AttachOverride() { return SetupMasterEngBuf ? SetupMasterEngBuf[kEngAttachOverride] : 0; }
void ExMacAttach(int) {
  const uint8_t override_ = AttachOverride();
  // The same override value is given to the read and to the write, so both work on the same
  // setting.
  GinitSts_Util_AttachEnableSet(InitStatus_Global(), override_, GinitSts_Util_AttachEnableGet(override_) ? 0 : 1);
}
// Both PRE and POST held (bits 0 and 1): the attach mode is theirs.
constexpr int kPrePostBoth = 3;
void ExMacOnly(int) {
  if ((Pnlmain_GetPrePost_Sel_Check() & kPrePostBoth) == kPrePostBoth) return;
  ToggleByte(InitByte(kMacroOnlyByte));
}
// Rows 168 to 170 use three bytes in a row, and DInitial reads them with the same offset.
void ExPnlByte(int row) { ToggleByte(PanelByte(kPanelMacroBytes + (row - 168))); }
void RememberSel(std::atomic<int>& pad, std::atomic<int>& top, std::atomic<int>* keybus) {
  // Records which button was selected at the press, one number for each kind of button; kinds
  // without a selection store -1.
  pad = SelUtilPad();
  top = SelTop();
  if (keybus) *keybus = SelKeyBus();
}
void ExMacPre(int) {
  devAct_MacroPreSet(0);
  RememberSel(g.pre_disp, g.pre_disp_top, &g.pre_disp_keybus);
}
void ExMacPost(int) {
  devAct_MacroPostSet(0);
  RememberSel(g.post_disp, g.post_disp_top, &g.post_disp_keybus);
}
void ExMacTake(int) {
  if (L().Macro_TakeFromGpi) L().Macro_TakeFromGpi();
}
void ExMacAutoInsert(int) {
  uint8_t* b = InitByte(kAutoInsertByte);
  ToggleByte(b);
  // Passes on the value after the toggle, and only when the byte exists.
  if (b && L().PnlMacroCmdBuf_SetAutoInsert) L().PnlMacroCmdBuf_SetAutoInsert(*b);
}
void ExMacCancel(int) {
  // Set before the link is called and not reset here; Sb_SetTrgMacroCancel or the initialisation
  // clears it.
  g.macro_cancel = 1;
  if (L().Macro_CancelFromUtil) L().Macro_CancelFromUtil();
}
void ExDmeOverride(int row) {
  const int v = Switch(Status(row) == 1);
  if (v < 0) return;
  const uint8_t p[5] = {0x04, 0x20, 0xD2, 0x00, static_cast<uint8_t>(v)};
  Send(1, 3, p, 5);
}
void ExDmeGraphic(int) {
  const int ref = dev_3D_DME_RefGet();
  // Without a reference DME from 0 to 7 there is no state to switch from, so nothing is sent.
  if (ref < 0 || ref > 7) return;
  const int v = Switch(Status(SUS_DME_GRAPHIC + ref) != 0);
  if (v < 0) return;
  // The new value comes from the reference DME's state alone and goes to every selected DME, with
  // the reference always included. Selection 0x03 with reference 5 gives 0x23: bitmap 3 to host 3
  // and bitmap 2 to host 4. A host with an empty bitmap gets no message.
  const int sel = dev_3D_DME_SelGet() | (1 << ref);
  for (int group = 0; group < 2; ++group) {
    const uint8_t bmp = static_cast<uint8_t>((sel >> (4 * group)) & 0x0F);
    if (!bmp) continue;
    const uint8_t p[6] = {0x05, bmp, 0x92, 0x80, 0x00, static_cast<uint8_t>(v)};
    if (L().pnlMain_sendMessPID_Dual_U) L().pnlMain_sendMessPID_Dual_U(3 + group, 8, p, 6);
  }
}
void ExDmeMonVk(int row) {
  // Always a toggle; the macro command's on/off value is not asked for here.
  const uint8_t p[4] = {0x03, 0x28, 0xA5, static_cast<uint8_t>(Status(row) != 1 ? 1 : 0)};
  Send(1, 3, p, 4);
}
void ExDev(int row) {
  // The first word of the event last given to Sb_SetMessage, so that call has to come before the
  // execution for the origin to fit the press.
  const int origin = static_cast<int>(g.message.load());
  switch (row) {
    case 179: DevCtrl_TB_PLAY(origin); break;
    case 180: DevCtrl_TB_STOP(origin); break;
    case 181: DevCtrl_TB_ALL_STOP(); break;
    case 182: DevCtrl_TB_CUE(origin); break;
    case 183: DevCtrl_TB_REW(origin); break;
    case 184: DevCtrl_TB_FF(origin); break;
    case 185: DevCtrl_TB_START_TC(origin); break;
    case 186: DevCtrl_TB_STOP_TC(); break;
    case 187: DevCtrl_TB_SHTL(); break;
    case 188: DevCtrl_TB_JOG(); break;
    default: break;
  }
}
void ExDevRec(int) {
  g.dev_rec = SelUtilPad();
  g.dev_rec_top = SelTop();
}
void ExDev1to12(int) {
  const int pad = SelUtilPad(), top = SelTop();
  // Button 18 clears bit 2, turning 0xFFFF into 0xFFFB. The bits are set again only by
  // SB_Utilty_initStrct.
  if (pad >= 0) g.dev_bmp = g.dev_bmp & ~(1 << (pad % 16));
  if (top >= 0) g.dev_bmp_top = g.dev_bmp_top & ~(1 << (top % 16));
}
void ExAutoPvw(int row) {
  const uint8_t p[4] = {0x03, 0x3F, 0xB0, static_cast<uint8_t>(Status(row) != 1 ? 1 : 0)};
  Send(1, 3, p, 4);
}
void ExPvw(int row) { PvwSelect(row == 206 ? 0x0101 : 0x0001); }
void ExFtb(int) {
  constexpr int kProtectFtb = 1 << 15;
  // Protection is tested first, so a protected press sends neither message and fires no GPI
  // output.
  if (L().pnlStup_getMeProtectMode && (L().pnlStup_getMeProtectMode() & kProtectFtb)) return;
  // Three cases: a nonzero status sends the message with the X and Y values; otherwise cancel mode
  // 1 sends the shorter one; with neither, the function returns before the GPI output, which is
  // therefore raised only after a message.
  if (Status(SUS_FTB)) {
    const uint8_t p[9] = {0x00, 0x07, 0x00, 0x96, 0x00, 0x01, 0x02, static_cast<uint8_t>(Status(SUS_FTB_X)),
                          static_cast<uint8_t>(Status(SUS_FTB_Y))};
    Send(1, 10, p, 9);
  } else if (g.ftb_cancel_mode == 1) {
    const uint8_t p[7] = {0x00, 0x05, 0x00, 0x99, 0x00, 0x01, 0x02};
    Send(1, 10, p, 7);
  } else {
    return;
  }
  if (L().notifyGpiOutAction) L().notifyGpiOutAction(3, 0);
}
void ExKssStore(int) { ToggleByte(InitByte(kKssStoreByte)); }
void ExDskInhibit(int row) {
  const int b = row - 215;
  const int inhibit = pnlStup_DskFaderModuleInhibit_GetStatus(b) == 1 ? 0 : 1;
  pnlStup_DskFaderModuleInhibit_SetStatus(b, inhibit);
  // The lamps are put out only when the module becomes inhibited; releasing it leaves them to
  // other code.
  if (inhibit) {
    pnlStup_DskFaderModuleInhibit_AllLedOff();
    pnlStup_PNU_X_KeyFaderModuleInhibit_AllLedOff(b);
  }
  const uint8_t rest[3] = {0x90, static_cast<uint8_t>(b), static_cast<uint8_t>(inhibit)};
  GenMsg(10, 123, rest, 3);
}
void ExKeyInhibit(int row) {
  // Rows 219 to 222 are modules 0 to 3. The new state is stored first and then sent, as for the
  // DSK rows, but no lamps are switched here.
  const int b = row - 219;
  const int inhibit = pnlStup_KeyControlModuleInhibit_GetStatus(b) == 1 ? 0 : 1;
  pnlStup_KeyControlModuleInhibit_SetStatus(b, inhibit);
  const uint8_t rest[3] = {0x90, static_cast<uint8_t>(b), static_cast<uint8_t>(inhibit)};
  GenMsg(10, 168, rest, 3);
}
// Fixed preview rows 231 + 12m .. 234 + 12m: their selection; 0 for a
// setup preview row.
int FixedPreview(int row) {
  static constexpr int kBase[4] = {0x0100, 0x0300, 0x0200, 0x0400};
  // Row 245 is 22 past the first, so m = 1 and k = 10, which gives 0x0200 + 1 = 0x0201. Every base
  // is above 0, so a result of 0 can only mean a setup row.
  const int m = (row - kKeyPvwFirstRow) / 12, k = (row - kKeyPvwFirstRow) % 12;
  return k >= 8 ? kBase[k - 8] + m : 0;
}
constexpr int kMaxPreviewSelection = 517;
void ExKeyPreview(int row) {
  if (const int fixed = FixedPreview(row)) return PvwSelect(fixed);
  const int me = pnlStup_KeyPreview_Get_ME_ID(row), key = pnlStup_KeyPreview_Get_Keyer_ID(row);
  const int sel = pnlStup_KeyPreview_Get_Preview_Selection_No(row);
  // Checked before anything is switched off, so a row with an ID or selection out of range leaves
  // the present preview as it is.
  if (me > 5 || key > 7 || sel > kMaxPreviewSelection) return;
  // All keys of the ME go off before the one key goes on, since DKeyPreview lights the row only
  // while no other key of that ME is on.
  pnlStup_KeyPreview_AllOff(me);
  pnlStup_KeyPreview_SetOn(me, key);
  PvwSelect(sel);
  // Remembers the row, because DKeyPreview compares it and so lights only the row pressed, even if
  // another is set up with the same key.
  pnlStup_KeyPreview_SetStatus(static_cast<uint64_t>(row));
}
void ExLan(int row) {
  // Row 295 reads the status entry one past SUS_LAN_DOWN and row 296 the next. The page opens only
  // while that entry is nonzero.
  if (Status(SUS_LAN_DOWN + row - 294) && L().pnlMain_send_pageSwMsg) L().pnlMain_send_pageSwMsg("Page#7431.0");
}

constexpr ExecFn kExec[X_COUNT] = {
    ExNop,        ExRemote,    ExDmeEdit,   ExDualSimul,  ExSysMngr,       ExPie,        ExSafeTitle, ExFmFreeze,
    ExFmStore,    ExSwGpiEn,   ExDmeGpiEn,  ExPnlGpiEn,   ExSwTest,        ExPnlTest,    ExDcuTest,   ExMacAttach,
    ExMacOnly,    ExPnlByte,   ExMacPre,    ExMacPost,    ExMacTake,       ExMacAutoInsert, ExMacCancel, ExDmeOverride,
    ExDmeGraphic, ExDmeMonVk,  ExDev,       ExDevRec,     ExDev1to12,      ExAutoPvw,    ExPvw,       ExFtb,
    ExKssStore,   ExDskInhibit, ExKeyInhibit, ExKeyPreview, ExLan,
};

// ---- display functions ------------------------------------------------------------------------------

typedef SbUtilReport (*DispFn)(int row);
SbUtilReport R(int kind, bool on, int value = 0) {
  return SbUtilReport{value, static_cast<uint8_t>(on ? 1 : 0), static_cast<uint8_t>(kind)};
}
SbUtilReport DNop(int) { return R(SBU_DISP_NONE, false); }
SbUtilReport DRemote(int row) { return R(SBU_DISP_ONOFF, Status(SUS_REMOTE) & (1 << (row - 1))); }
SbUtilReport DDefault(int row) { return R(SBU_DISP_ONOFF, Status(row) == 1); }
SbUtilReport DInitial(int row) {
  // Covers rows whose state is kept on the panel side and not in the status table. A row given
  // this display function but no branch here stays dark.
  bool on = false;
  if (row == 7) on = ByteIsOne(PanelByte(kPanelDualSimul));
  else if (row == 70) on = ByteIsOne(PanelByte(kPanelGpiEnable));
  else if (row == 166) on = GinitSts_Util_AttachEnableGet(AttachOverride()) == 1;
  else if (row == 167) on = ByteIsOne(InitByte(kMacroOnlyByte));
  else if (row >= 168 && row <= 170) on = ByteIsOne(PanelByte(kPanelMacroBytes + row - 168));
  else if (row == 174) on = ByteIsOne(InitByte(kAutoInsertByte));
  else if (row == 214) on = K_SS_storeUtilModeGet() == 1;
  return R(SBU_DISP_ONOFF, on);
}
SbUtilReport DEnable(int row) { return R(SBU_DISP_ONOFF, ByteIsOne(InitByte(row == 8 ? 2 : 0))); }
SbUtilReport DFmFreeze(int row) {
  static constexpr int kCode[3] = {1, 2, 0};
  // Follows ExFmFreeze: once linked, both groups read SUS_FM1. Only the low four bits are
  // compared, so higher bits in the status do not matter.
  const int item = row < 63 || Status(SUS_FM_LINK) == 1 ? SUS_FM1 : SUS_FM2;
  return R(SBU_DISP_ONOFF, (Status(item) & 0x0F) == kCode[(row - 60) % 3]);
}
SbUtilReport DFmStore(int) { return R(SBU_DISP_PENDING, g.fm_store != 0); }
SbUtilReport DSwGpiEn(int row) { return R(SBU_DISP_ONOFF, Status(row) == 0xFF); }
SbUtilReport DSwTest(int row) { return R(SBU_DISP_PENDING, g.sw_test == row - 72); }
SbUtilReport DSwTest2(int row) { return R(SBU_DISP_PENDING, g.sw_test == row - 133); }
SbUtilReport DPnlTest(int row) { return R(SBU_DISP_PENDING, g.pnl_test == row - 80); }
SbUtilReport DDcuTest(int row) { return R(SBU_DISP_PENDING, g.dcu_test == row - 88); }
SbUtilReport DMacro(int row) {
  const int mode = L().MacroAttachSetModeGet ? L().MacroAttachSetModeGet() : 0;
  int on = 0;
  // Mode 1 gives 2 on both rows, mode 4 gives 1 on PRE and mode 2 gives 1 on POST. Rows 208 and
  // 209 share this function and stay at 0.
  if (row == 171) on = mode == 1 ? 2 : mode == 4 ? 1 : 0;
  if (row == 172) on = mode == 1 ? 2 : mode == 2 ? 1 : 0;
  SbUtilReport r = R(SBU_DISP_PREPOST, false);
  // Set by hand because R reduces its flag to 0 or 1 and this kind needs a third value.
  r.on = static_cast<uint8_t>(on);
  return r;
}
SbUtilReport DMacTake(int) {
  const bool editing = L().Macro_IsEditMode && L().Macro_IsEditMode();
  return R(SBU_DISP_TAKE, !editing && L().MacroGetRunMode && L().MacroGetRunMode() == 1);
}
SbUtilReport DMacCancel(int) { return R(SBU_DISP_PENDING, g.macro_cancel != 0); }
SbUtilReport DDmeGraphic(int) {
  const int ref = dev_3D_DME_RefGet();
  // The range test comes first, so Status is not asked with an index outside the eight entries.
  return R(SBU_DISP_ONOFF, ref >= 0 && ref <= 7 && Status(SUS_DME_GRAPHIC + ref) != 0);
}
int DevTally(int row) { return L().Sb_GetDevTally ? L().Sb_GetDevTally(row) : 0; }
SbUtilReport DDevTally(int row) { return R(SBU_DISP_DEV_TALLY, false, DevTally(row)); }
SbUtilReport DDevMode(int row) { return R(SBU_DISP_DEV_VALUE, false, DevTally(row)); }
SbUtilReport DPvw(int row) { return R(SBU_DISP_ONOFF, Status(SUS_PVW_SEL) == (row == 206 ? 4 : 1)); }
SbUtilReport DFtb(int) { return R(SBU_DISP_FTB, false); }
SbUtilReport DFixed5(int) { return R(SBU_DISP_DEV_VALUE, false); }
SbUtilReport DInhibit(int row) {
  const int s = row <= 218 ? pnlStup_DskFaderModuleInhibit_GetStatus(row - 215)
                           : pnlStup_KeyControlModuleInhibit_GetStatus(row - 219);
  return R(SBU_DISP_ONOFF, s == 1);
}
SbUtilReport DKeyPreview(int row) {
  const int pvw = Status(SUS_PVW_SEL);
  if (const int fixed = FixedPreview(row)) return R(SBU_DISP_ONOFF, pvw == fixed);
  // Only the row stored at the last preview press can light; the tests below then check that the
  // preview it asked for is still in effect.
  if (pnlStup_KeyPreview_GetStatus() != static_cast<uint64_t>(row)) return R(SBU_DISP_ONOFF, false);
  const int me = pnlStup_KeyPreview_Get_ME_ID(row), key = pnlStup_KeyPreview_Get_Keyer_ID(row);
  const int sel = pnlStup_KeyPreview_Get_Preview_Selection_No(row);
  if (me > 5 || key > 7 || sel > kMaxPreviewSelection || sel != pvw) return R(SBU_DISP_ONOFF, false);
  // Lit only when this key is on and the other seven of its ME are off. The status holds 8 entries
  // per ME, so ME 1, key 2 is entry 10.
  bool only = Status(SUS_KEY_ON + me * 8 + key) != 0;
  for (int k = 0; k < 8 && only; ++k)
    if (k != key && Status(SUS_KEY_ON + me * 8 + k)) only = false;
  return R(SBU_DISP_ONOFF, only);
}
SbUtilReport DLan(int row) { return R(SBU_DISP_ONOFF, Status(SUS_LAN_DOWN + row - 294) != 0); }

constexpr DispFn kDisp[D_COUNT] = {
    DNop,     DRemote,   DDefault,  DInitial,   DEnable,   DFmFreeze,  DFmStore,    DSwGpiEn, DSwTest,
    DSwTest2, DPnlTest,  DDcuTest,  DMacro,     DMacTake,  DMacCancel, DDmeGraphic, DDevTally, DDevMode,
    DDevTally, DPvw,     DFtb,      DFixed5,    DInhibit,  DKeyPreview, DLan,
};

// Kind 2 lights only while a button of the block's kind is selected.
bool PendingShown(int block) {
  switch (block) {
    // These block numbers hold key bus buttons; the case before is the top menu and the one after
    // the utility pad. Other blocks show a pending state without a selection.
    case 34: return SelTop() >= 0;
    case 99: case 102: case 105: case 108: case 111: case 114: return SelKeyBus() >= 0;
    case 122: case 123: return SelUtilPad() >= 0;
    default: return true;
  }
}

constexpr int kLastBlock = 172;

}  // namespace

int SB_Utilty_FuncID2EnumID(uint64_t id) {
  // Keeps the category within one byte; a wider id gives row 0.
  if (id > 0xFFFF) return 0;
  const int category = static_cast<int>(id >> 8), index = static_cast<int>(id & 0xFF);
  if (category == kKeyPvwCategory) {
    // Each group takes 16 indexes but only 12 rows: 0 to 7, then 10 to 13. Id 0x0D1B has index 27,
    // so m = 1 and k = 11, giving 223 + 12 + 8 + 1 = 244. Indexes 8, 9, 14 and 15 have no row.
    const int m = index / 16, k = index % 16;
    if (m > 5) return 0;
    if (k <= 7) return kKeyPvwFirstRow + 12 * m + k;
    if (k >= 10 && k <= 13) return kKeyPvwFirstRow + 12 * m + 8 + (k - 10);
    return 0;
  }
  for (const IdRange& r : kIdRanges)
    if (r.category == category && index >= r.first && index <= r.last) return r.row + (index - r.first);
  return 0;
}

const SbUtilRow* Sb_GetUtilTbl(int row) {
  if (row < 0 || row >= kSbUtilRows) {
    // Limits the log to the first 10 bad rows, since a lamp refresh could repeat the same one
    // endlessly.
    if (g_overLogs.fetch_add(1) < kOverLogMax) {
      if (DbgEchoFlag & (0x80u << 16))
        flog2("over", DBG_PFX "%s : index=%d Over\n", "Sb_GetUtilTbl", row);
      else
        flog_err("sbox", "%s : index=%d Over\n", "Sb_GetUtilTbl", row);
    }
    // Falls back to row 0, so the result is never null and callers use it without a test.
    row = 0;
  }
  return &Util_tbl.row[row];
}

int SB_Utility_FuncID_CmdType(uint64_t id) { return Sb_GetUtilTbl(SB_Utilty_FuncID2EnumID(id))->cmd_type; }
int SB_Utility_FuncID_exceptional(uint64_t id) { return Sb_GetUtilTbl(SB_Utilty_FuncID2EnumID(id))->macro_class; }

void SB_Utilty_exec_id(uint64_t id) {
  const int row = SB_Utilty_FuncID2EnumID(id);
  // Row 0 stands for an unknown id and runs nothing.
  if (row) kExec[Sb_GetUtilTbl(row)->exec](row);
}

SbUtilReport SB_Utilty_report(int row) {
  const SbUtilRow* r = Sb_GetUtilTbl(row);
  // A row out of range got the entry of row 0, so its display function is given 0 too and does not
  // compute with the bad number.
  return kDisp[r->disp](r == &Util_tbl.row[0] ? 0 : row);
}

int SB_UTIL_LCD_Set_dt(uint64_t id, int* kind, int /*device*/, int block) {
  // Returns before kind is written, so for a block outside 0 to 172 the caller's variable keeps
  // its old value.
  if (block > kLastBlock || block < 0) return SBU_LAMP_NONE;
  const SbUtilReport r = SB_Utilty_report(SB_Utilty_FuncID2EnumID(id));
  if (kind) *kind = r.kind;
  switch (r.kind) {
    case SBU_DISP_ONOFF:
    case SBU_DISP_TAKE: return r.on ? SBU_LAMP_ON : SBU_LAMP_OFF;
    case SBU_DISP_PENDING: return r.on && PendingShown(block) ? SBU_LAMP_ON : SBU_LAMP_OFF;
    // Here 2 is the full lamp and 1 the alternative one; a macro row that is off gives
    // SBU_LAMP_NONE and not SBU_LAMP_OFF.
    case SBU_DISP_PREPOST: return r.on == 2 ? SBU_LAMP_ON : r.on == 1 ? SBU_LAMP_ALT : SBU_LAMP_NONE;
    // The device kinds and the remaining ones return the raw value, which is 0 for rows that only
    // report their kind.
    default: return r.value;
  }
}

int SB_UTIL_LCD_Set_Macro_dt(int reg) {
  switch (L().Macro_Register_Status ? L().Macro_Register_Status(reg) : 0) {
    case 1: return 3;
    case 2: return 6;
    case 3: return 1;
    default: return 0;
  }
}

bool SB_Util_SafeTitle_DualLink_Chk() { return true; }

// Reading does not use up the number; the reader has to call the matching clear function, or the
// same button is reported again.
int Sb_GetPreMacroDisp() { return g.pre_disp; }
void Sb_ClearPreMacroDisp() { g.pre_disp = -1; }
int Sb_GetPreMacroDispTop() { return g.pre_disp_top; }
void Sb_ClearPreMacroDispTop() { g.pre_disp_top = -1; }
int Sb_GetPreMacroDispKeyBus() { return g.pre_disp_keybus; }
void Sb_ClearPreMacroDispKeyBus() { g.pre_disp_keybus = -1; }
int Sb_GetPostMacroDisp() { return g.post_disp; }
void Sb_ClearPostMacroDisp() { g.post_disp = -1; }
int Sb_GetPostMacroDispTop() { return g.post_disp_top; }
void Sb_ClearPostMacroDispTop() { g.post_disp_top = -1; }
int Sb_GetPostMacroDispKeyBus() { return g.post_disp_keybus; }
void Sb_ClearPostMacroDispKeyBus() { g.post_disp_keybus = -1; }
int Sb_GetDevUtilRecNo() { return g.dev_rec; }
void Sb_ClearDevUtilRecNo() { g.dev_rec = -1; }
int Sb_GetDevUtilRecNoTop() { return g.dev_rec_top; }
void Sb_ClearDevUtilRecNoTop() { g.dev_rec_top = -1; }
uint16_t Sb_GetDevDispBmp() { return static_cast<uint16_t>(g.dev_bmp.load()); }
uint16_t Sb_GetDevDispBmpTop() { return static_cast<uint16_t>(g.dev_bmp_top.load()); }
int Sb_GetSwGpiTestFire() { return g.sw_test; }
int Sb_GetPnlGpiTestFire() { return g.pnl_test; }
int Sb_GetDcuGpiTestFire() { return g.dcu_test; }
// One store serves all three kinds of test, so their lamps go out together.
void Sb_ClearAllGpiTestFire() { g.sw_test = g.pnl_test = g.dcu_test = 255; }
void Sb_SetTrgMacroCancel(int value) { g.macro_cancel = value; }
int Sb_IsTrgMacroCancel() { return g.macro_cancel; }
// Decides what ExFtb does when the status is 0. SB_Utilty_initStrct does not reset it.
void Sb_SetFtbTrCanceMode(int mode) { g.ftb_cancel_mode = mode; }
int Sb_GetFtbTrCanceMode() { return g.ftb_cancel_mode; }
void SB_Utilty_FM_Freeze(int row) {
  // The check keeps row - 60 from going negative, where it would index before the code table.
  if (row >= 60 && row <= 65) ExFmFreeze(row);
}
int Sb_GetFmStorePending() { return g.fm_store; }
void Sb_ClearFmStorePending() { g.fm_store = 0; }
void SB_Util_PnlBuf_Clear() { Sb_ClearFmStorePending(); }
void Sb_SetMessage(const struct _LG_EV_MESSAGE* event) {
  uint32_t word = 0;
  // Copies the first four bytes as they are, so ExDev can read them from an atomic without taking
  // the event lock. A null event stores 0.
  if (event) memcpy(&word, event, sizeof word);
  g.message = word;
  std::lock_guard<std::mutex> lock(g_eventLock);
  // The word above is published before this lock is taken, so a reader may briefly see the new
  // word with the old event.
  g_event = event ? *event : LG_EV_MESSAGE{};
}
void Sb_GetMessage(struct _LG_EV_MESSAGE* out) {
  if (!out) return;
  std::lock_guard<std::mutex> lock(g_eventLock);
  *out = g_event;
}

void SB_Utilty_initStrct() {
  g.pre_disp = g.pre_disp_top = g.pre_disp_keybus = -1;
  g.post_disp = g.post_disp_top = g.post_disp_keybus = -1;
  g.dev_rec = g.dev_rec_top = -1;
  g.dev_bmp = g.dev_bmp_top = 0xFFFF;
  Sb_ClearAllGpiTestFire();
  g.macro_cancel = g.fm_store = 0;
  // Clears both the message word and the whole event.
  Sb_SetMessage(nullptr);
}
