/*
 * Looks up a module's group id by MAC address and reads the two QW-NET server rows through libpq,
 * keeping the server settings in g_conf for the getters. Each query opens its own connection in
 * the shared g_conn with db_connect and closes it with finish, so two queries must not overlap.
 * SysConfQWNet_SetConfig fills g_conf first and sets g_valid last; the address getters test
 * g_valid before they hand out a pointer into g_conf. Failed queries are logged and reported as -1
 * or 0.
 */
#include "rlnk_if/sys_sql.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/xsys.h"

namespace {

constexpr char kTag[] = "sql";
constexpr int kAddressChars = 15;

// One connection per query, opened by db_connect and finished by its caller.
PGconn* g_conn = nullptr;

// A port of 0 means the server is not configured, whatever its address field still holds.
struct QwnetConfig {
  char primary_address[kAddressChars + 1];
  int primary_port;
  char secondary_address[kAddressChars + 1];
  int secondary_port;
};
QwnetConfig g_conf{};
// Written once before the threads start; read from every thread.
std::atomic<uint8_t> g_valid{0};

// The error line to the file log (coloured) and to syslog (plain).
void err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void err(const char* fmt, ...) {
  char text[768];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  flog_err(kTag, "%s", text);
}

// A connection that failed to open also needs PQfinish. Clearing the pointer lets a repeated call
// do nothing instead of freeing twice.
void finish() {
  if (g_conn) PQfinish(g_conn);
  g_conn = nullptr;
}

// The statements go to the server with their values as parameters, never
// formatted into the text.
constexpr char kGidQuery[] = "SELECT groupid FROM module WHERE macaddress = $1 ;";
// The order by id puts the primary into row 0 and the secondary into row 1, which the row check in
// db_get_update_qwnet relies on.
constexpr char kWebQuery[] = "SELECT id, ipaddress, port, valid FROM qwnet_external WHERE owner = 'WEB' ORDER BY id;";
// The parameters travel as text, so the casts turn them into the column types; a null pointer is
// sent as SQL NULL.
constexpr char kExeUpdate[] =
    "UPDATE qwnet_external SET (ipaddress, port, valid, timestamp) = ($1, $2::integer, $3::boolean, "
    "(SELECT now() at time zone 'UTC')) WHERE owner = 'EXE' AND id = $4::integer;";

// PQgetvalue returns an empty string for SQL NULL, so null is told apart here. The text belongs to
// the result and is gone after PQclear.
const char* value(PGresult* r, int row, int col) { return PQgetisnull(r, row, col) ? nullptr : PQgetvalue(r, row, col); }

// A decimal number that is all digits (an optional sign); false otherwise.
bool decimal(const char* s, long* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  const long v = strtol(s, &end, 10);
  // strtol stops at the first character it cannot use: "5000x" leaves end at 'x', and the call
  // fails with *out untouched.
  if (*end) return false;
  *out = v;
  return true;
}

}  // namespace

void SystemSql_MaskConnInfo(const char* conninfo, char* out, int size) {
  if (size <= 0) return;
  std::string s = conninfo ? conninfo : "";
  // Masks every occurrence in turn. The inserted asterisks hold no "password=", so searching on
  // from at + 1 comes to an end.
  for (size_t at = s.find("password="); at != std::string::npos; at = s.find("password=", at + 1)) {
    const size_t v = at + 9;
    size_t end = v;
    // A quoted value may contain spaces, so it runs to the closing quote: "password='a b' host=x"
    // becomes "password=******** host=x". Without a closing quote the rest of the string is
    // masked.
    if (end < s.size() && s[end] == '\'') {
      end = s.find('\'', end + 1);
      end = end == std::string::npos ? s.size() : end + 1;
    } else {
      while (end < s.size() && s[end] != ' ') ++end;
    }
    s.replace(v, end - v, "********");
  }
  snprintf(out, static_cast<size_t>(size), "%s", s.c_str());
}

int db_connect() {
  const std::string info = SysEnv_DbConnInfo();
  g_conn = PQconnectdb(info.c_str());
  // libpq returns null only when it cannot allocate the connection object; an ordinary failure
  // gives an object with a bad status, handled below.
  if (!g_conn) {
    char shown[512];
    SystemSql_MaskConnInfo(info.c_str(), shown, sizeof shown);
    err("%s: PQconnectdb(%s) is NULL.\n", "db_connect", shown);
    return -1;
  }
  if (PQstatus(g_conn) != CONNECTION_OK) {
    err("%s: PQstatus(): Error: %s.\n", "db_connect", PQerrorMessage(g_conn));
    finish();
    return -1;
  }
  return 0;
}

