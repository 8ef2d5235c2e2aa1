// The file and folder requests (timeline commands 54 to 57 and 87 to 89)
// and the file status check's messages.
#include <atomic>
#include <thread>

#include "ddr_fixture.h"

namespace {
// The link slots get lambdas without captures, which cannot reach the fixture, so they write
// through this global. It is null outside a running test, and msg() then drops the text.
std::vector<std::string>* g_msgs = nullptr;
// Run status the stubbed TLKF_DevGetRunStatus returns for every device; nonzero stands for a
// running device timeline.
int g_running = 0;

void msg(const std::string& s) {
  if (g_msgs) g_msgs->push_back(s);
}

// Replaces the outgoing message links with recorders that turn each message into one line of text,
// so a test compares content and order at once. Requests go in as raw packets, and answers appear
// either immediately or after Check().
class DevFileTest : public DdrFixture {
 protected:
  void SetUp() override {
    DdrFixture::SetUp();
    g_msgs = &msgs;
    g_running = 0;
    TlDevLinks& l = TlDev_Links();
    l.TLMC_sendFileListStart = [](int d, int r) { msg("list start " + std::to_string(d) + " " + std::to_string(r)); };
    // Only the first of the three values is recorded, and it is written after the name: "entry 6
    // 2/2 TWO 42".
    l.TLMC_sendFileListStatus = [](int d, int e, int n, int32_t v1, int32_t, int32_t, const char* name) {
      msg("entry " + std::to_string(d) + " " + std::to_string(e) + "/" + std::to_string(n) + " " + name + " " +
          std::to_string(v1));
    };
    l.TLMC_sendFileListEnd = [](int d, int r) { msg("list end " + std::to_string(d) + " " + std::to_string(r)); };
    l.TLMC_sendFileOpenStatus = [](int d, int r) { msg("open " + std::to_string(d) + " " + std::to_string(r)); };
    l.TLMC_sendFileNameStatus = [](int d, const char* n) { msg("name " + std::to_string(d) + " [" + n + "]"); };
    l.TLMC_sendFolderListStart = [](int d, int r) { msg("folders " + std::to_string(d) + " " + std::to_string(r)); };
    l.TLMC_sendFolderListStatus = [](int d, int e, int n, const char* name) {
      msg("folder entry " + std::to_string(d) + " " + std::to_string(e) + "/" + std::to_string(n) + " " + name);
    };
    l.TLMC_sendFolderListEnd = [](int d, int r) { msg("folders end " + std::to_string(d) + " " + std::to_string(r)); };
    l.TLMC_sendFolderChangeStatus = [](int d, int r) { msg("change " + std::to_string(d) + " " + std::to_string(r)); };
    l.TLMC_sendFolderNameStatus = [](int d, const char* n) { msg("folder " + std::to_string(d) + " [" + n + "]"); };
    l.TLKF_DevGetRunStatus = [](int) { return g_running; };
  }
  void TearDown() override {
    // Cleared before the base teardown, so a late message is dropped instead of reaching a vector
    // that dies with the fixture.
    g_msgs = nullptr;
    DdrFixture::TearDown();
  }
  // The type goes into byte 1 of the port setup. The ready flag is only added, so a test of a port
  // that is not ready must zero devFlags itself.
  void MakeReady(int type) {
    PortSetup()[1] = static_cast<uint8_t>(type);
    Dev().devFlags |= kDevReady;
  }
  void List(int start, int device = kDevice) {
    const uint8_t p[2] = {static_cast<uint8_t>(start), static_cast<uint8_t>(device)};
    TLMC_RecvFileList(p);
  }
  // Packet layout: device in byte 0, mode in 1, name in 2 to 25, key in 26 to 27, event in 28 to
  // 35. A 24 character name fills its field without a terminator. Key -1 makes it a menu open, and
  // the other keys used here are register opens.
  void Open(const char* name, int mode, int16_t key, uint64_t event = 0, int device = kDevice) {
    uint8_t p[36] = {static_cast<uint8_t>(device), static_cast<uint8_t>(mode)};
    memcpy(p + 2, name, strnlen(name, 24));
    memcpy(p + 26, &key, 2);
    memcpy(p + 28, &event, 8);
    TLMC_RecvFileOpen(p);
  }
  void Check() { TLMC_FileStatusCheck(); }
  // Hands over the messages and empties the record, so each comparison sees only what was sent
  // since the previous call.
  std::vector<std::string> Msgs() {
    auto out = msgs;
    msgs.clear();
    return out;
  }
  std::vector<std::string> msgs;
};

using S = std::vector<std::string>;

TEST_F(DevFileTest, ListStartResults) {
  List(1, 12);  // past the devices: ignored
  List(1, 2);   // no port: 255 at once
  EXPECT_EQ((S{"list start 2 255"}), Msgs());
  MakeReady(DCU_DEV_VTR);
  List(1);
  EXPECT_TRUE(Msgs().empty());
  Check();
  EXPECT_EQ((S{"list start 6 255"}), Msgs());
  // Right type but no ready flag: the result is 2, where the wrong type gave 255.
  Dev().devFlags = 0;
  PortSetup()[1] = DCU_DEV_DDR;
  List(1);
  Check();
  EXPECT_EQ((S{"list start 6 2"}), Msgs());
  EXPECT_EQ(0, Dev().area.fileReq.idListReq & 1);  // a failed start is done
  MakeReady(DCU_DEV_DDR);
  List(0);  // not a start: nothing
  Check();
  EXPECT_TRUE(Msgs().empty());
  List(1);
  // An accepted start is silent at first: it sets step 1 and points idList at the shared table.
  // Its result 0 leaves only with the next Check().
  EXPECT_EQ(1, Dev().area.idListStep);
  EXPECT_EQ(tldsklsttbl, Dev().area.idList);
  List(1);  // a second while the first is pending: busy at once
  EXPECT_EQ((S{"list start 6 1"}), Msgs());
  EXPECT_EQ(1, Dev().area.idListStep);
  Check();
  EXPECT_EQ((S{"list start 6 0"}), Msgs());
}

TEST_F(DevFileTest, CheckSendsInOrderAndClearsOnlyItsBits) {
  MakeReady(DCU_DEV_DDR);
  DcuDevArea_t& a = Dev().area;
  a.fileReq.idListReq = 1;
  a.fileReq.idListStartResult = 0;
  a.idList = tldsklsttbl;
  strcpy(tldsklsttbl[0].name, "ONE");
  strcpy(tldsklsttbl[1].name, "TWO");
  tldsklsttbl[1].value[0] = 42;
  a.idCount = 2;
  a.idMax = 2;
  a.idListResult = 0;
  a.openReq = 1;
  // Key -1 marks a menu open; with a register key the finished open would send no message.
  a.openKey = -1;
  a.openResult = 0;
  a.fileReq.nameMenuReq = 1;
  strcpy(a.curFileName, "NOW");
  // All bits are raised together, so the order expected below is the check's own. Entry numbers on
  // the wire start at 1: table index 0 goes out as "1/2".
  Dev().fileEvtFlags = kNoticeListStart | kNoticeListPass | kNoticeEntries | kNoticeListEnd | kNoticeOpen | kNoticeName |
                       (1ull << 40);
  Check();
  EXPECT_EQ((S{"list start 6 0", "entry 6 1/2 ONE 0", "entry 6 2/2 TWO 42", "list end 6 0", "open 6 0",
               "name 6 [NOW]"}),
            Msgs());
  EXPECT_EQ(1ull << 40, Dev().fileEvtFlags);  // a bit it does not know stays
  EXPECT_EQ(0, a.fileReq.idListReq);
  EXPECT_EQ(0, a.openReq);
  EXPECT_EQ(0, a.fileReq.nameMenuReq);
  // A port without a device: the bits are handled, nothing is sent.
  rig.portOf[kDevice] = -1;
  a.fileReq.idListReq = 1;
  Dev().fileEvtFlags |= kNoticeListEnd;
  Check();
  EXPECT_TRUE(Msgs().empty());
  EXPECT_EQ(1ull << 40, Dev().fileEvtFlags);
}

TEST_F(DevFileTest, EntriesGoOutAsTheyArrive) {
  UnitReady();
  MakeReady(DCU_DEV_DDR);
  rec.clips = {"A", "B", "C"};
  Dev().senseStep = 16;
  List(1);
  g_running = 1;  // no automatic open check (it reads the keyframe store)
  // The limit of 30 rounds turns a stalled protocol into a failed comparison instead of an endless
  // loop. Checking after every Serve() lets entries leave while the list is still being read.
  for (int i = 0; i < 30 && Dev().area.idListStep; ++i) {
    Serve();
    Check();
  }
  Check();
  EXPECT_EQ((S{"list start 6 0", "entry 6 1/3 A 1", "entry 6 2/3 B 2", "entry 6 3/3 C 3", "list end 6 0"}), Msgs());
}

TEST_F(DevFileTest, OpenRequests) {
  // No port: only a menu open is answered.
  Open("X", 0, 5, 0, 2);
  // The same request with key -1 is answered at once, without a Check().
  Open("X", 0, -1, 0, 2);
  EXPECT_EQ((S{"open 2 255"}), Msgs());
  // A register open never reports, a refused menu open does, through the check.
  MakeReady(DCU_DEV_VTR);
  Open("X", 0, 5);
  Check();
  EXPECT_TRUE(Msgs().empty());
  Open("X", 0, -1);
  Check();
  EXPECT_EQ((S{"open 6 255"}), Msgs());
  // The device timeline runs.
  MakeReady(DCU_DEV_DDR);
  g_running = 1;
  Open("X", 0, -1);
  Check();
  EXPECT_EQ((S{"open 6 255"}), Msgs());
  g_running = 0;
  // Stored for the protocol.
  Open("CLIP", 0, 5, 0x1234);
  DcuDevArea_t& a = Dev().area;
  EXPECT_EQ(1, a.openStep);
  EXPECT_STREQ("CLIP", a.openName);
  EXPECT_EQ(5, a.openKey);
  EXPECT_EQ(0x1234u, a.fileReq.openDtb);
  EXPECT_EQ(1, a.openReq & 1);
  // While it runs: a register request is dropped; a menu one abandons it
  // on a DDR port and is posted again.
  a.openStep = 6;
  // Key 7 is a register open: step 6 stays and nothing is posted. The menu open after it resets
  // the step to 0 and posts command 55 for the device.
  Open("OTHER", 0, 7);
  EXPECT_EQ(6, a.openStep);
  EXPECT_TRUE(Posted().empty());
  Open("MENU", 0, -1);
  EXPECT_EQ(0, a.openStep);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{55, kDevice}}), Posted());
  // On a VDCP port it waits and is posted again, the running open stays.
  PortSetup()[1] = DCU_DEV_VDCP;
  a.openStep = 3;
  Open("MENU", 0, -1);
  EXPECT_EQ(3, a.openStep);
  EXPECT_EQ(1u, Posted().size());
  // The register open's end sends nothing; a menu open's end its result.
  a.openStep = 0;
  a.openKey = 5;
  a.openReq = 1;
  // The notice with key 5 still clears openReq, although no message goes out.
  Dev().fileEvtFlags = kNoticeOpen;
  Check();
  EXPECT_TRUE(Msgs().empty());
  EXPECT_EQ(0, a.openReq);
}

