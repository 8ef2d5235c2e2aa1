// The debugger of the real process: network sessions over loopback
// ("-d vindle") and the raw console under tmux ("-d debug").
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "kesmund_process.h"
#include "testutil.h"

namespace {
const std::string kPrompt = "~>'')__-__/> ";
const std::string kStart = "Vindlewyrm start.   ~>'')__-__/\n";

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A port that is free now: the process's port offset is chosen so that
// its debugger port lands on it.
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// The process with its debugger words; the port offset puts its debugger
// port on a port that was free a moment ago.
class Panel {
 public:
  explicit Panel(const std::vector<std::string>& words, int port = 0)
      : port_(port ? port : free_port()),
        proc_(root_.path(), args(words), {"KESMUND_PORT_OFFSET=" + std::to_string(port_ - 9991)}) {}
  int port() const { return port_; }
  void Signal(int sig) { proc_.Signal(sig); }
  // SIGTERM; the exit status (the unit id after an orderly stop).
  int Stop(int ms = 20000) {
    Signal(SIGTERM);
    return Wait(ms);
  }
  bool Alive() { return proc_.Alive(); }
  int Wait(int ms = 10000) { return proc_.Wait(ms); }
  std::string Log() const { return proc_.Log(1); }
  std::string Stdout() const { return proc_.Stdout(); }

 private:
  static std::vector<std::string> args(const std::vector<std::string>& words) {
    std::vector<std::string> a;
    for (const std::string& w : words) {
      a.push_back("-d");
      a.push_back(w);
    }
    return a;
  }
  testutil::TempDir root_;
  int port_;
  testutil::KesmundProcess proc_;
};

class Client {
 public:
  // Connects, retrying while the process starts.
  explicit Client(int port, int ms = 60000) {
    for (int i = 0; i < ms / 20 && fd_ < 0; ++i) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a = loopback(port);
      if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        fd_ = s;
      } else {
        close(s);
        usleep(20000);
      }
    }
  }
  ~Client() { Close(); }
  bool ok() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Send(const std::string& s) { ASSERT_EQ(send(fd_, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size())); }
  // Reads until the text ends with `until` (or the peer closes, or time
  // runs out); returns what came.
  std::string ReadUntil(const std::string& until, int ms = 5000) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (!until.empty() && got.size() >= until.size() && got.compare(got.size() - until.size(), until.size(), until) == 0)
        break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char b[4096];
      ssize_t n = recv(fd_, b, sizeof b, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(b, static_cast<size_t>(n));
    }
    return got;
  }
  // Sends a line and returns what it printed up to the next prompt,
  // without the echo of the line itself.  A long dump on a loaded machine
  // may take seconds: the wait ends with the prompt, and an answer cut
  // short (no prompt) fails the case rather than spilling into the next.
  std::string Ask(const std::string& line) {
    Send(line + "\n");
    std::string got = ReadUntil(kPrompt, 60000);
    std::string echo = line + "\n";
    if (got.compare(0, echo.size(), echo) == 0) got.erase(0, echo.size());
    if (got.size() >= kPrompt.size() && got.compare(got.size() - kPrompt.size(), kPrompt.size(), kPrompt) == 0)
      got.erase(got.size() - kPrompt.size());
    else
      ADD_FAILURE() << "no prompt after \"" << line << "\"; got:\n" << got;
    return got;
  }
  bool closed() const { return closed_; }
  // Connected and greeted with the start line and a prompt.
  // (A slow machine may take seconds to start the session.)
  bool Started() { return ok() && ReadUntil(kPrompt, 60000) == kStart + kPrompt; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

TEST(DebuggerProcess, NetworkSessionRunsCommandsAndSurvivesBadAddress) {
  Panel p({"fakevd", "vindle"});
  Client c(p.port());
  ASSERT_TRUE(c.ok()) << p.Stdout();
  EXPECT_EQ(c.ReadUntil(kPrompt), kStart + kPrompt);
  EXPECT_EQ(c.Ask("x=3"), "");
  EXPECT_EQ(c.Ask("x?"), "3\n");
  EXPECT_EQ(c.Ask("pow(2, 10)?"), "1024\n");
  EXPECT_EQ(c.Ask("mem.dump(0)"), "00000000:\nError Read Address = 00000000\n");
  EXPECT_EQ(c.Ask("mem.lread(16)?"), "Error Read Address = 00000010\n-1\n");
  std::string threads = c.Ask("thread.list()");
  EXPECT_NE(threads.find("Systimer"), std::string::npos) << threads;
  EXPECT_EQ(c.Ask("y?"), "Vindlewyrm: undefined variable y near line 8\n");
  std::string help = c.Ask("help()");
  EXPECT_NE(help.find("mem.dump_data_write           error_code=mem.dump_data_write()\n"), std::string::npos);
  EXPECT_NE(help.find("thread.list                   show thread info\n"), std::string::npos);
  EXPECT_TRUE(p.Alive());
  c.Send("exit()\n");
  EXPECT_EQ(c.ReadUntil(""), "exit()\nset Vindle Exit Flag!\nExit!\n");
  EXPECT_TRUE(c.closed());
  EXPECT_EQ(p.Stop(), 1);
  std::string log = p.Log();
  EXPECT_NE(log.find("DebuggerNet_Start"), std::string::npos);
  EXPECT_NE(log.find("DebuggerNet_Go"), std::string::npos);
  EXPECT_NE(log.find("DebuggerNet_Close"), std::string::npos);
  EXPECT_NE(log.find("Debugger Exit"), std::string::npos);
}

TEST(DebuggerProcess, SecondClientWaitsAndFindsTheVariables) {
  Panel p({"fakevd", "vindle"});
  Client a(p.port());
  ASSERT_TRUE(a.Started());
  a.Ask("x=41");
  Client b(p.port());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.ReadUntil(kPrompt, 500), "");  // waits in the listen queue
  a.Send("exit()\n");
  a.ReadUntil("");
  EXPECT_EQ(b.ReadUntil(kPrompt), kStart + kPrompt);
  EXPECT_EQ(b.Ask("x+1?"), "resetVindleBreakFlag\n42\n");
  // The client goes away in the middle of a line: the session ends and
  // the next client finds the variables.
  b.Send("x=1");
  b.ReadUntil("x=1", 2000);
  b.Close();
  Client c(p.port());
  ASSERT_TRUE(c.Started());
  EXPECT_EQ(c.Ask("x?"), "41\n");
  EXPECT_TRUE(p.Alive());
  EXPECT_EQ(p.Stop(), 1);
}

