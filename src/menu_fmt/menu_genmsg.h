// General messages of the menu link as the panel logic sees them: the
// MENU queue message layout, the general-message creator and the
// byte-order conversion that the senders apply to a general message's
// data.  Everything here works on caller buffers of known length.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/msgq.h"

// General-message sub-types (the record command on the panel stream).
enum MenuGenSubType : uint16_t {
  GENMSG_PANEL_CONFIG = 2,
  GENMSG_PANEL_SETUP = 10,
  GENMSG_PANEL_OPERATION = 11,
  GENMSG_TALLY_SETUP = 12,
  GENMSG_MACRO = 17,
  GENMSG_MENU_OPERATION = 18,
  GENMSG_ROUTER = 22,
  GENMSG_COPY_SWAP = 24,
  GENMSG_BATCH = 0xF100,
};

// General message body: {int32 1, int32 9, u16 sub-type, int32 length,
// data}; the data starts at byte 14.
constexpr int kMenuGenMsgHeader = 14;
constexpr int kMenuGenMsgDataMax = kStdMsgBodySize - kMenuGenMsgHeader;  // 1,502

// Host-order (little-endian) fields of queue messages, read and written
// byte by byte since they may lie at odd offsets.
inline uint16_t MenuMsg_GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int32_t MenuMsg_GetI32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
inline void MenuMsg_SetU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void MenuMsg_SetI32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
// Big-endian fields of the stream and of setup file records.
inline uint16_t MenuNet_GetU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void MenuNet_SetU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// A general message read from a MENU queue message.
struct MenuGenMsgView {
  uint16_t sub_type;
  int32_t length;       // bytes of data, 0 .. size - 14
  const uint8_t* data;  // inside the message
};

// Reads the general message in `body` (`size` bytes from the category
// word on).  False when it is no MENU general message or when its
// length field does not fit the bytes present.
bool Menu_GenMsg_Parse(const uint8_t* body, size_t size, MenuGenMsgView* out);

// Writes {int32 1, int32 9, u16 sub-type, int32 length, data} into
// `message` (`capacity` bytes).  Returns `message`, or nullptr (nothing
// written) when the length is negative, above 1,502 or does not fit.
uint8_t* Menu_GenMsgCreator_create(uint8_t* message, size_t capacity, uint16_t sub_type, const void* data,
                                   int length);
uint8_t* Menu_GenMsgCreator_get(uint8_t* message);
// 14 + the message's length field.
int Menu_GenMsgCreator_getMsgLength(const uint8_t* message);

// Converts a general message's data to the stream's byte order in place.
// `code` points to the data's first two bytes (the item or command code,
// host order) and `fields` to the `fields_len` bytes after it.  Fields
// are swapped by sub-type and code, then the code itself unless the
// conversion table says no; a field that does not lie wholly inside
// `fields_len` is left alone.
void EndianConvert_MENU(int sub_type, uint8_t* fields, size_t fields_len, uint8_t* code);
