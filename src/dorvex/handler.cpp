// Handler delegates and socket pools: routing of connection events,
// messages and failures to the application, and the sockets a client or
// server keeps alive.
#include "dorvex/handler.h"

#include <openssl/crypto.h>

#include <csignal>

#include "dorvex/group.h"
#include "dorvex/log.h"

namespace dorvex {

// Carries connection events from the loop to the application and holds the shares that keep served
// sockets alive. Retain and Release add sockets to the pool and take them out, under the pool's
// own lock. A response or a failed request goes to the callback set on its request if there is
// one, otherwise to the application's handler, which is locked from a weak reference for each
// event. Application code is called through one wrapper that catches its exceptions.
const char kDorvexVersion[] = "dorvex-3.4.23";
const char kDorvexSign[] = "5f0c2a9e7d41b3c86e2f90a17d3b5c4e81a6f2d0";

namespace {

// Calls fn; an exception leaving it is logged with `what`.
template <typename Fn>
void Guarded(const char* what, Fn&& fn) {
  // The exception ends here, so the code that reported the event carries on as if the call had
  // returned normally. It is not passed on to the caller, and its own text is not logged.
  try {
    fn();
  } catch (...) {
    DORVEX_LOG(log::kWarning, "something wrong at %s", what);
  }
}

}  // namespace

// ---- pool ----

SocketPool::~SocketPool() = default;

Error SocketPool::Add(const std::shared_ptr<SocketImpl>& socket) {
  if (!socket || socket->GetId() < 0) return Error(kInvalidArgument);
  lock_guard<mutex> lk(mutex_);
  size_t limit = max_limit_.load(std::memory_order_relaxed);
  // With a limit of 2, the third socket is refused because the size is already 2. This test comes
  // before the search for duplicates, so a full pool answers kNoSpace even for a socket it holds.
  // Lowering the limit later removes nothing.
  if (limit != 0 && sockets_.size() >= limit) {
    DORVEX_LOG(log::kWarning, "Socket(type = %d, id = %d) excess MaxLimits(%zu)", static_cast<int>(socket->GetType()),
               socket->GetId(), limit);
    return Error(kNoSpace);
  }
  for (const auto& s : sockets_) {
    if (s->GetId() == socket->GetId()) {
      DORVEX_LOG(log::kWarning, "Socket(type = %d, id = %d) already exists", static_cast<int>(socket->GetType()),
                 socket->GetId());
      return Error(kSuccess);
    }
  }
  sockets_.push_back(socket);
  return Error(kSuccess);
}

void SocketPool::Remove(const std::shared_ptr<SocketImpl>& socket) {
  if (!socket || socket->GetId() < 0) return;
  std::shared_ptr<SocketImpl> gone;  // released after the lock
  lock_guard<mutex> lk(mutex_);
  // Sockets are matched by id, not by pointer, as in Add, which keeps ids unique; the first match
  // is thus the only one.
  for (auto it = sockets_.begin(); it != sockets_.end(); ++it) {
    if ((*it)->GetId() == socket->GetId()) {
      gone = std::move(*it);
      sockets_.erase(it);
      return;
    }
  }
  DORVEX_LOG(log::kWarning, "Socket(id = %d) is already removed", socket->GetId());
}

void SocketPool::Clear() {
  std::vector<std::shared_ptr<SocketImpl>> gone;  // released after the lock
  lock_guard<mutex> lk(mutex_);
  // The groups let go of their handles while sockets_ still holds a share of each socket, so none
  // of them ends under the lock. The swap must stay after this loop. The group pool's lock is
  // taken inside this one, so code holding that lock must not call into a SocketPool.
  for (const auto& s : sockets_) Group::LeaveAll(Socket(s));
  gone.swap(sockets_);
}

size_t SocketPool::Size() {
  lock_guard<mutex> lk(mutex_);
  return sockets_.size();
}

// ---- delegate ----

HandlerDelegate::HandlerDelegate(const std::weak_ptr<Handler>& handler, const EventLoop& loop, bool tls)
    : loop_(loop.GetImpl()), handler_(handler) {
  // A write to a connection the peer closed fails with an error instead
  // of stopping the process.
  signal(SIGPIPE, SIG_IGN);
  if (tls)
    DORVEX_LOG(log::kDebug, "version: %s, sign: %s, %s", kDorvexVersion, kDorvexSign, OpenSSL_version(OPENSSL_VERSION));
  else
    DORVEX_LOG(log::kDebug, "version: %s, sign: %s", kDorvexVersion, kDorvexSign);
}

HandlerDelegate::~HandlerDelegate() {
  // Destroying a client or server ends the library's logging until the
  // application enables a sink again.
  log::DisableStderr();
  log::DisableFile();
  log::DisableCallback();
}

Error HandlerDelegate::Retain(const std::shared_ptr<SocketImpl>& socket) { return pool_.Add(socket); }
void HandlerDelegate::Release(const std::shared_ptr<SocketImpl>& socket) { pool_.Remove(socket); }

// Locking the weak reference keeps the handler alive until the call returns, even if the
// application drops its last share meanwhile. If the handler is already gone, the event is dropped
// silently.
void HandlerDelegate::OnConnect(const std::shared_ptr<SocketImpl>& socket) {
  if (std::shared_ptr<Handler> h = handler_.lock())
    Guarded("Handler::OnConnect", [&] { h->OnConnect(Socket(socket)); });
}

void HandlerDelegate::OnDisconnect(const std::shared_ptr<SocketImpl>& socket, const Error& error) {
  if (std::shared_ptr<Handler> h = handler_.lock())
    Guarded("Handler::OnDisconnect", [&] { h->OnDisconnect(Socket(socket), error); });
}

void HandlerDelegate::OnMessage(const std::shared_ptr<SocketImpl>& socket, const Message& message) {
  if (message.type == Message::kResponse) {
    const auto* response = dynamic_cast<const Response*>(&message);
    // A response whose request has a callback goes to that callback alone: the handler does not
    // see it, even if the callback throws. The local copy keeps both the callback and its argument
    // alive during the call. This path works without a living handler.
    if (response && response->request.HasResponseCallback()) {
      Response copy(*response);
      Guarded("OnMessage closure", [&] { copy.request.FireResponseCallback(Socket(socket), copy); });
      return;
    }
  }
  if (std::shared_ptr<Handler> h = handler_.lock())
    Guarded("Handler::OnMessage", [&] { h->OnMessage(Socket(socket), message); });
}

// The counterpart of OnMessage for failures: only a request with an error callback takes the short
// way. Other messages, and requests without such a callback, go to the handler.
void HandlerDelegate::OnError(const std::shared_ptr<SocketImpl>& socket, const Message& message, const Error& error) {
  if (message.type == Message::kRequest) {
    const auto* request = dynamic_cast<const Request*>(&message);
    if (request && request->HasErrorCallback()) {
      Request copy(*request);
      Guarded("OnError closure", [&] { copy.FireErrorCallback(Socket(socket), copy, error); });
      return;
    }
  }
  if (std::shared_ptr<Handler> h = handler_.lock())
    Guarded("Handler::OnError", [&] { h->OnError(Socket(socket), message, error); });
}

}  // namespace dorvex
