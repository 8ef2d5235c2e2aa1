// Switcher stand-in, ME transition state of one switcher unit: what the
// six MEs report of their transitions, per ME and half (main, sub), the
// commands of the panel's transition modules that change it, and the
// status packets (wire form) that report it.
//
// Written from the switcher's item tables alone; it shares nothing with
// the panel's codecs.
//
// Items (ROV3, group = ME 0-5; sel 1 main half, 2 sub half; a write may
// name both halves with sel 3; 16-bit values most significant byte first;
// f a transition function 0-2 or 32-39, the keys' functions being 32 + key):
//   preview               0A 00 05 ME 93 00 01 v                 single
//   fader direction       0A 00 06 ME 94 00 sel f dir            dir 0-3 (3 running)
//   pattern limit state   0A 00 05 ME 95 00 sel v                per half
//   function state        0A 00 06 ME 96 00 sel f v              status only (0: no transition)
//   transition rate       0A 00 08 ME 98 00 sel f k r1 r2        rate kind k 0-2; r1 the hundreds
//                                                                digit in its low nibble, r2 tens
//                                                                and units (BCD, frames)
//   pattern limit ratio   0A 00 07 ME AD 00 sel t vh vl          t 04 (wipe) or 20 (DME wipe)
//   wipe direction        0A 00 05 ME 9B 04 sel v                per half
//   key priority          0A 00 09 ME 9E 03 01 e p1 p2 g1 g2     e 0 current, 1 next
//   key transition state  0A 00 06 ME 9E 04 01 key v             key 0-7
//   two-stroke direction  0A 00 06 ME 9E 06 sel i v              i 0-1
//   key group priority    0A 00 06 ME 9E 0C 01 e v               e 0 current, 1 next
// The read requests have the command's bit 7 clear and end before the
// value bytes (e.g. 0A 00 06 ME 18 00 sel f k for a rate).
//
// Commands the panel sends:
//   - a write of an item in its status layout (the preview 147, the fader
//     direction, the pattern limit on/off 149, a rate, the pattern limit
//     set 173 into the ratio, the wipe direction 155, the key transition
//     items 158): the item of the halves it names takes the value bytes and
//     is reported, one status packet per half, with selector 1 or 2;
//   - the next transition 144, 0A 00 07 ME 90 00 sel b7 b8 b9: parsed here
//     (NextTransition); the element itself is the keyer model's
//     (swr_status.h), which the packet layer sets and reports;
//   - the transition command 150, 0A 00 07 ME 96 00 sel f r1 r2 (AUTO and
//     key auto with a rate, CUT and key cut with rate 00 00): Run.
// Decisions where the switcher's side is not written down elsewhere:
//   - A command's effect address may be the ME's sub-half id (ME + 6) or
//     both-halves id (ME + 112); it names the ME, the selector names the
//     halves.
//   - A well-formed item write is reported after it is taken, changed or
//     not, as the switcher answers a command (the packet layer sends a
//     lever's direction write to the unit's other panels only).
//   - The stand-in does not run transitions over time: a transition
//     command is recorded and changes no item; a test moves the function
//     state, the fader direction and the pattern limit state as the
//     switcher's own transition would (the setters below).
//   - A function state write (9 bytes) is not a command the panel has: a
//     layout fault, as is any write off its layout.
//   - Every element starts as the seeded unit answers it (swr_seed.h), so
//     that an untouched model answers every read as the seed tables do.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class SwrTransItem : uint8_t {
  Preview,         // 93
  Direction,       // 94
  LimitState,      // 95
  FunctionState,   // 96 (status)
  Rate,            // 98
  LimitRatio,      // AD
  WipeDirection,   // 9B 04
  KeyPriority,     // 9E 03
  KeyTransState,   // 9E 04
  TwoStroke,       // 9E 06
  GroupPriority,   // 9E 0C
  NextTransition,  // 90 (a command here; held by the keyer model)
  Run,             // 96, the transition command
  None,
};
constexpr int kSwrTransItems = 11;  // the items held here: Preview to GroupPriority

// A parsed command of the items above.
struct SwrTransCmd {
  SwrTransItem item = SwrTransItem::None;
  int me = -1;        // 0-5
  int selector = 0;   // 1 main, 2 sub, 3 both
  int index = -1;     // transition function, pattern type, key or element; -1 none
  int kind = -1;      // rate kind 0-2; -1 none
  std::vector<uint8_t> values;  // the value bytes (Run: the two rate bytes)
};

// What a write is (None: not one of these items; the lever's position
// write A8 is not one either).
SwrTransItem SwrTrans_WriteKind(const uint8_t* p, size_t size);
// Why a write of these items is off its layout (empty: it is on it, or it
// is not one of them).
std::string SwrTrans_CheckWrite(const uint8_t* p, size_t size);
// A well-formed write parsed; false for anything else.
bool SwrTrans_Parse(const uint8_t* p, size_t size, SwrTransCmd* cmd);
// Rate bytes of 0-999 frames, and back (-1: not BCD).
void SwrTrans_RateBytes(int frames, uint8_t out[2]);
int SwrTrans_RateFrames(uint8_t r1, uint8_t r2);
// Name of an item for messages ("transition rate").
const char* SwrTrans_Name(SwrTransItem item);

class SwrTrans {
 public:
  using Bytes = std::vector<uint8_t>;
  explicit SwrTrans(int unit);  // switcher unit 1 or 2: the seeds it starts from

  // A well-formed item write (SwrTrans_Parse): the items of the halves it
  // names change; `reports` gets their status packets.  False (nothing
  // changes) for a command that holds no item here (NextTransition, Run).
  bool Take(const SwrTransCmd& cmd, std::vector<Bytes>* reports);
  // The answer to a read request of one of the items (wire form); false
  // when the request is not one.
  bool Answer(const uint8_t* req, size_t size, Bytes* out) const;

  // One element: half 0 main, 1 sub (ignored by the items of selector 1);
  // index and kind as in SwrTransCmd.  Its value bytes, empty when the
  // arguments name no element.
  Bytes Value(SwrTransItem item, int me, int half, int index = -1, int kind = -1) const;
  // The first value byte, or for the two-byte items (rate: frames from
  // BCD; ratio) the 16-bit value; -1 when no element.
  int ValueOf(SwrTransItem item, int me, int half, int index = -1, int kind = -1) const;
  // Sets an element as the switcher's own operation would; returns its
  // status packet, empty (nothing changes) when the arguments name no
  // element or the value bytes do not fill it.
  Bytes Set(SwrTransItem item, int me, int half, int index, int kind, const Bytes& values);
  // The status packet of an element (empty: none).
  Bytes Packet(SwrTransItem item, int me, int half, int index = -1, int kind = -1) const;

 private:
  int slot(SwrTransItem item, int me, int half, int index, int kind) const;
  std::vector<uint8_t> values_;  // every element of every item and ME, fixed places
};
