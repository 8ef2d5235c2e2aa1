// Menu message senders, the ME numbering conversions and the trackball's
// DME channel exchange.
#include <cstring>

#include "common/flog.h"
#include "common/msgq.h"
#include "common/xsys.h"
#include "lgblock/pnlbuf.h"
#include "menu_fmt/menu_genmsg.h"
#include "pnlmain/pnlmain_log.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"
#include "setup/setup_items.h"

#include <atomic>

namespace {

// The message is logged before the link is tried, so the log also holds messages that were not
// delivered. A missing link gives 0, the same as a message not queued.
int menu_send(const uint8_t* body, int size) {
  PnlmainLog_SendMenuIf_Put(body, size);
  const PnlMainLinks& k = PnlMain_Links();
  return k.MenuIf_SendMsgFromPnl ? k.MenuIf_SendMsgFromPnl(body, size) : 0;
}

// Indexed [me][key]. ME 0 uses pages 14x and 18x, ME 1 to 3 use 11x to 13x and 15x to 17x, and ME
// 4 and 5 use 81x, 82x, 85x and 86x. Keys 4 to 7 take the second group of a row: ME 0 with key 4
// is "Page#181f.0".
const char* const kKeyPage[6][8] = {
    {"Page#141f.0", "Page#142f.0", "Page#143f.0", "Page#144f.0", "Page#181f.0", "Page#182f.0", "Page#183f.0", "Page#184f.0"},
    {"Page#111f.0", "Page#112f.0", "Page#113f.0", "Page#114f.0", "Page#151f.0", "Page#152f.0", "Page#153f.0", "Page#154f.0"},
    {"Page#121f.0", "Page#122f.0", "Page#123f.0", "Page#124f.0", "Page#161f.0", "Page#162f.0", "Page#163f.0", "Page#164f.0"},
    {"Page#131f.0", "Page#132f.0", "Page#133f.0", "Page#134f.0", "Page#171f.0", "Page#172f.0", "Page#173f.0", "Page#174f.0"},
    {"Page#811f.0", "Page#812f.0", "Page#813f.0", "Page#814f.0", "Page#851f.0", "Page#852f.0", "Page#853f.0", "Page#854f.0"},
    {"Page#821f.0", "Page#822f.0", "Page#823f.0", "Page#824f.0", "Page#861f.0", "Page#862f.0", "Page#863f.0", "Page#864f.0"},
};

// Counts key page calls with bad arguments, to limit their error log. It is atomic because several
// panel threads may call at once.
std::atomic<int> g_keypage_over{0};

// ---- ME numbering tables --------------------------------------------------------------------
struct EffMac {
  uint8_t eff, mac;
};
// Effect ME id to macro effect id; the 255 row ends the search. For ids 0 to 11 this is the
// inverse of kMacEff (4 gives 8, and kMacEff[8] is 4), so the two must be changed together.
const EffMac eff2macevt[] = {
    {0, 0},     {1, 1},     {2, 2},     {3, 3},     {4, 8},     {5, 10},    {6, 4},     {7, 5},
    {8, 6},     {9, 7},     {10, 9},    {11, 11},   {112, 112}, {113, 113}, {114, 114}, {115, 115},
    {116, 116}, {117, 117}, {255, 255},
};
struct EffBoth {
  uint8_t both, main, sub;
};
// Splits a both id into the macro effect ids of its main and sub halves: 116 is ME 4, with main 8
// and sub 9. The same pairs stand in kMain and kSub of MP2Cvt_EffMP2toMacEff.
const EffBoth effboth2macevt[] = {
    {112, 0, 4}, {113, 1, 5}, {114, 2, 6}, {115, 3, 7}, {116, 8, 9}, {117, 10, 11}, {255, 255, 255},
};
// Macro effect id 0..11 -> standard ME and whether it is a sub half.
const uint8_t kMacMe[12] = {0, 1, 2, 3, 0, 1, 2, 3, 4, 4, 5, 5};
const uint8_t kMacSub[12] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1};
// Macro effect id 0..11 -> effect ME id.
const uint8_t kMacEff[12] = {0, 1, 2, 3, 6, 7, 8, 9, 4, 10, 5, 11};

