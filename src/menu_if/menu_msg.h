// Records of the panel stream (protocol id 4 "PIP "): the walk of a
// received frame body into MENU messages for Panel Main, the records
// built from MENU messages of the panel logic, and the two batch
// messages that carry many records at once.
//
// Frame: {BE16 count, 0, protocol id 4, records}; record: {BE16 bc,
// BE16 command, bc - 2 parameter bytes}.  Every frame sent holds one
// record (count = bc + 4).
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/msgq.h"

class StdMsgQueue;
class MenuInterface;

// Record commands (action ids).
enum MenuActionId : uint16_t {
  MENU_ACT_DEV_ASSIGN = 4,
  MENU_ACT_PAGE_SWITCH = 5,
  MENU_ACT_DEVICE_OPERATE = 6,
  MENU_ACT_ERROR = 7,
  MENU_ACT_DME_CHANNEL = 8,
  MENU_ACT_IPADDR = 9,
  MENU_ACT_TIMELINE = 0x1000,
  MENU_ACT_NESTED = 0xF000,
  MENU_ACT_BATCH = 0xF100,
};

constexpr int kMenuFrameMax = 1024;      // largest count on the stream
constexpr int kMenuFrameBuf = 2048;      // frame build buffer
constexpr int kMenuBatchDataMax = 1024;  // data bytes of one batch

// The 14-character name of an action id, or "Unknown".
const char* MenuIf_ActIdName(uint16_t id);

// ---- receiving ------------------------------------------------------------
// Each takes the record from its command on (`bc` bytes) and queues its
// MENU message on `queue` without waiting.  True only when the length
// rule holds, the command is its own (the general one takes any), a
// queue exists and it took the message.
bool Menu_StdDevAssignMsg_Send(const uint8_t* record, int bc, StdMsgQueue* queue);
bool Menu_StdPageSwitchMsg_Send(const uint8_t* record, int bc, StdMsgQueue* queue);
bool Menu_StdDmeChanMsg_Send(const uint8_t* record, int bc, StdMsgQueue* queue);
bool Menu_StdTimelineMsg_Send(const uint8_t* record, int bc, StdMsgQueue* queue);
bool Menu_StdGeneralMsg_Send(const uint8_t* record, int bc, StdMsgQueue* queue);

// Walks one received frame body (`size` bytes after the count) and
// queues a message per record; unplaceable records are logged.
void menu_if_dispatch_pipmsg(const uint8_t* body, size_t size, StdMsgQueue* queue);

// ---- sending --------------------------------------------------------------
// Writes the record's command and parameters at `out` (room `cap`) from
// a parameter block; returns their length (the record's bc).
typedef int (*Menu_CreateFn)(const void* param, uint8_t* out, size_t cap);

struct Menu_DeviceOpParam {
  int kind;  // 1 reply, 2 progress
  uint8_t bytes[4];
};
struct Menu_PageSwitchParameter {
  const uint8_t* text;  // null: nothing written
  int n;
};
struct Menu_DmeChanParameter {
  uint8_t flags;  // 0x80: message type set, 0x01: channel type set
  uint16_t global_bitmap;
  uint16_t local_bitmap;
};
struct Menu_ErrorParameter {
  int32_t code;
};
struct Menu_TimeLineParameter {
  const uint8_t* data;
  int n;
};
struct Menu_GenericParameter {
  uint16_t sub_type;
  const uint8_t* data;
  int n;
};
struct Menu_IpAddrParameter {
  uint32_t address;
};

int Menu_DeviceOpParaFactory_create(const void* param, uint8_t* out, size_t cap);
int Menu_PageSwitchParameter_create(const void* param, uint8_t* out, size_t cap);
int Menu_DmeChanParameter_create(const void* param, uint8_t* out, size_t cap);
int Menu_ErrorParameter_create(const void* param, uint8_t* out, size_t cap);
int Menu_TimeLineParameter_create(const void* param, uint8_t* out, size_t cap);
int Menu_GenericParameter_create(const void* param, uint8_t* out, size_t cap);
int NetConfig_IpAddrParam_Setup(const void* param, uint8_t* out, size_t cap);

