// Error answers of the keyframe engine reach the requester's processor
// over the real packet link, against the switcher stand-in, in lockstep:
// queued on the timeline side, sent by the next background pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "duv_apl/lockstep.h"
#include "keyframe/kf_attr.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_install.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_recall.h"
#include "keyframe/kf_run.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"
#include "setup/setup_master.h"

using lockstep::Bytes;

namespace {

class KfLockstep : public lockstep::Lockstep {
 protected:
  static void Pass() {
    pnlBkgd_Pass();
    ConnectSteps();
  }
  std::vector<SwrPackets::Packet> ErrorAnswers(int unit) {
    std::vector<SwrPackets::Packet> out;
    for (const SwrPackets::Packet& p : pk->Packets())
      if (p.unit == unit && p.bytes.size() >= 4 && p.bytes[0] == 0x01 && p.bytes[3] == 0xE4) out.push_back(p);
    return out;
  }

  // The engine factory-started on a resume region of its own, the link to
  // processor 1 up, read answers collected from the timeline's decoder.
  void StartEngine() {
    static std::vector<uint8_t> resume(kfstore::kStoreEnd);
    saved_resume_ = SetupMasterResume;
    SetupMasterResume = resume.data();
    engine_ = true;
    KfBkgd_ResetForTest();
    KfCtrl_ResetForTest();
    KfStore_ResetForTest();
    Keyframe_InstallHooks();
    kfInitRegister();
    kfInitFirst();
    KfReg_ResetForTest();
    Decoded().clear();
    KfCtrl_Links().TLKF_PnlCmdDecode = [](const uint8_t* a, int n) { Decoded().emplace_back(a, a + n); };
    StartSim({1});
    duvApl_init();
    ASSERT_TRUE(FieldsUntil(ConnectSteps, [] { return duvApl_checkHostRaw(1) != 0; }));
  }
  // A restart of the panel on the same resume region: everything the
  // engine holds outside it starts afresh.
  static void Restart() {
    KfBkgd_ResetForTest();
    KfCtrl_ResetForTest();
    KfStore_ResetForTest();
    Keyframe_InstallHooks();
    kfInitFirst();
    KfReg_ResetForTest();
    KfCtrl_Links().TLKF_PnlCmdDecode = [](const uint8_t* a, int n) { Decoded().emplace_back(a, a + n); };
  }
  void TearDown() override {
    if (engine_) {
      KfCtrl_Links() = KfCtrlLinks{};
      KfReg_ResetForTest();
      KfStore_ResetForTest();
      SetupMasterResume = saved_resume_;
    }
    lockstep::Lockstep::TearDown();
  }
  static std::vector<Bytes>& Decoded() {
    static std::vector<Bytes> d;
    return d;
  }
  // One field of the panel: the background pass beside the link, then the
  // timeline's field start and its foreground step.
  static void EngineField() {
    Pass();
    kfInitVd();
    kfForeGround();
  }
  static bool Idle() {
    for (const KF_INFO& k : Kfinfo)
      if (k.cmdStage.load() != 0) return false;
    return kfcRegQueBytes() == 0;
  }
  // A register command from processor 1, then fields until every channel
  // has finished it.
  void Command(const Bytes& cmd) {
    kfcRegWriteQue(1, cmd.data(), static_cast<int>(cmd.size()) + 2);
    ASSERT_TRUE(FieldsUntil(EngineField, Idle, 20)) << "command 0x" << std::hex << int(cmd[0]);
  }
  // The answer of a read request, as the timeline's decoder gets it.
  static Bytes Read(const Bytes& cmd) {
    Decoded().clear();
    kfcRegReadV2(1, cmd.data(), static_cast<int>(cmd.size()) + 2);
    return Decoded().size() == 1 ? Decoded()[0] : Bytes{};
  }
  // Appends keyframes (duration, data name) to both tracks of a register,
  // as the panel's file load writes them.
  static bool Append(int ch, int reg, const std::vector<std::pair<int16_t, std::string>>& kfs) {
    _KF_IOREG_V io{};
    io.ch = static_cast<uint16_t>(ch);
    io.reg = static_cast<int16_t>(reg);
    for (int t = 0; t < 2; ++t) {
      io.track = static_cast<uint16_t>(t);
      const int16_t tail = kfStore_Efcb(ch, reg)->track[t].tail;
      io.cursor = kfStore_Efcb(ch, reg)->track[t].head == -1 ? int16_t{-2} : tail;
      for (const auto& [dur, name] : kfs) {
        uint8_t buf[96] = {};
        if (t == 0) {
          memcpy(buf, &dur, 2);
        } else {
          buf[1] = 2;
          memset(buf + 4, 0xFF, 12);
          memcpy(buf + 16, name.data(), name.size());
        }
        io.buffer = buf;
        io.capacity = sizeof buf;
        io.format = 0x300;
        if (!kflIoRegTrackWrite(&io)) return false;
      }
    }
    kfl_setTotalKF(ch, static_cast<uint16_t>(reg), static_cast<int16_t>(kfl_getTotalKF(ch, reg) + kfs.size()));
    return true;
  }
  // The names in a register's data keyframes, in track order.
  static std::vector<std::string> Names(int ch, int reg) {
    std::vector<std::string> out;
    for (int k = 0; k < 99; ++k) {
      const int dtb = kfStore_KfDtb(ch, reg, 1, k);
      const uint8_t* p = dtb >= 0 ? kfStore_DtbBytes(ch, dtb, 2) : nullptr;
      if (!p) break;
      out.emplace_back(reinterpret_cast<const char*>(p + 16), strnlen(reinterpret_cast<const char*>(p + 16), 24));
    }
    return out;
  }
  static Bytes Efcb(int ch, int reg) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(kfStore_Efcb(ch, reg));
    return Bytes(p, p + 92);
  }
  static int NodesUsed() {
    int n = 0;
    for (int i = 0; i < kfstore::kNodes; ++i) n += kfStore_DtbLstrem()[i] == KF_REM_USED;
    return n;
  }

