// Panel host slots against the switcher stand-in, in one process and in
// lockstep: each field the panel sends its frame, the stand-in takes it,
// answers and sends its own frame, the panel's pass runs, the received
// bytes are moved into the receive buffers and the next frame assembled.
// Waits are bounded and on conditions, never fixed sleeps.  The packet
// link is a process-wide singleton: its peer records and their threads
// outlive a case, and the cases of a suite share a process (a case
// starts the stand-in afresh and asks for its links again).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "duv/duv.h"
#include "duv/port_window.h"
#include "duv_apl/duv_apl.h"
#include "duv_apl/duv_apl_slots.h"
#include "duv_cmd/cmd_slots.h"
#include "setup/setup_master.h"
#include "switcher/swr_packets.h"
#include "switcher/swr_sim.h"
#include "testutil.h"

namespace lockstep {

using Bytes = std::vector<uint8_t>;

// Processor reports of the menu link slot (slot, 128/129).
inline std::vector<std::pair<int, int>>& Reports() {
  static std::vector<std::pair<int, int>> r;
  return r;
}
inline void report(int slot, int status) { Reports().emplace_back(slot, status); }

class Lockstep : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    testutil::ClaimPortWindow();  // loads the environment
    xsys_set_sink(testutil::SyslogCapture::sink);
    testutil::SyslogCapture::Clear();
    Reports().clear();
    System::SetUid(1);
    memset(sysbuf, 0, sizeof sysbuf);
    SetupMasterSysBuf = nullptr;  // default processor names unless a test sets a row
    duvApl_ResetForTest();
    DuvAplSlots_Get() = DuvAplSlots{};
    DuvAplSlots_Get().pnlOpCmd_sendProcStatus = report;
    DuvCmdSlots_Get().duvApl_send = duvApl_send;
    DuvCmdSlots_Get().duvApl_getHostName = duvApl_getHostName;
  }
  void TearDown() override {
    // The links go down with the stand-in before the next case asks for
    // them again: a link left up to a stand-in that is gone would come up
    // at that case's first step, and what is sent on it goes nowhere.
    std::vector<int> ids;
    for (int s = 1; s < kDuvHostSlots; ++s)
      if (const int id = duvApl_getPeer(s).id; id > 0) ids.push_back(id);
    for (int id : ids) duvClose(id);
    pk.reset();
    sim.reset();
    EXPECT_TRUE(WaitFor([&] {
      for (int id : ids)
        if (duvIsConnected(id)) return false;
      return true;
    })) << "a link is still up after its stand-in is gone";
    duvShutdown();
    SetupMasterSysBuf = nullptr;
    // The link's threads keep running to the process end: they must not
    // log into the capture once it is torn down.
    xsys_set_sink([](int, const char*) {});
  }

  // System setup row of this panel: processor numbers of slots 1 to 6.
  void SetRow(std::initializer_list<uint8_t> numbers, bool xpt_hold = false) {
    int i = 0;
    for (uint8_t n : numbers) sysbuf[10 + i++] = n;
    sysbuf[98] = xpt_hold ? 1 : 0;
    SetupMasterSysBuf = sysbuf;
  }

  void StartSim(std::vector<int> units = {1, 2}) {
    SwrSimConfig cfg;
    cfg.units = units;
    cfg.panels = {1};
    cfg.reconnect_fields = 3;
    sim = std::make_unique<SwrSim>(cfg);
    ASSERT_TRUE(sim->Start());
    pk = std::make_unique<SwrPackets>(*sim);
  }

  bool WaitFor(const std::function<bool()>& cond, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return cond();
  }

  // The panel slot that reads a unit's link.
  static int SlotOf(int unit) { return unit; }

  static constexpr int kFieldPaceUs = 1000;

  static size_t PFrames(const SwrSim::Link* l) {
    size_t n = 0;
    for (const auto& f : l->frames) n += f.type == 'p';
    return n;
  }

  // One field.  `pass` is the panel's per-field work ("Cmd Handler").
  void Field(const std::function<void()>& pass) {
    // VD: the panel sends the frame assembled last field; the stand-in
    // takes it on every link that is up.
    std::vector<std::pair<const SwrSim::Link*, size_t>> frames;
    bool all_up = true;
    if (sim)
      for (int u : {1, 2})
        if (const SwrSim::Link* l = sim->Get(u, 1)) {
          frames.emplace_back(l, PFrames(l));
          all_up &= sim->Connected(u, 1);
        }
    duvTrigV();
    if (sim) {
      // A link coming up or going down takes real time.
      if (!all_up) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      for (const auto& lf : frames) {
        const SwrSim::Link* l = lf.first;
        const int unit = l->unit;
        const size_t before = lf.second;
        if (sim->Connected(unit, 1) && l->silent == 0)
          WaitFor([&] {
            sim->Poll();
            return PFrames(l) > before || !sim->Connected(unit, 1);
          }, 500);
      }
      sim->Poll();
      pk->Take();
      // The stand-in's own frame, with the answers it queued.
      std::vector<std::pair<int, size_t>> queued;
      for (int u : {1, 2})
        if (const SwrSim::Link* l = sim->Get(u, 1)) queued.emplace_back(u, l->packets.size() + l->urgent.size());
      sim->Step();
      pk->Take();
      // The stand-in's frame reaches the panel's ring on the link's own
      // thread; a field takes at least this long so that the link's
      // dead-peer count (60 fields) never runs ahead of it.
      std::this_thread::sleep_for(std::chrono::microseconds(kFieldPaceUs));
      pass();
      for (const auto& q : queued) {
        const int u = q.first;
        const size_t before = q.second;
        const SwrSim::Link* l = sim->Get(u, 1);
        const bool sent = l->packets.size() + l->urgent.size() < before;
        if (sent && duvApl_checkHostRaw(SlotOf(u)))
          WaitFor([&] {
            duvApl_getRecvData();
            return DuvApl_RecvLen[SlotOf(u)].load() > 0;
          }, 500);
      }
    } else {
      pass();
    }
    duvApl_getRecvData();
    duvTrigS();
    ++field;
  }

  // Fields until `cond` holds: at least `max` fields and at least `ms`
  // milliseconds (bytes from the stand-in arrive in real time); true when
  // it did.
  bool FieldsUntil(const std::function<void()>& pass, const std::function<bool()>& cond, int max = 400,
                   int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int i = 0; i < max || std::chrono::steady_clock::now() < end; ++i) {
      if (cond()) return true;
      Field(pass);
    }
    return cond();
  }

  // Connection steps of slots 1 to 10 (the first part of a pass).
  static void ConnectSteps() {
    for (int s = 1; s < kDuvHostSlots; ++s) duvApl_connectHost(s);
  }

  uint8_t sysbuf[352] = {};
  std::unique_ptr<SwrSim> sim;
  std::unique_ptr<SwrPackets> pk;
  int field = 0;
};

}  // namespace lockstep
