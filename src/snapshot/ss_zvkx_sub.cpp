// The switcher's key, wipe and DME-wipe sub snapshots: answer decoders,
// the wipe snapshot tables and the link-start request walk.
#include "snapshot/ss_zvkx_sub.h"

#include <cstring>
#include <iterator>

#include "common/flog.h"
#include "common/overrep.h"
#include "duv_cmd/zvkbuf.h"
#include "pnu_x_xpt/xpt_wipess.h"
#include "snapshot/ss_kss.h"
#include "snapshot/ss_links.h"

// Both tables are indexed by zvkXCmd_dec_wipe_ss_GetFpBufPtr, not by the region number.
// DecWipeKind fills them from unit 1's answers, and the two getters at the end hand out read-only
// entries.
FpWipeSsBuf FpWipessBuf[kSubSsEntries];
FpWipeSsBuf FpDmeWssBuf[kSubSsEntries];
// One flag per link-start walk in the order key, wipe, DME wipe: nonzero while the walk has work
// left, cleared by zvkXCmd_enc_sub_ss when it is done.
uint8_t execXStatus[3];
// KSS_Main_No and KSS_Sub_No each hold a single set bit that names a region and a key type,
// KSS_Reg_No a register from 1, and KSS_Init_No the phase. All at 0 means start from the
// beginning.
ZvkXKssCounters zvkXKss;
SubSsEncState wss_enc;
SubSsEncState dwss_enc;

