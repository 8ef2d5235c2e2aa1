/*
 * Keeps the one shared slot table, initially empty, and the null-tested calls through which an
 * empty slot yields its neutral answer.
 */
#include "lgblock/lgblock_slots.h"

namespace {
LgNeighbours g_neighbours;
}

LgNeighbours& LgBlock_Neighbours() { return g_neighbours; }

int LgN_int(int (*fn)(int), int arg, int absent) { return fn ? fn(arg) : absent; }
void LgN_call(void (*fn)(int), int arg) {
  if (fn) fn(arg);
}
void LgN_call(void (*fn)()) {
  if (fn) fn();
}

void LgBlock_NeighboursResetForTest() { g_neighbours = LgNeighbours{}; }
