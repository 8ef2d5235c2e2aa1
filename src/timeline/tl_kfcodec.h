// Keyframe command packets (protocol 1, KFP): the one command set of the
// switcher's and DME's keyframe engines and of the panel's own engine.
// Builders write one packet into the caller's buffer and return its
// length (0 when they build nothing); readers take packets apart again,
// bounded by the size received.  No state apart from the table id and
// two setup modes.
//
// Packet: 01, N (bytes after the count), effect address, CMD1, CMD2,
// table id, data.  Bit 7 of byte 1 set: a two-byte count
// ((b1 & 0x7F) | (b2 & 0x7F) << 7) and every later field one byte on.
#pragma once
#include <cstddef>
#include <cstdint>

// Effect addresses.
constexpr int KFP_DME = 0x00;
constexpr int KFP_ZVK = 0xA2;
constexpr int KFP_PNL = 0xFF;    // panel engine: devices, P-BUS, GPI, timeline macro
constexpr int KFP_MACRO = 0xBB;  // panel engine: macro channel
// No packet is longer than a send entry's buffer; a builder never writes
// past it.
constexpr size_t KFP_MAX = 256;
// Longest multi-register lists.
constexpr int KFP_MULTI_MAX_ZVK = 20;
constexpr int KFP_MULTI_MAX = 30;  // DME and panel

// A region record: for the DME and the switcher an 8-byte processor entry
// of a physical selection {32-bit host, word 1, word 2}; for the panel its
// 6-byte panel part {local flags, device word, macro word}.  Null reads
// as all zero.
typedef const void* KfpRgn;

// ---- header and region codes ----
uint8_t setRCmdCode(int addr);  // CMD1 of a read
uint8_t setWCmdCode(int addr);  // CMD1 of a write
// The panel engine's channel bitmap of a panel record, big-endian.
void TLKF_PnlCvtRgnCmd(KfpRgn pnl, uint8_t out[2]);
// Main and full region codes into out (room for 26 bytes); the length.
int setMainRegionCode(uint8_t* out, int addr, KfpRgn a, KfpRgn b);
int setFullRegionCode(uint8_t* out, int addr, KfpRgn a, KfpRgn b);

// ---- builders: (buffer, effect address, ...) -> length ----
// A timecode is 4 BCD bytes, frames first; a range is chosen by its type
// (2 given positions, 1 the whole effect, other the current keyframe).
int TLKF_RCMD_StatTrigger(uint8_t* buf, int addr);
int TLKF_WCMD_RecallMode(uint8_t* buf, int addr, uint8_t mode);
int TLKF_RCMD_RegExist(uint8_t* buf, int addr);
int TLKF_RCMD_MemoryRemain(uint8_t* buf, int addr);
int TLKF_RCMD_RegLockStat(uint8_t* buf, int addr);
int TLKF_WCMD_RunRegion(uint8_t* buf, int addr, KfpRgn a, KfpRgn b);
int TLKF_WCMD_EditRegion(uint8_t* buf, int addr, KfpRgn a, KfpRgn b);
int TLKF_WCMD_RefRegion(uint8_t* buf, int addr, KfpRgn a, KfpRgn b);
int TLKF_RCMD_CurrentTime(uint8_t* buf, int addr);
int TLKF_RCMD_CurrentRegNo(uint8_t* buf, int addr);
int TLKF_RCMD_EditStat(uint8_t* buf, int addr);
int TLKF_RCMD_ExeRunStat(uint8_t* buf, int addr);
int TLKF_RCMD_RegAtrTrg(uint8_t* buf, int addr);
int TLKF_WCMD_StatRegion(uint8_t* buf, int addr, KfpRgn a, KfpRgn b);
int TLKF_RCMD_NumOfKf(uint8_t* buf, int addr);
int TLKF_RCMD_CurrentKfNo(uint8_t* buf, int addr);
int TLKF_RCMD_RgnRunStat(uint8_t* buf, int addr);
int TLKF_RCMD_LoopStatus(uint8_t* buf, int addr);
int TLKF_RCMD_KfDurPacked(uint8_t* buf, int addr);
int TLKF_WCMD_Store(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t reg);
int TLKF_WCMD_CopyReg(uint8_t* buf, int addr, KfpRgn srcA, KfpRgn srcB, uint16_t first, uint16_t last, KfpRgn dstA,
                      KfpRgn dstB, uint16_t dst, uint8_t option);
int TLKF_WCMD_MoveReg(uint8_t* buf, int addr, KfpRgn srcA, KfpRgn srcB, uint16_t first, uint16_t last, KfpRgn dstA,
                      KfpRgn dstB, uint16_t dst, uint8_t option);
int TLKF_WCMD_SwapReg(uint8_t* buf, int addr, KfpRgn srcA, KfpRgn srcB, uint16_t first, uint16_t last, KfpRgn dstA,
                      KfpRgn dstB, uint16_t dst, uint8_t option);
int TLKF_WCMD_DeleteReg(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t first, uint16_t last);
int TLKF_WCMD_MergeReg(uint8_t* buf, int addr, KfpRgn srcA, KfpRgn srcB, uint16_t src, KfpRgn dstA, KfpRgn dstB,
                       uint16_t dst);
