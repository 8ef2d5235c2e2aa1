// The vindle language end to end: scripts through the line editor,
// front end and stack machine, with their exact output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbg_test_io.h"

namespace {
// The expected text is compared with the whole output of the script, so a surplus message fails
// the case as well.
struct Case {
  const char* script;
  const char* expect;
};

// Variables, definitions and the number base outlast a script, so they are put back after each
// test, and RunTable does the same between its cases. A case can therefore reuse names such as x
// without seeing an earlier value.
class VindleLang : public ::testing::Test {
 protected:
  void SetUp() override {
    DebuggerInitialize();
    IoScope s;  // flags left by an earlier test in this process
    resetVindleBreakFlag();
    clearVindleExitFlag();
  }
  void TearDown() override {
    IoScope s;
    DbgCmdExec("clear", 0, nullptr);
    DbgCmdExec("mode", 1, &dec_);
  }
  void RunTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(Results(c.script), c.expect) << "script: " << c.script;
      // This scope opens after the comparison and swallows the "clear OK." message.
      IoScope s;
      DbgCmdExec("clear", 0, nullptr);
      DbgCmdExec("mode", 1, &dec_);
    }
  }
  // Base ten as the argument of "mode"; it is a member because commands receive their arguments
  // through a pointer.
  int32_t dec_ = 10;
};

// Hex digits do not stop at F: G counts as 16 and z as 35. The digit before the lower-case x is
// not checked, so 9x10 is 16, and underscores are skipped. 4294967297 is 2 to the 32nd plus 1 and
// wraps to 1.
TEST_F(VindleLang, NumberForms) {
  RunTable({
      {"0x1F?\n", "31\n"},
      {"$1F?\n", "31\n"},
      {"0x1_F?\n", "31\n"},
      {"9x10?\n", "16\n"},
      {"0xG?\n", "16\n"},
      {"0xz?\n", "35\n"},
      {"1_000?\n", "1000\n"},
      {"4294967297?\n", "1\n"},
      {"0X1F?\n", "Vindlewyrm: syntax error near line 1\n"},
      {"@?\n", "Vindlewyrm: $ used outside definition near line 1\n"},
  });
}

// A trailing "=" prints like "?", but only after an expression that is not a bare name, since "x="
// still waits for a value. "_" holds the last result of an expression statement; an assignment
// does not set it. The compound chain from 6 goes 5, 15, 7, 3.
TEST_F(VindleLang, AssignmentsAndPrintRequests) {
  RunTable({
      {"a=1\na+=+1\na?\n", "2\n"},
      {"a=1\na<<=2\n", "Vindlewyrm: syntax error near line 2\n"},
      {"a=5\na>=2?\n", "1\n"},
      {"x=3\nx?\nx+0=\n(x)=\n", "3\n3\n3\n"},
      {"x=\n", "Vindlewyrm: syntax error near line 2\n"},
      {"3+4\n_?\n", "7\n"},
      {"x=9\n_?\n", "0\n"},
      {"x=y=4\nx+y?\n", "8\n"},
      {"a=1; b=2\na?\nb?\n", "1\n2\n"},
      {"x=1 # set x\nx?\n", "1\n"},
      {"a=6\na-=1\na*=3\na/=2\na%=4\na?\n", "3\n"},
      {"PI=4\n", "Vindlewyrm: syntax error near line 1\n"},
      {"proc p() { x = 1 }\nfunc x() { return 2 }\np()\n", "Vindlewyrm: assignment to non-variable x near line 4\n"},
  });
}

// Several results would change under another grouping: 1+2<<1 would be 5 if the shift bound
// tighter, 1|2^3 would be 0 if "|" came before the exclusive or, and 10-2-3 would be 11 if it
// grouped from the right. In 1+x=2 the assignment is itself an operand, so x becomes 2 and the sum
// is 3.
TEST_F(VindleLang, Precedence) {
  RunTable({
      {"1+2<<1?\n", "6\n"},
      {"1|2^3?\n", "1\n"},
      {"2>1==1?\n", "1\n"},
      {"-2*3?\n", "-6\n"},
      {"2+3*4?\n", "14\n"},
      {"10-2-3?\n", "5\n"},
      {"6&3|8?\n", "10\n"},
      {"0||0&&1?\n", "0\n"},
      {"!0+~0?\n", "0\n"},
      {"1+x=2?\nx?\n", "3\n2\n"},
  });
}

// A printed number is followed by a space, a string is not. An unknown escape such as \q just
// loses its backslash. A newline inside quotes is reported, yet the string continues to its
// closing quote and is printed. After mode(7) numbers print nothing until a known base is set
// again.
TEST_F(VindleLang, PrintAndStrings) {
  RunTable({
      {"print 1, \"two\\n\"\n", "1 two\n"},
      {"print \"\\q\\t|\"\n", "q\t|"},
      {"print \"a\nb\"\n", "Vindlewyrm: missing quote near line 1\na\nb"},
      {"mode(16)\nprint 255\n", "ff "},
      {"mode(2)\n5?\n", "00000000000000000000000000000101\n"},
      {"mode(7)\n5?\nmode(10)\n5?\n", "5\n"},
  });
}

