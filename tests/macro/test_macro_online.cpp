// Event text for the menu (reply 0x800E): the parts and their heads, the
// records of the event in the cell write buffer's read slot and of the
// events chained after it, and the broken chains that send nothing.
#include <cstring>
#include <string>
#include <vector>

#include "macro/macro_buf.h"
#include "macro/macro_event.h"
#include "macro/macro_online.h"
#include "macro/macro_text.h"
#include "macro_fmt/macro_cell.h"
#include "slots/pnlcmd_slots.h"
#include "slots/pnlmain_slots.h"
#include "macro/macro_record.h"
#include "menu_if/pnlmacrocmd.h"
#include "pnlstatus/pnlstatus_slots.h"
#include "snapshot/ss_links.h"
#include "setup_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes>& sent() {
  static std::vector<Bytes> v;
  return v;
}
int& accept() {
  static int n = 1000;
  return n;
}

TEST(MacroEventText, PartLengths) {
  auto lines = [](int n, int each) {  // n lines of `each` bytes, LF included
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(size_t(each - 1), 'a') + "\n";
    return s;
  };
  struct {
    const char* what;
    std::string text;
    size_t first;
  } cases[] = {
      {"short text is one part", lines(3, 100), 300},
      {"1011 bytes are one part", lines(1, 1011), 1011},
      {"1012 bytes end on the LF at 1012", lines(1, 1012), 1012},
      {"2500 bytes: last LF at or before 1012", lines(25, 100), 1000},
      // Built by append (GCC 12 at -O2 warns a false bound on a
      // temporary string plus a literal).
      {"LF at 756 only", std::string(755, 'a').append("\n").append(400, 'b'), 756},
      {"LF at 755 is too early: cut at 1012", std::string(754, 'a').append("\n").append(400, 'b'), 1012},
  };
  for (const auto& c : cases) EXPECT_EQ(c.first, MacroOnLine_PartLength(c.text.data(), c.text.size())) << c.what;
}

class MacroEventTextTest : public setup_test::SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    Macro_ResetForTest();
    Macro_InstallHooks();
    Start();
    MacroFileData_TransRegisterSet();
    sent().clear();
    accept() = 1000;
    PnlMain_Links().DbgMacroCmdSendPrint = [](int n, const uint8_t* d) {
      if (n >= 2 && d[0] == 0x0E && d[1] == 0x80) sent().emplace_back(d, d + n);
    };
    PnlMain_Links().MenuIf_SendMsgFromPnl = [](const void*, int) { return accept()-- > 0 ? 1 : 0; };
  }
  void TearDown() override {
    PnlMain_Links().DbgMacroCmdSendPrint = nullptr;
    PnlMain_Links().MenuIf_SendMsgFromPnl = nullptr;
    SetupFixture::TearDown();
  }
  // Stored head at `head` with data cells `data` right after it; the last
  // data cell links to `next`.
  static void Event(uint8_t* cells, int head, int id, std::vector<Bytes> data, int next = 0xFFFF) {
    uint8_t* h = cells + head * kMacroCellBytes;
    memset(h, 0, kMacroCellBytes);
    h[0] = kMacroCellStoredHead;
    MacroCell_Put16(h + 2, id);
    MacroCell_Put16(h + 4, data.empty() ? 0xFFFF : head + 1);
    for (size_t i = 0; i < data.size(); ++i) {
      uint8_t* c = cells + (head + 1 + int(i)) * kMacroCellBytes;
      memset(c, 0, kMacroCellBytes);
      c[0] = kMacroCellDataKind;
      MacroCell_Put16(c + 2, i + 1 < data.size() ? head + 2 + int(i) : next);
      memcpy(c + 4, data[i].data(), data[i].size());
    }
  }
  static uint8_t* ReadSlot() { return MacroCWB_Slot(MacroCWBGetReadPointer()); }
  static std::string Text(const Bytes& m) { return std::string(m.begin() + 12, m.end()); }
};

// Through the menu command slot: one event, one part.
TEST_F(MacroEventTextTest, OneEvent) {
  Event(ReadSlot(), 0, 6, {{3, 8, 1, 0}});
  ASSERT_NE(nullptr, PnlCmd_Links().MacroOnLine_Crnt_WK_Event_Data);
  PnlCmd_Links().MacroOnLine_Crnt_WK_Event_Data(0);
  ASSERT_EQ(1u, sent().size());
  const std::string t = "Event?,KeyCut,ME?,ME4,Key?,Key2,Direction?,ToOn\r\n";
  const Bytes& m = sent()[0];
  EXPECT_EQ((Bytes{0x0E, 0x80, 0, 0, 1, 1, 0, 0, 0, uint8_t(t.size()), 0, 1}), Bytes(m.begin(), m.begin() + 12));
  EXPECT_EQ(t, Text(m));
}

