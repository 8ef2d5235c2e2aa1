// DCU health: fan, power supply and temperature tables of the four DCUs,
// their error flag words, and the error status (0x801B) and Ethernet
// status (0x801C) messages of sub-type 11.
#include <atomic>
#include <cstring>

#include "slots/cmd_ctrl_slots.h"
#include "common/flog.h"
#include "common/utl.h"
#include "dcu_if/dcu_slots.h"
#include "duv/pktview.h"
#include "duv_apl/duv_apl_slots.h"
#include "menu_fmt/menu_genmsg.h"
#include "slots/pnlcmd_slots.h"
#include "menu_if/menu_if.h"
#include "menu_if/pnlopcmd.h"
#include "menu_if/pnlopcmd_int.h"
#include "pnlmain/pnlmain_send.h"
#include "slots/pnlmain_slots.h"
#include "pnlmain_v/vmain_slots.h"

namespace {

// The tables are larger than the messages need: hour meter messages use fans 1 to 3 and supplies 1
// and 2, while the accessors reach all six fans and four supplies.
constexpr int kDcus = 4, kFans = 6, kPsus = 4;
// Applied when a meter is put into a message. The tables themselves may hold more.
constexpr uint64_t kHourMax = 99999;

// Written by the DCU decoders on "Cmd Handler", read and written by the
// menu requests on "Panel Main" and the DCU link: every field atomic.
struct HourRec {
  std::atomic<uint64_t> hour{0};
  std::atomic<uint64_t> threshold{0};  // zero at start, written by nothing
  std::atomic<uint8_t> eeprom{0};
  std::atomic<uint8_t> over{0};
};
HourRec FanStatus_tbl[kDcus][kFans];
HourRec PsuStatus_tbl[kDcus][kPsus];
std::atomic<uint8_t> FanJudge_status[kDcus][kFans];
std::atomic<uint8_t> FanSpeed[kDcus][kFans];
std::atomic<uint8_t> TempJudge_status[kDcus];
std::atomic<uint16_t> TempValue[kDcus];
// Bits 2 to 5 come from message type 6, 6 and 7 from the supply meters, 8 from the fan 1
// judgement, 10 to 12 from the fan meters, 12 to 14 from type 7, 16 from the temperature and 17
// from type 8. They change when a message is built, not when a table is written.
std::atomic<uint32_t> pnlOpCmd_DcuErrorFlag[kDcus];
// Bit 12 reports both a fan 3 hour meter over and an abnormal first
// reference status: each keeps its own flag and the bit is their OR, so
// that one report does not clear the other's fault.
std::atomic<bool> fan3_over[kDcus], ref1_bad[kDcus];

enum OverKind { OV_FAN, OV_PSU, OV_TEMP };
// Indexed by OverKind, so both must keep the same order.
constexpr const char* kOverText[] = {"fan_id", "psu_id", "temp_id"};
// One id per accessor gives each its own report counter. A_COUNT sizes the counter array and must
// stay last.
enum AccessorId {
  A_SetFanJudge, A_GetFanJudge, A_SetFanSpeed, A_GetFanSpeed, A_SetFanHour, A_GetFanHour, A_SetFanOver,
  A_SetFanEeprom, A_SetPsuHour, A_GetPsuHour, A_SetPsuOver, A_SetPsuEeprom, A_SetTempJudge, A_GetTempJudge,
  A_SetTempValue, A_GetTempValue, A_COUNT
};
std::atomic<int> over_count[A_COUNT];

// True when (index, element) address the table; a bad element is
// reported (at most 10 times per accessor).
bool ok(AccessorId a, const char* fn, OverKind k, int index, int element, int elements) {
  // The element is tested before the index, so a bad element is reported even when the index is
  // bad as well. A bad index alone fails without a report.
  if (element < 0 || element >= elements) {
    if (over_count[a].fetch_add(1) < 10) flog_err("pnlc", "%s : %s=%d Over\n", fn, kOverText[k], element);
    return false;
  }
  return index >= 0 && index < kDcus;  // DCU indexes come from the network
}

void set_bit(int index, int bit, bool on) {
  // The flag word is changed with one atomic OR or AND, so bits set by another thread at the same
  // moment are not lost.
  const uint32_t m = 1u << bit;
  if (on)
    pnlOpCmd_DcuErrorFlag[index].fetch_or(m);
  else
    pnlOpCmd_DcuErrorFlag[index].fetch_and(~m);
}
// Call this after storing the flag that changed. With fan3_over set and ref1_bad just cleared, the
// bit stays on.
void set_bit12(int index) { set_bit(index, 12, fan3_over[index] || ref1_bad[index]); }

// A null record reads as all zero bits. Several status bits mean a fault when clear, so callers
// test the presence bit first. Otherwise a DCU without a record would show every such fault.
uint8_t bit_of(const uint8_t* r, int byte, int bit) { return r ? (r[byte] >> bit) & 1 : 0; }

void put_hour(uint8_t* d, uint64_t h) {
  // The meter is held at its limit instead of being cut to 32 bits. 99999 and anything above it
  // give the bytes 00 01 86 9F.
  if (h > kHourMax) h = kHourMax;
  for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(h >> (24 - 8 * i));
}

void send(uint8_t* d, int n) { pnlMain_send_genMsg(GENMSG_PANEL_OPERATION, n, d); }

// Type 3 and 4 bodies: {kind, over flag, hour meter}; the flag word bit
// follows the over flag.
void hour_msg(uint8_t* d, int index, int kind, const HourRec& r, int bit) {
  // The caller supplies at least ten bytes and fills 0 to 3 itself. This function writes 4 to 9.
  d[4] = static_cast<uint8_t>(kind);
  d[5] = r.over;
  put_hour(d + 6, r.hour);
  // The fan 3 meter shares bit 12 with the first reference, so it goes through its own flag. The
  // other meters own their bits and set them directly.
  if (bit == 12) {
    fan3_over[index] = r.over != 0;
    set_bit12(index);
  } else {
    set_bit(index, bit, r.over != 0);
  }
}

}  // namespace

