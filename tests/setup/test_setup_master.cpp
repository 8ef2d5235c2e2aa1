// Setup files: creation, sizes, mapping, short files, fallback, factory data.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "setup_fixture.h"

using namespace setup_test;

namespace {

// A failed stat gives -1, so a missing file is told apart from an empty one, which gives 0.
long long FileSize(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The assertions return from this helper only, so the calling test goes on even when the file
// could not be written.
void WriteFile(const std::string& p, const std::vector<uint8_t>& bytes) {
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
  close(fd);
}

class SetupMasterTest : public SetupFixture {};

}  // namespace

TEST_F(SetupMasterTest, FirstStartCreatesEveryFileZeroMapped) {
  Setup_AllocateSector();
  for (int row = 0; row < FILE_COUNT; ++row) {
    SCOPED_TRACE(Setup_FileStem(row));
    // A file on disk is one byte longer than its table size: FILE_INIT has a table size of 13712
    // and takes 13713 bytes.
    EXPECT_EQ(static_cast<long long>(kFileSize[row]) + 1, FileSize(FilePath(row)));
    // Rows held in memory only have an address too, so a non-null pointer alone would not prove
    // that the file is mapped.
    ASSERT_TRUE(Setup_FileIsMapped(row));
    const uint8_t* p = Setup_FileAddress(row);
    size_t nz = 0;
    for (size_t i = 0; i < kFileSize[row]; ++i) nz += p[i] != 0;
    EXPECT_EQ(0u, nz);
  }
  uint8_t* m = SetupMaster_GetPointer();
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(m, SetupMasterPanel);
  EXPECT_EQ(m, SetupMasterResume);
  EXPECT_EQ(m + 128, SetupMasterSysBuf);
  // The system section spans 608 - 128 = 480 bytes: a 128-byte header and the 352 data bytes that
  // its factory header gives as data_size.
  EXPECT_EQ(m + 608, SetupMasterEngBuf);
  EXPECT_EQ(m + 652144, SetupMasterQWRouterBuf);
  // The order must follow the row numbers, because the loop below pairs entry row - 1 with its
  // row. The master row has no entry here.
  const uint8_t* const backups[] = {SetupBackupSys,     SetupBackupEngine, SetupBackupTally,   SetupBackupQWTally,
                                    SetupBackupRouter,  SetupBackupQWRouter, SetupBackupXlink, SetupBackupQWXlink,
                                    SetupBackupMenu,    SetupBackupMenu2,  SetupBackupInitStatus};
  for (int row = FILE_SYS; row < FILE_COUNT; ++row) EXPECT_EQ(Setup_FileAddress(row), backups[row - 1]);
  EXPECT_EQ(SetupBackupInitStatus, Setup_InitialStatus_GetBackup());
  // Pairs lie 600 bytes apart behind the 128-byte header, so pair 14, the last valid one, starts
  // at 128 + 8400 = 8528. Indexes on either side of 0 to 14 give null.
  EXPECT_EQ(SetupBackupEngine + 128 + 600 * 14, SetupEngine_GetXptAssignPair(14));
  EXPECT_EQ(nullptr, SetupEngine_GetXptAssignPair(15));
  EXPECT_EQ(nullptr, SetupEngine_GetXptAssignPair(-1));
  // The provider the spine reads.
  ASSERT_NE(nullptr, SysProviders_Get().SetupMasterSysBuf);
  EXPECT_EQ(SetupMasterSysBuf, SysProviders_Get().SetupMasterSysBuf());
}

TEST_F(SetupMasterTest, ShortFilesAreExtendedKeepingTheirBytes) {
  ASSERT_EQ(0, system(("mkdir -p " + SetupDir()).c_str()));
  std::vector<uint8_t> init_old(13000, 0x5A);  // an older, shorter initial status
  WriteFile(FilePath(FILE_INIT), init_old);
  std::vector<uint8_t> eng_short(1000, 0xA5);  // a non-empty engineering backup cut short
  WriteFile(FilePath(FILE_ENG), eng_short);
  MarkLog();
  Setup_AllocateSector();
  EXPECT_EQ(13713, FileSize(FilePath(FILE_INIT)));
  EXPECT_EQ(93553, FileSize(FilePath(FILE_ENG)));
  // The message gives the table size 13712, not the 13713 bytes that the file ends up with.
  EXPECT_NE(std::string::npos, LogText().find("resize[ZazFlashInit_] 13000->13712"));
  ASSERT_TRUE(Setup_FileIsMapped(FILE_ENG));
  // Bytes 12999 and 13000 are the two sides of the old end: the last byte kept and the first one
  // added, which must read as zero.
  EXPECT_EQ(0x5A, SetupBackupInitStatus[12999]);
  EXPECT_EQ(0x00, SetupBackupInitStatus[13000]);
  EXPECT_EQ(0xA5, SetupBackupEngine[999]);
  EXPECT_EQ(0x00, SetupBackupEngine[93551]);  // the last byte reads without a fault
}

TEST_F(SetupMasterTest, UnusableDirectoryFallsBackToMemoryAndStartsAsFirstStart) {
  // A plain file where the directory should be: nothing can be created.
  ASSERT_EQ(0, system(("mkdir -p " + dir.path() + "/quen && touch " + dir.path() + "/quen/system_setup").c_str()));
  testutil::SyslogCapture::Clear();
  xsys_set_sink(testutil::SyslogCapture::sink);
  MarkLog();
  Start();
  xsys_set_sink(nullptr);
  for (int row = 0; row < FILE_COUNT; ++row) {
    EXPECT_FALSE(Setup_FileIsMapped(row));
    EXPECT_NE(nullptr, Setup_FileAddress(row));
  }
  // Each of the 12 rows must report its own failed open and its own move to memory, so one failure
  // does not stop the remaining rows.
  EXPECT_EQ(12, testutil::SyslogCapture::Count("Setup_AllocateSector: open ["));
  EXPECT_EQ(12, testutil::SyslogCapture::Count("held in memory only"));
  EXPECT_EQ("Factory", Outcome("Sys"));
  EXPECT_EQ("Factory", Outcome("Engine"));
  EXPECT_EQ("Init (err)", Outcome("ShotBox"));
  // The marker has to be in the master image even though no file stands behind it.
  EXPECT_EQ(kMarker, le32(Master() + kMarkerOff));
}

TEST_F(SetupMasterTest, FactoryHeadersBySectionNumber) {
  // Indexes 5 to 7 are gaps inside the range, while 11 and -1 lie outside it. Both kinds must give
  // a null header.
  struct Case {
    int index;
    bool present;
    uint32_t data_size;
  } const cases[] = {{0, true, 352},     {1, true, 93424},   {2, true, 65408}, {3, true, 130944},
                     {4, true, 5120},    {5, false, 0},      {6, false, 0},    {7, false, 0},
                     {8, true, 319970},  {9, true, 361246},  {10, true, 2722}, {11, false, 0},
                     {-1, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const SetupHeader_t* h = SetupFactory_GetHeader(c.index);
    ASSERT_EQ(c.present, h != nullptr);
    if (!h) continue;
    EXPECT_EQ(120u, h->version);
    EXPECT_EQ(0x506D6763u, h->magic0);
    EXPECT_EQ(0x44554D59u, h->magic1);
    EXPECT_EQ(c.data_size, h->data_size);
  }
  const uint8_t* sys = SetupFactorySys_GetPayload();
  EXPECT_EQ(2, sys[4]);  // StoreSetup idle
  EXPECT_EQ(2, sys[5]);  // StoreInitStatus idle
  EXPECT_EQ(1, sys[7]);  // VideoFormat sub-format
  // Groups start every 16 bytes from payload offset 10, so at 10, 26, 42 and 58. Just the first 6
  // bytes of a group are compared.
  for (int g = 0; g < 4; ++g) {
    const uint8_t want[6] = {1, 0, 1, 0, 0, 0};
    EXPECT_EQ(0, memcmp(want, sys + 10 + 16 * g, 6)) << "SysConfig group " << g + 1;
  }
}

TEST_F(SetupMasterTest, CloseFlushesAndForgetsTheMappings) {
  Setup_AllocateSector();
  // The byte is changed through the pointer with no save call, so it can reach the file only
  // through the mapping and the close.
  Master()[kShotBoxOff + 200] = 0x77;
  Setup_CloseSector();
  EXPECT_EQ(nullptr, SetupMasterPanel);
  EXPECT_EQ(nullptr, SetupMasterEngBuf);
  EXPECT_EQ(nullptr, SetupBackupMenu2);
  std::string img = testutil::ReadFile(FilePath(FILE_MASTER));
  // This must stop the test if the image is too short, because the next line indexes into it.
  ASSERT_GT(img.size(), kShotBoxOff + 200);
  EXPECT_EQ(0x77, static_cast<uint8_t>(img[kShotBoxOff + 200]));
}
