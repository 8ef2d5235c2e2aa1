// Receive dispatch: packets by protocol id, the menu pack, the ROV3
// length order, packets split across fields, and the DCU frames with
// their liveness supervision.  The host slots are marked active by hand:
// no link is needed to read their receive buffers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "slots/cmd_ctrl_slots.h"
#include "cmd_ctrl/cmd_dcu.h"
#include "cmd_ctrl/cmd_recv.h"
#include "cmd_ctrl/cmd_roots.h"
#include "cmd_ctrl/zvkxcmd.h"
#include "common/flog.h"
#include "common/sysinfo.h"
#include "common/xsys.h"
#include "duv_apl/duv_apl.h"
#include "duv_cmd/cmd_slots.h"
#include "duv_cmd/cmdlog.h"
#include "duv_cmd/zvkbuf.h"
#include "testutil.h"

using Bytes = std::vector<uint8_t>;

namespace {

// a is the host, DME slot or unit the stub was given; the bytes are copied, since the receive
// buffer is rewritten by the next batch.
struct Call {
  std::string what;
  int a;
  Bytes bytes;
};
std::vector<Call> g_calls;
std::vector<Bytes> g_menu;  // menu messages, body from the category on

void rec(const char* what, int a, const uint8_t* p, int n) { g_calls.push_back({what, a, Bytes(p, p + n)}); }
int count(const char* what) {
  int n = 0;
  for (auto& c : g_calls) n += c.what == what;
  return n;
}

class RecvTest : public ::testing::Test {
 protected:
  // DcuTest inherits this, so it runs once for each of the two suites, on the same global tables.
  static void SetUpTestSuite() {
    zvkCmd_initTable(ZvkXcTbl);
    zvkCmd_initTable(ZvkcTbl);
    qdeCmd_initTable(QdecTbl);
    zvkXCmd_RegisterWidePaths();
  }
  void SetUp() override {
    // The log goes to this test's own temporary directory, so Log() finds lines of this test
    // alone; TearDown closes it before the member dir is destroyed.
    ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
    xsys_set_sink(testutil::SyslogCapture::sink);
    testutil::SyslogCapture::Clear();
    g_calls.clear();
    g_menu.clear();
    duvApl_ResetForTest();
    DuvApl_host[1].status = DuvApl_host[2].status = DUV_HOST_ACTIVE;
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    CmdCtrlSlots& s = CmdCtrlSlots_Get();
    // Starting from an empty structure drops stubs an earlier test added; DcuTest depends on this
    // order and adds its own afterwards.
    s = CmdCtrlSlots{};
    s.volAsgn_zvkDscrTallyProcAll = [](int h, const uint8_t* p, int n) { rec("volAsgn_zvk", h, p, n); };
    s.volAsgn_qdeDscrTallyProcAll = [](int h, const uint8_t* p, int n) { rec("volAsgn_qde", h, p, n); };
    s.checkZvkTallyCommand = [](int h, const uint8_t* p, int n) { rec("checkZvkTally", h, p, n); };
    s.TLKF_QdeCmdDecode = [](int h, const uint8_t* p, int n) { rec("TLKF_Qde", h, p, n); };
    s.TLKF_ZvkCmdDecode = [](int h, const uint8_t* p, int n) { rec("TLKF_Zvk", h, p, n); };
    s.MenuIf_SendMsgFromProc = [](const void* m, int size) {
      g_menu.emplace_back(static_cast<const uint8_t*>(m), static_cast<const uint8_t*>(m) + size);
      return 0;
    };
    DuvCmdSlots_Get().cmdTask_nonFilteredMenuSend = cmdTask_nonFilteredMenuSend;
    CmdCtrl_PacketFilterSetup();
    cmdTask_clearCmdBuf();
  }
  void TearDown() override {
    CmdCtrl_PacketFilterFree();
    DuvCmdSlots_Get() = DuvCmdSlots{};
    CmdCtrlSlots_Get() = CmdCtrlSlots{};
    xsys_set_sink(nullptr);
    flog_close();
  }
  static void Put(int host, const Bytes& b) {
    memcpy(DuvApl_RecvBuf[host], b.data(), b.size());
    DuvApl_RecvLen[host] = static_cast<int>(b.size());
  }
  std::string Log() { return testutil::ReadFile(dir.path() + "/kesmund1.log"); }
  // The menu message body as {host, bytes}.
  static std::pair<int, Bytes> Menu(const Bytes& m) {
    // A message opens with four 32-bit numbers: 2, 0, the host and the body length, so a body of 6
    // bytes makes a message of 22. memcpy avoids reading int32_t through a byte pointer that may
    // not be aligned.
    int32_t v[4];
    memcpy(v, m.data(), sizeof v);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(static_cast<size_t>(v[3]) + 16, m.size());
    return {v[2], Bytes(m.begin() + 16, m.end())};
  }
  testutil::TempDir dir;
};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Ids 03 and 08 have one length byte counting what follows it: 04 here means 6 bytes in all. Id 0A
// has two, most significant first, so the 00 04 of kPreview means 7.
const Bytes kVur2 = {0x03, 0x04, 0x20, 0x92, 0x1B, 0x01};
const Bytes kSdp = {0x08, 0x06, 0x01, 0x80, 0x00, 0x82, 0x11, 0x22};
const Bytes kPreview = {0x0A, 0x00, 0x04, 0x82, 0xA0, 0x12, 0x34};

// ---- switcher half ------------------------------------------------------------------------
TEST_F(RecvTest, MixedPacketsGoToTheirDecodersAndTheMenuPack) {
  Put(1, cat({kVur2, kSdp, kPreview}));
  Put(2, kSdp);
  CmdCtrl_DispatchTally();
  EXPECT_EQ(DuvApl_RecvLen[1].load(), 0);
  EXPECT_EQ(DuvApl_RecvLen[2].load(), 0);
  ASSERT_EQ(count("volAsgn_zvk"), 2);  // the VUR2 and the ROV3 packet
  EXPECT_EQ(g_calls[0].a, 1);
  EXPECT_EQ(g_calls[0].bytes, kVur2);
  // The SDP answer of unit 1 belongs to DME slot 3, of unit 2 to slot 5.
  std::vector<int> qde;
  for (auto& c : g_calls)
    if (c.what == "volAsgn_qde") qde.push_back(c.a);
  EXPECT_EQ(qde, (std::vector<int>{3, 5}));
  // The ROV3 answer is stored.
  EXPECT_EQ(ZvkXBuf_TallyUnit(1)[514747 + 4], 0x34);
  // One menu message per host of the pack's first packet, host bytes between packets.
  ASSERT_EQ(g_menu.size(), 1u);
  auto [host, bytes] = Menu(g_menu[0]);
  EXPECT_EQ(host, 1);
  // The first packet's host is in the message header, so the body starts with the packet itself;
  // each later packet is preceded by its host byte. 3 and 5 are DME slots, 1 is the switcher host.
  EXPECT_EQ(bytes, cat({kVur2, {3}, kSdp, {1}, kPreview, {5}, kSdp}));
}

TEST_F(RecvTest, ManyDmeAnswersMakeSeveralMenuMessagesOfAtMost1500Bytes) {
  // Length 100 plus the two leading bytes makes 102. Bytes 4 and 5 keep the filler 0x55, a code
  // that group 80 does not list, so the menu copy is tested independently of what the decoder
  // stores.
  Bytes sdp(102, 0x55);
  sdp[0] = 0x08;
  sdp[1] = 100;
  sdp[3] = 0x80;
  Bytes all;
  for (int i = 0; i < 40; ++i) all.insert(all.end(), sdp.begin(), sdp.end());
  Put(1, all);
  CmdCtrl_DispatchTally();
  // n packets with host bytes between them take 103n - 1 bytes: 14 need 1,441 and 15 would need
  // 1,544, so 40 packets cannot fit into fewer than 3 messages.
  ASSERT_GE(g_menu.size(), 3u);
  size_t packets = 0;
  for (const Bytes& m : g_menu) {
    auto [host, bytes] = Menu(m);
    EXPECT_EQ(host, 3);
    EXPECT_LE(bytes.size(), 1500u);
    // packet, then (host byte, packet) ...
    ASSERT_EQ((bytes.size() + 1) % 103, 0u);
    for (size_t at = 0; at < bytes.size(); at += 103) {
      EXPECT_EQ(Bytes(bytes.begin() + at, bytes.begin() + at + 102), sdp);
      if (at + 102 < bytes.size()) {
        EXPECT_EQ(bytes[at + 102], 3);
      }
      ++packets;
    }
  }
  EXPECT_EQ(packets, 40u);
}

TEST_F(RecvTest, Rov3LengthSentLeastSignificantByteFirstIsTurnedRound) {
  // Length 4 sent as 04 00, followed by another packet.
  Bytes turned = {0x0A, 0x04, 0x00, 0x82, 0xA0, 0x56, 0x78};
  // Read most significant byte first, 04 00 would be 1,024, far past the 13 bytes of this batch,
  // and the packet behind it would be lost.
  Bytes buf = cat({turned, kVur2});
  Put(1, buf);
  CmdCtrl_DispatchTally();
  // The length is corrected in the receive buffer itself, and the id byte there is overwritten
  // with FF although the packet is still decoded.
  EXPECT_EQ(DuvApl_RecvBuf[1][0], 0xFF);
  EXPECT_EQ(DuvApl_RecvBuf[1][1], 0x00);
  EXPECT_EQ(DuvApl_RecvBuf[1][2], 0x04);
  EXPECT_EQ(ZvkXBuf_TallyUnit(1)[514747 + 4], 0x78) << "decoded after the turn";
  EXPECT_EQ(count("volAsgn_zvk"), 2) << "the walk stays in step";
  EXPECT_NE(Log().find("[cmderr]"), std::string::npos);

  // A genuine length of 768 (03 00) is a multiple of 256 and stays.
  Bytes big(3 + 768, 0);
  // Here 768 bytes really follow the length; taken as 3 instead, the walk would land inside the
  // zeros and miss kPreview.
  big[0] = 0x0A;
  big[1] = 0x03;
  big[2] = 0x00;
  big[3] = 0xA1;
  big[4] = 0xB0;
  Put(1, cat({big, kPreview}));
  g_calls.clear();
  memset(ZvkXBuf_Tally, 0, 600000);
  CmdCtrl_DispatchTally();
  EXPECT_EQ(DuvApl_RecvBuf[1][0], 0x0A);
  EXPECT_EQ(DuvApl_RecvBuf[1][1], 0x03);
  EXPECT_EQ(ZvkXBuf_TallyUnit(1)[514747 + 4], 0x34) << "the packet after it is found";
}

TEST_F(RecvTest, PacketCutAtTheEndOfABatchIsCompletedNextField) {
  Bytes second = {0x0A, 0x00, 0x04, 0x82, 0xA0, 0x9A, 0xBC};
  Bytes buf = cat({kPreview, Bytes(second.begin(), second.begin() + 4)});
  Put(1, buf);
  CmdCtrl_DispatchTally();
  EXPECT_EQ(ZvkXBuf_TallyUnit(1)[514747 + 4], 0x34);
  EXPECT_EQ(DuvApl_RecvLen[1].load(), 0) << "the buffer is handed back";
  EXPECT_EQ(Bytes(DuvApl_RecvBuf[1], DuvApl_RecvBuf[1] + 4), Bytes(second.begin(), second.begin() + 4))
      << "the cut packet waits at the buffer's start";
  // The next batch lands behind it.
  memcpy(DuvApl_RecvBuf[1] + 4, second.data() + 4, 3);
  // The length counts from the buffer's start: 4 kept bytes plus 3 new ones. Put() is not used
  // because it would write over the kept part.
  DuvApl_RecvLen[1] = 7;
  CmdCtrl_DispatchTally();
  EXPECT_EQ(ZvkXBuf_TallyUnit(1)[514747 + 4], 0xBC);
  EXPECT_EQ(ZvkXBuf_TallyUnit(1)[514747 + 5], 0x9A);
}

TEST_F(RecvTest, KeyframeAnswersUnknownIdsAndInactiveHosts) {
  // kfp0 has its command at byte 2. In kfp21 bit 7 of the first length byte announces a second
  // one, and the low seven bits give 3, the number of bytes left after the length.
  const Bytes kfp0 = {0x01, 0x03, 0x00, 0x10, 0x20};
  const Bytes kfp21 = {0x01, 0x83, 0x00, 0x21, 0x01, 0x02};  // two length bytes: command at byte 3
  const Bytes kfp_other = {0x01, 0x02, 0x33, 0x00};
  const Bytes unknown = {0x06, 0x02, 0xAA, 0xBB};
  // The order matters: kfp0 comes first so that it is g_calls[0], and kVur2 last so that it is
  // reached only if the unknown packet is skipped by its length byte.
  Put(2, cat({kfp0, kfp21, kfp_other, unknown, kVur2}));
  CmdCtrl_DispatchTally();
  ASSERT_EQ(count("TLKF_Qde"), 1);
  EXPECT_EQ(g_calls[0].a, 5) << "DME slot of unit 2";
  EXPECT_EQ(g_calls[0].bytes, kfp0);
  ASSERT_EQ(count("TLKF_Zvk"), 1);
  EXPECT_EQ(count("volAsgn_zvk"), 1) << "the VUR2 packet after the unknown one";
  EXPECT_NE(Log().find("cmd_ctrl_recv_tally From ZVK (33) "), std::string::npos);
  EXPECT_TRUE(testutil::SyslogCapture::Has("cmd_ctrl_recv_tally_sub_pid: protocol id [6]"));
  // A host that is not active is not read.
  DuvApl_host[1].status = DUV_HOST_WAITING;
  Put(1, kVur2);
  g_calls.clear();
  CmdCtrl_DispatchTally();
  EXPECT_EQ(DuvApl_RecvLen[1].load(), 6);
  EXPECT_TRUE(g_calls.empty());
}

// ---- DCU half ---------------------------------------------------------------------------------
uint8_t g_dcu_buf[4][102400];
// These arrays are indexed from 0, while some of the slots below take a unit counted from 1 and
// subtract one: unit 1 is DCU index 0.
int g_dcu_len[4];
int g_connected[4];
DcuRecords g_records;
uint8_t g_sysst[4][2];

class DcuTest : public RecvTest {
 protected:
  void SetUp() override {
    // The base has to come first, as it replaces the whole slot structure and would wipe out the
    // stubs set below.
    RecvTest::SetUp();
    memset(&g_records, 0, sizeof g_records);
    memset(g_dcu_len, 0, sizeof g_dcu_len);
    memset(g_sysst, 0, sizeof g_sysst);
    for (auto& c : g_connected) c = 1;
    // wkErrChkStatus, DcuTimeoutFlg and DcuErrChkCount are global and outlive a test; old values
    // would shift the pass in which a silent DCU is closed.
    memset(wkErrChkStatus, 0, sizeof wkErrChkStatus);
    for (auto& f : DcuTimeoutFlg) f.store(0);
    DcuErrChkCount = 0;
    CmdCtrlSlots& s = CmdCtrlSlots_Get();
    s.Dcu_CheckUnitId = [](int n) { return n >= 0 && n < 4 ? 0 : -1; };
    s.duv2Apl_checkHost = [](int unit) { return g_connected[unit - 1]; };
    // The lock reports success but locks nothing, so the option byte test with its second thread
    // depends on how the records are written, not on this lock.
    s.Dcu_LockData = [](int) { return 0; };
    s.Dcu_UnlockData = [](int) { return 0; };
    s.duvApl_GetRecvBufDcu = [](int unit, int off) { return g_dcu_buf[unit - 1] + off; };
    s.DuvApl_RecvLen_Dcu = [](int unit) { return &g_dcu_len[unit - 1]; };
    s.Dcu_Records = [] { return &g_records; };
    s.pnlOpCmd_getSystemSts = [](int unit) { return g_sysst[unit - 1]; };
    s.Get_DcuConnectFlg = [](int n) { return g_connected[n]; };
    s.checkDcuStatus = [](int n) { rec("checkDcuStatus", n, nullptr, 0); };
    s.Dcu_CloseConnection = [](int n) {
      rec("close", n, nullptr, 0);
      g_connected[n] = 0;
    };
    s.TLKF_DcuCmdDecode = [](int u, const uint8_t* f, int n) { rec("TLKF_Dcu", u, f, n); };
    s.setDcuVersionNumber = [](int n) { rec("setDcuVersionNumber", n, nullptr, 0); };
    s.rlnkReqStationId = [] { rec("rlnkReqStationId", 0, nullptr, 0); };
    s.dcuOptinInfomationReport = [](int n) { rec("optionReport", n, nullptr, 0); };
  }
  static void PutDcu(int unit, const Bytes& b) {
    memcpy(g_dcu_buf[unit - 1], b.data(), b.size());
    g_dcu_len[unit - 1] = static_cast<int>(b.size());
  }
  // Byte 2 counts dev, cmd and the data, so a frame is data + 5 bytes long and its data starts at
  // byte 5: 13 data bytes give L = 15 and 18 bytes in all.
  static Bytes Frame(uint8_t dev, uint8_t cmd, Bytes data) {
    return testutil::Cat({0x05, 0, static_cast<uint8_t>(data.size() + 2), dev, cmd}, data);
  }
};

TEST_F(DcuTest, EchoesOnlyKeepTheDcuAliveAndRecordsAreBoundedByTheFrame) {
  wkErrChkStatus[0] = 2;
  DcuErrChkCount = 5;  // no liveness check in this pass
  PutDcu(1, Frame(0, 0x10, {0x01}));
  CmdCtrl_DispatchTally();
  EXPECT_EQ(wkErrChkStatus[0], 0);
  EXPECT_EQ(count("TLKF_Dcu"), 0) << "an echo goes nowhere else";
  EXPECT_EQ(g_records.DcuFuseStatus[0], 0);
  EXPECT_EQ(g_dcu_len[0], 0);

  // Option information with L = 15 reads bytes 5 to 17 only.
  Bytes opt = Frame(0, 0xF0, Bytes(13, 0x7E));
  opt[5] = 0x02;
  Bytes tail = {0xEE, 0xEE, 0xEE, 0xEE};  // the next frame's bytes are not option information
  PutDcu(2, cat({opt, Frame(0, 0xF6, {0x00}), tail}));
  CmdCtrl_DispatchTally();
  EXPECT_EQ(g_records.dcuOptionInfo[1][0], 0x02);
  EXPECT_EQ(g_records.dcuOptionInfo[1][12], 0x7E);
  // The byte behind the option frame is 05, the start of the next one, so a copy that ignored the
  // frame's length would show up here.
  EXPECT_EQ(g_records.dcuOptionInfo[1][13], 0x00) << "nothing past the frame";
  EXPECT_EQ(count("optionReport"), 1);
  EXPECT_EQ(g_sysst[1][0] & 0x87, 0x83) << "bits 7, 0 set; bit 1 (byte 5 bit 0 clear) set; bit 2 clear";
  EXPECT_EQ(g_sysst[1][0] & 0x08, 0x08) << "fuse status 0";
  EXPECT_EQ(count("TLKF_Dcu"), 2);
  EXPECT_NE(Log().find("runs past"), std::string::npos) << "the cut last frame is dropped with a line";
}

// The timeline's start-up steps and the tallies read a DCU's option bytes
// one at a time while the receive dispatch stores new option information:
// a repeated report of the same fitting never shows a slot as empty.
TEST_F(DcuTest, OptionBytesReadDuringANewReportNeverShowTheSlotEmpty) {
  Bytes opt = Frame(0, 0xF0, Bytes(17, 0));
  opt[5 + 11] = 'G';  // slot 2's fitting byte
  PutDcu(1, opt);
  CmdCtrl_DispatchTally();
  ASSERT_EQ('G', DcuRecords_OptionByte(g_records, 0, 11));
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, empty{0};
  std::thread reader([&] {
    // The reader touches only the atomics and g_records; g_calls, which the stubs fill during
    // dispatch, stays with the main thread.
    while (!done.load()) {
      if (DcuRecords_OptionByte(g_records, 0, 11) != 'G') ++empty;
      ++reads;
    }
  });
  // The loop runs on past 2,000 reports until the reader has made 1,000 reads, so a thread that
  // starts late cannot let the test pass without having looked.
  for (int i = 0; i < 2000 || reads.load() < 1000; ++i) {
    PutDcu(1, opt);
    CmdCtrl_DispatchTally();
  }
  done = true;
  reader.join();
  EXPECT_EQ(0, empty.load()) << "of " << reads.load() << " reads";
}

TEST_F(DcuTest, ErrorStatusSetsTheSystemStatusBitsFanFlagsAndOverStatus) {
  // Static, so the stubs can use them without a capture; they keep their contents between runs and
  // are therefore cleared first.
  static std::vector<std::string> fan_flags;
  static std::vector<std::string> over;
  fan_flags.clear();
  over.clear();
  CmdCtrlSlots& s = CmdCtrlSlots_Get();
  // Fan 1 alone is judged 2, the alarm, which turns the received 0x4C into 0x4C | 0x10 = 0x5C in
  // the record.
  s.Get_FanJudge_status = [](int, int fan) { return fan == 1 ? 2 : 1; };
  s.Set_Fanerr_Flg = [](int fan, int flag) { fan_flags.push_back(std::to_string(fan) + ":" + std::to_string(flag)); };
  s.Set_PsuStatus_tbl_OverSts = [](int, int psu, int v) { over.push_back("psu" + std::to_string(psu) + "=" + std::to_string(v)); };
  s.Set_FanStatus_tbl_OverSts = [](int, int fan, int v) { over.push_back("fan" + std::to_string(fan) + "=" + std::to_string(v)); };
  // The low bits are set beforehand to show that error status adds bit 7 and keeps them: 0x07
  // becomes 0x87.
  g_sysst[0][0] = 0x07;
  PutDcu(1, Frame(0, 0xF2, {0x4C, 0x11}));
  CmdCtrl_DispatchTally();
  EXPECT_EQ(g_sysst[0][0], 0x87);
  EXPECT_EQ(g_sysst[0][1], 0x51);
  EXPECT_EQ(g_records.DcuErrorStat[0], 0x5C) << "fan 1 alarm adds bit 4";
  EXPECT_EQ(fan_flags, (std::vector<std::string>{"1:0", "1:1", "2:0", "0:0", "0:1"}));
  EXPECT_EQ(over, (std::vector<std::string>{"psu0=255", "psu1=0", "fan0=255", "fan1=0", "fan2=0"}));
}

TEST_F(DcuTest, AllVersionStringsTriggerTheStationIdRequestForThisPanel) {
  System::SetUid(1);
  Bytes all;
  // Eight boards with four strings each make 32 frames, one flag bit apiece, which fills the DCU's
  // word to ffffffff.
  for (uint8_t board = 1; board <= 8; ++board)
    for (uint8_t cmd = 0xF0; cmd <= 0xF3; ++cmd) all = cat({all, Frame(board, cmd, {'V', '1', '.', '0'})});
  PutDcu(1, all);
  CmdCtrl_DispatchTally();
  EXPECT_STREQ(g_records.DcuAppRelease[0][7], "V1.0");
  EXPECT_EQ(g_records.dcuVerInfoRcvFlag[0], 0u) << "cleared once complete";
  EXPECT_EQ(count("setDcuVersionNumber"), 1);
  EXPECT_EQ(count("rlnkReqStationId"), 1);
  EXPECT_NE(Log().find("ver flag [ffffffff], [00000000], [00000000], [00000000]"), std::string::npos);
  // Another DCU's complete set asks for no station id.
  PutDcu(2, all);
  CmdCtrl_DispatchTally();
  EXPECT_EQ(count("setDcuVersionNumber"), 2);
  EXPECT_EQ(count("rlnkReqStationId"), 1);
}

// Temperature: the record keeps the judgement and byte 8, and a report
// goes out only when that pair changes.
int g_temp_judge, g_temp_value;
TEST_F(DcuTest, TemperatureKeepsJudgementAndByte8AndOverSizeNamesTheDcu) {
  CmdCtrlSlots& s = CmdCtrlSlots_Get();
  g_temp_judge = g_temp_value = 0;
  s.Get_TempJudge_status = [](int, int) { return g_temp_judge; };
  s.Get_TempValue = [](int, int) { return g_temp_value; };
  s.Set_TempJudge_status = [](int, int, int j) { g_temp_judge = j; };
  s.Set_TempValue = [](int, int, int v) { g_temp_value = v; };
  // Packs two numbers into the one field of Call: unit 3 and kind 2 become 302.
  s.pnlOpCmd_encErrorStatus_SendMsg = [](int unit, int kind, int i) { rec("errorStatus", unit * 100 + kind, nullptr, 0); };
  DcuErrChkCount = 5;
  const struct {
    Bytes data;  // bytes 5 on
    // reports is the running total, since g_calls is not cleared between steps; each step also
    // builds on the pair the one before has stored.
    int judge, value, reports;
  } steps[] = {
      {{0x00, 0x00, 0x01, 0x2C}, 1, 0x2C, 1},  // 300 in bytes 7-8: byte 8 kept
      {{0x00, 0x00, 0x01, 0x2C}, 1, 0x2C, 1},  // the same again: no report
      {{0x00, 0x01, 0x01, 0x2C}, 2, 0x2C, 2},  // alarm
      {{0x00, 0x01, 0x00, 0x30}, 2, 0x30, 3},
      {{0x01, 0x00, 0x00, 0x40}, 2, 0x30, 3},  // another sensor: ignored
  };
  for (const auto& st : steps) {
    PutDcu(3, Frame(0, 0xF5, st.data));
    CmdCtrl_DispatchTally();
    EXPECT_EQ(g_temp_judge, st.judge);
    EXPECT_EQ(g_temp_value, st.value);
    EXPECT_EQ(count("errorStatus"), st.reports);
  }
  EXPECT_EQ(g_calls.back().a, 302) << "unit 3, kind 2";

  // More than 1,024 bytes in one field: said with the DCU's name, all processed.
  Bytes many;
  while (many.size() <= 1024) many = cat({many, Frame(0, 0x10, {0x00})});
  // 171 echoes of 6 bytes make 1,026, so this frame begins behind the limit; bit 3 of the zeroed
  // system status then shows whether it was reached.
  many = cat({many, Frame(0, 0xF6, {0x00})});
  PutDcu(2, many);
  CmdCtrl_DispatchTally();
  EXPECT_NE(Log().find("DCU2> DUV2 status : duvRecv Over Size (" + std::to_string(many.size()) + ")"),
            std::string::npos);
  EXPECT_EQ(g_sysst[1][0] & 0x08, 0x08) << "the frame behind the 1,024th byte was decoded";
}

TEST_F(DcuTest, SilentDcuIsClosedAfterTwoFurtherChecks) {
  g_connected[1] = g_connected[2] = g_connected[3] = 0;
  int closed_at = -1;
  for (int pass = 0; pass < 700 && closed_at < 0; ++pass) {
    CmdCtrl_DispatchTally();
    if (count("close")) closed_at = pass;
  }
  // Passes count from 0, so the close falls in the 403rd dispatch, after the two checkDcuStatus
  // calls.
  EXPECT_EQ(closed_at, 402);
  EXPECT_EQ(count("checkDcuStatus"), 2);
  EXPECT_EQ(DcuTimeoutFlg[0].load(), 1);
  EXPECT_NE(Log().find("Timeout communicate, unit=1"), std::string::npos);
  // A DCU that answers stays.
  g_calls.clear();
  g_connected[1] = 1;
  for (int pass = 0; pass < 700; ++pass) {
    // One frame in 100 passes is enough to keep the DCU connected; 700 passes are well beyond the
    // 403 after which the silent one was closed.
    if (pass % 100 == 0) PutDcu(2, Frame(0, 0xF6, {0x01}));
    CmdCtrl_DispatchTally();
  }
  EXPECT_EQ(count("close"), 0);
}

}  // namespace
