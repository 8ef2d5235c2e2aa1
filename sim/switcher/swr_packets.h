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
//   - lever items (ME groups 00-05): a position write A8 of other than 10
//     bytes, a direction write 94 of other than 9 bytes or with a
//     direction above 3, a selector other than 1 to 3 or a transition
//     function other than 0 to 2 and 32 to 39 in either or in a position
//     read 28 (the reads take selector 3, both halves, as the writes do).
// A packet with an anomaly is still recorded, and a read request still
// answered by its prefix, so that the answer store works as before.
//
// Levers.  Each unit keeps the position of every transition function of
// its MEs, as the ME item A8 (transition function value) holds it: per ME
// 0 to 5, half (0 main, 1 sub) and function f (0 main lever, 1 sub lever
// half, 2, and 32 to 39 the keys of the key faders).  The panel's lever
// commands (wire form, 16-bit fields most significant byte first):
//   position write  0A 00 07 ME A8 00 sel f pos_hi pos_lo   (10 bytes)
//   position read   0A 00 05 ME 28 00 sel f                 (8 bytes)
//   direction write 0A 00 06 ME 94 00 sel f dir             (9 bytes)
// with sel 1 the main half, 2 the sub half, 3 both halves.  A well-formed
// position write stores the position in the halves it names, a direction
// write the direction (1 forward, 2 reversed, 0 or 3 not synchronised).
// A position read of an entry that holds a position (written, or preset
// with SetLeverPosition) is answered with the item as status:
//   0A 00 07 ME A8 00 sel f pos_hi pos_lo
// with the selector and function asked (for sel 3 the main half's
// position); any other position read is answered as any read, from the
// answer store or the seed tables.  Every well-formed lever command is
// recorded (LeverEvents) with the field and panel frame it came in and
// whether it came urgent (in a 'p' frame).
//
// Crosspoint status.  Each unit keeps the switcher's crosspoint status in
// a model (SwrStatus, swr_status.h, which lists the items and layouts):
// the 24 bus crosspoints of every ME (ROV3 ME 80), the crosspoint holds
// (A1 B7), the pair information of pairs 1-300 (A1 B0), the names (A1 B5)
// and colours (A1 B9) of the 882 primitive entries, the AUX mix items
// (80 9E, 80 96, A1 9E), the AUX-type crosspoints of the older set
// (packet id 3: AUX, monitor, edit preview, frame memory, DME utility,
// colour corrector), its bus holds (20 B7, the monitors), and the
// crosspoints and holds of the DME the unit relays (packet id 8).  The
// model starts from the seed tables; a seeded unit answers the reads of
// these items from it.  A write of one of these items is held to its
// layout (an anomaly of kind Write otherwise, and nothing changes), and a
// well-formed one changes the model, is recorded (XptWrites, HoldWrites)
// and reported to every panel of the unit with the item's status packet,
// as the switcher reports a change; a test's Set... call reports the same
// way.  The DME of a packet id 8 write is the one the unit relays: DME
// answers and writes are known by the unit link they come on and their
// channel bit.
//
// Keyer status.  The same model holds what the keyers of the switcher
// report (swr_status.h lists the items, layouts and decisions): per ME the
// key commands of every key (E0, E1, E2), the resizers (E3), the show key
// (92), the clip transition state (9A 00), next transition (90) and
// transition type (91) of each half, and the DME link's channel
// allocation (A0 A0), monitor (A0 A3) and external DME selection (A0 A8).
// A well-formed keyer write changes the model, is recorded (KeyerWrites)
// and reported to every panel of the unit; a DME assign (A0 A2) is
// answered with the whole allocation.  A seeded unit answers the reads of
// these items from the model.  A write of a modelled item that is off its
// layout is an anomaly (Write), is dropped, and is said on stderr.
//
// Snapshot registers.  Each unit keeps the snapshot registers of its 20
// regions in a model (SwrSnapshot, swr_snapshot.h, which lists the
// commands, queries and answers): the store, recall, undo, delete and
// attribute writes of group A2 change it and are recorded with the field,
// link frame and panel field they came in (SwrSnapshot::Events); the
// queries are answered from it (a stored answer is not looked at for
// them), and a change of a current register is reported to every panel of
// the unit.  A snapshot packet off its layout is an anomaly (Write for a
// command, Request for a query) and is not taken.  The model has its own
// lock: a test reads and presets it through Snapshot() from any thread.
//
// Sub snapshots.  The key, wipe and DME-wipe snapshots of every unit are
// kept in a second model (SwrSubSnapshot, swr_subss.h, which lists the
// requests, answers and decisions): the current register, label, lock
// map, empty map, undo status and value requests of group A2 (52, 53 0D,
// 0E, 80, 88, 55, 56) are answered from it to the asking panel and
// recorded (SwrSubSnapshot::Requests, Count); a request it drops on a
// fault switch goes unanswered (not even by the seeds).  One off its
// layout is an anomaly (Request) and is answered as any read, by the
// answer store or the seeds.  Thread-safe on its own: SubSnapshot().
//
// ME transitions.  Each unit keeps the transition state of its six MEs
// per half in a model (SwrTrans, swr_trans.h, which lists the items,
// layouts and decisions): preview (93), fader direction (94), pattern
// limit state (95), transition function state (96), rates (98), pattern
// limit ratio (AD), wipe direction (9B 04) and the key transition items
// 9E 03, 04, 06 and 0C.  A seeded unit answers their reads from it.  The
// panel's transition commands are held to their layouts (an anomaly of
// kind Write otherwise, and nothing changes) and recorded
// (TransCommands): an item write changes the item and is reported to every
// panel of the unit, the next transition (144) sets the keyer model's
// next-transition element and reports it, the transition command (150)
// is recorded only.  The transition function value (A8) is the lever
// state above; a test's SetFunctionValue reports it to every panel.  The
// lever's own commands, a position write (A8) and a direction write (94),
// are reported to the unit's other panels only: the panel whose lever it
// is holds them already.
//
// DME snapshot registers.  The DME a unit relays keeps its snapshot
// registers per channel in a model (SwrDmeSs, swr_dmess.h, which lists the
// commands, status items and decisions): a snapshot command of group E8
// (store, recall, undo, delete, dissolve and duration writes) is held to
// its layout (an anomaly of kind Write otherwise, and not taken),
// recorded with its field, panel frame and panel field
// (DmeSnapshotCommands), and changes the channels of its map that the
// unit's DME has (SetDmeChannels); the changes are reported to every panel
// of the unit.  A seeded unit answers the group's reads from the model,
// one packet per channel asked.
//
// Tally.  Each unit keeps the serial tally of its 86 tally outputs and the
// assignment of its 48 outputs in a model (SwrTally, swr_tally.h, which
// lists the layouts and decisions): a serial tally request (A3 88 i 01)
// is answered to the asking panel with the item and its record (A3 89),
// and from then on every change of the item's map is pushed unasked to
// every panel of the unit; the reads A1 33 o and A1 34 o of a seeded unit
// are answered from the model (fixed output code, AUX name record); an
// output write (A1 B3 / B4) changes the model and is reported to every
// panel, as a test's SetOutput... call is.  A test can silence a serial
// tally item or an output's read (SetTallySilent): it goes unanswered.
// A tally packet off its layout is an anomaly (Write) and is not taken.
//
// Keyframe engines.  Each unit runs its own keyframe engine (KFP effect
// address A2) and relays the keyframe engine of its DME (effect address
// 00; unit 1 relays DME 1, unit 2 DME 3): every KFP packet goes to the
// model SwrKfp (swr_kfp.h, which lists the commands, answers and
// decisions), which records it with the field it came in, answers the
// reads to the asking panel on the unit's link, applies the writes and
// moves running effects on once per field; the set-up packets of auto
// save and default keyframe duration (VUR2 20 91, SDP FF 82) are recorded
// there too.  A KFP packet off its command's layout is an anomaly (Write
// or Request) and is not taken.  The model has its own lock: a test reads
// it, changes registers and switches its faults through Kfp().
//
// The packet layer has its own parser on purpose: it shares nothing with
// the panel's packet code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <memory>

