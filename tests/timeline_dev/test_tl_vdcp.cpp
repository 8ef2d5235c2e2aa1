// VDCP commands and answers: the bytes of the builders, the decoder's
// matching and routing of answers into the port's device block (with
// byte counts that do not fit the answer), the display status code and
// the movement direction.
#include <atomic>
#include <functional>
#include <thread>

#include "timeline_dev/tl_mancmd.h"
#include "vdcp_fixture.h"

namespace {
// These tests feed the VDCP code by hand, with no server model behind it. Builders are called and
// their bytes taken with Sent(), which also empties the queue; for the other direction Pending()
// records a command as waiting and Decode() hands in an answer. Results are read from the shared
// device block, Dev(), while PortSetup() and the port name's configuration steer the choices.
// State carries over from one Decode to the next within a test, so the order of the steps matters
// and flags are cleared by hand where the next answer is to be seen alone.
class VdcpTest : public VdcpFixture {};

// Fixed IDs are eight bytes padded with blanks: "CLIP1" becomes CLIP1 and three blanks, and a
// longer name is cut at eight.
Bytes Id8(const char* s) {
  Bytes b(8, ' ');
  for (size_t i = 0; i < 8 && s[i]; ++i) b[i] = static_cast<uint8_t>(s[i]);
  return b;
}
// Joins the parts as they stand. The byte count in a header is not worked out here, so it has to
// be changed by hand whenever a part changes its length.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
}  // namespace

TEST_F(VdcpTest, BuildersWriteTheirCommandBytes) {
  // Shows up in the cue-up rows: frame byte 0x05 with 0x40 added goes out as 0x45, while a cue-up
  // without a start position sends four zeros and no flag.
  Dev().area.vdcpDropFrame = 0x40;
  const uint8_t speed[3] = {0x01, 0x00, 0x00};
  const uint8_t cue[4] = {0x05, 0x00, 0x00, 0x10};
  uint8_t dur[4];
  // Fills in the duration the cue-up rows expect, 00 00 00 12. Times go frames first and hours
  // last, in BCD, so this is 12 hours.
  ASSERT_EQ(1, TLKF_VdcpGetFileDur(dur));
  // The second byte counts what follows it: 0x12 (18) for a cue-up is 2 command bytes, 8 of ID, 4
  // of start and 4 of duration. Jog distances are two's complement with the high byte first: -3
  // fits in one byte, 0xFD, while fast forward and rewind send 2592000 and its negative in four.
  // The loop/recue modes 1 and 2 go out as 2 and 3, and the unknown mode 7 as 0.
  const struct {
    std::function<int()> build;
    Bytes bytes;
  } kTable[] = {
      {[] { return TLMC_RecvVdcpStop(1, 0, kPort); }, {0x02, 0x02, 0x10, 0x00}},
      {[] { return TLMC_RecvVdcpPlay(1, 0, kPort); }, {0x02, 0x02, 0x10, 0x01}},
      {[] { return TLMC_RecvVdcpRec(1, 0, kPort); }, {0x02, 0x02, 0x10, 0x02}},
      {[] { return TLMC_RecvVdcpStill(1, 0, kPort); }, {0x02, 0x02, 0x10, 0x04}},
      {[] { return TLMC_RecvVdcpContinue(1, 0, kPort); }, {0x02, 0x02, 0x10, 0x06}},
      {[] { return TLMC_VdcpMakeJogCmd(1, 0, kPort, -3); }, {0x02, 0x03, 0x10, 0x07, 0xFD}},
      {[] { return TLMC_RecvVdcpFF(1, 0, kPort); }, {0x02, 0x06, 0x10, 0x07, 0x00, 0x27, 0x8D, 0x00}},
      {[] { return TLMC_RecvVdcpRew(1, 0, kPort); }, {0x02, 0x06, 0x10, 0x07, 0xFF, 0xD8, 0x73, 0x00}},
      {[&] { return TLMC_RecvVdcpVar(1, 0, kPort, speed); }, {0x02, 0x05, 0x10, 0x08, 0x01, 0x00, 0x00}},
      {[] { return vdcp_portstatus(1, 0, kPort); }, {0x02, 0x03, 0x30, 0x05, 0x05}},
      {[] { return vdcpPrepareLoopRecue(1, 0, kPort, 1); }, {0x02, 0x03, 0xC0, 0x17, 0x02}},
      {[] { return vdcpPrepareLoopRecue(1, 0, kPort, 2); }, {0x02, 0x03, 0xC0, 0x17, 0x03}},
      {[] { return vdcpPrepareLoopRecue(1, 0, kPort, 7); }, {0x02, 0x03, 0xC0, 0x17, 0x00}},
      {[] { return TLMC_RecvVdcpOpen(1, 0, kPort, "CLIP1"); }, Cat({{0x02, 0x0A, 0x20, 0x24}, Id8("CLIP1")})},
      // The drop-frame flag of the last position rides on the start.
      {[&] { return TLMC_RecvVdcpCueup(1, 0, kPort, "CLIP1", cue, dur); },
       Cat({{0x02, 0x12, 0x20, 0x25}, Id8("CLIP1"), {0x45, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x12}})},
      {[&] { return TLMC_RecvVdcpCueup(1, 0, kPort, "CLIP1", nullptr, dur); },
       Cat({{0x02, 0x12, 0x20, 0x25}, Id8("CLIP1"), {0, 0, 0, 0, 0x00, 0x00, 0x00, 0x12}})},
      {[] { return TLMC_RecvVdcpManAllStop(0, kPort); }, {0x02, 0x02, 0x10, 0x04}},
  };
  std::vector<Bytes> want;
  for (const auto& r : kTable) {
    // The row is pushed only after its build, so want.size() is the index of the row that failed.
    ASSERT_EQ(1, r.build()) << want.size();
    want.push_back(r.bytes);
  }
  // One comparison for the whole table also checks the order of sending, and leaves the queue
  // empty for the next check.
  EXPECT_EQ(want, Sent());
  // Server type 2 stops instead of stilling.
  PortSetup()[25] = 2;
  TLMC_RecvVdcpManAllStop(0, kPort);
  EXPECT_EQ((std::vector<Bytes>{{0x02, 0x02, 0x10, 0x00}}), Sent());
}

