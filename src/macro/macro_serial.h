// Merged timeline recalls: when a built macro is copied from the staging
// track onto the track that runs it, the timeline recalls that share a
// field become one disposable shot box register recalled by one callback,
// so that every region starts together.
#pragma once
#include <cstdint>

#include "macro/macro_cmdgen.h"

struct _FCB_CB_DATA;

constexpr int kMacroSeriRegisters = 50;
constexpr int kMacroSeriCells = 2000;

// The merge group of one field: event id (0 none), collected data cells.
struct seriEventGrp {
  int event;
  int count;
  uint8_t cells[kMacroSeriCells][20];
};

// Copies the staging track onto `track`: run mode 1 unchanged, else the
// timeline recalls of each field merged; 0, or -1 when the staging track
// is empty.
int MacroSerializeEffFuction(int track, int run_mode);
// The placed callbacks: the merged recall, and the merged-away events
// (run position only).
void MacroSerializeExecTLRecall(unsigned track, void* pArg, _FCB_CB_DATA* record, int argInt);
void MacroSerializeFunc(unsigned track, void* pArg, _FCB_CB_DATA* record, int argInt);
// The cell array holding an event (attach area or keyframe cell area) and
// its cell count; null when the pointer lies in neither.
const uint8_t* MacroSeriEffGetCommonBuf(const uint8_t* event, int* cells);
int MacroSeriEffGetIndex(const uint8_t* event);
seriEventGrp* MacroSerializeGetEventGrp();
void MacroResetSeriEveGrp();
// Disposable register i (0..49) as its recall will take it.
const MacroTLRecallReg* MacroSeri_Register(int i);

void MacroSerial_ResetForTest();
