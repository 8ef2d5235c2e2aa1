// The macro edit mode query against a configuration rebuild of the block
// model on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lgblock/panel_fixture.h"
#include "macro/macro_run.h"

namespace {

using MacroEditModeTest = panel_test::PanelFixture;

// "Timeline" and "Bkgd" ask whether a macro is being edited (the ten-key
// and the flex pads' node statuses) without the configuration lock, while
// a configuration rebuild on "PMP Rx" frees the blocks' node lists and
// status arrays and allocates them again: the query reads them under the
// block model lock the rebuild holds.
TEST_F(MacroEditModeTest, EditModeQueryReadsTheNodeStatusesWhileTheModelIsRebuilt) {
  ASSERT_EQ(1, LgBlock_SetDefaultTree(LGBLK_TENKEY, lgblock_common_node_list, lgblock_common_node_status, 1));
  Configure({{0, {KY_HW_KY110}}});
  {
    PmpConfigGuard config;
    lgBlock_init();
  }
  ASSERT_NE(nullptr, lgBlock_getNodeStatus(LGBLK_TENKEY));
  std::atomic<bool> stop{false};
  std::atomic<int> rebuilds{0};
  std::thread rx([&] {
    while (!stop.load()) {
      PmpConfigGuard config;
      lgBlock_init();
      rebuilds.fetch_add(1);
    }
  });
  int queries = 0, editing = 0;
  while (queries < 500 || rebuilds.load() < 50) {
    editing += Macro_IsEditMode_Panel();
    ++queries;
  }
  stop = true;
  rx.join();
  EXPECT_EQ(0, editing) << "no node of the common tree is a macro edit node";
}

}  // namespace
