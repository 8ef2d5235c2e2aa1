// The module link over loopback TCP with the controller stand-in: frame
// cutting, binding, sequences, field ticks, data requests, input to the
// panel queues, records to the controllers, configuration rebuilds.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "common/msgq.h"
#include "pmp_if/pmp_queue.h"
#include "pmp_if/pmp_socket.h"
#include "pmp_test_util.h"
#include "system/system_signal.h"

using pnlsim::Controller;
using pnlsim::Received;

namespace {

uint8_t g_eng[PMP_SETUP_ENG_SIZE];

std::mutex g_calls_mu;
std::vector<std::string> g_calls;
void Call(const std::string& what) {
  std::lock_guard<std::mutex> lk(g_calls_mu);
  g_calls.push_back(what);
}
void ClearCalls() {
  std::lock_guard<std::mutex> lk(g_calls_mu);
  g_calls.clear();
}
std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lk(g_calls_mu);
  return g_calls;
}

class PmpLink : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_NO_RT", "1", 1);
    // Queue keys run from base + 1001 to base + 1201: bases 1,000 apart.
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    SysEnv_Load(true);
    signal_init();
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
    ClearCalls();
    memset(g_eng, 0, sizeof g_eng);
    g_eng[PMP_SETUP_ENG_LED_BRIGHT] = 6;
    g_eng[PMP_SETUP_ENG_LCD_BRIGHT] = 5;
    g_eng[PMP_SETUP_ENG_OLED_BRIGHT] = 3;
    PmpSetup_Provider().eng_buf = [] { return g_eng; };
    PmpNeighbours& nb = PmpIf_Neighbours();
    nb.pnlMainSelfdiag_DecodePmp = [](int line, const uint8_t* r, int n) {
      Call("diag " + std::to_string(line) + " " + std::to_string(n) + " " + std::to_string(r[0]));
    };
    nb.pnlMainSelfdiag_ModuleDisconnected = [](int line) { Call("gone " + std::to_string(line)); };

    pnlmain_q = Msgq_CreateStandard(Msgq_Key(1, PMP_QUEUE_PNLMAIN), 1528000);
    pnlmain_v_q = Msgq_CreateStandard(Msgq_Key(1, PMP_QUEUE_PNLMAIN_V), 1528000);
    ASSERT_GE(pnlmain_q, 0);
    ASSERT_GE(pnlmain_v_q, 0);
    ASSERT_EQ(0, outputTask_startup());
  }
  void TearDown() override {
    for (auto& c : ctl) c->Close();
    if (started_) {
      Scan_ThreadHalt();
      Output_ThreadHalt();
      Pmp_ThreadHalt();
    }
    PmpSocket_SetUnboundLimitForTest(-1);
    outputTask_deletemsg();
    Msgq_Remove(pnlmain_q);
    Msgq_Remove(pnlmain_v_q);
    {
      PmpConfigGuard guard;
      std::lock_guard<PiMutex> output{PmpOutput_Mutex()};
      pmpClrUnitTable();
    }
    flog_close();
    Signal_ResetForTest();
  }
  // Builds the panel from the setup table, then starts the three threads.
  void Start(const std::vector<std::vector<uint8_t>>& rows) {
    uint8_t* table = pnuR5kGetSetupKyHwId();
    memset(table, 0xFF, KY_HW_TABLE_SIZE);
    for (size_t l = 0; l < rows.size(); ++l)
      for (size_t u = 0; u < rows[l].size(); ++u) table[l * 8 + u] = rows[l][u];
    StartThreads();
  }
  // A factory-fresh setup: the hardware-code table all zero.
  void StartFresh() {
    memset(pnuR5kGetSetupKyHwId(), 0, KY_HW_TABLE_SIZE);
    StartThreads();
  }
  void StartThreads() {
    ASSERT_EQ(0, scanTask_startup());
    PmpSocket_SetPortForTest(0);
    Pmp_ThreadRun();
    Output_ThreadRun();
    Scan_ThreadRun();
    started_ = true;
    port = PmpSocket_GetPort();
    ASSERT_GT(port, 0);
  }
  Controller& Connect(int line) {
    ctl.push_back(std::make_unique<Controller>(line));
    EXPECT_TRUE(ctl.back()->Connect("127.0.0.1", port));
    return *ctl.back();
  }
  // Connects and binds with a data request naming the line.
  Controller& Bind(int line) {
    Controller& c = Connect(line);
    EXPECT_TRUE(c.SendDataRequest({static_cast<uint8_t>(line), 15}));  // unit 15: nothing to resend
    EXPECT_TRUE(WaitUntil([&] { return PmpSocket_GetLineFd(line) >= 0; }));
    return c;
  }
  template <typename Pred>
  bool WaitUntil(Pred pred, int ms = 3000) {
    for (int t = 0; t < ms; t += 5) {
      if (pred()) return true;
      for (auto& c : ctl) c->Pump(0);
      usleep(5000);
    }
    return pred();
  }
  // One field: the tick message, then wait until every bound controller saw
  // it (a field that does not reach one is a failure of the case).
  void Fields(int n) {
    for (int i = 0; i < n; ++i) {
      std::vector<int> before;
      for (auto& c : ctl) before.push_back(c->rx().ticks);
      Output_SendVdTrig();
      EXPECT_TRUE(WaitUntil(
          [&] {
            for (size_t k = 0; k < ctl.size(); ++k)
              if (ctl[k]->Connected() && PmpSocket_GetLineFd(ctl[k]->line()) >= 0 && ctl[k]->rx().ticks == before[k])
                return false;
            return true;
          },
          10000))
          << "field " << i + 1 << " of " << n << " did not reach every bound controller";
    }
  }
  // Sends a switch record and waits until "PMP Rx" has taken its frame.
  void SendSwitchTaken(Controller& c, int state) {
    const uint16_t before = Pmp_GetRecvSeq(c.line());
    ASSERT_TRUE(c.SendSwitch(0, PMP_DEV_LED_BTN, 7, state, 3));
    ASSERT_TRUE(WaitUntil([&] { return Pmp_GetRecvSeq(c.line()) != before; }));
  }
  // Scans `n` fields and returns what reached a panel queue.
  // The scans run here, one after the other, as "PMP Scan" runs them: a
  // slow machine cannot merge or skip one.
  std::vector<PhsDevMsg_t> Scans(int n, int queue) {
    std::vector<PhsDevMsg_t> out;
    for (int i = 0; i < n; ++i) {
      scan_body();
      Drain(queue, &out);
    }
    return out;
  }
  // Runs scans until `count` messages reached the queue (or 10 s pass).
  bool ScanUntil(int queue, std::vector<PhsDevMsg_t>* out, size_t count) {
    return WaitUntil([&] {
      scan_trig();
      Drain(queue, out);
      return out->size() >= count;
    }, 10000);
  }
  // Reads under the configuration lock.
  static uint8_t SetupCode(int index) {
    PmpConfigGuard guard;
    return pnuR5kGetSetupKyHwId()[index];
  }
  static bool Asleep() {
    std::lock_guard<PiMutex> guard{PmpOutput_Mutex()};
    return Output_IsAsleep();
  }
  static int Units(int line) {
    PmpConfigGuard guard;
    return KyConfig_UnitCount(line);
  }
  void Drain(int queue, std::vector<PhsDevMsg_t>* out) {
    StdMsg_QueueMessage m;
    int n;
    while ((n = Msgq_Receive(queue, &m, kStdMsgBodySize, false)) >= 0) {
      EXPECT_EQ(20, n);
      PhsDevMsg_t msg;
      memcpy(&msg, &m.body, sizeof msg);
      out->push_back(msg);
    }
  }
  bool LogHas(const std::string& text) { return log().find(text) != std::string::npos; }
  // The log line comes from the link's thread, maybe after what the case
  // waited on: waits for it.
  bool LogGets(const std::string& text) {
    return WaitUntil([&] { return LogHas(text); });
  }
  std::string log() { return testutil::ReadFile(dir.path() + "/kesmund1.log"); }

  testutil::TempDir dir;
  int pnlmain_q = -1, pnlmain_v_q = -1;
  int port = 0;
  bool started_ = false;
  std::vector<std::unique_ptr<Controller>> ctl;
};

