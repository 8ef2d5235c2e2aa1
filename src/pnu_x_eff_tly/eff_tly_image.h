// Read access of the effect module tallies to the ME transition items of
// either switcher unit's status image (unit 2 in dual control) and to the
// system transition setup items.  Every reader checks its indexes and
// gives null or the default outside them; the images are read without
// locks (one element is rewritten in place by one copy).
#pragma once
#include <cstddef>
#include <cstdint>

// Element `index` of ME item `code` (and sub-command `sub` when it is not
// negative) of ME 0..5 in the image of unit 1 or 2, or null.
const uint8_t* effImg_MeElement(int unit, int me, uint8_t code, int sub, int index, size_t* size);
// The same by a path of sub-commands under `code` (`n` of them).
const uint8_t* effImg_MePath(int unit, int me, uint8_t code, const uint8_t* path, int n, int index, size_t* size);
// Byte `at` of that element, `dflt` outside it.
int effImg_MeByte(int unit, int me, uint8_t code, int sub, int index, size_t at, int dflt = 0);
// The value byte (the last) of that element, `dflt` outside it.
int effImg_MeValue(int unit, int me, uint8_t code, int sub, int index, int dflt = 0);
// The value byte of element `element` of system transition setup item
// `code` (A1 92), `dflt` outside it.
int effImg_SysTransValue(int unit, uint8_t code, int element, int dflt = 0);
// The transition rate record `record` of ME 0..5 (item 98: three records
// per target, target index = function + 64 x half) as its two rate bytes,
// hundreds in bits 8..11 and tens and units in bits 0..7 as the switcher
// sent them (not checked for BCD); -1 when the image holds no such record.
int effImg_TransRate(int unit, int me, int record);
// The rate kind of key 0..7 of ME 0..5: the key's transition main/sub key
// id (ME item 9E 00) when the ME's key rates follow the key id (system
// transition setup item 04 = 1), else 0.  An id above 2 would address the
// next target's record and gives 0.
int effImg_KeyRateKind(int unit, int me, int key);
// The rate the ten-key's rate entry adjusts: target `key_code` (0 the ME,
// 32..39 keys 1..8) of half `set` of ME 0..5, the key's own rate (the
// target's next record) when `alternative` is not 0, as three BCD digits
// of frames; 0 when the image holds no such record or its bytes are not BCD.
int effImg_AutoTransRateBcd(int unit, int me, int set, int key_code, int alternative);
