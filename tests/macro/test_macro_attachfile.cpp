// The attach file ".PMA": hand-worked texts read into the attach store
// (and reported to the menu), written back, and the record errors.
#include <cstring>
#include <string>
#include <vector>

#include "common/utl.h"
#include "macro/macro_attach.h"
#include "macro/macro_event.h"
#include "macro/macro_menurep.h"
#include "macro/macro_text.h"
#include "slots/pnlmain_slots.h"
#include "system/system_main.h"
#include "setup_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Holds only the messages whose length is that of an attachment report; the lambda in SetUp drops
// the others, such as those sent by the clear.
std::vector<Bytes>& menu() {
  static std::vector<Bytes> v;
  return v;
}

const std::string kHead = "PNL 0001PNL_0000.PMA\r\n";
const std::string kAttachHeader =
    "AttachHeader,OriginalModel?,LMT6100,OriginalAppliVersion?,1.00,Model?,ZUZU5200,AppliVersion?,2.10\r\n";
// An attachment takes two records, the AttachReg line with register, place and mode, and the Event
// line that must follow it. One without the other is an error.
const std::string kKeyCut =
    "AttachReg?,12,Module?,PnuXKeyFader2,Button?,Key2On,AttachMode?,Pre\r\n"
    "Event?,KeyCut,ME?,ME4,Key?,Key2,Direction?,ToOn\r\n";

class MacroAttachFileTest : public setup_test::SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    Macro_ResetForTest();
    Macro_InstallHooks();
    Start();
    MacroFileData_TransRegisterSet();
    MacroAttachmentRegAllClear(0);
    // Installed after the store is cleared and followed by emptying the list, so a test sees just
    // the reports it causes itself.
    PnlMain_Links().DbgMacroCmdSendPrint = [](int n, const uint8_t* d) {
      if (n == kMacroAttachReportBytes) menu().emplace_back(d, d + n);
    };
    menu().clear();
  }
  void TearDown() override {
    PnlMain_Links().DbgMacroCmdSendPrint = nullptr;
    SetupFixture::TearDown();
  }
  // The copy carries no terminating zero, so the reader has to go by the length alone. The result
  // is 0 on success, otherwise an error code such as 34 or 37.
  static int Decode(const std::string& text) {
    std::vector<char> b(text.begin(), text.end());  // exact size: an overrun is seen
    return MCR_decodeMacroAttach(0, b.data(), int(b.size()));
  }
  // The length goes in as the capacity of the buffer and comes back as the number of bytes
  // written, which then cuts the string.
  static std::string Encode(int* rc) {
    std::vector<char> out(64 * 1024);
    int len = int(out.size());
    *rc = MCR_encodeMacroAttach(0, out.data(), &len);
    return std::string(out.data(), size_t(len));
  }
  static bool HasWarning(int code) {
    for (int i = 0; i < m_warningCount; ++i)
      if (m_warningLogInfo[i].code == code) return true;
    return false;
  }
};

// One attachment read into the store: head {block 169, device 5.64, event
// KeyCut, register 12, Pre}, its data cell, and the menu report of it.
TEST_F(MacroAttachFileTest, ReadStoresAndReports) {
  ASSERT_EQ(0, Decode(kHead + kAttachHeader + kKeyCut));
  const int head = MacroAttach_GetLgDevList(169);
  // An empty block would give 0xFFFF here. The test must stop in that case, since the index is
  // used to form a pointer next.
  ASSERT_LT(head, kMacroAttachCells);
  const uint8_t* h = MacroAttach_Cells() + head * kMacroCellBytes;
  EXPECT_EQ(kMacroCellRecordedHead, h[0]);
  // Block and type take one byte each, then number and event id follow low byte first: 64, 0 is
  // number 64 and 6, 0 is the KeyCut id.
  EXPECT_EQ((Bytes{169, 5, 64, 0, 6, 0}), Bytes(h + 4, h + 10));
  EXPECT_EQ((Bytes{12, 0, kMacroAttachPre}), Bytes(h + 12, h + 15));
  const uint8_t* d = MacroAttach_Cells() + MacroCell_Get16(h + 10) * kMacroCellBytes;
  EXPECT_EQ(kMacroCellDataKind, d[0]);
  EXPECT_EQ((Bytes{3, 8, 1, 0, 0}), Bytes(d + 4, d + 9));
  // The AttachHeader read here has no XptMode? field, which leaves the crosspoint attach mode at
  // 0.
  EXPECT_EQ(0, MacroXptAttachModeGet());
  // Asked for by the menu: key fader 2 On = row 5.64 (0x20008), main half
  // of ME4 (4), key 2.
  menu().clear();
  MacroAttachIf_SendCmd_BlockNum(169);
  ASSERT_EQ(1u, menu().size());
  const Bytes& r = menu().back();
  // The last two bytes carry the head index plus one, high byte first, so head 0 is sent as 0, 1.
  // Bytes after the eleventh are not compared.
  EXPECT_EQ((Bytes{0x02, 0x80, 169, 0x08, 0x00, 0x02, 0x04, 12, 0, uint8_t((head + 1) >> 8), uint8_t(head + 1)}),
            Bytes(r.begin(), r.begin() + 11));
}

