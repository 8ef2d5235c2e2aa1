// The QW-NET client without a server: the envelope and the registration
// record against their byte layout, the request checks, and the dispatch
// of answers and notifications handed in directly.
#include <gtest/gtest.h>
#include <regex.h>
#include <stdlib.h>

#include "common/sysenv.h"
#include "duv/port_window.h"
#include "qwnet/qwnet_testutil.h"
#include "testutil.h"

using namespace qwtest;

namespace {

// Checks the client in process, without a server answering. The plain cases call static builders
// or an unconnected client and compare packed bytes, returned codes and log lines; the Dispatch
// cases give a client a real slot, then hand it answers and notifications built from text.
// Outcomes are read from the events a Recorder collected and from the lines LogCapture holds. Both
// pile up until cleared, so each table loop clears them before a case, and a count is only
// meaningful relative to the last clear.
class ClientUnit : public ::testing::Test {
 protected:
  void SetUp() override { LogCapture::Start(); }
  // Error lines of the log.
  static std::vector<std::string> Errors() {
    std::vector<std::string> out;
    // Keeps the log's order and cuts the six characters of the level prefix, so a case lists only
    // the message text. Lines of other levels are dropped here; a test that wants no log at all
    // has to look at LogCapture::Lines itself.
    for (const std::string& l : LogCapture::Lines())
      if (l.compare(0, 6, "ERROR ") == 0) out.push_back(l.substr(6));
    return out;
  }
};

// A str header and body.
std::string Str(const std::string& s) {
  // MessagePack puts a length below 32 into the header byte itself, so the 9 characters of
  // MsgParams give A9. Longer text gets D9 and one length byte, so a 36 character session id gives
  // D9 24. One length byte limits this helper to 255 bytes.
  std::string h = s.size() < 32 ? std::string(1, static_cast<char>(0xA0 | s.size()))
                                 : std::string{static_cast<char>(0xD9), static_cast<char>(s.size())};
  return h + s;
}

// Accepts lower-case hex only, in groups of 8-4-4-4-12. The anchors at both ends make a trailing
// newline or any other extra character fail.
bool IsUuid(const std::string& s) {
  regex_t re;
  regcomp(&re, "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$", REG_EXTENDED | REG_NOSUB);
  const bool ok = regexec(&re, s.c_str(), 0, nullptr, 0) == 0;
  regfree(&re);
  return ok;
}

TEST_F(ClientUnit, EnvelopeBytesSequenceAndWrap) {
  ExternalControlClientImpl c;
  ASSERT_EQ(Error::kSuccess, c.Initialize());
  const std::string sid = c.get_session_id();
  EXPECT_TRUE(IsUuid(sid)) << sid;
  // [ {"MsgParams": nil, "ProtocolVer": "1.2", "SeqNum": 1, "SessionId": sid} ]
  const std::string head = std::string("\x91\x84", 2) + Str("MsgParams");
  // Takes the sequence number already packed, because its width changes with its value: one byte
  // for 1, five bytes for 2147483647. The keys stand in alphabetical order, and a byte comparison
  // fails if the client writes them in another.
  auto tail = [&](const std::string& seq) {
    return Str("ProtocolVer") + Str("1.2") + Str("SeqNum") + seq + Str("SessionId") + Str(sid);
  };
  // An empty any packs as nil (C0), and the first envelope after Initialize carries number 1. The
  // next one carries 2, so each call of make_envelope uses up a number.
  EXPECT_EQ(Hex(head + "\xC0" + tail("\x01")), Hex(Bytes(c.make_envelope(dorvex::type::any()))));
  // Values pass unchanged, integers in their shortest form by sign.
  EXPECT_EQ(Hex(head + Pack("[-1, 200, [7, 1]]") + tail("\x02")), Hex(Bytes(c.make_envelope(Value("[-1, 200, [7, 1]]")))));
  // The value set counts as the last one used: after 2147483646 the next envelope carries
  // 2147483647, packed as CE 7F FF FF FF. The one after that goes to 0 instead of turning
  // negative.
  c.set_seqnum(2147483646);
  EXPECT_EQ(Hex(head + "\xC0" + tail("\xCE\x7F\xFF\xFF\xFF")), Hex(Bytes(c.make_envelope(dorvex::type::any()))));
  // The zero byte is built with an explicit count, since a string made from the literal "\x00"
  // would stop at the terminator and be empty.
  EXPECT_EQ(Hex(head + "\xC0" + tail(std::string(1, '\0'))), Hex(Bytes(c.make_envelope(dorvex::type::any()))));
  // The last envelope carried 0, yet 1 is expected here: the getter gives the number following the
  // last one sent, not that number itself.
  EXPECT_EQ(1, c.get_seqnum());
  EXPECT_EQ("1.2", c.get_protocol_version());
}

TEST_F(ClientUnit, SessionIdFileUnderTheRoot) {
  testutil::TempDir root;
  // Points the system root at an empty temporary directory, so the uuid file cannot be found.
  // SysEnv_Load follows each change of the variable, here and at the end of the test.
  setenv("KESMUND_ROOT", root.path().c_str(), 1);
  SysEnv_Load(true);
  std::string text = "kept";
  // A failed read must leave the caller's string as it was, which is why the text starts with a
  // value that can be recognised afterwards.
  EXPECT_EQ(Error::kFailedToGenerateUuid, ExternalControlClientImpl::create_uuid(text));
  EXPECT_EQ("kept", text);
  EXPECT_EQ(1u, LogCapture::Count("ERROR Failed to generate a uuid."));
  {
    // Initialize reports it and the client works on with an empty id.
    ExternalControlClientImpl c;
    EXPECT_EQ(Error::kFailedToGenerateUuid, c.Initialize());
    EXPECT_EQ("", c.get_session_id());
    EXPECT_EQ(1u, LogCapture::Count("ERROR Failed to set sessionId."));
  }
  LogCapture::Start();
  // The file gets a second line to show that only the first is taken, without its newline. The
  // doubled backslashes leave the \n for the shell's printf to turn into line ends.
  ASSERT_EQ(0, system(("mkdir -p " + root.path() + "/proc/sys/kernel/random && printf "
                       "'01234567-89ab-cdef-0123-456789abcdef\\nsecond\\n' > " +
                       root.path() + "/proc/sys/kernel/random/uuid")
                          .c_str()));
  EXPECT_EQ(Error::kSuccess, ExternalControlClientImpl::create_uuid(text));
  EXPECT_EQ("01234567-89ab-cdef-0123-456789abcdef", text);
  // The environment belongs to the whole process, so the root is put back for the tests that run
  // later.
  unsetenv("KESMUND_ROOT");
  SysEnv_Load(true);
}

// The registration record as the table lays it out.
std::string RegRecord(const DeviceInfo& d, const std::string& manifest) {
  std::string nics;
  // Every interface is wrapped on its own: an array of one (91) holding a map of two (82), not a
  // bare map inside the list.
  for (const DeviceInfo::Nic& n : d.nics) nics += "\x91\x82" + Str("IP") + Str(n.ip_addr) + Str("MacAddr") + Str(n.mac_addr);
  // The map header counts its keys: 88 without a manifest, 89 with one. An empty manifest
  // therefore drops the DevManifestInfo key entirely and does not send it as nil. The outer 91 is
  // the one-element parameter array.
  std::string m = std::string("\x91") + static_cast<char>(0x80 | (manifest.empty() ? 8 : 9));
  m += Str("DevDescription") + Str(d.description) + Str("DevId") + Str(d.id);
  if (!manifest.empty()) m += Str("DevManifestInfo") + manifest;
  m += Str("DevManufacture") + Str(d.manufacture) + Str("DevModel") + Str(d.model) + Str("DevName") + Str(d.name);
  // The list header holds the count in its low four bits, which is enough for up to 15 interfaces.
  // With none it is 90, an empty array, and the key stays.
  m += Str("DevNicList") + static_cast<char>(0x90 | d.nics.size()) + nics;
  m += Str("DevUser") + Str(d.user) + Str("DevVersion") + Str(d.version);
  return m;
}

TEST_F(ClientUnit, RegistrationRecordTable) {
  struct Case {
    int port, protocol;
    bool nics;
    std::string manifest;
  };
  // The port decides whether there is a manifest: 0 and -5 leave it out whatever the protocol.
  // With a usable port, protocol 0 adds HTTP and 1 adds HTTPS, while 7 sends the port alone. Port
  // 80 fits one byte (50); 443 is 01BB in hex and needs the CD prefix with two bytes.
  const Case cases[] = {
      {0, 0, true, ""},
      {-5, 1, true, ""},
      {80, 7, true, std::string("\x91\x81") + Str("DevPort") + "\x50"},
      {80, 0, false, std::string("\x91\x82") + Str("DevPort") + "\x50" + Str("DevProtocol") + Str("HTTP")},
      {443, 1, true, std::string("\x91\x82") + Str("DevPort") + "\xCD\x01\xBB" + Str("DevProtocol") + Str("HTTPS")},
  };
  for (const Case& k : cases) {
    DeviceInfo d = GoodDevice();
    d.port = k.port;
    d.protocol = k.protocol;
    // One branch adds an interface to those the device already has, the other removes them all, so
    // the table covers both a filled and an empty DevNicList.
    if (k.nics)
      d.nics.push_back({"10.0.0.6", "00:aa:bb:cc:dd:ef"});
    else
      d.nics.clear();
    EXPECT_EQ(Hex(RegRecord(d, k.manifest)), Hex(Bytes(ExternalControlClientImpl::convert_device_info(d))))
        << k.port << "/" << k.protocol;
  }
}

// One refusal or acceptance of a request operation.
struct CheckCase {
  const char* what;
  std::function<Error(ExternalControlClientImpl&)> call;
  Error::Code code;
  const char* line;  // the one ERROR line, or null for none
};

Xpt X(int src, int dest, int status) { return Xpt{src, dest, status}; }
XptLevel XL(int src, int dest, int status, std::vector<int32_t> lv) { return XptLevel{src, dest, status, lv}; }
PortName PN(int port, int alias, std::string name) { return PortName{port, alias, name}; }
// The state comes in as a plain int and is cast, so that the table can pass values such as 3 or -1
// that the request check has to refuse.
PortProtection PP(int dest, int state, std::string user, std::string dev) {
  return PortProtection(dest, static_cast<PortProtection::State>(state), user, dev);
}
DestMonitoring DM(int dest, int target, int state) {
  DestMonitoring m;
  m.dest = dest;
  m.target = target;
  m.state = static_cast<DestMonitoring::State>(state);
  return m;
}
Subscription SB(int target, int group, std::vector<int32_t> ports) { return Subscription{target, group, ports}; }

TEST_F(ClientUnit, RequestChecksInRowOrder) {
  // The two names sit on either side of the length limit: 255 characters are accepted, 256 are
  // refused.
  const std::string n255(255, 'n');
  const std::string n256(256, 'n');
  typedef ExternalControlClientImpl C;
  const Error::Code kSent = Error::kInternalError;  // accepted, but no slot is attached
  // Several rows break two rules at once to pin which check runs first. With destination 0 and
  // level 129, SetXptBreakAway reports the level but QueryXpt the destination; group 300 with port
  // 0 reports the group. A status of 0 clears, so the source or monitor target must then be 0 too:
  // X(0, 10, 0) passes and X(5, 10, 0) does not. In a list, one bad item refuses the whole
  // request, as the third item shows.
  const std::vector<CheckCase> cases = {
      {"empty", [](C& c) { return c.SetXpt(std::vector<Xpt>{}); }, Error::kInvalidParameter,
       "Parameter is empty. method='SysSetXpt'"},
      {"xpt clear", [](C& c) { return c.SetXpt(X(0, 10, 0)); }, kSent, nullptr},
      {"xpt clear with src", [](C& c) { return c.SetXpt(X(5, 10, 0)); }, Error::kInvalidPortNumber,
       "Invalid parameter. method='SysSetXpt' SrcNum='5'"},
      {"xpt status", [](C& c) { return c.SetXpt(X(5, 10, 2)); }, Error::kInvalidStatus,
       "Invalid parameter. method='SysSetXpt' DestStatus='2'"},
      {"xpt dest first", [](C& c) { return c.SetXpt(X(5, 0, 1)); }, Error::kInvalidPortNumber,
       "Invalid parameter. method='SysSetXpt' DestNum='0'"},
      {"third item", [](C& c) { return c.SetXpt(std::vector<Xpt>{X(1, 1, 1), X(0, 2, 0), X(10000, 3, 1)}); },
       Error::kInvalidPortNumber, "Invalid parameter. method='SysSetXpt' SrcNum='10000'"},
      {"ba level first", [](C& c) { return c.SetXptBreakAway(XL(5, 0, 1, {129})); }, Error::kInvalidLevelNumber,
       "Invalid parameter. method='SysSetXptBA' Lv='129'"},
      {"query dest first", [](C& c) { return c.QueryXpt(XL(5, 0, 1, {129})); }, Error::kInvalidPortNumber,
       "Invalid parameter. method='SysGetXpt' DestNum='0'"},
      {"ba empty levels", [](C& c) { return c.SetXptBreakAway(XL(5, 10, 1, {})); }, kSent, nullptr},
      {"query xpt ignores src", [](C& c) { return c.QueryXpt(X(99999, 7, 9)); }, kSent, nullptr},
      {"query xpt empty", [](C& c) { return c.QueryXpt(std::vector<Xpt>{}); }, Error::kInvalidParameter,
       "Parameter is empty. method='SysGetXpt'"},
      {"port 9999", [](C& c) { return c.QuerySrcPort(9999); }, kSent, nullptr},
      {"port 10000", [](C& c) { return c.QuerySrcPort(10000); }, Error::kInvalidPortNumber,
       "Invalid parameter. method='SysGetAvailableSrc' SrcNum='10000'"},
      {"port 0", [](C& c) { return c.QueryDestPort(0); }, Error::kInvalidPortNumber,
       "Invalid parameter. method='SysGetAvailableDest' DestNum='0'"},
      {"protection dest", [](C& c) { return c.QueryDestPortProtection(0); }, Error::kInvalidPortNumber,
       "Invalid parameter. method='SysGetProtection' DestNum='0'"},
      {"level 128", [](C& c) { return c.QueryLevelName(128); }, kSent, nullptr},
      {"level 129", [](C& c) { return c.QueryLevelName(129); }, Error::kInvalidLevelNumber,
       "Invalid parameter. method='SysGetLvName' Lv='129'"},
      {"level 0", [](C& c) { return c.SetLevelName(LevelName{0, "V"}); }, Error::kInvalidLevelNumber,
       "Invalid parameter. method='SysSetLvName' LvNum='0'"},
      {"level name 256", [&](C& c) { return c.SetLevelName(LevelName{1, n256}); }, Error::kInvalidCharacterLength,
       nullptr},
      {"alias 8, empty name asked", [](C& c) { return c.QuerySrcPortName(PN(1, 8, "")); }, kSent, nullptr},
      {"alias 9", [](C& c) { return c.QueryDestPortName(PN(1, 9, "")); }, Error::kInvalidAliasNumber,
       "Invalid parameter. method='SysGetDestName' AliasNum='9'"},
      {"alias -1", [](C& c) { return c.SetSrcPortName(PN(1, -1, "A")); }, Error::kInvalidAliasNumber,
       "Invalid parameter. method='SysSetSrcName' AliasNum='-1'"},
      {"name 255", [&](C& c) { return c.SetDestPortName(PN(1, 0, n255)); }, kSent, nullptr},
      {"name 256", [&](C& c) { return c.SetDestPortName(PN(1, 0, n256)); }, Error::kInvalidCharacterLength,
       nullptr},
      {"name empty", [](C& c) { return c.SetSrcPortName(PN(1, 0, "")); }, Error::kInvalidCharacterLength,
       "Invalid parameter. method='SysSetSrcName' SrcName=''"},
      {"snapshot 4096", [](C& c) { return c.SetXptSnapshot(4096); }, kSent, nullptr},
      {"snapshot 4097", [](C& c) { return c.QueryXptSnapshot(4097); }, Error::kInvalidSnapshotId,
       "Invalid parameter. method='SysGetXptSnapshot' XptSnapshotId='4097'"},
      {"snapshot 0", [](C& c) { return c.SetXptSnapshot(0); }, Error::kInvalidSnapshotId,
       "Invalid parameter. method='SysExecXptSnapshot' XptSnapshotId='0'"},
      {"palette 7", [](C& c) { return c.SetSrcPortAttribute(PortAttribute{1, 7}); }, kSent, nullptr},
      {"palette 8", [](C& c) { return c.SetDestPortAttribute(PortAttribute{1, 8}); },
       Error::kInvalidColorPaletteNumber, "Invalid parameter. method='SysSetDestAttribute' ColorPaletteNum='8'"},
      {"attribute port", [](C& c) { return c.QuerySrcPortAttribute(0); }, Error::kInvalidPortNumber,
       "Invalid parameter. method='SysGetSrcAttribute' PortNum='0'"},
      {"status port", [](C& c) { return c.QueryDestPortStatus(PortLevel{10000, {1}}); }, Error::kInvalidPortNumber,
       "Invalid parameter. method='SysGetDestStatus' DestNum='10000'"},
      {"status level", [](C& c) { return c.QuerySrcPortStatus(PortLevel{1, {1, 0}}); }, Error::kInvalidLevelNumber,
       "Invalid parameter. method='SysGetSrcStatus' Lv='0'"},
      {"monitor dest", [](C& c) { return c.SetDestMonitoring(DM(0, 1, 1)); }, Error::kInvalidPortNumber,
       "Invalid parameter. method='SysSetDestMonitor' MonDestNum='0'"},
      {"monitor off with target", [](C& c) { return c.SetDestMonitoring(DM(5, 3, 0)); }, Error::kInvalidPortNumber,
       "Invalid parameter. method='SysSetDestMonitor' MonTargetNum='3'"},
      {"monitor state", [](C& c) { return c.SetDestMonitoring(DM(5, 3, 2)); }, Error::kInvalidStatus,
       "Invalid parameter. method='SysSetDestMonitor' MonDestStatus='2'"},
      {"protect user case", [](C& c) { return c.SetDestPortProtection(PP(4, 1, "User", "panel")); },
       Error::kInvalidCharacterLength, "Mismatch Deviceinfo(DevUser). method='SysSetProtection' UserName='User'"},
      {"protect device", [](C& c) { return c.SetDestPortProtection(PP(4, 1, "user", "other")); },
       Error::kInvalidCharacterLength,
       "Mismatch Deviceinfo(DevName). method='SysSetProtection' DeviceName='other'"},
      {"protect state 3", [](C& c) { return c.SetDestPortProtection(PP(4, 3, "user", "panel")); },
       Error::kInvalidStatus, "Invalid parameter. method='SysSetProtection' Protection='3'"},
      {"protect state -1", [](C& c) { return c.SetDestPortProtection(PP(4, -1, "user", "panel")); },
       Error::kInvalidStatus, "Invalid parameter. method='SysSetProtection' Protection='-1'"},
      {"protect ok", [](C& c) { return c.SetDestPortProtection(PP(4, 2, "user", "panel")); }, kSent, nullptr},
      {"subscribe empty", [](C& c) { return c.SetSubscribe(std::vector<Subscription>{}); }, Error::kInvalidParameter,
       "Parameter is empty. method='SysSubscribe'"},
      {"sources twice", [](C& c) { return c.SetSubscribe({SB(0, 0, {1}), SB(0, 0, {2})}); },
       Error::kInvalidTargetNumber, "Target 'Source' is duplicated."},
      {"destinations twice", [](C& c) { return c.SetSubscribe({SB(1, 0, {}), SB(1, 0, {})}); },
       Error::kInvalidTargetNumber, "Target 'Destination' is duplicated."},
      {"sources and destinations", [](C& c) { return c.SetSubscribe({SB(0, 7, {1, 2}), SB(1, 0, {})}); }, kSent,
       nullptr},
      {"group twice", [](C& c) { return c.SetSubscribe({SB(2, 5, {}), SB(2, 5, {12})}); },
       Error::kInvalidTallyGroupNumber, "Tally group is duplicated. tally_group='5'"},
      {"groups 1 and 255", [](C& c) { return c.SetSubscribe({SB(2, 1, {}), SB(2, 255, {9999})}); }, kSent, nullptr},
      {"group 0", [](C& c) { return c.SetSubscribe(SB(2, 0, {})); }, Error::kInvalidTallyGroupNumber,
       "Invalid parameter. method='SysSubscribe' TallyGroup='0'"},
      {"group before port", [](C& c) { return c.SetSubscribe(SB(2, 300, {0})); }, Error::kInvalidTallyGroupNumber,
       "Invalid parameter. method='SysSubscribe' TallyGroup='300'"},
      {"source group ignored", [](C& c) { return c.SetSubscribe(SB(0, 999, {0})); }, Error::kInvalidPortNumber,
       "Invalid parameter. method='SysSubscribe' Port='0'"},
      {"target 3", [](C& c) { return c.SetSubscribe(SB(3, 1, {})); }, Error::kInvalidParameter,
       "Invalid target. target='3'"},
      {"target -1", [](C& c) { return c.SetSubscribe(SB(-1, 1, {})); }, Error::kInvalidParameter,
       "Invalid target. target='-1'"},
      {"no argument", [](C& c) { return c.QueryXptSnapshotAll(); }, kSent, nullptr},
      {"server status", [](C& c) { return c.QueryServerStatus(); }, kSent, nullptr},
  };
  // SetDestPortProtection compares user and device name with this device exactly, including case:
  // "user" and "panel" pass, "User" does not.
  ExternalControlClientImpl c(GoodDevice());
  c.Initialize();
  for (const CheckCase& k : cases) {
    // Drops what Initialize and the previous case logged, so the lines found below belong to this
    // call alone.
    LogCapture::Clear();
    EXPECT_EQ(k.code, k.call(c).GetCode()) << k.what;
    const std::vector<std::string> errors = Errors();
    // A null line has two meanings, told apart by the code. For an accepted request nothing may be
    // logged at any level; for a refused one, such as a 256 character name, exactly one ERROR line
    // is still required but its text is not compared.
    if (k.line) {
      EXPECT_EQ(std::vector<std::string>{k.line}, errors) << k.what;
    } else if (k.code == kSent) {
      // Nothing attached: no log at all.
      EXPECT_TRUE(LogCapture::Lines().empty()) << k.what << ": " << LogCapture::Lines().front();
    } else {
      EXPECT_EQ(1u, errors.size()) << k.what;
    }
  }
}

// A client with slot 0 attached to a port where nothing listens: its
// socket carries the slot's id for messages handed in directly.
class Dispatch : public ClientUnit {
 protected:
  void SetUp() override {
    ClientUnit::SetUp();
    testutil::ClaimPortWindow();
    // No reconnection attempt while messages are handed in.
    ClientTiming t;
    // One hour, far longer than a test runs. It is set before the client connects, so the first
    // failed attempt already uses it.
    t.reconnect_ms = 3600000;
    qwnet_SetTiming(t);
    client_.Initialize();
    client_.AppendEventHandler(&rec_);
    // Success here does not mean a connection: with nobody listening, the failure arrives later as
    // an OnDisconnect event. Waiting for that event before the log is cleared keeps the lines of
    // the failed attempt out of the first case.
    ASSERT_EQ(Error::kSuccess, client_.ConnectServer(Slot(0, Sys_Port(8199))));
    socket_ = client_.get_socket(0);
    ASSERT_TRUE(rec_.WaitCount("OnDisconnect", 1));
    LogCapture::Clear();
  }
  void TearDown() override {
    client_.DisconnectServer();
    // The timing is set by a free function and not on the client, so it would outlast this
    // fixture; the defaults are restored once the client is disconnected.
    qwnet_SetTiming(ClientTiming());
  }
  // Events other than the connection's own.
  std::vector<std::string> Delivered() const {
    // Only OnDisconnect is filtered out. OnConnect stays visible because the registration cases
    // check it.
    std::vector<std::string> out;
    for (const std::string& e : rec_.Events())
      if (e.compare(0, 12, "OnDisconnect") != 0) out.push_back(e);
    return out;
  }
  Error Answer(const std::string& method, const std::string& result, const std::string& error) {
    // The response is built around a request because dispatch_response gets no method name of its
    // own; the request supplies it together with the matching message id.
    dorvex::Request request(method, dorvex::type::any());
    dorvex::Response response(request.msgid, Value(result), Value(error), request);
    return client_.dispatch_response(socket_, response);
  }
  Error Notice(const std::string& method, const std::string& params) {
    dorvex::Notify n;
    n.method = method;
    // The parameters go in exactly as written, without an envelope, so that broken envelopes can
    // be tested too. Env adds a proper one where it is wanted.
    n.params.msgpack_unpack(Value(params).object());
    return client_.dispatch_notify(socket_, n);
  }
  static std::string Env(const std::string& msg_params) {
    // The number 4 and session id "s" are not the client's own, and notifications carrying them
    // are still expected to reach the handlers.
    return "[{\"MsgParams\": " + msg_params + ", \"ProtocolVer\": \"1.2\", \"SeqNum\": 4, \"SessionId\": \"s\"}]";
  }

