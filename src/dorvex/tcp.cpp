// Clients, servers and their TCP forms, and the TCP socket.
#include "dorvex/tcp.h"

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "dorvex/group.h"
#include "dorvex/log.h"

namespace dorvex {

// ---- TCP socket ----

TCPSocket::TCPSocket(const std::shared_ptr<SocketImpl>& impl) : Socket(impl) {
  // A null socket passes the check and gives an empty handle; only a socket of another transport
  // is refused.
  if (impl && impl->GetType() != Socket::TCP) {
    DORVEX_LOG(log::kError, "invalid type_cast: type = %d, id = %d", static_cast<int>(impl->GetType()), impl->GetId());
    throw std::bad_cast();
  }
}

Error TCPSocketImpl::Connect() { return ConnectStream(sizeof(tv_stream_t), tv_tcp_init); }

// Connects any stream transport in a fixed order: init, prepare, device, connect. Until tv_connect
// has taken the request stream_ stays untouched, so after any error the socket has no new stream
// and event_ still belongs to the caller.
Error SocketImpl::ConnectStream(size_t size, const std::function<int(tv_loop_t*, tv_stream_t*)>& init,
                                const std::function<bool(tv_stream_t*)>& prepare) {
  tv_loop_t* loop = loop_ ? loop_->GetHandle() : nullptr;
  if (!loop) return Error(kNoMemory);  // the loop could not be made
  // The caller passes the size of its own record, since a transport may need more than
  // tv_stream_t, as the secure WebSocket does with tv_wss_t.
  tv_stream_t* s = static_cast<tv_stream_t*>(calloc(1, size));
  if (!s) return Error(kNoMemory);
  int r = init(loop, s);
  if (r != 0) {
    // Before a successful init a plain free is enough. From then on the record must go through
    // tv_close, which is what discard does.
    free(s);
    return Error(r, 0);
  }
  // A record that will not connect closes without its event, which the
  // caller deletes; no connect callback follows.
  auto discard = [s](const Error& e) {
    s->data = nullptr;
    tv_close(s, EventLoopImpl::OnClose);
    return e;
  };
  // Runs before tv_connect because the record must already hold what the handshake sends. A false
  // return is reported as kNoMemory.
  if (prepare && !prepare(s)) return discard(Error(kNoMemory));
  if (!device_.empty()) {
    r = tv_bindtodevice(s, device_.c_str());
    if (r != 0) return discard(Error(r, 0));
  }
  // Set last before the connect, because the callbacks reach the socket through data. If
  // tv_connect fails, discard clears it again.
  s->data = event_;
  std::string port = std::to_string(peer_info_.port);
  r = tv_connect(s, peer_info_.addr.c_str(), port.c_str(), EventLoopImpl::OnConnect);
  if (r != 0) return discard(Error(kNoMemory));  // no memory for the request
  stream_ = s;
  return Error(kSuccess);
}

// ---- clients ----

TCPSocket TCPClientImpl::CreateSocket(const std::string& host, int port, const std::weak_ptr<HandlerDelegate>& self) {
  return TCPSocket(std::make_shared<TCPSocketImpl>(host, port, loop_, self));
}

TCPClient::TCPClient(const std::shared_ptr<Handler>& handler, const EventLoop& loop) {
  if (handler) impl_ = std::make_shared<TCPClientImpl>(handler, loop);
}

TCPSocket TCPClient::CreateSocket(const std::string& host, int port) const {
  if (!impl_) {
    DORVEX_LOG(log::kError, "handler is not set");
    throw std::invalid_argument("handler is not set");
  }
  // The unchecked cast holds because the constructor puts nothing but a TCPClientImpl here. The
  // same pointer goes along as the socket's delegate, and only weakly, so a socket does not keep
  // its client alive.
  auto impl = std::static_pointer_cast<TCPClientImpl>(impl_);
  return impl->CreateSocket(host, port, impl);
}

// ---- servers ----

void ServerImpl::Release(const std::shared_ptr<SocketImpl>& socket) {
  Group::LeaveAll(Socket(socket));
  HandlerDelegate::Release(socket);
}

Error Server::SetMaxClients(unsigned int count) const {
  if (!impl_) return Error(kInvalidArgument);
  impl_->SetMaxLimit(count);
  return Error(kSuccess);
}

Error Server::Start(const std::string& host, int port) const {
  if (!impl_) return Error(kInvalidArgument);
  Error result(kNoMemory);
  try {
    // The event belongs to the listening stream once Start succeeds. On an error code StartStream
    // has left no stream pointing at it, so it is deleted here; a server that was already running
    // keeps its own event.
    auto* event = new EventLoopImpl::ServerEvent(impl_);
    result = impl_->Start(host, port, event);
    if (result.Code() != kSuccess) delete event;
  } catch (const std::bad_alloc&) {
    DORVEX_LOG(log::kError, "no memory");
    return Error(kNoMemory);
  }
  return result;
}

Error Server::Stop() const { return impl_ ? impl_->Stop() : Error(kAlreadyInProgress); }

TCPServer::TCPServer(const std::shared_ptr<Handler>& handler, const EventLoop& loop) {
  if (handler) impl_ = std::make_shared<TCPServerImpl>(handler, loop);
}

// Stops here and not in ServerImpl, where Stop is pure virtual and this class would already be
// gone. On a stopped server the call just returns an error.
TCPServerImpl::~TCPServerImpl() { Stop(); }

Error TCPServerImpl::Start(const std::string& host, int port, EventLoopImpl::ServerEvent* event) {
  return StartStream(host, port, event, "TCP", sizeof(tv_stream_t), tv_tcp_init);
}

Error TCPServerImpl::Stop() { return StopStream("TCP"); }

void TCPServerImpl::OnAccept(tv_stream_t* server, tv_stream_t* client, int status) {
  AcceptConnected(server, client, status, "TCP",
                  [this](tv_stream_t* c, const std::weak_ptr<HandlerDelegate>& self) -> std::shared_ptr<SocketImpl> {
                    return std::make_shared<TCPSocketImpl>(c, loop_, self);
                  });
}

Error ServerImpl::StartStream(const std::string& host, int port, EventLoopImpl::ServerEvent* event, const char* kind,
                              size_t size, const StreamInit& init) {
  lock_guard<mutex> lk(mutex_);
  if (running_) return Error(kAlreadyInProgress);
  addr_ = Addrinfo(host, port);
  // An address that did not resolve is logged with the host as given; later failures go through
  // fail, which prints the resolved address.
  if (addr_.proto == -1) {
    Error e(kAddressNotAvailable);
    DORVEX_LOG(log::kError, "fail to start server(%s:%d,%s): %s", host.c_str(), port, kind, e.Message().c_str());
    return e;
  }
  auto fail = [&](const Error& e) {
    DORVEX_LOG(log::kError, "fail to start server(%s:%d,%s): %s", AddrText(addr_).c_str(), port, kind,
               e.Message().c_str());
    return e;
  };
  tv_loop_t* loop = loop_ ? loop_->GetHandle() : nullptr;
  if (!loop) return fail(Error(kNoMemory));  // the loop could not be made
  tv_stream_t* s = static_cast<tv_stream_t*>(calloc(1, size));
  if (!s) return fail(Error(kNoMemory));
  int r = init(loop, s);
  if (r != 0) {
    free(s);
    return fail(Error(r, 0));
  }
  // Must precede the listen: an accept finds its server through this event (see ServerOf).
  s->data = event;
  std::string service = std::to_string(port);
  r = tv_listen(s, host.c_str(), service.c_str(), 10, EventLoopImpl::OnAccept);
  if (r != 0) {
    // What the failed listen left closes; the caller deletes the event.
    s->data = nullptr;
    tv_close(s, EventLoopImpl::OnClose);
    return fail(Error(r, 0));
  }
  // Set together and only after the listen succeeded, so running_ implies a valid stream_, which
  // StopStream relies on.
  stream_ = s;
  running_ = 1;
  DORVEX_LOG(log::kDebug, "start server: %s:%d,%s", AddrText(addr_).c_str(), port, kind);
  return Error(kSuccess);
}

Error ServerImpl::StopStream(const char* kind) {
  lock_guard<mutex> lk(mutex_);
  if (!running_) return Error(kAlreadyInProgress);
  DORVEX_LOG(log::kDebug, "stop server: %s:%d,%s", AddrText(addr_).c_str(), addr_.port, kind);
  // An accept that was waiting for the lock sees 0 here, and AcceptGate then closes its stream.
  running_ = 0;
  tv_close(stream_, EventLoopImpl::OnClose);
  stream_ = nullptr;
  pool_.Clear();
  return Error(kSuccess);
}

std::shared_ptr<ServerImpl> ServerImpl::ServerOf(tv_stream_t* server) {
  // Valid only for a listening stream, whose data StartStream set to a ServerEvent. The result is
  // empty once the server has been destroyed.
  return static_cast<EventLoopImpl::ServerEvent*>(server->data)->server_.lock();
}

bool ServerImpl::AcceptGate(tv_stream_t* server, tv_stream_t* client, int status, const char* kind) {
  if (!running_) {
    // Accepted after the stop: nobody takes it.
    if (client) {
      client->data = nullptr;
      tv_close(client, EventLoopImpl::OnClose);
    }
    return false;
  }
  // The client may be null here. AcceptConnected leaves a failed stream alone, while the WebSocket
  // server still lets it send its answer.
  if (status != 0 || !client) {
    DORVEX_LOG(log::kError, "fail to accept at %s:%d,%s, reason = %s", AddrText(addr_).c_str(), addr_.port, kind,
               tv_strerror(server, status));
    return false;
  }
  return true;
}

void ServerImpl::AcceptConnected(tv_stream_t* server, tv_stream_t* client, int status, const char* kind,
                                 const SocketMaker& make) {
  lock_guard<mutex> lk(mutex_);
  if (!AcceptGate(server, client, status, kind)) return;
  std::shared_ptr<SocketImpl> socket;
  try {
    // From here on the socket owns the client stream. The catch block tests for that, so the
    // stream is closed directly only when no socket was made.
    socket = make(client, ServerOf(server));
    auto* event = new EventLoopImpl::SocketEvent(socket);
    Error r = socket->StartRead(event);
    if (r.Code() != kSuccess) {
      // The stream closes with the socket; its event goes with the close.
      throw std::runtime_error("read start");
    }
    if (Retain(socket).Code() == kNoSpace) {
      // Over the limit (the pool logged it): closed at once; the handler
      // hears of it only through OnDisconnect.
      socket->HoldUntilClosed(socket);
      socket->Disconnect(false);
      return;
    }
    // Joined before the handler runs, so OnConnect can already broadcast to the new socket or take
    // it out of the group.
    Group::Join(kBroadcastGroup, Socket(socket));
    OnConnect(socket);
  } catch (...) {
    DORVEX_LOG(log::kError, "fail to accept at %s:%d,%s, reason = %s", AddrText(addr_).c_str(), addr_.port, kind,
               Error(kNoMemory).Message().c_str());
    if (!socket) {
      client->data = nullptr;
      tv_close(client, EventLoopImpl::OnClose);
    }
  }
}

}  // namespace dorvex
