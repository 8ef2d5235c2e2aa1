// Byte-order conversion of processor packets on their way out.  The panel
// builds packets with multi-byte values least significant byte first, its
// own bit order in bit-mapped bytes and its own crosspoint source packing;
// the switcher and DME processors expect wire form.  EndianConvert rewrites
// one packet by a fixed decision tree keyed by the host slot kind, the
// protocol id and one to three command bytes.
//
// Every rule works on a bounded span of the packet: a field that lies past
// the packet's end is skipped and logged, never written.
#pragma once
#include <cstddef>
#include <cstdint>

#include "duv/pktview.h"

// Converts `len` bytes of `src` into `dst` (which holds at least len bytes;
// callers keep kDuvConvSlack bytes behind it).  1: send the packet; 0:
// refuse it (the caller drops the whole buffer it was converting).  A
// packet of more than kDuvPacketMax bytes is refused.
int EndianConvert(int host, const uint8_t* src, uint8_t* dst, uint16_t len);

// Applies a layout string ("EndianConvert_B2_B1_R1 ...") from byte `start`
// of the packet: B1 unchanged, R1 bit-reversed, B2 swapped, B4 reversed,
// any other letter with digit n skips n bytes.  Returns 1.
int EndianConvert_Exec(const char* layout, PktSpan& pkt, size_t start);

// The named layout routines; each applies its own name from `start`.
int EndianConvert_B2(PktSpan& pkt, size_t start = 1);
int EndianConvert_B2_B1_B1_B1_B1_B1_B2(PktSpan& pkt, size_t start = 1);
int EndianConvert_B2_B1_B1_B1_B1_B1_B1_B1_B2(PktSpan& pkt, size_t start = 1);
int EndianConvert_B2_B1_B1_B1_B1_R1_B1_R1(PktSpan& pkt, size_t start = 1);
int EndianConvert_B1_B1_B1_B2(PktSpan& pkt, size_t start = 1);

// VUR2 crosspoint groups 30/31: a command (bit 7 forced) above AF is a rule
// violation, otherwise the source at byte 4 is converted.  Returns 1.
int EndianConvert_SSP_Aux(PktSpan& pkt);

// The 32 bits of x in reverse order.
uint32_t bitreverse(uint32_t x);

// Rule-violation line: tag, place number, four packet bytes from `first`.
void EndianConvert_yp(const char* tag, int place, const PktView& pkt, size_t first);
