// Macro commands (general messages of sub-type 17): attachments, on-line
// editing of a macro register, event text, and running macros, menu
// macros, frame-memory clips and single events.  Requests are decoded at
// once; answers go out at the next encode pass, in table-row order.
#pragma once
#include <cstdint>

constexpr int kPnlMacroCmdRows = 25;

int pnlMacroCmd_decode(int length, const uint8_t* data);
// One encode pass (once per field).
void pnlMacroCmd_encode();

// Row code (0x8000..0x8018); rows above 24 are reported and give
// 4,294,967,295.
uint32_t Get_PnlMacroCmdTbl_cmd(int row);
void Run_PnlMacroCmdTbl_encfunc(int row, int code);
// Schedules row 0..24 for the next encode pass.
void PnlMacroCmd_SetFlag(int row);
uint64_t PnlMacroCmd_GetFlag();

// Work modify status: bit 0 event 0, bit 1 the chosen range, bit 2 all
// events changed.
int Get_PnlMacroCmd_Crnt_WK_Modify_Status();
void Set_PnlMacroCmd_Crnt_WK_Modify_Status(int value);
void Or_PnlMacroCmd_Crnt_WK_Modify_Status(int bits);

// Notifications of the timeline and the macro engine.
int pnlMacroCmd_Crnt_Edit_Recall(int reg);
void pnlMacroCmd_Crnt_Reg_Info_CURKF(int event);
void pnlMacroCmd_Crnt_Reg_Info_KFSUM(int region, int count);
void MacroOnLine_KfNumSend();
// The same with the current event and the event count already known.
void MacroOnLine_KfNumSendCount(int current, int count);

// Direct senders.
void pnlMacroCmd_sendAttachAllClear();
void pnlMacroCmd_encMenuMacroRun(int number);
void pnlMacroCmd_sndXptAttachMode(int mode);

// The on-line edit state as the menu sees it (debug and tests).
struct PnlMacroCmdView {
  int attach_block, edit_register, edit_mode, current_event, event_count;
  int range_from, range_to, auto_insert, region, insert_enable;
};
PnlMacroCmdView PnlMacroCmd_View();
// The macro engine's share of the edit state.
void PnlMacroCmd_SetEdit(int edit_mode, int current_event, int event_count);
// The first and last event of the last change of the edited macro.
void PnlMacroCmd_SetChange(int from, int to);

// The ten-key range entry the menu's event range, the macro ALL key and
// the macro event operations share (the panel work buffer's, or the
// codec's own record on a panel without keyframe engine).
struct PnlTkyRange_t;
void PnlMacroCmd_GetTenKeyRange(PnlTkyRange_t* out);
void PnlMacroCmd_PutTenKeyRange(const PnlTkyRange_t& in);

// The on-line edit state as the macro engine's menu interface starts it:
// no attach block (173), no edit register reported yet (-1), insert
// enable 1, everything else and the event data requests cleared.
void PnlMacroCmd_OnLineInit();

void PnlMacroCmd_InstallHooks();
void PnlMacroCmd_ResetForTest();
