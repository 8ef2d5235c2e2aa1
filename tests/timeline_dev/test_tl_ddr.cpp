// The disk recorder's commands and answer decoder against the protocol's
// byte tables, the open-file list and the handle lookup.
#include "ddr_fixture.h"
#include "keyframe/kf_attr.h"

namespace {
// Checks each command by the payload it queues, and each answer by feeding bytes to the decoder
// and reading the device's fields and the commands posted.
class DdrTest : public DdrFixture {
 protected:
  void SetUp() override {
    DdrFixture::SetUp();
    UnitReady();
    // Replaced after the fixture's own set-up, so that the set-up cannot overwrite it. The
    // recorded text lets a test count how often a tally was requested.
    l().DEV_vtrStatusTallyRequest = [](int d) { VdcpRig::cur->calls.push_back("status tally " + std::to_string(d)); };
  }
  static TlDevLinks& l() { return TlDev_Links(); }
  // One command's payload as framed for the port.
  Bytes One(const std::function<int()>& build) {
    // The builder must return 1 for a queued frame, and exactly one frame may be waiting, so each
    // row leaves nothing for the next. With none, an empty payload is returned and the row fails
    // by comparison instead of reading past the end.
    EXPECT_EQ(1, build());
    const auto sent = Sent();
    EXPECT_EQ(1u, sent.size());
    return sent.empty() ? Bytes{} : sent[0];
  }
};

const uint8_t kPos[4] = {0x04, 0x03, 0x02, 0x41};  // 01:02:03:04 frames first, hours with a stray bit

TEST_F(DdrTest, CommandBytes) {
  const int u = 0, p = kPort;
  // The speed comes low byte first, 0x03E8 = 1,000, with the direction in the third byte. On the
  // wire the order turns round: 80 03 E8.
  const uint8_t speed[4] = {0xE8, 0x03, 0x80, 0x00};  // 1,000 reverse
  const uint8_t dur[4] = {0x01, 0x10, 0x00, 0x00};   // 00:00:10:01
  // The rows hold functions rather than results, so each command is built in its own turn of the
  // loop. In the payloads beginning with 0x30, the second byte counts the data after the two code
  // bytes: a cue-up with a position has 05 07 00 01 02 03 04, so 7.
  const std::vector<std::pair<std::function<int()>, Bytes>> table = {
      {[&] { return TLMC_RecvSd9pDeviceType(2, u, p); }, {0x00, 0x11}},
      {[&] { return TLMC_RecvSd9pStatus(2, u, p); }, {0x61, 0x20, 0x09}},
      {[&] { return TLMC_RecvSd9pFF(u, p); }, {0x20, 0x10}},
      {[&] { return TLMC_RecvSd9pRew(u, p); }, {0x20, 0x20}},
      {[&] { return TLMC_RecvSd9pPortStatus(2, u, p, 0x06, 0x01); }, {0x30, 0x03, 0x17, 0xD2, 0x00, 0x06, 0x01}},
      {[&] { return TLMC_RecvSd9pFileHandleQueue(2, u, p); }, {0x30, 0x01, 0x17, 0x01, 0x00}},
      {[&] { return TLMC_RecvSd9pCurrentTime(2, u, p, 4); }, {0x30, 0x02, 0x1A, 0xC0, 0x00, 0x04}},
      {[&] { return TLMC_RecvSd9pFileStatus(2, u, p, 7, 0x0C, 1); }, {0x30, 0x03, 0x1A, 0xD0, 0x07, 0x0C, 0x01}},
      {[&] { return TLMC_RecvSd9pFileEntryData(2, u, p, 7, 0, 0x18); }, {0x30, 0x03, 0x1A, 0x82, 0x07, 0x00, 0x18}},
      {[&] { return TLMC_RecvSd9pStop(0, u, p); }, {0x30, 0x01, 0x19, 0x00, 0x00}},
      {[&] { return TLMC_RecvSd9pClose(u, p, 5); }, {0x30, 0x01, 0x19, 0x01, 0x05}},
      {[&] { return TLMC_RecvSd9pStbOff(u, p); }, {0x30, 0x01, 0x19, 0x01, 0x00}},
      {[&] { return TLMC_RecvSd9pPlay(0, u, p, 5); }, {0x30, 0x01, 0x19, 0x02, 0x05}},
      {[&] { return TLMC_RecvSd9pRec(u, p); }, {0x30, 0x01, 0x19, 0x03, 0x00}},
      {[&] { return TLMC_RecvSd9pPlayDur(0, u, p, 5, dur); }, {0x30, 0x05, 0x19, 0x04, 0x05, 0x00, 0x00, 0x10, 0x01}},
      {[&] { return TLMC_RecvSd9pVar(0, u, p, 5, speed); }, {0x30, 0x04, 0x19, 0x12, 0x05, 0x80, 0x03, 0xE8}},
      {[&] { return TLMC_RecvSd9pCueup(0, u, p, 5, 0, 0, nullptr); }, {0x30, 0x03, 0x19, 0x15, 0x05, 0x01, 0x00}},
      {[&] { return TLMC_RecvSd9pCueup(0, u, p, 5, 1, 1, kPos); },
       {0x30, 0x07, 0x19, 0x15, 0x05, 0x07, 0x00, 0x01, 0x02, 0x03, 0x04}},
      {[&] { return TLMC_RecvSd9pCueup(0, u, p, 5, 1, 0, kPos); },
       {0x30, 0x07, 0x19, 0x15, 0x05, 0x06, 0x00, 0x01, 0x02, 0x03, 0x04}},
      {[&] { return TLMC_RecvSd9pCueup(0, u, p, 5, 1, 2, kPos); },
       {0x30, 0x07, 0x19, 0x15, 0x05, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04}},
      {[&] { return TLMC_RecvSd9pOAStandbyON(0, u, p, 5); }, {0x30, 0x01, 0x19, 0x19, 0x05}},
  };
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].second, One(table[i].first)) << "row " << i;
  // Cue type 3 sends nothing.
  EXPECT_EQ(0, TLMC_RecvSd9pCueup(0, u, p, 5, 1, 3, kPos));
  EXPECT_TRUE(Sent().empty());
  // The jog frame writer.
  uint8_t out[32];
  const uint8_t step[3] = {0x00, 0x14, 0x50};
  // 14 bytes are the six of the frame header and eight of payload, which is why the comparison
  // starts at byte 6.
  ASSERT_EQ(14, TLMC_Sd9pMakeJogCmd(out, kPort, step));
  EXPECT_EQ((Bytes{0x30, 0x04, 0x19, 0x11, 0x00, 0x00, 0x14, 0x50}), Bytes(out + 6, out + 14));
}

