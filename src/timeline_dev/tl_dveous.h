// DVEous effects devices (device type 5) on the DCU serial ports: 9-pin
// transport (tl_vtr), effects recalled by number with a cue-up-with-data
// command, and a fixed list of 100 effects "Effect file #0" .. "#99"
// offered to the menu.  Runs on "Timeline".
//
// The file commands start the list (`idListStep` 1, `idList` the list
// table) and the open (`openStep` 1 with `openName` and `openMode`) and
// ask the name (`nameReq`); the ends report through the notice word
// (`fileEvtFlags`) bits 2 entry, 3 list end, 4 open end, 5 name.
#pragma once
#include <cstdint>

// 24 31 00 s m FF for a name "Effect file #N" (s = N mod 10, m = N / 10,
// low byte), kind 7: the recalled name becomes the name (24 characters)
// and the file name request goes to the timeline for `device`.  1 when
// sent; 0 (nothing changed) for another name or without a send buffer.
int TLMC_RecvDVEousRecall(int priority, int device, int unit, int port, const char* name);
// Clears the recalled name and asks the file name (standby off).
void TLMC_RecvDVEousClose(int device, int unit, int port);
// One pass of the port (called by the DCU status sense for type 5).
void TLKF_DVEousDeviceSense(int parity, void* dev, int unit, int port, int device);
