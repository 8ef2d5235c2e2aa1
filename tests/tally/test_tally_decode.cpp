// The switchers' and DCUs' reports for the tallies: answers are fed
// through the processor link's real decoders into the status image, the
// Tally thread's passes are driven one by one, and the requests are read
// back from the real command queue.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cmd_ctrl/cmd_ctrl.h"
#include "cmd_ctrl/cmd_recv.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/msgq.h"
#include "common/sysinfo.h"
#include "duv_apl/duv_apl.h"
#include "duv_apl/duv_apl_slots.h"
#include "duv_cmd/zvkbuf.h"
#include "pnu_x_xpt_tly/tly_image.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "slots/cmd_ctrl_slots.h"
#include "tally/tally_compute.h"
#include "tally/tally_decode.h"
#include "tally/tally_ident.h"
#include "tally/tally_install.h"
#include "tally/tally_links.h"
#include "tally/tally_owners.h"
#include "tally/tally_setup.h"
#include "tally/tally_thread.h"
#include "cmd_queue.h"
#include "testutil.h"

namespace {

using namespace tallytest;

DcuRecords g_dcu;
int g_dcu_alive[4];

class TallyDecode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zvkCmd_initTable(ZvkXcTbl); }
  static void TearDownTestSuite() { zvkCmd_FreeTable(ZvkXcTbl); }
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    System::SetUid(1);
    CmdCtrl_Initialize();
    std::memcpy(saved_hosts_, DuvApl_host, sizeof saved_hosts_);
    std::memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    tallySetup_ResetForTest();
    tallyDecode_ResetForTest();
    Tally_InstallHooks();
    std::memset(&g_dcu, 0, sizeof g_dcu);
    std::memset(g_dcu_alive, 0, sizeof g_dcu_alive);
    CmdCtrlSlots_Get().Dcu_Records = [] { return &g_dcu; };
    Tally_Links().getDcuHost = [](int d) { return g_dcu_alive[d] ? 10 + d : -1; };
    ttally_vd_count = 0;
    tally_recompute_count = 0;
    setup_init = 1;
    // Switcher A (unit 1) with its destinations set, 128 inputs.
    fldata_set16(2, 1), fldata_set16(4, 128), fldata_set16(6, 128), fldata_set16(14, 0), fldata_set16(16, 0);
    fldata_ptr_set();
  }
  void TearDown() override {
    std::memcpy(DuvApl_host, saved_hosts_, sizeof saved_hosts_);
    CmdCtrl_Finalize();
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    DuvAplSlots_Get() = DuvAplSlots{};
    Tally_LinksResetForTest();
  }
  void Host(int slot, const char* name, int64_t status) {
    std::snprintf(DuvApl_host[slot].name, sizeof DuvApl_host[slot].name, "%s", name);
    DuvApl_host[slot].status = status;
  }
  // Switcher unit 1 in host slot 1, identified.
  void SwitcherA() {
    Host(1, "SWR001L001", DUV_HOST_ACTIVE);
    Host(2, "PNL001L001", DUV_HOST_IDLE);
    tally_ZvkKind_check();
    ASSERT_EQ(tallyZvkID[0], 0);
  }
  // The serial tally record of item `item` with map byte 39 (sources 0-7) = v.
  static void Record(int host, int item, uint8_t v) { Answer(host, {0xA3, 0x89, uint8_t(item), 0, 0, 0, 0, 0x01, v}); }
  // The command-queue packets that begin with `head`.
  std::vector<Cmd> Sent(const std::vector<uint8_t>& head) {
    std::vector<Cmd> out;
    for (auto& c : Commands())
      if (c.packet.size() >= head.size() && std::equal(head.begin(), head.end(), c.packet.begin())) out.push_back(c);
    return out;
  }
  DuvAplHost saved_hosts_[kDuvHostSlots];
};

