// Stand-ins for the peers of the panel's menu link: the menu application
// (panel stream and processor stream), the PIP converter and a GUI client.
//
// The framing here is the peers' own: it shares no code with the panel
// side.  Every frame on these streams is a big-endian 16-bit byte count
// followed by that many body bytes:
//   processor stream  {count = n + 1, host id, n packet bytes}
//   panel stream      {count, 0x00, 0x04, records}, record = {BE16 bc,
//                     BE16 command, bc - 2 bytes}
//   PIP converter     as the panel stream (port 9600 + unit)
//   GUI client        {count = n + 1, ignored byte, n packet bytes}
//                     (port 9940 + unit, nothing comes back)
// A general message travels as one record whose command is its sub-type;
// its data starts with a big-endian 16-bit code whose bit 15 is the write
// flag.  The panel sends an operation summary (sub-type 11, code 0x8000,
// one byte) every field: the menu stand-in filters it out of what it
// records and counts it as the field clock of its waits.
//
// Single-threaded: the owner calls Pump() (or one of the Wait* calls,
// which pump) while it waits for something.  Ports are the product ports
// moved by KESMUND_PORT_OFFSET unless a config names them outright; a
// test that starts the panel with its own offset passes the same number
// as `port_offset`.
//
// A whole-process test, in short:
//   menusim::MenuAppConfig c;  c.unit = 1;  c.port_offset = offset;
//   menusim::MenuApp menu(c);
//   ASSERT_TRUE(menu.Connect());                 // panel, processor, notice
//   menu.SendProc(5, {...});                      // to host slot 5
//   menu.SendGenMsg(11, 0x0002, false, {1});      // a read of code 0x0002
//   menusim::GenMsg g;
//   ASSERT_TRUE(menu.WaitGenMsg(11, 0x0002, 10, &g));  // within 10 fields
//   int i = menu.WaitProc(1, 10);                 // a relayed packet of host 1
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace menusim {

// ---- wire constants ----------------------------------------------------------
constexpr int kMaxCount = 1024;  // largest count a receiver takes
constexpr uint8_t kProtocolPip = 4;
enum : uint16_t {
  CMD_DEV_ASSIGN = 0x0004,
  CMD_PAGE_SWITCH = 0x0005,
  CMD_DEVICE_OP = 0x0006,  // device reply (kind 1) and progress (kind 2)
  CMD_ERROR = 0x0007,
  CMD_DME_CHANNEL = 0x0008,
  CMD_ADDRESS = 0x0009,  // the panel's address notice, bc 6
  CMD_TIMELINE = 0x1000,
  CMD_NESTED = 0xF000,
  CMD_BATCH = 0xF100,
};
constexpr uint16_t SUB_OPERATION = 11;        // general-message sub-type
constexpr uint16_t CODE_FIELD_SUMMARY = 0x8000;  // its per-field summary
constexpr uint16_t WRITE_FLAG = 0x8000;

// ---- ports -------------------------------------------------------------------
struct Ports {
  int proc;  // 9800 + 2 x unit
  int pnl;   // 9801 + 2 x unit
  int pip;   // 9600 + unit
  int gui;   // 9940 + (unit & 0xff)
};
Ports PortsFor(int unit, int offset);
// KESMUND_PORT_OFFSET of the environment (0 when unset).
int EnvPortOffset();

// ---- builders (exact wire bytes) ----------------------------------------------
uint16_t GetBE16(const uint8_t* p);
uint32_t GetBE32(const uint8_t* p);
void PutBE16(std::vector<uint8_t>& v, uint16_t x);
void PutBE32(std::vector<uint8_t>& v, uint32_t x);

struct Record {
  uint16_t command = 0;
  std::vector<uint8_t> data;  // the bc - 2 bytes after the command
};
// {bc = data + 2, command, data}
std::vector<uint8_t> BuildRecord(uint16_t command, const std::vector<uint8_t>& data);
// {count, 0, protocol, records...}
std::vector<uint8_t> BuildPnlFrame(const std::vector<Record>& records, uint8_t protocol = kProtocolPip);
// {count = packet + 1, host, packet}
std::vector<uint8_t> BuildProcFrame(uint8_t host, const std::vector<uint8_t>& packet);
// {count = packet + 1, ignored, packet}
std::vector<uint8_t> BuildGuiFrame(const std::vector<uint8_t>& packet, uint8_t ignored = 1);
// A frame header with `count` and `body` zero bytes after it (fault frames:
// count 0, count above 1,024, a count that lies about its body).
std::vector<uint8_t> BuildCountFrame(uint16_t count, size_t body);

// General message: the data of a record whose command is the sub-type.
struct GenMsg {
  uint16_t sub_type = 0;
  uint16_t code = 0;  // bit 15 cleared
  bool write = false;  // bit 15 of the code
  std::vector<uint8_t> params;  // the bytes after the code
};
// {BE16 code (| 0x8000 when write), params}
std::vector<uint8_t> GenMsgData(uint16_t code, bool write, const std::vector<uint8_t>& params);
Record GenMsgRecord(uint16_t sub_type, uint16_t code, bool write, const std::vector<uint8_t>& params);
// false when the record carries fewer than the two code bytes.
bool DecodeGenMsg(const Record& r, GenMsg* out);
// Sub-type 11, code 0x8000 (with the write flag), one data byte.
bool IsFieldSummary(const Record& r);
// The block inside a record of command 0xF000: {u16 len + 6, 0, 4,
// u16 len + 2, u16 value, len bytes}, its three 16-bit fields LITTLE-
// endian (unlike everything else on the stream).  false when the record
// is not such a block or its lengths disagree.
bool DecodeNested(const Record& r, uint16_t* value, std::vector<uint8_t>* data);

// ---- decoders ----------------------------------------------------------------
// Cuts whole frames {count, body} out of a byte stream.  Counts are
// taken as they come (0 gives an empty body); the caller judges them.
class FrameCutter {
 public:
  void Append(const uint8_t* data, size_t n);
  // The next whole frame's body; false when none is complete yet.
  bool Next(std::vector<uint8_t>* body);
  size_t Pending() const { return buf_.size() - pos_; }
  void Clear();

 private:
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
};

// Walks a panel-stream body {0, protocol, records}.  Appends every whole
// record to `out`; false (with the reason in `error`) when the body is
// shorter than its header, does not start with 0, or ends in a record
// that is cut off or shorter than its command; the records before it are
// kept.  `protocol` receives the body's second byte.
bool ParsePnlBody(const uint8_t* body, size_t n, std::vector<Record>* out, std::string* error,
                  uint8_t* protocol = nullptr);

// ---- a TCP connection of a peer ---------------------------------------------------
class Conn {
 public:
  Conn() = default;
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Connects, retrying a refused connect until `timeout_ms` has passed
  // (the panel may not listen yet).
  bool Connect(const std::string& host, int port, int timeout_ms);
  void Close();
  bool Open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool ClosedByPeer() const { return closed_by_peer_; }

  bool Send(const std::vector<uint8_t>& bytes);
  // The bytes in writes of `chunk` bytes, `gap_us` apart.
  bool SendSplit(const std::vector<uint8_t>& bytes, size_t chunk, int gap_us);
  // Waits up to `timeout_ms` for bytes and feeds what arrives to the
  // cutter.  false when the peer closed the connection (or it is not open).
  bool Read(int timeout_ms);
  FrameCutter& cutter() { return cutter_; }

 private:
  int fd_ = -1;
  bool closed_by_peer_ = false;
  FrameCutter cutter_;
};

// ---- the menu application -----------------------------------------------------------
struct MenuAppConfig {
  int unit = 1;
  std::string host = "127.0.0.1";
  int port_offset = -1;  // -1: KESMUND_PORT_OFFSET
  int pnl_port = -1;     // -1: from the unit and the offset
  int proc_port = -1;
  // The address the notice must carry (0: any).  The panel's is its
  // processor-link address for category "PNL", letter 'D', group 1 and
  // the unit as host (duvCreateAddr), sent big-endian.
  uint32_t expect_address = 0;
};

struct ProcFrame {
  uint8_t host = 0;
  std::vector<uint8_t> packet;
  bool bare = false;  // the bare count 0 (no host byte)
};

struct MenuReceived {
  std::vector<Record> records;       // panel stream, in order, without summaries and notices
  std::vector<ProcFrame> proc;       // processor stream, in order
  std::vector<uint32_t> notices;     // the address of every address notice
  int fields = 0;                    // field summaries seen
  int last_summary = -1;             // the byte of the last one
  int input_summaries = 0;           // summaries with bit 7: panel input since the one before
  int pnl_frames = 0, proc_frames = 0;
  std::vector<std::string> anomalies;  // malformed frames, records and notices
};

class MenuApp {
 public:
  enum Stream { PANEL, PROC };

  explicit MenuApp(const MenuAppConfig& cfg = MenuAppConfig());
  int pnl_port() const { return pnl_port_; }
  int proc_port() const { return proc_port_; }

  // The panel stream first, then the processor stream, then waits for a
  // new address notice.  false when a step fails within `timeout_ms` or
  // the notice names another address than `expect_address`.
  bool Connect(int timeout_ms = 10000);
  bool ConnectPanel(int timeout_ms = 10000);
  bool ConnectProc(int timeout_ms = 10000);
  // A notice that arrives after the call (or already arrived since the
  // last connect when `since_connect`).
  bool WaitNotice(int timeout_ms = 10000, bool since_connect = true);
  uint32_t LastNotice() const { return rx_.notices.empty() ? 0 : rx_.notices.back(); }
  void Close();  // both streams
  void CloseStream(Stream s);
  bool Connected(Stream s) const { return conn(s).Open(); }
  bool ClosedByPeer(Stream s) const { return conn(s).ClosedByPeer(); }

  // ---- out ------------------------------------------------------------------------
  bool SendRecords(const std::vector<Record>& records);  // one panel-stream frame
  bool SendRecord(uint16_t command, const std::vector<uint8_t>& data);
  bool SendGenMsg(uint16_t sub_type, uint16_t code, bool write, const std::vector<uint8_t>& params);
  bool SendPageSwitch(const std::string& text);
  bool SendProc(uint8_t host, const std::vector<uint8_t>& packet);
  bool SendBytes(Stream s, const std::vector<uint8_t>& bytes);

  // ---- faults ---------------------------------------------------------------------
  // A frame in writes of `chunk` bytes, `gap_us` apart.
  bool SendSplit(Stream s, const std::vector<uint8_t>& frame, size_t chunk = 1, int gap_us = 1000);
  // Two frames in one write.
  bool SendJoined(Stream s, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
  // A count outside 1..1,024 (0, 1,025, 0x80xx) with `body` bytes after it.
  bool SendBadCount(Stream s, uint16_t count, size_t body = 4);
  // Drops the connection(s) without a word: see Close / CloseStream.

  // ---- in ------------------------------------------------------------------------
  // Reads what arrived within `timeout_ms` on the open streams and decodes
  // it.  false when no stream is open any more.
  bool Pump(int timeout_ms);
  template <typename Pred>
  bool WaitFor(Pred pred, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (pred(rx_)) return true;
      if (!Pump(10)) return pred(rx_);
    }
    return pred(rx_);
  }
  // Reads and decodes what the panel had already sent when called (the
  // bytes waiting on the open streams), so that a wait after it counts
  // only the field summaries that come later.  Every Wait* below starts
  // with it: a test that did not pump for a while has a backlog of
  // summaries waiting, which are no fields of the wait.
  void CatchUp();
  // Waits until `n` more field summaries have arrived.
  bool WaitFields(int n, int timeout_ms = 10000);
  // Index of the first record from `from` on (the records received so far
  // when kNow) that `match` accepts, waiting while fewer than `fields`
  // field summaries arrived after the call (and at most `timeout_ms`);
  // -1 when none.  A result of -1 with rx().fields grown by `fields`
  // shows the field clock ran and the answer did not come.  A panel that
  // sends no summaries ends every wait at `timeout_ms`.
  static constexpr size_t kNow = static_cast<size_t>(-1);
  int WaitRecord(const std::function<bool(const Record&)>& match, int fields, int timeout_ms = 10000,
                 size_t from = kNow);
  // A general message of `sub_type` whose code (without the write flag)
  // is `code`; false when none came within `fields` fields.
  bool WaitGenMsg(uint16_t sub_type, uint16_t code, int fields, GenMsg* out = nullptr, int timeout_ms = 10000,
                  size_t from = kNow);
  // A processor frame from `host` (any host when -1).
  int WaitProc(int host, int fields, int timeout_ms = 10000, size_t from = kNow);

  const MenuReceived& rx() const { return rx_; }
  void ClearReceived();  // keeps the field count

 private:
  const Conn& conn(Stream s) const { return s == PANEL ? pnl_ : proc_; }
  Conn& conn(Stream s) { return s == PANEL ? pnl_ : proc_; }
  void DecodePanel(const std::vector<uint8_t>& body);
  void DecodeProc(const std::vector<uint8_t>& body);

  MenuAppConfig cfg_;
  int pnl_port_, proc_port_;
  Conn pnl_, proc_;
  size_t notices_at_connect_ = 0;
  MenuReceived rx_;
};

// ---- the PIP converter ---------------------------------------------------------------
struct PeerConfig {
  int unit = 1;
  std::string host = "127.0.0.1";
  int port_offset = -1;  // -1: KESMUND_PORT_OFFSET
  int port = -1;         // -1: from the unit and the offset
};

struct PipReceived {
  std::vector<Record> records;  // in order
  int frames = 0;
  std::vector<std::string> anomalies;
};

class PipConverter {
 public:
  explicit PipConverter(const PeerConfig& cfg = PeerConfig());
  int port() const { return port_; }
  bool Connect(int timeout_ms = 10000);
  void Close() { conn_.Close(); }
  bool Connected() const { return conn_.Open(); }
  bool ClosedByPeer() const { return conn_.ClosedByPeer(); }

  bool SendRecords(const std::vector<Record>& records, uint8_t protocol = kProtocolPip);
  bool SendRecord(uint16_t command, const std::vector<uint8_t>& data) { return SendRecords({{command, data}}); }
  bool SendBytes(const std::vector<uint8_t>& bytes) { return conn_.Send(bytes); }
  bool SendSplit(const std::vector<uint8_t>& frame, size_t chunk = 1, int gap_us = 1000) {
    return conn_.SendSplit(frame, chunk, gap_us);
  }

  bool Pump(int timeout_ms);  // false when the connection is gone
  template <typename Pred>
  bool WaitFor(Pred pred, int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (pred(rx_)) return true;
      if (!Pump(10)) return pred(rx_);
    }
    return pred(rx_);
  }
  // Waits until the panel closes the connection.
  bool WaitClosed(int timeout_ms = 10000);
  const PipReceived& rx() const { return rx_; }
  void ClearReceived() { rx_ = PipReceived(); }

 private:
  PeerConfig cfg_;
  int port_;
  Conn conn_;
  PipReceived rx_;
};