// The six both ids stand for ME 0 to 5, so callers subtract 112 to get the ME.
bool is_both(int id) { return id >= 112 && id <= 117; }

// ---- DME channel exchange -------------------------------------------------------------------
constexpr int kDmeChannels = 8;
PnlBufTbBtn_t& tb_btn(int b) { return PnlBuf.tb.btn[b]; }
PnlBufTbBtn_t& ch_btn(int ch) { return tb_btn(PNLBUF_TB_DME_CH0 + ch); }
bool shows(const PnlBufTbBtn_t& b, int32_t avail, int32_t lamp) { return b.avail == avail && b.lamp == lamp; }

// Applies a set request. When the device link exists it does the whole job; otherwise the channel
// buttons in PnlBuf are updated here. Kind 1 selects one channel, and the other branch assigns the
// set of available channels.
void dme_set(PnlDmeChRecord* r) {
  if (auto f = PnlMain_Links().devAct_Pnu_X_TB_SetDmeCh) {
    f(r->kind, r->mask_a, r->mask_b);
    return;
  }
  PnlL_call(PnlMain_Links().devAct_Pnu_X_TB_DMEInfoReAssign);
  const uint16_t bits = static_cast<uint16_t>(r->mask_a | r->mask_b);
  uint8_t& sel = PnlBuf.tb.dmeChSel;
  if (r->kind == 1) {
    // The lowest set bit wins: masks 0x04 and 0x10 join to 0x14, which selects channel 2. With no
    // bit set among channels 0 to 7 the earlier selection stays.
    for (int ch = 0; ch < kDmeChannels; ++ch)
      if (bits & (1u << ch)) {
        sel = static_cast<uint8_t>(ch);
        break;
      }
    // Only an available, brightly lit button is turned down, so channels that are not assigned
    // stay dark.
    for (int ch = 0; ch < kDmeChannels; ++ch)
      if (ch != sel && shows(ch_btn(ch), PNLBUF_TB_AVAILABLE, PNLBUF_LAMP_HIGH)) ch_btn(ch).lamp = PNLBUF_LAMP_LOW;
    if (sel < kDmeChannels) ch_btn(sel) = {PNLBUF_TB_AVAILABLE, PNLBUF_LAMP_HIGH};
  } else {
    // Each channel is rewritten from the masks, so one that is in neither mask becomes unavailable
    // and dark.
    for (int ch = 0; ch < kDmeChannels; ++ch)
      ch_btn(ch) = (bits & (1u << ch)) ? PnlBufTbBtn_t{PNLBUF_TB_AVAILABLE, PNLBUF_LAMP_LOW}
                                       : PnlBufTbBtn_t{PNLBUF_TB_NOT_AVAILABLE, PNLBUF_LAMP_DARK};
    // The loop has just set every assigned channel to low, so the selected one is raised again if
    // it is still assigned. The selection itself does not change here.
    if (sel < kDmeChannels && (bits & (1u << sel))) ch_btn(sel) = {PNLBUF_TB_AVAILABLE, PNLBUF_LAMP_HIGH};
  }
}

// Answers a query with a channel message, taken from the device link when there is one and
// otherwise worked out from the button states. A kind other than 0 or 1 sends nothing and gives 0.
int dme_query(const PnlDmeChRecord* r) {
  if (auto f = PnlMain_Links().devAct_Pnu_X_TB_GetDmeCh) {
    if (r->kind != 0 && r->kind != 1) return 0;
    uint16_t global = 0, local = 0;
    f(r->kind, &global, &local);
    return pnlMain_send_dmeChMsg(r->kind, global, local);
  }
  const PnlBufTbBtn_t& a = tb_btn(PNLBUF_TB_DME_TARGET_A);
  const PnlBufTbBtn_t& b = tb_btn(PNLBUF_TB_DME_TARGET_B);
  if (r->kind == 1) {
    const uint8_t sel = PnlBuf.tb.dmeChSel;
    // A selection of 8 or more has no bit in the channel mask, so no message is sent.
    if (sel >= kDmeChannels) return 0;
    const uint16_t bit = static_cast<uint16_t>(1u << sel);
    const uint16_t ma = shows(b, PNLBUF_TB_AVAILABLE, PNLBUF_LAMP_HIGH) ? bit : 0;
    const uint16_t mb = shows(a, PNLBUF_TB_AVAILABLE, PNLBUF_LAMP_HIGH) ? bit : 0;
    return pnlMain_send_dmeChMsg(1, ma, mb);
  }
  if (r->kind == 0) {
    uint16_t d = 0;
    // Low and high lamps both count as assigned: channels 0 and 3 lit give 0x09.
    for (int ch = 0; ch < kDmeChannels; ++ch)
      if (ch_btn(ch).lamp != PNLBUF_LAMP_DARK) d = static_cast<uint16_t>(d | (1u << ch));
    const uint16_t ma = shows(b, PNLBUF_TB_NOT_AVAILABLE, PNLBUF_LAMP_DARK) ? 0 : d;
    const uint16_t mb = shows(a, PNLBUF_TB_NOT_AVAILABLE, PNLBUF_LAMP_DARK) ? 0 : d;
    return pnlMain_send_dmeChMsg(0, ma, mb);
  }
  return 0;
}

}  // namespace

