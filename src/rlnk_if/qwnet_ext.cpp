/*
 * Keeps up to two server connections alive from one keeper thread. On unit 1 the start hooks in
 * the event handler and hands the device information to the client; each pass then asks the client
 * to connect the enabled servers that are neither connected nor connecting. The client's reports
 * reach the handler, which sets or clears the connection flags here, and those steer the next
 * pass, the wait in a disconnect and the sender's network state. A pass does nothing until the
 * start has set uid.
 */
#include "rlnk_if/qwnet_ext.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/ringlog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "common/utl.h"
#include "rlnk_if/qwnet_handler.h"
#include "rlnk_if/qwnet_send.h"
#include "rlnk_if/sys_sql.h"
#include "system/sthread.h"

namespace {

constexpr char kTag[] = "qwnt";
constexpr int kPriority = 30;
constexpr char kProductTable[] = "/usr/share/quen/snmp/proV1ProdIdInfoTable.dat";
constexpr char kConfFile[] = "/usr/local/bin/rur2/current/rur2.conf";
// The fixed part of the device's UUID and the maker's name, the same in every unit.
constexpr char kUuidPrefix[] = "5f0c2a7e-3b1d-4e8a-9c6f-";
constexpr char kManufacturer[] = "QUEN";
constexpr char kDescription[] = "switcher system qw-net external client";
// The 24 characters of the prefix and 12 hex digits of the MAC make the 36 of a UUID; with the
// terminating zero that is 37, which fits the 40 bytes of id in ncc_set_device_info.
static_assert(sizeof kUuidPrefix - 1 == 24);

// The device information, the handler and the one client, in this order.
qwnet::DeviceInfo& device_info() {
  static qwnet::DeviceInfo info;
  return info;
}
qwnet::ExternalControlClient& qwnet_client() {
  static qwnet::ExternalControlClient client(device_info());
  return client;
}

// Guards the two connection flags below. It is not recursive, so code that holds it must not call
// QwnetConnectionCtrl_IsConnected.
std::mutex ncc_mutex;
bool ncc_is_connected_primary = false, ncc_is_connected_backup = false;

int uid = 0;
bool hcq_primary_enable = false, hcq_backup_enable = false;
// Set by the first finalisation of a run, so that a second call, from the thread's own end or from
// the halt, does nothing.
std::atomic<bool> g_finalized{false};

void err(const char* fn, int line, const char* text) { flog_err(kTag, "[%s:%d]:%s\n", fn, line, text); }

// Every index but 0 yields the backup flag, so callers check the range first and hold ncc_mutex
// while they use the pointer.
bool* flag_of(int index) { return index == 0 ? &ncc_is_connected_primary : &ncc_is_connected_backup; }

// ---- product identification table -----------------------------------------------------------
constexpr const char* kFieldName[8] = {"Idx", "DevID", "Manufact", "Model", "Dest", "SN", "Cat", "Ver"};

// Splits the line at runs of ':'; the fields found (at most 8).
int split(char* line, char* field[8]) {
  // Cuts the line in place and stores pointers into it. Empty fields vanish: "7::KRV" yields two
  // fields, not three, and later ones move down.
  int n = 0;
  char* save = nullptr;
  for (char* t = strtok_r(line, ":", &save); t && n < 8; t = strtok_r(nullptr, ":", &save)) field[n++] = t;
  return n;
}

bool ncc_get_device_name(std::string* model, std::string* serial, std::string* version, const char* path) {
  FILE* f = fopen(path, "r");
  if (!f) {
    const int e = errno;
    err("ncc_get_device_name", __LINE__, strerror(e));
    err("ncc_get_device_name", __LINE__, "can't get DevName");
    return false;
  }
  char line[100];
  bool found = false;
  while (!found && fgets(line, sizeof line, f)) {
    if (line[0] == '#' || !strstr(line, "KRV")) continue;
    // The line break is no part of the last field.
    line[strcspn(line, "\r\n")] = 0;
    char* field[8];
    const int n = split(line, field);
    // With n fields found, kFieldName[n] names the first one missing: five fields log "SN". The
    // search then goes on with the next line.
    if (n < 8) {
      flog_err(kTag, "[%s:%d]:invalid ProdId %s\n", "ncc_get_device_name", __LINE__, kFieldName[n]);
      continue;
    }
    *model = std::string(field[3]).substr(0, 64);
    *serial = std::string(field[5]).substr(0, 64);
    *version = std::string(field[7]).substr(0, 64);
    found = true;
  }
  fclose(f);
  return true;
}

bool ncc_get_nics(std::vector<qwnet::DeviceInfo::Nic>* nics) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) {
    err("ncc_get_nics", __LINE__, "can't get NIC list");
    return false;
  }
  ifreq reqs[16];
  ifconf conf{};
  conf.ifc_len = sizeof reqs;
  conf.ifc_req = reqs;
  if (ioctl(s, SIOCGIFCONF, &conf) < 0) {
    close(s);
    err("ncc_get_nics", __LINE__, "can't get NIC list");
    return false;
  }
  const int count = conf.ifc_len / static_cast<int>(sizeof(ifreq));
  for (int i = 0; i < count && i < 16; ++i) {
    // Works on a copy, because ifr_addr and ifr_hwaddr share one union: the hardware address call
    // overwrites the IP address, which is therefore read first.
    ifreq r = reqs[i];
    if (strncmp(r.ifr_name, "lo", 2) == 0) continue;
    qwnet::DeviceInfo::Nic nic;
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&r.ifr_addr)->sin_addr, ip, sizeof ip);
    nic.ip_addr = ip;
    if (ioctl(s, SIOCGIFHWADDR, &r) == 0) {
      const auto* m = reinterpret_cast<const unsigned char*>(r.ifr_hwaddr.sa_data);
      char mac[18];
      snprintf(mac, sizeof mac, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", m[0], m[1], m[2], m[3], m[4], m[5]);
      nic.mac_addr = mac;
    }
    nics->push_back(nic);
  }
  close(s);
  return true;
}

