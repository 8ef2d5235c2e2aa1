// Stand-in for a serial editor (edit controller) wired to a serial port
// of a DCU's KE39 board: it builds the editor's frames, hands them to a
// DCU stand-in (dcu_sim.h) to forward to the panel, and reads the frames
// the panel sends back to that port.
//
// Editor frame, both ways: byte count (the bytes that follow), effect
// address EA, CMD1 (bit 7 set: a write), then CMD2 or parameters.  The
// DCU carries it in 30|31 C8 00 frame to the panel and takes the panel's
// frames from 30|31 80 00 frame.
//
// Frames built here:
//   crosspoint write, one-byte code    03 EA CMD1|80 code
//   crosspoint write, two-byte code    04 EA CMD1|80 code_hi code_lo
//   crosspoint read                    02 EA CMD1 (bit 7 clear)
//   serial tally request, 128 sources  03 24 10+kind FF     kind 1-16
//   serial tally request, 256 sources  03 24 50+kind FF
// Serial tally answers decoded here:
//   128 sources  {n + 5, 24, CMD1, FF, p1, p0, data}: bit 7 of p1 stands
//                for map byte 15 ... bit 0 of p0 for map byte 0; the n
//                non-zero map bytes follow from byte 15 down to byte 0
//   256 sources  {n + 7, 24, CMD1, FF, p3, p2, p1, p0, data}: the same
//                over map bytes 31 down to 0
// (CMD1 0xD1-0xE0, bit 6 set, is the 256-source form.)
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dcu_sim.h"

namespace dcusim {

Bytes SioFrame(uint8_t ea, uint8_t cmd1, const Bytes& rest = {});
Bytes HjnXptWrite(uint8_t ea, uint8_t cmd1, uint8_t code);
Bytes Hjn2XptWrite(uint8_t ea, uint8_t cmd1, uint16_t code);
Bytes XptRead(uint8_t ea, uint8_t cmd1);
Bytes TallyRequest(int kind);
Bytes TallyRequest256(int kind);

// One editor frame: false unless count + 1 is the size and EA and CMD1
// are there.
struct SioReply {
  uint8_t ea = 0, cmd1 = 0;
  Bytes rest;  // after CMD1
};
bool ParseSioFrame(const uint8_t* p, size_t n, SioReply* out);

// A serial tally answer: false when the frame is not one (EA 24, byte 3
// FF, presence bytes and as many data bytes as they have set bits).
struct TallyAnswer {
  uint8_t cmd1 = 0;
  int sources = 0;    // 128 or 256
  uint8_t map[32] = {};  // map byte i at map[i] (16 used for 128 sources)
};
bool DecodeTallyAnswer(const Bytes& frame, TallyAnswer* out);

class Editor {
 public:
  // The editor on port `device` (0x30 or 0x31) of the DCU stand-in.
  Editor(Dcu& dcu, uint8_t device) : dcu_(dcu), device_(device) {}
  void Send(const Bytes& frame) { dcu_.SendSerialIn(device_, frame); }
  // Frames the panel sent to this port so far.
  std::vector<Bytes> Replies() const { return dcu_.SerialOut(device_); }
  // Pumps the DCU until more than `count` replies arrived; true then.
  bool WaitReplies(size_t count, int timeout_ms = 10000);

 private:
  Dcu& dcu_;
  uint8_t device_;
};

}  // namespace dcusim
