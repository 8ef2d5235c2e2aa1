// The serial port setup: per DCU serial port (80, ports 0..39 on the first
// DCU, 40..79 on the second) the owning panel unit, the device type with
// its protocol options and a name, and the P-BUS delay and name tables.
// It lives in the tally section of the setup master, is edited from the
// menu, reported back one row per field, applied to the DCU's serial
// boards by the serial master panel and, once the DCU confirmed it, read
// by the timeline's device control as the port's effective record.
//
// Port record (40 bytes): 0 owning unit 1..4, 1 device type, 2..17 name
// (first byte 0 or 0xFF: none), 18..19 unused, 20..39 protocol options of
// the type (0xFF where the type has none).
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace sio_port {
constexpr int kPorts = 80, kPortsPerDcu = 40;
constexpr int kRecord = 40, kNameAt = 2, kNameBytes = 16, kOptAt = 20, kOptBytes = 20;
// Offsets in the tally section payload.
constexpr size_t kPaySetup = 43990, kPayPbusDelay = 48754, kPayPbusName = 50482;
constexpr size_t kSetupBytes = kPorts * kRecord;
constexpr int kPbusLines = 4, kPbusIds = 24, kPbusItems = 18, kPbusNameBytes = 8, kPbusDelayMax = 60;
constexpr size_t kPbusDelayBytes = kPbusLines * kPbusIds * kPbusItems, kPbusNameTable = kPbusLines * kPbusIds * kPbusNameBytes;
}  // namespace sio_port

enum SioDevType : uint8_t {
  SIO_NONE = 0,
  SIO_PBUS = 1,
  SIO_VTR = 2,
  SIO_DDR = 3,
  SIO_VDCP = 4,
  SIO_DVEOUS = 5,
  SIO_ESAM = 6,
  SIO_ESBUS = 7,
  SIO_SVDCP = 8,
  SIO_UNASSIGNED = 9,
  SIO_ODETICS = 10,
  SIO_AMP = 11,
  SIO_DAMAGED = 0xFF,
};

// The setup record of port 0..79 in the master (a private area until the
// master is mapped); null for another port.
uint8_t* sioPort_Record(int port);
// The factory serial port area and P-BUS tables, written into a tally
// section payload of the factory (every port: owner 1, no type, no name).
void sioPort_FactoryPayload(uint8_t* payload, size_t size);

// ---- set operations (menu codec; VDCP loop and recue also the timeline) ----
void setTallySetup_SerialPortType(int port, int type);
void setTallySetup_SerialPortAccessCtrl(int port, int unit);
void setTallySetup_SerialPortName(int port, const uint8_t* bytes, int length);
void setTallySetup_VtrTcSource(int port, int value);
void setTallySetup_VtrConstant(int port, int n, int value);  // n 1..16
void setTallySetup_DdrTcSource(int port, int value);
void setTallySetup_DdrConstant(int port, int n, int value);  // n 0..3
void setTallySetup_VdcpConstant(int port, int n, int value);  // n 0..8
void setTallySetup_VdcpDdrType(int port, int value);
void setTallySetup_VdcpTcSense(int port, int value);
void setTallySetup_VdcpNameMode(int port, int value);
void setTallySetup_VdcpFrameControl(int port, int value);
void setTallySetup_VdcpLoopMode(int port, int value, int notify);
void setTallySetup_VdcpRecueMode(int port, int value, int notify);
void setTallySetup_DVEousConstant(int port, int n, int value);  // n 0..3
void setTallySetup_OdeticsConstant(int port, int n, int value);  // n 0..11
void setTallySetup_OdeticsDdrType(int port, int value);
void setTallySetup_OdeticsTcBased(int port, int value);
void setTallySetup_AmpConstant(int port, int n, int value);  // n 0..11
void setTallySetup_AmpDdrType(int port, int value);
void setTallySetup_AmpTcBased(int port, int value);
void setTallySetup_AmpIpAddress(int port, const uint8_t address[4]);  // network order
void setTallySetup_AmpNetworkPort(int port, const uint8_t tcp_port[2]);  // most significant first
void setTallySetup_ESBusConstant(int port, int n, int value);  // n 0..4
// line 0..3, id 0..23, item 0..17.
void setTallySetup_PbusDelay(int line, int id, int item, int value);
void setTallySetup_PbusName(int line, int id, const uint8_t* bytes, int length);

