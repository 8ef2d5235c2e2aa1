// Helpers of the message library's TLS and WebSocket tests: certificates
// made at test time with the openssl tool, servers started on this test
// process's own port window, an echoing handler.
#pragma once
#include <cstdlib>
#include <string>

#include "duv/port_window.h"
#include "net_testutil.h"
#include "testutil.h"

namespace tlstest {

// A CA and what it signed: a server certificate for the name "localhost"
// only (PEM and DER, key plain, encrypted and DER), a client certificate,
// and a DER file holding two certificates.
struct Certs {
  testutil::TempDir dir;
  bool ok = false;
  std::string ca, ca_der, cert, cert_der, key, key_der, key_enc, client_cert, client_key, two_der;
  static constexpr const char* kPass = "s3cret";

  Certs() {
    const std::string d = dir.path();
    ca = d + "/ca.pem";
    ca_der = d + "/ca.der";
    cert = d + "/srv.pem";
    cert_der = d + "/srv.der";
    key = d + "/srv.key";
    key_der = d + "/srv.key.der";
    key_enc = d + "/srv.enc.key";
    client_cert = d + "/cli.pem";
    client_key = d + "/cli.key";
    two_der = d + "/two.der";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string sign = " -CA " + ca + " -CAkey " + d + "/ca.key -CAcreateserial -days 2";
    const std::string cmds[] = {
        "printf 'subjectAltName=DNS:localhost\\n' > " + d + "/ext.cnf",
        "openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + ca +
            " -days 2 -subj /CN=TestCA -addext basicConstraints=critical,CA:TRUE",
        "openssl req" + ec + " -keyout " + key + " -out " + d + "/srv.csr -subj /CN=localhost",
        "openssl x509 -req -in " + d + "/srv.csr" + sign + " -out " + cert + " -extfile " + d + "/ext.cnf",
        "openssl req" + ec + " -keyout " + client_key + " -out " + d + "/cli.csr -subj /CN=client",
        "openssl x509 -req -in " + d + "/cli.csr" + sign + " -out " + client_cert,
        "openssl x509 -in " + ca + " -outform DER -out " + ca_der,
        "openssl x509 -in " + cert + " -outform DER -out " + cert_der,
        "openssl pkey -in " + key + " -outform DER -out " + key_der,
        "openssl pkey -in " + key + " -aes256 -passout pass:" + kPass + " -out " + key_enc,
        "cat " + ca_der + " " + cert_der + " > " + two_der,
    };
    for (const std::string& c : cmds)
      if (system(("(" + c + ") >/dev/null 2>&1").c_str()) != 0) return;
    ok = true;
  }
};

inline Certs& TheCerts() {
  static Certs* c = new Certs;  // lives as long as the process
  return *c;
}

// A server context with the server certificate and key.
inline dorvex::SSLContext ServerContext() {
  dorvex::SSLContext ctx;
  ctx.SetCertificate(TheCerts().cert, dorvex::SSLContext::PEM);
  ctx.SetPrivateKey(TheCerts().key, "", dorvex::SSLContext::PEM);
  return ctx;
}

// A client context that trusts the test CA.
inline dorvex::SSLContext TrustingContext() {
  dorvex::SSLContext ctx;
  ctx.SetCAFile(TheCerts().ca, dorvex::SSLContext::PEM);
  return ctx;
}

// Starts a server on a port of this process's window (panel ports 8000
// .. 8199 moved by its offset); the port, or -1.
inline int StartServer(const dorvex::Server& server, const std::string& host = "127.0.0.1") {
  static int next = 0;
  static const int offset = testutil::ClaimPortUnits(1, {8000});  // held until the process ends
  if (offset < 0) return -1;
  const int base = 8000 + offset;
  for (int i = 0; i < 200; ++i) {
    int port = base + (next++ % 200);
    dorvex::Error e = server.Start(host, port);
    if (e.Code() == dorvex::kSuccess) return port;
    if (e.Code() != dorvex::kAddressInUse) return -1;
  }
  return -1;
}

// Answers every request with its params.
class Echo : public nettest::Recorder {
 public:
  using Recorder::Recorder;
  void OnMessage(const dorvex::Socket& s, const dorvex::Message& m) override {
    Recorder::OnMessage(s, m);
    if (m.type != dorvex::Message::kRequest) return;
    const auto& r = static_cast<const dorvex::Request&>(m);
    dorvex::Response(r.msgid, r.params, dorvex::type::any()).Send(s);
  }
};

// The responses a recorder received, as "msgid value".
inline std::vector<std::string> Responses(nettest::Recorder& r) {
  std::vector<std::string> out;
  for (const nettest::Event& e : r.Of(nettest::Event::kMessage))
    if (e.msg_type == dorvex::Message::kResponse) out.push_back(std::to_string(e.msgid) + " " + e.value);
  return out;
}

}  // namespace tlstest
