/*
 * Holds the single shared slot table, created empty on first use.
 */
#include "pnu_x_xpt/xpt_links.h"

XptLinks& Xpt_Links() {
  static XptLinks links;
  return links;
}
void Xpt_LinksResetForTest() { Xpt_Links() = XptLinks{}; }
