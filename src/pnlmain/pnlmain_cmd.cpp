// Processor commands: through the command queue of "Cmd Handler" or
// handed at once to the processor link as urgent packets.
#include <sys/ipc.h>

#include <cstring>

#include "cmd_ctrl/cmd_ctrl.h"
#include "common/flog.h"
#include "common/msgq.h"
#include "duv_apl/duv_apl.h"
#include "pnlmain/pnlmain_log.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"

namespace {

// Length 0 passes even with null data, so a packet made of its id alone can be sent. A negative
// length, one above `max`, or null data with a positive length is logged and refused.
bool data_ok(const char* func, const uint8_t* data, int length, int max) {
  if (length >= 0 && length <= max && (length == 0 || data)) return true;
  flog_err("pnl", "%s : length=%d Over\n", func, length);
  return false;
}

// Queues `length` bytes as one packet: an optional id byte, then `data`.
bool queue_packet(int target, int packet_id, const uint8_t* data, int length) {
  // The id takes one byte of the packet, so the limit for `data` drops by one. With id 10 and 5
  // data bytes, msg.length becomes 6 and the data starts at msg.data[1].
  const int id_bytes = packet_id >= 0 ? 1 : 0;
  if (!data_ok("pnlMain_sendMess", data, length, kPnlSendDataMax - id_bytes)) return false;
  if (length + id_bytes == 0) return false;
  if (CmdCtrlMsgq_GetId() < 0) return false;
  CmdCtrlMsg msg;
  msg.type = 1;
  msg.category = STDMSG_CAT_DUV;
  msg.sub_category = 0;
  msg.target = target;
  msg.length = length + id_bytes;
  if (id_bytes) msg.data[0] = static_cast<uint8_t>(packet_id);
  if (length > 0) memcpy(msg.data + id_bytes, data, static_cast<size_t>(length));
  const int size = kCmdCtrlHeaderBytes + msg.length;
  // Logged before the send, so a command that a full queue refuses has still been offered to the
  // log.
  PnlmainLog_SendCmdCtrl_Put(&msg.category, size);
  // IPC_NOWAIT turns a full queue into false at once instead of blocking the caller.
  return CmdCtrlMsgq_Send(&msg, static_cast<size_t>(size), IPC_NOWAIT) == 0;
}

}  // namespace

int pnlMain_mapTargetME(int target, int simul_mode) { return (simul_mode == 2 && target == 1) ? 128 : target; }

// In mode 2 a single target becomes a pair: PnlmainLog_HostName lists 128, 129 and 130 as SWR1_2,
// DME1_3 and DME2_4. Other targets pass unchanged.
int pnlMain_mapTargetDual(int target, int simul_mode) {
  if (simul_mode != 2) return target;
  switch (target) {
    case 1: return 128;
    case 3: return 129;
    case 4: return 130;
    default: return target;
  }
}

bool pnlMain_sendMess(int target, const uint8_t* data, int length) { return queue_packet(target, -1, data, length); }

bool pnlMain_sendMessPID(int target, int packet_id, const uint8_t* data, int length) {
  // The mask keeps the id at 0 to 255, because queue_packet reads a negative id as "no id byte".
  return queue_packet(target, packet_id & 0xFF, data, length);
}

// True does not prove that a packet was queued, since an inhibited ME gives true as well.
bool pnlMain_sendMessPID_ME(int target, int packet_id, const uint8_t* data, int length, int me) {
  if (me < 0 || me > 5) return false;
  if (PnlL_inh2dis(me) == 1) return true;  // a protected ME takes no command: done
  return pnlMain_sendMessPID(pnlMain_mapTargetME(target, PnlL_simulMode()), packet_id, data, length);
}

bool pnlMain_sendMessPID_Dual(int target, int packet_id, const uint8_t* data, int length) {
  return pnlMain_sendMessPID(pnlMain_mapTargetDual(target, PnlL_simulMode()), packet_id, data, length);
}

// Bypasses the command queue and its log: the packet goes straight to duvApl_send, whose result is
// returned. Refused data gives 0.
int pnlMain_sendMessPID_U(int target, int packet_id, const uint8_t* data, int length) {
  if (!data_ok("pnlMain_sendMessPID_U", data, length, kPnlUrgentPacketMax - 1)) return 0;
  uint8_t packet[kPnlUrgentPacketMax];
  packet[0] = static_cast<uint8_t>(packet_id);
  if (length > 0) memcpy(packet + 1, data, static_cast<size_t>(length));
  return duvApl_send(target, packet, length + 1, 1, 0);
}

int pnlMain_sendMessPID_ME_U(int target, int packet_id, const uint8_t* data, int length, int me) {
  if (me < 0 || me > 5) return 0;
  if (PnlL_inh2dis(me) == 1) return 1;
  return pnlMain_sendMessPID_U(pnlMain_mapTargetME(target, PnlL_simulMode()), packet_id, data, length);
}

int pnlMain_sendMessPID_Dual_U(int target, int packet_id, const uint8_t* data, int length) {
  return pnlMain_sendMessPID_U(pnlMain_mapTargetDual(target, PnlL_simulMode()), packet_id, data, length);
}
