// The router bus R-LNK: the "Rlnk" thread and its receive queue, the
// transmit permission, the router-bus packets and their dispatch, the
// station table with its broadcast, and the router names from the bus.
//
// DCU packet of device 16: 5, length hi, length lo (bytes after byte 2),
// 16, DCU command, router-bus data D.  D: 0, destination station, command
// (low nibble kind, bit 7 master, bit 6 more), source station, parameters.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/overrep.h"

// ---- station id, permission and flags -----------------------------------------------------
// This panel's station id: 0 none, 1 master, 2..254 station, 255 as 0.
extern std::atomic<uint8_t> me_adr;
// 1 while the bus permits this station to send; polls left before it may.
extern std::atomic<uint8_t> rlnk_snd_flag;
extern std::atomic<uint8_t> rlnk_txbuf_count;
// [0]: the router bus is ready (read by the tally side).
extern std::atomic<uint8_t> rlnkflg2[2];
// A router crosspoint result arrived (taken by the tally side).
extern std::atomic<uint8_t> rlnk_xpt_flg;

// Largest DCU packet the receive queue carries.
constexpr int kRlnkPacketMax = 1500;
// Router-bus data bytes of one DCU packet (the packet less its 5 head bytes).
constexpr int kRlnkDataMax = kRlnkPacketMax - 5;

// ---- life cycle ------------------------------------------------------------------------
int Rlnk_Initialize();
int Rlnk_Finalize();
void Rlnk_ThreadRun();
void Rlnk_ThreadHalt();
// Field-clock post; -1 before Rlnk_Initialize.
int rlnkTask_trig();
// The thread's start on the creating thread, and one pass (waits first).
void Rlnk_InitializeLocal();
void Rlnk_Dispatch();
// One pass without the wait and the sleep (tests drive the thread with it).
void Rlnk_Pass();
// The receive queue's id (negative when there is none).
int RlnkMsgq_GetId();

// ---- from the command handler ------------------------------------------------------------
// DCU command 200: queues the packet for "Rlnk"; 1 queued, 0 dropped.
int rlnkMainSndDuvMsg(const uint8_t* packet, int length, int unit);
// DCU command 242: the station id in byte 5.
void rlnkSetStationId(const uint8_t* packet, int length);
// DCU command 192: a poll; byte 5 bit 7 = permission revoked.
void rlnkSetSendFlag(const uint8_t* packet, int length);
// This panel's DCU has reported its version: ask for the station id.
void rlnkReqStationId();

// ---- send operations (every router-bus sender) -------------------------------------------
// 0: sending is permitted now, and the permission is taken; 1: not now.
uint8_t rlnk_status();
// Sends n bytes of router-bus data as DCU command 128 (and withdraws the
// permission) / as table data, command 179 (permission untouched).
void rlnk_snd(int n, const uint8_t* data);
void rlnk_snd_table(int n, const uint8_t* data);

// ---- receive side ------------------------------------------------------------------------------
// Dispatches `count` router-bus data entries.
void rlnk_cp(int count, const uint16_t* lengths, const uint8_t* const* buffers);
void rlnk_for_reconnect();
void recv_illegal_packet(const char* name, int length, const uint8_t* data);

// ---- command log "rlnk_if.command" -----------------------------------------------------------
void RlnkIfLog_Initialize();
// Logs a whole DCU packet of `length` bytes (sent / received).
void RlnkIfLog_TxCommand_Put(int station, const uint8_t* packet, int length);
void RlnkIfLog_RxCommand_Put(int station, const uint8_t* packet, int length);

