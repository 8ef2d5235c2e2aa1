// HTTP authentication: the RFC 2617 section 3.5 exchange, the parsers'
// leniency, the client's answers, Basic credentials, the nonce pool and
// the server's challenge.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dorvex/auth_context_impl.h"
#include "tv/ws_handshake.h"

namespace {

using dorvex::AuthContext;
using dorvex::AuthenticateContextImpl;
using dorvex::AuthorizationContext;
using dorvex::AuthorizationContextImpl;
using dorvex::NoncePool;

// Sets the client's and the server's side of HTTP authentication against fixed texts and against
// each other. AuthenticateContextImpl reads a challenge and writes the Authorization header for
// it; AuthorizationContextImpl reads that header and judges a password. Between the two stands
// NoncePool, which knows the nonces still in force. The contexts do not ask the pool: the caller
// looks the nonce up and stores the result in nonce_valid before calling Validate.
const char kRfcChallenge[] =
    "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
    "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
const char kRfcAuthorization[] =
    "Digest username=\"Mufasa\", realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "uri=\"/dir/index.html\", qop=auth, nc=00000001, cnonce=\"0a4f113b\", "
    "response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";

TEST(Auth, Rfc2617Section35) {
  AuthorizationContextImpl a(kRfcAuthorization);
  EXPECT_EQ(AuthContext::DIGEST, a.type);
  EXPECT_EQ("Mufasa", a.username);
  EXPECT_EQ("00000001", a.nc);
  // Validate takes this flag as given, so it has to be set first; it decides between VALID and
  // STALE once the response matches.
  a.nonce_valid = true;
  EXPECT_EQ(AuthorizationContext::VALID, a.Validate("Circle Of Life"));
  EXPECT_EQ(AuthorizationContext::VALID, a.ValidateWithHash("939e7578ed9e3c518a452acee763bce9"));
  EXPECT_EQ(AuthorizationContext::INVALID, a.Validate("circle of life"));
  a.nonce_valid = false;
  EXPECT_EQ(AuthorizationContext::STALE, a.Validate("Circle Of Life"));
  // A wrong password gives INVALID even with an old nonce. STALE therefore tells the client that
  // its password was right and only the nonce needs renewing.
  EXPECT_EQ(AuthorizationContext::INVALID, a.Validate("wrong"));

  // The client's answer to the RFC challenge validates at the server.
  AuthenticateContextImpl c(kRfcChallenge);
  EXPECT_EQ(AuthContext::DIGEST, c.type);
  EXPECT_EQ("testrealm@host.com", c.realm);
  EXPECT_EQ("\"auth", c.qop);  // cut at the comma, quote kept
  // This context was built from the header text and not through Receive, which does the counting,
  // so the counter is set by hand. It is written as eight hex digits: 1 becomes nc=00000001.
  c.counter = 1;
  std::string h = c.CreateAuthorizationHeader("/dir/index.html", "Mufasa", "Circle Of Life");
  // Finding the text at position 0 means the header begins with it. The comparison stops at the
  // cnonce; the round trip through the server's parser below covers the response.
  EXPECT_EQ(0u, h.find("Digest username=\"Mufasa\", realm=\"testrealm@host.com\", uri=\"/dir/index.html\", "
                       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", nc=00000001, qop=auth, cnonce=\""))
      << h;
  AuthorizationContextImpl back(h);
  EXPECT_EQ(32u, back.cnonce.size());
  back.nonce_valid = true;
  EXPECT_EQ(AuthorizationContext::VALID, back.Validate("Circle Of Life"));
}

// Scheme and keys match in either case, and blanks around "=" are dropped. The first of two equal
// keys wins. A value with a further "=" in it is lost, so the nonce "YWJj=" comes out empty.
// Quotes are taken off realm and nonce but stay on qop, and a header without a blank after the
// scheme has type NONE.
TEST(Auth, ChallengeParsing) {
  struct Case {
    const char* name;
    const char* header;
    int32_t type;
    const char* realm;
    const char* nonce;
    const char* qop;
  } const cases[] = {
      {"blanks and case", "DiGeSt  REALM = \"r\" ,Nonce=\"n1\"", AuthContext::DIGEST, "r", "n1", ""},
      {"repeated", "Digest realm=\"a\", realm=\"b\", nonce=\"n\"", AuthContext::DIGEST, "a", "n", ""},
      {"= in value", "Digest realm=\"r\", nonce=\"YWJj=\"", AuthContext::DIGEST, "r", "", ""},
      {"quoted qop", "Digest realm=\"r\", qop=\"auth\", nonce=\"n\"", AuthContext::DIGEST, "r", "n", "\"auth\""},
      {"unquoted", "Digest realm=plain text, nonce=n", AuthContext::DIGEST, "plain text", "n", ""},
      {"basic", "Basic realm=\"r\"", AuthContext::BASIC, "r", "", ""},
      {"other", "Bearer realm=\"r\"", AuthContext::UNSUPPORTED, "r", "", ""},
      {"no blank", "Digest", AuthContext::NONE, "", "", ""},
  };
  for (const Case& c : cases) {
    AuthenticateContextImpl a(c.header);
    EXPECT_EQ(c.type, a.type) << c.name;
    EXPECT_EQ(c.realm, a.realm) << c.name;
    EXPECT_EQ(c.nonce, a.nonce) << c.name;
    EXPECT_EQ(c.qop, a.qop) << c.name;
  }
}

TEST(Auth, ClientAnswers) {
  // Algorithms other than MD5 get no answer.
  for (const char* alg : {"SHA-256", "MD5-sess"}) {
    // An empty string is how CreateAuthorizationHeader says that it cannot answer.
    AuthenticateContextImpl a(std::string("Digest realm=\"r\", nonce=\"n\", algorithm=") + alg);
    EXPECT_EQ("", a.CreateAuthorizationHeader("/x", "u", "p")) << alg;
  }
  // Without qop: nc but no qop or cnonce; the response covers HA1, nonce, nc and HA2.
  AuthenticateContextImpl plain("Digest realm=\"r\", nonce=\"n\", algorithm=MD5");
  plain.counter = 1;
  // With no cnonce in it, the header is the same on each run and can be compared whole.
  EXPECT_EQ(
      "Digest username=\"u\", realm=\"r\", uri=\"/x\", nonce=\"n\", algorithm=MD5, nc=00000001, "
      "response=\"a4b9ab3de2a9083e21d5fa2f4d38a5b0\"",
      plain.CreateAuthorizationHeader("/x", "u", "p"));
  // An empty uri or user name is refused in the same way.
  EXPECT_EQ("", plain.CreateAuthorizationHeader("", "u", "p"));
  EXPECT_EQ("", plain.CreateAuthorizationHeader("/x", "", "p"));
  // The nonce count follows the challenges in a row and wraps after 0000fffe.
  AuthenticateContextImpl s;
  const std::string ch = "Digest realm=\"r\", nonce=\"n\"";
  s.Receive(&ch);
  EXPECT_EQ(1, s.counter);
  s.Receive(&ch);
  EXPECT_EQ(2, s.counter);
  // 65533 is fffd in hex. The next Receive makes it 65534, sent as 0000fffe, and the one after
  // that starts again at 1.
  s.counter = 65533;
  s.Receive(&ch);
  EXPECT_NE(std::string::npos, s.CreateAuthorizationHeader("/x", "u", "p").find("nc=0000fffe"));
  s.Receive(&ch);
  EXPECT_EQ(1, s.counter);
  // A null pointer stands for a reply without a challenge: it clears the type and the count, so
  // the next row of challenges starts from 1.
  s.Receive(nullptr);
  EXPECT_EQ(AuthContext::NONE, s.type);
  EXPECT_EQ(0, s.counter);
  // Basic, with the RFC 2617 example; a user name with ":" is refused.
  AuthenticateContextImpl b("Basic realm=\"WallyWorld\"");
  // The base64 text is "Aladdin:open sesame". The server splits it at the first colon, which is
  // why a colon in the user name cannot be sent.
  EXPECT_EQ("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", b.CreateAuthorizationHeader("/", "Aladdin", "open sesame"));
  EXPECT_EQ("", b.CreateAuthorizationHeader("/", "Alad:din", "x"));
}

TEST(Auth, BasicAtTheServer) {
  AuthorizationContextImpl colon("Basic dXNlcjpwYTpzcw==");  // user:pa:ss
  EXPECT_EQ("user", colon.username);
  // Only the first colon separates, so the password keeps its own: "user:pa:ss" gives "user" and
  // "pa:ss".
  EXPECT_EQ(AuthorizationContext::VALID, colon.Validate("pa:ss"));
  EXPECT_EQ(AuthorizationContext::INVALID, colon.Validate("pa"));
  AuthorizationContextImpl bad("Basic !!!!");
  EXPECT_EQ(AuthContext::BASIC, bad.type);
  // Text that does not decode keeps the type BASIC but matches no password, not even the empty
  // one.
  EXPECT_EQ(AuthorizationContext::INVALID, bad.Validate(""));
  AuthorizationContextImpl other("Bearer abc");
  EXPECT_EQ(AuthorizationContext::INVALID, other.Validate("x"));
  // Digest without a user name, or without nonce, uri or response.
  EXPECT_EQ(AuthorizationContext::INVALID, AuthorizationContextImpl("Digest nonce=\"n\", uri=\"/\"").Validate("p"));
  EXPECT_EQ(AuthorizationContext::INVALID, AuthorizationContextImpl("Digest username=\"u\"").Validate("p"));
  // A server without authentication accepts.
  EXPECT_EQ(AuthorizationContext::VALID, AuthorizationContext().Validate("anything"));
}

TEST(Auth, NoncePoolAndChallengeExchange) {
  NoncePool pool;
  EXPECT_EQ(dorvex::kSuccess, pool.Add("a", 60000).Code());
  // A nonce already in the pool is refused with its own code, and the first entry stays valid.
  EXPECT_EQ(dorvex::kAlreadyInProgress, pool.Add("a", 60000).Code());
  EXPECT_TRUE(pool.IsValid("a"));
  pool.Remove("a");
  // Removing a nonce that is gone does nothing, so callers need not check first.
  pool.Remove("a");
  EXPECT_FALSE(pool.IsValid("a"));
  // Expiry.
  ASSERT_EQ(dorvex::kSuccess, pool.Add("short", 50).Code());
  // Polling up to a deadline suits slow machines better than one fixed sleep. If the nonce never
  // expired, the loop would end after ten seconds and the check below would fail.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pool.IsValid("short") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(pool.IsValid("short"));

  ws_handshake_t hs;
  ws_handshake_init(&hs, 1);
  ASSERT_TRUE(dorvex::AddChallenge(&hs.response, AuthContext::BASIC, "r", &pool));
  EXPECT_EQ(401, hs.response.status);
  // 16 is the length of "WWW-Authenticate", which is passed along with the name.
  EXPECT_STREQ("Basic realm=\"r\"", buffer_kvs_find(&hs.response.headers, "WWW-Authenticate", 16)->data);
  ws_handshake_fin(&hs);

  ws_handshake_init(&hs, 1);
  ASSERT_TRUE(dorvex::AddChallenge(&hs.response, AuthContext::DIGEST, "zone", &pool));
  EXPECT_EQ(401, hs.response.status);
  // The text is copied into a string because it is still needed after the handshake is finished.
  std::string challenge = buffer_kvs_find(&hs.response.headers, "WWW-Authenticate", 16)->data;
  ws_handshake_fin(&hs);
  EXPECT_EQ(0u, challenge.find("Digest realm=\"zone\", algorithm=MD5, qop=\"auth\", nonce=\"")) << challenge;

  // The client answers; the server marks the nonce and uses it up.
  AuthenticateContextImpl client;
  client.Receive(&challenge);
  EXPECT_EQ(32u, client.nonce.size());
  std::string answer = client.CreateAuthorizationHeader("/ws", "alice", "secret");
  // The nonce is looked up before it is removed, since the other order would make each answer
  // stale. As the removal happens whatever the password, one nonce serves for one check: the same
  // header is VALID first, then STALE, and INVALID with a wrong password.
  auto check = [&](const std::string& password) {
    AuthorizationContextImpl got(answer);
    got.nonce_valid = pool.IsValid(got.nonce);
    pool.Remove(got.nonce);
    return got.Validate(password);
  };
  EXPECT_EQ(AuthorizationContext::VALID, check("secret"));
  EXPECT_EQ(AuthorizationContext::STALE, check("secret"));
  EXPECT_EQ(AuthorizationContext::INVALID, check("guess"));
  // A Digest challenge needs a pool.
  ws_handshake_init(&hs, 1);
  // Without a pool there is no place to keep the new nonce, so no challenge is made and the status
  // becomes 500 instead of 401.
  EXPECT_FALSE(dorvex::AddChallenge(&hs.response, AuthContext::DIGEST, "zone", nullptr));
  EXPECT_EQ(500, hs.response.status);
  ws_handshake_fin(&hs);
}

}  // namespace
