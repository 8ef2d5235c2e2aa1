// System setup items and the system items of reset, resume and regions:
// answers (after the backup step where the item waits for it), refusals,
// the system configuration's de-duplication, the store status machine,
// the reset packets and the soft reset.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "lgblock/lgblock.h"
#include "menu_fmt/menu_genmsg.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keybus.h"
#include "setup/setup_macro.h"
#include "setup/setup_me.h"
#include "setup/setup_panel.h"
#include "setup/setup_router.h"
#include "setup/setup_system.h"
#include "setup/setup_trans.h"
#include "setup_fixture.h"

using namespace setup_test;

namespace {

using Bytes = std::vector<uint8_t>;

// The stubs append one line to this log per call, and tests compare it as a whole vector. That
// checks the order and number of side effects as well as their presence, so a stub that gains a
// note changes the expected lists.
std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}
void note(const std::string& s) { calls().push_back(s); }
// Two lowercase digits per byte with no separator, so the bytes 04 20 90 give "042090". Expected
// packets in the tests are written in this form.
std::string hex(const uint8_t* p, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// The link stubs are lambdas without captures, so whatever they read or record has to live at
// namespace scope. These values outlast a test, which is why SetUp puts them back each time.
int g_dual_link = 0;
int g_track_running = 0;
void (*g_track_cb)(int) = nullptr;
int g_track_arg = -1;
int g_menu_rc = 0;
Bytes g_menu_msg;

// Fixture for a started setup with every outside effect used here replaced by a stub. Tests feed
// raw records through Dec, collect the replies with Answers and look at the stored bytes, the call
// log and the log text.
class SetupSystemTest : public SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    calls().clear();
    g_dual_link = 0;
    g_track_running = 0;
    g_track_cb = nullptr;
    g_track_arg = -1;
    g_menu_rc = 0;
    g_menu_msg.clear();
    // The soft reset flag outlives a test: the system reset test ends with it at 1, which would
    // fail the later checks for 0 if it were not cleared here.
    Set_SUP_SoftReset_Flag(0);
    SetupLinks& L = SetupLinks_Get();
    L.zvkCmd_decSetupSys_DualLink_Format = [] { return g_dual_link; };
    L.lgBlock_MeEnable = [] { note("meenable"); };
    L.lgBlockStup_MeAssign = [] { note("meassign"); };
    L.NU_RgnSelector_chgSimul = [] { note("rgnsimul"); };
    L.SS_RgnGrp_updateNonProtectedRgns = [] { note("nonprot"); };
    L.SS_RgnGrp_updateZVKActiveInfo = [] { note("zvkactive"); };
    L.SS_RgnGrp_updateQDEActiveInfo = [] { note("qdeactive"); };
    L.lgBlock_Re_connectPhsDev = [] { note("reconnect"); };
    // The note puts the unit number first and then the four values run together, so "dcu1 2311" is
    // unit 1 with 2, 3, 1 and 1.
    L.SndVideoFormatDCU = [](int dcu, int f, int s, int m, int r) {
      note("dcu" + std::to_string(dcu) + " " + std::to_string(f) + std::to_string(s) + std::to_string(m) + std::to_string(r));
      return 1;
    };
    L.pnu_x_key_deleg_init = [] { note("keydeleg"); };
    // Stands in for the automatic choice of the tally master. A unit of 1 to 4 is kept; 0 or a
    // larger value becomes 2 when the byte at 141353 is 1, and 1 otherwise.
    L.setTally_GpiMaster = [] {
      note("tallymaster");
      uint8_t* m = SetupMasterPanel;
      if (m[141351] == 0 || m[141351] > 4) m[141351] = m[141353] == 1 ? 2 : 1;  // automatic
    };
    L.duvApl_getIpAddr = [] { return uint32_t{0x0A000001}; };
    L.resndDcuNetworkConfig = [] { note("dcunet"); };
    L.reqTallySetup_SerialPort = [] { note("serial"); };
    L.pnlMain_sendMessPID_U = [](int target, int pid, const uint8_t* d, int n) {
      note("pid" + std::to_string(pid) + " host" + std::to_string(target) + " " + hex(d, n));
      return 1;
    };
    // Reports a running state for track 311 alone. The fcbRun stub sets that state and nothing but
    // SetUp clears it, so a second start request within one test finds the track running.
    L.fcbGetTrackStatus = [](int t) { return t == 311 ? g_track_running : 0; };
    L.fcbResetTrack = [](int t) { note("fcbreset " + std::to_string(t)); };
    // The callback is kept instead of being run, so the test decides when the delayed reset fires
    // and can look at the state before it.
    L.fcbAddCb = [](int t, void (*cb)(int), int delay, int arg) {
      note("fcbadd " + std::to_string(t) + " " + std::to_string(delay));
      g_track_cb = cb;
      g_track_arg = arg;
    };
    L.fcbRun = [](int t) {
      note("fcbrun " + std::to_string(t));
      g_track_running = 1;
    };
    // The message begins with a long holding its type, and n counts the bytes after it, as with
    // msgsnd. The copy therefore starts behind the long and takes n bytes. A test sets g_menu_rc
    // to -1 to make the post fail.
    L.PnlmainMsgq_SendMenu = [](const void* m, size_t n, int) {
      const uint8_t* p = static_cast<const uint8_t*>(m) + sizeof(long);
      g_menu_msg.assign(p, p + n);
      return g_menu_rc;
    };
    L.pnlMainSelfdiag_SendPipSelfdiag = [] {
      note("selfdiag");
      return 0;
    };
    L.SystemReset = [] { note("systemreset"); };
    // A fixed group that differs from the 12 written by the row test. The read of
    // RegisterGroupSetting answering 7 shows that it reports the group in use and not the stored
    // byte.
    L.reg_group_get_current = [] { return 7; };
    L.devAct_nu_modify_rgn_assign = [] { note("rgnmap"); };
    // The links have to be in place before this, because the start already calls through them. The
    // answers, notes and log text it produces are then dropped, so that a test sees just what it
    // caused itself.
    Start();
    Answers();  // what the start leaves for the menu
    calls().clear();
    MarkLog();
  }
  // A record is the two code bytes followed by the payload, and the size covers both. The top bit
  // of the first byte marks a write: 80 06 writes the item that 00 06 reads. The result is 1 for
  // an accepted record and 0 for a refused one.
  int Dec(Bytes rec) { return pnlStupCmd_decode(static_cast<int>(rec.size()), rec.data()); }
  // Runs whole cycles, which also carry out pending backup writes, and then empties the sent list.
  // At five answers per field the default of 40 cycles has room for 200, well above the 49 that
  // the region item produces.
  std::vector<std::pair<uint16_t, Bytes>> Answers(int cycles = 40) {
    for (int i = 0; i < cycles; ++i) Cycle();
    std::vector<std::pair<uint16_t, Bytes>> out;
    // The first two bytes of a sent message are the item code and the rest is its payload, so each
    // pair can be compared directly with a Row entry.
    for (const Sent& s : sent()) out.push_back({MenuMsg_GetU16(s.data.data()), Bytes(s.data.begin() + 2, s.data.end())});
    sent().clear();
    return out;
  }
  // Holds the two flag tables first and then the system and engineering payloads. Equal snapshots
  // mean that no value changed and also that no answer or store was newly flagged. Tests that want
  // the values alone skip the flag tables by their size.
  Bytes Snapshot() const {
    // Sized once (GCC 12 at -O2 warns a false bound on an insert after
    // the first copy).
    Bytes s(sizeof PnlStupSysFlag_Tally + sizeof PnlStupEngFlag_Tally + kSysPayload + kEngPayload);
    auto at = std::copy(PnlStupSysFlag_Tally, PnlStupSysFlag_Tally + sizeof PnlStupSysFlag_Tally, s.begin());
    at = std::copy(PnlStupEngFlag_Tally, PnlStupEngFlag_Tally + sizeof PnlStupEngFlag_Tally, at);
    at = std::copy(SetupMasterSysBuf, SetupMasterSysBuf + kSysPayload, at);
    std::copy(SetupMasterEngBuf, SetupMasterEngBuf + kEngPayload, at);
    return s;
  }
  // Reads the file as it is on disk, header included, so a payload byte is found at kHeaderSize
  // plus its offset.
  Bytes SysBackup() {
    const std::string f = testutil::ReadFile(FilePath(FILE_SYS));
    return Bytes(f.begin(), f.end());
  }
};

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One item's write and read with the replies expected for them. The write and read fields leave
// out the code bytes, since the loop builds those from the code. An indexed item carries its index
// in both.
struct Row {
  const char* what;
  uint16_t code;
  Bytes write;
  std::vector<std::pair<uint16_t, Bytes>> answers;  // of the write, after the backup step
  Bytes read;
  Bytes read_answer;  // empty: the read answers nothing
};

}  // namespace