#include "switcher/swr_kfp.h"
#include "switcher/swr_sim.h"
#include "switcher/swr_snapshot.h"
#include "switcher/swr_subss.h"
#include "switcher/swr_status.h"
#include "switcher/swr_tally.h"
#include "switcher/swr_trans.h"
#include "switcher/swr_dmess.h"
#include "switcher/swr_util.h"

class SwrPackets {
 public:
  using Bytes = std::vector<uint8_t>;
  struct Packet {
    uint32_t field;  // stand-in field the packet's first byte arrived in
    uint32_t frame;  // the panel's field: 'p' frames received on the link up to the packet's
    uint32_t panel_field;  // the panel's field, one count for all unit links of the panel
                           // (SwrSim::Frame::panel_field)
    int unit, panel;
    Bytes bytes;
    bool read;      // a read request (KFP: command class 40 or 60)
    bool answered;  // a stored answer went back
    bool urgent;    // arrived in a 'p' frame (the urgent bytes of a field)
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
    Write,       // a link-start write or lever command not of its layout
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

  // ---- levers (ROV3 ME items A8, 28, 94; see the head of this file) -------
  struct LeverEvent {
    uint32_t field, frame;  // as Packet
    int unit, panel;
    uint8_t command;  // 0xA8 position write, 0x28 position read, 0x94 direction write
    int me, selector, function;
    // Position written, direction written, or for a read the position
    // answered from the lever state (-1: not answered from it).
    int value;
    bool urgent;
  };
  static constexpr uint8_t kLeverWrite = 0xA8, kLeverRead = 0x28, kLeverDirection = 0x94;
  std::vector<LeverEvent> LeverEvents(int unit, int panel = 0) const;
  const std::vector<LeverEvent>& LeverEvents() const { return lever_events_; }  // every unit, in order
  // Position (0 to 65,535) or direction of one entry; -1 while none was
  // written (half 0 main, 1 sub).
  int LeverPosition(int unit, int me, int half, int function) const;
  int LeverDirection(int unit, int me, int half, int function) const;
  // Sets an entry's position as the switcher's own transition would.
  void SetLeverPosition(int unit, int me, int half, int function, uint16_t position);

