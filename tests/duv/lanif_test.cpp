// Switcher-LAN interface selection over a fake interface list.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/xsys.h"
#include "duv/lanif.h"
#include "testutil.h"

namespace {

// Tests how the LAN interface is chosen, listed and queried without touching the machine's real
// interfaces. A test describes its interfaces as FakeIf rows and passes them to Use, which stores
// them in g_ifs and installs the kFake hooks. The queries then reach the fake functions, which
// build fresh C lists from g_ifs on each call and release them in the matching free hooks.
// TearDown takes the hooks out again.
struct FakeIf {
  std::string name;
  unsigned index;
  const char* ip;   // null: no IPv4 entry
  uint8_t mac[6];
};

std::vector<FakeIf> g_ifs;
// Makes fake_getifaddrs fail with EACCES. It stays set until SetUp clears it, so it also covers
// later calls in the same test.
bool g_addr_fail = false;

// Backing store for the fake lists (rebuilt per call, freed by the free hooks).
struct if_nameindex* fake_nameindex() {
  // The extra zeroed entry ends the list: fake_freenameindex walks until it meets a null if_name.
  auto* ni = static_cast<struct if_nameindex*>(calloc(g_ifs.size() + 1, sizeof(struct if_nameindex)));
  for (size_t i = 0; i < g_ifs.size(); ++i) {
    ni[i].if_index = g_ifs[i].index;
    ni[i].if_name = strdup(g_ifs[i].name.c_str());
  }
  return ni;
}
void fake_freenameindex(struct if_nameindex* ni) {
  for (auto* p = ni; p->if_name; ++p) free(p->if_name);
  free(ni);
}
unsigned fake_nametoindex(const char* n) {
  for (auto& f : g_ifs)
    if (f.name == n) return f.index;
  return 0;
}

// Holds a list entry together with the address and name it points to, so that one free releases
// all three.
struct FakeAddr {
  struct ifaddrs ifa;
  union {
    struct sockaddr_in in;
    struct sockaddr_ll ll;
  } sa;
  char name[16];
};

// An interface yields an AF_PACKET entry with its MAC and, if it has an ip, an AF_INET one.
// Entries are pushed at the head, so the list runs backwards: for lo and eth0 with addresses,
// eth0's packet entry comes first and lo's IPv4 entry last.
int fake_getifaddrs(struct ifaddrs** out) {
  if (g_addr_fail) {
    errno = EACCES;
    return -1;
  }
  struct ifaddrs* head = nullptr;
  for (auto& f : g_ifs) {
    for (int kind = 0; kind < 2; ++kind) {
      if (kind == 0 && !f.ip) continue;
      auto* a = static_cast<FakeAddr*>(calloc(1, sizeof(FakeAddr)));
      snprintf(a->name, sizeof a->name, "%s", f.name.c_str());
      a->ifa.ifa_name = a->name;
      if (kind == 0) {
        a->sa.in.sin_family = AF_INET;
        inet_pton(AF_INET, f.ip, &a->sa.in.sin_addr);
      } else {
        a->sa.ll.sll_family = AF_PACKET;
        a->sa.ll.sll_halen = 6;
        memcpy(a->sa.ll.sll_addr, f.mac, 6);
      }
      a->ifa.ifa_addr = reinterpret_cast<struct sockaddr*>(&a->sa);
      a->ifa.ifa_next = head;
      head = &a->ifa;
    }
  }
  *out = head;
  return 0;
}
void fake_freeifaddrs(struct ifaddrs* a) {
  while (a) {
    // The link lies inside the block being freed, so it has to be read first.
    struct ifaddrs* n = a->ifa_next;
    free(a);  // ifa is the first member of FakeAddr
    a = n;
  }
}

const LanIfOps kFake = {fake_nameindex, fake_freenameindex, fake_nametoindex, fake_getifaddrs, fake_freeifaddrs};

class LanIfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xsys_set_sink(testutil::SyslogCapture::sink);
    g_addr_fail = false;
  }
  void TearDown() override {
    LanIf_SetOps(nullptr);
    xsys_set_sink(nullptr);
  }
  void Use(std::vector<FakeIf> ifs) {
    g_ifs = std::move(ifs);
    LanIf_SetOps(&kFake);
  }
};

const uint8_t kMac[6] = {0x00, 0x1b, 0x21, 0xaa, 0xbb, 0x0c};

