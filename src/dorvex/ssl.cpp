// TLS clients, servers and sockets, and the TLS queries they share with
// the secure WebSocket socket.
#include "dorvex/ssl.h"

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "dorvex/log.h"
#include "tv/ssl.h"

namespace dorvex {

namespace {

// Runs TLS sockets over the stream code the TCP classes share, and answers questions about the
// peer. Public handles forward to an implementation object; on an empty handle a call is ignored,
// returns an error or empty value, or throws. Connecting or starting takes the raw SSL_CTX from
// the current context and leaves a context copy on the event to keep it alive. Peer queries run
// under the socket's lock and need a live socket with a TLS stream.
bool Live(Socket::State s) { return s == Socket::CONNECTING || s == Socket::CONNECTED; }

const tv_ssl_t* TlsOf(const tv_stream_t* s) {
  return s && s->type == TV_SSL ? static_cast<const tv_ssl_t*>(s) : nullptr;
}

[[noreturn]] void NoPeerCertificate() { throw std::runtime_error("peer certificate does not exist"); }

}  // namespace

// ---- TLS queries ----

Error tls::VerifyResult(Socket::State state, tv_stream_t* tls) {
  if (!Live(state) || !TlsOf(tls)) return Error(kNotConnected);
  int r = tv_ssl_get_verify_result(tls);
  if (r == 0) return Error(kSuccess);
  if (r == TV_EX509) return Error(kX509Error, tls->err_detail);
  return Error(kNotConnected);  // the handshake has not completed
}

X509* tls::PeerCertificate(Socket::State state, const tv_stream_t* tls) {
  if (!Live(state) || !TlsOf(tls)) return nullptr;
  // The caller owns the result and must release it with X509_free, as both users below do.
  return tv_ssl_get_peer_certificate(tls);
}

// ---- the socket ----

SSLSocket::SSLSocket(const std::shared_ptr<SocketImpl>& impl) : Socket(impl) {
  // A null impl passes and makes an empty handle. The type test is what makes the unchecked
  // static_pointer_casts in the methods below valid.
  if (impl && impl->GetType() != Socket::SSL) {
    DORVEX_LOG(log::kError, "invalid type_cast: type = %d, id = %d", static_cast<int>(impl->GetType()), impl->GetId());
    throw std::bad_cast();
  }
}

Error SSLSocketImpl::Connect() {
  SSL_CTX* ctx = context_.GetHandle();
  bool verify = context_.VerifiesByDefault();
  // The lambda captures a bare SSL_CTX pointer; this copy shares its ownership and keeps it alive
  // while the event holds it.
  event_->keep_ = std::make_shared<SSLContext>(context_);
  return ConnectStream(
      sizeof(tv_ssl_t), [ctx](tv_loop_t* loop, tv_stream_t* s) { return tv_ssl_init(loop, s, ctx); },
      [verify](tv_stream_t* s) {
        // True only for a context whose verify mode was never chosen: a default SSLContext gives
        // true, while a client-method one, or one after SetVerifyMode, gives false because its
        // SSL_CTX already holds a mode.
        static_cast<tv_ssl_t*>(s)->verify_peer = verify;
        return true;
      });
}

Error SSLSocketImpl::GetVerifyResult() {
  lock_guard<mutex> lk(mutex_);
  return tls::VerifyResult(state_, stream_);
}

bool SSLSocketImpl::PresentPeerCertificate() {
  lock_guard<mutex> lk(mutex_);
  X509* x = tls::PeerCertificate(state_, stream_);
  X509_free(x);
  return x != nullptr;
}

X509Certificate SSLSocketImpl::GetPeerCertificate() {
  lock_guard<mutex> lk(mutex_);
  X509* x = tls::PeerCertificate(state_, stream_);
  if (!x) NoPeerCertificate();
  // X509Certificate duplicates x, so the reference taken above is released here and the result
  // stays usable after the stream closes.
  X509Certificate cert(x);
  X509_free(x);
  return cert;
}

std::vector<X509Certificate> SSLSocketImpl::GetPeerCertificateChain() {
  lock_guard<mutex> lk(mutex_);
  // The chain is borrowed from the TLS stream and is not freed; copying each entry under the lock
  // lets the list outlive the connection.
  STACK_OF(X509)* chain = Live(state_) && TlsOf(stream_) ? tv_ssl_get_peer_certificate_chain(stream_) : nullptr;
  if (!chain) NoPeerCertificate();
  std::vector<X509Certificate> out;
  for (int i = 0; i < sk_X509_num(chain); ++i) out.emplace_back(sk_X509_value(chain, i));
  return out;
}

Error SSLSocket::GetVerifyResult() const {
  if (!impl_) return Error(kBadFileDescriptor);
  return std::static_pointer_cast<SSLSocketImpl>(impl_)->GetVerifyResult();
}

bool SSLSocket::PresentPeerCertificate() const {
  return impl_ && std::static_pointer_cast<SSLSocketImpl>(impl_)->PresentPeerCertificate();
}

X509Certificate SSLSocket::GetPeerCertificate() const {
  if (!impl_) return X509Certificate();
  return std::static_pointer_cast<SSLSocketImpl>(impl_)->GetPeerCertificate();
}

std::vector<X509Certificate> SSLSocket::GetPeerCertificateChain() const {
  if (!impl_) return {};
  return std::static_pointer_cast<SSLSocketImpl>(impl_)->GetPeerCertificateChain();
}

// ---- the client ----

void SSLClientImpl::SetSSLContext(const SSLContext& context) {
  lock_guard<mutex> lk(context_mutex_);
  context_ = context;
}

SSLContext SSLClientImpl::GetSSLContext() {
  lock_guard<mutex> lk(context_mutex_);
  return context_;
}

SSLSocket SSLClientImpl::CreateSocket(const std::string& host, int port, const SSLContext& context,
                                      const std::weak_ptr<HandlerDelegate>& self) {
  return SSLSocket(std::make_shared<SSLSocketImpl>(host, port, loop_, self, context));
}

SSLClient::SSLClient(const std::shared_ptr<Handler>& handler, const SSLContext& context, const EventLoop& loop) {
  // Without a handler impl_ stays empty; SetSSLContext then does nothing and CreateSocket throws.
  if (handler) impl_ = std::make_shared<SSLClientImpl>(handler, context, loop);
}

SSLClient::SSLClient(const std::shared_ptr<Handler>& handler, const EventLoop& loop)
    : SSLClient(handler, SSLContext(), loop) {}

void SSLClient::SetSSLContext(const SSLContext& context) const {
  if (impl_) std::static_pointer_cast<SSLClientImpl>(impl_)->SetSSLContext(context);
}

SSLSocket SSLClient::CreateSocket(const std::string& host, int port) const {
  if (!impl_) {
    DORVEX_LOG(log::kError, "handler is not set");
    throw std::invalid_argument("handler is not set");
  }
  auto impl = std::static_pointer_cast<SSLClientImpl>(impl_);
  return impl->CreateSocket(host, port, impl->GetSSLContext(), impl);
}

SSLSocket SSLClient::CreateSocket(const std::string& host, int port, const SSLContext& context) const {
  if (!impl_) {
    DORVEX_LOG(log::kError, "handler is not set");
    throw std::invalid_argument("handler is not set");
  }
  auto impl = std::static_pointer_cast<SSLClientImpl>(impl_);
  return impl->CreateSocket(host, port, context, impl);
}

// ---- the server ----

SSLServer::SSLServer(const std::shared_ptr<Handler>& handler, const SSLContext& context, const EventLoop& loop) {
  if (handler) impl_ = std::make_shared<SSLServerImpl>(handler, context, loop);
}

SSLServer::SSLServer(const std::shared_ptr<Handler>& handler, const EventLoop& loop)
    : SSLServer(handler, SSLContext(), loop) {}

void SSLServer::SetSSLContext(const SSLContext& context) const {
  if (impl_) std::static_pointer_cast<SSLServerImpl>(impl_)->SetSSLContext(context);
}

// Stopping here, not in the base destructor, matters because virtual calls such as OnAccept no
// longer reach this class once its destructor has finished.
SSLServerImpl::~SSLServerImpl() { Stop(); }

void SSLServerImpl::SetSSLContext(const SSLContext& context) {
  lock_guard<mutex> lk(mutex_);
  context_ = context;
}

Error SSLServerImpl::Start(const std::string& host, int port, EventLoopImpl::ServerEvent* event) {
  SSL_CTX* ctx;
  {
    // Handle and kept copy are taken under one lock, so a concurrent SetSSLContext cannot pair one
    // context's SSL_CTX with another's owner. The copy then keeps ctx valid after the lock is
    // dropped, even if context_ is replaced.
    lock_guard<mutex> lk(mutex_);
    ctx = context_.GetHandle();
    event->keep_ = std::make_shared<SSLContext>(context_);
  }
  return StartStream(host, port, event, "SSL", sizeof(tv_ssl_t),
                     [ctx](tv_loop_t* loop, tv_stream_t* s) { return tv_ssl_init(loop, s, ctx); });
}

Error SSLServerImpl::Stop() { return StopStream("SSL"); }

void SSLServerImpl::OnAccept(tv_stream_t* server, tv_stream_t* client, int status) {
  AcceptConnected(server, client, status, "SSL",
                  [this](tv_stream_t* c, const std::weak_ptr<HandlerDelegate>& self) -> std::shared_ptr<SocketImpl> {
                    // Building an SSLSocketImpl tags the socket as Socket::SSL, which lets it be
                    // converted to SSLSocket without std::bad_cast.
                    return std::make_shared<SSLSocketImpl>(c, loop_, self, context_);
                  });
}

}  // namespace dorvex