TEST_F(VdcpTest, VariableIdsCarryTheirLength) {
  // Switches to variable IDs: the first command byte gets its top bit (0x20 becomes 0xA0) and a
  // length byte goes before the name. Trailing blanks are not sent, so "CLIP1   " has length 5.
  PortSetup()[31] = 0;
  TLMC_RecvVdcpOpen(1, 0, kPort, "CLIP1   ");
  const uint8_t cue[4] = {0x01, 0x02, 0x03, 0x04}, dur[4] = {0, 0, 0, 0x12};
  TLMC_RecvVdcpCueup(1, 0, kPort, "CLIP1", cue, dur);
  // A 30-character name keeps 23 characters.
  TLMC_RecvVdcpOpen(1, 0, kPort, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
  const Bytes name = {'C', 'L', 'I', 'P', '1'};
  const Bytes long23 = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L',
                        'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W'};
  // The byte counts follow the name: 2 + 1 + 5 = 8 for the open, 8 more for the two times of the
  // cue-up (0x10), and 2 + 1 + 23 = 26 (0x1A) for the cut name.
  EXPECT_EQ((std::vector<Bytes>{Cat({{0x02, 0x08, 0xA0, 0x24, 0x05}, name}),
                                Cat({{0x02, 0x10, 0xA0, 0x25, 0x05}, name, {1, 2, 3, 4, 0, 0, 0, 0x12}}),
                                Cat({{0x02, 0x1A, 0xA0, 0x24, 0x17}, long23})}),
            Sent());
}

TEST_F(VdcpTest, NameConfigurationIdleServersAndUnitsChangeWhatIsSent) {
  // Bit 0 of the port name's configuration: RECORD goes as CONTINUE.
  snprintf(vr.names[kPort], sizeof vr.names[kPort], "[1]STUDIO");
  // Reads the hexadecimal number in the brackets into the port's configuration word. Changing the
  // name alone is not enough; this call has to follow.
  vdcp_set_config_of_name_by_phs(0, kPort);
  EXPECT_EQ(1, TLMC_RecvVdcpRec(1, 0, kPort));
  EXPECT_EQ((std::vector<Bytes>{{0x02, 0x02, 0x10, 0x06}}), Sent());
  // An idle S-VDCP server is neither stopped nor stilled.
  PortSetup()[1] = DCU_DEV_SVDCP;
  Dev().area.status[0] = 0x01;
  EXPECT_EQ(0, TLMC_RecvVdcpStop(1, 0, kPort));
  EXPECT_EQ(0, TLMC_RecvVdcpStill(1, 0, kPort));
  EXPECT_EQ(1, TLMC_RecvVdcpPlay(1, 0, kPort));
  // Only the PLAY is in the queue: the two refused commands returned 0 and left nothing behind.
  EXPECT_EQ((std::vector<Bytes>{{0x02, 0x02, 0x10, 0x01}}), Sent());
  Dev().area.status[0] = 0x04;
  EXPECT_EQ(1, TLMC_RecvVdcpStop(1, 0, kPort));
  EXPECT_EQ((std::vector<Bytes>{{0x02, 0x02, 0x10, 0x00}}), Sent());
  // DCU unit 2 takes no VDCP command; unit 4 does.
  EXPECT_EQ(0, TLMC_RecvVdcpPlay(1, 2, kPort));
  // The status request is held back by unit as well, not only the transport commands.
  EXPECT_EQ(0, vdcp_portstatus(1, 3, kPort));
  EXPECT_EQ(1, TLMC_RecvVdcpPlay(1, 4, kPort));
}

