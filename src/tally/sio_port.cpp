// The serial port setup: records in the tally section of the setup master,
// yank buffers per protocol, the set and notify operations of the menu,
// the report back, the apply to the DCU's serial boards and the DCU's
// confirmations that make a record effective for the timeline.
#include "tally/sio_port.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/flog.h"
#include "common/xsys.h"
#include "dcu_if/dcu_link.h"
#include "pnu_x_eff/dev_transport.h"
#include "setup/setup_layout.h"
#include "setup/setup_master.h"
#include "slots/cmd_ctrl_slots.h"
#include "tally/gpi_setup.h"
#include "tally/gpi_trigger.h"
#include "tally/tally_back.h"
#include "tally/tally_links.h"
#include "tally/tally_master.h"
#include "tally/tally_setup.h"
#include "timeline/timeline_cmd.h"

using namespace sio_port;

namespace {

constexpr size_t kSetupAt = setup_layout::kTallyOff + setup_layout::kHeaderSize;
// The engineering setup's device number of each port (80 bytes).
constexpr size_t kDevNoAt = setup_layout::kEngOff + setup_layout::kHeaderSize + 10313;
// Bounds the type numbers 0 to 11 that index kTypeInfo. A type from outside is checked against it
// before it is stored or looked up, because records also hold 0xFF as "nothing known".
constexpr int kTypes = 12;
constexpr int kOverLogs = 10;

// ---- device types ----------------------------------------------------------------
// Board protocol of each type on the DCU's serial boards.
struct ProtoPair {
  uint8_t type, protocol;
};
// The table is searched by type, not indexed: type 9 has no row, so a port of that type is not
// applied to the DCU at all. Several types share a protocol (3, 4, 6 and 8 all map to 3), so a
// protocol number alone does not identify the type. The final 0xFF row is an end filler that both
// searches skip explicitly.
constexpr ProtoPair If520SerialPortProtocol[12] = {{0, 0}, {1, 0}, {2, 1},  {3, 3},  {4, 3},  {5, 4},
                                                   {6, 3}, {7, 5}, {8, 3}, {10, 6}, {11, 7}, {0xFF, 0xFF}};

// A yank buffer holds the last options handled for its device type, not for a port. Every option
// change passes through it, and a port that changes to a type takes over the options left there.
// The buffers are shared by all ports, so load one from a record before relying on its content.
uint8_t YankBuffer_VTR[17];
uint8_t YankBuffer_DDR[5];
uint8_t YankBuffer_VDCP[20];
uint8_t YankBuffer_DVEous[4];
uint8_t YankBuffer_ESBus[5];
uint8_t YankBuffer_Odetics[14];
uint8_t YankBuffer_AMP[20];

constexpr uint8_t kFactoryDDR[5] = {0x05, 0x1E, 0x00, 0x00, 0x00};
constexpr uint8_t kFactoryVDCP[20] = {0x00, 0x07, 0x04, 0x05, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00,
                                      0x01, 0x01, 0x28, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
constexpr uint8_t kFactoryDVEous[4] = {0x04, 0x02, 0x01, 0x01};
constexpr uint8_t kFactoryESBus[5] = {0x07, 0x07, 0x00, 0x00, 0x00};
constexpr uint8_t kFactoryOdetics[14] = {0x07, 0x04, 0x05, 0x02, 0x00, 0x02, 0x04,
                                         0x07, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01};
constexpr uint8_t kFactoryAMP[20] = {0x1E, 0x04, 0x05, 0x01, 0x00, 0x02, 0x04, 0x07, 0x00, 0xFF,
                                     0xFF, 0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Per type: its yank buffer, option bytes and report-back rows.
struct TypeInfo {
  uint8_t* yank;
  // Options counts bytes and rows counts report-back items, and the two differ where an item is
  // wider than a byte. AMP has 20 option bytes but 16 rows: 14 single bytes, one address of 4
  // bytes and one TCP port of 2.
  uint8_t options, rows;
};
// Indexed by type number. Types 4 and 8 share one yank buffer, so a port switched between them
// keeps its options. Types without a buffer have no options and no rows, and the store and recall
// functions skip the copy for them.
const TypeInfo kTypeInfo[kTypes] = {
    {nullptr, 0, 0},         {nullptr, 0, 0},          {YankBuffer_VTR, 17, 17},    {YankBuffer_DDR, 5, 5},
    {YankBuffer_VDCP, 20, 16}, {YankBuffer_DVEous, 4, 4}, {nullptr, 0, 0},           {YankBuffer_ESBus, 5, 5},
    {YankBuffer_VDCP, 20, 16}, {nullptr, 0, 0},          {YankBuffer_Odetics, 14, 14}, {YankBuffer_AMP, 20, 16},
};
// A cleared DCU copy carries type 0xFF, so an index outside the table has to give the empty entry
// here instead of reading past the end.
TypeInfo type_info(int type) { return type >= 0 && type < kTypes ? kTypeInfo[type] : TypeInfo{nullptr, 0, 0}; }
bool vdcp_type(int t) { return t == SIO_VDCP || t == SIO_SVDCP; }
// The P-BUS trigger port and the ESAM port: one per owning unit.
bool one_per_unit(int t) { return t == SIO_PBUS || t == SIO_ESAM; }

// ---- records -------------------------------------------------------------------------
// Used while the master is not mapped (tests, early start).
uint8_t g_private[kSetupBytes + kPbusDelayBytes + kPbusNameTable];
// The DCU's report of each port and the record in effect: replaced by
// "Cmd Handler" (the DCU's answers), "Tally" (a port applied again) and
// "Panel Main" (an option set), each under g_dcu_copies_mu.  Readers of
// other threads never see them directly: a thread that runs passes (the
// timeline's field pass, the DCU answer decoder) takes a copy of both
// tables at the start of each pass and reads that; any other reader gets
// a copy of the one record it asks for.  A pass thus never mixes two
// versions of a record.  A tally setup file load ("File IF") writes the
// master records under it too (SioPort_RecordsLock), and the answer
// decoder reads them under it.
std::mutex g_dcu_copies_mu;
uint8_t SioPortSetup_CurrentDcu[kPorts][kRecord];
uint8_t SioPortSetup_Effective[kPorts][kRecord];
// One copy of both tables per thread. Once pass is set, the thread keeps reading this snapshot
// until its next SioPort_PassBegin, even if the live tables change in between.
struct PassCopy {
  bool pass;
  uint8_t cur[kPorts][kRecord];
  uint8_t eff[kPorts][kRecord];
};
thread_local PassCopy t_copy;
// Outside a pass the one record is refreshed under the lock on each call, and the result points
// into the calling thread's own copy. The pointer therefore needs no lock, but a later call for
// the same port on this thread overwrites what it points to.
const uint8_t* copy_of(uint8_t (&mine)[kPorts][kRecord], const uint8_t (&live)[kPorts][kRecord], int port) {
  if (!t_copy.pass) {
    std::lock_guard<std::mutex> lk(g_dcu_copies_mu);
    memcpy(mine[port], live[port], kRecord);
  }
  return mine[port];
}

// Null while the setup master is not mapped. The three area functions below then fall back to
// g_private, which holds the same areas back to back: port records, P-BUS delays, P-BUS names.
// Pointers obtained before the mapping do not follow the switch, so fetch them again for each
// operation.
uint8_t* tally_payload() { return SetupMasterPanel ? SetupMasterPanel + kSetupAt : nullptr; }
uint8_t* setup_area() {
  uint8_t* p = tally_payload();
  return p ? p + kPaySetup : g_private;
}
uint8_t* pbus_delays() {
  uint8_t* p = tally_payload();
  return p ? p + kPayPbusDelay : g_private + kSetupBytes;
}
uint8_t* pbus_names() {
  uint8_t* p = tally_payload();
  return p ? p + kPayPbusName : g_private + kSetupBytes + kPbusDelayBytes;
}
bool port_ok(int port) { return port >= 0 && port < kPorts; }
uint8_t* rec(int port) { return setup_area() + static_cast<size_t>(port) * kRecord; }

// ---- report-back tables ----------------------------------------------------------------
uint8_t TallyBackFlag_SerialPortType[kPorts / 8];
uint8_t TallyBackFlag_SerialPortCtrl[kPorts / 8];
uint8_t TallyBackFlag_SerialPortName[kPorts / 8];
uint8_t BinnaryFlag_DcuAttachment[kPorts / 8];
uint8_t TallyBackFlag_SerialPortDevDep[kPorts][20];
uint8_t TallyBackFlag_PbusName[kPbusLines][kPbusIds];
uint8_t TallyBackFlag_PbusDelay[kPbusLines * kPbusIds][kPbusItems];
TbCtrl_t SerialPortTypeTbCtrl, SerialPortCtrlTbCtrl, SerialPortNameTbCtrl, DcuAttachment;
TbCtrl_t SerialPortDevDependTbCtrl[kPorts];
TbCtrl_t SerialPbusNameTbCtrl[kPbusLines];
TbCtrl_t SerialPbusDelayTbCtrl[kPbusLines][kPbusIds];

void table_init(TbCtrl_t* t, uint8_t* bitmap, uint64_t rows) {
  t->bitmap = bitmap;
  t->cursor = 0;
  t->rows = rows;
}
void mark_all(TbCtrl_t* t) {
  for (uint64_t r = 0; r < t->rows; ++r) setNextFlag(r, t);
}
// Flags one option row of a port. The row number is the item's place in notify_option for the
// port's current type, not its byte offset in the record.
void mark_option(int port, int row) { setNextFlag(static_cast<uint64_t>(row), &SerialPortDevDependTbCtrl[port]); }
// A port's device-option rows follow its type.
void set_option_rows(int port) {
  // The bitmap is emptied before the row count changes. Going from a VTR with 17 rows to a DVEous
  // with 4 would otherwise leave flags of rows 4 to 16 behind, which the new type does not have.
  TbCtrl_t* t = &SerialPortDevDependTbCtrl[port];
  for (auto& b : TallyBackFlag_SerialPortDevDep[port]) std::atomic_ref<uint8_t>(b).store(0);
  table_init(t, TallyBackFlag_SerialPortDevDep[port], type_info(rec(port)[1]).rows);
  mark_all(t);
}

// ---- notify messages -------------------------------------------------------------------------
void send(const uint8_t* bytes, int length) { tallySetup_send_genMsg(length, bytes); }
// {group, item (+ 0x10 on the second DCU), port 1..40} and the data.
void send_port(int port, uint8_t group, uint8_t item, std::initializer_list<uint8_t> data) {
  if (!port_ok(port)) return;
  uint8_t m[3 + kNameBytes];
  // The port number is split into DCU and place. Port 45 with item 0x01 is sent as item 0x11 and
  // port byte 6, since 45 % 40 + 1 = 6. sioPortStupCmd_decode undoes the same split for incoming
  // messages.
  m[0] = group;
  m[1] = static_cast<uint8_t>(item + (port >= kPortsPerDcu ? 0x10 : 0));
  m[2] = static_cast<uint8_t>(port % kPortsPerDcu + 1);
  int n = 3;
  for (uint8_t b : data) m[n++] = b;
  send(m, n);
}
// An option that was not set is stored as 0xFF. This reports it, like any other value but 2, as 1,
// so the menu gets one of the two choices it knows.
uint8_t one_or_two(uint8_t v) { return v == 2 ? 2 : 1; }
uint8_t zero_or_one(uint8_t v) { return v == 1 ? 1 : 0; }
bool is_type(int port, std::initializer_list<int> types) {
  if (!port_ok(port)) return false;
  const int t = rec(port)[1];
  return std::find(types.begin(), types.end(), t) != types.end();
}

// A device map bit of the port's device (0..11) follows a mode of 1 (the
// menu's items and the report back on "Tally", beside whole maps stored
// by other threads: one atomic change of the bit).
void set_dev_map(int port, bool on, DevMapKind kind) { Pnlmain_SetDevMapBit(kind, devNo_Setup_DevNo(port), on); }

// ---- the common pattern of the option set operations ----------------------------------------
enum Report : uint8_t {
  ON_CHANGE,   // the port change is reported when the value changed
  IN_RANGE,    // ... whenever the value is in range
  NEVER,       // ... not (loop and recue without their notify flag)
};
// For the 16-bit options the range still ends at 255 in the tables below, so a value set here
// leaves the high byte zero. That is why 0xFFFF can stand for "not set" in them.
struct Option {
  uint8_t at, width;  // record byte, 1 or 2 (16-bit little-endian)
  int lo, hi;         // range of the value
};
// Writes `value` through the yank buffer into the setup record and the
// effective record.  False when the port's type is not `types`.
void apply_option(int port, const Option& o, int value) {
  // Only the bytes of this option change in the yank buffer, then the whole option area of the
  // record is rewritten from it. The buffer must already hold this port's other options, which
  // set_option ensures by storing the record first.
  uint8_t* r = rec(port);
  uint8_t* yank = type_info(r[1]).yank;
  if (!yank) return;
  uint8_t* y = yank + (o.at - kOptAt);
  if (o.width == 2)
    tally_put16(y, static_cast<uint16_t>(value));
  else
    y[0] = static_cast<uint8_t>(value);
  recallTallySetup_SerialPortOption(r);
}
int read_option(const uint8_t* r, const Option& o) { return o.width == 2 ? tally_get16(r + o.at) : r[o.at]; }

// Returns 1 when the value was in range and changed, 0 when in range and
// unchanged, -1 otherwise; the port change is reported per `report`.
int set_option(int port, std::initializer_list<int> types, int row, const Option& o, int value, Report report,
               bool effective_too = true) {
  // A port of another type is left alone and its row is not flagged, because the row number would
  // mean a different item there.
  if (!is_type(port, types)) return -1;
  int changed = -1;
  if (value >= o.lo && value <= o.hi) {
    uint8_t* r = rec(port);
    // Loads this port's options into the shared yank buffer. Without this step, the recall in
    // apply_option would overwrite the port's other options with those of whichever port used the
    // buffer last.
    storeTallySetup_SerialPortOption(r);
    // Compared as stored, so an unset option counts as different from its displayed default. A
    // 16-bit constant still at 0xFFFF is shown as 0, yet setting it to 0 is a change and writes
    // 0x0000.
    changed = read_option(r, o) != value ? 1 : 0;
    if (changed) {
      apply_option(port, o, value);
      // The recall goes by the type in the effective record, not the one in the setup record.
      // While the DCU has not yet confirmed the port that type is 0xFF, and the recall just leaves
      // the option bytes at 0xFF; confirm later copies the complete setup record.
      if (effective_too) {
        std::lock_guard<std::mutex> lk(g_dcu_copies_mu);
        recallTallySetup_SerialPortOption(SioPortSetup_Effective[port]);
      }
    }
    // Called after the lock above is released, because notifyPortChange takes the same
    // non-recursive mutex and would deadlock inside it.
    if (report == IN_RANGE || (report == ON_CHANGE && changed && effective_too)) notifyPortChange(port);
  }
  // Flagged even when the value was out of range or unchanged, so the menu is sent the stored
  // value and drops a refused entry.
  mark_option(port, row);
  return changed;
}
constexpr Option byte_at(int at, int lo = 0, int hi = 255) { return Option{static_cast<uint8_t>(at), 1, lo, hi}; }

// ---- over-range accessors ----------------------------------------------------------------------
void port_over(const char* fn, int port, std::atomic<int>& count) {
  // Each accessor passes its own static counter, so each logs its first ten bad calls and stays
  // quiet afterwards. The counter is atomic because the accessors are used from several threads.
  if (count.fetch_add(1) >= kOverLogs) return;
  flog2("pnl", ERR_PFX "%s : port=%d Over\n", fn, port);
  syslogprintf(3, "error", "%s : port=%d Over\n", fn, port);
  if (DbgEcho_On(ECHO_OVER)) flog2("over", DBG_PFX "%s : port=%d Over\n", fn, port);
}

void clear_dcu_copy(uint8_t* r) {
  // An owner and type of 0xFF match no valid setup record, so confirm cannot succeed until the DCU
  // has reported both again. The name bytes are left as they are.
  r[0] = r[1] = 0xFF;
  memset(r + kOptAt, 0xFF, kOptBytes);
}

uint8_t* dev_numbers() { return SetupMasterPanel ? SetupMasterPanel + kDevNoAt : nullptr; }

}  // namespace

// =====================================================================================
uint8_t* sioPort_Record(int port) { return port_ok(port) ? rec(port) : nullptr; }

void sioPort_FactoryPayload(uint8_t* payload, size_t size) {
  // A payload too short to reach the end of the name table is left untouched, since the name table
  // is the last area written. Every port becomes type 0 with owner 1, no name and all options at
  // 0xFF.
  if (!payload || size < kPayPbusName + kPbusNameTable) return;
  for (int p = 0; p < kPorts; ++p) {
    uint8_t* r = payload + kPaySetup + static_cast<size_t>(p) * kRecord;
    memset(r, 0, kRecord);
    r[0] = 1;
    memset(r + kOptAt, 0xFF, kOptBytes);
  }
  memset(payload + kPayPbusDelay, 0, kPbusDelayBytes);
  memset(payload + kPayPbusName, 0, kPbusNameTable);
}

void storeTallySetup_SerialPortOption(const uint8_t* record) {
  if (!record) return;
  // The record's own type selects the buffer, so call this before changing the type byte.
  // Afterwards the old options would land in the new type's buffer.
  const TypeInfo t = type_info(record[1]);
  if (t.yank) memcpy(t.yank, record + kOptAt, t.options);
}

void recallTallySetup_SerialPortOption(uint8_t* record) {
  if (!record) return;
  // Clearing the whole option area first keeps bytes of a longer type from surviving. A DDR fills
  // 5 bytes, 20 to 24, and everything after them reads 0xFF.
  memset(record + kOptAt, 0xFF, kOptBytes);
  const TypeInfo t = type_info(record[1]);
  if (t.yank) memcpy(record + kOptAt, t.yank, t.options);
}

// ---- type, owner, name -------------------------------------------------------------------------
void setTallySetup_SerialPortType(int port, int type) {
  if (!port_ok(port) || type < 0 || type >= kTypes) return;
  // The change is prepared in a local copy and written back in one go, so the record does not hold
  // the new type with the old type's options while the buffers are exchanged.
  uint8_t copy[kRecord];
  memcpy(copy, rec(port), kRecord);
  // A unit may own one port of such a type. Any other port with the same type and owner is set to
  // SIO_NONE, and that nested call goes no deeper because SIO_NONE is not one of these types.
  if (one_per_unit(type)) {
    for (int q = 0; q < kPorts; ++q)
      if (q != port && rec(q)[1] == type && rec(q)[0] == copy[0]) setTallySetup_SerialPortType(q, SIO_NONE);
  }
  // The order is what keeps the options: the old type's bytes are saved in its buffer, then the
  // type byte changes, then the recall below fills in the new type's bytes. A port changed from
  // VTR to DDR and back thus gets its VTR options again, unless another VTR port used the buffer
  // meanwhile.
  storeTallySetup_SerialPortOption(copy);
  copy[1] = static_cast<uint8_t>(type);
  if (type == SIO_NONE) {
    copy[0] = 1;
    copy[kNameAt] = 0;
  }
  recallTallySetup_SerialPortOption(copy);
  memcpy(rec(port), copy, kRecord);
  setNextFlag(static_cast<uint64_t>(port), &SerialPortTypeTbCtrl);
  setNextFlag(static_cast<uint64_t>(port), &SerialPortCtrlTbCtrl);
  setNextFlag(static_cast<uint64_t>(port), &SerialPortNameTbCtrl);
  set_option_rows(port);
  // Nothing is sent to the DCU here. The flag makes a later SerialPortSetup_WriteToMenu call
  // setIf520SerialPort for the port, which clears the effective record until the DCU confirms the
  // new type.
  setNextFlag(static_cast<uint64_t>(port), &DcuAttachment);
}

void setTallySetup_SerialPortAccessCtrl(int port, int unit) {
  if (!port_ok(port)) return;
  // Unit 0 is taken as unit 1. Anything else outside 1 to 4 leaves the record unchanged, but the
  // two flags at the end are still set, so the stored owner is reported and applied once more.
  if (unit == 0) unit = 1;
  // An owner that is no panel unit is refused; the menu gets the owner back.
  if (unit >= 1 && unit <= 4) {
    const int type = rec(port)[1];
    if (one_per_unit(type)) {
      for (int q = 0; q < kPorts; ++q)
        if (q != port && rec(q)[1] == type && rec(q)[0] == unit) setTallySetup_SerialPortType(q, SIO_NONE);
      // The new owner must be in the record before the type is set again, because
      // setTallySetup_SerialPortType reads it to look for competing ports and flags all rows of
      // this one.
      rec(port)[0] = static_cast<uint8_t>(unit);
      setTallySetup_SerialPortType(port, type);
    }
    rec(port)[0] = static_cast<uint8_t>(unit);
  }
  setNextFlag(static_cast<uint64_t>(port), &SerialPortCtrlTbCtrl);
  setNextFlag(static_cast<uint64_t>(port), &DcuAttachment);
}

void setTallySetup_SerialPortName(int port, const uint8_t* bytes, int length) {
  if (!port_ok(port)) return;
  uint8_t* name = rec(port) + kNameAt;
  // The field is zeroed first so that a shorter name leaves no tail of the old one. Longer input
  // is cut to kNameBytes, and a name of full length has no terminating zero inside the field. A
  // null or empty input erases the name.
  memset(name, 0, kNameBytes);
  if (bytes && length > 0) memcpy(name, bytes, static_cast<size_t>(std::min(length, kNameBytes)));
  setNextFlag(static_cast<uint64_t>(port), &SerialPortNameTbCtrl);
  if (vdcp_type(rec(port)[1])) notifyPortChange(port);
}

// ---- protocol options -------------------------------------------------------------------------
void setTallySetup_VtrTcSource(int port, int value) { set_option(port, {SIO_VTR}, 16, byte_at(36, 0, 3), value, ON_CHANGE); }
void setTallySetup_VtrConstant(int port, int n, int value) {
  if (n >= 1 && n <= 16) set_option(port, {SIO_VTR}, n - 1, byte_at(20 + n - 1), value, ON_CHANGE);
}
// While the effective record has another type, for instance before the DCU's confirmation, the
// change goes into the setup record alone and the timeline is not notified. The confirmation then
// brings the value along with the whole record.
void setTallySetup_DdrTcSource(int port, int value) {
  // The effective record takes it only while it is a DDR.
  bool eff = false;
  if (port_ok(port)) {
    std::lock_guard<std::mutex> lk(g_dcu_copies_mu);
    eff = SioPortSetup_Effective[port][1] == SIO_DDR;
  }
  set_option(port, {SIO_DDR}, 4, byte_at(24, 0, 2), value, ON_CHANGE, eff);
}
void setTallySetup_DdrConstant(int port, int n, int value) {
  if (n >= 0 && n <= 3) set_option(port, {SIO_DDR}, n, byte_at(20 + n), value, ON_CHANGE);
}
void setTallySetup_VdcpConstant(int port, int n, int value) {
  // The constants are not contiguous in the record: 5, 6 and 7 are 16-bit values at bytes 26, 28
  // and 32, and 8 sits at byte 38. The bytes between belong to the mode items below.
  static const Option kConst[9] = {byte_at(20, 0, 127), byte_at(21), byte_at(22),           byte_at(23),
                                   byte_at(24),         {26, 2, 0, 255}, {28, 2, 0, 255}, {32, 2, 0, 255},
                                   byte_at(38, 1, 10)};
  // Row 5 belongs to the DDR type, so constants from 5 on are shifted by one: constant 5 reports
  // in row 6 and constant 8 in row 9. notify_option subtracts the one again, so both must change
  // together.
  if (n >= 0 && n <= 8) set_option(port, {SIO_VDCP, SIO_SVDCP}, n <= 4 ? n : n + 1, kConst[n], value, IN_RANGE);
}
void setTallySetup_VdcpDdrType(int port, int value) {
  set_option(port, {SIO_VDCP, SIO_SVDCP}, 5, byte_at(25, 1, 2), value, IN_RANGE);
}
void setTallySetup_VdcpTcSense(int port, int value) {
  set_option(port, {SIO_VDCP, SIO_SVDCP}, 10, byte_at(30, 1, 2), value, IN_RANGE);
}
void setTallySetup_VdcpNameMode(int port, int value) {
  set_option(port, {SIO_VDCP, SIO_SVDCP}, 11, byte_at(31, 1, 2), value, IN_RANGE);
}
void setTallySetup_VdcpFrameControl(int port, int value) {
  set_option(port, {SIO_VDCP, SIO_SVDCP}, 12, byte_at(34, 1, 2), value, IN_RANGE);
}
void setTallySetup_VdcpLoopMode(int port, int value, int notify) {
  // Without the notify flag the value is still stored and the menu row flagged, but the timeline
  // gets no port trigger.
  set_option(port, {SIO_VDCP, SIO_SVDCP}, 13, byte_at(35, 0, 1), value, notify == 1 ? IN_RANGE : NEVER);
}
void setTallySetup_VdcpRecueMode(int port, int value, int notify) {
  set_option(port, {SIO_VDCP, SIO_SVDCP}, 14, byte_at(36, 0, 1), value, notify == 1 ? IN_RANGE : NEVER);
}
void setTallySetup_DVEousConstant(int port, int n, int value) {
  if (n >= 0 && n <= 3) set_option(port, {SIO_DVEOUS}, n, byte_at(20 + n), value, ON_CHANGE);
}
void setTallySetup_ESBusConstant(int port, int n, int value) {
  if (n >= 0 && n <= 4) set_option(port, {SIO_ESBUS}, n, byte_at(20 + n), value, ON_CHANGE);
}
void setTallySetup_OdeticsConstant(int port, int n, int value) {
  if (n >= 0 && n <= 11) set_option(port, {SIO_ODETICS}, n, byte_at(20 + n), value, ON_CHANGE);
}
void setTallySetup_OdeticsDdrType(int port, int value) {
  set_option(port, {SIO_ODETICS}, 12, byte_at(32, 1, 2), value, IN_RANGE);
}
void setTallySetup_OdeticsTcBased(int port, int value) {
  set_option(port, {SIO_ODETICS}, 13, byte_at(33, 1, 2), value, IN_RANGE);
}
void setTallySetup_AmpConstant(int port, int n, int value) {
  if (n < 0 || n > 11 || !is_type(port, {SIO_AMP})) return;
  // Constant 9 also goes to the DCU with the protocol: the port is applied
  // again before the timeline hears of the change.
  if (n == 8) {
    // The result 1 means in range and changed. An unchanged or refused value must not reach
    // setIf520SerialPort, because that clears the port's effective record and starts a new
    // confirmation.
    if (set_option(port, {SIO_AMP}, n, byte_at(28), value, NEVER) == 1) {
      setIf520SerialPort(port);
      notifyPortChange(port);
    }
    return;
  }
  set_option(port, {SIO_AMP}, n, byte_at(20 + n), value, ON_CHANGE);
}
void setTallySetup_AmpDdrType(int port, int value) { set_option(port, {SIO_AMP}, 12, byte_at(32, 1, 2), value, ON_CHANGE); }
void setTallySetup_AmpTcBased(int port, int value) { set_option(port, {SIO_AMP}, 13, byte_at(33, 1, 2), value, ON_CHANGE); }

namespace {
// The AMP address and TCP port: bytes as stored (least significant first).
void set_amp_bytes(int port, int at, const uint8_t* stored, int count, int row) {
  if (!is_type(port, {SIO_AMP})) return;
  uint8_t* r = rec(port);
  // Same sequence as in set_option: store the record, patch the AMP buffer, recall into both
  // records. All bytes of the value are compared and written together, so an address does not go
  // to the DCU half changed.
  storeTallySetup_SerialPortOption(r);
  if (memcmp(r + at, stored, static_cast<size_t>(count)) != 0) {
    memcpy(YankBuffer_AMP + (at - kOptAt), stored, static_cast<size_t>(count));
    recallTallySetup_SerialPortOption(r);
    {
      std::lock_guard<std::mutex> lk(g_dcu_copies_mu);
      recallTallySetup_SerialPortOption(SioPortSetup_Effective[port]);
    }
    setIf520SerialPort(port);
    notifyPortChange(port);
  }
  mark_option(port, row);
}
}  // namespace

void setTallySetup_AmpIpAddress(int port, const uint8_t address[4]) {
  if (!address) return;
  // The message carries the most significant byte first and the record the least significant
  // first. Message bytes 1, 2, 3, 4 become 4, 3, 2, 1 at record bytes 34 to 37, which
  // setIf520SerialPort assembles to 0x01020304.
  const uint8_t stored[4] = {address[3], address[2], address[1], address[0]};
  set_amp_bytes(port, 34, stored, 4, 14);
}
void setTallySetup_AmpNetworkPort(int port, const uint8_t tcp_port[2]) {
  if (!tcp_port) return;
  const uint8_t stored[2] = {tcp_port[1], tcp_port[0]};
  set_amp_bytes(port, 38, stored, 2, 15);
}

void setTallySetup_PbusDelay(int line, int id, int item, int value) {
  if (line < 0 || line >= kPbusLines || id < 0 || id >= kPbusIds || item < 0 || item >= kPbusItems) return;
  if (value < 0 || value > kPbusDelayMax) return;
  // The delays are one flat table ordered by line, then id, then item. A value outside 0 to
  // kPbusDelayMax is dropped, and the menu then gets the old one back through the notify that
  // follows.
  pbus_delays()[(line * kPbusIds + id) * kPbusItems + item] = static_cast<uint8_t>(value);
}
void setTallySetup_PbusName(int line, int id, const uint8_t* bytes, int length) {
  if (line < 0 || line >= kPbusLines || id < 0 || id >= kPbusIds) return;
  uint8_t* name = pbus_names() + (line * kPbusIds + id) * kPbusNameBytes;
  memset(name, 0, kPbusNameBytes);
  if (bytes && length > 0) memcpy(name, bytes, static_cast<size_t>(std::min(length, kPbusNameBytes)));
}

// ---- notify ------------------------------------------------------------------------------------------
void notifyTallySetup_SerialPortType(int port) {
  if (port_ok(port)) send_port(port, 0xB0, 0x00, {rec(port)[1]});
}
void notifyTallySetup_SerialPortAccessCtrl(int port) {
  if (port_ok(port)) send_port(port, 0xB0, 0x02, {rec(port)[0]});
}
void notifyTallySetup_SerialPortName(int port) {
  if (!port_ok(port)) return;
  // The array is zero-initialised and sent at full length, so a shorter text arrives padded with
  // zeros.
  uint8_t m[3 + kNameBytes] = {0xB0, static_cast<uint8_t>(port >= kPortsPerDcu ? 0x11 : 0x01),
                               static_cast<uint8_t>(port % kPortsPerDcu + 1)};
  const uint8_t* name = rec(port) + kNameAt;
  if (name[0] == 0 || name[0] == 0xFF) {
    // A port without a name is shown by its place: DCU, board slot, port.
    const unsigned p = static_cast<unsigned>(port) % kPortsPerDcu;
    char text[kNameBytes + 1];
    // Boards hold six ports each. Port 47 is place 7 on the second DCU, 7 / 6 + 1 = 2 and 7 % 6 +
    // 1 = 2, which gives "DCU2_PORT2_2".
    snprintf(text, sizeof text, "DCU%d_PORT%u_%u", port < kPortsPerDcu ? 1 : 2, p / 6 + 1, p % 6 + 1);
    memcpy(m + 3, text, strlen(text));
  } else {
    memcpy(m + 3, name, kNameBytes);
  }
  send(m, sizeof m);
}
void notifyTallySetup_ActiveSerialPort(int dcu) {
  if (dcu < 0 || dcu > 1) return;
  uint8_t m[42] = {0xB0, static_cast<uint8_t>(dcu == 0 ? 0x0F : 0x1F)};
  // The answer has one byte per port of the DCU: 0xFF for all 40 when the DCU is not connected,
  // else 1 when its slot is fitted with option G or H and 2 when it is not. Without DCU records
  // every port reports 2.
  if (!duv2Apl_checkHost(dcu + 1)) {
    memset(m + 2, 0xFF, kPortsPerDcu);
  } else {
    const DcuRecords* r = Dcu_Records();
    for (int p = 0; p < kPortsPerDcu; ++p) {
      // Six slots of 6 ports and one of 4; slot s's fitting is option byte s + 1.
      const uint8_t o = r ? DcuRecords_OptionByte(*r, dcu, p / 6 + 1) : 0;
      m[2 + p] = o == 'G' || o == 'H' ? 1 : 2;
    }
  }
  send(m, sizeof m);
}
void notifyTallySetup_VtrConstant(int port, int n) {
  if (n >= 1 && n <= 16 && port_ok(port)) send_port(port, 0xB2, 0x00, {static_cast<uint8_t>(n), rec(port)[20 + n - 1]});
}
void notifyTallySetup_VtrTcSource(int port) {
  if (port_ok(port)) send_port(port, 0xB2, 0x01, {rec(port)[36]});
}
void notifyTallySetup_DdrConstant(int port, int n) {
  if (n >= 0 && n <= 3 && port_ok(port)) send_port(port, 0xB3, 0x00, {static_cast<uint8_t>(n + 1), rec(port)[20 + n]});
}
void notifyTallySetup_DdrType(int port) {
  if (!port_ok(port)) return;
  // The status comes from a link that may not be set. A null link or a failed query is reported as
  // 0xFF.
  auto f = Tally_Links().TLMC_GetPortStatus;
  int status = 0;
  send_port(port, 0xB3, 0x01, {static_cast<uint8_t>(f && f(port, &status) ? status : 0xFF)});
}
void notifyTallySetup_DdrTcSource(int port) {
  if (port_ok(port)) send_port(port, 0xB3, 0x02, {rec(port)[24]});
}
void notifyTallySetup_VdcpConstant(int port, int n) {
  if (n < 0 || n > 8 || !port_ok(port)) return;
  const uint8_t* r = rec(port);
  uint8_t v;
  // Unset values are replaced by the defaults that the factory options also carry, 0, 0, 40 and 1.
  // Only the low byte of the 16-bit constants is sent, which is enough because the set operations
  // limit them to 255.
  switch (n) {
    case 5: v = tally_get16(r + 26) == 0xFFFF ? 0 : r[26]; break;
    case 6: v = tally_get16(r + 28) == 0xFFFF ? 0 : r[28]; break;
    case 7: v = tally_get16(r + 32) == 0xFFFF ? 40 : r[32]; break;
    case 8: v = r[38] == 0xFF ? 1 : r[38]; break;
    default: v = r[20 + n]; break;
  }
  send_port(port, 0xB4, 0x00, {static_cast<uint8_t>(n + 1), v});
}
void notifyTallySetup_VdcpDdrType(int port) {
  if (port_ok(port)) send_port(port, 0xB4, 0x01, {rec(port)[25]});
}
void notifyTallySetup_VdcpTcSense(int port) {
  if (port_ok(port)) send_port(port, 0xB4, 0x02, {one_or_two(rec(port)[30])});
}
void notifyTallySetup_VdcpNameMode(int port) {
  if (port_ok(port)) send_port(port, 0xB4, 0x03, {one_or_two(rec(port)[31])});
}
void notifyTallySetup_VdcpFrameControl(int port) {
  if (port_ok(port)) send_port(port, 0xB4, 0x04, {one_or_two(rec(port)[34])});
}
void notifyTallySetup_VdcpLoopMode(int port) {
  if (!port_ok(port)) return;
  const uint8_t v = zero_or_one(rec(port)[35]);
  send_port(port, 0xB4, 0x05, {v});
  // Reporting has a side effect here: it also brings the device map in line with the record. The
  // recue and bounce reports do the same for their maps, so skipping a report would leave the map
  // bit at its old state.
  set_dev_map(port, v == 1, DevMapKind::Loop);
}
void notifyTallySetup_VdcpRecueMode(int port) {
  if (!port_ok(port)) return;
  const uint8_t v = zero_or_one(rec(port)[36]);
  send_port(port, 0xB4, 0x06, {v});
  set_dev_map(port, v == 1, DevMapKind::Recue);
}
void notifyTallySetup_VdcpBounceMode(int port) {
  if (!port_ok(port)) return;
  const uint8_t v = zero_or_one(rec(port)[37]);
  send_port(port, 0xB4, 0x07, {v});
  set_dev_map(port, v == 1, DevMapKind::Bounce);
}
void notifyTallySetup_DVEousConstant(int port, int n) {
  // The constant's number goes out counted from 0 here and for ES-Bus, while DDR, VDCP, Odetics
  // and AMP send n + 1. The menu uses the same numbering in its requests, so a change needs the
  // matching case in sioPortStupCmd_decode.
  if (n >= 0 && n <= 3 && port_ok(port)) send_port(port, 0xB5, 0x00, {static_cast<uint8_t>(n), rec(port)[20 + n]});
}
void notifyTallySetup_ESBusConstant(int port, int n) {
  if (n >= 0 && n <= 4 && port_ok(port)) send_port(port, 0xB7, 0x00, {static_cast<uint8_t>(n), rec(port)[20 + n]});
}
void notifyTallySetup_OdeticsConstant(int port, int n) {
  if (n >= 0 && n <= 11 && port_ok(port)) send_port(port, 0xB8, 0x00, {static_cast<uint8_t>(n + 1), rec(port)[20 + n]});
}
void notifyTallySetup_OdeticsDdrType(int port) {
  if (port_ok(port)) send_port(port, 0xB8, 0x01, {rec(port)[32]});
}
void notifyTallySetup_OdeticsTcBased(int port) {
  if (port_ok(port)) send_port(port, 0xB8, 0x02, {one_or_two(rec(port)[33])});
}
void notifyTallySetup_AmpConstant(int port, int n) {
  if (n >= 0 && n <= 11 && port_ok(port)) send_port(port, 0xB9, 0x00, {static_cast<uint8_t>(n + 1), rec(port)[20 + n]});
}
void notifyTallySetup_AmpDdrType(int port) {
  if (port_ok(port)) send_port(port, 0xB9, 0x01, {rec(port)[32]});
}
void notifyTallySetup_AmpTcBased(int port) {
  if (port_ok(port)) send_port(port, 0xB9, 0x02, {one_or_two(rec(port)[33])});
}
void notifyTallySetup_AmpIpAddress(int port) {
  if (!port_ok(port)) return;
  const uint8_t* r = rec(port);
  send_port(port, 0xB9, 0x03, {r[37], r[36], r[35], r[34]});
}
void notifyTallySetup_AmpNetworkPort(int port) {
  if (port_ok(port)) send_port(port, 0xB9, 0x04, {rec(port)[39], rec(port)[38]});
}
void notifyTallySetup_PbusDelay(int line, int id, int item) {
  if (line < 0 || line >= kPbusLines || id < 0 || id >= kPbusIds || item < 0 || item >= kPbusItems) return;
  // Line and item are counted from 1 in the message, the id from 0.
  const uint8_t m[6] = {0xB1, 0x00, static_cast<uint8_t>(line + 1), static_cast<uint8_t>(id),
                        static_cast<uint8_t>(item + 1), pbus_delays()[(line * kPbusIds + id) * kPbusItems + item]};
  send(m, sizeof m);
}
void notifyTallySetup_PbusName(int line, int id) {
  if (line < 0 || line >= kPbusLines || id < 0 || id >= kPbusIds) return;
  uint8_t m[4 + kPbusNameBytes] = {0xB1, 0x01, static_cast<uint8_t>(line + 1), static_cast<uint8_t>(id)};
  const uint8_t* name = pbus_names() + (line * kPbusIds + id) * kPbusNameBytes;
  // The length stops at the first zero or at the end of the field, so a name that fills it
  // completely is handled too. The message is sent at that length without padding, unlike the port
  // name.
  int n = 0;
  while (n < kPbusNameBytes && name[n] != 0) ++n;
  if (n == 0) {
    char text[kPbusNameBytes + 1];
    n = snprintf(text, sizeof text, "ID%d", id);
    memcpy(m + 4, text, static_cast<size_t>(n));
  } else {
    memcpy(m + 4, name, static_cast<size_t>(n));
  }
  send(m, 4 + n);
}

namespace {
// The notify of device-option row `row` of the port's type.
void notify_option(int port, int row) {
  switch (rec(port)[1]) {
    case SIO_VTR:
      return row < 16 ? notifyTallySetup_VtrConstant(port, row + 1) : notifyTallySetup_VtrTcSource(port);
    case SIO_DDR:
      return row < 4 ? notifyTallySetup_DdrConstant(port, row) : notifyTallySetup_DdrTcSource(port);
    case SIO_VDCP:
    case SIO_SVDCP: {
      // The inverse of the row numbers given to set_option. Rows 0 to 4 are constants 0 to 4, rows
      // 6 to 9 constants 5 to 8, row 5 is the DDR type, and rows 10 to 15 pick entries 1 to 6 of
      // the table: row 12 gives entry 3, the frame control.
      if (row <= 4) return notifyTallySetup_VdcpConstant(port, row);
      if (row >= 6 && row <= 9) return notifyTallySetup_VdcpConstant(port, row - 1);
      static void (*const kRows[])(int) = {notifyTallySetup_VdcpDdrType,  notifyTallySetup_VdcpTcSense,
                                           notifyTallySetup_VdcpNameMode, notifyTallySetup_VdcpFrameControl,
                                           notifyTallySetup_VdcpLoopMode, notifyTallySetup_VdcpRecueMode,
                                           notifyTallySetup_VdcpBounceMode};
      if (row == 5) return kRows[0](port);
      if (row >= 10 && row <= 15) return kRows[row - 9](port);
      return;
    }
    case SIO_DVEOUS: return notifyTallySetup_DVEousConstant(port, row);
    case SIO_ESBUS: return notifyTallySetup_ESBusConstant(port, row);
    case SIO_ODETICS:
      if (row < 12) return notifyTallySetup_OdeticsConstant(port, row);
      return row == 12 ? notifyTallySetup_OdeticsDdrType(port) : notifyTallySetup_OdeticsTcBased(port);
    case SIO_AMP: {
      if (row < 12) return notifyTallySetup_AmpConstant(port, row);
      static void (*const kRows[])(int) = {notifyTallySetup_AmpDdrType, notifyTallySetup_AmpTcBased,
                                           notifyTallySetup_AmpIpAddress, notifyTallySetup_AmpNetworkPort};
      if (row <= 15) kRows[row - 12](port);
      return;
    }
    default: return;
  }
}

int own_unit() { return gpiEngine_OwnUnit(); }

// The setup record becomes the effective one once the DCU reported the
// setup's type and owner for the port.
void confirm(int port) {
  // Both halves must match. After setIf520SerialPort has cleared the copies, a protocol answer
  // sets only the type and this returns early because the owner is still 0xFF. The access answer
  // then completes the pair and the record is copied, name and options included.
  const uint8_t* s = rec(port);
  {
    std::lock_guard<std::mutex> lk(g_dcu_copies_mu);
    const uint8_t* cur = SioPortSetup_CurrentDcu[port];
    uint8_t* eff = SioPortSetup_Effective[port];
    if (cur[0] != s[0] || cur[1] != s[1]) return;
    // A repeated answer for a record already in effect ends here, so it does not trigger the
    // timeline again. Option changes do not depend on this path, since set_option writes them into
    // the effective record itself.
    if (eff[0] == s[0] && eff[1] == s[1]) return;
    memcpy(eff, s, kRecord);
  }
  notifyPortChange(port);
}

// Port 0..79 of a DCU answer, or -1.
int answer_port(int port_byte, int unit) {
  if (unit != 1 && unit != 2) return -1;
  // Device numbers 0x40 to 0x67 are the 40 ports of one DCU. 0x45 from unit 2 gives 5 + 40 = port
  // 45.
  if (port_byte < 0x40 || port_byte > 0x67) return -1;
  return port_byte - 0x40 + kPortsPerDcu * (unit - 1);
}
}  // namespace

void notifyPortChange(int port) {
  if (!port_ok(port)) return;
  int owner = 0;
  {
    std::lock_guard<std::mutex> lk(g_dcu_copies_mu);
    // The owner is copied out and the lock released before the trigger is sent. Only a port owned
    // by this panel's unit triggers the timeline, so a caller may report any port without checking
    // the owner.
    owner = rec(port)[0];
  }
  if (owner == own_unit()) TLMC_SendPortTrigger(static_cast<uint8_t>(port));
}

void setIf520SerialPort(int port) {
  if (!port_ok(port)) return;
  const uint8_t* r = rec(port);
  int protocol = -1;
  for (const ProtoPair& p : If520SerialPortProtocol)
    if (p.type == r[1] && p.type != 0xFF) protocol = p.protocol;
  // A type without a board protocol stops here with its DCU copies untouched, so the earlier
  // effective record stays.
  if (protocol < 0) return;
  uint32_t address = 0;
  int tcp = 0, constant9 = 0;
  // An AMP port needs an address, a TCP port and constant 9. As long as one of them is zero
  // nothing is cleared or sent, so the menu can fill them in one after another and the port is
  // applied once the last is set.
  if (r[1] == SIO_AMP) {
    address = static_cast<uint32_t>(r[34]) | static_cast<uint32_t>(r[35]) << 8 | static_cast<uint32_t>(r[36]) << 16 |
              static_cast<uint32_t>(r[37]) << 24;
    tcp = tally_get16(r + 38);
    constant9 = r[28];
    if (address == 0 || tcp == 0 || constant9 == 0) return;
  }
  {
    // Cleared before any request goes out, so the answers to these requests are what makes the
    // record effective again. Clearing later could wipe an answer that had already arrived.
    std::lock_guard<std::mutex> lk(g_dcu_copies_mu);
    clear_dcu_copy(SioPortSetup_CurrentDcu[port]);
    clear_dcu_copy(SioPortSetup_Effective[port]);
  }
  // Sent directly and not through notifyPortChange, so it goes out whoever owns the port. It tells
  // the timeline that the effective record has just been withdrawn.
  TLMC_SendPortTrigger(static_cast<uint8_t>(port));
  const int unit = port / kPortsPerDcu + 1;
  const int dev = 0x40 + port % kPortsPerDcu;
  // A panel without serialmaster_flg sends no settings but still asks for protocol and access. Its
  // copies are thus confirmed by the same answers.
  if (serialmaster_flg) {
    // Access is opened to all four units before the protocol is set, and narrowed to the owner's
    // bit only afterwards. Owner 3 gives 1 << 2 = 4; an owner outside 1 to 8 gives 0, no access.
    setIf520SioAccessCtrl(unit, dev, 0x0F);
    setIf520SioProtocol(unit, dev, protocol, address, tcp, constant9);
  }
  askIf520SioProtocol(unit, dev);
  if (serialmaster_flg) {
    const int owner = r[0];
    setIf520SioAccessCtrl(unit, dev, owner >= 1 && owner <= 8 ? 1 << (owner - 1) : 0);
  }
  askIf520SioAccessCtrl(unit, dev);
}

void recvIf520SioProtocol(int port_byte, int unit, int protocol) {
  const int port = answer_port(port_byte, unit);
  if (port < 0) return;
  int type = 0;
  {
    std::lock_guard<std::mutex> lk(g_dcu_copies_mu);
    type = rec(port)[1];
  }
  bool known = false;
  // The DCU reports a protocol, which several types can share, so the type is taken from the setup
  // record and the answer only checks it. If protocol 3 is reported for a DDR port, type 3 is
  // noted; any other protocol leaves the current copy as it was.
  for (const ProtoPair& p : If520SerialPortProtocol)
    if (p.type == type && p.protocol == protocol && p.type != 0xFF) known = true;
  if (!known) return;
  {
    std::lock_guard<std::mutex> lk(g_dcu_copies_mu);
    SioPortSetup_CurrentDcu[port][1] = static_cast<uint8_t>(type);
  }
  confirm(port);
}

void recvIf520SioCtrl(int port_byte, int unit, int access_bits) {
  const int port = answer_port(port_byte, unit);
  if (port < 0) return;
  const int bits = access_bits & 0x0F;
  // Clearing the lowest bit leaves something when two or more are set. The 0x0F of the open phase
  // in setIf520SerialPort gives 15 & 14 = 14 and is dropped, while a 4 passes and becomes owner 3.
  // No bit at all is noted as owner 0.
  if (bits & (bits - 1)) return;  // more than one unit
  {
    std::lock_guard<std::mutex> lk(g_dcu_copies_mu);
    SioPortSetup_CurrentDcu[port][0] = static_cast<uint8_t>(bits == 0 ? 0 : __builtin_ctz(bits) + 1);
  }
  confirm(port);
}

// ---- report back ------------------------------------------------------------------------------
void initSerialPortSetupTallyBack() {
  // Everything is flagged, so the menu receives the complete setup and each port is applied to the
  // DCU once. The port records must be in place beforehand, because set_option_rows takes the
  // number of option rows from their types.
  table_init(&SerialPortTypeTbCtrl, TallyBackFlag_SerialPortType, kPorts);
  table_init(&SerialPortCtrlTbCtrl, TallyBackFlag_SerialPortCtrl, kPorts);
  table_init(&SerialPortNameTbCtrl, TallyBackFlag_SerialPortName, kPorts);
  table_init(&DcuAttachment, BinnaryFlag_DcuAttachment, kPorts);
  for (TbCtrl_t* t : {&SerialPortTypeTbCtrl, &SerialPortCtrlTbCtrl, &SerialPortNameTbCtrl, &DcuAttachment}) mark_all(t);
  for (int p = 0; p < kPorts; ++p) set_option_rows(p);
  for (int l = 0; l < kPbusLines; ++l) {
    table_init(&SerialPbusNameTbCtrl[l], TallyBackFlag_PbusName[l], kPbusIds);
    mark_all(&SerialPbusNameTbCtrl[l]);
    for (int i = 0; i < kPbusIds; ++i) {
      table_init(&SerialPbusDelayTbCtrl[l][i], TallyBackFlag_PbusDelay[l * kPbusIds + i], kPbusItems);
      mark_all(&SerialPbusDelayTbCtrl[l][i]);
    }
  }
}

void SerialPortSetup_WriteToMenu() {
  // One call handles at most one port to apply and one row each of type, name and owner, then a
  // single P-BUS or option row. The returns below keep it to that, so a full report is spread over
  // many calls and option rows wait until the P-BUS rows are done.
  long row = getNextFlag(&DcuAttachment);
  if (row >= 0) setIf520SerialPort(static_cast<int>(row));
  if ((row = getNextFlag(&SerialPortTypeTbCtrl)) >= 0) notifyTallySetup_SerialPortType(static_cast<int>(row));
  if ((row = getNextFlag(&SerialPortNameTbCtrl)) >= 0) notifyTallySetup_SerialPortName(static_cast<int>(row));
  if ((row = getNextFlag(&SerialPortCtrlTbCtrl)) >= 0) notifyTallySetup_SerialPortAccessCtrl(static_cast<int>(row));
  for (int l = 0; l < kPbusLines; ++l) {
    if ((row = getNextFlag(&SerialPbusNameTbCtrl[l])) >= 0) return notifyTallySetup_PbusName(l, static_cast<int>(row));
    for (int i = 0; i < kPbusIds; ++i)
      if ((row = getNextFlag(&SerialPbusDelayTbCtrl[l][i])) >= 0)
        return notifyTallySetup_PbusDelay(l, i, static_cast<int>(row));
  }
  for (int p = 0; p < kPorts; ++p)
    if ((row = getNextFlag(&SerialPortDevDependTbCtrl[p])) >= 0) return notify_option(p, static_cast<int>(row));
}

void resetDcuAttachmentFlag(int unit) {
  if (unit != 1 && unit != 2) return;
  for (int p = 0; p < kPortsPerDcu; ++p) setNextFlag(static_cast<uint64_t>((unit - 1) * kPortsPerDcu + p), &DcuAttachment);
}

void reqTallySetup_SerialPort() {
  if (!serialmaster_flg) return;
  for (int unit = 1; unit <= 2; ++unit) {
    // A DCU that is not connected is skipped, so its ports are not flagged by this request.
    if (!duv2Apl_checkHost(unit)) continue;
    flog2("pnlc", "%s[%d] DCU%d re-setup serial port\n", __func__, __LINE__, unit);
    resetDcuAttachmentFlag(unit);
  }
}

void detectBadData_TallySetup_SerialPort() {
  const uint8_t* factory = SetupFactoryTally_GetPayload();
  for (int p = 0; p < kPorts; ++p) {
    uint8_t* r = rec(p);
    // A bad owner is repaired on its own by giving the port to unit 1. A damaged type or a name
    // starting with 0xFF counts as damage to the area, and the records of all ports are replaced
    // by the factory ones. The loop ends there, since the remaining records have been replaced as
    // well.
    if (r[0] < 1 || r[0] > 4) r[0] = 1;
    if (r[1] == SIO_DAMAGED || r[kNameAt] == 0xFF) {
      flog2("tly", "serial port %d setup damaged: factory serial port setup restored\n", p);
      if (factory) memcpy(setup_area(), factory + kPaySetup, kSetupBytes);
      break;
    }
  }
  const uint8_t* d = pbus_delays();
  // One delay out of range is enough to restore both tables, so names and delays stay from the
  // same source.
  if (std::any_of(d, d + kPbusDelayBytes, [](uint8_t v) { return v > kPbusDelayMax; })) {
    flog2("tly", "P-BUS delay above %d: factory P-BUS delays and names restored\n", kPbusDelayMax);
    if (factory) {
      memcpy(pbus_delays(), factory + kPayPbusDelay, kPbusDelayBytes);
      memcpy(pbus_names(), factory + kPayPbusName, kPbusNameTable);
    }
  }
}

// ---- accessors -------------------------------------------------------------------------------------
int getSioScu_SerialPortSetup(int port) { return port_ok(port) ? rec(port)[0] : 0; }

// The name is copied under the records' lock into a buffer of the calling
// thread: a setup file load may replace the record meanwhile.  The copy
// holds the 16 name bytes and the byte after them, as the readers take it.
const char* getSioName_SerialPortSetup(int port) {
  thread_local char name[24];
  std::lock_guard<std::mutex> lk(g_dcu_copies_mu);
  // A port out of range gives the name of port 0, so the result is never null. The text stays
  // valid until the next call on the same thread, so two names needed at once must be copied.
  memcpy(name, rec(port_ok(port) ? port : 0) + kNameAt, 17);
  return name;
}

std::mutex& SioPort_RecordsLock() { return g_dcu_copies_mu; }

void SioPort_PassBegin() {
  // Both tables are copied under a single lock, so the current and effective records of a pass
  // belong together. The flag stays set for the thread, which must therefore call this at the
  // start of each later pass to see new data.
  std::lock_guard<std::mutex> lk(g_dcu_copies_mu);
  memcpy(t_copy.cur, SioPortSetup_CurrentDcu, sizeof t_copy.cur);
  memcpy(t_copy.eff, SioPortSetup_Effective, sizeof t_copy.eff);
  t_copy.pass = true;
}

const uint8_t* Pnlmain_GetSioPortSetup_CurrentDcu(int port) {
  static std::atomic<int> over{0};
  if (!port_ok(port)) {
    // After logging, the record of port 0 is returned in place of null, so callers can read the
    // result without a check. The effective accessor below does the same.
    port_over(__func__, port, over);
    port = 0;
  }
  return copy_of(t_copy.cur, SioPortSetup_CurrentDcu, port);
}

const uint8_t* Pnlmain_GetSioPortSetup_Effective(int port) {
  static std::atomic<int> over{0};
  if (!port_ok(port)) {
    port_over(__func__, port, over);
    port = 0;
  }
  return copy_of(t_copy.eff, SioPortSetup_Effective, port);
}

int devNo_Setup_PortNo(int device) {
  const uint8_t* dev = dev_numbers();
  if (device < 0 || device > 11 || !dev) return -1;
  int found = -1;
  for (int p = 0; p < kPorts; ++p) {
    // The search goes on after a match, so the highest port with the device number wins. It stops
    // at a match that is a P-BUS or ESAM port: with device 3 on ports 5 and 9 the result is 9, but
    // 5 if port 9 is a P-BUS port.
    if (dev[p] != device) continue;
    if (one_per_unit(rec(p)[1])) break;
    found = p;
  }
  return found;
}

int devNo_Setup_DevNo(int port) {
  const uint8_t* dev = dev_numbers();
  if (!port_ok(port) || !dev || one_per_unit(rec(port)[1])) return -1;
  return dev[port] == 0xFF ? -1 : dev[port];
}

// ---- the menu's serial port items ---------------------------------------------------------------
int sioPortStupCmd_decode(int write, int code, int length, const uint8_t* msg) {
  // The top bit is forced on, so 0x3201 and 0xB201 are the same item. A return of 0 means the code
  // is outside groups 0xB0 to 0xB9 or the message is null; inside them the result is 1 even when
  // the message is too short to act on.
  code |= 0x8000;
  const int group = code >> 8;
  if (group < 0xB0 || group > 0xB9 || !msg) return 0;
  // Bytes beyond the message read as -1. The set calls below test for that, so a write without its
  // data byte changes nothing and is answered like a read.
  auto at = [&](int i) -> int { return i < length ? msg[i] : -1; };
  if (group == 0xB1) {
    const int line = at(2) - 1, id = at(3);
    if (code == 0xB100) {
      if (write && length >= 6) setTallySetup_PbusDelay(line, id, at(4) - 1, at(5));
      notifyTallySetup_PbusDelay(line, id, at(4) - 1);
    } else if (code == 0xB101) {
      if (write && length >= 4) setTallySetup_PbusName(line, id, msg + 4, length - 4);
      notifyTallySetup_PbusName(line, id);
    }
    return 1;
  }
  const int item = code & 0xFF;
  const int second = item & 0x10 ? 1 : 0;
  // Bit 0x10 selects the second DCU and is removed here, so one case serves both. Item 0x10 of
  // group 0xB2 with port byte 6 becomes case 0xB200 on port 5 + 40 = 45.
  const int op = item & ~0x10;
  if (code == (0xB00F | second << 4) && (op == 0x0F)) {
    notifyTallySetup_ActiveSerialPort(second);
    return 1;
  }
  const int p = at(2);
  if (length < 3 || p < 1 || p > kPortsPerDcu) return 1;
  const int port = p - 1 + second * kPortsPerDcu;
  const int a = at(3), b = at(4);
  const bool set = write != 0;
  switch (group << 8 | op) {
    // Type, name and owner are not answered directly. The set operation, or the flag for a read,
    // marks the row and SerialPortSetup_WriteToMenu sends it later. The option items below answer
    // at once, after the set, so the menu sees the value that was really stored.
    case 0xB000:
      if (set && a >= 0) setTallySetup_SerialPortType(port, a);
      else setNextFlag(static_cast<uint64_t>(port), &SerialPortTypeTbCtrl);
      return 1;
    case 0xB001:
      if (set) setTallySetup_SerialPortName(port, msg + 3, length - 3);
      else setNextFlag(static_cast<uint64_t>(port), &SerialPortNameTbCtrl);
      return 1;
    case 0xB002:
      if (set && a >= 0) setTallySetup_SerialPortAccessCtrl(port, a);
      else setNextFlag(static_cast<uint64_t>(port), &SerialPortCtrlTbCtrl);
      return 1;
    case 0xB200:
      if (set && b >= 0) setTallySetup_VtrConstant(port, a, b);
      return notifyTallySetup_VtrConstant(port, a), 1;
    case 0xB201:
      if (set && a >= 0) setTallySetup_VtrTcSource(port, a);
      return notifyTallySetup_VtrTcSource(port), 1;
    case 0xB300:
      if (set && b >= 0) setTallySetup_DdrConstant(port, a - 1, b);
      return notifyTallySetup_DdrConstant(port, a - 1), 1;
    case 0xB301: return notifyTallySetup_DdrType(port), 1;
    case 0xB302:
      if (set && a >= 0) setTallySetup_DdrTcSource(port, a);
      return notifyTallySetup_DdrTcSource(port), 1;
    case 0xB400:
      if (set && b >= 0) setTallySetup_VdcpConstant(port, a - 1, b);
      return notifyTallySetup_VdcpConstant(port, a - 1), 1;
    case 0xB500:
      if (set && b >= 0) setTallySetup_DVEousConstant(port, a, b);
      return notifyTallySetup_DVEousConstant(port, a), 1;
    case 0xB700:
      if (set && b >= 0) setTallySetup_ESBusConstant(port, a, b);
      return notifyTallySetup_ESBusConstant(port, a), 1;
    case 0xB800:
      if (set && b >= 0) setTallySetup_OdeticsConstant(port, a - 1, b);
      return notifyTallySetup_OdeticsConstant(port, a - 1), 1;
    case 0xB900:
      if (set && b >= 0) setTallySetup_AmpConstant(port, a - 1, b);
      return notifyTallySetup_AmpConstant(port, a - 1), 1;
    case 0xB903:
      // The four address bytes are message bytes 3 to 6, hence the minimum length of 7. The TCP
      // port below needs bytes 3 and 4, hence 5.
      if (set && length >= 7) setTallySetup_AmpIpAddress(port, msg + 3);
      return notifyTallySetup_AmpIpAddress(port), 1;
    case 0xB904:
      if (set && length >= 5) setTallySetup_AmpNetworkPort(port, msg + 3);
      return notifyTallySetup_AmpNetworkPort(port), 1;
    default: break;
  }
  // The one-byte items: {code, set, notify}.
  struct ByteItem {
    int code;
    void (*set)(int, int);
    void (*notify)(int);
  };
  // Loop and recue are wrapped to pass the notify flag, so a change from the menu reaches the
  // timeline. An item of these groups with no entry here is accepted without an answer.
  static const ByteItem kItems[] = {
      {0xB401, setTallySetup_VdcpDdrType, notifyTallySetup_VdcpDdrType},
      {0xB402, setTallySetup_VdcpTcSense, notifyTallySetup_VdcpTcSense},
      {0xB403, setTallySetup_VdcpNameMode, notifyTallySetup_VdcpNameMode},
      {0xB404, setTallySetup_VdcpFrameControl, notifyTallySetup_VdcpFrameControl},
      {0xB405, [](int q, int v) { setTallySetup_VdcpLoopMode(q, v, 1); }, notifyTallySetup_VdcpLoopMode},
      {0xB406, [](int q, int v) { setTallySetup_VdcpRecueMode(q, v, 1); }, notifyTallySetup_VdcpRecueMode},
      {0xB801, setTallySetup_OdeticsDdrType, notifyTallySetup_OdeticsDdrType},
      {0xB802, setTallySetup_OdeticsTcBased, notifyTallySetup_OdeticsTcBased},
      {0xB901, setTallySetup_AmpDdrType, notifyTallySetup_AmpDdrType},
      {0xB902, setTallySetup_AmpTcBased, notifyTallySetup_AmpTcBased},
  };
  for (const ByteItem& i : kItems) {
    if (i.code != (group << 8 | op)) continue;
    if (set && a >= 0) i.set(port, a);
    i.notify(port);
    return 1;
  }
  return 1;
}

namespace {
// The start state of the working copies, yank buffers and private area.
void start_state() {
  for (int p = 0; p < kPorts; ++p) {
    uint8_t* r = g_private + static_cast<size_t>(p) * kRecord;
    memset(r, 0, kRecord);
    r[0] = 1;
    memset(r + kOptAt, 0xFF, kOptBytes);
  }
  memset(g_private + kSetupBytes, 0, kPbusDelayBytes + kPbusNameTable);
  {
    std::lock_guard<std::mutex> lk(g_dcu_copies_mu);
    // The current copy starts at 0xFF and the effective one at 0. Neither equals a setup record,
    // whose owner starts at 1, so even a port of type 0 has to be confirmed by the DCU before it
    // takes effect.
    memset(SioPortSetup_CurrentDcu, 0xFF, sizeof SioPortSetup_CurrentDcu);
    memset(SioPortSetup_Effective, 0, sizeof SioPortSetup_Effective);
  }
  // Only the calling thread leaves its pass. Other threads keep their snapshot until they begin a
  // new one.
  t_copy.pass = false;
  memset(YankBuffer_VTR, 0, sizeof YankBuffer_VTR);
  memcpy(YankBuffer_DDR, kFactoryDDR, sizeof YankBuffer_DDR);
  memcpy(YankBuffer_VDCP, kFactoryVDCP, sizeof YankBuffer_VDCP);
  memcpy(YankBuffer_DVEous, kFactoryDVEous, sizeof YankBuffer_DVEous);
  memcpy(YankBuffer_ESBus, kFactoryESBus, sizeof YankBuffer_ESBus);
  memcpy(YankBuffer_Odetics, kFactoryOdetics, sizeof YankBuffer_Odetics);
  memcpy(YankBuffer_AMP, kFactoryAMP, sizeof YankBuffer_AMP);
}
// Runs start_state during static initialisation, so the private area, the DCU copies and the yank
// buffers are filled before the normal setup code uses them.
[[maybe_unused]] const bool g_started = (start_state(), true);
}  // namespace

void sioPort_ResetForTest() {
  // The records are reset first because the report-back setup reads their types to size the option
  // rows.
  start_state();
  initSerialPortSetupTallyBack();
}
