// Initial status: the start matrix with real files, node states, the
// load of a stored image (also when its write is interrupted), the
// accessors and the debug snapshot.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "lgblock/lgblock.h"
#include "setup/setup_initsts.h"
#include "setup_fixture.h"

using namespace setup_test;

namespace {

uint64_t le64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

int g_simul = 0;
int g_master_calls = 0;

class InitStatusTest : public SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    InitStatus_ResetForTest();
    g_simul = 0;
    g_master_calls = 0;
    SetupLinks& L = SetupLinks_Get();
    L.pnlStup_getSimulMode = [] { return g_simul; };
    L.Lgblock_IsMeBlock = [](int b) { return (b >= 99 && b <= 116) || (b >= 124 && b <= 141) || (b >= 144 && b <= 167) ? 1 : 0; };
    L.devAct_NU_inists_node_Master = [] { ++g_master_calls; };
  }
  uint8_t* Hdr() { return Master() + kInitOff; }
  uint8_t* Pay() { return Master() + kInitPayloadOff; }
  // Sets the start items of the stored system setup, then restarts.
  void RestartWith(uint8_t resume, uint8_t init) {
    StoreSys(resume, 0, init);
    Restart();
  }
};

}  // namespace

TEST_F(InitStatusTest, FactoryStartWritesTheDefaults) {
  Start();
  EXPECT_EQ("Factory", Outcome("InitialStatus"));
  EXPECT_EQ(0, Setup_GetInitialStatusMode());
  EXPECT_EQ(123u, le32(Hdr()));
  EXPECT_EQ(0x506D6763u, le32(Hdr() + 4));
  EXPECT_EQ(0x44554D59u, le32(Hdr() + 8));
  EXPECT_EQ(13584u, le32(Hdr() + 12));
  const uint8_t* p = Pay();
  struct Spot {
    size_t off;
    uint8_t value;
  } const spots[] = {{44, 1}, {48, 1}, {64, 1}, {68, 6}, {72, 1}, {184, 1}, {187, 1}, {188, 0}, {784, 7},
                     {831, 7}, {832, 3}, {838, 3}, {888, 3}, {936 + 40, 3}, {984, 1}, {16, 0}};
  for (const Spot& s : spots) EXPECT_EQ(s.value, p[s.off]) << "payload " << s.off;
  EXPECT_EQ(0, memcmp(p + 840, "TopMenu#M/E-1\0", 14));
  for (int set : {0, 5, 13}) {
    const InitStsXpt_t* x = InitStatus_GetXptConst2(set, "test");
    const uint8_t want[32] = {0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, uint8_t(set), 0, 0, 0, 0, 0, 4, 23, 24, 0, 4, 0, 255, 255};
    EXPECT_EQ(0, memcmp(want, x->b, 32)) << "set " << set;
  }
  EXPECT_EQ(6838u, le64(p + 1296 + 32 * 27 + 24)) << "block 27's array";
  EXPECT_EQ(0, GinitSts_GetCrntKey_TrKeyDel(0, 0));
  EXPECT_EQ(1, InitStatus_GetLd()->pie_enable);
  EXPECT_EQ(255, InitStatus_GetLd()->compact_key_sel[0]);
  EXPECT_EQ(2, InitStatus_GetLd()->tenkey_sub_mode);
  EXPECT_EQ(101u, InitStatus_DelegVersion(27));
  EXPECT_EQ(100u, InitStatus_DelegVersion(34));
}

