// Odetics servers: the command bytes, the port's start-up, the ID list in
// 8-character mode, the clip open of both ID forms, and the run-event
// output, against a scripted server in lockstep.
#include "server_fixture.h"

namespace {
// Each test scripts the server or sets port options, brings the port up with UnitReady(), Ready()
// or Start(), and then works in passes. Serve() and Until() hand back the commands each pass sent,
// so tests can check order and timing as well as bytes. Options and server settings that shape the
// start-up are set before it.
class OdeticsTest : public NinePinServerFixture {
 protected:
  void SetUp() override {
    NinePinServerFixture::SetUp();
    Use(DCU_DEV_ODETICS);
  }
};

// One character more than the 24 name bytes that CommandBytes clears; both name commands must
// refuse it. It sits at namespace scope because the case table's lambdas convert to plain function
// pointers and so cannot capture a local.
const std::string k25(25, 'X');
}  // namespace

TEST_F(OdeticsTest, CommandBytes) {
  UnitReady();
  struct Case {
    const char* what;
    int (*send)();
    Bytes want;  // empty: refused, nothing sent
    const char* recalled;
  };
  // A recall pads a short name with zeros to 8 bytes and cuts a long one, yet the stored recall
  // name keeps all 10 characters. An IN PRESET carries two lengths: for 10 characters, 0x000A
  // counts the name and 0x000C is 10 plus the two bytes of that inner length.
  static const Case kCases[] = {
      {"RECALL AB", [] { return TLMC_RecvOdeticsRecall(1, 6, 0, 3, "AB"); },
       {0x28, 0x31, 0x41, 0x42, 0, 0, 0, 0, 0, 0}, "AB"},
      {"RECALL cut to 8", [] { return TLMC_RecvOdeticsRecall(1, 6, 0, 3, "ABCDEFGHIJ"); },
       {0x28, 0x31, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, "ABCDEFGHIJ"},
      {"IN PRESET 10", [] { return TLMC_RecvOdeticsInPreset(1, 6, 0, 3, "0123456789"); },
       {0x4A, 0x14, 0x00, 0x0C, 0x00, 0x0A, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, "0123456789"},
      {"AUTO MODE ON", [] { return TLMC_RecvOdeticsAutoModeOn(1, 0, 3); }, {0x40, 0x41}, ""},
      {"RECALL 25", [] { return TLMC_RecvOdeticsRecall(1, 6, 0, 3, k25.c_str()); }, {}, ""},
      {"IN PRESET 25", [] { return TLMC_RecvOdeticsInPreset(1, 6, 0, 3, k25.c_str()); }, {}, ""},
  };
  for (const Case& c : kCases) {
    // Without this, the name left by an earlier case would still be there for AUTO MODE ON and the
    // refused cases, which expect an empty one.
    memset(Dev().area.recallName, 0, 24);
    EXPECT_EQ(c.want.empty() ? 0 : 1, c.send()) << c.what;
    // Sent() and Posted() are read in accepted cases too, so that nothing a recall sent or posted
    // is left to fail a later case that expects silence.
    const std::vector<Bytes> sent = Sent();
    const auto posted = Posted();
    if (c.want.empty()) {
      EXPECT_TRUE(sent.empty()) << c.what;
      EXPECT_TRUE(posted.empty()) << c.what;
    } else {
      EXPECT_EQ(std::vector<Bytes>{c.want}, sent) << c.what;
    }
    EXPECT_EQ(c.recalled, Name(Dev().area.recallName)) << c.what;
  }
}

TEST_F(OdeticsTest, RecallNamesTheClipAndAsksTheFileName) {
  UnitReady();
  // The ninth character does not fit the command, but the name is kept whole for the file name
  // answer.
  ASSERT_EQ(1, TLMC_RecvOdeticsRecall(1, 6, 0, 3, "CLIP0001X"));
  EXPECT_EQ("CLIP0001X", Name(Dev().area.recallName));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{56, 6}}), Posted());
}

