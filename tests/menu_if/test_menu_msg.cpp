// Panel-stream records: the receive walk into MENU messages, the records
// built from MENU messages, and the batches.
#include "menu_fixture.h"
#include "menu_fmt/menu_genmsg.h"
#include "menu_if/menu_if.h"
#include "menu_if/menu_msg.h"
#include "menu_if/menu_socket.h"

namespace menu_test {
namespace {

using testutil::SyslogCapture;

// Checks the panel stream byte by byte in both directions: the receive walk puts MENU messages
// into a queue double, and the send dispatch writes frames that are read back from the far end of
// a socket pair. The batch tests collect records with mpgMsgStore and mpgPieMsgStore until
// mpgMsgSend hands them over as one message. Frame words are big-endian while message fields are
// little-endian, apart from the nested block in a batch. Log checks rely on SyslogCapture being
// cleared before the call under test.
struct WalkCase {
  const char* name;
  Bytes body;                 // frame body (after the count)
  std::vector<Bytes> expect;  // message bodies, compared on 32 bytes
  const char* log;            // a line that must be logged, or null
};

TEST(MenuWalk, RecordsBecomeMenuMessages) {
  Dest dest;
  // A byte count covers the command word and the data: 6 is command 5 plus "ABCD". In a DME
  // record, bit 7 of the first data byte announces two bitmap words, so 0x81 needs a byte count of
  // 7; with 3 the record falls back to a general message. In the broken packet, act:3 is what
  // remains after the byte count word.
  const WalkCase cases[] = {
      {"page switch",
       B().u8(0).u8(4).be16(6).be16(5).str("ABCD"),
       {B().i32(1).i32(4).i32(4).str("ABCD").u8(0)},
       nullptr},
      {"two records in order",
       B().u8(0).u8(4).be16(3).be16(5).str("A").be16(4).be16(0x1000).u8(9).u8(8),
       {B().i32(1).i32(4).i32(1).str("A").u8(0), B().i32(1).i32(8).i32(2).u8(9).u8(8)},
       nullptr},
      {"DME channel type only",
       B().u8(0).u8(4).be16(3).be16(8).u8(0x01),
       {B().i32(1).i32(5).i32(0).i32(1).le16(0).le16(0)},
       nullptr},
      {"DME with bitmaps",
       B().u8(0).u8(4).be16(7).be16(8).u8(0x81).be16(0x1234).be16(0x5678),
       {B().i32(1).i32(5).i32(1).i32(1).le16(0x1234).le16(0x5678)},
       nullptr},
      {"DME 0x81 too short is general 8",
       B().u8(0).u8(4).be16(3).be16(8).u8(0x81),
       {B().i32(1).i32(9).le16(8).i32(1).u8(0x81)},
       nullptr},
      {"device assign",
       B().u8(0).u8(4).be16(5).be16(4).u8(7).u8(0xAA).u8(0xBB),
       {B().i32(1).i32(0).u8(7).i32(2).u8(0xAA).u8(0xBB)},
       nullptr},
      {"device assign bc 2 is general 4 length 0",
       B().u8(0).u8(4).be16(2).be16(4),
       {B().i32(1).i32(9).le16(4).i32(0)},
       nullptr},
      {"general setup record",
       B().u8(0).u8(4).be16(4).be16(10).u8(0x90).u8(0x01),
       {B().i32(1).i32(9).le16(10).i32(2).u8(0x90).u8(0x01)},
       nullptr},
      {"bc past the end stops after earlier records",
       B().u8(0).u8(4).be16(3).be16(5).str("A").be16(10).be16(5).u8(1),
       {B().i32(1).i32(4).i32(1).str("A").u8(0)},
       "Broken Packet (bc:10 > act:3) !!!"},
      {"trailing single byte",
       B().u8(0).u8(4).be16(3).be16(5).str("A").u8(0x77),
       {B().i32(1).i32(4).i32(1).str("A").u8(0)},
       "Broken Packet (bc width == 1) !!!"},
      {"record without a command word", B().u8(0).u8(4).be16(1).u8(5), {}, "Unkown Command"},
      {"first byte not 0 is ignored", B().u8(1).u8(4).be16(3).be16(5).str("A"), {}, nullptr},
      {"empty body", B(), {}, nullptr},
  };
  for (const WalkCase& c : cases) {
    SyslogCapture::Clear();
    menu_if_dispatch_pipmsg(c.body.data(), c.body.size(), dest.q.get());
    // Takes out everything the case produced, since all cases share one queue and a leftover would
    // be counted in the next.
    auto got = dest.Drain();
    ASSERT_EQ(c.expect.size(), got.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Hex(Pad(c.expect[i])), Hex(got[i])) << c.name << " #" << i;
    if (c.log) { EXPECT_TRUE(SyslogCapture::Has(c.log)) << c.name; }
  }
}

TEST(MenuWalk, WithoutDestinationEveryRecordIsUnknown) {
  PrivateKeys();
  SyslogCapture::Clear();
  const Bytes body = B().u8(0).u8(4).be16(3).be16(5).str("A");
  menu_if_dispatch_pipmsg(body.data(), body.size(), nullptr);
  // Command 5 is a known page switch in the table above; with a null queue it is logged as unknown
  // instead.
  EXPECT_TRUE(SyslogCapture::Has("menu_if_dispatch_pipmsg: Unkown Command [   5]"));
}

TEST(MenuWalk, LongestRecordFitsTheMessage) {
  // A frame of 1,024 bytes holds one record of bc 1,020: its text and
  // the terminating 0 still fit the 1,516-byte message.
  Dest dest;
  // The two leading bytes, the byte count word and its 1,020 bytes make 1,024. Without the command
  // word, 1,018 bytes of text remain.
  Bytes body = B().u8(0).u8(4).be16(1020).be16(5);
  body.resize(1024, 'x');
  menu_if_dispatch_pipmsg(body.data(), body.size(), dest.q.get());
  // Reads the full message size, because the last character and the terminator lie at offsets
  // 1,029 and 1,030.
  auto got = dest.Drain(kStdMsgBodySize);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(1018, MenuMsg_GetI32(got[0].data() + 8));
  EXPECT_EQ('x', got[0][12 + 1017]);
  EXPECT_EQ(0, got[0][12 + 1018]);
}

// ---- sending -----------------------------------------------------------------

struct Link {
  SockPair sp;
  MenuTcpSocket sock;
  // Keeps a pointer to sock, so sock has to be declared before it and live as long.
  MenuInterface itf{&sock};
  // The socket gets the end that sp gives up; the peer end stays with sp, where tests read or
  // close it.
  Link() { sock.import(sp.Take()); }
};

// MENU message from its sub-category on.
Bytes Sub(int sub, const Bytes& payload) {
  Bytes m = B().i32(sub).raw(payload);
  // The four category bytes are left out, hence the 4 less. The zero padding makes the message
  // long enough that a text count of 1,025 is refused for exceeding a frame and not for running
  // past the message.
  m.resize(kStdMsgBodySize - 4, 0);
  return m;
}

// The field ok is separate from wire because an empty wire has two meanings: a refused message, or
// an empty batch that is accepted with nothing to send.
struct SendCase {
  const char* name;
  Bytes msg;
  bool ok;
  Bytes wire;
};

TEST(MenuSend, MessagesBecomeOneRecordFrames) {
  PrivateKeys();
  Link l;
  // The generic row shows the sums: three data bytes and the command word give byte count 5, and
  // with that word and the two leading bytes the frame count is 9. In the DME row the first field,
  // 1, becomes bit 7 and the channel type 0 fills the low bits, giving 0x80.
  const SendCase cases[] = {
      {"device reply", Sub(3, B().u8(1).u8(2).u8(3)), true, B().be16(10).u8(0).u8(4).be16(6).be16(6).u8(1).u8(1).u8(2).u8(3)},
      {"device progress", Sub(7, B().u8(1).u8(2).u8(3).u8(4)), true,
       B().be16(11).u8(0).u8(4).be16(7).be16(6).u8(2).u8(1).u8(2).u8(3).u8(4)},
      {"page switch", Sub(4, B().i32(2).str("AB")), true, B().be16(8).u8(0).u8(4).be16(4).be16(5).str("AB")},
      {"DME channel", Sub(5, B().i32(1).i32(0).le16(0x1234).le16(0x5678)), true,
       B().be16(11).u8(0).u8(4).be16(7).be16(8).u8(0x80).be16(0x1234).be16(0x5678)},
      {"error sends the low 16 bits", Sub(6, B().i32(0x12345)), true, B().be16(8).u8(0).u8(4).be16(4).be16(7).be16(0x2345)},
      {"timeline", Sub(8, B().i32(3).u8(1).u8(2).u8(3)), true, B().be16(9).u8(0).u8(4).be16(5).be16(0x1000).u8(1).u8(2).u8(3)},
      {"generic", Sub(9, B().le16(0x000B).i32(3).u8(7).u8(8).u8(9)), true,
       B().be16(9).u8(0).u8(4).be16(5).be16(0x000B).u8(7).u8(8).u8(9)},
      {"batch goes out as its data alone", Sub(9, B().le16(0xF100).i32(4).u8(0).u8(2).u8(0).u8(4)), true,
       B().u8(0).u8(2).u8(0).u8(4)},
      {"empty batch sends nothing", Sub(9, B().le16(0xF100).i32(0)), true, {}},
      {"page switch count above a frame refused", Sub(4, B().i32(1025)), false, {}},
      {"negative count refused", Sub(9, B().le16(10).i32(-1)), false, {}},
      {"sub-category 2 not sent", Sub(2, B()), false, {}},
      {"sub-category 10 not sent", Sub(10, B()), false, {}},
  };
  for (const SendCase& c : cases) {
    EXPECT_EQ(c.ok, MenuIfLib_Dispatch_PipPacket(&l.itf, c.msg.data(), c.msg.size())) << c.name;
    // Reading after each case also empties the socket, so bytes of one case cannot pass for those
    // of the next.
    EXPECT_EQ(Hex(c.wire), Hex(l.sp.ReadPeer())) << c.name;
  }
}

TEST(MenuSend, CountTakenFromAShortMessageIsRefused) {
  PrivateKeys();
  Link l;
  // The count claims more text than the message holds.
  const Bytes m = B().i32(4).i32(100).str("AB");
  // The size passed is 10: eight bytes of fields and two of text. A count of 100 would fit a
  // frame, so only the comparison with the message size can refuse it.
  EXPECT_FALSE(MenuIfLib_Dispatch_PipPacket(&l.itf, m.data(), m.size()));
  EXPECT_TRUE(l.sp.ReadPeer().empty());
}

TEST(MenuSend, AddressNoticeAndBareFrame) {
  uint8_t out[64];
  Menu_IpAddrParameter a = {0x0A0B0C0D};
  int n = MenuIfLib_PipFrame_Build(&a, NetConfig_IpAddrParam_Setup, out, sizeof out);
  EXPECT_EQ(Hex(B().be16(10).u8(0).u8(4).be16(6).be16(9).u8(10).u8(11).u8(12).u8(13)), Hex(out, size_t(n)));
  // Without a writer function the frame is just its count word, 0.
  n = MenuIfLib_PipFrame_Build(nullptr, nullptr, out, sizeof out);
  EXPECT_EQ("00 00 ", Hex(out, size_t(n)));
  // A page switch without text writes no record (bc 0).
  Menu_PageSwitchParameter p = {nullptr, 3};
  // The text pointer is null although the length says 3, so the record shrinks to its byte count
  // word. The frame count 4 covers the two leading bytes and that word.
  n = MenuIfLib_PipFrame_Build(&p, Menu_PageSwitchParameter_create, out, sizeof out);
  EXPECT_EQ("00 04 00 04 00 00 ", Hex(out, size_t(n)));
}

TEST(MenuSend, DisconnectedSendIsGivenUpAtOnce) {
  MenuTcpSocket sock;
  MenuInterface itf(&sock);
  const Bytes m = Sub(6, B().i32(1));
  // The socket was never given a descriptor. The two calls below go further: an interface without
  // a socket, then no interface at all.
  EXPECT_FALSE(MenuIfLib_Dispatch_PipPacket(&itf, m.data(), m.size()));
  MenuInterface none(nullptr);
  EXPECT_FALSE(MenuIfLib_Dispatch_PipPacket(&none, m.data(), m.size()));
  EXPECT_FALSE(MenuIfLib_Dispatch_PipPacket(nullptr, m.data(), m.size()));
}

TEST(MenuSend, PeerGoneShutsTheInterfaceDown) {
  PrivateKeys();
  Link l;
  close(l.sp.fd[1]);
  // Marks the peer end as gone, so that sp no longer holds the number of a closed descriptor.
  l.sp.fd[1] = -1;
  const Bytes m = Sub(6, B().i32(1));
  EXPECT_FALSE(MenuIfLib_Dispatch_PipPacket(&l.itf, m.data(), m.size()));
  // One failed send ends both directions, including the receiving one that saw no error itself.
  EXPECT_FALSE(l.sock.isSendActive());
  EXPECT_FALSE(l.sock.isRecvActive());
}

// ---- batches -----------------------------------------------------------------

std::vector<Bytes>& copies() {
  // Copy is a plain function and cannot capture a test's variables, so the copies are kept in this
  // static.
  static std::vector<Bytes> v;
  return v;
}
void Copy(const StdMsg_StandardMessage* m, int size) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(m);
  // Stores the bytes and not the pointer, because the batch is empty again once mpgMsgSend
  // returns.
  copies().emplace_back(p, p + size);
}

TEST(MenuBatch, LimitAndLayout) {
  PrivateKeys();
  mpgMsgInit(1);
  // Each stored record costs eight bytes of framing, so 992 data bytes make 1,000. Another 17
  // would give 1,025 and are refused with the length unchanged; 16 reach the limit of 1,024
  // exactly.
  Bytes big(992, 0x11);
  ASSERT_TRUE(mpgMsgStore(1, 992, big.data(), 0x0D));
  EXPECT_EQ(1000, mpgMsg_Length(1));
  SyslogCapture::Clear();
  Bytes d(17, 0x22);
  EXPECT_FALSE(mpgMsgStore(1, 17, d.data(), 0x0D));
  EXPECT_TRUE(SyslogCapture::Has("mpgMsgStore: cannot send."));
  EXPECT_EQ(1000, mpgMsg_Length(1));
  EXPECT_TRUE(mpgMsgStore(1, 16, d.data(), 0x0D));
  EXPECT_EQ(1024, mpgMsg_Length(1));

  mpgMsgInit(0);
  const uint8_t two[2] = {0xAB, 0xCD};
  ASSERT_TRUE(mpgMsgStore(0, 2, two, 0x0013));
  ASSERT_TRUE(mpgPieMsgStore(0, 2, two, 0x0102));
  const uint8_t* m = mpgMsg_Get(0);
  // The length 28 is 10 for the ordinary frame, two data bytes plus eight, and 18 for the nested
  // one, which wraps a 10-byte inner block in eight more bytes.
  EXPECT_EQ(Hex(B().i32(1).i32(9).le16(0xF100).i32(10 + 18)), Hex(m, 14));
  // An ordinary frame, then the nested block with host-order fields.
  EXPECT_EQ(Hex(B().be16(8).u8(0).u8(4).be16(4).be16(0x13).u8(0xAB).u8(0xCD)
                    .be16(16).u8(0).u8(4).be16(12).be16(0xF000)
                    .le16(8).u8(0).u8(4).le16(4).le16(0x0102).u8(0xAB).u8(0xCD)),
            Hex(m + 14, 28));

  copies().clear();
  MenuIf_SetPipCopy(Copy);
  mpgMsgSend(0);
  mpgMsgSend(0);  // empty now: nothing
  // Removes the hook, so that later sends in this process do not add to the copies.
  MenuIf_SetPipCopy(nullptr);
  ASSERT_EQ(1u, copies().size());
  EXPECT_EQ(size_t(14 + 28), copies()[0].size());
  EXPECT_EQ(0, mpgMsg_Length(0));
}

TEST(MenuBatch, BadIndexAndArgumentsAreRefused) {
  PrivateKeys();
  // Index 2 lies just past the batches 0 and 1 used above, so even the initialisation has to
  // tolerate it.
  mpgMsgInit(2);
  EXPECT_FALSE(mpgMsgStore(2, 1, "x", 1));
  EXPECT_FALSE(mpgMsgStore(1, -1, "x", 1));
  // The length alone is too much, as 1,017 plus eight bytes of framing exceeds 1,024, and the null
  // data must not be read.
  EXPECT_FALSE(mpgPieMsgStore(1, 1017, nullptr, 1));
  EXPECT_EQ(nullptr, mpgMsg_Get(-1));
}

TEST(MenuNames, ActionIds) {
  EXPECT_STREQ("MenuPageSwitch", MenuIf_ActIdName(5));
  // The name is padded to 14 characters, the width of "MenuPageSwitch", which keeps log columns
  // aligned; "Unknown" is not padded.
  EXPECT_STREQ("TimeLine      ", MenuIf_ActIdName(0x1000));
  EXPECT_STREQ("Unknown", MenuIf_ActIdName(3));
  EXPECT_STREQ("Unknown", MenuIf_ActIdName(0xF100));
}

}  // namespace
}  // namespace menu_test
