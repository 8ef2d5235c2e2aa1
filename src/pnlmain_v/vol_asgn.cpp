/*
 * Turns a list of command packets, as sent for a knob or trackball axis, into records that say how
 * one control drives each parameter: knob type, range, step, name and where its current value lies
 * in the tally image. volAsgn_init parses the list into a local set and publishes it under g_lock,
 * and the other entry points copy, rename, clear or update the published sets. Consumers take a
 * set's address from a getter, copy it with VolAsgn_Read, and hand the changed counters back
 * through VolAsgn_WriteBack. Incoming tallies reset the counters of discrete records whose header
 * they match.
 */
#include "pnlmain_v/vol_asgn.h"

#include <cctype>
#include <cstring>
#include <mutex>

#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/scv.h"
#include "duv/pktview.h"
#include "duv_cmd/zvkbuf.h"
#include "duv_cmd/zvkcmd.h"
#include "pnlmain_v/vmain_over.h"

namespace {

// std::mutex is not recursive, so a function that holds it must not call another one here that
// locks, such as VolAsgn_Read or volAsgn_init.
std::mutex g_lock;  // every static set below
VolAsgnSet VolAsgn_menu[5];
VolAsgnSet VolAsgn_PNU_X_keyer[4][5];
VolAsgnSet VolAsgn_tb[3];
VolAsgnSet VolAsgn_tbw[3];
VolAsgnSet VolAsgn_tbrw[4];
VolAsgnSet VolAsgn_tky;

// ---- building helpers ----

void set_name(VolKnobRecord& r, const char* name) {
  // Clearing the whole field first supplies the terminator and leaves no rest of a longer old
  // name. A null name therefore gives an empty one.
  memset(r.name, 0, sizeof r.name);
  if (!name) return;
  // The field holds 8 characters and the terminator: a longer leaf name
  // is cut so the name is always a terminated string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"  // GCC 12 reads past a short literal's zero that ends the loop
  for (int i = 0; i < 8 && name[i]; ++i) r.name[i] = static_cast<char>(toupper(static_cast<unsigned char>(name[i])));
#pragma GCC diagnostic pop
}

// Sets the defaults of a record with no image position, name, range or step. It leaves target,
// header and valueClass alone, so the caller has to fill those itself. An scv of 0xFFFF means
// there is no value to read, and volInfo_getCrntPara then returns null.
void fill_plain(VolKnobRecord& r, uint16_t type, uint16_t scv, uint64_t size) {
  r.imageOffset = 0;
  r.knobType = type;
  r.scv = scv;
  set_name(r, nullptr);
  r.min = r.max = 0;
  r.step = 0;
  r.pending = r.accumulator = 0;
  r.valueSize = size;
  r.component = 0;
  r.readForm = 1;
}

// Menu records keep scv 0xFFFF, so they have no current value in a tally image. Only the one
// header pattern tested here gets knob type 6 with a two-byte value; the others stay type 0 with
// size 0.
void fill_target0(VolKnobRecord& r, const PktView& p) {
  fill_plain(r, 0, 0xFFFF, 0);
  r.valueClass = 0;
  if (p[3] == 0 && p[4] == 11 && p[5] == 128 && p[6] == 1) {
    r.knobType = 6;
    r.valueSize = 2;
  }
}

// Picks the value class from the address and command bytes, which sit one byte later in protocol
// 10 because its length field has two bytes. The leaf flags are tested last and override the
// header: 0x20 gives 3, 0x40 gives 4, and with both set the result is 4.
uint8_t switcher_class(const PktView& p, uint8_t flags) {
  uint8_t cls = 1;
  if (p[0] == 10) {
    const uint8_t ea = p[3], cmd = p[4];
    if (ea <= 5 && ((cmd >= 0xB0 && cmd <= 0xB7) || (cmd >= 0xE0 && cmd <= 0xE2))) cls = 2;
    else if (ea <= 5 && cmd == 0xE3) cls = 6;
    else if (ea == 0xA1 && (cmd == 0xA0 || cmd == 0xA4)) cls = 2;
  } else if (p[0] == 3) {
    const uint8_t ea = p[2], cmd = p[3];
    if (ea <= 3 && ((cmd >= 0xB0 && cmd <= 0xD3) || (cmd >= 0xD8 && cmd <= 0xDB) || (cmd >= 0xE0 && cmd <= 0xEF)))
      cls = 2;
    else if ((ea == 20 || ea == 21) && (cmd == 0x90 || cmd == 0x98)) cls = 2;
    else if ((ea == 20 || ea == 21) && cmd == 0x88) cls = 3;
    else if (ea == 32 && (cmd == 0x82 || cmd == 0x91 || cmd == 0xA0 || cmd == 0xA4)) cls = 2;
  }
  if (flags & 0x20) cls = 3;
  if (flags & 0x40) cls = 4;
  return cls;
}

bool is_leaf_of(const ZVK_CMD_TBL* leaf, const ZVK_CMD_TBL* table, size_t n) {
  return leaf >= table && leaf < table + n;
}

}  // namespace

