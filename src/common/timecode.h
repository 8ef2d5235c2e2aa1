// Timecode arithmetic: positions and durations counted in video fields
// for a rate type, folded into one day (positions) or half a day either
// way (durations), compared on the 24-hour circle and converted to and
// from packed BCD HH MM SS FF (59.94 drop frame included).
#pragma once
#include <cstdint>

// Rate types; 5 only marks the invalid result of an incompatible subtraction.
enum TcRateType : uint8_t {
  TC_RATE_UNSPEC = 0,  // counted as 30 frames
  TC_RATE_30 = 1,
  TC_RATE_30DF = 2,  // 29.97 drop frame
  TC_RATE_25 = 3,
  TC_RATE_24 = 4,
  TC_RATE_INVALID = 5,
};

// Columns of tcinfo: fields per ...
enum TcInfoItem {
  TC_INF_DAY = 0,
  TC_INF_HALFDAY = 1,
  TC_INF_10HOUR = 2,
  TC_INF_10MIN = 3,
  TC_INF_MIN = 4,
  TC_INF_10SEC = 5,
  TC_INF_SEC = 6,
};

struct TcTime_t {
  int32_t field;
  uint8_t type;
};
typedef TcTime_t TcPos_t;
typedef TcTime_t TcDur_t;

extern const int32_t tcinfo[5][7];

int TcSetPosData(TcPos_t* pos, int32_t field, uint8_t type);
int TcSetDurData(TcDur_t* dur, int32_t field, uint8_t type);
void TcSetDurField(TcDur_t* dur, int32_t field);
void TcSetPosType(TcPos_t* pos, uint8_t type);
int32_t TcGetDurField(const TcDur_t* dur);
uint8_t TcGetDurType(const TcDur_t* dur);

// 0, or -1 (type above 4, or still outside one day after one fold).
int TcSetPosNorm(TcPos_t* pos);
// 1 (0 or positive), 2 (negative), -1 (type above 4 or still outside).
int TcSetDurNorm(TcDur_t* dur);
int TcAddPosDur(TcPos_t* result, const TcPos_t* pos, int32_t field);
int TcSubPosDur(TcPos_t* result, const TcPos_t* pos, int32_t field);
int TcSubPosPos(TcDur_t* result, const TcPos_t* a, const TcPos_t* b);
// 3 when a is at or after b, 4 when before (the shorter way round the
// day); -1 for incompatible types.
int TcCmpPosPos(const TcPos_t* a, const TcPos_t* b);

int TcCnvFieldHMSF(uint32_t* out, int32_t field, uint8_t type);
int TcCnvPosHMSF(uint32_t* out, const TcPos_t* pos);
int TcCnvHMSFField(int32_t* out, uint32_t hmsf, uint8_t type);
int TcCnvHMSFPos(TcPos_t* pos, uint32_t hmsf);
int32_t TcGetInfField(int item, int type);

// The system's rate type from the system setup (0 when it is not there).
int sysGetSystemTCRef();
int sysGetSystemTCRefDetail();
