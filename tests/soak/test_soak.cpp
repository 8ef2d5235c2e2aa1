// The soak: the whole panel process with every stand-in a test can start
// connected, all driven at once, so that every thread of the panel runs
// against every other.  It fails when the panel ends abnormally, stops
// answering (a crosspoint press no longer reaches the switcher at the end,
// no save or no load through the file service was answered, or it does
// not stop on SIGTERM with its status 1), or when the panel
// wrote a sanitizer report: under ThreadSanitizer the panel's reports go
// to files under the case's temporary root (TSAN_OPTIONS log_path), and
// each file holding "WARNING: ThreadSanitizer" is printed and fails the
// case (a copy also goes beside the reports of the surrounding run, when
// its TSAN_OPTIONS names a log_path); under AddressSanitizer the panel's
// own output is searched for the sanitizers' error lines.
//
// KESMUND_SOAK_S: seconds of driving (60 when unset); KESMUND_SOAK_SEED:
// the seed of the random choices (printed; the time when unset).
//
// The long run, 30 minutes under ThreadSanitizer (from the checkout, with
// the tree built by scripts/test.sh or `cmake --build build-tsan --target
// test_soak`):
//
//   cd build-tsan && KESMUND_SOAK_S=1800 tests/soak/test_soak
//
// The panel's database (QW-NET servers, the file-state table) is a
// database of its own in the throw-away PostgreSQL cluster of the file
// tests: ctest hands the cluster over (fixture file_pg); a run by hand
// without one starts its own (tests/file/pg_cluster.sh) and stops it at
// the end.
//
// What is driven, each on its own clock while the others run:
//   - presses and releases of random keys on every module of three module
//     controller lines, knob turns, lever and trackball moves;
//   - module reconnects: the controllers of lines 1 and 2 are closed and
//     connected again in turn, line 1 with its board list, line 2 with
//     one module more or less each time (a changed list: the panel
//     rebuilds its configuration on "PMP Rx");
//   - the menu application: setup writes (crosspoint table 1) and reads,
//     macro recalls of register 12 (the fixture's one-cut macro), shot box
//     contents writes and recalls, device status reads of the timeline,
//     routes on the router bus, register group changes (each saves the
//     registers in memory and loads the new group's files);
//   - the timeline: DCU 1 carries a VTR on port 0, a VDCP server on port
//     1 and an ES-Bus cart on port 2 (timeline devices 0 to 2, fixture
//     KESMUND_E2E_PORTS) and a P-BUS port 3 (muted: P-BUS only sends):
//     port triggers of each port, manual plays, stops and cue-ups of the
//     three devices, and the utility module's RUN and REWIND keys;
//   - the devices from the menu: the VDCP server's work buffer (clip,
//     in point, cue-up) and test fires of the VDCP, the VTR and the
//     ES-Bus cart, the P-BUS work buffer, its test fire and P-BUS direct
//     commands, device status reads;
//   - the ten-key: MACRO, digits, ENTER (a macro recall from the keys);
//     SNAPSHOT, ME1, STORE, a digit, ENTER (a snapshot store at the
//     switcher) and RECALL, a digit, ENTER (its recall);
//   - snapshot recalls from the menu over ME1, ME2 and DME 1 (switcher
//     unit 1 holds registers 1 to 9 of ME1 and ME2 and relays DME 1);
//   - DME 1 (relayed by switcher unit 1, active and writable through the
//     fixture's KESMUND_E2E_QDE_ACTIVE): the timeline's keyframe mirror
//     polls it all along, with keyframe stores, recalls, runs and rewinds
//     of its local effect posted to the timeline, and its register
//     display on at the menu;
//   - the file service: a thread of its own claims a category (engineering
//     setup, shot box, snapshot, effect, macro in turn), has the panel
//     save it ("Get"), load the files back ("Put") and frees it
//     ("Standby"); now and then the service drops the link;
//   - QW-NET: a primary and a secondary server stand-in (the database's
//     settings), change notices pushed to the panel, the menu's routes
//     reaching them as break-away sets; now and then the primary drops
//     its connections, or stops and starts again;
//   - the switcher units 1 and 2 (both assigned to the panel): crosspoint
//     status changes, tally on-air changes (the fixture's tally setup),
//     the link of unit 2 closed by the switcher now and then;
//   - DCU 1: GPI input changes, the serial editor on the first KE39 port
//     (crosspoint commands, tally requests), the router bus behind it
//     (station id given), and the DCU link dropped and connected again.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cmdq_post.h"
#include "common/sysenv.h"
#include "dcu_sim.h"
#include "duv/port_window.h"
#include "editor_sim.h"
#include "file/pg_fixture.h"
#include "filesvc_sim.h"
#include "kesmund_process.h"
#include "menu_sim.h"
#include "panel_sim.h"
#include "qwnet_sim.h"
#include "rlnk_sim.h"
#include "switcher/swr_packets.h"
#include "switcher/swr_sim.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kLed = 5, kButton = 0;
constexpr int kStation = 5;
// Any crosspoint write of ME1's A bus, as switcher unit 1 receives it.
const Bytes kAnyARowXpt = {0x0A, 0x00, 0x07, 0x01, 0x80, 0x00, 0x01, 0x00};
// The A row of the 16-button row module (unit 0 of line 0): switch 17 + b.
constexpr int kARow = 17;

