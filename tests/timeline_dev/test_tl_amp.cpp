// AMP servers: the command bytes, clip dates, the status code table, the
// folder list, change and name, the clip list with dates and durations,
// the clip open and the run-event output, against a scripted server in
// lockstep.
#include <algorithm>

#include "server_fixture.h"

namespace {
// Drives the AMP sense, send and decode code and checks the frames sent, the results left in the
// device's area and the log lines. Most tests bring the port up with Ready(), arm one request in
// the area and then step whole fields, with the scripted server answering each frame, until the
// request's step is back at 0. The byte tests skip that loop: they call a sender after
// UnitReady(), or a decoder with a device record of their own. A request's inputs must be in place
// before its step is set to 1, because the next field may already act on it.
class AmpTest : public NinePinServerFixture {
 protected:
  // The base SetUp zeroes the whole port setup record, so the device type can only be written
  // after it.
  void SetUp() override {
    NinePinServerFixture::SetUp();
    Use(DCU_DEV_AMP);
  }
  // `folders` is the fixture's own result table; the names the server will offer are in
  // server.folders.
  void StartFolderList() {
    Dev().area.fileReq.folderList = folders;
    Dev().area.folderListStep = 1;
  }
  // Only 24 bytes are cleared and the copy has no limit of its own, so keep names to 23
  // characters, which also leaves a closing zero.
  void StartFolderChange(const std::string& name) {
    memset(Dev().area.fileReq.folderChangeName, 0, 24);
    memcpy(Dev().area.fileReq.folderChangeName, name.data(), name.size());
    Dev().area.folderChangeStep = 1;
  }
  // 8A 13 data: date at 10-17, duration 18-21.
  static Bytes ClipData(const Bytes& date, const Bytes& duration) {
    // Sized once (GCC 12 at -O2 warns a false bound on an insert after
    // the first bytes).
    Bytes d(10 + date.size() + duration.size(), 0);
    // The inner copy returns the position after the date, which is where the duration goes: with
    // an 8-byte date from 10 on, that is 18.
    std::copy(duration.begin(), duration.end(), std::copy(date.begin(), date.end(), d.begin() + 10));
    return d;
  }
};

// Length bytes are not computed here; the caller counts them into `head`. For "CLIP", 00 06 00 04
// is a body of 6 bytes: the 2-byte name length and 4 characters.
Bytes Named(std::initializer_list<uint8_t> head, const std::string& name) {
  Bytes b(head);
  b.insert(b.end(), name.begin(), name.end());
  return b;
}

// A Windows file time, most significant byte first, in 100 ns units since 1601. 0x01D7FEA284FC4000
// is 13285468800 seconds; less the 11644473600 seconds up to 1970 that is Unix time 1640995200,
// midnight on 2022-01-01.
const Bytes k2022 = {0x01, 0xD7, 0xFE, 0xA2, 0x84, 0xFC, 0x40, 0x00};
}  // namespace