 private:
  uint8_t* saved_resume_ = nullptr;
  bool engine_ = false;
};

using Kfs = std::vector<std::string>;

TEST_F(KfLockstep, ErrorAnswerReachesTheRequesterInTheNextBackgroundPass) {
  KfBkgd_ResetForTest();
  KfCtrl_ResetForTest();
  StartSim({1});
  duvApl_init();
  ASSERT_TRUE(FieldsUntil(ConnectSteps, [] { return duvApl_checkHostRaw(1) != 0; }));

  kfIoSetErrorTxbuf(-1, 9, 9, 9, 9);         // no requester: never queued
  kfIoSetErrorTxbuf(1, 3, 0x0102, 0, 0);
  Field(ConnectSteps);
  EXPECT_TRUE(ErrorAnswers(1).empty()) << "nothing goes out before a background pass";
  ASSERT_TRUE(FieldsUntil(Pass, [&] { return !ErrorAnswers(1).empty(); }, 20));
  const std::vector<SwrPackets::Packet> got = ErrorAnswers(1);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ((Bytes{0x01, 0x09, 0xFF, 0xE4, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00}), got[0].bytes);
  EXPECT_FALSE(got[0].urgent) << "a normal packet";
  EXPECT_FALSE(kfcIoErrorPending());
}

TEST_F(KfLockstep, StoreToABusyChannelIsAnsweredWithTheBusyError) {
  KfBkgd_ResetForTest();
  KfCtrl_ResetForTest();
  KfReg_ResetForTest();
  StartSim({1});
  duvApl_init();
  ASSERT_TRUE(FieldsUntil(ConnectSteps, [] { return duvApl_checkHostRaw(1) != 0; }));

  // Channel 0 is idle, channel 2 still runs a register command: the store
  // leaves its queue for channel 0 and is rejected for channel 2.
  Kfinfo[2].cmdStage.store(3);
  const uint8_t store[] = {0x20, 0x00, 0x01, 0x00, 0x05, 0x00, 0x04, 0x00, 0x05};
  kfcRegWriteQue(1, store, sizeof store + 2);
  kfcRegBkGdQue();
  ASSERT_TRUE(FieldsUntil(Pass, [&] { return !ErrorAnswers(1).empty(); }, 20));
  const std::vector<SwrPackets::Packet> got = ErrorAnswers(1);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ((Bytes{0x01, 0x09, 0xFF, 0xE4, 0x20, 0x04, 0x00, 0xE1, 0x40, 0x00, 0x00}), got[0].bytes);
  EXPECT_EQ(0, Kfinfo[0].cmdStage.load()) << "the whole command rejected";
  Kfinfo[2].cmdStage.store(0);
  KfReg_ResetForTest();
}

