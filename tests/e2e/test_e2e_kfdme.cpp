// The timeline's mirror of a DME keyframe engine through the whole panel
// process, against the engine model of the switcher stand-in (SwrKfp),
// which relays the DME of unit 1 (host code 3) and takes every keyframe
// packet from the link's first byte on.  The panel sees channel 1 of that
// DME (DME1) active and writable (fixture); the menu stand-in shows what
// the mirror reports.
//
// The rig steps the switcher stand-in once per field on a thread of its
// own and pumps the controller of line 0; the case waits on conditions
// under the rig's lock, never on time alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cmdq_post.h"
#include "common/sysenv.h"
#include "duv/port_window.h"
#include "e2e/panel_bound.h"
#include "kesmund_process.h"
#include "record_scan.h"
#include "menu_sim.h"
#include "panel_sim.h"
#include "switcher/swr_packets.h"
#include "switcher/swr_sim.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Kind = SwrKfp::Kind;
using Event = SwrKfp::Event;
constexpr SwrKfp::Engine kDme = SwrKfp::Engine::Dme;
constexpr int kLocal1 = 0, kGlobal1 = 4;  // the engine's effect indexes of channel 1
constexpr uint8_t kMenuIdLocal1 = 16;  // the menu's display id of that effect
constexpr uint8_t kMenuRegister = 0x20;
const std::vector<uint8_t> kBoards = {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, 255, 255, 255, 255, 255};

// Registers 1 to 399 without the multiples of 100, in bitmap order.
std::vector<int> DmeRegisters() {
  std::vector<int> r;
  for (int n = 1; n <= 399; ++n)
    if (n % 100) r.push_back(n);
  return r;
}

class E2eKfDme : public ::testing::Test {
 protected:
  void SetUp() override {
    key_base_ = testutil::UniqueKeyBase();
    port_offset_ = testutil::ClaimProcessPortWindow();
    ASSERT_GE(port_offset_, 0) << "no free port window";
    setenv("KESMUND_PORT_OFFSET", std::to_string(port_offset_).c_str(), 1);
    setenv("KESMUND_KEY_BASE", std::to_string(key_base_).c_str(), 1);
    SysEnv_Load(true);
    setenv("KESMUND_BIN", KESMUND_E2E_BIN, 1);
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (rig_.joinable()) rig_.join();
    if (menu_) menu_->Close();
    ctl_.reset();
    if (proc_) {
      proc_->Signal(SIGTERM);
      EXPECT_EQ(1, proc_->Wait());
    }
  }

