// Macro commands of the menu application (sub-type 17).  The state the
// menu sees is shared with the macro engine and the timeline threads:
// flag words and fields are atomics, so concurrent updates are not lost.
#include "menu_if/pnlmacrocmd.h"

#include <atomic>
#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "menu_fmt/menu_genmsg.h"
#include "slots/pnlcmd_slots.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"
#include "pnlstatus/pnlstatus_slots.h"
#include "setup/setup_links.h"

namespace {

// Decodes the menu's macro commands through one table and answers them later from a word of
// pending bits. pnlMacroCmd_decode picks the row, checks direction and length, and runs a handler
// that calls the macro engine's slots or changes `buf`; a result of 1 sets the row's bit.
// Notifications from the engine set bits in the same way. pnlMacroCmd_encode then takes the bits
// in row order and runs the encoders, which read the state at that moment, so several changes
// before one pass give one answer. The ten-key range is shared with the key handling through
// range() and set_range().
constexpr int kBlocks = 173;
constexpr int kEvents = 100;        // event data requests 0..99
constexpr int kBitmapEvents = 104;  // 13 bytes
constexpr int kNameMax = 128;
constexpr uint8_t kFromToEntry = 7;  // ten-key link kind of the FROM/TO entry

// Bit n stands for the table row of code 0x8000 + n.
std::atomic<uint64_t> PnlMacroCmdflag{0};
// What the next change bitmap must cover: 4 the whole event list, 2 the stored range, 1 just the
// bit of event 0. The highest bit set wins.
std::atomic<uint8_t> work_modify{0};
std::atomic<uint64_t> event_req[2];  // events 0..63, 64..99

struct EditState {
  std::atomic<int> attach_block{0};
  // -1 matches no register, so the next recall notification counts as a change.
  std::atomic<int> edit_register{0};
  std::atomic<int> edit_mode{0};
  std::atomic<int> current_event{0};
  std::atomic<int> event_count{0};
  std::atomic<int> range_from{0};
  std::atomic<int> range_to{0};
  std::atomic<int> auto_insert{0};
  std::atomic<int> region{0};
  // The value last sent to the menu, or 255 to force the next answer out.
  std::atomic<int> insert_enable{0};
};
EditState buf;
// Holds the range while the ten-key slots are empty.
PnlTkyRange_t own_range;
std::atomic<int> row_over{0};

const PnlCmdLinks& L() { return PnlCmd_Links(); }
PnlTkyRange_t range() {
  PnlTkyRange_t r = own_range;
  if (L().PnlBuf_TenKeyRange) L().PnlBuf_TenKeyRange(&r);
  return r;
}
void set_range(const PnlTkyRange_t& r) {
  if (L().PnlBuf_SetTenKeyRange)
    L().PnlBuf_SetTenKeyRange(&r);
  else
    own_range = r;
}

void set_row(int row) { PnlMacroCmdflag.fetch_or(uint64_t{1} << row); }

void send(const uint8_t* d, int n) { pnlMain_send_genMsg(GENMSG_MACRO, n, d); }
// Room for the code and 14 values, without a check. Values are cut to their low byte, so callers
// split 16-bit numbers themselves, high byte first.
void send_bytes(int code, std::initializer_list<int> bytes) {
  uint8_t d[16];
  MenuMsg_SetU16(d, static_cast<uint16_t>(code));
  int n = 2;
  for (int b : bytes) d[n++] = static_cast<uint8_t>(b);
  send(d, n);
}

int call0(int (*fn)()) { return fn ? fn() : 0; }

// Free cells (may be negative) and the blocks compared for insert enable.
int free_cells() {
  const PnlCmdLinks& k = L();
  const int total = k.kflGetTotalBlankDtbReg ? k.kflGetTotalBlankDtbReg(15, 0) : 0;
  const int held = k.kfpGetRegDtbCount ? k.kfpGetRegDtbCount(15, 0) : 0;
  const int slot = call0(k.MacroCWBGetReadPointer);
  const int cells = k.MacroGetCellCount ? k.MacroGetCellCount(slot, 0) : 0;
  // With 100 blank, 20 held and 4 cells this gives 100 - 20 - 5 = 75. With the slots empty it
  // gives -1, which reads as no room.
  return total - held - (cells + 1);
}

// ---- request handlers: 1 schedules the row's answer --------------------------------------
typedef int (*Handler)(const PktView& v);

// Returns 1 so that a plain read just schedules the row's encoder. It also fills the handler place
// of refused directions, which the length table stops beforehand.
int pnlMacroCmd_dec_NOP(const PktView&) { return 1; }

int pnlMacroCmd_writedecAttach_Clear(const PktView&) {
  const PnlCmdLinks& k = L();
  if (k.MacroAttachmentRegAllClear) k.MacroAttachmentRegAllClear(call0(k.MacroXptAttachModeGet));
  return 1;
}
int pnlMacroCmd_readdecAttach_Data(const PktView& v) {
  if (v[2] >= kBlocks) return 0;
  buf.attach_block = v[2];
  return 1;
}
int pnlMacroCmd_writedecAttach_Data(const PktView& v) {
  const int index = v.be16(9);
  // A wire value of 5 deletes attachment 4.
  if (index < 1) return 0;  // index + 1 on the wire: 0 names no attachment
  if (L().MacroAttachRegDelete) L().MacroAttachRegDelete(index - 1);
  return 0;
}
int pnlMacroCmd_readdecOnLine_Edit_Recall(const PktView&) {
  // Asking for the register also refreshes the event list: the whole-list bit and row 15 make the
  // change bitmap follow the register answer.
  Or_PnlMacroCmd_Crnt_WK_Modify_Status(4);
  set_row(15);
  return 1;
}
int pnlMacroCmd_writedecOnLine_Edit_Recall(const PktView& v) {
  const int reg = v.be16(2);
  if (buf.edit_mode != 0 || reg < 1 || reg > 250) return 0;
  if (L().MacroRecallToEdit) L().MacroRecallToEdit(reg, 2);
  // Makes pnlMacroCmd_Crnt_Edit_Recall treat the next notification as new, even when the same
  // register is recalled again.
  buf.edit_register = -1;
  return 1;
}
int pnlMacroCmd_writedecOnLine_Edit_Mode(const PktView& v) {
  // A write can only clear the mode, and mode 1 cannot be cleared from here.
  if (v[2] != 0 || buf.edit_mode == 1) return 0;
  buf.edit_mode = 0;
  return 1;
}
int pnlMacroCmd_writedecOnLine_Event_Insert(const PktView& v) {
  const PnlCmdLinks& k = L();
  if (v[2] == 0) return call0(k.MacroEventInsert), 1;
  if (v[2] == 1) return call0(k.MacroEventAppend), 1;
  return 0;
}
int mod_or_del(const PktView& v, int (*fn)()) {
  const int from = v.be16(2), to = v.be16(4);
  if (from < 1 || from > 99 || to < 1 || to > 99) return 0;
  // `fn` takes no arguments, so the event range is handed over in the shared ten-key record and
  // must be stored before the call.
  PnlTkyRange_t r = range();
  const uint8_t kind = r.link_device;
  r.mcr_range_state = 3;
  r.kf_range_state = 0;
  r.link_device = kFromToEntry;
  r.entered = 1;
  r.from = static_cast<uint16_t>(from);
  r.to = static_cast<uint16_t>(to);
  set_range(r);
  call0(fn);
  // The FROM/TO kind was set only for the operation: a ten-key that had no
  // FROM/TO entry open gets its kind back, so that its next FROM/TO key
  // opens the entry instead of closing one nobody sees.
  if (kind != kFromToEntry) {
    // Read again because `fn` may have changed the record; writing back the earlier copy would
    // undo that. The kind is restored only if it is still the one set above.
    r = range();
    if (r.link_device == kFromToEntry) {
      r.link_device = kind;
      set_range(r);
    }
  }
  return 1;
}
int pnlMacroCmd_writedecOnLine_Event_Modify(const PktView& v) { return mod_or_del(v, L().MacroEventMod); }
int pnlMacroCmd_writedecOnLine_Event_Delete(const PktView& v) { return mod_or_del(v, L().MacroEventDel); }
int pnlMacroCmd_writedecOnLine_Event_Range(const PktView& v) {
  const int from = v.be16(2), to = v.be16(4);
  // Unlike modify and delete, 0 is accepted here, since 0, 0 clears the range.
  if (from > 99 || to > 99) return 0;
  PnlTkyRange_t r = range();
  r.to = static_cast<uint16_t>(to);
  r.from = static_cast<uint16_t>(from);
  // Clearing the range (0, 0) leaves a keyframe range as it is.
  if (from != 0 || to != 0) {
    r.mcr_range_state = 1;
    r.kf_range_state = 0;
  } else {
    r.mcr_range_state = 0;
  }
  set_range(r);
  return 1;
}
int pnlMacroCmd_writedecOnLine_Event_Run(const PktView& v) {
  const PnlCmdLinks& k = L();
  if (v[2] == 0) return call0(k.MacroEventPrevKF), 1;
  if (v[2] == 1) return call0(k.MacroEventNextKF), 1;
  return 0;
}
int pnlMacroCmd_readdecOnLine_Insert_Enable(const PktView&) {
  // The encoder computes 0 or 1, so 255 always differs and the read gets its answer even if
  // nothing changed.
  buf.insert_enable = 255;
  return 1;
}
int pnlMacroCmd_readdecOnLine_Crnt_WK_Event_Data(const PktView& v) {
  const int e = v.be16(2);
  if (e >= kEvents) return 0;
  // Event 70 is bit 6 of the second word. Repeated requests for one event merge into one answer.
  event_req[e / 64].fetch_or(uint64_t{1} << (e % 64));
  return 1;
}
int pnlMacroCmd_writedecMenuMacroRun(const PktView& v) {
  if (v[2] < 1 || v[2] > 99) return 0;
  return L().MacroEventCmdSetMenuMacroRun ? L().MacroEventCmdSetMenuMacroRun(v[2]) : 0;
}
int pnlMacroCmd_writedecMenuFmClipRecall(const PktView& v) {
  if (v[2] > 19 || v[3] > 1) return 0;
  // The file name ends inside the request and within 128 characters.
  const size_t rest = v.size() - 4;
  // 128 characters plus the terminator make 129 bytes at most. In a 20-byte message the terminator
  // must lie within bytes 4..19.
  const size_t limit = rest < kNameMax + 1 ? rest : kNameMax + 1;
  if (!memchr(v.data() + 4, 0, limit)) {
    flog2("pnlc", WARN_PFX "pnlMacroCmd: clip file name without end dropped\n");
    return 0;
  }
  return L().MacroEventCmdSetMenuFmClipRecall ? L().MacroEventCmdSetMenuFmClipRecall(v.data() + 2) : 0;
}
int pnlMacroCmd_writedecDirectEventRecall(const PktView& v) {
  // The length passed on may be 0, since a message holding just the code is accepted.
  if (L().MacroEventDirectRecall) L().MacroEventDirectRecall(v.data() + 2, static_cast<int>(v.size()) - 2);
  return 0;
}
int pnlMacroCmd_writedecXptAttachMode(const PktView& v) {
  if (L().MacroXptAttachModeModify) L().MacroXptAttachModeModify(v[2]);
  // The answer reads the mode back from the engine, so the menu sees the mode in force rather than
  // the one it asked for.
  return 1;
}
int pnlMacroCmd_writedecMacroRecall(const PktView& v) {
  // Read as signed, so 0xFFFF is logged as -1 and fails the range check.
  const int reg = static_cast<int16_t>(v.be16(2));
  flog(" Macro Recall Reg#%d\n", reg);
  if (reg < 1 || reg > 250) return 0;  // macro registers 1..250
  if (L().Macro_Register_Recall) L().Macro_Register_Recall(reg, 0);
  return 1;
}
int pnlMacroCmd_writedecMacroTake(const PktView&) {
  call0(L().Macro_Take);
  return 1;
}
int pnlMacroCmd_readdecMacroStatus(const PktView&) {
  set_row(22);
  return 1;
}
int pnlMacroCmd_writedecMenuFmAudio(const PktView& v) {
  if (v[2] > 19) return 0;
  return L().MacroEventCmdSetMenuFmAudio ? L().MacroEventCmdSetMenuFmAudio(v.data() + 2) : 0;
}
int decode_write_macro_attach_register_set(const PktView& v) {
  // Register 0 is accepted here, unlike in the recall commands.
  if (v[2] > 250) return 0;
  if (L().Macro_SetAttachRegister) L().Macro_SetAttachRegister(v[2]);
  return 1;
}

// ---- answer encoders (code = the row's code) --------------------------------------------------
typedef void (*Encoder)(int code);

void pnlMacroCmd_enc_NOP(int) {}
void pnlMacroCmd_encAttach_Init_Read(int) {
  if (L().MacroAttachIf_SendCmdAll) L().MacroAttachIf_SendCmdAll();
}
void pnlMacroCmd_encAttach_Data(int) {
  // One block number is kept, so two reads before a pass are answered once, for the later block.
  if (L().MacroAttachIf_SendCmd_BlockNum) L().MacroAttachIf_SendCmd_BlockNum(buf.attach_block);
}
void pnlMacroCmd_encOnLine_Edit_Recall(int code) {
  int reg = call0(L().Macro_Region_GetCurRegNum);
  // A register outside 1..250 is reported as 0xFFFF; register 200 goes out as 00 C8.
  if (reg < 1 || reg > 250) reg = 0xFFFF;
  send_bytes(code, {reg >> 8, reg & 0xFF});
}
void pnlMacroCmd_encOnLine_Edit_Mode(int code) { send_bytes(code, {buf.edit_mode != 0 ? 1 : 0}); }
void pnlMacroCmd_encOnLine_Cell_Remain(int code) {
  int n = free_cells();
  // Clamped to what two bytes can carry: -1 is sent as 0 and 70,000 as 0xFFFF.
  if (n < 0) n = 0;
  if (n > 0xFFFF) n = 0xFFFF;
  send_bytes(code, {n >> 8, n & 0xFF});
}
void pnlMacroCmd_encOnLine_Crnt_Reg_Info(int code) {
  const int e = buf.current_event, c = buf.event_count;
  send_bytes(code, {(e >> 8) & 0xFF, e & 0xFF, (c >> 8) & 0xFF, c & 0xFF});
}
void pnlMacroCmd_encOnLine_Event_Range(int code) {
  const PnlTkyRange_t r = range();
  // Kept for the change bitmap, which uses these two values when bit 2 of its status is set.
  buf.range_from = r.from;
  buf.range_to = r.to;
  int mode = 0, from = 0, to = 0;
  if (L().devAct_kfDelRange) L().devAct_kfDelRange(0, &mode, &from, &to, r.mcr_range_state, r.kf_link_state);
  const int cur = buf.current_event, count = buf.event_count;
  // Mode 1 covers the whole list, mode 0 (also the result with an empty slot) the current event,
  // and mode 2 the range given, with values above 99 replaced. For example 3..120 with 40 events
  // becomes 3..40. Other modes send nothing.
  if (mode == 1) {
    from = 1;
    to = count;
  } else if (mode == 0) {
    from = to = cur;
  } else if (mode == 2) {
    if (from > 99) from = cur;
    if (to > 99) to = count;
  } else {
    return;
  }
  send_bytes(code, {(from >> 8) & 0xFF, from & 0xFF, (to >> 8) & 0xFF, to & 0xFF});
}
void pnlMacroCmd_encOnLine_Insert_Mode(int code) {
  const int on = call0(L().MacroActionStsAutoInsert) == 1 ? 1 : 0;
  buf.auto_insert = on;
  send_bytes(code, {on});
}
void pnlMacroCmd_encOnLine_Insert_Enable(int code) {
  const int v = free_cells() < 0 ? 1 : 0;  // total blank < register-0 blocks + cells + 1
  // Sent only on a change; the exchange stores the new value and returns the old one in a single
  // step.
  if (buf.insert_enable.exchange(v) == v) return;
  send_bytes(code, {v});
}
void pnlMacroCmd_encOnLine_Crnt_WK_Event_Data(int) {
  for (int e = 0; e < kEvents; ++e) {
    const uint64_t m = uint64_t{1} << (e % 64);
    // The bit is cleared before the call, so a request for the same event arriving meanwhile stays
    // set for the next pass.
    if (!(event_req[e / 64].fetch_and(~m) & m)) continue;
    if (L().MacroOnLine_Crnt_WK_Event_Data) L().MacroOnLine_Crnt_WK_Event_Data(e);
  }
}
void pnlMacroCmd_encOnLine_Crnt_WK_Modify(int code) {
  // Takes and clears the bits in one step. A read with no change recorded finds 0 here and gets no
  // message.
  const int st = work_modify.exchange(0);
  int lo, hi;
  if (st & 4) {
    lo = 1;
    hi = buf.event_count;
  } else if (st & 2) {
    lo = buf.range_from;
    hi = buf.range_to;
  } else if (st & 1) {
    lo = hi = 0;
  } else {
    return;
  }
  uint8_t d[2 + 13] = {};
  MenuMsg_SetU16(d, static_cast<uint16_t>(code));
  if (hi > kBitmapEvents - 1) hi = kBitmapEvents - 1;  // the bitmap holds events 0..103
  // Event e is bit e % 8 of byte 2 + e / 8: event 10 is bit 2 of byte 3. The range 3..5 gives 0x38
  // in byte 2, and the line below makes it 0x39. If lo is above hi, only the bit of event 0 is
  // sent.
  for (int e = lo < 0 ? 0 : lo; e <= hi; ++e) d[2 + e / 8] |= static_cast<uint8_t>(1 << (e % 8));
  d[2] |= 1;
  send(d, sizeof d);
}
void pnlMacroCmd_encXptAttachMode(int code) { send_bytes(code, {call0(L().MacroXptAttachModeGet)}); }
void pnlMacroCmd_encMacroStatus(int code) { send_bytes(code, {0}); }
void PnlCmd_EncReadMacroAttachRegSet(int code) { send_bytes(code, {call0(L().Macro_GetAttachRegister)}); }

// One row per command; row number = bit of the pending answers.
constexpr int kNone = -1;
struct MacroRow {
  uint16_t code;
  Handler write;
  Handler read;
  Encoder enc;
  int read_len;   // exact length of a read; kNone = reads refused
  int write_len;  // minimum length of a write; kNone = writes refused
};
// The order is fixed: decode finds a row by code minus 0x8000, and the row numbers given to
// set_row() refer to it. A row put in the middle would shift them, so new codes belong at the end.
constexpr MacroRow PnlMacroCmdTbl[kPnlMacroCmdRows] = {
    {0x8000, pnlMacroCmd_writedecAttach_Clear, pnlMacroCmd_dec_NOP, pnlMacroCmd_enc_NOP, kNone, 3},
    {0x8001, pnlMacroCmd_dec_NOP, pnlMacroCmd_dec_NOP, pnlMacroCmd_encAttach_Init_Read, 2, kNone},
    // Reads carry the logical block in byte 2: 3 bytes (mended).
    {0x8002, pnlMacroCmd_writedecAttach_Data, pnlMacroCmd_readdecAttach_Data, pnlMacroCmd_encAttach_Data, 3, 15},
    {0x8003, pnlMacroCmd_writedecOnLine_Edit_Recall, pnlMacroCmd_readdecOnLine_Edit_Recall,
     pnlMacroCmd_encOnLine_Edit_Recall, 2, 4},
    {0x8004, pnlMacroCmd_writedecOnLine_Edit_Mode, pnlMacroCmd_dec_NOP, pnlMacroCmd_encOnLine_Edit_Mode, 2, 3},
    {0x8005, pnlMacroCmd_dec_NOP, pnlMacroCmd_dec_NOP, pnlMacroCmd_encOnLine_Cell_Remain, 2, kNone},
    {0x8006, pnlMacroCmd_dec_NOP, pnlMacroCmd_dec_NOP, pnlMacroCmd_encOnLine_Crnt_Reg_Info, 2, kNone},
    {0x8007, pnlMacroCmd_writedecOnLine_Event_Insert, pnlMacroCmd_dec_NOP, pnlMacroCmd_enc_NOP, kNone, 3},
    {0x8008, pnlMacroCmd_writedecOnLine_Event_Modify, pnlMacroCmd_dec_NOP, pnlMacroCmd_enc_NOP, kNone, 6},
    {0x8009, pnlMacroCmd_writedecOnLine_Event_Delete, pnlMacroCmd_dec_NOP, pnlMacroCmd_enc_NOP, kNone, 6},
    {0x800A, pnlMacroCmd_writedecOnLine_Event_Range, pnlMacroCmd_dec_NOP, pnlMacroCmd_encOnLine_Event_Range, 2, 6},
    {0x800B, pnlMacroCmd_writedecOnLine_Event_Run, pnlMacroCmd_dec_NOP, pnlMacroCmd_enc_NOP, kNone, 3},
    {0x800C, pnlMacroCmd_dec_NOP, pnlMacroCmd_dec_NOP, pnlMacroCmd_encOnLine_Insert_Mode, 2, kNone},
    {0x800D, pnlMacroCmd_dec_NOP, pnlMacroCmd_readdecOnLine_Insert_Enable, pnlMacroCmd_encOnLine_Insert_Enable, 2,
     kNone},
    {0x800E, pnlMacroCmd_dec_NOP, pnlMacroCmd_readdecOnLine_Crnt_WK_Event_Data,
     pnlMacroCmd_encOnLine_Crnt_WK_Event_Data, 4, kNone},
    {0x800F, pnlMacroCmd_dec_NOP, pnlMacroCmd_dec_NOP, pnlMacroCmd_encOnLine_Crnt_WK_Modify, 2, kNone},
    {0x8010, pnlMacroCmd_writedecMenuMacroRun, pnlMacroCmd_dec_NOP, pnlMacroCmd_enc_NOP, kNone, 3},
    {0x8011, pnlMacroCmd_writedecMenuFmClipRecall, pnlMacroCmd_dec_NOP, pnlMacroCmd_enc_NOP, kNone, 8},
    {0x8012, pnlMacroCmd_writedecDirectEventRecall, pnlMacroCmd_dec_NOP, pnlMacroCmd_enc_NOP, kNone, 2},
    {0x8013, pnlMacroCmd_writedecXptAttachMode, pnlMacroCmd_dec_NOP, pnlMacroCmd_encXptAttachMode, 2, 3},
    {0x8014, pnlMacroCmd_writedecMacroRecall, pnlMacroCmd_dec_NOP, pnlMacroCmd_enc_NOP, kNone, 4},
    {0x8015, pnlMacroCmd_writedecMacroTake, pnlMacroCmd_dec_NOP, pnlMacroCmd_enc_NOP, kNone, 2},
    {0x8016, pnlMacroCmd_dec_NOP, pnlMacroCmd_readdecMacroStatus, pnlMacroCmd_encMacroStatus, 2, kNone},
    {0x8017, pnlMacroCmd_writedecMenuFmAudio, pnlMacroCmd_dec_NOP, pnlMacroCmd_enc_NOP, kNone, 4},
    {0x8018, decode_write_macro_attach_register_set, pnlMacroCmd_dec_NOP, PnlCmd_EncReadMacroAttachRegSet, 2, 3},
};

bool row_ok(const char* fn, int row) {
  if (row >= 0 && row < kPnlMacroCmdRows) return true;
  // Both callers share the counter, so ten messages are logged in total and later bad rows are
  // refused silently.
  if (row_over.fetch_add(1) < 10) flog_err("pnlc", "%s : index=%d Over\n", fn, row);
  return false;
}

}  // namespace

