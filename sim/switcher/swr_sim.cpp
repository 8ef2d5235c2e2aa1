/*
 * Runs loopback TCP endpoints that exchange framed bytes with panels, one link record per unit and
 * panel. Step() counts a field, lets Poll() accept, connect and read, then sends on the links that
 * have both connections up. Received bytes pass from read_conn through parse, which cuts them into
 * frames, to number, which gives the frames the panel's field. Queued bytes leave through
 * send_frames and write_all, and what the socket does not take waits in the link's pending bytes.
 * The records outlive their sockets, so counters and queued output carry over a reconnect. Start()
 * has to run before a panel can connect.
 */
#include "switcher/swr_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/sysenv.h"

namespace {

// The stand-in's own view of the frame format.
constexpr size_t kHead = 4;
// Payload bytes that one field's 'p' and 'v' frames share on sending, and the largest payload
// accepted in a received 'p', 'v' or 'i' frame.
constexpr size_t kBudget = 1024;

// The length includes the header, so an empty 'p' frame has length 4 and the largest 1028. The
// lower bounds matter to parse: with a length of at least kHead, its payload size cannot go below
// zero and each frame moves it forward.
bool frame_ok(uint8_t type, size_t len) {
  if (type == 'V') return len >= 8 && len <= 1032;
  if (type == 'p' || type == 'v' || type == 'i') return len >= kHead && len <= kHead + kBudget;
  return false;
}

// Takes the payload size and writes the whole frame size, most significant byte first: 1,024
// payload bytes give 1028, sent as 04 04.
void put_header(std::vector<uint8_t>& out, uint8_t type, uint8_t flags, size_t payload) {
  const size_t len = payload + kHead;
  out.push_back(type);
  out.push_back(flags);
  out.push_back(static_cast<uint8_t>(len >> 8));
  out.push_back(static_cast<uint8_t>(len));
}

// Builds the address in host byte order, and sa() converts it: group 1, category 2, host 1 gives
// 0x7F010201.
uint32_t loop_addr(int group, int category, int host) {
  return 0x7F000000u | static_cast<uint32_t>(group) << 16 | static_cast<uint32_t>(category) << 8 |
         static_cast<uint32_t>(host);
}

sockaddr_in sa(uint32_t addr, int port) {
  sockaddr_in s{};
  s.sin_family = AF_INET;
  s.sin_addr.s_addr = htonl(addr);
  s.sin_port = htons(static_cast<uint16_t>(port));
  return s;
}

int64_t monotonic_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// A zero linger time makes close() drop unsent data and reset the connection. No TIME_WAIT state
// is left behind, so the fixed source port can be bound again for the next connect.
void abortive_close(int fd) {
  struct linger l = {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

}  // namespace

// The links are created here and never added or removed later, so the pointers that find() and
// Get() hand out stay valid as long as the object lives.
SwrSim::SwrSim(const SwrSimConfig& config) : cfg_(config) {
  if (!cfg_.clock_us) cfg_.clock_us = monotonic_us;
  base_ = cfg_.port_base >= 0 ? cfg_.port_base : Sys_Port(8000);
  for (int u : cfg_.units)
    for (int p : cfg_.panels) {
      Link l;
      l.unit = u;
      l.panel = p;
      links_.push_back(std::move(l));
    }
}

SwrSim::~SwrSim() {
  for (Link& l : links_) {
    close_own(l);
    close_acc(l);
  }
  for (auto& [u, fd] : listen_) close(fd);
}

bool SwrSim::Start() {
  for (int u : cfg_.units) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (cfg_.rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &cfg_.rcvbuf, sizeof cfg_.rcvbuf);
    sockaddr_in a = sa(loop_addr(cfg_.group, 2, u), base_ + 100 + 20 + u);
    // A failed socket() is caught here too: the option calls before it merely fail on -1.
    // Listeners opened for earlier units stay in listen_ and are closed by the destructor.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || listen(fd, 8) < 0) {
      fprintf(stderr, "swr_sim: unit %d: listen on port %d: %s\n", u, base_ + 120 + u, strerror(errno));
      if (fd >= 0) close(fd);
      return false;
    }
    listen_[u] = fd;
  }
  return true;
}

