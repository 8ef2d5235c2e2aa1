// Connection control without a server: the product table, the settings
// file check, the connected flags and the send thread's network mode.
#include <fstream>

#include "qwnet_harness.h"
#include "rlnk_if/qwnet_ext.h"
#include "rlnk_if/sys_sql.h"

namespace {

using qwnettest::QwnetHarness;

// Drives connection control with files and flags alone, no server. The fixture gives each test a
// directory as the program's root, then starts the harness as unit 1, so the product table and
// settings tests read files written there. The last test switches the connected flags by hand and
// watches the send thread's network mode follow them. Many outcomes are visible only in the log,
// which the harness reads back.
class QwnetExt : public QwnetHarness {
 protected:
  // The root must be in the environment before it is loaded; Start loads the environment again
  // with the key base added. The reset comes last, so each test begins with cleared connection
  // state.
  void SetUp() override {
    setenv("KESMUND_ROOT", root_.path().c_str(), 1);
    SysEnv_Load(true);
    Start(1);
    QwnetExt_ResetForTest();
  }
  // Connection state is reset while the harness still has its queues and log. The root is unset
  // and the environment reloaded last, so a later test does not inherit this directory.
  void TearDown() override {
    QwnetExt_ResetForTest();
    SysConfQWNet_ResetForTest();
    QwnetHarness::TearDown();
    unsetenv("KESMUND_ROOT");
    SysEnv_Load(true);
  }
  // The temporary stream is closed at the end of its statement, so the text is on disk before the
  // path is returned. An existing file is replaced; a missing directory is not created.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = root_.path() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  testutil::TempDir root_;
};

TEST_F(QwnetExt, ProductTable) {
  struct Case {
    const char* text;
    bool ok;
    const char* model;
    const char* serial;
    const char* version;
    const char* logged;
  };
  // Model, serial and version are the 4th, 6th and 8th fields: 1::2:::M:KRV-7:D:5:C:V3 gives
  // KRV-7, 5 and V3. A KRV line without a serial is logged and the search goes on to the next
  // line. A table with no usable line still counts as read and leaves the strings empty.
  const Case cases[] = {
      {"1:2:M:KRV-100:D:1234:C:V2.0:x\n", true, "KRV-100", "1234", "V2.0", nullptr},
      {"1:2:M:KRV-100:D:1234:C:V2.0\n", true, "KRV-100", "1234", "V2.0", nullptr},  // no line break kept
      {"1:2:M:KRV-100:D:1234:C:V2.0\r\n", true, "KRV-100", "1234", "V2.0", nullptr},
      {"1::2:::M:KRV-7:D:5:C:V3\n", true, "KRV-7", "5", "V3", nullptr},  // runs of ':' are one separator
      {"1:2:M:KRV-1:D\n1:2:M:KRV-2:D:22:C:V9\n", true, "KRV-2", "22", "V9", "invalid ProdId SN"},
      {"# 1:2:M:KRV-1:D:1:C:V1\n1:2:M:ABC:D:1:C:V1\n", true, "", "", "", nullptr},  // nothing considered
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that no value is carried over from the case before; the last
    // case expects empty strings.
    std::string model, serial, version;
    const std::string path = Write("table.dat", c.text);
    EXPECT_EQ(c.ok, QwnetConnectionCtrl_ReadProductTable(path.c_str(), &model, &serial, &version)) << c.text;
    EXPECT_EQ(c.model, model) << c.text;
    EXPECT_EQ(c.serial, serial) << c.text;
    EXPECT_EQ(c.version, version) << c.text;
    if (c.logged) {
      EXPECT_NE(std::string::npos, Log().find(c.logged)) << c.text;
    }
  }
  std::string model, serial, version;
  // Only a file that cannot be read makes the result false.
  EXPECT_FALSE(QwnetConnectionCtrl_ReadProductTable((root_.path() + "/none").c_str(), &model, &serial, &version));
  EXPECT_NE(std::string::npos, Log().find("can't get DevName"));
}

TEST_F(QwnetExt, SettingsFile) {
  EXPECT_FALSE(QwnetConnectionCtrl_IsWroteHcqSetting(0));  // no file: logged
  // Write needs this directory. It is made after the first check, which had to find no file.
  ASSERT_EQ(0, system(("mkdir -p " + root_.path() + "/usr/local/bin/rur2/current").c_str()));
  struct Case {
    const char* line;
    int index;
    bool ok;
    const char* logged;
  };
  // Index 0 looks for QWNET_HCQ1 and index 1 for QWNET_HCQ2, so the last line, written for HCQ2
  // but asked with index 0, counts as not set. The third field may be T or S; U is refused.
  const Case cases[] = {
      {"QWNET_HCQ1=10.0.0.1,5000,T\n", 0, true, nullptr},
      {"QWNET_HCQ2=10.0.0.2,5001,S\n", 1, true, nullptr},
      {"#QWNET_HCQ1=10.0.0.1,5000,T\n", 0, false, nullptr},
      {"QWNET_HCQ2=10.0.0.2,5001,U\n", 1, false, "invalid HCQ Option"},
      {"QWNET_HCQ2=10.0.0.2\n", 1, false, "invalid HCQ Port"},
      {"QWNET_HCQ1\n", 0, false, "invalid param"},
      {"QWNET_HCQ2=1,2,T\n", 0, false, "not wrote QW-NET setting[0]"},
  };
  for (const Case& c : cases) {
    Write("usr/local/bin/rur2/current/rur2.conf", c.line);
    // The log grows over the cases, so finding the text once proves nothing. If it was there once
    // before the call, it must be there at least twice after it.
    const size_t before = c.logged ? qwnettest::Count(Log(), c.logged) : 0;
    EXPECT_EQ(c.ok, QwnetConnectionCtrl_IsWroteHcqSetting(c.index)) << c.line;
    if (c.logged) {
      EXPECT_GT(qwnettest::Count(Log(), c.logged), before) << c.line;
    }
  }
  EXPECT_FALSE(QwnetConnectionCtrl_IsWroteHcqSetting(2));
}

TEST_F(QwnetExt, FlagsAndNetworkMode) {
  EXPECT_FALSE(QwnetConnectionCtrl_IsConnected(2));
  EXPECT_NE(std::string::npos, Log().find("err [2]"));
  // Both flags are set without a connection. The network mode stays on while either is set:
  // dropping 0 leaves 1, and dropping 1 turns it off.
  QwnetConnectionCtrl_EnableConnection(0);
  QwnetConnectionCtrl_EnableConnection(1);
  EXPECT_TRUE(QwnetSend_IsNetworkConnected());
  QwnetConnectionCtrl_DisableConnection(2);  // nothing
  QwnetConnectionCtrl_DisableConnection(0);
  EXPECT_TRUE(QwnetSend_IsNetworkConnected()) << "the secondary is still connected";
  QwnetConnectionCtrl_DisableConnection(1);
  EXPECT_FALSE(QwnetSend_IsNetworkConnected());
  // No address configured: not started.
  EXPECT_FALSE(QwnetConnectionCtrl_ConnectToHcq(0));
  // Index 2 names neither server, so the call is refused whatever is configured.
  EXPECT_FALSE(QwnetConnectionCtrl_ConnectToHcq(2));
  const std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("invalid HCQ Primary Ipaddr")) << log;
  EXPECT_NE(std::string::npos, log.find("not start QW-NET[0]")) << log;
  EXPECT_NE(std::string::npos, log.find("no class")) << log;
  EXPECT_NE(std::string::npos, log.find("not start QW-NET[2]")) << log;
}

}  // namespace
