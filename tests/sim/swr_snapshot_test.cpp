// The switcher stand-in's snapshot registers (group A2) against packets
// worked out by hand from the snapshot command and answer tables, and the
// panel's field as the stand-in numbers it on two unit links.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../duv/port_window.h"
#include "switcher/swr_packets.h"
#include "switcher/swr_snapshot.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Check = SwrPackets::Check;
using Op = SwrSnapshot::Op;

// Region indexes.
constexpr int kPP = 0, kME1 = 1, kME2 = 2, kUser3 = 8, kME1Sub = 15, kME5 = 5;

// The arrival that every packet given to the Take helper carries. Field 7, frame 3 and panel field
// 12 are three different numbers, so an event that mixed up two of them would fail the checks on
// ev[i] below. Both the unit and the panel are 1.
const SwrSnapshot::Arrival kAt{7, 3, 12, 1, 1, true};

// Hands one packet to the model as if it had arrived at kAt and returns just what that packet
// caused to be sent, since the vector starts empty on each call. The model's return value goes to
// the caller when asked for; an answer with no label in it still has to count as answered.
std::vector<SwrSnapshot::Out> Take(SwrSnapshot& s, const Bytes& p, bool* answered = nullptr) {
  std::vector<SwrSnapshot::Out> out;
  const bool a = s.Take(kAt, p.data(), p.size(), &out);
  if (answered) *answered = a;
  return out;
}
// Strips the addressing off the outgoing packets after checking it. Panel 0 stands for every panel
// of the unit, as in the reports after a store or recall, while a query's answer carries the
// number of the asking panel. A wrong panel fails the test but the packet is still collected, so
// the byte comparison runs too.
std::vector<Bytes> Packets(const std::vector<SwrSnapshot::Out>& out, int panel) {
  std::vector<Bytes> b;
  for (const auto& o : out) {
    EXPECT_EQ(o.panel, panel);
    b.push_back(o.packet);
  }
  return b;
}

// ---- regions -------------------------------------------------------------------