SwrSim::Link* SwrSim::find(int unit, int panel) {
  for (Link& l : links_)
    if (l.unit == unit && l.panel == panel) return &l;
  return nullptr;
}

const SwrSim::Link* SwrSim::Get(int unit, int panel) const { return const_cast<SwrSim*>(this)->find(unit, panel); }

// The same condition under which Step() sends: own connection established, not merely in progress,
// and the panel's connection accepted.
bool SwrSim::Connected(int unit, int panel) const {
  const Link* l = Get(unit, panel);
  return l && l->own >= 0 && !l->connecting && l->acc >= 0;
}

// Drops what belonged to the broken byte stream, the partial received frame and the unsent
// remainder, but keeps urgent bytes and packets still queued for the next connection. The retry
// waits: a close in field 100 with 60 reconnect fields allows the next attempt in field 160. Does
// nothing when already closed, so the retry time does not move.
void SwrSim::close_own(Link& l) {
  if (l.own < 0) return;
  abortive_close(l.own);
  l.own = -1;
  l.connecting = false;
  l.rx_own.clear();
  l.pending.clear();
  l.placed = false;
  l.next_attempt = field_ + static_cast<uint32_t>(cfg_.reconnect_fields);
}

void SwrSim::close_acc(Link& l) {
  if (l.acc < 0) return;
  abortive_close(l.acc);
  l.acc = -1;
  l.rx_acc.clear();
  // Losing either connection makes number() place the link afresh.
  l.placed = false;
}

void SwrSim::accept_all() {
  for (auto& [unit, lfd] : listen_) {
    for (;;) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      int fd = accept4(lfd, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) break;
      // A panel is known by its source port: base + 10 x 1 + panel.
      int x = ((static_cast<int>(ntohs(from.sin_port)) - base_) % 100 + 100) % 100;
      // The tens digit 1 marks a panel and the last digit is its number: with base 8000, source
      // port 8011 gives 11, so panel 1. Adding 100 before the second remainder keeps x from going
      // negative for a port below the base.
      Link* l = x / 10 == 1 ? find(unit, x % 10) : nullptr;
      if (!l || ntohl(from.sin_addr.s_addr) != 0x7F000001u) {
        abortive_close(fd);
        continue;
      }
      // A new connection replaces the old one. Closing first frees the old socket and drops its
      // partial frame, which must not be joined to the new stream. This close is not counted in
      // acc_closes.
      close_acc(*l);
      l->acc = fd;
      ++l->accepts;
    }
  }
}

void SwrSim::connect_all() {
  for (Link& l : links_) {
    if (l.own >= 0 && l.connecting) {
      struct pollfd p = {l.own, POLLOUT, 0};
      // Zero timeout: a connect still in progress is looked at again on the next pass, without
      // blocking the caller.
      if (poll(&p, 1, 0) <= 0) continue;
      int err = 0;
      socklen_t n = sizeof err;
      // A failed connect also makes the socket writable, so only SO_ERROR tells success from
      // failure.
      getsockopt(l.own, SOL_SOCKET, SO_ERROR, &err, &n);
      if (err) {
        close_own(l);
      } else {
        l.connecting = false;
        ++l.connects;
      }
      continue;
    }
    if (l.own >= 0 || field_ < l.next_attempt) continue;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // A unit's links all bind the same source address and port and differ only in their
    // destination, which needs the reuse options set before bind().
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (cfg_.rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &cfg_.rcvbuf, sizeof cfg_.rcvbuf);
    sockaddr_in src = sa(0x7F000001u, base_ + 20 + l.unit);
    sockaddr_in dst = sa(loop_addr(cfg_.group, 1, l.panel), base_ + 100 + 10 + l.panel);
    // Stored before bind() so that close_own can close the socket and set the retry time on either
    // failure below.
    l.own = fd;
    if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) < 0) {
      close_own(l);
      continue;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0) {
      ++l.connects;
    } else if (errno == EINPROGRESS) {
      l.connecting = true;
    } else {
      close_own(l);
    }
  }
}

