// What the router bus sees of a panel through the whole process and the
// DCU stand-in's router bus: a station given id 5 by the master takes the
// master's table and names, asks for the one name the broadcast missed,
// keeps the completed names in its setup and shows the answered name on
// the menu's router page, answers the presence poll, and sends a 300-byte
// data read in 128-byte pieces, its pair-assign data built from the
// master's table; a panel given id 1 broadcasts its own default table.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dcu_sim.h"
#include "duv/port_window.h"
#include "kesmund_process.h"
#include "menu_sim.h"
#include "rlnk_sim.h"
#include "setup/setup_layout.h"
#include "testutil.h"
#include "e2e/rtrbus_rig.h"

namespace {

constexpr int kWaitMs = 120000;

// A name as the setup keeps it: 16 bytes, zero-padded.
std::string Name16(const std::string& text) {
  std::string s = text.substr(0, 16);
  s.resize(16, '\0');
  return s;
}

// A panel (unit 1) on a private port window and queue key base, with DCU 1
// of the stand-in and the router bus behind it.  With `fixture_env` the
// panel is the end-to-end build (kesmund_e2e) with those fixture switches.
class RlnkPanel {
 public:
  explicit RlnkPanel(int station_id, const std::vector<std::string>& fixture_env = {})
      : offset_(testutil::ClaimProcessPortWindow()), key_base_(testutil::UniqueKeyBase()) {
    setenv("KESMUND_BIN", fixture_env.empty() ? KESMUND_PANEL_BIN : KESMUND_E2E_BIN, 1);
    std::vector<std::string> env = {"KESMUND_PORT_OFFSET=" + std::to_string(offset_),
                                    "KESMUND_KEY_BASE=" + std::to_string(key_base_)};
    env.insert(env.end(), fixture_env.begin(), fixture_env.end());
    panel_ = std::make_unique<testutil::KesmundProcess>(root_.path(), std::vector<std::string>{"-d", "fakevd"}, env);
    rig_ = std::make_unique<RouterBusRig>(offset_, key_base_, station_id);
  }

  bool Ok() const { return offset_ >= 0; }
  int Offset() const { return offset_; }
  testutil::KesmundProcess& Panel() { return *panel_; }
  dcusim::Dcu& Dcu() { return rig_->Dcu(); }
  dcusim::RouterBus& Bus() { return rig_->Bus(); }
  RouterBusRig& Rig() { return *rig_; }
  std::string Log() const { return panel_->Log(); }
  // n bytes at offset `at` of the panel's setup master file (mapped by the
  // panel, so what it writes shows here at once).
  std::string SetupBytes(size_t at, size_t n) const {
    std::ifstream f(root_.path() + "/quen/system_setup/kes_mund1/ZazSetup1.bin", std::ios::binary);
    std::string s(n, '\0');
    if (!f.seekg(static_cast<std::streamoff>(at)) || !f.read(s.data(), static_cast<std::streamsize>(n))) return {};
    return s;
  }
  std::string Why() const { return dcusim::Describe(rig_->Bus()) + "\n" + Sent() + panel_->Log(); }

  std::string Sent() const {
    std::string s;
    for (const auto& p : rig_->Bus().Packets()) s += dcusim::DescribeSent(p) + "\n";
    return s;
  }

  // The listener is open, the stand-in connected and bound as DCU 1.
  ::testing::AssertionResult ConnectBound() {
    ::testing::AssertionResult bound = rig_->Bind(*panel_, kWaitMs);
    if (!bound) bound << "\n" << panel_->Stdout();
    return bound;
  }
  // Bound, and station `station` by the master's assignment.
  ::testing::AssertionResult TakeStationId(int station) { return rig_->TakeStationId(*panel_, station, kWaitMs); }

