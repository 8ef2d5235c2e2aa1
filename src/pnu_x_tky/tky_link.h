// The ten-key link: another module borrows the ten-key's keypad to enter
// a value of its own.  While linked, the tree stands on "@TENKEY@LINK",
// digits, ENTER, '.', the link key and the attribute keys go to the
// owner's callback, the owner's 20-byte display record shows on the
// register line, and the region buttons keep acting on the common
// selection.  A mode key or an unlink returns the ten-key to the mode the
// link took it from.
//
// Also the keyframe link record of the work buffer (kept here, below the
// keyframe engine that interprets it, because the link saves and clears
// parts of it).  Everything runs on "Panel Main"; the link tally reads
// the display record on "Panel Status" without a lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "model_fmt/lgdev_fmt.h"

struct _NODE_BODY;

// ---- the keyframe link record --------------------------------------------------------------
enum KfLinkKind {
  KF_LINK_OFF = 0, KF_LINK_KF_DUR, KF_LINK_EFF_DUR, KF_LINK_DELAY, KF_LINK_KF_LOOP, KF_LINK_GOTO_TC,
  KF_LINK_GOTO_KF, KF_LINK_FROM_TO, KF_LINK_ALL, KF_LINK_DEV_DELAY, KF_LINK_KF_LOOP_CNT, KF_LINK_MACRO_PAUSE,
  KF_LINK_GOTO_MACRO, KF_LINK_TRANSRATE, KF_LINK_MAX
};
enum { KF_LINK_INIT_OFF = 0, KF_LINK_INIT_ON = 1, KF_LINK_INIT_ON_UNCUR = 2 };

struct KfLinkRecord {
  int32_t linkKind;
  char linkText[19];       // the line, columns 0..15, NUL-terminated
  uint8_t linkTimeFormat;  // byte 19 of the display record: 1 lights the link key
  char linkDigits[6];      // '0'..'9' or ' '
  uint8_t linkNegative;
  uint8_t linkDigitCount;
  int32_t linkFormat;
  int32_t linkInit;
  uint8_t linkInput[8];
  int32_t kfRangeMode;
  uint16_t kfRangeFrom, kfRangeTo;
  int32_t linkEntered;
  int32_t kfLoopEntryState;
  uint16_t kfLoopFrom, kfLoopTo;
  uint8_t kfLoopCount;
  int32_t kfRangeConfirmed;
  int32_t macroRangeMode, macroRangeConfirmed;
};
// The display record (text and byte 19) is one piece of the record.
static_assert(offsetof(KfLinkRecord, linkTimeFormat) == offsetof(KfLinkRecord, linkText) + 19);

KfLinkRecord* PnlBuf_KfLink();
// The lock over the range fields of the record (link kind, range modes,
// entered flag, from, to): "Panel Main" writes them from the ten-key, the
// menu requests and the macro edit, and the menu link writes and reads
// them on "Panel Status".  Held only for the copy in or out of the
// fields, never across a send, a queue put or a wait.
std::mutex& KfLink_RangeLock();
// Name of a link kind as the link log shows it ("Invalid Status" outside).
const char* Kf_LinkKindName(int kind);
// The link state into the link log (tag "pbuf", while echo bit ECHO_PBUF).
void Pnlmain_LogPut_LinkStatus(const char* caller);

// ---- the link -----------------------------------------------------------------------------------
typedef int (*NU_LinkCallback)(uint64_t tag);
enum { NU_GAIN_SS = 1, NU_GAIN_EFF, NU_GAIN_SB, NU_GAIN_MACRO, NU_GAIN_SS_MASTER, NU_GAIN_EFF_MASTER, NU_GAIN_NONE };
constexpr uint8_t NU_LINK_BLOCK_NONE = 173, NU_LINK_BLOCK_TENKEY = 27, NU_LINK_BLOCK_TRACKBALL = 121;
// Keys reaching a callback.
constexpr uint64_t NU_LINK_ENTER = 256, NU_LINK_DOT = 257, NU_LINK_DIGIT0 = 258, NU_LINK_KEY = 0x50002,
                   NU_LINK_SIGN = 0x50010, NU_LINK_CLEAR = 0x50011, NU_LINK_RELATIVE = 0x50012;

// All three set: link (a second owner takes over and keeps the gain mode);
// any null: unlink.  The display record belongs to the owner, which keeps
// it alive while linked.
void linkTo10Key(const LgDevEntry_t* device, char* display, NU_LinkCallback callback);
// Only while a macro is edited on the ten-key: keyframe link off, unlink.
void linkTo10Key_UnLink();
bool checkLinkTo10Key(const LgDevEntry_t* device);
int NU_getLinkGainMode();
const char* NU_getLink12SegBuf();
LgDevEntry_t NU_getLgDevBuf();
// A key while linked; -1 when not linked.
int NU_LinkTenKey_link(uint64_t tag);
void NU_LinkTenKey_toggleRgnSel(int region);
// A mode key tag (0x50102..0x50105) ends the link.
void NU_LinkTenKey_link_off(uint64_t tag);
void NU_LinkTenKey_store(_NODE_BODY* node);
void NU_LinkTenKey_recall(_NODE_BODY* node);
void NU_LinkTenKey_callBack_WK_Clear();
// A mode key pressed outside the normal tree: the entrance row's entry.
void devAct_nu_modeButton_pushed_outside_normal(const LG_EV_MESSAGE* event, int gain, int argument);
// Start-up: the start-up function of the first row whose root is active.
void devAct_nu_initsts_startup();

// Binds the link node's actions and tally.
void NU_TenKey_bindLink();
// Not linked, nothing saved, the record cleared (tests).
void NU_Link_resetForTest();
