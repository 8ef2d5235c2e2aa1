// General messages: byte-order conversion table, creator, bounded reader.
#include <gtest/gtest.h>

#include <vector>

#include "menu_fmt/menu_genmsg.h"

namespace {

// Each table row runs EndianConvert_MENU in place on a copy of its fields and a two-byte code,
// then compares both with the expected bytes. The second test builds a general message with
// Menu_GenMsgCreator_create and parses the same buffer with Menu_GenMsg_Parse. It changes header
// fields between calls, so its later checks depend on the order of the earlier steps.
struct ConvCase {
  int sub_type;
  uint16_t code;
  std::vector<uint8_t> fields;
  std::vector<uint8_t> code_out;
  std::vector<uint8_t> fields_out;
};

}  // namespace

TEST(MenuGenMsg, EndianConvertTable) {
  const std::vector<uint8_t> f10 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const ConvCase cases[] = {
      {2, 0x8123, f10, {0x81, 0x23}, f10},
      {18, 0x0001, f10, {0x00, 0x01}, f10},
      {22, 0x8005, f10, {0x80, 0x05}, f10},
      {10, 0x9035, f10, {0x90, 0x35}, {0, 1, 5, 4, 3, 2, 6, 7, 8, 9, 10}},
      {10, 0x9060, f10, {0x90, 0x60}, {0, 1, 5, 4, 3, 2, 6, 7, 8, 9, 10}},
      {10, 0x903D, f10, {0x90, 0x3D}, {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10}},
      {10, 0x90AB, f10, {0x90, 0xAB}, {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {10, 0x9084, f10, {0x90, 0x84}, {0, 1, 2, 3, 4, 5, 9, 8, 7, 6, 10}},
      {10, 0x9088, f10, {0x90, 0x88}, {0, 1, 2, 3, 4, 5, 9, 8, 7, 6, 10}},
      {10, 0x9092, f10, {0x90, 0x92}, {0, 1, 2, 4, 3, 5, 6, 7, 8, 9, 10}},
      {10, 0x9096, f10, {0x90, 0x96}, {1, 0, 2, 6, 5, 4, 3, 7, 8, 9, 10}},
      {10, 0x9007, f10, {0x90, 0x07}, f10},
      {11, 0x0180, f10, {0x80, 0x01}, f10},  // untouched: host order stays
      {11, 0x8007, f10, {0x80, 0x07}, {0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10}},
      {11, 0x8013, f10, {0x80, 0x13}, {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {11, 0x8100, f10, {0x81, 0x00}, f10},
      {15, 0x8002, f10, {0x80, 0x02}, {0, 4, 3, 2, 1, 5, 6, 7, 8, 9, 10}},
      {19, 0x800E, f10, {0x80, 0x0E}, {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {13, 0x0280, f10, {0x80, 0x02}, f10},
      {12, 0x8002, f10, {0x02, 0x80}, f10},  // sub-type outside the table
      {24, 0x9035, f10, {0x35, 0x90}, f10},
      // Fields past the data are left alone.
      {10, 0x9084, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0x90, 0x84}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {10, 0x9096, {1, 2, 3, 4, 5}, {0x90, 0x96}, {2, 1, 3, 4, 5}},
      {10, 0x90AB, {1}, {0x90, 0xAB}, {1}},
  };
  for (const ConvCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sub_type << "/" << std::hex << c.code);
    uint8_t code[2];
    // Stores the code low byte first: 0x9035 starts as 35 90, which is what the row for sub-type
    // 24 still expects afterwards.
    MenuMsg_SetU16(code, c.code);
    std::vector<uint8_t> f = c.fields;
    // The size limits each swap. Code 0x9084 reverses bytes 6 to 9, so nine bytes stay as they
    // are; 0x9096 on five bytes swaps bytes 0 and 1 but skips the run 3 to 6.
    EndianConvert_MENU(c.sub_type, f.data(), f.size(), code);
    EXPECT_EQ(c.code_out, std::vector<uint8_t>(code, code + 2));
    EXPECT_EQ(c.fields_out, f);
  }
  uint8_t code[2] = {0x01, 0x90};
  EndianConvert_MENU(10, nullptr, 5, code);  // no fields: only the code
  EXPECT_EQ(0x90, code[0]);
}

TEST(MenuGenMsg, CreatorAndReader) {
  uint8_t msg[kStdMsgBodySize];
  const uint8_t data[] = {0x80, 0x01, 0x00};
  ASSERT_EQ(msg, Menu_GenMsgCreator_create(msg, sizeof msg, 10, data, 3));
  // Fourteen header bytes, low byte first: 1 and 9 in four bytes each, sub-type 10 in two, length
  // 3 in four. The data follows at offset 14, giving 17 in all.
  const std::vector<uint8_t> head = {1, 0, 0, 0, 9, 0, 0, 0, 10, 0, 3, 0, 0, 0, 0x80, 0x01, 0x00};
  EXPECT_EQ(head, std::vector<uint8_t>(msg, msg + head.size()));
  EXPECT_EQ(17, Menu_GenMsgCreator_getMsgLength(Menu_GenMsgCreator_get(msg)));
  MenuGenMsgView v{};
  ASSERT_TRUE(Menu_GenMsg_Parse(msg, 17, &v));
  EXPECT_EQ(10, v.sub_type);
  EXPECT_EQ(3, v.length);
  EXPECT_EQ(msg + 14, v.data);
  EXPECT_FALSE(Menu_GenMsg_Parse(msg, 16, &v)) << "length beyond the bytes present";
  EXPECT_FALSE(Menu_GenMsg_Parse(msg, 13, &v));
  msg[4] = 4;
  EXPECT_FALSE(Menu_GenMsg_Parse(msg, 17, &v)) << "not a general message";
  // Puts the 9 back, so that only the length of -1 can cause the next refusal.
  MenuMsg_SetI32(msg + 4, 9);
  MenuMsg_SetI32(msg + 10, -1);
  EXPECT_FALSE(Menu_GenMsg_Parse(msg, sizeof msg, &v));

  // The array holds three bytes, so the refusal has to come before any data is copied.
  EXPECT_EQ(nullptr, Menu_GenMsgCreator_create(msg, sizeof msg, 10, data, kMenuGenMsgDataMax + 1));
  EXPECT_EQ(nullptr, Menu_GenMsgCreator_create(msg, 16, 10, data, 3));
  EXPECT_EQ(nullptr, Menu_GenMsgCreator_create(msg, sizeof msg, 10, nullptr, 3));
  // Null data is accepted with length 0, and 14 bytes hold exactly the header.
  EXPECT_EQ(msg, Menu_GenMsgCreator_create(msg, 14, 11, nullptr, 0));
}