namespace {

constexpr uint8_t kEffectFile = 0xA2;
constexpr uint8_t kItemD0 = 0xD0, kItemD1 = 0xD1, kItemD2 = 0xD2, kItemD3 = 0xD3, kItemD5 = 0xD5, kItemD6 = 0xD6;
constexpr uint8_t kCmdUndoQuery = 0x52, kCmdQuery = 0x53;
constexpr int kPacketId = 10;
constexpr int kPairs = 6;  // entries 0..5 have a pair at entry + 6

OverCounter g_overWipe, g_overDme;

// The packet as far as its own length field reaches (bytes 1-2), never
// past the bytes received.
PktView Own(const PktView& p) { return p.sub(0, static_cast<size_t>(p.be16(1)) + 3); }
int Length(const PktView& p) { return p.be16(1); }

int Refuse(const char* who, const char* why) {
  flog_err("ss", "%s: %s: answer dropped\n", who, why);
  return 0;
}

// Where an item's fields lie (-1: the item has none).
struct Layout {
  uint8_t item;
  int16_t code;  // D3 edit code, -1 for the other items
  int8_t region, reg, type, pair;
  int8_t last;  // the last byte the decoders read
};
// D5 and D6 carry no type byte, so they are told apart by the item alone. The D3 codes 81 to 87
// listed here carry no region, so nothing can be filed for them.
constexpr Layout kLayouts[] = {
    {kItemD0, -1, 6, -1, 8, 5, 9},      {kItemD1, -1, 6, -1, 8, -1, 9},    {kItemD2, -1, 6, -1, 8, 5, 10},
    {kItemD3, 0x00, 8, 6, 10, 7, 11},   {kItemD3, 0x01, 8, 6, 10, -1, 11}, {kItemD3, 0x0D, 8, 6, 10, -1, 10},
    {kItemD3, 0x0E, 7, -1, 9, 6, 10},   {kItemD3, 0x80, 7, -1, 9, 6, 10},  {kItemD3, 0x88, 7, -1, 9, -1, 10},
    {kItemD3, 0x81, -1, -1, 12, -1, 12}, {kItemD3, 0x82, -1, -1, 12, -1, 12}, {kItemD3, 0x83, -1, -1, 12, -1, 12},
    {kItemD3, 0x84, -1, -1, 12, -1, 12}, {kItemD3, 0x86, -1, -1, 12, -1, 12}, {kItemD3, 0x87, -1, -1, 12, -1, 12},
    {kItemD5, -1, 8, 6, -1, 7, 14},     {kItemD6, -1, 8, 6, -1, 7, 14},
};
const Layout* LayoutOf(const PktView& p) {
  // Byte 5 is compared only for D3, whose rows have a code; the rows of the other items match on
  // the item byte alone. A D3 code without a row gives null.
  const uint8_t item = p[4];
  for (const Layout& l : kLayouts)
    if (l.item == item && (l.code < 0 || l.code == p[5])) return &l;
  return nullptr;
}
// The layout of an answer whose bytes reach its last field; null (logged)
// otherwise.
const Layout* Checked(const PktView& p, const char* who) {
  if (!p.has(5) || p[3] != kEffectFile) {
    Refuse(who, "not a sub snapshot answer");
    return nullptr;
  }
  const Layout* l = LayoutOf(p);
  if (!l) {
    Refuse(who, "unknown item");
    return nullptr;
  }
  // One test of the highest fixed field lets the decoders read those fields without checks of
  // their own. Parts that may be missing, such as label text and the second map byte, are tested
  // where they are read.
  if (!p.has(static_cast<size_t>(l->last))) {
    Refuse(who, "shorter than its fields");
    return nullptr;
  }
  return l;
}
// Bit 0x04 of the pair byte says that the answer holds for the region's pair as well; items
// without such a byte never do.
bool PairOf(const PktView& p, const Layout& l) { return l.pair >= 0 && (p[static_cast<size_t>(l.pair)] & 0x04); }

// ---- key snapshots ---------------------------------------------------------------------------------
// Key snapshot region index of a region: 1..5 -> 0..4, 19 -> 5.
int KssRegionIndex(int region) {
  // Region 4 gives 3 and region 19 gives 5, so the result fits an array of six.
  // zvkxcmd_kss_set_region_id goes the other way for the requests.
  if (region >= 1 && region <= 5) return region - 1;
  return region == 19 ? 5 : -1;
}

struct KeyTarget {
  int me, key;
};
// Region and key of a D3 answer; false (logged) when either is invalid.
bool KeyOf(const PktView& p, const Layout& l, const char* who, KeyTarget* out) {
  out->me = KssRegionIndex(p[static_cast<size_t>(l.region)]);
  out->key = p[static_cast<size_t>(l.type)] - kKeySsKindFirst;
  // Refuse gives an int for the decoders; the comma drops it after the log so that this function
  // returns false.
  if (out->me < 0) return Refuse(who, "no key snapshot region"), false;
  if (out->key < 0 || out->key >= KSS_KEYS) return Refuse(who, "no key type"), false;
  return true;
}

// The setters for the empty and the lock flag share this form, so one function handles either
// single answer and another either map.
typedef void (*KssFlagSetter)(int block, int me, int key, int r, int flag);
int KssOneFlag(const PktView& pk, KssFlagSetter set, const char* who) {
  // Cutting a packet that the dispatcher already cut gives the same bytes, and it keeps the
  // function right when it is called directly.
  const PktView p = Own(pk);
  const Layout* l = Checked(p, who);
  KeyTarget t;
  if (!l || !KeyOf(p, *l, who, &t)) return 0;
  const int reg = p[6];
  // Registers are counted from 1 in the packet and from 0 in the mirror, hence the reg - 1 below.
  // Without the lower limit, register 0 would become index -1.
  if (reg < 1 || reg > KSS_REGS) return Refuse(who, "register out of range");
  set(0, t.me, t.key, reg - 1, p[11]);
  return 1;
}
int KssMap(const PktView& pk, KssFlagSetter set, const char* who) {
  const PktView p = Own(pk);
  const Layout* l = Checked(p, who);
  KeyTarget t;
  if (!l || !KeyOf(p, *l, who, &t)) return 0;
  const uint8_t map = p[10];
  // Bit i belongs to register i + 1: a map of 0x05 sets registers 1 and 3. The others are written
  // with 0, so the map replaces the old flags instead of adding to them.
  for (int i = 0; i < KSS_REGS; ++i) set(0, t.me, t.key, i, (map >> i) & 1);
  return 1;
}

// ---- wipe and DME-wipe snapshots ---------------------------------------------------------------------
// Slot of a register: 1..9 themselves, 10 slot 0; 0 (taken as slot 0)
// only where `zero_ok`; -1 otherwise.
int SlotOf(int reg, bool zero_ok) {
  if (reg == 0) return zero_ok ? 0 : -1;
  if (reg >= 1 && reg <= 9) return reg;
  return reg == 10 ? 0 : -1;
}

// The entries an answer is for: the region's and, with the pair flag, its
// pair's.  `n` 0 when the region has no entry.
struct Entries {
  // e[0] is always the region's own entry, and e[1] its pair's when n is 2. Code that must leave
  // the pair alone uses e[0] directly.
  FpWipeSsBuf* e[2];
  int n;
  int index;
};
Entries EntriesOf(FpWipeSsBuf* table, int region, bool pair) {
  Entries out{{nullptr, nullptr}, 0, zvkXCmd_dec_wipe_ss_GetFpBufPtr(region)};
  if (out.index < 0) return out;
  out.e[out.n++] = &table[out.index];
  // Only entries 0..5 can bring in a pair. For an answer that names region 16, entry 8, the flag
  // changes nothing, and the index stays inside the table.
  if (pair && out.index < kPairs) out.e[out.n++] = &table[out.index + kPairs];
  return out;
}

// Flags of slots 1..9 from bits 0..8 of the map, slot 0 from bit 9.
void SetFlagsFromMap(uint8_t* flags, unsigned map) {
  for (int s = 1; s <= 9; ++s) flags[s] = static_cast<uint8_t>((map >> (s - 1)) & 1);
  // Register 10 lives in slot 0, so its bit comes last: a map of 0x0201 sets slot 1 and slot 0.
  // Bits above 9 are ignored.
  flags[0] = static_cast<uint8_t>((map >> 9) & 1);
}

// One wipe-kind answer into `table`; `kind` 36 or 37.
int DecWipeKind(const PktView& pk, FpWipeSsBuf* table, int kind, const char* who) {
  const PktView p = Own(pk);
  const Layout* l = Checked(p, who);
  if (!l || l->region < 0) return l ? 1 : 0;  // D3 81.. carry nothing to keep
  const int region = p[static_cast<size_t>(l->region)];
  const Entries es = EntriesOf(table, region, PairOf(p, *l));
  if (es.n == 0) return Refuse(who, "no sub snapshot region");
  const uint8_t item = p[4];
  if (item == kItemD0 || item == kItemD1) {
    // The choice gives a reference to the field itself, so one assignment serves both items. D1
    // has no pair byte and thus reaches the region's own entry only.
    for (int i = 0; i < es.n; ++i) (item == kItemD0 ? es.e[i]->d0 : es.e[i]->d1) = p[9];
    return 1;
  }
  if (item == kItemD2) {
    // Asks for the region's current register whatever byte 9 holds. The undo value is a separate
    // matter and is kept only when byte 9 is 0.
    wipeSs_GetCurReg(XptFp_Target(), region, kind);
    if (p[9] == 0)
      for (int i = 0; i < es.n; ++i) es.e[i]->undo = p[10];
    return 1;
  }
  if (item == kItemD5 || item == kItemD6) {
    const int slot = SlotOf(p[6], true);
    if (slot < 0) return Refuse(who, "register out of range");
    FpWipeSsBuf* main = es.e[0];
    // A pattern is kept only for a register already known to be present, so the presence flags
    // have to arrive first. The request walk sees to that by asking for the empty map before the
    // values.
    if (main->present[slot]) main->pattern[slot] = p.be16(11);
    if (es.n == 2) {
      // The wipe table asks the entry's own flag, the DME-wipe table the
      // pair's.
      const FpWipeSsBuf* flagOf = kind == kWipeSsKind ? main : es.e[1];
      // The answer carries two patterns, high byte first: bytes 11 and 12 for the region itself
      // and 13 and 14 for its pair.
      if (flagOf->present[slot]) es.e[1]->pattern[slot] = p.be16(13);
    }
    return 1;
  }
  // D3 edit items.
  switch (p[5]) {
    case 0x00: {
      const int slot = SlotOf(p[6], true);
      if (slot < 0) return Refuse(who, "register out of range");
      for (int i = 0; i < es.n; ++i) {
        es.e[i]->present[slot] = p[11];
        // A register reported as empty loses its pattern as well, and while its flag is 0 a D5 or
        // D6 answer cannot fill it again.
        if (p[11] == 0) es.e[i]->pattern[slot] = 0;
      }
      return 1;
    }
    case 0x01: {
      // Register 0 is refused here, whereas code 00 and the D5 and D6 items take it as slot 0.
      // This code has no pair byte, so only the region's own entry changes.
      const int slot = p[6] == 0 ? -1 : SlotOf(p[6], false);
      if (slot < 0) return Refuse(who, "register out of range");
      es.e[0]->lock[slot] = p[11];
      return 1;
    }
    case 0x0D: {
      const int slot = p[6] == 0 ? -1 : SlotOf(p[6], false);
      if (slot < 0) return Refuse(who, "register out of range");
      // Eight bytes from byte 11; a shorter answer leaves the rest 0.
      char label[8] = {};
      // The layout vouches for the bytes up to 10 only, so each character is tested before it is
      // read.
      for (size_t i = 0; i < sizeof label && p.has(11 + i); ++i) label[i] = static_cast<char>(p[11 + i]);
      // All 8 bytes are copied even for a shorter text, so its zeros wipe out the tail of the old
      // label. A text of 8 characters fills the copied bytes without an end mark.
      memcpy(es.e[0]->label[slot], label, sizeof label);
      return 1;
    }
    case 0x0E:
      for (int i = 0; i < es.n; ++i) es.e[i]->current = p[10];
      return 1;
    case 0x80:
    case 0x88: {
      // The layout guarantees the first map byte; the second holds registers 9 and 10, and half a
      // map would clear them wrongly.
      if (!p.has(11)) return Refuse(who, "shorter than its map");
      // Low byte first, unlike the length and the patterns: bytes 0x01 and 0x02 make 0x0201, which
      // is registers 1 and 10.
      const unsigned map = static_cast<unsigned>(p[10] | p[11] << 8);
      for (int i = 0; i < es.n; ++i) SetFlagsFromMap(p[5] == 0x80 ? es.e[i]->present : es.e[i]->lock, map);
      return 1;
    }
    default:
      // Codes without a case here are accepted and change nothing.
      return 1;
  }
}

// Type byte of an answer, -1 when its layout has none (D5, D6) or it is
// not a sub snapshot answer.
int TypeOf(const PktView& p) {
  const Layout* l = LayoutOf(p);
  return l && l->type >= 0 && p.has(static_cast<size_t>(l->type)) ? p[static_cast<size_t>(l->type)] : -1;
}

// ---- request walk ------------------------------------------------------------------------------
void PutCount(uint8_t* d, int length) {
  // The count leaves out its own two bytes, so a buffer of 10 bytes is sent with 8. The request
  // builders keep the first two bytes free for it.
  const uint16_t count = static_cast<uint16_t>(length - 2);
  memcpy(d, &count, 2);  // host order; the link sends it big-endian
}
// False when the command queue refused the request: the walk keeps its
// place and asks again at the next pass (a request lost here would leave
// that register unknown until the next link start).  Without a sender
// there is nothing to wait for.
bool SendKey(uint8_t* d, int length) {
  PutCount(d, length);
  auto f = Snapshot_Links().pnlMain_sendMessPID_Dual;
  return !f || f(1, kPacketId, d, length);
}
bool SendWipe(int target, uint8_t* d, int length) {
  PutCount(d, length);
  auto f = Snapshot_Links().pnlMain_sendMessPID;
  return !f || f(target, kPacketId, d, length);
}

// Key walk: region bit, then type bit (and register 1..4 for labels).
// False once every combination was covered (the counters back to 0).
bool KssStep(bool registers) {
  // The register runs fastest, then the key type, then the region. With eight type bits and six
  // region bits, a phase without registers takes 48 requests.
  if (registers && ++zvkXKss.KSS_Reg_No <= KSS_REGS) return true;
  zvkXKss.KSS_Reg_No = registers ? 1 : 0;
  // The set bit moves up by one; past 0x80 the type returns to its first bit and the region bit
  // moves instead.
  zvkXKss.KSS_Sub_No = static_cast<uint16_t>(zvkXKss.KSS_Sub_No << 1);
  if (zvkXKss.KSS_Sub_No <= 0x80) return true;
  zvkXKss.KSS_Sub_No = 1;
  zvkXKss.KSS_Main_No = static_cast<uint16_t>(zvkXKss.KSS_Main_No << 1);
  if (zvkXKss.KSS_Main_No <= 0x20) return true;
  // Zeros tell KssCurrent that the next phase has to start at its first combination.
  zvkXKss.KSS_Main_No = zvkXKss.KSS_Sub_No = zvkXKss.KSS_Reg_No = 0;
  return false;
}
// The current combination; false (counters back to 0) when they hold none.
bool KssCurrent(bool registers, int* region, int* type) {
  // Covers both the first call after a reset and the change of phase. The label phase also needs a
  // register from 1, which the other phases leave at 0.
  if (zvkXKss.KSS_Main_No == 0 || zvkXKss.KSS_Sub_No == 0 || (registers && zvkXKss.KSS_Reg_No == 0)) {
    zvkXKss.KSS_Main_No = zvkXKss.KSS_Sub_No = 1;
    zvkXKss.KSS_Reg_No = registers ? 1 : 0;
  }
  // A counter without exactly one valid bit set names nothing. The zeros make the next pass start
  // the phase again, and the caller reports 0 so that the phase does not count as done.
  if (zvkxcmd_kss_set_region_id(region, type) != 0 || (registers && zvkXKss.KSS_Reg_No > KSS_REGS)) {
    zvkXKss.KSS_Main_No = zvkXKss.KSS_Sub_No = zvkXKss.KSS_Reg_No = 0;
    return false;
  }
  return true;
}

// One request of a key phase; 1 when it was the phase's last.
int zvkXCmd_enc_kss_curreg() {
  int region = 0, type = 0;
  if (!KssCurrent(false, &region, &type)) return 0;
  // Returning before KssStep keeps the counters, so a refused request is the one asked next time.
  // The phase functions give 1 only after the last combination was accepted.
  if (!wipeSs_GetCurReg(1, region, type)) return 0;
  return KssStep(false) ? 0 : 1;
}
int zvkXCmd_enc_kss_label() {
  int region = 0, type = 0;
  if (!KssCurrent(true, &region, &type)) return 0;
  // The two leading zeros are the room for the count, which SendKey fills in before the buffer is
  // handed over.
  uint8_t d[10] = {0, 0, kEffectFile, kCmdQuery, 0x0D, uint8_t(zvkXKss.KSS_Reg_No), 0x40, uint8_t(region), 0, uint8_t(type)};
  if (!SendKey(d, sizeof d)) return 0;
  return KssStep(true) ? 0 : 1;
}
int KssMapRequest(uint8_t code) {
  int region = 0, type = 0;
  if (!KssCurrent(false, &region, &type)) return 0;
  uint8_t d[9] = {0, 0, kEffectFile, kCmdQuery, code, 0x40, uint8_t(region), 0, uint8_t(type)};
  if (!SendKey(d, sizeof d)) return 0;
  return KssStep(false) ? 0 : 1;
}
// The code is the one under which zvkXCmd_dec_key_ss later recognises the answer: 88 for the lock
// map here, 80 for the empty map below.
int zvkXCmd_enc_kss_lock() { return KssMapRequest(0x88); }
int zvkXCmd_enc_kss_empty() { return KssMapRequest(0x80); }

// Wipe-kind walk: regions 1..5 and 14..20.
constexpr uint8_t kWipeRegions[] = {1, 2, 3, 4, 5, 14, 15, 16, 17, 18, 19, 20};
constexpr int kWipeRegionCount = static_cast<int>(std::size(kWipeRegions));

enum class Req { Undo, Label, CurReg, EmptyMap, None, Value };
struct Phase {
  // Index into encFlg, s_RgnId and s_RegNo, so each phase has its own done mark and its own place.
  uint8_t flag;
  Req req;
  bool registers;  // registers 1..10 per region
};
// The order of the rows is the order of the requests. The empty map has to stay ahead of the
// values, because DecWipeKind drops a pattern whose register is not yet marked present. The last
// row also marks the end of the whole walk.
constexpr Phase kPhases[] = {
    {2, Req::Undo, false}, {5, Req::Label, true}, {6, Req::CurReg, false},
    {7, Req::EmptyMap, false}, {8, Req::None, false}, {9, Req::Value, true},
};

struct WipeKind {
  SubSsEncState* st;
  uint8_t type;       // 36, 37
  uint8_t valueCmd;   // 55, 56
};

// False when the request was refused (see SendWipe).
bool SendPhaseRequest(const WipeKind& k, Req req, int target, int region, int reg) {
  const uint8_t t = k.type, r = static_cast<uint8_t>(region), n = static_cast<uint8_t>(reg);
  // Each request is built in a local buffer sized to its kind; the label and value requests are
  // one byte longer than the undo and map requests because they name a register.
  switch (req) {
    case Req::Undo: {
      uint8_t d[9] = {0, 0, kEffectFile, kCmdUndoQuery, 0x40, r, 0, t, 0};
      return SendWipe(target, d, sizeof d);
    }
    case Req::Label: {
      uint8_t d[10] = {0, 0, kEffectFile, kCmdQuery, 0x0D, n, 0x40, r, 0, t};
      return SendWipe(target, d, sizeof d);
    }
    case Req::CurReg:
      return wipeSs_GetCurReg(target, region, t);
    case Req::EmptyMap: {
      uint8_t d[9] = {0, 0, kEffectFile, kCmdQuery, 0x80, 0x40, r, 0, t};
      return SendWipe(target, d, sizeof d);
    }
    case Req::Value: {
      uint8_t d[10] = {0, 0, kEffectFile, k.valueCmd, 0x00, n, 0x40, r, 0, t};
      return SendWipe(target, d, sizeof d);
    }
    case Req::None:
      break;
  }
  // A phase without a request has nothing that could be refused, so it counts as sent.
  return true;
}

int EncWipeKind(const WipeKind& k, int* budget) {
  SubSsEncState& s = *k.st;
  if (s.encodeFinshFlg) return 1;
  // The first phase not yet marked done is the current one, so a walk that was cut off comes back
  // to it without storing a phase number.
  const Phase* ph = nullptr;
  for (const Phase& p : kPhases)
    if (!s.encFlg[p.flag]) {
      ph = &p;
      break;
    }
  if (!ph) {
    s.encodeFinshFlg = 1;
    return 1;
  }
  const int f = ph->flag;
  // Set only at the start of a phase. It puts region and register back to their first values once;
  // after that the stored place survives from pass to pass.
  if (s.checkFlag) {
    s.s_RgnId[f] = 0;
    s.s_RegNo[f] = 1;
    s.checkFlag = 0;
  }
  if (ph->req != Req::None) {
    const int target = XptFp_Target();
    for (;;) {
      // region index and register are brought into range before use, as the index goes straight
      // into kWipeRegions.
      if (s.s_RgnId[f] < 0 || s.s_RgnId[f] >= kWipeRegionCount) s.s_RgnId[f] = 0;
      if (s.s_RegNo[f] < 1 || s.s_RegNo[f] > 10) s.s_RegNo[f] = 1;
      if (*budget <= 0) {
        s.encFlg[f] = 0;
        return 0;
      }
      if (!SendPhaseRequest(k, ph->req, target, kWipeRegions[s.s_RgnId[f]], s.s_RegNo[f])) {
        // Refused: this request again at the next pass.
        s.encFlg[f] = 0;
        return 0;
      }
      --*budget;
      // A register phase ends with region 20, register 10, after 12 x 10 = 120 different requests;
      // the other phases end with region 20 after 12.
      const bool last = s.s_RgnId[f] == kWipeRegionCount - 1 && (!ph->registers || s.s_RegNo[f] == 10);
      if (last) break;
      // Cut off here: the next pass starts with this request again.
      if (*budget <= 0) {
        s.encFlg[f] = 0;
        return 0;
      }
      // All ten registers of one region are asked before the next region. Phases without registers
      // leave the register at 1 and only move the region.
      if (ph->registers && s.s_RegNo[f] < 10) {
        ++s.s_RegNo[f];
      } else {
        s.s_RegNo[f] = 1;
        ++s.s_RgnId[f];
      }
    }
  }
  // Both marks belong together: the first makes the next call pick the following phase, the second
  // makes that phase start at its first region.
  s.encFlg[f] = 1;
  s.checkFlag = 1;
  // Finishing the last row ends the walk in this same call. After any other phase the result is 0,
  // and the next phase waits for the next call.
  if (ph->flag == kPhases[std::size(kPhases) - 1].flag) {
    s.encodeFinshFlg = 1;
    return 1;
  }
  return s.encodeFinshFlg;
}

void WipeKindInit(SubSsEncState* s) {
  // All phases become open again; checkFlag must then be 1 so that the first phase sets its
  // register to 1.
  memset(s, 0, sizeof *s);
  s->checkFlag = 1;
}

const FpWipeSsBuf* TableEntry(FpWipeSsBuf* table, int entry, OverCounter& over, const char* who) {
  // A bad entry is reported and answered with entry 0, so callers always get a valid pointer and
  // need no null test.
  if (entry < 0 || entry >= kSubSsEntries) {
    Over_Report(over, "zvkx", "%s : me=%d Over", who, entry);
    return &table[0];
  }
  return &table[entry];
}

}  // namespace

