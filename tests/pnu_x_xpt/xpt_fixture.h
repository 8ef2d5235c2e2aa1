// A started setup store with the crosspoint row state and inhibits at
// their start values.
#pragma once
#include <cstdio>
#include <string>
#include <cstring>
#include <vector>

#include "lgblock/lgblock.h"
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
    // A block model a test built (trees, node states) must not reach the
    // next test: its rows would answer with the old shift state.
    LgBlock_ResetForTest();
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

namespace xpt_test {
using Bytes = std::vector<uint8_t>;
// Packets a recorder took: {target, packet id, data ...}.
inline std::vector<Bytes>& Packets() {
  static std::vector<Bytes> v;
  return v;
}
inline int RecordPacket(int target, int pid, const uint8_t* data, int length) {
  Bytes p{uint8_t(target), uint8_t(pid)};
  p.insert(p.end(), data, data + length);
  Packets().push_back(p);
  return 1;
}
// A press on a row of `block`: device number row_hi << 8 | button, the
// press kind as the event's value.
inline LG_EV_MESSAGE RowEvent(int block, int row_hi, int button, int kind) {
  LG_EV_MESSAGE e{};
  e.block = uint8_t(block);
  e.type = 5;
  e.number = uint16_t(row_hi << 8 | button);
  int32_t k = kind;
  memcpy(e.value, &k, sizeof k);
  return e;
}
}  // namespace xpt_test