TEST_F(AmpTest, CommandBytes) {
  UnitReady();
  const uint8_t pos[4] = {0x04, 0x03, 0x02, 0x01};
  const std::string n30(30, 'N');
  const std::string n23(23, 'N');
  struct Case {
    const char* what;
    int sent;
    Bytes want;
  };
  // Building the table does the sending: a braced list is evaluated from left to right, so the
  // frames are queued in row order and sent[i] belongs to row i. The cue row's count 0x0B is 1
  // byte 0E, 2 of name length, 4 of position and 4 of name.
  const Case kCases[] = {
      {"status sense", amp_send_status_sense(1, 0, kPort), {0x61, 0x20, 0x0A}},
      {"auto mode", TLMC_RecvAmpAutoModeOn(1, 0, kPort), {0x40, 0x41}},
      {"in preset", TLMC_RecvAmpInPreset(1, kDevice, 0, kPort, "CLIP"), Named({0x4A, 0x14, 0x00, 0x06, 0x00, 0x04}, "CLIP")},
      {"in preset with cue", TLMC_RecvAmpInPresetCueup(1, kDevice, 0, kPort, "CLIP", pos),
       Named({0x4E, 0x14, 0x00, 0x0B, 0x0E, 0x00, 0x04, 0x04, 0x03, 0x02, 0x01}, "CLIP")},
      {"clip data", amp_send_clip_data(1, 0, kPort, "CLIP"), Named({0xAA, 0x13, 0x00, 0x07, 0x43, 0x00, 0x04}, "CLIP")},
      {"folder change", amp_send_folder_change(1, 0, kPort, "NEWS"), Named({0xA2, 0x0E, 0x00, 0x06, 0x00, 0x04}, "NEWS")},
      {"name cut to 23", TLMC_RecvAmpInPreset(1, kDevice, 0, kPort, n30.c_str()),
       Named({0x4A, 0x14, 0x00, 25, 0x00, 23}, n23)},
  };
  std::vector<Bytes> sent = Sent();
  ASSERT_EQ(std::size(kCases), sent.size());
  for (size_t i = 0; i < std::size(kCases); ++i) {
    EXPECT_EQ(1, kCases[i].sent) << kCases[i].what;
    EXPECT_EQ(kCases[i].want, sent[i]) << kCases[i].what;
  }
  // The area keeps 24 characters of the name although the frame carried only 23.
  EXPECT_EQ(n30.substr(0, 24), Name(Dev().area.recallName));
  EXPECT_EQ(3u, Posted().size());  // one file name request per IN PRESET
}

