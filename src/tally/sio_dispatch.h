// The serial editor protocol on the Tally thread: an editor frame from its
// input channel to the command handler that its effect address (EA) and
// CMD1 select, and a reply frame wrapped for this panel's own DCU.
//
// Editor frame: byte count (the bytes that follow), EA, CMD1 (bit 7 set:
// a write), CMD2 or parameters.  Reply packet to the DCU, after the
// protocol byte 5: big-endian count (frame length + 3), device 0x30 or
// 0x31, 0x80 (serial data out), 0x00, the frame.
#pragma once
#include <cstdint>

// A command handler: the frame, its length (count + 1) and the input
// channel 0 to 5.
using SioHandler = void (*)(const uint8_t* frame, int length, int channel);

// Hands the frame of input channel 0 to 5 to its handler: -1 for an empty
// frame (count 0), else 0.  A frame no handler takes is logged ("CMD
// err") unless its CMD1 is 0xFF; a frame whose length is not its count + 1
// is logged and dropped.
int notifySioInput(const uint8_t* frame, int length, int channel);
// Wraps a reply frame of 1 to 255 bytes and posts it to the reply target
// pair of input channel 0 to 3 (pair channel + 4), or of reply index 0 or
// 1 (pair index + 4): the length when queued, else 0.
int addDcuOutputData(int channel, const uint8_t* frame, int length);
int addSioOutputData(int index, const uint8_t* frame, int length);
// A handler's reply to input channel 0 to 5: channels 4 and 5 through
// addSioOutputData(channel - 4), the others through addDcuOutputData.
int sioReply(int channel, const uint8_t* frame, int length);

// Tests: every frame that finds a handler goes to `recorder` instead, with
// the handler it would have reached (null: to the handlers again).
using SioRecorder = void (*)(SioHandler handler, const uint8_t* frame, int length, int channel);
void notifySio_RecordForTest(SioRecorder recorder);
