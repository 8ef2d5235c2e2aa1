#include "common/slot_registry.h"

#include <cstring>

#include "common/flog.h"

namespace {
const char* const kSubsystem[25] = {
    "?",
    "runtime base",
    "processor link",
    "panel module link",
    "panel dispatch",
    "setup store",
    "menu link",
    "crosspoint control",
    "crosspoint tallies",
    "effect module control",
    "effect module tallies",
    "snapshot memories",
    "ten-key",
    "macro engine",
    "keyframe engine",
    "timeline",
    "timeline devices",
    "tally and GPI",
    "DCU link",
    "stream transport",
    "message network",
    "QW-NET client",
    "router control",
    "files and groups",
    "debug console",
};

const SlotTable* g_tables = nullptr;
int g_count = 0;
SlotPolicy g_policy{};

bool unbuilt(int owner) {
  for (int i = 0; i < g_policy.unbuilt_count; ++i)
    if (g_policy.unbuilt[i] == owner) return true;
  return false;
}

const SlotDeliberate* deliberate(const SlotTable& t, const SlotDesc& s) {
  for (int i = 0; i < g_policy.deliberate_count; ++i) {
    const SlotDeliberate& d = g_policy.deliberate[i];
    if (strcmp(d.table, t.name) == 0 && strcmp(d.slot, s.name) == 0) return &d;
  }
  return nullptr;
}

// The spine's tables first, then the composition's.
template <typename Fn>
void for_each_slot(Fn fn) {
  int spine_count = 0;
  const SlotTable* spine = SlotRegistry_SpineTables(&spine_count);
  for (int t = 0; t < spine_count; ++t)
    for (int i = 0; i < spine[t].count; ++i) fn(spine[t], i);
  for (int t = 0; t < g_count; ++t)
    for (int i = 0; i < g_tables[t].count; ++i) fn(g_tables[t], i);
}
}  // namespace

const char* Subsystem_Name(int owner) { return (owner >= 1 && owner <= 24) ? kSubsystem[owner] : kSubsystem[0]; }

void SlotRegistry_Set(const SlotTable* tables, int count, const SlotPolicy* policy) {
  g_tables = tables;
  g_count = tables ? count : 0;
  g_policy = policy ? *policy : SlotPolicy{};
}

SlotState SlotRegistry_State(const SlotTable& table, int index, const char** reason) {
  const SlotDesc& s = table.slots[index];
  const void* p = nullptr;
  const void* base = table.base();
  if (base) memcpy(&p, static_cast<const uint8_t*>(base) + s.offset, sizeof p);
  if (p) return SLOT_BOUND;
  if (unbuilt(s.owner)) return SLOT_EMPTY_UNBUILT;
  if (const SlotDeliberate* d = deliberate(table, s)) {
    if (reason) *reason = d->reason;
    return SLOT_EMPTY_DELIBERATE;
  }
  return SLOT_MISSING;
}

void SlotRegistry_Count(int owner, int* all, int* empty, int* missing) {
  *all = *empty = *missing = 0;
  for_each_slot([&](const SlotTable& t, int i) {
    if (owner >= 0 && t.slots[i].owner != owner) return;
    ++*all;
    SlotState st = SlotRegistry_State(t, i);
    if (st != SLOT_BOUND) ++*empty;
    if (st == SLOT_MISSING) ++*missing;
  });
}

void SlotRegistry_Report() {
  int all, empty, missing;
  SlotRegistry_Count(-1, &all, &empty, &missing);
  flog2("sys", "%snamed slots: %d of %d empty, %d missing\n", missing ? WARN_PFX : "", empty, all, missing);
  for (int owner = 1; owner <= 24; ++owner) {
    int a, e, m;
    SlotRegistry_Count(owner, &a, &e, &m);
    if (e) flog2("sys", "  %2d %-21s %3d of %3d%s\n", owner, Subsystem_Name(owner), e, a, unbuilt(owner) ? " (not built)" : "");
  }
  for_each_slot([](const SlotTable& t, int i) {
    if (SlotRegistry_State(t, i) == SLOT_MISSING)
      flog2("sys", "  missing %s (%d)\n", t.slots[i].name, t.slots[i].owner);
  });
}

void SlotRegistry_Print(DbgPrintf_t pf, bool missing_only) {
  if (!pf) return;
  int n = 0;
  for_each_slot([&](const SlotTable& t, int i) {
    const char* reason = nullptr;
    SlotState st = SlotRegistry_State(t, i, &reason);
    if (st == SLOT_BOUND || (missing_only && st != SLOT_MISSING)) return;
    const char* what = st == SLOT_MISSING ? "MISSING" : st == SLOT_EMPTY_UNBUILT ? "not built" : reason;
    pf("%-22s %-46s %2d %-21s %s\n", t.name, t.slots[i].name, t.slots[i].owner, Subsystem_Name(t.slots[i].owner),
       what);
    ++n;
  });
  pf("%d slots %s\n", n, missing_only ? "missing" : "empty");
}

namespace {
int32_t cmd_empty(int, int32_t*) {
  SlotRegistry_Print(DebuggerGetPrintf(), false);
  return 0;
}
int32_t cmd_missing(int, int32_t*) {
  SlotRegistry_Print(DebuggerGetPrintf(), true);
  return 0;
}
const DBG_FUNC kSlotCmds[] = {
    {cmd_empty, "empty", "named slots that no installer filled, with their owner"},
    {cmd_missing, "missing", "empty slots whose owner is built"},
    {nullptr, nullptr, nullptr},
};
}  // namespace

void SlotDebugCommandInstall() { DbgFuncRegister("slot", kSlotCmds); }

void SlotRegistry_ResetForTest() { SlotRegistry_Set(nullptr, 0, nullptr); }
