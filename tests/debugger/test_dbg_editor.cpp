// The line editor through the I/O double: keys in, returned line and
// exact terminal bytes out.
#include <gtest/gtest.h>

#include <string>

#include "dbg_test_io.h"

namespace {
class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    DebuggerInitialize();
    vindle_editor_reset_for_test();
    clearVindleExitFlag();
    Debugger_SetIo(&io_);
  }
  void TearDown() override {
    Debugger_SetIo(nullptr);
    clearVindleExitFlag();
  }
  // Feeds keys, edits one line; returns the line, output in out_.
  std::string Line(const std::string& keys, int size = 258) {
    io_.Feed(keys);
    char buf[300];
    vindle_get_line(buf, size);
    out_ = io_.Take();
    return buf;
  }
  StringIo io_;
  std::string out_;
};

const std::string P = kPrompt;

TEST_F(Editor, LengthLimit) {
  std::string s126(126, 'a');
  EXPECT_EQ(Line(s126 + "\r"), s126);
  EXPECT_EQ(out_, P + s126 + "\r\n");
  std::string s127(127, 'b');
  EXPECT_EQ(Line(s127 + "\r" + "\r"), "");
  EXPECT_EQ(out_, P + s127 + "\nwarning! The command length is longer than 128\n\033[127D\033[K\r\n");
  // A smaller caller buffer: L is its size, the line stays below it.
  EXPECT_EQ(Line("abcd\r", 4), "");
  EXPECT_EQ(out_, P + "abc\nwarning! The command length is longer than 4\n\033[3D\033[K\r\n");
}

TEST_F(Editor, DeleteAndMove) {
  EXPECT_EQ(Line("abc\x02\x08\n"), "ac");
  EXPECT_EQ(out_, P + "abc\033[1D\033[1D\033[1P\n");
  EXPECT_EQ(Line("abc\x01\x04\x04\r"), "c");
  EXPECT_EQ(out_, P + "abc\033[1D\033[1D\033[1D\033[1P\033[1P\r\n");
  EXPECT_EQ(Line("\x08\x04\x02x\x01y\x05z\x06\r"), "yxz");
  EXPECT_EQ(out_, P + "x\033[1D\033[1@y\033[1Cz\r\n");
  EXPECT_EQ(Line("ab\033[D\033[Dc\033[C\x7f\r"), "cb");
}

TEST_F(Editor, KillAndYank) {
  EXPECT_EQ(Line("hello world\x01\x06\x06\x06\x06\x06\x0b\x01\x19\r"), " worldhello");
  EXPECT_NE(out_.find("\033[K"), std::string::npos);
  EXPECT_NE(out_.find("\033[1@ \033[1@w\033[1@o\033[1@r\033[1@l\033[1@d"), std::string::npos);
  // A yank that would pass the limit does nothing.
  std::string kill(10, 'k');
  std::string keys = kill + "\x01\x0b" + std::string(120, 'x') + "\x19\r";
  EXPECT_EQ(Line(keys), std::string(120, 'x'));
  EXPECT_EQ(Line(std::string(116, 'x') + "\x19\r"), std::string(116, 'x') + kill);
}

TEST_F(Editor, Transpose) {
  EXPECT_EQ(Line("ab\x14\r"), "ba");
  EXPECT_EQ(out_, P + "ab\033[2D\033[1P\033[1@b\033[1P\033[1@a\r\n");
  EXPECT_EQ(Line("abc\x02\x14x\r"), "acbx");
  EXPECT_EQ(out_, P + "abc\033[1D\033[1D\033[1P\033[1@c\033[1P\033[1@bx\r\n");
  EXPECT_EQ(Line("a\x14\x01\x14\r"), "a");
}

TEST_F(Editor, HistoryUpDown) {
  EXPECT_EQ(Line("\x10\r"), "");
  EXPECT_EQ(out_, P + "\033[K\r\n");
  Line("one\r");
  Line("two\r");
  Line("three\r");
  EXPECT_EQ(Line("\x10\r"), "three");
  EXPECT_EQ(out_, P + "\033[Kthree\r\n");
  // A returned line is added again: the ring now holds one two three three.
  EXPECT_EQ(Line("\x10\x10\x10\x10\x10\x10\r"), "one");
  EXPECT_EQ(Line("xy\033[A\r"), "one");
  EXPECT_EQ(out_, P + "xy\033[2D\033[Kone\r\n");
}

