// TLS clients, servers and sockets: the TCP forms with a TLS stream in
// place of the TCP stream, configured by an SSLContext.  The stream
// reports a connection only after its TLS handshake, so a TLS socket is
// connected as soon as its stream says so.  The library refuses nothing
// after the handshake: the application judges the peer with
// GetVerifyResult (best from its OnConnect).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "dorvex/ssl_context.h"
#include "dorvex/tcp.h"

namespace dorvex {

// The TLS queries of a socket whose TLS stream is `tls` (none when there
// is no stream).  Callers hold the socket's lock.
namespace tls {
Error VerifyResult(Socket::State state, tv_stream_t* tls);
// None when the peer sent no certificate or the socket is not live.
X509* PeerCertificate(Socket::State state, const tv_stream_t* tls);
}  // namespace tls

class SSLSocketImpl : public SocketImpl {
 public:
  SSLSocketImpl(const std::string& host, int port, const std::shared_ptr<EventLoopImpl>& loop,
                const std::weak_ptr<HandlerDelegate>& delegate, const SSLContext& context)
      : SocketImpl(host, port, loop, delegate, Socket::SSL), context_(context) {}
  SSLSocketImpl(tv_stream_t* stream, const std::shared_ptr<EventLoopImpl>& loop,
                const std::weak_ptr<HandlerDelegate>& delegate, const SSLContext& context)
      : SocketImpl(stream, loop, delegate, Socket::SSL), context_(context) {}
  Error Connect() override;

  Error GetVerifyResult();
  bool PresentPeerCertificate();
  // Throw std::runtime_error("peer certificate does not exist").
  X509Certificate GetPeerCertificate();
  std::vector<X509Certificate> GetPeerCertificateChain();

 private:
  SSLContext context_;
};

class SSLSocket : public Socket {
 public:
  SSLSocket() = default;
  explicit SSLSocket(const std::shared_ptr<SSLSocketImpl>& impl) : Socket(impl) {}
  // std::bad_cast (after the log line) when it is not a TLS socket.
  explicit SSLSocket(const std::shared_ptr<SocketImpl>& impl);

  // 18 on an empty handle; 48 unless connecting or connected with its
  // handshake done; 0 or 66 with the X.509 result (2: no certificate).
  Error GetVerifyResult() const;
  bool PresentPeerCertificate() const;
  // An empty handle gives an empty certificate (or list); a socket
  // without a peer certificate throws std::runtime_error.
  X509Certificate GetPeerCertificate() const;
  std::vector<X509Certificate> GetPeerCertificateChain() const;
};

class SSLClientImpl : public ClientImpl {
 public:
  SSLClientImpl(const std::weak_ptr<Handler>& handler, const SSLContext& context, const EventLoop& loop)
      : ClientImpl(handler, loop, true), context_(context) {}
  // Later sockets use it; sockets already made keep theirs.
  void SetSSLContext(const SSLContext& context);
  SSLContext GetSSLContext();
  SSLSocket CreateSocket(const std::string& host, int port, const SSLContext& context,
                         const std::weak_ptr<HandlerDelegate>& self);

 private:
  mutex context_mutex_;
  SSLContext context_;
};

class SSLServerImpl : public ServerImpl {
 public:
  SSLServerImpl(const std::weak_ptr<Handler>& handler, const SSLContext& context, const EventLoop& loop)
      : ServerImpl(handler, loop, true), context_(context) {}
  ~SSLServerImpl() override;
  // Governs the listening stream from the next Start.
  void SetSSLContext(const SSLContext& context);
  Error Start(const std::string& host, int port, EventLoopImpl::ServerEvent* event) override;
  Error Stop() override;
  void OnAccept(tv_stream_t* server, tv_stream_t* client, int status) override;

 private:
  SSLContext context_;
};

class SSLClient : public Client {
 public:
  SSLClient(const std::shared_ptr<Handler>& handler, const SSLContext& context, const EventLoop& loop);
  SSLClient(const std::shared_ptr<Handler>& handler, const EventLoop& loop);
  void SetSSLContext(const SSLContext& context) const;
  // std::invalid_argument without a client.
  SSLSocket CreateSocket(const std::string& host, int port) const;
  SSLSocket CreateSocket(const std::string& host, int port, const SSLContext& context) const;
};

class SSLServer : public Server {
 public:
  SSLServer(const std::shared_ptr<Handler>& handler, const SSLContext& context, const EventLoop& loop);
  SSLServer(const std::shared_ptr<Handler>& handler, const EventLoop& loop);
  void SetSSLContext(const SSLContext& context) const;
};

}  // namespace dorvex
