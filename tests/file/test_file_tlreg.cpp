// Timeline register files over the real keyframe store: the records of a
// written register against layouts worked by hand, the round trip through
// the common save and load, the old data versions, and the refusals with
// the deletion each posts to the timeline queue.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <filesystem>
#include <vector>

#include "common/msgq.h"
#include "file/file_fmt.h"
#include "file/file_install.h"
#include "file/file_links.h"
#include "file/file_tlreg.h"
#include "keyframe/kf_attr.h"
#include "kf_fixture.h"
#include "common/utl.h"
#include "slots/pnlmain_slots.h"
#include "timeline/timeline.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kPbus = 12, kGpi = 13, kMacro = 14;

class TLRegFile : public kf_test::KfFixture {
 protected:
  void SetUp() override {
    KfFixture::SetUp();
    File_LinksResetForTest();
    File_InstallHooks();
    timeline_msgq_id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    ASSERT_GE(timeline_msgq_id, 0);
  }
  void TearDown() override {
    msgctl(timeline_msgq_id, IPC_RMID, nullptr);
    timeline_msgq_id = -1;
    File_LinksResetForTest();
    KfFixture::TearDown();
  }
  // The payloads of the timeline commands posted so far ({command, payload}).
  static std::vector<Bytes> Posted() {
    std::vector<Bytes> out;
    StdMsg_QueueMessage m{};
    for (ssize_t n; (n = msgrcv(timeline_msgq_id, &m, sizeof m.body, 0, IPC_NOWAIT)) >= 8;) {
      Bytes b{static_cast<uint8_t>(m.body.sub_category)};
      b.insert(b.end(), m.body.payload, m.body.payload + (n - 8));
      out.push_back(b);
    }
    return out;
  }
  // A file buffer whose header carries what a reader checks.
  static Bytes File(uint32_t version, const Bytes& data, uint32_t format = 0, const char* model = nullptr) {
    Bytes f(kPnlFileHeaderSize + data.size() + 16);
    if (!data.empty()) memcpy(f.data() + kPnlFileHeaderSize, data.data(), data.size());
    pnlFile_setDataSize(f.data(), static_cast<uint32_t>(data.size()));
    pnlFile_setDataVersion(f.data(), version);
    pnlFile_setDataFormat(f.data(), format);
    pnlFile_setOriginalModel(f.data(), model ? model : System_GetSeriesNameOf(0));
    pnlFile_setRegName(f.data(), "OLD NAME");
    return f;
  }
  static Bytes Dtb(int ch, int reg, int track, int k) {
    const int dtb = kfStore_KfDtb(ch, reg, track, k);
    const int size = track == 0 ? 6 : kfl_getDTBSize(ch);
    const uint8_t* p = dtb >= 0 ? kfStore_DtbBytes(ch, dtb, track == 0 ? 1 : static_cast<int>(Get_g_ch_to_kind(ch))) : nullptr;
    return p ? Bytes(p, p + size) : Bytes();
  }
  // The records of a data block: {code, payload after the code}.
  static std::vector<std::pair<int, Bytes>> Records(const uint8_t* d, int size) {
    std::vector<std::pair<int, Bytes>> out;
    for (int at = 0; at + 4 <= size;) {
      const int n = d[at] << 8 | d[at + 1];
      out.push_back({d[at + 2] << 8 | d[at + 3], Bytes(d + at + 4, d + at + 2 + n)});
      at += n + 2;
    }
    return out;
  }
  std::string Root() { return dir.path(); }
};

Bytes Pattern(int n, int seed) {
  Bytes b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(seed + i);
  return b;
}

