// Command and message send functions of the panel logic: processor
// commands through the command queue of "Cmd Handler" (sent in the next
// field) or handed at once to the processor link with the urgent send
// type; menu messages to the menu link's panel stream; the conversions
// between the ME numberings of the switcher's MP2 mode; the trackball's
// DME channel exchange with the menu.  Callable from any panel thread;
// every message is built on the stack.
#pragma once
#include <cstdint>

constexpr int kPnlSendDataMax = 1500;    // data of one command-queue message
constexpr int kPnlUrgentPacketMax = 1032;  // id byte and data of an urgent packet

// ---- queued processor commands ------------------------------------------------------------
// The caller's bytes are the packet (first byte the packet id).  False
// without sending when the command queue is missing or the data is empty
// or above 1,500 bytes (logged); false when the queue was full.
bool pnlMain_sendMess(int target, const uint8_t* data, int length);
// Packet = id byte + the caller's bytes.
bool pnlMain_sendMessPID(int target, int packet_id, const uint8_t* data, int length);
// On behalf of ME 0..5: false for an ME above 5; true without sending for
// a protected or delegation-inhibited ME; in simul mode 2 target 1
// becomes 128.
bool pnlMain_sendMessPID_ME(int target, int packet_id, const uint8_t* data, int length, int me);
// In simul mode 2: 1 -> 128, 3 -> 129, 4 -> 130.
bool pnlMain_sendMessPID_Dual(int target, int packet_id, const uint8_t* data, int length);

// ---- urgent processor commands ----------------------------------------------------------------
// duvApl_send(target, packet, length + 1, 1, 0); a packet above 1,032
// bytes is refused (logged) with 0.
int pnlMain_sendMessPID_U(int target, int packet_id, const uint8_t* data, int length);
int pnlMain_sendMessPID_ME_U(int target, int packet_id, const uint8_t* data, int length, int me);
int pnlMain_sendMessPID_Dual_U(int target, int packet_id, const uint8_t* data, int length);

// The target after the simul-mode mapping (pure).
int pnlMain_mapTargetME(int target, int simul_mode);
int pnlMain_mapTargetDual(int target, int simul_mode);

// ---- ME numberings -------------------------------------------------------------------------------
int MP2Cvt_EffMP2toStd(int eff_id);
int MP2Cvt_MacEfftoStd(int mac_id);
int MP2Cvt_EffMP2BothtoMain(int eff_id);
int MP2Cvt_MacEffMP2BothtoMain(int mac_id);
bool MP2Cvt_MacEfftoROV3_TransEACVT(int mac_id, uint8_t* me, uint8_t* kind, uint8_t* sub_flag, uint8_t* me2);
bool MP2Cvt_EfftoMacEff(int eff_id, uint8_t* mac_id);
bool MP2Cvt_EffBothtoMacEff(int both_id, uint8_t* main_mac_id, uint8_t* sub_mac_id);
bool MP2Cvt_EffMP2toMacEff(int me, int kind, uint8_t* mac_id);

// ---- menu messages ---------------------------------------------------------------------------------
// Each is logged in "pnlmain.send.menu_if" and handed to the menu link;
// the menu link's result (not 0 when queued).
int pnlMain_send_pageSwMsg(const char* text);
int Pnlmain_SendMsg_KeyPage(int me, int key);
int pnlMain_send_dmeChMsg(int kind, uint16_t mask_a, uint16_t mask_b);
// General message; the data starts with its 16-bit code in host order
// and is converted to the stream's byte order here.  0 for a length
// outside 2..1,502.
int pnlMain_send_genMsg(int sub_type, int length, const uint8_t* data);

// ---- DME channel exchange of the trackball -------------------------------------------------------
struct PnlDmeChRecord {
  int32_t direction;  // 0 query, 1 set
  int32_t kind;       // 0 channel assignment, 1 selected channel
  uint16_t mask_a;
  uint16_t mask_b;
};
int pnlMain_Pnu_X_TB_recv_dmeChMsg(PnlDmeChRecord* record);
