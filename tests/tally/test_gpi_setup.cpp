// The GPI setup items through the tally setup decoder (sub-type 12 as the
// menu sends it), the menu replies they produce, the port maps, and the
// enable-control chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "gpi_fixture.h"
#include "rlnk_if/rlnk_bus.h"
#include "tally/tally_menu.h"
#include "tally/tally_owners.h"

namespace {

using namespace gpitest;
using Bytes = std::vector<uint8_t>;

std::string Hex(const std::vector<Bytes>& list) {
  std::string s;
  char h[4];
  for (const Bytes& b : list) {
    s += "[";
    for (uint8_t c : b) {
      snprintf(h, sizeof h, "%02X ", c);
      s += h;
    }
    s += "] ";
  }
  return s;
}

class GpiSetup : public GpiRig {
 protected:
  std::vector<Bytes> Send(const Bytes& m) {
    g_replies.clear();
    tallyStupCmd_decode(static_cast<int>(m.size()), m.data());
    return g_replies;
  }
  int InUse(int dcu, int port) { return payload()[gpi_setup::kInMap + dcu * 70 + port - 1]; }
  int OutUse(int dcu, int port) { return payload()[gpi_setup::kOutMap + dcu * 326 + port - 1]; }
};

// Each item: the message, the replies, and what was stored.
TEST_F(GpiSetup, ItemCodecTable) {
  struct Case {
    const char* name;
    Bytes msg;
    std::vector<Bytes> replies;
  } cases[] = {
      {"input port set: the change, then the answer", {0xA0, 0x00, 3, 5}, {{0xA0, 0x00, 3, 5}, {0xA0, 0x00, 3, 5}}},
      {"input port read", {0x20, 0x00, 3}, {{0xA0, 0x00, 3, 5}}},
      {"DCU 2 input port read, never set", {0x20, 0x10, 68}, {{0xA0, 0x10, 68, 255}}},
      {"input port 69", {0xA0, 0x00, 69, 5}, {}},
      {"input port set, short", {0xA0, 0x00, 3}, {}},
      {"input use 7 of another value", {0xA0, 0x00, 4, 200}, {{0xA0, 0x00, 4, 255}}},
      {"input record set",
       {0xA1, 0x00, 5, 3, 1, 0x00, 0x01, 0x00, 0x00, 0x01, 0x10},
       {{0xA1, 0x00, 5, 3, 1, 0x00, 0x01, 0x00, 0x00, 0x01, 0x10}}},
      {"input record read", {0x21, 0x00, 5}, {{0xA1, 0x00, 5, 3, 1, 0x00, 0x01, 0x00, 0x00, 0x01, 0x10}}},
      {"input record 52", {0xA1, 0x00, 52, 3, 1, 0x00, 0x01, 0x00, 0x00, 0x01, 0x10}, {}},
      {"FC slot set", {0xA1, 0x01, 5, 128, 0x10, 0x80, 0x10, 0x87}, {{0xA1, 0x01, 5, 128, 0x10, 0x80, 0x10, 0x87}}},
      {"FC slot read", {0x21, 0x01, 5, 128}, {{0xA1, 0x01, 5, 128, 0x10, 0x80, 0x10, 0x87}}},
      {"FC slot 4 only replies", {0xA1, 0x01, 5, 4, 0x10, 0x80, 0x10, 0x87}, {{0xA1, 0x01, 5, 4, 0xFF, 0xFF, 0xFF, 0xFF}}},
      {"FC slot of record 52 set", {0xA1, 0x01, 52, 128, 0x10, 0x80, 0x10, 0x87}, {}},
      {"FC slot of record 52 read", {0x21, 0x01, 52, 128}, {}},
      {"output port set", {0xA4, 0x10, 0x00, 10, 7}, {{0xA4, 0x10, 0x00, 10, 7}, {0xA4, 0x10, 0x00, 10, 7}}},
      {"output port read", {0x24, 0x10, 0x00, 10}, {{0xA4, 0x10, 0x00, 10, 7}}},
      {"output port 325 only replies", {0xA4, 0x00, 0x01, 0x45, 7}, {{0xA4, 0x00, 0x01, 0x45, 255}}},
      {"output record echoed",
       {0xA5, 0x00, 7, 1, 5, 0x00, 0x19, 0, 0, 0, 5, 0, 2, 0x01, 0x10},
       {{0xA5, 0x00, 7, 1, 5, 0x00, 0x19, 0, 0, 0, 5, 0, 2, 0x01, 0x10}}},
      {"output record read", {0x25, 0x00, 7}, {{0xA5, 0x00, 7, 1, 5, 0x00, 0x19, 0, 0, 0, 5, 0, 2, 0x01, 0x10}}},
      {"output record set, short", {0xA5, 0x00, 7, 1, 5, 0x00, 0x19}, {}},
      {"unknown GPI item", {0xA7, 0x00, 1}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Send(c.msg)), Hex(c.replies)) << c.name;
  EXPECT_EQ(InUse(0, 3), 5);
  EXPECT_EQ(TallySetup_GpiInputAssign[4], 2);
  EXPECT_EQ(OutUse(1, 10), 7);
  EXPECT_EQ(TallySetup_GpiOutputAssign[6], 324 + 9);
  // The engine took the records over.
  EXPECT_EQ(_Gpi_out_trigger[7].kind, 1);
  EXPECT_EQ(_Gpi_out_trigger[7].event, 25);
  EXPECT_EQ(_Gpi_out_trigger[7].dcu, 1);
  EXPECT_EQ(_Gpi_out_trigger[7].port, 10);
  EXPECT_EQ(_Gpi_in_trigger[5].mode, 3);
  EXPECT_EQ(_Gpi_in_trigger[5].target, 0x0110);
  EXPECT_EQ(_Gpi_in_trigger[5].fc[4], 0x1080);
  const uint8_t* hdr = SetupMasterPanel + setup_layout::kTallyOff;
  EXPECT_EQ(hdr[4] | hdr[5] << 8 | hdr[6] << 16 | static_cast<uint32_t>(hdr[7]) << 24, gpi_setup::kMarkerValid);
}

// A trigger goes to one input only: the port that held it is freed and
// both ports are reported.
TEST_F(GpiSetup, TriggerMovesToTheNewInput) {
  Send({0xA0, 0x10, 10, 5});
  EXPECT_EQ(InUse(1, 10), 5);
  const auto replies = Send({0xA0, 0x00, 3, 5});
  EXPECT_EQ(InUse(1, 10), 255);
  EXPECT_EQ(InUse(0, 3), 5);
  EXPECT_EQ(TallySetup_GpiInputAssign[4], 2);
  auto has = [&](const Bytes& b) { return std::find(replies.begin(), replies.end(), b) != replies.end(); };
  EXPECT_TRUE(has({0xA0, 0x10, 10, 255})) << Hex(replies);
  EXPECT_TRUE(has({0xA0, 0x00, 3, 5})) << Hex(replies);
}

// Inputs of an enabled tally box and of tally input entries are not the
// GPI's; a tally input entry on a DCU other than 1 and 2 or a port above
// 67 is ignored (it would land on another DCU's port).
TEST_F(GpiSetup, TallyUsesOfInputsWin) {
  const size_t box = tally_box_offset(0);
  put16(fldata + box + 2, 8);   // inputs 1..8
  put16(fldata + box + 10, 1);  // enabled
  auto entry = [](int e, uint16_t port, uint8_t dcu) {
    uint8_t* r = fldata + tally_setup::kEnableRec + e * 8;
    put16(r + 2, 0x0010);
    put16(r + 4, port);
    r[6] = dcu;
  };
  entry(0, 11, 0);   // DCU 1 input 12
  entry(1, 200, 1);  // no such port
  entry(2, 3, 3);    // no such DCU
  {
    std::lock_guard<PiMutex> lk(gpiSetup_Lock());
    constructTallySetup_GpiInputTally();
    constructTallySetup_GpiInput();
  }
  EXPECT_EQ(Hex(Send({0xA0, 0x00, 7, 7})), Hex({{0xA0, 0x00, 7, 129}}));
  EXPECT_EQ(Hex(Send({0xA0, 0x00, 12, 7})), Hex({{0xA0, 0x00, 12, 128}}));
  EXPECT_EQ(Hex(Send({0xA0, 0x00, 13, 7})), Hex({{0xA0, 0x00, 13, 7}, {0xA0, 0x00, 13, 7}}));
  EXPECT_EQ(checkTallyConfigEnable_GpiInput(7), 0);
  EXPECT_EQ(checkTallyConfigEnable_GpiInput(12), 12);
  // DCU 2 port 200 would be index (68 + 200) mod 256 = 12, input 13.
  EXPECT_EQ(checkTallyConfigEnable_GpiInput(13), 13);
}

// A port used by a tally output reports 128; when the tally output goes,
// the port gets back the trigger it had in the loaded file.
TEST_F(GpiSetup, TallyOutputPortGetsItsTriggerBack) {
  uint8_t* rec = fldata + tally_setup::kParout + 9 * 10;
  rec[0] = 1;
  put16(rec + 2, 0x0005);
  TallySetup_GpiOutput_Last[9] = 12;
  {
    std::lock_guard<PiMutex> lk(gpiSetup_Lock());
    constructTallySetup_GpiOutputTally();
    constructTallySetup_GpiOutput();
  }
  EXPECT_EQ(Hex(Send({0x24, 0x00, 0x00, 10})), Hex({{0xA4, 0x00, 0x00, 10, 128}}));
  EXPECT_EQ(Hex(Send({0xA4, 0x00, 0x00, 10, 3})), Hex({{0xA4, 0x00, 0x00, 10, 128}}));
  put16(rec + 2, 0xFFFF);
  {
    std::lock_guard<PiMutex> lk(gpiSetup_Lock());
    constructTallySetup_GpiOutputTally();
    constructTallySetup_GpiOutput();
  }
  EXPECT_EQ(OutUse(0, 10), 12);
  EXPECT_EQ(TallySetup_GpiOutputAssign[11], 9);
}

// The chain keeps assigned 4101 inputs in trigger order; the first member
// decides whether gated actions pass.
TEST_F(GpiSetup, EnableControlChain) {
  for (int n : {7, 3, 9}) {
    InTrigger(n + 1, 0, n, 1, 4101, 0, 0);
  }
  Load();
  EXPECT_EQ(getCurrentEnableControl_DCU(), 3);
  {
    std::lock_guard<PiMutex> lk(gpiSetup_Lock());
    removeGpiEnableCtrl_DCU(3);
  }
  EXPECT_EQ(getCurrentEnableControl_DCU(), 7);
  EXPECT_EQ(GpiEnable_DCU[7], 9);
  EXPECT_EQ(GpiEnable_DCU[9], gpi::kNone);
  struct Case {
    uint16_t head_action, head_param;
    uint8_t level;
    int action, mode, allowed;
  } cases[] = {
      {4231, 4101, 1, 4231, 1, 0}, {4231, 4101, 2, 4231, 1, 1}, {4101, 0, 2, 4231, 1, 0}, {4101, 0, 1, 4231, 1, 1},
      {4231, 4101, 1, 4231, 2, 1}, {4231, 4101, 1, 1, 1, 1},    {4231, 4101, 0, 4231, 1, 1},
  };
  for (const Case& c : cases) {
    Gpi_in_trigger[8].action = c.head_action;
    Gpi_in_trigger[8].param = c.head_param;
    Gpi_in_trigger[8].level = c.level;
    EXPECT_EQ(checkGpiEnableCtrl_DCU(c.action, 0, c.mode), c.allowed)
        << c.head_action << "/" << c.head_param << " level " << int(c.level);
  }
  {
    std::lock_guard<PiMutex> lk(gpiSetup_Lock());
    removeGpiEnableCtrl_DCU(7);
    removeGpiEnableCtrl_DCU(9);
  }
  EXPECT_EQ(checkGpiEnableCtrl_DCU(4231, 0, 1), 1);
  // A record written with 4101 joins the chain of 3, 7, 9 at its place,
  // written again leaves it; the write touches no other member.
  {
    std::lock_guard<PiMutex> lk(gpiSetup_Lock());
    initGpiEnableCtrl_DCU();
  }
  Send({0xA0, 0x00, 2, 5});
  Send({0xA1, 0x00, 5, 1, 5, 0x10, 0x05, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(getCurrentEnableControl_DCU(), 3);
  EXPECT_EQ(GpiEnable_DCU[3], 4);
  EXPECT_EQ(GpiEnable_DCU[4], 7);
  Send({0xA1, 0x00, 5, 1, 5, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(GpiEnable_DCU[3], 7);
}

// Tally setup files loaded on another thread while the menu reads and
// writes GPI ports: every answer is whole (the load holds the GPI setup
// lock around all it writes, the maps and the tally image the port checks
// read), and the port the file assigns ends assigned.
TEST_F(GpiSetup, FileLoadsWhileTheMenuWorksOnPorts) {
  InTrigger(5, 0, 2, 1, 1, 0, 0x0110);
  Load();
  Bytes file(tally_setup::kFileHead + tally_setup::kFileData, 0);
  std::memcpy(file.data() + tally_setup::kFileHead, payload(), tally_setup::kFileData);
  std::memcpy(file.data() + tally_setup::kFileHead, fldata, tally_setup::kFlSize);
  for (int b = 0; b < tally_setup::kBoxes; ++b) {  // no tally boxes: counts 0, disabled
    put16(file.data() + tally_setup::kFileHead + tally_box_offset(b) + 2, 0);
    put16(file.data() + tally_setup::kFileHead + tally_box_offset(b) + 10, 0);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> loads{0};
  std::thread loader([&] {
    while (!stop.load()) {
      EXPECT_EQ(tallySetup_TallySetupDataSet(file.size(), file.data()), 1);
      loads.fetch_add(1);
    }
  });
  const Bytes assigned = {0xA0, 0x00, 3, 5}, freed = {0xA0, 0x00, 9, 255};
  for (int i = 0; i < 200 || loads.load() < 3; ++i) {
    EXPECT_EQ(Send({0x20, 0x00, 3}), std::vector<Bytes>{assigned}) << i;
    EXPECT_EQ(Send({0xA0, 0x00, 9, 255}), std::vector<Bytes>{freed}) << i;
  }
  stop.store(true);
  loader.join();
  EXPECT_EQ(Send({0x20, 0x00, 3}), std::vector<Bytes>{assigned});
  EXPECT_EQ(TallySetup_GpiInputAssign[4], 2);
}

// After a load every trigger record goes back to the menu, one input
// record (with its six format-change slots) and one output record per
// step of the crosspoint-link report, records 0 to 50, then nothing.
TEST_F(GpiSetup, TriggerRecordsReportedBackOnePerStep) {
  InTrigger(1, 0, 0, 3, 2, 0, 0x0110);
  OutTrigger(1, 0, 10, 1, 3, 25, 0, 2);
  {
    std::lock_guard<PiMutex> lk(gpiSetup_Lock());
    startAllTallyBack_GpiAssign();
  }
  auto fc = [](uint8_t n) {
    std::vector<Bytes> slots;
    for (uint8_t slot : {0, 1, 2, 3, 128, 129}) slots.push_back({0xA1, 0x01, n, slot, 0xFF, 0xFF, 0xFF, 0xFF});
    return slots;
  };
  std::vector<Bytes> want0 = {{0xA1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  for (const Bytes& b : fc(0)) want0.push_back(b);
  want0.push_back({0xA5, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<Bytes> want1 = {{0xA1, 0x00, 1, 3, 5, 0x00, 0x02, 0x00, 0x00, 0x01, 0x10}};
  for (const Bytes& b : fc(1)) want1.push_back(b);
  want1.push_back({0xA5, 0x00, 1, 1, 3, 0x00, 0x19, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x10});
  g_replies.clear();
  XlnSetup_WriteToMenu();
  EXPECT_EQ(Hex(g_replies), Hex(want0));
  g_replies.clear();
  XlnSetup_WriteToMenu();
  EXPECT_EQ(Hex(g_replies), Hex(want1));
  for (int n = 2; n <= 50; ++n) {
    g_replies.clear();
    XlnSetup_WriteToMenu();
    ASSERT_EQ(g_replies.size(), 8u) << n;
    EXPECT_EQ(g_replies[0][2], n);
    EXPECT_EQ(g_replies[7][2], n);
  }
  g_replies.clear();
  XlnSetup_WriteToMenu();
  EXPECT_TRUE(g_replies.empty());
}

// Format-change data at a file load: a level pair of format actions gets
// its slot pairs from the default formats, every other empty word 4224.
TEST_F(GpiSetup, FormatChangePreparation) {
  InTrigger(2, 0, 0, 1, 4224, 4226, 0xF001);
  InTrigger(3, 0, 1, 3, 4224, 4226, 0xF001);
  {
    std::lock_guard<PiMutex> lk(gpiSetup_Lock());
    invalidSetupdataDcuGpi_InputFcAction();
    convertSetupdataDcuGpi_InputFcAction();
  }
  uint16_t fc[12];
  ASSERT_TRUE(gpiSetup_ReadFc(2, fc));
  // Slots 0..3 (words 0..3, 8..11) and 128, 129 (4..7): clear words take
  // 4224's default 4232, set words 4226's default 4225.
  const uint16_t want2[12] = {4232, 4225, 4232, 4225, 4232, 4225, 4232, 4225, 4232, 4225, 4232, 4225};
  for (int w = 0; w < 12; ++w) EXPECT_EQ(fc[w], want2[w]) << w;
  ASSERT_TRUE(gpiSetup_ReadFc(3, fc));
  for (int w = 0; w < 12; ++w) EXPECT_EQ(fc[w], 4224) << w;
}

// The menu's name export of the local names (item C100) goes to router
// control and is echoed; byte 4 not 0 stops it.
TEST_F(GpiSetup, NameExportItemReachesRouterControlAndIsEchoed) {
  rlnkLocal_Clear();
  const Bytes start = {0xC1, 0x00, 9, 1, 0};
  EXPECT_EQ(std::vector<Bytes>{start}, Send(start));
  EXPECT_EQ(9, rlnkLocal_ExportTarget());
  EXPECT_EQ(1, rlnkLocal_ExportFlag());
  const Bytes stop = {0xC1, 0x00, 9, 1, 1};
  EXPECT_EQ(std::vector<Bytes>{stop}, Send(stop));
  EXPECT_EQ(0, rlnkLocal_ExportFlag());
  rlnkLocal_Clear();
}

}  // namespace
