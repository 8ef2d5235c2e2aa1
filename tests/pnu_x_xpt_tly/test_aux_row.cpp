// The AUX row blocks as both of their modes see them: the button counts
// from the panel work buffer.
#include "aux_row_fixture.h"

namespace tly_test {
namespace {

// The rows read their counts from the panel model's records: AUX mode from
// the row's own record, router mode from its companion; a record the model
// left at 255 (no buttons) draws nothing, and a count that would reach past
// the row's LED records is taken as none.
TEST_F(AuxRowFixture, CountsComeFromTheAuxAndRouterRecords) {
  Counts(0, false, 20, 21);
  Counts(1, false, 0xFF, 0xFF);
  Counts(0, true, 11, 12);
  Counts(1, true, 79, 5);
  struct Case {
    int row;
    bool router;
    int count, deleg;
  } const cases[] = {
      {0, false, 20, 21}, {1, false, 0xFF, 0}, {0, true, 11, 12}, {1, true, 0xFF, 5}, {2, false, 0xFF, 0}, {-1, true, 0xFF, 0},
  };
  for (const Case& c : cases) {
    int count = -1, deleg = -1;
    auxRow_Counts(c.row, c.router, &count, &deleg);
    EXPECT_EQ(c.count, count) << "row " << c.row << " router " << c.router;
    EXPECT_EQ(c.deleg, deleg) << "row " << c.row << " router " << c.router;
  }
}

}  // namespace
}  // namespace tly_test
