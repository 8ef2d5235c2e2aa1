// Clients and servers, and their plain-TCP forms.  A client makes
// sockets that connect out; a server listens and turns every accepted
// connection into a socket.  Both report to one application Handler.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "dorvex/addrinfo.h"
#include "dorvex/error.h"
#include "dorvex/event_loop.h"
#include "dorvex/handler.h"
#include "dorvex/mutex.h"
#include "dorvex/socket.h"

namespace dorvex {

class ClientImpl : public HandlerDelegate {
 public:
  ClientImpl(const std::weak_ptr<Handler>& handler, const EventLoop& loop, bool tls = false)
      : HandlerDelegate(handler, loop, tls) {}
};

class ServerImpl : public HandlerDelegate {
 public:
  ServerImpl(const std::weak_ptr<Handler>& handler, const EventLoop& loop, bool tls = false)
      : HandlerDelegate(handler, loop, tls) {}
  // Leaves every group, then the pool.
  void Release(const std::shared_ptr<SocketImpl>& socket) override;
  virtual Error Start(const std::string& host, int port, EventLoopImpl::ServerEvent* event) = 0;
  virtual Error Stop() = 0;
  virtual void OnAccept(tv_stream_t* server, tv_stream_t* client, int status) = 0;

 protected:
  // Makes a stream record of `size` bytes ready for the listen.
  using StreamInit = std::function<int(tv_loop_t*, tv_stream_t*)>;
  // Start and Stop of every transport; `kind` ("TCP", "SSL", ...) names
  // it in the log lines.
  Error StartStream(const std::string& host, int port, EventLoopImpl::ServerEvent* event, const char* kind,
                    size_t size, const StreamInit& init);
  Error StopStream(const char* kind);
  // OnAccept of the transports whose streams arrive connected (TCP,
  // TLS): `make` turns the accepted stream into a socket.
  using SocketMaker = std::function<std::shared_ptr<SocketImpl>(tv_stream_t*, const std::weak_ptr<HandlerDelegate>&)>;
  void AcceptConnected(tv_stream_t* server, tv_stream_t* client, int status, const char* kind,
                       const SocketMaker& make);
  // The common head of an accept, with mutex_ held: false when the
  // stream is not to be taken (accepted after the stop: closed; a failed
  // accept: logged, the stream left to the caller).
  bool AcceptGate(tv_stream_t* server, tv_stream_t* client, int status, const char* kind);
  // The server of a listening stream's event.
  static std::shared_ptr<ServerImpl> ServerOf(tv_stream_t* server);

  int running_ = 0;
  Addrinfo addr_;
  tv_stream_t* stream_ = nullptr;  // listening; none while stopped
  // Serialises Start, Stop and OnAccept.  OnAccept holds it while the
  // handler's OnConnect runs: a handler must not start or stop the same
  // server from there.
  mutex mutex_;
};

class TCPSocketImpl : public SocketImpl {
 public:
  TCPSocketImpl(const std::string& host, int port, const std::shared_ptr<EventLoopImpl>& loop,
                const std::weak_ptr<HandlerDelegate>& delegate)
      : SocketImpl(host, port, loop, delegate, Socket::TCP) {}
  TCPSocketImpl(tv_stream_t* stream, const std::shared_ptr<EventLoopImpl>& loop,
                const std::weak_ptr<HandlerDelegate>& delegate)
      : SocketImpl(stream, loop, delegate, Socket::TCP) {}
  Error Connect() override;
};

class TCPSocket : public Socket {
 public:
  TCPSocket() = default;
  explicit TCPSocket(const std::shared_ptr<TCPSocketImpl>& impl) : Socket(impl) {}
  // From a socket of a handler callback: std::bad_cast (after the log
  // line) when it is not a TCP socket.
  explicit TCPSocket(const std::shared_ptr<SocketImpl>& impl);
};

class TCPClientImpl : public ClientImpl {
 public:
  using ClientImpl::ClientImpl;
  TCPSocket CreateSocket(const std::string& host, int port, const std::weak_ptr<HandlerDelegate>& self);
};

class TCPServerImpl : public ServerImpl {
 public:
  using ServerImpl::ServerImpl;
  ~TCPServerImpl() override;
  Error Start(const std::string& host, int port, EventLoopImpl::ServerEvent* event) override;
  Error Stop() override;
  void OnAccept(tv_stream_t* server, tv_stream_t* client, int status) override;
};

class Client {
 public:
  Client() = default;
  virtual ~Client() = default;

 protected:
  std::shared_ptr<ClientImpl> impl_;
};

class TCPClient : public Client {
 public:
  TCPClient(const std::shared_ptr<Handler>& handler, const EventLoop& loop);
  // A new, unconnected socket; std::invalid_argument without a client.
  TCPSocket CreateSocket(const std::string& host, int port) const;
};

class Server {
 public:
  Server() = default;
  virtual ~Server() = default;
  // 0 = no limit (the initial state).
  virtual Error SetMaxClients(unsigned int count) const;
  virtual Error Start(const std::string& host, int port) const;
  virtual Error Stop() const;

 protected:
  std::shared_ptr<ServerImpl> impl_;
};

class TCPServer : public Server {
 public:
  TCPServer(const std::shared_ptr<Handler>& handler, const EventLoop& loop);
};

}  // namespace dorvex
