// Copy and swap: two panel units in one process, each with its own
// decoder pass (the process unit id switched per delivery), joined by
// fake menu queues, with a fake file service keeping each unit's copy
// buffer and doing its save, load and time-out steps.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "../setup/setup_fixture.h"
#include "common/sysinfo.h"
#include "slots/pnlcmd_slots.h"
#include "menu_if/pnlcopyswap.h"
#include "pnlmain/pnlmain.h"
#include "slots/pnlmain_slots.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Panel {
  PnlDataCopyBuf_t buf{};
  int unsync_passes = 0;
  std::vector<Bytes> menu;  // what this unit's menu received
  bool save_fails = false, load_fails = false;
};
struct World {
  Panel unit[5];
  std::deque<std::pair<int, Bytes>> queue;  // {unit, sub-type 24 data}
  std::vector<std::vector<int>> set_copies, page_copies;
  bool post_fails = false;
};
World& W() {
  static World w;
  return w;
}
Panel& self() { return W().unit[System_GetUid()]; }

int capture(const void* body, int size) {
  const uint8_t* b = static_cast<const uint8_t*>(body);
  if (size < 14 || (b[8] | b[9] << 8) != 24) return 0;
  self().menu.push_back(Bytes(b + 14, b + size));
  return 1;
}
bool post(int n, const uint8_t* d, int unit) {
  if (W().post_fails || unit < 1 || unit > 4) return false;
  W().queue.push_back({unit, Bytes(d, d + n)});
  return true;
}

// The file service's side: once a "second", per unit.
void file_step(int u) {
  System::SetUid(u);
  Panel& p = W().unit[u];
  PnlDataCopyBuf_t& b = p.buf;
  auto finish_self = [&](int result) {
    const int from = b.from, to = b.to;
    b = PnlDataCopyBuf_t();
    W().queue.push_back({u, Bytes{0x80, 0x01, static_cast<uint8_t>(from), static_cast<uint8_t>(to),
                                  static_cast<uint8_t>(result)}});
  };
  if (b.status == 5) {
    if (++p.unsync_passes >= 60) finish_self(1);
    return;
  }
  p.unsync_passes = 0;
  if (b.status == 1) {
    if (p.save_fails) return finish_self(2);
    b.status = 4;
    const uint32_t m = b.bitmap;
    W().queue.push_back({b.to, Bytes{0x80, 0x02, static_cast<uint8_t>(b.from), static_cast<uint8_t>(b.to),
                                     static_cast<uint8_t>(m), static_cast<uint8_t>(m >> 8),
                                     static_cast<uint8_t>(m >> 16), static_cast<uint8_t>(m >> 24), 7}});
  } else if (b.status == 2) {
    finish_self(p.load_fails ? 3 : 0);
  }
}

class CopySwap : public setup_test::SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    PnlMain_LinksResetForTest();
    PnlCmd_LinksResetForTest();
    PnlCopySwap_InstallHooks();
    PnlCopySwap_SetPostForTest(post);
    PnlMain_Links().MenuIf_SendMsgFromPnl = capture;
    W() = World();
    PnlCmdLinks& k = PnlCmd_Links();
    k.File_GetPnlDataCopyBuf = [](PnlDataCopyBuf_t* out) {
      *out = self().buf;
      return 0;
    };
    k.File_SetPnlDataCopyBuf_CopyStatus = [](int expect, const PnlDataCopyBuf_t* next) {
      PnlDataCopyBuf_t& b = self().buf;
      if (b.status != expect || (expect != 0 && (b.from != next->from || b.to != next->to))) return false;
      b = *next;
      return true;
    };
    k.File_InitPnlDataCopyBuf = [] { self().buf = PnlDataCopyBuf_t(); };
    k.File_SetPnlDataCopyBuf_FromPnlReg = [](int g) {
      if (g > 15) return false;
      self().buf.group = g;
      return true;
    };
    for (int i = 0; i < PXC_COUNT; ++i)
      k.xpt_set_copy[i] = [](int f, int t) { W().set_copies.push_back({f, t}); };
    k.xpt_page_copy[0] = [](int fs, int fp, int ts, int tp) { W().page_copies.push_back({fs, fp, ts, tp}); };
  }
  void TearDown() override {
    PnlCopySwap_SetPostForTest(nullptr);
    PnlMain_LinksResetForTest();
    PnlCmd_LinksResetForTest();
    System::SetUid(1);
    SetupFixture::TearDown();
  }
  // A message of unit `u`'s own menu to its panel.
  void Menu(int u, const Bytes& d) { W().queue.push_back({u, d}); }
  // Delivers queued messages and runs the file services until quiet.
  void Run(int file_passes = 3) {
    for (int round = 0; round < 200; ++round) {
      while (!W().queue.empty()) {
        auto m = W().queue.front();
        W().queue.pop_front();
        System::SetUid(m.first);
        Pnlcmd_CopySwapCmd_Decode(static_cast<int>(m.second.size()), m.second.data());
      }
      if (file_passes-- <= 0) break;
      for (int u = 1; u <= 2; ++u) file_step(u);
    }
  }
  static Bytes Start(int from, int to) { return {0x80, 0x00, uint8_t(from), uint8_t(to), 0, 0, 0, 0x9B}; }
  static Bytes Finish(int from, int to, int r) { return {0x80, 0x01, uint8_t(from), uint8_t(to), uint8_t(r)}; }
};

