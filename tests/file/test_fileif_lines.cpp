// Request lines of the file service, as a table of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "file/fileif_thread.h"

namespace {

struct LineCase {
  const char* what;
  std::string data;
  FileIfParse result;
  int category;  // when FIP_OK
  const char* field;
  const char* value;
  size_t used;   // when FIP_OK
};

const std::string k20(20, 'f');
const std::string k21(21, 'f');

const LineCase kCases[] = {
    {"claim with LF", "Request#PNL1.File:SETUP.USER_ID:op1\n", FIP_OK, 0, "USER_ID", "op1", 36},
    {"Get with CR LF", "Request#PNL1.File:SHOTBOX.STATUS:Get\r\n", FIP_OK, 9, "STATUS", "Get", 38},
    {"line end split: the CR ends the line", "Request#PNL1.File:SHOTBOX.STATUS:Get\r", FIP_OK, 9, "STATUS", "Get", 37},
    {"the LF of the line before is skipped", "\nRequest#PNL1.File:FMTHUMB.STATUS:Put\n", FIP_OK, 13, "STATUS", "Put", 38},
    {"next line stays", "Request#PNL1.File:KSNAP.STATUS:Standby\nRequest#", FIP_OK, 8, "STATUS", "Standby", 39},
    {"empty value", "Request#PNL1.File:MACRO.STATUS:\n", FIP_OK, 10, "STATUS", "", 32},
    {"20-character field and value", "Request#PNL1.File:EFFECT." + k20 + ":" + k20 + "\n", FIP_OK, 4, k20.c_str(),
     k20.c_str(), 67},
    {"start of the head", "Request#PNL1.Fi", FIP_INCOMPLETE, 0, "", "", 0},
    {"line end not yet there", "Request#PNL1.File:SETUP.USER_ID:op", FIP_INCOMPLETE, 0, "", "", 0},
    {"only line ends", "\r\n", FIP_INCOMPLETE, 0, "", "", 0},
    {"another panel's table", "Request#PNL3.File:SETUP.USER_ID:op1\n", FIP_BAD, 0, "", "", 0},
    {"garbage", "garbage\n", FIP_BAD, 0, "", "", 0},
    {"unknown category", "Request#PNL1.File:SETUPX.USER_ID:a\n", FIP_BAD, 0, "", "", 0},
    {"category prefix", "Request#PNL1.File:SETU.USER_ID:a\n", FIP_BAD, 0, "", "", 0},
    {"category without field", "Request#PNL1.File:SETUP\n", FIP_BAD, 0, "", "", 0},
    {"field without value", "Request#PNL1.File:SETUP.USER_ID\n", FIP_BAD, 0, "", "", 0},
    {"21-character field", "Request#PNL1.File:SETUP." + k21 + ":x\n", FIP_BAD, 0, "", "", 0},
    {"25-character field", "Request#PNL1.File:SETUP.USER_IDUSER_IDUSER_IDxx:x\n", FIP_BAD, 0, "", "", 0},
    {"21-character value", "Request#PNL1.File:SETUP.USER_ID:" + k21 + "\n", FIP_BAD, 0, "", "", 0},
    {"21-character value, no line end yet", "Request#PNL1.File:SETUP.USER_ID:" + k21, FIP_BAD, 0, "", "", 0},
    {"lower-case head", "request#PNL1.File:SETUP.USER_ID:a\n", FIP_BAD, 0, "", "", 0},
};

TEST(FileIfLines, ParseTable) {
  for (const LineCase& c : kCases) {
    SCOPED_TRACE(c.what);
    FileIfRequest req{};
    size_t used = 99;
    EXPECT_EQ(c.result, FileIf_ParseLine(c.data.data(), c.data.size(), "PNL1.File", &req, &used));
    if (c.result == FIP_OK) {
      EXPECT_EQ(c.category, req.category);
      EXPECT_STREQ(c.field, req.field);
      EXPECT_STREQ(c.value, req.value);
      EXPECT_EQ(c.used, used);
    } else {
      EXPECT_EQ(0u, used);
    }
  }
}

// At most 20 line ends after a line are taken with it.
TEST(FileIfLines, LineEndsAfterALine) {
  const std::string line = "Request#PNL1.File:SETUP.STATUS:Get\n" + std::string(25, '\n');
  FileIfRequest req{};
  size_t used = 0;
  ASSERT_EQ(FIP_OK, FileIf_ParseLine(line.data(), line.size(), "PNL1.File", &req, &used));
  EXPECT_EQ(35u + 20u, used);
}

}  // namespace