TEST_F(TallyDecode, PrimaryNumbersOfCrosspointCodes) {
  // Source counts of the width types 0..5.
  const uint16_t kCount[6] = {128, 136, 320, 272, 182, 274};
  const struct {
    int type;
    uint16_t code;
    int primary;  // 0: none
  } cases[] = {
      {4, 0x483, 84}, {4, 0x488, 0},   {5, 0x480, 161}, {2, 0x480, 165}, {0, 0x921, 98},  {0, 0xC20, 0},
      {0, 0x50, 0},   {2, 0x50, 81},   {1, 0x800, 127}, {0, 0x00, 1},    {0, 0x4F, 80},   {3, 0x9F, 0},
      {5, 0x9F, 160}, {0, 0x7B02, 82}, {3, 0x5107, 212}, {5, 0x5013, 200}, {2, 0x801, 309}, {2, 0x802, 0},
      {4, 0xD27, 160}, {0, 0x400, 0},
  };
  for (const auto& c : cases) {
    fldata_set16(4, kCount[c.type]);
    fldata_ptr_set();
    uint16_t p = 0;
    const int found = getTallyTablePrimNum(0, c.code, &p);
    EXPECT_EQ(found, c.primary != 0 ? 1 : 0) << "type " << c.type << " code " << std::hex << c.code;
    if (found) {
      EXPECT_EQ(p, c.primary) << "type " << c.type << " code " << std::hex << c.code;
    }
  }
}

TEST_F(TallyDecode, SerialTallyRecordsRaiseTheTriggerOnlyWhenTheyChange) {
  SwitcherA();
  const int item = 7;  // status item 8
  // A record decoded by the processor link: marker 0x0030.
  Record(1, 8, 0x01);
  sw_decode(0);
  EXPECT_EQ(onair_save[0][item][0], 0x0001);  // source 0 on air
  EXPECT_EQ(tallyproc_check_buff[0], 1);
  tallyproc_check_buff[0] = 0;
  // The same 40 bytes again: no trigger.
  Record(1, 8, 0x01);
  sw_decode(0);
  EXPECT_EQ(tallyproc_check_buff[0], 0);
  // A changed byte, but the marker is not a received one (0x0131): ignored.
  Record(1, 8, 0x03);
  size_t size = 0;
  const uint8_t path[] = {0xA3, 0x89};
  uint8_t* e = tlyImg_ItemElement(ZvkXBuf_TallyUnit(1), tlyImg_Rov3Find(path, 2), item, &size);
  ASSERT_NE(e, nullptr);
  e[0] = 0x31, e[1] = 0x01;
  sw_decode(0);
  EXPECT_EQ(tallyproc_check_buff[0], 0);
  EXPECT_EQ(onair_save[0][item][0], 0x0001);
  // Taken once the marker is 0x0030; with no destinations set no trigger.
  e[0] = 0x30, e[1] = 0x00;
  fldata_set16(14, 0xFFFF);
  sw_decode(0);
  EXPECT_EQ(onair_save[0][item][0], 0x0003);
  EXPECT_EQ(tallyproc_check_buff[0], 0);
}

