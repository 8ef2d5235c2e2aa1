// The GPI trigger engine: 50 output triggers that drive DCU output ports
// from conditions and events of the system, and 50 input triggers that
// watch DCU input ports and run a panel action when a port changes.  It
// runs once per field on the "Timeline" thread (Gpi_Trigger).
//
// Threads: the setup side (menu decoding, report back, file load) writes
// the trigger records, the port maps and the shadow tables under
// gpiSetup_Lock(), never the live tables: a shadow entry whose flags are 0
// is taken over by the engine at its next pass, that entry alone; a whole
// reload is asked for with Gpi_Trigger_RequestReload().  The engine takes
// the same lock, waiting, only at the start of its pass to load and stage
// what the setup side wrote; the setup side holds it for one menu item,
// one report-back step or one file load and sends its replies after it.
// Notifications, test fire and the input inhibit from other threads are
// atomics the engine takes over each field.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/pi_mutex.h"

#pragma pack(push, 1)
struct GpiOutTrigger {
  uint8_t dcu;  // 0 DCU 1, 1 DCU 2
  uint8_t rsv0;
  uint16_t port;  // 1..324; 0xFFFF none, 0 freed
  uint8_t triggerNo;
  uint8_t kind;  // 0 none, 1 level, 2 pulse off, 3 pulse on, 4 toggle
  uint8_t unit;  // 0 GPI master, 1..4 that unit, above 4 every panel
  uint8_t rsv1;
  uint16_t event;
  uint16_t registerNo;
  uint16_t target;
  uint16_t pulseWidth;
  uint16_t countdown;
  uint16_t parity;  // 0 even fields, 1 odd fields, 2 any, else never
  uint8_t condition;
  uint8_t flags;  // GPI_F_*
};
// Also the payload of a STALLY_GPI queue message (after its category).
struct GpiInTrigger {
  uint8_t dcu;
  // Offset 1: the trigger number whose assignment this entry follows (an
  // index, never an address: a queue record carries nothing here).
  uint8_t assign[8];
  uint8_t rsv0[8];
  uint8_t mode;  // 0 off, 1 level, 2 set->clear, 3 clear->set, 4 both
  uint8_t unit;
  uint16_t target;
  uint16_t action;
  uint16_t param;
  uint16_t counter;
  uint8_t level;    // 0 none, 1 clear, 2 set
  uint8_t applied;  // last level applied by the DSK and panel-status actions
  uint8_t flags;    // GPI_F_*
  uint8_t rsv1;
  uint16_t fc[12];
};
#pragma pack(pop)
static_assert(sizeof(GpiOutTrigger) == 22);
static_assert(sizeof(GpiInTrigger) == 55);
static_assert(offsetof(GpiInTrigger, mode) == 17 && offsetof(GpiInTrigger, fc) == 31);

enum : uint8_t {
  GPI_F_ACTIVE = 0x01,
  GPI_F_NEW = 0x02,
  GPI_F_PENDING = 0x04,   // outputs: a change is pending; inputs: a command synchronization is open
  GPI_F_NOTIFIED = 0x08,  // outputs: an event was notified (kept apart, see gpiEngine_Notified)
  GPI_F_DISABLED = 0x08,  // inputs: not for this panel, or lost a filter conflict
};

namespace gpi {
constexpr int kTriggers = 50;
constexpr int kInPorts = 68, kOutPorts = 324;
constexpr uint16_t kNone = 0xFFFF;
constexpr uint16_t kEnableCtrl = 4101;
// STALLY_GPI category in the queue message.
constexpr int kCatStallyGpi = 17;
}  // namespace gpi

// Live and shadow tables (slot 0 unused).
extern GpiOutTrigger Gpi_out_trigger[gpi::kTriggers + 1], _Gpi_out_trigger[gpi::kTriggers + 1];
extern GpiInTrigger Gpi_in_trigger[gpi::kTriggers + 1], _Gpi_in_trigger[gpi::kTriggers + 1];
struct GpiOutRev {
  uint8_t dcu;
  uint16_t port;
};
struct GpiInRev {
  uint8_t dcu, port;
};
extern GpiOutRev Gpi_out_rev[gpi::kTriggers + 1];
extern GpiInRev Gpi_in_rev[gpi::kTriggers + 1];

