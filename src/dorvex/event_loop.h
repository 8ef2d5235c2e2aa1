// Event loops of the message library: each owns one transport loop with
// its own thread; every socket, server and timer callback runs there.
#pragma once
#include <memory>

#include "tv/tv.h"

namespace dorvex {

class EventLoopImpl;
class ServerImpl;
class SocketImpl;
class TimerImpl;

// The application's handle of a loop; copies share it.
class EventLoop {
 public:
  // A new loop and its thread.
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = default;
  EventLoop& operator=(const EventLoop&) = default;

  const std::shared_ptr<EventLoopImpl>& GetImpl() const { return impl_; }
  // The process-wide loop, made on the first call.
  static EventLoop& GetDefault();

 private:
  std::shared_ptr<EventLoopImpl> impl_;
};

class EventLoopImpl {
 public:
  enum EventType : int32_t { SERVER = 0, SOCKET = 1, TIMER = 2 };

  // What a transport handle's `data` points to: a weak reference to the
  // object it serves, so that a late callback for a dead object does
  // nothing.
  struct Event {
    explicit Event(EventType t) : type_(t) {}
    virtual ~Event() = default;
    EventType type_;
    // What the handle's stream uses until it has closed (a TLS context).
    std::shared_ptr<void> keep_;
  };
  struct ServerEvent : Event {
    explicit ServerEvent(const std::weak_ptr<ServerImpl>& s) : Event(SERVER), server_(s) {}
    std::weak_ptr<ServerImpl> server_;
  };
  struct SocketEvent : Event {
    explicit SocketEvent(const std::weak_ptr<SocketImpl>& s) : Event(SOCKET), socket_(s) {}
    std::weak_ptr<SocketImpl> socket_;
  };
  struct TimerEvent : Event {
    explicit TimerEvent(const std::weak_ptr<TimerImpl>& t) : Event(TIMER), timer_(t) {}
    std::weak_ptr<TimerImpl> timer_;
  };

  // The transport loop is none when it could not be made (logged); every
  // socket, server and timer on such a loop then refuses to start.
  EventLoopImpl();
  ~EventLoopImpl();
  EventLoopImpl(const EventLoopImpl&) = delete;
  EventLoopImpl& operator=(const EventLoopImpl&) = delete;

  tv_loop_t* GetHandle() const { return handle_; }
  // True on this loop's own thread.
  bool OnLoopThread() const;

  // Transport callbacks (loop thread).
  static void OnAccept(tv_stream_t* server, tv_stream_t* client, int status);
  static void OnAcceptComplete(tv_stream_t* stream, int status);
  static void OnConnect(tv_stream_t* stream, int status);
  static void OnRead(tv_stream_t* stream, ssize_t nread, const tv_buf_t* buffer);
  static void OnWrite(tv_write_t* request, int status);
  static void OnClose(tv_handle_t* handle);
  static void OnTimer(tv_timer_t* timer);
  static void OnConnectTimeout(void* args);
  static void OnRequestTimeout(void* args);

 private:
  tv_loop_t* handle_;
};

}  // namespace dorvex
