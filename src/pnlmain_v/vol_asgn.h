// Knob assignment sets: what a knob (or a trackball axis in menu or DME
// mode) drives.  A parameter list (entries of one target byte and a
// processor packet header) becomes a set of up to 32 knob records; a knob
// turn sends a relative write and a read request per record; the display
// text of a set is its first record's current value.
//
// The sets are rebuilt on "Panel Main" and "Panel Status", encoded from on
// "Panel Main V" and their discrete accumulators reset on "Cmd Handler":
// every set is read and written whole under one lock (a rebuilt set is
// built aside and published at once).
#pragma once
#include <cstddef>
#include <cstdint>

#include "duv/pktview.h"
#include "duv_cmd/zvkcmd.h"
#include "pnlmain_v/pnlmain_v_conv.h"

constexpr int kVolAsgnListMax = 128;  // bytes of a parameter list
constexpr int kVolAsgnRecords = 32;

// One knob assignment set (2,704 bytes).
struct VolAsgnSet {
  uint64_t listLength;                // 0..128
  uint8_t list[kVolAsgnListMax];      // copy of the parameter list
  uint8_t count;                      // knob records 0..32
  uint8_t zero[7];
  VolKnobRecord rec[kVolAsgnRecords];
};
static_assert(sizeof(VolAsgnSet) == 2704);
static_assert(offsetof(VolAsgnSet, count) == 136 && offsetof(VolAsgnSet, rec) == 144);

// Targets of a list entry.
constexpr uint8_t kVolTgtMenu = 0, kVolTgtSwr1 = 1, kVolTgtSwr2 = 2, kVolTgtSwrBoth = 128;
constexpr uint8_t kVolTgtDmePair3 = 129, kVolTgtDmePair4 = 130;
inline bool VolAsgn_IsSwitcher(int t) { return t == 1 || t == 2 || t == 128; }
inline bool VolAsgn_IsDme(int t) { return (t >= 3 && t <= 6) || t == 129 || t == 130; }

// Byte size of a processor packet from its header (protocol id at byte 0).
int cmdHead_getSize(const uint8_t* packet, size_t available);

// ---- building ---------------------------------------------------------------------------
// Builds `set` from a list of `length` bytes; `knob` is the knob's place
// in its group and chooses the component of multi-component parameters.
void volAsgn_init(int knob, uint32_t length, const uint8_t* list, VolAsgnSet* set);

// ---- the static sets --------------------------------------------------------------------
void PnlmainV_RapVolAsgnInit_Menu(int knob, uint32_t length, const uint8_t* list, int set);
void PnlmainV_RapVolAsgnInit_PNU_X_Keyer(int knob, uint32_t length, const uint8_t* list, int keyer, int page);
void PnlmainV_RapVolAsgnInit_Tbw(int axis, uint32_t length, const uint8_t* list, int set);
void PnlmainV_RapVolAsgnInit_Tbrw(int axis, uint32_t length, const uint8_t* list, int set);
// The ten-key's own set (trackball parameter entry).
void PnlmainV_RapVolAsgnInit_Tky(int axis, uint32_t length, const uint8_t* list);
// Out of range: the first set of the array, with a rate-limited log line.
const VolAsgnSet* PnlmainV_GetVolAsgn_menu(int knob);
const VolAsgnSet* PnlmainV_GetVolAsgn_tb(int axis);
const VolAsgnSet* PnlmainV_GetVolAsgn_PNU_X_keyer(int keyer, int page);
const VolAsgnSet* PnlmainV_GetVolAsgn_tbw(int axis);
const VolAsgnSet* PnlmainV_GetVolAsgn_tbrw(int index);
const VolAsgnSet* PnlmainV_GetVolAsgn_tky();
// Menu set `axis` (0..2) copied into the trackball's menu-mode set.
void PnlmainV_VolAsgn_CopyMenu2Tb(int axis);
// Menu sets 0..2 copied into the three trackball sets.
void VolAsgn_tb_InitData();
// A consistent copy of a set (taken under the sets' lock).
void VolAsgn_Read(const VolAsgnSet* set, VolAsgnSet* out);
// Writes the discrete fields of an encoded copy back into `set`, unless
// the set was rebuilt meanwhile.
void VolAsgn_WriteBack(const VolAsgnSet* set, const VolAsgnSet& copy);
// The element of its leaf that a protocol 10 header addresses.
int volAsgn_element(const PktView& packet, const ZVK_CMD_TBL* leaf);
// Renames record `index` of `set` (at most 8 characters).
void VolAsgn_SetName(const VolAsgnSet* set, int index, const char* name);
// Every static set emptied (start-up and tests).
void VolAsgn_ClearAll();

