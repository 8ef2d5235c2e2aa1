// The QW-NET client against two stand-in servers on loopback: connection
// life, registration, heartbeat, fail-over, every operation's records on
// the wire and its answer, notifications and the servers' own requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <thread>

#include "common/sysenv.h"
#include "duv/port_window.h"
#include "qwnet/qwnet_testutil.h"
#include "qwnet_sim.h"

using namespace qwtest;

namespace {

// The steady clock keeps the reading free of wall-clock changes. LateAnswersAreDropped compares it
// with a time built from a record's at_ms, so both must count from the same clock.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class Wire : public ::testing::Test {
 protected:
  void SetUp() override {
    LogCapture::Start();
    testutil::ClaimPortWindow();
    // Heartbeat, reconnect and response times in milliseconds. A test that needs others calls
    // SetTiming again before MakeClient, so the client is built under them.
    SetTiming(400, 300, 2000);
  }
  void TearDown() override {
    // client_ is null here when a test has destroyed the client itself, as DestroyedWhileConnected
    // does.
    if (client_) client_->DisconnectServer();
    // The client goes before the servers and before rec_. Members are destroyed in reverse order
    // of declaration, so without this reset rec_ would die first while the client still held its
    // address as a handler.
    client_.reset();
    for (auto& s : servers_) s.reset();
    // The timing is set through a free function and not on the client, so the defaults are put
    // back for the tests that follow.
    qwnet_SetTiming(ClientTiming());
  }
  static void SetTiming(uint32_t heartbeat, uint32_t reconnect, uint32_t response) {
    ClientTiming t;
    t.heartbeat_ms = heartbeat;
    t.reconnect_ms = reconnect;
    t.response_ms = response;
    qwnet_SetTiming(t);
  }
  qwsim::Server& Serve(int i) {
    qwsim::Options o;
    o.index = i;
    o.port = qwsim::TestPort(i);
    servers_[i] = std::make_unique<qwsim::Server>(o);
    EXPECT_EQ(0, servers_[i]->Start());
    return *servers_[i];
  }
  void MakeClient(const DeviceInfo& info = GoodDevice()) {
    // The fixture keeps impl_ as a plain pointer and never deletes it. It is there so that a test
    // can call heart_beat() directly, and it must not be used once client_ has been reset.
    impl_ = new ExternalControlClientImpl(info);
    client_ = std::make_unique<ExternalControlClient>(impl_);
    client_->AppendEventHandler(&rec_);
  }
  // Connects slot i and waits for its registration.
  void Register(int i) {
    // The count is taken before connecting, so an earlier registration of the same slot can't
    // satisfy the wait: with one such event already recorded, the wait is for two.
    const size_t before = rec_.With(Fmt("OnConnect %d s2 0", i)).size();
    // A failed ASSERT in this helper leaves the helper only; the calling test goes on to its next
    // line.
    ASSERT_EQ(Error::kSuccess, client_->ConnectServer(Slot(i, qwsim::TestPort(i))));
    ASSERT_TRUE(rec_.WaitCount(Fmt("OnConnect %d s2 0", i), before + 1));
  }
  std::vector<qwsim::Record> Requests(int i, const std::string& method) { return servers_[i]->Of(method); }

  // The index is the slot number as well as the argument of TestPort. An entry is null until
  // Serve(i), and stays null in tests that run without a server in this process.
  std::unique_ptr<qwsim::Server> servers_[2];
  ExternalControlClientImpl* impl_ = nullptr;
  std::unique_ptr<ExternalControlClient> client_;
  Recorder rec_;
};

TEST_F(Wire, ConnectRefusalsLeaveTheSlotFree) {
  Serve(0);
  MakeClient();
  // Slots are 0 and 1, so 2 is the first index out of range. The port is a served one, which
  // leaves the index as the only reason to refuse.
  ServerInfo bad = Slot(2, qwsim::TestPort(0));
  EXPECT_EQ(Error::kInvalidServerIndex, client_->ConnectServer(bad).GetCode());
  EXPECT_EQ(1u, LogCapture::Count("ERROR Invalid server index. index='2'"));
  ServerInfo ssl = Slot(0, qwsim::TestPort(0));
  // This expectation holds for a build without OpenSSL, as the logged text says; a build with it
  // would need another one here.
  ssl.option.protocol = ConnectOption::kSecure;
  EXPECT_EQ(Error::kInternalError, client_->ConnectServer(ssl).GetCode());
  EXPECT_EQ(1u, LogCapture::Count("ERROR Failed to create ssl socket. OpenSSL disabled."));
  ServerInfo unknown = Slot(0, qwsim::TestPort(0));
  unknown.option.protocol = static_cast<ConnectOption::Protocol>(5);
  EXPECT_EQ(Error::kUnknownProtocol, client_->ConnectServer(unknown).GetCode());
  EXPECT_EQ(1u, LogCapture::Count("ERROR Failed to create a socket. Unknown protocol."));
  // State 0 after three refusals shows that none of them attached the slot, and Register on the
  // same slot then has to succeed.
  EXPECT_EQ(0, client_->GetServerInfo(0).state);
  Register(0);
  EXPECT_EQ(Error::kAlreadyConnected, client_->ConnectServer(Slot(0, qwsim::TestPort(0))).GetCode());
  // State 2 is a registered slot, the same number the recorder prints as s2. State 1 is connected
  // but not registered.
  EXPECT_EQ(1u, LogCapture::Count("ERROR Already connected. state='2'"));
  const ServerInfo& s = client_->GetServerInfo(0);
  EXPECT_EQ("127.0.0.1", s.address);
  EXPECT_EQ(qwsim::TestPort(0), s.port);
  EXPECT_EQ(2, s.state);
  // A close the application asks for is a clean one.
  EXPECT_EQ(Error::kSuccess, client_->DisconnectServer(0).GetCode());
  ASSERT_TRUE(rec_.WaitCount("OnDisconnect 0 s0 0", 1));
  // The line is waited for because the close may finish after DisconnectServer returns. Only then
  // does the count of error lines below mean anything.
  ASSERT_TRUE(WaitUntil([] { return LogCapture::Count("INFO Successfully disconnected.") == 1; }));
  EXPECT_EQ(0u, LogCapture::CountPart("Connection error."));
  // The form without an index succeeds even with nothing attached, while DisconnectServer(0) on a
  // free slot returns kAlreadyDisconnected.
  EXPECT_EQ(Error::kSuccess, client_->DisconnectServer().GetCode());
}

