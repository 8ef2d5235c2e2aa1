// The switcher keyframe engine mirror's answer decoder: on "Cmd Handler"
// each keyframe packet of a switcher host is written into that unit's
// record (receive buffers, receive maps, request flags, label requests),
// the answered read leaves the L send list and the menu display is told
// what changed.  Reads only the `length` bytes received.
#pragma once
#include <cstdint>

void TLKF_ZvkCmdDecode(int host, const uint8_t* packet, int length);
// True when two keyframe times differ in frames, seconds, minutes or
// hours bits 0..6 (the change mark aside).
bool chkZvkCurrentTime(const uint8_t stored[4], const uint8_t received[4]);
