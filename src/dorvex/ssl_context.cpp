// TLS contexts: methods, certificate, key, CA and cipher loading, verify
// modes; X.509 certificates and names.
#include "dorvex/ssl_context.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <new>
#include <vector>

#include "tv/ssl.h"

namespace dorvex {

// Wraps OpenSSL contexts and certificates in shared holders that free them. Construction picks a
// row of method and version limits, builds an SSL_CTX and records whether verification was already
// chosen; if that fails the object stays empty and its setters fail or do nothing. Loaders clear
// OpenSSL's error queue first, then read PEM files or take DER through memory, and drop their own
// reference once OpenSSL has the object. Certificates are duplicated on entry, and names are
// copied out as text.
class SSLContext::SSLContextImpl {
 public:
  explicit SSLContextImpl(SSL_CTX* ctx) : ctx(ctx) {}
  ~SSLContextImpl() { SSL_CTX_free(ctx); }
  SSLContextImpl(const SSLContextImpl&) = delete;
  SSLContextImpl& operator=(const SSLContextImpl&) = delete;

  SSL_CTX* ctx;
  std::atomic<bool> verify_set{false};
};

namespace {

struct MethodRow {
  const SSL_METHOD* (*method)();
  int min_version;
  int max_version;  // 0: the highest OpenSSL speaks
  bool client;      // verifies the peer from the start
};

// SSLv2, SSLv3 and TLS 1.0 stay off for the SSLv23 rows.
const MethodRow kMethods[] = {
    {TLS_method, TLS1_1_VERSION, 0, false},
    {TLS_client_method, TLS1_1_VERSION, 0, true},
    {TLS_server_method, TLS1_1_VERSION, 0, false},
    {TLS_method, TLS1_1_VERSION, TLS1_1_VERSION, false},
    {TLS_client_method, TLS1_1_VERSION, TLS1_1_VERSION, true},
    {TLS_server_method, TLS1_1_VERSION, TLS1_1_VERSION, false},
};

// The method value is the index into kMethods, so the rows must stay in the enum's order. A value
// out of range, -1 for example, gets the TLSv1_1 row.
const MethodRow& RowOf(int32_t method) {
  if (method < 0 || method > SSLContext::TLSv1_1_SERVER) return kMethods[SSLContext::TLSv1_1];
  return kMethods[method];
}

SSL_CTX* MakeContext(int32_t method) {
  tv_ssl_library_init();
  const MethodRow& row = RowOf(method);
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(row.method());
  if (!ctx) return nullptr;
  // A zero maximum skips the second call and leaves the top version open; a row with
  // TLS1_1_VERSION in both columns pins the context to exactly TLS 1.1.
  if (SSL_CTX_set_min_proto_version(ctx, row.min_version) != 1 ||
      (row.max_version && SSL_CTX_set_max_proto_version(ctx, row.max_version) != 1)) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  if (row.client) SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_default_verify_paths(ctx);
  return ctx;
}

// The whole of a DER file; empty when it cannot be read or is empty.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  // Opening at the end makes tellg return the file size, 1200 for a 1200-byte file; a failed tellg
  // gives -1 and is caught by the size test.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return bytes;
  std::streamoff size = in.tellg();
  if (size <= 0) return bytes;
  in.seekg(0);
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::exception&) {
    return {};
  }
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) bytes.clear();
  return bytes;
}

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

BioPtr MemoryBio(const std::vector<unsigned char>& bytes) {
  BioPtr bio(nullptr, BIO_free);
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX)) return bio;
  bio.reset(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  return bio;
}

}  // namespace

SSLContext::SSLContext() : SSLContext(SSLv23) {}

SSLContext::SSLContext(const Method& method) {
  SSL_CTX* ctx = MakeContext(method);
  if (!ctx) return;  // every setter then fails and GetHandle gives none
  try {
    impl_ = std::make_shared<SSLContextImpl>(ctx);
  } catch (const std::bad_alloc&) {
    // make_shared threw before anything owned ctx, so it is freed here.
    SSL_CTX_free(ctx);
    return;
  }
  if (RowOf(method).client) impl_->verify_set = true;
}

SSL_CTX* SSLContext::GetHandle() const { return impl_ ? impl_->ctx : nullptr; }

bool SSLContext::VerifiesByDefault() const { return impl_ && !impl_->verify_set; }

bool SSLContext::SetCertificate(const std::string& path, Encoding encoding) const {
  SSL_CTX* ctx = GetHandle();
  if (!ctx) return false;
  ERR_clear_error();
  if (encoding == PEM) return SSL_CTX_use_certificate_chain_file(ctx, path.c_str()) == 1;
  if (encoding != DER) return false;
  std::vector<unsigned char> bytes = ReadFile(path);  // the BIO reads it in place
  BioPtr bio = MemoryBio(bytes);
  if (!bio) return false;
  X509* cert = d2i_X509_bio(bio.get(), nullptr);
  if (!cert) return false;
  // The context takes its own reference on success, so the local one is dropped either way.
  bool ok = SSL_CTX_use_certificate(ctx, cert) == 1;
  X509_free(cert);
  return ok;
}

