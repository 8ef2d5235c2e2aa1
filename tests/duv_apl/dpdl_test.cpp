// DME dual-link remapping: SDP send split by channel halves, snapshot
// channel bytes, KFP split into two halves, receive remaps by host.
#include <gtest/gtest.h>

#include <vector>

#include "duv_apl/dpdl.h"
#include "duv_apl/duv_apl_slots.h"
#include "testutil.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Byte 1 counts what follows the first two bytes: the default rest gives a 7-byte packet with 5
// there. The channel byte is at index 2, the code at 4 and 5 with its high byte first, and rest
// starts at 6, which the positions expected further down rely on.
Bytes sdp(uint8_t channels, uint8_t group, uint16_t code, std::initializer_list<uint8_t> rest = {0x01}) {
  // One sized copy (GCC 12 at -O2 warns a false bound on an insert after
  // the head's list).
  Bytes p = testutil::Cat({0x08, 0, channels, group, static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)}, rest);
  p[1] = static_cast<uint8_t>(p.size() - 2);
  return p;
}

TEST(DpdlTest, SdpSendSplitsByChannelHalves) {
  // Mask 0x33 is the lower half of each nibble and 0xCC the upper, moved down by two. 0x50 gives
  // 0x10 and 0x40 >> 2 = 0x10, so both halves are needed and target 3 becomes 128 + 3. With one
  // half in use, target 3 becomes 3 or 4 and target 4 becomes 5 or 6.
  const struct {
    int target;
    uint8_t channels;
    int new_target;      // -1: unchanged packet
    uint8_t first, second;
  } cases[] = {
      {3, 0x05, 131, 0x01, 0x01},  // channels 0 and 2
      {4, 0x0F, 132, 0x03, 0x03},
      {3, 0x50, 131, 0x10, 0x10},  // channels 4 and 6
      {3, 0x0C, 4, 0x03, 0x03},    // upper half only: b >> 2
      {4, 0x08, 6, 0x02, 0x02},
      {3, 0x01, 3, 0x01, 0x01},    // lower half only
      {4, 0x02, 5, 0x02, 0x02},
      {3, 0x00, -1, 0, 0},         // no channel
  };
  DuvAplSlots s;
  Dpdl_InstallSlots(s);
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.target << " " << int(k.channels));
    Bytes p = sdp(k.channels, 0x92, 0x0084);
    // A marker value: with no channel set, the call must leave the second byte unwritten as well
    // as the packet.
    uint8_t second = 0xEE;
    const int t = s.DPDL_DME_SendCmdChange(k.target, p.data(), static_cast<int>(p.size()), &second);
    if (k.new_target < 0) {
      EXPECT_EQ(t, k.target);
      EXPECT_EQ(p, sdp(k.channels, 0x92, 0x0084));
      EXPECT_EQ(second, 0xEE);
      continue;
    }
    EXPECT_EQ(t, k.new_target);
    EXPECT_EQ(p[2], k.first);
    EXPECT_EQ(second, k.second);
  }
  // A command outside the remap keeps its channels and target.
  Bytes p = sdp(0x0F, 0x92, 0x0087);
  uint8_t second = 0;
  EXPECT_EQ(s.DPDL_DME_SendCmdChange(3, p.data(), static_cast<int>(p.size()), &second), 3);
  EXPECT_EQ(p[2], 0x0F);
}

TEST(DpdlTest, CommandsTakingPartInTheRemap) {
  // Group and code decide together: 0x90 takes part under 0x92 but not under 0x12. Several pairs
  // sit on either side of a limit, such as 0x18 and 0x19 under 0xB2.
  const struct {
    uint8_t group;
    uint16_t code;
    int in;
  } cases[] = {
      {0x92, 0x90, 1}, {0x12, 0x90, 0}, {0x12, 0x87, 0}, {0x92, 0xB3, 1}, {0x95, 0x81, 1}, {0x95, 0x82, 0},
      {0xB2, 0x18, 0}, {0xB2, 0x19, 1}, {0xE8, 0x1234, 1}, {0xB4, 0x51, 0}, {0xB4, 0x52, 1}, {0xD1, 0x60, 0},
      {0xD1, 0x62, 1}, {0xDA, 0x0B, 0}, {0xDA, 0x0C, 1}, {0x70, 0x68, 1}, {0x70, 0x23, 0}, {0xB0, 0x03, 1},
      {0xB0, 0x04, 0}, {0x80, 0x0081, 0},
  };
  for (const auto& k : cases)
    EXPECT_EQ(DPDL_DME_ChkCmd_common(k.group, k.code), k.in) << std::hex << int(k.group) << " " << k.code;
}

