// Switcher stand-in, keyframe engines: the keyframe command set (KFP,
// protocol 1) as a switcher unit's own keyframe engine (effect address A2)
// and the engine of the DME the unit relays (effect address 00) take and
// answer it.
//
// Written from the keyframe command table and the answer layouts alone;
// it shares nothing with the panel's keyframe codec or mirrors.
//
// Packets (16-bit numbers most significant byte first):
//   01 N addr CMD1 CMD2 [T] data        one-byte count N (bit 7 clear)
//   01 N1 N2 addr CMD1 CMD2 [T] data    two-byte count: N = (N1 & 7F) | (N2 & 7F) << 7
// addr A2 (switcher) reads with CMD1 40, writes with C0; addr 00 (DME)
// reads with 60, writes with E0.  T is the table id of the asking panel
// (its unit id - 1); the register commands carry no T.
// Region codes:
//   switcher R, 10 bytes: six zero bytes, B & 33, A low, 00, A high
//   DME R, 2 bytes: local | 80, global; the DME's full code F (run, edit
//   and status region) is R with one chained sub-code byte per channel
//   (bit 7 of a byte: another follows).
// Switcher regions, in answer order (the index used throughout):
//   0-3 A bits 0-3 (P/P, ME1-3)     4-7 B bits 0-3 (ME4, ME5; 6, 7 none)
//   8-11 A bits 4-7 (the SUBs)      12-15 B bits 4-7 (ME4/5 SUB; 14, 15 none)
//   16-23 A bits 8-15 (USER1-8)
// DME effects: 0-3 the local effects of channels 1-4, 4-7 the global ones;
// a region pair names local channels (effects 0-3) then global (4-7).
// Registers: switcher 1-99; DME 1-399 without the multiples of 100.
// Register bitmaps: switcher 13 bytes, register n at bit (n-1) mod 8 of
// byte (n-1)/8; DME 52 bytes, register 100k+m at bit (m-1) mod 8 of byte
// 13k + (m-1)/8.
//
// What the engines answer (an answer is a write-class packet, CMD1 C0 or
// E0, with the read's CMD2):
//   status reads (with T): one item per region of the asking panel's
//   status region (set by B8 / 0E), in region order, with the asking T:
//     00 trigger 5 bytes   02 exist bitmap   03 memory 2x16   04 lock bitmap
//     08 time 4            09 register 16    0A edit 3        0B run 3
//     0D attribute trigger bitmap            10 count 16, end TC, delay TC
//     11 keyframe 16       12 region run 1   1D loop 16, 16, count, enable
//   durations (BE / 1E): one answer per region of the status region:
//     switcher  C0 BE T code10 first16 TC mode durations...
//     DME       E0 1E T local|80 global 00 count16 TC mode durations...
//     (first 0xFFFF / count 0xFFFF: the region holds no effect)
//   register reads, for the regions of their own code:
//     DisAtr (CA / 2A) code reg, 16-bit dissolve per region
//     RegAtr (CB / 2B) code reg, label 8, dissolve 16, flags (bit 0 exist,
//     bit 1 lock), 00 per region
//     VideoMode (CC / 2C) code, 1 byte per region
//     RegUndo (CE / 2E) code kind, 1 byte per region
// Answers above 127 counted bytes take the two-byte count form.
//
// Trigger bytes (per region and asking table id, cleared by the trigger
// read): byte 0 bit 2 exist, 3 memory, 4 lock; byte 1 bit 1 current
// register, 2 edit status, 3 run status, 5 attributes; byte 2 bit 0
// keyframe count, 1 current keyframe, 2 region run; byte 3 bit 5 loop,
// 6 durations; byte 4 bit 0 temporary dissolve, 1 video mode, 2 store
// undo, 3 recall undo.  Any change also sets the region's change mark:
// the next time answer to that table id carries bit 7 of its hours byte
// (once).  The attribute trigger lists the registers whose attributes
// changed since the last attribute-trigger read.
//
// Decisions where the tables leave the engines' side open:
//   - time runs at 30 frames per second (non-drop), 01:00:00:00 being the
//     effect's start; a running effect moves one field per field; bit 7
//     of the frames byte marks the second field;
//   - Run, Stop, Rewind, FF, Fader, GotoTc, RunDirection, RunMode and
//     StopNextKf act on the asking panel's run region; Edit, EditAuto,
//     DurMode, Append, Insert, Loop and the duration writes on its edit
//     region; Store, Recall and the register writes on their own codes;
//   - Store copies the region's effect into the register (a locked one is
//     left alone) and makes it current; Recall of a stored register loads
//     it, makes it current and rewinds; of an empty one it empties the
//     effect when the recall mode has bit 4, else leaves the region alone;
//   - MultiRunReg recalls its registers and runs them;
//   - the durations answer's TC is the effect's start, 01:00:00:00, and
//     its mode byte the video mode; the switcher's first number is 1.
//
// Set-up packets (not KFP) that the panel sends before an execution or
// insert, recorded as Setup events:
//   switcher AutoSave           03 04 20 91 50 v
//   switcher DefaultKfDuration  03 07 20 91 54 d32 (frames)
//   DME      AutoSave           08 05 FF 82 00 50 v
//   DME      DefaultKfDuration  08 08 FF 82 00 53 TC4
//
// Thread-safe: every call takes the model's own lock.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class SwrKfp {
 public:
  using Bytes = std::vector<uint8_t>;
  enum class Engine : uint8_t { Switcher, Dme };
  enum class Kind : uint8_t { Read, Write, Setup };
  static constexpr int kSwrRegions = 24;   // answer-order indexes (20 named)
  static constexpr int kDmeEffects = 8;
  static constexpr int kSwrRegisters = 100;  // 0-99 (0: the temporary dissolve)
  static constexpr int kDmeRegisters = 400;  // 0-399
  static constexpr int kMaxKeyframes = 100;

  struct Register {
    bool exist = false, locked = false;
    std::string label;                // at most 8 characters
    uint16_t dissolve = 0;            // bit 15 on, bits 0-14 value
    std::vector<uint16_t> keyframes;  // durations of the stored effect
  };
  struct Effect {
    int current = 0;                  // current register (0: none)
    std::vector<uint16_t> keyframes;  // durations in frames, keyframe 1 first; bit 15 pause
    int32_t pos = 0;                  // fields from the effect's start
    bool running = false;
    uint8_t direction = 0;            // RunDirection byte (0 forward)
    uint8_t run_mode[3] = {};         // RunMode values as written (masked)
    uint8_t stop_next = 0;
    uint8_t edit[3] = {};             // edit status bytes
    uint8_t recall_mode = 0;
    uint8_t video_mode = 0;
    uint8_t store_undo = 0, recall_undo = 0;
    uint16_t loop_from = 0, loop_to = 0;
    uint8_t loop_count = 0, loop_enable = 0;
    uint8_t delay[4] = {};            // effect delay TC (hours bit 7: negative)
    std::vector<Register> regs;       // 100 (switcher) or 400 (DME)
  };

  // Where a packet came from (as SwrPackets::Packet).
  struct Arrival {
    uint32_t field, frame, panel_field;
    int unit, panel;
    bool urgent;
  };
  // Every KFP packet and set-up packet taken, in order.
  struct Event {
    uint32_t field;        // stand-in field it arrived in
    uint32_t frame;        // 'p' frames on its link up to it
    uint32_t panel_field;  // the panel's field, one count for all unit links of a panel
    int unit, panel;
    bool urgent;
    Engine engine;
    Kind kind;
    uint8_t cmd1, cmd2;  // as sent (Setup: 0, then 50 AutoSave / 54 or 53 DefaultKfDuration)
    int table;           // T, -1 without
    // Regions of the packet's own code or full code (switcher: bitmaps A
    // and B; DME: local and global channels); 0 without.
    uint16_t a, b;
    int reg;    // register of a register command (first of a range), -1 without
    int value;  // first value byte (recall mode, edit, direction, undo kind ...);
                // Setup: the auto-save flag or the 32-bit duration; -1 without
    // Recall / MultiRecall / MultiRunReg entries: {a, b, register}.
    std::vector<std::array<int, 3>> entries;
    bool answered;  // an answer was queued (or is held back: late)
    bool dropped;   // a read whose answer a fault switch dropped
    Bytes bytes;
    std::string anomaly;  // off the command's layout (empty: fine)
  };
  // A packet for the link: to `panel` of `unit`.
  struct Out {
    int unit, panel;
    Bytes packet;
  };

  SwrKfp() = default;
  SwrKfp(const SwrKfp&) = delete;
  SwrKfp& operator=(const SwrKfp&) = delete;

  // One KFP packet (or a set-up packet SwrKfp_IsSetup passes) from the
  // panel: recorded; reads answered into `out`, writes applied.  The DME
  // engine is the one the arrival's unit relays.  True when answered.
  bool Take(const Arrival& at, const uint8_t* p, size_t n, std::vector<Out>* out);
  // The stand-in's field: running effects move on by the fields passed
  // since the last call, and late answers that are due go into `out`.
  void Advance(uint32_t field, std::vector<Out>* out);

  // ---- state (copies; out of range: a default effect) ----
  Effect Get(int unit, Engine e, int index) const;
  // Changes as the engine's own operation would; each is reported through
  // the trigger bytes and the change mark.
  void SetRegister(int unit, Engine e, int index, int reg, const Register& r);
  void SetCurrentRegister(int unit, Engine e, int index, int reg);
  void SetKeyframes(int unit, Engine e, int index, const std::vector<uint16_t>& durations);
  void SetRunning(int unit, Engine e, int index, bool running);

  // ---- fault switches, per unit, engine and read command id (as sent) ----
  // The next `count` reads of the id go unanswered (-1: all of them, 0:
  // none); with `reg` 0 or above only the reads of that register (RegAtr,
  // DisAtr).
  void DropAnswers(int unit, Engine e, uint8_t cmd2, int count = -1, int reg = -1);
  // Answers to the id leave `fields` fields late (0: at once).
  void DelayAnswers(int unit, Engine e, uint8_t cmd2, int fields);
  // Answers to the id carry another panel's table id.
  void ForeignTable(int unit, Engine e, uint8_t cmd2, bool on = true);
  // Answers to the id lose their last byte (the count says so: the packet
  // is whole, its last item short).
  void ShortAnswers(int unit, Engine e, uint8_t cmd2, bool on = true);

  // ---- observations ----
  std::vector<Event> Events(int unit = 0) const;
  // Events of one engine, kind and command id as sent (unit 0: every unit).
  std::vector<Event> EventsOf(int unit, Engine e, Kind k, uint8_t cmd2) const;
  size_t EventCount() const;
  // The events from index `from` of the whole record (every unit) on: a
  // wait that keeps what it has read takes only what came since.
  std::vector<Event> EventsFrom(size_t from) const;
  // What the normal (not urgent) keyframe packets of one unit and engine
  // cost per panel field (SwrKfp_Cost), by the panel's field they came in.
  std::map<uint32_t, size_t> CostPerPanelField(int unit, Engine e, int panel = 1) const;
  // Forgets the events (not the engines).
  void Clear();

 private:
  struct Marks {
    uint8_t trig[5] = {};
    bool time = false;
    uint8_t atr[52] = {};
  };
  struct Engine_ {
    Effect fx[kSwrRegions];
    Marks marks[kSwrRegions][8];
    uint16_t sts_a[8] = {}, sts_b[8] = {}, run_a[8] = {}, run_b[8] = {}, edt_a[8] = {}, edt_b[8] = {};
    uint8_t recall_mode[8] = {};
    int auto_save = -1;
    uint32_t default_duration = 30;
  };
  struct Unit {
    Engine_ swr, dme;
  };
  struct Fault {
    int drop = 0, drop_reg = -1;
    int delay = 0;
    bool foreign = false, shorten = false;
  };
  struct Late {
    uint32_t due;
    Out out;
  };
  Unit& unit(int u);
  Engine_& engine(int u, Engine e) { return e == Engine::Dme ? unit(u).dme : unit(u).swr; }
  void read(const Arrival& at, Engine e, Event& ev, const uint8_t* p, size_t n, std::vector<Out>* out);
  void write(Engine e, Event& ev, const uint8_t* p, size_t n);
  void send(const Arrival& at, Engine e, uint8_t cmd2, Event& ev, std::vector<Bytes> answers, std::vector<Out>* out);
  void mark(Engine_& g, int i, int byte, uint8_t bits);
  void mark_atr(Engine_& g, bool dme, int i, int reg);
  void set_register(Engine_& g, bool dme, int i, int reg, const Register& r);

  mutable std::mutex mu_;
  std::map<int, Unit> units_;
  std::map<std::array<int, 3>, Fault> faults_;
  std::deque<Late> late_;
  std::vector<Event> events_;
  uint32_t field_ = 0;
  bool field_known_ = false;
};

