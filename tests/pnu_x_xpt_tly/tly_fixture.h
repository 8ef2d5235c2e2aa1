// The crosspoint tallies in a test: the panel modules' fixture (own run
// root, queue keys, output queue, setup buffers), every tally slot empty
// and the status images clear.  Images are filled by running answers
// through the command handler's decoders.
#pragma once
#include <cstring>
#include <vector>

#include "cmd_ctrl/zvkxcmd.h"
#include "duv_cmd/zvkbuf.h"
#include "lgblock/lgblock.h"
#include "lgblock/pnlbuf.h"
#include "pnlmain/pnl_fixture.h"
#include "pnu_x_xpt/xpt_rowstate.h"
#include "pnu_x_xpt_tly/tly_common.h"
#include "pnu_x_xpt_tly/tly_links.h"
#include "setup/setup_items.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"

namespace tly_test {

// What a character display shows: (two-line marker, first text, second
// text); marker -1 for a display never drawn.
struct Shown {
  int mode;
  std::string first, second;
  bool operator==(const Shown&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Shown& s) {
  return o << "{" << s.mode << ", \"" << s.first << "\", \"" << s.second << "\"}";
}
inline Shown ShowOf(const LgDevCharDispStatus_t& r) {
  const auto& d = r.disp;
  if (d.line_count == 0) return {-1, "", ""};
  if (d.mode == 0) return {0, d.line[0].text, ""};
  return {1, d.line[1].text, d.line[0].text};  // block A holds the second text
}

class TlyFixture : public pnl_test::PnlFixture {
 protected:
  static void SetUpTestSuite() {
    zvkCmd_initTable(ZvkXcTbl);
    zvkXCmd_RegisterWidePaths();
  }
  static void TearDownTestSuite() { zvkCmd_FreeTable(ZvkXcTbl); }
  void SetUp() override {
    PnlFixture::SetUp();
    XptTly_LinksResetForTest();
    devTly_ResetForTest();
    memset(ZvkXBuf_Tally, 0, sizeof ZvkXBuf_Tally);
    memset(ZvkBuf_Tally, 0, sizeof ZvkBuf_Tally);
    memset(QdeBuf_Tally, 0, sizeof QdeBuf_Tally);
    wkFirstCmd = 0;
  }
  void TearDown() override {
    if (!init_status_.empty()) SetupMasterPanel = saved_master_;
    XptTly_LinksResetForTest();
    PnlFixture::TearDown();
  }
  // The crosspoint block of ME `me` as the main half of a line of its
  // own; the block, -1 when none.
  static int MainMeBlock(int me) {
    const int block = Lgblock_ConvMeToLgBlockNum_Xpt(me);
    if (block < 0) return block;
    LgBlockConvData& c = LgBlockConvDataTbl[block];
    c.block = static_cast<uint32_t>(block);
    c.me = static_cast<uint8_t>(me);
    c.effMe = static_cast<uint8_t>(me);
    c.mainSub = 0;
    c.dualMe = 0;
    c.line = 255;
    return block;
  }
  // An initial status of the test's own (the crosspoint pad records and
  // the global area), until the test ends.
  void UseInitStatus() {
    if (init_status_.empty()) saved_master_ = SetupMasterPanel;
    init_status_.assign(setup_layout::kInitPayloadOff + 16384, 0);
    SetupMasterPanel = init_status_.data();
  }
  // Byte `index` of engineering setup item `code`.
  uint8_t& Stup(uint16_t code, size_t index = 0) {
    int table = -1;
    const int row = PnlStup_FindRow(code, &table);
    EXPECT_GE(row, 0) << std::hex << code;
    return eng[Get_p_PnlStupEngTbl()[row].buf_offset + index];
  }
  // Runs a whole ROV3 answer (pid and length filled in) through the
  // decoder into unit 1's image; true when a leaf took it.
  static bool Rov3(std::vector<uint8_t> body) {
    std::vector<uint8_t> p = {kRov3Pid, 0, 0};
    p.insert(p.end(), body.begin(), body.end());
    const size_t n = p.size() - 3;
    p[1] = static_cast<uint8_t>(n >> 8);
    p[2] = static_cast<uint8_t>(n);
    return zvkXCmd_decode(PktView(p.data(), p.size()), 3, ZvkXcTbl, 1, ZvkXFlag_TallyUnit(1),
                          ZvkXBuf_TallyUnit(1), nullptr) == 1;
  }
  // ME bus crosspoint answer: pair, on-air and use-key-source flags.
  static bool MeXpt(int me, int bus, int pair, bool on_air, bool key_src) {
    const unsigned w = static_cast<unsigned>(pair) | (on_air ? 0x4000u : 0) | (key_src ? 0x8000u : 0);
    return Rov3({static_cast<uint8_t>(me), 0x80, 0, 1, static_cast<uint8_t>(bus), static_cast<uint8_t>(w >> 8),
                 static_cast<uint8_t>(w)});
  }
  // Pair information of one pair: {kind, code} of each half.
  static bool PairInfo(int pair, int kind0, uint16_t code0, int kind1, uint16_t code1) {
    return Rov3({0xA1, 0xB0, 0, 1, static_cast<uint8_t>(pair >> 8), static_cast<uint8_t>(pair),
                 static_cast<uint8_t>(kind0), static_cast<uint8_t>(kind1), static_cast<uint8_t>(code0 >> 8),
                 static_cast<uint8_t>(code0), static_cast<uint8_t>(code1 >> 8), static_cast<uint8_t>(code1)});
  }
  // Name (16 characters, padded with NUL) of a primitive code in its kind.
  static bool Name(int kind, uint16_t code, const std::string& text) {
    std::vector<uint8_t> b = {0xA1, 0xB5, static_cast<uint8_t>(kind), static_cast<uint8_t>(code >> 8),
                              static_cast<uint8_t>(code)};
    for (size_t i = 0; i < 16; ++i) b.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    return Rov3(b);
  }
  static bool Colour(int kind, uint16_t code, int colour) {
    return Rov3({0xA1, 0xB9, static_cast<uint8_t>(kind), static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code),
                 static_cast<uint8_t>(colour)});
  }
  // ME `me`'s crosspoint block as a main-set block on no panel line whose
  // rows have `count` source buttons and no function buttons; button i
  // of page p shows pair 1 + i + 20 p.  The block, or -1.
  static int UseMeBlock(int me, int count) {
    XptRowState_Init();
    const int block = Lgblock_ConvMeToLgBlockNum_Xpt(me);
    if (block < 0) return -1;
    LgBlockConvData& c = LgBlockConvDataTbl[block];
    c.block = static_cast<uint32_t>(block);
    c.me = static_cast<uint8_t>(me);
    c.effMe = static_cast<uint8_t>(me);
    c.mainSub = 0;
    c.dualMe = 0;
    c.line = 255;
    PnlBuf.row[me].lastPos = static_cast<uint8_t>(count);
    for (int i = 0; i < 3; ++i) PnlBuf.row[me].funcPos[i] = 255;
    XptTly_Links().xpt_to_pair_id = [](int button, int, int, int page) { return 1 + button + 20 * page; };
    return block;
  }
  // Records posted to the output queue since the last call.
  size_t Posted() {
    const size_t n = PnlstatusLog_Count();
    const size_t d = n - posted_mark_;
    posted_mark_ = n;
    return d;
  }

 private:
  size_t posted_mark_ = 0;
  std::vector<uint8_t> init_status_;
  uint8_t* saved_master_ = nullptr;
};

}  // namespace tly_test