// If the table or the NIC step fails, the fields set before it keep their new values, but the
// client is not given them.
bool ncc_set_device_info() {
  qwnet::DeviceInfo& d = device_info();
  const uint8_t* mac = System_GetZvkMac();
  char id[40];
  // MAC bytes 2, 0, 0, 0, 0 and 26 give the ending 02000000001a. Without a MAC the last group is
  // all zeros.
  snprintf(id, sizeof id, "%s%02x%02x%02x%02x%02x%02x", kUuidPrefix, mac ? mac[0] : 0, mac ? mac[1] : 0,
           mac ? mac[2] : 0, mac ? mac[3] : 0, mac ? mac[4] : 0, mac ? mac[5] : 0);
  d.id = id;
  char path[512];
  std::string model, serial, version;
  if (!ncc_get_device_name(&model, &serial, &version, Sys_Path(kProductTable, path, sizeof path))) return false;
  d.name = model + " " + serial;
  d.user = model + " " + serial + " User";
  d.model = model;
  d.manufacture = kManufacturer;
  d.version = version;
  d.description = kDescription;
  // ncc_get_nics appends, so a second call without this would list each interface twice.
  d.nics.clear();
  if (!ncc_get_nics(&d.nics)) return false;
  if (qwnet_client().UpdateDeviceInfo(d).GetCode() != 0) {
    err("ncc_set_device_info", __LINE__, "can't update DeviceInfo");
    return false;
  }
  return true;
}

// ---- connect and disconnect ----------------------------------------------------------------------
void not_start(int index) { flog2(kTag, "[%s:%d]:not start QW-NET[%d] \n", "ncc_connect_hcq", __LINE__, index); }

// True means the client took the request or already has the connection, not that the link is up:
// the connected flag is set from OnConnect.
bool ncc_connect_hcq(int index) {
  if (index < 0 || index > 1) {
    err("ncc_connect_hcq", __LINE__, "no class");
    not_start(index);
    return false;
  }
  qwnet::ServerInfo server;
  server.index = static_cast<qwnet::ServerInfo::Index>(index);
  const char* address = index == 0 ? SysConfQWNet_GetPrimaryAddress() : SysConfQWNet_GetSecondaryAddress();
  if (!address) {
    err("ncc_connect_hcq", __LINE__, index == 0 ? "invalid HCQ Primary Ipaddr" : "invalid HCQ Secondary Ipaddr");
    not_start(index);
    return false;
  }
  server.address = address;
  server.port = index == 0 ? SysConfQWNet_GetPrimaryPort() : SysConfQWNet_GetSecondaryPort();
  const qwnet::Error rc = qwnet_client().ConnectServer(server);
  if (rc.GetCode() == qwnet::Error::kSuccess || rc.GetCode() == qwnet::Error::kAlreadyConnected) return true;
  err("ncc_connect_hcq", __LINE__, rc.GetMessage().c_str());
  return false;
}