TEST_F(SetupSystemTest, WriteAnswerAndReadOfEveryRow) {
  // The rows run in order on one fixture and their values stay stored. StoreSetup and TallyMaster
  // send no reply to the write, yet a later read returns the value: 2 for the finished store, 3
  // for the unit.
  const Row rows[] = {
      {"Resume: answered once stored", 0x8001, {1}, {{0x8001, {1}}}, {}, {1}},
      {"StartupSetup", 0x8002, {2}, {{0x8002, {2}}}, {}, {2}},
      {"StartupInitStatus", 0x8003, {1}, {{0x8003, {1}}}, {}, {1}},
      {"StoreSetup: stored at once, idle again", 0x8004, {0}, {}, {}, {2}},
      {"StoreInitStatus: echoed", 0x8005, {0}, {{0x8005, {2}}}, {}, {2}},
      {"VideoFormat", 0x8006, {5, 7, 3}, {{0x8006, {5, 7, 3}}}, {}, {5, 7, 3}},
      {"Simul", 0x8007, {2}, {{0x8007, {2}}}, {}, {2}},
      {"SysConfig group 3 item 19", 0x8008, {3, 19, 4}, {{0x8008, {3, 19, 4}}}, {3, 19}, {3, 19, 4}},
      {"NetworkMaster", 0x8009, {3}, {{0x8009, {3}}}, {}, {3}},
      {"TallyMaster: the unit in use", 0x800A, {3}, {}, {}, {3}},
      {"SysConfigExec", 0x800C, {0}, {{0x800C, {0}}}, {}, {0}},
      {"MenuSysSetupDef", 0x800D, {0}, {}, {}, {0}},
      {"SystemTallyType", 0x800F, {16}, {{0x800F, {16}}}, {}, {16}},
      {"RefInputFormat", 0x8012, {1}, {{0x8012, {1}}}, {}, {1}},
      {"SysMngrEnbl", 0x904E, {0}, {{0x904E, {0}}}, {}, {0}},
      {"RegisterGroupSetting", 0x90A7, {0, 12}, {{0x90A7, {0, 12}}}, {0}, {0, 7}},
      {"RegionSelectAll code 96", 0x9043, {96, 0}, {{0x9043, {96, 0}}}, {96}, {96, 0}},
      {"RTR_SrcTblAssign", 0x90A1, {4, 0}, {{0x90A1, {4, 0}}}, {4}, {4, 0}},
      {"VurozOde_RegAsgnMode", 0x90AA, {1}, {{0x90AA, {1}}}, {}, {1}},
      // Host order: the menu link turns the register number big-endian.
      {"VurozOde_RegAsgnNo 300", 0x90AB, {0x01, 0x2C}, {{0x90AB, {0x2C, 0x01}}}, {}, {0x2C, 0x01}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The code goes out high byte first, so 0x8006 with the payload 5, 7, 3 becomes the record 80
    // 06 05 07 03.
    ASSERT_EQ(1, Dec(cat({uint8_t(r.code >> 8), uint8_t(r.code)}, r.write)));
    // This also drains the queue before the read. A reply left over from the write would otherwise
    // be counted as an answer to the read.
    EXPECT_EQ(r.answers, Answers());
    // Clearing the top bit turns the write code into the read code for the same item, so 0x9043 is
    // sent as 10 43. The reply still carries the write code.
    ASSERT_EQ(1, Dec(cat({uint8_t((r.code >> 8) & 0x7F), uint8_t(r.code)}, r.read)));
    auto a = Answers();
    if (r.read_answer.empty()) {
      EXPECT_TRUE(a.empty());
    } else {
      ASSERT_EQ(1u, a.size());
      EXPECT_EQ(r.code, a[0].first);
      EXPECT_EQ(r.read_answer, a[0].second);
    }
  }
  // 300 is 0x012C: it arrives as 01 2C and is kept as 2C at 93420 and 01 at 93421.
  EXPECT_EQ(300, Eng()[93420] | (Eng()[93421] << 8)) << "stored little-endian";
  // The written group is stored although the read above answered 7 from the stub.
  EXPECT_EQ(12, Eng()[93401]);
  EXPECT_EQ(pnlStup_VurozOde_RegAsgnNo_GetStatus(), 300);
  EXPECT_TRUE(pnlStup_VurozOde_RegAsgnMode_ON());
}

// All refused records share one snapshot, taken before the first. A single record that stored,
// flagged, answered, called out or raised the reset flag would therefore fail the checks after the
// loop, while the loop itself names the records wrongly accepted.
TEST_F(SetupSystemTest, RefusalsChangeNothing) {
  const Bytes before = Snapshot();
  const Bytes refused[] = {
      {0x00, 0x00},                    // Reset read
      {0x80, 0x00, 2},                 // Reset value 2
      {0x80, 0x02, 3},                 // StartupSetup 3
      {0x80, 0x03, 2},                 // StartupInitStatus 2
      {0x80, 0x04, 1},                 // StoreSetup other than 0
      {0x80, 0x06, 6, 0, 0},           // VideoFormat format 6
      {0x80, 0x06, 0, 8, 0},           // sub-format 8
      {0x80, 0x06, 0, 0, 4},           // mapping 4
      {0x80, 0x06, 0, 0},              // short
      {0x80, 0x07, 5},                 // Simul 5
      {0x80, 0x08, 5, 1, 1},           // SysConfig group 5
      {0x80, 0x08, 1, 3, 1},           // item 3
      {0x00, 0x08, 1},                 // read without item
      {0x80, 0x0A, 5},                 // TallyMaster 5
      {0x80, 0x0C, 1},                 // SysConfigExec 1
      {0x80, 0x0D, 1},                 // MenuSysSetupDef 1
      {0x00, 0x0E},                    // SystemReset read
      {0x80, 0x0E, 1, 2},              // kind 2
      {0x80, 0x0E, 1},                 // short
      {0x80, 0x0F, 17},                // SystemTallyType 17
      {0x80, 0x1C, 0},                 // Selfdiag write
      {0x80, 0x09, 5},                 // NetworkMaster 5
      {0x90, 0xA7, 1, 3},              // RegisterGroupSetting first byte not 0
      {0x90, 0xA7, 0, 16},             // group 16
      {0x10, 0xA7, 1},                 // read with 1
      {0x90, 0x43, 20, 1},             // region code 20
      {0x90, 0x43, 96, 2},             // value 2
      {0x10, 0x43, 68},                // read of an invalid code
      {0x90, 0xA1, 5, 1},              // table 5
      {0x90, 0xAB, 1},                 // register number of one byte
      {0x90, 0x4E, 2},                 // SysMngrEnbl 2
      {0x90, 0x7D, 0},                 // SerialPortConfig
  };
  for (const Bytes& r : refused) EXPECT_EQ(0, Dec(r)) << hex(r.data(), static_cast<int>(r.size()));
  EXPECT_EQ(before, Snapshot());
  // An empty list after 40 cycles shows that no refused record left an answer waiting for a later
  // field.
  EXPECT_TRUE(Answers().empty());
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(0, Get_SUP_SoftReset_Flag());
  EXPECT_NE(std::string::npos, LogText().find("pnlStup_decSelfdiag: Illegal argProcType[0x1]"));
}

// A nonzero value may stand once among bytes of the same half of a group, so a write takes it away
// from the byte that held it. Writing 1 to item 2 turns 1, 0 into 0, 1. In the last case a written
// 0 clears nothing, although other bytes are 0 too.
TEST_F(SetupSystemTest, SysConfigClearsEqualBytesInTheSameHalf) {
  struct Case {
    Bytes write;
    Bytes group1;
  } const cases[] = {
      {{1, 2, 1}, {0, 1, 1, 0, 0, 0}},   // item 1 loses 1 to item 2; DME bytes untouched
      {{1, 18, 1}, {1, 0, 0, 0, 0, 0}},  // the equal DME byte cleared, nothing stored
      {{1, 19, 1}, {1, 0, 0, 0, 1, 0}},
      {{1, 20, 0}, {1, 0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    static const uint8_t kFactory[6] = {1, 0, 1, 0, 0, 0};
    // Each case starts again from the same six bytes, so no result depends on the case before it.
    memcpy(Sys() + 10, kFactory, 6);
    ASSERT_EQ(1, Dec(cat({0x80, 0x08}, c.write)));
    EXPECT_EQ(c.group1, Bytes(Sys() + 10, Sys() + 16)) << int(c.write[1]);
    EXPECT_EQ(1, Sys()[10 + 16]) << "other groups untouched";
  }
}

// Checks how the stored group decides which host is reachable, then the simulation mode, the ME
// protect mask and the format queries. The bytes are set directly, so none of the effects of a
// decoded write take part.
TEST_F(SetupSystemTest, HostsBySysConfigAndSimulMode) {
  uint8_t* g = Sys() + 10;  // unit 1's group
  // A zero entry means that the host is absent: hosts 2 and 6 have 0 in this group and come back
  // as -1, while hosts 1, 3 and 5 come back as themselves.
  const uint8_t rec[6] = {1, 0, 2, 0, 3, 0};
  memcpy(g, rec, 6);
  uint8_t* dual = Master() + kInitPayloadOff + 984;
  *dual = 0;
  // Numbers from 128 up ask for a pair. With the dual byte at 1 and hosts 3 and 5 both present,
  // 129 is returned unchanged; with the dual byte at 0 it falls back to the first of the two, 3.
  struct Case {
    int host, dual, want;
  } const cases[] = {
      {1, 0, 1}, {2, 0, -1}, {3, 0, 3}, {5, 0, 5}, {6, 0, -1}, {7, 0, 7}, {10, 0, 10}, {0, 0, -1}, {11, 0, -1},
      {128, 0, 1}, {128, 1, 1}, {129, 1, 129}, {129, 0, 3}, {130, 1, -1}, {130, 0, -1}, {131, 0, 131}, {132, 1, 132},
      {133, 0, -1},
  };
  for (const Case& c : cases) {
    *dual = static_cast<uint8_t>(c.dual);
    EXPECT_EQ(c.want, pnlStup_checkHostBySysConfig(c.host)) << c.host << " dual " << c.dual;
  }
  // With host 3 gone the pair cannot be addressed as one even in dual mode, so 129 resolves to the
  // host that is left, 5.
  g[2] = 0;  // only host 5 of the pair 3/5
  *dual = 1;
  EXPECT_EQ(5, pnlStup_checkHostBySysConfig(129));

  struct Sim {
    uint8_t stored;
    // Stored values 0 and 4 both follow the dual link format: they give 0 without it and 4 with
    // it. The values 1 and 3 are returned as stored.
    int dual_link, want;
  } const sims[] = {{0, 0, 0}, {4, 0, 0}, {0, 1, 4}, {4, 1, 4}, {1, 1, 1}, {3, 0, 3}};
  for (const Sim& s : sims) {
    Sys()[9] = s.stored;
    g_dual_link = s.dual_link;
    EXPECT_EQ(s.want, pnlStup_getSimulMode()) << int(s.stored);
  }
  // ME protect mask: enable bytes 0 disable, 2 inhibit; simulation 1 adds 0x8600.
  const uint8_t en[6] = {1, 0, 2, 1, 1, 0};
  // A disabled ME sets the bit of its index and an inhibited one the bit eight places higher. The
  // zeros at 1 and 5 give 0x2 and 0x20, and the 2 at index 2 gives 0x400.
  memcpy(Eng() + 9813, en, 6);
  Sys()[9] = 0;
  EXPECT_EQ(0x2 | 0x20 | 0x400, pnlStup_getMeProtectMode());
  Sys()[9] = 1;
  // The simulation bits are combined with OR. 0x8600 already contains 0x400, so the inhibited ME
  // adds nothing further and the whole mask is 0x8622.
  EXPECT_EQ(0x2 | 0x20 | 0x400 | 0x8600, pnlStup_getMeProtectMode());

  // Bytes 6 to 8 hold the video format item in wire order: format, sub-format, mapping. This is
  // format 5 with mapping 3.
  Sys()[6] = 5;
  Sys()[8] = 3;
  EXPECT_TRUE(PanelFormatIs4K());
  EXPECT_TRUE(PanelFormatIs2SISQD());
  EXPECT_FALSE(PanelFormatIsPSF());
}

// Each accepted write is followed by a comparison of the complete call log and a clear, so every
// expected list belongs to the writes just above it.
TEST_F(SetupSystemTest, WriteEffects) {
  Sys()[338] = 1;
  ASSERT_EQ(1, Dec({0x80, 0x06, 2, 3, 1}));
  EXPECT_EQ((std::vector<std::string>{"reconnect", "dcu1 2311", "dcu2 2311", "dcu3 2311", "dcu4 2311", "keydeleg"}), calls());
  EXPECT_NE(std::string::npos, LogText().find("pnl dcu video format 02030101"));
  calls().clear();

  ASSERT_EQ(1, Dec({0x80, 0x07, 1}));
  EXPECT_EQ((std::vector<std::string>{"meenable", "meassign", "rgnsimul", "nonprot"}), calls());
  calls().clear();
  ASSERT_EQ(1, Dec({0x80, 0x07, 1}));
  EXPECT_TRUE(calls().empty()) << "same value: stored, no effects";
  // Going to 2 runs the same four steps as before and then two more, the updates of the active
  // information.
  ASSERT_EQ(1, Dec({0x80, 0x07, 2}));
  EXPECT_EQ((std::vector<std::string>{"meenable", "meassign", "rgnsimul", "nonprot", "zvkactive", "qdeactive"}), calls());
  calls().clear();

  // A stored 0 leaves the choice to the stub, which sees the address byte 1 and picks unit 2. The
  // choice comes first in the expected order, ahead of the network and serial steps.
  ASSERT_EQ(1, Dec({0x80, 0x0A, 0}));  // automatic: this panel's address byte is 1
  EXPECT_EQ((std::vector<std::string>{"tallymaster", "dcunet", "serial"}), calls());
  EXPECT_EQ(1, Master()[141353]);
  EXPECT_EQ(2, Sys()[75]) << "the tally master in use";
  calls().clear();

  ASSERT_EQ(1, Dec({0x90, 0xA7, 0, 3}));
  EXPECT_EQ((std::vector<std::string>{"rgnmap"}), calls());
  calls().clear();
  // The self diagnosis is requested with the read form of its code and two payload bytes. The
  // write form is among the refused records.
  ASSERT_EQ(1, Dec({0x00, 0x1C, 1, 2}));
  EXPECT_EQ((std::vector<std::string>{"selfdiag"}), calls());
  // The menu system part goes to its backup file on MenuSysSetupDef.
  ASSERT_EQ(1, Dec({0x80, 0x0D, 0}));
  // The store goes through no stub, so the log text is the evidence that it ran.
  EXPECT_NE(std::string::npos, LogText().find("store_menusys_to_backup"));
}

TEST_F(SetupSystemTest, SystemResetPacketsAndPanelResetTrack) {
  // The first payload byte is a mask of targets and the second the kind of reset. 0x3F selects
  // hosts 1 to 6 in bit order, hosts 1 and 2 with one packet form and hosts 3 to 6 with the other.
  ASSERT_EQ(1, Dec({0x80, 0x0E, 0x3F, 1}));
  EXPECT_EQ((std::vector<std::string>{"pid3 host1 0420900001", "pid3 host2 0420900001", "pid8 host3 050080000001",
                                      "pid8 host4 050080000001", "pid8 host5 050080000001", "pid8 host6 050080000001"}),
            calls());
  calls().clear();
  ASSERT_EQ(1, Dec({0x80, 0x0E, 0xC0, 0}));  // bit 7 unused
  // Bit 6 is the panel itself, which is not reset at once: track 311 is reset, given the callback
  // with a delay of 30 and then started, in that order.
  EXPECT_EQ((std::vector<std::string>{"fcbreset 311", "fcbadd 311 30", "fcbrun 311"}), calls());
  calls().clear();
  // The callback and argument recorded for the first request stay in force, because this second
  // one registers nothing.
  ASSERT_EQ(1, Dec({0x80, 0x0E, 0x40, 1}));
  EXPECT_TRUE(calls().empty()) << "track 311 runs: not started again";
  EXPECT_TRUE(Answers().empty()) << "never answered";

  // The callback posts a Reset write to Panel Main's menu queue; the flag
  // comes with the decoded write, not before.
  ASSERT_TRUE(g_track_cb);
  // The argument is still the one registered by the request of kind 0. The posted record is 80 00
  // 00, a Reset write with value 0. The 3 before it is the record's length, and the 9 counts the
  // bytes after itself: 2 + 4 + 3.
  g_track_cb(g_track_arg);
  const Bytes want = {1, 0, 0, 0, 9, 0, 0, 0, 10, 0, 3, 0, 0, 0, 0x80, 0x00, 0x00};
  EXPECT_EQ(want, g_menu_msg);
  EXPECT_EQ(0, Get_SUP_SoftReset_Flag());
  // With the queue refusing the message no Reset write would ever be decoded, so in this case the
  // callback raises the flag itself.
  g_menu_rc = -1;
  g_track_cb(1);
  EXPECT_EQ(1, Get_SUP_SoftReset_Flag()) << "a failed post still resets";
  EXPECT_NE(std::string::npos, LogText().find("pnlSys_ResetCB: msgsnd() Error"));
}

// Byte 4 holds the state of the setup store: 128 pending, 1 storing, 2 idle. A write of 0 asks for
// a store, and what happens depends on the state it finds and on whether the backup writer is
// busy. Byte 5 does the same for the initial status.
TEST_F(SetupSystemTest, StoreStatusMachine) {
  backup_state[1].store(1);  // the backup writer is busy
  ASSERT_EQ(1, Dec({0x80, 0x04, 0}));
  EXPECT_EQ(128, Sys()[4]);
  ASSERT_EQ(1, Dec({0x80, 0x04, 0}));
  EXPECT_EQ(128, Sys()[4]) << "still busy: stays pending";
  // Freeing the writer does not start the pending store here. The next write of 0 picks it up and
  // finishes it, which is why the state goes from 128 straight to 2.
  backup_state[1].store(0);
  ASSERT_EQ(1, Dec({0x80, 0x04, 0}));
  EXPECT_EQ(2, Sys()[4]) << "stored within the write";
  EXPECT_NE(std::string::npos, LogText().find("store_eng_to_backup"));
  // The state is set by hand because a store completes within its write, so 1 cannot be observed
  // from outside.
  Sys()[4] = 1;
  ASSERT_EQ(1, Dec({0x80, 0x04, 0}));
  EXPECT_EQ(1, Sys()[4]) << "storing: nothing";
  // A value that is none of the known states does not block the item: the store runs and leaves
  // the idle value 2.
  Sys()[4] = 7;
  ASSERT_EQ(1, Dec({0x80, 0x04, 0}));
  EXPECT_EQ(2, Sys()[4]);
  ASSERT_EQ(1, Dec({0x80, 0x05, 0}));
  EXPECT_EQ(2, Sys()[5]);
  EXPECT_NE(std::string::npos, LogText().find("store_initstatus_to_backup"));
}

// A write without payload puts the defaults back for the whole table and flags all its valid
// codes. Code 96 was set to 0 beforehand to show the change back to 1.
TEST_F(SetupSystemTest, RegionSelectAllDefaultAndAllAnswers) {
  Eng()[16599 + 96] = 0;
  ASSERT_EQ(1, Dec({0x90, 0x43}));
  EXPECT_EQ(1, Eng()[16599 + 96]);
  // 255 marks a code that is not a valid region. Code 20 is one of these, and a write to it is
  // refused elsewhere in these tests.
  EXPECT_EQ(255, Eng()[16599 + 20]);
  // Five answers per field.
  Cycle();
  // These five are not removed from the sent list, so the collection that follows contains them: 5
  // from this cycle and 44 from the later ones make the 49.
  EXPECT_EQ(5u, sent().size());
  auto a = Answers();
  EXPECT_EQ(49u, a.size()) << "every valid code once";
  // Counts the valid codes among 0 to 132 with the check function, tying the number of answers to
  // the same rule and not just to a constant.
  int valid = 0;
  for (int c = 0; c < 133; ++c) valid += pnlStup_TenKeyRgnAssignRgnCheck(c);
  EXPECT_EQ(49, valid);
}

// A Reset write stops the process only at the first pass without a
// backup write and without system rows still being stored, so that a
// Resume written in the same field reaches its backup file; the next
// start follows the start status.
TEST_F(SetupSystemTest, ResetWaitsForTheBackupAndAResumeInTheSameField) {
  // The two writes arrive without a cycle between them, so the Resume value is in memory but not
  // in its file when the reset is asked for.
  ASSERT_EQ(1, Dec({0x80, 0x01, 1}));  // Resume 1
  ASSERT_EQ(1, Dec({0x80, 0x00, 1}));  // Reset: all-clear at the next start
  EXPECT_NE(std::string::npos, LogText().find("pnlStup_decReset:01"));
  EXPECT_EQ(1, Get_SUP_SoftReset_Flag());
  // The start status sits in the last four bytes of the 4 MB master area. Its low byte takes the
  // value of the Reset write, here 1, and the next start reads it there.
  EXPECT_EQ(1u, le32(Master() + 0x3FFFFC) & 0xFF);
  // The request is held back, not dropped: the flag stays set and a later pass tries again.
  pnlSys_Reset();
  EXPECT_TRUE(calls().empty()) << "Resume not yet stored";
  // A busy writer makes the backup step return without storing, so the row is still open and the
  // second attempt is held back as well.
  backup_state[0].store(1);
  Backup_SetupDataState_Write();  // busy: nothing written
  pnlSys_Reset();
  EXPECT_TRUE(calls().empty());
  backup_state[0].store(0);
  // With the writer free, this cycle stores the system rows. After it nothing stands in the way of
  // the reset, which then runs once and clears the flag.
  Cycle();
  pnlSys_Reset();
  EXPECT_EQ((std::vector<std::string>{"systemreset"}), calls());
  EXPECT_EQ(0, Get_SUP_SoftReset_Flag());
  EXPECT_EQ(1, SysBackup().at(kHeaderSize + 1)) << "Resume reached the system backup";

  calls().clear();
  // The flag is already 0 at this point, so the forced variant resets without a request and
  // without the waiting shown above.
  pnlSys_ResetForce();
  EXPECT_EQ((std::vector<std::string>{"systemreset"}), calls());
}

// ---- ME assign, enable and operation ----------------------------------------------------------

namespace {

int g_data_version = 0;

// Adds the ME assignment links and a fixed line table to the system fixture. The base SetUp has
// already started the setup, so the tables below are laid over its factory values.
class SetupMeTest : public SetupSystemTest {
 protected:
  void SetUp() override {
    SetupSystemTest::SetUp();
    g_data_version = 0;
    SetupLinks& L = SetupLinks_Get();
    // Maps a line to itself, so in the assign test the number in a "clear" note can be read as the
    // line index.
    L.Lgblock_GetMeXptSetLine = [](int line) { return line; };
    L.LgBlock_Status_MeClear = [](int sl) { note("clear " + std::to_string(sl)); };
    L.LgBlock_Status_MeRefreshClearExec = [] { note("clearexec"); };
    L.LgBlockConvDataReSet = [] { note("convreset"); };
    L.MacroAttachMenuIf_XptDevSet = [] { note("xptdevset"); };
    L.NU_RgnSelector_MeEnable = [] { note("rgnmeenable"); };
    // Leaving the variable at 0 reports 99, a data version newer than the ones with special
    // handling. A test sets it to 2 to get the handling of old files.
    L.pnlFile_EngSetupFile_Get_dataVersion = [] { return g_data_version ? g_data_version : 99; };
    // Lines 0..5 carry P/P, ME1..ME5; line 6 the first AUX row; the rest none.
    const uint8_t lines[16] = {0, 1, 2, 3, 4, 5, 129, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    memcpy(Eng() + 9797, lines, 16);
    // The half that each line shows of its ME, in the same order as the line table. Unassigned
    // lines hold 255 in both tables.
    const uint8_t halves[16] = {0, 0, 0, 0, 1, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    memcpy(Eng() + 16978, halves, 16);
    // The two tables were written directly and not through a decoded record, so the local values
    // are set again from them before a test starts.
    pnlStup_setLocalValue();
    calls().clear();
  }
  // Only the first eight of the sixteen lines, which cover every line that these tests assign.
  Bytes Lines() const { return Bytes(SetupMasterEngBuf + 9797, SetupMasterEngBuf + 9797 + 8); }
  Bytes Halves() const { return Bytes(SetupMasterEngBuf + 16978, SetupMasterEngBuf + 16978 + 8); }
};

}  // namespace

TEST_F(SetupMeTest, AssignSwapsSharesAndRefuses) {
  // Line 3 (ME3) to ME2, held by line 2: a swap; line 2 takes ME3 and
  // its remembered half, line 3 takes line 2's former half.
  Eng()[16978 + 2] = 2;
  // Lines count from 1 in the record and from 0 in the table, so 4 addresses index 3. The ME
  // number is taken as it stands.
  ASSERT_EQ(1, Dec({0x90, 0x10, 4, 2}));
  EXPECT_EQ((Bytes{0, 1, 3, 2, 4, 5, 129, 255}), Lines());
  EXPECT_EQ((Bytes{0, 0, 0, 2, 1, 0, 0, 255}), Halves());
  EXPECT_EQ(3, pnlStup_MeAssign_queryLine(3) + 1);
  EXPECT_EQ((std::vector<std::string>{"clearexec", "convreset", "zvkactive", "meassign", "xptdevset"}), calls());
  auto a = Answers();
  // A swap changes two lines, and both are answered although just one was written. The assignments
  // go out first and the halves after them, with lines counted from 1 again.
  EXPECT_EQ((std::vector<std::pair<uint16_t, Bytes>>{{0x9010, {3, 3}}, {0x9010, {4, 2}}, {0x9056, {3, 0}}, {0x9056, {4, 2}}}), a);

  // Shared (0x10): line 7 takes ME1 as well, line 1 keeps it.
  ASSERT_EQ(1, Dec({0x90, 0x10, 0x18, 1}));
  EXPECT_EQ(1, Eng()[9797 + 7]);
  EXPECT_EQ(1, Eng()[9797 + 1]);
  // A third line for ME1 is refused and changes nothing.
  const Bytes before = Snapshot();
  sent().clear();
  EXPECT_EQ(0, Dec({0x90, 0x10, 9, 1}));
  const Bytes after = Snapshot();
  // The flag tables lead the snapshot, so starting behind them limits the comparison to the stored
  // values.
  const size_t flags = kPnlStupSysFlagSize + kPnlStupEngFlagSize;
  EXPECT_EQ(Bytes(before.begin() + flags, before.end()), Bytes(after.begin() + flags, after.end()));
  for (Bytes bad : {Bytes{0x90, 0x10, 0, 1}, Bytes{0x90, 0x10, 9, 6}, Bytes{0x90, 0x10, 9, 128}, Bytes{0x90, 0x10, 9}})
    EXPECT_EQ(0, Dec(bad));
  EXPECT_EQ((Bytes{0, 1, 3, 2, 4, 5, 129, 1}), Lines());

  // AUX row 2 onto line 0 (P/P): no holder, the P/P set line is cleared.
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x10, 1, 130}));
  EXPECT_EQ(130, Eng()[9797]);
  EXPECT_EQ((std::vector<std::string>{"clear 0", "clearexec", "meassign", "xptdevset"}), calls());
  // Unassign: 255 stored, the set line cleared.
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x10, 6, 255}));
  EXPECT_EQ(255, Eng()[9797 + 5]);
  EXPECT_EQ("clear 5", calls().at(0));
  // From a setup file (bit 7): stored as given.
  ASSERT_EQ(1, Dec({0x90, 0x10, 0x86, 5}));
  EXPECT_EQ(5, Eng()[9797 + 5]);
}

