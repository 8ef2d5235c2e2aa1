// Command-tree codecs of the general messages: a tree of terms decodes a
// received command path and hands the value to a handler of the owning
// subsystem; answers are built one at a time from pending marks set by
// received commands or by the owner (`requestTally`).  Nothing here
// allocates: every object, bitmap storage and buffer is the caller's.
//
// A path: [BE16 command word][register field(s)][value bytes]; the action
// term's code is the general message's sub-type.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "common/utl.h"

// ---- the three kinds ------------------------------------------------------------
class Menu_MenuTerm {
 public:
  virtual bool interpret(uint16_t code, const uint8_t* data, int length) = 0;
  // Length of one answer at buf (code out: the answering action id), or -1.
  virtual int createTally(uint16_t* code, uint8_t* buf, int cap, bool* more) = 0;
  virtual ~Menu_MenuTerm() {}
};

class Menu_CmdProc {
 public:
  virtual bool interpret(bool write, const uint8_t* data, int length) = 0;
  virtual int createTally(uint8_t* buf, int cap, bool* more) = 0;
  virtual ~Menu_CmdProc() {}
};

class Menu_RegCodec {
 public:
  // Bytes used, or -1.
  virtual int interpretReg(const uint8_t* data, int length, uint16_t* reg) = 0;
  // Bytes written, or -1.
  virtual int createRegPart(uint16_t reg, uint8_t* buf, int cap) = 0;
  virtual ~Menu_RegCodec() {}
};

bool Menu_MenuTerm_interpret(Menu_MenuTerm* term, uint16_t code, const uint8_t* data, int length);
int Menu_MenuTerm_createTally(Menu_MenuTerm* term, uint16_t* code, uint8_t* buf, int cap, bool* more);

uint32_t Menu_RegCodec_decodeBigEndian(const uint8_t* data, int n);
void Menu_RegCodec_encodeBigEndian(uint8_t* buf, uint32_t value, int n);

// ---- terms ----------------------------------------------------------------------
class Menu_MenuNode : public Menu_MenuTerm {
 public:
  static constexpr int kMaxChildren = 34;
  // False when the node already has 34 children.
  bool addTerm(Menu_MenuTerm* child);
  bool interpret(uint16_t code, const uint8_t* data, int length) override;
  int createTally(uint16_t* code, uint8_t* buf, int cap, bool* more) override;
  int count() const { return n_; }

 private:
  Menu_MenuTerm* children_[kMaxChildren] = {};
  int n_ = 0;
  int cursor_ = 0;
};
inline bool Menu_MenuNode_addTerm(Menu_MenuNode* node, Menu_MenuTerm* child) { return node->addTerm(child); }

class Menu_Action : public Menu_MenuTerm {
 public:
  explicit Menu_Action(uint16_t code) : code_(code) {}
  void setFollowingTerm(Menu_MenuTerm* t) { next_ = t; }
  bool interpret(uint16_t code, const uint8_t* data, int length) override;
  int createTally(uint16_t* code, uint8_t* buf, int cap, bool* more) override;

 private:
  uint16_t code_;
  Menu_MenuTerm* next_ = nullptr;
};

class Menu_TwoByteCmd : public Menu_MenuTerm {
 public:
  // Bit 15 of the word is the write flag; `mask` 0 makes every command a
  // write and the word must equal the code.
  explicit Menu_TwoByteCmd(uint16_t code, uint16_t mask = 0x8000) : code_(code), mask_(mask) {}
  void setCmdProc(Menu_CmdProc* p) { proc_ = p; }
  bool interpret(uint16_t code, const uint8_t* data, int length) override;
  int createTally(uint16_t* code, uint8_t* buf, int cap, bool* more) override;

 private:
  uint16_t code_;
  uint16_t mask_;
  Menu_CmdProc* proc_ = nullptr;
};

// ---- command processors ------------------------------------------------------------
class Menu_SingleCmdProc;
struct Menu_SingleHandlers {
  bool (*process)(Menu_SingleCmdProc* single, bool write, const uint8_t* data, int length);
  int (*createTally)(Menu_SingleCmdProc* single, uint8_t* buf, int cap);
};

class Menu_SingleCmdProc : public Menu_CmdProc {
 public:
  Menu_SingleCmdProc(void* context, const Menu_SingleHandlers& h) : context_(context), h_(h) {}
  bool interpret(bool write, const uint8_t* data, int length) override;
  int createTally(uint8_t* buf, int cap, bool* more) override;
  // Any thread may ask; the answers are built by the reply pass.
  void requestTally();
  bool process(bool write, const uint8_t* data, int length);
  void* context() const { return context_; }

