// The switcher keyframe engine mirror's command handlers: each timeline
// command that names switcher regions becomes keyframe packets for the
// units whose regions it names (pool M; fast forward pool H), and the
// menu's register management becomes register packets for the writable
// regions.  `cmd` is the timeline command payload: bytes 0..11 its
// region selection.  Also the keyframe-number-to-time conversions of the
// goto and trim commands and the register test of recall.
#pragma once
#include <cstdint>

#include "snapshot/ss_region.h"
#include "timeline/timeline_slots.h"
#include "timeline/tl_recvbuf.h"

void TLKF_ZvkRecvStore(const uint8_t* cmd);
void TLKF_ZvkRecvRegUndo(const uint8_t* cmd);
void TLKF_ZvkRecvConstDur(const uint8_t* cmd);
void TLKF_ZvkRecvEffDur(const uint8_t* cmd);
void TLKF_ZvkRecvEffDelay(const uint8_t* cmd);
void TLKF_ZvkRecvKfDur(const uint8_t* cmd);
void TLKF_ZvkRecvInsert(const uint8_t* cmd);
// from/to: keyframe times (4 BCD bytes, frames first, in the low bytes
// first) and their indexes.
void TLKF_ZvkRecvModify(const uint8_t* cmd, int32_t from, int fromIdx, int32_t to, int toIdx);
void TLKF_ZvkRecvDelete(const uint8_t* cmd, int32_t from, int fromIdx, int32_t to, int toIdx);
void TLKF_ZvkRecvCopy(const uint8_t* cmd, int32_t from, int fromIdx, int32_t to, int toIdx);
void TLKF_ZvkRecvPaste(const uint8_t* cmd);
void TLKF_ZvkRecvUndo(const uint8_t* cmd);
void TLKF_ZvkRecvPause(const uint8_t* cmd);
void TLKF_ZvkRecvGotoTc(const uint8_t* cmd);
void TLKF_ZvkRecvGotoKf(const uint8_t* cmd, int32_t time, int index, int maxDelay);
void TLKF_ZvkRecvRunDir(const uint8_t* cmd);
void TLKF_ZvkRecvNormRev(const uint8_t* cmd);
void TLKF_ZvkRecvEffLoop(const uint8_t* cmd);
void TLKF_ZvkRecvStopNext(const uint8_t* cmd);
void TLKF_ZvkRecvStop(const uint8_t* cmd);
void TLKF_ZvkRecvFF(const uint8_t* cmd);
void TLKF_ZvkRecvJogCtl(const uint8_t* cmd);
void TLKF_ZvkRecvEffDiss(const uint8_t* cmd);
void TLKF_ZvkRecvLoop(const uint8_t* cmd, const PHS_REGION_SELECT* phsSel);
void TLKF_ZvkRecvFader(const uint8_t* cmd, int dir);

// ---- register management (writable regions only, pool M) ----
void TLMN_ZvkRecvRegCopy(const REGION_SELECT* src, uint16_t first, uint16_t last, const REGION_SELECT* dst,
                         uint16_t dstReg, uint8_t option);
void TLMN_ZvkRecvRegMove(const REGION_SELECT* src, uint16_t first, uint16_t last, const REGION_SELECT* dst,
                         uint16_t dstReg, uint8_t option);
// kind 0 copy, 1 move; any other kind sends nothing.
void tlmn_zvk_recv_reg(int kind, const REGION_SELECT* src, uint16_t first, uint16_t last, const REGION_SELECT* dst,
                       uint16_t dstReg, uint8_t option);
void TLMN_ZvkRecvRegSwap(const REGION_SELECT* src, uint16_t first, uint16_t last, const REGION_SELECT* dst,
                         uint16_t dstReg, uint8_t option);
void TLMN_ZvkRecvRegMerge(const REGION_SELECT* src, uint16_t srcReg, const REGION_SELECT* dst, uint16_t dstReg);
void TLMN_ZvkRecvRegDelete(const REGION_SELECT* sel, uint16_t first, uint16_t last);
void TLMN_ZvkRecvRegDeleteByForce(const REGION_SELECT* sel, uint16_t first, uint16_t last);
void TLMN_ZvkRecvRegLock(const REGION_SELECT* sel, uint16_t first, uint16_t last, uint8_t lock);
void TLMN_ZvkRecvRegName(const REGION_SELECT* sel, uint16_t reg, const uint8_t label[8]);
void TLMN_ZvkRecvRegEffDiss(const REGION_SELECT* sel, uint16_t reg, uint16_t second, uint16_t word);
void TLMN_ZvkRecvTmpEffDiss(const REGION_SELECT* sel, uint16_t word);

// ---- conversions (short hold of the mirror's lock); 0: no buffer ----
// Time (BCD, frames first, low byte first) and index of keyframe k.
void cvtZvkKftoTime(const ZvkRecvBuf_t* buffer, int k, int32_t* outTime, int* outIndex);
int TLKF_ZvkCvtGotoKf(const uint8_t* cmd, int32_t* outTime, int* outIndex);
// A negative trim off a keyframe is moved one on, written back into the
// command.
int TLKF_ZvkCvtTrimKf(uint8_t* cmd, int32_t* outTime, int* outIndex);
int TLKF_ZvkCvtKfToTime(const REGION_SELECT* sel, uint16_t k, int32_t* outTime, int* outIndex);
int TLKF_ZvkChkRegExist(const REGION_SELECT* sel, int reg);