// An input frame's payload as the module link's table lays it out:
// {line, unit, kind, number, state byte, sequence id} for a switch.
bool SendPress(Controller& c, int unit, int kind, int number, int state, int seq) {
  return c.SendCommand(PMP_CID_INPUT_DATA, {static_cast<uint8_t>(c.line()), static_cast<uint8_t>(unit),
                                            static_cast<uint8_t>(kind), static_cast<uint8_t>(number),
                                            static_cast<uint8_t>(state), static_cast<uint8_t>(seq)});
}

int32_t Press(const PhsDevMsg_t& m) {
  int32_t v;
  memcpy(&v, m.record.value, 4);
  return v;
}

}  // namespace

TEST_F(PmpLink, OneTickPerFieldPerBoundLineWithSequences) {
  Start({{pnlsim::KY102}, {pnlsim::KY102}});
  Controller& a = Bind(0);
  Controller& b = Bind(1);
  Controller& idle = Connect(5);  // never names a line
  // Field ticks leave at once: no coalescing of small frames.
  int one = 0;
  socklen_t len = sizeof one;
  ASSERT_EQ(0, getsockopt(PmpSocket_GetLineFd(0), IPPROTO_TCP, TCP_NODELAY, &one, &len));
  EXPECT_NE(0, one);
  Fields(5);
  EXPECT_EQ(5, a.rx().ticks);
  EXPECT_EQ(5, b.rx().ticks);
  idle.Pump(50);
  EXPECT_EQ(0, idle.rx().ticks);
  EXPECT_EQ(0u, a.AnomalyCount());
  EXPECT_EQ(0u, b.AnomalyCount());
  EXPECT_EQ(5, Pmp_GetSendSeq(0));

  // A new connection on line 0 starts again at sequence 0.
  a.Close();
  ASSERT_TRUE(WaitUntil([&] { return PmpSocket_GetLineFd(0) < 0; }));
  EXPECT_EQ(0, Pmp_GetSendSeq(0));
  EXPECT_EQ((std::vector<std::string>{"gone 0"}), Calls());
  Controller& a2 = Bind(0);
  Fields(3);
  EXPECT_EQ(3, a2.rx().ticks);
  EXPECT_EQ(0u, a2.AnomalyCount());
  EXPECT_EQ(8, b.rx().ticks);
  EXPECT_EQ(0, b.rx().frame_errors);
}

TEST_F(PmpLink, DataRequestSendsBoundRecordsAtMostHundredPerField) {
  Start({{pnlsim::KY103, pnlsim::KY103}, {pnlsim::KY102}});
  Controller& a = Bind(0);
  Controller& b = Bind(1);
  a.ClearReceived();
  b.ClearReceived();
  ASSERT_TRUE(a.SendDataRequest({0}));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<PiMutex> guard{PmpOutput_Mutex()};
    return Output_IsPending(0, 1, PMP_DEV_CHARDISP, 16);
  }));
  Fields(4);
  ASSERT_EQ(4u, a.rx().per_tick.size());
  // 192 records (2 x 96), at most 100 a field, after the OLED brightness
  // of line 0's units (2 x 4) in the first field.
  EXPECT_EQ(108, a.rx().per_tick[0]);
  EXPECT_EQ(92, a.rx().per_tick[1]);
  EXPECT_EQ(0, a.rx().per_tick[2]);
  EXPECT_EQ(192u + 8u, a.rx().devices.size());
  // Line 1 gets only the brightness of its own unit's OLEDs, no records.
  ASSERT_EQ(2u, b.rx().devices.size());
  for (const pnlsim::DeviceRec& r : b.rx().devices) EXPECT_EQ(PMP_DEV_L_OLED_BRIG, r.kind);
  EXPECT_EQ(8u, b.rx().colors.size());   // user colours go to every line
  EXPECT_EQ(0u, a.AnomalyCount() + a.rx().frame_errors + b.AnomalyCount() + b.rx().frame_errors);
  const pnlsim::DeviceRec* led = a.Last(1, PMP_DEV_LED_BTN, 64);
  ASSERT_NE(nullptr, led);
  EXPECT_EQ(6, led->bright);
}

