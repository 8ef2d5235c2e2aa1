// The panel process with the database settings of a throw-away PostgreSQL
// server and a QW-NET server stand-in: unit 1 logs its group id and the
// QW-NET servers, copies the WEB settings into the EXE rows, registers
// with the server and ends cleanly; unit 2 writes nothing.
#include <sys/wait.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <set>

#include "../duv/port_window.h"
#include "../kesmund_process.h"
#include "../testutil.h"
#include "file/pg_fixture.h"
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

}  // namespace
