// The panel's end of a DCU link for the DCU stand-in's tests: a listening
// socket, one accepted client, and the helpers that build and cut the
// frames from the link's own tables: the 16-byte header {8, 0, host id,
// length} (32-bit little-endian words), the hello 05 00 02 00 40 with host
// id unit + 2, and DCP packets {05, count (most significant byte first),
// device, command, data}.
#pragma once
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "dcu_sim.h"

namespace dcutest {

using dcusim::Bytes;

inline std::string Hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (uint8_t x : b) {
    snprintf(t, sizeof t, "%02x ", x);
    s += t;
  }
  return s;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One frame to a serial device model and the answer it must give.
struct Step {
  const char* name;
  Bytes in, out;
};
template <class Device>
void Exchange(Device& d, const std::vector<Step>& steps) {
  for (const Step& s : steps) EXPECT_EQ(Hex(d.Answer(s.in)), Hex(s.out)) << s.name;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Header words as the panel's side writes them, little-endian.
inline Bytes Header(uint32_t host, uint32_t length) {
  return {0x08, 0, 0, 0, 0, 0, 0, 0, uint8_t(host), uint8_t(host >> 8), 0, 0, uint8_t(length), uint8_t(length >> 8),
          uint8_t(length >> 16), uint8_t(length >> 24)};
}

// The panel of unit 1: host id 3.
inline const Bytes kHello = {0x08, 0, 0, 0, 0, 0, 0, 0, 0x03, 0, 0, 0, 0x05, 0, 0, 0, 0x05, 0x00, 0x02, 0x00, 0x40};

// The panel's end: one listening socket on an ephemeral port, one
// accepted client, and the client's bytes cut into frames by this test's
// own reading of the header.
class DcuLink : public ::testing::Test {
 protected:
  void SetUp() override {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listen_, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  void TearDown() override {
    dcu_.reset();
    for (int fd : {conn_, listen_})
      if (fd >= 0) close(fd);
  }

  void Start(dcusim::DcuConfig cfg) {
    cfg.port = port_;
    dcu_ = std::make_unique<dcusim::Dcu>(cfg);
    ASSERT_TRUE(dcu_->Connect());
    conn_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    ASSERT_GE(conn_, 0);
    int one = 1;
    setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  void Write(const Bytes& b) {
    size_t off = 0;
    ASSERT_TRUE(Until([&] {
      const ssize_t n = send(conn_, b.data() + off, b.size() - off, MSG_NOSIGNAL);
      if (n > 0) off += static_cast<size_t>(n);
      return off == b.size();
    }));
  }
  // Pumps the stand-in and reads the panel's end until `done`.
  template <class F>
  bool Until(F done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      dcu_->Pump();
      uint8_t buf[4096];
      ssize_t n;
      while ((n = recv(conn_, buf, sizeof buf, 0)) > 0) {
        rx_.insert(rx_.end(), buf, buf + n);
        ++reads_;
      }
      if (done()) return true;
      pollfd p[1] = {{conn_, POLLIN, 0}};
      poll(p, 1, 5);
    }
    return false;
  }
  // The next whole frame the stand-in sent (header and payload).
  Bytes NextFrame() {
    Bytes f;
    EXPECT_TRUE(Until([&] {
      if (rx_.size() < 16) return false;
      const size_t len = rx_[12] | rx_[13] << 8 | rx_[14] << 16 | static_cast<size_t>(rx_[15]) << 24;
      if (rx_.size() < 16 + len) return false;
      f.assign(rx_.begin(), rx_.begin() + static_cast<long>(16 + len));
      rx_.erase(rx_.begin(), rx_.begin() + static_cast<long>(16 + len));
      return true;
    })) << "no frame; " << dcusim::Describe(*dcu_);
    return f;
  }
  // Hello, then the identification frame taken off the stream.
  void Greet() {
    Write(kHello);
    NextFrame();
  }
  // Waits until the stand-in recorded `n` frames in all.
  void Received(size_t n) {
    ASSERT_TRUE(Until([&] { return dcu_->Frames().size() >= n; })) << dcusim::Describe(*dcu_);
  }

  int listen_ = -1, conn_ = -1, port_ = 0;
  size_t reads_ = 0;
  Bytes rx_;
  std::unique_ptr<dcusim::Dcu> dcu_;
};

}  // namespace dcutest
