// Switcher stand-in, seed tables: what a switcher unit answers to the
// reads of a link start, and the status it pushes unasked.
//
// Written from the switcher's item tables alone (item sizes, request and
// answer layouts of the VUR2, ROV3 and SDP command sets); it shares
// nothing with the panel's decoders.  An answer is the request's bytes
// with the answer mark set (bit 7 of the command, of the group for SDP),
// lengthened to the whole element of its item and filled with
// deterministic bytes, so that a test can tell from the image which answer
// landed where:
//   - VUR2: byte 1 = element size - 1 (the packet is the element and its
//     protocol byte);
//   - ROV3: 16-bit length = element size - 2, most significant byte first;
//   - SDP:  byte 1 = element size - 1, channel map = the channels asked
//     for that the DME has (see SwrPackets::SetDmeChannels).
// Parameter bytes that the switcher holds to a range (AUX mix modes) are
// filled inside it; answers whose layout differs from their request (the
// DME-link per-ME selection carries the ME in byte 6; the panel type item
// answers under its own code) are built as the switcher sends them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace swrseed {

using Bytes = std::vector<uint8_t>;

// The initial-read trigger a unit sends when the panel is to read it
// again (VUR2, setup 90 08).
inline const Bytes kInitialReadTrigger = {0x03, 0x03, 0x20, 0x90, 0x08};

// Element size of the item a read request asks for (0: an item the
// switcher does not hold or does not answer: writes, status-only items).
size_t ElementSize(const uint8_t* req, size_t n);

// The seeded answer of switcher unit `unit` (1 or 2) to one read request
// (wire form, protocol id first).  Empty when the request is not a read of
// an item the seed tables hold.  For SDP, `channels` is the channel map the
// answer carries (0: the request's).
Bytes Answer(int unit, const uint8_t* req, size_t n, uint8_t channels = 0);
inline Bytes Answer(int unit, const Bytes& req, uint8_t channels = 0) {
  return Answer(unit, req.data(), req.size(), channels);
}

// Whole length of a VUR2 read request of the item it names: the path,
// then one index byte for an array (two for the crosspoint hold and the
// DME channel AUX assignment of the setup group); -1 for an item the seed
// tables do not hold.
int Vur2RequestLength(const uint8_t* req, size_t n);

// The fill byte (0 to 7F) at packet position `pos` of an answer whose
// request bytes (from the group on) hash to `key`.
uint8_t Fill(int unit, uint32_t key, size_t pos);

// ---- Crosspoint status seeds ----------------------------------------------
// The switcher status that the crosspoint rows and their tallies read,
// seeded so that a test can name what it expects: the answers above carry
// these values (and SwrPackets starts its status model from them).
// Crosspoint words are in wire form: source number in bits 0-13, the
// on-air (high tally) flag in bit 14, the key-source flag in bit 15.

// Switcher primitive codes by panel primitive number 0 to 293 (the
// switcher's primitive table); -1 / 0xFFFF outside it.
constexpr int kPrimitives = 294;
uint16_t PrimitiveCode(int number);
int PrimitiveNumber(uint16_t code);
// ME 0-5 bus 0-23: source 1 + (37 x (unit - 1) + 24 x ME + bus) mod 300,
// on air on bus 0 (A).
uint16_t SeedCrosspoint(int unit, int me, int bus);
// Pair 1-300, its six entry bytes as the switcher sends them: video kind,
// key kind, video primitive code, key primitive code (16 bits each, most
// significant byte first).  Pair p uses primitive (p - 1) mod 294 for its
// video and p mod 294 for its key; kind 0 for codes up to 048F, else 1.
void SeedPairInfo(int pair, uint8_t entry[6]);
// Name (16 text bytes, zero-padded) and colour (0 to 7) of name/colour
// element primitive + 294 x kind (0 to 881): "P<number>" for kind 0,
// "I<number>" for kind 1, "X<number>" for kind 2; colour (number + kind) mod 8.
void SeedName(int index, uint8_t text[16]);
uint8_t SeedColour(int index);
// Crosspoint word of an AUX-type bus of the older set, by its bus code
// (0 edit preview, 1-48 AUX, 49-56 monitor, 57-58 frame memory, 75-76 DME
// utility, 93-94 colour corrector): source 1 + (code + 11 x (unit - 1)) mod 300.
uint16_t SeedAuxCrosspoint(int unit, int code);

// ---- System tally bank (ROV3 group A3), pushed unasked --------------------
// Tally active information of bus 1-86 (not 49-56, 81-84): A3 88.
Bytes StallyActInfo(int bus, uint8_t value);
// Tally output information: A3 89, bus, 5 bitmap bytes, one value per set
// bit (byte 6 bit 7 first); `values` is cut or padded with 0 to the count.
Bytes StallyOutInfo(int bus, const uint8_t bitmap[5], const Bytes& values);
// Raw tally of ME 0-5, entry 0-7: A3 93 00 (L = 8).
Bytes RawTally(int me, int n, uint8_t a, uint8_t b, uint8_t c);
// Raw tally, other items of ME 0-5: A3 93 01 (L = 9) or A3 93 02 (L = 10).
Bytes RawTallyMisc(int me, int code, uint8_t last);
// A3 94 (single, L = 21), A3 95 index 0-3 (L = 5), A3 96 index 0-1 (L = 5).
Bytes StallyMisc(uint8_t command, int index);
// One well-formed push of every tally-bank item: every valid bus of 88 and
// 89, 93 00 for every ME and entry, 93 01 and 02 for every ME, 94, 95, 96.
std::vector<Bytes> TallyBankPushes();

}  // namespace swrseed
