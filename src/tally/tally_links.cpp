/*
 * Holds the one hook table that all callers share by reference.
 */
#include "tally/tally_links.h"

namespace {
TallyLinks g_links;
}

TallyLinks& Tally_Links() { return g_links; }
void Tally_LinksResetForTest() { g_links = TallyLinks{}; }
