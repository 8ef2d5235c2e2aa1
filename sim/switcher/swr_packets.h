// Switcher stand-in, packet layer, on top of the link layer (SwrSim).
//
// It cuts the bytes each panel sends into packets by protocol id (1 KFP,
// 3 VUR2, 4, 8 SDP, 10 ROV3): the whole messages of each 'v' frame on
// their own (a packet that does not fit its frame costs only the rest of
// that frame), the urgent bytes of the 'p' frames as one stream.  It
// records every packet with the field and the panel frame it arrived in, answers read requests from a store of answer packets, keeps
// the writes, and sends status on command.  A read request is a packet
// whose command byte (the byte after the group) has bit 7 clear; it is
// answered with the first stored answer of the same protocol whose bytes
// from the group on begin with the request's bytes from the group on, the
// command's bit 7 set.  DME (SDP) answers go back on the link of the unit
// the request came through, like every other answer.
//
// The packet layer has its own parser on purpose: it shares nothing with
// the panel's packet code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "switcher/swr_sim.h"

class SwrPackets {
 public:
  using Bytes = std::vector<uint8_t>;
  struct Packet {
    uint32_t field;  // stand-in field the packet's first byte arrived in
    uint32_t frame;  // the panel's field: 'p' frames received on the link up to the packet's
    int unit, panel;
    Bytes bytes;
    bool read;      // a read request
    bool answered;  // a stored answer went back
  };

  explicit SwrPackets(SwrSim& sim);

  // Takes the bytes that arrived since the last call on every link, cuts
  // them into packets and queues the answers.  Call after Step()/Poll().
  void Take();
  // One field of the link layer, then Take().
  void Step();

  // Answer store of a unit (packets in wire form, protocol id first).
  void StoreAnswer(int unit, const Bytes& packet);
  void ClearAnswers(int unit);
  size_t AnswerCount(int unit) const;
  // Unasked status: queued to the unit's link of every panel (or one).
  void Inject(int unit, const Bytes& packet, int panel = 0);

  // Observations.
  const std::vector<Packet>& Packets() const { return packets_; }
  std::vector<Packet> Reads(int unit, int panel = 0) const;
  std::vector<Packet> Writes(int unit, int panel = 0) const;
  // Read requests of one protocol per panel frame on a unit's link (by
  // the frame they came in: every field of the panel starts with a 'p'
  // frame, its whole messages follow in a 'v' frame).
  std::map<uint32_t, int> RequestsPerFrame(int unit, uint8_t protocol = 0, int panel = 0) const;
  // Bytes that could not be cut into packets (an unknown protocol id).
  size_t Garbage() const { return garbage_; }
  void Clear();

 private:
  struct Cursor {
    size_t fi = 0;        // next frame to take
    size_t off = 0;       // its payload's offset in Link::received
    uint32_t pcount = 0;  // 'p' frames taken
    Bytes urgent;         // urgent bytes not yet a whole packet
  };
  void cut(const SwrSim::Link& l, Cursor& c);
  // Cuts whole packets from the front of `bytes`; returns the bytes used.
  size_t cut_packets(const SwrSim::Link& l, const uint8_t* bytes, size_t n, uint32_t field, uint32_t frame,
                     bool whole);
  void answer(Packet& p);

  SwrSim& sim_;
  std::map<std::pair<int, int>, Cursor> cursors_;
  std::map<int, std::vector<Bytes>> answers_;
  std::vector<Packet> packets_;
  size_t garbage_ = 0;
};

// Group position of a protocol's packets (-1: no group/command form).
int SwrPackets_GroupAt(uint8_t protocol);
// Position of the byte whose bit 7 tells answers and writes (set) from
// read requests (clear): the command of VUR2 and ROV3, the group of SDP.
int SwrPackets_MarkAt(uint8_t protocol);
// Whole size of the packet at `p` from its header (0 when the header is
// not all there or the protocol is unknown).
size_t SwrPackets_Size(const uint8_t* p, size_t avail);
