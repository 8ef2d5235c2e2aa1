// The entry of the snapshot memories: every recall, store, undo and delete
// of the panel names a logical region set and a register, which become the
// physical regions behind it, gathered by engine, each engine asked once.
// The same object dispatches the processors' status events to the panel
// models that show them (receivers only mark: they run on the poster's
// thread, "Cmd Handler" for the status answers).
#pragma once
#include <atomic>
#include <cstdint>

#include "snapshot/ss_model.h"
#include "snapshot/ss_region.h"

// ---- events --------------------------------------------------------------------------------
enum { SS_EV_REG_CHG = 0, SS_EV_RGN_CHG = 1, SS_EV_STORE = 2, SS_EV_ATTR_RECV = 3, SS_EV_KINDS = 4 };
// Lives on the poster's stack for the delivery.
struct SS_Event {
  int kind;
  int16_t reg;               // register changed, attribute received
  const SS_PhsRgnGrp* grp;   // region changed, attribute received
  const REGION_SELECT* sel;  // store
};
// An event of the kind with no payload; the kinds' own inits fill it.
void SS_Event_init(SS_Event* ev, int kind);
void SS_SsRegChgEvent_init(SS_Event* ev, int16_t reg);
void SS_SsRgnChgEvent_init(SS_Event* ev, const SS_PhsRgnGrp* grp);
void SS_SsStoreEvent_init(SS_Event* ev, const REGION_SELECT* sel);
void SS_SsAttrRecvEvent_init(SS_Event* ev, const SS_PhsRgnGrp* grp, int16_t reg);
int16_t SS_SsRegChgEvent_getRegNo(const SS_Event* ev);
const SS_PhsRgnGrp* SS_SsRgnChgEvent_getChgRgns(const SS_Event* ev);
const REGION_SELECT* SS_SsStoreEvent_getRgns(const SS_Event* ev);
const SS_PhsRgnGrp* SS_SsAttrRecvEvent_getRgns(const SS_Event* ev);
int16_t SS_SsAttrRecvEvent_getRegNo(const SS_Event* ev);

struct SS_EventReceiver;
typedef void (*SS_RecvFn)(SS_EventReceiver* receiver, const SS_Event* ev);
// One entry per event kind, in kind order; each may be empty.
struct SS_EventReceiverTbl {
  SS_RecvFn recvSsRegChgEvent;
  SS_RecvFn recvSsRgnChgEvent;
  SS_RecvFn recvSsStoreEvent;
  SS_RecvFn recvAttrRecvEvent;
};
struct SS_EventReceiver {
  void* owner;
  const SS_EventReceiverTbl* tbl;
};
void SS_EventReceiver_init(SS_EventReceiver* r, void* owner, const SS_EventReceiverTbl* tbl);
// Calls the receiver's slot for the event's kind.
void SS_Event_invoke(const SS_Event* ev, SS_EventReceiver* r);

constexpr int SS_DISPATCHER_SLOTS = 10;
struct SS_EventDispatcher {
  std::atomic<SS_EventReceiver*> slot[SS_DISPATCHER_SLOTS];
};
struct SS_RegisterResult {
  bool ok;
  int slot;
};
void SS_EventDispatcher_init(SS_EventDispatcher* d);
// The first free slot; false when all 10 are taken.  No unregistering.
SS_RegisterResult SS_EventDispatcher_registerReceiver(SS_EventDispatcher* d, SS_EventReceiver* r);
void SS_EventDispatcher_recvEvent(SS_EventDispatcher* d, const SS_Event* ev);

// ---- the snapshot object ----------------------------------------------------------------------
struct SS_SnapShot {
  SS_EventDispatcher dispatcher;
};
SS_SnapShot* SS_SnapShot_getStrct();
// Back to no receivers (finalisation and tests).
void SS_SnapShot_initStrct();
SS_EventDispatcher* SS_SnapShot_getEventDispatcher(SS_SnapShot* s);
// Delivers an event through the snapshot object.
void SS_Event_post(const SS_Event* ev);

// Operations on a logical region set; values and mask may be null.  The
// caller's set loses, in place, the regions the ten-key does not offer.
bool SS_SnapShot_recall(REGION_SELECT* regions, int n, const SS_Attr* values, const SS_Attr* mask);
bool SS_SnapShot_store(SS_SnapShot* s, REGION_SELECT* regions, int n, const SS_Attr* values, const SS_Attr* mask);
void SS_SnapShot_recallUndo(REGION_SELECT* regions);
void SS_SnapShot_storeUndo(REGION_SELECT* regions);
bool SS_SnapShot_delete(REGION_SELECT* regions, int n);
void SS_SnapShot_addRgnsToEngn(const SS_PhsRgnGrp* group);

// Held while an engine's collected regions are filled, used and cleared:
// by the operations and by the status request walks on "Cmd Handler".
void SS_SnapShot_lockEngines();
void SS_SnapShot_unlockEngines();
