// The panel process with the database settings of a throw-away PostgreSQL
// server and a QW-NET server stand-in: unit 1 logs its group id and the
// QW-NET servers, copies the WEB settings into the EXE rows, registers
// with the server and ends cleanly; unit 2 writes nothing.  With both
// units running, a crosspoint the menu of unit 1 writes reaches the server
// as a break-away set, and the server's change notice shows on the router
// status that unit 2 reports to its menu, until the loss of both servers
// (primary and secondary) empties it.
#include <sys/wait.h>

#include <chrono>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <set>

#include "../duv/port_window.h"
#include "../kesmund_process.h"
#include "../testutil.h"
#include "file/pg_fixture.h"
#include "menu_sim.h"
#include "qwnet_sim.h"

namespace {

// Every hardware address of this machine, as the panel writes them.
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

std::string Exe(const std::string& db) {
  std::vector<std::vector<std::string>> rows;
  pgtest::Exec(db, "SELECT ipaddress, port, valid FROM qwnet_external WHERE owner = 'EXE' ORDER BY id", &rows);
  std::string s;
  for (const auto& r : rows) s += r[0] + "," + r[1] + "," + r[2] + ";";
  return s;
}

TEST(RtrProcess, DatabaseSettingsAndRegistration) {
  std::string db;
  ASSERT_EQ("", pgtest::UseOwnDatabase(&db)) << "the test cluster is started by the ctest fixture file_pg";
  const int offset = testutil::ClaimProcessPortWindow();
  ASSERT_GE(offset, 0);
  const int port = 8150 + offset;
  ASSERT_EQ("", pgtest::Exec(db, "CREATE TABLE module (groupid integer, macaddress text)"));
  for (const std::string& mac : Macs()) ASSERT_EQ("", pgtest::Exec(db, "INSERT INTO module VALUES (3, '" + mac + "')"));
  ASSERT_EQ("", pgtest::Exec(db,
                             "CREATE TABLE qwnet_external (id integer, ipaddress text, port integer, valid boolean, "
                             "timestamp timestamp, owner text)"));
  ASSERT_EQ("", pgtest::Exec(db, "INSERT INTO qwnet_external (id, ipaddress, port, valid, owner) VALUES "
                                 "(1, '127.0.0.1', " + std::to_string(port) + ", true, 'WEB'), "
                                 "(2, '0.0.0.0', 0, false, 'WEB'), (1, '', 0, false, 'EXE'), (2, '', 0, false, 'EXE')"));
  qwsim::Options o;
  o.port = port;
  qwsim::Server server(o);
  ASSERT_EQ(0, server.Start());

  testutil::TempDir root;
  ASSERT_EQ(0, system(("mkdir -p " + root.path() + "/usr/share/quen/snmp " + root.path() +
                       "/proc/sys/kernel/random && ln -s /proc/sys/kernel/random/uuid " + root.path() +
                       "/proc/sys/kernel/random/uuid")
                          .c_str()));
  std::ofstream(root.path() + "/usr/share/quen/snmp/proV1ProdIdInfoTable.dat") << "1:2:M:KRV-100:D:1234:C:V2.0\n";
  const std::vector<std::string> env = {"KESMUND_PORT_OFFSET=" + std::to_string(offset),
                                        "KESMUND_KEY_BASE=" + std::to_string(testutil::UniqueKeyBase()),
                                        std::string("KESMUND_PG_CONNINFO=") + getenv("KESMUND_PG_CONNINFO")};
  {
    testutil::KesmundProcess panel(root.path(), {"-d", "fakevd"}, env);
    ASSERT_TRUE(panel.WaitLog(1, "QWNet enable.", 60000)) << panel.Stdout() << panel.Log();
    EXPECT_TRUE(panel.WaitLog(1, "Primary: 127.0.0.1.", 1000)) << panel.Log();
    EXPECT_EQ(std::string::npos, panel.Log().find("Secondary:")) << panel.Log();
    const std::string log = panel.Log();
    if (log.find("ZVK MAC      : ??") == std::string::npos) {
      EXPECT_NE(std::string::npos, log.find("GID          : 3")) << log;
    }
    EXPECT_EQ("127.0.0.1," + std::to_string(port) + ",t;0.0.0.0,0,f;", Exe(db));
    ASSERT_TRUE(server.WaitMethod("SysRegDevInfo", 1, 60000)) << panel.Log();
    const auto reg = server.Of("SysRegDevInfo");
    ASSERT_TRUE(reg[0].reg);
    EXPECT_EQ("KRV-100 1234", reg[0].reg->name);
    EXPECT_EQ("V2.0", reg[0].reg->version);
    panel.Signal(SIGINT);
    EXPECT_EQ(1, panel.Wait(30000)) << panel.Log();
  }
  // Unit 2 reads the settings but does not copy them.
  ASSERT_EQ("", pgtest::Exec(db, "UPDATE qwnet_external SET ipaddress = 'x' WHERE owner = 'EXE'"));
  testutil::KesmundProcess unit2(root.path(), {"-u", "2", "-d", "fakevd"}, env);
  ASSERT_TRUE(unit2.WaitLog(2, "QWNet enable.", 60000)) << unit2.Stdout() << unit2.Log(2);
  EXPECT_EQ("x," + std::to_string(port) + ",t;x,0,f;", Exe(db));
  unit2.Signal(SIGINT);
  EXPECT_EQ(2, unit2.Wait(30000)) << unit2.Log(2);
  EXPECT_EQ(1, server.Count("SysRegDevInfo")) << "only unit 1 registers";
}

// The database rows of a group-3 panel whose QW-NET primary is the
// stand-in on `port`.
void LayDatabase(const std::string& db, int port) {
  ASSERT_EQ("", pgtest::Exec(db, "CREATE TABLE module (groupid integer, macaddress text)"));
  for (const std::string& mac : Macs()) ASSERT_EQ("", pgtest::Exec(db, "INSERT INTO module VALUES (3, '" + mac + "')"));
  ASSERT_EQ("", pgtest::Exec(db,
                             "CREATE TABLE qwnet_external (id integer, ipaddress text, port integer, valid boolean, "
                             "timestamp timestamp, owner text)"));
  ASSERT_EQ("", pgtest::Exec(db, "INSERT INTO qwnet_external (id, ipaddress, port, valid, owner) VALUES "
                                 "(1, '127.0.0.1', " + std::to_string(port) + ", true, 'WEB'), "
                                 "(2, '0.0.0.0', 0, false, 'WEB'), (1, '', 0, false, 'EXE'), (2, '', 0, false, 'EXE')"));
}

// A root with the product table and the kernel's uuid source.
void LayRoot(const std::string& root) {
  ASSERT_EQ(0, system(("mkdir -p " + root + "/usr/share/quen/snmp " + root +
                       "/proc/sys/kernel/random && ln -s /proc/sys/kernel/random/uuid " + root +
                       "/proc/sys/kernel/random/uuid")
                          .c_str()));
  std::ofstream(root + "/usr/share/quen/snmp/proV1ProdIdInfoTable.dat") << "1:2:M:KRV-100:D:1234:C:V2.0\n";
}

// The source button the latest router crosspoint report (sub-type 22,
// code 0x0002) of row `row`, destination button `dest` carries; -1 when
// none arrived.
int ReportedSource(const menusim::MenuApp& menu, int row, int dest) {
  int source = -1;
  menusim::GenMsg g;
  for (const menusim::Record& r : menu.rx().records)
    if (menusim::DecodeGenMsg(r, &g) && g.sub_type == 22 && g.code == 0x0002 && g.params.size() >= 3 &&
        g.params[0] == row && g.params[1] == dest)
      source = g.params[2];
  return source;
}

bool Until(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end)
    if (done()) return true;
  return done();
}