int zvkXCmd_dec_wipe_ss_GetFpBufPtr(int region) {
  // Region 19 follows 5 and region 20 follows 18 so that a region and its pair lie six entries
  // apart: 3 and 16 give 2 and 8, 19 and 20 give 5 and 11.
  if (region >= 1 && region <= 5) return region - 1;
  if (region == 19) return 5;
  if (region >= 14 && region <= 18) return region - 14 + 6;
  return region == 20 ? 11 : -1;
}

// ---- decoders ----------------------------------------------------------------------------------
int zvkXCmd_dec_sub_ss(const PktView& pk, int, int, uint32_t*, uint64_t, uint8_t* destination, uint64_t) {
  const uint8_t* base = ZvkXBuf_TallyUnit(1);
  if (!(destination >= base && destination < base + kZvkXBufUnitBytes)) return 0;  // unit 2: not kept
  const PktView p = Own(pk);
  if (!p.has(4)) return Refuse("zvkXCmd_dec_sub_ss", "shorter than its path");
  // These two must be sorted out before TypeOf, which gives -1 for them and would have the answer
  // refused.
  if (p[4] == kItemD5) return zvkXCmd_dec_wipe_ss(p);
  if (p[4] == kItemD6) return zvkXCmd_dec_dme_wipe_ss(p);
  const int type = TypeOf(p);
  // The types from kKeySsKindFirst on, one per key, all belong to the key snapshots; the exact key
  // is worked out later by KeyOf.
  if (type >= kKeySsKindFirst && type < kKeySsKindFirst + KSS_KEYS) return zvkXCmd_dec_key_ss(p);
  if (type == kWipeSsKind) return zvkXCmd_dec_wipe_ss(p);
  if (type == kDmeWipeSsKind) return zvkXCmd_dec_dme_wipe_ss(p);
  return Refuse("zvkXCmd_dec_sub_ss", "no sub snapshot type");
}

