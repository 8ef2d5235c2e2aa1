// Tallies of the trackball module (logical block 121): the lamps of its
// buttons and its character display in each mode, the block's Refresh,
// and the small switcher readers its keys share.  "Panel Status", except
// the readers (any thread, no locks).
//
// The block's status area holds LED records 0..41 (group-A function ids),
// 42..60 (group-B function ids 0..18), 61..79 (the DEV mode's fixed
// keys), 80, then the character display and the joystick SHIFT LED.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/timecode.h"
#include "model_fmt/lgdev_fmt.h"
#include "model_fmt/node_fmt.h"
#include "pmp_if/pmp_records.h"

// The target rotation select of resizer key 0..7 of ME 0..5: 'A', 'B', or
// -1 when the switcher reported none.
int effTly_ResizerRotSelect(int me, int key);

// ---- tallies of the mode tree ------------------------------------------------------------
// The root node's tally: the tree hands it the block status area only.
void devTly_Pnu_X_Tb(uint8_t* area);
void devTly_Pnu_X_Tb_DME(NODE_BODY* node, uint8_t* area, int);
// The SHIFT pages' tallies (DME, MENU, RESIZER) are handed the block
// status area only: their node is null.
void devTly_Pnu_X_Tb_DME_Off(NODE_BODY* node, uint8_t* area, int);
void devTly_Pnu_X_Tb_DME_On(NODE_BODY* node, uint8_t* area, int);
void devTly_Pnu_X_Tb_MENU(NODE_BODY* node, uint8_t* area, int);
void devTly_Pnu_X_Tb_MENU_SHIFTon(NODE_BODY* node, uint8_t* area, int);
void devTly_Pnu_X_Tb_MENU_SHIFToff(NODE_BODY* node, uint8_t* area, int);
void devTly_Pnu_X_Tb_RUN(NODE_BODY* node, uint8_t* area, int);
void devTly_Pnu_X_Tb_Resizer(NODE_BODY* node, uint8_t* area, int);
void devTly_Pnu_X_Tb_Resizer_SHIFTOff(NODE_BODY* node, uint8_t* area, int);
void devTly_Pnu_X_Tb_Resizer_SHIFTOn(NODE_BODY* node, uint8_t* area, int);
void devTly_Pnu_X_Tb_DEV(NODE_BODY* node, uint8_t* area, int);
void devTly_Pnu_X_tb_DEV_List(uint8_t* area);

// ---- shared ---------------------------------------------------------------------------------
// The display in normal (2) / small (1) size; sent only when its text or
// size changed.  True when sent.
bool PNU_X_TB_disp_lineset(LgDevCharDispStatus_t* record, const char* text);
bool tb_disp_lineset_small(LgDevCharDispStatus_t* record, const char* text);
// The X, Y or Z axis lamp (function id 13, 14, 15).
void set_tb_led_xyz(LgDevLedStatus_t* record, int block, int function);
// Marks the group-B records to be sent again and sets `initial_flag`.
void init_tb_blockstatus_b(uint8_t* area);
// A crop-edge lamp (function id 13, 14, 15 or 17) of (ME, key).
void set_led_tb_resizer_crop_xyz_ctr(int block, int me, int key, int function, LgDevLedStatus_t* record);
// The block's Refresh after its devices are connected again.
void devTly_pnu_x_tb_LgBlock_Status_Refresh();

// The clip path record (item 02 of the common table 81 of command set 40,
// the path from byte 7) of clip channel 0..19 in switcher unit 1's image,
// its size in *size; null outside.
uint8_t* TbTly_ClipPathRecord(int channel, size_t* size);
// The records of an area.
LgDevLedStatus_t* TbTly_Led(uint8_t* area, int index);
LgDevCharDispStatus_t* TbTly_Display(uint8_t* area);
LgDevLedStatus_t* TbTly_JsLed(uint8_t* area);

// What the tallies call elsewhere, as named slots; an empty slot gives
// the answer written beside it.
struct TbTlyLinks {
  // ---- ten-key ----
  // True while the ten-key is lent to `device`.  Empty: false.
  bool (*checkLinkTo10Key)(const LgDevEntry_t* device) = nullptr;
  // ---- ten-key entry of the trackball parameters ----
  // The display colour of axis `axis`'s value; the ten-key display
  // buffer rebuilt; the ten-key link ended.  Empty: nothing.
  void (*Dme_xyz_colinfo)(int axis) = nullptr;
  void (*TenKeyInput_tb_js_DispBufSet)() = nullptr;
  void (*UnLinkTo10Key_PNU_X_tb_js)() = nullptr;
  // ---- knob assignment sets ----
  // Value text of the trackball's DME knob set `axis` (at most n - 1
  // characters).  Empty: no value ("").
  void (*tb_value_text)(int axis, char* out, int n) = nullptr;
  // Value text of the trackball's resizer knob set `axis`, in the resizer
  // form (`resizer_form`) or the plain one.  Empty: no value ("").
  void (*tbrw_value_text)(int axis, bool resizer_form, char* out, int n) = nullptr;
  // ---- timeline, timeline device control ----
  // The current file name of device 0..11; false when none.  Empty: false.
  bool (*TLMC_GetCurrentFilename)(int device, char* out, int n) = nullptr;
  // Current time, rewind in-point, rewind out-point of device 0..11;
  // false when not available.  Empty: false.
  bool (*TLMC_GetCurTime)(int device, TcPos_t* out) = nullptr;
  bool (*TLKF_DevGetCurRewIn)(int device, TcPos_t* out) = nullptr;
  bool (*TLKF_DevGetCurRewOut)(int device, TcPos_t* out) = nullptr;
};
TbTlyLinks& TbTly_Links();
void TbTly_LinksResetForTest();