TEST(DebuggerProcess, ClientClosingDuringLongOutputLeavesProcessAlive) {
  Panel p({"fakevd", "vindle"});
  {
    Client a(p.port());
    ASSERT_TRUE(a.Started());
    a.Send("for (i = 0; i < 100000; i++) help()\n");
    a.ReadUntil("", 200);
  }  // closed while the output streams
  Client b(p.port());
  ASSERT_TRUE(b.Started());
  EXPECT_EQ(b.Ask("i < 100000?"), "resetVindleBreakFlag\n1\n");
  EXPECT_TRUE(p.Alive());
  EXPECT_EQ(p.Stop(), 1);
}

TEST(DebuggerProcess, TerminationWhileIdleAndWhileInSession) {
  {
    Panel p({"fakevd", "vindle"});
    Client probe(p.port());  // the listener is up
    ASSERT_TRUE(probe.Started());
    probe.Send("exit()\n");
    probe.ReadUntil("");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(p.Stop(), 1);
    // An idle listener wakes at once; a loaded machine may still take
    // seconds to unwind the process, but never the wait of a stuck accept.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
  }
  {
    Panel p({"fakevd", "vindle"});
    Client c(p.port());
    ASSERT_TRUE(c.Started());
    c.Send("x=0; while (1) x++\n");
    c.ReadUntil("", 200);
    EXPECT_EQ(p.Stop(), 1);
    std::string tail = c.ReadUntil("");
    EXPECT_NE(tail.find("Exit!\n"), std::string::npos) << tail;
  }
}

