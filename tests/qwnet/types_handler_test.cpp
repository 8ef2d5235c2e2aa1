// Value types and the event handler's default operations.
#include <gtest/gtest.h>

#include "qwnet/qwnet_client.h"

namespace {

using namespace qwnet;

// Checks two things about the client's public types without any connection. The first two tests
// take the value structs: what a freshly declared one holds, what the constructors fill, and that
// a copy shares no storage with its source. The last two take the event handler interface: a
// handler that overrides nothing answers success to each call, and one that overrides a single
// operation is reached, and destroyed, through a base pointer. Each test builds its own objects,
// so they can run in any order.
TEST(QwnetTypes, DefaultsAreZeroOrEmpty) {
  Xpt x;
  // Adding the fields lets one line cover them all: with the others at 0, a single nonzero default
  // makes the sum differ from 0. The same shorthand is used for the structs below.
  EXPECT_EQ(0, x.src + x.dest + x.status);
  XptLevel xl;
  EXPECT_EQ(0, xl.src + xl.dest + xl.status);
  EXPECT_TRUE(xl.levels.empty());
  PortName pn;
  EXPECT_EQ(0, pn.port + pn.alias);
  EXPECT_TRUE(pn.name.empty());
  PortLevel pl;
  EXPECT_EQ(0, pl.port);
  EXPECT_TRUE(pl.levels.empty());
  PortProtection pp;
  EXPECT_EQ(0, pp.dest + pp.state);
  EXPECT_TRUE(pp.user_name.empty() && pp.device_name.empty());
  LevelName ln;
  EXPECT_EQ(0, ln.level);
  EXPECT_TRUE(ln.name.empty());
  DestMonitoring dm;
  EXPECT_EQ(0, dm.dest + dm.target + dm.state);
  PortAttribute pa;
  EXPECT_EQ(0, pa.port + pa.color_palette);
  Subscription s;
  EXPECT_EQ(0, s.target + s.tally_group);
  EXPECT_TRUE(s.ports.empty());
  PortStatus ps;
  // The sum also reaches into the nested error_info, so its status must start at 0 as well.
  EXPECT_EQ(0, ps.port + ps.level + ps.state + ps.error_info.status);
  EXPECT_TRUE(ps.error_info.errors.empty());
  DeviceError de;
  EXPECT_EQ(0, de.severity + de.code);
  EXPECT_TRUE(de.message.empty());
  PortChanged pc;
  EXPECT_EQ(0, pc.port + pc.operation);
  EXPECT_TRUE(pc.levels.empty());
  DestMonitoringLevel dml;
  EXPECT_EQ(0, dml.dest.port + dml.target.port + dml.state);
  DestMonitoringLevelLink link;
  EXPECT_TRUE(link.links.empty());
  DestMonitoringLevelLink::MainProxyLevel mp;
  EXPECT_EQ(0, mp.main_level + mp.proxy_level);
  XptSnapshot xs;
  EXPECT_EQ(0, xs.id);
  XptSnapshotChanged xc;
  EXPECT_EQ(0, xc.id + xc.operation);
  DeviceInfo di;
  EXPECT_TRUE(di.id.empty() && di.nics.empty());
  EXPECT_EQ(0, di.protocol + di.port);
  ConnectOption co;
  EXPECT_EQ(ConnectOption::kTcp, co.protocol);
  // Not every default is zero: the timeout starts at -1, so it has to be checked on its own and
  // not in a sum.
  EXPECT_EQ(-1, co.timeout);
  EXPECT_TRUE(co.interface.empty());
  ServerInfo si;
  EXPECT_EQ(ServerInfo::kPrimary, si.index);
  EXPECT_EQ(0, si.port + si.state);
  // The option nested in a ServerInfo keeps the same -1 timeout as a ConnectOption declared alone.
  EXPECT_EQ(-1, si.option.timeout);
}

TEST(QwnetTypes, ConstructorsFillTheListedFieldsAndCopiesStandAlone) {
  PortProtection pp(10, PortProtection::kState2, "u", "d");
  EXPECT_EQ(10, pp.dest);
  // Compared with the plain number on purpose: kState2 must have the value 2, not just match
  // itself.
  EXPECT_EQ(2, pp.state);
  EXPECT_EQ("u", pp.user_name);
  EXPECT_EQ("d", pp.device_name);
  // The inner braces build a port with its level list, so {1, {2}} is port 1 on level 2 for the
  // destination and {3, {4}} is port 3 on level 4 for the target.
  DestMonitoringLevel dml({1, {2}}, {3, {4}}, DestMonitoring::kOn);
  EXPECT_EQ(1, dml.dest.port);
  EXPECT_EQ(std::vector<int32_t>{2}, dml.dest.levels);
  EXPECT_EQ(3, dml.target.port);
  EXPECT_EQ(std::vector<int32_t>{4}, dml.target.levels);
  EXPECT_EQ(DestMonitoring::kOn, dml.state);
  DestMonitoringLevel copy = dml;
  // Changes one vector and one plain field of the copy. The source must still have one level, not
  // two, and target port 3, not 7.
  copy.dest.levels.push_back(9);
  copy.target.port = 7;
  EXPECT_EQ(1u, dml.dest.levels.size());
  EXPECT_EQ(3, dml.target.port);
  PortStatus ps;
  ps.error_info.errors.push_back({DeviceError::kMajor, 5, "fan"});
  PortStatus ps2 = ps;
  // The same check two steps down: the message sits in a vector inside error_info, so a copy that
  // shared that vector would turn "fan" into "psu" in the source too.
  ps2.error_info.errors[0].message = "psu";
  EXPECT_EQ("fan", ps.error_info.errors[0].message);
}

// Overrides nothing: every operation answers success.
class Quiet : public ExternalControlClient::EventHandler {};

TEST(QwnetEventHandler, DefaultsDoNothingAndReturnSuccess) {
  Quiet q;
  // The calls go through the base reference, so it is the interface's own default bodies that
  // answer.
  ExternalControlClient::EventHandler& h = q;
  const ServerInfo s;
  // A request error with a nonzero code, handed to each response below. The defaults must still
  // return success, which shows that they do not pass the request's error on.
  const RequestError e(3, "x");
  const Error ok;
  // A failed connection is reported here, yet the answer is success: the default does not return
  // the error it was given.
  EXPECT_EQ(ok, h.OnConnect(s, Error::kDeviceInfoRegistrationFail));
  EXPECT_EQ(ok, h.OnDisconnect(s, Error::kInternalError));
  // One entry here and an empty list in most calls below: the default's answer is success in both
  // cases.
  EXPECT_EQ(ok, h.OnResponseSetXpt(s, {Xpt{}}, e));
  EXPECT_EQ(ok, h.OnResponseSetXptBreakAway(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseSetSrcPortName(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseSetDestPortName(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseSetDestPortProtection(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseSetLevelName(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseSetDestMonitoring(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseSetXptSnapshot(s, {1, 2}, e));
  EXPECT_EQ(ok, h.OnResponseSetSrcAttribute(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseSetDestAttribute(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseSetSubscribe(s, e));
  EXPECT_EQ(ok, h.OnResponseQueryServerStatus(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQuerySrcPort(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQueryDestPort(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQueryXpt(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQuerySrcPortName(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQueryDestPortName(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQueryDestPortProtection(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQuerySrcPortStatus(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQueryDestPortStatus(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQueryLevelName(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQueryDestMonitoring(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQueryDestMonitoringLevelLink(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQueryXptSnapshot(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQuerySrcAttribute(s, {}, e));
  EXPECT_EQ(ok, h.OnResponseQueryDestAttribute(s, {}, e));
  // From here on the operations are notifications, which take no RequestError because no request
  // of the client is being answered.
  EXPECT_EQ(ok, h.OnNotifyXptChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifySrcPortChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifyDestPortChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifySrcPortNameChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifyDestPortNameChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifyDestPortProtectionChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifyLevelNameChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifySrcPortStatusChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifyDestPortStatusChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifyServerStatusChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifyDestMonitoringChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifyDestMonitoringLevelLinkChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifyXptSnapshotChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifySrcAttributeChanged(s, {}));
  EXPECT_EQ(ok, h.OnNotifyDestAttributeChanged(s, {}));
}

// A derived handler overrides one operation and is reached through the
// interface; deleting through the interface runs the derived destructor.
TEST(QwnetEventHandler, OverrideReachedThroughTheInterface) {
  // Static because a member function of a local class cannot use an automatic variable of the
  // enclosing function, and the count must outlive the deleted object.
  static int destroyed = 0;
  struct Counting : ExternalControlClient::EventHandler {
    int xpts = 0;
    // The override keyword compiles only when the base destructor is virtual, which the delete
    // through the interface depends on.
    ~Counting() override { ++destroyed; }
    Error OnNotifyXptChanged(const ServerInfo&, const std::vector<XptLevel>& list) override {
      xpts += static_cast<int>(list.size());
      // An answer other than success, so the caller can tell this body from the default one.
      return Error::kNotImplemented;
    }
  };
  // Both pointers name one object: h makes the calls and the delete, c only reads the counter the
  // interface does not have. xpts must therefore be read before the delete.
  auto* c = new Counting;
  ExternalControlClient::EventHandler* h = c;
  EXPECT_EQ(Error::kNotImplemented, h->OnNotifyXptChanged(ServerInfo{}, {XptLevel{}, XptLevel{}}));
  EXPECT_EQ(2, c->xpts);
  // An operation that is not overridden keeps its default answer next to the overridden one.
  EXPECT_EQ(Error::kSuccess, h->OnNotifyDestPortChanged(ServerInfo{}, {}));
  delete h;
  EXPECT_EQ(1, destroyed);
}

}  // namespace