TEST_F(Wire, RegistrationEnvelopeAndHeartbeat) {
  qwsim::Server& s0 = Serve(0);
  DeviceInfo info = GoodDevice();
  // Port and protocol differ from the fixture's usual device so that the check can follow them to
  // the wire, where protocol 1 has to appear as the text HTTPS.
  info.port = 443;
  info.protocol = 1;
  MakeClient(info);
  Register(0);
  EXPECT_EQ(std::vector<std::string>{"OnConnect 0 s2 0"}, rec_.Events());
  std::vector<qwsim::Record> reg = Requests(0, "SysRegDevInfo");
  ASSERT_EQ(1u, reg.size());
  EXPECT_TRUE(reg[0].envelope_ok);
  // Sequence numbers start at 1 for a new client, and the registration is the first message it
  // sends.
  EXPECT_EQ(1, reg[0].seq);
  EXPECT_EQ("1.2", reg[0].protocol_ver);
  EXPECT_TRUE(qwsim::IsSessionId(reg[0].session_id)) << reg[0].session_id;
  ASSERT_TRUE(reg[0].reg);
  // The keys are compared as an ordered list, so a missing, added or moved key fails the test.
  EXPECT_EQ((std::vector<std::string>{"DevDescription", "DevId", "DevManifestInfo", "DevManufacture", "DevModel",
                                      "DevName", "DevNicList", "DevUser", "DevVersion"}),
            reg[0].reg->keys);
  EXPECT_EQ(info.id, reg[0].reg->id);
  EXPECT_EQ("HTTPS", reg[0].reg->protocol);
  EXPECT_EQ(443, reg[0].reg->port);
  ASSERT_EQ(1u, reg[0].reg->nics.size());
  EXPECT_EQ("00:aa:bb:cc:dd:ee", reg[0].reg->nics[0].second);

  // Re-registration: answered, but no second callback.
  info.description = "renamed";
  EXPECT_EQ(Error::kSuccess, client_->UpdateDeviceInfo(info).GetCode());
  ASSERT_TRUE(s0.WaitMethod("SysRegDevInfo", 2));
  // Heartbeats with MsgParams 0, sent one period apart at least; the
  // arrival times carry the delivery's jitter, so the span is checked.
  ASSERT_TRUE(s0.WaitMethod("SysHeartBeat", 4));
  std::vector<qwsim::Record> beats = Requests(0, "SysHeartBeat");
  for (size_t i = 0; i < beats.size(); ++i) EXPECT_EQ("00", Hex(beats[i].msg_params_bytes));
  // Each gap is allowed 50 ms less than the 400 ms period. Four beats have three gaps, so they
  // must span at least 1050 ms; if more beats have arrived by now, the bound grows with them.
  EXPECT_GE(beats.back().at_ms - beats.front().at_ms, static_cast<int64_t>(350 * (beats.size() - 1)));
  EXPECT_EQ("renamed", Requests(0, "SysRegDevInfo")[1].reg->description);
  // Checked after the heartbeats, which gives a wrong second callback time to show up.
  EXPECT_EQ(std::vector<std::string>{"OnConnect 0 s2 0"}, rec_.With("OnConnect"));
  EXPECT_TRUE(s0.Anomalies().empty()) << s0.Anomalies().front();
}

TEST_F(Wire, InvalidDeviceRegistersAfterUpdate) {
  qwsim::Server& s0 = Serve(0);
  DeviceInfo info = GoodDevice();
  // An empty name fails the client's own length check, so the connection opens but no registration
  // is sent. The slot ends in state 1 and the callback carries code 28.
  info.name = "";
  MakeClient(info);
  ASSERT_EQ(Error::kSuccess, client_->ConnectServer(Slot(0, qwsim::TestPort(0))).GetCode());
  ASSERT_TRUE(rec_.WaitCount("OnConnect 0 s1 28", 1));
  // Nothing went out: the first message of the client is the request below.
  EXPECT_EQ(Error::kSuccess, client_->QueryLevelName(1).GetCode());
  ASSERT_TRUE(s0.WaitMethod("SysGetLvName"));
  EXPECT_EQ(0, s0.Count("SysRegDevInfo"));
  // The counter gives 1 to the query, which confirms that nothing was numbered before it.
  EXPECT_EQ(1, Requests(0, "SysGetLvName")[0].seq);
  // The name is still empty, so the update is refused before anything is sent and uses up no
  // sequence number.
  EXPECT_EQ(Error::kInvalidCharacterLength, client_->UpdateDeviceInfo(info).GetCode());
  EXPECT_EQ(Error::kSuccess, client_->UpdateDeviceInfo(GoodDevice()).GetCode());
  ASSERT_TRUE(rec_.WaitCount("OnConnect 0 s2 0", 1));
  // The query took 1 and the refused update took none, so the first registration on the wire
  // carries 2.
  EXPECT_EQ(2, Requests(0, "SysRegDevInfo")[0].seq);
  EXPECT_EQ("panel", client_->GetDeviceInfo().name);
}

