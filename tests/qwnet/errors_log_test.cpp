// Result texts, the name and device information checks and the client log.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "qwnet/qwnet_client_impl.h"

using qwnet::DeviceInfo;
using qwnet::Error;
using Impl = qwnet::ExternalControlClientImpl;

namespace {

// Collects the client's log lines through the callback; level 3 lets all through.
class LogCapture : public ::testing::Test {
 protected:
  // The log settings are static members of the client, so they belong to the whole process; each
  // test sets them again here and does not rely on what an earlier one left.
  void SetUp() override {
    lines_.clear();
    ASSERT_EQ(Error::kSuccess, Impl::SetLogLevel(Error::kDebug));
    // The callback holds this fixture's address, so it must be withdrawn before the fixture is
    // destroyed, which TearDown does. One call adds one entry to each of the three lists.
    Impl::EnableLogCallback([this](Error::Level lv, const char* file, int, const char* func, const char* msg) {
      lines_.push_back(std::string(msg));
      files_.push_back(file);
      levels_.push_back(lv);
    });
  }
  // Runs even after a failed ASSERT in the test body, so neither the pointer to this fixture nor a
  // switched-on stderr output reaches the next test. Setting the library's level to none also
  // keeps its own lines quiet.
  void TearDown() override {
    Impl::DisableLogCallback();
    Impl::DisableLogStderr();
    dorvex::log::SetLevel(dorvex::log::kNone);
  }
  std::string All() const {
    std::string s;
    for (const auto& l : lines_) s += l + "|";
    return s;
  }
  std::vector<std::string> lines_;
  std::vector<std::string> files_;
  std::vector<Error::Level> levels_;
};

// The baseline that passes, from which each table row spoils one thing. It needs at least one nic,
// because rows write to nics[0], and the mixed-case MAC keeps both letter cases covered.
DeviceInfo GoodInfo() {
  DeviceInfo d;
  d.id = "01234567-89ab-cdef-0123-456789abcdef";
  d.name = "Panel.1";
  d.user = "op";
  d.model = "m";
  d.manufacture = "k";
  d.version = "1.0";
  d.description = "d";
  d.nics.push_back({"192.168.0.10", "AA:bb:0C:dd:EE:ff"});
  return d;
}

// Codes are cast from plain numbers so that the table can also go outside the enum: 33 still has
// its own text, while 34 and -1 both fall back to "unknown error".
TEST(QwnetError, TextsAndComparison) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "success"},
      {9, "invalid character"},
      {14, "invalid error level"},
      {21, "already connected"},
      {28, "device info registration fail"},
      {32, "failed to generate uuid"},
      {33, "internal error <dorvex error>"},
      {34, "unknown error"},
      {-1, "unknown error"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, Error(static_cast<Error::Code>(c.code)).GetMessage()) << c.code;
  // The four lines cover the operand orders: object with code, code with object, and object with
  // object.
  EXPECT_TRUE(Error(Error::kAlreadyConnected) == Error::kAlreadyConnected);
  EXPECT_TRUE(Error::kAlreadyConnected == Error(static_cast<Error::Code>(21)));
  EXPECT_TRUE(Error::kAlreadyDisconnected != Error(Error::kAlreadyConnected));
  EXPECT_TRUE(Error(Error::kSuccess) != Error(Error::kInvalidParameter));
  qwnet::RequestError none;
  EXPECT_TRUE(none == 0);
  EXPECT_EQ("", none.GetMessage());
  // The code needs more than 32 bits. Cut to an int32_t, -5000000000 would become -705032704 and
  // the comparison below would fail.
  qwnet::RequestError big(-5000000000LL, "refused");
  EXPECT_TRUE(big == -5000000000LL);
  EXPECT_TRUE(big != 0);
  EXPECT_EQ("refused", big.GetMessage());
}

