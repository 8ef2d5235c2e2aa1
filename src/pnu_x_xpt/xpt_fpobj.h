// Vuroz Ode pad objects: the motion mode, the bank selector and its
// controller, the snapshot, shot box, master-effect and macro pads with
// their recall/store/delete/undo operations and display refresh, and the
// per-ME number-entry record the pad modes type their digits into.
// Actions run on "Panel Main", display refresh on "Panel Status"; no
// locks: a field that an action changes while the status pass draws the
// pad (motion mode, bank, attribute buffer, undo lamp, edited register,
// regions) is read and written whole with FpLoad/FpStore, and a pad is
// published to the other thread only once it is set up.
#pragma once
#include <atomic>
#include <cstdint>

#include "node/node.h"

// One field of a pad, read or written whole (relaxed: each pass takes
// the value as it stands).
template <typename T>
T FpLoad(const T& v) {
  return std::atomic_ref<T>(const_cast<T&>(v)).load(std::memory_order_relaxed);
}
template <typename T, typename V>
void FpStore(T& v, V x) {
  std::atomic_ref<T>(v).store(static_cast<T>(x), std::memory_order_relaxed);
}

// ---- number entry --------------------------------------------------------------------------------
constexpr uint8_t kFpInputStarted = 0x04;  // a digit was typed since the entry began
constexpr uint8_t kFpInputTC = 0x08;       // rate typed as seconds and frames

struct FpPnlBuf_t {
  uint8_t flags;
  int32_t target;      // rate target: 0 ME transition, 32..39 keys 1..8
  char digits[4];      // right-aligned ASCII, NUL where nothing was typed
  uint8_t rateKind[2]; // read as one word: 0x0101 rate kind 1, else 0
};
constexpr int kFpPnlBufCount = 12;

// Record of ME 0..11; another index is logged and gives record 0.
FpPnlBuf_t* Pnlmain_GetFpPnlBuf(int me);
void Pnlmain_SetFpPnlBuf_rateInputSts(int me, int on);
void Pnlmain_SetFpPnlBuf_rateInputTC(int me, int on);
void Pnlmain_SetFpPnlBuf_rateInputTarget(int me, int target);
void Pnlmain_SetFpPnlBuf_rateInputBuf(int me, int position, char c);
// Shifts `c` into the window of the last `count` positions that ends
// before position `end` (1..4): the oldest digit of the window drops out.
void pushNumToBuf(int me, char c, int end, int count);
// The rate kind of a record: 1 when both bytes are 1, else 0.
int FpPnlBuf_rateKind(const FpPnlBuf_t* b);

// ---- blocks --------------------------------------------------------------------------------------
constexpr int kFpPadCount = 12;
constexpr int kFpNoPad = 56;
// Pad index of a Vuroz Ode block: 0..5 main ME1..ME5 and P/P, 6..11 the
// external panel's; 56 for any other block.
int pnu_x_FP_LG_BLOCK_to_Index(int block);

// ---- motion mode, bank selector, controller --------------------------------------------------------
// Motion mode: 0 recall, 1 store, 2 delete, 4 macro pause entry, 5 number
// entry.  Set by the tallies from the pad's active node.
struct FP_MtnMode {
  int32_t mode;
};
void FP_MtnMode_init(FP_MtnMode* m);
int FP_MtnMode_get(const FP_MtnMode* m);
void FP_MtnMode_set(FP_MtnMode* m, int value);

struct FP_BankSelector {
  uint8_t bank;  // 0..9, macro pads 0..25
};
void FP_BankSelector_init(FP_BankSelector* s);
int FP_BankSelector_getBank(const FP_BankSelector* s);
void FP_BankSelector_setBank(FP_BankSelector* s, int bank);

