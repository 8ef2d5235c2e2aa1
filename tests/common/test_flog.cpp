#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "common/dbgfunc.h"
#include "common/flog.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "testutil.h"

using testutil::ReadFile;
using testutil::TempDir;

namespace {
uint32_t counter_0x1a5() { return 0x1a5; }

class FlogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    flog_set_func(nullptr);
    ASSERT_EQ(0, flog_open(7, dir.path().c_str(), "kesmund"));
  }
  void TearDown() override {
    if (fp_flog >= 0) flog_close();
  }
  std::string path() const { return dir.path() + "/kesmund7.log"; }
  // The text of the file after the 15-character time field.
  std::string body() {
    std::string s = ReadFile(path());
    return s.size() > 15 ? s.substr(15) : s;
  }
  TempDir dir;
};
}  // namespace

TEST_F(FlogTest, LineFieldsAndCuts) {
  struct Case {
    const char* tag;
    std::string text;
    std::string expect;  // after the time field
  };
  std::string long_text(200, 'x');
  const Case cases[] = {
      {"cmd", "hello\n", "ff [cmd ] hello\n"},
      {"abcdef", "t\n", "ff [abcd] t\n"},
      {"", "t\n", "ff [    ] t\n"},
      {"cmd", long_text + "\n", "ff [cmd ] " + std::string(93 - 25, 'x') + ".\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, ftruncate(fp_flog, 0));
    lseek(fp_flog, 0, SEEK_SET);
    EXPECT_EQ(0, flog2(c.tag, "%s", c.text.c_str()));
    std::string all = ReadFile(path());
    EXPECT_EQ(c.expect, all.substr(15)) << "tag " << c.tag;
  }
  // A 200-character text makes a 95-byte line.
  EXPECT_EQ(95u, ReadFile(path()).size());
}

TEST_F(FlogTest, NoTagEmptyTextCounterAndClosedLog) {
  EXPECT_EQ(0, flog("plain\n"));
  EXPECT_EQ("ff plain\n", body());
  EXPECT_EQ(0, flog2("sys", "%s", ""));  // empty text: nothing written
  EXPECT_EQ("ff plain\n", body());
  flog_set_func(counter_0x1a5);
  ASSERT_EQ(0, ftruncate(fp_flog, 0));
  lseek(fp_flog, 0, SEEK_SET);
  flog_puts(nullptr, "p\n");
  EXPECT_EQ("a5 p\n", body());
  flog_set_func(nullptr);
  flog_close();
  EXPECT_EQ(-1, flog2("sys", "x\n"));
  EXPECT_EQ(-1, flog_puts("sys", "x\n"));
  std::string s = ReadFile(path());
  EXPECT_NE(std::string::npos, s.find("[    ] ============ [ EOF ] ============\n\n"));
}

TEST_F(FlogTest, HexdumpFitsOrCuts) {
  const uint8_t bytes[4] = {0x01, 0xab, 0x00, 0xff};
  flog_hexdump("hdr:", bytes, 4);
  EXPECT_EQ("ff hdr:01 ab 00 ff\n", body());
  ASSERT_EQ(0, ftruncate(fp_flog, 0));
  lseek(fp_flog, 0, SEEK_SET);
  uint8_t many[40] = {};
  flog_hexdump("h", many, 40);
  std::string s = ReadFile(path());
  EXPECT_EQ(95u, s.size());
  EXPECT_EQ(".\n", s.substr(93));
}

TEST(FlogRotate, RotatesAboveLimitOnly) {
  TempDir dir;
  std::string log = dir.path() + "/kesmund1.log";
  auto make = [](const std::string& p, off_t size) {
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, size));
    close(fd);
  };
  // Exactly at the limit: appended to.
  make(log, 16106128);
  ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
  flog2("sys", "x\n");
  flog_close();
  EXPECT_FALSE(testutil::FileExists(log + ".0"));
  EXPECT_GT(ReadFile(log).size(), 16106128u);
  // One byte above: the chain shifts and the old .3 is gone.
  make(log, 16106129);
  make(log + ".0", 10);
  make(log + ".1", 11);
  make(log + ".2", 12);
  make(log + ".3", 13);
  ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
  flog_close();
  EXPECT_EQ(16106129u, ReadFile(log + ".0").size());
  EXPECT_EQ(10u, ReadFile(log + ".1").size());
  EXPECT_EQ(11u, ReadFile(log + ".2").size());
  EXPECT_EQ(12u, ReadFile(log + ".3").size());
  EXPECT_EQ(std::string::npos, ReadFile(log).find("x"));  // a new file
}