// The element a protocol 10 header addresses within its leaf.
int volAsgn_element(const PktView& p, const ZVK_CMD_TBL* leaf) {
  const int b5 = p[5], b6 = p[6], b7 = p[7], b8 = p[8], b9 = p[9];
  // A 2 in byte 6 selects the second bank of elements. Most cases below add the size of the first
  // bank to the index for it.
  const bool sub = b6 == 2;
  // Addresses above 62 do not use the command switch below. Only the wipe setup leaf and one
  // transition setup leaf have several elements there, and an index past their limit falls back to
  // element 0.
  if (p[3] > 62) {
    if (is_leaf_of(leaf, ZvkXcTbl_WIPE_SETUP, 1)) return b6 > 5 ? 0 : b6;
    if (leaf == &ZvkXcTbl_TRANS_SETUP[8] && b6 == 0) return b7 > 3 ? 0 : b7;
    return 0;
  }
  switch (p[4]) {
    // Three elements per entry and 64 entries per bank: b7 = 2, b8 = 1 in the second bank gives (2
    // + 64) * 3 + 1 = 199. The result is not limited here; fill_switcher compares it with the
    // leaf's count.
    case 0x98: return (b7 + (sub ? 64 : 0)) * 3 + b8;
    case 0x9A: return (b5 >= 0x91 && b5 <= 0x93 && sub) ? 1 : 0;
    case 0x9B: return (b5 >= 40 && b5 <= 42 && b7 == 1) ? 1 : 0;
    case 0xA3:
      if (b5 == 6 || b5 == 7 || b5 == 28 || b5 == 29) return sub ? 1 : 0;
      if (b5 == 33) return b7 + (sub ? 2 : 0);
      return 0;
    case 0xA4: return b9 + (sub ? 4 : 0);
    case 0xA5: return (b7 == 32 ? 1 : 0) + (sub ? 2 : 0);
    // The limit applies before the bank is added, so b7 = 7 in the second bank gives 0 + 6 = 6.
    case 0xA7: return (b7 > 5 ? 0 : b7) + (sub ? 6 : 0);
    default:
      if ((p[4] >= 0xB0 && p[4] <= 0xB7) || (p[4] >= 0xE0 && p[4] <= 0xE3)) return b7 + (sub ? 8 : 0);
      return 0;
  }
}

