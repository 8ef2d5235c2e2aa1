// QW-NET connection control: unit 1 registers the panel with the primary
// and the secondary HCQ server through the one client object and keeps
// both connections up ("QwnetExt"); the event handler turns the client's
// reports into receive-queue messages for units 1 and 2.
#pragma once
#include <string>

#include "qwnet/qwnet_client.h"

enum QwnetServerIndex_t { QWNET_HCQ_PRIMARY = 0, QWNET_HCQ_BACKUP = 1 };

extern "C" {
bool QwnetConnectionCtrl_Initialize();
bool QwnetConnectionCtrl_ConnectToHcq(int index);
bool QwnetConnectionCtrl_DisconnectHcq(int index);
bool QwnetConnectionCtrl_IsConnected(int index);
bool QwnetConnectionCtrl_IsConnecting(int index);
void QwnetConnectionCtrl_EnableConnection(int index);
void QwnetConnectionCtrl_DisableConnection(int index);
qwnet::ExternalControlClient* QwnetConnectionCtrl_GetClient();
bool QwnetConnectionCtrl_IsWroteHcqSetting(int index);
void QwnetExt_ThreadRun();
void QwnetExt_ThreadHalt();
}

// The device information as registered (tests).
const qwnet::DeviceInfo& QwnetConnectionCtrl_DeviceInfo();
// The product identification table's model, serial number and version of
// the first complete considered line of `path`; false when none (logged).
bool QwnetConnectionCtrl_ReadProductTable(const char* path, std::string* model, std::string* serial,
                                          std::string* version);
// One keeper pass without its sleep (tests).
void QwnetExt_Pass();
// The keeper's start on the calling thread, and its finalisation (tests).
void QwnetExt_Initialize();
void QwnetExt_Finalize();
// Forget the flags and the keeper data (tests only).
void QwnetExt_ResetForTest();