int zvkXCmd_dec_key_ss(const PktView& pk) {
  const PktView p = Own(pk);
  if (!p.has(5) || p[4] != kItemD3) return Refuse("zvkXCmd_dec_key_ss", "not an edit item");
  switch (p[5]) {
    case 0x00: return zvkXCmd_dec_kss_empty(p);
    case 0x01: return zvkXCmd_dec_kss_lock(p);
    case 0x0D: return zvkXCmd_dec_kss_label(p);
    case 0x0E: return zvkXCmd_dec_kss_curreg(p);
    case 0x80: return zvkXCmd_dec_kss_empty_map(p);
    case 0x88: return zvkXCmd_dec_kss_lock_map(p);
    // A known answer with nothing to store is accepted, not logged as an error.
    default: return 1;
  }
}

int zvkXCmd_dec_kss_empty(const PktView& p) {
  return KssOneFlag(p, K_SS_SnapShot_setEmptySense, "zvkXCmd_dec_kss_empty");
}
int zvkXCmd_dec_kss_lock(const PktView& p) {
  return KssOneFlag(p, K_SS_SnapShot_setRegionLock, "zvkXCmd_dec_kss_lock");
}
int zvkXCmd_dec_kss_label(const PktView& pk) {
  const char* who = "zvkXCmd_dec_kss_label";
  const PktView p = Own(pk);
  const Layout* l = Checked(p, who);
  KeyTarget t;
  if (!l || !KeyOf(p, *l, who, &t)) return 0;
  const int length = Length(p);
  // The text runs from byte 11 to byte length + 2, which makes length - 8 characters: a length of
  // 12 gives four. Above 16 the text would not fit the 8-byte buffer.
  if (length > 16) return Refuse(who, "label longer than 8 bytes");
  const int reg = p[6];
  if (reg < 1 || reg > KSS_REGS) return Refuse(who, "register out of range");
  // L - 8 bytes from byte 11, as many as arrived.
  char label[8] = {};
  int n = 0;
  for (; n < length - 8 && p.has(11 + static_cast<size_t>(n)); ++n) label[n] = static_cast<char>(p[11 + n]);
  // n goes along because a label of 8 characters fills the buffer and leaves no zero to mark its
  // end.
  K_SS_SnapShot_setLabale(0, t.me, t.key, reg - 1, label, n);
  return 1;
}
int zvkXCmd_dec_kss_curreg(const PktView& pk) {
  const char* who = "zvkXCmd_dec_kss_curreg";
  const PktView p = Own(pk);
  const Layout* l = Checked(p, who);
  KeyTarget t;
  if (!l || !KeyOf(p, *l, who, &t)) return 0;
  // 0: the key has no current register (the mirror's own "none").
  const int reg = p[10];
  if (reg > KSS_REGS) return Refuse(who, "register out of range");
  // Both calls take the number as it came, counted from 1 with 0 for none, unlike the flag
  // setters, which take reg - 1. They have to be given the same value to stay in step.
  K_SS_SnapShot_setReg(0, t.me, t.key, reg);
  K_SS_Region_setSSCurRegNo(t.me, t.key, reg);
  return 1;
}
int zvkXCmd_dec_kss_empty_map(const PktView& p) {
  return KssMap(p, K_SS_SnapShot_setEmptySense, "zvkXCmd_dec_kss_empty_map");
}
int zvkXCmd_dec_kss_lock_map(const PktView& p) {
  return KssMap(p, K_SS_SnapShot_setRegionLock, "zvkXCmd_dec_kss_lock_map");
}

