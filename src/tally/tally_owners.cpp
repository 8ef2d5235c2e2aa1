// The report-back steps not written yet (empty bodies, tally_owners.h),
// and the router request send, which passes on to router control's slot.
#include "tally/tally_owners.h"

#include "tally/tally_links.h"


void tallyBack_SerialTallyInit() {}
void tallyBack_MarkSerialKind(int) {}
void tallyBack_MarkSerialSize(int) {}
void tallyBack_MarkSerialData(int) {}
void tallyBack_MarkSerialNetwork(int) {}
void tallyBack_MarkSerialBitData(int, int) {}
void initXlnSetupTallyBack() {}
void rtrXptControlMessageSend() {
  if (Tally_Links().rtrXptControlMessageSend) Tally_Links().rtrXptControlMessageSend();
}
void RtrSetup_WritetoMenu() {}
void SerialTallySetup_WriteToMenu() {}
