// Copy and swap between panel units (sub-type 24).  Messages are built
// byte by byte (this sub-type has no byte-order conversion).  The copy
// buffer is the file service's; every change of its status is one
// compare-and-set there, so a late message cannot undo a newer state.
#include "menu_if/pnlcopyswap.h"

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "common/sysinfo.h"
#include "duv/pktview.h"
#include "menu_fmt/menu_genmsg.h"
#include "slots/pnlcmd_slots.h"
#include "pnlmain/pnlmain.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"

namespace {

// Runs a data copy between two panel units as a message handshake, and applies the menu's
// crosspoint pad copy. Pnlcmd_CopySwapCmd_Decode looks the command up in kCopy, checks its length
// and calls the handler. For a data copy the destination receives the start and asks the source
// with 0x0004, the source answers 0x8004, the destination replies 0x8003 and the source enters its
// save state; a later 0x8002 moves the destination to load, and 0x8001 ends the copy on either
// side. The status in the copy buffer, changed through transition(), decides whether a message
// fits the current step.
constexpr char kTag[] = "pnlc";
// The destination goes ST_IDLE, ST_UNSYNC, ST_SYNCED, ST_LOAD; the source goes ST_IDLE, ST_UNSYNC,
// ST_SAVE. A finish then gives the buffer back through reset_buf().
enum Status { ST_IDLE = 0, ST_SAVE = 1, ST_LOAD = 2, ST_SYNCED = 3, ST_SAVED = 4, ST_UNSYNC = 5 };

std::atomic<bool (*)(int, const uint8_t*, int)> g_post{Pnlmain_SendMsg_CopySwap_OtherPnlmain};

const PnlCmdLinks& L() { return PnlCmd_Links(); }

bool post(const uint8_t* d, int n, int unit) { return g_post.load()(n, d, unit); }

bool get_buf(PnlDataCopyBuf_t* b) {
  *b = PnlDataCopyBuf_t();
  return L().File_GetPnlDataCopyBuf && L().File_GetPnlDataCopyBuf(b) == 0;
}
// Reads the current buffer first so that fields not set here carry over into the new one, then has
// the file service compare its status with `expect` before storing. False means the change was
// refused or the slot is empty.
bool transition(int expect, int status, int from, int to, uint32_t bitmap) {
  if (!L().File_SetPnlDataCopyBuf_CopyStatus) return false;
  PnlDataCopyBuf_t next;
  PnlDataCopyBuf_t cur;
  get_buf(&cur);
  next = cur;
  next.status = status;
  next.from = from;
  next.to = to;
  next.bitmap = bitmap;
  return L().File_SetPnlDataCopyBuf_CopyStatus(expect, &next);
}
void reset_buf() {
  if (L().File_InitPnlDataCopyBuf) L().File_InitPnlDataCopyBuf();
}
uint32_t be32(const PktView& v, size_t at) {
  // The first byte is widened to unsigned before the shift: 0x80 or above moved up 24 places would
  // reach the sign bit of an int.
  return static_cast<uint32_t>(v[at]) << 24 | v[at + 1] << 16 | v[at + 2] << 8 | v[at + 3];
}
// {b0, b1, from, to, bitmap BE}
void build8(uint8_t* d, int b0, int b1, int from, int to, const uint8_t* bitmap) {
  d[0] = static_cast<uint8_t>(b0);
  d[1] = static_cast<uint8_t>(b1);
  d[2] = static_cast<uint8_t>(from);
  d[3] = static_cast<uint8_t>(to);
  memcpy(d + 4, bitmap, 4);
}

// Needed even after the table lookup: the lookup forces the top bit on, so 0x0000 also reaches the
// handler of 0x8000 and is refused here.
bool code_ok(const char* fn, const PktView& v, int b0, int b1) {
  if (v[0] == b0 && v[1] == b1) return true;
  flog_err(kTag, "%s : CMD error (%04x)\n", fn, v.be16(0));
  return false;
}
void copying(const char* fn, int from, int to) {
  flog_err(kTag, "%s : other PNL is copying (NG : from=%x to=%x)\n", fn, from, to);
}

// ---- panel data copy ------------------------------------------------------------------------------

void PnlDataCopyStart(const PktView& v) {
  static const char fn[] = "Pnlcmd_CopySwapCmd_Decode_PnlDataCopyStart";
  if (!code_ok(fn, v, 0x80, 0x00)) return;
  const int from = v[2], to = v[3], self = System_GetUid();
  if (!is_range_from_to_uid(from, to)) return;
  if (to != self) {
    flog_err(kTag, "%s : To Panel ID is not self (%x)\n", fn, to);
    return;
  }
  if (from == self) {
    flog_err(kTag, "%s : From Panel ID is self (%x)\n", fn, from);
    return;
  }
  PnlDataCopyBuf_t b;
  // The buffer is claimed before the menu or the source hears of the copy. A second start during a
  // copy therefore ends here with result 1 to the own menu, and the running copy is left alone.
  if (!get_buf(&b) || !transition(ST_IDLE, ST_UNSYNC, from, to, be32(v, 4))) {
    copying(fn, from, to);
    encode_pnl_data_copy_finish(v.data(), 1);
    return;
  }
  encode_pnl_data_copy_start(v.data());
  uint8_t d[8];
  build8(d, 0x00, 0x04, from, to, v.data() + 4);
  // If the source cannot be asked, no answer will come, so the claim is released; otherwise the
  // buffer would stay in ST_UNSYNC and refuse later starts.
  if (!post(d, 8, from)) {
    reset_buf();
    encode_pnl_data_copy_finish(v.data(), 1);
  }
}

void PnlDataCopySync(const PktView& v) {
  static const char fn[] = "Pnlcmd_CopySwapCmd_Decode_PnlDataCopySync";
  // Both directions arrive here, so the top bit is masked off: 0x0004 is the request and 0x8004
  // the answer.
  if ((v[0] & 0x7F) != 0 || v[1] != 4) {
    flog_err(kTag, "%s : CMD error (%04x)\n", fn, v.be16(0));
    return;
  }
  const int from = v[2], to = v[3];
  if (!is_range_from_to_uid(from, to)) return;
  if (v[0] == 0x00) {  // request, at the source
    if (!transition(ST_IDLE, ST_UNSYNC, from, to, be32(v, 4))) {
      copying(fn, from, to);
      // A busy source posts finish 1 to the destination, where PnlDataCopyFinish resets the
      // waiting buffer and informs that panel's menu.
      encode_pnl_data_copy_finish_other_pnlmain(v.data(), 1, to);
      return;
    }
    uint8_t start[8];
    build8(start, 0x80, 0x00, from, to, v.data() + 4);
    encode_pnl_data_copy_start(start);
    uint8_t d[8];
    build8(d, 0x80, 0x04, from, to, v.data() + 4);
    post(d, 8, to);
    return;
  }
  // Answer, at the destination: only for the copy waiting for it.
  PnlDataCopyBuf_t b;
  // The bitmap is taken from the buffer, not from the answer, so the value stored at the start
  // stays in force.
  if (!get_buf(&b) || !transition(ST_UNSYNC, ST_SYNCED, from, to, b.bitmap)) return;
  uint8_t d[8];
  build8(d, 0x80, 0x03, from, to, v.data() + 4);
  post(d, 8, from);
}

void PnlDataCopySaveStart(const PktView& v) {
  if (!code_ok("Pnlcmd_CopySwapCmd_Decode_PnlDataCopySaveStart", v, 0x80, 0x03)) return;
  const int from = v[2], to = v[3];
  PnlDataCopyBuf_t b;
  if (!is_range_from_to_uid(from, to) || !get_buf(&b)) return;
  transition(ST_UNSYNC, ST_SAVE, from, to, b.bitmap);
}

void PnlDataCopyLoadStart(const PktView& v) {
  if (!code_ok("Pnlcmd_CopySwapCmd_Decode_PnlDataCopyLoadStart", v, 0x80, 0x02)) return;
  const int from = v[2], to = v[3];
  PnlDataCopyBuf_t b;
  if (!is_range_from_to_uid(from, to) || !get_buf(&b)) return;
  // Only the destination of the synchronised copy loads (a stray load
  // start from any peer of the menu stream would make it load).
  if (to != System_GetUid() || b.from != from || b.to != to || b.status != ST_SYNCED) return;
  // Byte 8 is stored while the status is still ST_SYNCED, so it is in place before ST_LOAD
  // appears. If it is refused, the load does not begin.
  if (L().File_SetPnlDataCopyBuf_FromPnlReg && !L().File_SetPnlDataCopyBuf_FromPnlReg(v[8])) return;
  if (!transition(ST_SYNCED, ST_LOAD, from, to, b.bitmap)) return;
  if (L().devAct_nu_modify_rgn_assign) L().devAct_nu_modify_rgn_assign();
}

void PnlDataCopyFinish(const PktView& v) {
  static const char fn[] = "Pnlcmd_CopySwapCmd_Decode_PnlDataCopyFinish";
  if (!code_ok(fn, v, 0x80, 0x01)) return;
  const int from = v[2], to = v[3], result = v[4], self = System_GetUid();
  if (!is_range_from_to_uid(from, to)) return;
  if (self != from && self != to) {
    flog_err(kTag, "%s : Not system UID (from=%x to=%x)\n", fn, from, to);
    return;
  }
  // A stray or late finish must not abort another copy: reset only the
  // copy it names (or an idle buffer).
  PnlDataCopyBuf_t b;
  get_buf(&b);
  if (b.status != ST_IDLE && (b.from != from || b.to != to)) return;
  reset_buf();
  encode_pnl_data_copy_finish(v.data(), result);
  // Result 2 is passed on by the source, results 0 and 3 by the destination. Between two different
  // units a forwarded finish is not sent back: the source receiving 0 matches neither branch.
  if (self == from && result == 2)
    encode_pnl_data_copy_finish_other_pnlmain(v.data(), result, to);
  else if (self == to && (result == 0 || result == 3))
    encode_pnl_data_copy_finish_other_pnlmain(v.data(), result, from);
}

// ---- crosspoint pad copy ------------------------------------------------------------------------

void XptPadCopy(const PktView& v) {
  static const char fn[] = "Pnlcmd_CopySwapCmd_Decode_XptPadCopy";
  if (!(v[0] & 0x80)) {
    flog_err(kTag, "%s : Receive Read Command [0x%04X] \n", fn, v.be16(0));
    return;
  }
  const int fs = xptpad_conv_effect_address_no(v[2]), ts = xptpad_conv_effect_address_no(v[4]);
  const int fp = v[3], tp = v[5];
  const char* fault = nullptr;
  // Sets 0..11 and sets 12 and 13 cannot be mixed: code 0x41 gives 7 and 0x81 gives 12, a
  // mismatch. The pages must both be 0xFF, meaning the whole set, or both lie in 0..14.
  if (fs == 255 || ts == 255)
    fault = "EA Unknown";
  else if ((fs < 12) != (ts < 12))
    fault = "EA Mismatch";
  else if (!((fp == 0xFF && tp == 0xFF) || (fp <= 14 && tp <= 14)))
    fault = "Page Mismatch";
  if (fault) {
    flog_err(kTag, "%s : %s From EA[0x%02X]Page[0x%02X] To EA[0x%02X]Page[0x%02X]\n", fn, fault, v[2], v[3], v[4],
             v[5]);
    return;
  }
  const PnlCmdLinks& k = L();
  if (fp == 0xFF) {
    for (int i = 0; i < PXC_COUNT; ++i) {
      // This one copy applies to sets 0..11 only; the other whole-set hooks also run for 12 and
      // 13.
      if (i == PXC_Pnlcmd_PnlSetup_XptPadCopy_Me_UtilMode_BtnAssign && (fs >= 12 || ts >= 12)) continue;
      if (k.xpt_set_copy[i]) k.xpt_set_copy[i](fs, ts);
    }
  } else {
    for (int i = 0; i < PXP_COUNT; ++i)
      if (k.xpt_page_copy[i]) k.xpt_page_copy[i](fs, fp, ts, tp);
  }
  // The request goes back to the menu unchanged, and only after the copies were made; a rejected
  // request gets no message.
  pnlMain_send_genMsg(GENMSG_COPY_SWAP, static_cast<int>(v.size()), v.data());
}

// Handlers by command number with the bytes each reads.
struct CopyRow {
  uint16_t code;
  void (*fn)(const PktView&);
  // Checked before the call, so the handlers index the message without tests of their own. Load
  // start needs 9 because it reads byte 8.
  uint8_t need;
};
constexpr CopyRow kCopy[] = {
    {0x8000, PnlDataCopyStart, 8},     {0x8001, PnlDataCopyFinish, 5}, {0x8002, PnlDataCopyLoadStart, 9},
    {0x8003, PnlDataCopySaveStart, 8}, {0x8004, PnlDataCopySync, 8},   {0x8010, XptPadCopy, 6},
};

}  // namespace

