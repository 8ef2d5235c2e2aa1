// The report-back steps not written yet (empty bodies, tally_owners.h),
// and the router request send, which passes on to router control's slot.
#include "tally/tally_owners.h"

#include "tally/tally_links.h"


void initXlnSetupTallyBack() {}
void rtrXptControlMessageSend() {
  if (Tally_Links().rtrXptControlMessageSend) Tally_Links().rtrXptControlMessageSend();
}