TEST(DpdlTest, SnapshotChannelBytes) {
  // The position is that of the snapshot's own channel byte, not of the header's byte 2. For 0x3F
  // the kept byte is 0x33 and the second is 0x0C >> 2 = 0x03; when one half is empty, both results
  // carry the other half.
  const struct {
    Bytes packet;
    int pos;
    uint8_t kept, second;
  } cases[] = {
      {sdp(0x0F, 0x68, 0x0010, {0, 0, 0x0F}), 8, 0x03, 0x03},
      {sdp(0x0F, 0xE8, 0x1041, {0x05, 0x0C}), 7, 0x03, 0x03},  // upper only: moved down
      {sdp(0x0F, 0xE8, 0x0021, {0x05, 0x01}), 7, 0x01, 0x01},
      {sdp(0x0F, 0xE8, 0x1022, {0x05, 0x3F}), 7, 0x33, 0x03},  // both halves
      {sdp(0x0F, 0xE8, 0x0020, {0, 0, 0, 0}), -1, 0, 0},  // the two-byte form
      {sdp(0x0F, 0xE8, 0x0021, {0x01}), -1, 0, 0},  // not the length of the form
      {sdp(0x0F, 0x68, 0x0010, {0}), -1, 0, 0},            // channel byte past the packet
  };
  for (const auto& k : cases) {
    Bytes p = k.packet;
    uint8_t second = 0;
    const int pos = DPDL_DMESend_Change_SS_CM(p.data(), static_cast<int>(p.size()), &second);
    EXPECT_EQ(pos, k.pos);
    if (pos > 0) {
      EXPECT_EQ(p[pos], k.kept);
      EXPECT_EQ(second, k.second);
    }
  }
  // 255 marks the form with two channel bytes, which the send change above leaves alone with -1.
  EXPECT_EQ(DPDL_DME_Check_SS_CM(sdp(0x0F, 0xE8, 0x0020, {0, 0, 0, 0}).data(), 10), 255);
}

TEST(DpdlTest, KeyframePacketSplitsIntoTwoHalves) {
  // Command 05: channel bytes 6 and 7, values from byte 8 for each set bit.
  // Byte 6 bits 0 and 2, byte 7 bit 3: values 0x11 (first), 0x22, 0x33 (second).
  Bytes p = {0x01, 9, 0, 0, 0x05, 0, 0x05, 0x08, 0x11, 0x22, 0xB3};
  // Taken before the buffer grows to 64 bytes, so the call sees the 11 packet bytes and not the
  // padding.
  int target = 3, length = static_cast<int>(p.size());
  p.resize(64, 0);
  DpdlKfSplit split{};
  ASSERT_EQ(DPDL_KFfunc(&target, p.data(), &length, &split), 1);
  EXPECT_EQ(target, 131);
  EXPECT_EQ(length, 9);
  EXPECT_EQ(Bytes(p.begin(), p.begin() + length), Bytes({0x01, 7, 0, 0, 0x05, 0, 0x01, 0x00, 0x11}));
  // Has to follow DPDL_KFfunc with the same split: the first half has already overwritten the
  // buffer, and its channel bytes no longer hold bits 2 and 3.
  DPDL_KFfuncCH34(p.data(), &length, &split);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(Bytes(p.begin(), p.begin() + length), Bytes({0x01, 8, 0, 0, 0x05, 0, 0x01, 0x02, 0x22, 0x33}))
      << "second half: bits 2-3 moved to 0-1, its list, bit 7 of the last value cleared";

  const struct {
    uint8_t command;
    std::vector<int> positions;
  } rows[] = {{0x07, {6, 7}}, {0x20, {5, 6}}, {0x22, {5, 6, 11, 12}}, {0x2C, {5, 6}},
              {0xB1, {6, 7, 10, 11, 14, 15, 18, 19, 22, 23, 26, 27}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << int(r.command));
    // 0x8F sets bit 7 and both channel pairs in every byte, so a byte treated as a channel byte
    // shows up as 0x83 and a wrong offset is seen at once.
    Bytes k(32, 0x8F);
    k[0] = 0x01, k[1] = 30, k[4] = r.command;
    int t = 4, n = 32;
    DpdlKfSplit sp{};
    DPDL_KFfunc(&t, k.data(), &n, &sp);
    EXPECT_EQ(t, 132);
    // Starts after the header and command bytes, at 5, because some commands have their first
    // channel byte there.
    for (int i = 5; i < 32; ++i) {
      const bool marked = std::find(r.positions.begin(), r.positions.end(), i) != r.positions.end();
      EXPECT_EQ(k[i], marked ? 0x83 : 0x8F) << i;
    }
    DPDL_KFfuncCH34(k.data(), &n, &sp);
    for (int p2 : r.positions) EXPECT_EQ(k[p2], 0x83) << p2;  // bit 7 and bits 2-3 moved down
  }
  // Lower channels only: first slot alone; no channel bytes: both, unchanged.
  Bytes low = {0x01, 6, 0, 0, 0x07, 0, 0x01, 0x02};
  int t = 3, n = 8;
  DpdlKfSplit sp{};
  DPDL_KFfunc(&t, low.data(), &n, &sp);
  EXPECT_EQ(t, 3);
  // Command 40 has no channel bytes, so the 0x0F values are plain data. The count of 0 in the
  // split makes the second call leave the packet as it is, and both targets get the same bytes.
  Bytes other = {0x01, 6, 0, 0, 0x40, 0, 0x0F, 0x0F};
  t = 3;
  DPDL_KFfunc(&t, other.data(), &n, &sp);
  EXPECT_EQ(t, 131);
  EXPECT_EQ(sp.chCnt, 0u);
  DPDL_KFfuncCH34(other.data(), &n, &sp);
  EXPECT_EQ(other, Bytes({0x01, 6, 0, 0, 0x40, 0, 0x0F, 0x0F}));
}