// The register commands as the processor sends them, run by the real
// background passes beside the link: a store of the working register into
// register 5, a lock, then the attribute read whose answer goes to the
// timeline's decoder.
TEST_F(KfLockstep, StoredAndLockedRegisterIsReportedInTheAttributeRead) {
  StartEngine();
  // Two keyframes in channel 2's working register.
  ASSERT_TRUE(Append(2, 0, {{30, "a"}, {30, "b"}}));
  Command({0x20, 0x00, 0x04, 0x00, 0x05});
  Command({0x27, 0x00, 0x04, 0x00, 0x05, 0x00, 0x05});
  const Bytes got = Read({0x2B, 0x00, 0x04, 0x00, 0x05});
  ASSERT_EQ(21u, got.size());
  EXPECT_EQ((Bytes{0x01, 0x13, 0xA2, 0xF0, 0x2B, 0x00, 0x04, 0x00, 0x05, '5'}), Bytes(got.begin(), got.begin() + 10));
  EXPECT_EQ(0x03, got[19]) << "keyframes and locked";
  EXPECT_EQ(2, kfl_getTotalKF(2, 5));
  EXPECT_TRUE(ErrorAnswers(1).empty()) << "nothing refused";
}

// The processor's first keyframe, its store and read-back, then a recall
// that runs: the device's play keyframe goes in through the dual attribute
// buffer, a second one is appended, register 5 is stored and read, and a
// recall in run mode moves the working register field by field to its
// last keyframe, the run area following it.
TEST_F(KfLockstep, FirstKeyframeIsStoredReadBackAndRunToTheLastKeyframeOnRecall) {
  StartEngine();
  TL_DualEffAttrBuf_insertVTRPlayDTB1st(2);
  ASSERT_TRUE(FieldsUntil(EngineField, [] { return kfl_getTotalKF(2, 0) == 1; }, 20));
  const KF_SUBDTB_DUR* first = kfStore_SubDur(kfStore_KfDtb(2, 0, 0, 0));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(30, first->dur);
  const uint8_t* play = kfStore_DtbBytes(2, kfStore_KfDtb(2, 0, 1, 0), 2);
  ASSERT_NE(nullptr, play);
  EXPECT_EQ((Bytes{40, 2}), Bytes(play, play + 2)) << "the default play DTB";
  ASSERT_TRUE(Append(2, 0, {{30, "end"}}));

  // Register 5: label "5", dissolve 30 frames (the rate), keyframes.
  Command({0x20, 0x00, 0x04, 0x00, 0x05});
  EXPECT_EQ((Bytes{0x01, 0x13, 0xA2, 0xF0, 0x2B, 0x00, 0x04, 0x00, 0x05, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                   0x00, 0x00, 0x1E, 0x01, 0x00}),
            Read({0x2B, 0x00, 0x04, 0x00, 0x05}));
  EXPECT_EQ((Kfs{"", "end"}), Names(2, 5));

  // The working register is made current in 6 and given a third keyframe,
  // so that the recall of 5 loads it.  Table 1 runs channel 2; the run
  // mode is the channel's recall setting (the status commands set it).
  Command({0x20, 0x00, 0x04, 0x00, 0x06});
  ASSERT_TRUE(Append(2, 0, {{30, "more"}}));
  kfCtrlTbl[1].run.mask = 1u << 2;
  kfCtrlTbl[1].run.track[2] = 1;
  Kfinfo[2].recallSetting = 2;
  const Bytes recall = {0x21, 0x01, 0x00, 0x04, 0x00, 0x05};
  kfcRegWriteQue(1, recall.data(), static_cast<int>(recall.size()) + 2);
  const int32_t hour = 30 * 3600;
  int fields = 0, moved = 0;
  double pos = 0;
  while (Kfinfo[2].runState.load() == 1 || Kfinfo[2].cmdStage.load() != 0) {
    Field(EngineField);
    ASSERT_LE(++fields, 200);
    const double now = Kfinfo[2].curPos[0];
    if (now != pos) {
      ++moved;
      EXPECT_EQ(pos + 0.5, now) << "half a frame a field";
    }
    pos = now;
    int32_t from = 0, to = 0;
    int kf = -1;
    ASSERT_TRUE(kfl_getRunArea(2, &from, &to, &kf));
    if (pos < 30) {
      EXPECT_EQ(hour + static_cast<int32_t>(pos), from) << pos;
      EXPECT_EQ(hour + 30, to) << pos;
      EXPECT_EQ(1, kf) << pos;
    }
  }
  EXPECT_EQ(30.0, Kfinfo[2].curPos[0]) << "on the last keyframe";
  EXPECT_EQ(60, moved);
  EXPECT_EQ(5, Kfinfo[2].curReg);
  EXPECT_EQ((Kfs{"", "end"}), Names(2, 0)) << "register 5 recalled";
  EXPECT_TRUE(ErrorAnswers(1).empty()) << "nothing refused";
}

