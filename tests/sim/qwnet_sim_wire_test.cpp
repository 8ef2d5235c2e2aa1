// The QW-NET stand-in on the wire: a bare message-library client (not the
// panel's client) talks to it and sees the scripted answers, pushes,
// server requests and faults; the stand-in's records and envelope faults
// are read back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

#include "dorvex/handler.h"
#include "dorvex/tcp.h"
#include "duv/port_window.h"
#include "qwnet_sim.h"

using qwsim::Answer;
using qwsim::Record;
using qwsim::Value;

namespace {

const char kSid[] = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
// Upper bound, not a delay: Wait returns as soon as its predicate holds. It is longer than the 10
// s default request timeout, so a missing answer reaches OnError before Outcome stops waiting.
constexpr auto kWait = std::chrono::seconds(30);

std::string Text(const Value& v) { return v.ToAny().stringify(0); }

Value Envelope(Value msg_params, int64_t seq, const char* sid = kSid) {
  return Value::Arr(
      {Value::Map({{"MsgParams", std::move(msg_params)}, {"ProtocolVer", "1.2"}, {"SeqNum", Value(seq)}, {"SessionId", sid}})});
}

Value GoodRegistration() {
  return Value::Arr({Value::Map({{"DevDescription", "desk"},
                                 {"DevId", "id-1"},
                                 {"DevManufacture", "maker"},
                                 {"DevModel", "KM-1"},
                                 {"DevName", "panel"},
                                 {"DevNicList", Value::Arr({})},
                                 {"DevUser", "user"},
                                 {"DevVersion", "2.60"}})});
}

// A bare client that records what it gets.
class Peer : public dorvex::Handler {
 public:
  // Filled in one of two ways: OnMessage sets both texts and leaves failed at 0, while OnError
  // leaves the texts empty and puts the library's code in failed. A nil result or error still has
  // a text, so an empty string means that no answer was stored.
  struct Got {
    std::string result, error;  // texts of the answer
    int failed = 0;             // library error when no answer came
    std::chrono::steady_clock::time_point at;
  };

  void OnConnect(const dorvex::Socket&) override { Change([&] { ++connects; }); }
  // Also runs for a connection attempt that never came up, so refused connects raise the same
  // counter as dropped ones. last_error is overwritten each time; read it after waiting for the
  // disconnect it belongs to.
  void OnDisconnect(const dorvex::Socket&, const dorvex::Error& e) override {
    Change([&] {
      ++disconnects;
      last_error = e.Code();
    });
  }
  // Sorts the message by its dynamic type. Texts, packed bytes and the arrival time are made
  // before the lock is taken; the lock covers the change of the shared lists.
  void OnMessage(const dorvex::Socket& s, const dorvex::Message& m) override {
    if (const auto* p = dynamic_cast<const dorvex::Response*>(&m)) {
      Got g{p->result.stringify(0), p->error.stringify(0), 0, std::chrono::steady_clock::now()};
      Change([&] { answers.push_back({s.GetId(), p->msgid, g}); });
    } else if (const auto* n = dynamic_cast<const dorvex::Notify*>(&m)) {
      // The parameters are packed again so that a test can compare MessagePack bytes, including
      // the order of map keys. The three note lists grow within one Change, so index i means the
      // same note in each of them.
      msgpack::sbuffer packed;
      msgpack::pack(packed, n->params.object());
      Change([&] {
        notes.emplace_back(n->method, n->params.stringify(0));
        note_socks.push_back(s.GetId());
        note_bytes.emplace_back(packed.data(), packed.size());
      });
    } else if (const auto* q = dynamic_cast<const dorvex::Request*>(&m)) {
      // This is the one method the peer answers. Other requests are recorded and left open, which
      // is how a test makes the server's own request run into its timeout.
      if (q->method == "SysGetDevStatus")
        dorvex::Response(q->msgid, Value::Arr({"id-1", Value::Arr({})}).ToAny(), dorvex::type::any()).Send(s);
      Change([&] { asked.push_back(q->method); });
    }
  }
  void OnError(const dorvex::Socket& s, const dorvex::Message& m, const dorvex::Error& e) override {
    // A failed request is stored in the same list as the answers, so Outcome finds it by the same
    // message id. Failures of other message types are ignored.
    if (const auto* q = dynamic_cast<const dorvex::Request*>(&m))
      Change([&] { answers.push_back({s.GetId(), q->msgid, Got{"", "", e.Code(), std::chrono::steady_clock::now()}}); });
  }

