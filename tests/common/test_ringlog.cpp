/*
 * Checks the fixed-size ring logs, the registry that gives a log a slot and a "log.<name>" debug
 * command, and the system log built on them. A test creates a log, registers callbacks for it,
 * runs commands through DbgCmdExec and compares the text collected by PrintCapture. Registries and
 * printer are shared by the whole process, so the fixture resets them around a test and frees the
 * two global logs. Registration order matters, because the slot number decides the bit in
 * "log.select" and the place in "log.all".
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/dbgfunc.h"
#include "common/ringlog.h"
#include "common/sysenv.h"
#include "common/sysinfo.h"
#include "testutil.h"

using testutil::Lines;
using testutil::PrintCapture;

namespace {
// Global because the clear, disable and enable callbacks take no argument, and the display
// callback gets only the printer.
LogInfo_t g_log;
// Prints "ordinal:value", counting from the oldest entry. A value that LogGet does not fill in
// prints as 0.
void show_entry(const LogInfo_t* info, uint32_t slot, uint32_t ordinal, DbgPrintf_t pf) {
  uint32_t v = 0;
  LogGet(info, slot, &v, sizeof v);
  pf("%u:%u\n", ordinal, v);
}
void show(DbgPrintf_t pf) { LogEachIndexDo(&g_log, show_entry, pf); }
void clr() { LogClear(&g_log); }
void dis() { LogDisable(&g_log); }
void ena() { LogEnable(&g_log); }

LogInfo_t g_second;
// Prints a fixed word instead of entries, so a test can see that this slot was displayed whatever
// its log holds.
void show2(DbgPrintf_t pf) { pf("second\n"); }
void clr2() {}
void dis2() { LogDisable(&g_second); }
void ena2() { LogEnable(&g_second); }

class RingLogTest : public ::testing::Test {
 protected:
  // The registries are emptied first so that slots start at 0 again, and the printer is set after
  // LogInitialize so that the capture is what stays in effect.
  void SetUp() override {
    Log_ResetForTest();
    DbgFunc_ResetForTest();
    PrintCapture::buf().clear();
    LogInitialize();
    LogSetPrintf(PrintCapture::pf);
  }
  void TearDown() override {
    // free accepts null, so tests that created no log pass through here too. Resetting the struct
    // afterwards keeps the next TearDown from freeing the same buffer again.
    free(g_log.buffer);
    g_log = LogInfo_t{};
    free(g_second.buffer);
    g_second = LogInfo_t{};
    Log_ResetForTest();
  }
};
}  // namespace

// With 100 slots, 250 records leave the last hundred, 151 to 250. Ordinal 0 is the oldest one
// left, not the slot with number 0.
TEST_F(RingLogTest, WrapKeepsNewestOldestFirst) {
  ASSERT_EQ(0, LogCreate(&g_log, "t", 4, 100, "hdr"));
  for (uint32_t i = 1; i <= 250; ++i) LogPut(&g_log, &i, sizeof i);
  show(PrintCapture::pf);
  auto lines = Lines(PrintCapture::buf());
  ASSERT_EQ(100u, lines.size());
  EXPECT_EQ("0:151", lines.front());
  EXPECT_EQ("99:250", lines.back());
}

// A requested size of 40 is rounded up to 48, while 48 stays as it is.
TEST_F(RingLogTest, EntrySizeAndUpdateFlag) {
  LogInfo_t a, b;
  LogCreate(&a, "a", 40, 2, "");
  LogCreate(&b, "b", 48, 2, "");
  EXPECT_EQ(48u, a.entry_size);
  EXPECT_EQ(48u, b.entry_size);
  // TearDown knows only the two global logs, so these local ones are freed here.
  free(a.buffer);
  free(b.buffer);
  ASSERT_EQ(0, LogCreate(&g_log, "t", 4, 10, ""));
  uint32_t v = 7;
  // With the flag false the record goes to the slot before the next free one and the index does
  // not move. On a fresh log of ten slots that is slot 9, and since the index is still 0 the
  // display below prints nothing.
  LogPutWithUpdateFlag(&g_log, &v, sizeof v, false);  // fresh log: overwrites slot count - 1
  uint32_t got = 0;
  LogGet(&g_log, 9, &got, sizeof got);
  EXPECT_EQ(7u, got);
  show(PrintCapture::pf);
  EXPECT_EQ("", PrintCapture::buf());
  // An over-long record is cut to the entry; a slot out of range copies nothing.
  uint8_t big[64];
  memset(big, 0xab, sizeof big);
  LogPut(&g_log, big, sizeof big);
  EXPECT_EQ(0u, LogGet(&g_log, 10, &got, sizeof got));
}

TEST_F(RingLogTest, CommandsSelectAndDisplay) {
  ASSERT_EQ(0, LogCreate(&g_log, "first", 4, 10, ""));
  ASSERT_EQ(0, LogCreate(&g_second, "second", 4, 10, ""));
  // The return value is the slot, counted from 0 in order of registration.
  EXPECT_EQ(0, LogFuncRegister("first", show, clr, dis, ena));
  EXPECT_EQ(1, LogFuncRegister("second", show2, clr2, dis2, ena2));
  uint32_t v = 5;
  LogPut(&g_log, &v, sizeof v);

  // "select" op 0 with only bit 0 of the sixth argument: the first log only.
  int32_t args[6] = {0, 0, 0, 0, 0, 1};
  // After the operation come five 32-bit words of one bitmap, the lowest slots in the last word.
  // Bit 0 of args[5] is slot 0, and slot 1 would be the value 2.
  EXPECT_EQ(0, DbgCmdExec("log.select", 6, args));
  EXPECT_EQ("0:5\n", PrintCapture::buf());

  // Per-log commands: 2 disables, a display re-enables.
  int32_t two = 2;
  EXPECT_EQ(0, DbgCmdExec("log.first", 1, &two));
  EXPECT_EQ(1u, g_log.disabled);
  LogPut(&g_log, &v, sizeof v);  // dropped while disabled
  PrintCapture::buf().clear();
  // Runs the slots in order. The single "0:5" shows that the record put while disabled was
  // dropped, and the flag is back to 0 afterwards.
  EXPECT_EQ(0, DbgCmdExec("log.all", 0, nullptr));
  EXPECT_EQ("0:5\nsecond\n", PrintCapture::buf());
  EXPECT_EQ(0u, g_log.disabled);

  // 1 clears; 9 prints the help line; two arguments are refused.
  int32_t one = 1, nine = 9, pair[2] = {0, 0};
  EXPECT_EQ(0, DbgCmdExec("log.first", 1, &one));
  EXPECT_EQ(0u, g_log.index);
  PrintCapture::buf().clear();
  DbgCmdExec("log.second", 1, &nine);
  EXPECT_EQ("log.second(arg)  arg == 0:display/1:clear/2:disable/3:enable/4:less/other:helpn", PrintCapture::buf());
  EXPECT_EQ(-1, DbgCmdExec("log.first", 2, pair));

  // "select" usage listing.
  PrintCapture::buf().clear();
  // Without arguments the command fails with -1 but still lists the mask for the registered logs.
  // The log in slot 1 is listed with 00000002 in the last word.
  EXPECT_EQ(-1, DbgCmdExec("log.select", 0, nullptr));
  auto lines = Lines(PrintCapture::buf());
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("Usage: arg (bitmap)x5", lines[0]);
  EXPECT_EQ("  00000000 00000000 00000000 00000000 00000002 : second", lines[3]);
}

namespace {
int g_display_only_calls = 0;
void show_display_only(DbgPrintf_t pf) {
  ++g_display_only_calls;
  pf("shown\n");
}
// One command call with its expected result and output. Only the first argc values of args count,
// and the rest are zero.
struct DispatchCase {
  const char* what;
  const char* cmd;
  int argc;
  int32_t args[2];
  int32_t result;
  const char* printed;
};
}  // namespace

// The slot commands: each argument form against a recording log and a
// display-only entry.
TEST_F(RingLogTest, SlotCommandDispatch) {
  ASSERT_EQ(0, LogCreate(&g_log, "system", 4, 10, ""));
  ASSERT_EQ(0, LogFuncRegister("system", show, clr, dis, ena));
  // The dot belongs to the log's name, so the command is "log.file.shotbox". Its missing callbacks
  // are null, and clear or disable must then do nothing and return 0.
  ASSERT_EQ(1, LogFuncRegister("file.shotbox", show_display_only, nullptr, nullptr, nullptr));
  const char kUsage[] = "log.system(arg)  arg == 0:display/1:clear/2:disable/3:enable/4:less/other:helpn";
  const DispatchCase cases[] = {
      {"no argument displays", "log.system", 0, {}, 0, "0:5\n"},
      {"0 displays", "log.system", 1, {0}, 0, "0:5\n"},
      {"two arguments refused", "log.system", 2, {0, 1}, -1, ""},
      {"4 is accepted silently", "log.system", 1, {4}, 0, ""},
      {"7 prints the usage", "log.system", 1, {7}, 0, kUsage},
      {"-1 prints the usage", "log.system", 1, {-1}, 0, kUsage},
      {"clear of a display-only entry", "log.file.shotbox", 1, {1}, 0, ""},
      {"disable of a display-only entry", "log.file.shotbox", 1, {2}, 0, ""},
      {"display-only display", "log.file.shotbox", 0, {}, 0, "shown\n"},
  };
  // A case starts with exactly one record, 5, so a wrongly run clear would show as index 0 at the
  // end.
  for (const DispatchCase& c : cases) {
    LogClear(&g_log);
    uint32_t v = 5;
    LogPut(&g_log, &v, sizeof v);
    PrintCapture::buf().clear();
    int32_t args[2] = {c.args[0], c.args[1]};
    EXPECT_EQ(c.result, DbgCmdExec(c.cmd, c.argc, args)) << c.what;
    EXPECT_EQ(c.printed, PrintCapture::buf()) << c.what;
    EXPECT_EQ(1u, g_log.index) << c.what << ": the log is unchanged";
  }

  // 2 stops the recording until 3; the contents stay displayable.
  int32_t two = 2, three = 3, one = 1;
  // Continues from the record 5 left by the last case. The first 6 is dropped while disabled, and
  // the second, put after command 3, becomes ordinal 1.
  EXPECT_EQ(0, DbgCmdExec("log.system", 1, &two));
  uint32_t v = 6;
  LogPut(&g_log, &v, sizeof v);
  PrintCapture::buf().clear();
  DbgCmdExec("log.system", 0, nullptr);
  EXPECT_EQ("0:5\n", PrintCapture::buf());
  EXPECT_EQ(0, DbgCmdExec("log.system", 1, &three));
  LogPut(&g_log, &v, sizeof v);
  PrintCapture::buf().clear();
  DbgCmdExec("log.system", 0, nullptr);
  EXPECT_EQ("0:5\n1:6\n", PrintCapture::buf());
  EXPECT_EQ(0, DbgCmdExec("log.system", 1, &one));
  EXPECT_EQ(0u, g_log.index);
}

// Every row of the group refers to its slot's fixed command and carries
// the log's name and the help text; the last slot works like the first,
// and the row after the last registered one ends the table.
TEST_F(RingLogTest, SlotRowsReferenceTheFixedCommands) {
  // Static storage keeps the names valid after the test body returns, in case a table row still
  // points at them.
  static char names[kLogIfMax][8];
  for (int i = 0; i < kLogIfMax; ++i) {
    snprintf(names[i], sizeof names[i], "l%02x", i);
    // Only the last slot gets the counting callback, so the direct call at the end proves that the
    // last fixed command reaches its own slot.
    ASSERT_EQ(i, LogFuncRegister(names[i], i == kLogIfMax - 1 ? show_display_only : show2, nullptr, nullptr, nullptr));
  }
  for (int i = 0; i < kLogIfMax; ++i) {
    char full[16];
    snprintf(full, sizeof full, "log.l%02x", i);
    EXPECT_EQ(builtin_func_table[i], DbgFunc_Lookup(full)) << full;
  }
  struct Ctx {
    int rows = 0;
    const char* help = nullptr;
  } ctx;
  // The lambda captures nothing, so it can be passed as a plain function pointer, and its results
  // travel through ctx. Checking the first row for "l00" picks out the slot table even if another
  // table uses the group name "log". The rows are counted up to the one with a null name.
  DbgFunc_ForEachGroup(
      [](const char* group, const DBG_FUNC* table, void* p) {
        auto* c = static_cast<Ctx*>(p);
        if (strcmp(group, "log") == 0 && table[0].name && strcmp(table[0].name, "l00") == 0) {
          while (table[c->rows].name) ++c->rows;
          c->help = table[0].help;
        }
        return true;
      },
      &ctx);
  EXPECT_EQ(kLogIfMax, ctx.rows);
  EXPECT_STREQ("arg == 0:display/1:clear/2:disable/3:enable/4:less/other:help", ctx.help);
  g_display_only_calls = 0;
  PrintCapture::buf().clear();
  EXPECT_EQ(0, builtin_func_table[kLogIfMax - 1](0, nullptr));
  EXPECT_EQ(1, g_display_only_calls);
  EXPECT_EQ("shown\n", PrintCapture::buf());
}

// Names need not be unique: "x" fills the registry, one slot per call. The call after that returns
// -1 and leaves the count alone, and kLogIfMax, one past the last slot, finds no entry.
TEST_F(RingLogTest, RegistryIsBounded) {
  for (int i = 0; i < kLogIfMax; ++i) EXPECT_EQ(i, LogFuncRegister("x", show2, clr2, dis2, ena2));
  EXPECT_EQ(-1, LogFuncRegister("one too many", show2, clr2, dis2, ena2));
  EXPECT_EQ(kLogIfMax, LogRegisteredCount());
  LogIfEntry_t e;
  EXPECT_EQ(0, LogIfEntryGet(kLogIfMax, &e));
  EXPECT_EQ(1, LogIfEntryGet_byName("x", &e));
}

TEST_F(RingLogTest, SystemLogDisplayAndTraceFile) {
  testutil::TempDir root;
  // The root must be set and loaded, and its log directory made, before the trace file is written
  // below it.
  setenv("KESMUND_ROOT", root.path().c_str(), 1);
  SysEnv_Load(true);
  ASSERT_EQ(0, system(("mkdir -p " + root.path() + "/var/log/zvk").c_str()));
  SystemLog_Initialize();
  System::SetUid(2);
  SystemLog_Put("../../src/system/system_vd", 76, 0, 0x1234, 0);
  LogDisplayAll(PrintCapture::pf);
  auto lines = Lines(PrintCapture::buf());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ("--- (system)---", lines[0]);
  EXPECT_EQ("TIME           IDX VD COUNT FILE_NAME                LINE  DATA", lines[1]);
  // "%m/%d %H:%M:%S " then the fields.
  EXPECT_EQ("   0 ", lines[2].substr(14, 5));
  // The path is cut to its last part, a zero data value prints as dots, and 0x1234 prints as eight
  // hex digits.
  EXPECT_NE(std::string::npos, lines[2].find("system_vd                  76   ....   00001234   ....   "));
  // The 2 in the file name is the unit set by SetUid above.
  std::string trace = root.path() + "/var/log/zvk/kesmund_trace2.log";
  System::GetLogfile();
  std::string first = testutil::ReadFile(trace);
  EXPECT_NE(std::string::npos, first.find("--- (system.fatal)---"));
  SystemLog_Put("second_dump", 1, 0, 0, 0);
  System::GetLogfile();
  std::string second = testutil::ReadFile(trace);
  EXPECT_NE(std::string::npos, second.find("second_dump"));
  size_t count = 0;
  // One heading after two GetLogfile calls means the second replaced the file's contents instead
  // of adding to them. The "(system.fatal)" heading does not match the searched text.
  for (size_t p = 0; (p = second.find("--- (system)---", p)) != std::string::npos; ++p) ++count;
  EXPECT_EQ(1u, count);
  // Takes the temporary root out of the settings again, so that later tests do not use this test's
  // directory.
  unsetenv("KESMUND_ROOT");
  SysEnv_Load(true);
}
