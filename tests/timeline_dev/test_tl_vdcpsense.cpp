// The VDCP port sense field by field against a scripted server: start-up
// with and without the EVS capability, the poll pattern of VDCP and
// S-VDCP ports, the silence restart, and the ID list, clip open and file
// name conversations.
#include <algorithm>
#include <atomic>
#include <thread>

#include "snapshot/ss_links.h"
#include "tally/tally_links.h"
#include "timeline/timeline_slots.h"
#include "timeline_dev/tl_vtrstat.h"
#include "timeline_dev/timeline_dev_install.h"
#include "vdcp_fixture.h"

namespace {
// A scripted server: answers every command it is sent.
struct Server {
  // Must stay 16 characters long: the 30.88 answer below gives a fixed count of 0x12, which is 2
  // command bytes and 16 of text.
  std::string type = "OTHERSERVER 1.0 ";
  bool confirm = false;  // C0.18 answered
  bool silent = false;
  // Only the status request 30.05 goes unanswered; time, active ID and all other commands are
  // still served.
  bool mute_status = false;
  uint8_t status[5] = {0x04, 0x01, 0, 0, 0};
  uint8_t time[4] = {0x00, 0x00, 0x00, 0x10};
  std::vector<std::string> ids;
  // Index of the next ID to hand out. It runs on through 30.11 and 30.02 requests alike and is not
  // set back, so once all IDs are out every further request gets an answer without entries.
  size_t next = 0;
  // Parallel to ids: the size request uses the index of the matching ID here, so each ID that may
  // be asked for needs an entry of 4 bytes.
  std::vector<Bytes> sizes;
  // Status byte 0 after a PLAY CUE answer, for the next polls, then 0x80.
  int cueing = -1;
  bool refuse = false;  // NAK to ID LIST and PLAY CUE
  bool busy = false;    // a STOP leaves the server as it was (never idle)

