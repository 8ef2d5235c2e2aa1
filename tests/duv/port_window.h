// Port windows for tests that run servers on the panel's fixed ports
// (moved by KESMUND_PORT_OFFSET).  Every window lies on one grid of
// 200-port units, ports 9000 + 200 u .. 9199 + 200 u (u = 0 .. 117, below
// the ephemeral range), and a test process claims its units with lock
// files held until it ends, so that no two test processes (of this run
// or of another run on the same machine) ever hold the same port.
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
#include <utility>
#include <vector>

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

constexpr int kPortUnits = 118;

// How long a claim waits for free units: KESMUND_PORT_WAIT_S seconds
// (ctest gives it to a case whose time limit leaves room for more, see
// kes_port_wait in tests/CMakeLists.txt), else a minute.
inline int PortWaitSeconds() {
  const char* text = getenv("KESMUND_PORT_WAIT_S");
  const int s = text ? atoi(text) : 0;
  return s > 0 ? s : 60;
}

// A whole panel process and its peers use panel ports 8000 .. 8199 (the
// processor links, the QW-NET servers), 9500 (the file service), 9600 ..
// 9799 (the PIP converter, the DCUs) and 9800 .. 9999 (the menu streams,
// the module controllers, the GUI clients, the debugger): units 0, 7, 8
// and 9 of the 10 its offset spans.  A process window locks those four
// only, so that windows interleave: in every 16 units they start at 0, 3
// and 6 ({0, 7, 8, 9}, {3, 10, 11, 12}, {6, 13, 14, 15}), 21 windows on
// the grid, and units 1, 2, 4 and 5 of each 16 are left to single units.
constexpr int kProcessWindowUnits = 10;  // the units a window's offset spans
constexpr int kProcessUnitsUsed[] = {0, 7, 8, 9};
constexpr int kWindowPeriod = 16;
constexpr int kWindowStarts[] = {0, 3, 6};

// The first unit of every process window on the grid.
inline std::vector<int> ProcessWindowStarts() {
  std::vector<int> starts;
  for (int base = 0; base + kWindowPeriod <= kPortUnits; base += kWindowPeriod)
    for (int s : kWindowStarts) starts.push_back(base + s);
  return starts;
}

// The units a claim of `units` starting at `first` locks.
inline std::vector<int> ClaimedUnits(int units, int first) {
  if (units == 1) return {first};
  std::vector<int> used;
  for (int u : kProcessUnitsUsed) used.push_back(first + u);
  return used;
}

// The places (first units) a claim of `units` (1, or a process window)
// tries, each once, in the order tried.  A process window tries the
// windows in a random order.  A single unit tries the units no window
// uses first, then the windows' units from the top window down, each
// window's in a random order: single units held at once then shut as few
// windows as they can (placed at random over the whole grid, a handful of
// them shut most windows, and two test runs side by side waited out their
// window claims).
inline std::vector<int> ClaimOrder(int units, unsigned* seed) {
  std::vector<int> order;
  const auto shuffle_from = [&](size_t start) {
    for (size_t i = order.size(); i > start + 1; --i)
      std::swap(order[i - 1], order[start + rand_r(seed) % (i - start)]);
  };
  const std::vector<int> starts = ProcessWindowStarts();
  if (units > 1) {
    order = starts;
    shuffle_from(0);
    return order;
  }
  std::vector<bool> in_window(kPortUnits, false);
  for (int s : starts)
    for (int u : ClaimedUnits(kProcessWindowUnits, s)) in_window[static_cast<size_t>(u)] = true;
  for (int u = 0; u < kPortUnits; ++u)
    if (!in_window[static_cast<size_t>(u)]) order.push_back(u);
  shuffle_from(0);
  for (auto s = starts.rbegin(); s != starts.rend(); ++s) {
    const size_t start = order.size();
    for (int u : ClaimedUnits(kProcessWindowUnits, *s)) order.push_back(u);
    shuffle_from(start);
  }
  return order;
}

// Claims a single grid unit (`units` 1) or a process window (`units`
// kProcessWindowUnits) whose probe ports (panel port numbers, 8000 ..)
// are free, and returns the port offset (1000 + 200 u: panel port 8000
// lands on the first port of unit u); -1 when none could be had within
// PortWaitSeconds().  The locks stay held until the process ends.
inline int ClaimPortUnits(int units, std::initializer_list<int> probes) {
  unsigned seed = static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr));
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const time_t end = now.tv_sec + PortWaitSeconds();
  // Every place once a round; a pause of 0.1 s after a round that found
  // none, until the wait is over.
  for (;;) {
    for (const int first : ClaimOrder(units, &seed)) {
      std::vector<int> held;
      const std::vector<int> want = ClaimedUnits(units, first);
      for (int u : want) {
        char path[64];
        snprintf(path, sizeof path, "/tmp/kesmund_port_unit_%d.lock", u);
        const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) break;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
          close(fd);
          break;
        }
        held.push_back(fd);
      }
      const int offset = 1000 + first * 200;
      bool ok = held.size() == want.size();
      for (int p : probes) ok = ok && PortFree(offset + p);
      if (ok) return offset;
      for (int fd : held) close(fd);
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec >= end) return -1;
    usleep(100000);
  }
}

// A window of 200 ports (panel ports 8000 .. 8199 moved by the offset) for
// one test process, loaded into the environment settings.
inline int ClaimPortWindow() {
  static int offset = -1;
  if (offset >= 0) return offset;
  offset = ClaimPortUnits(1, {8011, 8012, 8021, 8022, 8111, 8112, 8121, 8122, 8130, 8199});
  if (offset < 0) offset = 2000;
  char text[16];
  snprintf(text, sizeof text, "%d", offset);
  setenv("KESMUND_PORT_OFFSET", text, 1);
  setenv("KESMUND_NO_RT", "1", 1);
  SysEnv_Load(true);
  return offset;
}

// A window for a whole panel process and its peers: the panel's ports
// 8000 .. 9999 moved by the offset (the units above); -1 when none could
// be had.
inline int ClaimProcessPortWindow() {
  static int offset = -1;
  if (offset >= 0) return offset;
  offset = ClaimPortUnits(kProcessWindowUnits, {8011, 8021, 8111, 8121, 9601, 9701, 9802, 9803, 9911, 9941, 9991});
  return offset;
}

}  // namespace testutil
