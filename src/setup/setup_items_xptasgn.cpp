// Crosspoint assign items: the 15 crosspoint tables of 300 sources, their
// shift modes, the table each crosspoint row uses, the name modes and the
// shift button mode; the restore and copy commands; the factory tables;
// and the macro attachment check that runs before a record is decoded.
#include <initializer_list>

#include "menu_fmt/menu_genmsg.h"
#include "setup/setup_backup.h"
#include "setup/setup_item_kinds.h"
#include "setup/setup_item_util.h"
#include "setup/setup_lock.h"
#include "setup/setup_xptasgn.h"

using namespace pnlstup_util;

namespace {

// Decodes menu messages for the crosspoint settings, stores them, and encodes them again for the
// menu or a setup file. A read request flags the element asked for, a write stores and flags it,
// and the table encoder later sends the flagged entries. Both commands end in
// pnlStup_defaultXptAssignDataSet, which rewrites one table and flags all its entries. The
// attachment check compares an incoming record with the stored state, so it has to run before the
// decoder changes that state. Whole-table rewrites and the attachment check hold SetupStoreLock,
// and hooks into other subsystems come from SetupLinks and may be null. The offsets here are byte
// positions in the buffer eng() returns.
constexpr size_t kAssign = 0, kShiftMode = 9000, kTableAssign = 9015, kNameMode = 9696, kNameDisp = 9697,
                 kShiftBtn = 21297;
// Passed to PnlStup_MarkElement. They equal the positions of 0x9000 and 0x9001 in kItems, so keep
// both in step if that table is reordered.
constexpr int kRowAssign = 0, kRowShiftMode = 1;
// Ten words of 32 flags give 320 positions for 300 entries, so the last 20 positions of a table's
// stretch stand for no entry. The words are 64 bits wide, but just bits 0 to 31 are used.
constexpr int kSlotWordsPerTable = 10;
// A stored entry carries the source in bits 0 to 13 and the flag in bit 15. Mask with kSourceMask
// before comparing sources, or a flag difference looks like a different source.
constexpr uint16_t kSourceMask = 0x3FFF, kNoSendFlag = 0x8000;
// Operation codes from the high four bits of a write's first byte; any other code is a plain set.
constexpr int kOpInsert = 1, kOpDelete = 2;
// Entries 281 to 300 stay where they are on an insert or delete.
constexpr int kMoveLast = 280;  // insert and delete move entries up to here
// One past the last table number, so as a source it cannot be confused with a real table to copy
// from.
constexpr int kRestoreSource = 15;

const SetupLinks& L() { return SetupLinks_Get(); }
template <typename F, typename... A>
void call(F f, A... a) {
  // Hooks are optional: a null one is skipped silently, and the caller gets no sign of it.
  if (f) f(a...);
}

// Crosspoints count from 1 and take two bytes each, low byte first. Table 2, crosspoint 5 is at
// 600 * 2 + 2 * 4 = 1208. Neither this nor entry() checks its range, so callers must.
uint8_t* entry_at(uint8_t* tables, int t, int n) { return tables + 600 * t + 2 * (n - 1); }
uint16_t entry(const uint8_t* tables, int t, int n) { return le16(tables + 600 * t + 2 * (n - 1)); }
// Table 1, crosspoint 33 gives word 10 + 1 = 11, bit 0.
void mark_entry(uint64_t* slot, int t, int n) { set_flag(slot, kSlotWordsPerTable * t + (n - 1) / 32, (n - 1) % 32); }
// The flat number of the same flag mark_entry sets: dividing by 32 gives the word, and the
// remainder the bit. Table 1, crosspoint 33 is element 320 + 32 = 352, which is word 11, bit 0.
int element_of(int t, int n) { return 32 * kSlotWordsPerTable * t + (n - 1); }

// ---- factory tables ------------------------------------------------------------------------------
// Sources of crosspoints 1..300 for a line of 36, 28 and 20 buttons.
struct FactoryColumns {
  // Indexed by crosspoint number, so element 0 of a column stays unused.
  uint16_t col[3][kXptEntries + 1];
  // Both ends are included: run(c, 2, 29, 1) puts sources 1 to 28 on crosspoints 2 to 29.
  void run(int c, int from, int to, int first) {
    for (int n = from; n <= to; ++n) col[c][n] = static_cast<uint16_t>(first + n - from);
  }
  void list(int c, int from, std::initializer_list<int> sources) {
    for (int s : sources) col[c][from++] = static_cast<uint16_t>(s);
  }
  // The three layouts differ up to crosspoint 195 and are the same from 196 on. Sources 1 to 176
  // are spread over three runs, broken up by fixed groups of other sources.
  FactoryColumns() : col{} {
    // {first crosspoint of each stretch} per column: 36, 28, 20 buttons.
    const int at[3][8] = {{1, 2, 30, 32, 36, 59, 67, 71}, {1, 2, 22, 24, 28, 43, 51, 55}, {1, 2, 14, 16, 20, 27, 35, 39}};
    for (int c = 0; c < 3; ++c) {
      const int* a = at[c];
      col[c][a[0]] = 177;
      run(c, a[1], a[2] - 1, 1);
      list(c, a[2], {179, 180});
      list(c, a[3], {221, 231, 241, 211});
      run(c, a[4], a[5] - 1, a[2] - 1);  // continues after the first run
      run(c, a[5], a[6] - 1, 187);
      list(c, a[6], {226, 236, 246, 216});
      // Continues after the second run. With 36 buttons it starts at 31 - 1... that is, a[2] - 1 +
      // 23 = 52 on crosspoint 71 and reaches 176 on crosspoint 195. The other two columns also end
      // at 176, which is a quick check after changing a stretch in the table above.
      run(c, a[7], 195, a[2] - 1 + (a[5] - a[4]));
      col[c][196] = 178;
      run(c, 197, 202, 181);
      run(c, 203, 214, 195);
      run(c, 215, 218, 212);
      run(c, 219, 222, 217);
      run(c, 223, 226, 222);
      run(c, 227, 230, 227);
      run(c, 231, 234, 232);
      run(c, 235, 238, 237);
      run(c, 239, 242, 242);
      run(c, 243, 280, 247);
      list(c, 281, {221, 231, 241, 211, 251, 261});
      run(c, 287, 290, 293);
      list(c, 291, {226, 236, 246, 216, 256, 266});
      run(c, 297, 300, 297);
    }
  }
};
const FactoryColumns& xpt_Assign_def_Yrttbl() {
  // Built on the first call and shared afterwards; the language makes that first construction
  // happen once even with several threads.
  static const FactoryColumns t;
  return t;
}

// A missing hook or an unexpected button count falls back to the 36-button column.
int factory_column() {
  auto count = L().XptLineBtnCountGet;
  const int c = count ? count() : 36;
  return c == 20 ? 2 : c == 28 ? 1 : 0;
}

// Table 0 gets crosspoint n = source n, while tables 1 to 14 all get the same column. The flag bit
// ends up clear in all entries. Nothing is marked as changed here; a caller that wants the menu
// told must do that itself.
void factory_table(uint8_t* tables, int t, int column) {
  for (int n = 1; n <= kXptEntries; ++n)
    put_le16(entry_at(tables, t, n), t == 0 ? static_cast<uint16_t>(n) : xpt_Assign_def_Yrttbl().col[column][n]);
}

// ---- XptAssign -----------------------------------------------------------------------------------
// A table-0 move keeps the entry's own source and takes only the flag.
void move_entry(uint8_t* tables, int t, int to, int from, uint64_t* slot) {
  uint16_t v = entry(tables, t, from);
  // For example, a target holding 0x0005 and a neighbour holding 0x8004 give 0x8005.
  if (t == 0) v = static_cast<uint16_t>((entry(tables, t, to) & ~kNoSendFlag) | (v & kNoSendFlag));
  put_le16(entry_at(tables, t, to), v);
  mark_entry(slot, t, to);
}

// The fields of a crosspoint assign record's data; false when the decoder
// would refuse it.
struct XptWrite {
  // value is the raw 16-bit word, flag included. The fields can be partly filled when parse_write
  // returns false, so they count only after it returned true.
  int op, table, crosspoint;
  uint16_t value;
};
// The short form has a one-byte crosspoint and the long form a two-byte one, high byte first. The
// value is the last two bytes in both. The long record 12 00 0A 80 07 is an insert into table 2 at
// crosspoint 10, of source 7 with the flag set. Source 0 is accepted.
bool parse_write(int length, const uint8_t* data, XptWrite* w) {
  if (!data || (length != 4 && length != 5)) return false;
  w->op = data[0] >> 4;
  w->table = data[0] & 0x0F;
  w->crosspoint = length == 4 ? data[1] : be16(data + 1);
  w->value = be16(data + length - 2);
  return w->table < kXptTables && w->crosspoint >= 1 && w->crosspoint <= kXptEntries &&
         (w->value & kSourceMask) <= kXptEntries;
}

int dec_assign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  if (mode == PNLSTUP_READ) {
    // {table, crosspoint (16 bits)}; the short form is not answered.
    if (length != 3) return 0;
    const int t = data[0] & 0x0F, n = be16(data + 1);
    if (t >= kXptTables || n < 1 || n > kXptEntries) return 0;
    // A read changes no data; flagging the entry is what makes enc_assign answer it on a later
    // send pass.
    mark_entry(slot, t, n);
    return 1;
  }
  XptWrite w;
  if (mode != PNLSTUP_WRITE || !parse_write(length, data, &w)) return 0;
  const int t = w.table, c = w.crosspoint;
  // Flagged before the operation is looked at, so the addressed entry is reported back even when
  // its value does not change.
  mark_entry(slot, t, c);
  if (w.op == kOpInsert) {
    // Runs from the top down so that an entry is copied before it is overwritten. An insert at 278
    // moves 279 to 280, then 278 to 279, and the old entry 280 drops out. From 280 on nothing
    // moves and the insert acts as a set.
    if (c < kMoveLast)
      for (int n = kMoveLast; n > c; --n) move_entry(buf, t, n, n - 1, slot);
    put_le16(entry_at(buf, t, c), w.value);
  } else if (w.op == kOpDelete) {
    // Runs upwards for the same reason. Entry 280 has no successor to take, so it keeps its value,
    // and 279 receives a copy of it. From 280 on a delete changes nothing. The value in the record
    // is not used, though parse_write still requires it to be in range.
    if (c < kMoveLast)
      for (int n = c; n < kMoveLast; ++n) move_entry(buf, t, n, n + 1, slot);
  } else {
    put_le16(entry_at(buf, t, c), w.value);
  }
  // Called after the table is updated, so a hook that reads the table back finds the new entries.
  call(L().procTypeName_forXptAssigned, t);
  return 1;
}

