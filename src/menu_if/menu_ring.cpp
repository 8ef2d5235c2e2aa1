/*
 * Fixed byte areas, clamped cursors over them, and a byte ring made of one area with a write and a
 * read cursor. A cursor moves by no more than the bytes left before its end, so the ring's add and
 * take repeat the move and rewind at the end until the whole count is through. Equal cursors mean
 * either an empty or a full ring, so both operations record in `state` which it is. Nothing here
 * locks: threads sharing a ring must serialise their calls.
 */
#include "menu_if/menu_ring.h"

#include <cstdlib>
#include <cstring>

// ---- byte area ----------------------------------------------------------------

Menu_UnsignedBuffer* Menu_UnsignedBuffer_new(int size) {
  if (size <= 0) return nullptr;
  // aligned_alloc wants a multiple of the alignment.
  const size_t bytes = (static_cast<size_t>(size) + 3) & ~static_cast<size_t>(3);
  auto* area = static_cast<uint8_t*>(aligned_alloc(4, bytes));
  if (!area) return nullptr;
  memset(area, 0, bytes);
  // The length stays the requested size, not the rounded one: for size 5, 8 bytes are allocated
  // and zeroed but cursors stop after 5.
  return new Menu_UnsignedBuffer{area, size, true};
}

void Menu_UnsignedBuffer_delete(Menu_UnsignedBuffer* b) {
  if (!b) return;
  // An area wrapped by Menu_UnsignedBuffer_init stays with its caller; only the header is deleted.
  if (b->owned) free(b->data);
  delete b;
}

void Menu_UnsignedBuffer_init(Menu_UnsignedBuffer* b, uint8_t* data, int length) {
  if (!b) return;
  b->data = data;
  b->length = data && length > 0 ? length : 0;
  b->owned = false;
}

int Menu_UnsignedBuffer_getLength(const Menu_UnsignedBuffer* b) { return b ? b->length : 0; }

Menu_UnsignedPointer* Menu_UnsignedBuffer_createTopPtr(const Menu_UnsignedBuffer* b) {
  auto* p = new Menu_UnsignedPointer{};
  Menu_UnsignedBuffer_getTopPtr(b, p);
  return p;
}

void Menu_UnsignedBuffer_getTopPtr(const Menu_UnsignedBuffer* b, Menu_UnsignedPointer* p) {
  if (!p) return;
  // With three null pointers the rest is 0, so every later move on this cursor does nothing.
  if (!b || !b->data) {
    *p = Menu_UnsignedPointer{nullptr, nullptr, nullptr};
    return;
  }
  *p = Menu_UnsignedPointer{b->data, b->data, b->data + b->length};
}

// ---- pointer over an area -------------------------------------------------------

namespace {
// min(n, bytes left), never negative.
int step_of(const Menu_UnsignedPointer* p, int n) {
  // A null cursor also has a rest of 0, so the `k > 0` tests in the callers keep them from
  // dereferencing it.
  const int rest = Menu_UnsignedPointer_getRest(p);
  if (n <= 0) return 0;
  return n < rest ? n : rest;
}
}  // namespace

int Menu_UnsignedPointer_progress(Menu_UnsignedPointer* p, int n) {
  const int k = step_of(p, n);
  if (k > 0) p->current += k;
  return k;
}

int Menu_UnsignedPointer_writeAndProgress(Menu_UnsignedPointer* p, const void* source, int n) {
  if (!source) return 0;
  const int k = step_of(p, n);
  if (k > 0) {
    memcpy(p->current, source, static_cast<size_t>(k));
    p->current += k;
  }
  return k;
}

int Menu_UnsignedPointer_readAndProgress(Menu_UnsignedPointer* p, void* destination, int n) {
  if (!destination) return 0;
  const int k = step_of(p, n);
  if (k > 0) {
    memcpy(destination, p->current, static_cast<size_t>(k));
    p->current += k;
  }
  return k;
}

void Menu_UnsignedPointer_rewind(Menu_UnsignedPointer* p) {
  if (p) p->current = p->start;
}

void Menu_UnsignedPointer_rewindToBack(Menu_UnsignedPointer* p) {
  if (p) p->current = p->end;
}

bool Menu_UnsignedPointer_isEndOfBuffer(const Menu_UnsignedPointer* p) { return !p || p->current == p->end; }

int Menu_UnsignedPointer_getRest(const Menu_UnsignedPointer* p) {
  return p && p->current ? static_cast<int>(p->end - p->current) : 0;
}

