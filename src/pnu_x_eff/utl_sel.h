// Selection state of the utility module that other modules read: the
// selected utility button, the selected key bus utility button and the
// bank of the last utility recall.  Written by the utility handlers and
// the macro replay on "Panel Main", read by the tallies on "Panel
// Status"; each value is one aligned integer, read and written without a
// lock.
#pragma once

// Selected utility button (bank x 24 + key) as an unsigned 16-bit value;
// 0xFFFF none.
int Pnlmain_GetUTL_SEL_BUTTON_NO();
void Pnlmain_SetUTL_SEL_BUTTON_NO(int button);
// Clears the selection only while it still names `button` (a press
// stored in between survives); true when cleared.
bool Pnlmain_ClearUTL_SEL_BUTTON_NO_If(int button);
// Selected key bus utility button (bank x 36 + button); -1 none.
int Pnlmain_GetKEY_BUS_UITL_SEL_NO();
void Pnlmain_SetKEY_BUS_UITL_SEL_NO(int button);
// Bank of the last utility recall.
void Pnlmain_SetBankButton(int bank);
int Pnlmain_GetBankButton();

// Every value back to its start (-1, -1, 0).
void UtlSel_Init();