TEST_F(SetupMeTest, MainSubRulesAndRemembered) {
  // ME1 on lines 1 and 7, both main.
  Eng()[9797 + 7] = 1;
  Eng()[16978 + 7] = 0;
  EXPECT_EQ(0, Dec({0x90, 0x56, 2, 2})) << "2 over 0 on an ME of two lines";
  // A half of 1 beside the 0 on the other line of ME1 is accepted, whereas the 2 just above was
  // refused in the same place.
  ASSERT_EQ(1, Dec({0x90, 0x56, 2, 1}));
  EXPECT_EQ(1, Eng()[16978 + 1]);
  EXPECT_EQ(0, pnlStup_Mp2MainSubRemembered(1)) << "only one of its lines holds 1";
  ASSERT_EQ(1, Dec({0x90, 0x56, 0x88, 1}));  // file bit: line 7
  EXPECT_EQ(1, pnlStup_Mp2MainSubRemembered(1));
  EXPECT_EQ(0, Dec({0x90, 0x56, 9, 0})) << "line without an ME";
  EXPECT_EQ(0, Dec({0x90, 0x56, 16, 0})) << "line 15";
  EXPECT_EQ(0, Dec({0x90, 0x56, 2, 3}));
  EXPECT_EQ((std::vector<std::pair<uint16_t, Bytes>>{{0x9056, {2, 1}}, {0x9056, {8, 1}}}), Answers());
  SetupLinks_Get().xptTally_getPgmOutMode = [](int) { return 4; };
  EXPECT_EQ(1, pnlStup_GetMeAssignMainSub(1, 1));
  EXPECT_EQ(0, pnlStup_GetMeAssignMainSub(6, 1));
  LgBlockConvData rec{};
  rec.line = 1;
  // The same record gives false here and true below. The only thing changed in between is the
  // prg2modeCheck link, which then returns 1 for the argument 1.
  EXPECT_FALSE(pnlStup_GetMp2Assign(&rec));
  SetupLinks_Get().prg2modeCheck = [](int me) { return me == 1 ? 1 : 0; };
  EXPECT_TRUE(pnlStup_GetMp2Assign(&rec));
}

