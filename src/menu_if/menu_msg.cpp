/*
 * Translates between the menu application's byte records and the standard messages on the internal
 * queues. On receipt, menu_if_dispatch_pipmsg walks the records of a body and lets a handler post
 * each as a MENU message. For sending, MenuIfLib_Dispatch_PipPacket picks a function by
 * sub-category, which checks the message, fills a parameter struct and has a create function write
 * the record into a frame. Stream fields use the MenuNet helpers and queue messages the MenuMsg
 * helpers, which differ in byte order. The batch functions gather blocks in a buffer until
 * mpgMsgSend queues them as one message.
 */
#include "menu_if/menu_msg.h"

#include <cstring>

#include "common/flog.h"
#include "common/stdmsgqueue.h"
#include "duv/pktview.h"
#include "menu_fmt/menu_genmsg.h"
#include "menu_if/menu_if.h"
#include "menu_if/menu_socket.h"

namespace {

struct ActName {
  uint16_t id;
  const char* name;
};
// Names are padded to 14 characters for the log columns. The list has gaps, and an ID in a gap
// gets "Unknown".
constexpr ActName kActNames[] = {
    {0, "NodeSwitch    "},     {1, "FileXfer      "},  {2, "PanelConfig   "},  {4, "DeviceAssign  "},
    {5, "MenuPageSwitch"},     {6, "DeviceOperate "},  {7, "ErrorMessage  "},  {8, "DME Channel   "},
    {9, "IPAddrExchange"},     {10, "PanelSetup    "}, {11, "PanelOperation"}, {12, "Tally/DcuSetup"},
    {13, "Shotbox       "},    {14, "Device(DCU)   "}, {15, "MasterSS/Eff  "}, {16, "PanelLog      "},
    {17, "Macro         "},    {18, "MenuOperation "}, {19, "RouterSnapshot"}, {21, "File Xfer     "},
    {24, "CopySwap      "},    {0x1000, "TimeLine      "},
};

// A MENU message under construction: category and sub-category first.
struct MenuMsg {
  StdMsg_StandardMessage m;
  uint8_t* b() { return reinterpret_cast<uint8_t*>(&m); }
  // Everything is zeroed first, so fields a handler does not set, and the bytes after its data,
  // are 0. Category and sub-category take bytes 0 to 7, so payload offsets in the handlers start
  // at 8.
  explicit MenuMsg(int sub) {
    memset(&m, 0, sizeof m);
    MenuMsg_SetI32(b(), STDMSG_CAT_MENU);
    MenuMsg_SetI32(b() + 4, sub);
  }
};

// A missing queue counts as a failed send, so the handlers need no test of their own.
bool post(StdMsgQueue* q, const MenuMsg& msg) { return q && q->send(&msg.m); }

// Parameter bytes of a record that fit a message whose data starts at
// `at`: a record longer than the message is refused.
bool fits(int bc, int fixed, int at) { return bc >= fixed && at + (bc - fixed) <= kStdMsgBodySize - 1; }

// Payload fields of a MENU message given from its sub-category on.
constexpr size_t kSubPayload = 4;

// A field that runs past the end reads as 0, so callers can compare the sub-category of a short or
// empty message without testing its size first.
int32_t msg_i32(PktView v, size_t pos) {
  if (!v.has(pos, 4)) return 0;
  return MenuMsg_GetI32(v.data() + pos);
}

// The count n of a PAGE_SW/TIMELINE/GENERIC message with its data at
// `data_at`: refused (-1, logged) when negative or above a frame's
// capacity, and never past the bytes the message holds.
int checked_count(const char* who, PktView v, size_t n_at, size_t data_at) {
  int32_t n = msg_i32(v, n_at);
  // The message must really hold the bytes it claims: a count of 10 with data at 8 needs 18 bytes.
  if (n < 0 || n > kMenuBatchDataMax || !v.has(data_at, static_cast<size_t>(n))) {
    flog_err("mif", "%s: length %d out of range\n", who, static_cast<int>(n));
    return -1;
  }
  return n;
}

// Copies n bytes to out + at only if they end within cap; otherwise nothing is written and the
// caller reports a length of 0.
bool put_bytes(uint8_t* out, size_t cap, size_t at, const uint8_t* data, int n) {
  if (n < 0 || at + static_cast<size_t>(n) > cap) return false;
  if (n > 0 && data) memmove(out + at, data, static_cast<size_t>(n));
  return true;
}

}  // namespace

