// The senders of the timeline commands: each posts one TIMELINE message
// (category 9, the command number, a packed payload in host order) to the
// timeline queue and returns at once; the command runs later on
// "Timeline".  A full queue loses the command.
#pragma once
#include <cstdint>

#include "common/timecode.h"
#include "pnlmain_v/pnlmain_v_log.h"

// Payload bytes of command `cmd` (0 for a number without a sender).
int TL_CmdPayloadSize(int cmd);
// Display name of a command (Panel Main's timeline send log); null
// outside 0..89.
const char* TL_CmdName(int cmd);

typedef REGION_SELECT TlRgn;

// ---- keyframe commands (0..32): the selected regions first ----
void TLKF_SendRegionSel(const TlRgn* sel);
void TLKF_SendRefRgnSel(const TlRgn* sel);
void TLKF_SendStore(const TlRgn* sel, uint16_t reg);
void TLKF_SendRecall(const TlRgn* sel, uint16_t reg, uint8_t kind, uint8_t check);
void TLKF_SendRegUndo(const TlRgn* sel, uint8_t value);
void TLKF_SendConstDur(const TlRgn* sel, uint8_t value);
void TLKF_SendEffDur(const TlRgn* sel, uint8_t value, uint32_t duration);
void TLKF_SendEffDelay(const TlRgn* sel, uint8_t value, uint32_t delay);
void TLKF_SendKfDur(const TlRgn* sel, uint8_t value, uint32_t duration);
void TLKF_SendInsert(const TlRgn* sel, uint8_t value);
// Reference region, from and to go out only with kind 2 (zero otherwise).
void TLKF_SendModify(const TlRgn* sel, const TlRgn* ref, uint8_t kind, uint8_t value, uint16_t from, uint16_t to);
void TLKF_SendDelete(const TlRgn* sel, const TlRgn* ref, uint8_t kind, uint16_t from, uint16_t to);
void TLKF_SendCopy(const TlRgn* sel, const TlRgn* ref, uint8_t kind, uint16_t from, uint16_t to);
void TLKF_SendPaste(const TlRgn* sel, uint8_t value);
void TLKF_SendUndo(const TlRgn* sel);
void TLKF_SendPause(const TlRgn* sel, uint8_t value);
void TLKF_SendGotoTc(const TlRgn* sel, uint8_t value, uint32_t timecode);
void TLKF_SendGotoKf(const TlRgn* sel, const TlRgn* ref, uint16_t keyframe);
void TLKF_SendTrimKf(const TlRgn* sel, const TlRgn* ref, uint16_t value, uint8_t value2);
void TLKF_SendRun(const TlRgn* sel, uint8_t kind);
// The lever's reference regions come first (as the lever link calls it).
void TLKF_SendFader(const TlRgn* ref, const TlRgn* sel, uint16_t position);
void TLKF_SendRunDir(const TlRgn* sel, uint8_t direction);
void TLKF_SendNormRev(const TlRgn* sel, uint8_t value);
void TLKF_SendEffLoop(const TlRgn* sel, uint8_t value);
void TLKF_SendStopNext(const TlRgn* sel, uint8_t value);
void TLKF_SendStop(const TlRgn* sel);
void TLKF_SendRewind(const TlRgn* sel);
void TLKF_SendFF(const TlRgn* sel);
void TLKF_SendJogCtl(const TlRgn* sel, uint16_t jog);
// Bit 15 of v3 is set when flag is 1, cleared otherwise.
void TLKF_SendEffDiss(const TlRgn* sel, uint16_t v1, uint16_t v2, uint16_t v3, int flag);
void TLKF_SendLoop(const TlRgn* sel, uint8_t a, uint16_t b, uint16_t c, uint16_t d, uint8_t e);

// ---- shot box and master snapshot recall: 36 when flag is 1, else 35 ----
// The shot box register record a recall hands over (the snapshot
// memories' register, byte for byte): the sender's thread copies it into
// a record of the timeline's own, which no later recall reuses before
// "Timeline" has read it; the command carries that record's address and
// the option.  With every record still unread the recall is not sent
// (a line in the log).
constexpr int TL_SB_RECORD_BYTES = 1274;
void TLSB_SendRecall(const void* reg, int flag, uint8_t option);
// "Timeline": the record a recall command names (null when the address
// is not a posted record), and its release once read.
const void* TLSB_RecallRecordTake(uint64_t address);
void TLSB_RecallRecordDone(const void* record);

