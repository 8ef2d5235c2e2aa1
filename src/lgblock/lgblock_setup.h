// The setup store as the block model sees it: the engineering setup bytes
// it reads by offset and the accessors it calls.  Every offset is checked
// against the engineering buffer; a read past it gives the neutral value.
#pragma once
#include <cstddef>
#include <cstdint>

// Engineering setup offsets read or written by the block model.
namespace lgstup {
constexpr size_t ENG_SIZE = 93424;
constexpr size_t XPT_ASSIGN = 0;          // 15 crosspoint tables of 600
constexpr size_t XPT_TABLE_SIZE = 600;
constexpr int XPT_TABLES = 15;
constexpr size_t AUX_DELEG_ASSIGN = 9182;  // 2 rows of 256
constexpr size_t AUX_SHIFT_MODE = 9694;    // 2 bytes
constexpr size_t ME_ASSIGN = 9797;        // one byte per line 0..15
constexpr size_t REGION_SELECT_ALL = 16599;   // one byte per region code 0..132
constexpr size_t REGION_SELECT_ALL_SIZE = 133;
constexpr size_t MACRO_BUTTON_ASSIGN = 16948;  // 6 entries of 3 bytes
constexpr size_t MACRO_BUTTON_ASSIGN_SIZE = 18;
constexpr size_t COMPACT_KEY_ASSIGN = 16996;  // 8 bytes per line 0..6
constexpr size_t COMPACT_KEY_LINE_SIZE = 8;
constexpr int COMPACT_KEY_LINES = 7;
constexpr size_t KEYDELEG_AUX_ASSIGN = 23016;  // 11 rows of 70
constexpr size_t KEYDELEG_AUX_ASSIGN_SIZE = 770;
constexpr size_t KEYDELEG_AUX = 55712;         // 12 rows of 72
constexpr size_t KEYDELEG_AUX_SIZE = 864;
constexpr size_t EXT_PORT_ASSIGN = 22176;  // ME of lines 4, 5, 6
constexpr size_t EXCEPT_41_BYTE = 10036;
constexpr size_t TENKEY_RGN_ASSIGN = 10057;  // 8 bytes per region key 0..31
constexpr size_t TENKEY_RGN_ASSIGN_SIZE = 256;
constexpr size_t TRANS_FUNC_A = 23960;     // + 864 m + 432 s + 16 k, 64-bit code
constexpr size_t TRANS_FUNC_B = 29144;     // + 256 (2 m + s) + 16 j
constexpr size_t TB_ASSIGN = 38360;        // + 16 slot
constexpr size_t FLEX_ASSIGN = 39064;      // + 448 r + 16 i
constexpr size_t UTIL_ASSIGN = 54672;      // + 272 u + 8 k
constexpr size_t UTIL_DARK_STATE = 55668;
}  // namespace lgstup

// Engineering bytes (0 past the buffer or without one).
uint8_t lgStup_engByte(size_t offset);
void lgStup_setEngByte(size_t offset, uint8_t value);
// Little-endian 64-bit value; false (and *value untouched) past the buffer.
bool lgStup_engI64(size_t offset, int64_t* value);

// The ME line assignment byte of a line (255 for a line above 15).
uint8_t lgStup_meAssign(int line);
// pnlStup_MeAssingSetMe: stores a line's ME (and its line default).
void lgStup_setMeAssign(int line, uint8_t value);
// The second per-line array: only lines 4, 5, 6 have a byte.
void lgStup_setExtPortAssign(int line, uint8_t value);
int lgStup_mainSub(int me, int line);  // pnlStup_GetMeAssignMainSub
int lgStup_sideFlag(int row);          // pnlStup_GetSidFlgBtnAsn
int lgStup_simulMode();                // pnlStup_getSimulMode
uint32_t lgStup_meProtectMode();       // pnlStup_getMeProtectMode
void lgStup_setForceKeyDelegMode();    // SetForce_KeyDelegMode

// Except-init flags and start-up state of the second stage of the work
// buffer initialisation.
bool lgStup_exceptInitCheck(int item);
void lgStup_exceptInitClear(int item);
// All-clear start or the setup state that asks for the factory values.
bool lgStup_factoryDefaultsDue();
// The setup defaults the second stage applies: one factory default of
// steps 4 and 6 (an LgSetupDefault), and those of steps 5 and 7.
void lgStup_runDefault(int which);
void lgStup_compactKeyBitAssignSet();
void lgStup_tenKeyRgnAssignInit();
void lgStup_tenKeyMdlAssign();
