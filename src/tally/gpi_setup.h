// The GPI setup items of the tally setup: the DCU input and output port
// maps, the input and output trigger records and the input triggers'
// format-change data in the tally section, the run-time tables built from
// them, the menu item codec, and the enable-control chain of the inputs
// whose action is 4101.  Everything here is written under gpiSetup_Lock().
#pragma once
#include <cstddef>
#include <cstdint>

namespace gpi_setup {
// Offsets in the tally section payload.
constexpr size_t kInMap = 42158;   // 2 x 70 use bytes (DCU 1, DCU 2)
constexpr size_t kOutMap = 42298;  // 2 x 326 use bytes
constexpr size_t kInRec = 42950;   // 52 x 8 {mode, unit, action, param, target}
constexpr size_t kOutRec = 43366;  // 52 x 12 {kind, unit, event, register, width, parity, target}
constexpr size_t kFc8 = 54748;     // 52 x 8: slots 128, 129
constexpr size_t kFc16 = 55164;    // 52 x 16: slots 0..3
constexpr int kRecords = 52;
constexpr int kInputs = 136, kOutputs = 648;
constexpr uint16_t kNoTally = 0xAAAA;
constexpr uint8_t kUseTallyIn = 128, kUseTallyBox = 129, kUseFree = 255;
constexpr uint32_t kMarkerOpen = 0x506D0000, kMarkerValid = 0x506D6763;
}  // namespace gpi_setup

struct GpiInRecord {
  uint8_t mode, unit;
  uint16_t action, param, target;
};
struct GpiOutRecord {
  uint8_t kind, unit;
  uint16_t event, registerNo, pulseWidth, parity, target;
};

// Run-time tables.
extern uint16_t TallySetup_GpiInputAssign[50], TallySetup_GpiOutputAssign[50];
extern uint16_t TallySetup_GpiInputTally[gpi_setup::kInputs];
extern uint16_t TallySetup_GpiOutputTally[gpi_setup::kOutputs];
extern uint16_t TallySetup_GpiOutput_Last[gpi_setup::kOutputs];
extern uint16_t TallyBack_GpiInput, TallyBack_GpiOutput;

// The enable-control chain: indexes (trigger - 1) of the assigned input
// triggers whose action or second action is 4101, ascending.
struct GpiEnableCtrl_t {
  uint16_t head, capacity;
  uint16_t* links;
};
extern GpiEnableCtrl_t GpiEnableCtrl_DCU;
extern uint16_t GpiEnable_DCU[50];

// ---- the section (null before the setup master is mapped) ----
uint8_t* gpiSetup_Payload();
bool gpiSetup_ReadIn(int index, GpiInRecord* out);  // record 0..51
bool gpiSetup_ReadOut(int index, GpiOutRecord* out);
// Format-change words of record 0..51: 0..3 and 8..11 from the 16-byte
// record, 4..7 from the 8-byte record (the engine's order).
bool gpiSetup_ReadFc(int index, uint16_t out[12]);
// Use byte of input 1..136 / output 1..648 (0 when unmapped).
int gpiSetup_InUse(int input);
int gpiSetup_OutUse(int output);
// Under the setup lock: the use byte of every output 1..648 (a byte 0 is
// stored as 255 first; 255 each without a setup master) and the unit byte
// of output trigger records 0..50.
void gpiSetup_TakeOutputUses(uint8_t use[gpi_setup::kOutputs], uint8_t unit[51]);

// ---- item codec: write 1 set, 0 read; the id with bit 15 for a set ----
// Every reply goes to the menu through tallySetup_send_genMsg.
void getSetupdataDcuGpi(int write, int id, int length, const uint8_t* msg);
// A general message of sub-type 12 to the menu: {1, 9, 12, len, bytes}.
int tallySetup_send_genMsg(int length, const uint8_t* bytes);

// ---- maps and tables ----
void setTallySetup_GpiInput(int input, int use);
void setTallySetup_GpiOutput(int output, int use);
void setTallySetupUniq_GpiInput(int input, int trigger);
void setTallySetupUniq_GpiOutput(int output, int trigger);
void constructTallySetup_GpiInputTally();
// Takes the setup lock: the input tables rebuilt after an external box
// or enable-type change, and every input whose use changed reported.
void gpiSetup_RebuildInputTables();
// Likewise, after input 1..136 (output 1..648) was given `use`; an input
// (output) outside that range changes no map.
void gpiSetup_AssignInputAndRebuild(int input, int use);
void gpiSetup_AssignOutputAndRebuild(int output, int use);
void constructTallySetup_GpiOutputTally();
void constructTallySetup_GpiInput();
void constructTallySetup_GpiOutput();
int checkTallyConfigEnable_GpiInput(int input);
int checkTallyConfigEnable_GpiOutput(int output);
void getCurrentTallySetup_GpiInput(uint8_t out[gpi_setup::kInputs]);
void getCurrentTallySetup_GpiOutput(uint8_t out[gpi_setup::kOutputs]);
void notifyTallySetup_GpiInput(int input);
void notifyTallySetup_GpiOutput(int output);
void notifyTallySetup_GpiInputAction(int index);
void notifyTallySetup_GpiInputFCAction(int index, int slot);
void notifyTallySetup_GpiOutputAction(int index);
int notifyTallySetup_GpiInputDiff(const uint8_t* before, const uint8_t* after, int count);
int notifyTallySetup_GpiOutputDiff(const uint8_t* before, const uint8_t* after, int count);
int sendTallyBack_TallySetup_Gpi();
// Caller holds the setup lock (a step of a setup load).
void startAllTallyBack_GpiAssign();
void notifyTallySetup_GpiAction();
void invalidSetupdataDcuGpi_InputFcAction();
void convertSetupdataDcuGpi_InputFcAction();
void adjustSetupdataDcuGpi_InputFcAction();

// ---- enable control ----
void initGpiEnableCtrl_DCU();
void addGpiEnableCtrl_DCU(int index);
void removeGpiEnableCtrl_DCU(int index);
int getCurrentEnableControl_DCU();
int checkEnableCtrlAction(int code);
int checkGpiEnableCtrl_DCU(int action, int secondAction, int mode);
// The same check against a chain head the engine took at the start of its
// pass (the engine reads the chain only there).
int gpiEnableCtrl_Check(uint16_t head, int action, int secondAction, int mode);

// Steps of a tally setup load (the loader holds the setup lock around
// the whole load, so that neither the menu thread nor the engine sees a
// half-loaded setup): the output
// maps recorded before the file is copied, the format-change data
// invalidated, the assignments cleared; after it the format-change data
// converted and adjusted, the tables rebuilt with the chain and the engine
// reloaded, every trigger record queued for report back, and the port
// report back restarted.
void TallySetup_GpiOutput_LastRecord();
void gpiFormatChange_Invalidate();
void gpiAssign_FillUnset();
void gpiFormatChange_ConvertAdjust();
void gpiTables_Rebuild();
void gpiReportBack_Clear();

void gpiSetup_ResetForTest();
