// Command-tree codecs: matching of paths, the answer cycle of the
// register processors and the file adapters.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "menu_if/menu_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A register handler that records writes and answers with one value
// byte; `parts` makes register answers come in several parts.
struct Regs {
  // Holds the first data byte of the last write to each register. A register that was never
  // written answers 0, because the lookup in TallyReg creates it.
  std::map<int, int> value;
  std::vector<int> processed;
  int parts = 1;
  // Parts already given for the register now being answered; it returns to 0 with the last part so
  // the next register starts afresh.
  int sent_parts = 0;
};

// A read is noted in `processed` but leaves the value alone, and a write without data does too,
// since d[0] would not exist.
bool ProcReg(Menu_RegCmdProc* p, bool write, uint16_t r, const uint8_t* d, int n) {
  auto* s = static_cast<Regs*>(p->context());
  s->processed.push_back(r);
  if (write && n > 0) s->value[r] = d[0];
  return true;
}
// Returns the number of value bytes, or -1 when there is no room. With parts = 3 the calls count
// 1, 2, 3 and set `more` to true, true, false.
int TallyReg(Menu_RegCmdProc* p, uint16_t r, uint8_t* buf, int cap, bool* more) {
  auto* s = static_cast<Regs*>(p->context());
  if (cap < 1) return -1;
  buf[0] = static_cast<uint8_t>(s->value[r]);
  *more = ++s->sent_parts < s->parts;
  if (!*more) s->sent_parts = 0;
  return 1;
}

// The toy tree: sub-type 13, command 6, register width 2, count 100.
struct Toy {
  // The registers and the storage stand before `reg` because members are built in order of
  // declaration and `reg` is given their addresses. The whole tree is linked by such addresses, so
  // a Toy must not be copied or moved.
  Regs regs;
  uint32_t storage[Menu_RegCmdProc_StorageWords(100)];
  Menu_RegCmdProc reg{&regs, {ProcReg, TallyReg}, 2, 100, storage};
  Menu_TwoByteCmd cmd{6};
  Menu_MenuNode cmds;
  Menu_Action action{13};
  Menu_MenuNode root;
  // Links the tree from the leaf up: root, action 13, command node, command 6, register processor.
  Toy() {
    cmd.setCmdProc(&reg);
    cmds.addTerm(&cmd);
    action.setFollowingTerm(&cmds);
    root.addTerm(&action);
  }
  bool In(uint16_t code, Bytes d) { return Menu_MenuTerm_interpret(&root, code, d.data(), int(d.size())); }
  // Every answer of one cycle.
  std::vector<Bytes> Cycle() {
    std::vector<Bytes> out;
    // The bound ends the test if `more` never turns false.
    for (int guard = 0; guard < 1000; ++guard) {
      uint8_t buf[64];
      uint16_t code = 0;
      bool more = false;
      int n = Menu_MenuTerm_createTally(&root, &code, buf, sizeof buf, &more);
      // A negative length means there was nothing to answer; a length of 0 would still count as an
      // answer.
      if (n >= 0) {
        EXPECT_EQ(13, code);
        out.emplace_back(buf, buf + n);
      }
      if (!more) break;
    }
    return out;
  }
};

TEST(MenuCodec, PathMatching) {
  // A path is the command word, whose 0x80 bit marks a write, then the register in two big-endian
  // bytes, then the data. 0x0063 is 99, the last of the 100 registers, and 0x0064 is the first one
  // outside.
  struct Case {
    const char* name;
    uint16_t code;
    Bytes path;
    bool ok;
  } cases[] = {
      {"write register 99", 13, {0x80, 0x06, 0x00, 0x63, 7}, true},
      {"read register 99", 13, {0x00, 0x06, 0x00, 0x63}, true},
      {"register 100 out of range", 13, {0x80, 0x06, 0x00, 0x64, 7}, false},
      {"other command word", 13, {0x00, 0x07, 0x00, 0x01}, false},
      {"other sub-type", 14, {0x80, 0x06, 0x00, 0x01, 7}, false},
      {"short command word", 13, {0x80}, false},
      {"register field cut", 13, {0x80, 0x06, 0x00}, false},
  };
  for (const Case& c : cases) {
    Toy t;
    EXPECT_EQ(c.ok, t.In(c.code, c.path)) << c.name;
  }
  Toy t;
  // Nobody calls requestTally here: the accepted write itself makes the register due for an
  // answer, which repeats the path with the new value.
  ASSERT_TRUE(t.In(13, {0x80, 0x06, 0x00, 0x63, 7}));
  EXPECT_EQ(7, t.regs.value[99]);
  auto a = t.Cycle();
  ASSERT_EQ(1u, a.size());
  EXPECT_EQ((Bytes{0x80, 0x06, 0x00, 0x63, 7}), a[0]);
}