TEST_F(InitStatusTest, StartMatrix) {
  Start();
  Pay()[16] = 1;
  Backup_InitStatus_Store();  // the stored status has ME 0's macro attach on
  Pay()[16] = 0;
  Pay()[17] = 1;  // a change after the store

  RestartWith(1, 0);  // resume
  EXPECT_EQ("Resumed", Outcome("InitialStatus"));
  EXPECT_EQ(2, Setup_GetInitialStatusMode());
  EXPECT_EQ(1, Pay()[17]) << "the unstored change survives";

  RestartWith(0, 1);  // user
  EXPECT_EQ("User", Outcome("InitialStatus"));
  EXPECT_EQ(1, Pay()[16]);
  EXPECT_EQ(0, Pay()[17]) << "changes after the store are gone";

  put32(Hdr(), 120);  // a resume start with a master of another version
  RestartWith(1, 0);
  EXPECT_NE(std::string::npos, LogText().find("version : 120 (123)"));
  EXPECT_EQ("User", Outcome("InitialStatus"));
  EXPECT_EQ(123u, le32(Hdr()));

  SetupHeader_SetMagic0(SetupBackupInitStatus, 0x506D0000);  // no valid backup either
  put32(Hdr(), 120);
  RestartWith(1, 0);
  EXPECT_EQ("Factory", Outcome("InitialStatus"));
  EXPECT_EQ(0, Pay()[16]);

  RestartWith(0, 0);  // StartupInitStatus 0
  EXPECT_EQ("Factory", Outcome("InitialStatus"));

  Backup_InitStatus_Store();
  Pay()[985 - 1] = 0;  // byte 984: the second system set
  Pay()[16] = 1;
  Setup_SetStatus(1);  // all-clear start
  RestartWith(1, 0);
  EXPECT_EQ("Factory", Outcome("InitialStatus"));
  EXPECT_EQ(0, Pay()[16]);
}

TEST_F(InitStatusTest, SecondSystemSetAfterAUserStart) {
  Start();
  Pay()[984] = 0;
  Backup_InitStatus_Store();
  g_simul = 2;
  RestartWith(0, 1);
  EXPECT_EQ("User", Outcomes("InitialStatus").front());
  EXPECT_EQ("2nd System Set E", Outcome("InitialStatus")) << "the outcome column holds 16 characters";
  EXPECT_EQ(1, Pay()[984]);
}

TEST_F(InitStatusTest, LoadRefusesBadImagesAndSurvivesAnInterruptedWrite) {
  Start();
  std::vector<uint8_t> img(Hdr(), Hdr() + kInitSize);
  img[128 + 16] = 1;
  const std::string before = testutil::ReadFile(FilePath(FILE_INIT));
  MarkLog();
  EXPECT_EQ(-1, Backup_InitStatus_Load(13711, img.data()));
  EXPECT_NE(std::string::npos, LogText().find("data size : 13711 (13712)"));
  std::vector<uint8_t> bad = img;
  put32(bad.data() + 12, 13583);
  EXPECT_EQ(-1, Backup_InitStatus_Load(13712, bad.data()));
  EXPECT_NE(std::string::npos, LogText().find("data_size : 13583 (13584)"));
  EXPECT_EQ(before, testutil::ReadFile(FilePath(FILE_INIT))) << "backup unchanged";

  // A loader stopped once its journal is written: the next start finishes
  // the write and a user start takes the new status.
  Setup_CloseSector();
  pid_t pid = fork();
  if (pid == 0) {
    Setup_AllocateSector();
    SetupFile_SetStepHook([](int s) {
      if (s == WSTEP_HALF) raise(SIGKILL);
    });
    Setup_InitialStatus_Load(13712, img.data());
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFSIGNALED(st));
  std::string torn = testutil::ReadFile(FilePath(FILE_INIT));
  EXPECT_EQ(0x506D0000u, le32(reinterpret_cast<const uint8_t*>(torn.data()) + 4)) << "never valid and torn";
  Start();
  StoreSys(0, 0, 1);
  Restart();
  EXPECT_EQ("User", Outcome("InitialStatus"));
  EXPECT_EQ(1, Pay()[16]);

  // The same stop with the journal gone: the backup is invalid -> Factory.
  Setup_CloseSector();
  img[128 + 16] = 0;
  img[128 + 17] = 1;
  pid = fork();
  if (pid == 0) {
    Setup_AllocateSector();
    SetupFile_SetStepHook([](int s) {
      if (s == WSTEP_HALF) raise(SIGKILL);
    });
    Setup_InitialStatus_Load(13712, img.data());
    _exit(0);
  }
  waitpid(pid, &st, 0);
  unlink((FilePath(FILE_INIT) + ".new").c_str());
  Start();
  EXPECT_EQ("Factory", Outcome("InitialStatus"));
}