TEST_F(TLRegFile, PbusRegisterRecordsAndRoundTripThroughTheCommonSaveAndLoad) {
  ASSERT_TRUE(Write(kPbus, 5, {{10, Pattern(96, 1)}, {20, Pattern(96, 2)}, {30, Pattern(96, 3)}}));
  const Bytes rewind = Pattern(96, 50);
  ASSERT_EQ(0, kfl_setAttrDTB(kPbus, 5, KF_ATTR_REWIND, rewind.data()));
  kfl_setDelay(kPbus, 5, 0x01020304);
  kfl_setEffDur(kPbus, 5, 60);
  kfl_setPauseNum(kPbus, 5, 2);
  kfl_setPause(kPbus, 5, 6, 0xA0B0C0D0);
  kfl_setFileAttr(kPbus, 5, 1);
  kflStatLabelWrite(kPbus, 5, reinterpret_cast<const uint8_t*>("PBUSFIVE"));

  Bytes file(kPnlFileMaxSize);
  ASSERT_EQ(PFE_OK, pnlFile_PBusTLGetFile(5, file.data(), kPnlFileMaxData));
  EXPECT_EQ(2u, pnlFile_getDataVersion(file.data()));
  EXPECT_EQ(0u, pnlFile_getDataFormat(file.data()));
  char name[9];
  pnlFile_getRegName(file.data(), name);
  EXPECT_STREQ("PBUSFIVE", name);
  const auto recs = Records(pnlFile_getDataBlock(file.data()), static_cast<int>(pnlFile_getDataSize(file.data())));
  std::vector<int> codes;
  for (const auto& r : recs) codes.push_back(r.first);
  ASSERT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 9, 10}), codes);
  EXPECT_EQ((Bytes{0, 1}), recs[0].second);
  EXPECT_EQ((Bytes{0, 3}), recs[1].second);
  EXPECT_EQ((Bytes{0, 0, 0, 60}), recs[2].second);
  EXPECT_EQ((Bytes{1, 2, 3, 4}), recs[3].second);
  EXPECT_EQ((Bytes{0, 2}), recs[5].second);
  ASSERT_EQ(28u, recs[6].second.size());
  EXPECT_EQ((Bytes{0xA0, 0xB0, 0xC0, 0xD0}), Bytes(recs[6].second.begin() + 24, recs[6].second.end()));
  Bytes rew{3, 0};
  rew.insert(rew.end(), rewind.begin(), rewind.end());
  EXPECT_EQ(rew, recs[7].second);
  Bytes durs{3, 0, 0, 3};
  for (int k = 0; k < 3; ++k) {
    const Bytes d = Dtb(kPbus, 5, 0, k);
    durs.insert(durs.end(), d.begin(), d.end());
  }
  EXPECT_EQ(durs, recs[8].second);
  ASSERT_EQ(292u, recs[9].second.size());
  Bytes kfs{3, 0, 0, 3};
  for (int k = 1; k <= 3; ++k) {
    const Bytes d = Pattern(96, k);
    kfs.insert(kfs.end(), d.begin(), d.end());
  }
  EXPECT_EQ(kfs, recs[9].second);

  // Saved, emptied, loaded back.
  const char* dir = "/quen/system_setup/kes_mund1/A/EFFECT";
  std::filesystem::create_directories(Root() + dir);
  ASSERT_EQ(1, pnlFile_Common_Save(5, 0x2100, dir));
  EXPECT_TRUE(testutil::FileExists(Root() + dir + "/PBS_0005.PTL"));
  kfRegFree(kPbus, 5);
  ASSERT_TRUE(kfpRegIsEmpty(kPbus, 5));
  ASSERT_EQ(1, pnlFile_Common_Load(5, 0x2100, dir));
  EXPECT_EQ(3, kfl_getTotalKF(kPbus, 5));
  EXPECT_EQ(0x01020304u, kfl_getDelay(kPbus, 5));
  EXPECT_EQ(60u, kfl_getEffDur(kPbus, 5));
  EXPECT_EQ(0xA0B0C0D0u, kfl_getPause(kPbus, 5, 6));
  EXPECT_EQ(1, kfl_getFileAttr(kPbus, 5));
  EXPECT_EQ("PBUSFIVE", Label(kPbus, 5));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Pattern(96, k + 1), Dtb(kPbus, 5, 1, k)) << k;
  const uint8_t* a = kfl_getAttrDTB(kPbus, 5, KF_ATTR_REWIND);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(rewind, Bytes(a, a + 96));
  EXPECT_EQ(0, kflIoMainReserveGet(kPbus, 5));
  EXPECT_TRUE(Posted().empty());
}