TEST(MenuCodec, WriteMaskZeroNeedsTheExactWord) {
  Regs regs;
  uint32_t st[Menu_RegCmdProc_StorageWords(4)];
  Menu_RegCmdProc reg(&regs, {ProcReg, TallyReg}, 1, 4, st);
  // The second argument is the write mask. With 0 no bit is left to tell a write from a read, so
  // the word must equal 0x0006 in full and 0x8006 is a different command.
  Menu_TwoByteCmd cmd(6, 0);
  cmd.setCmdProc(&reg);
  const Bytes exact = {0x00, 0x06, 0x02, 9};
  const Bytes flagged = {0x80, 0x06, 0x02, 9};
  EXPECT_TRUE(cmd.interpret(0, exact.data(), 4));
  EXPECT_EQ(9, regs.value[2]);  // every command is a write
  EXPECT_FALSE(cmd.interpret(0, flagged.data(), 4));
  uint8_t buf[8];
  uint16_t code;
  bool more;
  // Two bytes of command word, one of register (width 1 here) and one of value; the word goes out
  // without the 0x80 flag.
  ASSERT_EQ(4, cmd.createTally(&code, buf, sizeof buf, &more));
  EXPECT_EQ((Bytes{0x00, 0x06, 0x02, 9}), Bytes(buf, buf + 4));
}

TEST(MenuCodec, NodeOffersEveryChildAndRefusesThe35th) {
  Menu_MenuNode node;
  std::vector<Menu_Action> acts(35, Menu_Action(13));
  for (int i = 0; i < 34; ++i) EXPECT_TRUE(node.addTerm(&acts[i]));
  EXPECT_FALSE(node.addTerm(&acts[34]));

  Regs r1, r2;
  uint32_t s1[Menu_RegCmdProc_StorageWords(10)], s2[Menu_RegCmdProc_StorageWords(10)];
  Menu_RegCmdProc p1(&r1, {ProcReg, TallyReg}, 1, 10, s1), p2(&r2, {ProcReg, TallyReg}, 1, 10, s2);
  Menu_TwoByteCmd c1(6), c2(6);
  c1.setCmdProc(&p1);
  c2.setCmdProc(&p2);
  Menu_MenuNode two;
  two.addTerm(&c1);
  two.addTerm(&c2);
  // Both children have command 6, so the node must not stop at the first one that accepts the
  // path: register 3 becomes 5 in both.
  const Bytes path = {0x80, 0x06, 3, 5};
  EXPECT_TRUE(Menu_MenuTerm_interpret(&two, 13, path.data(), 4));
  EXPECT_EQ(5, r1.value[3]);
  EXPECT_EQ(5, r2.value[3]);
}

TEST(MenuCodec, AnswerCycle) {
  Toy t;
  t.reg.requestTally(5);
  t.reg.requestTally(5);  // twice before it is answered: one answer
  t.reg.requestTally(2);
  t.reg.requestTally(100);  // out of range: ignored
  t.regs.value[2] = 0x22;
  t.regs.value[5] = 0x55;
  // Registers come in order; `more` is false exactly after the last.
  uint8_t buf[16];
  uint16_t code;
  bool more = false;
  ASSERT_EQ(5, Menu_MenuTerm_createTally(&t.root, &code, buf, sizeof buf, &more));
  EXPECT_EQ((Bytes{0x80, 0x06, 0, 2, 0x22}), Bytes(buf, buf + 5));
  EXPECT_TRUE(more);
  // A request made during the cycle waits for the next one.
  t.reg.requestTally(1);
  // Register 1 is now pending and is lower than 5, yet 5 comes next and `more` is false, because
  // the cycle works on the requests it began with.
  ASSERT_EQ(5, Menu_MenuTerm_createTally(&t.root, &code, buf, sizeof buf, &more));
  EXPECT_EQ((Bytes{0x80, 0x06, 0, 5, 0x55}), Bytes(buf, buf + 5));
  EXPECT_FALSE(more);
  auto next = t.Cycle();
  ASSERT_EQ(1u, next.size());
  EXPECT_EQ(1, next[0][3]);
  EXPECT_TRUE(t.Cycle().empty());
}

TEST(MenuCodec, PartMoreRepeatsTheRegister) {
  Toy t;
  t.regs.parts = 3;
  t.reg.requestTally(7);
  auto a = t.Cycle();
  ASSERT_EQ(3u, a.size());
  for (auto& x : a) EXPECT_EQ(7, x[3]);
}