namespace {

void fill_switcher(VolKnobRecord& r, const PktView& p, int knob) {
  uint64_t flag_offset = 0, image_offset = 0;
  uint16_t variant = 0;
  const bool rov3 = p[0] == 10;
  const ZVK_CMD_TBL* leaf = rov3 ? zvkXCmd_getTable(p, 3, ZvkXcTbl, &flag_offset, &image_offset, &variant)
                                 : zvkCmd_getTable(p, 2, ZvkcTbl, &flag_offset, &image_offset, &variant);
  if (leaf) {
    // A count of 0 stands for a single element, which also keeps the division for the element size
    // below from dividing by zero. With size 16, count 8 and element 3, the offset grows by 3 *
    // (16 / 8) = 6.
    const uint64_t elements = leaf->count ? leaf->count : 1;
    const int element = rov3 ? volAsgn_element(p, leaf) : 0;
    // An element past the leaf's count would point into another item.
    if (element < 0 || static_cast<uint64_t>(element) >= elements) leaf = nullptr;
    else image_offset += static_cast<uint64_t>(element) * (leaf->size / elements);
  }
  // Without a usable leaf the record is still made, as a plain type 1 knob with a two-byte value.
  // Its scv of 0xFFFF keeps volInfo_getCrntPara from reading the image for it.
  if (!leaf) {
    fill_plain(r, 1, 0xFFFF, 2);
    r.valueClass = 1;
    return;
  }
  r.valueClass = switcher_class(p, leaf->flags);
  r.imageOffset = image_offset;
  r.knobType = zvkCmd_getKnob(leaf);
  uint16_t scv = zvkCmd_getSCV(leaf);
  // Type 8 serves three values from one leaf, so the scv depends on the knob. This must come
  // before the range and valueSize are derived, since both are looked up from scv.
  if (r.knobType == 8 && (knob == 0 || knob == 1)) scv = 8;
  if (r.knobType == 8 && knob == 2) scv = 3;
  r.scv = scv;
  // Only scv 71 to 65534 have a range in the descriptor tables; the others get 0 for both ends,
  // including the 0xFFFF marker.
  r.min = (scv >= 71 && scv <= 65534) ? scv_dsc_get_min(scv) : 0;
  r.max = (scv >= 71 && scv <= 65534) ? scv_dsc_get_max(scv) : 0;
  r.step = r.knobType >= KNOB_DSCR_FIRST ? knob_dscr_step(r.knobType) : 0;
  r.valueSize = static_cast<uint64_t>(scv_getParaSize(scv));
  set_name(r, zvkCmd_getName(leaf));
  r.pending = 0;
  r.component = 0;
  r.readForm = 1;
  // The counter starts in the middle of a step, for example at 2 for a step of 5. The tally
  // handlers put it back to the same value.
  r.accumulator = r.step / 2;

  // Types 7 and 8 hold several values side by side in the image. The component counts values, not
  // bytes: with a valueSize of 2, component 2 starts 4 bytes after the first value.
  if (r.knobType == 7) {
    r.readForm = 2;
    r.component = knob != 0 ? 1 : 0;
    set_name(r, knob != 0 ? "V   " : "H   ");
  } else if (r.knobType == 8) {
    r.readForm = 3;
    r.component = static_cast<uint8_t>(knob == 1 || knob == 2 ? knob : 0);
    if (knob == 1) set_name(r, rov3 ? "POS V" : "V");
    else if (knob == 2) set_name(r, rov3 ? "SIZE" : "S");
    else set_name(r, rov3 ? "POS H" : "H");
  }
  // From here on only labels, and for two parameters the scv, are adjusted. The parameter byte is
  // at 8 in protocol 10 and at 5 in protocol 3, the same places link_key uses, so the two must
  // stay in step.
  const uint8_t cmd = rov3 ? p[4] : p[3];
  if (cmd == 0xA4) {
    const uint8_t param = rov3 ? p[8] : p[5];
    if (param == 11 && knob == 0) set_name(r, "H");
    if (param == 9 && knob == 1) set_name(r, "V");
    if (param == 9 && knob == 2) set_name(r, "A");
    if (param == 6 && knob == 2) { set_name(r, "H(R)"); r.scv = 13; }
    if (param == 7 && knob == 3) { set_name(r, "V(R)"); r.scv = 13; }
  }
}

struct WordType {
  uint16_t word;
  uint8_t type;
};
// Command words of the 0xD1 group and their knob types; a word not listed stays type 1. Type 9 is
// provisional and is replaced by 5 or 3 at the end of volAsgn_init, once all records are known.
constexpr WordType kD1Types[] = {
    {1, 3},   {2, 3},   {3, 3},   {4, 3},   {26, 3},  {29, 3},  {180, 3}, {183, 3}, {184, 3}, {187, 3},
    {388, 3}, {391, 3}, {27, 9},  {28, 9},  {181, 9}, {182, 9}, {185, 9}, {186, 9}, {389, 9}, {390, 9},
    {49, 6},  {67, 6},  {129, 4}, {132, 4}, {146, 4}, {196, 2},
};

void fill_dme(VolKnobRecord& r, const PktView& p) {
  // The DME command set of this panel keeps none of the parameter groups
  // whose values the trackball reads from the image: every DME parameter
  // is sent as a plain relative command.
  uint64_t image_offset = 0;
  const QDE_CMD_TBL* leaf = qdeCmd_getTable(p, 3, QdecTbl, &image_offset);
  const uint16_t scv = qdeCmd_getSCV(leaf);
  uint16_t type = 1;
  const uint16_t word = p.be16(4);
  if (p[3] == 0xD1) {
    for (const WordType& w : kD1Types)
      if (w.word == word) type = w.type;
  } else if (p[3] == 0x96) {
    type = word == 0x0081 ? 6 : 1;
  }
  fill_plain(r, type, scv, static_cast<uint64_t>(scv_getParaSize(scv)));
  // Set after fill_plain, which does not touch valueClass. Discrete types get 0 and the relative
  // ones 5.
  r.valueClass = type >= KNOB_DSCR_FIRST ? 0 : 5;
}

// Copies `r` into the next free record; false when the set is full.
bool add_copy(VolAsgnSet& s, int& n, const VolKnobRecord& r) {
  // The set is not changed when it is full. The count lives in the caller's n until volAsgn_init
  // stores it in the set at the end.
  if (n >= kVolAsgnRecords) return false;
  s.rec[n++] = r;
  return true;
}

struct Linked {
  uint8_t param, knob;
  int8_t protocol;  // 0 both, else only this protocol
  uint8_t adds;
  uint8_t add[3][2];  // (parameter, knob type)
};
// Each row names the parameter and knob of the first entry and the records to add. Parameter 11 on
// knob 2, for instance, adds parameters 12 and 9 as type 4, and then 10 as type 1 in protocol 10
// only.
constexpr Linked kLinked[] = {
    {11, 0, 0, 1, {{12, 4}}},
    {11, 2, 0, 3, {{12, 4}, {9, 4}, {10, 1}}},
    {9, 1, 0, 1, {{10, 4}}},
    {9, 2, 0, 3, {{10, 4}, {11, 4}, {12, 1}}},
};

// Linked key parameters and channel copies of the list's first entry
// (records first..n-1).
void link_key(VolAsgnSet& s, int first, int& n, int knob) {
  const VolKnobRecord& base = s.rec[first];
  const PktView h(base.header, sizeof base.header);
  const bool rov3 = h[0] == 10 && h[3] <= 5 && h[4] == 0xA4;
  const bool vur2 = h[0] == 3 && h[2] <= 7 && h[3] == 0xA4;
  // The choice rests on the header bytes alone; a first entry that is not a key command of either
  // protocol gets no extra records.
  if (!rov3 && !vur2) return;
  const int param_at = rov3 ? 8 : 5;  // the parameter byte
  const int chan_at = rov3 ? 9 : 4;   // the channel byte
  const uint8_t param = base.header[param_at];
  for (const Linked& l : kLinked) {
    if (l.param != param || l.knob != knob) continue;
    for (int i = 0; i < l.adds; ++i) {
      // The last added record of the longer rows belongs to one protocol.
      if (i == 2 && ((param == 11 && !rov3) || (param == 9 && !vur2))) break;
      // Copies the record added last, then replaces only the parameter and the knob type. Target,
      // scv, range and the channel byte carry over from the first entry.
      VolKnobRecord c = s.rec[n - 1];
      c.header[param_at] = l.add[i][0];
      c.knobType = l.add[i][1];
      if (!add_copy(s, n, c)) return;
    }
    return;
  }
  // These two are driven as a pair: the first record becomes type 1, and a copy with channel byte
  // 0 and type 4 follows it.
  if ((param == 6 && knob == 2) || (param == 7 && knob == 3)) {
    s.rec[first].knobType = 1;
    VolKnobRecord c = s.rec[first];
    c.header[chan_at] = 0;
    c.knobType = 4;
    add_copy(s, n, c);
    return;
  }
  // Reached only when no linked row or pair applied. Both low bits of the channel mask must be
  // set, so masks 1 and 2 add nothing while 3 adds the copies for channel 1.
  if ((VolAsgn_EffRegionChannel() & 3) != 3) return;
  // The end is fixed before the loop because add_copy moves n; looping up to n would copy the
  // copies until the set is full.
  const int made = n;
  for (int i = first; i < made; ++i) {
    VolKnobRecord c = s.rec[i];
    c.header[chan_at] = 1;
    if (!add_copy(s, n, c)) return;
  }
}

}  // namespace

