// The AMP, Odetics and DVEous stand-ins against commands worked by hand
// from their command tables: 9-pin CMD-1, CMD-2 and data (the low nibble
// of CMD-1 counting it), or, for the named commands, a 2-byte byte count,
// a 2-byte name length and the name.  Times are frames, seconds, minutes,
// hours in BCD.
#include <string>
#include <vector>

#include "dveous_sim.h"
#include "server_sim.h"
#include "sim/dcu_link.h"

namespace {

using namespace dcutest;
using dcusim::Amp;
using dcusim::ClipServer;
using dcusim::Dveous;
using dcusim::Odetics;

// CMD-1's low nibble is 0 here, so the answer ends after two bytes; in kNak it is 1, and one data
// byte follows.
const Bytes kAck = {0x10, 0x01};
const Bytes kNak = {0x11, 0x12, 0x01};

// Status sense of 10 bytes and its answer with bytes 0, 1 and 3.
const Bytes kStatus10 = {0x61, 0x20, 0x0A};
// CMD-1 is 7A because ten data bytes follow CMD-2: b0, b1, a zero, b3 and six more zeros. A byte
// added or dropped here would have to change that nibble as well.
Bytes Status10(uint8_t b0, uint8_t b1, uint8_t b3) { return {0x7A, 0x20, b0, b1, 0, b3, 0, 0, 0, 0, 0, 0}; }

// 10:00:00:00 at 25 frames per second.
constexpr uint32_t kTen = 10u * 3600 * 25;

// NEWS (dated 1 January 2022, 00:00:00 UTC) and SPORT (no date) in
// "default", OLD in "ARCHIVE".
class AmpServer : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so every test starts with a new server and these three
  // clips. At 25 frames per second, 250 frames are 10 s and 100 frames are 4 s, the durations the
  // clip data answers give.
  void SetUp() override {
    // The start at kTen matters to the cue test: a cue at 10:00:02:00 must come out as 50 frames
    // into the clip, not as a position counted from zero.
    a_.AddClip("NEWS", 250, kTen, "", dcusim::WindowsTime(2022, 1, 1));
    a_.AddClip("SPORT", 100);
    a_.AddClip("OLD", 50, 0, "ARCHIVE");
  }
  Amp a_{25};
};

// The steps share one server and must stay in order. The refused change leaves A4 in the status,
// and it stays there over two status senses until the change to ARCHIVE is accepted and brings
// back A0.
TEST_F(AmpServer, FolderChangeRefusedThenAcceptedWithTheFolderName) {
  // Two status senses answer busy (80) after the accepted change and the third answers 00. This
  // count is of the busy answers; the auto and preset counts in the tests below name the status
  // sense that first shows the result.
  a_.SetFolderSteps(2);
  // One name per answer makes both folder names need a \"next\" command, and one more \"next\" to
  // get the empty 80 2B that ends the list.
  a_.SetListBatch(1);
  Exchange(a_, {
               {"folder name", {0xA0, 0x0F}, Cat({{0x82, 0x0F, 0x00, 0x09, 0x00, 0x07}, Text("default")})},
               {"folder list first", {0xA0, 0x2A}, Cat({{0x82, 0x2A, 0x00, 0x09, 0x00, 0x07}, Text("default")})},
               {"folder list next", {0xA0, 0x2B}, Cat({{0x82, 0x2B, 0x00, 0x09, 0x00, 0x07}, Text("ARCHIVE")})},
               {"folder list end", {0xA0, 0x2B}, {0x80, 0x2B}},
               {"change to a folder the server lacks", Cat({{0xA2, 0x0E, 0x00, 0x06, 0x00, 0x04}, Text("NOPE")}), kNak},
               {"status: no such folder", kStatus10, Status10(0x00, 0xA4, 0x00)},
               {"still no such folder", kStatus10, Status10(0x00, 0xA4, 0x00)},
               {"change to ARCHIVE", Cat({{0xA2, 0x0E, 0x00, 0x09, 0x00, 0x07}, Text("ARCHIVE")}), kAck},
               {"status: busy", kStatus10, Status10(0x80, 0xA0, 0x00)},
               {"status: still busy", kStatus10, Status10(0x80, 0xA0, 0x00)},
               {"status: changed", kStatus10, Status10(0x00, 0xA0, 0x00)},
               {"folder name ARCHIVE", {0xA0, 0x0F}, Cat({{0x82, 0x0F, 0x00, 0x09, 0x00, 0x07}, Text("ARCHIVE")})},
               {"clip list of ARCHIVE", {0xA2, 0x14, 0x00, 0x00}, Cat({{0x8A, 0x14, 0x00, 0x05, 0x00, 0x03}, Text("OLD")})},
               {"clip list end", {0xA1, 0x15, 0x01}, {0x80, 0x14}},
           });
  EXPECT_EQ(a_.Folder(), "ARCHIVE");
  // One entry per step above: the refused change to NOPE and the status senses count too. A step
  // added to the table changes this number and perhaps the index below.
  EXPECT_EQ(a_.Commands().size(), 14u);
  EXPECT_EQ(a_.Commands()[7].name, "ARCHIVE");
  // The streamed message is evaluated only when the expectation fails, that is, when there is an
  // anomaly, so front() is not called on an empty list.
  EXPECT_TRUE(a_.Anomalies().empty()) << a_.Anomalies().front();
}

