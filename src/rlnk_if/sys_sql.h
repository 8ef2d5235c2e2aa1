// The panel computer's local database: the group id of this panel module
// and the QW-NET server settings, read once at start-up before any
// thread runs.  The settings decide for the whole run whether router
// control works with QW-NET or with the router bus.
#pragma once
#include <libpq-fe.h>

// 0 connected (the static handle is set), -1 otherwise.
int db_connect();
// The group id of the module row with that MAC address; -1 on every failure.
int SystemSql_GetGid(const char* mac);
// The WEB rows (id 1 primary, 2 secondary) into the four outputs; update
// not 0 also copies them into the EXE rows.  1 when both rows were read.
int SystemSql_GetAndUpdateQWNet(char* primary_address, int* primary_port, char* secondary_address,
                                int* secondary_port, int update);
// One WEB row r of the result; an address buffer holds 15 characters and a 0.
void db_get_update_qwnet(PGresult* result, int r, char* address, int* port, int update);

// Reads the settings (update: also writes the EXE rows) and sets the enable
// flag; returns the read result.
int SysConfQWNet_SetConfig(int update);
// The server address while QW-NET is enabled and that server's port is not
// 0, else null.
const char* SysConfQWNet_GetPrimaryAddress();
const char* SysConfQWNet_GetSecondaryAddress();
// The stored port (0 none), enabled or not.
int SysConfQWNet_GetPrimaryPort();
int SysConfQWNet_GetSecondaryPort();
// The enable flag (SysConfQWNet_isEnable of rlnk_if.h answers the same).
bool SysConfQWNet_Enable();

// A connection string with the value of its password masked, for the log.
void SystemSql_MaskConnInfo(const char* conninfo, char* out, int size);
// Forget the settings (tests only).
void SysConfQWNet_ResetForTest();
// Settings as if read from the database (tests only).
void SysConfQWNet_SetForTest(const char* primary, int primary_port, const char* secondary, int secondary_port);
