/*
 * Carries crosspoint requests to the router bus and tells the menu what has changed there. A
 * request goes through rtrCtrlXptRecord into routerXptSave, and rtrCtrlXptRequestSend later sends
 * the entries that differ from routerXptBack, in the Qwnet or the Rlnk format. In the other
 * direction, setters raise flags, the checks compare the current data with saved copies and raise
 * send flags, and rtrCtrlMenu_SendStatus turns these into menu requests, so it must run after the
 * checks to report their findings in the same cycle. Functions that read the station table take
 * its lock themselves, so their callers must not hold it.
 */
#include "rlnk_if/rtr_ctrl.h"

#include <sys/ipc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/msgq.h"
#include "menu_fmt/menu_genmsg.h"
#include "rlnk_if/qwnet_recv.h"
#include "rlnk_if/qwnet_util.h"
#include "rlnk_if/rlnk_bus.h"
#include "rlnk_if/rlnk_if.h"
#include "setup/setup_master.h"

// Both arrays hold zero-based sources by level and destination, and an entry is due for sending
// when they differ. They start out equal, so nothing goes out before the first request.
std::atomic<uint16_t> routerXptSave[kRtrLevels][kRtrPorts];
std::atomic<uint16_t> routerXptBack[kRtrLevels][kRtrPorts];
// 0: nothing to send; 2: a request is recorded; 1: a pass is running, or ended while routerReqLock
// was set.
std::atomic<uint8_t> routerReqSts{0};
// A value of 1 holds rtrCtrlXptRequestSend back; recording a request sets it to 0 again.
std::atomic<uint8_t> routerReqLock{0};

// The Send flags are raised by the checks and used up by rtrCtrlMenu_SendStatus. The button and
// list flags go there directly, without a comparison.
std::atomic<uint8_t> RtrMenuXptSelFlag{0}, RtrMenuProtectFlag{0}, RtrMenuSrcTypeFlag{0}, RtrMenuDstTypeFlag{0},
    RtrMenuSrcDescFlag{0}, RtrMenuDstDescFlag{0}, RtrMenuDstBtnFlag{0}, RtrMenuSrcLstFlag{0}, RtrMenuSrcBtnFlag{0},
    RtrMenuXptSendFlag{0}, RtrMenuPrtSendFlag{0}, RtrMenuSrcSendFlag{0}, RtrMenuDstSendFlag{0};

