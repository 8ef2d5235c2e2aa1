// Shot box and master snapshot recall: a register's bodies become the
// register entry groups of auto execution, and when auto execution
// reaches its group step the snapshots and key snapshots are recalled,
// the snapshots of one register together in one field.
#pragma once
#include <cstdint>

#include "pnlmain_v/pnlmain_v_log.h"

struct KfAutoxInf_t;

constexpr int TLSS_PACKETS = 56;
constexpr int TLKSS_PACKETS = 48;
struct TlssPacket {
  REGION_SELECT group;
  int32_t reg;  // -1 free
};
struct TlKssPacket {
  int32_t reg;  // 0 free
  int32_t region;
  int32_t key;
  int32_t attr;
};
extern TlssPacket g_tlss_packet[TLSS_PACKETS];
extern TlKssPacket tl_kss_packet[TLKSS_PACKETS];

// Commands 35 (mode 0, shot box) and 36 (mode 1, master snapshot): the
// payload carries the register's address and the option byte.
void TLSB_RecvRecall(const uint8_t* payload, int mode);
void TLSB_RecvRecallShotBox(const uint8_t* payload);
void TLSB_RecvRecallMaster(const uint8_t* payload);
// Fills the record from the register and starts auto execution (state
// 1); an empty or unfilled register changes nothing.
void TLSB_MakeAutoxInf(KfAutoxInf_t* rec, const void* reg, uint8_t option, int mode);
// Fields a snapshot recall needs.
int TLSS_GetDelay();
// The group step of auto execution (state 2 only).
void TLSS_AutoExecute(KfAutoxInf_t* rec);
void TLKSS_AutoExecute(KfAutoxInf_t* rec);
void TLSS_PacketPush(int region, int reg);
void TLSS_PacketPop();
