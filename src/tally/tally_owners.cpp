// Empty bodies of the steps not written yet (tally_owners.h).
#include "tally/tally_owners.h"

#include "setup/setup_master.h"

void tallyBack_SerialTallyInit() {}
void tallyBack_MarkSerialKind(int) {}
void tallyBack_MarkSerialSize(int) {}
void tallyBack_MarkSerialData(int) {}
void tallyBack_MarkSerialNetwork(int) {}
void tallyBack_SetWriteAll() {}
void initXlnSetupTallyBack() {}
void extBusLinkInit() {}
void sysTallyXptTableInit() {}
void sysTallyMake() {}
void extBusLinkMessageSend() {}
void rtrXptControlMessageSend() {}
void tallySetup_WritetoMenu() {}
void RtrSetup_WritetoMenu() {}
void SerialTallySetup_WriteToMenu() {}
int sysTallyGetSystemTallyType() {
  const uint8_t* sys = SetupMasterSysBuf;
  const int t = sys ? sys[80] : 0;
  return t <= 15 ? t : 0;
}
