// Process identity: unit id, group id, switcher-LAN MAC and the field
// counter of the System class.  Read by every module.
#pragma once
#include <atomic>
#include <cstdint>

class System {
 public:
  struct Info {
    uint8_t gid = 1;
    uint8_t uid = 1;
    std::atomic<uint32_t> vcounter{0};
    uint8_t mac[6] = {};
    char mac_str[18] = {};
    bool mac_valid = false;
    bool mac_str_valid = false;
  };
  static Info sysinfo;

  static void SetMainThreadId();
  static unsigned long GetMainThreadId();
  static void SetZvkMac();
  static void SetZvkMacStr();
  static void SetGid();
  static void SetUid(int uid);
  static int GetUid() { return sysinfo.uid; }
  static int GetGid() { return sysinfo.gid; }
  static const uint8_t* GetZvkMac() { return sysinfo.mac_valid ? sysinfo.mac : nullptr; }
  static const char* GetZvkMacStr() { return sysinfo.mac_str_valid ? sysinfo.mac_str : nullptr; }
  static uint32_t GetVcounter() { return sysinfo.vcounter.load(std::memory_order_relaxed); }
  static void UpdateVcounter() { sysinfo.vcounter.fetch_add(1, std::memory_order_relaxed); }
  static void Reset();
  static void GetLogfile();
};

extern "C" {
int System_GetUid();
int System_GetGid();
const uint8_t* System_GetZvkMac();
const char* System_GetZvkMacStr();
int Boot2_dipSw1Get();
int Boot2_dipSw2Get();
int dbgDipSwGet();
}

