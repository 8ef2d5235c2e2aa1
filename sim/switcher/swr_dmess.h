// Switcher stand-in, snapshot registers of the DME a switcher unit relays:
// the snapshot status group E8 of SDP (packet id 8), per DME channel 0-7.
//
// Written from the DME's snapshot command and status tables alone; it
// shares nothing with the panel's snapshot engine or decoders.
//
// A channel has registers 1 to 99 (filled, locked, label of 8 characters)
// and, for registers 0 to 99, an effect-dissolve flag and a dissolve
// duration (four BCD digits, thousands first); a current register (0:
// none); a store-undo state (used: the last store can be undone; undone:
// it was undone and can be restored) and the register a recall undo
// goes back to.
//
// Wire form (map: channel bit map, bit j = channel j; n a register):
//   store             08 05 map E8 00 01 n             n 1-99
//   recall            08 05 map E8 00 02 n             n 1-99
//   recall undo       08 04 map E8 00 03
//   store undo        08 04 map E8 00 04
//   delete            08 06 map E8 00 12 first last    1 <= first <= last <= 99
//   effect dissolve   08 06 map E8 00 22 n v           n 0-99; on for the channels of v
//   dissolve duration 08 07 map E8 00 23 n dh dl      n 0-99; BCD
// Status (what a read request asks for with the group's bit 7 clear,
// 08 04 map 68 code, or 08 05 map 68 code i for the items per register;
// answered one packet per channel asked, the map naming that channel):
//   region status     08 0F map E8 00 00 c0 .. c7 00 00 00    the current register of every
//                                                             channel, channel j at byte 6 + j
//   current register  08 05 map E8 10 00 n
//   filled map        08 11 map E8 00 40 + 13 bytes    register r at bit (r-1) mod 8 of byte (r-1)/8
//   lock map          08 11 map E8 00 41 + 13 bytes
//   label             08 0E map E8 00 1F r + 8 characters + 00
//   store-undo status 08 07 map E8 00 04 u 00 s        u: the map if the last store was undone,
//                                                      s: the map if a store can be undone (or restored)
//   effect dissolve   08 06 map E8 00 22 r v          v: the map when on, else 00
//   dissolve duration 08 0D map E8 00 23 r dh dl + six zero bytes
//   filled, lock of one register  08 06 map E8 10 01|02 r v   v 1 or 0
// Decisions where the tables leave the DME's side open:
//   - a command acts on every channel of its map that the DME has; bits of
//     channels it lacks (the upper four of a four-channel DME) are passed over;
//   - a store into a locked register, and a recall of an empty one, leave
//     that channel alone; a delete empties the unlocked registers of the
//     range (filled, label to blanks, dissolve off, duration 00 30);
//   - undo toggles: a second store undo restores the store, a second
//     recall undo returns to the recalled register;
//   - after a command the DME reports, unasked, to every panel of the
//     unit: a changed current register with the region status and then the
//     current register packet; a changed filled map; the store-undo status
//     after a store or store undo; the dissolve or duration it was given;
//   - start: nothing filled or locked, labels eight blanks, dissolve off,
//     durations 00 30 (30 frames), no current register.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A parsed DME snapshot command.
struct SwrDmeSsCmd {
  uint8_t code = 0;  // 01 store, 02 recall, 03 recall undo, 04 store undo, 12 delete, 22 dissolve, 23 duration
  uint8_t map = 0;   // channel bit map
  int n = -1;        // register (delete: first); -1 none
  int last = -1;     // delete: last
  int value = -1;    // dissolve: its byte; duration: four BCD digits as a number (1234)
};

// Whether a packet is a write of the snapshot status group (SDP, E8).
bool SwrDmeSs_IsWrite(const uint8_t* p, size_t size);
// Whether a packet is a read request of the group.
bool SwrDmeSs_IsRead(const uint8_t* p, size_t size);
// Why a write of the group is off its layout (empty: on it, or not one).
std::string SwrDmeSs_CheckWrite(const uint8_t* p, size_t size);
// A well-formed command parsed; false for anything else.
bool SwrDmeSs_Parse(const uint8_t* p, size_t size, SwrDmeSsCmd* cmd);

class SwrDmeSs {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr int kChannels = 8, kRegisters = 100;
  SwrDmeSs();

  // A well-formed command for the channels of `channels` that its map names;
  // `reports` gets the unasked status packets (see the decisions above).
  void Take(const SwrDmeSsCmd& cmd, uint8_t channels, std::vector<Bytes>* reports);
  // The answers to a read request of the group, one per channel asked that
  // is in `channels`; false when the request is not one the model answers.
  bool Answer(const uint8_t* req, size_t size, uint8_t channels, std::vector<Bytes>* out) const;

  // State by channel 0-7 and register (-1 / false / "" out of range).
  int Current(int ch) const;  // 0 none
  bool Filled(int ch, int r) const;
  bool Locked(int ch, int r) const;
  std::string Label(int ch, int r) const;
  bool Dissolve(int ch, int r) const;
  int Duration(int ch, int r) const;  // four BCD digits as a number, -1 unknown (first byte FF)
  bool StoreUsed(int ch) const;
  bool StoreUndone(int ch) const;

  // Changes as the DME's own operation would; each gives the status
  // packets that report it (empty when the arguments name nothing).
  std::vector<Bytes> SetCurrent(int ch, int r);  // r 0-99 (0: none)
  std::vector<Bytes> SetFilled(int ch, int r, bool on);
  std::vector<Bytes> SetLocked(int ch, int r, bool on);
  std::vector<Bytes> SetLabel(int ch, int r, const std::string& text);  // at most 8 characters, blank-padded
  std::vector<Bytes> SetDissolve(int ch, int r, bool on);
  std::vector<Bytes> SetDuration(int ch, int r, uint8_t hi, uint8_t lo);  // BCD bytes as sent

  // Status packets of one channel (layouts above; empty out of range).
  Bytes StatusPacket(int ch) const;
  Bytes CurrentPacket(int ch) const;
  Bytes MapPacket(int ch, bool lock) const;
  Bytes LabelPacket(int ch, int r) const;
  Bytes StoreUndoPacket(int ch) const;
  Bytes DissolvePacket(int ch, int r) const;
  Bytes DurationPacket(int ch, int r) const;

 private:
  struct Channel {
    int current = 0;
    bool filled[kRegisters] = {};
    bool locked[kRegisters] = {};
    char label[kRegisters][8];
    bool dissolve[kRegisters] = {};
    uint8_t duration[kRegisters][2];
    bool store_used = false, store_undone = false;
    int last_store = 0;        // register of the last store
    bool last_store_was = false;  // its filled flag before that store
    int recall_back = -1;      // the register a recall undo goes back to (-1: none)
  };
  std::vector<Bytes> current_changed(int ch) const;
  Channel ch_[kChannels];
};