TEST_F(DdrTest, NinePinAnswers) {
  // An open is in progress, so the acknowledge is noted both in the device's answer flags and in
  // the open's own.
  Dev().area.openStep = 6;
  DDecode({0x10, 0x01});
  EXPECT_EQ(kDdrAck, Dev().ansFlags & kDdrAck);
  EXPECT_EQ(kDdrAck, Dev().area.openFlags);
  Dev().area.idListStep = 2;  // a running list takes it before the open
  DDecode({0x11, 0x12, 0x04});
  // The refusal goes to the list alone: the open's flags still show the earlier acknowledge. The
  // third byte, 4, is kept as the error code.
  EXPECT_EQ(kDdrNak, Dev().area.idListFlags);
  EXPECT_EQ(kDdrAck, Dev().area.openFlags);
  EXPECT_EQ(4, Dev().area.nakCode);
  DDecode({0x12, 0x11, 0x20, 0xE0});
  EXPECT_EQ(0x20, Dev().area.devType1);
  EXPECT_EQ(0xE0, Dev().area.devType2);
  // The low half of the first byte counts the data: 0x79 announces nine bytes, which fill status 0
  // to 8. In the same way 0x12 above brings two.
  DDecode({0x79, 0x20, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(9, Dev().area.status[8]);
  EXPECT_TRUE(Dev().devFlags & kDdrStatusValid);
  DDecode({0x79, 0x20, 1, 2, 3, 4, 5, 6, 7, 8, 9});  // unchanged: one tally only
  EXPECT_EQ(1, std::count(vr.calls.begin(), vr.calls.end(), "status tally 6"));
  DDecode({0x79, 0x20, 1, 2, 3});  // short: dropped
  EXPECT_EQ(1, Dev().area.status[0]);
}

TEST_F(DdrTest, PortStatusAnswers) {
  Dev().devFlags = kDevReady;
  DDecode(Recorder::Ext(0x18D2, {0x00, 0x06, 0x20}));
  EXPECT_EQ(0x20, Dev().area.ddr.portMode);
  EXPECT_TRUE(Dev().ansFlags & kDdrAnsPortMode);
  // The four bytes are two 16-bit values, high byte first; each pair is turned round, so 1 2 3 4
  // is stored as 2 1 4 3.
  DDecode(Recorder::Ext(0x18D2, {0x00, 0x88, 1, 2, 3, 4}));
  EXPECT_EQ((Bytes{2, 1, 4, 3}), Bytes(Dev().area.ddr.portInfo, Dev().area.ddr.portInfo + 4));
  // The current handle: a new one asks for its name (command 56).
  DDecode(Recorder::Ext(0x18D2, {0x00, 0xBA, 0x01, 0x00, 0x07}));
  EXPECT_EQ(7, Dev().area.ddr.curHandle);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{56, kDevice}}), Posted());
  // The same handle again posts nothing; otherwise each repeated port status would ask for the
  // name once more.
  DDecode(Recorder::Ext(0x18D2, {0x00, 0xBA, 0x01, 0x00, 0x07}));
  EXPECT_TRUE(Posted().empty());
  // The byte after BA says whether there is a current handle. With 0 the handle becomes 0 although
  // the answer still carries 7, and the change is posted.
  DDecode(Recorder::Ext(0x18D2, {0x00, 0xBA, 0x00, 0x00, 0x07}));  // none current
  EXPECT_EQ(0, Dev().area.ddr.curHandle);
  EXPECT_EQ(1u, Posted().size());
  // The handle queue: a first handle other than the current one.
  DDecode(Recorder::Ext(0x1801, {0x02, 0x05, 0x06}));
  // The answer is a count followed by the handles: two of them, 5 and 6, and the first becomes the
  // current one.
  EXPECT_EQ(2, Dev().area.ddr.handleCount);
  EXPECT_EQ(5, Dev().area.ddr.curHandle);
  EXPECT_EQ(1u, Posted().size());
  int mode = 0;
  // The mode 0x20 is already stored from the first answer, but it is not reported until
  // kDdrPortModeKnown is set.
  ASSERT_EQ(0, TLKF_DevGetPortStatus(0, kPort, &mode));  // port mode not known yet
  Dev().devFlags |= kDdrPortModeKnown;
  const std::pair<uint8_t, int> modes[] = {{0x10, 1}, {0x20, 2}, {0x00, 3}, {0x30, 0}};
  for (const auto& [m, want] : modes) {
    Dev().area.ddr.portMode = m;
    // Reset for each row, so the result of the row before cannot pass for this one's; for 0x30
    // nothing may be written.
    mode = 0;
    EXPECT_EQ(want ? 1 : 0, TLKF_DevGetPortStatus(0, kPort, &mode)) << int(m);
    EXPECT_EQ(want, mode);
  }
}