// Engine state (Timeline thread unless atomic).
extern uint64_t Gpi_Trigger_Info;
// Bits of Gpi_Trigger_Info.
namespace gpi_trigger_info {
enum : uint64_t {
  kInfoRun = 1u << 0,
  kInfoDcu = 1u << 2,
  kInfoNoSts = 1u << 3,
  kInfoStsKnown = 1u << 9,
  kInfoStsBack = 1u << 10,
};
}
extern uint8_t Gpi_Trigger_InfoDCU;
extern std::atomic<uint8_t> GpiEnableRequest_DcuInput;
extern uint8_t GpiEnableControl_DcuInput;
extern int msgFld;
extern int Gpi_Start_Count;
extern uint8_t GpiTriggerInitFlag;
extern std::atomic<uint8_t> Gpi_ScuErrFlag;
extern int Gpi_DevRec_Status;
extern std::atomic<uint8_t> GpiTestFireFlag_DCU[gpi::kTriggers];

// The lock of the GPI setup records, maps, assignments and tables: a
// priority-inheritance mutex, since the Timeline thread waits on it while
// a lower-priority menu or file thread may hold it.
PiMutex& gpiSetup_Lock();

// ---- per field ----
void Gpi_Trigger(int parity);
// Reloads the live and shadow tables from the setup (the engine, under
// the setup lock).
void Gpi_Trigger_DataInit();
// The setup side: asks the engine for a whole reload at its next pass.
void Gpi_Trigger_RequestReload();
void Gpi_Trigger_getDCUGpiOutputAssign(int n);
void Gpi_Trigger_getDCUGpiInputAssign(int n);
void Gpi_Trigger_getGpiOutputConfiguration(int dcu, int port);
void Gpi_Trigger_FreeOutputConfiguration(int dcu, int port);
void Gpi_Trigger_getGpiInputConfiguration(int dcu, int port);

// ---- requests from other subsystems (any thread) ----
void notifyGpiOutAction(int event, int target);
void notifyGpiOutActionReg(int event, int target, int registerNo);
void notifyGpiTestFire(int flag, int trigger);
void Gpi_SetOutData(int dcu, int port, int op);
void setGpiEnableControl_DcuInput(int v);
void Gpi_Trigger_SetScuErrFlag();
void Gpi_Trigger_ClearScuErrFlag();
void Gpi_Trigger_SetRunFlag();

// ---- DCU port bitmaps ----
// Output port p (1..336) of DCU d: bit (p-1) % 16 of word d * 21 + (p-1) / 16.
std::atomic<uint16_t>* Pnlmain_GetPtrGpi_Dcu_Out_Port_Bmp(int dcu, int word);
GpiInTrigger* Pnlmain_GetGpi_in_trigger();
// Target code of ME 0..5, index 0 (whole ME) or 32..39 (keys 1..8); -1.
int Get_GpiRegionId(int me, int index);

// The processor input-port value: the inverted input bitmap & FF (the
// panel keeps no processor input bits: 0xFF), and its message
// {04 00 A4 90 FF 00} sent to both switcher units.
uint16_t Gpi_Make_PrcInPort();
void Gpi_Send_PrcInPort();

// The switcher's GPI status word: the GPI input status item (A4 10) of
// switcher unit 1's status image, the two data bytes as the switcher sent
// them (most significant first); 255 is "no status".
constexpr uint16_t kGpiNoStatus = 255;
uint16_t Gpi_Trigger_StatusWord();
// Connection start of switcher unit index + 1 (0, 1): its GPI status word
// reads "no status" until the switcher reports it again.
void Gpi_Trigger_initTally(int unit_index);

// This panel's unit id and the GPI master (read by the filters).
int gpiEngine_OwnUnit();
void gpiEngine_ResetForTest();