// A list's byte count covers each name with its 2-byte length: (2 + 4) + (2 + 5) = 13, or 0D. A
// clip data answer counts 14 hex, 20 bytes: 8 zeros, 8 of date (all FF for none) and 4 of
// duration, frames first. OLD is not found because the server is still in \"default\".
TEST_F(AmpServer, ClipListWithDatesAndDurations) {
  Exchange(a_, {
               // 6 + 7 bytes of IDs.
               {"clip list first", {0xA2, 0x14, 0x00, 0x00},
                Cat({{0x8A, 0x14, 0x00, 0x0D, 0x00, 0x04}, Text("NEWS"), {0x00, 0x05}, Text("SPORT")})},
               {"clip list end", {0xA1, 0x15, 0x01}, {0x80, 0x14}},
               // 2022-01-01 00:00:00 UTC = 132,854,688,000,000,000 x 100 ns since 1601.
               {"clip data NEWS: date and 10 s", Cat({{0xAA, 0x13, 0x00, 0x07, 0x43, 0x00, 0x04}, Text("NEWS")}),
                Cat({{0x8A, 0x13, 0x00, 0x14}, Bytes(8, 0x00), {0x01, 0xD7, 0xFE, 0xA2, 0x84, 0xFC, 0x40, 0x00},
                     {0x00, 0x10, 0x00, 0x00}})},
               {"clip data SPORT: no date, 4 s", Cat({{0xAA, 0x13, 0x00, 0x08, 0x43, 0x00, 0x05}, Text("SPORT")}),
                Cat({{0x8A, 0x13, 0x00, 0x14}, Bytes(8, 0x00), Bytes(8, 0xFF), {0x00, 0x04, 0x00, 0x00}})},
               {"clip data of a clip in another folder", Cat({{0xAA, 0x13, 0x00, 0x06, 0x43, 0x00, 0x03}, Text("OLD")}),
                {0x80, 0x13}},
           });
  // Set only after the first list has shown both IDs in one answer. The new \"first\" command
  // starts again from NEWS, and two clips now take two answers and an end.
  a_.SetListBatch(1);
  Exchange(a_, {
               {"one ID per answer", {0xA2, 0x14, 0x00, 0x00}, Cat({{0x8A, 0x14, 0x00, 0x06, 0x00, 0x04}, Text("NEWS")})},
               {"the next", {0xA1, 0x15, 0x01}, Cat({{0x8A, 0x14, 0x00, 0x07, 0x00, 0x05}, Text("SPORT")})},
               {"the end", {0xA1, 0x15, 0x01}, {0x80, 0x14}},
           });
  EXPECT_TRUE(a_.Anomalies().empty()) << a_.Anomalies().front();
}

