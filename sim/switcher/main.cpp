// swr_sim: the switcher stand-in as a process, for manual runs and
// whole-process tests.
//   swr_sim [--units 1,2] [--panels 1-4] [--group 1] [--port-base 8000]
//           [--field-us 16683] [--fields N] [--seed] [--dme-channels 0F]
//           [--sub-ss type:region:register:flags[:value[:label]]]...
// Runs one field every field-us microseconds until SIGINT or SIGTERM (or
// N fields), printing each link's state when it changes, every anomaly of
// what the panels send as it is found ("anomaly: ...") and a summary at
// the end.  --seed answers every read of a link start from the seed
// tables; --dme-channels sets the channels (hexadecimal bit map) of the
// DMEs the units relay.  SIGUSR1 sends the initial-read trigger and
// SIGUSR2 one push of the system tally bank, on every unit to every panel
// ("trigger sent", "tally bank pushed").  Every lever write a panel sends
// (position A8, direction 94) and every position read (28) answered from
// the lever state is printed as a "lever:" line; every crosspoint and
// hold write the switcher took as an "xpt:", "aux:", "dme:" or "hold:" line
// (SwrPackets::XptWrites, HoldWrites); every snapshot command as a
// "snapshot:" line per region (SwrSnapshot::Events), with the panel's field;
// every keyer write taken (key command, resizer, show key, DME assign,
// monitor, external select) as a "keyer:" line (SwrPackets::KeyerWrites);
// every keyframe write and set-up packet the keyframe engines took as a
// "kfp:" line (SwrKfp::Events; the reads, polled every field, are not
// printed).  Each --sub-ss presets one key, wipe or DME-wipe snapshot
// register on every unit (swr_subss.h, SwrSubSs_Preset: flags f filled,
// l locked, c current, - none; value hexadecimal), e.g.
// --sub-ss 36:3:10:fc:1234:WIPE10; the summary at the end gives the sub
// snapshot requests taken per kind ("sub snapshot requests: ...").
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
volatile sig_atomic_t g_trigger = 0;
volatile sig_atomic_t g_tally = 0;
void on_signal(int) { g_stop = 1; }
void on_usr(int sig) { (sig == SIGUSR1 ? g_trigger : g_tally) = 1; }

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
          "[--fields N] [--seed] [--dme-channels 0F] [--sub-ss type:region:register:flags[:value[:label]]]...\n");
}

// The crosspoint and hold writes taken since the last call, one line each.
void print_xpts(const SwrPackets& packets, size_t* xpts, size_t* holds) {
  const size_t x0 = *xpts, h0 = *holds;
  for (; *xpts < packets.XptWrites().size(); ++*xpts) {
    const SwrPackets::XptWrite& e = packets.XptWrites()[*xpts];
    const char* urgent = e.urgent ? " urgent" : "";
    if (e.kind == SwrWrite::MeCrosspoint)
      printf("xpt: field %u unit %d panel %d ME %d bus %d pair %d key %d%s\n", e.field, e.unit, e.panel, e.me, e.bus,
             e.pair, e.key, urgent);
    else if (e.kind == SwrWrite::AuxCrosspoint)
      printf("aux: field %u unit %d panel %d bus code %d pair %d key %d%s\n", e.field, e.unit, e.panel, e.bus, e.pair,
             e.key, urgent);
    else
      printf("dme: field %u unit %d panel %d channel bit %d value %d pair %d key %d%s\n", e.field, e.unit, e.panel,
             e.bus, e.value, e.pair, e.key, urgent);
  }
  for (; *holds < packets.HoldWrites().size(); ++*holds) {
    const SwrPackets::HoldWrite& e = packets.HoldWrites()[*holds];
    const char* what = e.kind == SwrWrite::Hold ? "bank" : e.kind == SwrWrite::MonitorHold ? "group" : "DME";
    printf("hold: field %u unit %d panel %d %s %d bus %d value %d%s\n", e.field, e.unit, e.panel, what, e.bank, e.bus,
           e.value, e.urgent ? " urgent" : "");
  }
  if (*xpts != x0 || *holds != h0) fflush(stdout);
}