// Not converted by the menu link: crosspoint and value go big-endian from here.
int enc_assign(uint64_t* budget, int mode, uint16_t code, uint64_t* slot, const uint8_t* buf, PnlStupFileBuf* file) {
  // Send mode answers flagged entries, file mode writes all 4,500 regardless of flags, and another
  // mode returns 0 at the first entry.
  if (!buf) return 0;
  for (int t = 0; t < kXptTables; ++t)
    for (int n = 1; n <= kXptEntries; ++n) {
      const int word = kSlotWordsPerTable * t + (n - 1) / 32, bit = (n - 1) % 32;
      // The jump adds 31 and the loop adds one more, so n = 33 continues at 65, again on bit 0. In
      // the last word 289 becomes 321, which ends the table.
      if (mode == PNLSTUP_SEND && slot && bit == 0 && slot[word] == 0) {
        // A word with no changed entry: its 32 entries skipped at once.  A
        // setup file put back flags all 4,500, answered five a pass, so the
        // pass would otherwise walk the answered ones bit by bit.
        n += 31;
        continue;
      }
      if (mode == PNLSTUP_SEND && (!slot || !get_flag(slot, word, bit))) continue;
      // The high four bits of the first byte stay zero, so when dec_assign gets this record back
      // it treats it as a plain set in the long form.
      uint8_t d[5] = {static_cast<uint8_t>(t)};
      put_be16(d + 1, static_cast<uint16_t>(n));
      put_be16(d + 3, entry(buf, t, n));
      if (mode == PNLSTUP_FILE) {
        // A failed file write or answer ends the walk at once. Flags of entries further on are
        // untouched, so a later send pass can still find them.
        if (!pnlStup_encFileBufSet(7, code, d, file)) return 0;
      } else if (mode != PNLSTUP_SEND || !answer(budget, slot, word, bit, code, d, 5)) {
        return 0;
      }
    }
  return 1;
}

