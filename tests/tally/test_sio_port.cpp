// The serial port setup on a private setup master: the records, yank
// buffers and one-per-unit ports, the option sets and their ranges, the
// menu messages (hand-worked bytes), the report back one row per field,
// the apply to the DCU (request packets on the real command queue), the
// DCU's answers that make a record effective, damaged data and the
// device number lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cmd_queue.h"
#include "common/msgq.h"
#include "common/sysinfo.h"
#include "menu_fmt/menu_genmsg.h"
#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "slots/pnlmain_slots.h"
#include "tally/sio_port.h"
#include "tally/tally_links.h"
#include "tally/tally_master.h"
#include "tally/tally_menu.h"
#include "tally/tally_setup.h"
#include "testutil.h"
#include "timeline/timeline.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tallytest::Commands;

std::vector<Bytes> g_menu;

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

class SioPort : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KESMUND_KEY_BASE", std::to_string(testutil::UniqueKeyBase()).c_str(), 1);
    master_.assign(setup_layout::kMasterSize, 0);
    saved_ = SetupMasterPanel;
    SetupMasterPanel = master_.data();
    sioPort_FactoryPayload(payload(), setup_layout::kTallyPayload);
    // The engineering setup's device numbers: none.
    memset(DevNumbers(), 0xFF, 80);
    sioPort_ResetForTest();
    SetupLinks_Get().duvApl_getIpAddr = [] { return uint32_t{1}; };  // this panel is unit 1
    PnlMain_Links().MenuIf_SendMsgFromPnl = [](const void* body, int size) {
      const uint8_t* b = static_cast<const uint8_t*>(body);
      g_menu.emplace_back(b + kMenuGenMsgHeader, b + size);
      return 1;
    };
    serialmaster_flg = 1;
    CmdCtrl_Initialize();
    ASSERT_EQ(Timeline_Initialize(), 0);
    timeline_q_ = Msgq_OpenOnly(Msgq_Key(System_GetUid(), 1060));
    Taken();
  }
  void TearDown() override {
    Timeline_Finalize();
    CmdCtrl_Finalize();
    SetupMasterPanel = saved_;
    SetupLinks_ResetForTest();
    PnlMain_LinksResetForTest();
    Tally_LinksResetForTest();
    tallyMaster_ResetForTest();
    g_menu.clear();
  }
  uint8_t* payload() { return master_.data() + setup_layout::kTallyOff + setup_layout::kHeaderSize; }
  uint8_t* DevNumbers() { return master_.data() + setup_layout::kEngOff + setup_layout::kHeaderSize + 10313; }
  Bytes Record(int port) { return Bytes(sioPort_Record(port), sioPort_Record(port) + 40); }
  Bytes Options(int port) { return Bytes(sioPort_Record(port) + 20, sioPort_Record(port) + 40); }
  // The ports the timeline was asked to sense again (command 59).
  std::vector<int> Triggers() {
    std::vector<int> out;
    StdMsg_QueueMessage m;
    while (Msgq_Receive(timeline_q_, &m, kStdMsgBodySize, false) >= 0)
      if (m.body.category == STDMSG_CAT_TIMELINE && m.body.sub_category == 59) out.push_back(m.body.payload[0]);
    return out;
  }
  // Forgets what the menu, the DCUs and the timeline got so far.
  void Taken() {
    g_menu.clear();
    Commands();
    Triggers();
  }
  std::vector<Bytes> Menu() {
    auto m = g_menu;
    g_menu.clear();
    return m;
  }

  std::vector<uint8_t> master_;
  uint8_t* saved_ = nullptr;
  int timeline_q_ = -1;
};

Bytes Pad(Bytes b, size_t n, uint8_t fill = 0xFF) {
  b.resize(n, fill);
  return b;
}