TEST_F(PmpLink, PressBecomesOneMessageOnThePanelMainQueue) {
  Start({{pnlsim::KY102}});
  Controller& a = Bind(0);
  ASSERT_TRUE(SendPress(a, 0, PMP_DEV_LED_BTN, 7, 1, 3));
  ASSERT_TRUE(WaitUntil([] { return Pmp_GetRecvSeq(0) == 2; }));
  std::vector<PhsDevMsg_t> got = Scans(5, pnlmain_q);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(PMP_CAT_PHS_DEV, got[0].category);
  EXPECT_EQ(0, got[0].subcategory);
  EXPECT_EQ(0, got[0].record.line);
  EXPECT_EQ(0, got[0].record.unit);
  EXPECT_EQ(PMP_DEV_LED_BTN, got[0].record.kind);
  EXPECT_EQ(7, got[0].record.number);
  EXPECT_EQ(PMP_PRESS_PUSH, Press(got[0]));
  ASSERT_TRUE(SendPress(a, 0, PMP_DEV_LED_BTN, 7, 0, 3));
  ASSERT_TRUE(WaitUntil([] { return Pmp_GetRecvSeq(0) == 3; }));
  got = Scans(5, pnlmain_q);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(PMP_PRESS_RELEASE, Press(got[0]));
  std::vector<PhsDevMsg_t> none;
  Drain(pnlmain_v_q, &none);
  EXPECT_TRUE(none.empty());
}

TEST_F(PmpLink, AnalogueDeltasReachPanelMainVOnce) {
  Start({{pnlsim::KY108}});
  Controller& a = Bind(0);
  std::atomic<bool> done{false};
  std::thread fields([&] {
    while (!done) {
      scan_trig();
      usleep(2000);
    }
  });
  constexpr int kRecords = 300;
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_TRUE(a.SendMotion(0, PMP_DEV_TRACKBALL, 1, -2, 3));
    if (i % 10 == 0) usleep(1000);
  }
  // Every record is in before the last scans.
  ASSERT_TRUE(WaitUntil([&] { return Pmp_GetRecvSeq(0) == kRecords + 1; }));
  usleep(50000);
  done = true;
  fields.join();
  std::vector<PhsDevMsg_t> got = Scans(3, pnlmain_v_q);
  long x = 0, y = 0, z = 0;
  for (const PhsDevMsg_t& m : got) {
    EXPECT_EQ(PMP_DEV_TRACKBALL, m.record.kind);
    int16_t v[3];
    memcpy(v, m.record.value, 6);
    x += v[0];
    y += v[1];
    z += v[2];
  }
  EXPECT_EQ(kRecords, x);
  EXPECT_EQ(-2 * kRecords, y);
  EXPECT_EQ(3 * kRecords, z);
}

TEST_F(PmpLink, RecordsColoursAndSleepReachTheController) {
  g_eng[PMP_SETUP_ENG_USER_COLOR + 3 * 2] = 200;
  g_eng[PMP_SETUP_ENG_USER_COLOR + 3 * 2 + 1] = 100;
  g_eng[PMP_SETUP_ENG_USER_COLOR + 3 * 2 + 2] = 50;
  g_eng[PMP_SETUP_ENG_SLEEP_SW] = 1;  // not armed yet: no effect
  g_eng[PMP_SETUP_ENG_SLEEP_MIN] = 1;
  Start({{pnlsim::KY102}, {pnlsim::KY104}});
  Controller& a = Bind(0);
  Controller& b = Bind(1);
  LgDevLedStatus_t led{{0, 0, PMP_DEV_LED_BTN, 9}, 1, PMP_LAMP_FLASH, PMP_COL_USER1 + 2};
  ASSERT_EQ(0, Output_PostRecord(&led, sizeof led));
  ASSERT_TRUE(WaitUntil([&] { return a.Last(0, PMP_DEV_LED_BTN, 9) != nullptr; }));
  const pnlsim::DeviceRec* r = a.Last(0, PMP_DEV_LED_BTN, 9);
  EXPECT_EQ(PMP_LAMP_FLASH, r->lamp);
  EXPECT_EQ(6, r->bright);
  EXPECT_EQ(18, r->color);

  uint8_t colour[5] = {255, 255, PMP_DEV_LED_RGB, 255, 2};
  ASSERT_EQ(0, Output_PostRecord(colour, sizeof colour));
  ASSERT_TRUE(WaitUntil([&] { return !a.rx().colors.empty() && !b.rx().colors.empty(); }));
  EXPECT_EQ(2, b.rx().colors[0].number);
  EXPECT_EQ(200, b.rx().colors[0].r);
  EXPECT_EQ(100, b.rx().colors[0].g);
  EXPECT_EQ(50, b.rx().colors[0].b);

  // Sleep after one minute of fields (the setup's switch is on from the
  // start), wake on one input frame.
  uint8_t arm[5] = {255, 255, PMP_DEV_SLEEPMODE, 255, 1};
  ASSERT_EQ(0, Output_PostRecord(arm, sizeof arm));
  for (int i = 0; i < 3599; ++i) ASSERT_EQ(0, Output_SendVdTrig());
  ASSERT_TRUE(WaitUntil([&] { return a.rx().ticks >= 3599; }, 20000));
  EXPECT_FALSE(Asleep());
  a.ClearReceived();
  b.ClearReceived();
  Fields(2);
  EXPECT_TRUE(Asleep());
  const pnlsim::DeviceRec* dark = a.Last(0, PMP_DEV_LED_BTN, 9);
  ASSERT_NE(nullptr, dark);
  EXPECT_EQ(0, dark->bright);
  const pnlsim::DeviceRec* lcd = b.Last(0, PMP_DEV_LCD_CONT, 255);
  ASSERT_NE(nullptr, lcd);
  EXPECT_EQ(0, lcd->single);

  ASSERT_TRUE(SendPress(b, 0, PMP_DEV_LED_BTN, 1, 0, 1));
  ASSERT_TRUE(WaitUntil([] { return !Asleep(); }));
  a.ClearReceived();
  b.ClearReceived();
  Fields(2);
  const pnlsim::DeviceRec* lit = a.Last(0, PMP_DEV_LED_BTN, 9);
  ASSERT_NE(nullptr, lit);
  EXPECT_EQ(6, lit->bright);
  lcd = b.Last(0, PMP_DEV_LCD_CONT, 255);
  ASSERT_NE(nullptr, lcd);
  EXPECT_EQ(5, lcd->single);
  EXPECT_EQ(0u, a.AnomalyCount() + b.AnomalyCount());
}