TEST_F(Wire, RefusedAndUnansweredRegistrations) {
  qwsim::Server& s0 = Serve(0);
  qwsim::Server& s1 = Serve(1);
  // Two ways to fail: server 0 answers with a refusal, server 1 doesn't answer at all. The first
  // leaves the connection open, the second ends it.
  s0.SetRegistration(qwsim::RegMode::kBusy);
  s1.SetRegistration(qwsim::RegMode::kSilent);
  MakeClient();
  ASSERT_EQ(Error::kSuccess, client_->ConnectServer(Slot(0, qwsim::TestPort(0))).GetCode());
  ASSERT_TRUE(rec_.WaitCount("OnConnect 0 s1 28", 1));
  // An unanswered registration is reported and started over.
  ASSERT_EQ(Error::kSuccess, client_->ConnectServer(Slot(1, qwsim::TestPort(1))).GetCode());
  ASSERT_TRUE(rec_.WaitCount("OnConnect 1 s1 28", 1));
  // Silence shows up as two events: the failed registration with 28, then the close with 33 once
  // the 2000 ms response time has run out. The client connects again after the 300 ms reconnect
  // time.
  ASSERT_TRUE(rec_.WaitCount("OnDisconnect 1 s0 33", 1));
  s1.SetRegistration(qwsim::RegMode::kAccept);
  ASSERT_TRUE(rec_.WaitCount("OnConnect 1 s2 0", 1));
  // A lower bound, because another attempt may have gone out before the server was switched to
  // accept.
  EXPECT_GE(s1.Count("SysRegDevInfo"), 2);
  // The client's own close is logged with its reason.
  EXPECT_GE(LogCapture::Count("ERROR Connection error. index = '1' err_msg = 'registration not answered'"), 1u);
  EXPECT_EQ(0u, LogCapture::CountPart("err_msg = 'success'"));
  // The refused slot stays connected and unregistered.
  EXPECT_EQ(1, client_->GetServerInfo(0).state);
  // Exactly one event for slot 0, although slot 1 has started over in the meantime: a refusal is
  // not retried by itself.
  EXPECT_EQ(std::vector<std::string>{"OnConnect 0 s1 28"}, rec_.With("OnConnect 0"));
  // At least one line from each slot, the refused one and the silent one.
  EXPECT_GE(LogCapture::Count("ERROR Failed to register device info."), 2u);
}

// A registered slot's re-registration that gets no answer is dropped: the
// connection works on, registered, and no callback comes.
TEST_F(Wire, UnansweredReRegistrationKeepsTheConnection) {
  // Ten minutes between heartbeats keeps them out of the test, so the one time-out counted below
  // can only be the registration's. The short response time makes it come soon.
  SetTiming(600000, 300, 400);
  qwsim::Server& s0 = Serve(0);
  MakeClient();
  Register(0);
  s0.SetRegistration(qwsim::RegMode::kSilent);
  DeviceInfo info = GoodDevice();
  info.description = "renamed";
  EXPECT_EQ(Error::kSuccess, client_->UpdateDeviceInfo(info).GetCode());
  ASSERT_TRUE(s0.WaitMethod("SysRegDevInfo", 2));
  ASSERT_TRUE(WaitUntil([] { return LogCapture::CountPart("occur request timeout") == 1; }));
  // A request sent after the time-out was handled, and its answer.
  EXPECT_EQ(Error::kSuccess, client_->QueryLevelName(1).GetCode());
  ASSERT_TRUE(rec_.WaitCount("QueryLevelName 0 s2", 1));
  // The prefix takes in OnConnect and OnDisconnect alike, so neither a second registration
  // callback nor a disconnect has come.
  EXPECT_EQ(std::vector<std::string>{"OnConnect 0 s2 0"}, rec_.With("On"));
  EXPECT_EQ(2, client_->GetServerInfo(0).state);
  EXPECT_EQ(1u, s0.OpenConns().size());
  EXPECT_EQ(0u, LogCapture::CountPart("Failed to register device info."));
}

// An expiry of the heartbeat timer that began before DisconnectServer()
// stopped it runs its callback after the stop: the heartbeat stays
// stopped, also when a slot is connected again (and not yet registered).
TEST_F(Wire, HeartbeatStaysStoppedAfterALateExpiry) {
  // Neither timer may act during the test. The heartbeat period is ten minutes, and the response
  // time of 60 seconds keeps the silent registration pending instead of closing the connection.
  SetTiming(600000, 300, 60000);
  qwsim::Server& s0 = Serve(0);
  MakeClient();
  Register(0);
  EXPECT_EQ(Error::kSuccess, client_->DisconnectServer().GetCode());
  // The first connection has to be fully closed before the slot is attached again, or the late
  // callback would be tried against the wrong state.
  ASSERT_TRUE(WaitUntil([] { return LogCapture::Count("INFO Successfully disconnected.") == 1; }));
  // A silent server holds the new connection in the state of interest, attached but not yet
  // registered.
  s0.SetRegistration(qwsim::RegMode::kSilent);
  ASSERT_EQ(Error::kSuccess, client_->ConnectServer(Slot(0, qwsim::TestPort(0))).GetCode());
  ASSERT_TRUE(s0.WaitMethod("SysRegDevInfo", 2));
  impl_->heart_beat();  // the late expiry's callback
  // A request behind it: a heartbeat it sent would be ahead on the wire.
  EXPECT_EQ(Error::kSuccess, client_->QueryLevelName(1).GetCode());
  ASSERT_TRUE(s0.WaitMethod("SysGetLvName"));
  // One connection keeps its messages in order, so with the query recorded, a heartbeat sent
  // before it would have been recorded too.
  EXPECT_EQ(0, s0.Count("SysHeartBeat"));
}