// The last data cell of an event leads to the next event's head: both are
// written; a head without data cells ends the walk.
TEST_F(MacroEventTextTest, ChainedEvents) {
  uint8_t* s = ReadSlot();
  Event(s, 0, 6, {{3, 8, 1, 0}}, 5);
  Event(s, 5, 4, {{1, 2}}, 9);
  Event(s, 9, 4, {});
  MacroOnLine_Crnt_WK_Event_Data(0);
  ASSERT_EQ(1u, sent().size());
  EXPECT_EQ("Event?,KeyCut,ME?,ME4,Key?,Key2,Direction?,ToOn\r\nEvent?,MECut,ME?,ME2\r\n", Text(sent()[0]));
  EXPECT_EQ(2, sent()[0][11]);
}

// A link to a vacant cell, or past 8999, sends nothing.
TEST_F(MacroEventTextTest, BrokenChainSendsNothing) {
  uint8_t* s = ReadSlot();
  Event(s, 0, 6, {{3, 8, 1, 0}}, 20);
  memset(s + 20 * kMacroCellBytes, 0, kMacroCellBytes);
  MacroOnLine_Crnt_WK_Event_Data(0);
  Event(s, 0, 6, {{3, 8, 1, 0}}, 9500);
  MacroOnLine_Crnt_WK_Event_Data(0);
  EXPECT_TRUE(sent().empty());
  Event(s, 0, 6, {{3, 8, 1, 0}});
  MacroOnLine_Crnt_WK_Event_Data(0);
  EXPECT_EQ(1u, sent().size());  // the same path does send a sound event
}

// A long text goes in parts whose heads count them; a refused send stops
// the rest.
TEST_F(MacroEventTextTest, PartsAndRefusedSend) {
  std::string text;
  for (int i = 0; i < 25; ++i) text += std::string(99, 'x') + "\n";
  EXPECT_EQ(3, MacroOnLine_SendEventText(7, text.data(), text.size(), 300));
  ASSERT_EQ(3u, sent().size());
  const int lens[3] = {1000, 1000, 500};
  for (int i = 0; i < 3; ++i) {
    const Bytes& m = sent()[size_t(i)];
    EXPECT_EQ((Bytes{0x0E, 0x80, 7, 0, uint8_t(i + 1), 3, 0, 0, uint8_t(lens[i] >> 8), uint8_t(lens[i]), 0x01, 0x2C}),
              Bytes(m.begin(), m.begin() + 12));
    EXPECT_EQ(size_t(12 + lens[i]), m.size());
  }
  sent().clear();
  accept() = 1;
  EXPECT_EQ(1, MacroOnLine_SendEventText(7, text.data(), text.size(), 300));
  EXPECT_EQ(2u, sent().size());  // the second was offered and refused; the third never
}

}  // namespace

namespace {

// The menu interface's start: the on-line edit state as the menu first
// sees it (no attach block 173, register -1 so the first edit report goes
// out, insert enable 1, edit and event fields 0).
TEST_F(MacroEventTextTest, OnLineInitResetsTheMenusEditState) {
  PnlMacroCmd_SetEdit(2, 7, 9);
  PnlMacroCmd_SetChange(3, 4);
  ASSERT_NE(nullptr, PnlStatus_Links().MacroOnLineInit);
  PnlStatus_Links().MacroOnLineInit();
  const PnlMacroCmdView v = PnlMacroCmd_View();
  EXPECT_EQ(173, v.attach_block);
  EXPECT_EQ(-1, v.edit_register);
  EXPECT_EQ(1, v.insert_enable);
  EXPECT_EQ(0, v.edit_mode);
  EXPECT_EQ(0, v.current_event);
  EXPECT_EQ(0, v.event_count);
  EXPECT_EQ(0, v.range_from);
  EXPECT_EQ(0, v.range_to);
}

// The utility's AUTO INSERT key switches auto insert through the macro
// engine, which asks for the menu's auto-insert reply (row 12, 0x800C).
TEST_F(MacroEventTextTest, UtilityAutoInsertIsToldToTheMenu) {
  ASSERT_NE(nullptr, Snapshot_Links().PnlMacroCmdBuf_SetAutoInsert);
  PnlMacroCmd_ResetForTest();
  ASSERT_EQ(0u, PnlMacroCmd_GetFlag());
  Snapshot_Links().PnlMacroCmdBuf_SetAutoInsert(1);
  EXPECT_EQ(1, MacroActionStsAutoInsert());
  EXPECT_NE(0u, PnlMacroCmd_GetFlag() & (uint64_t{1} << 12));
  Snapshot_Links().PnlMacroCmdBuf_SetAutoInsert(0);
  EXPECT_EQ(0, MacroActionStsAutoInsert());
}

}  // namespace
