// The module's group id and the QW-NET server settings against a
// throw-away PostgreSQL server: the WEB rows read, the EXE rows written
// with the values as parameters, and every failure logged.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/flog.h"
#include "common/xsys.h"
#include "file/pg_fixture.h"
#include "rlnk_if/rlnk_if.h"
#include "rlnk_if/sys_sql.h"
#include "testutil.h"

namespace {

// What went to syslog (the file log cuts long lines).
std::string& Syslog() {
  // Built on first use and shared by the whole test process, so SetUp has to empty it or a search
  // could match an earlier test's message.
  static std::string text;
  return text;
}

// Each test runs against its own database and its own log directory. The QW-NET settings and the
// syslog sink are process-wide, so they are reset on both sides of a test.
class SysSql : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string e = pgtest::UseOwnDatabase(&db_);
    // An empty string means success. A skip here leaves the log unopened and the sink unset;
    // TearDown still runs and recognises this case by the empty db_.
    if (!e.empty()) GTEST_SKIP() << e;
    ASSERT_EQ(0, flog_open(1, dir_.path().c_str(), "kesmund"));
    ASSERT_EQ("", pgtest::Exec(db_, "CREATE TABLE module (groupid integer, macaddress text)"));
    ASSERT_EQ("", pgtest::Exec(db_,
                               "CREATE TABLE qwnet_external (id integer, ipaddress text, port integer, valid boolean, "
                               "timestamp timestamp, owner text)"));
    SysConfQWNet_ResetForTest();
    Syslog().clear();
    // Messages are joined without separators and without their priority, so the tests look for
    // substrings and do not compare whole lines.
    xsys_set_sink([](int, const char* m) { Syslog() += m; });
  }
  void TearDown() override {
    xsys_set_sink(nullptr);
    if (db_.empty()) return;
    flog_close();
    SysConfQWNet_ResetForTest();
    pgtest::DropOwnDatabase();
  }
  // Clears the rows of both owners, not only WEB, so a test that needs EXE rows has to insert them
  // after this call.
  void Web(const std::string& values) {
    ASSERT_EQ("", pgtest::Exec(db_, "DELETE FROM qwnet_external"));
    ASSERT_EQ("", pgtest::Exec(db_, "INSERT INTO qwnet_external (id, ipaddress, port, valid, owner) VALUES " + values));
  }
  std::string Log() const {
    std::ifstream in(dir_.sub("/kesmund1.log"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string db_;
  testutil::TempDir dir_;
};

TEST_F(SysSql, WebRows) {
  // read is the return value of SysConfQWNet_SetConfig, which is 1 even when no server turns out
  // usable; only a wrong row count gives 0 here. A null address means the getter must return a
  // null pointer, which EXPECT_STREQ tells apart from an empty string.
  struct Case {
    const char* rows;
    int read, enabled, primary_port, secondary_port;
    const char* primary;
    const char* secondary;
  };
  const Case cases[] = {
      {"(1,'127.0.0.1',5000,true,'WEB'),(2,'0.0.0.0',0,false,'WEB')", 1, 1, 5000, 0, "127.0.0.1", nullptr},
      {"(1,'127.0.0.1',5000,false,'WEB'),(2,'10.0.0.2',5001,false,'WEB')", 1, 0, 0, 0, nullptr, nullptr},
      {"(1,'127.0.0.1',5000,true,'WEB'),(2,'10.0.0.2',5001,true,'WEB'),(3,'10.0.0.3',5002,true,'WEB')", 0, 0, 0, 0,
       nullptr, nullptr},
      // Ids out of place: neither row counts.
      {"(2,'127.0.0.1',5000,true,'WEB'),(3,'10.0.0.2',5001,true,'WEB')", 1, 0, 0, 0, nullptr, nullptr},
      // The secondary alone; a 20-character address keeps its first 15.
      {"(1,'0.0.0.0',5000,true,'WEB'),(2,'192.168.100.1234567',6000,true,'WEB')", 1, 1, 0, 6000, nullptr,
       "192.168.100.123"},
      // A NULL address or port does not count.
      {"(1,NULL,5000,true,'WEB'),(2,'10.0.0.2',NULL,true,'WEB')", 1, 0, 0, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Without the reset, a server accepted in one case could still be reported in the next, where
    // nothing is expected.
    SysConfQWNet_ResetForTest();
    Web(c.rows);
    EXPECT_EQ(c.read, SysConfQWNet_SetConfig(0)) << c.rows;
    EXPECT_EQ(c.enabled != 0, SysConfQWNet_Enable()) << c.rows;
    EXPECT_EQ(c.primary_port, SysConfQWNet_GetPrimaryPort()) << c.rows;
    EXPECT_EQ(c.secondary_port, SysConfQWNet_GetSecondaryPort()) << c.rows;
    EXPECT_STREQ(c.primary, SysConfQWNet_GetPrimaryAddress()) << c.rows;
    EXPECT_STREQ(c.secondary, SysConfQWNet_GetSecondaryAddress()) << c.rows;
  }
  // The log is closed before it is read back. TearDown closes it again, so flog_close has to
  // tolerate a second call.
  flog_close();
  const std::string log = Log();
  // The case with three WEB rows leaves this message: 3 rows of 4 columns, where two rows are
  // expected.
  EXPECT_NE(std::string::npos, Syslog().find("SystemSql_GetAndUpdateQWNet: PQntuples(): SELECT id, ipaddress, port, "
                                             "valid FROM qwnet_external WHERE owner = 'WEB' ORDER BY id;: strange "
                                             "row/cols(3/4)."))
      << Syslog();
  EXPECT_NE(std::string::npos, log.find("1 127.0.0.1 5000 t")) << log;
}

// The copy into the EXE rows carries the WEB values verbatim, whatever
// characters the address holds, and a UTC time; the WEB rows stay.
TEST_F(SysSql, CopyToExeRows) {
  // The doubled quote is SQL escaping for a single one, so the stored address holds a quote
  // followed by a DROP statement.
  Web("(1,'10.1.1.1''; DROP TABLE module; --',5000,true,'WEB'),(2,'10.0.0.2',5001,false,'WEB')");
  ASSERT_EQ("", pgtest::Exec(db_, "INSERT INTO qwnet_external (id, ipaddress, port, valid, owner) VALUES "
                                  "(1,'',0,false,'EXE'),(2,'',0,false,'EXE')"));
  EXPECT_EQ(1, SysConfQWNet_SetConfig(1));
  std::vector<std::vector<std::string>> rows;
  // The rows were inserted without a timestamp, so an unwritten one compares as NULL instead of t.
  // A local time one hour off UTC would differ by 3600 seconds and give f.
  ASSERT_EQ("", pgtest::Exec(db_,
                             "SELECT id, ipaddress, port, valid, abs(extract(epoch from (timestamp - (now() at time "
                             "zone 'UTC')))) < 60 FROM qwnet_external WHERE owner = 'EXE' ORDER BY id",
                             &rows));
  // Still two rows: the copy updates the existing EXE rows and adds none.
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ((std::vector<std::string>{"1", "10.1.1.1'; DROP TABLE module; --", "5000", "t", "t"}), rows[0]);
  // The second server is not valid, yet its address and port are copied as well.
  EXPECT_EQ((std::vector<std::string>{"2", "10.0.0.2", "5001", "f", "t"}), rows[1]);
  rows.clear();
  ASSERT_EQ("", pgtest::Exec(db_, "SELECT count(*) FROM qwnet_external WHERE owner = 'WEB'", &rows));
  EXPECT_EQ("2", rows[0][0]);
  EXPECT_EQ("", pgtest::Exec(db_, "SELECT * FROM module"));
  // Unit 2 and after do not write.
  ASSERT_EQ("", pgtest::Exec(db_, "UPDATE qwnet_external SET ipaddress = 'x' WHERE owner = 'EXE'"));
  EXPECT_EQ(1, SysConfQWNet_SetConfig(0));
  rows.clear();
  // DISTINCT folds both untouched rows into one x; a copy into either row would change the result.
  ASSERT_EQ("", pgtest::Exec(db_, "SELECT DISTINCT ipaddress FROM qwnet_external WHERE owner = 'EXE'", &rows));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"x"}}), rows);
}

