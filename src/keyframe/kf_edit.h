// Keyframe edit commands: their arrival and hand-over to the channels, the
// background step that runs the operation on the working register, the
// foreground step that finishes it, the edit undo and the edit reads.
#pragma once
#include <cstdint>

#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_pool.h"

// 1 while the channel has an edit area.
extern uint8_t edit_area[16];

// An operation on a channel's working register (index `editCmd`); an
// empty entry does nothing.
typedef void (*KfEditFunc)(int channel, int table);
constexpr int kKfEditFuncs = 27;
extern KfEditFunc kfeditfunc[kKfEditFuncs];
// The command byte of each operation (0: none).
extern const uint8_t nComID[kKfEditFuncs];

void kfcEditInit(int channel);
void kfcEditWrite(int port, const uint8_t* command, int length, KF_REGION* region);
void kfcEditReadV2(int port, const uint8_t* command, int length, KF_REGION* readRegion);
// Hands an operation to every channel of `bits`; nothing when one of them
// runs or is busy.  The NZ form needs a current register 1-250 (else error
// 0x4060 for that channel).
void kfcEditPreproc(int editCmd, uint16_t bits, int table, int32_t value);
void kfcEditPreprocNZ(int port, int editCmd, uint16_t bits, int table, int value);
int kfcEditSubPreproc(uint16_t bits);
// Sets the edit area of the channels of `bits` from a 10-byte area field.
void kfcEditSetEditArea(uint16_t bits, const uint8_t* area);
void kfcEditBkGd(int channel);
int kfcEditMain(int channel);
void kfcEditTriggerSet(int channel);
// Exchanges the working register with the edit undo register 251.
void kfcEditUndo(int channel, int table);
// Timing operations (edit commands 10-13, 16-23, 25, 26) on the working register.
void kfcEditEffDur(int channel, int table);
void kfcEditDelay(int channel, int table);
void kfcEditKfdur(int channel, int table);
void kfcEditMultiKfdur(int channel, int table);
void kfcEditPauseTcInsert(int channel, int table);
void kfcEditPauseTcDelete(int channel, int table);
void kfcEditPauseOnKf(int channel, int table);
void kfcEditAppendRegion(int channel, int table);
void kfcEditDeleteRegion(int channel, int table);
// Insertion (edit commands 1 and 2) at the current position.
void kfcEditInsert(int channel, int table);
// Modify (edit command 3): the edit area's keyframes or the current one
// take the working DTB's changes (modify-all); with constant durations a
// position off a keyframe gets a new keyframe instead.
void kfcEditModify(int channel, int table);
// Delete (edit command 4, a cut into the paste buffer), copy (5), paste
// before (6), paste after (7) and overwrite (8, as paste after) at the
// current position or over the edit area.
void kfcEditDelete(int channel, int table);
void kfcEditCopy(int channel, int table);
void kfcEditPasteBefore(int channel, int table);
void kfcEditPasteAfter(int channel, int table);
void kfcEditOverwrite(int channel, int table);
// Takes out every keyframe of the working register (into the paste buffer).
void kfcEditDelAll(int channel, int track);
// Takes keyframes first..last out of both tracks into paste slots 0, 1, ...
void kfcEditDelCommon(int channel, int track, int first, int last);
// Prepares a paste: the undo copy, the buffer's kinds against the tracks,
// the capacity checks, then new DTBs holding the paste slots in `list`.
// 1 with their number in *count, or 0 (nothing kept).
int kfcEditPastePreproc(int channel, KF_ADD_DTB (*list)[2], int* count);
// Empties the channel's paste buffer.
void kfcEditPasteBufInit(int channel);
// Loop bookkeeping around a structural edit: the loop's start and end
// keyframes are noted before it and found again after it (the loop goes
// off when one of them is gone).
void kfcEditLoopOnKfBefore(int channel, int track);
void kfcEditLoopOnKfAfter(int channel, int track);
// The first keyframe of a recalled empty register (nothing for a table
// above 7 or a channel outside its edit region).
void kfcEditAutoInsert(int channel, int table);
// 1 when a keyframe can be added (logged when not).
int kfcEditCheckNewDtbList(int channel);
// New DTBs of one keyframe for the tracks of `trackMask` (bit 0 needed),
// filled from the channel's current state (left blank without `fill`, for
// a paste that writes them); 0 taken, 1 failed (none kept).
int kfcEditNewDtbList(int channel, KF_ADD_DTB* pair, uint64_t trackMask, bool fill = true);
// Gives back a record's DTB and node; 1 when it held one.
int kfcEditFreeDtbWorkList(int channel, KF_ADD_DTB* record);
// The distinct positive pause points, sorted into the first slots, and their count.
void kfcEditCheckPauseData(struct KF_EFCB* descriptor);
// The keyframe loop fields of a 0x74 command, written when it is taken.
void kfcEditLoopSet(int channel, const uint8_t* command);
