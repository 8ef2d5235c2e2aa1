// The timeline display of the menu: which items of every timeline region
// the menu asked to see (report on), which changed since the last pass
// (change sets, written by the keyframe engine mirrors from any thread)
// and which still wait to be sent (pending); the display pass of "Panel
// Status" that turns pending items into menu messages; the serial
// editor's read and write of the common region selection.
#pragma once
#include <cstdint>

#include "pnlmain_v/pnlmain_v_log.h"

// Items of one engine group: R regions with B bytes of register bits.
template <int R, int B>
struct TlDspGroup {
  uint16_t sts;
  uint16_t stsHold[R];  // subscribers of the region's status (9 bits)
  uint16_t inf;
  uint16_t infHold[R];
  uint16_t reg;
  uint8_t regBits[R][B];
  uint16_t tmp;
};
enum : uint8_t { TLDSP_ACT_RGN = 0x01, TLDSP_RUN_RGN = 0x02 };
struct TlDspItemSet {
  uint8_t flags;
  TlDspGroup<8, 52> qde[4];
  TlDspGroup<16, 13> zvk[2];
  TlDspGroup<8, 13> zvk2[2];
  TlDspGroup<16, 32> pnl;
};

extern TlDspItemSet tl_dsp_rep_on;
extern TlDspItemSet tl_dsp_change[2];
extern uint8_t tl_dsp_select;
extern TlDspItemSet tlDspLeft;
extern uint8_t tlDspStart;
extern uint8_t tlDspRefreshRgn;
extern uint16_t tlDspContinueCtr[3];  // status, information, register status

// Display region id of an engine region (kinds of tl_menureg.h), 0xFF
// for none.
int tlDspRgnId(int kind, int group, int index);
// The current timeline position of the first region of a selection (in
// the menu's order) as four BCD bytes, hours first; 0 when that region
// has no timeline or its status has not arrived yet.
int TLKF_GetRgnCurTime(const REGION_SELECT* sel, uint8_t out[4]);

// Panel thread start: templates and page-message batch 0.
void tlDspInit();

// ---- change notifications (any thread) ----
void TLKF_SetMenuActRgn();
void TLKF_SetMenuRunRgn();
void TLKF_QdeSetMenuSts(int group, int region);
void TLKF_QdeSetMenuInf(int group, int region);
void TLKF_QdeSetMenuTmpDis(int group, int region);
void TLKF_QdeSetMenuReg(int group, int region, const uint8_t bits[52], const uint8_t* previous);
void TLKF_ZvkSetMenuSts(int group, int region);
void TLKF_ZvkSetMenuInf(int group, int region);
void TLKF_ZvkSetMenuTmpDis(int group, int region);
void TLKF_ZvkSetMenuReg(int group, int region, const uint8_t bits[13], const uint8_t* previous);
void TLKF_ZvkSetMenuSts2(int group, int region);
void TLKF_ZvkSetMenuInf2(int group, int region);
void TLKF_ZvkSetMenuTmpDis2(int group, int region);
void TLKF_ZvkSetMenuReg2(int group, int region, const uint8_t bits[13], const uint8_t* previous);
void TLKF_PnlSetMenuSts(int region);
void TLKF_PnlSetMenuInf(int region);
void TLKF_PnlSetMenuTmpDis(int region);
void TLKF_PnlSetMenuReg(int region, const uint8_t bits[32], const uint8_t* previous);

// ---- the menu's requests (Panel Main) ----
void tlDspChgCtrl(TlDspItemSet* set, int id, int bit, int byte, int flag);
void tlDspChgCtrlPnlReg(TlDspItemSet* set, int id);
void tlDspRefresh(int id);
void Pnlstatus_RapTlDspChgCtrl_TlDspRepOn(int id, int bit, int byte, int flag);

// ---- region sets ----
// The 7-byte display region bitmap of a selection (byte 3 not written).
void tlDspSetRgnBitmap(uint8_t out[7], const REGION_SELECT* sel);
// The 6 bytes of a panel channel's physical selection (none: zeros).
void tlDspPnlRgnIDToPhsRgnSel(int channel, uint8_t out[6]);
void tlDsp_TLKFReginSelectReadCmd(uint8_t out[7]);
void tlDsp_TLKFReginSelectWriteCmd(const uint8_t in[7]);

// ---- the display pass ("Panel Status", once per field) ----
void tlDspCheck();
// The senders: 1 sent or stored, -2 refused, -1 nothing to send.
int tlDspSendCmd(int n, const uint8_t* payload);
int tlDspSendCurTLSts(int kind, int group, int index);
int tlDspSendCurTLInfo(int kind, int group, int index);
int tlDspSendRegSts(int kind, int group, int index, int reg);
int tlDspSendTmpEffDis(int kind, int group, int index);

// Where the pass sends (tests); null members restore the menu link.
struct TlDspOut {
  int (*send)(const void* body, int size);
  bool (*store)(int batch, int len, const void* data, uint16_t code);
  void (*flush)(int batch);
};
void tlDsp_SetOutForTest(const TlDspOut& out);
void tlDsp_ResetForTest();
