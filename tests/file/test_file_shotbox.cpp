// The shot box register file: the body against bytes worked by hand, the
// round trip through the common save and load into another register,
// the refusals with their codes, a first-version file, a load on one
// thread while another answers the menu, and saves of the shot box and
// master registers while another thread rewrites them.  The shot box and
// master banks are the real ones over a resume memory of the test's; the
// menu's command tree is a small node over their own processors, behind
// one lock like the panel's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/flog.h"
#include "common/sysenv.h"
#include "common/utl.h"
#include "file/file_fmt.h"
#include "file/file_links.h"
#include "file/file_master.h"
#include "file/file_shotbox.h"
#include "menu_if/menu_codec.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "slots/pnlmain_slots.h"
#include "snapshot/sb_cmd.h"
#include "snapshot/sb_region.h"
#include "snapshot/ss_links.h"
#include "snapshot/ss_state.h"
#include "owned_mutex.h"
#include "testutil.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr char kDir[] = "/quen/tmp/file/SHOTBOX/PNL1";

// The menu's tree for general messages of sub-type 13, as far as a load
// needs it: label, attribute, contents, key-snapshot contents and the
// delete; and of sub-type 15, the master contents.  The panel's tree
// decodes and answers under one lock, which others take through
// `miscCodecTbl_runLocked`.
struct Tree {
  Menu_TwoByteCmd label{0}, attr{1}, contents{2}, kss{7}, del{0x0102}, master_contents{3};
  Menu_MenuNode node, master;
  testutil::OwnedMutex mu;
  Tree() {
    label.setCmdProc(SB_ShotBoxLabelCmd_initCmdProc());
    attr.setCmdProc(SB_ShotBoxAttrCmd_initCmdProc());
    contents.setCmdProc(SB_ShotBoxContentsCmd_initCmdProc());
    kss.setCmdProc(SB_ShotBoxContentsKssCmd_initCmdProc());
    del.setCmdProc(SB_ShotBoxDeleteCmd_initCmdProc());
    for (Menu_MenuTerm* t : {static_cast<Menu_MenuTerm*>(&label), static_cast<Menu_MenuTerm*>(&attr),
                             static_cast<Menu_MenuTerm*>(&contents), static_cast<Menu_MenuTerm*>(&kss),
                             static_cast<Menu_MenuTerm*>(&del)})
      Menu_MenuNode_addTerm(&node, t);
    master_contents.setCmdProc(MSS_MasterContents_initCmdProc());
    Menu_MenuNode_addTerm(&master, &master_contents);
  }
};
Tree& TheTree() {
  static Tree t;
  return t;
}
int g_decodes = 0;
int Decode(int sub_type, int length, const uint8_t* data) {
  std::lock_guard<testutil::OwnedMutex> lock(TheTree().mu);
  ++g_decodes;
  if (sub_type != 13 && sub_type != 15) return 0;
  return Menu_MenuTerm_interpret(sub_type == 13 ? &TheTree().node : &TheTree().master, 0, data, length) ? 1 : 0;
}
void RunLocked(void (*fn)(void*), void* arg) {
  std::lock_guard<testutil::OwnedMutex> lock(TheTree().mu);
  fn(arg);
}

// The shot box bank's change callbacks, watched: each change first notes
// whether the changing thread holds the tree's lock, then goes on to the
// bank's own callback.  The bank is built again with its own callbacks at
// the next test.
SB_SbRegionCallbacks g_bank_cb;
std::atomic<bool> g_changed_outside_tree{false};
template <void (*SB_SbRegionCallbacks::*Cb)(int)>
void HeldChange(int n) {
  if (!TheTree().mu.heldHere()) g_changed_outside_tree.store(true);
  if (g_bank_cb.*Cb) (g_bank_cb.*Cb)(n);
}
void WatchTheTreeLock() {
  SB_SbRegionCallbacks& cb = static_cast<SB_SbRegion*>(SB_SbRegion_getStrct()->data)->cb;
  g_bank_cb = cb;
  g_changed_outside_tree.store(false);
  cb.label = HeldChange<&SB_SbRegionCallbacks::label>;
  cb.attr = HeldChange<&SB_SbRegionCallbacks::attr>;
  cb.contents = HeldChange<&SB_SbRegionCallbacks::contents>;
  cb.kssContents = HeldChange<&SB_SbRegionCallbacks::kssContents>;
}