// Callers racing for one free slot: exactly one attaches it, the others
// hear 21, and one connection reaches the server.
TEST_F(Wire, ConcurrentConnectsAttachTheSlotOnce) {
  qwsim::Server& s0 = Serve(0);
  MakeClient();
  constexpr int kCallers = 8;
  // ready and go form a starting gate. Each thread reports in and spins until go is set, so the
  // eight calls fall as close together as possible and really compete for the slot.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  // Filled with -1 so that an element left unwritten can't pass for success.
  std::vector<int> codes(kCallers, -1);
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t)
    callers.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      // Each thread writes only its own element and the vector never grows, so no lock is needed.
      // The join below makes the values visible to the test's thread.
      codes[t] = static_cast<int>(client_->ConnectServer(Slot(0, qwsim::TestPort(0))).GetCode());
    });
  while (ready.load() < kCallers) std::this_thread::yield();
  go.store(true);
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(1, std::count(codes.begin(), codes.end(), static_cast<int>(Error::kSuccess)));
  // One success and seven refusals account for all eight callers, so no third outcome is possible.
  EXPECT_EQ(kCallers - 1, std::count(codes.begin(), codes.end(), static_cast<int>(Error::kAlreadyConnected)));
  ASSERT_TRUE(rec_.WaitCount("OnConnect 0 s2 0", 1));
  EXPECT_EQ(1u, s0.OpenConns().size());
  EXPECT_EQ(0u, LogCapture::CountPart("Invalid server index"));
}

TEST_F(Wire, UnreachableServerRetriesUntilDetached) {
  MakeClient();
  // Serve hasn't been called, so nothing listens on the port. ConnectServer still returns success,
  // since it only starts the attempt; the failure arrives as a callback.
  ASSERT_EQ(Error::kSuccess, client_->ConnectServer(Slot(0, qwsim::TestPort(0))).GetCode());
  // Three events from a single ConnectServer call show that the client tries again by itself, here
  // every 300 ms or so.
  ASSERT_TRUE(rec_.WaitCount("OnDisconnect 0 s0 33", 3));
  EXPECT_TRUE(rec_.With("OnConnect").empty());
  EXPECT_GE(LogCapture::CountPart("ERROR Connection error. index = '0' err_msg = "), 3u);
  // Detaching works while a retry waits, and frees the slot.
  EXPECT_EQ(Error::kSuccess, client_->DisconnectServer(0).GetCode());
  EXPECT_EQ(Error::kAlreadyDisconnected, client_->DisconnectServer(0).GetCode());
  EXPECT_EQ(1u, LogCapture::Count("ERROR Server is already disconnected."));
  EXPECT_EQ(Error::kInvalidServerIndex, client_->DisconnectServer(2).GetCode());
  qwsim::Server& s0 = Serve(0);
  Register(0);
  // One connection only: the retry that was waiting when the slot was detached didn't go on beside
  // the new one.
  EXPECT_EQ(1u, s0.OpenConns().size());
}

TEST_F(Wire, ThreeMissedHeartbeatsClose) {
  // The response time is shorter than the heartbeat period, so each miss is settled before the
  // next beat. A beat sent at 1000 ms is given up at 1400, well before the one due at 2000.
  SetTiming(1000, 300, 400);
  qwsim::Server& s0 = Serve(0);
  // Three misses close the first connection; the first heartbeat of the
  // next one is missed too, which must not close it.
  s0.SetHeartbeat(qwsim::BeatMode::kIgnore, 4);
  MakeClient();
  Register(0);
  ASSERT_TRUE(rec_.WaitCount("OnDisconnect 0 s0 33", 1));
  // The close comes about 400 ms after the third beat, before a fourth is due, so the count is
  // exactly three.
  EXPECT_EQ(3, s0.Count("SysHeartBeat"));
  // The client's own close is logged with its reason.
  EXPECT_EQ(1u, LogCapture::Count("ERROR Connection error. index = '0' err_msg = 'heartbeat not answered'"));
  EXPECT_EQ(0u, LogCapture::CountPart("err_msg = 'success'"));
  ASSERT_TRUE(rec_.WaitCount("OnConnect 0 s2 0", 2));
  // Seven beats are three missed on the first connection, one missed on the second and three
  // answered. If the count of misses outlived the reconnect, that fourth miss would close the
  // second connection and the disconnect check below would fail.
  ASSERT_TRUE(s0.WaitMethod("SysHeartBeat", 7));
  EXPECT_EQ(1u, rec_.With("OnDisconnect").size());
  std::vector<qwsim::Record> regs = Requests(0, "SysRegDevInfo");
  ASSERT_EQ(2u, regs.size());
  EXPECT_NE(regs[0].conn, regs[1].conn);
  EXPECT_EQ(regs[1].conn, Requests(0, "SysHeartBeat").back().conn);
}

