// Device transport control: the DEV section's device selection model,
// the transport keys (each records a macro event and, unless an attached
// macro takes its place, executes it), the execute functions the macro
// replay calls again, and the per-device play modes.  "Panel Main" only.
//
// A device map has bits 0..11 for the external devices 1..12 and bits
// 12..31 for the frame-memory clip channels 1..20.
#pragma once
#include <cstdint>

#include "model_fmt/lgdev_fmt.h"
#include "slots/cmd_ctrl_slots.h"

// The trackball block's origin word: an execute function called with
// another origin also selects the devices it acts on.
constexpr int kDevOriginTrackball = 121;
constexpr int kDevOriginMacro = 173;

// Transport status codes (low byte of `dev_status`).
enum DevStatus : int {
  DEV_ST_OFF = 0, DEV_ST_DELAY, DEV_ST_VAR, DEV_ST_JOG, DEV_ST_SHTL, DEV_ST_TC_IN, DEV_ST_TC_OUT, DEV_ST_STB_OFF,
  DEV_ST_REC, DEV_ST_CUE, DEV_ST_REW, DEV_ST_PLAY, DEV_ST_FF, DEV_ST_STOP, DEV_ST_ALL_STOP, DEV_ST_CUE_STOP,
  DEV_ST_SET_STARTTC, DEV_ST_SET_STOPTC, DEV_ST_SET_DUR,
};
constexpr int32_t kDevStatusStartTc = 0x100, kDevStatusStopTc = 0x200;

// The DEV section of the trackball's panel work buffer, and the region
// lamps of that buffer this module reads or clears.  Lamp pairs are
// (brightness level, colour code); `rsz` holds the resizer ME and key
// colours and the rotation target lamps as the command decoders see them.
struct PnlBufDev {
  uint64_t dev_select = 0, dev_ref = 0, fm_select = 0;
  uint64_t dev_status = 0;
  uint8_t blockNum = 0;
  int32_t dmeRegion[8] = {}, dmeRegionCol[8] = {};
  int32_t SwerRegion[6] = {};
  int32_t ResizerME[6] = {};
  ZvkXTbResizerButtons rsz = {};
};
PnlBufDev& PnlBuf_Dev();
void PnlBufDev_ResetForTest();

// ---- device triple ---------------------------------------------------------------
// Clip bitmap (20 bits) with each pair in pair mode that has one of its
// channels named by its even channel only.
uint32_t ZvkSetAddPairModeStatus(uint32_t clips);
// Function id `func_id` (a selection map bit) cleared from the reference
// and clip selections.
void PnlBuf_ClearTbFunc(int func_id);
// The recording reduction of a device map: a selected odd channel of a
// pair in pair mode becomes its even partner, and the odd partner of a
// selected even channel is dropped.
uint32_t DevMap_ReducePairs(uint32_t map);

// The rewind start timecode of device 0..11's register 0 as packed BCD,
// hours first; false when it has none.
bool DevTransport_StartTc(int device, uint8_t out[4]);

// ---- key functions ---------------------------------------------------------------
void DevCtrl_TB_PLAY(int origin);
void DevCtrl_TB_STOP(int origin);
void DevCtrl_TB_START_TC(int origin);
void DevCtrl_TB_REW(int origin);
void DevCtrl_TB_FF(int origin);
void DevCtrl_TB_CUE(int origin);
void DevCtrl_TB_STOP_TC();
void DevCtrl_TB_ALL_STOP();
void DevCtrl_TB_SHTL();
void DevCtrl_TB_JOG();

// ---- macro recording of a transport event (empty engine slots: no
// attached macro, the caller runs the event now) ----------------------------
void DevMacro_Begin(int id, const LgDevEntry_t& device);
void DevMacro_Cell(const uint8_t* cell);
// True when the event is to run now (no attached macro takes its place).
bool DevMacro_Finish();
// One kind-`kind` cell {kind, bit + 1, ...} per set bit of `map`, devices
// first (bit order is the recorded order); `fill(bit, cell)` writes the rest.
template <typename Fill>
void DevMacro_Cells(uint32_t map, uint8_t kind, Fill fill) {
  for (int b = 0; b < 32; ++b) {
    if (!((map >> b) & 1u)) continue;
    uint8_t cell[16] = {kind, uint8_t(b + 1)};
    fill(b, cell);
    DevMacro_Cell(cell);
  }
}