// Gives the whole packet length including protocol and length bytes, or 0 for an empty view.
// Protocol 1 has a one- or two-byte length, marked by bit 7: length bytes 0x85, 0x02 give (2 << 7
// | 5) + 3 = 264. Protocols 4 and 10 use a 16-bit length with the high byte first.
int cmdHead_getSize(const uint8_t* packet, size_t available) {
  const PktView p(packet, available);
  if (!p.has(0)) return 0;
  switch (p[0]) {
    case 1:
      if (!(p[1] & 0x80)) return p[1] + 2;
      return ((((p[2] << 7) & 0x3FFF) | (p[1] & 0x7F)) + 3);
    case 4:
    case 10: return ((p[1] << 8) | p[2]) + 3;
    default: return p[1] + 2;
  }
}

void volAsgn_init(int knob, uint32_t length, const uint8_t* list, VolAsgnSet* set) {
  if (!set) return;
  // Built in a local set so that readers see either the old assignment or the complete new one. A
  // null or overlong list skips the parsing, and the zeroed set then clears the destination.
  VolAsgnSet s;
  memset(&s, 0, sizeof s);
  if (length <= kVolAsgnListMax && list) {
    s.listLength = length;
    memcpy(s.list, list, length);
    const PktView l(s.list, length);
    int n = 0;
    size_t pos = 0;
    // Linked records are made for the first list entry only. They are placed before the records of
    // later entries and take up room in the same fixed array.
    bool first_entry = true;
    // Each entry is a target byte followed by a packet, so at least one packet byte must exist
    // after pos. A packet with bytes 3, 2 and two more has size 4, and the next entry starts 5
    // bytes on.
    while (length >= 2 && l.has(pos + 1) && n < kVolAsgnRecords) {
      const PktView pkt = l.sub(pos + 1);
      const int size = cmdHead_getSize(pkt.data(), pkt.size());
      // A truncated last entry ends the parsing, and the records made before it are kept. Refusing
      // size 0 also guarantees that pos moves on.
      if (size <= 0 || !l.has(pos, static_cast<size_t>(size) + 1)) break;
      const PktView p = pkt.sub(0, static_cast<size_t>(size));
      VolKnobRecord r;
      memset(&r, 0, sizeof r);
      r.target = l[pos];
      // A packet longer than the header field is cut, and a shorter one is followed by the zeros
      // of the memset above.
      p.copy(0, r.header, static_cast<size_t>(size) < sizeof r.header ? static_cast<size_t>(size) : sizeof r.header);
      const int before = n;
      if (r.target == kVolTgtMenu) {
        fill_target0(r, p);
        add_copy(s, n, r);
      } else if (VolAsgn_IsSwitcher(r.target)) {
        fill_switcher(r, p, knob);
        add_copy(s, n, r);
      } else if (VolAsgn_IsDme(r.target)) {
        fill_dme(r, p);
        const uint8_t bits = r.header[2];
        // bits & (bits - 1) is non-zero when more than one channel bit is set: 0x12 & 0x11 = 0x10,
        // so 0x12 is split into records for 0x02 and 0x10. With one bit or none a single record is
        // enough.
        if (r.knobType >= KNOB_DSCR_FIRST && (bits & (bits - 1))) {
          // One record per channel of a discrete parameter.
          for (int c = 0; c < 8; ++c) {
            if (!(bits & (1u << c))) continue;
            r.header[2] = static_cast<uint8_t>(1u << c);
            if (!add_copy(s, n, r)) break;
          }
        } else {
          add_copy(s, n, r);
        }
      } else {
        // A target of none of these kinds keeps just its target and header; the other fields stay
        // zero.
        add_copy(s, n, r);
      }
      if (first_entry && n > before) link_key(s, before, n, knob);
      first_entry = false;
      pos += static_cast<size_t>(size) + 1;
    }
    s.count = static_cast<uint8_t>(n);
    // Resolves the provisional type 9, which needs the full record list. It becomes 5 if another
    // record has the same target, whatever that record's type, and 3 if it is alone on its target.
    for (int i = 0; i < n; ++i) {
      if (s.rec[i].knobType != 9) continue;
      bool shared = false;
      for (int j = 0; j < n; ++j)
        if (j != i && s.rec[j].target == s.rec[i].target) shared = true;
      s.rec[i].knobType = shared ? 5 : 3;
    }
  }
  // Locked only for the final copy, so the linked callback that link_key uses runs without g_lock
  // held.
  std::lock_guard<std::mutex> g(g_lock);
  *set = s;
}

