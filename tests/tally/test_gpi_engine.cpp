// The GPI trigger engine driven field by field: output pulses, level
// refresh and test fire (captured where the engine queues port changes),
// the input filters, and input edges that reach the switcher as commands
// on the real command queue.
#include <gtest/gtest.h>

#include <sys/msg.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "cmd_ctrl/cmd_ctrl.h"
#include "common/flog.h"
#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkcmd_set.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "duv/pktview.h"
#include "setup/setup_master.h"
#include "snapshot/sb_util.h"
#include "timeline/timeline_slots.h"
#include "duv_cmd/zvkcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "slots/cmdset_slots.h"
#include "common/msgq.h"
#include "setup/setup_master.h"
#include "tally/gpi_action.h"
#include "pnlmain/pnlmain.h"
#include "slots/pnlmain_slots.h"
#include "common/sysinfo.h"
#include "timeline/timeline.h"
#include "cmd_queue.h"
#include "gpi_fixture.h"
#include "snapshot/ss_links.h"
#include "tally/gpi_action.h"
#include "tally/tally_install.h"
#include "tally/tally_menu.h"
#include "testutil.h"

namespace {

using namespace gpitest;

class GpiEngine : public GpiRig {};

// Kinds 2 to 4 after one notification consumed in field n: the port
// changes at the listed fields after n.
TEST_F(GpiEngine, PulseAndToggleOutputsAfterANotification) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint16_t width;
    std::vector<std::pair<int, int>> ops;  // field after n, op
  } cases[] = {
      {"pulse on, width 5", 3, 5, {{1, 1}, {6, 0}}},
      {"pulse off, width 5", 2, 5, {{0, 0}, {5, 1}}},
      {"pulse on, width 0", 3, 0, {{1, 1}, {1, 0}}},
      {"toggle", 4, 5, {{1, 2}}},
  };
  for (const Case& c : cases) {
    SetUp();
    OutTrigger(7, 0, 10, c.kind, 5, 12, c.width, 2);
    Load();
    Start();
    notifyGpiOutAction(12, 0x0110);
    const int n = g_field;
    for (int i = 0; i < 10; ++i) Field();
    std::vector<PortOp> want;
    for (auto [at, op] : c.ops) want.push_back({n + at, 0, 10, op});
    EXPECT_EQ(g_ops, want) << c.name;
    TearDown();
  }
}

// A notification for another target, or for an event that needs none of
// the targets, of a trigger that is not armed changes nothing; a matching
// one does (the control event arrives).
TEST_F(GpiEngine, NotificationsMatchEventAndTarget) {
  OutTrigger(7, 0, 10, 2, 5, 20, 3, 2);
  OutTrigger(8, 1, 4, 2, 5, 9, 3, 2);
  Load();
  Start();
  notifyGpiOutAction(20, 0x0210);
  notifyGpiOutAction(21, 0x0110);
  for (int i = 0; i < 3; ++i) Field();
  EXPECT_TRUE(g_ops.empty());
  notifyGpiOutAction(9, 0x0999);  // event 9: the event alone decides
  notifyGpiOutAction(20, 0x0110);
  Field();
  const std::vector<PortOp> want = {{g_field - 1, 0, 10, 0}, {g_field - 1, 1, 4, 0}};
  EXPECT_EQ(g_ops, want);
}

// A level output whose condition never changes is sent when it is loaded
// and again every 60 fields; a DCU that is not connected gets nothing.
TEST_F(GpiEngine, SteadyLevelOutputIsResentEvery60Fields) {
  OutTrigger(3, 0, 10, 1, 5, 25, 0, 2);
  OutTrigger(4, 1, 11, 1, 5, 25, 0, 2);
  g_dcu_up[1] = false;
  Load();
  while (!(Gpi_Trigger_Info & 1)) Field();
  const int start = g_field;
  for (int i = 0; i < 130; ++i) Field();
  std::vector<PortOp> want = {{start, 0, 10, 1}, {start + 60, 0, 10, 1}, {start + 120, 0, 10, 1}};
  EXPECT_EQ(g_ops, want);
}

// Test fire by the trigger's parity: parity 0 requested in an odd field
// waits one field; parity 3 never fires; a level trigger only drops it.
TEST_F(GpiEngine, TestFireWaitsForAFieldItsParityAdmits) {
  OutTrigger(1, 0, 20, 3, 5, 12, 2, 0);
  OutTrigger(2, 0, 21, 3, 5, 12, 2, 3);
  OutTrigger(3, 0, 22, 1, 5, 0, 0, 2);
  Load();
  Start();
  if ((g_field & 1) == 0) Field();
  g_ops.clear();
  const int odd = g_field;
  notifyGpiTestFire(0, 1);
  notifyGpiTestFire(0, 2);
  notifyGpiTestFire(0, 3);
  notifyGpiTestFire(1, 3);   // flag 1: no request
  notifyGpiTestFire(0, 51);  // no such trigger
  for (int i = 0; i < 6; ++i) Field();
  const std::vector<PortOp> want = {{odd + 1, 0, 20, 1}, {odd + 3, 0, 20, 0}};
  EXPECT_EQ(g_ops, want);
  EXPECT_EQ(GpiTestFireFlag_DCU[0].load(), 0);
  EXPECT_EQ(GpiTestFireFlag_DCU[1].load(), 1);
  EXPECT_EQ(GpiTestFireFlag_DCU[2].load(), 0);
}

// The filter passes after a refresh: which triggers end disabled.
TEST_F(GpiEngine, FilterPassesKeepOneInputPerFunction) {
  struct In {
    int n;
    uint8_t mode;
    uint16_t action, target;
    uint8_t unit;
  };
  struct Case {
    const char* name;
    std::vector<In> inputs;
    std::vector<int> disabled;
  } cases[] = {
      {"two simul inputs: the lower acts", {{4, 1, 4097, 0x0110, 5}, {9, 1, 4098, 0x0110, 5}}, {9}},
      {"video formats, whole ME first", {{4, 1, 4230, 0x0110, 5}, {9, 1, 4231, 0x0112, 5}}, {9}},
      {"video formats, key first", {{4, 1, 4230, 0x0112, 5}, {9, 1, 4231, 0x0110, 5}}, {4}},
      {"all MEs against an ME", {{4, 1, 4099, 0xF001, 5}, {9, 1, 4100, 0x0210, 5}}, {9}},
      {"an ME against all MEs", {{4, 1, 4099, 0x0210, 5}, {9, 1, 4100, 0xF001, 5}}, {4}},
      {"DME channels in common", {{4, 1, 4099, 0x1003, 5}, {9, 1, 4100, 0x1002, 5}}, {9}},
      {"DME channels apart", {{4, 1, 4099, 0x1001, 5}, {9, 1, 4100, 0x1002, 5}}, {}},
      {"other MEs", {{4, 1, 4230, 0x0110, 5}, {9, 1, 4231, 0x0210, 5}}, {}},
      {"screen against video format", {{4, 1, 4099, 0x0110, 5}, {9, 1, 4231, 0x0110, 5}}, {}},
      {"another panel's input", {{4, 1, 1, 0x0110, 2}, {9, 3, 1, 0x0110, 1}}, {4}},
      {"panel status pair", {{4, 1, 4353, 0, 5}, {9, 1, 4352, 0, 5}, {12, 1, 4097, 0, 5}}, {9}},
  };
  for (const Case& c : cases) {
    SetUp();
    int bit = 0;
    for (const In& in : c.inputs) InTrigger(in.n, 0, bit++, in.mode, in.action, 0, in.target, in.unit);
    Load();
    Start();
    std::vector<int> got;
    for (int n = 1; n <= 50; ++n)
      if (Gpi_in_trigger[n].flags & GPI_F_DISABLED) got.push_back(n);
    EXPECT_EQ(got, c.disabled) << c.name;
    TearDown();
  }
}