TEST_F(SysSql, GroupId) {
  // Two modules share the address aa, so its lookup is ambiguous and gives -1 rather than 4 or 5.
  ASSERT_EQ("", pgtest::Exec(db_, "INSERT INTO module VALUES (3, '00:11:22:33:44:55'), (4, 'aa'), (5, 'aa')"));
  EXPECT_EQ(3, SystemSql_GetGid("00:11:22:33:44:55"));
  EXPECT_EQ(-1, SystemSql_GetGid("aa"));
  EXPECT_EQ(-1, SystemSql_GetGid("bb"));
  // A MAC text that would end the statement is only a value.
  EXPECT_EQ(-1, SystemSql_GetGid("x' OR '1'='1"));
  flog_close();
  const std::string log = Log();
  // Several matches and no match both return -1; only the logged text tells them apart. The
  // statement is logged with its $1 placeholder, not with the address.
  EXPECT_NE(std::string::npos, Syslog().find("SystemSql_GetGid: PQntuples(): SELECT groupid FROM module WHERE "
                                             "macaddress = $1 ;: multi rows(2)."))
      << Syslog();
  EXPECT_NE(std::string::npos, Syslog().find("SystemSql_GetGid: PQntuples(): SELECT groupid FROM module WHERE "
                                             "macaddress = $1 ;: no data."))
      << Syslog();
  EXPECT_NE(std::string::npos, log.find("SystemSql_GetGid: PQntuples(): SELECT groupid")) << log;
}

