// Frame cutting and header helpers of the module link.
#include "pmp_if/pmp_ptcl.h"

#include "common/flog.h"

// Cuts received bytes into frames and writes the fixed fields of outgoing ones. A receiver
// advances by each positive PmpPtcl_GetLength result and keeps the remainder on 0.
int PmpPtcl_GetLength(const uint8_t* bytes, int available) {
  if (bytes == nullptr || available < 6) return 0;
  uint16_t stx = PmpPtcl_Get16(bytes);
  if (stx != PMP_STX) {
    flog2("pmp", "stx error, stx=0x%04x\n", stx);
    return -1;
  }
  // A length field of 4 gives 4 + 8 = 12 bytes, a frame without payload.
  int size = PmpPtcl_Get16(bytes + PMP_OFS_LEN) + PMP_FRAME_MIN;
  if (available < size) return 0;
  uint16_t etx = PmpPtcl_Get16(bytes + size - 2);
  if (etx != PMP_ETX) {
    flog2("pmp", "ext error, etx=0x%04x\n", etx);
    return -1;
  }
  return size;
}

uint16_t PmpPtcl_GetSequence(const uint8_t* frame, int size) {
  if (frame == nullptr || size < 6) return 0;
  return PmpPtcl_Get16(frame + PMP_OFS_SEQ);
}

int PmpPtcl_SetHeader(uint8_t* frame, uint16_t command, int payload_len) {
  int size = payload_len + PMP_FRAME_OVERHEAD;
  PmpPtcl_Put16(frame, PMP_STX);
  // pmpSockSend overwrites this with each line's own counter before sending.
  PmpPtcl_Put16(frame + PMP_OFS_SEQ, 0);
  // A 4-byte payload makes size 16 and length 8.
  PmpPtcl_Put16(frame + PMP_OFS_LEN, static_cast<uint16_t>(size - PMP_FRAME_MIN));
  PmpPtcl_Put16(frame + PMP_OFS_CLASS, PMP_CLASS_RES);
  PmpPtcl_Put16(frame + PMP_OFS_CMD, command);
  PmpPtcl_Put16(frame + size - 2, PMP_ETX);
  return size;
}