// Every queued tally of a processor (register field and payload).
std::vector<Bytes> Tallies(Menu_CmdProc* p) {
  std::vector<Bytes> out;
  uint8_t buf[512];
  for (int guard = 0; guard < 300; ++guard) {
    bool more = false;
    const int n = p->createTally(buf, sizeof buf, &more);
    if (n >= 0) out.emplace_back(buf, buf + n);
    if (!more && n < 0) break;
  }
  return out;
}
void DrainAll() {
  for (Menu_CmdProc* p : {SB_ShotBoxLabelCmd_initCmdProc(), SB_ShotBoxAttrCmd_initCmdProc(),
                          SB_ShotBoxContentsCmd_initCmdProc(), SB_ShotBoxContentsKssCmd_initCmdProc()})
    Tallies(p);
}

class FileShotBox : public ::testing::Test {
 protected:
  void SetUp() override {
    resume_.assign(setup_layout::kRouterSnapOff, 0);
    eng_.assign(16384, 0);
    saved_resume_ = SetupMasterResume;
    saved_eng_ = SetupMasterEngBuf;
    SetupMasterResume = resume_.data();
    SetupMasterEngBuf = eng_.data();
    SB_SbRegion_initStrct();
    MSS_MssRegion_initStrct();
    MSS_MeffRegion_initStrct();
    SS_RgnGrp_initStates();
    setenv("KESMUND_ROOT", root_.path().c_str(), 1);
    SysEnv_Load(true);
    ASSERT_EQ(0, system(("mkdir -p " + root_.path() + kDir).c_str()));
    ASSERT_EQ(0, flog_open(1, root_.path().c_str(), "kesmund"));
    File_LinksResetForTest();
    File_Links().writer[PFC_SHOTBOX] = SB_SbFileCreator_getFileById;
    File_Links().reader[PFC_SHOTBOX] = SB_SbFileCreator_setFileById;
    saved_decode_ = PnlMain_Links().miscCodecTbl_decode;
    saved_run_locked_ = PnlMain_Links().miscCodecTbl_runLocked;
    PnlMain_Links().miscCodecTbl_decode = Decode;
    PnlMain_Links().miscCodecTbl_runLocked = RunLocked;
    g_decodes = 0;
    DrainAll();
  }
  void TearDown() override {
    DrainAll();
    PnlMain_Links().miscCodecTbl_decode = saved_decode_;
    PnlMain_Links().miscCodecTbl_runLocked = saved_run_locked_;
    File_LinksResetForTest();
    if (fp_flog >= 0) flog_close();
    Snapshot_ResetLinks();
    SB_SbRegion_initStrct();
    MSS_MssRegion_initStrct();
    MSS_MeffRegion_initStrct();
    SetupMasterResume = saved_resume_;
    SetupMasterEngBuf = saved_eng_;
  }

  const SS_PhsRgn* Sb() { return SB_SbRegion_getStrct(); }
  SB_SbRegister_1* Reg(int n) { return SB_SbRegion_getSbReg(Sb(), n); }
  // Register n: ME1 a key-snapshot entry (keys 1 and 2 = registers 3 and
  // 4), labelled "NEWS" and locked.
  void FillNews(int n) {
    SB_SbRegister_regAssign(Reg(n), n, 0, SB_EXEC_KSS, 3, 0);
    SB_SbRegister_regAssign(Reg(n), n, 0, SB_EXEC_KSS, 4, 1);
    ASSERT_EQ(1, SB_SbRegion_setRegLabel(Sb(), n, "NEWS"));
    ASSERT_EQ(1, SB_SbRegion_setRegLock(Sb(), n, 1));
  }
  // A file buffer made by the writer for register n.
  Bytes Save(int n, int* code, int room = 4096) {
    Bytes file(kPnlFileHeaderSize + room, 0);
    *code = SB_SbFileCreator_getFile(n, file.data(), room);
    return file;
  }
  std::string Path(const std::string& name) const { return root_.path() + kDir + "/" + name; }
  std::string Log() const { return testutil::ReadFile(root_.path() + "/kesmund1.log"); }