// ---- station table ---------------------------------------------------------------------------------
constexpr int kRlnktPage = 16384;
// The lock of the station table's bytes: the router-bus thread writes
// them while router control reads them on "Panel Main", "Panel Status"
// and "Tally".  Held only for the bytes' copy, never across a send.
std::mutex& rlnkt_Mutex();
// Page 0 or 1 of the station table / of its last broadcast copy (another
// page: a line and page 0).
uint8_t* Get_p_rlnkt_p(int page);
uint8_t* Get_p_rlnkt_p_old(int page);
uint8_t Get_rlnk_table_set_flag();
void Set_rlnk_table_set_flag(uint8_t value);
void Set_wk_rlnk_adr(uint16_t offset);
// The default table of the master station.
void rlnkt_Default();
// Clears both pages, the copy, the complete flag and the marker.
void rlnkt_Clear();
// Page-0 data (kind 4) and page-1 data (kind 12, sub-code 4).
void transfer_data(int len, const uint8_t* data);
void rtrctrl_check_name(int len, const uint8_t* data);
// Crosspoint results (kind 9) and destination protect status (0xA1).
void rlnkt_XptResult(int len, const uint8_t* data);
void rlnkt_Protect(int len, const uint8_t* data);
// Source (0 = none) of destination 1..1024 on level 0..7; 0xFFFF outside.
int rlnkt_XptSource(int level, int dest);
// Writes the crosspoint of destination 1..1024 on level 0..7 (source 0 =
// none), as a station-1 panel reports its own buses; nothing outside.
void rlnkt_SetXptSource(int level, int dest, int source);
// The level mask byte of every destination entry of both pages (a
// station-1 panel publishes switcher A's router level with it).
void rlnkt_SetLevelMask(uint8_t mask);
// One step of the cyclic broadcast ("Rlnk"), and every changed chunk at
// once ("Tally").  Station 1 only.
void rlnk_tbl_send();
void rlnk_check_tbl_send();
// The broadcast cursor (0..0x7FFF).
uint16_t rlnkt_Cursor();

// ---- router names ------------------------------------------------------------------------------
constexpr int kRlnkNameBytes = 32768;
void send_name(int len, const uint8_t* data, int side);
void send_names(const uint8_t* data, int number_index, int offset, int side);
// The collection's start by a first single name from the master.
void rlnkName_StartCollection(uint8_t rpad, uint8_t grpn);
bool rlnkName_Collecting();
void name_saved_check();
// Clears the link bitmap and the change flag (thread start).
void rlnkName_ClearLinks();

// The lock under which the router-bus thread writes a 16-byte name and
// router control copies one.
std::mutex& rlnkName_Mutex();
uint8_t* Get_p_aliasNameData(int group);
uint8_t* Get_p_descript();
const char* Get_p_descript_sname(int n);
const char* Get_p_descript_dname(int n);
int Get_size_descript_sname(int n);
int Get_size_descript_dname(int n);
int Get_descript_sname(int n, int i);
int Get_descript_dname(int n, int i);
uint64_t* Get_p_RlnkNameLinkFlagSrc();
int Get_size_RlnkNameLinkFlagSrc();
void Set_RlnkNameLinkFlagSrc(int i, uint64_t value);
uint8_t Get_sendRlnkNametoSwer_flag();
void Set_sendRlnkNametoSwer_flag(uint8_t value);
// Takes (reads and clears) the source-name change flag.
uint8_t rlnkName_TakeSwerFlag();
// Word 0..31 of the source-name change bitmap (bit (n-1)%32 of word
// (n-1)/32 for source n), and the clearing of some of its bits.
uint64_t rlnkName_LinkWord(int i);
void rlnkName_ClearLinkBits(int i, uint64_t bits);
// The setup name (16 bytes) of router source 1..1024 in the table of the
// description group (the second group's table, or group 0's for group
// 0); false when it is empty or starts with 255.
bool rlnkName_SetupSrcName(int number, uint8_t name[16]);

// ---- router names to the switcher ---------------------------------------------------------
// The engineering setup's router-name-link switch (0 off).
constexpr long kRlnkNameLinkOffset = 16874;
// Writes changed router description names of the sources in the router
// window into switcher position 0 (A) / 1 (B) as the names of its own
// sources, at most one per position and call ("Tally").
void sendRlnkName_toSwerAB(int position);
void sendRlnkName_toSwer();
// Forgets the link's state (tests only).
void rlnkSwLink_ResetForTest();

