// Switcher stand-in, tally model of one switcher unit: the serial tally
// of its 86 tally outputs, and what each of its 48 outputs carries (a
// fixed signal or an AUX bus), with the packets that read, report and
// change them.
//
// Written from the switcher's item tables alone (the system tally bank A3
// and the system items A1 B3 / B4); it shares nothing with the panel's
// decoders or its tally code.  Wire form, ROV3, the 16-bit length most
// significant byte first:
//
//   serial tally on     0A 00 04 A3 88 i 01            the panel asks for item i
//                                                      (1-86, not 49-56 nor 81-84)
//   its answer          0A 00 04 A3 88 i 01            the item as status (its
//                                                      arrival), then the record:
//   tally record        0A len A3 89 i m0 m1 m2 m3 m4 v...
//                       len = 8 + the set bits of m0-m4; the 40 map bytes
//                       b0-b39 go out compressed: bit 7 of m0 stands for b0,
//                       bit 0 of m4 for b39; a set bit is followed (in
//                       order) by its byte, a clear bit means 00.  Source s
//                       (0-319) is bit s mod 8 of b(39 - s / 8): b39 holds
//                       sources 0-7, b38 sources 8-15, and so on.
//   fixed output read   0A 00 03 A1 33 o               output o 0-47
//   its answer          0A 00 05 A1 B3 o ch cl         fixed output code, most
//                                                      significant byte first
//   AUX name read       0A 00 03 A1 34 o
//   its answer          0A 00 05 A1 B4 o kind n        kind 129 (the output of
//                                                      assignment 48), 130 (no
//                                                      bus), 131 (AUX bus n 0-47)
//   output writes       0A 00 05 A1 B3 o ch cl         the same layouts as the
//                       0A 00 05 A1 B4 o kind n        answers
//
// Decisions where the switcher's side is not written down elsewhere:
//   - A record goes out with a byte only where the map byte is not 00 (the
//     compressed form); an empty map is the 11-byte record with m0-m4 00.
//   - An item the panel has asked for is active: every change of its map
//     is pushed unasked (the record above) to every panel of the unit.
//     An item never asked for changes silently, as the switcher sends the
//     serial tally only of the outputs asked for.  Asking again answers
//     again (a re-read).
//   - An output carries one thing: a fixed-code write (or set) leaves its
//     AUX name record at kind 0, number 0 (neither of the three kinds); an
//     AUX name write (or set) leaves its fixed code at 0000.  Only the
//     item written is reported, as the switcher answers a write.
//   - A B3 write is taken for any code, a B4 write for any kind but 0 (the
//     panel sends no kind 0); both need o below 48 and the 8-byte layout.
//     A serial tally request needs its item in range and the value 01.
//   - Untouched, output o carries AUX bus o (kind 131, number o) and fixed
//     code 0000; every map is empty and no item is active.
//   - Silence (for tests): a silenced serial tally item is neither
//     answered nor activated, and does not push; a silenced output leaves
//     its read (A1 33 or A1 34) unanswered.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a packet of the tally items is.
enum class SwrTallyWrite : uint8_t {
  None,      // not one of them
  Activate,  // A3 88 i 01
  Fixed,     // A1 B3 write
  AuxName,   // A1 B4 write
};
SwrTallyWrite SwrTally_WriteKind(const uint8_t* p, size_t size);
// Why a write of these items disagrees with its layout (empty: it agrees,
// or it is not one of them).
std::string SwrTally_CheckWrite(const uint8_t* p, size_t size);
// Whether a read request is an A1 33 or A1 34 read of output 0-47.
bool SwrTally_IsRead(const uint8_t* p, size_t size);
// Tally items the panel may ask for: 1 to 86 without 49-56 and 81-84.
bool SwrTally_SerialItem(int item);

class SwrTally {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr int kItems = 86, kOutputs = 48, kMapBytes = 40, kSources = 320;
  // What a silence switch names: a serial tally item (1-86), an output's
  // fixed code read or its AUX name read (0-47).
  enum class Item : uint8_t { Serial, Fixed, AuxName };
  struct Output {
    uint16_t fixed;  // fixed output code
    uint8_t kind;    // AUX name record: 129, 130, 131 (or 0 for a fixed output)
    uint8_t number;  // AUX bus number of kind 131
  };

  SwrTally();

  // A well-formed write (no SwrTally_CheckWrite reason): `answers` get
  // the packets for the asking panel (a serial tally request: the item
  // and its record; nothing when silenced), `report` the status packet
  // for every panel of the unit (an output write).  False for anything
  // else.
  bool Take(const uint8_t* p, size_t size, std::vector<Bytes>* answers, Bytes* report);
  // The answer to an A1 33 / A1 34 read; false when the output is
  // silenced or the packet is not such a read.
  bool Answer(const uint8_t* req, size_t size, Bytes* out) const;

  // Serial tally state: map bytes b0-b39 (see above), source 0-319.
  bool OnAir(int item, int source) const;  // false out of range
  Bytes Map(int item) const;               // empty out of range
  bool Active(int item) const;
  // Changes an item's map; `push` gets its record when the item is active,
  // not silenced and the map changed (else it is left empty).
  void SetOnAir(int item, int source, bool on, Bytes* push);
  void SetMap(int item, const Bytes& map, Bytes* push);  // 40 bytes
  // The record packet of an item (A3 89), empty out of range.
  Bytes RecordPacket(int item) const;

  // Output assignment state and setters (each returns the status packet).
  Output Assignment(int out) const;  // {0xFFFF, 0, 0} out of range
  Bytes SetFixed(int out, uint16_t code);
  Bytes SetAuxName(int out, uint8_t kind, uint8_t number);
  Bytes FixedPacket(int out) const;
  Bytes AuxNamePacket(int out) const;

  void SetSilent(Item what, int index, bool silent);
  bool Silent(Item what, int index) const;

 private:
  uint8_t map_[kItems][kMapBytes];
  bool active_[kItems];
  bool silent_serial_[kItems];
  Output out_[kOutputs];
  bool silent_fixed_[kOutputs];
  bool silent_aux_[kOutputs];
};