TEST(DpdlTest, ReceiveRemapsFollowTheHostTable) {
  // The way back from the send split: hosts 3 and 4 join as 3, hosts 5 and 6 as 4. The even host
  // carries the upper half, so 0xFF from host 4 comes out as 0xCC under host 3.
  const struct {
    int host;
    int new_host;
    uint8_t channels;
  } cases[] = {{3, 3, 0x33}, {4, 3, 0xCC}, {5, 4, 0x33}, {6, 4, 0xCC}};
  for (const auto& k : cases) {
    Bytes p = sdp(0xFF, 0x92, 0x0084);
    EXPECT_EQ(DPDL_DME_DecChange_GUI_PNL_Common(k.host, p.data(), static_cast<int>(p.size())), k.new_host);
    EXPECT_EQ(p[2], k.channels) << k.host;
    // DPDL_DME_ChkCmd_common refuses this group and code, yet the panel's receive change remaps
    // both its host and its channels.
    Bytes q = sdp(0xFF, 0x80, 0x0081);
    EXPECT_EQ(DPDL_DME_DecChange_PNL(k.host, q.data(), static_cast<int>(q.size())), k.new_host);
    EXPECT_EQ(q[2], k.channels);
    Bytes r = sdp(0xFF, 0x82, 0x0050);
    EXPECT_EQ(DPDL_DME_DecChange_PNL(k.host, r.data(), static_cast<int>(r.size())), k.new_host);
    EXPECT_EQ(r[2], 0xFF) << "host only";
    // The two-byte form, skipped on sending, is remapped here: its channel bytes are at 8 and 9,
    // and each gets the host's half.
    Bytes ss = sdp(0x01, 0xE8, 0x0020, {0, 0, 0xFF, 0xFF});
    DPDL_DME_DecChange_SS_CM(k.host, ss.data(), static_cast<int>(ss.size()));
    EXPECT_EQ(ss[8], k.channels);
    EXPECT_EQ(ss[9], k.channels);
  }
  // A code outside the panel's remap keeps its host, even though host 5 is in the table.
  Bytes p = sdp(0xFF, 0x80, 0x0082);
  EXPECT_EQ(DPDL_DME_DecChange_PNL(5, p.data(), static_cast<int>(p.size())), 5);
  EXPECT_EQ(DPDL_DME_DecChange_GUI_PNL_Common(1, p.data(), static_cast<int>(p.size())), 1);
}

}  // namespace
