// Menu application, PIP converter and GUI client stand-ins: framing,
// sending and decoding.
#include "menu_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace menusim {

namespace {

// Monotonic milliseconds, so a change of the wall clock neither shortens nor stretches a deadline
// built from it.
long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// 0 is a real setting (ports unmoved); a negative value is what hands the choice to the
// environment.
int resolve_offset(int configured) { return configured >= 0 ? configured : EnvPortOffset(); }

// Shows at most 16 bytes and marks a longer input with an ellipsis, so an anomaly line stays short
// however large the bad body was.
std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n && i < 16; ++i) {
    snprintf(b, sizeof b, "%02x", p[i]);
    if (i) s += ' ';
    s += b;
  }
  if (n > 16) s += " ...";
  return s;
}

}  // namespace

// ---- ports ---------------------------------------------------------------------------

Ports PortsFor(int unit, int offset) {
  Ports p;
  // Menu ports step by two a unit, so processor and panel ports of neighbouring units interleave
  // without clashing: with offset 0, unit 1 gets 9802 and 9803, unit 2 gets 9804 and 9805. PIP and
  // GUI ports step by one: 9601 and 9941 for unit 1.
  p.proc = 9800 + 2 * unit + offset;
  p.pnl = 9801 + 2 * unit + offset;
  p.pip = 9600 + unit + offset;
  p.gui = 9940 + (unit & 0xff) + offset;
  return p;
}

int EnvPortOffset() {
  const char* v = getenv("KESMUND_PORT_OFFSET");
  return v ? atoi(v) : 0;
}

// ---- builders ----------------------------------------------------------------------------

uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t GetBE32(const uint8_t* p) {
  // Each byte is widened before its shift; a plain uint8_t promotes to signed int, where a first
  // byte of 0x80 or more shifted by 24 would not fit.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
void PutBE16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x & 0xFF));
}
void PutBE32(std::vector<uint8_t>& v, uint32_t x) {
  PutBE16(v, static_cast<uint16_t>(x >> 16));
  PutBE16(v, static_cast<uint16_t>(x & 0xFFFF));
}

