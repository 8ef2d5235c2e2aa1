/*
 * Models the keyframe engines of a switcher and its DME: it takes KFP packets, keeps effects and
 * registers, answers reads and logs what arrived. Take decodes the header, checks the layout
 * against the command table, fills an Event and passes it to read or write. A write marks its
 * changes in each of the eight tables, and a Trigger, Time or AtrTrg read of one table clears that
 * table's marks. Advance moves running effects field by field and releases delayed answers. The
 * public methods hold mu_ while the shown private helpers expect it to be held, so a helper must
 * not call back into a public one.
 */
#include "switcher/swr_kfp.h"

#include <algorithm>

#include "switcher/swr_text.h"

namespace {

using Bytes = SwrKfp::Bytes;
using Engine = SwrKfp::Engine;

// A bounded view of one received packet: a read outside gives 0.
class View {
 public:
  View(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  size_t size() const { return n_; }
  // A null packet has no bytes whatever its size says, and gives 0 for every read.
  bool has(size_t i) const { return p_ && i < n_; }
  uint8_t at(size_t i) const { return has(i) ? p_[i] : 0; }
  // High byte first: 01 2C is 300. If the low byte lies past the end it counts as 0.
  int be16(size_t i) const { return at(i) << 8 | at(i + 1); }

 private:
  const uint8_t* p_;
  size_t n_;
};

// Shapes of the data after CMD2.
enum class Shape : uint8_t {
  T,   // table id, then `extra` bytes
  R,   // own region code, then `extra` bytes
  TF,  // table id, full region code (the switcher's: its 10-byte code)
  TR,  // table id, region code
  TE,  // table id, then entries of {region code, register}
  RR,  // region code, `extra` bytes, region code, `extra2` bytes
};
// One Op may serve several command ids; 80 and 81 are both Goto, and write tells them apart by
// ev.cmd2.
enum class Op : uint8_t {
  // reads
  Trigger, Exist, Memory, Lock, Time, CurReg, EditStat, RunStat, AtrTrg, NumKf, CurKf, RgnRun, LoopStat, Durations,
  DisAtrRead, RegAtr, VideoMode, UndoRead,
  // writes
  RecallMode, RunRegion, EditRegion, RefRegion, StatRegion, Store, CopyReg, MoveReg, DeleteReg, MergeReg, SwapReg,
  LockReg, UnlockReg, DisAtrWrite, UndoWrite, Label, Recall, DeleteForce, Edit, DurMode, EditAuto, Duration, Append,
  Insert, Modify, Delete, Copy, Paste, Undo, Pause, LoopWrite, Goto, Run, Fader, RunDir, RunMode, StopNext, Stop,
  Rewind, FF, VPlay, MultiRun,
};
// One row serves both engines, whose ids for the same operation can differ. extra counts the data
// bytes after the table id or region code and fixes the packet size.
struct Cmd {
  uint8_t swr, dme;  // CMD2 for A2 and for 00
  bool write;
  Shape shape;
  uint8_t extra, extra2;
  Op op;
};
// Reads and writes can share an id, CA for example, so the write flag is part of the key. find_cmd
// returns the first match, so a new row must not repeat an id for the same engine and direction.
constexpr Cmd kCmds[] = {
    {0x00, 0x00, false, Shape::T, 0, 0, Op::Trigger},
    {0x02, 0x02, false, Shape::T, 0, 0, Op::Exist},
    {0x03, 0x03, false, Shape::T, 0, 0, Op::Memory},
    {0x04, 0x04, false, Shape::T, 0, 0, Op::Lock},
    {0x08, 0x08, false, Shape::T, 0, 0, Op::Time},
    {0x09, 0x09, false, Shape::T, 0, 0, Op::CurReg},
    {0x0A, 0x0A, false, Shape::T, 0, 0, Op::EditStat},
    {0x0B, 0x0B, false, Shape::T, 0, 0, Op::RunStat},
    {0x0D, 0x0D, false, Shape::T, 0, 0, Op::AtrTrg},
    {0x10, 0x10, false, Shape::T, 0, 0, Op::NumKf},
    {0x11, 0x11, false, Shape::T, 0, 0, Op::CurKf},
    {0x12, 0x12, false, Shape::T, 0, 0, Op::RgnRun},
    {0x1D, 0x1D, false, Shape::T, 0, 0, Op::LoopStat},
    {0xBE, 0x1E, false, Shape::T, 8, 0, Op::Durations},
    {0xCA, 0x2A, false, Shape::R, 2, 0, Op::DisAtrRead},
    {0xCB, 0x2B, false, Shape::R, 2, 0, Op::RegAtr},
    {0xCC, 0x2C, false, Shape::R, 0, 0, Op::VideoMode},
    {0xCE, 0x2E, false, Shape::R, 1, 0, Op::UndoRead},
    {0x01, 0x01, true, Shape::T, 1, 0, Op::RecallMode},
    {0xB5, 0x05, true, Shape::TF, 0, 0, Op::RunRegion},
    {0xB6, 0x06, true, Shape::TF, 0, 0, Op::EditRegion},
    {0xB7, 0x07, true, Shape::TR, 0, 0, Op::RefRegion},
    {0xB8, 0x0E, true, Shape::TF, 0, 0, Op::StatRegion},
    {0xC0, 0x20, true, Shape::R, 2, 0, Op::Store},
    {0xC2, 0x22, true, Shape::RR, 4, 3, Op::CopyReg},
    {0xC3, 0x23, true, Shape::RR, 4, 3, Op::MoveReg},
    {0xC4, 0x24, true, Shape::R, 4, 0, Op::DeleteReg},
    {0xC5, 0x25, true, Shape::RR, 2, 2, Op::MergeReg},
    {0xC6, 0x26, true, Shape::RR, 4, 3, Op::SwapReg},
    {0xC7, 0x27, true, Shape::R, 4, 0, Op::LockReg},
    {0xC8, 0x28, true, Shape::R, 4, 0, Op::UnlockReg},
    {0xCA, 0x2A, true, Shape::R, 6, 0, Op::DisAtrWrite},
    {0xCE, 0x2E, true, Shape::R, 1, 0, Op::UndoWrite},
    {0xCF, 0x2F, true, Shape::R, 10, 0, Op::Label},
    {0xD0, 0x31, true, Shape::TE, 0, 0, Op::Recall},
    {0xD1, 0x34, true, Shape::R, 4, 0, Op::DeleteForce},
    {0x40, 0x40, true, Shape::T, 1, 0, Op::Edit},
    {0x41, 0x41, true, Shape::T, 1, 0, Op::DurMode},
    {0x44, 0x44, true, Shape::T, 1, 0, Op::EditAuto},
    {0x50, 0x50, true, Shape::T, 4, 0, Op::Duration},
    {0x51, 0x51, true, Shape::T, 4, 0, Op::Duration},
    {0x52, 0x52, true, Shape::T, 4, 0, Op::Duration},
    {0x53, 0x53, true, Shape::T, 4, 0, Op::Duration},
    {0x56, 0x56, true, Shape::T, 4, 0, Op::Duration},
    {0x57, 0x57, true, Shape::T, 4, 0, Op::Duration},
    {0x60, 0x60, true, Shape::T, 0, 0, Op::Append},
    {0x61, 0x61, true, Shape::T, 0, 0, Op::Insert},
    {0x62, 0x62, true, Shape::T, 11, 0, Op::Modify},
    {0x63, 0x63, true, Shape::T, 10, 0, Op::Delete},
    {0x64, 0x64, true, Shape::T, 10, 0, Op::Copy},
    {0x65, 0x65, true, Shape::T, 0, 0, Op::Paste},
    {0x66, 0x66, true, Shape::T, 0, 0, Op::Paste},
    {0x6F, 0x6F, true, Shape::T, 0, 0, Op::Undo},
    {0x72, 0x72, true, Shape::T, 0, 0, Op::Pause},
    {0x73, 0x73, true, Shape::T, 0, 0, Op::Pause},
    {0x74, 0x74, true, Shape::T, 7, 0, Op::LoopWrite},
    {0x80, 0x80, true, Shape::T, 5, 0, Op::Goto},
    {0x81, 0x81, true, Shape::T, 5, 0, Op::Goto},
    {0x88, 0x88, true, Shape::T, 0, 0, Op::Run},
    {0x89, 0x89, true, Shape::T, 2, 0, Op::Fader},
    {0x8A, 0x8A, true, Shape::T, 1, 0, Op::RunDir},
    {0x8B, 0x8B, true, Shape::T, 6, 0, Op::RunMode},
    {0x8C, 0x8C, true, Shape::T, 1, 0, Op::StopNext},
    {0x91, 0x91, true, Shape::T, 0, 0, Op::Stop},
    {0x92, 0x92, true, Shape::T, 0, 0, Op::Rewind},
    {0x93, 0x93, true, Shape::T, 0, 0, Op::FF},
    {0x94, 0x94, true, Shape::T, 3, 0, Op::VPlay},
    {0xD8, 0xB1, true, Shape::TE, 0, 0, Op::MultiRun},
};

// Returns null for an id that the engine lacks in this direction; check turns that into an anomaly
// before read or write can run.
const Cmd* find_cmd(bool dme, bool write, uint8_t cmd2) {
  for (const Cmd& c : kCmds)
    if (c.write == write && (dme ? c.dme : c.swr) == cmd2) return &c;
  return nullptr;
}

// Trigger byte 4: temporary dissolve, store undo, recall undo (bit 1,
// the video mode, never changes here).
constexpr uint8_t kB4Dissolve = 0x01, kB4Store = 0x04, kB4Recall = 0x08;

// Decoded header of a KFP packet.
struct Head {
  bool ok = false;
  // Added to every offset after the count, since the longer count moves the address and all that
  // follows by one byte.
  size_t h = 0;      // 1 in the two-byte count form
  size_t count = 0;  // N
  uint8_t addr = 0, cmd1 = 0, cmd2 = 0;
};
// Accepts either count form and sets ok from the address alone. The count value, command class and
// layout are left to check, so a malformed packet can still be logged with its command id.
Head head_of(const View& v) {
  Head hd;
  if (v.size() < 5 || v.at(0) != 1) return hd;
  if (v.at(1) & 0x80) {
    hd.h = 1;
    // The low seven bits come first: 81 01 gives 1 + 128 = 129.
    hd.count = static_cast<size_t>(v.at(1) & 0x7F) | static_cast<size_t>(v.at(2) & 0x7F) << 7;
  } else {
    hd.count = v.at(1);
  }
  // The first size test covers only the short form; here CMD2 may lie one byte further on.
  if (v.size() < 5 + hd.h) return hd;
  hd.addr = v.at(2 + hd.h);
  hd.cmd1 = v.at(3 + hd.h);
  hd.cmd2 = v.at(4 + hd.h);
  hd.ok = hd.addr == 0xA2 || hd.addr == 0x00;
  return hd;
}

size_t code_len(bool dme) { return dme ? 2 : 10; }

// Regions of a code at `q`: switcher bitmaps A and B, DME local and global.
void code_at(const View& v, size_t q, bool dme, uint16_t* a, uint16_t* b) {
  // The switcher splits bitmap A over byte 7 (low half) and byte 9 (high half), with B in byte 6.
  // The mask 33 keeps just the B bits that named() accepts. The DME uses the low four bits of each
  // of its two bytes.
  if (dme) {
    *a = v.at(q) & 0x0F;
    *b = v.at(q + 1) & 0x0F;
  } else {
    *a = static_cast<uint16_t>(v.at(q + 7) | v.at(q + 9) << 8);
    *b = v.at(q + 6) & 0x33;
  }
}

// Length of a DME full region code at `q` (0: its chain runs past the end).
size_t chain_len(const View& v, size_t q) {
  // Bit 7 says that another byte follows: 81 82 04 is a chain of 3 bytes, while 04 alone has
  // length 1.
  if (!(v.at(q) & 0x80)) return 1;
  for (size_t i = q + 1; v.has(i); ++i)
    if (!(v.at(i) & 0x80)) return i - q + 1;
  return 0;
}

// Where the data of a command starts, and the size its layout gives
// (0: the layout cannot hold the packet).
size_t expected_size(const View& v, const Head& hd, const Cmd& c, bool dme) {
  // The count form is included, so the result can be compared with the size of the whole packet.
  const size_t base = 5 + hd.h;  // bytes up to CMD2
  const size_t r = code_len(dme);
  switch (c.shape) {
    case Shape::T: return base + 1 + c.extra;
    case Shape::R: return base + r + c.extra;
    case Shape::TR: return base + 1 + r;
    case Shape::RR: return base + r + c.extra + r + c.extra2;
    case Shape::TF: {
      if (!dme) return base + 1 + r;
      const size_t f = chain_len(v, base + 1);
      // A chain of one byte is refused along with an unfinished one, since code_at reads two
      // bytes.
      return f < 2 ? 0 : base + 1 + f;
    }
    case Shape::TE: {
      // An entry is 4 bytes for the DME and 12 for the switcher. At least one is needed, and a
      // remainder means a broken entry, so the packet is refused.
      const size_t e = r + 2;
      if (v.size() <= base + 1 || (v.size() - base - 1) % e) return 0;
      return v.size();
    }
  }
  return 0;
}

// Returns the first mismatch as text, or empty when the packet can be carried out. The order
// matters: the count is compared before the command is looked up, and the expected size needs the
// command's shape.
std::string check(const View& v, const Head& hd) {
  if (!hd.ok) return "not a keyframe packet of the switcher (A2) or DME (00) engine";
  // The count covers the bytes from the address on, so the whole packet is the count plus 2, or
  // plus 3 in the long form.
  if (hd.count + 2 + hd.h != v.size())
    return SwrText_Format("count %zu for a packet of %zu bytes", hd.count, v.size());
  const bool dme = hd.addr == 0x00;
  // A read class with bit 7 set is the write class: 40 and C0 for the switcher, 60 and E0 for the
  // DME.
  const uint8_t rd = dme ? 0x60 : 0x40;
  if (hd.cmd1 != rd && hd.cmd1 != (rd | 0x80))
    return SwrText_Format("command class %02X at address %02X (reads %02X, writes %02X)", hd.cmd1, hd.addr, rd,
                          rd | 0x80);
  const bool write = hd.cmd1 & 0x80;
  const Cmd* c = find_cmd(dme, write, hd.cmd2);
  if (!c) return SwrText_Format("%s %02X, which the engine does not know", write ? "write" : "read", hd.cmd2);
  // This rule is what lets read and write use the fixed data offset 5; commands with entries, the
  // exception, have theirs decoded in Take.
  if (hd.h && c->shape != Shape::TE) return "two-byte count on a command that never needs it";
  const size_t want = expected_size(v, hd, *c, dme);
  if (want != v.size())
    return SwrText_Format("%s %02X of %zu bytes, its layout has %zu", write ? "write" : "read", hd.cmd2, v.size(),
                          want);
  return {};
}

// Holds for 0 to 99 only: 45 becomes 45 hex. Callers reduce their values first.
uint8_t bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); }
int from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// Fields of a TC from 00:00:00:00 (hours bit 7, the sign, left out), the
// second-field mark counted; an effect's position counts from 01:00:00:00.
int32_t abs_fields(const uint8_t* tc) {
  // The bytes run from frames to hours. The masks drop the flag bits that share a byte with the
  // digits.
  const int frames = from_bcd(tc[0] & 0x3F), s = from_bcd(tc[1]), m = from_bcd(tc[2]), hr = from_bcd(tc[3] & 0x7F);
  // Counts 30 frames a second without dropped frames. Frames 95 and seconds 01 give 2 * (30 + 15)
  // + 1 = 91 fields.
  return 2 * ((hr * 3600 + m * 60 + s) * 30 + frames) + (tc[0] & 0x80 ? 1 : 0);
}
constexpr int32_t kHourFields = 2 * 3600 * 30;
// 01:00:00:00 gives 0 and an earlier time gives a negative number, which Goto clamps.
int32_t fields_of(const uint8_t* tc) { return abs_fields(tc) - kHourFields; }