// A period or space is refused only at the ends, so "a.b" and "a b" pass. Every refused text gives
// exactly one line, even when several characters are bad: the two high bytes of the row with 0xC3
// report just the first.
TEST_F(LogCapture, CharacterRules) {
  const struct {
    // In the rows, a literal such as "\x01" "ab" is split because a hex escape takes every hex
    // digit that follows; written in one piece, the a and b would become part of the escape.
    std::string text;
    bool ok;
    // Bytes from 0x80 up appear sign-extended in these lines: 0xC3 is -61 as a signed char, and
    // widened to int it prints as 0xffffffc3.
    const char* line;  // the log line it gives, when refused
  } cases[] = {
      {"a.b", true, ""},
      {"a b", true, ""},
      {"x", true, ""},
      {".ab", false, "Period or space is used in the prefix"},
      {" ab", false, "Period or space is used in the prefix"},
      {"ab ", false, "Period or space is used in the suffix"},
      {"ab.", false, "Period or space is used in the suffix"},
      {"a/b", false, "Invalid character('/'). "},
      {"ab#/", false, "Invalid character('#'). "},  // list order, not text order
      {"|a\"", false, "Invalid character('\"'). "},
      {"a\x01" "b", false, "code renge error.(0x20-0x7e) ('0x1'). "},
      {"a\xC3\xA9", false, "code renge error.(0x20-0x7e) ('0xffffffc3'). "},
      // Both ends are checked too.
      {"\x01" "ab", false, "code renge error.(0x20-0x7e) ('0x1'). "},
      {"ab\x7f", false, "code renge error.(0x20-0x7e) ('0x7f'). "},
      {"\x80", false, "code renge error.(0x20-0x7e) ('0xffffff80'). "},
  };
  for (const auto& c : cases) {
    // Without this, the count of one below would include the lines of earlier rows.
    lines_.clear();
    EXPECT_EQ(c.ok, Impl::check_invalid_characters(c.text)) << c.text;
    if (c.ok) {
      EXPECT_TRUE(lines_.empty()) << c.text << ": " << All();
    } else {
      // Must be an ASSERT, since the next line reads lines_[0], which does not exist when nothing
      // was logged.
      ASSERT_EQ(1u, lines_.size()) << c.text << ": " << All();
      EXPECT_EQ(c.line, lines_[0]) << c.text;
      EXPECT_EQ(Error::kError, levels_[0]);
      EXPECT_EQ("qwnet_client_impl", files_[0]);
    }
  }
}

