// The timeline's DCU link: the serial-out frame, ports, send buffers and
// their passes, the P-BUS merge, the units' start-up walked field by
// field, the device sense, the answer decoder, the port trigger and the
// recording check.
#include <algorithm>
#include <atomic>
#include <thread>

#include "dcu_fixture.h"
#include "slots/cmd_ctrl_slots.h"
#include "snapshot/ss_links.h"
#include "tally/tally_links.h"
#include "timeline/timeline_slots.h"
#include "timeline_dev/timeline_dev_install.h"

// The callbacks put into the link tables here are captureless lambdas, so this pointer is how they
// reach the running rig, such as its field counter in the start-up walk.
DcuRig* DcuRig::cur = nullptr;

namespace {
Bytes frame_of(const uint8_t* f, int n) { return Bytes(f, f + n); }

// A frame for port `port` of the slot's H list, armed.
DcuSendBuf_t* queue(int slot, int priority, int port, const Bytes& payload, int kind, int flags = 2,
                    uint64_t delay = 0) {
  // Null means the priority's pool is full, the slot is past the last, or the priority is unknown.
  // It is passed on, so a caller can tell a refused take from a queued frame.
  DcuSendBuf_t* b = TLKF_DcuGetSendBuf(slot, priority);
  if (!b) return nullptr;
  // The frame is written before the buffer is armed. One test arms buffers while passes run on
  // another thread, and a pass that met an armed buffer without its bytes would send an unfinished
  // frame.
  const int n = TLDCU_WCMD_SioSend(b->frame, port, static_cast<int>(payload.size()), payload.data());
  TLKF_DcuSetSendBuf(b, static_cast<uint64_t>(n), kind, flags, delay, 0, 0, 0);
  return b;
}

std::vector<Bytes> payloads(const std::vector<DcuSent>& sent) {
  std::vector<Bytes> out;
  // Strips the six bytes in front of the payload: 05 00 05 43 80 00 20 01 becomes 20 01. It needs
  // frames of at least six bytes, so tests that expect the five-byte unit request compare the
  // whole frame instead.
  for (const DcuSent& s : sent) out.push_back(Bytes(s.frame.begin() + 6, s.frame.end()));
  return out;
}
// The terminating zero is left out, so "R000001005\r" gives 11 bytes. That is the size the P-BUS
// field budget is reckoned with.
Bytes text(const char* s) { return Bytes(s, s + strlen(s)); }
}  // namespace

using DcuFrame = DcuFixture;
using DcuPorts = DcuFixture;
using DcuSend = DcuFixture;
using DcuStartup = DcuFixture;
using DcuDecode = DcuFixture;
using DcuSense = DcuFixture;

TEST_F(DcuFrame, SerialOutFrameAndUnitRequestAreTheWireBytes) {
  // The eight spare bytes let the refused call be checked just past the frame limit while staying
  // inside the array.
  uint8_t out[kDcuFrameMax + 8];
  const uint8_t play[] = {0x20, 0x01};
  EXPECT_EQ(8, TLDCU_WCMD_SioSend(out, 3, 2, play));
  // The length in bytes 1 and 2 counts what follows it: 8 bytes in all less 3 gives 5. The port
  // byte is 0x40 plus the port, so port 3 is 0x43 and port 39 below is 0x67.
  EXPECT_EQ((Bytes{0x05, 0x00, 0x05, 0x43, 0x80, 0x00, 0x20, 0x01}), frame_of(out, 8));
  const uint8_t sense[] = {0x61, 0x20, 0x09};
  EXPECT_EQ(9, TLDCU_WCMD_SioSend(out, 39, 3, sense));
  EXPECT_EQ((Bytes{0x05, 0x00, 0x06, 0x67, 0x80, 0x00, 0x61, 0x20, 0x09}), frame_of(out, 9));
  EXPECT_EQ(5, TLDCU_WCMD_UnitRequest(out));
  // The unit request has no port header: its length 2 covers just 00 and 70, which makes five
  // bytes with the three in front.
  EXPECT_EQ((Bytes{0x05, 0x00, 0x02, 0x00, 0x70}), frame_of(out, 5));

  // The largest payload fills the 256-byte buffer; one byte more is refused
  // before anything is written.
  uint8_t big[kDcuPayloadMax + 1];
  memset(big, 0x11, sizeof big);
  // With six header bytes, 250 payload bytes make 256. The length field then holds 256 - 3 = 253,
  // or 0x00FD, still within its low byte.
  EXPECT_EQ(kDcuFrameMax, TLDCU_WCMD_SioSend(out, 0, kDcuPayloadMax, big));
  EXPECT_EQ(0x00, out[1]);
  EXPECT_EQ(0xFD, out[2]);
  // The earlier calls left real frame bytes behind, so the pattern is laid down afresh; a byte
  // written by the refused call would show against it.
  memset(out, 0xEE, sizeof out);
  EXPECT_EQ(0, TLDCU_WCMD_SioSend(out, 0, kDcuPayloadMax + 1, big));
  EXPECT_EQ(0xEE, out[0]);
  EXPECT_EQ(0xEE, out[kDcuFrameMax]);
  EXPECT_EQ(1, LogCount("*** tTimeLine : DCU Send Buffer Error ***"));
}

TEST_F(DcuFrame, MessageToTheCommandQueueAndItsFailure) {
  const uint8_t unit[] = {0x05, 0x00, 0x02, 0x00, 0x70};
  sendDcuMessage(2, 5, unit);
  ASSERT_EQ(1u, rig.sent.size());
  EXPECT_EQ(2, rig.sent[0].host);
  EXPECT_EQ(frame_of(unit, 5), rig.sent[0].frame);
  CmdCtrlMsg m{};
  // The size given to msgrcv leaves out the type field, as System V queues require. Type 0 takes
  // the first message whatever its type, and IPC_NOWAIT turns an empty queue into a failed check
  // instead of a test that hangs.
  ASSERT_GE(msgrcv(CmdCtrlMsgq_GetId(), &m, sizeof m - sizeof m.type, 0, IPC_NOWAIT), 0);
  EXPECT_EQ(1, m.type);
  EXPECT_EQ(8, m.category);
  EXPECT_EQ(0, m.sub_category);
  // The target is the host number as passed in, not a slot index, and the length is that of the
  // whole frame.
  EXPECT_EQ(2, m.target);
  EXPECT_EQ(5, m.length);
  EXPECT_EQ(0, LogCount("msgsnd() Error"));
  // Without the queue the frame is lost, and said so.
  CmdCtrl_Finalize();
  sendDcuMessage(1, 5, unit);
  EXPECT_EQ(1, LogCount("msgsnd() Error"));
  // The queue is shared by the whole process, so the test puts back what it took away.
  CmdCtrl_Initialize();
}