// ---- the static sets ----

void PnlmainV_RapVolAsgnInit_Menu(int knob, uint32_t length, const uint8_t* list, int set) {
  // ok_ comes from the check macro. An index out of range leaves all sets as they were.
  VMAIN_CHECK("knob_no", set, 5);
  if (ok_) volAsgn_init(knob, length, list, &VolAsgn_menu[set]);
}
void PnlmainV_RapVolAsgnInit_PNU_X_Keyer(int knob, uint32_t length, const uint8_t* list, int keyer, int page) {
  VMAIN_CHECK("key_no", keyer, 4);
  if (!ok_) return;
  // The page has its own report state, so the two index checks do not share one.
  static VmainOver page_over;
  if (Vmain_IndexOk(page_over, __func__, "knob_no", page, 5)) volAsgn_init(knob, length, list, &VolAsgn_PNU_X_keyer[keyer][page]);
}
void PnlmainV_RapVolAsgnInit_Tbw(int axis, uint32_t length, const uint8_t* list, int set) {
  VMAIN_CHECK("dev_xyz", set, 3);
  if (ok_) volAsgn_init(axis, length, list, &VolAsgn_tbw[set]);
}
void PnlmainV_RapVolAsgnInit_Tbrw(int axis, uint32_t length, const uint8_t* list, int set) {
  VMAIN_CHECK("dev_xyz", set, 4);
  if (ok_) volAsgn_init(axis, length, list, &VolAsgn_tbrw[set]);
}
void PnlmainV_RapVolAsgnInit_Tky(int axis, uint32_t length, const uint8_t* list) {
  volAsgn_init(axis, length, list, &VolAsgn_tky);
}