// ---- shift mode, table assign, name modes, shift button mode ----------------------------------------
void attach_lists_changed() {
  call(L().MacroAttachMenuIf_XptDevSet);
  call(L().pnlMacroCmd_sendAttachAllClear);
}

int dec_shift_mode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  if (mode == PNLSTUP_READ) {
    if (length != 1 || data[0] >= kXptTables) return 0;
    set_flag(slot, 0, data[0]);
    return 1;
  }
  if (mode != PNLSTUP_WRITE || length != 2 || data[0] >= kXptTables || data[1] > 2) return 0;
  // The old mode has to be read before the store below, because the comparison at the end needs
  // it.
  const int t = data[0], m = data[1], old = buf[t];
  buf[t] = static_cast<uint8_t>(m);
  set_flag(slot, 0, t);
  // Modes 0 and 2 both take the off path.
  if (m == 1) call(L().xpt_change_shift_lock, t);
  else call(L().xpt_change_shift_off, t);
  // Just a change between zero and non-zero counts here: 0 to 1 or 2 to 0 triggers it, 1 to 2 does
  // not.
  if ((old == 0) != (m == 0)) attach_lists_changed();
  return 1;
}

int dec_table_assign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT) return 1;
  if (!slot || !buf || !data) return 0;
  if (mode == PNLSTUP_READ) {
    if (length != 1 || data[0] >= kXptSetupRows) return 0;
    set_flag(slot, data[0] / 32, data[0] % 32);
    return 1;
  }
  // The bytes are {row, table}. Refusing table numbers of 15 and up keeps a stored value usable as
  // a table index.
  if (mode != PNLSTUP_WRITE || length != 2 || data[0] >= kXptSetupRows || data[1] >= kXptTables) return 0;
  buf[data[0]] = data[1];
  set_flag(slot, data[0] / 32, data[0] % 32);
  call(L().procTypeName_forXptTableAssigned);
  call(L().MacroAttachMenuIf_XptDevSet);
  return 1;
}

