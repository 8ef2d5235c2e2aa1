// A free window of 200 TCP ports for one test process: the window is
// claimed with a lock file (held until the process ends) and probe-bound,
// then published through KESMUND_PORT_OFFSET.
#pragma once
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "common/sysenv.h"

namespace testutil {

inline bool PortFree(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  // The process binds with SO_REUSEADDR: a port that only has connections
  // in TIME_WAIT is free for it.
  int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// Returns the port offset (the window is 8000 + offset .. 8199 + offset,
// below the ephemeral range) and loads it into the environment settings.
inline int ClaimPortWindow() {
  static int offset = -1;
  if (offset >= 0) return offset;
  unsigned seed = static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr));
  for (int tries = 0; tries < 500 && offset < 0; ++tries) {
    int k = static_cast<int>(rand_r(&seed) % 110);
    char path[64];
    snprintf(path, sizeof path, "/tmp/kesmund_ports_%d.lock", k);
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      continue;
    }
    int o = 2000 + k * 200;
    bool free_ports = true;
    for (int p : {8011, 8012, 8021, 8022, 8111, 8112, 8121, 8122, 8130, 8199}) free_ports &= PortFree(o + p);
    if (!free_ports) {
      close(fd);
      continue;
    }
    offset = o;  // the lock stays held
  }
  if (offset < 0) offset = 2000;
  char text[16];
  snprintf(text, sizeof text, "%d", offset);
  setenv("KESMUND_PORT_OFFSET", text, 1);
  setenv("KESMUND_NO_RT", "1", 1);
  SysEnv_Load(true);
  return offset;
}

}  // namespace testutil