TEST_F(SetupMeTest, EnableAndOperation) {
  // Even an unchanged value clears two set lines, 3 and 3 + 6 = 9. The steps after "clearexec" run
  // only when the stored value changes.
  ASSERT_EQ(1, Dec({0x90, 0x11, 3, 2}));
  EXPECT_EQ((std::vector<std::string>{"clear 3", "clear 9", "clearexec", "meenable", "reconnect", "rgnmeenable", "nonprot"}),
            calls());
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x11, 3, 2}));
  EXPECT_EQ((std::vector<std::string>{"clear 3", "clear 9", "clearexec"}), calls()) << "same value: no re-binding";
  EXPECT_EQ(0, Dec({0x90, 0x11, 6, 0}));
  EXPECT_EQ(0, Dec({0x90, 0x11, 0, 3}));

  // Switch 4 carries 5; 5 alone does not touch 4.
  ASSERT_EQ(1, Dec({0x90, 0x59, 0, 4, 1}));
  EXPECT_EQ(1, Eng()[17060 + 4]);
  EXPECT_EQ(1, Eng()[17060 + 5]);
  EXPECT_EQ(0, Eng()[17060 + 6 * 24 + 4]) << "newest file version: row 6 not copied";
  ASSERT_EQ(1, Dec({0x90, 0x59, 0, 5, 0}));
  EXPECT_EQ(1, Eng()[17060 + 4]);
  // Data version 2: rows 0..5 also go to row + 6; rows 6..11 ignored.
  g_data_version = 2;
  // Row 0 is copied to row 6, which starts 6 * 24 = 144 bytes further on, and the link from switch
  // 4 to 5 holds for the copy too.
  ASSERT_EQ(1, Dec({0x90, 0x59, 0, 4, 1}));
  EXPECT_EQ(1, Eng()[17060 + 6 * 24 + 4]);
  EXPECT_EQ(1, Eng()[17060 + 6 * 24 + 5]);
  // The record is accepted, so a file carrying such rows still loads, but row 7 keeps its 0.
  ASSERT_EQ(1, Dec({0x90, 0x59, 7, 0, 1}));
  EXPECT_EQ(0, Eng()[17060 + 7 * 24]);
  for (Bytes bad : {Bytes{0x90, 0x59, 12, 0, 1}, Bytes{0x90, 0x59, 0, 24, 1}, Bytes{0x90, 0x59, 0, 0, 2}})
    EXPECT_EQ(0, Dec(bad));
  EXPECT_EQ(8, pnlStup_MeOperation_MeCVT(4));
  EXPECT_EQ(0, pnlStup_MeOperation_MeCVT(12));
  EXPECT_EQ(11, pnlStup_MeOperation_MeCVT(11));
}

