// WebSocket and secure WebSocket clients, servers and sockets: the
// client's request and its answer, the server's accept with the
// authentication exchange, and the context accessors.
#include "dorvex/ws.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "dorvex/group.h"
#include "dorvex/log.h"
#include "tv/ws.h"

namespace dorvex {

namespace {

// Valid only for records allocated with a StreamSize of this file; plain and secure streams both
// go through it.
tv_ws_t* WsOf(tv_stream_t* s) { return static_cast<tv_ws_t*>(s); }

// Copies by length, so zero bytes inside the value survive; a buffer without data gives an empty
// string.
std::string Text(const buffer_t& b) { return b.data ? std::string(b.data, b.length) : std::string(); }

// Header lines into a map: the list runs from the newest line to the
// oldest, so a repeated name keeps the value of its earliest line.
void CopyHeaders(const buffer_kvs_t& list, std::map<std::string, std::string>* out) {
  // With "X-A: 1" sent before "X-A: 2" the loop stores 2 first and then overwrites it with 1. The
  // map compares names exactly, so "x-a" would be a separate entry. Entries already in the map
  // stay unless a header has the same name.
  for (buffer_kv_t* kv = buffer_kvs_get_first(&list); kv; kv = buffer_kvs_get_next(kv))
    (*out)[Text(kv->key)] = Text(kv->value);
}

// "/path" and "?query" of a client's request target.
std::string TargetPath(const std::string& path) { return path.rfind('/', 0) == 0 ? path : "/" + path; }

// Adds the leading slash and question mark only where they are missing: path "chat" with query
// "a=1" gives "/chat?a=1", and an empty path without a query gives "/". Nothing is escaped, so the
// caller supplies an encoded path and query.
std::string Target(const WSRequestContext& r) {
  std::string t = TargetPath(r.path);
  if (!r.query.empty()) t += r.query.rfind('?', 0) == 0 ? r.query : "?" + r.query;
  return t;
}

// A connection nobody owns: it writes its answer and closes.
void RefuseStream(tv_stream_t* stream) {
  // With no event behind it, the stream has no socket to report to. Reading goes on only to notice
  // the end: data is freed unread, and a negative count closes the stream.
  stream->data = nullptr;
  tv_read_start(stream, [](tv_stream_t* s, ssize_t n, const tv_buf_t* b) {
    if (n > 0) free(b->base);
    if (n < 0) tv_close(s, EventLoopImpl::OnClose);
  });
}

// Used for a log line only. Any type but BASIC reads as digest, so it is meant for servers that
// have authentication switched on.
const char* SchemeText(AuthContext::Type type) { return type == AuthContext::BASIC ? "basic" : "digest"; }

}  // namespace

// ---- sockets ----

size_t WSSocketImpl::StreamSize() const { return sizeof(tv_ws_t); }

// StreamSize and InitStream belong together: a transport that overrides one must override the
// other, because the init writes into a record of that size.
int WSSocketImpl::InitStream(tv_loop_t* loop, tv_stream_t* stream) { return tv_ws_init(loop, WsOf(stream)); }

Error WSSocketImpl::Connect() {
  // The credentials first: they go into the request's header lines.
  AuthContext::Type offered = request_.authenticate.type;
  // Basic credentials go out with the first request. Digest has to wait for a server's challenge,
  // so the first connect carries none and a later one, after OnConnect has stored the challenge,
  // does.
  if (offered == AuthContext::BASIC || challenge_.type == AuthContext::DIGEST) {
    std::string value = challenge_.CreateAuthorizationHeader(TargetPath(request_.path), request_.authenticate.username,
                                                             request_.authenticate.password);
    // An empty value means no header could be made; an Authorization line already in the request
    // then stays as it was.
    if (!value.empty()) {
      // Only the scheme: the value carries the credentials.
      DORVEX_LOG(log::kDebug, "created Authorization: %s", value.substr(0, value.find(' ')).c_str());
      request_.headers["Authorization"] = value;
    }
  } else if (challenge_.type == AuthContext::NONE || challenge_.type == AuthContext::UNSUPPORTED) {
    // Without a usable challenge an old Authorization line is dropped, including one the
    // application put into the headers itself.
    request_.headers.erase("Authorization");
  }
  std::string target;
  try {
    // Built before the stream exists, so running out of memory becomes an error code with nothing
    // to undo. The lambda below may hold it by reference because ConnectStream calls it before
    // returning.
    target = Target(request_);
  } catch (const std::bad_alloc&) {
    return Error(kNoMemory);
  }
  return ConnectStream(
      StreamSize(), [this](tv_loop_t* loop, tv_stream_t* s) { return InitStream(loop, s); },
      [this, &target](tv_stream_t* s) {
        // The target and headers go into the record before tv_connect starts the handshake.
        // Returning false makes ConnectStream discard the stream and report kNoMemory.
        ws_handshake_t& h = WsOf(s)->handshake;
        if (buffer_append(&h.request.url.url, target.data(), target.size()) != 0) return false;
        for (const auto& [name, value] : request_.headers)
          if (ws_handshake_add_header(&h.request.headers, name.c_str(), value.c_str()) != 0) return false;
        // Headers of an earlier answer must not mix with the next one, since CopyHeaders only adds
        // and overwrites. The old status code stays until OnConnect replaces it.
        response_.headers.clear();
        return true;
      });
}

void WSSocketImpl::OnConnect(const std::shared_ptr<SocketImpl>& self, tv_stream_t* stream, int status) {
  // Only the stream of the current attempt may fill in the answer; a late callback for an earlier
  // stream must not overwrite it.
  if (GetState() == Socket::CONNECTING && stream && stream == stream_) {
    const ws_handshake_response_t& answer = WsOf(stream)->handshake.response;
    response_.code = answer.status;
    CopyHeaders(answer.headers, &response_.headers);
    // Looked up in the raw list and not in the copied map, because header names ignore case and
    // the map does not. 16 is the length of the name.
    buffer_t* challenge = buffer_kvs_case_find(&answer.headers, "www-authenticate", 16);
    if (challenge) {
      std::string text = Text(*challenge);
      challenge_.Receive(&text);
    } else {
      // A null tells the challenge context that this answer carried no challenge.
      challenge_.Receive(nullptr);
    }
  }
  // Last, so that the answer and the challenge are in place for whatever the base class does next.
  SocketImpl::OnConnect(self, stream, status);
}

bool WSSocketImpl::CheckRetryAuth() {
  // All three must hold: a 401 answer, a digest challenge and a counter of at most 1, so a counter
  // of 2 ends the retries. Basic is not retried, as its credentials were already in the refused
  // request.
  return response_.code == 401 && challenge_.type == AuthContext::DIGEST && challenge_.counter <= 1;
}

void WSSocketImpl::SetWSResponseContext(int status_code) {
  // The headers go with the old code, so a code set here is not read together with headers from an
  // earlier answer.
  response_.code = status_code;
  response_.headers.clear();
}

size_t WSSSocketImpl::StreamSize() const { return sizeof(tv_wss_t); }

int WSSSocketImpl::InitStream(tv_loop_t* loop, tv_stream_t* stream) {
  // A failure returns before the event is touched, and ConnectStream then frees the record.
  int r = tv_wss_init(loop, WsOf(stream), context_.GetHandle());
  if (r != 0) return r;
  // Turns on the stream's own peer check only when no verify mode was ever set on the context;
  // otherwise the mode the application chose decides.
  WsOf(stream)->ssl_verify_peer = context_.VerifiesByDefault();
  // The context lives until the stream has closed.
  event_->keep_ = std::make_shared<SSLContext>(context_);
  return 0;
}

Error WSSSocketImpl::GetVerifyResult() {
  lock_guard<mutex> lk(mutex_);
  // The TLS state sits in the inner stream beneath the WebSocket layer. The lock keeps stream_
  // from changing during the look, and without a stream the helper gets null.
  return tls::VerifyResult(state_, stream_ ? WsOf(stream_)->inner : nullptr);
}

bool WSSSocketImpl::PresentPeerCertificate() {
  lock_guard<mutex> lk(mutex_);
  X509* x = tls::PeerCertificate(state_, stream_ ? WsOf(stream_)->inner : nullptr);
  // The lookup hands over a reference that must be released. X509_free accepts null, and
  // afterwards the pointer is only compared, not followed.
  X509_free(x);
  return x != nullptr;
}

X509Certificate WSSSocketImpl::GetPeerCertificate() {
  lock_guard<mutex> lk(mutex_);
  X509* x = tls::PeerCertificate(state_, stream_ ? WsOf(stream_)->inner : nullptr);
  // A missing certificate is an exception here. Ask PresentPeerCertificate first, but still expect
  // the exception: the lock is released between the two calls and the connection may end.
  if (!x) throw std::runtime_error("peer certificate does not exist");
  X509Certificate cert(x);
  X509_free(x);
  return cert;
}

// ---- socket handles ----

WSSocketBase::WSSocketBase(const std::shared_ptr<SocketImpl>& impl, Socket::Type type) : Socket(impl) {
  if (impl && impl->GetType() != type) {
    DORVEX_LOG(log::kError, "invalid type_cast: type = %d, id = %d", static_cast<int>(impl->GetType()), impl->GetId());
    throw std::bad_cast();
  }
}

const WSRequestContext& WSSocketBase::GetWSRequestContext() const {
  // Shared by all empty handles and never deleted, so the returned reference stays valid until the
  // process ends. For a real socket the reference points into the socket and is good only while
  // that lives.
  static const WSRequestContext* none = new WSRequestContext;
  return impl_ ? Ws()->Request() : *none;
}

const WSResponseContext& WSSocketBase::GetWSResponseContext() const {
  static const WSResponseContext* none = new WSResponseContext;
  return impl_ ? Ws()->Response() : *none;
}

void WSSocketBase::SetWSRequestContext(const WSRequestContext& context) const {
  if (impl_) Ws()->Request() = context;
}

void WSSocketBase::SetWSResponseContext(const WSResponseContext& context) const {
  // When a server's handler calls this from OnConnect, the code and headers become the handshake
  // answer, because OnAccept reads them right after the handler returns.
  if (impl_) Ws()->Response() = context;
}

Error WSSSocket::GetVerifyResult() const {
  return impl_ ? static_cast<WSSSocketImpl*>(impl_.get())->GetVerifyResult() : Error(kBadFileDescriptor);
}

bool WSSSocket::PresentPeerCertificate() const {
  return impl_ && static_cast<WSSSocketImpl*>(impl_.get())->PresentPeerCertificate();
}

X509Certificate WSSSocket::GetPeerCertificate() const {
  // An empty handle gives an empty certificate, whereas a socket whose peer has none throws
  // std::runtime_error.
  return impl_ ? static_cast<WSSSocketImpl*>(impl_.get())->GetPeerCertificate() : X509Certificate();
}

// ---- clients ----

void WSClientImpl::SetWSRequestContext(const WSRequestContext& request) {
  lock_guard<mutex> lk(request_mutex_);
  // Reaches only sockets created afterwards; each existing socket works on its own copy of the
  // request.
  request_ = request;
}

WSRequestContext WSClientImpl::GetWSRequestContext() {
  lock_guard<mutex> lk(request_mutex_);
  return request_;
}

void WSSClientImpl::SetSSLContext(const SSLContext& context) {
  lock_guard<mutex> lk(context_mutex_);
  // Swaps the handle, so sockets made earlier stay with the previous context. Changing a setting
  // inside a shared context is different: that reaches every holder.
  context_ = context;
}

SSLContext WSSClientImpl::GetSSLContext() {
  lock_guard<mutex> lk(context_mutex_);
  return context_;
}

namespace {

template <typename Impl>
std::shared_ptr<Impl> ClientOf(const std::shared_ptr<ClientImpl>& impl) {
  // Clients built without a handler have no implementation; every CreateSocket ends in this
  // exception then. The cast is unchecked, so Impl must be the type the client's constructor made.
  if (!impl) {
    DORVEX_LOG(log::kError, "handler is not set");
    throw std::invalid_argument("handler is not set");
  }
  return std::static_pointer_cast<Impl>(impl);
}

}  // namespace

WSClient::WSClient(const std::shared_ptr<Handler>& handler, const WSRequestContext& request, const EventLoop& loop) {
  if (handler) impl_ = std::make_shared<WSClientImpl>(handler, request, loop);
}

WSClient::WSClient(const std::shared_ptr<Handler>& handler, const EventLoop& loop)
    : WSClient(handler, WSRequestContext(), loop) {}

void WSClient::SetWSRequestContext(const WSRequestContext& request) const {
  if (impl_) std::static_pointer_cast<WSClientImpl>(impl_)->SetWSRequestContext(request);
}

WSSocket WSClient::CreateSocket(const std::string& host, int port) const {
  auto c = ClientOf<WSClientImpl>(impl_);
  return CreateSocket(host, port, c->GetWSRequestContext());
}

WSSocket WSClient::CreateSocket(const std::string& host, int port, const WSRequestContext& request) const {
  auto c = ClientOf<WSClientImpl>(impl_);
  // The request given here is used instead of the client's stored one, which stays unchanged. The
  // client itself is passed as the delegate that hears the socket's events.
  return WSSocket(std::make_shared<WSSocketImpl>(host, port, c->GetLoop(), c, request));
}

WSSClient::WSSClient(const std::shared_ptr<Handler>& handler, const WSRequestContext& request,
                     const SSLContext& context, const EventLoop& loop) {
  if (handler) impl_ = std::make_shared<WSSClientImpl>(handler, request, context, loop);
}

WSSClient::WSSClient(const std::shared_ptr<Handler>& handler, const WSRequestContext& request, const EventLoop& loop)
    : WSSClient(handler, request, SSLContext(), loop) {}

WSSClient::WSSClient(const std::shared_ptr<Handler>& handler, const SSLContext& context, const EventLoop& loop)
    : WSSClient(handler, WSRequestContext(), context, loop) {}

WSSClient::WSSClient(const std::shared_ptr<Handler>& handler, const EventLoop& loop)
    : WSSClient(handler, WSRequestContext(), SSLContext(), loop) {}

void WSSClient::SetWSRequestContext(const WSRequestContext& request) const {
  if (impl_) std::static_pointer_cast<WSSClientImpl>(impl_)->SetWSRequestContext(request);
}

void WSSClient::SetSSLContext(const SSLContext& context) const {
  if (impl_) std::static_pointer_cast<WSSClientImpl>(impl_)->SetSSLContext(context);
}

WSSSocket WSSClient::CreateSocket(const std::string& host, int port) const {
  auto c = ClientOf<WSSClientImpl>(impl_);
  // The overloads fill in whatever the caller left out from the client's settings and end in the
  // four-argument form. The two settings are read one after the other, each under its own lock.
  return CreateSocket(host, port, c->GetWSRequestContext(), c->GetSSLContext());
}

WSSSocket WSSClient::CreateSocket(const std::string& host, int port, const WSRequestContext& request) const {
  auto c = ClientOf<WSSClientImpl>(impl_);
  return CreateSocket(host, port, request, c->GetSSLContext());
}

WSSSocket WSSClient::CreateSocket(const std::string& host, int port, const SSLContext& context) const {
  auto c = ClientOf<WSSClientImpl>(impl_);
  return CreateSocket(host, port, c->GetWSRequestContext(), context);
}

WSSSocket WSSClient::CreateSocket(const std::string& host, int port, const WSRequestContext& request,
                                  const SSLContext& context) const {
  auto c = ClientOf<WSSClientImpl>(impl_);
  return WSSSocket(std::make_shared<WSSSocketImpl>(host, port, c->GetLoop(), c, request, context));
}

// ---- servers ----

WSServerImpl::WSServerImpl(const std::weak_ptr<Handler>& handler, AuthContext::Type type, const std::string& realm,
                           const EventLoop& loop, const char* kind)
    : ServerImpl(handler, loop, std::strcmp(kind, "WSS") == 0), kind_(kind), type_(type), realm_(realm) {}

// By now a derived secure server has lost its context_ member, but the stop does not need it: the
// listening stream's event keeps its own copy.
WSServerImpl::~WSServerImpl() { Stop(); }

void WSServerImpl::UseAuthentication(AuthContext::Type type, const std::string& realm) {
  // Call this before Start: each accept reads both values to decide whether to ask for
  // credentials.
  type_ = type;
  realm_ = realm;
}

size_t WSServerImpl::StreamSize() const { return sizeof(tv_ws_t); }

int WSServerImpl::InitStream(tv_loop_t* loop, tv_stream_t* stream, EventLoopImpl::ServerEvent*) {
  return tv_ws_init(loop, WsOf(stream));
}

std::shared_ptr<WSSocketImpl> WSServerImpl::MakeSocket(tv_stream_t* stream,
                                                       const std::weak_ptr<HandlerDelegate>& self) {
  // The request is still empty at this point; OnAccept fills it in once the handshake has been
  // read and the credentials parsed.
  return std::make_shared<WSSocketImpl>(stream, loop_, self, WSRequestContext());
}

Error WSServerImpl::Start(const std::string& host, int port, EventLoopImpl::ServerEvent* event) {
  // The event is captured for the secure server, whose InitStream stores the TLS context in it.
  // StartStream calls this before it returns, so the captures stay valid.
  return StartStream(host, port, event, kind_, StreamSize(), [this, event](tv_loop_t* loop, tv_stream_t* s) {
    int r = InitStream(loop, s, event);
    // Accepted streams tell their socket when their 101 answer is out.
    if (r == 0) WsOf(s)->handshake_done_cb = EventLoopImpl::OnAcceptComplete;
    return r;
  });
}

Error WSServerImpl::Stop() { return StopStream(kind_); }

void WSServerImpl::CreateAuthenticationHeader(tv_ws_s* stream) {
  // Uses the same pool in which Authenticate looks up the nonce of the client's reply.
  AddChallenge(&stream->handshake.response, type_, realm_, &pool_);
}

// True means only that credentials of the configured scheme arrived, not that they are right:
// judging them is left to the handler. False means a challenge was added to the answer and the
// handler is not called.
bool WSServerImpl::Authenticate(tv_ws_s* ws, WSSocketImpl* socket, WSRequestContext* request) {
  buffer_t* header = buffer_kvs_case_find(&ws->handshake.request.headers, "authorization", 13);
  if (!header) {
    DORVEX_LOG(log::kWarning, "need %s authentication at %s:%d,%s", SchemeText(type_), AddrText(addr_).c_str(),
               addr_.port, kind_);
    CreateAuthenticationHeader(ws);
    return false;
  }
  auto parsed = std::make_shared<AuthorizationContextImpl>(Text(*header));
  // Credentials of another scheme, such as Basic sent to a digest server, are treated like none at
  // all and get a new challenge.
  if (parsed->type != type_) {
    CreateAuthenticationHeader(ws);
    return false;
  }
  if (type_ == AuthContext::DIGEST) {
    // Every nonce serves one handshake, right or wrong.
    parsed->nonce_valid = pool_.IsValid(parsed->nonce);
    // Must follow the validity check, which would otherwise find the nonce already gone. An
    // invalid nonce does not end the handshake here; the result travels with the parsed
    // credentials.
    pool_.Remove(parsed->nonce);
  }
  // The parsed header goes along in shared ownership, so the handler can check the credentials
  // after this method has returned.
  request->authorization = AuthorizationContext(type_, parsed->username, parsed->realm, parsed);
  // The application accepts by setting 101.
  socket->Response().code = 401;
  return true;
}

void WSServerImpl::OnAccept(tv_stream_t* server, tv_stream_t* client, int status) {
  lock_guard<mutex> lk(mutex_);
  if (!AcceptGate(server, client, status, kind_)) {
    // A refused handshake still gets its answer.
    if (running_ && client) RefuseStream(client);
    return;
  }
  tv_ws_t* ws = WsOf(client);
  // A reference into the handshake: each assignment below changes the status that is sent to the
  // client.
  int& answer = ws->handshake.response.status;
  std::shared_ptr<WSSocketImpl> socket;
  try {
    WSRequestContext request;
    socket = MakeSocket(client, ServerOf(server));
    auto* event = new EventLoopImpl::SocketEvent(socket);
    if (socket->StartRead(event).Code() != kSuccess) throw std::runtime_error("read start");
    // A socket that is not accepted lives until its answer is out and it
    // has closed; the handler hears nothing of that.
    struct HoldIfRefused {
      std::shared_ptr<WSSocketImpl>& socket;
      const int& answer;
      ~HoldIfRefused() {
        if (answer != 101) socket->HoldUntilClosed(socket);
      }
    } hold{socket, answer};
    // The handshake was already refused before this callback, so neither the pool nor the handler
    // sees the socket.
    if (answer != 101) {
      DORVEX_LOG(log::kWarning, "fail to accept at %s:%d,%s, reason = %s", AddrText(addr_).c_str(), addr_.port,
                 kind_, Error(kProtocolError).Message().c_str());
      return;
    }
    const ws_handshake_url_t& url = ws->handshake.request.url;
    // Only parts whose bit is set were present in the URL; otherwise the request keeps its default
    // for that part.
    if (url.field_set & (1u << WS_URL_PATH)) request.path = Text(url.fields[WS_URL_PATH]);
    if (url.field_set & (1u << WS_URL_QUERY)) request.query = Text(url.fields[WS_URL_QUERY]);
    CopyHeaders(ws->handshake.request.headers, &request.headers);
    // Over the client limit the peer gets a 503 answer, where a plain TCP connection is simply
    // closed. This comes before authentication, so a client that still has to send credentials has
    // already passed the limit check.
    if (Retain(socket).Code() == kNoSpace) {
      answer = 503;
      return;
    }
    if (type_ != AuthContext::NONE && !Authenticate(ws, socket.get(), &request)) return;
    // After Authenticate, which adds the credentials to the request, and before OnConnect, where
    // the handler reads them.
    socket->Request() = request;
    Group::Join(kBroadcastGroup, Socket(socket));
    OnConnect(socket);
    // Read only after the handler has run, since it decides here. With authentication on, the code
    // starts at 401, so a handler that sets nothing refuses the client.
    const WSResponseContext& response = socket->Response();
    answer = response.code;
    for (const auto& [name, value] : response.headers)
      if (ws_handshake_add_header(&ws->handshake.response.headers, name.c_str(), value.c_str()) != 0) answer = 500;
    // A refused login needs a new challenge because the digest nonce it used has been withdrawn. A
    // challenge the handler added itself is left alone.
    if (type_ != AuthContext::NONE && answer == 401 &&
        !buffer_kvs_case_find(&ws->handshake.response.headers, "www-authenticate", 16))
      CreateAuthenticationHeader(ws);
  } catch (...) {
    DORVEX_LOG(log::kError, "fail to accept at %s:%d,%s, reason = %s", AddrText(addr_).c_str(), addr_.port, kind_,
               Error(kNoMemory).Message().c_str());
    answer = 500;
    // Without a socket nobody owns the stream, so it must read and close by itself; otherwise the
    // socket is held until the stream has closed.
    if (!socket) RefuseStream(client);
    else socket->HoldUntilClosed(socket);
  }
}

size_t WSSServerImpl::StreamSize() const { return sizeof(tv_wss_t); }

void WSSServerImpl::SetSSLContext(const SSLContext& context) {
  lock_guard<mutex> lk(mutex_);
  // Set the context before Start: the listening stream takes its TLS handle there and keeps it
  // until it is stopped.
  context_ = context;
}

int WSSServerImpl::InitStream(tv_loop_t* loop, tv_stream_t* stream, EventLoopImpl::ServerEvent* event) {
  // Start holds the server's lock.
  int r = tv_wss_init(loop, WsOf(stream), context_.GetHandle());
  // The copy shares the SSL_CTX, so replacing context_ later cannot free it while the listener
  // still uses it.
  if (r == 0) event->keep_ = std::make_shared<SSLContext>(context_);
  return r;
}

std::shared_ptr<WSSocketImpl> WSSServerImpl::MakeSocket(tv_stream_t* stream,
                                                        const std::weak_ptr<HandlerDelegate>& self) {
  // Runs inside OnAccept, whose lock also guards context_ against SetSSLContext.
  return std::make_shared<WSSSocketImpl>(stream, loop_, self, WSRequestContext(), context_);
}

WSServer::WSServer(const std::shared_ptr<Handler>& handler, AuthContext::Type type, const std::string& realm,
                   const EventLoop& loop) {
  if (handler) impl_ = std::make_shared<WSServerImpl>(handler, type, realm, loop);
}

WSServer::WSServer(const std::shared_ptr<Handler>& handler, const EventLoop& loop)
    : WSServer(handler, AuthContext::NONE, "", loop) {}

void WSServer::UseAuthentication(AuthContext::Type type, const std::string& realm) const {
  if (impl_) std::static_pointer_cast<WSServerImpl>(impl_)->UseAuthentication(type, realm);
}

WSSServer::WSSServer(const std::shared_ptr<Handler>& handler, const SSLContext& context, AuthContext::Type type,
                     const std::string& realm, const EventLoop& loop) {
  if (handler) impl_ = std::make_shared<WSSServerImpl>(handler, context, type, realm, loop);
}

WSSServer::WSSServer(const std::shared_ptr<Handler>& handler, const SSLContext& context, const EventLoop& loop)
    : WSSServer(handler, context, AuthContext::NONE, "", loop) {}

// Nothing here gives the default context a certificate, which TLS servers normally need; supply a
// configured one through SetSSLContext before Start.
WSSServer::WSSServer(const std::shared_ptr<Handler>& handler, const EventLoop& loop)
    : WSSServer(handler, SSLContext(), loop) {}

void WSSServer::UseAuthentication(AuthContext::Type type, const std::string& realm) const {
  if (impl_) std::static_pointer_cast<WSSServerImpl>(impl_)->UseAuthentication(type, realm);
}

void WSSServer::SetSSLContext(const SSLContext& context) const {
  if (impl_) std::static_pointer_cast<WSSServerImpl>(impl_)->SetSSLContext(context);
}

}  // namespace dorvex
