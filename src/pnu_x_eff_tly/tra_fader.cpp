/*
 * Works out what the fader bar of a transition block shows and sends it when it changes. A pass
 * reads direction, pattern limit, type and function state from the status image, decides whether
 * the transition is moving or settled, and combines that with the lever's direction. Disabled MEs
 * and levers out of step are answered first and end the pass. Between passes it relies on two
 * flags per command ME kept here and on the before direction and tally reached through Pnlstatus
 * calls, so the order of the tests and stores in the settled branch matters.
 */
#include "pnu_x_eff_tly/tra_fader.h"

#include <atomic>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "pnlmain_v/pnlmain_v_macro.h"
#include "pnlmain_v/vmain_dsk.h"
#include "pnlmain_v/vmain_slots.h"
#include "pnlmain_v/vmain_trans.h"
#include "pnlstatus/pnlstatus.h"
#include "pnu_x_eff_tly/eff_tly_common.h"
#include "pnu_x_eff_tly/eff_tly_image.h"
#include "pnu_x_eff_tly/eff_tly_links.h"
#include "pnu_x_xpt_tly/eff_lamp.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/xpt_model.h"
#include "setup/setup_system.h"

namespace {

constexpr int kCommandMes = 12;
constexpr uint16_t kNonSyncIndicatorItem = 0x908A;
constexpr int kFaderEvent = MACRO_EVENT_ME_FADER;  // 35
constexpr uint8_t kFaderDevice = 2;

// Set when the transition ran with a pattern limit; cleared when the
// before direction is stored.  Written on "Panel Status" only.
std::atomic<uint8_t> tr_nonsync_flg[kCommandMes];
// Makes the next settled pass write the bar directly once.
std::atomic<uint8_t> before_a_type_set[kCommandMes];
TlyOverCounter g_over_nonsync, g_over_atype;

// An index outside 0..11 is reported and gives -1, which equals neither 0 nor 1, so a caller
// testing for either value takes no action on it.
int get_flag(std::atomic<uint8_t>* flags, TlyOverCounter& over, const char* name, int me) {
  if (me < 0 || me >= kCommandMes) {
    TlyOver_Report(over, "%s : tly=%d Over", name, me);
    return -1;
  }
  // Relaxed order is enough because each flag stands alone and publishes no other data.
  return flags[me].load(std::memory_order_relaxed);
}
void set_flag(std::atomic<uint8_t>* flags, TlyOverCounter& over, const char* name, int me, int value) {
  if (me < 0 || me >= kCommandMes) {
    TlyOver_Report(over, "%s : tly=%d Over", name, me);
    return;
  }
  flags[me].store(static_cast<uint8_t>(value), std::memory_order_relaxed);
}

// The transition items of half h of ME m in one unit's image.
struct HalfStatus {
  int type;        // T: background transition type (0x91)
  uint16_t limit;  // L: pattern-limit value (0xa8)
  int limit_state; // W: pattern-limit state (0x95)
  int direction;   // D: fader direction status (0x94)
  int sub_direction;  // the sub-fader's (0x94, function 1)
  int function;    // background transition function state (0x96)
  bool bkgd_next;  // the background is in the next transition (0x90)
};

// Reads the same items for either unit; the element spacing differs by item, 128, 64 or 1 per
// half.
HalfStatus read_half(int unit, int m, int h) {
  HalfStatus s{};
  s.type = effImg_MeByte(unit, m, 0x91, -1, 128 * h, 8);
  // The position was turned to host order when it was stored.
  s.limit = static_cast<uint16_t>(effImg_MeByte(unit, m, 0xA8, -1, 64 * h, 7) |
                                  effImg_MeByte(unit, m, 0xA8, -1, 64 * h, 8) << 8);
  s.limit_state = effImg_MeByte(unit, m, 0x95, -1, h, 6);
  s.direction = effImg_MeByte(unit, m, 0x94, -1, 64 * h, 7);
  s.sub_direction = effImg_MeByte(unit, m, 0x94, -1, 64 * h + 1, 7);
  s.function = effImg_MeByte(unit, m, 0x96, -1, 64 * h, 7);
  // Bit 0 of the first next-transition byte (the background) is kept in bit 7.
  s.bkgd_next = (effImg_MeByte(unit, m, 0x90, -1, h, 6) & 0x80) != 0;
  return s;
}

bool mixlike(int type) { return type == 2 || type == 8 || type == 16; }

int fader_attach_mode(int command_me) {
  const EffTlyLinks& k = EffTly_Links();
  return k.MacroAttachFaderEnableMode ? k.MacroAttachFaderEnableMode(command_me) : 0;
}

// The split-fader switch of the block's panel line (none off a line).
bool split_switch_on(int line) { return line >= 0 && line < 16 && Pnlmain_Getsp_fader_sw_on(line) == 1; }

// Exchanges 1 and 2; any other value becomes 3, the moving direction.
int swap_direction(int d) { return d == 1 ? 2 : d == 2 ? 1 : 3; }

enum class Path { Moving, SettledCheck };

// Path choice: single control, or dual control (simulation mode 2 or
// the switcher's DPDL mode) with the second unit's status.
Path choose_path(const HalfStatus& s, int* direction, bool split, int m, int h) {
  const int simul = pnlStup_getSimulMode();
  const bool dpdl = pnlStup_getSwrDpdlMode() == 1;
  bool running = *direction == 3;
  if (simul != 2 && !dpdl) {
    if (split && mixlike(s.type) && s.bkgd_next) return s.sub_direction == 3 || running ? Path::Moving : Path::SettledCheck;
    return running ? Path::Moving : Path::SettledCheck;
  }
  // From here both units count, so the first unit at rest is not enough to call the transition
  // settled.
  const HalfStatus s2 = read_half(2, m, h);
  bool dual = false;
  if (split) {
    if (mixlike(s.type) && s.bkgd_next && (s.sub_direction == 3 || running)) *direction = 3;
    if (mixlike(s2.type) && s2.bkgd_next && (s2.sub_direction == 3 || s2.direction == 3))
      dual = true;
    else
      running = *direction == 3;
  }
  if (!dual) dual = running || s2.direction == 3;
  if (!dual) return Path::SettledCheck;
  // Simulation mode 2 also needs the first unit's direction to be 3. With direction 1 here and 3
  // on the second unit, it gives the settled path, while DPDL mode alone gives the moving one.
  if (simul == 2) return *direction == 3 ? Path::Moving : Path::SettledCheck;
  return Path::Moving;
}

// Skips fader_indicator_dsp, so neither the attach sync status nor the mid-travel test is touched,
// and shows no pattern limit. The change test of the writer still applies.
void write_direct(LgDevFaderDispStatus_t* rec, LgDevFaderDispStatus_t* msg, uint32_t value) {
  msg->a = value;
  msg->c = 0;
  lgDev_pnu_x_tra_fader_led(rec, msg);
}

}  // namespace

