// The station table: the master's defaults, page data and the completion
// marker, crosspoint results and protect status, and the broadcast.
#include <algorithm>

#include "rlnk_harness.h"

namespace {

using namespace rlnktest;
using Table = Harness;

Bytes at(int page, int offset, int n) {
  const uint8_t* p = Get_p_rlnkt_p(page) + offset;
  return Bytes(p, p + n);
}

TEST_F(Table, DefaultTableGolden) {
  SetId(1);
  for (int page = 0; page < 2; ++page) {
    const uint8_t* p = Get_p_rlnkt_p(page);
    unsigned sum = 0;
    for (int i = 0; i <= 0x1FFC; ++i) sum += p[i];
    EXPECT_EQ((Bytes{static_cast<uint8_t>(sum >> 8 & 0xFF), static_cast<uint8_t>(sum & 0xFF)}), at(page, 0x1FFD, 2))
        << page;
  }
  const struct {
    const char* what;
    int page, offset;
    Bytes bytes;
  } cases[] = {
      {"type names", 0, 0x0000, {'I', 'N', 0, 0, 0, 0, 0, 0, 'O', 'U', 'T', 0}},
      {"level names", 0, 0x0080, {'1', 0, 0, 0, 0, 0, 0, 0, '2'}},
      {"byte 0xFE", 0, 0x00FE, {0x80}},
      {"source 1", 0, 0x0100, {0x00, 0x01, 0x00, 0x01}},
      {"source 123", 0, 0x0100 + 122 * 4, {0x01, 0x23, 0x00, 0x7B}},
      {"source 512", 0, 0x0100 + 511 * 4, {0x05, 0x12, 0x02, 0x00}},
      {"destination 123", 0, 0x0900 + 122 * 5, {0x11, 0x23, 0x00, 0x7B, 0x01}},
      {"station data", 0, 0x1500, {0, 0, 0xFF, 3, 0, 0, 0xFF, 3}},
      {"n", 0, 0x1510, {'n', 'n', 'n', 'n', 'n', 'n', 0}},
      {"0x1520", 0, 0x1520, {0x7F, 0xFF, 0x80}},
      {"0x1540", 0, 0x1540, {0xFF}},
      {"0x15C0", 0, 0x15C0, {1}},
      {"0x16C0", 0, 0x16C0, {'9'}},
      {"0x1F00", 0, 0x1F00, {0, 0, 0, 0, 1, 0}},
      {"device name", 0, 0x1FE0, {'T', 'L', 'W', '-', '4', '1', '0', '0'}},
      {"poll byte", 0, 0x1FFF, {0x39}},
      {"page 1 level 9", 1, 0x0080, {'9'}},
      {"page 1 level 10", 1, 0x0088, {'1', '0'}},
      {"page 1 level 16", 1, 0x00B8, {'1', '6'}},
      {"page 1 mode", 1, 0x00FD, {0}},
      {"source 600", 1, 0x0100 + 87 * 4, {0x02, 0x58, 0x02, 0x58}},
      {"source 1000", 1, 0x0100 + 487 * 4, {0x00, 0x00, 0x03, 0xE8}},
      {"destination 600", 1, 0x0900 + 87 * 5, {0x12, 0x58, 0x02, 0x58, 0x01}},
      {"destination 1024", 1, 0x0900 + 511 * 5, {0x10, 0x00, 0x04, 0x00, 0x01}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bytes, at(c.page, c.offset, static_cast<int>(c.bytes.size()))) << c.what;
  EXPECT_EQ(1, Get_rlnk_table_set_flag());
}

// An ordinary station is complete after one broadcast cycle: at the
// second chunk of the first chunk's page and offset.
TEST_F(Table, CompletionMarker) {
  SetId(3);
  auto page0 = [](int off) { return Bytes{0, 255, 0xC4, 1, static_cast<uint8_t>(off >> 8), static_cast<uint8_t>(off), 7}; };
  auto page1 = [](int off) {
    return Bytes{0, 255, 0xCC, 1, 4, 1, static_cast<uint8_t>(off >> 8), static_cast<uint8_t>(off), 7};
  };
  Receive(page0(0x1000));
  EXPECT_EQ(0, Get_rlnk_table_set_flag());
  Receive(page1(0x1000));
  EXPECT_EQ(0, Get_rlnk_table_set_flag()) << "the other page's chunk at the same offset does not count";
  Receive(page0(0x1080));
  EXPECT_EQ(0, Get_rlnk_table_set_flag());
  Receive(page0(0x1000));
  EXPECT_EQ(1, Get_rlnk_table_set_flag());
  EXPECT_EQ(7, Get_p_rlnkt_p(1)[0x1000]);
}

TEST_F(Table, PageDataBounds) {
  SetId(3);
  auto page0 = [](int off, int n, uint8_t cmd = 0xC4) {
    Bytes d = {0, 255, cmd, 1, static_cast<uint8_t>(off >> 8), static_cast<uint8_t>(off)};
    d.resize(6 + n, 0x5A);
    return d;
  };
  Receive(page0(0x3F80, 129));
  EXPECT_EQ(1u, Count(FileLog(), "transfer_data : page data out of range"));
  EXPECT_EQ(0, Get_p_rlnkt_p(0)[0x3F80]);
  Receive(page0(0x3F80, 128));
  EXPECT_EQ(0x5A, Get_p_rlnkt_p(0)[0x3FFF]);
  EXPECT_EQ(1u, Count(FileLog(), "out of range"));
  Receive(page0(0x4000, 1));
  EXPECT_EQ(1u, Count(FileLog(), "out of range")) << "offsets above 0x3FFF are ignored";
  Receive(page0(0x10, 0));
  EXPECT_EQ(1u, Count(FileLog(), "transfer_data : illegal packet"));
  // The last chunk of page 0 flags the type names.
  Calls().clear();
  Receive(page0(0x20, 1, 0x84));
  EXPECT_EQ((std::vector<std::string>{"SetSrcTypeFlag(-1,-1,-1)", "SetDstTypeFlag(-1,-1,-1)"}), Calls());
  // Page 1 with another page number: logged, stored on page 1.
  Bytes p1 = {0, 255, 0xCC, 1, 4, 2, 0x00, 0x40, 0x77};
  Receive(p1);
  EXPECT_EQ(1u, Count(FileLog(), "rtrctrl_check_name : illegal page number (2)"));
  EXPECT_EQ(0x77, Get_p_rlnkt_p(1)[0x40]);
  p1 = {0, 255, 0xCC, 1, 4, 1, 0x3F, 0x80};
  p1.resize(8 + 129, 1);
  Receive(p1);
  EXPECT_EQ(1u, Count(FileLog(), "rtrctrl_check_name : page data out of range"));
}

TEST_F(Table, CrosspointResultsAndProtect) {
  SetId(3);
  auto result = [](uint8_t bits, int dest, int src) {
    return Bytes{0, 255, 0x89, 1, bits, static_cast<uint8_t>(dest & 0xFF),
                 static_cast<uint8_t>((dest >> 8) << 4 | (src >> 8)), static_cast<uint8_t>(src & 0xFF)};
  };
  Receive(result(0x03, 5, 6));
  EXPECT_TRUE(Calls().empty()) << "two level bits";
  Receive(result(0x04, 5, 0x123));
  EXPECT_EQ((std::vector<std::string>{"sw_xpt_chgresult(4,290,2)", "SetXptSelFlag(-1,-1,-1)"}), Calls());
  EXPECT_EQ((Bytes{0x01, 0x23}), at(0, 0x2000 + 2 * 0x400 + 4 * 2, 2));
  EXPECT_EQ(0x123, rlnkt_XptSource(2, 5));
  Calls().clear();
  Receive(result(0x01, 5, 1025));
  Receive(result(0x01, 0, 1));
  EXPECT_TRUE(Calls().empty());
  // Destination 600 on level 7 goes to page 1.
  Receive(result(0x80, 600, 1024));
  EXPECT_EQ((Bytes{0x04, 0x00}), at(1, 0x2000 + 7 * 0x400 + 87 * 2, 2));
  // Protect status: 255 is no change.
  Calls().clear();
  Receive({0, 255, 0xA1, 1, 1, 0x02, 0x58, 255, 0x00, 0x05, 0, 0x00, 0x07});
  EXPECT_EQ(1, Get_p_rlnkt_p(1)[0x1300 + 87]);
  EXPECT_EQ(0, Get_p_rlnkt_p(0)[0x1300 + 6]);
  EXPECT_EQ(2u, Calls().size());
}

// The master's broadcast: every changed chunk once, only on permission;
// the immediate broadcast without permission.
TEST_F(Table, MasterBroadcast) {
  SetId(1);
  // The cursor goes on from wherever it was: bring it to the table's start
  // (no permission, so nothing leaves).
  while (rlnkt_Cursor() != 0) Rlnk_Pass();
  Get_p_rlnkt_p(0)[0x3FF0] = 1;
  Get_p_rlnkt_p(1)[0x3FF0] = 1;
  Drain();
  // The chunks that differ from the cleared copy: those with a byte not 0.
  std::vector<int> expected;
  for (int c = 0; c < 0x8000; c += 128) {
    const uint8_t* p = Get_p_rlnkt_p(c / 0x4000) + c % 0x4000;
    if (std::any_of(p, p + 128, [](uint8_t b) { return b != 0; })) expected.push_back(c);
  }
  ASSERT_GT(expected.size(), 50u);
  std::vector<Sent> sent;
  // One full cycle with a poll before every pass: every such chunk leaves once.
  for (int pass = 0; pass < 256; ++pass) {
    Poll();
    Rlnk_Pass();
    for (Sent& s : Taken()) sent.push_back(s);
  }
  std::vector<int> offsets;
  for (const Sent& s : sent) {
    const bool page1 = (s.packet[7] & 0x0F) == 12;
    offsets.push_back(page1 ? 0x4000 + (s.packet[11] << 8 | s.packet[12]) : s.packet[9] << 8 | s.packet[10]);
    EXPECT_EQ(179, s.packet[4]);
    EXPECT_EQ(page1 ? 136u + 5 : 134u + 5, s.packet.size());
  }
  EXPECT_EQ(expected, offsets);
  EXPECT_EQ((Bytes{0, 255, 0xC4, 1, 0, 0}), Bytes(sent[0].packet.begin() + 5, sent[0].packet.begin() + 11));
  EXPECT_EQ('I', sent[0].packet[11]) << "the chunk's bytes follow the offset";
  const Sent* last0 = nullptr;
  for (const Sent& s : sent)
    if (s.packet[7] == 0x84) last0 = &s;
  ASSERT_NE(nullptr, last0);
  EXPECT_EQ((Bytes{0, 255, 0x84, 1, 0x3F, 0x80}), Bytes(last0->packet.begin() + 5, last0->packet.begin() + 11));
  EXPECT_EQ((Bytes{0, 255, 0x8C, 1, 4, 1, 0x3F, 0x80}), Bytes(sent.back().packet.begin() + 5, sent.back().packet.begin() + 13));
  EXPECT_EQ(0, rlnkt_Cursor());
  // Unchanged: nothing in a whole cycle, although permitted.
  for (int pass = 0; pass < 256; ++pass) {
    Poll();
    Rlnk_Pass();
  }
  EXPECT_TRUE(Taken().empty());
  // One byte changed, no permission: skipped; then sent in the next cycle.
  Get_p_rlnkt_p(1)[0x1300 + 5] = 9;  // chunk 0x1300 of page 1
  Poll(0x80);
  for (int pass = 0; pass < 256; ++pass) Rlnk_Pass();
  EXPECT_TRUE(Taken().empty());
  for (int pass = 0; pass < 256; ++pass) {
    Poll();
    Rlnk_Pass();
  }
  std::vector<Sent> one = Taken();
  ASSERT_EQ(1u, one.size());
  EXPECT_EQ((Bytes{0, 255, 0xCC, 1, 4, 1, 0x13, 0x00}), Bytes(one[0].packet.begin() + 5, one[0].packet.begin() + 13));
  EXPECT_EQ(9, one[0].packet[13 + 5]);
  // The immediate broadcast needs no permission and sends each chunk once.
  Get_p_rlnkt_p(0)[0x2000] = 1;
  Get_p_rlnkt_p(1)[0x2100] = 2;
  Poll(0x80);
  rlnk_check_tbl_send();
  rlnk_check_tbl_send();
  one = Taken();
  ASSERT_EQ(2u, one.size());
  EXPECT_EQ((Bytes{0, 255, 132, 1, 0x20, 0x00}), Bytes(one[0].packet.begin() + 5, one[0].packet.begin() + 11));
  EXPECT_EQ((Bytes{0, 255, 140, 1, 4, 1, 0x21, 0x00}), Bytes(one[1].packet.begin() + 5, one[1].packet.begin() + 13));
  EXPECT_EQ(134u + 5, one[0].packet.size());
  EXPECT_EQ(136u + 5, one[1].packet.size());
  // An ordinary station broadcasts nothing.
  SetId(2);
  Get_p_rlnkt_p(0)[0] = 'X';
  Poll();
  Rlnk_Pass();
  rlnk_check_tbl_send();
  EXPECT_TRUE(Taken().empty());
}

// A page outside 0..1 gives page 0 and the range line, at most 10 times
// for each accessor, however often it is asked.
TEST_F(Table, PageOutsideTheTableGivesPageZeroAndTenLinesAtMost) {
  const struct {
    const char* line;
    uint8_t* (*get)(int page);
    int page;
  } cases[] = {
      {"Get_p_rlnkt_p : page=2 Over", Get_p_rlnkt_p, 2},
      {"Get_p_rlnkt_p_old : page=-1 Over", Get_p_rlnkt_p_old, -1},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 12; ++i) EXPECT_EQ(c.get(0), c.get(c.page)) << c.line;
    EXPECT_EQ(10u, Count(FileLog(), c.line)) << c.line;
  }
}

}  // namespace