std::vector<uint8_t> BuildRecord(uint16_t command, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> r;
  // bc covers the command but not itself: 3 data bytes give bc 5 and 7 bytes on the wire. Data
  // must stay within 65533 bytes for the sum to fit 16 bits.
  PutBE16(r, static_cast<uint16_t>(data.size() + 2));
  PutBE16(r, command);
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

std::vector<uint8_t> BuildPnlFrame(const std::vector<Record>& records, uint8_t protocol) {
  // The two header bytes are part of the counted body. One record with a single data byte makes a
  // body of 2 + 2 + 2 + 1 = 7, so the frame starts 00 07 00 04 00 03. An empty record list still
  // gives a valid frame of count 2.
  std::vector<uint8_t> body{0, protocol};
  for (const Record& rec : records) {
    std::vector<uint8_t> r = BuildRecord(rec.command, rec.data);
    body.insert(body.end(), r.begin(), r.end());
  }
  std::vector<uint8_t> f;
  PutBE16(f, static_cast<uint16_t>(body.size()));
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

std::vector<uint8_t> BuildProcFrame(uint8_t host, const std::vector<uint8_t>& packet) {
  std::vector<uint8_t> f;
  // The host byte is counted, so even an empty packet goes out with count 1 and cannot be mistaken
  // for the bare count 0.
  PutBE16(f, static_cast<uint16_t>(packet.size() + 1));
  f.push_back(host);
  f.insert(f.end(), packet.begin(), packet.end());
  return f;
}

std::vector<uint8_t> BuildGuiFrame(const std::vector<uint8_t>& packet, uint8_t ignored) {
  return BuildProcFrame(ignored, packet);
}

std::vector<uint8_t> BuildCountFrame(uint16_t count, size_t body) {
  std::vector<uint8_t> f;
  // The count is written as given and never compared with the body length, which is what lets a
  // caller build a header that disagrees with its bytes.
  PutBE16(f, count);
  f.resize(2 + body, 0);
  return f;
}

std::vector<uint8_t> GenMsgData(uint16_t code, bool write, const std::vector<uint8_t>& params) {
  std::vector<uint8_t> d;
  // The write argument decides bit 15 both ways: code 0x8002 with write false is sent as 0x0002,
  // and code 0x0002 with write true as 0x8002.
  PutBE16(d, static_cast<uint16_t>(write ? (code | WRITE_FLAG) : (code & ~WRITE_FLAG)));
  d.insert(d.end(), params.begin(), params.end());
  return d;
}

Record GenMsgRecord(uint16_t sub_type, uint16_t code, bool write, const std::vector<uint8_t>& params) {
  return Record{sub_type, GenMsgData(code, write, params)};
}

bool DecodeGenMsg(const Record& r, GenMsg* out) {
  // A record too short for a code leaves the output untouched; exactly two bytes is valid and
  // gives empty params.
  if (r.data.size() < 2) return false;
  uint16_t word = GetBE16(r.data.data());
  out->sub_type = r.command;
  out->code = static_cast<uint16_t>(word & ~WRITE_FLAG);
  out->write = (word & WRITE_FLAG) != 0;
  out->params.assign(r.data.begin() + 2, r.data.end());
  return true;
}

bool IsFieldSummary(const Record& r) {
  // The size test must come before the code is read, since GetBE16 does no bounds check. The size
  // of 3 is the two code bytes plus the summary byte.
  return r.command == SUB_OPERATION && r.data.size() == 3 && GetBE16(r.data.data()) == CODE_FIELD_SUMMARY;
}

bool DecodeNested(const Record& r, uint16_t* value, std::vector<uint8_t>* data) {
  const std::vector<uint8_t>& d = r.data;
  // The 8 fixed bytes are checked first, so the subtraction below cannot wrap and the fixed
  // offsets are all in range.
  if (r.command != CMD_NESTED || d.size() < 8) return false;
  auto le16 = [&d](size_t at) { return static_cast<size_t>(d[at] | d[at + 1] << 8); };
  const size_t len = d.size() - 8;
  // Each length counts what follows it. For a 2-byte payload the data is 10 bytes: the first
  // length is 8 (all but itself) and the second is 4 (the value and the payload). The outputs are
  // written only after every check has passed.
  if (le16(0) != len + 6 || d[2] != 0 || d[3] != kProtocolPip || le16(4) != len + 2) return false;
  *value = static_cast<uint16_t>(le16(6));
  data->assign(d.begin() + 8, d.end());
  return true;
}

// ---- decoders -------------------------------------------------------------------------------

void FrameCutter::Append(const uint8_t* data, size_t n) {
  // With everything consumed the buffer can restart at zero without moving any bytes; a partly
  // received frame skips this and is extended in place.
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  buf_.insert(buf_.end(), data, data + n);
}

bool FrameCutter::Next(std::vector<uint8_t>* body) {
  if (Pending() < 2) return false;
  size_t count = GetBE16(&buf_[pos_]);
  // An incomplete frame is left unconsumed, count included, so the next call starts from the same
  // place. With 00 03 aa bb buffered, 5 bytes are needed and 4 are there, so it waits.
  if (Pending() < 2 + count) return false;
  body->assign(buf_.begin() + static_cast<long>(pos_ + 2), buf_.begin() + static_cast<long>(pos_ + 2 + count));
  pos_ += 2 + count;
  // Erasing shifts the unread tail to the front, so it is done once per 64 KB or so of consumed
  // bytes rather than for each frame.
  if (pos_ > 65536) {  // keep the buffer small on long runs
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(pos_));
    pos_ = 0;
  }
  return true;
}

void FrameCutter::Clear() {
  buf_.clear();
  pos_ = 0;
}

bool ParsePnlBody(const uint8_t* body, size_t n, std::vector<Record>* out, std::string* error, uint8_t* protocol) {
  char msg[96];
  if (n < 2) {
    snprintf(msg, sizeof msg, "body of %zu bytes has no header", n);
    *error = msg;
    return false;
  }
  // Stored before the remaining checks, so the caller learns the protocol byte even when the body
  // is rejected further on. A body under two bytes leaves it unset.
  if (protocol) *protocol = body[1];
  if (body[0] != 0) {
    snprintf(msg, sizeof msg, "body starts with %02x, not 00", body[0]);
    *error = msg;
    return false;
  }
  size_t pos = 2;
  // pos never passes n, because a bc larger than the rest is refused below; that keeps the
  // unsigned n - pos from wrapping.
  while (n - pos >= 2) {
    size_t bc = GetBE16(body + pos);
    pos += 2;
    // bc must at least cover the command. A bc of 2 is accepted and gives a record with empty
    // data.
    if (bc < 2 || bc > n - pos) {
      snprintf(msg, sizeof msg, "record bc %zu with %zu bytes left", bc, n - pos);
      *error = msg;
      return false;
    }
    Record r;
    r.command = GetBE16(body + pos);
    r.data.assign(body + pos + 2, body + pos + bc);
    out->push_back(std::move(r));
    pos += bc;
  }
  if (pos != n) {
    *error = "a single stray byte after the records";
    return false;
  }
  return true;
}

// ---- connection ------------------------------------------------------------------------------

Conn::~Conn() { Close(); }

bool Conn::Connect(const std::string& host, int port, int timeout_ms) {
  Close();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  // The host must be a numeric IPv4 address: names are not resolved, and a bad address or port
  // fails at once without retrying.
  if (port <= 0 || port > 65535 || inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return false;
  const long long end = now_ms() + timeout_ms;
  for (;;) {
    // Every attempt uses a fresh socket, since a socket whose connect failed cannot be portably
    // reused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      int one = 1;
      // Without this, small writes could be held back and merged, which would undo the separate
      // pieces SendSplit aims for.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
      closed_by_peer_ = false;
      // Drops leftovers of the previous connection; half a frame from it would otherwise swallow
      // the start of the new stream.
      cutter_.Clear();
      return true;
    }
    int err = errno;
    close(fd);
    // Only a refused connect is retried. The deadline is checked after an attempt, so a timeout of
    // 0 still tries once.
    if (err != ECONNREFUSED || now_ms() >= end) return false;
    poll(nullptr, 0, 20);  // the listener is not up yet
  }
}

// Leaves the cutter and the closed-by-peer flag alone: frames received before the close can still
// be cut out, and ClosedByPeer() still answers afterwards. Connect resets both.
void Conn::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool Conn::Send(const std::vector<uint8_t>& bytes) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return instead of a SIGPIPE that would end the process.
    ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool Conn::SendSplit(const std::vector<uint8_t>& bytes, size_t chunk, int gap_us) {
  // A chunk of 0 would never advance the loop. Ten bytes in chunks of 4 go out as 4, 4 and 2, with
  // no pause after the last.
  if (chunk == 0) chunk = 1;
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    size_t n = std::min(chunk, bytes.size() - at);
    if (!Send(std::vector<uint8_t>(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n))))
      return false;
    if (at + n < bytes.size() && gap_us > 0) usleep(static_cast<useconds_t>(gap_us));
  }
  return true;
}