// Whether a packet is a KFP packet of one of the two engines (protocol 1,
// effect address A2 or 00), and whether it is a read.
bool SwrKfp_IsKfp(const uint8_t* p, size_t n);
bool SwrKfp_IsRead(const uint8_t* p, size_t n);
// Whether a packet is one of the four set-up packets above.
bool SwrKfp_IsSetup(const uint8_t* p, size_t n);
// Why a KFP packet disagrees with its command's layout (empty: it agrees).
std::string SwrKfp_Check(const uint8_t* p, size_t n);
// What a keyframe packet costs in a panel's per-field budget of 512 bytes
// per unit or DME: a read of the ids below the bytes of its expected
// answer, anything else its own length:
//   00: 66; 02, 04, 0D: 423; 03, 08: 54; 09, 11: 30; 0A, 0B: 42; 10: 126;
//   12: 18; 1D: 78; 1E, BE: 511; 2A, CA: 33; 2B, CB: 154; 2C, CC: 19;
//   2E, CE: 20; 2F, CF: 105.
size_t SwrKfp_Cost(const uint8_t* p, size_t n);
// Switcher regions named by bitmaps A and B, in answer order; the bitmaps
// of one region (false outside the 20 named).
std::vector<int> SwrKfp_Regions(uint16_t a, uint16_t b);
bool SwrKfp_Bits(int index, uint16_t* a, uint16_t* b);
// Register bitmap position (false: no bit for that register).
bool SwrKfp_RegisterBit(bool dme, int reg, int* byte, int* bit);
// Keyframe TC (frames, seconds, minutes, hours in BCD, from 01:00:00:00)
// of a position in fields at 30 frames per second.
std::array<uint8_t, 4> SwrKfp_Time(int32_t fields);