TEST_F(Editor, HistoryReachesBackFifteen) {
  for (int i = 1; i <= 20; ++i) Line(std::string("L").append(std::to_string(i)).append("\r"));
  EXPECT_EQ(Line(std::string(15, '\x10').append("\r")), "L6");
  EXPECT_EQ(Line(std::string(20, '\x10').append("\r")), "L7");  // the ring moved on by one
  // Down past the newest shows the slot written 16 lines before.
  for (int i = 1; i <= 20; ++i) Line(std::string("M").append(std::to_string(i)).append("\r"));
  EXPECT_EQ(Line("\x0e\r"), "M5");
}

TEST_F(Editor, CompletionSingleCandidate) {
  EXPECT_EQ(Line("mem.lw\tx\r"), "mem.lwrite(x)");
  EXPECT_EQ(out_, P + "mem.lw\033[6D\033[Kmem.lwrite()\033[1D\033[1@x\r\n");
  EXPECT_EQ(Line("a=mem.lr\t\r"), "a=mem.lr");  // the word runs from the last blank
  EXPECT_EQ(Line("a= mem.lr\t\r"), "a= mem.lread()");
}

TEST_F(Editor, CompletionSeveralCandidates) {
  EXPECT_EQ(Line("mem.du\t\r"), "mem.dump");
  EXPECT_EQ(out_, P + "mem.du\nmem.dump\nmem.dump_data_write\n" + P + "mem.dump\r\n");
  EXPECT_EQ(Line("mem.\t\t\r"), "mem.");
  EXPECT_EQ(out_, P + "mem.\nmem.help\nmem.dump\nmem.search\nmem.fill\nmem.compare\nmem.verify\n"
                      "mem.dump_data_write\nmem.lread\nmem.lwrite\nmem.sread\nmem.swrite\nmem.bread\nmem.bwrite\n" +
                      P + "mem.\r\n");
  EXPECT_EQ(Line("zzz\t\r"), "zzz");
  EXPECT_EQ(out_, P + "zzz\r\n");
}

TEST_F(Editor, CompletionOfConstants) {
  EXPECT_EQ(Line("help(PR\t\r"), "help(PREC");
  EXPECT_EQ(out_, P + "help(PR\033[7D\033[Khelp(PREC\r\n");
  EXPECT_EQ(Line("pow(O\t\r"), "pow(O");
  EXPECT_EQ(out_, P + "pow(O\nON\nOFF\n" + P + "pow(O\r\n");
}

TEST_F(Editor, CompletionToggleAndBlanks) {
  EXPECT_EQ(Line("\033\tab\t\r"), "ab  ");
  EXPECT_EQ(out_, P + "auto completion mode OFF.\n" + P + "ab  \r\n");
  EXPECT_EQ(Line("a\x02\t\r"), "  a");
  EXPECT_EQ(out_, P + "a\033[1D\033[1@ \033[1@ \r\n");
  // At 126 characters only one blank fits: the next key finds 127.
  EXPECT_EQ(Line(std::string(126, 'c') + "\t\r\r"), "");
  EXPECT_NE(out_.find("than 128\n\033[127D"), std::string::npos);
  EXPECT_EQ(AutoCompletion(0), 1);
}

TEST_F(Editor, CompletionEngineSizeCheck) {
  char word[200] = "mem.";
  EXPECT_EQ(vindle_lookup_func_complement(word, 128, 32), 0);
  EXPECT_EQ(io_.Take(), "\nError command char arrray allocation length is Illegal\ncomplement_array_length = 128\n");
  EXPECT_EQ(vindle_lookup_const_complement(word, 200, 32), 0);
  EXPECT_EQ(vindle_lookup_func_complement(word, 129, 2), 13);
  EXPECT_NE(io_.Take().find("...      13 func candidates exist\n"), std::string::npos);
}

TEST_F(Editor, EndOfInputAndExitFlag) {
  char buf[258] = "junk";
  io_.Feed("ab");
  EXPECT_EQ(vindle_get_line(buf, sizeof buf), buf);
  EXPECT_EQ(buf[0], '\r');
  EXPECT_EQ(io_.Take(), P + "abvindlewyrm exit!\n");
  EXPECT_EQ(isVindleExitFlag(), 1);
  io_.Feed("x");
  vindle_get_line(buf, sizeof buf);  // flag still up: the next key returns at once
  EXPECT_STREQ(buf, "\r");
  EXPECT_EQ(io_.Take(), P);
  clearVindleExitFlag();
  IoScope s;
  resetVindleBreakFlag();
}

TEST_F(Editor, NulKeysAreIgnored) {
  EXPECT_EQ(Line(std::string("a\r\0", 3) + "b\r"), "a");
  EXPECT_EQ(Line(""), "b");
}
}  // namespace
