// Start-up of the setup store: the start mode of every section (factory,
// user, resume), the rebuild of the master image's sections from their
// backup files or factory data, the trailer words, the resumable regions
// and the except-init flags.
#pragma once
#include <cstdint>

// Section numbers (entries of SetupState).
enum SetupSection : int {
  SECT_SYS = 0,
  SECT_ENG = 1,
  SECT_TALLY = 2,
  SECT_ROUTER = 3,
  SECT_XLINK = 4,
  SECT_MENU = 5,
  SECT_INIT = 6,
  SECT_NONE = 7,
  SECT_QWROUTER = 8,
  SECT_QWTALLY = 9,
  SECT_QWXLINK = 10,
  SECT_CONDITION = 11,
};
enum SetupStartMode : int { STUP_FACTORY = 0, STUP_USER = 1, STUP_RESUME = 2 };

extern uint8_t SetupState[12];

bool SetupStateMode_IsSame(int section, int mode);
void SetupStateMode_Set(int section, int mode);
bool SetupStateCondition_IsAllClear();
void SetupStateCondition_SetAllClear();
void SetupStateCondition_SetNormal();

extern uint8_t Setup_ExceptInitFlag[167];
void Setup_ExceptInitFlag_Init();
void Setup_ExceptInitFlag_SetAll();
void Setup_ExceptInitFlag_Reset();
void Setup_ExceptInitFlag_Set(int row, int value);
bool Setup_ExceptInitFlag_Check(int row);
void Setup_ExceptInitFlagResetCheck(uint32_t size);

void Setup_Initialize();

void Setup_Sys_Init();
void Setup_Engine_Init();
void Setup_Tally_Init();
void Setup_QWTally_Init();
void Setup_Router_Init();
void Setup_QWRouter_Init();
void Setup_Xlink_Init();
void Setup_QWXlink_Init();
void Setup_Menu_Init();

void Setup_Tally_PostInit(int enabled);
void Setup_Router_PostInit(int enabled);
void Setup_Xlink_PostInit(int enabled);

void Setup_Tally_PartialFactory();
void Setup_Tally_PartialFactoryQW();
void Setup_Router_PartialFactory();
void Setup_Router_PartialFactoryQW();
void Setup_Xlink_PartialFactory();
void Setup_Xlink_PartialFactoryQW();

// 5 when the series flag is 1, else 6 (the panel type of a series).
int SeriesToPnlStupPnuType(int flag);
