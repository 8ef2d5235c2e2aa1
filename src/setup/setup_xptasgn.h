// Crosspoint assign items: registration, the tables' readers for the
// crosspoint rows, tallies and macro engine, the factory tables, restore
// and copy, and the macro attachment check run before a record is decoded.
#pragma once
#include <cstdint>

void PnlStup_RegisterXptAssignItems();

constexpr int kXptTables = 15;
constexpr int kXptEntries = 300;
constexpr int kXptSetupRows = 166;

// Entry of crosspoint 1..300 of table 0..14 (source pair id in bits 0..13,
// bit 15 not to be sent); 0 for another table or crosspoint.
uint16_t pnlStup_GetXptAssign(int table, int crosspoint);
// Table 0..14 of setup row 0..165; 255 for another row.
int pnlStup_GetXptTableAssign(int row);
// Shift mode of a table (0 none, 1 toggle, 2 momentary); a mode of 0
// reads as 1 while the shift flag of command ME 0..11's crosspoint data is
// set.  0 for another table.
int SetupMasterEngBuf_GetXptShiftMode(int table, int command_me);
int pnlStup_GetXptNameMode();
int pnlStup_GetXptNameDispMode();
int pnlStup_GetXptShiftBtnMode();

// Factory tables: table 0 entry n = n, tables 1..14 by the crosspoint
// button count of the first panel line with an ME assignment.  No flags.
void pnlStup_defaultXptAssign();
void pnlStup_defaultXptAssignTbl_YRT8100(int table);
// Restores (source 15) or copies (source 0..14) table `table`, flagging
// all its entries for the menu.
void pnlStup_defaultXptAssignDataSet(int source, int table);

// Run on every setup item record {code, data} (length counts both) before
// it is decoded: a valid write of XptAssign or XptTableAssign deletes the
// macro attachments of the crosspoints whose source changes.
void pnlStup_checkXptAssignMacroAttach(int length, const uint8_t* data);
// Comparison and deletion step for position index 0..299 of a table.
void MacroAttachRegSearchPrimDel(int table, int index, int new_source, int old_source);

// Item operations.
int pnlStup_decXptAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decXptShiftMode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decXptTableAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decXptNameMode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decXptNameDispMode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decDefaultXptAssign(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decCopyXptTable(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
int pnlStup_decXptShiftBtnMode(int mode, int length, const uint8_t* data, uint64_t* slot, uint8_t* buf);
void pnlStup_defaultXptShiftMode(uint8_t* buf);
void pnlStup_defaultXptTableAssign(uint8_t* buf);
void pnlStup_defaultXptNameMode(uint8_t* buf);
void pnlStup_defaultXptNameDispMode(uint8_t* buf);
void pnlStup_defaultXptShiftBtnMode(uint8_t* buf);