const char* MenuIf_ActIdName(uint16_t id) {
  for (const ActName& a : kActNames)
    if (a.id == id) return a.name;
  return "Unknown";
}

// ---- receiving --------------------------------------------------------------

bool Menu_StdDevAssignMsg_Send(const uint8_t* r, int bc, StdMsgQueue* q) {
  // The tests run left to right: fits ensures at least 3 bytes before the command word is read,
  // and that the copy below stays inside the message.
  if (!r || !fits(bc, 3, 13) || MenuNet_GetU16(r) != MENU_ACT_DEV_ASSIGN) return false;
  MenuMsg msg(STDMSG_MENU_DEV_ASGN);
  msg.b()[8] = r[2];
  // The count sits directly after the single byte at 8, hence the odd offset. A record of 10 bytes
  // gives a count of 7 and data at 13 to 19.
  MenuMsg_SetI32(msg.b() + 9, bc - 3);
  memcpy(msg.b() + 13, r + 3, static_cast<size_t>(bc - 3));
  return post(q, msg);
}

bool Menu_StdPageSwitchMsg_Send(const uint8_t* r, int bc, StdMsgQueue* q) {
  // The text is followed by a 0 byte, hence one byte of room kept.
  if (!r || !fits(bc, 2, 13) || MenuNet_GetU16(r) != MENU_ACT_PAGE_SWITCH) return false;
  MenuMsg msg(STDMSG_MENU_PAGE_SW);
  // The count leaves out the command word and the closing 0. A record of 6 bytes gives a count of
  // 4, text at 12 to 15 and the 0 at 16, which the constructor has already written.
  MenuMsg_SetI32(msg.b() + 8, bc - 2);
  memcpy(msg.b() + 12, r + 2, static_cast<size_t>(bc - 2));
  return post(q, msg);
}

bool Menu_StdDmeChanMsg_Send(const uint8_t* r, int bc, StdMsgQueue* q) {
  if (!r || bc < 3 || MenuNet_GetU16(r) != MENU_ACT_DME_CHANNEL) return false;
  const uint8_t flags = r[2];
  uint16_t global = 0, local = 0;
  // Only a set upper half of the flags announces the two bitmaps, and then 7 bytes are required.
  // Otherwise 3 bytes are enough and both bitmaps stay 0.
  if (flags & 0xF0) {
    if (bc < 7) return false;
    global = MenuNet_GetU16(r + 3);
    local = MenuNet_GetU16(r + 5);
  }
  MenuMsg msg(STDMSG_MENU_DME_CH);
  // Each half of the flags becomes a plain 0 or 1: flags of 0x81 set both fields, 0x01 only the
  // second.
  MenuMsg_SetI32(msg.b() + 8, (flags & 0xF0) != 0);
  MenuMsg_SetI32(msg.b() + 12, (flags & 0x0F) != 0);
  MenuMsg_SetU16(msg.b() + 16, global);
  MenuMsg_SetU16(msg.b() + 18, local);
  return post(q, msg);
}

bool Menu_StdTimelineMsg_Send(const uint8_t* r, int bc, StdMsgQueue* q) {
  if (!r || !fits(bc, 2, 12) || MenuNet_GetU16(r) != MENU_ACT_TIMELINE) return false;
  MenuMsg msg(STDMSG_MENU_TIMELINE);
  MenuMsg_SetI32(msg.b() + 8, bc - 2);
  memcpy(msg.b() + 12, r + 2, static_cast<size_t>(bc - 2));
  return post(q, msg);
}

