// TLS contexts and certificates, and TLS clients, servers and sockets:
// the loaders against files made by the openssl tool, the names of a
// certificate, verify modes, the protocol versions each method speaks,
// an RPC round trip with the verification outcomes on both ends, the
// host check of a client, plain text at a TLS server, type casts and
// context replacement.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <stdexcept>
#include <typeinfo>

#include "dorvex/ssl.h"
#include "tls_testutil.h"

using dorvex::Error;
using dorvex::EventLoop;
using dorvex::Request;
using dorvex::SSLClient;
using dorvex::SSLContext;
using dorvex::SSLServer;
using dorvex::SSLSocket;
using dorvex::X509Certificate;
using dorvex::X509Principal;
using dorvex::type::any;
using nettest::Event;
using nettest::Recorder;
using tlstest::TheCerts;

namespace {

// ---- contexts ----

TEST(SSLContextTest, LoadersTakeWhatFitsAndRefuseTheRest) {
  ASSERT_TRUE(TheCerts().ok);
  // The table below holds several kinds of refusal apart: a path that does not exist, a file that
  // opens but holds no bytes, a file in the wrong encoding, a wrong pass phrase and an encoding
  // outside the enum. Each can fail at a different step of a loader, so one bad input would not
  // stand for the others.
  const auto& c = TheCerts();
  const std::string missing = c.dir.sub("/none.der");
  const std::string empty = c.dir.sub("/empty.der");
  FILE* f = fopen(empty.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  const auto kOther = static_cast<SSLContext::Encoding>(7);
  struct Case {
    const char* name;
    // Wrapping each call in a function taking the context lets loaders with different parameter
    // lists share one table. The lambdas capture the local paths by reference, so the table must
    // not outlive this test body.
    std::function<bool(const SSLContext&)> load;
    bool want;
  } cases[] = {
      {"PEM certificate", [&](const SSLContext& x) { return x.SetCertificate(c.cert, SSLContext::PEM); }, true},
      {"DER certificate", [&](const SSLContext& x) { return x.SetCertificate(c.cert_der, SSLContext::DER); }, true},
      {"PEM read as DER", [&](const SSLContext& x) { return x.SetCertificate(c.cert, SSLContext::DER); }, false},
      {"missing DER cert", [&](const SSLContext& x) { return x.SetCertificate(missing, SSLContext::DER); }, false},
      {"empty DER cert", [&](const SSLContext& x) { return x.SetCertificate(empty, SSLContext::DER); }, false},
      {"cert encoding 7", [&](const SSLContext& x) { return x.SetCertificate(c.cert, kOther); }, false},
      {"PEM key", [&](const SSLContext& x) { return x.SetPrivateKey(c.key, "", SSLContext::PEM); }, true},
      {"DER key", [&](const SSLContext& x) { return x.SetPrivateKey(c.key_der, "", SSLContext::DER); }, true},
      {"encrypted key", [&](const SSLContext& x) { return x.SetPrivateKey(c.key_enc, c.kPass, SSLContext::PEM); },
       true},
      {"wrong pass", [&](const SSLContext& x) { return x.SetPrivateKey(c.key_enc, "nope", SSLContext::PEM); }, false},
      {"missing PEM key", [&](const SSLContext& x) { return x.SetPrivateKey(missing, "", SSLContext::PEM); }, false},
      {"missing DER key", [&](const SSLContext& x) { return x.SetPrivateKey(missing, "", SSLContext::DER); }, false},
      {"empty DER key", [&](const SSLContext& x) { return x.SetPrivateKey(empty, "", SSLContext::DER); }, false},
      {"key encoding 7", [&](const SSLContext& x) { return x.SetPrivateKey(c.key, "", kOther); }, false},
      {"PEM CA", [&](const SSLContext& x) { return x.SetCAFile(c.ca, SSLContext::PEM); }, true},
      {"DER CA", [&](const SSLContext& x) { return x.SetCAFile(c.ca_der, SSLContext::DER); }, true},
      {"missing DER CA", [&](const SSLContext& x) { return x.SetCAFile(missing, SSLContext::DER); }, false},
      {"empty DER CA", [&](const SSLContext& x) { return x.SetCAFile(empty, SSLContext::DER); }, false},
      {"CA encoding 7", [&](const SSLContext& x) { return x.SetCAFile(c.ca, kOther); }, false},
      {"CA path", [&](const SSLContext& x) { return x.SetCAPath(c.dir.path()); }, true},
      {"ciphers", [&](const SSLContext& x) { return x.SetCiphers("HIGH:!aNULL"); }, true},
      {"no such cipher", [&](const SSLContext& x) { return x.SetCiphers("NO-SUCH-CIPHER"); }, false},
  };
  // One context for all (each is slow to make): a failure leaves it usable.
  SSLContext ctx;
  for (const Case& k : cases) {
    EXPECT_EQ(k.want, k.load(ctx)) << k.name;
    // Loading the good certificate after every row shows that a refused load did no lasting harm
    // to the shared context. It also means each key row starts with the certificate its key
    // belongs to, whatever the row before it did.
    EXPECT_TRUE(ctx.SetCertificate(c.cert, SSLContext::PEM)) << k.name;
  }
  // The key must match the certificate.
  SSLContext mismatch;
  // The certificate goes in first so that the key has something to be compared with. A key of
  // another certificate must be refused when it is loaded, not later in a handshake.
  ASSERT_TRUE(mismatch.SetCertificate(c.client_cert, SSLContext::PEM));
  EXPECT_FALSE(mismatch.SetPrivateKey(c.key, "", SSLContext::PEM));
}

// Counts the entries in the trust store of a context. Both the store and its object list are
// borrowed from the context, so nothing is freed here and the context must be alive during the
// call.
int StoreSize(const SSLContext& ctx) {
  return sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx.GetHandle())));
}

