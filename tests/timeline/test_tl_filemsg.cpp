// The menu's file and folder answers, byte for byte; the request decoder
// and the macro replay of disk events, through the timeline queue.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "macro_fmt/macro_cell.h"
#include "slots/pnlmain_slots.h"
#include "timeline/tl_filemsg.h"
#include "tl_fixture.h"

namespace {

// The recorder in SetUp is a captureless lambda stored in a plain function pointer, so what it
// catches has to live at namespace scope. SetUp empties both lists, and the answer loop empties
// them again before each case.
std::vector<Bytes> g_sent;
std::vector<int> g_sizes;

class TlFileMsg : public TlFixture {
 protected:
  void SetUp() override {
    TlFixture::SetUp();
    // The link table outlives a single test, so the old pointer is kept here and TearDown puts it
    // back, also after the test that sets the link to null.
    saved_ = PnlMain_Links().MenuIf_SendMsgFromPnl;
    g_sent.clear();
    g_sizes.clear();
    PnlMain_Links().MenuIf_SendMsgFromPnl = [](const void* body, int size) {
      const uint8_t* b = static_cast<const uint8_t*>(body);
      // The body is copied while the call runs, so the checks do not depend on how long the sender
      // keeps its buffer.
      g_sent.emplace_back(b, b + size);
      g_sizes.push_back(size);
      return 1;
    };
  }
  void TearDown() override {
    PnlMain_Links().MenuIf_SendMsgFromPnl = saved_;
    TlFixture::TearDown();
  }
  int (*saved_)(const void*, int) = nullptr;
};

// Pads a name with zeros to the 24-byte field. The text may have at most 24 characters, since
// strlen bytes are copied without a limit; at exactly 24 there is no terminator.
Bytes Name24(const char* s) {
  Bytes b(24, 0);
  memcpy(b.data(), s, strlen(s));
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Each answer as the menu reads it: category 1, sub-category 9,
// sub-type 14, the byte count, the bytes, in a 1,516-byte body.
TEST_F(TlFileMsg, AnswersCarryTheTableBytes) {
  // The letters A to X fill the field without a terminator, so a sender that relied on strlen
  // would run past this array.
  char name[24];
  for (int i = 0; i < 24; ++i) name[i] = static_cast<char>('A' + i);
  const Bytes nb(name, name + 24);
  struct Case {
    const char* what;
    std::function<void()> send;
    Bytes bytes;
  };
  // Byte order differs inside one list entry: 300 and 1000 go high byte first (01 2C, 03 E8),
  // while 0x01020304 goes low byte first (04 03 02 01) and -2 becomes FE FF FF FF. With its name
  // the entry takes 7 + 12 + 24 = 43 bytes.
  const Case cases[] = {
      {"list start", [] { TLMC_sendFileListStart(3, 255); }, {0xA3, 0x02, 0x03, 0xFF}},
      {"list entry", [&] { TLMC_sendFileListStatus(11, 300, 1000, 0x01020304, -2, 0x7F, name); },
       Cat({{0xA3, 0x03, 0x0B, 0x01, 0x2C, 0x03, 0xE8},
            {0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00},
            nb})},
      {"list end", [] { TLMC_sendFileListEnd(0, 0); }, {0xA3, 0x04, 0x00, 0x00}},
      {"open status", [] { TLMC_sendFileOpenStatus(5, 2); }, {0xA3, 0x06, 0x05, 0x02}},
      {"file name", [&] { TLMC_sendFileNameStatus(7, name); }, Cat({{0xA3, 0x07, 0x07}, nb})},
      {"folder list start", [] { TLMC_sendFolderListStart(1, 1); }, {0xA3, 0x12, 0x01, 0x01}},
      {"folder entry", [&] { TLMC_sendFolderListStatus(2, 0x1234, 0x00FF, name); },
       Cat({{0xA3, 0x13, 0x02, 0x12, 0x34, 0x00, 0xFF}, nb})},
      {"folder list end", [] { TLMC_sendFolderListEnd(4, 252); }, {0xA3, 0x14, 0x04, 0xFC}},
      {"folder change", [] { TLMC_sendFolderChangeStatus(9, 251); }, {0xA3, 0x16, 0x09, 0xFB}},
      {"folder name", [] { TLMC_sendFolderNameStatus(10, "CLIPS"); }, Cat({{0xA3, 0x17, 0x0A}, Name24("CLIPS")})},
      // Low bytes of wider integers; a missing name goes as zeros.
      {"low bytes", [] { TLMC_sendFileListStart(0x103, 0x1FE); }, {0xA3, 0x02, 0x03, 0xFE}},
      {"no name", [] { TLMC_sendFileNameStatus(1, nullptr); }, Cat({{0xA3, 0x07, 0x01}, Bytes(24, 0)})},
  };
  for (const Case& c : cases) {
    g_sent.clear();
    g_sizes.clear();
    c.send();
    // An assert, because the lines below read element 0 of both lists.
    ASSERT_EQ(1u, g_sent.size()) << c.what;
    EXPECT_EQ(kTlmcMenuMsgSize, g_sizes[0]) << c.what;
    const Bytes& m = g_sent[0];
    // The longest case has 43 bytes, so the count fits one byte and the three bytes after it in
    // the header stay zero.
    const uint8_t n = static_cast<uint8_t>(c.bytes.size());
    const Bytes head = {1, 0, 0, 0, 9, 0, 0, 0, 14, 0, n, 0, 0, 0};
    EXPECT_EQ(head, Bytes(m.begin(), m.begin() + 14)) << c.what;
    EXPECT_EQ(c.bytes, Bytes(m.begin() + 14, m.begin() + 14 + n)) << c.what;
    // The rest of the body must be zero, so stale bytes would show: behind the 43-byte entry that
    // is 1,516 - 14 - 43 = 1,459 bytes.
    EXPECT_EQ(Bytes(m.size() - 14 - n, 0), Bytes(m.begin() + 14 + n, m.end())) << c.what;
  }
}

// No menu link: nothing is sent and nothing breaks.
TEST_F(TlFileMsg, WithoutTheMenuLinkNothingIsSent) {
  PnlMain_Links().MenuIf_SendMsgFromPnl = nullptr;
  TLMC_sendFileListEnd(1, 0);
  EXPECT_TRUE(g_sent.empty());
}

// The menu's requests become timeline commands; what the table does not
// take is left to the next decoder (0) and posts nothing.
TEST_F(TlFileMsg, RequestsBecomeTimelineCommands) {
  const Bytes name = Name24("ABCDEFGHIJKLMNOPQRSTUVWX");  // 24 characters: no folder macro event
  Bytes open_mode1 = Cat({{0xA3, 0x05, 0x04, 0x01}, name});
  // 4 + 24 + 172 = 200 bytes come in, but the expected command carries just the first 24 bytes of
  // the name area.
  Bytes open_long = Cat({{0xA3, 0x05, 0x06, 0x00}, name, Bytes(172, 0)});  // name area 196 bytes
  struct Case {
    const char* what;
    int sub_type;
    Bytes data;
    int taken;
    int command;
    Bytes payload;
  };
  // Follows the name in an open command, which makes 2 + 24 + 10 = 36 bytes. A folder change has
  // the same size, with ten zeros in this place.
  const Bytes open_tail = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  // The list commands carry the from-the-start flag before the device, while open and folder
  // change carry the device first. The 27-byte open and the 26-byte folder change are each one
  // byte short of header plus name.
  const Case cases[] = {
      {"file name", 14, {0x23, 0x07, 0x02}, 1, 56, {0x02}},
      {"folder name", 14, {0x23, 0x17, 0x03}, 1, 89, {0x03}},
      {"list from the start", 14, {0xA3, 0x00, 0x04}, 1, 54, {0x01, 0x04}},
      {"list next part", 14, {0xA3, 0x01, 0x05}, 1, 54, {0x00, 0x05}},
      {"close", 14, {0xA3, 0x08, 0x06}, 1, 57, {0x06}},
      {"folders from the start", 14, {0xA3, 0x10, 0x07}, 1, 87, {0x01, 0x07}},
      {"folders next part", 14, {0xA3, 0x11, 0x08}, 1, 87, {0x00, 0x08}},
      {"open, mode 1", 14, open_mode1, 1, 55, Cat({{0x04, 0x01}, name, open_tail})},
      {"open, long name area", 14, open_long, 1, 55, Cat({{0x06, 0x00}, name, open_tail})},
      {"folder change", 14, Cat({{0xA3, 0x15, 0x09}, name}), 1, 88, Cat({{0x09, 0x00}, name, Bytes(10, 0)})},
      {"sub-type 13", 13, {0xA3, 0x00, 0x04}, 0, -1, {}},
      {"list without device", 14, {0xA3, 0x00}, 0, -1, {}},
      {"one byte", 14, {0xA3}, 0, -1, {}},
      {"open of 27 bytes", 14, Bytes(open_mode1.begin(), open_mode1.end() - 1), 0, -1, {}},
      {"folder change of 26 bytes", 14, Cat({{0xA3, 0x15, 0x09}, Bytes(name.begin(), name.end() - 1)}), 0, -1, {}},
      {"unknown code", 14, {0xA3, 0x09, 0x01}, 0, -1, {}},
      {"unknown first byte", 14, {0x24, 0x07, 0x01}, 0, -1, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.taken, TLMC_decodeFileStatus(c.sub_type, static_cast<int>(c.data.size()), c.data.data())) << c.what;
    // Take removes the message, so a zero from Waiting afterwards shows that the request posted no
    // second one. Rows that are not taken expect command -1 here.
    const TlMsg m = Take();
    EXPECT_EQ(c.command, m.command) << c.what;
    if (c.command >= 0) {
      EXPECT_EQ(9, m.category) << c.what;
      EXPECT_EQ(c.payload, m.payload) << c.what;
    }
    EXPECT_EQ(0, Waiting()) << c.what;
  }
  // A length of 3 would do for a list request; the null pointer alone makes the decoder refuse.
  EXPECT_EQ(0, TLMC_decodeFileStatus(14, 3, nullptr));
  EXPECT_TRUE(g_sent.empty());
}

// Recorded disk events: head at cell 0, its data cell, then name cells.
struct Cells {
  std::vector<uint8_t> b;
  explicit Cells(int n) : b(size_t(n) * kMacroCellBytes, 0) {}
  uint8_t* at(int i) { return b.data() + size_t(i) * kMacroCellBytes; }
  // Writes the 16-bit index of the next cell; the offset depends on the kind of the cell that
  // holds the link.
  void link(int i, int off, int to) { MacroCell_Put16(at(i) + off, to); }
  // A name cell holds up to 16 characters from byte 4 on, and a full one has no terminator.
  void text(int i, const char* s) { memcpy(at(i) + 4, s, strnlen(s, 16)); }
  int count() const { return static_cast<int>(b.size() / kMacroCellBytes); }
};
Cells Recorded(uint8_t head_kind, int length, int device, const char* part1, const char* part2) {
  Cells c(4);
  c.at(0)[0] = head_kind;
  // The two head kinds keep the link to the data cell at different offsets, 10 or 4. Another kind
  // gets 4, so it is the kind byte that makes the replay refuse it.
  c.link(0, head_kind == kMacroCellRecordedHead ? 10 : 4, 1);
  c.at(1)[0] = kMacroCellDataKind;
  c.link(1, 2, 2);
  c.at(1)[4] = static_cast<uint8_t>(length);
  // The device is stored plus one: device 3 goes in as 4 and must come out of the replay as 3.
  c.at(1)[5] = static_cast<uint8_t>(device + 1);
  c.at(2)[0] = c.at(3)[0] = kMacroCellDataKind;
  c.link(2, 2, 3);
  c.link(3, 2, kMacroLinkNone);
  c.text(2, part1);
  c.text(3, part2);
  return c;
}

TEST_F(TlFileMsg, RecordedFileLoadOpensTheNameUpToItsLength) {
  const Bytes open_tail = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
  for (uint8_t kind : {kMacroCellStoredHead, kMacroCellRecordedHead}) {
    Cells c = Recorded(kind, 5, 3, "ABCDEFGHIJKLMNOP", "QRSTUVWXYZ");
    MacroCmdGen_Timeline_DiskFileLoad(c.b.data(), c.count());
    const TlMsg m = Take();
    EXPECT_EQ(55, m.command) << int(kind);
    EXPECT_EQ(Cat({{0x03, 0x00}, Name24("ABCDE"), open_tail}), m.payload) << int(kind);
  }
  // A name over two cells.
  Cells c = Recorded(kMacroCellStoredHead, 20, 0, "ABCDEFGHIJKLMNOP", "QRSTUVWXYZ");
  // Length 20 takes all 16 characters of the first name cell and 4 of the second, QRST.
  MacroCmdGen_Timeline_DiskFileLoad(c.b.data(), c.count());
  EXPECT_EQ(Cat({{0x00, 0x00}, Name24("ABCDEFGHIJKLMNOPQRST"), open_tail}), Take().payload);
  EXPECT_EQ(0, Waiting());
}

TEST_F(TlFileMsg, RecordedFolderChangeTakesTheLastCellsRemainder) {
  // Length 18 leaves 18 - 16 = 2 characters for the last cell, so the name ends at R although the
  // cell holds ten.
  Cells c = Recorded(kMacroCellRecordedHead, 18, 7, "ABCDEFGHIJKLMNOP", "QRSTUVWXYZ");
  MacroCmdGen_Timeline_DiskFolderSet(c.b.data(), c.count());
  const TlMsg m = Take();
  EXPECT_EQ(88, m.command);
  EXPECT_EQ(Cat({{0x07, 0x00}, Name24("ABCDEFGHIJKLMNOPQR"), Bytes(10, 0)}), m.payload);
  EXPECT_EQ(0, Waiting());
}

// A head of another kind, a data cell outside the event and a chain that
// leaves the event: nothing read past the cells, nothing or the part of
// the name inside them.
TEST_F(TlFileMsg, BrokenRecordedEventsStayInsideTheirCells) {
  Cells other = Recorded(kMacroCellDataKind, 5, 0, "ABCDE", "");
  MacroCmdGen_Timeline_DiskFileLoad(other.b.data(), other.count());
  Cells far = Recorded(kMacroCellStoredHead, 5, 0, "ABCDE", "");
  // With four cells the valid indices are 0 to 3, so 4 is the first one outside.
  far.link(0, 4, 4);
  MacroCmdGen_Timeline_DiskFolderSet(far.b.data(), far.count());
  MacroCmdGen_Timeline_DiskFileLoad(nullptr, 4);
  EXPECT_EQ(0, Waiting());
  Cells cut = Recorded(kMacroCellStoredHead, 20, 1, "ABCDEFGHIJKLMNOP", "QRSTUVWXYZ");
  cut.link(2, 2, 8999);  // inside the chain's range, outside the event
  MacroCmdGen_Timeline_DiskFileLoad(cut.b.data(), cut.count());
  // The length says 20, but the chain breaks after cell 2, so the 16 characters read so far are
  // still posted as the name.
  EXPECT_EQ(Cat({{0x01, 0x00}, Name24("ABCDEFGHIJKLMNOP"), {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}}), Take().payload);
  EXPECT_TRUE(Log().find("no data cell") != std::string::npos) << Log();
}

}  // namespace