// ---- accessors ----------------------------------------------------------------------------

#define FAN_OK(a, fn) ok(a, fn, OV_FAN, index, fan, kFans)
// These macros use index and psu by name, so a function using this one must call its parameters
// exactly that. The fan and temperature macros depend on fan and sensor in the same way.
#define PSU_OK(a, fn) ok(a, fn, OV_PSU, index, psu, kPsus)
// There is one sensor per DCU, so only element 0 is accepted and the tables have no second
// dimension.
#define TEMP_OK(a, fn) ok(a, fn, OV_TEMP, index, sensor, 1)

void Set_FanJudge_status(int index, int fan, int value) {
  // Only the low byte of the value is kept.
  if (FAN_OK(A_SetFanJudge, "Set_FanJudge_status")) FanJudge_status[index][fan] = static_cast<uint8_t>(value);
}
int Get_FanJudge_status(int index, int fan) {
  // The table holds 0 to 255, so -1 stands apart from every stored value.
  return FAN_OK(A_GetFanJudge, "Get_FanJudge_status") ? FanJudge_status[index][fan].load() : -1;
}
void Set_FanSpeed(int index, int fan, int value) {
  if (FAN_OK(A_SetFanSpeed, "Set_FanSpeed")) FanSpeed[index][fan] = static_cast<uint8_t>(value);
}
int Get_FanSpeed(int index, int fan) { return FAN_OK(A_GetFanSpeed, "Get_FanSpeed") ? FanSpeed[index][fan].load() : -1; }
void Set_FanStatus_tbl_Hour(int index, int fan, uint64_t hours) {
  if (FAN_OK(A_SetFanHour, "Set_FanStatus_tbl_Hour")) FanStatus_tbl[index][fan].hour = hours;
}
uint64_t Get_FanStatus_tbl_Hour(int index, int fan) {
  // The failure value is the largest 32-bit number, not the largest 64-bit one, although the
  // result is 64 bits wide.
  return FAN_OK(A_GetFanHour, "Get_FanStatus_tbl_Hour") ? FanStatus_tbl[index][fan].hour.load() : 4294967295u;
}
void Set_FanStatus_tbl_OverSts(int index, int fan, int value) {
  if (FAN_OK(A_SetFanOver, "Set_FanStatus_tbl_OverSts")) FanStatus_tbl[index][fan].over = static_cast<uint8_t>(value);
}
void Set_FanStatus_tbl_EepromFlg(int index, int fan, int value) {
  if (FAN_OK(A_SetFanEeprom, "Set_FanStatus_tbl_EepromFlg"))
    FanStatus_tbl[index][fan].eeprom = static_cast<uint8_t>(value);
}
void Set_PsuStatus_tbl_Hour(int index, int psu, uint64_t hours) {
  if (PSU_OK(A_SetPsuHour, "Set_PsuStatus_tbl_Hour")) PsuStatus_tbl[index][psu].hour = hours;
}
uint64_t Get_PsuStatus_tbl_Hour(int index, int psu) {
  return PSU_OK(A_GetPsuHour, "Get_PsuStatus_tbl_Hour") ? PsuStatus_tbl[index][psu].hour.load() : 4294967295u;
}
void Set_PsuStatus_tbl_OverSts(int index, int psu, int value) {
  if (PSU_OK(A_SetPsuOver, "Set_PsuStatus_tbl_OverSts")) PsuStatus_tbl[index][psu].over = static_cast<uint8_t>(value);
}
void Set_PsuStatus_tbl_EepromFlg(int index, int psu, int value) {
  if (PSU_OK(A_SetPsuEeprom, "Set_PsuStatus_tbl_EepromFlg"))
    PsuStatus_tbl[index][psu].eeprom = static_cast<uint8_t>(value);
}
void Set_TempJudge_status(int index, int sensor, int value) {
  if (TEMP_OK(A_SetTempJudge, "Set_TempJudge_status")) TempJudge_status[index] = static_cast<uint8_t>(value);
}
int Get_TempJudge_status(int index, int sensor) {
  return TEMP_OK(A_GetTempJudge, "Get_TempJudge_status") ? TempJudge_status[index].load() : -1;
}
void Set_TempValue(int index, int sensor, int value) {
  if (TEMP_OK(A_SetTempValue, "Set_TempValue")) TempValue[index] = static_cast<uint8_t>(value);
}
int Get_TempValue(int index, int sensor) {
  // Stored temperatures come through a cast to one byte, so 32767 cannot be a real reading.
  return TEMP_OK(A_GetTempValue, "Get_TempValue") ? TempValue[index].load() : 32767;
}