// Writing gives the header, the AttachHeader of this panel and each
// attachment with its event; pair mode adds XptMode?,Pair.
TEST_F(MacroAttachFileTest, WriteBack) {
  ASSERT_EQ(0, Decode(kHead + kAttachHeader + kKeyCut));
  int rc = -1;
  const std::string series = System_GetSeriesName(), version = System_GetVersion();
  // The models and versions read from the file are not written back. The panel's own series and
  // version fill both the original and the current fields.
  const std::string own = "AttachHeader,OriginalModel?," + series + ",OriginalAppliVersion?," + version + ",Model?," +
                          series + ",AppliVersion?," + version;
  EXPECT_EQ(kHead + own + "\r\n" +
                "AttachReg?,12,Module?,PnuXKeyFader2,Button?,Key2On,AttachMode?,Pre\r\n"
                "Event?,KeyCut,ME?,ME4,Key?,Key2,Direction?,ToOn\r\n",
            Encode(&rc));
  EXPECT_EQ(0, rc);

  // Clears the store and selects pair mode in one call, so the text written next ends after its
  // two header lines.
  MacroAttachmentRegAllClear(1);
  EXPECT_EQ(kHead + own + ",XptMode?,Pair\r\n", Encode(&rc));
  EXPECT_EQ(0, rc);
  int len = 10;
  char small[10];
  // Ten bytes cannot hold even the first header line, which gives 47. A first argument of 3 is
  // refused with 34, the code the reader gives for 1.
  EXPECT_EQ(47, MCR_encodeMacroAttach(0, small, &len));
  EXPECT_EQ(34, MCR_encodeMacroAttach(3, small, &len));
}

// A file without any attachment still replaces them all, with its
// crosspoint attach mode.
TEST_F(MacroAttachFileTest, EmptyFileClearsAndSetsPairMode) {
  // Loaded first so that the store has something for the second file to remove; otherwise the
  // empty list would prove nothing.
  ASSERT_EQ(0, Decode(kHead + kAttachHeader + kKeyCut));
  ASSERT_NE(0xFFFF, MacroAttach_GetLgDevList(169));
  const std::string pair =
      "AttachHeader,OriginalModel?,LMT6100,OriginalAppliVersion?,1,Model?,LMT6100,AppliVersion?,1,XptMode?,Pair\r\n";
  ASSERT_EQ(0, Decode(kHead + pair));
  EXPECT_EQ(0xFFFF, MacroAttach_GetLgDevList(169));
  EXPECT_EQ(1, MacroXptAttachModeGet());
}

// Keys in another order are taken with a warning; a second AttachHeader
// is ignored.
TEST_F(MacroAttachFileTest, KeyOrderAndSecondHeader) {
  // The fields come as mode, button, module instead of module, button, mode. Both irregularities
  // only produce warnings, so the result is still 0 and the attachment is stored.
  ASSERT_EQ(0, Decode(kHead + kAttachHeader + kAttachHeader +
                      "AttachReg?,3,AttachMode?,Only,Button?,Play,Module?,PnuXTrackBall\r\n"
                      "Event?,MECut,ME?,ME1\r\n"));
  EXPECT_TRUE(HasWarning(MTC_ParamOrder));
  EXPECT_TRUE(HasWarning(MTC_IgnoreAttachHeader));
  const int head = MacroAttach_GetLgDevList(121);
  ASSERT_LT(head, kMacroAttachCells);
  const uint8_t* h = MacroAttach_Cells() + head * kMacroCellBytes;
  // Device number 0x010B is stored low byte first, as 0x0B, 0x01.
  EXPECT_EQ((Bytes{121, 5, 0x0B, 0x01, 4, 0, }), Bytes(h + 4, h + 10));
  EXPECT_EQ(kMacroAttachOnly, h[14]);
}

