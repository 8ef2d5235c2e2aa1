// The device schemes of a run and of a rewind: which command code goes
// out at which count for each device type, and the matching delays.
#include <algorithm>
#include <cstring>

#include "common/flog.h"
#include "timeline/fcb.h"
#include "timeline_dev/tl_dcu.h"
#include "timeline_dev/tl_devrun.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tldev_links.h"

namespace {
// Stands for a time code that is not given. The in() and out() tests look at the first byte only,
// while the S-VDCP code compares all four bytes with it.
constexpr uint8_t kNone[4] = {0xFF, 0xFF, 0xFF, 0xFF};

// Work record for one event. open_sched fills the device part, the caller the timing part, and
// add() collects the outcome in any, ok and earliest.
struct Sched {
  int track;
  int unit, port;
  const uint8_t* setup;
  DcuDevInf_t* dev;
  TlDevEvent_t* ev;
  // Points into CurrentClip, which outlives the call. Schemes compare an event with what an
  // earlier one left here, so building events in another order can change the commands chosen.
  TlDevEvent_t* clip;
  int base;
  int index;
  bool rewind;
  int order;
  bool any;
  bool ok;
  int32_t earliest;
  // Setup bytes hold half the count: a byte of 15 gives a lead of 30.
  int lead(int n) const { return 2 * setup[n]; }
  // A 16-bit option (least significant byte first in the record), in fields.
  int word(int n) const { return 2 * (setup[n] | setup[n + 1] << 8); }
  bool in() const { return ev->in[0] != 0xFF; }
  bool out() const { return ev->out[0] != 0xFF; }
  bool var() const { return ev->var[3] != 0xFF; }
  // The sign is the top bit of byte 2. The var() test has to come first, or a field filled with
  // 0xFF would read as reverse.
  bool reverse() const { return var() && (ev->var[2] & 0x80); }
  bool name() const { return ev->name[0] != 0; }
  int action() const { return ev->action; }
  void add(int code, int count, int ord) {
    // One refused callback clears ok for good; later adds are still tried, and tlDevSchedule then
    // returns 0.
    if (!fcbAddCb(track, tlDEVExecRunData, ev, count, 0, ord, code)) ok = false;
    // The first add replaces the preset base outright, so a count later than base is kept; the
    // minimum applies from the second add on.
    earliest = any ? std::min(earliest, count) : count;
    any = true;
  }
  void add(int code, int count) { add(code, count, order); }
};

uint8_t status0(const Sched& s) {
  // The schemes get here with the slot's lock already held by tlDevSchedule, so TLDCU_Lock has to
  // allow nesting within one thread.
  TLDCU_Lock(s.unit);
  const uint8_t v = s.dev->area.status[0];
  TLDCU_Unlock(s.unit);
  return v;
}
const TlVtrConst_t* vtr_const(const Sched& s) {
  // Needed although tlDevSchedule holds the lock, because tlDevEventTime also comes here and takes
  // none itself.
  TLDCU_Lock(s.unit);
  const void* c = s.dev->area.vtrConst;
  TLDCU_Unlock(s.unit);
  return static_cast<const TlVtrConst_t*>(c);
}
// A setup byte of 0 means not set and falls back to the start delay of the machine's constants.
// Both sources are doubled into counts.
int vtr_play_lead(const Sched& s) { return s.setup[29] ? s.lead(29) : 2 * TL_GetConstStartDelay(vtr_const(s)); }
int vtr_stop_lead(const Sched& s) { return s.setup[26] ? s.lead(26) : 2 * TL_GetConstOverRun(vtr_const(s)); }
// Unlike vtr_stop_lead, this ignores setup byte 26 and uses the constants alone.
int over_run(const Sched& s) { return 2 * TL_GetConstOverRun(vtr_const(s)); }
int loop_mode(const Sched& s) {
  auto f = TlDev_Links().vdcp_get_looprecue_mode;
  // Without the hook the mode is 0, so vdcp_cue_code takes its ordinary branch.
  return f ? f(s.unit, s.port) : 0;
}
bool esbus_valid(const Sched& s) {
  char name[25];
  // The name field may use all 24 bytes with no terminator, so it is copied and closed before
  // being used as a string.
  memcpy(name, s.ev->name, 24);
  name[24] = 0;
  uint32_t id = 0;
  auto f = TlDev_Links().esbus_trans_ID_asc2hex;
  // Only the success of the conversion counts; the resulting id is dropped. An empty name or an
  // empty hook makes the event not valid.
  return name[0] && f && f(name, &id);
}
bool fixed_id(const Sched& s) {
  auto f = TlDevRun_Links().odetics_is_fixed_id;
  return f ? f(s.unit, s.port) != 0 : true;
}
// The DDR's play (P) and cue (C) delays in frames: the setup's, else the
// reported ones while the DDR's report is valid; -1 when not given.
void ddr_delays(const Sched& s, int* p, int* c) {
  // These stay -1 when the report is not valid or the hook is empty. A reported 0 also ends as not
  // given: setup 0 with a report of 5 gives 5, with a report of 0 gives -1.
  int rp = -1, rc = -1;
  TLDCU_Lock(s.unit);
  const bool valid = s.dev->devFlags & (1ull << 7);
  TLDCU_Unlock(s.unit);
  if (valid)
    if (auto f = TlDevRun_Links().ddrReportedDelays) f(s.unit, s.port, &rp, &rc);
  *p = s.setup[22] ? s.setup[22] : (rp > 0 ? rp : -1);
  *c = s.setup[23] ? s.setup[23] : (rc > 0 ? rc : -1);
}

void clip_clear(TlDevEvent_t* c) {
  // Action 0 together with the empty name keeps vdcp_short_cue from matching the next event
  // against a clip that is no longer known.
  c->action = 0;
  memset(c->name, 0, sizeof c->name);
  memcpy(c->in, kNone, 4);
  memcpy(c->out, kNone, 4);
}
void clip_take_name(Sched& s) {
  // vdcp_short_cue needs action 5, so a newly taken clip cannot be short-cued until its action is
  // set to 5 elsewhere.
  s.clip->action = 0;
  memcpy(s.clip->name, s.ev->name, sizeof s.clip->name);
}
void clip_take(Sched& s) {
  clip_take_name(s);
  memcpy(s.clip->in, s.ev->in, 4);
  memcpy(s.clip->out, s.ev->out, 4);
}

// ---- VTR ----
bool vtr(Sched& s) {
  // The VTR leads count from base itself; the other schemes first take off 4. With base 1000 and
  // setup byte 29 at 10, play goes out at 980.
  const int t = s.base;
  switch (s.action()) {
    case 1: s.add(0, t); return true;
    case 2: s.add(0, t - vtr_play_lead(s)); return true;
    case 3: s.add(0, t - vtr_stop_lead(s)); return true;
    default: return false;
  }
}

// ---- DDR ----
int ddr_handle(Sched& s, bool* differs) {
  char name[25];
  memcpy(name, s.ev->name, 24);
  name[24] = 0;
  const TlDevRunLinks& l = TlDevRun_Links();
  // The file of the event in the register the device stands on.
  auto crt = TlDev_Links().TLKF_DevGetCrtRegNum;
  // Without the hook, register 0 is used. With both handle hooks empty the two handles are 0, so
  // the file counts as unchanged.
  const int reg = crt ? crt(s.track) : 0;
  const int h = l.TLKF_GetSd9pFileHandle ? l.TLKF_GetSd9pFileHandle(s.track, s.unit, s.port, reg, &s.ev->size, name) : 0;
  const int cur = l.ddrCurHandle ? l.ddrCurHandle(s.track) : 0;
  *differs = h != cur;
  return h;
}
bool ddr_run(Sched& s) {
  int p = 0, c = 0;
  ddr_delays(s, &p, &c);
  const int t = s.base, b = t - 4;
  switch (s.action()) {
    case 2:
      // Each delay is checked before the first add, so an event refused for a missing delay leaves
      // no callbacks behind.
      if (p < 0) return false;
      if (s.name() && s.in()) {
        if (c < 0) return false;
        bool differs = false;
        ddr_handle(s, &differs);
        // The handle compared is the one open while building, which says little about an event
        // with others before it; those take the full cue delay. With base 1000, p 5 and c 10, play
        // is at 966 and the cue at 962; otherwise play is at 986.
        if (s.index > 0 || differs) {
          s.add(1, b - 2 * (p + c) - 4);
          s.add(0, b - 2 * (p + c));
        } else {
          s.add(1, b - 2 * p - s.lead(21));
          s.add(0, b - 2 * p);
        }
      } else {
        s.add(0, b - 2 * p);
      }
      return true;
    case 3:
      if (p < 0) return false;
      s.add(0, b - 2 * p - over_run(s));
      return true;
    case 1:
      if (!s.name()) {
        s.add(0, b);
        return true;
      }
      if (p < 0 || c < 0) return false;
      // A named cue-up is three commands 4 counts apart, all ahead of both delays. With base 1000,
      // p 5 and c 10 they fall at 958, 962 and 966.
      s.add(3, t - 2 * (p + c) - 12);
      s.add(0, t - 2 * (p + c) - 8);
      s.add(4, t - 2 * (p + c) - 4);
      return true;
    default: return false;
  }
}
bool ddr_rew(Sched& s) {
  int p = 0, c = 0;
  ddr_delays(s, &p, &c);
  const int b = s.base - 4;
  switch (s.action()) {
    case 2: {
      bool differs = false;
      const int h = ddr_handle(s, &differs);
      // The cue delay is required only when a known file has to be changed. Handle 0 takes the
      // shorter path below, which needs the play delay alone.
      if (p < 0 || (h != 0 && differs && c < 0)) return false;
      if (h != 0 && differs) {
        s.add(0, b - 2 * (p + c));
        s.add(1, b - 2 * (p + c) - 4);
      } else {
        s.add(0, b - 2 * p);
        s.add(1, b - 2 * p - s.lead(21));
      }
      return true;
    }
    case 3: s.add(0, b - over_run(s)); return true;
    case 1:
      if (!s.name()) {
        s.add(0, b);
        return true;
      }
      if (p < 0 || c < 0) return false;
      // Same counts as the named cue-up of the run, but added from the latest to the earliest, as
      // the rewind schemes mostly do.
      s.add(4, b - 2 * (p + c));
      s.add(0, b - 2 * (p + c) - 4);
      s.add(3, b - 2 * (p + c) - 8);
      return true;
    default: return false;
  }
}

// ---- VDCP ----
// The cue-up's choice: 5 (open, lead 21), 6 (cue with duration, lead 22)
// or 0 for the full test.
int vdcp_cue_code(const Sched& s) {
  // In mode 2 a named event with an in point but no out point still gets the full test; with both
  // points it is cued by duration.
  if (loop_mode(s) == 2 && s.name()) {
    if (!s.in()) return 5;
    return s.out() ? 6 : 0;
  }
  return s.in() ? 0 : 5;
}
bool vdcp_short_cue(const Sched& s) {
  // The event must name the loaded clip and lie within its range: with a clip of 100 to 500, an
  // event of 150 to 400 passes and one starting at 90 does not. Setup byte 30 at 1 turns the short
  // cue off.
  return s.name() && s.clip->action == 5 && memcmp(s.clip->name, s.ev->name, sizeof s.ev->name) == 0 &&
         tlDevTcValue(s.ev->in) >= tlDevTcValue(s.clip->in) && tlDevTcValue(s.clip->out) >= tlDevTcValue(s.ev->out) && s.setup[30] != 1;
}
// The cue-up of the run (stop-before first) and of the rewind (code
// first, short cue with order -1).
void vdcp_cueup(Sched& s) {
  const int b = s.base - 4;
  const int before = s.name() ? 3 : 7;
  const int code = vdcp_cue_code(s);
  int r = 0, what = code;
  if (code == 5 || code == 6) {
    // Codes 5 and 6 forget the current clip, so the next cue-up cannot be a short one.
    clip_clear(s.clip);
    r = b - s.lead(code == 5 ? 21 : 22);
  } else if (vdcp_short_cue(s)) {
    // A run's order is already -1, so both directions use it here, and both add code 11 before
    // code 12.
    const int ord = s.rewind ? -1 : s.order;
    s.add(11, b - s.word(26), ord);
    s.add(12, b, ord);
    return;
  } else {
    // The clip is recorded only after the short-cue test has compared it with the event. With base
    // 1000, setup byte 22 at 10 and word(32) at 8, the cue is at 976 and code 3 at 968.
    clip_take(s);
    r = b - s.lead(22);
    what = 0;
  }
  if (s.rewind) {
    s.add(what, r);
    s.add(before, r - s.word(32));
  } else {
    s.add(before, r - s.word(32));
    s.add(what, r);
  }
}
bool vdcp_run(Sched& s) {
  const int b = s.base - 4;
  switch (s.action()) {
    case 2:
      // Reverse play is refused before anything is added or the clip is changed.
      if (s.reverse()) return false;
      if (!(s.name() && s.in())) {
        // Without a clip range to cue, a variable speed or either option sends plain code 0.
        // Otherwise code 11 goes first and code 9 follows after word(26).
        if (s.var() || s.setup[35] == 1 || s.setup[36] == 1) {
          s.add(0, b - s.lead(23));
        } else {
          s.add(11, b - s.word(28) - s.word(26));
          s.add(9, b - s.word(28));
        }
        return true;
      } else {
        clip_take(s);
        // Worked back from the play: q leaves the cue its lead before p, and code 3, when needed,
        // goes before q.
        const int p = b - s.lead(23), q = p - s.lead(22), cue = s.out() ? 6 : 1;
        const uint8_t st = status0(s);
        // The status is read while building, so it can only speak for the first event; later
        // events get code 3 just for a variable speed.
        if (s.var() || (s.index == 0 && st != 1 && st != 4)) s.add(3, q - s.word(32));
        s.add(cue, q);
        s.add(0, p);
      }
      return true;
    case 3:
      clip_clear(s.clip);
      s.add(0, b - s.lead(24));
      return true;
    case 1: vdcp_cueup(s); return true;
    default: return false;
  }
}
void vdcp_loop_prepare(Sched& s) {
  // Has to run after the scheme's other adds, since it places code 10 ahead of them: an earliest
  // count of 950 gives 946. If nothing was added, it goes 4 before base.
  if (s.setup[35] == 1 || s.setup[36] == 1) s.add(10, (s.any ? s.earliest : s.base) - 4);
}
bool vdcp_rew(Sched& s) {
  const int b = s.base - 4;
  switch (s.action()) {
    case 2: {
      if (s.reverse()) return false;
      const int p = b - s.lead(23);
      s.add(0, p);
      if (s.name() && s.in()) {
        clip_take(s);
        const int q = p - s.lead(22);
        s.add(s.out() ? 6 : 1, q);
        const uint8_t st = status0(s);
        // A rewind has no index test: the present status decides for whatever event it is given.
        if (s.var() || (st != 4 && st != 1)) s.add(3, q - s.word(32));
      }
      break;
    }
    case 3:
      clip_clear(s.clip);
      s.add(0, b - s.lead(24));
      break;
    case 1: vdcp_cueup(s); break;
    default: return false;
  }
  vdcp_loop_prepare(s);
  return true;
}

// ---- S-VDCP ----
int svdcp_name_check(const Sched& s) {
  // Returns 0 with no name on either side, 1 when only the event has one, 2 when the event stays
  // on the loaded clip (same name or none), and 3 when it changes the clip.
  const bool cur = s.clip->name[0] != 0, ev = s.name();
  if (!cur && !ev) return 0;
  if (!cur) return 1;
  if (!ev || memcmp(s.clip->name, s.ev->name, sizeof s.ev->name) == 0) return 2;
  return 3;
}
int open_command(const Sched& s) {
  // Code 6 needs both points in order and no variable speed. An out point earlier than the in
  // point falls back to code 1, which leaves the end open.
  if (!s.in()) return 5;
  if (s.var() || !s.out()) return 1;
  return tlDevTcValue(s.ev->out) >= tlDevTcValue(s.ev->in) ? 6 : 1;
}
void no_clip_log(const char* who, int line, int device) {
  flog("[%s:%04d] wkFileCheck=NO_CLIP_OPENED_NO_NEXT(wkDevNo=%d).\n", who, line, device);
}
// The clip schedule from `cursor` (adds with order 0, the cursor moving
// earlier).
void clip_schedule(Sched& s, bool still, int final_code, int command, int cursor) {
  // Each step moves the cursor back and adds there, so the order in time is final_code, command,
  // then code 11. A start on a new clip with its play at 986, setup byte 21 at 10 and word(32) at
  // 8 puts the command at 966 and code 3 at 958.
  if (still) {
    cursor -= s.word(26);
    s.add(11, cursor, 0);
  }
  if (command != 0) {
    // Codes 12 and 13 leave the recorded points alone. Any other command rewrites them, keeping
    // the out point only for code 6, so later comparisons see what the command really set.
    if (command == 12 || command == 13) {
      cursor -= s.word(26);
    } else {
      // With final_code 0 neither lead is taken off, and the command lands on the cursor itself.
      if (final_code == 11) cursor -= s.lead(22);
      if (final_code == 3) cursor -= s.lead(21);
      memcpy(s.clip->in, command == 1 || command == 6 ? s.ev->in : kNone, 4);
      memcpy(s.clip->out, command == 6 ? s.ev->out : kNone, 4);
    }
    s.add(command, cursor, 0);
  }
  if (final_code != 0) {
    cursor -= final_code == 3 ? s.word(32) : s.word(26);
    s.add(final_code, cursor, 0);
  }
}
bool svdcp_cueup(Sched& s, int index) {
  const int k = svdcp_name_check(s);
  switch (k) {
    case 0: no_clip_log("tl_make_vdcp_data_act_cueup", 9300, s.track); return false;
    case 2:
      // An unchanged in point needs only code 13 on the loaded clip; a different one sends an open
      // command, with code 11 after it.
      if (memcmp(s.clip->in, s.ev->in, 4) == 0)
        clip_schedule(s, false, 11, 13, s.base);
      else
        clip_schedule(s, true, 11, open_command(s), s.base);
      return true;
    case 3:
      clip_take_name(s);
      clip_schedule(s, false, 3, open_command(s), s.base);
      return true;
    default: {
      clip_take_name(s);
      // Nothing was recorded as loaded, so code 3 goes out only for a first event whose port
      // status is not 1.
      const int f = index == 0 && status0(s) != 1 ? 3 : 0;
      clip_schedule(s, false, f, open_command(s), s.base);
      return true;
    }
  }
}
bool svdcp_start(Sched& s, int index) {
  if (s.reverse()) return false;
  const int play = s.var() ? 0 : 9;
  const int k = svdcp_name_check(s);
  if (k == 0) {
    no_clip_log("tl_make_vdcp_data_act_start", 9186, s.track);
    return false;
  }
  const bool out_equal = memcmp(s.clip->out, s.ev->out, 4) == 0;
  const bool same_out = !s.var() && (s.rewind ? out_equal : !out_equal);
  // A rewind places a single event, so it is treated like the first event of a run.
  const bool first = s.rewind || index == 0;
  int p = 0, command = 0, final_code = 11;
  bool still = false;
  if (k == 2) {
    const bool cur_out_none = memcmp(s.clip->out, kNone, 4) == 0;
    if (s.in() && memcmp(s.ev->in, s.clip->in, 4) == 0 && (same_out || (s.var() && cur_out_none))) {
      p = s.base - 4 - s.lead(23);
      command = 13;
    } else if (s.in()) {
      p = s.base - 4;
      command = open_command(s);
      still = true;
    } else {
      // Same clip without an in point: command stays 0 and final_code 11, so only the play at p
      // and code 11 at p - word(26) are added.
      p = s.base - 4;
    }
  } else {
    clip_take_name(s);
    final_code = k == 3 ? 3 : (first && status0(s) != 1 ? 3 : 0);
    command = open_command(s);
    p = s.base - 4 - s.lead(23);
  }
  // clip_schedule starts from this count and works backwards, so the play has to be placed first.
  s.add(play, p, 0);
  clip_schedule(s, still, final_code, command, p);
  return true;
}
bool svdcp_run(Sched& s) {
  switch (s.action()) {
    case 2: return svdcp_start(s, s.index);
    case 1: return svdcp_cueup(s, s.index);
    case 3:
      clip_clear(s.clip);
      s.add(0, s.base - 4 - s.lead(24));
      return true;
    default: return false;
  }
}
bool svdcp_rew(Sched& s) {
  bool ok = false;
  switch (s.action()) {
    case 2: ok = svdcp_start(s, 0); break;
    case 1: ok = svdcp_cueup(s, 0); break;
    case 3:
      clip_clear(s.clip);
      s.add(0, s.base - 4 - s.lead(24), -1);
      ok = true;
      break;
    default: return false;
  }
  vdcp_loop_prepare(s);
  return ok;
}

// ---- DVEous and Odetics ----
void recall(Sched& s, int at, bool odetics) {
  // Code 14 precedes the recall by lead(25), and only on Odetics ports without a fixed ID. The run
  // adds it before the recall and the rewind after it, at the same counts.
  if (odetics && !fixed_id(s) && !s.rewind) s.add(14, at - s.lead(25));
  s.add(5, at);
  if (odetics && !fixed_id(s) && s.rewind) s.add(14, at - s.lead(25));
}
bool dve_run_of(Sched& s, bool odetics) {
  const int b = s.base - 4;
  switch (s.action()) {
    case 2: {
      // The steps chain backwards, and a missing one gives up its lead. With base 1000 and setup
      // bytes 22, 21 and 20 at 5, 10 and 15, play is at 986, the cue at 966 and the recall at 936;
      // without an in point the recall moves to 956.
      const int p = b - s.lead(22), c = p - s.lead(21);
      if (s.rewind) {
        s.add(0, p);
        if (s.in()) s.add(1, c);
        if (s.name()) recall(s, (s.in() ? c : p) - s.lead(20), odetics);
      } else {
        if (s.name()) recall(s, (s.in() ? c : p) - s.lead(20), odetics);
        if (s.in()) s.add(1, c);
        s.add(0, p);
      }
      return true;
    }
    case 3: s.add(0, b - s.lead(23)); return true;
    case 1: {
      const int c = b - s.lead(21);
      if (s.rewind) {
        // A named event without an in point is a recall alone; code 0 is sent when there is an in
        // point or no name at all.
        if (!s.name() || s.in()) s.add(0, c);
        if (s.name()) recall(s, (s.in() ? c : b) - s.lead(20), odetics);
      } else if (s.name() && s.in()) {
        recall(s, c - s.lead(20), odetics);
        s.add(0, c);
      } else if (s.name()) {
        recall(s, b - s.lead(20), odetics);
      } else {
        s.add(0, c);
      }
      return true;
    }
    default: return false;
  }
}
bool dve(Sched& s) { return dve_run_of(s, false); }
bool odetics(Sched& s) { return dve_run_of(s, true); }

// ---- AMP ----
void amp_recall(Sched& s, int r) {
  // The in point goes with the recall as code 15, so a named event gets no separate cue command.
  const int code = s.in() ? 15 : 5;
  if (s.rewind) {
    s.add(code, r);
    s.add(14, r - s.lead(25));
  } else {
    s.add(14, r - s.lead(25));
    s.add(code, r);
  }
}
bool amp(Sched& s) {
  const int b = s.base - 4;
  switch (s.action()) {
    case 2: {
      const int p = b - s.lead(22);
      // The play is added first in a rewind and last in a run; its count is the same.
      if (s.rewind) s.add(0, p);
      if (s.name())
        amp_recall(s, p - s.lead(20));
      else if (s.in())
        s.add(1, p - s.lead(21));
      if (!s.rewind) s.add(0, p);
      return true;
    }
    case 3: s.add(0, b - s.lead(23)); return true;
    case 1:
      if (s.name())
        amp_recall(s, b - s.lead(20));
      else if (s.in())
        s.add(0, b - s.lead(21));
      else if (!s.rewind && !s.any)
        s.earliest = b;  // counts as scheduled at b
      return true;
    default: return false;
  }
}

// ---- ES-Bus ----
bool esbus(Sched& s) {
  const int b = s.base - 4;
  // Decides whether there is a clip to cue; the steps are a fixed 14 counts apart and use no setup
  // bytes.
  const bool valid = esbus_valid(s);
  switch (s.action()) {
    case 2:
      if (s.rewind) {
        s.add(0, b);
        if (valid) s.add(1, b - 14);
        // Code 3 goes one step before the earliest other command. From base 1000 that is 968 with
        // a valid ID (play 996, cue 982) and 982 without.
        s.add(3, b - (valid ? 28 : 14));
      } else {
        if (valid) s.add(1, b - 14);
        s.add(0, b);
      }
      return true;
    case 3: s.add(0, b); return true;
    case 1:
      if (valid) {
        s.add(0, b - 14);
        if (s.rewind) s.add(3, b - 28);
      } else {
        s.add(3, b);
      }
      return true;
    default: return false;
  }
}

// The schemes by device type: run, rewind.
struct SchemeRow {
  // A scheme returns false for an action it does not handle or cannot time, and tlDevSchedule
  // turns that into 0.
  int type;
  bool (*run)(Sched&);
  bool (*rew)(Sched&);
};
constexpr SchemeRow kSchemes[] = {
    {DCU_DEV_VTR, vtr, vtr},         {DCU_DEV_DDR, ddr_run, ddr_rew},       {DCU_DEV_VDCP, vdcp_run, vdcp_rew},
    {DCU_DEV_SVDCP, svdcp_run, svdcp_rew}, {DCU_DEV_DVEOUS, dve, dve},      {DCU_DEV_ODETICS, odetics, odetics},
    {DCU_DEV_AMP, amp, amp},         {DCU_DEV_ESBUS, esbus, esbus},
};
const SchemeRow* scheme_of(int type) {
  for (const SchemeRow& r : kSchemes)
    if (r.type == type) return &r;
  return nullptr;
}

bool open_sched(Sched* s, int device, uint8_t* event) {
  // The range test protects the CurrentClip index further down.
  if (device < 0 || device >= kTlDevices || !event) return false;
  if (!TLMC_GetUnitPort(device, &s->unit, &s->port)) return false;
  s->setup = TLMC_GetSioDevInf(s->unit, s->port);
  s->dev = TLKF_DcuGetDevInf(s->unit, s->port);
  if (!s->setup || !s->dev) return false;
  s->track = device;
  s->ev = reinterpret_cast<TlDevEvent_t*>(event);
  s->clip = &CurrentClip[device];
  return true;
}
}  // namespace