int pnlMacroCmd_decode(int length, const uint8_t* data) {
  const PktView v(data, length > 0 ? static_cast<size_t>(length) : 0);
  if (!v.has(0, 2)) return 0;
  const uint16_t code = v.be16(0);
  // The top bit marks a write. 0x0002 with 3 bytes is a read of row 2, while 0x8002 is a write to
  // the same row and needs at least 15.
  const bool w = (code & 0x8000) != 0;
  const uint16_t sel = code | 0x8000;
  if (sel >= 0x8000 + kPnlMacroCmdRows) return 0;  // unknown codes: silent
  const int row = sel - 0x8000;
  const MacroRow& r = PnlMacroCmdTbl[row];
  const int need = w ? r.write_len : r.read_len;
  if (need == kNone) return 0;  // refused direction
  // Handlers index the message relying on this test: a read must have the exact length, a write
  // may be longer.
  if (w ? length < need : length != need) {
    flog("pnlMacroCmd illegal ID:%ld\n", static_cast<long>(row));
    return 0;
  }
  if ((w ? r.write : r.read)(v) == 1) set_row(row);
  return 0;
}

void pnlMacroCmd_encode() {
  for (int row = 0; row < kPnlMacroCmdRows; ++row) {
    if (PnlMacroCmdflag.load() == 0) return;
    const uint64_t m = uint64_t{1} << row;
    // Cleared before the encoder runs, so a change arriving meanwhile is sent again rather than
    // lost. Rows run upwards: row 10 stores the range before row 15 builds the bitmap from it, and
    // a lower row set by an encoder waits for the next pass.
    if (!(PnlMacroCmdflag.fetch_and(~m) & m)) continue;
    PnlMacroCmdTbl[row].enc(PnlMacroCmdTbl[row].code);
  }
}