  // Runs fn under the lock and then wakes the waiters, so a predicate never sees a half-made
  // change. The mutex is not recursive: fn must not call Change, Wait, Connects or Outcome.
  template <typename Fn>
  void Change(Fn&& fn) {
    std::lock_guard<std::mutex> lk(m_);
    fn();
    cv_.notify_all();
  }
  // The predicate runs with the lock held, so it may read the public fields directly but must not
  // call Connects or Outcome, which lock again. Returns false when the predicate is still false
  // after kWait.
  bool Wait(const std::function<bool()>& pred) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, kWait, pred);
  }
  int Connects() {
    std::lock_guard<std::mutex> lk(m_);
    return connects;
  }
  // The outcome of request msgid on socket id `sock` (-1: any); waits
  // for it.
  Got Outcome(uint32_t msgid, int sock = -1) {
    Got g;
    // The match is copied into g while the lock is held, because the list can grow on another
    // thread afterwards. Entries are not removed, so the same message id can be looked up again
    // later.
    Wait([&] {
      for (const Answered& a : answers)
        if (a.msgid == msgid && (sock < 0 || a.sock == sock)) {
          g = a.got;
          return true;
        }
      return false;
    });
    // When nothing matched within kWait this is a default Got: empty texts and failed 0.
    return g;
  }

  // last_error starts at -1, which keeps "no disconnect so far" apart from a disconnect with code
  // 0.
  int connects = 0, disconnects = 0, last_error = -1;
  struct Answered {
    int sock;
    uint32_t msgid;
    Got got;
  };
  std::vector<Answered> answers;
  std::vector<std::pair<std::string, std::string>> notes;
  std::vector<int> note_socks;          // the socket each note came on
  std::vector<std::string> note_bytes;  // its params as MessagePack bytes
  std::vector<std::string> asked;

 private:
  std::mutex m_;
  std::condition_variable cv_;
};

class QwnetSimWire : public ::testing::Test {
 protected:
  // Runs before any test body asks for a port. A fatal failure here makes gtest skip the body, so
  // no server is started without a claimed window.
  void SetUp() override { ASSERT_GT(testutil::ClaimPortWindow(), 0); }

  // A new connection to port; waits until it is up.
  dorvex::Socket Connect(int port) {
    // The count is taken before connecting and the wait asks for more than that; a fixed target
    // would already be met by an earlier connection of the same test.
    const int before = peer->Connects();
    dorvex::Socket s = client.CreateSocket("127.0.0.1", port);
    // Code 0 means that the attempt has started, not that the connection is up. Success shows in
    // OnConnect and refusal in OnDisconnect, hence the wait that follows.
    EXPECT_EQ(0, s.Connect(10000).Code());
    EXPECT_TRUE(peer->Wait([&] { return peer->connects > before; }));
    return s;
  }
  // Returns the message id under which Outcome finds the result. After timeout_ms without an
  // answer the library reports kTimedOut through OnError, so tests that expect silence pass a
  // short time.
  uint32_t Send(const dorvex::Socket& s, const std::string& method, const Value& params, int timeout_ms = 10000) {
    dorvex::Request q(method, params.ToAny());
    EXPECT_EQ(0, q.Send(s, timeout_ms).Code()) << method;
    return q.msgid;
  }

  // The order of declaration matters: client is built from peer and loop, and being declared last
  // it is destroyed first, while both still exist.
  std::shared_ptr<Peer> peer = std::make_shared<Peer>();
  dorvex::EventLoop loop;
  dorvex::TCPClient client{peer, loop};
};