  // Takes one command as sent (02, count, two command bytes, data) and returns the frames to reply
  // with. An empty result stands for silence, which the sense has to time out on, unlike the
  // refusal 05 01.
  std::vector<Bytes> Answer(const Bytes& c) {
    if (silent || c.size() < 4) return {};
    const uint16_t id = static_cast<uint16_t>(c[2] << 8 | c[3]);
    // Tested before the switch, so a refused cue neither changes the status nor starts the cueing
    // countdown.
    if (refuse && (id == 0x3011 || id == 0x2024)) return {{0x05, 0x01}};
    switch (id) {
      case 0x3008: {
        Bytes a = {0x02, 0x12, 0x30, 0x88};
        a.insert(a.end(), type.begin(), type.end());
        return {a};
      }
      case 0xC018: return confirm ? std::vector<Bytes>{{0x02, 0x02, 0xC0, 0x98}} : std::vector<Bytes>{};
      case 0x3001: return {{0x02, 0x02, 0x30, 0x81}};
      case 0x3005:
        if (mute_status) return {};
        // A cue sets the countdown to 3: the first two status polls still report 0x02, the third
        // brings it to 0 and reports 0x80. At -1 or 0 the status is left alone.
        if (cueing > 0 && --cueing == 0) status[0] = 0x80;
        return {{0x02, 0x08, 0x30, 0x85, 0x05, status[0], status[1], status[2], status[3], status[4]}};
      // The position type asked for is echoed ahead of the time, so the receiver can tell which of
      // its time requests is being answered.
      case 0x3006: return {{0x02, 0x07, 0x30, 0x86, c[4], time[0], time[1], time[2], time[3]}};
      case 0x3007: return {{0x02, 0x0B, 0x30, 0x87, 0x00, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};
      case 0x3011:
      case 0x3002: {
        // The count 0x04 covers the two command bytes and two zero bytes of an empty list; it is
        // replaced below once the IDs are in.
        Bytes a = {0x02, 0x04, 0x30, static_cast<uint8_t>(id == 0x3011 ? 0x91 : 0x82), 0x00, 0x00};
        // At most 8 IDs go into one answer, each cut or blank-filled to 8 characters. The index
        // lives in the server, so the next request goes on where this one stopped.
        for (int k = 0; k < 8 && next < ids.size(); ++k, ++next) {
          for (size_t i = 0; i < 8; ++i) a.push_back(i < ids[next].size() ? ids[next][i] : ' ');
        }
        // The count leaves out the 02 and itself: three IDs make 6 + 24 = 30 bytes, so the count
        // is 28.
        a[1] = static_cast<uint8_t>(a.size() - 2);
        return {a};
      }
      case 0x3014: {
        // The 8 characters are blank-filled while ids holds bare names, so only the length of the
        // bare name is compared. An ID that begins like a longer one matches that one's request
        // too, and the first in the list wins.
        const std::string name(c.begin() + 4, c.begin() + 12);
        for (size_t i = 0; i < ids.size(); ++i)
          if (name.compare(0, ids[i].size(), ids[i]) == 0) {
            Bytes a = {0x02, 0x06, 0x30, 0x94};
            a.insert(a.end(), sizes[i].begin(), sizes[i].end());
            return {a};
          }
        return {{0x05, 0x01}};
      }
      case 0x1000:
        // Status byte 0 becomes 0x01, the idle state that an open waits for; a busy server
        // acknowledges the STOP but keeps its old state.
        if (!busy) status[0] = 0x01;
        return {{0x04}};
      case 0x2024:
        status[0] = 0x02;
        cueing = 3;
        return {{0x04}};
      default: return {{0x04}};
    }
  }
};

// Couples the port sense with the scripted server. GoogleTest builds a new fixture object for each
// test, so IDs handed out, countdown and status of one test do not reach the next.
class VdcpSenseTest : public VdcpFixture {
 protected:
  // One field; the server answers what it was sent.  Returns the sent.
  std::vector<Bytes> Serve() {
    // The answers are handed in after the field has run, so the sense can act on them in the next
    // field at the earliest. The expected sequences therefore have empty fields between commands.
    std::vector<Bytes> sent = Step();
    for (const Bytes& c : sent)
      for (const Bytes& a : server.Answer(c)) Reply(a);
    return sent;
  }
  void Start() {
    UnitReady();
    TLDCU_PortTrigger(kPort);
  }
  // Fields until the port is ready (at most `limit`); the sent per field.
  std::vector<std::vector<Bytes>> UntilReady(int limit = 20) {
    std::vector<std::vector<Bytes>> out;
    // The flag is tested before each field, so the field that makes the port ready is still part
    // of the result. The limit turns a stuck start-up into a failed comparison instead of an
    // endless loop.
    for (int i = 0; i < limit && !(Dev().devFlags & kDevReady); ++i) out.push_back(Serve());
    return out;
  }
  void Ready() {
    Start();
    UntilReady();
    // A failing ASSERT leaves only this helper, not the test that called it; the test then runs on
    // with a port that is not ready.
    ASSERT_EQ(kDevReady, Dev().devFlags & kDevReady);
    ASSERT_EQ(10, Dev().senseStep);
  }
  Server server;
};

const std::vector<Bytes> kNone;
}  // namespace

// The whole start-up is compared field by field, so the empty fields count as well: seven fields
// from the type request to ready. A server of another type is not sent the C0.18 query.
TEST_F(VdcpSenseTest, StartUpOfAnotherServer) {
  Start();
  const auto fields = UntilReady();
  const std::vector<std::vector<Bytes>> want = {
      {{0x02, 0x02, 0x30, 0x08}}, kNone, {{0x02, 0x04, 0x30, 0x01, 0x05, 0x00}}, kNone, {{0x02, 0x03, 0x20, 0x22, 0x05}},
      kNone, kNone};
  EXPECT_EQ(want, fields);
  EXPECT_EQ(VDCP_KIND_OTHER, Dev().area.devType1);
  EXPECT_TRUE(std::find(vr.calls.begin(), vr.calls.end(), "status tally 6") != vr.calls.end());
}

TEST_F(VdcpSenseTest, StartUpOfAnEvsServerSetsLoopAndRecue) {
  server.type = "EVSXTSERVER:1.00";
  server.confirm = true;
  // The port number 0x05 therefore goes out as 0x85, both when the port is opened (30.01) and when
  // it is selected (20.22).
  PortSetup()[25] = 2;  // server type 2: port number with bit 7
  Start();
  const auto fields = UntilReady();
  // Must be an ASSERT, because the lines below index up to fields[5].
  ASSERT_GE(fields.size(), 6u);
  EXPECT_EQ((std::vector<Bytes>{{0x02, 0x02, 0x30, 0x08}}), fields[0]);
  EXPECT_EQ((std::vector<Bytes>{{0x02, 0x02, 0xC0, 0x18}}), fields[1]);
  EXPECT_EQ(kNone, fields[2]);
  EXPECT_EQ((std::vector<Bytes>{{0x02, 0x04, 0x30, 0x01, 0x85, 0x00}}), fields[3]);
  EXPECT_EQ((std::vector<Bytes>{{0x02, 0x03, 0x20, 0x22, 0x85}}), fields[5]);
  EXPECT_EQ(EVS_STS_LOOPRECUE_DEV, Dev().area.devType2);
  // The calls are counted rather than searched for, so that setting loop or recue a second time
  // fails too.
  int loop = 0, recue = 0;
  for (const std::string& c : vr.calls) loop += c == "loop 3 1 0", recue += c == "recue 3 1 0";
  EXPECT_EQ(1, loop);
  EXPECT_EQ(1, recue);
}

TEST_F(VdcpSenseTest, AnEvsServerThatNeverConfirmsGoesOnAfterSixtyPasses) {
  server.type = "EVSXTSERVER:1.00";
  Start();
  Serve();
  Serve();  // C0.18
  int passes = 0;
  // The sense waits in step 4 for the answer that does not come. The bound of 100 lies well above
  // the expected 60, so a missing timeout shows as a wrong count and not as a hang.
  while (Dev().senseStep == 4 && passes < 100) {
    Serve();
    ++passes;
  }
  EXPECT_EQ(60, passes);
  EXPECT_EQ(EVS_STS_NONE, Dev().area.devType2);
  EXPECT_EQ(1, LogCount("TLKF_VdcpDeviceSense:timeout(4)."));
  // Without the confirmation neither loop nor recue may be set, although the type text names an
  // EVS server.
  for (const std::string& c : vr.calls) EXPECT_EQ(std::string::npos, c.find("loop")) << c;
  UntilReady();
  EXPECT_EQ(kDevReady, Dev().devFlags & kDevReady);
}

TEST_F(VdcpSenseTest, PortNumberZeroParksThePort) {
  PortSetup()[20] = 0;
  Start();
  EXPECT_EQ(kNone, Serve());
  // The second field shows that the port stays in step 0 and does not try again by itself.
  EXPECT_EQ(0, Dev().senseStep);
  EXPECT_EQ(kNone, Serve());
}

TEST_F(VdcpSenseTest, VdcpPollsByParityAndFieldCounter) {
  Ready();
  // By VdCounter % 16 (the field counter of the rig): even fields the
  // position, odd ones status (bit 1), remaining time (bits 2-3) or the
  // active ID.
  const Bytes T = {0x02, 0x03, 0x30, 0x06, 0x01}, P = {0x02, 0x03, 0x30, 0x05, 0x05},
              R = {0x02, 0x03, 0x30, 0x06, 0x00}, I = {0x02, 0x02, 0x30, 0x07};
  // Of the odd counters, 3, 7, 11 and 15 have bit 1 set and ask status. Of 1, 5, 9 and 13 only 1
  // has bits 2-3 clear, so the active ID is asked once in 16 fields and the remaining time three
  // times.
  const Bytes kByCounter[16] = {T, I, T, P, T, R, T, P, T, R, T, P, T, R, T, P};
  // 32 fields cover the pattern twice, whatever value the counter starts from.
  for (int i = 0; i < 32; ++i) {
    const auto sent = Serve();
    EXPECT_EQ((std::vector<Bytes>{kByCounter[VdCounter % 16]}), sent) << VdCounter;
  }
  // While a cue runs (status byte 0 bit 1) the active ID is not asked.
  server.status[0] = 0x02;
  // Any four fields in a row hold one counter with remainder 3 of 4, which is a status poll, so
  // the new status is surely in after them.
  for (int i = 0; i < 4; ++i) Serve();  // a status answer brings it
  for (int i = 0; i < 16; ++i) {
    const auto sent = Serve();
    if (VdCounter % 16 == 1)
      EXPECT_EQ(kNone, sent);
    else
      EXPECT_EQ((std::vector<Bytes>{kByCounter[VdCounter % 16]}), sent) << VdCounter;
  }
  // Time-code sense 1 asks position 2.
  PortSetup()[30] = 1;
  while (VdCounter % 2 != 1) Serve();
  // The loop above stops after an odd field, so this one is even and asks the position.
  EXPECT_EQ((std::vector<Bytes>{{0x02, 0x03, 0x30, 0x06, 0x02}}), Serve());
}

TEST_F(VdcpSenseTest, SvdcpPollsEveryUthField) {
  PortSetup()[1] = DCU_DEV_SVDCP;
  PortSetup()[38] = 3;
  Ready();
  const Bytes T = {0x02, 0x03, 0x30, 0x06, 0x01}, P = {0x02, 0x03, 0x30, 0x05, 0x05},
              R = {0x02, 0x03, 0x30, 0x06, 0x00}, I = {0x02, 0x02, 0x30, 0x07};
  // Indexed by the counter divided by 3: counter 21 gives slot 7, the active ID, and counter 24
  // starts again at slot 0. The 48 fields below make 16 polls, two full rounds.
  const Bytes kSlot[8] = {T, P, T, R, T, P, T, I};
  for (int i = 0; i < 48; ++i) {
    const auto sent = Serve();
    if (VdCounter % 3 != 0)
      EXPECT_EQ(kNone, sent) << VdCounter;
    else
      EXPECT_EQ((std::vector<Bytes>{kSlot[(VdCounter / 3) & 7]}), sent) << VdCounter;
  }
}

TEST_F(VdcpSenseTest, ThreeHundredSilentPassesRestartThePort) {
  Ready();
  // Muted only after start-up, so the port is ready and polling when the status answers stop.
  server.mute_status = true;
  int fields = 0, late_polls = 0, quiet_polls = 0;
  while (fields < 400) {
    const auto sent = Serve();
    ++fields;
    // The type request is the first command of a start-up, so seeing it means that the port has
    // restarted.
    if (!sent.empty() && sent[0] == Bytes{0x02, 0x02, 0x30, 0x08}) break;
    const uint64_t count = Dev().senseCount;
    // Three phases are told apart by the silence count: up to 10 is not judged, from 11 to 149
    // nothing may be sent, and from 150 to the restart about 10 polls go out, roughly one in 15
    // passes.
    if (count > 10 && count < 150) quiet_polls += static_cast<int>(sent.size());
    if (count >= 150) late_polls += static_cast<int>(sent.size());
  }
  EXPECT_EQ(0, quiet_polls);
  EXPECT_GE(late_polls, 9);
  EXPECT_LE(late_polls, 11);
  EXPECT_GE(fields, 295);
  EXPECT_LE(fields, 305);
  EXPECT_EQ(0u, Dev().devFlags & kDevReady);
}

TEST_F(VdcpSenseTest, IdListWithSizes) {
  static TlIdListEnt_t list[kIdListMax];
  server.ids = {"A", "BB", "CCC"};
  server.sizes = {{0x00, 0x10, 0x00, 0x00}, {0x05, 0x00, 0x01, 0x00}, {0x00, 0x00, 0x00, 0x01}};
  Ready();
  Dev().area.idList = list;
  // Set last, because a step other than 0 starts the conversation and the entries need the list
  // set above by then.
  Dev().area.idListStep = 1;  // as the file list command starts it
  std::vector<Bytes> cmds;
  for (int i = 0; i < 20 && Dev().area.idListStep; ++i)
    for (const Bytes& b : Serve())
      if (b[2] != 0x30 || (b[3] != 0x05 && b[3] != 0x06 && b[3] != 0x07)) cmds.push_back(b);
  // The first request brings all three IDs and the following one an answer without entries, which
  // ends the listing. Only then is the size of each ID asked, in list order.
  const std::vector<Bytes> want = {{0x02, 0x02, 0x30, 0x11},
                                   {0x02, 0x02, 0x30, 0x02},
                                   {0x02, 0x0A, 0x30, 0x14, 'A', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
                                   {0x02, 0x0A, 0x30, 0x14, 'B', 'B', ' ', ' ', ' ', ' ', ' ', ' '},
                                   {0x02, 0x0A, 0x30, 0x14, 'C', 'C', 'C', ' ', ' ', ' ', ' ', ' '}};
  EXPECT_EQ(want, cmds);
  EXPECT_EQ(0, Dev().area.idListStep);
  EXPECT_EQ(0, Dev().area.idListResult);
  EXPECT_EQ(3, Dev().area.idMax);
  EXPECT_EQ(kVdcpNoticeListPass | kVdcpNoticeEntries | kVdcpNoticeListEnd, Dev().fileEvtFlags);
  EXPECT_STREQ("BB      ", list[1].name);
  EXPECT_EQ(-1, list[1].value[0]);
  EXPECT_EQ(-1, list[1].value[1]);
  // The size arrives frames first and is stored hours first: 05 00 01 00 from the server becomes
  // 00 01 00 05, one minute and five frames. Reading it as bytes keeps the check free of the
  // machine's byte order.
  const uint8_t* size = reinterpret_cast<const uint8_t*>(&list[1].value[2]);
  EXPECT_EQ((Bytes{0x00, 0x01, 0x00, 0x05}), Bytes(size, size + 4));  // hh mm ss ff
}

TEST_F(VdcpSenseTest, EmptyAndUnsupportedLists) {
  static TlIdListEnt_t list[kIdListMax];
  Ready();
  Dev().area.idList = list;
  Dev().area.idListStep = 1;
  for (int i = 0; i < 6 && Dev().area.idListStep; ++i) Serve();
  EXPECT_EQ(0, Dev().area.idListStep);
  EXPECT_EQ(0, Dev().area.idListResult);
  EXPECT_EQ(0, Dev().area.idMax);
  // An empty list still reports its pass and its end, but not the notice for entries.
  EXPECT_EQ(kVdcpNoticeListPass | kVdcpNoticeListEnd, Dev().fileEvtFlags);
  // Variable IDs on a server whose status byte 2 bit 7 is set: result 2.
  PortSetup()[31] = 0;
  Dev().area.status[2] = 0x80;
  // Cleared so that the notices of the first list cannot pass for those of the second.
  Dev().fileEvtFlags = 0;
  Dev().area.idListStep = 1;
  // The server's own status has byte 2 at 0; an answer would overwrite the 0x80 set by hand above.
  server.mute_status = true;
  Serve();
  EXPECT_EQ(0, Dev().area.idListStep);
  EXPECT_EQ(2, Dev().area.idListResult);
  EXPECT_EQ(kVdcpNoticeListEnd, Dev().fileEvtFlags);
  EXPECT_EQ(1, LogCount("vdcp_filelistsense(1): Device does not support."));
}

TEST_F(VdcpSenseTest, OpenForPlay) {
  PortSetup()[21] = 10;
  PortSetup()[32] = 10;  // idle wait, least significant byte first
  Ready();
  strcpy(CurrentClip[kDevice].name, "OLD");
  CurrentClip[kDevice].action = 5;
  strcpy(Dev().area.openName, "CLIP1");
  Dev().area.openMode = 0;
  Dev().area.openStep = 1;
  std::vector<Bytes> cmds;
  // Repeats of the same command in a row are dropped, so the list shows the order of the
  // conversation and not how many status polls each wait took.
  for (int i = 0; i < 30 && Dev().area.openStep; ++i)
    for (const Bytes& b : Serve())
      if (!cmds.empty() && cmds.back() == b) continue;
      else cmds.push_back(b);
  // The STOP makes the server idle, a status poll shows it, and the clip is sent. The polls after
  // it go on until the countdown ends with 0x80.
  const std::vector<Bytes> want = {{0x02, 0x02, 0x10, 0x00},
                                   {0x02, 0x03, 0x30, 0x05, 0x05},
                                   {0x02, 0x0A, 0x20, 0x24, 'C', 'L', 'I', 'P', '1', ' ', ' ', ' '},
                                   {0x02, 0x03, 0x30, 0x05, 0x05}};
  EXPECT_EQ(want, cmds);
  EXPECT_EQ(0, Dev().area.openStep);
  EXPECT_EQ(0, Dev().area.openResult);
  EXPECT_EQ(kVdcpNoticeOpen, Dev().fileEvtFlags);
  EXPECT_STREQ("", CurrentClip[kDevice].name);
  EXPECT_EQ(0, CurrentClip[kDevice].action);
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF}), Bytes(CurrentClip[kDevice].in, CurrentClip[kDevice].in + 4));
}

