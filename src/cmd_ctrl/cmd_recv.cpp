// Receive dispatch, switcher half, and the menu pack of DME answers.
#include "cmd_ctrl/cmd_recv.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/cmd_dcu.h"
#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/flog.h"
#include "duv/pktview.h"
#include "duv_apl/duv_apl.h"
#include "duv_apl/duv_apl_slots.h"
#include "duv_cmd/cmdlog.h"
#include "duv_cmd/zvkbuf.h"
#include "duv_cmd/zvkcmd.h"

uint8_t DuvApl_TallyChangeSspData[kTallyChangeSspBytes];

namespace {

constexpr uint8_t kPidKfp = 1, kPidVur2 = 3, kPid4 = 4, kPidSdp = 8, kPidRov3 = 10;
// 255 + 2 bytes, the longest packet a one-byte length can describe, so an SDP packet is copied
// whole.
constexpr int kMenuCopyBytes = 257;

CmdTaskCmdBuf cmdTask_p_cmdBuf;
std::atomic<CmdCtrlRecvObserver> g_recv_observer{nullptr};

bool known_pid(uint8_t id) {
  return id == kPidKfp || id == kPidVur2 || id == kPid4 || id == kPidSdp || id == kPidRov3;
}

// Size of the packet at p from its header, or 0 when the header bytes
// that give it have not all arrived.
int packet_size_of(uint8_t pid, const uint8_t* p, int rest) {
  // Fewer than two bytes hold no length yet. In KFP the top bit of byte 1 announces a second
  // length byte: 0x85, 0x02 gives 5 + 2 * 128 + 3 = 264 bytes. ROV3 and protocol 4 count
  // big-endian: 0x01, 0x04 gives 260 + 3 = 263. The 2 or 3 added is the header itself.
  if (rest < 2) return 0;
  switch (pid) {
    case kPidKfp:
      if (p[1] & 0x80) return rest < 3 ? 0 : (p[1] & 0x7F) + p[2] * 128 + 3;
      return p[1] + 2;
    case kPid4:
    case kPidRov3:
      return rest < 3 ? 0 : p[1] * 256 + p[2] + 3;
    default:
      return p[1] + 2;
  }
}

// The follow-up packet's own extent inside its buffer.
PktView follow_up_view() {
  const uint8_t* f = DuvApl_TallyChangeSspData;
  size_t n = f[0] == kPidRov3 ? (static_cast<size_t>(f[1]) << 8 | f[2]) + 3 : static_cast<size_t>(f[1]) + 2;
  return PktView(f, std::min(n, kTallyChangeSspBytes));
}

void decode_kfp(int host, uint8_t* p, int size) {
  const CmdCtrlSlots& s = CmdCtrlSlots_Get();
  // The long form's second length byte moves the command from byte 2 to byte 3. A packet that ends
  // before its command byte reads as command 0 and takes the first branch.
  const uint8_t cmd = (p[1] & 0x80) ? (size > 3 ? p[3] : 0) : (size > 2 ? p[2] : 0);
  if (cmd == 0x00) {
    if (s.TLKF_QdeCmdDecode) s.TLKF_QdeCmdDecode(host == 1 ? 3 : 5, p, size);
  } else if (cmd == 0x21 || cmd == 0xA2) {
    if (s.TLKF_ZvkCmdDecode) s.TLKF_ZvkCmdDecode(host, p, size);
  } else {
    flog2("cmd", "cmd_ctrl_recv_tally From ZVK (%x) \n", cmd);
  }
}

void decode_sdp(int host, uint8_t* p, int size) {
  const CmdCtrlSlots& s = CmdCtrlSlots_Get();
  const DuvAplSlots& a = DuvAplSlots_Get();
  int menu_slot = host == 1 ? 3 : 5;
  int pnl_slot = menu_slot;
  uint8_t copy[kMenuCopyBytes];
  const int n = std::min(size, kMenuCopyBytes);
  const bool dual = (a.pnlStup_getDmeDpdlMode && a.pnlStup_getDmeDpdlMode()) ||
                    (a.zvkCmd_decSetupSys_Ope_Qde_3GMode && a.zvkCmd_decSetupSys_Ope_Qde_3GMode());
  // p[1] above 3 means at least 6 bytes, so the group at byte 3 and the code at bytes 4-5 are
  // present.
  if (dual && p[1] > 3) {
    if (s.DPDL_DME_DecChange_GUI_PNL_Common) menu_slot = s.DPDL_DME_DecChange_GUI_PNL_Common(menu_slot, p, size);
    if (s.DPDL_DME_DecChange_SS_CM) menu_slot = s.DPDL_DME_DecChange_SS_CM(menu_slot, p, size);
    // The copy has to be taken here: it holds what the two hooks above changed in p, but nothing
    // the panel hook below may change. The image decode and the hook after it work on p itself,
    // with the panel's slot.
    memcpy(copy, p, static_cast<size_t>(n));
    if (s.DPDL_DME_DecChange_PNL) pnl_slot = s.DPDL_DME_DecChange_PNL(pnl_slot, p, size);
  } else {
    memcpy(copy, p, static_cast<size_t>(n));
  }
  if (uint8_t* img = QdeBuf_TallySlot(pnl_slot)) qdeCmd_decode(PktView(p, static_cast<size_t>(size)), QdecTbl, img);
  if (s.volAsgn_qdeDscrTallyProcAll) s.volAsgn_qdeDscrTallyProcAll(pnl_slot, p, size);
  cmdTask_nonFilteredMenuSend(menu_slot, copy, n);
}

}  // namespace

