// Steps the tally setup and the Tally thread call that are not written
// yet.  Most belong to other modules of this subsystem (GPI setup, menu
// report back, router crosspoint results, masters, the tally
// computation); the last group is the Tally thread's own.  Each is an
// empty body in tally_owners.cpp until its module is written.
#pragma once
#include <cstdint>

// The GPI setup's steps of a setup load are in gpi_setup.h.
#include "tally/gpi_setup.h"
#include "tally/tally_back.h"
// Menu report back of the serial tally lines.
void tallyBack_SerialTallyInit();
void tallyBack_MarkSerialKind(int line);
void tallyBack_MarkSerialSize(int line);
void tallyBack_MarkSerialData(int line);
void tallyBack_MarkSerialNetwork(int line);
// Full write-out of the tally setup to the menu (its 70 send states).
void tallyBack_SetWriteAll();
// Router crosspoint results.
void xptResultBuff_init();
// Switcher crosspoints: a serial editor's crosspoint change of bus key
// `bus` to crosspoint word `xpt`, and its crosspoint table entry write
// (table 1..14, index 1..300).
void xpt_chgreq_fromSio(int bus, uint16_t xpt);
void exchangeSubTable_fromSioCmd(int table, int index, int value);
// Masters.
void checkTallySetup_Master();
void setTally_GpiMaster();

// Start of the Tally thread and its per-field pass: the router
// crosspoints, the system tally and the menu write-out.
void initXlnSetupTallyBack();
void extBusLinkInit();
void sysTallyXptTableInit();
void customXptAssignInit();
void dcuOptionInfoCheck();
void xpt_chgreq_check();
void xpt_chgresult_check();
void xpt_swA_resultcheck();
void xpt_swB_resultcheck();
void customXptAssignChange();
void sysTallyMake();
void extBusLinkMessageSend();
void rtrXptControlMessageSend();
void customXptAssignMessageSend();
// Router crosspoints: the crosspoint tables' start, and the source that
// finally feeds a router destination through tie lines (R-LNK: the
// destination and the result as (level - 1) x 1024 + number - 1; QW-NET:
// destination 1..9,999 on *level, updated); -1 when there is none.
void xpt_init();
int ext_xpt(int destination, uint8_t* level);
// The system setup's system tally type (0..15; anything else reads 0).
int sysTallyGetSystemTallyType();
// The menu write-out of the tally setup, the router, crosspoint-link and
// serial tally setups, the GPI report back and the DCU parallel I/O
// access control.
void tallySetup_WritetoMenu();
void RtrSetup_WritetoMenu();
void XlnSetup_WriteToMenu();
void SerialTallySetup_WriteToMenu();

// Steps of the identification and initial reads (tally_decode.cpp).
void decode_init();
void dcu_ActiveCheck();
void sw_pairNo_table_assign();
void swA_decode();
void swB_decode();
void dcuA_decode();
void dcuB_decode();
void tallyInit_ClearActiveFlags();
void tallyInit_InitialReads();