TEST_F(LogCapture, DeviceInfoChecks) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the row lambdas capture nothing.
    void (*change)(DeviceInfo&);
    Error::Code code;
    // Null means the last line is not compared. Failing rows must still log something, and
    // successful rows must log nothing.
    const char* last_line;
  };
  // Rows come in pairs around each limit: 64 bytes pass and 65 fail for the name, 255 pass and 256
  // fail for the description. The short uuid group moves one digit to the end, so the text keeps
  // its 36 characters and only the grouping is wrong. The id may have text around it, whereas a
  // MAC address must match as a whole. A slash is refused in the name but accepted in the model.
  const Case cases[] = {
      {"good", [](DeviceInfo&) {}, Error::kSuccess, nullptr},
      {"text around the uuid", [](DeviceInfo& d) { d.id = "x" + d.id + "y"; }, Error::kSuccess, nullptr},
      {"64-byte name", [](DeviceInfo& d) { d.name = std::string(64, 'n'); }, Error::kSuccess, nullptr},
      {"255-byte description", [](DeviceInfo& d) { d.description = std::string(255, 'd'); }, Error::kSuccess,
       nullptr},
      {"no nics", [](DeviceInfo& d) { d.nics.clear(); }, Error::kSuccess, nullptr},
      {"short uuid group", [](DeviceInfo& d) { d.id = "0123456-89ab-cdef-0123-456789abcdef0"; },
       Error::kInvalidFormat, "Invalid format(DevId). method='SysRegDevInfo' id='0123456-89ab-cdef-0123-456789abcdef0'"},
      {"bad id and bad name",
       [](DeviceInfo& d) {
         // Two fields are bad at once, and the expected result names the id: it is checked before
         // the name and the first failure ends the check.
         d.id = "none";
         d.name = "";
       },
       Error::kInvalidFormat, "Invalid format(DevId). method='SysRegDevInfo' id='none'"},
      {"65-byte name", [](DeviceInfo& d) { d.name = std::string(65, 'n'); }, Error::kInvalidCharacterLength,
       nullptr},
      {"empty name", [](DeviceInfo& d) { d.name = ""; }, Error::kInvalidCharacterLength,
       "Invalid parameter(DevName). method='SysRegDevInfo' name=''"},
      {"name with slash", [](DeviceInfo& d) { d.name = "a/b"; }, Error::kInvalidCharacter,
       "Invalid parameter(DevName). method='SysRegDevInfo' name='a/b'"},
      {"empty user", [](DeviceInfo& d) { d.user = ""; }, Error::kInvalidCharacterLength,
       "Invalid parameter(DevUser). method='SysRegDevInfo' user=''"},
      {"user with period first", [](DeviceInfo& d) { d.user = ".u"; }, Error::kInvalidCharacter,
       "Invalid parameter(DevUser). method='SysRegDevInfo' user='.u'"},
      {"65-byte model", [](DeviceInfo& d) { d.model = std::string(65, 'm'); }, Error::kInvalidCharacterLength,
       nullptr},
      {"model with slash is fine", [](DeviceInfo& d) { d.model = "a/b"; }, Error::kSuccess, nullptr},
      {"empty manufacture", [](DeviceInfo& d) { d.manufacture = ""; }, Error::kInvalidCharacterLength,
       "Invalid parameter(DevManufacture). method='SysRegDevInfo' manufacture=''"},
      {"empty version", [](DeviceInfo& d) { d.version = ""; }, Error::kInvalidCharacterLength,
       "Invalid parameter(DevVersion). method='SysRegDevInfo' version=''"},
      {"256-byte description", [](DeviceInfo& d) { d.description = std::string(256, 'd'); },
       Error::kInvalidCharacterLength, nullptr},
      {"ip part above 255", [](DeviceInfo& d) { d.nics[0].ip_addr = "1.2.3.256"; }, Error::kInvalidFormat,
       "Invalid parameter(IP). method='SysRegDevInfo' ip_addr='1.2.3.256'"},
      {"short address forms are kept", [](DeviceInfo& d) { d.nics[0].ip_addr = "0x7f.1"; }, Error::kSuccess,
       nullptr},
      {"second nic bad ip",
       [](DeviceInfo& d) { d.nics.push_back({"x", "00:11:22:33:44:55"}); }, Error::kInvalidFormat,
       "Invalid parameter(IP). method='SysRegDevInfo' ip_addr='x'"},
      {"mac with hyphens", [](DeviceInfo& d) { d.nics[0].mac_addr = "aa-bb-cc-dd-ee-ff"; }, Error::kInvalidFormat,
       "Invalid format(MacAddr). method='SysRegDevInfo' mac_addr='aa-bb-cc-dd-ee-ff'"},
      {"mac with a seventh group", [](DeviceInfo& d) { d.nics[0].mac_addr = "aa:bb:cc:dd:ee:ff:00"; },
       Error::kInvalidFormat, nullptr},
      // The anchors hold for the whole text, not for one line of it.
      {"mac then a line", [](DeviceInfo& d) { d.nics[0].mac_addr = "aa:bb:cc:dd:ee:ff\nzz"; },
       Error::kInvalidFormat, nullptr},
      {"a line then mac", [](DeviceInfo& d) { d.nics[0].mac_addr = "zz\naa:bb:cc:dd:ee:ff"; },
       Error::kInvalidFormat, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, so that no change carries over to the next one.
    DeviceInfo d = GoodInfo();
    c.change(d);
    lines_.clear();
    EXPECT_EQ(c.code, Impl::check_device_info(d).GetCode()) << c.what;
    if (c.code == Error::kSuccess) {
      EXPECT_TRUE(lines_.empty()) << c.what << ": " << All();
    } else {
      ASSERT_FALSE(lines_.empty()) << c.what;
    }
    if (c.last_line) {
      // The last line is the one that names the field; a pattern failure puts a general line
      // before it.
      EXPECT_EQ(c.last_line, lines_.back()) << c.what;
    }
  }
  // A failed pattern check says so before the line of the field.
  DeviceInfo d = GoodInfo();
  d.id = "none";
  lines_.clear();
  Impl::check_device_info(d);
  // One general line and one for the field. The ASSERT also guards the read of lines_[0].
  ASSERT_EQ(2u, lines_.size());
  EXPECT_EQ("format check failed.", lines_[0]);
}

