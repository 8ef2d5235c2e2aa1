/*
 * Handles the DEV mode of the trackball module: keys build a selection of devices and clip
 * channels, and transport keys act on it. The selection is a 32-bit map, devices in bits 0 to 11
 * and clip channels in bits 12 to 31, spread over the words select, ref and fm that
 * devSelect_Words reads and devSelect_Store writes. Selection keys are turned into a bit and go to
 * device_key or clip_key, which share the held-key mask dev_sel_check. The transport handlers join
 * the three words with selection() and pass the map to macro events or to optional link functions.
 */
#include <cstdio>
#include <cstring>

#include "cmd_ctrl/zvkcmd_set.h"
#include "common/flog.h"
#include "lgblock/lgblock.h"
#include "lgblock/lgblock_status.h"
#include "node/node.h"
#include "pnlmain/pnlmain.h"
#include "pnu_x_eff/dev_transport.h"
#include "pnu_x_eff/eff_links.h"
#include "pnu_x_eff/keyer_int.h"
#include "pnu_x_eff/tb_control.h"
#include "pnu_x_eff/tb_links.h"
#include "pnu_x_eff/tb_work.h"
#include "pnu_x_xpt/xpt_send.h"
#include "setup/setup_item_util.h"

using keyer::kDoubleClick;
using keyer::kPush;
using keyer::kRelease;
using keyer::Press;

