// The kes-menu-sim program against a fake panel side in this test: it
// connects the panel stream, then the processor stream, prints the
// address notice and what it receives, and sends what its options ask.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

int ListenOn(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int AcceptWithin(int lfd, int ms) {
  pollfd p{lfd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return -1;
  return accept(lfd, nullptr, nullptr);
}

Bytes ReadN(int fd, size_t n, int ms = 10000) {
  Bytes out;
  uint8_t buf[256];
  for (int t = 0; out.size() < n && t < ms; t += 10) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  return out;
}

TEST(MenuSimProcess, ConnectsPrintsAndSends) {
  // Both listeners of unit 1 at an offset no other test process uses.
  int offset = 0, lpnl = -1, lproc = -1;
  for (int i = 0; i < 50 && (lpnl < 0 || lproc < 0); ++i) {
    if (lpnl >= 0) close(lpnl);
    if (lproc >= 0) close(lproc);
    offset = 20000 + static_cast<int>((getpid() * 7 + i * 131) % 30000);
    lpnl = ListenOn(9803 + offset);
    lproc = ListenOn(9802 + offset);
  }
  ASSERT_GE(lpnl, 0);
  ASSERT_GE(lproc, 0);

  const std::string cmd = std::string(MENU_SIM_BIN) + " -o " + std::to_string(offset) +
                          " -t 20 -P 5:030102 -g 11:0002 2>&1";
  FILE* out = popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr);
  int pnl = AcceptWithin(lpnl, 10000);
  ASSERT_GE(pnl, 0);
  int proc = AcceptWithin(lproc, 10000);
  ASSERT_GE(proc, 0);
  // The address notice 127.1.1.1, then an answer and a relayed packet.
  const Bytes notice{0x00, 0x0A, 0x00, 0x04, 0x00, 0x06, 0x00, 0x09, 0x7F, 0x01, 0x01, 0x01};
  const Bytes answer{0x00, 0x09, 0x00, 0x04, 0x00, 0x05, 0x00, 0x0B, 0x80, 0x02, 0x05};
  ASSERT_EQ(send(pnl, notice.data(), notice.size(), MSG_NOSIGNAL), static_cast<ssize_t>(notice.size()));

  EXPECT_EQ(ReadN(pnl, 10), (Bytes{0x00, 0x08, 0x00, 0x04, 0x00, 0x04, 0x00, 0x0B, 0x00, 0x02}));
  EXPECT_EQ(ReadN(proc, 6), (Bytes{0x00, 0x04, 0x05, 0x03, 0x01, 0x02}));
  const Bytes relay{0x00, 0x03, 0x01, 0xAB, 0xCD};
  send(pnl, answer.data(), answer.size(), MSG_NOSIGNAL);
  send(proc, relay.data(), relay.size(), MSG_NOSIGNAL);

  // The program prints what it got; closing the streams ends it.
  std::string text;
  char line[512];
  while (text.find("processor frame host 1") == std::string::npos && fgets(line, sizeof line, out)) text += line;
  close(pnl);
  close(proc);
  while (fgets(line, sizeof line, out)) text += line;
  int status = pclose(out);
  EXPECT_NE(text.find("menu: connected, panel address 127.1.1.1"), std::string::npos) << text;
  EXPECT_NE(text.find("menu: record 000b: 80 02 05"), std::string::npos) << text;
  EXPECT_NE(text.find("menu: processor frame host 1: ab cd"), std::string::npos) << text;
  EXPECT_NE(text.find("menu: closed by the panel"), std::string::npos) << text;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  close(lpnl);
  close(lproc);
}

}  // namespace