// ---- transition, shift and side-flag items --------------------------------------------------

TEST_F(SetupSystemTest, TransitionShiftAndSideFlagRows) {
  SetupLinks& L = SetupLinks_Get();
  L.MacroAttachMenuIf_XptDevSet = [] { note("xptdevset"); };
  L.pnlMacroCmd_sendAttachAllClear = [] { note("attachclear"); };
  // The single byte FF is answered as 33 FF, the mask 0xFF33 with its low byte first. The two-byte
  // write FF 33 in the next test stores that same mask.
  const Row rows[] = {
      {"TransPvwMode", 0x9008, {1}, {{0x9008, {1}}}, {}, {1}},
      {"TransRateDisplayMode", 0x9028, {1}, {{0x9028, {1}}}, {}, {1}},
      {"ShiftAllBusMode entry 14", 0x902B, {14, 2}, {{0x902B, {14, 2}}}, {14}, {14, 2}},
      {"SidFlgBtnAsn one byte: host order", 0x9050, {0xFF}, {{0x9050, {0x33, 0xFF}}}, {}, {0x33, 0xFF}},
      {"SidFlgBtnAsn two bytes", 0x9050, {0, 0}, {{0x9050, {0, 0}}}, {}, {0, 0}},
      {"ShiftAllHoldMode", 0x9082, {1}, {{0x9082, {1}}}, {}, {1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(1, Dec(cat({uint8_t(r.code >> 8), uint8_t(r.code)}, r.write)));
    EXPECT_EQ(r.answers, Answers());
    ASSERT_EQ(1, Dec(cat({uint8_t((r.code >> 8) & 0x7F), uint8_t(r.code)}, r.read)));
    auto a = Answers();
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ(r.read_answer, a[0].second);
  }
  EXPECT_EQ(1, Pnlcmd_GetTr_disp_rate2tc());
  EXPECT_EQ(1, pnlStup_GettTransRateDisplayMode());
  EXPECT_EQ(1, isShiftAllHoldMode());
  // The log is not cleared inside the loop, so this is the sum over all rows, in row order.
  EXPECT_EQ((std::vector<std::string>{"xptdevset", "reconnect", "xptdevset", "attachclear", "reconnect", "xptdevset",
                                      "attachclear"}),
            calls());

  // Refusals, and the five items that are accepted and not kept.
  const Bytes before = Snapshot();
  for (Bytes bad : {Bytes{0x90, 0x08, 2}, Bytes{0x10, 0x08, 0}, Bytes{0x10, 0x2B, 15}, Bytes{0x90, 0x2B, 0, 3},
                    Bytes{0x90, 0x50, 0x12, 0x34}, Bytes{0x90, 0x50, 0x12}, Bytes{0x90, 0x82, 3}})
    EXPECT_EQ(0, Dec(bad));
  // These return 1 so that the sender sees them as handled. The checks below show that they send
  // no answer and leave the stored values alone.
  for (Bytes kept : {Bytes{0x90, 0x42, 1, 2}, Bytes{0x90, 0x64, 9}, Bytes{0x90, 0x74}, Bytes{0x90, 0x75, 1},
                     Bytes{0x90, 0x7E, 1, 2, 3}, Bytes{0x10, 0x64}})
    EXPECT_EQ(1, Dec(kept));
  EXPECT_TRUE(Answers().empty());
  const Bytes after = Snapshot();
  const size_t flags = kPnlStupSysFlagSize + kPnlStupEngFlagSize;
  EXPECT_EQ(Bytes(before.begin() + flags, before.end()), Bytes(after.begin() + flags, after.end()));
  EXPECT_NE(std::string::npos, LogText().find("illegal TransPvwMode Data [2]"));
  EXPECT_NE(std::string::npos, LogText().find("illegal TransPvwMode Cmd Size [1]"));
}

TEST_F(SetupSystemTest, SideFlagButtonsBySet) {
  ASSERT_EQ(1, Dec({0x90, 0x50, 0xFF, 0x33}));
  EXPECT_EQ(0xFF33, Eng()[16878] | (Eng()[16879] << 8));
  // 0xFF33: bits 0, 1, 4, 5, 8..15.
  const int want[15] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
  for (int set = 0; set < 15; ++set) EXPECT_EQ(want[set], pnlStup_GetSidFlgBtnAsn(set)) << set;
  // Router mode takes away the button of this one set. Set 13 keeps its answer, and the stored
  // mask is not changed.
  InitStatus_GetXpt2(12, "test")->b[23] = 1;  // the first AUX row in router mode
  EXPECT_EQ(0, pnlStup_GetSidFlgBtnAsn(12));
  EXPECT_EQ(1, pnlStup_GetSidFlgBtnAsn(13));
  Sys()[6] = 5;  // 4K
  for (int set = 0; set < 14; ++set) EXPECT_EQ(0, pnlStup_GetSidFlgBtnAsn(set)) << set;
  // A file save leaves the mask as it is; the record is the host-order mask.
  std::vector<uint8_t> file(1024 * 1024);
  PnlStupFileBuf f{file.data(), file.size(), 0};
  ASSERT_EQ(1, pnlStupCmd_encodeEngFile(&f));
  ASSERT_EQ(1, pnlStupCmd_encodeEngFile(&f));
  EXPECT_EQ(0xFF33, Eng()[16878] | (Eng()[16879] << 8));
}

// ---- panel hardware items ---------------------------------------------------------------------

namespace {
// Renders a setting record after checking its two leading 32-bit values, 4 and 1. The size test
// comes first in the condition, so a short record is rejected before anything is read from it. 13
// is those 8 bytes plus the shortest setting of 5.
std::string setting_text(const void* body, size_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(body);
  if (size < 13 || MenuMsg_GetI32(b) != 4 || MenuMsg_GetI32(b + 4) != 1) return "bad record";
  return "set " + hex(b + 8, static_cast<int>(size) - 8);
}
}  // namespace

TEST_F(SetupSystemTest, PanelHardwareRowsAndTheirRecords) {
  SetupLinks& L = SetupLinks_Get();
  L.OutputMsgq_Send = [](const void* msg, size_t size, int) {
    long type;
    // The type is a long at the front that the size does not count. It is copied out because the
    // message arrives as plain bytes.
    memcpy(&type, msg, sizeof type);
    note(type == 1 ? setting_text(static_cast<const uint8_t*>(msg) + sizeof(long), size) : "bad type");
    return 0;
  };
  L.setDoubleClickInterval = [](int fields) {
    note("dclick " + std::to_string(fields));
    return 0;
  };
  L.PnlBuf_SetUnlitLampLevel = [](int level) { note("unlit " + std::to_string(level)); };
  // The order matters for the sleep items, whose record carries both mode and time. The mode row
  // sends 01 with the stored time 20 (14 in hex), and the time row after it sends 30 (1e) together
  // with the mode 01 stored just before.
  struct Case {
    uint16_t code;
    uint8_t value;
    size_t at;
    std::vector<std::string> effects;
  } const cases[] = {
      {0x9018, 4, 9857, {"set ffff91ff04"}},
      {0x9019, 0, 9858, {"set ffff92ff00"}},
      {0x901A, 3, 9856, {"set ffff93ff03"}},
      {0x901B, 0, 9860, {}},
      {0x907F, 0, 23875, {"set ffffa0ff00"}},
      {0x9080, 1, 23876, {"set ffffa1ff0114"}},  // stored time 20
      {0x9081, 30, 23877, {"set ffffa1ff011e"}},
      {0x9017, 2, 9859, {"dclick 45"}},
      {0x9013, 2, 9852, {}},
      {0x9014, 1, 9853, {}},
      {0x9015, 2, 9854, {}},
      {0x9016, 1, 9855, {}},
      {0x908C, 0, 55668, {"set ffffa2ff00", "unlit 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    calls().clear();
    ASSERT_EQ(1, Dec({uint8_t(c.code >> 8), uint8_t(c.code), c.value}));
    EXPECT_EQ(c.value, Eng()[c.at]);
    EXPECT_EQ(c.effects, calls());
    EXPECT_EQ((std::vector<std::pair<uint16_t, Bytes>>{{c.code, {c.value}}}), Answers());
  }
  // Equal value: flagged again, except the glow (quiet, nothing sent).
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x18, 4}));
  ASSERT_EQ(1, Dec({0x90, 0x8C, 0}));
  EXPECT_EQ((std::vector<std::string>{"set ffff91ff04"}), calls());
  EXPECT_EQ((std::vector<std::pair<uint16_t, Bytes>>{{0x9018, {4}}}), Answers());
  // Sleep time over a damaged sleep mode byte: stored, nothing sent.
  Eng()[23876] = 7;
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x81, 40}));
  EXPECT_TRUE(calls().empty());

  const Bytes before = Snapshot();
  struct Bad {
    Bytes rec;
    // The log text expected for the refusal. A null pointer skips the check, as for the glow item.
    const char* line;
  } const bad[] = {
      {{0x90, 0x18, 5}, "illegal LCD Brightness Data [5]"},
      {{0x90, 0x19, 1, 1}, "illegal LED Brightness Cmd Size [2]"},
      {{0x90, 0x1A, 9}, "illegal Switch Brightness Data [9]"},
      {{0x90, 0x1B, 2}, "illegal Alarm Data [2]"},
      {{0x90, 0x7F, 2}, "illegal Touch Beep Data [2]"},
      {{0x90, 0x80, 2}, "illegal Sleep Mode Data [2]"},
      {{0x90, 0x81, 0}, "illegal Sleep Time Data [0]"},
      {{0x10, 0x17, 1}, "illegal W_CLIC Cmd Size [1]"},
      {{0x90, 0x13, 3}, "illegal TB_Normal Data [3]"},
      {{0x90, 0x14, 3}, "illegal TB_Fine Data [3]"},
      {{0x90, 0x15, 3}, "illegal JS_Normal Data [3]"},
      {{0x90, 0x16, 3}, "illegal JS_Fine Data [3]"},
      {{0x90, 0x8C, 2}, nullptr},
  };
  calls().clear();
  for (const Bad& b : bad) {
    EXPECT_EQ(0, Dec(b.rec)) << hex(b.rec.data(), 2);
    if (b.line) { EXPECT_NE(std::string::npos, LogText().find(b.line)) << b.line; }
  }
  EXPECT_EQ(before, Snapshot());
  EXPECT_TRUE(calls().empty());

  // The user colour notice goes the same way.
  ASSERT_EQ(1, Dec({0x90, 0xA0, 2, 10, 20, 30}));
  EXPECT_EQ((std::vector<std::string>{"set ffffa3ff01"}), calls());
  Answers();
  calls().clear();
  // The start-up push: double click, touch beep, sleep (mode 7 is skipped).
  pnlStup_MaintenanceInit();
  // Double click and touch beep come from the values stored above, 2 and 0. The sleep record is
  // missing because the mode byte still holds the 7 written earlier in this test.
  EXPECT_EQ((std::vector<std::string>{"dclick 45", "set ffffa0ff00"}), calls());
}