TEST(SSLContextTest, DerCaFileWithTwoCertificatesAddsTheFirst) {
  ASSERT_TRUE(TheCerts().ok);
  SSLContext ctx;
  // The count before the load doubles as the index of the new entry: with n objects before, the
  // size must become n + 1 and the added one is looked up at n. This avoids assuming that a new
  // context starts with an empty store.
  int before = StoreSize(ctx);
  ASSERT_TRUE(ctx.SetCAFile(TheCerts().two_der, SSLContext::DER));
  ASSERT_EQ(before + 1, StoreSize(ctx));
  X509_OBJECT* added = sk_X509_OBJECT_value(X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx.GetHandle())), before);
  // The accessor gives null for an entry that is not a certificate, such as a CRL, and otherwise a
  // pointer the store still owns. It must not be freed.
  X509* first = added ? X509_OBJECT_get0_X509(added) : nullptr;
  ASSERT_NE(nullptr, first);
  EXPECT_EQ("TestCA", X509Principal(X509_get_subject_name(first)).GetCommonName());
}

// Serves only as a recognisable address for the callback comparison below; no handshake in this
// file runs with it. Returning 1 would accept whatever certificate is presented.
int Verify(int, X509_STORE_CTX*) { return 1; }

TEST(SSLContextTest, VerifyModesAndDefaults) {
  struct Case {
    SSLContext::VerifyMode mode;
    // The expected modes are sums of OpenSSL's flag bits: 5 is SSL_VERIFY_PEER (1) plus
    // SSL_VERIFY_CLIENT_ONCE (4), and 7 adds SSL_VERIFY_FAIL_IF_NO_PEER_CERT (2).
    int flags;
    // False means that the callback is dropped although it was passed in, which is expected
    // wherever the resulting mode is SSL_VERIFY_NONE, including for the unknown mode 9.
    bool keeps_cb;
  } cases[] = {
      {SSLContext::VERIFY_NONE, SSL_VERIFY_NONE, false},
      {SSLContext::VERIFY_PEER, 5, true},
      {SSLContext::VERIFY_FAIL_IF_NO_PEER_CERT, 7, true},
      {static_cast<SSLContext::VerifyMode>(9), SSL_VERIFY_NONE, false},
  };
  for (const Case& k : cases) {
    SSLContext ctx;
    ctx.SetVerifyMode(k.mode, Verify);
    EXPECT_EQ(k.flags, SSL_CTX_get_verify_mode(ctx.GetHandle())) << k.mode;
    EXPECT_EQ(k.keeps_cb, SSL_CTX_get_verify_callback(ctx.GetHandle()) == Verify) << k.mode;
    // Any call of SetVerifyMode counts as an explicit choice, even VERIFY_NONE or a value outside
    // the enum. That is how a caller can switch verification off without a client socket turning
    // it on again.
    EXPECT_FALSE(ctx.VerifiesByDefault());
  }
  // Client methods verify from the start; the others leave it to a
  // client socket (and servers to OpenSSL's default).
  EXPECT_EQ(SSL_VERIFY_PEER, SSL_CTX_get_verify_mode(SSLContext(SSLContext::SSLv23_CLIENT).GetHandle()));
  // The temporary context lives until the end of the full statement, so its raw handle is still
  // valid while the mode is read.
  EXPECT_EQ(SSL_VERIFY_PEER, SSL_CTX_get_verify_mode(SSLContext(SSLContext::TLSv1_1_CLIENT).GetHandle()));
  EXPECT_EQ(SSL_VERIFY_NONE, SSL_CTX_get_verify_mode(SSLContext(SSLContext::SSLv23_SERVER).GetHandle()));
  SSLContext plain;
  EXPECT_EQ(SSL_VERIFY_NONE, SSL_CTX_get_verify_mode(plain.GetHandle()));
  // The OpenSSL mode alone does not tell whether a client will verify: this context reads
  // SSL_VERIFY_NONE and still asks for verification by default. Code that needs to know must look
  // at both.
  EXPECT_TRUE(plain.VerifiesByDefault());
  // Copies share one context.
  SSLContext copy = plain;
  // The change is made through the copy and read through the original, so the record of an
  // explicit choice has to sit in the state the copies share, not in each handle.
  copy.SetVerifyMode(SSLContext::VERIFY_PEER);
  EXPECT_EQ(copy.GetHandle(), plain.GetHandle());
  EXPECT_FALSE(plain.VerifiesByDefault());
}