TEST_F(AmpTest, ClipDates) {
  struct Case {
    const char* what;
    Bytes win;
    bool on;
    Bytes want;
  };
  const Bytes ff(8, 0xFF);
  // The expected dates are BCD. In the second row the low bytes 30 39 are 12345 units, about 1.2
  // ms, which the result drops. The last row ends in 00 so that its FF result comes from the year
  // and not from the rule on the last byte.
  const Case kCases[] = {
      {"2022-01-01", k2022, true, {0x20, 0x22, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
      {"2023-11-14 22:13:20 and a rest", {0x01, 0xDA, 0x17, 0x47, 0xC6, 0x6D, 0x30, 0x39}, true,
       {0x20, 0x23, 0x11, 0x14, 0x22, 0x13, 0x20, 0x00}},
      {"last byte FF", {0x01, 0xD7, 0xFE, 0xA2, 0x84, 0xFC, 0x40, 0xFF}, true, ff},
      {"option off", k2022, false, ff},
      {"past year 9999", {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, true, ff},
  };
  for (const Case& c : kCases) {
    uint8_t out[8];
    amp_clip_date(c.win.data(), c.on, out);
    EXPECT_EQ(c.want, Bytes(out, out + 8)) << c.what;
  }
  // Three rows hold this same second, so a count of one also shows that the FF row and the
  // option-off row log no date.
  EXPECT_EQ(1, LogCount("amp_filelistsense:2022/1/1 0:0:0\n"));
  EXPECT_EQ(1, LogCount("amp_filelistsense:2022/01/01 00:00:00:00\n"));
}

TEST_F(AmpTest, StatusCodes) {
  struct Case {
    uint8_t b0, b1, b2, b4;
    int code;
  };
  // Rows 1 and 2 have byte 1 bit 7 clear as well, yet give 1 and 2 and not 7: byte 0 is judged
  // first. In the pairs 4/5, 12/13, 14/15 and 16/17, bit 2 of byte 2 adds one to the code; on its
  // own, with byte 4 zero, it gives 0.
  static const Case kCases[] = {
      {0x01, 0x00, 0x00, 0x00, 1},  {0x20, 0x00, 0x00, 0x00, 2},  {0x00, 0x00, 0x00, 0x00, 7},
      {0x00, 0x90, 0x00, 0x00, 6},  {0x00, 0x83, 0x00, 0x00, 3},  {0x00, 0x81, 0x00, 0x00, 9},
      {0x00, 0x84, 0x00, 0x00, 10}, {0x00, 0x88, 0x00, 0x00, 11}, {0x00, 0xA0, 0x00, 0x00, 8},
      {0x00, 0x80, 0x02, 0x00, 18}, {0x00, 0x80, 0x08, 0x00, 14}, {0x00, 0x80, 0x0C, 0x00, 15},
      {0x00, 0x80, 0x10, 0x00, 16}, {0x00, 0x80, 0x14, 0x00, 17}, {0x00, 0x80, 0x20, 0x00, 12},
      {0x00, 0x80, 0x24, 0x00, 13}, {0x00, 0x80, 0x00, 0x01, 4},  {0x00, 0x80, 0x04, 0x01, 5},
      {0x00, 0x80, 0x04, 0x00, 0},  {0x00, 0x80, 0x00, 0x00, 0},
  };
  for (const Case& c : kCases) {
    DcuDevInf_t d{};
    d.area.status[0] = c.b0, d.area.status[1] = c.b1, d.area.status[2] = c.b2, d.area.status[4] = c.b4;
    // Starts at a value outside the table, so the rows that expect 0 prove that the code was
    // really written.
    int code = -1;
    TLMC_AmpGetStatus(&d, &code);
    EXPECT_EQ(c.code, code) << std::hex << int(c.b0) << " " << int(c.b1) << " " << int(c.b2) << " " << int(c.b4);
  }
}

TEST_F(AmpTest, PollsTheTenByteStatus) {
  Ready();
  std::vector<Bytes> polls;
  // The status and time requests are looked for over two fields together, so the test does not
  // depend on which comes first.
  for (int i = 0; i < 2; ++i) {
    const auto s = Serve();
    polls.insert(polls.end(), s.begin(), s.end());
  }
  EXPECT_TRUE(std::find(polls.begin(), polls.end(), Bytes{0x61, 0x20, 0x0A}) != polls.end());
  EXPECT_TRUE(std::find(polls.begin(), polls.end(), Bytes{0x61, 0x0C, 0x11}) != polls.end());
  EXPECT_EQ(6, Dev().senseStep);
  EXPECT_EQ(0x80, Dev().area.status[1]);
}

TEST_F(AmpTest, FolderChangeWaitsWhileTheServerIsChanging) {
  Ready();
  StartFolderChange("NEWS");
  const auto fields = Until([&] { return Dev().area.folderChangeStep == 0; }, 40);
  EXPECT_TRUE(Has(fields, Named({0xA2, 0x0E, 0x00, 0x06, 0x00, 0x04}, "NEWS")));
  // The server counts changingFor down from 2 before it builds each answer: the first status still
  // has the bit, the second has it clear and ends the wait.
  EXPECT_EQ(2, Count(fields, 0x61, 0x20)) << "asked again while status byte 0 bit 7 was set";
  EXPECT_EQ(0, Dev().area.fileReq.folderChangeResult);
  EXPECT_EQ("NEWS", Name(Dev().area.fileReq.curFolderName));
  EXPECT_EQ(kNoticeFolderChange | kNoticeFolderName,
            Dev().fileEvtFlags & (kNoticeFolderChange | kNoticeFolderName));
  EXPECT_EQ("", Name(Dev().area.recallName));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{56, 6}}), Posted());
  EXPECT_EQ(1, LogCount("amp_folderchangesense:folder name(NEWS)\n"));
}

TEST_F(AmpTest, RefusedFolderChangeEndsWith251) {
  Ready();
  server.refuseChange = true;
  StartFolderChange("NEWS");
  Until([&] { return Dev().area.folderChangeStep == 0; }, 40);
  // 251 is the fb in the error line below.
  EXPECT_EQ(251, Dev().area.fileReq.folderChangeResult);
  EXPECT_TRUE(Dev().fileEvtFlags & kNoticeFolderChange);
  // A refused change must not announce a folder name, as the current one was not replaced.
  EXPECT_FALSE(Dev().fileEvtFlags & kNoticeFolderName);
  EXPECT_EQ("", Name(Dev().area.fileReq.curFolderName));
  EXPECT_EQ(1, LogCount("amp_folderchangesense:nak(2)\n"));
  EXPECT_EQ(1, LogCount("amp_folderchangesense:error(6:fb)\n"));
}

