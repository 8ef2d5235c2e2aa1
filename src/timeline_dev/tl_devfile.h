// The file and folder requests of the menu, the macro engine and the
// recorders' automatic open check (timeline commands 54 to 57 and 87 to
// 89): each records what is wanted in the port's device block, and the
// protocol's port pass carries the conversation out.  Conversations set
// notice bits; the file status check on "Panel Status" turns them into
// the menu's file and folder messages.
//
// The notice word is set on "Timeline" and read and cleared on "Panel
// Status": both under the port's slot lock, with atomic set and clear of
// exactly the bits each side means.
#pragma once
#include <cstdint>

#include "timeline_dev/tl_dcu.h"

// Notice bits of `fileEvtFlags`.
constexpr uint64_t kNoticeListStart = 1ull << 0;
constexpr uint64_t kNoticeListPass = 1ull << 1;
constexpr uint64_t kNoticeEntries = 1ull << 2;
constexpr uint64_t kNoticeListEnd = 1ull << 3;
constexpr uint64_t kNoticeOpen = 1ull << 4;
constexpr uint64_t kNoticeName = 1ull << 5;
constexpr uint64_t kNoticeFolderEntries = 1ull << 18;
constexpr uint64_t kNoticeFolderEnd = 1ull << 19;
constexpr uint64_t kNoticeFolderChange = 1ull << 20;
constexpr uint64_t kNoticeFolderName = 1ull << 21;

// The one list table of every file and folder list.
extern TlIdListEnt_t tldsklsttbl[kIdListMax];

// Sets notice bits of a port.
void TLDF_Notice(DcuDevInf_t* d, uint64_t bits);

// Timeline command handlers (payloads as the senders pack them).
void TLMC_RecvFileList(const uint8_t* payload);    // 54: start flag, device
void TLMC_RecvFileOpen(const uint8_t* payload);    // 55: device, mode, name[24], key s16, event u64
void TLMC_RecvFileName(const uint8_t* payload);    // 56: device
void TLMC_RecvFileClose(const uint8_t* payload);   // 57: device
void TLMC_RecvFolderList(const uint8_t* payload);  // 87: start flag, device
void TLMC_RecvFolderChange(const uint8_t* payload);  // 88: device, spare, name[24]
void TLMC_RecvFolderName(const uint8_t* payload);  // 89: device

// Once per pass of "Panel Status": the messages of every port's notices.
void TLMC_FileStatusCheck();