struct FP_BankSelCtrlr {
  FP_BankSelector* selector;
};
void FP_BankSelCtrlr_init(FP_BankSelCtrlr* c, FP_BankSelector* selector);
// BANK key: leaves bank selection when the node's BANK_SEL child is
// active, else enters it and writes the current bank's last `digits`
// digits into the ME's number-entry record.
void pnu_x_FP_BankSelCtrlr_bankSelPushed(FP_BankSelCtrlr* c, NODE_BODY* node, int digits);
void FP_BankSelCtrlr_bankSelReleased();

// Register of bank digit `index` 0..9 (bank displays); -1 from 251 on.
int pnu_x_FP_BankSelector_getRegNo(const FP_BankSelector* s, int index);
// Register of a digit key 0x4002..0x400B; -1 for another code, from 251
// on, and for register 0 outside the register-assign mode.
int pnu_x_FP_BankSelector_getRegNoFromLBT(const FP_BankSelector* s, int code);
int VurozOde_Reg_getNo(int n);

// ---- display state shared by the pads -------------------------------------------------------------
// The attribute input buffer of a snapshot pad: the attributes applied on
// the next recall (bit 0 effect dissolve, bit 2 auto trans), the bits
// toggled since it was last filled, and the storing state.
struct FpAttrBuf_t {
  uint8_t attr;
  uint8_t changed;
  uint8_t storing;
};
constexpr uint8_t kFpAttrEffDiss = 0x01, kFpAttrAutoTrans = 0x04;

// Global modes of a pad (the ten-key's numbering).
enum FpGlblMode : int32_t { FPG_SNAPSHOT = 0, FPG_SHOTBOX = 2, FPG_OTHERS = 3, FPG_MACRO = 4 };

// ---- snapshot pad --------------------------------------------------------------------------------
struct FP_SsVurozOde;
struct FpSsEvent_t;
// Receiver of the snapshot engine's events: owner and the four entries
// (register changed, region changed, store, attribute received).
typedef void (*FpSsRecvFn)(void* owner, const FpSsEvent_t* event);
struct FpSsReceiver_t {
  void* owner;
  const FpSsRecvFn* table;
};
extern const FpSsRecvFn FP_SsVurozOde_funcTbl[4];

// Regions (logical region ids, each at most once) and register of a
// snapshot-engine event.
constexpr int kFpSsEventRegions = 56;
struct FpSsEvent_t {
  int count;
  int regions[kFpSsEventRegions];
  int reg;
};

struct FP_SsVurozOde {
  int32_t region;   // logical snapshot region f
  int32_t region2;  // second region g, 56 for none
  int32_t glblMode;
  FP_BankSelector bank;
  FP_BankSelCtrlr ctrlr;
  FP_MtnMode mtn;
  FpAttrBuf_t attr;
  uint8_t undoFlash;  // undo lamp flashing
};

// The pad of a Vuroz Ode block, created on first use; null for other
// blocks, a block not mapped to a main Vuroz Ode block, or slot above 4.
FP_SsVurozOde* pnu_x_FP_SsVurozOde_getFP(int block, int slot);
void pnu_x_FP_SsVurozOde_toggleAttr(FP_SsVurozOde* pad, int code);
void pnu_x_FP_SsVurozOde_recall(FP_SsVurozOde* pad, int code, LG_EV_MESSAGE* event);
void pnu_x_FP_SsVurozOde_recallUndo(FP_SsVurozOde* pad);
void pnu_x_FP_SsVurozOde_store(FP_SsVurozOde* pad, int code);
void pnu_x_FP_SsVurozOde_delete(FP_SsVurozOde* pad, int code);
void pnu_x_FP_SsVurozOde_bankSelect(FP_SsVurozOde* pad, int bank);
void pnu_x_FP_SsVurozOde_update(int block, FP_SsVurozOde* pad, uint8_t* block_status);
void FP_SsVurozOde_initForStart(FP_SsVurozOde* pad);
void FP_SsVurozOde_toRecallMode(FP_SsVurozOde* pad);
void FP_SsVurozOde_toStoreMode(FP_SsVurozOde* pad);
void FP_SsVurozOde_undoDispInit(FP_SsVurozOde* pad);
int32_t* FP_SsVurozOde_getGlblMode(FP_SsVurozOde* pad);
FP_MtnMode* FP_SsVurozOde_getMtnMode(FP_SsVurozOde* pad);
FP_BankSelCtrlr* FP_SsVurozOde_getBankSelCtrlr(FP_SsVurozOde* pad);
void FP_SsVurozOde_recvSsRgnChgEvent(void* owner, const FpSsEvent_t* event);
void FP_SsVurozOde_recvStoreEvent(void* owner, const FpSsEvent_t* event);
void FP_SsVurozOde_recvAttrEvent(void* owner, const FpSsEvent_t* event);
// Panel finalisation: unregisters every receiver from the snapshot
// engine's dispatcher, then frees the snapshot pads and receivers.
void pnu_x_FP_SsVurozOde_memfree();