// Runs a handshake between two contexts over memory BIOs; the version
// spoken, or "" when it failed.
std::string Handshake(SSL_CTX* client, SSL_CTX* server) {
  SSL* c = SSL_new(client);
  SSL* s = SSL_new(server);
  BIO *cb, *sb;
  // The two BIOs are joined back to back: what one side writes, the other reads. A size of 0 picks
  // OpenSSL's default buffer size.
  BIO_new_bio_pair(&cb, 0, &sb, 0);
  // With the same BIO for reading and writing, the SSL object takes over the single reference.
  // SSL_free therefore releases the BIO too, and freeing it separately would be a double free.
  SSL_set_bio(c, cb, cb);
  SSL_set_bio(s, sb, sb);
  // The contexts may come from methods that fit either role, so each end must be told its role
  // before SSL_do_handshake can run.
  SSL_set_connect_state(c);
  SSL_set_accept_state(s);
  bool failed = false;
  // Both ends share one thread, so they take turns: the client writes its hello and wants to read,
  // the server answers, and so on until both have finished. The bound of 20 rounds keeps two ends
  // that only wait for each other from looping forever.
  for (int i = 0; i < 20 && !failed && !(SSL_is_init_finished(c) && SSL_is_init_finished(s)); ++i) {
    for (SSL* x : {c, s}) {
      int r = SSL_do_handshake(x);
      int e = r > 0 ? SSL_ERROR_NONE : SSL_get_error(x, r);
      // Wanting to read or write just means that the other end has to move first. Any other error
      // is final and leads to the empty result.
      if (r <= 0 && e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) failed = true;
    }
  }
  std::string v = !failed && SSL_is_init_finished(c) && SSL_is_init_finished(s) ? SSL_get_version(c) : "";
  SSL_free(c);
  SSL_free(s);
  // OpenSSL's error queue belongs to the thread and outlives the freed objects. Entries left by a
  // failed handshake could make SSL_get_error misjudge the next one.
  ERR_clear_error();
  return v;
}