TEST_F(DcuPorts, DeviceNumbersPortsAndReadyBits) {
  int unit = -1, port = -1;
  // No port for the device: the setup answers -1, which is no port.
  EXPECT_EQ(0, TLMC_GetUnitPort(0, &unit, &port));
  // Port numbers run on across units, 40 to each: 79 is 1 * 40 + 39, so unit 1 port 39, while 3
  // stays on unit 0. 80 is the first number refused in this direction.
  rig.portOf[0] = 79;
  rig.portOf[1] = 3;
  rig.portOf[2] = 80;
  EXPECT_EQ(1, TLMC_GetUnitPort(0, &unit, &port));
  EXPECT_EQ(1, unit);
  EXPECT_EQ(39, port);
  EXPECT_EQ(1, TLMC_GetUnitPort(1, &unit, &port));
  EXPECT_EQ(0, unit);
  EXPECT_EQ(3, port);
  EXPECT_EQ(0, TLMC_GetUnitPort(2, &unit, &port));
  EXPECT_EQ(0, TLMC_CvtPhsPort(80, &unit, &port));
  EXPECT_EQ(79, TLMC_CvtLogPort(1, 39));
  // The way back accepts more units than the way there: unit 4 port 0 gives 160, although 80 was
  // refused above. Its limits are units 0 to 4 and ports 0 to 39.
  EXPECT_EQ(160, TLMC_CvtLogPort(4, 0));
  EXPECT_EQ(-1, TLMC_CvtLogPort(5, 0));
  EXPECT_EQ(-1, TLMC_CvtLogPort(0, 40));
  EXPECT_EQ(nullptr, TLKF_DcuGetDevInf(5, 0));
  EXPECT_EQ(nullptr, TLKF_DcuGetDevInf(0, 40));
  EXPECT_EQ(&dcuUntInf[4].dev[39], TLKF_DcuGetDevInf(4, 39));
  // Setup entry 43 is unit 1 port 3, by the same 40 ports to a unit.
  EXPECT_EQ(rig.setup[43], TLMC_GetSioDevInf(1, 3));

  EXPECT_EQ(0, TLMC_GetPBusPort(&unit, &port));
  EXPECT_FALSE(duv2Apl_checkP2());
  // With two P-BUS ports set up, the lower one is found: 45 is unit 1 port 5, 50 would be port 10.
  // Finding the port is not enough for duv2Apl_checkP2, which stays false until that port's device
  // is ready.
  rig.setup[45][1] = DCU_DEV_PBUS;
  rig.setup[50][1] = DCU_DEV_PBUS;
  EXPECT_EQ(1, TLMC_GetPBusPort(&unit, &port));
  EXPECT_EQ(1, unit);
  EXPECT_EQ(5, port);
  EXPECT_FALSE(duv2Apl_checkP2());
  dcuUntInf[1].dev[5].devFlags = kDevReady;
  EXPECT_TRUE(duv2Apl_checkP2());

  EXPECT_FALSE(duv2Apl_checkDev(1));
  // Readiness is one bit among others: a device that also carries a send error still counts as
  // ready. Device 1 was given port 3 above, hence unit 0 port 3.
  dcuUntInf[0].dev[3].devFlags = kDevReady | kDevSendError;
  EXPECT_TRUE(duv2Apl_checkDev(1));
  EXPECT_EQ(1, TLKF_DcuGetDevRdy(0, 3));
  EXPECT_EQ(0, TLKF_DcuGetDevRdy(0, 40));
  EXPECT_FALSE(duv2Apl_checkDev(11));
}

TEST_F(DcuPorts, HostOfASlotOnlyWhileConnected) {
  EXPECT_EQ(-1, getDcuHost(1));
  rig.up[1] = true;
  // The host is the slot plus one, and each slot answers for its own connection: with slot 1 up,
  // slot 0 still gives -1. Indexes outside the slots give -1 as well.
  EXPECT_EQ(2, getDcuHost(1));
  EXPECT_EQ(-1, getDcuHost(0));
  rig.up[3] = true;
  EXPECT_EQ(4, getDcuHost(3));
  EXPECT_EQ(-1, getDcuHost(4));
  EXPECT_EQ(-1, getDcuHost(5));
  EXPECT_EQ(-1, getDcuHost(-1));
}