TEST(FlogRotate, WrapsToStartAfter16MiB) {
  TempDir dir;
  std::string log = dir.path() + "/kesmund2.log";
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_EQ(0, ftruncate(fd, 16106128));  // the largest file that is not rotated
  close(fd);
  ASSERT_EQ(0, flog_open(2, dir.path().c_str(), "kesmund"));
  EXPECT_EQ(16106128u, flog_counter());
  std::string filler(80, 'f');
  int lines = 0;
  while (flog_counter() != 0 && lines < 20000) {
    flog2("sys", "%s\n", filler.c_str());
    ++lines;
  }
  ASSERT_EQ(0u, flog_counter()) << "no wrap after " << lines << " lines";
  EXPECT_GT(16106128u + 95u * lines, 16777215u);
  flog2("sys", "WRAPPED\n");
  flog_close();
  std::string s = ReadFile(log);
  EXPECT_GT(s.size(), 16777215u);  // the file keeps its length
  EXPECT_EQ(0u, s.find(s.substr(0, 15)));
  EXPECT_EQ("[sys ] WRAPPED\n", s.substr(18, 15));
}

TEST(FlogOpen, LongDirectoryIsUsedWhole) {
  TempDir dir;
  std::string deep = dir.path() + "/a_rather_long_directory_name_that_passes_thirty_one";
  ASSERT_EQ(0, mkdir(deep.c_str(), 0755));
  ASSERT_EQ(0, flog_open(3, deep.c_str(), "kesmund"));
  flog_close();
  EXPECT_TRUE(testutil::FileExists(deep + "/kesmund3.log"));
  EXPECT_EQ(-1, flog_open(3, (dir.path() + "/missing").c_str(), "kesmund"));
}

// ---- echo masks -------------------------------------------------------------
TEST(DbgEcho, BitsAndAll) {
  DbgFunc_ResetForTest();
  DbgEcho_Initialize();
  testutil::PrintCapture::buf().clear();
  DbgEcho_SetPrintFunc(testutil::PrintCapture::pf);
  int32_t one = 1, zero = 0;
  EXPECT_EQ(0, DbgCmdExec("echo.tly", 1, &one));
  EXPECT_EQ(1u << 13, DbgEchoFlag);
  EXPECT_EQ(1, DbgCmdExec("echo.tly", 0, nullptr));
  EXPECT_EQ(0, DbgCmdExec("echo.sys", 0, nullptr));
  EXPECT_EQ(0, DbgCmdExec("echo.debug", 1, &one));
  EXPECT_TRUE(DbgEcho_On(ECHO_DEBUG));
  EXPECT_EQ(static_cast<int32_t>((1u << 13) | (1u << 31)), DbgCmdExec("echo.all", 0, nullptr));
  auto lines = testutil::Lines(testutil::PrintCapture::buf());
  ASSERT_EQ(27u, lines.size());
  EXPECT_EQ("sys       : off", lines[0]);
  EXPECT_EQ("tly       : on", lines[13]);
  EXPECT_EQ(0, DbgCmdExec("echo.all", 1, &zero));
  EXPECT_EQ(0u, DbgEchoFlag);
  DbgEcho_SetPrintFunc(nullptr);
}

