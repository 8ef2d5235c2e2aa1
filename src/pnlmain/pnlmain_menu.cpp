// MENU messages on the panel menu queue: knob assignment, reset request,
// file installs, page switches, the trackball's DME channels, timeline
// requests and general messages.  Every payload is read through the
// message's received size.
#include <cstring>

#include "common/flog.h"
#include "common/msgq.h"
#include "lgblock/lgblock_connect.h"
#include "lgblock/pnlbuf.h"
#include "menu_fmt/menu_genmsg.h"
#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"
#include "setup/setup_items.h"
#include "setup/setup_lock.h"

namespace {

constexpr int kHeader = 8;  // category and sub-category

// A payload field of `need` bytes at `at` lies inside the message.
bool has(int size, int at, int need) { return size >= kHeader + at + need; }

void dev_asgn(const uint8_t* p, int n) {
  if (n < 5) return;
  const int group = p[0];
  if (group > 4) return;
  // The value is the length of the assignment list that follows.
  const uint32_t value = static_cast<uint32_t>(MenuMsg_GetI32(p + 1));
  if (value > static_cast<uint32_t>(n - 5)) {
    flog2("pnl", WARN_PFX "DEV_ASGN list of %u bytes, %d received: dropped\n", value, n - 5);
    return;
  }
  PnlMainLinks& k = PnlMain_Links();
  if (k.PnlmainV_RapVolAsgnInit_Menu) k.PnlmainV_RapVolAsgnInit_Menu(group, value, p + 5, group);
  // The assignment itself is already handed over at this point; the mode and group tests only
  // decide whether it is also copied to the trackball.
  const uint8_t mode = PnlBuf.tb.mode;
  if (mode == 6 || mode == 12 || group > 2) return;
  PnlL_call(k.PnlmainV_VolAsgn_CopyMenu2Tb, group);
  if (PnlBuf.tb.tenkeyLinkBlock == LGBLK_TB) PnlL_call(k.TenKeyInput_Pnu_X_TB, 0);
}

void page_sw(const uint8_t* p, int n) {
  if (n < 4) return;
  // The received text need not end in a zero, so it is copied and terminated here. The caller must
  // keep n - 4 below kStdMsgPayloadSize to leave room for the terminator.
  char text[kStdMsgPayloadSize];
  const int len = n - 4;
  memcpy(text, p + 4, static_cast<size_t>(len));
  text[len] = '\0';
  PnlMainLinks& k = PnlMain_Links();
  if (k.devAct_TopMenuByRecvMess) k.devAct_TopMenuByRecvMess(text);
}

void dme_ch(const uint8_t* p, int n) {
  // The record takes 12 bytes: two 4-byte words, then two 2-byte masks. Shorter messages are
  // dropped, as are all of them when the board check fails.
  if (n < 12 || !lgBlock_pnu_x_TB_boardchk()) return;
  PnlDmeChRecord r;
  r.direction = MenuMsg_GetI32(p);
  r.kind = MenuMsg_GetI32(p + 4);
  r.mask_a = MenuMsg_GetU16(p + 8);
  r.mask_b = MenuMsg_GetU16(p + 10);
  pnlMain_Pnu_X_TB_recv_dmeChMsg(&r);
}

void timeline(const uint8_t* p, int n) {
  if (n < 4) return;
  int len = MenuMsg_GetI32(p);
  if (len < 0 || len > n - 4) {
    flog2("pnl", WARN_PFX "TIMELINE length %d cut to the %d bytes received\n", len, n - 4);
    // With n = 10 and a stated length of 20, 6 bytes are passed on. A negative length becomes 0,
    // which tlMenuMsgRecv ignores.
    len = len < 0 ? 0 : n - 4;
  }
  tlMenuMsgRecv(len, p + 4);
}

// The payload is a 2-byte sub-type, a 4-byte count and the data. With n = 16 and a count of 50,
// the handler gets 10 bytes; a negative count still reaches it, as length 0.
void generic(const uint8_t* p, int n) {
  if (n < 6) return;
  const int sub_type = MenuMsg_GetU16(p);
  int count = MenuMsg_GetI32(p + 2);
  if (count < 0 || count > n - 6) {
    flog2("pnl", WARN_PFX "genMsg %d count %d cut to the %d bytes received\n", sub_type, count, n - 6);
    count = count < 0 ? 0 : n - 6;
  }
  pnlMain_decode_genMsg(sub_type, count, p + 6);
}

// Answer to a general message of sub-type 20: the code 0x8000 + request,
// big-endian (the menu link sends this sub-type as it stands), then zeros.
void answer_20(int length, const uint8_t* data) {
  if (length < 2) return;
  const int r = MenuNet_GetU16(data);
  if (r > 2) return;
  // Sized for the longer answer and zeroed, so what follows the code is zeros. Request 2 gives the
  // bytes 80 02 and 32 zeros; request 0 sends only 10 bytes in all.
  uint8_t answer[34] = {};
  MenuNet_SetU16(answer, static_cast<uint16_t>(0x8000 + r));
  pnlMain_send_genMsg(20, r == 0 ? 10 : 34, answer);
}

void setup_items(int length, const uint8_t* data) {
  PnlMainLinks& k = PnlMain_Links();
  // One hold covers the macro attach check and the decode, so no other holder of this lock can
  // change the store between them. The check runs first, before the items are decoded.
  SetupStoreLock lock;
  if (k.pnlStup_checkXptAssignMacroAttach) k.pnlStup_checkXptAssignMacroAttach(length, data);
  pnlStupCmd_decode(length, data);
}

// A row uses either a link slot or its own handler; `slot` is not read when `own` is set, which is
// why -1 is harmless there.
struct GenRow {
  int sub_type;
  int slot;  // PnlGenSub, or -1 for the handlers below
  void (*own)(int length, const uint8_t* data);
};
// Gives 0xF000 a row of its own, so that it ends in the table and does not reach the fallback
// decoders.
void ignore(int, const uint8_t*) {}
const GenRow kGenTable[] = {
    {2, PGS_pnlCnfgCmd_decode, nullptr},
    {10, -1, setup_items},
    {11, PGS_pnlOpCmd_decode, nullptr},
    {12, PGS_tallyStupCmd_decode, nullptr},
    {17, PGS_pnlMacroCmd_decode, nullptr},
    {18, PGS_pnlMenuSetupCmd_decode, nullptr},
    {20, -1, answer_20},
    {22, PGS_pnlRtrCmd_decode, nullptr},
    {24, PGS_Pnlcmd_CopySwapCmd_Decode, nullptr},
    {0xF000, -1, ignore},
};

struct TlRow {
  uint8_t code;
  int slot;  // PnlTlCode
};
const TlRow kTlTable[] = {
    {134, PTL_TmpEffDiss}, {160, PTL_RegCopy}, {161, PTL_RegMove},   {162, PTL_RegDelete},
    {163, PTL_RegMerge},   {164, PTL_RegSwap}, {165, PTL_RegLock},   {166, PTL_RegName},
    {167, PTL_RegEffDiss}, {178, PTL_RegDeleteByForce},
};

}  // namespace