namespace {

// Station table page offsets.
constexpr int kTypeNames = 0x0000, kModeByte = 0x00FD, kSrcEntries = 0x0100, kDstEntries = 0x0900,
              kProtect = 0x1300, kXptStatus = 0x2000;
// 512 source entries of 4 bytes fill 0x0100 to 0x08FF and 512 destination entries of 5 bytes fill
// 0x0900 to 0x12FF, right up to the protect bytes. Two pages cover the 1024 ports.
constexpr int kSrcEntry = 4, kDstEntry = 5, kPageEntries = 512, kRlnkPorts = 1024;

// The station table as last reported to the menu, per page.
struct TblOld {
  uint8_t type_names[128];
  uint8_t mode;
  uint8_t src[kPageEntries * kSrcEntry];
  uint8_t dst[kPageEntries * kDstEntry];
  uint8_t protect[kPageEntries];
  // Two bytes per destination make 0x400 bytes per level, the same stride as in the table, so a
  // level is compared as one block.
  uint8_t xpt[kRtrLevels * 2 * kPageEntries];
};
// 128 + 1 + 2048 + 2560 + 512 + 8 * 1024 = 13441. The 8 levels in this sum also just fit the
// one-byte level masks of the packets.
static_assert(sizeof(TblOld) == 13441);
TblOld rlnk_tbl_old[2];
// The destination check's own copy of the type names (per page) and the
// mode byte: with one copy for both checks, the source check would save a
// change and the destination check then never see it.
struct DstNamesOld {
  uint8_t type_names[2][128];
  uint8_t mode;
};
DstNamesOld rlnk_dst_names_old;

bool qwnet() { return SysConfQWNet_isEnable(); }
// The station table's bytes are read under its lock.
using TableLock = std::lock_guard<std::mutex>;
uint8_t* page(int p) { return Get_p_rlnkt_p(p); }
// Without a setup buffer the mode is 0, which lets description changes through in both name
// checks.
int name_mode() { return SetupMasterEngBuf ? SetupMasterEngBuf[kRtrNameModeOffset] : 0; }

// Reads and clears in one step, so a flag raised just afterwards is kept for the next call.
bool take(std::atomic<uint8_t>& flag) { return flag.exchange(0) != 0; }

// ---- names --------------------------------------------------------------------------------
// The type name (8 characters at most) followed by `tail`.
void compose(const uint8_t* type_name, const char* tail, char* out) {
  int n = 0;
  // A name of full length needs no closing 0, and a null or empty one leaves the tail alone.
  while (n < 8 && type_name && type_name[n]) {
    out[n] = static_cast<char>(type_name[n]);
    ++n;
  }
  // After 8 characters 6 bytes remain: a bar, four digits and the closing 0.
  snprintf(out + n, 14 - static_cast<size_t>(n), "%s", tail);
}

// The type-and-number name of entry n = 1..1024 (side 0 source, 1
// destination) into a 14-byte result.
void type_num(int side, int n, char* result, int bar) {
  result[0] = 0;
  // Entry 513 is entry 0 of page 1. The caller has checked the range of n and holds the table
  // lock.
  const int pg = (n - 1) / kPageEntries, e = (n - 1) % kPageEntries;
  const uint8_t* entry = page(pg) + (side ? kDstEntries + e * kDstEntry : kSrcEntries + e * kSrcEntry);
  const uint8_t mode = page(1)[kModeByte];
  // The mode byte of page 1 rules both pages. Entries above 512 take the 32-type form whatever the
  // mode is.
  if (mode != 0 || n > kPageEntries) {
    // Bit 3 picks the page of the type name and the top four bits the name in it: 0x2A means page
    // 1, name 2, at offset 16. The low three bits belong to the number.
    const int type_page = (entry[0] >> 3) & 1;
    rtrCtrlGetType32Name(page(type_page) + kTypeNames + (entry[0] >> 4) * 8, entry, result, bar);
  } else {
    rtrCtrlGetType16Name(page(0) + kTypeNames + (entry[0] >> 4) * 8, entry, result, bar);
  }
}

void type_num_name(int side, int n, char* text, int len, int bar) {
  // The text needs room for len + 1 bytes. An n outside 1 to 1024 leaves it empty.
  if (!text || len < 0) return;
  memset(text, 0, static_cast<size_t>(len) + 1);
  if (n < 1 || n > kRlnkPorts) return;
  char result[14];
  {
    TableLock lk(rlnkt_Mutex());
    type_num(side, n, result, bar);
  }
  // The result holds at most 13 characters: copy no more than it has.
  const size_t k = std::min(strlen(result), static_cast<size_t>(len));
  memcpy(text, result, k);
  text[k] = 0;
}

void description_name(int side, int n, char* text, int len, int bar) {
  if (!text || len < 0) return;
  memset(text, 0, static_cast<size_t>(len) + 1);
  if (n < 1 || n > kRlnkPorts) return;
  const char* name = side ? Get_p_descript_dname(n - 1) : Get_p_descript_sname(n - 1);
  if (name) {
    TableLock lk(rlnkName_Mutex());
    // A first byte of 255 marks an entry without a description; the text then stays empty and the
    // type-and-number name takes its place.
    if (static_cast<uint8_t>(name[0]) != 255) {
      memcpy(text, name, static_cast<size_t>(std::min(len, 16)));
      text[len] = 0;
    }
  }
  // The name lock is already released here, so this path never holds it together with the table
  // lock that type_num_name takes.
  if (text[0] == 0) type_num_name(side, n, text, len, bar);
}

// ---- menu requests ---------------------------------------------------------------------------
void menu_request(int code) {
  // Code 5 goes out with five data bytes and the others with four; those after the code are 0.
  uint8_t data[5] = {0x00, static_cast<uint8_t>(code), 0, 0, 0};
  const int count = code == 0x0005 ? 5 : 4;
  StdMsg_QueueMessage m{};
  m.mtype = 1;
  if (!Menu_GenMsgCreator_create(reinterpret_cast<uint8_t*>(&m.body), sizeof m.body, GENMSG_ROUTER, data, count))
    return;
  const auto send = Rlnk_Slots().PnlmainMsgq_SendMenu;
  // IPC_NOWAIT asks for no waiting on a full queue, so that the caller is not held up. The size
  // covers the header and the data but not mtype.
  if (send) send(&m, static_cast<size_t>(kMenuGenMsgHeader + count), IPC_NOWAIT);
}

// ---- request sender ---------------------------------------------------------------------------
constexpr int kQwGroup = 25, kQwRecord = 5, kRlnkEntries = 30, kRlnkEntry = 4, kRlnkHead = 4;

void send_qwnet() {
  // Room for 25 records of 5 bytes, 125 in all; a full group is sent at once and the buffer starts
  // over.
  uint8_t buf[kQwGroup * kQwRecord];
  int n = 0;
  for (int l = 0; l < kRtrLevels; ++l)
    for (int d = 0; d < kRtrPorts; ++d) {
      const uint16_t s = routerXptSave[l][d];
      if (s == routerXptBack[l][d]) continue;
      // Takes the value just read instead of reading routerXptSave again: a different source
      // recorded in the meantime still differs and goes out in the next pass.
      routerXptBack[l][d] = s;
      const int dest = d + 1, src = s + 1;
      uint8_t* r = buf + n * kQwRecord;
      // Level index 2, destination index 299 and source index 4 give 0x04, 0x01 0x2C, 0x00 0x05: a
      // level bit, then the one-based numbers 300 and 5, high byte first.
      r[0] = static_cast<uint8_t>(1u << l);
      r[1] = static_cast<uint8_t>(dest >> 8);
      r[2] = static_cast<uint8_t>(dest);
      r[3] = static_cast<uint8_t>(src >> 8);
      r[4] = static_cast<uint8_t>(src);
      if (++n == kQwGroup) {
        Qwnet_SendChangeXpt(n * kQwRecord, buf);
        n = 0;
      }
    }
  if (n) Qwnet_SendChangeXpt(n * kQwRecord, buf);
}

// One packet's entries, by (level, destination index), to mark unsent
// again when the bus refuses it.
struct Pending {
  uint8_t level[kRlnkEntries];
  uint16_t dest[kRlnkEntries];
};

// False when the bus refused the packet.
bool flush_rlnk(uint8_t* pkt, int count, const Pending& p) {
  if (rlnk_status() == 0) {
    rlnk_snd(kRlnkHead + count * kRlnkEntry, pkt);
    return true;
  }
  // The entries were noted as sent while the packet was filled; 0xFFFF makes them differ again for
  // the next pass.
  for (int i = 0; i < count; ++i) routerXptBack[p.level[i]][p.dest[i]] = 0xFFFF;
  return false;
}

bool send_rlnk() {
  const uint8_t id = me_adr.load();
  // Without a station id nothing can go out: the entries wait for it.
  if (id == 0 || id == 255) return false;
  uint8_t pkt[kRlnkHead + kRlnkEntries * kRlnkEntry];
  // Station 1 puts 255 in byte 1 and sets the 0x80 bit in byte 2; the others put 1 in byte 1. Byte
  // 3 is the sender's own id in both cases.
  if (id == 1) {
    pkt[0] = 0, pkt[1] = 255, pkt[2] = 0x81, pkt[3] = 1;
  } else {
    pkt[0] = 0, pkt[1] = 1, pkt[2] = 0x01, pkt[3] = id;
  }
  Pending p{};
  int n = 0;
  for (int l = 0; l < kRtrLevels; ++l)
    for (int d = 0; d < kRlnkPorts; ++d) {
      const uint16_t s = routerXptSave[l][d];
      if (s == routerXptBack[l][d]) continue;
      routerXptBack[l][d] = s;
      const int dest = d + 1, src = s + 1;
      uint8_t* e = pkt + kRlnkHead + n * kRlnkEntry;
      e[0] = static_cast<uint8_t>(1u << l);
      e[1] = static_cast<uint8_t>(dest & 0xFF);
      // The high bits of both numbers share a byte: destination 1024 = 0x400 and source 300 =
      // 0x12C give 0x00, 0x41, 0x2C for the three bytes.
      e[2] = static_cast<uint8_t>(((dest >> 8) & 0x0F) << 4 | ((src >> 8) & 0x0F));
      e[3] = static_cast<uint8_t>(src & 0xFF);
      p.level[n] = static_cast<uint8_t>(l);
      p.dest[n] = static_cast<uint16_t>(d);
      if (++n == kRlnkEntries) {
        // Stopping here loses nothing: the entries after this packet have not been noted as sent
        // and still differ in the next pass.
        if (!flush_rlnk(pkt, n, p)) return false;
        n = 0;
      }
    }
  return n == 0 || flush_rlnk(pkt, n, p);
}

// ---- the requests and flags behind the callers of rlnk_if.h --------------------------------
void set_xpt(int dest, int source, int levels) {
  // The low eight bits select the levels, so 0x05 records the source for level indexes 0 and 2.
  if ((levels & 0xFF) == 0) return;
  if (qwnet()) {
    // Destination and source are one-based here and become zero-based when recorded. A protected
    // destination is refused on either bus.
    if (dest < 1 || dest > kRtrPorts || source < 1 || source > kRtrPorts) return;
    if (QwnetUtil_GetProtect(dest) != 0) return;
  } else if (!rtrCtrlRlnkXptAllowed(dest, source)) {
    return;
  }
  for (int l = 0; l < kRtrLevels; ++l)
    if (levels & (1 << l)) rtrCtrlXptRecord(l, dest - 1, source - 1);
}

// The slot forms of the names: 16 characters and a 0, with the bar.
void menu_name(void (*fn)(int, char*, int, int), int n, char* out) { fn(n, out, 16, 1); }

}  // namespace