// The flag polled here is cleared from OnDisconnect, not by this function, so the loop allows the
// report ten polls, 1 ms apart, before it counts as failed.
bool ncc_disconnect_hcq(int index) {
  const qwnet::Error rc = qwnet_client().DisconnectServer(index);
  if (rc.GetCode() != 0) {
    err("ncc_disconnect_hcq", __LINE__, rc.GetMessage().c_str());
    return false;
  }
  for (int i = 0; i < 10; ++i) {
    if (!QwnetConnectionCtrl_IsConnected(index)) return true;
    usleep(1000);
  }
  err("ncc_disconnect_hcq", __LINE__, "failed to disconnect");
  return false;
}

// ---- settings file --------------------------------------------------------------------------------------
bool ncc_parse_conf_to_server_info(char* line) {
  // Checks a settings line and keeps nothing of it. "KEY=host,5000,T" splits into host, 5000 and T
  // and passes. Empty fields are skipped: "KEY=,5000,T" takes 5000 as the address and T as the
  // port, and so fails at the option.
  char* eq = strchr(line, '=');
  if (!eq) {
    err("ncc_parse_conf_to_server_info", __LINE__, "invalid param");
    return false;
  }
  char* save = nullptr;
  const char* address = strtok_r(eq + 1, ",\n\r", &save);
  const char* port = address ? strtok_r(nullptr, ",\n\r", &save) : nullptr;
  const char* option = port ? strtok_r(nullptr, ",\n\r", &save) : nullptr;
  if (!address) {
    err("ncc_parse_conf_to_server_info", __LINE__, "invalid HCQ Ipaddr");
    return false;
  }
  if (!port) {
    err("ncc_parse_conf_to_server_info", __LINE__, "invalid HCQ Port");
    return false;
  }
  if (!option || (option[0] != 'S' && option[0] != 'T')) {
    err("ncc_parse_conf_to_server_info", __LINE__, "invalid HCQ Option");
    return false;
  }
  return true;
}

// ---- keeper -------------------------------------------------------------------------------------------------
void qwnet_ext_initialize(void*) { QwnetExt_Initialize(); }
void qwnet_ext_dispatcher(void*) {
  QwnetExt_Pass();
  System_Delay(uid == 1 ? 1000000 : 60000000);
  SystemLog_Put("../../src/qwnet_ext_if/qwnet_ext_thread", __LINE__, 0, 0, 0);
}
void qwnet_ext_finalize(void*) { QwnetExt_Finalize(); }
Sthread thread_ext("QwnetExt", qwnet_ext_initialize, qwnet_ext_dispatcher, qwnet_ext_finalize, nullptr, false);

}  // namespace