SSLContext Served(SSLContext::Method m, const std::string& ciphers = "") {
  SSLContext ctx(m);
  // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
  // function that returns one. A failed load is still reported, and the handshake that follows
  // then fails as well.
  EXPECT_TRUE(ctx.SetCertificate(TheCerts().cert, SSLContext::PEM));
  EXPECT_TRUE(ctx.SetPrivateKey(TheCerts().key, "", SSLContext::PEM));
  if (!ciphers.empty()) {
    EXPECT_TRUE(ctx.SetCiphers(ciphers));
  }
  return ctx;
}

SSLContext Unverified(SSLContext::Method m, const std::string& ciphers = "") {
  SSLContext ctx(m);
  // Client methods verify from the start, and these contexts are not given the test CA. Without
  // this line a handshake could fail over the certificate and yield the same "" that the version
  // checks look for.
  ctx.SetVerifyMode(SSLContext::VERIFY_NONE);
  if (!ciphers.empty()) {
    EXPECT_TRUE(ctx.SetCiphers(ciphers));
  }
  return ctx;
}

TEST(SSLContextTest, ProtocolVersionsOfTheMethods) {
  ASSERT_TRUE(TheCerts().ok);
  // The cipher string keeps the default list and lowers the security level to 0. Both ends need it
  // before they can agree on a version below TLS 1.2.
  const std::string kLevel0 = "DEFAULT:@SECLEVEL=0";
  // A raw peer that speaks TLS 1.0 only.
  using Ctx = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;
  Ctx tls10(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  SSL_CTX_set_min_proto_version(tls10.get(), TLS1_VERSION);
  // With the lowest and the highest version equal, the peer can neither negotiate up nor down.
  SSL_CTX_set_max_proto_version(tls10.get(), TLS1_VERSION);
  SSL_CTX_set_cipher_list(tls10.get(), kLevel0.c_str());
  SSL_CTX_use_certificate_chain_file(tls10.get(), TheCerts().cert.c_str());
  SSL_CTX_use_PrivateKey_file(tls10.get(), TheCerts().key.c_str(), SSL_FILETYPE_PEM);

  EXPECT_EQ("TLSv1.3", Handshake(Unverified(SSLContext::SSLv23).GetHandle(), Served(SSLContext::SSLv23).GetHandle()));
  // Both ends run at level 0 here, so the failure comes from the versions SSLv23 allows and not
  // from the security level.
  EXPECT_EQ("", Handshake(Unverified(SSLContext::SSLv23, kLevel0).GetHandle(), tls10.get()));
  // TLS 1.1 only: at OpenSSL's default security level no handshake at
  // all; with the level lowered, TLS 1.1 against any peer that allows it.
  EXPECT_EQ("", Handshake(Unverified(SSLContext::SSLv23).GetHandle(), Served(SSLContext::TLSv1_1_SERVER).GetHandle()));
  EXPECT_EQ("", Handshake(Unverified(SSLContext::TLSv1_1_CLIENT).GetHandle(), Served(SSLContext::SSLv23).GetHandle()));
  EXPECT_EQ("TLSv1.1", Handshake(Unverified(SSLContext::SSLv23, kLevel0).GetHandle(),
                                 Served(SSLContext::TLSv1_1_SERVER, kLevel0).GetHandle()));
  // An unknown method value is treated as TLS 1.1 only. The result shows it, because the same kind
  // of server agreed on TLS 1.3 with an SSLv23 client above.
  EXPECT_EQ("TLSv1.1", Handshake(Unverified(static_cast<SSLContext::Method>(42), kLevel0).GetHandle(),
                                 Served(SSLContext::SSLv23, kLevel0).GetHandle()));
}

// ---- certificates ----

X509_NAME* NameWithCn(const std::string& cn) {
  // The caller owns the returned name and must free it with X509_NAME_free. An empty cn leaves the
  // common name out altogether instead of adding an empty one.
  X509_NAME* n = X509_NAME_new();
  X509_NAME_add_entry_by_txt(n, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Org"), -1, -1, 0);
  if (!cn.empty()) {
    // Built directly: the text table would refuse a name over 64 characters.
    X509_NAME_ENTRY* e = X509_NAME_ENTRY_create_by_NID(nullptr, NID_commonName, V_ASN1_UTF8STRING,
                                                       reinterpret_cast<const unsigned char*>(cn.data()),
                                                       static_cast<int>(cn.size()));
    // Adding stores a duplicate of the entry, so the local one still has to be freed.
    X509_NAME_add_entry(n, e, -1, 0);
    X509_NAME_ENTRY_free(e);
  }
  return n;
}

TEST(X509Test, NamesAndCertificates) {
  struct Case {
    std::string cn;
    // The expected length of the common name: 0 when there is none, 9 for "localhost", and 1023
    // for the 1500 characters, which are cut.
    size_t want;
  } cases[] = {{"", 0}, {"localhost", 9}, {std::string(1500, 'x'), 1023}};
  for (const Case& k : cases) {
    X509_NAME* n = NameWithCn(k.cn);
    X509Principal p(n);
    EXPECT_EQ(k.want, p.GetCommonName().size());
    // Comparing with the prefix of that length shows that a long name keeps its beginning:
    // characters 0 to 1022 survive and the rest is dropped.
    EXPECT_EQ(k.cn.substr(0, k.want), p.GetCommonName());
    // A match of rfind at position 0 is a prefix test. The organisation was added first, so it
    // leads the line even when the common name is very long, and the failure text is cut to 20
    // characters for the same reason.
    EXPECT_EQ(0u, p.GetOneLine().rfind("/O=Org", 0)) << p.GetOneLine().substr(0, 20);
    X509_NAME_free(n);
  }
  X509Certificate empty;
  // A certificate object that holds nothing answers with false, an empty name and a null handle,
  // so callers may ask it without a check first.
  EXPECT_FALSE(empty.IsCA());
  EXPECT_EQ("", empty.GetSubject().GetCommonName());
  EXPECT_EQ(nullptr, empty.GetHandle());

  ASSERT_TRUE(TheCerts().ok);
  for (auto [path, ca, subject] : {std::make_tuple(TheCerts().ca, true, "TestCA"),
                                   std::make_tuple(TheCerts().cert, false, "localhost")}) {
    FILE* f = fopen(path.c_str(), "r");
    ASSERT_NE(nullptr, f);
    X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    fclose(f);
    ASSERT_NE(nullptr, x);
    X509Certificate cert(x);
    X509_free(x);  // the certificate keeps its own copy
    X509Certificate copy = cert;
    EXPECT_EQ(ca, copy.IsCA());
    EXPECT_EQ(subject, copy.GetSubject().GetCommonName());
    // The issuer is TestCA in both rows, since the CA certificate is issued by itself and the
    // server certificate by that CA.
    EXPECT_EQ("TestCA", copy.GetIssuer().GetCommonName());
    EXPECT_EQ(cert.GetHandle(), copy.GetHandle());
  }
}

// ---- clients, servers, sockets ----

class SSLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TheCerts().ok);
    server_handler_ = std::make_shared<tlstest::Echo>(loop_.GetImpl());
    handler_ = std::make_shared<Recorder>(loop_.GetImpl());
  }
  // Every socket closes while the loop still runs: a close that came
  // later could run beside the process's exit (and OpenSSL's cleanup).
  void TearDown() override {
    client_.reset();
    server_.reset();
    server_handler_->KeepLast(dorvex::Socket());
    handler_->KeepLast(dorvex::Socket());
    nettest::Sync(loop_);
    nettest::Sync(loop_);
  }
  // Puts a new server in the fixture and returns its port; callers continue only with a port above
  // 0. The server stays in the fixture so that TearDown can end it before the loop goes.
  int Start(const SSLContext& ctx) {
    server_ = std::make_unique<SSLServer>(server_handler_, ctx, loop_);
    return tlstest::StartServer(*server_);
  }
  // Members are destroyed in reverse order, so the loop, declared first, outlives the handlers,
  // the server and the client that were made with it.
  EventLoop loop_;
  std::shared_ptr<tlstest::Echo> server_handler_;
  std::shared_ptr<Recorder> handler_;
  std::unique_ptr<SSLServer> server_;
  std::unique_ptr<SSLClient> client_;
};