TEST_F(OdeticsTest, StartUpBecomesReadyAndPollsByParity) {
  Start();
  // One element per pass, the last being the pass that set the ready flag. The start-up therefore
  // takes four passes, with the device type request and the 0x41 0x36 command each followed by a
  // pass that sends nothing.
  const auto fields = Until([&] { return (Dev().devFlags & kDevReady) != 0; }, 20);
  const std::vector<std::vector<Bytes>> want = {{{0x00, 0x11}}, {}, {{0x41, 0x36, 0x00}}, {}};
  EXPECT_EQ(want, fields);
  EXPECT_EQ(6, Dev().senseStep);
  // Odd fields ask the status, even ones LTC (option 33 not 1).
  std::vector<Bytes> polls;
  for (int i = 0; i < 2; ++i) {
    const auto s = Serve();
    polls.insert(polls.end(), s.begin(), s.end());
  }
  // Two passes hold one odd and one even field, so both polls must turn up. They are searched for,
  // not compared in order, because the first pass may fall on either parity.
  EXPECT_TRUE(std::find(polls.begin(), polls.end(), Bytes{0x61, 0x20, 0x09}) != polls.end());
  EXPECT_TRUE(std::find(polls.begin(), polls.end(), Bytes{0x61, 0x0C, 0x11}) != polls.end());
  EXPECT_EQ(6, Dev().senseStep);
}

TEST_F(OdeticsTest, TimerBaseSelectsTheTimer) {
  // With option 33 at 1 the even-field poll asks for 0x04 in place of the 0x11 seen in the test
  // above.
  PortSetup()[33] = 1;
  Ready();
  std::vector<Bytes> polls;
  for (int i = 0; i < 2; ++i) {
    const auto s = Serve();
    polls.insert(polls.end(), s.begin(), s.end());
  }
  EXPECT_TRUE(std::find(polls.begin(), polls.end(), Bytes{0x61, 0x0C, 0x04}) != polls.end());
}

TEST_F(OdeticsTest, StartUpNakCodes) {
  struct Case {
    int nak;
    bool ready;
  };
  UnitReady();
  // NAK code 1 does not stop the start-up, while code 3 holds it at step 2. The accepted code goes
  // first, so the second case begins with the ready flag set and proves that the trigger leads to
  // its being cleared.
  for (const Case c : {Case{1, true}, Case{3, false}}) {
    server.timerNak = c.nak;
    TLDCU_PortTrigger(kPort);
    // Four passes are what an undisturbed start-up needs, so a port still not ready after them was
    // held back by the NAK.
    for (int i = 0; i < 4; ++i) Serve();
    EXPECT_EQ(c.ready, (Dev().devFlags & kDevReady) != 0) << c.nak;
    if (!c.ready) {
      EXPECT_EQ(2, Dev().senseStep) << c.nak;
    }
  }
}

TEST_F(OdeticsTest, SilentDeviceTypeRestartsAfterSevenPasses) {
  server.muteType = true;
  Start();
  Serve();  // step 1: device type sent
  // Step 3 waits for the type answer. Six silent passes leave it there, the seventh drops it to
  // step 2, and the pass after that sends the device type request again.
  for (int i = 0; i < 6; ++i) {
    Serve();
    ASSERT_EQ(3, Dev().senseStep) << i;
  }
  Serve();
  EXPECT_EQ(2, Dev().senseStep);
  EXPECT_EQ((std::vector<Bytes>{{0x00, 0x11}}), Serve());
}

