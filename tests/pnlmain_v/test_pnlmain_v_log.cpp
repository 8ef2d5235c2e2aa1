// The two ring logs of Panel Main V: exact display lines and what is
// stored.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/ringlog.h"
#include "common/sysinfo.h"
#include "pnlmain_v/pnlmain_v_log.h"
#include "testutil.h"

namespace {

// The display functions take a plain print function without a context argument, so the captured
// text has to be static.
std::string& out() {
  static std::string s;
  return s;
}
int Capture(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  out() += buf;
  return n;
}
// The lines of a display without the time stamp ("%m/%d %H:%M:%S ", 15
// characters) of the entry lines.
std::vector<std::string> Shown(void (*display)(DbgPrintf_t)) {
  out().clear();
  display(Capture);
  std::vector<std::string> lines = testutil::Lines(out());
  // The first two lines are headings without a time stamp and stay whole. A line of 15 characters
  // or fewer becomes empty, so a cut entry fails the comparison.
  for (size_t i = 2; i < lines.size(); ++i) lines[i] = lines[i].size() > 15 ? lines[i].substr(15) : "";
  return lines;
}

class VmainLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PnlmainVLog_Initialize();
    SendTlmsg_log_clear();
    SendDevCtrl_log_clear();
    // The logs show the low byte of this counter, so 0x13C appears as 3c in the lines below.
    System::sysinfo.vcounter.store(0x13C);
  }
};

TEST_F(VmainLogTest, KeyframeEntries) {
  const REGION_SELECT ref{{0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0xABCD}};
  const REGION_SELECT sel{{0x1000, 0, 0, 0, 0, 0x00FF}};
  PnlmainVLog_SendTlmsg_Put(0, &ref, &sel, 0x8000);
  // A jog entry leaves the second region column blank even though a region is passed. The pulse is
  // shown as 16 bits in hex, so -2 reads fffe.
  PnlmainVLog_SendTlmsg_Put(1, &sel, &ref, -2);
  PnlmainVLog_SendTlmsg_Put(7, nullptr, nullptr, 5);
  const std::vector<std::string> want{
      "--- (pnlmain_v.send.timeline.kf)---",
      "TIME           VD |   TLMSG_CMD  | REGION_SEL refrgn             | REGION_SEL selrgn             | pulse",
      "3c  [ KF_FADER ] | 0001 0002 0003 0004 0005 abcd | 1000 0000 0000 0000 0000 00ff | 8000",
      "3c  [ KF_JOG   ] | 1000 0000 0000 0000 0000 00ff |                               | fffe",
      "3c  [ -------- ] | 0000 0000 0000 0000 0000 0000 |                               | 0005",
  };
  EXPECT_EQ(want, Shown(SendTlmsg_log_display));
}

// The ring holds 200 entries, so the extra put reuses the oldest slot and the display stays at 202
// lines with its two headings. Null regions must clear that slot, or the old 0001 words would show
// through.
TEST_F(VmainLogTest, AReusedSlotShowsNoOlderRegions) {
  const REGION_SELECT ref{{1, 1, 1, 1, 1, 1}};
  for (int i = 0; i < 200; ++i) PnlmainVLog_SendTlmsg_Put(0, &ref, &ref, i);
  PnlmainVLog_SendTlmsg_Put(0, nullptr, nullptr, 0x77);
  const std::vector<std::string> lines = Shown(SendTlmsg_log_display);
  ASSERT_EQ(202u, lines.size());
  EXPECT_EQ("3c  [ KF_FADER ] | 0000 0000 0000 0000 0000 0000 | 0000 0000 0000 0000 0000 0000 | 0077", lines.back());
}

TEST_F(VmainLogTest, DeviceControlEntries) {
  // The module is shown in hex, so 16 reads 10, but the pulse is a signed decimal. Statuses 5 and
  // 1 are not stored, which leaves three entries from five puts.
  PnlmainVLog_SendDevCtrl_Put(3, 16, 0x0123, 0x00ABCDEF, 0x5, -12);
  PnlmainVLog_SendDevCtrl_Put(5, 16, 1, 2, 3, 4);  // not a jog, shuttle or variable status
  PnlmainVLog_SendDevCtrl_Put(1, 16, 1, 2, 3, 4);
  PnlmainVLog_SendDevCtrl_Put(4, 1, 0xFFFF, 0, 0, 300);
  PnlmainVLog_SendDevCtrl_Put(2, 2, 0, 0, 0, 0);
  const std::vector<std::string> want{
      "--- (pnlmain_v.send.timeline.devctrl)---",
      "TIME           VD   DEV    | module,selmap,selFmMap,selFmPairBit,pulse",
      "3c [ JOG  ] | 10 0123 00abcdef 00000005    -12[dec]",
      "3c [ SHTL ] | 01 ffff 00000000 00000000    300[dec]",
      "3c [ VAR  ] | 02 0000 00000000 00000000      0[dec]",
  };
  EXPECT_EQ(want, Shown(SendDevCtrl_log_display));
}

TEST_F(VmainLogTest, RegisteredByNameAndSwitched) {
  LogIfEntry_t e{};
  ASSERT_EQ(1, LogIfEntryGet_byName("pnlmain_v.send.timeline.kf", &e));
  ASSERT_EQ(1, LogIfEntryGet_byName("pnlmain_v.send.timeline.devctrl", &e));
  // While the log is disabled a put is dropped, not held back: after it is enabled again the
  // display has the two headings and one entry, the later one.
  e.disable();
  PnlmainVLog_SendDevCtrl_Put(3, 1, 1, 1, 1, 1);
  EXPECT_EQ(2u, Shown(SendDevCtrl_log_display).size());
  e.enable();
  PnlmainVLog_SendDevCtrl_Put(3, 1, 1, 1, 1, 1);
  EXPECT_EQ(3u, Shown(SendDevCtrl_log_display).size());
}

}  // namespace