// With an auto count of 1 the first status already shows 80 in byte 3; with a preset count of 2
// the second status adds the low bit, 81. A preset of a missing clip is still acknowledged, so
// only that bit, which stays clear, tells that nothing was loaded.
TEST_F(AmpServer, ClipLoadAfterAutoModeAndLoadWithCue) {
  a_.SetAutoSteps(1);
  a_.SetPresetSteps(2);
  Exchange(a_, {
               {"auto mode on", {0x40, 0x41}, kAck},
               {"status: auto mode", kStatus10, Status10(0x00, 0xA0, 0x80)},
               {"in preset NEWS", Cat({{0x4A, 0x14, 0x00, 0x06, 0x00, 0x04}, Text("NEWS")}), kAck},
               {"status: preset running", kStatus10, Status10(0x00, 0xA0, 0x80)},
               {"status: preset done", kStatus10, Status10(0x00, 0xA0, 0x81)},
               // 10:00:02:00, hours last: 50 frames into NEWS.
               {"in preset with cue: NEWS at 10:00:02:00",
                Cat({{0x4E, 0x14, 0x00, 0x0B, 0x0E, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10}, Text("NEWS")}), kAck},
               {"timer 00:00:02:00", {0x61, 0x0C, 0x04}, {0x74, 0x00, 0x00, 0x02, 0x00, 0x00}},
               {"in preset of a clip the server lacks", Cat({{0x4A, 0x14, 0x00, 0x06, 0x00, 0x04}, Text("NOPE")}), kAck},
               {"status: no preset", kStatus10, Status10(0x00, 0xA0, 0x80)},
               {"status: never preset", kStatus10, Status10(0x00, 0xA0, 0x80)},
               {"play", {0x20, 0x01}, kAck},
               {"status: play", kStatus10, Status10(0x00, 0x81, 0x80)},
           });
  // The failed preset of NOPE also drops NEWS, which the steps before it had loaded.
  EXPECT_EQ(a_.LoadedName(), "");
  // The cue is kept as an absolute position, 900000 + 50, while the timer answer counts from the
  // clip's start, 00:00:02:00. Neither the failed preset nor the play changes it.
  EXPECT_EQ(a_.CuePosition(), kTen + 50);
  EXPECT_TRUE(a_.Anomalies().empty()) << a_.Anomalies().front();
}

// The same clip is reached by its whole ID through the long commands and by its first 8 characters
// through the fixed-size ones, where a shorter name such as AB is filled up with zeros.
TEST(Odetics, LongIdOpenRecallAndBothListForms) {
  Odetics o(25);
  o.AddClip("AB", 25);
  const std::string long_id = "Evening news, second run";  // 24 characters
  o.AddClip(long_id, 250);
  // The second status sense is the first to show auto mode, hence the \"not yet\" step before it.
  o.SetAutoSteps(2);
  o.SetPresetSteps(1);
  Exchange(o, {
             {"auto mode on", {0x40, 0x41}, kAck},
             {"status: not yet", {0x61, 0x20, 0x09}, {0x79, 0x20, 0x00, 0xA0, 0x00, 0x00, 0, 0, 0, 0, 0}},
             {"status: auto mode", {0x61, 0x20, 0x09}, {0x79, 0x20, 0x00, 0xA0, 0x00, 0x80, 0, 0, 0, 0, 0}},
             {"in preset of the 24-character ID", Cat({{0x4A, 0x14, 0x00, 0x1A, 0x00, 0x18}, Text(long_id)}), kAck},
             {"status: preset done", {0x61, 0x20, 0x09}, {0x79, 0x20, 0x00, 0xA0, 0x00, 0x81, 0, 0, 0, 0, 0}},
         });
  EXPECT_EQ(o.LoadedName(), long_id);
  // The long list counts 1E hex, 30 bytes: (2 + 2) for AB and (2 + 24) for the long ID. The
  // 8-character list cuts the long ID to \"Evening \", which the last step then sends back.
  Exchange(o, {
             {"recall AB", {0x28, 0x31, 'A', 'B', 0, 0, 0, 0, 0, 0}, kAck},
             {"8-character list", {0xA0, 0x14}, {0x88, 0x14, 'A', 'B', 0, 0, 0, 0, 0, 0}},
             {"8-character list next", {0xA0, 0x15}, Cat({{0x88, 0x14}, Text("Evening ")})},
             {"8-character list end", {0xA0, 0x15}, {0x80, 0x14}},
             {"long list", {0xA2, 0x14, 0x00, 0x00}, Cat({{0x8A, 0x14, 0x00, 0x1E, 0x00, 0x02}, Text("AB"), {0x00, 0x18}, Text(long_id)})},
             {"long list end", {0xA1, 0x15, 0x01}, {0x80, 0x14}},
             {"recall by the long ID's first 8 characters", Cat({{0x28, 0x31}, Text("Evening ")}), kAck},
         });
  // The loaded name is the full ID of the clip, not the 8 characters that were sent.
  EXPECT_EQ(o.LoadedName(), long_id);
  ASSERT_EQ(o.Commands().size(), 12u);
  // Five commands came before, so index 5 is the recall of AB; its name is noted without the six
  // filling zeros.
  EXPECT_EQ(o.Commands()[5].name, "AB");
  EXPECT_TRUE(o.Anomalies().empty()) << o.Anomalies().front();
}