// Out-of-range bitmap accesses answer -1 and are reported at most 10 times.
TEST_F(GpiEngine, BitmapAccessorsRefuseOtherDcus) {
  EXPECT_EQ(Pnlmain_GetGpi_Dcu_In_Port_Bmp(2, 0), -1);
  EXPECT_EQ(Pnlmain_GetGpi_Dcu_In_Port_Bmp(0, 5), -1);
  Pnlmain_SetGpi_Dcu_In_Port_Bmp(1, 4, 0x00FF);
  EXPECT_EQ(Pnlmain_GetGpi_Dcu_In_Port_Bmp(1, 4), 0x00FF);
  EXPECT_EQ(Pnlmain_GetPtrGpi_Dcu_Out_Port_Bmp(3, 0), Pnlmain_GetPtrGpi_Dcu_Out_Port_Bmp(1, 0));
  Gpi_SetOutData(1, 17, 1);
  Gpi_SetOutData(1, 17, 2);
  Gpi_SetOutData(1, 18, 2);
  Gpi_SetOutData(2, 18, 1);  // no such DCU
  EXPECT_EQ(Pnlmain_GetPtrGpi_Dcu_Out_Port_Bmp(1, 1)->load(), 0x0002);
}

// ---- input edges through the action executor to the command queue ----

class GpiInput : public GpiRig {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    System::SetUid(1);
    CmdCtrl_Initialize();
    GpiRig::SetUp();
  }
  void TearDown() override {
    GpiRig::TearDown();
    CmdCtrl_Finalize();
  }
  // The panel setup commands (packet id 10) sent since the last call.
  std::vector<std::vector<uint8_t>> Sent() {
    std::vector<std::vector<uint8_t>> out;
    for (const tallytest::Cmd& c : tallytest::Commands())
      if (!c.packet.empty() && c.packet[0] == 10 && c.packet.size() > 4 && c.packet[4] != 0x28) out.push_back(c.packet);
    return out;
  }
};

using Bytes = std::vector<uint8_t>;

// Whether thread tid of this process is asleep (state S or D).
bool Asleep(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t at = stat.rfind(')');
  return at != std::string::npos && at + 2 < stat.size() && (stat[at + 2] == 'S' || stat[at + 2] == 'D');
}

// A field that comes while the setup side holds its lock does not wait
// for it ("Timeline" runs above every thread of the setup side): it works
// with the setup taken in an earlier field, and the edge of that field
// runs its cut.  The setup side lets its lock go once the field is over,
// or, were the field waiting for it, once the field's thread sleeps.
TEST_F(GpiInput, AFieldDoesNotWaitForTheSetupLockAndActs) {
  const Bytes cut = {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00};
  InTrigger(5, 0, 2, 3, 2, 0, 0x0110);
  Load();
  Start();
  Sent();
  SetInput(0, 2, true);
  const pid_t field_tid = gettid();
  std::atomic<bool> held{false}, field_over{false}, over_first{false};
  std::thread setup([&] {
    std::lock_guard<PiMutex> lk(gpiSetup_Lock());
    held.store(true);
    while (!field_over.load() && !Asleep(field_tid)) std::this_thread::yield();
    over_first.store(field_over.load());
  });
  while (!held.load()) std::this_thread::yield();
  Field();
  field_over.store(true);
  setup.join();
  EXPECT_TRUE(over_first.load()) << "the field waited for the setup lock";
  EXPECT_EQ(Sent(), std::vector<Bytes>{cut});
}