TEST_F(QwnetSimWire, RegistrationModesAnswerAsScriptedAndTheRecordIsKept) {
  qwsim::Server srv({0, "127.0.0.1", qwsim::TestPort(0)});
  ASSERT_EQ(0, srv.Start());
  dorvex::Socket s = Connect(srv.Port());
  struct Case {
    qwsim::RegMode mode;
    std::string result, error;  // texts; failed 62 when error is "-"
  } cases[] = {
      {qwsim::RegMode::kAccept, Text(Value()), Text(Value())},
      {qwsim::RegMode::kRefuse, Text(Value()), Text(Value::Arr({"refused", 1001}))},
      {qwsim::RegMode::kBusy, Text(Value()), Text(Value("busy"))},
      {qwsim::RegMode::kSilent, "", "-"},
  };
  // One counter runs through the whole test. Starting again at 1 for a case would log a sequence
  // anomaly and break the last check.
  int64_t seq = 1;
  for (const Case& c : cases) {
    srv.SetRegistration(c.mode);
    // The short timeout serves the silent case, which then ends after 1.5 s instead of 10.
    const uint32_t id = Send(s, "SysRegDevInfo", Envelope(GoodRegistration(), seq++), 1500);
    const Peer::Got g = peer->Outcome(id);
    if (c.error == "-") {
      EXPECT_EQ(dorvex::kTimedOut, g.failed);
      continue;
    }
    EXPECT_EQ(0, g.failed);
    EXPECT_EQ(c.result, g.result);
    EXPECT_EQ(c.error, g.error);
  }
  // Late: the answer comes no earlier than asked.
  srv.SetRegistration(qwsim::RegMode::kAccept, 400);
  // Taken before the request is sent, so the measured span contains the whole 400 ms delay plus
  // travel time. That permits a lower bound but no upper one.
  const auto sent = std::chrono::steady_clock::now();
  const Peer::Got late = peer->Outcome(Send(s, "SysRegDevInfo", Envelope(GoodRegistration(), seq++)));
  EXPECT_EQ(0, late.failed);
  EXPECT_GE(late.at - sent, std::chrono::milliseconds(400));

  const auto regs = srv.Of("SysRegDevInfo");
  // Four cases and the late one make five: the registration that got no answer is recorded as
  // well.
  ASSERT_EQ(5u, regs.size());
  ASSERT_TRUE(regs[0].reg);
  EXPECT_EQ("panel", regs[0].reg->name);
  EXPECT_FALSE(regs[0].reg->has_manifest);
  EXPECT_EQ(1, regs[0].seq);
  EXPECT_EQ(1, regs[0].conn);
  EXPECT_TRUE(regs[0].envelope_ok);
  // The streamed text is evaluated when the check fails, so at(0) does not run on an empty list.
  EXPECT_TRUE(srv.Anomalies().empty()) << srv.Anomalies().at(0);
}

TEST_F(QwnetSimWire, ScriptedDefaultAndOneShotAnswers) {
  qwsim::Server srv({0, "127.0.0.1", qwsim::TestPort(0)});
  ASSERT_EQ(0, srv.Start());
  dorvex::Socket s = Connect(srv.Port());
  int64_t seq = 1;
  // Sends and waits in one step, taking the next SeqNum with each call, so the questions reach the
  // server strictly one after another.
  auto ask = [&](const std::string& method, const Value& mp, int timeout_ms = 10000) {
    return peer->Outcome(Send(s, method, Envelope(mp, seq++), timeout_ms));
  };
  const Value xpt = Value::Arr({Value::Arr({10, 1, 3})});
  EXPECT_EQ(Text(xpt), ask("SysSetXpt", xpt).result);  // Set methods echo
  EXPECT_EQ(Text(Value::Arr({Value::Arr({Value::Arr({7, 1}), 1, 5})})), ask("SysGetXpt", Value::Arr({})).result);
  EXPECT_EQ(Text(Value::Arr({Value::Arr({3, 1, "CAM 1"})})), ask("SysGetSrcName", Value::Arr({})).result);
  EXPECT_EQ(Text(Value::Arr({"unknown method", 1})), ask("Foo", Value()).error);

  // A malformed record as scripted, then a one-shot answer before it.
  srv.Script("SysGetXpt", Answer::Ok(Value::Map({{"x", 1}})));
  // The one-shot answer is used up by the next request, after which the standing script applies
  // again, and ClearScripts brings back the default. This failure carries a result beside its
  // error, and both must arrive.
  srv.ScriptNext("SysGetXpt", Answer::Fail(Value::Arr({"bad", 7}), Value::Arr({})));
  Peer::Got once = ask("SysGetXpt", Value());
  EXPECT_EQ(Text(Value::Arr({"bad", 7})), once.error);
  EXPECT_EQ(Text(Value::Arr({})), once.result);
  EXPECT_EQ(Text(Value::Map({{"x", 1}})), ask("SysGetXpt", Value()).result);
  srv.ClearScripts();
  EXPECT_EQ(Text(Value::Arr({Value::Arr({Value::Arr({7, 1}), 1, 5})})), ask("SysGetXpt", Value()).result);

  // Heartbeats: the first two go unanswered, later ones are answered.
  srv.SetHeartbeat(qwsim::BeatMode::kIgnore, 2);
  EXPECT_EQ(dorvex::kTimedOut, ask("SysHeartBeat", 0, 500).failed);
  EXPECT_EQ(dorvex::kTimedOut, ask("SysHeartBeat", 0, 500).failed);
  EXPECT_EQ(0, ask("SysHeartBeat", 0, 5000).failed);
  srv.SetHeartbeat(qwsim::BeatMode::kError);
  EXPECT_EQ(Text(Value::Arr({"heartbeat refused", 1002})), ask("SysHeartBeat", 0).error);

  // An answer later than the client waits: the client has given up.
  srv.Script("SysGetLvName", Answer::Ok(Value::Arr({})).Late(1500));
  // The client waits 300 ms and the answer is held for 1500 ms, so the outcome is the timeout.
  EXPECT_EQ(dorvex::kTimedOut, ask("SysGetLvName", Value::Arr({1}), 300).failed);
  EXPECT_TRUE(srv.Anomalies().empty()) << srv.Anomalies().at(0);
}

