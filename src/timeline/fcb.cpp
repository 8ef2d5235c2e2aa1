/*
 * Runs lists of callbacks against a per-track field count. fcbInit deals the static pool out to
 * the tracks and has to come first, since the other operations find their records through it. A
 * track is then filled by fcbAddCb or a copy, armed by fcbRun, which places counter, cursor and
 * stop record, and stepped by fcbExec through fcbExecOneTrack. Records return to the free list
 * only through a reset. The lock is dropped around each callback, so the generation counters tell
 * the examination afterwards what changed meanwhile.
 */
#include "timeline/fcb.h"

#include <pthread.h>

#include <cstring>

#include "common/flog.h"
#include "timeline/timeline_log.h"
#include "timeline/timeline_slots.h"

_FCB_CB_DATA fcb_cb_data[FCB_CB_COUNT];
int32_t fcb_max_cb_of_track[FCB_TRACK_COUNT];
_FCB_TRACK_DATA fcb_track_data[FCB_TRACK_COUNT];

namespace {

// Capacities by track range.
struct Capacity {
  int first, last, records;
};
// The ranges cover tracks 0..312 without a gap and use up the pool exactly: 12 x 297 + 33 x 99 +
// 252 x 101 + 2 x 99 + 12 x 4 + 2 + 20 = 32551 = FCB_CB_COUNT. A change has to keep both, because
// fcbInit hands out the pool by these sums alone.
constexpr Capacity kCapacity[] = {
    {0, 11, 297}, {12, 44, 99}, {45, 296, 101}, {297, 298, 99}, {299, 310, 4}, {311, 311, 2}, {312, 312, 20},
};

// Guards the lists and the track words against the macro engine and the
// system reset, which change their tracks from their own threads.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
// Per track: bumped by every change of the track's state, and by every
// reset or clear (records freed).  An examination compares them across
// each callback to learn what the callback or another thread changed.
uint32_t g_gen[FCB_TRACK_COUNT];
// Bumped together with g_gen, but only when records are wiped or relinked: then a held record
// pointer can no longer be followed, while a change of g_gen alone leaves the links usable.
uint32_t g_reset_gen[FCB_TRACK_COUNT];

// The mutex is not recursive, so code holding a Guard calls the _locked helpers; a public fcb
// function called there would wait on its own lock.
struct Guard {
  Guard() { pthread_mutex_lock(&g_lock); }
  ~Guard() { pthread_mutex_unlock(&g_lock); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

bool track_ok(int track, const char* fn) {
  if (track >= 0 && track < FCB_TRACK_COUNT) return true;
  flog(ERR_PFX "%s: track %d out of range\n", fn, track);
  return false;
}

// ---- lists -----------------------------------------------------------------------------------
void list_init(FcbList& l) {
  l.first = nullptr;
  // While the list is empty, last points at the list's own head, so an append sets first through
  // *last without a special case.
  l.last = &l.first;
}
// prev holds the address of the pointer that leads to a record, so the list head and a preceding
// record are relinked by the same write.
void list_insert_before(FcbList& l, _FCB_CB_DATA* at, _FCB_CB_DATA* r) {
  if (!at) {  // at the end
    r->next = nullptr;
    r->prev = l.last;
    *l.last = r;
    l.last = &r->next;
    return;
  }
  r->next = at;
  r->prev = at->prev;
  *at->prev = r;
  at->prev = &r->next;
}
// r has to be in l. Its own links stay as they were until the next insert overwrites them.
void list_remove(FcbList& l, _FCB_CB_DATA* r) {
  if (r->next)
    r->next->prev = r->prev;
  else
    l.last = r->prev;
  *r->prev = r->next;
}
// The last record: the next-pointer is the record's first member.
_FCB_CB_DATA* list_last(const FcbList& l) {
  // An empty list's last points at the head, which is no record, so first is tested before
  // stepping back.
  return l.first ? reinterpret_cast<_FCB_CB_DATA*>(reinterpret_cast<char*>(l.last) - offsetof(_FCB_CB_DATA, next))
                 : nullptr;
}

// The mark is compared as unsigned, so a negative one lies above every range. Mode 0x00100A14
// gives lo 10 and hi 20: mark 20 passes, 21 does not.
bool in_range(uint32_t mode, int32_t mark) {
  const uint32_t lo = (mode >> 8) & 0xFF, hi = mode & 0xFF, m = static_cast<uint32_t>(mark);
  return m >= lo && m <= hi;
}
unsigned start_kind(uint32_t mode) { return mode >> 28; }
unsigned gate_of(uint32_t mode) { return (mode >> 24) & 0xF; }
unsigned filter_of(uint32_t mode) { return (mode >> 20) & 0xF; }

// Wipes the links along with the records but leaves the list heads, so fcbInit and fcbAllCopyCb
// follow it with reset_locked, which rebuilds both lists.
void clear_locked(int track) {
  _FCB_TRACK_DATA& t = fcb_track_data[track];
  if (t.records) memset(t.records, 0, sizeof(_FCB_CB_DATA) * static_cast<size_t>(fcb_max_cb_of_track[track]));
  ++g_gen[track];
  ++g_reset_gen[track];
}

// Stops the track and puts its whole capacity on the free list. Only the links are rewritten;
// other record fields keep their old contents until the record is filled again.
void reset_locked(int track) {
  _FCB_TRACK_DATA& t = fcb_track_data[track];
  t.counter = 0;
  t.status = 0;
  t.mode = 0;
  t.cursor = t.stop = nullptr;
  list_init(t.active);
  list_init(t.free);
  for (int i = 0; i < fcb_max_cb_of_track[track]; ++i) list_insert_before(t.free, nullptr, &t.records[i]);
  ++g_gen[track];
  ++g_reset_gen[track];
  TimelineLog_Track_Put(TL_TRK_RESET, track, 0, 0, 0);
}

_FCB_CB_DATA* take_free_locked(_FCB_TRACK_DATA& t) {
  _FCB_CB_DATA* r = t.free.first;
  if (r) list_remove(t.free, r);
  return r;
}

void set_counter_locked(int track, int counter) {
  _FCB_TRACK_DATA& t = fcb_track_data[track];
  t.counter = counter;
  // The cursor becomes the first record at or after the count. With records at 0, 10, 10 and 30,
  // count 10 finds the first 10 and count 31 leaves the cursor null.
  _FCB_CB_DATA* r = t.active.first;
  while (r && r->fieldCounter < counter) r = r->next;
  t.cursor = r;
  ++g_gen[track];
  TimelineLog_Track_Put(TL_TRK_COUNT, track, counter, 0, 0);
}

bool macro_track(int track) {
  const TimelineSlots& s = Timeline_Slots();
  return s.Mme_checkTrackId && s.Mme_checkTrackId(track) == 0;
}

// Calls a record's function with the lock released, framed by the macro
// engine's hooks on its tracks.
void call_locked(int track, _FCB_CB_DATA* r, bool macro) {
  // Copied while the lock is still held: once it is released, another thread may reset the track
  // and rewrite the record.
  const FcbFunc fn = r->func;
  void* const arg = r->pArg;
  const int argInt = r->argInt;
  pthread_mutex_unlock(&g_lock);
  const TimelineSlots& s = Timeline_Slots();
  if (macro) {
    if (s.Mme_loggingLv1_1st) s.Mme_loggingLv1_1st(track, r);
    if (s.Mme_storePause) s.Mme_storePause(track, argInt);
  }
  // A null function is skipped, yet the examination still counts the record as run.
  if (fn) fn(static_cast<unsigned>(track), arg, r, argInt);
  if (macro && s.Mme_loggingLv1_2nd) s.Mme_loggingLv1_2nd(track);
  pthread_mutex_lock(&g_lock);
}

// The track may stop between this look and the examination, so fcbExecOneTrack tests the status
// again under its own lock.
bool examine_ready(int track) {
  Guard g;
  return fcb_track_data[track].status == 1;
}

}  // namespace

void fcbInit() {
  Guard g;
  int at = 0;
  for (const Capacity& c : kCapacity)
    for (int t = c.first; t <= c.last; ++t) {
      fcb_max_cb_of_track[t] = c.records;
      // Each track gets the next run of the pool: track 0 starts at record 0, track 1 at 297,
      // track 12 at 12 x 297 = 3564.
      fcb_track_data[t].records = &fcb_cb_data[at];
      at += c.records;
    }
  for (int t = 0; t < FCB_TRACK_COUNT; ++t) {
    clear_locked(t);
    reset_locked(t);
  }
}

void fcbClearAllCb(int track) {
  if (!track_ok(track, "fcbClearAllCb")) return;
  Guard g;
  clear_locked(track);
}

void fcbResetTrack(int track) {
  if (!track_ok(track, "fcbResetTrack")) return;
  Guard g;
  reset_locked(track);
}

_FCB_CB_DATA* fcbAddCb(int track, FcbFunc fn, void* pArg, int counter, int mark, int order, int argInt) {
  if (!track_ok(track, "fcbAddCb")) return nullptr;
  Guard g;
  _FCB_TRACK_DATA& t = fcb_track_data[track];
  // Refusing a running track keeps its cursor and stop meaningful. A callback that wants to add to
  // its own track has to stop it first.
  if (t.status == 1) return nullptr;
  _FCB_CB_DATA* r = take_free_locked(t);
  if (!r) return nullptr;
  r->fieldCounter = counter;
  r->func = fn;
  r->pArg = pArg;
  r->mark = mark;
  r->reserved = 0;
  r->argInt = argInt;
  // With records at 5, 10, 10 and 20 and a new count of 10, order 1 stops at the 20 and order 0 at
  // the first 10. The cursor is not moved; a start of kind 0 or 2 places it anew.
  _FCB_CB_DATA* at = t.active.first;
  while (at && (order ? at->fieldCounter <= counter : at->fieldCounter < counter)) at = at->next;
  list_insert_before(t.active, at, r);
  ++g_gen[track];
  TimelineLog_Track_Put(TL_TRK_ADD, track, counter, static_cast<uint32_t>(order), mark);
  return r;
}

// Appends without looking for the place by count, so records have to be copied in rising count
// order to keep the list sorted. A running or full track drops the copy silently.
void fcbCopyCb(int track, const _FCB_CB_DATA* source) {
  if (!track_ok(track, "fcbCopyCb") || !source) return;
  Guard g;
  _FCB_TRACK_DATA& t = fcb_track_data[track];
  if (t.status == 1) return;
  _FCB_CB_DATA* r = take_free_locked(t);
  if (!r) return;
  r->fieldCounter = source->fieldCounter;
  r->mark = source->mark;
  r->reserved = source->reserved;
  r->pArg = source->pArg;
  r->argInt = source->argInt;
  r->func = source->func;
  list_insert_before(t.active, nullptr, r);
  ++g_gen[track];
  TimelineLog_Track_Put(TL_TRK_COPY, track, r->fieldCounter, static_cast<uint32_t>(r->reserved), r->mark);
}

void fcbAllCopyCb(int source, int dest) {
  if (!track_ok(source, "fcbAllCopyCb") || !track_ok(dest, "fcbAllCopyCb") || source == dest) return;
  Guard g;
  // This clear is why source and destination may not be the same track: the source would be wiped
  // before it is read.
  clear_locked(dest);
  reset_locked(dest);
  _FCB_TRACK_DATA& d = fcb_track_data[dest];
  for (const _FCB_CB_DATA* s = fcb_track_data[source].active.first; s; s = s->next) {
    _FCB_CB_DATA* r = take_free_locked(d);
    // A smaller destination keeps the earliest records: 101 copied into a track of 99 lose the
    // last two.
    if (!r) break;
    *r = *s;
    // The struct copy brought the source's links along; inserting at the end overwrites both.
    list_insert_before(d.active, nullptr, r);
    TimelineLog_Track_Put(TL_TRK_COPY, dest, r->fieldCounter, static_cast<uint32_t>(r->reserved), r->mark);
  }
}

int fcbRun(int track, uint32_t mode, int counter) {
  if (!track_ok(track, "fcbRun")) return -1;
  Guard g;
  _FCB_TRACK_DATA& t = fcb_track_data[track];
  if (t.status == 1) return -1;
  t.mode = mode;
  // Kind 1 takes neither branch below, so counter and cursor stay where a stop or a jump left
  // them.
  const unsigned kind = start_kind(mode);
  if (kind == 2) {
    set_counter_locked(track, counter);
  } else if (kind == 0) {
    if (!t.active.first) return -1;
    set_counter_locked(track, t.active.first->fieldCounter);
  }
  if (filter_of(mode) != 0) {
    _FCB_CB_DATA* r = t.cursor;
    while (r && !in_range(mode, r->mark)) r = r->next;
    if (!r) {
      t.cursor = nullptr;
      ++g_gen[track];
      return -1;
    }
    t.cursor = r;
    // Kind 0 begins with the first matching record at once; the other kinds keep their count and
    // wait for that record's field.
    if (kind == 0) t.counter = r->fieldCounter;
    _FCB_CB_DATA* last = nullptr;
    // Searched from the head, since marks need not be sorted. Marks 1, 2, 3, 2, 5 with range 2..3
    // put the cursor on the second record and stop on the fifth, so the track ends after the
    // fourth.
    for (_FCB_CB_DATA* q = t.active.first; q; q = q->next)
      if (in_range(mode, q->mark)) last = q;
    t.stop = last ? last->next : nullptr;
  } else {
    t.stop = nullptr;
  }
  t.status = 1;
  ++g_gen[track];
  TimelineLog_Track_Put(TL_TRK_RUN, track, t.counter, mode, 0);
  return 0;
}

// Counter and cursor are kept for a later FCB_START_CONT.
void fcbStop(int track) {
  if (!track_ok(track, "fcbStop")) return;
  Guard g;
  fcb_track_data[track].status = 0;
  ++g_gen[track];
  TimelineLog_Track_Put(TL_TRK_STOP, track, fcb_track_data[track].counter, 0, 0);
}

void fcbSetCounter(int track, int counter) {
  if (!track_ok(track, "fcbSetCounter")) return;
  Guard g;
  set_counter_locked(track, counter);
}

int fcbGetTrackStatus(int track) {
  if (!track_ok(track, "fcbGetTrackStatus")) return 0;
  Guard g;
  return fcb_track_data[track].status;
}

int fcbGetCounter(int track) {
  if (!track_ok(track, "fcbGetCounter")) return 0;
  Guard g;
  return fcb_track_data[track].counter;
}

_FCB_CB_DATA* fcbSearchCbByMark(int track, int mark) {
  if (!track_ok(track, "fcbSearchCbByMark")) return nullptr;
  Guard g;
  _FCB_CB_DATA* r = fcb_track_data[track].active.first;
  while (r && r->mark != mark) r = r->next;
  return r;
}

// The search begins with the given record itself, so looking for a further match needs fcbGetNext
// of the last hit.
_FCB_CB_DATA* fcbSearchCbByArgInt(_FCB_CB_DATA* record, int argInt, int lowMark) {
  Guard g;
  _FCB_CB_DATA* r = record;
  while (r && !(static_cast<uint32_t>(r->mark) >= static_cast<uint32_t>(lowMark) && r->argInt == argInt)) r = r->next;
  return r;
}

_FCB_CB_DATA* fcbGetFirst(int track) {
  if (!track_ok(track, "fcbGetFirst")) return nullptr;
  Guard g;
  return fcb_track_data[track].active.first;
}

_FCB_CB_DATA* fcbGetLast(int track) {
  if (!track_ok(track, "fcbGetLast")) return nullptr;
  Guard g;
  return list_last(fcb_track_data[track].active);
}

_FCB_CB_DATA* fcbGetNext(const _FCB_CB_DATA* record) {
  Guard g;
  return record ? record->next : nullptr;
}
int fcbGetMark(const _FCB_CB_DATA* record) { return record ? record->mark : 0; }
int fcbGetArgInt(const _FCB_CB_DATA* record) { return record ? record->argInt : 0; }
int fcbGetFieldCounter(const _FCB_CB_DATA* record) { return record ? record->fieldCounter : 0; }
void* fcbGetpArg(const _FCB_CB_DATA* record) { return record ? record->pArg : nullptr; }
// No generation is bumped: the new value simply applies if the record is called later.
void fcbSetArgInt(_FCB_CB_DATA* record, int value) {
  if (!record) return;
  Guard g;
  record->argInt = value;
}
void fcbSetfp(_FCB_CB_DATA* record, FcbFunc fn) {
  if (!record) return;
  Guard g;
  record->func = fn;
}

int fcbExecOneTrack(int track, int parity) {
  if (!track_ok(track, "fcbExecOneTrack")) return 0;
  const bool macro = macro_track(track);
  bool release = false;
  int ran = 0;
  {
    Guard g;
    _FCB_TRACK_DATA& t = fcb_track_data[track];
    if (t.status != 1) return 0;
    const unsigned gate = gate_of(t.mode);
    if (gate) {
      // The gate is used up by the first examination either way, so it delays a start by one field
      // at most: FCB_GATE_EVEN seen with parity 1 returns here and runs in the next field.
      t.mode &= ~0x0F000000u;
      if ((gate == 1 && parity == 1) || (gate != 1 && parity == 0)) return 0;
    }
    const uint32_t mode = t.mode;
    if (filter_of(mode) == 2) {
      // The immediate run: every record in range from the cursor to stop.
      const uint32_t resets = g_reset_gen[track];
      for (_FCB_CB_DATA* r = t.cursor; r && r != t.stop; r = r->next) {
        if (!in_range(mode, r->mark)) continue;
        call_locked(track, r, macro);
        ran = 1;
        if (g_reset_gen[track] != resets) return ran;  // the list was freed: nothing of it is read
      }
      t.status = 0;
      ++g_gen[track];
      TimelineLog_Track_Put(TL_TRK_END, track, t.counter, mode, 0);
      return ran;
    }
    // The end was reached before this field, for instance by a jump beyond the last record or a
    // start on an empty list, where both are null.
    if (t.cursor == t.stop) {
      t.status = 0;
      ++t.counter;
      release = macro;
    } else if (!t.cursor || t.cursor->fieldCounter != t.counter) {
      // With records at 0, 0 and 5 started by kind 0, the first examination runs both zeros, the
      // next four (counts 1..4) end here, and the sixth runs the last record and stops the track.
      ++t.counter;
      return 0;
    } else {
      const int32_t due = t.counter;
      _FCB_CB_DATA* r = t.cursor;
      while (r && r != t.stop && r->fieldCounter == due) {
        if (filter_of(mode) == 1 && !in_range(mode, r->mark)) {
          r = r->next;
          continue;
        }
        // Set before the call, so that afterwards a different cursor means a jump.
        t.cursor = r;
        const uint32_t gen = g_gen[track], resets = g_reset_gen[track];
        call_locked(track, r, macro);
        ran = 1;
        if (g_gen[track] != gen) {
          // A reset or clear by the callback (or by another thread) ends
          // the examination without a look at the freed list.
          if (g_reset_gen[track] != resets) return ran;
          if (t.status != 1) {
            if (t.counter == due && t.cursor == r) {
              // Stopped but not moved: stepping past r keeps a continued start from calling it
              // twice.
              t.cursor = r->next;
              if (t.cursor == t.stop) t.status = 0;
            }
            return ran;
          }
          // The count is not stepped after a jump, so records at the new count are due in the next
          // field.
          if (t.counter != due || t.cursor != r) return ran;  // a jump
        }
        r = r->next;
      }
      t.cursor = r;
      if (r == t.stop) {
        t.status = 0;
        release = macro;
      }
      ++t.counter;
    }
  }
  // Done after the guard's scope, since a hook that used an fcb function would otherwise wait on
  // the lock.
  const TimelineSlots& s = Timeline_Slots();
  if (release && s.Mme_releaseTrack && !(s.Mme_scanPauseTrackMap && s.Mme_scanPauseTrackMap(track)))
    s.Mme_releaseTrack(track);
  return ran;
}

void fcbExec(int parity) {
  // A callback may start a track that this pass has already gone by, so passes repeat while one
  // ran something. The marks limit each track to one examination per field, which also ends the
  // loop.
  bool examined[FCB_TRACK_COUNT] = {};
  const TimelineSlots& s = Timeline_Slots();
  for (;;) {
    const bool busy = (s.g_mme_makingTrack && s.g_mme_makingTrack()) || (s.g_mme_takingTrack && s.g_mme_takingTrack());
    int any = 0;
    for (int t = 0; t < FCB_TRACK_COUNT; ++t) {
      if (examined[t] || !examine_ready(t)) continue;
      // Not marked as examined, so a later pass of the same field can still take the track once
      // the macro engine is no longer busy.
      if (busy && macro_track(t)) continue;
      examined[t] = true;
      any |= fcbExecOneTrack(t, parity);
    }
    if (!any) return;
  }
}
