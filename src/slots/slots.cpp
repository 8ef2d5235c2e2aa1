// The tables of the slots in this library.
#include "slots/cmd_ctrl_slots.h"
#include "slots/cmdset_slots.h"
#include "slots/pnlcmd_slots.h"

CmdCtrlSlots& CmdCtrlSlots_Get() {
  static CmdCtrlSlots slots;
  return slots;
}

CmdSetSlots& CmdSetSlots_Get() {
  static CmdSetSlots slots;
  return slots;
}

PnlCmdLinks& PnlCmd_Links() {
  static PnlCmdLinks links;
  return links;
}
void PnlCmd_LinksResetForTest() { PnlCmd_Links() = PnlCmdLinks(); }