TEST_F(DcuSend, PassesDelaysHolesAndUnarmedBuffers) {
  rig.up[0] = true;
  // The host check binds slot 0 to host 1, which is the host the frames of the passes below must
  // carry.
  TLKF_DcuCheckHost();
  // pass number -> what it sent (the slot's own start-up is not run here)
  DcuSendBuf_t* now = queue(0, 0, 1, {0xA0}, DCU_SND_DDR, DCU_BUF_DELAYED, 0);
  // The delay counts passes. With 0 the first buffer leaves in pass 1; with 3 this one is held
  // back for passes 1 to 3 and leaves in pass 4.
  DcuSendBuf_t* later = queue(0, 0, 1, {0xA3}, DCU_SND_DDR, DCU_BUF_DELAYED, 3);
  // Taking a buffer already gives it a place in the list, here the third, even if it is never
  // armed.
  DcuSendBuf_t* unarmed = TLKF_DcuGetSendBuf(0, 0);
  ASSERT_TRUE(now && later && unarmed);
  EXPECT_EQ(unarmed, dcuUntInf[0].listH[2]);
  // A buffer behind a hole of the middle list.
  DcuSendBuf_t* behind = queue(0, 1, 1, {0xB0}, DCU_SND_DDR);
  ASSERT_EQ(behind, dcuUntInf[0].listM[0]);
  // Moving the buffer to the second place leaves an empty first one. Pass 1 sends nothing from
  // this list and pass 2 sends 0xB0, so a hole costs the buffer behind it one pass but does not
  // strand it.
  dcuUntInf[0].listM[0] = nullptr;
  dcuUntInf[0].listM[1] = behind;
  // A frame too long for the buffer: refused, the buffer stays free.
  DcuSendBuf_t* refused = TLKF_DcuGetSendBuf(0, 2);
  TLKF_DcuSetSendBuf(refused, kDcuFrameMax + 1, DCU_SND_DDR, 0, 0, 0, 0, 0);
  EXPECT_EQ(0, refused->flags);
  EXPECT_EQ(1, LogCount("*** tTimeLine : DCU Send Buffer Error ***"));

  std::vector<std::vector<Bytes>> passes;
  for (int pass = 1; pass <= 5; ++pass) {
    // Cleared before each pass, so that an entry of passes holds one pass's frames; index 0 is
    // pass 1.
    rig.sent.clear();
    TLKF_DcuSendCommand();
    Drain();
    passes.push_back(payloads(rig.sent));
    for (const DcuSent& s : rig.sent) EXPECT_EQ(1, s.host);
  }
  EXPECT_EQ((std::vector<Bytes>{{0xA0}}), passes[0]);
  EXPECT_EQ((std::vector<Bytes>{{0xB0}}), passes[1]);
  EXPECT_EQ((std::vector<Bytes>{}), passes[2]);
  EXPECT_EQ((std::vector<Bytes>{{0xA3}}), passes[3]);
  EXPECT_EQ((std::vector<Bytes>{}), passes[4]);
  // The lists end up empty, so neither the buffer that was never armed nor the refused one keeps
  // its place for good.
  for (int i = 0; i < kDcuListH; ++i) EXPECT_EQ(nullptr, dcuUntInf[0].listH[i]) << i;
  EXPECT_EQ(nullptr, dcuUntInf[0].listL[0]);
}

TEST_F(DcuSend, PoolsAndListsHaveTheirLimits) {
  // The number at the end of these log lines is the slot index counted from 0, so slot 2 logs 2.
  // The start-up messages such as "DCU 1 Ready" count from 1 instead.
  const struct {
    int priority, size;
    const char* line;
  } kCases[] = {{0, kDcuListH, "*** tTimeLine : DCU H Send Buffer Full 2 ***"},
                {1, kDcuListM, "*** tTimeLine : DCU M Send Buffer Full 2 ***"},
                {2, kDcuListL, "*** tTimeLine : DCU L Send Buffer Full 2 ***"}};
  for (const auto& c : kCases) {
    // Every buffer is armed but no pass runs, so nothing returns to the pool and the take after
    // the last one must fail with exactly one log line.
    for (int i = 0; i < c.size; ++i) ASSERT_NE(nullptr, queue(2, c.priority, 0, {1}, DCU_SND_DDR)) << i;
    EXPECT_EQ(0, LogCount(c.line));
    EXPECT_EQ(nullptr, queue(2, c.priority, 0, {1}, DCU_SND_DDR));
    EXPECT_EQ(1, LogCount(c.line));
  }
  // Any other priority: nothing, without a log; a slot past the last: the
  // full-pool log and nothing.
  EXPECT_EQ(nullptr, TLKF_DcuGetSendBuf(0, 3));
  EXPECT_EQ(nullptr, TLKF_DcuGetSendBuf(5, 0));
  EXPECT_EQ(1, LogCount("*** tTimeLine : DCU H Send Buffer Full 5 ***"));
  // One pass sends them all: 40 + 60 + 40.
  TLKF_DcuSendCommand();
  EXPECT_EQ(static_cast<size_t>(kDcuListH + kDcuListM + kDcuListL), rig.sent.size());
  // The pass has given the buffers back, so a take succeeds again where it failed before.
  EXPECT_NE(nullptr, TLKF_DcuGetSendBuf(2, 0));
}