// Arithmetic is 32-bit and wraps. Shift counts use their low five bits, so 33 acts as 1 and -1 as
// 31, and right shifts keep the sign. Division truncates toward zero, and the remainder takes the
// sign of the dividend.
TEST_F(VindleLang, ArithmeticWrapsAndErrors) {
  // Dividing -2147483648 by -1 has no 32-bit result and is undefined in C++, so the stack machine
  // must not hand it to a plain division. A failed x/=0 leaves x at 5.
  RunTable({
      {"2147483647+1?\n", "-2147483648\n"},
      {"-7/2?\n", "-3\n"},
      {"-7%2?\n", "-1\n"},
      {"1<<33?\n", "2\n"},
      {"1<<-1?\n", "-2147483648\n"},
      {"-8>>1?\n", "-4\n"},
      {"-8>>33?\n", "-4\n"},
      {"-2147483648/-1?\n", "-2147483648\n"},
      {"-2147483648%-1?\n", "0\n"},
      {"65536*65536?\n", "0\n"},
      {"x=-2147483648\nx/=-1\nx?\n", "-2147483648\n"},
      {"5/0?\n", "Vindlewyrm: division by zero near line 2\n"},
      {"5%0?\n", "Vindlewyrm: division by zero near line 2\n"},
      {"x=5\nx/=0\nx?\n", "Vindlewyrm: division by zero near line 3\n5\n"},
      {"x=5\nx++?\nx?\n++x?\n--x?\nx--?\nx?\n", "5\n6\n7\n6\n6\n5\n"},
      {"q++\n", "Vindlewyrm: undefined variable q near line 2\n"},
      {"proc p() { ++x }\nfunc x() { return 2 }\np()\n", "Vindlewyrm: attempt to evaluate non-variable x near line 4\n"},
  });
}

TEST_F(VindleLang, UndefinedVariableIsReleased) {
  EXPECT_EQ(Results("y?\n"), "Vindlewyrm: undefined variable y near line 2\n");
  // Reading the statement enters y in the symbol list before the error is known, so the walk
  // checks that the failed statement took it out again.
  for (DBG_SYMBOL* s = vindle_symlist(); s; s = s->next) EXPECT_STRNE(s->name, "y");
}

// Each break shows up as one "resetVindleBreakFlag" line, even outside a loop. In the nested case
// it leaves only the inner loop: three outer rounds count two each, giving 6 and three messages. A
// newline after an if without else ends the statement, so "print 5" runs on its own.
TEST_F(VindleLang, ControlFlow) {
  RunTable({
      {"x=0\nwhile (1) { if (x > 2) break; x++ }\nx?\n", "resetVindleBreakFlag\n3\n"},
      {"x=0\nwhile (x < 3) {\n  x++\n}\nx?\n", "3\n"},
      {"for (i = 0; i < 3; i++) print i\nprint \"|\"\n", "0 1 2 |"},
      {"n=0\nfor (i=0; i<3; i++) { for (j=0; j<10; j++) { if (j==2) break; n++ } }\nn?\n",
       "resetVindleBreakFlag\nresetVindleBreakFlag\nresetVindleBreakFlag\n6\n"},
      {"x=1\nif (x) print 1 else print 2\nif (!x) print 3 else print 4\n", "1 4 "},
      {"if (0) print 1\nprint 5\n", "5 "},
      {"break\n7?\n", "resetVindleBreakFlag\n7\n"},
      {"x=0\nwhile (x < 5) x++\nx?\n", "5\n"},
  });
}

// Arguments are reached by position, with @0 giving their count; the names in the parentheses are
// not used. @1 can be assigned, so 2 becomes 7, while assigning 9 to @0 leaves the count at 1. A
// func must return a value and a proc must not, and both are checked when the call runs.
TEST_F(VindleLang, FunctionsAndProcedures) {
  RunTable({
      {"func f(a, b) { return @1+@2 }\nf(2, 3)?\n", "5\n"},
      {"func f() { return @0 }\nf(1,2,3)?\n", "3\n"},
      {"func g() { return @4 }\ng(1,2,3)?\n", "Vindlewyrm: g not enough arguments near line 3\n"},
      {"func g() { }\ng()?\n", "Vindlewyrm: g (func) returns no value near line 3\n"},
      {"proc p() { return 1 }\np()\n", "Vindlewyrm: p (proc) returns value near line 3\n"},
      {"proc p() { print 1 }\np()\n", "1 "},
      {"proc p() { @1 += 5; print @1; @0 = 9; print @0 }\np(2)\n", "7 1 "},
      {"func fact() { if (@1 <= 1) return 1; return @1 * fact(@1 - 1) }\nfact(10)?\n", "3628800\n"},
      {"func w() { x = 0; while (1) { x++; if (x == 4) return x } }\nw()?\n", "4\n"},
      {"return\n", "Vindlewyrm: return used outside definition near line 2\n"},
      {"return 5\n", "Vindlewyrm: return used outside definition near line 2\n"},
      {"func h() { return 1 }\nfunc h() { return 2 }\nh()?\n", "2\n"},
  });
}