  // The stand-ins and the panel process with DME1 active; a start that
  // failed ends the case there.
  void Start() {
    StartRig();
    if (HasFatalFailure()) throw std::runtime_error("the rig did not start");
  }
  void StartRig() {
    SwrSimConfig c;
    c.units = {1};
    c.panels = {1};
    swr_ = std::make_unique<SwrSim>(c);
    ASSERT_TRUE(swr_->Start());
    pk_ = std::make_unique<SwrPackets>(*swr_);
    proc_ = std::make_unique<testutil::KesmundProcess>(
        dir_.path(), std::vector<std::string>{"-d", "fakevd"},
        std::vector<std::string>{"KESMUND_KEY_BASE=" + std::to_string(key_base_),
                                 "KESMUND_PORT_OFFSET=" + std::to_string(port_offset_), "KESMUND_E2E_QDE_ACTIVE=1",
                                 "KESMUND_E2E_KF_REFUSALS=1"});
    // The module link listens once the panel's start-up is through.
    auto line0 = std::make_unique<pnlsim::Controller>(0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!line0->Connect("127.0.0.1", Sys_Port(9910 + 1)) && std::chrono::steady_clock::now() < end) usleep(10000);
    ASSERT_TRUE(line0->Connected()) << proc_->Log();
    ASSERT_TRUE(line0->SendConfig(kBoards));
    ASSERT_TRUE(line0->SendDataRequest({0, 15}));
    ctl_ = std::move(line0);
    rig_ = std::thread([this] { RigLoop(); });
    ASSERT_TRUE(Until([&] { return swr_->Connected(1, 1) && ctl_->rx().ticks > 5; }, 30000)) << Describe();
    menusim::MenuAppConfig mc;
    mc.port_offset = port_offset_;
    menu_ = std::make_unique<menusim::MenuApp>(mc);
    ASSERT_TRUE(menu_->Connect()) << Describe();
  }
  void RigLoop() {
    constexpr auto kField = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lk(mu_);
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= next) {
        swr_->Step();
        next += kField;
        if (next < now) next = now + kField;  // late: no burst of steps
      } else {
        swr_->Poll();
      }
      pk_->Take();
      if (ctl_->Connected()) ctl_->Pump(0);
      cv_.notify_all();
      cv_.wait_for(lk, std::chrono::milliseconds(1), [&] { return stop_; });
    }
  }

  // Waits until `pred` (called with mu_ held) holds; false once `ms` of
  // wall time and as many of the panel's fields have passed.
  template <typename Pred>
  bool Until(Pred pred, int ms) {
    std::unique_lock<std::mutex> lk(mu_);
    testutil::PanelBound bound([this] { return PanelFields(); }, ms);
    return testutil::WaitWithin(lk, cv_, bound, pred);
  }
  // Waits, reading the menu stand-in, until `pred` holds of what it
  // received; false once `ms` of wall time and as many of the panel's
  // fields have passed since the call or since unit 1's link last closed
  // (the link's start then tells the menu again).
  template <typename Pred>
  bool MenuUntil(Pred pred, int ms) {
    auto bound_now = [&] { return Locked([&] { return testutil::PanelBound([this] { return PanelFields(); }, ms); }); };
    testutil::PanelBound bound = bound_now();
    int closes = Locked([&] { return Closes(); });
    while (!pred(menu_->rx())) {
      if (const int c = Locked([&] { return Closes(); }); c != closes) {
        closes = c;
        bound = bound_now();
      }
      if (Locked([&] { return bound.Over(); })) return pred(menu_->rx());
      if (!menu_->Pump(10)) return pred(menu_->rx());
    }
    return true;
  }
  // The panel's fields so far, as its 'p' frames on unit 1's link number
  // them (mu_ held).
  uint32_t PanelFields() const {
    const SwrSim::Link* l = swr_->Get(1, 1);
    return l ? l->panel_field : 0;
  }
  // Waits until `pred` (mu_ held) holds while unit 1's link keeps moving:
  // false once `stall_ms` pass with no byte in either direction (or after
  // a hundred seconds).  The length of the label walk follows the
  // machine's speed.
  template <typename Pred>
  bool UntilWhileMoving(Pred pred, int stall_ms) {
    std::unique_lock<std::mutex> lk(mu_);
    auto moved = [&] {
      const SwrSim::Link* l = swr_->Get(1, 1);
      return l ? l->received.size() + l->packets_out : 0;
    };
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(100);
    while (std::chrono::steady_clock::now() < cap) {
      const uint64_t mark = moved();
      if (cv_.wait_for(lk, std::chrono::milliseconds(stall_ms), [&] { return pred() || moved() != mark; }) && pred())
        return true;
      if (moved() == mark) return pred();
    }
    return pred();
  }
  template <typename Fn>
  auto Locked(Fn fn) {
    std::lock_guard<std::mutex> lk(mu_);
    return fn();
  }

  // Unit 1's DME packets, all or of one kind and id (mu_ held).
  std::vector<Event> Dme() const {
    std::vector<Event> out;
    for (const Event& e : pk_->Kfp().Events(1))
      if (e.engine == kDme) out.push_back(e);
    return out;
  }
  std::vector<Event> Dme(Kind k, uint8_t cmd2) const { return pk_->Kfp().EventsOf(1, kDme, k, cmd2); }
  // How many of them a wait has seen (mu_ held): the events read so far
  // are kept, and each look takes and counts only those that came since.
  size_t DmeCount(testutil::RecordCount& c, Kind k, uint8_t cmd2) {
    if (pk_->Kfp().EventCount() < events_.size()) events_.clear();  // forgotten (Clear)
    for (Event& e : pk_->Kfp().EventsFrom(events_.size())) events_.push_back(std::move(e));
    return c.Count(events_, [&](const Event& e) {
      return e.unit == 1 && e.engine == kDme && e.kind == k && e.cmd2 == cmd2;
    });
  }
  // The keyframe packets the panel's link refused (a full send ring), each
  // with the tries it refused: the mirror sends such a packet again after
  // its wait, behind the packets queued after it, and gives it up after
  // the fourth refused try ("E2E: refused <field> keyframe <host> <hex>").
  std::map<Bytes, int> Refusals() const {
    std::map<Bytes, int> out;
    const std::string head = "E2E: refused ";
    for (const std::string& l : testutil::Lines(proc_->Log())) {
      const size_t at = l.find(head);
      if (at == std::string::npos) continue;
      std::istringstream in(l.substr(at + head.size()));
      std::string field, path, host, hex;
      if (!(in >> field >> path >> host >> hex) || path != "keyframe") continue;
      Bytes b;
      for (size_t i = 0; i + 1 < hex.size() && isxdigit(uint8_t(hex[i])) && isxdigit(uint8_t(hex[i + 1])); i += 2)
        b.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
      ++out[LengthLess(b)];
    }
    return out;
  }
  // A packet with its 16-bit length (bytes 1 and 2) cleared: the panel
  // keeps it least significant byte first, the wire most significant first.
  static Bytes LengthLess(Bytes b) {
    for (size_t i = 1; i < 3 && i < b.size(); ++i) b[i] = 0;
    return b;
  }
  // Unit 1's link closes so far (mu_ held).
  int Closes() const {
    const SwrSim::Link* l = swr_->Get(1, 1);
    return l ? l->own_closes + l->acc_closes : 0;
  }

  // The first sensing cycle is through: the time poll, which starts once
  // every label has been asked for (or given up), has asked once.
  void FirstCycle() {
    testutil::RecordCount polls;
    ASSERT_TRUE(UntilWhileMoving([&] { return DmeCount(polls, Kind::Read, 0x08) > 0; }, 10000))
        << "the first sensing cycle never ended\n"
        << Describe();
  }

  // The menu's register messages for DME1's local effect and `reg`
  // (0x20, display id, register, label 8, flags, dissolve 2).
  static std::vector<Bytes> RegisterMessages(const menusim::MenuReceived& rx, int reg) {
    std::vector<Bytes> out;
    for (const menusim::Record& r : rx.records)
      if (r.command == menusim::CMD_TIMELINE && r.data.size() >= 13 && r.data[0] == kMenuRegister &&
          r.data[1] == kMenuIdLocal1 && (r.data[2] << 8 | r.data[3]) == reg)
        out.push_back(r.data);
    return out;
  }

  std::string Describe() {
    return Locked([&] {
      std::string s = swr_->Get(1, 1) ? SwrSim_Describe(*swr_->Get(1, 1)) : "no link";
      s += "\nDME events " + std::to_string(Dme().size());
      std::string log;
      for (const std::string& l : testutil::Lines(proc_->Log())) {
        bool noise = false;
        for (const char* n : {"not linked", "EndianConvert", "tTimeLine"}) noise |= l.find(n) != std::string::npos;
        if (!noise) log += l + "\n";
      }
      return s + "\n" + (log.size() > 6000 ? log.substr(log.size() - 6000) : log);
    });
  }

  testutil::TempDir dir_;
  int key_base_ = 0, port_offset_ = 0;
  std::unique_ptr<SwrSim> swr_;
  std::unique_ptr<SwrPackets> pk_;
  std::unique_ptr<testutil::KesmundProcess> proc_;
  std::unique_ptr<pnlsim::Controller> ctl_;
  std::unique_ptr<menusim::MenuApp> menu_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread rig_;
  bool stop_ = false;
  std::vector<Event> events_;  // the keyframe events DmeCount has read (mu_ held)
};