namespace {
// A small tree for block 100 and one for block 27: node 0 with children
// 1 and 2, leaves 1 and 2 (and more leaves for block 27).
const uint16_t kRoot[] = {0, 0, 1, 2, 0xFFFF};
const uint16_t kLeaf1[] = {1, 0, 0xFFFF};
const uint16_t kLeaf2[] = {2, 0, 0xFFFF};
NODE_BODY g_list[40];
NODE_STATUS g_def[40];
NODE_STATUS g_live[40];
LG_BLOCK_INFO g_info;

void make_tree(int count) {
  for (int i = 0; i < count; ++i) {
    g_list[i] = NODE_BODY{};
    g_list[i].branch = i == 0 ? kRoot : (i == 1 ? kLeaf1 : kLeaf2);
    g_def[i] = NODE_STATUS{0, static_cast<uint16_t>(i == 0 ? 1 : 0xFFFF), static_cast<uint16_t>(i == 0 ? 1 : 0xFFFF)};
  }
  g_info = LG_BLOCK_INFO{};
  g_info.count = static_cast<uint16_t>(count);
  g_info.nodeList = g_list;
  g_info.defStatus = g_def;
}
}  // namespace

TEST_F(InitStatusTest, NodeStatesFollowTheStartModeAndTheirVersion) {
  make_tree(3);
  Start();
  NODE_STATUS* s = inists_node_selct_sram(100, &g_info);
  ASSERT_EQ(reinterpret_cast<NODE_STATUS*>(Pay() + 7180), s);
  EXPECT_EQ(1, s[0].active) << "factory: defaults";
  EXPECT_EQ(101u, le64(Pay() + 1296 + 32 * 100 + 8));
  s[0].active = s[0].select = 2;

  RestartWith(1, 0);  // resume: a matching version keeps the selection
  s = inists_node_selct_sram(100, &g_info);
  EXPECT_EQ(2, s[0].active);
  memset(Pay() + 1296 + 32 * 100 + 8, 0, 8);  // version 0: nothing stored
  RestartWith(1, 0);
  s = inists_node_selct_sram(100, &g_info);
  EXPECT_EQ(1, s[0].active);
  EXPECT_EQ(101u, le64(Pay() + 1296 + 32 * 100 + 8));

  EXPECT_EQ(1, inists_lgblock_chk(27));
  EXPECT_EQ(0, inists_lgblock_chk(34));
  EXPECT_EQ(1, inists_lgblock_chk(144));
  // A tree larger than its array keeps its defaults in memory.
  make_tree(15);
  MarkLog();
  EXPECT_EQ(nullptr, inists_node_selct_sram(100, &g_info));
  EXPECT_NE(std::string::npos, LogText().find("node array of block 100: 15 nodes, room for 11"));
  EXPECT_EQ(1, InitStatus_NodeArrayCapacity(157));
  EXPECT_EQ(40, InitStatus_NodeArrayCapacity(27));
}

TEST_F(InitStatusTest, OptimumRepairsBlock27) {
  make_tree(40);
  Start();
  SetupLinks_Get().LgBlock_GetInfo = [](int b) -> const LG_BLOCK_INFO* { return b == 27 ? &g_info : nullptr; };
  memcpy(g_live, g_def, sizeof g_def);
  g_info.nodeStatus = g_live;
  g_live[0].active = 7;    // not a child of the root
  g_live[1].active = 2;    // a leaf holding a child
  g_live[33].active = 0xFFFF;
  g_live[33].select = 5;   // node 33 always takes its defaults
  g_live[39].active = 0xFFFF;
  inists_node_optimum(27);
  EXPECT_EQ(1, g_live[0].active);
  EXPECT_EQ(0xFFFF, g_live[1].active);
  EXPECT_EQ(0xFFFF, g_live[33].select);
  EXPECT_EQ(1, g_master_calls);
  inists_node_optimum(34);  // other blocks: nothing
  EXPECT_EQ(1, g_master_calls);
}