int TLKF_WCMD_LockReg(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t first, uint16_t last);
int TLKF_WCMD_UnlockReg(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t first, uint16_t last);
int TLKF_RCMD_DisAtr(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t reg);
int TLKF_WCMD_DisAtr(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t first, uint16_t second, uint16_t word);
int TLKF_RCMD_RegAtr(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t reg);
int TLKF_RCMD_VideoModeStat(uint8_t* buf, int addr, KfpRgn a, KfpRgn b);
int TLKF_RCMD_RegUndo(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint8_t value);
int TLKF_WCMD_RegUndo(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint8_t value);
int TLKF_WCMD_RegLabel(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t reg, const uint8_t label[8]);
int TLKF_WCMD_Recall(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t reg);
// Entries i = 0..count-1 of regions a[i], b[i] (the switcher reads a[i]
// only, the panel a[i]) and regs[i].  0 for an address other than the
// DME, switcher and panel, and for a list longer than the packet allows
// (20 switcher entries, 30 others).
int TLKF_WCMD_MultiRecall(uint8_t* buf, int addr, const KfpRgn* a, const KfpRgn* b, const uint16_t* regs, int count);
int TLKF_WCMD_MultiRunReg(uint8_t* buf, int addr, const KfpRgn* a, const KfpRgn* b, const uint16_t* regs, int count);
int TLKF_WCMD_DeleteRegByForce(uint8_t* buf, int addr, KfpRgn a, KfpRgn b, uint16_t first, uint16_t last);
int TLKF_WCMD_Edit(uint8_t* buf, int addr, uint8_t mode);
int TLKF_WCMD_DurMode(uint8_t* buf, int addr, uint8_t mode);
int TLKF_WCMD_EditAuto(uint8_t* buf, int addr, uint8_t value);
int TLKF_WCMD_EffDurAbs(uint8_t* buf, int addr, const uint8_t tc[4]);
int TLKF_WCMD_EffDurTrim(uint8_t* buf, int addr, const uint8_t tc[4]);
int TLKF_WCMD_EffDelayAbs(uint8_t* buf, int addr, const uint8_t tc[4]);
int TLKF_WCMD_EffDelayTrim(uint8_t* buf, int addr, const uint8_t tc[4]);
int TLKF_WCMD_KfDurAbs(uint8_t* buf, int addr, const uint8_t tc[4]);
int TLKF_WCMD_KfDurTrim(uint8_t* buf, int addr, const uint8_t tc[4]);
int TLKF_WCMD_Append(uint8_t* buf, int addr);
int TLKF_WCMD_Insert(uint8_t* buf, int addr);
int TLKF_WCMD_Modify(uint8_t* buf, int addr, uint8_t mode, int type, const uint8_t* fromTc, uint8_t fromIndex,
                     const uint8_t* toTc, uint8_t toIndex);
int TLKF_WCMD_Delete(uint8_t* buf, int addr, int type, const uint8_t* fromTc, uint8_t fromIndex, const uint8_t* toTc,
                     uint8_t toIndex);
int TLKF_WCMD_Copy(uint8_t* buf, int addr, int type, const uint8_t* fromTc, uint8_t fromIndex, const uint8_t* toTc,
                   uint8_t toIndex);
int TLKF_WCMD_PasteBefore(uint8_t* buf, int addr);
int TLKF_WCMD_PasteAfter(uint8_t* buf, int addr);
int TLKF_WCMD_Undo(uint8_t* buf, int addr);
int TLKF_WCMD_InsPause(uint8_t* buf, int addr);
int TLKF_WCMD_DelPause(uint8_t* buf, int addr);
int TLKF_WCMD_Loop(uint8_t* buf, int addr, int loop, uint16_t from, uint16_t to, uint8_t count, int countFlag);
int TLKF_WCMD_GotoTcAbs(uint8_t* buf, int addr, const uint8_t tc[4], uint8_t index);
int TLKF_WCMD_GotoTcTrim(uint8_t* buf, int addr, const uint8_t tc[4], uint8_t index);
int TLKF_WCMD_Run(uint8_t* buf, int addr);
int TLKF_WCMD_Fader(uint8_t* buf, int addr, uint16_t value);
int TLKF_WCMD_RunDirection(uint8_t* buf, int addr, uint8_t direction);
int TLKF_WCMD_RunMode(uint8_t* buf, int addr, const uint8_t values[3], const uint8_t masks[3]);
int TLKF_WCMD_NormRev(uint8_t* buf, int addr, int flag);  // reverse play
int TLKF_WCMD_EffLoop(uint8_t* buf, int addr, int flag);  // effect loop
int TLKF_WCMD_RewRun(uint8_t* buf, int addr, int flag);   // rewind before run
int TLKF_WCMD_StopNextKf(uint8_t* buf, int addr, uint8_t value);
int TLKF_WCMD_Stop(uint8_t* buf, int addr);
int TLKF_WCMD_Rewind(uint8_t* buf, int addr);
int TLKF_WCMD_FF(uint8_t* buf, int addr);
int TLKF_WCMD_VPlay(uint8_t* buf, int addr, const uint8_t jog[3]);

// ---- readers: a packet of `size` bytes; a field beyond them gives -1
// (null for the data) ----
int TLKF_GetCmdLen(const uint8_t* pkt, size_t size);   // N
int TLKF_GetCmd(const uint8_t* pkt, size_t size);      // CMD1
int TLKF_ChkCmd(const uint8_t* pkt, size_t size);      // 1 write, 0 read
int TLKF_GetCmdID(const uint8_t* pkt, size_t size);    // CMD2
int TLKF_GetCmdTableID(const uint8_t* pkt, size_t size);
const uint8_t* TLKF_GetCmdData(const uint8_t* pkt, size_t size);  // null when there is no data
// The two region bytes at pos (one on in the two-byte form), normalised
// by the DME modes and the kind, into out and back into the packet.  1,
// or 0 when they lie beyond the packet (nothing changed).
int TLKF_GetReginId(uint8_t* pkt, size_t size, size_t pos, uint8_t out[2], int kind);
// Length of the full region code at code (size bytes there); 0 for an
// unknown address or a chain that runs past the bytes.
int TLKF_GetFullRgnLen(int addr, const uint8_t* code, size_t size);