int Pnlcmd_CopySwapCmd_Decode(int length, const uint8_t* data) {
  const PktView v(data, length > 0 ? static_cast<size_t>(length) : 0);
  if (!v.has(0, 2)) return 0;
  // Reads and writes share one row: 0x0004 is looked up as 0x8004. The handler tells them apart
  // from the original bytes.
  const uint16_t sel = v.be16(0) | 0x8000;
  for (const CopyRow& r : kCopy) {
    if (r.code != sel) continue;
    if (!v.has(0, r.need)) {
      flog_err(kTag, "%s : short message (%04x, %d bytes)\n", "Pnlcmd_CopySwapCmd_Decode", v.be16(0), length);
      return 0;
    }
    r.fn(v);
    return 0;
  }
  flog_err(kTag, "%s : Unknown CMD (%04x)\n", "Pnlcmd_CopySwapCmd_Decode", v.be16(0));
  return 0;
}

void encode_pnl_data_copy_start(const uint8_t* request) {
  uint8_t d[8];
  build8(d, 0x80, 0x00, request[2], request[3], request + 4);
  pnlMain_send_genMsg(GENMSG_COPY_SWAP, 8, d);
}

void encode_pnl_data_copy_finish(const uint8_t* request, int result) {
  // Only bytes 2 and 3 of `request` are used, so a start, sync or finish message can serve as the
  // source of the unit numbers.
  const uint8_t d[5] = {0x80, 0x01, request[2], request[3], static_cast<uint8_t>(result)};
  pnlMain_send_genMsg(GENMSG_COPY_SWAP, 5, d);
}

