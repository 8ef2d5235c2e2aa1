/*
 * Holds the single slot table, built empty on first use.
 */
#include "pnlmain_v/vmain_slots.h"

PnlmainVLinks& PnlmainV_Links() {
  static PnlmainVLinks links;
  return links;
}

void PnlmainV_LinksResetForTest() { PnlmainV_Links() = PnlmainVLinks{}; }
