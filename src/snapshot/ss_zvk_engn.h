// The switcher's snapshot engine: one store, recall, undo or delete per
// operation naming every collected region, the attribute writes and
// queries, and the decoders of the switcher's attribute answers.
#pragma once
#include <cstdint>

#include "snapshot/ss_zvk.h"

// Attribute id to the switcher's attribute command (0 and a log for others).
int SS_ZVKSSEngn_getSspCmd2(int id);
// Region items, one per set bit in the switcher's order; value 2 is the
// query form (no value byte).  Gives the bytes written (at most 60).
int SS_ZVKSSEngn_setComplexRegion(uint8_t main, uint8_t second, uint8_t user, uint8_t* out, int value);
// The same with one sub-item each (at most 100 bytes).
int SS_ZVKSSEngn_setComplexRegionWithOneSubRegion(uint8_t main, uint8_t second, uint8_t user, int subId, uint8_t* out,
                                                  int value);
// Crosspoint-hold bus code of attribute id 4..16 for the bitmaps: -1
// outside 4..16, -2 when the bus has none.
int SS_ZVKSSEngn_getFullXptDisID(uint8_t main, uint8_t second, int id);
// 1234 -> 0x12 0x34.
void SS_ZVKSSEngn_encode2ByteBCD(int value, uint8_t* out);

bool SS_ZVKSSEngn_store(SS_SSEngn* e, int16_t n);
bool SS_ZVKSSEngn_recall(SS_SSEngn* e, int16_t n);
bool SS_ZVKSSEngn_undo(SS_SSEngn* e, int recallFlag);
bool SS_ZVKSSEngn_recallUndo(SS_SSEngn* e);
bool SS_ZVKSSEngn_storeUndo(SS_SSEngn* e);
bool SS_ZVKSSEngn_applyAttr(SS_SSEngn* e, int16_t n, const SS_Attr* values, const SS_Attr* mask);
bool SS_ZVKSSEngn_deleteMulti(SS_SSEngn* e, int16_t first, int16_t last);
bool SS_ZVKSSEngn__sendAttr(SS_SSEngn* e, int16_t n);
// Panel finalisation: releases the crosspoint-hold write buffer.  The
// write is built in the sender's own buffer for each region and nothing
// of it outlives the send, so there is nothing left to release; safe to
// call any number of times, and the engine keeps working afterwards.
void SS_ZVKSSEngn_memfreeXptHoldBuf();

bool SS_ZVKSSEngn_queryDiss(SS_SSEngn* e, int n, int* count);
bool SS_ZVKSSEngn_queryGPI(SS_SSEngn* e, int n, int* count);
bool SS_ZVKSSEngn_queryAutoTrans(SS_SSEngn* e, int n, int* count);
bool SS_ZVKSSEngn_queryDissDur(SS_SSEngn* e, int n, int* count);
// One query per bus of the collected main and second bitmaps; count gets
// the number sent.
bool SS_ZVKSSEngn_queryXptHold(SS_SSEngn* e, int n, int* count);
bool SS_ZVKSSEngn_queryLabel(SS_SSEngn* e, int n);
bool SS_ZVKSSEngn_queryLock(SS_SSEngn* e, int n);
bool SS_ZVKSSEngn_queryVcnt(SS_SSEngn* e, int n);
bool SS_ZVKSSEngn_queryUndoStatus(SS_SSEngn* e);

// Answer decoders: one region item of an answer about register n (data,
// the bytes left); the item's region joins the group; the result is the
// count of bytes to skip (all of them when the answer ends here).
typedef int (*SS_ZVKAttrSetter)(SS_SSEngn* e, int n, const uint8_t* data, int left, SS_PhsRgnGrp* group);
int SS_ZVKSSEngn_setDissOneRgn(SS_SSEngn* e, int n, const uint8_t* data, int left, SS_PhsRgnGrp* group);
int SS_ZVKSSEngn_setGpiOneRgn(SS_SSEngn* e, int n, const uint8_t* data, int left, SS_PhsRgnGrp* group);
int SS_ZVKSSEngn_setAutoTransOneRgn(SS_SSEngn* e, int n, const uint8_t* data, int left, SS_PhsRgnGrp* group);
int SS_ZVKSSEngn_setXptHoldOneRgn(SS_SSEngn* e, int n, const uint8_t* data, int left, SS_PhsRgnGrp* group);
int SS_ZVKSSEngn_setDissDurOneRgn(SS_SSEngn* e, int n, const uint8_t* data, int left, SS_PhsRgnGrp* group);
// Sets (or clears) attribute id of register n of the region.
void SS_ZVKSSEngn_setAttrToReg(const SS_PhsRgn* region, int n, int id, bool on);
