// Command table codec engine.  A command set is a static tree of command
// table records; the same tree decodes answers into the status image
// (the path bytes of a packet select a leaf, whose decode function stores
// the packet), turns read-request flags into read requests a few per
// field, and finds the record of a command the panel is about to send.
//
// Codec functions return 1 (taken, or go on) or 0 (refused, or stop); a
// refusal leaves the image and the flags unchanged.  Every packet is read
// through a bounded view: a packet that claims more bytes than were
// received is refused with a log line.
#pragma once
#include <cstddef>
#include <cstdint>

#include "duv/pktview.h"

// Decode modes: mark only (set flags, check lengths) or store.
constexpr int kZvkModeMark = 0;
constexpr int kZvkModeStore = 1;

// Record flags.
constexpr uint8_t kCmdFlagInitRead = 0x01;  // read after link start
constexpr uint8_t kCmdFlagRequest = 0x02;   // may be read-requested
constexpr uint8_t kCmdFlagResend = 0x04;    // may be resent from the image
constexpr uint8_t kCmdFlagVar3 = 0x08;      // lookup variants
constexpr uint8_t kCmdFlagVar4 = 0x10;
constexpr uint8_t kCmdFlagVar5 = 0x20;
// The leaf's decoder keeps nothing in the image: its answers are not held
// to the item's size (they are read through the bounded packet alone).
constexpr uint8_t kCmdFlagUnstored = 0x40;

// Sorted index entry: a child's code and its position in its table.
struct CmdIndex {
  uint64_t code;
  uint64_t pos;
};

// Switcher sets (8-bit codes).
typedef int (*ZvkCmdDecFn)(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                           uint8_t* destination, uint64_t size);
typedef int (*ZvkCmdEncFn)(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags,
                           uint64_t count, const uint8_t* source, uint64_t size);

struct ZVK_CMD_TBL {
  uint8_t code;
  uint64_t flag_offset;   // in flag words, from the parent's area
  uint64_t count;         // leaf: elements (0 single); inner: flag words spanned
  uint64_t image_offset;  // in bytes, from the parent's image start
  uint64_t size;          // leaf: bytes of its image part
  ZVK_CMD_TBL* sub;       // children, or null for a leaf
  uint64_t children;
  ZvkCmdDecFn decode;
  ZvkCmdEncFn encode;
  uint8_t flags;
  uint16_t knob;   // knob class (0 none)
  uint16_t scale;  // scale-conversion id (FFFF none)
  const char* name;
  CmdIndex* index;  // built by zvkCmd_initTable
};

// DME set (16-bit codes).
typedef int (*QdeCmdDecFn)(const PktView& packet, int position, uint8_t* destination, uint64_t count, uint64_t size);
typedef int (*QdeCmdEncFn)(int host, uint8_t* buffer, int position, int* budget, uint32_t* element_flags,
                           uint64_t count);

struct QDE_CMD_TBL {
  uint16_t code;
  uint64_t flag_offset;
  uint64_t count;
  uint64_t image_offset;
  uint64_t size;
  QDE_CMD_TBL* sub;
  uint64_t children;
  QdeCmdDecFn decode;
  QdeCmdEncFn encode;
  uint8_t flags;
  uint16_t knob;
  uint16_t scale;
  const char* name;
  CmdIndex* index;
};

// ---- indexes -----------------------------------------------------------------
void zvkCmd_initTable(ZVK_CMD_TBL* table);
void zvkCmd_FreeTable(ZVK_CMD_TBL* table);
void qdeCmd_initTable(QDE_CMD_TBL* table);
void qdeCmd_FreeTable(QDE_CMD_TBL* table);
// The first index entry with that code, or null.
const CmdIndex* cmd_bsearch(uint64_t code, const CmdIndex* index, uint64_t count);
int cmd_qsort_cmp(const void* a, const void* b);

