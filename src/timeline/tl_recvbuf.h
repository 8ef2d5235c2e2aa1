// The receive buffers of the three keyframe engine mirrors (switcher,
// DME, panel): one per engine region, holding the engine's answers in
// host order.  The mirrors write them; the status records of the menu
// display and the ten-key read them.  Times are the engines' 4-byte
// keyframe timecodes, BCD frames, seconds, minutes, hours in memory.
#pragma once
#include <cstdint>

// Receive map bits shared by the three mirrors.
enum : uint64_t {
  TLRM_CUR_TIME = 0x1,
  TLRM_KF_DUR = 0x10,
  TLRM_RUN_STAT = 0x40,
  TLRM_RGN_RUN_STAT = 0x80,
  TLRM_CUR_KF = 0x800,
  TLRM_CUR_REG = 0x10000,
  TLRM_REG_EXIST = 0x20000,
  TLRM_REG_LOCK = 0x40000,
  TLRM_LOOP = 0x80000,
  // what the current timeline status needs received once
  TLRM_STS_EVER = 0x808C1,
  // what the current timeline information needs valid
  TLRM_INF = 0xFE01E,
  // what a register status needs valid
  TLRM_REG = 0x60000,
};

struct ZvkRecvBuf_t {
  uint8_t curTime[4];
  uint8_t endTime[4];
  uint8_t effDelay[4];
  uint8_t durTime[4];
  uint16_t kfDur[100];
  uint16_t kfDurCount;
  uint8_t editStat[3];
  uint8_t exeRunStat[3];
  uint8_t rgnRunStat;
  uint8_t videoMode;
  uint8_t storeUndo;
  uint8_t recallUndo;
  uint32_t running;
  uint16_t curKfNo;
  uint16_t firstKfNo;
  uint16_t numOfKf;
  uint16_t memRemain[2];
  uint16_t loopFrom;
  uint16_t loopTo;
  uint8_t loopCount;
  uint8_t loopEnable;
  uint16_t curRegNo;
  uint8_t regExist[13];
  uint8_t regLock[13];
  uint8_t regLabel[100][8];
  uint16_t dissolve[100];
  uint64_t recvMap;
  uint64_t recvEver;
  uint8_t labelValid[13];
  uint8_t regChanged[13];
  uint8_t faderActive;
  uint8_t faderDir;
};

struct QdeRecvBuf_t {
  uint8_t curTime[4];
  uint8_t endTime[4];
  uint8_t effDelay[4];
  uint8_t durTime[4];
  uint16_t kfDur[100];
  uint16_t kfDurCount;
  uint8_t editStat[3];
  uint8_t exeRunStat[3];
  uint8_t rgnRunStat;
  uint8_t videoMode;
  uint8_t storeUndo;
  uint8_t recallUndo;
  int32_t running;
  uint16_t curKfNo;
  uint16_t firstKfNo;
  uint16_t numOfKf;
  uint16_t memRemain[2];
  uint16_t loopFrom;
  uint16_t loopTo;
  uint8_t loopCount;
  uint8_t loopEnable;
  uint16_t curRegNo;
  uint8_t regExist[52];
  uint8_t regLock[52];
  uint8_t regLabel[400][8];
  uint16_t dissolve[400];
  uint64_t recvMap;
  uint64_t recvEver;
  uint8_t labelValid[52];
  uint8_t regChanged[52];
  uint8_t faderActive;
  uint8_t faderDir;
};

struct PnlRecvBuf_t {
  uint8_t curTime[4];
  uint8_t durTime[4];
  uint8_t endTime[4];
  uint8_t effDelay[4];
  uint16_t kfDur[100];
  uint16_t kfDurCount;
  uint16_t curKfNo;
  uint16_t memRemain[2];
  uint16_t numOfKf;
  uint16_t firstKfNo;
  uint8_t editStat[3];
  uint8_t exeRunStat[3];
  uint8_t rgnRunStat;
  uint8_t videoMode;
  uint8_t storeUndo;
  uint8_t recallUndo;
  uint8_t spare1[2];
  int32_t running;
  uint16_t loopFrom;
  uint16_t loopTo;
  uint8_t loopCount;
  uint8_t loopEnable;
  uint16_t curRegNo;
  uint8_t regExist[32];
  uint8_t regLock[32];
  uint8_t labelValid[32];
  uint8_t regLabel[251][8];
  uint16_t dissolve[251];
  uint8_t spare2[6];
  uint64_t recvMap;
  uint64_t recvEver;
  uint8_t regChanged[32];
  uint8_t faderActive;
  uint8_t faderDir;
};