// ---- tally messages and pair-assign data ----------------------------------------------------
constexpr int kRemoconDataBytes = 4884;
// The four tally channels: cleared at tally start, a packet (router-bus
// data of at most 255 bytes) stored per channel at the end of a tally
// cycle, the changed ones sent on the tally master; all marked unsent
// on a reconnect.
void rlnkTallyInit();
void rlnkTallyMessageSave(int channel, const uint8_t* packet, int length);
void rlnkTallyMessageSend();
void rlnkTallyBuffClear_forRlnk();
// A data read request of len bytes of router-bus data; from = 255 for a
// request to all stations, 1 on the master.
void request_data_sms(const uint8_t* data, int len, int from);
// One pending answer per requesting station.
struct TranceName {
  uint16_t id, start, cur, remain;
  uint8_t state;  // 0 free, 2 new, 1 in progress
};
TranceName* Get_p_tranceName(int id);
int Get_sendPairAssign_id(int id);
void Set_sendPairAssign_id(int id, int value);
// The "Tally" steps: data answers, the change notice (0 sent, 1 not) and
// the delayed answers to pair-assign id requests.
void sendTypeName_toRlnk();
int sendPairAssignChang_toRlnk();
void sendPairAssignChang_toRlnk_id();
// The change bits of the notice.
extern std::atomic<uint8_t> xptNameChangeParam;
// Clears the pending answers and the id counters (thread start).
void rlnkPair_Clear();
// The pair-assign data area: replaced whole, or copied out.
void rlnkPair_StoreArea(const uint8_t* data);
void rlnkPair_CopyArea(uint8_t* out);
// Answers are pending; every pending answer record freed.
bool rlnkPair_AnswersPending();
void rlnkPair_FreeAnswers();
// Change detection of the pair-assign data ("Tally", each cycle) and its
// rebuild for the switcher position in use.
void procTypeNameSendCheck();
void procTypeNameSource();
// A pair table 0..4 / the crosspoint table assignment / the program-out
// mode changed: the data is rebuilt after 512 cycles.
void procTypeName_forXptAssigned(int table);
void procTypeName_forXptTableAssigned();
void procTypeName_forXptAssignedDestination();
// The bus type code of each switcher destination row of the last rebuild.
const uint8_t* Get_p_busNo_dst_table();
// Forgets the check's state (tests only).
void rlnkPair_ResetCheckForTest();

// ---- local names to the router bus ------------------------------------------------------------
constexpr int kRlnkDescNameBytes = 28, kRlnkAliasNameBytes = 29;
// A description name (position 1..160 of a block; side 0 source, 1
// destination) and an alias name (flags 0 source, 0x80 destination) to a
// station; more = a further name follows.  1 sent, 0 when this panel has
// no station id or the bus refused.
int send_description_name_to_rlnk(int station, int position, int block, int side, int number, const char* name,
                                  int more);
int send_alias_name_to_rlnk(int station, int flags, int number, const char* name, int more);
// A station asks for one local name ("Rlnk"); the "Tally" side reads the
// oldest request and takes it once it is answered.
void localNameRequest(int station, int position, int block);
bool rlnkLocal_PeekRequest(int* station, int* position, int* block);
void rlnkLocal_PopRequest();
// The menu's name-export command (a write of 5 bytes: byte 2 target
// station, byte 3 what, byte 4 0 = start).
void getSetupdataNameExport(int write, int length, const uint8_t* data);
// The export's target station and pending halves (bit 0 sources, bit 1
// destinations).
uint8_t rlnkLocal_ExportTarget();
uint8_t rlnkLocal_ExportFlag();
// The "Tally" steps: one step of the name export, and the answers to the
// queued local-name requests (both send only what the bus permits and
// resume at a refused name).
void sendLocalName_toRlnk();
void sendLocalName_toRlnk_byReq();
// Empties the ring, stops the export and forgets the window's start
// (tests only).
void rlnkLocal_Clear();
// The export's clock in microseconds (tests; null: the steady clock).
void rlnkLocal_SetClock(int64_t (*now_us)());
// The names below go into a 17-byte buffer (at most 16 characters and a 0).
// The name bank and switcher source code (0xFFFF none) of local source
// row 0..309; false outside.
bool swer_local_src_row(int row, uint8_t* bank, uint16_t* code);
// The switcher's own name of source row 0..309 (from switcher unit 1's
// status: at most 8 characters, upper case, line feed and '|' blank);
// empty without one.
void get_swer_local_src_name(int row, char* name);
// The name of source n (from 0) of a model of source width 128, 136, 182,
// 272, 274 or 320; empty for other widths and numbers past the model's.
void get_swer_local_src_name_for_rlnk(int n, int width, char* name);
// The bus name of switcher bus number 0..215 (8 characters; blanks above).
void get_swer_local_dst_name(int bus, char* name);
// The fixed name of destination row 48..347; false when the row has none.
bool SWLocalDstName(int row, char* name);
// The name of destination n (from 0) of a model of destination width
// 128, 138, 254, 256, 274 or 348, with the AUX assignment of each
// assignable output (0xFFFF none, 48 the edit preview bus); empty for other
// widths and rows past the last.
void get_swer_local_dst_name_for_rlnk(int n, int width, const uint16_t* aux, char* name);

// The range message of the accessors under "rlnk" ("%s : %s=%d Over",
// at most 10 lines per counter), "number", "group", ... as `word`.
void rlnk_over(const char* name, const char* word, int value, OverCounter& count);

// Tests only: forget the state of the names and the collection.
void rlnkName_ResetForTest();
