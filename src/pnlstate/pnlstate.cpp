// The "pnlstate" groups: switcher AUX table dumps, panel work buffer dumps
// and the texts of their coded values.
#include "pnlstate/pnlstate.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "duv_cmd/zvkbuf.h"
#include "pmp_if/output/output.h"

namespace {

// Handles debugger commands that print a switcher image's AUX table and the panel work buffer as
// text. An AUX command passes one of two images to a shared decoder, which prints one entry or the
// full table. The tb, tb_jd_tky and kf commands zero a local record, let a getter slot in g_links
// fill it, and hand it to a public dump function; the remaining panel commands print just a title.
// Coded values become text through bounded table lookups. The install functions have to register
// the command tables before the debugger can reach the handlers, while the getter slots are read
// when a command runs and may be filled later.
const char kNoText[] = "--------";

// A coded-value table: texts indexed by the low byte of the code.
template <size_t N>
const char* code_text(const char* const (&texts)[N], uint32_t code) {
  // Only the low byte counts, so 0x102 selects entry 2. N is deduced from the table, so adding a
  // text widens the accepted range by itself. With the 14 entries of kSelectMode, code 13 gives
  // the last text and code 14 gives the dashes.
  const uint32_t c = code & 0xFFu;
  return c < N ? texts[c] : kNoText;
}

// The position in the list is the code, so a text inserted in the middle renames the codes after
// it. The trailing blanks are part of the returned text, and callers get them too.
const char* const kSelectMode[] = {
    "DME          ", "ME           ", "USER         ", "VTR          ", "KF_JOG       ",
    "DME_MENU_ON  ", "DME_MENU_LOCK", "ME_K1_TRANS  ", "ME_K2_TRANS  ", "RESIZER      ",
    "FX           ", "FX_MENU_ON   ", "FX_MENU_LOCK ", "MAX          "};
const char* const kStatusMode[] = {"OFF        ", "DELAY      ", "VAR        ", "JOG        ", "SHTL       ",
                                   "TC_IN      ", "TC_OUT     ", "STB_OFF    ", "REC        ", "CUE        ",
                                   "REW        ", "PLAY       ", "FF         ", "STOP       ", "ALL_STOP   ",
                                   "CUE_STOP   ", "SET_STARTTC", "SET_STOPTC ", "SET_DUR    ", "MODE_MAX   "};
// Entry n belongs to code n: 1 gives SRC_AXIS_LOC and 14 gives TGT_AXIS_LOC. The dump looks up
// select_id here.
const char* const kTbCmd2No[] = {"OFF         ", "SRC_AXIS_LOC", "SRC_SIZE    ", "TGT_SIZE    ",
                                 "SRC_LOC     ", "TGT_LOC     ", "SRC_ROT     ", "TGT_ROT     ",
                                 "SRC_SKEW    ", "TGT_PERS    ", "SRC_SPIN    ", "TGT_SPIN    ",
                                 "SRC_ASP     ", "ROT_XY      ", "TGT_AXIS_LOC", "MAX         "};
const char* const kResizerCmd[] = {"LOC", "ASP", "ROT", "BDR", "CROP", "MAX"};
const char* const kTkLinkStatus[] = {"OFF",       "KF_DUR",     "EFF_DUR",   "DELAY",    "KF_LOOP",
                                     "GOTOTC",    "GOTOKF",     "FROM_TO",   "ALL",      "DEV_DELAY",
                                     "KFLOOP_CNT", "MCR_PAUSE", "GOTO_MCR",  "TRANSRATE", "MAX"};
const char* const kFigureType[] = {"three", "four", "six", "from", "to", "trns", "Max"};
// Serves two members of the keyframe record, allBtnStatus and kfLoopSts, so a changed text shows
// up in both rows.
const char* const kKfBtnStatus[] = {"ALL_OFF   ", "ALL_ON    ", "FROM_ON   ", "TO_ON     ", "LOOP_COUNT"};
const char* const kMinusFlg[] = {"PLUS    ", "MINUS   ", "ABSOLUTE"};
// Three states rather than a plain on/off, which is why initFlg goes through a table and not
// through on_off().
const char* const kInitFlg[] = {"OFF     ", "ON      ", "ON_UNCUR"};

// ---- help rows ------------------------------------------------------------------
int32_t dbg_pnlstate_help(int, int32_t*);
// The handlers are declared ahead of the tables because the tables point at them while the help
// handlers print the tables; one of the two has to be known first.
int32_t dbg_pnlstate_zvkbuf_tally_help(int, int32_t*);
int32_t dbg_pnlstate_zvkbuf_tally_aux(int, int32_t*);
int32_t dbg_pnlstate_zvkbuf_rd_help(int, int32_t*);
int32_t dbg_pnlstate_zvkbuf_rd_aux(int, int32_t*);
int32_t dbg_pnlstate_pnlbuf_help(int, int32_t*);
int32_t dbg_pnlstate_pnlbuf_tb(int, int32_t*);
int32_t dbg_pnlstate_pnlbuf_tb_jd_tky(int, int32_t*);
int32_t dbg_pnlstate_pnlbuf_me_xpt(int, int32_t*);
int32_t dbg_pnlstate_pnlbuf_aux_xpt(int, int32_t*);
int32_t dbg_pnlstate_pnlbuf_router(int, int32_t*);
int32_t dbg_pnlstate_pnlbuf_nu(int, int32_t*);
int32_t dbg_pnlstate_pnlbuf_kf(int, int32_t*);
int32_t dbg_pnlstate_pnlbuf_macro(int, int32_t*);
int32_t dbg_pnlstate_pnlbuf_wipe(int, int32_t*);
int32_t dbg_pnlstate_pnlbuf_deleg_btn_status(int, int32_t*);
int32_t dbg_pnlstate_pnlbuf_free_bus_util_bank(int, int32_t*);

// A row holds the handler, the command name and the help text. The register and display calls pass
// no row count, so the all-null row must stay last in a table.
const DBG_FUNC pnlstate_dbg_func[] = {
    {dbg_pnlstate_help, "", "help"},
    {dbg_pnlstate_help, "help", "help"},
    {nullptr, nullptr, nullptr},
};
const DBG_FUNC pnlstate_zvkbuf_tally_dbg_func[] = {
    {dbg_pnlstate_zvkbuf_tally_help, "", "help"},
    {dbg_pnlstate_zvkbuf_tally_help, "help", "help"},
    {dbg_pnlstate_zvkbuf_tally_aux, "aux", "[0]:AUX No.[1]:ZVK No."},
    {nullptr, nullptr, nullptr},
};
const DBG_FUNC pnlstate_zvkbuf_rd_dbg_func[] = {
    {dbg_pnlstate_zvkbuf_rd_help, "", "help"},
    {dbg_pnlstate_zvkbuf_rd_help, "help", "help"},
    {dbg_pnlstate_zvkbuf_rd_aux, "aux", "[0]:AUX No.[1]:ZVK No."},
    {nullptr, nullptr, nullptr},
};
// Rows whose help text shows [0] or [1] have handlers that read argv, with indices counted from 0.
// The other handlers ignore their arguments.
const DBG_FUNC pnlstate_pnlbuf_dbg_func[] = {
    {dbg_pnlstate_pnlbuf_help, "", "help"},
    {dbg_pnlstate_pnlbuf_help, "help", "help"},
    {dbg_pnlstate_pnlbuf_tb, "tb", ""},
    {dbg_pnlstate_pnlbuf_tb_jd_tky, "tb_jd_tky", ""},
    {dbg_pnlstate_pnlbuf_me_xpt, "me_xpt", "[0]:ME"},
    {dbg_pnlstate_pnlbuf_aux_xpt, "aux_xpt", "[0]:AUX"},
    {dbg_pnlstate_pnlbuf_router, "router", "[0]:ROUTER"},
    {dbg_pnlstate_pnlbuf_nu, "nu", ""},
    {dbg_pnlstate_pnlbuf_kf, "kf", ""},
    {dbg_pnlstate_pnlbuf_macro, "macro", ""},
    {dbg_pnlstate_pnlbuf_wipe, "wipe", ""},
    {dbg_pnlstate_pnlbuf_deleg_btn_status, "DelegBtnStatus", "[0]:UtilSBox."},
    {dbg_pnlstate_pnlbuf_free_bus_util_bank, "FreeBusUtilBank", "[0]:ME[1]:Row"},
    {nullptr, nullptr, nullptr},
};

int32_t dbg_pnlstate_help(int, int32_t*) {
  DbgFuncDisplay(pnlstate_dbg_func);
  return 0;
}
int32_t dbg_pnlstate_zvkbuf_tally_help(int, int32_t*) {
  DbgFuncDisplay(pnlstate_zvkbuf_tally_dbg_func);
  return 0;
}
int32_t dbg_pnlstate_zvkbuf_rd_help(int, int32_t*) {
  DbgFuncDisplay(pnlstate_zvkbuf_rd_dbg_func);
  return 0;
}
int32_t dbg_pnlstate_pnlbuf_help(int, int32_t*) {
  DbgFuncDisplay(pnlstate_pnlbuf_dbg_func);
  return 0;
}

// ---- AUX table ----------------------------------------------------------------------
constexpr int kAuxCount = 48;
// Bytes per AUX entry: bc, ea, bus_id, then two bytes that pack two flags and the pair id. The 48
// entries therefore take the first 240 bytes of a unit's half of the image.
constexpr int kAuxBytes = 5;

const char* on_off(bool on) { return on ? "ON" : "OFF"; }

// One table entry unpacked into plain values, so that the table view and the single-entry view
// share the same bit handling. pair_id has 14 bits and ranges from 0 to 16383.
struct AuxEntry {
  uint8_t bc, ea, bus_id;
  bool use_ksrc, high_tally;
  unsigned pair_id;
};

// Does no range check: both callers in zvkbuf_tally_aux_disp() keep unit and aux within their
// limits first. For unit 0 and aux 3 it reads bytes 15 to 19.
AuxEntry aux_entry(const uint8_t* image, int unit, int aux) {
  const uint8_t* e = image + static_cast<size_t>(unit) * kZvkBufUnitBytes + static_cast<size_t>(aux) * kAuxBytes;
  // Bits 0 and 1 of byte 3 are the flags, its upper six bits are the low part of the pair id, and
  // byte 4 supplies the upper eight. Bytes 0x0E and 0x01 give use_ksrc off, high_tally on and pair
  // id 3 + 64 = 67. The unsigned cast also keeps the braced initialiser from narrowing an int.
  return AuxEntry{e[0], e[1], e[2], (e[3] & 1u) != 0, (e[3] & 2u) != 0, (e[3] >> 2) | (unsigned(e[4]) << 6)};
}

// Common body of the two AUX commands. They differ in banner and image alone, and argument
// handling is left to zvkbuf_tally_aux_disp(). The banner has to bring its own line break.
int32_t aux_cmd(int argc, int32_t* argv, const char* banner, const uint8_t* image) {
  DbgPrintf_t pf = DebuggerGetPrintf();
  pf("************************\n");
  pf("%s", banner);
  pf("************************\n");
  return zvkbuf_tally_aux_disp(argc, argv, image, pf);
}

int32_t dbg_pnlstate_zvkbuf_tally_aux(int argc, int32_t* argv) {
  return aux_cmd(argc, argv, "***** ZvkBuf_Tally *****\n", ZvkBuf_Tally);
}
// Reads ZvkBuf_R with the decoder used for ZvkBuf_Tally, so both buffers must keep the same entry
// layout.
int32_t dbg_pnlstate_zvkbuf_rd_aux(int argc, int32_t* argv) {
  return aux_cmd(argc, argv, "******* ZvkBuf_R *******\n", ZvkBuf_R);
}

// ---- panel work buffer ----------------------------------------------------------------
PnlstateLinks g_links;

// The text must end in a line break, because none is added before the closing dash line.
void title(DbgPrintf_t pf, const char* text) {
  pf("-------------------------------------------\n");
  pf("%s", text);
  pf("-------------------------------------------\n");
}

// Labels are padded and cut to 20 columns so that the bars line up. The array printers below build
// the same 20 columns out of a shorter label and an index.
void line(DbgPrintf_t pf, const char* label, const char* text) { pf("%-20.20s | %s\n", label, text); }
// The # flag adds 0x to nonzero values; zero prints as a plain 0.
void line_hex(DbgPrintf_t pf, const char* label, uint32_t v) { pf("%-20.20s | %#x\n", label, v); }

// Lets one loop print members with different text tables. The three adapters below have this
// signature and reduce the value to its low byte before the lookup, so -1 is looked up as 255.
typedef const char* (*TextOf)(int code);
const char* led_state(int c) { return Output_GetString_LedStatus(uint32_t(c) & 0xFFu); }
const char* led_button(int c) { return Output_GetString_LedButtonStatus(c & 0xFF); }
const char* led_colour(int c) { return Output_GetString_LedColorStatus(c & 0xFF); }

// 17 label columns plus "[i]" make the 20 columns of line(). This holds for one-digit indices; the
// longest arrays printed this way have 8 elements.
void lines(DbgPrintf_t pf, const char* label, const int32_t* v, int n, TextOf text) {
  for (int i = 0; i < n; ++i) pf("%-17.17s[%d] | %s\n", label, i, text(v[i]));
}
template <size_t N>
void lines(DbgPrintf_t pf, const char* label, const int32_t (&v)[N], TextOf text) {
  // Takes the count from the array type, so a resized member needs no change at the call. The
  // extra argument selects the pointer overload above.
  lines(pf, label, v, static_cast<int>(N), text);
}

template <size_t N>
void signed_bytes(DbgPrintf_t pf, const char* label, const int8_t (&v)[N], const char* fmt = "%-16.16s[%2d] | %#x\n") {
  // The value is sign-extended to 32 bits before it is shown as hex, so -1 prints as 0xffffffff
  // and not 0xff. The label's 16 columns and the four of "[%2d]" again make 20, with room for
  // DurNM's two-digit indices.
  for (size_t i = 0; i < N; ++i) pf(fmt, label, static_cast<int>(i), static_cast<uint32_t>(static_cast<int32_t>(v[i])));
}

// A text buffer of the panel logic, shown up to its first NUL or its end.
template <size_t N>
void text_line(DbgPrintf_t pf, const char* label, const char (&buf)[N]) {
  // One byte larger than the source, so that a buffer filled to its end without a NUL still gets a
  // terminator. Copying exactly N bytes keeps the read inside the member.
  char t[N + 1];
  memcpy(t, buf, N);
  t[N] = '\0';
  line(pf, label, t);
}

// Members of the trackball block shown with the same text function, in
// the order of the dump.
#define TB_ROW(m) {#m, offsetof(PnlstateTb_t, m), sizeof(PnlstateTb_t::m) / sizeof(int32_t)}
// Describes a member by name, byte offset and number of int32_t elements. The count is the
// member's size divided by four, and tb_rows() reads the data as int32_t, so only int32_t members
// and arrays of them may be listed.
struct TbRow {
  const char* label;
  size_t offset;
  size_t count;
};
// The order here is the order of the printed rows, whatever the order in the struct. A member
// added to PnlstateTb_t does not appear in the dump until it is listed here or in kTbColours.
const TbRow kTbButtons[] = {
    TB_ROW(dme),        TB_ROW(menu),      TB_ROW(runCtrl),    TB_ROW(local),         TB_ROW(glb),
    TB_ROW(src),        TB_ROW(trgt),      TB_ROW(xyz),        TB_ROW(dmeRegion),     TB_ROW(fine),
    TB_ROW(loop),       TB_ROW(recue),     TB_ROW(fmloop),     TB_ROW(rec),           TB_ROW(starttc),
    TB_ROW(stoptc),     TB_ROW(stboff),    TB_ROW(stop),       TB_ROW(cue),           TB_ROW(rew),
    TB_ROW(play),       TB_ROW(var),       TB_ROW(jog),        TB_ROW(shtl),          TB_ROW(ff),
    TB_ROW(allstop),    TB_ROW(SwerRegion), TB_ROW(ResizerME), TB_ROW(ResizerKEY),    TB_ROW(ResizerXYZ),
    TB_ROW(ResizerRotXYZ), TB_ROW(ResizerXYZCTR),
};
// Kept apart from the button table because these values need led_colour() instead of led_button().
// A member put in the wrong table would still compile but print texts of the other kind.
const TbRow kTbColours[] = {
    TB_ROW(srcCol),       TB_ROW(trgtCol),      TB_ROW(loopCol),       TB_ROW(recueCol),        TB_ROW(fmloopCol),
    TB_ROW(recCol),       TB_ROW(starttcCol),   TB_ROW(stoptcCol),     TB_ROW(stboffCol),       TB_ROW(stopCol),
    TB_ROW(cueCol),       TB_ROW(rewCol),       TB_ROW(playCol),       TB_ROW(fineCol),         TB_ROW(varCol),
    TB_ROW(jogCol),       TB_ROW(shtlCol),      TB_ROW(ffCol),         TB_ROW(allstopCol),      TB_ROW(dmeCol),
    TB_ROW(localCol),     TB_ROW(glbCol),       TB_ROW(menuCol),       TB_ROW(runCtrlCol),      TB_ROW(ResizerMEcol),
    TB_ROW(ResizerKEYcol), TB_ROW(ResizerXYZcol), TB_ROW(ResizerRotXYZcol), TB_ROW(ResizerXYZCTRcol),
    TB_ROW(dmeRegionCol), TB_ROW(xyzCol),
};
#undef TB_ROW

template <size_t N>
void tb_rows(DbgPrintf_t pf, const PnlstateTb_t& tb, const TbRow (&rows)[N], TextOf text) {
  // The offsets are in bytes, so the record is addressed through a byte pointer before the cast
  // back to int32_t.
  const auto* base = reinterpret_cast<const uint8_t*>(&tb);
  for (const TbRow& r : rows) {
    const auto* v = reinterpret_cast<const int32_t*>(base + r.offset);
    // A single value prints without an index and an array gets one row per element: dme gives one
    // row, while xyz gives xyz[0] to xyz[2].
    if (r.count == 1)
      line(pf, r.label, text(*v));
    else
      lines(pf, r.label, v, static_cast<int>(r.count), text);
  }
}

int32_t dbg_pnlstate_pnlbuf_tb(int, int32_t*) {
  // Zeroed first, so an empty slot, or a getter that fills just part of the record, leaves defined
  // values to print. The tb_jd_tky and kf commands do the same.
  PnlstateTb_t tb{};
  if (g_links.PnlBuf_GetTb) g_links.PnlBuf_GetTb(&tb);
  // Fetching is kept apart from formatting: the dump function takes a finished record, so other
  // code can print one without using the slots.
  pnlbuf_tb_disp(tb, DebuggerGetPrintf());
  return 0;
}
int32_t dbg_pnlstate_pnlbuf_tb_jd_tky(int, int32_t*) {
  PnlstateTbTky_t t{};
  if (g_links.PnlBuf_GetTbTky) g_links.PnlBuf_GetTbTky(&t);
  pnlbuf_tb_jd_tky_disp(t, DebuggerGetPrintf());
  return 0;
}
int32_t dbg_pnlstate_pnlbuf_kf(int, int32_t*) {
  PnlstateKf_t kf{};
  if (g_links.PnlBuf_GetKf) g_links.PnlBuf_GetKf(&kf);
  pnlbuf_kf_disp(kf, DebuggerGetPrintf());
  return 0;
}

// Title-only dumps: an index below its limit is taken as given (a
// negative one too, shown by its low byte), any other value shows 0.
int32_t arg_index(int argc, const int32_t* argv, int n, int32_t limit) {
  // argc must exceed n before argv[n] is read. With one argument, index 1 counts as missing and
  // gives 0.
  if (argc <= n || !argv) return 0;
  // The limit is exclusive: with limit 12, argument 11 stays 11 and 12 becomes 0.
  return argv[n] < limit ? argv[n] : 0;
}
// The format may have no, one or two %d. Both values are passed regardless, and printf-style
// functions ignore arguments beyond the conversions. The format must end in a line break for
// title().
void title_only(const char* fmt, int a, int b = 0) {
  DbgPrintf_t pf = DebuggerGetPrintf();
  char t[64];
  // The mask keeps the low byte, so -1 appears as 255. The limits used by the callers stay below
  // 256, so an index from 0 up is not altered. The longest title has 33 characters and fits the
  // buffer.
  snprintf(t, sizeof t, fmt, a & 0xFF, b & 0xFF);
  title(pf, t);
  pf("\n");
}
int32_t dbg_pnlstate_pnlbuf_me_xpt(int argc, int32_t* argv) {
  title_only("PnlBuf.me_xpt[%d]\n", arg_index(argc, argv, 0, 12));
  return 0;
}
int32_t dbg_pnlstate_pnlbuf_aux_xpt(int argc, int32_t* argv) {
  title_only("PnlBuf.aux_xpt[%d]\n", arg_index(argc, argv, 0, 2));
  return 0;
}
int32_t dbg_pnlstate_pnlbuf_router(int argc, int32_t* argv) {
  title_only("PnlBuf.router[%d]\n", arg_index(argc, argv, 0, 2));
  return 0;
}
// 228 is the largest limit passed to arg_index(), so 227 is the highest index shown as given.
int32_t dbg_pnlstate_pnlbuf_deleg_btn_status(int argc, int32_t* argv) {
  title_only("PnlBuf.DelegBtnStatus[%d]\n", arg_index(argc, argv, 0, 228));
  return 0;
}
int32_t dbg_pnlstate_pnlbuf_free_bus_util_bank(int argc, int32_t* argv) {
  // The two arguments are checked independently: 11 and 4 give [11][0], since only the second
  // reaches its limit.
  title_only("PnlBuf.FreeBusUtilBank[%d][%d]\n", arg_index(argc, argv, 0, 12), arg_index(argc, argv, 1, 4));
  return 0;
}
int32_t dbg_pnlstate_pnlbuf_nu(int, int32_t*) {
  title_only("PnlBuf.nu\n", 0);
  return 0;
}
int32_t dbg_pnlstate_pnlbuf_macro(int, int32_t*) {
  title_only("PnlBuf.macro\n", 0);
  return 0;
}
int32_t dbg_pnlstate_pnlbuf_wipe(int, int32_t*) {
  title_only("PnlBuf.wipe\n", 0);
  return 0;
}

}  // namespace

