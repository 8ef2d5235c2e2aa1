// The swr_sim executable: options, its own connection attempts to the
// panel's port, the anomalies it prints and the summary at the end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "../duv/port_window.h"
#include "switcher/swr_seed.h"

namespace {

// Runs swr_sim with arguments; returns its exit status and output.
int RunSim(const std::string& args, std::string* out) {
  std::string cmd = std::string(SWR_SIM_BIN) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) *out += buf;
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(SwrSimProcess, RunsItsFieldsAndConnectsToThePanelPort) {
  const int offset = testutil::ClaimPortWindow();
  const int base = 8000 + offset;
  // A listener where panel 2 of group 1 listens: 127.1.1.2, base + 112.
  int l = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F010102u);
  a.sin_port = htons(static_cast<uint16_t>(base + 112));
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(l, 4), 0);

  std::string out;
  EXPECT_EQ(RunSim("--units 2 --panels 2 --port-base " + std::to_string(base) + " --field-us 1000 --fields 30", &out), 0)
      << out;
  EXPECT_NE(out.find("swr_sim: port base " + std::to_string(base)), std::string::npos) << out;
  EXPECT_NE(out.find("unit 2 panel 2: "), std::string::npos) << out;
  // Its own connection came from unit 2's source port (base + 22).
  sockaddr_in from{};
  socklen_t len = sizeof from;
  int c = accept(l, reinterpret_cast<sockaddr*>(&from), &len);
  ASSERT_GE(c, 0);
  EXPECT_EQ(ntohl(from.sin_addr.s_addr), 0x7F000001u);
  EXPECT_EQ(ntohs(from.sin_port), base + 22);
  close(c);
  close(l);

  out.clear();
  EXPECT_EQ(RunSim("--units x", &out), 2);
  EXPECT_NE(out.find("usage: swr_sim"), std::string::npos);
}

// A panel-1 listener of group 1 on the port window's base.
int PanelListener(int base) {
  int l = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F010101u);
  a.sin_port = htons(static_cast<uint16_t>(base + 111));
  if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 4) != 0) {
    close(l);
    return -1;
  }
  return l;
}

// Reads from fd into *out until `needle` shows or the pipe ends (or a
// minute passes, so that a broken build fails instead of hanging).
bool ReadUntil(int fd, const std::string& needle, std::string* out) {
  for (int waited = 0; out->find(needle) == std::string::npos;) {
    pollfd p = {fd, POLLIN, 0};
    const int r = poll(&p, 1, 1000);
    if (r == 0 && ++waited > 60) return false;
    if (r <= 0) continue;
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return out->find(needle) != std::string::npos;
    out->append(buf, static_cast<size_t>(n));
  }
  return true;
}

