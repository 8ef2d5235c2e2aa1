// Device command output: the commands of a timeline event's run record
// and of the manual device tracks, by the device type of the port.
#pragma once
#include <cstdint>

void TLKF_DevCmdOut(int device, const uint8_t* record, int action);
void tlDVEousCmdOut(int device, int unit, int port, int action, const uint8_t* record);
void tlESBusCmdOut(int unit, int port, int action, const uint8_t* record);
void TLKF_ManDevCmdOut(int device, int kind);