TEST_F(QwnetSimWire, EnvelopeAndSequenceFaultsAreRecordedAndStillAnswered) {
  qwsim::Server srv({1, "127.0.0.1", qwsim::TestPort(1)});
  ASSERT_EQ(0, srv.Start());
  dorvex::Socket s = Connect(srv.Port());
  // The first number of a session may be any value: 5 is accepted here, and the repeated 5 that
  // follows is the fault.
  const uint32_t a = Send(s, "SysGetXpt", Envelope(Value::Arr({Value::Arr({7, 1})}), 5));
  Send(s, "SysGetXpt", Envelope(Value(), 5));                          // repeated
  Send(s, "SysGetXpt", Envelope(Value(), 1, "1e2d3c4b-5a69-7887-96a5-b4c3d2e1f00f"));  // another client
  Send(s, "SysHeartBeat", Envelope(1, 6));                               // heartbeat carries 0
  // ProtocolVer and SessionId are left out. This one message yields three anomalies: the wrong key
  // set and one for each missing key.
  const uint32_t e = Send(s, "SysGetXpt", Value::Arr({Value::Map({{"MsgParams", Value()}, {"SeqNum", 7}})}));
  dorvex::Notify n;
  n.method = "SysDevStatusChanged";
  n.params.msgpack_unpack(Envelope(Value::Arr({"id-1", Value::Arr({})}), 8).ToAny().object());
  ASSERT_EQ(0, n.Send(s).Code());
  // The anomalies are read after the last request is answered and the notification is recorded;
  // reading earlier could find the list still growing.
  EXPECT_EQ(0, peer->Outcome(e).failed);  // answered all the same
  ASSERT_TRUE(srv.WaitMethod("SysDevStatusChanged"));

  const auto bad = srv.Anomalies();
  // One for the repeated number, one for the heartbeat and three for the short envelope. The other
  // session's SeqNum 1 adds none, though it follows a 5.
  ASSERT_EQ(5u, bad.size()) << ::testing::PrintToString(bad);
  EXPECT_NE(std::string::npos, bad[0].find("'SysGetXpt': SeqNum 5 not after 5")) << bad[0];
  EXPECT_NE(std::string::npos, bad[1].find("'SysHeartBeat': heartbeat MsgParams 1")) << bad[1];
  EXPECT_NE(std::string::npos, bad[2].find("envelope keys MsgParams,SeqNum")) << bad[2];
  EXPECT_NE(std::string::npos, bad[3].find("ProtocolVer missing")) << bad[3];
  EXPECT_NE(std::string::npos, bad[4].find("SessionId missing")) << bad[4];

  const auto got = srv.Of("SysGetXpt");
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ(1, got[0].server);
  EXPECT_EQ(a, got[0].msgid);
  EXPECT_EQ("[[7,1]]", got[0].msg_params_json);
  EXPECT_TRUE(got[0].envelope_ok);
  EXPECT_FALSE(got[1].envelope_ok);
  EXPECT_TRUE(got[2].envelope_ok);
  EXPECT_FALSE(got[3].envelope_ok);
  const auto note = srv.Of("SysDevStatusChanged");
  EXPECT_EQ(Record::kNotify, note.at(0).kind);
  EXPECT_EQ("[\"id-1\",[]]", note.at(0).msg_params_json);
}

