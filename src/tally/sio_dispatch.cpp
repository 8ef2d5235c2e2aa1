/*
 * Carries editor commands to their handlers and replies back out. An incoming frame is checked
 * against its own count byte, its EA and CMD1 are looked up in a static route table, and the
 * handler found runs at once on the caller's thread. A handler with an answer passes the same
 * channel to sioReply, which picks a reply pair; the frame is then wrapped and queued for the DCU.
 * The channel number is what ties a reply to its request, so handlers must hand it on unchanged.
 */
#include "tally/sio_dispatch.h"

#include <cstring>

#include "common/flog.h"
#include "duv/pktview.h"
#include "tally/sio_effect.h"
#include "tally/sio_setup.h"
#include "tally/sio_xpt.h"
#include "tally/tally_output.h"
#include "tally/tally_send.h"
#include "tally/tally_thread.h"

namespace {

constexpr uint8_t kWrite = 0x80, kIgnored = 0xFF;
constexpr int kChannels = 6, kDcuChannels = 4, kReplyPairs = 2, kFirstReplyPair = 4;
// Also sizes the packet buffer in post_reply, so the length check there must keep using it.
constexpr int kReplyMax = 255;
constexpr uint8_t kSerialOut = 0x80;

// EA range and CMD1 range (read form; the write form is read + 0x80) of
// each handler.
struct SioRoute {
  uint8_t ea_first, ea_last, cmd_first, cmd_last;
  SioHandler handler;
};

// The rows do not overlap, so their order has no effect; a new row that overlaps another loses to
// the one above it. CMD1 must be given without bit 7, since route_of clears that bit before
// comparing. Bus codes do not follow key numbers: 0x09 is key 3 and 0x0D is key 2.
constexpr SioRoute kRoutes[] = {
    {0x00, 0x03, 0x00, 0x00, handleCmdSio_Hjn1_ME_BUS_BKGDA},
    {0x00, 0x03, 0x01, 0x01, handleCmdSio_Hjn1_ME_BUS_BKGDB},
    {0x00, 0x03, 0x07, 0x07, handleCmdSio_Hjn1_ME_BUS_KEY1_FILL},
    {0x00, 0x03, 0x08, 0x08, handleCmdSio_Hjn1_ME_BUS_KEY1_SOURCE},
    {0x00, 0x03, 0x09, 0x09, handleCmdSio_Hjn1_ME_BUS_KEY3_FILL},
    {0x00, 0x03, 0x0A, 0x0A, handleCmdSio_Hjn1_ME_BUS_KEY3_SOURCE},
    {0x00, 0x03, 0x0B, 0x0B, handleCmdSio_Hjn1_ME_BUS_KEY4_FILL},
    {0x00, 0x03, 0x0C, 0x0C, handleCmdSio_Hjn1_ME_BUS_KEY4_SOURCE},
    {0x00, 0x03, 0x0D, 0x0D, handleCmdSio_Hjn1_ME_BUS_KEY2_FILL},
    {0x00, 0x03, 0x0E, 0x0E, handleCmdSio_Hjn1_ME_BUS_KEY2_SOURCE},
    {0x00, 0x03, 0x0F, 0x0F, handleCmdSio_Hjn1_ME_BUS_UTILITY1},
    {0x00, 0x03, 0x10, 0x10, handleCmdSio_Hjn1_ME_BUS_UTILITY2},
    {0x00, 0x03, 0x11, 0x11, handleCmdSio_Hjn1_ME_BUS_UTILITY3},
    {0x00, 0x05, 0x1A, 0x1A, handleCmdSio_Hjn2_KEY_ON},
    {0x00, 0x05, 0x5A, 0x5A, handleCmdSio_Hjn2_KEY_ON},
    {0x00, 0x05, 0x40, 0x40, handleCmdSio_Hjn2_ME_BUS_BKGDA},
    {0x00, 0x05, 0x41, 0x41, handleCmdSio_Hjn2_ME_BUS_BKGDB},
    {0x00, 0x05, 0x42, 0x42, handleCmdSio_Hjn2_ME_BUS_UTILITY2},
    {0x00, 0x05, 0x43, 0x43, handleCmdSio_Hjn2_ME_BUS_DME_VIDEO},
    {0x00, 0x05, 0x44, 0x44, handleCmdSio_Hjn2_ME_BUS_DME_KEY},
    {0x00, 0x05, 0x45, 0x45, handleCmdSio_Hjn2_ME_BUS_DME_EXT_DME},
    {0x00, 0x05, 0x46, 0x46, handleCmdSio_Hjn2_ME_BUS_UTILITY3},
    {0x00, 0x05, 0x47, 0x47, handleCmdSio_Hjn2_ME_BUS_KEY1_FILL},
    {0x00, 0x05, 0x48, 0x48, handleCmdSio_Hjn2_ME_BUS_KEY1_SOURCE},
    {0x00, 0x05, 0x49, 0x49, handleCmdSio_Hjn2_ME_BUS_KEY3_FILL},
    {0x00, 0x05, 0x4A, 0x4A, handleCmdSio_Hjn2_ME_BUS_KEY3_SOURCE},
    {0x00, 0x05, 0x4B, 0x4B, handleCmdSio_Hjn2_ME_BUS_KEY4_FILL},
    {0x00, 0x05, 0x4C, 0x4C, handleCmdSio_Hjn2_ME_BUS_KEY4_SOURCE},
    {0x00, 0x05, 0x4D, 0x4D, handleCmdSio_Hjn2_ME_BUS_KEY2_FILL},
    {0x00, 0x05, 0x4E, 0x4E, handleCmdSio_Hjn2_ME_BUS_KEY2_SOURCE},
    {0x00, 0x05, 0x4F, 0x4F, handleCmdSio_Hjn2_ME_BUS_UTILITY1},
    {0x00, 0x05, 0x50, 0x50, handleCmdSio_Hjn2_ME_BUS_KEY5_FILL},
    {0x00, 0x05, 0x51, 0x51, handleCmdSio_Hjn2_ME_BUS_KEY5_SOURCE},
    {0x00, 0x05, 0x52, 0x52, handleCmdSio_Hjn2_ME_BUS_KEY7_FILL},
    {0x00, 0x05, 0x53, 0x53, handleCmdSio_Hjn2_ME_BUS_KEY7_SOURCE},
    {0x00, 0x05, 0x54, 0x54, handleCmdSio_Hjn2_ME_BUS_KEY8_FILL},
    {0x00, 0x05, 0x55, 0x55, handleCmdSio_Hjn2_ME_BUS_KEY8_SOURCE},
    {0x00, 0x05, 0x56, 0x56, handleCmdSio_Hjn2_ME_BUS_KEY6_FILL},
    {0x00, 0x05, 0x57, 0x57, handleCmdSio_Hjn2_ME_BUS_KEY6_SOURCE},
    {0x00, 0x05, 0x70, 0x72, handleME_MP2},
    {0x14, 0x15, 0x00, 0x00, handleCmdSio_Hjn1_FM},
    {0x14, 0x15, 0x40, 0x40, handleCmdSio_Hjn2_FM},
    {0x20, 0x20, 0x11, 0x11, handleSetupControl_Xpt},
    {0x20, 0x20, 0x51, 0x51, handleSetupControl_Xpt2},
    {0x20, 0x20, 0x70, 0x70, handleSetupControl_SrcName},
    {0x21, 0x21, 0x10, 0x10, handleSnapshot_Recall},
    {0x21, 0x21, 0x51, 0x51, handleSub_Snapshot_Recall},
    {0x22, 0x22, 0x10, 0x11, handleGPICmdSio_Hjn},
    {0x22, 0x22, 0x20, 0x20, handleTLKFReginSelectCmdSio_Hjn},
    {0x24, 0x24, 0x11, 0x20, tallyser_proc_byReq},
    {0x24, 0x24, 0x51, 0x60, tallyser_proc_byReq256},
    {0x29, 0x29, 0x00, 0x01, handleCmdSio_Hjn1_CCRXpt},
    {0x29, 0x29, 0x40, 0x43, handleCmdSio_Hjn2_CCRXpt},
    {0x30, 0x60, 0x00, 0x00, handleCmdSio_Hjn1_AUX_BUS},
    {0x30, 0x60, 0x40, 0x40, handleCmdSio_Hjn2_AUX_BUS},
};

// Plain pointer with no locking: change it while no frame is being dispatched.
SioRecorder g_recorder = nullptr;

// Read and write share a row: CMD1 0xDA loses bit 7 and becomes 0x5A, which selects the key-on
// handler for EA 0 to 5. The handler still gets the untouched frame and must test bit 7 itself.
const SioRoute* route_of(uint8_t ea, uint8_t cmd1) {
  const uint8_t read = cmd1 & static_cast<uint8_t>(~kWrite);
  for (const SioRoute& r : kRoutes)
    if (ea >= r.ea_first && ea <= r.ea_last && read >= r.cmd_first && read <= r.cmd_last) return &r;
  return nullptr;
}

// Posts `frame` to this panel's DCU through reply target pair `pair`.
int post_reply(const char* fn, int pair, const uint8_t* frame, int length) {
  // The frame's count byte holds at most 255 bytes.
  if (!frame || length < 1 || length > kReplyMax) {
    flog2("tally", "%s: reply frame of %d bytes refused\n", fn, length);
    return 0;
  }
  // The pair is not checked here; the callers limit it first, to 4..7 or 4..5.
  const TargetHjn to = TargetHjn_Xpt[pair];
  // The count covers port, 0x80, 0x00 and the frame but not itself: a 4-byte reply has count 7 and
  // makes a 9-byte packet.
  const int count = length + 3;
  uint8_t packet[5 + kReplyMax] = {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), to.port,
                                   kSerialOut, 0x00};
  std::memcpy(packet + 5, frame, static_cast<size_t>(length));
  return sendMess(to.unit, 8, packet, length + 5) == 1 ? length : 0;
}