namespace {
constexpr int kDevices = 12, kBits = 32;
constexpr uint32_t kDevMask = 0xFFF, kAllClips = 0xFFFFF;
constexpr int kEvStartTc = 8, kEvStop = 16, kEvRewind = 37, kEvFF = 38, kEvPlay = 14, kEvCue = 15;
constexpr const char* kNodeDev = "@PNU_X_TB@DEV";

EffLinks& L() { return Eff_Links(); }
void link_off() {
  // The link functions are optional pointers, so each is tested before the call.
  if (L().kf_TenkeyLinkOff) L().kf_TenkeyLinkOff();
}
uint32_t selection() {
  uint64_t select, ref, fm;
  devSelect_Words(&select, &ref, &fm);
  return uint32_t(select | ref | fm);
}
struct Triple {
  uint16_t dev;
  uint32_t fm, pair;
};
Triple triple_of(uint32_t map) {
  const uint32_t clips = map >> 12;
  // Splits the map at bit 12: 0x3005 gives devices 0x005 and clip bits 0x3, from which the two
  // pair helpers derive the other members.
  return {uint16_t(map & kDevMask), ZvkSetAddPairModeStatus(clips), ZvkGetFMClipPairModeMap(clips)};
}
// A transport status the selection change ends.
bool released_by_selection(uint64_t status) {
  // Other statuses, such as standby off and all stop, survive a change of selection.
  switch (status) {
    case DEV_ST_VAR: case DEV_ST_JOG: case DEV_ST_SHTL: case DEV_ST_REW: case DEV_ST_PLAY: case DEV_ST_FF:
      return true;
    default:
      return false;
  }
}
void release_status() {
  const uint64_t s = devStatus_Load();
  // The replace is given the status just judged, and the link is switched off only when it reports
  // success.
  if (released_by_selection(s) && devStatus_Replace(s, 0)) link_off();
}
// A lamp record sent dark and then as a single flash.
void flash_again(int record) {
  LgDevLedStatus_t* r = TbLed_Record(record);
  auto led = Tb_Links().lgDev_pnu_x_tb_led;
  if (!r || !led) return;
  led(r, pnlstup_util::off_level(), PMP_COL_WHITE);
  led(r, PMP_LAMP_FLASH, PMP_COL_AMBER);
}
// Clip channel c's pair partner when the pair is in pair mode, else -1.
int partner(int c) { return ZvkGetFMClipPairMode(c) ? (c ^ 1) : -1; }

// A push with no other key held makes the device the only selection, as reference; with another
// key held it is added. Pushing bit 2 alone sets ref to 0x4, and bit 5 pushed while 2 is held adds
// 0x20 to select.
void device_key(int bit, int press) {
  PnlBufTb& t = PnlBuf_Tb();
  const uint64_t mask = uint64_t(1) << bit;
  if (press == kRelease) {
    // The held bit must go on release, or the next push of another key would add to the selection
    // instead of replacing it.
    t.dev_sel_check &= ~mask;
    return;
  }
  if (press == kDoubleClick) {
    const int block = kTbBlock;
    const bool dev_selected = node_querrySelectByAbsPath(lgBlock_getNodeStatus(block), block, kNodeDev) == 1;
    char text[32];
    // The device number is one hexadecimal digit counted from 1: bit 9 becomes "DA" and bit 11
    // "DC".
    snprintf(text, sizeof text, "%s,D%X", dev_selected ? "Page#5331.0" : "Page#5332.0", bit + 1);
    flog2("pnl", "%s [%s]\n", "device_sel_page_sw_msg", text);
    Xpt_Send().pageSw(text);
    return;
  }
  if (press != kPush) return;
  // The key's own bit is masked out, so a second push without a release between still counts as a
  // push alone.
  const bool others = (t.dev_sel_check & ~mask) != 0;
  t.dev_sel_check |= mask;
  uint64_t select, ref, fm;
  devSelect_Words(&select, &ref, &fm);
  const uint64_t before[3] = {select, ref, fm};
  if (!others) {
    ref = mask, select = 0, fm = 0;
  } else {
    select |= mask;
  }
  // Pushing the sole reference again changes nothing, so a running transport status is not
  // released.
  if (select == before[0] && ref == before[1] && fm == before[2]) return;
  devSelect_Store(select, ref, fm);
  release_status();
}

void clip_key(int bit, int press) {
  PnlBufTb& t = PnlBuf_Tb();
  const uint64_t mask = uint64_t(1) << bit;
  if (press == kRelease) {
    t.dev_sel_check &= ~mask;
    return;
  }
  if (press == kDoubleClick) {
    devAct_PNU_X_Tb_FrameMem_Sel_pageSwMsg(bit - 12);
    return;
  }
  if (press != kPush) return;
  const bool others = (t.dev_sel_check & ~mask) != 0;
  t.dev_sel_check |= mask;
  uint64_t select, ref, fm;
  devSelect_Words(&select, &ref, &fm);
  const uint64_t ref0 = ref, fm0 = fm;
  if (!others) {
    ref = mask, fm = 0, select = 0;
  } else {
    fm |= mask;
  }
  // The clip part again: pairs in pair mode go whole.
  uint64_t clips = (fm | ref) & (uint64_t(kAllClips) << 12);
  // Adding partners while scanning is harmless, as flipping the bit twice leads back to the same
  // channel. Channel 4 (bit 16) in pair mode also brings in channel 5 (bit 17).
  for (int c = 0; c < 20; ++c)
    if ((clips >> (c + 12)) & 1u) {
      const int p = partner(c);
      if (p >= 0) clips |= uint64_t(1) << (p + 12);
    }
  int r = -1;
  for (int b = 0; b < kBits && r < 0; ++b)
    if ((ref >> b) & 1u) r = b;
  // A clip reference is cut down to its lowest channel plus the partner, and the other clips go to
  // fm. Channel 5 pushed alone in pair mode gives ref bits 16 and 17 and an empty fm.
  if (r >= 12) {
    ref = uint64_t(1) << r;
    const int p = partner(r - 12);
    if (p >= 0) ref |= uint64_t(1) << (p + 12);
    fm = clips & ~ref;
  } else {
    // With a device as reference, or none, all the clips belong in fm.
    fm = clips;
  }
  if (ref == ref0 && fm == fm0) {
    // The store is still needed, because a push alone may have cleared select although ref and fm
    // are the same. The transport status is kept in this case.
    devSelect_Store(select, ref, fm);
    return;
  }
  devSelect_Store(select, ref, fm);
  release_status();
}

// LOOP / RECUE: the new play mode from the deciding position's mode m.
int next_mode(bool recue, int m, bool can_recue, bool can_loop) {
  // RECUE leads to mode 1 and LOOP to mode 2. The same key again returns to 0, the other key
  // switches over if its mode is possible, and mode 3 is left alone.
  switch (m) {
    case 0: return recue ? (can_recue ? 1 : 0) : (can_loop ? 2 : 0);
    case 1: return recue ? 0 : (can_loop ? 2 : 0);
    case 2: return recue ? (can_recue ? 1 : 0) : 0;
    case 3: return 3;
    default: return 0;
  }
}

void loop_recue(bool recue) {
  uint64_t select, ref, fm;
  devSelect_Words(&select, &ref, &fm);
  if (ref == 0) return;
  // The lowest device in the reference decides; position 12 stands in when the reference holds
  // only clip channels.
  int pos = 12;
  for (int b = 0; b < kDevices; ++b)
    if ((ref >> b) & 1u) {
      pos = b;
      break;
    }
  const bool can_loop = (Pnlmain_GetLoopDevMap() >> pos) & 1u, can_recue = (Pnlmain_GetRecueDevMap() >> pos) & 1u;
  if ((recue && !can_recue) || (!recue && !can_loop)) return;
  // The mode is worked out once, from the deciding position, and given to every selected device,
  // so differing devices end up equal: with 2 there, RECUE sets all to 1. Selected clip channels
  // are not changed.
  const int mode = next_mode(recue, Pnlmain_GetPlay_mode(pos), can_recue, can_loop);
  const uint64_t sel = select | ref | fm;
  for (int d = 0; d < kDevices; ++d)
    if ((sel >> d) & 1u) pnlMain_setPlaymode(d, mode);
}
}  // namespace

