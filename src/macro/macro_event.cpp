// Macro events of the crosspoint rows and the attach set mode.
#include "macro/macro_event.h"

#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_rowstate.h"

namespace {
int g_attach_set_mode = 0;
}  // namespace

void MacroAttachSetModeSet(int mode) {
  g_attach_set_mode = mode;
  if (mode != 0)
    Inhibit_ResetStatus(kInhibitSetting);
  else
    Pnlmain_SetPrePost_Sel_Check(0);
}

int MacroAttachSetModeGet() { return g_attach_set_mode == 6 ? 1 : g_attach_set_mode; }

void MacroEventCmdSetXptPadPage(int set, int b) {
  // Nothing records or attaches: the event runs at once.
  MacroCmdGen_XptPadPage(set, b);
}

void Macro_ResetForTest() { g_attach_set_mode = 0; }

void Macro_InstallHooks() {
  XptLinks& x = Xpt_Links();
  x.MacroAttachSetModeSet = MacroAttachSetModeSet;
  x.MacroAttachSetModeGet = MacroAttachSetModeGet;
  x.MacroEventCmdSetXptPadPage = MacroEventCmdSetXptPadPage;
}