  testutil::TempDir root_;
  std::vector<uint8_t> resume_, eng_;
  uint8_t* saved_resume_ = nullptr;
  uint8_t* saved_eng_ = nullptr;
  int (*saved_decode_)(int, int, const uint8_t*) = nullptr;
  void (*saved_run_locked_)(void (*)(void*), void*) = nullptr;
};

// The body of register 7 worked by hand: contents {00 98, 80 02, 00 07,
// auto-run 00, 49 triplets with ME1 first: 03 00 00 (a key-snapshot entry
// carries no register), the rest 00 00 00}; attribute {00 05, 80 01, 00
// 07, 03 filled and locked}; key-snapshot contents {00 6A, 80 07, 00 07,
// ME1 03 0003 0004 then six zero words, five empty blocks of 17} - 269 bytes.
Bytes NewsBody(int n) {
  // The head and the triplets one sized copy (GCC 12 at -O2 warns a false
  // bound on growing a vector made from a list).
  Bytes b = testutil::Cat({0x00, 0x98, 0x80, 0x02, 0x00, static_cast<uint8_t>(n), 0x00, 0x03, 0x00, 0x00},
                          Bytes(48 * 3, 0));
  for (uint8_t x : {0x00, 0x05, 0x80, 0x01, 0x00, static_cast<int>(n), 0x03}) b.push_back(x);
  for (uint8_t x : {0x00, 0x6A, 0x80, 0x07, 0x00, static_cast<int>(n), 0x03, 0x00, 0x03, 0x00, 0x04}) b.push_back(x);
  b.resize(b.size() + 12 + 5 * 17, 0);
  return b;
}

TEST_F(FileShotBox, SavedBodyIsThreePacketsInOrder) {
  FillNews(7);
  int code = -1;
  const Bytes file = Save(7, &code);
  ASSERT_EQ(PFE_OK, code);
  const Bytes want = NewsBody(7);
  ASSERT_EQ(269u, want.size());
  EXPECT_EQ(269u, pnlFile_getDataSize(file.data()));
  EXPECT_EQ(want, Bytes(file.begin() + kPnlFileHeaderSize, file.begin() + kPnlFileHeaderSize + 269));
  EXPECT_EQ(2u, pnlFile_getDataVersion(file.data()));
  EXPECT_EQ(1u, pnlFile_getDataFormat(file.data()));
  char name[9];
  pnlFile_getRegName(file.data(), name);
  EXPECT_STREQ("NEWS", name);
  EXPECT_STREQ(System_GetSeriesNameOf(0), pnlFile_getOriginalModel(file.data()));
  EXPECT_TRUE(Tallies(SB_ShotBoxContentsCmd_initCmdProc()).empty()) << "a save queues nothing to the menu";
}

// Saved from 7 and loaded into 12 through the common save and load: the
// entries, the key-snapshot registers, the label and the lock come back,
// and the menu gets the three tallies of 12.
TEST_F(FileShotBox, RoundTripIntoAnotherRegisterKeepsKeysLabelAndLock) {
  FillNews(7);
  ASSERT_EQ(1, pnlFile_Common_Save(7, 0x2000, kDir));
  const std::string saved = testutil::ReadFile(Path("PNL_0007.PSB"));
  ASSERT_FALSE(saved.empty());
  ASSERT_EQ(0, rename(Path("PNL_0007.PSB").c_str(), Path("PNL_0012.PSB").c_str()));
  DrainAll();
  ASSERT_EQ(1, pnlFile_Common_Load(12, 0x2000, kDir));
  const SB_SbRegister_1* a = Reg(7);
  const SB_SbRegister_1* b = Reg(12);
  EXPECT_EQ(0, memcmp(a->body, b->body, sizeof a->body));
  EXPECT_EQ(3, SB_SbRegBody_GetRegNo_Kss(&b->body[0], 0));
  EXPECT_EQ(4, SB_SbRegBody_GetRegNo_Kss(&b->body[0], 1));
  EXPECT_STREQ("NEWS", SB_SbRegister_getRegLabel(b));
  EXPECT_TRUE(SB_SbRegister_isRegLocked(b));
  const auto contents = Tallies(SB_ShotBoxContentsCmd_initCmdProc());
  const auto attr = Tallies(SB_ShotBoxAttrCmd_initCmdProc());
  const auto kss = Tallies(SB_ShotBoxContentsKssCmd_initCmdProc());
  ASSERT_EQ(1u, contents.size());
  ASSERT_FALSE(attr.empty());
  ASSERT_EQ(1u, kss.size());
  EXPECT_EQ((Bytes{0x00, 0x0C}), Bytes(contents[0].begin(), contents[0].begin() + 2));
  EXPECT_EQ((Bytes{0x00, 0x0C, 0x03}), attr.back()) << "the last attribute tally says filled and locked";
  EXPECT_EQ((Bytes{0x00, 0x0C, 0x03, 0x00, 0x03, 0x00, 0x04}), Bytes(kss[0].begin(), kss[0].begin() + 7));
}