// Accepts any command and carries it in the message, which is what makes it the fallback for
// commands without a handler.
bool Menu_StdGeneralMsg_Send(const uint8_t* r, int bc, StdMsgQueue* q) {
  if (!r || !fits(bc, 2, 14)) return false;
  MenuMsg msg(STDMSG_MENU_GENERIC);
  MenuMsg_SetU16(msg.b() + 8, MenuNet_GetU16(r));
  MenuMsg_SetI32(msg.b() + 10, bc - 2);
  memcpy(msg.b() + 14, r + 2, static_cast<size_t>(bc - 2));
  return post(q, msg);
}

namespace {
typedef bool (*RecvHandler)(const uint8_t*, int, StdMsgQueue*);
struct RecvRow {
  uint16_t command;
  RecvHandler handler;
};
// A command listed here is tried with its own handler first; the dispatcher offers it to the
// generic one if that handler returns false.
constexpr RecvRow kRecv[] = {
    {MENU_ACT_DEV_ASSIGN, Menu_StdDevAssignMsg_Send},
    {MENU_ACT_PAGE_SWITCH, Menu_StdPageSwitchMsg_Send},
    {MENU_ACT_DME_CHANNEL, Menu_StdDmeChanMsg_Send},
    {MENU_ACT_TIMELINE, Menu_StdTimelineMsg_Send},
};
}  // namespace

// A body is a 0 byte, a second byte that is not examined here, and then records, each a 16-bit
// count followed by that many bytes. For 00 04 00 03 00 08 01 the count 3 is read at 2, the record
// starts at 4 with command 8, and the walk ends at 7.
void menu_if_dispatch_pipmsg(const uint8_t* body, size_t size, StdMsgQueue* q) {
  const PktView v(body, size);
  if (v.size() < 1 || v[0] != 0) return;
  size_t pos = 2;
  while (v.has(pos, 2)) {
    const int bc = v.be16(pos);
    pos += 2;
    const size_t left = v.size() - pos;
    // With a wrong count the start of the next record is unknown, so the rest of the body is
    // dropped. Records before it have already been posted.
    if (static_cast<size_t>(bc) > left) {
      flog_err("mif", "Broken Packet (bc:%d > act:%ld) !!!\n", bc, static_cast<long>(left));
      return;
    }
    const uint8_t* r = v.data() + pos;
    const uint16_t cmd = v.be16(pos);
    bool done = false;
    // A record shorter than its command word has no command to offer.
    if (bc >= 2) {
      for (const RecvRow& row : kRecv)
        if (row.command == cmd) done = row.handler(r, bc, q);
      if (!done) done = Menu_StdGeneralMsg_Send(r, bc, q);
    }
    if (!done) flog_err("mif", "%s: Unkown Command [%4x]\n", "menu_if_dispatch_pipmsg", cmd);
    // Advances by the count even when the record was refused, so one bad record does not stop
    // those after it.
    pos += static_cast<size_t>(bc);
  }
  // A single byte left over cannot hold a count, so the loop ends before it and it is only logged.
  if (v.size() - pos == 1 && pos <= v.size()) flog_err("mif", "Broken Packet (bc width == 1) !!!\n");
}

// ---- sending ----------------------------------------------------------------

int Menu_DeviceOpParaFactory_create(const void* param, uint8_t* out, size_t cap) {
  auto p = static_cast<const Menu_DeviceOpParam*>(param);
  // Seven bytes is the longest form, 3 plus the 4 of kind 2, and is demanded for every kind.
  if (!p || cap < 7) return 0;
  MenuNet_SetU16(out, MENU_ACT_DEVICE_OPERATE);
  out[2] = static_cast<uint8_t>(p->kind);
  // Kind 1 carries 3 bytes, kind 2 carries 4 and any other kind 2, so a kind 1 record is 6 bytes
  // long.
  const int n = p->kind == 1 ? 3 : p->kind == 2 ? 4 : 2;
  memcpy(out + 3, p->bytes, static_cast<size_t>(n));
  return 3 + n;
}

