// Switcher stand-in, the setup items a panel's utility functions switch:
// the switcher's own (older command set, packet id 3, system setup group
// 20) and those of the DME the unit relays (SDP, packet id 8, group 82).
//
// Written from the switcher's and the DME's item tables alone; it shares
// nothing with the panel.
//
// Items (wire form; status and write have the same layout, the command
// byte, or the SDP group byte, with bit 7 set; a read request has it
// clear and ends before the value):
//   remote enable      03 03 20 80 bitmap            bit n: remote n + 1
//   GPI enable         03 03 20 89 value             FF on, 00 off
//   safe title k       03 05 20 82 06 k value        k 0-47
//   DME override       03 04 20 D2 00 value
//   DME edit enable    08 05 map 82 00 00 value      snapshot edit enable, per channel
//   DME GPI enable     08 05 map 82 00 02 value      per channel
// Decisions where the tables leave the switcher's side open:
//   - every item starts off (0) on every channel;
//   - a write is taken only whole (its length field gives exactly the
//     item's size, a safe title 0-47); it sets the item (the DME items on
//     the channels of the map that the DME has) and is reported to every
//     panel of the unit as the item's status, as it came (the DME report
//     with the map of the channels taken), changed or not;
//   - a read request of an item (03 02 20 00, 03 02 20 09, 03 04 20 02 06 k,
//     03 03 20 52 00; 08 04 map 02 00 00 and 08 04 map 02 00 02) is
//     answered with the item's status (one SDP answer for all the
//     channels asked that hold the same value).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class SwrUtil {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr int kSafeTitles = 48, kChannels = 8;

  // A well-formed write of one of the items: the item changes and
  // `report` gets its status packet; `channels` are the channels of the
  // DME the unit relays.  False for anything else.
  bool Take(const uint8_t* p, size_t size, uint8_t channels, Bytes* report);
  // The answers to a read request of one of the items; false when the
  // request is not one.
  bool Answer(const uint8_t* req, size_t size, uint8_t channels, std::vector<Bytes>* out) const;

  // State (0 outside the ranges).
  int Remote() const { return remote_; }
  int GpiEnable() const { return gpi_; }
  int SafeTitle(int k) const { return k >= 0 && k < kSafeTitles ? safe_[k] : 0; }
  int DmeOverride() const { return override_; }
  // DME item code 0 (edit enable) or 2 (GPI enable) of channel 0-7.
  int DmeItem(int code, int channel) const;

 private:
  uint8_t remote_ = 0, gpi_ = 0, override_ = 0;
  uint8_t safe_[kSafeTitles] = {};
  uint8_t dme_[2][kChannels] = {};  // [edit enable, GPI enable][channel]
};
