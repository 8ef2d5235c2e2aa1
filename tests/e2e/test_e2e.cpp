// End-to-end test of the two roads on the real crosspoint rows: the panel
// process with the fixtures of e2e_fixture.h (kesmund_e2e), its internal
// field clock, the module controller stand-in on line 0 and the switcher
// stand-in as the peer of switcher unit 1.
//
// Road 1: a Push on a crosspoint button reaches the switcher as exactly
// one crosspoint packet (target: within 4 fields), in press order.  The
// panel's part of it is bounded on the panel's own clock: from the field
// the panel logged taking the input in to the field it logged handing the
// packet over in (KESMUND_E2E_SEND_FIELDS), which a slow or loaded machine
// does not move.
// Road 2: the switcher's crosspoint status lights the button of the
// selected source (target: within 2 fields), and not before; a repeat
// sends nothing; a data request resends it.  The panel's part of it is
// bounded on the panel's own clock: from the status its receive dispatch
// logged taking in to the lamp's frame it logged handing to the module
// line, counted in the passes of "Panel Status", which light the lamps
// (KESMUND_E2E_STATUS_FIELDS).  The fields between the two and the field
// ticks (0x8002) the controller received from when the stand-in sent the
// status are recorded as test properties.
// The stand-ins run on a thread of their own that reads both links as
// bytes arrive, not when the test gets round to looking; a count of fields
// starts after what is already queued.  Tests that expect nothing to
// happen end with a control press or request whose effect must arrive.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/sysenv.h"
#include "kesmund_process.h"
#include "record_scan.h"
#include "dcu_sim.h"
#include "menu_sim.h"
#include "rlnk_sim.h"
#include "e2e/e2e_pass_posts.h"
#include "e2e/panel_bound.h"
#include "e2e/rtrbus_rig.h"
#include "panel_sim.h"
#include "switcher/swr_packets.h"
#include "switcher/swr_sim.h"
#include "duv/endian.h"
#include "duv/port_window.h"
#include "setup/setup_layout.h"
#include "cmd_ctrl/cmd_ctrl.h"
#include "cmdq_post.h"
#include "testutil.h"

namespace {

using pnlsim::Controller;

constexpr int kSwitchState = 1;  // pressed; 0 released
constexpr uint8_t kLed = 5;
const std::vector<uint8_t> kBoards = {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, 255, 255, 255, 255, 255};
// The same with a key transition module (unit 3) on the ME1 line.
const std::vector<uint8_t> kBoardsKeyTrans = {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY112,
                                              255,           255,           255,           255};

// The 16-button row module (unit 0) carries the key-1, key-2, A and B rows
// of ME1 in that order, 8 buttons each: A-row button b (b < 8) is switch
// and LED 17 + b.  The tests that press it give crosspoint x (1..8) of
// table 1 (every setup row's factory table) the source pair 31 + x, so
// that button b selects pair 32 + b on ME1's A bus.
constexpr int kARow = 17;
std::vector<uint8_t> XptPacket(int b) {
  return {0x0A, 0x00, 0x07, 0x01, 0x80, 0x00, 0x01, 0x00, 0x00, static_cast<uint8_t>(32 + b)};
}
// The switcher's status of ME1's A bus holding `pair` (no key flag).
std::vector<uint8_t> Me1AStatus(int pair, bool on_air) {
  const uint16_t w = SwrStatus::Word(pair, false, on_air);
  return {0x0A, 0x00, 0x07, 0x01, 0x80, 0x00, 0x01, 0x00, uint8_t(w >> 8), uint8_t(w & 0xFF)};
}
// Any crosspoint write of ME1's A bus.
const std::vector<uint8_t> kAnyARowXpt = {0x0A, 0x00, 0x07, 0x01, 0x80, 0x00, 0x01, 0x00};
const std::vector<uint8_t> kXpt37 = {0x0A, 0x00, 0x07, 0x01, 0x80, 0x00, 0x01, 0x00, 0x00, 0x25};
const std::vector<uint8_t> kXpt38 = {0x0A, 0x00, 0x07, 0x01, 0x80, 0x00, 0x01, 0x00, 0x00, 0x26};
const std::vector<uint8_t> kHoldOn = {0x0A, 0x00, 0x05, 0xA1, 0xB7, 0x01, 0x00, 0x01};
const std::vector<uint8_t> kHoldOff = {0x0A, 0x00, 0x05, 0xA1, 0xB7, 0x01, 0x00, 0x00};
// The key transition tree's packet (any of its devices).
const std::vector<uint8_t> kKeyTransPacket = {0x0A, 0x00, 0x05, 0xA1, 0x83, 0x7E, 0x7F};

// Positions of a packet in the bytes a link received.
std::vector<size_t> Find(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
  std::vector<size_t> at;
  for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it)
    at.push_back(size_t(it - hay.begin()));
  return at;
}

// A port window of the shared test grid for this process.
int ClaimPortOffset() { return testutil::ClaimProcessPortWindow(); }

class E2e : public ::testing::Test {
 protected:
  void SetUp() override {
    key_base_ = testutil::UniqueKeyBase();
    port_offset_ = ClaimPortOffset();
    ASSERT_GE(port_offset_, 0) << "no free port window in " << testutil::PortWaitSeconds() << " s";
    setenv("KESMUND_PORT_OFFSET", std::to_string(port_offset_).c_str(), 1);
    setenv("KESMUND_KEY_BASE", std::to_string(key_base_).c_str(), 1);
    SysEnv_Load(true);
    setenv("KESMUND_BIN", KESMUND_E2E_BIN, 1);
  }
  void TearDown() override {
    StopRig();
    ctl_.clear();
    if (proc_) {
      proc_->Signal(SIGTERM);
      EXPECT_EQ(1, proc_->Wait());
    }
  }

  // The stand-ins and the panel process; the controller of line 0 reports
  // `boards`: by default a 16-button crosspoint row (unit 0), a transition
  // module (unit 1, so the line carries ME1) and the menu module (unit 2).
  // A start that failed ends the case there (a failed assertion in a
  // helper only leaves the helper, and the case would go on to use the
  // controllers and stand-ins the start did not make).
  void Start(const std::vector<std::string>& env = {}, bool with_switcher = true,
             const std::vector<uint8_t>& boards = kBoards) {
    StartRig(env, with_switcher, boards);
    if (HasFatalFailure()) throw std::runtime_error("the rig did not start");
  }
  void StartRig(const std::vector<std::string>& env, bool with_switcher, const std::vector<uint8_t>& boards) {
    SwrSimConfig c;
    c.units = units_;
    c.panels = {1};
    swr_ = std::make_unique<SwrSim>(c);
    ASSERT_TRUE(swr_->Start());
    // The packet layer from the link's first byte on (the rig takes it).
    if (packets_from_start_) pk_ = std::make_unique<SwrPackets>(*swr_);
    std::vector<std::string> e = {"KESMUND_KEY_BASE=" + std::to_string(key_base_),
                                  "KESMUND_PORT_OFFSET=" + std::to_string(port_offset_)};
    if (status_stamps_) e.push_back("KESMUND_E2E_STATUS_FIELDS=1");
    e.insert(e.end(), env.begin(), env.end());
    proc_ = std::make_unique<testutil::KesmundProcess>(dir_.path(), std::vector<std::string>{"-d", "fakevd"}, e);
    std::unique_ptr<Controller> line0 = Connect(0);
    ASSERT_TRUE(line0);
    ASSERT_TRUE(line0->SendConfig(boards));
    ASSERT_TRUE(line0->SendDataRequest({0, 15}));
    ctl_.push_back(std::move(line0));
    rig_ = std::thread([this] { RigLoop(); });
    // The link to the switcher is up and the field ticks run.
    ASSERT_TRUE(Until(
        [&] {
          for (int u : units_)
            if (with_switcher && !swr_->Connected(u, 1)) return false;
          return ctl_[0]->rx().ticks > 5;
        },
        kStartMs))
        << Describe();
  }

  // The panel's module link listens once its start-up is through, which
  // on a loaded machine (several panel processes starting side by side
  // under a sanitizer) has taken more than five seconds, and its first
  // field ticks with the switcher link up more than thirty.
  static constexpr int kStartMs = 120000;
  std::unique_ptr<Controller> Connect(int line) {
    auto c = std::make_unique<Controller>(line);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    do {
      if (c->Connect("127.0.0.1", Sys_Port(9910 + 1))) return c;
      usleep(10000);
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
  }
  // A further controller, pumped by the rig from now on; its index in ctl_.
  size_t AddController(std::unique_ptr<Controller> c) {
    std::lock_guard<std::mutex> lk(mu_);
    ctl_.push_back(std::move(c));
    return ctl_.size() - 1;
  }
  // A controller on `line` reporting `boards`, pumped by the rig once its
  // field ticks run; its index in ctl_.
  size_t AddLine(int line, const std::vector<uint8_t>& boards) {
    std::unique_ptr<Controller> c = Connect(line);
    EXPECT_TRUE(c && c->SendConfig(boards) && c->SendDataRequest({uint8_t(line), 15})) << "line " << line;
    const size_t i = AddController(std::move(c));
    Fields(5, i);
    return i;
  }

  // ---- the rig: both stand-ins on a thread of their own ------------------------
  // The switcher steps once per field by an absolute deadline; between
  // steps both links are read as bytes arrive.  Everything the test reads
  // or does with the stand-ins goes under mu_.
  void RigLoop() {
    constexpr auto kField = std::chrono::microseconds(16667);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lk(mu_);
    while (!stop_) {
      const auto now = std::chrono::steady_clock::now();
      if (switcher_off_) {
        // The switcher is switched off: it neither connects, accepts
        // nor reads.
      } else if (now >= next) {
        swr_->Step();
        next += kField;
        if (next < now) next = now + kField;  // late: no burst of steps
        NoteAnswerSent();
      } else {
        swr_->Poll();
      }
      if (pk_ && !switcher_off_) pk_->Take();
      for (auto& c : ctl_)
        if (c && c->Connected()) c->Pump(0);
      if (pump_) pump_();
      cv_.notify_all();
      cv_.wait_for(lk, std::chrono::milliseconds(1), [&] { return stop_; });
    }
  }
  void StopRig() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (rig_.joinable()) rig_.join();
  }
  // Marks the answers queued so far on unit 1's link (mu_ held): the
  // rig notes the ticks at controller 0 once the last of them has gone
  // out, whatever was queued behind them.
  // `more`: packets still to be queued that count too (a status the next
  // write will bring goes behind what is queued now).
  void MarkQueuedAnswers(size_t more = 0) {
    const SwrSim::Link* l = swr_->Get(1, 1);
    answer_sent_ticks_ = -1;
    answer_target_ = l ? l->packets_out + l->packets.size() + more : 0;
  }
  void NoteAnswerSent() {
    const SwrSim::Link* l = swr_->Get(1, 1);
    if (answer_sent_ticks_ < 0 && l && l->packets_out >= answer_target_) answer_sent_ticks_ = DrainedTicks(0);
  }

  // `pump` runs on each turn of the rig while the object lives (declare it
  // after the stand-in it serves, so that it goes first).
  class ServedWhileInScope {
   public:
    ServedWhileInScope(E2e& e, std::function<void()> pump) : e_(e) {
      std::lock_guard<std::mutex> lk(e_.mu_);
      e_.pump_ = std::move(pump);
    }
    ~ServedWhileInScope() {
      std::lock_guard<std::mutex> lk(e_.mu_);
      e_.pump_ = nullptr;
    }
    ServedWhileInScope(const ServedWhileInScope&) = delete;
    ServedWhileInScope& operator=(const ServedWhileInScope&) = delete;

   private:
    E2e& e_;
  };

  // How long a case waits for the panel's answer to a press or a
  // status: some fields when the machine is idle, but with the cases side
  // by side and a second test run on the machine, the panel's threads
  // under the thread sanitizer have taken over 10 s.
  static constexpr int kReactMs = 30000;
  // A wait's bound on the panel's clock (testutil::PanelBound), its fields
  // counted on unit 1's link.  mu_ held.
  class PanelBound : public testutil::PanelBound {
   public:
    PanelBound(E2e& e, int ms) : testutil::PanelBound([&e] { return e.PanelFields(); }, ms) {}
  };
  // Waits until `pred` (called with mu_ held) holds; false once `ms` of
  // wall time and of the panel's fields have passed (PanelBound).
  template <typename Pred>
  bool Until(Pred pred, int ms) {
    std::unique_lock<std::mutex> lk(mu_);
    PanelBound bound(*this, ms);
    return testutil::WaitWithin(lk, cv_, bound, pred);
  }
  // Waits until `pred` (mu_ held) holds while unit 1's link keeps moving:
  // false once `stall_ms` pass with no byte in either direction (or after
  // a hundred seconds), each counted as PanelBound counts, in wall time
  // and in the panel's fields.  For the link-start walks, whose length
  // follows the machine's speed (and on a starved machine the link's
  // drops and starts again).
  template <typename Pred>
  bool UntilWhileMoving(Pred pred, int stall_ms) {
    std::unique_lock<std::mutex> lk(mu_);
    auto moved = [&] {
      const SwrSim::Link* l = swr_->Get(1, 1);
      return l ? l->received.size() + l->packets_out : 0;
    };
    PanelBound cap(*this, 100000);
    while (!pred()) {
      if (cap.Over()) return pred();
      const uint64_t mark = moved();
      PanelBound stall(*this, stall_ms);
      while (!pred() && moved() == mark) {
        if (stall.Over()) return pred();
        cv_.wait_for(lk, std::chrono::milliseconds(100));
      }
    }
    return true;
  }
  // The closings of unit 1's link so far, from either side (mu_ held).
  int UnitOneCloses() {
    const SwrSim::Link* l = swr_->Get(1, 1);
    return l ? l->own_closes + l->acc_closes : 0;
  }
  // The panel's fields so far, as its 'p' frames on unit 1's link count
  // them (mu_ held).
  uint32_t PanelFields() {
    const SwrSim::Link* l = swr_->Get(1, 1);
    return l ? l->panel_field : 0;
  }
  // Waits until `pred` (mu_ held) holds, for `fields` of the panel's own
  // fields from the call or from the last change of `progress()` (mu_
  // held): a wait on the panel's clock, which a slow or loaded machine
  // stretches in time but not in fields.  False once they have passed
  // without it, or when the panel has sent no field for a minute (it has
  // stopped).
  template <typename Pred, typename Progress>
  bool UntilPanelFields(Pred pred, uint32_t fields, Progress progress) {
    std::unique_lock<std::mutex> lk(mu_);
    uint32_t from = PanelFields(), last = from;
    auto mark = progress();
    auto moved_at = std::chrono::steady_clock::now();
    while (!pred()) {
      const uint32_t now = PanelFields();
      if (const auto p = progress(); p != mark || now < from) {
        mark = p;
        from = now;
      }
      if (now != last) {
        last = now;
        moved_at = std::chrono::steady_clock::now();
      }
      if (now - from >= fields || std::chrono::steady_clock::now() - moved_at > std::chrono::minutes(1)) return pred();
      cv_.wait_for(lk, std::chrono::milliseconds(100));
    }
    return true;
  }
  template <typename Pred>
  bool UntilPanelFields(Pred pred, uint32_t fields) {
    return UntilPanelFields(pred, fields, [] { return 0; });
  }
  // Runs `fn` with mu_ held.
  template <typename Fn>
  auto Locked(Fn fn) {
    std::lock_guard<std::mutex> lk(mu_);
    return fn();
  }

  // Ticks of controller `i` so far, after reading what is queued on its
  // socket (mu_ held).
  int DrainedTicks(size_t i) {
    if (ctl_[i]->Connected()) ctl_[i]->Pump(0);
    return ctl_[i]->rx().ticks;
  }
  int Ticks(size_t i = 0) {
    return Locked([&] { return DrainedTicks(i); });
  }
  // Waits for `n` new field ticks at controller `i`: what is already
  // queued is read first and does not count.
  void Fields(int n, size_t i = 0) {
    std::unique_lock<std::mutex> lk(mu_);
    const int until = DrainedTicks(i) + n;
    EXPECT_TRUE(cv_.wait_for(lk, std::chrono::seconds(10) + n * std::chrono::milliseconds(200),
                             [&] { return ctl_[i]->rx().ticks >= until; }))
        << "no " << n << " new field ticks";
  }

  // mu_ held for the two below.
  const std::vector<uint8_t>& AtSwitcher() const { return swr_->Get(1, 1)->received; }
  // How often `packet` is in what unit 1's link received; each packet's
  // count looks only at the bytes that came since its last look.
  size_t Count(const std::vector<uint8_t>& packet) {
    const std::string key(packet.begin(), packet.end());
    return packet_counts_.try_emplace(key, packet).first->second.Count(AtSwitcher());
  }

  // Each button is its own switch of the unit's switch image (seqid), on
  // controller `i`.
  void Press(int unit, int number, int state, size_t i = 0) {
    Locked([&] { EXPECT_TRUE(ctl_[i]->SendSwitch(unit, kLed, number, state, number > 96 ? 96 : number)); });
  }
  // A press on controller `c` held until one more `packet` has arrived at
  // the switcher, then released.
  void Hold(int unit, int number, const std::vector<uint8_t>& packet, size_t c = 0) {
    const size_t before = Locked([&] { return Count(packet); });
    Press(unit, number, kSwitchState, c);
    EXPECT_TRUE(Until([&] { return Count(packet) > before; }, kReactMs))
        << "no packet for unit " << unit << " button " << number << "\n" << Describe();
    Press(unit, number, 0, c);
  }
  // A-row button b: held until its crosspoint packet arrives.
  void Click(int b) { Hold(0, kARow + b, XptPacket(b)); }
  // A press that sends nothing: held for 4 fields.
  void ClickNothing(int unit, int number) {
    Press(unit, number, kSwitchState);
    Fields(4);
    Press(unit, number, 0);
    Fields(1);
  }

  // One edge of a key of unit `unit` on line 0, whose module the panel's
  // input event log names `module`.  Each edge waits until that log has it:
  // field ticks do not show that the panel took an edge, and on a loaded
  // machine a release and the next press sent two ticks apart can still
  // reach one scan, which reports them in device order (a digit pressed
  // while SNAPSHOT or MACRO is still held is not a digit of that mode).
  void KeyEdge(const char* module, int unit, int kind, int number, bool down, int seqid) {
    ASSERT_NO_FATAL_FAILURE(SendEdge(module, unit, kind, number, down, seqid));
    Fields(2);
  }
  // The edge sent, and waited for until the panel's input event log has
  // it (for kLogFields of the panel's fields).
  static constexpr uint32_t kLogFields = 600;
  void SendEdge(const char* module, int unit, int kind, int number, bool down, int seqid) {
    const char* edge = down ? ", Push" : ", Release";
    testutil::LogLineCount lines(PanelLog());
    auto logged = [&] {
      return lines.Count([&](std::string_view l) {
        return l.find("[lg  ] ") != l.npos && l.find(module) != l.npos && l.find(edge) != l.npos;
      });
    };
    const size_t before = logged();
    Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(unit, kind, number, down ? kSwitchState : 0, seqid)); });
    ASSERT_TRUE(UntilPanelFields([&] { return logged() > before; }, kLogFields))
        << "the panel never logged the" << edge << "\n" << Describe();
  }
  // The panel's log, followed: a wait that polls it reads only what was
  // appended since its last look.
  testutil::LogFollower& PanelLog() {
    if (!panel_log_ || panel_log_path_ != proc_->LogPath(1)) {
      panel_log_path_ = proc_->LogPath(1);
      panel_log_ = std::make_unique<testutil::LogFollower>(panel_log_path_);
    }
    return *panel_log_;
  }

  // The panel's own record of a hand-over to the processors, from its log
  // (KESMUND_E2E_SEND_FIELDS): the field of the panel's clock it was
  // handed over in, the target and the bytes the log line holds
  // (e2e_fixture.h).
  struct PanelSend {
    uint32_t field;
    int target;
    std::vector<uint8_t> bytes;
  };
  // The bytes of a stamp's hex field (as many whole bytes as it holds).
  static std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size() && isxdigit(uint8_t(hex[i])) && isxdigit(uint8_t(hex[i + 1])); i += 2)
      out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
  }
  // The hand-over a log line records by `path` ("post", "keyframe",
  // "sync", "urgent").
  static bool ParseSend(const std::string& l, const std::string& path, PanelSend* s) {
    const std::string head = "E2E: sent ";
    const size_t at = l.find(head);
    if (at == std::string::npos) return false;
    std::istringstream in(l.substr(at + head.size()));
    *s = PanelSend{};
    std::string via, hex;
    if (!(in >> s->field >> via >> s->target >> hex) || via != path) return false;
    s->bytes = Hex(hex);
    return true;
  }
  // The hand-overs by `path` that `match` takes, in the order the panel
  // logged them.
  template <typename Match>
  std::vector<PanelSend> PanelSends(const std::string& path, Match match) const {
    std::vector<PanelSend> out;
    PanelSend s;
    for (const std::string& l : testutil::Lines(proc_->Log(1)))
      if (ParseSend(l, path, &s) && match(s)) out.push_back(std::move(s));
    return out;
  }
  // Whether a post holds `packet` (as on the wire): the same packet id and
  // body; the 16-bit length between them is in whichever order its sender
  // wrote it.
  static bool Posts(const PanelSend& s, const std::vector<uint8_t>& packet) {
    return s.bytes.size() == packet.size() && packet.size() >= 3 && s.bytes[0] == packet[0] &&
           std::equal(packet.begin() + 3, packet.end(), s.bytes.begin() + 3);
  }
  // The field of the panel's own clock a log line stamps as the taking of
  // an input naming `input` (KESMUND_E2E_SEND_FIELDS: "E2E: took <field>
  // <input>").
  static bool ParseTook(const std::string& l, const std::string& input, uint32_t* field) {
    const std::string head = "E2E: took ";
    const size_t at = l.find(head);
    if (at == std::string::npos || l.find(input, at + head.size()) == std::string::npos) return false;
    return sscanf(l.c_str() + at + head.size(), "%u", field) == 1;
  }
  // How many inputs naming `input` the panel has taken so far.
  size_t PanelTakes(const std::string& input) const {
    size_t n = 0;
    uint32_t field;
    for (const std::string& l : testutil::Lines(proc_->Log(1))) n += ParseTook(l, input, &field);
    return n;
  }
  // The panel hands the packet an input makes over in the pass that took
  // the input (the jog: at the timeline's next send pass, in the same
  // field; a lever: within the dispatch of "Panel Main V" that took it,
  // its urgent send stamped with that dispatch's field, e2e_fixture.h).  Counted on the panel's own clock, from the field its stamp of
  // the input names to the field of the hand-over, a slow or loaded
  // machine does not move the count; the bound leaves the field clock a
  // few ticks within that pass.  A send that waits for later fields fails.
  static constexpr int kTakeToSendFields = 4;
  // Checks that the panel handed over the packet of the input it took
  // `n`-th (from 0) of those naming `input`: the first hand-over by `path`
  // that `match` takes logged after that input's stamp, within
  // kTakeToSendFields of the panel's fields; the fields are recorded as
  // test property `property`.  The hand-over's line may follow the bytes
  // at the switcher by a moment: it is waited for.
  template <typename Match>
  void ExpectSentSoonAfterTaken(const std::string& property, const std::string& input, size_t n,
                                const std::string& path, Match match) {
    bool found = false;
    int64_t fields = 0;
    std::string seen;
    PanelBound bound = Locked([&] { return PanelBound(*this, kReactMs); });
    while (!found && !Locked([&] { return bound.Over(); })) {
      size_t taken = 0;
      bool took = false;
      uint32_t field = 0;
      PanelSend s;
      seen.clear();
      for (const std::string& l : testutil::Lines(proc_->Log(1))) {
        if (!took && ParseTook(l, input, &field) && taken++ == n) {
          took = true;
          seen += l + "\n";
        } else if (took && ParseSend(l, path, &s) && match(s)) {
          found = true;
          fields = int64_t(s.field) - int64_t(field);
          seen += l + "\n";
          break;
        }
      }
      if (!found) usleep(5000);
    }
    ASSERT_TRUE(found) << "no hand-over by " << path << " after the panel took \"" << input << "\" #" << n << ":\n"
                       << seen;
    RecordProperty(property, int(fields));
    EXPECT_GE(fields, 0) << seen;
    EXPECT_LE(fields, kTakeToSendFields) << seen;
  }
  // Road 2 on the panel's own clock (KESMUND_E2E_STATUS_FIELDS): a
  // switcher packet the receive dispatch took in ("E2E: status <field>
  // <pass> <host> <hex>") and a device frame a module line took ("E2E:
  // lamp <field> <pass> <line> <unit> <kind> <number> <hex data>"), from
  // the panel's log; <pass> counts the passes "Panel Status" has ended
  // (e2e_fixture.h).
  struct PanelStatus {
    uint32_t field, pass;
    int host;
    std::vector<uint8_t> bytes;
  };
  struct PanelLamp {
    uint32_t field, pass;
    int line, unit, kind, number;
    std::vector<uint8_t> data;  // an LED's: lamp, brightness, colour
  };
  static bool ParseStatus(const std::string& l, PanelStatus* s) {
    const std::string head = "E2E: status ";
    const size_t at = l.find(head);
    if (at == std::string::npos) return false;
    std::istringstream in(l.substr(at + head.size()));
    std::string hex;
    *s = PanelStatus{};
    if (!(in >> s->field >> s->pass >> s->host >> hex)) return false;
    s->bytes = Hex(hex);
    return true;
  }
  static bool ParseLamp(const std::string& l, PanelLamp* m) {
    const std::string head = "E2E: lamp ";
    const size_t at = l.find(head);
    if (at == std::string::npos) return false;
    std::istringstream in(l.substr(at + head.size()));
    std::string hex;
    *m = PanelLamp{};
    if (!(in >> m->field >> m->pass >> m->line >> m->unit >> m->kind >> m->number >> hex)) return false;
    m->data = Hex(hex);
    return true;
  }
  // Whether a lamp stamp is of unit 0's LED `number` on line 0, lit (2).
  static bool LitLed(const PanelLamp& m, int number) {
    return m.line == 0 && m.unit == 0 && m.kind == kLed && m.number == number && !m.data.empty() && m.data[0] == 2;
  }
  // How far the stamps have come before a status: the packets from
  // switcher unit 1 that `match` takes and the lit lamps of LED `number`
  // the panel has stamped so far.
  struct Road2Mark {
    size_t statuses = 0, lamps = 0;
  };
  // A status match for MarkRoad2: the stamped packet holds `bytes`.
  static auto Holding(std::vector<uint8_t> bytes) {
    return [bytes = std::move(bytes)](const std::vector<uint8_t>& p) {
      return std::search(p.begin(), p.end(), bytes.begin(), bytes.end()) != p.end();
    };
  }
  template <typename Match>
  Road2Mark MarkRoad2(Match match, int number) const {
    Road2Mark k;
    PanelStatus s;
    PanelLamp m;
    for (const std::string& l : testutil::Lines(proc_->Log(1))) {
      k.statuses += ParseStatus(l, &s) && s.host == 1 && match(s.bytes);
      k.lamps += ParseLamp(l, &m) && LitLed(m, number);
    }
    return k;
  }
  // The status passes of "Panel Status" light a button from the switcher
  // status the receive dispatch took in: each pass traces a few blocks,
  // so that the block of a row comes round every second or third pass
  // (road 2's target: 2 fields).  Counted on the thread's own passes, a
  // slow or loaded machine, on which the thread falls fields behind the
  // clock and then takes several passes in a row, does not move the count,
  // nor does an output thread that sends the lamp late (its frame is
  // stamped with the passes at the field tick it follows); the bound
  // leaves a pass for that stamp, which is good to within a field.  A
  // lamp that waits for later passes fails (measured: -1 to 3 passes,
  // with up to 20 fields between the two stamps under load).
  static constexpr int kStatusToLampPasses = 4;
  // Checks that the first lit lamp of unit 0's LED `number` of line 0
  // stamped after `mark` went out within kStatusToLampPasses of the status
  // passes after the panel took in the first packet from switcher unit 1
  // that `match` takes after `mark`.  The two are found by their places
  // among their kind, not by the order of the log: the dispatch's stamp
  // may follow the lamp's by a moment.  The passes and the fields between
  // them are recorded as test properties `property` + "_passes" and +
  // "_fields".  Stamps may follow the records at the stand-ins by a
  // moment: they are waited for.
  template <typename Match>
  void ExpectLitSoonAfterStatus(const std::string& property, Match match, int number, Road2Mark mark) {
    bool took = false, lit = false;
    PanelStatus s, status;
    PanelLamp m, lamp;
    std::string seen;
    PanelBound bound = Locked([&] { return PanelBound(*this, kReactMs); });
    while (!(took && lit) && !Locked([&] { return bound.Over(); })) {
      Road2Mark k;
      took = lit = false;
      seen.clear();
      for (const std::string& l : testutil::Lines(proc_->Log(1))) {
        if (!took && ParseStatus(l, &s) && s.host == 1 && match(s.bytes) && k.statuses++ == mark.statuses) {
          took = true;
          status = s;
          seen += l + "\n";
        } else if (!lit && ParseLamp(l, &m) && LitLed(m, number) && k.lamps++ == mark.lamps) {
          lit = true;
          lamp = m;
          seen += l + "\n";
        }
        if (took && lit) break;
      }
      if (!(took && lit)) usleep(5000);
    }
    ASSERT_TRUE(took) << "no status #" << mark.statuses << " taken in\n" << seen;
    ASSERT_TRUE(lit) << "LED " << number << " not lit after status #" << mark.statuses << "\n" << seen;
    const int64_t passes = int64_t(lamp.pass) - int64_t(status.pass);
    const int64_t fields = int64_t(lamp.field) - int64_t(status.field);
    RecordProperty(property + "_passes", int(passes));
    RecordProperty(property + "_fields", int(fields));
    EXPECT_LE(passes, kStatusToLampPasses) << seen;
  }
  // Those records, a line each, for a failure's text.
  static std::string DescribeSends(const std::vector<PanelSend>& sends) {
    std::string out;
    for (const PanelSend& s : sends) {
      out += "field " + std::to_string(s.field) + " to " + std::to_string(s.target) + ":";
      char hex[4];
      for (uint8_t b : s.bytes) snprintf(hex, sizeof hex, " %02X", b), out += hex;
      out += "\n";
    }
    return out;
  }

  std::string Describe() {
    return Locked([&] {
      std::string s = swr_->Get(1, 1) ? SwrSim_Describe(*swr_->Get(1, 1)) : "no link";
      for (const auto& c : ctl_)
        if (c)
          s += "\nline " + std::to_string(c->line()) + ": ticks " + std::to_string(c->rx().ticks) + ", devices " +
               std::to_string(c->rx().devices.size()) + ", frame errors " + std::to_string(c->rx().frame_errors) +
               (c->rx().errors.empty() ? "" : " (" + c->rx().errors[0] + ")");
      // The panel's log without its start-up list of empty slots, and
      // without the stamps of switcher packets and device frames, which
      // under load fill the tail and hide the input events before them.
      std::string log;
      size_t stamps = 0;
      for (const std::string& l : testutil::Lines(proc_->Log())) {
        if (l.find("E2E: status ") != std::string::npos || l.find("E2E: lamp ") != std::string::npos)
          ++stamps;
        else if (l.find("not linked") == std::string::npos && l.find("EndianConvert") == std::string::npos)
          log += l + "\n";
      }
      return s + "\n" + std::to_string(stamps) + " stamp lines left out\n" +
             (log.size() > 6000 ? log.substr(log.size() - 6000) : log);
    });
  }

  testutil::TempDir dir_;
  int key_base_ = 0, port_offset_ = 0;
  std::vector<int> units_ = {1};  // the switcher units the stand-in runs
  std::unique_ptr<SwrSim> swr_;
  std::unique_ptr<SwrPackets> pk_;  // the switcher's packet layer, when a test uses it
  bool packets_from_start_ = false;  // StartRig makes pk_ before the panel starts
  // The panel stamps each switcher packet it takes in ("E2E: status"), for
  // a wait on what the panel has learnt rather than on what was sent.
  bool status_stamps_ = false;
  std::unique_ptr<testutil::KesmundProcess> proc_;
  std::vector<std::unique_ptr<Controller>> ctl_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread rig_;
  // A further stand-in the rig serves on each of its turns (mu_ held).
  std::function<void()> pump_;
  bool stop_ = false;
  bool switcher_off_ = false;  // the rig leaves the switcher stand-in alone (mu_ held)
  int answer_sent_ticks_ = 0;  // -1 while a queued answer waits for its field
  uint64_t answer_target_ = 0;  // packets out on unit 1's link once it has gone
  // Count's, by the packet's bytes (a string key: GCC 12 -O2 warns a
  // false memcmp bound on a byte vector's compare) (mu_ held).
  std::map<std::string, testutil::BytesCount> packet_counts_;
  std::unique_ptr<testutil::LogFollower> panel_log_;
  std::string panel_log_path_;
};

// The crosspoint rows of ME1 (block 102) on their real tree and handlers,
// with the A-row sources seeded from the menu stand-in.
class E2eXpt : public E2e {
 protected:
  static constexpr int kARow5 = kARow + 5;
  // Crosspoint x of table 1 takes source pair 31 + x (pair 37 for A-row
  // button 5): setup writes from the menu stand-in, each one sent once the
  // one before it is echoed (the panel's menu queue may hold only a few
  // messages, and a count of field summaries does not show that the panel
  // has drained it).
  void StartReal(const std::vector<std::string>& env = {}, const std::vector<uint8_t>& boards = kBoards) {
    StartRealRig(env, boards);
    if (HasFatalFailure()) throw std::runtime_error("the menu stand-in did not start");
  }
  void StartRealRig(const std::vector<std::string>& env, const std::vector<uint8_t>& boards) {
    Start(env, true, boards);
    menusim::MenuAppConfig c;
    c.port_offset = port_offset_;
    menu_ = std::make_unique<menusim::MenuApp>(c);
    ASSERT_TRUE(menu_->Connect());
    for (uint8_t x = 1; x <= 8; ++x) {
      SetupWrite(0x1000, {1, 0, x, 0, uint8_t(31 + x)});
      if (HasFatalFailure()) return;
    }
  }
  // A key edge sent as KeyEdge sends it, then a "Panel Main" pass that
  // ended after the panel took it: the mode an edge selects is made active
  // at the end of the pass that took it, and a starved "Panel Main" that
  // has not yet ended that pass would take the next edge into the same
  // drain, on the mode before (a digit after SNAPSHOT held would recall
  // instead of store).
  void PassEdge(const char* module, int unit, int kind, int number, bool down, int seqid) {
    ASSERT_TRUE(menu_) << "a pass is timed by a setup read of the menu stand-in (StartReal)";
    ASSERT_NO_FATAL_FAILURE(SendEdge(module, unit, kind, number, down, seqid));
    ASSERT_NO_FATAL_FAILURE(PanelMainPass());
  }
  // The Vuroz Ode of the ME1 line is unit 3 of its boards.  A tap: pressed,
  // then released, each edge taken by a pass of its own (PassEdge).
  static constexpr int kFlexUnit = 3;
  void FlexTap(int kind, int number, int seqid) {
    FlexEdge(kind, number, true, seqid);
    FlexEdge(kind, number, false, seqid);
  }
  void FlexEdge(int kind, int number, bool down, int seqid) { PassEdge("Flex ,", kFlexUnit, kind, number, down, seqid); }

  // The switcher reports `pair` on ME1's A bus, a source that only the A
  // row's shifted page holds; returns once the row has moved there, as its
  // lighting the source's button shows (field ticks do not show that the
  // panel has taken the report, and a press before the move selects on
  // the first page).
  void ReportShiftedSource(int pair) {
    const size_t from = Locked([&] {
      pk_->SetCrosspoint(1, 1, 0, pair);
      return ctl_[0]->rx().devices.size();
    });
    ASSERT_TRUE(Until(
        [&] {
          const auto& d = ctl_[0]->rx().devices;
          for (size_t i = from; i < d.size(); ++i)
            if (d[i].unit == 0 && d[i].kind == kLed && d[i].lamp == 2) return true;
          return false;
        },
        20000))
        << "the row never lit the reported source " << pair << "\n"
        << Describe();
  }

  // How far a wait has looked at the packet record, and whether it found
  // what it looks for: each Seen call looks only at the packets taken since
  // the last one (a new or shortened record is looked at from its start).
  struct PacketScan {
    const std::vector<SwrPackets::Packet>* of = nullptr;
    size_t next = 0;
    bool found = false;
  };
  // Whether a packet `match` takes has been taken (mu_ held).
  template <typename Match>
  bool Seen(PacketScan& s, Match match) const {
    const std::vector<SwrPackets::Packet>& all = pk_->Packets();
    if (s.of != &all || s.next > all.size()) s = PacketScan{&all};
    for (; !s.found && s.next < all.size(); ++s.next) s.found = match(all[s.next]);
    return s.found;
  }
  // Whether `unit` was asked for ME1's (main bit 02) map `item` (80 filled,
  // 88 locked) (mu_ held).
  bool Me1MapAsked(PacketScan& s, int unit, uint8_t item) const {
    return Seen(s, [&](const SwrPackets::Packet& p) {
      return p.unit == unit && p.bytes.size() >= 16 && p.bytes[3] == 0xA2 && p.bytes[4] == 0x08 &&
             p.bytes[5] == item && p.bytes[13] == 0x02;
    });
  }

  // The link-start walk asks unit 1 for something in each of the panel's
  // fields until it is through, however long the machine's speed makes
  // it: this many of the panel's fields without a new read is a walk that
  // stopped (or, for its answers, a switcher that stopped sending).
  static constexpr uint32_t kWalkPauseFields = 600;
  // Waits until `pred` (mu_ held) holds while the walk goes on: unit 1
  // takes new reads (the packet layer's, from pk_'s start).
  template <typename Pred>
  bool UntilWalked(Pred pred) {
    return UntilPanelFields(pred, kWalkPauseFields, [&] {
      return walk_reads_.Count(pk_->Packets(), [](const SwrPackets::Packet& p) { return p.unit == 1 && p.read; });
    });
  }
  // The answers queued on unit 1's link so far have gone out to the panel
  // (they may wait behind the walk's earlier answers at the switcher).
  bool QueuedAnswersSent() {
    Locked([&] { MarkQueuedAnswers(); });
    return UntilPanelFields([&] { return answer_sent_ticks_ >= 0; }, kWalkPauseFields, [&] {
      const SwrSim::Link* l = swr_->Get(1, 1);
      return l ? l->packets_out : 0;
    });
  }
  // The link-start walk has asked unit 1 for ME1's (main bit 02) maps of
  // every item given (80 filled, 88 locked), the answers queued up to
  // then have gone out to the panel, and the panel has taken them in:
  // its receive dispatch has stamped as many of unit 1's packets as the
  // stand-in had sent by then (a loaded command thread can leave them
  // undecoded for many fields after they arrived).
  // Asks taken before packet `from` of pk_ (an earlier link's) are not looked at.
  bool Me1MapsAnswered(std::initializer_list<uint8_t> items, size_t from = 0) {
    std::vector<PacketScan> scans(items.size());
    Locked([&] {
      for (PacketScan& scan : scans) scan = PacketScan{&pk_->Packets(), from};
    });
    auto all_asked = [&] {
      size_t i = 0;
      for (uint8_t item : items)
        if (!Me1MapAsked(scans[i++], 1, item)) return false;
      return true;
    };
    if (!status_stamps_) {
      ADD_FAILURE() << "the panel was started without its status stamps (status_stamps_)";
      return false;
    }
    return UntilWalked(all_asked) && QueuedAnswersTaken();
  }
  // The answers queued on unit 1's link so far have gone out to the panel
  // and the panel has taken them in: its receive dispatch has stamped as
  // many of unit 1's packets as the stand-in had sent by then.
  bool QueuedAnswersTaken() {
    if (!status_stamps_) {
      ADD_FAILURE() << "the panel was started without its status stamps (status_stamps_)";
      return false;
    }
    if (!QueuedAnswersSent()) return false;
    const uint64_t sent = Locked([&] {
      const SwrSim::Link* l = swr_->Get(1, 1);
      return l ? l->packets_out : 0;
    });
    testutil::LogLineCount taken(PanelLog());
    return UntilPanelFields([&] { return taken.Count(TakenFromUnit1) >= sent; }, kWalkPauseFields);
  }
  // A stamp of a switcher packet of unit 1 (host slot 1) the panel took in.
  static bool TakenFromUnit1(std::string_view l) {
    const size_t at = l.find("E2E: status ");
    if (at == std::string_view::npos) return false;
    unsigned field = 0, pass = 0;
    int host = 0;
    return sscanf(std::string(l.substr(at + 12, 40)).c_str(), "%u %u %d", &field, &pass, &host) == 3 && host == 1;
  }
  // A ten-key key on `unit` of line 0 pressed and released (a plain key's
  // seqid is 60 above its number), each edge taken by a "Panel Main" pass
  // that has ended before the next is sent (the ten-key's mode changes
  // there: an edge that joined the pass of the one before would not meet
  // the mode it selected), and whether an LED key is lit (mu_ held).
  void TenKeyTap(int unit, int kind, int number) {
    for (bool down : {true, false})
      ASSERT_NO_FATAL_FAILURE(PassEdge("Tenkey ", unit, kind, number, down, kind == kLed ? number : 60 + number));
  }
  bool TenKeyLit(int unit, int number) {
    const pnlsim::DeviceRec* r = ctl_[0]->Last(unit, kLed, number);
    return r && r->lamp != 0;
  }
  // Unit 1 holds ME1's snapshot register `reg`, filled, and the panel
  // has learnt it by its link-start walk.
  void FillMe1Register(int reg) {
    Locked([&] {
      pk_ = std::make_unique<SwrPackets>(*swr_);
      SwrSnapshot::Register r;
      r.filled = true;
      pk_->Snapshot().Set(1, 1, reg, r);
    });
    ASSERT_TRUE(Me1MapsAnswered({0x80})) << "the filled-map walk never reached ME1\n" << Describe();
  }
  // Unit 1's snapshot commands of one kind, in order (mu_ held).
  std::vector<SwrSnapshot::Event> SnapshotOps(SwrSnapshot::Op op) const {
    std::vector<SwrSnapshot::Event> out;
    for (const SwrSnapshot::Event& e : pk_->Snapshot().Events(1))
      if (e.op == op) out.push_back(e);
    return out;
  }
  // A setup write from the menu stand-in, applied once its echo (`echo`,
  // by default the data written) is back.
  void SetupWrite(uint16_t code, const std::vector<uint8_t>& data, std::vector<uint8_t> echo = {}) {
    if (echo.empty()) echo = data;
    const size_t from = menu_->rx().records.size();
    ASSERT_TRUE(menu_->SendGenMsg(10, code, true, data));
    ASSERT_TRUE(menu_->WaitFor(
        [&](const menusim::MenuReceived& rx) {
          menusim::GenMsg m;
          for (size_t i = from; i < rx.records.size(); ++i)
            if (menusim::DecodeGenMsg(rx.records[i], &m) && m.sub_type == 10 && m.code == code && m.params == echo)
              return true;
          return false;
        },
        60000))
        << Describe();
  }
  // The input event log's lines naming `event`.
  static auto InputEventOf(const std::string& event) {
    return [event](std::string_view l) { return l.find("[lg  ] ") != l.npos && l.find(event) != l.npos; };
  }
  size_t TakenSoFar(const std::string& event) { return testutil::LogLineCount(PanelLog()).Count(InputEventOf(event)); }
  // The panel took a key: its input event log holds `n` lines naming
  // `event`, and a pass of "Panel Main" that began after the last of them
  // has ended its control step, so that a key sent next meets the mode
  // that one selected.  "Panel Main" drains the panel's queue, then the
  // menu's, answers setup requests and then commits the selections; a
  // setup read sent once the line is there is answered by that pass at
  // the earliest, so the next key cannot join the drain before it.
  void Taken(const std::string& event, size_t n) {
    testutil::LogLineCount lines(PanelLog());
    auto logged = [&] { return lines.Count(InputEventOf(event)); };
    ASSERT_TRUE(UntilPanelFields([&] { return logged() >= n; }, kLogFields))
        << "the panel never logged \"" << event << "\"\n" << Describe();
    PanelMainPass();
  }
  // A "Panel Main" pass that began after the call has ended its drain: the
  // answer to a setup read sent now (ME1's enable) comes from that pass
  // at the earliest.
  void PanelMainPass() {
    menu_->Pump(0);
    const size_t from = menu_->rx().records.size();
    ASSERT_TRUE(menu_->SendGenMsg(10, 0x1011, false, {1}));  // ME1's enable
    const int at = MenuAnswer(10, 0x1011, from);
    ASSERT_GE(at, 0) << "no answer to a setup read\n" << Describe();
    menusim::GenMsg m;
    ASSERT_TRUE(menusim::DecodeGenMsg(menu_->rx().records[size_t(at)], &m));
    ASSERT_FALSE(m.params.empty());
    EXPECT_EQ(1, m.params[0]) << "ME1's";
  }
  // The menu's answers are waited on for this many of the panel's field
  // summaries (its own fields, however slowly a loaded machine runs them;
  // the time is only a guard against a panel that sends none).
  static constexpr int kMenuAnswerFields = 600;
  static constexpr int kMenuSilentMs = 300000;
  // The index of the first general message of `sub_type` with `code`
  // (and `params`, when given) from record `from` on, or -1 when none came
  // within kMenuAnswerFields of the panel's summaries.
  int MenuAnswer(uint16_t sub_type, uint16_t code, size_t from, const std::vector<uint8_t>* params = nullptr) {
    return menu_->WaitRecord(
        [&](const menusim::Record& r) {
          menusim::GenMsg m;
          return menusim::DecodeGenMsg(r, &m) && m.sub_type == sub_type && m.code == code &&
                 (!params || m.params == *params);
        },
        kMenuAnswerFields, kMenuSilentMs, from);
  }
  std::unique_ptr<menusim::MenuApp> menu_;
  testutil::RecordCount walk_reads_;  // UntilWalked's (mu_ held)
};

TEST_F(E2eXpt, Road1PressesReachTheSwitcherOnceEachInOrder) {
  StartReal({"KESMUND_E2E_SEND_FIELDS=1"});
  // Other buttons each time: a second press of the same one within the
  // double-click time would be a double click.  Each press follows the
  // panel's taking of the release before it: on a loaded machine a release
  // and the next press sent right after it can reach one scan, which
  // reports the press first, and the row then sees two buttons held.
  // A first press of the row goes before them, unbounded: the process's
  // first crosspoint press pays for the pages (under the sanitizers, and
  // their shadow) of the tables it is the first to touch, which on a
  // loaded machine took 5 fields on its own.
  Click(5);
  Taken(",Row-3(05)   , Release", 1);
  for (int b = 0; b < 4; ++b) {
    const std::string row = ",Row-3(0" + std::to_string(b) + ")   , ";
    const size_t taken = PanelTakes(row + "Push");
    Click(b);
    ExpectSentSoonAfterTaken("press_fields_button" + std::to_string(b), row + "Push", taken, "urgent",
                             [&](const PanelSend& s) { return s.target == 1 && s.bytes == XptPacket(b); });
    Taken(row + "Release", 1);
  }

  // Nothing for an unmapped device or a block without a tree of its own;
  // then a mapped press that must arrive after them.
  const size_t before = Locked([&] { return AtSwitcher().size(); });
  ClickNothing(0, 200);  // no such button on the row
  ClickNothing(2, 1);    // the menu module: a page button talks only to the menu
  ClickNothing(5, 1);    // no such unit
  Click(4);
  Fields(4);
  Locked([&] {
    const std::vector<uint8_t>& rx = AtSwitcher();
    std::vector<size_t> at;
    for (int b = 0; b <= 4; ++b) {
      const auto p = Find(rx, XptPacket(b));
      ASSERT_EQ(1u, p.size()) << "button " << b;
      at.push_back(p[0]);
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    const std::vector<uint8_t> tail(rx.begin() + long(before), rx.end());
    EXPECT_EQ(1u, Find(tail, kAnyARowXpt).size());
  });
  // "Panel Main" writes every logical event into the input event log.
  size_t logged = 0;
  for (const std::string& l : testutil::Lines(proc_->Log()))
    if (l.find("[lg  ] ") != std::string::npos && l.find(",LED Btn  ,Row-3(04)   , Push") != std::string::npos) ++logged;
  EXPECT_EQ(1u, logged) << Describe();
}

// At link start the panel writes the character settings of the switcher,
// the vertical and horizontal positions (items 04 and 05) among them.
TEST_F(E2e, LinkStartWritesTheCharacterPositions) {
  Start();
  const std::vector<uint8_t> vertical = {0x03, 0x05, 0x20, 0x99, 0x04};
  const std::vector<uint8_t> horizontal = {0x03, 0x05, 0x20, 0x99, 0x05};
  EXPECT_TRUE(Until([&] { return Count(vertical) == 1 && Count(horizontal) == 1; }, 20000)) << Describe();
}

TEST_F(E2e, Road1AnInhibitedMeSendsNothing) {
  Start({"KESMUND_E2E_INHIBIT_ME=1"}, true, kBoardsKeyTrans);
  // The link carries the panel's packets (its start-up reads) ...
  ASSERT_TRUE(Until([&] { return !AtSwitcher().empty(); }, kReactMs)) << Describe();
  // ... but none for the inhibited ME's crosspoint rows; a key transition
  // button of the same ME, which the inhibit does not gate, gets through
  // after them.
  ClickNothing(0, kARow);
  ClickNothing(0, kARow + 1);
  Hold(3, 1, kKeyTransPacket);
  Fields(4);
  Locked([&] {
    EXPECT_EQ(1u, Count(kKeyTransPacket));
    EXPECT_EQ(0u, Count(kAnyARowXpt));
    EXPECT_EQ(0u, Count(kHoldOn));
  });
}

// A group of the command synchronizer for both switcher units waits while
// the link to one of them has no urgent room, and then leaves for both in
// one panel field: the units take the command in the same field.
TEST_F(E2e, ASynchronizedGroupWaitsForBothSwitcherUnitsAndReachesThemInOneField) {
  ASSERT_EQ("", testutil::FirstStartWithBothSwitcherUnits(
                    dir_.path(), {"-d", "fakevd"},
                    {"KESMUND_KEY_BASE=" + std::to_string(key_base_),
                     "KESMUND_PORT_OFFSET=" + std::to_string(port_offset_)}));
  units_ = {1, 2};
  Start({"KESMUND_E2E_SYNC_GROUP=1", "KESMUND_E2E_SYNC_BUSY=2:30", "KESMUND_E2E_SEND_FIELDS=1"}, true, kBoardsKeyTrans);
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  auto arrivals = [&](int unit) {
    std::vector<SwrPackets::Packet> out;
    for (const SwrPackets::Packet& p : pk_->Packets())
      if (p.unit == unit && p.bytes.size() > kKeyTransPacket.size() &&
          std::equal(kKeyTransPacket.begin(), kKeyTransPacket.end(), p.bytes.begin()))
        out.push_back(p);
    return out;
  };
  // The panel's fields run before the press: both units' link-start walks
  // share them, as long as the machine's speed makes them.
  const int ticks = Ticks();
  ASSERT_TRUE(UntilWhileMoving([&] { return DrainedTicks(0) >= ticks + 30; }, 5000)) << Describe();
  // The synchronizer looks for room only for a group: none before the press.
  EXPECT_EQ(std::string::npos, proc_->Log(1).find("E2E: host slot 2 has urgent room again"));
  Press(3, 1, kSwitchState);
  ASSERT_TRUE(UntilWhileMoving([&] { return !arrivals(1).empty() && !arrivals(2).empty(); }, 5000)) << Describe();
  Press(3, 1, 0);
  // The synchronizer did find unit 2's link full before the group left.
  EXPECT_TRUE(proc_->WaitLog(1, "E2E: host slot 2 has urgent room again", 5000));
  Fields(4);
  Locked([&] {
    const std::vector<SwrPackets::Packet> one = arrivals(1), two = arrivals(2);
    ASSERT_EQ(1u, one.size());
    ASSERT_EQ(1u, two.size());
    EXPECT_EQ(one[0].bytes, two[0].bytes);
    EXPECT_TRUE(one[0].urgent && two[0].urgent);
  });
  // One panel field, by the panel's own clock: the synchronizer handed
  // the group's shares for both units over in one try (the field it began
  // in stamps both: a loaded machine can let the field clock tick between
  // the two hand-overs); a group whose halves left as each found room
  // would be the 30 held fields apart.
  const std::vector<PanelSend> shares = PanelSends("sync", [&](const PanelSend& s) {
    const std::vector<uint8_t> body(kKeyTransPacket.begin() + 3, kKeyTransPacket.end());
    return std::search(s.bytes.begin(), s.bytes.end(), body.begin(), body.end()) != s.bytes.end();
  });
  ASSERT_EQ(2u, shares.size()) << DescribeSends(PanelSends("sync", [](const PanelSend&) { return true; }));
  EXPECT_EQ(std::set<int>({1, 2}), std::set<int>({shares[0].target, shares[1].target}));
  EXPECT_EQ(shares[0].field, shares[1].field);
}

// The tally read cycle with the switcher: when unit 1 connects, the
// panel asks for its serial tally items (86 less the 12 it never asks
// for); the switcher leaves items 5 and 60 unanswered at first, so 799
// panel fields after the first reads exactly those two are asked again
// (fields, however many of them a busy machine gives no Tally pass);
// they answer, and at the next check (799 fields later) the panel asks
// for the 48 AUX names and stops.
TEST_F(E2e, TallyReadCycleAsksAgainForMissingItemsThenForAuxNames) {
  Start({"KESMUND_E2E_SEND_FIELDS=1"});
  // The serial tally requests (A3 88 i 01) and AUX name reads (A1 34 o).
  auto is_request = [](const std::vector<uint8_t>& b, uint8_t group, uint8_t command) {
    return b.size() >= 6 && b[0] == 0x0A && b[3] == group && b[4] == command;
  };
  auto request_of = [=](uint8_t group, uint8_t command) {
    return [=](const SwrPackets::Packet& p) { return p.unit == 1 && is_request(p.bytes, group, command); };
  };
  // A loaded machine can starve the stand-in until the panel gives the
  // link up (60 fields without a byte from it); the panel then reads
  // every item again once the link is back, and the case follows that
  // read cycle from its start: the round of packets the stand-in took
  // since the link last closed (mu_ held for all below).
  int closes = 0;
  size_t round_from = 0;
  auto link_closes = [&] {
    const SwrSim::Link* l = swr_->Get(1, 1);
    return l ? l->own_closes + l->acc_closes : 0;
  };
  auto requests = [&](uint8_t group, uint8_t command) {
    std::vector<SwrPackets::Packet> out;
    const std::vector<SwrPackets::Packet>& all = pk_->Packets();
    for (size_t i = round_from; i < all.size(); ++i)
      if (request_of(group, command)(all[i])) out.push_back(all[i]);
    return out;
  };
  // Its count for the waits, looking at the packets taken since its last look.
  testutil::RecordCount tally_requests;
  auto tally_count = [&] { return tally_requests.Count(pk_->Packets(), request_of(0xA3, 0x88)); };
  // Items 5 and 60 stay unanswered until the read cycle's first reads are
  // seen, from the start and again from each closing of the link on (the
  // rig's turn that sees the closing, before the link is back).
  auto new_round = [&] {
    closes = link_closes();
    round_from = pk_->Packets().size();
    tally_requests = testutil::RecordCount(round_from);
    pk_->SetTallySilent(1, SwrTally::Item::Serial, 5);
    pk_->SetTallySilent(1, SwrTally::Item::Serial, 60);
  };
  Locked([&] {
    pk_ = std::make_unique<SwrPackets>(*swr_);
    new_round();
  });
  ServedWhileInScope restarts(*this, [&] {
    if (link_closes() != closes) new_round();
  });
  auto closed_since = [&](int round) { return closes != round; };
  for (;;) {
    const int round = Locked([&] { return closes; });
    ASSERT_TRUE(UntilWhileMoving([&] { return tally_count() >= 74 || closed_since(round); }, 10000)) << Describe();
    if (Locked([&] { return closed_since(round); })) continue;
    Locked([&] {
      const auto reads = requests(0xA3, 0x88);
      ASSERT_EQ(74u, reads.size());
      std::vector<int> items;
      for (const auto& r : reads) items.push_back(r.bytes[5]);
      EXPECT_EQ(1, items.front());
      EXPECT_EQ(86, items.back());
      EXPECT_EQ(items.end(), std::find_if(items.begin(), items.end(),
                                          [](int i) { return (i >= 49 && i <= 56) || (i >= 81 && i <= 84); }));
      // From now on the two answer.
      pk_->SetTallySilent(1, SwrTally::Item::Serial, 5, false);
      pk_->SetTallySilent(1, SwrTally::Item::Serial, 60, false);
    });
    ASSERT_TRUE(UntilWhileMoving([&] { return tally_count() >= 76 || closed_since(round); }, 10000)) << Describe();
    if (Locked([&] { return closed_since(round); })) continue;
    Locked([&] {
      const auto reads = requests(0xA3, 0x88);
      ASSERT_EQ(76u, reads.size());
      EXPECT_EQ(5, reads[74].bytes[5]);
      EXPECT_EQ(60, reads[75].bytes[5]);
    });
    // AUX name reads after the second check (the link start may have
    // read them before, and on a loaded machine those can still be
    // arriving when the items asked again are seen): all 48 in order, at
    // the next check, counted from the packet after the second ask of
    // item 60 on.
    const size_t names_from = Locked([&] {
      const std::vector<SwrPackets::Packet>& all = pk_->Packets();
      size_t n = 0, i = round_from;
      for (; i < all.size() && n < 76; ++i)
        if (request_of(0xA3, 0x88)(all[i])) ++n;
      return i;
    });
    auto names_since = [&] {
      std::vector<SwrPackets::Packet> out;
      const std::vector<SwrPackets::Packet>& all = pk_->Packets();
      for (size_t i = names_from; i < all.size(); ++i)
        if (request_of(0xA1, 0x34)(all[i])) out.push_back(all[i]);
      return out;
    };
    testutil::RecordCount name_reads(names_from);
    auto name_count = [&] { return name_reads.Count(pk_->Packets(), request_of(0xA1, 0x34)); };
    ASSERT_TRUE(UntilWhileMoving([&] { return name_count() >= 48 || closed_since(round); }, 10000))
        << Describe();
    Fields(10);
    if (Locked([&] { return closed_since(round); })) continue;
    Locked([&] {
      const auto reads = names_since();
      // A failure names each read's output and the panel's own posts of
      // name reads with their fields.
      auto outputs = [&] {
        std::string o = "name reads at the stand-in (output):";
        for (const auto& r : reads) o += " " + std::to_string(r.bytes[5]);
        return o + "\nthe panel's posts of name reads:\n" +
               DescribeSends(PanelSends("post", [&](const PanelSend& ps) {
                 return ps.target == 1 && is_request(ps.bytes, 0xA1, 0x34);
               }));
      };
      ASSERT_EQ(48u, reads.size()) << outputs();
      for (size_t o = 0; o < 48; ++o) EXPECT_EQ(o, reads[o].bytes[5]) << outputs();
      // Both answered: no item is asked for a third time.
      EXPECT_EQ(76u, requests(0xA3, 0x88).size());
    });
    RecordProperty("tally_link_closes", Locked([&] { return closes; }));
    break;
  }
  // The checks come 799 fields apart on the panel's own clock, the field
  // in which the Tally pass posted each request to the command thread
  // (the requests may then wait a few fields on the link behind the link
  // start's reads, and a loaded machine reads them late at the stand-in:
  // neither moves these).  The Tally pass counts the fields a busy
  // machine gave it no pass in; a pass that posted late shortens the span
  // from it by as much (checks at 699 fields span under 740).  The items
  // asked again come at the second check, 799 fields after the first
  // reads, not at a later one (1,598); the names at the third, 1,598
  // fields after the first reads, not at a later one (2,397; held under
  // 2,000).  The read cycle followed is the last one: from the last read
  // of item 1.
  auto posted = [&](uint8_t group, uint8_t command) {
    return PanelSends("post", [&](const PanelSend& s) { return s.target == 1 && is_request(s.bytes, group, command); });
  };
  std::vector<PanelSend> serial = posted(0xA3, 0x88);
  for (size_t i = serial.size(); i-- > 0;)
    if (serial[i].bytes[5] == 1) {
      serial.erase(serial.begin(), serial.begin() + long(i));
      break;
    }
  ASSERT_EQ(76u, serial.size()) << "the panel's log of its posts:\n" << DescribeSends(serial);
  EXPECT_EQ(5, serial[74].bytes[5]);
  const uint32_t first = serial[0].field, again = serial[74].field;
  std::vector<PanelSend> names;
  for (const PanelSend& s : posted(0xA1, 0x34))
    if (s.field >= again) names.push_back(s);
  ASSERT_EQ(48u, names.size()) << "the panel's log of its posts:\n" << DescribeSends(names);
  const uint32_t named = names[0].field;
  RecordProperty("tally_check_fields", int(again - first));
  EXPECT_GE(again - first, 740u);
  EXPECT_LT(again - first, 2 * 799u - 59u);
  EXPECT_GE(named - first, 2 * 799u - 59u) << again - first << " then " << named - again;
  EXPECT_LT(named - first, 2000u) << again - first << " then " << named - again;
}

// Road 2 on the real rows: the switcher's crosspoint status of ME1's A
// bus lights the A-row button that holds the selected pair, red (2, 9)
// while the bus is on air, amber (2, 2) otherwise, and lets the button of
// the previous pair go back to its unlit source colour; the same status
// again sends nothing.  The lamp goes out within kStatusToLampPasses of
// the status passes after the panel took the status in; the ticks at the
// controller from when the stand-in sent the status are recorded too.
TEST_F(E2eXpt, Road2TheCrosspointStatusLightsTheARowButton) {
  StartReal({"KESMUND_E2E_STATUS_FIELDS=1"});
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  // LED records of A-row button b from index `from` (mu_ held).
  auto records = [&](int b, size_t from) {
    std::vector<pnlsim::DeviceRec> out;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == 0 && d[i].kind == kLed && d[i].number == kARow + b) out.push_back(d[i]);
    return out;
  };
  auto lit_records = [&](int b, size_t from) {
    std::vector<pnlsim::DeviceRec> out;
    for (const pnlsim::DeviceRec& r : records(b, from))
      if (r.lamp == 2) out.push_back(r);
    return out;
  };
  // The switcher changes ME1's A bus itself; the records so far and the
  // ticks when the status went out.
  auto status = [&](int pair, bool on_air) {
    const size_t from = Locked([&] {
      pk_->SetCrosspoint(1, 1, 0, pair, false, on_air);
      MarkQueuedAnswers();
      return ctl_[0]->rx().devices.size();
    });
    EXPECT_TRUE(Until([&] { return answer_sent_ticks_ >= 0; }, kReactMs));
    return std::make_pair(from, Locked([&] { return answer_sent_ticks_; }));
  };
  // Waits for the lamp of button b to be lit from `from`; its first lit
  // record (lamp 0 when it never came).
  auto wait_lit = [&](int b, size_t from) {
    EXPECT_TRUE(Until([&] { return !lit_records(b, from).empty(); }, kReactMs)) << "button " << b << "\n" << Describe();
    return Locked([&] {
      const auto r = lit_records(b, from);
      return r.empty() ? pnlsim::DeviceRec{} : r[0];
    });
  };

  struct Step {
    int pair;
    bool on_air;
    int colour;
  };
  const Step steps[] = {{37, true, 9}, {38, false, 2}, {33, true, 9}};
  // The row redraws the buttons the set-up writes reassigned in the
  // passes after their echoes (late on a slow machine): the steps start
  // once ten field ticks have passed without an A-row record.
  auto row_records = [&] {
    size_t n = 0;
    for (int b = 0; b < 8; ++b) n += records(b, 0).size();
    return n;
  };
  bool settled = false;
  for (int tries = 0; tries < 30 && !settled; ++tries) {
    const size_t had = Locked(row_records);
    Fields(10);
    settled = Locked(row_records) == had;
  }
  ASSERT_TRUE(settled) << "the A row kept changing\n" << Describe();
  int previous = -1;
  for (const Step& st : steps) {
    const int b = st.pair - 32;
    const auto report = [&](const std::vector<uint8_t>& p) { return p == Me1AStatus(st.pair, st.on_air); };
    const Road2Mark mark = MarkRoad2(report, kARow + b);
    const std::pair<size_t, int> sent = status(st.pair, st.on_air);
    const pnlsim::DeviceRec lit = wait_lit(b, sent.first);
    ExpectLitSoonAfterStatus("status_lamp_pair" + std::to_string(st.pair), report, kARow + b, mark);
    Fields(4);
    RecordProperty("status_ticks_pair" + std::to_string(st.pair), lit.ticks_before - sent.second);
    Locked([&] {
      // Exactly one record for the new source's button, with its state.
      const auto mine = records(b, sent.first);
      ASSERT_EQ(1u, mine.size()) << "pair " << st.pair;
      EXPECT_EQ(2, mine[0].lamp) << "pair " << st.pair;
      EXPECT_EQ(st.colour, mine[0].color) << "pair " << st.pair;
      // The previous source's button goes unlit, white (no user colour
      // is set for these sources), once.
      if (previous >= 0) {
        const auto old = records(previous, sent.first);
        ASSERT_EQ(1u, old.size()) << "pair " << st.pair;
        EXPECT_LT(old[0].lamp, 2);
        EXPECT_EQ(1, old[0].color);
      }
      // No other A-row button changed.
      for (int other = 0; other < 8; ++other) {
        if (other != b && other != previous) {
          EXPECT_TRUE(records(other, sent.first).empty()) << "button " << other;
        }
      }
    });
    previous = b;
  }

  // The same status again sends nothing; a change after it arrives, once.
  const size_t repeat = status(33, true).first;
  Fields(4);
  status(34, true);
  wait_lit(2, repeat);
  Fields(4);
  const pnlsim::DeviceRec now = Locked([&] {
    EXPECT_EQ(1u, records(1, repeat).size()) << "only the change lets button 1 go";
    EXPECT_EQ(1u, records(2, repeat).size());
    return records(2, repeat).back();
  });

  // A data request for the device resends the same content.
  const size_t request = Locked([&] {
    EXPECT_TRUE(ctl_[0]->SendDataRequest({0, 0, kLed, uint8_t(kARow + 2)}));
    return ctl_[0]->rx().devices.size();
  });
  ASSERT_TRUE(Until([&] { return !records(2, request).empty(); }, kReactMs)) << Describe();
  Locked([&] {
    const pnlsim::DeviceRec again = records(2, request)[0];
    EXPECT_EQ(now.lamp, again.lamp);
    EXPECT_EQ(now.color, again.color);
    EXPECT_EQ(now.bright, again.bright);
  });
}

// The system tally on the crosspoint buttons: with the button tally mode
// set to the system tally from the menu and the fixture's tally setup (red
// group 1 lights switcher A's first output), a source on ME1's A bus takes
// the on-air colour once that output carries ME1's first output, whose bus
// set holds the A bus, whatever the crosspoint's own on-air flag says, and
// goes back when the output carries an output without buses.
TEST_F(E2eXpt, SystemTallyLightsTheARowButtonOfAnOnAirBus) {
  StartReal({"KESMUND_E2E_TALLY=1"});
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  ASSERT_TRUE(proc_->WaitLog(1, "E2E: tally setup of the fixture", 60000)) << Describe();
  // The button tally mode (menu code 0x1027): the system tally.
  SetupWrite(0x1027, {1});
  if (HasFatalFailure()) return;
  constexpr int kButton = 5;  // pair 37
  auto records = [&](size_t from) {
    std::vector<pnlsim::DeviceRec> out;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == 0 && d[i].kind == kLed && d[i].number == kARow + kButton) out.push_back(d[i]);
    return out;
  };
  // The last record of the button from `from` is lit in `colour`.
  auto lit_in = [&](size_t from, int colour) {
    const auto r = records(from);
    return !r.empty() && r.back().lamp == 2 && r.back().color == colour;
  };
  // The switcher reports pair 37 on ME1's A bus, its own on-air flag off:
  // the button lights in the plain selected colour.
  const size_t first = Locked([&] {
    pk_->SetCrosspoint(1, 1, 0, 37, false, false);
    return ctl_[0]->rx().devices.size();
  });
  ASSERT_TRUE(Until([&] { return lit_in(first, 2); }, 60000)) << Describe();

  // The switcher pushes its tally bank (ME1's first output has the bus set
  // of ME1's A bus alone) and switcher A's first output now carries that
  // output (0x920): the button takes the on-air colour.
  const size_t on = Locked([&] {
    pk_->PushTallyBank(1);
    pk_->SetOutputFixed(1, 0, 0x920);
    return ctl_[0]->rx().devices.size();
  });
  ASSERT_TRUE(Until([&] { return lit_in(on, 9); }, 60000)) << Describe();

  // It carries ME0's first output (no bus on air): back to the plain colour.
  const size_t off = Locked([&] {
    pk_->SetOutputFixed(1, 0, 0x820);
    return ctl_[0]->rx().devices.size();
  });
  EXPECT_TRUE(Until([&] { return lit_in(off, 2); }, 60000)) << Describe();
}

// The key rows on the real rows: each shows the bus its Varo Ver
// delegation names (by default key 1 fill on the key-1 row, key 5 fill on
// the key-2 row), with the same table as the A row.
TEST_F(E2eXpt, KeyRowsLightTheSourceOfTheirDelegatedBuses) {
  StartReal();
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  auto lit = [&](int number, size_t from) {  // lit records of LED `number` (mu_ held)
    std::vector<pnlsim::DeviceRec> out;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == 0 && d[i].kind == kLed && d[i].number == number && d[i].lamp == 2) out.push_back(d[i]);
    return out;
  };
  struct Case {
    const char* what;
    int bus, pair;
    bool on_air;
    int led, colour;
  };
  const Case cases[] = {
      {"key-1 row, key 1 fill", 7, 34, false, 1 + 2, 2},
      {"key-2 row, key 5 fill", 16, 35, true, 9 + 3, 9},
  };
  for (const Case& c : cases) {
    const size_t from = Locked([&] {
      pk_->SetCrosspoint(1, 1, c.bus, c.pair, false, c.on_air);
      return ctl_[0]->rx().devices.size();
    });
    ASSERT_TRUE(Until([&] { return !lit(c.led, from).empty(); }, kReactMs)) << c.what << "\n" << Describe();
    Locked([&] { EXPECT_EQ(c.colour, lit(c.led, from)[0].color) << c.what; });
  }
}

// Press -> packet -> status -> lamp on the real rows: while the switcher
// holds its status back, the pressed button stays as it was although its
// crosspoint write has arrived; the lamp changes only after the status.
TEST_F(E2eXpt, Road1And2PressLightsTheButtonOnlyAfterTheStatus) {
  StartReal({"KESMUND_E2E_STATUS_FIELDS=1"});
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  auto lit_records = [&](int number, size_t from) {  // mu_ held
    std::vector<pnlsim::DeviceRec> out;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == 0 && d[i].kind == kLed && d[i].number == number && d[i].lamp == 2) out.push_back(d[i]);
    return out;
  };
  // The status of ME1's A bus naming pair 37 (bit 14: on air, whichever).
  const auto report = [](const std::vector<uint8_t>& p) {
    return p.size() == 10 && std::equal(p.begin(), p.begin() + 8, kXpt37.begin()) && (p[8] & ~0x40) == 0 &&
           p[9] == 37;
  };
  const Road2Mark mark = MarkRoad2(report, kARow5);
  // The switcher holds its answers until the test has looked (its frames
  // go on empty, so the link stays up however long the press takes).
  // The press's status goes behind what the switcher holds now: the rig
  // notes the field once at least one more packet has left (never later
  // than the status).
  const size_t from = Locked([&] {
    swr_->HoldAnswers(1, 1, true);
    MarkQueuedAnswers(1);
    return ctl_[0]->rx().devices.size();
  });
  const size_t before = Locked([&] { return Count(kXpt37); });
  Press(0, kARow5, kSwitchState);
  ASSERT_TRUE(Until([&] { return Count(kXpt37) > before; }, kReactMs)) << Describe();
  // The write has been taken and its status queued behind the silence.
  Fields(4);
  Locked([&] {
    EXPECT_TRUE(lit_records(kARow5, from).empty()) << "lit before the switcher's status";
    swr_->HoldAnswers(1, 1, false);
  });
  ASSERT_TRUE(Until([&] { return answer_sent_ticks_ >= 0; }, kReactMs)) << Describe();
  const int sent = Locked([&] { return answer_sent_ticks_; });
  ASSERT_TRUE(Until([&] { return !lit_records(kARow5, from).empty(); }, kReactMs)) << Describe();
  Press(0, kARow5, 0);
  ExpectLitSoonAfterStatus("press_status_lamp", report, kARow5, mark);
  Locked([&] {
    const pnlsim::DeviceRec r = lit_records(kARow5, from)[0];
    EXPECT_GE(r.ticks_before, sent);
    RecordProperty("press_status_ticks", r.ticks_before - sent);
    // The switcher keeps the bus's on-air flag through a written crosspoint.
    EXPECT_EQ(pk_->Status(1).Crosspoint(1, 0).on_air ? 9 : 2, r.color);
    EXPECT_EQ(37, pk_->Status(1).Crosspoint(1, 0).pair);
  });
}

// The road of a lever: the transition module's lever (unit 1; line 0
// carries ME1) reaches the switcher as urgent position writes of ME1's
// main lever, each with its read request, each write handed over in the
// pass of "Panel Main V" that took the lever's move (on the panel's own
// clock, as in road 1).  The lever starts not synchronised (direction 0);
// its ends of travel send the direction writes and, two fields later, the
// read of both halves; the switcher answers the reads from its lever
// state.
TEST_F(E2e, LeverTravelReachesTheSwitcherAsUrgentCommands) {
  Start({"KESMUND_E2E_SEND_FIELDS=1"});
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  using Ev = SwrPackets::LeverEvent;
  auto events = [&](uint8_t command) {  // mu_ held
    std::vector<Ev> out;
    for (const Ev& e : pk_->LeverEvents(1))
      if (e.command == command && e.me == 1 && e.function == 0) out.push_back(e);
    return out;
  };
  struct Step {
    uint16_t lever, sent;
    int direction;  // direction written at this position, 0 none
  };
  const Step travel[] = {{1000, 1000, 0}, {20000, 20000, 0}, {65535, 0, 2}, {40000, 25535, 0}, {0, 65535, 1}};
  for (const Step& st : travel) {
    const size_t before = Locked([&] { return events(SwrPackets::kLeverWrite).size(); });
    // The input event log names the lever's position in hex.
    char input[48];
    snprintf(input, sizeof input, "Trans,Fader    ,Fader       , M=%04x", st.lever);
    const size_t taken = PanelTakes(input);
    Locked([&] { EXPECT_TRUE(ctl_[0]->MoveLever(1, st.lever)); });
    ASSERT_TRUE(Until([&] { return events(SwrPackets::kLeverWrite).size() > before; }, kReactMs))
        << "lever at " << st.lever << "\n" << Describe();
    const std::vector<uint8_t> wire = {0x0A, 0x00, 0x07, 0x01, 0xA8, 0x00, 0x01, 0x00, uint8_t(st.sent >> 8),
                                       uint8_t(st.sent & 0xFF)};
    Locked([&] {
      const Ev e = events(SwrPackets::kLeverWrite)[before];
      EXPECT_EQ(st.sent, e.value) << "lever at " << st.lever;
      EXPECT_EQ(1, e.selector);
      EXPECT_TRUE(e.urgent);
      EXPECT_FALSE(Find(AtSwitcher(), wire).empty()) << "lever at " << st.lever;
    });
    ExpectSentSoonAfterTaken("lever_fields_" + std::to_string(st.lever), input, taken, "urgent",
                             [&](const PanelSend& s) { return s.target == 1 && s.bytes == wire; });
  }
  // Every read has come, the late ones of both ends too.  (The link
  // start's reads of the same item go in normal frames, not urgent ones.)
  auto reads = [&](int selector) {  // mu_ held
    int n = 0;
    for (const Ev& e : events(SwrPackets::kLeverRead)) n += e.urgent && e.selector == selector;
    return n;
  };
  EXPECT_TRUE(Until([&] { return reads(1) >= 5 && reads(3) >= 2; }, kReactMs)) << Describe();
  Fields(2);
  Locked([&] {
    EXPECT_EQ(5u, events(SwrPackets::kLeverWrite).size());
    std::vector<int> dirs;
    for (const Ev& e : events(SwrPackets::kLeverDirection)) {
      dirs.push_back(e.value);
      EXPECT_TRUE(e.urgent);
    }
    EXPECT_EQ((std::vector<int>{2, 1}), dirs);
    for (const Ev& e : events(SwrPackets::kLeverRead)) {
      if (e.urgent) {
        EXPECT_GE(e.value, 0) << "a read not answered from the lever state";
      }
    }
    EXPECT_EQ(5, reads(1));
    EXPECT_EQ(2, reads(3));
    EXPECT_EQ(65535, pk_->LeverPosition(1, 1, 0, 0));
    EXPECT_EQ(1, pk_->LeverDirection(1, 1, 0, 0));
    for (const SwrPackets::Anomaly& a : pk_->Anomalies())
      EXPECT_FALSE(a.bytes.size() > 4 && a.bytes[3] <= 5 && (a.bytes[4] == 0xA8 || a.bytes[4] == 0x28 || a.bytes[4] == 0x94))
          << a.reason;
  });
}

// The road of the next transition: on the transition module (unit 1;
// line 0 carries ME1) the key 1 button, then the key 3 button while key 1
// is held, reach the switcher as two next-transition commands of ME1:
// {key 1}, then both keys together; after both are released a lone key 2
// press is {key 2} (another button, as a second press of key 3 could be
// a double click).  On the wire byte B carries key 1 in bit 0 (the panel
// keeps it in bit 7): 0x01, 0x05, 0x02.  The commands go through the
// macro engine's recorder and executor.
TEST_F(E2e, NextTransitionKeysHeldTogetherReachTheSwitcherCombined) {
  Start();
  auto next = [](uint8_t b) { return std::vector<uint8_t>{0x0A, 0x00, 0x07, 0x01, 0x90, 0x00, 0x01, 0x00, b, 0x00}; };
  // Every next-transition command of ME1 the switcher took, as its byte B.
  auto seen = [&] {
    const std::vector<uint8_t> head = {0x0A, 0x00, 0x07, 0x01, 0x90, 0x00, 0x01, 0x00};
    return Locked([&] {
      std::string s = "next transitions at the switcher (byte B):";
      char b[8];
      for (size_t at : Find(AtSwitcher(), head))
        if (at + head.size() < AtSwitcher().size()) {
          snprintf(b, sizeof b, " %02X", AtSwitcher()[at + head.size()]);
          s += b;
        }
      return s + "\n";
    });
  };
  constexpr int kKey1 = 2, kKey2 = 3, kKey3 = 4;  // switches 2..4: buttons 0x01..0x03, keys 1..3 by the factory assignment
  Press(1, kKey1, kSwitchState);
  ASSERT_TRUE(Until([&] { return Count(next(0x01)) == 1; }, kReactMs)) << seen() << Describe();
  Press(1, kKey3, kSwitchState);
  ASSERT_TRUE(Until([&] { return Count(next(0x05)) == 1; }, kReactMs)) << seen() << Describe();
  // Both releases are taken before KEY2 goes down: the panel's scan
  // reports one field's changes in switch order, so a KEY2 press that met
  // KEY3's release in one scan would come first, with KEY3 still held.
  ASSERT_NO_FATAL_FAILURE(SendEdge("NEXT_KEY3", 1, kLed, kKey3, false, kKey3));
  ASSERT_NO_FATAL_FAILURE(SendEdge("NEXT_KEY1", 1, kLed, kKey1, false, kKey1));
  Press(1, kKey2, kSwitchState);
  ASSERT_TRUE(Until([&] { return Count(next(0x02)) == 1; }, kReactMs)) << seen() << Describe();
  ASSERT_NO_FATAL_FAILURE(SendEdge("NEXT_KEY2", 1, kLed, kKey2, false, kKey2));
  Fields(2);
  Locked([&] {
    const std::vector<size_t> a = Find(AtSwitcher(), next(0x01)), b = Find(AtSwitcher(), next(0x05)),
                              c = Find(AtSwitcher(), next(0x02));
    ASSERT_EQ(1u, a.size());
    ASSERT_EQ(1u, b.size());
    ASSERT_EQ(1u, c.size());
    EXPECT_LT(a[0], b[0]);
    EXPECT_LT(b[0], c[0]);
  });
}

TEST_F(E2e, SelfDiagnosisReportsBecomeStatusFilesUntilTheLineDrops) {
  Start({}, false);
  // Group 0 (no group id for the panel here), unit 1, line 0.
  const std::string file = dir_.path() + "/var/tmp/status2/PNL000100";
  Locked([&] { EXPECT_TRUE(ctl_[0]->SendSelfdiag({1, 1, 1, 0x41, 10, 1, 2, 3})); });
  ASSERT_TRUE(Until([&] { return testutil::FileExists(file); }, kReactMs));
  EXPECT_EQ("Power:PoE:Low\nPower:DC:Enabled\nAttachment:DC:Exist\nBoot:Type:Normal-SD\nNetwork:Ip:10.1.2.3\n",
            testutil::ReadFile(file));
  // A short report and one naming line 16 change nothing; a data request
  // sent after them on the same connection is answered.
  const size_t base = Locked([&] {
    EXPECT_TRUE(ctl_[0]->SendSelfdiag({2, 1, 1, 0x41, 10, 1, 2}));
    EXPECT_TRUE(ctl_[0]->SendCommand(0x8031, {16, 2, 1, 1, 0x41, 10, 1, 2, 3}));
    EXPECT_TRUE(ctl_[0]->SendDataRequest({0}));
    return ctl_[0]->rx().devices.size();
  });
  ASSERT_TRUE(Until([&] { return ctl_[0]->rx().devices.size() > base; }, kReactMs)) << Describe();
  EXPECT_EQ("Power:PoE:Low", testutil::Lines(testutil::ReadFile(file))[0]);
  EXPECT_FALSE(testutil::FileExists(dir_.path() + "/var/tmp/status2/PNL000116"));
  // The line's connection drops: its file goes.
  Locked([&] { ctl_[0]->Close(); });
  ASSERT_TRUE(proc_->WaitLog(1, "Illegal size data arrived", 2000));
  ASSERT_TRUE(Until([&] { return !testutil::FileExists(file); }, kReactMs));
}

TEST_F(E2e, RobustnessBadFramesDisconnectsAndReconfiguration) {
  Start();
  // A second controller on line 1; line 0's bad frame drops line 0 only.
  const size_t second = AddLine(1, {pnlsim::KY101, 255, 255, 255, 255, 255, 255, 255});
  Locked([&] { EXPECT_TRUE(ctl_[0]->SendBadEtx()); });
  ASSERT_TRUE(Until([&] { return ctl_[0]->ClosedByPeer(); }, kReactMs));
  Fields(5, second);

  // The switcher link drops: the field tick goes on.
  Locked([&] {
    swr_->CloseOwn(1, 1);
    swr_->CloseAccepted(1, 1);
    swr_->GoSilent(1, 1, 90);
  });
  Fields(10, second);
  EXPECT_TRUE(proc_->Alive());
}

TEST_F(E2e, ConfigurationWritesUnderLoadLoseNoPress) {
  Start({}, true, kBoardsKeyTrans);
  // Presses interleaved with configuration writes that add and remove a
  // second key transition module, each a rebuild of the block model on
  // "PMP Rx" while the press waits on the panel queue or is being
  // dispatched: every press on the first key transition module (its
  // fixture tree sends the device number) arrives once.
  std::vector<uint8_t> with_second = kBoardsKeyTrans;
  with_second[4] = pnlsim::KY112;
  auto numbers = [&] {  // device numbers of the fixture packets so far (mu_ held)
    std::vector<int> out;
    const std::vector<uint8_t>& rx = AtSwitcher();
    for (size_t at : Find(rx, kKeyTransPacket))
      if (at + kKeyTransPacket.size() < rx.size()) out.push_back(rx[at + kKeyTransPacket.size()]);
    return out;
  };
  for (int i = 0; i < 6; ++i) {
    const int button = 1 + i;
    const size_t before = Locked([&] { return numbers().size(); });
    Press(3, button, kSwitchState);
    Fields(1);
    Locked([&] { EXPECT_TRUE(ctl_[0]->SendConfig(i % 2 ? kBoardsKeyTrans : with_second)); });
    // Held until its packet arrives (or long enough that it never will).
    Until([&] { return numbers().size() > before; }, 5000);
    Press(3, button, 0);
    Fields(1);
  }
  // A last press after them all must arrive.
  Hold(3, 7, kKeyTransPacket);
  Fields(6);
  Locked([&] {
    std::vector<int> n = numbers();
    EXPECT_EQ(7u, n.size()) << ::testing::PrintToString(n);
    std::sort(n.begin(), n.end());
    EXPECT_EQ(n.end(), std::adjacent_find(n.begin(), n.end())) << "a press arrived twice";
  });
  EXPECT_TRUE(proc_->Alive());
}

}  // namespace


// A configuration write rebuilds the block model: the crosspoint rows of
// the reconfigured panel go on switching, whether the write adds a module
// or takes one away.
TEST_F(E2eXpt, ARowPressesReachTheSwitcherAfterAConfigurationChange) {
  StartReal();
  Click(1);
  const std::vector<uint8_t> no_menu = {pnlsim::KY103, pnlsim::KY106, 255, 255, 255, 255, 255, 255};
  const std::vector<std::vector<uint8_t>> configs = {kBoardsKeyTrans, no_menu, kBoards};
  for (size_t i = 0; i < configs.size(); ++i) {
    Locked([&] { EXPECT_TRUE(ctl_[0]->SendConfig(configs[i])); });
    Fields(10);
    Click(int(2 + i));
  }
}

TEST_F(E2eXpt, ARowPushHoldsTheBusAndSelectsReleaseLetsGo) {
  StartReal();
  Press(0, kARow5, kSwitchState);
  ASSERT_TRUE(Until([&] { return Count(kXpt37) == 1 && Count(kHoldOn) == 1; }, kReactMs)) << Describe();
  Press(0, kARow5, 0);
  ASSERT_TRUE(Until([&] { return Count(kHoldOff) == 1; }, kReactMs)) << Describe();
  // The neighbour selects its own source; the release sent no crosspoint.
  Press(0, kARow5 + 1, kSwitchState);
  ASSERT_TRUE(Until([&] { return Count(kXpt38) == 1; }, kReactMs)) << Describe();
  Press(0, kARow5 + 1, 0);
  Locked([&] { EXPECT_EQ(1u, Count(kXpt37)); });
}

TEST_F(E2eXpt, BothProgramsLineSelectsOnBothBuses) {
  StartReal({"KESMUND_E2E_BOTH_PROGRAMS_ME=1"});
  SetupWrite(0x1056, {1, 2});  // line 0 drives both programs of ME1
  const std::vector<uint8_t> xpt_a2 = {0x0A, 0x00, 0x07, 0x01, 0x80, 0x00, 0x01, 0x02, 0x00, 0x25};
  const std::vector<uint8_t> hold_a2 = {0x0A, 0x00, 0x05, 0xA1, 0xB7, 0x01, 0x02, 0x01};
  Press(0, kARow5, kSwitchState);
  ASSERT_TRUE(Until([&] { return Count(kXpt37) == 1 && Count(xpt_a2) == 1 && Count(hold_a2) == 1; }, kReactMs))
      << Describe();
  Locked([&] {
    const auto a = Find(AtSwitcher(), kXpt37), a2 = Find(AtSwitcher(), xpt_a2);
    EXPECT_LT(a[0], a2[0]);
    EXPECT_EQ(1u, Count(kHoldOn));
  });
  Press(0, kARow5, 0);
}

TEST_F(E2eXpt, AnInhibitedButtonHoldsButSelectsNothing) {
  // The 12-button row module with its crosspoint pad (LCD buttons 1..15,
  // pad buttons 0..14); pad button 0 of ME1's first page is INHIBIT SET.
  // Each step waits until the panel has taken the key before the next.
  constexpr int kLcd = 6;
  StartReal({}, {pnlsim::KY104, pnlsim::KY106, pnlsim::KY101, 255, 255, 255, 255, 255});
  SetupWrite(0x1092, {0x01, 0, 0, 0x00, 0x81});
  // A record of device (kind, number) of unit 0 from index `from` that
  // `match` accepts (mu_ held).
  auto seen = [&](size_t from, int kind, int number, auto match) {
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == 0 && d[i].kind == kind && d[i].number == number && match(d[i])) return true;
    return false;
  };
  auto devices = [&] { return Locked([&] { return ctl_[0]->rx().devices.size(); }); };
  // INHIBIT SET held: its LCD button shows the set state (colour 1).
  auto inhibit_set = [&](int state, int colour) {
    const size_t from = devices();
    Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLcd, 1, state, 90)); });
    ASSERT_TRUE(Until([&] { return seen(from, kLcd, 1, [&](const pnlsim::DeviceRec& r) { return r.color == colour; }); },
                      kReactMs))
        << "INHIBIT SET " << (state ? "held" : "released") << "\n" << Describe();
  };
  inhibit_set(kSwitchState, 1);
  // Marked while INHIBIT SET is held: the button blinks amber.
  const size_t marked = devices();
  Press(0, kARow5, kSwitchState);
  ASSERT_TRUE(Until([&] {
    return seen(marked, kLed, kARow5, [](const pnlsim::DeviceRec& r) { return r.lamp == 3 && r.color == 2; });
  }, kReactMs)) << Describe();
  Press(0, kARow5, 0);
  Taken("LED Btn  ,Row-3(05)   , Release", 1);
  inhibit_set(0, 2);
  Locked([&] { EXPECT_EQ(0u, Count(kHoldOn)); });
  // The marked button holds and lets go of the bus; its neighbour selects.
  Press(0, kARow5, kSwitchState);
  ASSERT_TRUE(Until([&] { return Count(kHoldOn) == 1; }, kReactMs)) << Describe();
  Press(0, kARow5, 0);
  ASSERT_TRUE(Until([&] { return Count(kHoldOff) == 1; }, kReactMs)) << Describe();
  Press(0, kARow5 + 1, kSwitchState);
  ASSERT_TRUE(Until([&] { return Count(kXpt38) == 1; }, kReactMs)) << Describe();
  Press(0, kARow5 + 1, 0);
  Locked([&] { EXPECT_EQ(0u, Count(kXpt37)); });
}

TEST_F(E2eXpt, WipeSnapshotPadCommandsReachTheSwitcherInWireOrder) {
  // ME1's Vuroz Ode on unit 3 of line 0 with its factory assignment: mode
  // key 2 is WIPE SS, 3 DME WIPE SS, 8 UNDO.
  constexpr int kPad = 3, kWipeSs = 2, kDmeWipeSs = 3, kUndo = 8;
  StartReal({}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY105, 255, 255, 255, 255});
  // A key held and released; the next key waits until the panel has
  // taken this one (the pad's lamps are not drawn here: the sign is the
  // panel's input log and the pass after it).
  std::map<std::string, size_t> taps;
  auto tap = [&](int number, const char* label) {
    char event[64];
    Press(kPad, number, kSwitchState);
    snprintf(event, sizeof event, "Flex ,LED Btn  ,%-12s, Push", label);
    Taken(event, ++taps[event]);
    Press(kPad, number, 0);
    snprintf(event, sizeof event, "Flex ,LED Btn  ,%-12s, Release", label);
    Taken(event, ++taps[event]);
  };
  // Mode key held and released: the mode's recall state, where UNDO undoes
  // register 1 of ME1's main half (program flag 0x40 bit-reversed, the
  // count big-endian).
  tap(kWipeSs, "WIPE");
  tap(kUndo, "UNDO");
  const std::vector<uint8_t> wipe_undo = {0x0A, 0x00, 0x07, 0xA2, 0xD2, 0x02, 0x02, 0x00, 0x24, 0x01};
  ASSERT_TRUE(Until([&] { return Count(wipe_undo) == 1; }, kReactMs)) << Describe();
  tap(kDmeWipeSs, "DME");
  tap(kUndo, "UNDO");
  const std::vector<uint8_t> dme_undo = {0x0A, 0x00, 0x07, 0xA2, 0xD2, 0x02, 0x02, 0x00, 0x25, 0x01};
  ASSERT_TRUE(Until([&] { return Count(dme_undo) == 1; }, kReactMs)) << Describe();
  Locked([&] { EXPECT_EQ(1u, Count(wipe_undo)); });
}

// After a wipe snapshot UNDO the pad's UNDO lamp flashes amber once on
// the next pass of the WIPE SS page and then goes back to unlit, while
// the WIPE SS mode lamp stays lit amber.
TEST_F(E2eXpt, WipeSnapshotUndoFlashesTheUndoLampOnce) {
  constexpr int kPad = 3, kWipeSs = 2, kUndo = 8;
  StartReal({}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY105, 255, 255, 255, 255});
  std::map<std::string, size_t> taps;
  auto tap = [&](int number, const char* label) {
    char event[64];
    Press(kPad, number, kSwitchState);
    snprintf(event, sizeof event, "Flex ,LED Btn  ,%-12s, Push", label);
    Taken(event, ++taps[event]);
    Press(kPad, number, 0);
    snprintf(event, sizeof event, "Flex ,LED Btn  ,%-12s, Release", label);
    Taken(event, ++taps[event]);
  };
  // Lamp records of pad LED `number` from index `from` (mu_ held).
  auto lamps = [&](int number, size_t from) {
    std::vector<std::pair<int, int>> out;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == kPad && d[i].kind == kLed && d[i].number == number) out.emplace_back(d[i].lamp, d[i].color);
    return out;
  };
  // A record of `want` among them (mu_ held).
  auto has = [&](int number, size_t from, std::pair<int, int> want) {
    for (const auto& l : lamps(number, from))
      if (l == want) return true;
    return false;
  };
  tap(kWipeSs, "WIPE");
  ASSERT_TRUE(Until([&] { return has(kWipeSs, 0, {2, 2}); }, kReactMs)) << Describe();
  const size_t from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  tap(kUndo, "UNDO");
  ASSERT_TRUE(Until([&] { return has(kUndo, from, {4, 2}); }, kReactMs)) << Describe();
  // Back to unlit on the pass after, and no second flash.
  ASSERT_TRUE(Until([&] {
    const auto l = lamps(kUndo, from);
    return !l.empty() && l.back().first != 4 && l.back().second == 1;
  }, kReactMs)) << Describe();
  Fields(8);
  Locked([&] {
    int flashes = 0;
    for (const auto& l : lamps(kUndo, from)) flashes += l == std::make_pair(4, 2);
    EXPECT_EQ(1, flashes);
    EXPECT_TRUE(lamps(kWipeSs, from).empty()) << "the mode lamp stays as it was";
  });
}

// After a link start the panel reads the switcher's key snapshots (one
// request a field: 48 current registers, 192 labels, 48 lock and 48 empty
// maps), then its wipe snapshots, up to the values of ME1's registers; on
// ME1's pad in WIPE SS mode a register the switcher holds then shows its
// pattern's bitmap look (level 2, colours 2 and 9 while not current), a
// register it does not hold the empty number.
TEST_F(E2eXpt, LinkStartReadsTheSwitchersKeyAndWipeSnapshots) {
  constexpr int kPad = 3, kWipeSs = 2, kLcd = 6;
  constexpr int kRegion = 2;  // ME1's main half
  // The LCD buttons are the keypad: physical 10, 11, 12 the digits 1, 2,
  // 3, physical 7, 8, 9 the digits 4, 5, 6.
  constexpr int kDigit3 = 12, kDigit4 = 7;
  StartReal({}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY105, 255, 255, 255, 255});
  Locked([&] {
    pk_ = std::make_unique<SwrPackets>(*swr_);
    SwrSubSnapshot::Register r;
    r.filled = true;
    r.value = 0x0123;  // pattern 123
    pk_->SubSnapshot().SetRegister(1, SwrSubSnapshot::kWipeType, kRegion, 3, r);
  });
  auto asked = [&](int reg) {
    for (const SwrSubSnapshot::Request& q : pk_->SubSnapshot().Requests(1))
      if (q.ask == SwrSubSnapshot::Ask::Values && q.type == SwrSubSnapshot::kWipeType && q.region == kRegion &&
          q.reg == reg)
        return true;
    return false;
  };
  // The key snapshots are read first, one request a field.
  ASSERT_TRUE(UntilWhileMoving([&] { return asked(4); }, 10000)) << "the wipe value walk never reached ME1\n"
                                                                  << Describe();
  Fields(4);
  EXPECT_EQ(48u, pk_->SubSnapshot().Count(SwrSubSnapshot::Kind::Key, SwrSubSnapshot::Ask::Current, 1));
  EXPECT_EQ(192u, pk_->SubSnapshot().Count(SwrSubSnapshot::Kind::Key, SwrSubSnapshot::Ask::Label, 1));
  EXPECT_EQ(48u, pk_->SubSnapshot().Count(SwrSubSnapshot::Kind::Key, SwrSubSnapshot::Ask::LockMap, 1));
  EXPECT_EQ(48u, pk_->SubSnapshot().Count(SwrSubSnapshot::Kind::Key, SwrSubSnapshot::Ask::EmptyMap, 1));
  std::map<std::string, size_t> taps;
  auto tap = [&](int number, const char* label) {
    char event[64];
    Press(kPad, number, kSwitchState);
    snprintf(event, sizeof event, "Flex ,LED Btn  ,%-12s, Push", label);
    Taken(event, ++taps[event]);
    Press(kPad, number, 0);
    snprintf(event, sizeof event, "Flex ,LED Btn  ,%-12s, Release", label);
    Taken(event, ++taps[event]);
  };
  const size_t from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  tap(kWipeSs, "WIPE");
  // The last look of a digit LCD since the mode key (mu_ held).
  auto look = [&](int number) {
    std::tuple<int, int, int> out{-1, -1, -1};
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == kPad && d[i].kind == kLcd && d[i].number == number) out = {d[i].lamp, d[i].color, d[i].color2};
    return out;
  };
  const std::tuple<int, int, int> filled{2, 2, 9};
  ASSERT_TRUE(Until([&] { return look(kDigit3) == filled && std::get<0>(look(kDigit4)) >= 0; }, 30000))
      << "the pad's LCDs: " << Locked([&] {
           std::string out;
           for (int n = 0; n < 16; ++n) {
             const auto l = look(n);
             out.append(" ") += std::to_string(n) + ":" + std::to_string(std::get<0>(l)) + "/" +
                    std::to_string(std::get<1>(l)) + "/" + std::to_string(std::get<2>(l));
           }
           return out;
         }) << "\n" << Describe();
  Locked([&] { EXPECT_NE(filled, look(kDigit4)) << "register 4 is empty at the switcher"; });
}

// In simultaneous mode 2 with both switcher units linked, a key snapshot
// recall on ME1's pad (KEY mode, key 1 selected, register 1, which unit 1
// reports filled at the link start) reaches both units as the attribute
// and recall packets of ME1's region 2, key code 18, register 1, each once
// and in one panel field.
TEST_F(E2eXpt, KeySnapshotRecallReachesBothSwitcherUnitsInOneFieldInSimulTwo) {
  status_stamps_ = true;  // the map answers' wait counts the panel's receive stamps
  constexpr int kKeyMode = 1, kLcd = 6;
  // The LCD buttons in KEY mode: physical 1 (BA) selects key 1, physical
  // 3 (BC) is register 1.
  constexpr int kKey1 = 1, kRegister1 = 3;
  constexpr int kRegion = 2, kKeyCode = 18;
  ASSERT_EQ("", testutil::FirstStartWithBothSwitcherUnits(
                    dir_.path(), {"-d", "fakevd"},
                    {"KESMUND_KEY_BASE=" + std::to_string(key_base_),
                     "KESMUND_PORT_OFFSET=" + std::to_string(port_offset_)}));
  units_ = {1, 2};
  StartReal({"KESMUND_E2E_SEND_FIELDS=1"},
            {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY105, 255, 255, 255, 255});
  Locked([&] {
    pk_ = std::make_unique<SwrPackets>(*swr_);
    SwrSubSnapshot::Register r;
    r.filled = true;
    pk_->SubSnapshot().SetRegister(1, kKeyCode, kRegion, 1, r);
  });
  SetupWrite(0x0007, {2});  // simultaneous mode 2 (item 0x8007)
  if (HasFatalFailure()) return;
  // The key walk has read unit 1's empty maps and the panel has taken
  // their answers in.
  ASSERT_TRUE(UntilWhileMoving(
      [&] { return pk_->SubSnapshot().Count(SwrSubSnapshot::Kind::Key, SwrSubSnapshot::Ask::EmptyMap, 1) >= 48; },
      10000))
      << Describe();
  ASSERT_TRUE(QueuedAnswersTaken()) << "the panel never took in the map answers\n" << Describe();

  // The packets on the wire: the count most significant byte first, the
  // 40 flag bit-reversed (02).  The attribute's last byte (the key's
  // attribute of the initial status) is not compared.
  const std::vector<uint8_t> attribute_head = {0x0A, 0x00, 0x09, 0xA2, 0xD4, 0x00, 0x01, 0x02, kRegion, 0x00, kKeyCode};
  const std::vector<uint8_t> recall = {0x0A, 0x00, 0x07, 0xA2, 0xD1, 0x02, kRegion, 0x00, kKeyCode, 0x01};
  auto arrivals = [&](int unit, const std::vector<uint8_t>& head) {
    std::vector<SwrPackets::Packet> out;
    for (const SwrPackets::Packet& p : pk_->Packets())
      if (p.unit == unit && p.bytes.size() >= head.size() && std::equal(head.begin(), head.end(), p.bytes.begin()))
        out.push_back(p);
    return out;
  };
  FlexTap(kLed, kKeyMode, 60 + kKeyMode);
  FlexTap(kLcd, kKey1, 40 + kKey1);
  Locked([&] { EXPECT_TRUE(arrivals(1, recall).empty()) << "nothing before the register key"; });
  // The key snapshot packets (A2 D1, A2 D4) each unit took, for a failure.
  auto taken = [&] {
    return Locked([&] {
      std::string out;
      for (const SwrPackets::Packet& p : pk_->Packets())
        if (p.bytes.size() > 4 && p.bytes[3] == 0xA2 && (p.bytes[4] == 0xD1 || p.bytes[4] == 0xD4)) {
          out += "unit " + std::to_string(p.unit) + ":";
          char hex[4];
          for (uint8_t b : p.bytes) snprintf(hex, sizeof hex, " %02X", b), out += hex;
          out += "\n";
        }
      for (const SwrPackets::Anomaly& a : pk_->Anomalies()) out += SwrPackets_Describe(a) + "\n";
      return out;
    });
  };
  // One panel field, by the panel's own clock: the synchronizer handed
  // the attribute and the recall over as one share for each unit, the two
  // shares in one try (the field it began in stamps both).
  // The shares are as the panel keeps them (the count least significant
  // byte first, the 40 flag as it is): the packets from the A2 on are
  // matched, the flag at `flag` left out.
  auto has = [](const PanelSend& s, const std::vector<uint8_t>& packet, size_t flag) {
    const std::vector<uint8_t> head(packet.begin() + 3, packet.begin() + long(flag));
    const std::vector<uint8_t> tail(packet.begin() + long(flag) + 1, packet.end());
    for (size_t i = 0; i + head.size() + 1 + tail.size() <= s.bytes.size(); ++i)
      if (std::equal(head.begin(), head.end(), s.bytes.begin() + long(i)) &&
          std::equal(tail.begin(), tail.end(), s.bytes.begin() + long(i + head.size() + 1)))
        return true;
    return false;
  };
  // A block of commands stored on another thread is waited for 4 fields;
  // one held longer (a starved panel) is exchanged split, with a warning
  // line.  A recall split that way says nothing of the one-field hand-over,
  // so the register is recalled again; a split without the line fails.
  auto outstayed = [&] {
    size_t n = 0;
    for (const std::string& l : testutil::Lines(proc_->Log(1)))
      n += l.find("TL_CmdSynchronizer: block open") != std::string::npos;
    return n;
  };
  for (size_t recalls = 1;; ++recalls) {
    SCOPED_TRACE("recall " + std::to_string(recalls));
    const size_t outstayed_before = outstayed();
    FlexTap(kLcd, kRegister1, 40 + kRegister1);
    ASSERT_TRUE(Until([&] { return arrivals(1, recall).size() >= recalls && arrivals(2, recall).size() >= recalls; },
                      30000))
        << taken() << Describe();
    Fields(4);
    Locked([&] {
      for (int unit : {1, 2}) {
        ASSERT_EQ(recalls, arrivals(unit, attribute_head).size()) << unit;
        ASSERT_EQ(recalls, arrivals(unit, recall).size()) << unit;
      }
    });
    if (HasFatalFailure()) return;
    std::vector<PanelSend> shares = PanelSends("sync", [&](const PanelSend& s) { return has(s, recall, 5); });
    ASSERT_EQ(2 * recalls, shares.size())
        << DescribeSends(PanelSends("sync", [](const PanelSend&) { return true; })) << taken();
    shares.erase(shares.begin(), shares.end() - 2);
    const bool whole = has(shares[0], attribute_head, 7) && has(shares[1], attribute_head, 7) &&
                       shares[0].field == shares[1].field;
    if (!whole && recalls < 3 && outstayed() > outstayed_before) continue;
    EXPECT_EQ(std::set<int>({1, 2}), std::set<int>({shares[0].target, shares[1].target}));
    for (const PanelSend& s : shares) EXPECT_TRUE(has(s, attribute_head, 7)) << "the attribute goes with the recall";
    EXPECT_EQ(shares[0].field, shares[1].field);
    break;
  }
}

// ---- the Vuroz Ode of the ME1 line --------------------------------------------------------
// With the Vuroz Ode module on unit 3 of the ME1 line, its LED buttons
// carry the factory functions: switch 4 SNAPSHOT, switches 11 to 13 the
// direct banks 0 to 2.  A bank key reaches the menu as the bank message
// (code 0x8011 in the stream's order: kind, position of ME1's main half,
// bank); a bank the menu sets is read back from the pad.
TEST_F(E2eXpt, VurozOdeBankKeyReportsTheBankToTheMenu) {
  constexpr int kSnapshot = 4, kBank2 = 13;
  StartReal({}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY105, 255, 255, 255, 255});
  auto bank_message = [](const menusim::MenuReceived& rx, std::vector<uint8_t>* params) {
    menusim::GenMsg m;
    for (const menusim::Record& r : rx.records)
      if (menusim::DecodeGenMsg(r, &m) && m.sub_type == 11 && m.code == 0x0011 && m.write) {
        *params = m.params;
        return true;
      }
    return false;
  };
  FlexTap(kLed, kSnapshot, 60 + kSnapshot);
  FlexTap(kLed, kBank2, 60 + kBank2);
  std::vector<uint8_t> params;
  ASSERT_TRUE(menu_->WaitFor([&](const menusim::MenuReceived& rx) { return bank_message(rx, &params); }, 20000))
      << Describe();
  EXPECT_EQ((std::vector<uint8_t>{0, 1, 2}), params);
  // The menu sets the pad's bank; the answer to the write and to a read
  // that follows carry it (a read is answered only when a pad holds it).
  ASSERT_TRUE(menu_->SendGenMsg(11, 0x0011, true, {0, 1, 5}));
  ASSERT_TRUE(menu_->WaitFields(1));
  ASSERT_TRUE(menu_->SendGenMsg(11, 0x0011, false, {0, 1}));
  ASSERT_TRUE(menu_->WaitFor(
      [](const menusim::MenuReceived& rx) {
        menusim::GenMsg m;
        int answers = 0;
        for (const menusim::Record& r : rx.records)
          answers += menusim::DecodeGenMsg(r, &m) && m.sub_type == 11 && m.code == 0x0011 &&
                     m.params == std::vector<uint8_t>{0, 1, 5};
        return answers == 2;
      },
      20000))
      << Describe();
}

// The menu reads the trackball's DME transform status (0x0008) and gets
// that of the start-up values: LOCAL green on the source side (0xC2), the
// SIZE group (2), no axis (0).
TEST_F(E2eXpt, TrackballTransformStatusOfTheStartUpValuesReachesTheMenu) {
  StartReal();
  ASSERT_TRUE(menu_->SendGenMsg(11, 0x0008, false, {0}));
  auto status = [](const menusim::MenuReceived& rx, std::vector<uint8_t>* params) {
    menusim::GenMsg m;
    for (const menusim::Record& r : rx.records)
      if (menusim::DecodeGenMsg(r, &m) && m.sub_type == 11 && m.code == 0x0008 && m.write) {
        *params = m.params;
        return true;
      }
    return false;
  };
  std::vector<uint8_t> params;
  ASSERT_TRUE(menu_->WaitFor([&](const menusim::MenuReceived& rx) { return status(rx, &params); }, 20000))
      << Describe();
  EXPECT_EQ((std::vector<uint8_t>{0, 0xC2, 2, 0}), params);
}

// A menu knob assigned by the menu (DEV_ASGN, knob 1: the key clip of
// ME1's key 1 on switcher 1) and turned on the menu module (unit 2, knob
// 1) reaches the switcher as the relative write of the clip, urgent, and
// then as its read request.
TEST_F(E2eXpt, MenuKnobTurnReachesTheSwitcherAsWriteThenRead) {
  constexpr int kMenuUnit = 2, kKnob = 1;
  StartReal();
  const std::vector<uint8_t> list = {1, 0x0A, 0x00, 0x05, 0x00, 0xE1, 0x89, 0x00, 0x00};
  std::vector<uint8_t> assign = {0};
  assign.insert(assign.end(), list.begin(), list.end());
  ASSERT_TRUE(menu_->SendRecord(menusim::CMD_DEV_ASSIGN, assign));
  const std::vector<uint8_t> write = {0x0A, 0x00, 0x07, 0x00, 0xE1, 0x89, 0x00, 0x00};
  const std::vector<uint8_t> read = {0x0A, 0x00, 0x05, 0x00, 0x69, 0x89, 0x00, 0x00};
  const size_t writes = Locked([&] { return Count(write); });
  const size_t reads = Locked([&] { return Count(read); });
  // The assignment travels through the menu queue: turn until the write
  // shows that it has been taken.
  ASSERT_TRUE(Until(
      [&] {
        EXPECT_TRUE(ctl_[0]->TurnKnob(kMenuUnit, kKnob, 6));
        return Count(write) > writes;
      },
      20000))
      << Describe();
  ASSERT_TRUE(Until([&] { return Count(read) > reads; }, kReactMs)) << Describe();
  Locked([&] {
    const std::vector<size_t> w = Find(AtSwitcher(), write);
    const std::vector<size_t> r = Find(AtSwitcher(), read);
    EXPECT_LT(w[writes], r[reads]) << "the write goes before its read";
    const uint8_t* value = AtSwitcher().data() + w[writes] + write.size();
    EXPECT_GT(int16_t(value[0] << 8 | value[1]), 0) << "a clockwise turn raises the clip";
  });
}

// A macro register recalled from the menu (0x8014) plays on the main
// macro track: its one event, a cut of ME1, reaches the switcher as
// command 150 within a few fields, once.
TEST_F(E2eXpt, MenuMacroRecallPlaysTheRegistersCutAtTheSwitcher) {
  StartReal({"KESMUND_E2E_MACRO_REG=12"});
  const std::vector<uint8_t> cut = {0x01, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00};
  const size_t before = Locked([&] { return Count(cut); });
  ASSERT_TRUE(menu_->SendGenMsg(17, 0x8014, true, {0, 12}));
  ASSERT_TRUE(Until([&] { return Count(cut) > before; }, kReactMs)) << Describe();
  Fields(10);
  EXPECT_EQ(before + 1, Locked([&] { return Count(cut); })) << "the macro ran once";
}

// The menu opens register 12, which holds one cut, for editing (0x0003):
// the menu's edit state comes back on (0x0004 = 1) with the edit's
// register (0x0003 = 12), both answered as the request is taken.  Once
// the keyframe engine has the register, the edit point goes to its end
// and the engine's in-between run plays the event there: its cut reaches
// the switcher once, some fields after the answers (under the thread
// sanitizer on a loaded machine, more than ten).  A recall of the
// register (0x8014) while it is edited goes into the edit instead of
// playing: no further cut reaches the switcher until the menu closes the
// edit.
TEST_F(E2eXpt, MenuMacroEditRecallOpensTheEditAndARecallThenDoesNotPlay) {
  StartReal({"KESMUND_E2E_MACRO_REG=12"});
  const std::vector<uint8_t> cut = {0x01, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00};
  auto edit_on = [](const menusim::MenuReceived& rx) {
    menusim::GenMsg m;
    bool on = false, recalled = false;
    for (const menusim::Record& r : rx.records) {
      if (r.command != 17 || !menusim::DecodeGenMsg(r, &m) || !m.write) continue;
      on = on || (m.code == 0x0004 && m.params == std::vector<uint8_t>{1});
      recalled = recalled || (m.code == 0x0003 && m.params == std::vector<uint8_t>{0, 12});
    }
    return on && recalled;
  };
  const size_t closed = Locked([&] { return Count(cut); });
  ASSERT_TRUE(menu_->SendGenMsg(17, 0x0003, true, {0, 12}));
  ASSERT_TRUE(menu_->WaitFor(edit_on, 20000)) << Describe();
  // The in-between run at the edit point ends with its cut at the switcher.
  ASSERT_TRUE(Until([&] { return Count(cut) > closed; }, kReactMs)) << "placing the edit point ran no event\n"
                                                                     << Describe();
  const size_t before = Locked([&] { return Count(cut); });
  EXPECT_EQ(closed + 1, before) << "opening the edit ran its event more than once";
  ASSERT_TRUE(menu_->SendGenMsg(17, 0x8014, true, {0, 12}));
  ASSERT_TRUE(proc_->WaitLog(1, "Macro Recall Reg#12", 20000)) << "the recall never reached the panel";
  Fields(20);
  EXPECT_EQ(before, Locked([&] { return Count(cut); })) << "a register being edited does not play";
  // The menu closes the edit: the same recall now plays.
  ASSERT_TRUE(menu_->SendGenMsg(17, 0x0004, true, {0}));
  Fields(2);
  ASSERT_TRUE(menu_->SendGenMsg(17, 0x8014, true, {0, 12}));
  ASSERT_TRUE(Until([&] { return Count(cut) > before; }, kReactMs)) << "the recall after the edit\n" << Describe();
}

// The menu deletes events 3 to 7 of a stored macro of ten: register 12
// holds ten cuts (ME1, ME2, ME3, PPSub, ME1Sub, ME2Sub, ME3Sub, ME4,
// ME4Sub, PP).  With the macro region's timeline reports on, the menu
// opens it for editing (0x0003) and reads ten events (0x0006); its event
// delete of 3 to 7 (0x8009) leaves five, which read back (0x000E) as the
// first two and the last three, and no sixth.  A delete of 8 to 9 then
// names no event and is cancelled; the delete of event 1 after it leaves
// four.
TEST_F(E2eXpt, MenuEventDeleteOfThreeToSevenLeavesTheOtherFive) {
  constexpr uint8_t kMacroReg = 12, kMacroRegionId = 68;
  StartReal({"KESMUND_E2E_MACRO_REG=12", "KESMUND_E2E_MACRO_EVENTS=10"});
  // A macro command read of the menu and the panel's answer to it (none
  // when no answer came).  The answers are made on the panel's main
  // thread, which on a loaded machine falls behind the field summaries the
  // menu link sends: a read that is answered waits for its answer as long
  // as the time limit allows, whatever the fields; only a read that may
  // go unanswered (`fields` > 0) stops after that many summaries.
  auto ask = [&](uint16_t code, const std::vector<uint8_t>& params, int fields = 0) {
    menu_->Pump(0);
    const size_t from = menu_->rx().records.size();
    menusim::GenMsg g;
    EXPECT_TRUE(menu_->SendGenMsg(17, code, false, params));
    menu_->WaitGenMsg(17, code, fields > 0 ? fields : 1 << 20, &g, kReactMs, from);
    return g.params;
  };
  // The event count of the edited macro, as 0x0006 reads it.
  auto count = [&] {
    const std::vector<uint8_t> a = ask(0x0006, {});
    return a.size() == 4 ? a[2] << 8 | a[3] : -1;
  };
  // The ME of event n (0x000E), "" when it has no event text.
  auto event_me = [&](int n, int fields = 0) {
    const std::vector<uint8_t> a = ask(0x000E, {uint8_t(n >> 8), uint8_t(n)}, fields);
    if (a.size() < 10 || (a[0] << 8 | a[1]) != n) return std::string();
    const std::string text(a.begin() + 10, a.end());
    const std::string key = "ME?,";
    const size_t at = text.find(key);
    if (at == std::string::npos) return std::string();
    const size_t end = text.find_first_of(",\r", at + key.size());
    return text.substr(at + key.size(), end - at - key.size());
  };
  ASSERT_TRUE(menu_->SendRecord(menusim::CMD_TIMELINE, {0x82, 0x01, kMacroRegionId, 0x01, 0x00}));
  ASSERT_TRUE(menu_->SendGenMsg(17, 0x0003, true, {0, kMacroReg}));
  ASSERT_TRUE(menu_->WaitFor([&](const menusim::MenuReceived&) { return count() == 10; }, 30000))
      << "the edited macro never showed ten events\n" << Describe();
  ASSERT_EQ("ME3", event_me(3));
  ASSERT_TRUE(menu_->SendGenMsg(17, 0x8009, true, {0, 3, 0, 7}));
  ASSERT_TRUE(menu_->WaitFor([&](const menusim::MenuReceived&) { return count() == 5; }, 30000))
      << "events 3 to 7 were not deleted: " << count() << " events\n" << Describe();
  const char* const left[] = {"ME1", "ME2", "ME4", "ME4Sub", "PP"};
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(left[n - 1], event_me(n)) << "event " << n;
  EXPECT_EQ("", event_me(6, 20)) << "no sixth event";
  // A range that names no event (8 to 9 of five) deletes nothing; the
  // delete of event 1 after it is the only change.
  ASSERT_TRUE(menu_->SendGenMsg(17, 0x8009, true, {0, 8, 0, 9}));
  ASSERT_TRUE(menu_->SendGenMsg(17, 0x8009, true, {0, 1, 0, 1}));
  ASSERT_TRUE(menu_->WaitFor([&](const menusim::MenuReceived&) { return count() < 5; }, 30000))
      << "event 1 was not deleted\n" << Describe();
  EXPECT_EQ(4, count());
  EXPECT_EQ("ME2", event_me(1));
  EXPECT_EQ("PP", event_me(4));
}

// The same register recalled from the ten-key (unit 3 of line 0): MACRO,
// the digits 1 and 2, then ENTER.  The register's cut reaches the switcher
// once, and nothing before ENTER.
TEST_F(E2eXpt, TenKeyMacroRecallPlaysTheRegistersCutAtTheSwitcher) {
  constexpr int kTenKeyUnit = 3, kButton = 0;
  // Wire numbers (1-based places in the module's lists): the plain keys
  // ENTER, '.', 0..9; the LED keys with MACRO fourth.
  constexpr int kEnter = 1, kDigit0 = 3, kMacroKey = 4;
  StartReal({"KESMUND_E2E_MACRO_REG=12"},
            {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY110, 255, 255, 255, 255});
  auto key = [&](int kind, int number) { TenKeyTap(kTenKeyUnit, kind, number); };
  auto lit = [&](int number) { return TenKeyLit(kTenKeyUnit, number); };  // mu_ held
  const std::vector<uint8_t> cut = {0x01, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00};
  key(kLed, kMacroKey);
  ASSERT_TRUE(Until([&] { return lit(kMacroKey); }, kReactMs)) << "the MACRO key never lit\n" << Describe();
  const size_t before = Locked([&] { return Count(cut); });
  key(kButton, kDigit0 + 1);
  key(kButton, kDigit0 + 2);
  Fields(4);
  EXPECT_EQ(before, Locked([&] { return Count(cut); })) << "a cut before ENTER";
  key(kButton, kEnter);
  ASSERT_TRUE(Until([&] { return Count(cut) > before; }, kReactMs)) << Describe();
  Fields(10);
  EXPECT_EQ(before + 1, Locked([&] { return Count(cut); })) << "the macro ran once";
}

// The timeline macro track runs a macro at its keyframe.  On a panel
// started from the factory setup the timeline macro region (MCRO, setup
// code 69) sits on no ten-key region button, so it is active but not
// writable: an append for MCRO and GPI (which a button offers) gives the
// working register of the GPI channel (13) a keyframe and the timeline
// macro channel (14) none.  The menu then puts MCRO on a region button and
// makes the timeline macro work buffer a recall of macro register 12
// (group 14, 0x0301), which holds one cut of ME1.  The same edits now give
// channel 14 its keyframe, which is stored as effect register 7; its
// recall with run plays the macro at that keyframe: the cut reaches the
// switcher once.
//
// Counted on the timeline's own passes (KESMUND_E2E_TL_KF, e2e_fixture.h):
// the run starts its tracks at count 0 (the keyframe opens the run area,
// and a timeline macro asks no lead) in a pass of field parity 1, so the
// keyframe's track recalls register 12 in the next pass, of parity 0.  The
// recall takes the macro on a macro track of its own; the take holds the
// track's first examination for a field of parity 1 (its event sits at an
// even count), so the cut goes out one pass after the keyframe's.
//
// The region buttons come from the ten-key region assign (item 0x9030)
// on a panel without a ten-key module, and from the region section of the
// ten-key module assign (item 0x9089) on one with it; a write's echo
// carries the item's code without its top bit, which is the write flag.
struct TlMacroRoad {
  const char* name;
  std::vector<uint8_t> boards;
  uint16_t item;  // without the write flag
  std::vector<uint8_t> write, echo;
};
void PrintTo(const TlMacroRoad& road, std::ostream* os) { *os << road.name; }
class E2eTlMacro : public E2eXpt, public ::testing::WithParamInterface<TlMacroRoad> {};

TEST_P(E2eTlMacro, TrackRunsTheMacroOfItsKeyframeOnceTheMenuPutsItsRegionOnAButton) {
  constexpr uint8_t kMacroReg = 12, kEffectReg = 7;
  constexpr int kGpiChannel = 13, kTlMacroChannel = 14;
  const TlMacroRoad& road = GetParam();
  StartReal({"KESMUND_E2E_MACRO_REG=12", "KESMUND_E2E_TL_KF=1"}, road.boards);
  const std::vector<uint8_t> cut = {0x01, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00};
  // Region selections: GPI is word 2 bit 13, MCRO word 3 bit 6.
  auto regions = [](uint16_t w2, uint16_t w3) {
    std::vector<uint8_t> r(12, 0);
    memcpy(r.data() + 4, &w2, 2);
    memcpy(r.data() + 6, &w3, 2);
    return r;
  };
  const std::vector<uint8_t> mcro = regions(0, 0x0040), mcro_gpi = regions(0x2000, 0x0040);
  auto with = [](std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  auto post = [&](int cmd, const std::vector<uint8_t>& payload) {
    EXPECT_TRUE(testutil::PostTimelineCommand(key_base_, 1, cmd, payload)) << "timeline command " << cmd;
  };
  // The keyframe count of register `reg` of keyframe channel `ch` in the
  // keyframe store of the setup master file (-1 when unreadable): the
  // descriptors start 128 + 16 x 255 bytes into the store, 23,460 bytes a
  // channel, 92 a register, the count at 10.
  auto stored = [&](int ch, int reg) {
    std::ifstream f(dir_.path() + "/quen/system_setup/kes_mund1/ZazSetup1.bin", std::ios::binary);
    f.seekg(static_cast<std::streamoff>(setup_layout::kTimelineOff + 128 + 16 * 255 + 23460 * ch + 92 * reg + 10));
    uint8_t c[2];
    if (!f.read(reinterpret_cast<char*>(c), 2)) return -1;
    return int(int16_t(c[0] | c[1] << 8));
  };
  // The regions selected, the empty effect register recalled (edits go
  // to a current register) and the work buffers appended, made again
  // until channel `ch`'s working register holds a keyframe: the keyframe
  // mirror sets itself up anew when the writable regions change, which
  // can undo a selection made just before.
  auto append = [&](const std::vector<uint8_t>& sel, int ch) {
    for (int attempt = 0; attempt < 4 && stored(ch, 0) < 1; ++attempt) {
      post(0, sel);
      post(3, with(sel, {kEffectReg, 0, 0, 0}));
      Fields(10);
      post(9, with(sel, {1}));
      Until([&] { return stored(ch, 0) >= 1; }, kReactMs);
    }
    return stored(ch, 0) >= 1;
  };

  // The factory setup: the append reaches the GPI channel, not channel 14.
  ASSERT_TRUE(append(mcro_gpi, kGpiChannel)) << "the GPI channel took no keyframe\n" << Describe();
  Fields(10);
  ASSERT_EQ(0, stored(kTlMacroChannel, 0)) << "the timeline macro region was writable on the factory setup";

  // MCRO on a region button, a recall of macro register 12 in the work buffer.
  SetupWrite(road.item, road.write, road.echo);
  const size_t asked = menu_->rx().records.size();
  ASSERT_TRUE(menu_->SendGenMsg(14, 0x0301, true, {1, 0, kMacroReg}));
  ASSERT_TRUE(menu_->WaitFor(
      [&](const menusim::MenuReceived& rx) {
        menusim::GenMsg m;
        for (size_t i = asked; i < rx.records.size(); ++i)
          if (menusim::DecodeGenMsg(rx.records[i], &m) && m.sub_type == 14 && m.code == 0x0301 &&
              m.params == std::vector<uint8_t>{1, 0, kMacroReg})
            return true;
        return false;
      },
      20000))
      << "the timeline macro work buffer never read back the recall of register 12\n" << Describe();
  ASSERT_TRUE(append(mcro, kTlMacroChannel)) << "the timeline macro channel took no keyframe\n" << Describe();
  for (int attempt = 0; attempt < 4 && stored(kTlMacroChannel, kEffectReg) < 1; ++attempt) {
    post(2, with(mcro, {kEffectReg, 0}));
    Until([&] { return stored(kTlMacroChannel, kEffectReg) >= 1; }, kReactMs);
  }
  ASSERT_EQ(1, stored(kTlMacroChannel, kEffectReg)) << "register 7 of channel 14 was not stored\n" << Describe();

  // Recall with run: the macro plays at the keyframe.
  const size_t before = Locked([&] { return Count(cut); });
  RecordProperty("cuts_before_the_run", int(before));
  const size_t mark = proc_->Log().size();
  post(3, with(mcro, {kEffectReg, 0, 2, 0}));
  ASSERT_TRUE(Until([&] { return Count(cut) > before; }, kReactMs)) << "the run played no macro\n" << Describe();
  Fields(30);
  EXPECT_EQ(before + 1, Locked([&] { return Count(cut); })) << "the macro ran once";

  // The passes of the run's start, the keyframe's recall and the cut's
  // hand-over, from the stamps logged since the run was asked for; the
  // cut's stamp may follow its bytes at the switcher by a moment.
  std::vector<long> starts, recalls, cuts;
  std::string since;
  auto read = [&] {
    const std::string log = proc_->Log();
    since = log.substr(std::min(mark, log.size()));
    starts = testutil::PassesOf(since, "start tracks 0");
    recalls = testutil::PassesOf(since, "macro recall 12");
    cuts.clear();
    for (const testutil::PassPost& p : testutil::PassPosts(since, "urgent"))
      if (std::search(p.frame.begin(), p.frame.end(), cut.begin(), cut.end()) != p.frame.end()) cuts.push_back(p.pass);
  };
  PanelBound bound = Locked([&] { return PanelBound(*this, kReactMs); });
  for (read(); cuts.empty() && !Locked([&] { return bound.Over(); }); read()) usleep(10000);
  auto stamps = [&] {
    std::string s = "stamps since the run was asked for:\n";
    for (const std::string& l : testutil::Lines(since))
      if (l.find("E2E: timeline pass ") != std::string::npos && l.find(" post ") == std::string::npos) s += l + "\n";
    return s;
  };
  ASSERT_EQ(1u, starts.size()) << "the run started its tracks once\n" << stamps();
  ASSERT_EQ(1u, recalls.size()) << "the keyframe recalled register 12 once\n" << stamps();
  ASSERT_EQ(1u, cuts.size()) << "the timeline handed the cut over once\n" << stamps();
  RecordProperty("start_to_recall_passes", int(recalls[0] - starts[0]));
  RecordProperty("recall_to_cut_passes", int(cuts[0] - recalls[0]));
  EXPECT_EQ(1, recalls[0] - starts[0]) << "the keyframe at the run's start is recalled in the run's first pass\n"
                                       << stamps();
  EXPECT_EQ(1, cuts[0] - recalls[0]) << "the macro's cut leaves in the pass after its keyframe's\n" << stamps();
}

// Without a ten-key module the factory leaves region key 5 empty; with
// one, region key 0 (P-BUS) takes MCRO in its second slot.
INSTANTIATE_TEST_SUITE_P(
    Roads, E2eTlMacro,
    ::testing::Values(TlMacroRoad{"RegionKeyAssign", kBoards, 0x1030, {5, 69}, {5, 69, 255, 255, 255}},
                      TlMacroRoad{"TenKeyModuleAssign",
                                  {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY110, 255, 255, 255, 255},
                                  0x1089,
                                  {0, 1, 0, 0, 6, 1, 64, 69, 255, 255},
                                  {0x80, 1, 0, 0, 6, 1, 64, 69, 255, 255}}),
    [](const ::testing::TestParamInfo<TlMacroRoad>& info) { return std::string(info.param.name); });

// The Vuroz Ode's keypad: switch 10 is TRANS RATE; the LCD buttons are
// the keypad, physical 10, 11, 12 the digits 1, 2, 3, 8 the digit 5 and 15
// ENTER.  A rate of 1 2 5 frames reaches the switcher as ME1's rate
// command (main half, target 0, kind 0), in its wire form.
TEST_F(E2eXpt, VurozOdeRateEntryReachesTheSwitcherAsTheRateCommand) {
  constexpr int kTransRate = 10, kLcd = 6;
  constexpr int kDigit1 = 10, kDigit2 = 11, kDigit5 = 8, kEnter = 15;
  StartReal({}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY105, 255, 255, 255, 255});
  const uint8_t host[] = {0x0A, 0x08, 0x00, 0x01, 0x98, 0x00, 0x01, 0x00, 0x00, 0x01, 0x25};
  std::vector<uint8_t> rate(sizeof host + kDuvConvSlack);
  ASSERT_EQ(1, EndianConvert(1, host, rate.data(), uint16_t(sizeof host)));
  rate.resize(sizeof host);
  FlexTap(kLed, kTransRate, 60 + kTransRate);
  for (int lcd : {kDigit1, kDigit2, kDigit5}) FlexTap(kLcd, lcd, 40 + lcd);
  Locked([&] { EXPECT_EQ(0u, Count(rate)); });  // nothing before ENTER
  FlexTap(kLcd, kEnter, 40 + kEnter);
  ASSERT_TRUE(Until([&] { return Count(rate) == 1; }, kReactMs)) << Describe();
}

// The ten-key's rate entry: a key transition button (unit 3) opens it as
// the effect modules' rate key does (fixture), the ten-key (unit 4) takes
// 1, 2, 5 and ENTER, and ME1's rate command reaches switcher unit 1 in
// its wire form, once, and nothing before ENTER.  Then the switcher
// reports ME1's rate as 40 frames: the entry opened again shows 40 on the
// ten-key's display; 5 and the relative key send 45, and once the switcher
// has taken it and reported 45, 5, the sign key and the relative key send
// 40.
TEST_F(E2eXpt, TenKeyRateEntryReachesTheSwitcherAndStepsTheReportedRate) {
  constexpr int kTenKeyUnit = 4, kButton = 0, kEnter = 1, kDigit0 = 3, kCharDisp = 19;
  // LED keys of the ten-key (1-based places in its list): the relative key
  // 35th, the sign key 37th.
  constexpr int kRelative = 35, kSign = 37;
  StartReal({"KESMUND_E2E_TENKEY_RATE=1"},
            {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY112, pnlsim::KY110, 255, 255, 255});
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  // ME1's rate command (main half, target 0, kind 0) of a BCD rate, in its
  // wire form.
  auto rateCommand = [](uint8_t hundreds, uint8_t tens_units) {
    const uint8_t host[] = {0x0A, 0x08, 0x00, 0x01, 0x98, 0x00, 0x01, 0x00, 0x00, hundreds, tens_units};
    std::vector<uint8_t> wire(sizeof host + kDuvConvSlack);
    EXPECT_EQ(1, EndianConvert(1, host, wire.data(), uint16_t(sizeof host)));
    wire.resize(sizeof host);
    return wire;
  };
  const std::vector<uint8_t> rate = rateCommand(0x01, 0x25), plus = rateCommand(0x00, 0x45),
                             minus = rateCommand(0x00, 0x40);
  auto key = [&](int kind, int number) {
    TenKeyTap(kTenKeyUnit, kind, number);
  };
  // The key transition button's edges, as the panel's input log shows them.
  auto open = [&] {
    for (bool down : {true, false}) PassEdge("", 3, kLed, 1, down, 1);
  };
  open();
  for (int d : {1, 2, 5}) key(kButton, kDigit0 + d);
  Fields(4);
  Locked([&] { EXPECT_EQ(0u, Count(rate)); });  // nothing before ENTER
  key(kButton, kEnter);
  ASSERT_TRUE(Until([&] { return Count(rate) == 1; }, kReactMs)) << Describe();
  Fields(10);
  Locked([&] { EXPECT_EQ(1u, Count(rate)); });

  // Some display line of `unit` since record `from`, without its outer
  // blanks, for which `match` holds (mu_ held).
  auto shown = [&](int unit, size_t from, auto match) {
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == unit)
        for (const auto& l : d[i].lines) {
          const size_t a = l.text.find_first_not_of(' '), b = l.text.find_last_not_of(' ');
          if (a != std::string::npos && match(l.text.substr(a, b - a + 1))) return true;
        }
    return false;
  };
  // The ten-key's rate line: ME1, blanks, the rate in frames.
  auto rateLine = [&](size_t from, const std::string& frames) {
    return shown(kTenKeyUnit, from, [&](const std::string& t) {
      return t.size() > 3 + frames.size() && t.compare(0, 3, "ME1") == 0 &&
             t.compare(t.size() - frames.size(), frames.size(), frames) == 0 &&
             t.find_first_not_of(' ', 3) == t.size() - frames.size();
    });
  };
  auto lines = [&](size_t from) {
    std::string s;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == kTenKeyUnit && d[i].kind == kCharDisp)
        for (const auto& l : d[i].lines) s += "[" + l.text + "]";
    return s;
  };
  // The rate entry reads the rate when it opens: it opens once the
  // transition module (unit 1) shows the reported rate.
  size_t from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  Locked([&] { pk_->SetTransRate(1, 1, 0, 0, 0, 40); });
  ASSERT_TRUE(Until([&] { return shown(1, from, [](const std::string& t) { return t == "40"; }); }, kReactMs))
      << Describe();
  from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  open();
  ASSERT_TRUE(Until([&] { return rateLine(from, "40"); }, kReactMs)) << Locked([&] { return lines(from); });
  from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  key(kButton, kDigit0 + 5);
  key(kLed, kRelative);
  ASSERT_TRUE(Until([&] { return Count(plus) == 1; }, kReactMs)) << Describe();
  // The switcher takes it and reports 45: the transition module shows it.
  ASSERT_TRUE(Until([&] { return shown(1, from, [](const std::string& t) { return t == "45"; }); }, kReactMs))
      << Describe();
  key(kButton, kDigit0 + 5);
  key(kLed, kSign);
  key(kLed, kRelative);
  ASSERT_TRUE(Until([&] { return Count(minus) == 1; }, kReactMs)) << Describe();
  Fields(10);
  Locked([&] {
    EXPECT_EQ(1u, Count(rate));
    EXPECT_EQ(1u, Count(plus));
    EXPECT_EQ(1u, Count(minus));
  });
}

// The snapshot road: the switcher stand-in holds registers 1 to 9 of ME1
// (unit 1); the panel learns them by its link-start walks.  In the Vuroz
// Ode's SNAPSHOT mode (switch 4) the LCD keypad's digit 5 (physical 8)
// recalls register 5 of ME1: one recall packet reaches the switcher,
// urgent (the synchronizer's release), and the switcher takes it.  A
// register the switcher does not hold sends nothing.
TEST_F(E2eXpt, VurozOdeSnapshotRecallReachesTheSwitcherOnceAfterTheLinkStartWalks) {
  status_stamps_ = true;  // the map waits count the panel's receive stamps
  constexpr int kSnapshot = 4, kLcd = 6, kDigit5 = 8;
  StartReal({}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY105, 255, 255, 255, 255});
  Locked([&] {
    pk_ = std::make_unique<SwrPackets>(*swr_);
    SwrSnapshot::Register r;
    r.filled = true;
    for (int n = 1; n <= 9; ++n)
      if (n != 6) pk_->Snapshot().Set(1, 1, n, r);
  });
  ASSERT_TRUE(Me1MapsAnswered({0x80})) << "the empty-map walk never reached ME1\n" << Describe();
  Fields(4);
  const std::vector<uint8_t> recall5 = {0x0A, 0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x05};
  auto recalls = [&] { return SnapshotOps(SwrSnapshot::Op::Recall); };
  FlexTap(kLed, kSnapshot, 60 + kSnapshot);
  FlexTap(kLcd, kDigit5, 40 + kDigit5);
  ASSERT_TRUE(Until([&] { return !recalls().empty(); }, kReactMs)) << Describe();
  Fields(4);
  Locked([&] {
    EXPECT_EQ(1u, Count(recall5));
    const std::vector<SwrSnapshot::Event> r = recalls();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(1, r[0].region);
    EXPECT_EQ(5, r[0].reg);
    EXPECT_TRUE(r[0].taken);
    EXPECT_TRUE(r[0].urgent) << "a recall leaves with the synchronizer's urgent bytes";
  });
  // Register 6 is empty at the switcher: the panel sends nothing for it;
  // digit 5 again is the control that must arrive.
  constexpr int kDigit6 = 9;
  FlexTap(kLcd, kDigit6, 40 + kDigit6);
  FlexTap(kLcd, kDigit5, 40 + kDigit5);
  ASSERT_TRUE(Until([&] { return recalls().size() >= 2; }, kReactMs)) << Describe();
  Locked([&] {
    const std::vector<SwrSnapshot::Event> r = recalls();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(5, r[1].reg) << "nothing went out for the empty register 6";
    EXPECT_EQ(2u, Count(recall5));
  });
}

// A shot box register written and recalled from the menu: register 7
// assigns snapshot register 5 of ME1 and of ME2.  The recall hands the
// register to the timeline's auto execution (command 35), whose snapshot
// recall reaches the switcher once, as one packet naming both MEs.
TEST_F(E2eXpt, MenuShotBoxRecallReachesTheSwitcherAsTheSnapshotRecallOfItsRegions) {
  status_stamps_ = true;  // the map waits count the panel's receive stamps
  StartReal();
  Locked([&] {
    pk_ = std::make_unique<SwrPackets>(*swr_);
    SwrSnapshot::Register r;
    r.filled = true;
    pk_->Snapshot().Set(1, 1, 5, r);
    pk_->Snapshot().Set(1, 2, 5, r);
  });
  ASSERT_TRUE(Me1MapsAnswered({0x80})) << "the empty-map walk never reached ME1\n" << Describe();
  Fields(4);
  auto recalls = [&] { return SnapshotOps(SwrSnapshot::Op::Recall); };
  auto sb_tally = [&](uint16_t code, size_t from) {
    return menu_->WaitFor(
        [&](const menusim::MenuReceived& rx) {
          menusim::GenMsg m;
          for (size_t i = from; i < rx.records.size(); ++i)
            if (menusim::DecodeGenMsg(rx.records[i], &m) && m.sub_type == 13 && (m.code & 0x7FFF) == code)
              return true;
          return false;
        },
        20000);
  };
  // Auto-run off, then {target 1 (snapshot), register 5} for ME1 and ME2
  // (the first two regions of the contents order).
  size_t from = menu_->rx().records.size();
  ASSERT_TRUE(menu_->SendGenMsg(13, 0x0002, true, {0, 7, 0, 1, 0, 5, 1, 0, 5}));
  ASSERT_TRUE(sb_tally(0x0002, from)) << "the contents write was never answered\n" << Describe();
  EXPECT_TRUE(Locked([&] { return recalls().empty(); })) << "a contents write recalls nothing";
  // A loaded machine can starve the stand-in until the panel gives the
  // link up (60 fields without a byte from it); a recall sent meanwhile
  // is lost with the link, and the menu's recall is made again once the
  // link is back.
  for (int tries = 1;; ++tries) {
    const int closes = Locked([&] { return UnitOneCloses(); });
    const size_t packets = Locked([&] { return pk_->Packets().size(); });
    from = menu_->rx().records.size();
    ASSERT_TRUE(menu_->SendGenMsg(13, 0x0003, true, {0, 7}));
    ASSERT_TRUE(sb_tally(0x0003, from)) << "the recall was never answered\n" << Describe();
    ASSERT_TRUE(Until([&] { return !recalls().empty() || UnitOneCloses() != closes; }, kReactMs)) << Describe();
    if (Locked([&] { return !recalls().empty(); })) break;
    ASSERT_LT(tries, 4) << "unit 1's link was lost at each recall\n" << Describe();
    ASSERT_TRUE(Me1MapsAnswered({0x80}, packets)) << "the link never came back\n" << Describe();
  }
  Fields(4);
  Locked([&] {
    const std::vector<SwrSnapshot::Event> r = recalls();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(1, r[0].region);
    EXPECT_EQ(2, r[1].region);
    for (const SwrSnapshot::Event& e : r) {
      EXPECT_EQ(5, e.reg);
      EXPECT_EQ(1, e.unit);
      EXPECT_EQ(r[0].frame, e.frame) << "the two MEs went out in separate packets";
    }
  });
}

// Storing from the Vuroz Ode: SNAPSHOT held is the keypad's store mode.
// The switcher stand-in holds register 3 of ME1 locked, which the panel
// learns by its link-start walks.  Digit 3 stores nothing (the panel
// refuses a locked register); digit 6 stores register 6: one store
// packet reaches the switcher, then the pad's two attribute writes for
// that register (dissolve and auto transition, both off), and the
// switcher keeps the ME's contents in register 6.  The menu then recalls
// register 6 of ME1, which only that store filled: the recall reaches
// the switcher once.
TEST_F(E2eXpt, VurozOdeSnapshotStoreReachesTheSwitcherOnceAndSkipsALockedRegister) {
  status_stamps_ = true;  // the map waits count the panel's receive stamps
  constexpr int kSnapshot = 4, kLcd = 6, kDigit3 = 12, kDigit6 = 9;
  constexpr uint32_t kLive = 0x5EED;
  StartReal({}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY105, 255, 255, 255, 255});
  Locked([&] {
    pk_ = std::make_unique<SwrPackets>(*swr_);
    SwrSnapshot::Register r;
    r.filled = r.locked = true;
    pk_->Snapshot().Set(1, 1, 3, r);
    pk_->Snapshot().SetLive(1, 1, kLive);
  });
  ASSERT_TRUE(Me1MapsAnswered({0x80, 0x88})) << "the map walks never reached ME1\n" << Describe();
  Fields(4);
  auto stores = [&] { return SnapshotOps(SwrSnapshot::Op::Store); };
  FlexEdge(kLed, kSnapshot, true, 60 + kSnapshot);  // held through both digits
  FlexTap(kLcd, kDigit3, 40 + kDigit3);
  FlexTap(kLcd, kDigit6, 40 + kDigit6);
  FlexEdge(kLed, kSnapshot, false, 60 + kSnapshot);
  ASSERT_TRUE(Until([&] { return !stores().empty(); }, kReactMs)) << Describe();
  // The attribute writes follow the store in the same queue.
  auto attributes = [&] { return SnapshotOps(SwrSnapshot::Op::Attribute); };
  ASSERT_TRUE(Until([&] { return attributes().size() >= 2; }, kReactMs)) << Describe();
  Fields(4);
  const std::vector<uint8_t> store6 = {0x0A, 0x00, 0x0D, 0xA2, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x06};
  const std::vector<uint8_t> dissolve6 = {0x0A, 0x00, 0x07, 0xA2, 0x88, 0x02, 0x06, 0x00, 0x02, 0x00};
  const std::vector<uint8_t> auto6 = {0x0A, 0x00, 0x09, 0xA2, 0x88, 0x04, 0x06, 0x02, 0x02, 0x00, 0x1A, 0x00};
  Locked([&] {
    EXPECT_EQ(1u, Count(store6));
    EXPECT_EQ(1u, Count(dissolve6));
    EXPECT_EQ(1u, Count(auto6));
    std::vector<uint8_t> store3 = store6;
    store3.back() = 0x03;
    EXPECT_EQ(0u, Count(store3)) << "nothing went out for the locked register 3";
    const std::vector<SwrSnapshot::Event> s = stores();
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(1, s[0].region);
    EXPECT_EQ(6, s[0].reg);
    EXPECT_TRUE(s[0].taken);
    const std::vector<SwrSnapshot::Event> a = attributes();
    ASSERT_EQ(2u, a.size());
    EXPECT_EQ(0x02, a[0].item);
    EXPECT_EQ(0x04, a[1].item);
    for (const SwrSnapshot::Event& e : a) {
      EXPECT_EQ(1, e.region);
      EXPECT_EQ(6, e.reg);
      EXPECT_EQ(0, e.value);
    }
    const SwrSnapshot::Register r6 = pk_->Snapshot().Get(1, 1, 6);
    EXPECT_TRUE(r6.filled);
    EXPECT_EQ(kLive, r6.content);
    EXPECT_TRUE(pk_->Snapshot().Get(1, 1, 3).locked);
  });

  // The menu's snapshot recall (operation command 1D) of register 6 over
  // ME1 alone (switcher word 0x0002).
  std::vector<uint8_t> recall(18, 0);
  recall[7] = 0x02;
  recall[17] = 6;
  auto recalls = [&] { return SnapshotOps(SwrSnapshot::Op::Recall); };
  testutil::LogLineCount lines(PanelLog());
  const auto took = [](std::string_view l) { return l.find("Rrg#:6") != l.npos; };
  const size_t before = lines.Count(took);
  menu_->Pump(0);  // what the panel sent the menu during the walks
  ASSERT_TRUE(menu_->SendGenMsg(11, 0x001D, true, recall));
  // The panel takes the menu's command (its line), then the recall goes out.
  ASSERT_TRUE(UntilPanelFields([&] { return lines.Count(took) > before; }, kLogFields))
      << "the menu's recall never reached the panel\n" << Describe();
  ASSERT_TRUE(Until([&] { return !recalls().empty(); }, kReactMs)) << Describe();
  Fields(4);
  const std::vector<uint8_t> recall6 = {0x0A, 0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x06};
  Locked([&] {
    EXPECT_EQ(1u, Count(recall6));
    const std::vector<SwrSnapshot::Event> r = recalls();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(1, r[0].region);
    EXPECT_EQ(6, r[0].reg);
    EXPECT_EQ(6, pk_->Snapshot().GetRegion(1, 1).current);
  });
}

// The menu's snapshot recall of register 5 over ME1, ME2 and DME1, with
// register 5 filled in ME1 and ME2 of switcher unit 1 (DME 1 is relayed
// by unit 1): one recall naming both MEs (main bitmap 06) and the DME's
// recall of channel 0 (bitmap 11) reach the switcher in the same panel
// frame.  The switcher answers with ME1's current register, which the
// ten-key (unit 3: SNAPSHOT, then ME1 as the reference) shows.
class E2eSsRecall : public E2eXpt {
 protected:
  static constexpr int kTenKeyUnit = 3, kCharDisp = 19, kSnapshotKey = 2, kMe1Key = 11;
  void StartTenKey() {
    StartReal({}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY110, 255, 255, 255, 255});
  }
  void TenKeyLed(int number) {
    for (bool down : {true, false}) PassEdge("Tenkey ", kTenKeyUnit, kLed, number, down, number);
  }
  // The ten-key display's lines so far (mu_ held).
  std::string TenKeyLines() const {
    std::string t;
    for (const pnlsim::DeviceRec& d : ctl_[0]->rx().devices)
      if (d.unit == kTenKeyUnit && d.kind == kCharDisp)
        for (const auto& l : d.lines) t += "[" + l.text + "]";
    return t;
  }
  // The ten-key's displays drew `line` (mu_ held, as in Until).
  bool TenKeyShows(const std::string& line) const {
    for (const pnlsim::DeviceRec& d : ctl_[0]->rx().devices)
      if (d.unit == kTenKeyUnit && d.kind == kCharDisp)
        for (const auto& l : d.lines)
          if (l.text == line) return true;
    return false;
  }
  // The last line the ten-key's displays drew is `line` (mu_ held).
  bool TenKeyShowsLast(const std::string& line) const {
    std::string last;
    for (const pnlsim::DeviceRec& d : ctl_[0]->rx().devices)
      if (d.unit == kTenKeyUnit && d.kind == kCharDisp)
        for (const auto& l : d.lines)
          if (!l.text.empty()) last = l.text;
    return last == line;
  }
  size_t LogLines(const std::string& needle) {
    return testutil::LogLineCount(PanelLog()).Count([&](std::string_view l) { return l.find(needle) != l.npos; });
  }
  size_t CloseLines() { return LogLines("SWR001L001> DUV status : Close"); }
  size_t ConnectLines() { return LogLines("SWR001L001> DUV status : Connect"); }
  // Waits (mu_ not held) until the panel's log has more than `from` lines
  // that `count` counts; the bound is a PanelBound of `ms`.
  template <typename Count>
  bool LogGrows(Count count, size_t from, int ms) {
    PanelBound bound = Locked([&] { return PanelBound(*this, ms); });
    while (!Locked([&] { return bound.Over(); })) {
      if (count() > from) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return count() > from;
  }
  // The menu's snapshot recall (operation command 1D) of register `reg`
  // over the DME word `dme` and the switcher word `me` of a region set.
  bool MenuRecall(uint16_t dme, uint16_t me, int reg) {
    std::vector<uint8_t> p(18, 0);
    p[7] = uint8_t(me);
    p[8] = uint8_t(me >> 8);
    p[10] = uint8_t(dme);
    p[11] = uint8_t(dme >> 8);
    p[16] = uint8_t(reg >> 8);
    p[17] = uint8_t(reg);
    return menu_->SendGenMsg(11, 0x001D, true, p);
  }
  // The DME snapshot packet (packet id 8) to host slot 3 in its wire form.
  static std::vector<uint8_t> Dme(std::vector<uint8_t> host) {
    host.insert(host.begin(), 0x08);
    std::vector<uint8_t> wire(host.size() + kDuvConvSlack);
    EXPECT_EQ(1, EndianConvert(3, host.data(), wire.data(), uint16_t(host.size())));
    wire.resize(host.size());
    return wire;
  }
  // Unit 1's packets that begin with `head` (mu_ held).
  std::vector<SwrPackets::Packet> Arrivals(const std::vector<uint8_t>& head) const {
    std::vector<SwrPackets::Packet> out;
    for (const SwrPackets::Packet& p : pk_->Packets())
      if (p.unit == 1 && p.bytes.size() >= head.size() && std::equal(head.begin(), head.end(), p.bytes.begin()))
        out.push_back(p);
    return out;
  }
  std::string AnomalyLines() const {
    std::string out;
    for (const SwrPackets::Anomaly& a : pk_->Anomalies()) out += SwrPackets_Describe(a) + "\n";
    return out;
  }
};

TEST_F(E2eSsRecall, MenuRecallOverTwoMesAndADmeLeavesInOneFrameAndTheTenKeyShowsTheCurrentRegister) {
  status_stamps_ = true;  // the map waits count the panel's receive stamps
  StartTenKey();
  Locked([&] {
    pk_ = std::make_unique<SwrPackets>(*swr_);
    SwrSnapshot::Register r;
    r.filled = true;
    for (int region : {1, 2})
      for (int n : {5, 6}) pk_->Snapshot().Set(1, region, n, r);
  });
  ASSERT_TRUE(Me1MapsAnswered({0x80})) << "the empty-map walk never reached ME1\n" << Describe();
  Fields(4);
  // SNAPSHOT, then ME1: the display names ME1 with no current register.
  TenKeyLed(kSnapshotKey);
  TenKeyLed(kMe1Key);
  ASSERT_TRUE(Until([&] { return TenKeyShows(" ME1           "); }, kReactMs)) << Locked([&] { return TenKeyLines(); });
  auto recall = [](int n) {
    return std::vector<uint8_t>{0x0A, 0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x00, 0x06, 0x00, 0x00, uint8_t(n)};
  };
  auto dme = [](int n) { return Dme({0x05, 0x11, 0xE8, 0x00, 0x02, uint8_t(n)}); };
  ASSERT_TRUE(MenuRecall(0x0001, 0x0006, 5));
  ASSERT_TRUE(Until([&] { return !Arrivals(recall(5)).empty() && !Arrivals(dme(5)).empty(); }, 20000))
      << Describe();
  // ME1's current register as the switcher reports it after the recall.
  EXPECT_TRUE(Until([&] { return TenKeyShows(" ME1        5  "); }, 20000)) << Locked([&] { return TenKeyLines(); });
  Locked([&] {
    const std::vector<SwrPackets::Packet> me = Arrivals(recall(5)), qde = Arrivals(dme(5));
    ASSERT_EQ(1u, me.size());
    ASSERT_EQ(1u, qde.size());
    EXPECT_EQ(me[0].panel_field, qde[0].panel_field) << "the switcher and the DME took the recall in different frames";
    EXPECT_TRUE(me[0].urgent);
    EXPECT_TRUE(qde[0].urgent);
    const std::vector<SwrSnapshot::Event> r = SnapshotOps(SwrSnapshot::Op::Recall);
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(1, r[0].region);
    EXPECT_EQ(2, r[1].region);
    EXPECT_EQ(5, pk_->Snapshot().GetRegion(1, 1).current);
    // The DME took it for channel 0 (bitmap 11: bits 0 and 4).
    const std::vector<SwrPackets::DmeSsCommand> d = pk_->DmeSnapshotCommands(1, 0x02);
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(0x11, d[0].cmd.map);
    EXPECT_EQ(5, d[0].cmd.n);
    EXPECT_EQ(me[0].panel_field, d[0].panel_field);
    EXPECT_EQ("", AnomalyLines());
  });

  // The switcher switched off: the link drops, ME1, ME2 and DME1 are no
  // longer writable (the ten-key's display loses ME1), and the menu's
  // recall of register 6 sends nothing, not even once the switcher is back.
  const size_t closes = CloseLines();
  Locked([&] {
    swr_->CloseOwn(1, 1);
    swr_->CloseAccepted(1, 1);
    switcher_off_ = true;
  });
  ASSERT_TRUE(LogGrows([&] { return CloseLines(); }, closes, 20000)) << "the panel never saw the link drop";
  EXPECT_TRUE(Until([&] { return TenKeyShowsLast(" ME1           "); }, 20000)) << Locked([&] { return TenKeyLines(); });
  ASSERT_TRUE(MenuRecall(0x0001, 0x0006, 6));
  ASSERT_TRUE(proc_->WaitLog(1, "Rrg#:6", 20000)) << "the recall command never reached the panel";
  Fields(10);
  const size_t connects = ConnectLines();
  Locked([&] { switcher_off_ = false; });
  ASSERT_TRUE(LogGrows([&] { return ConnectLines(); }, connects, 30000)) << "the link never came back";
  // The link start's walks ask ME1's maps again; what was queued before
  // them has gone out by then.
  ASSERT_TRUE(Me1MapsAnswered({0x80})) << Describe();
  Fields(10);
  Locked([&] {
    EXPECT_EQ(0u, Arrivals(recall(6)).size());
    EXPECT_EQ(0u, Arrivals(dme(6)).size());
    EXPECT_EQ(2u, SnapshotOps(SwrSnapshot::Op::Recall).size()) << "a recall went out while the link was down";
    EXPECT_EQ(1u, pk_->DmeSnapshotCommands(1, 0x02).size());
  });
}

// ME1 and ME2 selected on the ten-key (SNAPSHOT, ME1, ME2), ME1 the
// reference region: its button green, ME2's lit, the register line names
// ME1.  The engineering setup then turns ME1 off (ME enable 0 for element
// 1; element 0 is P/P).  The selection still holds ME2, so the region
// lamps choose the reference again: ME2's button turns green and the
// register line names ME2.
TEST_F(E2eSsRecall, TenKeyReferenceMovesToTheNextSelectedMeWhenTheSetupTurnsItsMeOff) {
  status_stamps_ = true;  // the map waits count the panel's receive stamps
  constexpr int kMe2Key = 12, kRegLine = 2;
  StartTenKey();
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  ASSERT_TRUE(Me1MapsAnswered({0x80})) << "the empty-map walk never reached ME1\n" << Describe();
  Fields(4);
  // Level and colour of a ten-key lamp as last sent (mu_ held).
  auto lamp = [&](int number) {
    const pnlsim::DeviceRec* r = ctl_[0]->Last(kTenKeyUnit, kLed, number);
    return r ? std::vector<int>{r->lamp, r->color} : std::vector<int>{};
  };
  const std::vector<int> green = {2, 4}, amber = {2, 2};
  auto line = [&] {
    const pnlsim::DeviceRec* r = ctl_[0]->Last(kTenKeyUnit, kCharDisp, kRegLine);
    return r && r->lines.size() >= 2 ? r->lines[1].text : std::string();
  };
  auto names = [&](const char* me) { return line().rfind(me, 0) == 0; };
  auto state = [&] {
    return "[" + line() + "] ME1 " + ::testing::PrintToString(lamp(kMe1Key)) + " ME2 " +
           ::testing::PrintToString(lamp(kMe2Key)) + "\n";
  };
  TenKeyLed(kSnapshotKey);
  ASSERT_TRUE(Until([&] { return lamp(kSnapshotKey) == amber; }, 20000)) << "the SNAPSHOT key never lit\n"
                                                                           << Describe();
  TenKeyLed(kMe1Key);
  TenKeyLed(kMe2Key);
  ASSERT_TRUE(Until([&] { return lamp(kMe1Key) == green && lamp(kMe2Key) == amber && names(" ME1"); }, 30000))
      << Locked(state) << Describe();
  SetupWrite(0x1011, {1, 0});
  EXPECT_TRUE(Until([&] { return lamp(kMe2Key) == green && names(" ME2"); }, 30000)) << Locked(state) << Describe();
}

// The link start of both switcher units: everything the panel asks and
// writes, the snapshot walks of group A2 (maps, labels, current registers,
// undo status) and the sub snapshot walks among it, keeps to the
// switcher's wire rules on either unit.
TEST_F(E2eSsRecall, LinkStartsOfBothSwitcherUnitsKeepToTheWireRules) {
  ASSERT_EQ("", testutil::FirstStartWithBothSwitcherUnits(
                    dir_.path(), {"-d", "fakevd"},
                    {"KESMUND_KEY_BASE=" + std::to_string(key_base_),
                     "KESMUND_PORT_OFFSET=" + std::to_string(port_offset_)}));
  units_ = {1, 2};
  packets_from_start_ = true;
  StartReal();
  // Each unit's snapshot walk has asked ME1's empty and lock maps, and the
  // key snapshot walk all 48 empty maps.
  PacketScan filled1, locked1, filled2, locked2;
  ASSERT_TRUE(UntilWhileMoving(
      [&] {
        return Me1MapAsked(filled1, 1, 0x80) && Me1MapAsked(locked1, 1, 0x88) && Me1MapAsked(filled2, 2, 0x80) &&
               Me1MapAsked(locked2, 2, 0x88) &&
               pk_->SubSnapshot().Count(SwrSubSnapshot::Kind::Key, SwrSubSnapshot::Ask::EmptyMap) >= 48;
      },
      10000))
      << Locked([&] { return AnomalyLines(); }) << Describe();
  Fields(10);
  Locked([&] { EXPECT_EQ("", AnomalyLines()); });
}

// The AUX row: line 0 becomes AUX row 1 (block 142); the same module's
// rows are then the delegation keys (switches 1..8) and the A row's
// sources (switches 17..24).
TEST_F(E2eXpt, AuxRowDelegationThenSourceReachesTheSwitcherAsAuxCrosspoint) {
  StartReal();
  SetupWrite(0x1003, {0, 4, 5});          // delegation position 3 of the AUX rows: AUX 5
  SetupWrite(0x1000, {1, 0, 8, 0, 45});   // crosspoint 7 of table 1: pair 45
  SetupWrite(0x1010, {1, 129});           // line 0 (numbered from 1): AUX row 1
  // AUX 5, pair 45, no key flag: {04 30 84} and the big-endian word.
  const std::vector<uint8_t> aux5 = {0x03, 0x04, 0x30, 0x84, 0x00, 0x2D};
  Press(0, 4, kSwitchState);  // delegation key 3
  Fields(2);
  Press(0, 4, 0);
  Fields(2);
  Press(0, 17 + 7, kSwitchState);  // A-row source 7
  ASSERT_TRUE(Until([&] { return Count(aux5) == 1; }, kReactMs)) << Describe();
  Press(0, 17 + 7, 0);
  // No ME crosspoint left the row: it is an AUX row now.
  Locked([&] { EXPECT_EQ(0u, Count({0x0A, 0x00, 0x07, 0x01, 0x80})); });
}

// ME-AUX mode: line 0's ME (ME1) puts its key rows in AUX mode; the key-1
// row (switches 1..8) then chooses the ME's AUX delegation and the key-2
// row (switches 9..16) selects the sources of that bus.
TEST_F(E2eXpt, MeAuxDelegationThenKeyRowSourceReachesTheSwitcherAsAuxCrosspoint) {
  StartReal();
  SetupWrite(0x1090, {1, 3, 0x00, 3 + 13});  // ME1's delegation button 3: AUX 3
  SetupWrite(0x1000, {1, 0, 8, 0, 45});      // crosspoint 7 of table 1: pair 45
  SetupWrite(0x1079, {1, 1});                // ME1's key rows in AUX mode
  // AUX 3, pair 45, no key flag: {04 30 82} and the big-endian word.
  const std::vector<uint8_t> aux3 = {0x03, 0x04, 0x30, 0x82, 0x00, 0x2D};
  Press(0, 1 + 3, kSwitchState);  // delegation button 3
  Fields(2);
  Press(0, 1 + 3, 0);
  Fields(2);
  Press(0, 9 + 7, kSwitchState);  // key-2 row source 7
  ASSERT_TRUE(Until([&] { return Count(aux3) == 1; }, kReactMs)) << Describe();
  Press(0, 9 + 7, 0);
  // The key rows select no key bus of the ME any more.
  Locked([&] { EXPECT_EQ(0u, Count({0x0A, 0x00, 0x07, 0x01, 0x80})); });
}

// The ME-AUX delegation key keeps the kind of its last push or release
// only.  Delegation button 3 on DME 1's fill (bus id 75): a key-2 row
// source chosen while the key is down goes out on the near side, once
// it is up on the far side.  A double click is a push followed by the
// double click itself; held after it, the key is still down, so the
// source taken before its hold is near too.
TEST_F(E2eXpt, MeAuxDelegationKeyHeldAfterADoubleClickChoosesTheNearDme) {
  constexpr int kDeleg3 = 1 + 3, kSource7 = 9 + 7;
  StartReal();
  SetupWrite(0x1090, {1, 3, 0x00, 64});  // ME1's delegation button 3: DME 1 fill
  SetupWrite(0x1000, {1, 0, 8, 0, 45});  // crosspoint 7 of table 1: pair 45
  SetupWrite(0x1079, {1, 1});            // ME1's key rows in AUX mode
  // DME 1's crosspoint write: channel bit 1, bus 176, the side word
  // (near 0x100, far 0) and pair 45.
  const std::vector<uint8_t> near = {0x06, 0x01, 0xB0, 0x00, 0x01, 0x00, 0x2D};
  const std::vector<uint8_t> far = {0x06, 0x01, 0xB0, 0x00, 0x00, 0x00, 0x2D};
  auto source7 = [&](size_t want_near, size_t want_far) {
    Press(0, kSource7, kSwitchState);
    EXPECT_TRUE(Until([&] { return Count(near) + Count(far) >= want_near + want_far; }, kReactMs)) << Describe();
    Press(0, kSource7, 0);
    Fields(2);
    Locked([&] {
      EXPECT_EQ(want_near, Count(near));
      EXPECT_EQ(want_far, Count(far));
    });
  };
  // Held: near; up: far.
  Press(0, kDeleg3, kSwitchState);
  Fields(2);
  source7(1, 0);
  Press(0, kDeleg3, 0);
  Fields(2);
  source7(1, 1);
  // Push, release, push (with its double click): the source is pressed
  // at once, long before the key's hold.
  Press(0, kDeleg3, kSwitchState);
  Fields(2);
  Press(0, kDeleg3, 0);
  Fields(2);
  Press(0, kDeleg3, kSwitchState);
  // The key's third push taken first (a pass of "Panel Main" ended after
  // it), still far from its hold: counting field ticks at the controller
  // would not show that the panel took it.  Its own push, not any double
  // click: the source's two presses and the key's second push may be
  // double clicks too, and one of those would let the source in before it.
  Taken("Row-1(03)   , Push", 3);
  // The push came with its double click (the panel logs it next).
  {
    std::vector<std::string> key;
    for (const std::string& l : testutil::Lines(proc_->Log(1)))
      if (l.find("[lg  ] ") != l.npos && l.find("Row-1(03)   , ") != l.npos) key.push_back(l.substr(l.rfind(", ") + 2));
    size_t pushes = 0, third = key.size();
    for (size_t i = 0; i < key.size() && third == key.size(); ++i)
      if (key[i] == "Push" && ++pushes == 3) third = i;
    ASSERT_LT(third + 1, key.size());
    ASSERT_EQ("DoubleClick", key[third + 1]) << "the third push was no double click";
  }
  source7(2, 1);
  Press(0, kDeleg3, 0);
}

// ---- the AUX row's lamps on the real rows ------------------------------------------------
// Line 0 is AUX row 1 (block 142) with delegation key 3 (switch 4) on AUX
// 5; the A row (switches and LEDs 17..24) shows table 1, whose crosspoint
// x holds pair 31 + x: A-row button b is pair 32 + b.
class E2eAux : public E2eXpt {
 protected:
  static constexpr int kAuxDeleg3 = 4;
  // AUX 5's bus code in the older command set's AUX crosspoint status.
  static constexpr int kAux5 = 5;
  void StartAux(const std::vector<uint8_t>& boards = kBoards, const std::vector<std::string>& env = {}) {
    StartReal(env, boards);
    Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
    SetupWrite(0x1003, {0, 4, 5});  // delegation position 3 of the AUX rows: AUX 5
    SetupWrite(0x1010, {1, 129});   // line 0 (numbered from 1): AUX row 1
    const size_t from = Locked([&] { return ctl_[0]->rx().devices.size(); });
    Press(0, kAuxDeleg3, kSwitchState);
    Fields(2);
    Press(0, kAuxDeleg3, 0);
    // The row has drawn its new delegation (and the A row with it).
    WaitLit(kAuxDeleg3, from);
    Fields(2);
  }
  // LED records of unit 0 LED `number` at controller `c` (line 0 by
  // default) from index `from` (mu_ held).
  std::vector<pnlsim::DeviceRec> Leds(int number, size_t from, size_t c = 0) {
    std::vector<pnlsim::DeviceRec> out;
    const auto& d = ctl_[c]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == 0 && d[i].kind == kLed && d[i].number == number) out.push_back(d[i]);
    return out;
  }
  std::vector<pnlsim::DeviceRec> LitLeds(int number, size_t from, size_t c = 0) {
    std::vector<pnlsim::DeviceRec> out;
    for (const pnlsim::DeviceRec& r : Leds(number, from, c))
      if (r.lamp == 2) out.push_back(r);
    return out;
  }
  // Waits for LED `number` to light from `from`; its first lit record.
  pnlsim::DeviceRec WaitLit(int number, size_t from, size_t c = 0) {
    EXPECT_TRUE(Until([&] { return !LitLeds(number, from, c).empty(); }, kReactMs))
        << "LED " << number << " of controller " << c << "\n"
        << Describe();
    return Locked([&] {
      const auto r = LitLeds(number, from, c);
      return r.empty() ? pnlsim::DeviceRec{} : r[0];
    });
  }
  // The switcher puts `pair` on AUX 5 itself: the records so far and the
  // ticks when its status went out.
  std::pair<size_t, int> Aux5Status(int pair, bool on_air) {
    const size_t from = Locked([&] {
      pk_->SetAuxCrosspoint(1, kAux5, pair, false, on_air);
      MarkQueuedAnswers();
      return ctl_[0]->rx().devices.size();
    });
    EXPECT_TRUE(Until([&] { return answer_sent_ticks_ >= 0; }, kReactMs));
    return {from, Locked([&] { return answer_sent_ticks_; })};
  }
};

// The switcher's AUX crosspoint status lights the A-row button of the
// AUX's source, red (2, 9) on air, amber (2, 2) not on air, and lets the
// previous source's button go unlit, each with exactly one record; the
// same status again sends nothing.
TEST_F(E2eAux, AuxStatusLightsTheARowButtonOfTheSource) {
  StartAux(kBoards, {"KESMUND_E2E_STATUS_FIELDS=1"});
  struct Step {
    int pair;
    bool on_air;
    int colour;
  };
  const Step steps[] = {{37, true, 9}, {34, false, 2}, {38, true, 9}};
  int previous = -1;
  for (const Step& st : steps) {
    const int b = st.pair - 32;
    const auto report = [&](const std::vector<uint8_t>& p) {
      return p == SwrStatus_AuxPacket(kAux5, SwrStatus::Word(st.pair, false, st.on_air));
    };
    const Road2Mark mark = MarkRoad2(report, kARow + b);
    const std::pair<size_t, int> sent = Aux5Status(st.pair, st.on_air);
    const pnlsim::DeviceRec lit = WaitLit(kARow + b, sent.first);
    ExpectLitSoonAfterStatus("aux_status_lamp_pair" + std::to_string(st.pair), report, kARow + b, mark);
    Fields(4);
    RecordProperty("aux_status_ticks_pair" + std::to_string(st.pair), lit.ticks_before - sent.second);
    Locked([&] {
      const auto mine = Leds(kARow + b, sent.first);
      ASSERT_EQ(1u, mine.size()) << "pair " << st.pair;
      EXPECT_EQ(2, mine[0].lamp) << "pair " << st.pair;
      EXPECT_EQ(st.colour, mine[0].color) << "pair " << st.pair;
      if (previous >= 0) {
        const auto old = Leds(kARow + previous, sent.first);
        ASSERT_EQ(1u, old.size()) << "pair " << st.pair;
        EXPECT_LT(old[0].lamp, 2);
        EXPECT_EQ(1, old[0].color);
      }
      for (int other = 0; other < 8; ++other) {
        if (other != b && other != previous) {
          EXPECT_TRUE(Leds(kARow + other, sent.first).empty()) << "button " << other;
        }
      }
    });
    previous = b;
  }
  // The same status again sends nothing for the row; a change after it
  // arrives, once.
  const size_t repeat = Aux5Status(38, true).first;
  Fields(4);
  Aux5Status(33, false);
  WaitLit(kARow + 1, repeat);
  Fields(4);
  Locked([&] {
    EXPECT_EQ(1u, Leds(kARow + 6, repeat).size()) << "only the change lets button 6 go";
    EXPECT_EQ(1u, Leds(kARow + 1, repeat).size());
  });
}

// Press -> AUX crosspoint packet -> status -> lamp: while the switcher
// holds its status back the pressed source's button stays unlit although
// the write has arrived; it lights only after the status.
TEST_F(E2eAux, AuxSourcePressLightsTheButtonOnlyAfterTheStatus) {
  StartAux(kBoards, {"KESMUND_E2E_STATUS_FIELDS=1"});
  // AUX 5, pair 37, no key flag: {04 30 84} and the big-endian word.
  const std::vector<uint8_t> aux5_37 = {0x03, 0x04, 0x30, 0x84, 0x00, 0x25};
  // AUX 5's status naming pair 37 (bit 14: on air, whichever).
  const auto report = [&](const std::vector<uint8_t>& p) {
    return p.size() == aux5_37.size() && std::equal(p.begin(), p.begin() + 4, aux5_37.begin()) &&
           (p[4] & ~0x40) == 0 && p[5] == 37;
  };
  const Road2Mark mark = MarkRoad2(report, kARow5);
  // The switcher holds its answers until the test has looked (its frames
  // go on empty, so the link stays up however long the press takes).
  // The press's status goes behind what the switcher holds now: the rig
  // notes the field once at least one more packet has left (never later
  // than the status).
  const size_t from = Locked([&] {
    swr_->HoldAnswers(1, 1, true);
    MarkQueuedAnswers(1);
    return ctl_[0]->rx().devices.size();
  });
  Press(0, kARow5, kSwitchState);
  ASSERT_TRUE(Until([&] { return Count(aux5_37) == 1; }, kReactMs)) << Describe();
  Fields(4);
  Locked([&] {
    EXPECT_TRUE(LitLeds(kARow5, from).empty()) << "lit before the switcher's status";
    swr_->HoldAnswers(1, 1, false);
  });
  ASSERT_TRUE(Until([&] { return answer_sent_ticks_ >= 0; }, kReactMs)) << Describe();
  const int sent = Locked([&] { return answer_sent_ticks_; });
  const pnlsim::DeviceRec r = WaitLit(kARow5, from);
  Press(0, kARow5, 0);
  ExpectLitSoonAfterStatus("aux_press_status_lamp", report, kARow5, mark);
  EXPECT_GE(r.ticks_before, sent);
  RecordProperty("aux_press_status_ticks", r.ticks_before - sent);
  Locked([&] {
    EXPECT_EQ(37, pk_->Status(1).AuxCrosspoint(kAux5).pair);
    EXPECT_EQ(pk_->Status(1).AuxCrosspoint(kAux5).on_air ? 9 : 2, r.color);
  });
}

// The AUX row's character displays (the 12-button row module has one over
// each column): with the KEY1 row's current sources on the second line of
// the display set, the column of delegation key 3 shows the name of the
// source the switcher reports on AUX 5.
TEST_F(E2eAux, AuxStatusShowsTheSourceNameOverItsDelegationKey) {
  constexpr int kCharDisp = 19, kColumn3 = 4;
  StartAux({pnlsim::KY104, pnlsim::KY106, pnlsim::KY101, 255, 255, 255, 255, 255});
  SetupWrite(0x1095, {0x81, 0, 1, 0x20});  // AUX row 1, display set 0, line 2: KEY1 current sources
  Locked([&] {
    for (int pair : {37, 38}) {
      pk_->SetPairInfo(1, pair, 0, uint16_t(pair - 1), 0, uint16_t(pair));
      pk_->SetPairName(1, pair, 0, "CAM" + std::to_string(pair));
    }
  });
  // The KEY1 line's text of the column's records from `from` (mu_ held).
  auto texts = [&](size_t from) {
    std::vector<std::string> out;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == 0 && d[i].kind == kCharDisp && d[i].number == kColumn3 && d[i].lines.size() == 2)
        out.push_back(d[i].lines[0].text);
    return out;
  };
  for (int pair : {37, 38}) {
    const std::string name = "CAM" + std::to_string(pair);
    const size_t from = Aux5Status(pair, pair == 37).first;
    EXPECT_TRUE(Until([&] { return !texts(from).empty() && texts(from).back() == name; }, kReactMs))
        << name << "\n" << Describe();
  }
}

// An AUX button with an attached macro shows it: with the A row's macro
// labels on the first line of the AUX row's character displays (display
// set 0, line 2 item 0x12), A-row button 5 pressed while the attach set
// mode is on (PRE MACRO; the fixture holds it for the AUX press) attaches
// the menu's attach register 12 to it, and the display over its column
// (number 6) then reads "M12" while its neighbour's does not.
TEST_F(E2eAux, AttachedMacroOfAnAuxButtonShowsOverItsColumn) {
  constexpr int kCharDisp = 19, kColumn5 = 6;
  StartAux({pnlsim::KY104, pnlsim::KY106, pnlsim::KY101, 255, 255, 255, 255, 255}, {"KESMUND_E2E_AUX_PRE_MACRO=1"});
  SetupWrite(0x1095, {0x81, 0, 1, 0x12});  // AUX row 1, display set 0, line 2: A row macros
  const size_t set = menu_->rx().records.size();
  ASSERT_TRUE(menu_->SendGenMsg(17, 0x8018, true, {12}));
  ASSERT_TRUE(menu_->WaitFor(
      [&](const menusim::MenuReceived& rx) {
        menusim::GenMsg m;
        for (size_t i = set; i < rx.records.size(); ++i)
          if (menusim::DecodeGenMsg(rx.records[i], &m) && m.sub_type == 17 && m.code == 0x0018) return true;
        return false;
      },
      20000))
      << "the attach register set is not answered\n" << Describe();
  // The first line of display `number`'s records from `from` (mu_ held).
  auto texts = [&](int number, size_t from) {
    std::vector<std::string> out;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == 0 && d[i].kind == kCharDisp && d[i].number == number && !d[i].lines.empty())
        out.push_back(d[i].lines[0].text);
    return out;
  };
  Locked([&] {
    for (const std::string& t : texts(kColumn5, 0)) EXPECT_EQ(std::string::npos, t.find("12")) << "before the attach";
  });
  const size_t from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  Press(0, kARow5, kSwitchState);
  Fields(2);
  Press(0, kARow5, 0);
  EXPECT_TRUE(Until([&] { return !texts(kColumn5, from).empty() && texts(kColumn5, from).back() == "M12"; }, kReactMs))
      << Describe();
  Fields(4);
  Locked([&] {
    for (const std::string& t : texts(kColumn5 - 1, 0)) EXPECT_NE("M12", t) << "button 4 has no attachment";
  });
}

// Router mode: with the 12-button row module and its pad on the AUX row,
// pad button 0 of the row's first page is ROUTER MODE.  The row's factory
// destinations (both rows: position 0, destination 1) on level 1 show the
// source the router bus's station table gives them (the master of the
// DCU stand-in's router bus broadcasts it): amber (2, 2) on the A row,
// green (2, 4) on the B row (the second delegation is on), never the
// on-air red.  A destination key of the KEY2 row moves the B row to its
// destination.
TEST_F(E2eAux, RouterRowsLightTheSourceOfTheirDestination) {
  constexpr int kLcd = 6, kKey2Row = 9, kBRow = 25;
  StartReal({}, {pnlsim::KY104, pnlsim::KY106, pnlsim::KY101, 255, 255, 255, 255, 255});
  // DCU 1 with the router bus: the master makes the panel station 5 and
  // broadcasts its table with destination 1 on level 1 at source 40 and
  // destination 2 at source 4 (factory position 3).
  RouterBusRig rig(port_offset_, key_base_, 5);
  ASSERT_TRUE(rig.TakeStationId(*proc_, 5, 60000));
  ASSERT_TRUE(rig.BroadcastRoutes({{1, 40}, {2, 4}}, dcusim::kTableChunks, 60000));
  // The panel's router-bus thread has taken the table from its receive
  // queue, however slowly the panel runs.
  ASSERT_TRUE(rig.Drained(60000)) << dcusim::Describe(rig.Bus());
  // From here on the rig serves the DCU stand-in: the panel drops a DCU
  // that has not answered for nine seconds, and a slow machine takes
  // longer than that over the lamp waits below.
  ServedWhileInScope served(*this, [&] { rig.Dcu().Pump(); });
  SetupWrite(0x103D, {0, 3, 0, 40});  // source table 0, position 2: source 40
  SetupWrite(0x1010, {1, 129});       // line 0 (numbered from 1): AUX row 1
  // The AUX mode's lamps have been drawn: the two buttons are not lit there.
  Fields(10);
  Locked([&] {
    EXPECT_TRUE(LitLeds(kARow + 2, 0).empty());
    EXPECT_TRUE(LitLeds(kBRow + 2, 0).empty());
  });
  const size_t from = Locked([&] {
    EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLcd, 1, kSwitchState, 90));
    return ctl_[0]->rx().devices.size();
  });
  Fields(2);
  Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLcd, 1, 0, 90)); });
  const pnlsim::DeviceRec a = WaitLit(kARow + 2, from);
  const pnlsim::DeviceRec b = WaitLit(kBRow + 2, from);
  EXPECT_EQ(2, a.color);
  EXPECT_EQ(4, b.color);

  const size_t moved = Locked([&] { return ctl_[0]->rx().devices.size(); });
  Press(0, kKey2Row + 1, kSwitchState);  // destination position 1: destination 2
  Fields(2);
  Press(0, kKey2Row + 1, 0);
  const pnlsim::DeviceRec b2 = WaitLit(kBRow + 3, moved);
  EXPECT_EQ(4, b2.color);
  Fields(4);
  Locked([&] {
    const auto old = Leds(kBRow + 2, moved);
    ASSERT_EQ(1u, old.size());
    EXPECT_LT(old[0].lamp, 2);
    EXPECT_TRUE(Leds(kARow + 2, moved).empty()) << "the A row keeps its destination";
  });
}

// The menu's name export of the local source names to a router-bus
// station: the tally setup places switcher A at router source 65 with 3
// sources (items 8100..8104 of sub-type 12, each echoed); once that
// layout is applied, the export to station 9 sends block 1's 160
// description names through the DCU stand-in's router bus, addressed to
// the master for station 9, positions 1..3 carrying sources 65..67 and
// the rest of the block no number.
// The export waits for the pair information, which the panel takes 512
// tally passes after the switcher has answered its link-start reads of all
// 300 primaries (the switcher stand-in answers them from its model).  The
// walk lasts as long as the machine's speed makes it: the waits follow
// it and count the panel's own fields, not time.
// The switcher's full answers include program-out mode reports, which
// re-connect the panel's modules while the lamps are being drawn.
// The router bus's master polls the panel steadily and again as each name
// arrives (a revocation and a poll, after which an ordinary station may
// send at once): the names come at the panel's pace, one in flight at a
// time, not a hundred of the stand-in's polls apart.
TEST_F(E2eAux, NameExportSendsTheSwitchersSourcesToTheStation) {
  constexpr uint8_t kTarget = 9;
  // The pair information is taken 512 tally passes after its last answer
  // (one a field while the tally thread keeps up: the bound leaves room
  // for passes a busy field clock did not wake; on two cores under the
  // thread sanitizer, beside other tests, the tally thread has had fewer
  // than one pass in four fields, and beside two other test runs on
  // eight cores fewer than one in eight); the export starts on the pass
  // after that.
  constexpr uint32_t kFirstNameFields = 16 * 512;
  // A name comes a few fields after the poll that let it go.
  constexpr uint32_t kNameFields = 300;
  StartReal();
  Locked([&] {
    pk_ = std::make_unique<SwrPackets>(*swr_);
    pk_->SetSeeded(1);
  });
  RouterBusRig rig(port_offset_, key_base_, 5);
  dcusim::Dcu& dcu = rig.Dcu();
  dcusim::RouterBus& bus = rig.Bus();
  ASSERT_TRUE(rig.TakeStationId(*proc_, 5, 60000));
  // The table is complete once its first chunk comes round again.
  ASSERT_TRUE(rig.BroadcastRoutes({}, dcusim::kTableChunks + 1, 60000));
  struct Name {
    int position, block, side, number;
  };
  // The names sent so far (as DataOf(12) has them), each look decoding
  // only the packets the bus took since the last one (mu_ held).
  std::vector<Name> sent_names;
  testutil::RecordCount name_packets;
  auto names = [&]() -> const std::vector<Name>& {
    name_packets.Count(bus.Packets(), [&](const dcusim::RouterBus::Sent& s) {
      dcusim::BusHeader h;
      const dcusim::Bytes& d = s.d;
      if (s.command == dcusim::kRlnkIdRequest || !dcusim::DecodeBusHeader(d, &h) || h.kind != 12) return false;
      if (d.size() >= 28 && d[4] == 27 && d[5] == kTarget) sent_names.push_back({d[6], d[7], d[9], d[10] << 8 | d[11]});
      return true;
    });
    return sent_names;
  };
  // From here on the rig serves the DCU stand-in (the panel drops a DCU
  // that has not answered for nine seconds, and the menu waits below do
  // not pump it), and the master polls again as each name arrives.
  size_t polled = 0;
  ServedWhileInScope served(*this, [&] {
    dcu.Pump();
    if (names().size() > polled) {
      polled = names().size();
      bus.Poll(true);
      bus.Poll(false);
    }
  });
  // A tally setup item and its echo.
  auto item = [&](uint16_t code, const std::vector<uint8_t>& data) {
    const size_t from = menu_->rx().records.size();
    ASSERT_TRUE(menu_->SendGenMsg(12, code, true, data));
    ASSERT_TRUE(menu_->WaitFor(
        [&](const menusim::MenuReceived& rx) {
          menusim::GenMsg m;
          for (size_t i = from; i < rx.records.size(); ++i)
            if (menusim::DecodeGenMsg(rx.records[i], &m) && m.sub_type == 12 && m.code == code && m.params == data)
              return true;
          return false;
        },
        60000))
        << code << "\n" << proc_->Log();
  };
  item(0x0100, {1});           // level 1
  item(0x0101, {0x00, 0x03});  // 3 sources
  item(0x0102, {0x00, 0x02});  // 2 destinations
  item(0x0103, {0x00, 0x41});  // from source 65
  item(0x0104, {0x00, 0x41});  // from destination 65
  // Sources only (what 1), from the start (0).
  item(0x4100, {kTarget, 1, 0});
  auto bus_state = [&] { return Locked([&] { return dcusim::Describe(bus); }); };
  // The link start's reads of the pair information (A1 30, one per bus
  // entry: {10, 0, 6, A1, 30, 0, 1, entry}) (mu_ held).
  std::set<int> pair_entries;
  size_t scanned = 0;
  auto pair_entries_asked = [&] {
    const std::vector<SwrPackets::Packet>& all = pk_->Packets();
    for (; scanned < all.size(); ++scanned) {
      const SwrPackets::Packet& p = all[scanned];
      if (p.unit == 1 && p.read && p.bytes.size() == 9 && p.bytes[3] == 0xA1 && p.bytes[4] == 0x30)
        pair_entries.insert(p.bytes[7] << 8 | p.bytes[8]);
    }
    return pair_entries.size();
  };
  ASSERT_TRUE(UntilWalked([&] { return pair_entries_asked() >= 300; }))
      << Locked(pair_entries_asked) << " bus entries asked\n" << Describe();
  ASSERT_TRUE(QueuedAnswersSent()) << Describe();
  ASSERT_TRUE(UntilPanelFields([&] { return !names().empty(); }, kFirstNameFields)) << bus_state() << proc_->Log();
  // The rest follow one by one, each within its own count of fields.
  ASSERT_TRUE(UntilPanelFields([&] { return names().size() >= 160; }, kNameFields, [&] { return names().size(); }))
      << Locked([&] { return names().size(); }) << " names\n" << bus_state() << proc_->Log();
  Locked([&] {
    const std::vector<Name> n = names();
    ASSERT_EQ(160u, n.size());
    for (int i = 0; i < 160; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(i + 1, n[i].position);
      EXPECT_EQ(1, n[i].block);
      EXPECT_EQ(0, n[i].side);
      EXPECT_EQ(i < 3 ? 65 + i : 0, n[i].number);
    }
    for (const dcusim::Bytes& d : bus.DataOf(12)) {
      if (d.size() >= 6 && d[4] == 27) {
        EXPECT_EQ(1, d[1]) << "an ordinary station sends to the master";
      }
    }
    EXPECT_TRUE(bus.Anomalies().empty()) << dcusim::Describe(bus);
  });
}

// Shift lock: with table 1 a toggle table, a source that the switcher
// reports on ME1's A bus and that only the A row's shifted page shows
// moves the row to that page, so the next press takes a shifted
// crosspoint.
TEST_F(E2eXpt, ShiftLockMovesTheARowToThePageOfTheReportedSource) {
  StartReal();
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  // Pairs 249..251 on crosspoints 19..21 of table 1 (numbered from 0):
  // the shifted page of a row of 14 to 16 buttons, beyond its first page.
  for (uint8_t x : {20, 21, 22}) SetupWrite(0x1000, {1, 0, x, 0, uint8_t(229 + x)});
  SetupWrite(0x1001, {1, 1});  // table 1 shifts by toggle
  ReportShiftedSource(250);
  Press(0, kARow5, kSwitchState);
  const auto shifted = [&] {
    for (const SwrPackets::XptWrite& w : pk_->Crosspoints(1))
      if (w.me == 1 && w.bus == 0 && w.pair >= 249 && w.pair <= 251) return true;
    return false;
  };
  ASSERT_TRUE(Until(shifted, kReactMs)) << Describe();
  Press(0, kARow5, 0);
  Locked([&] { EXPECT_EQ(0u, Count(kXpt37)); });
}

// ---- Clear and Refresh of the crosspoint block -----------------------------------------------
// Clear sends every lamp of ME1's crosspoint block off at once: each
// button of the 16-button module (unit 0) unlit (glow level, white), each
// indicator (0, 1), each character display blank.  Refresh sends nothing
// itself but makes the next tally pass send every lamp the rows draw
// again, with its current state.  The triggers are the panel's own: a
// module joining the line rebuilds and clears the blocks; switching ME1
// off clears it; a setup write that re-binds the devices (switching ME1
// on again, the side-flag assignment written unchanged) refreshes it.
// Only what arrives after each trigger counts.
TEST_F(E2eXpt, ClearAndRefreshResendTheWholeCrosspointBlock) {
  constexpr uint8_t kIndicator = 7, kCharDisp = 19;
  // Devices of the module: kind and count.
  const std::pair<uint8_t, int> kDevices[] = {{kLed, 64}, {kIndicator, 16}, {kCharDisp, 16}};
  // The last button of each row of the module stands where the row's
  // SHIFT would be; no row draws it with this module alone.
  auto drawn = [](uint8_t kind, int n) { return kind != kLed || n <= 32 || n % 8 != 0; };
  StartReal();
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  auto devices = [&] { return Locked([&] { return ctl_[0]->rx().devices.size(); }); };
  // Records of unit 0's device (kind, number) from index `from` (mu_ held).
  auto records = [&](size_t from, uint8_t kind, int number) {
    std::vector<pnlsim::DeviceRec> out;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == 0 && d[i].kind == kind && d[i].number == number) out.push_back(d[i]);
    return out;
  };
  using Want = std::function<bool(const pnlsim::DeviceRec&)>;
  auto lamp_is = [](int lamp, int colour) -> Want {
    return [=](const pnlsim::DeviceRec& r) { return r.lamp == lamp && r.color == colour; };
  };
  const Want blank = [](const pnlsim::DeviceRec& r) {
    for (const pnlsim::DeviceRec::Line& l : r.lines)
      if (l.text.find_first_not_of(' ') != std::string::npos) return false;
    return !r.lines.empty();
  };
  const Want whatever = [](const pnlsim::DeviceRec&) { return true; };
  // The devices (of those `only_drawn` selects) that got no record from
  // `from` that want(kind) accepts, as " kind/number"; "" when none (mu_ held).
  auto missing = [&](size_t from, bool only_drawn, const std::function<Want(uint8_t)>& want) {
    std::string out;
    for (const auto& [kind, count] : kDevices) {
      const Want w = want(kind);
      for (int n = 1; n <= count; ++n) {
        if (only_drawn && !drawn(kind, n)) continue;
        const auto r = records(from, kind, n);
        if (std::none_of(r.begin(), r.end(), w)) out.append(" ") += std::to_string(kind) + "/" + std::to_string(n);
      }
    }
    return out;
  };
  // The switcher puts pair 37 on ME1's A bus, on air: A-row button 5 red.
  const size_t lit_from = devices();
  Locked([&] { pk_->SetCrosspoint(1, 1, 0, 37, false, true); });
  ASSERT_TRUE(Until([&] {
    const auto r = records(lit_from, kLed, kARow5);
    return std::any_of(r.begin(), r.end(), lamp_is(2, 9));
  }, kReactMs)) << Describe();

  enum Kind { kClear, kClearRedraw, kRefresh };
  struct Step {
    const char* what;
    std::function<void()> trigger;
    Kind kind;
    int glow;  // the unlit level: panel glow setup 1 (factory) or 0
  };
  const Step steps[] = {
      {"a module joins the line", [&] { Locked([&] { EXPECT_TRUE(ctl_[0]->SendConfig(kBoardsKeyTrans)); }); },
       kClearRedraw, 1},
      {"side-flag assignment written unchanged", [&] { SetupWrite(0x1050, {0, 0}); }, kRefresh, 1},
      {"ME1 switched off", [&] { SetupWrite(0x1011, {1, 2}); }, kClear, 1},
      {"ME1 switched off again with the panel glow off", [&] { SetupWrite(0x1011, {1, 2}); }, kClear, 0},
      {"ME1 switched on", [&] { SetupWrite(0x1011, {1, 1}); }, kRefresh, 0},
  };
  for (const Step& st : steps) {
    // The panel glow goes off while ME1 is off: nothing draws its row then.
    if (st.glow == 0 && st.kind == kClear) SetupWrite(0x108C, {0});
    const size_t from = devices();
    st.trigger();
    const Want unlit = lamp_is(st.glow, 1);
    if (st.kind != kRefresh) {
      // Every lamp and display of the module, off.
      auto off = [&](uint8_t kind) { return kind == kLed ? unlit : kind == kIndicator ? lamp_is(0, 1) : blank; };
      ASSERT_TRUE(Until([&] { return missing(from, false, off).empty(); }, kReactMs))
          << st.what << ": not off:" << Locked([&] { return missing(from, false, off); }) << "\n" << Describe();
      if (st.kind == kClearRedraw) {
        // ... and then the tally draws the lit source again.
        ASSERT_TRUE(Until([&] {
          const auto r = records(from, kLed, kARow5);
          return !r.empty() && lamp_is(2, 9)(r.back()) && std::any_of(r.begin(), r.end(), unlit);
        }, kReactMs)) << st.what << "\n" << Describe();
      }
      continue;
    }
    // Every lamp the rows draw comes again, as it stands.
    auto again = [&](uint8_t) { return whatever; };
    ASSERT_TRUE(Until([&] { return missing(from, true, again).empty(); }, kReactMs))
        << st.what << ": not sent again:" << Locked([&] { return missing(from, true, again); }) << "\n" << Describe();
    Locked([&] {
      for (int n = 1; n <= kDevices[0].second; ++n)
        for (const pnlsim::DeviceRec& r : records(from, kLed, n))
          EXPECT_TRUE((n == kARow5 ? lamp_is(2, 9) : unlit)(r))
              << st.what << ": button " << n << " (" << r.lamp << ", " << r.color << ")";
    });
  }
}
// The 12-button row module's crosspoint pad: Clear turns each of its 15
// LCD buttons off (level 0 without a page jump, colours 2 and 1) although
// the tally had them lit.
TEST_F(E2eXpt, ClearTurnsThePadLcdButtonsOff) {
  constexpr uint8_t kLcd = 6;
  StartReal({}, {pnlsim::KY104, pnlsim::KY106, pnlsim::KY101, 255, 255, 255, 255, 255});
  // The LCD button records of unit 0 from `from` that `match` accepts,
  // by button (mu_ held).
  auto lcds = [&](size_t from, auto match) {
    std::vector<bool> seen(16, false);
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == 0 && d[i].kind == kLcd && d[i].number >= 1 && d[i].number <= 15 && match(d[i]))
        seen[d[i].number] = true;
    return std::count(seen.begin(), seen.end(), true);
  };
  ASSERT_TRUE(Until([&] { return lcds(0, [](const pnlsim::DeviceRec& r) { return r.lamp == 2; }) == 15; }, 30000))
      << Describe();
  const size_t from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  SetupWrite(0x1011, {1, 2});  // ME1 switched off
  auto off = [](const pnlsim::DeviceRec& r) { return r.lamp == 0 && r.color == 2 && r.color2 == 1; };
  ASSERT_TRUE(Until([&] { return lcds(from, off) == 15; }, 30000)) << Describe();
}

// ---- utility mode and the Varo Ver re-entry buttons on ME1's real rows -------------------
// The 12-button row module with its crosspoint pad on line 0 (ME1): key-1
// row button b is LED 1 + b; pad buttons 0, 1..12, 13, 14 are the LCD
// buttons 1, 4..15, 2, 3, and an LCD button's text comes as the character
// display 12 above it.  Table 1 gives crosspoint x (1..8) the pair 31 + x,
// so a row's button b shows pair 32 + b.
class E2eMeRows : public E2eAux {
 protected:
  static constexpr int kKey1Row = 1, kLcd = 6, kCharDisp = 19;
  void StartRows(const std::vector<std::string>& env = {}) {
    StartReal(env, {pnlsim::KY104, pnlsim::KY106, pnlsim::KY101, 255, 255, 255, 255, 255});
    Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  }
  static int PadLcd(int n) { return n == 0 ? 1 : n <= 12 ? n + 3 : n - 11; }
  // Pad button n of the current page pressed and released, and the
  // release taken (Taken): a mode the button selects is set before the
  // next key, however late a loaded machine lets the panel take them.
  void TapPad(int n) {
    char name[16];  // the log's device names take 12 places
    snprintf(name, sizeof name, "%-12s", ("XptPad(" + std::to_string(PadLcd(n)) + ")").c_str());
    const std::string release = std::string(name) + ", Release";
    const size_t before = TakenSoFar(release);
    Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLcd, PadLcd(n), kSwitchState, 90)); });
    Fields(2);
    Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLcd, PadLcd(n), 0, 90)); });
    Taken(release, before + 1);
  }
  // Records of kind `kind`, number `number` from index `from` (mu_ held).
  std::vector<pnlsim::DeviceRec> Records(int kind, int number, size_t from) {
    std::vector<pnlsim::DeviceRec> out;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == 0 && d[i].kind == kind && d[i].number == number) out.push_back(d[i]);
    return out;
  }
  // The switcher puts `pair` on ME1's `bus` itself; the records so far.
  size_t MeStatus(int bus, int pair, bool on_air) {
    return Locked([&] {
      pk_->SetCrosspoint(1, 1, bus, pair, false, on_air);
      return ctl_[0]->rx().devices.size();
    });
  }
};

// ---- crosspoint control on second-program, both-program and dual-bus lines ------------------
// ME1's rows on the 12-button module with its pad (as E2eMeRows) or with a
// transition section on the line; the exact crosspoint and hold packets
// at the switcher, and the lamps the status back lights.
class E2eXptCtl : public E2eMeRows {
 protected:
  // The crosspoint write of ME1's `bus` with `pair`, and its hold write.
  static std::vector<uint8_t> MeXpt(int bus, int pair) {
    return {0x0A, 0x00, 0x07, 0x01, 0x80, 0x00, 0x01, uint8_t(bus), uint8_t(pair >> 8), uint8_t(pair)};
  }
  static std::vector<uint8_t> MeHold(int bus, int value) {
    return {0x0A, 0x00, 0x05, 0xA1, 0xB7, 0x01, uint8_t(bus), uint8_t(value)};
  }
  static const std::vector<uint8_t>& PadBoards() {
    static const std::vector<uint8_t> b = {pnlsim::KY104, pnlsim::KY106, pnlsim::KY101, 255, 255, 255, 255, 255};
    return b;
  }
  void StartCtl(const std::vector<std::string>& env, const std::vector<uint8_t>& boards = PadBoards()) {
    StartReal(env, boards);
    Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  }
  size_t Devices() {
    return Locked([&] { return ctl_[0]->rx().devices.size(); });
  }
  // A-row button b pressed until `packets` have all arrived once more,
  // then released.
  void PressUntil(int b, const std::vector<std::vector<uint8_t>>& packets) {
    std::vector<size_t> before;
    Locked([&] {
      for (const auto& p : packets) before.push_back(Count(p));
    });
    Press(0, kARow + b, kSwitchState);
    EXPECT_TRUE(Until(
        [&] {
          for (size_t i = 0; i < packets.size(); ++i)
            if (Count(packets[i]) <= before[i]) return false;
          return true;
        },
        kReactMs))
        << "A-row button " << b << "\n"
        << Describe();
    Press(0, kARow + b, 0);
    Fields(2);
  }
  // INHIBIT SET (pad button 0, set up by the caller) held or released; its
  // LCD button shows the state (colour 1 set, 2 not).
  void InhibitSet(int state) {
    const size_t from = Devices();
    Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLcd, PadLcd(0), state, 90)); });
    const int colour = state ? 1 : 2;
    ASSERT_TRUE(Until(
        [&] {
          for (const pnlsim::DeviceRec& r : Records(kLcd, PadLcd(0), from))
            if (r.color == colour) return true;
          return false;
        },
        kReactMs))
        << "INHIBIT SET " << (state ? "held" : "released") << "\n"
        << Describe();
  }
};

// A line assigned to ME1's second program only counts its buttons with
// ME1's row width: A-row button 1 is a source (not the side-flag button),
// selects on the second program's A bus (2), and lights once the status
// of that bus comes back; the ME's displays over the row's twelve
// buttons are drawn again for the line, the last one with the SHIFT
// legend.
TEST_F(E2eXptCtl, SecondProgramLineSelectsAndLightsWithTheMeRowWidth) {
  constexpr int kCharDisp = 19, kShiftDisplay = 12;
  StartCtl({"KESMUND_E2E_BOTH_PROGRAMS_ME=1"});
  const size_t switched = Devices();
  SetupWrite(0x1056, {1, 1});  // line 0 runs ME1's second program
  const size_t from = Devices();
  PressUntil(1, {MeXpt(2, 33), MeHold(2, 1)});
  WaitLit(kARow + 1, from);
  EXPECT_TRUE(Until(
      [&] {
        for (const pnlsim::DeviceRec& r : Records(kCharDisp, kShiftDisplay, switched))
          if (!r.lines.empty() && r.lines[0].text == "SHFT") return true;
        return false;
      },
      kReactMs))
      << Describe();
  Locked([&] {
    EXPECT_EQ(0u, Count(MeXpt(0, 33))) << "the main program's A bus stays";
    EXPECT_EQ(33, pk_->Status(1).Crosspoint(1, 2).pair);
  });
}

// A line that drives both programs selects each program's own source:
// ME1 takes table 1 (pair 37 on crosspoint 5), ME1's second program
// (setup row 119) table 2 (pair 77).  With the main button module-
// inhibited only the second program's source is there, and it goes out
// on both programs' buses.
TEST_F(E2eXptCtl, BothProgramsLineSendsEachProgramsOwnSource) {
  StartCtl({"KESMUND_E2E_BOTH_PROGRAMS_ME=1"});
  SetupWrite(0x1092, {0x01, 0, 0, 0x00, 0x81});  // pad button 0: INHIBIT SET
  SetupWrite(0x1002, {119, 2});                  // ME1's second program: table 2
  SetupWrite(0x1000, {2, 0, 6, 0, 77});          // crosspoint 5 of table 2: pair 77
  SetupWrite(0x1000, {2, 0, 7, 0, 78});          // crosspoint 6 of table 2: pair 78
  // Button 6 module-inhibited on ME1's main program (the line drives only
  // that one while it is marked).
  InhibitSet(kSwitchState);
  Press(0, kARow + 6, kSwitchState);
  Fields(2);
  Press(0, kARow + 6, 0);
  Taken("LED Btn  ,Row-3(06)   , Release", 1);
  InhibitSet(0);

  SetupWrite(0x1056, {1, 2});  // line 0 drives both programs of ME1
  PressUntil(5, {MeXpt(0, 37), MeXpt(2, 77)});
  PressUntil(6, {MeXpt(0, 78), MeXpt(2, 78)});
  Locked([&] {
    EXPECT_EQ(0u, Count(MeXpt(2, 37))) << "the main source on the second program's bus";
    EXPECT_EQ(0u, Count(MeXpt(0, 38)));
    EXPECT_EQ(1u, Count(MeXpt(0, 37)));
    EXPECT_EQ(1u, Count(MeXpt(2, 77)));
  });
}

// On a line with a transition section a table without shift mode shifts
// as by toggle: the switcher's report of a source on the row's second
// page moves the A row there, and button 5 then selects crosspoint
// 5 + N + 1 of that page.  Crosspoints 9..69 of table 1 hold pair
// 100 + crosspoint, so that the page's pairs are known whatever N is.
TEST_F(E2eXptCtl, TransitionSectionLineShiftsATableWithoutShiftMode) {
  StartCtl({}, {pnlsim::KY103, pnlsim::KY114, pnlsim::KY101, 255, 255, 255, 255, 255});
  for (int x = 9; x <= 69; ++x) SetupWrite(0x1000, {1, 0, uint8_t(x + 1), 0, uint8_t(100 + x)});
  SetupWrite(0x1001, {1, 0});  // table 1: shift mode 0
  ReportShiftedSource(140);
  const size_t before = Locked([&] { return pk_->Crosspoints(1).size(); });
  Press(0, kARow5, kSwitchState);
  int pair = -1;
  ASSERT_TRUE(Until(
      [&] {
        const auto w = pk_->Crosspoints(1);
        for (size_t i = before; i < w.size(); ++i)
          if (w[i].me == 1 && w[i].bus == 0) pair = w[i].pair;
        return pair >= 0;
      },
      kReactMs))
      << Describe();
  Press(0, kARow5, 0);
  EXPECT_GT(pair, 109) << "button 5 selected pair " << pair << ", not one of the second page";
  EXPECT_LE(pair, 169);
  Locked([&] { EXPECT_EQ(1u, Count(MeXpt(0, pair))); });
}

// In dual-bus mode the pad's XPT HOLD functions of the key rows hold the
// A and B buses (the key rows are second A and B rows), not the key
// rows' delegated buses.
TEST_F(E2eXptCtl, DualBusXptHoldKeysHoldTheAAndBBuses) {
  StartCtl({});
  // Pad buttons 4 to 7 of the first page leave the page as it is.
  SetupWrite(0x1092, {0x01, 0, 4, 0x00, 131});  // pad button 4: DUAL BKGD BUS
  SetupWrite(0x1092, {0x01, 0, 5, 0x00, 143});  // pad button 5: XPT HOLD of the key-1 row
  SetupWrite(0x1092, {0x01, 0, 6, 0x00, 127});  // pad button 6: XPT HOLD of the key-2 row
  TapPad(4);
  TapPad(5);
  ASSERT_TRUE(Until([&] { return Count(MeHold(0, 1)) == 1; }, kReactMs)) << Describe();
  TapPad(6);
  ASSERT_TRUE(Until([&] { return Count(MeHold(1, 1)) == 1; }, kReactMs)) << Describe();
  Locked([&] {
    for (const SwrPackets::HoldWrite& h : pk_->Holds(1))
      EXPECT_TRUE(h.bank == 1 && (h.bus == 0 || h.bus == 1)) << "hold of bank " << h.bank << " bus " << h.bus;
  });
}

// SHIFT ALL does nothing in dual-bus mode: once the mode is left, the A
// row is still on its first page (button 5 selects pair 37).
TEST_F(E2eXptCtl, ShiftAllEndsInDualBusMode) {
  StartCtl({});
  SetupWrite(0x1001, {1, 1});                   // table 1 shifts by toggle
  SetupWrite(0x1092, {0x01, 0, 4, 0x00, 131});  // pad button 4: DUAL BKGD BUS
  SetupWrite(0x1092, {0x01, 0, 7, 0x00, 146});  // pad button 7: SHIFT ALL
  TapPad(4);
  TapPad(7);
  TapPad(4);
  PressUntil(5, {MeXpt(0, 37)});
  Locked([&] {
    for (const SwrPackets::XptWrite& w : pk_->Crosspoints(1))
      EXPECT_TRUE(w.me == 1 && w.bus == 0 && w.pair == 37) << "ME " << w.me << " bus " << w.bus << " pair " << w.pair;
  });
}

// The delegation SHIFT does nothing in dual-bus mode either: on a line
// with the pad module and the transition module (DELG SHIFT is unit 1's
// button 36, momentary by the factory setup) its lamp stays dark while
// it is held; once the mode is left the same hold lights it.
TEST_F(E2eXptCtl, DelegationShiftEndsInDualBusMode) {
  constexpr int kUnit = 1, kDelgShift = 36;
  StartCtl({}, {pnlsim::KY104, pnlsim::KY114, pnlsim::KY101, 255, 255, 255, 255, 255});
  SetupWrite(0x1092, {0x01, 0, 4, 0x00, 131});  // pad button 4: DUAL BKGD BUS
  // Lit records of the DELG SHIFT lamp from `from` (mu_ held).
  auto lit = [&](size_t from) {
    size_t n = 0;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      n += d[i].unit == kUnit && d[i].kind == kLed && d[i].number == kDelgShift && d[i].lamp == 2;
    return n;
  };
  TapPad(4);
  const size_t dual = Devices();
  Press(kUnit, kDelgShift, kSwitchState);
  Taken("Row-1(7a)   , Push", 1);
  Fields(6);
  Locked([&] { EXPECT_EQ(0u, lit(dual)) << "the delegation SHIFT shifted in dual-bus mode"; });
  Press(kUnit, kDelgShift, 0);
  Taken("Row-1(7a)   , Release", 1);
  TapPad(4);
  const size_t single = Devices();
  Press(kUnit, kDelgShift, kSwitchState);
  EXPECT_TRUE(Until([&] { return lit(single) > 0; }, kReactMs)) << Describe();
  Press(kUnit, kDelgShift, 0);
}

// A second-program line shifted by the switcher's report numbers its
// buttons alike when marking them inhibited and when selecting: the
// marked shifted button holds but selects nothing, its neighbour selects
// its shifted source on the second program's A bus.  Crosspoints 9..69
// of table 1 hold pair 100 + crosspoint, whatever the row's width.
TEST_F(E2eXptCtl, SecondProgramLineMarksAndSelectsTheSameShiftedCrosspoint) {
  StartCtl({"KESMUND_E2E_BOTH_PROGRAMS_ME=1"});
  SetupWrite(0x1092, {0x01, 0, 0, 0x00, 0x81});  // pad button 0: INHIBIT SET
  for (int x = 9; x <= 69; ++x) SetupWrite(0x1000, {1, 0, uint8_t(x + 1), 0, uint8_t(100 + x)});
  SetupWrite(0x1001, {1, 1});  // table 1 shifts by toggle
  SetupWrite(0x1056, {1, 1});  // line 0 runs ME1's second program
  // Crosspoint 15: on the second page of a row of 10 to 12 buttons.
  Locked([&] { pk_->SetCrosspoint(1, 1, 2, 115); });
  ASSERT_TRUE(Until([&] { return swr_->Get(1, 1)->packets.empty(); }, kReactMs)) << Describe();
  Fields(6);
  InhibitSet(kSwitchState);
  Press(0, kARow5, kSwitchState);
  Fields(2);
  Press(0, kARow5, 0);
  Taken("LED Btn  ,Row-3(05)   , Release", 1);
  InhibitSet(0);

  const size_t before = Locked([&] { return pk_->Crosspoints(1).size(); });
  Press(0, kARow5, kSwitchState);
  ASSERT_TRUE(Until([&] { return Count(MeHold(2, 1)) == 1; }, kReactMs)) << Describe();
  Press(0, kARow5, 0);
  Fields(2);
  int pair = -1;
  Press(0, kARow5 + 1, kSwitchState);
  ASSERT_TRUE(Until(
      [&] {
        const auto w = pk_->Crosspoints(1);
        for (size_t i = before; i < w.size(); ++i)
          if (w[i].me == 1 && w[i].bus == 2) pair = w[i].pair;
        return pair >= 0;
      },
      kReactMs))
      << Describe();
  Press(0, kARow5 + 1, 0);
  EXPECT_GT(pair, 110) << "button 6 selected pair " << pair << ", not one of the second page";
  EXPECT_LE(pair, 169);
  Locked([&] {
    const auto w = pk_->Crosspoints(1);
    int selected = 0;
    for (size_t i = before; i < w.size(); ++i) selected += w[i].me == 1;
    EXPECT_EQ(1, selected) << "the marked button selected a source";
    EXPECT_EQ(0u, Count(MeXpt(0, pair)));
  });
}

// A macro register attached to a crosspoint button is reported to the
// menu, and reassigning the button's crosspoint removes the attachment
// and reports the removal.  The menu sets attach register 12 (0x8018);
// with PRE MACRO (pad button 0) held, A-row button 5 (crosspoint 6 of
// table 1, pair 37) is pressed: its crosspoint still reaches the switcher
// and the menu gets one 0x8002 report of 13 bytes after the code: block
// 102, the button code high byte first (0x00000805: the A bus's menu code
// 0 in bits 16..31, the A row's mark 0x800, the menu's button 5), register 12,
// mode 0 (Pre), the attachment's head + 1, crosspoint 37 and no pair.
// Writing pair 99 to crosspoint 6 of table 1 then gives the same report
// with register 0.
TEST_F(E2eXptCtl, AttachmentOfACrosspointButtonIsReportedAndItsReassignmentRemovesIt) {
  StartCtl({});
  SetupWrite(0x1092, {0x01, 0, 0, 0x00, 0x05});  // pad button 0: PRE MACRO
  auto reports = [&](size_t from) {
    std::vector<std::vector<uint8_t>> out;
    menusim::GenMsg m;
    const auto& rx = menu_->rx().records;
    for (size_t i = from; i < rx.size(); ++i)
      if (rx[i].command == 17 && menusim::DecodeGenMsg(rx[i], &m) && m.write && m.code == 0x0002)
        out.push_back(m.params);
    return out;
  };
  // The attach register the panel answers from `from` on is `reg`.
  auto attach_register = [&](size_t from, int reg) {
    menusim::GenMsg m;
    const auto& rx = menu_->rx().records;
    for (size_t i = from; i < rx.size(); ++i)
      if (rx[i].command == 17 && menusim::DecodeGenMsg(rx[i], &m) && m.code == 0x0018 && m.params.size() == 1 &&
          m.params[0] == reg)
        return true;
    return false;
  };
  const size_t set = menu_->rx().records.size();
  ASSERT_TRUE(menu_->SendGenMsg(17, 0x8018, true, {12}));
  ASSERT_TRUE(menu_->WaitFor([&](const menusim::MenuReceived&) { return attach_register(set, 12); }, 20000))
      << "the attach register set is not answered\n" << Describe();
  const size_t from = menu_->rx().records.size();
  Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLcd, PadLcd(0), kSwitchState, 90)); });
  Taken("LCD Btn  ,XptPad(1)   , Push", 1);
  PressUntil(5, {MeXpt(0, 37)});
  Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLcd, PadLcd(0), 0, 90)); });
  ASSERT_TRUE(menu_->WaitFor([&](const menusim::MenuReceived&) { return !reports(from).empty(); }, 20000))
      << "no attachment report\n" << Describe();
  const std::vector<uint8_t> added = reports(from)[0];
  ASSERT_EQ(13u, added.size());
  EXPECT_EQ(102, added[0]);
  const uint32_t code = uint32_t(added[1]) << 24 | uint32_t(added[2]) << 16 | uint32_t(added[3]) << 8 | added[4];
  EXPECT_EQ(0x00000805u, code) << std::hex << code;
  EXPECT_EQ((std::vector<uint8_t>{12, 0}), std::vector<uint8_t>(added.begin() + 5, added.begin() + 7));
  EXPECT_EQ((std::vector<uint8_t>{0x00, 37, 0xFF, 0xFF}), std::vector<uint8_t>(added.begin() + 9, added.end()));
  EXPECT_NE(0, added[7] << 8 | added[8]) << "the head index + 1";

  // Pairs 37 and 99 name different primary sources (the clean-up leaves
  // an attachment whose source stays the same).
  Locked([&] {
    pk_->SetPairInfo(1, 37, 0, 0x0024, 0, 0x0025);
    pk_->SetPairInfo(1, 99, 0, 0x0062, 0, 0x0063);
  });
  // The switcher's next status, ME1's A bus on pair 38 (button 6), comes
  // behind the pair information: once its lamp lights, the panel holds both.
  WaitLit(kARow + 6, MeStatus(0, 38, false));
  const size_t reassigned = menu_->rx().records.size();
  SetupWrite(0x1000, {1, 0, 6, 0, 99});  // crosspoint 6 of table 1: pair 99
  ASSERT_TRUE(
      menu_->WaitFor([&](const menusim::MenuReceived&) { return !reports(reassigned).empty(); }, 20000))
      << "no removal report\n" << Describe();
  std::vector<uint8_t> removed = added;
  removed[5] = 0;
  EXPECT_EQ(removed, reports(reassigned)[0]);
  // A read of the attach register is answered after the write's clean-up:
  // by then every removal report it sent is in.
  const size_t asked = menu_->rx().records.size();
  ASSERT_TRUE(menu_->SendGenMsg(17, 0x0018, false, {}));
  ASSERT_TRUE(menu_->WaitFor([&](const menusim::MenuReceived&) { return attach_register(asked, 12); }, 20000))
      << "the attach register read is not answered\n" << Describe();
  EXPECT_EQ(1u, reports(reassigned).size()) << "one removal";
}

// In utility mode ME1's key-1 row shows the bus its utility slot names
// (key 3 fill, bus 9) instead of its delegation's (key 1 fill, bus 7):
// the source's button lights red on air, amber otherwise, and the
// previous one goes unlit, each with exactly one record.
TEST_F(E2eMeRows, UtilityModeKeyRowLightsTheSourceOfItsUtilityBus) {
  constexpr int kUtilModePad = 12;  // UTIL MODE on the first page
  StartRows();
  SetupWrite(0x102A, {1});           // UTIL MODE latches
  SetupWrite(0x10A5, {1, 0, 0, 2});  // ME1's key-1 row in utility mode: key 3 fill
  // Before utility mode the row follows bus 7.
  MeStatus(9, 34, false);
  WaitLit(kKey1Row + 1, MeStatus(7, 33, false));
  const size_t entered = Locked([&] { return ctl_[0]->rx().devices.size(); });
  TapPad(kUtilModePad);
  WaitLit(kKey1Row + 2, entered);
  Fields(4);
  Locked([&] { EXPECT_EQ(1u, Leds(kKey1Row + 1, entered).size()) << "the delegation's source lets go"; });

  struct Step {
    int pair;
    bool on_air;
    int colour;
  };
  const Step steps[] = {{35, true, 9}, {36, false, 2}};
  int previous = 2;
  for (const Step& st : steps) {
    const int b = st.pair - 32;
    const size_t from = MeStatus(9, st.pair, st.on_air);
    WaitLit(kKey1Row + b, from);
    Fields(4);
    Locked([&] {
      const auto mine = Leds(kKey1Row + b, from);
      ASSERT_EQ(1u, mine.size()) << "pair " << st.pair;
      EXPECT_EQ(2, mine[0].lamp) << "pair " << st.pair;
      EXPECT_EQ(st.colour, mine[0].color) << "pair " << st.pair;
      const auto old = Leds(kKey1Row + previous, from);
      ASSERT_EQ(1u, old.size()) << "pair " << st.pair;
      EXPECT_LT(old[0].lamp, 2);
    });
    previous = b;
  }
}

// A re-entry button of the Varo Ver page: pad button 4 shows ME2
// program 1 of row 3 (the A bus), whose crosspoint holds pair 40.  The
// switcher's A-bus status draws it with the source's name: selected and
// on air (1, 13), selected (1, 6), another source on the bus (2, 9).
TEST_F(E2eMeRows, VaroVerReentryButtonFollowsTheABus) {
  constexpr int kPad = 4, kPair = 40;
  StartRows();
  Locked([&] {
    pk_->SetPairInfo(1, kPair, 0, uint16_t(kPair - 1), 0, uint16_t(kPair));
    pk_->SetPairName(1, kPair, 0, "CAM40");
  });
  SetupWrite(0x1000, {1, 0x01, 0x1A, 0, kPair});  // crosspoint 282 of table 1 (ME2 program 1)
  SetupWrite(0x1092, {1, 0, kPad, 0, 78 + 2 * 12 + 2});  // row 3, ME2 program 1
  struct Case {
    int pair;
    bool on_air;
    int colour1, colour2;
  };
  const Case cases[] = {{kPair, true, 1, 13}, {kPair, false, 1, 6}, {41, true, 2, 9}};
  for (const Case& c : cases) {
    const size_t from = MeStatus(0, c.pair, c.on_air);
    auto drawn = [&] {
      const auto r = Records(kLcd, PadLcd(kPad), from);
      return !r.empty() && r.back().color == c.colour1 && r.back().color2 == c.colour2;
    };
    EXPECT_TRUE(Until(drawn, kReactMs)) << "pair " << c.pair << " on air " << c.on_air << "\n" << Describe();
    Locked([&] {
      const auto r = Records(kLcd, PadLcd(kPad), from);
      ASSERT_FALSE(r.empty());
      EXPECT_EQ(2, r.back().lamp);
    });
  }
  // The button's text is its own source's name throughout.
  Locked([&] {
    const auto t = Records(kCharDisp, PadLcd(kPad) + 12, 0);
    ASSERT_FALSE(t.empty());
    ASSERT_FALSE(t.back().lines.empty());
    EXPECT_EQ("CAM40", t.back().lines[0].text);
  });
}

// ME-AUX mode: an AUX MIX pad button of ME1 (function 126) on the AUX bus
// delegated to its key rows (AUX 3) runs the AUX mix macro event at once:
// the switcher gets {80 9E 0D, bus 3, mix on/off}, and once the switcher
// has reported that state a second tap sends the other one.
TEST_F(E2eMeRows, MeAuxMixPadButtonReachesTheSwitcherAsAuxMix) {
  constexpr int kPad = 6;
  StartRows({"KESMUND_E2E_STATUS_FIELDS=1"});
  SetupWrite(0x1090, {1, 3, 0x00, 3 + 13});  // ME1's delegation button 3: AUX 3
  SetupWrite(0x1079, {1, 1});                // ME1's key rows in AUX mode
  SetupWrite(0x1092, {1, 0, kPad, 0, 126});  // pad button 6: AUX MIX
  Press(0, 1 + 3, kSwitchState);  // delegation button 3
  Fields(2);
  Press(0, 1 + 3, 0);
  Fields(2);
  const std::vector<uint8_t> mix = {0x0A, 0x00, 0x05, 0x80, 0x9E, 0x0D, 0x03};
  // The mix states sent so far (mu_ held).
  auto states = [&] {
    std::vector<int> v;
    for (size_t at : Find(AtSwitcher(), mix))
      if (at + mix.size() < AtSwitcher().size()) v.push_back(AtSwitcher()[at + mix.size()]);
    return v;
  };
  TapPad(kPad);
  ASSERT_TRUE(Until([&] { return states().size() == 1; }, kReactMs)) << Describe();
  const int first = Locked([&] { return states()[0]; });
  EXPECT_TRUE(first == 0 || first == 1) << first;
  // The switcher reports every AUX bus in the state the panel asked for;
  // the second tap comes once the panel has decoded bus 3's report.
  const auto report = Holding({0x80, 0x9E, 0x0D, 0x03, uint8_t(first)});
  const size_t decoded = MarkRoad2(report, -1).statuses;
  Locked([&] {
    for (int b = 0; b <= 48; ++b) pk_->SetAuxMix(1, 0x80, 0x9E, b, uint8_t(first));
    MarkQueuedAnswers();
  });
  ASSERT_TRUE(Until([&] { return answer_sent_ticks_ >= 0; }, kReactMs)) << Describe();
  ASSERT_TRUE(UntilPanelFields([&] { return MarkRoad2(report, -1).statuses > decoded; }, kLogFields))
      << "the panel never took in bus 3's mix report\n" << Describe();
  TapPad(kPad);
  ASSERT_TRUE(Until([&] { return states().size() == 2; }, kReactMs)) << Describe();
  EXPECT_EQ(1 - first, Locked([&] { return states()[1]; })) << "the second tap sends the other state";
}

// ---- crosspoint tallies on the real trees: shift keys and inhibited sources ------------------
// The 12-button row module on line 0 (ME1) with the side flag off: the
// A row's buttons 0..7 are LEDs 17..24, its buttons 8..10 LEDs 41..43 and
// its SHIFT key LED 44; the key-1 row's SHIFT key is LED 36.  Table 1's
// crosspoints 9..30 (numbered from 1) hold pairs 109..130, so that every
// button beyond the eighth and every shifted button has a pair of its own.
class E2eTly : public E2eMeRows {
 protected:
  static constexpr int kAShift = 44, kKey1Shift = 36;
  void FillShiftedPage() {
    for (uint8_t x = 9; x <= 30; ++x) SetupWrite(0x1000, {1, 0, x, 0, uint8_t(100 + x)});
  }
  // The pair of the last crosspoint write on ME1's `bus`; -1 none (mu_ held).
  int LastXpt(int bus) {
    int pair = -1;
    for (const SwrPackets::XptWrite& w : pk_->Crosspoints(1))
      if (w.kind == SwrWrite::MeCrosspoint && w.me == 1 && w.bus == bus) pair = w.pair;
    return pair;
  }
  size_t Devices() {
    return Locked([&] { return ctl_[0]->rx().devices.size(); });
  }
  // Pairs 32..40 carry the names "CAM32".."CAM40" (their video halves).
  void NameSources() {
    Locked([&] {
      for (int p = 32; p <= 40; ++p) {
        pk_->SetPairInfo(1, p, 0, uint16_t(p - 1), 0, uint16_t(p));
        pk_->SetPairName(1, p, 0, "CAM" + std::to_string(p));
      }
    });
  }
  // Waits until the character display above button column `n` (1..12)
  // shows `text` on a line in a record from `from`.
  void WaitText(int n, const std::string& text, size_t from) {
    ASSERT_TRUE(Until([&] {
      const auto r = Records(kCharDisp, n, from);
      if (r.empty()) return false;
      for (const auto& l : r.back().lines)
        if (l.text == text) return true;
      return false;
    }, kReactMs)) << "display " << n << " never showed " << text << "\n" << Describe();
  }
  // The first lines of the displays above columns 0..7 name pairs 32..39,
  // column `renamed` `text` instead.
  void ExpectColumnNames(int renamed, const std::string& text) {
    Locked([&] {
      for (int b = 0; b < 8; ++b) {
        const auto r = Records(kCharDisp, 1 + b, 0);
        ASSERT_FALSE(r.empty());
        ASSERT_FALSE(r.back().lines.empty());
        EXPECT_EQ(b == renamed ? text : "CAM" + std::to_string(32 + b), r.back().lines[0].text) << "column " << b;
      }
    });
  }
  // Table 1 shifts by toggle, its shifted page filled; SHIFT of the A row
  // tapped: the first lit record of its key.
  pnlsim::DeviceRec ShiftTheARow() {
    FillShiftedPage();
    SetupWrite(0x1001, {1, 1});
    const size_t shifted = Devices();
    Tap(kAShift);
    return WaitLit(kAShift, shifted);
  }
  // A key of unit 0 held for two fields and released.
  void Tap(int number) {
    Press(0, number, kSwitchState);
    Fields(2);
    Press(0, number, 0);
  }
};

// A manual-shift table: SHIFT on the A row lights its SHIFT key and the
// row then shows its shifted page, so a press takes a shifted crosspoint
// and the switcher's status lights the pressed button.
TEST_F(E2eTly, ManualShiftLightsTheShiftKeyAndTheShiftedSource) {
  StartRows();
  EXPECT_EQ(2, ShiftTheARow().color);
  // A-row button 0 selects the shifted page's first crosspoint.
  const size_t pressed = Devices();
  Press(0, kARow, kSwitchState);
  ASSERT_TRUE(Until([&] { return LastXpt(0) > 100; }, kReactMs)) << Describe();
  Press(0, kARow, 0);
  const int pair = Locked([&] { return LastXpt(0); });
  EXPECT_GE(pair, 109) << "a crosspoint of the shifted page";
  // The status back lights the pressed button: the row shows the page.
  WaitLit(kARow, pressed);
  // SHIFT again: the row is back on its first page, its SHIFT key unlit.
  const size_t back = Devices();
  Tap(kAShift);
  ASSERT_TRUE(Until([&] {
    const auto r = Leds(kAShift, back);
    return !r.empty() && r.back().lamp < 2;
  }, kReactMs)) << Describe();
  Fields(4);
  Locked([&] {
    for (int b = 0; b < 8; ++b) EXPECT_TRUE(LitLeds(kARow + b, back).empty()) << "button " << b;
  });
}

// A module-inhibited button never shows the bus's source: with A-row
// button 5 (pair 37) marked by INHIBIT SET, the switcher's status putting
// pair 37 on the A bus lets button 6 (the previous source) go and lights
// no button; pair 38 again lights button 6.
TEST_F(E2eTly, AnInhibitedButtonStaysDarkWhileItsPairIsTheSource) {
  StartRows();
  SetupWrite(0x1092, {0x01, 0, 0, 0x00, 0x81});  // pad button 0: INHIBIT SET
  auto inhibit_set = [&](int state, int colour) {
    const size_t from = Devices();
    Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLcd, 1, state, 90)); });
    ASSERT_TRUE(Until([&] {
      for (const pnlsim::DeviceRec& r : Records(kLcd, 1, from))
        if (r.color == colour) return true;
      return false;
    }, kReactMs)) << "INHIBIT SET " << state << "\n" << Describe();
  };
  inhibit_set(kSwitchState, 1);
  const size_t marked = Devices();
  Press(0, kARow5, kSwitchState);
  ASSERT_TRUE(Until([&] {
    for (const pnlsim::DeviceRec& r : Leds(kARow5, marked))
      if (r.lamp == 3 && r.color == 2) return true;
    return false;
  }, kReactMs)) << Describe();
  Press(0, kARow5, 0);
  Taken("LED Btn  ,Row-3(05)   , Release", 1);
  inhibit_set(0, 2);
  WaitLit(kARow5 + 1, MeStatus(0, 38, false));
  const size_t from = MeStatus(0, 37, true);
  ASSERT_TRUE(Until([&] {
    const auto r = Leds(kARow5 + 1, from);
    return !r.empty() && r.back().lamp < 2;
  }, kReactMs)) << Describe();
  Fields(4);
  Locked([&] {
    for (int b = 0; b < 8; ++b) EXPECT_TRUE(LitLeds(kARow + b, from).empty()) << "button " << b;
  });
  WaitLit(kARow5 + 1, MeStatus(0, 38, false));
}

// A free-assign function on the Varo Ver page of an ME whose key rows are
// not in free mode is drawn by its own tally: AUX MIX of free bus 1 (code
// 155) on pad button 5 shows "AUX|MIX" greyed (3, 1), not the button's
// previous legend.
TEST_F(E2eTly, FreeAssignPadButtonIsDrawnOutsideFreeMode) {
  constexpr int kPad = 5;
  StartRows();
  // The page is drawn with its factory legends first.
  ASSERT_TRUE(Until([&] { return !Records(kLcd, PadLcd(kPad), 0).empty(); }, kReactMs)) << Describe();
  const size_t from = Devices();
  SetupWrite(0x1092, {1, 0, kPad, 0, 155});
  auto drawn = [&] {
    const auto r = Records(kLcd, PadLcd(kPad), from);
    return !r.empty() && r.back().color == 3 && r.back().color2 == 1;
  };
  ASSERT_TRUE(Until(drawn, kReactMs)) << Describe();
  ASSERT_TRUE(Until([&] {
    const auto t = Records(kCharDisp, PadLcd(kPad) + 12, from);
    if (t.empty()) return false;
    std::string all;
    for (const auto& l : t.back().lines) all += l.text + "|";
    return all.find("AUX") != std::string::npos && all.find("MIX") != std::string::npos;
  }, kReactMs)) << Describe();
}


// A key-bus utility button assigned a utility function shows the
// function's state: button 3 of the key-1 row (bank 0) carries PIE enable
// (function 0x0009), which a factory panel starts with on; the menu
// switches PIE off and the lamp goes dark, on again and it lights.
TEST_F(E2eTly, KeyBusUtilityButtonShowsItsFunctionState) {
  constexpr int kPad = 5, kButton = 3, kPieEnable = 0x0E;
  StartRows();
  SetupWrite(0x1092, {1, 0, kPad, 0, 29});  // pad button 5: the key-1 row's key-bus utility
  TapPad(kPad);
  size_t from = Devices();
  // Key-bus utility entry 3: action mode 2 (utility), function 0x0009
  // (the panel sends no echo of this item).  Item 0x9098, sent as the
  // menu's code 0x1098 with the set flag, like the other setup writes.
  ASSERT_TRUE(menu_->SendGenMsg(10, 0x1098, true, {0, kButton, 2, 0, 0, 0, 0x09}));
  WaitLit(kKey1Row + kButton, from);
  for (uint8_t on : {0, 1}) {
    SCOPED_TRACE("PIE enable " + std::to_string(on));
    from = Devices();
    ASSERT_TRUE(menu_->SendGenMsg(11, kPieEnable, true, {on}));
    ASSERT_TRUE(Until([&] {
      const auto r = Leds(kKey1Row + kButton, from);
      return !r.empty() && (r.back().lamp == 2) == (on == 1);
    }, kReactMs)) << Describe();
  }
  Locked([&] { EXPECT_TRUE(LitLeds(kKey1Row + kButton + 1, 0).empty()) << "an unassigned button lit"; });
}

// Key-bus utility buttons assigned utility functions reach the switcher
// as the functions' commands when pressed: safe title 5 (0x0105) as the
// VUR2 write {05 20 82 06 05 value}, switched on from off; the ME and
// PST previews (0x0901, 0x0902) and fade to black (0x0905; the switcher
// reports no fade, and the setup's fade-to-black transition cancel mode
// is 1) as ROV3 writes.
TEST_F(E2eTly, KeyBusUtilityFunctionsReachTheSwitcherAsTheirCommands) {
  constexpr int kPad = 5;
  StartRows();
  // ME 0's fade to black (function 2 of its main half): no fade, reported
  // well before the presses below.
  Locked([&] { pk_->SetFunctionState(1, 0, 0, 2, 0); });
  SetupWrite(0x1092, {1, 0, kPad, 0, 29});  // pad button 5: the key-1 row's key-bus utility
  TapPad(kPad);
  const struct {
    const char* what;
    uint8_t hi, lo;  // function id
    std::vector<uint8_t> wire;
  } cases[] = {
      {"safe title 5", 0x01, 0x05, {0x03, 0x05, 0x20, 0x82, 0x06, 0x05, 0x01}},
      {"ME preview", 0x09, 0x01, {0x0A, 0x00, 0x04, 0x82, 0xA0, 0x01, 0x01}},
      {"PST preview", 0x09, 0x02, {0x0A, 0x00, 0x04, 0x82, 0xA0, 0x00, 0x01}},
      {"fade to black", 0x09, 0x05, {0x0A, 0x00, 0x05, 0x00, 0x99, 0x00, 0x01, 0x02}},
  };
  // Key-bus utility entry b (bank 0, button b of the key-1 row): action
  // mode 2 (utility) with the case's function (no echo); the echoed
  // cancel-mode write after them shows that the panel has taken them.
  for (uint8_t b = 0; b < 4; ++b)
    ASSERT_TRUE(menu_->SendGenMsg(10, 0x1098, true, {0, b, 2, 0, 0, cases[b].hi, cases[b].lo}));
  SetupWrite(0x1044, {1});
  for (int b = 0; b < 4; ++b) {
    SCOPED_TRACE(cases[b].what);
    const size_t before = Locked([&] { return Count(cases[b].wire); });
    Press(0, kKey1Row + b, kSwitchState);
    ASSERT_TRUE(Until([&] { return Count(cases[b].wire) > before; }, 30000)) << Describe();
    Press(0, kKey1Row + b, 0);
    Fields(2);
  }
}

// Key-bus utility buttons that switch a processor setting switch it from
// what the processor reports and light as it reports it: safe title 5
// (0x0105) of the switcher, the snapshot edit enable and the GPI enable of
// DME 1 (0x0005, 0x0301: items 0000 and 0002 of the DME's group 82 on
// channel 0, code most significant byte first, relayed by switcher unit
// 1), all off at first, go on with the first press ({05 20 82 06 05 01},
// {05 01 82 00 00 01}, {05 01 82 00 02 01}) and their lamps light once the
// processor reports them on; the second press switches them off ({... 00})
// and the lamps go dark.
TEST_F(E2eTly, KeyBusUtilityToggleFollowsTheSwitchersReport) {
  constexpr int kPad = 5;
  StartRows();
  SetupWrite(0x1092, {1, 0, kPad, 0, 29});  // pad button 5: the key-1 row's key-bus utility
  TapPad(kPad);
  const struct {
    const char* what;
    uint8_t hi, lo;               // function id
    std::vector<uint8_t> prefix;  // the write without its value byte
    std::function<int()> model;   // the stand-in's state of the item (mu_ held)
  } cases[] = {
      {"safe title 5", 0x01, 0x05, {0x03, 0x05, 0x20, 0x82, 0x06, 0x05}, [&] { return pk_->Util(1).SafeTitle(5); }},
      {"DME 1 edit enable", 0x00, 0x05, {0x08, 0x05, 0x01, 0x82, 0x00, 0x00}, [&] { return pk_->Util(1).DmeItem(0, 0); }},
      {"DME 1 GPI enable", 0x03, 0x01, {0x08, 0x05, 0x01, 0x82, 0x00, 0x02}, [&] { return pk_->Util(1).DmeItem(2, 0); }},
  };
  constexpr uint8_t kCases = 3;
  for (uint8_t b = 0; b < kCases; ++b)
    ASSERT_TRUE(menu_->SendGenMsg(10, 0x1098, true, {0, b, 2, 0, 0, cases[b].hi, cases[b].lo}));
  SetupWrite(0x1044, {1});  // echoed: the entries before it have been taken
  for (int b = 0; b < kCases; ++b) {
    for (uint8_t on : {1, 0}) {
      SCOPED_TRACE(std::string(cases[b].what) + " pressed " + (on ? "on" : "off"));
      std::vector<uint8_t> wire = cases[b].prefix, other = cases[b].prefix;
      wire.push_back(on);
      other.push_back(uint8_t(on ^ 1));
      const size_t before = Locked([&] { return Count(wire); });
      const size_t wrong = Locked([&] { return Count(other); });
      const size_t from = Devices();
      Press(0, kKey1Row + b, kSwitchState);
      ASSERT_TRUE(Until([&] { return Count(wire) > before; }, kReactMs)) << Describe();
      Press(0, kKey1Row + b, 0);
      Locked([&] { EXPECT_EQ(wrong, Count(other)) << "the press sent the other state"; });
      ASSERT_TRUE(Until([&] {
        const auto r = Leds(kKey1Row + b, from);
        return !r.empty() && (r.back().lamp == 2) == (on == 1);
      }, kReactMs)) << Describe();
      Locked([&] { EXPECT_EQ(on, cases[b].model()); });
      Fields(2);
    }
  }
}

// A key-bus utility button carrying a device's tally shows the device
// control's reference: device row 1 (function 0x0810) is dark while no
// device is the reference, and lights once the trackball (unit 3) makes
// device 1 the reference with its DEV key (switch 14) and channel key 1
// (switch 8).  Device 1 is a VTR on port 0 of DCU 1 (timeline device 0);
// PLAY (0x0800) on button 2 and STOP (0x0801) on button 3 show the
// reference device's transport tally: PLAY's press reaches the VTR as
// 20 01 and its lamp lights once the VTR reports it plays; STOP's press
// reaches it as 20 00, its lamp lights and PLAY's goes dark.
TEST_F(E2eTly, KeyBusUtilityDeviceButtonShowsTheReferenceDeviceAndPlayItsPlayTally) {
  constexpr int kPad = 5, kButton = 1, kPlay = 2, kStop = 3, kTbUnit = 3, kDevKey = 14, kChannel1 = 8;
  StartReal({"KESMUND_E2E_VTR_PORT=0"},
            {pnlsim::KY104, pnlsim::KY106, pnlsim::KY101, pnlsim::KY108, 255, 255, 255, 255});
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  // DCU 1 with the VTR on port 0, served by the rig once bound (the panel
  // drops a DCU that has not answered for nine seconds).
  dcusim::DcuConfig cfg;
  cfg.unit = 1;
  cfg.number = 1;
  cfg.port_offset = port_offset_;
  dcusim::Dcu dcu(cfg);
  dcusim::Vtr& vtr = dcu.AttachVtr(0);
  ASSERT_TRUE(proc_->WaitLog(1, "[dcu ] listen ok", 60000)) << Describe();
  ASSERT_TRUE(dcu.Connect());
  ASSERT_TRUE(dcu.Wait([&] { return dcu.HelloSeen() && dcu.Identified(); }, 60000)) << dcusim::Describe(dcu);
  ServedWhileInScope served(*this, [&] { dcu.Pump(); });
  const std::vector<uint8_t> kStatusSense = {0x61, 0x20, 0x09};
  // How often the panel sent `cmd` to the VTR (mu_ held).
  auto sent = [&](const std::vector<uint8_t>& cmd) {
    const std::vector<dcusim::Bytes> out = dcu.PortOut(0);
    return static_cast<size_t>(std::count(out.begin(), out.end(), cmd));
  };
  const auto playing = [&] { return (vtr.Status()[1] & dcusim::kS1Play) != 0; };  // mu_ held
  SetupWrite(0x1092, {1, 0, kPad, 0, 29});  // pad button 5: the key-1 row's key-bus utility
  TapPad(kPad);
  ASSERT_TRUE(menu_->SendGenMsg(10, 0x1098, true, {0, kButton, 2, 0, 0, 0x08, 0x10}));
  ASSERT_TRUE(menu_->SendGenMsg(10, 0x1098, true, {0, kPlay, 2, 0, 0, 0x08, 0x00}));
  ASSERT_TRUE(menu_->SendGenMsg(10, 0x1098, true, {0, kStop, 2, 0, 0, 0x08, 0x01}));
  SetupWrite(0x1044, {1});  // echoed: the entries before it have been taken
  Fields(4);
  Locked([&] {
    for (int b : {kButton, kPlay, kStop})
      EXPECT_TRUE(LitLeds(kKey1Row + b, 0).empty()) << "button " << b << " lit with no reference device";
  });
  const size_t from = Devices();
  static constexpr const char* kTbLog = "TB          ,";
  for (int key : {kDevKey, kChannel1})
    for (bool down : {true, false}) PassEdge(kTbLog, kTbUnit, kLed, key, down, key);
  ASSERT_TRUE(Until([&] {
    const auto r = Leds(kKey1Row + kButton, from);
    return !r.empty() && r.back().lamp == 2;
  }, kReactMs)) << Describe();

  // The VTR is polled: the timeline knows its state.
  ASSERT_TRUE(Until([&] { return sent(kStatusSense) >= 2; }, 60000)) << dcusim::Describe(dcu) << Describe();
  Fields(4);
  Locked([&] { EXPECT_TRUE(LitLeds(kKey1Row + kPlay, from).empty()) << "PLAY lit on a stopped VTR"; });
  // A transport press reaches the VTR, and its lamp then follows the
  // VTR's report (a loaded machine may start the port's sensing again,
  // dropping the command: the press is made again then).
  auto press_until = [&](int button, const std::vector<uint8_t>& cmd, const std::function<bool()>& state) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      const size_t had = Locked([&] { return sent(cmd); });
      Tap(kKey1Row + button);
      if (!Until([&] { return sent(cmd) > had; }, kReactMs)) continue;
      const size_t polled = Locked([&] { return sent(kStatusSense); });
      if (Until([&] { return state() && sent(kStatusSense) >= polled + 2; }, kReactMs)) return true;
    }
    return false;
  };
  auto lamp_of = [&](int button, size_t at) {  // mu_ held
    const auto r = Leds(kKey1Row + button, at);
    return r.empty() ? -1 : r.back().lamp;
  };
  const size_t played = Devices();
  ASSERT_TRUE(press_until(kPlay, {0x20, 0x01}, playing)) << dcusim::Describe(dcu) << Describe();
  ASSERT_TRUE(Until([&] { return lamp_of(kPlay, played) == 2; }, kReactMs))
      << "PLAY did not light with the VTR playing\n" << Describe();
  const size_t stopped = Devices();
  ASSERT_TRUE(press_until(kStop, {0x20, 0x00}, [&] { return !playing(); })) << dcusim::Describe(dcu) << Describe();
  ASSERT_TRUE(Until([&] {
    return lamp_of(kStop, stopped) == 2 && lamp_of(kPlay, stopped) != -1 && lamp_of(kPlay, stopped) != 2;
  }, kReactMs)) << "STOP did not light, or PLAY stayed lit, with the VTR stopped\n" << Describe();
  EXPECT_TRUE(Locked([&] { return dcu.Anomalies().empty(); })) << dcusim::Describe(dcu);
}

// A ten-key snapshot recall made while the menu edits a macro becomes
// that macro's event, as the menu reads it back.  Key-bus utility button
// 0 of the key-1 row carries macro auto insert (function 0x0608); its
// press turns auto insert on (the menu's insert mode 0x800C reads 1), and
// the menu opens the empty register 20 for editing (0x8003).  SNAPSHOT,
// ME1, 1, 2, ENTER on the ten-key (unit 3) recall ME1 register 12 at the
// switcher; the edited macro then holds exactly one Snapshot event, of
// ME1 and register 12, in the event texts of 0x800E, and with the macro
// region's timeline reports on, the event position (0x8006) reads event
// 1 of 1.  Each step waits for the panel's taking of the one before, and
// the reads for the panel's answers, however slowly the machine runs it.
TEST_F(E2eTly, TenKeySnapshotRecallIsRecordedIntoTheMacroTheMenuEdits) {
  status_stamps_ = true;  // the map waits count the panel's receive stamps
  constexpr int kPad = 5, kAutoInsertButton = 0, kTenKeyUnit = 3, kButton = 0;
  constexpr int kEnter = 1, kDigit0 = 3, kSnapshotKey = 2, kMe1Key = 11;
  constexpr uint8_t kMacroReg = 20, kMacroRegionId = 68;
  StartReal({}, {pnlsim::KY104, pnlsim::KY106, pnlsim::KY101, pnlsim::KY110, 255, 255, 255, 255});
  ASSERT_NO_FATAL_FAILURE(FillMe1Register(12));
  // The panel's answers to a macro command read of the menu, in order
  // (none when it gave none).  "Panel Main" takes the menu's reads in
  // order and "Panel Status" answers them in its passes over the answer
  // rows, row by row: a read has been answered by the time the second of
  // two macro status reads (0x0016, a later row than any read here), each
  // sent once the one before is answered, is answered.
  auto answers = [&](uint16_t code, const std::vector<uint8_t>& params) {
    std::vector<std::vector<uint8_t>> out;
    menu_->Pump(0);
    const size_t from = menu_->rx().records.size();
    EXPECT_TRUE(menu_->SendGenMsg(17, code, false, params));
    size_t to = from;
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(menu_->SendGenMsg(17, 0x0016, false, {}));
      const int at = MenuAnswer(17, 0x0016, to);
      EXPECT_GE(at, 0) << "no answer to a macro status read\n" << Describe();
      if (at < 0) return out;
      to = size_t(at) + 1;
    }
    for (size_t i = from; i < to; ++i) {
      menusim::GenMsg m;
      if (menusim::DecodeGenMsg(menu_->rx().records[i], &m) && m.sub_type == 17 && m.code == code)
        out.push_back(m.params);
    }
    return out;
  };
  // The latest answer to a read of the macro state (empty when none).
  auto state = [&](uint16_t code) {
    const auto a = answers(code, {});
    return a.empty() ? std::vector<uint8_t>{} : a.back();
  };
  // Reads again until `done` holds, for kMenuAnswerFields of the panel's
  // summaries: the keyframe store takes the macro's edits on its own
  // thread.
  auto read_until = [&](const std::function<bool()>& done) {
    const int until = menu_->rx().fields + kMenuAnswerFields;
    while (!done())
      if (menu_->rx().fields >= until) return false;
    return true;
  };
  // A key of the key-1 row (its pad included) pressed and released, each
  // edge taken by the panel.
  auto tap = [&](int kind, int number, const std::string& logged, int seqid) {
    for (bool down : {true, false}) {
      Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kind, number, down ? kSwitchState : 0, seqid)); });
      ASSERT_NO_FATAL_FAILURE(Taken(logged + (down ? ", Push" : ", Release"), 1));
    }
  };

  SetupWrite(0x1092, {1, 0, kPad, 0, 29});  // pad button 5: the key-1 row's key-bus utility
  ASSERT_NO_FATAL_FAILURE(tap(kLcd, PadLcd(kPad), "XptPad(" + std::to_string(PadLcd(kPad)) + ")   ", 90));
  ASSERT_TRUE(menu_->SendGenMsg(10, 0x1098, true, {0, kAutoInsertButton, 2, 0, 0, 0x06, 0x08}));
  SetupWrite(0x1044, {1});  // echoed: the entry before it has been taken
  ASSERT_EQ(std::vector<uint8_t>{0}, state(0x000C));
  // The press turns auto insert on as the panel takes it.
  const int auto_insert = kKey1Row + kAutoInsertButton;
  Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLed, auto_insert, kSwitchState, auto_insert)); });
  ASSERT_NO_FATAL_FAILURE(Taken("Row-1(00)   , Push", 1));
  ASSERT_EQ(std::vector<uint8_t>{1}, state(0x000C)) << "auto insert did not come on\n" << Describe();
  Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLed, auto_insert, 0, auto_insert)); });
  ASSERT_NO_FATAL_FAILURE(Taken("Row-1(00)   , Release", 1));
  // The macro region's timeline reports on: its register information and
  // edit point are what the menu's event position (0x8006) shows.
  ASSERT_TRUE(menu_->SendRecord(menusim::CMD_TIMELINE, {0x82, 0x01, kMacroRegionId, 0x01, 0x00}));
  menu_->Pump(0);
  const size_t opened = menu_->rx().records.size();
  ASSERT_TRUE(menu_->SendGenMsg(17, 0x0003, true, {0, kMacroReg}));
  const std::vector<uint8_t> edit_on = {1};
  ASSERT_GE(MenuAnswer(17, 0x0004, opened, &edit_on), 0) << "the edit never opened\n" << Describe();

  auto key = [&](int kind, int number) { TenKeyTap(kTenKeyUnit, kind, number); };
  auto lit = [&](int number) { return TenKeyLit(kTenKeyUnit, number); };  // mu_ held
  ASSERT_NO_FATAL_FAILURE(key(kLed, kSnapshotKey));
  ASSERT_TRUE(UntilPanelFields([&] { return lit(kSnapshotKey); }, kMenuAnswerFields))
      << "the SNAPSHOT key never lit\n" << Describe();
  ASSERT_NO_FATAL_FAILURE(key(kLed, kMe1Key));
  ASSERT_NO_FATAL_FAILURE(key(kButton, kDigit0 + 1));
  ASSERT_NO_FATAL_FAILURE(key(kButton, kDigit0 + 2));
  ASSERT_NO_FATAL_FAILURE(key(kButton, kEnter));
  ASSERT_TRUE(UntilPanelFields([&] { return !SnapshotOps(SwrSnapshot::Op::Recall).empty(); }, kMenuAnswerFields))
      << "no recall reached the switcher\n" << Describe();

  // The text of event n of the edited macro (0x800E) as key-value maps,
  // one per record; none when no answer came.
  auto event = [&](int n) {
    std::vector<std::map<std::string, std::string>> records;
    const auto all = answers(0x000E, {uint8_t(n >> 8), uint8_t(n)});
    if (all.empty()) return records;
    const std::vector<uint8_t>& a = all.front();
    if (a.size() < 10 || (a[0] << 8 | a[1]) != n) return records;
    const std::string text(a.begin() + 10, a.end());
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
      std::vector<std::string> f;
      for (size_t p = at, c; p < end; p = c + 1) {
        c = std::min(text.find(',', p), end);
        f.push_back(text.substr(p, c - p));
      }
      std::map<std::string, std::string> kv;
      for (size_t i = 0; i + 1 < f.size(); i += 2) kv[f[i]] = f[i + 1];
      records.push_back(kv);
    }
    return records;
  };
  std::vector<std::map<std::string, std::string>> first;
  ASSERT_TRUE(read_until([&] { return !(first = event(1)).empty(); }))
      << "the edited macro never showed an event 1\n" << Describe();
  ASSERT_EQ(1u, first.size());
  EXPECT_EQ("Snapshot", first[0]["Event?"]);
  EXPECT_EQ("ME1", first[0]["Region?"]);
  EXPECT_EQ("12", first[0]["Register?"]);
  // The edit point on the new event, of one.
  EXPECT_TRUE(read_until([&] { return state(0x0006) == std::vector<uint8_t>{0, 1, 0, 1}; }))
      << "the event position never read event 1 of 1\n" << Describe();
  // Recorded once: a read of event 2 gets no answer by the time the status
  // reads after it are answered, while event 1 is still read.
  for (const std::vector<uint8_t>& a : answers(0x000E, {0, 2})) {
    EXPECT_FALSE(a.size() >= 2 && (a[0] << 8 | a[1]) == 2) << "an event 2";
  }
  EXPECT_EQ(1u, event(1).size());
}

// Free-bus mode: the ME's character displays go on naming the sources of
// their rows (the switcher renames pair 33, shown above button 1).
TEST_F(E2eTly, FreeBusModeDisplaysFollowTheSourceNames) {
  StartRows();
  NameSources();
  WaitText(2, "CAM33", 0);
  SetupWrite(0x1079, {1, 2});  // ME1's key rows in free mode
  const size_t from = Devices();
  Locked([&] { pk_->SetPairName(1, 33, 0, "VTR33"); });
  WaitText(2, "VTR33", from);
}

// The ME's displays name its sources on a factory panel and go on doing
// so once the ME-AUX delegation is cleared: only a line that shows the
// ME-AUX bus itself needs the delegation.
TEST_F(E2eTly, SourceNamesShowWithAndWithoutAnMeAuxDelegation) {
  StartRows();
  NameSources();
  for (int b = 0; b < 8; ++b) WaitText(1 + b, "CAM" + std::to_string(32 + b), 0);
  SetupWrite(0x1090, {1, 0, 0xFF, 0xFF});  // ME1's ME-AUX delegation (button 0) names no bus
  const size_t from = Devices();
  Locked([&] { pk_->SetPairName(1, 33, 0, "VTR33"); });
  WaitText(2, "VTR33", from);
  Fields(4);
  ExpectColumnNames(1, "VTR33");
}

// A key split locks the key rows' shift: with a table that follows the
// source (shift mode 2) and the key-1 row in free mode, holding a key-1
// fill delegation key splits the key rows.  A source the switcher then
// puts on key 1 fill that only the shifted page holds leaves the row on
// its first page (its presses take that page), so no key-1 row button and
// not its SHIFT key lights; a source of the first page lights its button.
TEST_F(E2eTly, KeySplitLocksTheKeyRowsShift) {
  constexpr int kPad = 5, kKey1Fill = 7, kKey1Row = 1;
  const int key1_leds[] = {1, 2, 3, 4, 5, 6, 7, 8, 33, 34, 35};
  StartRows();
  FillShiftedPage();
  SetupWrite(0x1001, {1, 2});                 // table 1 follows the source
  SetupWrite(0x1079, {1, 2});                 // ME1's key rows in free mode
  SetupWrite(0x1092, {1, 0, kPad, 0, 16});    // pad button 5: free bus 1 takes key 1 fill
  Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLcd, PadLcd(kPad), kSwitchState, 90)); });
  Taken("XptPad(" + std::to_string(PadLcd(kPad)) + ")   , Push", 1);
  const size_t from = MeStatus(kKey1Fill, 120, false);  // the shifted page's crosspoint 20
  ASSERT_TRUE(Until([&] { return swr_->Get(1, 1)->packets.empty(); }, kReactMs)) << Describe();
  Fields(6);
  WaitLit(kKey1Row + 1, MeStatus(kKey1Fill, 33, false));
  Locked([&] {
    for (int led : key1_leds) {
      if (led != kKey1Row + 1) {
        EXPECT_TRUE(LitLeds(led, from).empty()) << "LED " << led;
      }
    }
    EXPECT_TRUE(LitLeds(kKey1Shift, from).empty()) << "the key-1 row's SHIFT key";
  });
  Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLcd, PadLcd(kPad), 0, 90)); });
}

// Key rows in AUX mode with the display's first line on the key-2 row:
// the line names the sources of the ME-AUX table.  ME1's factory ME-AUX
// delegation is its own key 1 fill bus (bus-status block 110), whose
// table is the ME's own crosspoint table (table 1), not the table that
// setup row 110 names (set to table 2 here): the columns name pairs 32..
// as the A row's buttons do, and follow a rename.
TEST_F(E2eTly, MeAuxBusLineNamesTheMeAuxTablesSources) {
  StartRows();
  NameSources();
  WaitText(2, "CAM33", 0);
  SetupWrite(0x1002, {110, 2});      // setup row 110: table 2
  SetupWrite(0x1079, {1, 1});        // ME1's key rows in AUX mode
  SetupWrite(0x1095, {1, 0, 0, 1});  // display page 0, line 1: the key-2 row
  const size_t from = Devices();
  Locked([&] { pk_->SetPairName(1, 34, 0, "VTR34"); });
  WaitText(3, "VTR34", from);
  ExpectColumnNames(2, "VTR34");
}

// The same on an AUX row (line 0 AUX row 1 on AUX 5, the 16-button
// module, whose A row's SHIFT key is LED 44): SHIFT lights its key and the
// row shows its shifted page, so a press takes a shifted crosspoint of
// AUX 5 and the switcher's status lights the pressed button.
TEST_F(E2eTly, AuxRowManualShiftLightsTheShiftKeyAndTheShiftedSource) {
  StartAux();
  ShiftTheARow();
  auto last_aux5 = [&] {  // mu_ held
    int pair = -1;
    for (const SwrPackets::XptWrite& w : pk_->AuxCrosspoints(1))
      if (w.kind == SwrWrite::AuxCrosspoint && w.bus == kAux5) pair = w.pair;
    return pair;
  };
  const size_t pressed = Devices();
  Press(0, kARow, kSwitchState);
  ASSERT_TRUE(Until([&] { return last_aux5() > 100; }, kReactMs)) << Describe();
  Press(0, kARow, 0);
  EXPECT_GE(Locked(last_aux5), 109) << "a crosspoint of the shifted page";
  WaitLit(kARow, pressed);
}

// The 12-button module with a transition section (its last three row
// buttons are XPT HOLD, SHIFT ALL and DELG SHIFT, LED 36): holding DELG
// SHIFT shifts the key-1 row (momentary by the factory setup), and its
// lamp is lit while the key-1 row is shifted and unlit once it is not.
TEST_F(E2eTly, DelgShiftLampFollowsTheKey1RowsShift) {
  constexpr int kDelgShift = 36;
  StartReal({}, {pnlsim::KY114, pnlsim::KY101, 255, 255, 255, 255, 255, 255});
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  const size_t from = Devices();
  Press(0, kDelgShift, kSwitchState);
  const pnlsim::DeviceRec lit = WaitLit(kDelgShift, from);
  EXPECT_EQ(2, lit.color);
  const size_t released = Devices();
  Press(0, kDelgShift, 0);
  ASSERT_TRUE(Until([&] {
    const auto r = Leds(kDelgShift, released);
    return !r.empty() && r.back().lamp < 2;
  }, kReactMs)) << Describe();
}

// ---- setup writes from the menu that act on running rows ---------------------------------
// Line 0 is AUX row 1 (block 142) on the 12-button module, delegation
// key 3 (switch and LED 4) on AUX 5; the key-1 row's shift key is LED 36.
// The AUX rows start with their second delegation on, so the key-1 row's
// shift follows the AUX shift mode.
class E2eAuxSetup : public E2eTly {
 protected:
  static constexpr int kDeleg2 = 3;  // delegation key 2
  void StartAuxRow(const std::vector<std::string>& env = {}) {
    StartAux({pnlsim::KY104, pnlsim::KY106, pnlsim::KY101, 255, 255, 255, 255, 255}, env);
  }
};

// AUX shift mode from momentary to lock while the first destination
// lies on the key-1 row's shifted page: the row is shifted at once, so
// its shift key stays lit (momentary mode lit it for that destination
// alone) and its next push lets the shift go.  Delegation key 2 (not key 3, whose second press would be a
// double click) pressed while SHIFT is held chooses a position beyond
// the row's keys; positions 11 to 17 all hold AUX 6, whatever the row's
// key count.
TEST_F(E2eAuxSetup, AuxShiftModeWriteRealignsTheKeyRowsShift) {
  StartAuxRow();
  for (uint8_t pos = 11; pos <= 17; ++pos) SetupWrite(0x1003, {0, pos, 6});
  SetupWrite(0x1004, {0, 2});  // AUX rows' shift mode: momentary
  const size_t held = Devices();
  Press(0, kKey1Shift, kSwitchState);
  WaitLit(kKey1Shift, held);
  Tap(kDeleg2);
  Taken("Row-1(02)   , Release", 1);
  Press(0, kKey1Shift, 0);
  Taken("Row-1(77)   , Release", 1);
  Fields(4);
  // Momentary: lit while the destination is on the shifted page.
  Locked([&] {
    const auto r = Leds(kKey1Shift, held);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(2, r.back().lamp);
  });
  SetupWrite(0x1004, {0, 1});  // lock
  Fields(6);
  // Still lit (a shifted row looks as it did), and the shift key's next
  // push toggles the shift off.
  Locked([&] {
    const auto r = Leds(kKey1Shift, held);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(2, r.back().lamp) << "the key-1 row was not shifted";
  });
  const size_t toggled = Devices();
  Tap(kKey1Shift);
  ASSERT_TRUE(Until([&] {
    const auto r = Leds(kKey1Shift, toggled);
    return !r.empty() && r.back().lamp < 2;
  }, kReactMs)) << "the shift key's push shifted the row\n" << Describe();
}

// ---- slots of crosspoint control that the row tallies read ----------------------------------
// Shift lock on a momentary table: the A row follows its source to the
// shifted page on its own (SHIFT lit) until INHIBIT SET is held, which
// locks the shift: the row then shows the page its SHIFT node gives (the
// first), so the SHIFT key and the source's button go dark; releasing
// INHIBIT SET lets the row follow the source again.
TEST_F(E2eTly, InhibitSetLocksTheARowOnItsShiftPage) {
  StartRows();
  FillShiftedPage();
  SetupWrite(0x1001, {1, 2});                    // table 1: momentary shift
  SetupWrite(0x1092, {0x01, 0, 0, 0x00, 0x81});  // pad button 0: INHIBIT SET
  auto inhibit_set = [&](int state, int colour) {
    const size_t from = Devices();
    Locked([&] { EXPECT_TRUE(ctl_[0]->SendSwitch(0, kLcd, PadLcd(0), state, 90)); });
    ASSERT_TRUE(Until([&] {
      for (const pnlsim::DeviceRec& r : Records(kLcd, PadLcd(0), from))
        if (r.color == colour) return true;
      return false;
    }, kReactMs)) << "INHIBIT SET " << state << "\n" << Describe();
  };
  auto shift_lamp = [&](size_t from) {  // the SHIFT key's last level from `from`; -1 none
    const auto r = Leds(kAShift, from);
    return r.empty() ? -1 : r.back().lamp;
  };
  // Pair 120 (crosspoint 20) lies on the shifted page only.
  const pnlsim::DeviceRec lit = WaitLit(kAShift, MeStatus(0, 120, false));
  EXPECT_EQ(2, lit.color);
  const size_t locked = Devices();
  inhibit_set(kSwitchState, 1);
  ASSERT_TRUE(Until([&] { return shift_lamp(locked) == 0 || shift_lamp(locked) == 1; }, kReactMs))
      << "the locked row still follows its source\n" << Describe();
  Fields(4);
  Locked([&] {
    EXPECT_LT(shift_lamp(locked), 2);
    for (int b = 0; b < 8; ++b) EXPECT_TRUE(LitLeds(kARow + b, locked).empty()) << "button " << b;
  });
  const size_t released = Devices();
  inhibit_set(0, 2);
  WaitLit(kAShift, released);
}

// A bus that crosspoint control refuses shows no source on the AUX row:
// with ME2 delegation-inhibited, delegation key 2 of the AUX row on ME2's
// key 1 fill bus (bus id 136) lets the A-row button of AUX 5's source go
// dark and lights none for the source the switcher reports on that bus.
TEST_F(E2eAuxSetup, ARefusedBusShowsNoSourceOnTheAuxRow) {
  StartAuxRow({"KESMUND_E2E_INHIBIT_ME=2"});
  SetupWrite(0x1003, {2, 3, 0, 136});  // delegation position 2 (both rows): bus id 136
  WaitLit(kARow5, Aux5Status(37, false).first);
  Locked([&] { pk_->SetCrosspoint(1, 2, 7, 38); });  // ME2 key 1 fill: pair 38
  ASSERT_TRUE(Until([&] { return swr_->Get(1, 1)->packets.empty(); }, kReactMs)) << Describe();
  Fields(4);
  const size_t from = Devices();
  Tap(kDeleg2);
  ASSERT_TRUE(Until([&] {
    const auto r = Leds(kARow5, from);
    return !r.empty() && r.back().lamp < 2;
  }, kReactMs)) << "the row never left AUX 5\n" << Describe();
  Fields(6);
  Locked([&] {
    for (int b = 0; b < 8; ++b) EXPECT_TRUE(LitLeds(kARow + b, from).empty()) << "button " << b;
  });
}

// A DME row reads the far entry of its channel while its delegation key
// is held: the AUX row's delegation key 2 on DME 1's video bus (bus id
// 75), whose near video crosspoint is pair 37 and far one pair 38, lights
// button 6 while the key is held and button 5 once it is released.
TEST_F(E2eAuxSetup, HeldDmeDelegationShowsTheFarSource) {
  StartAuxRow();
  SetupWrite(0x1003, {0, 3, 75});  // delegation position 2 (both rows): DME 1 video
  Locked([&] {
    for (int entry = 0; entry <= 1; ++entry) {  // DME 1 channel 0 (bit 0): near / far video
      const uint16_t w = SwrStatus::Word(37 + entry, false, false);
      pk_->Inject(1, {0x08, 0x06, 0x01, 0xB0, 0x00, uint8_t(entry), uint8_t(w >> 8), uint8_t(w)});
    }
  });
  ASSERT_TRUE(Until([&] { return swr_->Get(1, 1)->packets.empty(); }, kReactMs)) << Describe();
  Fields(4);
  const size_t held = Devices();
  Press(0, kDeleg2, kSwitchState);
  WaitLit(kARow5 + 1, held);
  Fields(4);
  Locked([&] { EXPECT_TRUE(LitLeds(kARow5, held).empty()) << "the near source while held"; });
  const size_t released = Devices();
  Press(0, kDeleg2, 0);
  WaitLit(kARow5, released);
  ASSERT_TRUE(Until([&] {
    const auto r = Leds(kARow5 + 1, released);
    return !r.empty() && r.back().lamp < 2;
  }, kReactMs)) << "the far source after the release\n" << Describe();
}

// ---- two lines on one ME ------------------------------------------------------------------
// Lines 0 and 1 both carry ME1's rows (dual-ME assignment), each on the
// 12-button module: the rows of one line show the ME's first page, the
// other line's its shifted page, which line is which set by the setup's
// dual-ME crosspoint swap.  Crosspoints 9..30 of table 1 hold pair
// 100 + crosspoint, so that a source above 100 is one of the shifted page
// whatever the row's width.  The key-bus utility's press reaches the
// switcher through the fixture (KESMUND_E2E_KEY_BUS_UTIL).
class E2eDualMe : public E2eTly {
 protected:
  static constexpr int kKey1Fill = 7;
  // Pad buttons 4 and 5: the key-1 row's key 1 fill and key-bus utility 1
  // (its free bus in free mode, its delegation otherwise).
  static constexpr int kPadFill = 4, kPadUtil = 5;
  void StartDual() {
    StartRows({"KESMUND_E2E_KEY_BUS_UTIL=1"});
    line1_ = AddLine(1, {pnlsim::KY104, 255, 255, 255, 255, 255, 255, 255});
    SetupWrite(0x1010, {2 + 16, 1}, {2, 1});  // line 1 (numbered from 1) shares ME1
    FillShiftedPage();
    SetupWrite(0x1092, {1, 0, kPadFill, 0, 16});
    SetupWrite(0x1092, {1, 0, kPadUtil, 0, 29});
  }
  size_t DevicesAt(size_t c) {
    return Locked([&] { return ctl_[c]->rx().devices.size(); });
  }
  // Key-1 row button b of controller c pressed until a crosspoint write
  // of ME1's key 1 fill arrives, then released: its pair.
  int SelectKey1(size_t c, int b) {
    const size_t before = Locked([&] { return pk_->Crosspoints(1).size(); });
    Press(0, kKey1Row + b, kSwitchState, c);
    int pair = -1;
    EXPECT_TRUE(Until([&] {
      const auto w = pk_->Crosspoints(1);
      for (size_t i = before; i < w.size(); ++i)
        if (w[i].me == 1 && w[i].bus == kKey1Fill) pair = w[i].pair;
      return pair >= 0;
    }, kReactMs)) << "controller " << c << " button " << b << "\n" << Describe();
    Press(0, kKey1Row + b, 0, c);
    Fields(2);
    return pair;
  }
  // The fixture's key-bus utility packet of key-1 row button b (the
  // row's device b).
  static std::vector<uint8_t> UtilPacket(int b) {
    return {0x0A, 0x00, 0x07, 0xA1, 0x83, 0x7E, 0x7D, 0x01, 0x00, uint8_t(b)};
  }
  size_t line1_ = 0;
};

// Each line's key-1 row, as a free-bus row on key 1 fill and as the
// key-bus utility, acts on the page its dual-ME line gives it: the line
// of the first page selects crosspoint b (pair 32 + b), the other line
// one of the shifted page, and line 1 lights its button from the status
// back on either page; the key-bus utility runs from the first page's
// line only.  The same with the swap, the lines' parts exchanged.
TEST_F(E2eDualMe, FreeRowsAndKeyBusUtilityFollowTheDualMeLine) {
  StartDual();
  for (int swap : {0, 1}) {
    SCOPED_TRACE("swap " + std::to_string(swap));
    SetupWrite(0x1047, {uint8_t(swap)});
    const size_t first = swap ? line1_ : 0, second = swap ? 0 : line1_;
    SetupWrite(0x1079, {1, 2});  // ME1's key rows in free mode
    TapPad(kPadFill);
    size_t from = DevicesAt(line1_);
    EXPECT_EQ(34, SelectKey1(first, 2));
    if (first == line1_) WaitLit(kKey1Row + 2, from, line1_);
    from = DevicesAt(line1_);
    const int pair = SelectKey1(second, 3);
    EXPECT_GT(pair, 111) << "not a crosspoint of the shifted page";
    EXPECT_LE(pair, 130);
    if (second == line1_) WaitLit(kKey1Row + 3, from, line1_);

    SetupWrite(0x1079, {1, 0});  // normal mode: the key-1 row's delegation
    TapPad(kPadUtil);
    const size_t before = Locked([&] { return Count(UtilPacket(4)); });
    Press(0, kKey1Row + 4, kSwitchState, second);
    Fields(2);
    Press(0, kKey1Row + 4, 0, second);
    Hold(0, kKey1Row + 5, UtilPacket(5), first);
    Locked([&] { EXPECT_EQ(before, Count(UtilPacket(4))) << "the shifted page's line ran the utility"; });
  }
}

// A keyer control module (unit 3 of line 0: keyer module 0, block 117)
// on its real tree and handlers, against the switcher stand-in's keyer
// status model, which takes the keyer writes and reports them back as the
// switcher does.  Its 40 buttons are LED switches 1..40:
// ME 1..5 at 1..5, ME 0 at 6, key transitions at 7 and 8, keys 1..8 at
// 9..16, DME channels 1..8 at 17..24, the assignable buttons at 25..32
// and the extra buttons (override .. more) at 33..40.  A press is sent
// once the panel's input log shows the one before it: presses sent
// within one scan of the module are reported in switch order.
class E2eKeyer : public E2eXpt {
 protected:
  static constexpr int kUnit = 3;
  static constexpr int kMe1 = 1, kKey3 = 11, kDme4 = 20, kAssign = 25, kPageKey = 32, kDmeMon = 35;
  // The input event log's name of a press of the first assign key (kAssign).
  static constexpr const char* kAssignPush = "Keyer1      ,LED Btn  ,Assign1     , Push";
  void StartKeyer(const std::vector<std::string>& env = {}) {
    status_stamps_ = true;  // SwitcherSent counts the panel's receive stamps
    StartReal(env, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY109, 255, 255, 255, 255});
    Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  }
  // Lines of the panel's input event log naming `text`.
  size_t Logged(const std::string& text) {
    return testutil::LogLineCount(PanelLog()).Count(
        [&](std::string_view l) { return l.find("[lg  ] ") != l.npos && l.find(text) != l.npos; });
  }
  // A press or release of keyer button `number` (input log name `name`)
  // that the panel has taken, a pass of "Panel Main" ended since.
  void Switch(int number, const std::string& name, bool down) {
    const std::string e = name + std::string(name.size() < 12 ? 12 - name.size() : 0, ' ') + ", " +
                          (down ? "Push" : "Release");
    const size_t n = Logged(e);
    Press(kUnit, number, down ? kSwitchState : 0);
    Taken(e, n + 1);
  }
  void TapKeyer(int number, const std::string& name) {
    Switch(number, name, true);
    Switch(number, name, false);
  }
  // The keyer follows ME 1 and its third key (key index 2).
  void DelegateMe1Key3() {
    TapKeyer(kMe1, "ME1");
    TapKeyer(kKey3, "KEY3");
  }
  size_t KeyerWrites() {
    return Locked([&] { return pk_->KeyerWrites(1).size(); });
  }
  // The stand-in's length and write anomalies, one line each (mu_ held):
  // what the keyer's commands could give.
  std::string Anomalies() const {
    std::string s;
    for (const SwrPackets::Anomaly& a : pk_->Anomalies())
      if (a.check == SwrPackets::Check::Length || a.check == SwrPackets::Check::Write)
        s += SwrPackets_Describe(a) + "\n";
    return s;
  }
  // Waits until the switcher has taken a write of `kind` after its first
  // `before` keyer writes (a key item: `command`/`code` of ME 1's key
  // index 2) and the panel has taken its report in; the write's first
  // value byte (a DME assign: its flags), -1 for none.
  int Reported(size_t before, SwrWrite kind, uint8_t command = 0, uint8_t code = 0) {
    int value = -1;
    EXPECT_TRUE(Until([&] {
      const auto w = pk_->KeyerWrites(1);
      for (size_t i = before; i < w.size() && value < 0; ++i)
        if (w[i].kind == kind && (kind != SwrWrite::KeyItem ||
                                  (w[i].me == 1 && w[i].command == command && w[i].code == code && w[i].key == 2)))
          value = w[i].value;
      if (value >= 0) MarkQueuedAnswers();
      return value >= 0;
    }, kReactMs)) << "no keyer write taken\n" << Locked([&] { return Anomalies(); }) << Describe();
    if (value >= 0) SwitcherSent();
    return value;
  }
  // The status queued so far has gone out to the panel, and the panel
  // has taken it in (its receive stamps).
  void SwitcherSent() { EXPECT_TRUE(QueuedAnswersTaken()) << "the panel never took in the switcher's report\n" << Describe(); }
  // {6, 1, 225, sub, 1, 2, value} on the wire: ME 1, key index 2.
  static std::vector<uint8_t> KeyCmd(uint8_t sub, uint8_t value) {
    return {0x0A, 0x00, 0x06, 0x01, 0xE1, sub, 0x01, 0x02, value};
  }
  int KeyState(uint8_t command, uint8_t code) {
    return Locked([&] { return pk_->Status(1).KeyState(1, command, code, 2); });
  }
};

TEST_F(E2eKeyer, LumKeyReachesTheSwitcherAsTheDelegatedKeysType) {
  StartKeyer({"KESMUND_E2E_SEND_FIELDS=1"});
  DelegateMe1Key3();
  size_t before = KeyerWrites();
  const size_t taken = PanelTakes(kAssignPush);
  Hold(kUnit, kAssign, KeyCmd(5, 1));
  ExpectSentSoonAfterTaken("keyer_press_to_packet_fields", kAssignPush, taken, "post",
                           [&](const PanelSend& s) { return s.target == 1 && Posts(s, KeyCmd(5, 1)); });
  EXPECT_EQ(1, Reported(before, SwrWrite::KeyItem, 0xE1, 5));
  EXPECT_EQ(1, KeyState(0xE1, 5)) << "the switcher holds the LUM key";
  // The next press (LIN key) arrives after it: the LUM key went once.
  before = KeyerWrites();
  Hold(kUnit, kAssign + 1, KeyCmd(5, 2));
  EXPECT_EQ(2, Reported(before, SwrWrite::KeyItem, 0xE1, 5));
  EXPECT_EQ(2, KeyState(0xE1, 5));
  EXPECT_EQ(1u, Locked([&] { return Count(KeyCmd(5, 1)); })) << Describe();
  EXPECT_EQ("", Locked([&] { return Anomalies(); }));
}

TEST_F(E2eKeyer, BorderTwiceTurnsItOffOnceTheSwitcherReportsIt) {
  StartKeyer();
  DelegateMe1Key3();
  TapKeyer(kPageKey, "Assign8");  // page 1: matte fill, border, drop border, ...
  size_t before = KeyerWrites();
  Hold(kUnit, kAssign + 1, KeyCmd(6, 2));  // border on
  EXPECT_EQ(2, Reported(before, SwrWrite::KeyItem, 0xE1, 6));  // the switcher reports the key's border
  before = KeyerWrites();
  Hold(kUnit, kAssign + 1, KeyCmd(6, 1));  // on and shown: off
  EXPECT_EQ(1, Reported(before, SwrWrite::KeyItem, 0xE1, 6));
  before = KeyerWrites();
  Hold(kUnit, kAssign + 2, KeyCmd(6, 4));  // drop border
  EXPECT_EQ(4, Reported(before, SwrWrite::KeyItem, 0xE1, 6));
  EXPECT_EQ(1u, Locked([&] { return Count(KeyCmd(6, 2)); })) << "border on only once\n" << Describe();
  // The switcher sets the border itself: the knobs show the drop border,
  // so a border press only moves them to the border (sends the border).
  Locked([&] {
    pk_->SetKeyItem(1, 1, 0xE1, 0x06, 2, {2});
    MarkQueuedAnswers();
  });
  SwitcherSent();
  before = KeyerWrites();
  Hold(kUnit, kAssign + 1, KeyCmd(6, 2));
  EXPECT_EQ(2, Reported(before, SwrWrite::KeyItem, 0xE1, 6));
  EXPECT_EQ(1u, Locked([&] { return Count(KeyCmd(6, 1)); })) << "turned off again\n" << Describe();
}

TEST_F(E2eKeyer, DmeMonitorWhileHeldThenAssignOnRelease) {
  StartKeyer();
  DelegateMe1Key3();
  // DME allocation: channel 4 (index 3) serves key 4 of ME 2.
  Locked([&] {
    pk_->SetDmeAllocation(1, 3, 2, 64 + 3);
    MarkQueuedAnswers();
  });
  SwitcherSent();
  // The monitor command {7, 160, 163, 0, 10, 0x30, 10, 0x31} in the
  // switcher's byte order: each kind byte 10 rotated left by 5 (0x41),
  // each channel byte c x 16 + flag as the switcher codes it (0x03, 0x83).
  Switch(kDmeMon, "MON", true);
  size_t before = KeyerWrites();
  Hold(kUnit, kDme4, {0x0A, 0x00, 0x07, 0xA0, 0xA3, 0x00, 0x41, 0x03, 0x41, 0x83});
  EXPECT_EQ(0x41, Reported(before, SwrWrite::DmeMonitor)) << "the switcher took the monitor selection";
  Switch(kDmeMon, "MON", false);
  // Back in the assign mode: channel 4 joins the delegated key, {8, 160,
  // 162, 0, ME 1, target 64 + 2, flags 0x10 (one channel), pairs F3 FF},
  // on the wire with the flags byte recoded (0x01) and the first pair
  // byte's nibbles swapped (3F).
  before = KeyerWrites();
  Hold(kUnit, kDme4, {0x0A, 0x00, 0x08, 0xA0, 0xA2, 0x00, 0x01, 0x42, 0x01, 0x3F, 0xFF});
  EXPECT_EQ(0x01, Reported(before, SwrWrite::DmeAssign)) << "one channel, no override";
  EXPECT_EQ(1u, Locked([&] { return Count({0x0A, 0x00, 0x07, 0xA0, 0xA3}); })) << "one monitor command\n" << Describe();
  Locked([&] {
    // Without the override the switcher leaves the channel with its key.
    EXPECT_EQ(2, pk_->Status(1).DmeAllocation(3).me);
    EXPECT_EQ(64 + 3, pk_->Status(1).DmeAllocation(3).target);
    EXPECT_EQ("", Anomalies());
  });
}

// The keyer's delegation lamps once ME 1 and its third key are
// delegated: on (lit, colour 2) while nothing of theirs is on air, on air
// (colour 9) once the switcher reports the bus on air, and back when it
// reports it off.  The ME button follows ME 1's A bus, the key button the
// key's first bus (key 3: bus 9); each change leaves the other button as
// it was.
TEST_F(E2eKeyer, DelegationLampsShowTheOnAirTheSwitcherReports) {
  StartKeyer();
  // Records of keyer LED `number` from index `from` (mu_ held).
  auto records = [&](int number, size_t from) {
    std::vector<pnlsim::DeviceRec> out;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == kUnit && d[i].kind == kLed && d[i].number == number) out.push_back(d[i]);
    return out;
  };
  auto shows = [&](int number, size_t from, int colour) {
    return Until([&] {
      const auto r = records(number, from);
      return !r.empty() && r.back().lamp == 2 && r.back().color == colour;
    }, kReactMs);
  };
  auto last = [&] {
    std::string s;
    for (const auto& r : ctl_[0]->rx().devices)
      if (r.unit == kUnit && r.kind == kLed)
        s += std::to_string(r.number) + ":" + std::to_string(r.lamp) + "/" + std::to_string(r.color) + " ";
    return s;
  };
  const size_t start = Locked([&] { return ctl_[0]->rx().devices.size(); });
  DelegateMe1Key3();
  EXPECT_TRUE(shows(kMe1, start, 2)) << Locked(last) << "\n" << Describe();
  EXPECT_TRUE(shows(kKey3, start, 2)) << Locked(last) << "\n" << Describe();
  const struct {
    const char* what;
    int bus, led, other;
    bool on_air;
    int colour;
  } steps[] = {
      {"ME 1 A bus on air", 0, kMe1, kKey3, true, 9},
      {"ME 1 A bus off air", 0, kMe1, kKey3, false, 2},
      {"key 3 bus on air", 9, kKey3, kMe1, true, 9},
      {"key 3 bus off air", 9, kKey3, kMe1, false, 2},
  };
  for (const auto& st : steps) {
    const size_t from = Locked([&] {
      pk_->SetCrosspoint(1, 1, st.bus, 37, false, st.on_air);
      return ctl_[0]->rx().devices.size();
    });
    EXPECT_TRUE(shows(st.led, from, st.colour)) << st.what << ": " << Locked(last) << "\n" << Describe();
    Locked([&] { EXPECT_TRUE(records(st.other, from).empty()) << st.what << ": the other button changed"; });
  }
}

TEST_F(E2eKeyer, AProtectedOrDelegationInhibitedMeTakesNoKeyerCommand) {
  StartKeyer();
  DelegateMe1Key3();
  SetupWrite(0x1011, {1, 2});  // ME 1 delegation-inhibited
  TapKeyer(kAssign, "Assign1");
  SetupWrite(0x1011, {1, 0});  // ME 1 protected
  TapKeyer(kAssign + 1, "Assign2");
  EXPECT_EQ(0u, Locked([&] { return Count({0x0A, 0x00, 0x06, 0x01, 0xE1, 0x05}); })) << Describe();
  SetupWrite(0x1011, {1, 1});  // enabled again: the same press arrives
  const size_t before = KeyerWrites();
  Hold(kUnit, kAssign + 1, KeyCmd(5, 2));
  EXPECT_EQ(2, Reported(before, SwrWrite::KeyItem, 0xE1, 5));
  // Sent in order: a command of the refused presses is here by now.
  EXPECT_EQ(0u, Locked([&] { return Count(KeyCmd(5, 1)); })) << Describe();
  EXPECT_EQ(1u, Locked([&] { return Count(KeyCmd(5, 2)); })) << Describe();
}

// The key command of the keyer's on/off function 96 (225/18, ME 1, key
// index 2, on) as the keyer function queues it for the "Cmd Handler",
// length low byte first: the switcher gets it in wire order, takes it
// whole (no length anomaly), holds it and reports it back.  No button of
// the keyer module's pages carries 96, so the command is queued as the
// function queues it.
TEST_F(E2eKeyer, AnOnOffKeyFunctionReachesTheSwitcherInWireOrder) {
  StartKeyer();
  const size_t before = KeyerWrites();
  ASSERT_TRUE(testutil::PostSwitcherCommand(key_base_, 1, 1, {0x0A, 0x06, 0x00, 0x01, 0xE1, 0x12, 0x01, 0x02, 0x01}));
  EXPECT_EQ(1, Reported(before, SwrWrite::KeyItem, 0xE1, 0x12));
  EXPECT_EQ(1, KeyState(0xE1, 0x12)) << "the switcher holds the function on";
  EXPECT_EQ(1u, Locked([&] { return Count(KeyCmd(0x12, 1)); })) << "in wire order\n" << Describe();
  EXPECT_EQ("", Locked([&] { return Anomalies(); }));
}

// The knob displays of the keyer (character displays 9 to 13 for knobs 1
// to 5) show the parameters of the delegated key's knob page with the
// values the switcher reports, each at the decimals its name keeps.  LUM
// (knob page 0) puts the key commands 135, 144 and 148 and the filter 10
// on knobs 1 to 4; their values are the status items parameter + 8 (8F
// CLIP, scale -7.305936..109.589041; 98 GAIN, -100..100; 9C DENSITY,
// 0..100, each over the raw 0..65535):
//   8F 0x8000 -> 51.142 -> "51.1"    98 0xC000 -> 50.001 -> "50"
//   9C 0x4000 -> 25.000 -> "25.0"
// Knob 1 turned by 20 counts (the scan reports 10) sends the relative
// write of 135 with the reversed normal step of 10 counts, -2204 (F7 64),
// and the read of 8F; once the switcher reports 0x8000 - 2204 (47.211),
// knob 1 shows "47.2".  LIN (page 1) moves knob 1 to 128, whose value is
// item 88: the switcher's 0x4000 there shows "21.9" (21.919).
TEST_F(E2eKeyer, KnobDisplaysShowTheKnobPageValuesTheSwitcherReports) {
  StartKeyer();
  constexpr int kKnob1Display = 9;
  // The last record of knob display `knob` (1-5) from record `from` on
  // (mu_ held); no lines when none.
  auto knob = [&](int k, size_t from) {
    pnlsim::DeviceRec last;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == kUnit && d[i].kind == 19 && d[i].number == kKnob1Display + k - 1) last = d[i];
    return last;
  };
  auto shows = [&](int k, size_t from, const std::string& name, const std::string& value) {
    const pnlsim::DeviceRec r = knob(k, from);
    return r.lines.size() == 2 && r.lines[0].text == name && r.lines[1].text == value;
  };
  auto displays = [&] {  // mu_ held: the five knob displays as they stand, for a failure's message
    std::string s;
    for (int k = 1; k <= 5; ++k) {
      s += " knob " + std::to_string(k) + ":";
      for (const auto& l : knob(k, 0).lines) s += "'" + l.text + "'";
    }
    return s;
  };
  DelegateMe1Key3();
  size_t before = KeyerWrites();
  Hold(kUnit, kAssign, KeyCmd(5, 1));  // LUM
  EXPECT_EQ(1, Reported(before, SwrWrite::KeyItem, 0xE1, 5));
  EXPECT_TRUE(Until([&] { return !knob(1, 0).lines.empty() && knob(1, 0).lines[0].text == "CLIP" &&
                                 !knob(2, 0).lines.empty() && knob(2, 0).lines[0].text == "GAIN" &&
                                 !knob(3, 0).lines.empty() && knob(3, 0).lines[0].text == "DENSITY"; },
                    kReactMs))
      << Locked(displays);
  size_t from = Locked([&] {
    pk_->SetKeyItem(1, 1, 0xE1, 0x8F, 2, {0x80, 0x00});
    pk_->SetKeyItem(1, 1, 0xE1, 0x98, 2, {0xC0, 0x00});
    pk_->SetKeyItem(1, 1, 0xE1, 0x9C, 2, {0x40, 0x00});
    return ctl_[0]->rx().devices.size();
  });
  EXPECT_TRUE(Until([&] { return shows(1, from, "CLIP", "51.1") && shows(2, from, "GAIN", "50") &&
                                 shows(3, from, "DENSITY", "25.0"); }, kReactMs))
      << Locked(displays);
  // The turn: the relative write once, the read of its status item after it.
  const std::vector<uint8_t> turn = {0x0A, 0x00, 0x07, 0x01, 0xE1, 0x87, 0x01, 0x02, 0xF7, 0x64};
  const std::vector<uint8_t> read = {0x0A, 0x00, 0x05, 0x01, 0x61, 0x8F, 0x01, 0x02};
  const size_t turns = Locked([&] { return Count(turn); });
  Locked([&] { EXPECT_TRUE(ctl_[0]->TurnKnob(kUnit, 1, 20)); });
  ASSERT_TRUE(Until([&] { return Count(turn) > turns; }, kReactMs)) << Describe();
  ASSERT_TRUE(Until([&] {
    const std::vector<size_t> t = Find(AtSwitcher(), turn), r = Find(AtSwitcher(), read);
    return std::any_of(r.begin(), r.end(), [&](size_t at) { return at > t.back(); });
  }, kReactMs)) << "no read after the write\n" << Describe();
  from = Locked([&] {
    pk_->SetKeyItem(1, 1, 0xE1, 0x8F, 2, {0x77, 0x64});
    return ctl_[0]->rx().devices.size();
  });
  EXPECT_TRUE(Until([&] { return shows(1, from, "CLIP", "47.2"); }, kReactMs)) << Locked(displays);
  EXPECT_EQ(1u, Locked([&] { return Count(turn); })) << "one write for one turn";
  // LIN: knob 1 now drives 128, its value item 88.
  Locked([&] { pk_->SetKeyItem(1, 1, 0xE1, 0x88, 2, {0x40, 0x00}); });
  before = KeyerWrites();
  Hold(kUnit, kAssign + 1, KeyCmd(5, 2));
  EXPECT_EQ(2, Reported(before, SwrWrite::KeyItem, 0xE1, 5));
  EXPECT_TRUE(Until([&] { return shows(1, 0, "CLIP", "21.9"); }, kReactMs)) << Locked(displays);
  EXPECT_EQ("", Locked([&] { return Anomalies(); }));
}

// ---- transition fader indicator --------------------------------------------------------------
// The fader bar beside ME1's transition lever (line 0, unit 1): out of
// step (19), sent once, until the lever moves; in step, the bar follows
// the switcher's fader status, and a record is sent only when it changes.
TEST_F(E2e, FaderBarIsOutOfStepUntilTheLeverMovesThenFollowsTheSwitcher) {
  Start();
  auto bars = [&] {  // mu_ held: the bar's records so far, {value, pattern-limit value}
    std::vector<std::pair<int, int>> v;
    for (const pnlsim::DeviceRec& d : ctl_[0]->rx().devices)
      if (d.kind == 20 && d.unit == 1) v.push_back({d.a, d.c});
    return v;
  };
  using Bars = std::vector<std::pair<int, int>>;
  ASSERT_TRUE(Until([&] { return !bars().empty(); }, 20000)) << Describe();
  Fields(10);
  EXPECT_EQ((Bars{{19, 0}}), Locked(bars)) << "out of step, sent once";
  Locked([&] { EXPECT_TRUE(ctl_[0]->MoveLever(1, 20000)); });
  ASSERT_TRUE(Until([&] { return bars().size() >= 2; }, kReactMs)) << Describe();
  Fields(10);
  const Bars seen = Locked(bars);
  EXPECT_NE(19, seen[1].first) << "in step";
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i - 1], seen[i]) << "record " << i << " sent unchanged";
  // Worked out from the switcher stand-in: without its packet layer it
  // answers no read and reports no transition status, so ME1's fader
  // direction and pattern-limit value stay 0.  In step, the bar shows
  // direction 0 with no flag (the mid-travel mark goes only with direction
  // 1 or 2, the running mark with 3) and limit 0, once: nothing changes
  // after it.
  EXPECT_EQ((Bars{{19, 0}, {0, 0}}), seen) << Describe();
}

// The switcher changes ME1's background transition type from mix to
// wipe: the transition module (unit 1) lights the WIPE button and turns
// the MIX button off, each with one record.
TEST_F(E2e, TransitionTypeStatusLightsTheTypeButton) {
  Start();
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  auto leds = [&](size_t from) {  // mu_ held: LED button records of unit 1 from `from`
    std::vector<pnlsim::DeviceRec> out;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == 1 && d[i].kind == kLed) out.push_back(d[i]);
    return out;
  };
  auto type = [&](uint8_t t) {
    const size_t from = Locked([&] {
      pk_->SetTransitionType(1, 1, 0, 0, 0, t);
      MarkQueuedAnswers();
      return ctl_[0]->rx().devices.size();
    });
    EXPECT_TRUE(Until([&] { return answer_sent_ticks_ >= 0; }, kReactMs));
    return from;
  };
  constexpr int kMixButton = 16, kWipeButton = 20;  // type buttons of functions 0 and 4
  // The latest record of a button lights it (mu_ held).
  auto lit = [&](int number) {
    bool on = false;
    for (const pnlsim::DeviceRec& r : leds(0))
      if (r.number == number) on = r.lamp == 2;
    return on;
  };
  ASSERT_TRUE(Until([&] { return !leds(0).empty(); }, 20000)) << Describe();
  // Each status has shown before the next one and before the ten quiet
  // fields are counted (the panel's threads may lag its field ticks on a
  // loaded machine).
  type(2);
  EXPECT_TRUE(Until([&] { return lit(kMixButton); }, kReactMs)) << Describe();
  Fields(10);
  const size_t from = type(4);
  EXPECT_TRUE(Until([&] { return lit(kWipeButton) && !lit(kMixButton); }, kReactMs)) << Describe();
  Fields(10);
  Locked([&] {
    const std::vector<pnlsim::DeviceRec> seen = leds(from);
    std::string all;
    for (const pnlsim::DeviceRec& r : seen)
      all.append(" ") += std::to_string(r.number) + ":" + std::to_string(r.lamp) + "/" + std::to_string(r.color);
    // Exactly the two type buttons, once each, and nothing re-sent in
    // the ten fields the status stayed the same.
    ASSERT_EQ(2u, seen.size()) << all;
    for (const pnlsim::DeviceRec& r : seen) {
      if (r.number == kWipeButton) {
        EXPECT_EQ(2, r.lamp) << all;
        EXPECT_EQ(2, r.color) << all;
      } else {
        EXPECT_EQ(kMixButton, r.number) << all;
        EXPECT_LT(r.lamp, 2) << all;
        EXPECT_EQ(1, r.color) << all;
      }
    }
  });
}

// ---- the AUTO TRANS road of ME1 ----------------------------------------------------------------
// The transition module of ME1 (line 0, unit 1) with its factory buttons:
// AUTO on switch 21, CUT on 22, PRIOR SET on 12, key 2 on 3, the three
// direction buttons on 23 to 25; the fader bar is kind 20.  The switcher
// stand-in's status items of ME1's main half (wire form, ROV3, ME byte 01,
// selector 01 the main half, function 00 the background):
//   transition function state 0A 00 06 01 96 00 01 00 state
//   fader direction           0A 00 06 01 94 00 01 00 dir
//   transition rate           0A 00 08 01 98 00 01 00 00 r1 r2   (kind 0, BCD)
class E2eTrans : public E2e {
 protected:
  static constexpr int kAuto = 21, kCut = 22, kPriSet = 12, kKey2 = 3, kDir28 = 23, kDir29 = 24, kDir30 = 25;
  static constexpr int kTransUnit = 1;
  static constexpr const char* kTransLog = "> Trans,";  // the transition module in the input event log
  // The status is the switcher's own (reports no write of the panel
  // changes it); the stand-in answers no read here (its packet layer
  // comes after the link start), so only these reports fill the items.
  void Report(const std::vector<uint8_t>& status) {
    Locked([&] {
      pk_->Inject(1, status);
      MarkQueuedAnswers();
    });
    ASSERT_TRUE(Until([&] { return answer_sent_ticks_ >= 0; }, 20000)) << Describe();
  }
  // The last record of LED button `number` of the transition module from
  // record `from` on (mu_ held); lamp -1 when none.
  pnlsim::DeviceRec LastLed(int number, size_t from = 0) {
    pnlsim::DeviceRec last;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == kTransUnit && d[i].kind == kLed && d[i].number == number) last = d[i];
    return last;
  }
  // The fader bar's last value (-1 none) from record `from` on (mu_ held).
  int LastBar(size_t from = 0) {
    int v = -1;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].kind == 20 && d[i].unit == kTransUnit) v = d[i].a;
    return v;
  }
  // The records of `unit` from `from` on, for a failure message (mu_ held).
  std::string Records(int unit, size_t from = 0) {
    std::string s;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i) {
      if (d[i].unit != unit) continue;
      s += " k" + std::to_string(d[i].kind) + "#" + std::to_string(d[i].number) + ":" + std::to_string(d[i].lamp) +
           "/" + std::to_string(d[i].color) + "/" + std::to_string(d[i].a);
      for (const auto& e : d[i].entries)
        for (int v : e) s.append(",") += std::to_string(v);
      for (const auto& l : d[i].lines) s += "'" + l.text + "'";
    }
    return s;
  }
  // Some character display of the transition module shows `text` (mu_ held).
  bool Shows(const std::string& text, size_t from = 0) {
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == kTransUnit)
        for (const auto& l : d[i].lines)
          if (l.text == text) return true;
    return false;
  }
  // Moves the lever of controller unit `unit` to its end, then to 30000,
  // and waits for the switcher's write of the half-way position 35535 to
  // the function (`me`, `function`) and a read answered after it.
  void LeverToHalfWay(int unit, int me, int function) {
    auto lever_event = [&](size_t from, uint8_t command, int value) {
      const auto ev = pk_->LeverEvents(1);
      for (size_t i = from; i < ev.size(); ++i)
        if (ev[i].command == command && ev[i].me == me && ev[i].function == function &&
            (value < 0 || ev[i].value == value))
          return i;
      return ev.size();
    };
    auto lever_events = [&] { return pk_->LeverEvents(1).size(); };
    size_t mark = Locked(lever_events);
    Locked([&] { EXPECT_TRUE(ctl_[0]->MoveLever(unit, 65535)); });
    ASSERT_TRUE(Until([&] { return lever_event(mark, SwrPackets::kLeverWrite, -1) < lever_events(); }, 20000))
        << Describe();
    mark = Locked(lever_events);
    Locked([&] { EXPECT_TRUE(ctl_[0]->MoveLever(unit, 30000)); });
    ASSERT_TRUE(Until(
        [&] {
          const size_t w = lever_event(mark, SwrPackets::kLeverWrite, 35535);
          return w < lever_events() && lever_event(w + 1, SwrPackets::kLeverRead, 35535) < lever_events();
        },
        20000))
        << Describe();
  }
};

// From the answer side: while the switcher reports ME1's background
// transition running (function state 2, fader direction 3, rate 125
// frames: BCD 01 25), AUTO lights in colour 4, the rate display reads
// "125" and the fader bar shows the running mark 19; from the press side,
// AUTO then reaches the switcher as the transition function command at
// the rate the switcher reported, CUT as the same command at rate 0.  Once
// the switcher reports the function state 0 again, AUTO is lit in colour 2.
TEST_F(E2eTrans, AutoTransRunningLightsAutoShowsTheRateAndAutoAndCutReachTheSwitcher) {
  Start();
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  ASSERT_TRUE(Until([&] { return LastBar() == 19; }, 20000)) << Locked([&] { return Records(kTransUnit); });
  // The lever moves once: the bar is in step and no longer 19.
  Locked([&] { EXPECT_TRUE(ctl_[0]->MoveLever(1, 20000)); });
  ASSERT_TRUE(Until([&] { return LastBar() != 19; }, 20000)) << Locked([&] { return Records(kTransUnit); });
  size_t from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  Report({0x0A, 0x00, 0x08, 0x01, 0x98, 0x00, 0x01, 0x00, 0x00, 0x01, 0x25});
  Report({0x0A, 0x00, 0x06, 0x01, 0x94, 0x00, 0x01, 0x00, 0x03});
  Report({0x0A, 0x00, 0x06, 0x01, 0x96, 0x00, 0x01, 0x00, 0x02});
  EXPECT_TRUE(Until([&] { return LastLed(kAuto, from).lamp == 2 && LastLed(kAuto, from).color == 4; }, 20000))
      << Locked([&] { return Records(kTransUnit, from); });
  EXPECT_TRUE(Until([&] { return Shows("125", from); }, 20000)) << Locked([&] { return Records(kTransUnit, from); });
  EXPECT_TRUE(Until([&] { return LastBar(from) == 19; }, 20000)) << Locked([&] { return Records(kTransUnit, from); });
  // The function command of ME1 (96), selector 01, background, rate.
  const std::vector<uint8_t> auto_cmd = {0x0A, 0x00, 0x07, 0x01, 0x96, 0x00, 0x01, 0x00, 0x01, 0x25};
  const std::vector<uint8_t> cut_cmd = {0x0A, 0x00, 0x07, 0x01, 0x96, 0x00, 0x01, 0x00, 0x00, 0x00};
  Hold(kTransUnit, kAuto, auto_cmd);
  Hold(kTransUnit, kCut, cut_cmd);
  Fields(4);
  Locked([&] {
    EXPECT_EQ(1u, Count(auto_cmd));
    EXPECT_EQ(1u, Count(cut_cmd));
  });
  from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  Report({0x0A, 0x00, 0x06, 0x01, 0x96, 0x00, 0x01, 0x00, 0x00});
  EXPECT_TRUE(Until([&] { return LastLed(kAuto, from).lamp == 2 && LastLed(kAuto, from).color == 2; }, 20000))
      << Locked([&] { return Records(kTransUnit, from); });
}

// PRIOR SET held, then key 2: the switcher reports ME1's current key
// priority of keys 1-4 as ranks (2, 3, 0, 1) (wire byte 4E: key 1 in bits
// 1-0); key 2 goes to the top and the keys ranked above it move down one:
// (3, 0, 1, 2), on the wire 93, then the group of keys 1-4 on top.  Two key
// priority commands (9E 03, then 9E 0C) of ME1, in that order.  (The
// background type wipe is reported only to show when the priority landed.)
// Key 1's local display shows the rate and type of its transition's side
// 0 (mix, 5 frames) until ME1's independent key transition setting is on
// with key 1's key id 1: then those of side 1 (wipe, 17 frames).
// The key priority display of keys 1-4 shows the positions of the
// priority and group priority the switcher reports.
// Then ME1 turns to program-2 mode: its first output assignment names
// output 2, whose background bus assignment 5 is class 2, and the key
// setup marks key 1 for output 2; the key priority display shows key 1
// with class 2 (wire byte 2 x 2 + state 0 = 4), key 2 with none.
TEST_F(E2eTrans, PriorSetHeldThenAKeySendsTheNewPriorityThenItsGroupAndProgramTwoShowsOutputClasses) {
  Start();
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  const std::vector<uint8_t> priority = {0x0A, 0x00, 0x09, 0x01, 0x9E, 0x03, 0x01, 0x00, 0x93, 0x00, 0x00, 0x00};
  const std::vector<uint8_t> group = {0x0A, 0x00, 0x06, 0x01, 0x9E, 0x0C, 0x01, 0x00, 0x00};
  // The switcher's reports reach the panel in order on one link: once the
  // background type reported after the priority lights WIPE (switch 20),
  // the priority is the panel's too.
  const size_t from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  Report({0x0A, 0x00, 0x09, 0x01, 0x9E, 0x03, 0x01, 0x00, 0x4E, 0x00, 0x00, 0x00});
  Locked([&] { pk_->SetTransitionType(1, 1, 0, 0, 0, 4); });
  ASSERT_TRUE(Until([&] { return LastLed(20, from).lamp == 2; }, 20000)) << Locked([&] { return Records(kTransUnit, from); });
  // The key priority display of keys 1-4 shows each key's current position
  // (wire: position - 1) as the switcher reports the priority: the ranks
  // (2, 3, 0, 1) with keys 1-4 on top give positions 3, 4, 1, 2.
  auto positions = [&] {  // mu_ held: the current positions on the last keys 1-4 display
    std::vector<int> last;
    for (const pnlsim::DeviceRec& d : ctl_[0]->rx().devices)
      if (d.unit == kTransUnit && d.kind == 21 && d.entries.size() == 4 && d.entries[0][0] == 0) {
        last.clear();
        for (const auto& e : d.entries) last.push_back(e[2]);
      }
    return last;
  };
  EXPECT_TRUE(Until([&] { return positions() == std::vector<int>{2, 3, 0, 1}; }, 20000))
      << Locked([&] { return Records(kTransUnit); });
  KeyEdge(kTransLog, kTransUnit, kLed, kPriSet, true, kPriSet);
  Hold(kTransUnit, kKey2, group);
  KeyEdge(kTransLog, kTransUnit, kLed, kPriSet, false, kPriSet);
  Fields(4);
  Locked([&] {
    const std::vector<size_t> p = Find(AtSwitcher(), priority), g = Find(AtSwitcher(), group);
    std::string sent;  // every priority command, for the message
    const std::vector<uint8_t> head(priority.begin(), priority.begin() + 8);
    for (size_t at : Find(AtSwitcher(), head)) {
      char t[8];
      for (size_t i = 8; i < 12 && at + i < AtSwitcher().size(); ++i) snprintf(t, sizeof t, " %02x", AtSwitcher()[at + i]), sent += t;
      sent += ";";
    }
    ASSERT_EQ(1u, p.size()) << "sent:" << sent;
    ASSERT_EQ(1u, g.size());
    EXPECT_LT(p[0], g[0]);
  });
  // The switcher reports the priority the panel sent: positions 4, 1, 2,
  // 3; then the group priority 1 (keys 5-8 on top): keys 1-4 take 8, 5,
  // 6, 7.
  Report(priority);
  EXPECT_TRUE(Until([&] { return positions() == std::vector<int>{3, 0, 1, 2}; }, 20000))
      << Locked([&] { return Records(kTransUnit); });
  Report({0x0A, 0x00, 0x06, 0x01, 0x9E, 0x0C, 0x01, 0x00, 0x01});
  EXPECT_TRUE(Until([&] { return positions() == std::vector<int>{7, 4, 5, 6}; }, 20000))
      << Locked([&] { return Records(kTransUnit); });
  // Key 1 (function 32): type and rate of both sides.
  Locked([&] {
    pk_->SetTransitionType(1, 1, 0, 32, 0, 2);
    pk_->SetTransitionType(1, 1, 0, 32, 1, 4);
  });
  Report({0x0A, 0x00, 0x08, 0x01, 0x98, 0x00, 0x01, 0x20, 0x00, 0x00, 0x05});
  Report({0x0A, 0x00, 0x08, 0x01, 0x98, 0x00, 0x01, 0x20, 0x01, 0x00, 0x17});
  auto shows_part = [&](const std::string& part) {  // mu_ held: a display line of the module holds `part`
    for (const pnlsim::DeviceRec& d : ctl_[0]->rx().devices)
      if (d.unit == kTransUnit)
        for (const auto& l : d.lines)
          if (l.text.find(part) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(Until([&] { return shows_part("M  5"); }, 20000)) << Locked([&] { return Records(kTransUnit); });
  Report({0x0A, 0x00, 0x06, 0x01, 0x9E, 0x00, 0x01, 0x00, 0x01});  // key 1's key id 1
  Report({0x0A, 0x00, 0x05, 0xA1, 0x92, 0x04, 0x01, 0x01});        // independent key transition on
  EXPECT_TRUE(Until([&] { return shows_part("W 17"); }, 20000)) << Locked([&] { return Records(kTransUnit); });
  // Program-2 output classes (system transition setup items of ME1:
  // 0B output assignments, 0C background bus assignment, 0D key setup of
  // group 0, 0A program output mode 4).
  const size_t before = Locked([&] { return ctl_[0]->rx().devices.size(); });
  for (uint8_t i = 0; i < 6; ++i) Report({0x0A, 0x00, 0x06, 0xA1, 0x92, 0x0B, 0x01, i, i == 0 ? uint8_t(2) : uint8_t(255)});
  Report({0x0A, 0x00, 0x06, 0xA1, 0x92, 0x0C, 0x01, 0x02, 0x05});
  Report({0x0A, 0x00, 0x07, 0xA1, 0x92, 0x0D, 0x01, 0x02, 0x00, 0x01});
  Report({0x0A, 0x00, 0x05, 0xA1, 0x92, 0x0A, 0x01, 0x04});
  auto classes = [&] {  // mu_ held: key 1's and key 2's output byte on the last keys 1-4 display
    std::pair<int, int> last{-1, -1};
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = before; i < d.size(); ++i)
      if (d[i].unit == kTransUnit && d[i].kind == 21 && d[i].entries.size() >= 2 && d[i].entries[0][0] == 0)
        last = {d[i].entries[0][1], d[i].entries[1][1]};
    return last;
  };
  EXPECT_TRUE(Until([&] { return classes() == std::make_pair(4, 0); }, 20000))
      << Locked([&] { return Records(kTransUnit, before); });
}

// The direction buttons with a wipe background: the switcher reports ME1's
// background transition type wipe (4) and the wipe direction byte 1; the
// first direction button (28) sends the wipe direction 2 | (1 & 1) = 3,
// the third (30) 4 | 1 = 5, each as ME1's wipe direction command (9B 04)
// of the main half.
TEST_F(E2eTrans, DirectionButtonsWithAWipeBackgroundSendTheWipeDirection) {
  Start();
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  const size_t from = Locked([&] {
    pk_->SetTransitionType(1, 1, 0, 0, 0, 4);
    return ctl_[0]->rx().devices.size();
  });
  Report({0x0A, 0x00, 0x05, 0x01, 0x9B, 0x04, 0x01, 0x01});
  // WIPE (switch 20) lit, and the lamp of wipe direction bit 0 (function
  // 29, switch 24), show that both reports have landed.
  ASSERT_TRUE(Until([&] { return LastLed(20, from).lamp == 2 && LastLed(kDir29, from).lamp == 2; }, 20000))
      << Locked([&] { return Records(kTransUnit, from); });
  const std::vector<uint8_t> d3 = {0x0A, 0x00, 0x05, 0x01, 0x9B, 0x04, 0x01, 0x03};
  const std::vector<uint8_t> d5 = {0x0A, 0x00, 0x05, 0x01, 0x9B, 0x04, 0x01, 0x05};
  Hold(kTransUnit, kDir28, d3);
  Hold(kTransUnit, kDir30, d5);
  Fields(4);
  Locked([&] {
    EXPECT_EQ(1u, Count(d3));
    EXPECT_EQ(1u, Count(d5));
  });
}

// The AUTO lamp of ME1's transition module follows the background
// transition function state the switcher's model reports: 2 lit in
// colour 4, 0 lit in colour 2, 1 (running) unlit (factory panel glow:
// level 1).  With the state 1 and the background rate set to 125 frames,
// AUTO reaches the switcher as the transition command of the background
// at the rate in BCD (01 25).
TEST_F(E2eTrans, AutoLampFollowsTheModelsFunctionStateAndAutoCarriesItsRate) {
  Start();
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  const struct {
    uint8_t state;
    int lamp, colour;
  } steps[] = {{2, 2, 4}, {0, 2, 2}, {1, 1, 1}};
  Locked([&] { pk_->SetTransRate(1, 1, 0, 0, 0, 125); });
  for (const auto& st : steps) {
    const size_t from = Locked([&] {
      pk_->SetFunctionState(1, 1, 0, 0, st.state);
      return ctl_[0]->rx().devices.size();
    });
    EXPECT_TRUE(Until([&] { return LastLed(kAuto, from).lamp == st.lamp && LastLed(kAuto, from).color == st.colour; },
                      20000))
        << "state " << int(st.state) << ":" << Locked([&] { return Records(kTransUnit, from); });
  }
  // AUTO, now that the lamp shows the state 1 landed (the rate, set
  // first, went before it on the link).
  Hold(kTransUnit, kAuto, {0x0A, 0x00, 0x07, 0x01, 0x96, 0x00, 0x01, 0x00, 0x01, 0x25});
  Locked([&] {
    const auto runs = pk_->TransCommands(1, SwrTransItem::Run);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(1, runs.back().cmd.me);
    EXPECT_EQ(0, runs.back().cmd.index);
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x25}), runs.back().cmd.values);
  });
}

// The fader bar of ME1 with the lever half-way.  The lever goes to its far
// end (65,535: direction 2, reversed) and then to 30,000: the panel writes
// the position 65,535 - 30,000 = 35,535 and reads it back, and the
// switcher answers the transition function value (A8) 35,535.  Then, as
// the switcher reports ME1's background (function 0, main half):
//   function state 1, fader direction 3 (running)        -> 19
//   function state 0, fader direction 2, value 35,535     -> 2 (the value
//                                                            is not 0: no
//                                                            half-way mark)
//   the same with the function value 0                    -> 2 | 16 = 18
TEST_F(E2eTrans, FaderBarShowsTheHalfWayMarkOnceTheSettledValueIsZero) {
  Start();
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  // The write of the half-way position, and a read after it answered.
  ASSERT_NO_FATAL_FAILURE(LeverToHalfWay(kTransUnit, 1, 0));
  const struct {
    const char* what;
    uint8_t state, direction;
    int value;  // the function value set, -1: left as the lever wrote it
    int bar;
  } steps[] = {
      {"running", 1, 3, -1, 19},
      {"settled, value 35535", 0, 2, -1, 2},
      {"settled, value 0", 0, 2, 0, 18},
  };
  for (const auto& st : steps) {
    const size_t from = Locked([&] {
      pk_->SetFaderDirection(1, 1, 0, 0, st.direction);
      pk_->SetFunctionState(1, 1, 0, 0, st.state);
      if (st.value >= 0) pk_->SetFunctionValue(1, 1, 0, 0, uint16_t(st.value));
      return ctl_[0]->rx().devices.size();
    });
    EXPECT_TRUE(Until([&] { return LastBar(from) == st.bar; }, 20000))
        << st.what << ":" << Locked([&] { return Records(kTransUnit, from); });
  }
}

// The key fader module (unit 3 here; block 168, factory slot 1 = key 1 of
// P/P, key code 0x20, whose buses are 7 and 8) as the switcher reports the
// key.  Lamps of slot 1: CUT (wire place 17) off while the key's
// key-transition state is 0, lit in colour 2 once it is 1, in the on-air
// colour 9 once the key's bus 7 is on air, off again with the state 0;
// AUTO TRANS (place 21, take-button mode off) lit in colour 2 while the
// key's transition function state is 0, unlit (factory glow 1, colour 1)
// while it runs.  The fader indicator (kind 20): out of step (19) until
// the lever moves; the lever to its far end (65,535: direction 2,
// reversed) and to 30,000 writes the key's position 35,535, which the
// switcher answers; then, as the switcher reports the key:
//   function state 1, fader direction 3 (running)        -> 19
//   function state 0, fader direction 2, value 35,535     -> 2
//   the same with the function value 0                    -> 2 | 16 = 18
TEST_F(E2eTrans, KeyFaderLampsAndIndicatorFollowTheKeyTheSwitcherReports) {
  constexpr int kKfUnit = 3, kCut1 = 17, kAuto1 = 21;
  Start({}, true, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY113, 255, 255, 255, 255});
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  // The last LED record of `number`, and the indicator's last {value,
  // pattern-limit value}, from record `from` on (mu_ held).
  auto led = [&](int number, size_t from) {
    pnlsim::DeviceRec last;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == kKfUnit && d[i].kind == kLed && d[i].number == number) last = d[i];
    return last;
  };
  auto bar = [&](size_t from) {
    std::pair<int, int> last{-1, -1};
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == kKfUnit && d[i].kind == 20) last = {d[i].a, d[i].c};
    return last;
  };
  auto lit = [&](int number, size_t from, int colour) {
    const pnlsim::DeviceRec r = led(number, from);
    return colour ? r.lamp == 2 && r.color == colour : r.lamp >= 0 && r.lamp < 2;
  };
  ASSERT_TRUE(Until([&] { return bar(0).first >= 0; }, 20000)) << Locked([&] { return Records(kKfUnit); });
  EXPECT_EQ(19, Locked([&] { return bar(0).first; })) << "out of step";
  const struct {
    const char* what;
    std::vector<uint8_t> report;  // empty: the key's bus on air instead
    int led, colour;              // colour 0: unlit
  } steps[] = {
      {"key 1 transition state 1", {0x0A, 0x00, 0x06, 0x00, 0x9E, 0x04, 0x01, 0x00, 0x01}, kCut1, 2},
      {"key 1 bus on air", {}, kCut1, 9},
      {"key 1 function state 0", {0x0A, 0x00, 0x06, 0x00, 0x96, 0x00, 0x01, 0x20, 0x00}, kAuto1, 2},
      {"key 1 function state 1", {0x0A, 0x00, 0x06, 0x00, 0x96, 0x00, 0x01, 0x20, 0x01}, kAuto1, 0},
      {"key 1 transition state 0", {0x0A, 0x00, 0x06, 0x00, 0x9E, 0x04, 0x01, 0x00, 0x00}, kCut1, 0},
  };
  for (const auto& st : steps) {
    const size_t from = Locked([&] { return ctl_[0]->rx().devices.size(); });
    if (st.report.empty())
      Locked([&] { pk_->SetCrosspoint(1, 0, 7, 37, false, true); });
    else
      Report(st.report);
    EXPECT_TRUE(Until([&] { return lit(st.led, from, st.colour); }, 20000))
        << st.what << ":" << Locked([&] { return Records(kKfUnit, from); });
  }
  ASSERT_NO_FATAL_FAILURE(LeverToHalfWay(kKfUnit, 0, 32));
  const struct {
    const char* what;
    uint8_t state, direction;
    int value;  // the function value set, -1: left as the lever wrote it
    std::pair<int, int> bar;
  } bars[] = {
      {"running", 1, 3, -1, {19, 35535}},
      {"settled, value 35535", 0, 2, -1, {2, 35535}},
      {"settled, value 0", 0, 2, 0, {18, 0}},
  };
  for (const auto& st : bars) {
    const size_t from = Locked([&] {
      pk_->SetFaderDirection(1, 0, 0, 32, st.direction);
      pk_->SetFunctionState(1, 0, 0, 32, st.state);
      if (st.value >= 0) pk_->SetFunctionValue(1, 0, 0, 32, uint16_t(st.value));
      return ctl_[0]->rx().devices.size();
    });
    EXPECT_TRUE(Until([&] { return bar(from) == st.bar; }, 20000))
        << st.what << ":" << Locked([&] { return Records(kKfUnit, from); });
  }
}

// ---- the key transition module of ME1 ----------------------------------------------------------
// The real panel process (no fixture trees): the key transition module is
// unit 3 of line 0, so it is ME1's first set (block 157) with the factory
// codes, button b of the set holding code b.  Its wire places 1-16 carry
// the set's buttons 4-7, 12-15, 0-3, 8-11: place 9 is button 0 (code 0,
// key 1 CUT of the block's own ME), place 13 button 8 (code 8, key 1
// AUTO).  Key 1 is key code 0x20; its status items of ME1's main half:
//   key transition state      0A 00 06 01 9E 04 01 00 state
//   key function state        0A 00 06 01 96 00 01 20 state
//   key rate (element 32x3)   0A 00 08 01 98 00 01 60 00 r1 r2   (kind 0, BCD)
class E2eKeyTrans : public E2eTrans {
 protected:
  static constexpr int kKtUnit = 3, kKey1Cut = 9, kKey1Auto = 13;
  void SetUp() override {
    E2eTrans::SetUp();
    setenv("KESMUND_BIN", KESMUND_PANEL_BIN, 1);
  }
  // The last record of the module's LED button `number` from record
  // `from` on (mu_ held); lamp -1 when none.
  pnlsim::DeviceRec LastKtLed(int number, size_t from = 0) {
    pnlsim::DeviceRec last;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == kKtUnit && d[i].kind == kLed && d[i].number == number) last = d[i];
    return last;
  }
};

// CUT of key 1 on the key transition module, and CUT of slot 1 of the
// key fader module (unit 4; wire place 17 is slot 1's CUT, and the factory
// slot 1 is key 1 of P/P), each reach the switcher as the key's transition
// function command at rate 0; AUTO of key 1, while the switcher reports
// the key's function state 1 and rate 125 frames (BCD 01 25), as the same
// command at that rate.
TEST_F(E2eKeyTrans, CutAndAutoOfAKeyReachTheSwitcherAsItsFunctionCommand) {
  Start({}, true, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY112, pnlsim::KY113, 255, 255, 255});
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  const struct {
    const char* what;
    int unit, place;
    std::vector<uint8_t> command;
  } cuts[] = {
      {"key transition key 1 CUT", kKtUnit, kKey1Cut, {0x0A, 0x00, 0x07, 0x01, 0x96, 0x00, 0x01, 0x20, 0x00, 0x00}},
      {"key fader slot 1 CUT", 4, 17, {0x0A, 0x00, 0x07, 0x00, 0x96, 0x00, 0x01, 0x20, 0x00, 0x00}},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.what);
    Hold(c.unit, c.place, c.command);
  }
  // The AUTO lamp of key 1 is lit while the key's transition is idle and
  // goes out (factory panel glow: level 1) once the panel has the running
  // state (take mode off): the press comes after that.
  size_t from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  Report({0x0A, 0x00, 0x06, 0x01, 0x96, 0x00, 0x01, 0x20, 0x00});
  ASSERT_TRUE(Until([&] { return LastKtLed(kKey1Auto, from).lamp == 2; }, 20000))
      << Locked([&] { return Records(kKtUnit, from); });
  from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  Report({0x0A, 0x00, 0x08, 0x01, 0x98, 0x00, 0x01, 0x20, 0x00, 0x01, 0x25});
  Report({0x0A, 0x00, 0x06, 0x01, 0x96, 0x00, 0x01, 0x20, 0x01});
  ASSERT_TRUE(Until([&] { return LastKtLed(kKey1Auto, from).lamp == 1; }, 20000))
      << Locked([&] { return Records(kKtUnit, from); });
  const std::vector<uint8_t> autotrans = {0x0A, 0x00, 0x07, 0x01, 0x96, 0x00, 0x01, 0x20, 0x01, 0x25};
  Hold(kKtUnit, kKey1Auto, autotrans);
}

// The CUT lamp of key 1 follows the key as the switcher reports it: off
// while the key's transition state is 0, lit in colour 2 once it is 1,
// in the on-air colour 9 once the key's bus (bus 7) is on air too, and
// off again with the state back to 0.
TEST_F(E2eKeyTrans, TheKeysCutLampFollowsTheKeyOnAirTheSwitcherReports) {
  Start({}, true, kBoardsKeyTrans);
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  const struct {
    const char* what;
    std::vector<uint8_t> report;  // empty: the key's bus on air instead
    bool lit;
    int colour;
  } steps[] = {
      {"key 1 transition state 1", {0x0A, 0x00, 0x06, 0x01, 0x9E, 0x04, 0x01, 0x00, 0x01}, true, 2},
      {"key 1 bus on air", {}, true, 9},
      {"key 1 transition state 0", {0x0A, 0x00, 0x06, 0x01, 0x9E, 0x04, 0x01, 0x00, 0x00}, false, 0},
  };
  for (const auto& st : steps) {
    const size_t from = Locked([&] { return ctl_[0]->rx().devices.size(); });
    if (st.report.empty())
      Locked([&] { pk_->SetCrosspoint(1, 1, 7, 37, false, true); });
    else
      Report(st.report);
    EXPECT_TRUE(Until(
        [&] {
          const pnlsim::DeviceRec r = LastKtLed(kKey1Cut, from);
          return st.lit ? r.lamp == 2 && r.color == st.colour : r.lamp >= 0 && r.lamp < 2;
        },
        20000))
        << st.what << ":" << Locked([&] { return Records(kKtUnit, from); });
  }
}

// The keyframe fader lever function: the menu stand-in gives type button
// 12 of ME1's first bank (factory: no function; wire place 13 of the
// transition module) function 10.  Its first press hands the lever to
// ME1, the second takes it back: two lever commands of ME1 (9E 0A, kind
// 1 for an ME's main half), mode 1 and then mode 0, in that order.
TEST_F(E2eXpt, KfLeverButtonHandsTheLeverToItsMeAndTakesItBack) {
  constexpr int kTransUnit = 1, kKfButton = 13;
  StartReal();
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  // Item 0x9084 on the menu link: code 0x1084 with the write flag.
  SetupWrite(0x1084, {0x01, 0x00, 12, 0, 0, 0, 0x00, 0x00, 0x00, 0x0A}, {0x01, 0x00, 12, 0, 1, 0, 0x00, 0x00, 0x00, 0x0A});
  const std::vector<uint8_t> lever = {0x0A, 0x00, 0x08, 0x01, 0x9E, 0x0A, 0x01};
  std::vector<uint8_t> on = lever, off = lever;
  on.push_back(0x01);
  off.push_back(0x00);
  const size_t mark = Locked([&] { return AtSwitcher().size(); });
  Hold(kTransUnit, kKfButton, on);
  Hold(kTransUnit, kKfButton, off);
  // The modes of ME1's lever commands since the first press, in order.
  Locked([&] {
    std::vector<int> modes;
    for (size_t at : Find(AtSwitcher(), lever))
      if (at >= mark && at + lever.size() < AtSwitcher().size()) modes.push_back(AtSwitcher()[at + lever.size()]);
    EXPECT_EQ((std::vector<int>{1, 0}), modes);
  });
}

// The ten-key (unit 3 of line 0): the operator picks ME1 and types 1 and 2;
// the ten-key's display shows ME1 with the typed number, and the ME1 button
// turns green as the reference region.
TEST_F(E2e, TenKeyDigitsShowInTheTenKeyDisplay) {
  constexpr int kTenKeyUnit = 3;
  constexpr int kButton = 0, kCharDisp = 19;
  // Wire numbers (1-based places in the module's lists): the plain keys
  // ENTER, '.', 0..9; the LED keys with SNAPSHOT second and ME1 eleventh.
  constexpr int kDigit0 = 3, kSnapshotKey = 2, kMe1Key = 11;
  Start({}, true, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY110, 255, 255, 255, 255});
  auto key = [&](int kind, int number) {
    for (bool down : {true, false})
      KeyEdge("Tenkey ", kTenKeyUnit, kind, number, down, kind == kLed ? number : 60 + number);
  };
  auto shows = [&](const std::string& line) {
    for (const pnlsim::DeviceRec& d : ctl_[0]->rx().devices)
      if (d.unit == kTenKeyUnit && d.kind == kCharDisp)
        for (const auto& l : d.lines)
          if (l.text == line) return true;
    return false;
  };
  auto lines = [&] {
    std::string t;
    for (const pnlsim::DeviceRec& d : ctl_[0]->rx().devices)
      if (d.unit == kTenKeyUnit && d.kind == kCharDisp)
        for (const auto& l : d.lines) t += "[" + l.text + "]";
    return t;
  };
  auto lampOf = [&](int number) {
    const pnlsim::DeviceRec* r = ctl_[0]->Last(kTenKeyUnit, kLed, number);
    return r ? std::vector<int>{r->lamp, r->bright, r->color} : std::vector<int>{};
  };
  key(kLed, kSnapshotKey);
  ASSERT_TRUE(Until([&] { return !lampOf(kSnapshotKey).empty() && lampOf(kSnapshotKey)[0] != 0; }, kReactMs))
      << "the SNAPSHOT key never lit\n" << Describe();
  key(kLed, kMe1Key);
  key(kButton, kDigit0 + 1);
  key(kButton, kDigit0 + 2);
  // The region name, the number typed and E: register 12 is empty.
  EXPECT_TRUE(Until([&] { return shows(" ME1       12 E"); }, kReactMs))
      << "no register line for ME1 and 12: " << Locked(lines) << "\n" << Describe();
  EXPECT_TRUE(Until([&] {
    const std::vector<int> l = lampOf(kMe1Key);
    return l.size() == 3 && l[0] == 2 && l[2] == 4;  // On_High, green
  }, kReactMs)) << "the ME1 button is not green";
}

// The ten-key recalls a snapshot register at the switcher: unit 1 holds
// register 12 of ME1 (not 13); the panel learns it by its link-start walk.
// SNAPSHOT, ME1, 1, 2, ENTER send exactly one recall of ME1 register 12,
// which the switcher takes; the register line then reads ME1 and 12 with
// no status letter (filled) and RECALL is lit.  1, 3, ENTER (an empty
// register) and 0, ENTER (no such register) each send nothing and sound
// the error beep once: the beep is the sign that the keys arrived.
TEST_F(E2eXpt, TenKeyRecallsTheSnapshotRegisterAtTheSwitcherAndBeepsForAnEmptyOne) {
  status_stamps_ = true;  // the map waits count the panel's receive stamps
  constexpr int kTenKeyUnit = 3, kBuzzerUnit = 2;
  constexpr int kButton = 0, kCharDisp = 19, kBuzzer = 23;
  // Wire numbers (1-based places in the module's lists): the plain keys
  // ENTER, '.', 0..9; the LED keys with SNAPSHOT second, ME1 eleventh and
  // RECALL 34th; character display 0 second.
  constexpr int kEnter = 1, kDigit0 = 3, kSnapshotKey = 2, kMe1Key = 11, kRecallKey = 34, kRegLine = 2;
  StartReal({}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY110, 255, 255, 255, 255});
  ASSERT_NO_FATAL_FAILURE(FillMe1Register(12));
  Fields(4);
  auto key = [&](int kind, int number) {
    TenKeyTap(kTenKeyUnit, kind, number);
  };
  auto digit = [&](int d) { key(kButton, kDigit0 + d); };
  auto beeps = [&] {
    size_t n = 0;
    for (const pnlsim::DeviceRec& d : ctl_[0]->rx().devices) n += d.unit == kBuzzerUnit && d.kind == kBuzzer;
    return n;
  };
  // The register line (line 2 of display 0) as last sent.
  auto lastLine = [&] {
    const pnlsim::DeviceRec* r = ctl_[0]->Last(kTenKeyUnit, kCharDisp, kRegLine);
    return r && r->lines.size() >= 2 ? r->lines[1].text : std::string();
  };
  // It reads ME1, 12 and no letter.
  auto shows12 = [&] {
    const std::string l = lastLine(), head = " ME1       12";
    return l.compare(0, head.size(), head) == 0 && l.find_first_not_of(' ', head.size()) == std::string::npos;
  };
  auto lampOf = [&](int number) {
    const pnlsim::DeviceRec* r = ctl_[0]->Last(kTenKeyUnit, kLed, number);
    return r ? std::vector<int>{r->lamp, r->bright, r->color} : std::vector<int>{};
  };
  auto recalls = [&] { return SnapshotOps(SwrSnapshot::Op::Recall); };
  const std::vector<uint8_t> recall12 = {0x0A, 0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x0C};
  const std::vector<uint8_t> recall13 = {0x0A, 0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x0D};

  key(kLed, kSnapshotKey);
  ASSERT_TRUE(Until([&] { return !lampOf(kSnapshotKey).empty() && lampOf(kSnapshotKey)[0] != 0; }, 20000))
      << "the SNAPSHOT key never lit\n" << Describe();
  key(kLed, kMe1Key);
  // A loaded machine may starve the switcher stand-in until the panel
  // gives unit 1's link up: an ENTER taken while the link is down sends
  // its recall nowhere (and clears the number typed).  1, 2, ENTER are
  // then typed again once the link is back and a few fields have brought
  // no recall, and again after each beep (the new link's walk had not yet
  // brought the filled map back); never while the link stayed up, and a
  // beep on a link that stayed up fails.
  size_t new_link = 0;  // the first packet of the link's latest start, once it closed
  for (int attempt = 0;; ++attempt) {
    const int closes = Locked([&] { return UnitOneCloses(); });
    const size_t beeped = Locked(beeps);
    digit(1);
    digit(2);
    key(kButton, kEnter);
    ASSERT_TRUE(Until(
        [&] { return !recalls().empty() || UnitOneCloses() != closes || (new_link > 0 && beeps() > beeped); }, 30000))
        << "no recall reached the switcher on press " << attempt + 1 << " (register line [" << Locked(lastLine)
        << "], beeps " << Locked(beeps) - beeped << ")\n"
        << Describe();
    if (Locked([&] { return !recalls().empty(); })) break;
    ASSERT_LT(attempt, 5) << "unit 1's link kept closing\n" << Describe();
    if (Locked([&] { return UnitOneCloses(); }) != closes) {
      new_link = Locked([&] { return pk_->Packets().size(); });
      ASSERT_TRUE(Until([&] { return swr_->Connected(1, 1); }, 60000)) << "the link never came back\n" << Describe();
    }
    Fields(30);
    if (Locked([&] { return !recalls().empty(); })) break;
  }
  // After a new start, its walk goes on past the recall and may change
  // the register line and the lamps again: the checks below wait for it.
  if (new_link > 0) {
    ASSERT_TRUE(Me1MapsAnswered({0x80}, new_link)) << "the new link's walk never reached ME1\n" << Describe();
  }
  Fields(4);
  Locked([&] {
    EXPECT_EQ(1u, Count(recall12));
    const std::vector<SwrSnapshot::Event> r = recalls();
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(1, r[0].region);
    EXPECT_EQ(12, r[0].reg);
    EXPECT_TRUE(r[0].taken);
  });
  // RECALL lit: On_High, amber.
  auto recallLit = [&] {
    const std::vector<int> l = lampOf(kRecallKey);
    return l.size() == 3 && l[0] == 2 && l[2] == 2;
  };
  EXPECT_TRUE(Until([&] { return shows12() && recallLit(); }, 30000))
      << "no register line for ME1 and 12 with RECALL lit: [" << Locked(lastLine) << "], RECALL "
      << ::testing::PrintToString(Locked([&] { return lampOf(kRecallKey); })) << "\n"
      << Describe();

  // The passes after it send nothing more for the register line, RECALL,
  // ME1 and SNAPSHOT: each record goes out only when it changed.
  auto sent = [&] {
    std::vector<size_t> n(4, 0);
    for (const pnlsim::DeviceRec& d : ctl_[0]->rx().devices) {
      if (d.unit != kTenKeyUnit) continue;
      n[0] += d.kind == kCharDisp && d.number == kRegLine;
      n[1] += d.kind == kLed && d.number == kRecallKey;
      n[2] += d.kind == kLed && d.number == kMe1Key;
      n[3] += d.kind == kLed && d.number == kSnapshotKey;
    }
    return n;
  };
  const std::vector<size_t> settled = Locked(sent);
  Fields(8);
  EXPECT_EQ(settled, Locked(sent)) << "records sent again on passes that changed nothing\n" << Describe();

  // An empty register and register 0: nothing sent, one error beep each.
  const size_t before = Locked(beeps);
  digit(1);
  digit(3);
  EXPECT_TRUE(Until([&] { return lastLine() == " ME1       13 E"; }, 30000)) << "register 13 is not shown empty\n"
                                                                             << Describe();
  key(kButton, kEnter);
  ASSERT_TRUE(Until([&] { return beeps() >= before + 1; }, 30000)) << "no beep for the empty register\n" << Describe();
  digit(0);
  key(kButton, kEnter);
  ASSERT_TRUE(Until([&] { return beeps() >= before + 2; }, 30000)) << "no beep for register 0\n" << Describe();
  Fields(4);
  Locked([&] {
    EXPECT_EQ(before + 2, beeps());
    EXPECT_EQ(0u, Count(recall13));
    EXPECT_EQ(1u, recalls().size());
    EXPECT_EQ(1u, Count(recall12));
  });
}

// A frame memory clip jogged from the jog dial: with control mode 0x11
// (timeline command 47), a jog of 8 on clip channel 0 (command 48, twice
// at once) reaches switcher 1 as one clip motion command (packet id 10,
// speed 31 forward; the length and the speed most significant byte first
// on the wire): the same speed again sends nothing.  Once the jogs stop,
// the channel is stopped (mode 0) by the jog halt of the speed control.
TEST_F(E2e, FrameMemoryJogMovesTheClipOnceAndStopsItAfterTheLastJog) {
  Start({"KESMUND_E2E_SEND_FIELDS=1"});
  const std::vector<uint8_t> motion = {0x0A, 0x00, 0x09, 0x40, 0x83, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x1F};
  const std::vector<uint8_t> stop = {0x0A, 0x00, 0x09, 0x40, 0x83, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Mode, devices (16-bit), channels and pairs (32-bit), value (16-bit),
  // in the panel's own order.
  std::vector<uint8_t> jog(13, 0);
  const uint32_t channel0 = 1;
  const int16_t v = 8;
  jog[0] = 0x11;
  memcpy(jog.data() + 3, &channel0, 4);
  memcpy(jog.data() + 11, &v, 2);
  ASSERT_TRUE(testutil::PostTimelineCommand(key_base_, 1, 47, {0x11}));
  const char* const kJog = "timeline command 48";
  const size_t taken = PanelTakes(kJog);
  ASSERT_TRUE(testutil::PostTimelineCommand(key_base_, 1, 48, jog));
  ASSERT_TRUE(testutil::PostTimelineCommand(key_base_, 1, 48, jog));
  ASSERT_TRUE(Until([&] { return Count(stop) >= 1; }, 20000)) << Describe();
  Locked([&] {
    const std::vector<size_t> moved = Find(AtSwitcher(), motion), stopped = Find(AtSwitcher(), stop);
    ASSERT_EQ(1u, moved.size());
    ASSERT_EQ(1u, stopped.size());
    EXPECT_LT(moved[0], stopped[0]);
  });
  // The first jog's motion leaves at the timeline's next send pass.
  auto urgent = [](const std::vector<uint8_t>& packet) {
    return [packet](const PanelSend& s) { return s.target == 1 && s.bytes == packet; };
  };
  ExpectSentSoonAfterTaken("fm_jog_fields", kJog, taken, "urgent", urgent(motion));
  const std::vector<PanelSend> moves = PanelSends("urgent", urgent(motion)), stops = PanelSends("urgent", urgent(stop));
  if (!moves.empty() && !stops.empty()) RecordProperty("fm_halt_fields", int(stops[0].field - moves[0].field));
}

// The utility module (unit 3 of line 0, logical block 122) with its
// factory bank row: the RUN key (place 17, code 27) and the REWIND key
// (place 16, code 26) reach the timeline as the keyframe run (command 20,
// run mode 0: the timeline stood still) and rewind (command 27) of the
// ten-key's selected regions, in press order.
TEST_F(E2e, UtilityRunAndRewindKeysReachTheTimeline) {
  constexpr int kUtilUnit = 3, kRewindKey = 16, kRunKey = 17;
  Start({"KESMUND_E2E_TL_KF=1"}, true, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY107, 255, 255, 255, 255});
  auto tap = [&](int number) {
    Press(kUtilUnit, number, kSwitchState);
    Fields(2);
    Press(kUtilUnit, number, 0);
    Fields(2);
  };
  tap(kRunKey);
  ASSERT_TRUE(proc_->WaitLog(1, "E2E: timeline command 20 regions", 10000)) << "the RUN key posted no run";
  tap(kRewindKey);
  ASSERT_TRUE(proc_->WaitLog(1, "E2E: timeline command 27 regions", 10000)) << "the REWIND key posted no rewind";
  const std::string log = proc_->Log(1);
  EXPECT_LT(log.find("E2E: timeline command 20"), log.find("E2E: timeline command 27"));
  // One run for one press.
  EXPECT_EQ(log.find("E2E: timeline command 20"), log.rfind("E2E: timeline command 20"));
}

// The top menu module (unit 2, the menu panel): the page the menu reports
// lights that page's button, and a page button switches the menu.  With
// the factory assignment, button 18 (the nineteenth LED button) is the
// Router page and button 1 (the third) M/E-1.
TEST_F(E2eXpt, TopMenuLightsTheMenusPageAndAPageButtonSwitchesIt) {
  StartReal();
  constexpr int kMenuUnit = 2, kRouterLed = 19, kFrameMemoryLed = 7, kMe1Button = 3;
  auto lampOf = [&](int number) {
    const pnlsim::DeviceRec* r = ctl_[0]->Last(kMenuUnit, kLed, number);
    return r ? std::vector<int>{r->lamp, r->bright, r->color} : std::vector<int>{};
  };
  ASSERT_TRUE(menu_->SendPageSwitch("TopMenu#Router"));
  EXPECT_TRUE(Until([&] {
    const std::vector<int> l = lampOf(kRouterLed);
    return l.size() == 3 && l[0] == 2 && l[2] == 2;  // On_High, colour 2
  }, kReactMs)) << "the Router button is not lit\n" << Describe();
  Locked([&] {
    const std::vector<int> other = lampOf(kFrameMemoryLed);
    // Dim (level 0 or the panel glow's 1) in colour 1, or never sent.
    EXPECT_TRUE(other.empty() || (other[0] < 2 && other[2] == 1))
        << "another page's button is lit: " << other[0] << "," << other[1] << "," << other[2];
  });

  menu_->Pump(0);
  const size_t from = menu_->rx().records.size();
  for (bool down : {true, false}) PassEdge("MENU", kMenuUnit, kLed, kMe1Button, down, kMe1Button);
  const std::string page = "TopMenu#M/E-1";
  EXPECT_TRUE(menu_->WaitFor(
      [&](const menusim::MenuReceived& rx) {
        for (size_t i = from; i < rx.records.size(); ++i)
          if (rx.records[i].command == menusim::CMD_PAGE_SWITCH &&
              std::search(rx.records[i].data.begin(), rx.records[i].data.end(), page.begin(), page.end()) !=
                  rx.records[i].data.end())
            return true;
        return false;
      },
      20000))
      << "the menu was not switched to " << page << "\n" << Describe();
}

// The multi-function ten-key of a compact unit (KY116, unit 3): SNAPSHOT,
// bank 1 and number button 3 recall register 13 at the switcher, once in
// every region it holds, and button 3's lamp turns to the last-recalled
// colour.  On the unit the keypad's LED buttons are 13 to 32: SNAPSHOT 13, bank 1
// 22, number button 3 the 30th.
TEST_F(E2eXpt, MultiFunctionTenKeyRecallsRegisterThirteenFromBankOne) {
  status_stamps_ = true;  // the map waits count the panel's receive stamps
  constexpr int kMfUnit = 3, kSnapshotKey = 13, kBank1 = 22, kButton3 = 30;
  StartReal({}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY116, 255, 255, 255, 255});
  ASSERT_NO_FATAL_FAILURE(FillMe1Register(13));
  Fields(4);
  auto tap = [&](int number) {
    for (bool down : {true, false}) PassEdge("MF_Tenkey", kMfUnit, kLed, number, down, number);
  };
  auto recalls = [&] { return SnapshotOps(SwrSnapshot::Op::Recall); };
  tap(kSnapshotKey);
  tap(kBank1);
  tap(kButton3);
  ASSERT_TRUE(Until([&] { return !recalls().empty(); }, kReactMs)) << Describe();
  Fields(4);
  Locked([&] {
    const std::vector<SwrSnapshot::Event> r = recalls();
    std::string seen;
    for (const SwrSnapshot::Event& e : r) seen.append(" ") += std::to_string(e.region) + ":" + std::to_string(e.reg);
    // Every region the switcher holds recalls register 13, each once.
    std::set<int> regions;
    for (const SwrSnapshot::Event& e : r) {
      EXPECT_EQ(13, e.reg) << seen;
      EXPECT_TRUE(regions.insert(e.region).second) << "region " << e.region << " twice:" << seen;
    }
    EXPECT_EQ(1u, regions.count(1)) << "ME1 not recalled:" << seen;
  });
  EXPECT_TRUE(Until([&] {
    const pnlsim::DeviceRec* l = ctl_[0]->Last(kMfUnit, kLed, kButton3);
    return l && l->lamp == 2 && l->color == 9;
  }, kReactMs)) << "button 3 does not show the last recalled register\n" << Describe();
}

// A router snapshot stored and recalled on the multi-function ten-key,
// whose snapshot keys act on every region, the router region with them.
// The master of the DCU stand-in's router bus routes source 40 to
// destination 1 on level 1 (destination button 0 by the factory setup);
// the router setup lets source 40 through on the button's source table.
// STORE, then button 5 stores register 5: the router bank's register 5 is
// filled with source 40 at button 0, level 1 (bytes 10-11, least
// significant first), and the keys go back to recall.  The master then
// routes source 41 there; button 5 recalls register 5, which asks the
// master for {level bits 01, destination 1, source 40}.
TEST_F(E2eXpt, MultiFunctionTenKeyStoresAndRecallsTheRouterSnapshot) {
  constexpr int kMfUnit = 3, kSnapshotKey = 13, kStoreKey = 23, kButton5 = 27;
  StartReal({}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY116, 255, 255, 255, 255});
  Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
  RouterBusRig rig(port_offset_, key_base_, 5);
  dcusim::Dcu& dcu = rig.Dcu();
  dcusim::RouterBus& bus = rig.Bus();
  ASSERT_TRUE(rig.TakeStationId(*proc_, 5, 60000));
  ASSERT_TRUE(rig.BroadcastRoutes({{1, 40}}, dcusim::kTableChunks, 60000));
  // The panel's router-bus thread has taken everything from its receive
  // queue.
  auto drained = [&] { return rig.Drained(60000); };
  ASSERT_TRUE(drained()) << dcusim::Describe(bus);
  SetupWrite(0x103D, {0, 3, 0, 40});  // source table 0, position 2: source 40, not inhibited
  auto bank = [&](size_t at, size_t n) {
    std::ifstream f(dir_.path() + "/quen/system_setup/kes_mund1/ZazSetup1.bin", std::ios::binary);
    std::vector<uint8_t> b(n);
    f.seekg(static_cast<std::streamoff>(setup_layout::kRouterSnapOff + 136 + 4 * 2188 + at));
    if (!f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n))) return std::vector<uint8_t>{};
    return b;
  };
  ASSERT_EQ(std::vector<uint8_t>({0x00}), bank(0, 1)) << "register 5 starts empty";

  auto tap = [&](int number) {
    for (bool down : {true, false}) PassEdge("MF_Tenkey", kMfUnit, kLed, number, down, number);
  };
  tap(kSnapshotKey);
  tap(kStoreKey);
  tap(kButton5);
  ASSERT_TRUE(dcu.Wait([&] { return bank(0, 1) == std::vector<uint8_t>({0x01}); }, 30000)) << Describe();
  EXPECT_EQ(std::vector<uint8_t>({40, 0}), bank(10, 2));

  bus.Send(dcusim::BusXptResult({dcusim::XptEntry{0x01, 1, 41}}));
  ASSERT_TRUE(drained()) << dcusim::Describe(bus);
  // The store went back to recall; button 5 again, far enough from its
  // first tap not to be a double click (the panel's default is 30 fields).
  Fields(64);
  tap(kButton5);
  ASSERT_TRUE(dcu.Wait([&] { return rig.Asked(0x01, 1, 40); }, 30000)) << dcusim::Describe(bus) << [&] {
    std::string out;
    for (const std::string& l : testutil::Lines(proc_->Log()))
      if (l.find("unexpected process") == std::string::npos && l.find("not linked") == std::string::npos &&
          l.find("EndianConvert") == std::string::npos)
        out += l + "\n";
    return out.size() > 20000 ? out.substr(out.size() - 20000) : out;
  }();
}

// The router snapshot from the ten-key (unit 3 of line 0).  The setup's
// ten-key region assignment gives the region key at the ninth LED place
// (setup key 2) the router region (setup code 67) alone, and that key
// selects it.  The master of the DCU stand-in's router bus routes source
// 300 to destination 1 on level 1 (destination button 0 by the factory
// setup; sources above 128 are not inhibited there).  Wire numbers
// (1-based places in the module's lists): the plain keys ENTER, '.',
// 0..9; the LED keys with SNAPSHOT 2nd, UNDO 10th, store status 16th,
// STORE 28th and RECALL 34th.
class E2eRtrTenKey : public E2eXpt {
 protected:
  static constexpr int kTenKeyUnit = 3, kButton = 0, kEnter = 1, kDigit0 = 3, kCharDisp = 19;
  static constexpr int kSnapshotKey = 2, kRegionKey = 9, kUndoKey = 10, kStoreStatusKey = 16, kStoreKey = 28,
                       kRecallKey = 34;
  static constexpr int kWaitMs = 120000;

  void StartRtrTenKey() {
    StartReal({}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY110, 255, 255, 255, 255});
    Locked([&] { pk_ = std::make_unique<SwrPackets>(*swr_); });
    rig_ = std::make_unique<RouterBusRig>(port_offset_, key_base_, 5);
    ASSERT_TRUE(rig_->TakeStationId(*proc_, 5, kWaitMs));
    ASSERT_TRUE(rig_->BroadcastRoutes({{1, 300}}, dcusim::kTableChunks, kWaitMs));
    ASSERT_TRUE(rig_->Drained(kWaitMs)) << dcusim::Describe(rig_->Bus());
    // The module assign puts the router region (67) on a region key; its
    // echo (0x1089) only repeats the write, the ten-key's display naming
    // the router region below shows the panel took it.
    ASSERT_TRUE(menu_->SendGenMsg(10, 0x9089, true, {0, 1, 2, 0, 6, 1, 67, 255, 255, 255}));
    ASSERT_EQ(0, Flags(5)) << "register 5 starts empty";
    ASSERT_EQ(0, Flags(6)) << "register 6 starts empty";
    Key(kLed, kSnapshotKey);
    Key(kLed, kRegionKey);
    auto rtr_shown = [&] {
      for (const pnlsim::DeviceRec& d : ctl_[0]->rx().devices)
        if (d.unit == kTenKeyUnit && d.kind == kCharDisp)
          for (const auto& l : d.lines)
            if (l.text.rfind(" RTR", 0) == 0) return true;
      return false;
    };
    ASSERT_TRUE(Until(rtr_shown, kWaitMs)) << "the region key did not select the router region\n" << Describe();
  }
  // Register n's first 12 bytes in the router bank of the setup file:
  // flags, label, then button 0's level 1 source, least significant first.
  std::vector<uint8_t> Head(int n) const {
    std::ifstream f(dir_.path() + "/quen/system_setup/kes_mund1/ZazSetup1.bin", std::ios::binary);
    std::vector<uint8_t> b(12);
    f.seekg(static_cast<std::streamoff>(setup_layout::kRouterSnapOff + 136 + (n - 1) * 2188));
    if (!f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()))) return {};
    return b;
  }
  int Flags(int n) const {
    const std::vector<uint8_t> h = Head(n);
    return h.empty() ? -1 : h[0];
  }
  int Source(int n) const {
    const std::vector<uint8_t> h = Head(n);
    return h.empty() ? -1 : h[10] | h[11] << 8;
  }
  void Key(int kind, int number) {
    TenKeyTap(kTenKeyUnit, kind, number);
  }
  // A key pressed again soon after is a double click (the panel's default
  // is 30 fields), which pages the menu instead.
  void Again(int kind, int number) {
    Fields(64);
    Key(kind, number);
  }
  // STORE, n, ENTER; the register is filled with source 300.
  void Store(int n) {
    Again(kLed, kStoreKey);
    Key(kButton, kDigit0 + n);
    Again(kButton, kEnter);
    ASSERT_TRUE(rig_->Wait([&] { return Flags(n) == 1; }, kWaitMs)) << "STORE " << n << " filled nothing\n"
                                                                    << Describe();
    EXPECT_EQ(300, Source(n));
  }

  std::unique_ptr<RouterBusRig> rig_;
};

// STORE, 5, ENTER fills register 5; holding the store-status key, UNDO
// empties it again.
TEST_F(E2eRtrTenKey, StoreUndoEmptiesTheStoredRouterSnapshotAgain) {
  StartRtrTenKey();
  if (HasFatalFailure()) return;
  Store(5);
  if (HasFatalFailure()) return;
  PassEdge("Tenkey ", kTenKeyUnit, kLed, kStoreStatusKey, true, kStoreStatusKey);
  Key(kLed, kUndoKey);
  PassEdge("Tenkey ", kTenKeyUnit, kLed, kStoreStatusKey, false, kStoreStatusKey);
  EXPECT_TRUE(rig_->Wait([&] { return Flags(5) == 0; }, kWaitMs)) << "the store undo left register 5 filled\n"
                                                                   << Describe();
}

// Register 6 stored, the master then routes 301 there.  RECALL, 6, ENTER
// asks the master for {01, 1, 300}; UNDO asks it for {01, 1, 301}, what
// the recall replaced.
TEST_F(E2eRtrTenKey, RecallUndoRoutesBackWhatTheRouterSnapshotReplaced) {
  StartRtrTenKey();
  if (HasFatalFailure()) return;
  Store(6);
  if (HasFatalFailure()) return;
  dcusim::RouterBus& bus = rig_->Bus();
  bus.Send(dcusim::BusXptResult({dcusim::XptEntry{0x01, 1, 301}}));
  ASSERT_TRUE(rig_->Drained(kWaitMs)) << dcusim::Describe(bus);
  Again(kLed, kRecallKey);
  Again(kButton, kDigit0 + 6);
  Again(kButton, kEnter);
  ASSERT_TRUE(rig_->Wait([&] { return rig_->Asked(0x01, 1, 300); }, 30000)) << dcusim::Describe(bus) << Describe();
  EXPECT_FALSE(rig_->Asked(0x01, 1, 301)) << dcusim::Describe(bus);
  Again(kLed, kUndoKey);
  EXPECT_TRUE(rig_->Wait([&] { return rig_->Asked(0x01, 1, 301); }, 30000))
      << "the recall undo routed nothing back\n" << dcusim::Describe(bus) << Describe();
}

// The trackball module (unit 3, board ky108) in its start-up state: DME
// mode, the SIZE group on the source side, channel 1 the reference in
// LOCAL space, no axis key lit.  A trackball movement to the right
// reaches the switcher stand-in (which relays DME 1, host slot 3) as the
// DME parameter write of X with its value, followed by the read of that
// parameter; the movement's Y and Z, both 0, send nothing.
class E2eTb : public E2eXpt {
 protected:
  static constexpr int kTbUnit = 3;
  void StartTb() {
    StartReal({}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY108, 255, 255, 255, 255});
  }
  // A DME packet (packet id 8) to host slot 3 in its wire form.
  static std::vector<uint8_t> Dme(std::vector<uint8_t> host) {
    host.insert(host.begin(), 0x08);
    std::vector<uint8_t> wire(host.size() + kDuvConvSlack);
    EXPECT_EQ(1, EndianConvert(3, host.data(), wire.data(), uint16_t(host.size())));
    wire.resize(host.size());
    return wire;
  }
  // The write of group 2 (SIZE) on axis `axis` with `value`.
  static std::vector<uint8_t> SizeWrite(int axis, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return Dme({0x08, 0x01, 0xC1, 0x00, uint8_t(0x20 | axis << 2), uint8_t(bits), uint8_t(bits >> 8),
                uint8_t(bits >> 16), uint8_t(bits >> 24)});
  }
};

TEST_F(E2eTb, TrackballMoveInDmeModeReachesTheSwitcherAsTheDmeParameterWrite) {
  StartTb();
  // 7 counts become 10 after the trackball's scaling (x 1.5, truncated);
  // SIZE moves X by 0.004 a count, times 2^(normal sensitivity 0..2).
  const std::vector<uint8_t> read = Dme({0x04, 0x01, 0x40, 0x02, 0x00});
  const size_t reads_before = Locked([&] { return Count(read); });
  Locked([&] { EXPECT_TRUE(ctl_[0]->MoveTrackball(kTbUnit, 7, 0, 0)); });
  auto writes = [&] {
    size_t n = 0;
    for (int sens = 0; sens <= 2; ++sens) n += Count(SizeWrite(0, 10 * 0.004f * float(1 << sens)));
    return n;
  };
  ASSERT_TRUE(Until([&] { return writes() == 1 && Count(read) > reads_before; }, kReactMs)) << Describe();
  Fields(6);
  Locked([&] {
    EXPECT_EQ(1u, writes()) << "one write for one movement";
    // The read of X follows the write.  (The trackball display also reads
    // the knob sets of all three axes whenever it is drawn, so reads of X
    // and Y come at other times as well.)
    size_t write_at = SIZE_MAX;
    for (int sens = 0; sens <= 2; ++sens)
      for (size_t at : Find(AtSwitcher(), SizeWrite(0, 10 * 0.004f * float(1 << sens)))) write_at = at;
    const std::vector<size_t> r = Find(AtSwitcher(), read);
    EXPECT_TRUE(std::any_of(r.begin(), r.end(), [&](size_t at) { return at > write_at; }));
    // Nothing written for Y or Z.
    for (int axis : {1, 2})
      for (int sens = 0; sens <= 2; ++sens) EXPECT_EQ(0u, Count(SizeWrite(axis, 10 * 0.004f * float(1 << sens))));
  });
}

// Channel key 2 of the trackball (switch 9, key code 8) makes channel 2
// the reference; CLEAR WORK (switch 37, function 9 of group B) then
// reaches the switcher stand-in as DME 1's clear work of channel map 0x02
// followed by the 35 parameter reads, in table order, and nothing for the
// channel map 0x01 of the start-up reference.
TEST_F(E2eTb, ChannelKeyThenClearWorkReachesTheSwitcherAsClearAndReads) {
  StartTb();
  constexpr int kChannel2 = 9, kClearWork = 37;
  Press(kTbUnit, kChannel2, kSwitchState);
  Fields(3);
  Press(kTbUnit, kChannel2, 0);
  Fields(3);
  const std::vector<uint8_t> clear = Dme({0x08, 0x02, 0xF0, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00});
  Hold(kTbUnit, kClearWork, clear);
  const uint8_t codes[35] = {0x10, 0x14, 0x18, 0x20, 0x24, 0x28, 0x30, 0x34, 0x38, 0x40, 0x44, 0x48,
                             0x50, 0x54, 0x58, 0x60, 0x64, 0x68, 0x70, 0x74, 0x78, 0x80, 0x84, 0x88,
                             0x90, 0x94, 0x98, 0xA0, 0xA4, 0xA8, 0xB0, 0xB4, 0xB8, 0xC0, 0xC4};
  ASSERT_TRUE(Until([&] { return Count(Dme({0x04, 0x02, 0x40, 0x00, 0xC4})) == 1; }, kReactMs)) << Describe();
  Fields(4);
  Locked([&] {
    EXPECT_EQ(1u, Count(clear));
    const std::vector<size_t> at = Find(AtSwitcher(), clear);
    ASSERT_EQ(1u, at.size());
    size_t last = at[0];
    for (uint8_t code : codes) {
      const std::vector<size_t> r = Find(AtSwitcher(), Dme({0x04, 0x02, 0x40, 0x00, code}));
      ASSERT_EQ(1u, r.size()) << std::hex << int(code);
      EXPECT_GT(r[0], last) << "in table order: " << std::hex << int(code);
      last = r[0];
    }
    EXPECT_EQ(0u, Count(Dme({0x08, 0x01, 0xF0, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00})));
  });
}

// RESIZER mode with the ten-key (unit 4) beside the trackball: the
// resizer ME1 key (switch 1), resizer key 1 (channel key 1, switch 8) and
// the Z key (switch 35, LOC's Z axis: SIZE, command id 40, not aspect
// scaled) lend the ten-key to the resizer parameter; 2 5 ENTER typed on
// the ten-key reaches the switcher stand-in as the resizer write of 25.0
// to key 1 of ME1 in the key mask form, then its read.  The switcher
// reports key 1's resizer on.
TEST_F(E2eTb, TenKeyEntryInResizerModeReachesTheSwitcherAsTheResizerWrite) {
  constexpr int kTenKeyUnit = 4, kEnter = 1, kDigit0 = 3;
  constexpr int kRszMe1 = 1, kRszKey1 = 8, kZ = 35;
  StartReal({"KESMUND_E2E_STATUS_FIELDS=1"},
            {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY108, pnlsim::KY110, 255, 255, 255});
  // The panel has taken in the resizer-on report (its stamp in the
  // panel's log) before the keys look at it.
  const auto report = Holding({0x01, 0xE3, 0x00, 0x01, 0x00, 0x18, 0x00, 0x01});  // ME1, resizer 1: on
  const size_t decoded = MarkRoad2(report, -1).statuses;
  Locked([&] {
    pk_ = std::make_unique<SwrPackets>(*swr_);
    pk_->SetResizerItem(1, 1, 0x18, 0x00, 0, {1});
  });
  ASSERT_TRUE(UntilPanelFields([&] { return MarkRoad2(report, -1).statuses > decoded; }, kLogFields))
      << "the panel never took in the resizer-on report\n" << Describe();
  // Setup packets (packet id 10) to the switcher, by hand, in their wire
  // form: the byte count of what follows and the key mask swapped to most
  // significant byte first, and for value type 'H' (0x48) the float
  // reversed to most significant byte first as well.  ME 1, key mask
  // 0x0001 (key 1), command id 40 (0x28); 25.0 is 0x41C80000.
  const std::vector<uint8_t> write = {0x0A, 0x00, 0x0C, 0x01, 0xE4, 0x00, 0x01, 0x00,
                                      0x01, 0x48, 0x28, 0x41, 0xC8, 0x00, 0x00};
  const std::vector<uint8_t> read = {0x0A, 0x00, 0x08, 0x01, 0x64, 0x00, 0x01, 0x00, 0x01, 0x48, 0x28};
  // Any resizer write of ME1 in the key mask form with a float value.
  const std::vector<uint8_t> any_write = {0x0A, 0x00, 0x0C, 0x01, 0xE4};
  for (int sw : {kRszMe1, kRszKey1, kZ})
    for (bool down : {true, false}) PassEdge("", kTbUnit, kLed, sw, down, sw);
  auto key = [&](int number) {
    for (bool down : {true, false}) PassEdge("Tenkey ", kTenKeyUnit, 0, number, down, 60 + number);
  };
  key(kDigit0 + 2);
  key(kDigit0 + 5);
  key(kEnter);
  // The resizer frames of ME1 the switcher received, for a failure's message.
  auto resizer_frames = [&] {
    return Locked([&] {
      std::string out;
      for (uint8_t command : {0xE4, 0x64})
        for (size_t at : Find(AtSwitcher(), {0x0A, 0x00}))
          if (at + 11 <= AtSwitcher().size() && AtSwitcher()[at + 3] == 0x01 && AtSwitcher()[at + 4] == command) {
            char b[4];
            for (size_t i = at; i < std::min(at + 15, AtSwitcher().size()); ++i) {
              snprintf(b, sizeof b, "%02x ", AtSwitcher()[i]);
              out += b;
            }
            out += "\n";
          }
      return out;
    });
  };
  ASSERT_TRUE(Until([&] { return Count(write) == 1 && Count(read) >= 1; }, 30000))
      << "no resizer write of 25.0 for ME1 key 1; resizer frames:\n" << resizer_frames() << Describe();
  Locked([&] {
    const std::vector<size_t> w = Find(AtSwitcher(), write), r = Find(AtSwitcher(), read);
    ASSERT_EQ(1u, w.size());
    // The digits sent nothing: the write of ENTER is the only one.
    EXPECT_EQ(1u, Count(any_write)) << "a resizer write before ENTER";
    EXPECT_TRUE(std::any_of(r.begin(), r.end(), [&](size_t at) { return at > w[0]; })) << "the read after the write";
  });
}

// SHIFT of the trackball (switch 36, function 8 of group B) held in DME
// mode selects the DME SHIFT_ON page, whose tally lights the SHIFT lamp
// amber; its release goes back to SHIFT_OFF, whose tally puts the lamp
// back at the off level.
TEST_F(E2eTb, DmeShiftHeldLightsTheShiftLampAmberAndItsReleasePutsItOut) {
  StartTb();
  constexpr int kShift = 36, kAmber = 2, kWhite = 1;
  static constexpr const char* kTbLog = "TB          ,";
  // The last record of the SHIFT lamp from record `from` on (mu_ held).
  auto shift = [&](size_t from) {
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = d.size(); i-- > from;)
      if (d[i].unit == kTbUnit && d[i].kind == kLed && d[i].number == kShift) return d[i];
    return pnlsim::DeviceRec{};
  };
  auto amber = [&](size_t from) {
    const pnlsim::DeviceRec r = shift(from);
    return r.lamp == 2 && r.color == kAmber;
  };
  auto records = [&](size_t from) {  // mu_ held
    std::string s;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == kTbUnit && d[i].kind == kLed && d[i].number == kShift)
        s += "lamp " + std::to_string(d[i].lamp) + " colour " + std::to_string(d[i].color) + "\n";
    return "SHIFT lamp records:\n" + s;
  };
  const size_t from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  PassEdge(kTbLog, kTbUnit, kLed, kShift, true, kShift);
  ASSERT_TRUE(Until([&] { return amber(from); }, kReactMs)) << Locked([&] { return records(from); }) << Describe();
  Fields(6);
  EXPECT_TRUE(Locked([&] { return amber(from); })) << "SHIFT went out while held\n" << Locked([&] { return records(from); });
  const size_t held = Locked([&] { return ctl_[0]->rx().devices.size(); });
  PassEdge(kTbLog, kTbUnit, kLed, kShift, false, kShift);
  EXPECT_TRUE(Until([&] {
    const pnlsim::DeviceRec r = shift(held);
    return r.lamp >= 0 && r.lamp != 2 && r.color == kWhite;
  }, kReactMs)) << "SHIFT not back at the off level after its release\n" << Locked([&] { return records(held); });
}

// STOP of the transition module stops the device the trackball selected:
// the menu stand-in gives type button 12 of ME1's first bank (wire place
// 13 of the transition module, unit 1) function 32, STOP.  On the
// trackball (unit 3) the DEV key (switch 14, key code 13) turns to device
// control and channel key 1 (switch 8, code 7: device 1, bit 0) makes
// device 1 the reference.  STOP then reaches the timeline as its device
// stop (command 37) of devices 0x0001, no clip channel and no pair.
TEST_F(E2eTb, TransitionModuleStopStopsTheDeviceTheTrackballSelected) {
  constexpr int kTransUnit = 1, kStopButton = 13, kDevKey = 14, kChannel1 = 8;
  StartReal({"KESMUND_E2E_TL_KF=1"}, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY108, 255, 255, 255, 255});
  SetupWrite(0x1084, {0x01, 0x00, 12, 0, 0, 0, 0x00, 0x00, 0x00, 0x20}, {0x01, 0x00, 12, 0, 1, 0, 0x00, 0x00, 0x00, 0x20});
  const std::string stop = "E2E: timeline command 37 devices 0001 clips 00000000 pairs 00000000";
  const std::string any_stop = "E2E: timeline command 37 ";
  // The trackball in the input event log: its block name padded to 12.
  static constexpr const char* kTbLog = "TB          ,";
  for (int key : {kDevKey, kChannel1})
    for (bool down : {true, false}) PassEdge(kTbLog, kTbUnit, kLed, key, down, key);
  EXPECT_EQ(std::string::npos, proc_->Log(1).find(any_stop)) << "a stop before STOP was pressed";
  for (bool down : {true, false}) PassEdge("> Trans,", kTransUnit, kLed, kStopButton, down, kStopButton);
  ASSERT_TRUE(proc_->WaitLog(1, stop, 20000)) << "STOP did not stop device 1:\n" << [&] {
    std::string out;
    for (const std::string& l : testutil::Lines(proc_->Log(1)))
      if (l.find("E2E: timeline") != std::string::npos || l.find(kTbLog) != std::string::npos ||
          l.find("> Trans,") != std::string::npos)
        out += l + "\n";
    return out;
  }();
  // One stop for one press.
  const std::string log = proc_->Log(1);
  EXPECT_EQ(log.find(any_stop), log.rfind(any_stop));
}

// The trackball's display line in the DME mode (character display 1 of
// the module, one line of 77 positions, cells split by '|' at 25 and 51):
// the reference channel's legend from position 0 ("DME1" after start-up,
// "DME2" once channel key 2, switch 9, made channel 2 the reference), the
// space and side from 26 ("LOCAL SRC") and the parameter legend from 52
// ("LOC SIZE", "LOC XYZ" once LOCATION, switch 33, group-B function 6, is
// pressed).  The axis values are not looked at.  The line is posted again:
//   - to a controller that connects again on the line and asks for the
//     line's records (the same boards, so no rebuild);
//   - after a setup change that re-binds the panel's devices (ME 1's
//     enable), which resets the display record, without any request.
TEST_F(E2eTb, DisplayLineFollowsTheKeysAndIsPostedAgainAfterAReconnect) {
  StartTb();
  constexpr int kChannel2 = 9, kLocation = 33;
  const std::vector<uint8_t> boards = {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY108,
                                       255,           255,           255,           255};
  // Display records of the module from record `from` on (mu_ held).
  auto lines = [&](size_t from) {
    std::vector<std::string> out;
    const auto& d = ctl_[0]->rx().devices;
    for (size_t i = from; i < d.size(); ++i)
      if (d[i].unit == kTbUnit && d[i].kind == 19 && d[i].number == 1 && d[i].lines.size() == 1)
        out.push_back(d[i].lines[0].text);
    return out;
  };
  // `line` holds the three legends at their places.
  auto cells = [](const std::string& line, const std::string& l1, const std::string& l2, const std::string& l3) {
    return line.size() == 77 && line.compare(0, l1.size(), l1) == 0 && line[25] == '|' &&
           line.compare(26, l2.size(), l2) == 0 && line[51] == '|' && line.compare(52, l3.size(), l3) == 0;
  };
  auto last_is = [&](size_t from, const char* l1, const char* l3) {
    const std::vector<std::string> l = lines(from);
    return !l.empty() && cells(l.back(), l1, "LOCAL SRC", l3);
  };
  auto all = [&](size_t from) {  // mu_ held
    std::string s;
    for (const std::string& l : lines(from)) s += "'" + l + "'\n";
    return s;
  };
  ASSERT_TRUE(Until([&] { return last_is(0, "DME1", "LOC SIZE"); }, kReactMs)) << Locked([&] { return all(0); });
  for (int key : {kChannel2, kLocation})
    for (bool down : {true, false}) PassEdge("TB          ,", kTbUnit, kLed, key, down, key);
  EXPECT_TRUE(Until([&] { return last_is(0, "DME2", "LOC XYZ"); }, kReactMs)) << Locked([&] { return all(0); });

  // The controller of line 0 goes and connects again.
  Locked([&] { ctl_[0]->Close(); });
  std::unique_ptr<Controller> again = Connect(0);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->SendConfig(boards));
  ASSERT_TRUE(again->SendDataRequest({0}));
  Locked([&] { ctl_[0] = std::move(again); });
  EXPECT_TRUE(Until([&] { return last_is(0, "DME2", "LOC XYZ"); }, kReactMs)) << Locked([&] { return all(0); });

  // The devices are bound again: the record is reset, and the next pass
  // sends the line again.
  const size_t from = Locked([&] { return ctl_[0]->rx().devices.size(); });
  SetupWrite(0x1011, {1, 0});
  EXPECT_TRUE(Until([&] { return last_is(from, "DME2", "LOC XYZ"); }, kReactMs)) << Locked([&] { return all(from); });
  SetupWrite(0x1011, {1, 1});
}

// ---- the switcher keyframe engine mirror ----------------------------------------------
// The timeline's mirror of switcher unit 1's keyframe engine against the
// stand-in's engine model (SwrKfp), which takes every keyframe packet from
// the link's first byte on.  The panel sees ME1 and ME2 of unit 1 active
// and writable (fixture) and carries the ten-key (unit 3 of line 0).
// Fields are the panel's, as the stand-in numbers the packets.
class E2eKf : public E2eXpt {
 protected:
  using Kind = SwrKfp::Kind;
  using Event = SwrKfp::Event;
  static constexpr SwrKfp::Engine kSwr = SwrKfp::Engine::Switcher;
  static constexpr int kMe1 = 1;           // the engine's region index of ME1
  static constexpr uint16_t kMe1Me2 = 0x0006;  // bitmap A
  static constexpr int kTenKeyUnit = 3;

  void SetUp() override {
    E2eXpt::SetUp();
    packets_from_start_ = true;
  }
  void StartKf(const std::vector<std::string>& env = {}) {
    std::vector<std::string> e = {"KESMUND_E2E_ZVK_ACTIVE=0006:0000"};
    e.insert(e.end(), env.begin(), env.end());
    StartReal(e, {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY110, 255, 255, 255, 255});
  }
  // Unit 1's switcher engine packets of one kind and id (mu_ held).
  std::vector<Event> Kf(Kind k, uint8_t cmd2) const { return pk_->Kfp().EventsOf(1, kSwr, k, cmd2); }
  // The first sensing cycle is through: its 99 attribute reads have gone
  // and the time poll, which starts after it, has asked once.
  void FirstCycle() {
    ASSERT_TRUE(UntilWhileMoving([&] { return Kf(Kind::Read, 0xCB).size() >= 99 && !Kf(Kind::Read, 0x08).empty(); },
                                 10000))
        << "the first sensing cycle never ended\n"
        << Describe();
  }
  // The panel's latest field the stand-in has seen (mu_ held).
  uint32_t PanelField() const {
    const std::vector<Event> ev = pk_->Kfp().Events(1);
    return ev.empty() ? 0 : ev.back().panel_field;
  }
  // Turns the menu's timeline display on for display id `id` (ME1: 1).
  void ReportOn(uint8_t id) { ASSERT_TRUE(menu_->SendRecord(menusim::CMD_TIMELINE, {0x82, 0x01, id, 0x01, 0x00})); }
  // The menu shows `reg` as ME1's current register: a keyframe information
  // record (11, display id, 16-bit register, ...) names it.
  bool MenuShowsCurrentRegister(int reg) {
    return menu_->WaitFor(
        [&](const menusim::MenuReceived& rx) {
          for (const menusim::Record& r : rx.records)
            if (r.command == menusim::CMD_TIMELINE && r.data.size() >= 4 && r.data[0] == 0x11 && r.data[1] == 1 &&
                (r.data[2] << 8 | r.data[3]) == reg)
              return true;
          return false;
        },
        20000);
  }
  // A ten-key key: pressed, then released.
  void TenKey(int kind, int number) {
    TenKeyTap(kTenKeyUnit, kind, number);
  }
};

// Unit 1's link comes up with ME1 and ME2 active: in one pass the seven
// set-up writes (edit region, edit mode 1, auto edit off, status region,
// an empty reference region, and the run and edit regions of the ten-key's
// empty selection), from the next field on the 14 reads of the first
// cycle, then the 99 attribute reads, all for ME1 and ME2; only then does
// the time poll start.  No panel field hands over more than 512 counted
// bytes.
TEST_F(E2eKf, LinkStartSetsUpReadsEverythingThenEveryLabelWithinTheFieldBudget) {
  StartKf();
  FirstCycle();
  Locked([&] {
    // From the set-up of the last region change before the time poll (the
    // writable regions may come a field after the active ones, and each
    // change starts the cycle again).
    std::vector<Event> ev;
    for (const Event& e : pk_->Kfp().Events(1))
      if (e.engine == kSwr) ev.push_back(e);
    size_t from = 0;
    for (size_t i = 1; i < ev.size() && !(ev[i].kind == Kind::Read && ev[i].cmd2 == 0x08); ++i)
      if (ev[i].kind == Kind::Write && ev[i].cmd2 == 0x40) from = i - 1;
    RecordProperty("kf_set_ups", int(from > 0) + 1);
    ev.erase(ev.begin(), ev.begin() + long(from));
    // Up to the time poll each read of the cycle goes once; a read whose
    // answer a busy link start brought back after the panel's retry wait
    // is sent again, and only its first send is in the order below.
    std::vector<Event> first_sends;
    std::set<std::tuple<int, int, int, int>> read;
    bool polled = false;
    for (const Event& e : ev) {
      if (e.kind == Kind::Read) {
        polled = polled || e.cmd2 == 0x08;
        if (!read.insert({e.cmd2, e.reg, e.a, e.b}).second && !polled) continue;
      }
      first_sends.push_back(e);
    }
    RecordProperty("kf_reads_sent_again", int(ev.size() - first_sends.size()));
    ev = first_sends;
    ASSERT_GE(ev.size(), 7u + 14u + 99u + 2u);
    struct Want {
      uint8_t cmd2;
      uint16_t a;
      int value;
    };
    const Want setup[] = {{0xB6, kMe1Me2, -1}, {0x40, 0, 1}, {0x44, 0, 0},    {0xB8, kMe1Me2, -1},
                          {0xB7, 0, -1},       {0xB5, 0, -1}, {0xB6, 0, -1}};
    for (size_t i = 0; i < 7; ++i) {
      SCOPED_TRACE("set-up write " + std::to_string(i));
      EXPECT_EQ(Kind::Write, ev[i].kind);
      EXPECT_EQ(setup[i].cmd2, ev[i].cmd2);
      EXPECT_EQ(setup[i].a, ev[i].a);
      EXPECT_EQ(0, ev[i].b);
      if (setup[i].value >= 0) {
        EXPECT_EQ(setup[i].value, ev[i].value);
      }
    }
    // One pass queues them; the link, busy with the other link-start
    // traffic, may spread them over its fields.
    RecordProperty("kf_set_up_fields", int(ev[6].panel_field - ev[0].panel_field + 1));
    const uint8_t reads[14] = {0x09, 0x03, 0x0A, 0x0B, 0x10, 0x11, 0x12, 0x1D, 0xCA, 0xCE, 0x02, 0x04, 0x0D, 0xBE};
    for (size_t i = 0; i < 14; ++i) {
      const Event& e = ev[7 + i];
      SCOPED_TRACE("read " + std::to_string(i));
      EXPECT_EQ(Kind::Read, e.kind);
      EXPECT_EQ(reads[i], e.cmd2);
      EXPECT_TRUE(e.answered);
      if (e.cmd2 == 0xCA || e.cmd2 == 0xCE) {
        EXPECT_EQ(kMe1Me2, e.a);
      }
    }
    // The reads are queued in the field after the set-up.
    EXPECT_GE(ev[7].panel_field, ev[6].panel_field);
    RecordProperty("kf_first_read_fields_after_setup", int(ev[7].panel_field - ev[0].panel_field));
    for (int n = 1; n <= 99; ++n) {
      const Event& e = ev[size_t(20 + n)];
      SCOPED_TRACE("attribute read " + std::to_string(n));
      EXPECT_EQ(Kind::Read, e.kind);
      EXPECT_EQ(0xCB, e.cmd2);
      EXPECT_EQ(n, e.reg);
      EXPECT_EQ(kMe1Me2, e.a);
      EXPECT_EQ(0, e.b);
      EXPECT_TRUE(e.answered);
    }
    // Then the time poll: the status region of the time read, the read.
    EXPECT_EQ(0xB8, ev[120].cmd2);
    EXPECT_EQ(Kind::Read, ev[121].kind);
    EXPECT_EQ(0x08, ev[121].cmd2);
    for (const Event& e : ev) EXPECT_EQ("", e.anomaly);
    // At most 512 counted bytes a field.  The link frames the panel's
    // passes by its own field clock and its own room: a panel that falls
    // behind runs passes back to back, and a busy link carries one pass's
    // packets over several fields or several passes' in one (panel_field
    // counts the panel's frames, the field it sent them in).  Reads stay
    // counted until answered, and no read can be answered before it has
    // reached the switcher, so the first sends of one frame were all
    // awaiting their answer together and hold to the budget whatever the
    // timing.  A read of the set-up sent again (up to the time poll, each
    // read of a region set goes once) is left out: its first copy's late
    // answer frees its room while the copy is on the way.  The most of
    // reads and writes is recorded.
    std::map<uint32_t, size_t> read_cost;
    std::map<uint32_t, std::string> reads_of;
    std::set<std::tuple<int, int, int, int>> sent;
    bool polling = false;
    for (const Event& e : pk_->Kfp().Events(1)) {
      if (e.engine != kSwr || e.kind != Kind::Read || e.urgent) continue;
      polling = polling || e.cmd2 == 0x08;
      if (!sent.insert({e.cmd2, e.reg, e.a, e.b}).second && !polling) continue;
      read_cost[e.panel_field] += SwrKfp_Cost(e.bytes.data(), e.bytes.size());
      reads_of[e.panel_field] += " " + std::to_string(e.cmd2) + "/" + std::to_string(e.reg);
    }
    for (const auto& [field, cost] : read_cost)
      EXPECT_LE(cost, 512u) << "panel field " << field << ":" << reads_of[field];
    size_t most = 0;
    for (const auto& [field, cost] : pk_->Kfp().CostPerPanelField(1, kSwr)) most = std::max(most, cost);
    RecordProperty("kf_most_counted_bytes_in_a_field", int(most));
  });
}

// A new current register of ME1 at the switcher reaches the menu's
// keyframe information display of ME1.  The menu then copies ME1's
// registers 5 to 6 onto register 20 of ME1, contents and label (timeline
// message 160: display id, first, last, destination id and register, copy
// flags): the switcher takes it as one register copy (C2) of ME1 from
// register 5, its destination register and flags at the packet's end.
TEST_F(E2eKf, ARegisterChangeAtTheSwitcherShowsInTheMenuAndAMenuRegisterCopyReachesIt) {
  StartKf();
  ReportOn(1);
  FirstCycle();
  Locked([&] { pk_->Kfp().SetCurrentRegister(1, kSwr, kMe1, 7); });
  EXPECT_TRUE(MenuShowsCurrentRegister(7)) << Describe();
  Locked([&] {
    const std::vector<Event> reads = Kf(Kind::Read, 0x09);
    ASSERT_GE(reads.size(), 2u) << "the trigger asked for the current register again";
    EXPECT_TRUE(reads.back().answered);
    EXPECT_TRUE(Kf(Kind::Write, 0xC2).empty()) << "a register copy before the menu asked";
  });
  ASSERT_TRUE(menu_->SendRecord(menusim::CMD_TIMELINE, {0xA0, 1, 0, 5, 0, 6, 1, 0, 20, 0x03}));
  ASSERT_TRUE(Until([&] { return !Kf(Kind::Write, 0xC2).empty(); }, 20000)) << "no register copy\n" << Describe();
  Fields(4);
  Locked([&] {
    const std::vector<Event> copy = Kf(Kind::Write, 0xC2);
    ASSERT_EQ(1u, copy.size());
    EXPECT_EQ(5, copy[0].reg);
    EXPECT_EQ(kMe1Me2 & 0x0002, copy[0].a) << "ME1 alone";
    EXPECT_EQ("", copy[0].anomaly);
    ASSERT_GE(copy[0].bytes.size(), 3u);
    EXPECT_EQ((std::vector<uint8_t>{0, 20, 0x03}), std::vector<uint8_t>(copy[0].bytes.end() - 3, copy[0].bytes.end()));
  });
}

// The ten-key recalls effect register 5 of ME1 (EFFECT, the ME1 region key,
// 5, ENTER): the recall mode and the auto-save set-up reach the switcher
// before the recall of register 5, all urgent.  The timeline sends the
// recall at least a field after the other two (counted field by field in
// Zvk.RecallThroughTheRoutingsAutoExecution), but the link shows only its
// frames: it cuts one at sub-tick 7 of each field, a timeline pass that
// starts late in its field misses that field's cut, and a late field clock
// skips a cut when the next field comes first.  On a loaded machine the
// two fields' packets then leave in one frame, in the order they were sent.
TEST_F(E2eKf, TenKeyEffectRecallSendsRecallModeAndAutoSaveBeforeTheRecall) {
  constexpr int kButton = 0, kEnter = 1, kDigit0 = 3;
  constexpr int kEffect = 1, kMe1Key = 11;  // LED keys 0x103 and 0x111
  StartKf();
  Locked([&] {
    SwrKfp::Register r;
    r.exist = true;
    r.label = "FIVE";
    pk_->Kfp().SetRegister(1, kSwr, kMe1, 5, r);
  });
  FirstCycle();
  TenKey(kLed, kEffect);
  TenKey(kLed, kMe1Key);
  TenKey(kButton, kDigit0 + 5);
  Locked([&] { EXPECT_TRUE(Kf(Kind::Write, 0xD0).empty()) << "a recall before ENTER"; });
  TenKey(kButton, kEnter);
  ASSERT_TRUE(Until([&] { return !Kf(Kind::Write, 0xD0).empty(); }, 20000)) << "no recall\n" << Describe();
  Fields(4);
  Locked([&] {
    const std::vector<Event> recall = Kf(Kind::Write, 0xD0), mode = Kf(Kind::Write, 0x01),
                             save = Kf(Kind::Setup, 0x50);
    ASSERT_EQ(1u, recall.size());
    ASSERT_EQ(1u, mode.size());
    ASSERT_EQ(1u, save.size());
    EXPECT_EQ(5, recall[0].reg);
    EXPECT_EQ((std::vector<std::array<int, 3>>{{kMe1Me2 & 0x0002, 0, 5}}), recall[0].entries);
    EXPECT_LE(mode[0].value & 0x0F, 2) << "a recall kind (the ten-key's setup gives it)";
    const std::vector<Event> all = pk_->Kfp().Events(1);
    auto arrived = [&](Kind k, uint8_t cmd2) {
      return std::find_if(all.begin(), all.end(),
                          [&](const Event& e) { return e.engine == kSwr && e.kind == k && e.cmd2 == cmd2; }) -
             all.begin();
    };
    for (const Event* e : {&mode[0], &save[0]}) {
      EXPECT_LT(arrived(e->kind, e->cmd2), arrived(Kind::Write, 0xD0)) << "cmd2 " << int(e->cmd2);
      EXPECT_LE(e->panel_field, recall[0].panel_field) << "cmd2 " << int(e->cmd2);
      EXPECT_TRUE(e->urgent);
    }
    EXPECT_TRUE(recall[0].urgent);
    RecordProperty("kf_recall_fields_after_mode", int(recall[0].panel_field - mode[0].panel_field));
    EXPECT_EQ("", recall[0].anomaly);
  });
}

// Unit 1 leaves the current register read unanswered four times: the
// panel sends it again three times, about a second (62 fields) apart, then
// gives it up; the sensing carries on, and the next change of the current
// register reaches the menu.
TEST_F(E2eKf, ADroppedReadIsSentThreeTimesMoreThenGivenUpAndTheSensingCarriesOn) {
  StartKf({"KESMUND_E2E_SEND_FIELDS=1"});
  ReportOn(1);
  FirstCycle();
  // The panel's own record of its current register reads to unit 1, in
  // the order it handed them over (a switcher engine read: protocol 1,
  // a one-byte count, A2, a read's cmd1, 09).
  auto handed_over = [&] {
    return PanelSends("keyframe", [](const PanelSend& s) {
      return s.target == 1 && s.bytes.size() >= 5 && s.bytes[0] == 1 && !(s.bytes[1] & 0x80) && s.bytes[2] == 0xA2 &&
             !(s.bytes[3] & 0x80) && s.bytes[4] == 0x09;
    });
  };
  // The link start's reads of it are over before the drops are armed:
  // every copy the panel handed over has reached the stand-in, its answer
  // has gone out, and no copy followed within two retry periods.  A busy
  // link start can answer late enough for the panel to send the read
  // again, and a copy arriving after the drops are armed would take one.
  for (size_t copies = 0;;) {
    copies = handed_over().size();
    ASSERT_TRUE(UntilWhileMoving(
        [&] {
          const std::vector<Event> r = Kf(Kind::Read, 0x09);
          return r.size() >= copies && std::all_of(r.begin(), r.end(), [](const Event& e) { return e.answered; });
        },
        10000))
        << Describe();
    Locked([&] { MarkQueuedAnswers(); });
    ASSERT_TRUE(UntilWhileMoving([&] { return answer_sent_ticks_ >= 0; }, 10000)) << Describe();
    const uint32_t from = Locked([&] { return PanelField(); });
    ASSERT_TRUE(UntilWhileMoving([&] { return PanelField() >= from + 124; }, 10000)) << Describe();
    if (handed_over().size() == copies && Locked([&] { return Kf(Kind::Read, 0x09).size(); }) == copies) break;
  }
  // A loaded machine can starve the stand-in until the panel gives the
  // link up (60 fields without a byte from it): the reads of it on the
  // link that comes back are its link start's, and the retries are
  // looked at up to the reads taken before the link closed (the rig's
  // turn that sees the closing notes their number).
  auto link_closes = [&] {
    const SwrSim::Link* l = swr_->Get(1, 1);
    return l ? l->own_closes + l->acc_closes : 0;
  };
  int closes = 0;
  size_t reads_before_close = SIZE_MAX;
  Locked([&] {
    closes = link_closes();
    pk_->Kfp().DropAnswers(1, kSwr, 0x09, 4);
    pk_->Kfp().SetCurrentRegister(1, kSwr, kMe1, 7);
  });
  ServedWhileInScope closing(*this, [&] {
    if (reads_before_close == SIZE_MAX && link_closes() != closes) reads_before_close = Kf(Kind::Read, 0x09).size();
  });
  auto dropped = [&] {
    std::vector<Event> out;
    for (const Event& e : Kf(Kind::Read, 0x09))
      if (e.dropped) out.push_back(e);
    return out;
  };
  ASSERT_TRUE(UntilWhileMoving([&] { return dropped().size() >= 4; }, 10000)) << Describe();
  // Two retry periods on (in the panel's frames, which are never more
  // than its fields), nothing more has asked for it.
  const uint32_t last = Locked([&] { return dropped().back().panel_field; });
  ASSERT_TRUE(UntilWhileMoving([&] { return PanelField() >= last + 124; }, 10000)) << Describe();
  std::vector<size_t> at;  // the dropped reads' places among the reads of it
  Locked([&] {
    const std::vector<Event> all = Kf(Kind::Read, 0x09);
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].dropped) at.push_back(i);
    ASSERT_EQ(4u, at.size());
    // From the first dropped read to two retry periods after the last, no
    // other read of it went out.
    std::string listed;  // for a failure: panel field, d dropped, a answered
    for (const Event& e : all)
      listed.append(" ") += std::to_string(e.panel_field) + (e.dropped ? "d" : e.answered ? "a" : "-");
    RecordProperty("kf_link_closed", int(reads_before_close != SIZE_MAX));
    for (size_t i = at[0]; i < std::min(all.size(), reads_before_close); ++i)
      EXPECT_TRUE(all[i].dropped) << "a read outside the retries, panel field " << all[i].panel_field
                                  << "; the reads of it:" << listed << "\nas the panel handed them over:\n"
                                  << DescribeSends(handed_over());
  });
  if (HasFatalFailure()) return;
  // 62 fields apart on the panel's clock, the field each copy was handed
  // over in: the panel counts its retry wait in its timeline's passes,
  // one for each field of its clock.  One late send shortens one gap and
  // lengthens the next (a timeline behind its field clock runs its passes
  // back to back), and a first send that left late (55 fields seen under
  // the thread sanitizer at a load of 45 on 8 cores) shortens the span to
  // the last by as much; so the three together are held to 40 to 100
  // fields each, and each to at least 10.  Retries at half the wait span
  // some 100.
  const std::vector<PanelSend> sends = handed_over();
  ASSERT_GT(sends.size(), at.back()) << "the panel's log of its sends";
  std::vector<uint32_t> field;
  for (size_t i : at) field.push_back(sends[i].field);
  for (size_t i = 1; i < field.size(); ++i) {
    RecordProperty("kf_retry_gap_fields_" + std::to_string(i), int(field[i] - field[i - 1]));
    EXPECT_GE(field[i] - field[i - 1], 10u) << "retry " << i;
  }
  EXPECT_GE(field[3] - field[0], 3 * 40u);
  EXPECT_LE(field[3] - field[0], 3 * 100u);
  Locked([&] { pk_->Kfp().SetCurrentRegister(1, kSwr, kMe1, 8); });
  EXPECT_TRUE(MenuShowsCurrentRegister(8)) << Describe();
  Locked([&] {
    const std::vector<Event> reads = Kf(Kind::Read, 0x09);
    EXPECT_TRUE(reads.back().answered);
    EXPECT_GT(reads.back().panel_field, last + 124);
  });
}