// Takes the whole frames off the front of rx and leaves an incomplete tail for the next read. The
// headers go to frames, while the payloads are joined in received, with received_field holding one
// field number per byte, so the two vectors keep the same length.
void SwrSim::parse(Link& l, std::vector<uint8_t>& rx, bool own, int64_t now) {
  size_t pos = 0;
  while (rx.size() - pos >= kHead) {
    const uint8_t type = rx[pos], flags = rx[pos + 1];
    const size_t len = static_cast<size_t>(rx[pos + 2]) << 8 | rx[pos + 3];
    if (!frame_ok(type, len)) {
      ++l.bad_headers;
      l.bad_header_log.push_back(BadHeader{field_, own, l.frames.size(), {type, flags, rx[pos + 2], rx[pos + 3]}});
      // There is no search for the next header: everything buffered is dropped. The value goes out
      // once, as the flags of the next regular 'p' frame.
      l.status = 16;
      rx.clear();
      return;
    }
    if (rx.size() - pos < len) break;
    // The panel field is 0 only until number() runs at the end of the burst.
    l.frames.push_back(Frame{field_, type, flags, static_cast<uint16_t>(len), own, 0, now});
    l.received.insert(l.received.end(), rx.begin() + static_cast<long>(pos + kHead),
                      rx.begin() + static_cast<long>(pos + len));
    l.received_field.insert(l.received_field.end(), len - kHead, field_);
    pos += len;
  }
  rx.erase(rx.begin(), rx.begin() + static_cast<long>(pos));
}

// Numbers the frames read in one burst with the panel's field (see the
// header): counted on from the link's last 'p' frame, or, for the first
// burst of a link, placed against the panel's other links.
void SwrSim::number(Link& l, size_t from) {
  size_t ps = 0;
  for (size_t i = from; i < l.frames.size(); ++i) ps += l.frames[i].type == 'p';
  if (ps == 0 && !l.placed) return;  // nothing to place yet ('v' frames wait for their 'p')
  PanelClock& clock = clocks_[l.panel];
  if (!l.placed && ps > 0) {
    // The search stops at the burst's first frame and cannot come back empty, since ps is above 0.
    const Frame& last = *std::find_if(l.frames.rbegin(), l.frames.rend() - static_cast<long>(from),
                                      [](const Frame& f) { return f.type == 'p'; });
    const bool same = clock.field > 0 && last.at_us - clock.at_us < kSameFieldUs;
    // Set back by the burst's 'p' count, so that the loop below ends on the wanted field. With the
    // clock at 50 and three 'p' frames, the last 1 ms later, base is 47 and they become 48, 49 and
    // 50; at 5 ms they become 49, 50 and 51. A negative base, as for three frames on an unset
    // clock, becomes 0.
    const int64_t base = static_cast<int64_t>(same ? clock.field : clock.field + 1) - static_cast<int64_t>(ps);
    l.panel_field = static_cast<uint32_t>(std::max<int64_t>(base, 0));
    l.placed = true;
  }
  for (size_t i = from; i < l.frames.size(); ++i) {
    Frame& f = l.frames[i];
    if (f.type == 'p') {
      ++l.panel_field;
      // A link that lags behind must not pull the panel's clock back.
      if (l.panel_field >= clock.field) clock = PanelClock{l.panel_field, f.at_us};
    }
    f.panel_field = l.panel_field;
  }
}