TEST_F(DdrTest, TimesOnlyValidOnes) {
  // Timer and LTC asked, LTC invalid.
  DDecode(Recorder::Ext(0x1BC0, {0x00, 0x03, 0x02, 0x01, 0x02, 0x03, 0x10, 9, 9, 9, 9, 8, 8, 8, 8}));
  EXPECT_EQ((Bytes{0x01, 0x02, 0x03, 0x10}), Bytes(Dev().area.curTime, Dev().area.curTime + 4));
  EXPECT_EQ(kDdrTimerValid, Dev().devFlags & (kDdrTimerValid | kDdrLtcValid | kDdrVitcValid));
  // VITC with its user bits.
  DDecode(Recorder::Ext(0x1BC0, {0x00, 0x04, 0x00, 0x05, 0x06, 0x07, 0x08, 0xA, 0xB, 0xC, 0xD}));
  EXPECT_EQ((Bytes{5, 6, 7, 8}), Bytes(Dev().area.vitcTime, Dev().area.vitcTime + 4));
  EXPECT_EQ((Bytes{0xA, 0xB, 0xC, 0xD}), Bytes(Dev().area.userBits, Dev().area.userBits + 4));
  EXPECT_TRUE(Dev().devFlags & kDdrVitcValid);
}

TEST_F(DdrTest, ByteCountBeyondTheAnswerIsDropped) {
  // The handle asked for matches the answer, so the missing byte is the only reason left to drop
  // it.
  Dev().area.ddr.askHandle = 3;
  Bytes a = Recorder::Ext(0x1BD0, {0x03, 0x0C, 0x06});
  a.pop_back();  // BC says 3, two data bytes arrive
  DDecode(a);
  EXPECT_EQ(0u, Dev().ansFlags);
  // The six bytes are two of header, two of code and two of data; three data bytes would need
  // seven.
  EXPECT_EQ(1, LogCount("DDR answer 1B D0: 3 data bytes beyond the 6 bytes, dropped"));
  DDecode({0x38, 0x01});
  EXPECT_EQ(1, LogCount("DDR answer of 2 bytes without its answer code, dropped"));
  DDecode({0x55, 0x66, 0x77});
  EXPECT_EQ(1, LogCount("DDR answer beginning 55 66 (3 bytes): not known, dropped"));
}