// A record written from the menu reloads that trigger alone: an edge of
// another input in the field of the write still runs its action, and the
// rewritten trigger acts by its new record.
TEST_F(GpiInput, RecordWriteKeepsTheEdgesOfOtherInputs) {
  const Bytes cut = {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00};
  struct Case {
    const char* name;
    Bytes msg;
  } cases[] = {
      {"input record", {0xA1, 0x00, 7, 3, 5, 0x00, 0x02, 0x00, 0x00, 0x01, 0x10}},
      {"format-change slot", {0xA1, 0x01, 7, 128, 0x10, 0x80, 0x10, 0x87}},
      {"output record", {0xA5, 0x00, 7, 1, 5, 0x00, 0x19, 0, 0, 0, 5, 0, 2, 0x01, 0x10}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    InTrigger(5, 0, 2, 3, 2, 0, 0x0110);
    InTrigger(7, 0, 4, 3, 2, 0, 0x0110);
    Load();
    Start();
    Sent();
    tallyStupCmd_decode(static_cast<int>(c.msg.size()), c.msg.data());
    SetInput(0, 2, true);
    Field();
    EXPECT_EQ(Sent(), std::vector<Bytes>{cut}) << c.name;
  }
  // Trigger 7 rewritten to act on the fall: its rise does nothing, its fall cuts.
  const Bytes msg = {0xA1, 0x00, 7, 2, 5, 0x00, 0x02, 0x00, 0x00, 0x01, 0x10};
  tallyStupCmd_decode(static_cast<int>(msg.size()), msg.data());
  Field();
  Field();
  SetInput(0, 4, true);
  Field();
  EXPECT_TRUE(Sent().empty());
  SetInput(0, 4, false);
  Field();
  EXPECT_EQ(Sent(), std::vector<Bytes>{cut});
}

// Edges by mode: which input changes run the cut of ME 1's background.
TEST_F(GpiInput, ModesActOnTheirEdges) {
  const Bytes cut = {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00};
  struct Case {
    uint8_t mode;
    int on_rise, on_fall;
  } cases[] = {{2, 0, 1}, {3, 1, 0}, {4, 1, 1}, {0, 0, 0}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    InTrigger(5, 0, 2, c.mode, 2, 0, 0x0110);
    Load();
    Start();
    Sent();
    SetInput(0, 2, true);
    Field();
    EXPECT_EQ(Sent(), std::vector<Bytes>(c.on_rise, cut)) << "mode " << int(c.mode) << " rise";
    Field();
    EXPECT_TRUE(Sent().empty());
    SetInput(0, 2, false);
    Field();
    EXPECT_EQ(Sent(), std::vector<Bytes>(c.on_fall, cut)) << "mode " << int(c.mode) << " fall";
  }
}

// The auto transition's bytes by target (action 2, the cut).
TEST_F(GpiInput, AutoTransitionTargets) {
  struct Case {
    uint16_t target;
    Bytes packet;  // empty: nothing
  } cases[] = {
      {0x0110, {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {0x0113, {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x01, 0x22, 0x00, 0x00}},
      {0x0A10, {0x0A, 0x07, 0x00, 0x04, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {0x0120, {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x02, 0x00, 0x00, 0x00}},
      {0x0118, {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x01, 0x27, 0x00, 0x00}},
      {0x0220, {0x0A, 0x07, 0x00, 0x01, 0x96, 0x00, 0x02, 0x00, 0x00, 0x00}},
      {0x0119, {}},
      {0x0D20, {}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    InTrigger(5, 1, 3, 3, 2, 0, c.target);
    Load();
    Start();
    Sent();
    SetInput(1, 3, true);
    Field();
    const auto got = Sent();
    EXPECT_EQ(got, c.packet.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.packet}) << std::hex << c.target;
  }
}

// Frame-memory clip actions: play, stop and command C2 of a clip channel,
// record start and stop of a frame-memory source, as crosspoint packets
// (id 3); channel 2 in pair mode goes out as channel 1 with bit 7 set
// (the pair's even channel, 0-based 0).  Bad targets send nothing.
TEST_F(GpiInput, FrameMemoryClipActions) {
  struct Case {
    const char* name;
    uint16_t action, target;
    bool pair;
    Bytes packet;  // empty: nothing
  } cases[] = {
      {"play ch 2", 36, 0x0722, false, {0x03, 0x04, 0x14, 0xC1, 0x01, 0x01}},
      {"stop ch 8", 37, 0x0728, false, {0x03, 0x04, 0x14, 0xC1, 0x07, 0x00}},
      {"C2 ch 1", 35, 0x0721, false, {0x03, 0x04, 0x14, 0xC2, 0x00, 0x02}},
      {"play ch 2, pair", 36, 0x0722, true, {0x03, 0x04, 0x14, 0xC1, 0x00, 0x81}},
      {"play ch 9", 36, 0x0729, false, {}},
      {"rec start src 2", 38, 0x0712, false, {0x03, 0x07, 0x15, 0x81, 0x18, 0x01, 0x01, 0x00, 0x00}},
      {"rec stop src 1", 39, 0x0711, false, {0x03, 0x07, 0x14, 0x81, 0x18, 0x00, 0x00, 0x00, 0x00}},
      {"rec src 3", 38, 0x0713, false, {}},
  };
  const Bytes cut = {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00};
  const size_t pair_item = zvkCmd_itemOffset({0x14, 0x80, 0x20});
  ASSERT_NE(pair_item, 0u);
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ZvkBuf_TallyUnit(1)[pair_item + 4] = c.pair ? 1 : 0;
    InTrigger(5, 1, 3, 3, c.action, 0, c.target);
    InTrigger(6, 1, 4, 3, 2, 0, 0x0110);  // the control: a cut of ME 1
    Load();
    Start();
    tallytest::Commands();
    SetInput(1, 3, true);
    SetInput(1, 4, true);
    Field();
    std::vector<Bytes> got, control;
    for (const tallytest::Cmd& cmd : tallytest::Commands()) {
      if (!cmd.packet.empty() && cmd.packet[0] == 3) got.push_back(cmd.packet);
      if (!cmd.packet.empty() && cmd.packet[0] == 10 && cmd.packet.size() > 4 && cmd.packet[4] == 0x96)
        control.push_back(cmd.packet);
    }
    EXPECT_EQ(got, c.packet.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.packet}) << c.name;
    EXPECT_EQ(control, std::vector<Bytes>{cut}) << c.name;
  }
  ZvkBuf_TallyUnit(1)[pair_item + 4] = 0;
}

// An input on a DCU that is not connected never acts and keeps its level;
// when the DCU is back, the first change is judged against the bitmap of
// the last field seen.
TEST_F(GpiInput, DisconnectedDcuKeepsTheLevel) {
  InTrigger(5, 0, 2, 3, 2, 0, 0x0110);
  Load();
  Start();
  Sent();
  g_dcu_up[0] = false;
  SetInput(0, 2, true);
  Field();
  Field();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Gpi_in_trigger[5].level, 1);
  g_dcu_up[0] = true;
  Field();
  EXPECT_TRUE(Sent().empty());  // the bit rose while the DCU was away
  SetInput(0, 2, false);
  Field();
  SetInput(0, 2, true);
  Field();
  EXPECT_EQ(Sent().size(), 1u);
}

// A serial editor command on the STALLY_GPI queue runs its action once at
// level 0; a message of the wrong category or size is dropped.
TEST_F(GpiInput, SerialEditorCommandRunsOnce) {
  ASSERT_EQ(Timeline_Initialize(), 0);
  Load();
  Start();
  Sent();
  struct {
    long mtype;
    uint8_t body[59];
  } m{1, {}};
  const int32_t cat = 17;
  std::memcpy(m.body, &cat, 4);
  GpiInTrigger rec{};
  rec.dcu = 255;
  rec.mode = 4;
  rec.action = 4;  // fade to black at rate 0
  std::memcpy(m.body + 4, &rec, sizeof rec);
  ASSERT_EQ(TimelineMsgq_SendSTallyGpi(&m, 59, IPC_NOWAIT), 0);
  ASSERT_EQ(TimelineMsgq_SendSTallyGpi(&m, 20, IPC_NOWAIT), 0);
  Field();
  Field();
  const Bytes ftb = {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x01, 0x02, 0x00, 0x00};
  EXPECT_EQ(Sent(), std::vector<Bytes>{ftb});
  Timeline_Finalize();
}

// Level mode: the set level runs `param` (4, the fade to black, which reads
// the record's action and so does nothing here); param 0: `action` serves
// both levels.
TEST_F(GpiInput, LevelInputRunsTheActionOfItsLevel) {
  struct Case {
    uint16_t action, param;
    int cuts_when_set;
  } cases[] = {{2, 4, 0}, {2, 0, 1}};
  const Bytes cut = {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    InTrigger(6, 0, 9, 1, c.action, c.param, 0x0110);
    Load();
    Start();
    Sent();
    SetInput(0, 9, true);
    Field();
    const auto got = Sent();
    EXPECT_EQ(std::count(got.begin(), got.end(), cut), c.cuts_when_set) << c.action << "/" << c.param;
  }
}

// The setup item writes posted to "Panel Main" since the last call:
// {type, data} of each general message.
std::vector<Bytes> PanelItems() {
  std::vector<Bytes> out;
  StdMsg_QueueMessage m;
  while (Msgq_Receive(PnlmainMsgq_GetIdMenu(), &m, kStdMsgBodySize, false) >= 0) {
    const uint8_t* p = m.body.payload;
    const int len = p[2] | p[3] << 8;
    Bytes b = {p[0], p[1]};
    b.insert(b.end(), p + 6, p + 6 + len);
    out.push_back(b);
  }
  return out;
}

uint8_t g_sys[1024];

// Simul mode by a level input: `action` when clear, `param` when set
// (0: `action` at both); the panel's item 0x0007 is written only when it
// differs, never in simul mode 2, and then holds off for 60 fields.
TEST_F(GpiInput, SimulModeOfThePanel) {
  ASSERT_EQ(pnlMain_startup(), 0);
  struct Case {
    uint16_t action, param;
    int mode_now;
    std::vector<Bytes> clear, set;
  } cases[] = {
      {4097, 4098, 0, {{10, 0, 0x80, 0x07, 1}}, {}},
      {4097, 4098, 1, {}, {{10, 0, 0x80, 0x07, 0}}},
      {4097, 0, 0, {{10, 0, 0x80, 0x07, 1}}, {{10, 0, 0x80, 0x07, 1}}},
      {4097, 3, 1, {}, {}},
      {4097, 4098, 2, {}, {}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    g_sys[9] = static_cast<uint8_t>(c.mode_now);  // the system setup's simul mode
    SetupMasterSysBuf = g_sys;
    InTrigger(6, 0, 9, 1, c.action, c.param, 0x0110, 1);
    Load();
    PanelItems();
    Start();
    Field();  // the level is taken, then the clear level acts
    EXPECT_EQ(PanelItems(), c.clear) << c.action << "/" << c.param << " in mode " << c.mode_now;
    // A gated action keeps the hold-off of the clear level's write.
    SetInput(0, 9, true);
    for (int i = 0; i < 61; ++i) Field();
    EXPECT_EQ(PanelItems(), c.set) << c.action << "/" << c.param << " in mode " << c.mode_now;
    SetupMasterSysBuf = nullptr;
  }
  pnlMain_deletemsg();
}

// Video format codes with the switcher on format 00 06 00 (row 4224, the
// panel's 04 01 00): the panel's item 0x0006 for target 0xF001 when its
// row differs; the switcher's {00 06 A1 90 06 f0 f1 f2} only once its GPI
// status is known, by `action` at level 1 or a record whose `param` is 0,
// by `param` otherwise, to target 128 in simul mode 2.
TEST_F(GpiInput, VideoFormatOfThePanelAndTheSwitcher) {
  ASSERT_EQ(pnlMain_startup(), 0);
  zvkCmd_initTable(ZvkcTbl);
  const Bytes now = {0x03, 0x06, 0x20, 0x90, 0x06, 0x00, 0x06, 0x00};
  ASSERT_EQ(1, zvkCmd_decode(PktView(now.data(), now.size()), 2, ZvkcTbl, kZvkModeStore, ZvkFlag_TallyUnit(1),
                             ZvkBuf_TallyUnit(1)));
  SetupMasterSysBuf = g_sys;
  struct Case {
    const char* name;
    bool status_known;
    int simul;
    uint16_t target, action, param;
    int code, level;
    std::vector<Bytes> panel;
    std::vector<tallytest::Cmd> switcher;
    int counter;
  } cases[] = {
      {"panel row 4231", false, 0, 0xF001, 4231, 0, 4231, 1, {{10, 0, 0x80, 0x06, 0x00, 0x02, 0x00}}, {}, 5400},
      {"panel row equal to the switcher's", false, 0, 0xF001, 4224, 0, 4224, 1, {}, {}, 0},
      {"row 4230 has no format", true, 0, 0xF001, 4230, 0, 4230, 1, {}, {}, 0},
      {"4231 on 0x0110", true, 0, 0x0110, 4231, 0, 4231, 1, {}, {}, 0},
      {"switcher: a serial-editor record takes action", true, 0, 0xF000, 4231, 0, 4231, 0, {},
       {{2, 1, {10, 0x00, 0x06, 0xA1, 0x90, 0x06, 0x03, 0x05, 0x00}}}, 0},
      {"switcher: level 2 takes param, equal", true, 0, 0xF000, 4231, 4224, 4224, 2, {}, {}, 0},
      {"switcher: param outside the formats", true, 0, 0xF000, 4231, 4300, 4300, 2, {}, {}, 0},
      {"switcher: simul mode 2", true, 2, 0xF000, 4232, 4231, 4232, 1, {},
       {{2, 128, {10, 0x00, 0x06, 0xA1, 0x90, 0x06, 0x03, 0x06, 0x00}}}, 0},
      {"switcher: simul mode 1", true, 1, 0xF000, 4232, 4231, 4232, 1, {}, {}, 0},
      {"status not known", false, 0, 0xF000, 4232, 0, 4232, 1, {}, {}, 0},
  };
  for (const Case& c : cases) {
    g_sys[9] = static_cast<uint8_t>(c.simul);
    Gpi_Trigger_Info = c.status_known ? uint64_t{1} << 9 : 0;
    PanelItems();
    tallytest::Commands();
    GpiInTrigger r{};
    r.mode = 1;
    r.target = c.target;
    r.action = c.action;
    r.param = c.param;
    Gpi_System_VideoFormat_Write(&r, c.code, c.level);
    EXPECT_EQ(PanelItems(), c.panel) << c.name;
    const std::vector<tallytest::Cmd> got = tallytest::Commands();
    ASSERT_EQ(got.size(), c.switcher.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].category, c.switcher[i].category) << c.name;
      EXPECT_EQ(got[i].target, c.switcher[i].target) << c.name;
      EXPECT_EQ(got[i].packet, c.switcher[i].packet) << c.name;
    }
    EXPECT_EQ(int(r.counter), c.counter) << c.name;
  }
  Gpi_Trigger_Info = 0;
  SetupMasterSysBuf = nullptr;
  std::memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
  std::memset(ZvkFlag_Tally, 0, sizeof ZvkFlag_Tally);
  pnlMain_deletemsg();
}

// Panel status: a change of level asks "Cmd Handler" for the swap with
// the selection level - 1, once per level.
TEST_F(GpiInput, PanelStatusAsksForTheSwapOncePerLevel) {
  InTrigger(6, 0, 9, 1, 4352, 0, 0);
  Load();
  Start();
  Field();
  auto swaps = [] {
    std::vector<int> out;
    StdMsg_QueueMessage m;
    while (Msgq_Receive(CmdCtrlMsgq_GetId(), &m, kStdMsgBodySize, false) >= 0)
      if (m.body.category == STDMSG_CAT_VPPSWAP) out.push_back(m.body.payload[8]);
    return out;
  };
  EXPECT_EQ(swaps(), std::vector<int>{0});
  Field();
  EXPECT_TRUE(swaps().empty());
  SetInput(0, 9, true);
  Field();
  EXPECT_EQ(swaps(), std::vector<int>{1});
}

// The swap itself ("Cmd Handler"): unit 2's row of the system setup holds
// the pair (3, 4); its stored values are 3, 4, 5, 6, 7, 8.  Selection 0
// wants (3, 4): nothing to do.  Selection 1 wants (4, 3) and is carried
// out; a selection other than 0 or 1, or a unit beyond 4, does nothing.
TEST_F(GpiInput, PanelStatusSwapOfTheUnitsPair) {
  testutil::TempDir dir;
  ASSERT_EQ(0, flog_open(2, dir.path().c_str(), "kesmund"));
  static uint8_t sys[256], backup[512];
  std::memset(sys, 0, sizeof sys);
  std::memset(backup, 0, sizeof backup);
  sys[10 + 16] = 3, sys[11 + 16] = 4;
  const uint8_t stored[6] = {3, 4, 5, 6, 7, 8};
  std::memcpy(backup + 128 + 10 + 16, stored, 6);
  SetupMasterSysBuf = sys;
  SetupBackupSys = backup;
  auto log = [&] { return testutil::ReadFile(dir.path() + "/kesmund2.log"); };
  // The setup records the swap hands to the menu decoder, as the menu
  // would write them.
  static std::vector<std::vector<uint8_t>> written;
  written.clear();
  PnlMain_Links().pnlStup_checkXptAssignMacroAttach = [](int length, const uint8_t* data) {
    written.emplace_back(data, data + length);
  };
  System::SetUid(2);
  Gpi_PanelStatus(0);
  EXPECT_NE(std::string::npos, log().find("*** GPI In PanelStatus (00) - abort same status ***")) << log();
  Gpi_PanelStatus(2);
  System::SetUid(5);
  Gpi_PanelStatus(1);
  EXPECT_EQ(std::string::npos, log().find("PanelStatus (02)")) << log();
  EXPECT_EQ(std::string::npos, log().find("PanelStatus (01)")) << log();
  System::SetUid(2);
  Gpi_PanelStatus(1);
  EXPECT_NE(std::string::npos, log().find("*** GPI In PanelStatus (01) - execute swap ***")) << log();
  // Unit 2's row: the pair exchanged (4, 3) and the four values after it
  // in the order 7, 8, 5, 6; none of the refused calls wrote anything.
  const std::vector<std::vector<uint8_t>> want = {
      {0x80, 0x08, 2, 0x01, 4}, {0x80, 0x08, 2, 0x02, 3}, {0x80, 0x08, 2, 0x11, 7},
      {0x80, 0x08, 2, 0x12, 8}, {0x80, 0x08, 2, 0x13, 5}, {0x80, 0x08, 2, 0x14, 6}};
  EXPECT_EQ(want, written);
  PnlMain_Links().pnlStup_checkXptAssignMacroAttach = nullptr;
  SetupMasterSysBuf = nullptr;
  SetupBackupSys = nullptr;
  System::SetUid(1);
  flog_close();
}

// Timeline actions go to this panel's timeline as commands (stop 26,
// rewind 27, recall 3), only from a trigger for this panel alone.
TEST_F(GpiInput, TimelineActionsOfThisPanel) {
  ASSERT_EQ(Timeline_Initialize(), 0);
  struct Case {
    uint16_t action;
    uint8_t unit;
    std::vector<int> commands;
  } cases[] = {{10, 1, {26}}, {11, 1, {27}}, {13, 1, {3}}, {10, 5, {}}, {10, 0, {26}}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    InTrigger(5, 0, 2, 3, c.action, 7, 0, c.unit);
    Load();
    Start();
    SetInput(0, 2, true);
    Field();
    std::vector<int> got;
    StdMsg_QueueMessage m;
    while (Msgq_Receive(timeline_msgq_id, &m, kStdMsgBodySize, false) >= 0)
      if (m.body.category == STDMSG_CAT_TIMELINE) got.push_back(m.body.sub_category);
    EXPECT_EQ(got, c.commands) << c.action << " unit " << int(c.unit);
  }
  Timeline_Finalize();
}


// The shot box reaches the engine through the slots the installer fills:
// a DCU test fire (box 0; the panel's box 1 asks nothing), the FTB cancel
// notification (event 3, whatever the target) and the panel GPI enable.
TEST_F(GpiEngine, ShotBoxRequestsReachTheEngineThroughTheInstaller) {
  Tally_InstallHooks();
  SnapshotLinks& ss = Snapshot_Links();
  ASSERT_TRUE(ss.notifyGpiTestFire && ss.notifyGpiOutAction && ss.setGpiEnableControl_DcuInput);
  OutTrigger(1, 0, 20, 3, 5, 12, 2, 0);
  OutTrigger(2, 1, 4, 2, 5, 3, 3, 2);
  Load();
  Start();
  if ((g_field & 1) == 0) Field();
  g_ops.clear();
  const int odd = g_field;
  ss.notifyGpiTestFire(1, 1);
  ss.notifyGpiTestFire(0, 1);
  for (int i = 0; i < 6; ++i) Field();
  std::vector<PortOp> want = {{odd + 1, 0, 20, 1}, {odd + 3, 0, 20, 0}};
  EXPECT_EQ(g_ops, want);

  g_ops.clear();
  const int n = g_field;
  ss.notifyGpiOutAction(3, 0);
  for (int i = 0; i < 6; ++i) Field();
  want = {{n, 1, 4, 0}, {n + 3, 1, 4, 1}};
  EXPECT_EQ(g_ops, want);

  ss.setGpiEnableControl_DcuInput(1);
  EXPECT_EQ(GpiEnableRequest_DcuInput.load(), 1);
  ss.setGpiEnableControl_DcuInput(0);
  EXPECT_EQ(GpiEnableRequest_DcuInput.load(), 0);
  Snapshot_Links() = SnapshotLinks{};
}

// The switcher reports its video format; the panel's view of it comes from
// the format table, through both installed slots and the dual-link check
// of the command handler (panel bytes 00, 1 or 2, 01).  A format not in
// the table reads 00 01 00; 00 00 00 takes the first of its two rows.
TEST(GpiVideoFormat, PanelViewOfTheSwitcherFormat) {
  zvkCmd_initTable(ZvkcTbl);
  Tally_InstallHooks();
  ASSERT_TRUE(PnlMain_Links().VideoFormatSWR2PNL && CmdSetSlots_Get().VideoFormatSWR2PNL);
  struct Case {
    uint8_t swr[3];
    int found;
    uint8_t panel[3];
    int dual_link;
  } cases[] = {
      {{0x00, 0x06, 0x00}, 1, {0x04, 0x01, 0x00}, 0},  // 4224
      {{0x03, 0x05, 0x02}, 1, {0x00, 0x02, 0x01}, 1},  // 4242
      {{0x03, 0x06, 0x02}, 1, {0x00, 0x01, 0x01}, 1},  // 4243
      {{0x03, 0x06, 0x01}, 1, {0x00, 0x01, 0x02}, 0},  // 4237
      {{0x04, 0x03, 0x01}, 1, {0x05, 0x04, 0x02}, 0},  // 4251
      {{0x00, 0x00, 0x00}, 1, {0x01, 0x01, 0x00}, 0},  // 4229, not 4230
      {{0x09, 0x06, 0x00}, 0, {0x00, 0x01, 0x00}, 0},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> packet = {0x03, 0x06, 0x20, 0x90, 0x06, c.swr[0], c.swr[1], c.swr[2]};
    ASSERT_EQ(1, zvkCmd_decode(PktView(packet.data(), packet.size()), 2, ZvkcTbl, kZvkModeStore,
                               ZvkFlag_TallyUnit(1), ZvkBuf_TallyUnit(1)));
    const std::string name = std::to_string(c.swr[0]) + std::to_string(c.swr[1]) + std::to_string(c.swr[2]);
    uint8_t panel[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(c.found, PnlMain_Links().VideoFormatSWR2PNL(panel)) << name;
    EXPECT_EQ(0, std::memcmp(panel, c.panel, 3)) << name;
    int a = -1, b = -1, d = -1;
    EXPECT_EQ(c.found, CmdSetSlots_Get().VideoFormatSWR2PNL(&a, &b, &d)) << name;
    EXPECT_EQ(a, c.panel[0]) << name;
    EXPECT_EQ(b, c.panel[1]) << name;
    EXPECT_EQ(d, c.panel[2]) << name;
    EXPECT_EQ(c.dual_link, zvkCmd_decSetupSys_DualLink_Format()) << name;
  }
  CmdSetSlots_Get() = CmdSetSlots{};
  PnlMain_LinksResetForTest();
  std::memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
  std::memset(ZvkFlag_Tally, 0, sizeof ZvkFlag_Tally);
}


// ---- the switcher's transition state, fade to black, freeze, recall modes ----

// The engine with the switcher's ROV3 status image of unit 1 filled from
// answers and an engineering setup of its own.
class GpiSwitcherState : public GpiInput {
 protected:
  static void SetUpTestSuite() {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
  }
  static void TearDownTestSuite() { zvkCmd_FreeTable(ZvkXcTbl); }
  void SetUp() override {
    GpiInput::SetUp();
    std::memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    std::memset(ZvkXFlag_Tally, 0, sizeof ZvkXFlag_Tally);
    eng_.assign(93424, 0);
    saved_eng_ = SetupMasterEngBuf;
    SetupMasterEngBuf = eng_.data();
  }
  void TearDown() override {
    SetupMasterEngBuf = saved_eng_;
    Sb_SetFtbTrCanceMode(0);
    std::memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    std::memset(ZvkXFlag_Tally, 0, sizeof ZvkXFlag_Tally);
    GpiInput::TearDown();
  }
  // A ROV3 answer {ME, code, sub, half, ...} into unit 1's image.
  static void Rov3(std::vector<uint8_t> body) {
    std::vector<uint8_t> p = {kRov3Pid, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    p.insert(p.end(), body.begin(), body.end());
    ASSERT_EQ(1, zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, kZvkModeStore, ZvkXFlag_TallyUnit(1),
                                ZvkXBuf_TallyUnit(1), nullptr));
  }
  std::vector<uint8_t> eng_;
  uint8_t* saved_eng_ = nullptr;
};

// Fade to black by the record's action: 4 at rate 0 whatever the state;
// 3 at the FTB rate while the switcher reports an FTB state, the cancel
// command without one in FTB cancel mode 1, else nothing.
TEST_F(GpiSwitcherState, FadeToBlackByTheSwitcherState) {
  struct Case {
    const char* name;
    uint16_t action;
    uint8_t ftb_state;
    int cancel_mode;
    Bytes packet;  // empty: nothing
  } cases[] = {
      {"auto, FTB ready", 3, 1, 0, {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x01, 0x02, 0x01, 0x45}},
      {"auto, no state, cancel 1", 3, 0, 1, {0x0A, 0x05, 0x00, 0x00, 0x99, 0x00, 0x01, 0x02}},
      {"auto, no state, cancel 2", 3, 0, 2, {}},
      {"auto, no state, cancel 0", 3, 0, 0, {}},
      {"cut", 4, 1, 1, {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x01, 0x02, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Rov3({0x00, 0x96, 0x00, 0x01, 0x02, c.ftb_state});
    Rov3({0x00, 0x98, 0x00, 0x01, 0x02, 0x00, 0x01, 0x45});
    Sb_SetFtbTrCanceMode(c.cancel_mode);
    InTrigger(5, 0, 2, 3, c.action, 0, 0x0110);
    Load();
    Start();
    Sent();
    SetInput(0, 2, true);
    Field();
    EXPECT_EQ(Sent(), c.packet.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.packet}) << c.name;
  }
}

// The auto transition (action 1) runs at the rate of its target while the
// switcher reports the target's transition state; without one it cancels
// only with the transition cancel option (AtTake, byte 10,031) at 1.
TEST_F(GpiSwitcherState, AutoTransitionByTheTransitionState) {
  struct Case {
    const char* name;
    uint16_t target;
    std::vector<Bytes> image;
    uint8_t at_take;
    Bytes packet;  // empty: nothing
  } cases[] = {
      {"ME 0 background", 0x0110,
       {{0x00, 0x96, 0x00, 0x01, 0x00, 0x01}, {0x00, 0x98, 0x00, 0x01, 0x00, 0x00, 0x01, 0x20}}, 0,
       {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x01, 0x00, 0x01, 0x20}},
      {"ME 1 key 3", 0x0213,
       {{0x01, 0x96, 0x00, 0x01, 0x22, 0x01}, {0x01, 0x98, 0x00, 0x01, 0x22, 0x00, 0x00, 0x45}}, 0,
       {0x0A, 0x07, 0x00, 0x01, 0x96, 0x00, 0x01, 0x22, 0x00, 0x45}},
      {"ME 0 second program", 0x0120,
       {{0x00, 0x96, 0x00, 0x02, 0x00, 0x01}, {0x00, 0x98, 0x00, 0x02, 0x00, 0x00, 0x02, 0x00}}, 0,
       {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x02, 0x00, 0x02, 0x00}},
      {"ME 1 key 3 idle, cancel on", 0x0213, {{0x01, 0x96, 0x00, 0x01, 0x22, 0x00}}, 1,
       {0x0A, 0x05, 0x00, 0x01, 0x99, 0x00, 0x01, 0x22}},
      {"ME 1 key 3 idle, cancel 2", 0x0213, {}, 2, {}},
      {"ME 0 background idle", 0x0110, {{0x00, 0x96, 0x00, 0x01, 0x22, 0x01}}, 0, {}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    for (const Bytes& b : c.image) Rov3(b);
    eng_[10031] = c.at_take;
    InTrigger(5, 0, 2, 3, 1, 0, c.target);
    Load();
    Start();
    Sent();
    SetInput(0, 2, true);
    Field();
    EXPECT_EQ(Sent(), c.packet.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.packet}) << c.name;
  }
}

// Frame-memory freeze (codes 33, 32, 34) of source 1 (0x0711) or 2
// (0x0712): the freeze utility's crosspoint command {0x04, 0x14 or 0x15,
// 0x81, 0x00, code} with codes 1, 2, 0; another target sends nothing.
TEST_F(GpiSwitcherState, FrameMemoryFreeze) {
  static std::vector<Bytes> sent;
  Snapshot_Links().pnlMain_sendMessPID_Dual = [](int host, int pid, const uint8_t* d, int n) {
    Bytes b = {static_cast<uint8_t>(host), static_cast<uint8_t>(pid)};
    b.insert(b.end(), d, d + n);
    sent.push_back(b);
    return true;
  };
  struct Case {
    uint16_t action, target;
    Bytes packet;  // host, packet id, bytes; empty: nothing
  } cases[] = {
      {33, 0x0711, {1, 3, 0x04, 0x14, 0x81, 0x00, 0x01}},
      {32, 0x0711, {1, 3, 0x04, 0x14, 0x81, 0x00, 0x02}},
      {34, 0x0712, {1, 3, 0x04, 0x15, 0x81, 0x00, 0x00}},
      {32, 0x0713, {}},
  };
  const Bytes cut = {0x0A, 0x07, 0x00, 0x00, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    sent.clear();
    InTrigger(5, 1, 3, 3, c.action, 0, c.target);
    InTrigger(6, 1, 4, 3, 2, 0, 0x0110);  // the control: a cut of ME 1
    Load();
    Start();
    Sent();
    SetInput(1, 3, true);
    SetInput(1, 4, true);
    Field();
    EXPECT_EQ(sent, c.packet.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.packet}) << c.action;
    EXPECT_EQ(Sent(), std::vector<Bytes>{cut}) << c.action;
  }
  Snapshot_Links() = SnapshotLinks{};
}

// Register recall (code 12) with the engineering setup's recall mode
// (byte 9,865: 1 or 2 passed, others 0) and keyframe auto insert (byte
// 9,867): the recall command's register and its two bytes.
TEST_F(GpiSwitcherState, TimelineRecallTakesTheRecallModes) {
  ASSERT_EQ(Timeline_Initialize(), 0);
  struct Case {
    uint8_t recall_mode, auto_insert;
    uint8_t kind, check;
  } cases[] = {{2, 1, 2, 1}, {1, 0, 1, 0}, {3, 1, 0, 1}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    eng_[9865] = c.recall_mode;
    eng_[9867] = c.auto_insert;
    InTrigger(5, 0, 2, 3, 12, 0x0123, 0, 1);
    Load();
    Start();
    SetInput(0, 2, true);
    Field();
    std::vector<Bytes> got;
    StdMsg_QueueMessage m;
    while (Msgq_Receive(timeline_msgq_id, &m, kStdMsgBodySize, false) >= 0)
      if (m.body.category == STDMSG_CAT_TIMELINE)
        got.push_back({static_cast<uint8_t>(m.body.sub_category), m.body.payload[12], m.body.payload[13],
                       m.body.payload[14], m.body.payload[15]});
    const std::vector<Bytes> want = {Bytes{3, 0x23, 0x01, c.kind, c.check}};
    EXPECT_EQ(got, want) << int(c.recall_mode);
  }
  Timeline_Finalize();
}

// Level outputs on the switcher's state: key 3 of ME 2 on (0x9E/4), the
// fade-to-black state of the target's ME at 0 (event 4), an external
// device recording (event 40); the port follows from the first field.
// A key snapshot target of group 5 names no ME of the status image.
TEST_F(GpiSwitcherState, LevelOutputsFollowTheSwitcherState) {
  struct Case {
    const char* name;
    uint16_t event, target;
    int port_op;  // 1 on, 0 off
  } cases[] = {
      {"key 3 of ME 2 on", 2, 0x0213, 1},
      {"key 4 of ME 2 off", 2, 0x0214, 0},
      {"key of group 5", 2, 0x0513, 0},
      {"ME 1 no FTB", 4, 0x0110, 1},
      {"ME 2 FTB state", 4, 0x0215, 0},
      {"FTB, key code past 0x18", 4, 0x0119, 0},
      {"device recording", 40, 0x0110, 1},
      {"reference timeline stopped", 9, 0x0110, 0},
      {"key snapshot of group 5", 17, 0x0511, 0},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Rov3({0x01, 0x9E, 0x04, 0x01, 0x02, 0x01});
    Rov3({0x01, 0x96, 0x00, 0x01, 0x02, 0x03});
    Timeline_Slots().getDeviceRecStatus = [] { return 1; };
    OutTrigger(3, 0, 10, 1, 5, c.event, 0, 2, c.target);
    Load();
    while (!(Gpi_Trigger_Info & 1)) Field();
    const int start = g_field;
    Field();
    const std::vector<PortOp> want = {{start, 0, 10, c.port_op}};
    EXPECT_EQ(g_ops, want) << c.name;
    Timeline_Slots().getDeviceRecStatus = nullptr;
  }
}


// DSK mode lists: nothing before the switcher's GPI status has come back
// (the control: the same call sends once it has); level 1 sends rows 0-31
// of the six-DSK list and the rest (32-64) one call later, level 2 the
// three-DSK list's rows 0-31 and 32-63, each row {count, 0x20, 0x92, ...}
// as a crosspoint command.
TEST_F(GpiInput, DskModeListsInTwoParts) {
  auto rows = [] {
    std::vector<Bytes> out;
    for (const tallytest::Cmd& c : tallytest::Commands())
      if (!c.packet.empty() && c.packet[0] == 3) out.push_back(c.packet);
    return out;
  };
  GpiInTrigger r{};
  r.level = 1;
  tallytest::Commands();
  Gpi_System_Dsk_Write(&r);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(int(r.applied), 0);

  Gpi_Trigger_Info |= uint64_t{1} << 10;
  struct Case {
    uint8_t level;
    size_t first_count, rest_count;
    Bytes row0, row29, rest0, rest13, last;
  } cases[] = {
      {1, 32, 33, {0x03, 0x05, 0x20, 0x92, 0x0A, 0x03, 0x01}, {0x03, 0x07, 0x20, 0x92, 0x0D, 0x00, 0x01, 0x01, 0x01},
       {0x03, 0x07, 0x20, 0x92, 0x0D, 0x00, 0x01, 0x04, 0x00}, {0x03, 0x06, 0x20, 0x92, 0x0F, 0x00, 0x02, 0x11},
       {0x03, 0x07, 0x20, 0x92, 0x0D, 0x00, 0x07, 0x04, 0x01}},
      {2, 32, 32, {0x03, 0x05, 0x20, 0x92, 0x0A, 0x03, 0x01}, {0x03, 0x07, 0x20, 0x92, 0x0D, 0x00, 0x01, 0x01, 0x00},
       {0x03, 0x07, 0x20, 0x92, 0x0D, 0x00, 0x01, 0x04, 0x00}, {0x03, 0x06, 0x20, 0x92, 0x0F, 0x00, 0x02, 0x0D},
       {0x03, 0x07, 0x20, 0x92, 0x0D, 0x00, 0x07, 0x04, 0x01}},
  };
  for (const Case& c : cases) {
    r = GpiInTrigger{};
    r.level = c.level;
    Gpi_System_Dsk_Write(&r);
    const auto first = rows();
    ASSERT_EQ(first.size(), c.first_count) << int(c.level);
    EXPECT_EQ(first[0], c.row0) << int(c.level);
    EXPECT_EQ(first[29], c.row29) << int(c.level);
    EXPECT_EQ(int(r.applied), int(c.level));
    EXPECT_EQ(int(r.counter), 60);
    Gpi_System_Dsk_WriteRest(&r);
    const auto rest = rows();
    ASSERT_EQ(rest.size(), c.rest_count) << int(c.level);
    EXPECT_EQ(rest[0], c.rest0) << int(c.level);
    EXPECT_EQ(rest[13], c.rest13) << int(c.level);
    EXPECT_EQ(rest.back(), c.last) << int(c.level);
  }
}


// Top-menu utility (code 31): entry param - 1 of the top menu's
// assignments (kind at byte 10,600 + entry, 64-bit value at 10,616 + 8 x
// entry) runs its page switch, macro register or shot box register
// recall; an entry past the 16 runs nothing.
TEST_F(GpiSwitcherState, TopMenuEntryRunsItsAssignment) {
  static std::vector<std::string> ran;
  SnapshotLinks& ss = Snapshot_Links();
  ss.pnlMain_send_pageSwMsg = [](const char* page) {
    ran.push_back(std::string("page ") + page);
    return 1;
  };
  ss.Macro_Register_Recall = [](int reg, int type) {
    ran.push_back("macro " + std::to_string(reg) + "," + std::to_string(type));
    return 1;
  };
  ss.SB_ShotBox_recall = [](int reg) {
    ran.push_back("shot box " + std::to_string(reg));
    return true;
  };
  struct Case {
    uint16_t param;
    uint8_t kind;
    uint64_t value;
    std::vector<std::string> want;
  } cases[] = {
      {1, 4, 7, {"shot box 7"}},
      {2, 3, 12, {"macro 12,0"}},
      {16, 1, 0x61170000, {"page Page#6117.0"}},
      {17, 4, 7, {}},
      {0, 4, 7, {}},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    ran.clear();
    const int entry = (c.param + 15) % 16;  // where the case's assignment is laid
    eng_[10600 + entry] = c.kind;
    std::memcpy(&eng_[10616 + 8 * entry], &c.value, 8);
    InTrigger(5, 0, 2, 3, 31, c.param, 0);
    Load();
    Start();
    SetInput(0, 2, true);
    Field();
    EXPECT_EQ(ran, c.want) << c.param;
  }
  Snapshot_Links() = SnapshotLinks{};
}

// Output event 31: the lamp of the utility function on top-menu entry
// `registerNo` when its command type is 2 or 3.  Frame-memory 1 freeze
// with code 0 (id 0x0202) is lit while the memory reports no freeze
// code; code 1 (0x0200) is not; a shot box assignment has no lamp.
TEST_F(GpiSwitcherState, TopMenuUtilityLampOutput) {
  struct Case {
    uint16_t entry;
    uint8_t kind;
    uint64_t value;
    int port_op;
  } cases[] = {{0, 2, 0x0202, 1}, {1, 2, 0x0200, 0}, {2, 4, 5, 0}, {16, 2, 0x0202, 0}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    if (c.entry < 16) {
      eng_[10600 + c.entry] = c.kind;
      std::memcpy(&eng_[10616 + 8 * c.entry], &c.value, 8);
    }
    OutTrigger(3, 0, 10, 1, 5, 31, 0, 2, 0x0110, c.entry);
    Load();
    while (!(Gpi_Trigger_Info & 1)) Field();
    const int start = g_field;
    Field();
    const std::vector<PortOp> want = {{start, 0, 10, c.port_op}};
    EXPECT_EQ(g_ops, want) << c.entry;
  }
}

// ---- the switcher's GPI status word and what waits for it ----

// The crosspoint commands (packet id 3) sent since the last call.
std::vector<Bytes> XptCommands() {
  std::vector<Bytes> out;
  for (const tallytest::Cmd& c : tallytest::Commands())
    if (!c.packet.empty() && c.packet[0] == 3) out.push_back(c.packet);
  return out;
}

// The switcher's GPI input status (A4 10, 6 bytes at 15,751 of a unit's
// ROV3 image, stored as received): a connection start makes its word
// 00 FF ("no status", Info bit 3); the switcher's report makes it known
// (bit 9) and, having been unknown, returned (bit 10), which the DSK mode
// waits for; a later start of unit 2's link leaves unit 1's word alone.
// Level 1 then sends the six-DSK list's rows 0-31, and rows 32-64 one
// field later.
TEST_F(GpiSwitcherState, GpiStatusWordFromTheSwitcherGatesTheDskMode) {
  const uint8_t* word = ZvkXBuf_TallyUnit(1) + 15751 + 4;
  InTrigger(7, 0, 4, 1, 256, 0, 0xF000);
  Load();
  Start();
  XptCommands();
  // Before any link start the image is zeroed: no status, not a word of 0.
  Field();
  EXPECT_EQ(Gpi_Trigger_Info & 0x608, 0x008u);
  EXPECT_TRUE(XptCommands().empty());
  Gpi_Trigger_initTally(0);
  EXPECT_EQ(word[0], 0x00);
  EXPECT_EQ(word[1], 0xFF);
  Field();
  EXPECT_EQ(Gpi_Trigger_Info & 0x608, 0x008u);
  EXPECT_TRUE(XptCommands().empty());

  Rov3({0xA4, 0x10, 0x00, 0x01});
  const Bytes stored(ZvkXBuf_TallyUnit(1) + 15751, ZvkXBuf_TallyUnit(1) + 15751 + 6);
  EXPECT_EQ(stored, (Bytes{0x00, 0x04, 0xA4, 0x10, 0x00, 0x01}));
  Field();
  EXPECT_EQ(Gpi_Trigger_Info & 0x608, 0x600u);
  const std::vector<Bytes> first = XptCommands();
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(first[0], (Bytes{0x03, 0x05, 0x20, 0x92, 0x0A, 0x03, 0x01}));
  EXPECT_EQ(first[31], (Bytes{0x03, 0x07, 0x20, 0x92, 0x0D, 0x00, 0x01, 0x03, 0x00}));
  Field();
  const std::vector<Bytes> rest = XptCommands();
  ASSERT_EQ(rest.size(), 33u);
  EXPECT_EQ(rest[0], (Bytes{0x03, 0x07, 0x20, 0x92, 0x0D, 0x00, 0x01, 0x04, 0x00}));

  Gpi_Trigger_initTally(1);
  Field();
  EXPECT_EQ(Gpi_Trigger_Info & 0x608, 0x600u);
  Gpi_Trigger_initTally(0);
  Field();
  EXPECT_EQ(Gpi_Trigger_Info & 0x608, 0x008u);
}

// Simul mode at the switcher: once its GPI status is known, where the
// flag of its VUR2 system item 20 90 09 differs from the request, the
// crosspoint command {04 20 90 09 value} to the first unit (also in simul
// mode 2, where the panel's own item is left alone) and a hold-off of 60.
TEST_F(GpiSwitcherState, SimulModeOfTheSwitcher) {
  ASSERT_EQ(pnlMain_startup(), 0);
  zvkCmd_initTable(ZvkcTbl);
  SetupMasterSysBuf = g_sys;
  struct Case {
    const char* name;
    uint16_t action;
    bool known;
    uint8_t flag;
    int panel_mode;
    uint8_t flags;
    std::vector<tallytest::Cmd> sent;
    int counter;
  } cases[] = {
      {"on where off", 4097, true, 0, 1, 0, {{2, 1, {0x03, 0x04, 0x20, 0x90, 0x09, 0x01}}}, 60},
      {"on where on", 4097, true, 1, 1, 0, {}, 0},
      {"off where on", 4098, true, 1, 0, 0, {{2, 1, {0x03, 0x04, 0x20, 0x90, 0x09, 0x00}}}, 60},
      {"status not known", 4097, false, 0, 1, 0, {}, 0},
      {"panel in simul mode 2", 4097, true, 0, 2, 0, {{2, 1, {0x03, 0x04, 0x20, 0x90, 0x09, 0x01}}}, 60},
      {"disabled input", 4097, true, 0, 1, GPI_F_DISABLED, {}, 0},
  };
  for (const Case& c : cases) {
    const Bytes answer = {0x03, 0x04, 0x20, 0x90, 0x09, c.flag};
    ASSERT_EQ(1, zvkCmd_decode(PktView(answer.data(), answer.size()), 2, ZvkcTbl, kZvkModeStore,
                               ZvkFlag_TallyUnit(1), ZvkBuf_TallyUnit(1)));
    g_sys[9] = static_cast<uint8_t>(c.panel_mode);
    Gpi_Trigger_Info = c.known ? uint64_t{1} << 9 : uint64_t{1} << 3;
    PanelItems();
    tallytest::Commands();
    GpiInTrigger r{};
    r.mode = 4;
    r.unit = 1;
    r.action = c.action;
    r.target = 0x0110;
    r.flags = c.flags;
    Gpi_in_act_exec(&r, 0);
    EXPECT_TRUE(PanelItems().empty()) << c.name;
    const std::vector<tallytest::Cmd> got = tallytest::Commands();
    ASSERT_EQ(got.size(), c.sent.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].category, c.sent[i].category) << c.name;
      EXPECT_EQ(got[i].target, c.sent[i].target) << c.name;
      EXPECT_EQ(got[i].packet, c.sent[i].packet) << c.name;
    }
    EXPECT_EQ(int(r.counter), c.counter) << c.name;
  }
  Gpi_Trigger_Info = 0;
  SetupMasterSysBuf = nullptr;
  std::memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
  std::memset(ZvkFlag_Tally, 0, sizeof ZvkFlag_Tally);
  pnlMain_deletemsg();
}

