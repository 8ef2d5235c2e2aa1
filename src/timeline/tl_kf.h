// Keyframe routing, the keyframe send entry and auto execution: the layer
// above the three keyframe engine mirrors (DME, switcher, panel).  Every
// keyframe command of the timeline queue goes to the engines whose region
// words it selects; auto execution recalls a register on all of them,
// waits for the slowest processor and may then start the timeline run.
// Everything runs on "Timeline" apart from the fader accessors.
#pragma once
#include <cstddef>
#include <cstdint>

#include "pnlmain_v/pnlmain_v_log.h"
#include "snapshot/ss_region.h"

constexpr int KF_GROUP_ENTRIES = 56;

// A keyframe send entry of the switcher's and DME's send pools.
enum : uint8_t { KFSB_USED = 0x01, KFSB_SEND = 0x02, KFSB_ANSWER = 0x04, KFSB_DELAYED = 0x08 };
struct KfSendBuf_t {
  uint8_t state;
  uint8_t retry;
  uint64_t wait;   // fields waited since the last send
  uint64_t delay;  // fields before the first send (with KFSB_DELAYED)
  uint16_t reg;
  uint8_t cmdId;
  uint64_t length;
  uint8_t packet[256];
};
static_assert(sizeof(KfSendBuf_t) == 296);

struct KfRegEntry {
  int32_t region;
  uint16_t reg;
  REGION_SELECT sel;
};
struct KfRegGroup {
  uint32_t count;
  REGION_SELECT uni;
  KfRegEntry e[KF_GROUP_ENTRIES];
};
struct KfKssEntry {
  int32_t region;  // key snapshot main region
  int32_t key;     // 0..7
  uint16_t reg;    // 1..4
  REGION_SELECT sel;
};
struct KfKssGroup {
  uint32_t count;
  REGION_SELECT uni;
  KfKssEntry e[KF_GROUP_ENTRIES];
};
#pragma pack(push, 1)
struct KfEndPos {
  int32_t field;
  uint8_t rate;
};
#pragma pack(pop)

// Mode flags of auto execution.
enum : uint8_t { KFAX_SHOTBOX = 0x01, KFAX_RECALL = 0x02, KFAX_RUN = 0x10 };
enum { KFAX_GRP_QDE = 0, KFAX_GRP_ZVK = 1, KFAX_GRP_PNL = 2, KFAX_GRP_SS = 3, KFAX_GROUPS = 4 };

// The auto-execution record.
struct KfAutoxInf_t {
  uint8_t state;  // 0..10
  uint8_t mode;
  REGION_SELECT sel;
  int16_t reg;
  uint8_t recallKind;
  uint8_t noReg;
  uint8_t runKind;
  uint64_t delay;
  uint64_t wait;
  KfRegGroup group[KFAX_GROUPS];  // DME, switcher, panel, snapshot
  KfKssGroup kss;
  uint8_t endWatch;
  uint16_t endDevices;
  KfEndPos endPos[12];
  uint8_t runResult;
  int32_t startCount;
};
extern KfAutoxInf_t kfAutoxInf;
extern KfAutoxInf_t kfAutoxInf_RunReg;

// The jog watchdog and the fader lever follower.
struct KfSpdCtlInf_t {
  uint8_t state;  // 0 idle, 1 jogging, 2 stop due
  uint64_t counter;
  REGION_SELECT sel;
};
struct KfFdrCtlInf_t {
  uint8_t status;     // 1: the lever is followed
  uint8_t direction;  // 1: the stroke began at 0xFFFF (values inverted)
};
extern KfSpdCtlInf_t kfSpdCtlInf;
extern KfFdrCtlInf_t kfFdrCtlInf;
// The regions that may be written this field.
extern REGION_SELECT kfEnbRgn;

// The table id of this panel's keyframe packets (unit id - 1 for units 1..4).
uint8_t TLKF_GetSetupTableID();

// ---- start and the per-field steps ----
void TLKF_LocalInit();
void TLKF_CheckRegion();
void TLKF_TimeSense();
void TLKF_StatusSense(int parity);
void TLKF_AutoExecEnd();
void TLKF_AutoExecute(int parity);
void TLKF_FldSendCommand();
void TLKF_QtrSendCommand();

// ---- send entries ----
void TLKF_SetSendBuf(uint8_t extra, uint64_t delay, uint64_t length, KfSendBuf_t* e, uint16_t reg);
// One send step; the bytes handed to the processor link, or 0.
int TLKF_Send(int host, int type, KfSendBuf_t* e);
// The processor link's send as the send step sees it (tests; null
// restores the link).
void TLKF_SetSendLinkForTest(int (*send)(int target, const uint8_t* data, int length, int type, int raw));
// What the entry costs in an engine's per-field budget.
uint64_t TLKF_GetSendCmdLen(const KfSendBuf_t* e);

// ---- command handlers (0..32) ----
void TLKF_RecvRegionSel(const uint8_t* p);
void TLKF_RecvRefRgnSel(const uint8_t* p);
void TLKF_RecvRecall(const uint8_t* p);
void TLKF_RecvRun(const uint8_t* p);
void TLKF_RecvRewind(const uint8_t* p);
void TLKF_RecvStop(const uint8_t* p);
void TLKF_RecvFader(const uint8_t* p);
void TLKF_RecvJogCtl(const uint8_t* p);
// Binds the handlers of commands 0..32 in the timeline's command table.
void TLKF_BindHandlers();

// ---- run and rewind output of the processor track ----
void TLKF_RunCmdOut(const REGION_SELECT* sel, const void* run);
void TLKF_RewCmdOut(const REGION_SELECT* sel);

// ---- others ----
void TLKF_AutoExecEndCancel(uint16_t devices);
void TLKF_CvtJogPulse(int16_t pulse, uint8_t out[3]);
void tlkf_clr_recv_map(const uint8_t trigger[5], uint64_t* map);
// The largest lead time of the engines the selection names, and 9 when
// the snapshot selection (may be null) names a processor.
uint64_t getMaxDelay(const REGION_SELECT* sel, const REGION_SELECT* ssSel);
uint8_t TLKF_GetCurrentFaderStatus();
void TLKF_SetCurrentFaderStatus(uint8_t status);
uint8_t TLKF_GetCurrentFaderDirection();
void TLKF_SetCurrentFaderDirection(uint8_t direction);

// Region words of a selection.
enum { RW_QDE = 0, RW_ZVK = 1, RW_PNL2 = 2, RW_PNL3 = 3, RW_PNL4 = 4, RW_ZVK5 = 5 };
