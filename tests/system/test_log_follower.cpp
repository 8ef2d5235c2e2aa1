// The process tests' log follower: it reads only what a log gained, and
// starts again when the file is replaced, cut short or rewritten.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kesmund_process.h"
#include "testutil.h"

namespace {

void Put(const std::string& path, const std::string& text, const char* mode) {
  FILE* f = fopen(path.c_str(), mode);
  ASSERT_NE(f, nullptr) << path;
  fputs(text.c_str(), f);
  fclose(f);
}

TEST(LogFollower, FollowsTheFileThroughAppendsTruncationRewritesAndRotation) {
  struct Step {
    const char* what;
    std::string text;
    const char* how;  // "a" append, "w" rewrite in place, "rotate" new file, "rm" removed
    std::string expect;
  };
  const std::vector<Step> steps = {
      {"first lines", "start one\n", "a", "start one\n"},
      {"appended", "two\n", "a", "start one\ntwo\n"},
      {"cut short", "x\n", "w", "x\n"},
      {"rewritten past the old size", "y line\nmuch longer than before\n", "w", "y line\nmuch longer than before\n"},
      {"appended again", "z\n", "a", "y line\nmuch longer than before\nz\n"},
      {"rotated", "new file\n", "rotate", "new file\n"},
      {"removed", "", "rm", ""},
      {"there again", "back\n", "a", "back\n"},
  };
  testutil::TempDir dir;
  const std::string path = dir.path() + "/panel.log";
  testutil::LogFollower log(path);
  EXPECT_EQ("", log.Update()) << "no file yet";
  for (const Step& s : steps) {
    const std::string how = s.how;
    if (how == "rotate") {
      ASSERT_EQ(0, rename(path.c_str(), (path + ".1").c_str()));
      Put(path, s.text, "w");
    } else if (how == "rm") {
      ASSERT_EQ(0, remove(path.c_str()));
    } else {
      Put(path, s.text, s.how);
    }
    EXPECT_EQ(s.expect, log.Update()) << s.what;
    EXPECT_EQ(testutil::ReadFile(path), log.Text()) << s.what;
  }
}

TEST(LogFollower, SearchFindsANeedleSplitOverTwoReadsAndAgainAfterARestart) {
  testutil::TempDir dir;
  const std::string path = dir.path() + "/panel.log";
  testutil::LogFollower log(path);
  testutil::LogSearch search(log, "ZVK1 initRead");
  EXPECT_FALSE(search.Found());
  Put(path, "a long line before it ... ZVK1 in", "a");
  EXPECT_FALSE(search.Found());
  Put(path, "itRead\n", "a");
  EXPECT_TRUE(search.Found());
  // The file rewritten, longer than before, with the needle at its start:
  // found although the search had looked past that offset.
  testutil::LogSearch again(log, "ready");
  EXPECT_FALSE(again.Found());
  Put(path, "ready\n" + std::string(80, '.') + "\n", "w");
  EXPECT_TRUE(again.Found());
  EXPECT_FALSE(testutil::LogSearch(log, "ZVK1 initRead").Found());
}

// The line count of a followed log agrees with a count over
// testutil::Lines of the whole file at every step: a line that arrives in
// two writes counts once, an unended last line counts while it lasts,
// and a rewritten file is counted again from its start.
TEST(LogFollower, LineCountAgreesWithACountOverTheWholeFileAtEveryStep) {
  testutil::TempDir dir;
  const std::string path = dir.path() + "/panel.log";
  testutil::LogFollower log(path);
  testutil::LogLineCount count(log);
  auto match = [](std::string_view l) { return l.find("Push") != l.npos; };
  auto whole = [&] {
    size_t n = 0;
    for (const std::string& l : testutil::Lines(testutil::ReadFile(path))) n += l.find("Push") != std::string::npos;
    return n;
  };
  const std::vector<std::pair<std::string, const char*>> steps = {
      {"", "a"},
      {"[lg  ] Row, Push\n", "a"},
      {"[lg  ] Row, Pu", "a"},
      {"sh\nother\n", "a"},
      {"no newline yet Push", "a"},
      {" still\nPush Push\n", "a"},
      {"x\nPush\n", "w"},
      {"plain\n", "a"},
  };
  for (const auto& [text, how] : steps) {
    Put(path, text, how);
    EXPECT_EQ(whole(), count.Count(match)) << "after \"" << text << "\" (" << how << ")";
  }
  EXPECT_EQ(1u, count.Count(match));
}

}  // namespace