  // ---- snapshot registers (see the head of this file and swr_snapshot.h) ----
  // Thread-safe on its own.
  SwrSnapshot& Snapshot() { return snapshot_; }

  // ---- sub snapshots (see the head of this file and swr_subss.h) ----
  // Thread-safe on its own.
  SwrSubSnapshot& SubSnapshot() { return subss_; }

  // ---- keyframe engines (see the head of this file and swr_kfp.h) ----
  // Thread-safe on its own.
  SwrKfp& Kfp() { return kfp_; }

  // ---- crosspoint status (see the head of this file and swr_status.h) ----
  // A well-formed crosspoint write: ME bus, AUX-type bus or DME channel.
  struct XptWrite {
    uint32_t field, frame;  // as Packet
    int unit, panel;
    bool urgent;
    SwrWrite kind;  // MeCrosspoint, AuxCrosspoint or DmeCrosspoint
    int me;         // ME 0-5 of a ME bus, else -1
    // ME bus 0-23; AUX-type bus code (0 edit preview, 1-48 AUX, 49-56
    // monitor, 57-58 frame memory, 75-76 DME utility, 93-94 colour
    // corrector); DME channel bit 0-7 of the unit's DME.
    int bus;
    int value;  // DME: 0 near video, 1 far video, 2 near key, 3 far key; else -1
    int pair;   // source number of the word
    bool key;   // key flag of the word
    Bytes bytes;
  };
  // A well-formed hold write.
  struct HoldWrite {
    uint32_t field, frame;
    int unit, panel;
    bool urgent;
    SwrWrite kind;  // Hold (A1 B7), MonitorHold (20 B7) or DmeHold (SDP 92 0090)
    int bank;       // bank 0-163 / group 0-10 (10: monitors) / -1 for a DME channel
    int bus;        // bus 0-47 / entry 0-64 / DME channel bit 0-7
    int value;      // 1 hold, 0 release
    Bytes bytes;
  };
  const std::vector<XptWrite>& XptWrites() const { return xpt_writes_; }  // every unit, in order
  const std::vector<HoldWrite>& HoldWrites() const { return hold_writes_; }
  std::vector<XptWrite> Crosspoints(int unit, int panel = 0) const;     // ME bus crosspoint writes
  std::vector<XptWrite> AuxCrosspoints(int unit, int panel = 0) const;  // AUX-type and DME crosspoint writes
  std::vector<HoldWrite> Holds(int unit, int panel = 0) const;
  // The unit's model (state queries: Crosspoint, Hold, PairInfo, Name, ...).
  SwrStatus& Status(int unit);
  // Changes as the switcher's own operation would, each reported at once
  // (queued) to every panel of the unit with the item's status packet.
  void SetCrosspoint(int unit, int me, int bus, int pair, bool key = false, bool on_air = false);
  void SetHold(int unit, int bank, int bus, bool held);
  void SetPairInfo(int unit, int pair, int video_kind, uint16_t video_code, int key_kind, uint16_t key_code);
  void SetPrimitiveName(int unit, int kind, uint16_t code, const std::string& name);
  void SetPrimitiveColour(int unit, int kind, uint16_t code, uint8_t colour);
  // Name or colour of the primitive that half 0 (video) or 1 (key) of a
  // pair names in the pair information.
  void SetPairName(int unit, int pair, int half, const std::string& name);
  void SetPairColour(int unit, int pair, int half, uint8_t colour);
  // AUX mix item (group 80 command 9E or 96, group A1 command 9E), bus 0-48.
  void SetAuxMix(int unit, uint8_t group, uint8_t command, int bus, uint8_t value);
  void SetAuxCrosspoint(int unit, int code, int pair, bool key = false, bool on_air = false);