TEST_F(VindleLang, RecursionStopsAtFrameLimitAndStackIsClean) {
  EXPECT_EQ(Results("proc p() { p() }\np()\n7?\n"), "Vindlewyrm: p call nested too deeply near line 3\n7\n");
  // The error abandons many open calls at once, so an empty stack shows that nothing of them was
  // left on it.
  EXPECT_EQ(vindle_stack_depth(), 0);
  // q calls itself until n reaches 36, so 36 nested calls must still fit under the limit.
  EXPECT_EQ(Results("n=0\nproc q() { n++; if (n < 36) q() }\nq()\nn?\n"), "36\n");
}

TEST_F(VindleLang, NameUsedByDefinitionStaysValid) {
  // zz is undefined when f is stored; the failed zz? must not release the
  // symbol f's code still uses.
  EXPECT_EQ(Results("func f() { return zz }\nzz?\nzz=5\nf()?\n"),
            "Vindlewyrm: undefined variable zz near line 3\n5\n");
}

TEST_F(VindleLang, ErrorDiscardsRestOfLineOnly) {
  EXPECT_EQ(Results("x=1/0; y=2\ny?\nz=3; z?\n"),
            "Vindlewyrm: division by zero near line 1\nVindlewyrm: undefined variable y near line 3\n3\n");
}

TEST_F(VindleLang, LineNumbersCountContinuationsAndComments) {
  EXPECT_EQ(Results("# comment\nx = 1 + \\\n2\nx/0?\n"), "Vindlewyrm: division by zero near line 5\n");
}

TEST_F(VindleLang, ReadTakesNextLine) {
  // read takes its number from the input that follows the running statement, stores it in y and
  // returns 1.
  EXPECT_EQ(Results("x = read(y)\n$1F\ny?\nx?\n"), "31\n1\n");
  // After ";" the rest of the same line is still unread, so read takes the 12 from there.
  EXPECT_EQ(Results("x = read(y); 12\ny?\n"), "12\n");
}

TEST_F(VindleLang, DefinitionFailureRestoresName) {
  // The failed redefinition must put the earlier f back, so the call still gives 1. In the second
  // script k had no earlier meaning and returns to being undefined.
  EXPECT_EQ(Results("func f() { return 1 }\nfunc f() { return 2 +\n}\nf()?\n"),
            "Vindlewyrm: syntax error near line 3\nVindlewyrm: syntax error near line 3\n1\n");
  EXPECT_EQ(Results("func k( { x\nk\n"), "Vindlewyrm: syntax error near line 2\n"
                                         "Vindlewyrm: undefined variable k near line 3\n");
}

TEST_F(VindleLang, LongNamesAndStringsAreRefused) {
  std::string name(100, 'n');
  // The texts built by append (GCC 12 at -O2 takes a literal plus a
  // temporary string for a copy past its end).
  EXPECT_EQ(Results(name + "=1\n5?\n"),
            std::string("Vindlewyrm: name too long ").append(99, 'n').append(" near line 1\n5\n"));
  std::string text(110, 's');
  EXPECT_EQ(Results(std::string("print \"").append(text).append("\"\n6?\n")),
            std::string("Vindlewyrm: string too long ").append(99, 's').append(" near line 1\n6\n"));
}

TEST_F(VindleLang, DeepNestingIsASyntaxError) {
  std::string deep;
  // The trailing backslashes join the lines into one statement with 160 open parentheses.
  for (int i = 0; i < 40; ++i) deep += "((((\\\n";
  deep += "1\n";
  std::string out = Results(deep + "4?\n");
  EXPECT_NE(out.find("Vindlewyrm: syntax error near line"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 2), "4\n");
}

TEST_F(VindleLang, ProgramAreaFillsUpUntilClear) {
  std::string body = "func f() { return x";
  // With x at 1 the body adds 46 terms, so any complete definition of f returns 46.
  for (int i = 0; i < 45; ++i) body += "+x";
  body += " }\n";
  std::string script;
  for (int i = 0; i < 12; ++i) script += body;  // each redefinition keeps its old cells
  std::string out = Results("x=1\n" + script + "f()?\n");
  EXPECT_NE(out.find("Vindlewyrm: program too big near line"), std::string::npos) << out;
  // The definition that did not fit must leave the last complete one in force.
  EXPECT_EQ(out.substr(out.size() - 3), "46\n");  // the last stored definition still runs
  // clear empties the program area and also removes x, which is why it is assigned again.
  EXPECT_EQ(Results("clear()\nx=1\n" + body + "f()?\n"), "clear OK.\n46\n");
}