TEST_F(InitStatusTest, AccessorsStayInsideTheirFields) {
  Start();
  uint8_t* g = InitStatus_Global();
  const std::vector<uint8_t> before(Pay(), Pay() + kInitPayload);
  // Out-of-range indexes change nothing.
  GinitSts_keyDeleSet(6, 0, g, 9);
  GinitSts_keyDeleSet(0, 8, g, 9);
  GinitSts_KeySS_attrSet(8, 0, g, 9);
  GinitSts_MeAux_DelegSet(g, 6, 9);
  GinitSts_DualBusAssign_ModeSet(g, -1, 9);
  GinitSts_Tr_key_delSet(g, 0, 8, 0, 3);
  GinitSts_Tr_key_delSet(g, 0, 0, 2, 3);
  GinitSts_Me_AttachEnableSet(g, 6, 0, 1);
  EXPECT_EQ(before, std::vector<uint8_t>(Pay(), Pay() + kInitPayload));
  EXPECT_EQ(-1, GinitSts_GetCrntKey_TrKeyDel(6, 0));

  GinitSts_Tr_key_delSet(g, 2, 3, 1, 1);
  EXPECT_EQ(uint64_t{1} << 6, le64(Pay() + 936 + 16));
  GinitSts_Tr_key_delBitSet(g, 2, 5, 1, 2);
  EXPECT_EQ(2, GinitSts_IsCrntKey_TrKeyDel(2, 5, 1));
  EXPECT_EQ(3, GinitSts_GetCrntKey_TrKeyDel(2, 1));
  GinitSts_keyDeleSet(5, 7, g, 4);
  EXPECT_EQ(4, Pay()[88 + 6 * 7 + 5]);
  EXPECT_EQ(4, GinitSts_keyDeleGet(7, 5));
  GinitSts_Me_AttachEnableSet(g, 3, 1, 1);  // an override keeps the store
  EXPECT_EQ(0, GinitSts_Me_AttachEnableGet(3, 0));
  EXPECT_EQ(1, GinitSts_Me_AttachEnableGet(3, 1));
  EXPECT_EQ(0, GinitSts_Me_AttachEnableGet(3, 2));

  // A bad set gives a zero record, re-zeroed for every caller, and one
  // line per twenty calls.
  MarkLog();
  for (int i = 0; i < 20; ++i) {
    InitStsXpt_t* x = InitStatus_GetXpt2(14, "test");
    for (uint8_t b : x->b) ASSERT_EQ(0, b);
    x->b[0] = 0x55;
  }
  const std::string log = LogText();
  const size_t first = log.find("InitStatus_GetXpt2(test): me err = 14");
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, log.find("InitStatus_GetXpt2(test): me err", first + 1));

  inists_setBank(0, 9, 126);  // shot box, external panel, pad 5
  inists_setBank(3, 4, 104);  // snapshot, pad 0
  EXPECT_EQ(9, GinitSts_SbFlexBankID_EXTPGet(5));
  EXPECT_EQ(4, GinitSts_SsFlexBankIDGet(0));
  EXPECT_EQ(2, Util_lgblockNum2meNum(105));
  EXPECT_EQ(5, Util_lgblockNum2meNum(167));
  EXPECT_EQ(-1, Util_lgblockNum2meNum(121));
}

TEST_F(InitStatusTest, DebugSnapshotUsesTheSmallerNodeCount) {
  static int count = 3;
  SetupLinks_Get().LgBlock_GetNodeCount = [](int b) { return b == 100 ? count : 0; };
  Start();
  NODE_STATUS* s = reinterpret_cast<NODE_STATUS*>(Pay() + 7180);
  s[0].active = 2;
  s[3].active = 0x77;  // the node after the tree
  Pay()[16] = 1;
  InitStatus_SaveNodeDataBaseForDebg();
  s[0].active = 1;
  Pay()[16] = 0;
  count = 2;  // the tree shrank
  MarkLog();
  ASSERT_EQ(0, InitStatus_LoadNodeDataBaseForDebg());
  EXPECT_NE(std::string::npos, LogText().find("InitStatus_LoadNodeDataBase: max err = 3 2"));
  EXPECT_EQ(2, s[0].active);
  EXPECT_EQ(2, s[0].select);
  EXPECT_EQ(0x77, s[3].active) << "nothing past the block's nodes";
  EXPECT_EQ(1, Pay()[16]);
}