bool Conn::Read(int timeout_ms) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  // A timeout counts as success: true means the connection is still usable, not that bytes
  // arrived.
  if (r <= 0) return true;
  uint8_t buf[4096];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  // An orderly end (0) and a hard error such as a reset are both recorded as closed by the peer.
  if (n <= 0) {
    closed_by_peer_ = true;
    Close();
    return false;
  }
  cutter_.Append(buf, static_cast<size_t>(n));
  return true;
}

// ---- the menu application -------------------------------------------------------------------------

MenuApp::MenuApp(const MenuAppConfig& cfg) : cfg_(cfg) {
  Ports p = PortsFor(cfg.unit, resolve_offset(cfg.port_offset));
  pnl_port_ = cfg.pnl_port > 0 ? cfg.pnl_port : p.pnl;
  proc_port_ = cfg.proc_port > 0 ? cfg.proc_port : p.proc;
}

bool MenuApp::ConnectPanel(int timeout_ms) {
  // Taken before connecting, so a notice that arrives while the processor stream is still being
  // set up counts as new for WaitNotice.
  notices_at_connect_ = rx_.notices.size();
  return pnl_.Connect(cfg_.host, pnl_port_, timeout_ms);
}

bool MenuApp::ConnectProc(int timeout_ms) { return proc_.Connect(cfg_.host, proc_port_, timeout_ms); }

