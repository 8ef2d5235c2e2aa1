// Address info and the lock types.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <thread>

#include "dorvex/addrinfo.h"
#include "dorvex/condition_variable.h"
#include "dorvex/mutex.h"

namespace {

// Turns host texts and socket addresses into the addr, port and proto of an Addrinfo, then checks
// how the lock types hold and release a mutex. The lock tests find out who owns the mutex by
// calling try_lock on it, so a probe that succeeds takes the mutex and must be paired with an
// unlock.
TEST(Addrinfo, FromHostText) {
  struct Case {
    const char* host;
    int port;
    const char* addr;
    int want_port, proto;
  };
  // proto is 0 for IPv4, 1 for IPv6 and -1 without an address. A host that is no numeric address
  // loses its port as well: 80 comes back as -1.
  const Case cases[] = {
      {"127.0.0.1", 80, "127.0.0.1", 80, 0},
      {"::1", 80, "::1", 80, 1},
      {"no such host", 80, "undefined", -1, -1},
  };
  for (const Case& c : cases) {
    dorvex::Addrinfo a(c.host, c.port);
    EXPECT_EQ(c.addr, a.addr) << c.host;
    EXPECT_EQ(c.want_port, a.port) << c.host;
    EXPECT_EQ(c.proto, a.proto) << c.host;
  }
  dorvex::Addrinfo none;
  EXPECT_EQ("undefined", none.addr);
  EXPECT_EQ(-1, none.port);
  EXPECT_EQ(-1, none.proto);
}

TEST(Addrinfo, FromSocketAddress) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  // Socket addresses carry the port in network byte order, so Addrinfo has to convert it back to
  // give 8080.
  v4.sin_port = htons(8080);
  inet_pton(AF_INET, "192.0.2.1", &v4.sin_addr);
  dorvex::Addrinfo a(reinterpret_cast<sockaddr*>(&v4));
  EXPECT_EQ("192.0.2.1", a.addr);
  EXPECT_EQ(8080, a.port);
  EXPECT_EQ(0, a.proto);

  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(443);
  inet_pton(AF_INET6, "2001:db8::5", &v6.sin6_addr);
  dorvex::Addrinfo b(reinterpret_cast<sockaddr*>(&v6));
  EXPECT_EQ("2001:db8::5", b.addr);
  EXPECT_EQ(443, b.port);
  EXPECT_EQ(1, b.proto);

  sockaddr other{};
  other.sa_family = AF_UNIX;
  EXPECT_EQ("undefined", dorvex::Addrinfo(&other).addr);
}

TEST(Locks, UniqueLockUnlocksOnce) {
  dorvex::mutex m;
  {
    dorvex::unique_lock<dorvex::mutex> lk(m);
    EXPECT_FALSE(m.try_lock());
    lk.unlock();
    lk.unlock();  // nothing more
    // Held by someone else now: the lock's destructor must leave it.
    ASSERT_TRUE(m.try_lock());
  }
  EXPECT_FALSE(m.try_lock());  // still held from the try_lock above
  m.unlock();
  {
    dorvex::lock_guard<dorvex::mutex> g(m);
    EXPECT_FALSE(m.try_lock());
  }
  EXPECT_TRUE(m.try_lock());
  m.unlock();
}

TEST(Locks, ConditionVariableWakesAWaiter) {
  dorvex::mutex m;
  dorvex::condition_variable cv;
  bool ready = false;
  std::thread t([&] {
    dorvex::lock_guard<dorvex::mutex> g(m);
    ready = true;
    cv.notify_all();
  });
  {
    // The thread may set ready and notify before this lock is taken. The loop then finds ready
    // true and does not wait, so an early notification is not missed.
    dorvex::unique_lock<dorvex::mutex> lk(m);
    while (!ready) cv.wait(lk);
  }
  t.join();
  EXPECT_TRUE(ready);
}

}  // namespace