// An ACK never answers a sense request in the 9-pin matching, so the
// answer that ends a change without status is a NAK (or the time-out).
TEST_F(AmpTest, NakInsteadOfStatusEndsTheChangeWith253) {
  Ready();
  StartFolderChange("NEWS");
  for (int i = 0; i < 40 && Dev().area.folderChangeStep; ++i) {
    // Uses Step() and Reply() in place of Serve() so that each 61 request gets a NAK while the
    // folder change itself is still acknowledged by the server.
    for (const Bytes& c : Step()) Reply(c[0] == 0x61 ? NinePinServer::Nak(0x03) : server.Answer(c).at(0));
  }
  EXPECT_EQ(253, Dev().area.fileReq.folderChangeResult);
  EXPECT_EQ("", Name(Dev().area.fileReq.curFolderName));
  EXPECT_EQ(1, LogCount("amp_folderchangesense:nak(4)\n"));
}

TEST_F(AmpTest, FolderListAndName) {
  server.folders = {"NEWS", "SPORT", std::string(30, 'L'), "WEATHER"};
  Ready();
  StartFolderList();
  int entries = 0;
  for (int i = 0; i < 40 && Dev().area.folderListStep; ++i) {
    const auto sent = Serve();
    // The flag is cleared after each field, so this counts the fields that announced an entry. The
    // server sends all names in one answer; reaching 3 means the entries were announced in three
    // separate fields.
    entries += (Dev().fileEvtFlags & kNoticeFolderEntries) != 0;
    Dev().fileEvtFlags &= ~kNoticeFolderEntries;
    if (i == 0) {
      EXPECT_EQ((std::vector<Bytes>{{0xA0, 0x2A}}), sent);
    }
  }
  EXPECT_EQ(0, Dev().area.folderListStep);
  EXPECT_EQ(0, Dev().area.fileReq.folderListResult);
  EXPECT_TRUE(Dev().fileEvtFlags & kNoticeFolderEnd);
  EXPECT_EQ(3, entries) << "the 30-character name is skipped";
  EXPECT_EQ(3, Dev().area.fileReq.folderCount);
  EXPECT_EQ("NEWS", Name(folders[0].name));
  // WEATHER at index 2 shows that the skipped name leaves no gap in the table.
  EXPECT_EQ("WEATHER", Name(folders[2].name));

  server.folder = "SPORT";
  Dev().area.folderNameStep = 1;
  const auto fields = Until([&] { return Dev().area.folderNameStep == 0; }, 20);
  EXPECT_TRUE(Has(fields, {0xA0, 0x0F}));
  EXPECT_EQ("SPORT", Name(Dev().area.fileReq.curFolderName));
  EXPECT_TRUE(Dev().fileEvtFlags & kNoticeFolderName);
  EXPECT_EQ(1, LogCount("amp_foldernamesense:folder name(SPORT)\n"));
}

// Unlike a sense request, the A0 list request does accept an ACK as its answer; since that carries
// no names, the list must fail with 253.
TEST_F(AmpTest, FolderListAckedFails) {
  Ready();
  StartFolderList();
  for (int i = 0; i < 10 && Dev().area.folderListStep; ++i)
    for (const Bytes& c : Step()) Reply(c[0] == 0xA0 ? NinePinServer::Ack() : server.Answer(c).at(0));
  EXPECT_EQ(253, Dev().area.fileReq.folderListResult);
  EXPECT_EQ(1, LogCount("amp_folderlistsense:ack(2)\n"));
}

