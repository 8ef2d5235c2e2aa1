// WebSocket and secure WebSocket clients, servers and sockets: the
// MessagePack-RPC traffic of the TCP forms, one message per binary
// WebSocket message.  The opening handshake is shown to the application
// as a request context (what the client asks for, what the server
// received) and a response context (the status the server answers with,
// what the client received).  A server may demand HTTP Basic or Digest
// authentication; its handler decides in OnConnect whether a connection
// is accepted by leaving or setting the response code.
//
// The contexts have no lock: read and change them in the handler's
// callbacks (loop thread) or before Connect.  The secure forms are the
// same machine over TLS, configured by an SSLContext.
#pragma once
#include <map>
#include <memory>
#include <string>

#include "dorvex/auth_context.h"
#include "dorvex/auth_context_impl.h"
#include "dorvex/ssl.h"
#include "dorvex/tcp.h"

struct tv_ws_s;

namespace dorvex {

struct WSRequestContext {
  std::string path = "/";
  std::string query;
  std::map<std::string, std::string> headers;
  AuthenticateContext authenticate;    // the credentials a client offers
  AuthorizationContext authorization;  // what a server received
};

struct WSResponseContext {
  int32_t code = 101;
  std::map<std::string, std::string> headers;
};

// The socket of both kinds; the secure one adds its TLS context.
class WSSocketImpl : public SocketImpl {
 public:
  WSSocketImpl(const std::string& host, int port, const std::shared_ptr<EventLoopImpl>& loop,
               const std::weak_ptr<HandlerDelegate>& delegate, const WSRequestContext& request,
               Socket::Type type = Socket::WS)
      : SocketImpl(host, port, loop, delegate, type), request_(request) {}
  WSSocketImpl(tv_stream_t* stream, const std::shared_ptr<EventLoopImpl>& loop,
               const std::weak_ptr<HandlerDelegate>& delegate, const WSRequestContext& request,
               Socket::Type type = Socket::WS)
      : SocketImpl(stream, loop, delegate, type), request_(request) {}

  Error Connect() override;
  void OnConnect(const std::shared_ptr<SocketImpl>& self, tv_stream_t* stream, int status) override;
  bool CheckRetryAuth() override;

  WSRequestContext& Request() { return request_; }
  WSResponseContext& Response() { return response_; }

 protected:
  void SetWSResponseContext(int status_code) override;
  // The stream record of this kind and its initialisation.
  virtual size_t StreamSize() const;
  virtual int InitStream(tv_loop_t* loop, tv_stream_t* stream);

 private:
  WSRequestContext request_;
  WSResponseContext response_;
  AuthenticateContextImpl challenge_;  // the last one received, with its counter
};

class WSSSocketImpl : public WSSocketImpl {
 public:
  WSSSocketImpl(const std::string& host, int port, const std::shared_ptr<EventLoopImpl>& loop,
                const std::weak_ptr<HandlerDelegate>& delegate, const WSRequestContext& request,
                const SSLContext& context)
      : WSSocketImpl(host, port, loop, delegate, request, Socket::WSS), context_(context) {}
  WSSSocketImpl(tv_stream_t* stream, const std::shared_ptr<EventLoopImpl>& loop,
                const std::weak_ptr<HandlerDelegate>& delegate, const WSRequestContext& request,
                const SSLContext& context)
      : WSSocketImpl(stream, loop, delegate, request, Socket::WSS), context_(context) {}

  Error GetVerifyResult();
  bool PresentPeerCertificate();
  X509Certificate GetPeerCertificate();

 protected:
  size_t StreamSize() const override;
  int InitStream(tv_loop_t* loop, tv_stream_t* stream) override;

 private:
  SSLContext context_;
};

// The context accessors of both socket handles.
class WSSocketBase : public Socket {
 public:
  // An empty handle gives a shared default context.
  const WSRequestContext& GetWSRequestContext() const;
  const WSResponseContext& GetWSResponseContext() const;
  // Nothing on an empty handle.
  void SetWSRequestContext(const WSRequestContext& context) const;
  void SetWSResponseContext(const WSResponseContext& context) const;

 protected:
  WSSocketBase() = default;
  // std::bad_cast (after the log line) when impl is not of this type.
  WSSocketBase(const std::shared_ptr<SocketImpl>& impl, Socket::Type type);
  WSSocketImpl* Ws() const { return static_cast<WSSocketImpl*>(impl_.get()); }
};

class WSSocket : public WSSocketBase {
 public:
  WSSocket() = default;
  explicit WSSocket(const std::shared_ptr<SocketImpl>& impl) : WSSocketBase(impl, Socket::WS) {}
};

class WSSSocket : public WSSocketBase {
 public:
  WSSSocket() = default;
  explicit WSSSocket(const std::shared_ptr<SocketImpl>& impl) : WSSocketBase(impl, Socket::WSS) {}

  // As on SSLSocket, for the TLS stream inside; no chain query.
  Error GetVerifyResult() const;
  bool PresentPeerCertificate() const;
  X509Certificate GetPeerCertificate() const;
};

class WSClientImpl : public ClientImpl {
 public:
  WSClientImpl(const std::weak_ptr<Handler>& handler, const WSRequestContext& request, const EventLoop& loop,
               bool tls = false)
      : ClientImpl(handler, loop, tls), request_(request) {}
  void SetWSRequestContext(const WSRequestContext& request);
  WSRequestContext GetWSRequestContext();