int dec_name_mode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  const int r = pnlStup_decByte<0, 3, PnlStupRepeat::Flag>(mode, length, data, slot, buf);
  // The name hooks run after an accepted write, not after a read or a refused record.
  if (r && mode == PNLSTUP_WRITE) {
    call(L().rtrCtrlMenu_SetDstBtnFlag);
    call(L().rtrCtrlMenu_SetSrcLstFlag);
    call(L().rtrCtrlMenu_SetSrcBtnFlag);
  }
  return r;
}

int dec_shift_btn(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  const int r = pnlStup_decByte<0, 2, PnlStupRepeat::Flag>(mode, length, data, slot, buf);
  // Runs after the decoder, so buf[0] is what it left there. The shift mode tested is that of
  // table 0, the same table the hook is called for.
  if (r && mode == PNLSTUP_WRITE && buf[0] != 1 && eng() && eng()[kShiftMode] == 0) {
    call(L().xpt_change_shift_off, 0);
    attach_lists_changed();
  }
  return r;
}

// ---- commands ----------------------------------------------------------------------------------------
int dec_default_cmd(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT || mode == PNLSTUP_READ) return 1;
  if (mode != PNLSTUP_WRITE || !slot || !buf || !data || length != 1 || data[0] >= kXptTables) return 0;
  // The command items have no encoder in kItems, so no flag is left pending for them. The table
  // entries themselves are flagged by the call below.
  slot[0] = 0;
  buf[0] = data[0];
  pnlStup_defaultXptAssignDataSet(kRestoreSource, data[0]);
  return 1;
}

int dec_copy_cmd(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  if (mode == PNLSTUP_INIT || mode == PNLSTUP_READ) return 1;
  if (mode != PNLSTUP_WRITE || !slot || !buf || !data || length != 2 || data[0] >= kXptTables ||
      data[1] >= kXptTables)
    return 0;
  slot[0] = 0;
  buf[0] = data[0];
  buf[1] = data[1];
  // The record is {source, target}, in the same order as the arguments.
  pnlStup_defaultXptAssignDataSet(data[0], data[1]);
  return 1;
}