// ---- syslog wrapper ---------------------------------------------------------
TEST(Xsys, TagOfUnitIsCutToFourCharacters) {
  testutil::SyslogCapture::Clear();
  xsys_set_sink(testutil::SyslogCapture::sink);
  System::SetUid(12);
  syslogprintf(3, "error", "boom %d\n", 5);
  System::SetUid(3);
  xsys_tagsyslog(4, "VDP recv", "vdp_recv", "Receive packet: Wrong STX");
  xsys_set_sink(nullptr);
  EXPECT_TRUE(testutil::SyslogCapture::Has("ZAZ1 [error] boom 5\n", 3));
  EXPECT_TRUE(testutil::SyslogCapture::Has("VDP recv [vdp_recv] Receive packet: Wrong STX", 4));
}

TEST(Xsys, StdoutModeLineFormat) {
  System::SetUid(2);
  xsys_openlog("ZAZ", 0, -1);
  testing::internal::CaptureStdout();
  syslogprintf(6, "info", "hello");
  std::string out = testing::internal::GetCapturedStdout();
  xsys_closelog();
  char expect_head[64];
  snprintf(expect_head, sizeof expect_head, "ZAZ[%d]: <INFO  >: [", static_cast<int>(getpid()));
  EXPECT_EQ(0u, out.find(expect_head)) << out;
  EXPECT_NE(std::string::npos, out.find("]: ZAZ2 [info] hello\n"));
}

// Lines written under a log hold (file log and syslog, nested holds) come
// out when the outermost hold closes, in the order they were written and
// in the same words; a store too full for a line writes what it kept and
// that line at once.
TEST_F(FlogTest, LinesUnderAHoldAreWrittenInOrderWhenItCloses) {
  System::SetUid(1);
  testutil::SyslogCapture::Clear();
  xsys_set_sink(testutil::SyslogCapture::sink);
  {
    LogHoldScope outer;
    flog2("cmd", "one\n");
    {
      LogHoldScope inner;
      flog_err("cmd", "two %d\n", 2);
      xsys_tagsyslog(6, "DUV", "conn", "%s", "three");
    }
    EXPECT_EQ("", ReadFile(path())) << "nothing before the outermost hold closes";
    EXPECT_EQ(0, testutil::SyslogCapture::Count(""));
  }
  EXPECT_EQ(0u, body().find("ff [cmd ] one\n"));
  EXPECT_NE(std::string::npos, body().find("ff [cmd ] " ERR_PFX "two 2\n"));
  EXPECT_LT(body().find("one"), body().find("two"));
  {
    std::lock_guard<std::mutex> lk(testutil::SyslogCapture::mu());
    const auto& l = testutil::SyslogCapture::lines();
    ASSERT_EQ(2u, l.size());
    EXPECT_EQ(std::make_pair(3, std::string("ZAZ1 [error] two 2\n")), l[0]);
    EXPECT_EQ(std::make_pair(6, std::string("DUV [conn] three")), l[1]);
  }

  // One line more than the store keeps: the kept ones and that one go out
  // at once, in order.
  testutil::SyslogCapture::Clear();
  const unsigned long overflows = LogHold_Overflows();
  {
    LogHoldScope hold;
    for (int i = 0; i <= kLogHoldLines; ++i) xsys_tagsyslog(6, "T", "t", "line %d", i);
    EXPECT_EQ(kLogHoldLines + 1, testutil::SyslogCapture::Count("T [t] line"));
    xsys_tagsyslog(6, "T", "t", "after");
    EXPECT_FALSE(testutil::SyslogCapture::Has("after")) << "kept again";
  }
  xsys_set_sink(nullptr);
  EXPECT_EQ(overflows + 1, LogHold_Overflows());
  std::lock_guard<std::mutex> lk(testutil::SyslogCapture::mu());
  const auto& l = testutil::SyslogCapture::lines();
  ASSERT_EQ(static_cast<size_t>(kLogHoldLines + 2), l.size());
  for (int i = 0; i <= kLogHoldLines; ++i) EXPECT_EQ("T [t] line " + std::to_string(i), l[i].second);
  EXPECT_EQ("T [t] after", l.back().second);
}
