// Device working data: the current clip records and their range log, the
// VTR constants, the device codec write messages on the panel's own menu
// queue, and the working and rewind data of a device's keyframe channel.
#include <sys/msg.h>

#include "common/flog.h"
#include "common/msgq.h"
#include "common/xsys.h"
#include "keyframe/kf_attr.h"
#include "kf_fixture.h"
#include "pnlmain/pnlmain.h"
#include "timeline_dev/tl_devwork.h"
#include "timeline_dev/tldev_links.h"

namespace {
typedef std::vector<uint8_t> Bytes;

TcPos_t at(uint32_t hmsf) {
  TcPos_t p{};
  TcSetPosData(&p, 0, 0);
  TcCnvHMSFPos(&p, hmsf);
  return p;
}

std::vector<std::string>& Tallies() {
  static std::vector<std::string> v;
  return v;
}

class DevWorkTest : public kf_test::KfFixture {
 protected:
  void SetUp() override {
    // The panel's queues of this process only: the cases run side by side
    // as processes of their own, and each one removes its queues at the end.
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    KfFixture::SetUp();
    ASSERT_EQ(0, flog_open(1, logdir.path().c_str(), "kesmund"));
    xsys_set_sink(testutil::SyslogCapture::sink);
    testutil::SyslogCapture::Clear();
    Tallies().clear();
    TlDevLinks& l = TlDev_Links();
    l = TlDevLinks{};
    l.DEV_vtrStartTCBufTallyRequest = [](int d) { Tallies().push_back("wstart " + std::to_string(d)); };
    l.DEV_vtrStopTCBufTallyRequest = [](int d) { Tallies().push_back("wstop " + std::to_string(d)); };
    l.DEV_vtrFilenameBufTallyRequest = [](int d) { Tallies().push_back("name " + std::to_string(d)); };
    l.vtrStartTCTallyRequest = [](int d, int r) { Tallies().push_back("rstart " + std::to_string(d) + "/" + std::to_string(r)); };
    l.DEV_vtrStopTCTallyRequest = [](int d, int r) { Tallies().push_back("rstop " + std::to_string(d) + "/" + std::to_string(r)); };
    ASSERT_EQ(0, pnlMain_startup());
    menu = Msgq_OpenOnly(Msgq_Key(1, MSGQ_PANEL_MENU));
    ASSERT_GE(menu, 0);
  }
  void TearDown() override {
    pnlMain_deletemsg();
    TlDev_Links() = TlDevLinks{};
    DbgEchoFlag = 0;
    xsys_set_sink(nullptr);
    flog_close();
    KfFixture::TearDown();
    unsetenv("KESMUND_KEY_BASE");
  }
  // The next message of the menu queue, from the category on.  A codec
  // write puts its message on the queue before it returns, so the read
  // has nothing to wait for.
  Bytes Next() {
    struct {
      long type;
      uint8_t body[2048];
    } m;
    const ssize_t n = msgrcv(menu, &m, sizeof m.body, 0, IPC_NOWAIT);
    if (n < 0) return {};
    EXPECT_EQ(1, m.type);
    return Bytes(m.body, m.body + n);
  }
  int LogCount(const std::string& line) {
    const std::string t = testutil::ReadFile(logdir.path() + "/kesmund1.log");
    int n = 0;
    for (size_t p = t.find(line); p != std::string::npos; p = t.find(line, p + 1)) ++n;
    return n;
  }
  testutil::TempDir logdir;
  int menu = -1;
};

// {int32 1, int32 9, int16 14, int32 length} then the payload.
Bytes head(int length) {
  return Bytes{1, 0, 0, 0, 9, 0, 0, 0, 14, 0, static_cast<uint8_t>(length), 0, 0, 0};
}
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
}  // namespace

TEST_F(DevWorkTest, CodecWriteMessagesAreTheGoldenBytes) {
  const TcPos_t tc = at(0x10000500);
  TLKF_DevSetCurRewIn(3, &tc);
  EXPECT_EQ(cat(head(9), {0x92, 0x00, 0x03, 0x00, 0x00, 0x10, 0x00, 0x05, 0x00}), Next());
  TLKF_DevSetCurRewOut(3, &tc);
  EXPECT_EQ(cat(head(9), {0x92, 0x01, 0x03, 0x00, 0x00, 0x10, 0x00, 0x05, 0x00}), Next());
  TLKF_DevSetCurWrkIn(3, &tc);
  const Bytes work = Next();
  EXPECT_EQ(21u, work.size());
  EXPECT_EQ(cat(head(7), {0x82, 0x00, 0x03, 0x10, 0x00, 0x05, 0x00}), work);
  TLKF_DevSetCurWrkOut(11, &tc);
  EXPECT_EQ(cat(head(7), {0x82, 0x01, 0x0B, 0x10, 0x00, 0x05, 0x00}), Next());
  EXPECT_TRUE(Next().empty());
  EXPECT_EQ((std::vector<std::string>{"rstart 3/0", "rstop 3/0", "wstart 3", "wstop 11"}), Tallies());
}