// ---- decoders ----------------------------------------------------------------------------------
// The steps every switcher answer takes after its decode walk.
static void after_decode(int host, uint8_t* packet, int length) {
  const CmdCtrlSlots& s = CmdCtrlSlots_Get();
  if (s.volAsgn_zvkDscrTallyProcAll) s.volAsgn_zvkDscrTallyProcAll(host, packet, length);
  if (s.checkZvkTallyCommand) s.checkZvkTallyCommand(host, packet, length);
  CmdCtrl_SendFilteredMenuMsg(host, packet, length);
}

int zvkCmd_decodeVUR2(int host, int length, uint8_t* packet) {
  if (!packet || length <= 0) return 1;
  // The walk starts at byte 2, behind the id and one length byte; the ROV3 walk starts at 3
  // because its length takes two.
  zvkCmd_decode(PktView(packet, static_cast<size_t>(length)), 2, ZvkcTbl, kZvkModeStore, ZvkFlag_TallyUnit(host),
                ZvkBuf_TallyUnit(host));
  after_decode(host, packet, length);
  return 1;
}

int zvkCmd_decodeROV3(int host, int length, uint8_t* packet, uint8_t* follow_up) {
  if (!packet || length <= 0) return 1;
  zvkXCmd_decode(PktView(packet, static_cast<size_t>(length)), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(host),
                 ZvkXBuf_TallyUnit(host), follow_up);
  after_decode(host, packet, length);
  return 1;
}

int check_endian(uint8_t* packet, int remaining) {
  if (!packet || remaining < 3 || packet[2] != 0) return 0;
  const int be = packet[1] * 256 + 3;  // byte 2 is 0
  const int le = packet[1] + 3;
  // Example: 0A 05 00 with 8 bytes remaining. Big-endian that is 5 * 256 + 3 = 1283 bytes, which
  // does not fit; turned round it is 5 + 3 = 8, which ends exactly with the bytes, so the length
  // is exchanged.
  if (be <= remaining || le > remaining) return 0;
  // The short form must end where the bytes end or where another packet begins.
  if (le < remaining && !known_pid(packet[le])) return 0;
  flog_hexdump("[cmderr]", packet, le);
  std::swap(packet[1], packet[2]);
  return 1;
}

// ---- switcher half ------------------------------------------------------------------------------
void CmdCtrl_DispatchHost(int host) {
  if (!duvApl_checkHost(host)) return;
  const int len = DuvApl_RecvLen[host].load(std::memory_order_acquire);
  if (len <= 0) return;
  uint8_t* buf = DuvApl_RecvBuf[host];
  const int total = std::min(len, static_cast<int>(kDuvRecvBufBytes));
  for (int off = 0; off < total;) {
    uint8_t* p = buf + off;
    const int rest = total - off;
    const uint8_t pid = p[0];
    // pid was read before this, so the size and the switch still go by the original id, while the
    // decoder and the observer find 0xFF in byte 0. A packet corrected here lies whole within rest
    // and so is not carried over.
    if ((pid == kPidRov3 || pid == kPid4) && check_endian(p, rest)) p[0] = 0xFF;  // its length came turned round
    const int size = packet_size_of(pid, p, rest);
    // 0 means the header is incomplete, more than rest that the body is. When the tail is carried,
    // the return skips the store of 0 below and leaves the length as the carry set it; otherwise
    // the rest is dropped and the buffer given up.
    if (size == 0 || size > rest) {
      // The packet's end is still on its way.
      if (duvApl_CarryRecvTail(host, off, rest)) return;
      char name[kDuvHostNameBytes];
      flog_err("cmd", "%s: packet of %d bytes from %s cannot be completed, %d bytes dropped\n",
               "cmd_ctrl_recv_tally", size, duvApl_getHostName(host, name, sizeof name), rest);
      break;
    }
    switch (pid) {
      case kPidKfp:
        decode_kfp(host, p, size);
        break;
      case kPidVur2:
        // Byte 0 doubles as the "follow-up present" flag, since a protocol id is not 0. Without
        // the reset, a follow-up left by an earlier packet would be decoded again.
        DuvApl_TallyChangeSspData[0] = 0;
        zvkCmd_decodeVUR2(host, size, p);
        if (DuvApl_TallyChangeSspData[0] != 0) {
          PktView f = follow_up_view();
          // The null buffer gives this decode nowhere to write a further follow-up, so the packet
          // it is reading is not overwritten through that argument.
          zvkCmd_decodeROV3(host, static_cast<int>(f.size()), DuvApl_TallyChangeSspData, nullptr);
        }
        break;
      case kPidSdp:
        decode_sdp(host, p, size);
        break;
      case kPidRov3:
        DuvApl_TallyChangeSspData[0] = 0;
        zvkCmd_decodeROV3(host, size, p, DuvApl_TallyChangeSspData);
        if (DuvApl_TallyChangeSspData[0] != 0) {
          PktView f = follow_up_view();
          zvkCmd_decodeVUR2(host, static_cast<int>(f.size()), DuvApl_TallyChangeSspData);
        }
        break;
      case kPid4:
        break;
      default:
        flog_err("cmd", "%s: protocol id [%x]\n", "cmd_ctrl_recv_tally_sub_pid", pid);
        break;
    }
    if (CmdCtrlRecvObserver f = g_recv_observer.load(std::memory_order_acquire)) f(host, p, size);
    duvApl_print(host, p, size, -1);
    off += size;
  }
  // Must come last: 0 marks the buffer as consumed, and the release order keeps the reads and
  // in-place changes above ahead of it for a thread that loads the length with acquire.
  DuvApl_RecvLen[host].store(0, std::memory_order_release);
}

