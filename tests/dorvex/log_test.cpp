// Logging: levels, sinks and the exact line format.
#include "dorvex/log.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "testutil.h"

namespace lg = dorvex::log;

namespace {

// Drives the logger through its three sinks, standard error, file and callback, and checks what
// each receives. Level, colour and sinks belong to the process, so the fixture resets them before
// and after each test. The callback sink fills the Captured list with one entry per line, while
// StderrOf collects the other output by putting a pipe in place of descriptor 2.
struct Line {
  lg::Level level;
  std::string file, func, message;
  int line;
};
std::vector<Line>& Captured() {
  // Never freed, so the list stays usable for lines logged while static objects are being
  // destroyed.
  static auto* v = new std::vector<Line>;
  return *v;
}
void Capture(lg::Level level, const char* file, int line, const char* func, const char* message) {
  Captured().push_back({level, file, func, message, line});
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    lg::SetLevel(lg::kNone);
    // Colorize has an effect only while the stderr sink is on, so the sink is switched on just to
    // turn colour off.
    lg::EnableStderr();
    lg::Colorize(false);
    lg::DisableStderr();
    lg::DisableFile();
    lg::DisableCallback();
    Captured().clear();
  }
};

// What the stderr sink writes while fn runs.
std::string StderrOf(const std::function<void()>& fn) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  // A second descriptor keeps the real standard error, which is put back once fn returns.
  int saved = dup(2);
  dup2(fds[1], 2);
  close(fds[1]);
  // Nothing reads the pipe until fn is done, so the output has to fit into the pipe's buffer; more
  // would block the write.
  fn();
  dup2(saved, 2);
  close(saved);
  std::string out;
  char buf[4096];
  // An empty pipe then ends the read loop instead of making it wait.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return out;
}

TEST_F(LogTest, Levels) {
  struct Case {
    lg::Level set;
    std::vector<lg::Level> printed;
  };
  // A level lets through itself and the more serious ones: kInfo prints errors, warnings and infos
  // but no debug lines.
  const Case cases[] = {
      {lg::kNone, {}},
      {lg::kError, {lg::kError}},
      {lg::kInfo, {lg::kError, lg::kWarning, lg::kInfo}},
      {lg::kDebugFull, {lg::kError, lg::kWarning, lg::kInfo, lg::kDebug, lg::kDebugFull}},
  };
  lg::EnableCallback(Capture);
  for (const Case& c : cases) {
    Captured().clear();
    lg::SetLevel(c.set);
    std::string err = StderrOf([] {
      lg::EnableStderr();
      for (lg::Level l : {lg::kError, lg::kWarning, lg::kInfo, lg::kDebug, lg::kDebugFull})
        DORVEX_LOG(l, "line %d", static_cast<int>(l));
      lg::DisableStderr();
    });
    std::vector<lg::Level> got;
    for (const Line& l : Captured()) got.push_back(l.level);
    EXPECT_EQ(c.printed, got) << "level " << c.set;
    if (c.set == lg::kNone) {
      EXPECT_EQ("", err);
    }
    if (c.set == lg::kDebugFull) {
      EXPECT_NE(std::string::npos, err.find("[DBG] line 4\n"));
    }
  }
  ASSERT_FALSE(Captured().empty());
  // The callback gets the bare file name without its directories.
  EXPECT_EQ("log_test.cpp", Captured()[0].file);
  // The macro runs inside a lambda, whose __func__ is just "operator()". Finding TestBody shows
  // that the full signature is passed on.
  EXPECT_NE(std::string::npos, Captured()[0].func.find("TestBody"));
}

TEST_F(LogTest, ColouredStderrLine) {
  lg::SetLevel(lg::kError);
  lg::Colorize(true);  // before the sink is on: no effect
  std::string plain = StderrOf([] {
    lg::EnableStderr();
    DORVEX_LOG(lg::kError, "text %s", "here");
  });
  EXPECT_TRUE(std::regex_match(plain, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}: \[ERR\] text here\n)")))
      << plain;
  // The sink is still on from the lambda above, so colour takes effect this time.
  lg::Colorize(true);
  std::string coloured = StderrOf([] { DORVEX_LOG(lg::kError, "text"); });
  // The colour is reset after the line break, so the codes enclose the whole line.
  EXPECT_TRUE(std::regex_match(
      coloured, std::regex("\033\\[31m\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}: \\[ERR\\] text\n\033\\[39m")))
      << coloured;
  std::string highlighted = StderrOf([] { lg::Print(true, lg::kWarning, "f", 1, "g", "x"); });
  EXPECT_EQ(0u, highlighted.find("\033[7m\033[35m"));
  // The two closing codes are 5 and 4 bytes long, so a match 9 bytes before the end means that
  // nothing follows them.
  EXPECT_EQ(highlighted.size() - 9, highlighted.rfind("\033[39m\033[0m"));
}

TEST_F(LogTest, FileSink) {
  testutil::TempDir dir;
  EXPECT_FALSE(lg::EnableFile(dir.sub("/missing/log.txt")));
  lg::DisableFile();  // nothing to do
  lg::SetLevel(lg::kWarning);
  // The level would allow an error, but with no sink on there is nothing to print to.
  EXPECT_FALSE(lg::DoPrint(lg::kError));

  ASSERT_TRUE(lg::EnableFile(dir.sub("/a.log")));
  DORVEX_LOG(lg::kWarning, "first");
  // Enabling a second file replaces the first; lines do not go to both.
  ASSERT_TRUE(lg::EnableFile(dir.sub("/b.log")));
  DORVEX_LOG(lg::kWarning, "second");
  // The first file is closed, not left open.
  int open_a = 0;
  DIR* d = opendir("/proc/self/fd");
  while (dirent* e = readdir(d)) {
    char target[512] = {};
    std::string p = std::string("/proc/self/fd/") + e->d_name;
    // readlink adds no terminating null. The zeroed buffer, with one byte held back, supplies it.
    if (readlink(p.c_str(), target, sizeof target - 1) > 0 && dir.sub("/a.log") == target) ++open_a;
  }
  closedir(d);
  EXPECT_EQ(0, open_a);
  lg::DisableFile();
  EXPECT_NE(std::string::npos, testutil::ReadFile(dir.sub("/a.log")).find("[WRN] first\n"));
  std::string b = testutil::ReadFile(dir.sub("/b.log"));
  EXPECT_NE(std::string::npos, b.find("[WRN] second\n"));
  EXPECT_EQ(std::string::npos, b.find("first"));
}

TEST_F(LogTest, LongMessagesAreCut) {
  lg::SetLevel(lg::kError);
  lg::EnableCallback(Capture);
  std::string big(20000, 'x');
  DORVEX_LOG(lg::kError, "%s", big.c_str());
  ASSERT_EQ(1u, Captured().size());
  // Of 20000 characters 16383 remain, which with the terminating null makes 16384 bytes.
  EXPECT_EQ(16383u, Captured()[0].message.size());
}

TEST_F(LogTest, NullCallbackPrintsNothing) {
  lg::SetLevel(lg::kError);
  // A null callback still counts as a sink, so DoPrint is true here although no line comes out.
  EXPECT_TRUE(lg::EnableCallback(nullptr));
  EXPECT_TRUE(lg::DoPrint(lg::kError));
  DORVEX_LOG(lg::kError, "nowhere");
  EXPECT_TRUE(Captured().empty());
}

}  // namespace