TEST_F(Wire, BothServersFailOverAndRestart) {
  // The long reconnect time keeps a stopped server's slot down while the checks run, so no retry
  // gets mixed into them.
  SetTiming(400, 5000, 2000);
  qwsim::Server& s0 = Serve(0);
  qwsim::Server& s1 = Serve(1);
  MakeClient();
  Register(0);
  Register(1);
  // One request, the same on both servers, one answer from each.
  rec_.Clear();
  EXPECT_EQ(Error::kSuccess, client_->QueryLevelName(1).GetCode());
  ASSERT_TRUE(rec_.WaitCount("QueryLevelName", 2));
  const qwsim::Record r0 = Requests(0, "SysGetLvName").at(0);
  const qwsim::Record r1 = Requests(1, "SysGetLvName").at(0);
  // Equal message id and sequence number on both servers show that one request is sent to both,
  // not two separately numbered ones.
  EXPECT_EQ(r0.msgid, r1.msgid);
  EXPECT_EQ(r0.seq, r1.seq);
  EXPECT_EQ((std::vector<std::string>{"QueryLevelName 0 s2 (0,'') [{1,'VIDEO'}]",
                                      "QueryLevelName 1 s2 (0,'') [{1,'VIDEO'}]"}),
            [&] {
              auto v = rec_.With("QueryLevelName");
              // The two servers may answer in either order, so the events are sorted before the
              // comparison.
              std::sort(v.begin(), v.end());
              return v;
            }());

  // Primary down: the secondary answers alone.
  s0.Stop();
  ASSERT_TRUE(rec_.WaitCount("OnDisconnect 0 s0 33", 1));
  rec_.Clear();
  // Earlier log lines are dropped so that the warning counted below belongs to the next request.
  LogCapture::Clear();
  EXPECT_EQ(Error::kSuccess, client_->QueryLevelName(1).GetCode());
  // Slot 0 only gets a warning while the call itself succeeds: one server that takes the request
  // is enough. With both down, further on, the same call returns kInternalError.
  EXPECT_EQ(1u, LogCapture::CountPart("WARNING Failed to send a request. index = '0' err_msg = 'socket is not "
                                      "connected' method = 'SysGetLvName' param ='[1]'"));
  // This second request serves as a marker. Once its answer is in, the answers to the query before
  // it have arrived as well, and exactly one may be there.
  EXPECT_EQ(Error::kSuccess, client_->QuerySrcPortAll().GetCode());
  ASSERT_TRUE(rec_.WaitCount("QuerySrcPort", 1));
  EXPECT_EQ(std::vector<std::string>{"QueryLevelName 1 s2 (0,'') [{1,'VIDEO'}]"}, rec_.With("QueryLevelName"));

  // Both down: nothing accepts a request.
  s1.Stop();
  ASSERT_TRUE(rec_.WaitCount("OnDisconnect 1 s0 33", 1));
  EXPECT_EQ(Error::kInternalError, client_->QueryLevelName(1).GetCode());

  // Back on the same port: registered again, heartbeats go on.
  ASSERT_EQ(0, s0.Restart());
  ASSERT_TRUE(rec_.WaitCount("OnConnect 0 s2 0", 1));
  // Read after the new registration, so the two further beats must come over the new connection.
  const int beats = s0.Count("SysHeartBeat");
  ASSERT_TRUE(s0.WaitMethod("SysHeartBeat", beats + 2));
  EXPECT_TRUE(s0.Anomalies().empty()) << s0.Anomalies().front();
}

TEST_F(Wire, LateAnswersAreDropped) {
  SetTiming(400, 300, 800);
  qwsim::Server& s0 = Serve(0);
  MakeClient();
  Register(0);
  // The answer is held back 1500 ms against a response time of 800 ms, so the client has given the
  // request up about 700 ms before it arrives.
  s0.ScriptNext("SysGetLvName", qwsim::Answer::Ok(qwsim::Value::Arr({qwsim::Value::Arr({9, "LATE"})})).Late(1500));
  EXPECT_EQ(Error::kSuccess, client_->QueryLevelName(9).GetCode());
  ASSERT_TRUE(s0.WaitMethod("SysGetLvName"));
  // Counted from the server's receipt of the request, because the delay starts there and not at
  // the client's call.
  const int64_t due = Requests(0, "SysGetLvName")[0].at_ms + 1500;
  ASSERT_TRUE(WaitUntil([&] { return NowMs() > due + 100; }));
  // The server sends the late answer before the answer to this one.
  EXPECT_EQ(Error::kSuccess, client_->QueryLevelName(1).GetCode());
  ASSERT_TRUE(rec_.WaitCount("QueryLevelName", 1));
  EXPECT_EQ(std::vector<std::string>{"QueryLevelName 0 s2 (0,'') [{1,'VIDEO'}]"}, rec_.With("QueryLevelName"));
  EXPECT_EQ(0u, rec_.With("OnDisconnect").size());
}

// One operation: its request's MsgParams and the handler's view of the
// stand-in's default answer.
struct OperationCase {
  const char* method;
  std::function<Error(ExternalControlClient&)> call;
  // Pack turns this text into MessagePack, so the request is compared byte for byte and not by
  // value.
  std::string params;  // MsgParams as text
  std::string event;   // after "<op> 0 s2 "
};