TEST(MenuCodec, SingleValueFlags) {
  // Static, so the handlers can reach it without a capture; it is set to 0 by hand because it
  // outlives a repeated run of the test.
  static int answers;
  answers = 0;
  Menu_SingleHandlers h = {[](Menu_SingleCmdProc*, bool, const uint8_t*, int) { return true; },
                           [](Menu_SingleCmdProc*, uint8_t* b, int) {
                             b[0] = static_cast<uint8_t>(++answers);
                             return 1;
                           }};
  Menu_SingleCmdProc s(nullptr, h);
  uint8_t buf[4];
  bool more;
  EXPECT_EQ(-1, s.createTally(buf, 4, &more));
  s.requestTally();
  s.requestTally();
  EXPECT_EQ(1, s.createTally(buf, 4, &more));
  EXPECT_EQ(-1, s.createTally(buf, 4, &more));
  const uint8_t d[1] = {1};
  // A write asks for an answer just as requestTally does.
  EXPECT_TRUE(s.interpret(true, d, 1));
  EXPECT_EQ(1, s.createTally(buf, 4, &more));
  EXPECT_EQ(-1, s.createTally(buf, 4, &more));
  // Counts handler calls: the three refused calls returned -1 without running the handler.
  EXPECT_EQ(2, answers);
}

// The owner may ask from its own thread while the reply pass builds
// answers: an ask made while an answer is being built is answered again.
TEST(MenuCodec, SingleValueAskFromAnotherThreadIsNeverLost) {
  static Menu_SingleCmdProc* self;
  static std::atomic<int> ask_inside;
  ask_inside = 0;
  Menu_SingleHandlers h = {nullptr, [](Menu_SingleCmdProc* p, uint8_t* b, int) {
                             // The exchange lets the handler ask only once; asking on every answer
                             // would leave a request pending forever.
                             if (ask_inside.exchange(0)) p->requestTally();
                             b[0] = 1;
                             return 1;
                           }};
  Menu_SingleCmdProc s(nullptr, h);
  self = &s;
  uint8_t buf[4];
  bool more;
  ask_inside = 1;
  s.requestTally();
  EXPECT_EQ(1, s.createTally(buf, 4, &more));
  // This holds only if the request is taken before the handler runs; clearing it afterwards would
  // wipe out the ask made inside.
  EXPECT_EQ(1, s.createTally(buf, 4, &more)) << "the ask made while answering was dropped";
  EXPECT_EQ(-1, s.createTally(buf, 4, &more));

  std::atomic<bool> done{false};
  std::thread asker([&] {
    for (int i = 0; i < 20000; ++i) self->requestTally();
    done = true;
  });
  int answers = 0;
  while (!done)
    if (s.createTally(buf, 4, &more) == 1) ++answers;
  asker.join();
  while (s.createTally(buf, 4, &more) == 1) ++answers;
  // Asks made before an answer is built merge into one, so the number of answers depends on timing
  // and only the lower bound is certain.
  EXPECT_GE(answers, 1);
  s.requestTally();
  EXPECT_EQ(1, s.createTally(buf, 4, &more));
  EXPECT_EQ(-1, s.createTally(buf, 4, &more));
}

// ---- ids ---------------------------------------------------------------------------

struct IdLog {
  std::vector<std::vector<int>> calls;
};

TEST(MenuCodec, IdRegisterRangesAndWideAnswers) {
  static IdLog log;
  log.calls.clear();
  Menu_IDRegHandlers h = {[](Menu_IDRegCmdProc*, bool w, uint16_t id, uint16_t r, const uint8_t*, int) {
                            log.calls.push_back({w, id, r});
                            return true;
                          },
                          [](Menu_IDRegCmdProc*, uint16_t, uint16_t, uint8_t*, int, bool*) { return 0; }};
  uint32_t st[Menu_RegCmdProc_StorageWords(300 * 2)];
  Menu_IDRegCmdProc p(nullptr, h, 2, 1, 300, 2, st);
  // 0x012C is 300, so the bytes 0x01 0x2B give id 299, the highest of the 300.
  const Bytes ok = {0x01, 0x2C - 1, 1};     // id 299, register 1
  const Bytes bad_id = {0x01, 0x2C, 0};     // id 300
  const Bytes bad_reg = {0x00, 0x01, 2};    // register 2
  EXPECT_TRUE(p.proc()->interpret(true, ok.data(), 3));
  EXPECT_FALSE(p.proc()->interpret(true, bad_id.data(), 3));
  EXPECT_FALSE(p.proc()->interpret(true, bad_reg.data(), 3));
  ASSERT_EQ(1u, log.calls.size());
  EXPECT_EQ((std::vector<int>{1, 299, 1}), log.calls[0]);
  // The answer carries the id >= 256 as a full big-endian value.
  uint8_t buf[8];
  bool more;
  // The handler adds no value bytes, so the answer is the path alone: two bytes of id and one of
  // register.
  ASSERT_EQ(3, p.proc()->createTally(buf, sizeof buf, &more));
  EXPECT_EQ((Bytes{0x01, 0x2B, 1}), Bytes(buf, buf + 3));
  p.requestTally(300, 0);  // out of range: ignored
  EXPECT_EQ(-1, p.proc()->createTally(buf, sizeof buf, &more));
}