extern "C" {

// The handler goes in before any connect is asked for, otherwise the report that sets the
// connected flag would have no receiver.
bool QwnetConnectionCtrl_Initialize() {
  qwnet_client().AppendEventHandler(&QwnetExt_EventHandler());
  return ncc_set_device_info();
}
bool QwnetConnectionCtrl_ConnectToHcq(int index) { return ncc_connect_hcq(index); }
bool QwnetConnectionCtrl_DisconnectHcq(int index) { return ncc_disconnect_hcq(index); }

bool QwnetConnectionCtrl_IsConnected(int index) {
  if (index < 0 || index > 1) {
    flog_err(kTag, "[%s:%d]:err [%d] \n", "QwnetConnectionCtrl_IsConnected", __LINE__, index);
    return false;
  }
  std::lock_guard<std::mutex> lk(ncc_mutex);
  return *flag_of(index);
}
// Asks the client, since the flags know only connected or not. It keeps a pass from repeating a
// request still under way.
bool QwnetConnectionCtrl_IsConnecting(int index) { return qwnet_client().GetServerInfo(index).state == 1; }

// Called from OnConnect. The sender is switched on under the lock, so that a disconnect of the
// other server at the same moment cannot leave flags and sender in disagreement.
void QwnetConnectionCtrl_EnableConnection(int index) {
  if (index < 0 || index > 1) {
    flog_err(kTag, "[%s:%d]:err [%d] \n", "QwnetConnectionCtrl_EnableConnection", __LINE__, index);
    return;
  }
  std::lock_guard<std::mutex> lk(ncc_mutex);
  *flag_of(index) = true;
  QwnetSend_EnableNetwork();
}
void QwnetConnectionCtrl_DisableConnection(int index) {
  if (index < 0 || index > 1) return;
  std::lock_guard<std::mutex> lk(ncc_mutex);
  *flag_of(index) = false;
  // The sender stays on while one server is left: with both up, losing the primary changes only
  // its flag.
  if (!ncc_is_connected_primary && !ncc_is_connected_backup) QwnetSend_DisableNetwork();
}
qwnet::ExternalControlClient* QwnetConnectionCtrl_GetClient() { return &qwnet_client(); }

bool QwnetConnectionCtrl_IsWroteHcqSetting(int index) {
  if (index < 0 || index > 1) return false;
  char path[512];
  FILE* f = fopen(Sys_Path(kConfFile, path, sizeof path), "r");
  if (!f) {
    const int e = errno;
    err("ncc_get_server_info_from_conf_file", __LINE__, strerror(e));
    return false;
  }
  // The first line that contains the key decides, wherever the key stands in it; a '#' in its
  // first column answers false and no later line is tried.
  const char* key = index == 0 ? "QWNET_HCQ1" : "QWNET_HCQ2";
  char line[64];
  bool found = false;
  while (fgets(line, sizeof line, f))
    if (strstr(line, key)) {
      found = true;
      break;
    }
  fclose(f);
  if (!found) {
    flog2(kTag, "[%s:%d]:not wrote QW-NET setting[%d] \n", "ncc_get_server_info_from_conf_file", __LINE__, index);
    return false;
  }
  if (line[0] == '#') return false;
  return ncc_parse_conf_to_server_info(line);
}

void QwnetExt_ThreadRun() {
  // Cleared before the thread starts, or the finalisation of a second run would be skipped.
  g_finalized = false;
  thread_ext.Create(kPriority);
}
void QwnetExt_ThreadHalt() {
  thread_ext.Halt();
  // Covers the case that the thread's own end has not finalised; if it has, g_finalized makes this
  // call a no-op.
  QwnetExt_Finalize();
}

}  // extern "C"

const qwnet::DeviceInfo& QwnetConnectionCtrl_DeviceInfo() { return device_info(); }

bool QwnetConnectionCtrl_ReadProductTable(const char* path, std::string* model, std::string* serial,
                                          std::string* version) {
  return ncc_get_device_name(model, serial, version, path);
}

void QwnetExt_Initialize() {
  uid = System_GetUid();
  if (uid == 1) {
    // Port 0 marks a server as not in use. With both ports 0 unit 1 returns before it starts the
    // send thread, and its passes find nothing enabled.
    hcq_primary_enable = SysConfQWNet_GetPrimaryPort() != 0;
    hcq_backup_enable = SysConfQWNet_GetSecondaryPort() != 0;
    if (!hcq_primary_enable && !hcq_backup_enable) return;
    QwnetConnectionCtrl_Initialize();
  }
  QwnetSend_ThreadRun();
}

void QwnetExt_Pass() {
  if (uid != 1) return;
  const bool enable[2] = {hcq_primary_enable, hcq_backup_enable};
  for (int i = 0; i < 2; ++i) {
    // A server that is down is simply asked for again in the next pass, and a failed primary does
    // not hold up the backup.
    if (!enable[i] || QwnetConnectionCtrl_IsConnected(i) || QwnetConnectionCtrl_IsConnecting(i)) continue;
    if (!QwnetConnectionCtrl_ConnectToHcq(i)) flog2(kTag, "[%s:%d]:err\n", "qwnet_ext_dispatcher", __LINE__);
  }
}

void QwnetExt_Finalize() {
  if (g_finalized.exchange(true)) return;
  // Units 2 to 4 started their send thread too: it ends with the keeper.
  QwnetSend_ThreadHalt();
  if (uid != 1 || (!hcq_primary_enable && !hcq_backup_enable)) return;
  if (hcq_primary_enable) QwnetConnectionCtrl_DisconnectHcq(0);
  if (hcq_backup_enable) QwnetConnectionCtrl_DisconnectHcq(1);
}

void QwnetExt_ResetForTest() {
  {
    std::lock_guard<std::mutex> lk(ncc_mutex);
    ncc_is_connected_primary = ncc_is_connected_backup = false;
  }
  uid = 0;
  hcq_primary_enable = hcq_backup_enable = false;
  g_finalized = false;
}
