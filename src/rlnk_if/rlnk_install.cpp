#include "rlnk_if/rlnk_install.h"

#include "rlnk_if/rlnk_if.h"
#include "setup/setup_links.h"

void Rlnk_InstallHooks() {
  SetupLinks& st = SetupLinks_Get();
  st.rtrCtrlMenu_SetDstBtnFlag = rtrCtrlMenu_SetDstBtnFlag;
  st.rtrCtrlMenu_SetSrcLstFlag = rtrCtrlMenu_SetSrcLstFlag;
  st.rtrCtrlMenu_SetSrcBtnFlag = rtrCtrlMenu_SetSrcBtnFlag;
}
