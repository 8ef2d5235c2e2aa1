// Address info: resolution of a host text, text of a socket address.
#include "dorvex/addrinfo.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

namespace dorvex {
namespace {

// Fills an address from either a host text or a socket address, setting all fields together or
// leaving all at their defaults. A host text is only tested by the resolver, so the text itself is
// stored, not the result.
bool resolves(const std::string& host, int family) {
  addrinfo hints{};
  hints.ai_family = family;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return false;
  freeaddrinfo(list);
  return true;
}

}  // namespace

Addrinfo::Addrinfo(const std::string& host, int p) {
  if (resolves(host, AF_INET)) {
    addr = host;
    port = p;
    proto = 0;
  } else if (resolves(host, AF_INET6)) {
    addr = host;
    port = p;
    proto = 1;
  }
}

Addrinfo::Addrinfo(const struct sockaddr* sa) {
  if (!sa) return;
  socklen_t len;
  int pr;
  int pt;
  if (sa->sa_family == AF_INET) {
    // getnameinfo needs the size of the concrete family structure, so the length is chosen along
    // with the proto and port.
    len = sizeof(sockaddr_in);
    pr = 0;
    pt = ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
  } else if (sa->sa_family == AF_INET6) {
    len = sizeof(sockaddr_in6);
    pr = 1;
    pt = ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
  } else {
    return;
  }
  char host[NI_MAXHOST];
  // NI_NUMERICHOST yields the address digits without a name lookup.
  if (getnameinfo(sa, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return;
  addr = host;
  port = pt;
  proto = pr;
}

}  // namespace dorvex
