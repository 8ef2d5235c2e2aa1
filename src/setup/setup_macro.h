// Macro items: registration and what the macro engine, the macro pads
// and the crosspoint tallies read.
#pragma once

void PnlStup_RegisterMacroItems();
int pnlStup_GetMacro2ndRecallMode();
int pnlStup_GetMacroAttachedButtonIndicator();
int pnlStup_GetMacroRecallOverride();
// Rebuilds pre and post of every entry that names a type.
void pnlStup_decMcroButtonAssign_SetNewBuf();
// 1: entry 0..5 is answered as {entry, type} (a matching pair takes its
// type); 0: as {entry, 255, pre, post}.
int pnlStup_McroButtonAssignCmd_OldType(int entry);
// Every entry type 0 (pre 0, post 1).
void pnlStup_defaultMcroButtonAssign();
void pnlStup_McroButtonAssign_MainSub2PrePost(int transition_me);
