/*
 * Keeps the holder and state of the file service categories in a PostgreSQL table, one table per
 * panel unit. Init rebuilds the table with its starting values; Get then reads and Set overwrites
 * one value, picked by category and row name. The functions share no connection: each gets its own
 * from db_connect, runs its statements, clears the results and closes it before returning.
 */
#include "file/file_sql.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/flog.h"
#include "common/sysenv.h"
#include "file/fileif_thread.h"

namespace {

constexpr char kTag[] = "sql";
constexpr const char* kRowName[2] = {"USER_ID", "STATUS"};
constexpr const char* kRowInit[2] = {"Non", "Standby"};

// Logs a failed step and its caller (file log and syslog).
void step_error(const char* step, int place, const char* caller, int caller_line) {
  flog_err(kTag, "%s %d\n", step, place);
  flog_err(kTag, "%s %d\n", caller, caller_line);
}

// The table name in double quotes, with its trailing blank.
std::string quoted_table(int unit) {
  // The quotes make the dot and the blank part of the name: unit 3 gives "PNL3.File ", not a table
  // File in a schema PNL3.
  char t[48];
  snprintf(t, sizeof t, "\"PNL%d.File \"", unit);
  return t;
}

PGconn* db_connect(const char* caller, int line) {
  PGconn* c = PQconnectdb(SqlDataBase_ConnInfo().c_str());
  if (!c || PQstatus(c) != CONNECTION_OK) {
    flog_err(kTag, "%s %d\n", caller, line);
    flog_err(kTag, "PQerrorMessage : %s\n", c ? PQerrorMessage(c) : "no connection");
    // libpq can return a connection object even when connecting failed; it must still be finished,
    // after its message has been read.
    if (c) PQfinish(c);
    return nullptr;
  }
  return c;
}

bool command_ok(PGresult* r) { return r && PQresultStatus(r) == PGRES_COMMAND_OK; }

}  // namespace

std::string SqlDataBase_ConnInfo() { return SysEnv_DbConnInfo(); }

int SqlDataBase_Init(int unit) {
  PGconn* c = db_connect(__func__, __LINE__);
  if (!c) return -1;
  const std::string table = quoted_table(unit);
  PGresult* r = PQexec(c, ("DROP TABLE " + table + " ;").c_str());
  // A failed drop is only logged, since a table that does not exist yet also ends up here.
  if (!command_ok(r)) step_error("db_delete_tb", 1, __func__, __LINE__);
  PQclear(r);
  flog2(kTag, "create PNL%d\n", unit);
  r = PQexec(c, ("CREATE TABLE IF NOT EXISTS " + table +
                 " ( category text, string_name text, value text, valid boolean, range text, update timestamp "
                 "with time zone, PRIMARY KEY ( category, string_name ) ) ;")
                    .c_str());
  if (!command_ok(r)) step_error("db_create_tb", 2, __func__, __LINE__);
  PQclear(r);
  const std::string insert =
      "INSERT INTO " + table + " ( category, string_name, value, update) values ( $1, $2, $3, clock_timestamp() );";
  int rc = 0;
  // Two rows per category: n = 5 gives category_name[2] with STATUS. The first failed insert ends
  // the loop, and the rows before it stay, as each statement commits by itself.
  for (int n = 0; n < 2 * kFileIfCategories; ++n) {
    const char* params[3] = {category_name[n / 2], kRowName[n % 2], kRowInit[n % 2]};
    flog2(kTag, "insert PNL%d(%8.8s) %s, %s\n", unit, params[0], params[1], params[2]);
    r = PQexecParams(c, insert.c_str(), 3, nullptr, params, nullptr, nullptr, 0);
    const bool ok = command_ok(r);
    PQclear(r);
    if (!ok) {
      step_error("db_insert", 3, __func__, __LINE__);
      flog_err(kTag, "%s %d : num = %d\n", __func__, __LINE__, n);
      rc = -1;
      break;
    }
  }
  PQfinish(c);
  return rc;
}

int SqlDataBase_Get(int unit, const char* category, const char* row, char out[kDbValueSize]) {
  flog2(kTag, "select PNL%d(%8.8s) %s, %s\n", unit, category, out, row);
  PGconn* c = db_connect(__func__, __LINE__);
  if (!c) return -1;
  const std::string q = "select * from " + quoted_table(unit) + " WHERE category = $1 and string_name = $2 ;";
  const char* params[2] = {category, row};
  PGresult* r = PQexecParams(c, q.c_str(), 2, nullptr, params, nullptr, nullptr, 0);
  int rc = 0;
  if (!r) {
    flog_err(kTag, "%s %d: %s\n", "db_select", 4, PQerrorMessage(c));
    step_error("db_select", 4, __func__, __LINE__);
    rc = -1;
  } else if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    step_error("db_select", 5, __func__, __LINE__);
    rc = -1;
  } else if (PQntuples(r) == 0 || PQnfields(r) < 3) {
    flog2(kTag, "%s %d: no data\n", __func__, __LINE__);
  } else {
    // Column 2 is value, because select * returns the columns in the order of the CREATE TABLE
    // statement.
    snprintf(out, kDbValueSize, "%s", PQgetvalue(r, 0, 2));
  }
  // PQclear accepts null, so the branch without a result can pass here too.
  PQclear(r);
  PQfinish(c);
  return rc;
}

int SqlDataBase_Set(int unit, const char* category, const char* row, const char* value) {
  flog2(kTag, "update PNL%d(%8.8s) %s, %s\n", unit, category, value, row);
  PGconn* c = db_connect(__func__, __LINE__);
  if (!c) return -1;
  const std::string q =
      "update " + quoted_table(unit) + " SET value = $1 WHERE category = $2 and string_name = $3 ;";
  const char* params[3] = {value, category, row};
  PGresult* r = PQexecParams(c, q.c_str(), 3, nullptr, params, nullptr, nullptr, 0);
  int rc = 0;
  // An update that matches no row is still a completed command, so an unknown category or row name
  // returns 0.
  if (!command_ok(r)) {
    step_error("db_update", 6, __func__, __LINE__);
    rc = -1;
  }
  PQclear(r);
  PQfinish(c);
  return rc;
}
