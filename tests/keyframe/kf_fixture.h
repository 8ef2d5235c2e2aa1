// A keyframe store on a setup store in a temp root: factory start, the
// engine started, and a writer that fills registers through the file
// track writer as a panel file load would.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_install.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_reg.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"
#include "macro/macro_buf.h"
#include "macro/macro_record.h"
#include "macro_fmt/macro_cell.h"
#include "setup_fixture.h"

namespace kf_test {

struct Kf {
  int16_t dur;
  std::vector<uint8_t> data;  // the DTB bytes (empty: leave cleared)
};

class KfFixture : public setup_test::SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    KfStore_ResetForTest();
    KfBkgd_ResetForTest();
    KfCtrl_ResetForTest();
    MacroBuf_ResetForTest();
    Keyframe_InstallHooks();
    Start();
    kfInitFirst();
  }
  void TearDown() override {
    KfBkgd_ResetForTest();
    KfCtrl_ResetForTest();
    KfStore_ResetForTest();
    SetupFixture::TearDown();
  }
  // System rate byte: 0 = 30 fps, 2 = 25, 6 = 24.
  void SetRate(uint8_t v) { Sys()[7] = v; }

  // Writes a register through the track writer; true when every call passed.
  bool Write(int ch, int reg, const std::vector<Kf>& kfs, uint16_t format = 0x300) {
    _KF_IOREG_V io{};
    io.ch = static_cast<uint16_t>(ch);
    io.reg = static_cast<int16_t>(reg);
    if (!kflIoRegWriteStart(&io)) return false;
    kflIoRegPrepare(ch, reg);
    bool ok = true;
    for (int t = 0; t < 2; ++t) {
      io.track = static_cast<uint16_t>(t);
      io.cursor = -2;
      for (const Kf& k : kfs) {
        uint8_t buf[96] = {};
        if (t == 0)
          memcpy(buf, &k.dur, 2);
        else
          memcpy(buf, k.data.data(), k.data.size());
        io.buffer = buf;
        io.capacity = sizeof buf;
        io.format = format;
        ok = kflIoRegTrackWrite(&io) && ok;
      }
    }
    kfl_setTotalKF(ch, static_cast<uint16_t>(reg), static_cast<int16_t>(kfs.size()));
    return kflIoRegWriteEnd(&io) && ok;
  }
  // A register of `n` keyframes on a device channel whose data names it.
  bool Fill(int ch, int reg, int n, const std::string& tag, int16_t dur = 10);
  // The name in keyframe k's data DTB ("" when there is none).
  static std::string Name(int ch, int reg, int k) {
    const int dtb = kfStore_KfDtb(ch, reg, 1, k);
    const uint8_t* p = dtb >= 0 ? kfStore_DtbBytes(ch, dtb, 2) : nullptr;
    return p ? std::string(reinterpret_cast<const char*>(p + 16)) : std::string();
  }
  static std::string Label(int ch, int reg) {
    const char* l = reinterpret_cast<const char*>(kfl_getLabel(ch, static_cast<uint16_t>(reg)));
    return std::string(l, strnlen(l, 8));
  }
  // A register command as it arrives: the queue, the background and
  // foreground steps of every channel.
  static void Run(const std::vector<uint8_t>& cmd) {
    kfcRegWriteQue(1, cmd.data(), static_cast<int>(cmd.size()) + 2);
    kfcRegBkGdQue();
    for (int ch = 0; ch < 16; ++ch) {
      kfcRegBkGd(ch);
      kfcRegMain(ch);
    }
  }
  // Takes every free list node but `keep` (the pool runs out after them).
  static std::vector<int> StarveNodes(int keep) {
    std::vector<int> taken;
    uint8_t* rem = kfStore_DtbLstrem();
    int free = 0;
    for (int i = 0; i < kfstore::kNodes; ++i) free += rem[i] == KF_REM_FREE;
    for (int i = 0; i < kfstore::kNodes && free > keep; ++i)
      if (rem[i] == KF_REM_FREE) {
        rem[i] = KF_REM_USED;
        taken.push_back(i);
        --free;
      }
    return taken;
  }
  static void GiveBack(const std::vector<int>& nodes) {
    for (int i : nodes) kfStore_DtbLstrem()[i] = KF_REM_FREE;
  }
  std::vector<uint8_t> Efcb(int ch, int reg) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(kfStore_Efcb(ch, reg));
    return std::vector<uint8_t>(p, p + 92);
  }
  static int Used(const uint8_t* map, int n) {
    int c = 0;
    for (int i = 0; i < n; ++i) c += map[i] == KF_REM_USED;
    return c;
  }
  int NodesUsed() { return Used(kfStore_DtbLstrem(), kfstore::kNodes); }
  int RegPoolUsed(int ch) { return Used(kfl_getDtbRem(ch), ch == 15 ? 5000 : 1000); }
  bool LogHas(const std::string& s) { return LogText().find(s) != std::string::npos; }
  int LogCount(const std::string& s) {
    int n = 0;
    const std::string t = LogText();
    for (size_t p = t.find(s); p != std::string::npos; p = t.find(s, p + 1)) ++n;
    return n;
  }
  bool StoreEmpty() {
    for (int ch = 0; ch < 16; ++ch)
      for (int r = 1; r <= 250; ++r)
        if (!kfpRegIsEmpty(ch, r)) return false;
    return NodesUsed() == 0;
  }
};

