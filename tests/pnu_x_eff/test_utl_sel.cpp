// The utility module's selection state: start values and the unsigned
// 16-bit view of "no utility button".
#include <gtest/gtest.h>

#include "pnu_x_eff/utl_sel.h"

TEST(UtlSel, StartValuesAndNoneReadAsTheirOwnForms) {
  Pnlmain_SetUTL_SEL_BUTTON_NO(30);
  Pnlmain_SetKEY_BUS_UITL_SEL_NO(100);
  Pnlmain_SetBankButton(4);
  UtlSel_Init();
  EXPECT_EQ(Pnlmain_GetUTL_SEL_BUTTON_NO(), 0xFFFF);
  EXPECT_EQ(Pnlmain_GetKEY_BUS_UITL_SEL_NO(), -1);
  EXPECT_EQ(Pnlmain_GetBankButton(), 0);
  Pnlmain_SetUTL_SEL_BUTTON_NO(9 * 24 + 23);
  Pnlmain_SetKEY_BUS_UITL_SEL_NO(9 * 36 + 35);
  EXPECT_EQ(Pnlmain_GetUTL_SEL_BUTTON_NO(), 239);
  EXPECT_EQ(Pnlmain_GetKEY_BUS_UITL_SEL_NO(), 359);
}
