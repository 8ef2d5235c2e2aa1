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
