// The panel's own keyframe registers of a device, the P-BUS and the GPI
// through the whole process, the DCU stand-in and the menu stand-in.  The
// menu fills the work buffers (a VTR cue-up on device 1, a P-BUS recall
// and a GPI output trigger), fires them for test, and the timeline appends
// them as keyframes of register 5 and stores it; a recall with run sends
// each keyframe's commands to the DCU, and the register comes back after a
// restart of the panel.  The P-BUS runs as a timeline of its own (not in
// trigger mode).
//
// The fields between two of the panel's sends are counted on the
// timeline's own passes: with KESMUND_E2E_TL_KF the panel logs each frame
// the timeline hands to the command thread with the number of field
// passes the timeline has run (e2e_fixture.h).  Neither the VTR polls the
// stand-in counts nor the panel's field counter is that clock: a poll is
// held back while an answer is late, and a timeline that lags behind the
// field counter runs its passes late and then several in a row.
// kesmund_e2e gives the serial port setup: a VTR on port 0 (timeline
// device 0) and the P-BUS on port 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cmdq_post.h"
#include "dcu_sim.h"
#include "duv/port_window.h"
#include "e2e_pass_posts.h"
#include "kesmund_process.h"
#include "menu_sim.h"
#include "setup/setup_layout.h"
#include "testutil.h"