struct Refusal {
  const char* what;
  int reg;
  uint32_t version, format;
  const char* model;
  int code;
};

// Refused files leave the target register as it was, locked included.
TEST_F(FileShotBox, RefusalsLeaveTheRegisterUntouched) {
  FillNews(7);
  int code = -1;
  const Bytes good = Save(7, &code);
  ASSERT_EQ(PFE_OK, code);
  const Refusal cases[] = {
      {"register 0", 0, 2, 1, nullptr, PFE_REG_INVALID},
      {"register 100", 100, 2, 1, nullptr, PFE_REG_INVALID},
      {"version 3", 12, 3, 1, nullptr, PFE_NOT_COMPATIBLE},
      {"format 2", 12, 2, 2, nullptr, PFE_FORMAT},
      {"another model", 12, 2, 1, "ZUZU5200", PFE_MODEL},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    SB_SbRegister_regAssign(Reg(12), 12, 3, SB_EXEC_SNAPSHOT, 9, 8);
    SB_SbRegion_setRegLock(Sb(), 12, 1);
    SB_SbRegister_1 before = *Reg(12);
    Bytes f = good;
    pnlFile_setDataVersion(f.data(), c.version);
    pnlFile_setDataFormat(f.data(), c.format);
    if (c.model) pnlFile_setOriginalModel(f.data(), c.model);
    EXPECT_EQ(c.code, SB_SbFileCreator_setFile(c.reg, f.data()));
    EXPECT_EQ(0, memcmp(&before, Reg(12), sizeof before));
    EXPECT_TRUE(SB_SbRegister_isRegLocked(Reg(12)));
  }
  EXPECT_EQ(0, g_decodes);
}

TEST_F(FileShotBox, SaveRefusals) {
  Bytes file(kPnlFileHeaderSize + 4096, 0xAB);
  const Bytes before = file;
  EXPECT_EQ(PFE_EMPTY, SB_SbFileCreator_getFile(5, file.data(), 4096));
  EXPECT_EQ(before, file) << "an empty register leaves the file untouched";
  EXPECT_EQ(PFE_REG_INVALID, SB_SbFileCreator_getFile(0, file.data(), 4096));
  EXPECT_EQ(PFE_REG_INVALID, SB_SbFileCreator_getFile(100, file.data(), 4096));
  FillNews(7);
  int code = -1;
  Save(7, &code, 268);
  EXPECT_EQ(PFE_UP_TOO_BIG, code) << "one byte short of the body";
  Save(7, &code, 269);
  EXPECT_EQ(PFE_OK, code);
}

