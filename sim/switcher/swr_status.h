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
#pragma once
#include <cstddef>
#include <cstdint>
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

 private:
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
};