  ExternalControlClientImpl client_{GoodDevice()};
  Recorder rec_;
  dorvex::Socket socket_;
};

struct DispatchCase {
  const char* method;
  const char* result;  // or "MsgParams" of a notification
  // Used for answers only; the notification table leaves it as an empty string and never reads it.
  const char* error;
  std::vector<std::string> events;
  std::vector<std::string> errors;
  // The INFO line is written after the error part is read and before the result is converted. So
  // an unreadable error gives no line, while an unreadable result such as {"a": 1} still gives
  // one.
  bool info = true;  // an answer logged at INFO level
};

TEST_F(Dispatch, AnswersErrorsAndConversions) {
  // An error may be nil, giving (0,''), a text alone, giving code 0, or text and code; a map or a
  // code beyond 32 bits stops the event. Unusable rows are dropped singly: a crosspoint status of
  // 2 vanishes silently, an unknown severity is logged. For status 0, SysGetXpt reports source 0
  // although the row says 9, while SysSetXptBA keeps the 9. Status words are case sensitive, so
  // "ERROR" is known and "Error" is not.
  const std::vector<DispatchCase> cases = {
      {"SysGetLvName", "nil", "nil", {"QueryLevelName 0 s0 (0,'') []"}, {}},
      {"SysGetLvName", "[[1, \"V\"]]", "[\"bad\"]", {"QueryLevelName 0 s0 (0,'bad') [{1,'V'}]"}, {}},
      {"SysGetLvName", "nil", "[\"bad\", 7]", {"QueryLevelName 0 s0 (7,'bad') []"}, {}},
      {"SysGetLvName", "nil", "[b\"x\", 7]", {"QueryLevelName 0 s0 (7,'x') []"}, {}},
      {"SysGetLvName", "nil", "{\"m\": 1}", {}, {"invalid type cast."}, false},
      {"SysGetLvName", "nil", "[\"big\", 2147483648]", {}, {"invalid type cast."}, false},
      {"SysGetXpt", "[[[7,1],0,9], [[7,2],1,5], [[7,3],2,5]]", "nil",
       {"QueryXpt 0 s0 (0,'') [{0,7,0,[1]},{5,7,1,[2]}]"}, {}},
      {"SysSetXptBA", "[[[7,1],0,9], [[7,2],1,5], [[7,3],2,5]]", "nil",
       {"SetXptBreakAway 0 s0 (0,'') [{9,7,0,[1]},{5,7,1,[2]}]"}, {}},
      {"SysSetXpt", "{\"a\": 1}", "nil", {}, {"invalid type cast."}},
      {"SysSetXpt", "[[10,0,9], [11,3,1]]", "nil", {"SetXpt 0 s0 (0,'') [{9,10,0}]"}, {}},
      {"SysGetSrcStatus", "[[[3,1],5,[\"error\",[]]], [[4,1],1,[\"\",[]]]]", "nil",
       {"QuerySrcPortStatus 0 s0 (0,'') [{4,1,1,3,[]}]"}, {"Unknown error status (error)."}},
      {"SysGetDestStatus", "[[[3,1],5,[\"error\",[]]]]", "nil", {"QueryDestPortStatus 0 s0 (0,'') []"}, {}},
      {"SysGetSrcStatus", "[[[3,1],0,[\"ERROR\",[[9,\"FATAL\",\"x\"],[8,\"MAJOR\",\"y\"]]]]]", "nil",
       {"QuerySrcPortStatus 0 s0 (0,'') [{3,1,0,2,[{3,8,'y'}]}]"}, {"Unknown severity(FATAL)."}},
      {"SysGetSrcStatus", "[[[3,1],0,[\"Error\",[]]]]", "nil", {"QuerySrcPortStatus 0 s0 (0,'') []"},
       {"Unknown error status (Error)."}},
      {"SysGetServerStatus", "[[1,\"CRITICAL\",\"a\"],[2,\"info\",\"b\"],[3,\"INFO\",\"c\"]]", "nil",
       {"QueryServerStatus 0 s0 (0,'') [{4,1,'a'},{0,3,'c'}]"}, {"Unknown severity(info)."}},
      {"SysGetDestMonLvLink", "[[]]", "nil", {"QueryDestMonitoringLevelLink 0 s0 (0,'') [[]]"}, {}},
      {"SysGetDestMonLvLink", "[[[1,2],[3,4]]]", "nil", {"QueryDestMonitoringLevelLink 0 s0 (0,'') [[{1,2},{3,4}]]"},
       {}},
      {"SysGetDestMonLvLink", "nil", "nil", {"QueryDestMonitoringLevelLink 0 s0 (0,'') []"}, {}},
      {"SysGetDestMonitor", "[[[4,1],1,[6,2]], [[4,2],2,[6,2]]]", "nil",
       {"QueryDestMonitoring 0 s0 (0,'') [{{4,[1]},{6,[2]},1}]"}, {}},
      {"SysSetDestMonitor", "[[4,0,6], [5,3,1]]", "nil", {"SetDestMonitoring 0 s0 (0,'') [{4,6,0}]"}, {}},
      {"SysGetProtection", "[[4,\"u\",\"d\",2], [5,\"u\",\"d\",3]]", "nil",
       {"QueryDestPortProtection 0 s0 (0,'') [{4,2,'u','d'}]"}, {}},
      {"SysExecXptSnapshot", "[1, 4096]", "[\"no\", 3]", {"SetXptSnapshot 0 s0 (3,'no') [1,4096]"}, {}},
      {"SysSubscribe", "[1, 2, 3]", "nil", {"SetSubscribe 0 s0 (0,'')"}, {}},
      {"SysHeartBeat", "nil", "[\"late\", 1]", {}, {}, false},
      {"SysFoo", "nil", "nil", {}, {"response 'SysFoo' not defined."}},
  };
  for (const DispatchCase& k : cases) {
    rec_.Clear();
    LogCapture::Clear();
    // Unreadable answers and unknown methods return success as well, so the return code proves
    // little here; the events and the log lines below are the real check.
    EXPECT_EQ(Error::kSuccess, Answer(k.method, k.result, k.error).GetCode()) << k.method;
    EXPECT_EQ(k.events, Delivered()) << k.method << " " << k.result;
    EXPECT_EQ(k.errors, Errors()) << k.method << " " << k.result;
    // The INFO line of every answer whose error could be read, never of
    // the heartbeat's.
    EXPECT_EQ(k.info ? 1u : 0u, LogCapture::CountPart("INFO recv response from 127.0.0.1:")) << k.method;
  }
  // A socket of neither slot.
  dorvex::Request request("SysGetLvName", dorvex::type::any());
  // A default-constructed socket matches no slot and gives index -1. An answer on it is refused,
  // unlike a notification.
  dorvex::Response response(request.msgid, dorvex::type::any(), dorvex::type::any(), request);
  LogCapture::Clear();
  EXPECT_EQ(Error::kInvalidServerIndex, client_.dispatch_response(dorvex::Socket(), response).GetCode());
  EXPECT_EQ(std::vector<std::string>{"Invalid server index. index='-1'"}, Errors());
  // A message that is no response.
  EXPECT_EQ(Error::kSuccess, client_.dispatch_response(socket_, request).GetCode());
  EXPECT_EQ(1u, LogCapture::Count("ERROR invalid type cast."));
}

TEST_F(Dispatch, RegistrationAnswers) {
  // Refused in any form: one line and OnConnect(28) per handler.
  Recorder second;
  client_.AppendEventHandler(&second);
  // The null handler must not count: the loop below expects two error lines per refusal, one for
  // each real handler, not three.
  client_.AppendEventHandler(nullptr);
  // The three forms are a plain text, text with code, and a map. The server's own code 1001 is not
  // passed on; handlers get 28 each time.
  for (const char* error : {"\"busy\"", "[\"refused\", 1001]", "{\"x\": 1}"}) {
    rec_.Clear();
    LogCapture::Clear();
    Answer("SysRegDevInfo", "nil", error);
    EXPECT_EQ(std::vector<std::string>{"OnConnect 0 s0 28"}, Delivered()) << error;
    EXPECT_EQ(2u, LogCapture::Count("ERROR Failed to register device info.")) << error;
  }
  rec_.Clear();
  Answer("SysRegDevInfo", "[1]", "nil");
  EXPECT_EQ(std::vector<std::string>{"OnConnect 0 s2 0"}, Delivered());
  EXPECT_EQ(2, client_.GetServerInfo(0).state);
  Answer("SysRegDevInfo", "nil", "nil");
  // The events were not cleared between the two answers, so a list still holding one entry shows
  // that a second acceptance raises no further OnConnect.
  EXPECT_EQ(std::vector<std::string>{"OnConnect 0 s2 0"}, Delivered());
}

TEST_F(Dispatch, NotificationEnvelopesAndRows) {
  // The envelope is examined before the method name, so SysFoo with nil fails as a bad cast and
  // only with a readable or empty array as undefined. A bad operation id (3 or -1) refuses the
  // whole notification; a valid one is copied into every row. Bad rows are dropped and the rest
  // delivered, even when nothing is left, which gives an event with []. Extra elements in a row
  // are ignored.
  const std::vector<DispatchCase> cases = {
      {"SysXptChanged", "[{\"MsgParams\": []}]", "", {"XptChanged 0 s0 []"}, {}},
      {"SysXptChanged", "[]", "", {}, {"invalid type cast."}},
      {"SysXptChanged", "[{\"X\": 1}]", "", {}, {"invalid type cast."}},
      {"SysXptChanged", "[[1]]", "", {}, {"invalid type cast."}},
      {"SysXptChanged", "nil", "", {}, {"invalid type cast."}},
      {"SysFoo", "nil", "", {}, {"invalid type cast."}},
      {"SysFoo", "[[1]]", "", {}, {"invalid type cast."}},
      {"SysFoo", "[]", "", {}, {"notify 'SysFoo' not defined."}},
      {"SysFoo", "ENV[]", "", {}, {"notify 'SysFoo' not defined."}},
      {"SysXptChanged", "ENV[[[7,1],0,9], [[7,2],2,5], [[7,3],1,5]]", "",
       {"XptChanged 0 s0 [{9,7,0,[1]},{5,7,1,[3]}]"}, {}},
      {"SysAvailableSrcChanged", "ENV[3, []]", "", {}, {"Invalid operation id(3)."}},
      {"SysAvailableDestChanged", "ENV[2, [[5,[1,2]], [6,[]]]]", "", {"DestPortChanged 0 s0 [{5,[1,2],2},{6,[],2}]"},
       {}},
      {"SysSrcStatusChanged", "ENV[[[3,1],4,[\"NORMAL\",[]]], [[4,1],3,[\"WARNING\",[[1,\"MINOR\",\"m\"]]]]]", "",
       {"SrcPortStatusChanged 0 s0 [{4,1,3,1,[{2,1,'m'}]}]"}, {"Invalid port status(4)."}},
      {"SysDestStatusChanged", "ENV[[[3,1],9,[\"bad\",[]]]]", "", {"DestPortStatusChanged 0 s0 []"},
       {"Invalid port error status(bad)."}},
      {"SysServerStatusChanged", "ENV[[1,\"FATAL\",\"x\"], [2,\"WARNING\",\"w\"]]", "",
       {"ServerStatusChanged 0 s0 [{1,2,'w'}]"}, {"Invalid error severity(FATAL)."}},
      {"SysDestMonitorChanged", "ENV[[[4,1],5,[6,1]]]", "", {"DestMonitoringChanged 0 s0 []"},
       {"Invalid mon dest status(5)."}},
      {"SysProtectionChanged", "ENV[[4,\"u\",\"d\",7], [5,\"u\",\"d\",0]]", "",
       {"DestPortProtectionChanged 0 s0 [{5,0,'u','d'}]"}, {"Invalid protect info(7)."}},
      {"SysDestMonLvLinkChanged", "ENV[[]]", "", {"DestMonitoringLevelLinkChanged 0 s0 [[]]"}, {}},
      {"SysXptSnapshotChanged", "ENV[1, [[2,\"S\"], [3,\"T\"]]]", "",
       {"XptSnapshotChanged 0 s0 [{2,'S',1},{3,'T',1}]"}, {}},
      {"SysXptSnapshotChanged", "ENV[-1, []]", "", {}, {"Invalid operationId(-1)."}},
      {"SysSrcNameChanged", "ENV[[3,1,b\"CAM\"]]", "", {"SrcPortNameChanged 0 s0 [{3,1,'CAM'}]"}, {}},
      {"SysDestAttributeChanged", "ENV[[3,2]]", "", {"DestAttributeChanged 0 s0 [{3,2}]"}, {}},
      {"SysLvNameChanged", "ENV[[1,\"V\",\"extra\"]]", "", {"LevelNameChanged 0 s0 [{1,'V'}]"}, {}},
      {"SysLvNameChanged", "ENV[[2147483648,\"V\"]]", "", {}, {"invalid type cast."}},
  };
  for (const DispatchCase& k : cases) {
    rec_.Clear();
    LogCapture::Clear();
    std::string params = k.result;
    // The ENV marker keeps the table short: "ENV[]" becomes a full envelope with [] as its
    // MsgParams. Text without the marker is sent as it stands.
    if (params.compare(0, 3, "ENV") == 0) params = Env(params.substr(3));
    const Error r = Notice(k.method, params);
    const bool refused = !k.errors.empty() && k.errors[0].compare(0, 7, "Invalid") == 0 && k.events.empty();
    EXPECT_EQ(refused ? Error::kInvalidParameter : Error::kSuccess, r.GetCode()) << k.method << " " << k.result;
    EXPECT_EQ(k.events, Delivered()) << k.method << " " << k.result;
    EXPECT_EQ(k.errors, Errors()) << k.method << " " << k.result;
  }
  // A connection of neither slot is still served, with the default entry.
  rec_.Clear();
  dorvex::Notify n;
  n.method = "SysDestAttributeChanged";
  n.params.msgpack_unpack(Value(Env("[[3,2]]")).object());
  client_.dispatch_notify(dorvex::Socket(), n);
  EXPECT_EQ(std::vector<std::string>{"DestAttributeChanged 0 s0 [{3,2}]"}, Delivered());
}

TEST_F(Dispatch, HandlerListOrderAndDefaults) {
  Recorder a, b, c;
  client_.RemoveEventHandler(&rec_);
  // Appending the same handler again is not filtered, so a is in the list twice and gets each
  // event twice.
  for (Recorder* h : {&a, &b, &a}) client_.AppendEventHandler(h);
  client_.AppendEventHandler(nullptr);
  Notice("SysLvNameChanged", Env("[[1,\"V\"]]"));
  EXPECT_EQ(2u, a.With("LevelNameChanged").size());
  EXPECT_EQ(1u, b.With("LevelNameChanged").size());
  EXPECT_EQ(Error::kSuccess, client_.RemoveEventHandler(&b));
  EXPECT_EQ(Error::kEventHandlerNotRegistered, client_.RemoveEventHandler(&c));
  Notice("SysLvNameChanged", Env("[[1,\"V\"]]"));
  // The recorders keep counting: two events from the first notification and two from the second
  // make 4, while b stays at 1 after its removal.
  EXPECT_EQ(4u, a.With("LevelNameChanged").size());
  EXPECT_EQ(1u, b.With("LevelNameChanged").size());
  // An index outside the slots logs an error and yields a reference to an entry with default
  // values, so the caller gets a usable object and must not take its index 0 for the first slot.
  const ServerInfo& none = client_.GetServerInfo(5);
  EXPECT_EQ(0, none.index);
  EXPECT_EQ("", none.address);
  EXPECT_EQ(0, none.port);
  EXPECT_EQ(0, none.state);
  EXPECT_EQ(1u, LogCapture::Count("ERROR Invalid server index."));
  // The capability limits.
  const Capability& cap = client_.GetCapability();
  // The limits are compared as one list so that a mismatch prints them all. They are the same
  // bounds the request checks apply, for example ports 1 to 9999 and snapshots 1 to 4096. The
  // extra parentheses stop the macro from splitting its arguments at the commas in the braces.
  EXPECT_EQ((std::vector<int32_t>{1, 9999, 1, 128, 0, 8, 0, 7, 1, 255, 1, 4096, 2}),
            (std::vector<int32_t>{cap.port_min, cap.port_max, cap.level_min, cap.level_max, cap.alias_min,
                                  cap.alias_max, cap.color_palette_min, cap.color_palette_max, cap.tally_group_min,
                                  cap.tally_group_max, cap.snapshot_id_min, cap.snapshot_id_max, cap.server_count}));
}

}  // namespace
