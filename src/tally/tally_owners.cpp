// The steps other modules of this subsystem own, until those modules
// grow: each does nothing yet.
#include "tally/tally_owners.h"

void TallySetup_GpiOutput_LastRecord() {}
void gpiFormatChange_Invalidate() {}
void gpiFormatChange_ConvertAdjust() {}
void gpiAssign_FillUnset() {}
void gpiTables_Rebuild() {}
void initGpiEnableCtrl_DCU() {}
void startAllTallyBack_GpiAssign() {}
void gpiReportBack_Clear() {}
void tallyBack_SerialTallyInit() {}
void tallyBack_MarkSerialKind(int) {}
void tallyBack_MarkSerialSize(int) {}
void tallyBack_MarkSerialData(int) {}
void tallyBack_MarkSerialNetwork(int) {}
void tallyBack_SetWriteAll() {}
void xptResultBuff_init() {}
void initPioOutput() {}
void initXlnSetupTallyBack() {}
void initNextFlag_DcuPioCtrl() {}
void decode_init() {}
void proc_tally_init() {}
void extBusLinkInit() {}
void sysTallyXptTableInit() {}
void customXptAssignInit() {}
void tallyInit_ClearActiveFlags() {}
void tallyInit_InitialReads() {}
void tallyOutAssign_StartTimer(int) {}
void dcu_ActiveCheck() {}
void dcuOptionInfoCheck() {}
void sw_pairNo_table_assign_all() {}
void xpt_chgreq_check() {}
void xpt_chgresult_check() {}
void xpt_swA_resultcheck() {}
void xpt_swB_resultcheck() {}
void customXptAssignChange() {}
void sysTallyMake() {}
void extBusLinkMessageSend() {}
void rtrXptControlMessageSend() {}
void customXptAssignMessageSend() {}
void swAB_decode() {}
void tallyOutAssign_Step() {}
void dcuAB_decode() {}
int tallyTriggers_Collect() { return 0; }
void tallyRecompute_Start() {}
void tallysytemtally_proc_check() {}
void tallyMenu_WriteOut(int) {}