// The register work of an edit session on channel 2, then a restart: the
// store and recall undo, a range copy, move and swap, label, dissolve and
// lock, each seen in the registers and the read answers; after the restart
// registers 1-250 are as they were, the working register and 251-254 empty.
TEST_F(KfLockstep, UndoRangeOperationsAndAttributesThenARestartKeepsOnlyStoredRegisters) {
  StartEngine();
  ASSERT_TRUE(Append(2, 0, {{30, "a0"}, {30, "a1"}}));
  Command({0x20, 0x00, 0x04, 0x00, 0x05});
  ASSERT_TRUE(Append(2, 0, {{30, "b2"}}));
  Command({0x20, 0x00, 0x04, 0x00, 0x05});
  ASSERT_EQ((Kfs{"a0", "a1", "b2"}), Names(2, 5));
  EXPECT_EQ((Kfs{"a0", "a1"}), Names(2, 254)) << "the old register 5, kept for the undo";
  Command({0x2E, 0x00, 0x04, 0x00});
  EXPECT_EQ((Kfs{"a0", "a1"}), Names(2, 5)) << "store undone";

  // 6 holds the three keyframes and is current; 5 is recalled, then undone.
  Command({0x20, 0x00, 0x04, 0x00, 0x06});
  Command({0x21, 0x00, 0x00, 0x04, 0x00, 0x05});
  EXPECT_EQ(5, Kfinfo[2].curReg);
  EXPECT_EQ((Kfs{"a0", "a1"}), Names(2, 0));
  Command({0x2E, 0x00, 0x04, 0x01});
  EXPECT_EQ(6, Kfinfo[2].curReg) << "recall undone";
  EXPECT_EQ((Kfs{"a0", "a1", "b2"}), Names(2, 0));

  // Copy 5-6 to 10-11 with labels, move 10-11 to 20-21, swap 21 with 5.
  Command({0x22, 0x00, 0x04, 0x00, 5, 0x00, 6, 0x00, 0x04, 0x00, 10, 3});
  EXPECT_EQ((Kfs{"a0", "a1", "b2"}), Names(2, 11));
  Command({0x23, 0x00, 0x04, 0x00, 10, 0x00, 11, 0x00, 0x04, 0x00, 20, 1});
  EXPECT_TRUE(kfpRegIsEmpty(2, 10));
  EXPECT_TRUE(kfpRegIsEmpty(2, 11));
  EXPECT_EQ((Kfs{"a0", "a1"}), Names(2, 20));
  Command({0x26, 0x00, 0x04, 0x00, 21, 0x00, 21, 0x00, 0x04, 0x00, 5, 1});
  EXPECT_EQ((Kfs{"a0", "a1", "b2"}), Names(2, 5));
  EXPECT_EQ((Kfs{"a0", "a1"}), Names(2, 21));
  EXPECT_TRUE(Names(2, 252).empty()) << "the swap's own register given back";

  // Label 6, a dissolve of 16 frames on 5-6, lock 5-6: a later label of a
  // locked register changes nothing.
  Command({0x2F, 0x00, 0x04, 0x00, 0x06, 'C', 'L', 'O', 'S', 'E', 0, 0, 0});
  Command({0x2A, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x80, 0x10});
  Command({0x27, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06});
  Command({0x2F, 0x00, 0x04, 0x00, 0x06, 'N', 'E', 'W', 0, 0, 0, 0, 0});
  const Bytes attr6 = {0x01, 0x13, 0xA2, 0xF0, 0x2B, 0x00, 0x04, 0x00, 0x06, 'C',  'L',
                       'O',  'S',  'E',  0x00, 0x00, 0x00, 0x80, 0x10, 0x03, 0x00};
  EXPECT_EQ(attr6, Read({0x2B, 0x00, 0x04, 0x00, 0x06}));
  EXPECT_EQ((Bytes{0x01, 0x09, 0xA2, 0xF0, 0x2A, 0x00, 0x04, 0x00, 0x05, 0x80, 0x10}),
            Read({0x2A, 0x00, 0x04, 0x00, 0x05}));
  EXPECT_TRUE(ErrorAnswers(1).empty()) << "nothing refused";

  // The restart: the first and last stored registers, the working
  // register and 251-254 each hold keyframes before it.
  ASSERT_TRUE(Append(2, 1, {{10, "one"}}));
  ASSERT_TRUE(Append(2, 250, {{10, "last"}}));
  const int lost[] = {0, 251, 252, 253, 254};
  for (int r : lost) {
    if (kfl_getTotalKF(2, r) == 0) {
      ASSERT_TRUE(Append(2, r, {{10, "gone"}})) << r;
    }
  }
  std::vector<Bytes> efcb;
  std::vector<Kfs> names;
  int nodes = 0;
  for (int r = 0; r <= 254; ++r) {
    efcb.push_back(Efcb(2, r));
    names.push_back(Names(2, r));
    if (r >= 1 && r <= 250) nodes += 2 * static_cast<int>(names.back().size());
  }
  for (int r : lost) ASSERT_FALSE(names[r].empty()) << r;
  Restart();
  // A register without keyframes starts afresh (its label too).
  for (int r = 1; r <= 250; ++r) {
    if (!names[r].empty()) {
      EXPECT_EQ(efcb[r], Efcb(2, r)) << r;
    }
    EXPECT_EQ(names[r], Names(2, r)) << r;
  }
  for (int r : lost) {
    EXPECT_EQ(0, kfl_getTotalKF(2, r)) << r;
    EXPECT_TRUE(Names(2, r).empty()) << r;
  }
  EXPECT_EQ(nodes, NodesUsed()) << "only the stored registers' nodes are taken";
  EXPECT_EQ(attr6, Read({0x2B, 0x00, 0x04, 0x00, 0x06})) << "label, dissolve and lock kept";
}