  bool Wait(const std::function<bool()>& done) { return rig_->Wait(done, kWaitMs); }
  // Everything the bus had to send has left the stand-in and the panel's
  // router-bus thread has taken it from its receive queue (unit 1's queue
  // +1180): what follows does not queue up behind it, however slowly the
  // panel runs.  `pump` keeps other stand-ins read meanwhile.
  bool Drained(const std::function<void()>& pump = {}) { return rig_->Drained(kWaitMs, pump); }
  bool WaitLog(const std::string& needle) {
    return Wait([&] { return Log().find(needle) != std::string::npos; });
  }
  // Writes `bytes` at offset `at` of the setup master file, which the
  // panel has mapped: the running panel sees them at once.
  void PatchSetup(size_t at, const std::vector<uint8_t>& bytes) const {
    std::fstream f(root_.path() + "/quen/system_setup/kes_mund1/ZazSetup1.bin",
                   std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  int offset_;
  int key_base_;
  testutil::TempDir root_;
  std::unique_ptr<testutil::KesmundProcess> panel_;
  std::unique_ptr<RouterBusRig> rig_;
};

// Station 5: the master assigns the id and broadcasts one table cycle and
// a name block that misses position 7; the panel asks the master for
// exactly that name, keeps the completed block in its setup, answers the
// presence poll with 39 at 1FFF, and answers station 9's read of 300
// bytes from 200h in pieces of 128, 128 and 44 bytes, addressed to the
// master.
TEST(E2eRlnk, StationTakesIdAsksMissingNameAnswersPollAndRead) {
  RlnkPanel p(5);
  ASSERT_TRUE(p.Ok());
  dcusim::RouterBus& bus = p.Bus();
  for (int n = 1; n <= 160; ++n) bus.SetName(0, n, "SRC " + std::to_string(n));
  ASSERT_TRUE(p.ConnectBound());

  ASSERT_TRUE(p.Wait([&] { return bus.IdRequests() >= 1; })) << p.Why();
  bus.AssignStationId(5);
  ASSERT_TRUE(p.WaitLog("R-Lnk Station Id set 0x05")) << p.Why();

  bus.BroadcastTable(dcusim::kTableChunks);
  // The block's first name starts the collection: it must not meet a
  // receive queue still full of table chunks on a slow machine.
  ASSERT_TRUE(p.Drained()) << p.Why();
  bus.BroadcastNameBlock(1, {7});
  // A pass that looks while the block is still arriving may ask for a
  // later position too; the master answers those, and position 7 is the
  // one that stays missing.
  auto asked7 = [&] {
    for (const dcusim::NameRequest& r : bus.NameRequests())
      if (r.position == 7) return true;
    return false;
  };
  ASSERT_TRUE(p.Wait(asked7)) << p.Why();
  for (const dcusim::NameRequest& r : bus.NameRequests()) {
    EXPECT_EQ(5, r.h.from);
    EXPECT_EQ(dcusim::kBusMaster, r.h.dest);
    EXPECT_EQ(1, r.asked);
    EXPECT_EQ(1, r.block);
  }
  // The master's answer completes the block, and the end of the
  // collection writes the names it gathered into the setup's router name
  // tables, from which the description names are rebuilt: with the
  // factory group settings the second table takes group 0's names.
  auto second_name = [&](int number) {
    return p.SetupBytes(setup_layout::kRouterSecondNamesOff + 16 * static_cast<size_t>(number - 1), 16);
  };
  // The panel writes the table whole into its mapped setup file, in an
  // order of its own (a large copy may run from the end): the names are
  // looked at once all of them are there.
  const std::vector<int> numbers = {1, 6, 7, 8, 160};
  auto all_there = [&] {
    for (int n : numbers)
      if (second_name(n) != Name16("SRC " + std::to_string(n))) return false;
    return true;
  };
  ASSERT_TRUE(p.Wait(all_there)) << p.Why();
  for (int n : numbers) EXPECT_EQ(Name16("SRC " + std::to_string(n)), second_name(n)) << n;

  ASSERT_TRUE(p.Drained()) << p.Why();
  bus.PresencePoll();
  ASSERT_TRUE(p.Wait([&] { return !bus.PresenceAnswers().empty(); })) << p.Why();
  const dcusim::PageChunk a = bus.PresenceAnswers().front();
  EXPECT_EQ(5, a.h.from);
  EXPECT_EQ(dcusim::kBusMaster, a.h.dest);

  constexpr uint8_t kAsker = 9;
  bus.ReadPanelData(kAsker, 0x200, 300);
  ASSERT_TRUE(p.Wait([&] { return bus.Read(kAsker) && bus.Read(kAsker)->done; })) << p.Why();
  const dcusim::RouterBus::DataRead& read = *bus.Read(kAsker);
  EXPECT_EQ(300u, read.data.size());
  ASSERT_EQ(3u, read.pieces.size()) << p.Why();
  // An ordinary station answers the master (D1 1) with 46 while more
  // follows and 06 on the last piece.
  const struct {
    int address;
    size_t size;
    uint8_t command;
  } pieces[3] = {{0x200, 128, 0x46}, {0x280, 128, 0x46}, {0x300, 44, 0x06}};
  std::vector<dcusim::DataAnswer> answers;
  for (const dcusim::Bytes& d : bus.DataOf(6)) {
    dcusim::DataAnswer a;
    if (dcusim::DecodeDataAnswer(d, &a) && a.requester == kAsker) answers.push_back(a);
  }
  ASSERT_EQ(3u, answers.size()) << p.Why();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pieces[i].address, read.pieces[i].address) << i;
    EXPECT_EQ(pieces[i].size, read.pieces[i].size) << i;
    EXPECT_EQ(pieces[i].command, read.pieces[i].command) << i;
    EXPECT_EQ(pieces[i].command, answers[i].h.command) << i;
    EXPECT_EQ(dcusim::kBusMaster, answers[i].h.dest) << i;
    EXPECT_EQ(5, answers[i].h.from) << i;
    EXPECT_EQ(pieces[i].address, answers[i].address) << i;
  }
  EXPECT_TRUE(bus.Anomalies().empty()) << p.Why();
}

// The master: given id 1 the panel builds its default table and, on the
// bus's permission, broadcasts it in page chunks that the bus can take and
// that carry the default values.
TEST(E2eRlnk, MasterBuildsDefaultTableAndBroadcastsChunks) {
  RlnkPanel p(1);
  ASSERT_TRUE(p.Ok());
  dcusim::RouterBus& bus = p.Bus();
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.Wait([&] { return bus.IdRequests() >= 1; })) << p.Why();
  bus.AssignStationId(1);
  ASSERT_TRUE(p.WaitLog("R-Lnk Station Id set 0x01")) << p.Why();
  // Values of the default table on page 0: source and destination 123,
  // the device name and the byte the presence poll reads.
  const struct {
    const char* what;
    int offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"source 123", 0x0100 + 122 * 4, {0x01, 0x23, 0x00, 0x7B}},
      {"destination 123", 0x0900 + 122 * 5, {0x11, 0x23, 0x00, 0x7B, 0x01}},
      {"device name", 0x1FE0, {'T', 'L', 'W', '-', '4', '1', '0', '0'}},
      {"poll byte", 0x1FFF, {0x39}},
  };
  auto arrived = [&](int offset, size_t n) {
    for (const dcusim::PageChunk& c : bus.TableChunks())
      if (c.page == 0 && c.offset <= offset && offset + static_cast<int>(n) <= c.offset + static_cast<int>(c.bytes.size()))
        return true;
    return false;
  };
  ASSERT_TRUE(p.Wait([&] {
    for (const auto& c : cases)
      if (!arrived(c.offset, c.bytes.size())) return false;
    return true;
  })) << p.Why();
  for (const auto& c : cases) {
    const uint8_t* at = bus.PanelTable(0) + c.offset;
    EXPECT_EQ(c.bytes, std::vector<uint8_t>(at, at + c.bytes.size())) << c.what;
  }
  for (const dcusim::PageChunk& c : bus.TableChunks()) EXPECT_EQ(1, c.h.from);
  EXPECT_TRUE(bus.Anomalies().empty()) << p.Why();
}

