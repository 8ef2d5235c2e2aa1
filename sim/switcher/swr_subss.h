// Switcher stand-in, sub snapshots: the key, wipe and DME-wipe snapshots
// of the effect-file group A2 of ROV3 as a switcher unit keeps and answers
// them.
//
// Written from the switcher's sub snapshot request and answer tables
// alone; it shares nothing with the panel's decoders or request walk.
//
// Kinds, told apart by a type byte:
//   type 18-25  key snapshot of key type 1-8   regions 1-5, 19          registers 1-4
//   type 36     wipe snapshot                  regions 1-5, 14-20       registers 1-10
//   type 37     DME-wipe snapshot              regions 1-5, 14-20       registers 1-10
// Regions 14-18 and 20 are the pairs of regions 1-5 and 19 (1-14, 2-15,
// 3-16, 4-17, 5-18, 19-20).  Every register holds an empty sense (set:
// the register holds data), a lock, a label of at most 8 bytes and, for
// the wipe kinds, a 16-bit value; every region a current register (0:
// none) and, for the wipe kinds, an undo status byte.
//
// Requests as they arrive (bytes 0-2: 0A and the length L of the bytes
// from byte 3 on, most significant byte first; g register, r region, t
// type).  The pair-flag byte 40 of each request and the 00 two bytes after
// it travel bit-reversed (bit 0 becomes bit 7), so the 40 arrives as 02:
//   current register  0A 00 07 A2 53 0E 02 r 00 t        layout 40 at byte 6, 00 at 8
//   lock map          0A 00 07 A2 53 88 02 r 00 t        the same
//   empty map         0A 00 07 A2 53 80 02 r 00 t        the same
//   label             0A 00 08 A2 53 0D g 02 r 00 t      reversed: bytes 7, 9
//   undo status       0A 00 07 A2 52 02 r 00 t 00        reversed: bytes 5, 7; t 36, 37
//   values            0A 00 08 A2 55 00 g 02 r 00 24     reversed: bytes 7, 9; wipe
//                     0A 00 08 A2 56 00 g 02 r 00 25     the same; DME wipe
// Answers, to the panel that asked (the request in its layout's bit order
// with the answer mark, bit 7 of byte 4, and its data after it; then the
// answer's own reversed bytes: D2 bytes 5 and 7, D0 and D1 the same, D3 81
// bytes 9 and 11, D4 bytes 7 and 9; D3 0D, 0E, 80, 88 and D5, D6 travel
// as laid out).  P is the pair-flag byte as it travels:
//   current register  0A 00 08 A2 D3 0E P r 00 t cur                     P 40 or 44
//   lock map          key:  0A 00 08 A2 D3 88 40 r 00 t m         bit i register i + 1
//                     wipe: 0A 00 09 A2 D3 88 40 r 00 t lo hi     bit r - 1 register r
//   empty map         the same with 80 and P in byte 6
//   label             key:  0A 00 LL A2 D3 0D g 40 r 00 t text    L = 8 + the label's length
//                     wipe: 0A 00 10 A2 D3 0D g 40 r 00 t 8 bytes the label, zero-filled
//   undo status       0A 00 08 A2 D2 P r 00 t 00 status                  P 02 or 06
//   values            0A 00 0C A2 D5|D6 00 g P r 00 t v_hi v_lo pv_hi pv_lo   P 40 or 44
// Decisions where the tables leave the switcher's side open:
//   - the pair-flag byte P is the request's 40 in its answer's own wire
//     form; bit 2 of that byte as it travels (the bit the panel tests) is
//     set in the answers of a main region (1-5, 19) of a wipe kind that a
//     test set paired (SetPaired): the answer then speaks for the region
//     and its pair.  The lock map and label answers never carry it, nor
//     do key snapshot answers;
//   - pv (values bytes 13-14) is the pair region's value for a main
//     region, paired or not, and 00 00 for a pair region;
//   - a value answer carries the register's value whether or not the
//     register holds data;
//   - the maps carry exactly the bytes the table gives (one byte for a
//     key snapshot, two for the wipe kinds), a key label exactly its
//     bytes (no zero), a wipe label always 8 bytes;
//   - byte 9 of the undo answer is 00 (the request's), so that it reads
//     as the status of the region held now.
// A request outside these layouts or ranges (a type other than 18-25,
// 36, 37; a region the kind does not have; a register outside the kind's;
// an undo or value request of a key type; 55 of type 37 or 56 of 36;
// bytes 40 and 00 other than shown, a 40 that arrives unreversed) is an
// anomaly of the packet layer (Check::Request) and is not answered from
// here.
//
// Every request taken is recorded (Requests, Count) with the field it
// came in; a fault switch leaves chosen requests unanswered (DropAnswers),
// recorded as dropped.  Thread-safe: every call takes the model's own
// lock, so a test may preset it and read its record while the stand-in
// runs on another thread.  Presets report nothing: the panel learns them
// by its own requests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

