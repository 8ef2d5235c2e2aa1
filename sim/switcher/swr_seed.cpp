/*
 * Builds the answers a simulated switcher gives to read requests, plus a set of tally packets it
 * can push unasked. Byte 0 of a request picks the protocol (3, 8 or 10), and constant tables then
 * map its group and item codes to an element size. Answer echoes the request, sets the answer bit,
 * pads with repeatable fill and, for protocols 3 and 10, overwrites some items with meaningful
 * seeds such as crosspoints and names. No state is kept, so the same unit, request and channel
 * byte give the same bytes. The tally packets need no table and are assembled directly with their
 * length field.
 */
#include "switcher/swr_seed.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace swrseed {
namespace {

// One entry of an item table: the code as the switcher answers it (bit 7
// set where the set marks answers so), the element size in bytes and the
// element count (0: a single item); an entry with a sub-table continues
// the path one level further.
struct Node {
  uint8_t code;
  // Counts the bytes of the finished packet without byte 0, so a size of 9 makes a 10-byte answer.
  // ElementSize uses 0 for "no answer", so a readable leaf needs a nonzero size, and in protocol
  // 10 at least 2 because the length field is size - 2.
  uint16_t size;   // element size (leaf only)
  // Vur2RequestLength looks at whether this is zero or not to decide if index bytes follow the
  // path; the number itself does not enter any length.
  uint16_t count;  // 0 single, else number of elements
  // Non-null marks a branch: the walk takes one more request byte and looks it up here. The size
  // and count of a branch stay 0, since the lookups hand out leaves.
  const Node* sub = nullptr;
  uint8_t nsub = 0;
  // Bit set. For protocol 10 Answer acts on kMode3, kMode2 and kMeAt6, for protocol 3 on kOwnCode;
  // ElementSize applies kNoRead to both.
  uint8_t how = 0;  // answer rules, below
};
// Answer rules.
constexpr uint8_t kMode3 = 1;    // byte 7 a mode 0 to 2
constexpr uint8_t kMode2 = 2;    // byte 7 a status 0 or 1
constexpr uint8_t kMeAt6 = 4;    // answer carries the index in byte 6 (no reserved byte)
constexpr uint8_t kOwnCode = 8;  // answered under its own code (bit 7 clear)
constexpr uint8_t kNoRead = 16;  // written or pushed only: no answer to a read

// Expands to two initializers, pointer and length, so it fits wherever a table pointer is followed
// directly by its uint8_t count. The cast would wrap at 256 entries, so a table has to stay below
// that.
#define SUB(t) t, static_cast<uint8_t>(std::size(t))

// Linear search that returns the first match, so a repeated code would hide the later entry. The
// order of a table is otherwise free, which is why many are unsorted.
const Node* find(const Node* t, size_t n, uint8_t code) {
  for (size_t i = 0; i < n; ++i)
    if (t[i].code == code) return &t[i];
  return nullptr;
}

// ---- ROV3 (protocol 10) ---------------------------------------------------

// ME key processing parameters (E2), key commands (E1), key wipe commands (E0).
constexpr Node kChr[] = {
    {0x00, 8, 16}, {0x01, 8, 16}, {0x02, 8, 16}, {0x03, 8, 16}, {0x04, 8, 16}, {0x05, 8, 16}, {0x06, 8, 16},
    {0x07, 8, 16}, {0x08, 8, 16}, {0x09, 8, 16}, {0x0A, 8, 16}, {0x0B, 8, 16}, {0x0C, 8, 16}, {0x0D, 8, 16},
    {0x0E, 8, 16}, {0x0F, 8, 16}, {0x89, 9, 16}, {0x8A, 9, 16}, {0x8B, 9, 16}, {0x8C, 9, 16}, {0xAF, 9, 16},
    {0xB8, 9, 16}, {0xAB, 9, 16}, {0xAC, 9, 16}, {0x8F, 9, 16}, {0x98, 9, 16}, {0x99, 9, 16}, {0xAD, 9, 16},
    {0xAE, 9, 16}, {0x8D, 9, 16}, {0x8E, 9, 16}, {0xB9, 9, 16}, {0xBA, 9, 16}, {0x9E, 9, 16}, {0xA8, 9, 16},
    {0xA9, 9, 16}, {0xAA, 9, 16}, {0x9F, 9, 16}, {0xBF, 9, 16}, {0x88, 13, 16}, {0x9A, 9, 16}, {0x9B, 9, 16},
    {0x9C, 9, 16}, {0xBB, 9, 16}, {0xBC, 9, 16}, {0xBD, 9, 16}, {0xBE, 9, 16}, {0x9D, 9, 16},
};
constexpr Node kKeyCommand[] = {
    {0x00, 9, 16}, {0x3E, 8, 16}, {0x01, 8, 16}, {0x02, 8, 16}, {0x03, 8, 16}, {0x05, 8, 16}, {0x06, 8, 16},
    {0x0A, 8, 16}, {0x0B, 8, 16}, {0x11, 8, 16}, {0x12, 8, 16}, {0x13, 8, 16}, {0x14, 8, 16}, {0x28, 8, 16},
    {0x29, 8, 16}, {0x36, 8, 16}, {0x3C, 8, 16}, {0x88, 9, 16}, {0x89, 9, 16}, {0x8A, 9, 16}, {0x8B, 9, 16},
    {0x8C, 9, 16}, {0x8D, 9, 16}, {0x8E, 9, 16}, {0x8F, 9, 16}, {0x98, 9, 16}, {0x99, 9, 16}, {0x9A, 9, 16},
    {0x9B, 9, 16}, {0x9C, 9, 16}, {0xA8, 9, 16}, {0xA9, 9, 16}, {0xAA, 9, 16}, {0xAB, 9, 16}, {0xAC, 9, 16},
    {0xAD, 9, 16}, {0xAE, 9, 16}, {0xAF, 9, 16}, {0xB8, 9, 16}, {0xB9, 9, 16}, {0xBA, 9, 16}, {0xBB, 9, 16},
    {0xBC, 9, 16}, {0xC8, 9, 16}, {0xC9, 9, 16}, {0xCA, 9, 16}, {0xCB, 9, 16}, {0xCC, 9, 16}, {0xE8, 9, 16},
    {0xE9, 9, 16}, {0xEA, 9, 16}, {0xEB, 9, 16}, {0xEC, 9, 16}, {0xED, 9, 16}, {0xEE, 9, 16}, {0xEF, 9, 16},
    {0xF8, 9, 16}, {0xF9, 9, 16}, {0xFA, 9, 16}, {0xFB, 9, 16}, {0xFC, 9, 16}, {0xFD, 9, 16}, {0xFE, 9, 16},
};
constexpr Node kKeyWCommand[] = {
    {0x02, 8, 16}, {0x04, 8, 16}, {0x88, 9, 16}, {0x89, 9, 16}, {0x8A, 9, 16}, {0x8B, 9, 16}, {0x8C, 9, 16},
    {0x8D, 9, 16}, {0x8E, 9, 16}, {0x8F, 9, 16}, {0x9A, 9, 16}, {0x9B, 9, 16}, {0x9C, 9, 16}, {0x9D, 9, 16},
    {0x9E, 9, 16},
};
constexpr Node kClipTrans[] = {{0x00, 7, 2}, {0x01, 7, 2}, {0x91, 8, 2}, {0x92, 8, 2}, {0x93, 8, 2}};
// DME wipe channels (path continues at byte 8).
constexpr Node kDmeWipeChAn[] = {
    {0x00, 11, 8}, {0x01, 11, 8}, {0x02, 11, 8}, {0x03, 11, 8}, {0x04, 11, 8}, {0x05, 11, 8}, {0x06, 11, 8},
    {0x07, 11, 8}, {0x08, 11, 8}, {0x09, 11, 8}, {0x0A, 11, 8}, {0x0B, 11, 8}, {0x0C, 11, 8},
};
constexpr Node kDmeWipeChSw[] = {{0x00, 10, 8}, {0x01, 10, 8}, {0x02, 10, 8}, {0x03, 10, 8}, {0x04, 10, 8}};
constexpr Node kDmeWipeSw[] = {
    {0x00, 10, 80}, {0x01, 9, 80}, {0x02, 9, 80}, {0x03, 9, 80}, {0x04, 9, 80}, {0x05, 9, 80},
    {0x06, 9, 80},  {0x07, 9, 80}, {0x08, 9, 80}, {0x0C, 9, 80}, {0x0B, 9, 80},
};
constexpr Node kKeyTrans[] = {
    {0x00, 8, 8}, {0x01, 7, 2}, {0x02, 7, 2}, {0x03, 11, 2}, {0x04, 8, 8},  {0x05, 9, 0},
    {0x06, 8, 4}, {0x09, 8, 4}, {0x0A, 10, 0}, {0x0B, 7, 2}, {0x0C, 8, 2},
};
// Resizers: group at byte 8, code at byte 9.
constexpr Node kResizeJs[] = {{0x50, 13, 16}, {0x54, 13, 16}, {0x28, 13, 16}, {0xC0, 13, 16}, {0xC4, 13, 16},
                              {0x88, 13, 16}, {0x70, 13, 16}, {0x74, 13, 16}, {0x98, 13, 16}};
constexpr Node kResizePb[] = {{0x00, 10, 16}, {0x16, 10, 16}, {0xC0, 10, 16}};
constexpr Node kResizeRelAs[] = {{0x1A, 11, 16}, {0x1B, 11, 16}, {0x1C, 11, 16}, {0x1D, 11, 16}};
constexpr Node kResizeSt[] = {{0x18, 10, 16}, {0x19, 10, 16}, {0x1A, 10, 16},
                              {0x1B, 10, 16}, {0x1C, 10, 16}, {0xFF, 10, 16}};
constexpr Node kResizeAbsAs[] = {{0x1A, 11, 16}, {0x1B, 11, 16}, {0x1C, 11, 16},
                                 {0x1D, 11, 16}, {0xA0, 11, 16}, {0xA2, 11, 16}};
// Byte 8 selects the entry here and byte 9 the one in its sub-table: 18 followed by 16 reaches
// size 10, hence an 11-byte answer.
constexpr Node kResize[] = {
    {0x48, 0, 0, SUB(kResizeJs)},    {0x18, 0, 0, SUB(kResizePb)},    {0x60, 0, 0, SUB(kResizeRelAs)},
    {0x28, 0, 0, SUB(kResizeSt)},    {0x68, 0, 0, SUB(kResizeAbsAs)},
};
constexpr Node kWash[] = {
    {0x04, 8, 16},  {0x08, 8, 16}, {0x09, 8, 16}, {0x0A, 8, 16}, {0x0C, 8, 16}, {0x1A, 8, 16}, {0x00, 9, 16},
    {0x03, 8, 16},  {0x06, 8, 16}, {0x10, 8, 16}, {0x11, 8, 16}, {0x15, 8, 16}, {0x16, 8, 16}, {0x17, 8, 16},
    {0x22, 8, 16},  {0x23, 8, 16}, {0x26, 8, 16}, {0x99, 9, 16}, {0x9A, 9, 16}, {0xAF, 9, 16}, {0x8E, 11, 16},
    {0xA8, 9, 16},  {0xA9, 9, 16}, {0xAA, 9, 16}, {0xAB, 9, 16}, {0xAC, 9, 16}, {0xB9, 9, 16}, {0xBA, 9, 16},
    {0xBB, 9, 16},  {0xBC, 9, 16}, {0xBD, 9, 16}, {0xCA, 9, 16}, {0xCB, 9, 16}, {0xDE, 9, 16}, {0x88, 9, 16},
    {0x89, 9, 16},  {0x8A, 9, 16}, {0x8B, 9, 16}, {0x8C, 9, 16}, {0x8D, 9, 16},
};
constexpr Node kWipeAn[] = {
    {0x06, 8, 2}, {0x07, 8, 2}, {0x1C, 8, 2}, {0x1D, 8, 2}, {0x19, 8, 0},  {0x1A, 8, 0},  {0x1B, 8, 0},
    {0x41, 8, 0}, {0x05, 8, 0}, {0x24, 8, 0}, {0x25, 8, 0}, {0x27, 8, 0},  {0x26, 8, 0},  {0x40, 8, 0},
    {0x21, 11, 4}, {0x2D, 11, 4}, {0x00, 8, 4}, {0x01, 8, 2}, {0x02, 8, 2}, {0x03, 8, 2}, {0x04, 8, 2},
    {0x09, 8, 4}, {0x0A, 8, 4}, {0x0B, 8, 4}, {0x0C, 8, 4},  {0x0D, 8, 4},  {0x0E, 8, 2},  {0x0F, 8, 2},
    {0x10, 8, 2}, {0x12, 8, 2}, {0x13, 8, 2}, {0x14, 8, 2},  {0x16, 8, 2},  {0x17, 8, 2},  {0x18, 8, 2},
    {0x1E, 8, 2}, {0x29, 8, 2}, {0x2A, 8, 2}, {0x2B, 8, 2},  {0x2C, 8, 4},  {0x36, 8, 2},  {0x37, 8, 2},
    {0x38, 8, 2}, {0x39, 8, 2}, {0x3A, 8, 2}, {0x3B, 8, 2},  {0x3C, 8, 2},  {0x3D, 8, 2},
};
constexpr Node kWipeSw[] = {{0x04, 7, 2}, {0x19, 7, 2}, {0x1A, 7, 2}, {0x49, 7, 0}, {0x15, 8, 4},
                            {0x06, 8, 4}, {0x28, 8, 2}, {0x29, 8, 2}, {0x2A, 8, 2}, {0x00, 9, 4}};
// B0 to B3 and B5 to B7 share kWash, so a size changed there changes under all seven commands.
// Entries with size 0 are branches, the others are leaves reached by the command byte alone.
constexpr Node kMe[] = {
    {0xE2, 0, 0, SUB(kChr)},         {0x9A, 0, 0, SUB(kClipTrans)},   {0xAC, 0, 0, SUB(kDmeWipeChAn)},
    {0x9D, 0, 0, SUB(kDmeWipeChSw)}, {0x9C, 0, 0, SUB(kDmeWipeSw)},   {0xE1, 0, 0, SUB(kKeyCommand)},
    {0xE0, 0, 0, SUB(kKeyWCommand)}, {0x9E, 0, 0, SUB(kKeyTrans)},    {0xE3, 0, 0, SUB(kResize)},
    {0x90, 9, 2},                    {0x91, 9, 256},                  {0x92, 8, 8},
    {0x93, 7, 0},                    {0x94, 8, 128},                  {0x95, 7, 2},
    {0x96, 8, 128},                  {0x97, 9, 0, nullptr, 0, kNoRead}, {0x98, 10, 384},
    {0x99, 7, 128, nullptr, 0, kNoRead}, {0xA8, 9, 128},              {0xAD, 9, 4},
    {0xAF, 9, 12},                   {0xB0, 0, 0, SUB(kWash)},        {0xB1, 0, 0, SUB(kWash)},
    {0xB2, 0, 0, SUB(kWash)},        {0xB3, 0, 0, SUB(kWash)},        {0xB5, 0, 0, SUB(kWash)},
    {0xB6, 0, 0, SUB(kWash)},        {0xB7, 0, 0, SUB(kWash)},        {0xAB, 0, 0, SUB(kWipeAn)},
    {0x9B, 0, 0, SUB(kWipeSw)},      {0x80, 9, 24},
};
constexpr Node kAux[] = {{0x9E, 7, 48, nullptr, 0, kMode3}, {0x96, 7, 48, nullptr, 0, kMode2}};
constexpr Node kCsClip[] = {{0x00, 8, 20}, {0x01, 9, 20}, {0x02, 11, 20}, {0x03, 8, 20}};
// Entry 00 keeps its size for the record, but kNoRead makes ElementSize return 0 and a read of it
// gets an empty answer.
constexpr Node kCsCommon[] = {{0x00, 139, 20, nullptr, 0, kNoRead}, {0x01, 134, 0}, {0x02, 135, 20}};
constexpr Node kCs[] = {{0x83, 0, 0, SUB(kCsClip)}, {0x81, 0, 0, SUB(kCsCommon)}};
constexpr Node kDmelAlloc[] = {{0x00, 21, 0}};
constexpr Node kDmelMon[] = {{0x00, 9, 0}};
constexpr Node kDmelSelExt[] = {{0x00, 7, 6, nullptr, 0, kMeAt6}};
constexpr Node kDmelImgBtn[] = {{0x00, 8, 24}};
constexpr Node kDmel[] = {{0xA0, 0, 0, SUB(kDmelAlloc)},
                          {0xA3, 0, 0, SUB(kDmelMon)},
                          {0xA8, 0, 0, SUB(kDmelSelExt)},
                          {0xAA, 0, 0, SUB(kDmelImgBtn)}};
// Effect file (snapshot) items: the seeds give well-formed lengths only.
constexpr Node kSsEditW[] = {{0x00, 16, 0},  {0x01, 16, 0},  {0x02, 256, 0}, {0x03, 256, 0},
                             {0x04, 256, 0}, {0x06, 256, 0}, {0x08, 256, 0}, {0x0D, 24, 0},
                             {0x0E, 16, 0},  {0x80, 28, 0},  {0x88, 28, 0}};
constexpr Node kSubSsEditW[] = {{0x00, 11, 0}, {0x01, 11, 0}, {0x0D, 18, 0}, {0x0E, 10, 0},
                                {0x80, 22, 0}, {0x81, 12, 0}, {0x82, 17, 0}, {0x83, 17, 0},
                                {0x84, 17, 0}, {0x86, 12, 0}, {0x87, 12, 0}, {0x88, 22, 0}};
constexpr Node kEfile[] = {{0x92, 256, 0}, {0xD0, 9, 0},  {0xD1, 9, 0},  {0xD2, 256, 0},
                           {0xD5, 14, 0},  {0xD6, 14, 0}, {0x88, 0, 0, SUB(kSsEditW)},
                           {0xD3, 0, 0, SUB(kSubSsEditW)}};
constexpr Node kGpi[] = {{0x10, 6, 0, nullptr, 0, kNoRead}, {0x91, 6, 0}};
constexpr Node kPreview[] = {{0xA0, 6, 0}};
constexpr Node kCharacter[] = {{0x07, 9, 0, nullptr, 0, kNoRead}};
constexpr Node kFc[] = {{0x16, 26, 0}, {0x1E, 7, 16}};
constexpr Node kSelfDiag[] = {{0x80, 9, 20}, {0x82, 9, 20}, {0x85, 8, 20}};
constexpr Node kSysSetup[] = {{0x06, 8, 0}, {0x07, 7, 65}, {0x22, 31, 2}, {0x30, 6, 0}, {0x40, 6, 0}, {0x41, 6, 0}};
constexpr Node kTransSetup[] = {{0x01, 8, 12}, {0x02, 8, 12},  {0x04, 7, 6},   {0x06, 8, 12},
                                {0x08, 7, 6},  {0x0A, 7, 6},   {0x0B, 8, 36},  {0x0D, 9, 144},
                                {0x0F, 9, 4},  {0x0C, 8, 180}, {0x2F, 7, 6}};
constexpr Node kVprocSetup[] = {{0x10, 8, 196}, {0x88, 9, 196}, {0x89, 9, 196},
                                {0x8A, 9, 196}, {0x8B, 9, 196}, {0x8C, 9, 196}};
constexpr Node kWipeSetup[] = {{0x88, 8, 6}};
// The 882 elements of B5 and B9 are three sets of the 294 codes listed in kPrimRuns; seed_rov3
// takes the set from byte 5 and the code from bytes 6 and 7.
constexpr Node kSystem[] = {
    {0xB7, 7, 7872}, {0xB8, 6, 164}, {0xB0, 14, 300}, {0xB3, 7, 48}, {0xB4, 7, 48},
    {0xB5, 23, 882}, {0xB9, 8, 882}, {0x9E, 7, 48, nullptr, 0, kMode3},
    {0x19, 0, 0, SUB(kCharacter)},   {0x9A, 0, 0, SUB(kFc)},         {0x9B, 0, 0, SUB(kSelfDiag)},
    {0x90, 0, 0, SUB(kSysSetup)},    {0x92, 0, 0, SUB(kTransSetup)}, {0xA0, 0, 0, SUB(kVprocSetup)},
    {0xA4, 0, 0, SUB(kWipeSetup)},
};

// Groups other than the MEs (00 to 05 share kMe); the system tally bank
// (A3) answers no reads.
struct Rov3Group {
  uint8_t group;
  const Node* table;
  uint8_t n;
};
// Groups 40 and 41 use the same table, so both answer the same items with the same sizes. A group
// not listed here and above 05 leaves rov3_leaf without a table.
constexpr Rov3Group kRov3[] = {
    {0x80, SUB(kAux)},  {0x40, SUB(kCs)},     {0x41, SUB(kCs)},     {0xA0, SUB(kDmel)},
    {0xA2, SUB(kEfile)}, {0xA4, SUB(kGpi)},   {0x82, SUB(kPreview)}, {0xA1, SUB(kSystem)},
};

// The ME items whose path goes on at byte 8 (bytes 5 to 7: 00, selector, index).
bool rov3_skips(uint8_t cmd) { return cmd == 0x9C || cmd == 0xAC || cmd == 0x9D || cmd == 0xE3; }

// Leaf of a ROV3 read request, or null.
const Node* rov3_leaf(const uint8_t* r, size_t n) {
  // Group and command stand in bytes 3 and 4, after the protocol byte and the two length bytes, so
  // a shorter request cannot be looked up.
  if (n < 5) return nullptr;
  const Node* t = nullptr;
  size_t tn = 0;
  if (r[3] <= 0x05) {
    t = kMe;
    tn = std::size(kMe);
  } else {
    for (const Rov3Group& g : kRov3)
      if (g.group == r[3]) t = g.table, tn = g.n;
  }
  if (!t) return nullptr;
  // Requests may come with bit 7 clear, while the tables hold the answered codes: 60 and E0 both
  // reach the key wipe commands. The sub-codes further on are compared exactly as sent.
  const uint8_t cmd = r[4] | 0x80;
  const Node* e = find(t, tn, cmd);
  // For the four skipping commands bytes 5 to 7 are not part of the path. The group test confines
  // this to groups 00 to 05, the ones that use kMe; everywhere else the path goes on directly
  // after the command.
  size_t pos = rov3_skips(cmd) && r[3] <= 0x05 ? 8 : 5;
  // Goes down one table per request byte until a leaf or an unknown code ends it. A request that
  // stops at a branch has no size yet, so it yields null just as an unknown code does.
  while (e && e->sub) {
    if (pos >= n) return nullptr;
    e = find(e->sub, e->nsub, r[pos]);
    ++pos;
  }
  return e;
}

// ---- VUR2 (protocol 3) ----------------------------------------------------

constexpr Node kCcrGain[] = {{0x08, 6, 0}, {0x09, 6, 0}, {0x0A, 6, 0}, {0x0B, 6, 0}, {0x0C, 6, 0}};
constexpr Node kCcrLum[] = {
    {0x08, 6, 0}, {0x09, 6, 0}, {0x18, 6, 0}, {0x19, 6, 0}, {0x28, 6, 0}, {0x29, 6, 0}, {0x38, 6, 0},
    {0x39, 6, 0}, {0xA8, 6, 0}, {0xA9, 6, 0}, {0xAA, 6, 0}, {0xAB, 6, 0}, {0x48, 6, 0}, {0x49, 6, 0},
    {0x4A, 6, 0}, {0x58, 6, 0}, {0x59, 6, 0}, {0x5A, 6, 0}, {0x68, 6, 0}, {0x69, 6, 0}, {0x6A, 6, 0},
    {0x78, 6, 0}, {0x79, 6, 0}, {0x7A, 6, 0}, {0x88, 6, 0}, {0x89, 6, 0}, {0x8A, 6, 0}, {0x98, 6, 0},
    {0x99, 6, 0}, {0x9A, 6, 0},
};
constexpr Node kCcrPrimary[] = {{0x09, 6, 0}, {0x0A, 6, 0}, {0x0B, 6, 0}, {0x19, 6, 0}, {0x1A, 6, 0}, {0x1B, 6, 0},
                                {0x29, 6, 0}, {0x2A, 6, 0}, {0x2B, 6, 0}, {0x39, 6, 0}, {0x3A, 6, 0}, {0x3B, 6, 0}};
constexpr Node kCcrMask[] = {{0x08, 6, 0}, {0x0A, 6, 0}, {0x0B, 6, 0}, {0x09, 6, 0}, {0x0C, 6, 0}};
constexpr Node kCcrPtnAn[] = {{0xAF, 6, 0}, {0xF8, 6, 0}, {0x8E, 8, 0}, {0xBC, 6, 0},
                              {0xBD, 6, 0}, {0xA8, 6, 0}, {0xBB, 6, 0}, {0xB9, 6, 0}};
constexpr Node kCcrPtn[] = {{0x00, 6, 0}, {0x03, 5, 0}, {0x06, 5, 0}, {0x15, 5, 0},
                            {0x17, 5, 0}, {0x22, 5, 0}, {0x23, 5, 0}, {0xFF, 5, 0}};
constexpr Node kCcrClip[] = {{0x09, 6, 0}, {0x0A, 6, 0}, {0x0B, 6, 0}, {0x19, 6, 0}, {0x1A, 6, 0}, {0x1B, 6, 0}};
constexpr Node kCcrSecondary[] = {
    {0x08, 6, 0}, {0x09, 6, 0}, {0x0A, 6, 0}, {0x18, 6, 0}, {0x19, 6, 0}, {0x1A, 6, 0},
    {0x28, 6, 0}, {0x29, 6, 0}, {0x2A, 6, 0}, {0x38, 6, 0}, {0x39, 6, 0}, {0x3A, 6, 0},
    {0x48, 6, 0}, {0x49, 6, 0}, {0x4A, 6, 0}, {0x58, 6, 0}, {0x59, 6, 0}, {0x5A, 6, 0},
};
constexpr Node kCcrSpot[] = {{0x08, 6, 0}, {0x09, 6, 0}, {0x0A, 6, 0}, {0x18, 6, 0}, {0x19, 6, 0},
                             {0x1A, 6, 0}, {0x28, 6, 0}, {0x29, 6, 0}, {0x2A, 6, 0}, {0x1B, 6, 0},
                             {0x38, 6, 0}, {0x39, 6, 0}, {0x3A, 6, 0}};
constexpr Node kCcrYuv[] = {{0x08, 6, 0}, {0x18, 6, 0}, {0x28, 6, 0}, {0x38, 6, 0}, {0x48, 6, 0}, {0x58, 6, 0}};
// Groups 16 and 17 both use this table, and several commands share a sub-table (kCcrGain serves
// A1, B4 and B5), so a size edited once applies to all of them.
constexpr Node kCcr[] = {
    {0xA1, 0, 0, SUB(kCcrGain)},   {0xB3, 0, 0, SUB(kCcrLum)},  {0xB5, 0, 0, SUB(kCcrGain)},
    {0xB4, 0, 0, SUB(kCcrGain)},   {0xB0, 0, 0, SUB(kCcrPrimary)}, {0xD3, 0, 0, SUB(kCcrMask)},
    {0xD4, 0, 0, SUB(kCcrMask)},   {0xD1, 0, 0, SUB(kCcrPtnAn)}, {0xD2, 0, 0, SUB(kCcrPtnAn)},
    {0xC1, 0, 0, SUB(kCcrPtn)},    {0xC2, 0, 0, SUB(kCcrPtn)},  {0xB2, 0, 0, SUB(kCcrClip)},
    {0xB1, 0, 0, SUB(kCcrSecondary)}, {0xB6, 0, 0, SUB(kCcrSpot)}, {0xB7, 0, 0, SUB(kCcrYuv)},
};
constexpr Node kVDmel[] = {{0x90, 5, 0}, {0x91, 5, 0}, {0xA0, 11, 0}, {0xA2, 7, 0},
                           {0xA3, 5, 0}, {0xA8, 5, 4}, {0xA9, 5, 0}, {0xA5, 4, 0}};
constexpr Node kFmGrab[] = {{0x00, 5, 0}, {0x18, 8, 0}, {0x19, 7, 0}, {0x1B, 14, 0}, {0x83, 6, 0}, {0x85, 6, 0}};
constexpr Node kFmMemInOut[] = {{0x00, 5, 0}, {0x02, 5, 0}};
// Item 11 is the one aux_code recognises for groups 14 and 15. Its size of 6 gives a 7-byte
// packet, which leaves bytes 5 and 6 for the crosspoint value after the sub-code in byte 4.
constexpr Node kFmMisc[] = {
    {0x11, 6, 0},  {0x12, 4, 0},  {0x13, 4, 0},  {0x14, 5, 0},  {0x18, 6, 20}, {0x20, 5, 0},
    {0x22, 5, 0},  {0x24, 5, 0},  {0x26, 5, 0},  {0x28, 5, 0},  {0x2A, 5, 0},  {0x2C, 5, 0},
    {0x2E, 5, 0},  {0x30, 5, 0},  {0x32, 5, 0},  {0x80, 21, 174}, {0x81, 16, 11330}, {0xA0, 5, 0},
};
constexpr Node kFmModifyAn[] = {{0x48, 7, 0}, {0x49, 7, 0}, {0x4A, 7, 0}, {0x4B, 7, 0},
                                {0x28, 7, 0}, {0x18, 7, 0}, {0x19, 7, 0}, {0x1A, 7, 0}};
constexpr Node kFmPtrnGen[] = {
    {0x04, 5, 0}, {0x08, 5, 0}, {0x09, 5, 0}, {0x0A, 5, 0}, {0x0C, 5, 0}, {0x1A, 5, 0}, {0x00, 6, 0},
    {0x03, 5, 0}, {0x06, 5, 0}, {0x10, 5, 0}, {0x11, 5, 0}, {0x15, 5, 0}, {0x16, 5, 0}, {0x17, 5, 0},
    {0x22, 5, 0}, {0x23, 5, 0}, {0x26, 5, 0}, {0x99, 6, 0}, {0x9A, 6, 0}, {0xAF, 6, 0}, {0x8E, 8, 0},
    {0xA8, 6, 0}, {0xA9, 6, 0}, {0xAA, 6, 0}, {0xAB, 6, 0}, {0xAC, 6, 0}, {0xB9, 6, 0}, {0xBA, 6, 0},
    {0xBB, 6, 0}, {0xBC, 6, 0}, {0xBD, 6, 0}, {0xCA, 6, 0}, {0xCB, 6, 0}, {0xDE, 6, 0}, {0x88, 6, 0},
    {0x89, 6, 0}, {0x8A, 6, 0}, {0x8B, 6, 0}, {0x8C, 6, 0}, {0x8D, 6, 0},
};
constexpr Node kFmPtrnKpc[] = {{0x04, 5, 0}, {0x1A, 5, 0}, {0xAF, 6, 0}, {0xF8, 6, 0}};
constexpr Node kFm[] = {
    {0xC0, 15, 20}, {0xC1, 7, 20}, {0xC2, 7, 20}, {0xC3, 7, 20}, {0xC4, 7, 20}, {0xA0, 15, 20},
    {0x81, 0, 0, SUB(kFmGrab)},    {0x84, 0, 0, SUB(kFmMemInOut)}, {0x80, 0, 0, SUB(kFmMisc)},
    {0x88, 0, 0, SUB(kFmModifyAn)}, {0x90, 0, 0, SUB(kFmPtrnGen)}, {0x98, 0, 0, SUB(kFmPtrnKpc)},
};
constexpr Node kPreset[] = {{0x80, 5, 0}};
constexpr Node kVPreview[] = {{0x80, 5, 0}, {0xA0, 4, 0}, {0xB0, 4, 0}};
constexpr Node kXptMisc[] = {{0x80, 5, 0}, {0x81, 5, 0}};
constexpr Node kSafeTitle[] = {{0x06, 6, 48}};
constexpr Node kSys3d[] = {{0x00, 5, 0}};
constexpr Node kVCharacter[] = {{0x00, 5, 0, nullptr, 0, kNoRead}, {0x01, 5, 0, nullptr, 0, kNoRead},
                                {0x02, 5, 0, nullptr, 0, kNoRead}, {0x03, 5, 0, nullptr, 0, kNoRead},
                                {0x04, 6, 0, nullptr, 0, kNoRead}, {0x05, 6, 0, nullptr, 0, kNoRead},
                                {0x06, 48, 0, nullptr, 0, kNoRead}};
constexpr Node kDmeOver[] = {{0x00, 5, 0}};
constexpr Node kFcSetup[] = {{0x16, 13, 0}};
constexpr Node kInput[] = {{0x0A, 6, 81}, {0x0B, 6, 81}, {0x0C, 5, 0}};
constexpr Node kSelfDiagR[] = {{0x42, 8, 0}, {0x43, 10, 0}, {0x44, 10, 0}};
constexpr Node kSelfDiagW[] = {{0x00, 8, 18}, {0x01, 8, 6}, {0x02, 8, 18}, {0x03, 10, 4}, {0x04, 10, 3}, {0x05, 7, 18},
                               {0x06, 9, 4},  {0x07, 7, 0}, {0x08, 5, 0},  {0x0C, 6, 4},  {0x0D, 7, 4}};
constexpr Node kVSystem[] = {{0x06, 7, 0}, {0x09, 5, 0}, {0x08, 4, 0, nullptr, 0, kNoRead}};
// Reached on the second pass of vur2_leaf, since 90 is also a command with a table of its own.
// kOwnCode then keeps Answer from turning the echoed 10 into 90.
constexpr Node kSystemR[] = {{0x30, 5, 0, nullptr, 0, kOwnCode}};
constexpr Node kVTransSetup[] = {{0x12, 6, 0}};
constexpr Node kVproc[] = {{0x10, 6, 80}, {0x88, 7, 80}, {0x89, 7, 80}, {0x8A, 7, 80}, {0x8B, 7, 80}, {0x8C, 7, 80}};
constexpr Node kVWipeSetup[] = {{0x88, 7, 4}};
// Crosspoint hold (B7) and the DME channel AUX assignment (D1) carry two
// index bytes; their count is the product.
constexpr Node kSetup[] = {
    {0x80, 4, 0},  {0x89, 4, 0},  {0x82, 0, 0, SUB(kSafeTitle)}, {0xB7, 6, 715}, {0xB8, 5, 0},
    {0xB3, 5, 56}, {0xD1, 6, 48}, {0xBF, 0, 0, SUB(kSys3d)},     {0x19, 0, 0, SUB(kVCharacter)},
    {0xD0, 5, 2},  {0xD4, 4, 0},  {0xD2, 0, 0, SUB(kDmeOver)},   {0x9A, 0, 0, SUB(kFcSetup)},
    {0x91, 0, 0, SUB(kInput)},    {0x1B, 0, 0, SUB(kSelfDiagR)}, {0x9B, 0, 0, SUB(kSelfDiagW)},
    {0x90, 0, 0, SUB(kVSystem)},  {0x10, 0, 0, SUB(kSystemR)},   {0x92, 0, 0, SUB(kVTransSetup)},
    {0xA0, 0, 0, SUB(kVproc)},    {0xA4, 0, 0, SUB(kVWipeSetup)},
};
constexpr Node kVEfile[] = {{0x92, 18, 0}, {0xD0, 6, 0}, {0xD1, 6, 0}, {0xD2, 18, 0}, {0xD5, 11, 0}, {0xD6, 11, 0}};
// Groups 30 and 31 are arrays themselves: byte 3 is the bus index.
struct VurGroup {
  uint8_t group;
  const Node* table;
  uint8_t n;
  // Read by vur2_leaf when table is null, and 0 for the groups that have one.
  uint16_t size, count;  // the group's own array (no table)
};
constexpr VurGroup kVur2[] = {
    {0x30, nullptr, 0, 5, 48},       {0x31, nullptr, 0, 5, 8},        {0x16, SUB(kCcr), 0, 0},
    {0x17, SUB(kCcr), 0, 0},         {0x28, SUB(kVDmel), 0, 0},       {0x14, SUB(kFm), 0, 0},
    {0x15, SUB(kFm), 0, 0},          {0x3E, SUB(kPreset), 0, 0},      {0x3F, SUB(kVPreview), 0, 0},
    {0x20, SUB(kSetup), 0, 0},       {0x21, SUB(kVEfile), 0, 0},      {0x29, SUB(kXptMisc), 0, 0},
};

// Carries the leaf's values by copy because groups 30 and 31 have no Node to point at, and adds
// the path length that Vur2RequestLength needs. The defaults mean "not found".
struct Found {
  bool ok = false;
  uint16_t size = 0, count = 0;
  uint8_t how = 0;
  // Includes the header: 5 for a command with one sub-code (bytes 0 to 4), 4 for a command that is
  // a leaf itself.
  size_t path = 0;  // bytes up to the end of the path
};

Found vur2_leaf(const uint8_t* r, size_t n) {
  Found f;
  // Group and command are bytes 2 and 3 here, one earlier than in ROV3, because the length takes a
  // single byte.
  if (n < 4) return f;
  const VurGroup* g = nullptr;
  for (const VurGroup& v : kVur2)
    if (v.group == r[2]) g = &v;
  if (!g) return f;
  // No command lookup takes place for these groups, so any value of byte 3 is accepted as an
  // index.
  if (!g->table) {
    f.ok = true;
    f.size = g->size;
    f.count = g->count;
    f.path = 3;  // the bus index stands in the command byte
    return f;
  }
  // The command as answered (bit 7 set), else an item under a code
  // without bit 7 (the panel type, the characters).
  for (uint8_t cmd : {static_cast<uint8_t>(r[3] | 0x80), r[3]}) {
    // The second pass matters when both forms of a code exist. For group 20 with bytes 10 30, the
    // first pass tries 90, whose table has no 30; the second tries 10 and finds 30 in kSystemR. If
    // bit 7 was already set, both passes look up the same code.
    const Node* e = find(g->table, g->n, cmd);
    size_t pos = 4;
    // Stops at the end of the request as well, which can leave e on a branch; the leaf test after
    // the loop turns that into "not found" for this pass.
    while (e && e->sub && pos < n) {
      e = find(e->sub, e->nsub, r[pos]);
      ++pos;
    }
    if (e && !e->sub) {
      f.ok = true;
      f.size = e->size;
      f.count = e->count;
      f.how = e->how;
      f.path = pos;
      return f;
    }
  }
  return f;
}

// ---- SDP (protocol 8) -----------------------------------------------------

struct SdpItem {
  uint16_t code;
  uint16_t size;
  uint16_t count;
};
constexpr SdpItem kSc[] = {{0x0000, 6, 0}, {0x0082, 6, 0}, {0x0084, 6, 0}, {0x0083, 6, 0}, {0x0002, 6, 0},
                           {0x0001, 6, 0}, {0x0080, 8, 0}, {0x0085, 6, 0}, {0x0081, 6, 0}};
constexpr SdpItem kSnst[] = {{0x0000, 16, 0},  {0x1000, 7, 0},    {0x0040, 18, 0},   {0x1001, 7, 100},
                             {0x0041, 18, 0},  {0x1002, 7, 100},  {0x001F, 15, 100}, {0x1030, 15, 100},
                             {0x0004, 8, 0},   {0x1020, 7, 0},    {0x1022, 7, 0},    {0x1041, 7, 100},
                             {0x0022, 7, 100}, {0x1042, 14, 100}, {0x0023, 14, 100}};
constexpr SdpItem kSs[] = {{0x0000, 6, 0}, {0x0002, 6, 0}};
constexpr SdpItem kXp[] = {{0x0003, 7, 0}, {0x0001, 7, 0}, {0x0002, 7, 0}, {0x0000, 7, 0}};
constexpr SdpItem kSa[] = {{0x0010, 7, 0}, {0x0011, 7, 0}};
constexpr SdpItem kUa[] = {{0x0000, 7, 0}, {0x0080, 7, 0}, {0x0081, 7, 0}, {0x0001, 7, 0}};
constexpr SdpItem kIs[] = {{0x00F1, 13, 0}, {0x00F0, 13, 0}};
// Groups whose items all share one size (their codes are the DME's).
struct SdpGroup {
  uint8_t group;
  const SdpItem* items;
  uint8_t n;
  uint16_t any_size;  // size of every code of a group without an item list
  // Both ends are included. Group 92 takes codes 0080 to 0090, so 0085 has size 6 and 0091 has
  // none; the defaults accept every 16-bit code.
  uint16_t lo = 0, hi = 0xFFFF;  // code range of such a group
};
constexpr SdpGroup kSdp[] = {
    {0x80, SUB(kSc), 0},           {0xE8, SUB(kSnst), 0},         {0x82, SUB(kSs), 0},
    {0xB0, SUB(kXp), 0},           {0x85, SUB(kSa), 0},           {0x95, SUB(kUa), 0},
    {0xF0, SUB(kIs), 0},           {0x92, nullptr, 0, 6, 0x0080, 0x0090},
    {0xD3, nullptr, 0, 6},         {0xD0, nullptr, 0, 7},         {0xC8, nullptr, 0, 7},
    {0xC3, nullptr, 0, 6},         {0xC0, nullptr, 0, 13},        {0xDB, nullptr, 0, 6},
    {0xD8, nullptr, 0, 7},         {0xB2, nullptr, 0, 6},         {0xB4, nullptr, 0, 6},
};

// Element size of an SDP read (0: none).
size_t sdp_size(const uint8_t* r, size_t n) {
  // Byte 3 is the group and bytes 4 and 5 are the item code, high byte first, so six bytes are the
  // least that can be looked up.
  if (n < 6) return 0;
  const uint8_t g = r[3] | 0x80;
  const uint16_t code = static_cast<uint16_t>(r[4] << 8 | r[5]);
  for (const SdpGroup& s : kSdp) {
    // The AS group (D0) also answers under D1.
    if (s.group != g && !(s.group == 0xD0 && g == 0xD1)) continue;
    // A group without a list has one size for its whole code range, and any_size is used in this
    // case alone; groups with a list set it to 0.
    if (!s.items) return code >= s.lo && code <= s.hi ? s.any_size : 0;
    for (size_t i = 0; i < s.n; ++i)
      if (s.items[i].code == code) return s.items[i].size;
    // The group was found but not the code. Each group has a single entry, so there is nothing to
    // gain from searching on.
    return 0;
  }
  return 0;
}

// 32-bit FNV-1a. The unsigned product wraps by design, and the result is the key that makes the
// fill differ from one request to another yet repeat for the same one.
uint32_t hash(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// Lengthens `out` (the request with its mark set) to `total` bytes of fill.
void fill_to(Bytes& out, size_t total, int unit, uint32_t key) {
  // The position passed to Fill is counted from the start of the packet, not from the first added
  // byte. Nothing happens if the packet already has its full length; callers have rejected longer
  // ones before.
  for (size_t pos = out.size(); pos < total; ++pos) out.push_back(Fill(unit, key, pos));
}

// Runs of the switcher's primitive table: first code, count.
struct PrimRun {
  uint16_t first;
  uint8_t count;
};
// The order of the runs defines the primitive numbers: 0 to 159 are codes 0000 to 009F, 160 is
// 0400, 180 is 0480 and 196 is 0800. The counts add up to 294, and kPrimitives has to agree with
// that sum, or the sets in the name and colour indexes would overlap or leave gaps. Inserting a
// run moves all numbers after it.
constexpr PrimRun kPrimRuns[] = {
    {0x0000, 160}, {0x0400, 20}, {0x0480, 16}, {0x0800, 2}, {0x0810, 1}, {0x0820, 8}, {0x0900, 2},
    {0x0910, 1},   {0x0920, 8},  {0x0A00, 2},  {0x0A20, 8}, {0x0B00, 2}, {0x0B20, 8}, {0x0C00, 2},
    {0x0C20, 8},   {0x0D00, 2},  {0x0D20, 8},  {0x5000, 20}, {0x5080, 4}, {0x5100, 8}, {0x7B00, 4},
};

// Bus code of the older set's AUX-type crosspoint answers (group, command
// with bit 7, and for the frame memories byte 4 = 11); -1 for others.
int aux_code(const uint8_t* a, size_t n) {
  // Six bytes are the header plus a 16-bit value at bytes 4 and 5, so any code returned here
  // guarantees room for the put16 in seed_vur2. The frame memory case needs seven, as its value
  // starts one byte later.
  if (n < 6) return -1;
  const uint8_t g = a[2], c = a[3];
  // Commands 80 to AF become codes 1 to 48, and in group 31 the commands 80 to 87 go on with 49 to
  // 56.
  if (g == 0x30 && c >= 0x80 && c <= 0xAF) return c - 0x7F;
  if (g == 0x31 && c >= 0x80 && c <= 0x87) return c - 0x4F;
  if (g == 0x3F && c == 0x80) return 0;
  // Group 14 gives 20 + 37 = 57 and group 15 gives 58, the two codes seed_vur2 treats separately.
  if ((g == 0x14 || g == 0x15) && c == 0x80 && n >= 7 && a[4] == 0x11) return g + 37;
  if (g == 0x28 && (c == 0x90 || c == 0x91)) return c == 0x90 ? 75 : 76;
  if (g == 0x29 && (c == 0x80 || c == 0x81)) return c == 0x80 ? 93 : 94;
  return -1;
}

// High byte first. It overwrites bytes that exist already, so at + 1 must lie inside the packet.
void put16(Bytes& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

// The crosspoint status items carry the seeds in place of fill.
void seed_vur2(int unit, Bytes& out) {
  const int code = aux_code(out.data(), out.size());
  // Codes 57 and 58 have the sub-code 11 in byte 4, so their value goes to bytes 5 and 6; writing
  // it at 4 would destroy the echoed path.
  if (code >= 0) put16(out, code >= 57 && code <= 58 ? 5 : 4, SeedAuxCrosspoint(unit, code));
  // Bytes 4 and 5 are the two indexes and byte 6 is the state. Left to the fill, it would show a
  // random mix of held buses.
  if (out[2] == 0x20 && out[3] == 0xB7 && out.size() == 7) out[6] = 0;  // no bus held
}

// Recognises items by group, command and finished length, so it has to run after the padding.
// Whatever matches no branch keeps its fill.
void seed_rov3(int unit, Bytes& out) {
  const size_t n = out.size();
  const uint8_t g = out[3], c = out[4];
  // The value stands in the last two bytes, 8 and 9. Buses from 24 up keep their fill, because
  // SeedCrosspoint spaces the MEs 24 apart.
  if (g <= 0x05 && c == 0x80 && n == 10 && out[5] == 0 && out[6] == 1 && out[7] < 24) {
    put16(out, 8, SeedCrosspoint(unit, g, out[7]));
  } else if (g == 0xA1 && c == 0xB7 && n == 8) {
    out[7] = 0;  // no bus held
  } else if (g == 0xA0 && c == 0xA0 && n == 22) {
    std::fill(out.begin() + 6, out.end(), 0);  // no DME channel allocated
  } else if (g == 0xA1 && c == 0xB0 && n == 15 && out[5] == 0 && out[6] == 1) {
    const int pair = out[7] << 8 | out[8];
    // The entry of six bytes fills 9 to 14, which is exactly the rest of the 15-byte packet. Pair
    // 0 and pairs above 300 are left as fill.
    if (pair >= 1 && pair <= 300) SeedPairInfo(pair, &out[9]);
  } else if (g == 0xA1 && (c == 0xB5 || c == 0xB9) && n == (c == 0xB5 ? 24u : 9u) && out[5] <= 2) {
    const int prim = PrimitiveNumber(static_cast<uint16_t>(out[6] << 8 | out[7]));
    // A code that falls between the runs, such as 00A0, names no primitive, so its answer keeps
    // the fill.
    if (prim < 0) return;
    // Folds set and number into one index: with 294 primitives, set 1 and code 0400 (number 160)
    // give 454. SeedName and SeedColour split it again the same way.
    const int index = prim + kPrimitives * out[5];
    if (c == 0xB5)
      SeedName(index, &out[8]);
    else
      out[8] = SeedColour(index);
  }
}

}  // namespace

// Gives the number of bytes a request has up to and including its index, or -1 if it is not
// protocol 3, is unknown or ends before its path does. Items marked kNoRead get a length too, as
// that rule is not tested here.
int Vur2RequestLength(const uint8_t* r, size_t n) {
  if (n < 4 || r[0] != 3) return -1;
  const Found f = vur2_leaf(r, n);
  if (!f.ok) return -1;
  const uint8_t cmd = r[3] | 0x80;
  const bool two = r[2] == 0x20 && (cmd == 0xB7 || cmd == 0xD1);
  if (r[2] == 0x30 || r[2] == 0x31) return 4;  // the bus index is the command byte
  // A single item ends with its path and an array adds one index byte, two for B7 and D1 in group
  // 20. B7 thus gives 4 + 2 = 6, and group 14 with 80 18 gives 5 + 1 = 6.
  return static_cast<int>(f.path) + (f.count == 0 ? 0 : two ? 2 : 1);
}

// Seven bits: no fill byte reads as a flag or an out-of-band marker (the
// clip timecode answers take a byte 5 of F0 and above as "no time").
uint8_t Fill(int unit, uint32_t key, size_t pos) {
  // Neighbouring positions differ by 37 modulo 128, so runs of equal bytes do not occur. The unit
  // adds 64 and shows only in bit 6: units 1 and 2 differ in every fill byte, units 1 and 3 give
  // the same ones. The lowest byte of the key has no influence.
  return static_cast<uint8_t>(((key >> 24) + (key >> 8) + 37u * pos + 64u * static_cast<unsigned>(unit)) & 0x7F);
}

// Returns the size of the answer without byte 0, or 0 when a read gets no answer. Each lookup
// checks its own minimum length; two bytes here merely allow byte 0 to be read.
size_t ElementSize(const uint8_t* r, size_t n) {
  if (n < 2) return 0;
  switch (r[0]) {
    case 3: {
      const Found f = vur2_leaf(r, n);
      return f.ok && !(f.how & kNoRead) ? f.size : 0;
    }
    case 10: {
      const Node* e = rov3_leaf(r, n);
      return e && !(e->how & kNoRead) ? e->size : 0;
    }
    case 8:
      return sdp_size(r, n);
    default:
      return 0;
  }
}

Bytes Answer(int unit, const uint8_t* r, size_t n, uint8_t channels) {
  const size_t size = ElementSize(r, n);
  // Answer relies on this test further down: a nonzero size means the lookup succeeded, so the
  // ROV3 leaf is not null and the group and command bytes exist.
  if (size == 0) return {};
  Bytes out;
  switch (r[0]) {
    case 3: {  // byte 1 = element size - 1; the packet is one byte longer than the element
      const Found f = vur2_leaf(r, n);
      // The request is echoed whole, so it has to fit into the finished packet. A longer one gets
      // an empty answer instead of being cut.
      if (n > size + 1) return {};
      out.assign(r, r + n);
      if (!(f.how & kOwnCode)) out[3] |= 0x80;
      // Hashes the request as received, from the group on. The length byte is left out and does
      // not affect the fill, whereas bit 7 of the command does.
      const uint32_t key = hash(r + 2, n - 2);
      fill_to(out, size + 1, unit, key);
      out[1] = static_cast<uint8_t>(size - 1);
      seed_vur2(unit, out);
      return out;
    }
    case 10: {  // length = element size - 2 (bytes from the group on)
      const Node* e = rov3_leaf(r, n);
      out.assign(r, r + n);
      // Done before the length test and the fill, so that both work on the layout of the answer:
      // the index moves from byte 7 to byte 6 and the value begins at byte 7.
      if (e->how & kMeAt6) out.erase(out.begin() + 6);  // no reserved byte before the ME
      if (out.size() > size + 1) return {};
      out[4] |= 0x80;
      const uint32_t key = hash(r + 3, n - 3);
      fill_to(out, size + 1, unit, key);
      // The fill lies between 0 and 127 and the remainder folds it into the legal modes; 100
      // becomes 1, for instance. The status rule below works the same way.
      if (e->how & kMode3) out[7] %= 3;
      if (e->how & kMode2) out[7] %= 2;
      // The length counts what follows byte 2. Size 9 makes a 10-byte packet with length 7, and
      // size 256 makes 257 bytes with length 254.
      out[1] = static_cast<uint8_t>((size - 2) >> 8);
      out[2] = static_cast<uint8_t>(size - 2);
      seed_rov3(unit, out);
      return out;
    }
    case 8: {  // byte 1 = element size - 1
      if (n > size + 1) return {};
      out.assign(r, r + n);
      out[3] |= 0x80;
      // A channels value of 0 means "no own value" and keeps the byte of the request. Byte 2 is
      // outside the hash, so it does not change the fill.
      out[2] = channels ? channels : r[2];
      const uint32_t key = hash(r + 3, n - 3);
      fill_to(out, size + 1, unit, key);
      out[1] = static_cast<uint8_t>(size - 1);
      return out;
    }
    default:
      return {};
  }
}

// ---- Crosspoint status seeds ------------------------------------------------

uint16_t PrimitiveCode(int number) {
  // Keeps a negative number from matching the first run, where the comparison with its count would
  // succeed. FFFF, the result for numbers outside the table, belongs to no run.
  if (number < 0) return 0xFFFF;
  for (const PrimRun& r : kPrimRuns) {
    if (number < r.count) return static_cast<uint16_t>(r.first + number);
    // Makes the number relative to the next run: 165 becomes 5 after the first run and yields
    // 0405.
    number -= r.count;
  }
  return 0xFFFF;
}

// Inverse of PrimitiveCode, with base as the number of the first code in the current run: 0405
// gives 160 + 5 = 165. Codes between the runs give -1.
int PrimitiveNumber(uint16_t code) {
  int base = 0;
  for (const PrimRun& r : kPrimRuns) {
    if (code >= r.first && code < r.first + r.count) return base + (code - r.first);
    base += r.count;
  }
  return -1;
}

uint16_t SeedCrosspoint(int unit, int me, int bus) {
  // Sources run from 1 to 300. Six MEs of 24 buses need 144 values, so no source repeats within
  // one unit, and each further unit shifts the series by 37. Unit 1, ME 2, bus 5 gives 1 + 53 =
  // 54. Units count from 1, as a negative sum would leave the range.
  const int source = 1 + (37 * (unit - 1) + 24 * me + bus) % 300;
  // Bus 0 also carries bit 14. Sources stay at or below 300 (012C), so the flag cannot collide
  // with the number.
  return static_cast<uint16_t>(source | (bus == 0 ? 0x4000 : 0));
}

void SeedPairInfo(int pair, uint8_t entry[6]) {
  // Pairs count from 1 and take two neighbouring primitives, pair 1 being 0000 and 0001. With 294
  // primitives the 300 pairs wrap round, and pair 295 starts at 0000 again.
  const uint16_t video = PrimitiveCode((pair - 1) % kPrimitives), key = PrimitiveCode(pair % kPrimitives);
  // 048F is the last code of the third run, so numbers 0 to 195 are marked 0 and the rest 1. Pair
  // 196 straddles the border: 048F and 0800 give the bytes 00 01 04 8F 08 00.
  entry[0] = video <= 0x048F ? 0 : 1;
  entry[1] = key <= 0x048F ? 0 : 1;
  entry[2] = static_cast<uint8_t>(video >> 8);
  entry[3] = static_cast<uint8_t>(video);
  entry[4] = static_cast<uint8_t>(key >> 8);
  entry[5] = static_cast<uint8_t>(key);
}

void SeedName(int index, uint8_t text[16]) {
  // One byte more than the field, so the terminator never costs a character. Zeroing the buffer
  // also pads the short name, as all 16 bytes are copied.
  char t[17] = {};
  // The letter tells the set and the digits the primitive number: with 294 primitives, index 0 is
  // P0 and index 299 is I5.
  snprintf(t, sizeof t, "%c%d", "PIX"[(index / kPrimitives) % 3], index % kPrimitives);
  for (int i = 0; i < 16; ++i) text[i] = static_cast<uint8_t>(t[i]);
}

// Adding the set shifts the colours, so the same primitive differs between sets: number 7 has
// colour 7 in set 0 and colour 0 in set 1.
uint8_t SeedColour(int index) { return static_cast<uint8_t>((index % kPrimitives + index / kPrimitives) % 8); }

uint16_t SeedAuxCrosspoint(int unit, int code) {
  // Sources 1 to 300 as in SeedCrosspoint, with the units 11 apart: unit 2 and code 94 give 1 +
  // 105 = 106. Units count from 1 here too.
  return static_cast<uint16_t>(1 + (code + 11 * (unit - 1)) % 300);
}

// ---- System tally bank ------------------------------------------------------

namespace {
// Puts the protocol byte and a 16-bit length in front of the body and `extra` fill bytes. The
// length is right for the packet as returned; a caller that appends to it must write bytes 1 and 2
// again.
Bytes rov3(std::initializer_list<uint8_t> body, size_t extra = 0, uint8_t fill = 0) {
  Bytes p{0x0A, 0, 0};
  p.reserve(p.size() + body.size());  // room first: GCC 12 misreads the growing copy
  p.insert(p.end(), body.begin(), body.end());
  p.insert(p.end(), extra, fill);
  const size_t len = p.size() - 3;
  p[1] = static_cast<uint8_t>(len >> 8);
  p[2] = static_cast<uint8_t>(len);
  return p;
}
// Leaves 74 of the 86 bus numbers, without 49 to 56 and 81 to 84.
bool stally_bus(int bus) { return bus >= 1 && bus <= 86 && !(bus >= 49 && bus <= 56) && !(bus >= 81 && bus <= 84); }
}  // namespace

Bytes StallyActInfo(int bus, uint8_t value) { return rov3({0xA3, 0x88, static_cast<uint8_t>(bus), value}); }

Bytes StallyOutInfo(int bus, const uint8_t bitmap[5], const Bytes& values) {
  Bytes p = rov3({0xA3, 0x89, static_cast<uint8_t>(bus), bitmap[0], bitmap[1], bitmap[2], bitmap[3], bitmap[4]});
  size_t bits = 0;
  for (int i = 0; i < 5; ++i) bits += static_cast<size_t>(__builtin_popcount(bitmap[i]));
  // The receiver can tell the number of values from the bitmap alone, so exactly one byte per set
  // bit is sent. A short list is filled up with 0 and surplus values are dropped.
  for (size_t i = 0; i < bits; ++i) p.push_back(i < values.size() ? values[i] : 0);
  const size_t len = p.size() - 3;  // 8 + the number of set bits
  p[1] = static_cast<uint8_t>(len >> 8);
  p[2] = static_cast<uint8_t>(len);
  return p;
}

Bytes RawTally(int me, int n, uint8_t a, uint8_t b, uint8_t c) {
  return rov3({0xA3, 0x93, 0x00, static_cast<uint8_t>(me), static_cast<uint8_t>(n), a, b, c});
}

Bytes RawTallyMisc(int me, int code, uint8_t last) {
  // 93 01 is 11 bytes from byte 1 on (L = 9), 93 02 is 12 (L = 10).
  Bytes p = rov3({0xA3, 0x93, static_cast<uint8_t>(code), static_cast<uint8_t>(me)}, code == 2 ? 6 : 5, 0);
  // Replaces the last padding byte instead of adding one, which leaves the length field valid.
  p.back() = last;
  return p;
}

Bytes StallyMisc(uint8_t command, int index) {
  // The body is 4 + 17 = 21 bytes for 94 and 4 + 1 = 5 for the other commands, with zeros after
  // the index.
  if (command == 0x94) return rov3({0xA3, 0x94, 0x00, static_cast<uint8_t>(index)}, 17, 0);
  return rov3({0xA3, command, 0x00, static_cast<uint8_t>(index)}, 1, 0);
}

// Yields 215 packets in a fixed order: 74 of StallyActInfo, 74 of StallyOutInfo, 48 of RawTally,
// 12 of RawTallyMisc and 7 of StallyMisc.
std::vector<Bytes> TallyBankPushes() {
  std::vector<Bytes> out;
  for (int bus = 1; bus <= 86; ++bus)
    if (stally_bus(bus)) out.push_back(StallyActInfo(bus, static_cast<uint8_t>(bus & 3)));
  for (int bus = 1; bus <= 86; ++bus) {
    if (!stally_bus(bus)) continue;
    // Sets one bit in the first byte and one in the last, so two values must follow. Bus 9 gives
    // 40 00 00 00 01 with values 09 and 0A, and a length of 10.
    const uint8_t bitmap[5] = {static_cast<uint8_t>(0x80 >> (bus % 8)), 0, 0, 0, 0x01};
    out.push_back(StallyOutInfo(bus, bitmap, {static_cast<uint8_t>(bus), static_cast<uint8_t>(bus + 1)}));
  }
  for (int me = 0; me < 6; ++me)
    for (int n = 0; n < 8; ++n) out.push_back(RawTally(me, n, static_cast<uint8_t>(me), static_cast<uint8_t>(n), 0));
  for (int me = 0; me < 6; ++me) {
    out.push_back(RawTallyMisc(me, 1, 0x01));
    out.push_back(RawTallyMisc(me, 2, 0x02));
  }
  out.push_back(StallyMisc(0x94, 0));
  for (int i = 0; i < 4; ++i) out.push_back(StallyMisc(0x95, i));
  for (int i = 0; i < 2; ++i) out.push_back(StallyMisc(0x96, i));
  return out;
}

}  // namespace swrseed
