// Handlers: the application's view of its connections.  The library
// holds the application's handler only weakly, through the delegate that
// every client and server implementation is, and keeps the sockets that
// delegate serves alive in its pool.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "dorvex/error.h"
#include "dorvex/event_loop.h"
#include "dorvex/message.h"
#include "dorvex/mutex.h"
#include "dorvex/socket.h"

namespace dorvex {

// Every operation does nothing unless overridden; all run on the loop
// thread of the client or server.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void OnConnect(const Socket& socket) {}
  virtual void OnDisconnect(const Socket& socket, const Error& error) {}
  virtual void OnMessage(const Socket& socket, const Message& message) {}
  virtual void OnError(const Socket& socket, const Message& message, const Error& error) {}
};

// The connections a delegate keeps alive.
class SocketPool {
 public:
  SocketPool() = default;
  ~SocketPool();

  // 0 = no limit.
  void SetMaxLimit(size_t limit) { max_limit_.store(limit, std::memory_order_relaxed); }
  // 30 for an id below 0; 46 when full; 0 (nothing added) when held.
  Error Add(const std::shared_ptr<SocketImpl>& socket);
  void Remove(const std::shared_ptr<SocketImpl>& socket);
  // Every socket leaves all groups and the pool; connections stay open.
  void Clear();
  size_t Size();

 private:
  std::atomic<size_t> max_limit_{SIZE_MAX};
  std::vector<std::shared_ptr<SocketImpl>> sockets_;
  mutex mutex_;
};

class HandlerDelegate {
 public:
  HandlerDelegate(const std::weak_ptr<Handler>& handler, const EventLoop& loop, bool tls);
  virtual ~HandlerDelegate();
  HandlerDelegate(const HandlerDelegate&) = delete;
  HandlerDelegate& operator=(const HandlerDelegate&) = delete;

  void SetMaxLimit(size_t limit) { pool_.SetMaxLimit(limit); }
  virtual Error Retain(const std::shared_ptr<SocketImpl>& socket);
  virtual void Release(const std::shared_ptr<SocketImpl>& socket);
  virtual void OnConnect(const std::shared_ptr<SocketImpl>& socket);
  virtual void OnDisconnect(const std::shared_ptr<SocketImpl>& socket, const Error& error);
  virtual void OnMessage(const std::shared_ptr<SocketImpl>& socket, const Message& message);
  virtual void OnError(const std::shared_ptr<SocketImpl>& socket, const Message& message, const Error& error);

  const std::shared_ptr<EventLoopImpl>& GetLoop() const { return loop_; }

 protected:
  std::shared_ptr<EventLoopImpl> loop_;
  std::weak_ptr<Handler> handler_;
  SocketPool pool_;
};

// The library's version line values.
extern const char kDorvexVersion[];
extern const char kDorvexSign[];

}  // namespace dorvex