TEST_F(OdeticsTest, TwelvePollsWithoutStatusRestart) {
  Ready();
  // Count from a status answer.
  for (int i = 0; i < 3 && Dev().senseCount; ++i) Serve();
  // The count has to begin at zero, or the restart would come after fewer than 12 polls.
  ASSERT_EQ(0u, Dev().senseCount);
  server.muteStatus = true;
  int polls = 0;
  // The limit of 20 ends the loop if the restart never happens, and the check for 12 then fails
  // instead of the test hanging.
  while (Dev().senseStep == 6 && polls < 20) {
    Serve();
    ++polls;
  }
  EXPECT_EQ(12, polls);
  EXPECT_EQ(1, Dev().senseStep);
  EXPECT_EQ((std::vector<Bytes>{{0x00, 0x11}}), Serve());
  EXPECT_EQ(0u, Dev().devFlags & kDevReady);
}

TEST_F(OdeticsTest, ListOfThreeIdsGivesOneEntryEveryTwoPasses) {
  server.ids = {"ID000001", "ID2", "ID3"};
  Ready();
  StartList();
  std::vector<int> entryFields;
  int end = -1;
  for (int i = 0; i < 40 && end < 0; ++i) {
    const auto sent = Serve();
    EXPECT_EQ(0, std::count(sent.begin(), sent.end(), Bytes{0x61, 0x20, 0x09})) << "no poll while the list runs";
    if (Dev().fileEvtFlags & kVdcpNoticeEntries) entryFields.push_back(i);
    if (Dev().fileEvtFlags & kVdcpNoticeListEnd) end = i;
    // Cleared after every pass, so a notice seen in pass i was raised in pass i and the gaps
    // between entries can be measured.
    Dev().fileEvtFlags = 0;
  }
  ASSERT_EQ(3u, entryFields.size());
  EXPECT_EQ(entryFields[0] + 2, entryFields[1]);
  EXPECT_EQ(entryFields[1] + 2, entryFields[2]);
  // The end notice needs a pass of its own after the last entry; it does not share that entry's
  // pass.
  EXPECT_GT(end, entryFields[2]);
  EXPECT_EQ(0, Dev().area.idListResult);
  EXPECT_EQ(0, Dev().area.idListStep);
  EXPECT_EQ(3, Dev().area.idCount);
  EXPECT_EQ("ID000001", Name(list[0].name));
  EXPECT_EQ("ID3", Name(list[2].name));
  EXPECT_EQ(-1, list[2].value[0]);
  EXPECT_EQ(-1, list[2].value[2]);
}

TEST_F(OdeticsTest, LongIdListAsksWithTheLongForm) {
  // Option 28 selects the long ID form, which asks with 0xA2 0x14 and 0xA1 0x15 and returns the
  // 19-character name uncut.
  PortSetup()[28] = 1;
  server.ids = {"A_LONG_CLIP_NAME_01", "B"};
  Ready();
  StartList();
  const auto fields = Until([&] { return Dev().area.idListStep == 0; }, 40);
  EXPECT_TRUE(Has(fields, {0xA2, 0x14, 0x00, 0x00}));
  EXPECT_TRUE(Has(fields, {0xA1, 0x15, 0x01}));
  EXPECT_EQ(0, Dev().area.idListResult);
  EXPECT_EQ(2, Dev().area.idCount);
  EXPECT_EQ("A_LONG_CLIP_NAME_01", Name(list[0].name));
}

TEST_F(OdeticsTest, SilentListTimesOutWithResultTwo) {
  Ready();
  // Silenced only after Ready(), since the start-up itself needs answers.
  server.silent = true;
  StartList();
  const auto fields = Until([&] { return Dev().area.idListStep == 0; }, 300);
  // One element per pass, so the list gives up in pass 162. Being well under the limit of 300,
  // this shows that the list ended itself and not that Until() ran out.
  EXPECT_EQ(162u, fields.size());
  EXPECT_EQ(2, Dev().area.idListResult);
  EXPECT_TRUE(Dev().fileEvtFlags & kVdcpNoticeListEnd);
  EXPECT_EQ(1, LogCount("odetics_filelistsense:timeout(2).\n"));
}

