// Switcher stand-in, crosspoint status model of one switcher unit: what
// the switcher holds of its crosspoints, crosspoint holds, pairs, names,
// colours and AUX mix states, the writes of the panel that change it, and
// the status packets (wire form) that report it.
//
// Written from the switcher's item tables alone; it shares nothing with
// the panel's codecs.  It starts from the seed tables (swr_seed.h), so
// that an untouched model answers every read as the seeded unit does.
//
// Items (wire form; W is a crosspoint word, most significant byte first:
// source number in bits 0-13, on air (high tally) in bit 14, key source in
// bit 15; the panel sends bit 14 clear):
//   ME bus crosspoint     0A 00 07 ME 80 00 01 bus Wh Wl      ME 0-5, bus 0-23
//   crosspoint hold       0A 00 05 A1 B7 bank bus value       bank x 48 + bus below 7,872, value 0/1
//   pair information      0A 00 0C A1 B0 00 01 ph pl vk kk vh vl kh kl
//                         pair 1-300: video and key kind, video and key primitive code
//   name                  0A 00 15 A1 B5 kind ch cl + 16 text bytes
//   colour                0A 00 06 A1 B9 kind ch cl colour    kind 0-2, code of the primitive table
//   AUX cut/mix mode      0A 00 05 80 9E 0D bus mode          bus 0-48 (the requests ask 1-48)
//   AUX mix status        0A 00 05 80 96 00 bus status
//   AUX mix enable        0A 00 05 A1 9E 0D bus enable
//   AUX-type crosspoints of the older set (packet id 3), by bus code:
//     edit preview 0      03 04 3F 80 Wh Wl
//     AUX 1-48            03 04 30 code+7F Wh Wl
//     monitor 49-56       03 04 31 code+4F Wh Wl
//     frame memory 57-58  03 05 code-37 80 11 Wh Wl
//     DME utility 75-76   03 04 28 90|91 Wh Wl
//     colour corr. 93-94  03 04 29 80|81 Wh Wl   (95 and 96 are the same buses)
//   bus hold of the older set (monitors: group 10, entry 0-7)
//                         03 05 20 B7 group entry value       group 0-10, entry 0-64, value 0/1
//   DME crosspoint        08 06 ch B0 00 v Wh Wl              one channel bit; v 0 near video,
//                                                             1 far video, 2 near key, 3 far key
//   DME crosspoint hold   08 05 ch 92 00 90 value
// The writes the panel sends have the same layouts; the switcher takes a
// well-formed one and reports the item with the layout above (the panel's
// lamps follow that report, not the press).  A written crosspoint keeps the
// bus's on-air flag: whether a bus is on air is the switcher's business.
//
// Keyer status (ROV3, wire form; len is the 16-bit length, most significant
// byte first; sel 1 main half, 2 sub half; key 0-7 of the half):
//   key command           0A len ME E0|E1|E2 code sel key values...
//                         every code of the key wipe commands (E0), key
//                         commands (E1) and key processing parameters (E2);
//                         len + 2 is the code's element size (8: one value
//                         byte, 9: two, 13: six)
//   resizer               0A len ME E3 00 sel resizer group code values...
//                         groups 48, 18, 60, 28, 68 and their codes
//                         (28 FF the rotation target select)
//   show key              0A 00 06 ME 92 00 01 key state    state 0 off, 1 on, 2 latched
//   clip transition 00    0A 00 05 ME 9A 00 sel state       (status only here)
//   next transition       0A 00 07 ME 90 00 sel b7 b8 b9    (status only here)
//   transition type       0A 00 07 ME 91 00 sel f e type    f 0 or 32-39, e 0-1 (status only here)
//   DME allocation        0A 00 13 A0 A0 00 + 8 x {c0, target}   channels 0-7: c0 bits 0-5 the
//                         ME, bit 7 on air; target 0 none, 1 main key transition, 2 sub key
//                         transition, 32 + key the key's transition, 64 + key the key
//   DME assign (write)    0A 00 08 A0 A2 00 ME target flags q01 q23
//                         flags: bits 0-2 the number n (0-4) of channels, bit 4 override;
//                         q01, q23: the n channels in ascending order, first in the high
//                         nibble, the empty places 15
//   DME monitor           0A 00 07 A0 A3 00 k1 c1 k2 c2     two selections: a kind, and
//                         a channel byte (channel 0-7 in bits 0-2, a flag in bit 7)
//   external DME select   0A 00 05 A0 A8 00 ME key          one per ME
// Decisions where the switcher's side is not written down elsewhere:
//   - A key command, resizer, show key, monitor or external select write is
//     taken only whole: its length must give exactly the element's size, the
//     selector 1 or 2 (show key: 1), the key or resizer 0-7.  The item then
//     holds the write (the last command received for that key) and reports
//     it as it came.  A code the switcher does not list is not one of these
//     items (recorded as any write, not checked).
//   - A DME assign sets the channel list of (ME, target): the channels that
//     served the target and are not in the list are freed (both bytes 0),
//     the listed ones serve it.  A listed channel that serves another key or
//     transition moves only with the override bit; without it, it stays
//     where it is.  A channel that changes hands or is freed is no longer
//     on air.  The allocation is reported after every assign, changed or
//     not, as the switcher answers the command.
//   - The transition items (9A 00, 90, 91) are not taken from writes here:
//     the stand-in holds them as the switcher's own transition state, set
//     by a test (and reported like a write would be).
//   - Every element starts as the seeded unit answers it (swr_seed.h); the
//     DME allocation starts empty (no channel serves anything).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What a write of the crosspoint status items is.
enum class SwrWrite : uint8_t {
  None,           // not one of these items
  MeCrosspoint,   // ROV3 ME 80
  Hold,           // ROV3 A1 B7
  AuxCrosspoint,  // older set, AUX-type bus
  MonitorHold,    // older set, 20 B7
  DmeCrosspoint,  // SDP B0
  DmeHold,        // SDP 92 0090
  KeyItem,        // ROV3 ME E0/E1/E2/E3 of a listed code, 92 (show key)
  DmeAssign,      // ROV3 A0 A2
  DmeMonitor,     // ROV3 A0 A3
  DmeExtSelect,   // ROV3 A0 A8
};
SwrWrite SwrStatus_WriteKind(const uint8_t* p, size_t size);
// Why a write of these items disagrees with its layout (empty: it agrees,
// or it is not one of them).
std::string SwrStatus_CheckWrite(const uint8_t* p, size_t size);
// Bus code (0 to 94) of an AUX-type crosspoint packet of the older set
// (write or status), -1 for any other packet.
int SwrStatus_AuxCode(const uint8_t* p, size_t size);
// The status packet of an AUX-type bus code (0 to 96), -1 none.
std::vector<uint8_t> SwrStatus_AuxPacket(int code, uint16_t word);

