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
  int Stop(int ms = 3000) {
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
  explicit Client(int port, int ms = 10000) {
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
  // without the echo of the line itself.
  std::string Ask(const std::string& line) {
    Send(line + "\n");
    std::string got = ReadUntil(kPrompt);
    std::string echo = line + "\n";
    if (got.compare(0, echo.size(), echo) == 0) got.erase(0, echo.size());
    if (got.size() >= kPrompt.size() && got.compare(got.size() - kPrompt.size(), kPrompt.size(), kPrompt) == 0)
      got.erase(got.size() - kPrompt.size());
    return got;
  }
  bool closed() const { return closed_; }
  // Connected and greeted with the start line and a prompt.
  bool Started() { return ok() && ReadUntil(kPrompt) == kStart + kPrompt; }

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
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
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
  for (int i = 0; i < 500 && !said; ++i) {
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
    std::string t = sh("tmux capture-pane -p -N -t " + sess);  // -N: keep the prompt's trailing blank
    for (size_t p; (p = t.find("<Thread ")) != std::string::npos;) {
      size_t e = t.find('>', p);
      if (e == std::string::npos) break;
      t.erase(p, e + 1 - p + (e + 1 < t.size() && t[e + 1] == '\n'));
    }
    return t;
  };
  auto wait_for = [&](const std::string& needle) {
    for (int i = 0; i < 500; ++i) {
      if (pane().find(needle) != std::string::npos) return true;
      usleep(20000);
    }
    return false;
  };
  EXPECT_TRUE(wait_for(kPrompt)) << pane();
  system(("tmux send-keys -t " + sess + " 'x=3' Enter 'x?' Enter").c_str());
  EXPECT_TRUE(wait_for("x?\n3\n")) << pane();
  system(("tmux send-keys -t " + sess + " C-c").c_str());
  for (int i = 0; i < 500 && !testutil::FileExists(d + "/after"); ++i) usleep(20000);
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
