// Module self-diagnosis: the last report of each module controller line
// (power over Ethernet, DC power and attachment, boot type, IP address),
// published as a status file "/var/tmp/status2/PNLggUUll" and forwarded
// to the menu application.  A line's report and file go when its
// connection is dropped.
#pragma once
#include <cstdint>

constexpr int kSelfdiagLines = 16;
constexpr int kSelfdiagReportSize = 8;

// Forgets every report and removes the status files (thread start).
int pnlMainSelfdiag_Init();
// Stores a report of `size` bytes (the frame payload after the line
// byte), writes the line's status file and sends every report to the
// menu.  0, or -1: no data, a size other than 8, a line above 15, or the
// file could not be written (the report then stays stored).
int pnlMainSelfdiag_DecodePmp(int line, const uint8_t* report, int size);
// The line's connection is gone: 0 after forgetting its report and
// removing its file, -1 (logged) when it had no report.
int pnlMainSelfdiag_ModuleDisconnected(int line);
// Sends the menu message of every line with a report, in line order.
int pnlMainSelfdiag_SendPipSelfdiag();

// Text of a power or attachment value (kinds 0 PoE, 1 DC, 2 attachment).
const char* pms_get_status_string(int kind, int value);
// Text of a boot type code; "" (logged) for an unlisted code.
const char* pms_get_status_string_boot_type(int code);
// Removes a line's status file; failures logged when asked.
int pms_delete_status_dat(int line, bool report_errors);
// The line's status file path ("" when the path does not fit).
void pms_status_path(int line, char* out, int size);

// Copies the stored report of a line (8 bytes) when it has one.
bool pnlMainSelfdiag_GetReport(int line, uint8_t* out);
