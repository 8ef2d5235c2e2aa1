// The registry of named slots: each slot's state by its owner and the
// policy, the start-up count by owner and the debugger listings.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <iterator>
#include <string>

#include "common/flog.h"
#include "common/slot_registry.h"
#include "common/syshooks.h"
#include "testutil.h"

using testutil::ReadFile;
using testutil::TempDir;

namespace {
struct FakeLinks {
  int (*bound)(int) = nullptr;
  void (*of_unbuilt)() = nullptr;
  void (*left_empty)() = nullptr;
  void (*forgotten)() = nullptr;
  int (*also_bound)(int) = nullptr;
};
FakeLinks g_links;

// Owners the spine's own tables never name, so counts by owner see only
// this table.
constexpr SlotDesc kFake[] = {
    {"bound", 7, offsetof(FakeLinks, bound)},
    {"of_unbuilt", 10, offsetof(FakeLinks, of_unbuilt)},
    {"left_empty", 8, offsetof(FakeLinks, left_empty)},
    {"forgotten", 8, offsetof(FakeLinks, forgotten)},
    {"also_bound", 8, offsetof(FakeLinks, also_bound)},
};
static_assert(SlotDesc_CoversTable(kFake, std::size(kFake), sizeof(FakeLinks)));
// A table whose description misses a slot, or names one twice, is refused
// at compile time.
static_assert(!SlotDesc_CoversTable(kFake, std::size(kFake) - 1, sizeof(FakeLinks)));
constexpr SlotDesc kTwice[] = {{"a", 7, 0}, {"a", 7, 0}};
static_assert(!SlotDesc_CoversTable(kTwice, 2, 2 * sizeof(void*)));

const SlotTable kTables[] = {{"Fake_Links", [] { return static_cast<const void*>(&g_links); }, kFake, 5}};
constexpr uint8_t kUnbuilt[] = {10};
constexpr SlotDeliberate kDeliberate[] = {{"Fake_Links", "left_empty", "nothing to put there"}};
constexpr SlotPolicy kPolicy{kUnbuilt, 1, kDeliberate, 1};

std::string g_out;
int capture(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  g_out += buf;
  return n;
}

class SlotRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SysHook_ResetForTest();
    g_links = FakeLinks{};
    g_links.bound = [](int x) { return x; };
    g_links.also_bound = [](int x) { return x; };
    SlotRegistry_Set(kTables, 1, &kPolicy);
    g_out.clear();
  }
  void TearDown() override { SlotRegistry_ResetForTest(); }
};
}  // namespace

TEST_F(SlotRegistryTest, StateFollowsTheOwnerAndThePolicy) {
  const char* reason = nullptr;
  EXPECT_EQ(SLOT_BOUND, SlotRegistry_State(kTables[0], 0));
  EXPECT_EQ(SLOT_EMPTY_UNBUILT, SlotRegistry_State(kTables[0], 1));
  EXPECT_EQ(SLOT_EMPTY_DELIBERATE, SlotRegistry_State(kTables[0], 2, &reason));
  EXPECT_STREQ("nothing to put there", reason);
  EXPECT_EQ(SLOT_MISSING, SlotRegistry_State(kTables[0], 3));

  int all, empty, missing;
  SlotRegistry_Count(8, &all, &empty, &missing);
  EXPECT_EQ(3, all);
  EXPECT_EQ(2, empty);
  EXPECT_EQ(1, missing);
  SlotRegistry_Count(10, &all, &empty, &missing);
  EXPECT_EQ(1, all);
  EXPECT_EQ(1, empty);
  EXPECT_EQ(0, missing);

  // Binding the forgotten slot leaves nothing missing of owner 8.
  g_links.forgotten = [] {};
  SlotRegistry_Count(8, &all, &empty, &missing);
  EXPECT_EQ(1, empty);
  EXPECT_EQ(0, missing);
}

// A policy with no unbuilt owner (the composition's, once every owner is
// built: a list without data): the empty slot of owner 10 is missing.
TEST_F(SlotRegistryTest, WithNoUnbuiltOwnerAnEmptySlotIsMissing) {
  const SlotPolicy none{nullptr, 0, kDeliberate, 1};
  SlotRegistry_Set(kTables, 1, &none);
  EXPECT_EQ(SLOT_MISSING, SlotRegistry_State(kTables[0], 1));
  EXPECT_EQ(SLOT_EMPTY_DELIBERATE, SlotRegistry_State(kTables[0], 2));
  int all, empty, missing;
  SlotRegistry_Count(10, &all, &empty, &missing);
  EXPECT_EQ(1, missing);
}

TEST_F(SlotRegistryTest, SpineHooksAreCountedWithTheirOwners) {
  // With every hook empty, the field-clock hook of "Panel Main" is an
  // empty slot of owner 4 and, 4 being built, missing.
  int all, empty, missing;
  SlotRegistry_Count(4, &all, &empty, &missing);
  EXPECT_GT(all, 0);
  EXPECT_EQ(all, empty);
  EXPECT_EQ(all, missing);
  SysHook_Set(HK_TICK_PNLMAIN, [](int) { return 0; });
  int empty2;
  SlotRegistry_Count(4, &all, &empty2, &missing);
  EXPECT_EQ(empty - 1, empty2);
}

TEST_F(SlotRegistryTest, StartUpLinesAndDebuggerListings) {
  TempDir dir;
  flog_set_func(nullptr);
  ASSERT_EQ(0, flog_open(5, dir.path().c_str(), "kesmund"));
  SysHook_ReportMissing();
  flog_close();
  std::string log = ReadFile(dir.path() + "/kesmund5.log");
  EXPECT_NE(std::string::npos, log.find("   8 crosspoint tallies      2 of   3\n")) << log;
  EXPECT_NE(std::string::npos, log.find("  10 effect module tallies   1 of   1 (not built)\n")) << log;
  EXPECT_NE(std::string::npos, log.find("  missing forgotten (8)\n")) << log;
  EXPECT_EQ(std::string::npos, log.find("missing left_empty")) << log;
  EXPECT_EQ(std::string::npos, log.find("missing of_unbuilt")) << log;

  SlotRegistry_Print(capture, true);
  EXPECT_NE(std::string::npos, g_out.find("Fake_Links"));
  EXPECT_NE(std::string::npos, g_out.find("forgotten"));
  EXPECT_EQ(std::string::npos, g_out.find("left_empty"));
  g_out.clear();
  SlotRegistry_Print(capture, false);
  EXPECT_NE(std::string::npos, g_out.find("nothing to put there"));
  EXPECT_NE(std::string::npos, g_out.find("not built"));
  EXPECT_EQ(std::string::npos, g_out.find(" bound "));
}