// ---- shot box and master-effect pads -----------------------------------------------------------------
struct FP_SbVurozOde {
  uint32_t region;  // 53 shot box, 54 master effect
  int32_t glblMode;
  FP_BankSelector bank;
  FP_BankSelCtrlr ctrlr;
  FP_MtnMode mtn;
  uint8_t undoFlash;
};
FP_SbVurozOde* pnu_x_FP_SbVurozOde_getFP(int block);
FP_SbVurozOde* pnu_x_FP_EffVurozOde_getFP(int block);
// Initialises a record as kind 0 shot box or 1 master effect (bank 0);
// null, nothing written, for another kind.
FP_SbVurozOde* pnu_x_FP_SbVurozOde_init(FP_SbVurozOde* pad, int kind);
int FP_SbVurozOde_recall(FP_SbVurozOde* pad, int reg);
void FP_SbVurozOde_run(LG_EV_MESSAGE* event);
void FP_SbVurozOde_rewind(LG_EV_MESSAGE* event);
void pnu_x_FP_SbVurozOde_bankSelect(FP_SbVurozOde* pad, int bank);
void pnu_x_FP_SbVurozOde_update(int block, FP_SbVurozOde* pad, uint8_t* block_status);
FP_MtnMode* FP_SbVurozOde_getMtnMode(FP_SbVurozOde* pad);
FP_BankSelCtrlr* FP_SbVurozOde_getBankSelCtrlr(FP_SbVurozOde* pad);

// ---- macro pad ---------------------------------------------------------------------------------------
struct FP_MacroVurozOde {
  int32_t glblMode;
  FP_BankSelector bank;
  FP_BankSelCtrlr ctrlr;
  FP_MtnMode mtn;
  int16_t editReg;  // register opened for editing from this pad
  uint8_t undoFlash;
};
FP_MacroVurozOde* pnu_x_FP_MacroVurozOde_getFP(int block);
void pnu_x_FP_MacroVurozOde_recall(FP_MacroVurozOde* pad, int code, int editing);
int pnu_x_FP_MacroVurozOde_edit_num(FP_MacroVurozOde* pad, int code);
void pnu_x_FP_MacroVurozOde_del_num(FP_MacroVurozOde* pad, int code);
void FP_MacroVurozOde_store_num(FP_MacroVurozOde* pad);
void pnu_x_FP_MacroVurozOde_bankSelect(FP_MacroVurozOde* pad, int bank);
void pnu_x_FP_MacroVurozOde_update(int block, FP_MacroVurozOde* pad, uint8_t* block_status);
FP_MtnMode* FP_MacroVurozOde_getMtnMode(FP_MacroVurozOde* pad);
FP_BankSelCtrlr* FP_MacroVurozOde_getBankSelCtrlr(FP_MacroVurozOde* pad);

// Fills the panel finalisation step that frees the snapshot pads.
void XptFpObj_Bind();
// Pads and number-entry records back to their start state (tests).
void XptFpObj_ResetForTest();