TEST_F(VdcpTest, AcknowledgesGoToTheConversationThatSentTheCommand) {
  // The pending command and the running steps decide where an answer goes. STOP and the open
  // commands go to the open conversation while its step is not 0, else to the general answer
  // flags. 30.11 and B0.02 go to the ID list while that runs, even with an open under way. The
  // status request 30.05 goes to the general flags even when both run. An ACK is the single byte
  // 04; a NAK is 05 and a code.
  const struct {
    Bytes cmd;
    uint8_t listStep, openStep;
    Bytes answer;
    uint64_t ans, list, open;
  } kRows[] = {
      {{0x02, 0x02, 0x10, 0x00}, 0, 1, {0x04}, 0, 0, TLDCU_RCV_STS_ACK},
      {{0x02, 0x02, 0x10, 0x00}, 0, 0, {0x04}, TLDCU_RCV_STS_ACK, 0, 0},
      {{0x02, 0x0A, 0x20, 0x24}, 0, 3, {0x05, 0x11}, 0, 0, TLDCU_RCV_STS_NAK},
      {{0x02, 0x08, 0xA0, 0x23}, 0, 5, {0x04}, 0, 0, TLDCU_RCV_STS_ACK},
      {{0x02, 0x02, 0x30, 0x11}, 1, 2, {0x04}, 0, TLDCU_RCV_STS_ACK, 0},
      {{0x02, 0x02, 0xB0, 0x02}, 2, 0, {0x05, 0x01}, 0, TLDCU_RCV_STS_NAK, 0},
      {{0x02, 0x0A, 0x30, 0x14}, 0, 0, {0x04}, TLDCU_RCV_STS_ACK, 0, 0},
      {{0x02, 0x03, 0x30, 0x05}, 1, 1, {0x05, 0x10}, TLDCU_RCV_STS_NAK, 0, 0},
  };
  int row = 0;
  for (const auto& r : kRows) {
    // A fresh block for each row, so that flags set by an earlier row cannot pass for this one's.
    Dev() = DcuDevInf_t{};
    Dev().area.idListStep = r.listStep;
    Dev().area.openStep = r.openStep;
    Pending(r.cmd);
    Decode(r.answer);
    EXPECT_EQ(r.ans, Dev().ansFlags) << row;
    EXPECT_EQ(r.list, Dev().area.idListFlags) << row;
    EXPECT_EQ(r.open, Dev().area.openFlags) << row;
    // A NAK uses up its command just as an ACK does.
    EXPECT_EQ(0, Pendings()) << row;
    ++row;
  }
  // The NAK keeps its code and the refused command.
  EXPECT_EQ(0x10, Dev().area.nakCode);
  EXPECT_EQ(0x30, Dev().area.nakCmd1);
  EXPECT_EQ(0x05, Dev().area.nakCmd2);
  // Without a pending command an ACK goes to the answer flags.
  Dev() = DcuDevInf_t{};
  Dev().area.openStep = 2;
  Decode({0x04});
  EXPECT_EQ(TLDCU_RCV_STS_ACK, Dev().ansFlags);
}

