// Macro multi-execution tracks.
#include "macro/macro_mme.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "macro/macro_buf.h"
#include "macro/macro_run.h"
#include "macro/macro_track.h"

namespace {
// Every map word is read and changed atomically: tracks are assigned on
// the panel threads while the track executor on "Timeline" sets pauses and
// releases tracks in the same words.
std::atomic<uint32_t> g_mmeTrackMap[kMmeMapWords];
// Uses the same word and bit layout as the track map, so one pair of word_of and mask_of addresses
// a track in either.
std::atomic<uint32_t> g_mmePauseTrackMap[kMmeMapWords];
// One row of track bits per register. The same register may run on several tracks at once, which
// is why this is a bit map and not a single track number.
std::atomic<uint32_t> g_mmeMacroRegUseTrackMap[kMmeRegisters][kMmeMapWords];
std::atomic<int> g_mmeEntryFcbMacroTrack{0};
std::atomic<int> g_mmeCompFcbMacroTrack{0};

// Debug logs: an entry is claimed by its index, so the executor on
// "Timeline" and the starts on the panel threads never share one.
MmeDbgEntry g_mme_dbg[kMmeDbgLogs][kMmeDbgEntries];
// Next free index of each log. It stops at kMmeDbgEntries instead of wrapping, so a full log keeps
// its earliest entries until Mme_init sets the index back to 0.
std::atomic<int> g_mme_dbg_p[kMmeDbgLogs];
std::atomic<int> g_mme_utilLogMode{0};
// Counts of Busy scopes rather than plain flags, so when two threads overlap, the first to finish
// does not make the other look idle.
std::atomic<int> g_mme_makingTrack{0};
std::atomic<int> g_mme_takingTrack{0};
// The entry of each track's callback under way (-1 none), for its second half.
std::atomic<int> g_run_entry[kMmeTrackLast + 1];

// Raises a flag for the length of a scope (nested scopes count).
struct Busy {
  std::atomic<int>& flag;
  explicit Busy(std::atomic<int>& f) : flag(f) { ++flag; }
  ~Busy() { --flag; }
};

// Reserves the next entry of a log, or gives -1 when the log is off or full. A log records only
// while the mode is greater than its number: mode 1 turns on log 0 alone, mode 3 turns on logs 0,
// 1 and 2.
int claim(int log) {
  if (g_mme_utilLogMode <= log) return -1;
  int i = g_mme_dbg_p[log].load();
  // A failed exchange reloads i with the current index, so the empty body just retries, and the
  // bound is tested again before each attempt.
  while (i < kMmeDbgEntries && !g_mme_dbg_p[log].compare_exchange_weak(i, i + 1)) {
  }
  return i < kMmeDbgEntries ? i : -1;
}

// Guards the last error and the last warning, so that a text and its number are stored as a pair.
std::mutex g_mess_lock;
char g_lastErrMess[128];
int g_lastErrNo = 0;
char g_lastWrnMess[128];
int g_lastWrnNo = 0;

struct MessRow {
  int id;
  const char* text;
};
constexpr MessRow Mme_errMess[] = {
    {-1, "fatal"},           {-2, "unknown error"},         {-3, "unknown command"},
    {-4, "invalid parameter"}, {-5, "too much parameter"},  {-6, "none valid parameter"},
    {-7, "empty the macro reg"}, {-8, "cannot open file"},  {-9, "cannot write file"},
    {-10, "invalid track id"}, {-11, "invalid track#"},     {-12, "invalid macro reg.#"},
    {-13, "full macro track"}, {-14, "detect same macro reg#"},
};
constexpr MessRow Mme_wrnMess[] = {{1, "so red"}, {2, "unknown warning"}, {3, "huge delay value"}, {4, "release empty track"}};

// An id that is not in the table falls back to the row of `unknown`. That row has to exist,
// because it is what ends the recursion.
template <size_t N>
const MessRow& find_row(const MessRow (&table)[N], int id, int unknown) {
  for (const MessRow& r : table)
    if (r.id == id) return r;
  return find_row(table, unknown, unknown);
}

bool track_ok(int track) { return track >= kMmeTrackFirst && track <= kMmeTrackLast; }
// Bits count from the main track, which therefore owns bit 0 of word 0. A track 5 above it has
// mask 0x20 in word 0; one 32 above it has mask 1 in word 1.
int bit_of(int track) { return track - kMacroMainTrack; }
uint32_t mask_of(int track) { return 1u << (bit_of(track) % 32); }
int word_of(int track) { return bit_of(track) / 32; }

// Accepts registers 1..251, and a temporary register only while Mme_chkTmpRegNum accepts it.
// Register 0 is refused, since 0 marks a track that runs nothing.
bool reg_ok(int reg) {
  if (reg >= 1 && reg <= 251) return true;
  return reg >= kMmeTmpRegFirst && reg < kMmeTmpRegFirst + kMmeTmpRegs && Mme_chkTmpRegNum(reg);
}

// Takes the caller's function name and line so the message points at the entry point that was
// given the bad id, and returns -1 so that callers can report and leave in one statement.
int bad_track(int track, const char* func, int line) {
  char text[32];
  snprintf(text, sizeof text, "<track_id:%d>", track);
  mme_errMess(MME_ERR_INVALID_TRACK_ID, text, func, line);
  return -1;
}
}  // namespace

