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
  if (impl && impl->GetType() != Socket::TCP) {
    DORVEX_LOG(log::kError, "invalid type_cast: type = %d, id = %d", static_cast<int>(impl->GetType()), impl->GetId());
    throw std::bad_cast();
  }
}

Error TCPSocketImpl::Connect() {
  tv_loop_t* loop = loop_ ? loop_->GetHandle() : nullptr;
  if (!loop) return Error(kNoMemory);  // the loop could not be made
  tv_stream_t* s = static_cast<tv_stream_t*>(malloc(sizeof(tv_stream_t)));
  if (!s) return Error(kNoMemory);
  int r = tv_tcp_init(loop, s);
  if (r != 0) {
    free(s);
    return Error(r, 0);
  }
  if (!device_.empty()) {
    r = tv_bindtodevice(s, device_.c_str());
    if (r != 0) {
      tv_stream_destroy(s);
      free(s);
      return Error(r, 0);
    }
  }
  s->data = event_;
  std::string port = std::to_string(peer_info_.port);
  r = tv_connect(s, peer_info_.addr.c_str(), port.c_str(), EventLoopImpl::OnConnect);
  if (r != 0) {
    // Refused (no memory for the request): the stream closes without
    // its event, which the caller deletes; no connect callback follows.
    s->data = nullptr;
    tv_close(s, EventLoopImpl::OnClose);
    return Error(kNoMemory);
  }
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

TCPServerImpl::~TCPServerImpl() { Stop(); }

Error TCPServerImpl::Start(const std::string& host, int port, EventLoopImpl::ServerEvent* event) {
  lock_guard<mutex> lk(mutex_);
  if (running_) return Error(kAlreadyInProgress);
  addr_ = Addrinfo(host, port);
  if (addr_.proto == -1) {
    Error e(kAddressNotAvailable);
    DORVEX_LOG(log::kError, "fail to start server(%s:%d,TCP): %s", host.c_str(), port, e.Message().c_str());
    return e;
  }
  auto fail = [&](const Error& e) {
    DORVEX_LOG(log::kError, "fail to start server(%s:%d,TCP): %s", AddrText(addr_).c_str(), port,
               e.Message().c_str());
    return e;
  };
  tv_loop_t* loop = loop_ ? loop_->GetHandle() : nullptr;
  if (!loop) return fail(Error(kNoMemory));  // the loop could not be made
  tv_stream_t* s = static_cast<tv_stream_t*>(malloc(sizeof(tv_stream_t)));
  if (!s) return fail(Error(kNoMemory));
  int r = tv_tcp_init(loop, s);
  if (r != 0) {
    free(s);
    return fail(Error(r, 0));
  }
  s->data = event;
  std::string service = std::to_string(port);
  r = tv_listen(s, host.c_str(), service.c_str(), 10, EventLoopImpl::OnAccept);
  if (r != 0) {
    // What the failed listen left closes; the caller deletes the event.
    s->data = nullptr;
    tv_close(s, EventLoopImpl::OnClose);
    return fail(Error(r, 0));
  }
  stream_ = s;
  running_ = 1;
  DORVEX_LOG(log::kDebug, "start server: %s:%d,TCP", AddrText(addr_).c_str(), port);
  return Error(kSuccess);
}

Error TCPServerImpl::Stop() {
  lock_guard<mutex> lk(mutex_);
  if (!running_) return Error(kAlreadyInProgress);
  DORVEX_LOG(log::kDebug, "stop server: %s:%d,TCP", AddrText(addr_).c_str(), addr_.port);
  running_ = 0;
  tv_close(stream_, EventLoopImpl::OnClose);
  stream_ = nullptr;
  pool_.Clear();
  return Error(kSuccess);
}

void TCPServerImpl::OnAccept(tv_stream_t* server, tv_stream_t* client, int status) {
  lock_guard<mutex> lk(mutex_);
  if (!running_) {
    // Accepted after the stop: nobody takes it.
    if (client) {
      client->data = nullptr;
      tv_close(client, EventLoopImpl::OnClose);
    }
    return;
  }
  if (status != 0 || !client) {
    DORVEX_LOG(log::kError, "fail to accept at %s:%d,TCP, reason = %s", AddrText(addr_).c_str(), addr_.port,
               tv_strerror(server, status));
    return;
  }
  std::shared_ptr<TCPSocketImpl> socket;
  try {
    auto self = std::static_pointer_cast<ServerImpl>(
        static_cast<EventLoopImpl::ServerEvent*>(server->data)->server_.lock());
    socket = std::make_shared<TCPSocketImpl>(client, loop_, self);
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
    Group::Join(kBroadcastGroup, Socket(socket));
    OnConnect(socket);
  } catch (...) {
    DORVEX_LOG(log::kError, "fail to accept at %s:%d,TCP, reason = %s", AddrText(addr_).c_str(), addr_.port,
               Error(kNoMemory).Message().c_str());
    if (!socket) {
      client->data = nullptr;
      tv_close(client, EventLoopImpl::OnClose);
    }
  }
}

}  // namespace dorvex