// ---- texts ------------------------------------------------------------------------------
const char* Pnlstate_GetString_PnlDevSelectMode(uint32_t c) { return code_text(kSelectMode, c); }
const char* Pnlstate_GetString_PnlDevStatusMode(uint32_t c) { return code_text(kStatusMode, c); }
const char* Pnlstate_GetString_TbCmd2No(uint32_t c) { return code_text(kTbCmd2No, c); }
const char* Pnlstate_GetString_TenkeyResizerCmdCode(uint32_t c) { return code_text(kResizerCmd, c); }
const char* Pnlstate_GetString_KfTkLinkStatus(uint32_t c) { return code_text(kTkLinkStatus, c); }
const char* Pnlstate_GetString_KfFigureType(uint32_t c) { return code_text(kFigureType, c); }
const char* Pnlstate_GetString_KfBtnStatus(uint32_t c) { return code_text(kKfBtnStatus, c); }
const char* Pnlstate_GetString_KfTkLinkStatus_MinusFlg(uint32_t c) { return code_text(kMinusFlg, c); }
const char* Pnlstate_GetString_KfTkLinkStatus_InitFlg(uint32_t c) { return code_text(kInitFlg, c); }

// ---- dumps ------------------------------------------------------------------------------
int zvkbuf_tally_aux_disp(int argc, const int32_t* argv, const uint8_t* image, DbgPrintf_t pf) {
  // Checked before anything else, so a null image or print function yields no output and still
  // returns 0.
  if (!image || !pf) return 0;
  // A null argv counts as no arguments and selects the full table, 48 rows for each unit.
  if (argc <= 0 || !argv) {
    for (int unit = 0; unit < kZvkUnits; ++unit) {
      // Units and AUX numbers are printed from 1 although the arguments count from 0, so argument
      // 0 shows as ZVK1 or AUX 1.
      pf("ZVK%d\n", unit + 1);
      pf("AUX  bc  ea  bus_id  use_ksrc  high_tally  pair_id\n");
      for (int aux = 0; aux < kAuxCount; ++aux) {
        const AuxEntry e = aux_entry(image, unit, aux);
        pf("%3d  ", aux + 1);
        pf("%2x  ", e.bc);
        pf("%2x  ", e.ea);
        pf("%6x  ", e.bus_id);
        pf("%-8.8s  ", on_off(e.use_ksrc));
        pf("%-10.10s  ", on_off(e.high_tally));
        pf("%7d  ", e.pair_id);
        pf("\n");
      }
      pf("\n");
    }
    return 0;
  }
  // An argument outside its range falls back to 0 without a message, independently of the other
  // one: 50 and 1 show AUX 1 of ZVK2. The lower bound matters as well, since a negative index
  // would read before the table.
  const int aux = (argv[0] >= 0 && argv[0] < kAuxCount) ? argv[0] : 0;
  const int unit = (argc >= 2 && argv[1] >= 0 && argv[1] < kZvkUnits) ? argv[1] : 0;
  const AuxEntry e = aux_entry(image, unit, aux);
  pf("ZVK%d\n", unit + 1);
  pf("AUX%2d\n", aux + 1);
  pf("bc         : %3x\n", e.bc);
  pf("ea         : %3x\n", e.ea);
  pf("bus_id     : %3x\n", e.bus_id);
  pf("use_ksrc   : %-3.3s\n", on_off(e.use_ksrc));
  pf("high_tally : %-3.3s\n", on_off(e.high_tally));
  pf("pair_id    : %3d\n", e.pair_id);
  pf("\n");
  return 0;
}