TEST_F(OdeticsTest, ListRefusedEveryTimeEnds) {
  PortSetup()[28] = 1;
  Ready();
  StartList();
  std::vector<std::vector<Bytes>> fields;
  for (int i = 0; i < 40 && Dev().area.idListStep; ++i) {
    // Step() is used here in place of Serve() because the test supplies the answers itself, a NAK
    // for each list request.
    const auto sent = Step();
    for (const Bytes& c : sent)
      if (c[0] == 0xA2 || c[0] == 0xA1) Reply(NinePinServer::Nak(0x03));
    fields.push_back(sent);
  }
  EXPECT_EQ(0, Dev().area.idListStep);
  EXPECT_EQ(2, Dev().area.idListResult);
  // The list is asked for four times in all before it ends with result 2, the same result as a
  // timeout.
  EXPECT_EQ(4, Count(fields, 0xA2, 0x14));
}

TEST_F(OdeticsTest, EightCharacterOpenRecalls) {
  Ready();
  StartOpen("CLIP_A");
  const auto fields = Until([&] { return Dev().area.openStep == 0; }, 20);
  // Six characters and two zeros fill the fixed 8-byte name.
  EXPECT_TRUE(Has(fields, {0x28, 0x31, 'C', 'L', 'I', 'P', '_', 'A', 0, 0}));
  EXPECT_EQ(0, Dev().area.openResult);
  EXPECT_TRUE(Dev().fileEvtFlags & kVdcpNoticeOpen);
  EXPECT_EQ("CLIP_A", Name(Dev().area.recallName));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{56, 6}}), Posted());
}

TEST_F(OdeticsTest, OpenEndsAtOnce) {
  struct Case {
    const char* what;
    uint8_t mode;
    bool noBuffer;
    uint8_t result;
  };
  static const Case kCases[] = {{"record open", 1, false, 253}, {"no send buffer", 0, true, 254}};
  UnitReady();
  for (const Case& c : kCases) {
    Dev().fileEvtFlags = 0;
    StartOpen("CLIP_A", c.mode);
    if (c.noBuffer) FillMiddle();
    // The open step is called directly, not through a port pass, and must finish within two calls.
    // The results 253 and 254 tell a refused mode from a full send buffer.
    for (int i = 0; i < 2 && Dev().area.openStep; ++i) odetics_fileopensense(&Dev(), 0, kPort, kDevice);
    EXPECT_EQ(0, Dev().area.openStep) << c.what;
    EXPECT_EQ(c.result, Dev().area.openResult) << c.what;
    EXPECT_TRUE(Dev().fileEvtFlags & kVdcpNoticeOpen) << c.what;
  }
  EXPECT_TRUE(Posted().empty());
}

TEST_F(OdeticsTest, LongIdOpenWaitsForAutoModeThenThePreset) {
  PortSetup()[28] = 1;
  PortSetup()[25] = 5;
  PortSetup()[20] = 5;
  Ready();
  StartOpen("A_LONG_CLIP_NAME_01");
  const auto fields = Until([&] { return Dev().area.openStep == 0; }, 60);
  // For 19 characters the inner length is 19 and the outer one 19 + 2 = 21.
  Bytes preset = {0x4A, 0x14, 0x00, 21, 0x00, 19};
  for (char ch : std::string("A_LONG_CLIP_NAME_01")) preset.push_back(static_cast<uint8_t>(ch));
  // Only these two commands are collected, so the status senses between them do not disturb the
  // comparison. The preset must come second, after auto mode has been reported.
  std::vector<Bytes> order;
  for (const auto& f : fields)
    for (const Bytes& b : f)
      if (b[0] == 0x40 || b[0] == 0x4A) order.push_back(b);
  EXPECT_EQ((std::vector<Bytes>{{0x40, 0x41}, preset}), order);
  EXPECT_GE(Count(fields, 0x61, 0x20), 4);
  EXPECT_EQ(0, Dev().area.openResult);
  EXPECT_EQ("A_LONG_CLIP_NAME_01", Name(Dev().area.recallName));
}