TEST_F(AmpTest, ClipListCarriesDatesAndDurations) {
  // Switches the clip dates on; with this byte left at 0 the date part of the value is filled with
  // FF, as the next test shows.
  PortSetup()[29] = 1;
  server.ids = {"CLIP_ONE", "CLIP_TWO"};
  server.clipData = ClipData(k2022, {0x04, 0x03, 0x02, 0x01});  // 01:02:03:04, frames first
  Ready();
  StartList();
  std::vector<std::vector<Bytes>> fields;
  int entries = 0;
  for (int i = 0; i < 40 && Dev().area.idListStep; ++i) {
    fields.push_back(Serve());
    entries += (Dev().fileEvtFlags & kVdcpNoticeEntries) != 0;
    Dev().fileEvtFlags &= ~kVdcpNoticeEntries;
  }
  std::vector<Bytes> order;
  for (const auto& f : fields)
    for (const Bytes& b : f)
      if (b[0] == 0xA2 || b[0] == 0xA1 || b[0] == 0xAA) order.push_back(b);
  // The first request already returns both names, so the second gets the empty 80 14 answer. Only
  // then are the clips asked for one by one; 0x0B is 1 byte 43, 2 of name length and 8 of name.
  const std::vector<Bytes> want = {{0xA2, 0x14, 0x00, 0x00}, {0xA1, 0x15, 0x01},
                                   Named({0xAA, 0x13, 0x00, 0x0B, 0x43, 0x00, 0x08}, "CLIP_ONE"),
                                   Named({0xAA, 0x13, 0x00, 0x0B, 0x43, 0x00, 0x08}, "CLIP_TWO")};
  EXPECT_EQ(want, order);
  EXPECT_EQ(0, Dev().area.idListResult);
  EXPECT_TRUE(Dev().fileEvtFlags & kVdcpNoticeListEnd);
  EXPECT_EQ(2, entries);
  const uint8_t* v = reinterpret_cast<const uint8_t*>(list[1].value);
  // The value holds the BCD date in 8 bytes, then the duration turned round: it arrives frames
  // first (04 03 02 01) and is stored hours first.
  EXPECT_EQ((Bytes{0x20, 0x22, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04}), Bytes(v, v + 12));
  EXPECT_EQ(1, LogCount("amp_filelistsense:clip data request(CLIP_TWO)\n"));
  EXPECT_EQ(2, LogCount("amp_filelistsense:dur 01:02:03:04\n"));
  EXPECT_EQ(2, LogCount("amp_filelistsense:win=1d7fea284fc4000 unix=1640995200\n"));
}

TEST_F(AmpTest, ClipListWithoutDateOption) {
  server.ids = {"CLIP_ONE"};
  server.clipData = ClipData(k2022, {0x04, 0x03, 0x02, 0x01});
  Ready();
  StartList();
  Until([&] { return Dev().area.idListStep == 0; }, 40);
  const uint8_t* v = reinterpret_cast<const uint8_t*>(list[0].value);
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04}), Bytes(v, v + 12));
}

TEST_F(AmpTest, ClipOpenPresetsAfterAutoMode) {
  PortSetup()[25] = 5;
  PortSetup()[20] = 5;
  Ready();
  StartOpen("A_LONG_AMP_CLIP");
  const auto fields = Until([&] { return Dev().area.openStep == 0; }, 60);
  std::vector<Bytes> order;
  for (const auto& f : fields)
    for (const Bytes& b : f)
      if (b[0] == 0x40 || b[0] == 0x4A) order.push_back(b);
  // The preset may go out only after the server reports auto mode, which it does on the second
  // status answer after 40 41. The count 17 is 2 bytes of name length and 15 characters.
  EXPECT_EQ((std::vector<Bytes>{{0x40, 0x41}, Named({0x4A, 0x14, 0x00, 17, 0x00, 15}, "A_LONG_AMP_CLIP")}), order);
  EXPECT_EQ(0, Dev().area.openResult);
  EXPECT_TRUE(Dev().fileEvtFlags & kVdcpNoticeOpen);
  EXPECT_EQ("A_LONG_AMP_CLIP", Name(Dev().area.recallName));
}

