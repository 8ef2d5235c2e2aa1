/*
 * Finds the switcher-LAN interface, remembers its name and index, and hands out its IPv4 and
 * hardware address as bytes or text. Address queries go through a2sys_get_ifname0, which searches
 * under g_mutex until an interface has been found; lan_address then looks for that name in a fresh
 * address list. The interface is thus cached, but its addresses are read anew on each call. The
 * interface lists come through g_ops, and replacing it clears the cache.
 */
#include "duv/lanif.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/xsys.h"

// The order is the search order of find_ifname0 and also the sort rank, 0 to 2.
const char* const lan1_ifnames[3] = {"eth0", "enp0s25", "enp14s0"};
// These names only affect sorting, with ranks 3 to 5; find_ifname0 does not ask for them directly.
const char* const lan2_ifnames[3] = {"eth1", "enp12s0", "enp0s31f6"};

namespace {

// Must equal the 16 in the char[16] list type, since the list is allocated and sorted in steps of
// this size.
constexpr int kNameLen = 16;

const LanIfOps kOsOps = {if_nameindex, if_freenameindex, if_nametoindex, getifaddrs, freeifaddrs};
const LanIfOps* g_ops = &kOsOps;

std::mutex g_mutex;
char ifname0[kNameLen];
// 0 means not found yet; the system gives no interface the index 0.
int ifname0index = 0;

#define VGEN_LOG(...) xsys_tagsyslog(3, "VGEN", "init", __VA_ARGS__)

// strlcpy: bounded, always terminated.
void copy_name(char* dst, const char* src) {
  size_t n = strnlen(src, kNameLen - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

bool skipped(const char* name) { return strcmp(name, "lo") == 0 || strncmp(name, "virbr", 5) == 0; }

int rank_of(const char* name) {
  for (int i = 0; i < 3; ++i)
    if (strncmp(name, lan1_ifnames[i], kNameLen) == 0) return i;
  for (int i = 0; i < 3; ++i)
    if (strncmp(name, lan2_ifnames[i], kNameLen) == 0) return 3 + i;
  return 6;
}

// Two names of equal rank below 6 are the same name, so the string comparison decides only among
// the rest: eth0, eth1, then other names alphabetically.
int by_lan_order(const void* a, const void* b) {
  const char* x = static_cast<const char*>(a);
  const char* y = static_cast<const char*>(b);
  int rx = rank_of(x), ry = rank_of(y);
  if (rx != ry) return rx < ry ? -1 : 1;
  return strncmp(x, y, kNameLen);
}

// Finds the interface once (under g_mutex).
void find_ifname0() {
  // Only success is remembered. After a failed search the next call tries again, so an interface
  // that appears later is still found.
  if (ifname0index) return;
  for (const char* n : lan1_ifnames) {
    unsigned idx = g_ops->nametoindex(n);
    if (idx) {
      copy_name(ifname0, n);
      ifname0index = static_cast<int>(idx);
      return;
    }
  }
  char (*list)[16] = nullptr;
  // Runs with g_mutex held, so the list function must not lock it: std::mutex is not recursive.
  int count = a2sys_get_ifname_list(&list);
  if (count > 0 && list) {
    unsigned idx = g_ops->nametoindex(list[0]);
    if (idx) {
      copy_name(ifname0, list[0]);
      ifname0index = static_cast<int>(idx);
    }
  }
  free(list);
}

// Copies at most `size` bytes of the first address of `family` that the
// switcher-LAN interface has; the rest of the caller's bytes are zeroed.
int lan_address(int family, void* out, size_t size) {
  char name[kNameLen];
  if (a2sys_get_ifname0(name) <= 0) return ENXIO;
  struct ifaddrs* list = nullptr;
  if (g_ops->getifaddrs(&list) != 0) {
    // Saved before logging, which may change errno.
    int e = errno;
    VGEN_LOG("%s: %m", "getifaddrs");
    return e ? e : EIO;
  }
  int result = EINVAL;
  for (struct ifaddrs* a = list; a; a = a->ifa_next) {
    // getifaddrs can return entries without an address.
    if (!a->ifa_addr || !a->ifa_name || a->ifa_addr->sa_family != family) continue;
    if (strncmp(a->ifa_name, name, kNameLen) != 0) continue;
    const void* src;
    size_t have;
    // For IPv4 the whole sockaddr_in is copied, not just the four address bytes; get_zvk_lan_ipstr
    // depends on this.
    if (family == AF_INET) {
      src = a->ifa_addr;
      have = sizeof(struct sockaddr_in);
    } else {
      auto* ll = reinterpret_cast<const struct sockaddr_ll*>(a->ifa_addr);
      src = ll->sll_addr;
      have = sizeof ll->sll_addr;
    }
    size_t n = std::min(size, have);
    memcpy(out, src, n);
    if (size > n) memset(static_cast<uint8_t*>(out) + n, 0, size - n);
    result = 0;
    break;
  }
  // Freed only after the copy, because src points into the list.
  g_ops->freeifaddrs(list);
  return result;
}

}  // namespace

void LanIf_SetOps(const LanIfOps* ops) {
  std::lock_guard<std::mutex> lk(g_mutex);
  // The pointer is kept, so the caller's table must outlive its use; null restores the system
  // functions.
  g_ops = ops ? ops : &kOsOps;
  ifname0[0] = 0;
  ifname0index = 0;
}

int a2sys_get_ifname_list(char (**list)[16]) {
  struct if_nameindex* ni = g_ops->nameindex();
  if (!ni) {
    VGEN_LOG("%s: %m", "if_nameindex");
    return 0;
  }
  int count = 0;
  for (struct if_nameindex* p = ni; p->if_index != 0 || p->if_name; ++p)
    if (p->if_name && !skipped(p->if_name)) ++count;
  if (list && count > 0) {
    auto* names = static_cast<char(*)[16]>(calloc(static_cast<size_t>(count), kNameLen));
    if (!names) {
      VGEN_LOG("*pifn = calloc(%d, %d): %m", kNameLen, count);
      g_ops->freenameindex(ni);
      return 0;
    }
    // Must apply the same filter as the counting loop, or the index would run past the array.
    int i = 0;
    for (struct if_nameindex* p = ni; p->if_index != 0 || p->if_name; ++p)
      if (p->if_name && !skipped(p->if_name)) copy_name(names[i++], p->if_name);
    qsort(names, static_cast<size_t>(count), kNameLen, by_lan_order);
    *list = names;
  } else if (list) {
    *list = nullptr;
  }
  g_ops->freenameindex(ni);
  return count;
}

int a2sys_get_ifname0(char* name) {
  if (!name) return -14;
  std::lock_guard<std::mutex> lk(g_mutex);
  find_ifname0();
  if (!ifname0index) {
    name[0] = 0;
    return 0;
  }
  copy_name(name, ifname0);
  return ifname0index;
}

int get_zvk_lan_ifname0(char* name) { return a2sys_get_ifname0(name); }

int get_zvk_lan_ip(void* address, size_t size) {
  if (!address) return -1;
  return lan_address(AF_INET, address, size);
}

int get_zvk_lan_mac(uint8_t* mac, size_t size) {
  if (!mac || size < 6) return -1;
  return lan_address(AF_PACKET, mac, size);
}

int get_zvk_lan_ipstr(char* text, size_t size) {
  if (!text || size == 0) return -1;
  struct sockaddr_in sin;
  if (get_zvk_lan_ip(&sin, sizeof sin) != 0) return -1;
  int r = getnameinfo(reinterpret_cast<struct sockaddr*>(&sin), sizeof sin, text, static_cast<socklen_t>(size),
                      nullptr, 0, NI_NUMERICHOST);
  if (r != 0) {
    // With EAI_SYSTEM the real reason is in errno, hence %m.
    if (r == EAI_SYSTEM)
      VGEN_LOG("%s: getnameinfo: %m", "get_zvk_lan_ipstr");
    else
      VGEN_LOG("%s: getnameinfo: %s", "get_zvk_lan_ipstr", gai_strerror(r));
    return r;
  }
  return 0;
}

int get_zvk_lan_macstr(char* text, size_t size) {
  uint8_t m[6];
  if (!text || get_zvk_lan_mac(m, sizeof m) != 0) return -1;
  int n = snprintf(text, size, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  // The text takes 17 characters and a terminator, so a buffer under 18 bytes gives -1.
  return n > 0 && static_cast<size_t>(n) < size ? 0 : -1;
}