TEST_F(TallyDecode, ReadCycleRereadsMissingItemsEvery800FieldsThenAsksForAuxNames) {
  SwitcherA();
  Commands();
  // The switcher's host became active.
  stally_active_req(1);
  Tally_Pass();
  auto reads = Sent({0x0A, 0x00, 0x04, 0xA3, 0x88});
  ASSERT_EQ(reads.size(), 74u);  // 86 items but 49-56 and 81-84
  std::vector<int> items;
  for (auto& r : reads) {
    EXPECT_EQ(r.category, 2);
    EXPECT_EQ(r.target, 1);
    ASSERT_EQ(r.packet.size(), 7u);
    EXPECT_EQ(r.packet[6], 0x01);
    items.push_back(r.packet[5]);
  }
  EXPECT_EQ(items.front(), 1);
  EXPECT_EQ(items.back(), 86);
  EXPECT_EQ(ttally_vd_count, 1);
  // Every item but 5 and 60 answers.
  for (int i : items)
    if (i != 5 && i != 60) Answer(1, {0xA3, 0x88, uint8_t(i)});
  for (int field = 2; field < 800; ++field) Tally_Pass();
  EXPECT_TRUE(Sent({0x0A, 0x00, 0x04, 0xA3, 0x88}).empty());
  Tally_Pass();  // the 800th count
  reads = Sent({0x0A, 0x00, 0x04, 0xA3, 0x88});
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].packet[5], 5);
  EXPECT_EQ(reads[1].packet[5], 60);
  Answer(1, {0xA3, 0x88, 5});
  Answer(1, {0xA3, 0x88, 60});
  for (int field = 2; field < 800; ++field) Tally_Pass();
  EXPECT_TRUE(Sent({0x0A, 0x00, 0x03, 0xA1, 0x34}).empty());
  Tally_Pass();
  const auto names = Sent({0x0A, 0x00, 0x03, 0xA1, 0x34});
  ASSERT_EQ(names.size(), 48u);
  EXPECT_EQ(names[47].packet[5], 47);
  EXPECT_EQ(ttally_vd_count, 900);
  for (int field = 0; field < 900; ++field) Tally_Pass();
  EXPECT_TRUE(Commands().empty());  // done: nothing read again
}

// The read cycle counts fields, not passes: a pass the field clock did
// not wake leaves its fields to the next pass, which counts them all,
// but never beyond the check; a second pass in one field counts none.
TEST_F(TallyDecode, ReadCycleCountsTheFieldsOfSkippedPasses) {
  SwitcherA();
  Commands();
  stally_active_req(1);
  Tally_Pass();
  const std::vector<uint8_t> kSerialRead = {0x0A, 0x00, 0x04, 0xA3, 0x88};
  for (const Cmd& r : Sent(kSerialRead))
    if (r.packet[5] != 5 && r.packet[5] != 60) Answer(1, {0xA3, 0x88, r.packet[5]});
  const struct {
    int fields;
    uint16_t count;   // the counter after the pass
    size_t reads;     // serial tally reads the pass sent
  } steps[] = {
      {500, 501, 0}, {0, 501, 0}, {298, 799, 0},
      {5, 1, 2},  // the check at 800 (not 804): 5 and 60 are read again, the count restarts
      {0, 1, 0},  {798, 799, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.fields);
    Tally_Pass(s.fields);
    EXPECT_EQ(ttally_vd_count, s.count);
    const auto reads = Sent(kSerialRead);
    ASSERT_EQ(reads.size(), s.reads);
    if (s.reads == 2) {
      EXPECT_EQ(reads[0].packet[5], 5);
      EXPECT_EQ(reads[1].packet[5], 60);
    }
  }
  Answer(1, {0xA3, 0x88, 5});
  Answer(1, {0xA3, 0x88, 60});
  Tally_Pass(3000);  // one check, however many fields: both complete, the names are asked for
  EXPECT_EQ(Sent({0x0A, 0x00, 0x03, 0xA1, 0x34}).size(), 48u);
  EXPECT_EQ(ttally_vd_count, 900);
  Tally_Pass(5000);
  EXPECT_TRUE(Commands().empty());
}

// The fields a pass covers come from the field clock's counter: the first
// pass one, then the counter's advance since the last pass, across its wrap.
TEST(TallyFields, PassesCoverTheFieldsCountedSinceTheLastPass) {
  tally_FieldsSince(100);
  const struct {
    uint32_t now;
    int fields;
  } cases[] = {{101, 1}, {101, 0}, {108, 7}, {0xFFFFFFFEu, 0xFFFF}, {0xFFFFFFFFu, 1}, {2, 3}};
  for (const auto& c : cases) EXPECT_EQ(tally_FieldsSince(c.now), c.fields) << c.now;
}