TEST_F(OdeticsTest, AutoModeNeverReportedTimesOut) {
  PortSetup()[28] = 1;
  PortSetup()[25] = 5;
  // The server never reports auto mode, so the open runs out its wait, ends with 255 and must not
  // have sent the preset.
  server.autoAfter = -1;
  Ready();
  StartOpen("A_LONG_CLIP_NAME_01");
  const auto fields = Until([&] { return Dev().area.openStep == 0; }, 60);
  EXPECT_EQ(255, Dev().area.openResult);
  EXPECT_EQ(0, Count(fields, 0x4A, 0x14));
  // One status sense after the ACK, then one per pass of 2 x option 25.
  EXPECT_EQ(11, Count(fields, 0x61, 0x20));
  EXPECT_EQ(1, LogCount("odetics_fileopensense:timeout(6).\n"));
}

TEST_F(OdeticsTest, FileNameReportsTheRecalledName) {
  Ready();
  // Seven bytes are the six letters and the terminating zero.
  memcpy(Dev().area.recallName, "CLIP_B", 7);
  Dev().area.nameReq = 1;
  Serve();
  EXPECT_EQ("CLIP_B", Name(Dev().area.curFileName));
  EXPECT_EQ(0, Dev().area.nameReq);
  EXPECT_TRUE(Dev().fileEvtFlags & kVdcpNoticeName);
  // Request 1 answers with the recalled name; request 2 must empty the current name even though
  // the recalled one is still set.
  Dev().area.nameReq = 2;
  Serve();
  EXPECT_EQ("", Name(Dev().area.curFileName));
}

TEST_F(OdeticsTest, RunEventOutput) {
  UnitReady();
  TlDevEvent_t ev{};
  // Everything not set is 0xFF, including the in time, which action 1 must send as four zeros. The
  // name is then cleared so that CLIP is terminated.
  memset(&ev, 0xFF, sizeof ev);
  memset(ev.name, 0, sizeof ev.name);
  memcpy(ev.name, "CLIP", 4);
  const uint8_t* rec = reinterpret_cast<const uint8_t*>(&ev);
  struct Case {
    int action;
    uint8_t idForm;
    Bytes want;
  };
  const Case kCases[] = {
      {1, 0, {0x24, 0x31, 0, 0, 0, 0}},
      {2, 0, {0x20, 0x01}},
      {3, 0, {0x20, 0x00}},
      {5, 0, {0x28, 0x31, 'C', 'L', 'I', 'P', 0, 0, 0, 0}},
      {5, 1, {0x4A, 0x14, 0x00, 0x06, 0x00, 0x04, 'C', 'L', 'I', 'P'}},
      {14, 0, {0x40, 0x41}},
  };
  for (const Case& c : kCases) {
    // Set for every case, as action 5 gives a recall or a preset depending on it. The last case
    // leaves it at 0, which the first odetics_is_fixed_id check below relies on.
    PortSetup()[28] = c.idForm;
    tlOdeticsCmdOut(kDevice, 0, kPort, c.action, rec);
    EXPECT_EQ(std::vector<Bytes>{c.want}, Sent()) << c.action;
  }
  // A time that is set goes out byte for byte in the same order.
  ev.in[0] = 0x01, ev.in[1] = 0x02, ev.in[2] = 0x03, ev.in[3] = 0x04;
  tlOdeticsCmdOut(kDevice, 0, kPort, 1, rec);
  EXPECT_EQ((std::vector<Bytes>{{0x24, 0x31, 1, 2, 3, 4}}), Sent());
  EXPECT_EQ(1, odetics_is_fixed_id(0, kPort));
  PortSetup()[28] = 1;
  EXPECT_EQ(0, odetics_is_fixed_id(0, kPort));
}