// DME1's local effect is polled from the link's start: seven set-up
// writes in one pass, the 14 reads of the first cycle, then the
// attributes of all 396 registers, every read answered, and the reads of
// no panel field expecting more than 512 answer bytes.  A store of
// register 250 (the menu's timeline store command) reaches the DME as one
// packet naming channel 1's local and global effect; the engine's change
// is read back and the menu is told that register 250 now holds an
// effect.
TEST_F(E2eKfDme, LocalEffectPolledThenAStoreOf250ShowsInTheMenu) {
  Start();
  // The register display of DME1's local effect on (report on, flag 1).
  ASSERT_TRUE(menu_->SendRecord(menusim::CMD_TIMELINE, {0x82, 0x01, kMenuIdLocal1, 0x01, 0x00}));
  ASSERT_NO_FATAL_FAILURE(FirstCycle());
  Locked([&] {
    std::vector<Event> ev = Dme();
    // From the set-up of the last reset before the time poll (the
    // writable channels may follow the active ones a field later, and
    // each change starts the cycle again).
    size_t from = 0;
    for (size_t i = 1; i < ev.size() && !(ev[i].kind == Kind::Read && ev[i].cmd2 == 0x08); ++i)
      if (ev[i].kind == Kind::Write && ev[i].cmd2 == 0x40) from = i - 1;
    ev.erase(ev.begin(), ev.begin() + long(from));
    std::string all;
    for (const Event& e : Dme())
      if (all.size() < 900)
        all += " " + std::to_string(int(e.kind)) + ":" + std::to_string(e.cmd2) + "/" + std::to_string(e.a) + "/" +
               std::to_string(e.b) + "@" + std::to_string(e.panel_field);
    ASSERT_GE(ev.size(), 7u + 14u + 396u) << "from " << from << ":" << all;
    const uint8_t setup[7] = {0x06, 0x40, 0x44, 0x0E, 0x07, 0x05, 0x06};
    for (size_t i = 0; i < 7; ++i) {
      SCOPED_TRACE("set-up write " + std::to_string(i));
      EXPECT_EQ(Kind::Write, ev[i].kind);
      EXPECT_EQ(setup[i], ev[i].cmd2);
    }
    EXPECT_EQ(0x0001, ev[0].a) << "edit region: the writable channel";
    EXPECT_EQ(0x0001, ev[3].a) << "status region: the active channel";
    // Then the reads up to the time poll.  A read sent again (its answer
    // late on a loaded machine: the panel's retry) counts where it first
    // went; the time poll's status region write comes just before it.
    struct Read {
      uint8_t cmd2;
      int reg;
      Bytes bytes;
    };
    std::vector<Read> first;
    std::string others;
    int again = 0;
    for (size_t i = 7; i < ev.size() && !(ev[i].kind == Kind::Read && ev[i].cmd2 == 0x08); ++i) {
      const Event& e = ev[i];
      if (e.kind != Kind::Read) {
        if (!(e.cmd2 == 0x0E && i + 1 < ev.size() && ev[i + 1].cmd2 == 0x08))
          others += " " + std::to_string(int(e.kind)) + ":" + std::to_string(e.cmd2);
        continue;
      }
      EXPECT_TRUE(e.answered) << "cmd2 " << int(e.cmd2) << " register " << e.reg;
      if (e.cmd2 == 0x2B || e.cmd2 == 0x2A || e.cmd2 == 0x2E) {
        EXPECT_EQ(0x0001, e.a) << "cmd2 " << int(e.cmd2);
      }
      if (std::any_of(first.begin(), first.end(), [&](const Read& r) { return r.cmd2 == e.cmd2 && r.reg == e.reg; })) {
        ++again;
        continue;
      }
      first.push_back({e.cmd2, e.reg, e.bytes});
    }
    EXPECT_EQ("", others) << "other packets among the reads (kind:cmd2)";
    RecordProperty("kf_dme_reads_sent_again", again);
    // A read the link refused at every try is given up by the mirror (a
    // starved machine): it is left out of the reads expected.  A packet's
    // sub-command is its byte 4, an attribute read's register its last
    // two bytes.
    const std::map<Bytes, int> refusals = Refusals();
    std::set<uint8_t> status_given_up;
    std::set<int> regs_given_up;
    for (const auto& [b, tries] : refusals) {
      if (tries < 4 || b.size() < 7) continue;
      if (b[4] == 0x2B)
        regs_given_up.insert(b[b.size() - 2] << 8 | b.back());
      else
        status_given_up.insert(b[4]);
    }
    std::vector<uint8_t> reads;
    for (uint8_t r : {0x09, 0x03, 0x0A, 0x0B, 0x10, 0x11, 0x12, 0x1D, 0x2A, 0x2E, 0x02, 0x04, 0x0D, 0x1E})
      if (!status_given_up.count(r)) reads.push_back(r);
    std::vector<int> all_regs;
    for (int r : DmeRegisters())
      if (!regs_given_up.count(r)) all_regs.push_back(r);
    ASSERT_EQ(reads.size() + all_regs.size(), first.size())
        << refusals.size() << " packets refused, " << status_given_up.size() + regs_given_up.size() << " given up";
    for (size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(reads[i], first[i].cmd2) << "read " << i;
    // The attribute reads in register order, but for reads the link
    // refused at their first try, which go again later.
    std::vector<int> regs, expected;
    for (size_t n = reads.size(); n < first.size(); ++n) {
      EXPECT_EQ(0x2B, first[n].cmd2) << "attribute read " << n - reads.size();
      const Bytes& b = first[n].bytes;
      EXPECT_EQ(first[n].reg, b.size() >= 2 ? b[b.size() - 2] << 8 | b.back() : -1)
          << "an attribute read's register is its last two bytes";
      regs.push_back(first[n].reg);
      if (!refusals.count(LengthLess(first[n].bytes))) expected.push_back(first[n].reg);
    }
    std::sort(regs.begin(), regs.end());
    EXPECT_EQ(all_regs, regs) << "each register's attributes read once";
    EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end()))
        << "attribute reads out of register order (" << refusals.size() << " packets refused)";
    for (const Event& e : ev) EXPECT_EQ("", e.anomaly) << "cmd2 " << int(e.cmd2);
    // The panel's send pass spends at most 512 answer bytes of reads on
    // its budgeted lists, counted on the timeline's own passes from its
    // log of what each pass handed to the link.  (The frames the stand-in
    // takes say less: a link thread held off the processor for some
    // fields puts several passes' sends into one frame, and a read the
    // mirror gave up on while it waited there goes out beside its
    // successor.)
    std::map<uint32_t, size_t> read_cost;
    std::map<uint32_t, std::string> reads_of;
    const std::string head = "E2E: timeline pass ";
    for (const std::string& l : testutil::Lines(proc_->Log())) {
      const size_t at = l.find(head);
      if (at == std::string::npos) continue;
      std::istringstream in(l.substr(at + head.size()));
      uint32_t pass = 0;
      std::string what, hex;
      int host = 0, type = 0;
      if (!(in >> pass >> what >> host >> type >> hex) || what != "keyframe" || host != 3 || type != 2) continue;
      Bytes b;
      for (size_t i = 0; i + 1 < hex.size() && isxdigit(uint8_t(hex[i])) && isxdigit(uint8_t(hex[i + 1])); i += 2)
        b.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
      if (!SwrKfp_IsRead(b.data(), b.size())) continue;
      read_cost[pass] += SwrKfp_Cost(b.data(), b.size());
      reads_of[pass] += " " + std::to_string(b.size() > 4 ? b[4] : -1);
    }
    EXPECT_FALSE(read_cost.empty()) << "no pass's reads in the panel's log";
    for (const auto& [pass, cost] : read_cost) EXPECT_LE(cost, 512u) << "timeline pass " << pass << ":" << reads_of[pass];
  });
  // The full label read told the menu of register 250, still empty.
  ASSERT_TRUE(MenuUntil([](const menusim::MenuReceived& rx) { return !RegisterMessages(rx, 250).empty(); }, 20000))
      << Describe();
  EXPECT_EQ(0, RegisterMessages(menu_->rx(), 250).back()[12] & 0x01);

  // Store of register 250 on DME1: selection word 0 bit 0, then the register.
  // A loaded machine may starve the stand-in until the panel gives the
  // link up, or until the link's send ring stays full through the
  // mirror's four tries of the store (refused each time: then it is given
  // up); a store made while it is down or given up goes nowhere, so it is
  // made again (never while it stays up and may still go).
  testutil::LogFollower log(proc_->LogPath());
  testutil::LogLineCount store_refusals(log);
  auto refused_stores = [&] {
    return store_refusals.Count([](std::string_view l) {
      // "E2E: refused <field> keyframe <host> <hex>", the store write E0 20 at bytes 3 and 4.
      const size_t hex = l.rfind(' ');
      return l.find("E2E: refused ") != std::string_view::npos && hex != std::string_view::npos &&
             l.size() >= hex + 11 && l.substr(hex + 7, 4) == "E020";
    });
  };
  bool stored = false;
  // A link that closed after the label walk above starts again with a
  // walk of its own, which may still be reading when the store is made.
  const int walked_closes = Locked([&] { return Closes(); });
  for (int attempt = 0; attempt < 5 && !stored; ++attempt) {
    ASSERT_TRUE(Until([&] { return swr_->Connected(1, 1); }, 30000)) << Describe();
    const int closes = Locked([&] { return Closes(); });
    const size_t refused = refused_stores();
    ASSERT_TRUE(testutil::PostTimelineCommand(key_base_, 1, 2, {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 250, 0}));
    testutil::RecordCount stores;
    ASSERT_TRUE(Until(
        [&] { return DmeCount(stores, Kind::Write, 0x20) > 0 || Closes() != closes || refused_stores() >= refused + 4; },
        60000))
        << "no store on a link that stayed up (" << refused_stores() - refused << " tries refused)\n"
        << Describe();
    stored = Locked([&] { return !Dme(Kind::Write, 0x20).empty(); });
  }
  ASSERT_TRUE(stored) << "no store\n" << Describe();
  Locked([&] {
    const std::vector<Event> store = Dme(Kind::Write, 0x20);
    ASSERT_EQ(1u, store.size());
    EXPECT_EQ(Bytes({0x01, 0x07, 0x00, 0xE0, 0x20, 0x81, 0x01, 0x00, 0xFA}), store[0].bytes);
    EXPECT_TRUE(pk_->Kfp().Get(1, kDme, kLocal1).regs[250].exist);
    EXPECT_TRUE(pk_->Kfp().Get(1, kDme, kGlobal1).regs[250].exist);
    EXPECT_FALSE(pk_->Kfp().Get(1, kDme, kLocal1 + 1).regs[250].exist) << "channel 2 was not named";
  });
  // The change mark brings the trigger and the exist bitmap; the menu
  // then shows register 250 holding an effect.  If the link closed since
  // the label walk above (a starved stand-in), the change mark may have
  // gone with it, or a new start's walk read the bitmap after the store:
  // that walk tells the menu instead.
  EXPECT_TRUE(MenuUntil(
      [](const menusim::MenuReceived& rx) {
        const std::vector<Bytes> m = RegisterMessages(rx, 250);
        return !m.empty() && (m.back()[12] & 0x01);
      },
      30000))
      << Describe();
  Locked([&] {
    if (Closes() != walked_closes) return;
    EXPECT_GE(Dme(Kind::Read, 0x00).size(), 1u) << "no status trigger read";
    EXPECT_GE(Dme(Kind::Read, 0x02).size(), 2u) << "the exist bitmap was not read again";
  });
}

}  // namespace