TEST_F(TallyDecode, NoSwitcherInHostSlot1StopsTheCounter) {
  Host(1, "PNL001L001", DUV_HOST_ACTIVE);
  Host(2, "SWR001L001", DUV_HOST_ACTIVE);
  stally_active_req(2);
  for (int field = 0; field < 900; ++field) Tally_Pass();
  EXPECT_EQ(tallyZvkID[0], 255);
  EXPECT_EQ(ttally_vd_count, 0);
  EXPECT_TRUE(Commands().empty());
}

TEST_F(TallyDecode, OutputAssignmentCommandsSeen) {
  SwitcherA();
  // AUX name records of outputs 3 and 9: kind 131, AUX bus 7.
  Answer(1, {0xA1, 0xB4, 3, 131, 7});
  Answer(1, {0xA1, 0xB4, 9, 131, 7});
  lstOutAsnInf[0][3] = 2;
  lstOutAsnInf[0][9] = 2;
  lstOutAsnInf[0][4] = 2;  // another AUX record: stays
  const struct {
    const char* what;
    std::vector<uint8_t> packet;
    int output;
    uint8_t mark;
  } cases[] = {
      {"set", {0x0A, 0x00, 0x05, 0xA1, 0xB3, 5, 0x00, 0x12}, 5, 1},
      {"output 48", {0x0A, 0x00, 0x05, 0xA1, 0xB3, 48, 0x00, 0x12}, 47, 0},
      {"clear too short", {0x0A, 0x00, 0x05, 0xA1, 0xB4, 10, 131}, 10, 0},
      {"clear", {0x0A, 0x00, 0x05, 0xA1, 0xB4, 11, 131, 7}, 11, 2},
  };
  for (const auto& c : cases) {
    checkZvkTallyCommand(1, c.packet.data(), static_cast<int>(c.packet.size()));
    EXPECT_EQ(lstOutAsnInf[0][c.output], c.mark) << c.what;
  }
  // The clear dropped every other clear mark on the same AUX record.
  EXPECT_EQ(lstOutAsnInf[0][3], 0);
  EXPECT_EQ(lstOutAsnInf[0][9], 0);
  EXPECT_EQ(lstOutAsnInf[0][4], 2);
  const uint8_t b4_5[] = {0x0A, 0x00, 0x05, 0xA1, 0xB4};
  checkZvkTallyCommand(1, b4_5, 5);  // too short to carry an output
  EXPECT_EQ(lstOutAsnInf[1][0], 0);
}

TEST_F(TallyDecode, FixedOutputsAndAuxNamesSetTheAssignmentsAndTheTimer) {
  SwitcherA();
  // Fixed output answer of output 2: code 0x1234.
  Answer(1, {0xA1, 0xB3, 2, 0x12, 0x34});
  Tally_Pass();
  EXPECT_EQ(fixed_out[0][2], 0x1234);
  EXPECT_EQ(xptOutAuxAssign_table[0][2], 0xFFFF);
  EXPECT_EQ(xptOutAuxAssign_SendFlag[0][2], 1);
  EXPECT_EQ(outputAssign_counter, 512);
  EXPECT_EQ(tallyOutAssign_running, 1);
  EXPECT_EQ(tallyOutAssign_timer, 249);  // counts down in the same field
  // AUX names: output 2 carries AUX bus 3, output 6 the kind-129
  // assignment, output 8 asks for bus 50 (left as it is).
  xptOutAuxAssign_table[0][8] = 0xFFFF;
  Answer(1, {0xA1, 0xB4, 2, 131, 3});
  Answer(1, {0xA1, 0xB4, 6, 129, 0});
  Answer(1, {0xA1, 0xB4, 8, 131, 50});
  tally_recompute_count = 0;
  Tally_Pass();
  EXPECT_EQ(xptOutAuxAssign_table[0][2], 3);
  EXPECT_EQ(fixed_out[0][2], 0);
  EXPECT_EQ(xptOutAuxAssign_table[0][6], 48);
  EXPECT_EQ(xptOutAuxAssign_table[0][8], 0xFFFF);
  EXPECT_EQ(xptOutAuxAssign_SendFlag[0][8], 1);
  EXPECT_EQ(xptBusId_pnlStupBlock[0][0], 6);
  EXPECT_EQ(xptBusId_pnlStupBlock[0][4], 2);
  EXPECT_EQ(tallyOutAssign_timer, 249);
  // The timer's run-out is a recomputation trigger, once.
  for (int field = 0; field < 248; ++field) Tally_Pass();
  EXPECT_EQ(tally_recompute_count, 0u);
  Tally_Pass();
  EXPECT_EQ(tally_recompute_count, 1u);
  EXPECT_EQ(tallyOutAssign_running, 0);
  tally_recompute_count = 0;
  for (int field = 0; field < 300; ++field) Tally_Pass();
  EXPECT_EQ(tally_recompute_count, 0u);
}

