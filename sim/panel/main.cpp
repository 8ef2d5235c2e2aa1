// kes-panel-sim: module controllers for a panel on this machine.
//
//   kes-panel-sim -p PORT [-H HOST] [-t SECONDS] LINE:CODE,CODE,... [LINE:...]
//
// Each LINE:CODES argument connects one controller for that panel line
// and reports the given hardware codes (decimal, e.g. 0:19,21).  Once a
// second the received totals of every line are printed; -t ends the run
// (default: until interrupted).  -P UNIT,SEQID presses and releases a
// switch of the first line once after connecting.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "panel_sim.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void usage() {
  fprintf(stderr, "usage: kes-panel-sim -p PORT [-H HOST] [-t SECONDS] [-P UNIT,SEQID] LINE:CODE,CODE,... ...\n");
}
}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = -1, seconds = -1, press_unit = -1, press_seq = 0;
  int opt;
  while ((opt = getopt(argc, argv, "p:H:t:P:h")) != -1) {
    switch (opt) {
      case 'p':
        port = atoi(optarg);
        break;
      case 'H':
        host = optarg;
        break;
      case 't':
        seconds = atoi(optarg);
        break;
      case 'P':
        if (sscanf(optarg, "%d,%d", &press_unit, &press_seq) != 2) press_unit = -1;
        break;
      default:
        usage();
        return 2;
    }
  }
  if (port <= 0 || optind >= argc) {
    usage();
    return 2;
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);

  std::vector<std::unique_ptr<pnlsim::Controller>> lines;
  for (int i = optind; i < argc; ++i) {
    std::string arg = argv[i];
    size_t colon = arg.find(':');
    int line = atoi(arg.substr(0, colon).c_str());
    std::vector<uint8_t> codes;
    if (colon != std::string::npos) {
      std::stringstream ss(arg.substr(colon + 1));
      std::string c;
      while (std::getline(ss, c, ',')) codes.push_back(static_cast<uint8_t>(atoi(c.c_str())));
    }
    auto ctl = std::make_unique<pnlsim::Controller>(line);
    if (!ctl->Connect(host, port)) {
      fprintf(stderr, "line %d: cannot connect to %s:%d\n", line, host.c_str(), port);
      return 1;
    }
    ctl->SendConfig(codes);
    ctl->SendDataRequest({static_cast<uint8_t>(line)});
    printf("line %d: connected, %zu codes reported\n", line, codes.size());
    lines.push_back(std::move(ctl));
  }
  if (press_unit >= 0) {
    lines[0]->SendSwitch(press_unit, 5, 1, 1, press_seq);
    usleep(100000);
    lines[0]->SendSwitch(press_unit, 5, 1, 0, press_seq);
  }

  for (int elapsed = 0; !g_stop && (seconds < 0 || elapsed < seconds); ++elapsed) {
    for (int t = 0; t < 100 && !g_stop; ++t)
      for (auto& c : lines) c->Pump(10 / static_cast<int>(lines.size()) + 1);
    for (auto& c : lines) {
      const pnlsim::Received& rx = c->rx();
      printf("line %d: ticks=%d devices=%zu colours=%zu seq_errors=%d frame_errors=%d%s\n", c->line(), rx.ticks,
             rx.devices.size(), rx.colors.size(), rx.seq_errors, rx.frame_errors,
             c->Connected() ? "" : " (closed)");
    }
    fflush(stdout);
  }
  return 0;
}