int Menu_PageSwitchParameter_create(const void* param, uint8_t* out, size_t cap) {
  auto p = static_cast<const Menu_PageSwitchParameter*>(param);
  if (!p || !p->text || cap < 2) return 0;
  MenuNet_SetU16(out, MENU_ACT_PAGE_SWITCH);
  return put_bytes(out, cap, 2, p->text, p->n) ? p->n + 2 : 0;
}

// Always writes both bitmaps, so the record is 7 bytes even when the flags announce none.
int Menu_DmeChanParameter_create(const void* param, uint8_t* out, size_t cap) {
  auto p = static_cast<const Menu_DmeChanParameter*>(param);
  if (!p || cap < 7) return 0;
  MenuNet_SetU16(out, MENU_ACT_DME_CHANNEL);
  out[2] = p->flags;
  MenuNet_SetU16(out + 3, p->global_bitmap);
  MenuNet_SetU16(out + 5, p->local_bitmap);
  return 7;
}

int Menu_ErrorParameter_create(const void* param, uint8_t* out, size_t cap) {
  auto p = static_cast<const Menu_ErrorParameter*>(param);
  if (!p || cap < 4) return 0;
  MenuNet_SetU16(out, MENU_ACT_ERROR);
  // The record has 16 bits for the code, so only the low half of a wider value is sent.
  MenuNet_SetU16(out + 2, static_cast<uint16_t>(p->code));
  return 4;
}

int Menu_TimeLineParameter_create(const void* param, uint8_t* out, size_t cap) {
  auto p = static_cast<const Menu_TimeLineParameter*>(param);
  if (!p || cap < 2) return 0;
  MenuNet_SetU16(out, MENU_ACT_TIMELINE);
  return put_bytes(out, cap, 2, p->data, p->n) ? p->n + 2 : 0;
}

// The command word comes from the caller's sub_type, so this one function can write records for
// different actions.
int Menu_GenericParameter_create(const void* param, uint8_t* out, size_t cap) {
  auto p = static_cast<const Menu_GenericParameter*>(param);
  if (!p || cap < 2) return 0;
  MenuNet_SetU16(out, p->sub_type);
  return put_bytes(out, cap, 2, p->data, p->n) ? p->n + 2 : 0;
}

int NetConfig_IpAddrParam_Setup(const void* param, uint8_t* out, size_t cap) {
  auto p = static_cast<const Menu_IpAddrParameter*>(param);
  if (!p || cap < 6) return 0;
  MenuNet_SetU16(out, MENU_ACT_IPADDR);
  // Highest byte first, whatever the host's order: 0x0A0B0C0D is written as 0A 0B 0C 0D.
  for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<uint8_t>(p->address >> (24 - 8 * i));
  return 6;
}

// The payload starts after the sub-category and must hold 12 bytes: two 32-bit flags and two
// 16-bit bitmaps. Without a payload p is left all zero.
void Menu_DmeChanParameter_init(Menu_DmeChanParameter* p, const uint8_t* payload) {
  if (!p) return;
  *p = {};
  if (!payload) return;
  // One bit per half of the flags byte is enough, because readers test each half for any set bit.
  if (MenuMsg_GetI32(payload) != 0) p->flags |= 0x80;
  if (MenuMsg_GetI32(payload + 4) != 0) p->flags |= 0x01;
  p->global_bitmap = MenuMsg_GetU16(payload + 8);
  p->local_bitmap = MenuMsg_GetU16(payload + 10);
}
bool Menu_DmeChanParameter_getMsgType(const Menu_DmeChanParameter* p) { return p && (p->flags & 0xF0); }
bool Menu_DmeChanParameter_getChType(const Menu_DmeChanParameter* p) { return p && (p->flags & 0x0F); }
uint16_t Menu_DmeChanParameter_getGlobalBitmap(const Menu_DmeChanParameter* p) { return p ? p->global_bitmap : 0; }
uint16_t Menu_DmeChanParameter_getLocalBitmap(const Menu_DmeChanParameter* p) { return p ? p->local_bitmap : 0; }

