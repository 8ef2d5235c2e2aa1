#include "timeline_dev/tldev_links.h"

TlDevLinks& TlDev_Links() {
  static TlDevLinks links;
  return links;
}