// Reads until the socket is empty, so that number() sees the burst as a whole.
void SwrSim::read_conn(Link& l, bool own) {
  int& fd = own ? l.own : l.acc;
  if (fd < 0 || (own && l.connecting)) return;
  std::vector<uint8_t>& rx = own ? l.rx_own : l.rx_acc;
  uint8_t buf[4096];
  const size_t first = l.frames.size();
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      rx.insert(rx.end(), buf, buf + n);
      parse(l, rx, own, cfg_.clock_us());
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Has to come before the closes below, since they clear placed and the last frames would then
    // be numbered as a new link's.
    number(l, first);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Reached on an orderly close (n is 0) and on any other receive error; both count as closed by
    // the panel.
    if (own) {
      ++l.own_closes;
      close_own(l);
    } else {
      ++l.acc_closes;
      close_acc(l);
    }
    return;
  }
}

void SwrSim::read_all() {
  for (Link& l : links_) {
    // The bytes stay in the kernel's buffer, so the panel's sends back up once it fills. A close
    // by the panel is not noticed by reading either.
    if (l.stop_reading) continue;
    read_conn(l, true);
    read_conn(l, false);
  }
}

// True means sent or kept in pending, and the link is still open. False means that the link was
// closed, and the caller must stop using it for this field.
bool SwrSim::write_all(Link& l, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(l.own, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The panel is slow: keep the rest for the next field, in order.
      l.pending.insert(l.pending.end(), bytes.begin() + static_cast<long>(done), bytes.end());
      return true;
    }
    ++l.send_errors;
    ++l.own_closes;
    close_own(l);
    return false;
  }
  return true;
}

void SwrSim::send_frames(Link& l) {
  // Counts down only in fields with both connections up, because Step() does not call this
  // otherwise.
  if (l.silent > 0) {
    --l.silent;
    return;
  }
  if (!l.pending.empty()) {
    // These bytes may be the middle of a frame, so they go before anything new. They are moved out
    // first because write_all appends what it cannot send to pending.
    std::vector<uint8_t> rest;
    rest.swap(l.pending);
    if (!write_all(l, rest)) return;
  }
  std::vector<uint8_t> out;
  if (l.hold) {
    put_header(out, 'p', 0, 0);
    if (!write_all(l, out)) return;
    ++l.frames_sent;
    l.last_send_field = field_;
    return;
  }
  // Goes out once, as a bare header in front of the regular frames.
  if (l.illegal_length >= 0) {
    out.push_back('p');
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(l.illegal_length >> 8));
    out.push_back(static_cast<uint8_t>(l.illegal_length));
    l.illegal_length = -1;
  }
  // 'p': urgent bytes first.
  std::vector<uint8_t> urgent;
  while (!l.urgent.empty() && urgent.size() < kBudget) {
    urgent.push_back(l.urgent.front());
    l.urgent.pop_front();
  }
  put_header(out, 'p', l.status, urgent.size());
  // The status is reported in one frame only; a held or silent field does not reach this line and
  // leaves it set.
  l.status = 0;
  out.insert(out.end(), urgent.begin(), urgent.end());
  // 'v': whole packets in the rest of the budget.
  std::vector<uint8_t> normal;
  size_t room = kBudget - urgent.size();
  if (l.split_packet && !l.packets.empty()) {
    std::vector<uint8_t> pkt = std::move(l.packets.front());
    l.packets.pop_front();
    ++l.packets_out;
    // An 11-byte packet leaves 5 bytes in this 'v' frame, and the other 6 go to the head of the
    // urgent queue. This field's urgent bytes are already taken, so the 6 lead the next field's
    // 'p' payload.
    size_t half = std::min(pkt.size() / 2, room);
    normal.insert(normal.end(), pkt.begin(), pkt.begin() + static_cast<long>(half));
    l.urgent.insert(l.urgent.begin(), pkt.begin() + static_cast<long>(half), pkt.end());
    l.split_packet = false;
  }
  // Stops at the first packet that does not fit, so a shorter one behind it cannot overtake. With
  // 1,000 urgent bytes the room is 24: of packets of 20 and 10 bytes, the second waits.
  while (!l.packets.empty() && normal.size() + l.packets.front().size() <= room) {
    normal.insert(normal.end(), l.packets.front().begin(), l.packets.front().end());
    l.packets.pop_front();
    ++l.packets_out;
  }
  if (!normal.empty()) {
    put_header(out, 'v', 0, normal.size());
    out.insert(out.end(), normal.begin(), normal.end());
  }
  if (l.split_frame) {
    l.split_frame = false;
    size_t half = out.size() / 2 + 1;  // inside the first frame's header or payload
    std::vector<uint8_t> first(out.begin(), out.begin() + static_cast<long>(half));
    if (!write_all(l, first)) return;
    // Appended after whatever write_all has just kept, so the stream stays in order. With an empty
    // 'p' frame alone, 3 header bytes go now and the fourth in the next field.
    l.pending.insert(l.pending.end(), out.begin() + static_cast<long>(half), out.end());
  } else if (!write_all(l, out)) {
    return;
  }
  ++l.frames_sent;
  l.last_send_field = field_;
}

