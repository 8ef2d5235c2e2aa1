/*
 * Holds the shared call slots; resetting empties every slot again.
 */
#include "pnu_x_tky/tky_links.h"

namespace {
TkyLinks g_links;
}

TkyLinks& Tky_Links() { return g_links; }
void Tky_ResetLinks() { g_links = TkyLinks{}; }