// The crosspoint tallies find the output carrying an AUX bus through the
// installed slot: none before a switcher names one, then what it named.
TEST_F(TallyDecode, AuxAssignmentsReachTheCrosspointTalliesThroughTheInstaller) {
  std::memset(xptOutAuxAssign_table, 0, sizeof xptOutAuxAssign_table);
  decode_init();
  auto read = XptTly_Links().xptOutAuxAssign;
  ASSERT_NE(read, nullptr);
  for (int sw = 0; sw < 2; ++sw)
    for (int i = 0; i < tally_decode::kOutputs; ++i) ASSERT_EQ(read(sw, i), 0xFFFF) << sw << " " << i;
  SwitcherA();
  Answer(1, {0xA1, 0xB4, 2, 131, 3});
  Answer(1, {0xA1, 0xB4, 6, 129, 0});
  Answer(1, {0xA1, 0xB4, 47, 131, 47});
  Tally_Pass();
  struct Case {
    int sw, index, want;
  } cases[] = {{0, 2, 3}, {0, 6, 48}, {0, 47, 47}, {0, 3, 0xFFFF}, {1, 2, 0xFFFF},
               {-1, 2, 0xFFFF}, {2, 2, 0xFFFF}, {0, -1, 0xFFFF}, {0, 48, 0xFFFF}};
  for (const Case& c : cases) EXPECT_EQ(read(c.sw, c.index), c.want) << c.sw << " " << c.index;
  XptTly_LinksResetForTest();
}

TEST_F(TallyDecode, DcuInputsAreReadOnConnectionAndFollowed) {
  g_dcu_alive[0] = 1;
  g_dcu_alive[2] = 1;
  dcu_init_req(0);
  dcu_init_req(1);  // not alive: not marked
  Tally_Pass();
  auto reads = Sent({0x05, 0x00, 0x02, 0x20, 0x48});
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].category, 8);
  EXPECT_EQ(reads[0].target, 1);
  EXPECT_EQ(init_enable_flg[0], 2);
  EXPECT_EQ(init_enable_flg[1], 0);
  EXPECT_EQ(tally_recompute_count, 1u);  // the first state counts as a change
  // A changed input byte: the bitmap words and a trigger.
  const uint8_t in[9] = {0x01, 0x80, 0, 0, 0, 0, 0x0F, 0xF0, 0x55};
  std::memcpy(g_dcu.dcuA_data, in, sizeof in);
  tally_recompute_count = 0;
  Tally_Pass();
  EXPECT_EQ(Pnlmain_GetGpi_Dcu_In_Port_Bmp(0, 0), 0x8001);
  EXPECT_EQ(Pnlmain_GetGpi_Dcu_In_Port_Bmp(0, 3), 0xF00F);
  EXPECT_EQ(Pnlmain_GetGpi_Dcu_In_Port_Bmp(0, 4), 0x55);
  EXPECT_EQ(tally_recompute_count, 1u);
  tally_recompute_count = 0;
  Tally_Pass();
  EXPECT_EQ(tally_recompute_count, 0u);  // unchanged
  // DCU 3 reconnects: read state 2, but its changes trigger nothing.
  dcu_init_req(2);
  Tally_Pass();
  EXPECT_EQ(init_enable_flg[2], 2);
  EXPECT_EQ(en_data_chg[2], 0);
  EXPECT_EQ(tally_recompute_count, 0u);
  // DCU 1 reconnects: read again, enable state 2 without a restart.
  Commands();
  init_enable_flg[0] = 0;
  dcu_init_req(0);
  Tally_Pass();
  EXPECT_EQ(init_enable_flg[0], 2);
  EXPECT_EQ(Sent({0x05, 0x00, 0x02, 0x20, 0x48}).size(), 1u);
}