TEST_F(DdrTest, FileStatusAndNameOnlyForTheAskedHandle) {
  Dev().area.ddr.askHandle = 3;
  Dev().area.nameReq = 3;
  // Handle 4 was not asked for, so its status must not be taken for that of handle 3.
  DDecode(Recorder::Ext(0x1BD0, {0x04, 0x0C, 0x06}));
  EXPECT_EQ(0u, Dev().ansFlags);
  DDecode(Recorder::Ext(0x1BD0, {0x03, 0x0C, 0x06}));
  EXPECT_EQ(6, Dev().area.curIdState);
  EXPECT_EQ(kDdrAnsFileStatus, Dev().area.ddr.nameFlags);
  // A name answer starts with the handle and a zero byte, and the name follows.
  Bytes n = {0x03, 0x00};
  const Bytes name = Recorder::Name("CLIP_A");
  n.insert(n.end(), name.begin(), name.end());
  DDecode(Recorder::Ext(0x1B82, n));
  EXPECT_STREQ("CLIP_A", Dev().area.recallName);
  EXPECT_TRUE(Dev().area.ddr.nameFlags & kDdrAnsFileName);
}

TEST_F(DdrTest, ListAnswersAndTheListCap) {
  Dev().area.idListStep = 2;
  Dev().area.idList = tldsklsttbl;
  // The last four bytes are the size, high byte first: 0x0240 = 576. The longer answer with the
  // same 0x10 below is an entry.
  DDecode(Recorder::Ext(0x1581, {0x00, 0x10, 0, 0, 0, 0, 0x00, 0x00, 0x02, 0x40}));
  EXPECT_EQ(576, Dev().area.idSize);
  EXPECT_EQ(kDdrListSize, Dev().area.idListFlags);
  Bytes e(106, 0);
  e[1] = 0x10;
  // An entry has its name at byte 6 and its first value at byte 94; bytes 94 to 97, 01 00 00 02,
  // give 0x01000002.
  e[6] = 'X';
  e[94] = 0x01, e[97] = 0x02;
  DDecode(Recorder::Ext(0x1581, e));
  EXPECT_STREQ("X", tldsklsttbl[0].name);
  EXPECT_EQ(0x01000002, tldsklsttbl[0].value[0]);  // most significant byte first
  EXPECT_TRUE(Dev().area.idListFlags & kDdrListEntry);
  // An entry past the table's end is not written.
  Dev().area.idCount = kIdListMax;
  DDecode(Recorder::Ext(0x1581, e));
  EXPECT_EQ(1, LogCount("DDR file list: entry 5001 beyond the list, dropped"));
  DDecode(Recorder::Ext(0x1581, {0x00, 0x00}));
  EXPECT_TRUE(Dev().area.idListFlags & kDdrListEnd);
}