// ---- requests ---------------------------------------------------------------------------------
void rtrCtrlXptRecord(int level, int dest, int src) {
  if (level < 0 || level >= kRtrLevels || dest < 0 || dest >= kRtrPorts || src < 0 || src >= kRtrPorts) return;
  routerXptSave[level][dest] = static_cast<uint16_t>(src);
  // Forces the entry out even when the same source is requested again. The state is set after both
  // arrays, so that a pass started by it finds the entry complete.
  routerXptBack[level][dest] = 0xFFFF;
  routerReqSts = 2;
  routerReqLock = 0;
}

bool rtrCtrlRlnkXptAllowed(int dest, int source) {
  // The range check comes first because it keeps the page number at 0 or 1. Destination 600, for
  // example, is entry 87 of page 1.
  if (dest < 1 || dest > kRlnkPorts || source < 1 || source > kRlnkPorts) return false;
  TableLock lk(rlnkt_Mutex());
  if (page((dest - 1) / kPageEntries)[kProtect + (dest - 1) % kPageEntries] != 0) return false;
  const uint8_t* se = page((source - 1) / kPageEntries) + kSrcEntries + ((source - 1) % kPageEntries) * kSrcEntry;
  // The top bit of the third byte of a source entry bars that source from being switched.
  return (se[2] & 0x80) == 0;
}

