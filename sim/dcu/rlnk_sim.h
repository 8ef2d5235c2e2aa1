// Router bus (R-LNK) behind the DCU stand-in: the DCU whose number equals
// the panel's unit id carries the panel's router-bus traffic as DCP
// packets of device 10 (16):
//   05, count hi, count lo (bytes after the count), 10, command, data
// From the panel:
//   10 80 D      router-bus data D (the DCU puts it on the bus)
//   10 B3 D      router-bus table data D (the same, as master table chunks)
//   10 72        station id request (no data)
// To the panel:
//   10 C8 D      router-bus data D received from the bus
//   10 F2 id     the panel's station id
//   10 C0 b      poll / transmit permission; bit 7 of b set = revoked
// Router-bus data D, as every station sends it:
//   D0 0, D1 destination (1 the master, FF all), D2 command (low nibble
//   the kind, bit 7 from the master, bit 6 more of the same transfer
//   follows), D3 source station, D4.. the kind's parameters.
//
// The model is the rest of the bus as the panel sees it: a master station
// (id 1) that owns a station table (two pages of 4000h bytes) and router
// names, and any other station a test speaks for.  It
//   - answers the panel's id request with the configured id (or assigns
//     one whenever a test says),
//   - polls the panel at a steady pace (and on demand, revoked or not),
//   - broadcasts the master's table in 128-byte chunks (kind 4 for page 0:
//     0 FF C4|84 01 off-hi off-lo bytes; kind 12 sub-code 4 for page 1:
//     0 FF CC|8C 01 04 01 off-hi off-lo bytes; 84/8C on a page's last
//     chunk), cyclically or a given number of chunks, one per send period,
//   - broadcasts router names in blocks of 160 positions as single names
//     (kind 12 sub-code 1B, 28 bytes) and answers the panel's name
//     requests (kind 12 sub-code 1A) with the asked position,
//   - sends the presence poll (kind 3: read 1 byte at page-0 offset 1FFF),
//     station screen requests and data read requests (kind 5) from any
//     station and collects the panel's data answers (kind 6) by
//     requesting station, in the pieces the panel sends,
//   - switches the crosspoints the panel asks of the master (kind 1,
//     0 01 01 id, entries {level bitmap, destination low, destination
//     bits 8-11 << 4 | source bits 8-11, source low}) in its table and
//     broadcasts each switched level as a crosspoint result at once (kind
//     9, 0 FF 89 01, one level bit per entry, at most 30 entries a packet),
//   - records every device-10 packet the panel sends and keeps a mirror
//     of the table chunks it broadcasts when it is the master.
//
// Decisions where the bus side is not written down for the panel:
//   - Name blocks: source blocks 1 to 7 carry numbers (b - 1) * 160 + p,
//     destination blocks 8 to 14 numbers (b - 8) * 160 + p.  A position
//     after the side's highest named number goes out with number 0 and
//     side byte 0 (an empty position).  Broadcast names have D1 FF, D2 CC
//     (8C on position 160), D5 0, D8 1.
//   - A name request is answered with the single name addressed to the
//     asking station, D2 8C.
//   - The presence poll goes out as 0, id, 03, master, 1F, FF, 00, 01.
//   - A crosspoint request to a protected destination (protect byte not
//     0) switches nothing and gets no result, as a master refuses it.
//     Entries with a destination or source outside 1..1024 are anomalies.
//   - Broadcasts and name blocks are paced (one packet per send period)
//     because the panel takes a few router-bus packets per field; direct
//     sends (id, polls, answers, requests) leave at once.
//
// Strict check of what the panel sends, kept as anomalies: a device-10
// packet whose command is none of 80, B3, 72; an id request with data; data
// shorter than 4 bytes or with D0 not 0; a table chunk (B3) that is not
// page data within its page; a data answer whose address is not where the
// read stands or that runs past the asked count; a piece after the last.
//
// Polls and paced packets start once the panel's hello has arrived.
// Single-threaded like the DCU stand-in: it runs inside Dcu::Pump().
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "dcu_sim.h"

