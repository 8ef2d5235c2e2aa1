/*
 * Received commands run down the term tree through interpret to a command processor, which gives
 * the value to its handler and, if that accepts, marks an answer as due. createTally later runs
 * down the same tree and builds at most one answer per call, keeping its place in the node's
 * cursor and the processor's scan position, so a caller can repeat it while more is true. Marks
 * have two sides under a mutex, so a request made during a round waits for the next. Processors
 * with two or three ids fold them into one flat register. The file adapters call the handlers
 * directly and leave the marks alone.
 */
#include "menu_if/menu_codec.h"

#include "common/flog.h"

namespace {
// A child that keeps asking to be called again without answering is
// left after this many calls, so its owner thread never spins.
constexpr int kReaskMax = 256;

// Product of counts as the register processor sees it; 0 when any is not
// positive or the product passes the 16-bit register range.
int flat_count(long long a, long long b, long long c = 1) {
  // The 0 becomes the register processor's count, which its constructor refuses, so an unusable
  // table rejects every command: 300 ids of 300 registers make 90,000, above 65,536, and give 0.
  if (a <= 0 || b <= 0 || c <= 0) return 0;
  long long p = a * b * c;
  return p > kMenuRegCountMax ? 0 : static_cast<int>(p);
}
}  // namespace

bool Menu_MenuTerm_interpret(Menu_MenuTerm* t, uint16_t code, const uint8_t* data, int length) {
  return t && data && length >= 0 && t->interpret(code, data, length);
}

// Puts local variables in place of a null code or more, so that the terms below can write through
// both untested. Without a term or buffer, or with a negative cap, it returns -1 with more already
// false.
int Menu_MenuTerm_createTally(Menu_MenuTerm* t, uint16_t* code, uint8_t* buf, int cap, bool* more) {
  bool dummy = false;
  if (!more) more = &dummy;
  *more = false;
  uint16_t c = 0;
  if (!code) code = &c;
  if (!t || !buf || cap < 0) return -1;
  return t->createTally(code, buf, cap, more);
}

// The first byte is the most significant: 01 2C gives 300. A width of 0 gives 0, and beyond four
// bytes only the last four remain in the result.
uint32_t Menu_RegCodec_decodeBigEndian(const uint8_t* data, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | data[i];
  return v;
}