TEST_F(TLRegFile, OldPbusKeyframesAreWidenedToSixteenBits) {
  Bytes data = {0, 4, 0, 1, 0, 2};  // keyframe count 2
  Bytes durs = {0, 18, 0, 9, 3, 0, 0, 2};
  for (int i = 0; i < 12; ++i) durs.push_back(static_cast<uint8_t>(i == 0 ? 15 : i == 6 ? 25 : 0));
  Bytes kfs = {0, 102, 0, 10, 3, 0, 0, 2};
  for (int i = 0; i < 48; ++i) kfs.push_back(static_cast<uint8_t>(1 + i));
  for (int i = 0; i < 48; ++i) kfs.push_back(static_cast<uint8_t>(200 + i));
  data.insert(data.end(), durs.begin(), durs.end());
  data.insert(data.end(), kfs.begin(), kfs.end());
  const Bytes file = File(1, data);
  ASSERT_EQ(PFE_OK, pnlFile_PBusTLSetFile(7, file.data()));
  ASSERT_EQ(2, kfl_getTotalKF(kPbus, 7));
  Bytes first, second;
  for (int i = 0; i < 48; ++i) {
    first.insert(first.end(), {static_cast<uint8_t>(1 + i), 0});
    second.insert(second.end(), {static_cast<uint8_t>(200 + i), 0});
  }
  EXPECT_EQ(first, Dtb(kPbus, 7, 1, 0));
  EXPECT_EQ(second, Dtb(kPbus, 7, 1, 1));
  EXPECT_EQ("OLD NAME", Label(kPbus, 7));
}

TEST_F(TLRegFile, OldDeviceKeyframeRecordBuildsOneDeviceDtb) {
  auto data_with = [](int count) {
    Bytes d = {0, 4, 0, 1, 0, 1, 0, 12, 0, 9, 3, 0, 0, 1, 0, 30, 0, 0, 0, 0};
    // access mode, count, kind 2 at byte 7, value at bytes 8-11
    const Bytes kf = {0, 14, 0, 10, 3, 0, 0, static_cast<uint8_t>(count), 0, 0, 0, 2, 0x11, 0x22, 0x33, 0x44};
    d.insert(d.end(), kf.begin(), kf.end());
    return d;
  };
  ASSERT_EQ(PFE_OK, pnlFile_VTRTLSetFile(0x2112, 9, File(1, data_with(1)).data()));
  Bytes want(40, 0);
  want[1] = 2;
  want[4] = 0x11, want[5] = 0x22, want[6] = 0x33, want[7] = 0x44;
  for (int i = 8; i < 16; ++i) want[static_cast<size_t>(i)] = 0xFF;
  EXPECT_EQ(want, Dtb(2, 9, 1, 0));
  EXPECT_TRUE(Posted().empty());
  // The old layout holds one keyframe: a count of 2 cannot be read.
  EXPECT_EQ(PFE_BROKEN, pnlFile_VTRTLSetFile(0x2112, 9, File(1, data_with(2)).data()));
  EXPECT_EQ((std::vector<Bytes>{{69, 50, 9, 0, 9, 0}}), Posted());
  EXPECT_EQ(0, kflIoMainReserveGet(2, 9));
}

TEST_F(TLRegFile, RefusedFilesDeleteTheRegisterThroughTheTimeline) {
  const Bytes empty_block;
  struct Case {
    const char* what;
    int (*load)(int reg, const uint8_t* file);
    int reg;
    Bytes file;
    int code;
    std::vector<Bytes> posted;
  };
  const Case cases[] = {
      {"GPI version 2", pnlFile_GpiTLSetFile, 4, File(2, empty_block), PFE_NOT_COMPATIBLE, {{69, 65, 4, 0, 4, 0}}},
      {"macro format 1", pnlFile_TLMacroSetFile, 8, File(1, empty_block, 1), PFE_FORMAT, {{69, 69, 8, 0, 8, 0}}},
      {"P-BUS other model", pnlFile_PBusTLSetFile, 250, File(2, empty_block, 0, "OTHER"), PFE_MODEL,
       {{69, 64, 250, 0, 250, 0}}},
      {"P-BUS short record", pnlFile_PBusTLSetFile, 3, File(2, {0, 4, 0, 1, 0}), PFE_BROKEN, {{69, 64, 3, 0, 3, 0}}},
      {"P-BUS unknown code", pnlFile_PBusTLSetFile, 3, File(2, {0, 4, 0, 8, 0, 0}), PFE_BROKEN, {{69, 64, 3, 0, 3, 0}}},
      {"GPI register 101", pnlFile_GpiTLSetFile, 101, File(1, empty_block), PFE_REG_INVALID, {}},
      {"GPI empty block", pnlFile_GpiTLSetFile, 100, File(1, empty_block), PFE_OK, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, c.load(c.reg, c.file.data())) << c.what;
    EXPECT_EQ(c.posted, Posted()) << c.what;
  }
  const Bytes dev = File(2, empty_block);
  EXPECT_EQ(PFE_REG_INVALID, pnlFile_VTRTLSetFile(0x2112, 251, dev.data()));
  EXPECT_EQ(PFE_NOT_SUPPORTED, pnlFile_VTRTLSetFile(0x2120, 1, dev.data()));
}

