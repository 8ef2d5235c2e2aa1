// The disk recorder's port field by field against a scripted recorder:
// start-up with and without open files, the running polls, the silence
// restart, and the file list, clip open and file name conversations.
#include "ddr_fixture.h"

namespace {
// StartList and StartOpen only plant a request in the device area; nothing goes out until later
// passes are served. A request is finished when its step is 0 again, so the tests run passes until
// then and read the result field afterwards.
class DdrSenseTest : public DdrFixture {
 protected:
  uint64_t Notices() { return Dev().fileEvtFlags; }
  void StartList() {
    Dev().area.idList = tldsklsttbl;
    Dev().area.idListStep = 1;
  }
  void StartOpen(const char* name, int mode, int16_t key, uint64_t event = 0) {
    DcuDevArea_t& a = Dev().area;
    // The name field holds 24 bytes and a full-length name has no terminator, hence the bounded
    // length; clearing first removes the tail of a longer earlier name.
    memset(a.openName, 0, 24);
    memcpy(a.openName, name, strnlen(name, 24));
    // Mode 1 asks for recording; a key of -1 means that the open belongs to no register.
    a.openMode = static_cast<uint8_t>(mode);
    a.openKey = key;
    a.fileReq.openDtb = event;
    a.ddr.openIndex = 0;
    a.openStep = 1;
  }
};

const std::vector<Bytes> kNone;

TEST_F(DdrSenseTest, StartUpWithoutOpenFiles) {
  Start();
  const auto fields = UntilReady();
  // Each inner list is the output of one pass, so the empty ones are part of the check: the next
  // start-up request must not go out early.
  const std::vector<std::vector<Bytes>> want = {
      {{0x00, 0x11}}, kNone, {{0x30, 0x03, 0x17, 0xD2, 0x00, 0x06, 0x01}}, kNone,
      {{0x30, 0x03, 0x17, 0xD2, 0x00, 0x88, 0x04}}, kNone, {{0x30, 0x01, 0x17, 0x01, 0x00}}, kNone, kNone,
      // Ready: the first poll on an even field asks the LTC time.
      {{0x30, 0x02, 0x1A, 0xC0, 0x00, 0x02}}};
  EXPECT_EQ(want, fields);
  EXPECT_EQ(16, Dev().senseStep);
  EXPECT_EQ(0, Dev().area.ddr.openCount);
  EXPECT_TRUE(Dev().devFlags & kDdrPortModeKnown);
  EXPECT_TRUE(Dev().devFlags & kDdrPortInfoKnown);
  EXPECT_EQ(1, std::count(vr.calls.begin(), vr.calls.end(), "ddr type 3"));
}

TEST_F(DdrSenseTest, StartUpReadsTheOpenFiles) {
  // The files are open before start-up, so the device has to learn them by asking; each handle
  // gets its status and name requests before the next handle has its turn.
  rec.open = {{4, "CLIP_A"}, {7, "CLIP_B"}};
  Start();
  std::vector<Bytes> all;
  for (const auto& f : UntilReady())
    for (const Bytes& b : f) all.push_back(b);
  std::vector<Bytes> files;
  // The size test keeps the 2-byte 00 11 request from being indexed at byte 2. The time poll
  // shares the 0x1A group, so it closes the wanted list.
  for (const Bytes& b : all)
    if (b.size() > 3 && b[2] == 0x1A) files.push_back(b);
  const std::vector<Bytes> want = {{0x30, 0x03, 0x1A, 0xD0, 0x04, 0x0C, 0x01},
                                   {0x30, 0x03, 0x1A, 0x82, 0x04, 0x00, 0x18},
                                   {0x30, 0x03, 0x1A, 0xD0, 0x07, 0x0C, 0x01},
                                   {0x30, 0x03, 0x1A, 0x82, 0x07, 0x00, 0x18},
                                   {0x30, 0x02, 0x1A, 0xC0, 0x00, 0x02}};
  EXPECT_EQ(want, files);
  const TlDdrArea_t& r = Dev().area.ddr;
  ASSERT_EQ(2, r.openCount);
  EXPECT_EQ(4, r.openList[0].handle);
  EXPECT_STREQ("CLIP_A", r.openList[0].name);
  // A file found at start-up has no known register, so it is listed with -1, and a later open of
  // no register may close it.
  EXPECT_EQ(-1, r.openList[0].key);
  EXPECT_EQ(6, r.openList[0].state);
  EXPECT_EQ(7, r.openList[1].handle);
  EXPECT_STREQ("CLIP_B", r.openList[1].name);
  EXPECT_EQ(0, r.curHandle);
  EXPECT_EQ(0, Dev().area.recallName[0]);
}

TEST_F(DdrSenseTest, RunningPollsByParityAndPortMode) {
  Ready();
  const Bytes S = {0x61, 0x20, 0x09}, Q = {0x30, 0x01, 0x17, 0x01, 0x00}, B = {0x30, 0x03, 0x17, 0xD2, 0x00, 0xBA, 0x03};
  for (int i = 0; i < 4; ++i) {
    // Serve moves the field counter, so parity is read only afterwards. Four passes cover both
    // parities twice: odd fields ask the status, even ones the time.
    const auto sent = Serve();
    if (rig.field & 1)
      EXPECT_EQ((std::vector<Bytes>{S, Q}), sent);
    else
      EXPECT_EQ((std::vector<Bytes>{{0x30, 0x02, 0x1A, 0xC0, 0x00, 0x02}}), sent);
  }
  // With port mode 0x10 and setup byte 24 at 2, the status request changes from Q to B and the
  // time request ends in 0x01; setting the byte to 1 further down makes it end in 0x04.
  Dev().area.ddr.portMode = 0x10;
  PortSetup()[24] = 2;
  for (int i = 0; i < 2; ++i) {
    const auto sent = Serve();
    if (rig.field & 1)
      EXPECT_EQ((std::vector<Bytes>{S, B}), sent);
    else
      EXPECT_EQ((std::vector<Bytes>{{0x30, 0x02, 0x1A, 0xC0, 0x00, 0x01}}), sent);
  }
  PortSetup()[24] = 1;
  while (rig.field & 1) Serve();
  // Field counter now even: the next is odd, then even.
  Serve();
  EXPECT_EQ((std::vector<Bytes>{{0x30, 0x02, 0x1A, 0xC0, 0x00, 0x04}}), Serve());
}

TEST_F(DdrSenseTest, SilentRecorderRestartsAfterTwelvePasses) {
  Ready();
  rec.muteStatus = true;
  int passes = 0;
  // The cap of 40 passes makes a restart that never comes fail the count below instead of looping
  // for ever.
  while (Dev().senseStep == 16 && passes < 40) {
    Serve();
    ++passes;
  }
  // The ready pass asked the time only and counts one pass without
  // status; the 13th silent pass finds more than 12 and restarts.
  EXPECT_EQ(13, passes);
  EXPECT_EQ(0u, Dev().devFlags & kDevReady);
  EXPECT_EQ(1, LogCount("TLKF_Sd9pDeviceSense:timeout(16)."));
}

TEST_F(DdrSenseTest, DeviceTypeWaitAndStartUpWaits) {
  rec.silent = true;
  Start();
  Serve();  // 00 11
  int passes = 0;
  while (Dev().senseStep == 3 && passes < 40) {
    Serve();
    ++passes;
  }
  EXPECT_EQ(9, passes);  // more than 7 passes, then step 2 sends again
  EXPECT_EQ(1, LogCount("TLKF_Sd9pDeviceSense:timeout(3)."));
  // The type answered but port mode never: after more than 14 passes
  // the device type again.
  rec.silent = false;
  rec.mode = 0;
  Recorder* r = &rec;
  (void)r;
  Serve();
  ASSERT_EQ(3, Dev().senseStep);
  Serve();  // step 3 -> 4
  // The recorder falls silent only after step 3 has its answer; any earlier and the wait in step 3
  // would expire again instead of the one in step 5.
  rec.silent = true;
  Serve();  // port mode request, no answer
  passes = 0;
  while (Dev().senseStep == 5 && passes < 40) {
    Serve();
    ++passes;
  }
  EXPECT_EQ(16, passes);
  EXPECT_EQ(1, LogCount("TLKF_Sd9pDeviceSense:timeout(5)."));
}

TEST_F(DdrSenseTest, FileListOfThreeEntries) {
  rec.clips = {"ONE", "TWO", "THREE"};
  Ready();
  StartList();
  const auto sent = FileCmds(Until([&] { return Dev().area.idListStep == 0; }));
  // The size is asked first, then one entry per request at an offset that grows by 192: 0x0000,
  // 0x00C0, 0x0180. Three entries make 576 units.
  const std::vector<Bytes> want = {
      {0x30, 0x02, 0x14, 0x81, 0x00, 0x10},
      {0x30, 0x07, 0x14, 0x81, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x64},
      {0x30, 0x07, 0x14, 0x81, 0x00, 0x10, 0x00, 0x00, 0x00, 0xC0, 0x64},
      {0x30, 0x07, 0x14, 0x81, 0x00, 0x10, 0x00, 0x00, 0x01, 0x80, 0x64}};
  EXPECT_EQ(want, sent);
  EXPECT_EQ(0, Dev().area.idListResult);
  EXPECT_EQ(3, Dev().area.idCount);
  EXPECT_EQ(3, Dev().area.idMax);
  EXPECT_STREQ("THREE", tldsklsttbl[2].name);
  EXPECT_EQ(3, tldsklsttbl[2].value[0]);
  EXPECT_EQ(0x1234, tldsklsttbl[2].value[1]);
  EXPECT_EQ(static_cast<int32_t>(0x80000000u), tldsklsttbl[2].value[2]);
  EXPECT_EQ(kNoticeEntries | kNoticeListEnd, Notices());
}

TEST_F(DdrSenseTest, FileListEnds) {
  struct Case {
    uint32_t bytes;
    bool silent;
    int result, count, max;
  };
  // The entry count is the size divided by 192, rounded down: 191 gives 0, and 192 x 6,000 gives
  // 6,000, which is cut to the 5,000 the table holds.
  const Case cases[] = {
      {191, false, 0, 0, 0},        // fewer than 192 units: at once, no entries
      {0, true, 2, 0, 0},           // no size answer: result 2
      {192u * 6000, false, 0, 5000, 5000},  // past the table: cut at 5,000 (entries stop with the clips)
  };
  for (const Case& c : cases) {
    Ready();
    rec.listBytes = c.bytes;
    rec.clips.assign(c.count ? 2 : 0, "C");
    // Cleared so that the list-end notice checked below can only come from this row's list.
    Dev().fileEvtFlags = 0;
    StartList();
    rec.muteFiles = c.silent;
    Until([&] { return Dev().area.idListStep == 0; }, 40);
    EXPECT_EQ(0, Dev().area.idListStep) << c.bytes;
    EXPECT_EQ(c.result, Dev().area.idListResult) << c.bytes;
    EXPECT_EQ(c.max, Dev().area.idMax) << c.bytes;
    EXPECT_TRUE(Notices() & kNoticeListEnd) << c.bytes;
  }
  rec.muteFiles = false;
  EXPECT_EQ(1, LogCount("sd9p_filelistsense:timeout(2)."));
  EXPECT_EQ(1, LogCount("sd9p_filelistsense: 6000 entries beyond the list of 5000, cut"));
}

TEST_F(DdrSenseTest, MenuOpenClosesOnlyFilesOfNoRegister) {
  Ready();
  sd9pAddFileOpenList(&Dev(), 1, 6, "CLIP_A", -1, 0);
  sd9pAddFileOpenList(&Dev(), 2, 6, "CLIP_B", 5, 0x1000);
  rec.open = {{1, "CLIP_A"}, {2, "CLIP_B"}};
  // One answer of still opening makes the device ask for the status twice before it goes on with
  // the new handle 9.
  rec.opening = 1;
  rec.nextHandle = 9;
  StartOpen("CLIP_C", 0, -1);
  const auto sent = FileCmds(Until([&] { return Dev().area.openStep == 0; }));
  // The length 0x1B is 27: three zero bytes and 24 for the name.
  Bytes open = {0x30, 0x1B, 0x16, 0x06, 0x00, 0x00, 0x00};
  const Bytes name = Recorder::Name("CLIP_C");
  open.insert(open.end(), name.begin(), name.end());
  // Both files are stopped, but only handle 1 is closed, since handle 2 belongs to register 5.
  // Standby comes last because it needs the handle that the open returned.
  const std::vector<Bytes> want = {{0x30, 0x01, 0x19, 0x00, 0x01}, {0x30, 0x01, 0x19, 0x01, 0x01},
                                   {0x30, 0x01, 0x19, 0x00, 0x02}, open,
                                   {0x30, 0x01, 0x17, 0x00, 0x00}, {0x30, 0x01, 0x17, 0x00, 0x00},
                                   {0x30, 0x01, 0x19, 0x19, 0x09}};
  EXPECT_EQ(want, sent);
  EXPECT_EQ(0, Dev().area.openResult);
  EXPECT_TRUE(Notices() & kNoticeOpen);
  const TlDdrArea_t& r = Dev().area.ddr;
  ASSERT_EQ(2, r.openCount);
  EXPECT_EQ(2, r.openList[0].handle);
  EXPECT_EQ(9, r.openList[1].handle);
  EXPECT_STREQ("CLIP_C", r.openList[1].name);
  EXPECT_EQ(-1, r.openList[1].key);
}

TEST_F(DdrSenseTest, RegisterOpenClosesOnlyOtherRegistersFiles) {
  Ready();
  uint8_t ev[40] = {};
  const uint64_t e = reinterpret_cast<uint64_t>(ev);
  sd9pAddFileOpenList(&Dev(), 1, 6, "MENU", -1, 0);      // stays: no register
  sd9pAddFileOpenList(&Dev(), 2, 6, "SAME", 7, 0x1000);  // stays: same register, another event
  sd9pAddFileOpenList(&Dev(), 3, 6, "OLD", 5, e);        // closed: another register
  rec.open = {{1, "MENU"}, {2, "SAME"}, {3, "OLD"}};
  // The open uses the same event address as OLD, yet OLD is still closed: the register decides,
  // not the event.
  StartOpen("SAME", 0, 7, e);
  const auto sent = FileCmds(Until([&] { return Dev().area.openStep == 0; }));
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ((Bytes{0x30, 0x01, 0x19, 0x01, 0x03}), sent[0]);  // no stop for a register open
  EXPECT_EQ(0x16, sent[1][2]);
  const TlDdrArea_t& r = Dev().area.ddr;
  // A matching name and register are not enough to reuse an entry: the event differs, so SAME is
  // listed twice.
  ASSERT_EQ(3, r.openCount);
  EXPECT_EQ(-1, r.openList[0].key);
  EXPECT_EQ(7, r.openList[1].key);
  EXPECT_EQ(0x1000u, r.openList[1].event);
  EXPECT_EQ(7, r.openList[2].key);
  EXPECT_EQ(e, r.openList[2].event);
  EXPECT_STREQ("SAME", r.openList[2].name);
  // A register open sends no standby.
  for (const Bytes& b : sent) EXPECT_FALSE(b[2] == 0x19 && b[3] == 0x19);
}

TEST_F(DdrSenseTest, RecordOpenForms) {
  Ready();
  StartOpen("REC1", 1, -1);
  const auto sent = FileCmds(Until([&] { return Dev().area.openStep == 0; }));
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ((Bytes{0x30, 0x0D, 0x16, 0x01, 0x00, 0x00, 0x04, 0x00, 'R', 'E', 'C', '1', 0x00, 0x00, 0x00, 0x30, 0x00}),
            sent[0]);
  EXPECT_EQ(0, Dev().area.openResult);
  // 24 characters: nothing sent, time-out after more than 14 passes.
  Dev().fileEvtFlags = 0;
  // With the list emptied, no stop or close of an earlier file can appear among the commands,
  // which must stay empty.
  Dev().area.ddr.openCount = 0;
  StartOpen("ABCDEFGHIJKLMNOPQRSTUVWX", 1, -1);
  int passes = 0;
  std::vector<Bytes> none;
  while (Dev().area.openStep && passes < 40) {
    for (const Bytes& b : FileCmds(Serve())) none.push_back(b);
    ++passes;
  }
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(255, Dev().area.openResult);
  EXPECT_EQ(18, passes);  // steps 1 and 5, 15 counted waits, the end
  EXPECT_EQ(1, LogCount("sd9p_fileopensense:timeout(6)."));
}

TEST_F(DdrSenseTest, OpenThatIsAlwaysRefusedOrNeverCompletesEnds) {
  Ready();
  rec.refuseOpen = true;
  StartOpen("CLIP", 0, -1);
  Until([&] { return Dev().area.openStep == 0; }, 40);
  EXPECT_EQ(0, Dev().area.openStep);
  EXPECT_EQ(255, Dev().area.openResult);
  EXPECT_EQ(1, LogCount("sd9p_fileopensense: open refused 4 times, ended"));
  rec.refuseOpen = false;
  // 1,000 answers of still opening outlast the limit of 160 requests, so the open can end only by
  // giving up; Until gets 400 passes to leave room for them.
  rec.opening = 1000;
  StartOpen("CLIP", 0, -1);
  Until([&] { return Dev().area.openStep == 0; }, 400);
  EXPECT_EQ(0, Dev().area.openStep);
  EXPECT_EQ(255, Dev().area.openResult);
  EXPECT_EQ(1, LogCount("sd9p_fileopensense: open still in progress after 160 requests, ended"));
}

TEST_F(DdrSenseTest, FileNameFromTheListOrTheRecorder) {
  // Open before start-up, so handle 4 is already in the list and one pass is enough for its name.
  rec.open = {{4, "CLIP_A"}};
  Ready();
  Dev().area.ddr.curHandle = 4;
  Dev().area.nameReq = 1;
  Serve();
  EXPECT_EQ(0, Dev().area.nameReq);
  EXPECT_STREQ("CLIP_A", Dev().area.curFileName);
  EXPECT_EQ(kNoticeName, Notices());
  // A handle the list does not know: status and name requests, then kept.
  rec.open.push_back({5, "CLIP_N"});
  Dev().area.ddr.curHandle = 5;
  Dev().area.nameReq = 1;
  const auto sent = Until([&] { return Dev().area.nameReq == 0; });
  std::vector<Bytes> files;
  // Time polls go on between the name requests; leaving out 0xC0 keeps the comparison free of
  // them.
  for (const Bytes& b : sent)
    if (b.size() > 4 && b[2] == 0x1A && b[3] != 0xC0) files.push_back(b);
  EXPECT_EQ((std::vector<Bytes>{{0x30, 0x03, 0x1A, 0xD0, 0x05, 0x0C, 0x01}, {0x30, 0x03, 0x1A, 0x82, 0x05, 0x00, 0x18}}),
            files);
  EXPECT_STREQ("CLIP_N", Dev().area.curFileName);
  // A name fetched this way becomes a list entry, so a later request for handle 5 can be met like
  // the one for handle 4.
  ASSERT_EQ(2, Dev().area.ddr.openCount);
  EXPECT_EQ(5, Dev().area.ddr.openList[1].handle);
  // Handle 0: an empty name at once.
  Dev().area.ddr.curHandle = 0;
  Dev().area.nameReq = 1;
  Serve();
  EXPECT_EQ(0, Dev().area.curFileName[0]);
  // No answer: empty after more than 13 passes.
  rec.muteFiles = true;
  Dev().area.ddr.curHandle = 6;
  Dev().area.nameReq = 1;
  Until([&] { return Dev().area.nameReq == 0; });
  EXPECT_EQ(0, Dev().area.curFileName[0]);
  EXPECT_EQ(1, LogCount("sd9p_filenamesense:timeout(3)."));
}
}  // namespace