int zvkXCmd_dec_wipe_ss(const PktView& p) { return DecWipeKind(p, FpWipessBuf, kWipeSsKind, "zvkXCmd_dec_wipe_ss"); }
int zvkXCmd_dec_dme_wipe_ss(const PktView& p) {
  return DecWipeKind(p, FpDmeWssBuf, kDmeWipeSsKind, "zvkXCmd_dec_dme_wipe_ss");
}

// ---- request walk ------------------------------------------------------------------------------
int zvkxcmd_kss_set_region_id(int* region, int* type) {
  static constexpr uint8_t kRegionOfBit[6] = {1, 2, 3, 4, 5, 19};
  int rb = -1, tb = -1;
  // Compared for equality, so a counter with no bit or with two bits set matches nothing and the
  // function returns 2. A region counter of 0x20 is bit 5 and gives region 19.
  for (int i = 0; i < 6; ++i)
    if (zvkXKss.KSS_Main_No == (1u << i)) rb = i;
  for (int i = 0; i < KSS_KEYS; ++i)
    if (zvkXKss.KSS_Sub_No == (1u << i)) tb = i;
  if (rb < 0 || tb < 0) return 2;
  // Either pointer may be null when the caller wants only the other value or just the check.
  if (region) *region = kRegionOfBit[rb];
  if (type) *type = kKeySsKindFirst + tb;
  return 0;
}