 private:
  void* context_;
  Menu_SingleHandlers h_;
  std::mutex flag_mu_;  // the two marks and the side being collected
  bool flag_[2] = {false, false};
  int index_ = 0;
};
inline void Menu_SingleCmdProc_requestTally(Menu_SingleCmdProc* s) { s->requestTally(); }

class Menu_RegCmdProc;
struct Menu_RegHandlers {
  bool (*processReg)(Menu_RegCmdProc* reg, bool write, uint16_t r, const uint8_t* data, int length);
  int (*createRegTally)(Menu_RegCmdProc* reg, uint16_t r, uint8_t* buf, int cap, bool* more);
};

// Registers are 16-bit: counts above 65,536 are refused.
constexpr int kMenuRegCountMax = 65536;
// Storage words a register processor of `count` registers needs.
constexpr int Menu_RegCmdProc_StorageWords(int count) { return 2 * (count / 32 + 1); }

class Menu_RegCmdProc : public Menu_CmdProc {
 public:
  // `storage` holds Menu_RegCmdProc_StorageWords(count) words.  A count
  // outside 1 .. 65,536 leaves a processor that accepts nothing.
  Menu_RegCmdProc(void* context, const Menu_RegHandlers& h, int width, int count, uint32_t* storage);
  void setRegCodec(Menu_RegCodec* c) { codec_ = c ? c : &builtin_; }
  bool interpret(bool write, const uint8_t* data, int length) override;
  int createTally(uint8_t* buf, int cap, bool* more) override;
  void requestTally(int reg);
  bool processReg(bool write, uint16_t reg, const uint8_t* data, int length);
  int createRegTally(uint16_t reg, uint8_t* buf, int cap, bool* more);
  void* context() const { return context_; }
  int width() const { return width_; }
  int count() const { return count_; }
  bool valid() const { return count_ > 0; }

 private:
  class BuiltinCodec : public Menu_RegCodec {
   public:
    explicit BuiltinCodec(Menu_RegCmdProc* p) : p_(p) {}
    int interpretReg(const uint8_t* data, int length, uint16_t* reg) override;
    int createRegPart(uint16_t reg, uint8_t* buf, int cap) override;

   private:
    Menu_RegCmdProc* p_;
  };
  UTL_MultiBitMap* sending() { return &map_[1 - index_]; }
  UTL_MultiBitMap* collecting() { return &map_[index_]; }
  bool toggle();
  // Requests come from any thread (a register changed elsewhere); the
  // collecting bitmap and the flip are under this short lock.
  std::mutex bits_mu_;
  bool collected_ = false;  // a request since the last flip (under bits_mu_)

  void* context_;
  Menu_RegHandlers h_;
  BuiltinCodec builtin_{this};
  Menu_RegCodec* codec_ = &builtin_;
  int width_;
  int count_;
  int scan_ = 0;
  int index_ = 0;
  UTL_MultiBitMap map_[2] = {};
};
inline void Menu_RegCmdProc_requestTally(Menu_RegCmdProc* r, int reg) { r->requestTally(reg); }

class Menu_IDRegCmdProc;
struct Menu_IDRegHandlers {
  bool (*processIDReg)(Menu_IDRegCmdProc* p, bool write, uint16_t id, uint16_t r, const uint8_t* data, int length);
  int (*createIDRegTally)(Menu_IDRegCmdProc* p, uint16_t id, uint16_t r, uint8_t* buf, int cap, bool* more);
};

// An id and a register, riding on a register processor whose flat
// register is id x register count + register.
class Menu_IDRegCmdProc : public Menu_RegCodec {
 public:
  Menu_IDRegCmdProc(void* context, const Menu_IDRegHandlers& h, int id_width, int reg_width, int id_count,
                    int reg_count, uint32_t* storage);
  Menu_RegCmdProc* proc() { return &reg_; }
  int interpretReg(const uint8_t* data, int length, uint16_t* reg) override;
  int createRegPart(uint16_t reg, uint8_t* buf, int cap) override;
  void requestTally(int id, int reg);
  bool processIDReg(bool write, uint16_t id, uint16_t reg, const uint8_t* data, int length);
  int createIDRegTally(uint16_t id, uint16_t reg, uint8_t* buf, int cap, bool* more);
  void* context() const { return context_; }