// The wait for the idle state before a clip load is 2 x option bytes
// 32-33, least significant byte first (3 00: 6 status requests after the
// one the STOP's answer brings); a server that never goes idle ends the
// open with 255.
TEST_F(VdcpSenseTest, OpenWaitsTheIdleWaitOptionForAnIdleServer) {
  PortSetup()[21] = 10;
  PortSetup()[32] = 3;
  PortSetup()[33] = 0;
  Ready();
  // Status byte 0 stays at 0x04 after the STOP, so the wait can end only by its own limit.
  server.busy = true;
  strcpy(Dev().area.openName, "CLIP1");
  Dev().area.openMode = 0;
  Dev().area.openStep = 1;
  std::vector<Bytes> cmds;
  for (int i = 0; i < 60 && Dev().area.openStep; ++i)
    for (const Bytes& b : Serve()) cmds.push_back(b);
  EXPECT_EQ(0, Dev().area.openStep);
  EXPECT_EQ(255, Dev().area.openResult);
  const auto stop = std::find(cmds.begin(), cmds.end(), Bytes{0x02, 0x02, 0x10, 0x00});
  ASSERT_NE(cmds.end(), stop);
  // Counted from the STOP on, since the routine polls before it have the same bytes: 1 + 2 x 3 =
  // 7.
  EXPECT_EQ(7, std::count(stop, cmds.end(), Bytes{0x02, 0x03, 0x30, 0x05, 0x05}));
}