namespace {

using dcusim::Bytes;

constexpr int kVtrPort = 0, kPbusPort = 1;
constexpr int kRegister = 5;
// DCU 1 output 7 (index 6) is GPI output trigger 9.
constexpr int kOutput = 7, kTrigger = 9;
const std::string kReady = "*** tTimeLine : DCU 1 Ready ***";
// The DCU's board 7 version ask: at the DCU's start-up the serial board's
// ports are applied again after it, each apply ending with the port's
// access ask (4p 71, no data).
constexpr uint8_t kBoardBeforeSerial = 0x07, kVersionAsk = 0x72, kAccessAsk = 0x71;
// A run, or an edit, lost to a sensing of the VTR anew is made again at
// most this many times in all (see Resenses).  A VTR stand-in starved on
// a loaded machine is sensed anew as a real VTR that stops answering
// would be: under the thread sanitizer at load averages of 35, three
// runs in a row were lost, at 50 (six times the cores) six in a row (a
// try takes some 10 to 15 s there; a lost run is seen within seconds).
constexpr int kTries = 10;

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

std::string Hex(const Bytes& b) {
  std::string s;
  char h[8];
  for (uint8_t c : b) {
    snprintf(h, sizeof h, "%02X ", c);
    s += h;
  }
  return s;
}

// The region selection of DEV1, P-BUS and GPI (word 2 bits 0, 12 and 13).
Bytes Regions() {
  Bytes r(12, 0);
  const uint16_t w2 = 0x3001;
  memcpy(r.data() + 4, &w2, 2);
  return r;
}
Bytes With(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The keyframe count of register `reg` of keyframe channel `ch` in the
// keyframe store of the setup master file under `root` (-1 when
// unreadable): the descriptors start 128 + 16 x 255 bytes into the store,
// 23,460 bytes a channel, 92 a register, the count at 10.
int StoredKeyframesIn(const std::string& root, int ch, int reg) {
  std::ifstream f(root + "/quen/system_setup/kes_mund1/ZazSetup1.bin", std::ios::binary);
  f.seekg(static_cast<std::streamoff>(setup_layout::kTimelineOff + 128 + 16 * 255 + 23460 * ch + 92 * reg + 10));
  uint8_t c[2];
  if (!f.read(reinterpret_cast<char*>(c), 2)) return -1;
  return static_cast<int16_t>(c[0] | c[1] << 8);
}

// What reached the DCU, in the order the panel sent it (one stream).
enum class Ev { Poll, Cue, Pbus, Gpi, Other };
struct Event {
  Ev kind;
  Bytes data;  // the serial data, or the 41 output bytes
};

// The 9-pin CUE UP WITH DATA (24 31 + four time bytes) and the VTR's
// senses (status 61 20, time 61 0C / 71 xx).
bool IsCue(const Bytes& b) { return b.size() >= 6 && b[0] == 0x24 && b[1] == 0x31; }
bool IsPoll(const Bytes& b) { return b.size() >= 2 && (b[0] & 0xF0) == 0x60; }
// The device type request that begins each sensing of the VTR.
const Bytes kDeviceType = {0x00, 0x11};

// The frames the timeline handed to the command thread, each with its
// timeline pass (KESMUND_E2E_TL_KF).
using testutil::PassPost;
using testutil::PassPosts;

bool StartsWith(const Bytes& b, const Bytes& prefix) {
  return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}
// The first post of serial data starting with `prefix` to `port`;
// nullptr when none.
const PassPost* PostOf(const std::vector<PassPost>& posts, int port, const Bytes& prefix) {
  for (const PassPost& p : posts)
    if (StartsWith(p.SerialTo(port), prefix)) return &p;
  return nullptr;
}
long PassOf(const std::vector<PassPost>& posts, int port, const Bytes& prefix) {
  const PassPost* p = PostOf(posts, port, prefix);
  return p ? p->pass : -1;
}
// Each sensing of the VTR anew the timeline began (its device type
// request), as the log lines that say so.
std::string Resenses(const std::vector<PassPost>& posts) {
  std::string out;
  for (const PassPost& p : posts)
    if (p.SerialTo(kVtrPort) == kDeviceType)
      out += "timeline pass " + std::to_string(p.pass) + ": VTR sensed anew (00 11)\n";
  return out;
}

class KfRegPanel {
 public:
  KfRegPanel() : offset_(testutil::ClaimProcessPortWindow()), key_base_(testutil::UniqueKeyBase()) {}
  bool Ok() const { return offset_ >= 0; }
  int Offset() const { return offset_; }

  // Starts (or starts again) the panel on the same root, with a fresh
  // DCU stand-in (VTR on port 0) and menu stand-in.
  ::testing::AssertionResult Start() {
    setenv("KESMUND_BIN", KESMUND_E2E_BIN, 1);
    // The log file is kept across the starts: this start's lines are the
    // ones after the last start's.
    start_at_ = Log().size();
    panel_ = std::make_unique<testutil::KesmundProcess>(
        root_.path(), std::vector<std::string>{"-d", "fakevd", "-d", "vindle"},
        std::vector<std::string>{"KESMUND_PORT_OFFSET=" + std::to_string(offset_),
                                 "KESMUND_KEY_BASE=" + std::to_string(key_base_),
                                 "KESMUND_E2E_VTR_PORT=" + std::to_string(kVtrPort),
                                 "KESMUND_E2E_PBUS_PORT=" + std::to_string(kPbusPort), "KESMUND_E2E_TL_KF=1",
                                 "KESMUND_E2E_DCU_RESTARTS=1"});
    dcusim::DcuConfig cfg;
    cfg.unit = 1;
    cfg.number = 1;
    cfg.port_offset = offset_;
    dcu_ = std::make_unique<dcusim::Dcu>(cfg);
    dcu_->AttachVtr(kVtrPort);
    dcu_->SetPortListener(kPbusPort, true);
    for (int i = 0; i < 6000 && Count(ThisStart(), "[dcu ] listen ok") < 1; ++i) usleep(10000);
    if (Count(ThisStart(), "[dcu ] listen ok") < 1)
      return ::testing::AssertionFailure() << "no listener\n" << panel_->Stdout() << Log();
    if (!dcu_->Connect()) return ::testing::AssertionFailure() << "no connection\n" << Log();
    if (!dcu_->Wait([&] { return Count(ThisStart(), kReady) >= 1; }, 60000))
      return ::testing::AssertionFailure() << "DCU not ready\n" << dcusim::Describe(*dcu_) << Log();
    // The serial board's ports applied again after the DCU's start-up,
    // every apply's answer taken in by the panel: the P-BUS is ready from
    // the next field on and stays so.
    if (!dcu_->Wait([&] { return PortSettled(kVtrPort) && PortSettled(kPbusPort); }, 60000))
      return ::testing::AssertionFailure() << "ports not settled\n" << dcusim::Describe(*dcu_) << Log();
    // The VTR is sensed and polled.
    if (!dcu_->Wait([&] { return Polls() >= 20; }, 60000))
      return ::testing::AssertionFailure() << "VTR not polled\n" << dcusim::Describe(*dcu_) << Log();
    menusim::MenuAppConfig mc;
    mc.unit = 1;
    mc.port_offset = offset_;
    menu_ = std::make_unique<menusim::MenuApp>(mc);
    if (!menu_->Connect(120000)) return ::testing::AssertionFailure() << "no menu\n" << Log();
    // The P-BUS runs as a timeline of its own (engineering setup 0x902C),
    // not driven by trigger strings.
    if (!menu_->SendGenMsg(10, 0x902C, true, {1})) return ::testing::AssertionFailure() << "setup";
    return ::testing::AssertionSuccess();
  }
  // Stopped by SIGINT, which ends the panel with its unit id.
  int Stop() {
    menu_->Close();
    menu_.reset();
    dcu_.reset();
    panel_->Signal(SIGINT);
    const int status = panel_->Wait(120000);
    panel_.reset();
    return status;
  }

  // The whole log file (every start), and this start's part of it.
  std::string Log() const { return testutil::ReadFile(root_.path() + "/var/log/zvk/kesmund1.log"); }
  std::string ThisStart() const { return Log().substr(std::min(start_at_, Log().size())); }
  size_t LogMark() const { return Log().size(); }
  // The keyframe edits `cmd` the timeline took from log offset `at` on
  // ("E2E: timeline pass n edit c ...").
  size_t EditsTaken(size_t at, int cmd) const {
    const std::string log = Log();
    const std::string what = " edit " + std::to_string(cmd) + " regions ";
    size_t n = 0;
    for (size_t i = log.find(what, std::min(at, log.size())); i != std::string::npos; i = log.find(what, i + 1)) ++n;
    return n;
  }
  // The changes of the panel channels found present or writable from log
  // offset `at` on, as the log lines that say so.
  std::string ChannelChanges(size_t at) const {
    const std::string text = Log();
    std::istringstream log(text.substr(std::min(at, text.size())));
    std::string out;
    for (std::string line; std::getline(log, line);)
      if (line.find(" panel channels active ") != std::string::npos) out += line + "\n";
    return out;
  }
  // The timeline's posts logged from log offset `at` on.
  std::vector<PassPost> PostsFrom(size_t at) const {
    const std::string log = Log();
    return PassPosts(log.substr(std::min(at, log.size())));
  }
  dcusim::Dcu& Dcu() { return *dcu_; }
  menusim::MenuApp& Menu() { return *menu_; }

  // Pumps both stand-ins until `done`: the VTR left unanswered for long
  // goes mute to the panel, which then senses it anew.
  bool Until(const std::function<bool()>& done, int ms = 60000) {
    return dcu_->Wait(
        [&] {
          if (menu_) menu_->Pump(0);
          return done();
        },
        ms);
  }
  // `n` of the panel's fields have passed: at least n more VTR polls.
  bool Fields(size_t n) {
    const size_t from = Polls();
    return Until([&] { return Polls() >= from + n; });
  }
  // The VTR has been polled 30 times since its last sensing began (the
  // device type request 00 11): it is ready to the panel.
  bool Settled() {
    return Until([&] { return IsSettled(); });
  }
  bool IsSettled() const { return PollsSinceSensing() >= 30; }
  // The VTR polls since its last sensing began.
  size_t PollsSinceSensing() const {
    const std::vector<Bytes> out = dcu_->PortOut(kVtrPort);
    size_t polls = 0;
    for (auto it = out.rbegin(); it != out.rend() && *it != kDeviceType; ++it) polls += IsPoll(*it);
    return polls;
  }
  size_t Polls() const {
    size_t n = 0;
    for (const Bytes& b : dcu_->PortOut(kVtrPort)) n += IsPoll(b);
    return n;
  }
  // No apply of `port`'s setup is pending: the serial board's apply after
  // the DCU's start-up was asked for, and the panel logged an access
  // answer for each access ask the stand-in answered.
  bool PortSettled(int port) const {
    bool board_asked = false, applied_after = false;
    size_t asks = 0;
    for (const auto& r : dcu_->Frames()) {
      if (!r.packet_ok) continue;
      if (r.packet.device == kBoardBeforeSerial && r.packet.command == kVersionAsk) board_asked = true;
      if (r.packet.device == 0x40 + port && r.packet.command == kAccessAsk && r.packet.data.empty()) {
        ++asks;
        applied_after = applied_after || board_asked;
      }
    }
    return applied_after && Count(ThisStart(), "E2E: port " + std::to_string(port) + " access answer") >= asks;
  }
  // Everything the DCU took since frame `from`, as events.
  std::vector<Event> Events(size_t from) const {
    std::vector<Event> out;
    const auto& frames = dcu_->Frames();
    for (size_t i = from; i < frames.size(); ++i) {
      const dcusim::Dcu::Received& r = frames[i];
      if (!r.packet_ok) continue;
      const dcusim::Packet& p = r.packet;
      if (p.device == 0x20 && p.command == 0x80 && p.data.size() == 41) {
        out.push_back({Ev::Gpi, p.data});
      } else if (p.command == 0x80 && p.data.size() > 1 && (p.device == 0x40 + kVtrPort || p.device == 0x40 + kPbusPort)) {
        const Bytes d(p.data.begin() + 1, p.data.end());
        if (p.device == 0x40 + kPbusPort) out.push_back({Ev::Pbus, d});
        else out.push_back({IsCue(d) ? Ev::Cue : IsPoll(d) ? Ev::Poll : Ev::Other, d});
      }
    }
    return out;
  }
  size_t Mark() const { return dcu_->Frames().size(); }
  int StoredKeyframes(int ch, int reg) const { return StoredKeyframesIn(root_.path(), ch, reg); }

  // A timeline command, posted as the panel's own senders post it; a full
  // timeline queue (its ten messages: a lagging timeline) is waited on
  // until it has room.
  bool Timeline(int cmd, const Bytes& payload) {
    return Until([&] { return testutil::PostTimelineCommand(key_base_, 1, cmd, payload); });
  }
  bool Group14(uint16_t code, const Bytes& params) { return menu_->SendGenMsg(14, code, true, params); }
  // A GPI setup item (tally setup, sub-type 12), answered.
  ::testing::AssertionResult GpiItem(uint16_t code, const Bytes& params) {
    if (!menu_->SendGenMsg(12, code, true, params)) return ::testing::AssertionFailure() << "send " << code;
    const size_t seen = menu_->rx().records.size();
    const bool got = Until([&] {
      const std::vector<menusim::Record>& records = menu_->rx().records;
      for (size_t i = seen; i < records.size(); ++i) {
        menusim::GenMsg g;
        if (menusim::DecodeGenMsg(records[i], &g) && g.sub_type == 12 && (g.code & 0x0F00) == (code & 0x0F00))
          return true;
      }
      return false;
    });
    if (!got) return ::testing::AssertionFailure() << "no answer to " << code << "\n" << Log();
    return ::testing::AssertionSuccess();
  }

 private:
  int offset_;
  int key_base_;
  size_t start_at_ = 0;
  testutil::TempDir root_;
  std::unique_ptr<testutil::KesmundProcess> panel_;
  std::unique_ptr<dcusim::Dcu> dcu_;
  std::unique_ptr<menusim::MenuApp> menu_;
};

// The P-BUS texts of the register: recall of register 5 on P-BUS device 1
// at keyframe 1, step 3 at keyframe 2.
const Bytes kRecallText = {'R', '0', '0', '0', '0', '0', '1', '0', '0', '5', '\r'};
const Bytes kStepText = {'T', '0', '0', '0', '0', '0', '1', '3', '\r'};
// The cue-ups of keyframes 1 and 2: 00:00:10:00 and 00:00:20:00.
const Bytes kCue1 = {0x24, 0x31, 0x00, 0x10, 0x00, 0x00};
const Bytes kCue2 = {0x24, 0x31, 0x00, 0x20, 0x00, 0x00};

std::string Describe(const std::vector<Event>& ev) {
  std::string s;
  size_t polls = 0;
  for (const Event& e : ev) {
    if (e.kind == Ev::Poll) {
      ++polls;
      continue;
    }
    s += "(" + std::to_string(polls) + " polls) ";
    polls = 0;
    static const char* kName[] = {"poll", "cue", "pbus", "gpi", "other"};
    s += std::string(kName[static_cast<int>(e.kind)]) + " [" + Hex(e.data) + "]\n";
  }
  return s;
}
std::string Describe(const std::vector<PassPost>& posts) {
  std::string s;
  for (const PassPost& p : posts) s += "pass " + std::to_string(p.pass) + " to " + std::to_string(p.target) + ": " + Hex(p.frame) + "\n";
  return s;
}

// The index of the first event of `kind` (and data, when given) from `from`; ev.size() when none.
size_t Find(const std::vector<Event>& ev, Ev kind, size_t from = 0, const Bytes& data = {}) {
  for (size_t i = from; i < ev.size(); ++i)
    if (ev[i].kind == kind && (data.empty() || ev[i].data == data)) return i;
  return ev.size();
}
bool OutputOn(const Event& e) { return (e.data[(kOutput - 1) / 8] >> ((kOutput - 1) % 8)) & 1; }

TEST(E2eKfReg, DevicePbusAndGpiRegisterIsStoredRecalledRunAndKeptAcrossARestart) {
  KfRegPanel p;
  ASSERT_TRUE(p.Ok());
  ASSERT_TRUE(p.Start());

  ASSERT_TRUE(p.Settled()) << p.Log();
  // DCU 1 output 7 is GPI output trigger 9, a toggle on every panel.
  ASSERT_TRUE(p.GpiItem(0x2400, {0x00, kOutput, kTrigger}));
  ASSERT_TRUE(p.GpiItem(0x2500, {kTrigger, 4, 5, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}));

  // Keyframe 1: the VTR cues up to 00:00:10:00, P-BUS device 1 recalls
  // register 5, GPI entry 1 fires trigger 9.
  ASSERT_TRUE(p.Group14(0x0200, {0, 0x00, 0x00, 0x10, 0x00}));
  ASSERT_TRUE(p.Group14(0x0204, {0, 1}));
  ASSERT_TRUE(p.Group14(0x0000, {0, 1, 2, 0x00, 0x05}));
  ASSERT_TRUE(p.Group14(0x0100, {1, 2, kTrigger}));
  ASSERT_TRUE(p.Fields(10));

  // The test fires of the work buffers: the P-BUS text and the output
  // (the P-BUS port settled at the start: it is ready).
  {
    const size_t mark = p.Mark();
    ASSERT_TRUE(p.Group14(0x0F01, {0, 0}));
    ASSERT_TRUE(p.Group14(0x0F01, {1, 0}));
    ASSERT_TRUE(p.Until([&] {
      const std::vector<Event> ev = p.Events(mark);
      return Find(ev, Ev::Pbus, 0, kRecallText) < ev.size() && Find(ev, Ev::Gpi) < ev.size();
    })) << Describe(p.Events(mark)) << p.Log();
  }

  // The three regions selected, the work buffers appended as keyframe 1;
  // then keyframe 2: cue-up to 00:00:20:00, step 3, trigger 9.  Edits go
  // to a current register: register 5 (empty) is recalled first.
  //
  // Each step waits for the engine to have written the store file.  The
  // panel gives the VTR up and senses it anew when 9 of its passes in a
  // row saw no status answer: on a loaded machine a timeline that catches
  // up runs that many back to back, or the stand-in is starved.  Device 1
  // is then not writable until the VTR answers again, and each change of
  // the writable channels sets the panel keyframe mirror up anew: a
  // recall still queued is dropped, and the engine's edit region goes
  // back to the ten-key's selection (none here), so an edit that comes
  // after the change reaches no channel at all until the next region
  // select.  Each step waits for the VTR to be ready before it is made,
  // and is made again, select, recall and edit, for the channels it
  // missed only when the panel's log shows the writable channels changed
  // meanwhile (at most kTries in all).
  const int kChannels[3] = {0, 12, 13};
  const uint16_t kBits[3] = {0x0001, 0x1000, 0x2000};
  auto missing = [&](int reg, int keyframes) {
    Bytes r(12, 0);
    uint16_t w2 = 0;
    for (int i = 0; i < 3; ++i)
      if (p.StoredKeyframes(kChannels[i], reg) < keyframes) w2 = static_cast<uint16_t>(w2 | kBits[i]);
    memcpy(r.data() + 4, &w2, 2);
    return r;
  };
  std::string resensed_steps;
  auto step = [&](int cmd, const Bytes& tail, int reg, int keyframes, bool recall) -> ::testing::AssertionResult {
    std::string why;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      const Bytes sel = missing(reg, keyframes);
      if (sel == Bytes(12, 0)) break;
      if (!p.Settled()) return ::testing::AssertionFailure() << "VTR not settled\n" << p.Log();
      const size_t at = p.LogMark();
      if (!p.Timeline(0, sel)) return ::testing::AssertionFailure() << "select not posted";
      if (recall && !p.Timeline(3, With(sel, {kRegister, 0, 0, 0})))
        return ::testing::AssertionFailure() << "recall not posted";
      p.Fields(recall ? 30 : 10);
      if (!p.Timeline(cmd, With(sel, tail))) return ::testing::AssertionFailure() << "command not posted";
      // The timeline takes it behind the field ticks queued before it.
      if (!p.Until([&] { return p.EditsTaken(at, cmd) > 0; }, 120000))
        return ::testing::AssertionFailure() << "command " << cmd << " posted, not taken\n" << p.Log();
      // Done once every channel took the edit.  Missed, once the panel's
      // log shows the writable channels changed since the step began, 30
      // of the panel's fields have passed since the timeline took the
      // command (the mirror hands it to the engine in the field it was
      // taken in, or a few later) and the VTR is ready again.
      const size_t polls = p.Polls();
      auto left = [&] {
        uint16_t w2 = 0;
        memcpy(&w2, missing(reg, keyframes).data() + 4, 2);
        return w2;
      };
      p.Until(
          [&] {
            if (left() == 0) return true;
            return p.Polls() >= polls + 30 && !p.ChannelChanges(at).empty() && p.IsSettled();
          },
          120000);
      if (left() == 0) break;
      // A miss with the channels unchanged has another cause: reported
      // below.
      const std::string changes = p.ChannelChanges(at);
      if (changes.empty()) break;
      why += "command " + std::to_string(cmd) + " missed channels (try " + std::to_string(attempt + 1) + "):\n" +
             Resenses(p.PostsFrom(at)) + changes;
    }
    resensed_steps += why;
    if (missing(reg, keyframes) == Bytes(12, 0)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "register " << reg << " not at " << keyframes << " keyframes: "
                                         << p.StoredKeyframes(0, reg) << " " << p.StoredKeyframes(12, reg) << " "
                                         << p.StoredKeyframes(13, reg) << "\n" << why << p.Log();
  };
  ASSERT_TRUE(step(9, {1}, 0, 1, true));
  // The engine brings the new keyframe back into the work buffers once
  // the edit is through: keyframe 2's values go in after that, and are
  // read back.
  ASSERT_TRUE(p.Fields(30));
  ASSERT_TRUE(p.Group14(0x0200, {0, 0x00, 0x00, 0x20, 0x00}));
  ASSERT_TRUE(p.Group14(0x0000, {0, 1, 3, 0x00, 0x03}));
  const size_t seen = p.Menu().rx().records.size();
  ASSERT_TRUE(p.Until([&] {
    bool tc = false, pbus = false;
    const std::vector<menusim::Record>& records = p.Menu().rx().records;
    for (size_t i = seen; i < records.size(); ++i) {
      menusim::GenMsg g;
      if (!menusim::DecodeGenMsg(records[i], &g) || g.sub_type != 14) continue;
      tc = tc || (g.code == 0x0200 && g.params == Bytes{0, 0x00, 0x00, 0x20, 0x00});
      pbus = pbus || (g.code == 0x0000 && g.params == Bytes{0, 1, 3, 0x00, 0x03});
    }
    return tc && pbus;
  })) << p.Log();
  ASSERT_TRUE(step(9, {1}, 0, 2, false));
  ASSERT_TRUE(step(2, {kRegister, 0}, kRegister, 2, false));
  if (!resensed_steps.empty()) RecordProperty("kfreg_edits_made_again", resensed_steps);
  // The stored register holds exactly the two keyframes.
  for (int ch : kChannels) ASSERT_EQ(2, p.StoredKeyframes(ch, kRegister)) << "channel " << ch;
  auto holds = [&](int reg, int keyframes) {
    return p.Until([&] {
      for (int ch : kChannels)
        if (p.StoredKeyframes(ch, reg) != keyframes) return false;
      return true;
    });
  };

  // Recall and run (kind 2) of register 5, checked twice: before and
  // after a restart.  A run during which the panel sensed the VTR anew
  // (its device type request 00 11, in the panel's log) drops what the
  // VTR was to do: such a run is made again, at most kTries in all, each
  // once the VTR is ready again.
  auto run_and_check = [&](const char* when) {
    SCOPED_TRACE(when);
    std::vector<Event> ev;
    std::vector<PassPost> posts;
    bool before_on = false, lost = true;
    std::string why;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      ASSERT_TRUE(p.Settled()) << p.Log();
      const size_t from = p.Mark();
      const size_t at = p.LogMark();
      for (const Event& e : p.Events(0))
        if (e.kind == Ev::Gpi) before_on = OutputOn(e);
      ASSERT_TRUE(p.Timeline(3, With(Regions(), {kRegister, 0, 2, 0})));
      // The run is through once keyframe 2's P-BUS text has reached the
      // stand-in and the VTR has been polled 30 times after it (a sensing
      // of the VTR anew holds no P-BUS text back).  It is lost when the
      // VTR was sensed anew meanwhile (the change of the writable
      // channels drops the recall still queued) and, 200 polls after the
      // last sensing, the text has not come: keyframe 2 is 60 fields
      // after keyframe 1.
      const bool ran = p.Until(
          [&] {
            const std::vector<Event> e = p.Events(from);
            const size_t step = Find(e, Ev::Pbus, 0, kStepText);
            size_t polls = 0;
            for (size_t i = step; i < e.size(); ++i) polls += e[i].kind == Ev::Poll;
            if (polls > 30) return true;
            return step == e.size() && Find(e, Ev::Other, 0, kDeviceType) < e.size() && p.PollsSinceSensing() >= 200;
          },
          120000);
      ev = p.Events(from);
      posts = p.PostsFrom(at);
      // A sensing the panel posted just before the run's marks (it was
      // on its way when the VTR looked settled) shows only at the VTR.
      std::string resenses = Resenses(posts);
      for (const Event& e : ev)
        if (e.kind == Ev::Other && e.data == kDeviceType) resenses += "at the VTR: sensed anew (00 11)\n";
      if (resenses.empty()) {
        ASSERT_TRUE(ran) << Describe(ev) << Describe(posts) << p.Log();
        lost = false;
        break;
      }
      why += "run " + std::to_string(attempt + 1) + ":\n" + resenses;
    }
    ASSERT_FALSE(lost) << "every run lost to a sensing of the VTR anew:\n" << why << p.Log();
    if (!why.empty()) RecordProperty(std::string("kfreg_runs_made_again_") + (when[0] == 'f' ? "first" : "restart"), why);

    // What the DCU took: both cue-ups, each after its keyframe's P-BUS
    // text, and the output toggled.
    const size_t cue1 = Find(ev, Ev::Cue), cue2 = Find(ev, Ev::Cue, cue1 + 1);
    const size_t rcl = Find(ev, Ev::Pbus, 0, kRecallText), step = Find(ev, Ev::Pbus, 0, kStepText);
    ASSERT_LT(cue2, ev.size()) << Describe(ev);
    ASSERT_LT(rcl, ev.size()) << Describe(ev);
    ASSERT_LT(step, ev.size()) << Describe(ev);
    EXPECT_EQ(kCue1, Bytes(ev[cue1].data.begin(), ev[cue1].data.begin() + 6)) << Describe(ev);
    EXPECT_EQ(kCue2, Bytes(ev[cue2].data.begin(), ev[cue2].data.begin() + 6)) << Describe(ev);
    EXPECT_LT(rcl, cue1) << Describe(ev);
    EXPECT_LT(step, cue2) << Describe(ev);
    // GPI trigger 9 (a toggle) fired: output 7 left where it stood
    // before the run.
    bool changed = false;
    for (const Event& e : ev) changed = changed || (e.kind == Ev::Gpi && OutputOn(e) != before_on);
    EXPECT_TRUE(changed) << Describe(ev);

    // On the timeline's passes: each P-BUS text leaves 4 passes before
    // its keyframe's (no P-BUS delay set), the VTR's cue-up in the
    // keyframe's own pass: keyframe 2's a second after keyframe 1's (the
    // default keyframe duration, 30 frames: 60 fields).
    const long cue1_pass = PassOf(posts, kVtrPort, kCue1), cue2_pass = PassOf(posts, kVtrPort, kCue2);
    const long rcl_pass = PassOf(posts, kPbusPort, kRecallText), step_pass = PassOf(posts, kPbusPort, kStepText);
    ASSERT_GE(cue1_pass, 0) << Describe(posts);
    ASSERT_GE(cue2_pass, 0) << Describe(posts);
    ASSERT_GE(rcl_pass, 0) << Describe(posts);
    ASSERT_GE(step_pass, 0) << Describe(posts);
    EXPECT_EQ(4, cue1_pass - rcl_pass) << Describe(posts);
    EXPECT_EQ(4, cue2_pass - step_pass) << Describe(posts);
    EXPECT_EQ(60, cue2_pass - cue1_pass) << Describe(posts);
    // What the panel's field counter made of the same sends, kept when it
    // differs (the timeline lagged behind the field clock meanwhile).
    const auto counted = [&](const Bytes& a, int port_a, const Bytes& b, int port_b) {
      return (PostOf(posts, port_b, b)->field - PostOf(posts, port_a, a)->field) & 0xFF;
    };
    const int lead1 = counted(kRecallText, kPbusPort, kCue1, kVtrPort);
    const int lead2 = counted(kStepText, kPbusPort, kCue2, kVtrPort);
    const int apart = counted(kCue1, kVtrPort, kCue2, kVtrPort);
    if (lead1 != 4 || lead2 != 4 || apart != 60)
      RecordProperty(std::string("kfreg_field_counter_") + (when[0] == 'f' ? "first" : "restart"),
                     "P-BUS leads " + std::to_string(lead1) + " and " + std::to_string(lead2) +
                         ", keyframes apart " + std::to_string(apart) + " on the field counter");
  };
  run_and_check("first run");
  ASSERT_EQ(1, p.Stop());
  ASSERT_TRUE(p.Start());
  // The stored registers came back with the restart, the working ones
  // did not.
  ASSERT_TRUE(holds(kRegister, 2)) << p.StoredKeyframes(0, kRegister) << p.Log();
  for (int ch : {0, 12, 13}) EXPECT_EQ(0, p.StoredKeyframes(ch, 0)) << "channel " << ch;
  ASSERT_TRUE(p.Settled()) << p.Log();
  ASSERT_TRUE(p.GpiItem(0x2400, {0x00, kOutput, kTrigger}));
  ASSERT_TRUE(p.GpiItem(0x2500, {kTrigger, 4, 5, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0}));
  run_and_check("after the restart");
  EXPECT_TRUE(p.Dcu().Anomalies().empty()) << dcusim::Describe(p.Dcu());
  // The restarted panel ends as cleanly as the first.
  EXPECT_EQ(1, p.Stop());
}

}  // namespace