int zvkXCmd_enc_key_ss(int* budget) {
  if (zvkXKss.KSS_Init_No == kKssInitDone) return 1;
  // Each call tries one request and pays for it whether or not it was accepted.
  --*budget;
  switch (zvkXKss.KSS_Init_No) {
    // The phases run in the order current registers, labels, lock maps, empty maps, each moving on
    // only when its function reports the last request.
    case 0:
      if (zvkXCmd_enc_kss_curreg()) zvkXKss.KSS_Init_No = 1;
      return 0;
    case 1:
      if (zvkXCmd_enc_kss_label()) zvkXKss.KSS_Init_No = 2;
      return 0;
    case 2:
      // The next step is 4, not 3: a 3 would end in the default case and start the whole walk
      // again.
      if (zvkXCmd_enc_kss_lock()) zvkXKss.KSS_Init_No = 4;
      return 0;
    case 4:
      if (!zvkXCmd_enc_kss_empty()) return 0;
      zvkXKss.KSS_Init_No = kKssInitDone;
      return 1;
    default:  // a phase that does not exist: the walk starts again
      zvkXKss.KSS_Init_No = 0;
      zvkXKss.KSS_Main_No = zvkXKss.KSS_Sub_No = zvkXKss.KSS_Reg_No = 0;
      return 0;
  }
}