class SwrStatus {
 public:
  using Bytes = std::vector<uint8_t>;
  struct Xpt {
    int pair;  // source number 0 to 16,383
    bool key;  // key source (W bit 15)
    bool on_air;  // high tally (W bit 14)
  };
  static constexpr int kHolds = 7872;  // 164 banks x 48 buses
  static constexpr int kPairs = 300, kNames = 882;

  explicit SwrStatus(int unit);

  // A well-formed write (SwrStatus_WriteKind not None and no
  // SwrStatus_CheckWrite reason): the item changes; `report` gets the
  // status packet that reports it.  False for anything else.
  bool Take(const uint8_t* p, size_t size, Bytes* report);
  // The answer to a read request of a modelled element (wire form), with
  // `dme_channels` the channels of the DME the unit relays; false when the
  // request is not one (the caller answers it some other way).
  bool Answer(const uint8_t* req, size_t size, uint8_t dme_channels, Bytes* out) const;

  // State, and the setters a test uses (each returns the status packet to push).
  static uint16_t Word(int pair, bool key, bool on_air);
  static Xpt FromWord(uint16_t w);
  Xpt Crosspoint(int me, int bus) const;  // pair -1 out of range
  Bytes SetCrosspoint(int me, int bus, uint16_t word);
  Bytes CrosspointPacket(int me, int bus) const;
  int Hold(int bank, int bus) const;  // -1 out of range
  Bytes SetHold(int bank, int bus, uint8_t value);
  Bytes HoldPacket(int bank, int bus) const;
  // Pair 1-300: entry bytes in wire order (video kind, key kind, video code, key code).
  bool PairInfo(int pair, uint8_t entry[6]) const;
  Bytes SetPairInfo(int pair, const uint8_t entry[6]);
  Bytes PairInfoPacket(int pair) const;
  // Names and colours by kind 0-2 and switcher primitive code.
  std::string Name(int kind, uint16_t code) const;  // "" unknown
  Bytes SetName(int kind, uint16_t code, const std::string& text);
  Bytes NamePacket(int kind, uint16_t code) const;
  int Colour(int kind, uint16_t code) const;  // -1 unknown
  Bytes SetColour(int kind, uint16_t code, uint8_t colour);
  Bytes ColourPacket(int kind, uint16_t code) const;
  // AUX mix items: 0x9E mode and 0x96 status of group 80, 0x9E enable of
  // group A1; bus 0-48.
  int AuxMix(uint8_t group, uint8_t command, int bus) const;  // -1 unknown
  Bytes SetAuxMix(uint8_t group, uint8_t command, int bus, uint8_t value);
  Bytes AuxMixPacket(uint8_t group, uint8_t command, int bus) const;
  // AUX-type crosspoints by bus code (95, 96 alias 93, 94).
  Xpt AuxCrosspoint(int code) const;  // pair -1 unknown code
  Bytes SetAuxCrosspoint(int code, uint16_t word);
  // Holds of the older set (group 0-10, entry 0-64).
  int BusHold(int group, int entry) const;
  // DME crosspoints and holds of the DME this unit relays: channel bit
  // 0-7, value 0-3 (near video, far video, near key, far key).
  Xpt DmeCrosspoint(int channel, int value) const;
  int DmeHold(int channel) const;