// Any error leaves the store as it was and gives the error's result.
TEST_F(MacroAttachFileTest, RecordErrors) {
  ASSERT_EQ(0, Decode(kHead + kAttachHeader + kKeyCut));
  // The head index before the failing reads. After each case it must be the same, which shows that
  // a file with an error does not clear the store first.
  const int kept = MacroAttach_GetLgDevList(169);
  struct Case {
    const char* what;
    std::string text;
    int first_error;
  } cases[] = {
      {"event before any AttachReg", kHead + "Event?,MECut,ME?,ME1\r\n", MTC_InvalidEvent},
      {"too few fields", kHead + "AttachReg?,3,Module?,Menu,Button?\r\n", MTC_InvalidAttach},
      {"register 251", kHead + "AttachReg?,251,Module?,Menu,Button?,UserPrefs1,AttachMode?,Pre\r\nEvent?,MECut,ME?,ME1\r\n",
       MTC_InvalidParamData},
      {"unknown module", kHead + "AttachReg?,3,Module?,Nothing,Button?,Play,AttachMode?,Pre\r\nEvent?,MECut,ME?,ME1\r\n",
       MTC_InvalidAttach},
      {"unknown button", kHead + "AttachReg?,3,Module?,Menu,Button?,Play,AttachMode?,Pre\r\nEvent?,MECut,ME?,ME1\r\n",
       MTC_InvalidAttach},
      {"unknown mode", kHead + "AttachReg?,3,Module?,Menu,Button?,UserPrefs2,AttachMode?,Late\r\nEvent?,MECut,ME?,ME1\r\n",
       MTC_InvalidAttach},
      {"field left over",
       kHead + "AttachReg?,3,Module?,Menu,Button?,UserPrefs2,AttachMode?,Pre,Extra\r\nEvent?,MECut,ME?,ME1\r\n",
       MTC_InvalidAttach},
      {"attachment without event", kHead + "AttachReg?,3,Module?,Menu,Button?,UserPrefs2,AttachMode?,Pre\r\n",
       MTC_InvalidAttach},
      {"foreign model", kHead + "AttachHeader,OriginalModel?,X1,OriginalAppliVersion?,1,Model?,LMT6100,AppliVersion?,1\r\n",
       MTC_InvalidAttachHeader},
      {"bad crosspoint mode",
       kHead + "AttachHeader,OriginalModel?,LMT6100,OriginalAppliVersion?,1,Model?,LMT6100,AppliVersion?,1,XptMode?,Both\r\n",
       MTC_InvalidAttachHeader},
      {"register file header", "PNL 0001PNL_0005.PMR\r\n" + kKeyCut, MTC_FileHeader},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(37, Decode(c.text)) << c.what;
    // The first log entry is read on the next line, so the case needs at least one error. Later
    // errors caused by the first one are not checked.
    ASSERT_GT(m_errorCount, 0) << c.what;
    EXPECT_EQ(c.first_error, m_errorLogInfo[0].code) << c.what;
    EXPECT_EQ(kept, MacroAttach_GetLgDevList(169)) << c.what;
  }
  EXPECT_EQ(34, MCR_decodeMacroAttach(1, kHead.data(), int(kHead.size())));
}

TEST(MacroAttachInfo, ModuleRows) {
  const MacroAttachModule* m = MacroAttach_GetInfo(0);
  ASSERT_NE(nullptr, m);
  EXPECT_STREQ("Menu", m->name);
  EXPECT_EQ(34, m->block);
  ASSERT_EQ(16, m->count);
  EXPECT_STREQ("UserPrefs16", m->buttons[15].name);
  EXPECT_EQ(0x5012Fu, m->buttons[15].tag);
  int xpt = 0, trans = 0;
  // Counts the modules by the size of their button tables: eight have 148 buttons and twelve have
  // 45. The pointer is checked before each use, because an index outside the table gives null.
  for (int i = 0; i < kMacroAttachModules; ++i) {
    const MacroAttachModule* r = MacroAttach_GetInfo(i);
    ASSERT_NE(nullptr, r);
    if (r->count == 148) ++xpt;
    if (r->count == 45) {
      ++trans;
      EXPECT_STREQ("Key8Auto", r->buttons[42].name);
      EXPECT_EQ(0x5004Fu, r->buttons[42].tag);
    }
  }
  EXPECT_EQ(8, xpt);
  EXPECT_EQ(12, trans);
  EXPECT_EQ(nullptr, MacroAttach_GetInfo(33));
  EXPECT_EQ(nullptr, MacroAttach_GetInfo(-1));
}

}  // namespace