// ---- notify operations: one item to the menu as a tally setup message ----
void notifyTallySetup_SerialPortType(int port);
void notifyTallySetup_SerialPortAccessCtrl(int port);
void notifyTallySetup_SerialPortName(int port);
void notifyTallySetup_ActiveSerialPort(int dcu);  // DCU 0 or 1
void notifyTallySetup_VtrConstant(int port, int n);  // n 1..16
void notifyTallySetup_VtrTcSource(int port);
void notifyTallySetup_DdrConstant(int port, int n);  // n 0..3
void notifyTallySetup_DdrType(int port);
void notifyTallySetup_DdrTcSource(int port);
void notifyTallySetup_VdcpConstant(int port, int n);  // n 0..8
void notifyTallySetup_VdcpDdrType(int port);
void notifyTallySetup_VdcpTcSense(int port);
void notifyTallySetup_VdcpNameMode(int port);
void notifyTallySetup_VdcpFrameControl(int port);
void notifyTallySetup_VdcpLoopMode(int port);
void notifyTallySetup_VdcpRecueMode(int port);
void notifyTallySetup_VdcpBounceMode(int port);
void notifyTallySetup_DVEousConstant(int port, int n);
void notifyTallySetup_ESBusConstant(int port, int n);
void notifyTallySetup_OdeticsConstant(int port, int n);
void notifyTallySetup_OdeticsDdrType(int port);
void notifyTallySetup_OdeticsTcBased(int port);
void notifyTallySetup_AmpConstant(int port, int n);
void notifyTallySetup_AmpDdrType(int port);
void notifyTallySetup_AmpTcBased(int port);
void notifyTallySetup_AmpIpAddress(int port);
void notifyTallySetup_AmpNetworkPort(int port);
void notifyTallySetup_PbusDelay(int line, int id, int item);  // 0-based
void notifyTallySetup_PbusName(int line, int id);

// ---- the rest ----
void storeTallySetup_SerialPortOption(const uint8_t* record);
void recallTallySetup_SerialPortOption(uint8_t* record);
// The port's owner is this panel: the timeline senses its device again.
void notifyPortChange(int port);
// Applies the port's protocol and owner to its DCU (serial master) and
// asks the DCU for both (every panel).
void setIf520SerialPort(int port);
void initSerialPortSetupTallyBack();
// One report-back step, once per field (Tally thread).
void SerialPortSetup_WriteToMenu();
// The DCU's answers: the protocol and the access bits of a port.
void recvIf520SioProtocol(int port_byte, int unit, int protocol);
void recvIf520SioCtrl(int port_byte, int unit, int access_bits);
void detectBadData_TallySetup_SerialPort();
// Marks DCU unit 1 or 2's 40 ports to be applied again.
void resetDcuAttachmentFlag(int unit);
// Serial master: re-applies every port of the connected DCUs 1 and 2.
void reqTallySetup_SerialPort();

// The serial port items of a tally setup message (codes 0xB000..0xB9FF,
// `write` 1 for a set): 1 when the code is one of them (taken), else 0.
int sioPortStupCmd_decode(int write, int code, int length, const uint8_t* msg);

// ---- accessors for other subsystems ----
int getSioScu_SerialPortSetup(int port);             // owner byte, 0 for a bad port
const char* getSioName_SerialPortSetup(int port);    // the 16 name bytes
// The DCU's report and the effective record of a port: from the calling
// thread's pass copy once it called SioPort_PassBegin, else a copy of the
// record taken now (valid until this thread's next call).
const uint8_t* Pnlmain_GetSioPortSetup_CurrentDcu(int port);
const uint8_t* Pnlmain_GetSioPortSetup_Effective(int port);
// A pass begins: the calling thread reads both tables from a copy taken
// now until its next pass (the records stay whole for the whole pass).
void SioPort_PassBegin();
// The lock of the serial port records: the DCU's reports and the records
// in effect, and the master records while a tally setup file load writes
// them, so that the DCU answer decoder ("Cmd Handler"), which reads a
// master record as a whole, never mixes a load's old and new bytes.
// Held only for a copy; no other lock is taken under it.
std::mutex& SioPort_RecordsLock();
int devNo_Setup_PortNo(int device);  // 0..11 -> port, or -1
int devNo_Setup_DevNo(int port);     // port -> device, or -1

// Every working copy and report-back table back to its start (tests).
void sioPort_ResetForTest();
