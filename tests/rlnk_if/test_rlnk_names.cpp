// Router names from the bus: single and multiple names into the alias
// groups, the setup tables and the description names; the collection of
// a block from the master; the range-checked accessors.
#include "rlnk_harness.h"

namespace {

using namespace rlnktest;
using Names = Harness;

constexpr size_t kG0 = setup_layout::kRouterNamesOff, kSecond = setup_layout::kRouterSecondNamesOff;

Bytes single(uint8_t dest, uint8_t cmd, uint8_t from, uint8_t pos, uint8_t block, uint8_t side, int number,
             const char* text) {
  Bytes d = {0, dest, cmd, from, 27, 0, pos, block, 1, side, static_cast<uint8_t>(number >> 8),
             static_cast<uint8_t>(number)};
  Bytes n(16, 0);
  memcpy(n.data(), text, strlen(text));
  d.insert(d.end(), n.begin(), n.end());
  return d;
}

std::string slot(const uint8_t* table, int side, int number) {
  const char* p = reinterpret_cast<const char*>(table + side + (number - 1) * 16);
  return std::string(p, strnlen(p, 16));
}

TEST_F(Names, SingleNames) {
  SetId(4);
  const struct {
    const char* what;
    int desc_group;
    uint8_t cmd, from, side;
    int number;
    bool second_set;  // the second-group slot holds a name
    bool stored, desc, link, flag;
  } cases[] = {
      {"source, desc group 0, from master", 0, 0x8C, 1, 0, 7, false, true, true, true, true},
      {"destination, desc group 0", 0, 0x8C, 1, 1, 11, false, true, true, false, true},
      {"source from station 5, 0x0C", 0, 0x0C, 5, 0, 8, false, true, true, true, false},
      {"desc group 2, second slot empty", 2, 0x8C, 1, 0, 9, false, true, true, false, true},
      {"desc group 2, second slot named", 2, 0x8C, 1, 0, 10, true, true, false, false, true},
      {"number 1025", 0, 0x8C, 1, 0, 1025, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    master_[setup_layout::kRouterDescGroupOff] = static_cast<uint8_t>(c.desc_group);
    if (c.second_set) master_[kSecond + (c.number - 1) * 16] = 'Z';
    Calls().clear();
    Set_sendRlnkNametoSwer_flag(0);
    Receive(single(255, c.cmd, c.from, 2, 1, c.side, c.number, "VTR-A"));
    const int side = c.side ? 0x4000 : 0;
    if (c.number > 1024) {
      EXPECT_TRUE(Calls().empty()) << c.what;
      continue;
    }
    EXPECT_EQ(c.stored ? "VTR-A" : "", slot(Get_p_aliasNameData(0), side, c.number)) << c.what;
    EXPECT_EQ(c.stored ? "VTR-A" : "", slot(master_.data() + kG0, side, c.number)) << c.what;
    EXPECT_EQ(c.desc ? "VTR-A" : "", slot(Get_p_descript(), side, c.number)) << c.what;
    const uint64_t word = Get_p_RlnkNameLinkFlagSrc()[(c.number - 1) / 32];
    EXPECT_EQ(c.link, ((word >> ((c.number - 1) % 32)) & 1) != 0) << c.what;
    EXPECT_EQ(c.link ? 1 : 0, Get_sendRlnkNametoSwer_flag()) << c.what;
    const std::vector<std::string> flag = {c.side ? "SetDstDescFlag(-1,-1,-1)" : "SetSrcDescFlag(-1,-1,-1)"};
    EXPECT_EQ(c.flag ? flag : std::vector<std::string>{}, Calls()) << c.what;
  }
}

TEST_F(Names, MultipleNameEmptyInDescriptionGroup) {
  SetId(4);
  master_[setup_layout::kRouterDescGroupOff] = 2;
  // Old names everywhere for source 20.
  for (uint8_t* t : {Get_p_aliasNameData(0), Get_p_aliasNameData(2), Get_p_descript(), master_.data() + kG0,
                     master_.data() + kSecond})
    memcpy(t + 19 * 16, "OLD", 3);
  Bytes d = {0, 255, 0x8C, 1, 49, 0, 1, 0, 0, 0x00, 0x05, 0, 20};
  d.resize(29, 0);
  Receive(d);
  for (const uint8_t* t : {Get_p_aliasNameData(0), Get_p_aliasNameData(2), Get_p_descript(), master_.data() + kG0,
                           master_.data() + kSecond})
    EXPECT_EQ("", slot(t, 0, 20));
  EXPECT_EQ((std::vector<std::string>{"SetSrcDescFlag(-1,-1,-1)"}), Calls());
  // A destination entry for group 3 only: alias group 3, nothing else.
  Calls().clear();
  d = {0, 255, 0x8C, 1, 49, 0, 1, 0, 0, 0x80, 0x08, 0, 21, 'M', 'O', 'N'};
  d.resize(29, 0);
  Receive(d);
  EXPECT_EQ("MON", slot(Get_p_aliasNameData(3), 0x4000, 21));
  EXPECT_EQ("", slot(Get_p_descript(), 0x4000, 21));
  EXPECT_TRUE(Calls().empty());
}

// A block collected from the master: position 37 missing is asked for
// every 50 passes while permitted, until it comes.  A revoking poll and a
// plain one before each pass permit every pass.
TEST_F(Names, Collection) {
  SetId(4);
  for (int p = 1; p <= 160; ++p)
    if (p != 37) Receive(single(255, 0x8C, 1, static_cast<uint8_t>(p), 3, 0, p, "N"));
  Drain();
  Calls().clear();
  int requests = 0;
  for (int pass = 0; pass < 150; ++pass) {
    Poll(0x80);
    Poll();
    Rlnk_Pass();
    for (const Bytes& d : SentData()) {
      EXPECT_EQ((Bytes{0, 1, 12, 4, 26, 1, 37, 3}), d) << pass;
      ++requests;
    }
  }
  EXPECT_EQ(3, requests);
  // Without permission nothing goes.
  Poll(0x80);
  for (int pass = 0; pass < 100; ++pass) Rlnk_Pass();
  EXPECT_TRUE(SentData().empty());
  EXPECT_TRUE(Calls().empty());
  // Position 37 arrives: the next step ends the collection.
  Receive(single(255, 0x8C, 1, 37, 3, 0, 37, "N"));
  Calls().clear();
  for (int pass = 0; pass < 50; ++pass) Rlnk_Pass();
  EXPECT_EQ((std::vector<std::string>{"tallySetup_SRAMfromDescriptName(-1,-1,-1)",
                                      "tallySetup_DescriptNamefromSRAM(-1,-1,-1)", "ChkSrcNameFlag(-1,-1,-1)",
                                      "ChkDstNameFlag(-1,-1,-1)"}),
            Calls());
  Calls().clear();
  for (int pass = 0; pass < 100; ++pass) {
    Poll();
    Rlnk_Pass();
  }
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(SentData().empty());
}

// The number-0 marker: from the master it marks, from a third station not.
TEST_F(Names, NumberZeroMarks) {
  SetId(4);
  for (int p = 1; p <= 159; ++p) Receive(single(255, 0x8C, 1, static_cast<uint8_t>(p), 1, 0, p, "N"));
  Receive(single(255, 0x0C, 9, 160, 1, 0, 0, ""));
  for (int pass = 0; pass < 50; ++pass) {
    Poll();
    Rlnk_Pass();
  }
  EXPECT_EQ((std::vector<Bytes>{{0, 1, 12, 4, 26, 1, 160, 1}}), SentData());
  Receive(single(255, 0x8C, 1, 160, 1, 0, 0, ""));
  Calls().clear();
  for (int pass = 0; pass < 50; ++pass) Rlnk_Pass();
  EXPECT_EQ(4u, Calls().size());
}

TEST_F(Names, Accessors) {
  EXPECT_EQ(-1, Get_descript_sname(1024, 0));
  EXPECT_EQ(1u, Count(FileLog(), "Get_descript_sname : number=1024 Over"));
  for (int i = 0; i < 10; ++i) Get_descript_sname(-1, 0);
  EXPECT_EQ(10u, Count(FileLog(), "Get_descript_sname : number="));
  EXPECT_EQ(-1, Get_descript_dname(3, 16));
  EXPECT_EQ(1u, Count(FileLog(), "Get_descript_dname : offset=16 Over"));
  EXPECT_EQ(16, Get_size_descript_sname(2000));
  EXPECT_EQ(1u, Count(FileLog(), "Get_size_descript_sname : number=2000 Over"));
  EXPECT_EQ(Get_p_aliasNameData(0), Get_p_aliasNameData(8));
  EXPECT_EQ(1u, Count(FileLog(), "Get_p_aliasNameData : group=8 Over"));
  EXPECT_EQ(256, Get_size_RlnkNameLinkFlagSrc());
  Set_RlnkNameLinkFlagSrc(32, 1);
  EXPECT_EQ(1u, Count(FileLog(), "Set_RlnkNameLinkFlagSrc : src=32 Over"));
  Set_RlnkNameLinkFlagSrc(31, 5);
  EXPECT_EQ(5u, Get_p_RlnkNameLinkFlagSrc()[31]);
  EXPECT_EQ(Get_p_descript(), reinterpret_cast<const uint8_t*>(Get_p_descript_sname(0)));
  EXPECT_EQ(Get_p_descript() + 0x4000 + 16, reinterpret_cast<const uint8_t*>(Get_p_descript_dname(1)));
}

}  // namespace
