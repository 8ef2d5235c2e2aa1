// The panel's network debugger from a whole-process case.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace testutil {

// One command on the panel's network debugger: what it printed up to the
// next prompt (empty when the debugger could not be reached).
inline std::string AskDebugger(int port_offset, const std::string& command) {
  const std::string kPrompt = "~>'')__-__/> ";
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(9991 + port_offset));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int fd = -1;
  for (int i = 0; i < 1000 && fd < 0; ++i) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
      poll(nullptr, 0, 20);
    }
  }
  if (fd < 0) return "";
  auto read_prompt = [&] {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end &&
           !(got.size() >= kPrompt.size() && got.compare(got.size() - kPrompt.size(), kPrompt.size(), kPrompt) == 0)) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char b[4096];
      const ssize_t n = recv(fd, b, sizeof b, 0);
      if (n <= 0) break;
      got.append(b, static_cast<size_t>(n));
    }
    return got;
  };
  read_prompt();
  const std::string line = command + "\n";
  std::string got;
  if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) got = read_prompt();
  close(fd);
  return got;
}

}  // namespace testutil
