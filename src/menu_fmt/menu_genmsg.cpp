/*
 * Builds, reads and byte-swaps the general messages of the menu link, all in buffers the caller
 * owns. The creator writes a 14-byte host-order header and the data behind it; the parser checks
 * such a header and returns a view into the same bytes. The conversion is a separate step on the
 * data alone, driven by a constant table, so the header keeps its host order. Nothing is allocated
 * and no state is kept between calls.
 */
#include "menu_fmt/menu_genmsg.h"

#include <cstring>

namespace {

constexpr uint32_t Bit(int sub_type) { return 1u << sub_type; }

// Sub-type sets of the conversion table.
constexpr uint32_t kSetConfig = Bit(2) | Bit(18) | Bit(22);
constexpr uint32_t kSetSetup = Bit(10);
constexpr uint32_t kSetOperation = Bit(11);
constexpr uint32_t kSetRegister = Bit(13) | Bit(14) | Bit(15) | Bit(16) | Bit(17) | Bit(19);

// One row: the sub-types and code range it covers, the offsets (after
// the code) of one 16-bit and one 32-bit field (-1: none), and whether
// the code goes out big-endian.  The first matching row wins; each set
// ends with its catch-all row.
struct ConvRow {
  uint32_t sub_types;
  uint16_t code_lo;
  uint16_t code_hi;
  int8_t f16;
  int8_t f32;
  bool swap_code;
};

// Offsets count from the byte after the code. Sub-type 10 with code 0x9096 swaps field bytes 0-1
// and 3-6, which are data bytes 2-3 and 5-8. A narrower row must stand before its set's catch-all,
// or it is never reached.
constexpr ConvRow kConv[] = {
    {kSetConfig, 0x0000, 0xFFFF, -1, -1, true},
    {kSetSetup, 0x9035, 0x9036, -1, 2, true},
    {kSetSetup, 0x9060, 0x9060, -1, 2, true},
    {kSetSetup, 0x903A, 0x903A, 2, -1, true},
    {kSetSetup, 0x903D, 0x903D, 2, -1, true},
    {kSetSetup, 0x9040, 0x9040, 2, -1, true},
    {kSetSetup, 0x9050, 0x9050, 0, -1, true},
    {kSetSetup, 0x9083, 0x9083, 0, -1, true},
    {kSetSetup, 0x9097, 0x9097, 0, -1, true},
    {kSetSetup, 0x9099, 0x9099, 0, -1, true},
    {kSetSetup, 0x90AB, 0x90AB, 0, -1, true},
    {kSetSetup, 0x9084, 0x9088, -1, 6, true},
    {kSetSetup, 0x9092, 0x9092, 3, -1, true},
    {kSetSetup, 0x9096, 0x9096, 0, 3, true},
    {kSetSetup, 0x9098, 0x9098, 0, 3, true},
    {kSetSetup, 0x0000, 0xFFFF, -1, -1, true},
    {kSetOperation, 0x0180, 0x0180, -1, -1, false},
    {kSetOperation, 0x8007, 0x8007, 1, -1, true},
    {kSetOperation, 0x801C, 0x801C, 1, -1, true},
    {kSetOperation, 0x8012, 0x8014, 0, -1, true},
    {kSetOperation, 0x0000, 0xFFFF, -1, -1, true},
    {kSetRegister, 0x8002, 0x8002, -1, 1, true},
    {kSetRegister, 0x800E, 0x800E, 0, -1, true},
    {kSetRegister, 0x0280, 0x0280, -1, -1, false},
    {kSetRegister, 0x0000, 0xFFFF, -1, -1, true},
};

// Needs n of at least 1, since n - 1 would wrap at 0; the callers here pass 2 or 4.
void reverse(uint8_t* p, size_t n) {
  for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
    uint8_t t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}

void swap_field(uint8_t* fields, size_t len, int off, size_t width) {
  if (off < 0 || static_cast<size_t>(off) + width > len) return;
  reverse(fields + off, width);
}

}  // namespace

bool Menu_GenMsg_Parse(const uint8_t* body, size_t size, MenuGenMsgView* out) {
  if (!body || !out || size < static_cast<size_t>(kMenuGenMsgHeader)) return false;
  if (MenuMsg_GetI32(body) != STDMSG_CAT_MENU || MenuMsg_GetI32(body + 4) != STDMSG_MENU_GENERIC) return false;
  int32_t n = MenuMsg_GetI32(body + 10);
  // The sign test comes first because a negative length would turn into a huge size_t. The
  // subtraction can't wrap, as size was checked against the header above.
  if (n < 0 || static_cast<size_t>(n) > size - kMenuGenMsgHeader) return false;
  out->sub_type = MenuMsg_GetU16(body + 8);
  out->length = n;
  // Points into body, so the view lasts only as long as that buffer.
  out->data = body + kMenuGenMsgHeader;
  return true;
}

uint8_t* Menu_GenMsgCreator_create(uint8_t* message, size_t capacity, uint16_t sub_type, const void* data,
                                   int length) {
  if (!message || length < 0 || length > kMenuGenMsgDataMax) return nullptr;
  if (capacity < static_cast<size_t>(kMenuGenMsgHeader + length)) return nullptr;
  if (length > 0 && !data) return nullptr;
  MenuMsg_SetI32(message, STDMSG_CAT_MENU);
  MenuMsg_SetI32(message + 4, STDMSG_MENU_GENERIC);
  MenuMsg_SetU16(message + 8, sub_type);
  MenuMsg_SetI32(message + 10, length);
  if (length > 0) memmove(message + kMenuGenMsgHeader, data, static_cast<size_t>(length));
  return message;
}

uint8_t* Menu_GenMsgCreator_get(uint8_t* message) { return message; }

int Menu_GenMsgCreator_getMsgLength(const uint8_t* message) {
  return message ? kMenuGenMsgHeader + MenuMsg_GetI32(message + 10) : 0;
}

void EndianConvert_MENU(int sub_type, uint8_t* fields, size_t fields_len, uint8_t* code) {
  // Shifting by more than 31 is undefined, so larger sub-types such as GENMSG_BATCH leave here
  // unconverted.
  if (!code || sub_type < 0 || sub_type > 31) return;
  if (!fields) fields_len = 0;
  // Read before anything is swapped, since rows match on the host-order code. A second call on the
  // same data would look up the swapped code: 0x9096 would read as 0x9690 and hit the catch-all
  // row.
  const uint16_t c = MenuMsg_GetU16(code);
  for (const ConvRow& r : kConv) {
    if (!(r.sub_types & Bit(sub_type)) || c < r.code_lo || c > r.code_hi) continue;
    swap_field(fields, fields_len, r.f16, 2);
    swap_field(fields, fields_len, r.f32, 4);
    if (r.swap_code) MenuNet_SetU16(code, c);
    return;
  }
  // Sub-types outside the table travel as they stand.
}