int Pnlstatus_GetTr_NonSyncFlg(int me) { return get_flag(tr_nonsync_flg, g_over_nonsync, __func__, me); }
void Pnlstatus_SetTr_NonSyncFlg(int me, int value) { set_flag(tr_nonsync_flg, g_over_nonsync, __func__, me, value); }
int Pnlstatus_GetBeforeATypeSet(int me) { return get_flag(before_a_type_set, g_over_atype, __func__, me); }
void Pnlstatus_SetBeforeATypeSet(int me, int value) { set_flag(before_a_type_set, g_over_atype, __func__, me, value); }

int lgDev_pnu_x_tra_fader_led(LgDevFaderDispStatus_t* rec, const LgDevFaderDispStatus_t* msg) {
  if (!rec || !msg) return 0;
  // The address is left out of the comparison and the copy, so the record keeps its own. The
  // result is 1 only when something was sent.
  if (rec->a == msg->a && rec->b == msg->b && rec->c == msg->c && rec->d == msg->d && rec->e == msg->e &&
      rec->f == msg->f && rec->g == msg->g)
    return 0;
  rec->a = msg->a;
  rec->b = msg->b;
  rec->c = msg->c;
  rec->d = msg->d;
  rec->e = msg->e;
  rec->f = msg->f;
  rec->g = msg->g;
  pnlStatus_sendMess(rec);
  return 1;
}

// Fills a and c of the message and leaves the sending to the caller. With tc 0 the fader is an
// ME's; otherwise code >> 4 selects the DSK whose tally is read.
void fader_indicator_dsp(int fader, int code, int tc, uint16_t pattern_limit, int direction, uint32_t flags,
                         LgDevFaderDispStatus_t* msg) {
  if (!msg) return;
  msg->c = pattern_limit;
  const bool me_form = tc == 0;
  if (me_form) PnlmainV_SetFaderAttachSyncStatus(fader, direction);
  const uint32_t d = static_cast<uint32_t>(direction);
  if (direction == 3) {
    msg->a = flags | 3 | kFaderMidTravel;
    return;
  }
  msg->a = flags | d;
  if (direction != 1 && direction != 2) return;
  const int tally = me_form ? PnlmainV_GetTr_NowTally(fader) : PnlmainV_GetTr_DskNowTally(code >> 4);
  const int type = PnlmainV_GetFaderDspKata(fader, tc);
  // A direction of 1 or 2 is still marked as mid travel when the tally lies strictly between its
  // ends 0 and 0xFFFF, provided there is no pattern limit and the display type is 0.
  if (pattern_limit == 0 && tally >= 1 && tally <= 0xFFFE && type == 0) msg->a |= kFaderMidTravel;
}