TEST_F(VdcpSenseTest, OpenResultsForEmptyNamesErrorsAndNamedPorts) {
  PortSetup()[21] = 10;
  PortSetup()[32] = 10;  // idle wait, least significant byte first
  Ready();
  // Empty name: 255 at once, the current clip cleared all the same.
  strcpy(CurrentClip[kDevice].name, "OLD");
  Dev().area.openStep = 1;
  Serve();
  EXPECT_EQ(0, Dev().area.openStep);
  EXPECT_EQ(255, Dev().area.openResult);
  EXPECT_STREQ("", CurrentClip[kDevice].name);
  // A device error during the cue: the number of the first error bit.
  strcpy(Dev().area.openName, "CLIP1");
  Dev().area.openStep = 1;
  for (int i = 0; i < 30 && Dev().area.openStep; ++i) {
    Serve();
    if (Dev().area.openStep == 7) server.status[2] = 0x80;
  }
  EXPECT_EQ(1, Dev().area.openResult);
  // Name configuration bit 0: no STOP and no wait for idle.
  server.status[2] = 0;
  // Not the idle value 0x01: if the open still waited for idle, the first command below would not
  // be the clip.
  server.status[0] = 0x04;
  snprintf(vr.names[kPort], sizeof vr.names[kPort], "[1]");
  vdcp_set_config_of_name_by_phs(0, kPort);
  Dev().area.openStep = 1;
  std::vector<Bytes> first;
  // Stops at the first field that sent anything, so first[0] is the very first command of this
  // open.
  for (int i = 0; i < 4 && first.empty(); ++i) first = Serve();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ((Bytes{0x02, 0x0A, 0x20, 0x24, 'C', 'L', 'I', 'P', '1', ' ', ' ', ' '}), first[0]);
}

