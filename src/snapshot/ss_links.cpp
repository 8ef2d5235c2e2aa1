#include "snapshot/ss_links.h"

#include "duv_apl/duv_apl.h"
#include "pnlmain/pnlmain_send.h"
#include "setup/setup_system.h"

namespace {
SnapshotLinks Defaults() {
  SnapshotLinks l;
  l.duvApl_send = duvApl_send;
  l.duvApl_checkHost = duvApl_checkHost;
  l.pnlMain_sendMessPID = pnlMain_sendMessPID;
  l.pnlStup_getSimulMode = pnlStup_getSimulMode;
  return l;
}
}  // namespace

SnapshotLinks& Snapshot_Links() {
  static SnapshotLinks links = Defaults();
  return links;
}

void Snapshot_ResetLinks() { Snapshot_Links() = Defaults(); }
