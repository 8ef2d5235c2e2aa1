// The setup file codecs: the engineering setup as setup item records
// (0x1002), the initial status image (0x1004) and the menu setup areas
// (0x1011).  Writers and readers of the common save and load.
#pragma once
#include <cstdint>

int pnlFile_EngSetupGetFile(int file_id, int reg, uint8_t* file, int room);
int pnlFile_EngSetupSetFile(int file_id, int reg, const uint8_t* file);
int pnlFile_InitialStatusGetFile(int file_id, int reg, uint8_t* file, int room);
int pnlFile_InitialStatusSetFile(int file_id, int reg, const uint8_t* file);
int pnlFile_MenuSetupGetFile(int file_id, int reg, uint8_t* file, int room);
int pnlFile_MenuSetupSetFile(int file_id, int reg, const uint8_t* file);

// The header fields every setup file's writer fills: register name "0",
// version, format, uncompressed size 0, original model and version.
void pnlFile_SetupFileFields(uint8_t* file, uint32_t version, uint32_t format);
// Whether a file was made by a panel of the series the files carry.
bool pnlFile_IsSameModel(const uint8_t* file);

// The data version of the engineering setup file being decoded; outside
// a decoding the newest (INT_MAX: the version field's all ones).
int pnlFile_EngSetupFile_Get_dataVersion();
// The ME assign adjustment of a record (from its item code): bit 7 of the
// first data byte set for the codes 0x9010, 0x9056 and 0x9067.
void pnlStupCmd_cnvMeAssign(uint8_t* record, int length);