// ---- router setup items ------------------------------------------------------------------------

TEST_F(SetupSystemTest, RouterRowsPairsAndDefaults) {
  // Factory values.
  EXPECT_EQ(5, Eng()[14020 + 2 * 4]);
  // This is the last of 5 * 128 source entries, each 16 bits with the low byte first. It reads
  // 0x8080: the inhibit bit 0x8000 plus the source number 128.
  EXPECT_EQ(0x80, Eng()[14790 + 2 * (4 * 128 + 127) + 1]) << "sources start inhibited";
  EXPECT_EQ(128, Eng()[14790 + 2 * (4 * 128 + 127)]);
  // Level masks: two rows of 128 16-bit entries, row 1 from 16080 + 256.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(1 << k, Eng()[16080 + 2 * k]) << "row 0 key " << k;
    EXPECT_EQ(1 << k, Eng()[16336 + 2 * k]) << "row 1 key " << k;
  }
  // Offset 10 is where a second row would begin if rows were 5 entries long. With rows of 128 it
  // is key 5 of row 0, which is empty.
  EXPECT_EQ(0, Eng()[16080 + 10]) << "nothing at the short-row offset";
  EXPECT_EQ(2, Eng()[16070 + 4]);

  // The rows build on each other. Writes to row 0 are read back through row 1, which shows that
  // they were copied there. The 80 0C of the second row is the inhibit bit plus 12, and 27 0F is
  // 9999, the largest number accepted in this test.
  const Row rows[] = {
      // Row 1 writes are answered with what row 1 holds and change nothing.
      {"Router_Ctrl_Assin row 1", 0x903A, {1, 5, 0x01, 0x2C}, {{0x903A, {1, 5, 5, 0}}}, {1, 5}, {1, 5, 5, 0}},
      {"Router_Ctrl_Assin row 0, inhibited 12", 0x903A, {0, 5, 0x80, 0x0C}, {{0x903A, {0, 5, 0x0C, 0x80}}}, {1, 5},
       {1, 5, 0x0C, 0x80}},
      {"Router_Dest_Shift_Mode", 0x903B, {0, 1}, {{0x903B, {0, 1}}}, {1}, {1, 1}},
      {"Router_Src_Tbl_Assin", 0x903C, {0, 128, 4}, {{0x903C, {0, 128, 4}}}, {1, 128}, {1, 128, 4}},
      {"Router_Ctrl_Src_Assin", 0x903D, {4, 1, 0x27, 0x0F}, {{0x903D, {4, 1, 0x0F, 0x27}}}, {4, 1}, {4, 1, 0x0F, 0x27}},
      {"Router_Xpt_Shift_Mode", 0x903E, {4, 0}, {{0x903E, {4, 0}}}, {4}, {4, 0}},
      {"Router_ExpXpt_Shift_assin", 0x903F, {3, 1}, {{0x903F, {3, 1}}}, {3}, {3, 1}},
      {"Router_Level_Button_assin", 0x9040, {0, 3, 0x00, 0x05}, {{0x9040, {0, 3, 5, 0}}}, {1, 3}, {1, 3, 5, 0}},
      {"Router_Level_Button_assin key 4: never answered", 0x9040, {0, 4, 0x12, 0x34}, {}, {0, 4}, {}},
      {"RouterSSDestDisable group 1", 0x9046, {1, 128, 1}, {{0x9046, {1, 128, 1}}}, {0, 128}, {0, 128, 1}},
      {"RlnkNameLink", 0x904C, {2}, {{0x904C, {2}}}, {}, {2}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(1, Dec(cat({uint8_t(r.code >> 8), uint8_t(r.code)}, r.write)));
    EXPECT_EQ(r.answers, Answers());
    ASSERT_EQ(1, Dec(cat({uint8_t((r.code >> 8) & 0x7F), uint8_t(r.code)}, r.read)));
    auto a = Answers();
    if (r.read_answer.empty()) {
      EXPECT_TRUE(a.empty());
    } else {
      ASSERT_EQ(1u, a.size());
      EXPECT_EQ(r.read_answer, a[0].second);
    }
  }
  // Key 4 is never answered, so the stored bytes are the one way to see that 0x1234 was accepted
  // and copied to row 1.
  EXPECT_EQ(0x34, Eng()[16080 + 2 * 4]) << "key 4 stored";
  EXPECT_EQ(0x12, Eng()[16080 + 2 * 4 + 1]);
  EXPECT_EQ(0x34, Eng()[16336 + 2 * 4]) << "key 4 mirrored into row 1";
  EXPECT_EQ(5, Eng()[16336 + 2 * 3]) << "key 3 mirrored into row 1";
  EXPECT_EQ(0, Eng()[16080 + 10 + 2 * 3]) << "nothing at the short-row offset";
  // Destinations count from 1 to 128. Numbers outside that range, such as 0 and 129, are reported
  // as not disabled.
  EXPECT_EQ(1, pnlStup_RouterSSDestDisable_disabled(128));
  EXPECT_EQ(0, pnlStup_RouterSSDestDisable_disabled(0));
  EXPECT_EQ(0, pnlStup_RouterSSDestDisable_disabled(129));

  const Bytes before = Snapshot();
  // The refused values sit just past the limits: 10000 follows the accepted 9999, keys 0 and 129
  // enclose 1 to 128, and 0x4000 has no number left once its top two bits are masked off.
  for (Bytes bad : {Bytes{0x90, 0x3A, 0, 5, 0xA7, 0x10},  // 0x8000 | 10000
                    Bytes{0x90, 0x3A, 0, 0, 0, 1}, Bytes{0x90, 0x3A, 0, 129, 0, 1}, Bytes{0x90, 0x3A, 2, 1, 0, 1},
                    Bytes{0x90, 0x3D, 0, 1, 0x40, 0x00},  // low 14 bits 0
                    Bytes{0x10, 0x3B, 0, 0}, Bytes{0x90, 0x3B, 0, 3}, Bytes{0x90, 0x3C, 0, 1, 5},
                    Bytes{0x90, 0x3E, 5, 0}, Bytes{0x90, 0x3F, 0, 2}, Bytes{0x90, 0x40, 0, 5, 0, 1},
                    Bytes{0x90, 0x46, 2, 1, 1}, Bytes{0x90, 0x46, 0, 1, 2}, Bytes{0x90, 0x46, 0, 1}, Bytes{0x90, 0x4C, 3}})
    EXPECT_EQ(0, Dec(bad)) << hex(bad.data() + 2, static_cast<int>(bad.size()) - 2);
  EXPECT_EQ(before, Snapshot());

  // File records: the counts the files carry, and a round trip.
  std::vector<uint8_t> file(512 * 1024);
  PnlStupFileBuf f{file.data(), file.size(), 0};
  ASSERT_EQ(1, pnlStupCmd_encodeEngFile(&f));
  std::map<uint16_t, int> records;
  size_t pos = 0;
  int len = 0;
  const uint8_t* rec = nullptr;
  while (pnlStupFile_NextRecord(file.data(), f.length, &pos, &len, &rec) == 1) ++records[MenuNet_GetU16(rec)];
  // The counts are rows times entries: 2 * 128 control entries here and 5 * 128 source entries
  // below.
  EXPECT_EQ(256, records[0x903A]);
  EXPECT_EQ(2, records[0x903B]);
  EXPECT_EQ(640, records[0x903D]);
  // Two rows of four keys. Key 4 is left out of the file, just as it is never answered.
  EXPECT_EQ(8, records[0x9040]);
  EXPECT_EQ(128, records[0x9046]);
  EXPECT_EQ(1, records[0x904C]);
}

