// Snapshot operations and the snapshot event dispatcher.
#include "snapshot/ss_snapshot.h"

#include <mutex>

#include "snapshot/ss_links.h"
#include "snapshot/ss_rgntbl.h"
#include "snapshot/ss_state.h"

namespace {

// Each operation first turns its logical set into a physical group, then holds this lock while it
// collects the group's regions in their engines, uses the engines and clears them. Register tests
// come before the lock, and the store event goes out after it is released. The mutex is not
// recursive, so a thread that holds it through SS_SnapShot_lockEngines must not start an
// operation.
std::mutex g_engines;
// Serialises registration, so that two threads cannot find the same slot empty and overwrite each
// other. Delivery does not take it and reads the atomic slots directly.
std::mutex g_register;

// The physical regions of a logical set in snapshot mode, masked with the
// writable set.
struct Work {
  const SS_PhsRgn* arr[100];
  SS_PhsRgnGrp g;
  explicit Work(const REGION_SELECT* regions) {
    REGION_SELECT w;
    SS_RgnGrp_getWritableMasked(regions, &w);
    NU_GlblMode m;
    NU_GlblMode_init(&m);
    NU_GlblMode_toSnapshotMode(&m);
    // arr is handed to g as its storage before the conversion appends to it; the caller's set
    // stays unchanged, because the mask went into w.
    SS_PhsRgnGrp_init(&g, arr, 100);
    SS_RgnGrp_cvtPhsRgnGrp(&w, &g, &m);
  }
};

// Visits every member with an engine; the engine is cleared after each.
template <class F>
void EachEngine(const SS_PhsRgnGrp* g, F f) {
  SS_PhsRgnPtr it;
  for (SS_PhsRgnGrp_top(g, &it); SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it))
    if (SS_SSEngn* e = SS_PhsRgn_getSSEngn(SS_PhsRgnPtr_get(&it))) {
      f(e);
      // Members may share an engine, and f then runs again on an engine already cleared. With two
      // regions on one engine the second call finds no regions, so callers must keep the first
      // call's result.
      SS_SSEngn_initRgn(e);
    }
}

// Store and delete name registers 1 to 99 only (0 and the rest are never
// locked, so the lock test alone would send them).
bool StorableRegister(int n) { return n >= 1 && n <= 99; }

}  // namespace

// ---- events ------------------------------------------------------------------------------------
void SS_Event_init(SS_Event* ev, int kind) { *ev = SS_Event{kind, -1, nullptr, nullptr}; }
void SS_SsRegChgEvent_init(SS_Event* ev, int16_t reg) {
  // The common init overwrites the whole event, so it has to come before the payload is set.
  SS_Event_init(ev, SS_EV_REG_CHG);
  ev->reg = reg;
}
void SS_SsRgnChgEvent_init(SS_Event* ev, const SS_PhsRgnGrp* grp) {
  SS_Event_init(ev, SS_EV_RGN_CHG);
  // Only the pointer is kept; the group must outlive the delivery.
  ev->grp = grp;
}
void SS_SsStoreEvent_init(SS_Event* ev, const REGION_SELECT* sel) {
  SS_Event_init(ev, SS_EV_STORE);
  ev->sel = sel;
}
void SS_SsAttrRecvEvent_init(SS_Event* ev, const SS_PhsRgnGrp* grp, int16_t reg) {
  SS_Event_init(ev, SS_EV_ATTR_RECV);
  ev->grp = grp;
  ev->reg = reg;
}
int16_t SS_SsRegChgEvent_getRegNo(const SS_Event* ev) { return ev->reg; }
const SS_PhsRgnGrp* SS_SsRgnChgEvent_getChgRgns(const SS_Event* ev) { return ev->grp; }
const REGION_SELECT* SS_SsStoreEvent_getRgns(const SS_Event* ev) { return ev->sel; }
const SS_PhsRgnGrp* SS_SsAttrRecvEvent_getRgns(const SS_Event* ev) { return ev->grp; }
int16_t SS_SsAttrRecvEvent_getRegNo(const SS_Event* ev) { return ev->reg; }

void SS_EventReceiver_init(SS_EventReceiver* r, void* owner, const SS_EventReceiverTbl* tbl) { *r = {owner, tbl}; }

void SS_Event_invoke(const SS_Event* ev, SS_EventReceiver* r) {
  // Indexed by kind, so the order must follow the SS_EV_ values: kind 2 picks recvSsStoreEvent.
  static constexpr SS_RecvFn SS_EventReceiverTbl::*kEntry[SS_EV_KINDS] = {
      &SS_EventReceiverTbl::recvSsRegChgEvent, &SS_EventReceiverTbl::recvSsRgnChgEvent,
      &SS_EventReceiverTbl::recvSsStoreEvent, &SS_EventReceiverTbl::recvAttrRecvEvent};
  if (!ev || !r || !r->tbl || ev->kind < 0 || ev->kind >= SS_EV_KINDS) return;
  if (SS_RecvFn f = r->tbl->*kEntry[ev->kind]) f(r, ev);
}

void SS_EventDispatcher_init(SS_EventDispatcher* d) {
  for (auto& s : d->slot) s.store(nullptr);
}

// The pointer is kept without a test for duplicates: a receiver registered twice takes two slots
// and gets each event twice. It must stay alive for as long as events can be delivered.
SS_RegisterResult SS_EventDispatcher_registerReceiver(SS_EventDispatcher* d, SS_EventReceiver* r) {
  std::lock_guard<std::mutex> lock(g_register);
  for (int i = 0; i < SS_DISPATCHER_SLOTS; ++i)
    if (!d->slot[i].load()) {
      d->slot[i].store(r);
      return {true, i};
    }
  return {false, -1};
}