TEST_F(SSLTest, RoundTripWithVerificationOnBothEnds) {
  // The server judges its client from OnConnect: no certificate came.
  struct Seen {
    nettest::Monitor mon;
    Error verify;
    // Starts as true, the opposite of the expected answer, so the check below can pass only if the
    // callback has really stored its result.
    bool present = true;
    std::string thrown;
    bool done = false;
  } seen;
  server_handler_->on_connect = [&](const dorvex::Socket& s) {
    SSLSocket tls(s.GetImpl());
    Error v = tls.GetVerifyResult();
    bool present = tls.PresentPeerCertificate();
    std::string thrown;
    try {
      tls.GetPeerCertificate();
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    // The answers are collected in locals first and then published in one change together with the
    // flag. The waiting test thread therefore never sees done set while another field is still
    // missing.
    seen.mon.Change([&] {
      seen.verify = v;
      seen.present = present;
      seen.thrown = thrown;
      seen.done = true;
    });
  };
  int port = Start(tlstest::ServerContext());
  ASSERT_GT(port, 0);
  SSLContext client_ctx(SSLContext::SSLv23_CLIENT);
  ASSERT_TRUE(client_ctx.SetCAFile(TheCerts().ca, SSLContext::PEM));
  client_ctx.SetVerifyMode(SSLContext::VERIFY_PEER);
  client_ = std::make_unique<SSLClient>(handler_, client_ctx, loop_);
  SSLSocket s = client_->CreateSocket("localhost", port);
  // Two different refusals: an empty handle has no socket at all, while a socket that exists but
  // has no connection yet reports that it is not connected.
  EXPECT_EQ(dorvex::kBadFileDescriptor, SSLSocket().GetVerifyResult().Code());
  EXPECT_EQ(dorvex::kNotConnected, s.GetVerifyResult().Code());
  ASSERT_EQ(0, s.Connect(0).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 1));
  Request r("echo", any(std::string("over tls")));
  ASSERT_EQ(0, r.Send(s).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kMessage, 1));
  // Each response is rendered as its message id and its value in JSON form, so an id of 7 would
  // give 7 "over tls" with the quotes.
  EXPECT_EQ(std::vector<std::string>{std::to_string(r.msgid) + " \"over tls\""}, tlstest::Responses(*handler_));

  EXPECT_EQ(0, s.GetVerifyResult().Code());
  EXPECT_TRUE(s.PresentPeerCertificate());
  EXPECT_EQ("localhost", s.GetPeerCertificate().GetSubject().GetCommonName());
  std::vector<X509Certificate> chain = s.GetPeerCertificateChain();
  // Stops the test on an empty chain, since the next line reads its first element, which must be
  // the server's own certificate.
  ASSERT_FALSE(chain.empty());
  EXPECT_EQ("localhost", chain[0].GetSubject().GetCommonName());

  ASSERT_TRUE(seen.mon.WaitFor([&] { return seen.done; }));
  // OpenSSL's own verify result is X509_V_OK when the peer sent no certificate. The socket has to
  // report an error instead, or a server could take an anonymous client for a verified one.
  EXPECT_EQ(Error(dorvex::kX509Error, 2), seen.verify);
  EXPECT_FALSE(seen.present);
  EXPECT_EQ("peer certificate does not exist", seen.thrown);

  ASSERT_EQ(0, s.Disconnect().Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 1));
  // The verification outcome and the peer certificate are available only while the connection
  // lasts. Code that needs them later must fetch them before disconnecting.
  EXPECT_EQ(dorvex::kNotConnected, s.GetVerifyResult().Code());
  EXPECT_FALSE(s.PresentPeerCertificate());
  EXPECT_THROW(s.GetPeerCertificate(), std::runtime_error);
  // An empty handle returns an empty certificate here, whereas a real socket without a peer
  // certificate throws.
  EXPECT_EQ(nullptr, SSLSocket().GetPeerCertificate().GetHandle());
  EXPECT_TRUE(SSLSocket().GetPeerCertificateChain().empty());
}