// Parameter blocks from MENU payloads (`payload` = message from byte 8).
void Menu_DmeChanParameter_init(Menu_DmeChanParameter* p, const uint8_t* payload);
bool Menu_DmeChanParameter_getMsgType(const Menu_DmeChanParameter* p);
bool Menu_DmeChanParameter_getChType(const Menu_DmeChanParameter* p);
uint16_t Menu_DmeChanParameter_getGlobalBitmap(const Menu_DmeChanParameter* p);
uint16_t Menu_DmeChanParameter_getLocalBitmap(const Menu_DmeChanParameter* p);
void Menu_GenericParameter_init(Menu_GenericParameter* p, uint16_t sub_type, const uint8_t* data, int n);
int Menu_GenericParameter_getParameter(const Menu_GenericParameter* p, uint8_t* out, size_t cap);
uint16_t Menu_GenericParameter_getActionID(const Menu_GenericParameter* p);
// Copies the text and a terminating 0; returns the text length.
int Menu_PageSwitchParameter_getPageId(const Menu_PageSwitchParameter* p, char* out, size_t cap);
void Menu_TimeLineParameter_init(Menu_TimeLineParameter* p, const uint8_t* data, int n);
const uint8_t* Menu_TimeLineParameter_getCommands(const Menu_TimeLineParameter* p);

// MENU message builders: write the sub-category and payload at `out`
// (the category word is the caller's); return the end of what they
// wrote, or null when the parameter is missing or does not fit `cap`.
uint8_t* Menu_StdDmeChanMessage_create(uint8_t* out, size_t cap, const Menu_DmeChanParameter* p);
uint8_t* Menu_StdPageSwitchMessage_create(uint8_t* out, size_t cap, const Menu_PageSwitchParameter* p);
uint8_t* Menu_StdTimeLineMessage_create(uint8_t* out, size_t cap, const Menu_TimeLineParameter* p);
uint8_t* Menu_StdGenericMessage_create(uint8_t* out, size_t cap, const Menu_GenericParameter* p);

// Builds the frame {bc + 4, 0, 4, bc, record} (a bare count 0 without a
// create function) into `out`; returns its length, or -1 when it does
// not fit.
int MenuIfLib_PipFrame_Build(const void* param, Menu_CreateFn create, uint8_t* out, size_t cap);
// Builds the frame and sends it through the send loop.  False with no
// interface or when the frame did not go out whole.
bool MenuIfLib_PipPacket_Send(MenuInterface* itf, const void* param, Menu_CreateFn create);

// Sends the MENU message given from its sub-category on (`length`
// bytes) as its record.  Sub-categories 3..9 only.
bool Menu_DeviceReply_Send(MenuInterface* itf, const uint8_t* msg, size_t length);
bool Menu_PageSwitch_Send(MenuInterface* itf, const uint8_t* msg, size_t length);
bool Menu_DmeChanMsg_Send(MenuInterface* itf, const uint8_t* msg, size_t length);
bool Menu_ErrorMsg_Send(MenuInterface* itf, const uint8_t* msg, size_t length);
bool Menu_DeviceProgressMsg_Send(MenuInterface* itf, const uint8_t* msg, size_t length);
bool Menu_TimeLineMsg_Send(MenuInterface* itf, const uint8_t* msg, size_t length);
bool Menu_GenericMsg_Send(MenuInterface* itf, const uint8_t* msg, size_t length);
bool MenuIfLib_Dispatch_PipPacket(MenuInterface* itf, const uint8_t* msg, size_t length);

// ---- batches ------------------------------------------------------------
// Batch 0 (timeline display) and batch 1 (Panel Main and the register
// codecs): GENERIC messages of sub-type 0xF100 holding whole frames.
void mpgMsgInit(int n);
// Appends {len + 6, 0, 4, len + 2, code, data}; false (batch kept) when
// it would pass 1,024 data bytes.
bool mpgMsgStore(int n, int len, const void* data, uint16_t code);
// Stores the nested block {len + 6, 0, 4, len + 2, value, data} (its
// three 16-bit fields in host order) under code 0xF000.
bool mpgPieMsgStore(int n, int len, const void* data, uint16_t value);
// Sends the batch when it holds data and empties it.
void mpgMsgSend(int n);
// The batch message (1,516 bytes) and its data length, for tests.
const uint8_t* mpgMsg_Get(int n);
int mpgMsg_Length(int n);