 private:
  static bool RegProcess(Menu_RegCmdProc*, bool, uint16_t, const uint8_t*, int);
  static int RegTally(Menu_RegCmdProc*, uint16_t, uint8_t*, int, bool*);
  void* context_;
  Menu_IDRegHandlers h_;
  int idw_, regw_, idn_, regn_;
  Menu_RegCmdProc reg_;
};
// Queues the tally of one id and register (ignored out of range).
inline void Menu_IDRegCmdProc_requestTally(Menu_IDRegCmdProc* p, int id, int reg) { p->requestTally(id, reg); }

class Menu_3IDCmdProc;
struct Menu_3IDHandlers {
  bool (*processID)(Menu_3IDCmdProc* p, bool write, uint16_t id1, uint16_t id2, uint16_t id3, const uint8_t* data,
                    int length);
  int (*createIDTally)(Menu_3IDCmdProc* p, uint16_t id1, uint16_t id2, uint16_t id3, uint8_t* buf, int cap,
                       bool* more);
};

// Three ids, riding on a register processor whose flat register is
// (id1 x N2 + id2) x N3 + id3.
class Menu_3IDCmdProc : public Menu_RegCodec {
 public:
  Menu_3IDCmdProc(void* context, const Menu_3IDHandlers& h, int w1, int w2, int w3, int n1, int n2, int n3,
                  uint32_t* storage);
  Menu_RegCmdProc* proc() { return &reg_; }
  int interpretReg(const uint8_t* data, int length, uint16_t* reg) override;
  int createRegPart(uint16_t reg, uint8_t* buf, int cap) override;
  void requestTally(int id1, int id2, int id3);
  bool processID(bool write, uint16_t id1, uint16_t id2, uint16_t id3, const uint8_t* data, int length);
  int createIDTally(uint16_t id1, uint16_t id2, uint16_t id3, uint8_t* buf, int cap, bool* more);
  int count(int level) const { return n_[level]; }
  void* context() const { return context_; }

 private:
  static bool RegProcess(Menu_RegCmdProc*, bool, uint16_t, const uint8_t*, int);
  static int RegTally(Menu_RegCmdProc*, uint16_t, uint8_t*, int, bool*);
  void split(uint16_t flat, uint16_t* a, uint16_t* b, uint16_t* c) const;
  void* context_;
  Menu_3IDHandlers h_;
  int w_[3];
  int n_[3];
  Menu_RegCmdProc reg_;
};
// Queues the tally of one id triple (ignored out of range).
inline void Menu_3IDCmdProc_requestTally(Menu_3IDCmdProc* p, int id1, int id2, int id3) {
  p->requestTally(id1, id2, id3);
}

// ---- file adapters (the current address is module-wide) ------------------------------
class Menu_FileRegCmdProc : public Menu_CmdProc {
 public:
  explicit Menu_FileRegCmdProc(Menu_RegCmdProc* p) : p_(p) {}
  static void setReg(uint16_t reg);
  bool interpret(bool write, const uint8_t* data, int length) override;
  int createTally(uint8_t* buf, int cap, bool* more) override;

 private:
  Menu_RegCmdProc* p_;
};

class Menu_FileIDRegCmdProc : public Menu_CmdProc {
 public:
  explicit Menu_FileIDRegCmdProc(Menu_IDRegCmdProc* p) : p_(p) {}
  static void setIDReg(uint16_t id, uint16_t reg);
  bool interpret(bool write, const uint8_t* data, int length) override;
  int createTally(uint8_t* buf, int cap, bool* more) override;

 private:
  Menu_IDRegCmdProc* p_;
};

class Menu_File3IDCmdProc : public Menu_CmdProc {
 public:
  static constexpr uint16_t kAll = 0xFFFF;
  explicit Menu_File3IDCmdProc(Menu_3IDCmdProc* p) : p_(p) {}
  void setPackingUnit(uint16_t bytes) { unit_ = bytes; }
  // 0xFFFF names every id of its level.
  static void setID(uint16_t id1, uint16_t id2, uint16_t id3);
  bool interpret(bool write, const uint8_t* data, int length) override;
  int createTally(uint8_t* buf, int cap, bool* more) override;

 private:
  bool range(int level, uint16_t id, int* lo, int* hi) const;
  Menu_3IDCmdProc* p_;
  uint16_t unit_ = 0;
};