int refuse(const char* fn, const char* what, int value) {
  flog2("tally", "%s: %s %d refused\n", fn, what, value);
  return 0;
}

}  // namespace

int notifySioInput(const uint8_t* frame, int length, int channel) {
  const PktView f(frame, length > 0 ? static_cast<size_t>(length) : 0);
  // Tested before the length check, so a zero count gives -1 whatever length was passed, not the 0
  // of a framing error.
  if (f[0] == 0) return -1;
  // The handlers read the frame by its count byte: it must be the length
  // given, and hold EA and CMD1.
  if (f[0] + 1 != length || length < 3 || channel < 0 || channel >= kChannels) {
    flog2("tally", "%s[%d] frame err: count %d, length %d, channel %d\n", __func__, __LINE__, f[0], length, channel);
    return 0;
  }
  const uint8_t ea = f[1], cmd1 = f[2];
  // Must come before the lookup: 0xFF without bit 7 is 0x7F, which has no row and would be logged
  // as an error.
  if (cmd1 == kIgnored) return 0;
  const SioRoute* r = route_of(ea, cmd1);
  if (!r) {
    flog2("tally", "%s[%d] CMD err: 0x%02x,0x%02x,0x%02x \n", __func__, __LINE__, ea, cmd1, f[3]);
    return 0;
  }
  if (g_recorder)
    g_recorder(r->handler, frame, length, channel);
  else
    r->handler(frame, length, channel);
  // 0 does not mean the command worked: handlers return no status, and a refused frame gives 0
  // too.
  return 0;
}

int addDcuOutputData(int channel, const uint8_t* frame, int length) {
  // Only input channels 0 to 3 have a reply pair (4 to 7) in the table.
  if (channel < 0 || channel >= kDcuChannels) return refuse(__func__, "channel", channel);
  return post_reply(__func__, channel + kFirstReplyPair, frame, length);
}

// Index 0 and 1 give pairs 4 and 5, the same pairs that channels 0 and 1 use.
int addSioOutputData(int index, const uint8_t* frame, int length) {
  if (index < 0 || index >= kReplyPairs) return refuse(__func__, "index", index);
  return post_reply(__func__, index + kFirstReplyPair, frame, length);
}

// Needs no range check of its own: a negative channel goes to addDcuOutputData and channel 6
// becomes index 2, and both are refused there.
int sioReply(int channel, const uint8_t* frame, int length) {
  return channel >= kDcuChannels ? addSioOutputData(channel - kDcuChannels, frame, length)
                                 : addDcuOutputData(channel, frame, length);
}

void notifySio_RecordForTest(SioRecorder recorder) { g_recorder = recorder; }