TEST_F(SSLTest, UntrustedPeerWithoutVerificationConnectsAndReportsWhy) {
  int port = Start(tlstest::ServerContext());
  ASSERT_GT(port, 0);
  SSLContext ctx;  // no CA of the test's
  ctx.SetVerifyMode(SSLContext::VERIFY_NONE);
  client_ = std::make_unique<SSLClient>(handler_, ctx, loop_);
  SSLSocket s = client_->CreateSocket("127.0.0.1", port);
  ASSERT_EQ(0, s.Connect(0).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 1));
  // Turning verification off only keeps a bad result from ending the handshake. The chain is still
  // checked and its outcome kept, so the application can judge the peer after connecting.
  Error v = s.GetVerifyResult();
  EXPECT_EQ(dorvex::kX509Error, v.Code());
  EXPECT_EQ(static_cast<uint64_t>(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY), v.DetailCode());
  EXPECT_EQ(X509_verify_cert_error_string(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY), v.Message());
}

// A client whose context never had a verify mode set verifies the peer
// and its name; a replaced context reaches only later sockets.
TEST_F(SSLTest, DefaultClientVerifiesPeerAndNameAndContextReplacementIsForLaterSockets) {
  int port = Start(tlstest::ServerContext());
  ASSERT_GT(port, 0);
  client_ = std::make_unique<SSLClient>(handler_, loop_);  // default context: the system's CAs only
  SSLSocket untrusted = client_->CreateSocket("localhost", port);
  // The first socket was created before this call and keeps the context it was made with, although
  // it connects only afterwards. Otherwise it would trust the test CA and connect.
  client_->SetSSLContext(tlstest::TrustingContext());
  SSLSocket trusted = client_->CreateSocket("localhost", port);
  // Created after the replacement, so its context does trust the CA. That leaves the host name as
  // the only reason for this connection to fail.
  SSLSocket wrong_name = client_->CreateSocket("127.0.0.1", port);  // the certificate names localhost only

  ASSERT_EQ(0, untrusted.Connect(0).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 1));
  ASSERT_EQ(0, wrong_name.Connect(0).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kDisconnect, 2));
  for (const Event& e : handler_->Of(Event::kDisconnect)) EXPECT_EQ(dorvex::kSslError, e.error);
  ASSERT_EQ(0, trusted.Connect(0).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 1));
  // The first connect event belongs to the trusted socket, so neither failed handshake was
  // reported as a connection; each produced a disconnect with the SSL error instead.
  EXPECT_EQ(trusted.GetId(), handler_->Of(Event::kConnect)[0].socket_id);
  EXPECT_EQ(0, trusted.GetVerifyResult().Code());
}

