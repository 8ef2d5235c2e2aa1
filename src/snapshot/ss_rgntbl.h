// The region table: which physical regions make up a logical region in a
// global mode, and the logical region lookups that read register numbers,
// labels and states through it.
#pragma once
#include <cstdint>

#include "snapshot/ss_model.h"
#include "snapshot/ss_region.h"

constexpr int SS_RGNTBL_IDS = 32;  // ids with their own groups in a table
struct SS_RgnTbl {
  SS_PhsRgnGrp ss[SS_RGNTBL_IDS];
  SS_PhsRgnGrp eff[SS_RGNTBL_IDS];
  const SS_PhsRgn* ssArr[SS_RGNTBL_IDS][2];
  const SS_PhsRgn* effArr[SS_RGNTBL_IDS][2];
};

// The table for the current setup (dual simultaneous when Simul mode is 2),
// built on first use.  A published table is never changed: a rebuild
// makes a new one and publishes it whole.
SS_RgnTbl* SS_RgnTbl_getStrct();
// Both tables are rebuilt at their next use.
void SS_RgnTbl_reconstruct();
// Region index of switcher host h (1..2) or channel of a DME (3..6).
bool SS_RgnTbl_addRgnAsgn(SS_RgnTbl* t, int id, int host, int index);
// The group of id in the mode; the vacant group (never null) when none.
const SS_PhsRgnGrp* SS_RgnTbl_getPhsRgnGrp(SS_RgnTbl* t, int id, const NU_GlblMode* mode);
// The same without the protect-mode test.
const SS_PhsRgnGrp* SS_RgnTbl_getPhsRgnGrp_ActiveRgn(SS_RgnTbl* t, int id, const NU_GlblMode* mode);
void SS_RgnTbl_updateDevRgn();
void SS_RgnTbl_initDevRgns();
// The device group of id 32..47 for the mode; null for other ids.
SS_PhsRgnGrp* SS_RgnTbl_getDevRgns(int id, const NU_GlblMode* mode);
// The one empty group every id without regions reads.
const SS_PhsRgnGrp* SS_RgnTbl_vacant();

// ---- logical region lookups ----------------------------------------------------------------
const SS_PhsRgnGrp* SS_Region_getPhsRgnGrp(int id, const NU_GlblMode* mode);
const SS_PhsRgn* SS_Region_getPhsRgn(int id, const NU_GlblMode* mode);
int SS_Region_getCurRegNo(int id, const NU_GlblMode* mode);
int SS_Region_getSSCurRegNo(int id);
int SS_Region_getEFFCurRegNo(int id);
const char* SS_Region_getLabel(int id, int n, const NU_GlblMode* mode);
const char* SS_Region_getSSLabel(int id, int n);
bool SS_Region_isFilled(int id, int n, const NU_GlblMode* mode);
bool SS_Region_SSisFilled(int id, int n);
bool SS_Region_isLocked(int id, int n, const NU_GlblMode* mode);
void SS_Region_getAttr(int id, int n, SS_Attr* attr);
SS_StoreStatus* SS_Region_getStoreStat(int id);
bool SS_Region_isReferable(int id);
