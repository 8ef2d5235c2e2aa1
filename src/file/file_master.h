// The register files of the master snapshot (0x2001, kind 1), the master
// effect (0x2002, kind 2) and the router snapshot (0x2005): one register
// per file, the data block a sequence of command-tree records.  Writers
// and readers of the common save and load.
#pragma once
#include <cstdint>

class Menu_MenuTerm;

enum PnlFileMasterKind : int { PFM_SNAPSHOT = 1, PFM_EFFECT = 2 };

int pnlFile_MasterGetFile(int reg, uint8_t* file, int room, int kind);
int pnlFile_MasterSetFile(int reg, const uint8_t* file, int kind);
int pnlFile_RtrSSGetFile(int reg, uint8_t* file, int room);
int pnlFile_RtrSSSetFile(int reg, const uint8_t* file);

// The shapes of the common save and load's routing table (the kind comes
// from the file id).
int pnlFile_MasterGetFileById(int file_id, int reg, uint8_t* file, int room);
int pnlFile_MasterSetFileById(int file_id, int reg, const uint8_t* file);
int pnlFile_RtrSSGetFileById(int file_id, int reg, uint8_t* file, int room);
int pnlFile_RtrSSSetFileById(int file_id, int reg, const uint8_t* file);

// The codec trees, built on first use: master {3 contents, 1 attributes};
// router snapshot {2 contents, 7 crosspoint hold, 1 status}.
Menu_MenuTerm* pnlFile_Master_getFileCodecTable();
Menu_MenuTerm* pnlFile_RtrSS_getFileCodecTable();
