// A started setup store with the crosspoint row state and inhibits at
// their start values.
#pragma once
#include <cstdio>
#include <string>

#include "lgblock/lgblock_slots.h"
#include "lgblock/pnlbuf.h"
#include "pnu_x_xpt/xpt_inhibit.h"
#include "pnu_x_xpt/xpt_links.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "setup_fixture.h"

// Bytes as lower-case hex pairs separated by spaces.
inline std::string XptHex(const uint8_t* d, int n) {
  std::string s;
  char b[4];
  for (int i = 0; i < n; ++i) {
    snprintf(b, sizeof b, i ? " %02x" : "%02x", d[i]);
    s += b;
  }
  return s;
}

class XptFixture : public setup_test::SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    LgBlock_NeighboursResetForTest();
    Xpt_LinksResetForTest();
    Start();
    XptRowState_Init();
    Inhibit_Init();
    MarkLog();
  }
  void TearDown() override {
    LgBlock_NeighboursResetForTest();
    Xpt_LinksResetForTest();
    SetupFixture::TearDown();
  }
  // Lines of the file log after the mark that hold `text`.
  int LogCount(const std::string& text) const {
    int n = 0;
    for (const std::string& l : testutil::Lines(LogText()))
      if (l.find(text) != std::string::npos) ++n;
    return n;
  }
  // Setup row `row` uses table `table` with shift mode `mode`; the rows
  // of command ME `me` have `count` source buttons.
  void Row(int row, int table, int mode, int me, int count) {
    Eng()[9015 + row] = uint8_t(table);
    Eng()[9000 + table] = uint8_t(mode);
    PnlBuf.row[me].lastPos = uint8_t(count);
  }
};
