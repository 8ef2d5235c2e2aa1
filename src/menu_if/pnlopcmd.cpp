// Operation commands of the menu application (sub-type 11).  Requests are
// read through a bounded view of the message; every handler names the
// bytes it needs and shorter requests are dropped (logged once per code).
#include "menu_if/pnlopcmd.h"

#include <atomic>
#include <initializer_list>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "duv/pktview.h"
#include "duv_apl/duv_apl.h"
#include "lgblock/lgblock.h"
#include "menu_fmt/menu_genmsg.h"
#include "slots/pnlcmd_slots.h"
#include "menu_if/pnlopcmd_int.h"
#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"
#include "setup/setup_initsts.h"
#include "setup/setup_system.h"
#include "system/system_vd.h"

namespace {

constexpr int kHostSlots = 11;     // host slots 0..10
constexpr int kPlayDevices = 13;   // play mode devices 0..12
constexpr int kGpiEnableByte = 48;  // of the initial-status global settings

// Values shared by "Panel Main", "Panel Main V", "Cmd Handler" and
// "Timeline": each one an atomic.
std::atomic<uint64_t> last_phs_count{0};
std::atomic<uint16_t> popup_status{0};
// Holds the status number of the last row matched in kDiag, or 0. A write sets it and a later read
// turns it back into an answer byte through diag_answer.
std::atomic<int> diag_status{0};
std::atomic<uint8_t> shortcut_mode{0}, shortcut_data{0};
std::atomic<uint8_t> button_select{0};
std::atomic<uint16_t> button_data{0}, last_button_data{0};
std::atomic<uint8_t> submenu_site{0}, last_submenu_site{0};
// Entry 1 belongs to module 1. The message handlers map every other module number to entry 0,
// while the accessors further down accept only 0 and 1.
std::atomic<uint8_t> aux_enable[2];
std::atomic<uint16_t> aux_xpt[2];
std::atomic<int> aux_over{0};
std::atomic<uint32_t> short_logged{0};  // bit per code 0x00..0x1D

void send(const uint8_t* d, int n) { pnlMain_send_genMsg(GENMSG_PANEL_OPERATION, n, d); }

// Answer {code | 0x8000 in host order, bytes}.
void answer(int code, std::initializer_list<int> bytes) {
  // Two bytes go to the code, which leaves room for 14 values. The longest list passed in this
  // file has four, so a longer one must be checked against this size.
  uint8_t d[16];
  MenuMsg_SetU16(d, static_cast<uint16_t>(code | 0x8000));
  int n = 2;
  // Each value is cut to its low byte, so -1 would leave as 0xFF. Callers with wider values split
  // them or test their range first.
  for (int b : bytes) d[n++] = static_cast<uint8_t>(b);
  send(d, n);
}

void aux_over_report(const char* fn, int module) {
  // One counter serves both AUX accessors, so ten reports is the total for the two together.
  if (aux_over.fetch_add(1) < 10) flog_err("pnlc", "%s : aux_xpt_index=%d Over\n", fn, module);
}

// ---- diagnostics ----------------------------------------------------------------------
struct DiagRow {
  // h is the high nibble of the request byte and l its low two bits. The answer byte packs the
  // same pair again: h 3 and l 2 give 0x32.
  int h, l, status, answer;
};
constexpr DiagRow kDiag[] = {
    {3, 1, 1, 0x31}, {1, 1, 2, 0x11}, {2, 1, 3, 0x21}, {3, 2, 4, 0x32}, {1, 2, 5, 0x12}, {2, 2, 6, 0x22},
};
int diag_answer(int status) {
  for (const DiagRow& r : kDiag)
    if (r.status == status) return r.answer;
  // Status 0, the state after a reset or an unmatched write, has no row and reads as 0x00.
  return 0x00;
}

// ---- handlers: (request view, write flag) -------------------------------------------------
void h_proc_status(const PktView& v, bool w) {
  const int slot = v[2];
  if (w || slot >= kHostSlots) return;  // slots outside the link are not asked
  // The link check is reduced to 0 or 1 before it goes into the message.
  answer(0x02, {slot, duvApl_checkHost(slot) ? 1 : 0});
}

void h_key_snap_attr(const PktView& v, bool w) {
  const int me = v[2], key = v[3];
  if (me >= 6 || key >= 8) return;  // the table holds 8 keys for each of 6 MEs
  if (w) {
    if (!v.has(4)) return;
    GinitSts_KeySS_attrSet(key, me, InitStatus_Global(), v[4]);
  }
  // Reads and writes share this answer. The attribute is fetched from the table after a write, so
  // the menu gets what is stored and not an echo of its request.
  answer(0x04, {me, key, GinitSts_KeySS_attrGet(me, key)});
}

void h_gpi_test_fire(const PktView& v, bool) {
  const int box = v[2];
  if (box > 2) return;
  const PnlCmdLinks& k = PnlCmd_Links();
  // Boxes 0 and 1 both pass 0 as the first argument and box 2 passes 1. Byte 3 goes through
  // unchanged, and no answer is sent.
  if (k.MacroEventCmdSetGPITestFire) k.MacroEventCmdSetGPITestFire(box == 2 ? 1 : 0, v[3]);
}

void h_shortcut(const PktView& v, bool w) {
  // A read gets no answer. A write is stored and echoed.
  if (!w) return;
  shortcut_mode = v[2];
  shortcut_data = v[3];
  answer(0x06, {v[2], v[3]});
}

void h_button_sel(const PktView& v, bool w) {
  // The data word arrives here low byte first: bytes 0x34, 0x12 give 0x1234.
  const uint16_t data = static_cast<uint16_t>(v[3] | v[4] << 8);
  // This comes before the write test, so a read also updates the last data although it gets no
  // answer and leaves the selection alone.
  last_button_data = data;
  if (!w) return;
  button_select = v[2];
  button_data = data;
  // The sender splits the word low byte first again, so the menu receives the same select and data
  // bytes that it wrote.
  pnlOpCmd_sendPnelButtonSel(v[2], data);
}

void h_dme_transform(const PktView& v, bool w) {
  if (w) return;
  const PnlCmdLinks& k = PnlCmd_Links();
  int s[3] = {};
  // A status whose slot is not installed counts as 0, so the answer keeps its fixed length.
  for (int i = 0; i < 3; ++i) s[i] = k.Pnlmain_GetDMETrans_TB_Status ? k.Pnlmain_GetDMETrans_TB_Status(i) : 0;
  // Byte 2 of the request is returned as it came. The unrequested senders of the same code put 0
  // there.
  answer(0x08, {v[2], s[0], s[1], s[2]});
}

void h_aux_xpt_sel(const PktView& v, bool w) {
  if (w) return;
  const int module = v[2];
  const int xpt = aux_xpt[module == 1 ? 1 : 0].load();
  // The selection is stored as 16 bits without a range check, so the limit is applied here. A
  // stored -1 reads back as 65535 and gives no answer.
  if (xpt > 127) return;
  answer(0x0A, {module, xpt});
}

void h_aux_enable(const PktView& v, bool w) {
  const int module = v[2];
  std::atomic<uint8_t>& e = aux_enable[module == 1 ? 1 : 0];
  if (w) e = v[3];
  // The module number is echoed as received, even when it is neither 0 nor 1 and entry 0 supplied
  // the value.
  answer(0x0B, {module, e.load()});
}

void h_diagnostics(const PktView& v, bool w) {
  // A read repeats the result of the last write: after a write of 0x32 the status is 4, and
  // diag_answer(4) gives 0x32 again.
  if (!w) {
    answer(0x0C, {diag_answer(diag_status)});
    return;
  }
  // Cleared before the search, so a byte that matches no row leaves status 0. Such a write, 0x33
  // for example, gets no answer, and the next read returns 0x00.
  diag_status = 0;
  // Bits 2 and 3 are ignored: 0x36 gives h 3 and l 2, the same row as 0x32.
  const int h = v[2] >> 4, l = v[2] & 3;
  // A high nibble of 0 ends with status 0 whatever the low bits are. Unlike an unmatched byte, it
  // is answered.
  if (h == 0) {
    answer(0x0C, {0x00});
    return;
  }
  for (const DiagRow& r : kDiag) {
    if (r.h != h || r.l != l) continue;
    diag_status = r.status;
    answer(0x0C, {r.answer});
    return;
  }
}

void h_gpi_enable(const PktView& v, bool w) {
  uint8_t* g = InitStatus_Global();
  // Without the global settings nothing is stored, the DCU input is left alone and the answer
  // carries 0.
  if (w && g) {
    g[kGpiEnableByte] = v[2];
    const PnlCmdLinks& k = PnlCmd_Links();
    // The sense is inverted on the way to the slot: a stored 0 passes 1, and any other value
    // passes 0.
    if (k.setGpiEnableControl_DcuInput) k.setGpiEnableControl_DcuInput(v[2] == 0 ? 1 : 0);
  }
  answer(0x0D, {g ? g[kGpiEnableByte] : 0});
}

// PIE enable, PIE PVW and system manager enable: bytes 0..2 of the
// global settings kept in memory.
uint8_t* ld_byte(int code) {
  // The pointer leads into the settings themselves, so a write through it changes them at once.
  InitStsLd_t* ld = InitStatus_GetLd();
  if (code == 0x0E) return &ld->pie_enable;
  if (code == 0x0F) return &ld->pie_preview;
  // Any code other than 0x0E and 0x0F ends here. A new code needs its own test above this line.
  return &ld->sysmngr_enable;
}
void h_ld_byte(int code, const PktView& v, bool w) {
  uint8_t* b = ld_byte(code);
  if (w) *b = v[2];
  answer(code, {*b});
}
// These three wrappers supply the code, because a table handler receives only the view and the
// write flag.
void h_pie_enable(const PktView& v, bool w) { h_ld_byte(0x0E, v, w); }
void h_pie_pvw(const PktView& v, bool w) { h_ld_byte(0x0F, v, w); }
void h_sysmngr(const PktView& v, bool w) { h_ld_byte(0x10, v, w); }

void h_bank(const PktView& v, bool w) {
  // Byte 4 is taken only for a write, since a read may be just four bytes long. A read passes 0 in
  // its place.
  const uint8_t req[3] = {v[2], v[3], static_cast<uint8_t>(w ? v[4] : 0)};
  if (req[0] > 5 || req[1] > 12 || (w && req[2] > 9)) return;
  const PnlCmdLinks& k = PnlCmd_Links();
  // The write is applied before the bank is read back, so the answer shows the state after it.
  if (w && k.devAct_FLEX_BankSelector_BankFromMenu) k.devAct_FLEX_BankSelector_BankFromMenu(req);
  // Filled with the request first, so a write is still answered with its own values when the
  // read-back slot is not installed.
  uint8_t ans[3] = {req[0], req[1], req[2]};
  const int got = k.devAct_FLEX_BankSelector_BankToMenu ? k.devAct_FLEX_BankSelector_BankToMenu(req, ans) : 0;
  // A read is answered only when the slot returns 1. A write is answered whatever the slot
  // returned.
  if (!w && got != 1) return;
  answer(0x11, {ans[0], ans[1], ans[2]});
}

void h_popup(const PktView& v, bool w) {
  if (w) popup_status = v.be16(2);
  // Built high byte first: the byte-order conversion of this code turns
  // it round, so the menu sees the status low byte first.
  const uint16_t s = popup_status;
  answer(0x12, {s >> 8, s & 0xFF});
}

void h_ref_select(const PktView& v, bool w) {
  // Reads, and regions the assignment check refuses, end without an answer. An accepted write is
  // passed on and not answered either.
  if (!w || !pnlStup_TenKeyRgnAssignRgnCheck(v[2])) return;
  const PnlCmdLinks& k = PnlCmd_Links();
  if (k.NU_RgnSelector_pnlOpCmdRefSelect) k.NU_RgnSelector_pnlOpCmdRefSelect(v[2]);
}

void h_region_select(const PktView& v, bool w) {
  if (!w || !pnlStup_TenKeyRgnAssignRgnCheck(v[2])) return;
  const PnlCmdLinks& k = PnlCmd_Links();
  if (k.NU_RgnSelector_pnlOpCmdRegionSelect) k.NU_RgnSelector_pnlOpCmdRegionSelect(v[2], v[3]);
}

void h_submenu_site(const PktView& v, bool w) {
  if (w) {
    // The old site must be saved before the new one is stored. Writing the same site twice
    // therefore makes the last site equal to the current one.
    last_submenu_site = submenu_site.load();
    submenu_site = v[2];
  }
  answer(0x17, {submenu_site.load()});
}

void h_keybus_xpt(const PktView&, bool) { answer(0x18, {KeyBusUtil_MeXptCountGet(6)}); }

void h_loop_recue(const PktView& v, bool w) {
  const int device = v[2];
  if (device >= kPlayDevices) return;
  const PnlCmdLinks& k = PnlCmd_Links();
  if (w && k.pnlMain_setPlaymode) k.pnlMain_setPlaymode(device, v[3]);
  // The mode is read back through its own slot, so the answer holds the mode now in force and not
  // the byte that was written. Reads use the same path.
  pnlOpCmd_LoopRecue_sendMenuMsg(device);
}

// Only the read code 0x001B comes this way, because the decoder hands 0x801B to the hour meter
// write before it searches the table.
void h_error_status(const PktView& v, bool) { pnlOpCmd_encErrorStatus(static_cast<int>(v.size()), v.data()); }
// Both 0x001C and 0x801C arrive here and are treated as the same request, as the write flag is not
// used.
void h_ether_status(const PktView& v, bool) { pnlOpCmd_encEtherStatus(static_cast<int>(v.size()), v.data()); }

void h_snapshot_recall(const PktView& v, bool) {
  // Words 3 and 4 are filled from no request byte and stay 0.
  uint16_t regions[6] = {};
  regions[5] = v[8];
  regions[1] = static_cast<uint16_t>(v[9] | v[10] << 8);
  regions[0] = static_cast<uint16_t>(v[12] | v[13] << 8);
  // Fifteen bits from three bytes: eight from byte 14, four from byte 15 and three from byte 16.
  // Bytes 0x34, 0xF2, 0x09 give 0x34 + 0x200 + 0x1000 = 0x1234.
  regions[2] = static_cast<uint16_t>(v[14] | (v[15] & 0x0F) << 8 | (v[16] & 0x07) << 12);
  // The cast makes the word signed: 0xFFFF becomes -1 and is refused by the range test below.
  const int reg = static_cast<int16_t>(v.be16(18));
  flog2("pnlc", "[%s](%d) Rrg#:%d\n", "pnlOpCmd_encSnapshotRecall", 3023, reg);
  if (reg < 0 || reg > 99) return;  // negative registers are refused as well
  const PnlCmdLinks& k = PnlCmd_Links();
  if (k.SS_SnapShot_recall) k.SS_SnapShot_recall(regions, reg, 0, 0);
}

// One row per handled code: the bytes a read and a write need (code
// included; 0 = that direction is not decoded at all).
struct OpRow {
  uint8_t code;  // low byte of 0x80nn
  // Null for a code that is accepted and ignored. The decoder tests this before the length, so
  // such a message is not logged as short.
  void (*fn)(const PktView&, bool);
  uint8_t need_read;
  uint8_t need_write;
};
// Codes without a row are ignored without a log entry. The log mask has one bit per code, so a
// code above 0x1F would need a wider mask.
constexpr OpRow kOps[] = {
    {0x02, h_proc_status, 3, 2},    {0x03, nullptr, 2, 2},          {0x04, h_key_snap_attr, 4, 5},
    {0x05, h_gpi_test_fire, 4, 4},  {0x06, h_shortcut, 2, 4},       {0x07, h_button_sel, 5, 5},
    {0x08, h_dme_transform, 3, 2},  {0x0A, h_aux_xpt_sel, 3, 2},    {0x0B, h_aux_enable, 3, 4},
    {0x0C, h_diagnostics, 2, 3},    {0x0D, h_gpi_enable, 2, 3},     {0x0E, h_pie_enable, 2, 3},
    {0x0F, h_pie_pvw, 2, 3},        {0x10, h_sysmngr, 2, 3},        {0x11, h_bank, 4, 5},
    {0x12, h_popup, 2, 4},          {0x15, h_ref_select, 2, 3},     {0x16, h_region_select, 2, 4},
    {0x17, h_submenu_site, 2, 3},   {0x18, h_keybus_xpt, 2, 2},     {0x1A, h_loop_recue, 3, 4},
    {0x1B, h_error_status, 5, 10},  {0x1C, h_ether_status, 3, 3},   {0x1D, h_snapshot_recall, 20, 20},
};

}  // namespace

