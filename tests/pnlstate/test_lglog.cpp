// The input event log: a golden table of lines, and the file-log line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/flog.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgdev.h"
#include "pnlstate/pnlstate.h"
#include "testutil.h"

namespace {

// Builds input events by hand, formats each one into a text line and compares that line with the
// exact text expected. A line is four pieces in a row: block name, device type, device number
// name, and a value text that depends on the device type. The later tests shrink the output buffer
// to pin where text is cut or dropped, then send one event through the file log and read the log
// back. Events start zeroed, and the given words fill the value bytes from the front.
LG_EV_MESSAGE ev(uint8_t block, uint8_t type, uint16_t number, std::initializer_list<int16_t> words) {
  LG_EV_MESSAGE e{};
  e.block = block;
  e.type = type;
  e.number = number;
  int i = 0;
  for (int16_t w : words) {
    // Words are stored in host byte order, two bytes apart, so {-2, 3, -4} fills bytes 0 to 5 and
    // the rest stay zero.
    memcpy(e.value + i, &w, 2);
    i += 2;
  }
  return e;
}

// The block piece of a block with a name: the name padded to 12 and a comma.
std::string blk(int b) {
  char t[32];
  // Pads a short name and cuts a long one, so the piece is 13 characters either way. The index is
  // not range checked, so the row for block 200 spells out its own text.
  snprintf(t, sizeof t, "%-12.12s,", lg_block_name[b]);
  return t;
}

struct Case {
  const char* what;
  LG_EV_MESSAGE event;
  std::string line;
};

}  // namespace

TEST(InputEventLog, GoldenLines) {
  // For buttons the first word picks the press text: 0 Push, 1 Release, 2 Hold, 3 DoubleClick, and
  // 7 falls through to Unknown(07). Knob words print as signed values in hex, so -1 gives ffffffff
  // but 0x12 gives 0012. The trackball row stops after 24 value characters, which leaves Z=ffff of
  // fffffffc.
  const Case cases[] = {
      {"ten-key ENTER pushed", ev(27, 0, 0x100, {0, 0}), "Tenkey      ,Button   ,ENTER       , Push"},
      {"ten-key B0 pushed", ev(27, 0, 0x102, {0, 0}), "Tenkey      ,Button   ,B0          , Push"},
      {"ten-key B9, double click", ev(27, 0, 0x10B, {3, 0}), "Tenkey      ,Button   ,B9          , DoubleClick"},
      {"ten-key DEV3", ev(27, 5, 0x135, {2, 0}), "Tenkey      ,LED Btn  ,DEV3        , Hold"},
      {"no name kind on block 0", ev(0, 0, 0x100, {0, 0}), blk(0) + "Button   ,Unknown:0100, Push"},
      {"crosspoint row 1 released", ev(99, 5, 0x205, {1, 0}), blk(99) + "LED Btn  ,Row-1(05)   , Release"},
      {"crosspoint row 2", ev(143, 5, 0x37F, {0, 0}), blk(143) + "LED Btn  ,Row-2(7f)   , Push"},
      {"crosspoint number out of the rows", ev(99, 5, 0x280, {0, 0}), blk(99) + "LED Btn  ,Unknown:0280, Push"},
      {"crosspoint pad", ev(142, 6, 3, {0, 0}), blk(142) + "LCD Btn  ,XptPad(4)   , Push"},
      {"keyer knob -1", ev(117, 1, 0x100, {-1}), blk(117) + "Volume   ,Knob1       , VOL=ffffffff"},
      {"menu knob 5", ev(34, 1, 0x104, {0x12}), "MENU        ,Volume   ,Knob5       , VOL=0012"},
      {"menu PREFS8", ev(34, 5, 0x127, {0, 0}), "MENU        ,LED Btn  ,PREFS8      , Push"},
      {"trackball cut at 24", ev(121, 4, 0, {-2, 3, -4}), blk(121) + "TrackBall,Trackball   , X=fffffffe,Y=0003,Z=ffff"},
      {"joystick", ev(121, 3, 0, {1, 2, 3}), blk(121) + "JoyStick ,Joystick    , X=0001,Y=0002,Z=0003"},
      {"transition fader", ev(100, 2, 0, {0x3ff, 0x10}), blk(100) + "Fader    ,Fader       , M=03ff,S=0010"},
      {"transition KEY8_AUTO", ev(144, 5, 0x4F, {0, 0}), blk(144) + "LED Btn  ,KEY8_AUTO   , Push"},
      {"Varo ver BANK02", ev(141, 5, 0x13, {0, 0}), blk(141) + "LED Btn  ,BANK02      , Push"},
      {"Varo ver pad BC", ev(101, 6, 0x10E, {0, 0}), blk(101) + "LCD Btn  ,BC          , Push"},
      {"block 125 has no kind", ev(125, 5, 0x0, {0, 0}), blk(125) + "LED Btn  ,Unknown:0000, Push"},
      {"trackball CH12", ev(121, 5, 0x15, {0, 0}), blk(121) + "LED Btn  ,CH12        , Push"},
      {"utility pad B24", ev(123, 6, 0x117, {0, 0}), blk(123) + "LCD Btn  ,B24         , Push"},
      {"utility TRANS_RATE3", ev(122, 5, 0x109, {0, 0}), blk(122) + "LED Btn  ,TRANS_RATE3 , Push"},
      {"key transition KEY8_AUTO2", ev(167, 5, 0x1F, {0, 0}), blk(167) + "LED Btn  ,KEY8_AUTO2  , Push"},
      {"key fader KEY2_AUTO", ev(168, 5, 0x41, {0, 0}), blk(168) + "LED Btn  ,KEY2_AUTO   , Push"},
      {"multi-function DRCT RCALL", ev(172, 5, 0x200, {0, 0}), blk(172) + "LED Btn  ,DRCT RCALL  , Push"},
      {"press kind 7", ev(27, 0, 0x100, {7, 0}), "Tenkey      ,Button   ,ENTER       , Unknown(07)"},
      {"block 200", ev(200, 0, 0x100, {0, 0}), "Unknown(c8)Button   ,Unknown:0100, Push"},
      {"device type 40", ev(27, 40, 0x100, {0x1234, 0}), "Tenkey      ,Unknown(28),Unknown:0100, Unknown(1234)"},
      {"device type 8 (LCD)", ev(27, 8, 1, {5, 0}), "Tenkey      ,LCD      ,Unknown:0001, Unknown(05)"},
  };
  for (const Case& c : cases) {
    // Room for 81 characters and the terminator, the limit checked below.
    char line[82];
    lglog_FormatLine(&c.event, line, sizeof line);
    EXPECT_EQ(c.line, line) << c.what;
    EXPECT_LE(strlen(line), 81u) << c.what;
  }
}

