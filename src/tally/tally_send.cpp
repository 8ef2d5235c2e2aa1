/*
 * Puts a tally packet on the command queue as a type 1 message with a protocol byte before its
 * data. The senders check kind and target, then queue() checks the size and reports 1 when the
 * message was accepted. In sendMess and sendMess_rov3, target 1 is replaced by what
 * G_Send_Simul_Mode_ck() returns.
 */
#include "tally/tally_send.h"

#include <cstring>

#include "cmd_ctrl/cmd_ctrl.h"
#include "pnlmain_v/vmain_trans.h"

namespace {
constexpr int kQueueMax = 1024;
constexpr uint8_t kVur2 = 3, kDcu = 5, kRov3 = 10;

int queue(int category, int target, uint8_t protocol, const uint8_t* data, int length) {
  // The protocol byte takes one place, so at most 1023 data bytes fit. Length 0 is allowed and
  // sends the protocol byte alone.
  if (length < 0 || length + 1 > kQueueMax || (length > 0 && !data) || CmdCtrlMsgq_GetId() < 0) return 0;
  CmdCtrlMsg m{};
  m.type = 1;
  m.category = category;
  m.sub_category = 0;
  m.target = target;
  m.length = length + 1;
  m.data[0] = protocol;
  if (length > 0) std::memcpy(m.data + 1, data, static_cast<size_t>(length));
  return CmdCtrlMsgq_Send(&m, static_cast<size_t>(m.length) + 16, 0) == 0 ? 1 : 0;
}
}  // namespace

int sendMess(int target, int kind, const uint8_t* data, int length) {
  if (kind == 2 && (target == 1 || target == 2))
    return queue(2, target == 1 ? G_Send_Simul_Mode_ck() : target, kVur2, data, length);
  if (kind == 8 && target >= 1 && target <= 4) return queue(8, target, kDcu, data, length);
  return 0;
}

int sendMess_rov3(int target, int kind, const uint8_t* data, int length) {
  if (kind != 2 || (target != 1 && target != 2)) return 0;
  return queue(2, target == 1 ? G_Send_Simul_Mode_ck() : 2, kRov3, data, length);
}

int sendMess_rov3_host(int host, const uint8_t* data, int length) {
  if (host != 1 && host != 2) return 0;
  return queue(2, host, kRov3, data, length);
}

int tally_msgq_send_rov3_cmd_setup(int code, int output, const uint8_t data[3]) {
  // After the ROV3 protocol byte: 05 00 A1, the kind, the output, two data bytes.
  uint8_t packet[7] = {0x05, 0x00, 0xA1, 0, static_cast<uint8_t>(output - 1), 0, 0};
  if (code > 80) {
    if (data[1] == 0 && data[2] == 0) return 0;
    // The two bytes go out swapped: data {x, 0x12, 0x34} for output 5 gives 05 00 A1 B3 04 34 12.
    packet[3] = 0xB3, packet[5] = data[2], packet[6] = data[1];
  } else {
    if (data[0] == 0) return 0;
    packet[3] = 0xB4, packet[5] = data[0], packet[6] = data[2];
  }
  // 1 only when the assignment was queued: the serial editor's write
  // must not be told a lost assignment went out.
  return queue(2, 1, kRov3, packet, sizeof packet);
}
