// The DCUs' network settings: read from the local database table
// dcu_utillan (the settings asked for, owner 'WEB'), sent to each DCU by
// the tally master panel and written back (the settings last sent, owner
// 'EXE').
//
// Connection: the panel's own database login (SysEnv_DbConnInfo, which
// KESMUND_PG_CONNINFO overrides).  Values travel as statement parameters.

#include <arpa/inet.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/xsys.h"
#include "dcu_if/dcu_link.h"
#include "dcu_if/dcu_slots.h"

namespace {

struct DcuNetworkSetup {
  int32_t status;  // 0 none, 1 read from the database, 2 written back
  uint32_t address, netmask;  // host order
  char timestamp[32];
};
DcuNetworkSetup dcu_network_setup[kDcuUnits];


// Despite its name, fmt is printed through %s as plain text: a percent sign in it has no effect,
// and the caller supplies the newline.
void err(const char* fmt, const char* fn, const char* text = "") {
  flog2("dcu", ERR_PFX "%s: %s%s", fn, fmt, text);
  syslogprintf(3, "error", "%s: %s%s", fn, fmt, text);
}


// Returns an open connection that the caller must end with PQfinish, or null after logging the
// reason.
PGconn* db_connect(const char* fn) {
  PGconn* c = PQconnectdb(SysEnv_DbConnInfo().c_str());
  if (!c) {
    err("PQconnectdb error\n", fn);
    return nullptr;
  }
  if (PQstatus(c) != CONNECTION_OK) {
    err("connection error\n", fn);
    // The message text belongs to the connection, so it has to be logged before PQfinish frees it.
    flog2("dcu", ERR_PFX "%s", PQerrorMessage(c));
    syslogprintf(3, "error", "%s", PQerrorMessage(c));
    PQfinish(c);
    return nullptr;
  }
  return c;
}

// A dotted IPv4 text into host order; false when it is none.
bool parse_ipv4(const char* text, uint32_t* out) {
  in_addr a{};
  if (!text || inet_pton(AF_INET, text, &a) != 1) return false;
  *out = ntohl(a.s_addr);
  return true;
}

void dotted(uint32_t v, char out[16]) {
  const in_addr a{htonl(v)};
  if (!inet_ntop(AF_INET, &a, out, 16)) out[0] = 0;
}

bool valid(int n) { return n >= 0 && n < kDcuUnits; }

}  // namespace

int Dcu_GetNetworkStatus(int n) { return valid(n) ? dcu_network_setup[n].status : 0; }
uint32_t Dcu_GetNetworkAddress(int n) { return valid(n) ? dcu_network_setup[n].address : 0; }
uint32_t Dcu_GetNetworkMask(int n) { return valid(n) ? dcu_network_setup[n].netmask : 0; }
// Points into the record itself, so a later Dcu_GetNetworkSetup changes the text under a caller
// that kept the pointer.
const char* Dcu_GetNetworkDate(int n) { return valid(n) ? dcu_network_setup[n].timestamp : nullptr; }

// A failed connection or query, or an empty result, leaves the records as they were; only units
// that have a row are changed.
void Dcu_GetNetworkSetup() {
  PGconn* c = db_connect(__func__);
  if (!c) return;
  char sql[200];
  snprintf(sql, sizeof sql,
           "SELECT unitnumber, ipaddress, netmask, timestamp FROM dcu_utillan WHERE unitnumber BETWEEN 1 AND %d AND "
           "owner = 'WEB';",
           kDcuUnits);
  flog2("dcu", "%s\n", sql);
  PGresult* r = PQexec(c, sql);
  if (!r) {
    err("PQexec error\n", __func__);
  } else if (PQresultStatus(r) != PGRES_TUPLES_OK) {
    err("execution error\n", __func__);
  } else if (PQnfields(r) < 4 || PQntuples(r) < 1) {
    flog2("dcu", ERR_PFX "%s: not enough data row=%d col=%d\n", __func__, PQntuples(r), PQnfields(r));
    syslogprintf(3, "error", "%s: not enough data row=%d col=%d\n", __func__, PQntuples(r), PQnfields(r));
  } else {
    for (int i = 0; i < PQntuples(r); ++i) {
      const char* v[4];
      // A null column becomes an empty text, which the checks below turn down: atoi makes it unit
      // 0, and parse_ipv4 refuses it as an address or mask.
      for (int k = 0; k < 4; ++k) v[k] = PQgetisnull(r, i, k) ? "" : PQgetvalue(r, i, k);
      flog2("dcu", "%s %s %s %s\n", v[0], v[1], v[2], v[3]);
      const int unit = atoi(v[0]);
      if (unit < 1 || unit > kDcuUnits) {
        flog2("dcu", ERR_PFX "%s: dcu number error %d\n", "Dcu_SetNetworkSetup", unit);
        syslogprintf(3, "error", "%s: dcu number error %d\n", "Dcu_SetNetworkSetup", unit);
        continue;
      }
      // Unit numbers count from 1 and records from 0, so unit 4 fills record 3. If a unit has
      // several rows, the last one read decides.
      DcuNetworkSetup& s = dcu_network_setup[unit - 1];
      uint32_t address = 0, mask = 0;
      if (parse_ipv4(v[1], &address) && parse_ipv4(v[2], &mask)) {
        s.status = 1;
        s.address = address;
        s.netmask = mask;
        // Keeps at most 31 characters, which with the null fill the 32-byte field.
        snprintf(s.timestamp, sizeof s.timestamp, "%.31s", v[3]);
      } else {
        // One unreadable address or mask clears the whole record, earlier values included. Status
        // 0 then keeps sndDcuNetworkConfig from sending half a setting.
        s = DcuNetworkSetup{};
      }
    }
  }
  // PQclear accepts null, so the path where PQexec gave no result can share this clean-up.
  PQclear(r);
  PQfinish(c);
}