// Both wipe kinds run the same walk and differ only in the type byte, the value command and the
// state they keep, so neither disturbs the other's place.
int zvkXCmd_enc_wipe_ss(int* budget) { return EncWipeKind({&wss_enc, kWipeSsKind, 0x55}, budget); }
int zvkXCmd_enc_dme_wipe_ss(int* budget) { return EncWipeKind({&dwss_enc, kDmeWipeSsKind, 0x56}, budget); }

int zvkXCmd_enc_sub_ss(int, uint8_t*, int, int, int* budget, uint32_t*, uint64_t, const uint8_t*, uint64_t) {
  if (!budget || *budget <= 0) return 0;
  static int (*const kWalks[3])(int*) = {zvkXCmd_enc_key_ss, zvkXCmd_enc_wipe_ss, zvkXCmd_enc_dme_wipe_ss};
  // Only the first walk still flagged gets this pass, so the wipe requests wait until the key walk
  // is complete, and the DME-wipe requests wait for both.
  for (int i = 0; i < 3; ++i) {
    if (!execXStatus[i]) continue;
    const int r = kWalks[i](budget);
    // A result of 1 here means that this walk has ended. Its flag is dropped, so the next call
    // goes on to the following walk if one is still flagged.
    if (r == 1) execXStatus[i] = 0;
    return r;
  }
  return 1;
}