// ---- a GUI client ----------------------------------------------------------------------
class GuiClient {
 public:
  explicit GuiClient(const PeerConfig& cfg = PeerConfig());
  int port() const { return port_; }
  bool Connect(int timeout_ms = 10000);
  void Close() { conn_.Close(); }
  bool Connected() const { return conn_.Open(); }

  bool SendPacket(const std::vector<uint8_t>& packet, uint8_t ignored = 1) {
    return conn_.Send(BuildGuiFrame(packet, ignored));
  }
  bool SendBytes(const std::vector<uint8_t>& bytes) { return conn_.Send(bytes); }
  bool SendSplit(const std::vector<uint8_t>& frame, size_t chunk = 1, int gap_us = 1000) {
    return conn_.SendSplit(frame, chunk, gap_us);
  }
  bool SendBadCount(uint16_t count, size_t body = 4) { return conn_.Send(BuildCountFrame(count, body)); }

  // The panel sends nothing to GUI clients: any byte is counted here.
  int stray_bytes() const { return stray_; }
  // true once the panel closed the connection.
  bool WaitClosed(int timeout_ms = 10000);
  // true when the connection is still open after `ms` (for "stays open").
  bool StaysOpen(int ms);

 private:
  PeerConfig cfg_;
  int port_;
  Conn conn_;
  int stray_ = 0;
};

}  // namespace menusim