uint8_t* Menu_UnsignedPointer_getPtr(const Menu_UnsignedPointer* p) { return p ? p->current : nullptr; }

long Menu_UnsignedPointer_getDifference(const Menu_UnsignedPointer* a, const Menu_UnsignedPointer* b) {
  if (!a || !b || !a->current || !b->current) return 0;
  // Meaningful only when both cursors run over the same area.
  return static_cast<long>(b->current - a->current);
}

// ---- re-assembly ring --------------------------------------------------------------

namespace {
int ring_size(const Menu_Ringbuf* r) { return Menu_UnsignedBuffer_getLength(r->buffer); }

// Moves n bytes through `p` (wrapping at the end) by `op`.
template <typename Op>
void ring_move(Menu_UnsignedPointer* p, int n, Op op) {
  // In a ring of 8 with the cursor at 6, moving 5 bytes takes 2 up to the end, rewinds, then moves
  // 3 and leaves the cursor at 3.
  for (int done = 0; done < n;) {
    const int k = op(p, done, n - done);
    if (k <= 0) break;  // an empty area moves nothing
    done += k;
    // Rewinding as soon as the end is reached keeps a cursor from resting there; otherwise the end
    // and the start would be two positions for one place and the comparisons of rd and wr would
    // fail.
    if (Menu_UnsignedPointer_isEndOfBuffer(p)) Menu_UnsignedPointer_rewind(p);
  }
}
}  // namespace

Menu_Ringbuf* Menu_Ringbuf_Create(int size) {
  Menu_UnsignedBuffer* b = Menu_UnsignedBuffer_new(size);
  if (!b) return nullptr;
  auto* r = new Menu_Ringbuf{};
  r->buffer = b;
  Menu_UnsignedBuffer_getTopPtr(b, &r->wr);
  Menu_UnsignedBuffer_getTopPtr(b, &r->rd);
  r->state = 0;
  return r;
}

void Menu_Ringbuf_Destroy(Menu_Ringbuf* r) {
  if (!r) return;
  Menu_UnsignedBuffer_delete(r->buffer);
  delete r;
}

int Menu_Ringbuf_GetLength(const Menu_Ringbuf* r) {
  if (!r) return 0;
  long d = Menu_UnsignedPointer_getDifference(&r->rd, &r->wr);
  // The writer has wrapped and the reader has not: with size 8, rd at 6 and wr at 3, -3 + 8 gives
  // 5 bytes held.
  if (d < 0) d += ring_size(r);
  if (d == 0) return r->state != 0 ? ring_size(r) : 0;
  return static_cast<int>(d);
}

int Menu_Ringbuf_GetRemain(const Menu_Ringbuf* r) { return r ? ring_size(r) - Menu_Ringbuf_GetLength(r) : 0; }

bool Menu_Ringbuf_Add(Menu_Ringbuf* r, const void* data, int n) {
  // The room is checked before any byte moves, so a refused add leaves the ring as it was.
  if (!r || n < 0 || (n > 0 && !data) || Menu_Ringbuf_GetRemain(r) < n) return false;
  // Must return before the state is set: adding nothing to an empty ring leaves the cursors equal,
  // which would be recorded as full.
  if (n == 0) return true;
  auto src = static_cast<const uint8_t*>(data);
  ring_move(&r->wr, n, [src](Menu_UnsignedPointer* p, int done, int left) {
    return Menu_UnsignedPointer_writeAndProgress(p, src + done, left);
  });
  // At least one byte went in, so equal cursors here mean the writer has caught up with the
  // reader: full.
  r->state = Menu_UnsignedPointer_getDifference(&r->rd, &r->wr) == 0 ? 2 : 1;
  return true;
}

void* Menu_Ringbuf_Take(Menu_Ringbuf* r, void* dst, int n) {
  if (!r || !dst || n < 0 || Menu_Ringbuf_GetLength(r) < n) return nullptr;
  // As in the add: taking nothing from a full ring would otherwise mark it empty and lose its
  // content.
  if (n == 0) return dst;
  auto out = static_cast<uint8_t*>(dst);
  ring_move(&r->rd, n, [out](Menu_UnsignedPointer* p, int done, int left) {
    return Menu_UnsignedPointer_readAndProgress(p, out + done, left);
  });
  r->state = Menu_UnsignedPointer_getDifference(&r->rd, &r->wr) == 0 ? 0 : 1;
  return dst;
}

bool Menu_Ringbuf_IsEmpty(const Menu_Ringbuf* r) { return !r || r->state == 0; }