// A body whose framing breaks anywhere is refused before the register is
// touched: a short last packet, a length past the end, a 5-byte tail.
TEST_F(FileShotBox, BrokenFramingLeavesTheRegisterUntouched) {
  SB_SbRegister_regAssign(Reg(12), 12, 3, SB_EXEC_SNAPSHOT, 9, 8);
  const SB_SbRegister_1 before = *Reg(12);
  Bytes body = NewsBody(7);
  struct Case {
    const char* what;
    size_t length;
    int patch_at, patch;
  } cases[] = {
      {"truncated last packet", body.size() - 1, -1, 0},
      {"length past the end", body.size(), 161 + 1, 0x07},  // the attribute packet claims 7
      {"five-byte tail", 154 + 5, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = body;
    if (c.patch_at >= 0) b[static_cast<size_t>(c.patch_at)] = static_cast<uint8_t>(c.patch);
    EXPECT_EQ(PFE_FORMAT, SB_SbFileCreator_setFileBodyToReg(12, b.data(), static_cast<int>(c.length), 2));
    EXPECT_EQ(0, memcmp(&before, Reg(12), sizeof before));
  }
  EXPECT_EQ(0, g_decodes);
}

// A first-version contents packet of 49 regions (148 payload bytes) loads
// only the auto-run byte and the first 29 regions of the contents order.
TEST_F(FileShotBox, FirstVersionContentsKeepTwentyNineRegions) {
  Bytes b = {0x00, 0x98, 0x80, 0x02, 0x00, 0x07, 0x00};
  for (int i = 0; i < 49; ++i)
    for (uint8_t x : {0x01, 0x00, static_cast<int>(i + 1)}) b.push_back(x);
  ASSERT_EQ(154u, b.size());
  EXPECT_EQ(PFE_OK, SB_SbFileCreator_setFileBodyToReg(12, b.data(), static_cast<int>(b.size()), 1));
  const SB_SbRegister_1* r = Reg(12);
  for (int i = 0; i < 49; ++i) {
    const SB_SbRegBody& e = r->body[SB_ShotBoxContentsCmd_order[i]];
    SCOPED_TRACE(i);
    if (i < 29) {
      EXPECT_EQ(SB_EXEC_SNAPSHOT, e.execTarget);
      EXPECT_EQ(i + 1, e.regNo);
    } else {
      EXPECT_EQ(SB_EXEC_NONE, e.execTarget);
    }
  }
  EXPECT_NE(std::string::npos, Log().find("ver=00000001, cmdid=8002"));
}

// Loads `file` into register 12 `loads` times here ("File IF") while
// `pass` runs over and over on another thread, from before the first
// load to after the last; the first refusal's code, else PFE_OK.
template <typename Pass>
int LoadWhile(const Bytes& file, int loads, Pass pass) {
  std::atomic<bool> loading{true};
  std::atomic<int> passes{0};
  std::thread other([&] {
    while (loading.load() || passes.load() == 0) {
      pass();
      passes.fetch_add(1);
    }
  });
  while (passes.load() == 0) std::this_thread::yield();
  int failed = PFE_OK;
  for (int i = 0; i < loads && failed == PFE_OK; ++i) failed = SB_SbFileCreator_setFile(12, file.data());
  loading.store(false);
  other.join();
  return failed;
}

// A load on "File IF" while "Panel Main" answers the menu under the
// tree's lock: every edit the load makes reaches the register through the
// tree, so the answers read the label and attribute of a register that is
// never written outside that lock (the bank's callbacks say so on any
// build, the thread sanitizer on its own).  The register ends filled,
// "NEWS" and locked (attribute answer 03).
TEST_F(FileShotBox, LoadWhileTheMenuAnswersTakesTheTreeLock) {
  FillNews(7);
  int code = -1;
  const Bytes file = Save(7, &code);
  ASSERT_EQ(PFE_OK, code);
  WatchTheTreeLock();
  EXPECT_EQ(PFE_OK, LoadWhile(file, 1000, [] {
              uint8_t buf[64];
              SB_SbRegion_requestAttrTallyForSB(12);
              SB_SbRegion_requestLabelTallyForSB(12);
              std::lock_guard<testutil::OwnedMutex> lock(TheTree().mu);
              for (Menu_CmdProc* p : {SB_ShotBoxAttrCmd_initCmdProc(), SB_ShotBoxLabelCmd_initCmdProc()}) {
                bool more = false;
                p->createTally(buf, sizeof buf, &more);
              }
            }));
  EXPECT_STREQ("NEWS", SB_SbRegister_getRegLabel(Reg(12)));
  SB_SbRegion_requestAttrTallyForSB(12);
  const auto attr = Tallies(SB_ShotBoxAttrCmd_initCmdProc());
  ASSERT_FALSE(attr.empty());
  EXPECT_EQ((Bytes{0x00, 0x0C, 0x03}), attr.back());
  EXPECT_FALSE(g_changed_outside_tree.load()) << "register 12 changed outside the tree's lock";
}

// A load on "File IF" while the panel's readers of that register run on
// another thread: the ten-key's register line and the utility buttons
// (label, filled and locked through the register view), the region
// display, the crosspoint pads and the debugger's dump (a copy of the
// record), and a recall, whose record the timeline reads on its own
// thread.  None reads the register outside the tree's lock the load writes
// it under (the thread sanitizer says so); each ran among the loads.
TEST_F(FileShotBox, PanelReadsDuringALoadTakeTheTreeLock) {
  static std::atomic<const void*> g_handed{nullptr};
  Snapshot_Links().TLSB_SendRecall = [](const void* record, int, uint8_t) { g_handed.store(record); };
  struct Case {
    const char* what;
    void (*read)(int n, char* seen);  // a byte of what it read into *seen
  };
  const Case cases[] = {
      {"register view",
       [](int n, char* seen) {
         SS_Register v;
         SB_SbRegion_getRegister(SB_SbRegion_getStrct(), n, &v);
         *seen = static_cast<char>(SS_Register_getLabel(&v)[0] + SS_Register_isFilled(&v) + SS_Register_isLocked(&v));
       }},
      {"record copy",
       [](int n, char* seen) {
         SB_SbRegister_1 copy;
         SB_SbRegister_copyLocked(SB_SbRegion_getSbReg(SB_SbRegion_getStrct(), n), &copy);
         *seen = static_cast<char>(copy.label[0] + copy.body[0].execTarget);
       }},
      {"recall",
       [](int n, char* seen) {
         g_handed.store(nullptr);
         SB_ShotBox_recall(n);
         const auto* r = static_cast<const SB_SbRegister_1*>(g_handed.load());
         // The timeline's thread reads the record it was handed.
         std::thread timeline([&] {
           if (r) *seen = static_cast<char>(SB_SbRegister_isRegFilled(r) + r->body[0].execTarget);
         });
         timeline.join();
       }},
  };
  FillNews(7);
  int code = -1;
  const Bytes file = Save(7, &code);
  ASSERT_EQ(PFE_OK, code);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char seen = 0;
    EXPECT_EQ(PFE_OK, LoadWhile(file, 200, [&] { c.read(12, &seen); }));
  }
  EXPECT_STREQ("NEWS", SB_SbRegister_getRegLabel(Reg(12)));
}