TEST_F(VdcpSenseTest, FileNameReport) {
  Ready();
  strcpy(Dev().area.recallName, "CLIP7");
  Dev().area.nameReq = 1;
  EXPECT_EQ(kNone, Serve());  // the report takes the pass: no poll
  EXPECT_STREQ("CLIP7", Dev().area.curFileName);
  EXPECT_EQ(kVdcpNoticeName, Dev().fileEvtFlags);
  Dev().area.nameReq = 2;
  Serve();
  // The recall name is still CLIP7 here, so the empty result comes from request 2 itself.
  EXPECT_STREQ("", Dev().area.curFileName);
  EXPECT_EQ(0, Dev().area.nameReq);
}

TEST_F(VdcpSenseTest, InstallerFillsTheVdcpSlots) {
  TimelineSlots saved_tl = Timeline_Slots();
  TallyLinks saved_tally = Tally_Links();
  SnapshotLinks saved_ss = Snapshot_Links();
  // Emptied first, so that every address found below was put there by the installer.
  TlDev_Links() = TlDevLinks{};
  TimelineDev_InstallHooks();
  TlDevLinks& l = TlDev_Links();
  EXPECT_EQ(&TLKF_VdcpDeviceSense, l.TLKF_VdcpDeviceSense);
  EXPECT_EQ(&TLKF_VdcpCmdDecode, l.TLKF_VdcpCmdDecode);
  EXPECT_EQ(&TLKF_VdcpLocalInit, l.TLKF_VdcpLocalInit);
  EXPECT_EQ(&TLMC_VdcpGetStatus, l.TLMC_VdcpGetStatus);
  EXPECT_EQ(&vdcp_is_config_of_name_by_phs, l.vdcp_is_config_of_name_by_phs);
  EXPECT_EQ(&vdcp_get_looprecue_mode, l.vdcp_get_looprecue_mode);
  // The command slots reach the builders: variable play with 3 bytes.
  l.Pnlmain_GetSioPortSetup_Effective = [](int p) -> const uint8_t* { return DcuRig::cur->setup[p]; };
  const uint8_t speed[3] = {0xFF, 0x00, 0x00};
  l.TLMC_RecvVdcpVar(0, 0, kPort, speed);
  l.TLMC_RecvVdcpPlay(0, 0, kPort);
  l.TLMC_RecvVdcpStop(0, 0, kPort);
  l.TLMC_RecvVdcpStill(0, 0, kPort);
  l.TLMC_RecvVdcpContinue(0, 0, kPort);
  l.TLMC_RecvVdcpOpen(0, 0, kPort, "C");
  // Mode 2 goes out as the value 3 in C0.17.
  l.vdcpPrepareLoopRecue(0, 0, kPort, 2);
  EXPECT_EQ((std::vector<Bytes>{{0x02, 0x05, 0x10, 0x08, 0xFF, 0x00, 0x00},
                                {0x02, 0x02, 0x10, 0x01},
                                {0x02, 0x02, 0x10, 0x00},
                                {0x02, 0x02, 0x10, 0x04},
                                {0x02, 0x02, 0x10, 0x06},
                                {0x02, 0x0A, 0x20, 0x24, 'C', ' ', ' ', ' ', ' ', ' ', ' ', ' '},
                                {0x02, 0x03, 0xC0, 0x17, 0x03}}),
            Sent());
  // The checks above are EXPECTs and let the test run on to this point. A failing ASSERT would
  // return early and leave the installed hooks to the tests that follow.
  Timeline_Slots() = saved_tl;
  Tally_Links() = saved_tally;
  Snapshot_Links() = saved_ss;
}