namespace dcusim {

// ---- wire -----------------------------------------------------------------------
constexpr uint8_t kRlnkDevice = 0x10;
constexpr uint8_t kRlnkData = 0x80;       // from the panel
constexpr uint8_t kRlnkTable = 0xB3;      // from the panel
constexpr uint8_t kRlnkIdRequest = 0x72;  // from the panel
constexpr uint8_t kRlnkRxData = 0xC8;     // to the panel
constexpr uint8_t kRlnkStationId = 0xF2;  // to the panel
constexpr uint8_t kRlnkPoll = 0xC0;       // to the panel

constexpr uint8_t kBusAll = 0xFF;
constexpr int kBusMaster = 1;
constexpr int kPageSize = 0x4000;
constexpr int kChunk = 128;
constexpr int kTableChunks = 2 * kPageSize / kChunk;  // 256
constexpr int kNameLen = 16;
constexpr int kBlockPositions = 160;
constexpr int kBlocksPerSide = 7;
constexpr int kMaxNumber = 1024;

// Kind-12 sub-codes (D4).
constexpr uint8_t kSubPage1 = 0x04, kSubNameRequest = 0x1A, kSubSingleName = 0x1B, kSubMultipleNames = 0x31,
                  kSubScreenRequest = 0xBD, kSubScreenAnswer = 0xA0;

// DCP packets of device 10 to the panel.
Bytes RlnkStationIdPacket(uint8_t id);
Bytes RlnkPollPacket(bool revoked);
Bytes RlnkDataPacket(const Bytes& d);

// Router-bus data D that the bus sends.
Bytes BusPresencePoll(uint8_t to, uint8_t from);
// One chunk of page 0 (kind 4) or page 1 (kind 12 sub-code 4); `last`
// clears the more bit (84 / 8C).
Bytes BusPageChunk(int page, int offset, const uint8_t* bytes, size_t n, bool last, uint8_t from = kBusMaster);
struct BusName {
  uint8_t dest = kBusAll, command = 0x8C, from = kBusMaster;
  uint8_t target = 0;  // D5: 0 from the master, else the station meant
  uint8_t position = 1, block = 1;
  uint8_t side = 0;  // 0 source, 1 destination
  uint16_t number = 1;
  uint8_t name[kNameLen] = {};
};
Bytes BusSingleName(const BusName& n);  // 28 bytes
struct BusNameEntry {
  bool destination = false;
  uint8_t groups = 1;  // bit i = alias group i
  uint16_t number = 1;
  uint8_t name[kNameLen] = {};
};
// 7 + 22 bytes per entry (at most 11 entries).
Bytes BusMultipleNames(uint8_t dest, uint8_t command, uint8_t from, uint8_t target,
                       const std::vector<BusNameEntry>& entries);
// Kind 5: {D3 requesting station, D4 asked station, D5-D6 address, D7-D8 count}.
Bytes BusReadRequest(uint8_t dest, uint8_t requester, uint8_t asked, uint16_t start, uint16_t count);
Bytes BusScreenRequest(uint8_t to, uint8_t from, uint8_t d5);
// A name as 16 zero-padded bytes (longer text cut).
void PutName(uint8_t out[kNameLen], const std::string& text);

// ---- what the panel sends --------------------------------------------------------
// One device-10 packet from the panel; false (and `why`) when the bytes
// are not one such packet of command 80, B3 or 72 with its data.
struct RlnkPacket {
  uint8_t command = 0;
  Bytes d;  // router-bus data (empty for 72)
};
bool ParseRlnkPacket(const uint8_t* p, size_t n, RlnkPacket* out, std::string* why = nullptr);
// The same checks on a packet already read: device 10, the command and
// its data.
bool CheckRlnkPacket(const Packet& pk, std::string* why = nullptr);

struct BusHeader {
  uint8_t dest = 0, command = 0, kind = 0, from = 0;
  bool master = false, more = false;
};
// D0 must be 0 and D0-D3 present.
bool DecodeBusHeader(const Bytes& d, BusHeader* out);

// Page data: kind 4 (page 0, D4-D5 offset, bytes from D6) or kind 12
// sub-code 4 (D5 page number, D6-D7 offset, bytes from D8); false unless
// it is one and the bytes lie within the page.
struct PageChunk {
  BusHeader h;
  int page = 0, page_number = 0, offset = 0;
  Bytes bytes;
};
bool DecodePageChunk(const Bytes& d, PageChunk* out);
// The poll answer: page-0 data of the one byte 39 at 1FFF.
bool IsPresenceAnswer(const PageChunk& c);

// Kind 12 sub-code 1A, 8 bytes: {D5 asked station, D6 position, D7 block}.
struct NameRequest {
  BusHeader h;
  uint8_t asked = 0, position = 0, block = 0;
};
bool DecodeNameRequest(const Bytes& d, NameRequest* out);
// Kind 12 sub-code 1B, 28 bytes.
bool DecodeSingleName(const Bytes& d, BusName* out);
// Kind 12 sub-code 31: D6 1, 1 to 11 whole entries of 22 bytes from D7.
bool DecodeMultipleNames(const Bytes& d, BusHeader* h, std::vector<BusNameEntry>* out);
// Kind 6: {D4 requesting station (FF: a change notice), D5-D6 address,
// data from D7}.
struct DataAnswer {
  BusHeader h;
  uint8_t requester = 0;
  int address = 0;
  Bytes data;
};
bool DecodeDataAnswer(const Bytes& d, DataAnswer* out);
// Kind 12 sub-code A0: 133 bytes, the 128-byte screen text from D5.
bool DecodeScreenAnswer(const Bytes& d, BusHeader* h, std::string* screen);

// Crosspoint entries of kind 1 (request, command 01 or 81) and kind 9
// (result, 09 or 89): 4 bytes each from D4.
struct XptEntry {
  uint8_t levels = 0;  // bitmap, bit L = level L (0..7)
  uint16_t dest = 0, src = 0;  // 12 bits each
};
constexpr int kXptEntriesMax = 30;
// False unless D is kind 1 (not the protect status A1) or kind 9 with
// 1 to 30 whole entries.
bool DecodeXpts(const Bytes& d, BusHeader* h, std::vector<XptEntry>* out);
// Kind 9 from the master to all: 0 FF 89 01 and the entries as given.
Bytes BusXptResult(const std::vector<XptEntry>& entries, uint8_t from = kBusMaster);

// ---- the bus ----------------------------------------------------------------------
struct RouterBusConfig {
  int station_id = 0;         // answered to the panel's id request; 0: no answer
  int poll_interval_ms = 2;   // plain polls while connected; 0: only Poll()
  int send_interval_ms = 4;   // one paced packet (chunk, name) per period
  bool answer_name_requests = true;
  bool answer_xpt_requests = true;  // switch and send the results
};

class RouterBus {
 public:
  // Everything the panel sent on device 10, in order of arrival.
  struct Sent {
    uint64_t seq;  // the DCU stand-in's frame order
    uint8_t command;
    Bytes d;
  };
  // One data read of a station, as the panel's answers build it up.
  struct Piece {
    int address;
    uint8_t command;
    size_t size;
  };
  struct DataRead {
    uint8_t requester = 0;
    int start = 0, count = 0;
    Bytes data;  // what arrived, in order
    std::vector<Piece> pieces;
    bool done = false;  // the piece without the more bit arrived
  };