// A NAK alone would not tell a malformed command from a well-formed one that is refused, such as a
// change to an unknown folder, which leaves no anomaly. Each case therefore also has to add
// exactly one note.
TEST(ClipServer, MalformedCommandsAreRefusedAndNoted) {
  struct Case {
    const char* name;
    // Picks the server, as some commands are wrong for one of them only: a 24-character name is
    // refused by AMP but taken by Odetics.
    bool amp;
    Bytes in;
  };
  const Case cases[] = {
      {"empty", true, {}},
      {"one byte", false, {0x40}},
      {"auto mode with a data byte", true, {0x40, 0x41, 0x00}},
      {"byte count 7 for 6 bytes", true, Cat({{0x4A, 0x14, 0x00, 0x07, 0x00, 0x04}, Text("NEWS")})},
      {"name length 5 for 4 characters", false, Cat({{0x4A, 0x14, 0x00, 0x06, 0x00, 0x05}, Text("NEWS")})},
      {"empty name", true, {0x4A, 0x14, 0x00, 0x02, 0x00, 0x00}},
      {"24 characters to AMP", true, Cat({{0x4A, 0x14, 0x00, 0x1A, 0x00, 0x18}, Text("ABCDEFGHIJKLMNOPQRSTUVWX")})},
      {"25 characters to Odetics", false, Cat({{0x4A, 0x14, 0x00, 0x1B, 0x00, 0x19}, Text("ABCDEFGHIJKLMNOPQRSTUVWXY")})},
      {"clip list first with 00 01", true, {0xA2, 0x14, 0x00, 0x01}},
      {"recall of 7 bytes", false, {0x28, 0x31, 'A', 'B', 0, 0, 0, 0, 0}},
      {"recall to AMP", true, {0x28, 0x31, 'A', 'B', 0, 0, 0, 0, 0, 0}},
      {"folder list to Odetics", false, {0xA0, 0x2A}},
      {"clip data with 44", true, Cat({{0xAA, 0x13, 0x00, 0x07, 0x44, 0x00, 0x04}, Text("NEWS")})},
      {"a 9-pin command no server takes", true, {0x20, 0x05}},
      {"status sense without its byte", false, {0x61, 0x20}},
  };
  Amp a(25);
  Odetics o(25);
  for (const Case& c : cases) {
    // The conditional needs one type for both arms, which the cast gives. s refers to the server
    // itself, so its notes build up from case to case and are compared with the count before the
    // command.
    ClipServer& s = c.amp ? static_cast<ClipServer&>(a) : o;
    const size_t notes = s.Anomalies().size();
    EXPECT_EQ(Hex(s.Answer(c.in)), Hex(kNak)) << c.name;
    EXPECT_EQ(s.Anomalies().size(), notes + 1) << c.name;
  }
  // Malformed commands are left out of the command log, unlike the refused folder change, which is
  // logged.
  EXPECT_TRUE(a.Commands().empty());
  EXPECT_TRUE(o.Commands().empty());
  EXPECT_EQ(a.LoadedName(), "");
}