// Checks only the header and the category; the handlers get the payload and its received length
// and test their own minimum.
void pnlMain_decode_menuMsg(const uint8_t* body, int size) {
  if (!body || size < kHeader || MenuMsg_GetI32(body) != STDMSG_CAT_MENU) return;
  const int sub = MenuMsg_GetI32(body + 4);
  const uint8_t* p = body + kHeader;
  const int n = size - kHeader;
  switch (sub) {
    case STDMSG_MENU_DEV_ASGN: dev_asgn(p, n); break;
    case STDMSG_MENU_DEV_OP:
      // The reset is requested only when both payload bytes are present and zero.
      if (has(size, 0, 2) && p[0] == 0 && p[1] == 0) PnlL_call(PnlMain_Links().pnlSys_ResetForce);
      break;
    case STDMSG_MENU_FLASH_WR: decode_FLASHWRITE(p, n); break;
    case STDMSG_MENU_PAGE_SW: page_sw(p, n); break;
    case STDMSG_MENU_DME_CH: dme_ch(p, n); break;
    case STDMSG_MENU_TIMELINE: timeline(p, n); break;
    case STDMSG_MENU_GENERIC: generic(p, n); break;
    case STDMSG_MENU_FILE_UL:
      flog2("pnl", "<<<<< pnlMain_decode_menuMsg : call pnlMain_decode_FileUploadMsg>>>>>\n");
      break;
    case STDMSG_MENU_FILE_DL:
      flog2("pnl", "<<<<< pnlMain_decode_menuMsg : call pnlMain_decode_FileDownloadMsg>>>>>\n");
      break;
    default: break;  // 3, 6, 7 and unknown sub-categories
  }
}