const VolAsgnSet* PnlmainV_GetVolAsgn_menu(int knob) {
  VMAIN_CHECK("knob_no", knob, 5);
  // The getters fall back to the first set on a bad index, so callers never get null. The result
  // points at the live set, which other threads may replace; VolAsgn_Read makes a consistent copy.
  return &VolAsgn_menu[ok_ ? knob : 0];
}
const VolAsgnSet* PnlmainV_GetVolAsgn_tb(int axis) {
  VMAIN_CHECK("dev_xyz", axis, 3);
  return &VolAsgn_tb[ok_ ? axis : 0];
}
const VolAsgnSet* PnlmainV_GetVolAsgn_PNU_X_keyer(int keyer, int page) {
  static VmainOver key_over, page_over;
  const bool k = Vmain_IndexOk(key_over, __func__, "key_no", keyer, 4);
  const bool p = Vmain_IndexOk(page_over, __func__, "knob_no", page, 5);
  return k && p ? &VolAsgn_PNU_X_keyer[keyer][page] : &VolAsgn_PNU_X_keyer[0][0];
}
const VolAsgnSet* PnlmainV_GetVolAsgn_tbw(int axis) {
  VMAIN_CHECK("dev_xyz", axis, 3);
  return &VolAsgn_tbw[ok_ ? axis : 0];
}
const VolAsgnSet* PnlmainV_GetVolAsgn_tbrw(int index) {
  VMAIN_CHECK("dev_xyz", index, 4);
  return &VolAsgn_tbrw[ok_ ? index : 0];
}
const VolAsgnSet* PnlmainV_GetVolAsgn_tky() { return &VolAsgn_tky; }

void PnlmainV_VolAsgn_CopyMenu2Tb(int axis) {
  VMAIN_CHECK("device", axis, 3);
  if (!ok_) return;
  std::lock_guard<std::mutex> g(g_lock);
  VolAsgn_tb[axis] = VolAsgn_menu[axis];
}

void VolAsgn_tb_InitData() {
  std::lock_guard<std::mutex> g(g_lock);
  // Only the first three of the five menu sets have a trackball axis to go to.
  for (int i = 0; i < 3; ++i) VolAsgn_tb[i] = VolAsgn_menu[i];
}

void VolAsgn_Read(const VolAsgnSet* set, VolAsgnSet* out) {
  if (!out) return;
  std::lock_guard<std::mutex> g(g_lock);
  // A null set reads as an empty one with count 0, so callers need no separate test.
  if (set) *out = *set;
  else memset(out, 0, sizeof *out);
}

// Writes back the discrete fields of an encoded copy, unless the set was
// rebuilt meanwhile (its list differs).
void VolAsgn_WriteBack(const VolAsgnSet* set, const VolAsgnSet& copy) {
  std::lock_guard<std::mutex> g(g_lock);
  VolAsgnSet* s = const_cast<VolAsgnSet*>(set);
  // Length and count are compared first, so memcmp runs only over a list length that both sides
  // share. The set must not be null here, unlike in VolAsgn_Read.
  if (s->listLength != copy.listLength || s->count != copy.count ||
      memcmp(s->list, copy.list, static_cast<size_t>(copy.listLength)) != 0)
    return;
  // Only the two counters go back. Copying whole records would undo a name that VolAsgn_SetName
  // stored since the copy was taken.
  for (int i = 0; i < copy.count; ++i) {
    s->rec[i].pending = copy.rec[i].pending;
    s->rec[i].accumulator = copy.rec[i].accumulator;
  }
}