// ---- crosspoint word -----------------------------------------------------------------------------
int rtrCtrlGetXptInfo(int destination, int level) {
  // Levels count from 1 here, unlike in rtrCtrlXptRecord. The result is the one-based source, or 0
  // for none, with 0x4000 added when the destination is protected; bad arguments give 0.
  if (level < 1 || level > kRtrLevels) return 0;
  if (qwnet()) {
    if (destination < 1 || destination > kRtrPorts) return 0;
    const int s = QwnetUtil_GetXptNumber(destination, level);
    int word = s >= 1 && s <= kRtrPorts ? s : 0;
    if (QwnetUtil_GetProtect(destination) != 0) word |= 0x4000;
    return word;
  }
  if (destination < 1 || destination > kRlnkPorts) return 0;
  TableLock lk(rlnkt_Mutex());
  const int pg = (destination - 1) / kPageEntries, e = (destination - 1) % kPageEntries;
  // Level 3 and destination 514 read page 1 at 0x2000 + 0x800 + 2 = 0x2802.
  const uint8_t* at = page(pg) + kXptStatus + (level - 1) * 0x400 + e * 2;
  // The source has 12 bits, and the upper half of the first byte is masked off: 0xF2 0x01 gives
  // 0x201 = 513, returned as 0x4201 if protected.
  const int s = (at[0] & 0x0F) << 8 | at[1];
  int word = s >= 1 && s <= kRlnkPorts ? s : 0;
  if (page(pg)[kProtect + e] != 0) word |= 0x4000;
  return word;
}