  // ---- keyer status (see the head of this file and swr_status.h) ----
  // A well-formed write of a keyer item: key command, resizer, show key
  // (KeyItem), DME assign, DME monitor or external DME select.
  struct KeyerWrite {
    uint32_t field, frame;  // as Packet
    int unit, panel;
    bool urgent;
    SwrWrite kind;
    int me;           // ME 0-5 (-1 for the DME monitor)
    uint8_t command;  // E0-E3 or 92; A2, A3 or A8
    uint8_t code;     // byte 5 (a resizer write: its code, byte 9)
    int key;          // key or resizer 0-15 (8-15 the sub half); a DME assign: its target; else -1
    int value;        // first value byte; a DME assign: its flags byte
    Bytes bytes;
  };
  const std::vector<KeyerWrite>& KeyerWrites() const { return keyer_writes_; }  // every unit, in order
  std::vector<KeyerWrite> KeyerWrites(int unit, int panel = 0) const;
  // Changes as the switcher's own operation would, each reported at once
  // to every panel of the unit (the SwrStatus setters of the same names;
  // a call that names no element sends nothing).
  void SetKeyItem(int unit, int me, uint8_t command, uint8_t code, int key, const Bytes& values);
  void SetResizerItem(int unit, int me, uint8_t group, uint8_t code, int resizer, const Bytes& values);
  void SetClipTransition(int unit, int me, int half, uint8_t state);
  void SetNextTransition(int unit, int me, int half, uint8_t b7, uint8_t b8, uint8_t b9);
  void SetTransitionType(int unit, int me, int half, int function, int e, uint8_t type);
  void SetDmeAllocation(int unit, int channel, int me, int target, bool on_air = false);
  void SetDmeMonitor(int unit, uint8_t k1, uint8_t c1, uint8_t k2, uint8_t c2);
  void SetDmeExtSelect(int unit, int me, uint8_t key);