TEST_F(SSLTest, PlainTextAtTheServerIsOneFailedAcceptAndNoSocket) {
  nettest::LogCapture logs;
  int port = Start(tlstest::ServerContext());
  ASSERT_GT(port, 0);
  logs.Enable();
  // A limit of one makes the test sensitive to miscounting: if the failed handshake still held a
  // place, the TLS client below would be turned away.
  ASSERT_EQ(0, server_->SetMaxClients(1).Code());
  int fd = nettest::RawConnect(port);
  ASSERT_GE(fd, 0);
  // An HTTP request line is not a valid TLS record, so the server's handshake fails on the first
  // bytes it reads.
  ASSERT_TRUE(nettest::WriteAll(fd, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(nettest::WaitClosed(fd));
  close(fd);
  ASSERT_TRUE(logs.WaitFor("fail to accept at 127.0.0.1:" + std::to_string(port) + ",SSL, reason = "));
  // The failed connection took no place: the one client allowed gets in.
  client_ = std::make_unique<SSLClient>(handler_, tlstest::TrustingContext(), loop_);
  SSLSocket s = client_->CreateSocket("localhost", port);
  ASSERT_EQ(0, s.Connect(0).Code());
  ASSERT_TRUE(server_handler_->WaitCount(Event::kConnect, 1));
  EXPECT_EQ(1, server_handler_->Count(Event::kConnect));
  EXPECT_EQ(0, server_handler_->Count(Event::kDisconnect));
  EXPECT_EQ(1, logs.CountOf("fail to accept at"));
}

// The transport stream of a socket.
struct StreamOf : dorvex::SocketImpl {
  // The stream is a protected member, which may be named through the derived struct. The resulting
  // pointer has the type of a member of SocketImpl, so it applies to any socket without a cast,
  // and no StreamOf object is ever made.
  static tv_stream_t* Get(dorvex::SocketImpl* impl) {
    constexpr auto member = &StreamOf::stream_;
    return impl->*member;
  }
};

// Used both as the detail planted in the stream and as the code turned into the expected text, so
// the two match whatever wording the installed OpenSSL has.
constexpr unsigned long kShutdown = ERR_PACK(ERR_LIB_SSL, 0, SSL_R_PROTOCOL_IS_SHUTDOWN);

// A write the TLS stream fails is logged with the stream's own text: the
// OpenSSL reason it keeps (the failure is made on the loop thread, since a
// refused SSL_write cannot be brought about from outside).
TEST_F(SSLTest, FailedWriteIsLoggedWithTheStreamsReason) {
  int port = Start(tlstest::ServerContext());
  ASSERT_GT(port, 0);
  client_ = std::make_unique<SSLClient>(handler_, tlstest::TrustingContext(), loop_);
  SSLSocket s = client_->CreateSocket("localhost", port);
  ASSERT_EQ(0, s.Connect(0).Code());
  ASSERT_TRUE(handler_->WaitCount(Event::kConnect, 1));
  // The connect event is recorded from within the callback, while the socket can still be in its
  // connecting state. Syncing lets the loop finish that step before the failure is staged.
  nettest::Sync(loop_);
  nettest::LogCapture logs;
  std::shared_ptr<dorvex::SocketImpl> impl = s.GetImpl();
  nettest::OnLoop(loop_, [&] {
    // The detail must be in place before OnWrite runs, because the log line takes its reason from
    // the stream at that moment.
    StreamOf::Get(impl.get())->err_detail = kShutdown;
    dorvex::Notify n;
    n.method = "lost";
    impl->OnWrite(impl, &n, TV_ESSL);
  });
  char reason[256];
  ERR_error_string_n(kShutdown, reason, sizeof reason);
  EXPECT_TRUE(logs.Has("fail to send message(id = " + std::to_string(s.GetId()) + "): " + reason)) << logs.All();
  // Logging is not the whole report: the handler must also receive an error event for the lost
  // message.
  EXPECT_TRUE(handler_->WaitCount(Event::kError, 1));
}

TEST_F(SSLTest, TypeCastsAndMissingHandler) {
  nettest::LogCapture logs;
  auto tcp_handler = std::make_shared<Recorder>();
  dorvex::TCPClient tcp(tcp_handler, loop_);
  dorvex::TCPSocket t = tcp.CreateSocket("127.0.0.1", 1);
  // The cast is decided by the type the socket was created with. No connection is made, so port 1
  // never matters here.
  EXPECT_THROW(SSLSocket{t.GetImpl()}, std::bad_cast);
  EXPECT_TRUE(logs.Has("invalid type_cast: type = 1, id = " + std::to_string(t.GetId())));
  SSLClient none(nullptr, loop_);
  EXPECT_THROW(none.CreateSocket("127.0.0.1", 1), std::invalid_argument);
  // A client without a handler can be constructed and fails only when asked for a socket; both
  // forms of CreateSocket have to refuse, with and without a context of their own.
  EXPECT_THROW(none.CreateSocket("127.0.0.1", 1, SSLContext()), std::invalid_argument);
  EXPECT_TRUE(logs.Has("handler is not set"));
}

}  // namespace
