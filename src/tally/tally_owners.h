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
// Source 0..255 of a line's bit data.
void tallyBack_MarkSerialBitData(int line, int source);
// Full write-out of the tally setup to the menu (its 70 send states).
void tallyBack_SetWriteAll();
// Switcher crosspoints, router change requests and crosspoint reports.
#include "tally/tally_rtrxpt.h"
#include "tally/tally_xpt.h"
// Masters.
void checkTallySetup_Master();
void setTally_GpiMaster();

// Start of the Tally thread and its per-field pass: the router
// crosspoints, the system tally and the menu write-out.
void initXlnSetupTallyBack();
#include "tally/tally_buslink.h"
void rtrXptControlMessageSend();
// The on-air system tally.
#include "tally/tally_systally.h"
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