void zvkXCmd_kss_dt_init() { zvkXKss.KSS_Main_No = zvkXKss.KSS_Sub_No = zvkXKss.KSS_Reg_No = zvkXKss.KSS_Init_No = 0; }
void zvkXCmd_wipe_ss_dt_init() { WipeKindInit(&wss_enc); }
void zvkXCmd_dme_wipe_ss_dt_init() { WipeKindInit(&dwss_enc); }

void SubSnapshotXInitDt() {
  // Flags all three walks and puts them back to their first request. The tables are left as they
  // are and are overwritten as the new answers arrive.
  execXStatus[kExecXKss] = execXStatus[kExecXWss] = execXStatus[kExecXDwss] = 1;
  zvkXCmd_kss_dt_init();
  zvkXCmd_wipe_ss_dt_init();
  zvkXCmd_dme_wipe_ss_dt_init();
}

const FpWipeSsBuf* Zvkxcmd_GetFpWipessBuf(int entry) {
  return TableEntry(FpWipessBuf, entry, g_overWipe, "Zvkxcmd_GetFpWipessBuf");
}
const FpWipeSsBuf* Zvkxcmd_GetFpDmeWssBuf(int entry) {
  return TableEntry(FpDmeWssBuf, entry, g_overDme, "Zvkxcmd_GetFpDmeWssBuf");
}

void SS_ZVKXSub_reset() {
  // Unlike SubSnapshotXInitDt this also empties both tables and clears the walk flags, so no
  // request goes out until that function sets them again.
  memset(FpWipessBuf, 0, sizeof FpWipessBuf);
  memset(FpDmeWssBuf, 0, sizeof FpDmeWssBuf);
  memset(execXStatus, 0, sizeof execXStatus);
  zvkXCmd_kss_dt_init();
  zvkXCmd_wipe_ss_dt_init();
  zvkXCmd_dme_wipe_ss_dt_init();
}