void SwrSim::Poll() {
  accept_all();
  connect_all();
  read_all();
}

void SwrSim::Step() {
  // Counted before reading, so frames read here carry the same field number as the frames sent in
  // answer.
  ++field_;
  Poll();
  for (Link& l : links_)
    if (l.own >= 0 && !l.connecting && l.acc >= 0) send_frames(l);
}

void SwrSim::QueueUrgent(int unit, int panel, const std::vector<uint8_t>& bytes) {
  if (Link* l = find(unit, panel)) l->urgent.insert(l->urgent.end(), bytes.begin(), bytes.end());
}

void SwrSim::QueuePacket(int unit, int panel, const std::vector<uint8_t>& packet) {
  // A packet above a frame's payload would never fit and hold up every later one.
  if (packet.size() > kBudget) {
    fprintf(stderr, "swr_sim: unit %d panel %d: packet of %zu bytes dropped: a frame holds 1,024\n", unit, panel,
            packet.size());
    return;
  }
  if (Link* l = find(unit, panel)) l->packets.push_back(packet);
}

void SwrSim::GoSilent(int unit, int panel, int fields) {
  if (Link* l = find(unit, panel)) l->silent = fields;
}

void SwrSim::HoldAnswers(int unit, int panel, bool hold) {
  if (Link* l = find(unit, panel)) l->hold = hold;
}

// Does not count as a close by the panel; connect_all opens the connection again after the
// reconnect delay.
void SwrSim::CloseOwn(int unit, int panel) {
  if (Link* l = find(unit, panel)) close_own(*l);
}

void SwrSim::CloseAccepted(int unit, int panel) {
  if (Link* l = find(unit, panel)) close_acc(*l);
}

void SwrSim::SendIllegalHeader(int unit, int panel, int length) {
  // The mask also keeps the value from being negative, which would mean that none is wanted: -1 is
  // sent as FF FF.
  if (Link* l = find(unit, panel)) l->illegal_length = length & 0xFFFF;
}

void SwrSim::SplitNextPacket(int unit, int panel) {
  if (Link* l = find(unit, panel)) l->split_packet = true;
}

void SwrSim::SplitNextFrame(int unit, int panel) {
  if (Link* l = find(unit, panel)) l->split_frame = true;
}

void SwrSim::StopReading(int unit, int panel, bool stop) {
  if (Link* l = find(unit, panel)) l->stop_reading = stop;
}

std::string SwrSim_Describe(const SwrSim::Link& l) {
  char text[256];
  snprintf(text, sizeof text,
           "unit %d panel %d: own %s, panel's %s; frames sent %u, received %zu (%zu bytes), bad headers %d, "
           "closes %d/%d, connects %d, accepts %d",
           l.unit, l.panel, l.own < 0 ? "closed" : l.connecting ? "connecting" : "open", l.acc < 0 ? "closed" : "open",
           l.frames_sent, l.frames.size(), l.received.size(), l.bad_headers, l.own_closes, l.acc_closes, l.connects,
           l.accepts);
  return text;
}