int pnlOpCmd_decode(int length, const uint8_t* data) {
  // A negative length becomes 0 before the cast, which would otherwise turn it into a very large
  // size.
  const PktView v(data, length > 0 ? static_cast<size_t>(length) : 0);
  if (!v.has(0, 2)) return 0;
  const uint16_t code = v.be16(0);
  const bool w = (code & 0x8000) != 0;
  // This code is split off before the lookup, because its read form asks for a status while its
  // write form sets an hour meter. A message under ten bytes is dropped here without a log entry.
  if (code == 0x801B) {
    if (v.has(0, 10)) pnlOpCmd_encErrorStatusAnswer(length, data);
    return 0;
  }
  // Read and write forms share one row: 0x0007 and 0x8007 both search for 0x8007. The direction is
  // already kept in w.
  const uint16_t sel = code | 0x8000;
  if (sel > 0x801D) return 0;
  for (const OpRow& r : kOps) {
    if (0x8000 + r.code != sel) continue;
    if (!r.fn) return 0;
    if (!v.has(0, w ? r.need_write : r.need_read)) {
      // fetch_or returns the mask as it was before, so only the first short message of a code is
      // logged. Reads and writes of a code share the bit.
      if (!(short_logged.fetch_or(1u << r.code) & (1u << r.code)))
        flog2("pnlc", WARN_PFX "pnlOpCmd_decode: %04x of %d bytes dropped\n", code, length);
      return 0;
    }
    r.fn(v, w);
    return 0;
  }
  return 0;
}