// Splits the effect id into an ME and a kind: 2 gives ME 2 kind 1, 8 gives ME 2 kind 2, and 114
// gives ME 2 kind 3. Other ids send nothing.
void auto_fader_send(int effect_id) {
  int me, kind;
  if (effect_id >= 0 && effect_id <= 5) {
    me = effect_id, kind = 1;
  } else if (effect_id >= 6 && effect_id <= 11) {
    me = effect_id - 6, kind = 2;
  } else if (effect_id >= 112 && effect_id <= 117) {
    me = effect_id - 112, kind = 3;
  } else {
    return;
  }
  effTly_FaderRequest(me, kind, 0);
}

void pnu_x_pnl_fader_tally_v(int block) {
  const LgBlockConvData* c = Lgblock_GetLgblockConvData(block);
  const long off = lgarea_offset(block);
  // The area size is checked before a record pointer is formed in it, so a block without a full
  // transition area is skipped.
  if (!c || off < 0 || c->me > 5 || lgarea_size(block) < lgarea::TRANS_SIZE) return;
  auto* rec = reinterpret_cast<LgDevFaderDispStatus_t*>(LgBlockStatus + off + lgarea::TRANS_FADER);
  const int m = c->me, t = c->effMe, e = c->effMeBoth, h = c->subFlag ? 1 : 0;

  LgDevFaderDispStatus_t msg{};
  msg.addr = rec->addr;
  msg.g = tlyStup_Byte(kNonSyncIndicatorItem, 0) != 0 ? 1 : 0;
  // A disabled ME gets zero in all fields but the address and g, which was set just before for
  // this reason.
  if (!pnu_x_xpt_MeEnabled(m)) {
    lgDev_pnu_x_tra_fader_led(rec, &msg);
    return;
  }
  msg.a = rec->a;
  msg.c = rec->c;
  msg.d = rec->d;
  msg.e = rec->e;
  msg.f = rec->f;

  // Lever out of step: the first such pass after start sends even an
  // unchanged 19.
  const int hard = PnlmainV_GetHardNonSyncSw(t);
  if (hard == 1) {
    if (PnlmainV_GetInitNonSyncSw(t) == hard) {
      // Zeroing the stored value makes the writer see a change, and the 255 stored next keeps this
      // from happening on later passes.
      rec->a = 0;
      PnlmainV_SetInitNonSyncSw(t, 255);
    }
    write_direct(rec, &msg, kFaderOutOfStep);
    return;
  }

  // A macro recording this lever shows its attach value.
  uint32_t x = 0;
  if (fader_attach_mode(t) != 0) {
    const LgDevEntry_t device{static_cast<uint8_t>(block), kFaderDevice, 0};
    const int value = MacroFaderAttachValue(e);
    // x is OR-ed into the shown direction later. Without a valid value it stays 0 and msg.e keeps
    // what the record held.
    if (MacroFaderAttachStatus(kFaderEvent, &device, effTly_AttachList(block), e, 0) == 1 && value >= 0 && value != 255) {
      msg.e = static_cast<uint8_t>(value);
      x = kFaderAttach;
    }
  }

  const HalfStatus s = read_half(1, m, h);
  uint16_t limit = s.limit;
  int d = s.direction;
  // Remembers that the transition ran under a limit; the settled branch later needs this to accept
  // a new lever direction.
  if (limit != 0 && d == 3) Pnlstatus_SetTr_NonSyncFlg(t, 1);
  const bool split = effImg_SysTransValue(1, 0x02, h + 2 * m) == 1 && split_switch_on(c->line) && t <= 5;

  const Path path = choose_path(s, &d, split, m, h);
  if (path == Path::Moving) {
    // An active function state shows as moving whatever the lever says. Otherwise the lever's
    // direction is shown, reversed while a pattern limit is set.
    if (s.function != 0) {
      d = 3;
    } else {
      const int lever = PnlmainV_GetTr_DirectionPl(t);
      d = limit != 0 ? swap_direction(lever) : lever;
    }
    PnlmainV_SetNonSyncSw(t, 1);
  } else if (d == 1 || d == 2) {
    PnlmainV_SetNonSyncSw(t, 0);
    // The status has shown that the transition is at rest; the way to show comes from the lever.
    d = PnlmainV_GetTr_DirectionPl(t);
    // Direction memory: the before direction follows the lever, except
    // that with a pattern limit and no limited run since it was stored
    // the bar keeps the stored way.
    int k = e;
    // Effects 112..117 keep two stored directions, at s_me and s_me + 6. For 114 slot 2 is handled
    // first, and slot 8 below then works with the d this step leaves.
    if (e >= 112 && e <= 117) {
      const int s_me = e - 112;
      const int before = Pnlstatus_GetTr_BeforeDir(s_me);
      if (before != d) {
        if (limit != 0 && Pnlstatus_GetTr_NonSyncFlg(t) == 0) {
          // 0 means that no direction is stored yet, so the lever's is taken and stored.
          if (before != 0)
            d = before;
          else
            Pnlstatus_SetTr_BeforeDir(s_me, d);
        } else {
          Pnlstatus_SetTr_BeforeDir(s_me, d);
          Pnlstatus_SetTr_NonSyncFlg(t, 0);
        }
      }
      k = s_me + 6;
    }
    const int before = Pnlstatus_GetTr_BeforeDir(k);
    if (before != d) {
      if (limit == 0 || Pnlstatus_GetTr_NonSyncFlg(t) == 1) {
        Pnlstatus_SetTr_BeforeDir(k, d);
        Pnlstatus_SetTr_NonSyncFlg(t, 0);
      } else if (before > 0) {
        d = before;
      } else {
        Pnlstatus_SetTr_BeforeDir(k, d);
      }
    }
    // Two-stroke transition: the second stroke runs the other way.
    if (s.limit_state == 1 || (s.type == 18 && effImg_SysTransValue(1, 0x06, h + 2 * m) == 0)) {
      int stored = Pnlstatus_GetTr_BeforeTally(m);
      const int two_stroke = effImg_MeByte(1, m, 0x9E, 0x06, 2 * h, 7);
      // The stored stroke changes only while the limit is 0, so a stroke under a limit keeps its
      // direction.
      if (stored != two_stroke && limit == 0) {
        Pnlstatus_SetTr_BeforeTally(m, two_stroke);
        stored = two_stroke;
      }
      if (stored == 1) {
        d = swap_direction(d);
        // The limit is measured from the other end on the second stroke: 0x1000 becomes 0xEFFF.
        limit = static_cast<uint16_t>(~limit);
      }
      // Leaves a mark for the pass in which the type is no longer 18, which then writes the bar
      // directly once.
      if (s.limit_state != 1) Pnlstatus_SetBeforeATypeSet(t, 1);
    }
    const uint32_t g = d == 3 ? x | kFaderOutOfStep : static_cast<uint32_t>(d) | x;
    // While a limit is set the flag stays on and each pass writes directly; the first pass with
    // limit 0 clears it and goes on.
    if (PnlmainV_GetBefore_F_TypeSet(m) == 1) {
      if (limit != 0) return write_direct(rec, &msg, g);
      PnlmainV_SetBefore_F_TypeSet(m, 0);
    }
    if (s.type != 18 && Pnlstatus_GetBeforeATypeSet(t) == 1) {
      Pnlstatus_SetBeforeATypeSet(t, 0);
      return write_direct(rec, &msg, g);
    }
  }

  // With this lever mode the indicator gets a copy of the message fields and takes over the
  // display.
  if (effTly_KfLever(block, m)) {
    KfFaderWork w{msg.a, msg.b, msg.c, msg.d, msg.e, msg.f};
    kf_pnl_fader_6ka_Indicator(rec, &w);
  } else {
    fader_indicator_dsp(t, m, 0, limit, d, x, &msg);
    lgDev_pnu_x_tra_fader_led(rec, &msg);
  }
  // Passes that returned earlier, such as a lever out of step or a direct write, send no request.
  if (s.function == 0) auto_fader_send(t);
}

// Resets the two flag arrays and their report counters; directions and tallies reached through
// other calls keep their values.
void TraFader_ResetForTest() {
  for (auto& f : tr_nonsync_flg) f.store(0);
  for (auto& f : before_a_type_set) f.store(0);
  g_over_nonsync.count = 0;
  g_over_atype.count = 0;
}
