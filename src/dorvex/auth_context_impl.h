// Inside the HTTP authentication: a client's stored challenge, a parsed
// "authorization" header, the server's nonce pool and the challenge it
// writes into a handshake answer.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "dorvex/auth_context.h"
#include "dorvex/error.h"
#include "dorvex/mutex.h"

struct ws_handshake_response_s;

namespace dorvex {

class AuthContextImpl {
 public:
  virtual ~AuthContextImpl() = default;
  int32_t type = AuthContext::NONE;
};

// The challenge last received by one client socket.
class AuthenticateContextImpl : public AuthContextImpl {
 public:
  AuthenticateContextImpl() = default;
  // From the value of a "www-authenticate" header.
  explicit AuthenticateContextImpl(const std::string& www_authenticate);

  // The "Authorization" value answering this challenge; empty when none
  // can be built (no user, a user with ":" for Basic, an algorithm other
  // than MD5, no nonce or uri for Digest, no challenge).
  std::string CreateAuthorizationHeader(const std::string& uri, const std::string& username,
                                        const std::string& password) const;
  // A handshake answer arrived: with a challenge header it replaces the
  // stored one and the counter (the nonce count) goes up, restarting at 1
  // after 65534; without one the stored challenge is emptied.
  void Receive(const std::string* www_authenticate);

  int32_t counter = 0;  // challenges received in a row; the Digest nonce count
  std::string realm, nonce, algorithm, qop;
};

// One parsed "authorization" header.
class AuthorizationContextImpl : public AuthContextImpl {
 public:
  explicit AuthorizationContextImpl(const std::string& authorization);

  AuthorizationContext::Result Validate(const std::string& password) const;
  AuthorizationContext::Result ValidateWithHash(const std::string& hash) const;

  std::string username;
  std::string nonce;
  bool nonce_valid = false;  // set by the server from its nonce pool
  std::string realm, uri, qop, nc, cnonce;
  std::string response;  // Basic: the password
};

// The nonces a server issued; each is valid for its time-out and one use.
// Expired nonces count as absent and are dropped on the next call.
class NoncePool {
 public:
  NoncePool() = default;
  NoncePool(const NoncePool&) = delete;
  NoncePool& operator=(const NoncePool&) = delete;

  // kAlreadyInProgress (17) when the nonce is in the pool.
  Error Add(const std::string& nonce, int timeout_ms);
  void Remove(const std::string& nonce);
  bool IsValid(const std::string& nonce);

 private:
  struct Nonce {
    std::string text;
    std::chrono::steady_clock::time_point deadline;
  };
  void DropExpired();  // under the lock
  std::vector<Nonce> entries_;
  dorvex::mutex mutex_;
};

// The server's challenge for a handshake answer: the status becomes 500,
// then 401 once the "WWW-Authenticate" line is in place (Basic when the
// configured type is BASIC, else Digest with a fresh nonce added to the
// pool for nonce_timeout_ms).  False when it stays at 500.
bool AddChallenge(ws_handshake_response_s* response, AuthContext::Type type, const std::string& realm,
                  NoncePool* pool, int nonce_timeout_ms = 60000);

}  // namespace dorvex