TEST_F(CopySwap, NormalCopyEndsIdleOnBoth) {
  Menu(2, Start(1, 2));
  Run();
  for (int u = 1; u <= 2; ++u) {
    EXPECT_EQ(0, W().unit[u].buf.status) << u;
    ASSERT_EQ(2u, W().unit[u].menu.size()) << u;
    EXPECT_EQ(Start(1, 2), W().unit[u].menu[0]) << u;
    EXPECT_EQ(Finish(1, 2, 0), W().unit[u].menu[1]) << u;
  }
}

TEST_F(CopySwap, SaveAndLoadFailuresReachTheOtherPanel) {
  W().unit[1].save_fails = true;
  Menu(2, Start(1, 2));
  Run();
  EXPECT_EQ(Finish(1, 2, 2), W().unit[2].menu.back());
  EXPECT_EQ(Finish(1, 2, 2), W().unit[1].menu.back());
  EXPECT_EQ(0, W().unit[2].buf.status);
  W() .unit[1].save_fails = false;
  W().unit[1].menu.clear();
  W().unit[2].load_fails = true;
  Menu(2, Start(1, 2));
  Run();
  EXPECT_EQ(Finish(1, 2, 3), W().unit[1].menu.back());
  EXPECT_EQ(Finish(1, 2, 3), W().unit[2].menu.back());
  EXPECT_EQ(0, W().unit[1].buf.status);
}

TEST_F(CopySwap, SyncAnswerAfterTheTimeOutIsIgnored) {
  Menu(2, Start(1, 2));
  // Deliver only the start: unit 1 never answers in time.
  System::SetUid(2);
  auto m = W().queue.front();
  W().queue.pop_front();
  Pnlcmd_CopySwapCmd_Decode(8, m.second.data());
  ASSERT_EQ(1u, W().queue.size());  // the sync request to unit 1, held back
  const auto held = W().queue.front();
  W().queue.clear();
  for (int i = 0; i < 60; ++i) file_step(2);
  Run(0);
  EXPECT_EQ(0, W().unit[2].buf.status);
  EXPECT_EQ(Finish(1, 2, 1), W().unit[2].menu.back());
  // The late sync answer changes nothing and posts nothing.
  System::SetUid(2);
  const Bytes answer = {0x80, 0x04, 1, 2, 0, 0, 0, 0x9B};
  Pnlcmd_CopySwapCmd_Decode(8, answer.data());
  EXPECT_TRUE(W().queue.empty());
  EXPECT_EQ(0, W().unit[2].buf.status);
  (void)held;
}

