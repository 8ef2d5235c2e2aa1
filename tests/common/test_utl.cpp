/*
 * Exercises the shared utility calls in independent groups: multi-word bitmaps, file and directory
 * helpers, series names, and the mapping of bus ids to hardware banks, buses and channels. The
 * file tests work inside a temporary directory and check both the return value and what is left on
 * disk. The bus id tests sweep ranges wider than the valid ids, count the ids answered, and then
 * pin single ids by value. Several of these mappings must agree with each other, so a change to
 * one id table can fail more than one test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "common/flog.h"
#include "common/utl.h"
#include "testutil.h"

using testutil::FileExists;
using testutil::TempDir;

namespace {

// ---- bitmap -----------------------------------------------------------------

TEST(UtlBitmap, RangeAndWordOperations) {
  // Filled with a pattern so that the clearing done by init is visible.
  uint32_t one[1] = {0xDEADBEEF};
  UTL_MultiBitMap m;
  UTL_MultiBitMap_init(&m, one, 1);
  EXPECT_EQ(one[0], 0u);
  EXPECT_TRUE(UTL_MultiBitMap_set(&m, 31, true));
  EXPECT_FALSE(UTL_MultiBitMap_set(&m, 32, true));
  EXPECT_FALSE(UTL_MultiBitMap_set(&m, -1, true));
  EXPECT_EQ(one[0], 0x80000000u);
  EXPECT_TRUE(UTL_MultiBitMap_get(&m, 31));
  EXPECT_FALSE(UTL_MultiBitMap_get(&m, 32));
  EXPECT_FALSE(UTL_MultiBitMap_get(&m, -5));
  EXPECT_TRUE(UTL_MultiBitMap_isOnAny(&m));
  EXPECT_TRUE(UTL_MultiBitMap_set(&m, 31, false));
  EXPECT_FALSE(UTL_MultiBitMap_isOnAny(&m));
  UTL_MultiBitMap_setAll(&m);
  EXPECT_TRUE(UTL_MultiBitMap_isAll(&m));

  uint32_t three[3] = {1, 2, 4};
  uint32_t two[2] = {8, 16};
  // Built directly from words and count, since init would clear the words.
  UTL_MultiBitMap src{three, 3}, dst{two, 2};
  // Combines only the words both maps have: 8|1 = 9 and 16|2 = 18, while the third source word is
  // ignored.
  UTL_MultiBitMap_or(&dst, &src);
  EXPECT_EQ(two[0], 9u);
  EXPECT_EQ(two[1], 18u);
  // The destination comes first, so three[] receives 9 and 18 and its last word stays 4.
  UTL_MultiBitMap_copy(&src, &dst);  // two words only
  EXPECT_EQ(three[0], 9u);
  EXPECT_EQ(three[2], 4u);
  UTL_MultiBitMap_clear(&dst);
  EXPECT_EQ(two[0] | two[1], 0u);

  // With no words, no bit is on and no bit is off, so "any" is false and "all" is true.
  UTL_MultiBitMap none;
  UTL_MultiBitMap_init(&none, nullptr, 0);
  EXPECT_FALSE(UTL_MultiBitMap_isOnAny(&none));
  EXPECT_TRUE(UTL_MultiBitMap_isAll(&none));
  EXPECT_FALSE(UTL_MultiBitMap_set(&none, 0, true));
}

// ---- files ------------------------------------------------------------------

TEST(UtlFiles, DeleteExtensionFiles) {
  // A dot anywhere in the name marks a file for deletion, be it leading, inner or trailing. A
  // directory with a dot stays along with its contents.
  TempDir d;
  auto touch = [](const std::string& p) { close(open(p.c_str(), O_CREAT | O_WRONLY, 0644)); };
  touch(d.sub("/nodot"));
  touch(d.sub("/a.txt"));
  touch(d.sub("/.hidden"));
  touch(d.sub("/trailing."));
  mkdir(d.sub("/sub.d").c_str(), 0755);
  touch(d.sub("/sub.d/inner.txt"));
  EXPECT_EQ(0, Delete_ExtensionFiles(d.path().c_str()));
  EXPECT_TRUE(FileExists(d.sub("/nodot")));
  EXPECT_FALSE(FileExists(d.sub("/a.txt")));
  EXPECT_FALSE(FileExists(d.sub("/.hidden")));
  EXPECT_FALSE(FileExists(d.sub("/trailing.")));
  EXPECT_TRUE(FileExists(d.sub("/sub.d")));
  EXPECT_TRUE(FileExists(d.sub("/sub.d/inner.txt")));  // not recursive
  EXPECT_EQ(-1, Delete_ExtensionFiles(d.sub("/missing").c_str()));
}

TEST(UtlFiles, DeleteExtensionFilesStopsAtTooLongPath) {
  TempDir d;
  std::string dir = d.path();
  // The paths built by append (GCC 12 at -O2 takes a literal plus a
  // temporary string for a copy past its end).
  while (dir.size() < 480) {
    dir.append("/").append(40, 'p');
    mkdir(dir.c_str(), 0755);
  }
  // The loop adds 41 characters at a time and ends at 480 to 520, so this path has at least 543.
  // The call must fail and leave the file alone.
  const std::string file = std::string(dir).append("/").append(60, 'f').append(".x");
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0644));
  EXPECT_EQ(-1, Delete_ExtensionFiles(dir.c_str()));
  EXPECT_TRUE(FileExists(file));
}

TEST(UtlFiles, RecursiveDirectory) {
  TempDir d;
  std::string deep = d.sub("/a/b/c");
  EXPECT_EQ(0, Make_Recursive_Directory(deep.c_str(), 0755));
  EXPECT_TRUE(FileExists(deep));
  EXPECT_EQ(0, Make_Recursive_Directory(deep.c_str(), 0755));  // all exist
  EXPECT_EQ(0, Make_Recursive_Directory((deep + "/").c_str(), 0755));
  // 511 characters are taken, 512 refused before anything is made.
  std::string fits = d.path();
  // Built by append (GCC 12 at -O2 takes a literal plus a temporary
  // string for a copy past its end).
  while (fits.size() < 511) {
    // 510 rather than 511 leaves room for the slash: from 411 characters, n is 99 and the slash
    // makes 511. Components stay within 100 characters, below the usual file name limit.
    const size_t n = std::min<size_t>(100, 510 - fits.size());
    fits.append("/").append(n, 'x');
  }
  ASSERT_EQ(fits.size(), 511u);
  std::string too_long = fits + "y";
  EXPECT_EQ(-1, Make_Recursive_Directory(too_long.c_str(), 0755));
  // The first component is missing, which shows that the length is checked before any directory is
  // made.
  EXPECT_FALSE(FileExists(d.path() + "/" + std::string(100, 'x')));
  EXPECT_EQ(0, Make_Recursive_Directory(fits.c_str(), 0755));
  EXPECT_TRUE(FileExists(fits));
  // A regular file in the middle of the path cannot act as a parent directory, so the call fails.
  close(open(d.sub("/file").c_str(), O_CREAT | O_WRONLY, 0644));
  EXPECT_EQ(-1, Make_Recursive_Directory(d.sub("/file/under").c_str(), 0755));
}

TEST(UtlFiles, FileLockExcludesAnotherProcess) {
  TempDir d;
  std::string p = d.sub("/lock");
  int fd = open(p.c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, FileLock_ReadWrite(fd));
  // Record locks belong to a process and are not inherited through fork, so only a child can see
  // the parent's lock as a conflict. The child opens the file itself and reports through its exit
  // status, 0 meaning the expected outcome.
  auto child_result = [&](bool wait) {
    pid_t pid = fork();
    if (pid == 0) {
      int cfd = open(p.c_str(), O_RDWR);
      // _exit skips the exit handlers and stdio flushing that the child copied from the test
      // process.
      if (wait) _exit(FileLock_ReadWrite(cfd) == 0 ? 0 : 1);
      // Zero start and length cover the whole file, and F_SETLK returns at once instead of
      // waiting, so a held lock shows up as -1.
      struct flock lk {};
      lk.l_type = F_WRLCK;
      lk.l_whence = SEEK_SET;
      _exit(fcntl(cfd, F_SETLK, &lk) == -1 ? 0 : 1);  // 0: held by the parent
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(0, child_result(false));
  close(fd);  // the lock ends with the descriptor
  EXPECT_EQ(0, child_result(true));
  EXPECT_EQ(-1, FileLock_ReadWrite(-1));
}

TEST(UtlSeries, NamesGuarded) {
  EXPECT_EQ(System_GetModel(), 0);
  EXPECT_STREQ(System_GetSeriesNameOf(0), "LMT6100");
  EXPECT_STREQ(System_GetSeriesNameOf(1), "ZUZU5200");
  // Indexes outside the table give an empty string, never a null pointer, so callers can print the
  // result directly.
  EXPECT_STREQ(System_GetSeriesNameOf(2), "");
  EXPECT_STREQ(System_GetSeriesNameOf(-1), "");
}

// ---- bus ids ----------------------------------------------------------------

typedef bool (*BankBusFn)(int, int*, int*);

TEST(UtlBusId, BankBusMappersOverAllIds) {
  struct Mapper {
    const char* name;
    BankBusFn fn;
    int count;  // ids it answers
    int bank;   // -1: per ME
  };
  // Captureless lambdas convert to BankBusFn, which lets the extra flag of the Ccr call be fixed
  // to one value per table row.
  auto ccr_all = [](int id, int* b, int* u) { return Utility_GetBankBusRov3_Ccr(id, false, b, u); };
  auto ccr_first = [](int id, int* b, int* u) { return Utility_GetBankBusRov3_Ccr(id, true, b, u); };
  const Mapper mappers[] = {
      {"SspMonitor", Utility_GetBankBusSsp_Monitor, 8, 10},
      {"Rov3Monitor", Utility_GetBankBusRov3_Monitor, 8, 164},
      {"Fm", Utility_GetBankBusRov3_Fm, 2, 64},
      {"DmeUtil", Utility_GetBankBusRov3_DmeUtil, 2, 128},
      {"CcrAll", ccr_all, 4, 96},
      {"CcrFirst", ccr_first, 2, 96},
      {"Aux", Utility_GetBankBusRov3_Aux, 64, 131},
      {"MeXpt", Utility_GetBankBusRov3_MeXpt, 6 * 19, -1},
  };
  for (const Mapper& m : mappers) {
    int n = 0;
    std::set<std::pair<int, int>> seen;
    for (int id = -300; id <= 300; ++id) {
      // -7 is no expected bank or bus, so a write on the false path is noticed.
      int bank = -7, bus = -7;
      if (!m.fn(id, &bank, &bus)) {
        EXPECT_EQ(bank, -7) << m.name;  // untouched on false
        continue;
      }
      ++n;
      EXPECT_TRUE(id >= 1 && id <= 215) << m.name << " " << id;
      if (m.bank >= 0) {
        EXPECT_EQ(bank, m.bank) << m.name;
      }
      // Two ids must not share a bank and bus, except in CcrAll, which is exempt from the check.
      // The std::string makes this compare text and not pointers.
      if (m.name != std::string("CcrAll")) {
        EXPECT_TRUE(seen.insert({bank, bus}).second) << m.name << " " << id;
      }
    }
    EXPECT_EQ(n, m.count) << m.name;
  }
  int bank, bus;
  struct Spot {
    BankBusFn fn;
    int id, bank, bus;
  };
  // The MeXpt rows are the ones to watch, because neither bus nor bank follows the id order: 91
  // gives bus 15 but 92 gives bus 2, and 107 is in bank 3 while 115 is in bank 0.
  const Spot spots[] = {
      {Utility_GetBankBusSsp_Monitor, 72, 10, 7},   {Utility_GetBankBusRov3_Monitor, 65, 164, 0},
      {Utility_GetBankBusRov3_Fm, 74, 64, 1},       {Utility_GetBankBusRov3_DmeUtil, 119, 128, 0},
      {Utility_GetBankBusRov3_Aux, 64, 131, 63},    {Utility_GetBankBusRov3_MeXpt, 91, 0, 15},
      {Utility_GetBankBusRov3_MeXpt, 92, 0, 2},     {Utility_GetBankBusRov3_MeXpt, 101, 0, 13},
      {Utility_GetBankBusRov3_MeXpt, 151, 0, 21},   {Utility_GetBankBusRov3_MeXpt, 115, 0, 5},
      {Utility_GetBankBusRov3_MeXpt, 128, 1, 7},    {Utility_GetBankBusRov3_MeXpt, 107, 3, 7},
      {Utility_GetBankBusRov3_MeXpt, 192, 4, 15},   {Utility_GetBankBusRov3_MeXpt, 196, 4, 5},
      {Utility_GetBankBusRov3_MeXpt, 212, 5, 21},   {Utility_GetBankBusRov3_MeXpt, 215, 5, 5},
  };
  for (const Spot& s : spots) {
    ASSERT_TRUE(s.fn(s.id, &bank, &bus)) << s.id;
    EXPECT_EQ(bank, s.bank) << s.id;
    EXPECT_EQ(bus, s.bus) << s.id;
  }
  // The flag narrows the accepted ids: 194 maps only while it is false, 122 also when it is true.
  ASSERT_TRUE(Utility_GetBankBusRov3_Ccr(194, false, &bank, &bus));
  EXPECT_EQ(bank, 96);
  EXPECT_EQ(bus, 0);
  EXPECT_FALSE(Utility_GetBankBusRov3_Ccr(194, true, &bank, &bus));
  ASSERT_TRUE(Utility_GetBankBusRov3_Ccr(122, true, &bank, &bus));
  EXPECT_EQ(bus, 1);
}

TEST(UtlBusId, MeKeyAndUtilityColumns) {
  int key = 0, util = 0;
  for (int id = -10; id <= 230; ++id) {
    int me_k = Utility_ConvBusIdToMe_Key(id), me_u = Utility_ConvBusIdToMe_Util(id);
    // An id is a key column or a utility column, not both. MeXpt must answer exactly the ids that
    // one of the two accepts, with the ME number as the bank.
    EXPECT_FALSE(me_k >= 0 && me_u >= 0) << id;
    int bank, bus;
    EXPECT_EQ(Utility_GetBankBusRov3_MeXpt(id, &bank, &bus), me_k >= 0 || me_u >= 0) << id;
    if (me_k >= 0 || me_u >= 0) {
      EXPECT_EQ(bank, me_k >= 0 ? me_k : me_u) << id;
    }
    key += me_k >= 0;
    util += me_u >= 0;
  }
  EXPECT_EQ(key, 6 * 16);
  EXPECT_EQ(util, 6 * 3);
  EXPECT_EQ(Utility_ConvBusIdToMe_Key(120), -1);
  EXPECT_EQ(Utility_ConvBusIdToMe_Util(215), 5);
  EXPECT_EQ(Utility_ConvBusIdToMe_Key(144), 0);
  EXPECT_EQ(Utility_ConvBusIdToMe_Util(97), 3);
  EXPECT_EQ(Utility_ConvBusIdToMe_Key(97), -1);
}

TEST(UtlBusId, DmeChannels) {
  struct Case {
    int id;
    bool video, key;
    int unit, channel, in_unit;
  };
  // Odd ids from 75 are video and the following even id is the key of the same channel, so 83 is
  // (83 - 75) / 2 = channel 4. Channels 4 and up belong to unit 1, where the rows count in_unit
  // from 1: channel 4 gives 1 and channel 7 gives 4. In unit 0 it equals the channel.
  const Case cases[] = {
      {75, true, false, 0, 0, 0},  {76, false, true, 0, 0, 0}, {81, true, false, 0, 3, 3},
      {83, true, false, 1, 4, 1},  {89, true, false, 1, 7, 4}, {90, false, true, 1, 7, 4},
      {74, false, false, 0, 0, 0}, {91, false, false, 0, 0, 0}, {-75, false, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int unit = -1, ch = -1, in = -1;
    EXPECT_EQ(Utility_GetTargetCh_DmeVideo(c.id, &unit, &ch, &in), c.video) << c.id;
    // The outputs are compared only when the call accepts the id.
    if (c.video) {
      EXPECT_TRUE(unit == c.unit && ch == c.channel && in == c.in_unit) << c.id;
    }
    EXPECT_EQ(Utility_GetTargetCh_DmeKey(c.id, &unit, &ch, &in), c.key) << c.id;
    if (c.key) {
      EXPECT_TRUE(unit == c.unit && ch == c.channel && in == c.in_unit) << c.id;
    }
  }
  int n = 0;
  for (int id = -5; id <= 220; ++id) n += Utility_IsBusId_Dme_ForSimul(id);
  EXPECT_EQ(n, 12);
  EXPECT_TRUE(Utility_IsBusId_Dme_ForSimul(79));
  EXPECT_FALSE(Utility_IsBusId_Dme_ForSimul(78));
  EXPECT_TRUE(Utility_IsBusId_DmeUtil(120));
  EXPECT_FALSE(Utility_IsBusId_DmeUtil(121));
}

TEST(UtlBusId, KeyAndRegionConversions) {
  // Local numbers 32 to 39 become keys 0 to 7, and the values on either side give -1.
  for (int c = -2; c < 50; ++c) EXPECT_EQ(Utility_ConvRov3LocalTransToKey(c), c >= 32 && c <= 39 ? c - 32 : -1);
  // Regions 0 to 4 move up by one and 5 becomes 0. 6 and 7 both give 6, which is also the answer
  // for -1.
  const int kss[8] = {1, 2, 3, 4, 5, 0, 6, 6};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(Utility_ConvRegion_SsToKssMain(r), kss[r]) << r;
  EXPECT_EQ(Utility_ConvRegion_SsToKssMain(-1), 6);
}

}  // namespace