// Runs the receivers in slot order on the calling thread. No lock is held here, so a receiver may
// register another one during delivery.
void SS_EventDispatcher_recvEvent(SS_EventDispatcher* d, const SS_Event* ev) {
  for (auto& s : d->slot)
    if (SS_EventReceiver* r = s.load()) SS_Event_invoke(ev, r);
}

SS_SnapShot* SS_SnapShot_getStrct() {
  static SS_SnapShot s;  // zero-filled
  return &s;
}
void SS_SnapShot_initStrct() { SS_EventDispatcher_init(&SS_SnapShot_getStrct()->dispatcher); }
SS_EventDispatcher* SS_SnapShot_getEventDispatcher(SS_SnapShot* s) { return &s->dispatcher; }

void SS_Event_post(const SS_Event* ev) {
  SS_EventDispatcher_recvEvent(SS_SnapShot_getEventDispatcher(SS_SnapShot_getStrct()), ev);
}

void SS_SnapShot_lockEngines() { g_engines.lock(); }
void SS_SnapShot_unlockEngines() { g_engines.unlock(); }

// ---- operations --------------------------------------------------------------------------------
void SS_SnapShot_addRgnsToEngn(const SS_PhsRgnGrp* group) {
  SS_PhsRgnPtr it;
  for (SS_PhsRgnGrp_top(group, &it); SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it))
    if (SS_SSEngn* e = SS_PhsRgn_getSSEngn(SS_PhsRgnPtr_get(&it))) SS_SSEngn_initRgn(e);
  // Adding needs its own pass after all engines are cleared. In a single pass, with regions A and
  // B on one engine, the clear for B would drop A again.
  for (SS_PhsRgnGrp_top(group, &it); SS_PhsRgnPtr_get(&it); SS_PhsRgnPtr_next(&it))
    SS_PhsRgn_addToEngn(SS_PhsRgnPtr_get(&it));
}

bool SS_SnapShot_recall(REGION_SELECT* regions, int n, const SS_Attr* values, const SS_Attr* mask) {
  if (!regions) return false;
  // Must come before the group is built, or regions outside the ten-key's set would still be
  // recalled.
  SS_RgnGrp_eliminateAssignRegion(regions);
  const Work w(regions);
  if (!SS_PhsRgnGrp_isFilled(&w.g, n)) return false;
  std::lock_guard<std::mutex> lock(g_engines);
  SS_SnapShot_addRgnsToEngn(&w.g);
  Snapshot_syncStart();
  bool any = false;
  EachEngine(&w.g, [&](SS_SSEngn* e) {
    // Leaving here skips the recall for this engine only; EachEngine still clears it, and
    // Snapshot_syncEnd is still reached.
    if (values && mask && !SS_SSEngn_applyAttr(e, 0, values, mask)) return;
    // The call stands left of the || so that an earlier success cannot short-circuit it and leave
    // later engines out.
    any = SS_SSEngn_recall(e, static_cast<int16_t>(n)) || any;
  });
  Snapshot_syncEnd();
  return any;
}

bool SS_SnapShot_store(SS_SnapShot* s, REGION_SELECT* regions, int n, const SS_Attr* values, const SS_Attr* mask) {
  if (!regions || !StorableRegister(n)) return false;
  const Work w(regions);
  if (SS_PhsRgnGrp_isLocked(&w.g, n)) return false;
  bool any = false, applied = false;
  {
    // The inner block ends the lock before the event is sent, so a receiver that starts another
    // operation does not block on it.
    std::lock_guard<std::mutex> lock(g_engines);
    SS_SnapShot_addRgnsToEngn(&w.g);
    EachEngine(&w.g, [&](SS_SSEngn* e) {
      if (values && mask) {
        if (!SS_SSEngn_applyAttr(e, static_cast<int16_t>(n), values, mask)) return;
        applied = true;
      }
      any = SS_SSEngn_store(e, static_cast<int16_t>(n)) || any;
    });
  }
  // Receivers hear of a store only when attributes went with it: the mask has something on and at
  // least one engine accepted the values. A plain store without values sends nothing.
  if (s && mask && SS_Attr_isOnAny(mask) && applied) {
    SS_Event ev;
    SS_SsStoreEvent_init(&ev, regions);
    SS_EventDispatcher_recvEvent(SS_SnapShot_getEventDispatcher(s), &ev);
  }
  return any;
}

void SS_SnapShot_recallUndo(REGION_SELECT* regions) {
  if (!regions) return;
  const Work w(regions);
  std::lock_guard<std::mutex> lock(g_engines);
  SS_SnapShot_addRgnsToEngn(&w.g);
  EachEngine(&w.g, [](SS_SSEngn* e) { SS_SSEngn_recallUndo(e); });
}

void SS_SnapShot_storeUndo(REGION_SELECT* regions) {
  if (!regions) return;
  const Work w(regions);
  std::lock_guard<std::mutex> lock(g_engines);
  SS_SnapShot_addRgnsToEngn(&w.g);
  EachEngine(&w.g, [](SS_SSEngn* e) { SS_SSEngn_storeUndo(e); });
}

bool SS_SnapShot_delete(REGION_SELECT* regions, int n) {
  if (!regions || !StorableRegister(n)) return false;
  const Work w(regions);
  // A locked answer refuses the delete for the whole group before any engine is touched.
  if (SS_PhsRgnGrp_isLocked(&w.g, n)) return false;
  std::lock_guard<std::mutex> lock(g_engines);
  SS_SnapShot_addRgnsToEngn(&w.g);
  bool any = false;
  EachEngine(&w.g, [&](SS_SSEngn* e) { any = SS_SSEngn_delete(e, static_cast<int16_t>(n)) || any; });
  return any;
}