TEST_F(DevWorkTest, VtrConstantsByFamilyAndTheirDerivedValues) {
  // Bits 8 to 11 pick the table; 3 and above: none, without a search.
  EXPECT_EQ(nullptr, TL_SearchVtrConst(0x2325));
  EXPECT_EQ(nullptr, TL_SearchVtrConst(0x2F25));
  const TlVtrConst_t* c30 = TL_SearchVtrConst(0x2025);
  ASSERT_NE(nullptr, c30);
  EXPECT_EQ(5, TL_VtrConstStartDelay(c30));
  EXPECT_EQ(3, TL_VtrConstOverRun(c30));
  EXPECT_EQ(3, TL_GetConstStartDelay(c30));
  EXPECT_EQ(2, TL_GetConstOverRun(c30));
  // A 25-frame id is looked up in that table only: 0x2103 is not there,
  // though the 30-frame table has 0x2003.
  ASSERT_NE(nullptr, TL_SearchVtrConst(0x2003));
  EXPECT_EQ(nullptr, TL_SearchVtrConst(0x2103));
  ASSERT_NE(nullptr, TL_SearchVtrConst(0x2130));
  EXPECT_EQ(0x2130, TL_SearchVtrConst(0x2130)->id);
  EXPECT_EQ(nullptr, TL_SearchVtrConst(-1));
  const TlVtrConst_t one{0, 0, 1, {}}, eight{0, 1, 8, {}};
  EXPECT_EQ(0, TL_GetConstStartDelay(&one));
  EXPECT_EQ(6, TL_GetConstStartDelay(&eight));
  EXPECT_EQ(0, TL_GetConstOverRun(&one));
  EXPECT_EQ(0, TL_GetConstOverRun(&eight));
  EXPECT_EQ(0, TL_GetConstStartDelay(nullptr));
  EXPECT_EQ(0, TL_GetConstOverRun(nullptr));
  EXPECT_EQ(0, TL_VtrConstOverRun(nullptr));
}

TEST_F(DevWorkTest, CurrentClipOutOfRangeIsLoggedTenTimesAndServedByRecordZero) {
  for (int i = 0; i < 11; ++i) EXPECT_EQ(CurrentClip[0].in, Get_p_CurrentClip_StartTC(12));
  EXPECT_EQ(10, LogCount("\033[41m#ERR#\033[49m Get_p_CurrentClip_StartTC : devno=12 Over"));
  EXPECT_EQ(10, testutil::SyslogCapture::Count("Get_p_CurrentClip_StartTC : devno=12 Over"));
  EXPECT_EQ(0, LogCount("#DBG#"));
  // Each accessor counts on its own; the echo bit shows every call.
  DbgEchoFlag = 1u << ECHO_OVER;
  EXPECT_EQ(CurrentClip[0].out, Get_p_CurrentClip_StopTC(-1));
  EXPECT_EQ(CurrentClip[0].name, Get_p_CurrentClip_Filename(40));
  EXPECT_EQ(CurrentClip[0].in, Get_p_CurrentClip_StartTC(12));
  EXPECT_EQ(1, LogCount("#ERR#\033[49m Get_p_CurrentClip_StopTC : devno=-1 Over"));
  EXPECT_EQ(3, LogCount("\033[46m#DBG#\033[49m"));
  // The eleventh start-time call: no error line, one echo line.
  EXPECT_EQ(11, LogCount("Get_p_CurrentClip_StartTC : devno=12 Over\n"));
  CurrentClip[0].action = 0;
  Set_CurrentClip_Action(12, 5);
  EXPECT_EQ(0, CurrentClip[0].action);
  Set_CurrentClip_Action(7, 5);
  EXPECT_EQ(5, CurrentClip[7].action);
  EXPECT_EQ(CurrentClip[11].out, Get_p_CurrentClip_StopTC(11));
}

TEST_F(DevWorkTest, RewindPointsAndWorkingNameOfADevice) {
  TcPos_t pos{};
  EXPECT_EQ(0, TLKF_DevGetCurRewIn(4, &pos));  // no rewind attribute yet
  kflInitRewAttr();
  uint8_t* rew = kfl_VTRRegAttrGet(1 << 4, KF_ATTR_REWIND);
  ASSERT_NE(nullptr, rew);
  memset(rew + 4, 0xFF, 8);
  EXPECT_EQ(0, TLKF_DevGetCurRewIn(4, &pos));
  EXPECT_EQ(0, TLKF_DevGetCurRewOut(4, &pos));
  // Frames, seconds, minutes, hours, as a cue-up sends them.
  const uint8_t in[] = {0x00, 0x00, 0x00, 0x01}, out[] = {0x02, 0x10, 0x00, 0x01};
  memcpy(rew + 4, in, 4);
  memcpy(rew + 8, out, 4);
  uint32_t hmsf = 0;
  EXPECT_EQ(1, TLKF_DevGetCurRewIn(4, &pos));
  TcCnvPosHMSF(&hmsf, &pos);
  EXPECT_EQ(0x01000000u, hmsf);
  EXPECT_EQ(1, TLKF_DevGetCurRewOut(4, &pos));
  TcCnvPosHMSF(&hmsf, &pos);
  EXPECT_EQ(0x01001002u, hmsf);
  EXPECT_EQ(0, TLKF_DevGetCurRewIn(12, &pos));

  uint8_t* work = kfl_GetWorkBufVtrDTB(1 << 2);
  ASSERT_NE(nullptr, work);
  memset(work + 16, 'x', 24);
  EXPECT_EQ(1, TLKF_DevSetCurWrkName(2, "CLIP_A"));
  EXPECT_EQ(std::string("CLIP_A"), std::string(reinterpret_cast<char*>(work + 16)));
  EXPECT_EQ(0, work[16 + 23]);
  EXPECT_EQ(1, TLKF_DevSetCurWrkName(2, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"));
  EXPECT_EQ(std::string("ABCDEFGHIJKLMNOPQRSTUVWX"), std::string(reinterpret_cast<char*>(work + 16), 24));
  EXPECT_EQ(0, TLKF_DevSetCurWrkName(12, "A"));
  EXPECT_EQ((std::vector<std::string>{"name 2", "name 2"}), Tallies());
  EXPECT_EQ(nullptr, TLKF_DevGetKFBuf(2, 0));
  EXPECT_EQ(nullptr, TLKF_DevGetKFBuf(2, 100));
  EXPECT_EQ(nullptr, TLKF_DevGetKFBuf(12, 1));
}