 private:
  mutex request_mutex_;
  WSRequestContext request_;
};

class WSSClientImpl : public WSClientImpl {
 public:
  WSSClientImpl(const std::weak_ptr<Handler>& handler, const WSRequestContext& request, const SSLContext& context,
                const EventLoop& loop)
      : WSClientImpl(handler, request, loop, true), context_(context) {}
  void SetSSLContext(const SSLContext& context);
  SSLContext GetSSLContext();

 private:
  mutex context_mutex_;
  SSLContext context_;
};

// The server of both kinds; the secure one adds its TLS context.
class WSServerImpl : public ServerImpl {
 public:
  WSServerImpl(const std::weak_ptr<Handler>& handler, AuthContext::Type type, const std::string& realm,
               const EventLoop& loop)
      : WSServerImpl(handler, type, realm, loop, "WS") {}
  ~WSServerImpl() override;
  void UseAuthentication(AuthContext::Type type, const std::string& realm);
  Error Start(const std::string& host, int port, EventLoopImpl::ServerEvent* event) override;
  Error Stop() override;
  void OnAccept(tv_stream_t* server, tv_stream_t* client, int status) override;

 protected:
  WSServerImpl(const std::weak_ptr<Handler>& handler, AuthContext::Type type, const std::string& realm,
               const EventLoop& loop, const char* kind);
  virtual size_t StreamSize() const;
  virtual int InitStream(tv_loop_t* loop, tv_stream_t* stream, EventLoopImpl::ServerEvent* event);
  virtual std::shared_ptr<WSSocketImpl> MakeSocket(tv_stream_t* stream, const std::weak_ptr<HandlerDelegate>& self);
  // Adds the challenge to the stream's answer: 401, or 500 when it
  // cannot be built.
  void CreateAuthenticationHeader(tv_ws_s* stream);

 private:
  // Steps of OnAccept with the socket made; false when the answer is
  // already decided.
  bool Authenticate(tv_ws_s* ws, WSSocketImpl* socket, WSRequestContext* request);

  const char* kind_;
  NoncePool pool_;
  AuthContext::Type type_;
  std::string realm_;
};

class WSSServerImpl : public WSServerImpl {
 public:
  WSSServerImpl(const std::weak_ptr<Handler>& handler, const SSLContext& context, AuthContext::Type type,
                const std::string& realm, const EventLoop& loop)
      : WSServerImpl(handler, type, realm, loop, "WSS"), context_(context) {}
  // Governs the listening stream from the next Start.
  void SetSSLContext(const SSLContext& context);

 protected:
  size_t StreamSize() const override;
  int InitStream(tv_loop_t* loop, tv_stream_t* stream, EventLoopImpl::ServerEvent* event) override;
  std::shared_ptr<WSSocketImpl> MakeSocket(tv_stream_t* stream, const std::weak_ptr<HandlerDelegate>& self) override;

 private:
  SSLContext context_;
};

class WSClient : public Client {
 public:
  WSClient(const std::shared_ptr<Handler>& handler, const WSRequestContext& request, const EventLoop& loop);
  WSClient(const std::shared_ptr<Handler>& handler, const EventLoop& loop);
  void SetWSRequestContext(const WSRequestContext& request) const;
  // std::invalid_argument without a client.
  WSSocket CreateSocket(const std::string& host, int port) const;
  WSSocket CreateSocket(const std::string& host, int port, const WSRequestContext& request) const;
};

class WSSClient : public Client {
 public:
  WSSClient(const std::shared_ptr<Handler>& handler, const WSRequestContext& request, const SSLContext& context,
            const EventLoop& loop);
  WSSClient(const std::shared_ptr<Handler>& handler, const WSRequestContext& request, const EventLoop& loop);
  WSSClient(const std::shared_ptr<Handler>& handler, const SSLContext& context, const EventLoop& loop);
  WSSClient(const std::shared_ptr<Handler>& handler, const EventLoop& loop);
  void SetWSRequestContext(const WSRequestContext& request) const;
  void SetSSLContext(const SSLContext& context) const;
  // std::invalid_argument without a client.
  WSSSocket CreateSocket(const std::string& host, int port) const;
  WSSSocket CreateSocket(const std::string& host, int port, const WSRequestContext& request) const;
  WSSSocket CreateSocket(const std::string& host, int port, const SSLContext& context) const;
  WSSSocket CreateSocket(const std::string& host, int port, const WSRequestContext& request,
                         const SSLContext& context) const;
};

class WSServer : public Server {
 public:
  WSServer(const std::shared_ptr<Handler>& handler, AuthContext::Type type, const std::string& realm,
           const EventLoop& loop);
  WSServer(const std::shared_ptr<Handler>& handler, const EventLoop& loop);
  // NONE turns authentication off; for the handshakes that follow.
  void UseAuthentication(AuthContext::Type type, const std::string& realm) const;
};

class WSSServer : public Server {
 public:
  WSSServer(const std::shared_ptr<Handler>& handler, const SSLContext& context, AuthContext::Type type,
            const std::string& realm, const EventLoop& loop);
  WSSServer(const std::shared_ptr<Handler>& handler, const SSLContext& context, const EventLoop& loop);
  WSSServer(const std::shared_ptr<Handler>& handler, const EventLoop& loop);
  void UseAuthentication(AuthContext::Type type, const std::string& realm) const;
  void SetSSLContext(const SSLContext& context) const;
};

}  // namespace dorvex