// Screen format 4099 (0) and 4100 (1): the switcher MEs of the target
// (groups 1..4 ME 0..3, group 5 ME 0x40, 0x0A ME 4, 0x0B and 7 ME 5,
// 0xF000/0xF001 all seven) whose screen-format byte (A1 90 07, element
// ME, byte 6) differs each get {00 05 A1 90 07 ME value}, to 128 in simul
// mode 2; nothing in simul mode 1, before the GPI status is known or for
// a disabled input.
TEST_F(GpiSwitcherState, ScreenFormatOfTheSwitcherMEs) {
  struct Case {
    const char* name;
    uint16_t target;
    uint16_t code;
    std::vector<std::pair<uint8_t, uint8_t>> image;  // ME, format
    int simul;
    bool known;
    uint8_t flags;
    int to;
    Bytes mes;  // the MEs sent, in order
    int counter;
  } cases[] = {
      {"ME 1 to 1", 0x0110, 4100, {}, 0, true, 0, 1, {0x00}, 60},
      {"ME 1 already 1", 0x0110, 4100, {{0x00, 1}}, 0, true, 0, 1, {}, 0},
      {"ME 1 to 0", 0x0113, 4099, {{0x00, 1}}, 0, true, 0, 1, {0x00}, 60},
      {"ME 1 already 0", 0x0110, 4099, {}, 0, true, 0, 1, {}, 0},
      {"group 5", 0x0510, 4100, {}, 0, true, 0, 1, {0x40}, 60},
      {"group 0x0A", 0x0A10, 4100, {}, 0, true, 0, 1, {0x04}, 60},
      {"group 0x0B", 0x0B00, 4100, {}, 0, true, 0, 1, {0x05}, 60},
      {"group 7", 0x0710, 4100, {}, 0, true, 0, 1, {0x05}, 60},
      {"group 8", 0x0810, 4100, {}, 0, true, 0, 1, {}, 0},
      {"all MEs", 0xF001, 4100, {{0x02, 1}}, 0, true, 0, 1, {0x00, 0x01, 0x03, 0x40, 0x04, 0x05}, 60},
      {"simul mode 2", 0x0210, 4100, {}, 2, true, 0, 128, {0x01}, 60},
      {"simul mode 1", 0x0210, 4100, {}, 1, true, 0, 1, {}, 0},
      {"status not known", 0x0210, 4100, {}, 0, false, 0, 1, {}, 0},
      {"disabled input", 0x0210, 4100, {}, 0, true, GPI_F_DISABLED, 1, {}, 0},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    for (const auto& [me, format] : c.image) Rov3({0xA1, 0x90, 0x07, me, format});
    g_sys[9] = static_cast<uint8_t>(c.simul);
    SetupMasterSysBuf = g_sys;
    Gpi_Trigger_Info = c.known ? uint64_t{1} << 9 : uint64_t{1} << 3;
    tallytest::Commands();
    GpiInTrigger r{};
    r.mode = 4;
    r.unit = 1;
    r.action = c.code;
    r.target = c.target;
    r.flags = c.flags;
    Gpi_in_act_exec(&r, 0);
    const std::vector<tallytest::Cmd> got = tallytest::Commands();
    ASSERT_EQ(got.size(), c.mes.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].target, c.to) << c.name;
      const uint8_t v = c.code == 4100 ? 1 : 0;
      EXPECT_EQ(got[i].packet, (Bytes{0x0A, 0x00, 0x05, 0xA1, 0x90, 0x07, c.mes[i], v})) << c.name;
    }
    EXPECT_EQ(int(r.counter), c.counter) << c.name;
    SetupMasterSysBuf = nullptr;
    Gpi_Trigger_Info = 0;
  }
}

}  // namespace
