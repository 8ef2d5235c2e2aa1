// kes-menu-sim: the menu application (or a PIP converter or GUI client)
// for a panel on this machine.
//
//   kes-menu-sim [-m menu|pip|gui] [-u UNIT] [-o OFFSET] [-H HOST] [-t SECONDS]
//                [-g SUB:HEX] [-P HOST:HEX] [-s TEXT]
//
// menu (default) connects the panel stream, then the processor stream,
// waits for the address notice and prints every record and processor
// frame it receives (field summaries are only counted, once a second).
// -g sends a record of command SUB with the data HEX (a general message
// when SUB is its sub-type), -P a processor packet for host slot HOST
// (with -m gui: a GUI frame), -s a page switch.  pip connects as the PIP
// converter and prints what it receives; gui only sends.  -o defaults to
// KESMUND_PORT_OFFSET; -t ends the run (default: until interrupted).
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "menu_sim.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void usage() {
  fprintf(stderr,
          "usage: kes-menu-sim [-m menu|pip|gui] [-u UNIT] [-o OFFSET] [-H HOST] [-t SECONDS]\n"
          "                    [-g SUB:HEX] [-P HOST:HEX] [-s TEXT]\n");
}

bool parse_hex(const char* text, std::vector<uint8_t>* out) {
  out->clear();
  std::string digits;
  for (const char* p = text; *p; ++p)
    if (*p != ' ' && *p != ',') digits += *p;
  if (digits.size() % 2) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    std::string b = digits.substr(i, 2);
    long v = strtol(b.c_str(), &end, 16);
    if (*end) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// "N:HEX" with N decimal or 0x-hex.
bool parse_pair(const char* text, long* n, std::vector<uint8_t>* data) {
  const char* colon = strchr(text, ':');
  if (!colon) return false;
  const std::string number(text, colon);
  char* end = nullptr;
  *n = strtol(number.c_str(), &end, 0);
  return !number.empty() && *end == 0 && parse_hex(colon + 1, data);
}

void print_bytes(const std::vector<uint8_t>& d) {
  for (size_t i = 0; i < d.size(); ++i) printf("%s%02x", i ? " " : "", d[i]);
}

long long now_s() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}
}  // namespace

int main(int argc, char** argv) {
  std::string mode = "menu", host = "127.0.0.1", page;
  int unit = 1, offset = -1, seconds = -1;
  long gen_sub = -1, proc_host = -1;
  std::vector<uint8_t> gen_data, proc_data;
  int opt;
  while ((opt = getopt(argc, argv, "m:u:o:H:t:g:P:s:h")) != -1) {
    switch (opt) {
      case 'm':
        mode = optarg;
        break;
      case 'u':
        unit = atoi(optarg);
        break;
      case 'o':
        offset = atoi(optarg);
        break;
      case 'H':
        host = optarg;
        break;
      case 't':
        seconds = atoi(optarg);
        break;
      case 'g':
        if (!parse_pair(optarg, &gen_sub, &gen_data) || gen_sub < 0 || gen_sub > 0xFFFF) {
          usage();
          return 2;
        }
        break;
      case 'P':
        if (!parse_pair(optarg, &proc_host, &proc_data) || proc_host < 0 || proc_host > 255) {
          usage();
          return 2;
        }
        break;
      case 's':
        page = optarg;
        break;
      default:
        usage();
        return 2;
    }
  }
  if (unit < 1 || unit > 4 || (mode != "menu" && mode != "pip" && mode != "gui")) {
    usage();
    return 2;
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  const long long end = seconds >= 0 ? now_s() + seconds : -1;
  auto running = [end]() { return !g_stop && (end < 0 || now_s() < end); };

  menusim::PeerConfig pc;
  pc.unit = unit;
  pc.host = host;
  pc.port_offset = offset;

  if (mode == "gui") {
    menusim::GuiClient gui(pc);
    if (!gui.Connect()) {
      fprintf(stderr, "gui: cannot connect to %s:%d\n", host.c_str(), gui.port());
      return 1;
    }
    printf("gui: connected to port %d\n", gui.port());
    if (proc_host >= 0) gui.SendPacket(proc_data);
    bool closed = gui.WaitClosed(seconds >= 0 ? seconds * 1000 : 1000);
    while (!closed && running()) closed = gui.WaitClosed(1000);
    printf("gui: %s\n", closed ? "closed by the panel" : "done");
    return 0;
  }

  if (mode == "pip") {
    menusim::PipConverter pip(pc);
    if (!pip.Connect()) {
      fprintf(stderr, "pip: cannot connect to %s:%d\n", host.c_str(), pip.port());
      return 1;
    }
    printf("pip: connected to port %d\n", pip.port());
    if (gen_sub >= 0) pip.SendRecord(static_cast<uint16_t>(gen_sub), gen_data);
    size_t shown = 0;
    while (running()) {
      if (!pip.Pump(100)) {
        printf("pip: closed by the panel\n");
        return 1;
      }
      for (; shown < pip.rx().records.size(); ++shown) {
        const menusim::Record& r = pip.rx().records[shown];
        printf("pip: record %04x: ", r.command);
        print_bytes(r.data);
        printf("\n");
      }
      fflush(stdout);
    }
    return 0;
  }

  menusim::MenuAppConfig mc;
  mc.unit = unit;
  mc.host = host;
  mc.port_offset = offset;
  menusim::MenuApp app(mc);
  if (!app.Connect()) {
    fprintf(stderr, "menu: cannot connect (panel stream %d, processor stream %d) or no address notice\n",
            app.pnl_port(), app.proc_port());
    return 1;
  }
  uint32_t a = app.LastNotice();
  printf("menu: connected, panel address %u.%u.%u.%u\n", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  if (gen_sub >= 0) app.SendRecord(static_cast<uint16_t>(gen_sub), gen_data);
  if (proc_host >= 0) app.SendProc(static_cast<uint8_t>(proc_host), proc_data);
  if (!page.empty()) app.SendPageSwitch(page);
  size_t recs = 0, procs = 0, anomalies = 0;
  long long last = now_s();
  while (running()) {
    bool open = app.Pump(100);
    const menusim::MenuReceived& rx = app.rx();
    for (; recs < rx.records.size(); ++recs) {
      printf("menu: record %04x: ", rx.records[recs].command);
      print_bytes(rx.records[recs].data);
      printf("\n");
    }
    for (; procs < rx.proc.size(); ++procs) {
      if (rx.proc[procs].bare) {
        printf("menu: processor frame: bare count 0\n");
        continue;
      }
      printf("menu: processor frame host %u: ", rx.proc[procs].host);
      print_bytes(rx.proc[procs].packet);
      printf("\n");
    }
    for (; anomalies < rx.anomalies.size(); ++anomalies) printf("anomaly: %s\n", rx.anomalies[anomalies].c_str());
    if (now_s() != last) {
      last = now_s();
      printf("menu: %d field summaries\n", rx.fields);
    }
    fflush(stdout);
    if (!open) {
      printf("menu: closed by the panel\n");
      return 1;
    }
  }
  return 0;
}