TEST_F(VindleLang, ClearInsideStatementRunsAfterIt) {
  EXPECT_EQ(Results("x=1\nclear() + x\nx?\n"), "clear OK.\nVindlewyrm: undefined variable x near line 2\n");
}

TEST_F(VindleLang, DbgQuitRestartsTheLoop) {
  // RunSession returns the full transcript with prompts and echoed input. The second banner after
  // "Quit!!" shows the loop starting again, and the rest of the same input is still read.
  std::string out = RunSession("dbg_quit()\nx=2\nx?\n");
  EXPECT_NE(out.find("Quit!!\nVindlewyrm start.   ~>'')__-__/\n"), std::string::npos) << out;
  EXPECT_NE(out.find("x?\n2\n"), std::string::npos) << out;
}

TEST_F(VindleLang, EndOfInputEndsTheSession) {
  std::string out = RunSession("x=1\n");
  EXPECT_EQ(out, "Vindlewyrm start.   ~>'')__-__/\n" + kPrompt + "x=1\n" + kPrompt +
                     "vindlewyrm exit!\nVindlewyrm: syntax error near line 2\nresetVindleBreakFlag\nExit!\n");
  // The flag must be down again at the end, or it would carry over into the next session.
  EXPECT_EQ(isVindleExitFlag(), 0);
}

TEST_F(VindleLang, ExitCommandEndsTheSession) {
  std::string out = RunSession("exit(); x=1\n");
  // Unlike running out of input, the exit command ends the session without a syntax error or a
  // break flag message.
  EXPECT_EQ(out, "Vindlewyrm start.   ~>'')__-__/\n" + kPrompt + "exit(); x=1\nset Vindle Exit Flag!\nExit!\n");
}

// ---- commands called from the language ----------------------------------------------------
int32_t rec_argc;
int32_t rec_argv[10];
int rec_calls;
// Copies all ten slots whatever argc says, so argv must point to ten values even for a shorter
// call. The result, argc times 100, lets a script see the count.
int32_t cmd_rec(int argc, int32_t* argv) {
  rec_argc = argc;
  memcpy(rec_argv, argv, sizeof rec_argv);
  ++rec_calls;
  return argc * 100;
}
const DBG_FUNC rec_table[] = {{cmd_rec, "rec", "records its arguments"}, {nullptr, nullptr, nullptr}};

TEST_F(VindleLang, CommandArgumentsInOrderAndUnusedSlotsZero) {
  DbgFuncRegister("t", rec_table);
  EXPECT_EQ(Results("t.rec(1,2,3,4,5,6,7,8,9,10)?\n"), "1000\n");
  EXPECT_EQ(rec_argc, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rec_argv[i], i + 1);
  EXPECT_EQ(Results("t.rec(7, -1)?\n"), "200\n");
  EXPECT_EQ(rec_argv[0], 7);
  EXPECT_EQ(rec_argv[1], -1);
  // The previous call filled every slot with 1 to 10, so a value left over from it would show up
  // here.
  for (int i = 2; i < 10; ++i) EXPECT_EQ(rec_argv[i], 0) << i;
  rec_calls = 0;
  EXPECT_EQ(Results("t.rec(1,2,3,4,5,6,7,8,9,10,11)?\n"), "Vindlewyrm: parameters too many near line 2\n");
  // Eleven arguments must be refused before the command is entered, not after a call with a
  // shortened list.
  EXPECT_EQ(rec_calls, 0);
}

// putchar shows 0x85 and even the newline code 10 as a dot. pow gives 1 for a missing or negative
// exponent, and 2 to the 32nd wraps to 0. mode(7)? prints nothing because the new mode already
// applies when its result is shown.
TEST_F(VindleLang, StandardCommands) {
  RunTable({
      {"putchar(0x41)\nputchar(0x85)\nputchar(10)\nputchar()?\n", "A..-1\n"},
      {"pow(2, 10)?\npow(3)?\npow(2, -1)?\npow(2, 32)?\n", "1024\n1\n1\n0\n"},
      {"mode()?\n", "DEC mode.\n10\n"},
      {"mode(7)?\n", ""},
      {"wait()?\nwait_msec(1)?\n", "0\n0\n"},
      {"exception()?\ndbg_assert()?\n", "0\n0\n"},
      {"PI?\nON?\nOFF+HEX?\n", "3\n1\n16\n"},
  });
}
}  // namespace
