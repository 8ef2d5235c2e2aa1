// The address and port of one end of a connection or of a server.
#pragma once
#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace dorvex {

struct Addrinfo {
  std::string addr = "undefined";
  int32_t port = -1;
  int32_t proto = -1;  // 0 IPv4, 1 IPv6, -1 neither

  Addrinfo() = default;
  // Resolves host as IPv4, then as IPv6 (may block in the resolver); the
  // text is kept as given.
  Addrinfo(const std::string& host, int port);
  // The numeric text of a socket address.
  explicit Addrinfo(const struct sockaddr* sa);
};

}  // namespace dorvex