// Keeps the pointer and copies nothing, so the data must outlive the parameter. A negative count
// becomes 0.
void Menu_GenericParameter_init(Menu_GenericParameter* p, uint16_t sub_type, const uint8_t* data, int n) {
  if (p) *p = {sub_type, data, n < 0 ? 0 : n};
}
// Returns 0 both for an empty parameter and for one that does not fit, so the result alone does
// not tell them apart.
int Menu_GenericParameter_getParameter(const Menu_GenericParameter* p, uint8_t* out, size_t cap) {
  if (!p || !out || !put_bytes(out, cap, 0, p->data, p->n)) return 0;
  return p->n;
}
uint16_t Menu_GenericParameter_getActionID(const Menu_GenericParameter* p) { return p ? p->sub_type : 0; }

int Menu_PageSwitchParameter_getPageId(const Menu_PageSwitchParameter* p, char* out, size_t cap) {
  // The test is n >= cap, not n > cap, because the closing 0 needs a byte as well: a 7-character
  // page ID needs a buffer of 8. On refusal out is not touched.
  if (!p || !out || cap == 0 || p->n < 0 || static_cast<size_t>(p->n) >= cap) return 0;
  if (p->text && p->n > 0) memcpy(out, p->text, static_cast<size_t>(p->n));
  out[p->n] = 0;
  return p->n;
}
void Menu_TimeLineParameter_init(Menu_TimeLineParameter* p, const uint8_t* data, int n) {
  if (p) *p = {data, n < 0 ? 0 : n};
}
const uint8_t* Menu_TimeLineParameter_getCommands(const Menu_TimeLineParameter* p) { return p ? p->data : nullptr; }

// Writes a message from its sub-category on, without the category. Like the other message creators
// it returns the address just past the last byte written, so the length is that minus out, and
// null on refusal.
uint8_t* Menu_StdDmeChanMessage_create(uint8_t* out, size_t cap, const Menu_DmeChanParameter* p) {
  if (!out || !p || cap < 16) return nullptr;
  MenuMsg_SetI32(out, STDMSG_MENU_DME_CH);
  MenuMsg_SetI32(out + 4, Menu_DmeChanParameter_getMsgType(p));
  MenuMsg_SetI32(out + 8, Menu_DmeChanParameter_getChType(p));
  MenuMsg_SetU16(out + 12, p->global_bitmap);
  MenuMsg_SetU16(out + 14, p->local_bitmap);
  return out + 16;
}
// The text is copied by its count and gets no closing 0, so a reader has to rely on the count at
// offset 4.
uint8_t* Menu_StdPageSwitchMessage_create(uint8_t* out, size_t cap, const Menu_PageSwitchParameter* p) {
  if (!out || !p || !p->text || p->n < 0 || cap < 8 + static_cast<size_t>(p->n)) return nullptr;
  MenuMsg_SetI32(out, STDMSG_MENU_PAGE_SW);
  MenuMsg_SetI32(out + 4, p->n);
  memcpy(out + 8, p->text, static_cast<size_t>(p->n));
  return out + 8 + p->n;
}
uint8_t* Menu_StdTimeLineMessage_create(uint8_t* out, size_t cap, const Menu_TimeLineParameter* p) {
  if (!out || !p || p->n < 0 || cap < 8 + static_cast<size_t>(p->n)) return nullptr;
  MenuMsg_SetI32(out, STDMSG_MENU_TIMELINE);
  MenuMsg_SetI32(out + 4, p->n);
  if (p->n > 0 && p->data) memcpy(out + 8, p->data, static_cast<size_t>(p->n));
  return out + 8 + p->n;
}
uint8_t* Menu_StdGenericMessage_create(uint8_t* out, size_t cap, const Menu_GenericParameter* p) {
  // Ten bytes precede the data: sub-category 4, action ID 2 and count 4.
  if (!out || !p || p->n < 0 || cap < 10 + static_cast<size_t>(p->n)) return nullptr;
  MenuMsg_SetI32(out, STDMSG_MENU_GENERIC);
  MenuMsg_SetU16(out + 4, p->sub_type);
  MenuMsg_SetI32(out + 6, p->n);
  if (p->n > 0 && p->data) memcpy(out + 10, p->data, static_cast<size_t>(p->n));
  return out + 10 + p->n;
}