TEST_F(CopySwap, RefusalsAndStrayMessages) {
  MarkLog();
  Menu(2, Start(1, 3));  // to not self
  Menu(2, Start(2, 2));  // from self
  Menu(2, Start(0, 2));  // from 0
  Run(0);
  EXPECT_TRUE(W().unit[2].menu.empty());
  const std::string log = LogText();
  // File-log lines are cut at the log's line width: the start of each.
  EXPECT_NE(std::string::npos, log.find("PnlDataCopyStart : To"));
  EXPECT_NE(std::string::npos, log.find("PnlDataCopyStart : Fr"));
  EXPECT_NE(std::string::npos, log.find("is_range_from_to_uid : from_uid=0"));
  // A second start while copying: result 1, the first copy goes on.
  Menu(2, Start(1, 2));
  Menu(2, Start(3, 2));
  Run(0);
  EXPECT_EQ(Finish(3, 2, 1), W().unit[2].menu.back());
  EXPECT_EQ(1, W().unit[2].buf.from);
  // Stray load start and finish of another pair change nothing.
  System::SetUid(1);
  const int st1 = W().unit[1].buf.status;
  const Bytes load = {0x80, 0x02, 3, 1, 0, 0, 0, 0, 5};
  Pnlcmd_CopySwapCmd_Decode(9, load.data());
  const Bytes fin = Finish(1, 3, 0);
  Pnlcmd_CopySwapCmd_Decode(5, fin.data());
  EXPECT_EQ(st1, W().unit[1].buf.status);
  // The first copy still completes.
  Run();
  EXPECT_EQ(Finish(1, 2, 0), W().unit[2].menu.back());
  EXPECT_EQ(0, W().unit[2].buf.status);
  // A failed post of the first sync request ends the copy at once.
  W().post_fails = true;
  System::SetUid(2);
  const Bytes s = Start(1, 2);
  Pnlcmd_CopySwapCmd_Decode(8, s.data());
  EXPECT_EQ(Finish(1, 2, 1), W().unit[2].menu.back());
  EXPECT_EQ(0, W().unit[2].buf.status);
}

TEST_F(CopySwap, XptPadCopy) {
  System::SetUid(1);
  MarkLog();
  struct C {
    Bytes req;
    const char* log;  // nullptr: copied and echoed
  };
  const C cases[] = {
      // (file-log lines are cut at the log's line width)
      {{0x80, 0x10, 0x00, 0xFF, 0x81, 0xFF}, "XptPadCopy : EA Mi"},
      {{0x80, 0x10, 0x01, 0x03, 0x41, 0xFF}, "XptPadCopy : Page"},
      {{0x80, 0x10, 0x07, 0xFF, 0x41, 0xFF}, "XptPadCopy : EA Un"},
      {{0x00, 0x10, 0x01, 0xFF, 0x41, 0xFF}, "XptPadCopy : Rece"},
  };
  for (const C& c : cases) {
    self().menu.clear();
    Pnlcmd_CopySwapCmd_Decode(6, c.req.data());
    EXPECT_TRUE(self().menu.empty()) << c.log;
    EXPECT_NE(std::string::npos, LogText().find(c.log)) << c.log;
  }
  EXPECT_TRUE(W().set_copies.empty());
  // Whole ME set with the utility-mode assignment: every step, echoed.
  const Bytes me = {0x80, 0x10, 0x01, 0xFF, 0x41, 0xFF};
  Pnlcmd_CopySwapCmd_Decode(6, me.data());
  EXPECT_EQ(static_cast<size_t>(PXC_COUNT), W().set_copies.size());
  EXPECT_EQ((std::vector<int>{1, 7}), W().set_copies[0]);
  EXPECT_EQ(me, self().menu.back());
  // AUX sets: without the utility-mode assignment.
  W().set_copies.clear();
  const Bytes aux = {0x80, 0x10, 0x81, 0xFF, 0x82, 0xFF};
  Pnlcmd_CopySwapCmd_Decode(6, aux.data());
  EXPECT_EQ(static_cast<size_t>(PXC_COUNT - 1), W().set_copies.size());
  EXPECT_EQ(aux, self().menu.back());
  // One page.
  const Bytes page = {0x80, 0x10, 0x02, 0x03, 0x05, 0x0E};
  Pnlcmd_CopySwapCmd_Decode(6, page.data());
  EXPECT_EQ((std::vector<std::vector<int>>{{2, 3, 5, 14}}), W().page_copies);
  // Set code table, short messages and unknown codes.
  EXPECT_EQ(11, xptpad_conv_effect_address_no(0x45));
  EXPECT_EQ(255, xptpad_conv_effect_address_no(0x46));
  EXPECT_EQ(255, xptpad_conv_effect_address_no(0x80));
  const Bytes unknown = {0x80, 0x20};
  Pnlcmd_CopySwapCmd_Decode(2, unknown.data());
  EXPECT_NE(std::string::npos, LogText().find("Unknown CMD (8020)"));
  self().menu.clear();
  Pnlcmd_CopySwapCmd_Decode(5, me.data());
  EXPECT_TRUE(self().menu.empty());
}

}  // namespace
