// kes-dcu-sim: a device control unit for a panel on this machine, with an
// optional serial editor on one of its KE39 ports.
//
//   kes-dcu-sim [-u UNIT] [-n NUMBER] [-o OFFSET] [-c] [-t SECONDS]
//               [-g HEX] [-e HEX] [-E 30|31] [-s] [-v PORT]... [-f]
//
// Connects to port 9700 + UNIT (+ OFFSET, default KESMUND_PORT_OFFSET),
// waits for the hello and identifies as DCU NUMBER (00 F7 n; with -c by
// 00 C0 and the header's host id), then answers the panel's requests and
// prints every packet it receives ("rx: dev 20 cmd 80 | ..."), parallel
// outputs as "pio:" lines with the outputs that are on, and the frames
// sent to the editor port as "editor:" lines.  -g sets the 9 GPI input
// bytes (18 hexadecimal digits), -e sends one editor frame (hexadecimal)
// once identified on port -E (default 30); -s stays silent (answers
// nothing).  -v PORT puts a 9-pin VTR on serial port PORT (0-39; may be
// repeated), whose answers go back in 4p C8 frames (a port without a
// device answers 4p C0); -f leaves the unit request 00 70 unanswered.
// -t ends the run (default: until interrupted or the panel
// closes the connection).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dcu_sim.h"
#include "editor_sim.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void usage() {
  fprintf(stderr,
          "usage: kes-dcu-sim [-u UNIT] [-n NUMBER] [-o OFFSET] [-c] [-t SECONDS] [-g HEX] [-e HEX] [-E 30|31] "
          "[-s] [-v PORT]... [-f]\n");
}

bool parse_hex(const char* text, dcusim::Bytes* out) {
  out->clear();
  std::string digits;
  for (const char* p = text; *p; ++p)
    if (*p != ' ' && *p != ':') digits += *p;
  if (digits.empty() || digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    const std::string two = digits.substr(i, 2);
    const long v = strtol(two.c_str(), &end, 16);
    if (!end || *end) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

std::string hex(const dcusim::Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t x : b) {
    snprintf(t, sizeof t, "%02x ", x);
    s += t;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  dcusim::DcuConfig cfg;
  long seconds = -1;
  dcusim::Bytes gpi, editor_frame;
  uint8_t editor_port = 0x30;
  bool silent = false, unit_answer = true;
  std::vector<int> vtr_ports;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "-c") {
      cfg.ident = dcusim::Ident::C0;
      continue;
    }
    if (opt == "-s") {
      silent = true;
      continue;
    }
    if (opt == "-f") {
      unit_answer = false;
      continue;
    }
    if (i + 1 >= argc) return usage(), 2;
    const char* val = argv[++i];
    if (opt == "-u") {
      cfg.unit = atoi(val);
    } else if (opt == "-n") {
      cfg.number = atoi(val);
    } else if (opt == "-o") {
      cfg.port_offset = atoi(val);
    } else if (opt == "-t") {
      seconds = atol(val);
    } else if (opt == "-g") {
      if (!parse_hex(val, &gpi) || gpi.size() != 9) return usage(), 2;
    } else if (opt == "-e") {
      if (!parse_hex(val, &editor_frame)) return usage(), 2;
    } else if (opt == "-v") {
      char* end = nullptr;
      const long port = strtol(val, &end, 10);
      if (!end || *end || port < 0 || port >= dcusim::kPorts) return usage(), 2;
      vtr_ports.push_back(static_cast<int>(port));
    } else if (opt == "-E") {
      editor_port = static_cast<uint8_t>(strtol(val, nullptr, 16));
      if (editor_port != 0x30 && editor_port != 0x31) return usage(), 2;
    } else {
      return usage(), 2;
    }
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGPIPE, SIG_IGN);

  dcusim::Dcu dcu(cfg);
  if (!gpi.empty()) memcpy(dcu.State().gpi, gpi.data(), 9);
  dcu.SetSilent(silent);
  dcu.SetUnitAnswer(unit_answer);
  for (int port : vtr_ports) dcu.AttachVtr(port);
  if (!dcu.Connect()) return 1;
  printf("kes-dcu-sim: DCU %d connected to port %d\n", cfg.number, dcu.Port());
  fflush(stdout);
  dcusim::Editor editor(dcu, editor_port);
  bool editor_sent = false;
  size_t shown = 0, anomalies = 0;
  const long end_ms = seconds < 0 ? -1 : seconds * 1000;
  long waited = 0;
  while (!g_stop && dcu.Connected() && (end_ms < 0 || waited < end_ms)) {
    dcu.Wait([&] { return g_stop || dcu.Frames().size() > shown || !dcu.Connected(); }, 100);
    waited += 100;  // at most; the run's end is approximate
    if (!editor_sent && dcu.Identified() && !editor_frame.empty()) {
      editor.Send(editor_frame);
      editor_sent = true;
    }
    for (; shown < dcu.Frames().size(); ++shown) {
      const dcusim::Dcu::Received& r = dcu.Frames()[shown];
      if (!r.packet_ok) continue;
      const dcusim::Packet& p = r.packet;
      if (p.device == 0x20 && p.command == 0x80 && p.data.size() == 41) {
        printf("pio:");
        for (int k = 0; k < 328; ++k)
          if (p.data[static_cast<size_t>(k / 8)] >> (k % 8) & 1) printf(" %d", k);
        printf("\n");
      } else if (p.device == editor_port && p.command == 0x80 && !p.data.empty()) {
        printf("editor: %s\n", hex(dcusim::Bytes(p.data.begin() + 1, p.data.end())).c_str());
      } else {
        printf("rx: dev %02x cmd %02x | %s\n", p.device, p.command, hex(p.data).c_str());
      }
    }
    for (; anomalies < dcu.Anomalies().size(); ++anomalies) printf("anomaly: %s\n", dcu.Anomalies()[anomalies].c_str());
    fflush(stdout);
  }
  printf("%s\n", dcusim::Describe(dcu).c_str());
  return 0;
}