// No server: the status line, never the password; the neutral answers.
TEST_F(SysSql, NoServer) {
  // libpq takes a host that starts with a slash as a Unix socket directory, so the connection
  // fails locally without any network wait.
  setenv("KESMUND_PG_CONNINFO", "host=/nonexistent-kes port=1", 1);
  EXPECT_EQ(-1, SystemSql_GetGid("aa"));
  EXPECT_EQ(0, SysConfQWNet_SetConfig(1));
  EXPECT_FALSE(SysConfQWNet_Enable());
  EXPECT_EQ(nullptr, SysConfQWNet_GetPrimaryAddress());
  flog_close();
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("db_connect: PQstatus(): Error: ")) << log;
  EXPECT_NE(std::string::npos, log.find("SystemSql_GetGid: db_connect().")) << log;
  EXPECT_NE(std::string::npos, Syslog().find("db_connect: PQstatus(): Error: ")) << Syslog();
  EXPECT_EQ(std::string::npos, log.find("Kq7zvk26")) << log;
  EXPECT_EQ(std::string::npos, Syslog().find("Kq7zvk26")) << Syslog();
}

// A plain TEST without the fixture, so it needs no database and runs even where the others are
// skipped.
TEST(SysSqlMask, PasswordMasked) {
  char out[128];
  SystemSql_MaskConnInfo("user=zvkpanel password=Kq7zvk26 dbname=zvk", out, sizeof out);
  EXPECT_STREQ("user=zvkpanel password=******** dbname=zvk", out);
  // The quoted value ends at its closing quote, not at the space inside it, and both passwords are
  // replaced. The mask is eight asterisks whatever the length, so even the one-letter value does
  // not show how long it was.
  SystemSql_MaskConnInfo("password='a b' host=x password=y", out, sizeof out);
  EXPECT_STREQ("password=******** host=x password=********", out);
  SystemSql_MaskConnInfo("dbname=zvk", out, sizeof out);
  EXPECT_STREQ("dbname=zvk", out);
}

}  // namespace
