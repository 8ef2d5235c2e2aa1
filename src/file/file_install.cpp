#include "file/file_install.h"

#include "common/syshooks.h"
#include "file/file_progress.h"
#include "file/fileif_thread.h"
#include "keyframe/kf_bkgd.h"
#include "snapshot/ss_links.h"

namespace {
int run(int) {
  FileIf_ThreadRun();
  return 0;
}
int halt(int) {
  FileIf_ThreadHalt();
  return 0;
}
}  // namespace

void File_InstallHooks() {
  SysHook_Set(HK_RUN_FILE_IF, run);
  SysHook_Set(HK_HALT_FILE_IF, halt);
  SnapshotLinks& ss = Snapshot_Links();
  ss.fileProgressGetFreeId = fileProgressGetFreeId;
  ss.fileProgressSend = fileProgressSend;
  KfBkgdLinks& kf = KfBkgd_Links();
  kf.fileProgressGetFreeId = fileProgressGetFreeId;
  kf.fileProgressSend = fileProgressSend;
}
