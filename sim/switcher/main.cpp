// swr_sim: the switcher stand-in as a process, for manual runs and
// whole-process tests.
//   swr_sim [--units 1,2] [--panels 1-4] [--group 1] [--port-base 8000]
//           [--field-us 16683] [--fields N]
// Runs one field every field-us microseconds until SIGINT or SIGTERM (or
// N fields), printing each link's state when it changes, every anomaly of
// what the panels send as it is found ("anomaly: ...") and a summary at
// the end.
#include <signal.h>
#include <time.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/sysenv.h"
#include "switcher/swr_packets.h"
#include "switcher/swr_sim.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// "1,2" or "1-4" (or a mix: "1,3-4").
bool parse_list(const char* text, std::vector<int>* out) {
  out->clear();
  std::string s(text);
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t end = s.find(',', pos);
    std::string item = s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    int a = 0, b = 0;
    if (sscanf(item.c_str(), "%d-%d", &a, &b) == 2) {
      for (int i = a; i <= b; ++i) out->push_back(i);
    } else if (sscanf(item.c_str(), "%d", &a) == 1) {
      out->push_back(a);
    } else {
      return false;
    }
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  for (int v : *out)
    if (v < 1 || v > 9) return false;
  return !out->empty();
}

void usage() {
  fprintf(stderr,
          "usage: swr_sim [--units 1,2] [--panels 1-4] [--group 1] [--port-base 8000] [--field-us 16683] "
          "[--fields N]\n");
}

}  // namespace

int main(int argc, char** argv) {
  SysEnv_Load();
  SwrSimConfig cfg;
  long field_us = 16683;
  long fields = -1;
  for (int i = 1; i < argc; ++i) {
    const char* opt = argv[i];
    const char* val = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!val) {
      usage();
      return 2;
    }
    ++i;
    if (strcmp(opt, "--units") == 0) {
      if (!parse_list(val, &cfg.units)) return usage(), 2;
    } else if (strcmp(opt, "--panels") == 0) {
      if (!parse_list(val, &cfg.panels)) return usage(), 2;
    } else if (strcmp(opt, "--group") == 0) {
      cfg.group = atoi(val) & 63;
    } else if (strcmp(opt, "--port-base") == 0) {
      cfg.port_base = atoi(val);
    } else if (strcmp(opt, "--field-us") == 0) {
      field_us = atol(val);
    } else if (strcmp(opt, "--fields") == 0) {
      fields = atol(val);
    } else {
      usage();
      return 2;
    }
  }
  if (field_us <= 0) field_us = 16683;
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGPIPE, SIG_IGN);

  SwrSim sim(cfg);
  if (!sim.Start()) return 1;
  SwrPackets packets(sim);
  size_t shown = 0;
  printf("swr_sim: port base %d, field %ld us\n", sim.PortBase(), field_us);
  fflush(stdout);

  std::vector<bool> was_up(cfg.units.size() * cfg.panels.size(), false);
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (!g_stop && (fields < 0 || static_cast<long>(sim.Field()) < fields)) {
    packets.Step();
    if (shown < packets.AnomalyCount()) {
      for (; shown < packets.AnomalyCount(); ++shown)
        printf("anomaly: %s\n", SwrPackets_Describe(packets.Anomalies()[shown]).c_str());
      fflush(stdout);
    }
    size_t k = 0;
    for (int u : cfg.units)
      for (int p : cfg.panels) {
        bool up = sim.Connected(u, p);
        if (up != was_up[k]) {
          printf("field %u: unit %d panel %d %s\n", sim.Field(), u, p, up ? "up" : "down");
          fflush(stdout);
        }
        was_up[k++] = up;
      }
    next.tv_nsec += field_us * 1000;
    while (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR && !g_stop) {
    }
  }
  for (int u : cfg.units)
    for (int p : cfg.panels)
      if (const SwrSim::Link* l = sim.Get(u, p)) printf("%s\n", SwrSim_Describe(*l).c_str());
  printf("packets %zu, anomalies %zu\n", packets.Packets().size(), packets.AnomalyCount());
  return 0;
}
