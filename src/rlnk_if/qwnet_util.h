// The QW-NET router state of this unit (ports 1..9999 on levels 1..8):
// availability, protect, crosspoints and the port names of eight alias
// groups, with the copies last reported to the router menu; the QW-NET
// tables of the tally setup; and the QW-NET settings of the setup image.
// One writer ("Qwnet"), readers without a lock: every element is a byte
// or an aligned 16-bit value.  Out of range: a getter answers the value
// named beside it, a setter changes nothing.
#pragma once
#include <cstdint>

constexpr int kQwnetPorts = 9999, kQwnetLevels = 8, kQwnetGroups = 8, kQwnetNameBytes = 16;
// One alias group: 9999 source names, then 9999 destination names.
constexpr int kQwnetGroupBytes = 2 * kQwnetPorts * kQwnetNameBytes;

// Records as the tables hold them.
struct QwnetExternalBoxRec {
  int16_t first, second, third;
  uint8_t fourth, reserved;
};
struct QwnetEnableTypeRec {
  uint8_t item, reserved0;
  int16_t first;
  uint8_t second, reserved1;
  int16_t third;
  uint8_t fourth, reserved2;
};
struct QwnetEnableNumberRec {
  int16_t number;
  uint8_t value, reserved;
};
// A wiring record and one side of a bus-link matrix entry.
struct QwnetPortRec {
  int16_t number;
  uint8_t value, reserved;
};
static_assert(sizeof(QwnetExternalBoxRec) == 8 && sizeof(QwnetEnableTypeRec) == 10 &&
              sizeof(QwnetEnableNumberRec) == 4 && sizeof(QwnetPortRec) == 4);

extern "C" {
// The seven router state tables to their start values: nothing available,
// every destination protected, no crosspoint, no names.
void QwnetUtil_Initialize();
void QwnetUtil_ClrDstStatus();
void QwnetUtil_ClrSrcStatus();
int QwnetUtil_GetDstStatus(int port, int level);  // 0
int QwnetUtil_GetSrcStatus(int port, int level);  // 0
void QwnetUtil_SetDstStatus(int port, int level, int value);
void QwnetUtil_SetSrcStatus(int port, int level, int value);
void QwnetUtil_ClrProtect();
int QwnetUtil_GetProtect(int destination);  // 1
void QwnetUtil_SetProtect(int destination, int value);
int QwnetUtil_CmpProtect();
void QwnetUtil_CpyProtect();
void QwnetUtil_ClrXptNumber();
// The source 1..9999, else -1.
int QwnetUtil_GetXptNumber(int destination, int level);
void QwnetUtil_SetXptNumber(int destination, int source, int level);
int QwnetUtil_CmpXptNumber(int level);  // 0
void QwnetUtil_CpyXptNumber(int level);
void QwnetUtil_ClrAliasName();
void QwnetUtil_GetAliasName(int group, uint8_t* buffer);
void QwnetUtil_SetAliasName(int group, const uint8_t* names);
void QwnetUtil_ClrAliasDstName(int group, int destination);
void QwnetUtil_ClrAliasSrcName(int group, int source);
void QwnetUtil_SetAliasDstName(int group, int destination, const char* name, int length);
void QwnetUtil_SetAliasSrcName(int group, int source, const char* name, int length);
// The stored name (length bytes, at most 16), or "DEST%04d" / "SRC %04d";
// the buffer holds length + 1 bytes (17 for a length of 16 or more).
void QwnetUtil_GetAliasDstName(int group, int destination, char* buffer, int length);
void QwnetUtil_GetAliasSrcName(int group, int source, char* buffer, int length);
// The same in the alias group of the setup.
void QwnetUtil_GetDiscriptionDstName(int destination, char* buffer, int length);
void QwnetUtil_GetDiscriptionSrcName(int source, char* buffer, int length);
int QwnetUtil_GetAliasGroupSetup();

void QwnetUtil_GetExternalBox(int index, QwnetExternalBoxRec* record);  // -1, -1, 0, 255
void QwnetUtil_SetExternalBox(int index, int first, int second, int fourth, int third);
void QwnetUtil_GetEnableType(int group, int item, QwnetEnableTypeRec* record);  // 0, -1, 255, -1, 0
void QwnetUtil_SetEnableType(int group, int item, int first, int second, int third, int fourth);
void QwnetUtil_GetEnableNumber(int index, QwnetEnableNumberRec* record);  // -1, 255
void QwnetUtil_SetEnableNumber(int index, int number, int value);

void QwnetUtil_GetWiringSetup(int source, int level, QwnetPortRec* record);  // -1, 255
void QwnetUtil_GetBusLinkMatrixDstSetup(int index, QwnetPortRec* record);    // -1, 255
void QwnetUtil_GetBusLinkMatrixSrcSetup(int index, QwnetPortRec* record);    // -1, 255
int QwnetUtil_GetBusLinkAssignSrcSetup(int table, int index);                // -1
void QwnetUtil_GetBusLinkBusAssignSetup(int bus, uint8_t* four);             // 255 x 4
}

// Setup image offsets of the QW-NET settings.
constexpr long kQwnetSetupAliasGroup = 652145, kQwnetSetupWiring = 199694, kQwnetSetupBusLinkMatrix = 977494,
               kQwnetSetupBusLinkSrc = 977558, kQwnetSetupBusLinkBus = 979958;