// The boards of each line: line 0 a crosspoint row, a transition module
// (ME1), the menu module and the ten-key; line 1 a row, a transition
// module, the utility module (RUN, REWIND) and the key transition module;
// line 2 a row and a transition module.
const std::vector<std::vector<uint8_t>> kLineBoards = {
    {pnlsim::KY103, pnlsim::KY106, pnlsim::KY101, pnlsim::KY110, 255, 255, 255, 255},
    {pnlsim::KY103, pnlsim::KY106, pnlsim::KY107, pnlsim::KY112, 255, 255, 255, 255},
    {pnlsim::KY103, pnlsim::KY106, 255, 255, 255, 255, 255, 255},
};
// Line 2 comes back from every other of its reconnects with a key
// transition module added as unit 2: a changed board list, so the panel
// rebuilds its configuration on "PMP Rx" while every other thread runs
// (a line that comes back with the boards it had is taken as it was).
const std::vector<uint8_t> kLine2Grown = {pnlsim::KY103, pnlsim::KY106, pnlsim::KY112, 255, 255, 255, 255, 255};
// Line 1's utility module (unit 2): its RUN and REWIND keys.
constexpr int kUtilUnit = 2, kRunKey = 17, kRewindKey = 16;
// Line 0's ten-key (unit 3): ENTER, digit 0 (plain keys) and MACRO (LED key).
constexpr int kTenKeyUnit = 3, kEnter = 1, kDigit0 = 3, kMacroKey = 4;

// The ten-key's snapshot keys (LED keys): SNAPSHOT, ME1, STORE, RECALL.
constexpr int kSnapshotKey = 2, kMe1Key = 11, kStoreKey = 28, kRecallKey = 34;
// DCU 1's serial ports: port:type for the fixture (2 VTR, 4 VDCP, 7
// ES-Bus, 1 P-BUS); the first three are timeline devices 0 to 2.
constexpr const char* kPorts = "0:2,1:4,2:7,3:1";
constexpr int kVtrPort = 0, kVdcpPort = 1, kEsbusPort = 2, kPbusPort = 3, kSerialPorts = 4;
constexpr uint8_t kVtrDev = 0, kVdcpDev = 1, kEsbusDev = 2;
// The file service's categories the soak saves and loads in turn.
const char* const kFileCategories[] = {"SETUP", "SHOTBOX", "SNAPSHOT", "EFFECT", "MACRO"};
constexpr int kFileAnswerMs = 120000;

int SoakSeconds() {
  const char* s = getenv("KESMUND_SOAK_S");
  const int n = s ? atoi(s) : 0;
  return n > 0 ? n : 60;
}

// The files of `dir` whose text holds `needle`, each as its name and text.
std::vector<std::pair<std::string, std::string>> FilesHolding(const std::string& dir, const std::string& needle) {
  std::vector<std::pair<std::string, std::string>> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string path = dir + "/" + e->d_name;
    std::string text = testutil::ReadFile(path);
    if (text.find(needle) != std::string::npos) out.emplace_back(path, std::move(text));
  }
  closedir(d);
  return out;
}

// The surrounding run's TSAN_OPTIONS without its log_path, and that path
// ("" when none).
std::pair<std::string, std::string> OuterTsanOptions() {
  const char* env = getenv("TSAN_OPTIONS");
  std::string rest, path;
  std::string all = env ? env : "";
  size_t at = 0;
  while (at <= all.size()) {
    size_t end = all.find_first_of(" :", at);
    if (end == std::string::npos) end = all.size();
    const std::string opt = all.substr(at, end - at);
    if (opt.rfind("log_path=", 0) == 0)
      path = opt.substr(9);
    else if (!opt.empty())
      rest += opt + ":";
    at = end + 1;
  }
  return {rest, path};
}

// Every hardware address of this machine, as the panel reads them for
// its group id.
std::set<std::string> Macs() {
  std::set<std::string> out;
  if (DIR* d = opendir("/sys/class/net")) {
    while (dirent* e = readdir(d)) {
      std::ifstream f(std::string("/sys/class/net/") + e->d_name + "/address");
      std::string mac;
      if (std::getline(f, mac) && mac.size() == 17 && mac != "00:00:00:00:00:00") out.insert(mac);
    }
    closedir(d);
  }
  return out;
}

// The last 20,000 characters of a log.
std::string Tail(const std::string& s) { return s.size() > 20000 ? s.substr(s.size() - 20000) : s; }