class SwrSubSnapshot {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr int kKeyRegisters = 4, kWipeRegisters = 10;
  static constexpr int kWipeType = 36, kDmeWipeType = 37;

  enum class Kind : uint8_t { Key, Wipe, DmeWipe };
  // What a request asks for.
  enum class Ask : uint8_t { Current, Label, LockMap, EmptyMap, Undo, Values };
  static constexpr int kAsks = 6;

  struct Register {
    bool filled = false;  // the empty sense: set while the register holds data
    bool locked = false;
    std::string label;    // at most 8 bytes (longer is cut)
    uint16_t value = 0;   // wipe kinds only
  };
  struct Region {
    int current = 0;       // current register, 0 none
    uint8_t undo = 0;      // undo status byte (wipe kinds)
    bool paired = false;   // answers of a main region speak for its pair too
  };
  // Where a request came from (as SwrPackets::Packet).
  struct Arrival {
    uint32_t field, frame, panel_field;
    int unit, panel;
    bool urgent;
  };
  struct Request {
    uint32_t field, frame, panel_field;
    int unit, panel;
    bool urgent;
    Ask ask;
    int type, region;
    int reg;       // Label and Values: the register asked; else 0
    bool dropped;  // left unanswered by DropAnswers
  };
  struct Out {
    int panel;
    Bytes packet;
  };

  SwrSubSnapshot() = default;
  SwrSubSnapshot(const SwrSubSnapshot&) = delete;
  SwrSubSnapshot& operator=(const SwrSubSnapshot&) = delete;

  // Takes one request that SwrSubSs_Handles and SwrSubSs_Check pass:
  // records it and appends its answer to `out`; true when answered.
  bool Take(const Arrival& at, const uint8_t* p, size_t n, std::vector<Out>* out);

  // ---- state (presets silent; out of range: ignored / a default) ----
  // type 18-25, 36 or 37; region and register within the type's kind.
  void SetRegister(int unit, int type, int region, int reg, const Register& r);
  Register GetRegister(int unit, int type, int region, int reg) const;
  void SetCurrent(int unit, int type, int region, int reg);  // 0 none
  void SetUndoStatus(int unit, int type, int region, uint8_t status);
  void SetPaired(int unit, int type, int region, bool paired = true);
  Region GetRegion(int unit, int type, int region) const;

  // ---- fault switch ----
  // The next `count` requests of `ask` for `kind` go unanswered (-1: all
  // of them from now on, 0: answered again).
  void DropAnswers(Kind kind, Ask ask, int count = -1);

  // ---- record ----
  // Requests taken so far, in order; unit 0 every unit.
  std::vector<Request> Requests(int unit = 0) const;
  // How many requests of one ask for one kind were taken (dropped ones
  // included); unit 0 every unit.
  size_t Count(Kind kind, Ask ask, int unit = 0) const;
  size_t RequestCount() const;
  // Forgets the record (not the registers nor the fault switches).
  void Clear();

 private:
  struct RegionState {
    Region region;
    Register regs[kWipeRegisters + 1];  // 1 to 10 (key: 1 to 4)
  };
  RegionState* find(int unit, int type, int region, int reg);
  const RegionState* peek(int unit, int type, int region) const;

  mutable std::mutex mu_;
  std::map<std::tuple<int, int, int>, RegionState> regions_;  // unit, type, region
  std::map<std::pair<int, int>, int> drops_;                  // kind, ask -> count
  std::vector<Request> requests_;
};

// The kind of a type byte; false for a type that is none of them.
bool SwrSubSs_KindOf(int type, SwrSubSnapshot::Kind* kind);
// Whether a kind has the region (1-5, 19; the wipe kinds 14-18, 20 too).
bool SwrSubSs_HasRegion(SwrSubSnapshot::Kind kind, int region);
// Registers of a kind: 4 or 10.
int SwrSubSs_Registers(SwrSubSnapshot::Kind kind);
// The pair of a main region (14-18, 20), -1 for any other region.
int SwrSubSs_PairOf(int region);
// Name of an ask, for listings ("current", "label", "lock map", ...).
const char* SwrSubSs_AskName(SwrSubSnapshot::Ask ask);
// Whether a ROV3 packet is one of the sub snapshot requests above (by its
// item alone: A2 52, 55, 56, or 53 with 0D, 0E, 80 or 88).
bool SwrSubSs_Handles(const uint8_t* p, size_t n);
// Why such a packet disagrees with its layout (empty: it agrees).
std::string SwrSubSs_Check(const uint8_t* p, size_t n);
// Parses a preset "type:region:register:flags[:value[:label]]" (flags any
// of f filled, l locked, c current, or -; value hexadecimal) into `s`,
// unit `unit`; false (s unchanged) when it is off that form or its ranges.
bool SwrSubSs_Preset(SwrSubSnapshot& s, int unit, const std::string& text);
