// The menu link stand-ins against hand-written bytes of the link's frame
// and record layouts, and over loopback against tiny fake servers that
// live in this test (not the panel's code).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "menu_sim.h"

using namespace menusim;
using Bytes = std::vector<uint8_t>;

namespace {

// The bytes are the string's characters alone, with no terminating zero, so "ABCD" adds exactly
// four bytes to a record.
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The first argument is taken by value, so the caller's vector stays unchanged and calls can be
// nested to join several pieces in order.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- golden bytes of the builders -------------------------------------------------------

TEST(MenuSimCodec, BuildersGiveTheLinkBytes) {
  struct Case {
    const char* name;
    Bytes got, want;
  };
  // Multi-byte numbers in these frames are big-endian. A panel frame opens with a count of the
  // bytes after it, then a zero and the protocol byte, then records, each with its own length that
  // covers command and data. For "ABCD" the record length is 2 + 4 = 6 and the frame count is 2 +
  // 2 + 6 = 10. Processor and GUI frames carry one byte before the packet instead, so three packet
  // bytes give a count of 4.
  const Case cases[] = {
      {"page switch ABCD", BuildPnlFrame({{CMD_PAGE_SWITCH, Str("ABCD")}}),
       {0x00, 0x0A, 0x00, 0x04, 0x00, 0x06, 0x00, 0x05, 'A', 'B', 'C', 'D'}},
      {"PIP record 5 PAG", BuildPnlFrame({{CMD_PAGE_SWITCH, Str("PAG")}}),
       {0x00, 0x09, 0x00, 0x04, 0x00, 0x05, 0x00, 0x05, 'P', 'A', 'G'}},
      {"processor host 5", BuildProcFrame(5, {0x03, 0x01, 0x02}), {0x00, 0x04, 0x05, 0x03, 0x01, 0x02}},
      {"GUI, ignored byte", BuildGuiFrame({0x03, 0x01, 0x02}, 0x77), {0x00, 0x04, 0x77, 0x03, 0x01, 0x02}},
      {"general write 10/0x9035", BuildPnlFrame({GenMsgRecord(10, 0x9035, true, {0x01, 0x02})}),
       {0x00, 0x0A, 0x00, 0x04, 0x00, 0x06, 0x00, 0x0A, 0x90, 0x35, 0x01, 0x02}},
      {"general read clears bit 15", BuildPnlFrame({GenMsgRecord(11, 0x8002, false, {0x01})}),
       {0x00, 0x09, 0x00, 0x04, 0x00, 0x05, 0x00, 0x0B, 0x00, 0x02, 0x01}},
      {"two records", BuildPnlFrame({{CMD_PAGE_SWITCH, Str("A")}, {CMD_TIMELINE, {0x07}}}),
       {0x00, 0x0C, 0x00, 0x04, 0x00, 0x03, 0x00, 0x05, 'A', 0x00, 0x03, 0x10, 0x00, 0x07}},
      {"protocol byte 3", BuildPnlFrame({{CMD_TIMELINE, {}}}, 3), {0x00, 0x06, 0x00, 0x03, 0x00, 0x02, 0x10, 0x00}},
      {"count 0", BuildCountFrame(0, 0), {0x00, 0x00}},
      {"count 1,025", BuildCountFrame(1025, 2), {0x04, 0x01, 0x00, 0x00}},
      {"count 0x8001", BuildCountFrame(0x8001, 1), {0x80, 0x01, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(MenuSimCodec, PortsMoveWithTheOffset) {
  Ports p = PortsFor(1, 0);
  EXPECT_EQ(p.proc, 9802);
  EXPECT_EQ(p.pnl, 9803);
  EXPECT_EQ(p.pip, 9601);
  EXPECT_EQ(p.gui, 9941);
  // The expected values move by two per unit for the processor and panel ports and by one for the
  // PIP and GUI ports, with the offset added to each. For unit 4, 9802 + 3 * 2 + 1000 = 10808,
  // while 9601 + 3 + 1000 = 10604.
  p = PortsFor(4, 1000);
  EXPECT_EQ(p.proc, 10808);
  EXPECT_EQ(p.pnl, 10809);
  EXPECT_EQ(p.pip, 10604);
  EXPECT_EQ(p.gui, 10944);
  EXPECT_EQ(PortsFor(0x104, 0).gui, 9944);  // the unit's low byte only
}

// ---- the decoders on what the panel sends ------------------------------------------------------

TEST(MenuSimCodec, PanelBodiesWalkToRecords) {
  struct Case {
    const char* name;
    Bytes body;
    bool ok;
    // Records decoded before a fault are still expected, so want can hold entries when ok is
    // false. In the stray byte row the timeline record of length 2 is complete, then a single EE
    // remains, which is too short for another length field: the parse fails but that record is
    // kept.
    std::vector<Record> want;
  };
  const Bytes ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Bodies start after the frame count, so the first two bytes are the zero and the protocol byte.
  // A body of just that header is valid and gives no records, while an empty body is an error.
  const Case cases[] = {
      {"address notice", {0x00, 0x04, 0x00, 0x06, 0x00, 0x09, 0x7F, 0x01, 0x01, 0x01}, true,
       {{CMD_ADDRESS, {0x7F, 0x01, 0x01, 0x01}}}},
      {"error low 16 bits", {0x00, 0x04, 0x00, 0x04, 0x00, 0x07, 0x23, 0x45}, true, {{CMD_ERROR, {0x23, 0x45}}}},
      {"timeline 10 bytes", Cat({0x00, 0x04, 0x00, 0x0C, 0x10, 0x00}, ten), true, {{CMD_TIMELINE, ten}}},
      {"generic 0x000B", {0x00, 0x04, 0x00, 0x05, 0x00, 0x0B, 0xA, 0xB, 0xC}, true, {{0x000B, {0xA, 0xB, 0xC}}}},
      {"two records",
       {0x00, 0x04, 0x00, 0x03, 0x00, 0x05, 'X', 0x00, 0x04, 0x00, 0x07, 0x00, 0x01},
       true,
       {{CMD_PAGE_SWITCH, {'X'}}, {CMD_ERROR, {0x00, 0x01}}}},
      {"bc past the end", {0x00, 0x04, 0x00, 0x06, 0x00, 0x05, 'A'}, false, {}},
      {"bc past the end after a record",
       {0x00, 0x04, 0x00, 0x02, 0x00, 0x05, 0x00, 0x09, 0x00, 0x07},
       false,
       {{CMD_PAGE_SWITCH, {}}}},
      {"stray trailing byte", {0x00, 0x04, 0x00, 0x02, 0x10, 0x00, 0xEE}, false, {{CMD_TIMELINE, {}}}},
      {"bc 1", {0x00, 0x04, 0x00, 0x01, 0x00}, false, {}},
      {"first byte not 0", {0x01, 0x04, 0x00, 0x02, 0x00, 0x05}, false, {}},
      {"empty body", {}, false, {}},
      {"header only", {0x00, 0x04}, true, {}},
  };
  for (const Case& c : cases) {
    // Both outputs are new for each row, so nothing decoded or reported for an earlier row can
    // satisfy a later one.
    std::vector<Record> got;
    std::string err;
    EXPECT_EQ(ParsePnlBody(c.body.data(), c.body.size(), &got, &err), c.ok) << c.name << ": " << err;
    // The error text must agree with the result: empty on success, filled on failure.
    EXPECT_EQ(c.ok, err.empty()) << c.name;
    // The sizes have to match before the loop below indexes both vectors, so a mismatch ends the
    // test here.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].command, c.want[i].command) << c.name << " #" << i;
      EXPECT_EQ(got[i].data, c.want[i].data) << c.name << " #" << i;
    }
  }
}

TEST(MenuSimCodec, GeneralMessageHeaderAndFieldSummary) {
  GenMsg g;
  // The top bit of the first data word is the write flag and the other 15 bits are the code:
  // 0x8002 is a write of code 0x0002. The bytes after that word are the parameters.
  ASSERT_TRUE(DecodeGenMsg({11, {0x80, 0x02, 0x01, 0x01}}, &g));
  EXPECT_EQ(g.sub_type, 11);
  EXPECT_EQ(g.code, 0x0002);
  EXPECT_TRUE(g.write);
  EXPECT_EQ(g.params, (Bytes{0x01, 0x01}));
  // The same g is decoded into again, so the empty parameter check also shows that the two bytes
  // of the previous message are gone.
  ASSERT_TRUE(DecodeGenMsg({10, {0x10, 0x35}}, &g));
  EXPECT_EQ(g.code, 0x1035);
  EXPECT_FALSE(g.write);
  EXPECT_TRUE(g.params.empty());
  // One data byte cannot hold the two-byte code word, so decoding has to fail.
  EXPECT_FALSE(DecodeGenMsg({10, {0x90}}, &g));

  struct Case {
    Record r;
    bool summary;
  };
  // A summary is sub-type 11 with the word 0x8000 and exactly one further byte, whose value does
  // not matter: 0x81 and 0x00 both count. The last two rows have no such byte and one too many.
  const Case cases[] = {
      {{11, {0x80, 0x00, 0x81}}, true},  {{11, {0x80, 0x00, 0x00}}, true},
      {{10, {0x80, 0x00, 0x01}}, false},  // another sub-type
      {{11, {0x80, 0x02, 0x01}}, false},  // another code
      {{11, {0x80, 0x00}}, false},        {{11, {0x80, 0x00, 0x01, 0x02}}, false},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    EXPECT_EQ(IsFieldSummary(cases[i].r), cases[i].summary) << "row " << i;
}

TEST(MenuSimCodec, NestedBlockIsLittleEndian) {
  // A batch frame of code 0xF000 holding the block of value 0x1234 and
  // the two bytes AA BB: block {08 00, 00 04, 04 00, 34 12, AA BB}.
  const Bytes body{0x00, 0x04, 0x00, 0x0C, 0xF0, 0x00, 0x08, 0x00, 0x00, 0x04, 0x04, 0x00, 0x34, 0x12, 0xAA, 0xBB};
  // The outer record is still big-endian: its length 0x000C is 12, two command bytes plus the ten
  // bytes of the block. Only the block inside uses the other byte order.
  std::vector<Record> recs;
  std::string err;
  ASSERT_TRUE(ParsePnlBody(body.data(), body.size(), &recs, &err)) << err;
  ASSERT_EQ(recs.size(), 1u);
  uint16_t value = 0;
  Bytes data;
  ASSERT_TRUE(DecodeNested(recs[0], &value, &data));
  // The first block length, 08 00, counts the eight bytes after it, and 04 00 counts the value and
  // the data together, 2 + 2. The value bytes 34 12 therefore read as 0x1234.
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(data, (Bytes{0xAA, 0xBB}));

  struct Case {
    const char* name;
    Record r;
  };
  // Each row has one reason to be refused. Read as little-endian, 00 08 would be 2048; a length of
  // 9 stands before only eight bytes; the short block ends in the middle of its value. The last
  // block is well formed, with value 0x1234 and no data, so only its command can be the cause.
  const Case bad[] = {
      {"big-endian lengths", {CMD_NESTED, {0x00, 0x08, 0x00, 0x04, 0x00, 0x04, 0x12, 0x34, 0xAA, 0xBB}}},
      {"length disagrees", {CMD_NESTED, {0x09, 0x00, 0x00, 0x04, 0x04, 0x00, 0x34, 0x12, 0xAA, 0xBB}}},
      {"short", {CMD_NESTED, {0x06, 0x00, 0x00, 0x04, 0x02, 0x00, 0x34}}},
      {"another command", {CMD_BATCH, {0x06, 0x00, 0x00, 0x04, 0x02, 0x00, 0x34, 0x12}}},
  };
  for (const Case& c : bad) EXPECT_FALSE(DecodeNested(c.r, &value, &data)) << c.name;
}

TEST(MenuSimCodec, CutterReassemblesSplitAndJoinedFrames) {
  const Bytes a = BuildPnlFrame({{CMD_PAGE_SWITCH, Str("ABCD")}});
  const Bytes b = BuildProcFrame(5, {1, 2, 3});
  const Bytes stream = Cat(Cat(a, b), BuildCountFrame(0, 0));
  FrameCutter c;
  std::vector<Bytes> got;
  Bytes body;
  for (uint8_t byte : stream) {  // one byte at a time
    c.Append(&byte, 1);
    while (c.Next(&body)) got.push_back(body);
  }
  ASSERT_EQ(got.size(), 3u);
  // Next hands out the body without the two count bytes, hence the comparison from offset 2.
  EXPECT_EQ(got[0], Bytes(a.begin() + 2, a.end()));
  EXPECT_EQ(got[1], Bytes(b.begin() + 2, b.end()));
  EXPECT_TRUE(got[2].empty());  // the bare count 0
  EXPECT_EQ(c.Pending(), 0u);

  FrameCutter joined;  // all in one append, and a partial third
  // The third frame announces five bytes but brings only one. Next must refuse it and keep it
  // whole, so the pending size is 3: the two count bytes and the one body byte.
  const Bytes partial = Cat(Cat(a, b), {0x00, 0x05, 0x01});
  joined.Append(partial.data(), partial.size());
  ASSERT_TRUE(joined.Next(&body));
  ASSERT_TRUE(joined.Next(&body));
  EXPECT_FALSE(joined.Next(&body));
  EXPECT_EQ(joined.Pending(), 3u);
}

// ---- loopback: tiny fake servers ------------------------------------------------------------------

int Listen() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // The system fills in the port it chose at bind, in network byte order, which is why it is
  // converted on return.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

int AcceptWithin(int lfd, int ms) {
  pollfd p{lfd, POLLIN, 0};
  // Polling first keeps accept from blocking when nobody connects. A timeout and a poll error both
  // give -1, so callers that wait in short steps can check their stop flag in between.
  if (poll(&p, 1, ms) <= 0) return -1;
  return accept(lfd, nullptr, nullptr);
}

// One send may take only part of the buffer, so the rest is sent again from where it stopped.
// MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a signal that would
// end the test program. An error is not reported; the caller notices it by what fails to arrive.
void SendAll(int fd, const Bytes& b) {
  size_t done = 0;
  while (done < b.size()) {
    ssize_t n = send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads until `n` bytes are held or the peer closes; the bytes read.
Bytes ReadN(int fd, size_t n, int ms = 10000) {
  Bytes out;
  uint8_t buf[2048];
  // Each pass counts as 10 ms whether it waited or read something at once, so the time is an upper
  // bound on idle waiting and not an exact clock.
  for (int t = 0; out.size() < n && t < ms; t += 10) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    // No more than the missing bytes are taken, so whatever follows stays in the socket for the
    // next ReadN. The PIP test reads two frames one after the other this way.
    ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

// The panel side of the two menu streams, as small as the tests need:
// accepts the panel stream, then the processor stream, sends the address
// notice (base + number of the pair), then a field summary every 2 ms and
// whatever the test queues.  A read of operation code 0x0002 on the panel
// stream is answered with 0x8002 {slot, 1} two fields later.
class FakeMenuLink {
 public:
  // Both listeners are open before the thread starts, so the ports are valid once the constructor
  // returns and a client may connect before the thread reaches accept.
  explicit FakeMenuLink(uint32_t address) : address_(address) {
    lpnl_ = Listen();
    lproc_ = Listen();
    th_ = std::thread([this] { Run(); });
  }
  ~FakeMenuLink() {
    // The thread still uses the listeners until it is joined, so they are closed only afterwards.
    // Its waits are short, so it sees the flag soon.
    stop_ = true;
    th_.join();
    close(lpnl_);
    close(lproc_);
  }
  int pnl_port() const { return PortOf(lpnl_); }
  int proc_port() const { return PortOf(lproc_); }
  // The bytes are appended to what is already waiting and go out in the next pass of Serve. If no
  // pair is connected yet, they wait for one.
  void Queue(bool panel, const Bytes& b) {
    std::lock_guard<std::mutex> lk(mu_);
    (panel ? out_pnl_ : out_proc_) = Cat(panel ? out_pnl_ : out_proc_, b);
  }
  // Waits until `n` bytes arrived on a stream of the current pair.
  Bytes Received(bool panel, size_t n) {
    // Nothing is consumed: each call returns a copy from the first byte held, which can be longer
    // than n. After ten seconds it returns what there is, so the caller's comparison fails and
    // shows the bytes.
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait_for(lk, std::chrono::seconds(10), [&] { return (panel ? in_pnl_ : in_proc_).size() >= n; });
    return panel ? in_pnl_ : in_proc_;
  }
  bool WaitPeerGone(int pairs_done) {
    // The count of finished pairs is cumulative and grows only when Serve ends, so the second
    // disconnect of a test is awaited with 2. The result is false after ten seconds.
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return gone_ >= pairs_done; });
  }
  void Clear() {
    std::lock_guard<std::mutex> lk(mu_);
    in_pnl_.clear();
    in_proc_.clear();
  }

 private:
  void Run() {
    // Pairs are served strictly one after another. A client that connects while an earlier pair is
    // still open waits in the backlog and gets no notice until both earlier streams have ended.
    for (uint32_t pair = 0; !stop_; ++pair) {
      int pnl = -1, proc = -1;
      while (!stop_ && pnl < 0) pnl = AcceptWithin(lpnl_, 10);
      while (!stop_ && proc < 0) proc = AcceptWithin(lproc_, 10);
      // Stopping can fall between the two accepts, so either socket may be open here and each is
      // checked before it is closed.
      if (stop_) {
        if (pnl >= 0) close(pnl);
        if (proc >= 0) close(proc);
        return;
      }
      Bytes notice;
      // The pair number makes each connection's notice distinct: with base 0x7F010101 the second
      // pair gets 0x7F010102.
      PutBE32(notice, address_ + pair);
      SendAll(pnl, BuildPnlFrame({{CMD_ADDRESS, notice}}));  // frame of record 9
      Serve(pnl, proc);
      close(pnl);
      close(proc);
    }
  }
  // Each pass of the loop is one field: summary, answer if one is due, queued bytes, then a short
  // wait for input. It goes on while at least one stream is open, so closing one of the two does
  // not finish the pair.
  void Serve(int pnl, int proc) {
    FrameCutter cut;
    // Passes left before the answer is sent; -1 means that no answer is owed.
    int answer_in = -1;
    uint8_t slot = 0;
    bool pnl_open = true, proc_open = true;
    for (uint32_t field = 0; !stop_ && (pnl_open || proc_open); ++field) {
      Bytes sum{0x80, 0x00, static_cast<uint8_t>(field & 1)};
      if (pnl_open) SendAll(pnl, BuildPnlFrame({{SUB_OPERATION, sum}}));
      // The decrement happens after the comparison. A read sets the counter to 2, the next two
      // passes take it to 1 and 0, and the pass after them sends the answer and leaves it at -1,
      // so one read gives one answer.
      if (answer_in >= 0 && answer_in-- == 0 && pnl_open)
        SendAll(pnl, BuildPnlFrame({GenMsgRecord(SUB_OPERATION, 0x8002, true, {slot, 1})}));
      Bytes op, oc;
      {
        std::lock_guard<std::mutex> lk(mu_);
        // The queues are emptied under the lock but sent after it is released, so a slow send does
        // not hold up the test thread. Bytes taken for a stream that has already closed are
        // dropped.
        op.swap(out_pnl_);
        oc.swap(out_proc_);
      }
      if (pnl_open && !op.empty()) SendAll(pnl, op);
      if (proc_open && !oc.empty()) SendAll(proc, oc);
      // Poll skips an entry with a negative descriptor and reports no events for it, so a closed
      // stream is not read again while the other one is still served.
      pollfd p[2] = {{pnl_open ? pnl : -1, POLLIN, 0}, {proc_open ? proc : -1, POLLIN, 0}};
      // This timeout sets the pace of the fields. Input ends the wait early, so fields can follow
      // each other faster while the client is sending.
      poll(p, 2, 2);
      for (int i = 0; i < 2; ++i) {
        // Any event leads to a read, hang-up and error included, because recv is what tells data
        // from the end of the stream.
        if (!p[i].revents) continue;
        uint8_t buf[2048];
        ssize_t n = recv(i == 0 ? pnl : proc, buf, sizeof buf, 0);
        std::lock_guard<std::mutex> lk(mu_);
        if (n <= 0) {
          (i == 0 ? pnl_open : proc_open) = false;
          continue;
        }
        Bytes& in = i == 0 ? in_pnl_ : in_proc_;
        in.insert(in.end(), buf, buf + n);
        // Only the panel stream is searched for requests. The cutter lives outside the loop, so a
        // frame that arrives in pieces is completed by a later read.
        if (i == 0) {
          cut.Append(buf, static_cast<size_t>(n));
          Bytes body;
          std::vector<Record> recs;
          std::string err;
          while (cut.Next(&body)) ParsePnlBody(body.data(), body.size(), &recs, &err);
          // A code word of exactly 0x0002 has the write bit clear, so writes of the same code get
          // no answer. The size check guarantees that the slot byte exists. Another read during
          // the countdown replaces the slot and starts the count again.
          for (const Record& r : recs)
            if (r.command == SUB_OPERATION && r.data.size() >= 3 && GetBE16(r.data.data()) == 0x0002) {
              slot = r.data[2];
              answer_in = 2;
            }
        }
      }
      // Waiting threads are woken after every pass, even when nothing came in; they check their
      // own condition again under the lock.
      cv_.notify_all();
    }
    std::lock_guard<std::mutex> lk(mu_);
    ++gone_;
    cv_.notify_all();
  }

  uint32_t address_;
  int lpnl_ = -1, lproc_ = -1;
  std::atomic<bool> stop_{false};
  // Guards the four byte buffers and gone_, which the test thread and the serving thread share.
  // The stop flag is atomic because it is read without this lock.
  std::mutex mu_;
  std::condition_variable cv_;
  Bytes out_pnl_, out_proc_, in_pnl_, in_proc_;
  int gone_ = 0;
  std::thread th_;
};

MenuAppConfig ConfigFor(const FakeMenuLink& f) {
  MenuAppConfig c;
  c.pnl_port = f.pnl_port();
  c.proc_port = f.proc_port();
  return c;
}

TEST(MenuSimLoopback, ConnectsReadsNoticeAndSendsExactFrames) {
  FakeMenuLink link(0x7F010101);
  MenuApp app(ConfigFor(link));
  ASSERT_TRUE(app.Connect());
  // The notice is already recorded when Connect returns, so no extra wait is needed before reading
  // it.
  ASSERT_EQ(app.rx().notices.size(), 1u);
  EXPECT_EQ(app.LastNotice(), 0x7F010101u);

  ASSERT_TRUE(app.SendPageSwitch("ABCD"));
  ASSERT_TRUE(app.SendProc(5, {0x03, 0x01, 0x02}));
  EXPECT_EQ(link.Received(true, 12), (Bytes{0x00, 0x0A, 0x00, 0x04, 0x00, 0x06, 0x00, 0x05, 'A', 'B', 'C', 'D'}));
  EXPECT_EQ(link.Received(false, 6), (Bytes{0x00, 0x04, 0x05, 0x03, 0x01, 0x02}));

  // Field summaries are counted, never recorded.
  ASSERT_TRUE(app.WaitFields(3));
  for (const Record& r : app.rx().records) EXPECT_FALSE(IsFieldSummary(r));
  EXPECT_TRUE(app.rx().anomalies.empty());
}

TEST(MenuSimLoopback, WaitsUpToNFieldsForAnAnswer) {
  FakeMenuLink link(0x7F010101);
  MenuApp app(ConfigFor(link));
  ASSERT_TRUE(app.Connect());

  ASSERT_TRUE(app.SendGenMsg(SUB_OPERATION, 0x0002, false, {7}));
  GenMsg g;
  // The request was a read of code 0x0002 and the reply is a write of the same code, 0x8002 on the
  // wire. The write bit is not part of the code, so the wait matches it, and g.write shows it to
  // be the reply.
  ASSERT_TRUE(app.WaitGenMsg(SUB_OPERATION, 0x0002, 10, &g));  // answered two fields later
  EXPECT_TRUE(g.write);
  EXPECT_EQ(g.params, (Bytes{7, 1}));

  // No answer: the wait ends after its fields, and the fields did pass.
  const int before = app.rx().fields;
  // The fake link answers code 0x0002 alone, so this wait can only run out.
  EXPECT_FALSE(app.WaitGenMsg(SUB_OPERATION, 0x0004, 3));
  EXPECT_GE(app.rx().fields, before + 3);
}

TEST(MenuSimLoopback, DecodesProcessorFramesIncludingTheBareCount) {
  FakeMenuLink link(0x7F010101);
  MenuApp app(ConfigFor(link));
  ASSERT_TRUE(app.Connect());
  // The first frame holds host 5 and three packet bytes. The two zero bytes behind it are a frame
  // with an empty body, which has no host byte and is listed as bare.
  link.Queue(false, Cat(BuildProcFrame(5, {0xA, 0xB, 0xC}), {0x00, 0x00}));
  ASSERT_TRUE(app.WaitFor([](const MenuReceived& r) { return r.proc.size() >= 2; }, 10000));
  EXPECT_EQ(app.rx().proc[0].host, 5);
  EXPECT_EQ(app.rx().proc[0].packet, (Bytes{0xA, 0xB, 0xC}));
  EXPECT_TRUE(app.rx().proc[1].bare);
  EXPECT_EQ(app.WaitProc(5, 5, 10000, 0), 0);

  // A malformed notice and a broken record are anomalies, not records.
  link.Queue(true, Cat(BuildPnlFrame({{CMD_ADDRESS, {1, 2}}}), {0x00, 0x05, 0x00, 0x04, 0x00, 0x09, 0x00}));
  ASSERT_TRUE(app.WaitFor([](const MenuReceived& r) { return r.anomalies.size() >= 2; }, 10000));
  EXPECT_EQ(app.rx().notices.size(), 1u);
}

TEST(MenuSimLoopback, FaultSwitchesPutTheirBytesOnTheWire) {
  FakeMenuLink link(0x7F010101);
  MenuApp app(ConfigFor(link));
  ASSERT_TRUE(app.Connect());
  const Bytes a = BuildPnlFrame({{CMD_PAGE_SWITCH, Str("AB")}});
  const Bytes b = BuildPnlFrame({{CMD_TIMELINE, {9}}});
  ASSERT_TRUE(app.SendSplit(MenuApp::PANEL, a, 1, 200));
  ASSERT_TRUE(app.SendJoined(MenuApp::PANEL, a, b));
  ASSERT_TRUE(app.SendBadCount(MenuApp::PANEL, 0, 0));
  ASSERT_TRUE(app.SendBadCount(MenuApp::PANEL, 1025, 3));
  // The order is a from the split send, a and b from the joined send, then a count of 0 with no
  // body and 1025, which is 0x0401, with three zero bytes. That makes 10 + 10 + 9 + 2 + 5 = 36
  // bytes, and the split must leave no trace in them.
  const Bytes want = Cat(Cat(Cat(Cat(a, a), b), {0x00, 0x00}), {0x04, 0x01, 0x00, 0x00, 0x00});
  EXPECT_EQ(link.Received(true, want.size()), want);

  ASSERT_TRUE(app.SendSplit(MenuApp::PROC, BuildProcFrame(1, {4, 5}), 2, 200));
  EXPECT_EQ(link.Received(false, 5), (Bytes{0x00, 0x03, 0x01, 0x04, 0x05}));

  // Disconnect: the panel side sees both streams end.
  app.Close();
  EXPECT_TRUE(link.WaitPeerGone(1));
}

TEST(MenuSimLoopback, ReconnectGetsASecondNotice) {
  FakeMenuLink link(0x7F010101);
  MenuApp app(ConfigFor(link));
  ASSERT_TRUE(app.Connect());
  app.Close();
  // The fake link accepts the next pair only after the first has ended, so this wait marks the
  // point from which the second connect can be served.
  ASSERT_TRUE(link.WaitPeerGone(1));
  ASSERT_TRUE(app.Connect());
  // What was received survives Close, so the first notice stays at index 0 and the new one is
  // added behind it.
  ASSERT_EQ(app.rx().notices.size(), 2u);
  EXPECT_EQ(app.rx().notices[1], 0x7F010102u);
  EXPECT_TRUE(app.Connected(MenuApp::PANEL) && app.Connected(MenuApp::PROC));

  // A notice of another address than the expected one fails the connect.
  MenuAppConfig c = ConfigFor(link);
  c.expect_address = 0x7F010102;  // the second pair's; the third gets ...03
  MenuApp other(c);
  // The first program has to let go before the other connects, or the fake link would keep serving
  // the second pair and send the other no notice. The new connection is then pair number 2,
  // counted from 0, and gets 0x7F010103.
  app.Close();
  ASSERT_TRUE(link.WaitPeerGone(2));
  EXPECT_FALSE(other.Connect());
  ASSERT_EQ(other.rx().anomalies.size(), 1u);
  EXPECT_EQ(other.rx().anomalies[0], "address notice 7f010103, expected 7f010102");
}

TEST(MenuSimLoopback, ClosedByThePanelIsSeen) {
  int l = Listen();
  MenuAppConfig c;
  c.pnl_port = PortOf(l);
  // Both ports name the same listener because the test connects the panel stream alone; the
  // processor port is filled in but not used.
  c.proc_port = PortOf(l);
  MenuApp app(c);
  ASSERT_TRUE(app.ConnectPanel());
  int s = AcceptWithin(l, 10000);
  ASSERT_GE(s, 0);
  EXPECT_FALSE(app.WaitNotice(50));  // no notice: the panel said nothing yet
  close(s);
  ASSERT_TRUE(app.WaitFor([&](const MenuReceived&) { return app.ClosedByPeer(MenuApp::PANEL); }, 10000));
  EXPECT_FALSE(app.Connected(MenuApp::PANEL));
  close(l);
}

TEST(MenuSimLoopback, PipConverterReceivesCopiesAndSendsRecords) {
  int l = Listen();
  PeerConfig c;
  c.port = PortOf(l);
  PipConverter pip(c);
  // The system completes the connection through the listen backlog, so Connect can return before
  // the accept below and one thread can play both sides.
  ASSERT_TRUE(pip.Connect());
  int s = AcceptWithin(l, 10000);
  ASSERT_GE(s, 0);
  // What the panel's transmit side sends: a timeline copy and a generic copy.
  const Bytes ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The timeline record has length 12, two command bytes and ten of data, so the frame count is 2
  // + 2 + 12 = 16. The generic one has length 5 and count 9. Both go out in one buffer, so the
  // converter also has to separate joined frames.
  SendAll(s, Cat(Cat({0x00, 0x10, 0x00, 0x04, 0x00, 0x0C, 0x10, 0x00}, ten),
                 {0x00, 0x09, 0x00, 0x04, 0x00, 0x05, 0x00, 0x0B, 0xA, 0xB, 0xC}));
  ASSERT_TRUE(pip.WaitFor([](const PipReceived& r) { return r.records.size() >= 2; }, 10000));
  EXPECT_EQ(pip.rx().records[0].command, CMD_TIMELINE);
  EXPECT_EQ(pip.rx().records[0].data, ten);
  EXPECT_EQ(pip.rx().records[1].command, 0x000B);
  EXPECT_EQ(pip.rx().records[1].data, (Bytes{0xA, 0xB, 0xC}));
  EXPECT_TRUE(pip.rx().anomalies.empty());

  ASSERT_TRUE(pip.SendRecord(CMD_PAGE_SWITCH, Str("PAG")));
  EXPECT_EQ(ReadN(s, 11), (Bytes{0x00, 0x09, 0x00, 0x04, 0x00, 0x05, 0x00, 0x05, 'P', 'A', 'G'}));
  // The last argument replaces the usual protocol byte 4 in the header. A record without data
  // still has length 2 for its command.
  ASSERT_TRUE(pip.SendRecords({{CMD_TIMELINE, {}}}, 3));
  EXPECT_EQ(ReadN(s, 8), (Bytes{0x00, 0x06, 0x00, 0x03, 0x00, 0x02, 0x10, 0x00}));

  close(s);
  EXPECT_TRUE(pip.WaitClosed());
  close(l);
}

TEST(MenuSimLoopback, GuiClientSendsFramesAndSeesItsClose) {
  int l = Listen();
  PeerConfig c;
  c.port = PortOf(l);
  GuiClient a(c), b(c);
  ASSERT_TRUE(a.Connect());
  ASSERT_TRUE(b.Connect());
  // A finished connecting before B began, and accept hands out connections in the order they were
  // queued, so sa belongs to A and sb to B.
  int sa = AcceptWithin(l, 10000), sb = AcceptWithin(l, 10000);
  ASSERT_GE(sa, 0);
  ASSERT_GE(sb, 0);
  ASSERT_TRUE(a.SendPacket({0x03, 0x01, 0x02}, 0x77));
  ASSERT_TRUE(a.SendBadCount(0, 0));
  // Six bytes of the packet frame and the bare count arrive back to back, so a single read of
  // eight checks both sends and their order.
  EXPECT_EQ(ReadN(sa, 8), (Bytes{0x00, 0x04, 0x77, 0x03, 0x01, 0x02, 0x00, 0x00}));
  close(sa);  // the server drops A only
  EXPECT_TRUE(a.WaitClosed());
  // The server side wrote nothing to this client before closing, so no byte may have been counted.
  EXPECT_EQ(a.stray_bytes(), 0);
  ASSERT_TRUE(b.SendSplit(BuildGuiFrame({9}), 1, 200));  // B is still served
  // The frame was built without a second argument, and the byte before the packet is then 0x01.
  // The count of 2 covers that byte and the single packet byte.
  EXPECT_EQ(ReadN(sb, 4), (Bytes{0x00, 0x02, 0x01, 0x09}));
  close(sb);
  EXPECT_TRUE(b.WaitClosed());
  close(l);
}

}  // namespace
