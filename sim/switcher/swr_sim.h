// Stand-in for the switcher units' link processes, link layer only.
//
// One endpoint per switcher unit, on the loopback port rules of the
// processor link: unit u (address 127.G.2.u, X = 20 + u) listens on
// base + 100 + X and opens its own connection to each panel p (127.G.1.p,
// X = 10 + p, port base + 100 + X) from the source 127.0.0.1:base + X.
// A panel's connection is known by its source port.  Both connections are
// kept open; frames go out on the stand-in's own connection (its address
// is the larger one): one 'p' frame per field, plus a 'v' frame with the
// queued whole packets, at most 1,024 payload bytes per field.  Every
// received payload byte is recorded with the field it arrived in.
//
// The panel's field.  A panel sends one 'p' frame per field to every
// switcher unit it is linked to, all in one pass, so the 'p' frames of a
// link count the panel's fields from the link's start.  Every frame is
// numbered with the panel's field (Frame::panel_field, the same number on
// every unit link of one panel for the frames of one panel field): a
// link's frames count on from its first, and that first burst is placed
// against the panel's other links: its last 'p' frame belongs to the
// field of the latest 'p' frame read on another link of the panel when
// that arrived less than kSameFieldUs before it, else to the next field.
// A link that closes is placed again when it comes back.  Arrival times
// come from SwrSimConfig::clock_us (the monotonic clock when unset), so
// that a test can run the panel's fields on its own clock.
//
// The stand-in has its own frame code on purpose: it shares nothing with
// the panel's parser or byte-order code but the frame-type letters.
//
// Single-threaded: the owner calls Step() once per field and Poll() while
// it waits for something.
//
// The packets on top of this layer are SwrPackets (swr_packets.h): read
// answers, checks, and the ME lever state that the panel's lever commands
// write and read (position write A8, position read 28, direction write
// 94), with a record of every lever command (SwrPackets::LeverEvents).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct SwrSimConfig {
  std::vector<int> units{1, 2};
  std::vector<int> panels{1};
  int group = 1;
  int port_base = -1;         // -1: the product base 8000 moved by the port offset
  int reconnect_fields = 60;  // about once a second
  int rcvbuf = 0;             // receive buffer of every socket (0: system default)
  std::function<int64_t()> clock_us;  // arrival time of a read, microseconds (unset: monotonic)
};

class SwrSim {
 public:
  struct Frame {
    uint32_t field;
    uint8_t type;
    uint8_t flags;
    uint16_t length;
    bool on_own;           // arrived on the stand-in's own connection
    uint32_t panel_field;  // the panel's field (see above); 'v' frames: their 'p' frame's
    int64_t at_us;         // arrival time (SwrSimConfig::clock_us), microseconds
  };
  static constexpr int64_t kSameFieldUs = 4000;
  // A frame header outside the type and length rules; the bytes read with
  // it were dropped, as the panel's link drops them.
  struct BadHeader {
    uint32_t field;
    bool on_own;
    size_t frames;  // frames accepted on the link before it
    uint8_t head[4];
  };
  struct Link {
    int unit = 0, panel = 0;
    int own = -1;              // the connection the stand-in opened
    bool connecting = false;   // own connect in progress
    int acc = -1;              // the connection the panel opened
    uint32_t next_attempt = 0; // field of the next connect attempt
    std::vector<uint8_t> rx_own, rx_acc;
    std::deque<uint8_t> urgent;
    std::deque<std::vector<uint8_t>> packets;
    std::vector<uint8_t> pending;  // second half of a split frame write
    int silent = 0;
    bool hold = false;  // HoldAnswers: empty 'p' frames only
    bool stop_reading = false;
    bool split_packet = false;
    bool split_frame = false;
    int illegal_length = -1;  // next field: an illegal 'p' header with this length
    uint8_t status = 0;       // flags of the next 'p' frame
    // observations
    std::vector<uint8_t> received;
    std::vector<uint32_t> received_field;
    std::vector<Frame> frames;
    int bad_headers = 0;
    std::vector<BadHeader> bad_header_log;
    int own_closes = 0;  // the panel closed or reset the stand-in's connection
    int acc_closes = 0;
    int accepts = 0;
    int connects = 0;
    uint32_t frames_sent = 0;
    uint64_t packets_out = 0;  // whole or split packets taken from `packets` into frames
    uint32_t last_send_field = 0;
    int send_errors = 0;
    // the panel's field of the link's last 'p' frame; placed: counted on from it
    bool placed = false;
    uint32_t panel_field = 0;
  };

  explicit SwrSim(const SwrSimConfig& config);
  ~SwrSim();
  SwrSim(const SwrSim&) = delete;
  SwrSim& operator=(const SwrSim&) = delete;

  // Opens the listening sockets; false (and a line on stderr) on failure.
  bool Start();
  // One field: accept, connect, read, then send this field's frames.
  void Step();
  // Accept, connect and read without sending or counting a field.
  void Poll();
  uint32_t Field() const { return field_; }
  int PortBase() const { return base_; }

  // Output, queued for the following fields (a packet above 1,024 bytes
  // is dropped with a line on stderr).
  void QueueUrgent(int unit, int panel, const std::vector<uint8_t>& bytes);
  void QueuePacket(int unit, int panel, const std::vector<uint8_t>& packet);

  // Fault switches.
  void GoSilent(int unit, int panel, int fields);
  // While held, each field's frame is an empty 'p' frame (the link stays
  // alive); urgent bytes, status flags and packets wait, in order, until
  // the hold is let go.
  void HoldAnswers(int unit, int panel, bool hold);
  void CloseOwn(int unit, int panel);
  void CloseAccepted(int unit, int panel);
  void SendIllegalHeader(int unit, int panel, int length = 3);
  void SplitNextPacket(int unit, int panel);
  void SplitNextFrame(int unit, int panel);
  void StopReading(int unit, int panel, bool stop);

  bool Connected(int unit, int panel) const;
  const Link* Get(int unit, int panel) const;

 private:
  Link* find(int unit, int panel);
  void accept_all();
  void connect_all();
  void read_all();
  void read_conn(Link& l, bool own);
  void parse(Link& l, std::vector<uint8_t>& rx, bool own, int64_t now_us);
  void number(Link& l, size_t from);
  void close_own(Link& l);
  void close_acc(Link& l);
  void send_frames(Link& l);
  bool write_all(Link& l, const std::vector<uint8_t>& bytes);

  SwrSimConfig cfg_;
  int base_;
  uint32_t field_ = 0;
  std::map<int, int> listen_;  // unit -> listening socket
  std::vector<Link> links_;
  // Per panel: the panel's field and arrival time of the latest 'p' frame read.
  struct PanelClock {
    uint32_t field = 0;
    int64_t at_us = 0;
  };
  std::map<int, PanelClock> clocks_;
};

// Text summary of one link (for the executable and test failure output).
std::string SwrSim_Describe(const SwrSim::Link& l);