// Formats into a local buffer and logs before taking the lock, so the lock covers only the copy.
// The stored number is that of the row found, so an unlisted id is remembered as the unknown
// error.
void mme_errMess(int id, const char* text, const char* func, int line) {
  const MessRow& r = find_row(Mme_errMess, id, MME_ERR_UNKNOWN);
  char msg[128];
  snprintf(msg, sizeof msg, "%s: error - %s(Id:%d) %s [%s:%d]\n", "mme", r.text, r.id, text ? text : "", func, line);
  flog2("mcro", ERR_PFX "%s", msg);
  syslogprintf(3, "error", "%s", msg);
  std::lock_guard<std::mutex> lk(g_mess_lock);
  memcpy(g_lastErrMess, msg, sizeof msg);
  g_lastErrNo = r.id;
}

// Unlike an error, a warning is not written to any log; it is only kept as the last warning.
void mme_wrnMess(int id, const char* text, const char* func, int line) {
  const MessRow& r = find_row(Mme_wrnMess, id, MME_WRN_UNKNOWN);
  std::lock_guard<std::mutex> lk(g_mess_lock);
  snprintf(g_lastWrnMess, sizeof g_lastWrnMess, "%s: warning - %s(Id:%d) %s [%s:%d]\n", "mme", r.text, r.id,
           text ? text : "", func, line);
  g_lastWrnNo = r.id;
}

int Mme_lastErrNo() {
  std::lock_guard<std::mutex> lk(g_mess_lock);
  return g_lastErrNo;
}
const char* Mme_lastErrMess() { return g_lastErrMess; }
int Mme_lastWrnNo() {
  std::lock_guard<std::mutex> lk(g_mess_lock);
  return g_lastWrnNo;
}
const char* Mme_lastWrnMess() { return g_lastWrnMess; }

