// The DME processors' snapshot regions (one per channel 0..3 of host slots
// 3..6), their registers as views into the DME status image, and the DME
// snapshot engine of each processor (packet id 8, one command for every
// collected channel).
#pragma once
#include <cstdint>

#include "snapshot/ss_model.h"
#include "snapshot/ss_zvk.h"

// The placeholder label of a register the DME has not reported yet.
extern const char kSsQdePlaceholderLabel[9];

struct SS_QDERegionData;
// A register's body: the DME processor id (0..3) and the owner region.
struct SS_QDERegisterBody {
  int qdeId;
  const SS_PhsRgn* owner;
};
struct SS_QDERegionData {
  int channel;  // 0..3
  SS_StoreStatus storeStat;
  SS_SSEngn* engine;
  SS_QDERegisterBody body;
  SS_EffectRegionData eff;  // the channel bit and 0
  SS_PhsRgn effRgn;
};
struct SS_QDESSEngnData {
  int32_t host;    // 3..6
  uint8_t bitmap;  // channel c sets bits c and c + 4
  SS_Attr values;
  SS_Attr mask;
};

// Region of host 3..6, channel 0..3, created on first use; null otherwise.
const SS_PhsRgn* SS_QDERegion_getStrct(int host, int channel);
SS_QDERegionData* SS_QDERegion_getData(const SS_PhsRgn* r);
// Writes n into the image's current register (-1 for 0).
void SS_QDERegion_setCurRegNo(const SS_PhsRgn* r, int n);
int SS_QDERegion_getChBmp(const SS_QDERegionData* d);  // 1 << channel
int SS_QDERegion_getRgnID(const SS_PhsRgn* r);         // the channel
// Every region and engine back to not created (finalisation and tests).
void SS_QDERegion_initStrct();

// Writers for the DME answer decoders, on a register view of a DME region.
void SS_QDERegister_setExist(SS_Register* v, int on);  // registers 1..99
void SS_QDERegister_setLock(SS_Register* v, int on);   // registers 1..99
void SS_QDERegister_setEffDiss(SS_Register* v, int on);  // 0..99
// The two BCD bytes, first one high (FF..: unknown).
void SS_QDERegister_setDissDur(SS_Register* v, uint16_t bcd);  // 0..99
void SS_QDERegister_setLabel(SS_Register* v, const char* text);  // 1..99, 8 characters kept
const char* SS_QDERegister_getLabel(const SS_Register* v);
bool SS_QDERegister_isFilled(const SS_Register* v);
bool SS_QDERegister_isLocked(const SS_Register* v);
void SS_QDERegister_getAttr(const SS_Register* v, SS_Attr* out);

// Engine of host 3..6, created on first use; null otherwise.
SS_SSEngn* SS_QDESSEngn_getStrct(int host);
SS_QDESSEngnData* SS_QDESSEngn_getData(SS_SSEngn* e);
int SS_QDESSEngn_getQDEID(int host);  // 0..3, 4 for another host
const char* SS_QDESSEngn_getName(const SS_SSEngn* e);  // "QDE1".."QDE4", "UNKNOWN"
void SS_QDESSEngn_initStrct();
bool SS_QDESSEngn_store(SS_SSEngn* e, int16_t n);
bool SS_QDESSEngn_recall(SS_SSEngn* e, int16_t n);
bool SS_QDESSEngn_recallUndo(SS_SSEngn* e);
bool SS_QDESSEngn_storeUndo(SS_SSEngn* e);
bool SS_QDESSEngn_deleteMulti(SS_SSEngn* e, int16_t first, int16_t last);
bool SS_QDESSEngn__sendAttr(SS_SSEngn* e, int16_t n);