// The sanitizers' error lines in the panel's own output (AddressSanitizer,
// LeakSanitizer, UndefinedBehaviorSanitizer).
bool HasSanitizerError(const std::string& out) {
  for (const char* needle : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
    if (out.find(needle) != std::string::npos) return true;
  return false;
}

class Soak : public ::testing::Test {
 protected:
  void SetUp() override {
    offset_ = testutil::ClaimProcessPortWindow();
    ASSERT_GE(offset_, 0) << "no free port window in " << testutil::PortWaitSeconds() << " s";
    key_base_ = testutil::UniqueKeyBase();
    setenv("KESMUND_PORT_OFFSET", std::to_string(offset_).c_str(), 1);
    setenv("KESMUND_KEY_BASE", std::to_string(key_base_).c_str(), 1);
    SysEnv_Load(true);
    setenv("KESMUND_BIN", KESMUND_E2E_BIN, 1);
    tsan_dir_ = root_.path() + "/tsan-reports";
    ASSERT_EQ(0, mkdir(tsan_dir_.c_str(), 0755));
    const auto outer = OuterTsanOptions();
    tsan_options_ = "TSAN_OPTIONS=" + outer.first + "log_path=" + tsan_dir_ + "/report";
    outer_log_path_ = outer.second;
    const char* seed = getenv("KESMUND_SOAK_SEED");
    seed_ = seed ? static_cast<uint32_t>(strtoul(seed, nullptr, 10)) : static_cast<uint32_t>(time(nullptr));
    rng_.seed(seed_);
    RecordProperty("seed", std::to_string(seed_));
    printf("soak: %d s, seed %u\n", SoakSeconds(), seed_);
    ASSERT_NO_FATAL_FAILURE(UseCluster());
    ASSERT_EQ("", pgtest::UseOwnDatabase(&db_));
    pg_conninfo_ = getenv("KESMUND_PG_CONNINFO");
    ASSERT_NO_FATAL_FAILURE(LayDatabase());
    ASSERT_NO_FATAL_FAILURE(LayRoot());
  }

  // The run's cluster when ctest started one (fixture file_pg), else one
  // of this case's own.
  void UseCluster() {
    std::ifstream shared(KESMUND_SOAK_PG_INFO);
    std::string dir;
    if (std::getline(shared, dir) && !dir.empty() && access((dir + "/data").c_str(), F_OK) == 0) {
      setenv("KESMUND_TEST_PG_INFO", KESMUND_SOAK_PG_INFO, 1);
      return;
    }
    own_pg_info_ = root_.path() + "/pg_cluster.info";
    const std::string cmd = std::string(KESMUND_SOAK_PG_SCRIPT) + " start " + own_pg_info_;
    ASSERT_EQ(0, system(cmd.c_str())) << cmd;
    setenv("KESMUND_TEST_PG_INFO", own_pg_info_.c_str(), 1);
    printf("soak: a PostgreSQL cluster of its own (%s)\n", pgtest::ClusterDir().c_str());
  }
  // The panel's group (3) and its QW-NET servers: the primary and the
  // secondary stand-in on the loopback.
  void LayDatabase() {
    ASSERT_EQ("", pgtest::Exec(db_, "CREATE TABLE module (groupid integer, macaddress text)"));
    for (const std::string& mac : Macs())
      ASSERT_EQ("", pgtest::Exec(db_, "INSERT INTO module VALUES (3, '" + mac + "')"));
    ASSERT_EQ("", pgtest::Exec(db_, "CREATE TABLE qwnet_external (id integer, ipaddress text, port integer, "
                                    "valid boolean, timestamp timestamp, owner text)"));
    ASSERT_EQ("", pgtest::Exec(db_, "INSERT INTO qwnet_external (id, ipaddress, port, valid, owner) VALUES (1, "
                                    "'127.0.0.1', " + std::to_string(QwPort(0)) + ", true, 'WEB'), (2, '127.0.0.1', " +
                                    std::to_string(QwPort(1)) + ", true, 'WEB'), (1, '', 0, false, 'EXE'), "
                                    "(2, '', 0, false, 'EXE')"));
  }
  // The product table and the kernel's uuid source under the root (the
  // QW-NET registration names the product; the session id is a uuid).
  void LayRoot() {
    const std::string r = root_.path();
    ASSERT_EQ(0, system(("mkdir -p " + r + "/usr/share/quen/snmp " + r + "/proc/sys/kernel/random && ln -s " +
                         "/proc/sys/kernel/random/uuid " + r + "/proc/sys/kernel/random/uuid")
                            .c_str()));
    std::ofstream(r + "/usr/share/quen/snmp/proV1ProdIdInfoTable.dat") << "1:2:M:KRV-100:D:1234:C:V2.0\n";
  }
  int QwPort(int index) const { return 8150 + index + offset_; }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (rig_.joinable()) rig_.join();
    StopFileDriver();
    file_.reset();
    for (auto& q : qw_) q.reset();
    ctl_.clear();
    bus_.reset();
    editor_.reset();
    dcu_.reset();
    menu_.reset();
    if (panel_ && panel_->Alive()) panel_->Signal(SIGKILL);
    panel_.reset();
    CheckReports();
    if (!db_.empty()) pgtest::DropOwnDatabase();
    if (!own_pg_info_.empty()) {
      const std::string cmd = std::string(KESMUND_SOAK_PG_SCRIPT) + " stop " + own_pg_info_;
      if (system(cmd.c_str()) != 0) printf("soak: %s failed\n", cmd.c_str());
    }
  }

  // The panel's lock hold figures (common/pi_mutex.h), written as it exits.
  std::string HoldFile() const { return root_.path() + "/lock_hold.txt"; }
  // Its locks taken by more than one thread, longest hold first, printed.
  void PrintHolds() {
    std::string shared;
    int n = 0;
    for (const std::string& l : testutil::Lines(testutil::ReadFile(HoldFile())))
      if (l.find(" takers 1 ") == std::string::npos && l.find("lock ") == 0 && n++ < 40) shared += l + "\n";
    printf("soak: the panel's locks taken by more than one thread (longest hold first; %s):\n%s",
           "offsets from the executable's load address name the static ones", shared.c_str());
  }

  std::vector<std::string> PanelEnv() const {
    return {"KESMUND_PORT_OFFSET=" + std::to_string(offset_), "KESMUND_KEY_BASE=" + std::to_string(key_base_),
            tsan_options_};
  }

  // Every sanitizer report the panel wrote, printed; any fails the case.
  void CheckReports() {
    const auto reports = FilesHolding(tsan_dir_, "WARNING: ThreadSanitizer");
    for (size_t i = 0; i < reports.size(); ++i) {
      ADD_FAILURE() << "ThreadSanitizer report of the panel (" << reports[i].first << "):\n" << reports[i].second;
      if (!outer_log_path_.empty()) {
        FILE* f = fopen((outer_log_path_ + ".soak." + std::to_string(getpid()) + "." + std::to_string(i)).c_str(), "w");
        if (f) {
          fwrite(reports[i].second.data(), 1, reports[i].second.size(), f);
          fclose(f);
        }
      }
    }
    RecordProperty("tsan_reports", static_cast<int>(reports.size()));
    for (const std::string& name : {std::string("stdout.txt"), std::string("first.txt")}) {
      const std::string out = testutil::ReadFile(root_.path() + "/" + name);
      EXPECT_FALSE(HasSanitizerError(out)) << "sanitizer error in the panel's output (" << name << "):\n"
                                           << Tail(out);
    }
  }

  // ---- the rig: every stand-in on one thread, stepped once per field ---------
  void RigLoop() {
    constexpr auto kField = std::chrono::microseconds(16667);
    auto next = Clock::now();
    std::unique_lock<std::mutex> lk(mu_);
    while (!stop_) {
      const auto now = Clock::now();
      if (now >= next) {
        pk_->Step();
        ++rig_fields_;
        next += kField;
        if (next < now) next = now + kField;
      } else {
        swr_->Poll();
        pk_->Take();
      }
      for (auto& c : ctl_)
        if (c && c->Connected()) c->Pump(0);
      if (menu_) menu_->Pump(0);
      if (dcu_ && dcu_->Connected()) dcu_->Pump();
      cv_.notify_all();
      cv_.wait_for(lk, std::chrono::milliseconds(1), [&] { return stop_; });
    }
  }
  template <typename Pred>
  bool Until(Pred pred, int ms) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(ms), pred);
  }
  template <typename Fn>
  auto Locked(Fn fn) {
    std::lock_guard<std::mutex> lk(mu_);
    return fn();
  }
  // Waits for `n` field ticks at line 0's controller (false after 20 s).
  bool Fields(int n) {
    std::unique_lock<std::mutex> lk(mu_);
    ctl_[0]->Pump(0);
    const int until = ctl_[0]->rx().ticks + n;
    return cv_.wait_for(lk, std::chrono::seconds(20), [&] { return ctl_[0]->rx().ticks >= until; });
  }

  std::unique_ptr<pnlsim::Controller> ConnectLine(int line, const std::vector<uint8_t>* boards = nullptr) {
    auto c = std::make_unique<pnlsim::Controller>(line);
    const auto end = Clock::now() + std::chrono::seconds(120);
    do {
      if (c->Connect("127.0.0.1", Sys_Port(9910 + 1))) {
        if (c->SendConfig(boards ? *boards : kLineBoards[static_cast<size_t>(line)]) &&
            c->SendDataRequest({uint8_t(line), 15}))
          return c;
        return nullptr;
      }
      usleep(10000);
    } while (Clock::now() < end);
    return nullptr;
  }

  // The start: a first start that writes the setup files, both switcher
  // units assigned, then the panel with the fixture's setups, its three
  // controller lines, the menu application and DCU 1 with its devices.
  void StartAll() {
    std::vector<std::string> first_env = PanelEnv();
    ASSERT_EQ("", testutil::FirstStartWithBothSwitcherUnits(root_.path(), {"-d", "fakevd"}, first_env, 120000));
    // The first start's output is kept for the sanitizer check.
    rename((root_.path() + "/stdout.txt").c_str(), (root_.path() + "/first.txt").c_str());
    SwrSimConfig sc;
    sc.units = {1, 2};
    sc.panels = {1};
    swr_ = std::make_unique<SwrSim>(sc);
    ASSERT_TRUE(swr_->Start());
    pk_ = std::make_unique<SwrPackets>(*swr_);
    // Snapshot registers 1 to 9 of ME1 and ME2 held by switcher unit 1.
    SwrSnapshot::Register filled;
    filled.filled = true;
    for (int region : {1, 2})
      for (int n = 1; n <= 9; ++n) pk_->Snapshot().Set(1, region, n, filled);
    // The file service and the QW-NET servers listen before the panel
    // starts.
    filesim::ServiceConfig fc;
    fc.port_offset = offset_;
    fc.root = root_.path();
    file_ = std::make_unique<filesim::FileService>(fc);
    ASSERT_TRUE(file_->Listen());
    for (int i = 0; i < 2; ++i) {
      qwsim::Options o;
      o.index = i;
      o.port = QwPort(i);
      qw_[i] = std::make_unique<qwsim::Server>(o);
      // Every destination free, so that the panel may switch it; every
      // accepted set announced back as a change.
      qw_[i]->Script("SysGetProtection", qwsim::Answer::Ok(qwsim::Value::Arr({qwsim::Value::Arr({1, "", "", 0})})));
      qw_[i]->SetXptNotify(true);
      ASSERT_EQ(0, qw_[i]->Start()) << "QW-NET stand-in " << i;
    }
    std::vector<std::string> env = PanelEnv();
    env.insert(env.end(), {std::string("KESMUND_E2E_PORTS=") + kPorts, "KESMUND_E2E_TALLY=1",
                           "KESMUND_E2E_MACRO_REG=12", "KESMUND_E2E_QDE_ACTIVE=1", "KESMUND_PG_CONNINFO=" + pg_conninfo_,
                           "KESMUND_LOCK_HOLD=" + HoldFile()});
    panel_ = std::make_unique<testutil::KesmundProcess>(root_.path(), std::vector<std::string>{"-d", "fakevd"}, env);
    for (int line = 0; line < 3; ++line) {
      std::unique_ptr<pnlsim::Controller> c = ConnectLine(line);
      ASSERT_TRUE(c) << "line " << line << " did not connect\n" << panel_->Log();
      ctl_.push_back(std::move(c));
    }
    rig_ = std::thread([this] { RigLoop(); });
    ASSERT_TRUE(Until([&] { return swr_->Connected(1, 1) && swr_->Connected(2, 1) && ctl_[0]->rx().ticks > 5; },
                      120000))
        << "the switcher links did not come up\n" << panel_->Log();
    menusim::MenuAppConfig mc;
    mc.port_offset = offset_;
    auto menu = std::make_unique<menusim::MenuApp>(mc);
    ASSERT_TRUE(menu->Connect(60000)) << panel_->Log();
    // DME 1's local effect (the menu's display id 16) reports its
    // registers to the menu.
    ASSERT_TRUE(menu->SendRecord(menusim::CMD_TIMELINE, {0x82, 0x01, 16, 0x01, 0x00}));
    Locked([&] { menu_ = std::move(menu); });
    ASSERT_TRUE(file_->WaitConnect(kFileAnswerMs)) << "the panel did not connect to the file service\n"
                                                   << panel_->Log();
    file_thread_ = std::thread([this] { FileDriver(); });
    ASSERT_TRUE(panel_->WaitLog(1, "[dcu ] listen ok", 60000)) << panel_->Log();
    dcusim::DcuConfig dc;
    dc.unit = 1;
    dc.number = 1;
    dc.port_offset = offset_;
    auto dcu = std::make_unique<dcusim::Dcu>(dc);
    dcu->AttachVtr(kVtrPort);
    dcu->AttachVdcp(kVdcpPort);
    dcusim::EsbusCart& cart = *dcu->AttachEsbus(kEsbusPort).CartAt(1);
    cart.AddCut(dcusim::EsbusId(0, 3, 7), "INTRO", 0, 0, 30, 0, 0);
    cart.current = dcusim::EsbusId(0, 3, 7);
    // P-BUS only sends: what reaches the port is recorded, nothing answers.
    dcu->SetPortMuted(kPbusPort, true);
    auto editor = std::make_unique<dcusim::Editor>(*dcu, 0x30);
    dcusim::RouterBusConfig rc;
    rc.station_id = kStation;
    auto bus = std::make_unique<dcusim::RouterBus>(*dcu, rc);
    ASSERT_TRUE(dcu->Connect()) << panel_->Log();
    Locked([&] {
      dcu_ = std::move(dcu);
      editor_ = std::move(editor);
      bus_ = std::move(bus);
    });
    ASSERT_TRUE(Until([&] { return dcu_->HelloSeen() && dcu_->Identified(); }, 60000))
        << dcusim::Describe(*dcu_) << "\n" << panel_->Log();
  }

  // ---- the drivers ------------------------------------------------------------
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  void Switch(size_t line, int unit, int kind, int number, bool down) {
    if (ctl_[line] && ctl_[line]->Connected())
      ctl_[line]->SendSwitch(unit, kind, number, down ? 1 : 0, kind == kLed ? number : 60 + number);
  }
  // One random input event on a random line (mu_ held): a press (released
  // by the next one on that line), a knob turn, a lever or trackball move.
  void RandomInput() {
    const size_t line = static_cast<size_t>(Rand(0, 2));
    Held& h = held_[line];
    if (h.down) {
      Switch(line, h.unit, h.kind, h.number, false);
      h.down = false;
      ++counts_.releases;
      return;
    }
    pnlsim::Controller* c = ctl_[line].get();
    if (!c || !c->Connected()) return;
    switch (Rand(0, 5)) {
      case 0:
        c->TurnKnob(Rand(0, 3), Rand(1, 8), static_cast<int16_t>(Rand(-20, 20)));
        ++counts_.moves;
        return;
      case 1: {
        const uint16_t v = static_cast<uint16_t>(Rand(0, 1023));
        c->MoveLever(1, v);
        ++counts_.moves;
        return;
      }
      case 2:
        c->MoveTrackball(Rand(0, 3), static_cast<int16_t>(Rand(-50, 50)), static_cast<int16_t>(Rand(-50, 50)), 0);
        ++counts_.moves;
        return;
      default:
        // A key of any unit of the line, a plain switch or an LED key.
        h = {true, Rand(0, 3), Rand(0, 1) ? kLed : kButton, Rand(1, 40)};
        Switch(line, h.unit, h.kind, h.number, true);
        ++counts_.presses;
        return;
    }
  }
  // A module link closed and connected again (lines 1 and 2 in turn;
  // line 2 with its boards changed every other time, kLine2Grown).
  void ReconnectLine() {
    const size_t line = 1 + (counts_.reconnects % 2);
    const bool grown = line == 2 && (counts_.reconnects / 2) % 2 == 0;
    Locked([&] {
      held_[line].down = false;
      ctl_[line]->Close();
    });
    std::unique_ptr<pnlsim::Controller> c = ConnectLine(static_cast<int>(line), grown ? &kLine2Grown : nullptr);
    counts_.rebuilds += line == 2;
    Locked([&] {
      if (c) ctl_[line] = std::move(c);
    });
    ++counts_.reconnects;
    if (!ctl_[line]->Connected()) ADD_FAILURE() << "line " << line << " did not connect again";
  }
  void MenuStep() {
    Locked([&] {
      switch (counts_.menu++ % 10) {
        case 0:
          menu_->SendGenMsg(10, 0x1000, true, {1, 0, uint8_t(Rand(1, 8)), 0, uint8_t(Rand(30, 40))});
          break;
        case 1:
          menu_->SendGenMsg(10, 0x1011, false, {1});  // ME1's enable, read
          break;
        case 2:
          menu_->SendGenMsg(17, 0x8014, true, {0, 12});  // macro recall
          break;
        case 3:
          menu_->SendGenMsg(13, 0x0002, true, {0, 7, 0, 1, 0, 5, 1, 0, 5});  // shot box contents
          break;
        case 4:
          menu_->SendGenMsg(13, 0x0003, true, {0, 7});  // shot box recall
          break;
        case 5:
          menu_->SendGenMsg(14, 0x2202, false, {0x00});  // timeline device 0 status
          break;
        case 6:
          menu_->SendGenMsg(14, 0x2200, true, {0x00, 0x00, 0x00, 0x01});  // its target set
          break;
        case 7:
          menu_->SendGenMsg(10, 0x1000, false, {1, 0, uint8_t(Rand(1, 8))});
          break;
        case 8:
          // A route on the router bus: row 0, destination button 1, a
          // source button.
          menu_->SendGenMsg(22, 0x0002, true, {0, 1, uint8_t(Rand(1, 8))});
          break;
        default:
          // The register group (A to C): the registers in memory are saved
          // under the old group and the new group's files loaded.
          if (counts_.menu % 50 == 0) {
            menu_->SendGenMsg(10, 0x10A7, true, {0, uint8_t(Rand(0, 2))});
          } else {
            // Tally setup items, decoded on "Tally" against its pass: a
            // reserved item's write (the setup applied again after the
            // menu's quiet) and a read of switcher A's level.
            menu_->SendGenMsg(12, 0x0000, true, {0});
            menu_->SendGenMsg(12, 0x0100, false, {});
          }
          break;
      }
    });
  }
  // A transport command's targets: timeline devices 0 to 2 (16-bit
  // device bits), no frame memory channels or pairs, `size` bytes.
  static Bytes Devices(size_t size) {
    Bytes b(size, 0);
    b[0] = 0x07;
    return b;
  }
  void TimelineStep() {
    switch (counts_.timeline++ % 7) {
      case 0: {
        // The port trigger of one serial port in turn (its sensing again).
        const uint8_t port = static_cast<uint8_t>((counts_.timeline / 7) % kSerialPorts);
        testutil::PostTimelineCommand(key_base_, 1, 59, {port});
        break;
      }
      case 1:
        testutil::PostTimelineCommand(key_base_, 1, 38, Devices(14));  // manual play
        break;
      case 2:
        testutil::PostTimelineCommand(key_base_, 1, 37, Devices(10));  // manual stop
        break;
      case 6: {
        // A cue-up (kind 2) to 00:00:ss:ff.
        Bytes cue = {0x02};
        const Bytes targets = Devices(10);
        cue.insert(cue.end(), targets.begin(), targets.end());
        cue.insert(cue.end(), {uint8_t(Rand(0, 29)), uint8_t(Rand(0, 59)), 0x00, 0x00});
        testutil::PostTimelineCommand(key_base_, 1, 45, cue);
        break;
      }
      case 3:
        Locked([&] { Switch(1, kUtilUnit, kButton, kRunKey, true); });
        Fields(2);
        Locked([&] { Switch(1, kUtilUnit, kButton, kRunKey, false); });
        break;
      case 4:
        Locked([&] { Switch(1, kUtilUnit, kButton, kRewindKey, true); });
        Fields(2);
        Locked([&] { Switch(1, kUtilUnit, kButton, kRewindKey, false); });
        break;
      default:
        // A macro recall from the ten-key: MACRO, 1, 2, ENTER.
        for (const auto& k : {std::pair<int, int>{kLed, kMacroKey}, {kButton, kDigit0 + 1}, {kButton, kDigit0 + 2},
                              {kButton, kEnter}}) {
          Locked([&] { Switch(0, kTenKeyUnit, k.first, k.second, true); });
          Fields(2);
          Locked([&] { Switch(0, kTenKeyUnit, k.first, k.second, false); });
          Fields(2);
        }
        break;
    }
  }
  // One key of the ten-key pressed and released (then two fields).
  void TenKey(int kind, int number) {
    Locked([&] { Switch(0, kTenKeyUnit, kind, number, true); });
    Fields(2);
    Locked([&] { Switch(0, kTenKeyUnit, kind, number, false); });
    Fields(2);
  }
  // The devices from the menu (group 14): the VDCP server's work buffer
  // and the test fires, the P-BUS work buffer, test fire and direct
  // commands.
  void DeviceStep() {
    Locked([&] {
      switch (counts_.devices++ % 8) {
        case 0:
          // The VDCP's work buffer: clip "CLIP", in point 00:00:ss:00,
          // action 1 (cue-up).
          menu_->SendGenMsg(14, 0x0205, true, {kVdcpDev, 'C', 'L', 'I', 'P'});
          menu_->SendGenMsg(14, 0x0200, true, {kVdcpDev, 0x00, 0x00, uint8_t(Rand(0, 0x59)), 0x00});
          menu_->SendGenMsg(14, 0x0204, true, {kVdcpDev, 1});
          break;
        case 1:
          menu_->SendGenMsg(14, 0x0F01, true, {2, kVdcpDev});  // test fire: a device's work buffer
          break;
        case 2:
          menu_->SendGenMsg(14, 0x0F01, true, {2, kVtrDev});
          break;
        case 3:
          menu_->SendGenMsg(14, 0x0F01, true, {2, kEsbusDev});
          break;
        case 4:
          // P-BUS work buffer entry 1..24: recall (kind 2) of a register.
          menu_->SendGenMsg(14, 0x0000, true, {0, uint8_t(Rand(1, 24)), 2, 0x00, uint8_t(Rand(1, 250))});
          break;
        case 5:
          menu_->SendGenMsg(14, 0x0F01, true, {0, 0});  // test fire: the P-BUS work buffer
          break;
        case 6:
          // A P-BUS direct command: store, recall or step of one entry.
          menu_->SendGenMsg(14, 0x2000, true, {0, uint8_t(Rand(1, 24)), uint8_t(Rand(1, 3)), 0x00, uint8_t(Rand(1, 15))});
          break;
        default:
          menu_->SendGenMsg(14, 0x2202, false, {uint8_t(Rand(kVtrDev, kEsbusDev))});  // a device's status
          break;
      }
    });
  }
  // Snapshots: a store and a recall of ME1 from the ten-key (SNAPSHOT,
  // ME1, then STORE or RECALL, a digit, ENTER), and the menu's recall over
  // ME1, ME2 and DME 1.
  void SnapshotStep() {
    const int n = Rand(1, 9);
    const int which = counts_.snapshots++ % 3;
    switch (which) {
      case 0:
      case 1:
        for (const auto& k : {std::pair<int, int>{kLed, kSnapshotKey},
                              {kLed, kMe1Key},
                              {kLed, which == 0 ? kStoreKey : kRecallKey},
                              {kButton, kDigit0 + n},
                              {kButton, kEnter}})
          TenKey(k.first, k.second);
        break;
      default: {
        // Operation command 1D: the switcher word (ME1, ME2), the DME word
        // (DME 1), the register.
        Bytes p(18, 0);
        p[7] = 0x06;
        p[10] = 0x01;
        p[17] = uint8_t(n);
        Locked([&] { menu_->SendGenMsg(11, 0x001D, true, p); });
        break;
      }
    }
  }
  // DME 1's local effect through the timeline: keyframe store, recall,
  // run and rewind of a register (region word 0 bit 0: DME 1).
  void DmeStep() {
    static constexpr int kCommands[] = {2, 3, 20, 27};
    const int cmd = kCommands[counts_.dme++ % 4];
    int reg = Rand(1, 399);
    if (reg % 100 == 0) ++reg;
    Bytes p(14, 0);
    p[0] = 0x01;
    p[12] = uint8_t(reg);
    p[13] = uint8_t(reg >> 8);
    testutil::PostTimelineCommand(key_base_, 1, cmd, p);
  }
  // QW-NET: a crosspoint change announced by the server the panel is on
  // (the primary while it is up), and now and then a drop: the primary's
  // connections closed, or the primary stopped and started again some
  // fields later.
  void QwnetStep() {
    const int step = counts_.qwnet++;
    if (step % 6 == 5) {
      if ((step / 6) % 2 == 0) {
        qw_[0]->Drop();
      } else {
        qw_[0]->Stop();
        Fields(30);
        // Its port may still be held a moment by the closed connections:
        // tried again a few fields later (the secondary serves meanwhile).
        int tries = 0;
        while (qw_[0]->Restart() != 0 && ++tries < 10) Fields(10);
        if (tries == 10) printf("soak: the QW-NET primary could not listen again; the secondary serves on\n");
      }
      ++counts_.qw_drops;
      return;
    }
    using qwsim::Value;
    const Value change = Value::Arr({Value::Arr({Value::Arr({Rand(1, 8), 1}), 1, Rand(1, 8)})});
    for (auto& q : qw_)
      if (!q->OpenConns().empty()) {
        q->Push("SysXptChanged", change);
        break;
      }
  }

  // The file service on a thread of its own: a category claimed, saved by
  // the panel ("Get"), loaded back ("Put") and freed ("Standby"), one
  // category after another; every fifth round the service drops the link
  // (the panel connects again by itself).  Each request waits for its
  // answer.
  void FileDriver() {
    const std::string user = "soak";
    for (int round = 0; !file_stop_.load(); ++round) {
      if (!file_->Announced() && !file_->WaitConnect(kFileAnswerMs)) {
        ++file_counts_.unanswered;
        continue;
      }
      const std::string category = kFileCategories[round % (sizeof kFileCategories / sizeof kFileCategories[0])];
      if (!file_->Claim(category, user, kFileAnswerMs).ok) ++file_counts_.unanswered;
      if (file_->Get(category, kFileAnswerMs).ok)
        ++file_counts_.gets;
      else
        ++file_counts_.unanswered;
      if (file_stop_.load()) break;
      if (file_->Put(category, kFileAnswerMs).ok)
        ++file_counts_.puts;
      else
        ++file_counts_.unanswered;
      if (!file_->Standby(category, kFileAnswerMs).ok) ++file_counts_.unanswered;
      file_->ClearReceived();
      if (round % 5 == 4) {
        file_->Drop();
        ++file_counts_.drops;
      }
      std::unique_lock<std::mutex> lk(file_mu_);
      file_cv_.wait_for(lk, std::chrono::seconds(1), [&] { return file_stop_.load(); });
    }
  }
  void StopFileDriver() {
    {
      std::lock_guard<std::mutex> lk(file_mu_);
      file_stop_ = true;
    }
    file_cv_.notify_all();
    if (file_thread_.joinable()) file_thread_.join();
  }

  // The switcher's side and the DCU's: status, tally, GPI, editor.
  void PeerStep() {
    Locked([&] {
      switch (counts_.peer++ % 6) {
        case 0:
          pk_->SetCrosspoint(Rand(1, 2), Rand(1, 4), Rand(0, 1), Rand(1, 60));
          break;
        case 1:
          pk_->SetTallyOnAir(1, 1, Rand(0, 15), Rand(0, 1) != 0);
          break;
        case 2: {
          uint8_t g[9] = {};
          for (uint8_t& b : g) b = static_cast<uint8_t>(Rand(0, 255));
          dcu_->SetGpiInputs(g);
          break;
        }
        case 3:
          editor_->Send({0x03, 0x00, 0x80, uint8_t(Rand(1, 8))});
          break;
        case 4:
          editor_->Send({0x03, 0x24, 0x11, 0xFF});
          break;
        default:
          dcu_->AdvanceFields(1);
          break;
      }
    });
  }
  // Links dropped by their peers: switcher unit 2 (it connects again by
  // itself) and DCU 1 (connected again here).
  void DropLinks() {
    if (counts_.drops++ % 2 == 0) {
      Locked([&] { swr_->CloseOwn(2, 1); });
      return;
    }
    Locked([&] { dcu_->DropLink(); });
    Fields(10);
    Locked([&] {
      if (!dcu_->Connect()) ADD_FAILURE() << "DCU 1 did not connect again";
    });
  }

  // The stand-ins' records kept short for a long run (mu_ held).
  void Forget() {
    for (auto& c : ctl_)
      if (c) c->ClearReceived();
    menu_->ClearReceived();
    pk_->Clear();
    for (auto& q : qw_) {
      qw_totals_.registrations += q->Count("SysRegDevInfo");
      qw_totals_.sets += q->Count("SysSetXptBA");
      qw_totals_.anomalies += static_cast<int>(q->Anomalies().size());
      q->Clear();
    }
  }

  // The end: nothing held, then a press on ME1's A row reaches switcher
  // unit 1 (three buttons tried, in case a random press left one in a
  // mode of its own).
  bool PressStillReachesTheSwitcher() {
    Locked([&] {
      for (size_t line = 0; line < held_.size(); ++line)
        if (held_[line].down) Switch(line, held_[line].unit, held_[line].kind, held_[line].number, false);
    });
    Fields(10);
    for (int b = 0; b < 3; ++b) {
      const size_t from = Locked([&] { return swr_->Get(1, 1)->received.size(); });
      Locked([&] { Switch(0, 0, kLed, kARow + b, true); });
      const bool arrived = Until(
          [&] {
            const Bytes& rx = swr_->Get(1, 1)->received;
            return rx.size() > from &&
                   std::search(rx.begin() + static_cast<long>(from), rx.end(), kAnyARowXpt.begin(),
                               kAnyARowXpt.end()) != rx.end();
          },
          60000);
      Locked([&] { Switch(0, 0, kLed, kARow + b, false); });
      Fields(4);
      if (arrived) return true;
    }
    return false;
  }

  struct Held {
    bool down = false;
    int unit = 0, kind = 0, number = 0;
  };
  struct Counts {
    int presses = 0, releases = 0, moves = 0, reconnects = 0, rebuilds = 0, menu = 0, timeline = 0, peer = 0, drops = 0;
    int devices = 0, snapshots = 0, dme = 0, qwnet = 0, qw_drops = 0;
  };
  // The file driver's (its thread's; read after it ended or as they stand).
  struct FileCounts {
    std::atomic<int> gets{0}, puts{0}, drops{0}, unanswered{0};
  };

  testutil::TempDir root_;
  int offset_ = -1, key_base_ = 0;
  uint32_t seed_ = 0;
  std::mt19937 rng_;
  std::string tsan_dir_, tsan_options_, outer_log_path_;
  std::unique_ptr<SwrSim> swr_;
  std::unique_ptr<SwrPackets> pk_;
  std::unique_ptr<testutil::KesmundProcess> panel_;
  std::vector<std::unique_ptr<pnlsim::Controller>> ctl_;
  std::unique_ptr<menusim::MenuApp> menu_;
  std::unique_ptr<dcusim::Dcu> dcu_;
  std::unique_ptr<dcusim::Editor> editor_;
  std::unique_ptr<dcusim::RouterBus> bus_;
  std::string db_, pg_conninfo_, own_pg_info_;
  std::unique_ptr<filesim::FileService> file_;  // the file driver's once it runs
  std::thread file_thread_;
  std::atomic<bool> file_stop_{false};
  std::mutex file_mu_;
  std::condition_variable file_cv_;
  FileCounts file_counts_;
  std::unique_ptr<qwsim::Server> qw_[2];
  struct QwTotals {
    int registrations = 0, sets = 0, anomalies = 0;
  } qw_totals_;  // what the servers received before each Clear
  std::vector<Held> held_ = std::vector<Held>(3);
  Counts counts_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::thread rig_;
  bool stop_ = false;
  uint64_t rig_fields_ = 0;
};