TEST_F(QwnetSimWire, PushesKeepTheirOrderInTheServerEnvelope) {
  qwsim::Server srv({0, "127.0.0.1", qwsim::TestPort(0)});
  EXPECT_EQ(dorvex::kBadFileDescriptor, srv.Push("SysXptChanged", Value::Arr({})));  // nobody connected
  ASSERT_EQ(0, srv.Start());
  dorvex::Socket s = Connect(srv.Port());
  ASSERT_TRUE(srv.WaitKind(Record::kConnect));
  constexpr int kBurst = 50;
  for (int i = 0; i < kBurst; ++i)
    ASSERT_EQ(0, srv.Push("SysXptChanged", Value::Arr({Value::Arr({Value::Arr({i, 1}), 1, 5})})));
  ASSERT_EQ(0, srv.PushRaw("SysLvNameChanged", Value()));
  // The fifty enveloped pushes and the raw one. Each burst message carries its own index i, so a
  // swapped pair would show in the comparison below.
  ASSERT_TRUE(peer->Wait([&] { return peer->notes.size() >= kBurst + 1; }));
  for (int i = 0; i < kBurst; ++i) {
    // The server numbers its pushes from 1, so the push with index 0 carries SeqNum 1.
    const Value want = Value::Arr({Value::Map({{"MsgParams", Value::Arr({Value::Arr({Value::Arr({i, 1}), 1, 5})})},
                                               {"ProtocolVer", "1.2"},
                                               {"SeqNum", i + 1},
                                               {"SessionId", "server"}})});
    EXPECT_EQ("SysXptChanged", peer->notes[i].first);
    EXPECT_EQ(Text(want), peer->notes[i].second) << i;
  }
  EXPECT_EQ("SysLvNameChanged", peer->notes[kBurst].first);
  EXPECT_EQ(Text(Value()), peer->notes[kBurst].second);
}

TEST_F(QwnetSimWire, BreakAwaySetsAreNotifiedToRegisteredClientsWhenSwitchedOn) {
  qwsim::Server srv({0, "127.0.0.1", qwsim::TestPort(0)});
  ASSERT_EQ(0, srv.Start());
  dorvex::Socket reg = Connect(srv.Port());
  dorvex::Socket other = Connect(srv.Port());
  int64_t seq = 1;
  auto ask = [&](const dorvex::Socket& s, const std::string& method, const Value& mp) {
    return peer->Outcome(Send(s, method, Envelope(mp, seq++)));
  };
  ASSERT_EQ(Text(Value()), ask(reg, "SysRegDevInfo", GoodRegistration()).error);
  // Destination 12: level 3 source 7; then level 3 source 8 and level 4
  // no source.
  const Value first = Value::Arr({Value::Arr({Value::Arr({12, 3}), 1, 7})});
  const Value second =
      Value::Arr({Value::Arr({Value::Arr({12, 3}), 1, 8}), Value::Arr({Value::Arr({12, 4}), 0, 0})});
  // That no note was sent is proved later: the first note to arrive must be the second set's with
  // SeqNum 1, which rules out one for this set or for the refused one.
  EXPECT_EQ(Text(first), ask(reg, "SysSetXptBA", first).result) << "switched off: answered only";
  srv.SetXptNotify(true);
  srv.ScriptNext("SysSetXptBA", Answer::Fail(Value::Arr({"refused", 9})));
  EXPECT_EQ(Text(Value::Arr({"refused", 9})), ask(reg, "SysSetXptBA", first).error) << "refused: nothing changed";
  // Set by a client that never registered; the registered one hears it.
  EXPECT_EQ(Text(second), ask(other, "SysSetXptBA", second).result);
  // The note travels on another connection than the answer, so having the answer does not mean
  // that the note is here.
  ASSERT_TRUE(peer->Wait([&] { return !peer->notes.empty(); }));

  // The first note is that of the accepted set, on the registered
  // connection only: [{"MsgParams": [[[12,3],1,8],[[12,4],0,0]],
  // "ProtocolVer": "1.2", "SeqNum": 1, "SessionId": "server"}].
  const std::string want = std::string("\x91\x84\xA9MsgParams") +
                           std::string("\x92\x93\x92\x0C\x03\x01\x08\x93\x92\x0C\x04\x00\x00", 13) +
                           "\xABProtocolVer\xA3" "1.2\xA6SeqNum\x01\xA9SessionId\xA6server";
  // In the expected bytes, the part with zero bytes is given its length, 13, because a plain C
  // string would end at the first 00. The literal is split after A3 because the hex escape would
  // otherwise swallow the digit of "1.2".
  EXPECT_EQ("SysXptChanged", peer->notes[0].first);
  EXPECT_EQ(::testing::PrintToString(want), ::testing::PrintToString(peer->note_bytes[0]));
  EXPECT_EQ(reg.GetId(), peer->note_socks[0]);
  // A last set from the registered client: one more note, still to it alone.
  EXPECT_EQ(Text(first), ask(reg, "SysSetXptBA", first).result);
  ASSERT_TRUE(peer->Wait([&] { return peer->notes.size() >= 2; }));
  EXPECT_EQ(2u, peer->notes.size());
  EXPECT_EQ(reg.GetId(), peer->note_socks[1]);
  EXPECT_TRUE(srv.Anomalies().empty()) << srv.Anomalies().at(0);
}