TEST_F(DevFileTest, NameAndCloseRequests) {
  UnitReady();
  const uint8_t none[1] = {2};
  TLMC_RecvFileName(none);
  EXPECT_EQ((S{"name 2 []"}), Msgs());
  const uint8_t dev[1] = {kDevice};
  MakeReady(DCU_DEV_VTR);
  TLMC_RecvFileName(dev);
  // A ready port of the wrong type raises no request; the empty name is left for the next Check(),
  // unlike the missing port above, which is answered at once.
  EXPECT_EQ(0, Dev().area.nameReq);
  Check();
  EXPECT_EQ((S{"name 6 []"}), Msgs());
  MakeReady(DCU_DEV_DDR);
  TLMC_RecvFileName(dev);
  EXPECT_EQ(1, Dev().area.nameReq);
  Dev().area.nameReq = 3;  // running on a DDR port: it answers
  TLMC_RecvFileName(dev);
  EXPECT_EQ(3, Dev().area.nameReq);
  TLMC_RecvFileClose(dev);
  EXPECT_EQ((std::vector<Bytes>{{0x30, 0x01, 0x19, 0x01, 0x00}}), Sent());
  PortSetup()[1] = DCU_DEV_VDCP;
  TLMC_RecvFileClose(dev);
  EXPECT_EQ((std::vector<Bytes>{{0x02, 0x02, 0x10, 0x00}}), Sent());
  Dev().devFlags = 0;
  TLMC_RecvFileClose(dev);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(DevFileTest, FolderRequests) {
  const uint8_t list_none[2] = {1, 2};
  TLMC_RecvFolderList(list_none);
  MakeReady(DCU_DEV_VDCP);
  const uint8_t list[2] = {1, kDevice};
  TLMC_RecvFolderList(list);
  Dev().devFlags = 0;
  PortSetup()[1] = DCU_DEV_AMP;
  TLMC_RecvFolderList(list);
  // All three refusals arrive without a Check(): 255 for no port, 254 for the wrong type, 253 for
  // the right type that is not ready.
  EXPECT_EQ((S{"folders 2 255", "folders 6 254", "folders 6 253"}), Msgs());
  MakeReady(DCU_DEV_AMP);
  TLMC_RecvFolderList(list);
  EXPECT_EQ(1, Dev().area.folderListStep);
  EXPECT_EQ(tldsklsttbl, Dev().area.fileReq.folderList);
  TLMC_RecvFolderList(list);
  const uint8_t cancel[2] = {0, kDevice};
  // A start byte of 0 cancels the pending list: the step returns to 0 and the end message carries
  // result 1.
  TLMC_RecvFolderList(cancel);
  EXPECT_EQ((S{"folders 6 0", "folders 6 252", "folders end 6 1"}), Msgs());
  EXPECT_EQ(0, Dev().area.folderListStep);
  // Device in byte 0, name from byte 2. Of the three sends below, the first is refused with 252
  // because the timeline runs, the second is accepted silently, and the third gets 252 because the
  // second is pending.
  uint8_t change[26] = {kDevice, 0, 'N', 'E', 'W'};
  g_running = 1;
  TLMC_RecvFolderChange(change);
  g_running = 0;
  TLMC_RecvFolderChange(change);
  EXPECT_EQ(1, Dev().area.folderChangeStep);
  EXPECT_STREQ("NEW", Dev().area.fileReq.folderChangeName);
  TLMC_RecvFolderChange(change);
  EXPECT_EQ((S{"change 6 252", "change 6 252"}), Msgs());
  const uint8_t name[1] = {kDevice};
  TLMC_RecvFolderName(name);
  EXPECT_EQ(1, Dev().area.folderNameStep);
  EXPECT_TRUE(Msgs().empty());
  // The protocol's results through the check.
  strcpy(Dev().area.fileReq.curFolderName, "ROOT");
  Dev().area.fileReq.folderChangeResult = 0;
  Dev().area.fileReq.folderListResult = 0;
  strcpy(tldsklsttbl[0].name, "F1");
  Dev().area.fileReq.folderCount = 1;
  Dev().area.fileReq.folderMax = 1;
  Dev().fileEvtFlags = kNoticeFolderEntries | kNoticeFolderEnd | kNoticeFolderChange | kNoticeFolderName;
  Check();
  EXPECT_EQ((S{"folder entry 6 1/1 F1", "folders end 6 0", "change 6 0", "folder 6 [ROOT]"}), Msgs());
  // On the wrong type the folder name is answered empty at once, while the file name request waits
  // for the check.
  PortSetup()[1] = DCU_DEV_VTR;
  TLMC_RecvFolderName(name);
  EXPECT_EQ((S{"folder 6 []"}), Msgs());
}

// The check runs on "Panel Status" while "Timeline" sets bits: no bit
// set by the other side is lost.
TEST_F(DevFileTest, NoticeBitsSetDuringTheCheckAreKept) {
  MakeReady(DCU_DEV_DDR);
  std::atomic<int> sets{0};
  std::atomic<bool> stop{false};
  int seen = 0;
  TlDevLinks& l = TlDev_Links();
  // Static because a lambda without captures cannot use the local counter; it is reset at the end,
  // before that counter goes out of scope.
  static std::atomic<int>* g_seen = nullptr;
  std::atomic<int> name_msgs{0};
  g_seen = &name_msgs;
  l.TLMC_sendFileNameStatus = [](int, const char*) { ++*g_seen; };
  std::thread setter([&] {
    while (!stop.load()) {
      // Request and notice bit change together under one lock. The counter rises only after the
      // unlock, so a count of 2000 means the last bit is already set.
      TLDCU_Lock(0);
      Dev().area.fileReq.nameMenuReq |= 1;
      TLDF_Notice(&Dev(), kNoticeName);
      TLDCU_Unlock(0);
      if (++sets >= 2000) break;
    }
  });
  while (sets.load() < 2000) Check();
  setter.join();
  // The last bit may be set after the loop's final check, so one more pass is needed once the
  // setter has ended.
  Check();
  seen = name_msgs.load();
  // Several sets between two checks merge into one bit, so the number of messages varies and only
  // a minimum of one is certain.
  EXPECT_GE(seen, 1);
  EXPECT_EQ(0u, Dev().fileEvtFlags);  // every set was handled
  EXPECT_EQ(0, Dev().area.fileReq.nameMenuReq);
  g_seen = nullptr;
}
}  // namespace

