// The menu commands of the router snapshot (general messages of sub-type
// 19): label, status, current register, the crosspoint-hold attribute of
// one destination button and of all of them, and the block edits; and the
// contents processor that the panel data files use.  Each term and
// processor is built on first use and kept.
#pragma once
#include <cstdint>

class Menu_MenuTerm;
class Menu_RegCmdProc;
class Menu_IDRegCmdProc;
class Menu_3IDCmdProc;

// Command 7, ids register (2 bytes, 100), AUX module (1, 2), destination
// button (1, 128); one data byte, the button's hold byte.
Menu_MenuTerm* SS_XptHoldAttrCmd_getCmdTerm();
Menu_3IDCmdProc* SS_XptHoldAttrCmd_getCmdProc();
void SS_XptHoldAttrCmd_notifyChanged(int reg, int button);
// Command 7, register (2 bytes, 100) and module (1, 2): data 0xFF and a
// byte holds that byte on every button; a read of 0xFF asks for the tally
// of every button.
Menu_MenuTerm* SS_XptHoldAttrAllCmd_getCmdTerm();

Menu_MenuTerm* SS_RTRLabelCmd_getCmdTerm();       // 0
Menu_MenuTerm* SS_RTRStatusCmd_getCmdTerm();      // 1
Menu_RegCmdProc* SS_RTRStatusCmd_getCmdProc();
Menu_MenuTerm* SS_RTRCurRegCmd_getCmdTerm();      // 6
Menu_MenuTerm* SS_RTRDeleteCmd_getCmdTerm();      // 0x8102
Menu_MenuTerm* SS_RTRCopyCmd_getCmdTerm();        // 0x8100
Menu_MenuTerm* SS_RTRMoveCmd_getCmdTerm();        // 0x8101
Menu_MenuTerm* SS_RTRSwapCmd_getCmdTerm();        // 0x8104
Menu_MenuTerm* SS_RTRDeleteByForceCmd_getCmdTerm();  // 0x8112
// Command 2 of the register files: register (2 bytes, 100) and AUX module
// (1 byte, 2); big-endian sources button by button, level by level.
Menu_IDRegCmdProc* SS_RTRContentsCmd_getCmdProc();

void SS_RTRLabelCmd_notifyChanged(int reg);
void SS_RTRStatusCmd_notifyChanged(int reg);
void SS_RTRCurRegCmd_notifyChanged();