// The command handler decodes server answers while the timeline senses the
// port and the panel reads its status (run under ThreadSanitizer too).
TEST_F(VdcpSenseTest, AnswersWhileTheTimelineSensesThePort) {
  TlDev_Links().TLMC_VdcpGetStatus = TLMC_VdcpGetStatus;
  TlDev_Links().vdcp_is_config_of_name_by_phs = vdcp_is_config_of_name_by_phs;
  Ready();
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread handler([&] {
    const Bytes kAnswers[] = {Status(0x04, 0x01), Position(1, 0x01, 0x02, 0x03, 0x04), {0x04},
                              {0x02, 0x0B, 0x30, 0x87, 0x01, 'A', 'B', ' ', ' ', ' ', ' ', ' ', ' '}};
    while (!stop.load()) {
      for (const Bytes& a : kAnswers) Reply(a);
      // Counts full rounds of the four answers; the main thread uses it to wait until answers are
      // really flowing before and after its fields.
      rounds.fetch_add(1);
    }
  });
  while (rounds.load() < 5) std::this_thread::yield();
  for (int i = 0; i < 40; ++i) {
    Field();
    int code = 0;
    TLKF_VtrGetStatus(kDevice, &code);
    (void)TLKF_VtrGetPlayStatus(kDevice);
    char name[24];
    (void)TLMC_VdcpGetCurrentFilename(0, kPort, name);
    if (i == 20) {
      // The handler thread is writing to the same device, so the request is placed under the
      // unit's lock. The 19 fields left are there to carry it out.
      TLDCU_Lock(0);
      Dev().area.nameReq = 1;
      TLDCU_Unlock(0);
    }
  }
  // Two more rounds after the last field prove that the handler is still getting through and not
  // stuck on a lock.
  const int seen = rounds.load();
  while (rounds.load() < seen + 2) std::this_thread::yield();
  stop = true;
  // Joined before the device is read below without the lock.
  handler.join();
  EXPECT_EQ(kDevReady, Dev().devFlags & kDevReady);
  EXPECT_STREQ("AB      ", Dev().area.curFileName);
}