// A store that runs out of list nodes midway: the target, the undo
// register and record, the pools and the current register stay as they
// were; once the pool has room the store goes through and survives a
// restart.
TEST_F(KfLockstep, StoreThatExhaustsThePoolLeavesNothingHalfCopiedAndSurvivesARestart) {
  StartEngine();
  // Stored twice: the undo register holds the first store's keyframe too.
  ASSERT_TRUE(Append(2, 0, {{30, "first"}}));
  Command({0x20, 0x00, 0x04, 0x00, 0x05});
  Command({0x20, 0x00, 0x04, 0x00, 0x05});
  ASSERT_EQ((Kfs{"first"}), Names(2, 254));
  ASSERT_TRUE(Append(2, 0, {{30, "w1"}, {30, "w2"}, {30, "w3"}, {30, "w4"}}));
  const Bytes target = Efcb(2, 5), undo = Efcb(2, 254);
  const Kfs undoNames = Names(2, 254);
  const KfStoreUndo record = StoreUndo[2];
  const int blank = kflGetTotalBlankDtbReg(2, 0);
  // Seven free nodes, and the two of the undo register's old keyframe:
  // room for the target's move (2), the five durations and two of the
  // five data keyframes.
  std::vector<int> starved;
  int free = 0;
  for (int i = 0; i < kfstore::kNodes; ++i) free += kfStore_DtbLstrem()[i] == KF_REM_FREE;
  for (int i = 0; i < kfstore::kNodes && free > 7; ++i)
    if (kfStore_DtbLstrem()[i] == KF_REM_FREE) {
      kfStore_DtbLstrem()[i] = KF_REM_USED;
      starved.push_back(i);
      --free;
    }
  const int nodes = NodesUsed();
  Command({0x20, 0x00, 0x04, 0x00, 0x05});
  EXPECT_EQ(target, Efcb(2, 5));
  EXPECT_EQ((Kfs{"first"}), Names(2, 5));
  EXPECT_EQ(undo, Efcb(2, 254));
  EXPECT_EQ(undoNames, Names(2, 254));
  EXPECT_EQ(record.reg, StoreUndo[2].reg);
  EXPECT_EQ(record.flags, StoreUndo[2].flags);
  EXPECT_EQ(nodes, NodesUsed()) << "every node taken midway given back";
  EXPECT_EQ(blank, kflGetTotalBlankDtbReg(2, 0)) << "every DTB taken midway given back";
  EXPECT_EQ(5, Kfinfo[2].curReg);

  for (int i : starved) kfStore_DtbLstrem()[i] = KF_REM_FREE;
  Command({0x20, 0x00, 0x04, 0x00, 0x05});
  const Kfs stored = {"first", "w1", "w2", "w3", "w4"};
  ASSERT_EQ(stored, Names(2, 5));
  const Bytes efcb = Efcb(2, 5);
  Restart();
  EXPECT_EQ(efcb, Efcb(2, 5));
  EXPECT_EQ(stored, Names(2, 5));
  EXPECT_EQ(5, kfl_getTotalKF(2, 5));
  EXPECT_EQ(2 * 5, NodesUsed()) << "register 5 alone";
}

}  // namespace