// eth0 wins over enp12s0 although it is listed later, and an enp name wins over wlan0 even without
// an IPv4 address. Between two unfamiliar names the alphabet decides: ab1 beats zz9 despite its
// higher index. With lo alone the name is empty and the index 0.
TEST_F(LanIfTest, Selection) {
  struct {
    std::vector<FakeIf> ifs;
    const char* expect;  // "" for none
  } cases[] = {
      {{{"lo", 1, "127.0.0.1", {}}, {"enp12s0", 2, "10.0.0.2", {}}, {"eth0", 3, "10.0.0.3", {}}}, "eth0"},
      {{{"lo", 1, "127.0.0.1", {}}, {"enp12s0", 2, "10.0.0.2", {}}, {"virbr0", 3, "192.168.122.1", {}}}, "enp12s0"},
      {{{"lo", 1, "127.0.0.1", {}}, {"wlan0", 2, nullptr, {}}, {"enp0s31f6", 3, nullptr, {}}}, "enp0s31f6"},
      {{{"lo", 1, "127.0.0.1", {}}, {"zz9", 2, nullptr, {}}, {"ab1", 3, nullptr, {}}}, "ab1"},
      {{{"lo", 1, "127.0.0.1", {}}}, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.expect);
    Use(c.ifs);
    // The "x" shows that the call really writes an empty name when it finds no interface.
    char name[16] = "x";
    int idx = get_zvk_lan_ifname0(name);
    EXPECT_STREQ(name, c.expect);
    EXPECT_EQ(idx, static_cast<int>(fake_nametoindex(c.expect)));
  }
  EXPECT_EQ(a2sys_get_ifname0(nullptr), -14);
}

// Of seven interfaces, lo and virbr1 are left out, which makes 5. The eth and enp names come
// first, with enp14s0 between eth0 and eth1, then the others alphabetically.
TEST_F(LanIfTest, SortedListPutsLanNamesFirst) {
  Use({{"lo", 1, nullptr, {}},
       {"zeta", 2, nullptr, {}},
       {"eth1", 3, nullptr, {}},
       {"enp14s0", 4, nullptr, {}},
       {"eth0", 5, nullptr, {}},
       {"alpha", 6, nullptr, {}},
       {"virbr1", 7, nullptr, {}}});
  char (*list)[16] = nullptr;
  ASSERT_EQ(a2sys_get_ifname_list(&list), 5);
  std::vector<std::string> got;
  for (int i = 0; i < 5; ++i) got.emplace_back(list[i]);
  // The names come in one allocated block that the caller frees.
  free(list);
  EXPECT_EQ(got, (std::vector<std::string>{"eth0", "enp14s0", "eth1", "alpha", "zeta"}));
  EXPECT_EQ(a2sys_get_ifname_list(nullptr), 5);
}

TEST_F(LanIfTest, AddressQueries) {
  FakeIf eth0{"eth0", 2, "10.1.2.3", {}};
  memcpy(eth0.mac, kMac, 6);
  Use({{"lo", 1, "127.0.0.1", {}}, eth0});

  struct sockaddr_in sin;
  ASSERT_EQ(get_zvk_lan_ip(&sin, sizeof sin), 0);
  EXPECT_EQ(ntohl(sin.sin_addr.s_addr), 0x0A010203u);
  char text[32];
  ASSERT_EQ(get_zvk_lan_ipstr(text, sizeof text), 0);
  EXPECT_STREQ(text, "10.1.2.3");
  uint8_t mac[8];
  // The fill lets the check of mac[6] catch a write beyond the 6 address bytes.
  memset(mac, 0xFF, sizeof mac);
  ASSERT_EQ(get_zvk_lan_mac(mac, 6), 0);
  EXPECT_EQ(memcmp(mac, kMac, 6), 0);
  EXPECT_EQ(mac[6], 0xFF);
  ASSERT_EQ(get_zvk_lan_macstr(text, sizeof text), 0);
  EXPECT_STREQ(text, "00:1b:21:aa:bb:0c");
  // The text needs 18 bytes, 17 characters and the terminator, so 10 are refused.
  EXPECT_EQ(get_zvk_lan_macstr(text, 10), -1);
  EXPECT_EQ(get_zvk_lan_mac(mac, 5), -1);
  EXPECT_EQ(get_zvk_lan_mac(nullptr, 6), -1);
  EXPECT_EQ(get_zvk_lan_ipstr(text, 0), -1);

  // An interface without an IPv4 entry.
  Use({{"eth0", 2, nullptr, {}}});
  EXPECT_EQ(get_zvk_lan_ip(&sin, sizeof sin), 22);
  EXPECT_EQ(get_zvk_lan_ipstr(text, sizeof text), -1);

  // The address list cannot be read: the error number, and a VGEN line.
  Use({{"eth0", 2, "10.0.0.1", {}}});
  g_addr_fail = true;
  EXPECT_EQ(get_zvk_lan_mac(mac, 6), EACCES);
  EXPECT_TRUE(testutil::SyslogCapture::Has("VGEN [init] getifaddrs: ", 3));

  // No interface at all.
  Use({{"lo", 1, "127.0.0.1", {}}});
  // g_addr_fail is still set here, yet the result is 6 and not EACCES: the missing interface is
  // reported ahead of the unreadable address list.
  EXPECT_EQ(get_zvk_lan_ip(&sin, sizeof sin), 6);
  EXPECT_EQ(get_zvk_lan_mac(mac, 6), 6);
  EXPECT_EQ(get_zvk_lan_ipstr(text, sizeof text), -1);
  EXPECT_EQ(get_zvk_lan_macstr(text, sizeof text), -1);
}

}  // namespace
