/*
 * Keeps numbered on/off flags in an array of 32-bit words that the caller owns, with flag i at bit
 * i % 32 of word i / 32. Init binds the array and zeroes it, and must come before the other calls.
 * Single-flag calls check the index first, while the whole-map calls walk the words up to count.
 */
#include "common/utl.h"

namespace {
bool in_range(const UTL_MultiBitMap* map, int i) {
  // A negative index counts as too large.
  return static_cast<unsigned>(i) < 32u * static_cast<unsigned>(map->count > 0 ? map->count : 0);
}
int shorter(const UTL_MultiBitMap* a, const UTL_MultiBitMap* b) { return a->count < b->count ? a->count : b->count; }
}  // namespace

void UTL_MultiBitMap_init(UTL_MultiBitMap* map, uint32_t* words, int count) {
  map->words = words;
  // A null array gets count 0, so index checks fail and the loops touch no memory.
  map->count = words ? count : 0;
  UTL_MultiBitMap_clear(map);
}

bool UTL_MultiBitMap_set(UTL_MultiBitMap* map, int i, bool on) {
  if (!in_range(map, i)) return false;
  // Flag 37 is bit 5 of word 1.
  uint32_t bit = 1u << (i % 32);
  if (on)
    map->words[i / 32] |= bit;
  else
    map->words[i / 32] &= ~bit;
  return true;
}

bool UTL_MultiBitMap_get(const UTL_MultiBitMap* map, int i) {
  return in_range(map, i) && (map->words[i / 32] >> (i % 32)) & 1u;
}

bool UTL_MultiBitMap_isOnAny(const UTL_MultiBitMap* map) {
  for (int w = 0; w < map->count; ++w)
    if (map->words[w]) return true;
  return false;
}

// True for a map without words, where isOnAny is false.
bool UTL_MultiBitMap_isAll(const UTL_MultiBitMap* map) {
  for (int w = 0; w < map->count; ++w)
    if (map->words[w] != 0xFFFFFFFFu) return false;
  return true;
}

void UTL_MultiBitMap_clear(UTL_MultiBitMap* map) {
  for (int w = 0; w < map->count; ++w) map->words[w] = 0;
}

void UTL_MultiBitMap_setAll(UTL_MultiBitMap* map) {
  for (int w = 0; w < map->count; ++w) map->words[w] = 0xFFFFFFFFu;
}

// Target words past the shorter map keep their values.
void UTL_MultiBitMap_copy(UTL_MultiBitMap* target, const UTL_MultiBitMap* source) {
  for (int w = 0, n = shorter(target, source); w < n; ++w) target->words[w] = source->words[w];
}

void UTL_MultiBitMap_or(UTL_MultiBitMap* target, const UTL_MultiBitMap* source) {
  for (int w = 0, n = shorter(target, source); w < n; ++w) target->words[w] |= source->words[w];
}
