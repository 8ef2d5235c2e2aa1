// Clean-up of macro attachments when the setup gives a button another
// function or a crosspoint another source: the attachments recorded with
// the old function no longer describe what the button does.
#pragma once
#include <cstdint>

// Top-menu preference (kind 0, n 0..15) or utility button (kind 1, n
// 0..479): its UtilityButton, StartTc, Play, Cue and Stop attachments.
void utility_attch_del_cmd(int kind, int n);
// Key-bus utility button n (0..359) on every ME crosspoint block.
void utility_attch_del_cmd_KeyBusUtil_pnu_x(int n);
// Every preference, utility and key-bus utility entry whose mode or
// parameter differs between two engineering setups.
void utility_tbl_attch_del_cmd(const uint8_t* new_eng, const uint8_t* old_eng);

// Transition buttons: key auto transition (5) or key cut (6) of a key
// parameter on a device tag; the same for the buttons of assignment
// groups 3 and 4/5.
void pnu_x_macro_attach_trans_button_assign_dele(int me, int param, uint32_t tag, int event);
void pnu_x_MacroAttachTransButtonAssign3Dele(int me, int param, int button, int event);
void pnu_x_MacroAttachTransButtonAssign45Dele(int me, int param, int button, int event);
// The event {2, effect, 0} of each half of the ME on a standard transition
// button, and its named forms.
void pnu_x_MacroAttachEventTransCommonDele(int me, int button, int event);
void pnu_x_MacroAttachEventTransTypeDele(int me, int button);
void pnu_x_MacroAttachEventPtnLimitDele(int me, int button);
void pnu_x_MacroAttachEventNextTransDele(int me, int button);
void pnu_x_MacroAttachEventAttrDele(int me, int button);
void pnu_x_MacroAttachEventCUTDele(int me, int button);
// A device transport event {1} of a standard transition button.
void pnu_x_MacroAttachEventPlayDele(int me, int button, int event);

// Crosspoint source change at a table position: the attachments of the
// crosspoint on every row and AUX bus using the table.
void MacroAttachRegSearchDel(int table, int position, int source, int video_key);
void MacroAttachRegSearchDelMe(int row, int position, int source, int video_key);
void MacroAttachRegSearchDelAuxBusId(int bus_id, int position, int source, int video_key);

// What the clean-up calls in the top menu, not built here.
struct MacroCleanLinks {
  // Top-menu button of a function (-1 none) and its device tag.  Empty:
  // no button.
  int (*devAct_getTopMenuFuncToBtnId)(int function) = nullptr;
  uint32_t (*devAct_getTopMenuBtnTag)(int button) = nullptr;
};
MacroCleanLinks& MacroClean_Links();

void MacroClean_InstallHooks();
void MacroClean_ResetForTest();
