// TLS configuration and X.509 certificates.  An SSLContext is a shared
// handle to one OpenSSL SSL_CTX: copies share it, so a setting made
// through any copy reaches every client, server and socket that holds
// one.  Configure a context before anything connects with it; the
// library adds no lock around it.  Certificates are read-only and may be
// shared between threads.
//
// Verification: a context made with a client method verifies the peer
// from the start, and a client socket whose context never had a verify
// mode set verifies too (with a check of the peer's certificate against
// the name it connects to).  Call SetVerifyMode(VERIFY_NONE) to connect
// to a peer that cannot be verified and judge it with GetVerifyResult.
// Servers keep OpenSSL's default (no client certificate asked for).
//
// TLS versions: the SSLv23 methods speak TLS 1.2 and 1.3 at OpenSSL's
// default security level (TLS 1.1 is allowed by the context but refused
// by that level); the TLSv1_1 methods speak TLS 1.1 only, which needs a
// cipher list that lowers the level ("DEFAULT:@SECLEVEL=0").
#pragma once
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>

namespace dorvex {

class SSLContext {
 public:
  enum Method : int32_t {
    SSLv23 = 0,
    SSLv23_CLIENT = 1,
    SSLv23_SERVER = 2,
    TLSv1_1 = 3,  // any value above 5 too
    TLSv1_1_CLIENT = 4,
    TLSv1_1_SERVER = 5,
  };
  enum Encoding : int32_t { PEM = 0, DER = 1 };
  enum VerifyMode : int32_t {
    VERIFY_NONE = 0,  // any value other than 1 and 2 too; the callback is dropped
    VERIFY_PEER = 1,
    VERIFY_FAIL_IF_NO_PEER_CERT = 2,
  };
  using VerifyCallback = int (*)(int, X509_STORE_CTX*);

  class SSLContextImpl;

  SSLContext();
  explicit SSLContext(const Method& method);

  // False on any failure (the context keeps what it had).
  bool SetCertificate(const std::string& path, Encoding encoding) const;
  // DER keys are unencrypted: the pass phrase is for PEM only.
  bool SetPrivateKey(const std::string& path, const std::string& pass, Encoding encoding) const;
  bool SetCiphers(const std::string& list) const;
  // PEM: every certificate in the file; DER: the first one.
  bool SetCAFile(const std::string& path, Encoding encoding) const;
  bool SetCAPath(const std::string& directory) const;
  void SetVerifyMode(const VerifyMode& mode, VerifyCallback callback = nullptr) const;
  // Owned by the context; none when OpenSSL could not make it.
  SSL_CTX* GetHandle() const;
  // A client connecting with this context verifies the peer itself: no
  // verify mode was ever set on it.
  bool VerifiesByDefault() const;

 private:
  std::shared_ptr<SSLContextImpl> impl_;
};

class X509Principal {
 public:
  X509Principal() = default;
  explicit X509Principal(X509_NAME* name);
  // At most 1,023 characters; empty when the name has none.
  std::string GetCommonName() const { return common_name_; }
  // OpenSSL's one-line form, e.g. "/CN=localhost".
  std::string GetOneLine() const { return one_line_; }

 private:
  std::string common_name_;
  std::string one_line_;
};

class X509Certificate {
 public:
  class X509CertificateImpl;

  X509Certificate() = default;
  // Keeps a duplicate: the caller keeps and frees its own.
  explicit X509Certificate(X509* certificate);

  // An empty certificate answers false, empty names and none.
  bool IsCA() const;
  X509Principal GetSubject() const;
  X509Principal GetIssuer() const;
  X509* GetHandle() const;

 private:
  std::shared_ptr<X509CertificateImpl> impl_;
};

}  // namespace dorvex