// Reserves 6 bytes, lets create write the record behind them and then fills them in, because both
// counts depend on the record's length. A 7-byte record gives an inner count of 7, an outer count
// of 11 and a frame of 13 bytes.
int MenuIfLib_PipFrame_Build(const void* param, Menu_CreateFn create, uint8_t* out, size_t cap) {
  if (!out || cap < 6) return -1;
  // Without a create function the frame is just a count of 0.
  if (!create) {
    MenuNet_SetU16(out, 0);
    return 2;
  }
  const int bc = create(param, out + 6, cap - 6);
  out[2] = 0;
  out[3] = 4;
  MenuNet_SetU16(out + 4, static_cast<uint16_t>(bc));
  MenuNet_SetU16(out, static_cast<uint16_t>(bc + 4));
  return bc + 6;
}

bool MenuIfLib_PipPacket_Send(MenuInterface* itf, const void* param, Menu_CreateFn create) {
  if (!itf) return false;
  // The frame is built on this call's stack, so concurrent senders do not share a buffer here.
  uint8_t frame[kMenuFrameBuf];
  const int n = MenuIfLib_PipFrame_Build(param, create, frame, sizeof frame);
  if (n < 0) return false;
  return MenuIfLib_SendFrame(itf, frame, static_cast<size_t>(n));
}

bool Menu_DeviceReply_Send(MenuInterface* itf, const uint8_t* msg, size_t length) {
  const PktView v(msg, length);
  if (msg_i32(v, 0) != STDMSG_MENU_DEV_RPLY || !v.has(kSubPayload, 3)) return false;
  // Kind 1 sends three bytes; the fourth element only fills the array.
  Menu_DeviceOpParam p = {1, {v[4], v[5], v[6], 0}};
  return MenuIfLib_PipPacket_Send(itf, &p, Menu_DeviceOpParaFactory_create);
}

bool Menu_DeviceProgressMsg_Send(MenuInterface* itf, const uint8_t* msg, size_t length) {
  const PktView v(msg, length);
  if (msg_i32(v, 0) != STDMSG_MENU_DEV_PROG || !v.has(kSubPayload, 4)) return false;
  // Kind 2 makes the factory send all four bytes, where a reply sends three.
  Menu_DeviceOpParam p = {2, {v[4], v[5], v[6], v[7]}};
  return MenuIfLib_PipPacket_Send(itf, &p, Menu_DeviceOpParaFactory_create);
}

bool Menu_PageSwitch_Send(MenuInterface* itf, const uint8_t* msg, size_t length) {
  const PktView v(msg, length);
  if (msg_i32(v, 0) != STDMSG_MENU_PAGE_SW) return false;
  const int n = checked_count("Menu_PageSwitch_Send", v, 4, 8);
  if (n < 0) return false;
  // Points into the message, which therefore has to stay valid until the frame is built within
  // this call.
  Menu_PageSwitchParameter p = {v.data() + 8, n};
  return MenuIfLib_PipPacket_Send(itf, &p, Menu_PageSwitchParameter_create);
}