// The effect number is split into decimal digits, units in the seconds byte and tens in the
// minutes byte: 02 04 is 4 x 10 + 2 = 42. A tens byte of 0A would give 100, one past the last
// effect, and is refused.
TEST(Dveous, RecallsAnEffectOfItsHundredByNumber) {
  Dveous d(25);
  EXPECT_EQ(d.EffectCount(), 100);
  Exchange(d, {
             {"device type", {0x00, 0x11}, {0x12, 0x11, 0x20, 0x25}},
             // Effect 42: seconds 2, minutes 4, hours FF.
             {"recall effect 42", {0x24, 0x31, 0x00, 0x02, 0x04, 0xFF}, kAck},
             {"recall effect 0", {0x24, 0x31, 0x00, 0x00, 0x00, 0xFF}, kAck},
             {"recall effect 99", {0x24, 0x31, 0x00, 0x09, 0x09, 0xFF}, kAck},
             {"status", {0x61, 0x20, 0x09}, {0x79, 0x20, 0, 0xA0, 0, 0, 0, 0, 0, 0, 0}},
         });
  EXPECT_EQ(d.CurrentEffect(), 99);
  // The status and device type commands leave no entry here, and effect 0 counts as a real recall.
  EXPECT_EQ(d.Recalls(), std::vector<int>({42, 0, 99}));
  EXPECT_TRUE(d.Anomalies().empty()) << d.Anomalies().front();
  const Step refused[] = {
      {"effect 100 of 100", {0x24, 0x31, 0x00, 0x00, 0x0A, 0xFF}, kNak},
      {"units above 9", {0x24, 0x31, 0x00, 0x0A, 0x00, 0xFF}, kNak},
      {"frames not 00", {0x24, 0x31, 0x01, 0x02, 0x04, 0xFF}, kNak},
      {"a command it does not take", {0x20, 0x05}, kNak},
      {"a data count CMD-1 does not give", {0x24, 0x31, 0x00, 0x02, 0x04}, kNak},
  };
  for (const Step& s : refused) {
    const size_t notes = d.Anomalies().size();
    EXPECT_EQ(Hex(d.Answer(s.in)), Hex(s.out)) << s.name;
    EXPECT_EQ(d.Anomalies().size(), notes + 1) << s.name;
  }
  // None of the refused commands moved the current effect from the last good recall.
  EXPECT_EQ(d.CurrentEffect(), 99);
}

// The third byte counts what follows it: 05 is the port byte, 80 00 and a 2-byte command. The port
// byte is 40 plus the port, so 45, 46 and 47 reach ports 5, 6 and 7, and the answer carries the
// same port byte.
TEST_F(DcuLink, SerialOutGoesToThePortsAmpOdeticsAndDveous) {
  Start({});
  Greet();
  Amp& a = dcu_->AttachAmp(5);
  Odetics& o = dcu_->AttachOdetics(6);
  Dveous& d = dcu_->AttachDveous(7);
  const Step cases[] = {
      {"AMP folder name", {0x05, 0x00, 0x05, 0x45, 0x80, 0x00, 0xA0, 0x0F},
       Cat({{0x05, 0x00, 0x10, 0x45, 0xC8, 0x00, 0x82, 0x0F, 0x00, 0x09, 0x00, 0x07}, Text("default")})},
      {"Odetics auto mode on", {0x05, 0x00, 0x05, 0x46, 0x80, 0x00, 0x40, 0x41}, {0x05, 0x00, 0x05, 0x46, 0xC8, 0x00, 0x10, 0x01}},
      {"DVEous recall 42", {0x05, 0x00, 0x09, 0x47, 0x80, 0x00, 0x24, 0x31, 0x00, 0x02, 0x04, 0xFF},
       {0x05, 0x00, 0x05, 0x47, 0xC8, 0x00, 0x10, 0x01}},
  };
  // Each answer is read before the next command is written, so a frame can be matched to its case
  // by order alone.
  for (const Step& c : cases) {
    Write(Cat({Header(3, uint32_t(c.in.size())), c.in}));
    EXPECT_EQ(Hex(NextFrame()), Hex(Cat({Header(3, uint32_t(c.out.size())), c.out}))) << c.name;
  }
  // One command only: what was sent to ports 6 and 7 did not reach the AMP server.
  EXPECT_EQ(a.Commands().size(), 1u);
  EXPECT_TRUE(o.AutoMode());
  EXPECT_EQ(d.CurrentEffect(), 42);
  // Compares addresses: the port must give back the very object that was attached, not an equal
  // one.
  EXPECT_EQ(dcu_->AmpAt(5), &a);
  EXPECT_EQ(dcu_->OdeticsAt(6), &o);
  EXPECT_EQ(dcu_->DveousAt(7), &d);
  EXPECT_TRUE(dcu_->Anomalies().empty()) << dcu_->Anomalies().front();
}

}  // namespace