int tlDevSchedule(int device, uint8_t* event, int base, int index, bool rewind, int32_t* earliest) {
  Sched s{};
  if (!open_sched(&s, device, event)) return 0;
  // The device's current clip is shared with the port's answer decoder
  // ("Cmd Handler") and the test fire ("Panel Main"): its slot's lock.
  struct SlotHold {
    // Holding the lock through an object releases it on every return, including the one for a type
    // with no scheme.
    int unit;
    explicit SlotHold(int u) : unit(u) { TLDCU_Lock(unit); }
    ~SlotHold() { TLDCU_Unlock(unit); }
  } hold(s.unit);
  const SchemeRow* row = scheme_of(TLDCU_PortType(s.unit * kDcuPorts + s.port));
  if (!row) return 0;
  s.base = base;
  s.index = index;
  s.rewind = rewind;
  s.order = rewind ? 0 : -1;
  s.ok = true;
  // Preset so that a scheme that adds nothing reports base.
  s.earliest = base;
  const bool built = (rewind ? row->rew : row->run)(s);
  // A rewind's result is a cursor that may only move earlier, so it is capped at base; a run
  // reports its real earliest count.
  if (earliest) *earliest = rewind ? std::min<int32_t>(base, s.earliest) : s.earliest;
  // Callbacks added before a refused one stay scheduled; a result of 0 does not withdraw them.
  return built && s.ok ? 1 : 0;
}

