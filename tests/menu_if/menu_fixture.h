// Shared pieces of the menu link tests: a private queue standing in for
// a destination, message builders and a connected socket pair.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/msgq.h"
#include "common/stdmsgqueue.h"
#include "common/sysenv.h"
#include "common/xsys.h"
#include "duv/port_window.h"
#include "testutil.h"

namespace menu_test {

using Bytes = std::vector<uint8_t>;

// Little builder of expected messages (host order) and frames.
struct B {
  Bytes b;
  B& u8(int v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  B& le16(int v) { return u8(v).u8(v >> 8); }
  B& be16(int v) { return u8(v >> 8).u8(v); }
  B& i32(int v) { return le16(v).le16(v >> 16); }
  B& str(const char* s) {
    while (*s) u8(*s++);
    return *this;
  }
  B& raw(const Bytes& x) {
    b.insert(b.end(), x.begin(), x.end());
    return *this;
  }
  operator Bytes() const { return b; }
};

inline std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char t[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(t, sizeof t, "%02x ", p[i]);
    s += t;
  }
  return s;
}
inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

// Every test process gets its own queue keys.
inline void PrivateKeys() {
  static bool done = false;
  if (done) return;
  setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
  SysEnv_Load(true);
  xsys_set_sink(testutil::SyslogCapture::sink);
  done = true;
}

// A destination queue owned by the test.
struct Dest {
  std::unique_ptr<StdMsgQueue> q;
  explicit Dest(int offset = 1080) {
    PrivateKeys();
    q = std::make_unique<StdMsgQueue>(offset, 100);
  }
  // Every waiting message body, each cut to `n` bytes.
  std::vector<Bytes> Drain(size_t n = 32) {
    std::vector<Bytes> out;
    StdMsg_QueueMessage m;
    while (Msgq_Receive(q->GetId(), &m, kStdMsgBodySize, false) >= 0) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&m.body);
      out.emplace_back(p, p + n);
    }
    return out;
  }
};

// Expected message padded with zeros to the compared length.
inline Bytes Pad(Bytes b, size_t n = 32) {
  b.resize(n, 0);
  return b;
}

struct SockPair {
  int fd[2] = {-1, -1};
  SockPair() { EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fd)); }
  ~SockPair() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  // Hands fd[0] over (its new owner closes it).
  int Take() {
    int f = fd[0];
    fd[0] = -1;
    return f;
  }
  // Reads what is waiting on the peer end (non-blocking).
  Bytes ReadPeer() {
    Bytes out;
    uint8_t tmp[4096];
    for (;;) {
      ssize_t r = recv(fd[1], tmp, sizeof tmp, MSG_DONTWAIT);
      if (r <= 0) break;
      out.insert(out.end(), tmp, tmp + r);
    }
    return out;
  }
  void Write(const Bytes& b) { ASSERT_EQ(ssize_t(b.size()), write(fd[1], b.data(), b.size())); }
};

// A port window no other whole-process test holds.
inline int ClaimPortOffset() { return testutil::ClaimProcessPortWindow(); }

}  // namespace menu_test