// ---- senders --------------------------------------------------------------------------------

void pnlOpCmd_sendVd() {
  const uint64_t count = Pnlmain_GetPhsDevMsgCounter();
  // The exchange stores the new count and returns the old one in a single step, so each change is
  // reported in one summary only.
  const bool changed = last_phs_count.exchange(count) != count;
  // With a new message count and field counter 7 the byte is 0x81. At the next field, with the
  // count unchanged and counter 8, it is 0x00.
  answer(0x00, {(changed ? 0x80 : 0) | static_cast<int>(VdCounter.load() & 1)});
}

void pnlOpCmd_sendProcStatus(int slot, int status) { answer(0x02, {slot, status}); }
void pnlOpCmd_sendKeySnapAttr(int me, int key, int attribute) { answer(0x04, {me, key, attribute}); }

void pnlOpCmd_sendPnelButtonSel(int select, uint16_t data) {
  // Selections sent from the panel side are recorded too, so the last data is not limited to what
  // the menu wrote.
  last_button_data = data;
  // Host order here: the byte-order conversion of 0x8007 sends the data
  // word high byte first.
  answer(0x07, {select, data & 0xFF, data >> 8});
}

void pnlOpCmd_sendDMETransformStatus() {
  const PnlCmdLinks& k = PnlCmd_Links();
  int s[3] = {};
  for (int i = 0; i < 3; ++i) s[i] = k.Pnlmain_GetDMETrans_TB_Status ? k.Pnlmain_GetDMETrans_TB_Status(i) : 0;
  answer(0x08, {0, s[0], s[1], s[2]});
}

