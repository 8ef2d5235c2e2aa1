// The panel computer's interface on the switcher's LAN: found by name
// once, then asked for its IPv4 and hardware address.
#pragma once
#include <cstddef>
#include <cstdint>

struct if_nameindex;
struct ifaddrs;

extern const char* const lan1_ifnames[3];
extern const char* const lan2_ifnames[3];

// Counts the interfaces except "lo" and names beginning "virbr"; when
// `list` is given, *list gets a calloc'ed array of 16-byte names in the
// switcher-LAN order (LAN1 names, LAN2 names, then the rest by name).  The
// caller frees it.  0 when the list cannot be had.
int a2sys_get_ifname_list(char (**list)[16]);

// Copies the switcher-LAN interface's name (16 bytes) and returns its
// index; -14 for a null name, 0 when there is none.
int a2sys_get_ifname0(char* name);
int get_zvk_lan_ifname0(char* name);

// 0; 6 without an interface; 22 without an IPv4 (or link-layer) entry;
// the error number when the address list cannot be read; -1 for bad
// arguments.
int get_zvk_lan_ip(void* address, size_t size);
int get_zvk_lan_mac(uint8_t* mac, size_t size);
// 0, or -1 on any failure (a formatting error of the address: its code).
int get_zvk_lan_ipstr(char* text, size_t size);
int get_zvk_lan_macstr(char* text, size_t size);

// Where the interface lists come from (the OS by default).  Setting it
// forgets the interface found so far.
struct LanIfOps {
  struct if_nameindex* (*nameindex)();
  void (*freenameindex)(struct if_nameindex*);
  unsigned (*nametoindex)(const char*);
  int (*getifaddrs)(struct ifaddrs**);
  void (*freeifaddrs)(struct ifaddrs*);
};
void LanIf_SetOps(const LanIfOps* ops);