uint32_t Get_PnlMacroCmdTbl_cmd(int row) {
  return row_ok("Get_PnlMacroCmdTbl_cmd", row) ? PnlMacroCmdTbl[row].code : 4294967295u;
}
void Run_PnlMacroCmdTbl_encfunc(int row, int code) {
  // Runs the encoder at once and leaves the pending bit as it is.
  if (row_ok("Run_PnlMacroCmdTbl_encfunc", row)) PnlMacroCmdTbl[row].enc(code);
}
void PnlMacroCmd_SetFlag(int row) {
  // A bad row is ignored without a log line, unlike in the two functions above.
  if (row >= 0 && row < kPnlMacroCmdRows) set_row(row);
}
uint64_t PnlMacroCmd_GetFlag() { return PnlMacroCmdflag; }

void PnlMacroCmd_GetTenKeyRange(PnlTkyRange_t* out) {
  if (out) *out = range();
}
void PnlMacroCmd_PutTenKeyRange(const PnlTkyRange_t& in) { set_range(in); }

int Get_PnlMacroCmd_Crnt_WK_Modify_Status() { return work_modify; }
void Set_PnlMacroCmd_Crnt_WK_Modify_Status(int value) { work_modify = static_cast<uint8_t>(value); }
void Or_PnlMacroCmd_Crnt_WK_Modify_Status(int bits) { work_modify.fetch_or(static_cast<uint8_t>(bits)); }

