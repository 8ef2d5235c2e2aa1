// The menu's device file and folder exchange on the panel: the answer
// messages (first byte 0xA3) that the device file status check and the
// file command handlers send to the menu, the decoder of the menu's file
// and folder requests into timeline commands, and the macro engine's
// replay of recorded disk file loads and folder changes.
#pragma once
#include <cstdint>

// Size of the menu message body these answers go out in.
constexpr int kTlmcMenuMsgSize = 1516;
// Generic sub-type of the file and folder messages.
constexpr int kTlmcFileGenSubType = 14;

// Builds the GENERIC menu message {1, 9, sub-type 14, n, bytes} around
// the n bytes and queues it to the menu link.  n outside 0..1,502 is
// refused (logged).  Any thread.
void tlmc_sendMenuMessage(int n, const uint8_t* bytes);

// The answers.  Device, entry number, entry count and result go as their
// low bytes (entry number and count as 16-bit big-endian), the three
// list values as 4 bytes each as the list table holds them, names as 24
// bytes (up to the name's end, zeros after it; a null name as zeros).
void TLMC_sendFileListStart(int device, int result);
void TLMC_sendFileListStatus(int device, int entry, int count, int32_t v1, int32_t v2, int32_t v3, const char* name);
void TLMC_sendFileListEnd(int device, int result);
void TLMC_sendFileOpenStatus(int device, int result);
void TLMC_sendFileNameStatus(int device, const char* name);
void TLMC_sendFolderListStart(int device, int result);
void TLMC_sendFolderListStatus(int device, int entry, int count, const char* name);
void TLMC_sendFolderListEnd(int device, int result);
void TLMC_sendFolderChangeStatus(int device, int result);
void TLMC_sendFolderNameStatus(int device, const char* name);

// A GENERIC menu message of the panel main thread: 1 when it was a file
// or folder request of sub-type 14 and was posted as a timeline command
// (an open or folder change offered to the macro recorder first), else 0.
int TLMC_decodeFileStatus(int sub_type, int length, const uint8_t* data);

// The macro engine's replay of a recorded disk file load (folder change):
// `event` holds `cells` 20-byte cells with the event's head at index 0.
// Posts the open (folder change) of the recorded name; a head of another
// kind or a broken chain posts nothing.
void MacroCmdGen_Timeline_DiskFileLoad(const uint8_t* event, int cells);
void MacroCmdGen_Timeline_DiskFolderSet(const uint8_t* event, int cells);