void Mme_init() {
  for (auto& w : g_mmeTrackMap) w = 0;
  for (auto& w : g_mmePauseTrackMap) w = 0;
  for (auto& r : g_mmeMacroRegUseTrackMap)
    for (auto& w : r) w = 0;
  for (int t = kMmeTrackFirst; t <= kMmeTrackLast; ++t) {
    Mme_SetRunRegister(t, 0);
    Mme_macroFcbSetKfNumber(t, 0);
    Mme_macroFcbSetKfMax(t, -1);
  }
  g_mmeEntryFcbMacroTrack = 0;
  g_mmeCompFcbMacroTrack = 0;
  for (int r = kMmeTmpRegFirst; r < kMmeTmpRegFirst + kMmeTmpRegs; ++r) Mme_clrTmpRegNum(r);
  // Has to come after the loop that zeroes the map, or the reserved bit would be lost.
  g_mmeTrackMap[0] = 1;  // track 45 is never assigned here
  for (auto& p : g_mme_dbg_p) p = 0;
  // 0 is a valid entry index, so "none" has to be -1.
  for (auto& r : g_run_entry) r = -1;
  g_mme_makingTrack = g_mme_takingTrack = 0;
  std::lock_guard<std::mutex> lk(g_mess_lock);
  g_lastErrMess[0] = g_lastWrnMess[0] = 0;
  g_lastErrNo = g_lastWrnNo = 0;
}

void Mme_setUtilLogMode(int mode) { g_mme_utilLogMode = mode; }
int Mme_getUtilLogMode() { return g_mme_utilLogMode; }
int Mme_dbgCount(int log) { return log >= 0 && log < kMmeDbgLogs ? g_mme_dbg_p[log].load() : 0; }
const MmeDbgEntry* Mme_dbgLog(int log) { return log >= 0 && log < kMmeDbgLogs ? g_mme_dbg[log] : nullptr; }

// Log 0 is refused here because its entries are written in two halves by Mme_loggingLv1_1st and
// Mme_loggingLv1_2nd.
void Mme_dbgPut(int log, int track, int reg, int position) {
  if (log < 1 || log >= kMmeDbgLogs) return;
  const int i = claim(log);
  if (i < 0) return;
  MmeDbgEntry& e = g_mme_dbg[log][i];
  e = MmeDbgEntry{};
  e.counter = System::GetVcounter();
  e.track = track;
  e.reg = reg;
  e.position = position;
}

void Mme_loggingLv1_1st(int track, const _FCB_CB_DATA* record) {
  if (track < kMacroMainTrack || track > kMmeTrackLast) return;
  // Cleared before the claim, so that when no entry can be had the second half does not write into
  // the entry of an earlier callback.
  g_run_entry[track] = -1;
  const int i = claim(0);
  if (i < 0) return;
  MmeDbgEntry& e = g_mme_dbg[0][i];
  e = MmeDbgEntry{};
  e.counter = System::GetVcounter();
  e.track = track;
  e.reg = track == kMacroMainTrack ? Macro_Register_getRunRegister() : Mme_GetRunRegister(track);
  const MacroTrackLinks& l = MacroTrack_Links();
  if (record && l.fcbGetMark) e.mark = l.fcbGetMark(record);
  if (record && l.fcbGetFieldCounter) e.field = l.fcbGetFieldCounter(record);
  g_run_entry[track] = i;
}

void Mme_loggingLv1_2nd(int track) {
  if (track < kMacroMainTrack || track > kMmeTrackLast) return;
  // Takes the index and clears it in one step, so a second call without a new first half does
  // nothing.
  const int i = g_run_entry[track].exchange(-1);
  if (i < 0) return;
  g_mme_dbg[0][i].position = track == kMacroMainTrack ? macroFcbGetKfNumber() : Mme_macroFcbGetKfNumber(track);
}

int Mme_makingTrack() { return g_mme_makingTrack; }
int Mme_takingTrack() { return g_mme_takingTrack; }

int Mme_checkTrackId(int track) { return track_ok(track) ? 0 : track == kMacroMainTrack ? 1 : -1; }

