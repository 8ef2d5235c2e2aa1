// What the switchers and the two main DCUs report for the tallies: the
// serial tally records of each switcher, its fixed outputs and AUX
// assignments, the primary numbers of its bus entries and the DCUs' GPI
// inputs.  Read on (re)connection, decoded every field on the Tally
// thread, and turned into recomputation triggers.
#pragma once
#include <atomic>
#include <cstdint>

namespace tally_decode {
constexpr int kItems = 86;
constexpr int kOutputs = 48;
constexpr int kBusEntries = 300;
constexpr int kPrimaries = 350;
constexpr int kBusKeys = 350;
}  // namespace tally_decode

// Serial tally.
extern uint8_t tally_active_check[2][tally_decode::kItems];
extern uint8_t data_saveSW[2][tally_decode::kItems][40];
extern uint16_t onair_save[2][tally_decode::kItems][20];
// Set on the processor link's thread, taken here.
extern std::atomic<uint8_t> zvk_init_read_f[2];
// Switcher A (B) tally data changed; also raised by the processor link.
extern uint8_t tallyproc_check_buff[2];
// Switcher outputs.
extern uint16_t tallyFixInfo[2][tally_decode::kOutputs][2];
extern uint16_t fixed_out[2][tally_decode::kItems];
extern uint16_t xptOutAuxAssign_table[2][tally_decode::kOutputs];
extern uint8_t xptOutAuxAssign_SendFlag[2][tally_decode::kOutputs];
extern uint8_t xptBusId_pnlStupBlock[2][50];
extern uint8_t outPutAssign_chengreq_flag;
extern uint16_t outputAssign_counter;
extern uint8_t lstOutAsnInf[2][tally_decode::kOutputs];
// Primary numbers.
extern uint16_t pair_prim[2][2][tally_decode::kBusEntries];
extern uint16_t prim_pair[2][2][tally_decode::kPrimaries];
extern uint16_t pair_prim_org[2][2][tally_decode::kBusEntries];
extern uint16_t wkSrcWidth[2];
extern uint8_t pair_prim_info_f, pair_prim_info_init_f;
// 2: the router-bus pair information is to be rebuilt (set by "Rlnk" on a
// reconnect and by "Tally"), 1: taken, 0: none yet.
extern std::atomic<uint8_t> pair_info_init;
extern uint16_t prmaryreq_counter;
// The panel's bus tables of each switcher, {bus entry (1-based, 0 none), half}.
struct XptPaino {
  uint16_t entry, half;
};
extern XptPaino xpt_paino[2][tally_decode::kBusKeys];
extern XptPaino org_xpt_paino[2][tally_decode::kBusKeys];
extern XptPaino ser_xpt_paino[2][tally_decode::kBusKeys];
// DCUs.
extern std::atomic<uint8_t> dcu_init_read_f[4];
extern uint8_t init_enable_flg[4];
extern uint8_t en_data_chg[4];
extern uint8_t enableA_info[13], enableB_info[13];
// Set by the command handler when a DCU reported its options.
extern std::atomic<uint8_t> dcuOptionInfoReport_flag[4];
// The flags of the fixed-output and AUX-name answers (taken by tally_check).
extern std::atomic<uint8_t> stally_fixed_flag, stally_auxname_flag;

// GPI input port bitmaps of DCU 1 and 2 (5 words of 16 bits each).
void Pnlmain_InitGpi_Dcu_In_Port_Bmp();
int Pnlmain_GetGpi_Dcu_In_Port_Bmp(int dcu, int word);
void Pnlmain_SetGpi_Dcu_In_Port_Bmp(int dcu, int word, uint16_t value);

// Requests.
void init_read_serial(int sw);
void init_readA_serial();
void init_readB_serial();
void init_read_fix_req(int sw);
void init_readA_fix_req();
void init_readB_fix_req();
void init_read_aux_name_req(int host_index);
void init_read_dcuA();
void init_read_dcuB();

// Notifications from the processor link and the DCU thread.
void stally_active_req(int host);
// The Tally thread's pass: the hosts that became active since the last
// pass start their reads (after the pass's identification).
void stally_active_take();
void stally_fixed_info_check();
void stally_auxname_info_check();
void dcu_init_req(int dcu_index);
// Every primary's information has arrived (any thread): the Tally
// thread's next pass rebuilds the primary tables.
void sw_pairNo_table_assign_req();
void checkZvkTallyCommand(int unit, const uint8_t* packet, int length);

// Per field.
void sw_decode(int sw);
void swA_setup_fixedinfo();
void sw_setup_auxnameinfo();
void dcu_decode(int dcu);
void sw_pairNo_table_assignSW(int sw);
// 0 both complete, bit 0 switcher A incomplete, bit 1 switcher B.
int stally_act_check();

// Entry `index` of xptOutAuxAssign_table of switcher `sw`, read from any
// thread (0xFFFF, none, out of range).
int xptOutAuxAssign_get(int sw, int index);

// Primary number of crosspoint `code` on switcher `sw`: 1 and *primary, or 0.
int getTallyTablePrimNum(int sw, uint16_t code, uint16_t* primary);

// The re-entry code of primary number `primary` in the re-entry table of
// source width type 0..5, or -1 when the primary is no re-entry.
int tallyReentryCodeOfPrimary(int width_type, int primary);

// The status image of the host slot carrying switcher `sw` (null when
// the switcher is not identified).
uint8_t* tallyImg_Switcher(int sw);

void tallyDecode_ResetForTest();