void VolAsgn_SetName(const VolAsgnSet* set, int index, const char* name) {
  if (!set || index < 0 || index >= kVolAsgnRecords) return;
  std::lock_guard<std::mutex> g(g_lock);
  // Casting const away is valid because the sets behind the getters are not const objects; a
  // pointer to a truly const set must not be passed.
  set_name(const_cast<VolAsgnSet*>(set)->rec[index], name);
}

void VolAsgn_ClearAll() {
  std::lock_guard<std::mutex> g(g_lock);
  memset(VolAsgn_menu, 0, sizeof VolAsgn_menu);
  memset(VolAsgn_PNU_X_keyer, 0, sizeof VolAsgn_PNU_X_keyer);
  memset(VolAsgn_tb, 0, sizeof VolAsgn_tb);
  memset(VolAsgn_tbw, 0, sizeof VolAsgn_tbw);
  memset(VolAsgn_tbrw, 0, sizeof VolAsgn_tbrw);
  memset(&VolAsgn_tky, 0, sizeof VolAsgn_tky);
}

// Gives the name of the first record, which stands for the whole set. An empty set returns false
// with an empty string, so out is terminated in both cases.
bool volAsgn_getName(const VolAsgnSet* set, char out[9]) {
  VolAsgnSet s;
  VolAsgn_Read(set, &s);
  out[0] = '\0';
  if (s.count == 0) return false;
  memcpy(out, s.rec[0].name, 8);
  out[8] = '\0';
  return true;
}

// ---- current value ----

const uint8_t* volInfo_getCrntPara(const VolKnobRecord* r, int channel_mode) {
  if (!r || r->scv == 0xFFFF) return nullptr;
  const uint64_t packet = static_cast<uint64_t>(cmdHead_getSize(r->header, sizeof r->header));
  if (packet == 0) return nullptr;
  // The value begins at the position of the packet's last byte, moved on by the component. With
  // image offset 100, a 6-byte packet, component 1 and valueSize 2 this is 100 + 5 + 2 = 107.
  const uint64_t at = r->imageOffset + packet - 1 + r->component * r->valueSize;
  uint8_t* image = nullptr;
  uint64_t room = 0;
  if (VolAsgn_IsSwitcher(r->target)) {
    // Target 2 reads the second unit; the other switcher targets, including 128 for both units,
    // read the first.
    const int unit = r->target == 2 ? 2 : 1;
    if (r->header[0] == 10) {
      image = ZvkXBuf_TallyUnit(unit);
      room = kZvkXBufUnitBytes;
    } else {
      image = ZvkBuf_TallyUnit(unit);
      room = kZvkBufUnitBytes;
    }
  } else if (VolAsgn_IsDme(r->target)) {
    const int slot = r->target == 129 ? 3 : r->target == 130 ? 4 : r->target;
    const VolAsgnLinks& k = VolAsgn_Links();
    int ref = k.dev_3D_DME_RefGet ? k.dev_3D_DME_RefGet() : 0;
    // Folds references 4 to 7 onto 0 to 3, since the loop below checks the upper and lower channel
    // bit of each position itself.
    if (ref > 3) ref -= 4;
    const uint8_t bits = r->header[2];
    int channel = -1;
    // Takes the lowest position with a bit set and prefers the upper half there: bits 0x11 give
    // channel 4, while 0x21 gives channel 0. In mode 1 only the reference position counts, so 0x21
    // with reference 1 gives channel 5, and a reference without a bit gives null.
    for (int i = 0; i < 4 && channel < 0; ++i) {
      if (channel_mode == 1 && i != ref) continue;
      if (bits & (0x10u << i)) channel = i + 4;
      else if (bits & (1u << i)) channel = i;
    }
    if (channel < 0) return nullptr;
    uint8_t* s = QdeBuf_TallySlot(slot);
    if (!s) return nullptr;
    image = s + static_cast<size_t>(channel) * kQdeChannelBytes;
    room = kQdeBufSlotBytes - static_cast<uint64_t>(channel) * kQdeChannelBytes;
  }
  // The list comes from the menu application: the whole value must lie
  // inside the image, whatever the offsets it names.
  if (!image || r->valueSize == 0 || at >= room || r->valueSize > room - at) return nullptr;
  // The caller gets a pointer into the live tally image, not a copy, with valueSize bytes readable
  // from it.
  return image + at;
}

