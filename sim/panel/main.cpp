// kes-panel-sim: module controllers for a panel on this machine.
//
//   kes-panel-sim -p PORT [-H HOST] [-t SECONDS] [-i] [-v] LINE:CODE,CODE,... [LINE:...]
//
// Each LINE:CODES argument connects one controller for that panel line
// and reports the given hardware codes (decimal, e.g. 0:19,21).  Once a
// second the received totals of every line are printed, after an
// "anomaly:" line for each frame found out of sequence; -t ends the run
// (default: until interrupted).  After connecting, the first line runs
// the actions given, in order:
//   -P UNIT,NUMBER         press and release switch NUMBER (its sequence
//                          id the same, at most 96)
//   -F UNIT,A,B            move a fader: half A and half B (0 to 65535)
//   -L UNIT,FROM,TO,STEPS  slide a lever (both halves) from FROM to TO in
//                          STEPS steps, one position every two field ticks
//   -K UNIT,NUMBER,DELTA   turn knob NUMBER (1 to 5) by DELTA
//   -T UNIT,X,Y,Z          move the trackball
//   -J UNIT,X,Y,Z          move the joystick
// -i reads more actions from standard input while it runs, one a line in
// the same form ("P 0,22" or "-P 0,22"); -v prints every lamp record the
// panel sends ("lamp: line L unit U number N lamp X colour C").
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "panel_sim.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void usage() {
  fprintf(stderr,
          "usage: kes-panel-sim -p PORT [-H HOST] [-t SECONDS] [-i] [-v] [-P UNIT,NUMBER] [-F UNIT,A,B] "
          "[-L UNIT,FROM,TO,STEPS] [-K UNIT,NUMBER,DELTA] [-T UNIT,X,Y,Z] [-J UNIT,X,Y,Z] LINE:CODE,CODE,... ...\n");
}

// One scripted action: its option letter and its numbers.
struct Action {
  char what;
  int v[4];
};

// The count of numbers each action takes.
int action_args(char what) {
  switch (what) {
    case 'P': return 2;
    case 'F': case 'K': return 3;
    default: return 4;
  }
}

bool parse_action(char what, const char* arg, Action* a) {
  a->what = what;
  const int want = action_args(what);
  return sscanf(arg, "%d,%d,%d,%d", &a->v[0], &a->v[1], &a->v[2], &a->v[3]) == want;
}

// An action line of standard input ("P 0,22" or "-P 0,22"); false for an
// empty line.
bool parse_line(const std::string& text, Action* a, std::string* error) {
  size_t at = text.find_first_not_of(" \t-");
  if (at == std::string::npos) return false;
  const char what = text[at];
  if (!strchr("PFLKTJ", what)) {
    *error = "unknown action " + std::string(1, what);
    return false;
  }
  if (!parse_action(what, text.c_str() + at + 1, a)) {
    *error = std::string("-") + what + ": expected " + std::to_string(action_args(what)) + " numbers separated by commas";
    return false;
  }
  return true;
}

// The complete lines of standard input read so far (without waiting).
std::vector<std::string> read_stdin(std::string* pending, bool* open) {
  std::vector<std::string> out;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  while (*open && poll(&p, 1, 0) == 1) {
    char buf[256];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      *open = false;
      break;
    }
    pending->append(buf, static_cast<size_t>(n));
  }
  for (size_t nl; (nl = pending->find('\n')) != std::string::npos; pending->erase(0, nl + 1))
    out.push_back(pending->substr(0, nl));
  return out;
}

bool run_action(pnlsim::Controller& c, const Action& a) {
  const int* v = a.v;
  switch (a.what) {
    case 'P':
      if (!c.SendSwitch(v[0], 5, v[1], 1, std::min(v[1], 96))) return false;
      usleep(100000);
      return c.SendSwitch(v[0], 5, v[1], 0, std::min(v[1], 96));
    case 'F': return c.MoveFader(v[0], static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]));
    case 'L': return c.SlideLever(v[0], static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2]), v[3]);
    case 'K': return c.TurnKnob(v[0], v[1], static_cast<int16_t>(v[2]));
    case 'T':
      return c.MoveTrackball(v[0], static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3]));
    case 'J':
      return c.MoveJoystick(v[0], static_cast<int16_t>(v[1]), static_cast<int16_t>(v[2]), static_cast<int16_t>(v[3]));
    default: return false;
  }
}
}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = -1, seconds = -1;
  bool from_stdin = false, lamps = false;
  std::vector<Action> actions;
  int opt;
  while ((opt = getopt(argc, argv, "p:H:t:ivP:F:L:K:T:J:h")) != -1) {
    switch (opt) {
      case 'i':
        from_stdin = true;
        break;
      case 'v':
        lamps = true;
        break;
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
      case 'F':
      case 'L':
      case 'K':
      case 'T':
      case 'J': {
        Action a{};
        if (!parse_action(static_cast<char>(opt), optarg, &a)) {
          fprintf(stderr, "-%c %s: expected %d numbers separated by commas\n", opt, optarg,
                  action_args(static_cast<char>(opt)));
          return 2;
        }
        actions.push_back(a);
        break;
      }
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
  for (const Action& a : actions)
    if (!run_action(*lines[0], a)) fprintf(stderr, "line %d: action -%c failed\n", lines[0]->line(), a.what);

  std::vector<size_t> shown(lines.size(), 0);  // anomalies printed per line
  std::vector<size_t> lamps_shown(lines.size(), 0);
  std::string pending;
  for (int elapsed = 0; !g_stop && (seconds < 0 || elapsed < seconds); ++elapsed) {
    for (int t = 0; t < 100 && !g_stop; ++t) {
      for (auto& c : lines) c->Pump(10 / static_cast<int>(lines.size()) + 1);
      for (const std::string& text : read_stdin(&pending, &from_stdin)) {
        Action a{};
        std::string error;
        if (parse_line(text, &a, &error)) {
          if (!run_action(*lines[0], a)) fprintf(stderr, "line %d: action -%c failed\n", lines[0]->line(), a.what);
        } else if (!error.empty()) {
          fprintf(stderr, "%s\n", error.c_str());
        }
      }
      for (size_t i = 0; lamps && i < lines.size(); ++i) {
        const std::vector<pnlsim::DeviceRec>& d = lines[i]->rx().devices;
        for (; lamps_shown[i] < d.size(); ++lamps_shown[i]) {
          const pnlsim::DeviceRec& r = d[lamps_shown[i]];
          if (r.lamp >= 0)
            printf("lamp: line %d unit %d number %d lamp %d colour %d\n", r.line, r.unit, r.number, r.lamp, r.color);
        }
      }
      fflush(stdout);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      const pnlsim::Controller& c = *lines[i];
      for (; shown[i] < c.AnomalyCount(); ++shown[i])
        printf("anomaly: %s\n", pnlsim::DescribeAnomaly(c.Anomalies()[shown[i]]).c_str());
      const pnlsim::Received& rx = c.rx();
      printf("line %d: ticks=%d devices=%zu colours=%zu anomalies=%zu frame_errors=%d%s\n", c.line(), rx.ticks,
             rx.devices.size(), rx.colors.size(), c.AnomalyCount(), rx.frame_errors, c.Connected() ? "" : " (closed)");
    }
    fflush(stdout);
  }
  return 0;
}