// ---- manual machine control: a target set is {devices 0..11, frame
// memory channels 0..19, frame memory pairs} ----
struct TlTargets {
  uint16_t dev;
  uint32_t fm;
  uint32_t pair;
};
void TLMC_SendStop(const TlTargets& t);
void TLMC_SendPlay(const TlTargets& t, uint16_t recue, uint16_t loop);
void TLMC_SendRec(const TlTargets& t, uint8_t value, uint16_t value2);
void TLMC_SendRew(const TlTargets& t);
void TLMC_SendFF(const TlTargets& t);
void TLMC_SendStbOff(const TlTargets& t);
void TLMC_SendStill(const TlTargets& t);
void TLMC_SendCueup(const TlTargets& t);
void TLMC_SendCueupRew(const TlTargets& t);
// Nothing is sent when the position has no timecode.
void TLMC_SendCueupTC(const TlTargets& t, const TcPos_t* pos);
void TLMC_SendAllStop(uint32_t a, uint32_t b);
void TLMC_SendSetCtrlMode(uint8_t mode);
void TLMC_SendJog(uint8_t mode, const TlTargets& t, int16_t value);
void TLMC_SendShuttle(uint8_t mode, const TlTargets& t, int16_t value);
void TLMC_SendVariable(uint8_t mode, const TlTargets& t, int16_t value);
void TLMC_SendMarkIn(const TlTargets& t);
void TLMC_SendMarkInRew(const TlTargets& t);
void TLMC_SendMarkOut(const TlTargets& t);
void TLMC_SendMarkOutRew(const TlTargets& t);
void TLMC_SendSetDelay(const TlTargets& t, const TcDur_t* duration);
void TLMC_SendFileList(uint8_t kind, uint8_t device);
void TLMC_SendFileOpen(uint8_t device, uint8_t value, const char* name24, int16_t value2, uint64_t value3);
void TLMC_SendFileName(uint8_t device);
void TLMC_SendFileClose(uint8_t device);
void TLMC_SendPlayWithVar(const TlTargets& t, const int32_t values[12]);
void TLMC_SendPortTrigger(uint8_t port);
void TLMC_SendFmClipLoop(uint8_t a, uint8_t b, uint8_t c);
void TLMC_SendSetFmClipIn(uint32_t fm, uint32_t pair, uint16_t value);
void TLMC_SendSetFmClipOut(uint32_t fm, uint32_t pair, uint16_t value);
void TLMC_SendSetFmClipInClear(uint32_t fm, uint32_t pair);
void TLMC_SendSetFmClipOutClear(uint32_t fm, uint32_t pair);
void TLMC_SendSetFmClipCueupTC(uint32_t fm, uint32_t pair, uint16_t value);
void TLMC_SendSetFineMode(uint16_t value, uint8_t index, uint8_t a, uint8_t b);
void TLKF_SendRegDelete(uint8_t region, uint16_t first, uint16_t last);
// ---- register management of the menu (display region ids) ----
// Commands 67 (copy), 68 (move) and 71 (swap); another number posts nothing.
void TLKF_SendRegXfer(int cmd, uint8_t region, uint16_t first, uint16_t last, uint8_t dst, uint16_t dstReg, uint8_t option);
void TLKF_SendRegDeleteByForce(uint8_t region, uint16_t first, uint16_t last);
void TLKF_SendRegMerge(uint8_t region, uint16_t reg, uint8_t region2, uint16_t reg2);
void TLKF_SendRegLock(uint8_t region, uint16_t first, uint16_t last, uint8_t lock);
void TLKF_SendRegName(uint8_t region, uint16_t reg, const uint8_t name[8]);
void TLKF_SendRegEffDiss(uint8_t region, uint16_t reg, uint16_t v1, uint16_t v2);
void TLKF_SendTmpEffDiss(uint8_t region, uint16_t value);
void TLMC_SendFolderList(uint8_t kind, uint8_t device);
void TLMC_SendFolderChange(uint8_t device, const char* name24);
void TLMC_SendFolderName(uint8_t device);
// Posts nothing: for each set bit 0..11, in device order, the device's
// 5-byte time record becomes its VTR start timecode and its start
// timecode tally is asked for.
void TLMC_SendSetIn(uint16_t devices, const uint8_t records[12][5]);