// ---- macro attachment check ----------------------------------------------------------------------------
// Deletes the video (kind 0) and key (kind 1) attachments of a position
// whose incoming source differs from the old one in kind or value.
void prim_del(int index, int new_source, int old_source, void (*del)(int, int, int, int), int target) {
  // The hook turns a source into a kind and a value, once per attachment kind. A failed lookup or
  // a value of 0xFFFF on either side leaves that attachment kind alone. The deletion is given the
  // old source, since that is what the attachment was made under.
  auto info = L().XptPairToPrinInfo;
  if (!info || !del) return;
  for (int flag = 0; flag < 2; ++flag) {
    int nk = 0, nv = 0, ok = 0, ov = 0;
    if (!info(new_source, flag, &nk, &nv) || !info(old_source, flag, &ok, &ov)) continue;
    if (nv == 0xFFFF || ov == 0xFFFF) continue;
    if (nk != ok || nv != ov) del(target, index, old_source, flag);
  }
}

// Attachments of these rows are deleted by row number; for other rows check_table_assign goes
// through the buses that belong to the row.
bool is_me_row(int row) {
  return row <= 3 || (row >= 118 && row <= 123) || row == 153 || row == 154;
}

void check_table_assign(int row, int table) {
  const uint8_t* tables = eng() + kAssign;
  const int current = eng()[kTableAssign + row];
  // With an unchanged table there is nothing to compare, and a stored number of 15 or more would
  // read past the tables.
  if (current == table || current >= kXptTables) return;
  for (int n = 1; n <= kXptEntries; ++n) {
    const int ns = entry(tables, table, n) & kSourceMask, os = entry(tables, current, n) & kSourceMask;
    if (ns == os) continue;
    if (is_me_row(row)) {
      prim_del(n - 1, ns, os, L().MacroAttachRegSearchDelMe, row);
      continue;
    }
    auto block = L().pnu_x_xpt_BusId_to_BlockId;
    if (!block) continue;
    // The scan does not stop at the first match, so several buses belonging to one row are all
    // handled.
    for (int bus = 0; bus <= 215; ++bus)
      if (block(bus) == row) prim_del(n - 1, ns, os, L().MacroAttachRegSearchDelAuxBusId, bus);
  }
}

void check_assign(const XptWrite& w) {
  if (w.table == 0) return;  // table 0 keeps its sources
  const uint8_t* tables = eng() + kAssign;
  const int t = w.table, c = w.crosspoint;
  const int src = w.value & kSourceMask;
  // Reads the table as it stands before the write. The loops below use it to work out what
  // dec_assign is going to put at each position, without changing anything.
  auto old_of = [&](int n) { return entry(tables, t, n) & kSourceMask; };
  if (w.op == kOpInsert && c <= kMoveLast) {
    // An insert of source 7 at 279 compares the old 279 with the old 280, then 7 with the old 279.
    // At 280 the loop runs once and compares the new source with the old entry, which matches the
    // decoder's plain store. Positions passed on count from 0, hence p - 1.
    for (int p = kMoveLast; p >= c; --p) {
      const int incoming = p == c ? src : old_of(p - 1);
      if (incoming != old_of(p)) MacroAttachRegSearchPrimDel(t, p - 1, incoming, old_of(p));
    }
  } else if (w.op == kOpDelete) {
    // From 280 on the loop does not run, in line with a delete that moves nothing there.
    for (int p = c; p < kMoveLast; ++p)
      if (old_of(p + 1) != old_of(p)) MacroAttachRegSearchPrimDel(t, p - 1, old_of(p + 1), old_of(p));
  } else if (src != old_of(c)) {  // a set, or an insert past the moving stretch
    MacroAttachRegSearchPrimDel(t, c - 1, src, old_of(c));
  }
}

}  // namespace

