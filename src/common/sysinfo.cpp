#include "common/sysinfo.h"

#include <pthread.h>

#include <csignal>
#include <cstdio>

#include "common/flog.h"
#include "common/syshooks.h"
#include "common/xsys.h"

System::Info System::sysinfo;

namespace {
std::atomic<unsigned long> g_main_thread{0};
std::atomic<bool> g_main_thread_set{false};
}  // namespace

void System::SetMainThreadId() {
  bool expected = false;
  if (g_main_thread_set.compare_exchange_strong(expected, true)) g_main_thread.store(pthread_self());
}
unsigned long System::GetMainThreadId() { return g_main_thread.load(); }

void System::SetZvkMac() {
  auto f = SysProviders_Get().get_zvk_lan_mac;
  sysinfo.mac_valid = f && f(sysinfo.mac, 6) == 0;
}

void System::SetZvkMacStr() {
  auto f = SysProviders_Get().get_zvk_lan_macstr;
  sysinfo.mac_str_valid = f && f(sysinfo.mac_str, sizeof sysinfo.mac_str) == 0;
  if (!sysinfo.mac_str_valid) sysinfo.mac_str[0] = 0;
}

void System::SetGid() {
  if (!sysinfo.mac_str_valid) {
    sysinfo.gid = 0;
    flog2("sys", ERR_PFX "%s: get_zvk_lan_macstr(): %d.d\n", "SetGid", -1);
    syslogprintf(3, "error", "%s: get_zvk_lan_macstr(): %d.d\n", "SetGid", -1);
    return;
  }
  auto f = SysProviders_Get().SystemSql_GetGid;
  int gid = f ? f(sysinfo.mac_str) : -1;
  if (gid == -1) {
    sysinfo.gid = 0;
    flog2("sys", ERR_PFX "%s: SystemSql_GetGid(): %d.\n", "SetGid", -1);
    syslogprintf(3, "error", "%s: SystemSql_GetGid(): %d.\n", "SetGid", -1);
    return;
  }
  sysinfo.gid = static_cast<uint8_t>(gid);
}

void System::SetUid(int uid) { sysinfo.uid = static_cast<uint8_t>(uid); }

int System_GetUid() { return System::GetUid(); }
int System_GetGid() { return System::GetGid(); }
const uint8_t* System_GetZvkMac() { return System::GetZvkMac(); }
const char* System_GetZvkMacStr() { return System::GetZvkMacStr(); }
int Boot2_dipSw1Get() { return 1; }
int Boot2_dipSw2Get() { return System::GetUid(); }
int dbgDipSwGet() { return 0; }