// Two other threads take and arm buffers of one slot while the send
// passes walk and compact its lists: every armed buffer leaves exactly once
// and every buffer is free again afterwards (run under ThreadSanitizer too).
TEST_F(DcuSend, BuffersTakenOnOtherThreadsWhileThePassesWalk) {
  rig.up[0] = true;
  TLKF_DcuCheckHost();
  // Each thread makes 1500 attempts, far more than a pool holds, so buffers must be reused while
  // the passes run.
  constexpr int kEach = 1500;
  std::atomic<int> done{0};
  std::vector<Bytes> taken[2];
  // The thread number is also the priority, so thread 0 works on the H list and thread 1 on the M
  // list of the same slot.
  auto taker = [&](int t) {
    for (int n = 0; n < kEach; ++n) {
      // Each payload is unique: thread 1 at n = 1499 sends A1 05 DB. A lost frame and a doubled
      // one therefore both show in the comparison.
      const Bytes payload{static_cast<uint8_t>(0xA0 + t), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
      // A full pool is normal here. Only payloads that got a buffer are expected to arrive, so the
      // refused ones are left out.
      if (queue(0, t, 1, payload, DCU_SND_DDR)) taken[t].push_back(payload);
      std::this_thread::yield();
    }
    done.fetch_add(1);
  };
  std::thread a(taker, 0), b(taker, 1);
  // The passes run until both threads have reported their last attempt, which keeps walking and
  // arming overlapped to the end.
  while (done.load() < 2) {
    TLKF_DcuSendCommand();
    Drain();
  }
  // The joins come before the lists of taken payloads are read, since the threads write them
  // without a lock.
  a.join();
  b.join();
  // Buffers armed after the loop's last pass are still waiting, and this pass takes them out.
  TLKF_DcuSendCommand();
  Drain();
  std::vector<Bytes> expect = taken[0];
  expect.insert(expect.end(), taken[1].begin(), taken[1].end());
  std::vector<Bytes> got = payloads(rig.sent);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"  // GCC 12 -O2 gives the byte compare's memcmp a negative length
#endif
  // Frames from the two lists interleave differently in each run, so both sides are sorted and
  // compared as sets that still count duplicates.
  std::sort(expect.begin(), expect.end());
  std::sort(got.begin(), got.end());
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  // Two empty lists would also compare equal, so this makes sure the run really moved buffers.
  EXPECT_GT(expect.size(), 100u);
  EXPECT_EQ(expect, got);
  const DcuUnitInf_t& u = dcuUntInf[0];
  // Flags of 0 mark a free buffer, so one left with another value would be lost to the pool.
  for (int i = 0; i < kDcuListH; ++i) EXPECT_EQ(0, u.poolH[i].flags) << "H " << i;
  for (int i = 0; i < kDcuListM; ++i) EXPECT_EQ(0, u.poolM[i].flags) << "M " << i;
}

TEST_F(DcuSend, KindsRecordGpiAndDrop) {
  rig.up[0] = true;
  TLKF_DcuCheckHost();
  // Static because the lambda below cannot capture. It is cleared since its contents would outlive
  // a single run of the test.
  static std::vector<int> gpi;
  gpi.clear();
  TlDev_Links().Gpi_SetOutData = [](int a, int b, int c) { gpi.insert(gpi.end(), {a, b, c}); };
  queue(0, 0, 3, {0x20, 0x01}, DCU_SND_9PIN);
  queue(0, 0, 4, {0x10, 0x01}, DCU_SND_DDR);
  DcuSendBuf_t* g = TLKF_DcuGetSendBuf(0, 0);
  // A GPI buffer carries no frame, hence length 0. Its last three arguments, 2, 300 and 7, are
  // handed to Gpi_SetOutData in that order.
  TLKF_DcuSetSendBuf(g, 0, DCU_SND_GPI, 0, 0, 2, 300, 7);
  // Kind 9 is none of the kinds handled. Its frame must not appear among the sent ones, and the
  // buffer must still leave the list.
  queue(0, 0, 5, {0x77}, 9);
  // A frame kind armed without a whole frame header: dropped, said so.
  DcuSendBuf_t* shorter = TLKF_DcuGetSendBuf(0, 0);
  // Three bytes are fewer than the six that come before a payload, so there is nothing the send
  // could address or merge.
  TLKF_DcuSetSendBuf(shorter, 3, DCU_SND_PBUS, 0, 0, 0, 0, 0);
  TLKF_DcuSendCommand();
  EXPECT_EQ(1, LogCount("DCU send buffer of kind 3 with 3 bytes, no frame: dropped"));
  EXPECT_EQ(0, shorter->flags);
  EXPECT_EQ((std::vector<Bytes>{{0x20, 0x01}, {0x10, 0x01}}), payloads(rig.sent));
  EXPECT_EQ((std::vector<int>{2, 300, 7}), gpi);
  // The 9-pin command is waiting for its answer; the DDR one is not listed.
  const uint8_t* pending = tl_get_dev_snd_lst(&dcuUntInf[0].dev[3].sndList);
  ASSERT_NE(nullptr, pending);
  EXPECT_EQ(0x20, pending[0]);
  EXPECT_EQ(0x01, pending[1]);
  EXPECT_EQ(nullptr, tl_get_dev_snd_lst(&dcuUntInf[0].dev[4].sndList));
  for (int i = 0; i < kDcuListH; ++i) EXPECT_EQ(nullptr, dcuUntInf[0].listH[i]);
}

TEST_F(DcuSend, DeviceSendListRing) {
  DevSndLst_t list{};
  DcuSendBuf_t b{};
  EXPECT_EQ(nullptr, tl_get_dev_snd_lst(&list));
  // Deleting from an empty list must not move the read position, or the list would look filled
  // afterwards.
  tl_del_dev_snd_lst(&list);
  EXPECT_EQ(0, list.rd);
  // The ring has 128 places but takes 127 entries: with the last place used as well, full and
  // empty would look alike. The first payload byte numbers the entries so that their order can be
  // checked.
  for (int i = 0; i < 127; ++i) {
    b.frame[6] = static_cast<uint8_t>(i);
    ASSERT_EQ(1, tl_set_dev_snd_lst(&list, &b)) << i;
  }
  EXPECT_EQ(0, LogCount("Send List Buffer Full"));
  EXPECT_EQ(0, tl_set_dev_snd_lst(&list, &b));
  EXPECT_EQ(1, LogCount("*** tTimeLine : DCU Send List Buffer Full ***"));
  // The refused entry has overwritten nothing: the oldest, number 0, is still the one read first.
  EXPECT_EQ(0, tl_get_dev_snd_lst(&list)[0]);
  tl_del_dev_snd_lst(&list);
  EXPECT_EQ(1, tl_get_dev_snd_lst(&list)[0]);
  // Past the end of the ring the indexes wrap.
  b.frame[6] = 0xAA;
  // The delete above freed a place, so one more entry fits. It goes into place 127, and the write
  // position steps from there to 0 instead of 128.
  EXPECT_EQ(1, tl_set_dev_snd_lst(&list, &b));
  EXPECT_EQ(0, list.wr);
  tl_clr_dev_snd_lst(&list);
  EXPECT_EQ(nullptr, tl_get_dev_snd_lst(&list));
}

TEST_F(DcuSend, PBusTriggersMergeAndKeepToTheFieldBudget) {
  rig.up[0] = rig.up[1] = true;
  TLKF_DcuCheckHost();
  // A new field starts with a fresh byte budget, so what was sent before does not count against
  // the texts below.
  ++VdCounter;
  // A text is R, six hexadecimal digits, three more digits and a carriage return. These two share
  // the port and the ending 005, so 000001 and 000004 leave as one text with 000005.
  queue(1, 2, 5, text("R000001005\r"), DCU_SND_PBUS);
  queue(1, 2, 5, text("R000004005\r"), DCU_SND_PBUS);
  TLKF_DcuSendCommand();
  ASSERT_EQ(1u, rig.sent.size());
  EXPECT_EQ(text("R000005005\r"), payloads(rig.sent)[0]);
  EXPECT_EQ(2, rig.sent[0].host);

  // Three texts of 11 bytes in one field: the third would pass 25 bytes
  // and leaves in the next field, to its own slot's host.
  ++VdCounter;
  rig.sent.clear();
  // The endings 001, 002 and 003 differ, so these are not merged. Two texts make 22 bytes, within
  // the 25; the third would make 33.
  queue(1, 2, 5, text("R000001001\r"), DCU_SND_PBUS);
  queue(1, 2, 5, text("R000001002\r"), DCU_SND_PBUS);
  queue(1, 2, 5, text("R000001003\r"), DCU_SND_PBUS);
  TLKF_DcuSendCommand();
  // The budget belongs to the field and not to the pass, so a second pass under the same counter
  // sends nothing more.
  TLKF_DcuSendCommand();
  EXPECT_EQ((std::vector<Bytes>{text("R000001001\r"), text("R000001002\r")}), payloads(rig.sent));
  ++VdCounter;
  TLKF_DcuSendCommand();
  ASSERT_EQ(3u, rig.sent.size());
  EXPECT_EQ(text("R000001003\r"), payloads(rig.sent)[2]);
  for (const DcuSent& s : rig.sent) EXPECT_EQ(2, s.host);
  // Digits other than hexadecimal count 0; lower case is read.
  ++VdCounter;
  rig.sent.clear();
  // The lower-case a reads as 10 and, with the 1 of the next text, gives 11, written back as an
  // upper-case B. The z counts 0, so that text adds only its 1.
  queue(0, 0, 5, text("R00000a009\r"), DCU_SND_PBUS);
  queue(0, 0, 5, text("R0000z1009\r"), DCU_SND_PBUS);
  TLKF_DcuSendCommand();
  ASSERT_EQ(1u, rig.sent.size());
  EXPECT_EQ(text("R00000B009\r"), payloads(rig.sent)[0]);
  EXPECT_EQ(1, rig.sent[0].host);
}

TEST_F(DcuStartup, WalkWithoutAndWithTheUnitAnswer) {
  static std::vector<std::string> calls;
  calls.clear();
  // Boards are marked in two runs of bytes, indexed by board minus one: from byte 9, index 2 is
  // board 3; from byte 1, index 5 is board 6. A mark in either run is enough for the status
  // requests expected below.
  rig.records.dcuOptionInfo[0][9 + 2] = 'G';
  rig.records.dcuOptionInfo[0][1 + 5] = 5;
  TlDevLinks& l = TlDev_Links();
  l.askDcuAppInfo = [](int b, int h) { calls.push_back("app " + std::to_string(b) + "/" + std::to_string(h) + " @" + std::to_string(DcuRig::cur->field)); };
  l.askDcuBoardStatus = [](int b, int h) { calls.push_back("board " + std::to_string(b) + "/" + std::to_string(h) + " @" + std::to_string(DcuRig::cur->field)); };
  l.askDcuHardWareStatus = [](int b, int h) { calls.push_back("hw " + std::to_string(b) + "/" + std::to_string(h) + " @" + std::to_string(DcuRig::cur->field)); };
  CmdCtrlSlots_Get().refreshDcuInformation = [](int h) { calls.push_back("refresh " + std::to_string(h) + " @" + std::to_string(DcuRig::cur->field)); };

  rig.up[0] = true;
  // The slot notices the connection in the next field stepped, so all times below count from
  // there.
  const int F = rig.field + 1;
  // The walk takes 89 fields without an answer: the refresh at 62, eight application requests from
  // 63 to 70, board status from 72, hardware status from 81, then ready.
  EXPECT_EQ(F + 89, FieldOfLog("*** tTimeLine : DCU 1 Ready ***", 120));
  ASSERT_FALSE(rig.sent.empty());
  EXPECT_EQ(F, rig.sent[0].field);
  EXPECT_EQ(1, rig.sent[0].host);
  EXPECT_EQ((Bytes{0x05, 0x00, 0x02, 0x00, 0x70}), rig.sent[0].frame);
  // The unit request is the only frame seen, because the later requests go through the replaced
  // links and end in calls.
  EXPECT_EQ(1u, rig.sent.size());
  std::vector<std::string> want = {"refresh 1 @" + std::to_string(F + 62)};
  for (int b = 1; b <= 8; ++b) want.push_back("app " + std::to_string(b) + "/1 @" + std::to_string(F + 62 + b));
  for (const char* k : {"board", "hw"}) {
    // Each of the eight boards has its own field, and an unmarked one lets it pass without a call.
    // Board 3 is therefore asked at base + 2 and board 6 at base + 5.
    const int base = k[0] == 'b' ? F + 72 : F + 81;
    want.push_back(std::string(k) + " 3/1 @" + std::to_string(base + 2));
    want.push_back(std::string(k) + " 6/1 @" + std::to_string(base + 5));
  }
  EXPECT_EQ(want, calls);
  EXPECT_EQ(DCU_UNIT_READY, dcuUntInf[0].flags & DCU_UNIT_READY);
  EXPECT_EQ(0, LogCount("Host Error"));

  // The DCU drops: the slot restarts without a host.
  const int updates = rig.regionUpdates;
  // One field is enough for the drop to show: host and flags are reset, and one region update
  // tells of the change.
  rig.up[0] = false;
  Field();
  EXPECT_EQ(-1, dcuUntInf[0].host);
  EXPECT_EQ(0, dcuUntInf[0].flags);
  EXPECT_EQ(updates + 1, rig.regionUpdates);

  // Back, answering the unit request with a short F0 (14) and then a whole
  // one (15): ready 60 fields earlier than without.
  rig.sent.clear();
  rig.up[0] = true;
  Field();
  const int G = rig.field;
  EXPECT_EQ(1u, rig.sent.size());
  Bytes f0(18, 0);
  // Byte 2 is the length and byte 4 the code. The whole frame is 3 + 15 = 18 bytes and the short
  // one 3 + 14 = 17, so each length agrees with its frame and only the size of the answer decides.
  f0[0] = 0x05, f0[2] = 14, f0[4] = 0xF0;
  Answer(1, Bytes(f0.begin(), f0.begin() + 17));
  EXPECT_EQ(0, dcuUntInf[0].flags & DCU_UNIT_F0);
  f0[2] = 15;
  Answer(1, f0);
  EXPECT_EQ(DCU_UNIT_F0, dcuUntInf[0].flags & DCU_UNIT_F0);
  EXPECT_EQ(G + 29, FieldOfLog("*** tTimeLine : DCU 1 Ready ***", 60));
}

TEST_F(DcuStartup, StepErrorThenHostErrorThenRestart) {
  rig.up[0] = true;
  Field();
  Field();
  EXPECT_EQ(2, dcuUntInf[0].state);
  // The walk has no step 7, so this stands for a damaged state. Recovery takes three fields: the
  // step error, then the host error that unbinds the slot and sends nothing, then a new binding
  // with its unit request.
  dcuUntInf[0].state = 7;
  Field();
  EXPECT_EQ(1, LogCount("*** tTimeLine : DCU 1 Step Error 7 ***"));
  EXPECT_EQ(0, LogCount("Host Error"));
  rig.sent.clear();
  Field();
  EXPECT_EQ(1, LogCount("*** tTimeLine : DCU 1 Host Error ***"));
  EXPECT_EQ(-1, dcuUntInf[0].host);
  EXPECT_TRUE(rig.sent.empty());
  Field();
  EXPECT_EQ(1, dcuUntInf[0].host);
  ASSERT_EQ(1u, rig.sent.size());
  EXPECT_EQ((Bytes{0x05, 0x00, 0x02, 0x00, 0x70}), rig.sent[0].frame);
  // A unit whose host check fails at step 1 stays there, without a request.
  rig.sent.clear();
  dcuUntInf[0].state = 1;
  CmdCtrlSlots_Get().duv2Apl_checkHost = [](int) { return 0; };
  // Called directly, without stepping a field, so the slot's own host handling cannot change the
  // state set above.
  TLKF_DcuStatusSense(0);
  EXPECT_EQ(1, dcuUntInf[0].state);
}

// A second connection that takes the DCU over is a new binding though the
// host never went away: the start-up runs again from the unit request.
TEST_F(DcuStartup, TakeoverByASecondConnectionStartsTheDcuAgain) {
  // Static so that the captureless lambda can read it, and set again here so a repeated run starts
  // from binding 1.
  static uint32_t binding;
  binding = 1;
  CmdCtrlSlots_Get().Dcu_GetBinding = [](int n) { return n == 0 ? binding : 0u; };
  const Bytes kUnitRequest = {0x05, 0x00, 0x02, 0x00, 0x70};
  rig.up[0] = true;
  for (int i = 0; i < 5; ++i) Field();
  ASSERT_EQ(1u, rig.sent.size());
  EXPECT_EQ(kUnitRequest, rig.sent[0].frame);
  // rig.up stays true throughout, so the changed binding number is the only sign of the takeover.
  binding = 2;
  rig.sent.clear();
  Field();
  ASSERT_EQ(1u, rig.sent.size());
  EXPECT_EQ(kUnitRequest, rig.sent[0].frame);
  for (int i = 0; i < 5; ++i) Field();
  // Five more fields must bring no second request; a slot that did not remember the new binding
  // would restart in each of them.
  EXPECT_EQ(1u, rig.sent.size()) << "one start-up per binding";
}

namespace {
struct DecodeCall {
  int device, length;
  Bytes data;
};
// A plain function serves as the decoder link, so its record has to be global; the test clears it
// before use.
std::vector<DecodeCall> g_decoded;
void rec_decode(void* dev, int length, const uint8_t* data, int device) {
  (void)dev;
  // The bytes are copied because they are compared only after all answers have been decoded, when
  // the decoder's own buffer may hold something else.
  g_decoded.push_back({device, length, Bytes(data, data + length)});
}
}  // namespace

TEST_F(DcuDecode, AnswersByCodeLengthPortAndType) {
  g_decoded.clear();
  rig.up[0] = true;
  TLKF_DcuCheckHost();
  // Ports 3 and 4 get decoders by type, but only port 3 has a device number, 6. An answer on port
  // 4 is still decoded, with 255 in place of the device.
  rig.setup[3][1] = DCU_DEV_VTR;
  rig.setup[4][1] = DCU_DEV_VDCP;
  rig.portOf[6] = 3;
  TlDev_Links().TLKF_VtrCmdDecode = rec_decode;
  TlDev_Links().TLKF_VdcpCmdDecode = rec_decode;
  // The rows run in order on one slot. The counts are running totals and the error flag stays once
  // set, so a row added or moved changes what the later rows expect.
  const struct {
    Bytes frame;
    int host;
    size_t decoded;
    uint64_t flags3;
    int sendErrors;
  } kCases[] = {
      {{0x05, 0x00, 0x01, 0x43}, 1, 0, 0, 0},                             // L 1
      {{0x05, 0x00, 0x04, 0x68, 0xC0, 0x00, 0x00}, 1, 0, 0, 0},           // port byte 0x68
      {{0x05, 0x00, 0x03, 0x43, 0xC8, 0x00}, 1, 0, 0, 0},                 // C8 without data
      {{0x05, 0x00, 0x09, 0x43, 0xC8, 0x00, 0x10, 0x01}, 1, 0, 0, 0},     // length beyond the frame
      {{0x05, 0x00, 0x04, 0x43, 0xC0, 0x00, 0x00}, 3, 0, 0, 0},           // no slot has host 3
      {{0x05, 0x00, 0x04, 0x43, 0xC0, 0x00, 0x00}, 1, 0, kDevSendError, 1},
      {{0x05, 0x00, 0x04, 0x47, 0xC0, 0x00, 0x00}, 1, 0, kDevSendError, 2},  // port 7 has no device
      {{0x05, 0x00, 0x06, 0x43, 0xC8, 0x00, 0x10, 0x01, 0x00}, 1, 1, kDevSendError, 2},
      {{0x05, 0x00, 0x05, 0x44, 0xC8, 0x00, 0x01, 0x02}, 1, 2, kDevSendError, 2},
      {{0x05, 0x00, 0x05, 0x43, 0xC9, 0x00, 0x01, 0x02}, 1, 2, kDevSendError, 2},  // other code
  };
  int i = 0;
  for (const auto& c : kCases) {
    Answer(c.host, c.frame);
    EXPECT_EQ(c.decoded, g_decoded.size()) << i;
    // This is always port 3's flags. A good answer does not clear its send error, which is why the
    // rows after the first C0 keep it.
    EXPECT_EQ(c.flags3, dcuUntInf[0].dev[3].devFlags) << i;
    EXPECT_EQ(c.sendErrors, LogCount("DCU Device Send Error")) << i;
    ++i;
  }
  EXPECT_EQ(1, LogCount("03 : DCU Device Send Error"));
  EXPECT_EQ(1, LogCount("07 : DCU Device Send Error"));
  // The error on port 7 is logged but leaves no flag behind, as that port has no device.
  EXPECT_EQ(0u, dcuUntInf[0].dev[7].devFlags);
  EXPECT_EQ(1, LogCount("length 9 beyond the frame of 8 bytes, dropped"));
  ASSERT_EQ(2u, g_decoded.size());
  EXPECT_EQ(6, g_decoded[0].device);
  // Length 6 counts the port byte, the code and a zero byte too, so 6 - 3 = 3 bytes reach the
  // decoder.
  EXPECT_EQ((Bytes{0x10, 0x01, 0x00}), g_decoded[0].data);
  EXPECT_EQ(255, g_decoded[1].device);
  EXPECT_EQ((Bytes{0x01, 0x02}), g_decoded[1].data);
}

TEST_F(DcuSense, PortTriggerAndSenseByType) {
  static std::vector<std::string> sensed;
  sensed.clear();
  TlDev_Links().TLKF_VtrDeviceSense = [](int parity, void* dev, int slot, int port, int device) {
    EXPECT_EQ(&dcuUntInf[slot].dev[port], dev);
    sensed.push_back(std::to_string(parity) + " " + std::to_string(slot) + "/" + std::to_string(port) + " d" +
                     std::to_string(device));
  };
  rig.setup[79][1] = DCU_DEV_VTR;
  rig.portOf[4] = 79;
  DcuDevInf_t& d = dcuUntInf[1].dev[39];
  // Everything the trigger has to reset is given a non-initial value first: flags, step, status
  // and a waiting command.
  d.devFlags = kDevReady;
  d.senseStep = 5;
  d.area.status[1] = 0x02;
  DcuSendBuf_t b{};
  tl_set_dev_snd_lst(&d.sndList, &b);
  const int updates = rig.regionUpdates;
  const uint8_t p79[] = {79}, p80[] = {80};
  TLMC_RecvPortTrigger(p79);
  // Step 1 starts the sensing afresh. A port of a type that is not sensed gets 0 further down.
  EXPECT_EQ(1, d.senseStep);
  EXPECT_EQ(0u, d.devFlags);
  EXPECT_EQ(0, d.area.status[1]);
  EXPECT_EQ(nullptr, tl_get_dev_snd_lst(&d.sndList));
  EXPECT_EQ(updates + 1, rig.regionUpdates);
  d.senseStep = 3;
  // Port 80 is beyond the last physical port, so neither the step nor the region count may move.
  TLMC_RecvPortTrigger(p80);
  EXPECT_EQ(3, d.senseStep);
  EXPECT_EQ(updates + 1, rig.regionUpdates);
  rig.setup[79][1] = DCU_DEV_OTHER;
  TLMC_RecvPortTrigger(p79);
  EXPECT_EQ(0, d.senseStep);
  rig.setup[79][1] = DCU_DEV_VTR;
  // The type is put back and the trigger run again, so that port 39 is due for sensing when the
  // unit becomes ready below.
  TLMC_RecvPortTrigger(p79);

  // The ports are sensed only while the unit is ready.
  rig.setup[40][1] = DCU_DEV_PBUS;
  rig.setup[41][1] = DCU_DEV_NONE;
  rig.setup[42][1] = DCU_DEV_ESAM;
  rig.setup[43][1] = 12;
  for (int p = 0; p < 4; ++p) {
    dcuUntInf[1].dev[p].senseStep = 1;
    // 0x10 is a leftover bit that the sense must replace rather than add to, which is why the
    // checks below compare whole flag values.
    dcuUntInf[1].dev[p].devFlags = 0x10;
  }
  TLKF_DcuStatusSense(1);
  EXPECT_TRUE(sensed.empty());
  EXPECT_EQ(1, dcuUntInf[1].dev[0].senseStep);
  dcuUntInf[1].flags = DCU_UNIT_READY;
  const int before = rig.regionUpdates;
  TLKF_DcuStatusSense(1);
  // The text reads parity 1, slot 1, port 39, device 4. The other types must not reach the VTR
  // sense.
  EXPECT_EQ((std::vector<std::string>{"1 1/39 d4"}), sensed);
  // P-BUS and ESAM ports become ready at once, without asking a device; the other two end with no
  // flags. All four steps return to 0, so this is done once per trigger.
  EXPECT_EQ(kDevReady, dcuUntInf[1].dev[0].devFlags);
  EXPECT_EQ(0u, dcuUntInf[1].dev[1].devFlags);
  EXPECT_EQ(kDevReady, dcuUntInf[1].dev[2].devFlags);
  EXPECT_EQ(0u, dcuUntInf[1].dev[3].devFlags);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(0, dcuUntInf[1].dev[p].senseStep) << p;
  // Several ports changed in this pass, yet the regions are updated once.
  EXPECT_EQ(before + 1, rig.regionUpdates);
  EXPECT_TRUE(duv2Apl_checkP2());
}

TEST_F(DcuSense, RecordingCheck) {
  static uint8_t current[kDcuPhysPorts][2];
  // A port counts for this DCU when its entry equals the number from getSioScu_SerialPortSetup.
  // Both are 7 here, so every port belongs to it at first.
  memset(current, 7, sizeof current);
  TlDevLinks& l = TlDev_Links();
  l.Pnlmain_GetSioPortSetup_CurrentDcu = [](int p) -> const uint8_t* { return current[p]; };
  l.getSioScu_SerialPortSetup = [](int) { return 7; };
  rig.setup[2][1] = DCU_DEV_VTR;
  rig.setup[4][1] = DCU_DEV_VDCP;
  DcuDevInf_t& vtr = dcuUntInf[0].dev[2];
  DcuDevInf_t& vdcp = dcuUntInf[0].dev[4];
  vtr.devFlags = kDevReady;
  // Bit 0x02 of the second status byte is what makes a ready VTR count as recording.
  vtr.area.status[1] = 0x02;
  EXPECT_EQ(0, getDeviceRecStatus());  // the unit is not ready
  dcuUntInf[0].flags = DCU_UNIT_READY;
  EXPECT_EQ(1, getDeviceRecStatus());
  vtr.area.status[0] = 0x01;  // local
  EXPECT_EQ(0, getDeviceRecStatus());
  vtr.area.status[0] = 0;
  current[2][0] = 6;  // another DCU has the port
  EXPECT_EQ(0, getDeviceRecStatus());
  // Port 2 still belongs to another DCU, so the VTR cannot contribute and the results below come
  // from the VDCP device alone.
  vdcp.devFlags = kDevReady;
  vdcp.area.status[0] = 4;
  vdcp.area.status[1] = 0x80;
  EXPECT_EQ(0, getDeviceRecStatus());  // the time code stands
  // The recording state needs a running time code as well: with status 4 and 0x80 unchanged, the
  // direction alone turns the answer from 0 to 1.
  vdcp.area.vdcpDir = 1;
  EXPECT_EQ(1, getDeviceRecStatus());
  vdcp.area.status[0] = 5;
  EXPECT_EQ(0, getDeviceRecStatus());
}

TEST_F(DcuSense, InstallerFillsItsSlots) {
  // The slot tables are process-wide and the installer overwrites them, so copies are kept. The
  // checks are EXPECTs, which do not leave the test early, so the restore at the end is reached
  // even when one fails.
  TimelineSlots saved_tl = Timeline_Slots();
  TallyLinks saved_tally = Tally_Links();
  SnapshotLinks saved_ss = Snapshot_Links();
  TimelineDev_InstallHooks();
  EXPECT_EQ(&TLKF_DcuLocalInit, Timeline_Slots().TLKF_DcuLocalInit);
  EXPECT_EQ(&TLKF_DcuCheckHost, Timeline_Slots().TLKF_DcuCheckHost);
  EXPECT_EQ(&TLKF_DcuStatusSense, Timeline_Slots().TLKF_DcuStatusSense);
  EXPECT_EQ(&TLKF_DcuSendCommand, Timeline_Slots().TLKF_DcuSendCommand);
  // Command 59 of the timeline is the port trigger.
  EXPECT_EQ(&TLMC_RecvPortTrigger, Timeline_Slots().cmd[59]);
  // The decoder, behind the copy of the port setup each answer is read against.
  EXPECT_NE(nullptr, CmdCtrlSlots_Get().TLKF_DcuCmdDecode);
  EXPECT_EQ(&getDcuHost, Tally_Links().getDcuHost);
  EXPECT_EQ(&duv2Apl_checkDev, Snapshot_Links().duv2Apl_checkDev);
  EXPECT_EQ(&duv2Apl_checkP2, Snapshot_Links().duv2Apl_checkP2);
  Timeline_Slots() = saved_tl;
  Tally_Links() = saved_tally;
  Snapshot_Links() = saved_ss;
}

// The command handler decodes answers while the timeline steps fields,
// restarts the slot and triggers ports (run under ThreadSanitizer too).
TEST_F(DcuDecode, AnswersWhileTheTimelineRuns) {
  rig.up[0] = true;
  rig.setup[3][1] = DCU_DEV_VTR;
  TlDev_Links().TLKF_VtrCmdDecode = [](void* dev, int, const uint8_t*, int) {
    // This writes to the device from the handler's thread while the main thread steps, senses and
    // resets the same device, which is the access the test is about.
    static_cast<DcuDevInf_t*>(dev)->ansFlags |= 1;
  };
  // One field binds the slot to host 1 before the thread starts, so the first answers already find
  // their slot.
  Field();
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread handler([&] {
    // A round holds a send error, a data answer for the decoder and a whole F0 of 3 + 15 bytes.
    // Together they touch the device's flags, its decoder and the unit's own flags.
    const Bytes kAnswers[] = {{0x05, 0x00, 0x04, 0x43, 0xC0, 0x00, 0x00},
                              {0x05, 0x00, 0x06, 0x43, 0xC8, 0x00, 0x10, 0x01, 0x00},
                              {0x05, 0x00, 0x0F, 0x00, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    while (!stop.load()) {
      for (const Bytes& a : kAnswers) TLKF_DcuCmdDecode(1, a.data(), static_cast<int>(a.size()));
      frames.fetch_add(1);
    }
  });
  while (frames.load() < 5) std::this_thread::yield();
  // Port 3 is the one the answers address, so the trigger resets the device just as it is being
  // decoded.
  const uint8_t p3[] = {3};
  for (int i = 0; i < 60; ++i) {
    Field();
    if (i % 10 == 0) TLMC_RecvPortTrigger(p3);
    // The drop set after field 30 is seen in the next one and the return in the one after, so the
    // slot unbinds and binds again with answers still arriving.
    if (i == 30) rig.up[0] = false;
    if (i == 31) rig.up[0] = true;
    (void)TLKF_DcuGetDevRdy(0, 3);
    (void)getDeviceRecStatus();
  }
  // Two further rounds make sure that answers were also decoded after the last field, before the
  // thread is stopped.
  const int seen = frames.load();
  while (frames.load() < seen + 2) std::this_thread::yield();
  stop = true;
  handler.join();
  EXPECT_EQ(1, dcuUntInf[0].host);
}
