// Crosspoint row state: the per-set bytes the crosspoint rows keep
// (utility mode, delegations, SHIFT ALL, XPT HOLD, bus override, ME-AUX
// and free-bus VK state), their accessors, the bus id to crosspoint block
// conversion and the replay of pad-page events.  Written on "Panel Main",
// read by the tallies on "Panel Status" without locks: every item is a
// single byte.
#pragma once
#include <cstdint>

#include "node/node.h"

struct InitStsXpt_t;
typedef struct _LgBlockConvData LgBlockConvData;

constexpr int kXptSets = 14;       // assignment sets 0..13
constexpr int kXptCmdMes = 12;     // command MEs 0..11
constexpr int kXptMes = 6;         // MEs 0..5
constexpr int kXptOverBuses = 24;  // override buses per ME

// ---- accessors (out of range: logged, getters -1, setters nothing)
// -------------
int Pnlmain_GetKeyAUXDeleg(int set);
int Pnlmain_GetUtilBtn(int set);
int Pnlmain_GetUtilMode(int set);
void Pnlmain_SetUtilMode(int set, int mode);
int Pnlmain_GetDMEUtilMode(int set);
int Pnlmain_GetShiftAllBusInfo(int set);  // 0..11
int Get_XptHold(int set);                 // 0..11; 0 beyond
int MeAux_VK_StatusGet(int set);          // 0..11
void MeAux_VK_StatusSet(int set, int value);
int MeAux_DelegBtn_StatusGet(int set);  // 0..11
void MeAux_DelegBtn_StatusSet(int set, int value);
int FreeBus_MeAux_VK_StatusGet(int set, int row);  // 0..11, row 0..3
int MP2MainSubAssignGetdata(int me);               // 0..5; 0 without the second program
int Pnlmain_GetPnl_BusOverRide(int me, int bus);   // me 0..5, bus 0..23
void Pnlmain_SetPnl_BusOverRide(int me, int bus, int value);
int Pnlmain_GetPrePost_Sel_Check();
void Pnlmain_SetPrePost_Sel_Check(int bits);
int Pnlmain_GetFlxPad_Me_Setup_CopyFrom();
int Pnlmain_GetFlxPad_Me_Setup_CopyTo();

// Writers of the crosspoint rows' own handlers (same range checks).
void Pnlmain_SetUtilBtn(int set, int button);
void Pnlmain_SetDMEUtilMode(int set, int mode);
void Pnlmain_SetKeyAUXDeleg(int set, int value);
void Pnlmain_SetShiftAllBusInfo(int set, int value);
void Set_XptHold(int set, int value);
void FreeBus_MeAux_VK_StatusSet(int set, int row, int value);
void MP2MainSubAssignSetdata(int me, int value);
void Pnlmain_SetFlxPad_Me_Setup_CopyFrom(int set);
void Pnlmain_SetFlxPad_Me_Setup_CopyTo(int set);

// Every item back to its start value.
void XptRowState_Init();

// Crosspoint block (setup row of the bus's table assign) of a switcher
// bus id; -1 when the bus has none.
int pnu_x_xpt_BusId_to_BlockId(int bus_id);

// Replays a pad-page event: page b - 1 of set 0..13 becomes the current
// page when it exists and is not empty; the page list closes and utility
// mode ends.
void MacroCmdGen_XptPadPage(int set, int b);

// The pad state record of a conversion record's set (command ME on a
// second-program line, else the ME); null for a record without one.
InitStsXpt_t* getXptFlexPadData(const LgBlockConvData* conv);

// Opens the menu page of key `key` of the node's ME.
void devAct_Xpt_FlxPad_Me_MenuJump(NODE_BODY* node, int key);