// ---- menu messages ---------------------------------------------------------------------------

int pnlMain_send_pageSwMsg(const char* text) {
  if (!text) return 0;
  uint8_t body[kStdMsgBodySize];
  const size_t max = kStdMsgBodySize - 12;
  // Text that does not fit behind the 12 header bytes is cut. No terminator is sent; the reader
  // relies on the length stored at offset 8.
  const size_t n = strnlen(text, max);
  MenuMsg_SetI32(body, STDMSG_CAT_MENU);
  MenuMsg_SetI32(body + 4, STDMSG_MENU_PAGE_SW);
  MenuMsg_SetI32(body + 8, static_cast<int32_t>(n));
  memcpy(body + 12, text, n);
  return menu_send(body, static_cast<int>(12 + n));
}

int Pnlmain_SendMsg_KeyPage(int me, int key) {
  if (me < 0 || me > 5 || key < 0 || key > 7) {
    // fetch_add returns the count before this call, so the first ten bad calls are logged as
    // errors and later ones are not. The echo below has its own switch and is not limited.
    if (g_keypage_over.fetch_add(1) < 10)
      flog_err("pnl", "%s : me=%d, key=%d Over\n", "Pnlmain_SendMsg_KeyPage", me, key);
    if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s : me=%d, key=%d Over\n", "Pnlmain_SendMsg_KeyPage", me, key);
    return 0;
  }
  return pnlMain_send_pageSwMsg(kKeyPage[me][key]);
}

int pnlMain_send_dmeChMsg(int kind, uint16_t mask_a, uint16_t mask_b) {
  uint8_t body[20];
  MenuMsg_SetI32(body, STDMSG_CAT_MENU);
  MenuMsg_SetI32(body + 4, STDMSG_MENU_DME_CH);
  MenuMsg_SetI32(body + 8, 1);
  MenuMsg_SetI32(body + 12, kind);
  MenuMsg_SetU16(body + 16, mask_a);
  MenuMsg_SetU16(body + 18, mask_b);
  return menu_send(body, sizeof body);
}

int pnlMain_send_genMsg(int sub_type, int length, const uint8_t* data) {
  // The lower bound of 2 also protects the conversion below, where length - 2 becomes a size_t and
  // would wrap to a huge size.
  if (!data || length < 2 || length > kMenuGenMsgDataMax) {
    flog_err("pnl", "%s : sub_type=%d length=%d refused\n", "pnlMain_send_genMsg", sub_type, length);
    return 0;
  }
  const PnlMainLinks& k = PnlMain_Links();
  // The debug prints come before the conversion, so they see the data in host order.
  if (sub_type == GENMSG_PANEL_OPERATION && k.DbgPanelOpCmdSendPrint) k.DbgPanelOpCmdSendPrint(length, data);
  if (sub_type == GENMSG_MACRO && k.DbgMacroCmdSendPrint) k.DbgMacroCmdSendPrint(length, data);
  if (sub_type == GENMSG_PANEL_SETUP) DbgPanelSetupCmdSendPrint(length, data);
  uint8_t body[kStdMsgBodySize];
  Menu_GenMsgCreator_create(body, sizeof body, static_cast<uint16_t>(sub_type), data, length);
  uint8_t* code = body + kMenuGenMsgHeader;
  // Works on the copy in body, so the caller's data keeps its byte order.
  EndianConvert_MENU(sub_type, code + 2, static_cast<size_t>(length - 2), code);
  return menu_send(body, kMenuGenMsgHeader + length);
}

