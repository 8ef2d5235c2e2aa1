// The timeline side of the menu's register pages: the status records
// built from the engine mirrors' receive buffers for the display pass,
// the decoders of the menu's register requests into timeline commands
// 67 to 76 and their handlers, which turn a display region id into the
// owning engine's region map; the register label bitmap helpers and the
// setup packets of the processor engines.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pnlmain_v/pnlmain_v_log.h"

struct TlmnMap;

// Engine kinds of the status records.
enum { TLK_ZVK = 0, TLK_QDE = 1, TLK_PNL = 2, TLK_ZVK2 = 3 };

// ---- label bitmaps: register 100k + m is byte 13k + (m - 1) / 8 ----
int chkRegBitmap(int reg, const uint8_t* bitmap, size_t length);
void clrRegBitmap(int reg, uint8_t* bitmap, size_t length);

// ---- status records: bytes written, 0 while the buffer lacks them ----
int TLKF_getCurTLSts(int kind, int group, int index, uint8_t out[9]);
// 38 + 2n bytes for n keyframes (at most 238).
int TLKF_getCurTLInfo(int kind, int group, int index, uint8_t out[238]);
int TLKF_getRegSts(int kind, int group, int index, int reg, uint8_t out[11]);
int TLKF_getTmpEffDis(int kind, int group, int index, uint8_t out[2]);
int tl_get_chassis(int host, int kind);

// ---- the menu's register requests (Panel Main): the message bytes from
// the code on; a message shorter than its form is dropped ----
int TLKF_decodeTmpEffDiss(int length, const uint8_t* data);
int TLKF_decodeRegCopy(int length, const uint8_t* data);
int TLKF_decodeRegMove(int length, const uint8_t* data);
int TLKF_decodeRegDelete(int length, const uint8_t* data);
int TLKF_decodeRegMerge(int length, const uint8_t* data);
int TLKF_decodeRegSwap(int length, const uint8_t* data);
int TLKF_decodeRegLock(int length, const uint8_t* data);
int TLKF_decodeRegName(int length, const uint8_t* data);
int TLKF_decodeRegEffDiss(int length, const uint8_t* data);
int TLKF_decodeRegDeleteByForce(int length, const uint8_t* data);
void TLKF_decode_vsbox_recall();
void TLKF_decode_vsbox_rewind();
void TLKF_decode_vsbox_run();

// ---- display region id -> region map: 1 when the id is the engine's ----
int cvtZvkRgnIDToRgnMap(int id, REGION_SELECT* map);
int cvtPnlRgnIDToRgnMap(int id, REGION_SELECT* map);
int cvtQdeRgnIDToRgnMap(int id, int reg, REGION_SELECT* local, REGION_SELECT* global);

// ---- handlers of commands 67 to 76 ("Timeline") ----
void TLMN_RecvRegCopy(const uint8_t* p);
void TLMN_RecvRegMove(const uint8_t* p);
void TLMN_RecvRegDelete(const uint8_t* p);
void TLMN_RecvRegMerge(const uint8_t* p);
void TLMN_RecvRegSwap(const uint8_t* p);
void TLMN_RecvRegLock(const uint8_t* p);
void TLMN_RecvRegName(const uint8_t* p);
void TLMN_RecvRegDeleteByForce(const uint8_t* p);
void TLMN_RecvRegEffDiss(const uint8_t* p);
void TLMN_RecvTmpEffDiss(const uint8_t* p);
// Binds them in the timeline's command table.
void TLMN_BindHandlers();

// ---- setup packets of the switcher (0xA2) and DME (0) engines: the
// packet's length, 0 for another target ----
int TLKF_SETUPCMD_AutoSave(uint8_t* out, int target);
int TLKF_SETUPCMD_DefaultKfDuration(uint8_t* out, int target);
