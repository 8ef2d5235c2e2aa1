/*
 * Keeps the single slot table that installers and tallies share.
 */
#include "pnu_x_xpt_tly/tly_links.h"

namespace {
XptTlyLinks g_links;
}

XptTlyLinks& XptTly_Links() { return g_links; }
// Empties all slots in place; held references stay valid.
void XptTly_LinksResetForTest() { g_links = XptTlyLinks{}; }