// ---- notifications ------------------------------------------------------------------------------

int pnlMacroCmd_Crnt_Edit_Recall(int reg) {
  // A notification for a register other than the engine's current one is ignored with 0; 1 means
  // it was accepted, even if it was already known.
  if (reg != call0(L().Macro_Region_GetCurRegNum)) return 0;
  if (buf.edit_register.exchange(reg) == reg) return 1;
  // A new register makes the answers that depend on it stale: register number, remaining cells,
  // insert enable and change bitmap.
  set_row(3);
  Or_PnlMacroCmd_Crnt_WK_Modify_Status(4);
  set_row(5);
  set_row(13);
  set_row(15);
  if (buf.event_count == buf.current_event) set_row(6);
  return 1;
}

void pnlMacroCmd_Crnt_Reg_Info_CURKF(int event) {
  if (buf.current_event.exchange(event) == event) return;
  PnlTkyRange_t r = range();
  // Moving to another event collapses the ten-key range to that event, and row 10 reports it.
  r.from = r.to = static_cast<uint16_t>(event);
  set_range(r);
  set_row(10);
  if (buf.event_count != 0) set_row(6);
}

void pnlMacroCmd_Crnt_Reg_Info_KFSUM(int region, int count) {
  if (count != buf.event_count) {
    Or_PnlMacroCmd_Crnt_WK_Modify_Status(4);
    set_row(13);
    set_row(15);
    // A count of 0 is not stored while an event is still current: with event 5 of 12, a count of 0
    // schedules the bitmap but leaves 12 in place.
    if (count != 0 || buf.current_event == 0) {
      buf.event_count = count;
      set_row(6);
    }
  }
  if (buf.region.exchange(region) != region) set_row(5);
}