// ---- ME numberings ---------------------------------------------------------------------------

int MP2Cvt_EffMP2toStd(int id) {
  if (id >= 0 && id <= 5) return id;
  if (id >= 6 && id <= 11) return id - 6;
  if (is_both(id)) return id - 112;
  return id;
}

int MP2Cvt_MacEfftoStd(int id) {
  if (id >= 0 && id <= 11) return kMacMe[id];
  if (is_both(id)) return id - 112;
  return id;
}

// Folds only the both ids onto their main; sub ids 6 to 11 stay as they are, unlike in
// MP2Cvt_EffMP2toStd.
int MP2Cvt_EffMP2BothtoMain(int id) { return is_both(id) ? id - 112 : id; }

int MP2Cvt_MacEffMP2BothtoMain(int id) {
  if (id >= 0 && id <= 11) return kMacEff[id];
  if (is_both(id)) return id - 112;
  return id;
}

// Kind is 1 for a main half, 2 for a sub half and 3 for both. Id 9 gives ME 4, kind 2 and sub flag
// 1; id 116 gives ME 4, kind 3 and sub flag 0.
bool MP2Cvt_MacEfftoROV3_TransEACVT(int id, uint8_t* me, uint8_t* kind, uint8_t* sub_flag, uint8_t* me2) {
  uint8_t m = 255, k = 0, s = 0;
  bool ok = true;
  if (id >= 0 && id <= 11) {
    m = kMacMe[id];
    s = kMacSub[id];
    k = s ? 2 : 1;
  } else if (is_both(id)) {
    m = static_cast<uint8_t>(id - 112);
    k = 3;
  } else {
    ok = false;
  }
  if (me) *me = m;
  // For an unknown id only `me` is written, with 255; the other outputs keep the caller's values.
  if (ok) {
    if (kind) *kind = k;
    if (sub_flag) *sub_flag = s;
    if (me2) *me2 = m;
  }
  return ok;
}

bool MP2Cvt_EfftoMacEff(int id, uint8_t* mac) {
  for (const EffMac& r : eff2macevt) {
    // The end row is tested before the match, so id 255 itself is reported as not found.
    if (r.eff == 255) break;
    if (r.eff == id) {
      if (mac) *mac = r.mac;
      return true;
    }
  }
  return false;
}

bool MP2Cvt_EffBothtoMacEff(int id, uint8_t* main_mac, uint8_t* sub_mac) {
  for (const EffBoth& r : effboth2macevt) {
    if (r.both == 255) break;
    if (r.both == id) {
      if (main_mac) *main_mac = r.main;
      if (sub_mac) *sub_mac = r.sub;
      return true;
    }
  }
  return false;
}

// Kind 0 asks for the main half, 1 for the sub half and 2 for both: ME 4 gives 8, 9 or 116.
bool MP2Cvt_EffMP2toMacEff(int me, int kind, uint8_t* mac) {
  if (me < 0 || me > 5 || kind < 0 || kind > 2) return false;
  static const uint8_t kMain[6] = {0, 1, 2, 3, 8, 10};
  static const uint8_t kSub[6] = {4, 5, 6, 7, 9, 11};
  const uint8_t v = kind == 0 ? kMain[me] : kind == 1 ? kSub[me] : static_cast<uint8_t>(me + 112);
  if (mac) *mac = v;
  return true;
}

// ---- DME channel exchange ----------------------------------------------------------------------

int pnlMain_Pnu_X_TB_recv_dmeChMsg(PnlDmeChRecord* r) {
  if (!r) return 0;
  if (r->direction == 1) {
    if (r->kind == 0 || r->kind == 1) {
      dme_set(r);
      // A set is answered with the resulting state: the caller's record is turned into a query and
      // handled by a second call, which goes no deeper because the direction is now 0.
      r->direction = 0;
      pnlMain_Pnu_X_TB_recv_dmeChMsg(r);
    }
    return 1;
  }
  if (r->direction == 0) return dme_query(r);
  return 0;
}