// High byte first, matching View::be16.
void put16(Bytes& b, int v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void put_tc(Bytes& b, const std::array<uint8_t, 4>& t) { b.insert(b.end(), t.begin(), t.end()); }

// A whole packet from its bytes after the count (address on).
Bytes finish(const Bytes& body) {
  Bytes b{1};
  const size_t n = body.size();
  if (n <= 127) {
    b.push_back(static_cast<uint8_t>(n));
  } else {
    b.push_back(static_cast<uint8_t>(0x80 | (n & 0x7F)));
    b.push_back(static_cast<uint8_t>((n >> 7) & 0x7F));
  }
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

int frames_sum(const std::vector<uint16_t>& kf) {
  int s = 0;
  // The last keyframe's duration is left out, as the effect ends on reaching it. Bit 15 is not
  // part of a duration. Writing the test as i + 1 keeps an empty list from wrapping below zero.
  for (size_t i = 0; i + 1 < kf.size(); ++i) s += kf[i] & 0x7FFF;
  return s;
}
// Keyframes of 30, 30 and 30 frames end at field 120. With none or one the end is 0.
int32_t end_pos(const SwrKfp::Effect& e) { return 2 * frames_sum(e.keyframes); }

// Current keyframe (1-based; 0 without keyframes) and whether the
// position lies exactly on it.
int cur_kf(const SwrKfp::Effect& e, bool* on) {
  *on = false;
  if (e.keyframes.empty()) return 0;
  int k = 1;
  int32_t at = 0;
  *on = e.pos == 0;
  // For 30, 30 and 30 frames the keyframes lie at 0, 60 and 120. Position 60 gives keyframe 2 and
  // on; 61 gives 2 and off. Where a duration is zero, the later of the two keyframes wins.
  for (size_t i = 0; i + 1 < e.keyframes.size(); ++i) {
    at += 2 * (e.keyframes[i] & 0x7FFF);
    if (e.pos >= at) {
      k = static_cast<int>(i) + 2;
      *on = e.pos == at;
    }
  }
  return k;
}

int registers(bool dme) { return dme ? SwrKfp::kDmeRegisters : SwrKfp::kSwrRegisters; }
// The DME has banks of 99, so 100, 200 and 300 are no registers though they lie inside the range.
bool valid_reg(bool dme, int reg) { return dme ? reg >= 1 && reg < 400 && reg % 100 : reg >= 1 && reg <= 99; }

// Effects named by a code: switcher regions or DME effects.
std::vector<int> effects_of(bool dme, uint16_t a, uint16_t b) {
  // DME effects 0 to 3 come from a and 4 to 7 from b. Answers list their items in the order
  // returned here.
  if (!dme) return SwrKfp_Regions(a, b);
  std::vector<int> out;
  for (int c = 0; c < 4; ++c)
    if (a >> c & 1) out.push_back(c);
  for (int c = 0; c < 4; ++c)
    if (b >> c & 1) out.push_back(4 + c);
  return out;
}

void bitmap(bool dme, const SwrKfp::Effect& e, bool lock, Bytes& out) {
  uint8_t m[52] = {};
  // The index also passes over 100, 200 and 300 on the DME; SwrKfp_RegisterBit refuses those, so
  // they set no bit.
  for (int r = 1; r < registers(dme); ++r) {
    int byte, bit;
    const SwrKfp::Register& g = e.regs[r];
    if ((lock ? g.locked : g.exist) && SwrKfp_RegisterBit(dme, r, &byte, &bit)) m[byte] |= 1u << bit;
  }
  // One bank takes 13 bytes, the DME's four take 52.
  out.insert(out.end(), m, m + (dme ? 52 : 13));
}

void label8(const std::string& s, Bytes& out) {
  // Exactly eight bytes: a longer label is cut, a shorter one filled with 00.
  for (size_t i = 0; i < 8; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

// The register list must have its full size before use, because the rest of the model indexes it
// without growing it.
SwrKfp::Effect fresh(bool dme) {
  SwrKfp::Effect e;
  e.regs.resize(registers(dme));
  return e;
}

}  // namespace

// ---- free functions ----------------------------------------------------------------

bool SwrKfp_IsKfp(const uint8_t* p, size_t n) { return head_of(View(p, n)).ok; }

// True needs a valid header, not a known command; bit 7 of CMD1 marks a write.
bool SwrKfp_IsRead(const uint8_t* p, size_t n) {
  const Head hd = head_of(View(p, n));
  return hd.ok && !(hd.cmd1 & 0x80);
}

// Setup packets have their own first byte, 3 or 8, and so do not overlap with keyframe packets,
// which start with 1. The form with 8 has its command one byte later. Short packets fail because
// View gives 0 and the size must match exactly.
bool SwrKfp_IsSetup(const uint8_t* p, size_t n) {
  const View v(p, n);
  if (v.at(0) == 3 && v.at(2) == 0x20 && v.at(3) == 0x91)
    return (v.at(4) == 0x50 && n == 6) || (v.at(4) == 0x54 && n == 9);
  if (v.at(0) == 8 && v.at(3) == 0x82 && v.at(4) == 0x00)
    return (v.at(5) == 0x50 && n == 7) || (v.at(5) == 0x53 && n == 10);
  return false;
}

std::string SwrKfp_Check(const uint8_t* p, size_t n) {
  const View v(p, n);
  return check(v, head_of(v));
}

namespace {
// Expected answer bytes of the reads, by command id.
struct Cost {
  uint8_t id;
  uint16_t bytes;
};
constexpr Cost kCosts[] = {
    {0x00, 66},  {0x02, 423}, {0x04, 423}, {0x0D, 423}, {0x03, 54},  {0x08, 54},  {0x09, 30},
    {0x11, 30},  {0x0A, 42},  {0x0B, 42},  {0x10, 126}, {0x12, 18},  {0x1D, 78},  {0x1E, 511},
    {0xBE, 511}, {0x2A, 33},  {0xCA, 33},  {0x2B, 154}, {0xCB, 154}, {0x2C, 19},  {0xCC, 19},
    {0x2E, 20},  {0xCE, 20},  {0x2F, 105}, {0xCF, 105},
};
}  // namespace

// A read is charged with the answer it is expected to cause, not its own few bytes. Writes, setup
// packets and reads missing from the table are charged with their own size.
size_t SwrKfp_Cost(const uint8_t* p, size_t n) {
  const Head hd = head_of(View(p, n));
  if (hd.ok && !(hd.cmd1 & 0x80))
    for (const Cost& c : kCosts)
      if (c.id == hd.cmd2) return c.bytes;
  return n;
}

namespace {
// Answer order: bitmap (0 A, 1 B) and bit of each index.
constexpr uint8_t kOrder[SwrKfp::kSwrRegions][2] = {
    {0, 0}, {0, 1}, {0, 2},  {0, 3},  {1, 0},  {1, 1},  {1, 2},  {1, 3},  {0, 4},  {0, 5},  {0, 6},  {0, 7},
    {1, 4}, {1, 5}, {1, 6},  {1, 7},  {0, 8},  {0, 9},  {0, 10}, {0, 11}, {0, 12}, {0, 13}, {0, 14}, {0, 15},
};
// Bits 2, 3, 6 and 7 of bitmap B name no region, so indices 6, 7, 14 and 15 stay unused though
// they keep their place in the order.
bool named(int i) { return !(kOrder[i][0] == 1 && (kOrder[i][1] & 3) >= 2); }
}  // namespace

// The result follows kOrder, not the bit order of a then b: a = 0010 with b = 01 gives 4, then 8.
std::vector<int> SwrKfp_Regions(uint16_t a, uint16_t b) {
  std::vector<int> out;
  for (int i = 0; i < SwrKfp::kSwrRegions; ++i)
    if (named(i) && ((kOrder[i][0] ? b : a) >> kOrder[i][1] & 1)) out.push_back(i);
  return out;
}

// The reverse for one index: 8 gives a = 0010 and b = 0. When it returns false neither output is
// written.
bool SwrKfp_Bits(int index, uint16_t* a, uint16_t* b) {
  if (index < 0 || index >= SwrKfp::kSwrRegions || !named(index)) return false;
  *a = kOrder[index][0] ? 0 : static_cast<uint16_t>(1u << kOrder[index][1]);
  *b = kOrder[index][0] ? static_cast<uint16_t>(1u << kOrder[index][1]) : 0;
  return true;
}

bool SwrKfp_RegisterBit(bool dme, int reg, int* byte, int* bit) {
  if (!valid_reg(dme, reg)) return false;
  // Register 205 is number 5 of bank 2: byte 26 + 0, bit 4. Register 99 lands in byte 12, bit 2.
  const int k = reg / 100, m = reg % 100;
  *byte = 13 * k + (m - 1) / 8;
  *bit = (m - 1) % 8;
  return true;
}

// Turns a position into a time code starting at 01:00:00:00. 61 fields are 30 frames and one
// field, giving 80 01 00 01 from frames to hours. A negative position counts as 0, and hours wrap
// at 100 to stay within two BCD digits.
std::array<uint8_t, 4> SwrKfp_Time(int32_t fields) {
  if (fields < 0) fields = 0;
  const int32_t f = fields / 2;
  const int frames = f % 30, s = f / 30 % 60, m = f / 1800 % 60, h = (1 + f / 108000) % 100;
  return {static_cast<uint8_t>(bcd(frames) | (fields & 1 ? 0x80 : 0)), bcd(s), bcd(m), bcd(h)};
}

// ---- the model -----------------------------------------------------------------------

SwrKfp::Unit& SwrKfp::unit(int u) {
  auto it = units_.find(u);
  if (it != units_.end()) return it->second;
  // The first use of a unit creates it. Its effects are replaced at once by fresh ones, since
  // their register lists need a size that depends on the engine.
  Unit& n = units_[u];
  for (Effect& e : n.swr.fx) e = fresh(false);
  for (Effect& e : n.dme.fx) e = fresh(true);
  return n;
}

// Raises the bits for each table because tables are read independently: one table's read must not
// hide the change from another. The time flag goes up with any mark.
void SwrKfp::mark(Engine_& g, int i, int byte, uint8_t bits) {
  for (Marks& m : g.marks[i]) {
    m.trig[byte] |= bits;
    m.time = true;
  }
}

void SwrKfp::mark_atr(Engine_& g, bool dme, int i, int reg) {
  int byte, bit;
  // Register 0 has no place in the bitmap, so nothing is marked for it.
  if (!SwrKfp_RegisterBit(dme, reg, &byte, &bit)) return;
  for (Marks& m : g.marks[i]) m.atr[byte] |= 1u << bit;
  mark(g, i, 1, 0x20);
}

// Changes a register and marks what differs. reg must already be within the register list, and
// callers test it.
void SwrKfp::set_register(Engine_& g, bool dme, int i, int reg, const Register& r) {
  Register& old = g.fx[i].regs[reg];
  // old refers to the stored register, so the comparisons must come before the assignment at the
  // end.
  if (old.exist != r.exist) mark(g, i, 0, 0x04);
  if (old.locked != r.locked) mark(g, i, 0, 0x10);
  if (reg == 0) {
    if (old.dissolve != r.dissolve) mark(g, i, 4, kB4Dissolve);
  } else {
    // Marked even if nothing differs, so rewriting the same label is reported as well.
    mark_atr(g, dme, i, reg);
  }
  old = r;
  if (old.label.size() > 8) old.label.resize(8);
}

// Returns whether the packet was answered. Setup and keyframe packets are logged, malformed ones
// included, while others return false without a trace. The event is stored only after read or
// write, since those fill in its last fields.
bool SwrKfp::Take(const Arrival& at, const uint8_t* p, size_t n, std::vector<Out>* out) {
  std::lock_guard<std::mutex> lk(mu_);
  const View v(p, n);
  Event ev{at.field, at.frame, at.panel_field, at.unit, at.panel, at.urgent, Engine::Switcher, Kind::Setup, 0, 0,
           -1, 0, 0, -1, -1, {}, false, false, Bytes(p, p + n), {}};
  if (SwrKfp_IsSetup(p, n)) {
    const bool dme = v.at(0) == 8;
    Engine_& g = engine(at.unit, dme ? Engine::Dme : Engine::Switcher);
    ev.engine = dme ? Engine::Dme : Engine::Switcher;
    ev.cmd2 = dme ? v.at(5) : v.at(4);
    // Setup command 50 carries one byte and sets auto save; the other form carries a four-byte
    // duration, high byte first.
    if (ev.cmd2 == 0x50) {
      ev.value = dme ? v.at(6) : v.at(5);
      g.auto_save = ev.value;
    } else if (dme) {
      // The DME's duration travels as the setup keeps it; kept as sent.
      ev.value = static_cast<int>(static_cast<uint32_t>(v.at(6)) << 24 | v.at(7) << 16 | v.at(8) << 8 | v.at(9));
    } else {
      ev.value = static_cast<int>(static_cast<uint32_t>(v.at(5)) << 24 | v.at(6) << 16 | v.at(7) << 8 | v.at(8));
      g.default_duration = static_cast<uint32_t>(ev.value);
    }
    events_.push_back(std::move(ev));
    return false;
  }
  const Head hd = head_of(v);
  if (!hd.ok) return false;
  const bool dme = hd.addr == 0x00;
  const Engine e = dme ? Engine::Dme : Engine::Switcher;
  ev.engine = e;
  ev.kind = hd.cmd1 & 0x80 ? Kind::Write : Kind::Read;
  ev.cmd1 = hd.cmd1;
  ev.cmd2 = hd.cmd2;
  ev.anomaly = check(v, hd);
  const Cmd* c = find_cmd(dme, ev.kind == Kind::Write, hd.cmd2);
  // A packet with an anomaly is logged but neither answered nor carried out, and its data fields
  // are not decoded.
  if (c && ev.anomaly.empty()) {
    const size_t base = 5 + hd.h;
    const size_t r = code_len(dme);
    if (c->shape != Shape::R && c->shape != Shape::RR) ev.table = v.at(base);
    if (c->shape == Shape::R || c->shape == Shape::RR) {
      code_at(v, base, dme, &ev.a, &ev.b);
      // Two or more bytes after the code begin with a register number; a single byte is a plain
      // value.
      if (c->extra >= 2) ev.reg = v.be16(base + r);
      if (c->extra == 1) ev.value = v.at(base + r);
    } else if (c->shape == Shape::TF || c->shape == Shape::TR) {
      code_at(v, base + 1, dme, &ev.a, &ev.b);
    } else if (c->shape == Shape::TE) {
      // The step is the code length plus the two-byte register; check has made sure that the
      // entries fill the packet exactly.
      for (size_t q = base + 1; q + r + 2 <= v.size(); q += r + 2) {
        uint16_t a, b;
        code_at(v, q, dme, &a, &b);
        ev.entries.push_back({a, b, v.be16(q + r)});
      }
      // The event's single register field shows the first entry; the complete list is in entries.
      if (!ev.entries.empty()) ev.reg = ev.entries[0][2];
    } else if (c->extra >= 1) {
      // Keeps only the first data byte. Commands with longer data read the rest from the packet in
      // write.
      ev.value = v.at(base + 1);
    }
    if (ev.kind == Kind::Read)
      read(at, e, ev, p, n, out);
    else
      write(e, ev, p, n);
  }
  const bool answered = ev.answered;
  events_.push_back(std::move(ev));
  return answered;
}

// The answers to one read: one packet per region for the durations, else one.
void SwrKfp::read(const Arrival& at, Engine e, Event& ev, const uint8_t* p, size_t n, std::vector<Out>* out) {
  const bool dme = e == Engine::Dme;
  const View v(p, n);
  const Cmd* c = find_cmd(dme, false, ev.cmd2);
  Engine_& g = engine(at.unit, e);
  // The id is reduced to the eight tables for lookup, but the answer repeats it as it was
  // received.
  const int t = ev.table & 7;
  const uint8_t cmd1 = dme ? 0xE0 : 0xC0;
  const uint8_t addr = dme ? 0x00 : 0xA2;
  std::vector<Bytes> answers;
  if (c->shape == Shape::T) {
    // Reads by table cover the effects chosen by the last StatRegion write for that table. If
    // there are none, a durations read yields no packet and the others a header without items.
    const std::vector<int> fx = effects_of(dme, g.sts_a[t], g.sts_b[t]);
    if (c->op == Op::Durations) {
      for (int i : fx) {
        const Effect& x = g.fx[i];
        Bytes b{addr, cmd1, ev.cmd2, static_cast<uint8_t>(ev.table)};
        if (dme) {
          // Effect 5 is sent as 80 02 00: bit 7 of the first byte is the chain mark, and effects 4
          // to 7 sit in the second.
          b.push_back(static_cast<uint8_t>((i < 4 ? 1u << i : 0) | 0x80));
          b.push_back(static_cast<uint8_t>(i >= 4 ? 1u << (i - 4) : 0));
          b.push_back(0);
        } else {
          uint16_t a, bb;
          SwrKfp_Bits(i, &a, &bb);
          // Rebuilds the ten-byte region code in the layout that code_at reads: B at byte 6, A at
          // bytes 7 and 9.
          b.insert(b.end(), 6, 0);
          b.push_back(static_cast<uint8_t>(bb));
          b.push_back(static_cast<uint8_t>(a));
          b.push_back(0);
          b.push_back(static_cast<uint8_t>(a >> 8));
        }
        if (x.keyframes.empty()) {
          put16(b, 0xFFFF);
          b.insert(b.end(), 4, 0);
          b.push_back(0);
        } else {
          put16(b, dme ? static_cast<int>(x.keyframes.size()) : 1);
          put_tc(b, SwrKfp_Time(0));
          b.push_back(x.video_mode);
          // The words go out unmasked, bit 15 included.
          for (size_t k = 0; k < x.keyframes.size() && k < kMaxKeyframes; ++k) put16(b, x.keyframes[k]);
        }
        answers.push_back(b);
      }
    } else {
      // All effects share one packet, their items back to back after a single header.
      Bytes b{addr, cmd1, ev.cmd2, static_cast<uint8_t>(ev.table)};
      for (int i : fx) {
        Effect& x = g.fx[i];
        // Marks belong to this table only, so the clearing below leaves the other seven untouched.
        Marks& m = g.marks[i][t];
        bool on = false;
        const int k = cur_kf(x, &on);
        switch (c->op) {
          case Op::Trigger:
            b.insert(b.end(), m.trig, m.trig + 5);
            // Reading takes the marks away: a second Trigger read sends zeros unless something was
            // marked in between. The time flag is not affected.
            std::fill(m.trig, m.trig + 5, 0);
            break;
          case Op::Exist: bitmap(dme, x, false, b); break;
          case Op::Lock: bitmap(dme, x, true, b); break;
          case Op::Memory: {
            int used = 0;
            // Counts keyframes stored in registers, not those loaded in the effect; the result
            // does not go below 0.
            for (const Register& r : x.regs) used += static_cast<int>(r.keyframes.size());
            put16(b, std::max(0, 10000 - used));
            put16(b, 100);
            break;
          }
          case Op::Time: {
            std::array<uint8_t, 4> tc = SwrKfp_Time(x.pos);
            // Bit 7 of the hours tells the panel that something was marked since this table last
            // read the time, and is then cleared.
            if (m.time) tc[3] |= 0x80;
            m.time = false;
            put_tc(b, tc);
            break;
          }
          case Op::CurReg: put16(b, x.current); break;
          case Op::EditStat: b.insert(b.end(), x.edit, x.edit + 3); break;
          case Op::RunStat:
            // Built from model state: bit 0 running, bit 4 direction, bit 5 taken straight from
            // the run mode.
            b.push_back(static_cast<uint8_t>((x.running ? 0x01 : 0) | (x.direction ? 0x10 : 0) |
                                             (x.run_mode[0] & 0x20)));
            b.push_back(static_cast<uint8_t>((x.run_mode[0] & 0x02 ? 0x08 : 0) | (x.stop_next ? 0x40 : 0)));
            b.push_back(0);
            break;
          case Op::AtrTrg:
            b.insert(b.end(), m.atr, m.atr + (dme ? 52 : 13));
            // Clears all 52 bytes although the switcher sends only 13; the rest are unused there.
            std::fill(m.atr, m.atr + 52, 0);
            break;
          case Op::NumKf:
            put16(b, static_cast<int>(x.keyframes.size()));
            put_tc(b, SwrKfp_Time(end_pos(x)));
            b.insert(b.end(), x.delay, x.delay + 4);
            break;
          case Op::CurKf: put16(b, k); break;
          // Bit 1 is set only for an effect standing still exactly on a keyframe. Without
          // keyframes cur_kf leaves on false.
          case Op::RgnRun: b.push_back(static_cast<uint8_t>((x.running ? 1 : 0) | (on && !x.running ? 2 : 0))); break;
          case Op::LoopStat:
            put16(b, x.loop_from);
            put16(b, x.loop_to);
            b.push_back(x.loop_count);
            b.push_back(x.loop_enable);
            break;
          default: break;
        }
      }
      answers.push_back(b);
    }
  } else {
    // Register reads: the regions of their own code.
    const size_t base = 5, r = code_len(dme);
    Bytes b{addr, cmd1, ev.cmd2};
    // The answer repeats the request's region code and arguments, so the panel can match it.
    for (size_t i = 0; i < r; ++i) b.push_back(v.at(base + i));
    for (size_t k = 0; k < c->extra; ++k) b.push_back(v.at(base + r + k));
    const int reg = ev.reg;
    // Register 0 is accepted besides the numbered ones. Any other bad number is answered from a
    // default Register instead of being refused.
    const bool reg_ok = reg >= 0 && reg < registers(dme) && (reg == 0 || valid_reg(dme, reg));
    for (int i : effects_of(dme, ev.a, ev.b)) {
      const Effect& x = g.fx[i];
      const Register none;
      const Register& rg = reg_ok ? x.regs[reg] : none;
      switch (c->op) {
        case Op::DisAtrRead: put16(b, rg.dissolve); break;
        case Op::RegAtr:
          label8(rg.label, b);
          put16(b, rg.dissolve);
          b.push_back(static_cast<uint8_t>((rg.exist ? 1 : 0) | (rg.locked ? 2 : 0)));
          b.push_back(0);
          break;
        case Op::VideoMode: b.push_back(x.video_mode); break;
        case Op::UndoRead: b.push_back(ev.value == 0 ? x.store_undo : x.recall_undo); break;
        default: break;
      }
    }
    answers.push_back(b);
  }
  send(at, e, ev.cmd2, ev, std::move(answers), out);
}

// Last step of every read: applies the faults set for this unit, engine and command, then frames
// the packets. A key without settings gets a default Fault.
void SwrKfp::send(const Arrival& at, Engine e, uint8_t cmd2, Event& ev, std::vector<Bytes> answers,
                  std::vector<Out>* out) {
  Fault& f = faults_[{at.unit, static_cast<int>(e), cmd2}];
  // A positive count runs down with each dropped read, a negative one drops without end. drop_reg
  // below 0 matches any register. One count covers all packets of a read.
  if (f.drop != 0 && (f.drop_reg < 0 || f.drop_reg == ev.reg)) {
    if (f.drop > 0) --f.drop;
    ev.dropped = true;
    return;
  }
  for (Bytes& b : answers) {
    // Byte 3 of the body is the table id, but only in reads by table, hence the test of ev.table.
    // Table 7 becomes 0.
    if (f.foreign && b.size() > 3 && ev.table >= 0) b[3] = static_cast<uint8_t>((ev.table + 1) & 7);
    // Cut before finish adds the count, so the packet is well formed yet lacks a byte of its last
    // item.
    if (f.shorten && b.size() > 4) b.resize(b.size() - 1);  // the last item cut short
    // Framing comes last because the count must match the body as finally changed.
    Out o{at.unit, at.panel, finish(b)};
    if (f.delay > 0)
      late_.push_back(Late{field_ + static_cast<uint32_t>(f.delay), std::move(o)});
    else
      out->push_back(std::move(o));
  }
  // Delayed answers count as answered too; only a drop does not.
  ev.answered = true;
}

// Reached only for packets that passed check, so the command exists and the data offsets lie
// inside the packet.
void SwrKfp::write(Engine e, Event& ev, const uint8_t* p, size_t n) {
  const bool dme = e == Engine::Dme;
  const View v(p, n);
  const Cmd* c = find_cmd(dme, true, ev.cmd2);
  Engine_& g = engine(ev.unit, e);
  const int t = ev.table & 7;
  const size_t base = 5, r = code_len(dme);
  // Three ways to choose the effects: run commands use the table's run region, edit commands its
  // edit region, and register commands the code in the packet itself. They are evaluated when
  // called.
  const auto in_run = [&] { return effects_of(dme, g.run_a[t], g.run_b[t]); };
  const auto in_edit = [&] { return effects_of(dme, g.edt_a[t], g.edt_b[t]); };
  const auto own = [&] { return effects_of(dme, ev.a, ev.b); };
  const auto stat = [&](int i) {
    mark(g, i, 1, 0x08);
    mark(g, i, 2, 0x06);
  };
  // Loads a register into an effect and stops it at the start. Returns false without any change
  // for a bad number, or for an empty register while bit 10 hex of the table's recall mode is
  // clear. With that bit set, an empty register clears the keyframes.
  const auto load = [&](int i, int reg) {
    Effect& x = g.fx[i];
    if (!valid_reg(dme, reg)) return false;
    const Register& rg = x.regs[reg];
    if (!rg.exist && !(g.recall_mode[t] & 0x10)) return false;
    x.keyframes = rg.exist ? rg.keyframes : std::vector<uint16_t>{};
    x.current = reg;
    x.pos = 0;
    x.running = false;
    x.recall_undo = 1;
    mark(g, i, 1, 0x02);
    mark(g, i, 2, 0x03);
    mark(g, i, 3, 0x40);
    mark(g, i, 4, kB4Recall);
    return true;
  };
  switch (c->op) {
    case Op::RecallMode: g.recall_mode[t] = static_cast<uint8_t>(ev.value); break;
    case Op::RunRegion: g.run_a[t] = ev.a, g.run_b[t] = ev.b; break;
    case Op::EditRegion: g.edt_a[t] = ev.a, g.edt_b[t] = ev.b; break;
    case Op::StatRegion: g.sts_a[t] = ev.a, g.sts_b[t] = ev.b; break;
    case Op::RefRegion: break;
    case Op::Store:
      if (!valid_reg(dme, ev.reg)) break;
      for (int i : own()) {
        Effect& x = g.fx[i];
        Register& rg = x.regs[ev.reg];
        // A locked register keeps its content, and this effect's current register and undo state
        // stay as they were.
        if (rg.locked) continue;
        // Must come before exist is set, or a newly filled register could not be told from an
        // overwritten one.
        if (!rg.exist) mark(g, i, 0, 0x04);
        rg.exist = true;
        // Only the keyframes are copied; label and dissolve of the register stay.
        rg.keyframes = x.keyframes;
        mark_atr(g, dme, i, ev.reg);
        x.current = ev.reg;
        x.store_undo = 1;
        mark(g, i, 1, 0x02);
        mark(g, i, 4, kB4Store);
      }
      break;
    case Op::DeleteReg:
    case Op::DeleteForce: {
      // The last register is the second word after the region code; ev.reg holds the first. The
      // loops start at 1 at the lowest, so the range does not reach register 0.
      const int last = v.be16(base + r + 2);
      for (int i : own())
        for (int reg = std::max(ev.reg, 1); reg <= last && reg < registers(dme); ++reg) {
          Register& rg = g.fx[i].regs[reg];
          // DeleteForce differs only here: it also removes locked registers.
          if (!rg.exist || (rg.locked && c->op == Op::DeleteReg)) continue;
          Register empty;
          set_register(g, dme, i, reg, empty);
        }
      break;
    }
    case Op::LockReg:
    case Op::UnlockReg: {
      const int last = v.be16(base + r + 2);
      for (int i : own())
        for (int reg = std::max(ev.reg, 1); reg <= last && reg < registers(dme); ++reg) {
          // Works on a copy, so that set_register can compare it with the stored one and mark the
          // lock change.
          Register rg = g.fx[i].regs[reg];
          rg.locked = c->op == Op::LockReg;
          set_register(g, dme, i, reg, rg);
        }
      break;
    }
    case Op::DisAtrWrite: {
      // The dissolve word goes to the first register (0: the temporary one).
      const int word = v.be16(base + r + 4);
      // Register 0 is valid here, while 100, 200 and 300 are refused on the DME.
      if (ev.reg < 0 || ev.reg >= registers(dme) || (ev.reg && !valid_reg(dme, ev.reg))) break;
      for (int i : own()) {
        Register rg = g.fx[i].regs[ev.reg];
        rg.dissolve = static_cast<uint16_t>(word);
        set_register(g, dme, i, ev.reg, rg);
      }
      break;
    }
    case Op::Label:
      if (!valid_reg(dme, ev.reg)) break;
      for (int i : own()) {
        Register rg = g.fx[i].regs[ev.reg];
        rg.label.clear();
        // The label ends at the first 00 or after eight characters, whichever comes first.
        for (size_t k = 0; k < 8 && v.at(base + r + 2 + k); ++k)
          rg.label.push_back(static_cast<char>(v.at(base + r + 2 + k)));
        set_register(g, dme, i, ev.reg, rg);
      }
      break;
    case Op::Recall:
      // Each entry names its own effects and register, so one packet can recall different
      // registers in different regions.
      for (const auto& en : ev.entries)
        for (int i : effects_of(dme, static_cast<uint16_t>(en[0]), static_cast<uint16_t>(en[1]))) load(i, en[2]);
      break;
    case Op::MultiRun:
      for (const auto& en : ev.entries)
        for (int i : effects_of(dme, static_cast<uint16_t>(en[0]), static_cast<uint16_t>(en[1])))
          if (load(i, en[2]) && !g.fx[i].keyframes.empty()) {
            g.fx[i].running = true;
            stat(i);
          }
      break;
    case Op::Edit:
    case Op::EditAuto:
      // Edit and EditAuto keep their byte in slots 1 and 2; slot 0 belongs to DurMode.
      for (int i : in_edit()) g.fx[i].edit[c->op == Op::Edit ? 1 : 2] = static_cast<uint8_t>(ev.value);
      break;
    case Op::DurMode:
      for (int i : in_edit()) {
        // Changes only bit 10 hex and keeps the others; any nonzero value sets it.
        g.fx[i].edit[0] = static_cast<uint8_t>((g.fx[i].edit[0] & ~0x10) | (ev.value ? 0x10 : 0));
        mark(g, i, 1, 0x04);
      }
      break;
    case Op::Append:
    case Op::Insert:
      for (int i : in_edit()) {
        Effect& x = g.fx[i];
        if (x.keyframes.size() >= kMaxKeyframes) continue;
        // The default duration is capped at 7FFF because bit 15 is not counted as time.
        x.keyframes.push_back(static_cast<uint16_t>(std::min<uint32_t>(g.default_duration, 0x7FFF)));
        mark(g, i, 2, 0x03);
        mark(g, i, 3, 0x40);
      }
      break;
    case Op::LoopWrite: {
      // The last byte selects what to change: bit 7 the enable flag, any of the low four bits the
      // from, to and count values together.
      const uint8_t mask = v.at(base + 7);
      for (int i : in_edit()) {
        Effect& x = g.fx[i];
        if (mask & 0x80) x.loop_enable = v.at(base + 6);
        if (mask & 0x0F) {
          x.loop_from = static_cast<uint16_t>(v.be16(base + 1));
          x.loop_to = static_cast<uint16_t>(v.be16(base + 3));
          x.loop_count = v.at(base + 5);
        }
        mark(g, i, 3, 0x20);
      }
      break;
    }
    case Op::Goto:
      for (int i : in_run()) {
        Effect& x = g.fx[i];
        const uint8_t tc[4] = {v.at(base + 1), v.at(base + 2), v.at(base + 3), v.at(base + 4)};
        // The top bit of the hours is the sign of a trim: bytes 15 00 00 80 mean 15 frames back,
        // -30 fields, taking position 100 to 70.
        const int32_t trim = (tc[3] & 0x80 ? -1 : 1) * abs_fields(tc);
        // Command 80 jumps to a time counted from 01:00:00:00; 81 moves relative to the present
        // position. Either result is held between the start and the end.
        x.pos = std::clamp<int32_t>(ev.cmd2 == 0x80 ? fields_of(tc) : x.pos + trim, 0, end_pos(x));
        x.running = false;
        stat(i);
      }
      break;
    case Op::Run:
      for (int i : in_run())
        if (!g.fx[i].keyframes.empty()) {
          Effect& x = g.fx[i];
          // With bit 0 of the second mode byte set a run starts from the beginning, otherwise from
          // where the effect stands.
          if (x.run_mode[1] & 0x01) x.pos = 0;
          x.running = true;
          stat(i);
        }
      break;
    case Op::Stop:
    case Op::Rewind:
    case Op::FF:
      for (int i : in_run()) {
        Effect& x = g.fx[i];
        // All three stop the effect; plain Stop keeps its position.
        x.running = false;
        if (c->op == Op::Rewind) x.pos = 0;
        if (c->op == Op::FF) x.pos = end_pos(x);
        stat(i);
      }
      break;
    case Op::Fader:
      for (int i : in_run()) {
        Effect& x = g.fx[i];
        // Maps 0 to 65535 onto the whole length: 32768 of an end at 120 gives 60. The product
        // needs 64 bits, since it passes the 32-bit range once the end exceeds 32768 fields.
        x.pos = static_cast<int32_t>(static_cast<int64_t>(v.be16(base + 1)) * end_pos(x) / 65535);
        stat(i);
      }
      break;
    case Op::RunDir:
      for (int i : in_run()) {
        g.fx[i].direction = static_cast<uint8_t>(ev.value);
        mark(g, i, 1, 0x08);
      }
      break;
    case Op::RunMode:
      for (int i : in_run()) {
        Effect& x = g.fx[i];
        // Three data bytes are followed by three masks, and only bits set in the mask change: 22
        // with mask 20 and data 00 becomes 02.
        for (int k = 0; k < 3; ++k)
          x.run_mode[k] =
              static_cast<uint8_t>((x.run_mode[k] & ~v.at(base + 4 + k)) | (v.at(base + 1 + k) & v.at(base + 4 + k)));
        mark(g, i, 1, 0x08);
      }
      break;
    case Op::StopNext:
      for (int i : in_run()) {
        g.fx[i].stop_next = static_cast<uint8_t>(ev.value);
        mark(g, i, 1, 0x08);
      }
      break;
    default:
      break;  // taken and recorded only
  }
}

// Moves the model to the given field, one step per field, so that each keyframe crossing and stop
// is seen. Late answers are released afterwards.
void SwrKfp::Advance(uint32_t field, std::vector<Out>* out) {
  std::lock_guard<std::mutex> lk(mu_);
  // The first call only sets the starting point, so no steps run however large the field number
  // is.
  if (!field_known_) {
    field_known_ = true;
    field_ = field;
  }
  // Unsigned subtraction keeps the distance right when the counter wraps. The cap of 600 limits
  // the work after a long gap; the fields beyond it are not replayed.
  const uint32_t steps = std::min<uint32_t>(field - field_, 600);
  field_ = field;
  for (uint32_t s = 0; s < steps; ++s)
    for (auto& [u, un] : units_)
      for (Engine_* g : {&un.swr, &un.dme})
        for (int i = 0; i < (g == &un.dme ? kDmeEffects : kSwrRegions); ++i) {
          Effect& x = g->fx[i];
          if (!x.running) continue;
          bool on = false;
          // Taken before the move, so that a change of keyframe can be marked below.
          const int before = cur_kf(x, &on);
          const int32_t end = end_pos(x);
          x.pos += x.direction ? -1 : 1;
          const bool at_end = x.direction ? x.pos <= 0 : x.pos >= end;
          const int after = cur_kf(x, &on);
          if (after != before) mark(*g, i, 2, 0x02);
          // In loop mode the effect jumps to the other end and keeps running; this is tested
          // before stop_next, so at the ends looping wins.
          if (at_end && (x.run_mode[0] & 0x20)) {
            x.pos = x.direction ? end : 0;
          } else if (at_end || (x.stop_next && on)) {
            // Also reached for stop_next when the position falls exactly on a keyframe. The clamp
            // brings back a position that went past an end.
            x.pos = std::clamp<int32_t>(x.pos, 0, end);
            x.running = false;
            mark(*g, i, 1, 0x08);
            mark(*g, i, 2, 0x04);
          }
        }
  // The signed difference stays correct when the field counter wraps. An answer queued at field 10
  // with a delay of 3 leaves at 13. Only the front is looked at, so answers leave in the order
  // they were queued.
  while (!late_.empty() && static_cast<int32_t>(field_ - late_.front().due) >= 0) {
    out->push_back(std::move(late_.front().out));
    late_.pop_front();
  }
}

SwrKfp::Effect SwrKfp::Get(int u, Engine e, int index) const {
  std::lock_guard<std::mutex> lk(mu_);
  auto it = units_.find(u);
  const int n = e == Engine::Dme ? kDmeEffects : kSwrRegions;
  // An unknown unit or index gives a blank effect with a full register list, and asking does not
  // create the unit.
  if (it == units_.end() || index < 0 || index >= n) return fresh(e == Engine::Dme);
  return (e == Engine::Dme ? it->second.dme : it->second.swr).fx[index];
}

// Goes through set_register, so a change made here is marked for the panels just as a packet's
// would be. Register 0 is allowed.
void SwrKfp::SetRegister(int u, Engine e, int index, int reg, const Register& r) {
  std::lock_guard<std::mutex> lk(mu_);
  const bool dme = e == Engine::Dme;
  if (index < 0 || index >= (dme ? kDmeEffects : kSwrRegions) || reg < 0 || reg >= registers(dme)) return;
  set_register(engine(u, e), dme, index, reg, r);
}

void SwrKfp::SetCurrentRegister(int u, Engine e, int index, int reg) {
  std::lock_guard<std::mutex> lk(mu_);
  if (index < 0 || index >= (e == Engine::Dme ? kDmeEffects : kSwrRegions)) return;
  Engine_& g = engine(u, e);
  // The number is stored without a range test; an index out of range was already ignored above.
  g.fx[index].current = reg;
  mark(g, index, 1, 0x02);
}

void SwrKfp::SetKeyframes(int u, Engine e, int index, const std::vector<uint16_t>& durations) {
  std::lock_guard<std::mutex> lk(mu_);
  if (index < 0 || index >= (e == Engine::Dme ? kDmeEffects : kSwrRegions)) return;
  Engine_& g = engine(u, e);
  Effect& x = g.fx[index];
  x.keyframes.assign(durations.begin(), durations.begin() + std::min<size_t>(durations.size(), kMaxKeyframes));
  // A shorter list can end before the present position, which is then pulled back to the new end.
  x.pos = std::min(x.pos, end_pos(x));
  mark(g, index, 2, 0x03);
  mark(g, index, 3, 0x40);
}

// Does not ask whether there are keyframes. An effect without them is at its end on the next step
// of Advance, which stops it unless it loops.
void SwrKfp::SetRunning(int u, Engine e, int index, bool running) {
  std::lock_guard<std::mutex> lk(mu_);
  if (index < 0 || index >= (e == Engine::Dme ? kDmeEffects : kSwrRegions)) return;
  Engine_& g = engine(u, e);
  g.fx[index].running = running;
  mark(g, index, 1, 0x08);
  mark(g, index, 2, 0x04);
}

// A positive count drops that many reads, a negative one drops until set again, and 0 ends it. A
// reg of 0 or more limits this to reads of that register.
void SwrKfp::DropAnswers(int u, Engine e, uint8_t cmd2, int count, int reg) {
  std::lock_guard<std::mutex> lk(mu_);
  Fault& f = faults_[{u, static_cast<int>(e), cmd2}];
  f.drop = count;
  f.drop_reg = reg;
}

void SwrKfp::DelayAnswers(int u, Engine e, uint8_t cmd2, int fields) {
  std::lock_guard<std::mutex> lk(mu_);
  // Applies to answers sent from now on; those already waiting keep their due field.
  faults_[{u, static_cast<int>(e), cmd2}].delay = std::max(0, fields);
}

void SwrKfp::ForeignTable(int u, Engine e, uint8_t cmd2, bool on) {
  std::lock_guard<std::mutex> lk(mu_);
  faults_[{u, static_cast<int>(e), cmd2}].foreign = on;
}

void SwrKfp::ShortAnswers(int u, Engine e, uint8_t cmd2, bool on) {
  std::lock_guard<std::mutex> lk(mu_);
  faults_[{u, static_cast<int>(e), cmd2}].shorten = on;
}

// Unit 0 stands for all units. The events are copied, so the caller can keep them while the log
// grows.
std::vector<SwrKfp::Event> SwrKfp::Events(int u) const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<Event> out;
  for (const Event& e : events_)
    if (u == 0 || e.unit == u) out.push_back(e);
  return out;
}

std::vector<SwrKfp::Event> SwrKfp::EventsFrom(size_t from) const {
  std::lock_guard<std::mutex> lk(mu_);
  // from is an index into the log, so a caller can keep EventCount and later fetch just what was
  // added. Past the end the list is empty.
  if (from >= events_.size()) return {};
  return std::vector<Event>(events_.begin() + static_cast<std::ptrdiff_t>(from), events_.end());
}

std::vector<SwrKfp::Event> SwrKfp::EventsOf(int u, Engine e, Kind k, uint8_t cmd2) const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<Event> out;
  for (const Event& x : events_)
    if ((u == 0 || x.unit == u) && x.engine == e && x.kind == k && x.cmd2 == cmd2) out.push_back(x);
  return out;
}

std::map<uint32_t, size_t> SwrKfp::CostPerPanelField(int u, Engine e, int panel) const {
  std::lock_guard<std::mutex> lk(mu_);
  std::map<uint32_t, size_t> out;
  for (const Event& x : events_)
    if (x.unit == u && x.panel == panel && x.engine == e && x.kind != Kind::Setup && !x.urgent)
      out[x.panel_field] += SwrKfp_Cost(x.bytes.data(), x.bytes.size());
  return out;
}

size_t SwrKfp::EventCount() const {
  std::lock_guard<std::mutex> lk(mu_);
  return events_.size();
}

void SwrKfp::Clear() {
  std::lock_guard<std::mutex> lk(mu_);
  // Empties only the log; effects, faults and waiting answers stay. Indices for EventsFrom start
  // again at 0.
  events_.clear();
}