TEST_F(QwnetSimWire, ServerRequestsArePairedWithTheClientsAnswers) {
  qwsim::Server srv({0, "127.0.0.1", qwsim::TestPort(0)});
  EXPECT_EQ(0u, srv.Ask("SysGetDevStatus", Value()));  // nobody connected
  ASSERT_EQ(0, srv.Start());
  // The returned socket handle is dropped at once; the connection stays open without it.
  Connect(srv.Port());
  ASSERT_TRUE(srv.WaitKind(Record::kConnect));
  const uint32_t status = srv.Ask("SysGetDevStatus", Value());
  const uint32_t foo = srv.Ask("Foo", Value(), 0, 300);  // our peer never answers it
  // Id 0 is what Ask returns when there is nobody to ask, so a real id is never 0 here.
  ASSERT_NE(0u, status);
  ASSERT_NE(0u, foo);
  Record r;
  ASSERT_TRUE(srv.WaitAnswer(status, &r));
  EXPECT_EQ(Record::kAnswer, r.kind);
  EXPECT_EQ("SysGetDevStatus", r.method);
  EXPECT_EQ("[\"id-1\",[]]", r.json);
  EXPECT_EQ("null", r.error_json);
  ASSERT_TRUE(srv.WaitAnswer(foo, &r));
  EXPECT_EQ(Record::kAskFailed, r.kind);
  EXPECT_EQ(dorvex::kTimedOut, r.error);
}

TEST_F(QwnetSimWire, DropStopAndRestart) {
  qwsim::Server srv({0, "127.0.0.1", qwsim::TestPort(0)});
  ASSERT_EQ(0, srv.Start());
  dorvex::Socket s = Connect(srv.Port());
  ASSERT_TRUE(srv.WaitKind(Record::kConnect));
  EXPECT_EQ(std::vector<int>{1}, srv.OpenConns());

  // Drop: the client sees the end of its connection.
  EXPECT_EQ(1, srv.Drop(1));
  ASSERT_TRUE(peer->Wait([&] { return peer->disconnects == 1; }));
  ASSERT_TRUE(srv.WaitKind(Record::kDisconnect));
  EXPECT_TRUE(srv.OpenConns().empty());

  // Stopped listening: open connections go on, new ones are refused.
  Connect(srv.Port());
  ASSERT_TRUE(srv.WaitKind(Record::kConnect, 2));  // accepted on our side too
  srv.StopListening();
  dorvex::Socket s2 = client.CreateSocket("127.0.0.1", srv.Port());
  EXPECT_EQ(0, s2.Connect(10000).Code());
  // Disconnects add up over the test: the dropped connection was the first, and this refused
  // attempt is the second.
  ASSERT_TRUE(peer->Wait([&] { return peer->disconnects == 2; }));
  EXPECT_NE(0, peer->last_error);
  EXPECT_EQ(std::vector<int>{2}, srv.OpenConns());

  // Stop drops the rest; restart on the same port takes clients again.
  srv.Stop();
  ASSERT_TRUE(peer->Wait([&] { return peer->disconnects == 3; }));
  ASSERT_EQ(0, srv.Restart());
  dorvex::Socket s3 = Connect(srv.Port());
  EXPECT_EQ(0, peer->Outcome(Send(s3, "SysRegDevInfo", Envelope(GoodRegistration(), 1))).failed);
  EXPECT_EQ(std::vector<int>{3}, srv.OpenConns());

  // Nothing listening at all.
  dorvex::Socket none = client.CreateSocket("127.0.0.1", qwsim::TestPort(9));
  EXPECT_EQ(0, none.Connect(10000).Code());
  ASSERT_TRUE(peer->Wait([&] { return peer->disconnects == 4; }));
  EXPECT_NE(0, peer->last_error);
}

