// Switcher stand-in, snapshot registers: the effect-file group A2 of ROV3
// as a switcher unit keeps and answers it.
//
// Written from the switcher's snapshot command and answer tables alone; it
// shares nothing with the panel's snapshot engine or decoders.
//
// Regions.  A unit has 20 snapshot regions; a command names them with three
// bitmaps (main, second, user) and an attribute item with a region code:
//   index  region    bitmap bit    code      index  region       bitmap bit   code
//   0      P/P       main 0        1         14     P/P sub      main 4       14
//   1-3    ME1-ME3   main 1-3      2-4       15-17  ME1-ME3 sub  main 5-7     15-17
//   4      ME4       second 0      5         18     ME4 sub      second 4     18
//   5      ME5       second 1      19        19     ME5 sub      second 5     20
//   6-13   USER1-8   user 0-7      6-13
// Each region has registers 1 to 99 (filled, locked, label of at most 8
// characters, contents, attributes) and register 0, which holds only the
// attributes sent ahead of a recall; a current register (0: none) and the
// region's live contents (an opaque number standing for the ME's state:
// a store copies it into the register, a recall copies the register back).
//
// Wire form (protocol 10 first; B = six zero bytes, second, main, 00, user):
//   store            0A 00 0D A2 80 B n              n 1-99
//   recall           0A 00 0D A2 90 B n
//   undo             0A 00 0D A2 92 B f              f 1 recall undo, 0 store undo
//   delete           0A 00 10 A2 88 81 first last, seven zero bytes, second, main, 00, user
//   attribute write  0A LL LL A2 88 cmd n items      cmd 02 dissolve, 03 GPI, 04 auto
//                                                    transition, 06 crosspoint hold,
//                                                    08 dissolve duration; n 0-99
//   attribute query  0A LL LL A2 08 cmd n items (query form: without values)
//   filled / lock    0A 00 04 A2 08 00|01 n
//   label            0A 00 0E A2 08 0D n B
//   current, maps    0A 00 0D A2 08 0E|80|88 B
//   undo status      0A 00 0D A2 12, six zero bytes, second, main, 00, user, 00
// Region items: {flags, code, value} or, with flags bit 1, {flags, code,
// sub-items {sub flags, id, value}...}; bit 0 of the flags (of the sub
// flags) says that another item (sub-item) follows.  Values are one byte,
// the dissolve duration two (four BCD digits, thousands first); the
// sub-item id of a crosspoint-hold item is the bus code, of an auto
// transition item 1A.
//
// Answers, to the panel that asked (the answer mark is bit 7 of byte 4):
//   filled / lock    0A 00 0E A2 88 00|01 n B        the regions in which n is filled / locked
//   label            0A 00 LL A2 88 0D n B text      one per region named, text without its zero
//   current register 0A 00 0E A2 88 0E B cur         one per region named, cur 0 for none
//   filled/lock map  0A 00 1A A2 88 80|88 B map      one per region named; 13 bytes, register r
//                                                    at bit (r-1) mod 8 of map byte (r-1)/8
//   undo status      0A 00 LL A2 92, six zero bytes, second, main, 00, user, 00, one status byte
//                    per region named, in index order
//   attributes       0A LL LL A2 88 cmd n item       one per query item (see below)
// Decisions where the tables leave the switcher's side open:
//   - the maps, labels and current registers are answered one packet per
//     region, since one answer carries one map, one label or one register
//     for all the regions it names;
//   - an attribute query is answered one packet per region item, the item
//     in the query's shape with its values filled in and its follow bit
//     cleared: a lone item needs no rule for where the next one starts.
//     A dissolve-duration item without sub-items is answered with one
//     sub-item of id 0 {00, 00, BCD high, BCD low}; a crosspoint-hold item
//     without sub-items lists every bus code the register holds;
//   - the undo status byte is the region's store-undo state: 00 nothing to
//     undo, 04 the last store can be undone, 05 it was undone and can be
//     restored (bit 2 used, bit 0 count);
//   - a store into a locked register and a recall of an empty one leave
//     that region alone (the event says so); a store keeps the register's
//     label, lock and attributes; a delete empties the unlocked registers
//     of the range (contents, label, attributes);
//   - undo toggles: a second store undo restores the store, a second
//     recall undo goes back to the recalled state;
//   - a new register's dissolve duration is 00 30 (30 frames), the
//     switcher's transition rate at start.
// A change of a region's current register (recall, recall undo) is
// reported to every panel of the unit with one current-register packet
// per region, as the switcher answers a recall with its current register;
// a store that fills an empty register reports the register's filled
// answer to every panel of the unit, once for the store.
//
// Thread-safe: every call takes the model's own lock, so a test may read
// and preset it while the stand-in runs on another thread.  Presets
// report nothing: the panel learns them by its own queries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class SwrSnapshot {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr int kRegions = 20;
  static constexpr int kRegisters = 100;  // 0 to 99
  static constexpr uint16_t kDefaultDuration = 0x0030;

  struct Attributes {
    uint8_t dissolve = 0, gpi = 0, auto_trans = 0;  // as written (0 off)
    uint16_t duration = kDefaultDuration;           // four BCD digits
    std::map<int, uint8_t> hold;                    // crosspoint hold by bus code
    bool operator==(const Attributes& o) const {
      return dissolve == o.dissolve && gpi == o.gpi && auto_trans == o.auto_trans && duration == o.duration &&
             hold == o.hold;
    }
  };
  struct Register {
    bool filled = false, locked = false;
    std::string label;
    uint32_t content = 0;
    Attributes attr;
  };
  struct Region {
    int current = 0;       // current register, 0 none
    uint32_t live = 0;     // the region's live contents
    int store_undo = 0;    // 0 nothing, 1 after a store, 2 after its undo
    int recall_undo = 0;   // 0 nothing, 1 after a recall, 2 after its undo
    uint8_t undo_status = 0;  // the status byte of the undo answer
  };

  enum class Op : uint8_t { Store, Recall, RecallUndo, StoreUndo, Delete, Attribute };
  // Where a command came from (as SwrPackets::Packet).
  struct Arrival {
    uint32_t field, frame, panel_field;
    int unit, panel;
    bool urgent;
  };
  // One command as it reached one region.
  struct Event {
    uint32_t field;        // stand-in field
    uint32_t frame;        // 'p' frames on its link up to it
    uint32_t panel_field;  // the panel's field, the same count on every unit link of the panel
    int unit, panel;
    bool urgent;
    Op op;
    int region;     // index 0-19
    int reg;        // register (Delete: first of the range; StoreUndo: the register it
                    // restored; RecallUndo: the current register after it, 0 none)
    int last;       // Delete: last of the range; else = reg
    uint8_t item;   // Attribute: 02, 03, 04, 06 or 08; else 0
    int sub;        // Attribute: sub-item id (bus code of a hold), -1 without
    int value;      // Attribute: the value (duration as its BCD word); else -1
    bool taken;     // false: the region was left alone (locked, empty, nothing to undo)
  };
  // A packet to send: to `panel`, or with panel 0 to every panel of the unit.
  struct Out {
    int panel;
    Bytes packet;
  };

  SwrSnapshot() = default;
  SwrSnapshot(const SwrSnapshot&) = delete;
  SwrSnapshot& operator=(const SwrSnapshot&) = delete;

  // Takes one packet that SwrSnapshot_Handles and SwrSnapshot_Check pass:
  // commands change the model and are recorded, queries are answered.
  // Appends what the unit sends to `out`; true when a query was answered.
  bool Take(const Arrival& at, const uint8_t* p, size_t n, std::vector<Out>* out);

  // State (copies).  Out of range: a default register / region.
  Register Get(int unit, int region, int reg) const;
  Region GetRegion(int unit, int region) const;
  // Presets, as the switcher's own operation would leave them (silent).
  void Set(int unit, int region, int reg, const Register& r);
  void SetCurrent(int unit, int region, int reg);
  void SetLive(int unit, int region, uint32_t live);

  // Commands taken so far, in order; unit 0 every unit, region -1 every region.
  std::vector<Event> Events(int unit = 0, int region = -1) const;
  size_t EventCount() const;
  // Forgets the events (not the registers).
  void Clear();

 private:
  struct Undo {
    int state = 0;
    int reg = 0;
    Register saved;   // store undo: the register before the store
    uint32_t live = 0;  // recall undo: the live contents and current register before
    int current = 0;
  };
  struct Unit {
    Register regs[kRegions][kRegisters];
    int current[kRegions] = {};
    uint32_t live[kRegions] = {};
    Undo store_undo[kRegions], recall_undo[kRegions];
  };
  Unit& unit(int u);
  void note(const Arrival& at, Op op, int region, int reg, int last, uint8_t item, int sub, int value, bool taken);
  void command(const Arrival& at, const uint8_t* p, std::vector<Out>* out);
  void attribute_write(const Arrival& at, const uint8_t* p, size_t n);
  bool query(const Arrival& at, const uint8_t* p, size_t n, std::vector<Out>* out);
  // The filled (item 00) or locked (01) answer of register `reg`.
  static Bytes state_report(const Unit& u, uint8_t item, int reg);

  mutable std::mutex mu_;
  std::map<int, Unit> units_;
  std::vector<Event> events_;
};

// Regions named by three bitmaps, in index order.
std::vector<int> SwrSnapshot_Regions(uint8_t main, uint8_t second, uint8_t user);
// Bitmaps of one region: main, second, user (two of them 0); false for an
// index outside 0-19.
bool SwrSnapshot_Bits(int region, uint8_t* main, uint8_t* second, uint8_t* user);
// Region code of a region item (1-20), and back (-1: no such code).
int SwrSnapshot_Code(int region);
int SwrSnapshot_RegionOfCode(int code);
// Whether a ROV3 packet is one of the snapshot commands or queries above.
bool SwrSnapshot_Handles(const uint8_t* p, size_t n);
// Why such a packet disagrees with its layout (empty: it agrees).
std::string SwrSnapshot_Check(const uint8_t* p, size_t n);
