// The "pnlstate" debugger groups: dumps of the switcher images' AUX bus
// table, of the DME images and of the panel work buffer, and the texts
// they print for coded values.  The dumps only read; they print through
// the debugger's print function and return 0.
#pragma once
#include <cstdint>

#include "common/dbgfunc.h"

// Registers "pnlstate", "pnlstate.zvkbuf.rd", "pnlstate.zvkbuf.tally",
// "pnlstate.qdebuf.tally" and "pnlstate.pnlbuf", in that order.  Called
// once at start, before the modules are initialised.
void PnlstateDebugCommandInstall();
void PnlstateZvkbufDebugCommandInstall();
void PnlstateQdebufDebugCommandInstall();
void PnlstatePnlbufDebugCommandInstall();

// Fills the spine's and the panel input threads' slots of this library.
void Pnlstate_InstallHooks();

// The AUX table of a switcher image (both units' halves, 2 x 387,459
// bytes): the whole table of both units without arguments, else one AUX
// ([0] AUX 0..47, [1] unit 0..1; anything else AUX 0 / unit 0).
int zvkbuf_tally_aux_disp(int argc, const int32_t* argv, const uint8_t* image, DbgPrintf_t pf);

// The DME images (4 x 101,032 bytes) of one command group, 0 AP .. 16 XP
// in the order of the group's commands; [0] channel 0..7, [1] image
// 0..3, anything else all.
int qdebuf_tally_disp(int group, int argc, const int32_t* argv, const uint8_t* images, DbgPrintf_t pf);

// ---- coded-value texts ("--------" for a code outside the table) ----------
const char* Pnlstate_GetString_PnlDevSelectMode(uint32_t code);
const char* Pnlstate_GetString_PnlDevStatusMode(uint32_t code);
const char* Pnlstate_GetString_TbCmd2No(uint32_t code);
const char* Pnlstate_GetString_TenkeyResizerCmdCode(uint32_t code);
const char* Pnlstate_GetString_KfTkLinkStatus(uint32_t code);
const char* Pnlstate_GetString_KfFigureType(uint32_t code);
const char* Pnlstate_GetString_KfBtnStatus(uint32_t code);
const char* Pnlstate_GetString_KfTkLinkStatus_MinusFlg(uint32_t code);
const char* Pnlstate_GetString_KfTkLinkStatus_InitFlg(uint32_t code);

// ---- the panel work buffer as the dumps show it ----------------------------
// The trackball block, the trackball ten-key entry and the keyframe
// ten-key link of the panel work buffer belong to the effect module
// control and the keyframe engine; they hand their parts to the dumps in
// these records.
constexpr int kPnlstateTextBuf = 32;

struct PnlstateTb_t {
  // LED-button states (low byte shown)
  int32_t dme, menu, runCtrl, local, glb, src, trgt, xyz[3], dmeRegion[8];
  int32_t fine, loop, recue, fmloop, rec, starttc, stoptc, stboff, stop, cue, rew, play, var, jog, shtl, ff, allstop;
  int32_t SwerRegion[6], ResizerME[6], ResizerKEY[8], ResizerXYZ[3], ResizerRotXYZ[3], ResizerXYZCTR[4];
  // LED colours
  int32_t srcCol, trgtCol, loopCol, recueCol, fmloopCol, recCol, starttcCol, stoptcCol, stboffCol, stopCol, cueCol,
      rewCol, playCol, fineCol, varCol, jogCol, shtlCol, ffCol, allstopCol, dmeCol, localCol, glbCol, menuCol,
      runCtrlCol;
  int32_t ResizerMEcol[6], ResizerKEYcol[8], ResizerXYZcol[3], ResizerRotXYZcol[3], ResizerXYZCTRcol[4];
  int32_t dmeRegionCol[8], xyzCol[8];
  int32_t ResizerLocAsp;  // resizer command code in the low byte
  uint64_t dme_sel_status, Swer_sel_status, SwerMode_status, local_glb_sel_status;
  uint8_t select_mode, dme_ref, select_id, FineSw, RecSw, Dev_in, initial_flag, blockNum;
  uint64_t dev_sel_check, dev_select, dev_ref, fm_select;
  int32_t dev_status;  // status mode code in the low byte
  struct {
    int32_t xyz[3], DELE[5], DELEcol[5], ID[5][8];
  } fx;
  struct {
    float wkXYZ[4];
  } tb_data;
  int8_t RegionNM[12], RegNO[12], RegNM[12], DurNM[15], CurKF[12], CurTM[12];
  uint8_t Js_ShiftSw;
};

