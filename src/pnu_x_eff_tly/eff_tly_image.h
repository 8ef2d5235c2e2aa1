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
