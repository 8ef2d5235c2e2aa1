// The panel's file-state table in the local database: table "PNL%d.File "
// (with its trailing blank), two rows per file service category, USER_ID
// (holder, "Non" when free) and STATUS ("Standby", "Get", "Put").  Every
// call opens its own connection and closes it.  Values always travel as
// statement parameters.
//
// Connection: user, password and database are the panel's own; the
// environment variable KESMUND_PG_CONNINFO (libpq "key=value" words) is
// appended and overrides them (tests point it at their own cluster).
#pragma once
#include <string>

constexpr int kDbValueSize = 32;  // a value read back keeps at most 31 characters

int SqlDataBase_Init(int unit);
// 0 (also when no row matched: out is then unchanged), or -1.
int SqlDataBase_Get(int unit, const char* category, const char* row, char out[kDbValueSize]);
int SqlDataBase_Set(int unit, const char* category, const char* row, const char* value);
// The connection string used (for the tests' messages).
std::string SqlDataBase_ConnInfo();