// Units 1 and 2 with a primary QW-NET server that announces every
// accepted break-away set and a secondary one: the menu of unit 1 sets row
// 0's destination button 1 (destination 1) to source button 3 (source 3)
// on level 1, unit 1 sends it as "SysSetXptBA" [[[1,1],1,3]], and the
// primary's "SysXptChanged" reaches unit 2, whose menu hears of the
// crosspoint unasked.  Then the servers go away: the loss of the secondary
// alone reaches unit 2 as a server diagnosis and leaves QW-NET connected
// (the crosspoint stays); the loss of the primary as well, the last one,
// reaches unit 2 as QW-NET disconnected, which empties its router tables:
// its menu hears unasked that destination 1 has no source any more (0).
TEST(RtrProcess, CrosspointOfUnitOneReachesUnitTwoThroughTheServerUntilBothServersAreLost) {
  std::string db;
  ASSERT_EQ("", pgtest::UseOwnDatabase(&db)) << "the test cluster is started by the ctest fixture file_pg";
  const int offset = testutil::ClaimProcessPortWindow();
  ASSERT_GE(offset, 0);
  const int port = 8150 + offset;
  const int port2 = port + 1;
  LayDatabase(db, port);
  ASSERT_EQ("", pgtest::Exec(db, "UPDATE qwnet_external SET ipaddress = '127.0.0.1', port = " + std::to_string(port2) +
                                     ", valid = true WHERE owner = 'WEB' AND id = 2"));
  qwsim::Options o;
  o.port = port;
  qwsim::Server server(o);
  o.index = 1;
  o.port = port2;
  qwsim::Server secondary(o);
  // Destination 1 is free, so the panel may switch it.
  for (qwsim::Server* s : {&server, &secondary})
    s->Script("SysGetProtection", qwsim::Answer::Ok(qwsim::Value::Arr({qwsim::Value::Arr({1, "", "", 0})})));
  server.SetXptNotify(true);
  ASSERT_EQ(0, server.Start());
  ASSERT_EQ(0, secondary.Start());

  testutil::TempDir root;
  LayRoot(root.path());
  const std::vector<std::string> env = {"KESMUND_PORT_OFFSET=" + std::to_string(offset),
                                        "KESMUND_KEY_BASE=" + std::to_string(testutil::UniqueKeyBase()),
                                        std::string("KESMUND_PG_CONNINFO=") + getenv("KESMUND_PG_CONNINFO")};
  testutil::KesmundProcess unit2(root.path(), {"-u", "2", "-d", "fakevd"}, env, "stdout2.txt");
  ASSERT_TRUE(unit2.WaitLog(2, "QWNet enable.", 60000)) << unit2.Stdout() << unit2.Log(2);
  testutil::KesmundProcess unit1(root.path(), {"-d", "fakevd"}, env);
  ASSERT_TRUE(unit1.WaitLog(1, "QWNet enable.", 60000)) << unit1.Stdout() << unit1.Log();
  auto why = [&] { return unit1.Log() + "\n---- unit 2\n" + unit2.Log(2); };
  ASSERT_TRUE(server.WaitMethod("SysRegDevInfo", 1, 60000)) << why();
  ASSERT_TRUE(secondary.WaitMethod("SysRegDevInfo", 1, 60000)) << why();

  menusim::MenuAppConfig mc;
  mc.port_offset = offset;
  mc.unit = 1;
  menusim::MenuApp menu1(mc);
  mc.unit = 2;
  menusim::MenuApp menu2(mc);
  ASSERT_TRUE(menu1.Connect(60000)) << why();
  ASSERT_TRUE(menu2.Connect(60000)) << why();
  // Unit 1 has taken the server's port tables and asks for the
  // protection of its destinations; the answer frees destination 1.
  ASSERT_TRUE(server.WaitMethod("SysGetProtection", 1, 60000)) << why();

  // A set may be refused while unit 1 still waits for the protection
  // answer; the menu writes again until the server has it.
  auto set_seen = [&] {
    for (const auto& r : server.Of("SysSetXptBA"))
      if (r.msg_params_json == "[[[1,1],1,3]]") return true;
    return false;
  };
  ASSERT_TRUE(Until(
      [&] {
        if (set_seen()) return true;
        menu1.Pump(10);
        menu1.SendGenMsg(22, 0x0002, true, {0, 1, 3});
        return server.WaitMethod("SysSetXptBA", server.Count("SysSetXptBA") + 1, 1000) && set_seen();
      },
      120000))
      << why();
  ASSERT_TRUE(Until([&] { return menu2.Pump(10), ReportedSource(menu2, 0, 1) == 3; }, 120000))
      << "unit 2's menu: last report " << ReportedSource(menu2, 0, 1) << "\n"
      << why();

  // The lines unit 2's receive thread writes for a server's loss and for
  // QW-NET disconnected.
  const std::string kServerLost = "[Qwnet_Dispatch]: 127.0.0.1 = 0", kDisconnected = "[Qwnet_Dispatch]: connection = 0";
  auto count2 = [&](const std::string& line) {
    const std::string log = unit2.Log(2);
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  auto reports = [&] {
    size_t n = 0;
    menusim::GenMsg g;
    for (const menusim::Record& r : menu2.rx().records)
      n += menusim::DecodeGenMsg(r, &g) && g.sub_type == 22 && g.code == 0x0002;
    return n;
  };
  const size_t lost_before = count2(kServerLost), down_before = count2(kDisconnected);
  secondary.Stop();
  ASSERT_TRUE(unit1.WaitLog(1, "HCQ disconnected [01]", 60000)) << why();
  ASSERT_TRUE(Until([&] { return menu2.Pump(10), count2(kServerLost) > lost_before; }, 60000)) << why();
  // The primary still serves: over unit 2's next 30 fields (what the loss
  // brought followed the diagnosis at once) no disconnected message, and
  // the crosspoint stays.
  for (int i = 0; i < 100; ++i) menu2.Pump(0);  // the summaries that waited
  ASSERT_TRUE(menu2.WaitFields(30, 20000)) << why();
  EXPECT_EQ(down_before, count2(kDisconnected)) << why();
  EXPECT_EQ(3, ReportedSource(menu2, 0, 1)) << why();

  const size_t reports_before = reports();
  server.Stop();
  ASSERT_TRUE(unit1.WaitLog(1, "HCQ disconnected [00]", 60000)) << why();
  ASSERT_TRUE(Until([&] { return menu2.Pump(10), count2(kDisconnected) > down_before; }, 60000)) << why();
  EXPECT_TRUE(Until([&] { return menu2.Pump(10), reports() > reports_before && ReportedSource(menu2, 0, 1) == 0; },
                    60000))
      << "unit 2's menu: last report " << ReportedSource(menu2, 0, 1) << "\n"
      << why();
  for (const std::string& a : server.Anomalies()) ADD_FAILURE() << a;
  for (const std::string& a : secondary.Anomalies()) ADD_FAILURE() << a;
  unit1.Signal(SIGINT);
  unit2.Signal(SIGINT);
  EXPECT_EQ(1, unit1.Wait(30000)) << unit1.Log();
  EXPECT_EQ(2, unit2.Wait(30000)) << unit2.Log(2);
}

}  // namespace