  // ---- keyer status (layouts above) ----
  // An element by its key: the status packet's bytes from the group
  // through its index bytes, e.g. {ME, E1, 05, sel, key},
  // {ME, E3, 00, sel, resizer, group, code}, {ME, 91, 00, sel, f, e},
  // {A0, A0, 00}, {A0, A8, 00, ME}.  Empty for a key that names no element.
  Bytes Element(const Bytes& key) const;
  // First value byte of an element (-1: no element).
  int ElementValue(const Bytes& key) const;
  // Key command of ME 0-5, command E0/E1/E2 (or 92 with code 0), key 0-15
  // (8-15 the sub half's keys 0-7; show key: 0-7).
  int KeyState(int me, uint8_t command, uint8_t code, int key) const;
  // Sets an element from its value bytes (their number must fill the
  // element); returns the status packet, empty when it names no element.
  Bytes SetKeyItem(int me, uint8_t command, uint8_t code, int key, const Bytes& values);
  Bytes SetResizerItem(int me, uint8_t group, uint8_t code, int resizer, const Bytes& values);
  // Half 0 main, 1 sub.
  Bytes SetClipTransition(int me, int half, uint8_t state);
  Bytes SetNextTransition(int me, int half, uint8_t b7, uint8_t b8, uint8_t b9);
  Bytes SetTransitionType(int me, int half, int function, int e, uint8_t type);
  struct DmeAlloc {
    int me;      // ME bits of the channel (0 with no target)
    int target;  // 0 none, 1, 2, 32 + key, 64 + key; -1 for a channel out of range
    bool on_air;
  };
  DmeAlloc DmeAllocation(int channel) const;
  Bytes SetDmeAllocation(int channel, int me, int target, bool on_air = false);
  Bytes DmeAllocationPacket() const;
  Bytes SetDmeMonitor(uint8_t k1, uint8_t c1, uint8_t k2, uint8_t c2);
  Bytes SetDmeExtSelect(int me, uint8_t key);

 private:
  Bytes set_element(const Bytes& packet);
  Bytes take_assign(const uint8_t* p);
  uint16_t xpt_[6][24];
  uint8_t hold_[kHolds];
  uint8_t pair_[kPairs][6];
  uint8_t name_[kNames][16];
  uint8_t colour_[kNames];
  uint8_t aux_mix_[3][49];  // 80 9E, 80 96, A1 9E
  uint16_t aux_xpt_[95];    // by bus code; 0xFFFF: not an AUX-type code
  uint8_t bus_hold_[11][65];
  uint16_t dme_xpt_[8][4];
  uint8_t dme_hold_[8];
  int unit_;
  // Keys in byte order, compared byte by byte (GCC 12 misreads the
  // library's memcmp of two vectors in a map as an unbounded read).
  struct KeyLess {
    bool operator()(const Bytes& a, const Bytes& b) const {
      for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return a[i] < b[i];
      return a.size() < b.size();
    }
  };
  // Keyer elements written or set so far, by key (the rest answer as seeded).
  std::map<Bytes, Bytes, KeyLess> elements_;
};