inline std::vector<uint8_t> Dev(uint8_t action, const char* name) {
  std::vector<uint8_t> d(40, 0);
  d[1] = action;
  memset(d.data() + 4, 0xFF, 12);
  memcpy(d.data() + 16, name, strlen(name));
  return d;
}

inline bool KfFixture::Fill(int ch, int reg, int n, const std::string& tag, int16_t dur) {
  std::vector<Kf> kfs;
  for (int i = 0; i < n; ++i) kfs.push_back({dur, Dev(2, (tag + "." + std::to_string(i)).c_str())});
  return Write(ch, reg, kfs);
}

// A macro event in compact form: the head in cell 0 and `data` data cells
// chained from cell 1, each carrying its own number in byte 4.
inline std::vector<uint8_t> MacroEvent(int data, uint8_t tag = 0) {
  std::vector<uint8_t> cells(kMacroBufCells * kMacroCellBytes, 0);
  uint8_t* head = cells.data();
  head[0] = kMacroCellStoredHead;
  head[6] = tag;
  MacroCell_Put16(head + 4, data ? 1 : kMacroLinkNone);
  for (int i = 1; i <= data; ++i) {
    uint8_t* c = cells.data() + i * kMacroCellBytes;
    c[0] = kMacroCellDataKind;
    MacroCell_Put16(c + 2, i < data ? i + 1 : kMacroLinkNone);
    c[4] = static_cast<uint8_t>(i);
  }
  return cells;
}

// Makes `cells` the macro engine's current event: written into the cell
// write buffer's read slot and published, as a recording does.
inline void SetMacroWorkEvent(const std::vector<uint8_t>& cells) {
  MacroRecordScope recording;
  memcpy(MacroCWB_ReadSlot(), cells.data(), kMacroBufCells * kMacroCellBytes);
  MacroCWB_PublishReadSlot();
}

// Writes events into macro register `reg` through the macro engine's file writer.
inline bool StoreMacro(int reg, const char* label, int locked, const std::vector<std::vector<uint8_t>>& events) {
  if (Macro_RegFile_setEventStart(reg, label, locked) != 0) return false;
  bool ok = true;
  for (const auto& e : events) ok = Macro_RegFile_setEventOnReg(e.data()) == 0 && ok;
  Macro_RegFile_setEventEnd();
  return ok;
}

}  // namespace kf_test
