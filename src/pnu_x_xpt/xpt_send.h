// What the crosspoint rows send: processor commands through the panel's
// send functions, menu pages and node-path requests.  The table defaults
// to the real functions; tests put their recorders in its place.
#pragma once
#include <cstdint>

struct XptSendFns {
  bool (*sendME)(int target, int packet_id, const uint8_t* data, int length, int me);
  int (*sendME_U)(int target, int packet_id, const uint8_t* data, int length, int me);
  bool (*sendDual)(int target, int packet_id, const uint8_t* data, int length);
  int (*pageSw)(const char* text);
  bool (*operate)(int kind, int block, const char* path);
  bool (*send)(int target, int packet_id, const uint8_t* data, int length);
  int (*genMsg)(int sub_type, int length, const uint8_t* data);
};

XptSendFns& Xpt_Send();
// Back to the real functions (tests).
void Xpt_SendResetForTest();
