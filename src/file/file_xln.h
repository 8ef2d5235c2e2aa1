// The router (0x1009), tally (0x1005) and cross-link (0x100D) setup files,
// and the cross-link setup: the live bus-link table, the router matrix
// level of each link and its copy in the setup master image.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kBusLinkSetupSize = 4288;
constexpr int kBusLinks = 8;
extern uint8_t BusLinkSetup[kBusLinkSetupSize];
extern uint8_t BusLinkMatrixLevel[kBusLinks];

// Level 1..8 of a link's matrix setting.
int getBusLinkMatrixLevel(uint32_t setting);
// Loads size bytes (at most 4,288) into the live table and derives the
// levels of the eight links, under the table's lock.
void BusLinkSetupMatrixLevelCheck(const uint8_t* source, size_t size);
// The live table (4,288 bytes) copied into `out` under its lock: Tally
// reads it on its own thread while File IF may load a file into it.
void BusLinkSetup_Copy(uint8_t* out);
// An edit of the live table: `edit` runs under the table's lock; when it
// returns true the levels are derived again, still under the lock, and
// the table is saved to the image.  The result is edit's.
bool BusLinkSetup_Edit(bool (*edit)(uint8_t* table, void* context), void* context);
// The live table into the image's cross-link section (marked valid), and back.
void setXlnSetupAtBackupSRAM();
void getXlnSetupFromBackupSRAM();

int pnlFile_XlnSetupGetFile(int file_id, int reg, uint8_t* file, int room);
int pnlFile_XlnSetupSetFile(int file_id, int reg, const uint8_t* file);
int pnlFile_RouSetupGetFile(int file_id, int reg, uint8_t* file, int room);
int pnlFile_RouSetupSetFile(int file_id, int reg, const uint8_t* file);
int pnlFile_TlySetupGetFile(int file_id, int reg, uint8_t* file, int room);
int pnlFile_TlySetupSetFile(int file_id, int reg, const uint8_t* file);
