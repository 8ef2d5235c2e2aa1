// ME assign, enable and operation items: registration and what the
// block model, crosspoint control and tallies call.
#pragma once
#include <cstdint>

struct _LgBlockConvData;

void PnlStup_RegisterMeItems();

// Stores a line's ME (and its line default in the block model) and marks
// the line for the menu.
void pnlStup_MeAssingSetMe(int line, int me);
// First line 0..14 carrying the ME; -1 when none.
int pnlStup_MeAssign_queryLine(int me);
// True when the record's line is a sub half and its ME runs in program 2.
bool pnlStup_GetMp2Assign(const struct _LgBlockConvData* record);
// The line's main/sub byte while ME 0..5 is in program-out mode 4; else 0.
int pnlStup_GetMeAssignMainSub(int me, int line);
// Stores 0, 1, 2 or 255 as a line's main/sub byte (no flag).
void pnlStup_SetMeAssignMainSub(int line, int value);
// Rebuilds the remembered main/sub value of each ME from the stored lines.
void pnlStup_setLocalValue();
int pnlStup_Mp2MainSubRemembered(int me);
// Operation position 1..11 -> ME operation row; 0 otherwise.
int pnlStup_MeOperation_MeCVT(int position);