TEST_F(TallyDecode, PrimaryTablesRebuiltForA512FieldRequest) {
  SwitcherA();
  // Bus entry 4: first word 0x0921 (primary 98), second 0x0005 (6).
  Answer(1, {0xA1, 0xB0, 0x00, 0x01, 0x00, 0x04, 0, 0, 0x09, 0x21, 0x00, 0x05});
  org_xpt_paino[0][17] = {4, 0};
  ser_xpt_paino[0][17] = {4, 0};
  org_xpt_paino[0][18] = {5, 0};
  sw_pairNo_table_assign();
  EXPECT_EQ(pair_prim[0][0][3], 0xFFFF);  // never requested: nothing built
  sw_pairNo_table_assign_req();
  sw_pairNo_table_assign();
  EXPECT_EQ(pair_prim[0][0][3], 98);
  EXPECT_EQ(pair_prim[0][1][3], 6);
  EXPECT_EQ(prim_pair[0][0][97], 3);
  EXPECT_EQ(prim_pair[0][1][5], 3);
  EXPECT_EQ(org_xpt_paino[0][17].entry, 0);  // the changed entry's keys are reported again
  EXPECT_EQ(ser_xpt_paino[0][17].entry, 0);
  EXPECT_EQ(org_xpt_paino[0][18].entry, 5);
  for (int field = 1; field < 511; ++field) sw_pairNo_table_assign();
  EXPECT_EQ(pair_info_init.load(), 0);
  sw_pairNo_table_assign();
  EXPECT_EQ(pair_info_init.load(), 2);
}

// The answer decoder says every primary's information arrived, over and
// over on its own thread, while the passes run: each pass rebuilds the
// tables from the image, and the 512-field wait starts again at each
// request, so the router-bus pair information waits for the last one.
TEST_F(TallyDecode, PrimaryRequestsOnTheCommandThreadAreTakenByThePasses) {
  SwitcherA();
  // Bus entry 4: first word 0x0921 (primary 98), second 0x0005 (6).
  Answer(1, {0xA1, 0xB0, 0x00, 0x01, 0x00, 0x04, 0, 0, 0x09, 0x21, 0x00, 0x05});
  std::atomic<int> asked{0};
  std::atomic<bool> stop{false};
  std::thread handler([&] {
    while (!stop.load()) {
      sw_pairNo_table_assign_req();
      ++asked;
    }
  });
  for (int round = 0; round < 100; ++round) {
    const int seen = asked.load();
    while (asked.load() <= seen) std::this_thread::yield();
    pair_prim[0][0][3] = pair_prim[0][1][3] = 0;
    sw_pairNo_table_assign();
    EXPECT_EQ(pair_prim[0][0][3], 98) << "round " << round;
    EXPECT_EQ(pair_prim[0][1][3], 6) << "round " << round;
    EXPECT_EQ(pair_info_init.load(), 0) << "round " << round;
  }
  stop = true;
  handler.join();
  sw_pairNo_table_assign_req();
  for (int field = 1; field < 512; ++field) sw_pairNo_table_assign();
  EXPECT_EQ(pair_info_init.load(), 0);
  sw_pairNo_table_assign();
  EXPECT_EQ(pair_info_init.load(), 2);
}

}  // namespace