// Exactly one matching row is accepted. A group id that is NULL or not a number also leaves -1,
// but without an error line.
int SystemSql_GetGid(const char* mac) {
  static const char kName[] = "SystemSql_GetGid";
  if (db_connect() != 0) {
    err("%s: db_connect().\n", kName);
    return -1;
  }
  if (!g_conn) {
    err("%s: connection is NULL.\n", kName);
    return -1;
  }
  const char* params[1] = {mac ? mac : ""};
  PGresult* r = PQexecParams(g_conn, kGidQuery, 1, nullptr, params, nullptr, nullptr, 0);
  int gid = -1;
  if (!r) {
    err("%s: PQexec(): %s: %s.\n", kName, kGidQuery, PQerrorMessage(g_conn));
  } else if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    err("%s: PQresultStatus(): %s: %s.\n", kName, kGidQuery, PQerrorMessage(g_conn));
  } else if (PQntuples(r) == 0) {
    err("%s: PQntuples(): %s: no data.\n", kName, kGidQuery);
  } else if (PQntuples(r) > 1) {
    err("%s: PQntuples(): %s: multi rows(%d).\n", kName, kGidQuery, PQntuples(r));
  } else {
    long v = -1;
    if (decimal(value(r, 0, 0), &v)) gid = static_cast<int>(v);
  }
  // PQclear accepts null, so the failed query shares this exit.
  PQclear(r);
  finish();
  return gid;
}

void db_get_update_qwnet(PGresult* result, int r, char* address, int* port, int update) {
  const char* id = value(result, r, 0);
  const char* ip = value(result, r, 1);
  const char* pt = value(result, r, 2);
  const char* valid = value(result, r, 3);
  // The row is copied as read, before the checks below, so a row that is rejected for use still
  // reaches its EXE counterpart.
  if (update && g_conn) {
    const char* params[4] = {ip, pt, valid, id};
    PGresult* u = PQexecParams(g_conn, kExeUpdate, 4, nullptr, params, nullptr, nullptr, 0);
    if (!u) err("%s: PQexec(): %s: %s.\n", "db_update_qwnet", kExeUpdate, PQerrorMessage(g_conn));
    PQclear(u);
  }
  flog2(kTag, "%s %s %s %s\n", id ? id : "", ip ? ip : "", pt ? pt : "", valid ? valid : "");
  long id_no = 0, port_no = 0;
  // The row must carry the id of its position: row 0 needs id 1, row 1 needs id 2. PostgreSQL
  // sends a boolean as "t" or "f", hence the test of the first letter.
  const bool counts = valid && valid[0] != 'f' && pt && ip && strcmp(ip, "0.0.0.0") != 0 && decimal(id, &id_no) &&
                      id_no == r + 1 && decimal(pt, &port_no);
  // Port 0 marks the server as absent; the address buffer keeps its old content.
  if (!counts) {
    *port = 0;
    return;
  }
  *port = static_cast<int>(port_no);
  snprintf(address, kAddressChars + 1, "%.15s", ip);
}

int SystemSql_GetAndUpdateQWNet(char* primary_address, int* primary_port, char* secondary_address,
                                int* secondary_port, int update) {
  static const char kName[] = "SystemSql_GetAndUpdateQWNet";
  if (db_connect() != 0) return 0;
  PGresult* r = PQexec(g_conn, kWebQuery);
  int ok = 0;
  if (!r) {
    err("%s: PQexec(): %s: %s.\n", kName, kWebQuery, PQerrorMessage(g_conn));
  } else if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    err("%s: PQresultStatus(): %s: %s.\n", kName, kWebQuery, PQerrorMessage(g_conn));
  } else if (PQntuples(r) != 2 || PQnfields(r) != 4) {
    err("%s: PQntuples(): %s: strange row/cols(%d/%d).\n", kName, kWebQuery, PQntuples(r), PQnfields(r));
  } else {
    // A result does not depend on later statements, so the UPDATE sent on the same connection
    // leaves r readable for the second row.
    db_get_update_qwnet(r, 0, primary_address, primary_port, update);
    db_get_update_qwnet(r, 1, secondary_address, secondary_port, update);
    ok = 1;
  }
  PQclear(r);
  finish();
  return ok;
}

int SysConfQWNet_SetConfig(int update) {
  const int ok = SystemSql_GetAndUpdateQWNet(g_conf.primary_address, &g_conf.primary_port, g_conf.secondary_address,
                                             &g_conf.secondary_port, update);
  // One usable server is enough to enable QW-NET. A failed read disables it even if g_conf still
  // holds ports from an earlier call.
  g_valid = (ok && (g_conf.primary_port != 0 || g_conf.secondary_port != 0)) ? 1 : 0;
  return ok;
}

const char* SysConfQWNet_GetPrimaryAddress() {
  return g_valid.load() && g_conf.primary_port != 0 ? g_conf.primary_address : nullptr;
}
const char* SysConfQWNet_GetSecondaryAddress() {
  return g_valid.load() && g_conf.secondary_port != 0 ? g_conf.secondary_address : nullptr;
}
int SysConfQWNet_GetPrimaryPort() { return g_conf.primary_port; }
int SysConfQWNet_GetSecondaryPort() { return g_conf.secondary_port; }
bool SysConfQWNet_Enable() { return g_valid.load() != 0; }

void SysConfQWNet_ResetForTest() {
  g_conf = QwnetConfig{};
  g_valid = 0;
}

void SysConfQWNet_SetForTest(const char* primary, int primary_port, const char* secondary, int secondary_port) {
  g_conf = QwnetConfig{};
  snprintf(g_conf.primary_address, sizeof g_conf.primary_address, "%s", primary ? primary : "");
  snprintf(g_conf.secondary_address, sizeof g_conf.secondary_address, "%s", secondary ? secondary : "");
  g_conf.primary_port = primary_port;
  g_conf.secondary_port = secondary_port;
  g_valid = primary_port != 0 || secondary_port != 0 ? 1 : 0;
}
