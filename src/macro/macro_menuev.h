// Macro events of menu operations: a menu macro run, frame memory clip
// recall and audio, GPI test fire, disk recorder file load and folder.
// Each is recorded with no device and attach mode 0; the record-only ones
// are carried out by the menu application itself.
#pragma once
#include <cstdint>

// Menu macro 1..99 (record only); 1, or 0 when refused.
int MacroEventCmdSetMenuMacroRun(int number);
// {clip 0..19, clip type 0/1, file name ending in a zero byte within
// 129 bytes}: the name without ".SFH", cut to 128 (record only).
int MacroEventCmdSetMenuFmClipRecall(const uint8_t* data);
// {clip 0..19, mode} (record only).
int MacroEventCmdSetMenuFmAudio(const uint8_t* data);
// GPI test fire of a box and port; runs.
int MacroEventCmdSetGPITestFire(int box, int port);
// Disk file load of device number <= 128, index, flag 0 and a name of at
// most 128 characters (`length` bytes, no terminator needed); runs.
int MacroEventCmdSetDDR(int device, int index, int flag, const char* name, int length);
// Disk folder of a device index, a name of at most 23 characters; runs.
int MacroEventCmdSetDiskFolderSet(int index, const char* name, int length);

// Appends ".SFH" to a text (room for 4 more characters and the end); 4.
int MacroClipFileNameAddExt(char* text);
// Removes a final ".SFH" of a text of `length` characters: 4, else 0.
int MacroClipFileNameTrimExt(char* text, int length);

void MacroMenuEv_InstallHooks();
