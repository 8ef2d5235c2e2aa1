// Frame format of the module link (panel <-> module controllers).
//
//   0  STX 0x02 0xFD
//   2  sequence (per-line counter of the sender)
//   4  length = frame size - 8 (class, command and payload)
//   6  class 0x3000 / 0x3001 (every frame this side sends: 0x3001)
//   8  command
//  10  payload (length - 4 bytes)
//  -2  ETX 0x03 0xFC
// All multi-byte fields are big-endian.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t PMP_STX = 0x02FD;
constexpr uint16_t PMP_ETX = 0x03FC;
constexpr uint16_t PMP_CLASS_REQ = 0x3000;
constexpr uint16_t PMP_CLASS_RES = 0x3001;

constexpr uint16_t PMP_CID_DATA_REQ = 0x0001;
constexpr uint16_t PMP_CID_INPUT_DATA = 0x8000;
constexpr uint16_t PMP_CID_DEVICE_DATA = 0x8001;
constexpr uint16_t PMP_CID_VD = 0x8002;
constexpr uint16_t PMP_CID_CONFIG_WR = 0x8003;
constexpr uint16_t PMP_CID_USER_COLOR = 0x8004;
constexpr uint16_t PMP_CID_LINE_ADDRESSED = 0x8010;  // routed by payload byte 0 like 0x8001
constexpr uint16_t PMP_CID_SELFDIAG = 0x8031;

constexpr int PMP_OFS_SEQ = 2;
constexpr int PMP_OFS_LEN = 4;
constexpr int PMP_OFS_CLASS = 6;
constexpr int PMP_OFS_CMD = 8;
constexpr int PMP_OFS_PAYLOAD = 10;
constexpr int PMP_FRAME_MIN = 8;       // length 0
constexpr int PMP_FRAME_OVERHEAD = 12; // header with command + ETX
constexpr int PMP_LINE_ALL = 255;
constexpr int PMP_LINE_MAX = 16;

inline uint16_t PmpPtcl_Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline void PmpPtcl_Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Size of the frame that starts at `bytes`: 0 when more bytes are
// needed, -1 when the bytes are no frame (bad STX or ETX, logged).
int PmpPtcl_GetLength(const uint8_t* bytes, int available);

// The sequence field; 0 for fewer than 6 bytes.
uint16_t PmpPtcl_GetSequence(const uint8_t* frame, int size);

// Fills the header of a frame of `payload_len` payload bytes (class
// 0x3001, sequence 0; STX and ETX included).  Returns the frame size.
int PmpPtcl_SetHeader(uint8_t* frame, uint16_t command, int payload_len);
