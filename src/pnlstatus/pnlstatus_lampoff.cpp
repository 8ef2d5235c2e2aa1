// Lamps off of the modules that a setup item inhibits or reassigns: the
// records of the block status are set to their off state and posted (the
// output passes on what differs from the module's state); reassigned
// lamps are posted only when they changed and are then unmapped until
// the block's records are rebuilt.
#include <cstring>
#include <mutex>

#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "pnlstatus/pnlstatus.h"
#include "pnlstatus/pnlstatus_internal.h"

namespace {
constexpr uint8_t kWhite = 1;  // the colour of an unlit lamp

LgDevLedStatus_t* led_at(uint8_t* area, size_t offset, int index) {
  return reinterpret_cast<LgDevLedStatus_t*>(area + offset + size_t(index) * LG_REC_LED);
}

void led_off(LgDevLedStatus_t* led, int level) {
  const PnlStsLedData off{0, uint8_t(level), kWhite};
  pnlSts_sendMsgLed(led, &off);
}

// The record is no longer mapped onto its device: nothing is sent for it
// until the block's records are bound again.
void unmap(LgDevLedStatus_t* led) {
  std::lock_guard<std::mutex> lk(PnlStatus_Mutex());
  led->addr = LgDevPhsAddr_t{};
}

// Sets the bytes after a record's address to `next` and posts the record.
void put_and_post(void* record, const void* next, size_t size) {
  {
    std::lock_guard<std::mutex> lk(PnlStatus_Mutex());
    memcpy(static_cast<uint8_t*>(record) + sizeof(LgDevPhsAddr_t), next, size - sizeof(LgDevPhsAddr_t));
  }
  pnlStatus_sendMess(record);
}

// The Varo Ver blocks in the order they are searched.
constexpr int kFlexBlocks[] = {101, 104, 107, 110, 113, 116, 126, 129, 132, 135, 138, 141};
}  // namespace

void pnlStatus_KeyFaderModuleLampsOff(int module, int level) {
  using namespace lgarea;
  if (module < 0 || module > 3) return;
  uint8_t* area = lgBlock_getBlockStatus(LGBLK_KEY_FADER1 + module);
  if (!area) return;
  LgDevLedStatus_t off{};
  off.lamp = uint8_t(level);
  off.color = kWhite;
  for (int i = 0; i < KF_LED_N; ++i) put_and_post(led_at(area, KF_LED, i), &off, LG_REC_LED);
  static const uint8_t blank[LG_REC_CHR] = {};
  for (int i = 0; i < 4; ++i) put_and_post(area + KF_CHR + size_t(i) * LG_REC_CHR, blank, LG_REC_CHR);
  static const uint8_t zero[LG_REC_FADER] = {};
  put_and_post(area + KF_FADER, zero, LG_REC_FADER);
}

// Run by the setup item decoder on "Panel Main" and on "File IF" (a setup
// file put back), which holds neither the configuration lock nor the block
// model lock: each entry is read as a copy, so a rebuild's rewrite never
// shows it half old, half new.
void pnlStatus_FlexPadModeLampOff(int me, int bank, int lamp, int level) {
  if (lamp < 0 || lamp >= lgarea::FLEX_LED_N) return;
  for (int block : kFlexBlocks) {
    const LgBlockConvData c = LgBlock_ConvEntry(block);
    if (c.me != me || c.halfKind != bank) continue;
    uint8_t* area = lgBlock_getBlockStatus(block);
    if (!area) return;
    LgDevLedStatus_t* led = led_at(area, lgarea::FLEX_LED, lamp);
    led_off(led, level);
    unmap(led);
    return;
  }
}

void pnlStatus_UtilSbModuleLampsOff(int block, int level) {
  if (block != LGBLK_UTIL1 && block != LGBLK_UTIL2) return;
  uint8_t* area = lgBlock_getBlockStatus(block);
  if (!area) return;
  for (int i = 0; i < lgarea::UTIL_DARK; ++i) {
    LgDevLedStatus_t* led = led_at(area, lgarea::UTIL_LED, i);
    led_off(led, level);
    unmap(led);
  }
}
