// kes-qwnet-sim: a QW-NET server stand-in in its own process.
//
//   kes-qwnet-sim -p PORT [-H HOST] [-i INDEX] [-r MODE] [-b MODE] [-t SECONDS] [-v]
//
//   -r  registration answer: accept (default), refuse, busy, silent
//   -b  heartbeat answer: answer (default), error, ignore
//   -t  end after SECONDS (default: until SIGINT or SIGTERM)
//   -v  print every record and envelope fault as it arrives
//
// Prints "listening on HOST:PORT" once it accepts connections.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "qwnet_sim.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void usage() {
  fprintf(stderr,
          "usage: kes-qwnet-sim -p PORT [-H HOST] [-i INDEX] [-r accept|refuse|busy|silent] "
          "[-b answer|error|ignore] [-x] [-t SECONDS] [-v]\n"
          "  -x  notify SysXptChanged to registered clients after each SysSetXptBA\n");
}

const char* kKindNames[] = {"connect", "disconnect", "request", "notify", "answer", "ask-failed"};

}  // namespace

int main(int argc, char** argv) {
  qwsim::Options opt;
  std::string reg = "accept", beat = "answer";
  int seconds = -1;
  bool verbose = false, xpt_notify = false;
  int c;
  while ((c = getopt(argc, argv, "p:H:i:r:b:t:xvh")) != -1) {
    switch (c) {
      case 'p': opt.port = atoi(optarg); break;
      case 'H': opt.host = optarg; break;
      case 'i': opt.index = atoi(optarg); break;
      case 'r': reg = optarg; break;
      case 'b': beat = optarg; break;
      case 't': seconds = atoi(optarg); break;
      case 'x': xpt_notify = true; break;
      case 'v': verbose = true; break;
      default: usage(); return 2;
    }
  }
  if (opt.port <= 0 || opt.port > 65535) {
    usage();
    return 2;
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGPIPE, SIG_IGN);

  qwsim::Server server(opt);
  if (reg == "refuse") server.SetRegistration(qwsim::RegMode::kRefuse);
  else if (reg == "busy") server.SetRegistration(qwsim::RegMode::kBusy);
  else if (reg == "silent") server.SetRegistration(qwsim::RegMode::kSilent);
  else if (reg != "accept") return usage(), 2;
  if (beat == "error") server.SetHeartbeat(qwsim::BeatMode::kError);
  else if (beat == "ignore") server.SetHeartbeat(qwsim::BeatMode::kIgnore);
  else if (beat != "answer") return usage(), 2;

  server.SetXptNotify(xpt_notify);
  const int e = server.Start();
  if (e != 0) {
    fprintf(stderr, "kes-qwnet-sim: cannot listen on %s:%d (library error %d)\n", opt.host.c_str(), opt.port, e);
    return 1;
  }
  printf("listening on %s:%d\n", opt.host.c_str(), opt.port);
  fflush(stdout);

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds);
  size_t shown = 0, faults = 0;
  while (!g_stop && (seconds < 0 || std::chrono::steady_clock::now() < end)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!verbose) continue;
    const auto records = server.Records();
    for (; shown < records.size(); ++shown) {
      const qwsim::Record& r = records[shown];
      printf("%lld conn %d %s msgid=%u method='%s' %s%s%s\n", static_cast<long long>(r.at_ms), r.conn,
             kKindNames[r.kind], r.msgid, r.method.c_str(), r.json.c_str(), r.error_json.empty() ? "" : " error=",
             r.error_json.c_str());
    }
    const auto bad = server.Anomalies();
    for (; faults < bad.size(); ++faults) printf("ANOMALY %s\n", bad[faults].c_str());
    fflush(stdout);
  }
  return 0;
}
