// The kes-file-sim program against a fake panel in this test: it listens,
// takes the panel's announce, sends the steps of its command line one
// after the other's answer, and prints the answers and the result list.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One request line (up to its LF), or "" after 20 s.
std::string ReadLine(int fd) {
  std::string got;
  char c;
  for (int t = 0; t < 2000 && (got.empty() || got.back() != '\n');) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) {
      ++t;
      continue;
    }
    if (recv(fd, &c, 1, 0) != 1) break;
    got += c;
  }
  return got;
}

void SendText(int fd, const std::string& s) { send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

TEST(FileSimProcess, RunsItsStepsAgainstAPanel) {
  char tmpl[] = "/tmp/filesim_proc_XXXXXX";
  const std::string root = mkdtemp(tmpl);
  const std::string dir = root + "/quen/tmp/file/SETUP/PNL1";
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);

  // Built by append (GCC 12 at -O2 takes a literal plus a temporary
  // string for a copy past its end).
  const std::string cmd =
      std::string(KES_FILE_SIM_BIN).append(" -p 0 -r ").append(root).append(" claim:SETUP:op1 get:SETUP standby:SETUP 2>&1");
  FILE* out = popen(cmd.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char line[512];
  int port = 0;
  while (port == 0 && fgets(line, sizeof line, out)) {
    text += line;
    sscanf(line, "listening on 127.0.0.1:%d", &port);
  }
  ASSERT_GT(port, 0) << text;

  const int fd = ConnectTo(port);
  ASSERT_GE(fd, 0);
  SendText(fd, "Connect#PNL1.File\n");
  EXPECT_EQ(ReadLine(fd), "Request#PNL1.File:SETUP.USER_ID:op1\n");
  SendText(fd, "Notify#PNL1.File:SETUP.USER_ID:op1\n");
  EXPECT_EQ(ReadLine(fd), "Request#PNL1.File:SETUP.STATUS:Get\n");
  FILE* list = fopen((dir + "/result.lst").c_str(), "w");
  ASSERT_NE(list, nullptr);
  fputs("PNL_0000.PST,OK\nXLN_0000.PST,NG: Checksum Error\n", list);
  fclose(list);
  SendText(fd, "Notify#PNL1.File:SETUP.STATUS:Get\n");
  EXPECT_EQ(ReadLine(fd), "Request#PNL1.File:SETUP.STATUS:Standby\n");
  SendText(fd, "bad line\nNotify#PNL1.File:SETUP.STATUS:Standby\nNotify#PNL1.File:SETUP.USER_ID:Non\n");

  while (fgets(line, sizeof line, out)) text += line;
  const int status = pclose(out);
  close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;
  for (const char* want : {
           "connected\n",
           "rx: Connect#PNL1.File\n",
           "rx: Notify#PNL1.File:SETUP.USER_ID:op1\n",
           "step claim SETUP: answered op1\n",
           "step get SETUP: answered Get\n",
           "list: PNL_0000.PST,OK\n",
           "list: XLN_0000.PST,NG: Checksum Error\n",
           "anomaly: neither Connect# nor Notify#: bad line\n",
           "step standby SETUP: answered Non\n",
       })
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  EXPECT_EQ(system(("rm -rf " + root).c_str()), 0);
}

}  // namespace
