// The swr_sim executable: options, its own connection attempts to the
// panel's port and the summary at the end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "../duv/port_window.h"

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

}  // namespace