// Fills from the last byte back, and high bytes that do not fit in n are dropped: 300 becomes 01
// 2C in two bytes but 2C in one.
void Menu_RegCodec_encodeBigEndian(uint8_t* buf, uint32_t value, int n) {
  for (int i = n - 1; i >= 0; --i) {
    buf[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

// ---- terms -------------------------------------------------------------------

bool Menu_MenuNode::addTerm(Menu_MenuTerm* child) {
  // Only the pointer is kept, so the child must live as long as the node is used. The order of
  // adding is the order in which createTally asks.
  if (!child || n_ >= kMaxChildren) return false;
  children_[n_++] = child;
  return true;
}

bool Menu_MenuNode::interpret(uint16_t code, const uint8_t* data, int length) {
  // The child's call stands left of the ||, so it runs even when any is already true; the other
  // way round, the first acceptance would hide the command from the later children.
  bool any = false;
  // Every child sees the path, also after one has accepted it.
  for (int i = 0; i < n_; ++i) any = children_[i]->interpret(code, data, length) || any;
  return any;
}

// Asks the children in turn from cursor_, which lasts between calls, and stops at the first
// answer, so no later child overwrites code or buf. A true more only says that the pass is
// unfinished: the next call may still return -1.
int Menu_MenuNode::createTally(uint16_t* code, uint8_t* buf, int cap, bool* more) {
  int result = -1;
  int reask = 0;
  while (cursor_ < n_) {
    bool child_more = false;
    const int r = children_[cursor_]->createTally(code, buf, cap, &child_more);
    if (r >= 0) {
      result = r;
      if (!child_more) ++cursor_;
      break;
    }
    // A child returning -1 with more set has nothing now but wants another call; a register
    // processor does this when its handler gives no bytes yet keeps the register. The count
    // restarts for the next child.
    if (child_more && ++reask < kReaskMax) continue;
    reask = 0;
    ++cursor_;
  }
  *more = cursor_ < n_;
  if (!*more) cursor_ = 0;
  return result;
}

// A matching action with no following term accepts the command by itself, and its createTally then
// returns -1.
bool Menu_Action::interpret(uint16_t code, const uint8_t* data, int length) {
  if (code != code_) return false;
  return next_ ? next_->interpret(code, data, length) : true;
}

int Menu_Action::createTally(uint16_t* code, uint8_t* buf, int cap, bool* more) {
  *code = code_;
  return next_ ? next_->createTally(code, buf, cap, more) : -1;
}

bool Menu_TwoByteCmd::interpret(uint16_t, const uint8_t* data, int length) {
  if (length < 2) return false;
  const uint16_t word = static_cast<uint16_t>(data[0] << 8 | data[1]);
  // Bits outside mask_ must match the code; those inside tell a write from a read. With code
  // 0x0012 and mask 0x8000, 0x8012 is a write, 0x0012 a read, and 0x0013 differs in bit 0 and is
  // refused.
  if ((word ^ code_) & ~mask_ & 0xFFFF) return false;
  if (!proc_) return true;
  const bool write = (word & mask_) == mask_;
  return proc_->interpret(write, data + 2, length - 2);
}

int Menu_TwoByteCmd::createTally(uint16_t*, uint8_t* buf, int cap, bool* more) {
  *more = false;
  if (cap < 2) return -1;
  // Answers carry the mask bits set, the same word as a write command. It is stored before the
  // processor is asked, so buf may have changed even when the result is -1.
  Menu_RegCodec_encodeBigEndian(buf, static_cast<uint16_t>(code_ | mask_), 2);
  if (!proc_) return -1;
  const int r = proc_->createTally(buf + 2, cap - 2, more);
  return r < 0 ? r : r + 2;
}

// ---- single value ---------------------------------------------------------------

bool Menu_SingleCmdProc::process(bool write, const uint8_t* data, int length) {
  return h_.process && h_.process(this, write, data, length);
}

void Menu_SingleCmdProc::requestTally() {
  std::lock_guard<std::mutex> lock(flag_mu_);
  flag_[index_] = true;
}

// Reads and writes are both answered, but a command the handler refuses leaves no mark.
bool Menu_SingleCmdProc::interpret(bool write, const uint8_t* data, int length) {
  if (!process(write, data, length)) return false;
  requestTally();
  return true;
}

// The handler runs outside the lock: a request made meanwhile marks the
// side being collected, which the closing swap leaves set.
int Menu_SingleCmdProc::createTally(uint8_t* buf, int cap, bool* more) {
  *more = false;
  {
    std::lock_guard<std::mutex> lock(flag_mu_);
    // With index_ 0 and flag_[0] set, index_ moves to 1 and side 0 is served. A request during the
    // handler sets flag_[1]; the end clears flag_[0] and returns index_ to 0, so the next call
    // finds flag_[1] and serves it without swapping first.
    const int cur = index_;
    const int oth = 1 - cur;
    if (!flag_[oth]) {
      index_ = oth;
      if (!flag_[cur]) return -1;
    }
  }
  const int r = h_.createTally ? h_.createTally(this, buf, cap) : -1;
  std::lock_guard<std::mutex> lock(flag_mu_);
  const int j = 1 - index_;
  // The mark is cleared even when the handler failed, so that answer is not tried again until it
  // is requested anew.
  flag_[j] = false;
  index_ = j;
  return r < 0 ? -1 : r;
}

// ---- registers ------------------------------------------------------------------

Menu_RegCmdProc::Menu_RegCmdProc(void* context, const Menu_RegHandlers& h, int width, int count,
                                 uint32_t* storage)
    : context_(context), h_(h), width_(width), count_(count) {
  if (count > 64000)
    flog_err("mif", "%s: reg_num : %d(%d)\n", "Menu_RegCmdProc_init", count, 64000);
  // Register numbers are 16-bit: a larger count would wrap onto the
  // wrong register, so such a processor refuses everything.
  if (count <= 0 || count > kMenuRegCountMax || !storage || width < 0) {
    // The bitmaps stay uninitialised on this path, so the methods that use them must test valid()
    // first.
    count_ = 0;
    return;
  }
  // The extra word holds the remainder: 40 registers take 2 words per bitmap. The second bitmap
  // starts right after the first, so this must agree with Menu_RegCmdProc_StorageWords.
  const int words = count / 32 + 1;
  UTL_MultiBitMap_init(&map_[0], storage, words);
  UTL_MultiBitMap_init(&map_[1], storage + words, words);
  UTL_MultiBitMap_clear(&map_[0]);
  UTL_MultiBitMap_clear(&map_[1]);
}

int Menu_RegCmdProc::BuiltinCodec::interpretReg(const uint8_t* data, int length, uint16_t* reg) {
  const int w = p_->width_;
  if (w > length) return -1;
  const uint32_t v = Menu_RegCodec_decodeBigEndian(data, w);
  // Compared unsigned, so a four-byte field with its top bit set is too large rather than
  // negative. reg is written only on success.
  if (v >= static_cast<uint32_t>(p_->count_)) return -1;
  *reg = static_cast<uint16_t>(v);
  return w;
}

int Menu_RegCmdProc::BuiltinCodec::createRegPart(uint16_t reg, uint8_t* buf, int cap) {
  const int w = p_->width_;
  if (w > cap) return -1;
  Menu_RegCodec_encodeBigEndian(buf, reg, w);
  return w;
}

bool Menu_RegCmdProc::processReg(bool write, uint16_t reg, const uint8_t* data, int length) {
  return h_.processReg && h_.processReg(this, write, reg, data, length);
}

int Menu_RegCmdProc::createRegTally(uint16_t reg, uint8_t* buf, int cap, bool* more) {
  return h_.createRegTally ? h_.createRegTally(this, reg, buf, cap, more) : -1;
}

bool Menu_RegCmdProc::interpret(bool write, const uint8_t* data, int length) {
  if (!valid()) return false;
  uint16_t reg = 0;
  const int k = codec_->interpretReg(data, length, &reg);
  // The codec can be replaced by setRegCodec, so its results are checked again before they offset
  // the data and index the bitmap.
  if (k < 0 || k > length || reg >= count_) return false;
  // The handler runs before the lock is taken, so it may call requestTally itself without
  // deadlock.
  if (!processReg(write, reg, data + k, length - k)) return false;
  std::lock_guard<std::mutex> lock(bits_mu_);
  UTL_MultiBitMap_set(collecting(), reg, true);
  collected_ = true;
  return true;
}

void Menu_RegCmdProc::requestTally(int reg) {
  if (!valid() || reg < 0 || reg >= count_) return;
  std::lock_guard<std::mutex> lock(bits_mu_);
  // Asking twice before the flip sets the same bit, so one answer covers both requests.
  UTL_MultiBitMap_set(collecting(), reg, true);
  collected_ = true;
}

// Afterwards the sending bitmap holds every pending request and the
// collecting one is empty (no shared scratch area: the OR goes straight
// into the old collecting bitmap).  With nothing collected since the last
// flip both already hold: the bitmaps stay untouched and it says false.
bool Menu_RegCmdProc::toggle() {
  std::lock_guard<std::mutex> lock(bits_mu_);
  if (!collected_) return false;
  // With 3 collected and 7 still unsent, the collecting bitmap becomes {3, 7}, the other is
  // emptied, and the index change swaps their roles. Clearing before the OR would lose 7.
  UTL_MultiBitMap_or(collecting(), sending());
  UTL_MultiBitMap_clear(sending());
  index_ = 1 - index_;
  collected_ = false;
  return true;
}

// scan_ and the sending bitmap are used outside bits_mu_, so one thread at a time may build
// answers. With 5 and 9 pending, the first call answers 5 and leaves scan_ at 6 with more true;
// the second answers 9 and resets scan_ with more false.
int Menu_RegCmdProc::createTally(uint8_t* buf, int cap, bool* more) {
  *more = false;
  if (!valid()) return -1;
  if (scan_ == 0 && !UTL_MultiBitMap_isOnAny(sending()) && !toggle()) return -1;
  if (!UTL_MultiBitMap_isOnAny(sending())) return -1;
  while (scan_ < count_ && !UTL_MultiBitMap_get(sending(), scan_)) ++scan_;
  if (scan_ >= count_) {
    scan_ = 0;
    toggle();
    return -1;
  }
  const uint16_t reg = static_cast<uint16_t>(scan_);
  const int r1 = codec_->createRegPart(reg, buf, cap);
  // The bit and scan_ are left alone, so the same register is tried again on a later call.
  if (r1 < 0 || r1 > cap) return -1;
  bool part_more = false;
  const int r2 = createRegTally(reg, buf + r1, cap - r1, &part_more);
  // A handler with more parts keeps its bit and scan_, so the next call returns to this register.
  // Otherwise the bit goes even if the handler returned -1, and the scan moves on.
  if (!part_more) {
    UTL_MultiBitMap_set(sending(), reg, false);
    ++scan_;
  }
  const int result = r2 >= 0 ? r1 + r2 : r2;
  *more = UTL_MultiBitMap_isOnAny(sending());
  // Requests collected during the round are moved over now, but more stays false, so they wait for
  // the next pass and the node can go on to its other children.
  if (!*more) {
    scan_ = 0;
    toggle();
  }
  return result;
}

// ---- id and register ------------------------------------------------------------

Menu_IDRegCmdProc::Menu_IDRegCmdProc(void* context, const Menu_IDRegHandlers& h, int id_width, int reg_width,
                                     int id_count, int reg_count, uint32_t* storage)
    : context_(context),
      h_(h),
      idw_(id_width),
      regw_(reg_width),
      idn_(id_count),
      regn_(reg_count),
      reg_(this, {RegProcess, RegTally}, id_width + reg_width, flat_count(id_count, reg_count), storage) {
  // The built-in codec would read both fields as one number. With one-byte fields and 10 registers
  // per id, bytes 02 03 must give 2 x 10 + 3 = 23, not 0x0203.
  reg_.setRegCodec(this);
}

int Menu_IDRegCmdProc::interpretReg(const uint8_t* data, int length, uint16_t* reg) {
  if (idw_ < 0 || regw_ < 0 || idw_ > length || length - idw_ < regw_) return -1;
  const uint32_t id = Menu_RegCodec_decodeBigEndian(data, idw_);
  const uint32_t r = Menu_RegCodec_decodeBigEndian(data + idw_, regw_);
  // Each field is checked alone, because the flat number hides an overflow: with 10 registers per
  // id, id 0 register 12 would land on id 1 register 2.
  if (id >= static_cast<uint32_t>(idn_) || r >= static_cast<uint32_t>(regn_)) return -1;
  *reg = static_cast<uint16_t>(id * static_cast<uint32_t>(regn_) + r);
  return idw_ + regw_;
}

int Menu_IDRegCmdProc::createRegPart(uint16_t flat, uint8_t* buf, int cap) {
  if (idw_ + regw_ > cap || regn_ <= 0) return -1;
  // Written as full big-endian values (the same bytes below 256).
  Menu_RegCodec_encodeBigEndian(buf, flat / regn_, idw_);
  Menu_RegCodec_encodeBigEndian(buf + idw_, flat % regn_, regw_);
  return idw_ + regw_;
}

void Menu_IDRegCmdProc::requestTally(int id, int reg) {
  if (id < 0 || id >= idn_ || reg < 0 || reg >= regn_) return;
  reg_.requestTally(id * regn_ + reg);
}

bool Menu_IDRegCmdProc::processIDReg(bool write, uint16_t id, uint16_t reg, const uint8_t* data, int length) {
  return h_.processIDReg && h_.processIDReg(this, write, id, reg, data, length);
}

int Menu_IDRegCmdProc::createIDRegTally(uint16_t id, uint16_t reg, uint8_t* buf, int cap, bool* more) {
  return h_.createIDRegTally ? h_.createIDRegTally(this, id, reg, buf, cap, more) : -1;
}

bool Menu_IDRegCmdProc::RegProcess(Menu_RegCmdProc* p, bool write, uint16_t flat, const uint8_t* data, int length) {
  // The inner processor's context is this wrapper; the owner's own context is reached through the
  // wrapper's context().
  auto self = static_cast<Menu_IDRegCmdProc*>(p->context());
  return self->processIDReg(write, static_cast<uint16_t>(flat / self->regn_),
                            static_cast<uint16_t>(flat % self->regn_), data, length);
}

int Menu_IDRegCmdProc::RegTally(Menu_RegCmdProc* p, uint16_t flat, uint8_t* buf, int cap, bool* more) {
  auto self = static_cast<Menu_IDRegCmdProc*>(p->context());
  return self->createIDRegTally(static_cast<uint16_t>(flat / self->regn_),
                                static_cast<uint16_t>(flat % self->regn_), buf, cap, more);
}

// ---- three ids ------------------------------------------------------------------

Menu_3IDCmdProc::Menu_3IDCmdProc(void* context, const Menu_3IDHandlers& h, int w1, int w2, int w3, int n1, int n2,
                                 int n3, uint32_t* storage)
    : context_(context),
      h_(h),
      w_{w1, w2, w3},
      n_{n1, n2, n3},
      reg_(this, {RegProcess, RegTally}, w1 + w2 + w3, flat_count(n1, n2, n3), storage) {
  reg_.setRegCodec(this);
}

void Menu_3IDCmdProc::split(uint16_t flat, uint16_t* a, uint16_t* b, uint16_t* c) const {
  // With N2 = 4 and N3 = 5, flat 33 gives 33 / 20 = 1, then 13 / 5 = 2, then 33 % 5 = 3, and (1 x
  // 4 + 2) x 5 + 3 is 33 again.
  const int n23 = n_[1] * n_[2];
  *a = static_cast<uint16_t>(flat / n23);
  *b = static_cast<uint16_t>((flat % n23) / n_[2]);
  *c = static_cast<uint16_t>(flat % n_[2]);
}

int Menu_3IDCmdProc::interpretReg(const uint8_t* data, int length, uint16_t* reg) {
  const int total = w_[0] + w_[1] + w_[2];
  // A valid processor means all three counts are positive and the flat number fits 16 bits.
  if (w_[0] < 0 || w_[1] < 0 || w_[2] < 0 || total > length || !reg_.valid()) return -1;
  uint32_t id[3];
  int at = 0;
  for (int k = 0; k < 3; ++k) {
    id[k] = Menu_RegCodec_decodeBigEndian(data + at, w_[k]);
    if (id[k] >= static_cast<uint32_t>(n_[k])) return -1;
    at += w_[k];
  }
  *reg = static_cast<uint16_t>((id[0] * n_[1] + id[1]) * n_[2] + id[2]);
  return total;
}

int Menu_3IDCmdProc::createRegPart(uint16_t flat, uint8_t* buf, int cap) {
  const int total = w_[0] + w_[1] + w_[2];
  if (total > cap || !reg_.valid()) return -1;
  uint16_t id[3];
  split(flat, &id[0], &id[1], &id[2]);
  int at = 0;
  for (int k = 0; k < 3; ++k) {
    Menu_RegCodec_encodeBigEndian(buf + at, id[k], w_[k]);
    at += w_[k];
  }
  return total;
}

void Menu_3IDCmdProc::requestTally(int id1, int id2, int id3) {
  // Checked per level, since an id too large for its level would otherwise mark a neighbour's
  // triple.
  if (id1 < 0 || id1 >= n_[0] || id2 < 0 || id2 >= n_[1] || id3 < 0 || id3 >= n_[2]) return;
  reg_.requestTally((id1 * n_[1] + id2) * n_[2] + id3);
}

bool Menu_3IDCmdProc::processID(bool write, uint16_t a, uint16_t b, uint16_t c, const uint8_t* data, int length) {
  return h_.processID && h_.processID(this, write, a, b, c, data, length);
}

int Menu_3IDCmdProc::createIDTally(uint16_t a, uint16_t b, uint16_t c, uint8_t* buf, int cap, bool* more) {
  return h_.createIDTally ? h_.createIDTally(this, a, b, c, buf, cap, more) : -1;
}

bool Menu_3IDCmdProc::RegProcess(Menu_RegCmdProc* p, bool write, uint16_t flat, const uint8_t* data, int length) {
  auto self = static_cast<Menu_3IDCmdProc*>(p->context());
  uint16_t a, b, c;
  self->split(flat, &a, &b, &c);
  return self->processID(write, a, b, c, data, length);
}

int Menu_3IDCmdProc::RegTally(Menu_RegCmdProc* p, uint16_t flat, uint8_t* buf, int cap, bool* more) {
  auto self = static_cast<Menu_3IDCmdProc*>(p->context());
  uint16_t a, b, c;
  self->split(flat, &a, &b, &c);
  return self->createIDTally(a, b, c, buf, cap, more);
}

// ---- file adapters ----------------------------------------------------------------

namespace {
// One file transfer at a time sets these right before the adapter's call.
uint16_t Menu_FileRegCmdProc_regNo = 0;
uint16_t Menu_FileIDRegCmdProc_id = 0;
uint16_t Menu_FileIDRegCmdProc_regNo = 0;
uint16_t Menu_File3IDCmdProc_id1 = 0;
uint16_t Menu_File3IDCmdProc_id2 = 0;
uint16_t Menu_File3IDCmdProc_id3 = 0;
}  // namespace

void Menu_FileRegCmdProc::setReg(uint16_t reg) { Menu_FileRegCmdProc_regNo = reg; }

// The incoming write flag is ignored: file data is handed over as a write. This skips the codec
// and the marks, so loading a file queues no answer.
bool Menu_FileRegCmdProc::interpret(bool, const uint8_t* data, int length) {
  return p_->processReg(true, Menu_FileRegCmdProc_regNo, data, length);
}

int Menu_FileRegCmdProc::createTally(uint8_t* buf, int cap, bool* more) {
  return p_->createRegTally(Menu_FileRegCmdProc_regNo, buf, cap, more);
}

void Menu_FileIDRegCmdProc::setIDReg(uint16_t id, uint16_t reg) {
  Menu_FileIDRegCmdProc_id = id;
  Menu_FileIDRegCmdProc_regNo = reg;
}

bool Menu_FileIDRegCmdProc::interpret(bool, const uint8_t* data, int length) {
  return p_->processIDReg(true, Menu_FileIDRegCmdProc_id, Menu_FileIDRegCmdProc_regNo, data, length);
}

int Menu_FileIDRegCmdProc::createTally(uint8_t* buf, int cap, bool* more) {
  return p_->createIDRegTally(Menu_FileIDRegCmdProc_id, Menu_FileIDRegCmdProc_regNo, buf, cap, more);
}

void Menu_File3IDCmdProc::setID(uint16_t id1, uint16_t id2, uint16_t id3) {
  Menu_File3IDCmdProc_id1 = id1;
  Menu_File3IDCmdProc_id2 = id2;
  Menu_File3IDCmdProc_id3 = id3;
}

bool Menu_File3IDCmdProc::range(int level, uint16_t id, int* lo, int* hi) const {
  // The range is half open: id 3 gives 3 to 4, and kAll gives 0 to the level's count, which is
  // empty when that count is 0.
  if (id == kAll) {
    *lo = 0;
    *hi = p_->count(level);
  } else {
    *lo = id;
    *hi = id + 1;
  }
  return *hi > *lo;
}

// Without kAll the whole data goes to one handler. Otherwise the triples are walked with id3
// fastest, one packing unit each, so setPackingUnit must come first: at 0 the data would never
// advance.
bool Menu_File3IDCmdProc::interpret(bool, const uint8_t* data, int length) {
  const uint16_t id[3] = {Menu_File3IDCmdProc_id1, Menu_File3IDCmdProc_id2, Menu_File3IDCmdProc_id3};
  if (id[0] != kAll && id[1] != kAll && id[2] != kAll) return p_->processID(true, id[0], id[1], id[2], data, length);
  int lo[3], hi[3];
  for (int k = 0; k < 3; ++k) range(k, id[k], &lo[k], &hi[k]);
  if (hi[0] <= lo[0] || length == 0) return true;
  bool result = true;
  for (int a = lo[0]; a < hi[0]; ++a)
    for (int b = lo[1]; b < hi[1]; ++b)
      for (int c = lo[2]; c < hi[2]; ++c) {
        // Data that ends early is no failure: with a unit of 8 and 20 bytes, two triples are
        // handled and the last 4 bytes are ignored. Each handler is given all the remaining
        // length, not just its unit.
        if (length < unit_) return result;
        result = p_->processID(true, static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c),
                               data, length);
        // Triples handled before the refusal stay applied.
        if (!result) return false;
        data += unit_;
        length -= unit_;
      }
  return result;
}

int Menu_File3IDCmdProc::createTally(uint8_t* buf, int cap, bool* more) {
  const uint16_t id[3] = {Menu_File3IDCmdProc_id1, Menu_File3IDCmdProc_id2, Menu_File3IDCmdProc_id3};
  if (id[0] != kAll && id[1] != kAll && id[2] != kAll)
    return p_->createIDTally(id[0], id[1], id[2], buf, cap, more);
  int lo[3], hi[3];
  for (int k = 0; k < 3; ++k) range(k, id[k], &lo[k], &hi[k]);
  // An empty first level makes an empty file, not an error.
  if (hi[0] <= lo[0]) return 0;
  int total = 0;
  for (int a = lo[0]; a < hi[0]; ++a)
    for (int b = lo[1]; b < hi[1]; ++b)
      for (int c = lo[2]; c < hi[2]; ++c) {
        const int rest = cap - total;
        // Each handler gets only the space that is left, so no answer
        // can write past the caller's buffer.
        const int r = p_->createIDTally(static_cast<uint16_t>(a), static_cast<uint16_t>(b),
                                        static_cast<uint16_t>(c), buf + total, rest, more);
        // A full unit must be free even if the answer is shorter: with a unit of 16 and cap 40,
        // the third triple has 8 bytes left and the whole file fails.
        if (r < 0 || rest < unit_) return -1;
        if (r > unit_)
          flog2("mif",
                "\n\a+++ WARNING(Menu_File3IDCmdProc) +++\n   Exceed packing unit at createIDTally.\n"
                "    Packing Unit : %d\n    Created      : %d\n",
                unit_, r);
        // Advances by the unit whatever the handler returned, so that each triple's data starts
        // where interpret will look for it.
        total += unit_;
      }
  return total;
}
