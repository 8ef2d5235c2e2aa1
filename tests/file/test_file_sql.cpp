// The file-state table against the test cluster's PostgreSQL server.
#include <gtest/gtest.h>

#include <cstring>

#include "common/xsys.h"
#include "file/file_sql.h"
#include "pg_fixture.h"
#include "testutil.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

class FileSql : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string e = pgtest::UseOwnDatabase(&db_);
    ASSERT_EQ("", e) << "the test cluster is started by the ctest fixture file_pg";
    xsys_set_sink(testutil::SyslogCapture::sink);
    testutil::SyslogCapture::Clear();
  }
  void TearDown() override {
    xsys_set_sink(nullptr);
    pgtest::DropOwnDatabase();
  }
  Rows Table(int unit) {
    Rows rows;
    EXPECT_EQ("", pgtest::Exec(db_, "SELECT category, string_name, value, valid, range, update IS NOT NULL FROM \"PNL" +
                                         std::to_string(unit) + ".File \" ORDER BY update",
                               &rows));
    return rows;
  }
  std::string db_;
};

const char* const kCategories[] = {"SETUP", "INITSTAT", "KEYMEM",   "VPROCMEM", "EFFECT",   "SNAPSHOT", "WSNAP",
                                   "DSNAP", "KSNAP",    "SHOTBOX", "MACRO",    "MACROATC", "FRAMEMEM", "FMTHUMB"};

// First start on an empty database: the DROP fails and is only logged,
// the table is made with its 28 rows in order, every category free.
TEST_F(FileSql, InitOnEmptyDatabaseMakesTheTwentyEightRows) {
  ASSERT_EQ(0, SqlDataBase_Init(2));
  EXPECT_TRUE(testutil::SyslogCapture::Has("db_delete_tb 1"));
  const Rows rows = Table(2);
  ASSERT_EQ(28u, rows.size());
  for (int n = 0; n < 28; ++n) {
    const std::vector<std::string> want = {kCategories[n / 2], n % 2 ? "STATUS" : "USER_ID", n % 2 ? "Standby" : "Non",
                                           "<null>", "<null>", "t"};
    EXPECT_EQ(want, rows[n]) << "row " << n;
  }
}

// Restart after a category was held: the table is rebuilt and it is free.
TEST_F(FileSql, RestartFreesAHeldCategory) {
  ASSERT_EQ(0, SqlDataBase_Init(1));
  ASSERT_EQ(0, SqlDataBase_Set(1, "SETUP", "USER_ID", "op1"));
  ASSERT_EQ(0, SqlDataBase_Set(1, "SETUP", "STATUS", "Get"));
  char v[kDbValueSize] = "";
  ASSERT_EQ(0, SqlDataBase_Get(1, "SETUP", "USER_ID", v));
  EXPECT_STREQ("op1", v);
  testutil::SyslogCapture::Clear();
  ASSERT_EQ(0, SqlDataBase_Init(1));
  EXPECT_FALSE(testutil::SyslogCapture::Has("db_delete_tb"));
  ASSERT_EQ(0, SqlDataBase_Get(1, "SETUP", "USER_ID", v));
  EXPECT_STREQ("Non", v);
  ASSERT_EQ(0, SqlDataBase_Get(1, "SETUP", "STATUS", v));
  EXPECT_STREQ("Standby", v);
}

// Missing rows: Get keeps what out held, Set of a misspelt row completes
// without changing anything.
TEST_F(FileSql, MissingRowsChangeNothing) {
  ASSERT_EQ(0, SqlDataBase_Init(1));
  char v[kDbValueSize] = "kept";
  EXPECT_EQ(0, SqlDataBase_Get(1, "NOSUCH", "USER_ID", v));
  EXPECT_STREQ("kept", v);
  EXPECT_EQ(0, SqlDataBase_Get(1, "SETUP", "USERID", v));
  EXPECT_STREQ("kept", v);
  const Rows before = Table(1);
  EXPECT_EQ(0, SqlDataBase_Set(1, "SETUP", "USERID", "x"));
  EXPECT_EQ(before, Table(1));
}

// Values travel as statement parameters: a user id with quotes and SQL in
// it is stored as it is and touches no other table; a value longer than
// the 32-byte holder comes back cut to 31 characters.
TEST_F(FileSql, ValuesAreStoredVerbatim) {
  ASSERT_EQ("", pgtest::Exec(db_, "CREATE TABLE module (id int); INSERT INTO module VALUES (7)"));
  ASSERT_EQ(0, SqlDataBase_Init(3));
  const char* evil = "a';DROP TABLE module;--";
  ASSERT_EQ(0, SqlDataBase_Set(3, "EFFECT", "USER_ID", evil));
  char v[kDbValueSize] = "";
  ASSERT_EQ(0, SqlDataBase_Get(3, "EFFECT", "USER_ID", v));
  EXPECT_STREQ(evil, v);
  Rows module;
  EXPECT_EQ("", pgtest::Exec(db_, "SELECT id FROM module", &module));
  EXPECT_EQ(Rows{{"7"}}, module);

  const std::string long_id(40, 'x');
  ASSERT_EQ(0, SqlDataBase_Set(3, "EFFECT", "USER_ID", long_id.c_str()));
  char guard[kDbValueSize + 8];
  memset(guard, '#', sizeof guard);
  ASSERT_EQ(0, SqlDataBase_Get(3, "EFFECT", "USER_ID", guard));
  EXPECT_EQ(std::string(31, 'x'), std::string(guard));
  EXPECT_EQ('#', guard[kDbValueSize]);
}

// No server: every call fails, logged with the connection error, and Get
// leaves out alone.
TEST_F(FileSql, NoServerFails) {
  testutil::TempDir empty;
  setenv("KESMUND_PG_CONNINFO", ("host=" + empty.path() + " port=5432 dbname=zvk").c_str(), 1);
  EXPECT_EQ(-1, SqlDataBase_Init(1));
  EXPECT_TRUE(testutil::SyslogCapture::Has("PQerrorMessage"));
  char v[kDbValueSize] = "kept";
  EXPECT_EQ(-1, SqlDataBase_Get(1, "SETUP", "USER_ID", v));
  EXPECT_STREQ("kept", v);
  EXPECT_EQ(-1, SqlDataBase_Set(1, "SETUP", "USER_ID", "op"));
}

}  // namespace