bool Menu_DmeChanMsg_Send(MenuInterface* itf, const uint8_t* msg, size_t length) {
  const PktView v(msg, length);
  // The 12 bytes are exactly what Menu_DmeChanParameter_init reads, as it has no length to check
  // by itself.
  if (msg_i32(v, 0) != STDMSG_MENU_DME_CH || !v.has(kSubPayload, 12)) return false;
  Menu_DmeChanParameter p;
  Menu_DmeChanParameter_init(&p, v.data() + kSubPayload);
  return MenuIfLib_PipPacket_Send(itf, &p, Menu_DmeChanParameter_create);
}

bool Menu_ErrorMsg_Send(MenuInterface* itf, const uint8_t* msg, size_t length) {
  const PktView v(msg, length);
  if (msg_i32(v, 0) != STDMSG_MENU_ERROR || !v.has(kSubPayload, 4)) return false;
  Menu_ErrorParameter p = {msg_i32(v, 4)};
  return MenuIfLib_PipPacket_Send(itf, &p, Menu_ErrorParameter_create);
}

bool Menu_TimeLineMsg_Send(MenuInterface* itf, const uint8_t* msg, size_t length) {
  const PktView v(msg, length);
  if (msg_i32(v, 0) != STDMSG_MENU_TIMELINE) return false;
  const int n = checked_count("Menu_TimeLineMsg_Send", v, 4, 8);
  if (n < 0) return false;
  Menu_TimeLineParameter p = {v.data() + 8, n};
  return MenuIfLib_PipPacket_Send(itf, &p, Menu_TimeLineParameter_create);
}

bool Menu_GenericMsg_Send(MenuInterface* itf, const uint8_t* msg, size_t length) {
  const PktView v(msg, length);
  // The action ID is tested separately because checked_count looks only at the count and the data
  // behind it.
  if (msg_i32(v, 0) != STDMSG_MENU_GENERIC || !v.has(4, 2)) return false;
  const int n = checked_count("Menu_GenericMsg_Send", v, 6, 10);
  if (n < 0) return false;
  Menu_GenericParameter p = {MenuMsg_GetU16(v.data() + 4), v.data() + 10, n};
  return MenuIfLib_PipPacket_Send(itf, &p, Menu_GenericParameter_create);
}

namespace {
typedef bool (*SendHandler)(MenuInterface*, const uint8_t*, size_t);
// Indexed by sub-category minus STDMSG_MENU_DEV_RPLY, so the order must follow the sub-category
// values; a new one needs its entry at the matching place.
constexpr SendHandler kSend[] = {Menu_DeviceReply_Send, Menu_PageSwitch_Send,        Menu_DmeChanMsg_Send,
                                 Menu_ErrorMsg_Send,    Menu_DeviceProgressMsg_Send, Menu_TimeLineMsg_Send,
                                 Menu_GenericMsg_Send};
}  // namespace

bool MenuIfLib_Dispatch_PipPacket(MenuInterface* itf, const uint8_t* msg, size_t length) {
  const int sub = msg_i32(PktView(msg, length), 0);
  // This range test guards the table index below; a message too short for a sub-category reads as
  // 0.
  if (sub < STDMSG_MENU_DEV_RPLY || sub > STDMSG_MENU_GENERIC) {
    flog_err("mif", "%s %d: unkown command\n", "MenuIfLib_Dispatch_PipPacket", __LINE__);
    return false;
  }
  return kSend[sub - STDMSG_MENU_DEV_RPLY](itf, msg, length);
}

// ---- batches ----------------------------------------------------------------