// ---- discrete tallies ----

void volAsgn_zvkDscrTallyProc(int host, const uint8_t* packet, int length, VolAsgnSet* set) {
  const PktView a(packet, length > 0 ? static_cast<size_t>(length) : 0);
  if (!set || !a.has(0)) return;
  // Comparison starts after the length bytes, so a tally longer than the stored packet still
  // matches as long as it begins with the same address and command bytes.
  const size_t from = a[0] == 10 ? 3 : 2;
  std::lock_guard<std::mutex> g(g_lock);
  for (int i = 0; i < set->count && i < kVolAsgnRecords; ++i) {
    VolKnobRecord& r = set->rec[i];
    if (r.knobType < KNOB_DSCR_FIRST) continue;
    // A record sent to both units is matched against the tallies of unit 1 only.
    const int t = r.target == 128 ? 1 : r.target;
    if (t != host || r.header[0] != a[0]) continue;
    size_t held = static_cast<size_t>(cmdHead_getSize(r.header, sizeof r.header));
    if (held > sizeof r.header) held = sizeof r.header;
    bool same = held > from && a.has(from, held - from);
    for (size_t b = from; same && b < held; ++b) same = r.header[b] == a[b];
    if (!same) continue;
    // The tally brings the new actual value, so steps still pending are dropped and the counter
    // returns to the middle of a step.
    r.pending = 0;
    r.accumulator = r.step / 2;
    return;
  }
}

void volAsgn_qdeDscrTallyProc(int host, const uint8_t* packet, int length, VolAsgnSet* set) {
  const PktView a(packet, length > 0 ? static_cast<size_t>(length) : 0);
  if (!set || !a.has(0, 4)) return;
  std::lock_guard<std::mutex> g(g_lock);
  for (int i = 0; i < set->count && i < kVolAsgnRecords; ++i) {
    VolKnobRecord& r = set->rec[i];
    if (r.knobType < KNOB_DSCR_FIRST) continue;
    const int t = r.target == 129 ? 3 : r.target == 130 ? 4 : r.target;
    // The channel byte is matched as a mask and left out of the byte comparison. A tally for 0x03
    // therefore matches the separate records for 0x01 and 0x02, and the loop goes on after a match
    // instead of returning.
    if (t != host || !(r.header[2] & a[2])) continue;
    size_t held = static_cast<size_t>(cmdHead_getSize(r.header, sizeof r.header));
    if (held > sizeof r.header) held = sizeof r.header;
    bool same = held > 3 && a.has(3, held - 3);
    for (size_t b = 3; same && b < held; ++b) same = r.header[b] == a[b];
    if (!same) continue;
    r.pending = 0;
    r.accumulator = r.step / 2;
  }
}

void volAsgn_zvkDscrTallyProcAll(int host, const uint8_t* packet, int length) {
  // Each call takes g_lock for one set, so it must not be held around these loops. The tbw, tbrw
  // and tky sets are not updated from tallies.
  for (VolAsgnSet& s : VolAsgn_menu) volAsgn_zvkDscrTallyProc(host, packet, length, &s);
  for (auto& row : VolAsgn_PNU_X_keyer)
    for (VolAsgnSet& s : row) volAsgn_zvkDscrTallyProc(host, packet, length, &s);
  for (VolAsgnSet& s : VolAsgn_tb) volAsgn_zvkDscrTallyProc(host, packet, length, &s);
}

void volAsgn_qdeDscrTallyProcAll(int host, const uint8_t* packet, int length) {
  for (VolAsgnSet& s : VolAsgn_menu) volAsgn_qdeDscrTallyProc(host, packet, length, &s);
  for (VolAsgnSet& s : VolAsgn_tb) volAsgn_qdeDscrTallyProc(host, packet, length, &s);
}

VolAsgnLinks& VolAsgn_Links() {
  // Created on first use, so callbacks can be installed through the reference whatever the start
  // order of the other modules. Its users test each pointer before calling it.
  static VolAsgnLinks links;
  return links;
}

int VolAsgn_EffRegionChannel() {
  const VolAsgnLinks& k = VolAsgn_Links();
  // Without a callback the mask is 0, and link_key then adds no channel copies.
  return k.PnlBuf_GetEffRgnChannel ? k.PnlBuf_GetEffRgnChannel() : 0;
}