// Builds the list of one destination with levels 1 to 128: AllLevels(7) gives
// [[7,1],[7,2],...,[7,128]]. It is what QueryXpt has to send for an Xpt, which names no level.
std::string AllLevels(int dest) {
  std::string s = "[";
  for (int lv = 1; lv <= 128; ++lv) s += Fmt("%s[%d,%d]", lv > 1 ? "," : "", dest, lv);
  return s + "]";
}

TEST_F(Wire, EveryOperationOnTheWire) {
  typedef ExternalControlClient C;
  const std::vector<OperationCase> cases = {
      {"SysSetXpt", [](C& c) { return c.SetXpt(Xpt{0, 10, 0}); }, "[[10,0,0]]", "SetXpt 0 s2 (0,'') [{0,10,0}]"},
      {"SysSetXpt", [](C& c) { return c.SetXpt(std::vector<Xpt>{{5, 10, 1}, {0, 11, 0}}); }, "[[10,1,5],[11,0,0]]",
       "SetXpt 0 s2 (0,'') [{5,10,1},{0,11,0}]"},
      {"SysSetXptBA", [](C& c) { return c.SetXptBreakAway(XptLevel{5, 10, 1, {3, 1}}); },
       "[[[10,3],1,5],[[10,1],1,5]]", "SetXptBreakAway 0 s2 (0,'') [{5,10,1,[3]},{5,10,1,[1]}]"},
      {"SysSetXptBA", [](C& c) { return c.SetXptBreakAway(XptLevel{5, 10, 1, {}}); }, "[]",
       "SetXptBreakAway 0 s2 (0,'') []"},
      {"SysGetXpt", [](C& c) { return c.QueryXpt(XptLevel{3, 7, 9, {2, 2}}); }, "[[7,2],[7,2]]",
       "QueryXpt 0 s2 (0,'') [{5,7,1,[1]}]"},
      {"SysGetXpt", [](C& c) { return c.QueryXpt(Xpt{99999, 7, 9}); }, AllLevels(7),
       "QueryXpt 0 s2 (0,'') [{5,7,1,[1]}]"},
      {"SysSetSrcName", [](C& c) { return c.SetSrcPortName(PortName{3, 1, "CAM 1"}); }, "[[3,1,\"CAM 1\"]]",
       "SetSrcPortName 0 s2 (0,'') [{3,1,'CAM 1'}]"},
      {"SysSetDestName", [](C& c) { return c.SetDestPortName(PortName{4, 0, "MON"}); }, "[[4,0,\"MON\"]]",
       "SetDestPortName 0 s2 (0,'') [{4,0,'MON'}]"},
      {"SysGetSrcName", [](C& c) { return c.QuerySrcPortName(PortName{3, 1, "unread"}); }, "[[3,1]]",
       "QuerySrcPortName 0 s2 (0,'') [{3,1,'CAM 1'}]"},
      {"SysGetDestName", [](C& c) { return c.QueryDestPortName(PortName{3, 1, ""}); }, "[[3,1]]",
       "QueryDestPortName 0 s2 (0,'') [{3,1,'CAM 1'}]"},
      {"SysSetProtection",
       [](C& c) { return c.SetDestPortProtection(PortProtection(4, PortProtection::kState1, "user", "panel")); },
       "[[4,\"user\",\"panel\",1]]", "SetDestPortProtection 0 s2 (0,'') [{4,1,'user','panel'}]"},
      {"SysGetProtection", [](C& c) { return c.QueryDestPortProtection(std::vector<int32_t>{4, 9999}); }, "[4,9999]",
       "QueryDestPortProtection 0 s2 (0,'') [{4,1,'user','panel'}]"},
      {"SysSetLvName", [](C& c) { return c.SetLevelName(LevelName{1, "VIDEO"}); }, "[[1,\"VIDEO\"]]",
       "SetLevelName 0 s2 (0,'') [{1,'VIDEO'}]"},
      {"SysGetLvName", [](C& c) { return c.QueryLevelName(1); }, "[1]", "QueryLevelName 0 s2 (0,'') [{1,'VIDEO'}]"},
      {"SysGetSrcStatus", [](C& c) { return c.QuerySrcPortStatus(PortLevel{3, {1, 2}}); }, "[[3,1],[3,2]]",
       "QuerySrcPortStatus 0 s2 (0,'') [{3,1,0,0,[]}]"},
      {"SysGetDestStatus", [](C& c) { return c.QueryDestPortStatus(PortLevel{3, {1}}); }, "[[3,1]]",
       "QueryDestPortStatus 0 s2 (0,'') [{3,1,0,0,[]}]"},
      {"SysGetAvailableSrc", [](C& c) { return c.QuerySrcPort(1); }, "[1]", "QuerySrcPort 0 s2 (0,'') [{1,[1,2]}]"},
      {"SysGetAvailableDest", [](C& c) { return c.QueryDestPort(1); }, "[1]",
       "QueryDestPort 0 s2 (0,'') [{1,[1,2]}]"},
      {"SysGetAvailableAllSrc", [](C& c) { return c.QuerySrcPortAll(); }, "nil",
       "QuerySrcPort 0 s2 (0,'') [{1,[1,2]}]"},
      {"SysGetAvailableAllDest", [](C& c) { return c.QueryDestPortAll(); }, "nil",
       "QueryDestPort 0 s2 (0,'') [{1,[1,2]}]"},
      {"SysSetDestMonitor",
       [](C& c) {
         // Filled by name because the order matters here too: destination 4, target 6 and state on
         // become [4,1,6] on the wire.
         DestMonitoring m;
         m.dest = 4;
         m.target = 6;
         m.state = DestMonitoring::kOn;
         return c.SetDestMonitoring(m);
       },
       "[[4,1,6]]", "SetDestMonitoring 0 s2 (0,'') [{4,6,1}]"},
      {"SysGetDestMonitor", [](C& c) { return c.QueryDestMonitoring(PortLevel{4, {1}}); }, "[[4,1]]",
       "QueryDestMonitoring 0 s2 (0,'') [{{4,[1]},{6,[1]},1}]"},
      {"SysGetDestMonLvLink", [](C& c) { return c.QueryDestMonitoringLevelLink(); }, "nil",
       "QueryDestMonitoringLevelLink 0 s2 (0,'') [[{1,2}]]"},
      {"SysExecXptSnapshot", [](C& c) { return c.SetXptSnapshot(std::vector<int32_t>{1, 4096}); }, "[1,4096]",
       "SetXptSnapshot 0 s2 (0,'') [1,4096]"},
      {"SysGetXptSnapshot", [](C& c) { return c.QueryXptSnapshot(1); }, "[1]",
       "QueryXptSnapshot 0 s2 (0,'') [{1,'SNAP 1'}]"},
      {"SysGetAllXptSnapshot", [](C& c) { return c.QueryXptSnapshotAll(); }, "nil",
       "QueryXptSnapshot 0 s2 (0,'') [{1,'SNAP 1'}]"},
      {"SysSetSrcAttribute", [](C& c) { return c.SetSrcPortAttribute(PortAttribute{3, 2}); }, "[[3,2]]",
       "SetSrcAttribute 0 s2 (0,'') [{3,2}]"},
      {"SysSetDestAttribute", [](C& c) { return c.SetDestPortAttribute(PortAttribute{4, 7}); }, "[[4,7]]",
       "SetDestAttribute 0 s2 (0,'') [{4,7}]"},
      {"SysGetSrcAttribute", [](C& c) { return c.QuerySrcPortAttribute(3); }, "[3]",
       "QuerySrcAttribute 0 s2 (0,'') [{3,2}]"},
      {"SysGetDestAttribute", [](C& c) { return c.QueryDestPortAttribute(3); }, "[3]",
       "QueryDestAttribute 0 s2 (0,'') [{3,2}]"},
      {"SysSubscribe",
       [](C& c) { return c.SetSubscribe(std::vector<Subscription>{{0, 7, {1, 2}}, {1, 0, {}}, {2, 5, {10}}}); },
       "[[0,-1,[1,2]],[1,-1,[]],[2,5,[10]]]", "SetSubscribe 0 s2 (0,'')"},
      {"SysGetServerStatus", [](C& c) { return c.QueryServerStatus(); }, "nil",
       "QueryServerStatus 0 s2 (0,'') [{0,0,'ok'}]"},
  };
  qwsim::Server& s0 = Serve(0);
  MakeClient();
  Register(0);
  for (const OperationCase& k : cases) {
    // Several cases share a method or an event name, so old events are cleared and the request
    // count is taken as a baseline for each case.
    rec_.Clear();
    const int before = s0.Count(k.method);
    ASSERT_EQ(Error::kSuccess, k.call(*client_).GetCode()) << k.method;
    ASSERT_TRUE(s0.WaitMethod(k.method, before + 1)) << k.method;
    EXPECT_EQ(Hex(Pack(k.params)), Hex(Requests(0, k.method).back().msg_params_bytes)) << k.method;
    // The event's first word is the handler's name, and it can differ from the client's method:
    // SetDestPortAttribute is reported as SetDestAttribute.
    const std::string op = k.event.substr(0, k.event.find(' '));
    ASSERT_TRUE(rec_.WaitCount(op, 1)) << k.method;
    EXPECT_EQ(std::vector<std::string>{k.event}, rec_.With(op)) << k.method;
  }
  // A subscription record on the wire: 93 00 FF 92 01 02.
  EXPECT_EQ("93 93 00 FF 92 01 02", Hex(Requests(0, "SysSubscribe").back().msg_params_bytes).substr(0, 20));
  // Single-item forms send what one-item lists send.
  client_->SetXpt(std::vector<Xpt>{{0, 10, 0}});
  // The third request of this method: the table sent two, and its first, at index 0, was the
  // single-item form of the same crosspoint.
  ASSERT_TRUE(s0.WaitMethod("SysSetXpt", 3));
  EXPECT_EQ(Hex(Requests(0, "SysSetXpt")[0].msg_params_bytes), Hex(Requests(0, "SysSetXpt")[2].msg_params_bytes));
  EXPECT_TRUE(s0.Anomalies().empty()) << s0.Anomalies().front();
}