TEST(InputEventLog, NamePieceIsCutLikeSnprintf) {
  LG_EV_MESSAGE e = ev(27, 0, 0x100, {0, 0});
  // Eight bytes hold seven characters and the terminator: ENTER and two of its padding spaces.
  char t[8];
  lglogConvlgdevNum(&e, t, sizeof t);
  EXPECT_STREQ("ENTER  ", t);
  char full[32];
  lglogConvlgdevNum(&e, full, sizeof full);
  EXPECT_STREQ("ENTER       , ", full);
}

// A short line buffer keeps the pieces that fit and drops the rest.
TEST(InputEventLog, PieceThatDoesNotFitDropsTheRest) {
  LG_EV_MESSAGE e = ev(27, 0, 0x100, {0, 0});
  // The first two pieces take 13 + 10 = 23 characters. The 14 of the name piece would make 37,
  // over the 29 that fit, so that piece is left out whole instead of being cut.
  char line[30];
  lglog_FormatLine(&e, line, sizeof line);
  EXPECT_STREQ("Tenkey      ,Button   ,", line);
}

TEST(InputEventLog, WritesOneFileLogLineTaggedLg) {
  testutil::TempDir dir;
  ASSERT_EQ(0, flog_open(1, dir.path().c_str(), "kesmund"));
  LG_EV_MESSAGE e = ev(27, 0, 0x100, {1, 0});
  lglogInputData(&e);
  // Closed before the directory is read, so the line is looked for in a finished file.
  flog_close();
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) all += testutil::ReadFile(entry.path());
  EXPECT_NE(std::string::npos, all.find("[lg  ] Tenkey      ,Button   ,ENTER       , Release\n")) << all;
}