void pnlOpCmd_sendFXTransformStatus(const uint8_t* three) {
  // A null pointer sends nothing. Otherwise exactly three bytes are read from it.
  if (!three) return;
  answer(0x08, {0, three[0], three[1], three[2]});
}

// Only sends. The value that a menu read of 0x0A returns is the one stored by
// Set_pnlOp_AuxModuleXptSel.
void pnlOpCmd_sendAuxModuleXptSel(int module, int xpt) {
  if (xpt > 127) return;
  answer(0x0A, {module, xpt});
}

void pnlOpCmd_sendAuxXptSelEnable(int module, int value) { answer(0x0B, {module, value}); }

void pnlOpCmd_LoopRecue_sendMenuMsg(int device) {
  const PnlCmdLinks& k = PnlCmd_Links();
  // Without the slot the mode counts as 0, and a message is still sent.
  const int mode = k.pnlMain_getPlaymode ? k.pnlMain_getPlaymode(device) : 0;
  // -1: no such device.  A loop or recue device's mode comes sign-extended
  // from bit 7 (negative): the menu gets its low byte, 0x80 | mode.
  if (mode == -1) return;
  // A mode of -126 is 0x82 in its low byte, so the menu sees bit 7 set with mode 2.
  answer(0x1A, {device, mode & 0xFF});
}