// ---- decoders and defaults ------------------------------------------------------------------------------
int pnlStup_decXptAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_assign(mode, length, data, slot, buf);
}
int pnlStup_decXptShiftMode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_shift_mode(mode, length, data, slot, buf);
}
int pnlStup_decXptTableAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_table_assign(mode, length, data, slot, buf);
}
int pnlStup_decXptNameMode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_name_mode(mode, length, data, slot, buf);
}
int pnlStup_decXptNameDispMode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return pnlStup_decByte<0, 3, PnlStupRepeat::Flag>(mode, length, data, slot, buf);
}
int pnlStup_decDefaultXptAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_default_cmd(mode, length, data, slot, buf);
}
int pnlStup_decCopyXptTable(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_copy_cmd(mode, length, data, slot, buf);
}
int pnlStup_decXptShiftBtnMode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf) {
  return dec_shift_btn(mode, length, data, slot, buf);
}
void pnlStup_defaultXptShiftMode(uint8_t* buf) { pnlStup_defaultFill<kXptTables, 2>(buf); }
void pnlStup_defaultXptTableAssign(uint8_t* buf) { pnlStup_defaultFill<kXptSetupRows, 1>(buf); }
void pnlStup_defaultXptNameMode(uint8_t* buf) { pnlStup_defaultFill<1, 0>(buf); }
void pnlStup_defaultXptNameDispMode(uint8_t* buf) { pnlStup_defaultFill<1, 0>(buf); }
void pnlStup_defaultXptShiftBtnMode(uint8_t* buf) { pnlStup_defaultFill<1, 1>(buf); }

// Rewrites all 15 tables without flagging the entries as changed.
void pnlStup_defaultXptAssign() {
  SetupStoreLock lock;
  if (!eng()) return;
  const int column = factory_column();
  for (int t = 0; t < kXptTables; ++t) factory_table(eng() + kAssign, t, column);
}

// Unlike a restore through pnlStup_defaultXptAssignDataSet, this ignores the stored user setup and
// flags nothing.
void pnlStup_defaultXptAssignTbl_YRT8100(int table) {
  if (table < 0 || table >= kXptTables) return;
  SetupStoreLock lock;
  if (eng()) factory_table(eng() + kAssign, table, factory_column());
}

void pnlStup_defaultXptAssignDataSet(int source, int table) {
  if (table < 0 || table >= kXptTables || source < 0 || source > kRestoreSource) return;
  SetupStoreLock lock;
  if (!eng()) return;
  uint8_t* tables = eng() + kAssign;
  // All 300 entries of the target are flagged, even those whose value turns out the same, so the
  // menu receives the whole table.
  for (int n = 1; n <= kXptEntries; ++n) PnlStup_MarkElement(1, kRowAssign, element_of(table, n));
  if (source < kXptTables) {
    // A copy takes the shift mode along with the entries; a restore leaves the shift mode as it
    // is.
    eng()[kShiftMode + table] = eng()[kShiftMode + source];
    PnlStup_MarkElement(1, kRowShiftMode, table);
    // memmove allows source and target to be the same table.
    memmove(tables + 600 * table, tables + 600 * source, 600);
    return;
  }
  // Restore: the stored user setup's table, when there is a valid one.
  // Read as last stored, never from a write of the backup in progress.
  using namespace setup_layout;
  uint8_t user = 0;
  SetupHeader_t hdr{};
  // Read into a local buffer first, so a failed or rejected read never leaves the live table half
  // written.
  uint8_t stored[kXptAssignTableSize];
  // The checks run in order and stop at the first failure: the user byte in the system backup is
  // non-zero, the engineering header carries the valid mark, the table can be read, and its first
  // source is at most 300. Table 3 is read at 128 + 600 * 3 = 1928. If one fails, the factory
  // table is used instead.
  const bool valid = table < kXptAssignTables && SetupBackup_Read(FILE_SYS, kHeaderSize + 2, &user, 1) && user != 0 &&
                     SetupBackup_Read(FILE_ENG, 0, &hdr, sizeof hdr) && hdr.magic0 == kMagicValid &&
                     SetupBackup_Read(FILE_ENG, kHeaderSize + kXptAssignTableSize * static_cast<size_t>(table), stored,
                                      sizeof stored) &&
                     (le16(stored) & kSourceMask) <= kXptEntries;
  if (valid) memcpy(tables + 600 * table, stored, 600);
  else factory_table(tables, table, factory_column());
}

