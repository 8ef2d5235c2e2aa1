#include "tally/tally_ident.h"

#include <cstring>
#include <mutex>

#include "duv_apl/duv_apl.h"

std::atomic<uint8_t> tallyZvkIDforName[2] = {255, 255};

namespace {
// The Tally thread and the command handler both re-identify; one at a time.
std::mutex g_mu;
uint8_t g_id[2], g_for_name[2];

void publish() {
  for (int sw = 0; sw < 2; ++sw) {
    tallyZvkID[sw] = g_id[sw];
    tallyZvkIDforName[sw] = g_for_name[sw];
  }
}
}  // namespace

void tally_ZvkKind_checkZVK(int host, int index) {
  char unit[kDuvHostNameBytes];
  duvApl_getUnit(host, unit, sizeof unit);
  int sw;
  if (std::strcmp(unit, "L001") == 0)
    sw = 0;
  else if (std::strcmp(unit, "L002") == 0)
    sw = 1;
  else
    return;
  const int64_t state = duvApl_getHostStatus(host);
  if (state == DUV_HOST_ACTIVE) g_id[sw] = static_cast<uint8_t>(index);
  if (state == DUV_HOST_ACTIVE || state == DUV_HOST_WAITING) g_for_name[sw] = static_cast<uint8_t>(index);
}

void tally_ZvkKind_check() {
  // Worked out aside and stored at the end, so that a reader on another
  // thread never sees the passing "none".
  std::lock_guard<std::mutex> lk(g_mu);
  g_id[0] = g_id[1] = g_for_name[0] = g_for_name[1] = 255;
  char name[kDuvHostNameBytes];
  if (std::strncmp(duvApl_getHostName(1, name, sizeof name), "SWR", 3) == 0) {
    tally_ZvkKind_checkZVK(1, 0);
    tally_ZvkKind_checkZVK(2, 1);
  }
  publish();
  SwerValidityCheck(0);
}

void tally_ZvkKind_DuvSwap_check() {
  std::lock_guard<std::mutex> lk(g_mu);
  g_id[0] = g_id[1] = g_for_name[0] = g_for_name[1] = 255;
  publish();
  SwerValidityCheck(1);
}