void decode_FLASHWRITE(const uint8_t* payload, int size) {
  if (!payload || size < 1) return;
  const int type = payload[0];
  // An unknown type is only logged; the block is still released below, since its ownership came
  // with the message.
  if (type != 0 && type != 2 && type != 3) flog2("pnl", "pnlMain : UNKNOWN INSTALLING FILE (type : %d)\n", type);
  uint64_t id = 0;
  // The id sits unaligned after the type byte, hence memcpy and the minimum of 1 + 8 bytes. In a
  // shorter message it stays 0, which pnlMain_FlashBlockRegister never hands out for a registered
  // block, so the release is refused.
  if (size >= 9) memcpy(&id, payload + 1, sizeof id);
  if (!pnlMain_FlashBlockRelease(id))
    flog2("pnl", ERR_PFX "FLASH_WR carries no registered block (%llx): dropped\n",
          static_cast<unsigned long long>(id));
}

// A sub-type found in the table ends there, even if its link is unset. Others are offered to the
// file status decoder first, and the miscellaneous decoder sees only what that one did not take.
void pnlMain_decode_genMsg(int sub_type, int length, const uint8_t* data) {
  if (length < 0 || (length > 0 && !data)) return;
  if (sub_type >= 0x2000 && sub_type <= 0x2FFF) return;
  PnlMainLinks& k = PnlMain_Links();
  for (const GenRow& r : kGenTable) {
    if (r.sub_type != sub_type) continue;
    if (r.own) {
      r.own(length, data);
    } else if (k.genmsg[r.slot]) {
      k.genmsg[r.slot](length, data);
    }
    return;
  }
  if (k.TLMC_decodeFileStatus && k.TLMC_decodeFileStatus(sub_type, length, data)) return;
  if (k.miscCodecTbl_decode) k.miscCodecTbl_decode(sub_type, length, data);
}

void tlMenuMsgRecv(int length, const uint8_t* bytes) {
  if (length < 1 || !bytes) return;
  PnlMainLinks& k = PnlMain_Links();
  const uint8_t code = bytes[0];
  switch (code) {
    case 129:
      // Without a second byte, 255 is passed as the argument.
      if (k.tlDspRefresh) k.tlDspRefresh(length < 2 ? 255 : bytes[1]);
      return;
    case 130:
      // The second byte goes last: the message 130, 1, 2, 3, 4 becomes a call with (2, 3, 4, 1).
      if (length >= 5 && k.Pnlstatus_RapTlDspChgCtrl_TlDspRepOn)
        k.Pnlstatus_RapTlDspChgCtrl_TlDspRepOn(bytes[2], bytes[3], bytes[4], bytes[1]);
      return;
    case 192: PnlL_call(k.TLKF_decode_vsbox_recall); return;
    case 193: PnlL_call(k.TLKF_decode_vsbox_rewind); return;
    case 194: PnlL_call(k.TLKF_decode_vsbox_run); return;
    default: break;
  }
  for (const TlRow& r : kTlTable)
    if (r.code == code) {
      // The whole message is passed on, code byte included, so the decoders must count their
      // offsets from the code.
      if (k.tl_decode[r.slot]) k.tl_decode[r.slot](length, bytes);
      return;
    }
}