TEST(MenuCodec, CountsBeyondSixteenBitRegistersAreRefused) {
  Menu_3IDHandlers h = {[](Menu_3IDCmdProc*, bool, uint16_t, uint16_t, uint16_t, const uint8_t*, int) { return true; },
                        [](Menu_3IDCmdProc*, uint16_t, uint16_t, uint16_t, uint8_t*, int, bool*) { return 0; }};
  static uint32_t st[Menu_RegCmdProc_StorageWords(65536)];
  // 100 * 100 * 7 is 70,000 combinations, more than a 16-bit register number can tell apart; 16 *
  // 64 * 64 below is exactly 65,536 and just fits.
  Menu_3IDCmdProc big(nullptr, h, 1, 1, 1, 100, 100, 7, st);  // 70,000
  EXPECT_FALSE(big.proc()->valid());
  const Bytes path = {0, 0, 0};
  // Even the ids 0, 0, 0 are refused, since the processor as a whole is invalid.
  EXPECT_FALSE(big.proc()->interpret(true, path.data(), 3));
  Menu_3IDCmdProc fits(nullptr, h, 1, 1, 1, 16, 64, 64, st);  // 65,536
  EXPECT_TRUE(fits.proc()->valid());
  const Bytes last = {15, 63, 63};
  EXPECT_TRUE(fits.proc()->interpret(true, last.data(), 3));
}

struct Slot {
  int a, b, c;
};
std::vector<Slot>& slots() {
  static std::vector<Slot> v;
  return v;
}
int g_answer_len = 4;

bool Proc3(Menu_3IDCmdProc*, bool, uint16_t a, uint16_t b, uint16_t c, const uint8_t*, int) {
  slots().push_back({a, b, c});
  return true;
}
// Writes no more than `cap` bytes but reports the full g_answer_len, so a test can play a handler
// that claims more than it was given room for.
int Tally3(Menu_3IDCmdProc*, uint16_t a, uint16_t b, uint16_t c, uint8_t* buf, int cap, bool*) {
  int n = g_answer_len < cap ? g_answer_len : cap;
  for (int i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(a * 100 + b * 10 + c);
  return g_answer_len;
}

TEST(MenuCodec, ThreeIdFileAdapter) {
  uint32_t st[Menu_RegCmdProc_StorageWords(3 * 4 * 2)];
  Menu_3IDCmdProc p(nullptr, {Proc3, Tally3}, 1, 1, 1, 3, 4, 2, st);
  Menu_File3IDCmdProc f(&p);
  f.setPackingUnit(16);
  // 0xFFFF in the second id stands for all of its values, so the adapter walks b = 0 to 3 with a =
  // 2 and c = 1. At 16 bytes a slot that makes 64 bytes.
  Menu_File3IDCmdProc::setID(2, 0xFFFF, 1);

  uint8_t buf[64 + 16] = {};
  bool more = false;
  g_answer_len = 4;
  ASSERT_EQ(64, f.createTally(buf, 64, &more));
  // The first byte of each slot names its ids: 201, 211, 221 and 231, all small enough for one
  // byte.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(200 + k * 10 + 1, buf[k * 16]) << k;

  slots().clear();
  Bytes data(64, 0);
  EXPECT_TRUE(f.interpret(true, data.data(), 64));
  ASSERT_EQ(4u, slots().size());
  EXPECT_EQ(3, slots()[3].b);
  // One byte short of the last slot: the walk stops before it.
  slots().clear();
  // 63 bytes hold three whole slots (48 bytes) and 15 left over; the cut slot is not handed on,
  // and the call still succeeds.
  EXPECT_TRUE(f.interpret(true, data.data(), 63));
  EXPECT_EQ(3u, slots().size());

  // An over-long answer is cut by the next slot and never passes the
  // caller's buffer (the sentinel behind it stays).
  g_answer_len = 40;
  buf[64] = 0xEE;
  // Answers of 40 bytes start at 0, 16, 32 and 48; each later one overwrites the tail of the one
  // before, and the last is cut at 64.
  EXPECT_EQ(64, f.createTally(buf, 64, &more));
  EXPECT_EQ(0xEE, buf[64]);
  // Too little room for a slot.
  g_answer_len = 4;
  // 40 bytes would hold two slots, but an answer is built for all four or not at all, unlike the
  // write above.
  EXPECT_EQ(-1, f.createTally(buf, 40, &more));
}

}  // namespace