bool MenuApp::Connect(int timeout_ms) {
  // Each step gets the full timeout, so the whole call can take about three times as long. A
  // failure does not close the streams that were already opened.
  if (!ConnectPanel(timeout_ms) || !ConnectProc(timeout_ms) || !WaitNotice(timeout_ms, true)) return false;
  if (cfg_.expect_address != 0 && LastNotice() != cfg_.expect_address) {
    char msg[80];
    snprintf(msg, sizeof msg, "address notice %08x, expected %08x", LastNotice(), cfg_.expect_address);
    rx_.anomalies.push_back(msg);
    return false;
  }
  return true;
}

bool MenuApp::WaitNotice(int timeout_ms, bool since_connect) {
  size_t base = since_connect ? notices_at_connect_ : rx_.notices.size();
  return WaitFor([base](const MenuReceived& r) { return r.notices.size() > base; }, timeout_ms);
}

void MenuApp::Close() {
  pnl_.Close();
  proc_.Close();
}

void MenuApp::CloseStream(Stream s) { conn(s).Close(); }

bool MenuApp::SendRecords(const std::vector<Record>& records) { return pnl_.Send(BuildPnlFrame(records)); }

bool MenuApp::SendRecord(uint16_t command, const std::vector<uint8_t>& data) {
  return SendRecords({Record{command, data}});
}

bool MenuApp::SendGenMsg(uint16_t sub_type, uint16_t code, bool write, const std::vector<uint8_t>& params) {
  return SendRecords({GenMsgRecord(sub_type, code, write, params)});
}

bool MenuApp::SendPageSwitch(const std::string& text) {
  return SendRecord(CMD_PAGE_SWITCH, std::vector<uint8_t>(text.begin(), text.end()));
}

bool MenuApp::SendProc(uint8_t host, const std::vector<uint8_t>& packet) {
  return proc_.Send(BuildProcFrame(host, packet));
}

bool MenuApp::SendBytes(Stream s, const std::vector<uint8_t>& bytes) { return conn(s).Send(bytes); }

bool MenuApp::SendSplit(Stream s, const std::vector<uint8_t>& frame, size_t chunk, int gap_us) {
  return conn(s).SendSplit(frame, chunk, gap_us);
}

bool MenuApp::SendJoined(Stream s, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  return conn(s).Send(both);
}

bool MenuApp::SendBadCount(Stream s, uint16_t count, size_t body) { return conn(s).Send(BuildCountFrame(count, body)); }

// Faults are noted without discarding the frame: records parsed ahead of a malformed one are still
// sorted below, and an oversized count or a wrong protocol byte only adds an anomaly.
void MenuApp::DecodePanel(const std::vector<uint8_t>& body) {
  ++rx_.pnl_frames;
  std::vector<Record> recs;
  std::string err;
  uint8_t protocol = 0;
  if (body.size() > static_cast<size_t>(kMaxCount))
    rx_.anomalies.push_back("panel stream: count " + std::to_string(body.size()) + " above 1024");
  bool ok = ParsePnlBody(body.data(), body.size(), &recs, &err, &protocol);
  if (!ok) rx_.anomalies.push_back("panel stream: " + err + " [" + hex(body.data(), body.size()) + "]");
  if (body.size() >= 2 && protocol != kProtocolPip)
    rx_.anomalies.push_back("panel stream: protocol byte " + std::to_string(protocol));
  for (Record& r : recs) {
    if (IsFieldSummary(r)) {
      ++rx_.fields;
      rx_.last_summary = r.data[2];
      if (r.data[2] & 0x80) ++rx_.input_summaries;
    } else if (r.command == CMD_ADDRESS) {
      if (r.data.size() == 4)
        rx_.notices.push_back(GetBE32(r.data.data()));
      else
        rx_.anomalies.push_back("address notice with bc " + std::to_string(r.data.size() + 2));
    } else {
      rx_.records.push_back(std::move(r));
    }
  }
}