  // ---- ME transition state (see the head of this file and swr_trans.h) ----
  // A well-formed transition command: an item write (fader direction,
  // pattern limit state, rate, pattern limit ratio, wipe direction, key
  // transition items, preview), the next transition (144) or the
  // transition command (150: AUTO, CUT, key auto, key cut).
  struct TransCommand {
    uint32_t field, frame;  // as Packet
    int unit, panel;
    bool urgent;
    SwrTransCmd cmd;  // item, ME, selector, index, rate kind, value bytes
    Bytes bytes;
  };
  const std::vector<TransCommand>& TransCommands() const { return trans_commands_; }  // every unit, in order
  std::vector<TransCommand> TransCommands(int unit, SwrTransItem item = SwrTransItem::None, int panel = 0) const;
  // The unit's model (state queries: Value, ValueOf, Packet).
  SwrTrans& Trans(int unit);
  // Changes as the switcher's own operation would, each reported at once
  // to every panel of the unit with the item's status packet (half 0
  // main, 1 sub; f a transition function 0-2 or 32 + key).  A call that
  // names no element sends nothing.
  void SetTransItem(int unit, SwrTransItem item, int me, int half, int index, int kind, const Bytes& values);
  void SetFaderDirection(int unit, int me, int half, int f, uint8_t direction);   // 94
  void SetPatternLimitState(int unit, int me, int half, uint8_t state);          // 95
  void SetFunctionState(int unit, int me, int half, int f, uint8_t state);       // 96
  void SetTransRate(int unit, int me, int half, int f, int kind, int frames);    // 98, 0-999 frames
  void SetPatternLimitRatio(int unit, int me, int half, int type, uint16_t value);  // AD, type 4 or 32
  void SetWipeDirection(int unit, int me, int half, uint8_t direction);          // 9B 04
  void SetKeyPriority(int unit, int me, int element, uint8_t p1, uint8_t p2, uint8_t g1 = 0, uint8_t g2 = 0);  // 9E 03
  void SetKeyTransState(int unit, int me, int key, uint8_t state);               // 9E 04
  void SetTwoStrokeDirection(int unit, int me, int half, int i, uint8_t value);  // 9E 06
  void SetKeyGroupPriority(int unit, int me, int element, uint8_t value);        // 9E 0C
  // The transition function value (ME item A8; for function 0 of a half
  // the pattern limit value): the lever entry's position, reported.
  void SetFunctionValue(int unit, int me, int half, int f, uint16_t value);

  // ---- DME snapshot registers (see the head of this file and swr_dmess.h) ----
  // A well-formed snapshot command (SDP E8) through the unit's DME relay.
  struct DmeSsCommand {
    uint32_t field, frame;  // as Packet
    uint32_t panel_field;   // as Packet
    int unit, panel;
    bool urgent;
    SwrDmeSsCmd cmd;  // code (01 store, 02 recall, 03, 04 undo, 12 delete, 22, 23), map, n, last, value
    Bytes bytes;
  };
  const std::vector<DmeSsCommand>& DmeSnapshotCommands() const { return dme_ss_commands_; }  // every unit, in order
  std::vector<DmeSsCommand> DmeSnapshotCommands(int unit, int code = -1, int panel = 0) const;
  // The model of the DME the unit relays (state: Current, Filled, Locked, Label, ...).
  SwrDmeSs& DmeSnapshot(int unit);
  // The setup items the panel's utility functions switch (swr_util.h):
  // the unit's remote enable, GPI enable, safe titles and DME override,
  // and the edit and GPI enable of the DME it relays.  A well-formed write
  // changes the model and is reported to every panel of the unit; a seeded
  // unit answers their reads from it.
  SwrUtil& Util(int unit);
  // Changes as the DME's own operation would, reported at once to every
  // panel of the unit (channel 0-7, register 0-99 / 1-99).
  void SetDmeCurrentRegister(int unit, int channel, int reg);  // region status, then current register
  void SetDmeRegisterFilled(int unit, int channel, int reg, bool on);  // filled map
  void SetDmeRegisterLocked(int unit, int channel, int reg, bool on);  // lock map
  void SetDmeRegisterLabel(int unit, int channel, int reg, const std::string& text);
  void SetDmeDissolve(int unit, int channel, int reg, bool on);
  void SetDmeDuration(int unit, int channel, int reg, uint8_t hi, uint8_t lo);  // BCD, thousands first