bool SSLContext::SetPrivateKey(const std::string& path, const std::string& pass, Encoding encoding) const {
  SSL_CTX* ctx = GetHandle();
  if (!ctx) return false;
  ERR_clear_error();
  EVP_PKEY* key = nullptr;
  if (encoding == PEM) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return false;
    // With a null last argument OpenSSL's default callback asks on the terminal when the key is
    // encrypted; otherwise the string itself is the passphrase.
    key = PEM_read_PrivateKey(f, nullptr, nullptr,
                              pass.empty() ? nullptr : const_cast<char*>(pass.c_str()));
    fclose(f);
  } else if (encoding == DER) {
    std::vector<unsigned char> bytes = ReadFile(path);
    BioPtr bio = MemoryBio(bytes);
    if (bio) key = d2i_PrivateKey_bio(bio.get(), nullptr);
  }
  if (!key) return false;
  // Fails when a certificate already loaded does not match the key, so when replacing a pair, load
  // the certificate first.
  bool ok = SSL_CTX_use_PrivateKey(ctx, key) == 1;
  EVP_PKEY_free(key);
  return ok;
}

bool SSLContext::SetCiphers(const std::string& list) const {
  SSL_CTX* ctx = GetHandle();
  ERR_clear_error();
  return ctx && SSL_CTX_set_cipher_list(ctx, list.c_str()) == 1;
}

bool SSLContext::SetCAFile(const std::string& path, Encoding encoding) const {
  SSL_CTX* ctx = GetHandle();
  if (!ctx) return false;
  ERR_clear_error();
  if (encoding == PEM) return SSL_CTX_load_verify_locations(ctx, path.c_str(), nullptr) == 1;
  if (encoding != DER) return false;
  std::vector<unsigned char> bytes = ReadFile(path);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  if (bytes.empty() || !store || bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
  const unsigned char* p = bytes.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(bytes.size()));
  if (!cert) return false;
  bool ok = X509_STORE_add_cert(store, cert) != 0;
  X509_free(cert);
  return ok;
}

bool SSLContext::SetCAPath(const std::string& directory) const {
  SSL_CTX* ctx = GetHandle();
  ERR_clear_error();
  // OpenSSL searches the directory by subject-hash file names when it verifies, so true does not
  // prove that a usable CA is there.
  return ctx && SSL_CTX_load_verify_locations(ctx, nullptr, directory.c_str()) == 1;
}

void SSLContext::SetVerifyMode(const VerifyMode& mode, VerifyCallback callback) const {
  SSL_CTX* ctx = GetHandle();
  if (!ctx) return;
  // Set for every mode, including none, so that VerifiesByDefault stops reporting true after an
  // explicit choice.
  impl_->verify_set = true;
  switch (mode) {
    // On a server this mode still admits a client that sends no certificate, while the next mode
    // rejects it. SSL_VERIFY_CLIENT_ONCE avoids asking again on renegotiation.
    case VERIFY_PEER: SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_CLIENT_ONCE, callback); break;
    case VERIFY_FAIL_IF_NO_PEER_CERT:
      SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE, callback);
      break;
    default: SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr); break;
  }
}

// ---- certificates ----

class X509Certificate::X509CertificateImpl {
 public:
  explicit X509CertificateImpl(X509* x) : x509(x) {}
  ~X509CertificateImpl() { X509_free(x509); }
  X509CertificateImpl(const X509CertificateImpl&) = delete;
  X509CertificateImpl& operator=(const X509CertificateImpl&) = delete;
  X509* x509;
};

X509Certificate::X509Certificate(X509* certificate) {
  if (!certificate) return;
  // A private copy leaves the caller's certificate and its ownership untouched; if copying fails
  // the object is simply empty.
  X509* dup = X509_dup(certificate);
  if (!dup) return;
  try {
    impl_ = std::make_shared<X509CertificateImpl>(dup);
  } catch (const std::bad_alloc&) {
    X509_free(dup);
  }
}

// X509_check_ca returns several positive codes, such as 1 for a CA basic constraint and 3 for a
// self-signed version 1 certificate; all of them count as a CA here.
bool X509Certificate::IsCA() const { return impl_ && X509_check_ca(impl_->x509) > 0; }

X509Principal X509Certificate::GetSubject() const {
  return impl_ ? X509Principal(X509_get_subject_name(impl_->x509)) : X509Principal();
}

X509Principal X509Certificate::GetIssuer() const {
  return impl_ ? X509Principal(X509_get_issuer_name(impl_->x509)) : X509Principal();
}

X509* X509Certificate::GetHandle() const { return impl_ ? impl_->x509 : nullptr; }

X509Principal::X509Principal(X509_NAME* name) {
  if (!name) return;
  char buf[1024];
  // A result of -1 means there is no common name, and common_name_ is left alone. Longer text is
  // cut to 1023 characters plus the terminator.
  if (X509_NAME_get_text_by_NID(name, NID_commonName, buf, sizeof buf) != -1) common_name_ = buf;
  if (X509_NAME_oneline(name, buf, sizeof buf)) one_line_ = buf;
}

}  // namespace dorvex