void Dcu_UpdNetworkSetup(int n, int status, uint32_t address, uint32_t mask, const char* timestamp) {
  // Checked before connecting, so a record already written back costs no database login.
  if (status == 2) {
    flog2("dcu", ERR_PFX "%s: already updated\n", __func__);
    syslogprintf(3, "error", "%s: already updated\n", __func__);
    return;
  }
  PGconn* c = db_connect(__func__);
  if (!c) return;
  char a[16], m[16], unit[12];
  dotted(address, a);
  dotted(mask, m);
  snprintf(unit, sizeof unit, "%d", n + 1);
  const char* params[4] = {a, m, timestamp ? timestamp : "", unit};
  // All four parameters travel as text, since the type, length and format arrays are null; hence
  // the cast of $4 to integer. The final 0 asks for text results.
  PGresult* r = PQexecParams(c,
                             "UPDATE dcu_utillan SET ipaddress = $1, netmask = $2, timestamp = $3 WHERE unitnumber = "
                             "$4::integer AND owner = 'EXE';",
                             4, nullptr, params, nullptr, nullptr, 0);
  if (!r) {
    err("PQexec error\n", __func__);
  } else if (PQresultStatus(r) != PGRES_COMMAND_OK) {
    err("execution error\n", __func__);
  } else if (valid(n)) {
    // Set only once the database has accepted the command. After a failure the status stays as it
    // was, so the next sndDcuNetworkConfig tries the write again.
    dcu_network_setup[n].status = 2;
  } else {
    flog2("dcu", ERR_PFX "%s: dcu number error %d\n", "Dcu_SetNetworkStatus", n);
    syslogprintf(3, "error", "%s: dcu number error %d\n", "Dcu_SetNetworkStatus", n);
  }
  PQclear(r);
  PQfinish(c);
}

void sndDcuNetworkConfig(int n) {
  const DcuIfSlots& L = DcuIf_Slots();
  // Without the tallymaster_flg hook the panel counts as not being the tally master, and nothing
  // is sent.
  if (!valid(n) || !L.tallymaster_flg || !L.tallymaster_flg()) return;
  const int host = L.getDcuHost ? L.getDcuHost(n) : -1;
  const DcuNetworkSetup& s = dcu_network_setup[n];
  // Every part must be present: a record with address and mask but an empty timestamp is not sent
  // either.
  if (host < 0 || s.status == 0 || s.address == 0 || s.netmask == 0 || s.timestamp[0] == 0) return;
  // The request goes to the number getDcuHost gave for n, while the write-back below keeps using
  // index n.
  setDcuNetworkConfig(host, s.address, s.netmask);
  // With status 2 from an earlier round the settings have still been sent again above; this call
  // then only logs that they are already updated.
  Dcu_UpdNetworkSetup(n, s.status, s.address, s.netmask, s.timestamp);
}

void resndDcuNetworkConfig() {
  // Each DCU is handled on its own, so one that is skipped or fails does not stop those after it.
  for (int n = 0; n < kDcuUnits; ++n) sndDcuNetworkConfig(n);
}

void DcuNetwork_ResetForTest() {
  for (auto& s : dcu_network_setup) s = DcuNetworkSetup{};
}