// The name the master's broadcast missed, once the panel has asked for it
// and the master has answered, is what the menu's router page shows for
// source 7: the panel sends the page's source names unasked, and one of
// them is "SRC 7" (before the answer source 7 has no description name and
// shows its type and number instead).
TEST(E2eRlnk, NameTheBroadcastMissedIsAskedForAndShowsOnTheMenusRouterPage) {
  RlnkPanel p(5);
  ASSERT_TRUE(p.Ok());
  dcusim::RouterBus& bus = p.Bus();
  for (int n = 1; n <= 160; ++n) bus.SetName(0, n, "SRC " + std::to_string(n));
  ASSERT_TRUE(p.TakeStationId(5)) << p.Why();
  menusim::MenuAppConfig mc;
  mc.unit = 1;
  mc.port_offset = p.Offset();
  menusim::MenuApp menu(mc);
  ASSERT_TRUE(menu.Connect(kWaitMs)) << p.Log();

  // The table carries the crosspoints (destination n shows source n on
  // level 1) and the type names the page falls back to.
  bus.BroadcastTable(dcusim::kTableChunks);
  ASSERT_TRUE(p.Drained([&] { menu.Pump(1); })) << p.Why();
  menu.ClearReceived();
  bus.BroadcastNameBlock(1, {7});

  // Router page names: {row, button, 17-byte name} after the code, for
  // the source list (4) and the source buttons (5: {x, table, button}).
  const std::string want = "SRC 7";
  auto shows = [&] {
    menusim::GenMsg g;
    for (const menusim::Record& r : menu.rx().records) {
      if (!menusim::DecodeGenMsg(r, &g) || g.sub_type != 22 || (g.code != 0x0004 && g.code != 0x0005)) continue;
      const size_t at = g.code == 0x0004 ? 2 : 3;
      if (g.params.size() < at + want.size() + 1) continue;
      const std::string name(g.params.begin() + static_cast<long>(at), g.params.begin() + static_cast<long>(at + 16));
      if (name.compare(0, want.size() + 1, want + std::string(1, '\0')) == 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(p.Wait([&] { return menu.Pump(1), shows(); })) << p.Why();
  bool asked7 = false;
  for (const dcusim::NameRequest& r : bus.NameRequests()) asked7 = asked7 || r.position == 7;
  EXPECT_TRUE(asked7) << p.Why();
  EXPECT_TRUE(bus.Anomalies().empty()) << p.Why();
}

// Pair-assign data read by another station after the master's table has
// been taken: with the switcher's router window on destinations 401 to 748
// (the fixture's tally setup), the destination part of the panel's data
// holds the master's codes of those destinations.  The master's table
// gives destination n the decimal code of type 3, {3h | hundreds, tens |
// units}; the pair-assign form is {3h | number bits 8-10, number bits
// 0-7}: destination 401 -> 31 91, 500 -> 31 F4.  The panel announces the
// rebuilt data with the change notice to all stations (bits 1F at its
// address (5 - 1) * 2 = 8) when the bus asks for a reconnect.
TEST(E2eRlnk, PairAssignReadCarriesTheMastersDestinationCodes) {
  RlnkPanel p(5, {"KESMUND_E2E_TALLY=1"});
  ASSERT_TRUE(p.Ok());
  dcusim::RouterBus& bus = p.Bus();
  ASSERT_TRUE(p.TakeStationId(5)) << p.Why();
  ASSERT_TRUE(p.WaitLog("E2E: tally setup of the fixture")) << p.Why();

  // Cycles of the table until the panel has it complete and announces
  // its pair-assign data; the reconnect, after each full cycle, asks it to
  // build the data anew (repeated while no notice came: on a slow machine
  // a cycle may not have been taken whole).
  bus.SetCyclicBroadcast(true);
  auto notice = [&] {
    for (const dcusim::DataAnswer& a : bus.ChangeNotices())
      if (a.h.from == 5 && a.address == 8 && a.data == dcusim::Bytes{0x1F}) return true;
    return false;
  };
  size_t next_reconnect = dcusim::kTableChunks + 1;
  ASSERT_TRUE(p.Wait([&] {
    if (bus.TableChunksSent() >= next_reconnect) {
      bus.Send({0, 255, 0x8F, 1});
      next_reconnect = bus.TableChunksSent() + dcusim::kTableChunks;
    }
    return notice();
  })) << p.Why();
  bus.SetCyclicBroadcast(false);
  ASSERT_TRUE(p.Drained()) << p.Why();

  constexpr uint8_t kAsker = 9;
  constexpr int kDestinations = 512 + 3840;
  bus.ReadPanelData(kAsker, kDestinations, 300);
  ASSERT_TRUE(p.Wait([&] { return bus.Read(kAsker) && bus.Read(kAsker)->done; })) << p.Why();
  const dcusim::RouterBus::DataRead& read = *bus.Read(kAsker);
  ASSERT_EQ(300u, read.data.size()) << p.Why();
  ASSERT_EQ(3u, read.pieces.size()) << p.Why();
  const int sizes[3] = {128, 128, 44};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(kDestinations + 128 * i, read.pieces[static_cast<size_t>(i)].address) << i;
    EXPECT_EQ(static_cast<size_t>(sizes[i]), read.pieces[static_cast<size_t>(i)].size) << i;
  }
  // Entries of 3 bytes {code, bus type}: entry 0 destination 401, entry
  // 99 destination 500.
  const struct {
    int entry;
    uint8_t hi, lo;
  } codes[] = {{0, 0x31, 0x91}, {1, 0x31, 0x92}, {9, 0x31, 0x9A}, {99, 0x31, 0xF4}};
  for (const auto& c : codes) {
    const size_t at = 3 * static_cast<size_t>(c.entry);
    EXPECT_EQ((std::vector<int>{c.hi, c.lo}), (std::vector<int>{read.data[at], read.data[at + 1]})) << c.entry;
  }
  EXPECT_TRUE(bus.Anomalies().empty()) << p.Why();
}

}  // namespace

// A router crosspoint through the whole process: the menu's crosspoint
// write for row 0's first destination button becomes a kind-1 request on
// the router bus; the master's kind-9 result updates the station table,
// and the panel reports the crosspoint selection and then the source list
// to the menu by itself, the destination button now showing source
// button 3.
TEST(E2eRlnk, MenuCrosspointGoesOutAsRequestAndTheResultIsReported) {
  RlnkPanel p(5);
  ASSERT_TRUE(p.Ok());
  dcusim::RouterBus& bus = p.Bus();
  ASSERT_TRUE(p.TakeStationId(5)) << p.Why();
  menusim::MenuAppConfig mc;
  mc.unit = 1;
  mc.port_offset = p.Offset();
  menusim::MenuApp menu(mc);
  ASSERT_TRUE(menu.Connect(kWaitMs)) << p.Log();

  // Row 0, destination button 1 (destination 1), source button 3 (source
  // 3) on the row's level button 0 (level 1), by the factory setup.
  ASSERT_TRUE(menu.SendGenMsg(22, 0x0002, true, {0, 1, 3}));
  auto requests = [&] { return bus.DataOf(1); };
  ASSERT_TRUE(p.Wait([&] { return menu.Pump(1), !requests().empty(); })) << p.Why();
  EXPECT_EQ((dcusim::Bytes{0, 1, 0x01, 5, 0x01, 0x01, 0x00, 0x03}), requests()[0]) << p.Why();

  // The result: the menu hears of it unasked, crosspoints first.
  menu.ClearReceived();
  bus.Send({0, 255, 0x89, 1, 0x01, 0x01, 0x00, 0x03});
  auto router_codes = [&] {
    std::vector<uint16_t> codes;
    menusim::GenMsg g;
    for (const menusim::Record& r : menu.rx().records)
      if (menusim::DecodeGenMsg(r, &g) && g.sub_type == 22 && (codes.empty() || codes.back() != g.code))
        codes.push_back(g.code);
    return codes;
  };
  auto has = [&](uint16_t code) {
    for (uint16_t c : router_codes())
      if (c == code) return true;
    return false;
  };
  ASSERT_TRUE(p.Wait([&] { return menu.Pump(1), has(0x0004); })) << p.Why();
  const std::vector<uint16_t> codes = router_codes();
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(0x0002, codes[0]);
  EXPECT_EQ(0x0004, codes[1]);
  bool button1 = false;
  menusim::GenMsg g;
  for (const menusim::Record& r : menu.rx().records)
    if (menusim::DecodeGenMsg(r, &g) && g.sub_type == 22 && g.code == 0x0002 && g.params.size() >= 3 &&
        g.params[0] == 0 && g.params[1] == 1)
      button1 = g.params[2] == 3;
  EXPECT_TRUE(button1) << p.Why();
  EXPECT_TRUE(bus.Anomalies().empty()) << p.Why();
}

namespace {

// Router snapshot register n in the setup master file: the router bank's
// 136-byte header, then 2,188-byte records from register 1 (flags, label
// at 1, sources at 10 as 128 buttons x 8 levels of 16 bits least
// significant byte first, hold bytes at 2,058).
size_t RtrRegAt(int n) { return setup_layout::kRouterSnapOff + 136 + static_cast<size_t>(n - 1) * 2188; }

// Sub-type `sub_type` messages with `code` and exactly `params` that the
// menu stand-in received from record `from` on.
bool MenuGot(const menusim::MenuApp& menu, uint16_t sub_type, uint16_t code, const std::vector<uint8_t>& params,
             size_t from) {
  menusim::GenMsg g;
  const auto& records = menu.rx().records;
  for (size_t i = from; i < records.size(); ++i)
    if (menusim::DecodeGenMsg(records[i], &g) && g.sub_type == sub_type && g.code == code && g.params == params)
      return true;
  return false;
}

}  // namespace

// Router snapshot registers edited from the menu (sub-type 19), each
// answered with its tally: register 5, filled, reads status 02 (filled),
// takes the label "NEWS", is copied with contents and label (flags 3) to
// register 7, which then reads "NEWS" and 02, and is locked (status 03),
// after which a label write changes nothing.  The bank in the setup
// file holds the result.
TEST(E2eRlnk, RouterSnapshotMenuLabelCopyAndLockAreAnsweredAndKeptInTheBank) {
  RlnkPanel p(5);
  ASSERT_TRUE(p.Ok());
  ASSERT_TRUE(p.ConnectBound());
  ASSERT_TRUE(p.WaitLog("RouterSnapshot       :")) << p.Why();
  menusim::MenuAppConfig mc;
  mc.unit = 1;
  mc.port_offset = p.Offset();
  menusim::MenuApp menu(mc);
  ASSERT_TRUE(menu.Connect(kWaitMs)) << p.Log();
  p.PatchSetup(RtrRegAt(5), {0x01});  // the factory register 5, filled

  const std::vector<uint8_t> kNews = {'N', 'E', 'W', 'S'};
  auto with = [](std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const struct {
    const char* what;
    uint16_t code;
    bool write;
    std::vector<uint8_t> params;
    std::vector<uint8_t> tally;  // empty: none looked for
  } steps[] = {
      {"status of 5", 0x0001, false, {0, 5}, {0, 5, 0x02}},
      {"label of 5", 0x0000, true, with({0, 5}, kNews), with({0, 5}, kNews)},
      {"copy 5 to 7, contents and label", 0x0100, true, {0, 5, 0, 5, 0, 7, 0x03}, {}},
      {"label of 7", 0x0000, false, {0, 7}, with({0, 7}, kNews)},
      {"status of 7", 0x0001, false, {0, 7}, {0, 7, 0x02}},
      {"lock 5", 0x0001, true, {0, 5, 0x01}, {}},
      {"status of locked 5", 0x0001, false, {0, 5}, {0, 5, 0x03}},
      {"label of locked 5", 0x0000, true, {0, 5, 'X'}, {}},
      {"label of 5 unchanged", 0x0000, false, {0, 5}, with({0, 5}, kNews)},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    menu.Pump(0);
    const size_t from = menu.rx().records.size();
    ASSERT_TRUE(menu.SendGenMsg(19, s.code, s.write, s.params));
    if (!s.tally.empty()) {
      ASSERT_TRUE(p.Wait([&] { return menu.Pump(1), MenuGot(menu, 19, s.code, s.tally, from); })) << p.Why();
    }
  }
  auto record = [&](uint8_t flags) {
    std::string r(10, '\0');
    r[0] = static_cast<char>(flags);
    r.replace(1, 4, "NEWS");
    return r;
  };
  EXPECT_EQ(record(0x03), p.SetupBytes(RtrRegAt(5), 10));
  EXPECT_EQ(record(0x01), p.SetupBytes(RtrRegAt(7), 10));
}

// A router snapshot recalled through a shot box register routes the
// register's certain crosspoints on the router bus, but not a held level
// nor a source the router setup inhibits (the factory setup inhibits
// sources 1 to 128 on every source button).  Register 5 holds, for
// destination button 0 (destination 1 by the factory setup), source 300
// on level 1, source 301 on level 2 (held) and source 3 on level 3, and
// for button 1 (destination 2) source 291 on level 3; every other entry
// is uncertain.  Shot box register 7 names router snapshot 5 (the 27th
// region of the contents order); its recall from the menu asks the master
// for {level bits 01, destination 1, source 300} and {04, 2, 291}, and
// for nothing else.
TEST(E2eRlnk, ShotBoxRecallOfARouterSnapshotAsksTheMasterForItsUnheldCrosspoints) {
  RlnkPanel p(5);
  ASSERT_TRUE(p.Ok());
  dcusim::RouterBus& bus = p.Bus();
  ASSERT_TRUE(p.TakeStationId(5)) << p.Why();
  ASSERT_TRUE(p.WaitLog("RouterSnapshot       :")) << p.Why();
  menusim::MenuAppConfig mc;
  mc.unit = 1;
  mc.port_offset = p.Offset();
  menusim::MenuApp menu(mc);
  ASSERT_TRUE(menu.Connect(kWaitMs)) << p.Log();

  std::vector<uint8_t> sources(2048, 0xFF);
  auto put = [&](int button, int level, int source) {
    const size_t at = 2 * static_cast<size_t>(button * 8 + level);
    sources[at] = static_cast<uint8_t>(source);
    sources[at + 1] = static_cast<uint8_t>(source >> 8);
  };
  put(0, 0, 300);
  put(0, 1, 301);
  put(0, 2, 3);
  put(1, 2, 291);
  p.PatchSetup(RtrRegAt(5) + 10, sources);
  p.PatchSetup(RtrRegAt(5) + 2058, {0x02});
  p.PatchSetup(RtrRegAt(5), {0x01});

  // Shot box register 7: auto-run off, 26 empty regions, then RTR with
  // target 1 (snapshot) and register 5.
  std::vector<uint8_t> contents = {0, 7, 0};
  contents.resize(3 + 26 * 3, 0);
  contents.insert(contents.end(), {1, 0, 5});
  size_t from = menu.rx().records.size();
  ASSERT_TRUE(menu.SendGenMsg(13, 0x0002, true, contents));
  auto answered = [&](uint16_t code) {
    menusim::GenMsg g;
    const auto& records = menu.rx().records;
    for (size_t i = from; i < records.size(); ++i)
      if (menusim::DecodeGenMsg(records[i], &g) && g.sub_type == 13 && g.code == code) return true;
    return false;
  };
  ASSERT_TRUE(p.Wait([&] { return menu.Pump(1), answered(0x0002); })) << p.Why();
  from = menu.rx().records.size();
  ASSERT_TRUE(menu.SendGenMsg(13, 0x0003, true, {0, 7}));

  auto asked = [&](uint8_t levels, uint16_t dest, uint16_t src) { return p.Rig().Asked(levels, dest, src); };
  // The recall goes button by button, level by level: once the last
  // crosspoint it routes has gone out, so has any it should have skipped.
  ASSERT_TRUE(p.Wait([&] { return menu.Pump(1), asked(0x01, 1, 300) && asked(0x04, 2, 291); })) << p.Why();
  EXPECT_EQ(2u, bus.XptRequests().size()) << p.Why();
  // The first entry on the wire: level bits, destination low, destination
  // bits 8-11 and source bits 8-11, source low.
  bool wire = false;
  for (const dcusim::Bytes& d : bus.DataOf(1))
    wire = wire || (d.size() >= 8 && dcusim::Bytes(d.begin(), d.begin() + 8) ==
                                          dcusim::Bytes{0, 1, 0x01, 5, 0x01, 0x01, 0x01, 0x2C});
  EXPECT_TRUE(wire) << p.Why();
  EXPECT_TRUE(bus.Anomalies().empty()) << p.Why();
}
