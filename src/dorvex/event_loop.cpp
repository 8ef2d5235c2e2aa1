// Event loops: the default loop, the transport loop's life and the static
// callbacks that lead transport events back to sockets, servers and
// timers.
#include "dorvex/event_loop.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <vector>

#include "dorvex/log.h"
#include "dorvex/socket.h"
#include "dorvex/tcp.h"
#include "dorvex/timer.h"

namespace dorvex {
namespace {

bool on_thread(const tv_loop_t* h) {
  uv_thread_t self = uv_thread_self();
  return uv_thread_equal(&self, &h->thread) != 0;
}

// Every loop of the process, and the loops whose last share went on
// their own thread: asked to end there, their threads are joined from
// another thread, by the next loop made or deleted elsewhere and at the
// process's exit at the latest.
struct Loops {
  struct Live {
    const EventLoopImpl* impl;
    std::weak_ptr<EventLoopImpl> share;
  };
  mutex mu;
  std::condition_variable_any gone;  // a loop left `live`
  std::vector<Live> live;
  std::vector<tv_loop_t*> ended;
  bool exiting = false;
};

Loops& loops() {
  static Loops* l = new Loops;  // lives as long as the process
  return *l;
}

// Frees the ended loops whose threads have finished; with `wait`, waits
// for them (all but the calling thread's own).  No lock is held while a
// thread is joined: its last callbacks may end another loop.
void reap(bool wait) {
  Loops& l = loops();
  std::vector<tv_loop_t*> ended;
  {
    lock_guard<mutex> lk(l.mu);
    if (l.ended.empty()) return;
    ended.swap(l.ended);
  }
  std::vector<tv_loop_t*> left;
  for (tv_loop_t* h : ended) {
    if (on_thread(h)) {
      left.push_back(h);
      continue;
    }
    int r = wait ? tv_loop_delete(h) : tv_loop_try_delete(h);
    if (r == UV_EAGAIN)
      left.push_back(h);
    else if (r != 0)
      DORVEX_LOG(log::kWarning, "event loop ended with handles left: %s", uv_strerror(r));
  }
  if (left.empty()) return;
  lock_guard<mutex> lk(l.mu);
  l.ended.insert(l.ended.end(), left.begin(), left.end());
}

// The process's exit, after the destructors of every static object: a
// loop still alive now is kept by an object that is never released, or
// only by a callback under way.  Its thread ends here (once the running
// callback has returned), and so do the threads of loops ended on their
// own thread, before OpenSSL's cleanup frees what those threads use.
void end_all_at_exit() {
  Loops& l = loops();
  std::vector<Loops::Live> live;
  {
    lock_guard<mutex> lk(l.mu);
    l.exiting = true;
    live = l.live;
  }
  for (const Loops::Live& e : live) {
    std::shared_ptr<EventLoopImpl> loop = e.share.lock();
    // An exit from one of the loop's own callbacks cannot wait for it.
    if (!loop || !loop->GetHandle() || loop->OnLoopThread()) continue;
    tv_loop_close(loop->GetHandle());
  }
  {
    // A loop whose last share has just gone is still being ended.
    unique_lock<mutex> lk(l.mu);
    auto ending = [&] {
      return std::any_of(l.live.begin(), l.live.end(), [](const Loops::Live& e) { return e.share.expired(); });
    };
    if (!l.gone.wait_for(lk, std::chrono::seconds(30), [&] { return !ending(); }))
      DORVEX_LOG(log::kWarning, "exit: an event loop is still ending");
  }
  reap(true);
}

// Before any other static object is made: OpenSSL's exit cleanup is
// registered first, so that the end of the loops runs before it (and
// after the destructors of every static object, which may end loops).
__attribute__((constructor(101))) void register_exit_end() {
  // Without an option the call returns at once, registering nothing.
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  atexit(end_all_at_exit);
}

// The last share went inside one of the loop's own callbacks: the thread
// ends once the callback has returned and is joined from elsewhere.
void end_later(tv_loop_t* h) {
  int r = tv_loop_end(h);
  if (r != 0) {
    // Left running with nothing on it: nobody could join it.
    DORVEX_LOG(log::kError, "fail to end event loop on its own thread: %s", uv_strerror(r));
    return;
  }
  Loops& l = loops();
  lock_guard<mutex> lk(l.mu);
  l.ended.push_back(h);
}

// The end of a loop's destructor: it has been ended (or handed over).
void forget(const EventLoopImpl* impl) {
  Loops& l = loops();
  lock_guard<mutex> lk(l.mu);
  std::erase_if(l.live, [impl](const Loops::Live& e) { return e.impl == impl; });
  l.gone.notify_all();
}

}  // namespace

EventLoop::EventLoop() : impl_(std::make_shared<EventLoopImpl>()) {
  Loops& l = loops();
  lock_guard<mutex> lk(l.mu);
  if (l.exiting)
    DORVEX_LOG(log::kWarning, "event loop made during the exit: its thread is not waited for");
  else
    l.live.push_back({impl_.get(), impl_});
}
EventLoop::~EventLoop() = default;

EventLoop& EventLoop::GetDefault() {
  static EventLoop g_loop;
  return g_loop;
}

EventLoopImpl::EventLoopImpl() : handle_(tv_loop_new()) {
  reap(false);
  if (!handle_) DORVEX_LOG(log::kError, "fail to create event loop: sockets, servers and timers on it fail");
}

EventLoopImpl::~EventLoopImpl() {
  if (handle_) {
    // Joining the thread from itself would never return.
    if (OnLoopThread()) {
      end_later(handle_);
    } else {
      tv_loop_delete(handle_);
      reap(false);
    }
  }
  forget(this);
}

bool EventLoopImpl::OnLoopThread() const { return handle_ && on_thread(handle_); }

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
  auto* batch = static_cast<SocketImpl::WriteBatch*>(request->data);
  // The batch names its socket: a write that reports after the close
  // has a handle (and event) that are already freed.
  if (batch) {
    if (std::shared_ptr<SocketImpl> self = batch->socket.lock())
      self->OnWriteBatch(self, *batch, request->buf.base, status);
  }
  delete batch;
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
  std::unique_ptr<SocketImpl::RequestExpiry> expiry(static_cast<SocketImpl::RequestExpiry*>(args));
  if (std::shared_ptr<SocketImpl> self = expiry->socket.lock()) self->OnRequestTimeout(self, expiry->serial);
}

}  // namespace dorvex