// Prints the table-driven members first, then the remaining ones by hand because their types and
// texts vary. The order of the calls is the order of the output.
void pnlbuf_tb_disp(const PnlstateTb_t& tb, DbgPrintf_t pf) {
  title(pf, "PnlBuf.tb\n");
  tb_rows(pf, tb, kTbButtons, led_button);
  tb_rows(pf, tb, kTbColours, led_colour);
  line(pf, "ResizerLocAsp", Pnlstate_GetString_TenkeyResizerCmdCode(uint32_t(tb.ResizerLocAsp)));
  line_hex(pf, "dme_sel_status", uint32_t(tb.dme_sel_status));
  line_hex(pf, "Swer_sel_status", uint32_t(tb.Swer_sel_status));
  line_hex(pf, "SwerMode_status", uint32_t(tb.SwerMode_status));
  line_hex(pf, "local_glb_sel_status", uint32_t(tb.local_glb_sel_status));
  line(pf, "select_mode", Pnlstate_GetString_PnlDevSelectMode(tb.select_mode));
  line_hex(pf, "dme_ref", tb.dme_ref);
  line(pf, "select_id", Pnlstate_GetString_TbCmd2No(tb.select_id));
  // The switch bytes convert to bool, so a nonzero value prints ON, not just 1.
  line(pf, "FineSw", on_off(tb.FineSw));
  line(pf, "RecSw", on_off(tb.RecSw));
  line(pf, "Dev_in", on_off(tb.Dev_in));
  line(pf, "initial_flag", on_off(tb.initial_flag));
  line_hex(pf, "blockNum", tb.blockNum);
  line_hex(pf, "dev_sel_check", uint32_t(tb.dev_sel_check));
  line_hex(pf, "dev_select", uint32_t(tb.dev_select));
  line_hex(pf, "dev_ref", uint32_t(tb.dev_ref));
  line_hex(pf, "fm_select", uint32_t(tb.fm_select));
  line(pf, "dev_status", Pnlstate_GetString_PnlDevStatusMode(uint32_t(tb.dev_status)));
  // The fx block's xyz uses the LED state texts, while the xyz member outside it goes through
  // led_button() in the table above.
  lines(pf, "fx.xyz", tb.fx.xyz, led_state);
  lines(pf, "fx.DELE", tb.fx.DELE, led_button);
  lines(pf, "fx.DELEcol", tb.fx.DELEcol, led_colour);
  // Prints 40 rows, with j running fastest. The 14 label columns and the six of "[i][j]" make up
  // the usual 20.
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 8; ++j) pf("%-14.14s[%d][%d] | %s\n", "fx.ID", i, j, led_state(tb.fx.ID[i][j]));
  for (int i = 0; i < 4; ++i) pf("%-17.17s[%d] | %f\n", "tb_data.wkXYZ", i, static_cast<double>(tb.tb_data.wkXYZ[i]));
  signed_bytes(pf, "RegionNM", tb.RegionNM);
  signed_bytes(pf, "RegNO", tb.RegNO);
  signed_bytes(pf, "RegNM", tb.RegNM, "%-16.17s[%2d] | %#x\n");
  signed_bytes(pf, "DurNM", tb.DurNM);
  signed_bytes(pf, "CurKF", tb.CurKF);
  signed_bytes(pf, "CurTM", tb.CurTM);
  line(pf, "Js_ShiftSw", tb.Js_ShiftSw ? "TRUE" : "FALSE");
  pf("\n");
}