TEST_F(TLRegFile, WriterRefusals) {
  Bytes file(kPnlFileMaxSize);
  EXPECT_EQ(PFE_REG_INVALID, pnlFile_VTRTLGetFile(0x2112, 251, file.data(), kPnlFileMaxData));
  EXPECT_EQ(PFE_EMPTY, pnlFile_VTRTLGetFile(0x2112, 1, file.data(), kPnlFileMaxData));
  EXPECT_EQ(PFE_NOT_SUPPORTED, pnlFile_VTRTLGetFile(0x211C, 1, file.data(), kPnlFileMaxData));
  EXPECT_EQ(PFE_REG_INVALID, pnlFile_TLMacroGetFile(101, file.data(), kPnlFileMaxData));
  // DTBs that do not fit make no file (rather than a file without them).
  ASSERT_TRUE(Write(kPbus, 6, {{10, Pattern(96, 1)}, {20, Pattern(96, 2)}}));
  EXPECT_EQ(PFE_UP_TOO_BIG, pnlFile_PBusTLGetFile(6, file.data(), 150));
  EXPECT_EQ(0, kflIoMainReserveGet(kPbus, 6));
  // The next file starts with the first record again.
  ASSERT_EQ(PFE_OK, pnlFile_PBusTLGetFile(6, file.data(), kPnlFileMaxData));
  EXPECT_EQ(0, Records(pnlFile_getDataBlock(file.data()), static_cast<int>(pnlFile_getDataSize(file.data())))[0].first);
}

TEST_F(TLRegFile, RegisterHeldByTheTimelineIsBusyAndLeftAlone) {
  ASSERT_TRUE(Write(kMacro, 3, {{10, {1, 0, 3, 0}}}));
  ASSERT_TRUE(kflIoRegWriteReserve(kMacro, 3));  // being run
  Bytes file(kPnlFileMaxSize);
  EXPECT_EQ(PFE_BUSY, pnlFile_TLMacroGetFile(3, file.data(), kPnlFileMaxData));
  EXPECT_EQ(PFE_BUSY, pnlFile_TLMacroSetFile(3, File(1, {}).data()));
  EXPECT_EQ(1, kfl_getTotalKF(kMacro, 3));
  EXPECT_TRUE(Posted().empty());
  kflIoRegWriteRelease(kMacro, 3);
  ASSERT_EQ(PFE_OK, pnlFile_TLMacroGetFile(3, file.data(), kPnlFileMaxData));
  kfRegFree(kMacro, 3);
  ASSERT_EQ(PFE_OK, pnlFile_TLMacroSetFile(3, file.data()));
  EXPECT_EQ((Bytes{1, 0, 3, 0}), Dtb(kMacro, 3, 1, 0));
  EXPECT_EQ(0, kflIoMainReserveGet(kMacro, 3));
}

TEST_F(TLRegFile, TargetIsMadeOnFirstUseAndDroppedByTheFreeStep) {
  TLReg_TargetEFCB* t = TLReg_TargetEFCB_getStrct();
  TLReg_TargetEFCB_set(t, kGpi, 42);
  EXPECT_EQ(kGpi, TLReg_TargetEFCB_getCh(TLReg_TargetEFCB_getStrct()));
  EXPECT_EQ(16, TLReg_TargetEFCB_getDTBSize(t));
  PnlMain_Links().free_step[PFS_TLReg_TargetEFCB_initStrct]();
  EXPECT_EQ(0, TLReg_TargetEFCB_getRegNo(TLReg_TargetEFCB_getStrct()));
}

}  // namespace
