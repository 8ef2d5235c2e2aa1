// Helpers the keyer handlers share (library-internal).
#pragma once
#include <cstdint>

#include "node/node.h"

namespace keyer {

constexpr int kPush = 0, kRelease = 1, kHold = 2, kDoubleClick = 3;
constexpr uint8_t kCmdKey = 225, kCmdKeyW = 224, kCmdChr = 226, kCmdResize = 227, kCmdSystem = 161;
constexpr uint8_t kDmeLink = 160;

// The press kind of a switch event (-1 without one).
int Press(const LG_EV_MESSAGE* event);
// Device tag of the event (0 without one).
uint32_t Tag(const LG_EV_MESSAGE* event);
// Keyer module 0..3 of the node's block, or -1.
int ModuleOf(const NODE_BODY* node);
// The module of the node when it is not inhibited by the setup, else -1.
int UsableModule(const NODE_BODY* node);
// "@PNU_X_KEYER@KEY@TRA_M" or "...@TRA_S_M" on the block's active path.
bool TransitionMode(const NODE_BODY* node);
bool SubTransitionActive(const NODE_BODY* node);

// Switcher unit 1's status image, for the keyer.  First value byte of the
// main key entry of (ME, command, sub-command, key); 0 outside or before
// the image exists.
int KeyState(int me, uint8_t command, uint8_t sub, int key);
// The first two value bytes of the same entry; 2 when read, else 0.
int KeyStatePair(int me, uint8_t command, uint8_t sub, int key, uint8_t out[2]);
// Resizer state (227/24/0) of a main key.
int ResizerState(int me, int key);
// The show key state (command 146) of a main key.
int ShowKeyState(int me, int key);
// Byte 0 (bits 2 to 7 the ME) and byte 1 (the target) of DME channel
// 0..7 in the allocation status 160/160; false outside.
bool DmeAllocation(int channel, int* me, int* target);
// The half's clip transition state (154/0), next-transition byte (144)
// and transition type (145).
int ClipTransState(int me, int half);
int NextTransByte(int me, int half);
int TransType(int me, int half);

// The last `n` (1 or 2) value bytes of element `index` of ME item
// `command` (the ME's transition items 0x90..0xa8); `n` when read, else 0.
int MeItemTail(int me, uint8_t command, unsigned index, int n, uint8_t* out);

// The last value byte of element `index` of ME item `command`/`sub`
// (the direction items 0x9a, 0x9b, 0x9c, 0xb3); 0 outside.
int MeSubItemLast(int me, uint8_t command, uint8_t sub, unsigned index);
// Writes the last value byte of element `index` of ME item `command`
// (the panel's own fader direction, 0x94); nothing outside.
void MeItemWriteLast(int me, uint8_t command, unsigned index, uint8_t value);
// System transition setup item 4 (independent key transition) or 8
// (preview mode) of an ME; 0 before the image exists.
int SysTransItem(int me, uint8_t item);

// {count, bytes...}: the command with its 16-bit byte count in front,
// handed to the ME sender (protected MEs dropped) or the dual sender.
void SendMe(int me, const uint8_t* bytes, int count);
void SendDual(const uint8_t* bytes, int count);
// The same sent at once (not queued).
void SendMeNow(int me, const uint8_t* bytes, int count);
// Node moves and menu pages.
void Operate(int block, const char* path);
int PageSw(const char* text);

// The module state the other files share.
void Keyer_DispatchReset();
void Keyer_DelegReset();
void Keyer_KnobReset();
void Keyer_FuncReset();
void Keyer_EtcReset();

}  // namespace keyer