TEST_F(PmpLink, CutterSplitsPacksAndDropsBadStreams) {
  Start({{pnlsim::KY102}, {pnlsim::KY102}, {pnlsim::KY102}});
  // A frame split across two writes is completed by the second.  The
  // second goes once the panel has read the first and kept it (a pause
  // alone may see both parts read at once on a busy machine).
  Controller& a = Connect(0);
  std::vector<uint8_t> req = a.Build(PMP_CID_DATA_REQ, {0, 15});
  ASSERT_TRUE(a.SendBytes(std::vector<uint8_t>(req.begin(), req.begin() + 7)));
  EXPECT_TRUE(LogGets("rewrite ringbuf, len=7/7"));
  ASSERT_TRUE(a.SendBytes(std::vector<uint8_t>(req.begin() + 7, req.end())));
  ASSERT_TRUE(WaitUntil([] { return PmpSocket_GetLineFd(0) >= 0; }));

  // Two frames in one write are both decoded, in order.
  Controller& b = Connect(1);
  std::vector<uint8_t> two = b.Build(PMP_CID_CONFIG_WR, {1, pnlsim::KY102, 255, 255, 255, 255, 255, 255, 255});
  std::vector<uint8_t> second = b.Build(PMP_CID_SELFDIAG, {1, 9, 0, 0, 0, 0, 0, 0, 0});
  two.insert(two.end(), second.begin(), second.end());
  ASSERT_TRUE(b.SendBytes(two));
  ASSERT_TRUE(WaitUntil([] { return !Calls().empty(); }));
  EXPECT_EQ((std::vector<std::string>{"diag 1 8 9"}), Calls());
  EXPECT_GE(PmpSocket_GetLineFd(1), 0);
  EXPECT_TRUE(LogGets("pmpDecode:PMP_CID_CONFIG_WR"));

  // 8- to 11-byte frames and another class are taken and carry nothing.
  Controller& c = Connect(2);
  for (std::vector<uint8_t> f : {std::vector<uint8_t>{0x02, 0xFD, 0, 0, 0, 0, 0x03, 0xFC},
                                 std::vector<uint8_t>{0x02, 0xFD, 0, 1, 0, 3, 0x30, 0x00, 0x80, 0x03, 0xFC}})
    ASSERT_TRUE(c.SendBytes(f));
  ASSERT_TRUE(c.SendCommand(PMP_CID_DATA_REQ, {2}, 0x3002));
  c.Pump(200);
  EXPECT_TRUE(c.Connected());
  EXPECT_LT(PmpSocket_GetLineFd(2), 0);
  ASSERT_TRUE(c.SendCommand(PMP_CID_DATA_REQ, {2}, 0x3001));
  ASSERT_TRUE(WaitUntil([] { return PmpSocket_GetLineFd(2) >= 0; }));

  // Bad ETX, bad STX and an over-long frame drop their connection only.
  struct Fault {
    bool (Controller::*send)();
    const char* log;
  } faults[] = {{&Controller::SendBadEtx, "ext error, etx=0x03fd"},
                {&Controller::SendBadStx, "stx error, stx=0x02fe"},
                {&Controller::SendOverlong, "write ringbuf err"}};
  for (const Fault& f : faults) {
    Controller& bad = Connect(3);
    ASSERT_TRUE((bad.*f.send)());
    EXPECT_TRUE(bad.WaitFor([](const Received&) { return false; }, 1000) || bad.ClosedByPeer());
    EXPECT_TRUE(bad.ClosedByPeer()) << f.log;
    EXPECT_TRUE(LogGets(f.log)) << f.log;
  }
  Fields(2);
  EXPECT_EQ(2, a.rx().ticks);
  EXPECT_EQ(2, b.rx().ticks);
  EXPECT_EQ(2, c.rx().ticks);
}