void pnlbuf_tb_jd_tky_disp(const PnlstateTbTky_t& t, DbgPrintf_t pf) {
  title(pf, "PnlBuf.tb_js_tky\n");
  // The int16_t and uint8_t members are promoted to int when passed to the print function, so %d
  // suits them without a cast.
  pf("%-20.20s | %d\n", "TkyInteger", t.TkyInteger);
  pf("%-20.20s | %d\n", "TkyDecimal", t.TkyDecimal);
  pf("%-20.20s | %d\n", "TkyDecimal_pos", t.TkyDecimal_pos);
  pf("%-20.20s | %d\n", "PointFlag", t.PointFlag);
  pf("%-20.20s | %d\n", "SignFlag", t.SignFlag);
  pf("%-20.20s | %d\n", "EditFlag", t.EditFlag);
  // A heading row without a value; the "+-" labels below it show the parts that belong to it.
  pf("%-20.20s | \n", "kyDispBuf");
  text_line(pf, " +- dispInputBuf", t.dispInputBuf);
  pf("%-20.20s | %d\n", " +- tcSelect", t.tcSelect);
  pf("\n");
}

// The labels draw a tree: rows with " |   +-" belong to tkDispBuf, and those with " +-" belong to
// tkLink. The rows must stay in this order for the tree to read correctly.
void pnlbuf_kf_disp(const PnlstateKf_t& kf, DbgPrintf_t pf) {
  title(pf, "PnlBuf.kf\n");
  line(pf, "tkLinkStatus", Pnlstate_GetString_KfTkLinkStatus(kf.tkLinkStatus));
  pf("%-20.20s | \n", "tkLink");
  pf("%-20.20s | \n", " +- tkDispBuf");
  text_line(pf, " |   +- dispInputBuf", kf.dispInputBuf);
  pf("%-20.20s | %#2x\n", " |   +- tcSelect", kf.tcSelect);
  text_line(pf, " +- readBuf", kf.readBuf);
  line(pf, " +- minusFlg", Pnlstate_GetString_KfTkLinkStatus_MinusFlg(kf.minusFlg));
  // Widened through int32_t so that the sign is kept: -1 prints as 0xffffffff.
  line_hex(pf, " +- inputBufSize", static_cast<uint32_t>(static_cast<int32_t>(kf.inputBufSize)));
  line(pf, " +- figureType", Pnlstate_GetString_KfFigureType(kf.figureType));
  line(pf, " +- initFlg", Pnlstate_GetString_KfTkLinkStatus_InitFlg(kf.initFlg));
  text_line(pf, " +- inputBuf", kf.inputBuf);
  line(pf, "allBtnStatus", Pnlstate_GetString_KfBtnStatus(kf.allBtnStatus));
  for (int i = 0; i < 2; ++i) pf("%-16.16s[%2d] | %#-04x\n", "selectedRange", i, kf.selectedRange[i]);
  line(pf, "toStartFlg", kf.toStartFlg ? "READY" : "STILL");
  line(pf, "kfLoopSts", Pnlstate_GetString_KfBtnStatus(kf.kfLoopSts));
  for (int i = 0; i < 2; ++i) pf("%-16.16s[%2d] | %#-04x\n", "kfLoopRng", i, kf.kfLoopRng[i]);
  pf("%-20.20s | %d\n", "kfLoopCount", kf.kfLoopCount);
  line(pf, "SetFromToRange", on_off(kf.SetFromToRange != 0));
  pf("\n");
}

// Returns the one shared instance by reference, so setting a slot takes effect at the next
// command. Slots start out null.
PnlstateLinks& Pnlstate_Links() { return g_links; }

// ---- registration -------------------------------------------------------------------------
void PnlstateZvkbufDebugCommandInstall() {
  DbgFuncRegister("pnlstate.zvkbuf.rd", pnlstate_zvkbuf_rd_dbg_func);
  DbgFuncRegister("pnlstate.zvkbuf.tally", pnlstate_zvkbuf_tally_dbg_func);
}

void PnlstatePnlbufDebugCommandInstall() { DbgFuncRegister("pnlstate.pnlbuf", pnlstate_pnlbuf_dbg_func); }

// The pnlstate table itself holds just the help rows; the dumps live in the subgroups, each
// registered by its own function. A new subgroup needs a call here, because this is the function
// that the install hook runs.
void PnlstateDebugCommandInstall() {
  DbgFuncRegister("pnlstate", pnlstate_dbg_func);
  PnlstateZvkbufDebugCommandInstall();
  PnlstateQdebufDebugCommandInstall();
  PnlstatePnlbufDebugCommandInstall();
}
