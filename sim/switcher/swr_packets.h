// Switcher stand-in, packet layer, on top of the link layer (SwrSim).
//
// It cuts the payload of every frame a panel sends into packets by
// protocol id (1 KFP, 3 VUR2, 8 SDP, 10 ROV3).  The panel builds each
// frame of whole packets ('p' the urgent ones, 'v' the normal messages),
// while a switcher keeps no frame boundaries: a packet that does not fit
// its frame would cost a switcher the rest of its stream, so here it is an
// anomaly and the cut starts again with the next frame.  It records every
// packet with the field and the panel frame it arrived in, answers read
// requests from a store of answer packets, keeps the writes, and sends
// status on command.  A read request is a packet whose command byte (the
// byte after the group) has bit 7 clear; it is answered with the first
// stored answer of the same protocol whose bytes from the group on begin
// with the request's bytes from the group on, the command's bit 7 set.
// DME (SDP) answers go back on the link of the unit the request came
// through, like every other answer (DME 1 and 2 are relayed by unit 1,
// 3 and 4 by unit 2), with the channel map of the channels asked for that
// the unit's DME has.
//
// Seeded, a unit answers every read it has no stored answer for from the
// seed tables (swr_seed.h): every item a panel reads at a link start.
// Writes are taken and recorded (the character settings and the GPI input
// message of a link start among them); the unit pushes its system tally
// bank (ROV3 A3) and the initial-read trigger on command.
//
// Strict check of what the panel sends.  Every disagreement with the wire
// rules is kept as an Anomaly (Anomalies(), AnomalyCount(),
// SwrPackets_Describe()), the stand-in goes on all the same:
//   - frames: a header outside the type and length rules, a frame on the
//     panel's own connection (both sides send on the switcher's), a type
//     other than 'p' and 'v', flags other than the link status (0, 3, 16)
//     on 'p' or other than 0 on 'v', a 'v' frame that does not follow a
//     'p' frame, 'p' and 'v' payloads above 1,024 bytes together;
//   - packets: an unknown protocol id (the rest of the frame is dropped),
//     protocol 4 (never sent to a switcher), a length field (most
//     significant byte first) that runs past the frame or is too short for
//     the packet's own header, a VUR2 group the switcher does not know;
//   - read requests: a ROV3 request of a group without requests, of a
//     length that its item's request layout does not give, or with an ME
//     main/sub selector other than 1 or 2; a VUR2 request of a length its
//     item's request layout does not give, or a self-diagnosis request
//     whose selector is not one the switcher answers; an SDP request
//     without channels, of a group the DME does not hold, or of a length
//     other than a single item's (6) or an array element's (7);
//   - the writes of a link start: the VUR2 character settings (20 99,
//     6 bytes for items 00-03, 7 for 04 and 05, 49 for 06 with bytes 5-6
//     00 29), the editor interface mode (20 92 1B, 6 bytes), the ROV3
//     character write (A1 99 07, 10 bytes), the crosspoint-hold writes
//     (A1 B7, 8 bytes) and the GPI input message (A4 90, 7 bytes, its
//     16-bit value whole: high byte 00).
// A packet with an anomaly is still recorded, and a read request still
// answered by its prefix, so that the answer store works as before.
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

  enum class Check : uint8_t {
    Header,      // frame header outside the type and length rules (bytes dropped)
    Connection,  // frame on the panel's own connection
    FrameType,   // a frame type the panel does not send
    FrameFlags,  // flags byte outside the link status values
    FrameOrder,  // 'v' frame without its 'p' frame
    FrameSize,   // 'p' and 'v' payloads above 1,024 bytes together
    Protocol,    // unknown protocol id, or one never sent to a switcher
    Length,      // length field against the packet's bytes and frame
    Group,       // a group the switcher does not know or take requests for
    Request,     // read request not of its item's request layout
    Selector,    // ME main/sub selector other than 1 or 2
    Write,       // a link-start write not of its layout
  };
  struct Anomaly {
    uint32_t field;  // stand-in field the frame arrived in
    int unit, panel;
    bool on_own;    // connection: the stand-in's own (true) or the panel's
    size_t frame;   // the frame's index in the link's frame record (for Header: frames before it)
    size_t offset;  // the packet's offset in the frame's payload (0 for frame checks)
    Bytes bytes;    // the bytes in question: the packet (at most 32 bytes) or the frame header
    Check check;
    std::string reason;
  };

  explicit SwrPackets(SwrSim& sim);

  // Takes the bytes that arrived since the last call on every link, cuts
  // them into packets, checks them and queues the answers.  Call after
  // Step()/Poll().
  void Take();
  // One field of the link layer, then Take().
  void Step();

  // Answer store of a unit (packets in wire form, protocol id first).
  void StoreAnswer(int unit, const Bytes& packet);
  void ClearAnswers(int unit);
  size_t AnswerCount(int unit) const;
  // Unasked status: queued to the unit's link of every panel (or one).
  void Inject(int unit, const Bytes& packet, int panel = 0);

  // Seeded answers: reads without a stored answer are answered from the
  // seed tables (swrseed::Answer).  Off by default.
  void SetSeeded(int unit, bool on = true);
  // Channels of the DME the unit relays (bit j = channel j); an SDP answer
  // carries the channels asked for that are in this map (and, for a
  // stored answer with a non-zero channel map, in that one), and a
  // request for none of them goes unanswered.  Default 0F.
  void SetDmeChannels(int unit, uint8_t channels);
  // Stores an SDP answer of DME 1 to 4 on the unit that relays it.
  void StoreDmeAnswer(int dme, const Bytes& packet);
  // The initial-read trigger 03 03 20 90 08 (the panel reads the unit again).
  void SendInitialReadTrigger(int unit, int panel = 0);
  // One push of every system tally-bank item (swrseed::TallyBankPushes),
  // spread over the following fields by the frame budget.
  void PushTallyBank(int unit, int panel = 0);

  // Observations.
  const std::vector<Packet>& Packets() const { return packets_; }
  std::vector<Packet> Reads(int unit, int panel = 0) const;
  std::vector<Packet> Writes(int unit, int panel = 0) const;
  // Writes of one protocol, group and command (command with bit 7 set, as
  // sent; for SDP the command is the group byte and `group` is ignored),
  // e.g. WritesOf(1, 10, 0xA1, 0x99) for the character settings.
  std::vector<Packet> WritesOf(int unit, uint8_t protocol, uint8_t group, uint8_t command, int panel = 0) const;
  // Read requests that got no answer (stored or seeded).
  std::vector<Packet> Unanswered(int unit, int panel = 0) const;
  // Read requests of one protocol per panel frame on a unit's link (by
  // the frame they came in: every field of the panel starts with a 'p'
  // frame, its whole messages follow in a 'v' frame).
  std::map<uint32_t, int> RequestsPerFrame(int unit, uint8_t protocol = 0, int panel = 0) const;
  // Bytes that could not be cut into packets (dropped to the frame's end).
  size_t Garbage() const { return garbage_; }
  // Every disagreement found so far, in the order found.
  const std::vector<Anomaly>& Anomalies() const { return anomalies_; }
  size_t AnomalyCount() const { return anomalies_.size(); }
  // Forgets packets, garbage and anomalies (not the links' records).
  void Clear();

 private:
  struct Cursor {
    size_t fi = 0;        // next frame to take
    size_t off = 0;       // its payload's offset in Link::received
    size_t bad = 0;       // refused headers taken
    uint32_t pcount = 0;  // 'p' frames taken
    int last_type[2] = {0, 0};     // type of the last frame per connection (panel's, own)
    size_t last_payload[2] = {0, 0};
  };
  // Where an anomaly was found.
  struct Spot {
    const SwrSim::Link& l;
    uint32_t field;
    bool on_own;
    size_t frame;
  };
  void cut(const SwrSim::Link& l, Cursor& c);
  void check_frame(const Spot& at, Cursor& c, const SwrSim::Frame& f, size_t payload);
  void cut_frame(const Spot& at, const uint8_t* bytes, size_t n, uint32_t frame);
  void note(const Spot& at, size_t offset, const uint8_t* bytes, size_t n, Check check, std::string reason);
  void answer(Packet& p);

  SwrSim& sim_;
  std::map<std::pair<int, int>, Cursor> cursors_;
  std::map<int, std::vector<Bytes>> answers_;
  std::map<int, bool> seeded_;
  std::map<int, uint8_t> dme_channels_;
  std::vector<Packet> packets_;
  std::vector<Anomaly> anomalies_;
  size_t garbage_ = 0;
};

// Switcher unit that relays DME 1 to 4 (1 for DME 1 and 2, 2 for 3 and 4;
// 0 for any other number).
int SwrPackets_DmeUnit(int dme);
// Group position of a protocol's packets (-1: no group/command form).
int SwrPackets_GroupAt(uint8_t protocol);
// Position of the byte whose bit 7 tells answers and writes (set) from
// read requests (clear): the command of VUR2 and ROV3, the group of SDP.
int SwrPackets_MarkAt(uint8_t protocol);
// Whole size of the packet at `p` from its header (0 when the header is
// not all there or the protocol is unknown).
size_t SwrPackets_Size(const uint8_t* p, size_t avail);
// Why a whole packet disagrees with its protocol's header and request
// layout (empty: it agrees); `check` gets the kind.
std::string SwrPackets_CheckPacket(const uint8_t* p, size_t size, SwrPackets::Check* check);
// One line for an anomaly: where, why and the bytes in hexadecimal.
std::string SwrPackets_Describe(const SwrPackets::Anomaly& a);
