#include "keyframe/kf_install.h"

#include "common/syshooks.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_store.h"
#include "macro/macro_buf.h"
#include "menu_if/pnlcmd_slots.h"
#include "setup/setup_links.h"

namespace {
uint8_t* macro_cells() { return Getp_dtbMacroMain(0, 0); }
int blank_reg(int channel, int kind) {
  KF_ADD_DTB req{-1, 0, -1, static_cast<uint16_t>(kind)};
  return kflGetBlankDtbReg(channel, &req);
}
int blank_work(int channel, int kind) {
  KF_ADD_DTB req{-1, 0, -1, static_cast<uint16_t>(kind)};
  return kflGetBlankDtbWork(channel, &req);
}
}  // namespace

void Keyframe_InstallHooks() {
  SysHook_Set(HK_TICK_PNLBKGD, [](int) {
    pnlBkgd_trig();
    return 0;
  });
  SetupLinks_Get().kfInitRegister = kfInitRegister;
  PnlCmd_Links().kflGetTotalBlankDtbReg = kflGetTotalBlankDtbReg;
  MacroKfLinks& m = Macro_KfLinks();
  m.Getp_dtbMacroMain = macro_cells;
  m.kflGetBlankDtbReg = blank_reg;
  m.kflGetBlankDtbWork = blank_work;
}
