/*
 * Holds the one table of slots, all empty at start.
 */
#include "pnlstatus/pnlstatus_slots.h"

namespace {
PnlStatusLinks g_links;
}

PnlStatusLinks& PnlStatus_Links() { return g_links; }
void PnlStatus_LinksResetForTest() { g_links = PnlStatusLinks{}; }
