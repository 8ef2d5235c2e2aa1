// Crosspoint pad display and Flex button items: registration, the
// per-set factory contents, the copy functions of the pad setup copy and
// the menu's copy and swap, and the empty-page query of the pad dispatch.
#pragma once
#include <cstdint>

void PnlStup_RegisterPadDisplayItems();

constexpr int kPadSets = 14;   // 0..5 MEs, 6..11 second programs, 12..13 AUX rows
constexpr int kPadPages = 15;
constexpr int kPadButtons = 15;
constexpr int kPadRows = 6;

// Set code of a set 0..13 (0x00..0x05, 0x40..0x45, 0x81, 0x82) and back
// (-1 for another code).
int pnlStup_PadSetCode(int set);
int pnlStup_PadSetOfCode(int code);

// True when the set is above 13, or when the page's 15 function codes are
// all empty and the page is not the set's home page.
bool getXpt_FlxPad_Me_PageEmpty(int set, int page);
// Function code of (set, page, button); 0xFFFF when empty or out of range.
uint16_t pnlStup_GetXptFlexBtnAsn(int set, int page, int button);

// Whole-set copies (the callers check the sets).
void XptFlexBtnAsn_BtnAssign_Me_Copy_Exec(int from, int to);
void XptFlexBtnAsn_PageLabel_Me_Copy_Exec(int from, int to);
void XptFlexBtnAsn_PageJump_Me_Copy_Exec(int from, int to);
void XptFlexHomePage_Me_Copy_Exec(int from, int to);
// Copies that check their arguments (a set above 13 or a page above 14 is
// logged and nothing is copied).
void Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Label(int from, int to);
void Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Split(int from, int to);
void Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Item(int from, int to);
void Pnlcmd_PnlSetup_XptPadCopy_Me_XptDisplay_Gray(int from, int to);
void Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_BtnAssign(int from, int from_page, int to, int to_page);
void Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageLabel(int from, int from_page, int to, int to_page);
void Pnlcmd_PnlSetup_XptPadCopy_Page_XptPad_PageJump(int from, int from_page, int to, int to_page);

// Per-set factory contents (sets 0..13).
void pnlStup_dfltXptFlexBtnAsn_BtnAssignMe(int set);
void pnlStup_dfltXptFlexBtnAsn_PageJumpMe(int set);
void pnlStup_dfltXptFlexBtnAsn_PageLabel_Me(int set);
void pnlStup_dfltXptDsply_Label_Me(int set);
void pnlStup_dfltXptDsply_Label_Aux(int set);
void pnlStup_dfltXptDsply_Item_EA(int set);
void pnlStup_dfltXptDsply_Gray_EA(int set);

// Whole-item factory contents.
void pnlStup_dfltXptFlexHomePage(uint8_t* buf);
void pnlStup_dfltXptIndicator(uint8_t* buf);
void pnlStup_dfltXptFlexBtnAsn_PageLabel(uint8_t* buf);
void pnlStup_dfltXptFlexBtnAsn_BtnAssign(uint8_t* buf);
void pnlStup_dfltXptDsply_Label(uint8_t* buf);
void pnlStup_dfltXptDsply_Split(uint8_t* buf);
void pnlStup_dfltXptDsply_Item(uint8_t* buf);
void pnlStup_dfltXptFlexBtnAsn_PageJump(uint8_t* buf);
void pnlStup_dfltXptDsply_Gray(uint8_t* buf);
