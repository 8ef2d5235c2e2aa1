// The tally outputs against their byte layouts: serial tally answers, the
// DCU parallel tally packet, the router-bus tally blocks and messages and
// the system tally, with the packets read back from the real command
// queue.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cmd_queue.h"
#include "pnlmain_v/vmain_trans.h"
#include "tally/gpi_trigger.h"
#include "tally/tally_back.h"
#include "tally_fixture.h"

namespace {

using tallytest::Cmd;
using tallytest::Commands;
using tallytest::TallySetupFixture;
using Bytes = std::vector<uint8_t>;

struct Reply {
  int index;
  Bytes frame;
};
std::vector<Reply> g_replies;

// A serial tally line of the test: four kinds, a size, 256 sources.
struct Line {
  uint8_t kind[4] = {};
  uint8_t size = 0;
  uint8_t src1[256], src2[256];
  Line() {
    std::memset(src1, 0xFF, sizeof src1);
    std::memset(src2, 0xFF, sizeof src2);
  }
  void Source(int i, uint16_t number) {
    uint8_t* p = i < 128 ? src1 : src2;
    tally_put16(p + 2 * (i & 127), number);
  }
};

class TallyOutput : public TallySetupFixture {
 protected:
  void SetUp() override {
    TallySetupFixture::SetUp();
    g_replies.clear();
    Tally_Links().addSioOutputData = [](int i, const uint8_t* f, int n) { g_replies.push_back({i, {f, f + n}}); };
    for (int l = 0; l < tally_setup::kSerialLines; ++l)
      SerialTallyConfigAccessor[l] = {lines_[l].kind, lines_[l].src1, &lines_[l].size, lines_[l].src2};
    Commands();
  }
  static void Lite(uint16_t* map, int number) { map[(number - 1) / 16] |= static_cast<uint16_t>(1u << ((number - 1) % 16)); }
  static Bytes Dcu(const Bytes& frame, uint8_t port) {
    Bytes p = {0x05, 0x00, static_cast<uint8_t>(frame.size() + 3), port, 0x80, 0x00};
    p.insert(p.end(), frame.begin(), frame.end());
    return p;
  }
  Line lines_[tally_setup::kSerialLines];
};

TEST_F(TallyOutput, SerialTallyRequestsAreAnsweredFromTheirLine) {
  const Bytes req = {0x03, 0x24, 0x15, 0xFF};
  Lite(r_new[2], 5);  // red group 3 = kind 5
  lines_[4].Source(0, 5);
  tallymaster_flg = 1;

  // Channel 0 of the tally master: line 4; without kind 5 the empty answer.
  tallyser_proc_byReq(req.data(), 4, 0);
  std::vector<Cmd> c = Commands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].category, 8);
  EXPECT_EQ(c[0].target, 1);
  EXPECT_EQ(c[0].packet, Dcu({0x05, 0x24, 0x95, 0xFF, 0x00, 0x00}, 0x30));
  // With kind 5 in slot 1 the red group 3 map: source 1 lit.
  lines_[4].kind[1] = 5;
  tallyser_proc_byReq(req.data(), 4, 0);
  c = Commands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].packet, Dcu({0x06, 0x24, 0x95, 0xFF, 0x00, 0x01, 0x01}, 0x30));
  // Channel 3 reads line 5 and answers on the second port.
  lines_[5].kind[0] = 5;
  lines_[5].Source(9, 5);
  tallyser_proc_byReq(req.data(), 4, 3);
  c = Commands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].packet, Dcu({0x06, 0x24, 0x95, 0xFF, 0x00, 0x02, 0x02}, 0x31));

  // Ignored: bit 7 set, a wrong last byte or count, CMD1 out of range.
  const Bytes ignored[] = {{0x03, 0x24, 0x91, 0xFF}, {0x03, 0x24, 0x15, 0x00}, {0x02, 0x24, 0x15},
                           {0x03, 0x24, 0x21, 0xFF}, {0x03, 0x24, 0x10, 0xFF}};
  for (const Bytes& f : ignored) tallyser_proc_byReq(f.data(), static_cast<int>(f.size()), 0);
  EXPECT_TRUE(Commands().empty());
  EXPECT_TRUE(g_replies.empty());

  // A panel that is not the tally master answers only on channels 4 and 5,
  // from line 0.
  tallymaster_flg = 0;
  tallyser_proc_byReq(req.data(), 4, 0);
  EXPECT_TRUE(Commands().empty());
  lines_[0].kind[3] = 5;
  lines_[0].Source(15, 5);
  tallyser_proc_byReq(req.data(), 4, 5);
  ASSERT_EQ(g_replies.size(), 1u);
  EXPECT_EQ(g_replies[0].index, 1);
  EXPECT_EQ(g_replies[0].frame, (Bytes{0x06, 0x24, 0x95, 0xFF, 0x00, 0x02, 0x80}));
}

