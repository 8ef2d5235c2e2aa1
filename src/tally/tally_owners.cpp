// Empty bodies of the steps not written yet (tally_owners.h).
#include "tally/tally_owners.h"

void tallyBack_SerialTallyInit() {}
void tallyBack_MarkSerialKind(int) {}
void tallyBack_MarkSerialSize(int) {}
void tallyBack_MarkSerialData(int) {}
void tallyBack_MarkSerialNetwork(int) {}
void tallyBack_SetWriteAll() {}
void initPioOutput() {}
void initXlnSetupTallyBack() {}
void proc_tally_init() {}
void extBusLinkInit() {}
void sysTallyXptTableInit() {}
void sysTallyMake() {}
void extBusLinkMessageSend() {}
void rtrXptControlMessageSend() {}
void tallysytemtally_proc_check() {}
void org_dat_init() {}
void tally_next() {}
void tallySetup_WritetoMenu() {}
void RtrSetup_WritetoMenu() {}
void SerialTallySetup_WriteToMenu() {}