// ---- names ------------------------------------------------------------------------------------------
void rtrCtrlGetType16Name(const uint8_t* type_name, const uint8_t* code, char* out, int bar) {
  out[0] = 0;
  // The number is kept as decimal digits, one per half byte: 0x31 0x25 gives 1, 2, 5 and the tail
  // "|0125" with the bar. The 3 is the type index the caller has already used. A digit above 9
  // leaves the name empty.
  const int h = code[0] & 0x0F, t = code[1] >> 4, u = code[1] & 0x0F;
  if (h > 9 || t > 9 || u > 9) return;
  const int number = 100 * h + 10 * t + u;
  if (number < 1 || number > kRlnkPorts) return;
  char tail[8];
  snprintf(tail, sizeof tail, "%s0%d%d%d", bar ? "|" : "", h, t, u);
  compose(type_name, tail, out);
}

void rtrCtrlGetType32Name(const uint8_t* type_name, const uint8_t* code, char* out, int bar) {
  out[0] = 0;
  // Here the number is binary, with three high bits in the first byte: 0x2A 0x10 gives 0x210 =
  // 528.
  int number = (code[0] & 0x07) << 8 | code[1];
  if (number == 0) number = code[1] * 256 + code[0];
  if (number < 1 || number > kRlnkPorts) return;
  char tail[8];
  snprintf(tail, sizeof tail, bar ? "|%04d" : "%04d", number);
  compose(type_name, tail, out);
}

void rtrCtrlGetTypeNumSrcName(int n, char* text, int len, int bar) { type_num_name(0, n, text, len, bar); }
void rtrCtrlGetTypeNumDestName(int n, char* text, int len, int bar) { type_num_name(1, n, text, len, bar); }
void rtrCtrlGetDescriptionSrcName(int n, char* text, int len, int bar) { description_name(0, n, text, len, bar); }
void rtrCtrlGetDescriptionDestName(int n, char* text, int len, int bar) { description_name(1, n, text, len, bar); }