// Without the menu's tree a load, whole file or body alone, is refused as
// the panel's fault (47) with an error line, and register 12 is left as
// it was.
TEST_F(FileShotBox, LoadWithoutTheTreeTouchesNothing) {
  FillNews(7);
  int code = -1;
  const Bytes file = Save(7, &code);
  ASSERT_EQ(PFE_OK, code);
  SB_SbRegister_regAssign(Reg(12), 12, 3, SB_EXEC_SNAPSHOT, 9, 8);
  SB_SbRegion_setRegLock(Sb(), 12, 1);
  const SB_SbRegister_1 before = *Reg(12);
  PnlMain_Links().miscCodecTbl_decode = nullptr;
  struct Case {
    const char* what;
    int (*load)(const Bytes& file);
  };
  const Case cases[] = {
      {"whole file", [](const Bytes& f) { return SB_SbFileCreator_setFile(12, f.data()); }},
      {"body alone",
       [](const Bytes& f) {
         return SB_SbFileCreator_setFileBodyToReg(12, f.data() + kPnlFileHeaderSize,
                                                  static_cast<int>(pnlFile_getDataSize(f.data())), 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t logged = Log().size();
    EXPECT_EQ(PFE_INTERNAL, c.load(file));
    EXPECT_EQ(0, memcmp(&before, Reg(12), sizeof before));
    EXPECT_NE(std::string::npos, Log().find("shot box 12 not loaded: no menu tree", logged));
  }
}

// A save on "File IF" while "Panel Main" rewrites the same register 9:
// the menu's contents write between two whole states (every region of
// the contents order on register 11, then on 22), or that write and a
// ten-key store that empties the register.  Every save is one whole
// state: nothing (emptied) or contents whose 49 regions all name 11 or
// all name 22.  The saves go on until they have met both states, so they
// ran among the edits.
TEST_F(FileShotBox, SaveWhileTheRegisterIsRewrittenIsOneWholeState) {
  FileLinks& f = File_Links();
  f.writer[PFC_MASTER] = pnlFile_MasterGetFileById;
  f.MSS_MssRegion_getMssRegister = [](int n) {
    return reinterpret_cast<const uint8_t*>(MSS_MssRegion_getMssRegister(n));
  };
  f.MSS_MeffRegion_getMeffRegister = [](int n) {
    return reinterpret_cast<const uint8_t*>(MSS_MeffRegion_getMeffRegister(n));
  };
  f.SB_SbRegister_isRegFilled = [](const uint8_t* r) {
    return SB_SbRegister_isRegFilled(reinterpret_cast<const SB_SbRegister_1*>(r));
  };
  f.miscCodecTbl_getMasterContentsCmdProc = MSS_MasterContents_getIDRegProc;
  f.miscCodecTbl_getMasterAttrCmdProc = MSS_MasterAttribute_getIDRegProc;
  struct Case {
    const char* what;
    int file_id, codec;
    int id;                      // the master id (0 snapshot, 1 effect); -1 the shot box
    int (*store)(int n);         // the ten-key store; null: the second state is the write of 22
  };
  const Case cases[] = {
      {"shot box, two writes", 0x2000, PFC_SHOTBOX, -1, nullptr},
      {"shot box, write and store", 0x2000, PFC_SHOTBOX, -1,
       [](int n) { return SB_ShotBox_store(n, SB_EXEC_SNAPSHOT); }},
      {"master snapshot, two writes", 0x2001, PFC_MASTER, 0, nullptr},
      {"master snapshot, write and store", 0x2001, PFC_MASTER, 0,
       [](int n) { return MSS_MssRegion_store(MSS_MssRegion_getStrct(), n); }},
      {"master effect, write and store", 0x2002, PFC_MASTER, 1,
       [](int n) { return MSS_MeffRegion_store(MSS_MeffRegion_getStrct(), n); }},
  };
  constexpr int kReg = 9, kRegions = SB_CONTENTS_REGIONS;
  // The menu's contents write: every region on register v.
  auto write = [](const Case& c, int v) {
    Bytes m;
    if (c.id < 0) {
      m = {0x80, 0x02, 0x00, kReg, 0x00};
      for (int i = 0; i < kRegions; ++i)
        for (uint8_t x : {SB_EXEC_SNAPSHOT, 0, v}) m.push_back(x);
    } else {
      m = {0x80, 0x03, static_cast<uint8_t>(c.id), 0x00, kReg};
      for (int i = 0; i < kRegions; ++i)
        for (uint8_t x : {0, v}) m.push_back(x);
    }
    ASSERT_EQ(1, Decode(c.id < 0 ? 13 : 15, static_cast<int>(m.size()), m.data()));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c, 11);
    std::atomic<bool> saving{true};
    std::atomic<int> edits{0};
    std::thread panel([&] {
      for (int i = 0; saving.load(); ++i) {
        if (i % 2)
          write(c, 11);
        else if (c.store)
          c.store(kReg);
        else
          write(c, 22);
        edits.fetch_add(1);
      }
    });
    while (edits.load() == 0) std::this_thread::yield();
    // The contents packet's regions: the shot box's {target, BE16
    // register} after the auto-run byte, the master's BE16 registers.
    const int first = c.id < 0 ? 7 : 4, step = c.id < 0 ? 3 : 2, at = c.id < 0 ? 1 : 0;
    auto region = [&](const uint8_t* body, int k) {
      const uint8_t* p = body + first + k * step + at;
      return p[0] << 8 | p[1];
    };
    bool seen_first = false, seen_second = false;
    int mixed = 0;
    Bytes file(kPnlFileHeaderSize + 4096);
    for (int i = 0; i < 500 || (mixed == 0 && !(seen_first && seen_second)); ++i) {
      const int code = f.writer[c.codec](c.file_id, kReg, file.data(), 4096);
      if (code == PFE_EMPTY && c.store) {
        seen_second = true;
        continue;
      }
      if (code != PFE_OK) {
        ADD_FAILURE() << "save code " << code;
        break;
      }
      const uint8_t* body = pnlFile_getDataBlock(file.data());
      const int v = region(body, 0);
      bool whole = v == 11 || v == 22;
      for (int k = 1; k < kRegions; ++k) whole = whole && region(body, k) == v;
      if (!whole)
        ++mixed;
      else if (v == 11)
        seen_first = true;
      else
        seen_second = true;
    }
    saving.store(false);
    panel.join();
    EXPECT_EQ(0, mixed) << "saves of part of one state and part of another";
  }
}

}  // namespace