TEST(DebuggerProcess, TakenPortIsRetriedUntilTermination) {
  int port = free_port();
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(port);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 1), 0);
  Panel p({"fakevd", "vindle"}, port);
  bool said = false;
  for (int i = 0; i < 3000 && !said; ++i) {
    said = p.Log().find("socket may be TIME_WAIT state...") != std::string::npos;
    usleep(10000);
  }
  EXPECT_TRUE(said) << p.Log();
  EXPECT_NE(p.Stdout().find("[Debugger Net] bind failed: Address already in use"), std::string::npos);
  EXPECT_EQ(p.Stop(), 1);
  close(s);
}

// ---- console -----------------------------------------------------------------------------
std::string sh(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char b[4096];
  size_t n;
  while ((n = fread(b, 1, sizeof b, f)) > 0) out.append(b, n);
  pclose(f);
  return out;
}

TEST(DebuggerProcess, ConsoleUnderTmux) {
  if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  testutil::TempDir dir;
  std::string sess = "kesdbg" + std::to_string(getpid());
  std::string d = dir.path();
  std::string script = d + "/run.sh";
  FILE* f = fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fprintf(f,
          "stty -g > %s/before\n"
          "KESMUND_ROOT=%s KESMUND_NO_RT=1 KESMUND_START_DELAY_MS=0 KESMUND_PORT_OFFSET=%d "
          "KESMUND_KEY_BASE=%d '%s' -d fakevd -d debug\n"
          "echo \"status=$?\" > %s/status\n"
          "stty -g > %s/after\n"
          "sleep 30\n",
          d.c_str(), d.c_str(), free_port() - 9991, testutil::UniqueKeyBase(), getenv("KESMUND_BIN"), d.c_str(),
          d.c_str());
  fclose(f);
  ASSERT_EQ(system(("tmux new-session -d -s " + sess + " -x 160 -y 50 'bash " + script + "'").c_str()), 0);
  // The pane without the threads' start lines, which come at any time.
  auto pane = [&] {
    // -N: keep the prompt's trailing blank; -S -: from the start of the
    // history, as the exit's lines can scroll the session's first lines
    // out of the visible pane.
    std::string t = sh("tmux capture-pane -p -N -S - -t " + sess);
    for (size_t p; (p = t.find("<Thread ")) != std::string::npos;) {
      size_t e = t.find('>', p);
      if (e == std::string::npos) break;
      t.erase(p, e + 1 - p + (e + 1 < t.size() && t[e + 1] == '\n'));
    }
    return t;
  };
  // A process under the thread sanitizer on a loaded machine may take
  // tens of seconds to start: the waits poll for up to a minute.
  auto wait_for = [&](const std::string& needle) {
    for (int i = 0; i < 3000; ++i) {
      if (pane().find(needle) != std::string::npos) return true;
      usleep(20000);
    }
    return false;
  };
  EXPECT_TRUE(wait_for(kPrompt)) << pane();
  system(("tmux send-keys -t " + sess + " 'x=3' Enter 'x?' Enter").c_str());
  EXPECT_TRUE(wait_for("x?\n3\n")) << pane();
  system(("tmux send-keys -t " + sess + " C-c").c_str());
  // The shell creates the file before stty writes its line: wait for the line.
  for (int i = 0; i < 3000 && testutil::ReadFile(d + "/after").find('\n') == std::string::npos; ++i) usleep(20000);
  std::string shown = pane();
  system(("tmux kill-session -t " + sess).c_str());
  // One echo per key (no terminal echo on top), the answer on its own line.
  EXPECT_NE(shown.find("~>'')__-__/> x=3\n~>'')__-__/> x?\n3\n~>'')__-__/> "), std::string::npos) << shown;
  EXPECT_NE(shown.find("vindlewyrm exit!"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Exit!"), std::string::npos) << shown;
  EXPECT_EQ(testutil::ReadFile(d + "/status"), "status=1\n");
  EXPECT_EQ(testutil::ReadFile(d + "/before"), testutil::ReadFile(d + "/after"));
}
}  // namespace

namespace {
// The address of a data symbol of the panel binary (loaded at a fixed
// address), from its symbol table; 0 when not found.
unsigned long SymbolAddress(const std::string& name) {
  const char* bin = getenv("KESMUND_BIN");
  if (!bin) return 0;
  std::string cmd = std::string("nm ") + bin + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  char line[512];
  unsigned long addr = 0;
  while (fgets(line, sizeof line, p)) {
    char sym[256];
    char kind;
    unsigned long a;
    if (sscanf(line, "%lx %c %255s", &a, &kind, sym) == 3 && name == sym) addr = a;
  }
  pclose(p);
  return addr;
}

// Writes bytes into the process's memory through the debugger.
void Poke(Client& c, unsigned long addr, const std::vector<int>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    EXPECT_EQ(c.Ask("mem.bwrite(" + std::to_string(addr + i) + ", " + std::to_string(bytes[i]) + ")"), "");
}

// The logs this build registers at start, in slot order: the start-up
// table without the logs of the subsystems not built yet.  A build
// that adds a subsystem's logs adds them here at their place.
const char* const kStartupLogs[] = {
    "system", "system2", "system.error", "system.fatal", "cmd_ctrl.send.proc.other", "cmd_ctrl.send.proc.kfp",
    "cmd_ctrl.send.proc.vur2", "cmd_ctrl.send.proc.dcp", "cmd_ctrl.send.proc.sdp", "cmd_ctrl.send.proc.rov3",
    "cmd_ctrl.recv.proc.other", "cmd_ctrl.recv.proc.kfp", "cmd_ctrl.recv.proc.vur2", "cmd_ctrl.recv.proc.dcp",
    "cmd_ctrl.recv.proc.sdp", "cmd_ctrl.recv.proc.rov3", "cmd_ctrl.recv.menu", "pnlstatus.send.output",
    "pnlmain_v.send.timeline.kf", "pnlmain_v.send.timeline.devctrl", "pnlmain.send.self",
    "pnlmain.send.pnlmain_menu", "pnlmain.send.cmd_ctrl", "pnlmain.send.output", "pnlmain.send.timeline",
    "pnlmain.send.menu_if", "tally.ptally.command", "tally.stally.command", "timeline.track.function", "timeline.keyframe.swr", "timeline.keyframe.dme",
    "timeline.keyframe.pnl", "timeline.device.pbus", "timeline.device.vtr", "timeline.device.vdcp",
    "timeline.device.dveous", "timeline.device.esbus", "timeline.device.svdcp", "timeline.device.odetics",
    "timeline.device.amp", "pip_conv_if.send.menu", "pip_conv_if.recv.menu", "pip_conv_if.send.pnlmain",
    "menu_if.recv.pnl", "menu_if.send.pnl", "menu_if.recv.proc", "menu_if.send.proc", "setup.show.initsts",
    "setup.show.pnlsys", "file.master.ss", "file.master.eff", "file.shotbox", "file.tl.macro", "file.tl.gpi",
    "file.tl.pbus", "file.tl.dev", "file.rtr.ss", "lgblock.show.info", "pmp_output.send.device", "macro", "macro.reg", "macro.attach.list",
    "pmp_if.show.ky_config", "pmp_scan.recv.device", "dcu.command", "fileif.error", "fileif", "rlnk_if.command",
};
}  // namespace

// One command of each group of the log and panel state commands, on
// images seeded through the debugger's memory commands.
TEST(DebuggerProcess, LogAndPanelStateCommands) {
  const unsigned long zvk = SymbolAddress("ZvkBuf_Tally");
  const unsigned long qde = SymbolAddress("QdeBuf_Tally");
  ASSERT_NE(0ul, zvk);
  ASSERT_NE(0ul, qde);
  Panel p({"fakevd", "vindle"});
  Client c(p.port());
  ASSERT_TRUE(c.Started()) << p.Stdout();

  // Log slots: exactly the logs this build registers, in registration order.
  std::string help = c.Ask("log.help()");
  std::vector<std::string> logs;
  for (const std::string& l : testutil::Lines(help))
    if (l.size() > 5 && l.compare(l.size() - 5, 5, "(arg)") == 0) logs.push_back(l.substr(0, l.size() - 5));
  EXPECT_EQ(std::vector<std::string>(std::begin(kStartupLogs), std::end(kStartupLogs)), logs) << help;
  // The last registered slot's command works; the row after it ends the
  // group, so the next log of the start-up table is no command.
  EXPECT_EQ(c.Ask("log.rlnk_if.command(1)?"), "0\n");
  EXPECT_EQ(c.Ask("log.rlnk_if.command(9)"),
            "log.rlnk_if.command(arg)  arg == 0:display/1:clear/2:disable/3:enable/4:less/other:helpn");
  EXPECT_EQ(0u, c.Ask("log.rlnk_if.command()").find("--- (rlnk_if.command)---\nTIME           VD       TX ID | COMMAND\n"));
  EXPECT_EQ(0u, c.Ask("log.dcu.command()").find("--- (dcu.command)---\nTIME           VD       TX UNIT DEV CMD | COMMAND\n"));
  EXPECT_EQ(0u, c.Ask("log.fileif.error()").find("--- (fileif.error)---\nTIME           IDX VD COUNT LINE MSG\n"));
  EXPECT_EQ(0u, c.Ask("log.fileif()").find(
                    "--- (fileif)---\nTIME           VD COUNT IDX DIR   STATUS  SIZE REG  FIELD        FILE\n"));
  EXPECT_EQ(c.Ask("log.system(7)"),
            "log.system(arg)  arg == 0:display/1:clear/2:disable/3:enable/4:less/other:helpn");
  EXPECT_EQ(c.Ask("log.system(0, 1)?"), "-1\n");
  EXPECT_EQ(c.Ask("log.system.fatal(1)?"), "0\n");
  EXPECT_EQ(0u, c.Ask("log.system.fatal()").find("--- (system.fatal)---\n"));
  // The timeline's track log: the "Timeline" thread's start emptied all
  // 313 tracks, the last of them 312.
  const std::string tracks = c.Ask("log.timeline.track.function()");
  EXPECT_EQ(0u, tracks.find("--- (timeline.track.function)---\n"
                            "TIME           VD       TID      FUNC  TRACK#   POSITION OPTION   MARK\n"))
      << tracks;
  EXPECT_NE(std::string::npos, tracks.find("RESET      312 -------- -------- --------\n")) << tracks;

  EXPECT_EQ(c.Ask("pnlstate()"), "                              help\nhelp                          help\n");
  // The shot box group, registered by the start-up's debugger step.
  EXPECT_EQ(c.Ask("shotbox()"), "                              help\nhelp                          help\n"
                                "show_reg_detail               show register[0]:Reg No.\n");
  EXPECT_EQ(0u, c.Ask("shotbox.show_reg_detail(3)").find("--- (SetupMasterResume->shotbox [reg:3]) ---\n[header]\n"));

  // The "file" group and its log displays, with no register stored.
  EXPECT_EQ(c.Ask("file()"),
            "                              help\nhelp                          help\n"
            "master.ss.show                show mtr ss\nmaster.eff.show               show mtr eff\n"
            "shotbox.show                  show shotbox\ntl.macro.show                 show \n"
            "tl.gpi.show                   show \ntl.pbus.show                  show \n"
            "tl.dev.show                   show \nrtr.ss.show                   show \n");
  const std::string cols = " No: Name     Fill Lock | Region\n";
  EXPECT_EQ(c.Ask("file.master.ss.show()"), "--- (file.master.ss)---\n[ ME Region ]\n" + cols + "[ USER Region ]\n" + cols +
                                                "[ DME Region ]\n" + cols + "[ DEV Region ]\n" + cols);
  EXPECT_EQ(0u, c.Ask("log.file.tl.gpi()").find("--- (file.tl.gpi)---\n[ Timelie GPI ]\n")) << c.Ask("log.file.tl.gpi()");

  // Unit 2, AUX 6 of the switcher tally image.
  Poke(c, zvk + 387459 + 25, {0x0b, 0x2c, 0x1f, 0x07, 0x01});
  EXPECT_EQ(c.Ask("pnlstate.zvkbuf.tally.aux(5, 1)"),
            "************************\n***** ZvkBuf_Tally *****\n************************\n"
            "ZVK2\nAUX 6\nbc         :   b\nea         :  2c\nbus_id     :  1f\n"
            "use_ksrc   : ON \nhigh_tally : ON \npair_id    :  65\n\n");
  EXPECT_EQ(0u, c.Ask("pnlstate.zvkbuf.rd.aux(47)").find("************************\n******* ZvkBuf_R *******\n"));

  // DME image 2, channel 3, first crosspoint item (the last group of a channel).
  Poke(c, qde + 101032 + 2 * 12629 + 12629 - 28, {0x06, 0x02, 0xb0, 0x03, 0x00, 0x06, 0x01});
  const std::string dash = "---------------------------+------------------------------------------------------\n";
  EXPECT_EQ(c.Ask("pnlstate.qdebuf.tally.XP(2, 1)"),
            "************************\n***** QdeBuf_Tally *****\n************************\nQDE2\nDME_CM3\n" + dash +
                "XP                         | bc  cm  cmd     id  use_ksrc  high_tally  xpt_pair_id\n" + dash +
                "XptBkKey                   | 06  02   b0      3  OFF       ON                   65\n"
                "XptBkVideo                 | 00  00   00      0  OFF       OFF                   0\n"
                "XptFrKey                   | 00  00   00      0  OFF       OFF                   0\n"
                "XptFrVideo                 | 00  00   00      0  OFF       OFF                   0\n\n\n");

  const std::string line43 = "-------------------------------------------\n";
  EXPECT_EQ(c.Ask("pnlstate.pnlbuf.me_xpt(-1)"), line43 + "PnlBuf.me_xpt[255]\n" + line43 + "\n");
  EXPECT_EQ(0u, c.Ask("pnlstate.pnlbuf.kf()").find(line43 + "PnlBuf.kf\n" + line43 + "tkLinkStatus         | OFF\n"));
  EXPECT_EQ(p.Stop(), 1);
}

namespace {
// Whether the debugger's list of empty slots names `slot` of `table`.
bool ListedEmpty(const std::string& empty, const std::string& table, const std::string& slot) {
  for (const std::string& l : testutil::Lines(empty))
    if (l.compare(0, table.size() + 1, table + " ") == 0 && l.find(" " + slot + " ") != std::string::npos) return true;
  return false;
}
}  // namespace

// The macro's timeline senders, the crosspoint tallies' reads of the
// tally setup and the timeline's reads of the setup modes, the ten-key
// and the writable regions are filled in the running process: the
// debugger's list of empty slots names other slots of the same tables
// but none of these.
TEST(DebuggerProcess, TimelineAndTallyFillTheirSlotsOfTheMacroCrosspointAndTimelineTables) {
  Panel p({"fakevd", "vindle"});
  Client c(p.port());
  ASSERT_TRUE(c.Started()) << p.Stdout();
  const std::string empty = c.Ask("slot.empty()");
  auto listed = [&](const std::string& table, const std::string& slot) { return ListedEmpty(empty, table, slot); };
  ASSERT_NE(std::string::npos, empty.find(" slots empty\n")) << empty;
  // Every slot of the macro's table is filled now (the list works: it
  // names the timeline's empty cmd[43] below).
  for (const std::string& l : testutil::Lines(empty)) EXPECT_NE(0, l.compare(0, 15, "MacroCmd_Links ")) << l;
  for (const char* slot : {"TLMC_SendCueupTC", "TLKF_SendRewind", "TLKF_SendFF", "TLKF_SendRunDir", "TLKF_SendNormRev",
                           "MacroCmdGen_Timeline_DiskFileLoad"})
    EXPECT_FALSE(listed("MacroCmd_Links", slot)) << slot;
  for (const char* slot : {"tallyZvkIDforName", "fldataSW_dest", "fldata_wiring"})
    EXPECT_FALSE(listed("XptTly_Links", slot)) << slot;
  EXPECT_TRUE(listed("Timeline_Slots", "cmd[43]")) << empty;
  for (const char* slot : {"TLKF_DevRecvEffDelay", "TLKF_DevGetEffDelay", "TLKF_PnlGetRcvBuf", "TLKF_PnlSendCommand"})
    EXPECT_FALSE(listed("Timeline_Slots", slot)) << slot;
  EXPECT_FALSE(listed("Timeline_Slots", "Gpi_Trigger")) << empty;
  for (const char* slot : {"KF_pnlStup_getDmeDpdlMode", "KF_zvkCmd_SetupSys_Ope_3GMode", "KF_zvkCmd_SetupSys_Ope_Qde_3GMode",
                           "CreateTenKeyRgnSelBitMap", "cvtPhsToLog", "TLKF_RecvRun", "TLSB_RecvRecallShotBox",
                           "TL_ExecRetry", "TL_MakeRunData"})
    EXPECT_FALSE(listed("Timeline_Slots", slot)) << slot;
  EXPECT_EQ(p.Stop(), 1);
}

// The macro ten-key's and the keyframe background's calls into the macro
// engine, editing included, are filled in the running process.
TEST(DebuggerProcess, TenKeyAndKeyframeBackgroundReachTheMacroEngine) {
  Panel p({"fakevd", "vindle"});
  Client c(p.port());
  ASSERT_TRUE(c.Started()) << p.Stdout();
  const std::string empty = c.Ask("slot.empty()");
  ASSERT_NE(std::string::npos, empty.find(" slots empty\n")) << empty;
  for (const char* slot :
       {"Macro_Register_Exist", "Macro_Region_setAttachMode", "Macro_IsEditMode", "Macro_IsEditMode_Tenkey",
        "macroFcbGetStatus", "Macro_Register_getRunRegister", "Macro_Region_setCurRegNo",
        "Macro_SetAttachRegister_WithNoticeMenu", "Macro_Recall_OffEdit", "Macro_Region_GetCurRegNum",
        "MacroEventNu_GetRecallMode", "MacroEventNu_SetRecallMode", "MacroEditOffRemakeTrack", "Macro_Store",
        "Macro_UndoStore", "MacroRecallOnEdit", "MacroRecallToEdit", "PnlMacroCmdBuf_EditState",
        "MacroEditSendModeOff"})
    EXPECT_FALSE(ListedEmpty(empty, "Tky_Links", slot)) << slot;
  for (const char* slot : {"Macro_IsEditMode", "macroFcbGetStatus", "MacroRAPBkgd", "MacroKfIfPasteAdjustProcess",
                           "MacroKfPasteCheckBkgd", "MacroKfIsPasteCheckRequested"})
    EXPECT_FALSE(ListedEmpty(empty, "KfBkgd_Links", slot)) << slot;
  for (const char* slot : {"TLKF_SendInsert", "kfPasteWriteRegToBuf", "linkTo10Key_UnLink"})
    EXPECT_FALSE(ListedEmpty(empty, "MacroEdit_Links", slot)) << slot;
  for (const char* slot : {"g_mme_makingTrack", "Mme_loggingLv1_1st"})
    EXPECT_FALSE(ListedEmpty(empty, "Timeline_Slots", slot)) << slot;
  for (const char* slot : {"Macro_Region_GetCurRegNum", "Macro_Region_getLabel", "Macro_Register_Exist"})
    EXPECT_FALSE(ListedEmpty(empty, "Snapshot_Links", slot)) << slot;
  EXPECT_EQ(p.Stop(), 1);
}