// ---- checks ----------------------------------------------------------------------------------------
void rtrCtrlMenu_ChkXptSelFlag() {
  if (!take(RtrMenuXptSelFlag)) return;
  bool changed = false;
  if (qwnet()) {
    // The loop does not stop at the first difference: a changed level left uncopied would be
    // reported again by the next check.
    for (int l = 1; l <= kRtrLevels; ++l)
      if (QwnetUtil_CmpXptNumber(l) != 0) {
        changed = true;
        QwnetUtil_CpyXptNumber(l);
      }
  } else {
    TableLock lk(rlnkt_Mutex());
    for (int pg = 0; pg < 2; ++pg)
      for (int l = 0; l < kRtrLevels; ++l) {
        const uint8_t* now = page(pg) + kXptStatus + l * 0x400;
        uint8_t* old = rlnk_tbl_old[pg].xpt + l * 0x400;
        if (memcmp(now, old, 0x400) != 0) {
          changed = true;
          memcpy(old, now, 0x400);
        }
      }
  }
  if (changed) {
    // A changed crosspoint also has the source list requested again, through the list flag that
    // rtrCtrlMenu_SendStatus reads.
    RtrMenuXptSendFlag = 1;
    RtrMenuSrcLstFlag = 1;
  }
}

namespace {
// The type names, the mode byte and the source (side 0) or destination
// entries against the saved copy; true when something changed (saved).
bool names_changed(int side) {
  // Held over comparison and copy, so that the bytes saved are the ones compared.
  TableLock lk(rlnkt_Mutex());
  bool changed = false;
  const uint8_t mode = page(1)[kModeByte];
  uint8_t& mode_old = side ? rlnk_dst_names_old.mode : rlnk_tbl_old[1].mode;
  if (mode != mode_old) {
    mode_old = mode;
    changed = true;
  }
  // Both pages are gone through even after a change is found, so that the saved copy is complete
  // and one change gives one report.
  for (int pg = 0; pg < 2; ++pg) {
    TblOld& o = rlnk_tbl_old[pg];
    const uint8_t* p = page(pg);
    uint8_t* types = side ? rlnk_dst_names_old.type_names[pg] : o.type_names;
    uint8_t* entries = side ? o.dst : o.src;
    const size_t size = side ? sizeof o.dst : sizeof o.src;
    const uint8_t* now = p + (side ? kDstEntries : kSrcEntries);
    if (memcmp(types, p + kTypeNames, sizeof o.type_names) != 0 || memcmp(entries, now, size) != 0) {
      memcpy(types, p + kTypeNames, sizeof o.type_names);
      memcpy(entries, now, size);
      changed = true;
    }
  }
  return changed;
}
}  // namespace

void rtrCtrlMenu_ChkSrcNameFlag() {
  // The table is compared only when the flag was raised, as && stops at a flag that is not set.
  if (take(RtrMenuSrcTypeFlag) && names_changed(0)) RtrMenuSrcSendFlag = 1;
  const int mode = name_mode();
  // A description change is reported without a comparison. With a mode at or above the limit the
  // flag is not taken and stays raised until the mode drops below it. The limit is 3 on Qwnet and
  // 2 otherwise.
  if ((qwnet() ? mode < 3 : mode < 2) && take(RtrMenuSrcDescFlag)) RtrMenuSrcSendFlag = 1;
}

void rtrCtrlMenu_ChkDstNameFlag() {
  if (take(RtrMenuDstTypeFlag) && names_changed(1)) RtrMenuDstSendFlag = 1;
  // Unlike for the sources, the limit is 2 on both buses.
  if (name_mode() < 2 && take(RtrMenuDstDescFlag)) RtrMenuDstSendFlag = 1;
}

void rtrCtrlMenu_ChkProtectFlag() {
  if (!take(RtrMenuProtectFlag)) return;
  if (qwnet()) {
    if (QwnetUtil_CmpProtect() != 0) {
      RtrMenuPrtSendFlag = 1;
      QwnetUtil_CpyProtect();
    }
    return;
  }
  TableLock lk(rlnkt_Mutex());
  for (int pg = 0; pg < 2; ++pg) {
    const uint8_t* now = page(pg) + kProtect;
    // The pages are compared separately, and a change in either raises the same flag, so one
    // request covers both.
    if (memcmp(rlnk_tbl_old[pg].protect, now, kPageEntries) != 0) {
      memcpy(rlnk_tbl_old[pg].protect, now, kPageEntries);
      RtrMenuPrtSendFlag = 1;
    }
  }
}