TEST_F(AmpTest, ClipOpenFailures) {
  struct Case {
    const char* what;
    uint8_t mode;
    int autoAfter;
    uint8_t result;
    const char* log;
  };
  // An autoAfter of -1 never counts down to zero, so status byte 3 bit 7 stays clear and the open
  // has to time out.
  static const Case kCases[] = {
      {"record open", 1, 2, 253, "amp_fileopensense:error(1).\n"},
      {"auto mode never on", 0, -1, 254, "amp_fileopensense:timeout(4).\n"},
  };
  PortSetup()[25] = 3;
  UnitReady();
  for (const Case& c : kCases) {
    // A fresh server drops the status bits and counters of the case before. The log is not reset,
    // so each case needs a line of its own for the count of one to hold.
    server = NinePinServer{};
    server.autoAfter = c.autoAfter;
    TLDCU_PortTrigger(kPort);
    Until([&] { return (Dev().devFlags & kDevReady) != 0; }, 20);
    StartOpen("CLIP", c.mode);
    Until([&] { return Dev().area.openStep == 0; }, 60);
    EXPECT_EQ(c.result, Dev().area.openResult) << c.what;
    EXPECT_EQ(1, LogCount(c.log)) << c.what;
  }
}

TEST_F(AmpTest, RunEventOutput) {
  UnitReady();
  TlDevEvent_t ev{};
  // Fields not set below stay FF, so an output that read the wrong part of the record would show
  // up in its frame.
  memset(&ev, 0xFF, sizeof ev);
  memset(ev.name, 0, sizeof ev.name);
  memcpy(ev.name, "CLIP", 4);
  ev.in[0] = 0x04, ev.in[1] = 0x03, ev.in[2] = 0x02, ev.in[3] = 0x01;
  const uint8_t* rec = reinterpret_cast<const uint8_t*>(&ev);
  struct Case {
    int action;
    Bytes want;
  };
  const Case kCases[] = {
      {1, {0x24, 0x31, 0x04, 0x03, 0x02, 0x01}},
      {2, {0x20, 0x01}},
      {3, {0x20, 0x00}},
      {5, Named({0x4A, 0x14, 0x00, 0x06, 0x00, 0x04}, "CLIP")},
      {14, {0x40, 0x41}},
      {15, Named({0x4E, 0x14, 0x00, 0x0B, 0x0E, 0x00, 0x04, 0x04, 0x03, 0x02, 0x01}, "CLIP")},
  };
  for (const Case& c : kCases) {
    tlAmpCmdOut(kDevice, 0, kPort, c.action, rec);
    EXPECT_EQ(std::vector<Bytes>{c.want}, Sent()) << c.action;
  }
}

// The 9-pin decoder's folder names: entries inside the answer only.
TEST_F(AmpTest, FolderNamesDecodeInsideTheAnswer) {
  DcuDevInf_t d{};
  d.area.fileReq.folderList = folders;
  // Step 2 stands for a list request already sent and waiting for its answer.
  d.area.folderListStep = 2;
  // N = 9: "AB" (4 bytes), then an entry of 9 that the rest cannot hold.
  const Bytes a = {0x82, 0x2A, 0x00, 0x09, 0x00, 0x02, 'A', 'B', 0x00, 0x09, 'X', 'Y', 'Z'};
  TLKF_VtrCmdDecode(&d, static_cast<int>(a.size()), a.data(), 255);
  EXPECT_EQ(1, d.area.fileReq.folderCount);
  EXPECT_EQ("AB", Name(folders[0].name));
  // The complete entry is kept and the answer still counts as received, although its last entry is
  // cut off.
  EXPECT_EQ(1ull << 16, d.area.folderListFlags);
  // N larger than the answer: ignored.
  const Bytes b = {0x82, 0x2B, 0x00, 0x20, 0x00, 0x02, 'C', 'D'};
  // N says 32 bytes but only 4 follow, so not even the complete "CD" entry may be added.
  TLKF_VtrCmdDecode(&d, static_cast<int>(b.size()), b.data(), 255);
  EXPECT_EQ(1, d.area.fileReq.folderCount);
  // A full table ends the list.
  d.area.fileReq.folderCount = kIdListMax;
  // Clears the bit left by the first answer, so that the check below sees only what the full table
  // sets. The answer itself is well formed; only the count at its limit can end the list.
  d.area.folderListFlags = 0;
  const Bytes c = {0x82, 0x2A, 0x00, 0x04, 0x00, 0x02, 'E', 'F'};
  TLKF_VtrCmdDecode(&d, static_cast<int>(c.size()), c.data(), 255);
  EXPECT_EQ(1ull << 19, d.area.folderListFlags);
}