// ---- recording functions -----------------------------------------------------------
void MacroEvent_TLMC_Send_Dev(int event_id, uint32_t map, int origin);
void MacroEvent_TLMC_SendPlay(uint32_t map, int origin);
void MacroEvent_TLMC_SendRec(uint32_t map, int origin);
void MacroEvent_TLMC_Send_FmLoop(int origin, uint32_t loop_map, uint32_t act_map);

// ---- execute functions (also the macro replay's, origin 173) ----------------------
void MacroEventExec_VtrStop(uint32_t map, int origin);
void MacroEventExec_VtrRewind(uint32_t map, int origin);
void MacroEventExec_VtrFF(uint32_t map, int origin);
void MacroEventExec_VtrCue(uint32_t map, uint32_t map2, uint32_t select_map, int origin);
void MacroEventExec_StartTc(uint32_t map, int origin);
void MacroEventExec_VtrPlay(uint32_t map, const uint8_t* modes32, int origin);
void MacroEventExec_VtrRec(uint32_t map, int origin);
// `loops`: bit i is the loop flag of clip channel i.
void MacroEventExec_VtrFMLOOP(uint32_t clip_map, uint32_t loops, int origin);

// ---- play modes -------------------------------------------------------------------
int pnlMain_setPlaymode(int device, int mode);
int pnlMain_getPlaymode(int device);
int Pnlmain_GetPlay_mode(int index);
void Pnlmain_SetPlay_mode(int index, int mode);
void pnlMain_getRecueLoopSelMap(uint32_t* recue, uint32_t* loop);
uint16_t Pnlmain_GetLoopDevMap();
void Pnlmain_SetLoopDevMap(uint16_t map);
uint16_t Pnlmain_GetRecueDevMap();
void Pnlmain_SetRecueDevMap(uint16_t map);
uint8_t Pnlmain_GetBounceDevMap();
void Pnlmain_SetBounceDevMap(uint8_t map);
// Device 0..11's bit of the loop, recue or bounce map on or off, as one
// atomic change of the map (a whole map stored on another thread meanwhile
// keeps its other bits).
enum class DevMapKind { Loop, Recue, Bounce };
void Pnlmain_SetDevMapBit(DevMapKind kind, int dev, bool on);
void pnlMain_LoopRecue_dtset();
void DevPlay_ResetForTest();

// ---- selection ----------------------------------------------------------------------
int devAct_getPhsBtnId(int bit);
int devAct_Stup_getfuncid(int button);
void devAct_Tb_SetDevRefSelect(uint32_t map);
void PnlBuf_TbFmClipRegionReAssign();
uint64_t devSelectDevRefRgn();
uint64_t devSelectDevStatus();
uint64_t devSelectDevSelRgn();
// The selected devices, the reference and the selected clips, each read atomically.
void devSelect_Words(uint64_t* select, uint64_t* ref, uint64_t* fm);
void devAct_Tb_DevStatusChange(uint64_t status);
// The selection words stored together (the trackball's device keys).
void devSelect_Store(uint64_t select, uint64_t ref, uint64_t fm);
// `dev_status` read atomically; replaced only while it still holds
// `expect` (true when replaced); the mark set above the kept status code.
uint64_t devStatus_Load();
bool devStatus_Replace(uint64_t expect, uint64_t value);
void devStatus_Mark(uint64_t mark);
int dev_3D_DME_RefGet();
int dev_3D_DME_SelGet();
void devAct_Tb_REGION_ME_Clear(int me);
void devAct_PNU_X_TB_DevStatusClear();