int TbDev_KeyBit(int code) {
  if (code >= TB_KEY_CH1 && code <= TB_KEY_CH1 + 3) return code - TB_KEY_CH1;
  // This range relies on the codes from TB_KEY_CH5 to TB_KEY_DEV9 + 3 being consecutive.
  if (code >= TB_KEY_CH5 && code <= TB_KEY_DEV9 + 3) return code - TB_KEY_CH5 + 4;
  if (code >= TB_KEY_CLIP1 && code < TB_KEY_CLIP1 + 20) return code - TB_KEY_CLIP1 + 12;
  return -1;
}

LgDevLedStatus_t* TbLed_Record(int index) {
  const long off = lgarea_offset(kTbBlock);
  // Callers must expect null, both for a block without an area and for an index out of range.
  if (off < 0 || index < 0 || index >= lgarea::TB_LED_N) return nullptr;
  return reinterpret_cast<LgDevLedStatus_t*>(LgBlockStatus + off + lgarea::TB_LED + size_t(index) * LG_REC_LED);
}

void devAct_PNU_X_Tb_FrameMem_Sel_pageSwMsg(int channel) {
  char digits[12];
  snprintf(digits, sizeof digits, "%x", channel + 1);
  char text[24];
  snprintf(text, sizeof text, "Page#2111.0,F%c", digits[0]);
  flog2("pnl", "%s [%s]\n", "devAct_PNU_X_Tb_FrameMem_Sel_pageSwMsg", text);
  Xpt_Send().pageSw(text);
}

void devAct_Pnu_X_Tb_DEV_select(LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!event || !key) return;
  const int press = Press(event);
  // A range test, so the codes between LOOP and FMLOOP must stay together; inside it, a code that
  // is neither FMLOOP nor RECUE acts as LOOP.
  if (key->code >= TB_KEY_LOOP && key->code <= TB_KEY_FMLOOP) {
    if (press != kPush) return;
    if (key->code == TB_KEY_FMLOOP) {
      uint64_t select, ref, fm;
      devSelect_Words(&select, &ref, &fm);
      if (ref == 0) return;
      // The shift drops the device bits and moves clip channel 0 to bit 0; a reference that is
      // only a device gives an empty first map.
      MacroEvent_TLMC_Send_FmLoop(event->block, uint32_t(ref >> 12), uint32_t((ref | fm) >> 12));
      return;
    }
    loop_recue(key->code == TB_KEY_RECUE);
    return;
  }
  // No press test here: the two key handlers need release and double click as well as push.
  const int bit = TbDev_KeyBit(TbKey_JsPage(key->code));
  if (bit < 0) return;
  if (bit < kDevices)
    device_key(bit, press);
  else
    clip_key(bit, press);
}

void devAct_Pnu_X_Tb_DEV_TC(LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!event || !key || Press(event) != kPush) return;
  if (key->code == TB_KEY_STARTTC) {
    MacroEvent_TLMC_Send_Dev(kEvStartTc, selection(), event->block);
  } else if (key->code == TB_KEY_STOPTC) {
    flash_again(kTbRecStopTc);
    Beeper_beep(1);
    DevCtrl_TB_STOP_TC();  // flag byte 2, link off, rewind out-point (clips with a current time only)
  }
}

void devAct_Pnu_X_Tb_DEV_StbOff(LG_EV_MESSAGE* event) {
  if (!event || Press(event) != kPush) return;
  devAct_Tb_DevStatusChange(DEV_ST_STB_OFF);
  flash_again(kTbRecStbOff);
  const Triple t = triple_of(selection());
  // Status and lamp change even when no send function is linked.
  if (auto f = Tb_Links().TLMC_SendStbOff) f(t.dev, t.fm, t.pair);
}