#include "pnlstatus/pnlstatus_slots.h"
#include "timeline/timeline_slots.h"
#include "timeline_dev/timeline_dev_install.h"

namespace {
TEST_F(DevFileTest, InstallerFillsTheFileAndRecorderSlots) {
  // The installer overwrites tables shared by the whole process. The checks are EXPECT, not
  // ASSERT, so a failed one still reaches the restore at the end.
  const TimelineSlots saved = Timeline_Slots();
  const PnlStatusLinks saved_status = PnlStatus_Links();
  TimelineDev_InstallHooks();
  for (int c : {54, 55, 56, 57, 87, 88, 89}) EXPECT_NE(nullptr, Timeline_Slots().cmd[c]) << c;
  EXPECT_EQ(&TLMC_FileStatusCheck, PnlStatus_Links().TLMC_FileStatusCheck);
  const TlDevLinks& l = TlDev_Links();
  EXPECT_EQ(&TLKF_Sd9pDeviceSense, l.TLKF_Sd9pDeviceSense);
  EXPECT_EQ(&TLKF_Sd9pCmdDecode, l.TLKF_Sd9pCmdDecode);
  EXPECT_EQ(&tlDDRCmdOut, l.tlDDRCmdOut);
  EXPECT_EQ(&TLMC_Sd9pCalJogFine, l.TLMC_Sd9pCalJogFine);
  EXPECT_NE(nullptr, l.TLMC_RecvSd9pStill);
  Timeline_Slots() = saved;
  PnlStatus_Links() = saved_status;
}
}  // namespace