// ---- macro items -----------------------------------------------------------------------------------

TEST_F(SetupSystemTest, MacroButtonsAndSwitches) {
  SetupLinks& L = SetupLinks_Get();
  L.MacroAttachIf_SendCmdAll = [] { note("attachall"); };
  L.MacroSetRunMode = [](int m) { note("runmode " + std::to_string(m)); };
  // Six entries of three bytes each: a type and a pair of numbers. It is a lambda so that each use
  // reads the current bytes.
  auto entries = [this] { return Bytes(Eng() + 16948, Eng() + 16948 + 18); };
  EXPECT_EQ((Bytes{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}), entries()) << "factory";

  // Entry 0 explicit 9/10 (answered as type 6), then entry 2 type 6 takes the 9.
  ASSERT_EQ(1, Dec({0x90, 0x54, 0, 255, 9, 10}));
  EXPECT_EQ((std::vector<std::pair<uint16_t, Bytes>>{{0x9054, {0, 6}}}), Answers());
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x54, 2, 6}));
  // Entry 2 now holds type 6 with its pair 9, 10, and entry 0, which held that pair, is back at
  // its factory bytes. Both entries are answered for this reason.
  EXPECT_EQ((Bytes{0, 0, 1, 0, 0, 1, 6, 9, 10}), Bytes(Eng() + 16948, Eng() + 16948 + 9));
  EXPECT_EQ((std::vector<std::string>{"attachall", "reconnect"}), calls());
  EXPECT_EQ((std::vector<std::pair<uint16_t, Bytes>>{{0x9054, {0, 0}}, {0x9054, {2, 6}}}), Answers());

  // Each case writes a different entry and nothing is restored in between. The first byte of the
  // write is the entry number, which gives the place of the stored bytes, 16948 + 3 * entry.
  struct Case {
    Bytes write;
    Bytes answer;
    Bytes stored;
  } const cases[] = {
      {{3, 255, 4, 255}, {3, 3}, {255, 4, 255}},         // a pair with a type: compact answer
      {{4, 1}, {4, 1}, {1, 255, 255}},                   // type without a row
      {{5, 255, 7, 8}, {5, 255, 7, 8}, {255, 7, 8}},     // explicit pair
      {{1, 3, 99, 99}, {1, 3}, {3, 4, 255}},             // 4 bytes, a type: last two ignored
  };
  for (const Case& c : cases) {
    ASSERT_EQ(1, Dec(cat({0x90, 0x54}, c.write)));
    EXPECT_EQ(c.stored, Bytes(Eng() + 16948 + 3 * c.write[0], Eng() + 16948 + 3 * c.write[0] + 3));
    EXPECT_EQ((std::vector<std::pair<uint16_t, Bytes>>{{0x9054, c.answer}}), Answers());
  }
  const Bytes before = Snapshot();
  for (Bytes bad : {Bytes{0x90, 0x54, 1, 255, 11, 0}, Bytes{0x90, 0x54, 6, 0}, Bytes{0x90, 0x54, 1, 0, 0},
                    Bytes{0x10, 0x54, 6}, Bytes{0x90, 0xAC, 3}, Bytes{0x90, 0x70, 2}, Bytes{0x90, 0x41, 2}})
    EXPECT_EQ(0, Dec(bad));
  EXPECT_EQ(before, Snapshot());
  // A read of entry 255 restores all six and answers them.
  ASSERT_EQ(1, Dec({0x10, 0x54, 255}));
  EXPECT_EQ((Bytes{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}), entries());
  EXPECT_EQ(6u, Answers().size());

  // The switches: equal values quiet, the run mode flagged and passed on.
  calls().clear();
  // The first write changes the value and is answered. The second is accepted with 1 but stays
  // quiet, so a sender cannot wait for an answer to every write of these items.
  for (uint16_t code : {0x9070, 0x9073, 0x90AC, 0x906F}) {
    ASSERT_EQ(1, Dec({uint8_t(code >> 8), uint8_t(code), 1}));
    EXPECT_EQ((std::vector<std::pair<uint16_t, Bytes>>{{code, {1}}}), Answers());
    ASSERT_EQ(1, Dec({uint8_t(code >> 8), uint8_t(code), 1}));
    EXPECT_TRUE(Answers().empty()) << code;
  }
  // Both writes come before the answers are collected, and an item flagged twice is still answered
  // once. The run mode is nevertheless passed on twice, as the call log below shows.
  ASSERT_EQ(1, Dec({0x90, 0x41, 1}));
  ASSERT_EQ(1, Dec({0x90, 0x41, 1}));
  EXPECT_EQ((std::vector<std::pair<uint16_t, Bytes>>{{0x9041, {1}}}), Answers());
  EXPECT_EQ((std::vector<std::string>{"runmode 1", "runmode 1"}), calls());
  EXPECT_EQ(1, pnlStup_GetMacro2ndRecallMode());
  EXPECT_EQ(1, pnlStup_GetMacroAttachedButtonIndicator());
  EXPECT_EQ(1, pnlStup_GetMacroRecallOverride());
}