uint32_t Get_pnlOpCmd_DcuErrorFlag(int index) {
  return index >= 0 && index < kDcus ? pnlOpCmd_DcuErrorFlag[index].load() : 0;
}

uint8_t* pnlOpCmd_getSystemSts(int unit) {
  const PnlCmdLinks& k = PnlCmd_Links();
  const int index = unit >= 1 && unit <= 3 ? unit - 1 : 3;
  // Null when the slot is not installed. The senders then treat the DCU as not present.
  return k.sysStat_DCUGetStatus ? k.sysStat_DCUGetStatus(index) : nullptr;
}

void pnlOpCmd_getSysSeries(int unit, int* series, int* model, int* reserved, int* dcu_model) {
  const PnlCmdLinks& k = PnlCmd_Links();
  // Every output pointer is optional, so a caller passes null for what it does not need.
  if (series) *series = System_GetSeries();
  if (model) *model = System_GetModel();
  if (reserved) *reserved = 0;
  // 255 marks a unit outside 1 to 4. A valid unit gives 0 when the model slot is not installed.
  if (dcu_model) *dcu_model = unit >= 1 && unit <= 4 ? (k.getDcuModel ? k.getDcuModel(unit - 1) : 0) : 255;
}

// ---- error status messages ----------------------------------------------------------------

int pnlOpCmd_encErrStatus_PsuHour(uint8_t* msg, int index, int kind) {
  if (!msg || index < 0 || index >= kDcus) return 0;
  // Kind 2 selects the second supply and bit 7, and any other kind the first supply and bit 6. The
  // message carries the kind as it was given.
  hour_msg(msg, index, kind, PsuStatus_tbl[index][kind == 2 ? 1 : 0], kind == 2 ? 7 : 6);
  return 10;
}