TEST(SwrSnapshotRegions, BitmapsAndCodesOfTheTwentyRegions) {
  // One region index with its bit in the three bitmaps and its code. Exactly one of the three
  // bytes is nonzero in each row, which lets the loop below turn the bitmaps back into a list of
  // one region.
  struct Row {
    int region;
    uint8_t main, second, user;
    int code;
  };
  // The code can't be computed as index plus one. Indexes 0 to 4 have codes 1 to 5, but index 5
  // (ME5) has 19, indexes 6, 13, 14, 17 and 18 have a code equal to the index, and index 19 has
  // 20.
  const Row rows[] = {
      {0, 0x01, 0, 0, 1},  {3, 0x08, 0, 0, 4},  {4, 0, 0x01, 0, 5},    {5, 0, 0x02, 0, 19}, {6, 0, 0, 0x01, 6},
      {13, 0, 0, 0x80, 13}, {14, 0x10, 0, 0, 14}, {17, 0x80, 0, 0, 17}, {18, 0, 0x10, 0, 18}, {19, 0, 0x20, 0, 20},
  };
  for (const Row& r : rows) {
    uint8_t m, s, u;
    ASSERT_TRUE(SwrSnapshot_Bits(r.region, &m, &s, &u));
    EXPECT_EQ(m, r.main) << r.region;
    EXPECT_EQ(s, r.second) << r.region;
    EXPECT_EQ(u, r.user) << r.region;
    EXPECT_EQ(SwrSnapshot_Code(r.region), r.code);
    // The conversions are checked in both directions, index to code and back, then index to
    // bitmaps and back, so that a change to one table without its inverse shows up.
    EXPECT_EQ(SwrSnapshot_RegionOfCode(r.code), r.region);
    EXPECT_EQ(SwrSnapshot_Regions(r.main, r.second, r.user), std::vector<int>{r.region});
  }
  // The undo status query's bitmaps: every region but ME5 and ME5 sub.
  EXPECT_EQ(SwrSnapshot_Regions(0xFF, 0x11, 0xFF),
            (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  // Valid codes run from 1 to 20. The values just outside that range give -1, which must not be
  // used as a region index.
  EXPECT_EQ(SwrSnapshot_RegionOfCode(21), -1);
  EXPECT_EQ(SwrSnapshot_RegionOfCode(0), -1);
}

// ---- store, recall, undo and the queries -----------------------------------------

// Store and recall register 5 on ME1 and USER3 of unit 1 (main 02, user 04).
const Bytes kStore5 = {0x0A, 0x00, 0x0D, 0xA2, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x04, 0x05};
// Differs from kStore5 in byte 4 alone, 90 for recall against 80 for store. Byte 2 holds the
// number of bytes after it: 0x0D is 13, and 3 + 13 gives the 16 bytes here. Bytes 11, 12 and 14
// are the second, main and user bitmaps, and byte 15 is the register in plain binary.
const Bytes kRecall5 = {0x0A, 0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x04, 0x05};

// Follows one register through its whole life: a store copies the live state into it, a recall
// copies it back, and an undo swaps the states before and after the recall. The steps build on
// each other, so moving one changes the values that later checks expect.
TEST(SwrSnapshotModel, StoreAndRecallChangeTheRegionsNamedAndRecallReportsEachCurrentRegister) {
  SwrSnapshot s;
  s.SetLive(1, kME1, 0xABCD);
  s.SetLive(1, kUser3, 0x1234);
  // The store filled register 5 in ME1 and USER3: its filled answer goes
  // to every panel of the unit.
  EXPECT_EQ(Packets(Take(s, kStore5), 0),
            (std::vector<Bytes>{{0x0A, 0x00, 0x0E, 0xA2, 0x88, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x04}}));
  EXPECT_TRUE(s.Get(1, kME1, 5).filled);
  EXPECT_EQ(s.Get(1, kME1, 5).content, 0xABCDu);
  EXPECT_EQ(s.Get(1, kUser3, 5).content, 0x1234u);
  EXPECT_FALSE(s.Get(1, kME1Sub, 5).filled) << "the sub half was not named";
  EXPECT_FALSE(s.Get(2, kME1, 5).filled) << "the other unit keeps its own registers";

  // Moves the live state of ME1 away from what was stored. Otherwise the recall would leave it at
  // 0xABCD and neither the recall nor its undo could be told from doing nothing.
  s.SetLive(1, kME1, 0x5555);
  const auto out = Take(s, kRecall5);
  // One current-register packet per region, to every panel of the unit.
  EXPECT_EQ(Packets(out, 0), (std::vector<Bytes>{
                                 {0x0A, 0x00, 0x0E, 0xA2, 0x88, 0x0E, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x05},
                                 {0x0A, 0x00, 0x0E, 0xA2, 0x88, 0x0E, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x04, 0x05},
                             }));
  EXPECT_EQ(s.GetRegion(1, kME1).current, 5);
  EXPECT_EQ(s.GetRegion(1, kME1).live, 0xABCDu);

  const auto ev = s.Events(1);
  // A command is logged once per region it names: two regions for the store and two for the recall
  // make four events. They come in command order, and within a command in region index order.
  ASSERT_EQ(ev.size(), 4u);
  const struct {
    Op op;
    int region;
  } want[] = {{Op::Store, kME1}, {Op::Store, kUser3}, {Op::Recall, kME1}, {Op::Recall, kUser3}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ev[i].op, want[i].op) << i;
    EXPECT_EQ(ev[i].region, want[i].region) << i;
    EXPECT_EQ(ev[i].reg, 5);
    EXPECT_TRUE(ev[i].taken);
    EXPECT_EQ(ev[i].field, 7u);
    EXPECT_EQ(ev[i].frame, 3u);
    EXPECT_EQ(ev[i].panel_field, 12u);
    EXPECT_TRUE(ev[i].urgent);
  }
  // Events can be narrowed to a unit and further to a region. USER3 took part in one store and one
  // recall, and nothing was sent to unit 2.
  EXPECT_EQ(s.Events(1, kUser3).size(), 2u);
  EXPECT_TRUE(s.Events(2).empty());

  // Recall undo of ME1 goes back to the state before the recall, and reports it.
  const Bytes recall_undo = {0x0A, 0x00, 0x0D, 0xA2, 0x92, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x01};
  EXPECT_EQ(Packets(Take(s, recall_undo), 0),
            (std::vector<Bytes>{{0x0A, 0x00, 0x0E, 0xA2, 0x88, 0x0E, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x00}}));
  // A current register of 0 means none. Registers are numbered from 1 for store and recall, so 0
  // can't be mistaken for a real one.
  EXPECT_EQ(s.GetRegion(1, kME1).current, 0);
  EXPECT_EQ(s.GetRegion(1, kME1).live, 0x5555u);
  EXPECT_EQ(s.GetRegion(1, kME1).recall_undo, 2);
  // A second undo goes back to the recalled state.
  EXPECT_EQ(Take(s, recall_undo).size(), 1u);
  EXPECT_EQ(s.GetRegion(1, kME1).current, 5);
  EXPECT_EQ(s.GetRegion(1, kME1).live, 0xABCDu);
}

TEST(SwrSnapshotModel, QueriesAreAnsweredToTheAskingPanelInTheAnswerLayouts) {
  SwrSnapshot s;
  s.SetLive(1, kME1, 1);
  Take(s, kStore5);
  Take(s, kRecall5);
  // The same Register object is altered between the calls to Set, so the order of these lines
  // decides what each register gets. Register 1 of USER3 is locked but not filled, which keeps it
  // out of the filled map and puts it in the lock map; 5, 9 and 99 are the reverse.
  SwrSnapshot::Register r;
  r.filled = true;
  s.Set(1, kUser3, 9, r);
  s.Set(1, kUser3, 99, r);
  r.filled = false;
  r.locked = true;
  s.Set(1, kUser3, 1, r);
  r.locked = false;
  r.filled = true;
  r.label = "OPENING";
  s.Set(1, kUser3, 5, r);
  r.label = "TOO LONG A LABEL";
  s.Set(1, kPP, 7, r);

  struct Case {
    const char* name;
    Bytes query;
    // Expected packets in the order they are sent. A query that names two regions may be answered
    // by two packets, in region index order: the lock map of USER3 and ME5 gives ME5 (index 5)
    // first, then USER3 (index 8).
    std::vector<Bytes> answers;
  };
  // A register map is 13 bytes long with register n at bit (n - 1) % 8 of byte (n - 1) / 8.
  // Register 5 is bit 4 of byte 0 (0x10), register 9 is bit 0 of byte 1 (0x01), and register 99 is
  // bit 2 of byte 12 (0x04), which gives the filled map of USER3 below.
  const Case cases[] = {
      {"current register of ME1",
       {0x0A, 0x00, 0x0D, 0xA2, 0x08, 0x0E, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00},
       {{0x0A, 0x00, 0x0E, 0xA2, 0x88, 0x0E, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x05}}},
      {"current register of ME5: none",
       {0x0A, 0x00, 0x0D, 0xA2, 0x08, 0x0E, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x00, 0x00},
       {{0x0A, 0x00, 0x0E, 0xA2, 0x88, 0x0E, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x00, 0x00, 0x00}}},
      {"register 5 filled: ME1 and USER3",
       {0x0A, 0x00, 0x04, 0xA2, 0x08, 0x00, 0x05},
       {{0x0A, 0x00, 0x0E, 0xA2, 0x88, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x04}}},
      {"register 1 locked: USER3",
       {0x0A, 0x00, 0x04, 0xA2, 0x08, 0x01, 0x01},
       {{0x0A, 0x00, 0x0E, 0xA2, 0x88, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x04}}},
      {"filled map of USER3: registers 5, 9 and 99",
       {0x0A, 0x00, 0x0D, 0xA2, 0x08, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x04},
       {{0x0A, 0x00, 0x1A, 0xA2, 0x88, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x04,  //
         0x10, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04}}},
      {"lock map of USER3 and ME5: one answer each",
       {0x0A, 0x00, 0x0D, 0xA2, 0x08, 0x88, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x00, 0x04},
       {{0x0A, 0x00, 0x1A, 0xA2, 0x88, 0x88, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x00, 0x00,  //
         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x0A, 0x00, 0x1A, 0xA2, 0x88, 0x88, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x04,  //
         0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
      {"label of USER3 register 5",
       {0x0A, 0x00, 0x0E, 0xA2, 0x08, 0x0D, 0x05, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x04},
       {{0x0A, 0x00, 0x15, 0xA2, 0x88, 0x0D, 0x05, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x04, 'O', 'P', 'E', 'N', 'I',
         'N', 'G'}}},
      {"label cut to 8 characters",
       {0x0A, 0x00, 0x0E, 0xA2, 0x08, 0x0D, 0x07, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00},
       {{0x0A, 0x00, 0x16, 0xA2, 0x88, 0x0D, 0x07, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00, 'T', 'O', 'O', ' ', 'L',
         'O', 'N', 'G'}}},
      {"no label",
       {0x0A, 0x00, 0x0E, 0xA2, 0x08, 0x0D, 0x06, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00},
       {{0x0A, 0x00, 0x0E, 0xA2, 0x88, 0x0D, 0x06, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00}}},
      // The panel's undo status query names 18 regions; ME1 and USER3 stored.
      {"undo status",
       {0x0A, 0x00, 0x0D, 0xA2, 0x12, 0, 0, 0, 0, 0, 0, 0x11, 0xFF, 0x00, 0xFF, 0x00},
       {{0x0A, 0x00, 0x1F, 0xA2, 0x92, 0, 0, 0, 0, 0, 0, 0x11, 0xFF, 0x00, 0xFF, 0x00,  //
         0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
         0x00}}},
  };
  for (const Case& c : cases) {
    bool answered = false;
    EXPECT_EQ(Packets(Take(s, c.query, &answered), kAt.panel), c.answers) << c.name;
    EXPECT_TRUE(answered) << c.name;
  }
  // The four events are those of the store and the recall on two regions each. The presets made
  // through Set leave no events either.
  EXPECT_EQ(s.Events(1).size(), 4u) << "queries are not commands";
}

TEST(SwrSnapshotModel, StoreUndoToggles) {
  SwrSnapshot s;
  // Byte 4 is 92 for either undo, and the last byte chooses which: 0 undoes a store, 1 a recall.
  const Bytes store_undo = {0x0A, 0x00, 0x0D, 0xA2, 0x92, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x00};
  const Bytes status = {0x0A, 0x00, 0x0D, 0xA2, 0x12, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x00};
  // Status bytes begin at byte 16, one per region named, in region index order. With ME1 alone
  // named, its status is byte 16 itself. In the 18-region answer of the test above, USER3 has
  // index 8 but stands at position 7 of the status bytes, because ME5 is not among the regions
  // asked for. The at() calls throw if no answer came or it is too short.
  const auto undo_byte = [&] { return Take(s, status).at(0).packet.at(16); };
  EXPECT_EQ(undo_byte(), 0x00);
  Take(s, store_undo);
  // A refused command is still logged, with taken false, so a test can tell a refusal from a
  // packet that never arrived.
  EXPECT_FALSE(s.Events(1).back().taken) << "nothing to undo yet";
  s.SetLive(1, kME1, 42);
  Take(s, kStore5);
  EXPECT_EQ(undo_byte(), 0x04) << "the last store can be undone";
  EXPECT_TRUE(Take(s, store_undo).empty()) << "no current register changed";
  EXPECT_FALSE(s.Get(1, kME1, 5).filled);
  EXPECT_EQ(undo_byte(), 0x05) << "undone, can be restored";
  EXPECT_EQ(s.Events(1, kME1).back().op, Op::StoreUndo);
  // The undo packet carries no register number. The 5 comes from the store that is being undone.
  EXPECT_EQ(s.Events(1, kME1).back().reg, 5);
  Take(s, store_undo);
  EXPECT_TRUE(s.Get(1, kME1, 5).filled);
  EXPECT_EQ(s.Get(1, kME1, 5).content, 42u);
  EXPECT_EQ(undo_byte(), 0x04);
  // The model keeps the status in the same encoding that goes out in the answer, so the field and
  // the wire byte can be compared directly.
  EXPECT_EQ(s.GetRegion(1, kME1).undo_status, 0x04);
}

TEST(SwrSnapshotModel, LockedRegistersRefuseStoreAndDeleteEmptyOnesRefuseRecall) {
  SwrSnapshot s;
  SwrSnapshot::Register r;
  // Register 10 is filled and locked; register 11 gets the same content but no lock, plus a label.
  // The delete below covers both, so it shows which of them the lock protects.
  r.filled = r.locked = true;
  r.content = 7;
  s.Set(1, kME2, 10, r);
  r.locked = false;
  r.label = "KEEP?";
  s.Set(1, kME2, 11, r);
  // A live state that differs from the content 7, so that a store let through to register 10, or a
  // recall that took effect, would be visible.
  s.SetLive(1, kME2, 99);
  const Bytes store10 = {0x0A, 0x00, 0x0D, 0xA2, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x00, 0x0A};
  Take(s, store10);
  EXPECT_EQ(s.Get(1, kME2, 10).content, 7u);
  EXPECT_FALSE(s.Events(1).back().taken);
  // Delete 10 to 11 on ME2.
  const Bytes del = {0x0A, 0x00, 0x10, 0xA2, 0x88, 0x81, 0x0A, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x00};
  // The lock is applied register by register, not to the range as a whole: 10 keeps its content
  // while 11 loses both its filled flag and its label. A delete sends nothing back.
  EXPECT_TRUE(Take(s, del).empty());
  EXPECT_TRUE(s.Get(1, kME2, 10).filled);
  EXPECT_FALSE(s.Get(1, kME2, 11).filled);
  EXPECT_EQ(s.Get(1, kME2, 11).label, "");
  // A range delete is logged with reg as its first and last as its final register, here 10 and 11.
  const SwrSnapshot::Event e = s.Events(1).back();
  EXPECT_EQ(e.op, Op::Delete);
  EXPECT_EQ(e.reg, 10);
  EXPECT_EQ(e.last, 11);
  // A recall of the emptied register changes nothing and reports nothing.
  const Bytes recall11 = {0x0A, 0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x00, 0x0B};
  EXPECT_TRUE(Take(s, recall11).empty());
  EXPECT_FALSE(s.Events(1).back().taken);
  EXPECT_EQ(s.GetRegion(1, kME2).current, 0);
  EXPECT_EQ(s.GetRegion(1, kME2).live, 99u);
}

// ---- attributes ----------------------------------------------------------------------

TEST(SwrSnapshotModel, AttributeWritesAreKeptAndQueriesAnsweredInTheQueryShape) {
  SwrSnapshot s;
  // In these packets byte 5 is the attribute and byte 6 the register. An item then starts with a
  // flag byte and a region code; flag 02 means sub-items follow, and 01 that another item comes
  // after this one. A sub-item has its own leading byte, 01 when another follows and 00 on the
  // last. Regions are given by code here, not by bitmap, so 0x13 is 19, ME5.
  const Bytes writes[] = {
      // Crosspoint hold of ME1 register 7: bus 11 on, bus 12 off (one item, two sub-items).
      {0x0A, 0x00, 0x0C, 0xA2, 0x88, 0x06, 0x07, 0x02, 0x02, 0x01, 0x11, 0x01, 0x00, 0x12, 0x00},
      // Dissolve on, USER3 register 0 (ahead of a recall).
      {0x0A, 0x00, 0x07, 0xA2, 0x88, 0x02, 0x00, 0x00, 0x08, 0x01},
      // Auto transition on, ME1 register 3 (sub-item 1A).
      {0x0A, 0x00, 0x09, 0xA2, 0x88, 0x04, 0x03, 0x02, 0x02, 0x00, 0x1A, 0x01},
      // Dissolve duration 25, ME1 register 3.
      {0x0A, 0x00, 0x08, 0xA2, 0x88, 0x08, 0x03, 0x00, 0x02, 0x00, 0x25},
      // GPI on for ME5 (code 19) and P/P (code 1), register 3: two items.
      {0x0A, 0x00, 0x0A, 0xA2, 0x88, 0x03, 0x03, 0x01, 0x13, 0x01, 0x00, 0x01, 0x01},
  };
  for (const Bytes& w : writes) EXPECT_TRUE(Take(s, w).empty());
  // Bus numbers keep the digits they have on the wire: bus 11 is key 0x11, not 11. The duration is
  // held the same way, so 25 is 0x0025.
  EXPECT_EQ(s.Get(1, kME1, 7).attr.hold, (std::map<int, uint8_t>{{0x11, 1}, {0x12, 0}}));
  EXPECT_EQ(s.Get(1, kUser3, 0).attr.dissolve, 1);
  EXPECT_EQ(s.Get(1, kME1, 3).attr.auto_trans, 1);
  EXPECT_EQ(s.Get(1, kME1, 3).attr.duration, 0x0025);
  EXPECT_EQ(s.Get(1, kME5, 3).attr.gpi, 1);
  EXPECT_EQ(s.Get(1, kPP, 3).attr.gpi, 1);
  EXPECT_EQ(s.Get(1, kME1, 4).attr.duration, 0x0030) << "a new register's duration";
  const auto ev = s.Events(1);
  // One event per value written, not per packet: two for the hold's sub-items, one each for
  // dissolve, auto transition and duration, and two for the GPI items, seven in all.
  ASSERT_EQ(ev.size(), 7u);
  EXPECT_EQ(ev[0].op, Op::Attribute);
  EXPECT_EQ(ev[0].item, 0x06);
  EXPECT_EQ(ev[0].sub, 0x11);
  EXPECT_EQ(ev[0].value, 1);
  EXPECT_EQ(ev[1].sub, 0x12);
  EXPECT_EQ(ev[1].value, 0);
  EXPECT_EQ(ev[4].value, 0x25);
  // A sub of -1 marks a value that came without a sub-item. It can't be 0, since 0 is an id that
  // occurs on the wire, as in the duration answer below.
  EXPECT_EQ(ev[4].sub, -1);
  // Items are logged in the order of the packet. ME5 comes before P/P although its region index is
  // higher.
  EXPECT_EQ(ev[5].region, kME5);
  EXPECT_EQ(ev[6].region, kPP);

  struct Case {
    const char* name;
    Bytes query;
    std::vector<Bytes> answers;
  };
  // The answer's form depends on the attribute and on the query, not on how the value was written.
  // Auto transition was written with sub-item 1A yet is answered plainly to a plain query, while
  // the duration, written plainly, comes back with a sub-item of id 0.
  const Case cases[] = {
      {"hold of bus 11, ME1 register 7",
       {0x0A, 0x00, 0x08, 0xA2, 0x08, 0x06, 0x07, 0x02, 0x02, 0x00, 0x11},
       {{0x0A, 0x00, 0x09, 0xA2, 0x88, 0x06, 0x07, 0x02, 0x02, 0x00, 0x11, 0x01}}},
      {"hold without a bus: every bus the register holds",
       {0x0A, 0x00, 0x06, 0xA2, 0x08, 0x06, 0x07, 0x00, 0x02},
       {{0x0A, 0x00, 0x0C, 0xA2, 0x88, 0x06, 0x07, 0x02, 0x02, 0x01, 0x11, 0x01, 0x00, 0x12, 0x00}}},
      {"dissolve of ME1 and USER3, register 0: one answer per region",
       {0x0A, 0x00, 0x08, 0xA2, 0x08, 0x02, 0x00, 0x01, 0x02, 0x00, 0x08},
       {{0x0A, 0x00, 0x07, 0xA2, 0x88, 0x02, 0x00, 0x00, 0x02, 0x00},
        {0x0A, 0x00, 0x07, 0xA2, 0x88, 0x02, 0x00, 0x00, 0x08, 0x01}}},
      {"auto transition in the plain form",
       {0x0A, 0x00, 0x06, 0xA2, 0x08, 0x04, 0x03, 0x00, 0x02},
       {{0x0A, 0x00, 0x07, 0xA2, 0x88, 0x04, 0x03, 0x00, 0x02, 0x01}}},
      {"auto transition with its sub-item",
       {0x0A, 0x00, 0x08, 0xA2, 0x08, 0x04, 0x03, 0x02, 0x02, 0x00, 0x1A},
       {{0x0A, 0x00, 0x09, 0xA2, 0x88, 0x04, 0x03, 0x02, 0x02, 0x00, 0x1A, 0x01}}},
      {"dissolve duration: one sub-item of id 0",
       {0x0A, 0x00, 0x06, 0xA2, 0x08, 0x08, 0x03, 0x00, 0x02},
       {{0x0A, 0x00, 0x0A, 0xA2, 0x88, 0x08, 0x03, 0x02, 0x02, 0x00, 0x00, 0x00, 0x25}}},
      {"GPI of ME5 sub, unset",
       {0x0A, 0x00, 0x06, 0xA2, 0x08, 0x03, 0x03, 0x00, 0x14},
       {{0x0A, 0x00, 0x07, 0xA2, 0x88, 0x03, 0x03, 0x00, 0x14, 0x00}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Packets(Take(s, c.query), kAt.panel), c.answers) << c.name;
}

// ---- layout checks ------------------------------------------------------------------------

struct CheckCase {
  const char* name;
  Bytes packet;
  bool ok;
  // Compared for rows with ok false alone. Good rows carry Check::Length merely to fill the field.
  Check check;
};
// Bad commands are expected under Check::Write and bad queries under Check::Request. Each bad row
// still has a length byte that agrees with its size; the store one byte short says 0x0C, 12, and
// has 3 + 12 = 15 bytes. Keep that when adding rows, or the size assertion stops the test before
// the layout is looked at.
const CheckCase kCheckCases[] = {
    {"recall 5 on ME1 and USER3", kRecall5, true, Check::Length},
    {"undo status query", {0x0A, 0x00, 0x0D, 0xA2, 0x12, 0, 0, 0, 0, 0, 0, 0x11, 0xFF, 0x00, 0xFF, 0x00}, true,
     Check::Length},
    {"delete 1 to 99 on ME4", {0x0A, 0x00, 0x10, 0xA2, 0x88, 0x81, 0x01, 0x63, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0},
     true, Check::Length},
    {"hold write of two buses",
     {0x0A, 0x00, 0x0C, 0xA2, 0x88, 0x06, 0x07, 0x02, 0x02, 0x01, 0x11, 0x01, 0x00, 0x12, 0x00}, true, Check::Length},
    {"lock query of register 99", {0x0A, 0x00, 0x04, 0xA2, 0x08, 0x01, 0x63}, true, Check::Length},
    {"store of register 100", {0x0A, 0x00, 0x0D, 0xA2, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x64}, false,
     Check::Write},
    {"recall of register 0", {0x0A, 0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x00}, false,
     Check::Write},
    {"recall naming no region", {0x0A, 0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05}, false,
     Check::Write},
    {"recall naming second bitmap bit 2", {0x0A, 0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0x05},
     false, Check::Write},
    {"store one byte short", {0x0A, 0x00, 0x0C, 0xA2, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x04}, false,
     Check::Write},
    {"undo flag 2", {0x0A, 0x00, 0x0D, 0xA2, 0x92, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x02}, false,
     Check::Write},
    {"store with a byte in the zero run", {0x0A, 0x00, 0x0D, 0xA2, 0x80, 0, 0, 1, 0, 0, 0, 0x00, 0x02, 0x00, 0, 5},
     false, Check::Write},
    {"hold write cut inside its sub-item",
     {0x0A, 0x00, 0x0B, 0xA2, 0x88, 0x06, 0x07, 0x02, 0x02, 0x01, 0x11, 0x01, 0x00, 0x12}, false, Check::Write},
    {"dissolve write of region code 21", {0x0A, 0x00, 0x07, 0xA2, 0x88, 0x02, 0x00, 0x00, 0x15, 0x01}, false,
     Check::Write},
    {"dissolve write with a byte after its last item",
     {0x0A, 0x00, 0x08, 0xA2, 0x88, 0x02, 0x00, 0x00, 0x08, 0x01, 0x00}, false, Check::Write},
    {"label query one byte short", {0x0A, 0x00, 0x0D, 0xA2, 0x08, 0x0D, 0x05, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x04},
     false, Check::Request},
    {"undo status query with byte 15 set",
     {0x0A, 0x00, 0x0D, 0xA2, 0x12, 0, 0, 0, 0, 0, 0, 0x11, 0xFF, 0x00, 0xFF, 0x01}, false, Check::Request},
    {"filled query of register 0", {0x0A, 0x00, 0x04, 0xA2, 0x08, 0x00, 0x00}, false, Check::Request},
    {"dissolve query with a value", {0x0A, 0x00, 0x07, 0xA2, 0x08, 0x02, 0x00, 0x00, 0x02, 0x01}, false,
     Check::Request},
};

TEST(SwrSnapshotCheck, PacketsAgainstTheirLayouts) {
  for (const CheckCase& c : kCheckCases) {
    // Makes sure that the length field covers the whole packet, so that a complaint from the check
    // below is about the layout and not the length.
    ASSERT_EQ(SwrPackets_Size(c.packet.data(), c.packet.size()), c.packet.size()) << c.name;
    Check check = Check::Length;
    const std::string why = SwrPackets_CheckPacket(c.packet.data(), c.packet.size(), &check);
    EXPECT_EQ(why.empty(), c.ok) << c.name << ": " << why;
    if (!c.ok) {
      EXPECT_EQ(static_cast<int>(check), static_cast<int>(c.check)) << c.name << ": " << why;
    }
    // A packet off its layout changes nothing.
    SwrSnapshot s;
    s.SetLive(1, kME1, 1);
    std::vector<SwrSnapshot::Out> out;
    // The packet goes straight to the model without consulting the check's result, so the model
    // has to refuse a bad layout by itself. A refusal of this kind leaves no event at all, unlike
    // a well-formed command that can't be carried out, which is logged with taken false.
    s.Take(kAt, c.packet.data(), c.packet.size(), &out);
    if (!c.ok) {
      EXPECT_TRUE(out.empty()) << c.name;
      EXPECT_EQ(s.EventCount(), 0u) << c.name;
    }
  }
}

// ---- two unit links of one panel -------------------------------------------------------

Bytes Frame(uint8_t type, const Bytes& payload) {
  // The length counts the 4 header bytes and is written high byte first. An empty payload gives 00
  // 04, and a 16-byte recall gives 00 14.
  const size_t len = payload.size() + 4;
  Bytes out{type, 0, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Panel 1 of group 1 linked to switcher units 1 and 2 (Simul mode), as
// bytes on sockets: both stand-in connections accepted on its listener,
// its own connection to each unit.
class SwrSnapshotTwoUnits : public ::testing::Test {
 protected:
  // The listener must exist before the simulator starts, because the simulator connects to it. The
  // panel's own connections follow, and a link counts as up once both are in place.
  void SetUp() override {
    base_ = 8000 + testutil::ClaimPortWindow();
    // Non-blocking, so that accept4 inside Until returns at once when nobody has connected yet. A
    // blocking accept would stop this thread, which is also the one that runs the simulator.
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = Addr(0x7F010101u, base_ + 111);
    ASSERT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listen_, 4), 0);
    SwrSimConfig cfg;
    cfg.units = {1, 2};
    cfg.panels = {1};
    cfg.port_base = base_;
    // Gives the simulator the test's own clock, which moves only when Field advances it. Field
    // numbering then doesn't depend on how fast the machine is.
    cfg.clock_us = [this] { return now_us_; };
    sim_ = std::make_unique<SwrSim>(cfg);
    ASSERT_TRUE(sim_->Start());
    pk_ = std::make_unique<SwrPackets>(*sim_);
    // The stand-in's connections, known by their source port (base + 20 + unit).
    ASSERT_TRUE(Until([&] {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const int fd = accept4(listen_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
      if (fd >= 0) {
        // Connections may arrive in either order, so the unit is worked out from the source port:
        // base + 21 gives 1 and base + 22 gives 2.
        const int u = ntohs(from.sin_port) - base_ - 20;
        if (u == 1 || u == 2) own_[u] = fd; else close(fd);
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      }
      return own_[1] >= 0 && own_[2] >= 0;
    }));
    for (int u : {1, 2}) {
      mine_[u] = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      setsockopt(mine_[u], SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      setsockopt(mine_[u], SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
      sockaddr_in src = Addr(0x7F000001u, base_ + 11), dst = Addr(0x7F010200u + u, base_ + 120 + u);
      ASSERT_EQ(bind(mine_[u], reinterpret_cast<sockaddr*>(&src), sizeof src), 0);
      ASSERT_EQ(connect(mine_[u], reinterpret_cast<sockaddr*>(&dst), sizeof dst), 0);
    }
    // connect can return as soon as the kernel has completed the handshake, before the simulator
    // has accepted, so the simulator must be polled until it sees both links.
    ASSERT_TRUE(Until([&] { return sim_->Connected(1, 1) && sim_->Connected(2, 1); }));
  }
  // SwrPackets was built on *sim_, so it is destroyed first. Descriptors still at -1 are skipped,
  // which covers a SetUp that stopped halfway and a link that was dropped and not made again.
  void TearDown() override {
    pk_.reset();
    sim_.reset();
    for (int fd : {own_[1], own_[2], mine_[1], mine_[2], listen_})
      if (fd >= 0) close(fd);
  }
  static sockaddr_in Addr(uint32_t addr, int port) {
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(addr);
    s.sin_port = htons(static_cast<uint16_t>(port));
    return s;
  }
  // Runs the simulator on the calling thread until done() holds. Without these calls nothing
  // arriving on its sockets is read, so a wait that merely slept would never succeed. It gives up
  // after 20000 rounds of at least 500 microseconds, about ten seconds or more.
  template <class F>
  bool Until(F done) {
    for (int i = 0; i < 20000; ++i) {
      sim_->Poll();
      pk_->Take();
      if (done()) return true;
      usleep(500);
    }
    return false;
  }
  size_t Frames(int unit) const { return sim_->Get(unit, 1)->frames.size(); }
  // One panel field: a 'p' frame with `urgent` to each unit in `units`, in
  // that order, written back to back; then waits until the stand-in has
  // them.  The stand-in's clock moves on 20 ms per field, as a panel's
  // fields do, and stands still while the field's frames are read, however
  // long the machine takes to read them.
  void Field(std::initializer_list<int> units, const Bytes& urgent = {}) {
    now_us_ += 20000;
    // The counts are taken before anything is written, then raised by one for each unit written
    // to. A unit left out of the list keeps its present count and so doesn't hold up the wait.
    // Slot 0 is unused, as units start at 1.
    size_t want[3] = {0, Frames(1), Frames(2)};
    for (int u : units) {
      const Bytes f = Frame('p', urgent);
      ASSERT_EQ(write(own_[u], f.data(), f.size()), static_cast<ssize_t>(f.size()));
      ++want[u];
    }
    ASSERT_TRUE(Until([&] { return Frames(1) >= want[1] && Frames(2) >= want[2]; }));
  }
  // Needs at least one frame on the link, since back() on an empty list is undefined. Callers
  // check Frames first or send a field beforehand.
  uint32_t LastPanelField(int unit) const { return sim_->Get(unit, 1)->frames.back().panel_field; }

  int base_ = 0;
  int64_t now_us_ = 0;  // the stand-in's clock (read on this thread only)
  // Indexed by unit number, with slot 0 unused and -1 for no socket. own_ holds the connections
  // that the simulator opened to the panel, mine_ those that the panel opened to the simulator.
  int listen_ = -1, own_[3] = {-1, -1, -1}, mine_[3] = {-1, -1, -1};
  std::unique_ptr<SwrSim> sim_;
  std::unique_ptr<SwrPackets> pk_;
};

// A recall over ME1 of both units (Simul mode), each in its unit's urgent bytes of one field.
const Bytes kRecallME1 = {0x0A, 0x00, 0x0D, 0xA2, 0x90, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x05};

// In the first round start is 0: three fields on unit 1 alone are 1 to 3, the three shared ones 4
// to 6, and the recall comes in 7. The second round starts from 7, so its recall is in 14. Unit 2
// must show the same numbers although it missed the first three fields of each round.
TEST_F(SwrSnapshotTwoUnits, PanelFieldIsOneCountOnBothUnitLinksWhicheverLinkStartedLater) {
  for (bool later_first : {false, true}) {
    SCOPED_TRACE(later_first ? "unit 2 written first in its field" : "unit 1 written first");
    const uint32_t start = Frames(1) ? LastPanelField(1) : 0;
    // Unit 2's link starts three fields after unit 1's (the first round)
    // or after a reconnection (the second).
    for (int i = 0; i < 3; ++i) Field({1});
    for (int i = 0; i < 3; ++i) {
      if (later_first)
        Field({2, 1});
      else
        Field({1, 2});
      EXPECT_EQ(LastPanelField(1), start + 4 + i);
      EXPECT_EQ(LastPanelField(2), start + 4 + i);
    }
    SwrSnapshot::Register r;
    r.filled = true;
    // Fills register 5 in both units, so that the recall is carried out instead of being refused
    // as a recall of an empty register.
    for (int u : {1, 2}) pk_->Snapshot().Set(u, kME1, 5, r);
    Field({1, 2}, kRecallME1);
    const auto ev1 = pk_->Snapshot().Events(1, kME1), ev2 = pk_->Snapshot().Events(2, kME1);
    ASSERT_FALSE(ev1.empty());
    ASSERT_FALSE(ev2.empty());
    EXPECT_EQ(ev1.back().panel_field, start + 7);
    EXPECT_EQ(ev2.back().panel_field, start + 7);
    EXPECT_TRUE(ev1.back().urgent);
    EXPECT_NE(ev1.back().frame, ev2.back().frame) << "the links' own frame counts differ";
    EXPECT_EQ(pk_->AnomalyCount(), 0u);
    // Unit 2's link drops; the panel links it again.
    close(own_[2]);
    // Marks the slot empty, so that the wait below holds out for a new connection and TearDown
    // doesn't close the old descriptor number a second time. The panel's own connection, mine_[2],
    // stays open throughout.
    own_[2] = -1;
    ASSERT_TRUE(Until([&] { return !sim_->Connected(2, 1); }));
    ASSERT_TRUE(Until([&] {
      sim_->Step();
      // The source port needn't be looked at here, because unit 2's is the one connection that was
      // dropped.
      const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) own_[2] = fd;
      return own_[2] >= 0 && sim_->Connected(2, 1);
    }));
  }
}

TEST_F(SwrSnapshotTwoUnits, RecallIsReportedOnItsUnitLinkAndTheModelIsReadFromAnotherThread) {
  std::atomic<bool> stop{false}, ready{false};
  std::atomic<int> seen{0};
  // A test thread presets and reads the model while the stand-in runs.
  std::thread reader([&] {
    SwrSnapshot::Register r;
    r.filled = true;
    r.content = 0x77;
    // Presets unit 2 alone. Unit 1's register 5 stays empty, so the same recall is refused on one
    // link and carried out on the other.
    pk_->Snapshot().Set(2, kME1, 5, r);
    // Set after the preset, and waited for before the recall is sent. Without that order the
    // recall could reach unit 2 while its register was still empty.
    ready = true;
    while (!stop) {
      seen = static_cast<int>(pk_->Snapshot().Events(2).size());
      // Writes to a region that no assertion looks at, so the model is changed from this thread
      // during the run without disturbing the results.
      pk_->Snapshot().SetLive(1, kME2, 3);
      usleep(200);
    }
  });
  Field({1, 2});
  while (!ready) usleep(100);
  Field({1, 2}, kRecallME1);
  // Waits for the reader thread itself to see unit 2's event, which shows that what the polling
  // thread logs reaches another thread.
  ASSERT_TRUE(Until([&] { return seen.load() >= 1; }));
  stop = true;
  // After the join the model is used by this thread alone, so the event list can't change under
  // the checks that follow.
  reader.join();
  const auto ev = pk_->Snapshot().Events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_FALSE(ev[0].taken) << "unit 1's register 5 is empty";
  EXPECT_TRUE(ev[1].taken);
  EXPECT_EQ(pk_->Snapshot().GetRegion(2, kME1).live, 0x77u);
  // Unit 2 reports its new current register to the panel; unit 1 sends nothing.
  const Bytes report = {0x0A, 0x00, 0x0E, 0xA2, 0x88, 0x0E, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0x00, 0x00, 0x05};
  Bytes got;
  ASSERT_TRUE(Until([&] {
    sim_->Step();
    uint8_t buf[2048];
    const ssize_t n = recv(own_[2], buf, sizeof buf, MSG_DONTWAIT);
    // TCP keeps no packet boundaries, and the report may come split over several reads or behind
    // other frames, so the bytes are gathered and the whole is searched each time.
    if (n > 0) got.insert(got.end(), buf, buf + n);
    return std::search(got.begin(), got.end(), report.begin(), report.end()) != got.end();
  }));
  uint8_t buf[2048];
  ssize_t n = recv(own_[1], buf, sizeof buf, MSG_DONTWAIT);
  // recv gives -1 when nothing is waiting. Taking at least 0 turns that into an empty buffer
  // instead of a range that ends before it begins.
  const Bytes one(buf, buf + std::max<ssize_t>(n, 0));
  // Looks for the first six bytes alone, those that make a packet a current-register report. A
  // report from unit 1 for a different region or register would be caught as well.
  EXPECT_EQ(std::search(one.begin(), one.end(), report.begin(), report.begin() + 6), one.end());
}

}  // namespace