// ---- flags -------------------------------------------------------------------
inline void cmd_flag_set(uint32_t* area, uint64_t i) { area[i / 32] |= 1u << (i % 32); }
inline void cmd_flag_clear(uint32_t* area, uint64_t i) { area[i / 32] &= ~(1u << (i % 32)); }
inline bool cmd_flag_test(const uint32_t* area, uint64_t i) { return (area[i / 32] >> (i % 32)) & 1u; }

// ---- switcher sets -------------------------------------------------------------
int zvkCmd_decode(const PktView& packet, int position, const ZVK_CMD_TBL* node, int mode, uint32_t* flags,
                  uint8_t* image);
int zvkCmd_decStd(const PktView& packet, int position, int mode, uint32_t* element_flags, uint64_t count,
                  uint8_t* destination, uint64_t size);
int zvkCmd_decIndex(int index, const PktView& packet, int mode, uint32_t* element_flags, uint64_t count,
                    uint8_t* destination, uint64_t size);

void zvkCmd_initRead(const ZVK_CMD_TBL* root, uint32_t* flags, uint8_t* image);
void zvkXCmd_initRead(const ZVK_CMD_TBL* root, uint32_t* flags, uint8_t* image);

// Sends read requests for the flagged items under node; `*budget` is
// spent one per request.  1 when the walk completed, 0 when it stopped.
int zvkCmd_encode(int host, uint8_t* buffer, int position, const ZVK_CMD_TBL* node, int mode, int* budget,
                  uint32_t* flags, const uint8_t* image);
int zvkCmd_encStd(int host, uint8_t* buffer, int position, int mode, int* budget, uint32_t* element_flags,
                  uint64_t count, const uint8_t* source, uint64_t size);
int zvkCmd_encBody(int host, uint8_t* buffer, int length, int mode, const uint8_t* source, uint64_t size);

// Sub-tables that carry three bytes (zero, main/sub, index) before their
// path: the request walk descends four positions into them.  The command
// set that owns them registers them.  0, or -1 when the list is full.
int zvkCmd_RegisterWidePath(const ZVK_CMD_TBL* sub_table);
bool zvkCmd_IsWidePath(const ZVK_CMD_TBL* sub_table);

// Leaf record of a command packet (null when none); the two offsets are
// accumulated along the path, `variant` collects the lookup variants.
const ZVK_CMD_TBL* zvkCmd_getTable(const PktView& packet, int position, const ZVK_CMD_TBL* node,
                                   uint64_t* flag_offset, uint64_t* image_offset, uint16_t* variant);
uint16_t zvkCmd_getKnob(const ZVK_CMD_TBL* leaf);
uint16_t zvkCmd_getSCV(const ZVK_CMD_TBL* leaf);
const char* zvkCmd_getName(const ZVK_CMD_TBL* leaf);

// ---- DME set -------------------------------------------------------------------
// Decodes one SDP packet into one DME slot's image (8 channels).
int qdeCmd_decode(const PktView& packet, const QDE_CMD_TBL* root, uint8_t* image);
int qdeCmd_decStd(const PktView& packet, int position, uint8_t* destination, uint64_t count, uint64_t size);
void qdeCmd_initRead(const QDE_CMD_TBL* root, uint32_t* flags);
int qdeCmd_encode(int host, uint8_t* buffer, int position, const QDE_CMD_TBL* node, int* budget, uint32_t* flags);
int qdeCmd_encStd(int host, uint8_t* buffer, int position, int* budget, uint32_t* element_flags, uint64_t count);
const QDE_CMD_TBL* qdeCmd_getTable(const PktView& packet, int position, const QDE_CMD_TBL* node,
                                   uint64_t* image_offset);
uint16_t qdeCmd_getKnob(const QDE_CMD_TBL* leaf);
uint16_t qdeCmd_getSCV(const QDE_CMD_TBL* leaf);
const char* qdeCmd_getName(const QDE_CMD_TBL* leaf);