int pnlOpCmd_encErrStatus_FanHour(uint8_t* msg, int index, int kind) {
  // The kind is checked here because it becomes a table index. The result 0 tells the caller to
  // send nothing.
  if (!msg || index < 0 || index >= kDcus || kind < 1 || kind > 3) return 0;
  // Kinds 1 to 3 map to flag bits 10 to 12: kind 3 reads fan entry 2 and uses bit 12, which
  // hour_msg combines with the reference fault.
  hour_msg(msg, index, kind, FanStatus_tbl[index][kind - 1], 9 + kind);
  return 10;
}

void pnlOpCmd_encErrorStatus_SendMsg(int unit, int type, int kind) {
  if (unit < 1 || unit > kDcus) return;  // the four table entries only
  const int x = unit - 1;
  const uint8_t* r = pnlOpCmd_getSystemSts(unit);
  // Types 1, 2, 6, 7 and 8 need this bit and send nothing without it. Types 3, 4 and 9 are sent
  // either way.
  const bool present = bit_of(r, 0, 0);
  // Zeroed at the start, so any byte a case does not set goes out as 0, meaning no fault.
  uint8_t d[10] = {};
  MenuMsg_SetU16(d, 0x801B);
  d[2] = static_cast<uint8_t>(unit);
  d[3] = static_cast<uint8_t>(type);
  int n = 0;
  switch (type) {
    case 1:
      // Kind 17 gets no message. Other kinds outside 1 to 3 get one that has zeros after the kind
      // byte.
      if (!present || kind == 17) return;
      d[4] = static_cast<uint8_t>(kind);
      if (kind >= 1 && kind <= 3) {
        const int f = kind - 1;
        const int judge = FanJudge_status[x][f];
        // Judgement 2 gives 0xFF and 3 gives 0xFE, so the menu can tell them apart. Everything
        // else gives 0.
        d[5] = judge == 2 ? 0xFF : judge == 3 ? 0xFE : 0x00;
        // Only fan 1 drives the flag word. The judgements of fans 2 and 3 appear in the message
        // alone.
        if (f == 0) set_bit(x, 8, judge == 2 || judge == 3);
        const int speed = FanSpeed[x][f];
        // Speed 100 gives 240000 / 100 = 2400, sent as 09 60. Speed 4 gives 60000 and still fits,
        // while speed 3 would give 80000 and is sent as 0xFFFF. Testing 0 first avoids a division
        // by zero.
        const uint32_t rpm = speed == 0 || 240000 / speed > 0xFFFF ? 0xFFFF : 240000 / speed;
        d[6] = static_cast<uint8_t>(rpm >> 8);
        d[7] = static_cast<uint8_t>(rpm);
      }
      n = 8;
      break;
    case 2: {
      if (!present || kind != 0) return;
      // Every judgement from 2 upwards is an alarm here, while the fan case accepts only 2 and 3.
      const bool alarm = TempJudge_status[x] >= 2;
      d[5] = alarm ? 0xFF : 0;
      set_bit(x, 16, alarm);
      const uint16_t t = TempValue[x];
      d[6] = static_cast<uint8_t>(t >> 8);
      d[7] = static_cast<uint8_t>(t);
      n = 8;
      break;
    }
    case 3:
      // The index is already in range and the buffer is not null, so this returns 10 and needs no
      // test for 0.
      n = pnlOpCmd_encErrStatus_PsuHour(d, x, kind);
      break;
    case 4:
      n = pnlOpCmd_encErrStatus_FanHour(d, x, kind);
      if (n == 0) return;
      break;
    case 6:
      if (!present) return;
      d[4] = static_cast<uint8_t>(kind);
      if (kind == 1 || kind == 2) {
        const int p = kind - 1;  // supply 1 or 2
        // Bit 1 or 2 of status byte 0 decides whether the two bits of byte 1 are evaluated for
        // this supply.
        if (bit_of(r, 0, 1 + p)) {
          // A clear bit is the alarm. For kind 2 with byte 1 = 0x1A, bit 2 is clear and bit 4 is
          // set: d[7] becomes 0xFF with flag bit 3 on, and d[8] stays 0 with flag bit 5 off.
          const bool a1 = !bit_of(r, 1, 1 + p), a2 = !bit_of(r, 1, 3 + p);
          d[7] = a1 ? 0xFF : 0;
          d[8] = a2 ? 0xFF : 0;
          set_bit(x, 2 + p, a1);
          set_bit(x, 4 + p, a2);
        } else {
          // Only byte 5 reports this case. Flag bits 2 to 5 keep the values of the last evaluated
          // message.
          d[5] = 0xFF;
        }
      }
      n = 9;
      break;
    case 7:
      if (!present) return;
      for (int i = 0; i < 3; ++i) {
        // Bits 4 to 6 of status byte 0 are good when set. With 0x51, bit 5 is clear, so the three
        // bytes are 00 FF 00 and flag bit 13 is set.
        const bool bad = !bit_of(r, 0, 4 + i);
        d[4 + i] = bad ? 0xFF : 0;
        if (i == 0) {
          // Stored before set_bit12 runs, because that function computes bit 12 from the stored
          // flags.
          ref1_bad[x] = bad;
          set_bit12(x);
        } else {
          set_bit(x, 12 + i, bad);
        }
      }
      n = 7;
      break;
    case 8:
      if (!present) return;
      // Any other kind still sends the five bytes, with byte 4 zero and flag bit 17 unchanged.
      if (kind == 0) {
        const bool blown = !bit_of(r, 0, 3);
        d[4] = blown ? 0xFF : 0;
        set_bit(x, 17, blown);
      }
      n = 5;
      break;
    case 9:
      // Sends unit and type followed by a zero byte, without touching the flag word.
      n = 5;
      break;
    default:
      return;
  }
  send(d, n);
}