TEST_F(VdcpTest, AnAnswerDropsTheOlderCommandsItDoesNotMatch) {
  Pending({0x02, 0x02, 0x10, 0x00});
  Pending({0x02, 0x03, 0x30, 0x06});
  Pending({0x02, 0x03, 0x30, 0x05});
  Pending({0x02, 0x02, 0x10, 0x01});
  // An answer's second command byte is the request's with the top bit set, so 30.85 answers 30.05.
  // That is the third command: the STOP and the 30.06 before it are dropped with it.
  Decode(Status(0x04, 0x01));
  EXPECT_EQ(1, Pendings());  // the PLAY is still waiting
  EXPECT_EQ(0x04, Dev().area.status[0]);
  EXPECT_EQ(TLDCU_RCV_STATUS, Dev().ansFlags);
  EXPECT_EQ(kVdcpStatusValid, Dev().devFlags);
  // B0.91 answers B0.11; a stray ACK answers the oldest.
  Pending({0x02, 0x02, 0xB0, 0x11});
  Decode({0x04});
  // Two were waiting, the PLAY and B0.11, and the ACK used up one of them.
  EXPECT_EQ(1, Pendings());
}

TEST_F(VdcpTest, PortStatusIsStoredOrInvalidated) {
  Dev().area.openStep = 7;
  // Bit 7 of the first status byte reports the cue as done to the running open conversation. The
  // 0x02 in the fourth byte raises no error flag here.
  Decode(Status(0x84, 0x01, 0x00, 0x02, 0x00));
  EXPECT_EQ(TLDCU_RCV_CUE_DONE, Dev().area.openFlags);
  EXPECT_EQ((Bytes{0x84, 0x01, 0x00, 0x02, 0x00}), Bytes(Dev().area.status, Dev().area.status + 5));
  Dev().area.openFlags = 0;
  Decode(Status(0x04, 0x01, 0x00, 0x01, 0x10));
  EXPECT_EQ(TLDCU_RCV_DEV_ERR, Dev().area.openFlags);
  // The open conversation keeps the three error bytes of this answer alone, while statusErrAcc
  // collects them over all answers: 0x02 from the first and 0x01 from this one make 0x03.
  EXPECT_EQ((Bytes{0x00, 0x01, 0x10}), Bytes(Dev().area.openErrStat, Dev().area.openErrStat + 3));
  EXPECT_EQ((Bytes{0x00, 0x03, 0x10}), Bytes(Dev().area.statusErrAcc, Dev().area.statusErrAcc + 3));
  // Status byte 4 bits 1 and 4 are no error.
  Dev().area.openFlags = 0;
  Decode(Status(0x04, 0x01, 0x00, 0x00, 0x12));
  EXPECT_EQ(0u, Dev().area.openFlags);
  // Forgets the tally calls of the answers above, so that only the invalidation's own call is
  // counted.
  vr.calls.clear();
  // Request byte 4: the stored status is not valid any more.
  Decode({0x02, 0x08, 0x30, 0x85, 0x04, 0x04, 0x01, 0, 0, 0});
  EXPECT_EQ(0u, Dev().devFlags & kVdcpStatusValid);
  EXPECT_EQ((Bytes{0, 0, 0, 0, 0}), Bytes(Dev().area.status, Dev().area.status + 5));
  EXPECT_EQ((Bytes{0, 0, 0}), Bytes(Dev().area.statusErrAcc, Dev().area.statusErrAcc + 3));
  EXPECT_EQ((std::vector<std::string>{"status tally 6"}), vr.calls);
  // The same status twice asks the tally once.
  vr.calls.clear();
  // The stored status was zeroed above, so the first of the two is a change and the second is not.
  Decode(Status(0x04, 0x01));
  Decode(Status(0x04, 0x01));
  EXPECT_EQ((std::vector<std::string>{"status tally 6"}), vr.calls);
}