void MacroOnLine_KfNumSend() {
  // With an empty slot both stay 0, and 0, 0 is stored and sent.
  int cur = 0, count = 0;
  if (L().MacroGetEventCount) L().MacroGetEventCount(&cur, &count);
  MacroOnLine_KfNumSendCount(cur, count);
}

void MacroOnLine_KfNumSendCount(int cur, int count) {
  // Stored and scheduled without comparing, so the menu gets the numbers even if they are
  // unchanged. Status 1 asks for no more than event 0 in the bitmap.
  buf.current_event = cur;
  buf.event_count = count;
  set_row(6);
  Or_PnlMacroCmd_Crnt_WK_Modify_Status(1);
  set_row(15);
}

// ---- direct senders ------------------------------------------------------------------------------

void pnlMacroCmd_sendAttachAllClear() { send_bytes(0x8000, {0}); }
// Goes out directly on the caller's thread, without a pending bit or an engine call.
void pnlMacroCmd_encMenuMacroRun(int number) { send_bytes(0x8010, {number}); }
void pnlMacroCmd_sndXptAttachMode(int mode) { send_bytes(0x8013, {mode}); }

PnlMacroCmdView PnlMacroCmd_View() {
  // The fields are read one after another, so under concurrent updates they may come from
  // different moments.
  return {buf.attach_block, buf.edit_register, buf.edit_mode, buf.current_event, buf.event_count,
          buf.range_from,   buf.range_to,      buf.auto_insert, buf.region,        buf.insert_enable};
}
void PnlMacroCmd_SetEdit(int edit_mode, int current_event, int event_count) {
  // Stores the values without scheduling an answer; the menu hears of them when their rows are
  // next set.
  buf.edit_mode = edit_mode;
  buf.current_event = current_event;
  buf.event_count = event_count;
}

