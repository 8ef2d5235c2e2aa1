// Event loops: the default loop, the transport loop's life and the static
// callbacks that lead transport events back to sockets, servers and
// timers.
#include "dorvex/event_loop.h"

#include <cstdlib>
#include <thread>

#include "dorvex/log.h"
#include "dorvex/socket.h"
#include "dorvex/tcp.h"
#include "dorvex/timer.h"

namespace dorvex {

EventLoop::EventLoop() : impl_(std::make_shared<EventLoopImpl>()) {}
EventLoop::~EventLoop() = default;

EventLoop& EventLoop::GetDefault() {
  static EventLoop g_loop;
  return g_loop;
}

EventLoopImpl::EventLoopImpl() : handle_(tv_loop_new()) {
  if (!handle_) DORVEX_LOG(log::kError, "fail to create event loop: sockets, servers and timers on it fail");
}

EventLoopImpl::~EventLoopImpl() {
  if (!handle_) return;
  if (OnLoopThread()) {
    // The last share went inside one of this loop's own callbacks:
    // joining the thread from itself would never return, so another
    // thread ends the loop once the callback has returned.
    tv_loop_t* h = handle_;
    std::thread([h] { tv_loop_delete(h); }).detach();
    return;
  }
  tv_loop_delete(handle_);
}

bool EventLoopImpl::OnLoopThread() const {
  if (!handle_) return false;
  uv_thread_t self = uv_thread_self();
  return uv_thread_equal(&self, &handle_->thread) != 0;
}

namespace {

template <typename T>
T* event_of(void* data) {
  return static_cast<T*>(static_cast<EventLoopImpl::Event*>(data));
}

}  // namespace

void EventLoopImpl::OnAccept(tv_stream_t* server, tv_stream_t* client, int status) {
  if (!server || !server->data) return;
  std::shared_ptr<ServerImpl> self = event_of<ServerEvent>(server->data)->server_.lock();
  if (self) {
    self->OnAccept(server, client, status);
  } else if (client) {
    // Nobody takes the connection: it closes.
    client->data = nullptr;
    tv_close(client, OnClose);
  }
}

void EventLoopImpl::OnAcceptComplete(tv_stream_t* stream, int status) {
  if (!stream || !stream->data) return;
  if (std::shared_ptr<SocketImpl> self = event_of<SocketEvent>(stream->data)->socket_.lock())
    self->OnHandshakeComplete(self, stream, status);
}

void EventLoopImpl::OnConnect(tv_stream_t* stream, int status) {
  if (!stream || !stream->data) return;
  if (std::shared_ptr<SocketImpl> self = event_of<SocketEvent>(stream->data)->socket_.lock())
    self->OnConnect(self, stream, status);
}

void EventLoopImpl::OnRead(tv_stream_t* stream, ssize_t nread, const tv_buf_t* buffer) {
  std::shared_ptr<SocketImpl> self;
  if (stream && stream->data) self = event_of<SocketEvent>(stream->data)->socket_.lock();
  if (self) return self->OnRead(self, buffer, nread);
  if (nread > 0 && buffer) free(buffer->base);
}

void EventLoopImpl::OnWrite(tv_write_t* request, int status) {
  if (!request) return;
  Message* message = static_cast<Message*>(request->data);
  if (message && request->handle && request->handle->data) {
    if (std::shared_ptr<SocketImpl> self = event_of<SocketEvent>(request->handle->data)->socket_.lock())
      self->OnWrite(self, message, status);
  }
  delete message;
  free(request->buf.base);
  free(request);
}

void EventLoopImpl::OnClose(tv_handle_t* handle) {
  if (!handle) return;
  Event* event = static_cast<Event*>(handle->data);
  if (event) {
    switch (event->type_) {
      case SOCKET:
        if (std::shared_ptr<SocketImpl> self = static_cast<SocketEvent*>(event)->socket_.lock())
          self->OnDisconnect(self);
        break;
      case SERVER:
      case TIMER: break;
      default:
        // Freed all the same: stopping the process would take every
        // other connection with it.
        DORVEX_LOG(log::kError, "BUG: invalid type of event");
        break;
    }
    delete event;
  }
  free(handle);
}

void EventLoopImpl::OnTimer(tv_timer_t* timer) {
  if (!timer || !timer->data) return;
  if (std::shared_ptr<TimerImpl> self = event_of<TimerEvent>(timer->data)->timer_.lock()) self->OnTimer(timer);
}

void EventLoopImpl::OnConnectTimeout(void* args) {
  if (!args) return;
  if (std::shared_ptr<SocketImpl> self = static_cast<SocketEvent*>(args)->socket_.lock())
    self->OnConnectTimeout(self);
}

void EventLoopImpl::OnRequestTimeout(void* args) {
  if (!args) return;
  auto* rt = static_cast<SocketImpl::RequestTimer*>(args);
  if (std::shared_ptr<SocketImpl> self = rt->socket.lock()) self->OnRequestTimeout(self, *rt);
  delete rt;
}

}  // namespace dorvex