TEST_F(VdcpTest, PositionsAreTakenOnlyFromABusyServer) {
  // No valid status yet: refused.
  Decode(Position(1, 0x45, 0x59, 0x59, 0x23));
  EXPECT_EQ(0u, Dev().devFlags & kVdcpTimeValid);
  // Status 0x04 is both valid and busy, which opens the way for the same position that was refused
  // above.
  Decode(Status(0x04, 0x01));
  vr.calls.clear();
  Decode(Position(1, 0x45, 0x59, 0x59, 0x23));
  EXPECT_EQ(kVdcpTimeValid, Dev().devFlags & kVdcpTimeValid);
  // The frame byte 0x45 is split: 0x05 is the frame count and 0x40 goes to vdcpDropFrame, from
  // where the cue-up builder takes it. The time is 23:59:59:05.
  EXPECT_EQ((Bytes{0x05, 0x59, 0x59, 0x23}), Bytes(Dev().area.curTime, Dev().area.curTime + 4));
  EXPECT_EQ(0x40, Dev().area.vdcpDropFrame);
  EXPECT_EQ((std::vector<std::string>{"time tally 6"}), vr.calls);
  // Type 0 is the remaining time and is stored apart from the current time, with a valid flag of
  // its own.
  Decode(Position(0, 0x10, 0x20, 0x00, 0x00));
  EXPECT_EQ(kVdcpRemainValid, Dev().devFlags & kVdcpRemainValid);
  EXPECT_EQ((Bytes{0x10, 0x20, 0x00, 0x00}), Bytes(Dev().area.vdcpRemainTime, Dev().area.vdcpRemainTime + 4));
  // Idle: neither is accepted.
  Decode(Status(0x01, 0x01));
  Decode(Position(2, 0x01, 0x00, 0x00, 0x10));
  Decode(Position(0, 0x01, 0x00, 0x00, 0x00));
  // Both flags were set by the answers above, so an idle server also loses the times it had, not
  // just the new ones.
  EXPECT_EQ(0u, Dev().devFlags & (kVdcpTimeValid | kVdcpRemainValid));
}

TEST_F(VdcpTest, ActiveIdAnswers) {
  // The stored clip name carries its padding to eight, the form in which the ID arrives.
  strcpy(CurrentClip[kDevice].name, "CLIP1   ");
  // A playing status has to come first, since the same ID answer is treated differently when the
  // server is idle.
  Decode(Status(0x04, 0x01));
  Decode(Cat({{0x02, 0x0B, 0x30, 0x87, 0x01}, Id8("CLIP1")}));
  EXPECT_STREQ("CLIP1   ", Dev().area.recallName);
  EXPECT_EQ(kVdcpIdKnown, Dev().devFlags & kVdcpIdKnown);
  EXPECT_EQ(5, CurrentClip[kDevice].action);
  // The change of clip is posted once, as message 56 with the device number.
  EXPECT_EQ((std::vector<std::pair<int, int>>{{56, kDevice}}), Posted());
  // The same again: nothing changes, nothing is posted.
  Decode(Cat({{0x02, 0x0B, 0x30, 0x87, 0x01}, Id8("CLIP1")}));
  EXPECT_TRUE(Posted().empty());
  // An ID beginning with a blank while playing: no change.
  Decode(Cat({{0x02, 0x0B, 0x30, 0x87, 0x01}, Id8(" X")}));
  EXPECT_STREQ("CLIP1   ", Dev().area.recallName);
  EXPECT_TRUE(Posted().empty());
  // The same while idle clears the name and the clip's action.
  Decode(Status(0x01, 0x01));
  Decode(Cat({{0x02, 0x0B, 0x30, 0x87, 0x01}, Id8(" X")}));
  EXPECT_STREQ("", Dev().area.recallName);
  EXPECT_EQ(0, CurrentClip[kDevice].action);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{56, kDevice}}), Posted());
  // A variable ID of 30 characters: 19 and " ...".
  Decode(Status(0x04, 0x01));
  // Byte count 0x22 is 34: two command bytes, the 01, the length byte and 30 characters.
  Bytes var = {0x02, 0x22, 0xB0, 0x87, 0x01, 30};
  for (int i = 0; i < 30; ++i) var.push_back(static_cast<uint8_t>('a' + i % 26));
  Decode(var);
  // The letters a to s are the 19 kept; with the four of " ..." the name is 23 characters long.
  EXPECT_STREQ("abcdefghijklmnopqrs ...", Dev().area.recallName);
}

// The server's ID answers set the current clip's state on "Cmd Handler"
// while standby off clears the clip on "Timeline": both under the port's
// slot lock (run under ThreadSanitizer too).
TEST_F(VdcpTest, CurrentClipClearedWhileIdAnswersArrive) {
  UnitReady();
  Dev().devFlags |= kDevReady;
  // Atomic, so that the test's own signalling adds no race to those the sanitizer is looking for.
  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  std::thread handler([&] {
    while (!stop.load()) {
      // One round is a playing status with a clip ID, then an idle status with an ID beginning
      // with a blank, so the handler keeps switching between setting and clearing.
      Reply(Status(0x04, 0x01));
      Reply(Cat({{0x02, 0x0B, 0x30, 0x87, 0x01}, Id8("CLIP1")}));
      Reply(Status(0x01, 0x01));
      Reply(Cat({{0x02, 0x0B, 0x30, 0x87, 0x01}, Id8(" X")}));
      answers.fetch_add(1);
    }
  });
  // Runs at least 50 times and until the handler has finished 20 rounds, so the two threads
  // overlap even if the handler starts late. Nothing is compared: the test is passed by getting
  // through without a crash or a race report.
  for (int i = 0; i < 50 || answers.load() < 20; ++i) {
    TLMC_RecvStbOff(TlTargets{static_cast<uint16_t>(1u << kDevice), 0, 0});
    TLKF_DcuSendCommand();
    Drain();
    Posted();
  }
  // Has to come before the join, which would otherwise wait for ever.
  stop = true;
  handler.join();
}

