// Read access of the crosspoint tallies to the switcher status images
// and the engineering setup.  Every reader checks its indexes and gives
// null or a neutral value outside them; the images are read without
// locks (one element is rewritten in place by one copy).
#pragma once
#include "common/overrep.h"
#include <cstddef>
#include <atomic>
#include <cstdint>

struct ZVK_CMD_TBL;

// ---- ROV3 images ----
// A ROV3 item found by its path: where its first element sits in a unit
// image and its command-table leaf (null when the path names no leaf).
struct TlyRov3Item {
  size_t offset = 0;
  const ZVK_CMD_TBL* leaf = nullptr;
};
// The item reached from the ROV3 root by the `depth` codes of `path`
// (group, command, sub-commands).
TlyRov3Item tlyImg_Rov3Find(const uint8_t* path, int depth);
// Element `index` of `item` in the unit image `image` and its size, or null.
const uint8_t* tlyImg_ItemElement(const uint8_t* image, const TlyRov3Item& item, int index, size_t* size);
uint8_t* tlyImg_ItemElement(uint8_t* image, const TlyRov3Item& item, int index, size_t* size);
// Pair information of pair 1..300 (system 0xB0) in the unit image
// `image`: kind and primitive code of half 0 or 1.  False outside the
// ranges and for a pair whose information never arrived.
bool tlyImg_PairInfo(const uint8_t* image, int pair, int half, int* kind, uint16_t* code);

// ---- ROV3 image of switcher unit 1 ----
// The two data bytes of bus `bus` 0..23 of ME 0..5 (command 0x80), or null.
const uint8_t* tlyImg_MeBusEntry(int me, int bus);
// Pair information of pair 1..300 (system 0xB0): kind and primitive code
// of half 0 or 1.  False outside the ranges.
bool tlyImg_PairInfo(int pair, int half, int* kind, uint16_t* code);
// Name text of panel primitive 0..881 (system 0xB5) and its room in the
// image (16 bytes, not always terminated), or null.
const char* tlyImg_PrimName(int prim, size_t* room);
// Colour byte of panel primitive 0..881 (system 0xB9), 0 outside.
int tlyImg_PrimColor(int prim);
// Key type (key command 0xE1 item 0x01) of key 0..7 of ME 0..5, 0 outside.
int tlyImg_KeyType(int me, int key);
// Element `index` of a ROV3 system item (group 0xA1 command `code`), or null.
const uint8_t* tlyImg_SysElement(uint8_t code, int index, size_t* size);
// Element `index` of the ROV3 item under `group` reached by `code` and,
// when `sub` is not negative, by sub-command `sub`; or null.
const uint8_t* tlyImg_Rov3Element(uint8_t group, uint8_t code, int sub, int index, size_t* size);
// Element `index` of the item under `group` reached by the `n` codes of
// `path` in the ROV3 image of switcher unit 1 or 2 (unit 2 in dual
// control), or null.
const uint8_t* tlyImg_Rov3PathElement(int unit, uint8_t group, const uint8_t* path, int n, int index, size_t* size);

// ---- VUR2 image of switcher unit 1 ----
// Element `index` of the item reached by the answer path, or null.
const uint8_t* tlyImg_Vur2Element(const uint8_t* path, int path_len, int index, size_t* size);

// ---- SDP image of the DME slots ----
// The crosspoint entry (0xB0 sub-command 0..3) of DME channel 0..7 of
// DME slot 3..6, or null.
const uint8_t* tlyImg_QdeXptEntry(int slot, int channel, int sub);
// The crosspoint hold byte (user setup item 0x90 of group 0x92, byte 5)
// of DME channel 0..7 of DME slot 3..6; 0 outside.
int tlyImg_QdeXptHold(int slot, int channel);

// ---- engineering setup ----
// The buffer stretch of engineering item `code` and its size; null when
// the setup is not mapped or the code has no row.
const uint8_t* tlyStup_Item(uint16_t code, size_t* size);
// Byte `index` of an item, `dflt` outside it.
int tlyStup_Byte(uint16_t code, size_t index, int dflt = 0);
// 16-bit word `index` of an item (host order), `dflt` outside it.
int tlyStup_Word(uint16_t code, size_t index, int dflt = 0);
// The glow level of unlit lamps: 1 while the panel glow item is on.
int tlyStup_GlowLevel();

// ---- reports ----
// An accessor's bad argument: "#ERR#" line under the tag "pnls" and its
// syslog copy for the first 10 reports of each counter, a debug copy
// under "over" while the echo switch is on.
using TlyOverCounter = OverCounter;
void TlyOver_Report(TlyOverCounter& counter, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