TEST(SwrSimProcess, PrintsWhatThePanelSendsWrong) {
  const int base = 8000 + testutil::ClaimPortWindow();
  const int l = PanelListener(base);
  ASSERT_GE(l, 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const std::string ports = std::to_string(base);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    execl(SWR_SIM_BIN, SWR_SIM_BIN, "--units", "1", "--panels", "1", "--port-base", ports.c_str(), "--field-us", "2000",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  struct Reap {  // a failed assertion must not leave the stand-in running
    pid_t pid;
    ~Reap() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reap{pid};
  // The stand-in's own connection carries the panel's frames: an empty
  // 'p' frame and a 'v' frame whose read request has its length low byte
  // first.
  pollfd lp = {l, POLLIN, 0};
  ASSERT_EQ(poll(&lp, 1, 60000), 1) << "no connection from swr_sim";
  const int c = accept(l, nullptr, nullptr);
  ASSERT_GE(c, 0);
  const uint8_t frames[] = {0x70, 0x00, 0x00, 0x04, 0x76, 0x00, 0x00, 0x0C,
                            0x0A, 0x05, 0x00, 0x02, 0x00, 0x00, 0x01, 0x05};
  ASSERT_EQ(write(c, frames, sizeof frames), static_cast<ssize_t>(sizeof frames));
  std::string text;
  const bool seen = ReadUntil(out[0], "\n", &text) && ReadUntil(out[0], "0a 05 00 02 00 00 01 05\n", &text);
  kill(pid, SIGTERM);
  EXPECT_TRUE(ReadUntil(out[0], "anomalies 1\n", &text)) << text;
  int st = 0;
  waitpid(pid, &st, 0);
  reap.pid = 0;
  close(out[0]);
  close(c);
  close(l);
  ASSERT_TRUE(seen) << text;
  EXPECT_NE(text.find("anomaly: field "), std::string::npos) << text;
  EXPECT_NE(text.find("unit 1 panel 1, own connection, frame 1 offset 0: length field 05 00"), std::string::npos)
      << text;
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << text;
}

// Reads frames from fd until their payloads hold `want` (a minute at most).
bool ReadPayloadUntil(int fd, const std::vector<uint8_t>& want, std::vector<uint8_t>* rx,
                      std::vector<uint8_t>* payload) {
  for (int waited = 0; std::search(payload->begin(), payload->end(), want.begin(), want.end()) == payload->end();) {
    pollfd p = {fd, POLLIN, 0};
    const int r = poll(&p, 1, 1000);
    if (r == 0 && ++waited > 60) return false;
    if (r <= 0) continue;
    uint8_t buf[2048];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    rx->insert(rx->end(), buf, buf + n);
    while (rx->size() >= 4) {
      const size_t len = static_cast<size_t>((*rx)[2]) << 8 | (*rx)[3];
      if (len < 4 || rx->size() < len) break;
      payload->insert(payload->end(), rx->begin() + 4, rx->begin() + static_cast<long>(len));
      rx->erase(rx->begin(), rx->begin() + static_cast<long>(len));
    }
  }
  return true;
}

TEST(SwrSimProcess, SeededAnswersAndTheTriggerOnSignal) {
  const int base = 8000 + testutil::ClaimPortWindow();
  const int l = PanelListener(base);
  ASSERT_GE(l, 0);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const std::string ports = std::to_string(base);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    execl(SWR_SIM_BIN, SWR_SIM_BIN, "--units", "1", "--panels", "1", "--port-base", ports.c_str(), "--field-us", "2000",
          "--seed", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  struct Reap {
    pid_t pid;
    ~Reap() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reap{pid};
  pollfd lp = {l, POLLIN, 0};
  ASSERT_EQ(poll(&lp, 1, 60000), 1) << "no connection from swr_sim";
  const int c = accept(l, nullptr, nullptr);
  ASSERT_GE(c, 0);
  // The panel's own connection (source base + 11 to unit 1 at base + 121),
  // so that the link is up and the stand-in sends.
  const int mine = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(mine, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(mine, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_in src{}, dst{};
  src.sin_family = dst.sin_family = AF_INET;
  src.sin_addr.s_addr = htonl(0x7F000001u);
  src.sin_port = htons(static_cast<uint16_t>(base + 11));
  dst.sin_addr.s_addr = htonl(0x7F010201u);
  dst.sin_port = htons(static_cast<uint16_t>(base + 121));
  ASSERT_EQ(bind(mine, reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
  ASSERT_EQ(connect(mine, reinterpret_cast<sockaddr*>(&dst), sizeof dst), 0);
  // A VUR2 read of the video format: the seeded answer comes back.  The
  // urgent crosspoint write (ME1 A <- pair 37) is reported and printed.
  const uint8_t frames[] = {0x70, 0x00, 0x00, 0x0E, 0x0A, 0x00, 0x07, 0x01, 0x80, 0x00, 0x01, 0x00, 0x00,
                            0x25, 0x76, 0x00, 0x00, 0x09, 0x03, 0x03, 0x20, 0x10, 0x06};
  ASSERT_EQ(write(c, frames, sizeof frames), static_cast<ssize_t>(sizeof frames));
  std::vector<uint8_t> rx, payload;
  EXPECT_TRUE(ReadPayloadUntil(c, swrseed::Answer(1, {0x03, 0x03, 0x20, 0x10, 0x06}), &rx, &payload));
  EXPECT_TRUE(ReadPayloadUntil(c, {0x0A, 0x00, 0x07, 0x01, 0x80, 0x00, 0x01, 0x00, 0x40, 0x25}, &rx, &payload));
  kill(pid, SIGUSR1);
  EXPECT_TRUE(ReadPayloadUntil(c, swrseed::kInitialReadTrigger, &rx, &payload));
  std::string text;
  EXPECT_TRUE(ReadUntil(out[0], "unit 1 panel 1 ME 1 bus 0 pair 37 key 0 urgent\n", &text)) << text;
  EXPECT_NE(text.find("xpt: field "), std::string::npos) << text;
  EXPECT_TRUE(ReadUntil(out[0], "trigger sent\n", &text)) << text;
  // An urgent store of register 5 on ME1, in the panel's second field.
  const uint8_t store[] = {0x70, 0x00, 0x00, 0x14, 0x0A, 0x00, 0x0D, 0xA2, 0x80, 0, 0, 0, 0,
                           0,    0,    0x00, 0x02, 0x00, 0x00, 0x05};
  ASSERT_EQ(write(c, store, sizeof store), static_cast<ssize_t>(sizeof store));
  EXPECT_TRUE(ReadUntil(out[0], "panel field 2 unit 1 panel 1 store region 1 register 5 urgent\n", &text)) << text;
  kill(pid, SIGTERM);
  EXPECT_TRUE(ReadUntil(out[0], "unanswered reads 0\n", &text)) << text;
  waitpid(pid, nullptr, 0);
  reap.pid = 0;
  close(out[0]);
  close(mine);
  close(c);
  close(l);
  EXPECT_EQ(text.find("anomaly"), std::string::npos) << text;
}

}  // namespace