// ---- reading ------------------------------------------------------------------------------
// The first record's name into `out` (9 bytes); false (and "") when the
// set has no records.
bool volAsgn_getName(const VolAsgnSet* set, char out[9]);
// Where the record's current value lies in the status images (the whole
// value inside the unit's image), or null.  Channel mode 1: only the
// trackball's 3D DME reference channel counts.
const uint8_t* volInfo_getCrntPara(const VolKnobRecord* record, int channel_mode);

// ---- discrete tallies ---------------------------------------------------------------------
void volAsgn_zvkDscrTallyProc(int host, const uint8_t* packet, int length, VolAsgnSet* set);
void volAsgn_zvkDscrTallyProcAll(int host, const uint8_t* packet, int length);
void volAsgn_qdeDscrTallyProc(int host, const uint8_t* packet, int length, VolAsgnSet* set);
void volAsgn_qdeDscrTallyProcAll(int host, const uint8_t* packet, int length);

// ---- encoding ------------------------------------------------------------------------------
constexpr int kVolModeKnob = 0, kVolModeTrackball = 2;
// Sends one relative write per record of the set (and its read request),
// in record order; the discrete accumulators persist in the set.
void volAsgn_encode(int mode, int axis, const VolAsgnSet* set, int count, int block);
struct _LG_EV_MESSAGE;
void v_main_vol(struct _LG_EV_MESSAGE* event);
void v_main_PNU_X_keyerVol(struct _LG_EV_MESSAGE* event);

// ---- display text --------------------------------------------------------------------------
// Each writes a terminated text of at most `size` bytes; "" when there is
// no value.
void volAsgn_para2asc(const VolAsgnSet* set, char* text, int size);
void volAsgn_3Dpara2asc(const VolAsgnSet* set, char* text, int size);
// A resizer float parameter (command E3, ME 0..5, scales 66..69) as
// "%3.4f"; "" while its resizer is disabled in the switcher image.  The
// length written.
int PNU_X_volAsgn_para2asc_Resizer(const VolAsgnSet* set, char* text, int size);
// The switcher's video format as the panel numbers it (0 when unknown).
int VolAsgn_VideoFormat();
// The aspect byte of ME 0..5 in the switcher's system setup (item 07);
// 0 when unknown.
int VolAsgn_MeAspect(int me);
// The resizer of (ME 0..5, selector 1 main / 2 sub, key 0..7) is enabled
// in the switcher image.
bool VolAsgn_ResizerEnabled(int me, int sel, int key);
// A typed value in the parameter's raw form; false when there is none.
bool PnlmainV_ConvPara_FloatToShort(const VolAsgnSet* set, uint8_t* raw, float value);

// ---- what the sets read in higher subsystems ----------------------------------------------
struct VolAsgnLinks {
  // The trackball's 3D DME reference channel (0..7) and selection bits.
  // Empty: 0 and 0.
  int (*dev_3D_DME_RefGet)() = nullptr;
  int (*dev_3D_DME_SelGet)() = nullptr;
  // The effect region's channel bits (bit 0 first, bit 1 second channel).
  // Empty: 0.
  int (*PnlBuf_GetEffRgnChannel)() = nullptr;
  // A DME value shown for parameter kind `kind` at the reference channel.
  // Empty: unchanged.
  float (*TenKeyInput_cnvAspDmeTallyData)(int kind, float value) = nullptr;
  // A received resizer aspect value by (aspect mode, flag, value).  Empty:
  // unchanged.
  float (*TenKeyInput_cnvAspDmeRxData)(int mode, int flag, float value) = nullptr;
};
VolAsgnLinks& VolAsgn_Links();
// The effect region's channel bits the sets are built from (0 while no
// one supplies them); the keyer knobs rebuild when these change.
int VolAsgn_EffRegionChannel();

// Tests only: the sends of the encoder go to these sinks (null: the real
// senders).
typedef int (*VolSendSink)(int kind, int target, const uint8_t* packet, int length);
void VolAsgn_SetSendSinkForTest(VolSendSink sink);
