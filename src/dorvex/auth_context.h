// HTTP authentication of the WebSocket opening handshake: Basic and
// Digest (RFC 2617: MD5, qop auth) for both ends.  The library stores no
// passwords: a client offers its credentials in an AuthenticateContext; a
// server hands the application an AuthorizationContext whose Validate or
// ValidateWithHash decides on the password (or stored hash) the
// application looked up for the user name it is shown.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace dorvex {

class AuthorizationContextImpl;

class AuthContext {
 public:
  enum Type : int32_t {
    NONE = 0,         // nothing configured; a header without a blank
    BASIC = 1,        // scheme "basic" (any case)
    DIGEST = 2,       // scheme "digest" (any case)
    UNSUPPORTED = 3,  // any other scheme
  };
  AuthContext(Type type = NONE, const std::string& username = std::string(), const std::string& realm = std::string())
      : type(type), username(username), realm(realm) {}
  virtual ~AuthContext() = default;

  Type type;
  std::string username;
  std::string realm;
};

// The credentials a client offers.  The realm is carried but not used: a
// Digest answer takes the realm of the challenge it answers.
class AuthenticateContext : public AuthContext {
 public:
  AuthenticateContext() = default;
  AuthenticateContext(Type type, const std::string& username, const std::string& password,
                      const std::string& realm = std::string())
      : AuthContext(type, username, realm), password(password) {}

  std::string password;
};

// What a server received, for the application to validate.
class AuthorizationContext : public AuthContext {
 public:
  enum Result : int32_t {
    INVALID = -1,
    VALID = 0,
    STALE = 1,  // the Digest answer is right but its nonce is not (or no longer) one the server issued
  };
  AuthorizationContext() = default;
  explicit AuthorizationContext(std::shared_ptr<AuthorizationContextImpl> impl);
  AuthorizationContext(Type type, const std::string& username, const std::string& realm,
                       std::shared_ptr<AuthorizationContextImpl> impl)
      : AuthContext(type, username, realm), impl_(std::move(impl)) {}

  // VALID without a parsed header (a server without authentication).
  Result Validate(const std::string& password) const;
  // hash: the 32 lower-case hex digits of MD5(user ":" realm ":" password).
  Result ValidateWithHash(const std::string& hash) const;

 private:
  std::shared_ptr<AuthorizationContextImpl> impl_;
};

}  // namespace dorvex
