// The test cluster of the file-state table tests: ctest starts one
// throw-away PostgreSQL server for the run (pg_cluster.sh, fixture
// "file_pg") and hands its directory over in the file named by
// KESMUND_TEST_PG_INFO (compiled in by tests/file/CMakeLists.txt).  Each test process takes a database of its own,
// so parallel tests never share a table.
#pragma once
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace pgtest {

// The cluster's directory (its socket lives there), or "" when the run
// has no cluster.
inline std::string ClusterDir() {
#ifdef KESMUND_TEST_PG_INFO
  const char* info = KESMUND_TEST_PG_INFO;
#else
  const char* info = getenv("KESMUND_TEST_PG_INFO");
  if (!info) return "";
#endif
  std::ifstream f(info);
  std::string dir;
  std::getline(f, dir);
  return dir;
}

inline std::string AdminConnInfo(const std::string& db) {
  return "host=" + ClusterDir() + " port=5432 user=zvkpanel dbname=" + db;
}

// Runs one statement as the cluster's superuser; the error text or "".
inline std::string Exec(const std::string& db, const std::string& sql, std::vector<std::vector<std::string>>* rows = nullptr) {
  PGconn* c = PQconnectdb(AdminConnInfo(db).c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    std::string e = PQerrorMessage(c);
    PQfinish(c);
    return e.empty() ? "no connection" : e;
  }
  PGresult* r = PQexec(c, sql.c_str());
  std::string err;
  const ExecStatusType st = PQresultStatus(r);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) err = PQerrorMessage(c);
  if (rows && st == PGRES_TUPLES_OK)
    for (int i = 0; i < PQntuples(r); ++i) {
      std::vector<std::string> row;
      for (int k = 0; k < PQnfields(r); ++k) row.push_back(PQgetisnull(r, i, k) ? "<null>" : PQgetvalue(r, i, k));
      rows->push_back(row);
    }
  PQclear(r);
  PQfinish(c);
  return err;
}

// Makes this process's database and points the panel's connection at it;
// the error text or "".
inline std::string UseOwnDatabase(std::string* name_out = nullptr) {
  if (ClusterDir().empty()) return "no test cluster (KESMUND_TEST_PG_INFO)";
  const std::string name = "kes_" + std::to_string(getpid());
  Exec("postgres", "DROP DATABASE IF EXISTS " + name);
  std::string e = Exec("postgres", "CREATE DATABASE " + name);
  if (!e.empty()) return e;
  // The panel's own 5 s connection limit is for a real server; a test
  // server on a machine busy with builds may take longer to start a
  // session, and a file-state write that times out fails the case.
  setenv("KESMUND_PG_CONNINFO",
         ("host=" + ClusterDir() + " port=5432 dbname=" + name + " connect_timeout=60").c_str(), 1);
  if (name_out) *name_out = name;
  return "";
}

inline void DropOwnDatabase() { Exec("postgres", "DROP DATABASE IF EXISTS kes_" + std::to_string(getpid()) + " WITH (FORCE)"); }

}  // namespace pgtest