// ---- accessors --------------------------------------------------------------------------------

int Get_UTL_MenuShotCut_dt_mode() { return shortcut_mode; }
int Get_gSubMenuSite_status() { return submenu_site; }
int Get_gLastSubMenuSite_status() { return last_submenu_site; }
// The value holds until the next site write from the menu, which replaces it with the site current
// at that time.
void Set_gLastSubMenuSite_status(int value) { last_submenu_site = static_cast<uint8_t>(value); }
int pnlOpCmd_GetDiagStatus() { return diag_status; }

void Set_pnlOp_AuxModuleXptSel(int module, int xpt) {
  if (module != 0 && module != 1) {
    aux_over_report("Set_pnlOp_AuxModuleXptSel", module);
    return;
  }
  // Values above 127 are stored too, and they silence the answer to a menu read.
  aux_xpt[module] = static_cast<uint16_t>(xpt);
}

int Get_pnlOp_AuxXptSelEnable(int module) {
  if (module != 0 && module != 1) {
    aux_over_report("Get_pnlOp_AuxXptSelEnable", module);
    // Stored values are 0 to 255, so -1 cannot be mistaken for one.
    return -1;
  }
  return aux_enable[module];
}

void PnlOpCmd_ResetForTest() {
  last_phs_count = 0;
  popup_status = 0;
  diag_status = 0;
  shortcut_mode = shortcut_data = 0;
  button_select = 0;
  button_data = last_button_data = 0;
  submenu_site = last_submenu_site = 0;
  for (int i = 0; i < 2; ++i) {
    aux_enable[i] = 0;
    aux_xpt[i] = 0;
  }
  aux_over = 0;
  // With the mask cleared, the first short message of each code is logged again.
  short_logged = 0;
  PnlErrSts_ResetForTest();
}

uint16_t pnlOpCmd_GetLastButtonData() { return last_button_data; }