void pnlOpCmd_encErrorStatus(int length, const uint8_t* data) {
  const PktView v(data, length > 0 ? static_cast<size_t>(length) : 0);
  if (!v.has(0, 5)) return;
  // Unit, type and kind are passed on as received. The sender makes the range checks.
  pnlOpCmd_encErrorStatus_SendMsg(v[2], v[3], v[4]);
}

void pnlOpCmd_encErrorStatusAnswer(int length, const uint8_t* data) {
  const PktView v(data, length > 0 ? static_cast<size_t>(length) : 0);
  if (!v.has(0, 10)) return;
  const int unit = v[2], type = v[3], kind = v[4];
  // Must come before the table addresses below, which use unit - 1 as an index.
  if (unit < 1 || unit > kDcus) return;
  HourRec* rec = nullptr;
  if (type == 3 && (kind == 1 || kind == 2)) rec = &PsuStatus_tbl[unit - 1][kind - 1];
  if (type == 4 && kind >= 1 && kind <= 3) rec = &FanStatus_tbl[unit - 1][kind - 1];
  // Any other pair of type and kind changes nothing and gets no answer.
  if (!rec) return;
  // High byte first from byte 6: 00 01 86 9F gives 99999. Byte 5, which holds the over flag in the
  // outgoing message, is not read. The first byte is widened before its shift so that a value of
  // 0x80 or more cannot reach a sign bit.
  const uint64_t value = static_cast<uint64_t>(v[6]) << 24 | v[7] << 16 | v[8] << 8 | v[9];
  // Stored in full. The limit of 99999 applies only when the value is sent.
  rec->hour = value;
  rec->over = rec->threshold < value ? 0xFF : 0;
  rec->eeprom = 1;
  // The answer is the normal hour meter message. Building it also brings the flag word in line
  // with the new over flag, so it must follow the stores above.
  pnlOpCmd_encErrorStatus_SendMsg(unit, type, kind);
}

// ---- Ethernet status --------------------------------------------------------------------------

void pnlOpCmd_encEtherStatus_SendMsg(int link, int status) {
  if (link != 1 && link != 2) return;
  // Two bytes of code, one of link number and two of status.
  uint8_t d[5];
  MenuMsg_SetU16(d, 0x801C);
  d[2] = static_cast<uint8_t>(link);
  // Host order: the byte-order conversion of 0x801C sends it high byte first.
  MenuMsg_SetU16(d + 3, static_cast<uint16_t>(status));
  send(d, 5);
}

void pnlOpCmd_encEtherStatus(int length, const uint8_t* data) {
  const PktView v(data, length > 0 ? static_cast<size_t>(length) : 0);
  if (!v.has(0, 3)) return;
  const int link = v[2];
  if (link != 1 && link != 2) return;
  const PnlCmdLinks& k = PnlCmd_Links();
  // A status of 0 is sent when the slot is not installed, so a request for link 1 or 2 is answered
  // in either case.
  pnlOpCmd_encEtherStatus_SendMsg(link, k.Duv2Apl_GetEtherStatus ? k.Duv2Apl_GetEtherStatus(link) : 0);
}