// The keyer writes taken since the last call.
void print_keyer(const SwrPackets& packets, size_t* shown) {
  if (*shown >= packets.KeyerWrites().size()) return;
  for (; *shown < packets.KeyerWrites().size(); ++*shown) {
    const SwrPackets::KeyerWrite& e = packets.KeyerWrites()[*shown];
    printf("keyer: field %u unit %d panel %d ME %d command %02X code %02X key %d value %d%s\n", e.field, e.unit,
           e.panel, e.me, e.command, e.code, e.key, e.value, e.urgent ? " urgent" : "");
  }
  fflush(stdout);
}

// The snapshot commands taken since the last call, one line per region.
void print_snapshots(const SwrSnapshot& model, size_t* shown) {
  static const char* const kOps[] = {"store", "recall", "recall-undo", "store-undo", "delete", "attribute"};
  if (*shown >= model.EventCount()) return;
  const std::vector<SwrSnapshot::Event> ev = model.Events();
  for (; *shown < ev.size(); ++*shown) {
    const SwrSnapshot::Event& e = ev[*shown];
    printf("snapshot: field %u panel field %u unit %d panel %d %s region %d register %d", e.field, e.panel_field, e.unit,
           e.panel, kOps[static_cast<int>(e.op)], e.region, e.reg);
    if (e.op == SwrSnapshot::Op::Delete) printf(" to %d", e.last);
    if (e.op == SwrSnapshot::Op::Attribute) printf(" item %02X sub %d value %d", e.item, e.sub, e.value);
    printf("%s%s\n", e.urgent ? " urgent" : "", e.taken ? "" : " refused");
  }
  fflush(stdout);
}

// The keyframe writes and set-up packets taken since the last call.
void print_kfp(const SwrKfp& model, size_t* seen) {
  if (*seen >= model.EventCount()) return;
  const std::vector<SwrKfp::Event> ev = model.Events();
  bool any = false;
  for (; *seen < ev.size(); ++*seen) {
    const SwrKfp::Event& e = ev[*seen];
    if (e.kind == SwrKfp::Kind::Read) continue;
    printf("kfp: field %u panel field %u unit %d panel %d %s %s %02X table %d regions %04X %04X register %d "
           "value %d%s%s\n",
           e.field, e.panel_field, e.unit, e.panel, e.engine == SwrKfp::Engine::Dme ? "dme" : "switcher",
           e.kind == SwrKfp::Kind::Setup ? "setup" : "write", e.cmd2, e.table, e.a, e.b, e.reg, e.value,
           e.urgent ? " urgent" : "", e.anomaly.empty() ? "" : " refused");
    any = true;
  }
  if (any) fflush(stdout);
}

// The sub snapshot requests taken, per kind and ask.
void print_subss_counts(const SwrSubSnapshot& model) {
  using Kind = SwrSubSnapshot::Kind;
  using Ask = SwrSubSnapshot::Ask;
  const struct {
    Kind kind;
    const char* name;
  } kinds[] = {{Kind::Key, "key"}, {Kind::Wipe, "wipe"}, {Kind::DmeWipe, "DME wipe"}};
  printf("sub snapshot requests:");
  for (const auto& k : kinds)
    for (int a = 0; a < SwrSubSnapshot::kAsks; ++a) {
      const size_t n = model.Count(k.kind, static_cast<Ask>(a));
      if (n) printf(" %s %s %zu,", k.name, SwrSubSs_AskName(static_cast<Ask>(a)), n);
    }
  printf(" total %zu\n", model.RequestCount());
}

}  // namespace