namespace {
// A keyframe command from processor 1 as the timeline hands it over.
void Kfp(const Bytes& cmd) { kfFuncWrite(1, cmd.data(), static_cast<int>(cmd.size()) + 2); }
// Every edit finished and the go-to its foreground step stood by for ended.
bool EditsDone() {
  for (const KF_INFO& k : Kfinfo)
    if (k.cmdStage.load() != 0 || k.runState.load() != 0) return false;
  return kfcEditQueCountGet() == 0;
}
}  // namespace

// The timeline's status sensing in small, through the real passes beside
// the link: the change flags of a fresh engine, an edit session that
// builds three keyframes, undoes the last, cuts the second by an area
// and pastes it back before the first, then a RUN to the end and the
// position and keyframe list read back.  The append without a current
// register is answered to processor 1 with error 0x4060.
TEST_F(KfLockstep, EditSessionThenRunToTheEndAsTheStatusReadsShowIt) {
  StartEngine();
  auto read = [](Bytes cmd) {
    cmd.resize(12, 0);
    Decoded().clear();
    kfFuncReadRegionSet(kfFuncReadRegionGet(cmd[0], cmd[1]));
    kfFuncRead(1, cmd.data(), static_cast<int>(cmd.size()) + 2);
    return Decoded().empty() ? Bytes{} : Decoded().back();
  };
  Kfp({0x0E, 0, 0x00, 0x01, 0x01});  // status, edit and run regions: channel 0, track 0
  Kfp({0x06, 0, 0x00, 0x01, 0x01});
  Kfp({0x05, 0, 0x00, 0x01, 0x01});
  EngineField();
  EXPECT_EQ((Bytes{0x01, 0x09, 0xA2, 0xF0, 0x00, 0x00, 0x1C, 0x0E, 0x07, 0x40, 0x0C}), read({0x00, 0}));
  Field(EngineField);

  Kfp({0x40, 0, 0x01});  // edit mode on
  Kfp({0x60, 0});        // no current register yet
  ASSERT_TRUE(FieldsUntil(EngineField, [&] { return !ErrorAnswers(1).empty(); }, 20));
  EXPECT_EQ((Bytes{0x01, 0x09, 0xFF, 0xE4, 0x60, 0x01, 0x00, 0x60, 0x40, 0x00, 0x00}), ErrorAnswers(1)[0].bytes);
  EXPECT_EQ(0, kfStore_Efcb(0, 0)->count);

  Kfinfo[0].curReg = 5;  // as after a recall of register 5
  Kfp({0x80, 0, 0x10, 0x00, 0x00, 0x01, 0x00});  // go to 01:00:00:10
  ASSERT_TRUE(FieldsUntil(EngineField, [] { return Kfinfo[0].runState.load() == 0; }, 20));
  EXPECT_DOUBLE_EQ(10.0, Kfinfo[0].curPos[0]);
  for (int i = 0; i < 3; ++i) {
    Kfp({0x60, 0});
    ASSERT_TRUE(FieldsUntil(EngineField, EditsDone, 20)) << "append " << i;
    Field(EngineField);
  }
  const int d = kflSetupKfDurGet(0);
  ASSERT_EQ(3, kfStore_Efcb(0, 0)->count);
  Kfp({0x6F, 0});  // undo: the third keyframe goes
  ASSERT_TRUE(FieldsUntil(EngineField, EditsDone, 20));
  ASSERT_EQ(2, kfStore_Efcb(0, 0)->count);
  // 0x10: two keyframes, the last at 10 + d, delay 10.
  uint8_t last[4];
  kfcFRMtoTC(last, 10 + d);
  EXPECT_EQ((Bytes{0x01, 0x0E, 0xA2, 0xF0, 0x10, 0x00, 0x00, 0x02, last[0], last[1], last[2], last[3], 0x10, 0x00, 0x00,
                   0x00}),
            read({0x10, 0}));

  // Delete (variable durations, from keyframe 1 at 10) with an area over
  // keyframe 2 alone: keyframe 1 stays, at 10 and now the last; the cut
  // keyframe is in the paste buffer.
  Kfp({0x80, 0, 0x10, 0x00, 0x00, 0x01, 0x00});
  ASSERT_TRUE(FieldsUntil(EngineField, [] { return Kfinfo[0].runState.load() == 0; }, 20));
  Kfp({0x63, 0, last[0], last[1], last[2], last[3], 0x00, last[0], last[1], last[2], last[3], 0x00});
  ASSERT_TRUE(FieldsUntil(EngineField, EditsDone, 20));
  EXPECT_EQ((Bytes{0x01, 0x0E, 0xA2, 0xF0, 0x10, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x00}),
            read({0x10, 0}))
      << "one keyframe, the last at 10, delay 10";
  // Paste before keyframe 1: the pasted keyframe takes its place at 10 and
  // becomes the current one; the old first moves to 10 + d.
  Kfp({0x65, 0});
  ASSERT_TRUE(FieldsUntil(EngineField, EditsDone, 20));
  Field(EngineField);
  EXPECT_EQ((Bytes{0x01, 0x0E, 0xA2, 0xF0, 0x10, 0x00, 0x00, 0x02, last[0], last[1], last[2], last[3], 0x10, 0x00, 0x00,
                   0x00}),
            read({0x10, 0}));
  EXPECT_EQ((Bytes{0x01, 0x06, 0xA2, 0xF0, 0x11, 0x00, 0x00, 0x01}), read({0x11, 0})) << "on the pasted keyframe";
  EXPECT_EQ((Bytes{0x01, 0x05, 0xA2, 0xF0, 0x12, 0x00, 0x02}), read({0x12, 0})) << "on a keyframe, not moving";
  EXPECT_DOUBLE_EQ(10.0, Kfinfo[0].curPos[0]);

  // RUN from the first keyframe to the end.
  Kfp({0x80, 0, 0x10, 0x00, 0x00, 0x01, 0x00});
  ASSERT_TRUE(FieldsUntil(EngineField, [] { return Kfinfo[0].runState.load() == 0; }, 20));
  Kfp({0x8A, 0, 0x00});  // forward: the run area over the register
  Kfp({0x88, 0});
  EXPECT_EQ(1, Kfinfo[0].runState.load());
  ASSERT_TRUE(FieldsUntil(EngineField, [] { return Kfinfo[0].runState.load() == 0; }, 8 * d + 20));
  EXPECT_DOUBLE_EQ(10.0 + d, Kfinfo[0].curPos[0]);
  Field(EngineField);
  EXPECT_EQ((Bytes{0x01, 0x05, 0xA2, 0xF0, 0x12, 0x00, 0x02}), read({0x12, 0})) << "on the last keyframe, stopped";
  // The list from 01:00:00:00: keyframe 1 at 10, then both durations.
  const Bytes list = read({0x1E, 0, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0x01});
  EXPECT_EQ((Bytes{0x01, 0x12, 0xA2, 0xF0, 0x1E, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01, 0x10, 0x00, 0x00, 0x01, 0x01,
                   0x00, static_cast<uint8_t>(d), 0x00, static_cast<uint8_t>(d)}),
            list);
}
