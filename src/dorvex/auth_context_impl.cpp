// HTTP Basic and Digest authentication (RFC 2617, MD5, qop auth): the
// challenge and authorization parsers, the client's answer, validation,
// the nonce pool and the server's challenge.
#include "dorvex/auth_context_impl.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <map>

#include "dorvex/log.h"
#include "tv/buffer.h"
#include "tv/ws_handshake.h"

namespace dorvex {
namespace {

// Runs both ends of a Basic or Digest login on shared parsing and hashing helpers. On the client,
// Receive stores the challenge and its count, and CreateAuthorizationHeader answers from that
// state. On the server, AddChallenge puts a fresh nonce in the pool and the header; the answer is
// later parsed into an AuthorizationContextImpl, whose nonce_valid must be set before validation.
// Both ends compute the response through CalcDigest, so a change to its text affects both. Helpers
// report failure as an empty string, and callers test for that.
constexpr int kChallengeDraws = 8;  // fresh nonces tried before the challenge fails

// An empty text gives no pieces and a trailing separator adds no empty piece, so "a=" yields just
// "a", which Parse then drops.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t at = text.find(sep, start);
    if (at == std::string::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string WithoutBlanks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out.push_back(c);
  return out;
}

// Lenient: a piece without exactly one "=" is dropped; the first
// occurrence of a name wins.
std::map<std::string, std::string> Parse(const std::string& params) {
  std::map<std::string, std::string> out;
  for (const std::string& piece : Split(params, ',')) {
    std::vector<std::string> nv = Split(piece, '=');
    // A challenge with qop="auth,auth-int" is cut at its comma; the second half has no "=" and is
    // dropped here, while the first still marks qop as present.
    if (nv.size() != 2) continue;
    std::string name = Lower(WithoutBlanks(nv[0]));
    const std::string& raw = nv[1];
    std::string value;
    // These two keep any quotes, since only blanks are removed. For qop that is enough, because
    // CalcDigest looks only at whether it is empty.
    if (name == "qop" || name == "nc") {
      value = WithoutBlanks(raw);
    } else {
      // Blanks inside the quotes are kept, as in a realm of "my site". A single quote means the
      // closing one is absent, for example after a cut at a comma, and the rest of the piece is
      // taken.
      size_t first = raw.find('"'), last = raw.rfind('"');
      if (first == std::string::npos)
        value = raw;
      else if (first == last)
        value = raw.substr(first + 1);
      else
        value = raw.substr(first + 1, last - first - 1);
    }
    out.emplace(name, value);
  }
  return out;
}

// An absent parameter and an empty one look the same to callers.
std::string Get(const std::map<std::string, std::string>& m, const char* name) {
  auto it = m.find(name);
  return it == m.end() ? std::string() : it->second;
}

// The buffer is converted in place, then copied out before buffer_fin releases it. An empty result
// means failure, as a digest text always has characters.
std::string Md5Text(const std::string& s) {
  buffer_t b;
  buffer_init(&b);
  std::string out;
  if (buffer_append(&b, s.data(), s.size()) == 0 && buffer_to_md5sum(&b) == 0) out.assign(b.data, b.length);
  buffer_fin(&b);
  return out;
}

std::string CalcA1(const std::string& username, const std::string& realm, const std::string& password) {
  return Md5Text(username + ":" + realm + ":" + password);
}

std::string CalcDigest(const std::string& ha1, const std::string& uri, const std::string& nonce,
                       const std::string& nc, const std::string& cnonce, const std::string& qop) {
  // A failed hash must stop here; otherwise its empty text would be hashed into a plausible but
  // wrong response.
  if (ha1.empty()) return std::string();
  std::string ha2 = Md5Text("GET:" + uri);
  if (ha2.empty()) return std::string();
  // With all parts present the hashed text is ha1:nonce:nc:cnonce:auth:ha2. Any non-empty qop
  // counts as auth, which agrees with the literal qop=auth that the client writes.
  std::string s = ha1 + ":" + nonce;
  if (!nc.empty()) s += ":" + nc;
  if (!cnonce.empty()) s += ":" + cnonce;
  if (!qop.empty()) s += ":auth";
  s += ":" + ha2;
  return Md5Text(s);
}

// n random bytes in Base64; empty on failure.
std::string RandomText(size_t n) {
  buffer_t b;
  buffer_init(&b);
  std::string out;
  if (buffer_fill_random(&b, n) == 0 && buffer_to_base64(&b) == 0) out.assign(b.data, b.length);
  buffer_fin(&b);
  return out;
}

std::string Base64(const std::string& s) {
  buffer_t b;
  buffer_init(&b);
  std::string out;
  if (buffer_append(&b, s.data(), s.size()) == 0 && buffer_to_base64(&b) == 0 && b.data) out.assign(b.data, b.length);
  buffer_fin(&b);
  return out;
}

// Equal texts, compared in constant time.
bool SameText(const std::string& a, const std::string& b) {
  // The sizes must match first, because CRYPTO_memcmp reads a.size() bytes from both texts.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// ---- client ----

AuthenticateContextImpl::AuthenticateContextImpl(const std::string& value) {
  size_t blank = value.find(' ');
  if (blank == std::string::npos) return;
  std::string scheme = Lower(value.substr(0, blank));
  // The substring still starts with the blank; Parse strips blanks from names, so the first
  // parameter is found all the same.
  std::map<std::string, std::string> p = Parse(value.substr(blank));
  realm = Get(p, "realm");
  if (scheme == "basic") {
    type = AuthContext::BASIC;
  } else if (scheme == "digest") {
    type = AuthContext::DIGEST;
    nonce = Get(p, "nonce");
    algorithm = Get(p, "algorithm");
    qop = Get(p, "qop");
  } else {
    type = AuthContext::UNSUPPORTED;
  }
}

std::string AuthenticateContextImpl::CreateAuthorizationHeader(const std::string& uri, const std::string& username,
                                                               const std::string& password) const {
  if (username.empty()) return std::string();
  if (type == AuthContext::BASIC) {
    // A user name with ":" cannot be told apart from the password.
    if (username.find(':') != std::string::npos) return std::string();
    std::string b64 = Base64(username + ":" + password);
    return b64.empty() ? std::string() : "Basic " + b64;
  }
  if (type != AuthContext::DIGEST) return std::string();
  if (nonce.empty() || uri.empty()) return std::string();
  if (!algorithm.empty() && algorithm != "MD5" && algorithm != "md5") return std::string();
  char nc[16];
  // Eight hex digits: a counter of 1 gives "00000001" and the highest, 65534, gives "0000fffe".
  // The same text is hashed and sent, so both must come from nc.
  snprintf(nc, sizeof nc, "%08x", static_cast<unsigned>(counter));
  std::string cnonce, response;
  std::string ha1 = CalcA1(username, realm, password);
  if (!qop.empty()) {
    // 24 bytes make 32 Base64 characters without "=" padding. That matters because Parse drops a
    // piece with a second "=".
    cnonce = RandomText(24);
    if (cnonce.empty()) return std::string();
    response = CalcDigest(ha1, uri, nonce, nc, cnonce, qop);
  } else {
    response = CalcDigest(ha1, uri, nonce, nc, std::string(), std::string());
  }
  if (response.empty()) return std::string();
  std::string out = "Digest username=\"" + username + "\", realm=\"" + realm + "\", uri=\"" + uri +
                    "\", nonce=\"" + nonce + "\"";
  if (!algorithm.empty()) out += ", algorithm=" + algorithm;
  out += std::string(", nc=") + nc;
  if (!qop.empty()) out += ", qop=auth, cnonce=\"" + cnonce + "\"";
  out += ", response=\"" + response + "\"";
  return out;
}

void AuthenticateContextImpl::Receive(const std::string* value) {
  if (!value) {
    *this = AuthenticateContextImpl();
    return;
  }
  // The count is saved first because the assignment below resets it to 0. From 65533 it goes to
  // 65534; from 65534 n becomes 0 and the count restarts at 1.
  int32_t n = counter > 65533 ? 0 : counter;
  *this = AuthenticateContextImpl(*value);
  counter = n + 1;
}

// ---- server ----

AuthorizationContextImpl::AuthorizationContextImpl(const std::string& value) {
  size_t blank = value.find(' ');
  if (blank == std::string::npos) return;
  std::string scheme = Lower(value.substr(0, blank));
  if (scheme == "basic") {
    // The type is set before decoding, so a failure further down leaves BASIC with an empty user
    // name, which Validate refuses. Left at NONE, it would reach the default case and count as
    // VALID.
    type = AuthContext::BASIC;
    std::string text = value.substr(blank + 1);
    buffer_t b;
    buffer_init(&b);
    if (buffer_append(&b, text.data(), text.size()) != 0 || buffer_from_base64(&b) != 0) {
      DORVEX_LOG(log::kError, "no memory");
      buffer_fin(&b);
      return;
    }
    std::string plain = b.data ? std::string(b.data, b.length) : std::string();
    buffer_fin(&b);
    // The user name ends at the first colon; the password may hold more.
    size_t colon = plain.find(':');
    if (colon == std::string::npos) return;
    // "ann:x:y" gives the user "ann" and the password "x:y".
    username = plain.substr(0, colon);
    response = plain.substr(colon + 1);
  } else if (scheme == "digest") {
    type = AuthContext::DIGEST;
    std::map<std::string, std::string> p = Parse(value.substr(blank));
    username = Get(p, "username");
    nonce = Get(p, "nonce");
    realm = Get(p, "realm");
    uri = Get(p, "uri");
    qop = Get(p, "qop");
    nc = Get(p, "nc");
    cnonce = Get(p, "cnonce");
    response = Get(p, "response");
  } else {
    type = AuthContext::UNSUPPORTED;
  }
}

AuthorizationContext::Result AuthorizationContextImpl::Validate(const std::string& password) const {
  switch (type) {
    case AuthContext::BASIC:
      // No credentials decoded (or no user name): never valid, whatever password is stored.
      if (username.empty()) return AuthorizationContext::INVALID;
      return SameText(password, response) ? AuthorizationContext::VALID : AuthorizationContext::INVALID;
    case AuthContext::DIGEST:
      if (username.empty()) return AuthorizationContext::INVALID;
      // The password is reduced to the same hash an application may store, so both entry points
      // share one check. The realm is the one from the received header.
      return ValidateWithHash(CalcA1(username, realm, password));
    case AuthContext::UNSUPPORTED:
      DORVEX_LOG(log::kError, "unsupported authorization required");
      return AuthorizationContext::INVALID;
    default:
      return AuthorizationContext::VALID;
  }
}

AuthorizationContext::Result AuthorizationContextImpl::ValidateWithHash(const std::string& hash) const {
  // A Basic header fills no nonce or uri, so checking it against a hash ends here as INVALID.
  if (nonce.empty() || uri.empty() || response.empty()) return AuthorizationContext::INVALID;
  std::string expected = CalcDigest(hash, uri, nonce, nc, cnonce, qop);
  if (!expected.empty() && SameText(expected, response)) {
    // The nonce is considered only after the response matches, so STALE tells the caller that the
    // password was right. As nonce_valid starts false, a correct answer is STALE until the server
    // sets it.
    if (nonce_valid) return AuthorizationContext::VALID;
    DORVEX_LOG(log::kInfo, "username and password are valid, but no valid nonce exists");
    return AuthorizationContext::STALE;
  }
  DORVEX_LOG(log::kWarning, "invalid authorization. username: [%s], realm: [%s], expected:[%s], received:[%s]",
             username.c_str(), realm.c_str(), expected.c_str(), response.c_str());
  return AuthorizationContext::INVALID;
}

AuthorizationContext::AuthorizationContext(std::shared_ptr<AuthorizationContextImpl> impl) : impl_(std::move(impl)) {}

AuthorizationContext::Result AuthorizationContext::Validate(const std::string& password) const {
  return impl_ ? impl_->Validate(password) : VALID;
}

AuthorizationContext::Result AuthorizationContext::ValidateWithHash(const std::string& hash) const {
  return impl_ ? impl_->ValidateWithHash(hash) : VALID;
}

// ---- nonce pool ----

void NoncePool::DropExpired() {
  // One reading of the clock serves the whole pass. A nonce whose deadline equals now is already
  // expired, so a time-out of 0 is gone by the next call.
  auto now = std::chrono::steady_clock::now();
  std::vector<Nonce> kept;
  kept.reserve(entries_.size());
  for (Nonce& n : entries_)
    if (n.deadline > now) kept.push_back(std::move(n));
  entries_.swap(kept);
}

Error NoncePool::Add(const std::string& nonce, int timeout_ms) {
  lock_guard<mutex> lk(mutex_);
  // Expired entries go first so that an old nonce with the same text does not count as a repeat.
  DropExpired();
  for (const Nonce& n : entries_)
    if (n.text == nonce) return Error(kAlreadyInProgress);
  entries_.push_back({nonce, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms)});
  return Error(kSuccess);
}

void NoncePool::Remove(const std::string& nonce) {
  lock_guard<mutex> lk(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->text == nonce) {
      entries_.erase(it);
      // Erasing invalidates the iterator, so the loop must end here. Add keeps texts unique, so
      // there is no second match to look for.
      break;
    }
  }
  DropExpired();
}

// A lookup does not use the nonce up; it stays valid until Remove is called or its time runs out.
bool NoncePool::IsValid(const std::string& nonce) {
  lock_guard<mutex> lk(mutex_);
  DropExpired();
  for (const Nonce& n : entries_)
    if (n.text == nonce) return true;
  return false;
}

bool AddChallenge(ws_handshake_response_s* response, AuthContext::Type type, const std::string& realm,
                  NoncePool* pool, int nonce_timeout_ms) {
  if (!response) return false;
  // Set first so that each early return below leaves the answer at 500; 401 follows only once the
  // header is in place.
  response->status = 500;
  std::string value;
  if (type == AuthContext::BASIC) {
    value = "Basic realm=\"" + realm + "\"";
  } else {
    if (!pool) return false;
    // A repeat of a nonce still in the pool is drawn again, a bounded number of times.
    std::string nonce;
    for (int i = 0; i < kChallengeDraws && nonce.empty(); ++i) {
      std::string n = RandomText(24);
      if (n.empty()) return false;
      // Add tests and stores under one lock, so two threads cannot both issue the same nonce. A
      // repeat leaves nonce empty and the loop draws again; other errors end the challenge.
      Error e = pool->Add(n, nonce_timeout_ms);
      if (e.Code() == kSuccess) nonce = n;
      else if (e.Code() != kAlreadyInProgress) return false;
    }
    if (nonce.empty()) return false;
    value = "Digest realm=\"" + realm + "\", algorithm=MD5, qop=\"auth\", nonce=\"" + nonce + "\"";
  }
  if (ws_handshake_add_header(&response->headers, "WWW-Authenticate", value.c_str()) != 0) return false;
  response->status = 401;
  return true;
}

}  // namespace dorvex