// A port that changes type and back gets its options again from the
// protocol's yank buffer; a type never used starts with its factory
// options (VTR: 17 zeros); type 0 gives owner 1 and no name.
TEST_F(SioPort, TypeChangesKeepEachProtocolsOptions) {
  const int port = 4;
  setTallySetup_SerialPortAccessCtrl(port, 3);
  setTallySetup_SerialPortName(port, reinterpret_cast<const uint8_t*>("VTR-A"), 5);
  setTallySetup_SerialPortType(port, SIO_VDCP);
  const Bytes vdcp = {0x00, 0x07, 0x04, 0x05, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00,
                      0x01, 0x01, 0x28, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
  EXPECT_EQ(Options(port), vdcp);
  setTallySetup_VdcpConstant(port, 2, 0x33);  // constant 3, byte 22
  setTallySetup_SerialPortType(port, SIO_VTR);
  EXPECT_EQ(Options(port), Pad(Bytes(17, 0x00), 20));
  EXPECT_EQ(3, sioPort_Record(port)[0]);
  setTallySetup_SerialPortType(port, SIO_VDCP);
  Bytes changed = vdcp;
  changed[2] = 0x33;
  EXPECT_EQ(Options(port), changed);
  // S-VDCP shares the VDCP options.
  setTallySetup_SerialPortType(port, SIO_SVDCP);
  EXPECT_EQ(Options(port), changed);
  setTallySetup_SerialPortType(port, SIO_NONE);
  EXPECT_EQ(Record(port), Pad(Pad(Bytes{1, 0, 0, 'T', 'R', '-', 'A'}, 20, 0), 40));
  setTallySetup_SerialPortType(port, 12);  // no such type
  EXPECT_EQ(0, sioPort_Record(port)[1]);
}

// One P-BUS trigger port and one ESAM port per owning unit.
TEST_F(SioPort, OnePbusAndOneEsamPortPerUnit) {
  setTallySetup_SerialPortType(7, SIO_PBUS);
  setTallySetup_SerialPortType(9, SIO_ESAM);
  setTallySetup_SerialPortAccessCtrl(11, 2);
  setTallySetup_SerialPortType(11, SIO_PBUS);  // unit 2: its own
  setTallySetup_SerialPortType(3, SIO_PBUS);
  EXPECT_EQ(SIO_PBUS, sioPort_Record(3)[1]);
  EXPECT_EQ(SIO_NONE, sioPort_Record(7)[1]);
  EXPECT_EQ(SIO_ESAM, sioPort_Record(9)[1]);
  EXPECT_EQ(SIO_PBUS, sioPort_Record(11)[1]);
  // Port 3 goes to unit 2, whose P-BUS port 11 gives way.
  setTallySetup_SerialPortAccessCtrl(3, 2);
  EXPECT_EQ(SIO_PBUS, sioPort_Record(3)[1]);
  EXPECT_EQ(2, sioPort_Record(3)[0]);
  EXPECT_EQ(SIO_NONE, sioPort_Record(11)[1]);
  // Owner 0 is taken as 1; an owner that is no unit changes nothing.
  setTallySetup_SerialPortAccessCtrl(20, 0);
  EXPECT_EQ(1, sioPort_Record(20)[0]);
  setTallySetup_SerialPortAccessCtrl(20, 5);
  EXPECT_EQ(1, sioPort_Record(20)[0]);
}

// The option sets: the port's type, the range, the record byte, and
// whether the timeline is told (the port belongs to this panel, unit 1).
TEST_F(SioPort, OptionSetsTakeTheirRangesAndTellTheTimeline) {
  struct Case {
    const char* what;
    int type;
    void (*set)(int port, int value);
    int value, at;  // at: record byte (-1: nothing stored)
    bool trigger;
  } cases[] = {
      {"VTR constant 16", SIO_VTR, [](int p, int v) { setTallySetup_VtrConstant(p, 16, v); }, 0x9A, 35, true},
      {"VTR constant 17 (none)", SIO_VTR, [](int p, int v) { setTallySetup_VtrConstant(p, 17, v); }, 0x9A, -1, false},
      {"VTR time code source 3", SIO_VTR, setTallySetup_VtrTcSource, 3, 36, true},
      {"VTR time code source 4", SIO_VTR, setTallySetup_VtrTcSource, 4, -1, false},
      {"VTR option on a DDR port", SIO_DDR, setTallySetup_VtrTcSource, 1, -1, false},
      {"DDR constant 0", SIO_DDR, [](int p, int v) { setTallySetup_DdrConstant(p, 0, v); }, 9, 20, true},
      {"DDR constant, same value", SIO_DDR, [](int p, int v) { setTallySetup_DdrConstant(p, 0, v); }, 5, 20, false},
      {"VDCP constant 1 above 127", SIO_VDCP, [](int p, int v) { setTallySetup_VdcpConstant(p, 0, v); }, 128, -1,
       false},
      {"VDCP constant 9 = 10", SIO_VDCP, [](int p, int v) { setTallySetup_VdcpConstant(p, 8, v); }, 10, 38, true},
      {"VDCP constant 9 = 0", SIO_VDCP, [](int p, int v) { setTallySetup_VdcpConstant(p, 8, v); }, 0, -1, false},
      {"VDCP constant 2 unchanged still told", SIO_VDCP, [](int p, int v) { setTallySetup_VdcpConstant(p, 1, v); },
       0x07, 21, true},
      {"S-VDCP name mode 2", SIO_SVDCP, setTallySetup_VdcpNameMode, 2, 31, true},
      {"VDCP frame control 3", SIO_VDCP, setTallySetup_VdcpFrameControl, 3, -1, false},
      {"VDCP loop without notify", SIO_VDCP, [](int p, int v) { setTallySetup_VdcpLoopMode(p, v, 0); }, 1, 35, false},
      {"VDCP recue with notify", SIO_VDCP, [](int p, int v) { setTallySetup_VdcpRecueMode(p, v, 1); }, 1, 36, true},
      {"DVEous constant 3", SIO_DVEOUS, [](int p, int v) { setTallySetup_DVEousConstant(p, 3, v); }, 0x44, 23, true},
      {"ES-Bus constant 4", SIO_ESBUS, [](int p, int v) { setTallySetup_ESBusConstant(p, 4, v); }, 0x55, 24, true},
      {"Odetics TC based, unchanged still told", SIO_ODETICS, setTallySetup_OdeticsTcBased, 1, 33, true},
      {"AMP DDR type, unchanged not told", SIO_AMP, setTallySetup_AmpDdrType, 1, 32, false},
      {"AMP DDR type 2", SIO_AMP, setTallySetup_AmpDdrType, 2, 32, true},
  };
  const int port = 6;
  for (const Case& c : cases) {
    setTallySetup_SerialPortType(port, SIO_NONE);
    sioPort_ResetForTest();  // factory yank buffers
    setTallySetup_SerialPortType(port, c.type);
    const Bytes before = Record(port);
    Taken();
    c.set(port, c.value);
    Bytes want = before;
    if (c.at >= 0) want[static_cast<size_t>(c.at)] = static_cast<uint8_t>(c.value);
    EXPECT_EQ(Hex({Record(port)}), Hex({want})) << c.what;
    EXPECT_EQ(Triggers(), c.trigger ? std::vector<int>{port} : std::vector<int>{}) << c.what;
  }
  // A port of another unit is not sensed again by this panel.
  setTallySetup_SerialPortType(port, SIO_VTR);
  setTallySetup_SerialPortAccessCtrl(port, 2);
  Taken();
  setTallySetup_VtrTcSource(port, 2);
  EXPECT_EQ(2, sioPort_Record(port)[36]);
  EXPECT_TRUE(Triggers().empty());
}

// The AMP address and port: network order on the wire, reversed in the
// record; a change applies the port to its DCU again.
TEST_F(SioPort, AmpAddressAndPortAreStoredReversedAndApplied) {
  const int port = 45;  // DCU 2, device 0x45
  setTallySetup_SerialPortType(port, SIO_AMP);
  const uint8_t ip[4] = {10, 1, 2, 3}, tcp[2] = {0x1F, 0x90};
  setTallySetup_AmpIpAddress(port, ip);
  EXPECT_EQ(Bytes(sioPort_Record(port) + 34, sioPort_Record(port) + 38), (Bytes{3, 2, 1, 10}));
  Taken();
  // The factory AMP constant 9 is 0: the DCU does not get the port yet.
  setTallySetup_AmpNetworkPort(port, tcp);
  EXPECT_EQ(Bytes(sioPort_Record(port) + 38, sioPort_Record(port) + 40), (Bytes{0x90, 0x1F}));
  EXPECT_TRUE(Commands().empty());
  setTallySetup_AmpConstant(port, 8, 0x21);
  std::vector<Bytes> packets;
  for (const auto& c : Commands()) {
    EXPECT_EQ(2, c.target);
    packets.push_back(c.packet);
  }
  const std::vector<Bytes> want = {
      {0x05, 0x00, 0x03, 0x45, 0xB1, 0x0F},
      {0x05, 0x00, 0x0B, 0x45, 0xB0, 0x07, 10, 1, 2, 3, 0x1F, 0x90, 0x00, 0x21},
      {0x05, 0x00, 0x02, 0x45, 0x70},
      {0x05, 0x00, 0x03, 0x45, 0xB1, 0x01},
      {0x05, 0x00, 0x02, 0x45, 0x71},
  };
  EXPECT_EQ(Hex(packets), Hex(want));
  Menu();
  notifyTallySetup_AmpIpAddress(port);
  notifyTallySetup_AmpNetworkPort(port);
  EXPECT_EQ(Hex(Menu()), Hex({{0xB9, 0x13, 6, 10, 1, 2, 3}, {0xB9, 0x14, 6, 0x1F, 0x90}}));
}

// What the port's DCU gets: the serial master sets all four units, the
// protocol, asks it, gives the port to its owner and asks that; another
// panel only asks.  A type without a board protocol sends nothing.
TEST_F(SioPort, ApplyingAPortToItsDcu) {
  setTallySetup_SerialPortType(41, SIO_VTR);
  setTallySetup_SerialPortAccessCtrl(41, 3);
  setTallySetup_SerialPortType(2, SIO_UNASSIGNED);
  Taken();
  setIf520SerialPort(41);
  setIf520SerialPort(2);
  serialmaster_flg = 0;
  setIf520SerialPort(41);
  std::vector<Bytes> packets;
  for (const auto& c : Commands()) {
    EXPECT_EQ(2, c.target);
    packets.push_back(c.packet);
  }
  const std::vector<Bytes> want = {
      {0x05, 0x00, 0x03, 0x41, 0xB1, 0x0F}, {0x05, 0x00, 0x03, 0x41, 0xB0, 0x01}, {0x05, 0x00, 0x02, 0x41, 0x70},
      {0x05, 0x00, 0x03, 0x41, 0xB1, 0x04}, {0x05, 0x00, 0x02, 0x41, 0x71},
      // not the serial master
      {0x05, 0x00, 0x02, 0x41, 0x70}, {0x05, 0x00, 0x02, 0x41, 0x71},
  };
  EXPECT_EQ(Hex(packets), Hex(want));
  // The DCU's records of the port are forgotten and the timeline told.
  EXPECT_EQ(0xFF, Pnlmain_GetSioPortSetup_CurrentDcu(41)[1]);
  EXPECT_EQ(0xFF, Pnlmain_GetSioPortSetup_Effective(41)[1]);
  EXPECT_EQ(Triggers(), (std::vector<int>{41, 41}));
}

// The record becomes effective once the DCU reported both the setup's
// protocol and its owner, in either order, and only then.
TEST_F(SioPort, DcuAnswersMakeTheRecordEffective) {
  setTallySetup_SerialPortType(0, SIO_VTR);
  setTallySetup_VtrTcSource(0, 2);
  setIf520SerialPort(0);
  Taken();
  recvIf520SioProtocol(0x40, 1, 3);  // the DDR protocol: not this type
  recvIf520SioCtrl(0x40, 1, 0x05);   // two units
  recvIf520SioCtrl(0x40, 3, 0x01);   // DCU 3 has no serial ports
  recvIf520SioCtrl(0x68, 1, 0x01);   // no such port
  EXPECT_EQ(0xFF, Pnlmain_GetSioPortSetup_Effective(0)[1]);
  recvIf520SioCtrl(0x40, 1, 0x01);
  EXPECT_EQ(1, Pnlmain_GetSioPortSetup_CurrentDcu(0)[0]);
  EXPECT_EQ(0xFF, Pnlmain_GetSioPortSetup_Effective(0)[1]);
  EXPECT_TRUE(Triggers().empty());
  recvIf520SioProtocol(0x40, 1, 1);
  EXPECT_EQ(Hex({Bytes(Pnlmain_GetSioPortSetup_Effective(0), Pnlmain_GetSioPortSetup_Effective(0) + 40)}),
            Hex({Record(0)}));
  EXPECT_EQ(Triggers(), std::vector<int>{0});
  // The same answers again change nothing more.
  recvIf520SioProtocol(0x40, 1, 1);
  recvIf520SioCtrl(0x40, 1, 0x01);
  EXPECT_TRUE(Triggers().empty());
  // Port 40 + 39 on the second DCU, owner 4.
  setTallySetup_SerialPortType(79, SIO_DDR);
  setTallySetup_SerialPortAccessCtrl(79, 4);
  recvIf520SioProtocol(0x67, 2, 3);
  recvIf520SioCtrl(0x67, 2, 0x08);
  EXPECT_EQ(SIO_DDR, Pnlmain_GetSioPortSetup_Effective(79)[1]);
  EXPECT_EQ(4, Pnlmain_GetSioPortSetup_Effective(79)[0]);
}

// "Tally" applies a port again (clearing both DCU copies) and "Cmd
// Handler" confirms it, over and over, while the timeline's passes read the
// effective record: within a pass the record is one version, whole (run
// under ThreadSanitizer too).
TEST_F(SioPort, APassReadsOneVersionOfTheRecord) {
  setTallySetup_SerialPortType(0, SIO_VTR);
  setTallySetup_VtrTcSource(0, 2);
  const Bytes setup = Record(0);
  Bytes cleared = setup;  // owner, type and options cleared, the name kept
  cleared[0] = cleared[1] = 0xFF;
  std::fill(cleared.begin() + sio_port::kOptAt, cleared.end(), 0xFF);
  setIf520SerialPort(0);
  Taken();
  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  std::thread timeline([&] {
    while (!stop.load()) {
      SioPort_PassBegin();
      const Bytes first(Pnlmain_GetSioPortSetup_Effective(0), Pnlmain_GetSioPortSetup_Effective(0) + sio_port::kRecord);
      std::this_thread::yield();
      const Bytes again(Pnlmain_GetSioPortSetup_Effective(0), Pnlmain_GetSioPortSetup_Effective(0) + sio_port::kRecord);
      EXPECT_EQ(first, again);
      EXPECT_TRUE(first == setup || first == cleared) << Hex({first});
      passes.fetch_add(1);
    }
  });
  for (int i = 0; i < 200 || passes.load() < 20; ++i) {
    setIf520SerialPort(0);
    recvIf520SioCtrl(0x40, 1, 0x01);
    recvIf520SioProtocol(0x40, 1, 1);
    Taken();
    Triggers();
  }
  stop = true;
  timeline.join();
}

// A tally setup file put back ("File IF") writes the serial port records
// while "Cmd Handler" decodes the DCU's protocol answers for port 0, which
// read the port's record (here an answer for another type, which the
// decoder drops after reading the port's type): the two meet at the
// records' lock, and the record stays the one the file holds (under
// ThreadSanitizer a read outside the lock is reported).
TEST_F(SioPort, ASetupFileLoadAndTheAnswerDecoderMeetAtTheRecordsLock) {
  setTallySetup_SerialPortType(0, SIO_VTR);
  setTallySetup_VtrTcSource(0, 2);
  const Bytes setup = Record(0);
  std::vector<uint8_t> file(tally_setup::kFileHead + tally_setup::kFileData);
  tallySetup_TallySetupDataGen(file.data() + tally_setup::kFileHead);
  setIf520SerialPort(0);
  Taken();
  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  std::thread cmd_handler([&] {
    while (!stop.load()) {
      recvIf520SioProtocol(0x40, 1, 3);  // the DDR protocol: not this type
      answers.fetch_add(1, std::memory_order_relaxed);
    }
  });
  for (int i = 0; i < 20 || answers.load(std::memory_order_relaxed) < 20; ++i)
    EXPECT_EQ(1, tallySetup_TallySetupDataSet(file.size(), file.data()));
  stop = true;
  cmd_handler.join();
  Taken();
  EXPECT_EQ(Hex({setup}), Hex({Record(0)}));
}

// Each notify message, hand-worked.
TEST_F(SioPort, NotifyMessages) {
  setTallySetup_SerialPortType(47, SIO_VDCP);  // DCU 2 port 8: slot 2, port 2
  setTallySetup_SerialPortType(0, SIO_VTR);
  setTallySetup_VtrConstant(0, 1, 0x11);
  setTallySetup_SerialPortName(0, reinterpret_cast<const uint8_t*>("CAMERA-ISO-FEED-LONG"), 20);
  setTallySetup_SerialPortType(1, SIO_ODETICS);
  setTallySetup_PbusDelay(3, 23, 17, 60);
  setTallySetup_PbusName(1, 2, reinterpret_cast<const uint8_t*>("TRIG"), 4);
  // Constant 8 of VDCP (bytes 32-33) unset reads as 40.
  sioPort_Record(47)[32] = sioPort_Record(47)[33] = 0xFF;
  Menu();
  notifyTallySetup_SerialPortName(47);
  notifyTallySetup_SerialPortName(0);
  notifyTallySetup_SerialPortType(47);
  notifyTallySetup_SerialPortAccessCtrl(47);
  notifyTallySetup_VtrConstant(0, 1);
  notifyTallySetup_VtrTcSource(0);
  notifyTallySetup_VdcpConstant(47, 7);
  notifyTallySetup_VdcpConstant(47, 0);
  notifyTallySetup_VdcpTcSense(47);
  notifyTallySetup_VdcpLoopMode(47);
  notifyTallySetup_OdeticsConstant(1, 11);
  notifyTallySetup_OdeticsTcBased(1);
  notifyTallySetup_PbusDelay(3, 23, 17);
  notifyTallySetup_PbusName(1, 2);
  notifyTallySetup_PbusName(0, 5);
  notifyTallySetup_DdrType(3);  // no port status known
  notifyTallySetup_SerialPortType(80);
  notifyTallySetup_VtrConstant(0, 17);
  const std::vector<Bytes> want = {
      {0xB0, 0x11, 8, 'D', 'C', 'U', '2', '_', 'P', 'O', 'R', 'T', '2', '_', '2', 0, 0, 0, 0},
      {0xB0, 0x01, 1, 'C', 'A', 'M', 'E', 'R', 'A', '-', 'I', 'S', 'O', '-', 'F', 'E', 'E', 'D', '-'},
      {0xB0, 0x10, 8, 4},
      {0xB0, 0x12, 8, 1},
      {0xB2, 0x00, 1, 1, 0x11},
      {0xB2, 0x01, 1, 0},
      {0xB4, 0x10, 8, 8, 40},
      {0xB4, 0x10, 8, 1, 0x00},
      {0xB4, 0x12, 8, 1},
      {0xB4, 0x15, 8, 0},
      {0xB8, 0x00, 2, 12, 0xFF},
      {0xB8, 0x02, 2, 1},
      {0xB1, 0x00, 4, 23, 18, 60},
      {0xB1, 0x01, 2, 2, 'T', 'R', 'I', 'G'},
      {0xB1, 0x01, 1, 5, 'I', 'D', '5'},
      {0xB3, 0x01, 4, 0xFF},
  };
  EXPECT_EQ(Hex(Menu()), Hex(want));
}

// The report back: every row of a table once, one row per table per
// field, then nothing.  A type change marks the port's type, owner and
// name, its option rows and its DCU attachment.
TEST_F(SioPort, ReportBackOneRowPerField) {
  serialmaster_flg = 0;
  // Nothing pending from start.
  for (int f = 0; f < 2000; ++f) SerialPortSetup_WriteToMenu();
  Taken();
  SerialPortSetup_WriteToMenu();
  EXPECT_TRUE(Menu().empty());
  setTallySetup_SerialPortType(9, SIO_DDR);
  std::vector<std::vector<Bytes>> fields;
  for (int f = 0; f < 8; ++f) {
    SerialPortSetup_WriteToMenu();
    fields.push_back(Menu());
  }
  const std::vector<std::vector<Bytes>> want = {
      {{0xB0, 0x00, 10, 3},
       {0xB0, 0x01, 10, 'D', 'C', 'U', '1', '_', 'P', 'O', 'R', 'T', '2', '_', '4', 0, 0, 0, 0},
       {0xB0, 0x02, 10, 1},
       {0xB3, 0x00, 10, 1, 0x05}},
      {{0xB3, 0x00, 10, 2, 0x1E}},
      {{0xB3, 0x00, 10, 3, 0x00}},
      {{0xB3, 0x00, 10, 4, 0x00}},
      {{0xB3, 0x02, 10, 0x00}},
      {},
      {},
      {},
  };
  for (size_t f = 0; f < want.size(); ++f) EXPECT_EQ(Hex(fields[f]), Hex(want[f])) << "field " << f;
  // The DCU attachment went out in the first field: the two asks.
  EXPECT_EQ(Commands().size(), 2u);
  // The start marks every row: 80 types, names and owners, the options of
  // every typed port, the P-BUS names (96) and delays (1,728).
  initSerialPortSetupTallyBack();
  size_t messages = 0;
  for (int f = 0; f < 2000; ++f) {
    SerialPortSetup_WriteToMenu();
    messages += Menu().size();
  }
  EXPECT_EQ(messages, 3u * 80 + 5 + 96 + 1728);
  // Every port is applied again (all have a board protocol): two asks each.
  EXPECT_EQ(Commands().size(), 2u * 80);
}

// The menu's serial port items through the tally setup decoder.
TEST_F(SioPort, MenuItems) {
  const std::vector<std::pair<Bytes, std::vector<Bytes>>> cases = {
      {{0xB0, 0x10, 8, 2}, {}},                        // DCU 2 port 8 (47) becomes a VTR
      {{0xB2, 0x10, 8, 3, 0x7F}, {{0xB2, 0x10, 8, 3, 0x7F}}},  // constant 3 set
      {{0x32, 0x11, 8}, {{0xB2, 0x11, 8, 0}}},           // time code source read
      {{0xB2, 0x11, 41, 1}, {}},                        // port 41: ignored
      {{0xB1, 0x00, 2, 3, 4, 61}, {{0xB1, 0x00, 2, 3, 4, 0}}},  // delay 61 refused, value reported
      {{0xB1, 0x01, 4, 23, 'P', 'B'}, {{0xB1, 0x01, 4, 23, 'P', 'B'}}},
      {{0xB9, 0x00, 1, 1, 1}, {{0xB9, 0x00, 1, 1, 0xFF}}},  // not an AMP port: unchanged, answered
  };
  for (const auto& [msg, replies] : cases) {
    Menu();
    tallyStupCmd_decode(static_cast<int>(msg.size()), msg.data());
    EXPECT_EQ(Hex(Menu()), Hex(replies)) << Hex({msg});
  }
  EXPECT_EQ(SIO_VTR, sioPort_Record(47)[1]);
  EXPECT_EQ(0x7F, sioPort_Record(47)[22]);
}

// Damaged data at start: a bad owner becomes 1; a damaged type brings
// back the factory serial port area; a P-BUS delay above 60 brings back
// the factory P-BUS delays and names.
TEST_F(SioPort, DamagedDataAtStart) {
  uint8_t* p = payload();
  // The tally's factory payload, as the tally installer gives it.
  std::vector<uint8_t> factory(setup_layout::kTallyPayload);
  tallySetup_FactoryPayload(factory.data(), factory.size());
  SetupFactory_SetPayload(2, factory.data(), factory.size());
  setTallySetup_SerialPortType(3, SIO_VTR);
  sioPort_Record(5)[0] = 9;
  detectBadData_TallySetup_SerialPort();
  EXPECT_EQ(1, sioPort_Record(5)[0]);
  EXPECT_EQ(SIO_VTR, sioPort_Record(3)[1]);
  sioPort_Record(70)[1] = 0xFF;
  setTallySetup_PbusName(0, 0, reinterpret_cast<const uint8_t*>("X"), 1);
  detectBadData_TallySetup_SerialPort();
  EXPECT_EQ(0, memcmp(p + sio_port::kPaySetup, factory.data() + sio_port::kPaySetup, sio_port::kSetupBytes));
  EXPECT_EQ('X', p[sio_port::kPayPbusName]);
  p[sio_port::kPayPbusDelay + 100] = 61;
  detectBadData_TallySetup_SerialPort();
  EXPECT_EQ(0, p[sio_port::kPayPbusDelay + 100]);
  EXPECT_EQ(0, p[sio_port::kPayPbusName]);
  SetupFactory_ResetForTest();
}

// Device numbers: the last matching port wins; a P-BUS or ESAM port ends
// the scan and has no device.
TEST_F(SioPort, DeviceNumberLookups) {
  DevNumbers()[2] = 3;
  DevNumbers()[9] = 3;
  EXPECT_EQ(9, devNo_Setup_PortNo(3));
  EXPECT_EQ(3, devNo_Setup_DevNo(2));
  EXPECT_EQ(-1, devNo_Setup_PortNo(12));
  EXPECT_EQ(-1, devNo_Setup_PortNo(4));
  EXPECT_EQ(-1, devNo_Setup_DevNo(80));
  setTallySetup_SerialPortType(9, SIO_PBUS);
  EXPECT_EQ(2, devNo_Setup_PortNo(3));
  EXPECT_EQ(-1, devNo_Setup_DevNo(9));
  // Accessors out of range give record 0.
  EXPECT_EQ(Pnlmain_GetSioPortSetup_Effective(0), Pnlmain_GetSioPortSetup_Effective(80));
  EXPECT_EQ(Pnlmain_GetSioPortSetup_CurrentDcu(0), Pnlmain_GetSioPortSetup_CurrentDcu(-1));
  EXPECT_EQ(0, getSioScu_SerialPortSetup(80));
}

}  // namespace