namespace {
// Each batch is filled and sent by one thread (batch 0 the timeline
// display, batch 1 Panel Main), as the callers guarantee.
uint8_t g_batch[2][kStdMsgBodySize];

// The count field of the batch's own message serves as the fill level, so no separate counter can
// drift from it.
int batch_len(int n) { return MenuMsg_GetI32(g_batch[n] + 10); }
bool batch_ok(int n) { return n == 0 || n == 1; }
}  // namespace

// Must run before the first store: it writes the message header that mpgMsgStore relies on, and
// sets the fill level to 0.
void mpgMsgInit(int n) {
  if (!batch_ok(n)) return;
  memset(g_batch[n], 0, sizeof g_batch[n]);
  Menu_GenMsgCreator_create(g_batch[n], sizeof g_batch[n], GENMSG_BATCH, nullptr, 0);
}

bool mpgMsgStore(int n, int len, const void* data, uint16_t code) {
  if (!batch_ok(n) || len < 0 || (len > 0 && !data)) return false;
  const int held = batch_len(n);
  // Tested before anything is written, so a refused block leaves the batch as it was and still fit
  // to send.
  if (held + len + 8 > kMenuBatchDataMax) {
    flog_err("mif", "%s: cannot send.\n", "mpgMsgStore");
    return false;
  }
  uint8_t* f = g_batch[n] + kMenuGenMsgHeader + held;
  // Each block has the layout of a whole frame: outer count, 0, 4, inner count, code, data. With
  // len of 3 the outer count is 9, the inner count is 5 and the block takes 11 bytes.
  MenuNet_SetU16(f, static_cast<uint16_t>(len + 6));
  f[2] = 0;
  f[3] = 4;
  MenuNet_SetU16(f + 4, static_cast<uint16_t>(len + 2));
  MenuNet_SetU16(f + 6, code);
  if (len > 0) memcpy(f + 8, data, static_cast<size_t>(len));
  // Raised last, by the 8 header bytes plus the data, so the next block starts right behind this
  // one.
  MenuMsg_SetI32(g_batch[n] + 10, held + len + 8);
  return true;
}

// Wraps the data in a block of its own and stores that as the data of a MENU_ACT_NESTED block.
// Both headers count: 3 data bytes make a nested block of 11 and fill 19 bytes of the batch.
bool mpgPieMsgStore(int n, int len, const void* data, uint16_t value) {
  // This protects the local buffer only; whether the batch still has room is decided in
  // mpgMsgStore.
  if (len < 0 || len + 8 > kMenuBatchDataMax || (len > 0 && !data)) {
    flog_err("mif", "%s: cannot send.\n", "mpgMsgStore");
    return false;
  }
  // The nested block keeps its three 16-bit fields in host order: the
  // menu application reads them that way.
  uint8_t block[kMenuBatchDataMax];
  MenuMsg_SetU16(block, static_cast<uint16_t>(len + 6));
  block[2] = 0;
  block[3] = 4;
  MenuMsg_SetU16(block + 4, static_cast<uint16_t>(len + 2));
  MenuMsg_SetU16(block + 6, value);
  if (len > 0) memcpy(block + 8, data, static_cast<size_t>(len));
  return mpgMsgStore(n, len + 8, block, MENU_ACT_NESTED);
}

void mpgMsgSend(int n) {
  if (!batch_ok(n)) return;
  const int held = batch_len(n);
  // An empty batch is not sent, so calling this with nothing stored is harmless.
  if (held <= 0) return;
  MenuIf_SendMsgFromPnl(reinterpret_cast<const StdMsg_StandardMessage*>(g_batch[n]), held + kMenuGenMsgHeader);
  // Puts back an empty header, so the next store begins at the first data byte again.
  mpgMsgInit(n);
}

// Returns the live buffer, not a copy: later stores, sends and inits change what it shows.
const uint8_t* mpgMsg_Get(int n) { return batch_ok(n) ? g_batch[n] : nullptr; }
int mpgMsg_Length(int n) { return batch_ok(n) ? batch_len(n) : 0; }