TEST_F(LogCapture, FormatCheckRegexCompileFailure) {
  // The brace opens a repeat count that is never given or closed, so the pattern is invalid. The
  // check answers false, lets no exception out, and logs its own line in place of "format check
  // failed.".
  EXPECT_FALSE(Impl::check_format("abc", "a{"));
  ASSERT_EQ(1u, lines_.size());
  EXPECT_EQ("Regex compile failed.", lines_[0]);
}

TEST(QwnetChecks, RangeAndConversions) {
  // Both bounds belong to the range: 1 and 9999 pass, 0 and 10000 do not.
  EXPECT_TRUE(Impl::check_range(1, 1, 9999));
  EXPECT_TRUE(Impl::check_range(9999, 1, 9999));
  EXPECT_FALSE(Impl::check_range(0, 1, 9999));
  EXPECT_FALSE(Impl::check_range(10000, 1, 9999));
  const char* sev[] = {"INFO", "WARNING", "MINOR", "MAJOR", "CRITICAL"};
  // The position in sev is the numeric value of the severity, so reordering the enum breaks this
  // test.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(sev[i], Impl::convert_device_error_severity(static_cast<qwnet::DeviceError::Severity>(i)));
  // One past the last severity and one below the first both give an empty text.
  EXPECT_EQ("", Impl::convert_device_error_severity(static_cast<qwnet::DeviceError::Severity>(5)));
  EXPECT_EQ("", Impl::convert_device_error_severity(static_cast<qwnet::DeviceError::Severity>(-1)));
  // Runs from one below the first state to one above the last, so both ends of the valid range are
  // crossed.
  for (int i = -1; i <= 3; ++i) {
    // A valid state converts to its own number and any other to -1: 2 gives 2, 3 gives -1. The
    // monitoring state below ends at 1, so there 2 already gives -1.
    EXPECT_EQ(i >= 0 && i <= 2 ? i : -1,
              Impl::convert_port_protection_state(static_cast<qwnet::PortProtection::State>(i)));
    EXPECT_EQ(i >= 0 && i <= 1 ? i : -1,
              Impl::convert_dest_monitoring_state(static_cast<qwnet::DestMonitoring::State>(i)));
  }
}

TEST_F(LogCapture, LevelFilter) {
  ASSERT_EQ(Error::kSuccess, Impl::SetLogLevel(Error::kWarning));
  // A lower number is more severe. With the level at kWarning, which is 1, levels 0 and 1 pass
  // while 2 and 3 are dropped.
  for (int lv = 0; lv <= 3; ++lv) QWNET_LOG(static_cast<Error::Level>(lv), "line %d", lv);
  EXPECT_EQ("line 0|line 1|", All());
  // Invalid levels change nothing.
  EXPECT_EQ(Error::kInvalidErrorLevel, Impl::SetLogLevel(static_cast<Error::Level>(4)));
  EXPECT_EQ(Error::kInvalidErrorLevel, Impl::SetLogLevel(static_cast<Error::Level>(-1)));
  // Read from the library, which shows that SetLogLevel stores the level there and that the two
  // refused calls left it alone.
  EXPECT_EQ(dorvex::log::kWarning, dorvex::log::GetLevel());
  lines_.clear();
  // Set through the library, because SetLogLevel takes only the client's four levels.
  dorvex::log::SetLevel(dorvex::log::kNone);
  QWNET_LOG(Error::kError, "off");
  EXPECT_FALSE(qwnet::DoLogPrint(Error::kError));
  // A level above the client's four lets nothing through either.
  dorvex::log::SetLevel(dorvex::log::kDebugFull);
  QWNET_LOG(Error::kError, "full");
  EXPECT_TRUE(lines_.empty()) << All();
}