TEST_F(DdrTest, OpenAnswer) {
  Dev().area.openStep = 8;
  // After the leading zero come the open's code 8, the state 6 and the handle 0x0B = 11.
  DDecode(Recorder::Ext(0x1800, {0x00, 0x08, 0x06, 0x0B}));
  EXPECT_EQ(8, Dev().area.ddr.openCode);
  EXPECT_EQ(6, Dev().area.ddr.openState);
  EXPECT_EQ(11, Dev().area.ddr.openHandle);
  EXPECT_EQ(kDdrOpenAnswer, Dev().area.openFlags);
  // A long answer fills the same three fields and nothing beside them.
  const uint8_t after = Dev().area.ddr.nameCount;
  DDecode(Recorder::Ext(0x1800, {0x00, 0x02, 0x05, 0x0C, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(2, Dev().area.ddr.openCode);
  EXPECT_EQ(12, Dev().area.ddr.openHandle);
  EXPECT_EQ(after, Dev().area.ddr.nameCount);
}

TEST_F(DdrTest, OpenListKeepsThirtyTwo) {
  // Handles 1 to 33 are added in order, so the one that finds no room is 33 and the entries before
  // it stay as they were.
  for (int i = 0; i < 33; ++i) sd9pAddFileOpenList(&Dev(), static_cast<uint8_t>(i + 1), 6, "F", -1, 0);
  EXPECT_EQ(32, Dev().area.ddr.openCount);
  EXPECT_EQ(1, LogCount("DDR open-file list full: handle 33 not kept"));
  sd9pDelFileOpenList(&Dev(), 2);
  EXPECT_EQ(31, Dev().area.ddr.openCount);
  // Deleting handle 2 closes the gap: 3 moves to index 1 and the last, 32, to index 30. The
  // entries stay in order without a hole.
  EXPECT_EQ(3, Dev().area.ddr.openList[1].handle);
  EXPECT_EQ(32, Dev().area.ddr.openList[30].handle);
}

TEST_F(DdrTest, HandleLookup) {
  uint8_t ev[40] = {}, other[40] = {};
  // An entry remembers its event by address, so a second buffer with equal contents counts as a
  // different event.
  const uint64_t e = reinterpret_cast<uint64_t>(ev);
  sd9pAddFileOpenList(&Dev(), 1, 6, "CLIP", 5, e);
  sd9pAddFileOpenList(&Dev(), 2, 6, "MENU", -1, 0);
  sd9pAddFileOpenList(&Dev(), 3, 5, "SHUT", 5, e);
  sd9pAddFileOpenList(&Dev(), 4, 6, "CLIP", -1, 0);
  // The work-buffer and rewind events need the keyframe store (the
  // keyframe cases); device 12 has neither.
  const int none = 12;
  // Handles 1 and 4 are both an open "CLIP"; 1 is found because its key 5 and event match. Handle
  // 4 was kept without an event, and the two lookups below do not fall back on it.
  EXPECT_EQ(1, TLKF_GetSd9pFileHandle(none, 0, kPort, 5, ev, "CLIP"));
  EXPECT_EQ(0, TLKF_GetSd9pFileHandle(none, 0, kPort, 6, ev, "CLIP"));     // another key
  EXPECT_EQ(0, TLKF_GetSd9pFileHandle(none, 0, kPort, 5, other, "CLIP"));  // another event
  EXPECT_EQ(0, TLKF_GetSd9pFileHandle(none, 0, kPort, 5, ev, "SHUT"));     // not open
  EXPECT_EQ(0, TLKF_GetSd9pFileHandle(none, 0, kPort, 5, ev, ""));
}

TEST_F(DdrTest, CurrentFilename) {
  char out[24] = {1};
  EXPECT_EQ(0, TLMC_DDRGetCurrentFilename(0, kPort, out));
  strcpy(Dev().area.curFileName, "NOW");
  EXPECT_EQ(1, TLMC_DDRGetCurrentFilename(0, kPort, out));
  EXPECT_STREQ("NOW", out);
  // kDcuPorts is one past the last port, so there is no device to read a name from and the answer
  // is 0.
  EXPECT_EQ(0, TLMC_DDRGetCurrentFilename(0, kDcuPorts, out));
}
}  // namespace
