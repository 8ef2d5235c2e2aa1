// TLS streams: OpenSSL over an inner TCP stream through an in-memory BIO
// pair.  The SSL object talks to one end of the pair; the library moves
// the encrypted bytes between the other end and the TCP stream.  A client
// connects and runs the handshake; a listener accepts TCP connections and
// reports each TLS stream only once its handshake completed.  Closing
// sends the TLS close notification and does not wait for the peer's.
//
// The SSL_CTX (certificates, keys, verification, ciphers) belongs to the
// owner and must outlive every stream made with it.  A client sends the
// name it connects to as SNI (DNS names only) and, when the context
// verifies the peer (or the owner set `verify_peer`), checks the peer
// certificate against that name.
#pragma once
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "tv/tv.h"

// Links of a listener's list of accepted streams.
struct tv_ssl_link_s {
  tv_list_s link;
  struct tv_ssl_s* ssl;
};

typedef struct tv_ssl_s : tv_stream_s {
  tv_ssl_link_s conns;     // listener: its accepted streams; accepted: its links
  struct tv_ssl_s* server; // the listener that accepted it, none once it closed
  tv_stream_t* inner;      // the TCP stream underneath
  BIO* ssl_bio;            // the pair's end the SSL object uses
  BIO* net_bio;            // the pair's end the TCP stream feeds and drains
  SSL* ssl;
  SSL_CTX* ctx;            // not owned
  int32_t server_role;
  int32_t peer_gone;       // the TCP stream ended or failed: no close notification
  char* host;              // a client's peer name (SNI and the host check)
  int closing;
  int stopped;             // the owner stopped reading
  int failed;              // a client's connect failed and was reported
  int cancelled;           // a client's connect was under way when the close began
  int verify_peer;         // client: verify the peer (and its name) though the context does not
} tv_ssl_t;

// Once per process, before the first TLS stream.
void tv_ssl_library_init(void);
// Nothing left to do: OpenSSL releases its state at process exit.
void tv_ssl_library_destroy(void);

// -22 without loop, stream or context.
int tv_ssl_init(tv_loop_t* loop, tv_stream_t* stream, SSL_CTX* ctx);

// Queries for the owner's thread, best from the stream's callbacks.
// 0 when the peer presented a certificate that verified; -5000 with the
// verification result as the detail (2 when there was no certificate);
// -107 when neither connected nor accepted.
int tv_ssl_get_verify_result(tv_stream_t* stream);
// The peer certificate (the caller frees it with X509_free), or none.
X509* tv_ssl_get_peer_certificate(const tv_stream_t* stream);
// The peer's chain (not to be freed), or none.
STACK_OF(X509)* tv_ssl_get_peer_certificate_chain(const tv_stream_t* stream);
const SSL_CIPHER* tv_ssl_get_current_cipher(const tv_stream_t* stream);
