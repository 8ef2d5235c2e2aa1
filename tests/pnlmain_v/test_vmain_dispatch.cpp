// The analogue dispatch: the ME filter, the handler table by block and
// device, the dispatcher's trackball scaling and the per-field drain.
#include <sys/msg.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pnlmain/pnlmain.h"
#include "system/system_signal.h"
#include "vmain_fixture.h"

namespace vmain_test {
namespace {

// One handler call with the first three 16-bit values of its event. Knobs use only x, while
// trackball and joystick use all three.
struct Call {
  std::string handler;
  int block;
  int16_t x, y, z;
};
// The list is a function-local static, so it exists from its first use and the lambdas in the
// slots can reach it without capturing anything.
std::vector<Call>& calls() {
  static std::vector<Call> v;
  return v;
}
void Note(const char* name, const LG_EV_MESSAGE* ev) {
  int16_t v[3];
  memcpy(v, ev->value, sizeof v);
  calls().push_back({name, ev->block, v[0], v[1], v[2]});
}
// Atomic because in the thread test the steps are counted on the dispatch thread and read on the
// test thread.
std::atomic<int> g_vd_steps{0};

class DispatchTest : public VmainFixture {
 protected:
  void SetUp() override {
    VmainFixture::SetUp();
    calls().clear();
    g_vd_steps = 0;
    PnlmainVLinks& k = PnlmainV_Links();
    // Each handler records under its own name, so a test can read off where a record went and in
    // which order.
    k.v_main_vol = [](LG_EV_MESSAGE* ev) { Note("vol", ev); };
    k.v_main_PNU_X_keyerVol = [](LG_EV_MESSAGE* ev) { Note("keyerVol", ev); };
    k.v_main_tb_decod = [](LG_EV_MESSAGE* ev) { Note("tb", ev); };
    k.pnlOpCmd_sendVd = [] { ++g_vd_steps; };
    for (int b : {LGBLK_MENU, LGBLK_KEYER1, LGBLK_TB, LGBLK_KEY_FADER1}) Conv(b, b, 255, 255);
  }
};

TEST(VmainFilter, MeFilterTable) {
  // assigned is the ME that the block's line carries, 255 for none. In the first row all three
  // flags are set and the record still passes, so 255 outweighs them.
  struct Row {
    int block, assigned, prot, dual, shift;
    bool pass;
  };
  const Row rows[] = {
      {100, 255, 1, 1, 1, true},   // no line carries the ME: no filter here
      {100, 0, 1, 0, 0, false},    // protected ME
      {100, 0, 0, 0, 1, true},     // shift flag counts only with dualMe
      {125, 0, 0, 1, 0, false},    // Ext Trans under dual ME
      {140, 5, 0, 1, 0, false},
      {150, 0, 0, 1, 0, false},    // Ext sTrans
      {155, 5, 0, 1, 0, false},
      {100, 0, 0, 1, 0, true},     // main Trans passes without the shift flag
      {100, 0, 0, 1, 1, false},    // ... and is dropped with it
      {149, 5, 0, 1, 1, false},    // sTrans
      {126, 0, 0, 1, 1, true},     // not a transition block
      {125, 0, 0, 0, 1, true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.pass, Vmain_MeFilterPass(r.block, uint8_t(r.assigned), r.prot, uint8_t(r.dual), r.shift))
        << "block " << r.block << " me " << r.assigned << " prot " << r.prot << " dual " << r.dual << " shift "
        << r.shift;
}

TEST_F(DispatchTest, HandlerByBlockAndDevice) {
  Map(0, 0, 1, LGBLK_MENU, LG_DEV_VOLUME, 256);
  Map(0, 1, 1, LGBLK_MENU, LG_DEV_VOLUME, 261);  // outside the menu knobs
  Map(0, 2, 2, LGBLK_MENU, LG_DEV_FADER, 0);
  Map(1, 0, 1, LGBLK_KEYER1, LG_DEV_VOLUME, 260);
  Map(1, 1, 2, LGBLK_KEYER1, LG_DEV_FADER, 0);  // a fader on a keyer block
  Map(2, 0, 4, LGBLK_TB, LG_DEV_TRACKBALL, 0);
  Map(2, 0, 3, LGBLK_TB, LG_DEV_JOYSTICK, 0);
  Map(3, 0, 2, 100, LG_DEV_FADER, 0);
  Conv(100, 100, 255, 255);  // no line carries the ME
  Map(3, 1, 0, LGBLK_MENU, LG_DEV_BUTTON, 1);  // a switch record
  // Ten records go in and four reach a handler. The knob numbered 261, the faders on menu and
  // keyer blocks, the lever without an ME, the switch and the unmapped record must leave neither a
  // call nor a packet.
  Decode(Record(0, 0, 1, 1, {5}));
  Decode(Record(0, 1, 1, 1, {5}));
  Decode(Record(0, 2, 2, 1, {100, 100}));
  Decode(Record(1, 0, 1, 1, {-3}));
  Decode(Record(1, 1, 2, 1, {100, 100}));
  Decode(Record(2, 0, 4, 1, {3, -3, 100}));
  Decode(Record(2, 0, 3, 1, {100, -100, 7}));
  Decode(Record(3, 0, 2, 1, {1000, 1000}));
  Decode(Record(3, 1, 0, 1, {0}));
  Decode(Record(9, 0, 1, 1, {5}));  // no conversion entry
  ASSERT_EQ(4u, calls().size());
  EXPECT_EQ("vol", calls()[0].handler);
  EXPECT_EQ(5, calls()[0].x);
  EXPECT_EQ("keyerVol", calls()[1].handler);
  EXPECT_EQ(-3, calls()[1].x);
  EXPECT_EQ("tb", calls()[2].handler);  // trackball: x1.5, z doubled
  EXPECT_EQ(4, calls()[2].x);
  EXPECT_EQ(-4, calls()[2].y);
  EXPECT_EQ(200, calls()[2].z);
  EXPECT_EQ("tb", calls()[3].handler);  // joystick: x0.02, z x2
  EXPECT_EQ(2, calls()[3].x);
  EXPECT_EQ(-2, calls()[3].y);
  EXPECT_EQ(14, calls()[3].z);
  EXPECT_TRUE(sent().empty());
  // Every mapped analogue record counts as input activity.
  EXPECT_GE(Pnlmain_GetPhsDevMsgCounter(), 9u);
}

TEST_F(DispatchTest, KeyerKnobOfAnInhibitedModuleOrProtectedMeIsIgnored) {
  Map(1, 0, 1, LGBLK_KEYER1 + 2, LG_DEV_VOLUME, 256);
  Conv(LGBLK_KEYER1 + 2, LGBLK_KEYER1 + 2, 255, 255);
  // The inhibit item has one byte per keyer module, and the block is LGBLK_KEYER1 + 2, hence index
  // 2.
  Item(kItemKeyControlInhibit)[2] = 1;
  Decode(Record(1, 0, 1, 1, {1}));
  EXPECT_TRUE(calls().empty());
  Item(kItemKeyControlInhibit)[2] = 0;
  // Ties module 2 to ME 3, so that the enable byte of ME 3 now decides: 2 drops the knob and 1
  // lets it through.
  PnlmainV_Links().Pnlmain_GetKeyerControlMe = [](int module) { return module == 2 ? 3 : -1; };
  Item(kItemMeEnable)[3] = 2;  // ME 3 delegation-inhibited
  Decode(Record(1, 0, 1, 1, {1}));
  EXPECT_TRUE(calls().empty());
  Item(kItemMeEnable)[3] = 1;
  Decode(Record(1, 0, 1, 1, {1}));
  EXPECT_EQ(1u, calls().size());
}

TEST_F(DispatchTest, ScalingSaturatesToSixteenBits) {
  struct Row {
    bool trackball;
    int16_t in[3], out[3];
  };
  // Results are cut towards zero and then held within 16 bits: 3 * 1.5 = 4.5 gives 4 and -3 gives
  // -4, while 30,000 * 1.5 = 45,000 becomes 32,767. For the joystick 49 * 0.02 = 0.98 gives 0.
  const Row rows[] = {
      {true, {3, 0, 100}, {4, 0, 200}},
      {true, {30000, -30000, 20000}, {32767, -32768, 32767}},
      {true, {-3, 1, -20000}, {-4, 1, -32768}},
      {false, {100, 49, 100}, {2, 0, 200}},
      {false, {-100, 32767, 20000}, {-2, 655, 32767}},
  };
  for (const Row& r : rows) {
    LG_EV_MESSAGE ev{};
    memcpy(ev.value, r.in, 6);
    r.trackball ? Vmain_ScaleTrackball(&ev) : Vmain_ScaleJoystick(&ev);
    int16_t got[3];
    memcpy(got, ev.value, 6);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(r.out[a], got[a]) << (r.trackball ? "TB " : "JS ") << r.in[a] << " axis " << a;
  }
}

TEST_F(DispatchTest, ShortMessagesAreRefusedAndLogged) {
  Map(0, 0, 1, LGBLK_MENU, LG_DEV_VOLUME, 256);
  Bytes b = Record(0, 0, 1, 1, {5});
  // The same bytes are handled at full length further down, so only the length can be the reason
  // for the refusal.
  Vmain_DecodeMessage(b.data(), 19);
  Vmain_DecodeMessage(b.data(), 4);
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(LogHas("analogue message of 19 bytes dropped"));
  Bytes other = b;
  other[0] = STDMSG_CAT_MENU;  // another category
  Decode(other);
  other = b;
  other[4] = STDMSG_PHS_STS;  // another sub-category
  Decode(other);
  EXPECT_TRUE(calls().empty());
  // The unchanged record passes, which shows that bytes 0 and 4 alone caused the two refusals
  // before it.
  Decode(b);
  EXPECT_EQ(1u, calls().size());
}

TEST_F(DispatchTest, EmptyMessageEndsTheDrainAndThePerFieldStepsAlwaysRun) {
  ASSERT_EQ(0, v_main_startup());
  const int q = PnlmainVMsgq_GetId();
  ASSERT_GE(q, 0);
  Map(0, 0, 1, LGBLK_MENU, LG_DEV_VOLUME, 256);
  auto post = [&](const Bytes& body) {
    StdMsg_QueueMessage m{};
    m.mtype = 1;
    if (!body.empty()) memcpy(&m.body, body.data(), body.size());
    // An ASSERT inside a lambda leaves only the lambda, so after a failed send the test itself
    // goes on to the checks below.
    ASSERT_EQ(0, Msgq_Send(q, &m, body.size()));
  };
  post(Record(0, 0, 1, 1, {1}));
  post({});  // empty
  // This record waits behind the empty message. The first pass stops at the empty one, so value 2
  // is handled only in the second pass.
  post(Record(0, 0, 1, 1, {2}));
  Vmain_Pass();
  ASSERT_EQ(1u, calls().size());
  EXPECT_EQ(1, calls()[0].x);
  EXPECT_EQ(1, g_vd_steps.load());
  Vmain_Pass();
  ASSERT_EQ(2u, calls().size());
  EXPECT_EQ(2, calls()[1].x);
  Vmain_Pass();  // empty queue: the per-field steps still run
  EXPECT_EQ(3, g_vd_steps.load());
  EXPECT_EQ(2u, calls().size());
  EXPECT_EQ(0, v_main_deletemsg());
  // Deleting the queue also clears the stored id, so later callers see -1 instead of a stale
  // queue.
  EXPECT_EQ(-1, PnlmainVMsgq_GetId());
}

std::atomic<int> g_knob_sum{0};

TEST_F(DispatchTest, TheThreadRunsOnePassPerFieldUntilHalted) {
  // Has to be set before the thread is started below.
  setenv("KESMUND_NO_RT", "1", 1);
  signal_init();
  ASSERT_EQ(0, v_main_startup());
  Map(0, 0, 1, LGBLK_MENU, LG_DEV_VOLUME, 256);
  g_knob_sum = 0;
  PnlmainV_Links().v_main_vol = [](LG_EV_MESSAGE* ev) {
    int16_t d;
    memcpy(&d, ev->value, 2);
    g_knob_sum += d;
  };
  // Polls every millisecond for at most 20 seconds and then asks once more, so a thread that hangs
  // fails the test instead of blocking it.
  auto until = [](auto pred) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
  };
  Vmain_ThreadRun();
  const Bytes knob = Record(0, 0, 1, 1, {7});
  StdMsg_QueueMessage m{};
  m.mtype = 1;
  memcpy(&m.body, knob.data(), knob.size());
  ASSERT_EQ(0, PnlmainVMsgq_Send(&m, knob.size(), IPC_NOWAIT));
  // Read before the trigger, so that the wait below needs at least one further per-field step and
  // cannot be met by an earlier count.
  const int steps = g_vd_steps.load();
  EXPECT_EQ(0, v_main_trig());
  EXPECT_TRUE(until([&] { return g_knob_sum.load() == 7 && g_vd_steps.load() > steps; }));
  // The thread is halted before the queue and the signals it works with are taken away.
  Vmain_ThreadHalt();
  EXPECT_EQ(0, v_main_deletemsg());
  Signal_ResetForTest();
}

}  // namespace
}  // namespace vmain_test
