// The file service stand-in: its line framing, its reading of the panel's
// lines and of result lists (cases worked by hand from the protocol's
// texts), and the service on a socket against a fake panel in this test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "filesvc_sim.h"

namespace filesim {
// Both functions sit in the namespace of ResultEntry because they are found through the argument's
// type: std::vector's comparison looks for operator== there, and GoogleTest looks for PrintTo
// there. In the unnamed namespace below, neither lookup would reach them.
bool operator==(const ResultEntry& a, const ResultEntry& b) { return a.name == b.name && a.ok == b.ok && a.text == b.text; }
// Used for the message of a failed EXPECT_EQ on a list of entries. A failed load reads
// XLN_0000.PST,NG[Checksum Error], and the brackets keep an empty text visible as [].
void PrintTo(const ResultEntry& e, std::ostream* os) { *os << e.name << "," << (e.ok ? "OK" : "NG") << "[" << e.text << "]"; }
}  // namespace filesim

namespace {

using filesim::PanelLine;

// ---- line framing ----------------------------------------------------------------------

struct CutCase {
  const char* name;
  std::vector<std::string> reads;  // one Append each
  // Longest line accepted, in bytes without its line end: with 16, sixteen characters pass whether
  // LF or CR LF follows, and seventeen are dropped.
  size_t max;
  std::vector<std::string> lines;  // expected, in order
  // Counts lines, not bytes or reads: 22 x's spread over three reads are one dropped line, and an
  // overlong line counts before its line end has come.
  size_t dropped;
  size_t pending;  // bytes left waiting for their line end
};

// Each row feeds its reads to a new cutter and compares the lines, the drop count, the number of
// log calls and the bytes still held.
TEST(FileSimLineCutter, Table) {
  // One character over and exactly at the limit of 16 that the overlong rows use.
  const std::string x17(17, 'x'), x16(16, 'y');
  const CutCase cases[] = {
      {"LF", {"Connect#PNL1.File\n"}, 256, {"Connect#PNL1.File"}, 0, 0},
      {"CR LF", {"Notify#PNL1.File:SETUP.USER_ID:op1\r\n"}, 256, {"Notify#PNL1.File:SETUP.USER_ID:op1"}, 0, 0},
      {"two lines in one read",
       {"Connect#PNL1.File\nNotify#PNL1.File:SETUP.STATUS:Get\n"},
       256,
       {"Connect#PNL1.File", "Notify#PNL1.File:SETUP.STATUS:Get"},
       0,
       0},
      {"split across reads", {"Notify#PNL1.Fi", "le:SHOTBOX.STATUS:", "Put\n"}, 256,
       {"Notify#PNL1.File:SHOTBOX.STATUS:Put"}, 0, 0},
      {"split between CR and LF", {"Connect#PNL2.File\r", "\n"}, 256, {"Connect#PNL2.File"}, 0, 0},
      {"one byte a read", {"C", "o", "n", "\r", "\n"}, 256, {"Con"}, 0, 0},
      {"tail waits for its line end", {"Connect#PNL1.File\nNotify#PN"}, 256, {"Connect#PNL1.File"}, 0, 9},
      {"empty line", {"\n", "\r\n"}, 256, {"", ""}, 0, 0},
      {"CR inside a line is kept", {"a\rb\n"}, 256, {"a\rb"}, 0, 0},
      {"exactly the longest", {x16 + "\n", x16 + "\r\n"}, 16, {x16, x16}, 0, 0},
      {"one over the longest, lines after it kept", {x17 + "\nshort\n"}, 16, {"short"}, 1, 0},
      {"overlong across reads without a line end", {"xxxxxxxxxx", "xxxxxxxxxx", "xx\nok\n"}, 16, {"ok"}, 1, 0},
      {"overlong still open", {x17 + x17}, 16, {}, 1, 0},
      {"two overlong lines", {x17 + "\n" + x17 + "\r\nz\n"}, 16, {"z"}, 2, 0},
  };
  for (const CutCase& c : cases) {
    // Declared before the cutter, whose callback holds a reference to it.
    std::vector<std::string> log;
    filesim::LineCutter cut(c.max, [&](const std::string& l) { log.push_back(l); });
    std::vector<std::string> got;
    std::string line;
    // Lines are taken out after each read and not once at the end, as a receive loop would do it.
    // The split rows therefore show that a half line, or a CR still without its LF, survives calls
    // of Next that find nothing to return.
    for (const std::string& r : c.reads) {
      cut.Append(r.data(), r.size());
      while (cut.Next(&line)) got.push_back(line);
    }
    EXPECT_EQ(got, c.lines) << c.name;
    EXPECT_EQ(cut.Dropped(), c.dropped) << c.name;
    EXPECT_EQ(log.size(), c.dropped) << c.name << ": one log line per dropped line";
    // After "Connect#PNL1.File\nNotify#PN" the 9 bytes of "Notify#PN" remain. The row with 34 x's
    // and no line end expects 0: the bytes of an overlong line are discarded, so a sender that
    // never ends its line cannot make the buffer grow.
    EXPECT_EQ(cut.Pending(), c.pending) << c.name;
  }
}

// ---- the panel's lines ---------------------------------------------------------------------

struct LineCase {
  const char* text;
  // When false, the remaining columns are only filler, since the loop goes on to the next row
  // before it compares them.
  bool ok;
  PanelLine::Kind kind;
  // The number between PNL and the dot. PNL01 and PNL12345 are refused, so a leading zero is not
  // accepted and the number is bounded.
  int unit;
  const char* category;
  const char* field;
  // Everything after the second colon, taken as it stands: "a:b.c" keeps its own colon and dot,
  // and nothing after the colon gives an empty value.
  const char* value;
};

// The refused rows mostly differ from a good line in one place, so each pins one rule: case
// matters, category and field must match as a whole (neither SETU nor SETUPX passes for SETUP),
// and nothing may follow ".File" in a Connect line, not even a blank.
TEST(FileSimPanelLine, Table) {
  const LineCase cases[] = {
      {"Connect#PNL1.File", true, PanelLine::CONNECT, 1, "", "", ""},
      {"Connect#PNL12.File", true, PanelLine::CONNECT, 12, "", "", ""},
      {"Notify#PNL1.File:SETUP.USER_ID:op1", true, PanelLine::NOTIFY, 1, "SETUP", "USER_ID", "op1"},
      {"Notify#PNL1.File:SHOTBOX.STATUS:Get", true, PanelLine::NOTIFY, 1, "SHOTBOX", "STATUS", "Get"},
      {"Notify#PNL2.File:WSNAP.USER_ID:Non", true, PanelLine::NOTIFY, 2, "WSNAP", "USER_ID", "Non"},
      {"Notify#PNL1.File:FMTHUMB.STATUS:Standby", true, PanelLine::NOTIFY, 1, "FMTHUMB", "STATUS", "Standby"},
      // A holder never read from the table is empty.
      {"Notify#PNL1.File:SETUP.USER_ID:", true, PanelLine::NOTIFY, 1, "SETUP", "USER_ID", ""},
      {"Notify#PNL1.File:SETUP.USER_ID:a:b.c", true, PanelLine::NOTIFY, 1, "SETUP", "USER_ID", "a:b.c"},
      {"", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Connect#", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Connect#PNL.File", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Connect#PNL1.Files", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Connect#pnl1.File", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Connect#PNL1x.File", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Connect#PNL01.File", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Connect#PNL12345.File", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Connect#PNL1.File ", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Request#PNL1.File:SETUP.STATUS:Get", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Notify#PNL1.File", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Notify#PNL1.File:SETUP", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Notify#PNL1.File:SETUP.STATUS", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Notify#PNL1.File:SETU.STATUS:Get", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Notify#PNL1.File:SETUPX.STATUS:Get", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Notify#PNL1.File:setup.STATUS:Get", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Notify#PNL1.File:SETUP.status:Get", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Notify#PNL1.File:SETUP.USER:op1", false, PanelLine::CONNECT, 0, "", "", ""},
      {"Notify#PNL1:File:SETUP.STATUS:Get", false, PanelLine::CONNECT, 0, "", "", ""},
  };
  for (const LineCase& c : cases) {
    // A new object for each row, so that no field left from the row before can make a comparison
    // pass.
    PanelLine l;
    std::string error;
    const bool ok = filesim::ParsePanelLine(c.text, &l, &error);
    // ASSERT and not EXPECT: what follows depends on the outcome, so the table stops at the first
    // row judged wrongly.
    ASSERT_EQ(ok, c.ok) << "\"" << c.text << "\": " << error;
    // Checked ahead of the branch because a refused line must keep its text as well.
    EXPECT_EQ(l.text, c.text);
    if (!ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(l.kind, c.kind) << c.text;
    EXPECT_EQ(l.unit, c.unit) << c.text;
    // The table name is tied to the unit number: a line from PNL12.File must give the same string
    // that TableName builds from 12.
    EXPECT_EQ(l.table, filesim::TableName(c.unit)) << c.text;
    EXPECT_EQ(l.category, c.category) << c.text;
    EXPECT_EQ(l.field, c.field) << c.text;
    EXPECT_EQ(l.value, c.value) << c.text;
  }
}

TEST(FileSimProtocol, RequestsPathsAndCategories) {
  // A request carries its own line end, LF by default and CR LF when the fifth argument is true,
  // so a caller must not add one.
  EXPECT_EQ(filesim::BuildRequest("PNL1.File", "SETUP", "USER_ID", "op1"), "Request#PNL1.File:SETUP.USER_ID:op1\n");
  EXPECT_EQ(filesim::BuildRequest("PNL1.File", "SHOTBOX", "STATUS", "Get", true),
            "Request#PNL1.File:SHOTBOX.STATUS:Get\r\n");
  EXPECT_EQ(filesim::TableName(2), "PNL2.File");
  EXPECT_EQ(filesim::ExchangeDir("/r", "SETUP", 1), "/r/quen/tmp/file/SETUP/PNL1");
  // The root is a plain prefix, so an empty root yields the absolute path /quen/tmp/file.
  EXPECT_EQ(filesim::ExchangeDir("", "FMTHUMB", 4), "/quen/tmp/file/FMTHUMB/PNL4");
  EXPECT_EQ(filesim::ResultListPath("/r", "KEYMEM", 2), "/r/quen/tmp/file/KEYMEM/PNL2/result.lst");
  // Index order of the categories (the file-state table's row order).
  EXPECT_EQ(filesim::CategoryIndex("SETUP"), 0);
  EXPECT_EQ(filesim::CategoryIndex("SHOTBOX"), 9);
  EXPECT_EQ(filesim::CategoryIndex("FMTHUMB"), 13);
  // Only the whole name matches: a shortened name or one with a trailing blank gives -1, which
  // callers must check before they use the result as an index.
  EXPECT_EQ(filesim::CategoryIndex("SETU"), -1);
  EXPECT_EQ(filesim::CategoryIndex("SETUP "), -1);
}

// ---- result lists ----------------------------------------------------------------------------

struct ListCase {
  const char* name;
  std::string text;
  // The entries that must survive. A line that cannot be read is left out, while the good lines
  // after it are still taken.
  std::vector<filesim::ResultEntry> entries;
  // Problems found, which can be two for one line: "A_0001.PSB,O" without a line end counts once
  // for the missing end and once for the status "O". A complete entry that only lacks its line end
  // is kept and counts one.
  size_t anomalies;
};

// The rows fix what may follow the comma: OK, NG, or NG with a colon, a blank and a text.
// "NG:Checksum Error" without the blank is an anomaly, whereas "NG: " with nothing after it is an
// entry with an empty text.
TEST(FileSimResultList, Table) {
  const ListCase cases[] = {
      {"empty list (category without data files)", "", {}, 0},
      {"one saved file", "PNL_0012.PSB,OK\n", {{"PNL_0012.PSB", true, ""}}, 0},
      {"setup save",
       "PNL_0000.PST,OK\nGUI_0000.PST,OK\nXLN_0000.PST,OK\n",
       {{"PNL_0000.PST", true, ""}, {"GUI_0000.PST", true, ""}, {"XLN_0000.PST", true, ""}},
       0},
      {"load with a checksum error",
       "PNL_0000.PST,NG: Checksum Error\nGUI_0000.PST,OK\n",
       {{"PNL_0000.PST", false, "Checksum Error"}, {"GUI_0000.PST", true, ""}},
       0},
      {"error text with its own punctuation",
       "RTR_0000.PST,NG: This file is saved on QW-NET System.\n",
       {{"RTR_0000.PST", false, "This file is saved on QW-NET System."}},
       0},
      {"NG without a text", "PNL_0001.PMS,NG\n", {{"PNL_0001.PMS", false, ""}}, 0},
      {"NG with an empty text", "PNL_0001.PMS,NG: \n", {{"PNL_0001.PMS", false, ""}}, 0},
      {"CR LF", "PNL_0012.PSB,OK\r\n", {{"PNL_0012.PSB", true, ""}}, 0},
      {"blank line skipped", "A_0001.PSB,OK\n\nB_0002.PSB,OK\n", {{"A_0001.PSB", true, ""}, {"B_0002.PSB", true, ""}}, 0},
      {"no comma", "PNL_0012.PSB OK\nB_0002.PSB,OK\n", {{"B_0002.PSB", true, ""}}, 1},
      {"empty name", ",OK\n", {}, 1},
      {"lower-case status", "PNL_0012.PSB,ok\n", {}, 1},
      {"NG without its blank", "PNL_0012.PSB,NG:Checksum Error\n", {}, 1},
      {"last line cut off", "A_0001.PSB,OK\nB_0002.PSB,OK", {{"A_0001.PSB", true, ""}, {"B_0002.PSB", true, ""}}, 1},
      {"cut inside the status", "A_0001.PSB,O", {}, 2},
  };
  for (const ListCase& c : cases) {
    filesim::ResultList list;
    filesim::ParseResultList(c.text, &list);
    EXPECT_EQ(list.entries, c.entries) << c.name;
    EXPECT_EQ(list.anomalies.size(), c.anomalies) << c.name;
  }
}

std::string TempRoot() {
  // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/filesim_test_XXXXXX";
  const char* d = mkdtemp(tmpl);
  // The pointer refers to the local array, so the name is copied into the returned string. An
  // empty string means failure, and the caller must check for it before it builds paths or removes
  // the directory.
  return d ? d : "";
}

TEST(FileSimResultList, ReadsTheFileUnderTheRootAndRefusesWhatItCannotRead) {
  const std::string root = TempRoot();
  ASSERT_FALSE(root.empty());
  const std::string dir = filesim::ExchangeDir(root, "SETUP", 1);
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);

  filesim::ResultList list;
  std::string error;
  // The directory exists but the list does not: the read fails, and the error has to name the
  // file.
  EXPECT_FALSE(filesim::ReadResultListFile(dir + "/result.lst", &list, &error));
  EXPECT_NE(error.find("result.lst"), std::string::npos) << error;

  FILE* f = fopen((dir + "/result.lst").c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("PNL_0000.PST,OK\nXLN_0000.PST,NG: Checksum Error\n", f);
  fclose(f);
  filesim::ServiceConfig cfg;
  cfg.root = root;
  cfg.port = 0;
  filesim::FileService svc(cfg);
  // The same file through the service, which builds the path from the category alone. The
  // configuration above names no unit, so this also relies on the default being the PNL1 directory
  // made earlier.
  ASSERT_TRUE(svc.ReadResultList("SETUP", &list, &error)) << error;
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[1].text, "Checksum Error");

  std::vector<std::string> names;
  ASSERT_TRUE(filesim::ListDir(svc.ExchangeDirOf("SETUP"), &names));
  // An exact comparison, so the entries "." and ".." must not be reported.
  EXPECT_EQ(names, std::vector<std::string>{"result.lst"});
  // The KEYMEM directory was never made; ListDir reports that as a failure and not as an empty
  // listing.
  EXPECT_FALSE(filesim::ListDir(svc.ExchangeDirOf("KEYMEM"), &names));

  // Larger than the stand-in reads: refused, not cut.
  f = fopen((dir + "/result.lst").c_str(), "w");
  ASSERT_NE(f, nullptr);
  const std::string line = "PNL_0000.PST,OK\n";
  // Each line is 16 bytes, and the loop still writes one when n equals the limit, so the file ends
  // 1 to 16 bytes above kMaxResultList.
  for (size_t n = 0; n <= filesim::kMaxResultList; n += line.size()) fputs(line.c_str(), f);
  fclose(f);
  EXPECT_FALSE(svc.ReadResultList("SETUP", &list, &error));
  // The list still held two entries from the successful read, so this shows that a failed read
  // empties it.
  EXPECT_TRUE(list.entries.empty());
  EXPECT_EQ(system(("rm -rf " + root).c_str()), 0);
}

TEST(FileSimTable, AServerThatIsNotThereIsAnErrorNotACrash) {
  // A port nobody listens on: bind one, close it.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which lets the system choose a free one at bind.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  // Asks for the chosen port, which has to happen while the socket is still open. The number comes
  // back in network byte order, hence the ntohs below.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  // Starts with one row so that the check for emptiness proves the failed call cleared the vector.
  std::vector<filesim::TableRow> rows(1);
  std::string error;
  const std::string conninfo =
      "host=127.0.0.1 port=" + std::to_string(ntohs(a.sin_port)) + " dbname=zvk user=nobody connect_timeout=5";
  EXPECT_FALSE(filesim::ReadFileTable(conninfo, 1, &rows, &error));
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(error.empty());
}

// Against a real server when the environment names one (a database in
// which this test may create and drop the table "PNL9.File ").
TEST(FileSimTable, ReadsTheRowsInCategoryOrder) {
  const char* conninfo = getenv("KESMUND_TEST_PG");
  // An unset variable and an empty one both skip the test.
  if (!conninfo || !*conninfo) GTEST_SKIP() << "KESMUND_TEST_PG names no database";
  // The conninfo goes to the shell in single quotes, so it must contain none itself. The
  // statements below run through system, where a psql exit status other than 0 fails the
  // assertion.
  const std::string psql = std::string("psql -q -v ON_ERROR_STOP=1 '") + conninfo + "' -c ";
  // Clears a table left by an earlier run that stopped at an assertion before its own DROP at the
  // end.
  ASSERT_EQ(system((psql + "'DROP TABLE IF EXISTS \"PNL9.File \"'").c_str()), 0);
  // The double quotes keep the capitals, the dot and the trailing blank of the table name; without
  // them the server would read the dot as a separator between schema and table.
  ASSERT_EQ(system((psql + "'CREATE TABLE \"PNL9.File \" ( category text, string_name text, value text, "
                           "valid boolean, range text, update timestamp with time zone, "
                           "PRIMARY KEY ( category, string_name ) )'").c_str()),
            0);
  // Inserted out of order, with a value that needs quoting.
  ASSERT_EQ(system((psql + "\"INSERT INTO \\\"PNL9.File \\\" ( category, string_name, value, update) VALUES "
                           "('FMTHUMB','STATUS','Standby',clock_timestamp()), "
                           "('SETUP','STATUS','Get',clock_timestamp()), "
                           "('SETUP','USER_ID','a'';DROP TABLE module;--',clock_timestamp()), "
                           "('FMTHUMB','USER_ID','Non',clock_timestamp())\"").c_str()),
            0);
  std::vector<filesim::TableRow> rows;
  std::string error;
  ASSERT_TRUE(filesim::ReadFileTable(conninfo, 9, &rows, &error)) << error;
  ASSERT_EQ(rows.size(), 4u);
  // Neither column is in alphabetical order: SETUP (index 0) comes before FMTHUMB (index 13), and
  // USER_ID before STATUS. Sorting by the text of the primary key would give the reverse in both
  // places. The first value also shows that a quote and a semicolon come back unchanged.
  const char* want[4][3] = {{"SETUP", "USER_ID", "a';DROP TABLE module;--"},
                            {"SETUP", "STATUS", "Get"},
                            {"FMTHUMB", "USER_ID", "Non"},
                            {"FMTHUMB", "STATUS", "Standby"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].category, want[i][0]) << i;
    EXPECT_EQ(rows[i].string_name, want[i][1]) << i;
    EXPECT_EQ(rows[i].value, want[i][2]) << i;
    // The time comes from the server's clock, so only its presence can be tested.
    EXPECT_FALSE(rows[i].update.empty()) << i;
  }
  // Must stop the test on a null pointer, because the next line dereferences the result.
  ASSERT_NE(filesim::FindRow(rows, "SETUP", "STATUS"), nullptr);
  EXPECT_EQ(filesim::FindRow(rows, "SETUP", "STATUS")->value, "Get");
  EXPECT_EQ(filesim::FindRow(rows, "KEYMEM", "STATUS"), nullptr);
  // Another unit's table is not there: an error, no rows.
  EXPECT_FALSE(filesim::ReadFileTable(conninfo, 8, &rows, &error));
  // rows held four entries from the read before, so a failed read must have cleared them.
  EXPECT_TRUE(rows.empty());
  EXPECT_NE(error.find("PNL8.File"), std::string::npos) << error;
  EXPECT_EQ(system((psql + "'DROP TABLE \"PNL9.File \"'").c_str()), 0);
}

// ---- the service on a socket ------------------------------------------------------------------

// A fake panel: connects, announces, and answers each request with the
// lines the test gives for it, written as the test says.
class FakePanel {
 public:
  bool Connect(int port) {
    // Overwrites fd_, so call this only on a panel without an open connection. If connecting fails
    // the socket stays in fd_, and Close or the destructor releases it.
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  // With MSG_NOSIGNAL, writing to a connection the service has closed is a failed assertion and
  // not a SIGPIPE that ends the test program. A failed ASSERT leaves only this method; the caller
  // carries on.
  void Send(const std::string& s) { ASSERT_EQ(send(fd_, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }
  // Reads until `n` line ends arrived (or 20 s).
  std::string ReadLines(int n) {
    std::string got;
    char buf[512];
    // 2000 rounds of at most 10 ms give the 20 s. Data is taken in blocks, so more than n lines
    // can be returned if they arrive together.
    for (int t = 0; t < 2000 && std::count(got.begin(), got.end(), '\n') < n; ++t) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t r = recv(fd_, buf, sizeof buf, 0);
      // A closed connection or an error ends the wait early and returns what has arrived so far.
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  void Close() {
    // Setting fd_ to -1 makes a second call harmless. The destructor runs after an explicit Close,
    // and by then the system may have given the same number to another socket.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  ~FakePanel() { Close(); }

 private:
  int fd_ = -1;
};

// The service runs in the test's own thread and the panel in a second one. They keep in step
// through the socket: the panel blocks in ReadLines until the next request arrives, so the order
// of its blocks must match the order of the service calls below.
TEST(FileSimService, RequestsGoOutAndAnswersComeBackThroughTheFraming) {
  std::vector<std::string> log;
  filesim::ServiceConfig cfg;
  cfg.port = 0;
  cfg.crlf = true;
  cfg.log = [&](const std::string& l) { log.push_back(l); };
  filesim::FileService svc(cfg);
  ASSERT_TRUE(svc.Listen());
  ASSERT_GT(svc.port(), 0);

  // Appended to only by the panel thread and read here only after the join, so it needs no lock.
  std::string requests;
  // The port is copied into the lambda, so the panel thread never touches the service object.
  std::thread panel([&, port = svc.port()] {
    FakePanel p;
    ASSERT_TRUE(p.Connect(port));
    p.Send("Connect#PNL1.File\n");
    // Claim: a garbage line, another panel's line and an overlong line
    // come first; the answer follows split over two writes.
    requests += p.ReadLines(1);
    p.Send(std::string("garbage\nNotify#PNL3.File:SETUP.USER_ID:op1\n").append(400, 'z').append("\n"));  // by append: no GCC 12 -O2 false bound
    p.Send("Notify#PNL1.File:SETUP.US");
    // Gives the service time to read the first half of the line on its own. The expected answer is
    // the same if both halves do arrive together.
    usleep(20000);
    p.Send("ER_ID:op1\n");
    // Get.
    requests += p.ReadLines(1);
    p.Send("Notify#PNL1.File:SETUP.STATUS:Get\n");
    // Standby: both answers in one write, in order.
    requests += p.ReadLines(1);
    p.Send("Notify#PNL1.File:SETUP.STATUS:Standby\nNotify#PNL1.File:SETUP.USER_ID:Non\n");
    // Standby of another category answered in the wrong order.
    requests += p.ReadLines(1);
    p.Send("Notify#PNL1.File:SHOTBOX.USER_ID:Non\nNotify#PNL1.File:SHOTBOX.STATUS:Standby\n");
    // Then the panel drops the connection and comes back.
    requests += p.ReadLines(1);
    p.Close();
    // A second object for the second connection; it announces itself again, as the service counts
    // below expect.
    FakePanel q;
    ASSERT_TRUE(q.Connect(port));
    q.Send("Connect#PNL1.File\n");
    requests += q.ReadLines(1);
    q.Send("Notify#PNL1.File:KEYMEM.STATUS:Put\n");
    q.ReadLines(1);  // until the service closes
  });

  // The listening socket already exists, so it does not matter whether the panel thread connects
  // before or after this call begins.
  ASSERT_TRUE(svc.WaitConnect(20000));
  filesim::Answer a = svc.Claim("SETUP", "op1", 20000);
  // The claim succeeds although three unusable lines came ahead of its answer: they are recorded
  // and passed over, and do not end the wait.
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "op1");
  EXPECT_EQ(svc.rx().anomalies.size(), 2u);  // garbage, PNL3
  EXPECT_EQ(svc.rx().dropped, 1u);
  EXPECT_EQ(log.size(), 3u);  // one line for each of the three

  a = svc.Get("SETUP", 20000);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "Get");
  a = svc.Standby("SETUP", 20000);
  EXPECT_TRUE(a.ok);
  // Standby sends one request but needs two answers, and values holds them in the order of
  // arrival.
  EXPECT_EQ(a.values, (std::vector<std::string>{"Standby", "Non"}));

  // STATUS after USER_ID is not the answer a Standby waits for; the lines
  // did arrive (the control event), the order was wrong.
  a = svc.Standby("SHOTBOX", 1000);
  // Failure is the expected result here, which is why this call was given 1 s and not the 20 s of
  // the others.
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(svc.WaitNotify("SHOTBOX", "USER_ID", 0, 0) >= 0, true);

  // The panel drops and reconnects: the service takes the new connection
  // and its announce.
  ASSERT_TRUE(svc.SendRequest("SHOTBOX", "STATUS", "Get"));
  // The panel reads the request just sent and closes without answering it. SendRequest was used
  // because it does not wait for an answer, as Get would.
  ASSERT_TRUE(svc.WaitClosed(20000));
  EXPECT_TRUE(svc.ClosedByPeer());
  ASSERT_TRUE(svc.WaitConnect(20000));
  // The counters run on across connections: one connect and one announce from each of the two
  // panels.
  EXPECT_EQ(svc.rx().connects, 2);
  EXPECT_EQ(svc.rx().announces, 2);
  a = svc.Put("KEYMEM", 20000);
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, "Put");
  // Closing the connection releases the panel from its last ReadLines. Without it the join below
  // would wait until that read gives up after 20 s.
  svc.Drop();
  panel.join();

  // The exact text shows that each call sent one request, also the two Standby calls, that CR LF
  // ended each of them, and that the KEYMEM request went to the second connection.
  EXPECT_EQ(requests,
            "Request#PNL1.File:SETUP.USER_ID:op1\r\n"
            "Request#PNL1.File:SETUP.STATUS:Get\r\n"
            "Request#PNL1.File:SETUP.STATUS:Standby\r\n"
            "Request#PNL1.File:SHOTBOX.STATUS:Standby\r\n"
            "Request#PNL1.File:SHOTBOX.STATUS:Get\r\n"
            "Request#PNL1.File:KEYMEM.STATUS:Put\r\n");
}

TEST(FileSimService, NoPanelNoAnswer) {
  filesim::ServiceConfig cfg;
  cfg.port = 0;
  cfg.log = nullptr;
  filesim::FileService svc(cfg);
  ASSERT_TRUE(svc.Listen());
  // Listening alone does not count as connected.
  EXPECT_FALSE(svc.Connected());
  // Without a panel the call must come back with ok false and not block; the short limit of 100 ms
  // keeps the test quick.
  EXPECT_FALSE(svc.Claim("SETUP", "op1", 100).ok);
  EXPECT_FALSE(svc.SendRaw("x\n"));
}

}  // namespace
