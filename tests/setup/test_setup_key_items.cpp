// Key delegation, keyer module / local transition / MFFP, and ten-key /
// top menu / trackball items: factory values, write -> answer -> read per
// row, refusals, the uniqueness rules, the bus-id conversions and the
// file round trip.
#include <cstring>
#include <string>

#include "menu_fmt/menu_genmsg.h"
#include "setup/setup_initsts.h"
#include "setup/setup_keydeleg.h"
#include "setup/setup_keyer.h"
#include "setup/setup_tenkey.h"
#include "setup_fixture.h"

using namespace setup_test;

namespace {

using Bytes = std::vector<uint8_t>;
using Answer = std::pair<uint16_t, Bytes>;

// One list behind a function-local static, so the link lambdas, which capture nothing, and the
// test bodies append to and read the same object. Order of entries is order of calls, and the
// tests compare it exactly.
std::vector<std::string>& calls() {
  static std::vector<std::string> v;
  return v;
}
void note(const std::string& s) { calls().push_back(s); }

// These four variables steer the link lambdas and live at namespace scope because those lambdas
// capture nothing. SetUp puts the same starting values back, so a test may change them freely. Row
// -1 equals no ME number, which means no module is detected.
int g_deleg_module_row = -1;  // the row whose line carries a key delegation module
int g_tenkey_module = 0;
int g_deleg_btn_status = 0;
int g_xpt_count = 36;

// Replaces the panel links with recorders, then drives records through the decoder and field
// cycles. A test usually decodes a record, checks the calls it made, then collects the answers;
// the answers stay pending until Answers() runs the cycles.
class SetupKeyItemsTest : public SetupFixture {
 protected:
  // The links are set before Start(), so calls made during the start reach the recorders. What the
  // start leaves behind is then drained and cleared, and a test begins with no pending answers and
  // an empty call list.
  void SetUp() override {
    SetupFixture::SetUp();
    calls().clear();
    g_deleg_module_row = -1;
    g_tenkey_module = 0;
    g_deleg_btn_status = 0;
    g_xpt_count = 36;
    SetupLinks& L = SetupLinks_Get();
    // Reports a module only for board 45, unit 1 and the chosen row, so a lookup with another
    // board or unit finds nothing even when the row matches.
    L.IsDetectKY_FromMe = [](int board, int me, int unit) { return board == 45 && unit == 1 && me == g_deleg_module_row; };
    L.Pnlmain_SetUtilMode = [](int set, int mode) { note("utilmode " + std::to_string(set) + "," + std::to_string(mode)); };
    L.MeAux_DelegBtn_StatusGet = [](int) { return g_deleg_btn_status; };
    L.MeAux_DelegBtn_StatusSet = [](int set, int v) { note("delegbtn " + std::to_string(set) + "," + std::to_string(v)); };
    L.MeAux_VK_StatusSet = [](int set, int v) { note("vk " + std::to_string(set) + "," + std::to_string(v)); };
    L.NU_RgnSelector_chgP2Setup = [] { note("p2setup"); };
    L.Lgblock_IsPnuXTenkeyExist = [] { return g_tenkey_module; };
    L.devAct_nu_modify_rgn_assign = [] { note("rgnmap"); };
    L.lgBlock_Re_connectPhsDev = [] { note("reconnect"); };
    L.LgBlock_LedStatusClear = [](int block, int n) { note("ledclear " + std::to_string(block) + "," + std::to_string(n)); };
    L.pnlMain_sendMess_KF_FaderLever = [](int me, int l, int on) {
      note("lever " + std::to_string(me) + "," + std::to_string(l) + "," + std::to_string(on));
    };
    L.KeyBusUtil_MeXptCountGet = [](int) { return g_xpt_count; };
    Start();
    // The factory keyer defaults leave their entries flagged: a first
    // keyer request sends them all.
    Dec({0x10, 0x87, 0, 0, 0, 0});
    // The result is dropped on purpose: running the cycles sends the flagged factory entries,
    // which would otherwise turn up among the first answers a test compares.
    Answers();
    calls().clear();
    MarkLog();
  }
  // Takes a record in wire order, high code byte first. Bit 0x80 of the first byte makes it a
  // write: 0x90 0x87 writes item 9087 and 0x10 0x87 reads it. The result is 1 when accepted, 0
  // when refused.
  int Dec(Bytes rec) { return pnlStupCmd_decode(static_cast<int>(rec.size()), rec.data()); }
  // At five messages a field, 100 cycles carry up to 500 answers; the largest batch expected below
  // is 11 * 35 = 385, which needs 77. The leading two bytes of a message are its code in host
  // order, the rest is data. Clearing sent() makes the next call return new messages only.
  std::vector<Answer> Answers() {
    for (int i = 0; i < 100; ++i) Cycle();
    std::vector<Answer> out;
    for (const Sent& s : sent()) out.push_back({MenuMsg_GetU16(s.data.data()), Bytes(s.data.begin() + 2, s.data.end())});
    sent().clear();
    return out;
  }
  // Holds the flags as well as the stored bytes, so a record that stores nothing but still marks
  // an item for sending shows up as a difference. Take it before Answers(), because the cycles
  // clear flags.
  Bytes Snapshot() const {
    Bytes s(PnlStupEngFlag_Tally, PnlStupEngFlag_Tally + sizeof PnlStupEngFlag_Tally);
    s.insert(s.end(), SetupMasterEngBuf, SetupMasterEngBuf + kEngPayload);
    return s;
  }
  // Copies bytes out of the live engineering payload, so the result does not follow later writes.
  // The caller keeps off + n within kEngPayload.
  Bytes At(size_t off, size_t n) { return Bytes(Eng() + off, Eng() + off + n); }
  // Reads a stored word low byte first: bytes 0x02, 0x01 give 0x0102.
  int Le16(size_t off) { return Eng()[off] | (Eng()[off + 1] << 8); }
};

// Low byte first, the order in which keyer and trackball answers carry their value. A write sends
// the same value high byte first: 0, 0, 0, 20 on the wire comes back as 20, 0, 0, 0.
Bytes le(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Puts the code in front of the data, high byte first: code 0x9077 with {0, 2, 1} becomes 90 77 00
// 02 01. A code with its top bit cleared gives the matching read record.
Bytes rec(uint16_t code, const Bytes& data) { return cat({uint8_t(code >> 8), uint8_t(code)}, data); }

struct Row {
  const char* what;
  uint16_t code;
  Bytes write;
  // Compared as a sequence, so the order matters. Where a value moves between buttons, the answers
  // come in button order, not with the written button first.
  std::vector<Answer> answers;  // of the write
  Bytes read;
  Bytes read_answer;
  // Compared with the calls made while the write is decoded, before any cycle runs. An empty list
  // asserts that the write makes no recorded call.
  std::vector<std::string> effects;  // calls of the write
};

}  // namespace

TEST_F(SetupKeyItemsTest, EveryRowIsRegistered) {
  for (uint16_t code : {0x9090, 0x9077, 0x907A, 0x9079, 0x906D, 0x9087, 0x9009, 0x906B, 0x906E, 0x9068, 0x9069, 0x9052,
                        0x900F, 0x9048, 0x908A, 0x902C, 0x9030, 0x9089, 0x905F, 0x9085, 0x9029, 0x9076, 0x9078}) {
    int table = -1;
    // FindRow gives -1 for an unknown code, and the assertion below stops the test before such a
    // row could be used as an index.
    const int row = PnlStup_FindRow(code, &table);
    ASSERT_GE(row, 0) << std::hex << code;
    EXPECT_TRUE(PnlStup_IsRegistered(table, row)) << std::hex << code;
  }
}

// The factory start gives the documented default tables; the two key
// delegation AUX tables and the ten-key region keys wait for the panel
// buffer start-up.
TEST_F(SetupKeyItemsTest, FactoryValues) {
  // Two rows of four buttons, each button starting with its own number.
  EXPECT_EQ((Bytes{0, 1, 2, 3, 0, 1, 2, 3}), At(22989, 8));
  EXPECT_EQ(Bytes(12, 0), At(23003, 12));
  // 864 bytes are 12 rows of 36 two-byte functions, and the next table's 840 bytes are 12 rows of
  // 35. Both are still zero here; the two calls that follow fill them.
  EXPECT_EQ(Bytes(864, 0), At(55712, 864));
  EXPECT_EQ(Bytes(840, 0), At(23016, 840));
  pnlStup_dfltKeyDelegAUX();
  pnlStup_defaultKeyDeleg_AUX_Assign();
  // A row takes 72 bytes, so offset 70 is its last button, 35, which holds function 35.
  for (int r = 0; r < 12; ++r) EXPECT_EQ(35, Le16(55712 + 72 * r + 70)) << r;
  // Row 10 is the last one filled. Its word 31, at byte 62, holds function 31, and from word 32 on
  // the value is 0xFFFF, no function.
  EXPECT_EQ(31, Le16(23016 + 70 * 10 + 62));
  EXPECT_EQ(0xFFFF, Le16(23016 + 70 * 10 + 64));
  EXPECT_EQ(0, Le16(23016 + 70 * 11 + 64)) << "the twelfth row is never written";

  // Keyer module entries: {kind, value} at (module, page, button).
  auto keyer = [&](int m, int p, int b) {
    // Entries are 16 bytes, 40 to a page and 4 pages to a module. Module 1, page 1, button 3 is
    // entry (1 * 4 + 1) * 40 + 3 = 203, so it starts 3248 bytes into the table. Byte 0 is the
    // kind; the value sits low byte first at byte 8.
    const uint8_t* e = Eng() + 44432 + 16 * ((m * 4 + p) * 40 + b);
    return std::make_pair(int(e[0]), le32(e + 8));
  };
  for (int m = 0; m < 4; ++m) {
    EXPECT_EQ(std::make_pair(0, 1u), keyer(m, 0, 0));
    EXPECT_EQ(std::make_pair(0, 0u), keyer(m, 0, 5));
    EXPECT_EQ(std::make_pair(0, 23u), keyer(m, 0, 23));
    EXPECT_EQ(std::make_pair(1, 5u), keyer(m, 1, 3));
    EXPECT_EQ(std::make_pair(1, 27u), keyer(m, 1, 7));
    EXPECT_EQ(std::make_pair(3, 7u), keyer(m, 3, 7));
  }
  EXPECT_EQ((Bytes{0, 1, 2, 3, 4, 5, 6, 7}), At(22179, 8));
  // The edit buttons are three groups of 16 bytes, and offset 16 starts the second group. 255
  // marks a button without an assignment.
  EXPECT_EQ((Bytes{64, 12, 13, 66, 14, 9, 11, 44, 32, 33, 255, 36, 8, 34, 35, 37}), At(22187 + 16, 16));
  EXPECT_EQ(3, Eng()[16864]);
  // Checks the mirrored value beside the stored byte above. The two are separate, as the init pass
  // test below shows by changing the byte alone.
  EXPECT_EQ(3, Pnlcmd_GetTrans_Next2Local());
  EXPECT_EQ(Bytes(96, 0), At(9700, 96));
  EXPECT_TRUE(pnlStup_isP2Trigger());
  EXPECT_EQ((Bytes{0, 1, 2, 3, 4, 29, 5, 6, 7, 8, 9, 10, 11, 255, 13, 14, 255, 255, 17, 255, 19, 20, 21, 22, 23, 24, 25,
                   26, 27, 28, 128, 129, 130, 131, 132, 133, 134, 135}),
            At(17418, 38));
  EXPECT_EQ(1, Eng()[22988]);
  // Entries here are 6 bytes and a section holds 25 of them, so sections start at 0, 150 and 300.
  // Offset 18 is therefore button 3 of section 0, and its value is the last byte of a
  // high-byte-first number.
  EXPECT_EQ((Bytes{6, 0, 0, 0, 0, 3}), At(55216 + 18, 6));
  EXPECT_EQ((Bytes{6, 1, 129, 255, 255, 255}), At(55216 + 150 + 6 * 24, 6));
  EXPECT_EQ((Bytes{6, 2, 0, 0, 0, 4}), At(55216 + 300 + 24, 6));
  EXPECT_EQ(21u, pnlStup_getTbBtnAssignFuncId_A(21));
  EXPECT_EQ(10u, pnlStup_getTbBtnAssignFuncId_B(10));
  EXPECT_EQ(0xFFFFFFFFu, pnlStup_getTbBtnAssignFuncId_B(11));
  EXPECT_EQ(17u, pnlStup_getTbBtnAssignFuncId_B(18));
  // Group B starts 352 bytes in, after 22 entries of 16 bytes for group A. That is also why button
  // 22 of group A, checked next, is out of range and gives 0xFFFFFFFF.
  EXPECT_EQ(1, Eng()[38352 + 352 + 16 * 18 + 1]) << "group B sub-kind";
  EXPECT_EQ(0xFFFFFFFFu, pnlStup_getTbBtnAssignFuncId_A(22));

  // The panel start-up's ten-key region layouts, with and without a module.
  pnlStup_TenKeyRgnAssigninit();
  EXPECT_EQ((Bytes{255, 255, 255, 255, 255, 255, 255, 255}), At(10057, 8));
  // A key occupies 8 bytes, so key k starts at 10057 + 8 * k, and its four codes are the first
  // four bytes.
  EXPECT_EQ(1, Eng()[10057 + 8]);
  EXPECT_EQ(255, Eng()[10057 + 8 * 5]);
  EXPECT_EQ(65, Eng()[10057 + 8 * 22]);
  // The same call now picks the layout for a fitted module: key 0 gains code 64 and key 22 changes
  // from 65 to 98.
  g_tenkey_module = 1;
  pnlStup_TenKeyRgnAssigninit();
  EXPECT_EQ(64, Eng()[10057]);
  EXPECT_EQ(98, Eng()[10057 + 8 * 22]);
  EXPECT_EQ(255, Eng()[10057 + 8 * 23]);
  EXPECT_EQ((std::vector<std::string>{"rgnmap", "rgnmap"}), calls());
}

// Every row: a write, the answers it causes (host order where the menu
// link converts), the calls it makes, then a read and its answer.
TEST_F(SetupKeyItemsTest, WriteAnswerAndReadOfEveryRow) {
  // The rows run in order on one buffer, and the checks after the loop read what they leave
  // behind. An assignment is unique within its row or group: button 1 starts with value 1, so
  // writing 1 to button 2 leaves button 1 at 255 and both are answered. ME codes 64 to 69 stand
  // for rows 6 to 11, hence 65 reports row 7.
  const Row rows[] = {
      {"KeyDelegAUX ME code 64 is row 6", 0x9090, {64, 3, 0x01, 0x02}, {{0x9090, {64, 3, 0x01, 0x02}}}, {64, 3}, {64, 3, 0x01, 0x02}, {}},
      {"KeyDelegBtnAssign takes the value from another button", 0x9077, {0, 2, 1},
       {{0x9077, {0, 1, 255}}, {0x9077, {0, 2, 1}}}, {0, 1}, {0, 1, 255}, {}},
      {"KeyDeleg_AUX_Assign", 0x907A, {3, 5, 0x01, 0x00}, {{0x907A, {3, 5, 0x01, 0x00}}}, {3, 5}, {3, 5, 0x01, 0x00}, {}},
      {"KeyRowMode", 0x9079, {65, 2}, {{0x9079, {65, 2}}}, {65}, {65, 2}, {"utilmode 7,0"}},
      {"KeyerMdlAssign", 0x9087, {1, 1, 7, 9, 4, 1, 0, 0, 0, 20}, {{0x9087, cat({1, 1, 7, 0, 4, 1}, le(20))}}, {1, 1, 7, 0},
       cat({1, 1, 7, 0, 4, 1}, le(20)), {}},
      {"KeyerMdlAssign page 2", 0x9087, {3, 2, 0, 0, 4, 3, 0, 0, 0, 6}, {{0x9087, cat({3, 2, 0, 0, 4, 3}, le(6))}}, {3, 2, 0, 0},
       cat({3, 2, 0, 0, 4, 3}, le(6)), {}},
      {"LocalTransLink", 0x9009, {2, 1, 0x05}, {{0x9009, {2, 1, 0x05}}}, {2, 1}, {2, 1, 0x05}, {}},
      {"LocalTrans_TakeButtonTlyModeAssign", 0x906B, {1}, {{0x906B, {1}}}, {}, {1}, {}},
      {"MEDefaultInhibit", 0x906E, {3, 1}, {{0x906E, {3, 1}}}, {3}, {3, 1}, {}},
      {"MFFP_ModeButtonAssign takes the value from another button", 0x9068, {2, 5}, {{0x9068, {2, 5}}, {0x9068, {5, 255}}},
       {5}, {5, 255}, {"reconnect"}},
      {"MFFP_EditButtonAssign group 2", 0x9069, {16, 3, 8}, {{0x9069, {16, 3, 8}}, {0x9069, {16, 11, 255}}}, {16, 11},
       {16, 11, 255}, {}},
      {"KF_Fader_BtnAssign", 0x9052, {2, 1}, {{0x9052, {2, 1}}}, {2}, {2, 1}, {"lever 2,2,0"}},
      {"MainSplitFader", 0x900F, {1}, {{0x900F, {1}}}, {}, {1}, {}},
      {"Next_Trans_Link", 0x9048, {5}, {{0x9048, {5}}}, {}, {5}, {}},
      {"NonSyncFaderIndicator", 0x908A, {1}, {{0x908A, {1}}}, {}, {1}, {}},
      {"P_Bus_Tri_TimeLine", 0x902C, {1}, {{0x902C, {1}}}, {}, {1}, {"p2setup"}},
      {"TenKeyRgnAssign codes not given are none", 0x9030, {5, 3, 4}, {{0x9030, {5, 3, 4, 255, 255}}}, {5},
       {5, 3, 4, 255, 255}, {"rgnmap"}},
      {"TenKeyMdlAssign mode entry", 0x9089, {0, 0, 2, 0, 6, 0, 0, 0, 0, 2}, {{0x9089, {0x80, 0, 2, 0, 6, 0, 0, 0, 0, 2}}},
       {0, 0, 2, 0}, {0x80, 0, 2, 0, 6, 0, 0, 0, 0, 2}, {}},
      {"TopMenuBtnAssign moves id 29", 0x905F, {3, 29}, {{0x905F, {3, 29}}, {0x905F, {5, 255}}}, {5}, {5, 255}, {}},
      {"TrkbalMdlAssign takes the id from another button", 0x9085, {0, 1, 2, 0, 2, 1, 0, 0, 0, 5},
       {{0x9085, cat({0x80, 1, 2, 0, 2, 1}, le(5))}, {0x9085, cat({0x80, 1, 5, 0, 2, 1}, le(0xFFFFFFFF))}}, {0, 1, 5, 0},
       cat({0x80, 1, 5, 0, 2, 1}, le(0xFFFFFFFF)), {"ledclear 121,61", "reconnect"}},
      {"Tb_JsRefModuleMode", 0x9029, {1}, {{0x9029, {1}}}, {}, {1}, {}},
      {"TbJsWipePosKeySelMode", 0x9076, {0}, {{0x9076, {0}}}, {}, {0}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    calls().clear();
    ASSERT_EQ(1, Dec(rec(r.code, r.write)));
    // Checked before Answers() runs the cycles, so the list holds just the calls made by decoding.
    EXPECT_EQ(r.effects, calls());
    EXPECT_EQ(r.answers, Answers());
    // Clearing the top bit turns the write code into the read code, 0x9090 into 0x1090. The answer
    // still carries the write code, as compared below.
    ASSERT_EQ(1, Dec(rec(r.code & 0x7FFF, r.read)));
    auto a = Answers();
    ASSERT_EQ(1u, a.size());
    EXPECT_EQ(r.code, a[0].first);
    EXPECT_EQ(r.read_answer, a[0].second);
  }
  // Stored little-endian; the local transition link spread into its word.
  EXPECT_EQ(0x0102, Le16(55712 + 2 * (36 * 6 + 3)));
  // Row codes and buttons of this item count from 1, so the write to row 3, button 5 lands in row
  // 2, word 4.
  EXPECT_EQ(0x0100, Le16(23016 + 70 * 2 + 2 * 4));
  // The byte 0x05 is stored as the word 0x0019, yet the read above answered 0x05. Decoder and
  // encoder must stay exact inverses, and a change to one needs the other.
  EXPECT_EQ(0x0019, Le16(9700 + 2 * (8 * 2 + 1)));
  EXPECT_EQ(2, pnlStup_KeyRowMode_GetStatus(7));
  EXPECT_TRUE(pnlStup_KeyRowMode_FreeMode_CHK(7));
  EXPECT_FALSE(pnlStup_KeyRowMode_AUX_CHK(7));
  EXPECT_EQ(5, Pnlcmd_GetTrans_Next2Local());
  EXPECT_FALSE(pnlStup_isP2Trigger());
  EXPECT_TRUE(pnlStup_LocalTrans_TakeButtonMode_Get());
  EXPECT_TRUE(pnlStup_MEDefaultInhibit_CHK(3));
  // ME 6 is outside the six MEs of this item and reads as not inhibited.
  EXPECT_FALSE(pnlStup_MEDefaultInhibit_CHK(6));
  // Button 5 lost id 5 when button 2 took it, so it now reports none.
  EXPECT_EQ(0xFFFFFFFFu, pnlStup_getTbBtnAssignFuncId_B(5));
  EXPECT_EQ(5u, pnlStup_getTbBtnAssignFuncId_B(2));
}

// Refused records change neither buffer nor flags, call nothing and
// answer nothing; the logged ones say why.
TEST_F(SetupKeyItemsTest, RefusalsLeaveEverything) {
  // A null line means the case checks the refusal alone and expects no particular log text.
  struct Case {
    Bytes rec;
    const char* line;
  } const cases[] = {
      {{0x90, 0x90, 6, 0, 0, 1}, nullptr},                      // ME code 6
      {{0x90, 0x90, 70, 0, 0, 1}, nullptr},                     // ME code 70
      {{0x90, 0x90, 0, 36, 0, 1}, nullptr},                     // button 36
      {{0x10, 0x90, 0, 255}, nullptr},                          // read of button 255
      {{0x90, 0x90, 0, 1, 0}, nullptr},                         // short
      {{0x90, 0x77, 2, 0, 1}, nullptr},                         // row 2
      {{0x90, 0x77, 0, 4, 1}, nullptr},                         // button 4
      {{0x90, 0x77, 0, 1, 8}, nullptr},                         // value 8
      {{0x10, 0x77, 0, 255}, nullptr},
      {{0x90, 0x7A, 1, 5, 0, 84}, nullptr},                     // function 84
      {{0x90, 0x7A, 1, 5, 0x01, 0x2C}, nullptr},                // function 300
      {{0x90, 0x7A, 1, 5, 0x02, 0x03}, nullptr},                // function 515
      {{0x90, 0x7A, 1, 0, 0, 1}, nullptr},                      // button 0
      {{0x90, 0x7A, 1, 36, 0, 1}, nullptr},                     // button 36
      {{0x90, 0x7A, 12, 1, 0, 1}, nullptr},                     // row code 12
      {{0x10, 0x7A, 1, 255}, nullptr},
      {{0x90, 0x79, 0, 3}, nullptr},                            // mode 3
      {{0x90, 0x79, 6, 1}, nullptr},                            // ME code 6
      {{0x90, 0x6D, 1, 2}, nullptr},                            // the legacy keyer item
      {{0x10, 0x6D}, nullptr},
      {{0x90, 0x87, 0, 1, 7, 0, 4, 1, 0, 0, 0, 28}, nullptr},   // kind 1, value 28
      {{0x90, 0x87, 0, 1, 7, 0, 5, 1, 0, 0, 0, 2}, nullptr},    // byte 4 not 4
      {{0x90, 0x87, 4, 1, 7, 0, 4, 1, 0, 0, 0, 2}, nullptr},    // module 4
      {{0x90, 0x87, 0, 1, 40, 0, 4, 1, 0, 0, 0, 2}, nullptr},   // button 40
      {{0x90, 0x87, 0, 9, 255, 0, 4, 3, 0, 0, 0, 0}, nullptr},  // kind 3 with page 9
      {{0x90, 0x87, 0, 1, 1, 0, 4, 2, 0, 0, 0, 0}, nullptr},    // kind 2 has no functions
      {{0x90, 0x87, 0, 4, 1, 0, 4, 0, 0, 0, 0, 1}, nullptr},    // page 4
      {{0x10, 0x87, 0, 4, 0, 0}, nullptr},                      // read of page 4
      {{0x10, 0x87, 0, 0, 40, 0}, nullptr},                     // read of button 40
      {{0x10, 0x87, 0}, nullptr},                               // short read
      {{0x90, 0x87, 0, 1}, nullptr},                            // short write
      {{0x90, 0x09, 6, 0, 1}, nullptr},
      {{0x90, 0x09, 0, 8, 1}, nullptr},
      {{0x90, 0x6E, 6, 1}, nullptr},
      {{0x90, 0x6E, 0, 2}, nullptr},
      {{0x90, 0x68, 8, 1}, nullptr},
      {{0x90, 0x69, 2, 0, 1}, nullptr},                         // page code 2
      {{0x90, 0x69, 17, 0, 1}, nullptr},
      {{0x90, 0x69, 0, 16, 1}, nullptr},
      {{0x90, 0x52, 4, 1}, nullptr},
      {{0x90, 0x52, 0, 2}, nullptr},
      {{0x90, 0x0F, 2}, nullptr},
      {{0x90, 0x48, 8}, "illegal Next Trans Link Data [8]"},
      {{0x10, 0x48, 1}, "illegal Next Trans Link Cmd Size [1]"},
      {{0x90, 0x48, 1, 1}, "illegal Next Trans Link Cmd Size [2]"},
      {{0x90, 0x8A, 2}, nullptr},
      {{0x90, 0x2C, 2}, nullptr},
      {{0x90, 0x30, 0, 1}, nullptr},                            // key 0
      {{0x90, 0x30, 32, 1}, nullptr},
      {{0x90, 0x30, 1, 1, 2, 3, 4, 5}, nullptr},                // six bytes
      {{0x10, 0x30, 0}, nullptr},
      {{0x90, 0x89, 0, 0, 2, 0, 6, 0, 2, 0, 0, 0}, nullptr},    // mode data 0x02000000
      {{0x90, 0x89, 0, 0, 4, 0, 6, 0, 0, 0, 0, 1}, nullptr},    // mode key 4
      {{0x90, 0x89, 0, 3, 0, 0, 6, 0, 0, 0, 0, 1}, nullptr},    // section 3
      {{0x90, 0x89, 0, 1, 0, 0, 7, 1, 1, 255, 255, 255}, nullptr},  // kind 7
      {{0x90, 0x89, 0, 1, 0, 0, 6, 1, 20, 255, 255, 255}, nullptr}, // region code 20
      {{0x90, 0x89, 0, 2, 0, 0, 6, 2, 0, 0, 0, 5}, nullptr},    // function data 5
      {{0x10, 0x89, 0, 2, 5, 0}, nullptr},
      {{0x90, 0x5F, 3, 40}, nullptr},
      {{0x90, 0x5F, 38, 1}, nullptr},
      {{0x90, 0x85, 0, 0, 1, 0, 2, 0, 0, 0, 0, 42}, nullptr},   // kind 2, sub-kind 0, id 42
      {{0x90, 0x85, 0, 0, 1, 0, 2, 1, 0, 0, 0, 19}, nullptr},   // kind 2, sub-kind 1, id 19
      {{0x90, 0x85, 0, 0, 1, 0, 2, 2, 0, 0, 0, 0}, nullptr},    // kind 2, sub-kind 2
      {{0x90, 0x85, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0}, nullptr},    // kind 7
      {{0x90, 0x85, 0, 1, 19, 0, 2, 1, 0, 0, 0, 1}, nullptr},   // group B button 19
      {{0x90, 0x85, 0, 2, 0, 0, 2, 1, 0, 0, 0, 1}, nullptr},    // group 2
      {{0x90, 0x29, 2}, nullptr},
      {{0x90, 0x76, 2}, nullptr},
  };
  // Taken once before all cases, so a change made by any one of them is still visible at the end.
  // The records are independent, and a new case can be added anywhere in the list.
  const Bytes before = Snapshot();
  for (const Case& c : cases) {
    MarkLog();
    EXPECT_EQ(0, Dec(c.rec)) << std::hex << int(c.rec[0]) << int(c.rec[1]) << " " << int(c.rec[2]);
    if (c.line) {
      EXPECT_NE(std::string::npos, LogText().find(c.line)) << c.line;
    }
  }
  // Must come before Answers(), whose cycles would clear a stray flag and hide it from this
  // comparison.
  EXPECT_EQ(before, Snapshot());
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(Answers().empty());
}

// Writes kept without an answer, answered without storing, and the
// restores of a whole row by button 255.
TEST_F(SetupKeyItemsTest, RepeatsRestoresAndValuesNotKept) {
  // Equal values: quiet.
  pnlStup_dfltKeyDelegAUX();
  // These writes repeat stored values. The table fill above is needed for the first one: ME 1,
  // button 4 holds function 4 only after it, and with the factory zero the write would be a change
  // and be answered.
  for (Bytes r : {Bytes{0x90, 0x90, 1, 4, 0, 4}, Bytes{0x90, 0x79, 0, 0}, Bytes{0x90, 0x6E, 0, 0}, Bytes{0x90, 0x77, 1, 2, 2},
                  Bytes{0x90, 0x85, 0, 0, 3, 0, 2, 0, 0, 0, 0, 3}})
    EXPECT_EQ(1, Dec(r));
  EXPECT_TRUE(Answers().empty());
  EXPECT_TRUE(calls().empty()) << "a repeated trackball entry leaves the lamps";
  // Not compared: answered again.
  EXPECT_EQ(1, Dec({0x90, 0x7A, 2, 1, 0, 0}));
  EXPECT_EQ(1, Dec({0x90, 0x09, 0, 0, 0}));
  EXPECT_EQ(2u, Answers().size());
  // An MFFP edit value the group does not allow: answered with the value kept.
  EXPECT_EQ(1, Dec({0x90, 0x69, 0, 4, 6}));
  EXPECT_EQ((std::vector<Answer>{{0x9069, {0, 4, 3}}}), Answers());
  // Value 6 is not allowed in group 0, where button 4 kept its 3, but is allowed in group 2. Page
  // code 16 selects that group, which starts 32 bytes into the table.
  EXPECT_EQ(1, Dec({0x90, 0x69, 16, 4, 6}));
  EXPECT_EQ(6, Eng()[22187 + 32 + 4]);
  Answers();
  // Ignored rows.
  EXPECT_EQ(1, Dec({0x90, 0x78, 1, 2, 3}));
  EXPECT_EQ(1, Dec({0x10, 0x89, 0, 1, 255, 0}));
  EXPECT_TRUE(Answers().empty());

  // Button 255 restores: in a write and, for some items, in a read.
  Eng()[22179 + 3] = 9;
  // The read bit does not make this harmless: button 255 rewrites the whole row with the factory
  // values and flags all eight buttons.
  EXPECT_EQ(1, Dec({0x10, 0x68, 255}));
  EXPECT_EQ((Bytes{0, 1, 2, 3, 4, 5, 6, 7}), At(22179, 8));
  EXPECT_EQ(8u, Answers().size());
  Eng()[22187 + 40] = 1;
  EXPECT_EQ(1, Dec({0x10, 0x69, 0, 255}));
  EXPECT_EQ(0, Eng()[22187 + 40]);
  // The record names group 0, but the byte spoiled above, 40, is button 8 of group 2. All three
  // groups are restored and answered, 3 * 16 = 48.
  EXPECT_EQ(48u, Answers().size());
  Eng()[17418 + 7] = 99;
  EXPECT_EQ(1, Dec({0x10, 0x5F, 255}));
  EXPECT_EQ(6, Eng()[17418 + 7]);
  EXPECT_EQ(38u, Answers().size());
  calls().clear();
  Eng()[38352 + 352 + 8] = 77;
  EXPECT_EQ(1, Dec({0x10, 0x85, 0, 1, 255, 0}));
  EXPECT_EQ(0u, pnlStup_getTbBtnAssignFuncId_B(0));
  EXPECT_EQ((std::vector<std::string>{"ledclear 121,61", "reconnect"}), calls());
  // The restore stays within the group named in the record: 19 answers for the buttons of group B,
  // none for group A.
  EXPECT_EQ(19u, Answers().size());
  Eng()[55712 + 72 * 3] = 9;
  EXPECT_EQ(1, Dec({0x90, 0x90, 3, 255, 0, 0}));
  EXPECT_EQ(0, Eng()[55712 + 72 * 3]);
  // One row of 36 buttons is restored and answered; the data bytes of the record play no part.
  EXPECT_EQ(36u, Answers().size());
  Eng()[22989 + 4] = 7;
  EXPECT_EQ(1, Dec({0x90, 0x77, 1, 255, 0}));
  EXPECT_EQ(0, Eng()[22989 + 4]);
  EXPECT_EQ(4u, Answers().size());
  calls().clear();
  Eng()[55216 + 150] = 0;
  EXPECT_EQ(1, Dec({0x90, 0x89, 0, 1, 255, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ((Bytes{6, 1, 64, 255, 255, 255}), At(55216 + 150, 6));
  EXPECT_EQ((std::vector<std::string>{"rgnmap"}), calls());
  // Section 1 alone is restored, 25 entries, and its region map is rebuilt once.
  EXPECT_EQ(25u, Answers().size());
}

// ---- key delegation ------------------------------------------------------------------------------

TEST_F(SetupKeyItemsTest, KeyDelegationRowsAndModes) {
  pnlStup_defaultKeyDeleg_AUX_Assign();
  // Row code 0 writes entry 4 of all eleven rows.
  ASSERT_EQ(1, Dec({0x90, 0x7A, 0, 5, 0, 7}));
  auto a = Answers();
  ASSERT_EQ(11u, a.size());
  // Answers carry row codes counted from 1, so stored row r comes back as r + 1. Button 5 is word
  // 4, at byte 8 of its row.
  for (int r = 0; r < 11; ++r) {
    EXPECT_EQ(7, Le16(23016 + 70 * r + 8)) << r;
    EXPECT_EQ((Bytes{uint8_t(r + 1), 5, 0, 7}), a[r].second);
  }
  EXPECT_EQ(0, Le16(23016 + 70 * 11 + 8));
  // No function (the factory value of buttons 33..35) can be written back.
  ASSERT_EQ(1, Dec({0x90, 0x7A, 4, 2, 0xFF, 0xFF}));
  EXPECT_EQ(0xFFFF, Le16(23016 + 70 * 3 + 2));
  Answers();
  ASSERT_EQ(1, Dec({0x10, 0x7A, 0, 6}));
  EXPECT_EQ(11u, Answers().size()) << "a read with row code 0 answers every row";
  ASSERT_EQ(1, Dec({0x90, 0x7A, 0, 255, 0x12, 0x34}));
  // Word 4 of this row was 7 since the write to all rows, and 4 is its default. The 0x1234 sent
  // with button 255 is not stored.
  EXPECT_EQ(4, Le16(23016 + 70 * 9 + 8)) << "button 255 restores every row";
  EXPECT_EQ(11u * 35u, Answers().size());

  // A key delegation module on the ME's line: a written mode is stored as 1.
  g_deleg_module_row = 2;
  // Mode 2 is asked for but 1 is stored, and the answer reports the stored mode, so the menu
  // learns what really applies.
  ASSERT_EQ(1, Dec({0x90, 0x79, 2, 2}));
  EXPECT_EQ((std::vector<Answer>{{0x9079, {2, 1}}}), Answers());
  EXPECT_EQ((std::vector<std::string>{"utilmode 2,0"}), calls());
  EXPECT_TRUE(pnlStup_KeyRowMode_AUX_CHK(2));
  g_deleg_module_row = 8;
  // Stores mode 1 for the row whose line carries the module, without a decoded record.
  SetForce_KeyDelegMode();
  EXPECT_EQ(1, pnlStup_KeyRowMode_GetStatus(8));
  EXPECT_TRUE(Answers().empty()) << "forced modes carry no flag";
  // Rows outside 0 to 11 read as mode 0 instead of indexing the table.
  EXPECT_EQ(0, pnlStup_KeyRowMode_GetStatus(12));
  EXPECT_EQ(0, pnlStup_KeyRowMode_GetStatus(-1));
}

// Bus ids of the key delegation AUX functions: key source or fill by the
// ME's AUX delegation, fixed ids, utility ids and the two special codes.
TEST_F(SetupKeyItemsTest, KeyDelegationBusIds) {
  // Both tables are zero after the factory start, so they are filled first; otherwise each button
  // would hold function 0 and the bus ids below would not differ.
  pnlStup_dfltKeyDelegAUX();
  pnlStup_defaultKeyDeleg_AUX_Assign();
  GinitSts_MeAux_DelegSet(InitStatus_Global(), 1, 3);
  // Button 3 of ME 1 holds function 3 by default.
  EXPECT_EQ(135, pnlStup_KeyDelegAUX_Get(1, 3)) << "the delegation's own button: key source";
  EXPECT_EQ(132, pnlStup_KeyDelegAUX_Get(1, 2)) << "another button: key fill (function 2, ME 1)";
  // Writing the low byte is enough, as the default function 20 has a zero high byte. ME 1 takes 2
  // * 36 = 72 bytes in, and button 20 another 40.
  Eng()[55712 + 72 + 40] = 80;  // ME 1, button 20: function 80
  EXPECT_EQ(121, pnlStup_KeyDelegAUX_Get(113, 20)) << "both programs: the main row";
  // Row 7 still holds its default function for button 20, so the change made to row 1 must not
  // appear here.
  EXPECT_EQ(7, pnlStup_KeyDelegAUX_Get(7, 20)) << "second program: its own row";
  g_deleg_btn_status = 1;
  EXPECT_EQ(134, pnlStup_KeyDelegAUX_Get(1, 3)) << "delegation button state 1: key fill";
  // Put back to 0 so that the next lookups run with the ordinary delegation state again.
  g_deleg_btn_status = 0;
  EXPECT_EQ(94, pnlStup_KeyDelegAUX_Get(1, 9)) << "function 9: fill equals source";

  // The two conversions agree on ordinary functions and differ on the special ones. Functions 768
  // to 777 give buses 217 to 226 through the table lookup alone, and 0xFFFE gives bus 72 through
  // the direct conversion alone.
  struct F {
    uint16_t function;
    int aux_get;  // pnlStup_KeyDelegAUX_Get
    int to_bus;   // pnlStup_KeyDeleg_AUX_FuncToBusID
  } const fs[] = {
      {11, 119, 119}, {12, 120, 120}, {13, 0, 0},     {61, 48, 48},     {62, 73, 73},   {79, 90, 90},   {80, 121, 121},
      {81, 122, 122}, {82, 255, 255}, {768, 217, 255}, {777, 226, 255}, {778, 255, 255}, {0xFFFE, 255, 72}, {0xFFFF, 255, 255},
  };
  for (const F& f : fs) {
    // Both bytes are stored because functions such as 768, 0x0300, live in the high byte. ME 0 is
    // the first row, so button 10 starts at byte 20.
    Eng()[55712 + 2 * 10] = uint8_t(f.function);
    Eng()[55712 + 2 * 10 + 1] = uint8_t(f.function >> 8);
    EXPECT_EQ(f.aux_get, pnlStup_KeyDelegAUX_Get(0, 10)) << f.function;
    EXPECT_EQ(f.to_bus, pnlStup_KeyDeleg_AUX_FuncToBusID(0, f.function, 10)) << f.function;
  }
  // Out of range: no bus.
  EXPECT_EQ(255, pnlStup_KeyDelegAUX_Get(0, 36));
  EXPECT_EQ(255, pnlStup_KeyDelegAUX_Get(12, 0));
  // This table has 35 buttons a row, one fewer than the other, so 35 is already past its end.
  EXPECT_EQ(255, pnlStup_KeyDeleg_AUX_Get(0, 35));
  EXPECT_EQ(255, pnlStup_KeyDeleg_AUX_FuncToBusID(200, 3, 0));

  // The second table: functions 0..31 on buttons 0..31, none after.
  GinitSts_MeAux_DelegSet(InitStatus_Global(), 5, 4);
  EXPECT_EQ(206, pnlStup_KeyDeleg_AUX_Get(5, 4)) << "the delegation's button: source of function 4, ME 5";
  EXPECT_EQ(203, pnlStup_KeyDeleg_AUX_Get(5, 3)) << "fill of function 3, ME 5";
  // Row 11 stands for ME 5 of the second program. The button matches the delegation set for ME 5,
  // yet the result is the fill, 205, and not the source, 206.
  EXPECT_EQ(205, pnlStup_KeyDeleg_AUX_Get(11, 4)) << "second program: the standard ME's fill";
  EXPECT_EQ(255, pnlStup_KeyDeleg_AUX_Get(5, 33));
  EXPECT_EQ(4, pnlStup_KeyDeleg_AUX_GetFuncID(5, 4));
  // With four key bus buttons the valid ones are 0 to 3, so button 4 no longer has a function
  // although the table still holds one.
  g_xpt_count = 4;
  EXPECT_EQ(-1, pnlStup_KeyDeleg_AUX_GetFuncID(5, 4)) << "past the panel's key bus buttons";

  // The key change finds the button whose bus is the key's fill.
  GinitSts_MeAux_DelegSet(InitStatus_Global(), 0, 9);
  // The delegation was set to 9 beforehand, so reading 2 afterwards proves that this call moved
  // it.
  MeAuxKeyKeyChange(0, 2);
  EXPECT_EQ(2, GinitSts_MeAux_DelegGet(0));
  MeAuxKeyKeyChange(0, 8);
  EXPECT_EQ(2, GinitSts_MeAux_DelegGet(0)) << "key 8: nothing";

  MeAuxKeyAuxSplitClear(3);
  // ME 12 is out of range, and the call list below shows that it reaches neither link.
  MeAuxKeyAuxSplitClear(12);
  EXPECT_EQ((std::vector<std::string>{"delegbtn 3,1", "vk 3,0"}), calls());
  // 255 means no split for a valid ME, while -1 reports an ME outside 0 to 11. Callers have to
  // tell the two apart.
  EXPECT_EQ(255, MeAuxKeyAuxSplitGet(3));
  EXPECT_EQ(255, PnuXMeAuxKeyAuxSplitGet(11));
  EXPECT_EQ(-1, MeAuxKeyAuxSplitGet(12));
  EXPECT_EQ(-1, PnuXMeAuxKeyAuxSplitGet(-1));
}

// ---- keyer module, transition and MFFP ---------------------------------------------------------------

TEST_F(SetupKeyItemsTest, KeyerModuleDefaultsAnswersAndNextLink) {
  // Button 255 restores the module's defaults (page byte within kind 3's range).
  ASSERT_EQ(1, Dec({0x90, 0x87, 2, 1, 0, 0, 4, 1, 0, 0, 0, 9}));
  EXPECT_EQ(9, Eng()[44432 + 16 * ((2 * 4 + 1) * 40) + 8]);
  Answers();
  ASSERT_EQ(1, Dec({0x90, 0x87, 2, 3, 255, 0, 4, 3, 0, 0, 0, 0}));
  // The restore named page 3, but the entry spoiled above is on page 1: button 255 puts back the
  // whole module, not one page.
  EXPECT_EQ(0, Eng()[44432 + 16 * ((2 * 4 + 1) * 40) + 8]);
  EXPECT_EQ(40u, Answers().size()) << "the default entries answered";
  // Page 0 answers buttons 0..24 only.
  ASSERT_EQ(1, Dec({0x10, 0x87, 0, 0, 24, 0}));
  ASSERT_EQ(1, Dec({0x10, 0x87, 0, 0, 30, 0}));
  auto a = Answers();
  // Both reads were accepted, and the one for button 30 produced no message. Acceptance alone does
  // not promise an answer.
  ASSERT_EQ(1u, a.size());
  EXPECT_EQ(24, a[0].second[2]);

  // The mirror of the next transition link follows the stored byte at the init pass.
  Eng()[16864] = 6;
  // The byte above was changed without a record, so the mirror still holds the old value until
  // this pass copies it.
  Setup_InitEngBuffer();
  EXPECT_EQ(6, Pnlcmd_GetTrans_Next2Local());
  // The allowed values depend on the group: 14 fits group 0 but not group 2, which does take 10.
  EXPECT_EQ(1, pnlStup_MFFP_EditButtonAssignRange(0, 14));
  EXPECT_EQ(0, pnlStup_MFFP_EditButtonAssignRange(2, 14));
  EXPECT_EQ(1, pnlStup_MFFP_EditButtonAssignRange(2, 10));
  EXPECT_EQ(0, pnlStup_MFFP_EditButtonAssignRange(1, 6));
}

// ---- ten-key, top menu and trackball -------------------------------------------------------------------

TEST_F(SetupKeyItemsTest, TenKeyRegionCode128StaysOnOneKey) {
  pnlStup_TenKeyRgnAssigninit();
  Answers();
  calls().clear();
  // Offset 16 is key 2 and offset 40 is key 5. Key 2 holds code 128 beforehand, and key 5 gets
  // recognizable old codes so that slots the write leaves out can be seen to become 255.
  memcpy(Eng() + 10057 + 16, Bytes{128, 4, 255, 255}.data(), 4);
  memcpy(Eng() + 10057 + 40, Bytes{9, 8, 7, 6}.data(), 4);
  ASSERT_EQ(1, Dec({0x90, 0x30, 5, 128, 3}));
  EXPECT_EQ((Bytes{255, 4, 255, 255}), At(10057 + 16, 4));
  EXPECT_EQ((Bytes{128, 3, 255, 255}), At(10057 + 40, 4));
  // The key that lost 128 is answered too, and first, because answers follow key order. Key 2
  // keeps its other code, 4.
  EXPECT_EQ((std::vector<Answer>{{0x9030, {2, 255, 4, 255, 255}}, {0x9030, {5, 128, 3, 255, 255}}}), Answers());
  memcpy(Eng() + 10057 + 48, Bytes{9, 8, 7, 6}.data(), 4);
  ASSERT_EQ(1, Dec({0x90, 0x30, 6, 128, 128}));
  // The second slot keeps its old 8 instead of the repeated 128, and the two slots not given
  // become none. Key 5 loses its 128 to this key.
  EXPECT_EQ((Bytes{128, 8, 255, 255}), At(10057 + 48, 4)) << "a second 128 keeps the old code";
  EXPECT_EQ(255, Eng()[10057 + 40]);
  Answers();
  // A write to a key past 22 is kept but never answered.
  ASSERT_EQ(1, Dec({0x90, 0x30, 25, 1}));
  // Key 25 starts at 8 * 25 = 200 bytes into the table.
  EXPECT_EQ(1, Eng()[10057 + 200]);
  EXPECT_TRUE(Answers().empty());
  // An empty write restores the factory codes and answers keys 0..22.
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x30}));
  EXPECT_EQ(3, Eng()[10057 + 24]);
  EXPECT_EQ((std::vector<std::string>{"rgnmap"}), calls());
  EXPECT_EQ(23u, Answers().size());

  // The module's region keys: 128 moves the same way.
  calls().clear();
  ASSERT_EQ(1, Dec({0x90, 0x89, 0, 1, 0, 0, 6, 1, 128, 128, 1, 255}));
  EXPECT_EQ((Bytes{6, 1, 128, 255, 1, 255}), At(55216 + 150, 6));
  // Key 23 gives up its 128 to key 0, which accounts for the two answers counted below.
  EXPECT_EQ((Bytes{6, 1, 255, 255, 255, 255}), At(55216 + 150 + 6 * 23, 6));
  EXPECT_EQ((std::vector<std::string>{"rgnmap"}), calls());
  EXPECT_EQ(2u, Answers().size());

  // Where a region key's slots are read from.
  EXPECT_EQ(1, pnlStup_GetTnkyRgnBtnNo(1, 0));
  EXPECT_EQ(255, pnlStup_GetTnkyRgnBtnNo(1, 1));
  EXPECT_EQ(255, pnlStup_GetTnkyRgnBtnNo(25, 0));
  EXPECT_EQ(255, pnlStup_GetTnkyRgnBtnNo(1, 4));
  // Switches the lookup from the panel's own key table to section 1 of the module entries, so the
  // same key and slot now give different codes.
  g_tenkey_module = 1;
  EXPECT_EQ(128, pnlStup_GetTnkyRgnBtnNo(0, 0));
  EXPECT_EQ(1, pnlStup_GetTnkyRgnBtnNo(0, 2));
  EXPECT_EQ(65, pnlStup_GetTnkyRgnBtnNo(1, 0));
  // Entries are 6 bytes, so this is the kind byte of key 1. The codes behind it are untouched, but
  // with another kind they are no longer region codes and the lookup gives 255.
  Eng()[55216 + 150 + 6] = 5;  // key 1: no longer kind 6
  EXPECT_EQ(255, pnlStup_GetTnkyRgnBtnNo(1, 0));
  calls().clear();
  pnlStup_clrTrkbalMdl();
  EXPECT_EQ((std::vector<std::string>{"ledclear 121,61"}), calls());
}

// Save every engineering item in file mode, load the records into a
// fresh factory image: these rows come back as they were (but for what
// files never carry).
TEST_F(SetupKeyItemsTest, FileRoundTrip) {
  // The factory image leaves these tables at zero. Filling them before the save makes the reload
  // prove that their contents came from the file.
  pnlStup_dfltKeyDelegAUX();
  pnlStup_defaultKeyDeleg_AUX_Assign();
  pnlStup_TenKeyRgnAssigninit();
  // Most writes use the highest row or button of their item, such as ME code 69 with button 35, so
  // a record list that ends too early loses one of them.
  const Bytes writes[] = {
      {0x90, 0x90, 69, 35, 0x03, 0x00}, {0x90, 0x77, 1, 0, 6},          {0x90, 0x7A, 11, 35, 0x02, 0x01},
      {0x90, 0x79, 5, 1},               {0x90, 0x87, 3, 3, 7, 0, 4, 3, 0, 0, 0, 1},
      {0x90, 0x09, 5, 7, 0xA5},         {0x90, 0x6B, 1},                {0x90, 0x6E, 5, 1},
      {0x90, 0x68, 7, 0},               {0x90, 0x69, 1, 15, 5},         {0x90, 0x52, 3, 1},
      {0x90, 0x0F, 1},                  {0x90, 0x48, 7},                {0x90, 0x8A, 1},
      {0x90, 0x2C, 1},                  {0x90, 0x30, 22, 1, 2, 3, 4},   {0x90, 0x89, 0, 2, 4, 0, 6, 2, 0, 0, 0, 255},
      {0x90, 0x5F, 37, 31},             {0x90, 0x85, 0, 0, 21, 0, 5, 9, 0x12, 0x34, 0x56, 0x78},
      {0x90, 0x29, 1},                  {0x90, 0x76, 0},
  };
  for (const Bytes& w : writes) ASSERT_EQ(1, Dec(w)) << std::hex << int(w[1]);
  std::vector<uint8_t> file(1024 * 1024);
  PnlStupFileBuf f{file.data(), file.size(), 0};
  // A result of 0 would mean the buffer was too small, so the test stops here instead of loading
  // part of an image.
  ASSERT_EQ(1, pnlStupCmd_encodeEngFile(&f));
  // Copied before the buffer is reset below, because Eng() gives access to the live bytes.
  const Bytes saved(Eng(), Eng() + kEngPayload);

  pnlStupCmd_initEngBuf();
  size_t pos = 0;
  int len = 0;
  // Points into the file image while the records are read, so the vector must not be resized in
  // the loop. The decode result is not checked there because a load may refuse a record, as it
  // does for region key 0.
  const uint8_t* r = nullptr;
  while (pnlStupFile_NextRecord(file.data(), f.length, &pos, &len, &r) == 1) pnlStupCmd_decode(len, r);
  // The byte ranges these items own. The second delegation table counts 11 * 70 = 770 bytes,
  // leaving out the twelfth row, and the transition links count their last word alone, 94 bytes in
  // for ME 5, button 7.
  struct Stretch {
    size_t off, size;
  } const mine[] = {{55712, 864}, {22989, 8}, {23016, 770}, {23003, 12}, {44432, 10240}, {9700 + 94, 2}, {22619, 1},
                    {22748, 6},   {22179, 8}, {22187, 48},  {16940, 4},  {9796, 1},      {16864, 1}, {55666, 1},
                    {10053, 1},   {55216, 450}, {17418, 38}, {38352, 704}, {10036, 1},    {22988, 1}};
  // Compared byte by byte so that a failure names the first offset that differs.
  for (const Stretch& s : mine)
    for (size_t i = s.off; i < s.off + s.size; ++i) ASSERT_EQ(saved[i], Eng()[i]) << "engineering byte " << i;
  // Ten-key region keys: files carry keys 0..22, and a load refuses key 0.
  for (int k = 1; k < 23; ++k) EXPECT_EQ(At(10057 + 8 * k, 4), Bytes(saved.begin() + 10057 + 8 * k, saved.begin() + 10061 + 8 * k)) << k;
}