TEST_F(VdcpTest, DeviceTypeAndEvsCapability) {
  // The text decides the kind: EVS gives type 0 with capability 1, Abekas 3 and another server 4.
  // Each text has to be 16 characters long, because the loop copies exactly that many.
  const struct {
    const char* text;
    uint8_t type1, type2;
  } kRows[] = {{"EVSXTSERVER:1.00", 0, 1}, {"Abekas Mira:    ", 3, 0}, {"OTHERSERVER 2.0 ", 4, 0}};
  for (const auto& r : kRows) {
    Dev() = DcuDevInf_t{};
    Bytes a = {0x02, 0x12, 0x30, 0x88};
    a.insert(a.end(), r.text, r.text + 16);
    Decode(a);
    EXPECT_EQ(TLDCU_RCV_DEV_TYP, Dev().ansFlags) << r.text;
    EXPECT_EQ(r.type1, Dev().area.devType1) << r.text;
    EXPECT_EQ(r.type2, Dev().area.devType2) << r.text;
  }
  // C0.98 confirms only an EVS server that was asked.
  Decode({0x02, 0x02, 0xC0, 0x98});
  // The block still holds the last row, a server of type 4, so the confirmation leaves devType2 at
  // 0.
  EXPECT_EQ(0, Dev().area.devType2);
  // Both conditions are set up now: the EVS type and a question that has been asked.
  Dev().area.devType1 = 0;
  Dev().area.devType2 = EVS_STS_ASKED;
  Decode({0x02, 0x02, 0xC0, 0x98});
  EXPECT_EQ(EVS_STS_LOOPRECUE_DEV, Dev().area.devType2);
  Decode({0x02, 0x02, 0x30, 0x81});
  EXPECT_EQ(TLDCU_RCV_PRT_OPN, Dev().ansFlags & TLDCU_RCV_PRT_OPN);
}

TEST_F(VdcpTest, IdListAnswersFillTheList) {
  static TlIdListEnt_t list[kIdListMax];
  // Entries are written through this pointer, so the array has to be in place before an ID answer
  // arrives.
  Dev().area.idList = list;
  // Not while no list runs.
  Decode(Cat({{0x02, 0x0C, 0x30, 0x91, 0x00, 0x01}, Id8("A")}));
  EXPECT_EQ(0, Dev().area.idCount);
  Dev().area.idListStep = 2;
  Decode(Cat({{0x02, 0x14, 0x30, 0x91, 0x00, 0x02}, Id8("A"), Id8("BB")}));
  EXPECT_EQ(2, Dev().area.idCount);
  // Fixed IDs keep their padding blanks in the list, with a zero put after the eighth character.
  EXPECT_EQ(std::string("BB      "), std::string(list[1].name, 8));
  EXPECT_EQ(0, list[1].name[8]);
  EXPECT_EQ(TLDCU_RCV_FIL_ENT, Dev().area.idListFlags);
  // Variable IDs: a name of 24 characters is skipped with its line.
  Dev().area.idListFlags = 0;
  // The byte count is left at 0 and filled in once the length is known: everything after the first
  // two bytes, here 35. Entries are a length byte followed by that many characters.
  Bytes v = {0x02, 0x00, 0xB0, 0x82, 0x00, 0x00, 0x03, 'x', 'y', 'z', 24};
  for (int i = 0; i < 24; ++i) v.push_back('L');
  v.push_back(0x01);
  v.push_back('q');
  v[1] = static_cast<uint8_t>(v.size() - 2);
  Decode(v);
  // The two IDs from before and two new ones: the name that is too long takes no slot, so "q"
  // follows "xyz" directly.
  EXPECT_EQ(4, Dev().area.idCount);
  EXPECT_STREQ("xyz", list[2].name);
  EXPECT_STREQ("q", list[3].name);
  EXPECT_EQ(TLDCU_RCV_FIL_ENT, Dev().area.idListFlags);
  EXPECT_EQ(1, LogCount("vdcp_recv_list_of_id_var(1): ID[LLLLLLLLLLLLLLLLLLLLLLLL] is too long(24)."));
  // An answer without IDs ends the list.
  Dev().area.idListFlags = 0;
  Decode({0x02, 0x04, 0xB0, 0x91, 0x00, 0x00});
  EXPECT_EQ(TLDCU_RCV_FIL_END, Dev().area.idListFlags);
  EXPECT_EQ(1, LogCount("vdcp_recv_list_of_id_var(1): not found variable ids."));
  // The ID size, masked.
  Decode({0x02, 0x06, 0x30, 0x94, 0xC5, 0x10, 0x02, 0x01});
  uint8_t size[4];
  memcpy(size, &Dev().area.idSize, 4);
  // The top two bits of the first byte are cleared, 0xC5 becoming 0x05; the other three bytes stay
  // as they came.
  EXPECT_EQ((Bytes{0x05, 0x10, 0x02, 0x01}), Bytes(size, size + 4));
  EXPECT_EQ(TLDCU_RCV_FIL_SIZ, Dev().area.idListFlags & TLDCU_RCV_FIL_SIZ);
}