void MacroEvent_Pnu_X_TLMC_SendPlay(uint32_t map, int origin) {
  if (map == 0) return;
  DevMacro_Begin(kEvPlay, LgDevEntry_t{uint8_t(origin), 0, 0});
  uint8_t modes[kBits];
  // The modes are copied once, so the recorded macro and the execution below use the same values.
  for (int b = 0; b < kBits; ++b) modes[b] = uint8_t(Pnlmain_GetPlay_mode(b));
  const uint32_t reduced = DevMap_ReducePairs(map);
  DevMacro_Cells(reduced, 6, [&](int b, uint8_t* cell) {
    cell[2] = modes[b];
    memset(cell + 3, 0xFF, 4);
  });
  // Begin, Cells and Finish belong together in this order; the play is carried out only when
  // Finish returns true.
  if (DevMacro_Finish()) MacroEventExec_VtrPlay(reduced, modes, origin);
}

namespace {
void cue(int origin) {
  const uint32_t map = selection();
  if (map == 0) return;
  const uint32_t reduced = DevMap_ReducePairs(map);
  uint32_t with_tc = 0, without_tc = 0;
  DevMacro_Begin(kEvCue, LgDevEntry_t{uint8_t(origin), 0, 0});
  DevMacro_Cells(reduced, 5, [&](int b, uint8_t* cell) {
    // Clip channels never ask for a start time code, since the device test comes first. With
    // reduced map 0x2003 and a time code for device 0 only, with_tc is 0x1 and without_tc 0x2002.
    if (b < kDevices && DevTransport_StartTc(b, cell + 2)) {
      with_tc |= 1u << b;
    } else {
      memset(cell + 2, 0xFF, 4);
      without_tc |= 1u << b;
    }
  });
  if (DevMacro_Finish()) MacroEventExec_VtrCue(without_tc, with_tc, 0, origin);
}
}  // namespace

void devAct_Pnu_X_Tb_DEV_Exe(LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!event || !key) return;
  PnlBufTb& t = PnlBuf_Tb();
  const int press = Press(event);
  const int origin = event->block;
  // REC is handled before the push-only test because its release must clear the flag.
  if (key->code == TB_KEY_REC) {
    if (press == kPush) t.RecSw = 1;
    if (press == kRelease) t.RecSw = 0;
    return;
  }
  if (press != kPush) return;
  switch (key->code) {
    case TB_KEY_PLAY:
      if (t.RecSw == 1) {
        MacroEvent_TLMC_SendRec(selection(), origin);
        // Clearing the flag makes one REC push good for one recording: a second PLAY while REC is
        // still held plays instead.
        t.RecSw = 0;
      } else {
        MacroEvent_Pnu_X_TLMC_SendPlay(selection(), origin);
      }
      break;
    case TB_KEY_CUE:
      cue(origin);
      break;
    case TB_KEY_STOP:
      MacroEvent_TLMC_Send_Dev(kEvStop, selection(), origin);
      break;
    case TB_KEY_REW:
      devAct_Tb_DevStatusChange(DEV_ST_REW);
      MacroEvent_TLMC_Send_Dev(kEvRewind, selection(), origin);
      break;
    case TB_KEY_FF:
      devAct_Tb_DevStatusChange(DEV_ST_FF);
      MacroEvent_TLMC_Send_Dev(kEvFF, selection(), origin);
      break;
    case TB_KEY_ALLSTOP:
      // Ignores the selection and covers all 20 clip channels.
      if (L().TLMC_SendAllStop) L().TLMC_SendAllStop(ZvkSetAddPairModeStatus(kAllClips), ZvkGetFMClipPairModeMap(kAllClips));
      devAct_Tb_DevStatusChange(DEV_ST_ALL_STOP);
      break;
    default:
      break;
  }
}

void devAct_Pnu_X_Tb_DEV_VarJogShtl(LG_EV_MESSAGE* event, LgEvConvKey_t* key) {
  if (!event || !key || Press(event) != kPush) return;
  struct Row {
    uint16_t code;
    int status;
    uint8_t mode;
  };
  static constexpr Row kRows[] = {
      {TB_KEY_VAR, DEV_ST_VAR, 0x13}, {TB_KEY_JOG, DEV_ST_JOG, 0x11}, {TB_KEY_SHTL, DEV_ST_SHTL, 0x12}};
  for (const Row& r : kRows) {
    if (r.code != key->code) continue;
    devAct_PNU_X_TB_DevStatusClear();
    // Read after the clear above; still is sent to the selection only if the status is not already
    // the one this key asks for.
    if (devStatus_Load() != uint64_t(r.status)) {
      const Triple t = triple_of(selection());
      if (L().TLMC_SendStill) L().TLMC_SendStill(t.dev, t.fm, t.pair);
    }
    devAct_Tb_DevStatusChange(uint64_t(r.status));
    // The control mode is sent on every push of these keys, whether or not still was sent and even
    // with nothing selected.
    if (L().TLMC_SendSetCtrlMode) L().TLMC_SendSetCtrlMode(r.mode);
  }
}