void MenuApp::DecodeProc(const std::vector<uint8_t>& body) {
  ++rx_.proc_frames;
  ProcFrame f;
  // Tested first because a bare count has no host byte to read. A count of 1 is different: it
  // gives a host with an empty packet.
  if (body.empty()) {
    f.bare = true;
  } else {
    f.host = body[0];
    f.packet.assign(body.begin() + 1, body.end());
    if (body.size() > static_cast<size_t>(kMaxCount))
      rx_.anomalies.push_back("processor stream: count " + std::to_string(body.size()) + " above 1024");
  }
  rx_.proc.push_back(std::move(f));
}

bool MenuApp::Pump(int timeout_ms) {
  if (!pnl_.Open() && !proc_.Open()) return false;
  pollfd p[2];
  Conn* c[2];
  int n = 0;
  for (Conn* x : {&pnl_, &proc_})
    if (x->Open()) {
      // Open streams are packed to the front, with p and c sharing an index, so a closed stream is
      // not polled.
      p[n] = pollfd{x->fd(), POLLIN, 0};
      c[n++] = x;
    }
  if (poll(p, static_cast<nfds_t>(n), timeout_ms) > 0) {
    for (int i = 0; i < n; ++i)
      if (p[i].revents) c[i]->Read(0);
  }
  // Frames are cut even when a read has just closed its stream, so a final burst is not lost.
  // Hence a false return can come with new entries in rx_, and waiting callers look once more
  // after it. All panel frames are decoded before processor frames, so rx_ does not show the order
  // between the two streams.
  std::vector<uint8_t> body;
  while (pnl_.cutter().Next(&body)) DecodePanel(body);
  while (proc_.cutter().Next(&body)) DecodeProc(body);
  return pnl_.Open() || proc_.Open();
}

void MenuApp::CatchUp() {
  // Bounded, for a panel that sends as fast as this reads: 256 reads of
  // up to 4 KB a stream.
  for (int i = 0; i < 256; ++i) {
    pollfd p[2];
    nfds_t n = 0;
    for (Conn* x : {&pnl_, &proc_})
      if (x->Open()) p[n++] = pollfd{x->fd(), POLLIN, 0};
    if (n == 0 || poll(p, n, 0) <= 0 || !Pump(0)) return;
  }
}

bool MenuApp::WaitFields(int n, int timeout_ms) {
  CatchUp();
  // Set after the catch-up, so backlog summaries do not shorten the wait: with 40 counted by then
  // and n of 3, it ends at 43.
  const int target = rx_.fields + n;
  return WaitFor([target](const MenuReceived& r) { return r.fields >= target; }, timeout_ms);
}

int MenuApp::WaitRecord(const std::function<bool(const Record&)>& match, int fields, int timeout_ms, size_t from) {
  // Fixed before CatchUp, unlike the field limit below: a matching record already waiting in the
  // backlog is found, while backlog summaries use up none of the allowed fields.
  size_t next = from == kNow ? rx_.records.size() : from;
  CatchUp();
  const int field_end = rx_.fields + fields;
  const long long end = now_ms() + timeout_ms;
  for (;;) {
    for (; next < rx_.records.size(); ++next)
      if (match(rx_.records[next])) return static_cast<int>(next);
    // Checked after the search, so a record decoded in the same Pump as the last allowed summary
    // still counts.
    if (rx_.fields >= field_end || now_ms() >= end) return -1;
    if (!Pump(10)) {
      for (; next < rx_.records.size(); ++next)
        if (match(rx_.records[next])) return static_cast<int>(next);
      return -1;
    }
  }
}

bool MenuApp::WaitGenMsg(uint16_t sub_type, uint16_t code, int fields, GenMsg* out, int timeout_ms, size_t from) {
  auto match = [sub_type, code](const Record& r) {
    GenMsg g;
    // The write flag is ignored on both sides, so asking for 0x8002 or 0x0002 accepts a read or a
    // write of code 2; the caller can tell them apart by the write member of the result.
    return r.command == sub_type && DecodeGenMsg(r, &g) && g.code == (code & ~WRITE_FLAG);
  };
  int i = WaitRecord(match, fields, timeout_ms, from);
  if (i < 0) return false;
  if (out) DecodeGenMsg(rx_.records[static_cast<size_t>(i)], out);
  return true;
}

