// The master snapshot, master effect and router snapshot register files
// through the common save and load: the bytes of a file against layouts
// worked by hand, the round trip, and the refusals with their codes.  The
// router snapshot bank is the real one over a resume memory of the test's;
// the master memories are stand-ins in the file links.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/sysenv.h"
#include "common/utl.h"
#include "common/xsys.h"
#include "file/file_fmt.h"
#include "file/file_links.h"
#include "file/file_master.h"
#include "rtr_fixture.h"
#include "slots/pnlmain_slots.h"
#include "owned_mutex.h"
#include "testutil.h"

namespace {

constexpr char kDir[] = "/quen/tmp/file/SNAPSHOT/PNL1";

uint32_t le32(const std::string& f, size_t at) {
  return static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8 | static_cast<uint8_t>(f[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(f[at + 3])) << 24;
}
int be16(const std::string& f, size_t at) { return static_cast<uint8_t>(f[at]) << 8 | static_cast<uint8_t>(f[at + 1]); }

// A header word changed with the checksum kept right.
void Patch(std::string* f, size_t at, uint32_t v) {
  uint8_t* p = reinterpret_cast<uint8_t*>(&(*f)[0]);
  const uint32_t old = pnlFile_GetLe32(p + at);
  pnlFile_PutLe32(p + at, v);
  pnlFile_PutLe32(p + 32, pnlFile_GetLe32(p + 32) ^ old ^ v);
}
// A data byte changed with the checksum kept right.
void PatchByte(std::string* f, size_t at, uint8_t v) {
  const size_t word = at & ~size_t{3};
  uint8_t* p = reinterpret_cast<uint8_t*>(&(*f)[0]);
  const uint32_t old = pnlFile_GetLe32(p + word);
  p[at] = v;
  pnlFile_PutLe32(p + 32, pnlFile_GetLe32(p + 32) ^ old ^ pnlFile_GetLe32(p + word));
}

// ---- the master memories: 99 records {flags (bit 0 filled, bit 1
// locked), 8-character label, 4 content bytes} per kind ----
struct MasterRec {
  uint8_t flags;
  char label[9];
  uint8_t body[4];
};
MasterRec g_master[2][100];
MasterRec* Rec(int kind, int reg) { return &g_master[kind - 1][reg]; }
const uint8_t* AsBytes(const MasterRec* r) { return reinterpret_cast<const uint8_t*>(r); }
const MasterRec* FromBytes(const uint8_t* p) { return reinterpret_cast<const MasterRec*>(p); }
int KindOf(const uint8_t* p) { return FromBytes(p) >= &g_master[1][0] ? 2 : 1; }

// The menu's tree lock (below), and whether a master register was ever
// written by a thread not holding it.
testutil::OwnedMutex g_tree_mu;
std::atomic<bool> g_written_outside_tree{false};
void NoteTreeLock() {
  if (!g_tree_mu.heldHere()) g_written_outside_tree.store(true);
}

// Contents (3): the four bytes; attributes (1): bit 0 locked.  Writing a
// contents record fills the register; a locked register takes nothing.
bool ContentsProcess(Menu_IDRegCmdProc*, bool, uint16_t id, uint16_t reg, const uint8_t* data, int length) {
  NoteTreeLock();
  MasterRec* r = Rec(id + 1, reg);
  if (length != 4 || (r->flags & 2)) return false;
  memcpy(r->body, data, 4);
  r->flags |= 1;
  return true;
}
int ContentsTally(Menu_IDRegCmdProc*, uint16_t id, uint16_t reg, uint8_t* buf, int cap, bool*) {
  if (cap < 4) return -1;
  memcpy(buf, Rec(id + 1, reg)->body, 4);
  return 4;
}
bool AttrProcess(Menu_IDRegCmdProc*, bool, uint16_t id, uint16_t reg, const uint8_t* data, int length) {
  NoteTreeLock();
  if (length != 1) return false;
  MasterRec* r = Rec(id + 1, reg);
  r->flags = static_cast<uint8_t>((r->flags & 1) | (data[0] & 1) << 1);
  return true;
}
int AttrTally(Menu_IDRegCmdProc*, uint16_t id, uint16_t reg, uint8_t* buf, int cap, bool*) {
  if (cap < 1) return -1;
  buf[0] = Rec(id + 1, reg)->flags >> 1 & 1;
  return 1;
}
uint32_t g_cs[Menu_RegCmdProc_StorageWords(200)], g_as[Menu_RegCmdProc_StorageWords(200)];
Menu_IDRegCmdProc g_contents{nullptr, {ContentsProcess, ContentsTally}, 1, 2, 2, 100, g_cs};
Menu_IDRegCmdProc g_attr{nullptr, {AttrProcess, AttrTally}, 1, 2, 2, 100, g_as};

// The menu's tree for the master sub-type (15), under the lock the menu's
// answers read the registers under: {BE16 command with the write bit, id
// byte, BE16 register, payload}; label (0) 8 bytes, refused on a locked
// register; attribute (1) and contents (3) through the processors above.
int TreeDecode(int sub_type, int length, const uint8_t* data) {
  if (sub_type != 15 || length < 5) return 0;
  const int cmd = data[0] << 8 | data[1];
  const int id = data[2], reg = data[3] << 8 | data[4];
  if (!(cmd & 0x8000) || id > 1 || reg < 1 || reg > 99) return 0;
  const uint8_t* payload = data + 5;
  const int n = length - 5;
  std::lock_guard<testutil::OwnedMutex> lock(g_tree_mu);
  switch (cmd & 0x7FFF) {
    case 0: {
      MasterRec* r = Rec(id + 1, reg);
      if (n != 8 || (r->flags & 2)) return 0;
      memset(r->label, 0, sizeof r->label);
      memcpy(r->label, payload, 8);
      return 1;
    }
    case 1: return g_attr.processIDReg(true, static_cast<uint16_t>(id), static_cast<uint16_t>(reg), payload, n);
    case 3: return g_contents.processIDReg(true, static_cast<uint16_t>(id), static_cast<uint16_t>(reg), payload, n);
  }
  return 0;
}

void InstallMaster() {
  FileLinks& f = File_Links();
  f.MSS_MssRegion_getMssRegister = [](int reg) { return reg >= 1 && reg <= 99 ? AsBytes(Rec(1, reg)) : nullptr; };
  f.MSS_MeffRegion_getMeffRegister = [](int reg) { return reg >= 1 && reg <= 99 ? AsBytes(Rec(2, reg)) : nullptr; };
  f.SB_SbRegister_isRegFilled = [](const uint8_t* p) { return (FromBytes(p)->flags & 1) != 0; };
  f.SB_SbRegister_getRegLabel = [](const uint8_t* p, char* buf, int size) {
    (void)KindOf(p);
    const int n = static_cast<int>(strnlen(FromBytes(p)->label, 8));
    memcpy(buf, FromBytes(p)->label, static_cast<size_t>(n < size ? n : size));
    return n;
  };
  f.miscCodecTbl_getMasterContentsCmdProc = [] { return &g_contents; };
  f.miscCodecTbl_getMasterAttrCmdProc = [] { return &g_attr; };
}

class FileMaster : public rtrtest::Fixture {
 protected:
  void SetUp() override {
    rtrtest::Fixture::SetUp();
    setenv("KESMUND_ROOT", root_.path().c_str(), 1);
    SysEnv_Load(true);
    ASSERT_EQ(0, system(("mkdir -p " + root_.path() + kDir).c_str()));
    File_LinksResetForTest();
    FileLinks& f = File_Links();
    f.writer[PFC_MASTER] = pnlFile_MasterGetFileById;
    f.reader[PFC_MASTER] = pnlFile_MasterSetFileById;
    f.writer[PFC_RTR_SS] = pnlFile_RtrSSGetFileById;
    f.reader[PFC_RTR_SS] = pnlFile_RtrSSSetFileById;
    memset(g_master, 0, sizeof g_master);
    g_written_outside_tree.store(false);
    xsys_set_sink(testutil::SyslogCapture::sink);
    testutil::SyslogCapture::Clear();
    saved_decode_ = PnlMain_Links().miscCodecTbl_decode;
    PnlMain_Links().miscCodecTbl_decode = TreeDecode;
  }
  void TearDown() override {
    EXPECT_FALSE(g_written_outside_tree.load()) << "a master register written outside the tree's lock";
    PnlMain_Links().miscCodecTbl_decode = saved_decode_;
    xsys_set_sink(nullptr);
    File_LinksResetForTest();
    rtrtest::Fixture::TearDown();
  }
  std::string Path(const std::string& name) const { return root_.path() + kDir + "/" + name; }
  std::string Read(const std::string& name) const { return testutil::ReadFile(Path(name)); }
  void Write(const std::string& name, const std::string& bytes) const {
    FILE* f = fopen(Path(name).c_str(), "w");
    ASSERT_NE(nullptr, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  SS_RTRRegData* Reg(int n) { return SS_RTRRegion_getRegBlock(Data(), n); }
  // Router register n: button 0 levels 0 and 7 routed, button 3 holding
  // levels 0 and 2, labelled and, when asked, locked.
  void FillRtr(int n, bool lock) {
    SS_DestBtn b0;
    SS_DestBtn_init(&b0, 0, 0);
    ASSERT_EQ(1, SS_RTRRegister_setAddr(Reg(n), &b0, 0, 0x0123));
    ASSERT_EQ(1, SS_RTRRegister_setAddr(Reg(n), &b0, 7, 0x0BCD));
    ASSERT_EQ(1, SS_RTRRegister_setXptHoldAttrBmp(Reg(n), 3, 0x05));
    ASSERT_EQ(1, SS_RTRRegister_setRegLabel(Reg(n), "CAM5", 4));
    if (lock) {
      ASSERT_EQ(1, SS_RTRRegister_setRegLock(Reg(n), 1));
    }
  }
  testutil::TempDir root_;
  int (*saved_decode_)(int, int, const uint8_t*) = nullptr;
};

// Router snapshot register 5, filled and locked: PNL_0005.PRS with a zero
// base name, version 1, format 0, label "CAM5", and a data block of three
// records worked by hand: contents {0x0802: 00 02, 1,024 big-endian
// sources}, crosspoint hold {0x0082: 00 07, 128 bytes}, status {0x0003:
// 00 01, 0x03 filled and locked} - 2,189 bytes.
TEST_F(FileMaster, RouterSnapshotFileBytes) {
  FillRtr(5, true);
  ASSERT_EQ(1, pnlFile_Common_Save(5, 0x2005, kDir));
  const std::string f = Read("PNL_0005.PRS");
  ASSERT_EQ(128u + 2189u + 3u, f.size());
  EXPECT_EQ(std::string(12, '\0'), f.substr(8, 12));  // no base name or extension
  EXPECT_EQ(std::string("CAM5\0\0\0\0", 8), f.substr(20, 8));
  EXPECT_EQ(0x2005u, le32(f, 40));
  EXPECT_EQ(2189u, le32(f, 48));
  EXPECT_EQ(1u, le32(f, 52));
  EXPECT_EQ(0u, le32(f, 56));
  EXPECT_EQ(0u, le32(f, 60));
  EXPECT_EQ(std::string(System_GetSeriesNameOf(0)), std::string(f.c_str() + 64));
  const size_t d = 128;
  EXPECT_EQ(0x0802, be16(f, d));
  EXPECT_EQ(0x0002, be16(f, d + 2));
  EXPECT_EQ(0x0123, be16(f, d + 4));              // button 0 level 0
  EXPECT_EQ(0xFFFF, be16(f, d + 6));              // button 0 level 1, uncertain
  EXPECT_EQ(0x0BCD, be16(f, d + 4 + 7 * 2));      // button 0 level 7
  EXPECT_EQ(0xFFFF, be16(f, d + 4 + 2046));       // button 127 level 7
  const size_t h = d + 2052;
  EXPECT_EQ(0x0082, be16(f, h));
  EXPECT_EQ(0x0007, be16(f, h + 2));
  EXPECT_EQ(0x00, static_cast<uint8_t>(f[h + 4 + 2]));
  EXPECT_EQ(0x05, static_cast<uint8_t>(f[h + 4 + 3]));
  const size_t s = h + 132;
  EXPECT_EQ(0x0003, be16(f, s));
  EXPECT_EQ(0x0001, be16(f, s + 2));
  EXPECT_EQ(0x03, static_cast<uint8_t>(f[s + 4]));
  EXPECT_EQ(std::string(3, '\0'), f.substr(s + 5));
}

// Saved, emptied and loaded again, the register is the same record: its
// sources, hold bytes, lock and label, even though a locked register
// refuses a label edit.  An empty register writes no file.
TEST_F(FileMaster, RouterSnapshotRoundTrip) {
  for (bool lock : {false, true}) {
    SCOPED_TRACE(lock ? "locked" : "unlocked");
    FillRtr(9, lock);
    const SS_RTRRegData before = *Reg(9);
    ASSERT_EQ(1, pnlFile_Common_Save(9, 0x2005, kDir));
    SS_RTRRegister_init(Reg(9), 9);
    ASSERT_EQ(1, pnlFile_Common_Load(9, 0x2005, kDir));
    EXPECT_EQ(0, memcmp(&before, Reg(9), sizeof before));
    char label[9] = {};
    SS_RTRRegister_getRegLabel(Reg(9), label, 9);
    EXPECT_STREQ("CAM5", label);
    EXPECT_EQ(lock ? 2 : 0, SS_RTRRegister_isRegLocked(Reg(9)));
    if (lock) SS_RTRRegister_setRegLock(Reg(9), 0);
    SS_RTRRegister_init(Reg(9), 9);
  }
  ASSERT_EQ(1, pnlFile_Common_Save(10, 0x2005, kDir));
  EXPECT_FALSE(testutil::FileExists(Path("PNL_0010.PRS")));
}

// Refusals of a router snapshot file, each on a locked register 4 whose
// other contents must stay (the lock goes first): data version 3, format
// 1, another model, a record of no term (decoded aside: nothing of it
// replaces the register).  Version 2 loads.  A short file
// and a wrong checksum are the envelope's (nothing is touched at all).
TEST_F(FileMaster, RouterSnapshotRefusals) {
  FillRtr(4, false);
  ASSERT_EQ(1, pnlFile_Common_Save(4, 0x2005, kDir));
  const std::string good = Read("PNL_0004.PRS");
  struct Case {
    const char* what;
    size_t at;          // header word, or data byte when byte
    uint32_t value;
    bool byte;
    int code;
    bool changed;       // the register was rewritten before the refusal
  };
  const Case cases[] = {
      {"version 3", 52, 3, false, PFE_NOT_COMPATIBLE, false},
      {"format 1", 56, 1, false, PFE_FORMAT, false},
      {"record code 9", 128 + 2052 + 3, 9, true, PFE_BROKEN, false},
      {"version 2", 52, 2, false, PFE_OK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string f = good;
    if (c.byte)
      PatchByte(&f, c.at, static_cast<uint8_t>(c.value));
    else
      Patch(&f, c.at, c.value);
    SS_RTRRegister_init(Reg(4), 4);
    FillRtr(4, true);
    SS_RTRRegData before = *Reg(4);
    EXPECT_EQ(c.code, pnlFile_RtrSSSetFile(4, reinterpret_cast<const uint8_t*>(f.data())));
    // The file was saved unlocked; every case leaves the register so.
    EXPECT_EQ(0, SS_RTRRegister_isRegLocked(Reg(4)));
    if (c.code == PFE_OK || !c.changed) {
      before.flags = Reg(4)->flags;  // only the lock went
      EXPECT_EQ(0, memcmp(&before, Reg(4), sizeof before));
    }
    SS_RTRRegister_setRegLock(Reg(4), 0);
  }
  {
    std::string f = good;
    uint8_t* p = reinterpret_cast<uint8_t*>(&f[0]);
    pnlFile_setOriginalModel(p, "OTHER");
    pnlFile_PutLe32(p + 32, 0);
    pnlFile_PutLe32(p + 32, pnlFile_Xor(p + 32, pnlFile_getLength(p) / 4));
    EXPECT_EQ(PFE_MODEL, pnlFile_RtrSSSetFile(4, p));
  }
  EXPECT_EQ(PFE_REG_INVALID, pnlFile_RtrSSSetFile(100, reinterpret_cast<const uint8_t*>(good.data())));
  EXPECT_EQ(PFE_REG_INVALID, pnlFile_RtrSSSetFile(0, reinterpret_cast<const uint8_t*>(good.data())));
  // Through the load: the envelope refuses a cut file and a changed byte
  // before the reader runs.
  SS_RTRRegister_init(Reg(4), 4);
  FillRtr(4, true);
  const SS_RTRRegData before = *Reg(4);
  Write("PNL_0004.PRS", good.substr(0, good.size() - 4));
  EXPECT_EQ(0, pnlFile_Common_Load(4, 0x2005, kDir));
  std::string flipped = good;
  flipped[200] = static_cast<char>(flipped[200] ^ 0x10);
  Write("PNL_0004.PRS", flipped);
  EXPECT_EQ(0, pnlFile_Common_Load(4, 0x2005, kDir));
  EXPECT_EQ(0, memcmp(&before, Reg(4), sizeof before));
}

// A load on one thread ("File IF") against the menu's replies on another
// ("Panel Main"): register 6 is loaded again and again from two files,
// "ONE" routing 0x0111 on button 0's levels 0 and 7 and "TWO" routing
// 0x0222; every read sees one whole file (label, status and contents of
// the same file), never an emptied or half-loaded register.
TEST_F(FileMaster, RouterSnapshotLoadAgainstMenuReads) {
  SS_DestBtn b0;
  SS_DestBtn_init(&b0, 0, 0);
  std::string files[2];
  const char* const kLabel[2] = {"ONE", "TWO"};
  const int kSrc[2] = {0x0111, 0x0222};
  for (int i = 0; i < 2; ++i) {
    SS_RTRRegister_init(Reg(6), 6);
    ASSERT_EQ(1, SS_RTRRegister_setAddr(Reg(6), &b0, 0, kSrc[i]));
    ASSERT_EQ(1, SS_RTRRegister_setAddr(Reg(6), &b0, 7, kSrc[i]));
    ASSERT_EQ(1, SS_RTRRegister_setRegLabel(Reg(6), kLabel[i], 3));
    ASSERT_EQ(1, pnlFile_Common_Save(6, 0x2005, kDir));
    files[i] = Read("PNL_0006.PRS");
  }
  ASSERT_EQ(PFE_OK, pnlFile_RtrSSSetFile(6, reinterpret_cast<const uint8_t*>(files[0].data())));
  std::atomic<bool> done{false};
  std::atomic<int> loads{0};
  std::thread loader([&] {
    for (int i = 0; i < 400; ++i) {
      pnlFile_RtrSSSetFile(6, reinterpret_cast<const uint8_t*>(files[i & 1].data()));
      loads.fetch_add(1);
    }
    done.store(true);
  });
  const SS_PhsRgn* rgn = SS_RTRRegion_getStrct();
  int reads = 0, bad = 0;
  while (!done.load() || reads == 0) {
    SS_RTRRegData r;
    ASSERT_TRUE(SS_RTRRegion_copyRegBlock(6, &r));
    char label[9] = {};
    SS_RTRRegister_getRegLabel(&r, label, 9);
    const int which = std::string(label) == "TWO" ? 1 : 0;
    if (!SS_RTRRegister_isRegFilled(&r) || std::string(label) != kLabel[which] ||
        SS_RTRRegister_getAddr(&r, &b0, 0) != kSrc[which] || SS_RTRRegister_getAddr(&r, &b0, 7) != kSrc[which])
      ++bad;
    char text[9] = {};
    SS_RTRRegion_getLabel(rgn, 6, text, 8);
    if (std::string(text) != "ONE" && std::string(text) != "TWO") ++bad;
    ++reads;
  }
  loader.join();
  EXPECT_EQ(400, loads.load());
  EXPECT_EQ(0, bad) << "of " << reads << " reads";
}

// Master effect register 12: PNL_0012.PMT with its base name, version 1,
// format 1 and the records {0x0006: 00 03, four content bytes} and
// {0x0003: 00 01, attribute byte}; it comes back locked with its label.
TEST_F(FileMaster, MasterEffectFileBytesAndRoundTrip) {
  InstallMaster();
  *Rec(2, 12) = MasterRec{3, "Wipe12", {0xDE, 0xAD, 0xBE, 0xEF}};
  ASSERT_EQ(1, pnlFile_Common_Save(12, 0x2002, kDir));
  const std::string f = Read("PNL_0012.PMT");
  ASSERT_EQ(128u + 13u + 3u, f.size());
  EXPECT_EQ("PNL_0012.PMT", f.substr(8, 12));
  EXPECT_EQ(std::string("Wipe12\0\0", 8), f.substr(20, 8));
  EXPECT_EQ(0x2002u, le32(f, 40));
  EXPECT_EQ(13u, le32(f, 48));
  EXPECT_EQ(1u, le32(f, 52));
  EXPECT_EQ(1u, le32(f, 56));
  const uint8_t want[] = {0x00, 0x06, 0x00, 0x03, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x03, 0x00, 0x01, 0x01, 0, 0, 0};
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(want), sizeof want), f.substr(128));

  // Loaded over another locked register 12: unlocked first, decoded,
  // labelled, locked again.  The master snapshot of the same number is
  // another file and another memory.
  *Rec(2, 12) = MasterRec{3, "Other", {1, 2, 3, 4}};
  ASSERT_EQ(1, pnlFile_Common_Load(12, 0x2002, kDir));
  EXPECT_EQ(3, Rec(2, 12)->flags);
  EXPECT_STREQ("Wipe12", Rec(2, 12)->label);
  EXPECT_EQ(0, memcmp(Rec(2, 12)->body, "\xDE\xAD\xBE\xEF", 4));
  EXPECT_EQ(0, Rec(1, 12)->flags);

  *Rec(1, 3) = MasterRec{1, "Snap3", {9, 8, 7, 6}};
  ASSERT_EQ(1, pnlFile_Common_Save(3, 0x2001, kDir));
  *Rec(1, 3) = MasterRec{};
  ASSERT_EQ(1, pnlFile_Common_Load(3, 0x2001, kDir));
  EXPECT_EQ(1, Rec(1, 3)->flags);
  EXPECT_STREQ("Snap3", Rec(1, 3)->label);
  EXPECT_EQ(0, memcmp(Rec(1, 3)->body, "\x09\x08\x07\x06", 4));
}

// Master refusals: an empty register 7 writes nothing and counts as
// success; data format 0, version 2 and another model are refused after
// the unlock; a record of no term gives 43, and so does a contents record
// longer than any register's (49 regions, 98 bytes: 99 here) with an
// error line; register 100 gives 34.
TEST_F(FileMaster, MasterRefusals) {
  InstallMaster();
  ASSERT_EQ(1, pnlFile_Common_Save(7, 0x2002, kDir));
  EXPECT_FALSE(testutil::FileExists(Path("PNL_0007.PMT")));
  *Rec(2, 7) = MasterRec{1, "E7", {1, 1, 1, 1}};
  ASSERT_EQ(1, pnlFile_Common_Save(7, 0x2002, kDir));
  const std::string good = Read("PNL_0007.PMT");
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    bool byte;
    int code;
  };
  const Case cases[] = {
      {"format 0", 56, 0, false, PFE_FORMAT},
      {"version 2", 52, 2, false, PFE_NOT_COMPATIBLE},
      {"record code 5", 128 + 3, 5, true, PFE_BROKEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string f = good;
    if (c.byte)
      PatchByte(&f, c.at, static_cast<uint8_t>(c.value));
    else
      Patch(&f, c.at, c.value);
    *Rec(2, 7) = MasterRec{3, "Kept", {5, 5, 5, 5}};
    EXPECT_EQ(c.code, pnlFile_MasterSetFile(7, reinterpret_cast<const uint8_t*>(f.data()), PFM_EFFECT));
    EXPECT_EQ(1, Rec(2, 7)->flags);  // unlocked, nothing else
    EXPECT_STREQ("Kept", Rec(2, 7)->label);
    EXPECT_EQ(0, memcmp(Rec(2, 7)->body, "\x05\x05\x05\x05", 4));
  }
  std::string other = good;
  uint8_t* p = reinterpret_cast<uint8_t*>(&other[0]);
  pnlFile_setOriginalModel(p, "OTHER");
  pnlFile_PutLe32(p + 32, 0);
  pnlFile_PutLe32(p + 32, pnlFile_Xor(p + 32, pnlFile_getLength(p) / 4));
  EXPECT_EQ(PFE_MODEL, pnlFile_MasterSetFile(7, p, PFM_EFFECT));
  std::vector<uint8_t> longer(good.begin(), good.begin() + kPnlFileHeaderSize);
  for (uint8_t x : {0, 101, 0, 3}) longer.push_back(x);
  longer.resize(longer.size() + 99, 0x01);
  pnlFile_setDataSize(longer.data(), 103);
  *Rec(2, 7) = MasterRec{1, "Kept", {5, 5, 5, 5}};
  EXPECT_EQ(PFE_BROKEN, pnlFile_MasterSetFile(7, longer.data(), PFM_EFFECT));
  EXPECT_EQ(0, memcmp(Rec(2, 7)->body, "\x05\x05\x05\x05", 4));
  EXPECT_TRUE(testutil::SyslogCapture::Has("master 2 reg 7: cmd 0003 of 99 bytes", 3));
  EXPECT_EQ(PFE_REG_INVALID, pnlFile_MasterSetFile(100, reinterpret_cast<const uint8_t*>(good.data()), PFM_EFFECT));
  std::vector<uint8_t> buf(kPnlFileMaxSize);
  EXPECT_EQ(PFE_REG_INVALID, pnlFile_MasterGetFile(100, buf.data(), kPnlFileMaxData, PFM_SNAPSHOT));
}

// A master effect load on "File IF" while "Panel Main" answers the menu
// under the tree's lock: the unlock, the file's records, the label and the
// lock all reach register 12 through the tree, so the answers read a
// register never written outside that lock (the processors say so on any
// build, the thread sanitizer on its own).  It ends locked (flags 3),
// "Wipe12", contents DE AD BE EF.
TEST_F(FileMaster, MasterLoadWhileTheMenuAnswersTakesTheTreeLock) {
  InstallMaster();
  *Rec(2, 12) = MasterRec{3, "Wipe12", {0xDE, 0xAD, 0xBE, 0xEF}};
  ASSERT_EQ(1, pnlFile_Common_Save(12, 0x2002, kDir));
  const std::string f = Read("PNL_0012.PMT");
  std::atomic<bool> loading{true};
  std::atomic<int> passes{0};
  std::thread menu([&] {
    uint8_t buf[16];
    while (loading.load() || passes.load() == 0) {
      std::lock_guard<testutil::OwnedMutex> lock(g_tree_mu);
      bool more = false;
      AttrTally(&g_attr, 1, 12, buf, sizeof buf, &more);
      ContentsTally(&g_contents, 1, 12, buf, sizeof buf, &more);
      memcpy(buf, Rec(2, 12)->label, 8);
      passes.fetch_add(1);
    }
  });
  while (passes.load() == 0) std::this_thread::yield();
  int failed = PFE_OK;
  for (int i = 0; i < 1000 && failed == PFE_OK; ++i)
    failed = pnlFile_MasterSetFile(12, reinterpret_cast<const uint8_t*>(f.data()), PFM_EFFECT);
  loading.store(false);
  menu.join();
  EXPECT_EQ(PFE_OK, failed);
  EXPECT_EQ(3, Rec(2, 12)->flags);
  EXPECT_STREQ("Wipe12", Rec(2, 12)->label);
  EXPECT_EQ(0, memcmp(Rec(2, 12)->body, "\xDE\xAD\xBE\xEF", 4));
  EXPECT_FALSE(g_written_outside_tree.load());
}

// Without the menu's tree a master load of either kind is refused as the
// panel's fault (47, not a broken file) with an error line, and register
// 8 keeps its record, lock and label.
TEST_F(FileMaster, MasterLoadWithoutTheTreeTouchesNothing) {
  InstallMaster();
  for (int kind : {PFM_SNAPSHOT, PFM_EFFECT}) {
    SCOPED_TRACE(kind);
    const int id = kind == PFM_SNAPSHOT ? 0x2001 : 0x2002;
    PnlMain_Links().miscCodecTbl_decode = TreeDecode;
    *Rec(kind, 8) = MasterRec{1, "Saved", {1, 2, 3, 4}};
    ASSERT_EQ(1, pnlFile_Common_Save(8, id, kDir));
    const std::string f = Read(kind == PFM_SNAPSHOT ? "PNL_0008.PMS" : "PNL_0008.PMT");
    *Rec(kind, 8) = MasterRec{3, "Kept", {5, 5, 5, 5}};
    const MasterRec before = *Rec(kind, 8);
    PnlMain_Links().miscCodecTbl_decode = nullptr;
    EXPECT_EQ(PFE_INTERNAL, pnlFile_MasterSetFile(8, reinterpret_cast<const uint8_t*>(f.data()), kind));
    EXPECT_EQ(0, memcmp(&before, Rec(kind, 8), sizeof before));
    EXPECT_TRUE(testutil::SyslogCapture::Has("master " + std::to_string(kind) + " reg 8 not loaded", 3));
  }
}

// Without the master memories nothing is stored: every master register
// saves as empty (no file, success); a master file cannot be loaded (34).
TEST_F(FileMaster, NoMasterMemory) {
  ASSERT_EQ(1, pnlFile_Common_Save(1, 0x2001, kDir));
  ASSERT_EQ(1, pnlFile_Common_Save(99, 0x2002, kDir));
  EXPECT_FALSE(testutil::FileExists(Path("PNL_0001.PMS")));
  EXPECT_FALSE(testutil::FileExists(Path("PNL_0099.PMT")));
  InstallMaster();
  *Rec(1, 1) = MasterRec{1, "S1", {1, 2, 3, 4}};
  ASSERT_EQ(1, pnlFile_Common_Save(1, 0x2001, kDir));
  File_Links().MSS_MssRegion_getMssRegister = nullptr;
  const std::string f = Read("PNL_0001.PMS");
  EXPECT_EQ(PFE_REG_INVALID, pnlFile_MasterSetFile(1, reinterpret_cast<const uint8_t*>(f.data()), PFM_SNAPSHOT));
  EXPECT_EQ(0, pnlFile_Common_Load(1, 0x2001, kDir));
}

}  // namespace
