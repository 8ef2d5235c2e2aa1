// The kes-dcu-sim program against a listener of the panel's side of the
// DCU link in this test: it connects to 9700 + unit id + offset, waits for
// the hello, identifies, answers the GPI input read, sends the editor
// frame it was given, prints the parallel outputs it receives and ends
// when the panel closes the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadN(int fd, size_t n, int ms = 10000) {
  Bytes out;
  uint8_t buf[256];
  for (int t = 0; out.size() < n && t < ms; t += 10) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    const ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

Bytes Frame(const Bytes& payload) {
  // One sized copy (GCC 12 at -O2 warns a false bound on an insert after
  // the head's list).
  return testutil::Cat({0x08, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, uint8_t(payload.size()), 0, 0, 0}, payload);
}

// The panel's end of unit 1 listening on an ephemeral port, the program
// started against it with `args` (after -u 1 -o OFFSET), and its
// accepted connection.
struct SimRun {
  int lfd = -1, c = -1;
  FILE* out = nullptr;
};
void Start(const std::string& args, SimRun* run) {
  run->lfd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(run->lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(run->lfd, 1), 0);
  socklen_t len = sizeof a;
  getsockname(run->lfd, reinterpret_cast<sockaddr*>(&a), &len);
  const int offset = ntohs(a.sin_port) - 9701;  // unit 1
  const std::string cmd = std::string(KES_DCU_SIM_BIN) + " -u 1 -o " + std::to_string(offset) + " " + args;
  run->out = popen(cmd.c_str(), "r");
  ASSERT_NE(run->out, nullptr);
  pollfd p{run->lfd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  run->c = accept(run->lfd, nullptr, nullptr);
  ASSERT_GE(run->c, 0);
}

TEST(DcuSimProcess, IdentifiesAnswersForwardsAndPrints) {
  SimRun run;
  ASSERT_NO_FATAL_FAILURE(Start("-n 2 -t 60 -g 010000000000000080 -e 032415FF -v 3", &run));
  FILE* out = run.out;
  int c = run.c;
  const int lfd = run.lfd;
  const Bytes hello = Frame({0x05, 0x00, 0x02, 0x00, 0x40});
  ASSERT_EQ(send(c, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
  // DCU 2: host id 4, 00 F7 02; then the editor's frame on port 30.
  EXPECT_EQ(ReadN(c, 22), Bytes({0x08, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0x06, 0, 0, 0, 0x05, 0x00, 0x03, 0x00,
                                 0xF7, 0x02}));
  EXPECT_EQ(ReadN(c, 26), Bytes({0x08, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0x0A, 0, 0, 0, 0x05, 0x00, 0x07, 0x30,
                                 0xC8, 0x00, 0x03, 0x24, 0x15, 0xFF}));
  const Bytes read = Frame({0x05, 0x00, 0x02, 0x20, 0x48});
  ASSERT_EQ(send(c, read.data(), read.size(), 0), static_cast<ssize_t>(read.size()));
  EXPECT_EQ(ReadN(c, 30), Bytes({0x08, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0x0E, 0, 0, 0, 0x05, 0x00, 0x0B, 0x20,
                                 0xC8, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x80}));
  // The VTR on port 3 answers its device type; port 4 has no device.
  const Bytes type = Frame({0x05, 0x00, 0x05, 0x43, 0x80, 0x00, 0x00, 0x11});
  ASSERT_EQ(send(c, type.data(), type.size(), 0), static_cast<ssize_t>(type.size()));
  EXPECT_EQ(ReadN(c, 26), Bytes({0x08, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0x0A, 0, 0, 0, 0x05, 0x00, 0x07, 0x43,
                                 0xC8, 0x00, 0x12, 0x11, 0x20, 0x25}));
  const Bytes none = Frame({0x05, 0x00, 0x05, 0x44, 0x80, 0x00, 0x00, 0x11});
  ASSERT_EQ(send(c, none.data(), none.size(), 0), static_cast<ssize_t>(none.size()));
  EXPECT_EQ(ReadN(c, 24), Bytes({0x08, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0x08, 0, 0, 0, 0x05, 0x00, 0x05, 0x44,
                                 0xC0, 0x00, 0x00, 0x11}));
  Bytes pio = {0x05, 0x00, 0x2B, 0x20, 0x80};
  pio.resize(46, 0);
  pio[6] = 0x02;  // output 9
  pio[45] = 0x80;  // output 327
  const Bytes f = Frame(pio);
  ASSERT_EQ(send(c, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
  // The program ends once it sees the close.
  std::string text;
  char line[512];
  while (fgets(line, sizeof line, out)) {
    text += line;
    if (text.find("pio:") != std::string::npos && c >= 0) {
      close(c);
      c = -1;
    }
  }
  EXPECT_EQ(pclose(out), 0) << text;
  EXPECT_NE(text.find("pio: 9 327\n"), std::string::npos) << text;
  EXPECT_NE(text.find("rx: dev 20 cmd 48"), std::string::npos) << text;
  EXPECT_NE(text.find("identified, 5 frames, 0 anomalies"), std::string::npos) << text;
  if (c >= 0) close(c);
  close(lfd);
}

// With -r the router bus behind the DCU answers the station id request,
// polls, broadcasts the master's table and the name block it was given,
// and prints the panel's device-10 packets.
TEST(DcuSimProcess, RouterBusAssignsPollsBroadcastsAndPrints) {
  SimRun run;
  ASSERT_NO_FATAL_FAILURE(Start("-n 1 -t 60 -r 5 -m '0:1:CAM 1' -N 1", &run));
  FILE* out = run.out;
  int c = run.c;
  const int lfd = run.lfd;
  const Bytes hello = Frame({0x05, 0x00, 0x02, 0x00, 0x40});
  ASSERT_EQ(send(c, hello.data(), hello.size(), 0), static_cast<ssize_t>(hello.size()));
  const Bytes request = Frame({0x05, 0x00, 0x02, 0x10, 0x72});
  ASSERT_EQ(send(c, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  // Frames of DCU 1 (host id 3): the identification comes first, then the
  // id, polls, table chunks and names in any order.
  const Bytes id = {0x05, 0x00, 0x03, 0x10, 0xF2, 0x05};
  const Bytes poll_packet = {0x05, 0x00, 0x03, 0x10, 0xC0, 0x00};
  Bytes name = {0x05, 0x00, 0x1E, 0x10, 0xC8, 0x00, 0xFF, 0xCC, 0x01, 0x1B, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00,
                0x01, 'C', 'A', 'M', ' ', '1'};
  name.resize(33, 0);
  bool seen_id = false, seen_poll = false, seen_chunk = false, seen_name = false;
  for (int i = 0; i < 2000 && !(seen_id && seen_poll && seen_chunk && seen_name); ++i) {
    const Bytes h = ReadN(c, 16);
    ASSERT_EQ(h.size(), 16u);
    EXPECT_EQ(h[8], 0x03);
    const Bytes pk = ReadN(c, h[12] | h[13] << 8);
    if (i == 0) {
      EXPECT_EQ(pk, Bytes({0x05, 0x00, 0x03, 0x00, 0xF7, 0x01}));
    }
    seen_id |= pk == id;
    seen_poll |= pk == poll_packet;
    seen_chunk |= pk.size() == 139 && pk[4] == 0xC8 && pk[7] == 0xC4;
    seen_name |= pk == name;
  }
  EXPECT_TRUE(seen_id && seen_poll && seen_chunk && seen_name) << seen_id << seen_poll << seen_chunk << seen_name;
  const Bytes answer = Frame({0x05, 0x00, 0x09, 0x10, 0x80, 0x00, 0x01, 0x04, 0x05, 0x1F, 0xFF, 0x39});
  ASSERT_EQ(send(c, answer.data(), answer.size(), 0), static_cast<ssize_t>(answer.size()));
  std::string text;
  char line[512];
  while (fgets(line, sizeof line, out)) {
    text += line;
    if (text.find("(presence)") != std::string::npos && c >= 0) {
      close(c);
      c = -1;
    }
  }
  EXPECT_EQ(pclose(out), 0) << text;
  EXPECT_NE(text.find("rlnk: id request\n"), std::string::npos) << text;
  EXPECT_NE(text.find("rlnk: data 00 01 04 05 1f ff 39 | page 0 1fff 1 (presence)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("router bus: id 5"), std::string::npos) << text;
  EXPECT_EQ(text.find("anomaly"), std::string::npos) << text;
  if (c >= 0) close(c);
  close(lfd);
}

}  // namespace