int MenuApp::WaitProc(int host, int fields, int timeout_ms, size_t from) {
  size_t next = from == kNow ? rx_.proc.size() : from;
  CatchUp();
  const int field_end = rx_.fields + fields;
  const long long end = now_ms() + timeout_ms;
  for (;;) {
    for (; next < rx_.proc.size(); ++next)
      if (host < 0 || (!rx_.proc[next].bare && rx_.proc[next].host == host)) return static_cast<int>(next);
    if (rx_.fields >= field_end || now_ms() >= end) return -1;
    // When the streams close but bring new frames, the loop goes round to examine them; the next
    // Pump then adds nothing and ends the wait. A host of -1 also accepts a bare count, which a
    // specific host never matches.
    if (!Pump(10) && next >= rx_.proc.size()) return -1;
  }
}

// Indexes returned by earlier waits are void after this, as the lists start again from empty.
void MenuApp::ClearReceived() {
  int fields = rx_.fields;
  rx_ = MenuReceived();
  rx_.fields = fields;
  // Must follow the emptied notice list: a stale base of 2 would make WaitNotice hold out for
  // three new notices.
  notices_at_connect_ = 0;
}

// ---- the PIP converter ------------------------------------------------------------------------------

PipConverter::PipConverter(const PeerConfig& cfg) : cfg_(cfg) {
  port_ = cfg.port > 0 ? cfg.port : PortsFor(cfg.unit, resolve_offset(cfg.port_offset)).pip;
}

bool PipConverter::Connect(int timeout_ms) { return conn_.Connect(cfg_.host, port_, timeout_ms); }

bool PipConverter::SendRecords(const std::vector<Record>& records, uint8_t protocol) {
  return conn_.Send(BuildPnlFrame(records, protocol));
}

bool PipConverter::Pump(int timeout_ms) {
  bool open = conn_.Read(timeout_ms);
  std::vector<uint8_t> body;
  while (conn_.cutter().Next(&body)) {
    ++rx_.frames;
    std::string err;
    uint8_t protocol = 0;
    // Records go straight into the received list, so those ahead of a malformed one are kept. The
    // protocol byte is judged only for a body that parsed.
    if (!ParsePnlBody(body.data(), body.size(), &rx_.records, &err, &protocol))
      rx_.anomalies.push_back(err + " [" + hex(body.data(), body.size()) + "]");
    else if (protocol != kProtocolPip)
      rx_.anomalies.push_back("protocol byte " + std::to_string(protocol));
  }
  return open;
}

bool PipConverter::WaitClosed(int timeout_ms) {
  const long long end = now_ms() + timeout_ms;
  while (now_ms() < end)
    if (!Pump(10)) return conn_.ClosedByPeer();
  return false;
}

// ---- a GUI client ---------------------------------------------------------------------------------

GuiClient::GuiClient(const PeerConfig& cfg) : cfg_(cfg) {
  port_ = cfg.port > 0 ? cfg.port : PortsFor(cfg.unit, resolve_offset(cfg.port_offset)).gui;
}

bool GuiClient::Connect(int timeout_ms) {
  // The count covers one connection, so bytes seen on an earlier one do not carry over.
  stray_ = 0;
  return conn_.Connect(cfg_.host, port_, timeout_ms);
}

bool GuiClient::WaitClosed(int timeout_ms) {
  const long long end = now_ms() + timeout_ms;
  while (now_ms() < end) {
    bool open = conn_.Read(10);
    // Raw bytes are counted without cutting frames, then dropped; left in the cutter, they would
    // be counted again on each round.
    stray_ += static_cast<int>(conn_.cutter().Pending());
    conn_.cutter().Clear();
    if (!open) return conn_.ClosedByPeer();
  }
  return false;
}

// WaitClosed also returns false for a connection that was never open, so Open() is needed as well.
// A true result takes the full ms.
bool GuiClient::StaysOpen(int ms) { return !WaitClosed(ms) && conn_.Open(); }

}  // namespace menusim