// Returns the raw word, so callers must mask off the flag to get the source. 0 also stands for a
// missing buffer or an argument out of range.
uint16_t pnlStup_GetXptAssign(int table, int crosspoint) {
  if (!eng() || table < 0 || table >= kXptTables || crosspoint < 1 || crosspoint > kXptEntries) return 0;
  return entry(eng() + kAssign, table, crosspoint);
}
// The decoder stores table numbers up to 14, so 255 cannot be mistaken for one it accepted.
int pnlStup_GetXptTableAssign(int row) { return eng() && row >= 0 && row < kXptSetupRows ? eng()[kTableAssign + row] : 255; }
int SetupMasterEngBuf_GetXptShiftMode(int table, int command_me) {
  if (!eng() || table < 0 || table >= kXptTables) return 0;
  const int m = eng()[kShiftMode + table];
  // A stored mode of 0 is reported as 1 while the shift flag of command_me 0 to 11 is set. Pass a
  // value outside that range to get the stored mode alone.
  if (m == 0 && command_me >= 0 && command_me < 12) {
    auto flag = L().PnlBuf_GetXptShiftFlag;
    if (flag && flag(command_me)) return 1;
  }
  return m;
}
int pnlStup_GetXptNameMode() { return eng() ? eng()[kNameMode] : 0; }
int pnlStup_GetXptNameDispMode() { return eng() ? eng()[kNameDisp] : 0; }
int pnlStup_GetXptShiftBtnMode() { return eng() ? eng()[kShiftBtn] : 1; }

void MacroAttachRegSearchPrimDel(int table, int index, int new_source, int old_source) {
  prim_del(index, new_source, old_source, L().MacroAttachRegSearchDel, table);
}

// Validated as the decoder will, so that a record it refuses deletes no
// attachment.
void pnlStup_checkXptAssignMacroAttach(int length, const uint8_t* data) {
  if (!data || length < 2) return;
  // length covers the two code bytes as well as the data behind them.
  const uint16_t code = MenuNet_GetU16(data);
  if (code != 0x9000 && code != 0x9002) return;  // writes only
  const uint8_t* d = data + 2;
  const int n = length - 2;
  XptWrite w{};
  if (code == 0x9000 ? !parse_write(n, d, &w) : (n != 2 || d[0] >= kXptSetupRows || d[1] >= kXptTables)) return;
  // Taken after validation, so a refused record never waits for the lock, and held while old and
  // new entries are compared.
  SetupStoreLock lock;
  if (!eng()) return;
  // In pair mode all attachments are cleared at once, and no entries are compared.
  if (auto pair = L().MacroXptAttachModeIsPair; pair && pair()) {
    call(L().pnlMacroCmd_sendAttachAllClear);
    return;
  }
  if (code == 0x9000) check_assign(w);
  else check_table_assign(d[0], d[1]);
}

namespace {
// The count for 0x9000 is 15 * 320 = 4,800 flag positions, not 4,500 entries, because it includes
// the unused ones in each table's stretch. Its default column is null, as pnlStup_defaultXptAssign
// takes no buffer argument. The copy command keeps two bytes, source and target.
const PnlStupItemOps kItems[] = {
    {0x9000, pnlStup_decXptAssign, enc_assign, nullptr, kXptTables * 32 * kSlotWordsPerTable, 0},
    {0x9001, pnlStup_decXptShiftMode, pnlStup_encByteArray<kXptTables>, pnlStup_defaultXptShiftMode, kXptTables, 1},
    {0x9002, pnlStup_decXptTableAssign, pnlStup_encByteArray<kXptSetupRows>, pnlStup_defaultXptTableAssign,
     kXptSetupRows, 1},
    {0x9005, pnlStup_decXptNameMode, pnlStup_encByte, pnlStup_defaultXptNameMode, 1, 1},
    {0x9006, pnlStup_decXptNameDispMode, pnlStup_encByte, pnlStup_defaultXptNameDispMode, 1, 1},
    {0x904A, pnlStup_decDefaultXptAssign, nullptr, nullptr, 1, 1},
    {0x904B, pnlStup_decCopyXptTable, nullptr, nullptr, 1, 2},
    {0x9063, pnlStup_decXptShiftBtnMode, pnlStup_encByte, pnlStup_defaultXptShiftBtnMode, 1, 1},
};
}  // namespace

void PnlStup_RegisterXptAssignItems() {
  PnlStup_RegisterGroup("xptasgn", kItems, static_cast<int>(sizeof kItems / sizeof kItems[0]));
}