// Gives the lowest free track to the register: 0 on success, -1 on a bad register or when every
// track is taken. `*track` is written only on success.
int Mme_assignTrack(int reg, int* track) {
  if (!reg_ok(reg)) {
    char text[32];
    snprintf(text, sizeof text, "<ng reg#:%d>", reg);
    mme_errMess(MME_ERR_INVALID_REG, text, __func__, __LINE__);
    return -1;
  }
  for (int t = kMmeTrackFirst; t <= kMmeTrackLast; ++t) {
    // The claim itself is the test: a bit another thread set first is passed by.
    if (g_mmeTrackMap[word_of(t)].fetch_or(mask_of(t)) & mask_of(t)) continue;
    g_mmeMacroRegUseTrackMap[reg][word_of(t)].fetch_or(mask_of(t));
    Mme_SetRunRegister(t, reg);
    g_mmeEntryFcbMacroTrack = t;
    *track = t;
    return 0;
  }
  mme_errMess(MME_ERR_FULL_TRACK, "", __func__, __LINE__);
  return -1;
}

// Releasing a track that is already free leaves a warning and still returns 0; only an invalid id
// gives -1.
int Mme_releaseTrack(int track) {
  if (!track_ok(track)) return bad_track(track, __func__, __LINE__);
  // Read before the run register is reset below, because the register number is still needed to
  // clear its use bit and to free a temporary register.
  const int reg = Mme_GetRunRegister(track);
  // Only the release that clears the bit frees what the track held.
  if (!(g_mmeTrackMap[word_of(track)].fetch_and(~mask_of(track)) & mask_of(track))) {
    char text[32];
    snprintf(text, sizeof text, "(track_id:%d)", track);
    mme_wrnMess(MME_WRN_RELEASE_EMPTY, text, __func__, __LINE__);
    return 0;
  }
  g_mmePauseTrackMap[word_of(track)].fetch_and(~mask_of(track));
  if (reg >= 0 && reg < kMmeRegisters) g_mmeMacroRegUseTrackMap[reg][word_of(track)].fetch_and(~mask_of(track));
  Mme_SetRunRegister(track, 0);
  g_mmeCompFcbMacroTrack = track;
  if (reg >= kMmeTmpRegFirst) Mme_clrTmpRegNum(reg);
  return 0;
}

// Returns 1, 0, or -1 for a bad id. As -1 also tests true, compare with 1 rather than using the
// result as a bool.
int Mme_scanFcbMacroTrackMap(int track) {
  if (!track_ok(track)) return bad_track(track, __func__, __LINE__);
  return (g_mmeTrackMap[word_of(track)] & mask_of(track)) ? 1 : 0;
}
int Mme_scanPauseTrackMap(int track) {
  if (!track_ok(track)) return bad_track(track, __func__, __LINE__);
  return (g_mmePauseTrackMap[word_of(track)] & mask_of(track)) ? 1 : 0;
}
int Mme_setPauseTrackMap(int track) {
  if (!track_ok(track)) return bad_track(track, __func__, __LINE__);
  g_mmePauseTrackMap[word_of(track)].fetch_or(mask_of(track));
  return 0;
}
int Mme_clrPauseTrackMap(int track) {
  if (!track_ok(track)) return bad_track(track, __func__, __LINE__);
  g_mmePauseTrackMap[word_of(track)].fetch_and(~mask_of(track));
  return 0;
}
// Only a flag of exactly 1 pauses; any other value resumes. A bad track is ignored without an
// error message.
void Mme_storePause(int track, int flag) {
  if (!track_ok(track)) return;
  if (flag == 1)
    Mme_setPauseTrackMap(track);
  else
    Mme_clrPauseTrackMap(track);
}

// A temporary register that has been freed is an invalid register here, so the answer is -1 and
// not 0.
int Mme_scanMacroRegUseTrackMap(int reg, int track) {
  if (reg < 0 || reg >= kMmeRegisters || !reg_ok(reg)) {
    mme_errMess(MME_ERR_INVALID_REG, "", __func__, __LINE__);
    return -1;
  }
  if (!track_ok(track)) return bad_track(track, __func__, __LINE__);
  return (g_mmeMacroRegUseTrackMap[reg][word_of(track)] & mask_of(track)) ? 1 : 0;
}