TEST_F(PmpLink, BindingConflictsAndSequenceChecks) {
  Start({{pnlsim::KY102}});
  // An input frame with exactly 4 payload bytes neither binds nor decodes.
  Controller& a = Connect(0);
  ASSERT_TRUE(a.SendCommand(PMP_CID_INPUT_DATA, {0, 0, 5, 1}));
  a.Pump(200);
  EXPECT_LT(PmpSocket_GetLineFd(0), 0);
  ASSERT_TRUE(SendPress(a, 0, PMP_DEV_LED_BTN, 1, 1, 1));
  ASSERT_TRUE(WaitUntil([] { return PmpSocket_GetLineFd(0) >= 0; }));
  int first_fd = PmpSocket_GetLineFd(0);

  // The first frame after binding is not compared; a later gap is
  // logged and the frame still counts.
  ASSERT_TRUE(SendPress(a, 0, PMP_DEV_LED_BTN, 1, 1, 1));
  ASSERT_TRUE(WaitUntil([] { return Pmp_GetRecvSeq(0) == 3; }));
  a.SetSendSeq(40);
  ASSERT_TRUE(SendPress(a, 0, PMP_DEV_LED_BTN, 1, 1, 1));
  ASSERT_TRUE(WaitUntil([] { return Pmp_GetRecvSeq(0) == 41; }));
  EXPECT_TRUE(LogGets("warning recv seq different, 0028:0003"));
  EXPECT_FALSE(LogHas("warning recv seq different, 0002"));
  // After 0xFFFF the next frame passes without a comparison.
  a.SetSendSeq(0xFFFF);
  ASSERT_TRUE(SendPress(a, 0, PMP_DEV_LED_BTN, 1, 1, 1));
  ASSERT_TRUE(WaitUntil([] { return Pmp_GetRecvSeq(0) == 0; }));
  a.SetSendSeq(0x1234);
  ASSERT_TRUE(SendPress(a, 0, PMP_DEV_LED_BTN, 1, 1, 1));
  ASSERT_TRUE(WaitUntil([] { return Pmp_GetRecvSeq(0) == 0x1235; }));
  EXPECT_FALSE(LogHas("1234:"));

  // A second controller naming the bound line takes it; the first is dropped.
  Controller& second = Connect(0);
  second.SetSendSeq(0x500);
  ASSERT_TRUE(second.SendDataRequest({0, 15}));
  ASSERT_TRUE(WaitUntil([&] { return PmpSocket_GetLineFd(0) >= 0 && PmpSocket_GetLineFd(0) != first_fd; }));
  EXPECT_TRUE(a.WaitFor([](const Received&) { return false; }, 500) || a.ClosedByPeer());
  EXPECT_TRUE(a.ClosedByPeer());
  EXPECT_TRUE(LogHas("found conflict line"));
  EXPECT_FALSE(LogHas("0500:"));  // no comparison right after binding
  const int ticks = second.rx().ticks;
  Fields(2);
  EXPECT_EQ(ticks + 2, second.rx().ticks);
  EXPECT_EQ(0u, second.AnomalyCount());
  // Self-diagnosis does not bind.
  Controller& diag = Connect(4);
  ASSERT_TRUE(diag.SendSelfdiag({1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_TRUE(WaitUntil([] { return Calls().size() >= 2; }));
  EXPECT_LT(PmpSocket_GetLineFd(4), 0);
}

TEST_F(PmpLink, LineAllFrameReachesEveryLineWithItsOwnSequence) {
  Start({{pnlsim::KY102}, {pnlsim::KY102}, {pnlsim::KY102}});
  Controller& a = Bind(0);
  Controller& b = Bind(2);
  Fields(2);  // line 0 and line 2 now at sequence 2
  Controller& c = Bind(1);
  uint8_t frame[32];
  uint8_t* p = frame + PMP_OFS_PAYLOAD;
  p[0] = 255;
  p[1] = 0;
  p[2] = PMP_DEV_BUZZER;
  p[3] = 1;
  p[4] = 3;
  int size = PmpPtcl_SetHeader(frame, PMP_CID_DEVICE_DATA, 5);
  EXPECT_TRUE(pmpSockSend(frame, size));
  for (Controller* k : {&a, &b, &c}) {
    ASSERT_TRUE(k->WaitFor([](const Received& rx) { return !rx.devices.empty(); }, 2000));
    EXPECT_EQ(255, k->rx().devices[0].line);
    EXPECT_EQ(3, k->rx().devices[0].single);
  }
  EXPECT_EQ(2, a.rx().devices[0].seq);
  EXPECT_EQ(0, c.rx().devices[0].seq);
  EXPECT_EQ(0u, a.AnomalyCount() + b.AnomalyCount() + c.AnomalyCount());
}

TEST_F(PmpLink, ConfigurationRebuildRunsInOrderAndKeepsTrafficFlowing) {
  PmpNeighbours& nb = PmpIf_Neighbours();
  nb.lgBlock_init = [] {
    Call("lgBlock_init units=" + std::to_string(KyConfig_UnitCount(0)) +
         (Output_GetRecord(0, KyConfig_UnitCount(0) - 1, PMP_DEV_LED_BTN, 1) ? " store" : " nostore"));
  };
  nb.PnlBuf_init2 = [] { Call("PnlBuf_init2"); };
  nb.NU_SsTenKey_init = [] { Call("NU_SsTenKey_init"); };
  nb.SBU_SbUtil_initStrct = [] { Call("SBU_SbUtil_initStrct"); };
  nb.pnlCnfgCmd_sendKyUnitConfig = [](int line) {
    if (line == 0 || line == 15) Call("send " + std::to_string(line));
  };
  nb.pnlMainSelfdiag_ModuleDisconnected = nullptr;
  nb.fader_hard_non_sync_sw_init = [] { Call("fader"); };
  Start({{pnlsim::KY102}, {pnlsim::KY102}});
  Controller& a = Bind(0);
  Controller& b = Bind(1);
  ASSERT_TRUE(WaitUntil([] { return Calls().size() >= 2; }));  // after each binding
  EXPECT_EQ((std::vector<std::string>{"fader", "fader"}), Calls());
  ClearCalls();
  // Same codes as in use: nothing but the log line.
  ASSERT_TRUE(b.SendConfig({pnlsim::KY102}));
  ASSERT_TRUE(a.SendConfig({pnlsim::KY102}));
  ASSERT_TRUE(WaitUntil([&] {
    PmpConfigGuard guard;
    return PnuR5k_GetTempKyHwId()[0] == KY_HW_KY102 && PnuR5k_GetTempKyHwId()[8] == KY_HW_KY102;
  }));
  EXPECT_TRUE(LogGets("pmpDecode:PMP_CID_CONFIG_WR"));
  EXPECT_TRUE(Calls().empty());
  ASSERT_TRUE(a.SendConfig({pnlsim::KY102, pnlsim::KY104}));
  ASSERT_TRUE(WaitUntil([] { return Calls().size() >= 6; }));
  EXPECT_EQ((std::vector<std::string>{"lgBlock_init units=2 store", "PnlBuf_init2", "NU_SsTenKey_init",
                                      "SBU_SbUtil_initStrct", "send 0", "send 15"}),
            Calls());
  {
    PmpConfigGuard guard;
    EXPECT_EQ(KY_HW_KY104, pnuR5kGetSetupKyHwId()[1]);
    EXPECT_EQ(KY_HW_KY102, pnuR5kGetSetupKyHwId()[8]);  // line 1 reported: kept
  }

  // Rebuilds while records, presses and fields keep coming.
  std::atomic<bool> done{false};
  std::thread traffic([&] {
    LgDevLedStatus_t led{{1, 0, PMP_DEV_LED_BTN, 1}, 0, PMP_LAMP_ON_HIGH, PMP_COL_GREEN};
    LgDevLcdStatus_t lcd{};
    lcd.addr = {0, 1, PMP_DEV_LCD_BTN, 2};
    for (int i = 0; !done; ++i) {
      led.addr.number = static_cast<uint8_t>(1 + i % 32);
      Output_PostRecord(&led, sizeof led);
      Output_PostRecord(&lcd, sizeof lcd);
      Output_SendVdTrig();
      scan_trig();
      usleep(1000);
    }
  });
  for (int i = 0; i < 40; ++i) {
    a.SendConfig(i % 2 ? std::vector<uint8_t>{pnlsim::KY102, pnlsim::KY104}
                       : std::vector<uint8_t>{pnlsim::KY102, pnlsim::KY103, pnlsim::KY107});
    a.SendDataRequest({});
    SendPress(b, 0, PMP_DEV_LED_BTN, 3, i % 2, 3);
    a.Pump(5);
    b.Pump(5);
  }
  done = true;
  traffic.join();
  // One more write with a code none of the loop's writes had: once it is
  // in use, every rebuild before it has ended ("PMP Rx" takes a line's
  // writes in order and rebuilds under the guard).
  ASSERT_TRUE(a.SendConfig({pnlsim::KY102, pnlsim::KY105}));
  ASSERT_TRUE(WaitUntil([] {
    PmpConfigGuard guard;
    return pnuR5kGetSetupKyHwId()[1] == KY_HW_KY105 && KyConfig_UnitCount(0) == 2;
  }));
  // Fields still reach both lines after the rebuilds. Ticks the traffic
  // thread queued may still arrive on a slow machine, so count at least.
  int ticks_a = a.rx().ticks, ticks_b = b.rx().ticks;
  Fields(2);
  EXPECT_GE(a.rx().ticks, ticks_a + 2);
  EXPECT_GE(b.rx().ticks, ticks_b + 2);
  EXPECT_TRUE(a.Connected());
  EXPECT_TRUE(b.Connected());
  EXPECT_EQ(0u, a.AnomalyCount() + a.rx().frame_errors + b.AnomalyCount() + b.rx().frame_errors);
  PmpConfigGuard guard;
  EXPECT_EQ(1, KyConfig_UnitCount(1));
}

TEST_F(PmpLink, ControllerThatStopsReadingIsDroppedAlone) {
  Start({{pnlsim::KY104}, {pnlsim::KY102}});
  ctl.push_back(std::make_unique<Controller>(0));
  Controller& stuck = *ctl.back();
  stuck.SetRecvBuffer(4096);
  ASSERT_TRUE(stuck.Connect("127.0.0.1", port));
  ASSERT_TRUE(stuck.SendDataRequest({0, 15}));
  Controller& b = Bind(1);
  ASSERT_TRUE(WaitUntil([] { return PmpSocket_GetLineFd(0) >= 0; }));
  LgDevLcdStatus_t lcd{};
  lcd.addr = {0, 0, PMP_DEV_LCD_BTN, 1};
  lcd.disp.mode = 1;
  lcd.disp.line_count = 2;
  memset(lcd.disp.line[0].text, 'x', 200);
  memset(lcd.disp.line[1].text, 'y', 200);
  // Line 0 never reads: its socket fills and a send fails.
  for (int i = 0; i < 200000 && PmpSocket_GetLineFd(0) >= 0; ++i) {
    lcd.addr.number = static_cast<uint8_t>(1 + i % 15);
    while (Output_PostRecord(&lcd, sizeof lcd) != 0) usleep(1000);
    if (i % 100 == 0) b.Pump(0);
  }
  ASSERT_TRUE(WaitUntil([] { return PmpSocket_GetLineFd(0) < 0; }));
  EXPECT_TRUE(LogHas("[line=00] send error, len="));
  EXPECT_TRUE(LogHas("[line=00] disconnected"));
  EXPECT_EQ(0, Pmp_GetSendSeq(0));
  int before = b.rx().ticks;
  Fields(2);
  EXPECT_GE(b.rx().ticks, before + 2);
  EXPECT_TRUE(b.Connected());
}

TEST_F(PmpLink, StandInProgramServesALine) {
  Start({{}, {}, {pnlsim::KY101, pnlsim::KY102}});
  std::string out = dir.path() + "/sim.txt";
  std::string cmd = std::string(KES_PANEL_SIM_BIN) + " -p " + std::to_string(port) + " -t 2 -P 1,5 2:19,21 > " + out;
  // Fields run for as long as the stand-in does, however late it starts;
  // each scans once (a lagging scan thread would run queued scans back to
  // back and turn the 100 ms press into a hold).
  std::atomic<bool> done{false};
  std::thread fields([&done] {
    while (!done.load()) {
      Output_SendVdTrig();
      scan_body();
      usleep(16666);
    }
  });
  int rc = system(cmd.c_str());
  done = true;
  fields.join();
  EXPECT_EQ(0, rc);
  std::string text = testutil::ReadFile(out);
  EXPECT_NE(std::string::npos, text.find("line 2: connected, 2 codes reported")) << text;
  EXPECT_NE(std::string::npos, text.find("anomalies=0 frame_errors=0")) << text;
  EXPECT_EQ(std::string::npos, text.find("ticks=0 ")) << text;
  std::vector<PhsDevMsg_t> got;
  Drain(pnlmain_q, &got);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(2, got[0].record.line);
  EXPECT_EQ(1, got[0].record.unit);
  EXPECT_EQ(PMP_PRESS_PUSH, Press(got[0]));
  EXPECT_EQ(PMP_PRESS_RELEASE, Press(got[1]));
}

TEST_F(PmpLink, ShowCommandPrintsTheConfiguration) {
  Start({{pnlsim::KY101, pnlsim::KY108}});
  testutil::PrintCapture::buf().clear();
  DebuggerSetPrintf(testutil::PrintCapture::pf);
  EXPECT_EQ(0, DbgCmdExec("pmp_if.show", 0, nullptr));
  DebuggerSetPrintf(nullptr);
  EXPECT_NE(std::string::npos, testutil::PrintCapture::buf().find("| Menu   | Tball  |"));
  EXPECT_TRUE(LogHas("listen ok"));
}

// Input that arrives in the same field as a configuration write is still
// reported: the rebuild takes no snapshot of its own.
TEST_F(PmpLink, PressAndTurnDuringAConfigurationWriteAreKept) {
  Start({{pnlsim::KY102, pnlsim::KY109}});
  Controller& a = Bind(0);
  // One write: a press, a knob turn of +6 (one leading byte, then the
  // delta) and a configuration write that adds a unit.
  std::vector<uint8_t> bytes = a.Build(PMP_CID_INPUT_DATA, {0, 0, PMP_DEV_LED_BTN, 7, 1, 3});
  for (const std::vector<uint8_t>& f :
       {a.Build(PMP_CID_INPUT_DATA, {0, 1, PMP_DEV_VOLUME, 2, 0, 0, 6}),
        a.Build(PMP_CID_CONFIG_WR, {0, pnlsim::KY102, pnlsim::KY109, pnlsim::KY103, 255, 255, 255, 255, 255})})
    bytes.insert(bytes.end(), f.begin(), f.end());
  ASSERT_TRUE(a.SendBytes(bytes));
  ASSERT_TRUE(WaitUntil([] { return Units(0) == 3; }));
  std::vector<PhsDevMsg_t> got, turns;
  ASSERT_TRUE(ScanUntil(pnlmain_q, &got, 1));
  ASSERT_TRUE(ScanUntil(pnlmain_v_q, &turns, 1));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(7, got[0].record.number);
  EXPECT_EQ(PMP_PRESS_PUSH, Press(got[0]));
  ASSERT_EQ(1u, turns.size());
  EXPECT_EQ(PMP_DEV_VOLUME, turns[0].record.kind);
  EXPECT_EQ(1, turns[0].record.unit);
  EXPECT_EQ(2, turns[0].record.number);
  int16_t delta;
  memcpy(&delta, turns[0].record.value, 2);
  EXPECT_EQ(3, delta);

  ASSERT_TRUE(SendPress(a, 0, PMP_DEV_LED_BTN, 7, 0, 3));
  ASSERT_TRUE(ScanUntil(pnlmain_q, &got, 2));
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(PMP_PRESS_RELEASE, Press(got[1]));
}

// A press and its release read together (one TCP segment) give a Push and
// then a Release (two scans apart: see the scan's own tests).
TEST_F(PmpLink, PressAndReleaseInOneFieldGivePushAndRelease) {
  Start({{pnlsim::KY102}});
  Controller& a = Bind(0);
  std::vector<uint8_t> bytes = a.Build(PMP_CID_INPUT_DATA, {0, 0, PMP_DEV_LED_BTN, 4, 1, 20});
  std::vector<uint8_t> up = a.Build(PMP_CID_INPUT_DATA, {0, 0, PMP_DEV_LED_BTN, 4, 0, 20});
  bytes.insert(bytes.end(), up.begin(), up.end());
  ASSERT_TRUE(a.SendBytes(bytes));
  ASSERT_TRUE(WaitUntil([] { return Pmp_GetRecvSeq(0) == 3; }));  // both decoded before any scan
  std::vector<PhsDevMsg_t> got;
  ASSERT_TRUE(ScanUntil(pnlmain_q, &got, 2));
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(PMP_PRESS_PUSH, Press(got[0]));
  EXPECT_EQ(PMP_PRESS_RELEASE, Press(got[1]));
  for (const PhsDevMsg_t& m : got) EXPECT_EQ(4, m.record.number);
}

// On a factory-fresh setup a controller on line 2 alone configures its
// line; with line 0 configured as well both lines have their devices.
TEST_F(PmpLink, ConfigurationOfAnyLineTakesEffectOnAFreshSetup) {
  StartFresh();
  ASSERT_EQ(0, Units(2));
  Controller& c = Connect(2);
  ASSERT_TRUE(c.SendConfig({pnlsim::KY102}));
  ASSERT_TRUE(c.SendDataRequest({2}));
  // ky102: 32 LED buttons, 8 LEDs, 8 character displays.
  auto all_of = [](Controller& k, int line) {
    return [&k, line] {
      const pnlsim::DeviceRec* last = k.Last(0, PMP_DEV_CHARDISP, 8);
      return last != nullptr && last->line == line && k.Last(0, PMP_DEV_LED_BTN, 32) != nullptr &&
             k.Last(0, PMP_DEV_LED, 8) != nullptr;
    };
  };
  auto fields_until = [&](auto pred) {
    for (int i = 0; i < 20 && !pred(); ++i) Fields(1);
    return pred();
  };
  ASSERT_TRUE(WaitUntil([] { return Pmp_GetRecvSeq(2) == 2; }));  // both frames decoded
  EXPECT_TRUE(fields_until(all_of(c, 2)));
  EXPECT_EQ(KY_HW_KY102, SetupCode(16));
  EXPECT_EQ(KY_HW_NONE, SetupCode(0));

  Controller& z = Connect(0);
  ASSERT_TRUE(z.SendConfig({pnlsim::KY102, pnlsim::KY101}));
  ASSERT_TRUE(WaitUntil([] { return Units(0) == 2; }));
  EXPECT_EQ(1, Units(2));
  c.ClearReceived();
  ASSERT_TRUE(c.SendDataRequest({2}));
  ASSERT_TRUE(z.SendDataRequest({0}));
  ASSERT_TRUE(WaitUntil([] { return Pmp_GetRecvSeq(2) == 3 && Pmp_GetRecvSeq(0) == 2; }));
  EXPECT_TRUE(fields_until(all_of(c, 2)));
  EXPECT_TRUE(fields_until(all_of(z, 0)));
  EXPECT_NE(nullptr, z.Last(1, PMP_DEV_LED_BTN, 38));
}

// Connections that never name a line cannot hold every slot: a new one
// replaces the oldest of them, and each is closed after a while.
TEST_F(PmpLink, IdleConnectionsDoNotLockOutAController) {
  PmpSocket_SetUnboundLimitForTest(600000);  // the replacement first, not the time limit
  Start({{pnlsim::KY102}});
  for (int i = 0; i < 16; ++i) Connect(3);
  ASSERT_TRUE(WaitUntil([&] {
    std::string l = log();
    size_t n = 0;
    for (size_t p = l.find("] connected, fd="); p != std::string::npos; p = l.find("] connected, fd=", p + 1)) ++n;
    return n >= 16;
  }, 10000));
  Controller& real = Connect(0);
  ASSERT_TRUE(real.SendDataRequest({0, 15}));
  ASSERT_TRUE(WaitUntil([] { return PmpSocket_GetLineFd(0) >= 0; }, 10000));
  EXPECT_TRUE(LogHas("replaced by a new connection"));
  EXPECT_TRUE(ctl[0]->WaitFor([](const Received&) { return false; }, 2000) || ctl[0]->ClosedByPeer());
  EXPECT_TRUE(ctl[0]->ClosedByPeer());  // the oldest went
  Fields(2);
  EXPECT_EQ(2, real.rx().ticks);

  // With the product's limit shortened, every idle connection goes; the
  // bound controller stays.
  PmpSocket_SetUnboundLimitForTest(200);
  ASSERT_TRUE(WaitUntil([&] {
    for (size_t i = 0; i < 16; ++i)
      if (!ctl[i]->ClosedByPeer()) return false;
    return true;
  }, 20000));
  EXPECT_TRUE(LogHas("no line named"));
  EXPECT_TRUE(real.Connected());
  Fields(1);
  EXPECT_EQ(3, real.rx().ticks);
}

namespace {

// A controller written from the frame table alone (nothing of the panel's
// frame helpers): STX 02 FD, sequence, length (size - 8), class, command,
// payload, ETX 03 FC, every field big-endian.  It checks the sequence of
// every frame it receives: 0 after the binding, then one more each frame.
class RawController {
 public:
  explicit RawController(int line) : line_(line) {}
  ~RawController() { Close(); }
  bool Connect(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool Send(uint16_t command, std::vector<uint8_t> payload) {
    std::vector<uint8_t> f{0x02, 0xFD, uint8_t(seq_ >> 8), uint8_t(seq_)};
    const size_t length = payload.size() + 4;
    f.insert(f.end(), {uint8_t(length >> 8), uint8_t(length), 0x30, 0x00, uint8_t(command >> 8), uint8_t(command)});
    f.insert(f.end(), payload.begin(), payload.end());
    f.insert(f.end(), {0x03, 0xFC});
    ++seq_;
    return send(fd_, f.data(), f.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.size());
  }
  // The stand-in's start: the hardware codes, then a data request, both naming the line.
  bool Start(std::vector<uint8_t> codes) {
    codes.insert(codes.begin(), static_cast<uint8_t>(line_));
    codes.resize(9, 0xFF);
    return Send(0x8003, codes) && Send(0x0001, {static_cast<uint8_t>(line_)});
  }
  // Reads what has arrived and checks every complete frame.
  void Pump() {
    uint8_t buf[4096];
    ssize_t n;
    while ((n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0) in_.insert(in_.end(), buf, buf + n);
    size_t pos = 0;
    while (in_.size() - pos >= 6) {
      const uint8_t* f = in_.data() + pos;
      const size_t size = size_t(f[4] << 8 | f[5]) + 8;
      if (in_.size() - pos < size) break;
      if (f[0] != 0x02 || f[1] != 0xFD || f[size - 2] != 0x03 || f[size - 1] != 0xFC) ++bad_frames;
      seqs.push_back(uint16_t(f[2] << 8 | f[3]));
      if (size >= 10 && (f[8] << 8 | f[9]) == 0x8002) ++ticks;
      pos += size;
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<long>(pos));
  }
  // The first frame whose sequence is not its position, or "".
  std::string SequenceFault() const {
    for (size_t i = 0; i < seqs.size(); ++i)
      if (seqs[i] != uint16_t(i))
        return "frame " + std::to_string(i + 1) + " of " + std::to_string(seqs.size()) + " carried sequence " +
               std::to_string(seqs[i]);
    return "";
  }
  int line() const { return line_; }

  std::vector<uint16_t> seqs;
  int ticks = 0, bad_frames = 0;

 private:
  int line_, fd_ = -1;
  uint16_t seq_ = 0;
  std::vector<uint8_t> in_;
};

}  // namespace

// Controllers come and go on lines 0 to 5 while field ticks flow: every
// frame a new connection receives carries the next sequence of its line,
// from 0, and a dropped line's counter is back at 0.
TEST_F(PmpLink, NewConnectionsReceiveConsecutiveSequences) {
  Start({{pnlsim::KY102}, {pnlsim::KY102}, {pnlsim::KY102}, {pnlsim::KY102}, {pnlsim::KY102}, {pnlsim::KY102}});
  struct Ticks {
    std::atomic<bool> stop{false};
    std::thread thread{[this] {
      while (!stop.load()) {
        Output_SendVdTrig();
        usleep(300);
      }
    }};
    ~Ticks() {
      stop = true;
      thread.join();
    }
  } ticks;
  const int lines[] = {2, 0, 1, 3, 4, 5, 3, 1, 2, 4, 5, 1, 3, 2, 0, 4, 5, 3, 1, 2, 3, 4, 5, 1};
  for (size_t visit = 0; visit < std::size(lines); ++visit) {
    const int line = lines[visit];
    SCOPED_TRACE("visit " + std::to_string(visit) + ", line " + std::to_string(line));
    RawController c(line);
    ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(c.Start({pnlsim::KY102}));
    ASSERT_TRUE(WaitUntil([&] {
      c.Pump();
      return Pmp_GetRecvSeq(line) == 2 && c.ticks >= 3;
    }, 10000));
    EXPECT_EQ("", c.SequenceFault());
    EXPECT_EQ(0, c.bad_frames);
    c.Close();
    ASSERT_TRUE(WaitUntil([&] { return PmpSocket_GetLineFd(line) < 0; }));
    EXPECT_EQ(0, Pmp_GetSendSeq(line)) << "a dropped line starts again at 0";
  }
}