void rtrCtrlMenu_SendStatus() {
  if (take(RtrMenuXptSendFlag)) rtrCtrlMenu_SendXptSel();
  // Taken before the || below, which would skip a second take when the button flag is set; the
  // flag would then cause another request in the next cycle.
  const bool dst_send = take(RtrMenuDstSendFlag);
  if (take(RtrMenuDstBtnFlag) || dst_send) menu_request(0x0003);
  // A source name change asks for both the list and the buttons, so their own flags are cleared to
  // avoid sending the same requests twice.
  if (take(RtrMenuSrcSendFlag)) {
    menu_request(0x0004);
    rtrCtrlMenu_SendSrcBtnName();
    RtrMenuSrcLstFlag = 0;
    RtrMenuSrcBtnFlag = 0;
  } else {
    if (take(RtrMenuSrcLstFlag)) menu_request(0x0004);
    if (take(RtrMenuSrcBtnFlag)) rtrCtrlMenu_SendSrcBtnName();
  }
  if (take(RtrMenuPrtSendFlag)) rtrCtrlMenu_SendProtectSts();
}

void rtrCtrlMenu_SendXptSel() { menu_request(0x0002); }
void rtrCtrlMenu_SendSrcBtnName() { menu_request(0x0005); }
void rtrCtrlMenu_SendProtectSts() { menu_request(0x0007); }

void rtrCtrlMenu_SetXptSelFlag() { RtrMenuXptSelFlag = 1; }
void rtrCtrlMenu_SetProtectFlag() { RtrMenuProtectFlag = 1; }
void rtrCtrlMenu_SetSrcTypeFlag() { RtrMenuSrcTypeFlag = 1; }
void rtrCtrlMenu_SetDstTypeFlag() { RtrMenuDstTypeFlag = 1; }
void rtrCtrlMenu_SetSrcDescFlag() { RtrMenuSrcDescFlag = 1; }
void rtrCtrlMenu_SetDstDescFlag() { RtrMenuDstDescFlag = 1; }
// Another alias group names every source and destination anew.
void rtrCtrlMenu_SetAliasNameFlag() {
  RtrMenuSrcDescFlag = 1;
  RtrMenuDstDescFlag = 1;
}

// ---- request sender ------------------------------------------------------------------------------
void rtrCtrlXptRequestSend() {
  if (routerReqLock.load() == 1) return;
  uint8_t expect = 2;
  // A failed exchange puts the current state into expect. State 0 ends the call, while 1 lets it
  // go on, so a pass left in that state is taken up again.
  if (!routerReqSts.compare_exchange_strong(expect, 1) && expect != 1) return;
  // send_qwnet reports no refusal, so its pass counts as sent.
  const bool sent = qwnet() ? (send_qwnet(), true) : send_rlnk();
  // A request recorded during the pass set 2 and stays for the next one;
  // a refused packet's entries go again next cycle.
  expect = 1;
  // Both exchanges start from 1 and so leave a newly set 2 alone. If the lock was set during the
  // pass, the state stays 1 and the next unlocked call runs a pass again.
  if (!sent)
    routerReqSts.compare_exchange_strong(expect, 2);
  else if (routerReqLock.load() == 0)
    routerReqSts.compare_exchange_strong(expect, 0);
}

