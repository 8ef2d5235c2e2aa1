// Field-callback tracks: 313 lists of callback records sorted by field
// count.  A running track counts one field per examination and, in the
// field whose count equals a record's, calls the record's function.  All
// records live in one static pool; only "Timeline" executes tracks
// (fcbExec, once per field), while the macro engine and the system reset
// fill, start and stop their own tracks from their threads.  One lock
// covers the lists and the track words; it is never held while a
// callback runs.
#pragma once
#include <cstdint>

constexpr int FCB_TRACK_COUNT = 313;
constexpr int FCB_CB_COUNT = 32551;

struct _FCB_CB_DATA;
typedef void (*FcbFunc)(unsigned track, void* pArg, _FCB_CB_DATA* record, int argInt);

struct _FCB_CB_DATA {
  _FCB_CB_DATA* next;
  _FCB_CB_DATA** prev;  // the previous record's next, or the list head
  int32_t fieldCounter;
  FcbFunc func;
  void* pArg;
  int32_t mark;
  int32_t reserved;
  int32_t argInt;
};

struct FcbList {
  _FCB_CB_DATA* first;
  _FCB_CB_DATA** last;  // the last record's next, or &first
};

struct _FCB_TRACK_DATA {
  int32_t counter;
  int32_t status;  // 1 running
  _FCB_CB_DATA* cursor;
  _FCB_CB_DATA* stop;  // null: the end of the list
  uint32_t mode;
  FcbList active;
  FcbList free;
  _FCB_CB_DATA* records;
};

// Run mode word of fcbRun.
constexpr uint32_t FCB_START_FIRST = 0x00000000;  // at the first record's count
constexpr uint32_t FCB_START_CONT = 0x10000000;   // where the track stands
constexpr uint32_t FCB_START_AT = 0x20000000;     // at the given count
constexpr uint32_t FCB_GATE_EVEN = 0x01000000;    // first examination in a parity-0 field
constexpr uint32_t FCB_GATE_ODD = 0x02000000;     // first examination in a parity-1 field
constexpr uint32_t FCB_FILTER_MARK = 0x00100000;  // only marks in range
constexpr uint32_t FCB_FILTER_NOW = 0x00200000;   // marks in range, all at once
inline uint32_t FcbMarkRange(unsigned low, unsigned high) { return (low & 0xFF) << 8 | (high & 0xFF); }

extern _FCB_CB_DATA fcb_cb_data[FCB_CB_COUNT];
extern int32_t fcb_max_cb_of_track[FCB_TRACK_COUNT];
extern _FCB_TRACK_DATA fcb_track_data[FCB_TRACK_COUNT];

// A track number outside 0..312 is refused with an error line in every
// operation: null, -1 or 0 as below.
void fcbInit();
void fcbClearAllCb(int track);
void fcbResetTrack(int track);
// Null when the track is running or full.  Equal counts: order != 0 goes
// after the records already there, order 0 before them.
_FCB_CB_DATA* fcbAddCb(int track, FcbFunc fn, void* pArg, int counter, int mark, int order, int argInt);
void fcbCopyCb(int track, const _FCB_CB_DATA* source);
void fcbAllCopyCb(int source, int dest);
// 0, or -1 (running, empty with start kind 0, no mark in range).
int fcbRun(int track, uint32_t mode, int counter);
void fcbStop(int track);
void fcbSetCounter(int track, int counter);
int fcbGetTrackStatus(int track);
_FCB_CB_DATA* fcbSearchCbByMark(int track, int mark);
_FCB_CB_DATA* fcbSearchCbByArgInt(_FCB_CB_DATA* record, int argInt, int lowMark);
_FCB_CB_DATA* fcbGetFirst(int track);
_FCB_CB_DATA* fcbGetLast(int track);
_FCB_CB_DATA* fcbGetNext(const _FCB_CB_DATA* record);
int fcbGetMark(const _FCB_CB_DATA* record);
int fcbGetArgInt(const _FCB_CB_DATA* record);
int fcbGetFieldCounter(const _FCB_CB_DATA* record);
void* fcbGetpArg(const _FCB_CB_DATA* record);
void fcbSetArgInt(_FCB_CB_DATA* record, int value);
void fcbSetfp(_FCB_CB_DATA* record, FcbFunc fn);
// The track's present count (for tests and the debugger).
int fcbGetCounter(int track);

// One field: every running track examined once, in track order, again
// from track 0 while an examination ran a callback.
void fcbExec(int parity);
// One examination; 1 when a callback ran.
int fcbExecOneTrack(int track, int parity);
