// The system setup items (start-up and store modes, video format,
// simulation mode, system configuration, tally master, system reset,
// self-diagnosis), the system items of reset, resume and regions, and the
// soft reset: their registration and what other subsystems may call.
#pragma once
#include <cstdint>

#include "setup/setup_items.h"

void PnlStup_RegisterSystemItems();
// Fills the setup store's own links to these accessors.
void PnlStup_InstallSystemLinks();

// ---- system setup ----------------------------------------------------------------------
// Effective simulation mode: a stored 0 or 4 reads 4 while the switcher
// reports the dual-link format, else 0; 1..3 as stored.
int pnlStup_getSimulMode();
void PnlStupSysTallyFlagSet_Simul();
// Disable bits 0x1..0x20 and inhibit bits 0x100..0x2000 of P/P, ME1..ME5
// (ME enable bytes 0 and 2); simulation mode 1 adds 0x8600.
int pnlStup_getMeProtectMode();
int pnlStup_getSwrDpdlMode();
int pnlStup_getDmeDpdlMode();
// Host slot (1..10), pair target (128..132) or -1 for a wanted host.
int pnlStup_checkHostBySysConfig(int host);
bool PanelFormatIs4K();
bool PanelFormatIs2SISQD();
bool PanelFormatIsPSF();

// Field callback of the panel's own reset: posts a Reset write of `kind`
// to Panel Main's menu queue; sets the soft reset flag only when that
// post fails (otherwise the Reset write sets it when decoded).
void pnlSys_ResetCB(int kind);

// ---- reset, resume, regions -------------------------------------------------------------
int Get_SUP_SoftReset_Flag();
void Set_SUP_SoftReset_Flag(int value);
// Per pass of Panel Main: stops the process when a soft reset is pending
// and neither a backup write nor a system row store is under way.
int pnlSys_Reset();
int pnlSys_ResetForce();
bool pnlStup_VurozOde_RegAsgnMode_ON();
int pnlStup_VurozOde_RegAsgnNo_GetStatus();
// Region codes of the region select-all item: 0..19, 32..43, 64..67, 69,
// 96..107.
bool pnlStup_TenKeyRgnAssignRgnCheck(int code);
void pnlStup_defaultRegionSelectAll();
// Region Select All flag of a region code (0 outside 0..132 or unmapped).
int pnlStup_getRegionSelectAll(int code);