void RtrCtrl_Install() {
  // Fills the slots through which other modules reach this one, so it must run before they are
  // used. The lambdas supply the arguments that the slot calls do not pass.
  RlnkSlots& s = Rlnk_Slots();
  s.rtrCtrlSetXpt = set_xpt;
  s.rtrCtrlMenu_SendDstBtnName = [] { menu_request(0x0003); };
  s.rtrCtrlMenu_SendSrcLstName = [] { menu_request(0x0004); };
  s.rtrCtrlMenu_SetDstBtnFlag = [] { RtrMenuDstBtnFlag = 1; };
  s.rtrCtrlMenu_SetSrcLstFlag = [] { RtrMenuSrcLstFlag = 1; };
  s.rtrCtrlMenu_SetSrcBtnFlag = [] { RtrMenuSrcBtnFlag = 1; };
  s.QwnetUtil_GetDiscriptionDstName = [](int n, char* out) { QwnetUtil_GetDiscriptionDstName(n, out, 16); };
  s.QwnetUtil_GetDiscriptionSrcName = [](int n, char* out) { QwnetUtil_GetDiscriptionSrcName(n, out, 16); };
  // The name forms through menu_name write 17 bytes, 16 characters and a 0, so the caller's buffer
  // must hold that many.
  s.rtrCtrlGetDescriptionDestName = [](int n, char* out) { menu_name(rtrCtrlGetDescriptionDestName, n, out); };
  s.rtrCtrlGetDescriptionSrcName = [](int n, char* out) { menu_name(rtrCtrlGetDescriptionSrcName, n, out); };
  s.rtrCtrlGetTypeNumDestName = [](int n, char* out) { menu_name(rtrCtrlGetTypeNumDestName, n, out); };
  s.rtrCtrlGetTypeNumSrcName = [](int n, char* out) { menu_name(rtrCtrlGetTypeNumSrcName, n, out); };
  s.rtrCtrlMenu_SetProtectFlag = rtrCtrlMenu_SetProtectFlag;
  s.rtrCtrlMenu_SetXptSelFlag = rtrCtrlMenu_SetXptSelFlag;
  s.rtrCtrlMenu_SetSrcTypeFlag = rtrCtrlMenu_SetSrcTypeFlag;
  s.rtrCtrlMenu_SetDstTypeFlag = rtrCtrlMenu_SetDstTypeFlag;
  s.rtrCtrlMenu_SetSrcDescFlag = rtrCtrlMenu_SetSrcDescFlag;
  s.rtrCtrlMenu_SetDstDescFlag = rtrCtrlMenu_SetDstDescFlag;
  s.rtrCtrlMenu_ChkSrcNameFlag = rtrCtrlMenu_ChkSrcNameFlag;
  s.rtrCtrlMenu_ChkDstNameFlag = rtrCtrlMenu_ChkDstNameFlag;
}

void RtrCtrl_ResetForTest() {
  // With both arrays equal no entry is due, so a pass after the reset sends nothing until a
  // request is recorded.
  for (int l = 0; l < kRtrLevels; ++l)
    for (int d = 0; d < kRtrPorts; ++d) {
      routerXptSave[l][d] = 0;
      routerXptBack[l][d] = 0;
    }
  routerReqSts = 0;
  routerReqLock = 0;
  for (auto* f : {&RtrMenuXptSelFlag, &RtrMenuProtectFlag, &RtrMenuSrcTypeFlag, &RtrMenuDstTypeFlag,
                  &RtrMenuSrcDescFlag, &RtrMenuDstDescFlag, &RtrMenuDstBtnFlag, &RtrMenuSrcLstFlag,
                  &RtrMenuSrcBtnFlag, &RtrMenuXptSendFlag, &RtrMenuPrtSendFlag, &RtrMenuSrcSendFlag,
                  &RtrMenuDstSendFlag})
    *f = 0;
  // With the saved copies zeroed, the next flagged check reports whatever in the table is not zero
  // as a change.
  memset(rlnk_tbl_old, 0, sizeof rlnk_tbl_old);
  memset(&rlnk_dst_names_old, 0, sizeof rlnk_dst_names_old);
}