TEST_F(Wire, NotificationsInOrderAndServerRequests) {
  qwsim::Server& s0 = Serve(0);
  MakeClient();
  Register(0);
  for (int i = 1; i <= 30; ++i)
    ASSERT_EQ(0, s0.Push("SysLvNameChanged", qwsim::Value::Arr({qwsim::Value::Arr({i, Fmt("L%d", i)})})));
  ASSERT_TRUE(rec_.WaitCount("LevelNameChanged", 30));
  const std::vector<std::string> got = rec_.With("LevelNameChanged");
  // The comparison goes by position, so a lost, doubled or swapped notification fails it.
  for (int i = 1; i <= 30; ++i) EXPECT_EQ(Fmt("LevelNameChanged 0 s2 [{%d,'L%d'}]", i, i), got[i - 1]);

  // The device status, before and after a report.
  const std::string id = GoodDevice().id;
  qwsim::Record answer;
  // Asked before any report, so the answer is the device id with an empty error list.
  ASSERT_TRUE(s0.WaitAnswer(s0.Ask("SysGetDevStatus", qwsim::Value()), &answer));
  EXPECT_EQ(qwsim::Record::kAnswer, answer.kind);
  EXPECT_EQ(Hex(Pack("[\"" + id + "\", []]")), Hex(answer.bytes));
  // Success may be given as an absent error or as an explicit nil, which is C0 in MessagePack.
  EXPECT_TRUE(!answer.error_value || Hex(Bytes(*answer.error_value)) == "C0") << answer.error_json;
  std::vector<DeviceError> errors(2);
  errors[0].severity = DeviceError::kMajor;
  errors[0].code = 5;
  // 255 characters is the longest message accepted. The same text with one more is refused further
  // down.
  errors[0].message = std::string(255, 'm');
  // A severity outside the enum is not refused; it goes out as an empty text, as the expected
  // status shows.
  errors[1].severity = static_cast<DeviceError::Severity>(9);
  errors[1].code = -2;
  EXPECT_EQ(Error::kSuccess, client_->NotifyClientError(errors).GetCode());
  ASSERT_TRUE(s0.WaitMethod("SysDevStatusChanged"));
  const std::string status = "[\"" + id + "\", [[5, \"MAJOR\", \"" + std::string(255, 'm') + "\"], [-2, \"\", \"\"]]]";
  EXPECT_EQ(Hex(Pack(status)), Hex(Requests(0, "SysDevStatusChanged")[0].msg_params_bytes));
  errors[0].message += "m";
  EXPECT_EQ(Error::kInvalidCharacterLength, client_->NotifyClientError(errors).GetCode());
  EXPECT_EQ(1u, LogCapture::Count("ERROR Invalid character length."));
  ASSERT_TRUE(s0.WaitAnswer(s0.Ask("SysGetDevStatus", qwsim::Value()), &answer));
  // The refused report must not have replaced the stored one, so the server still gets the status
  // of the last accepted report.
  EXPECT_EQ(Hex(Pack(status)), Hex(answer.bytes));
  // Any other request: error -1, nil result.
  ASSERT_TRUE(s0.WaitAnswer(s0.Ask("Foo", qwsim::Value::Arr({1})), &answer));
  EXPECT_EQ("C0", Hex(answer.bytes));
  ASSERT_TRUE(answer.error_value);
  // FF is -1 as a one-byte MessagePack integer.
  EXPECT_EQ("FF", Hex(Bytes(*answer.error_value)));
  EXPECT_EQ(1u, LogCapture::Count("ERROR request 'Foo' not defined."));
  // The accepted report was sent once; neither the refused report nor the server's questions added
  // another.
  EXPECT_EQ(1, s0.Count("SysDevStatusChanged"));
  EXPECT_TRUE(s0.Anomalies().empty()) << s0.Anomalies().front();
}

