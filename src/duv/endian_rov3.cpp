// Byte-order rules of the ROV3 switcher command set (protocol 10), by the
// group in byte 3.  Bytes 1-2 are the length (most significant byte first
// on the wire; the panel may store it least significant byte first).
#include "duv/endian.h"
#include "duv/endian_rules.h"

namespace ec {
namespace {

// A table's base is the place logged when no row matches a key, and row i, counted from 0, logs
// base + 1 + i. The A300-A3FF row of kDmelRows has index 4, so it logs 1560 + 1 + 4 = 1565. A row
// inserted in the middle of a table therefore shifts the number logged for every row after it.
enum : int {
  PL_ROV3 = 1000,
  PL_ME = 1100,
  PL_E300 = 1400,
  PL_E400 = 1450,
  PL_CS1 = 1500,
  PL_CS2 = 1520,
  PL_AUX = 1540,
  PL_PREV = 1550,
  PL_DMEL = 1560,
  PL_SYS = 1580,
  PL_EFILE3 = 1650,
  PL_STALLY = 1700,
  PL_GPI = 1710,
  PL_VPROC = 1720,
  // Marks the upper limit for the last table's rows; no check logs it.
  PL_END = 1800,
};

// The length is swapped only when byte 1 is 2 or more, so a packet already in wire order keeps it.
// For length 12, bytes 0C 00 become 00 0C, while 00 0C stays as it is. The test tells the two
// orders apart for lengths up to 511 whose low byte is at least 2.
#define LSI_R(lo, hi) EC_R(lo, hi, C_ANY, EC_LSI)
// A row without operations still matters: the match makes Apply return 1 with the packet
// untouched, where a key without a row would be logged as a violation.
#define NONE_R(lo, hi) EC_R(lo, hi, C_ANY)
// The length is swapped without a test, so the panel must have stored it low byte first. 0C 00
// becomes 00 0C, but 00 0C would become 0C 00.
#define LS_R(lo, hi) EC_R(lo, hi, C_ANY, EC_LS)

// ME groups 00-3F, key = byte 4 << 8 | byte 5.
const Rule kMeRows[] = {
    LSI_R(0x2800, 0x2800), LSI_R(0x3000, 0x3000), LSI_R(0x3003, 0x3003), LSI_R(0x3006, 0x3006),
    LSI_R(0x3015, 0x3015), LSI_R(0x3017, 0x3017), LSI_R(0x3022, 0x3023), LSI_R(0x308E, 0x308E),
    LSI_R(0x30A8, 0x30A8), LSI_R(0x30B9, 0x30B9), LSI_R(0x30BB, 0x30BD), LSI_R(0x3104, 0x3104),
    LSI_R(0x3108, 0x3108), LSI_R(0x310C, 0x310C), LSI_R(0x3188, 0x318D), LSI_R(0x3199, 0x3199),
    LSI_R(0x31AF, 0x31AF), LSI_R(0x3200, 0x3200), LSI_R(0x3203, 0x3204), LSI_R(0x3206, 0x3206),
    LSI_R(0x3208, 0x3208), LSI_R(0x3215, 0x3215), LSI_R(0x3217, 0x3217), LSI_R(0x3222, 0x3223),
    LSI_R(0x3288, 0x328E), LSI_R(0x3299, 0x3299), LSI_R(0x32A8, 0x32A8), LSI_R(0x32AF, 0x32AF),
    LSI_R(0x32B9, 0x32B9), LSI_R(0x32BB, 0x32BD), LSI_R(0x3300, 0x3300), LSI_R(0x3303, 0x3304),
    LSI_R(0x3306, 0x3306), LSI_R(0x3315, 0x3317), LSI_R(0x331A, 0x331A), LSI_R(0x3322, 0x3323),
    LSI_R(0x338E, 0x338E), LSI_R(0x33A8, 0x33A8), LSI_R(0x33AF, 0x33AF), LSI_R(0x33B9, 0x33BD),
    LSI_R(0x350C, 0x350C), LSI_R(0x3588, 0x358A), LSI_R(0x3600, 0x3600), LSI_R(0x3603, 0x3604),
    LSI_R(0x3606, 0x3606), LSI_R(0x3608, 0x360A), LSI_R(0x3610, 0x3611), LSI_R(0x3615, 0x3615),
    LSI_R(0x3617, 0x3617), LSI_R(0x3622, 0x3623), LSI_R(0x3626, 0x3626), LSI_R(0x3688, 0x368E),
    LSI_R(0x3699, 0x369A), LSI_R(0x36A8, 0x36AC), LSI_R(0x36AF, 0x36AF), LSI_R(0x36B9, 0x36B9),
    LSI_R(0x36BB, 0x36BD), LSI_R(0x36CA, 0x36CB), LSI_R(0x36DE, 0x36DE), LSI_R(0x3700, 0x3700),
    LSI_R(0x3703, 0x3704), LSI_R(0x3706, 0x3706), LSI_R(0x3708, 0x3708), LSI_R(0x370C, 0x370C),
    LSI_R(0x3715, 0x3715), LSI_R(0x3717, 0x3717), LSI_R(0x3722, 0x3723), LSI_R(0x3788, 0x378E),
    LSI_R(0x3799, 0x3799), LSI_R(0x37A8, 0x37A8), LSI_R(0x37AF, 0x37AF), LSI_R(0x37B9, 0x37B9),
    LSI_R(0x37BB, 0x37BD), LSI_R(0xB304, 0xB304), LSI_R(0x6002, 0x6002), LSI_R(0x6004, 0x6004),
    LSI_R(0x6088, 0x608F), LSI_R(0x609A, 0x609E), LSI_R(0x6100, 0x6103), LSI_R(0x6105, 0x6106),
    LSI_R(0x610A, 0x610B), LSI_R(0x6111, 0x6114), LSI_R(0x6128, 0x6129), LSI_R(0x6136, 0x6136),
    LSI_R(0x613C, 0x613C), LSI_R(0x613E, 0x613E), LSI_R(0x6188, 0x618F), LSI_R(0x6198, 0x619C),
    LSI_R(0x61A8, 0x61AF), LSI_R(0x61B8, 0x61BC), LSI_R(0x61C8, 0x61CC), LSI_R(0x61E8, 0x61EF),
    LSI_R(0x61F8, 0x61FE), LSI_R(0x6200, 0x620F), LSI_R(0x6288, 0x628F), LSI_R(0x6298, 0x629F),
    LSI_R(0x62A8, 0x62AF), LSI_R(0x62B8, 0x62BF), LSI_R(0x6300, 0x6300), LSI_R(0x9100, 0x9100),
    LSI_R(0x9200, 0x9200), LSI_R(0x9300, 0x9300), LSI_R(0x9400, 0x9400), LSI_R(0x9500, 0x9500),
    LSI_R(0x9600, 0x9600), LSI_R(0x9800, 0x9800), LSI_R(0x9900, 0x9900), LSI_R(0x9E05, 0x9E05),

    NONE_R(0x0000, 0x0000), NONE_R(0x1000, 0x1000), NONE_R(0x1100, 0x1100), NONE_R(0x1200, 0x1200),
    NONE_R(0x1300, 0x1300), NONE_R(0x1400, 0x1400), NONE_R(0x1500, 0x1500), NONE_R(0x1600, 0x1600),
    NONE_R(0x1800, 0x1800), NONE_R(0x1A00, 0x1A01), NONE_R(0x1A91, 0x1A93), NONE_R(0x1B00, 0x1B00),
    NONE_R(0x1B04, 0x1B04), NONE_R(0x1B15, 0x1B15), NONE_R(0x1B19, 0x1B1A), NONE_R(0x1B49, 0x1B49),
    NONE_R(0x1C00, 0x1C00), NONE_R(0x1D00, 0x1D00), NONE_R(0x1E00, 0x1E04), NONE_R(0x1E06, 0x1E06),
    NONE_R(0x1E09, 0x1E09), NONE_R(0x1E0B, 0x1E0C), NONE_R(0x2C00, 0x2C00), NONE_R(0x2D00, 0x2D00),
    NONE_R(0x2F00, 0x2F00), NONE_R(0x9A91, 0x9A93), NONE_R(0x9B28, 0x9B2A), NONE_R(0xB000, 0xB000),
    NONE_R(0xB006, 0xB006), NONE_R(0xB180, 0xB182), NONE_R(0xB200, 0xB200), NONE_R(0xB206, 0xB206),
    NONE_R(0xB280, 0xB282), NONE_R(0xB300, 0xB300), NONE_R(0xB306, 0xB306), NONE_R(0xB600, 0xB600),
    NONE_R(0xB606, 0xB606), NONE_R(0xB681, 0xB682), NONE_R(0xB691, 0xB691), NONE_R(0xB6A7, 0xB6A7),
    NONE_R(0xB700, 0xB700), NONE_R(0xB706, 0xB706), NONE_R(0xE10A, 0xE10B), NONE_R(0xE128, 0xE129),
    NONE_R(0xE13C, 0xE13C), NONE_R(0xE180, 0xE187), NONE_R(0xE190, 0xE194), NONE_R(0xE20C, 0xE20C),
    NONE_R(0xE280, 0xE284), NONE_R(0xE287, 0xE287), NONE_R(0xE290, 0xE291),

    EC_R(0x6400, 0x6400, C_LEN2, EC_LS, EC_SW(7)), NONE_R(0x6400, 0x6400),
    EC_R(0x8000, 0x8000, C_ANY, EC_LS, EC_SRC(8)),
    EC_R(0x9000, 0x9000, C_ANY, EC_LS, Op{OP_NEXTTR, 7, 0}, EC_BR(8, 2)),
    EC_R(0x9700, 0x9700, C_ANY, EC_LAY(L_SWAP_8_9)), EC_R(0x9B00, 0x9B00, C_ANY, EC_LAY(L_SWAP_8_9)),
    EC_R(0xA800, 0xA800, C_ANY, EC_LAY(L_SWAP_8_9)), EC_R(0xAD00, 0xAD00, C_ANY, EC_LAY(L_SWAP_8_9)),
    LS_R(0x9A00, 0x9A01), LS_R(0x9B04, 0x9B04), LS_R(0x9E09, 0x9E0A), LS_R(0x9E0C, 0x9E0C),
    LS_R(0xE100, 0xE101), LS_R(0xE105, 0xE106), LS_R(0xE114, 0xE114), LS_R(0xE200, 0xE200),
    LS_R(0xE203, 0xE203), LS_R(0xE20A, 0xE20A),
    // The keyer's on/off functions build these key commands with their
    // length low byte first, like their neighbours above.
    LS_R(0xE002, 0xE002), LS_R(0xE004, 0xE004), LS_R(0xE112, 0xE113),
    EC_R(0x9C00, 0x9C00, C_B8_0, EC_LS, EC_NIB(9), EC_NIB(10)),
    EC_R(0x9C00, 0x9C00, C_B8_1_6, EC_LS),
    EC_R(0x9C00, 0x9C00, C_ANY, EC_LOG),
    EC_R(0x9E03, 0x9E03, C_ANY, EC_LS, EC_PR(8), EC_PR(9)),
};

// Resizer (E300) by byte 8 and key fill (E400) by byte 9.
const Rule kE300Rows[] = {
    EC_R(0x04, 0x04, C_LEN01), EC_R(0x14, 0x14, C_LEN01), EC_R(0x18, 0x18, C_LEN01),
    EC_R(0x24, 0x24, C_LEN01), EC_R(0x28, 0x28, C_LEN01),
    EC_R(0x04, 0x04, C_LEN2, EC_LS), EC_R(0x14, 0x14, C_LEN2, EC_LS), EC_R(0x18, 0x18, C_LEN2, EC_LS),
    EC_R(0x24, 0x24, C_LEN2, EC_LS), EC_R(0x28, 0x28, C_LEN2, EC_LS),
    EC_R(0x60, 0x60, C_LEN01), EC_R(0x68, 0x68, C_LEN01), EC_R(0x70, 0x70, C_LEN01), EC_R(0x78, 0x78, C_LEN01),
    EC_R(0x40, 0x40, C_LEN01, EC_RV(10)), EC_R(0x48, 0x48, C_LEN01, EC_RV(10)),
    EC_R(0x40, 0x40, C_LEN2, EC_LS, EC_RV(10)), EC_R(0x48, 0x48, C_LEN2, EC_LS, EC_RV(10)),
    EC_R(0x60, 0x60, C_LEN2, EC_LAY(L_SWAP_10_11)), EC_R(0x68, 0x68, C_LEN2, EC_LAY(L_SWAP_10_11)),
    EC_R(0x70, 0x70, C_LEN2, EC_LAY(L_SWAP_10_11)), EC_R(0x78, 0x78, C_LEN2, EC_LAY(L_SWAP_10_11)),
};
// The key here is byte 9 alone. Find tests byte 1 before Apply changes anything, so the length
// swap of a C_LEN2 row can't alter which row was chosen. With byte 1 below 2 the length and bytes
// 7-8 stay as they are and only the value at byte 11 is converted, if the row has one. 44 and 4C
// have a C_LEN2 row only; with a smaller byte 1 they are logged as violations and still sent.
const Rule kE400Rows[] = {
    EC_R(0x04, 0x04, C_LEN01), EC_R(0x14, 0x14, C_LEN01), EC_R(0x18, 0x18, C_LEN01),
    EC_R(0x24, 0x24, C_LEN01), EC_R(0x28, 0x28, C_LEN01),
    EC_R(0x40, 0x40, C_LEN01, EC_RV(11)), EC_R(0x48, 0x48, C_LEN01, EC_RV(11)),
    EC_R(0x60, 0x60, C_LEN01, EC_SW(11)), EC_R(0x68, 0x68, C_LEN01, EC_SW(11)),
    EC_R(0x70, 0x70, C_LEN01, EC_SW(11)), EC_R(0x78, 0x78, C_LEN01, EC_SW(11)),
    EC_R(0x04, 0x04, C_LEN2, EC_LS, EC_SW(7)), EC_R(0x14, 0x14, C_LEN2, EC_LS, EC_SW(7)),
    EC_R(0x18, 0x18, C_LEN2, EC_LS, EC_SW(7)), EC_R(0x24, 0x24, C_LEN2, EC_LS, EC_SW(7)),
    EC_R(0x28, 0x28, C_LEN2, EC_LS, EC_SW(7)), EC_R(0x44, 0x44, C_LEN2, EC_LS, EC_SW(7)),
    EC_R(0x4C, 0x4C, C_LEN2, EC_LS, EC_SW(7)),
    EC_R(0x40, 0x40, C_LEN2, EC_LS, EC_SW(7), EC_RV(11)), EC_R(0x48, 0x48, C_LEN2, EC_LS, EC_SW(7), EC_RV(11)),
    EC_R(0x60, 0x60, C_LEN2, EC_LS, EC_SW(7), EC_SW(11)), EC_R(0x68, 0x68, C_LEN2, EC_LS, EC_SW(7), EC_SW(11)),
    EC_R(0x70, 0x70, C_LEN2, EC_LS, EC_SW(7), EC_SW(11)), EC_R(0x78, 0x78, C_LEN2, EC_LS, EC_SW(7), EC_SW(11)),
};

// Clip stores, key = byte 4 << 8 | byte 5.
const Rule kCs1Rows[] = {
    NONE_R(0x0101, 0x0102), NONE_R(0x0300, 0x0303),
    EC_R(0x8100, 0x8100, C_ANY, EC_LAY(L_SWAP_10_11)), LS_R(0x8101, 0x8102),
    EC_R(0x8301, 0x8301, C_ANY, EC_LAY(L_SWAP_8_9)), EC_R(0x8302, 0x8302, C_ANY, EC_LAY(L_SWAP_10_11)),
    LS_R(0x8300, 0x8300), LS_R(0x8303, 0x8303),
    EC_R(0x0000, 0xFFFF, C_ANY, EC_LOGREFUSE),
};
// The second clip store takes the same read requests as the first (the
// panel reads both at link start); of its writes only 81 01 passes.
const Rule kCs2Rows[] = {
    NONE_R(0x0101, 0x0102), NONE_R(0x0300, 0x0303),
    LS_R(0x8101, 0x8101), EC_R(0x8100, 0x8100, C_ANY, EC_REFUSE), EC_R(0x8102, 0x8102, C_ANY, EC_REFUSE),
    EC_R(0x8300, 0x8303, C_ANY, EC_REFUSE),
    EC_R(0x0000, 0xFFFF, C_ANY, EC_LOGREFUSE),
};

// AUX, preview, DME link, system tally bank, GPI: key = byte 4 << 8 | byte 5.
const Rule kAuxRows[] = {NONE_R(0x1600, 0x16FF), NONE_R(0x1E00, 0x1EFF), LS_R(0x9E00, 0x9EFF)};
// The key's low half, byte 5, is here the first byte of the value being swapped, so the rows must
// span 00-FF. A0 34 12 in bytes 4-6 leaves as A0 12 34.
const Rule kPrevRows[] = {NONE_R(0x2000, 0x20FF), EC_R(0xA000, 0xA0FF, C_ANY, EC_LS, EC_SW(5))};
// The operations of a row touch separate bytes, so their order among themselves is free. In A2,
// OP_DMEL8 turns 18 at byte 8 into 11: bit 4 lands in bit 0 and bit 3 in bit 4. In A3, a left
// rotation by 5 turns 09 at byte 6 or 8 into 21, and OP_DMON turns 53 at byte 7 or 9 into 95.
const Rule kDmelRows[] = {
    NONE_R(0x2000, 0x20FF), NONE_R(0x2200, 0x23FF), NONE_R(0x2800, 0x2AFF),
    EC_R(0xA200, 0xA2FF, C_ANY, EC_LS, EC_NIB(9), EC_NIB(10), Op{OP_DMEL8, 8, 0}),
    EC_R(0xA300, 0xA3FF, C_ANY, EC_LS, EC_ROT(6, 5), EC_ROT(8, 5), Op{OP_DMON, 7, 0}, Op{OP_DMON, 9, 0}),
    LS_R(0xA800, 0xAAFF),
};
// 88 passes unchanged although its bit 7 is set, so bit 7 of the command byte alone does not
// decide whether the length is swapped.
const Rule kStallyRows[] = {NONE_R(0x8800, 0x88FF), LS_R(0xA100, 0xA1FF)};
// As in the preview table, byte 5 belongs to the swapped value, hence the full 00-FF span in both
// rows.
const Rule kGpiRows[] = {NONE_R(0x1100, 0x11FF), EC_R(0x9000, 0x90FF, C_ANY, EC_LS, EC_SW(5))};
// The four ranges together are exactly the command bytes with bit 5 set. Any other command byte in
// this group is logged as a violation and sent unchanged.
const Rule kVprocRows[] = {LSI_R(0x2000, 0x3FFF), LSI_R(0x6000, 0x7FFF), LSI_R(0xA000, 0xBFFF), LSI_R(0xE000, 0xFFFF)};

// System setup (A1).
const Rule kSysRows[] = {
    NONE_R(0x1000, 0x10FF), NONE_R(0x1900, 0x1BFF), NONE_R(0x1E00, 0x1EFF), NONE_R(0x2000, 0x20FF),
    NONE_R(0x3000, 0x30FF), NONE_R(0x3300, 0x35FF), NONE_R(0x3700, 0x39FF), NONE_R(0x9900, 0x99FF),
    NONE_R(0x9B00, 0x9BFF),
    LSI_R(0x1130, 0x1133), LSI_R(0x113C, 0x113C),
    LSI_R(0x9130, 0x9134), LSI_R(0x913C, 0x913C),
    LSI_R(0x1200, 0x1202), LSI_R(0x1204, 0x1211), LSI_R(0x1213, 0x1213), LSI_R(0x1215, 0x1215),
    LSI_R(0x121C, 0x121C), LSI_R(0x121E, 0x121E), LSI_R(0x122F, 0x122F),
    LSI_R(0x9200, 0x9202), LSI_R(0x9204, 0x9211), LSI_R(0x9213, 0x9213), LSI_R(0x9215, 0x9216),
    LSI_R(0x921C, 0x921C), LSI_R(0x921E, 0x921E), LSI_R(0x922F, 0x922F),
    LSI_R(0x2488, 0x2488), LSI_R(0xA480, 0xA480), LSI_R(0xA488, 0xA488),
    LS_R(0x8300, 0x83FF), LS_R(0x9E00, 0x9EFF), LS_R(0xB400, 0xB4FF), LS_R(0xB700, 0xB8FF),
    EC_R(0x8420, 0x8420, C_ANY, EC_LS, EC_BR(6, 8)), LS_R(0x8400, 0x84FF),
    EC_R(0xB000, 0xB0FF, C_ANY, EC_LS, EC_SW(7), EC_SW(11), EC_SW(13)),
    EC_R(0xB300, 0xB3FF, C_ANY, EC_LS, EC_SW(6)), EC_R(0xB500, 0xB5FF, C_ANY, EC_LS, EC_SW(6)),
    EC_R(0xB900, 0xB9FF, C_ANY, EC_LS, EC_SW(6)),
};

// Effect file (A2).
const Rule kEfile3Rows[] = {
    NONE_R(0x0800, 0x0804), NONE_R(0x0806, 0x0806), NONE_R(0x0808, 0x0808), NONE_R(0x080D, 0x080E),
    NONE_R(0x0880, 0x0880), NONE_R(0x0888, 0x0888),
    // Read requests (52, 53, 55, 56) keep a length already in wire order:
    // the panel builds them either way.
    EC_R(0x5200, 0x52FF, C_ANY, EC_LSI, EC_BR(5, 1), EC_BR(7, 1)),
    EC_R(0xD000, 0xD2FF, C_ANY, EC_LS, EC_BR(5, 1), EC_BR(7, 1)),
    NONE_R(0x5301, 0x5301), EC_R(0x530D, 0x530D, C_ANY, EC_LSI, EC_BR(7, 1), EC_BR(9, 1)),
    EC_R(0x530E, 0x530E, C_ANY, EC_LSI, EC_BR(6, 1), EC_BR(8, 1)),
    EC_R(0x5380, 0x5380, C_ANY, EC_LSI, EC_BR(6, 1), EC_BR(8, 1)),
    EC_R(0x5388, 0x5388, C_ANY, EC_LSI, EC_BR(6, 1), EC_BR(8, 1)),
    EC_R(0x5500, 0x56FF, C_ANY, EC_LSI, EC_BR(7, 1), EC_BR(9, 1)), EC_R(0xD400, 0xD4FF, C_ANY, EC_LAY(L_REV_7_9)),
    EC_R(0xD381, 0xD381, C_ANY, EC_LS, EC_BR(9, 1), EC_BR(11, 1)),
    NONE_R(0xD30D, 0xD30E), NONE_R(0xD380, 0xD380), NONE_R(0xD382, 0xD384), NONE_R(0xD386, 0xD388),
    NONE_R(0x1200, 0x12FF), NONE_R(0x8000, 0x80FF), NONE_R(0x8800, 0x88FF), NONE_R(0x9000, 0x90FF),
    NONE_R(0x9200, 0x92FF),
    LSI_R(0x6000, 0x7FFF), LSI_R(0xE000, 0xFFFF),
};

#undef LSI_R
#undef NONE_R
#undef LS_R

// The last argument is the first packet byte shown in a log line. Starting at 3, the line holds
// the group, both key bytes and byte 6.
EC_TABLE(kMe, "EndianConvert_ROV3_Me", kMeRows, PL_ME, 3);
// This table and the next log under the same tag as kMe, so only the place number tells them
// apart. Their selector, byte 8 or 9, lies beyond the four bytes printed.
EC_TABLE(kE300, "EndianConvert_ROV3_Me", kE300Rows, PL_E300, 3);
EC_TABLE(kE400, "EndianConvert_ROV3_Me", kE400Rows, PL_E400, 3);
EC_TABLE(kCs1, "EndianConvert_ROV3_CS1", kCs1Rows, PL_CS1, 3);
EC_TABLE(kCs2, "EndianConvert_ROV3_CS2", kCs2Rows, PL_CS2, 3);
EC_TABLE(kAux, "EndianConvert_ROV3_Aux", kAuxRows, PL_AUX, 3);
EC_TABLE(kPrev, "EndianConvert_ROV3_PREVIEW", kPrevRows, PL_PREV, 3);
EC_TABLE(kDmel, "EndianConvert_ROV3_DMEL", kDmelRows, PL_DMEL, 3);
EC_TABLE(kSys, "EndianConvert_ROV3_Setup", kSysRows, PL_SYS, 3);
EC_TABLE(kEfile3, "EndianConvert_ROV3_EFILE", kEfile3Rows, PL_EFILE3, 3);
EC_TABLE(kStally, "EndianConvert_ROV3_STALLY", kStallyRows, PL_STALLY, 3);
EC_TABLE(kGpi, "EndianConvert_ROV3_GPI", kGpiRows, PL_GPI, 3);
EC_TABLE(kVproc, "EndianConvert_ROV3_VPROC", kVprocRows, PL_VPROC, 3);

// Every check has a place number of its own: a table's rows stay below the
// next table's base.
EC_FITS(kMeRows, PL_ME, PL_E300);
EC_FITS(kE300Rows, PL_E300, PL_E400);
EC_FITS(kE400Rows, PL_E400, PL_CS1);
EC_FITS(kCs1Rows, PL_CS1, PL_CS2);
EC_FITS(kCs2Rows, PL_CS2, PL_AUX);
EC_FITS(kAuxRows, PL_AUX, PL_PREV);
// A gap of ten holds at most nine rows, because the base itself is taken by the violation line. A
// tenth row here would log 1560, which already means a violation in kDmel.
EC_FITS(kPrevRows, PL_PREV, PL_DMEL);
EC_FITS(kDmelRows, PL_DMEL, PL_SYS);
EC_FITS(kSysRows, PL_SYS, PL_EFILE3);
EC_FITS(kEfile3Rows, PL_EFILE3, PL_STALLY);
EC_FITS(kStallyRows, PL_STALLY, PL_GPI);
EC_FITS(kGpiRows, PL_GPI, PL_VPROC);
EC_FITS(kVprocRows, PL_VPROC, PL_END);

// An ME command outside the tables passes quietly when its command byte
// marks a parameter family the switcher takes in any byte order.
bool me_quiet(uint8_t b4, uint8_t b5) {
  // Bits 6 and 4 both set are enough, whatever byte 5 holds: 5x, 7x, Dx and Fx are quiet.
  if ((b4 & 0x50) == 0x50) return true;
  // Without bit 5 the rest is not quiet: 0x, 1x, 4x, 8x, 9x and Cx get a violation line.
  if (!(b4 & 0x20)) return false;
  // With neither bit 6 nor bit 4, 2x and Ax are quiet. With just one of them, 3x, 6x, Bx and Ex
  // need bit 7 of byte 5 as well: 30 90 passes quietly, while 30 10 is logged.
  return !(b4 & 0x50) || (b5 & 0x80);
}

// Converts a packet of groups 00-3F. The group number plays no part in the choice of a rule, and
// no path here refuses a packet: a command without a rule is at most logged.
int me(PktSpan& pkt) {
  const uint16_t key = static_cast<uint16_t>(pkt[4] << 8 | pkt[5]);
  // These two commands need a second key, because the position and kind of their value depend on a
  // later byte. Neither has a row in kMeRows, and an unlisted selector goes straight to the
  // violation line without asking me_quiet.
  if (key == 0xE300) return Run(kE300, pkt, pkt[8], false);
  if (key == 0xE400) return Run(kE400, pkt, pkt[9], false);
  // Find and Apply are called separately, not through Run, so that me_quiet can be asked before a
  // violation is logged. The first matching row wins, which 9C00 relies on: byte 8 of 0 also
  // converts bytes 9 and 10, 1 to 6 swaps the length only, and 7 falls to the last row, which logs
  // the packet and lets it through unchanged.
  int row = Find(kMe, pkt.view(), key, false);
  if (row >= 0) return Apply(kMe, row, pkt, false);
  // Both outcomes return 1 and leave the packet as it was; they differ only in the log line.
  return me_quiet(pkt[4], pkt[5]) ? 1 : Violation(kMe, pkt);
}

}  // namespace

// Picks a table by group, then a row by command, and rewrites the packet in place. A result of 0
// makes the caller drop its whole buffer, and only the two clip store tables can produce it.
int Rov3(PktSpan& pkt) {
  const uint8_t b3 = pkt[3];
  // The key is taken before any operation runs, since some rules rewrite byte 5 itself.
  const uint16_t key = static_cast<uint16_t>(pkt[4] << 8 | pkt[5]);
  if (b3 <= 0x3F) return me(pkt);
  const RuleTable* t = nullptr;
  switch (b3) {
    // Both clip store tables end in a row matching every key, so an unlisted command is logged and
    // refused by that row and Run never reports a violation for them. New rows must go above it.
    // An unlisted command logs place 1509 in the first store and 1527 in the second.
    case 0x40: t = &kCs1; break;
    case 0x41: t = &kCs2; break;
    case 0x80: t = &kAux; break;
    case 0x82: t = &kPrev; break;
    case 0xA0: t = &kDmel; break;
    // The row for 8420 must stay ahead of 8400-84FF. In the other order the wide row would match
    // first, and the bit-mapped bytes from 6 on would go out in the panel's bit order.
    case 0xA1: t = &kSys; break;
    // D400-D4FF uses a layout string in place of separate operations: counted from byte 1, it
    // swaps bytes 1-2, keeps 3-6, bit-reverses 7, keeps 8 and bit-reverses 9.
    case 0xA2: t = &kEfile3; break;
    case 0xA3: t = &kStally; break;
    case 0xA4: t = &kGpi; break;
    case 0xA5: t = &kVproc; break;
    // An unknown group is logged but still sent, with its length and fields as the panel stored
    // them.
    default:
      EndianConvert_yp("EndianConvert_ROV3", PL_ROV3, pkt.view(), 3);
      return 1;
  }
  // Every case above sets t and the default returns, so t is not null here. The write flag is
  // always false for this protocol: reads and writes are told apart by the key ranges. A row with
  // condition C_WROPS added to these tables would match, but Apply would return before running its
  // operations.
  return Run(*t, pkt, key, false);
}

}  // namespace ec
