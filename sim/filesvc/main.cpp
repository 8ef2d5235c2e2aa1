// kes-file-sim: the local file service for one panel on this machine.
//
//   kes-file-sim [-u UNIT] [-p PORT] [-o OFFSET] [-H HOST] [-r ROOT] [-d CONNINFO]
//                [-c] [-t SECONDS] [STEP...]
//   STEP: claim:CATEGORY:USER | get:CATEGORY | put:CATEGORY | standby:CATEGORY
//
// Listens on 9500 + OFFSET (-o defaults to KESMUND_PORT_OFFSET; -p names
// the port outright, 0 any free one) and prints "listening on HOST:PORT",
// waits for the panel of UNIT to connect and announce itself, then sends
// the steps in order, each after the answer to the one before.  Every
// line from the panel is printed as "rx: LINE", every malformed one as
// "anomaly: ...".  After a get or put the category's result list is
// printed ("list: NAME,OK"); with -d each step is followed by the rows of
// the panel's file-state table ("row: CATEGORY STRING_NAME VALUE").  -c
// ends requests with CR LF.  Without steps it runs until interrupted or
// -t SECONDS; with steps it ends after the last answer.  Exit status 0
// when every step was answered, 1 otherwise.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filesvc_sim.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void usage() {
  fprintf(stderr,
          "usage: kes-file-sim [-u UNIT] [-p PORT] [-o OFFSET] [-H HOST] [-r ROOT] [-d CONNINFO]\n"
          "                    [-c] [-t SECONDS] [STEP...]\n"
          "  STEP: claim:CATEGORY:USER | get:CATEGORY | put:CATEGORY | standby:CATEGORY\n");
}

struct Step {
  std::string verb, category, user;
};

bool parse_step(const std::string& text, Step* s) {
  const size_t a = text.find(':');
  if (a == std::string::npos) return false;
  s->verb = text.substr(0, a);
  s->category = text.substr(a + 1);
  if (s->verb == "claim") {
    const size_t b = s->category.find(':');
    if (b == std::string::npos) return false;
    s->user = s->category.substr(b + 1);
    s->category.resize(b);
  } else if (s->verb != "get" && s->verb != "put" && s->verb != "standby") {
    return false;
  }
  return filesim::CategoryIndex(s->category) >= 0;
}

// Prints what arrived since `*printed`.
void print_new(const filesim::FileService& svc, size_t* printed, size_t* anomalies) {
  const auto& rx = svc.rx();
  for (; *printed < rx.lines.size(); ++*printed) printf("rx: %s\n", rx.lines[*printed].text.c_str());
  for (; *anomalies < rx.anomalies.size(); ++*anomalies) printf("anomaly: %s\n", rx.anomalies[*anomalies].c_str());
  fflush(stdout);
}

void print_table(const std::string& conninfo, int unit) {
  std::vector<filesim::TableRow> rows;
  std::string error;
  if (!filesim::ReadFileTable(conninfo, unit, &rows, &error)) {
    printf("table: %s\n", error.c_str());
    return;
  }
  for (const auto& r : rows) printf("row: %s %s %s\n", r.category.c_str(), r.string_name.c_str(), r.value.c_str());
}

void print_list(const filesim::FileService& svc, const std::string& category) {
  filesim::ResultList list;
  std::string error;
  if (!svc.ReadResultList(category, &list, &error)) {
    printf("list: %s\n", error.c_str());
    return;
  }
  for (const auto& e : list.entries)
    printf("list: %s,%s%s\n", e.name.c_str(), e.ok ? "OK" : "NG", e.text.empty() ? "" : (": " + e.text).c_str());
  for (const auto& a : list.anomalies) printf("list anomaly: %s\n", a.c_str());
}
}  // namespace

int main(int argc, char** argv) {
  filesim::ServiceConfig cfg;
  std::string conninfo;
  int seconds = -1;
  int opt;
  while ((opt = getopt(argc, argv, "u:p:o:H:r:d:ct:h")) != -1) {
    switch (opt) {
      case 'u': cfg.unit = atoi(optarg); break;
      case 'p': cfg.port = atoi(optarg); break;
      case 'o': cfg.port_offset = atoi(optarg); break;
      case 'H': cfg.host = optarg; break;
      case 'r': cfg.root = optarg; break;
      case 'd': conninfo = optarg; break;
      case 'c': cfg.crlf = true; break;
      case 't': seconds = atoi(optarg); break;
      default: usage(); return opt == 'h' ? 0 : 2;
    }
  }
  std::vector<Step> steps;
  for (int i = optind; i < argc; ++i) {
    Step s;
    if (!parse_step(argv[i], &s)) {
      fprintf(stderr, "kes-file-sim: bad step %s\n", argv[i]);
      usage();
      return 2;
    }
    steps.push_back(s);
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGPIPE, SIG_IGN);

  filesim::FileService svc(cfg);
  if (!svc.Listen()) return 1;
  printf("listening on %s:%d\n", cfg.host.c_str(), svc.port());
  fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  auto time_left = [&]() {
    return seconds < 0 || std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds);
  };
  size_t printed = 0, anomalies = 0;
  while (!g_stop && time_left() && !svc.WaitConnect(100)) print_new(svc, &printed, &anomalies);
  print_new(svc, &printed, &anomalies);
  if (!svc.Connected()) return steps.empty() ? 0 : 1;
  printf("connected\n");
  if (!conninfo.empty()) print_table(conninfo, cfg.unit);

  int failed = 0;
  for (const Step& s : steps) {
    if (g_stop) break;
    filesim::Answer a = s.verb == "claim" ? svc.Claim(s.category, s.user)
                        : s.verb == "get" ? svc.Get(s.category)
                        : s.verb == "put" ? svc.Put(s.category)
                                          : svc.Standby(s.category);
    print_new(svc, &printed, &anomalies);
    printf("step %s %s: %s%s\n", s.verb.c_str(), s.category.c_str(), a.ok ? "answered " : "no answer",
           a.ok ? a.value.c_str() : "");
    if (!a.ok) ++failed;
    if (s.verb == "get" || s.verb == "put") print_list(svc, s.category);
    if (!conninfo.empty()) print_table(conninfo, cfg.unit);
    fflush(stdout);
  }
  while (steps.empty() && !g_stop && time_left()) {
    svc.Pump(100);
    print_new(svc, &printed, &anomalies);
  }
  return failed || (g_stop && !steps.empty()) ? 1 : 0;
}