TEST_F(VdcpSenseTest, AServerThatAlwaysRefusesEndsListAndOpen) {
  static TlIdListEnt_t list[kIdListMax];
  PortSetup()[21] = 10;
  PortSetup()[32] = 10;  // idle wait, least significant byte first
  Ready();
  server.refuse = true;
  Dev().area.idList = list;
  Dev().area.idListStep = 1;
  int lists = 0;
  for (int i = 0; i < 40 && Dev().area.idListStep; ++i)
    for (const Bytes& b : Serve()) lists += b == Bytes{0x02, 0x02, 0x30, 0x11};
  EXPECT_EQ(0, Dev().area.idListStep);
  EXPECT_EQ(4, lists);  // the first and three more
  EXPECT_EQ(2, Dev().area.idListResult);
  // Masked, because only the end notice matters here and other notices may be set beside it.
  EXPECT_EQ(kVdcpNoticeListEnd, Dev().fileEvtFlags & kVdcpNoticeListEnd);
  strcpy(Dev().area.openName, "CLIP1");
  Dev().area.openStep = 1;
  int cues = 0;
  for (int i = 0; i < 60 && Dev().area.openStep; ++i)
    for (const Bytes& b : Serve()) cues += b.size() == 12 && b[2] == 0x20 && b[3] == 0x24;
  EXPECT_EQ(0, Dev().area.openStep);
  EXPECT_EQ(4, cues);
  EXPECT_EQ(255, Dev().area.openResult);
  // The next list starts with its own count.
  server.refuse = false;
  Dev().area.idListStep = 1;
  for (int i = 0; i < 10 && Dev().area.idListStep; ++i) Serve();
  EXPECT_EQ(0, Dev().area.idListResult);
}