void PnlMacroCmd_SetChange(int from, int to) {
  // Takes effect in the bitmap once status bit 2 and row 15 are set. If row 10 is pending too, its
  // encoder runs first and replaces both values.
  buf.range_from = from;
  buf.range_to = to;
}

void PnlMacroCmd_InstallHooks() {
  PnlMain_Links().genmsg[PGS_pnlMacroCmd_decode] = pnlMacroCmd_decode;
  PnlMain_Links().DbgMacroCmdSendPrint = [](int, const uint8_t*) {};  // prints nothing
  PnlStatus_Links().pnlMacroCmd_encode = pnlMacroCmd_encode;
  SetupLinks& s = SetupLinks_Get();
  s.pnlMacroCmd_sendAttachAllClear = pnlMacroCmd_sendAttachAllClear;
  // Start defaults: the insert-mode answer pending, auto insert cleared.
  s.pnlMacroCmd_InitStatusDefault = [] {
    // 0x1000 is bit 12, the row of 0x800C.
    PnlMacroCmdflag.fetch_or(uint64_t{0x1000});
    buf.auto_insert = 0;
  };
}

void PnlMacroCmd_OnLineInit() {
  // One past the last block a read may name (0..172), so it stands for no block.
  constexpr int kNoAttachBlock = 173;
  event_req[0] = event_req[1] = 0;
  buf.edit_mode = buf.current_event = buf.event_count = 0;
  buf.range_from = buf.range_to = buf.auto_insert = buf.region = 0;
  buf.attach_block = kNoAttachBlock;
  buf.edit_register = -1;
  // A first result of 1 is therefore not sent, while a 0 is, unless a read forces the answer.
  // Pending bits and the change status are not touched by this function.
  buf.insert_enable = 1;
}

void PnlMacroCmd_ResetForTest() {
  PnlMacroCmdflag = 0;
  work_modify = 0;
  event_req[0] = event_req[1] = 0;
  // Plain zeros, not the start values of PnlMacroCmd_OnLineInit: a test that needs block 173 or
  // register -1 must call that afterwards.
  buf.attach_block = buf.edit_register = buf.edit_mode = buf.current_event = buf.event_count = 0;
  buf.range_from = buf.range_to = buf.auto_insert = buf.region = buf.insert_enable = 0;
  own_range = PnlTkyRange_t();
  row_over = 0;
}