TEST_F(LogCapture, LongMessageIsCut) {
  std::string big(5000, 'm');
  // A text that is too long still arrives as one line, cut at the end: 5000 bytes go in and 4095
  // come out.
  QWNET_LOG(Error::kError, "%s", big.c_str());
  ASSERT_EQ(1u, lines_.size());
  EXPECT_EQ(4095u, lines_[0].size());
}

TEST_F(LogCapture, LibraryLinesReachTheCallbackWithTheirLevelName) {
  qwnet::DorvexLog(dorvex::log::kWarning, "f", 1, "fn", "lib warn");
  // A line marked with level none is dropped, so only two of the three calls are counted below.
  qwnet::DorvexLog(dorvex::log::kNone, "f", 1, "fn", "never");
  qwnet::DorvexLog(dorvex::log::kDebugFull, "f", 1, "fn", "odd");
  ASSERT_EQ(2u, lines_.size()) << All();
  EXPECT_EQ(Error::kWarning, levels_[0]);
  EXPECT_EQ("odd", lines_[1]);
  // kDebugFull has no counterpart among the client's levels and reaches the callback as an error.
  EXPECT_EQ(Error::kError, levels_[1]);
  testing::internal::CaptureStderr();
  Impl::EnableLogStderr();
  qwnet::DorvexLog(dorvex::log::kDebugFull, "f", 1, "fn", "odd");
  std::string err = testing::internal::GetCapturedStderr();
  // On stderr the same level has no name, which leaves the second pair of brackets empty.
  EXPECT_NE(std::string::npos, err.find(" [qwnet_sdk][]:odd\n")) << err;
}

// Goes through three stages, numbered in the texts: both outputs on, stderr alone, and both off.
TEST_F(LogCapture, StderrLinesAndWithdrawnLibraryCallback) {
  Impl::EnableLogStderr();
  testing::internal::CaptureStderr();
  QWNET_LOG(Error::kError, "own %d", 1);
  DORVEX_LOG(dorvex::log::kError, "library %d", 1);
  // Withdrawing the callback also cuts off the library's lines, so "library 2" does not reach
  // stderr although "own 2" does.
  Impl::DisableLogCallback();
  QWNET_LOG(Error::kError, "own %d", 2);
  DORVEX_LOG(dorvex::log::kError, "library %d", 2);
  Impl::DisableLogStderr();
  QWNET_LOG(Error::kError, "own %d", 3);
  std::string err = testing::internal::GetCapturedStderr();
  // The multiline flag lets ^ and $ match at each line; the captured text holds several, and
  // without it the anchors would mean the whole text.
  const std::regex line(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \[qwnet_sdk\]\[ERROR\]:own 1$)",
                        std::regex::multiline);
  EXPECT_TRUE(std::regex_search(err, line)) << err;
  EXPECT_NE(std::string::npos, err.find("[qwnet_sdk][ERROR]:library 1\n")) << err;
  EXPECT_NE(std::string::npos, err.find("[qwnet_sdk][ERROR]:own 2\n")) << err;
  EXPECT_EQ(std::string::npos, err.find("library 2")) << err;
  EXPECT_EQ(std::string::npos, err.find("own 3")) << err;
  // The callback saw the lines up to its withdrawal.
  EXPECT_EQ("own 1|library 1|", All());
}

}  // namespace