TEST_F(QwnetSimWire, PrimaryAndSecondaryAnswerOnTheirOwn) {
  qwsim::Server primary({0, "127.0.0.1", qwsim::TestPort(0)});
  qwsim::Server secondary({1, "127.0.0.1", qwsim::TestPort(1)});
  ASSERT_EQ(0, primary.Start());
  ASSERT_EQ(0, secondary.Start());
  secondary.Script("SysGetLvName", Answer::Ok(Value::Arr({Value::Arr({1, "OTHER"})})));
  dorvex::Socket a = Connect(primary.Port());
  dorvex::Socket b = Connect(secondary.Port());
  // One request object to both: one message id, one SeqNum.
  dorvex::Request q("SysGetLvName", Envelope(Value::Arr({1}), 1).ToAny());
  ASSERT_EQ(0, q.Send(a, 10000).Code());
  // The same message id is about to be used again, so the first exchange is finished before the
  // second begins. The answer itself is looked up again below by socket id.
  peer->Outcome(q.msgid, a.GetId());
  ASSERT_EQ(0, q.Send(b, 10000).Code());
  ASSERT_TRUE(secondary.WaitMethod("SysGetLvName"));
  ASSERT_TRUE(primary.WaitMethod("SysGetLvName"));
  const Record p = primary.Of("SysGetLvName").at(0), s = secondary.Of("SysGetLvName").at(0);
  EXPECT_EQ(p.msgid, s.msgid);
  EXPECT_EQ(p.seq, s.seq);
  EXPECT_EQ(0, p.server);
  EXPECT_EQ(1, s.server);
  EXPECT_EQ(Text(qwsim::DefaultResult("SysGetLvName")), peer->Outcome(q.msgid, a.GetId()).result);
  EXPECT_EQ(Text(Value::Arr({Value::Arr({1, "OTHER"})})), peer->Outcome(q.msgid, b.GetId()).result);
  // The registration goes to one server only; the union of both logs runs on.
  Send(b, "SysRegDevInfo", Envelope(GoodRegistration(), 2));
  ASSERT_TRUE(secondary.WaitMethod("SysRegDevInfo"));
  // SeqNum 1 is in both logs and counts once; 2 is in the secondary's log alone. The merged list
  // is therefore 1, 2 without a gap.
  EXPECT_EQ((std::vector<int64_t>{1, 2}), qwsim::SeqNums({&primary, &secondary}));
}

TEST_F(QwnetSimWire, AKilledServerProcessLosesItsConnections) {
  const pid_t pid = qwsim::SpawnProcess(KES_QWNET_SIM_BIN, qwsim::TestPort(2), {"-r", "refuse"});
  ASSERT_GT(pid, 0);
  dorvex::Socket s = Connect(qwsim::TestPort(2));
  EXPECT_EQ(Text(Value::Arr({"refused", 1001})),
            peer->Outcome(Send(s, "SysRegDevInfo", Envelope(GoodRegistration(), 1))).error);
  // SIGKILL cannot be caught, so the process gets no chance to close anything itself; the system
  // closes its sockets, and the client must notice that.
  kill(pid, SIGKILL);
  // Reaps the child, so that no zombie is left and the process is surely gone.
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(peer->Wait([&] { return peer->disconnects == 1; }));
}

}  // namespace
