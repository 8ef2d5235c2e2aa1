// The panel process with its setup files in a run root: start modes,
// and kill -9 at any moment of a start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "testutil.h"

namespace {

// Stands at offset 4 of a section header. StoreSystem writes the same value as the bytes 0x63 0x67
// 0x6D 0x50, low byte first.
constexpr uint32_t kValid = 0x506D6763;

// The child appends stdout and stderr to stdout.txt, so several runs on one root add up there. If
// exec fails the child ends with 127, which Reap hands back and ASSERT_EQ(1, Run()) rejects.
pid_t Spawn(const std::string& root) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open((root + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("KESMUND_ROOT", root.c_str(), 1);
    setenv("KESMUND_NO_RT", "1", 1);
    setenv("KESMUND_START_DELAY_MS", "0", 1);
    setenv("KESMUND_SYSLOG_STDOUT", "1", 1);
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    // Evaluated in the child, so the offset follows the child's own pid: pid 41234 gives 30000 +
    // 1234 = 31234, and the range is 30000 to 49999.
    setenv("KESMUND_PORT_OFFSET", std::to_string(30000 + getpid() % 20000).c_str(), 1);
    const char* bin = getenv("KESMUND_BIN");
    execl(bin, bin, "-u", "1", "-d", "fakevd", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Exit status (128 + signal when killed), -1 when it did not end in time.
int Reap(pid_t pid, int seconds = 30) {
  // Polls every 10 ms, so the default of 30 seconds is 3000 rounds.
  for (int i = 0; i < seconds * 100; ++i) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

class SetupProcessTest : public ::testing::Test {
 protected:
  std::string Log() const { return testutil::ReadFile(dir.path() + "/var/log/zvk/kesmund1.log"); }
  std::string File(const std::string& stem) const {
    return dir.path() + "/quen/system_setup/kes_mund1/" + stem + "1.bin";
  }
  // One whole run: start, wait for the setup start to be logged, stop.
  int Run() {
    // The log grows across runs. Its size before the start marks where this run begins, so that
    // neither the wait below nor Logged() matches a line of an earlier run.
    size_t before = Log().size();
    pid_t pid = Spawn(dir.path());
    for (int i = 0; i < 3000 && Log().find("RegisterGroup", before) == std::string::npos; ++i) usleep(10000);
    // With its default action SIGINT would kill the process and Reap would return 128 + 2 = 130
    // instead of the 1 the tests expect.
    testutil::WaitSignalCaught(pid, SIGINT);
    kill(pid, SIGINT);
    int rc = Reap(pid);
    last_ = Log().substr(before);
    return rc;
  }
  // Rebuilds the padded log column, so a match is exact: "User" is followed by twelve blanks and
  // does not match "User Fail...". Only the output of the latest Run() is searched.
  bool Logged(const std::string& name, const std::string& word) const {
    char line[64];
    snprintf(line, sizeof line, "%-20.20s : %-16.16s", name.c_str(), word.c_str());
    return last_.find(line) != std::string::npos;
  }
  // Opens without O_CREAT or O_TRUNC: the file must exist from an earlier run and keeps its other
  // bytes. A failing ASSERT leaves only Patch, not the calling test.
  void Patch(const std::string& stem, size_t off, const std::vector<uint8_t>& bytes) {
    int fd = open(File(stem).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(off)));
    close(fd);
  }
  // A file too short for the four bytes at off gives 0, which none of the expected values equals.
  uint32_t Word(const std::string& stem, size_t off) const {
    std::string f = testutil::ReadFile(File(stem));
    uint32_t v = 0;
    if (f.size() >= off + 4) memcpy(&v, f.data() + off, 4);
    return v;
  }
  // A valid system backup whose start items are resume, setup, init.
  void StoreSystem(uint8_t resume, uint8_t setup, uint8_t init) {
    // The last four bytes are the payload size, low byte first: 0x0160 = 352.
    std::vector<uint8_t> hdr = {120, 0, 0, 0, 0x63, 0x67, 0x6D, 0x50, 0x59, 0x4D, 0x55, 0x44, 0x60, 0x01, 0, 0};
    Patch("ZazFlashSys_", 0, hdr);
    // The payload starts after a 128-byte header, so this sets payload bytes 1, 2 and 3.
    Patch("ZazFlashSys_", 129, {resume, setup, init});
  }

  testutil::TempDir dir;
  std::string last_;
};

const char* kSections[] = {"ZazSetup"};
// Start of each section header inside ZazSetup; the valid word is read at off + 4, for example at
// 484 for the second.
const size_t kMasterHeaders[] = {0, 480, 94032, 159568, 520944, 652016, 972116, 977364, 980216};

}  // namespace

TEST_F(SetupProcessTest, StartsInFactoryResumeAndUserMode) {
  ASSERT_EQ(1, Run());
  EXPECT_TRUE(Logged("Sys", "Factory"));
  EXPECT_TRUE(Logged("Engine", "Factory"));
  for (const char* stem : {"ZazSetup", "ZazFlashSys_", "ZazFlashEng_", "ZazFlashTly_", "ZazFlashQWTly_", "ZazFlashRtr_",
                           "ZazFlashQWRtr_", "ZazFlashXln_", "ZazFlashQWXln_", "ZazFlashMenu_", "ZazFlashMenu2_",
                           "ZazFlashInit_"})
    EXPECT_TRUE(testutil::FileExists(File(stem))) << stem;
  EXPECT_EQ(0x5352414Du, Word(kSections[0], 0x3FFFF8));

  // With resume set, the system section still comes from the backup just patched, while
  // engineering and tally stay as the first run left them.
  StoreSystem(1, 0, 0);
  ASSERT_EQ(1, Run());
  EXPECT_TRUE(Logged("Sys", "User"));
  EXPECT_TRUE(Logged("Engine", "Resumed"));
  EXPECT_TRUE(Logged("Tally", "Resumed"));

  // Without resume the sections should come from their backups, but no tally backup was ever
  // stored. The log therefore shows the failed attempt first and the factory rebuild after it.
  StoreSystem(0, 1, 1);
  ASSERT_EQ(1, Run());
  EXPECT_TRUE(Logged("Tally", "User Fail..."));
  EXPECT_TRUE(Logged("Tally", "Factory"));
  for (size_t off : kMasterHeaders) EXPECT_EQ(kValid, Word("ZazSetup", off + 4)) << off;
}

TEST_F(SetupProcessTest, KilledDuringStartLeavesConsistentFiles) {
  ASSERT_EQ(1, Run());
  StoreSystem(1, 0, 0);
  // A fixed seed repeats the same delays; where in the start a kill lands still depends on
  // scheduling.
  std::mt19937 rng(777);
  for (int iter = 0; iter < 12; ++iter) {
    pid_t pid = Spawn(dir.path());
    usleep(std::uniform_int_distribution<int>(0, 150000)(rng));
    kill(pid, SIGKILL);
    // Collects the killed process before the next one starts, so two never work on the same root.
    Reap(pid);
  }
  ASSERT_EQ(1, Run());
  EXPECT_TRUE(Logged("Sys", "User"));
  for (size_t off : kMasterHeaders) EXPECT_EQ(kValid, Word("ZazSetup", off + 4)) << off;
  EXPECT_EQ(kValid, Word("ZazFlashSys_", 4));
  EXPECT_EQ(0x5352414Du, Word("ZazSetup", 0x3FFFF8));
  EXPECT_EQ(3829344u, Word("ZazSetup", 0x3FFFC0));
}