TEST_F(VdcpTest, AByteCountBeyondTheAnswerIsDropped) {
  static TlIdListEnt_t list[kIdListMax];
  Dev().area.idList = list;
  // A list is running, so what is refused below is refused for its byte count and not for want of
  // a list.
  Dev().area.idListStep = 2;
  // BC 40 in an answer of 20 bytes: no IDs taken, its command dropped.
  Pending({0x02, 0x02, 0x30, 0x11});
  // A byte count of 40 would need 42 bytes. The second ID is also two characters short of its
  // eight.
  Bytes a = Cat({{0x02, 40, 0x30, 0x91, 0x00, 0x02}, Id8("A"), {'B', 'B', 'B', 'B', 'B', 'B'}});
  ASSERT_EQ(20u, a.size());
  Decode(a);
  EXPECT_EQ(0, Dev().area.idCount);
  EXPECT_EQ(0u, Dev().area.idListFlags);
  // The pending command goes even though no flag is raised, so it cannot be matched to a later
  // answer.
  EXPECT_EQ(0, Pendings());
  EXPECT_EQ(1, LogCount("VDCP answer 30.91: byte count 40 beyond the 20 bytes, dropped"));
  // BC 3: no IDs, the list ends.
  Decode({0x02, 0x03, 0x30, 0x91, 0x00});
  EXPECT_EQ(0, Dev().area.idCount);
  EXPECT_EQ(TLDCU_RCV_FIL_END, Dev().area.idListFlags);
  // A variable entry longer than the rest of the answer stops the walk.
  Dev().area.idListFlags = 0;
  // The second entry claims 9 characters with one byte left. The "a" read before it is kept, and
  // the answer still counts as one with entries.
  Decode({0x02, 0x08, 0xB0, 0x91, 0x00, 0x00, 0x01, 'a', 0x09, 'b'});
  EXPECT_EQ(1, Dev().area.idCount);
  EXPECT_EQ(TLDCU_RCV_FIL_ENT, Dev().area.idListFlags);
  // Short answers of every kind change nothing and do not crash.
  const Bytes kShort[] = {{0x02}, {0x02, 0x05}, {0x02, 0x09, 0x30, 0x85, 0x05, 0x04}, {0x02, 0x01, 0x30, 0x85}};
  Dev().devFlags = 0;
  for (const Bytes& s : kShort) Decode(s);
  EXPECT_EQ(0u, Dev().devFlags);
}