TEST_F(Soak, EveryThreadDrivenAtOnceLeavesNoReportAndThePanelAnswering) {
  StartAll();
  if (HasFatalFailure()) return;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(SoakSeconds());
  // Each driver on its own period (fields of the panel's clock at line 0).
  auto last_reconnect = start, last_drop = start, last_forget = start;
  int step = 0;
  while (Clock::now() < end) {
    Locked([&] { RandomInput(); });
    if (step % 4 == 0) MenuStep();
    if (step % 4 == 1) PeerStep();
    if (step % 10 == 2) TimelineStep();
    if (step % 10 == 5) DeviceStep();
    if (step % 20 == 7) SnapshotStep();
    if (step % 10 == 8) DmeStep();
    if (step % 20 == 9) QwnetStep();
    const auto now = Clock::now();
    if (now - last_reconnect > std::chrono::seconds(4)) {
      ReconnectLine();
      last_reconnect = now;
    }
    if (now - last_drop > std::chrono::seconds(15)) {
      DropLinks();
      last_drop = now;
    }
    if (now - last_forget > std::chrono::seconds(10)) {
      Locked([&] { Forget(); });
      last_forget = now;
    }
    ASSERT_TRUE(panel_->Alive()) << "the panel ended during the soak\n" << Tail(panel_->Stdout()) << Tail(panel_->Log());
    if (!Fields(1)) ADD_FAILURE() << "no field tick on line 0 for 20 s";
    ++step;
  }
  StopFileDriver();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  printf("soak: %.0f s, %d steps, %d presses, %d releases, %d moves, %d reconnects (%d with changed boards), %d menu, "
         "%d timeline, "
         "%d peer, %d link drops, %d device, %d snapshot, %d DME, %d QW-NET steps (%d server drops), "
         "%llu rig fields\n",
         secs, step, counts_.presses, counts_.releases, counts_.moves, counts_.reconnects, counts_.rebuilds,
         counts_.menu,
         counts_.timeline, counts_.peer, counts_.drops, counts_.devices, counts_.snapshots, counts_.dme,
         counts_.qwnet, counts_.qw_drops, static_cast<unsigned long long>(Locked([&] { return rig_fields_; })));
  printf("soak: file service: %d saves, %d loads, %d link drops, %d requests unanswered\n", file_counts_.gets.load(),
         file_counts_.puts.load(), file_counts_.drops.load(), file_counts_.unanswered.load());
  Locked([&] {
    printf("soak: DCU 1 serial data sent: VTR %zu, VDCP %zu, ES-Bus %zu, P-BUS %zu frames\n",
           dcu_->PortOut(kVtrPort).size(), dcu_->PortOut(kVdcpPort).size(), dcu_->PortOut(kEsbusPort).size(),
           dcu_->PortOut(kPbusPort).size());
    Forget();
  });
  printf("soak: QW-NET: %d registrations, %d break-away sets, %d anomalies\n", qw_totals_.registrations,
         qw_totals_.sets, qw_totals_.anomalies);
  RecordProperty("steps", step);
  RecordProperty("reconnects", counts_.reconnects);
  RecordProperty("file_saves", file_counts_.gets.load());
  RecordProperty("file_loads", file_counts_.puts.load());
  // The file service was reached: a save and a load answered.
  EXPECT_GT(file_counts_.gets.load(), 0) << "no save through the file service was answered\n" << Tail(panel_->Log());
  EXPECT_GT(file_counts_.puts.load(), 0) << "no load through the file service was answered\n" << Tail(panel_->Log());

  ASSERT_TRUE(panel_->Alive()) << "the panel ended\n" << Tail(panel_->Stdout()) << Tail(panel_->Log());
  EXPECT_TRUE(PressStillReachesTheSwitcher()) << "a crosspoint press no longer reaches switcher unit 1\n"
                                              << Tail(panel_->Log());
  {
    std::lock_guard<std::mutex> lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  rig_.join();
  panel_->Signal(SIGTERM);
  EXPECT_EQ(1, panel_->Wait(120000)) << "the panel did not stop on SIGTERM with its status 1\n" << Tail(panel_->Stdout());
  PrintHolds();
}

}  // namespace