  // ---- tally (see the head of this file and swr_tally.h) ----
  SwrTally& Tally(int unit);
  // Source 0-319 of serial tally item 1-86 on or off air; the changed
  // record is pushed to every panel of the unit when the item is active.
  void SetTallyOnAir(int unit, int item, int source, bool on);
  void SetTallyMap(int unit, int item, const Bytes& map);  // the 40 map bytes b0-b39
  // The item's record, pushed unasked whatever its state.
  void PushTallyRecord(int unit, int item);
  // An output's assignment as the switcher's own setup would change it,
  // reported at once (A1 B3 / A1 B4) to every panel of the unit.
  void SetOutputFixed(int unit, int output, uint16_t code);
  void SetOutputAuxName(int unit, int output, uint8_t kind, uint8_t number);
  // Leaves a serial tally item (1-86) or an output's read (0-47) unanswered.
  void SetTallySilent(int unit, SwrTally::Item what, int index, bool silent = true);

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
  // Forgets packets, lever events, crosspoint, hold and transition writes, snapshot,
  // sub snapshot and keyframe events, garbage and anomalies (not the links' records nor
  // the lever, crosspoint, snapshot and keyframe engine state).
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
  void cut_frame(const Spot& at, const uint8_t* bytes, size_t n, uint32_t frame, uint32_t panel_field, bool urgent);
  void take_snapshot(Packet& p);
  void take_subss(Packet& p);
  void take_kfp(Packet& p);
  void queue_kfp(const std::vector<SwrKfp::Out>& out);
  // Lever state of a unit: [ME][half][function], -1 while unwritten.
  struct Levers {
    int32_t position[6][2][64];
    int32_t direction[6][2][64];
    Levers();
  };
  void take_lever(Packet& p);
  bool answer_lever(Packet& p);
  void take_status(Packet& p);
  void take_tally(Packet& p);
  void take_trans(Packet& p);
  void take_dmess(Packet& p);
  void take_util(Packet& p);
  void push_all(int unit, const std::vector<Bytes>& packets);
  uint8_t dme_channels(int unit) const;
  void push(int unit, const Bytes& packet);
  void note(const Spot& at, size_t offset, const uint8_t* bytes, size_t n, Check check, std::string reason);
  void answer(Packet& p);

  SwrSim& sim_;
  std::map<std::pair<int, int>, Cursor> cursors_;
  std::map<int, std::vector<Bytes>> answers_;
  std::map<int, bool> seeded_;
  std::map<int, uint8_t> dme_channels_;
  std::map<int, Levers> levers_;
  std::vector<LeverEvent> lever_events_;
  std::map<int, std::unique_ptr<SwrStatus>> status_;
  std::map<int, std::unique_ptr<SwrTally>> tally_;
  std::map<int, std::unique_ptr<SwrTrans>> trans_;
  std::map<int, std::unique_ptr<SwrDmeSs>> dme_ss_;
  std::map<int, std::unique_ptr<SwrUtil>> util_;
  SwrSnapshot snapshot_;
  SwrSubSnapshot subss_;
  SwrKfp kfp_;
  std::vector<XptWrite> xpt_writes_;
  std::vector<HoldWrite> hold_writes_;
  std::vector<KeyerWrite> keyer_writes_;
  std::vector<TransCommand> trans_commands_;
  std::vector<DmeSsCommand> dme_ss_commands_;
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
// Whether a transition function number is one the ME item A8 holds
// (0 to 2, 32 to 39).
bool SwrPackets_LeverFunction(int function);