TEST_F(TallyOutput, SerialTallyOf256Sources) {
  Lite(r_new[3], 1);  // kind 7 = red group 4
  Lite(r_new[3], 2);
  lines_[0].kind[0] = 7;
  lines_[0].size = 1;
  lines_[0].Source(0, 1);
  lines_[0].Source(255, 2);
  const Bytes req = {0x03, 0x24, 0x57, 0xFF};
  tallyser_proc_byReq256(req.data(), 4, 4);
  ASSERT_EQ(g_replies.size(), 1u);
  EXPECT_EQ(g_replies[0].index, 0);
  EXPECT_EQ(g_replies[0].frame, (Bytes{0x09, 0x24, 0xD7, 0xFF, 0x80, 0x00, 0x00, 0x01, 0x80, 0x01}));
  // A kind the line does not carry: the empty 256-source answer.
  g_replies.clear();
  const Bytes other = {0x03, 0x24, 0x58, 0xFF};
  tallyser_proc_byReq256(other.data(), 4, 4);
  ASSERT_EQ(g_replies.size(), 1u);
  EXPECT_EQ(g_replies[0].frame, (Bytes{0x07, 0x24, 0xD8, 0xFF, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(TallyOutput, AutomaticSerialTallyOnTheTallyMaster) {
  lines_[4].kind[2] = 2;  // green group 1
  lines_[4].Source(0, 3);
  Lite(g_new[0], 3);
  lines_[0].kind[0] = 2;  // DCU 1 not read: line 0 is silent
  tallymaster_flg = 1;
  tallyOutput_EndPass();
  ASSERT_EQ(g_replies.size(), 1u);
  EXPECT_EQ(g_replies[0].index, 0);
  EXPECT_EQ(g_replies[0].frame, (Bytes{0x06, 0x24, 0x92, 0xFF, 0x00, 0x01, 0x01}));
}

TEST_F(TallyOutput, ParallelTallyPacket) {
  // DCU 1's records: red group 1 number 5 to output 0; green group 1 to
  // output 9; the source routed to number 5 (none) to output 10; a record
  // of another DCU to output 11; red group 2 number 324 to output 323.
  struct Rec {
    uint8_t map;
    uint16_t address;
    uint8_t router, dcu;
    uint16_t output;
  } recs[] = {{1, 4, 0, 0, 0}, {2, 4, 0, 0, 9}, {1, 4, 1, 0, 10}, {1, 4, 0, 1, 11}, {3, 323, 0, 0, 323}};
  for (size_t i = 0; i < std::size(recs); ++i) {
    uint8_t* r = fldata + tally_setup::kParout + i * 10;
    r[0] = recs[i].map;
    tally_put16(r + 2, recs[i].address);
    r[4] = 1;
    r[5] = recs[i].router;
    r[6] = recs[i].dcu;
    tally_put16(r + 8, recs[i].output);
  }
  Apply();
  Lite(r_new[0], 5);
  Lite(r_new[1], 324);
  init_enable_flg[0] = 2;
  tallymaster_flg = 1;
  tallyOutput_EndPass();
  // GPI output 2 of DCU 1 is on and let through by the mask.
  Pnlmain_GetPtrGpi_Dcu_Out_Port_Bmp(0, 0)->store(0x0202);
  BinaryMaskData_GpiOutput_tTimeLine[0][0] = 0x02;
  Tally_Links().getDcuHost = [](int d) { return d == 0 ? 1 : -1; };
  outputPio();
  std::vector<Cmd> c = Commands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].category, 8);
  EXPECT_EQ(c[0].target, 1);
  Bytes want = {0x05, 0x00, 0x2B, 0x20, 0x80};
  want.resize(5 + 41, 0);
  want[5 + 0] = 0x03;
  want[5 + 40] = 0x08;
  EXPECT_EQ(c[0].packet, want);
  // Nothing changed: nothing sent.
  outputPio();
  EXPECT_TRUE(Commands().empty());
  Pnlmain_GetPtrGpi_Dcu_Out_Port_Bmp(0, 0)->store(0);
  BinaryMaskData_GpiOutput_tTimeLine[0][0] = 0;
}

namespace {
// The parallel output packets to DCU 1 among `c`.
std::vector<Bytes> PioPackets(const std::vector<Cmd>& c) {
  std::vector<Bytes> out;
  for (const Cmd& m : c)
    if (m.category == 8 && m.target == 1 && m.packet.size() > 4 && m.packet[3] == 0x20) out.push_back(m.packet);
  return out;
}
// The Tally thread's end pass right after the Timeline thread queued a
// packet: number 6 lit too, published while the send is still under way.
bool g_publish_in_send = false;
void PublishInSend(int dcu) {
  if (!g_publish_in_send || dcu != 0) return;
  g_publish_in_send = false;
  r_new[0][0] |= 1u << 5;
  tallyOutput_EndPass();
}
}  // namespace

// An image the Tally thread publishes while the Timeline thread sends the
// previous one is not lost: it goes out at the next field.
TEST_F(TallyOutput, ParallelTallyPublishedDuringTheSendGoesOutNext) {
  for (uint16_t i = 0; i < 2; ++i) {  // red group 1 numbers 5 and 6 to outputs 0 and 1
    uint8_t* r = fldata + tally_setup::kParout + i * 10;
    r[0] = 1;
    tally_put16(r + 2, static_cast<uint16_t>(4 + i));
    r[4] = 1;
    tally_put16(r + 8, i);
  }
  Apply();
  Lite(r_new[0], 5);
  init_enable_flg[0] = 2;
  tallymaster_flg = 1;
  Tally_Links().getDcuHost = [](int d) { return d == 0 ? 1 : -1; };
  tallyOutput_EndPass();
  g_publish_in_send = true;
  outputPio_SetSentHookForTest(PublishInSend);
  outputPio();
  outputPio_SetSentHookForTest(nullptr);
  std::vector<Bytes> first = PioPackets(Commands());
  ASSERT_EQ(1u, first.size());
  EXPECT_EQ(0x01, first[0][5]);
  outputPio();
  std::vector<Bytes> next = PioPackets(Commands());
  ASSERT_EQ(1u, next.size()) << "the image published during the send was lost";
  EXPECT_EQ(0x03, next[0][5]);
  outputPio();
  EXPECT_TRUE(PioPackets(Commands()).empty());
}

TEST_F(TallyOutput, RouterBusTallyBlocks) {
  me_adr = 1;
  rlnkflg2[0] = 1;
  fldata_set16(tally_setup::kOptFlag, 1);
  fldata[tally_setup::kOddCount] = 1;   // red group 1 has an entry
  fldata[tally_setup::kEvenCount] = 1;  // and green group 1
  Lite(r_new[0], 1);
  Lite(r_new[0], 6);
  Lite(g_new[0], 1);
  tallygp_bit_assign = 0x0F;
  tallyOutput_EndPass();
  Bytes want = {0x00, 0xFF, 0x84, 0x01, 0x17, 0xC0};
  Bytes block(32, 0);
  block[0] = 0x03;   // map bytes 0 and 1 present
  block[16] = 0x03;  // number 1 red and green
  block[17] = 0x08;  // number 6 red
  want.insert(want.end(), block.begin(), block.end());
  want.resize(134, 0);
  EXPECT_EQ(Bytes(rlnk_tally_data, rlnk_tally_data + 134), want);
  EXPECT_EQ(Bytes(Get_p_rlnkt_p(0) + 0x17C0, Get_p_rlnkt_p(0) + 0x17E0), block) << "station 1's own copy";

  // Groups 1 and 3 are no run: nothing for the low nibble.
  std::memset(rlnk_tally_data, 0, sizeof rlnk_tally_data);
  tallygp_bit_assign = 0x05;
  tallyOutput_EndPass();
  EXPECT_EQ(Bytes(rlnk_tally_data, rlnk_tally_data + 8), Bytes(8, 0));

  // Group 4 with number 521 lit: the page 1 message of one block from
  // 0x1820, with the header of a station other than 1.
  me_adr = 2;
  fldata[tally_setup::kOddCount + 3] = 1;
  Lite(r_new[3], 521);
  rlnk_out_f = 1;
  tallygp_bit_assign = 0x08;
  tallyOutput_EndPass();
  Bytes want1 = {0x00, 0x01, 0x0C, 0x02, 0x04, 0x01, 0x18, 0x20, 0x04};
  want1.resize(8 + 16, 0);
  want1.push_back(0x02);
  want1.resize(40, 0);
  EXPECT_EQ(Bytes(rlnk_tally_data1, rlnk_tally_data1 + 40), want1);
  EXPECT_EQ(Bytes(rlnk_tally_data, rlnk_tally_data + 6), (Bytes{0x00, 0x01, 0x04, 0x02, 0x18, 0x20}));
}

TEST_F(TallyOutput, RouterBusBlockFullSpillsOnlyInTheOptionForm) {
  me_adr = 2;
  rlnkflg2[0] = 1;
  fldata_set16(tally_setup::kOptFlag, 1);
  fldata[tally_setup::kOddCount] = 1;
  // 18 non-zero map bytes: numbers 1, 5, 9, ... (one per 2-bit byte).
  for (int k = 0; k < 18; ++k) Lite(r_new[0], 4 * k + 1);
  // Selection form: the 17th and 18th bytes are lost.
  tallygp_bit_assign = 0x01;
  tallyOutput_EndPass();
  EXPECT_EQ(rlnk_dat[0][0], 0xFF);
  EXPECT_EQ(rlnk_dat[0][1], 0xFF);
  EXPECT_EQ(rlnk_dat[0][2], 0x00);
  EXPECT_EQ(rlnk_dat[1][16], 0x00);
  // Option value 1 (group 1 over blocks 0-3): they go on in block 1.
  fldata_set16(tally_setup::kOptValue, 1);
  tallyOutput_EndPass();
  EXPECT_EQ(rlnk_dat[0][31], 0x02);
  EXPECT_EQ(rlnk_dat[1][2], 0x03);
  EXPECT_EQ(rlnk_dat[1][16], 0x02);
  EXPECT_EQ(rlnk_dat[1][17], 0x02);
  EXPECT_EQ(rlnk_tally_data[2], 0x04);
  EXPECT_EQ(rlnk_tally_data[4], 0x17);
  EXPECT_EQ(rlnk_tally_data[5], 0xC0);
}

TEST_F(TallyOutput, SystemTallyWithoutButtonTallyModeIsEmpty) {
  Switcher(0, 1, 320, 348, 0, 400);
  Apply();
  Lite(r_new[0], 3);
  tallysystemtally_proc(0);
  std::vector<Cmd> c = Commands();
  ASSERT_EQ(c.size(), 2u);
  const int target = G_Send_Simul_Mode_ck();
  for (int sel = 0; sel < 2; ++sel) {
    EXPECT_EQ(c[sel].category, 2);
    EXPECT_EQ(c[sel].target, target);
    EXPECT_EQ(c[sel].packet, (Bytes{0x0A, 0x08, 0x00, 0xA3, 0xA1, static_cast<uint8_t>(sel), 0, 0, 0, 0, 0}));
  }
  // Switcher B has no offsets: nothing.
  tallysystemtally_proc(1);
  EXPECT_TRUE(Commands().empty());
  // The check sends again only when type or mode changed.
  tallymaster_flg = 1;
  tallysytemtally_proc_check();
  EXPECT_TRUE(Commands().empty());
}

}  // namespace