struct PnlstateTbTky_t {
  int16_t TkyInteger, TkyDecimal;
  uint8_t TkyDecimal_pos, PointFlag;
  int16_t SignFlag;
  uint8_t EditFlag;
  char dispInputBuf[kPnlstateTextBuf];
  uint8_t tcSelect;
};

struct PnlstateKf_t {
  uint8_t tkLinkStatus;
  char dispInputBuf[kPnlstateTextBuf];
  uint8_t tcSelect;
  char readBuf[kPnlstateTextBuf];
  uint8_t minusFlg;
  int8_t inputBufSize;
  uint8_t figureType, initFlg;
  char inputBuf[kPnlstateTextBuf];
  uint8_t allBtnStatus;
  uint16_t selectedRange[2];
  uint8_t toStartFlg, kfLoopSts;
  uint16_t kfLoopRng[2], kfLoopCount;
  int32_t SetFromToRange;
};

// Where the dumps get the records; an empty slot shows a factory-fresh
// (all zero) record.
struct PnlstateLinks {
  void (*PnlBuf_GetTb)(PnlstateTb_t* out) = nullptr;
  void (*PnlBuf_GetTbTky)(PnlstateTbTky_t* out) = nullptr;
  void (*PnlBuf_GetKf)(PnlstateKf_t* out) = nullptr;
};
PnlstateLinks& Pnlstate_Links();

void pnlbuf_tb_disp(const PnlstateTb_t& tb, DbgPrintf_t pf);
void pnlbuf_tb_jd_tky_disp(const PnlstateTbTky_t& t, DbgPrintf_t pf);
void pnlbuf_kf_disp(const PnlstateKf_t& kf, DbgPrintf_t pf);

// ---- input event log -------------------------------------------------------------
struct _LG_EV_MESSAGE;
// One file-log line (tag "lg") naming the block, device type, device
// and value of a logical input event.
void lglogInputData(const struct _LG_EV_MESSAGE* event);
// The line without the file log's prefix and line break, into `line`
// (at least 82 bytes).
void lglog_FormatLine(const struct _LG_EV_MESSAGE* event, char* line, int size);
// The device name piece ("%-12.12s, "), cut to `size` like snprintf.
void lglogConvlgdevNum(const struct _LG_EV_MESSAGE* event, char* text, int size);

// ---- DME item row printers (nothing for a null item) -----------------------------
void dmep_type_p1_disp(const uint8_t* item, DbgPrintf_t pf, const char* label);
void dmep_type_p2_disp(const uint8_t* item, DbgPrintf_t pf, const char* label);
void dmep_type_p3_disp(const uint8_t* item, DbgPrintf_t pf, const char* label);
void dmep_type_p4_disp(const uint8_t* item, DbgPrintf_t pf, const char* label);
void dmep_type_reg_bmp_disp(const uint8_t* item, DbgPrintf_t pf, const char* label);
void dme_vk_cmd_disp(const uint8_t* item, DbgPrintf_t pf, const char* label);
void dmep_type_p2_disp_loop(const uint8_t* elem, DbgPrintf_t pf, const char* label, int index);
void dmep_type_label_disp(const uint8_t* elem, DbgPrintf_t pf, const char* label, int index);
void dmep_type_diss_dur_disp(const uint8_t* elem, DbgPrintf_t pf, const char* label, int index);
