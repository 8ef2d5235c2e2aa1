// The menu commands of the shot box (general messages of sub-type 13) and
// of the master snapshot and master effect (sub-type 15, ID 0 and 1):
// label, attribute, contents, key-snapshot contents, recall, current
// register and the block edits.  Each processor is built on first use and
// kept; the tally requests queue the answer of one register.
#pragma once
class Menu_IDRegCmdProc;

class Menu_CmdProc;

Menu_CmdProc* SB_ShotBoxLabelCmd_initCmdProc();        // 0
Menu_CmdProc* SB_ShotBoxAttrCmd_initCmdProc();         // 1
Menu_CmdProc* SB_ShotBoxContentsCmd_initCmdProc();     // 2
Menu_CmdProc* SB_ShotBoxRecallCmd_initCmdProc();       // 3
Menu_CmdProc* SB_ShotBoxCurRegCmd_initCmdProc();       // 6
Menu_CmdProc* SB_ShotBoxContentsKssCmd_initCmdProc();  // 7
Menu_CmdProc* SB_ShotBoxCopyCmd_initCmdProc();         // 0x0100
Menu_CmdProc* SB_ShotBoxMoveCmd_initCmdProc();         // 0x0101
Menu_CmdProc* SB_ShotBoxDeleteCmd_initCmdProc();       // 0x0102
Menu_CmdProc* SB_ShotBoxSwapCmd_initCmdProc();         // 0x0104
Menu_CmdProc* SB_ShotBoxDeleteByForceCmd_initCmdProc();  // 0x0112

Menu_CmdProc* MSS_MasterLabel_initCmdProc();            // 0
Menu_CmdProc* MSS_MasterAttribute_initCmdProc();        // 1
Menu_CmdProc* MSS_MasterContents_initCmdProc();         // 3
// The two ID-and-register processors themselves (the file codec of the
// master banks reads and writes registers through them).
Menu_IDRegCmdProc* MSS_MasterAttribute_getIDRegProc();
Menu_IDRegCmdProc* MSS_MasterContents_getIDRegProc();
Menu_CmdProc* MSS_MasterCurrentRegister_initCmdProc();  // 6
Menu_CmdProc* MSS_MasterCopy_initCmdProc();             // 0x0100
Menu_CmdProc* MSS_MasterMove_initCmdProc();             // 0x0101
Menu_CmdProc* MSS_MasterDelete_initCmdProc();           // 0x0102
Menu_CmdProc* MSS_MasterSwap_initCmdProc();             // 0x0104
Menu_CmdProc* MSS_MasterDeleteByForce_initCmdProc();    // 0x0112

void SB_SbRegion_requestLabelTallyForSB(int n);
void SB_SbRegion_requestAttrTallyForSB(int n);
void SB_SbRegion_requestContentsTallyForSB(int n);
void request_contents_kss_tally(int n);
void SB_SbRegion_requestCurRegTallyForSB();
void MSS_MasterLabel_TallyRequest(int id, int n);
void MSS_MasterAttribute_TallyRequest(int id, int n);
void MSS_MasterContents_TallyRequest(int id, int n);
void MSS_MasterCurReg_TallyRequest(int id);
