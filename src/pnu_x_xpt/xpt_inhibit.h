// Module inhibits: marks on single crosspoint buttons (ME rows, AUX bus
// rows, ME-AUX buses), made while INHIBIT SET is held and cleared by
// INHIBIT ALL CLEAR; and the gates of the engineering setup on key buses,
// key operation and the second-program utility bus.  Not stored: every
// mark is clear after a start.
#pragma once
#include <cstdint>

constexpr uint64_t kInhibitSetting = 1;   // status bit 0: setting mode
constexpr uint64_t kInhibitAllClear = 2;  // status bit 1: all-clear held
constexpr uint16_t kInhibitMark = 0x8000;
constexpr int kInhibitMenuBlock = 34;

// ---- state word
// --------------------------------------------------------------------
void Inhibit_SetStatus(uint64_t bits);
void Inhibit_ResetStatus(uint64_t bits);
uint64_t Inhibit_GetStatus();
// Press kind 0 push, 1 release: 1 done; other kinds 0.
int Inhibit_EventSet(int press_kind);
int Inhibit_EventAllClear(int press_kind);
// Preference events 0x903 (argument 1) and 0x904 (argument 2) of the MENU
// block.
int Inhibit_Action(int block, int press_kind, int argument);
int Inhibit_Tally(int block, void* led_record, int argument);

// ---- marks: set returns 1 when the setting mode took the press
// ----------------------
int Inhibit_SetXptModuleStatus(int eff_me, int command_me, int button, int shifted, int press_kind);
int Inhibit_GetXptModuleStatus(int row, int crosspoint);
int Inhibit_SetAuxBusModuleStatus(int module, int bus, int crosspoint, int press_kind);
int Inhibit_GetAuxBusModuleStatus(int module, int bus, int crosspoint);
int Inhibit_SetMeAuxStatus(int me, int meaux_bus, int crosspoint, int press_kind);
int Inhibit_GetMeAuxStatus(int me, int meaux_bus, int crosspoint);

// ---- gates: 1 allowed, 0 inhibited
// --------------------------------------------------
int get_KeyBusEnable(int main_sub, int command_me, int record_byte);
int Inhibit_MeXptKeyBus(int main_sub, int command_me, int bus_code);
int Inhibit_MeOpe_Key(int main_sub, int command_me, int key);
int get_mp2inhbt(int me, int bus);

// Every mark clear, status 0, count 0 (start; tests).
void Inhibit_Init();
// The mark count (tests and the debugger).
int64_t Inhibit_AssignCount();
