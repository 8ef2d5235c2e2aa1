// The engineering setup files, a router snapshot and a shot box register file through the whole panel process, the file
// service stand-in and the test PostgreSQL cluster; a register group
// change and a copy of registers between two panel processes through
// their files.  The setup files: a claim, "Get" writes
// the setup files and lists them, a damaged file is refused on "Put"
// while the intact ones load, the intact engineering setup file put back
// restores a setting the menu changed since, and "Standby" clears the
// directory and frees the category.  The file-state table follows every
// step.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/sysenv.h"
#include "common/utl.h"
#include "duv/port_window.h"
#include "file/pg_fixture.h"
#include "filesvc_sim.h"
#include "kesmund_process.h"
#include "record_scan.h"
#include "menu_sim.h"
#include "shotbox_file.h"
#include "testutil.h"

namespace {

// A panel that needs a slow start on a loaded machine gets its time.
constexpr int kConnectMs = 120000;
constexpr int kAnswerMs = 120000;

std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// "USER_ID/STATUS" of SETUP in the table, e.g. "op1/Get".
std::string SetupRow(const std::string& conninfo) {
  std::vector<filesim::TableRow> rows;
  std::string err;
  if (!filesim::ReadFileTable(conninfo, 1, &rows, &err)) return "error: " + err;
  const filesim::TableRow* u = filesim::FindRow(rows, "SETUP", "USER_ID");
  const filesim::TableRow* s = filesim::FindRow(rows, "SETUP", "STATUS");
  return (u ? u->value : "<none>") + "/" + (s ? s->value : "<none>");
}

// The row once it reads `want`, else as it is after 30 s.  The panel
// writes the row before it answers, so a row that differs after the
// answer is a write that failed: the panel's log says why.
std::string SetupRowOnce(const std::string& conninfo, const std::string& want) {
  std::string row;
  for (int i = 0; i < 300; ++i) {
    row = SetupRow(conninfo);
    if (row == want) break;
    usleep(100000);
  }
  return row;
}

// The result list as "name,OK" / "name,NG: text" lines of the named files.
std::string Listed(const filesim::FileService& svc, const std::vector<std::string>& names) {
  filesim::ResultList list;
  std::string err;
  if (!svc.ReadResultList("SETUP", &list, &err)) return "error: " + err;
  std::string out;
  for (const std::string& n : names)
    for (const filesim::ResultEntry& e : list.entries)
      if (e.name == n) out += n + (e.ok ? ",OK" : ",NG: " + e.text) + "\n";
  return out;
}

TEST(E2eFile, SetupGetDamagedPutStandby) {
  std::string db;
  ASSERT_EQ("", pgtest::UseOwnDatabase(&db)) << "the test cluster is started by the ctest fixture file_pg";
  const std::string panel_conninfo = getenv("KESMUND_PG_CONNINFO");
  const std::string conninfo = pgtest::AdminConnInfo(db);
  const int offset = testutil::ClaimProcessPortWindow();
  ASSERT_GE(offset, 0);
  testutil::TempDir root;
  filesim::ServiceConfig cfg;
  cfg.port_offset = offset;
  cfg.root = root.path();
  filesim::FileService svc(cfg);
  ASSERT_TRUE(svc.Listen());
  testutil::KesmundProcess panel(root.path(), {"-d", "fakevd"},
                                 {"KESMUND_PORT_OFFSET=" + std::to_string(offset), "KESMUND_PG_CONNINFO=" + panel_conninfo});
  ASSERT_TRUE(svc.WaitConnect(kConnectMs)) << panel.Log();

  filesim::Answer a = svc.Claim("SETUP", "op1", kAnswerMs);
  ASSERT_TRUE(a.ok) << panel.Log();
  EXPECT_EQ("op1", a.value);
  EXPECT_EQ("op1/Standby", SetupRowOnce(conninfo, "op1/Standby")) << panel.Log();
  // A second claim while op1 holds it names the holder.
  a = svc.Claim("SETUP", "op2", kAnswerMs);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ("op1", a.value);

  const std::vector<std::string> files = {"PNL_0000.PST", "GUI_0000.PST", "XLN_0000.PST", "TLY_0000.PST",
                                          "RTR_0000.PST"};
  ASSERT_TRUE(svc.Get("SETUP", kAnswerMs).ok) << panel.Log();
  EXPECT_EQ("op1/Get", SetupRowOnce(conninfo, "op1/Get")) << panel.Log();
  EXPECT_EQ("PNL_0000.PST,OK\nGUI_0000.PST,OK\nXLN_0000.PST,OK\nTLY_0000.PST,OK\nRTR_0000.PST,OK\n",
            Listed(svc, files))
      << panel.Log();
  const std::string dir = svc.ExchangeDirOf("SETUP");
  std::vector<std::string> before;
  ASSERT_TRUE(filesim::ListDir(dir, &before));
  for (const std::string& n : files) EXPECT_NE(before.end(), std::find(before.begin(), before.end(), n)) << n;

  // One byte of the engineering setup changed: its checksum fails.
  std::string pst = ReadAll(dir + "/PNL_0000.PST");
  ASSERT_GT(pst.size(), 64u);
  pst.back() = static_cast<char>(pst.back() ^ 0x5A);
  WriteAll(dir + "/PNL_0000.PST", pst);
  const std::string gui = ReadAll(dir + "/GUI_0000.PST"), xln = ReadAll(dir + "/XLN_0000.PST");
  const std::string tly = ReadAll(dir + "/TLY_0000.PST"), rtr = ReadAll(dir + "/RTR_0000.PST");

  ASSERT_TRUE(svc.Put("SETUP", kAnswerMs).ok) << panel.Log();
  EXPECT_EQ("op1/Put", SetupRowOnce(conninfo, "op1/Put")) << panel.Log();
  EXPECT_EQ("PNL_0000.PST,NG: Checksum Error\nGUI_0000.PST,OK\nXLN_0000.PST,OK\nTLY_0000.PST,OK\nRTR_0000.PST,OK\n",
            Listed(svc, files))
      << panel.Log();
  // "Put" reads: the files stay as they were.
  std::vector<std::string> after;
  ASSERT_TRUE(filesim::ListDir(dir, &after));
  EXPECT_EQ(before, after);
  EXPECT_EQ(pst, ReadAll(dir + "/PNL_0000.PST"));
  EXPECT_EQ(gui, ReadAll(dir + "/GUI_0000.PST"));
  EXPECT_EQ(xln, ReadAll(dir + "/XLN_0000.PST"));
  EXPECT_EQ(tly, ReadAll(dir + "/TLY_0000.PST"));
  EXPECT_EQ(rtr, ReadAll(dir + "/RTR_0000.PST"));

  a = svc.Standby("SETUP", kAnswerMs);
  ASSERT_TRUE(a.ok) << panel.Log();
  EXPECT_EQ((std::vector<std::string>{"Standby", "Non"}), a.values);
  EXPECT_EQ("Non/Standby", SetupRowOnce(conninfo, "Non/Standby")) << panel.Log();
  std::vector<std::string> left;
  ASSERT_TRUE(filesim::ListDir(dir, &left));
  for (const std::string& n : files) EXPECT_EQ(left.end(), std::find(left.begin(), left.end(), n)) << n;
  // Free again: the next user gets it.
  a = svc.Claim("SETUP", "op2", kAnswerMs);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ("op2", a.value);

  panel.Signal(SIGINT);
  EXPECT_EQ(1, panel.Wait(60000)) << panel.Log();
  pgtest::DropOwnDatabase();
}


// The value of a menu's LCD brightness message (setup item 0x9018,
// sub-type 10), or -1 when the record is none.
int LcdValue(const menusim::Record& r) {
  menusim::GenMsg g;
  if (menusim::DecodeGenMsg(r, &g) && g.sub_type == 10 && g.code == 0x1018 && g.params.size() == 1) return g.params[0];
  return -1;
}

// The values of the LCD brightness messages received from index `from` on.
std::vector<uint8_t> LcdAnswers(const menusim::MenuApp& m, size_t from) {
  std::vector<uint8_t> out;
  const auto& recs = m.rx().records;
  for (size_t i = from; i < recs.size(); ++i)
    if (LcdValue(recs[i]) >= 0) out.push_back(static_cast<uint8_t>(LcdValue(recs[i])));
  return out;
}

// Waits for an LCD brightness message from index `from` on (the panel
// streams records all the while: each look decodes only the new ones).
bool WaitLcdAnswer(menusim::MenuApp& m, size_t from) {
  testutil::RecordCount answers(from);
  return m.WaitFor(
      [&](const menusim::MenuReceived& rx) {
        return answers.Count(rx.records, [](const menusim::Record& r) { return LcdValue(r) >= 0; }) > 0;
      },
      kAnswerMs);
}

// The LCD brightness the panel holds, as the menu reads it back.
int ReadLcd(menusim::MenuApp& m) {
  const size_t from = m.rx().records.size();
  if (!m.SendGenMsg(10, 0x1018, false, {})) return -1;
  if (!WaitLcdAnswer(m, from)) return -1;
  return LcdAnswers(m, from).front();
}

// The engineering setup file carries the operator's settings and brings
// them back: "Get" writes the LCD brightness of a factory panel (2) as the
// record 00 05 00 0A 90 18 02; the menu then sets 4; a "Put" of a damaged
// engineering setup file leaves 4; the intact file put back sets 2 again
// and the menu is told so without asking.
TEST(E2eFile, SetupPutOfTheIntactFileRestoresTheEngineeringSetup) {
  std::string db;
  ASSERT_EQ("", pgtest::UseOwnDatabase(&db)) << "the test cluster is started by the ctest fixture file_pg";
  const std::string panel_conninfo = getenv("KESMUND_PG_CONNINFO");
  const int offset = testutil::ClaimProcessPortWindow();
  ASSERT_GE(offset, 0);
  testutil::TempDir root;
  filesim::ServiceConfig cfg;
  cfg.port_offset = offset;
  cfg.root = root.path();
  filesim::FileService svc(cfg);
  ASSERT_TRUE(svc.Listen());
  testutil::KesmundProcess panel(root.path(), {"-d", "fakevd"},
                                 {"KESMUND_PORT_OFFSET=" + std::to_string(offset), "KESMUND_PG_CONNINFO=" + panel_conninfo});
  ASSERT_TRUE(svc.WaitConnect(kConnectMs)) << panel.Log();
  menusim::MenuAppConfig mc;
  mc.port_offset = offset;
  menusim::MenuApp menu(mc);
  ASSERT_TRUE(menu.Connect(kConnectMs)) << panel.Log();
  ASSERT_EQ(2, ReadLcd(menu)) << panel.Log();

  ASSERT_TRUE(svc.Claim("SETUP", "op1", kAnswerMs).ok) << panel.Log();
  ASSERT_TRUE(svc.Get("SETUP", kAnswerMs).ok) << panel.Log();
  ASSERT_EQ("PNL_0000.PST,OK\n", Listed(svc, {"PNL_0000.PST"})) << panel.Log();
  const std::string dir = svc.ExchangeDirOf("SETUP");
  const std::string pst = ReadAll(dir + "/PNL_0000.PST");
  // The record sits on a 16-byte step of the data block (after the
  // 128-byte header), zero filled.
  const std::string rec("\x00\x05\x00\x0A\x90\x18\x02\0\0\0\0\0\0\0\0\0", 16);
  size_t at = std::string::npos;
  for (size_t p = 128; p + 16 <= pst.size(); p += 16)
    if (pst.compare(p, 16, rec) == 0) at = p;
  ASSERT_NE(std::string::npos, at) << "no LCD brightness record in " << pst.size() << " bytes";

  size_t from = menu.rx().records.size();
  ASSERT_TRUE(menu.SendGenMsg(10, 0x1018, true, {4}));
  ASSERT_TRUE(WaitLcdAnswer(menu, from)) << panel.Log();
  // The echo of the write (a repeat of it changes nothing).
  for (uint8_t v : LcdAnswers(menu, from)) EXPECT_EQ(4, v);

  // A damaged file changes nothing.
  std::string bad = pst;
  bad.back() = static_cast<char>(bad.back() ^ 0x5A);
  WriteAll(dir + "/PNL_0000.PST", bad);
  ASSERT_TRUE(svc.Put("SETUP", kAnswerMs).ok) << panel.Log();
  ASSERT_EQ("PNL_0000.PST,NG: Checksum Error\n", Listed(svc, {"PNL_0000.PST"})) << panel.Log();
  EXPECT_EQ(4, ReadLcd(menu)) << panel.Log();

  // The intact file restores it, and the menu hears of it unasked.
  WriteAll(dir + "/PNL_0000.PST", pst);
  from = menu.rx().records.size();
  ASSERT_TRUE(svc.Put("SETUP", kAnswerMs).ok) << panel.Log();
  EXPECT_EQ("PNL_0000.PST,OK\n", Listed(svc, {"PNL_0000.PST"})) << panel.Log();
  ASSERT_TRUE(WaitLcdAnswer(menu, from)) << panel.Log();
  EXPECT_EQ(2, LcdAnswers(menu, from).front());
  EXPECT_EQ(2, ReadLcd(menu)) << panel.Log();

  ASSERT_TRUE(svc.Standby("SETUP", kAnswerMs).ok) << panel.Log();
  panel.Signal(SIGINT);
  EXPECT_EQ(1, panel.Wait(60000)) << panel.Log();
  pgtest::DropOwnDatabase();
}


// A router snapshot file of register 3 as a panel of an older data
// version wrote it, laid out by hand: button 0 level 0 routed to source
// 0x0011, button 1 holding levels 0 and 1, filled and unlocked.
std::string RouterSnapshotFile() {
  std::string data;
  auto be16 = [&](int v) { data += static_cast<char>(v >> 8), data += static_cast<char>(v); };
  be16(0x0802), be16(2), be16(0x0011);
  for (int i = 1; i < 1024; ++i) be16(0xFFFF);
  be16(0x0082), be16(7), data += '\0', data += '\x03', data += std::string(126, '\0');
  be16(3), be16(1), data += '\x02';
  const uint32_t length = (static_cast<uint32_t>(data.size()) + 96 + 3) / 4 * 4;
  std::string f(128, '\0');
  auto le32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
  };
  f.replace(0, 8, "PNL 0001");
  f.replace(20, 7, "Studio3");
  le32(36, length), le32(40, 0x2005), le32(44, 1), le32(48, static_cast<uint32_t>(data.size()));
  le32(52, 2), le32(56, 0), le32(60, 0);
  const std::string model = System_GetSeriesNameOf(0);
  f.replace(64, model.size(), model);
  f.replace(76, 7, "2.50#03");
  f.replace(88, model.size(), model);
  f.replace(100, 7, "2.50#03");
  f += data;
  f.resize(length + 32, '\0');
  uint32_t x = 0;
  for (size_t at = 36; at < f.size(); at += 4)
    x ^= static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8 | static_cast<uint8_t>(f[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(f[at + 3])) << 24;
  le32(32, x);
  return f;
}

// The files of one category as the file service's result list names
// them, "name,OK" lines in list order.
std::string ListedAll(const filesim::FileService& svc, const std::string& category) {
  filesim::ResultList list;
  std::string err;
  if (!svc.ReadResultList(category, &list, &err)) return "error: " + err;
  std::string out;
  for (const filesim::ResultEntry& e : list.entries) out += e.name + (e.ok ? ",OK" : ",NG: " + e.text) + "\n";
  return out;
}

// A master register's contents as the menu reads them back (sub-type 15,
// command 0003, {id 0 master snapshot / 1 master effect, BE16 register}):
// the answer's bytes after the address, empty when none came.
std::vector<uint8_t> MasterContents(menusim::MenuApp& m, uint8_t id, uint8_t reg) {
  const size_t from = m.rx().records.size();
  if (!m.SendGenMsg(15, 0x0003, false, {id, 0, reg})) return {};
  std::vector<uint8_t> out;
  m.WaitFor(
      [&](const menusim::MenuReceived& rx) {
        menusim::GenMsg g;
        for (size_t i = from; i < rx.records.size(); ++i)
          if (menusim::DecodeGenMsg(rx.records[i], &g) && g.sub_type == 15 && g.code == 0x0003 &&
              g.params.size() > 3 && g.params[0] == id && g.params[1] == 0 && g.params[2] == reg) {
            out.assign(g.params.begin() + 3, g.params.end());
            return true;
          }
        return false;
      },
      kAnswerMs);
  return out;
}
// The menu fills a master register: contents (a BE16 register per
// region, in the contents order), then the label (a register that becomes
// filled takes its number as its label).
void WriteMaster(menusim::MenuApp& m, uint8_t id, uint8_t reg, const std::string& label,
                 const std::vector<uint8_t>& contents) {
  // Each packet one sized copy (GCC 12 at -O2 warns a false bound on an
  // insert after the head's list).
  std::vector<uint8_t> p = testutil::Cat({id, 0, reg}, contents);
  ASSERT_TRUE(m.SendGenMsg(15, 0x0003, true, p));
  std::vector<uint8_t> name(label.begin(), label.end());
  name.resize(8, 0);
  p = testutil::Cat({id, 0, reg}, name);
  ASSERT_TRUE(m.SendGenMsg(15, 0x0000, true, p));
}
// A register file "Get" wrote under `name`, moved to `to` and put back
// into the panel: empty, or what went wrong.
std::string MoveRegisterFile(filesim::FileService& svc, const std::string& category, const std::string& name,
                             const std::string& to, const std::string& log) {
  const std::string dir = svc.ExchangeDirOf(category);
  const std::string bytes = ReadAll(dir + "/" + name);
  if (bytes.size() <= 128) return name + ": " + std::to_string(bytes.size()) + " bytes";
  std::vector<std::string> names;
  filesim::ListDir(dir, &names);
  for (const std::string& n : names) unlink((dir + "/" + n).c_str());
  WriteAll(dir + "/" + to, bytes);
  if (!svc.Put(category, kAnswerMs).ok) return "no answer to Put\n" + log;
  const std::string listed = ListedAll(svc, category);
  if (listed != to + ",OK\n") return listed + log;
  unlink((dir + "/" + to).c_str());
  return "";
}
// A router snapshot register file put into the panel comes back out of
// it: "Put" of SNAPSHOT loads PNL_0003.PRS into router snapshot register
// 3, and the next "Get" writes that register as the same records, under
// the same label, in the current data version.  The same "Get" saves the
// master snapshot register 4 the menu filled as PNL_0004.PMS; put back as
// PNL_0009.PMS it fills master snapshot register 9 with the same
// contents, as the menu reads them.  The master effect register 2 goes
// the same way through EFFECT (PNL_0002.PMT into register 8).
TEST(E2eFile, RouterSnapshotPutThenGet) {
  std::string db;
  ASSERT_EQ("", pgtest::UseOwnDatabase(&db)) << "the test cluster is started by the ctest fixture file_pg";
  const std::string panel_conninfo = getenv("KESMUND_PG_CONNINFO");
  const int offset = testutil::ClaimProcessPortWindow();
  ASSERT_GE(offset, 0);
  testutil::TempDir root;
  filesim::ServiceConfig cfg;
  cfg.port_offset = offset;
  cfg.root = root.path();
  filesim::FileService svc(cfg);
  ASSERT_TRUE(svc.Listen());
  testutil::KesmundProcess panel(root.path(), {"-d", "fakevd"},
                                 {"KESMUND_PORT_OFFSET=" + std::to_string(offset), "KESMUND_PG_CONNINFO=" + panel_conninfo});
  ASSERT_TRUE(svc.WaitConnect(kConnectMs)) << panel.Log();
  menusim::MenuAppConfig mc;
  mc.port_offset = offset;
  menusim::MenuApp menu(mc);
  ASSERT_TRUE(menu.Connect(kConnectMs)) << panel.Log();
  // Master snapshot 4: regions 1 and 2 of the contents order take
  // snapshot registers 5 and 6; master effect 2: region 1 takes 7.
  std::vector<uint8_t> mss(98, 0), meff(98, 0);
  mss[1] = 5, mss[3] = 6, meff[1] = 7;
  WriteMaster(menu, 0, 4, "MSS4", mss);
  WriteMaster(menu, 1, 2, "MEF2", meff);
  ASSERT_EQ(mss, MasterContents(menu, 0, 4)) << panel.Log();
  ASSERT_EQ(meff, MasterContents(menu, 1, 2)) << panel.Log();
  ASSERT_TRUE(MasterContents(menu, 0, 9) != mss && MasterContents(menu, 1, 8) != meff);

  ASSERT_TRUE(svc.Claim("SNAPSHOT", "op1", kAnswerMs).ok) << panel.Log();
  const std::string dir = svc.ExchangeDirOf("SNAPSHOT");
  const std::string put = RouterSnapshotFile();
  WriteAll(dir + "/PNL_0003.PRS", put);
  ASSERT_TRUE(svc.Put("SNAPSHOT", kAnswerMs).ok) << panel.Log();
  filesim::ResultList list;
  std::string err;
  ASSERT_TRUE(svc.ReadResultList("SNAPSHOT", &list, &err)) << err;
  std::string listed;
  for (const filesim::ResultEntry& e : list.entries) listed += e.name + (e.ok ? ",OK" : ",NG: " + e.text) + "\n";
  EXPECT_EQ("PNL_0003.PRS,OK\n", listed) << panel.Log();
  ASSERT_EQ(0, unlink((dir + "/PNL_0003.PRS").c_str()));
  ASSERT_TRUE(svc.Get("SNAPSHOT", kAnswerMs).ok) << panel.Log();
  const std::string got = ReadAll(dir + "/PNL_0003.PRS");
  ASSERT_EQ(put.size(), got.size()) << panel.Log();
  EXPECT_EQ(put.substr(0, 8), got.substr(0, 8));
  EXPECT_EQ(put.substr(20, 8), got.substr(20, 8));     // the label
  EXPECT_EQ(put.substr(36, 16), got.substr(36, 16));   // length, id, constant, data size
  EXPECT_EQ(1, got[52]);                               // data version 1
  EXPECT_EQ(put.substr(56, 20), got.substr(56, 20));   // format, uncompressed size, model
  EXPECT_EQ(put.substr(128), got.substr(128));         // the records
  std::vector<std::string> names;
  ASSERT_TRUE(filesim::ListDir(dir, &names));
  for (const std::string& n : names)
    EXPECT_TRUE(n == "PNL_0003.PRS" || n == "PNL_0004.PMS" || n == "result.lst") << n;

  // The master registers: file id 0x2001 (snapshot) or 0x2002 (effect),
  // the label, data version 1, format 1.
  auto header = [](const std::string& f, uint8_t id_lo, const std::string& label) {
    ASSERT_GT(f.size(), 128u);
    EXPECT_EQ("PNL 0001", f.substr(0, 8));
    EXPECT_EQ(label, f.substr(20, label.size()));
    EXPECT_EQ(std::string({static_cast<char>(id_lo), 0x20, 0, 0}), f.substr(40, 4));
    EXPECT_EQ(1, f[52]);
    EXPECT_EQ(1, f[56]);
  };
  header(ReadAll(dir + "/PNL_0004.PMS"), 0x01, "MSS4");
  EXPECT_EQ("", MoveRegisterFile(svc, "SNAPSHOT", "PNL_0004.PMS", "PNL_0009.PMS", panel.Log()));
  EXPECT_EQ(mss, MasterContents(menu, 0, 9)) << panel.Log();
  ASSERT_TRUE(svc.Claim("EFFECT", "op1", kAnswerMs).ok) << panel.Log();
  ASSERT_TRUE(svc.Get("EFFECT", kAnswerMs).ok) << panel.Log();
  header(ReadAll(svc.ExchangeDirOf("EFFECT") + "/PNL_0002.PMT"), 0x02, "MEF2");
  EXPECT_EQ("", MoveRegisterFile(svc, "EFFECT", "PNL_0002.PMT", "PNL_0008.PMT", panel.Log()));
  EXPECT_EQ(meff, MasterContents(menu, 1, 8)) << panel.Log();
  panel.Signal(SIGINT);
  EXPECT_EQ(1, panel.Wait(60000)) << panel.Log();
  pgtest::DropOwnDatabase();
}
// A shot box register saved from register 7 and put into the panel as
// register 12 comes back out of register 12: its key-snapshot registers,
// label and lock survive the load, and the packets carry register 12.
TEST(E2eFile, ShotBoxFileFromSevenIntoTwelve) {
  std::string db;
  ASSERT_EQ("", pgtest::UseOwnDatabase(&db)) << "the test cluster is started by the ctest fixture file_pg";
  const std::string panel_conninfo = getenv("KESMUND_PG_CONNINFO");
  const int offset = testutil::ClaimProcessPortWindow();
  ASSERT_GE(offset, 0);
  testutil::TempDir root;
  filesim::ServiceConfig cfg;
  cfg.port_offset = offset;
  cfg.root = root.path();
  filesim::FileService svc(cfg);
  ASSERT_TRUE(svc.Listen());
  testutil::KesmundProcess panel(root.path(), {"-d", "fakevd"},
                                 {"KESMUND_PORT_OFFSET=" + std::to_string(offset), "KESMUND_PG_CONNINFO=" + panel_conninfo});
  ASSERT_TRUE(svc.WaitConnect(kConnectMs)) << panel.Log();
  ASSERT_TRUE(svc.Claim("SHOTBOX", "op1", kAnswerMs).ok) << panel.Log();

  const std::string dir = svc.ExchangeDirOf("SHOTBOX");
  WriteAll(dir + "/PNL_0012.PSB", testutil::ShotBoxFile(7));
  ASSERT_TRUE(svc.Put("SHOTBOX", kAnswerMs).ok) << panel.Log();
  filesim::ResultList list;
  std::string err;
  ASSERT_TRUE(svc.ReadResultList("SHOTBOX", &list, &err)) << err;
  std::string listed;
  for (const filesim::ResultEntry& e : list.entries)
    if (e.name == "PNL_0012.PSB") listed += e.name + (e.ok ? ",OK" : ",NG: " + e.text) + "\n";
  EXPECT_EQ("PNL_0012.PSB,OK\n", listed) << panel.Log();

  ASSERT_EQ(0, unlink((dir + "/PNL_0012.PSB").c_str()));
  ASSERT_TRUE(svc.Get("SHOTBOX", kAnswerMs).ok) << panel.Log();
  const std::string got = ReadAll(dir + "/PNL_0012.PSB");
  const std::string want = testutil::ShotBoxFile(12);
  ASSERT_EQ(want.size(), got.size()) << panel.Log();
  EXPECT_EQ(want.substr(0, 28), got.substr(0, 28));    // magic, base name, extension, the label
  EXPECT_EQ(want.substr(36, 28), got.substr(36, 28));  // length, id, constant, sizes, version 2, format 1
  EXPECT_EQ(want.substr(64, 12), got.substr(64, 12));  // model
  EXPECT_EQ(want.substr(128), got.substr(128));        // the packets of register 12
  std::vector<std::string> names;
  ASSERT_TRUE(filesim::ListDir(dir, &names));
  for (const std::string& n : names) EXPECT_TRUE(n == "PNL_0012.PSB" || n == "result.lst") << n;

  panel.Signal(SIGINT);
  EXPECT_EQ(1, panel.Wait(60000)) << panel.Log();
  pgtest::DropOwnDatabase();
}

// The shot box registers in a panel's memory, as the bodies of the files a
// "Get" of SHOTBOX writes (name -> bytes after the header).
std::map<std::string, std::string> ShotBoxRegisters(filesim::FileService& svc, const std::string& log) {
  std::map<std::string, std::string> out;
  const std::string dir = svc.ExchangeDirOf("SHOTBOX");
  std::vector<std::string> names;
  if (filesim::ListDir(dir, &names))
    for (const std::string& n : names) unlink((dir + "/" + n).c_str());
  EXPECT_TRUE(svc.Get("SHOTBOX", kAnswerMs).ok) << log;
  names.clear();
  EXPECT_TRUE(filesim::ListDir(dir, &names));
  for (const std::string& n : names)
    if (n != "result.lst") out[n] = ReadAll(dir + "/" + n).substr(128);
  return out;
}

// Puts a shot box register file into the panel through the file service.
void PutShotBox(filesim::FileService& svc, const std::string& name, const std::string& bytes, const std::string& log) {
  const std::string dir = svc.ExchangeDirOf("SHOTBOX");
  WriteAll(dir + "/" + name, bytes);
  ASSERT_TRUE(svc.Put("SHOTBOX", kAnswerMs).ok) << log;
  EXPECT_EQ(name + ",OK\n", ListedAll(svc, "SHOTBOX")) << log;
  unlink((dir + "/" + name).c_str());
}

// The menu sets the register group: setup item 0x90A7 (menu code 0x10A7)
// {0, group}, written.
bool RequestRegisterGroup(menusim::MenuApp& menu, uint8_t group) {
  return menu.SendGenMsg(10, 0x10A7, true, {0, group});
}

// The operator changes the register group from A to C: the registers in
// memory (shot box 7, put in through the file service) are saved under
// kes_mund1/A, deleted from memory through Panel Main, and group C's
// registers (shot box 12, left there earlier) are loaded; a "Get" of the
// shot box registers then finds register 12 and no register 7.
TEST(E2eFile, RegisterGroupChangeFromAToCSavesDeletesAndLoads) {
  std::string db;
  ASSERT_EQ("", pgtest::UseOwnDatabase(&db)) << "the test cluster is started by the ctest fixture file_pg";
  const std::string panel_conninfo = getenv("KESMUND_PG_CONNINFO");
  const int offset = testutil::ClaimProcessPortWindow();
  ASSERT_GE(offset, 0);
  testutil::TempDir root;
  filesim::ServiceConfig cfg;
  cfg.port_offset = offset;
  cfg.root = root.path();
  filesim::FileService svc(cfg);
  ASSERT_TRUE(svc.Listen());
  testutil::KesmundProcess panel(root.path(), {"-d", "fakevd"},
                                 {"KESMUND_PORT_OFFSET=" + std::to_string(offset), "KESMUND_PG_CONNINFO=" + panel_conninfo});
  ASSERT_TRUE(svc.WaitConnect(kConnectMs)) << panel.Log();
  menusim::MenuAppConfig mc;
  mc.port_offset = offset;
  menusim::MenuApp menu(mc);
  ASSERT_TRUE(menu.Connect(kConnectMs)) << panel.Log();
  ASSERT_TRUE(panel.WaitLog(1, "reg_group_startup(", kAnswerMs)) << panel.Log();
  const std::string groups = root.path() + "/quen/system_setup/kes_mund1/";
  WriteAll(groups + "C/SHOTBOX/PNL_0012.PSB", testutil::ShotBoxFile(12));

  ASSERT_TRUE(svc.Claim("SHOTBOX", "op1", kAnswerMs).ok) << panel.Log();
  PutShotBox(svc, "PNL_0007.PSB", testutil::ShotBoxFile(7), panel.Log());
  ASSERT_EQ((std::vector<std::string>{"PNL_0007.PSB"}),
            [&] {
              std::vector<std::string> n;
              for (const auto& r : ShotBoxRegisters(svc, panel.Log())) n.push_back(r.first);
              return n;
            }());

  ASSERT_TRUE(RequestRegisterGroup(menu, 2));
  ASSERT_TRUE(panel.WaitLog(1, "END: from=0, to=2.", kAnswerMs)) << panel.Log();
  // The new group becomes current once the change has ended (its line
  // follows the change's END).
  ASSERT_TRUE(panel.WaitLog(1, "0 -> 2.", kAnswerMs)) << panel.Log();
  const std::string log = panel.Log();
  EXPECT_NE(std::string::npos, log.find("Saved. Start to delete")) << log;
  EXPECT_EQ(std::string::npos, log.find("NOT EMPTY")) << log;

  // Group A holds what the memory held, and only that.
  std::vector<std::string> saved;
  ASSERT_TRUE(filesim::ListDir(groups + "A/SHOTBOX", &saved));
  EXPECT_EQ((std::vector<std::string>{"PNL_0007.PSB"}), saved);
  EXPECT_EQ(testutil::ShotBoxFile(7).substr(128), ReadAll(groups + "A/SHOTBOX/PNL_0007.PSB").substr(128));
  // The memory holds group C's register and nothing of A's.
  const std::map<std::string, std::string> now = ShotBoxRegisters(svc, panel.Log());
  ASSERT_EQ(1u, now.size()) << panel.Log();
  EXPECT_EQ("PNL_0012.PSB", now.begin()->first);
  EXPECT_EQ(testutil::ShotBoxFile(12).substr(128), now.begin()->second);

  panel.Signal(SIGINT);
  EXPECT_EQ(1, panel.Wait(60000)) << panel.Log();
  pgtest::DropOwnDatabase();
}

// Whether a record is a sub-type 24 message.
bool IsCopyMsg(const menusim::Record& r) {
  menusim::GenMsg g;
  return r.command == 24 && menusim::DecodeGenMsg(r, &g);
}

// Sub-type 24 messages a menu received, code first.
std::vector<std::vector<uint8_t>> CopyMsgs(const menusim::MenuApp& m) {
  std::vector<std::vector<uint8_t>> out;
  for (const menusim::Record& r : m.rx().records) {
    menusim::GenMsg g;
    if (r.command != 24 || !menusim::DecodeGenMsg(r, &g)) continue;
    const uint16_t code = g.code | (g.write ? menusim::WRITE_FLAG : 0);
    std::vector<uint8_t> b = {uint8_t(code >> 8), uint8_t(code)};
    b.insert(b.end(), g.params.begin(), g.params.end());
    out.push_back(b);
  }
  return out;
}

// A copy of registers from panel 1 to panel 2, two processes on one root
// and one queue key base, each with its file service and its menu (the
// two panels stand on their own port windows, as on their own machines):
// panel 2's menu starts the copy of the shot box and device timeline 7
// registers, panel 1 saves its group into kes_mund1/A, panel 2 deletes
// those kinds from its memory and loads them from there; both menus get
// the start and finish 0, and panel 2's memory now holds panel 1's shot
// box register 7 instead of its own register 9.  Before the copy, panel
// 2's operator asked for group C while its group A could not be saved
// (its SHOTBOX directory a plain file, as a broken disk leaves it): the
// change is cancelled (not tried again), and the copy afterwards is not
// held up by it.
TEST(E2eFile, CopyBetweenTwoPanelsGoesThroughTheSourcesGroupFiles) {
  std::string db;
  ASSERT_EQ("", pgtest::UseOwnDatabase(&db)) << "the test cluster is started by the ctest fixture file_pg";
  const std::string panel_conninfo = getenv("KESMUND_PG_CONNINFO");
  const int offsets[2] = {testutil::ClaimProcessPortWindow(),
                          testutil::ClaimPortUnits(testutil::kProcessWindowUnits, {8011, 8021, 8111, 8121, 9500, 9601, 9701, 9802, 9803, 9911})};
  ASSERT_GE(offsets[0], 0);
  ASSERT_GE(offsets[1], 0);
  const std::string key_base = std::to_string(testutil::UniqueKeyBase());
  testutil::TempDir root;
  std::unique_ptr<filesim::FileService> svc[2];
  std::unique_ptr<testutil::KesmundProcess> panel[2];
  std::unique_ptr<menusim::MenuApp> menu[2];
  for (int u = 1; u <= 2; ++u) {
    filesim::ServiceConfig cfg;
    cfg.unit = u;
    cfg.port_offset = offsets[u - 1];
    cfg.root = root.path();
    svc[u - 1] = std::make_unique<filesim::FileService>(cfg);
    ASSERT_TRUE(svc[u - 1]->Listen());
    panel[u - 1] = std::make_unique<testutil::KesmundProcess>(
        root.path(), std::vector<std::string>{"-u", std::to_string(u), "-d", "fakevd"},
        std::vector<std::string>{"KESMUND_PORT_OFFSET=" + std::to_string(offsets[u - 1]),
                                 "KESMUND_KEY_BASE=" + key_base, "KESMUND_PG_CONNINFO=" + panel_conninfo},
        "stdout" + std::to_string(u) + ".txt");
  }
  auto log = [&](int u) { return panel[u - 1]->Log(u); };
  for (int u = 1; u <= 2; ++u) {
    ASSERT_TRUE(svc[u - 1]->WaitConnect(kConnectMs)) << log(u);
    menusim::MenuAppConfig c;
    c.unit = u;
    c.port_offset = offsets[u - 1];
    menu[u - 1] = std::make_unique<menusim::MenuApp>(c);
    ASSERT_TRUE(menu[u - 1]->Connect(kConnectMs)) << log(u);
    ASSERT_TRUE(svc[u - 1]->Claim("SHOTBOX", "op1", kAnswerMs).ok) << log(u);
  }
  PutShotBox(*svc[0], "PNL_0007.PSB", testutil::ShotBoxFile(7), log(1));
  PutShotBox(*svc[1], "PNL_0009.PSB", testutil::ShotBoxFile(9), log(2));

  // Panel 2's change to group C that cannot save its group A.
  const std::string shotbox_a = root.path() + "/quen/system_setup/kes_mund2/A/SHOTBOX";
  ASSERT_TRUE(panel[1]->WaitLog(2, "reg_group_startup(", kAnswerMs)) << log(2);
  ASSERT_EQ(0, rmdir(shotbox_a.c_str())) << shotbox_a;
  WriteAll(shotbox_a, "not a directory");
  ASSERT_TRUE(RequestRegisterGroup(*menu[1], 2));
  ASSERT_TRUE(panel[1]->WaitLog(2, "Save NG, cancelled.", kAnswerMs)) << log(2);
  ASSERT_EQ(0, unlink(shotbox_a.c_str()));
  ASSERT_EQ(0, mkdir(shotbox_a.c_str(), 0775));

  const std::vector<uint8_t> bitmap = {0x00, 0x00, 0x40, 0x01};  // shot box, device timeline 7
  std::vector<uint8_t> params = {1, 2};
  params.insert(params.end(), bitmap.begin(), bitmap.end());
  ASSERT_TRUE(menu[1]->SendGenMsg(24, 0x0000, true, params));
  std::vector<uint8_t> start = {0x80, 0x00};
  start.insert(start.end(), params.begin(), params.end());
  const std::vector<std::vector<uint8_t>> want = {start, {0x80, 0x01, 1, 2, 0}};
  for (int u = 1; u <= 2; ++u) {
    menusim::MenuApp& m = *menu[u - 1];
    testutil::RecordCount copies;
    ASSERT_TRUE(m.WaitFor([&](const menusim::MenuReceived& rx) { return copies.Count(rx.records, IsCopyMsg) >= 2; },
                          kAnswerMs))
        << u << "\n" << log(1) << log(2);
    EXPECT_EQ(want, CopyMsgs(m)) << u;
  }
  EXPECT_EQ(testutil::ShotBoxFile(7).substr(128),
            ReadAll(root.path() + "/quen/system_setup/kes_mund1/A/SHOTBOX/PNL_0007.PSB").substr(128));
  const std::map<std::string, std::string> got = ShotBoxRegisters(*svc[1], log(2));
  ASSERT_EQ(1u, got.size()) << log(2);
  EXPECT_EQ("PNL_0007.PSB", got.begin()->first);
  EXPECT_EQ(testutil::ShotBoxFile(7).substr(128), got.begin()->second);
  // The source keeps its registers.
  EXPECT_EQ(1u, ShotBoxRegisters(*svc[0], log(1)).count("PNL_0007.PSB"));

  // The cancelled change was not tried again, and group A stayed current.
  const std::string log2 = log(2);
  size_t begins = 0;
  for (size_t at = log2.find("BEGIN: from=0, to=2."); at != std::string::npos; at = log2.find("BEGIN: from=0, to=2.", at + 1))
    ++begins;
  EXPECT_EQ(1u, begins) << log2;
  EXPECT_EQ(std::string::npos, log2.find("Saved. Start to delete")) << log2;
  for (int u = 1; u <= 2; ++u) {
    panel[u - 1]->Signal(SIGINT);
    EXPECT_EQ(u, panel[u - 1]->Wait(60000)) << log(u);  // the exit status is the unit
  }
  pgtest::DropOwnDatabase();
}

}  // namespace