TEST_F(VdcpTest, StatusCodes) {
  // The direction splits the codes: 0x24 gives 14 forwards and 15 backwards, 0x10 gives 16 and 17,
  // and a playing server gives 9 when moving forwards but 8 when standing. Status 0x84 is code 0
  // unless the port's loop setting is on, when it is read as playing. In the second byte, a clear
  // bit 0 gives code 1 and a set bit 7 gives code 3.
  const struct {
    uint8_t b0, b1, dir, loop;
    int code;
  } kRows[] = {
      {0x04, 0x00, 1, 0, 1},  {0x01, 0x01, 0, 0, 2},  {0x24, 0x01, 1, 0, 14}, {0x24, 0x01, 2, 0, 15},
      {0x10, 0x01, 1, 0, 16}, {0x10, 0x01, 2, 0, 17}, {0x04, 0x81, 1, 0, 3},  {0x04, 0x01, 1, 0, 9},
      {0x04, 0x01, 0, 0, 8},  {0x84, 0x01, 1, 0, 0},  {0x84, 0x01, 1, 1, 9},  {0x84, 0x01, 0, 1, 8},
      {0x08, 0x01, 0, 0, 8},  {0x08, 0x01, 1, 1, 0},
  };
  for (const auto& r : kRows) {
    Dev().area.status[0] = r.b0;
    Dev().area.status[1] = r.b1;
    Dev().area.vdcpDir = r.dir;
    PortSetup()[35] = r.loop;
    // No row expects -1, so a call that leaves the code untouched fails the check.
    int code = -1;
    TLMC_VdcpGetStatus(&Dev(), &code, 0, kPort);
    EXPECT_EQ(r.code, code) << std::hex << int(r.b0) << " " << int(r.b1) << " dir " << int(r.dir);
  }
  // Bit 0 of the name configuration counts as a play mode.
  PortSetup()[35] = 0;
  gVdcpConfigOfName[kPort] = 1;
  // With the loop setting off this gave 0 in the table; the name's bit alone turns it into 9.
  Dev().area.status[0] = 0x84;
  Dev().area.vdcpDir = 1;
  int code = -1;
  TLMC_VdcpGetStatus(&Dev(), &code, 0, kPort);
  EXPECT_EQ(9, code);
}

TEST_F(VdcpTest, DirectionFollowsTheTime) {
  Dev().devFlags = kVdcpTimeValid;
  // Stores a BCD time, frames first, and runs one direction step, which compares it with the time
  // of the call before.
  auto at = [&](uint8_t h, uint8_t m, uint8_t s, uint8_t f) {
    const uint8_t t[4] = {f, s, m, h};
    memcpy(Dev().area.curTime, t, 4);
    vdcp_setdirection(&Dev(), kDevice);
    return Dev().area.vdcpDir;
  };
  // Only sets the time to compare with, so its result is not checked.
  at(0x03, 0x59, 0x59, 0x29);
  EXPECT_EQ(1, at(0x04, 0x00, 0x00, 0x00));
  EXPECT_EQ(1, Dev().area.vdcpLastDir);
  // The server's time may stand still between two polls, so the direction is held for eight equal
  // times; the ninth makes it 0.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(1, at(0x04, 0x00, 0x00, 0x00)) << i;
  EXPECT_EQ(0, at(0x04, 0x00, 0x00, 0x00));
  EXPECT_EQ(2, at(0x03, 0x00, 0x00, 0x00));
  EXPECT_EQ(2, Dev().area.vdcpLastDir);
  Dev().devFlags = 0;
  // The time does move forwards here, but without a valid time the direction is 0 at once and the
  // hold count is cleared.
  EXPECT_EQ(0, at(0x05, 0x00, 0x00, 0x00));
  EXPECT_EQ(0, Dev().area.vdcpDirHold);
}

TEST_F(VdcpTest, SmallHelpers) {
  // Error bits are numbered from the top bit of the first byte, 1 to 24, and the first one set
  // wins: {0, 0x01, 0x80} gives 16 and not 17. No bit at all gives -2.
  const uint8_t kErr[][3] = {{0x80, 0, 0}, {0x01, 0, 0}, {0, 0x80, 0}, {0, 0, 0x01}, {0, 0x01, 0x80}, {0, 0, 0}};
  const int kWant[] = {1, 8, 9, 24, 16, -2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(kWant[i], vdcp_geterrstat(kErr[i])) << i;
  char name[24] = "AB";
  EXPECT_EQ(1, vdcp_chkopenid(name, true));
  // The name is padded in place, so the caller's buffer needs room for at least eight characters.
  EXPECT_EQ(std::string("AB      "), std::string(name, 8));
  char empty[24] = {};
  EXPECT_EQ(0, vdcp_chkopenid(empty, true));
  char out[24];
  EXPECT_EQ(0, TLMC_VdcpGetCurrentFilename(0, kPort, out));
  strcpy(Dev().area.curFileName, "CLIP9");
  EXPECT_EQ(1, TLMC_VdcpGetCurrentFilename(0, kPort, out));
  EXPECT_STREQ("CLIP9", out);
  // The name is still stored for the device on kPort; a unit and port that do not lead to it get
  // 0.
  EXPECT_EQ(0, TLMC_VdcpGetCurrentFilename(5, 0, out));
}