int main(int argc, char** argv) {
  SysEnv_Load();
  SwrSimConfig cfg;
  long field_us = 16683;
  long fields = -1;
  bool seed = false;
  long dme_channels = -1;
  std::vector<std::string> sub_ss;
  for (int i = 1; i < argc; ++i) {
    const char* opt = argv[i];
    if (strcmp(opt, "--seed") == 0) {
      seed = true;
      continue;
    }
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
    } else if (strcmp(opt, "--sub-ss") == 0) {
      sub_ss.emplace_back(val);
    } else if (strcmp(opt, "--dme-channels") == 0) {
      char* end = nullptr;
      dme_channels = strtol(val, &end, 16);
      if (!end || *end || dme_channels < 0 || dme_channels > 0xFF) return usage(), 2;
    } else {
      usage();
      return 2;
    }
  }
  if (field_us <= 0) field_us = 16683;
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGUSR1, on_usr);
  signal(SIGUSR2, on_usr);

  SwrSim sim(cfg);
  if (!sim.Start()) return 1;
  SwrPackets packets(sim);
  for (int u : cfg.units) {
    packets.SetSeeded(u, seed);
    if (dme_channels >= 0) packets.SetDmeChannels(u, static_cast<uint8_t>(dme_channels));
    for (const std::string& text : sub_ss)
      if (!SwrSubSs_Preset(packets.SubSnapshot(), u, text)) {
        fprintf(stderr, "swr_sim: --sub-ss %s: not type:region:register:flags[:value[:label]] in range\n",
                text.c_str());
        return 2;
      }
  }
  size_t shown = 0;
  size_t levers_shown = 0;
  size_t xpts_shown = 0, holds_shown = 0, snapshots_shown = 0, keyer_shown = 0, kfp_shown = 0;
  printf("swr_sim: port base %d, field %ld us\n", sim.PortBase(), field_us);
  fflush(stdout);

  std::vector<bool> was_up(cfg.units.size() * cfg.panels.size(), false);
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (!g_stop && (fields < 0 || static_cast<long>(sim.Field()) < fields)) {
    if (g_trigger) {
      g_trigger = 0;
      for (int u : cfg.units) packets.SendInitialReadTrigger(u);
      printf("field %u: trigger sent\n", sim.Field());
      fflush(stdout);
    }
    if (g_tally) {
      g_tally = 0;
      for (int u : cfg.units) packets.PushTallyBank(u);
      printf("field %u: tally bank pushed\n", sim.Field());
      fflush(stdout);
    }
    packets.Step();
    if (shown < packets.AnomalyCount()) {
      for (; shown < packets.AnomalyCount(); ++shown)
        printf("anomaly: %s\n", SwrPackets_Describe(packets.Anomalies()[shown]).c_str());
      fflush(stdout);
    }
    if (levers_shown < packets.LeverEvents().size()) {
      for (; levers_shown < packets.LeverEvents().size(); ++levers_shown) {
        const SwrPackets::LeverEvent& e = packets.LeverEvents()[levers_shown];
        if (e.command == SwrPackets::kLeverRead && e.value < 0) continue;  // the reads of a link start
        const char* what = e.command == SwrPackets::kLeverWrite ? "position" : e.command == SwrPackets::kLeverRead
                                                                                   ? "read"
                                                                                   : "direction";
        printf("lever: field %u unit %d panel %d %s ME %d selector %d function %d value %d%s\n", e.field, e.unit,
               e.panel, what, e.me, e.selector, e.function, e.value, e.urgent ? " urgent" : "");
      }
      fflush(stdout);
    }
    print_xpts(packets, &xpts_shown, &holds_shown);
    print_snapshots(packets.Snapshot(), &snapshots_shown);
    print_keyer(packets, &keyer_shown);
    print_kfp(packets.Kfp(), &kfp_shown);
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
  size_t unanswered = 0;
  for (int u : cfg.units) unanswered += packets.Unanswered(u).size();
  printf("packets %zu, anomalies %zu\n", packets.Packets().size(), packets.AnomalyCount());
  printf("unanswered reads %zu\n", unanswered);
  print_subss_counts(packets.SubSnapshot());
  return 0;
}