TEST_F(Wire, ConcurrentSendersKeepTheSequenceOrder) {
  // A 20 ms heartbeat puts the client's own messages among those of the four senders, so numbering
  // and sending are contested from inside the client as well.
  SetTiming(20, 300, 2000);
  qwsim::Server& s0 = Serve(0);
  qwsim::Server& s1 = Serve(1);
  MakeClient();
  Register(0);
  Register(1);
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&] {
      for (int n = 0; n < 50; ++n) client_->QueryLevelName(1);
    });
  for (std::thread& t : senders) t.join();
  // Four threads with 50 queries each make 200, and each server has to receive all of them.
  ASSERT_TRUE(s0.WaitMethod("SysGetLvName", 200));
  ASSERT_TRUE(s1.WaitMethod("SysGetLvName", 200));
  EXPECT_TRUE(s0.Anomalies().empty()) << s0.Anomalies().front();
  EXPECT_TRUE(s1.Anomalies().empty()) << s1.Anomalies().front();
}

TEST_F(Wire, AbruptServerLossAndReturn) {
  MakeClient();
  // A separate process, because SIGKILL has to end the server with no chance to say goodbye, which
  // a server inside the test's process can't show.
  pid_t pid = qwsim::SpawnProcess(KES_QWNET_SIM_BIN, qwsim::TestPort(0));
  ASSERT_GT(pid, 0);
  Register(0);
  kill(pid, SIGKILL);
  // Waiting for the dead child makes sure it has let go of the port before the next one is started
  // on it.
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(rec_.WaitCount("OnDisconnect 0 s0 33", 1));
  pid = qwsim::SpawnProcess(KES_QWNET_SIM_BIN, qwsim::TestPort(0));
  ASSERT_GT(pid, 0);
  // The result is kept and checked later, so that the second child is killed and reaped even when
  // the client didn't come back.
  const bool back = rec_.WaitCount("OnConnect 0 s2 0", 2);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(back);
  EXPECT_GE(LogCapture::CountPart("ERROR Connection error. index = '0'"), 1u);
}

TEST_F(Wire, DestroyedWhileConnected) {
  qwsim::Server& s0 = Serve(0);
  MakeClient();
  Register(0);
  // By now the heartbeat timer is running, so the destruction below happens with live timers and
  // not just an open connection.
  ASSERT_TRUE(s0.WaitMethod("SysHeartBeat"));
  client_.reset();  // no DisconnectServer first: the client closes what is attached
  ASSERT_TRUE(s0.WaitKind(qwsim::Record::kDisconnect));
  EXPECT_TRUE(s0.OpenConns().empty());
}

}  // namespace