void CmdCtrl_SetRecvObserverForTest(CmdCtrlRecvObserver observer) {
  g_recv_observer.store(observer, std::memory_order_release);
}

// The flush follows both hosts, so their SDP answers can share one menu message and do not wait
// for the next pass. Liveness follows the DCU dispatch, so frames taken in this pass count before
// a DCU is judged lost.
void CmdCtrl_DispatchTally() {
  CmdCtrl_DispatchHost(1);
  CmdCtrl_DispatchHost(2);
  CmdCtrl_DispatchDcu();
  cmdTask_packedSend();
  CmdCtrl_DcuLiveness();
}

// ---- menu pack ----------------------------------------------------------------------------------
CmdTaskCmdBuf* cmdTask_getCmdBuf() { return &cmdTask_p_cmdBuf; }

void cmdTask_clearCmdBuf() { cmdTask_p_cmdBuf.length = 0; }

int cmdTask_nonFilteredMenuSend(int host, const uint8_t* packet, int length) {
  CmdTaskCmdBuf& pack = cmdTask_p_cmdBuf;
  if (!packet || length <= 0) return 0;
  if (length > kMenuPackBytes) {
    flog2("cmd", WARN_PFX "cmdTask_nonFilteredMenuSend: packet of %d bytes from host %d does not fit a menu message\n",
          length, host);
    return 0;
  }
  // The 1 is room for the host byte. With 1243 bytes packed, a 257-byte packet would need 1501, so
  // the pack goes out first. A 1500-byte packet also gets here with an empty pack, where the flush
  // does nothing, and then fits exactly because the first packet has no host byte.
  if (pack.length + length + 1 > kMenuPackBytes) cmdTask_packedSend();
  if (pack.length == 0) {
    pack.host = host;
  } else {
    pack.bytes[pack.length++] = static_cast<uint8_t>(host);
  }
  memcpy(pack.bytes + pack.length, packet, static_cast<size_t>(length));
  pack.length += length;
  return 1;
}

int cmdTask_packedSend() {
  CmdTaskCmdBuf& pack = cmdTask_p_cmdBuf;
  if (pack.length == 0) return 1;
  const int r = cmdTask_sendMenuMess(pack.host, pack.bytes, pack.length);
  // Emptied whatever the send returned: packets of a failed send are not tried again.
  pack.length = 0;
  return r;
}

int cmdTask_sendMenuMess(int host, const uint8_t* bytes, int length) {
  struct {
    long mtype;
    int32_t category, sub_category, host, length;
    uint8_t data[kMenuPackBytes];
  } msg{};
  if (!bytes || length < 0 || length > kMenuPackBytes) return 0;
  msg.mtype = 1;
  msg.category = 2;
  msg.sub_category = 0;
  msg.host = host;
  msg.length = length;
  memcpy(msg.data, bytes, static_cast<size_t>(length));
  // The 16 bytes are the four int32 fields from category to length; mtype stays outside what is
  // sent. With no sender installed the result is -1, against 0 for a refused length.
  auto f = CmdCtrlSlots_Get().MenuIf_SendMsgFromProc;
  // The stream takes the body (category onward).
  return f ? f(&msg.category, 16 + length) : -1;
}
