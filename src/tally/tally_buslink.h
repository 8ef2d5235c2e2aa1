// External bus link: router destinations that follow switcher buses.
// The processor link's decoders queue every crosspoint a tied switcher
// bus reports; on the "Tally" thread each request becomes a router
// crosspoint {destination, source} in router control's request tables
// (rtr_ctrl.h), whose changed entries router control sends every field.
#pragma once
#include <atomic>
#include <cstdint>

// The request ring: one producer ("Cmd Handler", the decoders), one
// consumer ("Tally"); it holds at most 255 requests.
struct BusLinkReq {
  uint32_t bus;  // bus id 1..202
  uint16_t xpt;  // bus entry number 1..300
};
constexpr int kBusLinkReqSlots = 256;
extern BusLinkReq busLinkReq[kBusLinkReqSlots];
extern std::atomic<uint8_t> busLinkRptr, busLinkWptr;

// Bus-link setup without the live-system network: 8 matrix words, 8
// link tables, 64 bus ties.
constexpr int kBusLinkMatrices = 8, kBusLinkTableOffset = 32, kBusLinkTableSize = 500, kBusLinkTieOffset = 4032,
              kBusLinkTies = 64, kBusLinkSetupBytes = 4288;
constexpr int kBusLinkIdMax = 202, kBusLinkXptMax = 300;
// Matrix record m (0..7) of a bus-link setup: {destination base, source
// base}, 16 bits each, least significant byte first (the destination in
// the lower half of the 32-bit link value).  A base is a level-encoded
// router number (level - 1) x 1024 + number, 1..8192.
struct BusLinkMatrix {
  uint16_t dst, src;
};
inline BusLinkMatrix BusLink_Matrix(const uint8_t* setup, int m) {
  const uint8_t* p = setup + 4 * m;
  return {static_cast<uint16_t>(p[0] | p[1] << 8), static_cast<uint16_t>(p[2] | p[3] << 8)};
}

// Where a crosspoint-link setup keeps its parts: the bus-link setup above
// (router bus), or the live-system network's cross-link area of the setup
// master (matrix records of 8 bytes {destination number, level, -, source
// number, level, -} with plain numbers 1..9999, tables of 300 entries).
// The ties are {matrix, link, bus id, destination index} in both.
struct XlnArea {
  uint8_t* matrix;
  uint8_t* tables;
  int stride;  // bytes from one link table to the next
  uint8_t* ties;
  bool qw;
};
XlnArea XlnArea_Live(uint8_t* setup);
// The network's area of the master image; its matrix is null without one.
XlnArea XlnArea_Qwnet(uint8_t* master);
// Matrix link n (0..7) as the menu sees it: numbers 1..1,024 (1..9,999 on
// the network; 0xFFFF unset) and the level: the link's matrix level (the
// source's first), or on the network the destination's first.
struct XlnLink {
  uint16_t src, dst;
  uint8_t level;
};
XlnLink XlnArea_Link(const XlnArea& a, int n);
// Stores link n's numbers of the wire (1-based; others unset) on level 1..8.
void XlnArea_SetLink(const XlnArea& a, int n, uint16_t src, uint16_t dst, int level);

// The bus id of bus n (0..23) of ME code m (0..5) in the ME's program-out
// mode; -1 when the bus has none.
int extBusLink_MeBusId(int me, int bus, int pgm_out_mode);
// The id a request of bus id `id` is applied as, with the bus swap and
// MP2 swap bytes of ME codes 0..5.
int extBusLink_SwapId(int id, const uint8_t bus_swap[6], const uint8_t mp2_swap[6]);

// At the start of the "Tally" thread: every router request entry unset.
void extBusLinkInit();
// The ROV3 crosspoint decoder's stored record of an ME bus: byte 2 the ME
// code, byte 6 the bus number, bytes 7-8 the crosspoint value (low first).
void rov3_extBusLinkRequestMe(const uint8_t* record);
// The AUX and DME crosspoint decoders: a ready bus id and bus entry number.
void extBusLinkRequest(int bus, int xpt);
// Every field on "Tally": the queued requests, oldest first, into the
// router request tables.
void extBusLinkMessageSend();

// Empties the ring (tests only).
void extBusLink_ResetForTest();