// ---- installer ----------------------------------------------------------------------------------

void PnlOpCmd_InstallHooks() {
  PnlMainLinks& k = PnlMain_Links();
  // From here on the general message dispatcher can reach the decoder in pnlopcmd.cpp through its
  // slot.
  k.genmsg[PGS_pnlOpCmd_decode] = pnlOpCmd_decode;
  k.DbgPanelOpCmdSendPrint = [](int, const uint8_t*) {};  // prints nothing
  PnlmainV_Links().pnlOpCmd_sendVd = pnlOpCmd_sendVd;
  DuvAplSlots_Get().pnlOpCmd_sendProcStatus = pnlOpCmd_sendProcStatus;
  CmdCtrlSlots& c = CmdCtrlSlots_Get();
  c.pnlOpCmd_getSystemSts = pnlOpCmd_getSystemSts;
  c.pnlOpCmd_encErrorStatus_SendMsg = pnlOpCmd_encErrorStatus_SendMsg;
  // These slots carry 32-bit hours while the tables hold 64, so the lambdas convert. The failure
  // value 4,294,967,295 fits in 32 bits and passes through unchanged.
  c.Get_PsuStatus_tbl_Hour = [](int d, int p) { return static_cast<uint32_t>(Get_PsuStatus_tbl_Hour(d, p)); };
  c.Set_PsuStatus_tbl_Hour = [](int d, int p, uint32_t h) { Set_PsuStatus_tbl_Hour(d, p, h); };
  c.Get_FanStatus_tbl_Hour = [](int d, int f) { return static_cast<uint32_t>(Get_FanStatus_tbl_Hour(d, f)); };
  c.Set_FanStatus_tbl_Hour = [](int d, int f, uint32_t h) { Set_FanStatus_tbl_Hour(d, f, h); };
  c.Get_FanJudge_status = Get_FanJudge_status;
  DcuIfSlots& dcu = DcuIf_Slots();
  dcu.Get_FanJudge_status = Get_FanJudge_status;
  dcu.pnlOpCmd_encErrorStatus_SendMsg = pnlOpCmd_encErrorStatus_SendMsg;
  dcu.MenuIf_ReportError = MenuIf_ReportError;
  dcu.Get_pnlOpCmd_DcuErrorFlag = Get_pnlOpCmd_DcuErrorFlag;
  c.Set_FanJudge_status = Set_FanJudge_status;
  c.Get_FanSpeed = Get_FanSpeed;
  c.Set_FanSpeed = Set_FanSpeed;
  c.Get_TempJudge_status = Get_TempJudge_status;
  c.Set_TempJudge_status = Set_TempJudge_status;
  c.Get_TempValue = Get_TempValue;
  c.Set_TempValue = Set_TempValue;
  c.Set_PsuStatus_tbl_OverSts = Set_PsuStatus_tbl_OverSts;
  c.Set_FanStatus_tbl_OverSts = Set_FanStatus_tbl_OverSts;
}

void PnlErrSts_ResetForTest() {
  for (int x = 0; x < kDcus; ++x) {
    // Each assignment yields the plain value 0, so the chain stores to every field without reading
    // an atomic back.
    for (HourRec& r : FanStatus_tbl[x]) r.hour = r.threshold = r.eeprom = r.over = 0;
    for (HourRec& r : PsuStatus_tbl[x]) r.hour = r.threshold = r.eeprom = r.over = 0;
    for (int f = 0; f < kFans; ++f) FanJudge_status[x][f] = FanSpeed[x][f] = 0;
    TempJudge_status[x] = 0;
    TempValue[x] = 0;
    pnlOpCmd_DcuErrorFlag[x] = 0;
    // Cleared together with the flag word. A flag left set would bring bit 12 back at the next
    // set_bit12 call.
    fan3_over[x] = ref1_bad[x] = false;
  }
  // Gives every accessor its ten reports again.
  for (auto& c : over_count) c = 0;
}