// ---- key bus utility and key control items ---------------------------------------------------

TEST_F(SetupSystemTest, KeyBusUtilityAndKeyControlRows) {
  SetupLinks& L = SetupLinks_Get();
  L.utility_attch_del_cmd_KeyBusUtil_pnu_x = [](int i) { note("attachdel " + std::to_string(i)); };
  L.KeyBusUtil_MeXptCountGet = [](int) { return 24; };
  // Entry 30 (button 30 of bank 0): no such button on a 24-button panel.
  ASSERT_EQ(1, Dec({0x90, 0x98, 0, 30, 5, 0, 0, 0x01, 0x02}));
  EXPECT_EQ((std::vector<std::string>{"attachdel 30"}), calls());
  // The index and the function number arrive high byte first and are answered low byte first:
  // 0x0102 comes back as 02 01 00 00. The mode 5 is answered as 0x85, with bit 7 added for a
  // button that the panel does not have.
  EXPECT_EQ((std::vector<std::pair<uint16_t, Bytes>>{{0x9098, {30, 0, 0x85, 0x02, 0x01, 0, 0}}}), Answers());
  // The stored mode is the plain 5. Bit 7 belongs to the answer alone.
  EXPECT_EQ(5, pnlStupKeyBusUtil2_ActModeGet(30));
  EXPECT_EQ(0x102u, pnlStupKeyBusUtil2_FuncIDGet(30));
  // The same values again: attachments kept, still answered.
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x98, 0, 30, 5, 0, 0, 0x01, 0x02}));
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(1u, Answers().size());

  // 0x0167 is 359, the last of the 360 entries. The label bytes keep their order in the answer;
  // just the index is turned.
  const Row rows[] = {
      {"KeyBusUtil_Label2 entry 359", 0x9099, {0x01, 0x67, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'},
       {{0x9099, {0x67, 0x01, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}}}, {0x01, 0x67},
       {0x67, 0x01, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}},
      {"KeyControlModuleInhibit", 0x90A8, {3, 1}, {{0x90A8, {3, 1}}}, {3}, {3, 1}},
      {"KeyControlModuleStatus", 0x90A9, {1}, {{0x90A9, {1}}}, {}, {1}},
      {"KeyOnButtonAssign", 0x905C, {1, 1}, {{0x905C, {1, 1}}}, {1}, {1, 1}},
      {"KeySrcBusSelMode", 0x905E, {1}, {{0x905E, {1}}}, {}, {1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(1, Dec(cat({uint8_t(r.code >> 8), uint8_t(r.code)}, r.write)));
    EXPECT_EQ(r.answers, Answers());
    ASSERT_EQ(1, Dec(cat({uint8_t((r.code >> 8) & 0x7F), uint8_t(r.code)}, r.read)));
    auto a = Answers();
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ(r.read_answer, a[0].second);
  }
  EXPECT_EQ(1, Dec({0x90, 0xA8, 3, 1}));
  EXPECT_TRUE(Answers().empty()) << "equal inhibit: quiet";

  // Indexes past the 360 entries are refused (they would reach past the item).
  const Bytes before = Snapshot();
  // 0x0168 is 360, the first index past the end, and is refused for both indexed items. The
  // remaining records are too short or carry a value outside its range.
  for (Bytes bad : {Bytes{0x90, 0x98, 0x01, 0x68, 1, 0, 0, 0, 1}, Bytes{0x10, 0x98, 0xFF, 0xFF},
                    Bytes{0x90, 0x99, 0x01, 0x68, 1, 2, 3, 4, 5, 6, 7, 8}, Bytes{0x90, 0x98, 0, 1, 1},
                    Bytes{0x90, 0xA8, 4, 0}, Bytes{0x90, 0xA8, 0, 2}, Bytes{0x90, 0x5C, 2, 0}, Bytes{0x90, 0xA9, 2}})
    EXPECT_EQ(0, Dec(bad));
  EXPECT_EQ(before, Snapshot());
  EXPECT_NE(std::string::npos, LogText().find("KeyBusUtil_Asgn2: index 360 out of range"));
  for (Bytes any : {Bytes{0x90, 0x60, 1, 2, 3}, Bytes{0x90, 0x61}, Bytes{0x10, 0x60, 9}}) EXPECT_EQ(1, Dec(any));
  EXPECT_TRUE(Answers().empty());

  // The setter ignores a value other than 0 and 1, the same limit that the decoded record has, so
  // the status stays 0.
  pnlStup_KeyControlModuleInhibit_SetStatus(2, 2);
  EXPECT_EQ(0, pnlStup_KeyControlModuleInhibit_GetStatus(2));
  EXPECT_EQ(238, pnlStup_KeyPreview_Func_to_Enum(3344 + 3));
  EXPECT_EQ(0, pnlStup_KeyPreview_Func_to_Enum(3336));
  EXPECT_EQ(1, pnlStup_KeyPreview_Get_ME_ID(238));
  EXPECT_EQ(3, pnlStup_KeyPreview_Get_Keyer_ID(238));
  EXPECT_EQ(513, pnlStup_KeyPreview_Get_Preview_Selection_No(238));
  EXPECT_EQ(6, pnlStup_KeyPreview_Get_ME_ID(231));
  EXPECT_EQ(518, pnlStup_KeyPreview_Get_Preview_Selection_No(291));
  // 3583 is the last number accepted as a preview target and 3584 the first one refused.
  EXPECT_TRUE(pnlStup_KeyPreview_Chk_Assin_argTargetParam(3583));
  EXPECT_FALSE(pnlStup_KeyPreview_Chk_Assin_argTargetParam(3584));

  // Static because the lambdas below capture nothing and can still reach it. Both add to one list,
  // so the order between the two kinds of send is checked as well.
  static std::vector<std::string> cmds;
  L.pnlMain_sendMessPID_ME = [](int t, int pid, const uint8_t* d, int n, int me) {
    cmds.push_back(std::to_string(t) + "/" + std::to_string(pid) + "/" + std::to_string(me) + " " + hex(d, n));
    return true;
  };
  L.pnlMain_sendMessPID_Dual = [](int t, int pid, const uint8_t* d, int n) {
    cmds.push_back(std::to_string(t) + "/" + std::to_string(pid) + " " + hex(d, n));
    return true;
  };
  pnlStup_KeyPreview_SetOn(2, 5);
  pnlStup_KeyPreview_Send_Preview_Select_Cmd(513);
  // The first entry shows the ME 2 as the last number before its bytes, and the keyer 5 as the 05
  // near its end. In the second, 513 is 0x0201 and goes out low byte first as 01 02.
  EXPECT_EQ((std::vector<std::string>{"1/10/2 0700a1920d02400501", "1/10 040082a00102"}), cmds);
  // All eight bytes differ, so a lost upper half or a swapped order would show in the value read
  // back.
  pnlStup_KeyPreview_SetStatus(0x1122334455667788ull);
  EXPECT_EQ(0x1122334455667788ull, pnlStup_KeyPreview_GetStatus());
}