int tlDevEventTime(int device, const uint8_t* event, int t, bool rewind) {
  Sched s{};
  // The cast only suits open_sched; this function just reads the event. It also schedules nothing
  // and ignores the current clip and the open file, so its answer can differ from the counts
  // tlDevSchedule adds.
  if (!open_sched(&s, device, const_cast<uint8_t*>(event))) return t;
  const int type = TLDCU_PortType(s.unit * kDcuPorts + s.port);
  const int a = s.action();
  switch (type) {
    case DCU_DEV_VTR:
      if (a == 2) return t - 4 - vtr_play_lead(s);
      if (a == 3) return t - 4 - vtr_stop_lead(s);
      return a == 1 ? t - 4 : t;
    case DCU_DEV_DDR: {
      int p = 0, c = 0;
      ddr_delays(s, &p, &c);
      // Delays that are not given count as 0 here, where the schemes refuse the event instead.
      p = std::max(p, 0), c = std::max(c, 0);
      if (rewind) {
        if (a == 2) return t - 8 - 2 * (p + c);
        if (a == 3) return t - 4 - over_run(s);
        // The 12 is the usual 4 plus the two 4-count steps ahead of the last command in ddr_rew.
        if (a == 1) return s.name() ? t - 12 - 2 * (p + c) : t - 4;
        return t;
      }
      if (a == 2) return s.name() && s.in() ? t - 4 - 2 * (p + c) - 4 : t - 4 - 2 * p;
      if (a == 3) return t - 4 - 2 * p - over_run(s);
      if (a == 1) return s.name() ? t - 4 - 2 * (p + c) - 8 : t - 4;
      return t;
    }
    case DCU_DEV_VDCP:
    case DCU_DEV_SVDCP:
      if (a == 2) {
        if (s.reverse()) return t;
        int v = t - 4 - s.lead(23);
        // With t 1000 and setup bytes 23 and 22 at 5 and 10, a named event with an in point gives
        // 966; a variable speed with word(32) at 8 gives 958.
        if (s.name() && s.in()) v -= s.lead(22) + (s.var() ? s.word(32) : 0);
        return v;
      }
      if (a == 3) return t - 4 - s.lead(24);
      if (a == 1) return t - 4 - s.lead(s.in() ? 22 : 21) - s.word(32);
      return t;
    case DCU_DEV_DVEOUS:
    case DCU_DEV_ODETICS:
    case DCU_DEV_AMP:
      if (a == 2) return t - 4 - s.lead(22) - (s.name() ? s.lead(20) : 0) - (s.in() ? s.lead(21) : 0);
      if (a == 3) return t - 4 - s.lead(23);
      // Follows the cue-up in dve_run_of: a name without an in point sends no cue, so lead(21)
      // drops out.
      if (a == 1) return t - 4 - (s.name() ? s.lead(20) : 0) - (s.name() && !s.in() ? 0 : s.lead(21));
      return t;
    case DCU_DEV_ESBUS: {
      const bool valid = esbus_valid(s);
      if (rewind) {
        // The 32 is 4 plus two steps of 14, the 18 is 4 plus one, matching code 3 in esbus.
        if (a == 2) return t - (valid ? 32 : 18);
        if (a == 1) return t - (valid ? 32 : 4);
        return a == 3 ? t - 4 : t;
      }
      if (a == 2 || a == 1) return t - (valid ? 18 : 4);
      return a == 3 ? t - 4 : t;
    }
    default: return t;
  }
}
