// Byte-order rules of the VUR2 switcher command set (protocol 3), by the
// group in byte 2.  Byte 3 is the command (bit 7: write or status).
#include "duv/endian.h"
#include "duv/endian_rules.h"

namespace ec {
namespace {

// Each base starts the place numbers of one table or check, so frame memory row 0 logs as 251. A
// table that outgrows its gap needs the bases after it moved up. PL_END only bounds the effect
// file rows.
enum : int {
  PL_SSP = 100,
  PL_AUX = 110,
  PL_PRESET = 120,
  PL_PREVIEW = 130,
  PL_XPT_MISC = 140,
  PL_DMELINK = 150,
  PL_CCR = 170,
  PL_FM = 250,
  PL_SETUP = 350,
  PL_EFILE = 420,
  PL_END = 450,
};

// Frame memory, key = (byte 3 | 80) << 8 | byte 4.
const Rule kFmRows[] = {
    EC_R(0x8011, 0x8011, C_WROPS, EC_SRC(5)),
    EC_R(0x8012, 0x8014, C_ANY), EC_R(0x8018, 0x8018, C_ANY),
    EC_R(0x8020, 0x8020, C_ANY), EC_R(0x8022, 0x8022, C_ANY), EC_R(0x8024, 0x8024, C_ANY),
    EC_R(0x8026, 0x8026, C_ANY), EC_R(0x8028, 0x8028, C_ANY), EC_R(0x802A, 0x802A, C_ANY),
    EC_R(0x802C, 0x802C, C_ANY), EC_R(0x802E, 0x802E, C_ANY), EC_R(0x8030, 0x8030, C_ANY),
    EC_R(0x8032, 0x8032, C_ANY), EC_R(0x8080, 0x8080, C_ANY), EC_R(0x80A0, 0x80A0, C_ANY),
    EC_R(0x8081, 0x8081, C_ANY, EC_SW(5)),
    EC_R(0x8100, 0x8100, C_ANY), EC_R(0x811B, 0x811B, C_ANY),
    EC_R(0x8118, 0x8118, C_WROPS, EC_SW(7)),
    EC_R(0x8119, 0x8119, C_WROPS, EC_SW(6)),
    EC_R(0x8183, 0x8183, C_ANY, EC_SW(5)), EC_R(0x8185, 0x8185, C_ANY, EC_SW(5)),
    EC_R(0x8800, 0x88FF, C_ANY),
    EC_R(0x8400, 0x8400, C_ANY), EC_R(0x8402, 0x8402, C_ANY),
    EC_R(0x9000, 0x9000, C_WROPS, EC_SW(5)), EC_R(0x9088, 0x908D, C_WROPS, EC_SW(5)),
    EC_R(0x9099, 0x909A, C_WROPS, EC_SW(5)), EC_R(0x90A0, 0x90A4, C_WROPS, EC_SW(5)),
    EC_R(0x90A8, 0x90AC, C_WROPS, EC_SW(5)), EC_R(0x90AF, 0x90AF, C_WROPS, EC_SW(5)),
    EC_R(0x90B1, 0x90B1, C_WROPS, EC_SW(5)), EC_R(0x90B3, 0x90B5, C_WROPS, EC_SW(5)),
    EC_R(0x90B9, 0x90BD, C_WROPS, EC_SW(5)), EC_R(0x90C2, 0x90C3, C_WROPS, EC_SW(5)),
    EC_R(0x90CA, 0x90CB, C_WROPS, EC_SW(5)), EC_R(0x90D6, 0x90D6, C_WROPS, EC_SW(5)),
    EC_R(0x90DE, 0x90DE, C_WROPS, EC_SW(5)),
    EC_R(0x9086, 0x9086, C_WROPS, EC_SW(5), EC_SW(7)), EC_R(0x908E, 0x908E, C_WROPS, EC_SW(5), EC_SW(7)),
    EC_R(0x9003, 0x9004, C_ANY), EC_R(0x9006, 0x9006, C_ANY), EC_R(0x9008, 0x900A, C_ANY),
    EC_R(0x900C, 0x900C, C_ANY), EC_R(0x9010, 0x9011, C_ANY), EC_R(0x9015, 0x9017, C_ANY),
    EC_R(0x901A, 0x901A, C_ANY), EC_R(0x9022, 0x9023, C_ANY), EC_R(0x9026, 0x9026, C_ANY),
    EC_R(0x9804, 0x9804, C_ANY), EC_R(0x981A, 0x981A, C_ANY),
    EC_R(0x98A7, 0x98A7, C_WROPS, EC_SW(5)), EC_R(0x98AF, 0x98AF, C_WROPS, EC_SW(5)),
    EC_R(0x98F0, 0x98F0, C_WROPS, EC_SW(5)), EC_R(0x98F8, 0x98F8, C_WROPS, EC_SW(5)),
    EC_R(0xA000, 0xA007, C_ANY),
    EC_R(0xA800, 0xA807, C_B5_80_88),
    EC_R(0xC000, 0xC007, C_ANY, EC_SW(14)),
    EC_R(0xC100, 0xC107, C_ANY, EC_SW(6)),
    EC_R(0xC200, 0xC213, C_WROPS, EC_SW(6)), EC_R(0xC300, 0xC313, C_WROPS, EC_SW(6)),
    EC_R(0xC400, 0xC413, C_WROPS, EC_SW(6)), EC_R(0xC200, 0xC4FF, C_RD),
};

// Color correctors, key = (byte 3 << 8 | byte 4) | 8000.
const Rule kCcrRows[] = {
    EC_R(0xA108, 0xA108, C_ANY, EC_SW(5)), EC_R(0xA10A, 0xA10C, C_ANY, EC_SW(5)),
    EC_R(0xB009, 0xB00B, C_ANY, EC_SW(5)), EC_R(0xB019, 0xB01B, C_ANY, EC_SW(5)),
    EC_R(0xB029, 0xB02B, C_ANY, EC_SW(5)), EC_R(0xB039, 0xB03B, C_ANY, EC_SW(5)),
    EC_R(0xB308, 0xB309, C_ANY, EC_SW(5)), EC_R(0xB318, 0xB319, C_ANY, EC_SW(5)),
    EC_R(0xB328, 0xB329, C_ANY, EC_SW(5)), EC_R(0xB338, 0xB339, C_ANY, EC_SW(5)),
    EC_R(0xB348, 0xB34A, C_ANY, EC_SW(5)), EC_R(0xB358, 0xB35A, C_ANY, EC_SW(5)),
    EC_R(0xB368, 0xB36A, C_ANY, EC_SW(5)), EC_R(0xB378, 0xB37A, C_ANY, EC_SW(5)),
    EC_R(0xB388, 0xB38A, C_ANY, EC_SW(5)), EC_R(0xB398, 0xB39A, C_ANY, EC_SW(5)),
    EC_R(0xB3A8, 0xB3AB, C_ANY, EC_SW(5)), EC_R(0xB408, 0xB40C, C_ANY, EC_SW(5)),
    EC_R(0xB508, 0xB50C, C_ANY, EC_SW(5)), EC_R(0xD308, 0xD30C, C_ANY, EC_SW(5)),
    EC_R(0xD408, 0xD40C, C_ANY, EC_SW(5)),
    EC_R(0xC100, 0xC100, C_WROPS, EC_SW(5)), EC_R(0xC200, 0xC200, C_WROPS, EC_SW(5)),
    EC_R(0x8000, 0x8000, C_ANY), EC_R(0x8100, 0x8100, C_ANY), EC_R(0x9000, 0x9000, C_ANY),
    EC_R(0x9010, 0x9012, C_ANY), EC_R(0x9300, 0x9300, C_ANY), EC_R(0x9310, 0x9311, C_ANY),
    EC_R(0x9320, 0x9320, C_ANY), EC_R(0x9400, 0x9400, C_ANY), EC_R(0x9500, 0x9500, C_ANY),
    EC_R(0xC103, 0xC103, C_ANY), EC_R(0xC106, 0xC106, C_ANY), EC_R(0xC115, 0xC115, C_ANY),
    EC_R(0xC117, 0xC117, C_ANY), EC_R(0xC122, 0xC123, C_ANY), EC_R(0xC1FF, 0xC1FF, C_ANY),
    EC_R(0xC203, 0xC203, C_ANY), EC_R(0xC206, 0xC206, C_ANY), EC_R(0xC215, 0xC215, C_ANY),
    EC_R(0xC217, 0xC217, C_ANY), EC_R(0xC222, 0xC223, C_ANY), EC_R(0xC2FF, 0xC2FF, C_ANY),
};

// System setup, key = (byte 3 | 80) << 8 | byte 4.
const Rule kSetupRows[] = {
    EC_R(0x8000, 0x80FF, C_ANY), EC_R(0x8900, 0x89FF, C_ANY), EC_R(0xB300, 0xB3FF, C_ANY),
    EC_R(0xB700, 0xB8FF, C_ANY), EC_R(0xD000, 0xD1FF, C_ANY), EC_R(0xD400, 0xD4FF, C_ANY),
    EC_R(0x8206, 0x8206, C_ANY),
    EC_R(0x9000, 0x9000, C_ANY), EC_R(0x9006, 0x9006, C_ANY), EC_R(0x9008, 0x9009, C_ANY),
    EC_R(0x9010, 0x9012, C_ANY), EC_R(0x9014, 0x9014, C_ANY), EC_R(0x9030, 0x9030, C_ANY),
    EC_R(0x910A, 0x910B, C_ANY), EC_R(0x9150, 0x9150, C_ANY), EC_R(0x9154, 0x9154, C_ANY),
    EC_R(0x9184, 0x9184, C_ANY), EC_R(0x918C, 0x918C, C_ANY),
    EC_R(0x910C, 0x910C, C_ANY, EC_RV(5)),
    EC_R(0x9212, 0x9212, C_ANY), EC_R(0x921B, 0x921B, C_ANY),
    EC_R(0x9900, 0x9906, C_ANY), EC_R(0x9A16, 0x9A16, C_ANY),
    EC_R(0x9B00, 0x9B08, C_ANY), EC_R(0x9B0C, 0x9B0D, C_ANY),
    EC_R(0x9B42, 0x9B42, C_ANY, EC_SW(7)), EC_R(0x9B43, 0x9B44, C_ANY, EC_RV(7)),
    EC_R(0xA010, 0xA010, C_ANY), EC_R(0xA088, 0xA08C, C_ANY, EC_SW(6)),
    EC_R(0xA488, 0xA488, C_ANY, EC_SW(6)),
    EC_R(0xBF00, 0xBF00, C_ANY), EC_R(0xD200, 0xD200, C_ANY),
};

// Effect file answers, key = (byte 3 | 80) << 8 | byte 4.
const Rule kEfileRows[] = {
    EC_R(0x8800, 0x8801, C_ANY, EC_BR(6, 2)), EC_R(0x880D, 0x880D, C_ANY, EC_BR(6, 2)),
    EC_R(0x8802, 0x8804, C_ANY), EC_R(0x8806, 0x8806, C_ANY), EC_R(0x8808, 0x8808, C_ANY),
    EC_R(0x880E, 0x880E, C_ANY),
    EC_R(0x8880, 0x8880, C_ANY, EC_BR(5, 3)), EC_R(0x8888, 0x8888, C_ANY, EC_BR(5, 3)),
    EC_R(0x9200, 0x92FF, C_ANY), EC_R(0xD200, 0xD2FF, C_ANY),
    EC_R(0xD000, 0xD1FF, C_ANY, EC_BR(5, 2)),
    EC_R(0xD300, 0xD301, C_ANY, EC_BR(6, 2), EC_RV(8)),
    EC_R(0xD30D, 0xD30D, C_ANY, EC_BR(6, 2)),
    EC_R(0xD30E, 0xD30E, C_ANY, EC_BR(5, 2)), EC_R(0xD310, 0xD310, C_ANY, EC_BR(5, 2)),
    EC_R(0xD380, 0xD380, C_ANY, EC_BR(5, 3)), EC_R(0xD388, 0xD388, C_ANY, EC_BR(5, 3)),
    EC_R(0xD381, 0xD381, C_ANY, EC_BR(8, 2)), EC_R(0xD386, 0xD387, C_ANY, EC_BR(8, 2)),
    EC_R(0xD382, 0xD384, C_ANY, EC_BR(8, 4), EC_RV(12)),
    EC_R(0xD500, 0xD6FF, C_ANY, EC_BR(6, 2), EC_SW(8), EC_SW(10)),
};

// DME link, key = byte 3 | 80.
const Rule kDmelinkRows[] = {
    EC_R(0x90, 0x91, C_ANY, EC_SRC(4)),
    EC_R(0xA0, 0xA0, C_ANY, EC_BR(4, 8)),
    EC_R(0xA2, 0xA2, C_ANY, EC_BR(4, 4)),
    EC_R(0xA3, 0xA3, C_ANY, EC_BR(4, 2)),
    EC_R(0xA5, 0xA5, C_ANY), EC_R(0xA8, 0xA9, C_ANY),
};

// Preview crosspoint, key = byte 3 | 80.
const Rule kPreviewRows[] = {
    EC_R(0x80, 0x80, C_ANY, EC_SRC(4)),
    EC_R(0xA0, 0xA0, C_ANY), EC_R(0xB0, 0xB0, C_ANY),
};

// Row order matters, because the first match wins. A read of C205 stops at the C200-C213 row,
// whose swap is for writes, and stays unchanged. A read of C250 gets as far as the C200-C4FF read
// row, while a write of C250 matches nothing and is logged as a violation.
EC_TABLE(kFm, "EndianConvert_SSP_Fm", kFmRows, PL_FM, 1);
// Reads and writes share these rows. The C_ANY rows with a swap exchange bytes 5 and 6 in both
// directions; the C100 and C200 rows do so for writes only.
EC_TABLE(kCcr, "EndianConvert_SSP_Ccr", kCcrRows, PL_CCR, 1);
// Rows without operations still count: a command that matches one passes unchanged and without a
// violation line. Removing such a row would make its command show up in the log.
EC_TABLE(kSetup, "EndianConvert_SSP_Stup", kSetupRows, PL_SETUP, 1);
// The operations of one row work on separate bytes. For D382-D384, bytes 8-11 are bit-reversed one
// by one and bytes 12-15 change their order, so the packet needs 16 bytes.
EC_TABLE(kEfile, "EndianConvert_SSP_Efile", kEfileRows, PL_EFILE, 1);
// The key is the command alone, which leaves byte 4 free to carry data: the A0 row reverses the
// bits of bytes 4 to 11.
EC_TABLE(kDmelink, "EndianConvert_SSP_Dmelink", kDmelinkRows, PL_DMELINK, 1);
EC_TABLE(kPreview, "EndianConvert_SSP_Edit_Preview", kPreviewRows, PL_PREVIEW, 1);

// Every check has a place number of its own.
EC_FITS(kPreviewRows, PL_PREVIEW, PL_XPT_MISC);
// Six rows give 150 + 1 + 6 = 157, below 170. The strict comparison also keeps the number just
// before the next base free, and Vur2 logs short color corrector packets under that one, 169.
EC_FITS(kDmelinkRows, PL_DMELINK, PL_CCR);
EC_FITS(kCcrRows, PL_CCR, PL_FM);
EC_FITS(kFmRows, PL_FM, PL_SETUP);
EC_FITS(kSetupRows, PL_SETUP, PL_EFILE);
EC_FITS(kEfileRows, PL_EFILE, PL_END);

// A crosspoint group whose command passes `ok`: source at byte 4;
// otherwise a rule violation.
int xpt(const char* tag, int place, bool ok, PktSpan& pkt) {
  // A failed command test is logged but does not refuse the packet: the result is still 1 and the
  // bytes stay as they came.
  if (!ok) {
    EndianConvert_yp(tag, place, pkt.view(), 1);
    return 1;
  }
  // The source word takes bytes 4 and 5. If either is absent, nothing is converted and the line
  // gets the place after the violation's, so the two cases can be told apart in the log.
  if (!pkt.source(4)) Short(tag, place + 1, 4, pkt);
  return 1;
}

}  // namespace

// Picks the rule set by the group in byte 2 and returns its verdict, 1 to send and 0 to refuse.
// Bytes beyond the end read as 0, so a packet without a byte 2 ends in the default branch.
int Vur2(PktSpan& pkt) {
  const uint8_t b3 = pkt[3];
  // Forcing bit 7 gives a command and its write form the same key, while `write` keeps the
  // difference. Byte 3 = 10 or 90 with byte 4 = 88 both give 9088, but the row's swap of bytes 5
  // and 6 is done only for 90.
  const uint8_t b3w = b3 | 0x80;
  const bool write = (b3 & 0x80) != 0;
  const uint16_t key = static_cast<uint16_t>(b3w << 8 | pkt[4]);
  switch (pkt[2]) {
    case 0x30:
    case 0x31: return EndianConvert_SSP_Aux(pkt);
    // Passes commands 00 and 80 only.
    case 0x3E: return xpt("EndianConvert_SSP_Preset", PL_PRESET, (b3 & 0x7F) == 0, pkt);
    // Passes commands 00, 01, 80 and 81.
    case 0x29: return xpt("EndianConvert_SSP_Xpt_Misc", PL_XPT_MISC, b3w <= 0x81, pkt);
    case 0x3F: return Run(kPreview, pkt, b3w, write);
    case 0x28: return Run(kDmelink, pkt, b3w, write);
    case 0x14:
    case 0x15: return Run(kFm, pkt, key, write);
    case 0x20: return Run(kSetup, pkt, key, write);
    case 0x21: return Run(kEfile, pkt, key, write);
    case 0x16:
    case 0x17: {
      const uint16_t k = static_cast<uint16_t>((b3 << 8 | pkt[4]) | 0x8000);
      // Find and Apply are called separately, not through Run, because a miss in this group is not
      // always a violation; the lines below sort the misses.
      int row = Find(kCcr, pkt.view(), k, write);
      if (row >= 0) return Apply(kCcr, row, pkt, write);
      // A miss is a violation only with bit 5 clear and bits 4 and 6 not both set. Byte 3 = 91 is
      // therefore logged, while B4 (bit 5) and D4 (bits 4 and 6) go on to the next test.
      if (!(b3 & 0x20) && (b3 & 0x50) != 0x50) return Violation(kCcr, pkt);
      // Among the remaining misses, writes with byte 4 = 86 or 8E carry two 16-bit values, in
      // bytes 9-10 and 11-12, so the packet must reach byte 12.
      if (write && (pkt[4] == 0x86 || pkt[4] == 0x8E))
        if (!pkt.swap2(9) || !pkt.swap2(11)) Short(kCcr.tag, kCcr.place - 1, 9, pkt);
      return 1;
    }
    default: break;
  }
  // An unknown group is refused with 0, unlike an unknown command inside a known group, which is
  // logged and still gives 1.
  EndianConvert_yp("EndianConvert_SSP", PL_SSP, pkt.view(), 2);
  return 0;
}

}  // namespace ec

// Passes commands 00-2F and 80-AF, then converts the source at byte 4. Vur2 calls it for groups 30
// and 31.
int EndianConvert_SSP_Aux(PktSpan& pkt) {
  return ec::xpt("EndianConvert_SSP_Aux", ec::PL_AUX, (pkt[3] | 0x80) <= 0xAF, pkt);
}