  // Hooks itself into `dcu` (device 10 and the pump); the DCU must outlive it.
  RouterBus(Dcu& dcu, const RouterBusConfig& config);
  ~RouterBus();
  RouterBus(const RouterBus&) = delete;
  RouterBus& operator=(const RouterBus&) = delete;

  // Station id and permission.
  void AssignStationId(uint8_t id);  // 10 F2 id now; also the answer to later requests
  void Poll(bool revoked = false);   // one 10 C0 now
  void SetPollInterval(int ms);      // 0 stops the steady polls
  uint8_t PanelId() const { return panel_id_; }

  // The master's station table (pages 0 and 1, 4000h bytes each); the
  // constructor fills it (FillStationTable).  Change bytes, then call
  // SealTable to put the page sums right.
  uint8_t* Table(int page);
  void SealTable();
  void BroadcastTable(int chunks);       // that many chunks from the cursor, paced
  void BroadcastChunk(int table_offset); // one chunk (0..7F80), paced
  void SetCyclicBroadcast(bool on);      // a chunk whenever nothing else waits
  size_t TableChunksSent() const { return chunks_sent_; }

  // Router names of the master (side 0 source, 1 destination; number 1..1024).
  void SetName(int side, int number, const std::string& name);
  // Positions 1..160 of the block as single names, paced, without those in `skip`.
  void BroadcastNameBlock(int block, const std::vector<int>& skip = {});
  void SetAnswerNameRequests(bool on) { cfg_.answer_name_requests = on; }
  // The single name of a block position as the master sends it.
  BusName NameAt(int block, int position) const;

