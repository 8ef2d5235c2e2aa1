// Command registry resolution, help listing, the debugger heap under the
// language, and the shell utilities.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbg_test_io.h"
#include "testutil.h"

namespace {
// Each test starts from an initialised debugger with the break and exit flags lowered, because
// both flags live in the process and outlast the test that raised them.
class DbgShell : public ::testing::Test {
 protected:
  void SetUp() override {
    DebuggerInitialize();
    // The scope comes before the flag calls because they may print. The language tests show the
    // text "resetVindleBreakFlag", for one.
    IoScope s;
    resetVindleBreakFlag();
    clearVindleExitFlag();
  }
};

// The two commands differ only in their result, so a returned 1 or 2 tells which registered row
// answered.
int32_t ret1(int, int32_t*) { return 1; }
int32_t ret2(int, int32_t*) { return 2; }

// ---- resolution -----------------------------------------------------------------------------
TEST_F(DbgShell, NewerGroupShadowsOlderAndHelpListsBoth) {
  // "wait" of the seconds group (no argument: 0) shadows the
  // milliseconds row (no argument: -1).
  EXPECT_EQ(Results("wait()?\n"), "0\n");
  IoScope s;
  DbgCmdExec("help", 0, nullptr);
  std::string help = s.io.Take();
  // Names are padded to 30 columns when a row has help text, even an empty one: "wait" is 4
  // characters and 26 spaces follow. A null help ends the line right after the name, which is how
  // the two rows are told apart here.
  size_t seconds = help.find("wait" + std::string(26, ' ') + "\n");  // std_func: empty help
  size_t msec = help.find("\nwait\n");                               // vindle_std_func: none
  ASSERT_NE(seconds, std::string::npos) << help;
  ASSERT_NE(msec, std::string::npos) << help;
  // The listing runs in lookup order, so the row that answers a call also stands first.
  EXPECT_LT(seconds, msec);
}

TEST_F(DbgShell, DottedGroupAndDottedRowGiveTheSameNameNewestWins) {
  // Registration takes no row count, so the row of nulls has to end each table.
  static const DBG_FUNC ab_c[] = {{ret1, "c", nullptr}, {nullptr, nullptr, nullptr}};
  static const DBG_FUNC a_bc[] = {{ret2, "b.c", nullptr}, {nullptr, nullptr, nullptr}};
  DbgFuncRegister("a.b", ab_c);
  DbgFuncRegister("a", a_bc);
  // "a.b" with "c" and "a" with "b.c" both join to "a.b.c". Group "a" was registered last, so ret2
  // answers.
  EXPECT_EQ(Results("a.b.c()?\n"), "2\n");
  IoScope s;
  EXPECT_EQ(DbgCmdExec("a.b.c", 0, nullptr), 2);
}

TEST_F(DbgShell, DottedRowHelpHelpAndEmptyRowOfGroup) {
  IoScope s;
  EXPECT_EQ(DbgCmdExec("help.help", 0, nullptr), 0);
  EXPECT_EQ(s.io.Take(),
            "help()     display user basic commands.\n"
            "help(0,1)  display user basic commands with less.\n"
            "help(10)   display factory use commands.\n"
            "help(10,1) display factory use commands with less.\n"
            "help(99)   display all commands for expert.\n"
            "help(99,1) display all commands for expert with less.\n");
  EXPECT_EQ(DbgCmdExec("mem", 0, nullptr), 0);
  // The row's name is empty here, so 30 spaces of padding come first and then its help text, the
  // word "help".
  std::string mem = s.io.Take();
  // The group's own help prints its table with an empty group name.
  EXPECT_EQ(mem.substr(0, 35), std::string(30, ' ') + "help\n");
  // The leading newline pins the match to the start of a line, so a "mem." prefix before the name
  // would fail the test.
  EXPECT_NE(mem.find("\nbwrite                        error_code=bwrite(mem.adr,val)\n"), std::string::npos);
}

TEST_F(DbgShell, ConstantsByBareNameOnly) {
  static const DBG_CNST extra[] = {{42, "ANSWER"}, {0, nullptr}};
  DbgConstRegister(extra);
  EXPECT_EQ(Results("PI?\nON?\nANSWER?\n"), "3\n1\n42\n");
  // A constant belongs to no group, so a qualified name finds nothing. As a command it is unknown
  // too, since only functions can be executed.
  EXPECT_EQ(vindle_lookup("std.PI"), nullptr);
  IoScope s;
  EXPECT_EQ(DbgCmdExec("PI", 0, nullptr), -1);
  EXPECT_EQ(s.io.Take(), "unknown command: PI\n");
}

TEST_F(DbgShell, ResolvedNameKeepsItsMeaningUntilClear) {
  static const DBG_FUNC old_k[] = {{ret1, "k", nullptr}, {nullptr, nullptr, nullptr}};
  static const DBG_FUNC new_k[] = {{ret2, "k", nullptr}, {nullptr, nullptr, nullptr}};
  DbgFuncRegister("t", old_k);
  EXPECT_EQ(Results("t.k()?\n"), "1\n");
  DbgFuncRegister("t", new_k);
  // The first use bound t.k to ret1, and the newer registration does not disturb that binding.
  // Direct execution below follows the same binding, and only "clear" drops it so that the next
  // lookup finds ret2.
  EXPECT_EQ(Results("t.k()?\n"), "1\n");
  {
    IoScope s;
    EXPECT_EQ(DbgCmdExec("t.k", 0, nullptr), 1);
    EXPECT_EQ(DbgCmdExec("clear", 0, nullptr), 0);
    EXPECT_EQ(s.io.Take(), "clear OK.\n");
  }
  EXPECT_EQ(Results("t.k()?\n"), "2\n");
}

TEST_F(DbgShell, UnknownCommand) {
  IoScope s;
  EXPECT_EQ(DbgCmdExec("nope", 0, nullptr), -1);
  EXPECT_EQ(s.io.Take(), "unknown command: nope\n");
  // The leading 2 and 5 give 2 to the fifth, 32; the zeros after them do not change the result.
  EXPECT_EQ(DbgCmdExecWithParam("pow", 12, 2, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 32);
}

// ---- help listing -------------------------------------------------------------------------
std::string& captured = testutil::PrintCapture::buf();
// Everything printed through this pointer lands in one shared buffer, so a test has to empty
// captured before it prints.
const DbgPrintf_t capture = testutil::PrintCapture::pf;

TEST_F(DbgShell, HelpListingLayout) {
  // The rows cover the layout cases. The first help text has 58 characters and breaks after 48,
  // leaving 10 for a second padded line. The second name has 30 characters, 33 with "hg.", so it
  // overruns the name column and its help moves to the next line. A newline inside a help text
  // also starts a padded line.
  static const DBG_FUNC rows[] = {
      {ret1, "short", "0123456789012345678901234567890123456789012345678901234567"},
      {ret1, "a_name_of_thirty_chars_or_more", "help"},
      {ret1, "nohelp", nullptr},
      {ret1, "lines", "first line\nsecond"},
      {nullptr, nullptr, nullptr},
  };
  captured.clear();
  DbgFunc_DisplayGroup("hg", rows, capture);
  const std::string pad(30, ' ');
  EXPECT_EQ(captured, "hg.short" + std::string(22, ' ') + "012345678901234567890123456789012345678901234567\n" + pad +
                          "8901234567\n"
                          "hg.a_name_of_thirty_chars_or_more\n" + pad + "help\n"
                          "hg.nohelp\n"
                          "hg.lines" + std::string(22, ' ') + "first line\n" + pad + "second\n");
}

TEST_F(DbgShell, HelpListsNewestGroupFirstAndPagingPrintsNothing) {
  static const DBG_FUNC g1[] = {{ret1, "one", "x"}, {nullptr, nullptr, nullptr}};
  static const DBG_FUNC g2[] = {{ret2, "two", "y"}, {nullptr, nullptr, nullptr}};
  DbgFuncRegister("older", g1);
  DbgFuncRegister("newer", g2);
  IoScope s;
  // The second argument selects the "with less" form, which still returns 0 but leaves the
  // captured output empty.
  int32_t args[2] = {0, 1};
  EXPECT_EQ(DbgCmdExec("help", 2, args), 0);
  EXPECT_EQ(s.io.Take(), "");
  EXPECT_EQ(DbgCmdExec("help", 0, nullptr), 0);
  std::string help = s.io.Take();
  size_t n = help.find("newer.two"), o = help.find("older.one"), std_row = help.find("help.help");
  ASSERT_NE(n, std::string::npos);
  EXPECT_LT(n, o);
  EXPECT_LT(o, std_row);
}

// ---- debugger heap under the language ------------------------------------------------------
TEST_F(DbgShell, ClearGivesBackEveryByte) {
  {
    IoScope s;
    // Clearing first keeps memory held by earlier tests out of the starting figure.
    DbgCmdExec("clear", 0, nullptr);
  }
  uint32_t start = emalloc_free_area_size_get();
  // The script leaves many kinds of holdings behind: variables, stored code, string literals, and
  // statements that fail while being parsed or run.
  Results("x=1\nlongname_variable_for_the_heap=2\nfunc f() { return zz + 3 }\nproc p() { print \"text\\n\" }\n"
          "p()\nf()?\ny?\n1/0\nprint \"a\", 5\nmem.lread(0)\nwhile (x < 9) x++\n)(\n");
  // Without this check the equality below would also hold for a script that never touched the
  // heap.
  EXPECT_LT(emalloc_free_area_size_get(), start);
  IoScope s;
  DbgCmdExec("clear", 0, nullptr);
  EXPECT_EQ(emalloc_free_area_size_get(), start);
  // A single free block shows that released neighbours were joined again, which the byte total
  // alone would not reveal.
  EXPECT_EQ(emalloc_free_block_count(), 1);
}

TEST_F(DbgShell, FailedStatementsDoNotLeak) {
  Results("x=1\n");
  uint32_t base = emalloc_free_area_size_get();
  std::string bad;
  // The stray ")" makes each line fail after its string and names have been read. The names repeat
  // every seven lines, and whatever the parser took for them must be given back 200 times over.
  for (int i = 0; i < 200; ++i) bad += "q1 = \"str\" + 12 + undefined_name_" + std::to_string(i % 7) + " )\n";
  Results(bad);
  EXPECT_EQ(emalloc_free_area_size_get(), base);
}

TEST_F(DbgShell, FullHeapRefusesStatementCleanly) {
  // Blocks of 16 bytes are taken until the heap returns null, and the pointers are kept so that
  // they can be freed later.
  std::vector<void*> held;
  while (void* p = emalloc(16)) held.push_back(p);
  EXPECT_EQ(Results("newvar = 5\n"), "Vindlewyrm: out of debugger memory near line 1\n");
  EXPECT_EQ(Results("\"s\"\n"), "Vindlewyrm: out of debugger memory near line 1\n");
  for (void* p : held) efree(p);
  // The same statement works once memory is back, so the refusals left nothing broken behind.
  EXPECT_EQ(Results("newvar = 5\nnewvar?\n"), "5\n");
}

// ---- utilities -------------------------------------------------------------------------------
TEST_F(DbgShell, TimeStrings) {
  char b[40];
  // 90061 seconds are 86400 + 3600 + 60 + 1, one of each unit from days down. The 5999
  // microseconds are cut, not rounded, to 5 ms; the long form adds the remaining 999.
  TimeStringGet(90061, 5999, b, sizeof b);
  EXPECT_STREQ(b, "01:01:01:01:005");
  TimeStringLongGet(90061, 5999, b, sizeof b);
  EXPECT_STREQ(b, "01:01:01:01:005:999");
  TimeStringGetFromMsec(90061005, b, sizeof b);
  EXPECT_STREQ(b, "01:01:01:01:005");
}

TEST_F(DbgShell, TraceDisplayFormsAndRefusesOddRing) {
  TRACE_ENTRY ring[4] = {};
  // The top bit of the line field makes the three values appear, in hex and then as signed
  // decimals, so 0xFFFFFFFF ends as -1. The next bit prints ERROR, which replaces the decimals
  // when both are set. Neither bit shows in the line number, and paths are cut to the file name.
  ring[1] = {1, 2000, 0xab, "src/a/file.cpp", static_cast<int32_t>(0x80000000u | 12), {1, 2, 0xFFFFFFFFu}};
  ring[2] = {1, 0, 1, "x.cpp", static_cast<int32_t>(0xC0000000u | 7), {3, 4, 5}};
  ring[3] = {0, 0, 2, "y.cpp", 0x40000000 | 9, {}};
  ring[0] = {0, 0, 3, "/z.cpp", 5, {}};
  captured.clear();
  // Display starts at index 1 and wraps, giving entries 1, 2, 3 and then 0.
  TraceDisplay(capture, 4, 1, ring, "T");
  EXPECT_EQ(captured,
            "T\n"
            "00:00:00:01:002        ab file.cpp                 12 00000001 00000002 FFFFFFFF          1          2         -1\n"
            "00:00:00:01:000         1 x.cpp                     7 00000003 00000004 00000005    ERROR\n"
            "00:00:00:00:000         2 y.cpp                     9                               ERROR\n"
            "00:00:00:00:000         3 z.cpp                     5\n");
  captured.clear();
  TraceDisplay(capture, 3, 0, ring, "T");
  EXPECT_EQ(captured, "T\nTraceDisplay: ring size 3 is not a power of two\n");
}

TEST_F(DbgShell, WaitStopsWhenExitFlagIsRaised) {
  setVindleExitFlag();
  IoScope s;
  // Unless the flag is honoured, this would wait over 60 years in seconds and about 23 days in
  // milliseconds.
  int32_t big = 2000000000;
  EXPECT_EQ(DbgCmdExec("wait", 1, &big), 0);  // returns at once
  EXPECT_EQ(DbgCmdExec("wait_msec", 1, &big), 0);
  clearVindleExitFlag();
  resetVindleBreakFlag();
}

TEST_F(DbgShell, CompletionAndPromptSettings) {
  IoScope s;
  int32_t off = 0, on = 1;
  EXPECT_EQ(DbgCmdExec("completion", 1, &off), 0);
  // Called without an argument just after OFF, the command switches to ON and returns the new
  // mode.
  EXPECT_EQ(DbgCmdExec("completion", 0, nullptr), 1);
  EXPECT_EQ(DbgCmdExec("completion", 1, &on), 1);
  EXPECT_EQ(AutoCompletion(5), -1);
  EXPECT_EQ(s.io.Take(), "auto completion mode OFF.\nauto completion mode ON.\nauto completion mode ON.\n"
                         "Error auto completion mode\n");
  DebuggerPromptSet("%s%d>", "unit", 1);
  EXPECT_STREQ(DebuggerPromptGet(), "unit1>");
  DebuggerPromptSet("%s", std::string(100, 'p').c_str());
  // Longer prompts are cut to 63 characters.
  EXPECT_EQ(strlen(DebuggerPromptGet()), 63u);
  vindle_editor_reset_for_test();
}
}  // namespace
