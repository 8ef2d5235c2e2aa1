// Small readers the effect module tallies share (internal to the library):
// the off level, a block's macro-attach list, a node selection, the
// keyframe fader lever, and the fader request to the switcher.
#pragma once
#include <cstdint>

// The off level of a lamp: 1 with the panel glow setup on, else 0.
int effTly_OffLevel();
// The macro-attach device list of `block` (0xFFFF without the macro side).
uint16_t effTly_AttachList(int block);
// True when `path` is selected in the node status of `block`.
bool effTly_Selected(int block, const char* path);
// True when the keyframe fader lever of `block` works ME `me`.
bool effTly_KfLever(int block, int me);
// True when key 0..7 is enabled on ME 0..5 or on its sub half (ME + 6).
bool effTly_KeyEnabled(int me, int key);
// The fader request {0, 5, ME, 0x28, 0, kind, code} to the switcher.
void effTly_FaderRequest(int me, int kind, int code);
