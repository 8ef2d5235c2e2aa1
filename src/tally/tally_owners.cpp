// Empty bodies of the steps not written yet (tally_owners.h).
#include "tally/tally_owners.h"

#include "setup/setup_master.h"

void tallyBack_SerialTallyInit() {}
void tallyBack_MarkSerialKind(int) {}
void tallyBack_MarkSerialSize(int) {}
void tallyBack_MarkSerialData(int) {}
void tallyBack_MarkSerialNetwork(int) {}
void tallyBack_SetWriteAll() {}
void xptResultBuff_init() {}
void xpt_chgreq_fromSio(int, uint16_t) {}
void exchangeSubTable_fromSioCmd(int, int, int) {}
void initXlnSetupTallyBack() {}
void extBusLinkInit() {}
void sysTallyXptTableInit() {}
void customXptAssignInit() {}
void dcuOptionInfoCheck() {}
void xpt_chgreq_check() {}
void xpt_chgresult_check() {}
void xpt_swA_resultcheck() {}
void xpt_swB_resultcheck() {}
void customXptAssignChange() {}
void sysTallyMake() {}
void extBusLinkMessageSend() {}
void rtrXptControlMessageSend() {}
void customXptAssignMessageSend() {}
void tallySetup_WritetoMenu() {}
void RtrSetup_WritetoMenu() {}
void SerialTallySetup_WriteToMenu() {}
void xpt_init() {}
// No router source trace yet: no destination has a source.
int ext_xpt(int, uint8_t*) { return -1; }
int sysTallyGetSystemTallyType() {
  const uint8_t* sys = SetupMasterSysBuf;
  const int t = sys ? sys[80] : 0;
  return t <= 15 ? t : 0;
}