int Mme_getMacroRunRegister(int track) {
  if (!track_ok(track)) return bad_track(track, __func__, __LINE__);
  return Mme_GetRunRegister(track);
}
int Mme_setEntryFcbMacroTrack(int track) {
  if (!track_ok(track)) return bad_track(track, __func__, __LINE__);
  g_mmeEntryFcbMacroTrack = track;
  return 0;
}
int Mme_setCompFcbMacroTrack(int track) {
  if (!track_ok(track)) return bad_track(track, __func__, __LINE__);
  g_mmeCompFcbMacroTrack = track;
  return 0;
}
int Mme_getEntryFcbMacroTrack() { return g_mmeEntryFcbMacroTrack; }
int Mme_getCompFcbMacroTrack() { return g_mmeCompFcbMacroTrack; }
int Mme_macroGetRunMode(int track) { return track_ok(track) ? 0 : 0; }  // multi-execution tracks run to stop points

// Takes each track running this register again at its own current position. Does nothing in edit
// mode.
void Mme_macroTake(int reg) {
  if (reg < 0 || reg >= kMmeRegisters || Macro_IsEditMode()) return;
  Busy taking(g_mme_takingTrack);
  for (int t = kMmeTrackFirst; t <= kMmeTrackLast; ++t)
    if (g_mmeMacroRegUseTrackMap[reg][word_of(t)] & mask_of(t))
      Mme_macroFcbTake(t, Mme_macroFcbGetKfNumber(t), Mme_macroGetRunMode(t));
}

void Mme_macroAllStop() {
  for (int t = kMmeTrackFirst; t <= kMmeTrackLast; ++t)
    if (g_mmeTrackMap[word_of(t)] & mask_of(t)) {
      // Stop comes before release, because a released track can be assigned to another register at
      // once by another thread.
      Mme_macroFcbStop(t);
      Mme_releaseTrack(t);
    }
}

// Runs a register on a track of its own: assign, make, add the original function, serialize, then
// take. Returns 1 on success and 0 on failure, unlike the 0 and -1 of the track functions. Each
// failure after the assignment must go through fail(), or the track would stay taken.
int recall_offline_edit_mme(int reg, int type) {
  int track = 0;
  if (Mme_assignTrack(reg, &track) < 0) return 0;
  auto fail = [&] {
    Mme_releaseTrack(track);  // also frees a temporary register it was to run
    return 0;
  };
  // Stays raised until the function returns, so it covers the take as well as the making.
  Busy making(g_mme_makingTrack);
  if (Mme_macroFcbMakeTrack(track, reg) < 0) return fail();
  Mme_dbgPut(2, track, reg, 0);
  const int mode = type == 1 ? Macro_Region_getAttachMode() : 1;
  int pos = 1;
  // Start position is 1, and becomes 0 only when the current buffer is used and the attach mode is
  // 2. With type 1 and attach mode 2 but no current buffer in use, it stays 1.
  if (!MacroNonUseCurrentBuf()) {
    int start = 0, total = 0, n = 0;
    MacroTrack_LastBuild(&start, &total, &n);
    if (Mme_macroFcbAddOrgFunction(track, mode, start, total, n, nullptr) < 0) return fail();
    if (mode == 2) pos = 0;
  }
  if (MacroSerializeEffFuction(track, 0) < 0) return fail();
  Mme_macroFcbSetKfNumber(track, pos);
  // The track gets its own full copy of the current original function before it is taken. The
  // size_t cast makes the byte count a size_t product.
  memcpy(Macro_GetOriginalFunction(track), Macro_GetOriginalFunction_Crnt(), size_t(kMacroBufCells) * kMacroCellBytes);
  if (Mme_macroFcbTake(track, pos, 0) < 0) return fail();
  // Written only after a successful take, so with both logs on and not full, a log 2 entry lacking
  // its log 1 partner marks a recall that failed after the track was made.
  Mme_dbgPut(1, track, reg, pos);
  return 1;
}