bool encode_pnl_data_copy_finish_other_pnlmain(const uint8_t* request, int result, int unit) {
  const uint8_t d[5] = {0x80, 0x01, request[2], request[3], static_cast<uint8_t>(result)};
  return post(d, 5, unit);
}

bool is_range_from_to_uid(int from, int to) {
  // No early return, so a message with both units wrong logs both.
  bool ok = true;
  if (from < 1 || from > 4) {
    flog_err(kTag, "%s : from_uid=%x\n", "is_range_from_to_uid", from);
    ok = false;
  }
  if (to < 1 || to > 4) {
    flog_err(kTag, "%s : to_uid=%x\n", "is_range_from_to_uid", to);
    ok = false;
  }
  return ok;
}

int xptpad_conv_effect_address_no(int code) {
  if (code >= 0x00 && code <= 0x05) return code;
  if (code >= 0x40 && code <= 0x45) return code - 0x40 + 6;
  if (code == 0x81) return 12;
  if (code == 0x82) return 13;
  return 255;
}

void PnlCopySwap_InstallHooks() { PnlMain_Links().genmsg[PGS_Pnlcmd_CopySwapCmd_Decode] = Pnlcmd_CopySwapCmd_Decode; }

void PnlCopySwap_SetPostForTest(bool (*p)(int, const uint8_t*, int)) {
  // A null pointer restores the default, so post() has a function to call at all times.
  g_post = p ? p : Pnlmain_SendMsg_CopySwap_OtherPnlmain;
}
