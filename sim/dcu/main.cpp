// kes-dcu-sim: a device control unit for a panel on this machine, with an
// optional serial editor on one of its KE39 ports.
//
//   kes-dcu-sim [-u UNIT] [-n NUMBER] [-o OFFSET] [-c] [-t SECONDS]
//               [-g HEX] [-e HEX] [-E 30|31] [-s] [-v PORT]... [-f]
//               [-r ID [-m SIDE:NUMBER:NAME]... [-N BLOCK]...]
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
// -r ID puts the router bus behind the DCU (rlnk_sim.h): it answers the
// panel's station id request with ID (0: no answer), polls every 2 ms,
// broadcasts the master's table cyclically, and prints every device-10
// packet the panel sends as an "rlnk:" line; -m gives the master a router
// name (SIDE 0 source, 1 destination; NUMBER 1-1024), -N broadcasts a name
// block (1-14) once the panel has its id.
// -t ends the run (default: until interrupted or the panel
// closes the connection).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dcu_sim.h"
#include "editor_sim.h"
#include "rlnk_sim.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void usage() {
  fprintf(stderr,
          "usage: kes-dcu-sim [-u UNIT] [-n NUMBER] [-o OFFSET] [-c] [-t SECONDS] [-g HEX] [-e HEX] [-E 30|31] "
          "[-s] [-v PORT]... [-f] [-r ID [-m SIDE:NUMBER:NAME]... [-N BLOCK]...]\n");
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
  int bus_id = -1;
  struct Name {
    int side, number;
    std::string text;
  };
  std::vector<Name> names;
  std::vector<int> blocks;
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
    } else if (opt == "-r") {
      bus_id = atoi(val);
      if (bus_id < 0 || bus_id > 254) return usage(), 2;
    } else if (opt == "-m") {
      int side = 0, number = 0, used = 0;
      if (sscanf(val, "%d:%d:%n", &side, &number, &used) != 2 || used == 0) return usage(), 2;
      names.push_back({side, number, val + used});
    } else if (opt == "-N") {
      blocks.push_back(atoi(val));
      if (blocks.back() < 1 || blocks.back() > 2 * dcusim::kBlocksPerSide) return usage(), 2;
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
  std::unique_ptr<dcusim::RouterBus> bus;
  if (bus_id >= 0) {
    dcusim::RouterBusConfig rc;
    rc.station_id = bus_id;
    bus = std::make_unique<dcusim::RouterBus>(dcu, rc);
    bus->SetCyclicBroadcast(true);
    for (const Name& n : names) bus->SetName(n.side, n.number, n.text);
  }
  bool blocks_sent = false;
  size_t bus_shown = 0, bus_anomalies = 0;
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
    if (bus && !blocks_sent && bus->PanelId() != 0 && bus->IdRequests() > 0) {
      for (int b : blocks) bus->BroadcastNameBlock(b);
      blocks_sent = true;
    }
    for (; bus && bus_shown < bus->Packets().size(); ++bus_shown)
      printf("rlnk: %s\n", dcusim::DescribeSent(bus->Packets()[bus_shown]).c_str());
    for (; bus && bus_anomalies < bus->Anomalies().size(); ++bus_anomalies)
      printf("anomaly: %s\n", bus->Anomalies()[bus_anomalies].c_str());
    for (; shown < dcu.Frames().size(); ++shown) {
      const dcusim::Dcu::Received& r = dcu.Frames()[shown];
      if (!r.packet_ok || (bus && r.packet.device == dcusim::kRlnkDevice)) continue;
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
  if (bus) printf("%s\n", dcusim::Describe(*bus).c_str());
  return 0;
}
