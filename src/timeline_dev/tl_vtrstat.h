// Device status and current time queries of the timeline devices: the
// transport states by protocol family, the display status code, the lead
// time and the device's current position.
#pragma once
#include "common/timecode.h"

int TLKF_VtrGetStopStatus(int device);
int TLKF_VtrGetPlayStatus(int device);
int TLKF_VtrGetRecStatus(int device);
int TLKF_VtrGetRewStatus(int device);
int TLKF_VtrGetFFStatus(int device);
int TLKF_VtrGetCueupStatus(int device);
int TLKF_VtrGetCueupEndStatus(int device);
int TLKF_VtrGetDelay(int device);
int TLKF_VtrGetCurrentTime(int device, TcPos_t* pos);
int TLKF_VtrGetStatus(int device, int* code);
void TLKF_VtrReqStatusAll();