  // Crosspoints: the source (0 none) of a destination 1..1024 on level
  // 0..7 in the master's table, the panel's requests as decoded, and the
  // results the master sent (D of each kind-9 packet).
  int XptSource(int dest, int level) const;
  void SetProtect(int dest, uint8_t protect);
  void SetAnswerXptRequests(bool on) { cfg_.answer_xpt_requests = on; }
  const std::vector<XptEntry>& XptRequests() const { return xpt_requests_; }
  const std::vector<Bytes>& XptResults() const { return xpt_results_; }

  // Any router-bus data to the panel: now, or paced behind the broadcasts.
  void Send(const Bytes& d);
  void SendPaced(const Bytes& d);
  size_t PacedPending() const { return paced_.size(); }

  void PresencePoll();  // kind 3 to the panel from the master
  // A data read of station `requester`: broadcast form (D1 FF, D4 the
  // panel's id) or the addressed form of a panel that is the master (D1 1,
  // D4 1).  Replaces an earlier read of the same station here.
  void ReadPanelData(uint8_t requester, uint16_t start, uint16_t count, bool addressed = false);
  const DataRead* Read(uint8_t requester) const;

  // Observations.
  const std::vector<Sent>& Packets() const { return sent_; }
  std::vector<Bytes> DataOf(uint8_t kind) const;  // D of every 80/B3 packet of the kind
  int IdRequests() const { return id_requests_; }
  int PollsSent() const { return polls_; }
  std::vector<PageChunk> PresenceAnswers() const;
  const std::vector<NameRequest>& NameRequests() const { return name_requests_; }
  const std::vector<DataAnswer>& ChangeNotices() const { return notices_; }
  const std::vector<std::string>& ScreenAnswers() const { return screens_; }
  // Table chunks the panel broadcast (B3 and 80 page data to all), and the
  // table they built up (zero where nothing arrived).
  const std::vector<PageChunk>& TableChunks() const { return table_chunks_; }
  const uint8_t* PanelTable(int page) const;
  const std::vector<std::string>& Anomalies() const { return anomalies_; }

 private:
  void take(const Packet& p, uint64_t seq);
  void take_data(uint8_t command, const Bytes& d);
  int tick();  // ms until the next due action
  void note(std::string what);
  Bytes chunk_at(int table_offset) const;
  void take_xpts(const std::vector<XptEntry>& entries);

  Dcu& dcu_;
  RouterBusConfig cfg_;
  uint8_t panel_id_ = 0;
  std::vector<uint8_t> table_, panel_table_;
  int cursor_ = 0;
  bool cyclic_ = false;
  size_t chunks_sent_ = 0;
  std::vector<std::array<uint8_t, kNameLen>> names_[2];
  int highest_[2] = {0, 0};
  struct Paced {
    Bytes d;
    bool chunk;
  };
  std::deque<Paced> paced_;
  int64_t next_poll_ = 0, next_send_ = 0;
  int id_requests_ = 0, polls_ = 0;
  std::vector<Sent> sent_;
  std::vector<NameRequest> name_requests_;
  std::vector<DataAnswer> notices_;
  std::vector<XptEntry> xpt_requests_;
  std::vector<Bytes> xpt_results_;
  std::vector<std::string> screens_;
  std::vector<PageChunk> table_chunks_;
  std::vector<DataRead> reads_;
  std::vector<std::string> anomalies_;
};

// The master's table as the stand-in starts with it: type names "CAM",
// "VTR", "GFX" and "OUT", level names "1" to "16", name-code mode 0;
// sources 1 to 512 as 16-type codes (decimal digits) of type 0 (1-200),
// 1 (201-400) and 2 (401-512), destinations 1 to 512 of type 3; sources
// 513 to 1,024 as 32-type codes of type 0, destinations of type 3; on
// level 0 every destination n holds source n; device name "RTR-SIM ",
// the page sums, and 39 at page-0 offset 1FFF.
void FillStationTable(uint8_t* table);
// 16-bit sum of bytes 0..1FFC of a page, written high byte first at 1FFD.
void SealPage(uint8_t* page);

// "router bus: id 5, 12 polls, 3 packets from the panel, 0 anomalies".
std::string Describe(const RouterBus& bus);
// One line for a packet the panel sent ("data 00 01 04 05 | page 0 1fff 1").
std::string DescribeSent(const RouterBus::Sent& s);

}  // namespace dcusim
