// Replay of the register-recall macro events (snapshot, timeline, shot box
// and master recalls): the region selections they name and the recalls
// they run, shared by recording and by the run engine.
#pragma once
#include <cstdint>

#include "macro/macro_cmdgen.h"

// Adds the region of a macro region code to the selection; code 255 takes
// the ten-key's current common region selection instead.
void MacroEventEntryCreateRegBitMap(int code, MacroRegionSet* selection);
// Runs a register-recall event `event` on the selection: 9 snapshot
// (attributes by data[0]), 11 timeline run, 12 rewind, 13 fast forward,
// 18/19 wipe snapshot, 20 shot box, 21/22 master recalls, 30..33 timeline
// directions.
void MacroEventEntrySendMess(const MacroRegionSet* selection, int event, int reg, const uint8_t* data);
// Adds the regions of a macro effect id (0..11, both halves 112..117).
void MacroAttachRegToBitMap(int effect, MacroRegionSet* selection);
// Wipe region code 1..12 of a selection of exactly one ME half; 255 for
// another single region of the ME4/ME5 word; else -1.
int MacroAttachRegWipeRegion(const MacroRegionSet* selection);
// The number typed into the ten-key's snapshot / effect register input
// (-1 none).
int MacroAttachRegGetRegNoSS();
int MacroAttachRegGetRegNoEff();
// The ten-key's common region selection (cleared first).
void MacroAttachRegGetRgnSel(MacroRegionSet* selection);
// 1 when register n of a shot box style region (shot box, master
// snapshot, master effect) is filled.
int MacroCheckExistSbReg(int region, int n);


void MacroReplay_InstallHooks();
