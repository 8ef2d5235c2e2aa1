// The debugger's own heap: a fixed area of 16-byte units, first fit,
// blocks carved from the end of a larger free block, free list in
// address order with neighbours merged.
#include <cstdint>

#include "debugger/vindle.h"

namespace {
struct VMEM_BLOCK {
  VMEM_BLOCK* next;
  uint32_t size;  // units, header included
};
static_assert(sizeof(VMEM_BLOCK) == kDbgHeapUnit, "heap header must be one unit");

VMEM_BLOCK debugger_vmem_pool_base{nullptr, 0};
VMEM_BLOCK* area_start = nullptr;
VMEM_BLOCK* area_end = nullptr;

bool in_area(const VMEM_BLOCK* b) { return b >= area_start && b < area_end; }
}  // namespace

void emalloc_initialize(void* area, size_t size) {
  auto* b = static_cast<VMEM_BLOCK*>(area);
  uint32_t units = static_cast<uint32_t>(size / kDbgHeapUnit);
  area_start = b;
  area_end = b + units;
  debugger_vmem_pool_base.next = nullptr;
  debugger_vmem_pool_base.size = 0;
  if (units == 0) return;
  b->next = nullptr;
  b->size = units;
  debugger_vmem_pool_base.next = b;
}

void* emalloc(size_t bytes) {
  uint64_t needed = static_cast<uint64_t>(bytes) / kDbgHeapUnit + (bytes % kDbgHeapUnit != 0) + 1;
  VMEM_BLOCK* prev = &debugger_vmem_pool_base;
  for (VMEM_BLOCK* cur = prev->next; cur; prev = cur, cur = cur->next) {
    if (cur->size == needed) {
      prev->next = cur->next;
      cur->next = nullptr;
      return cur + 1;
    }
    if (cur->size > needed) {
      cur->size -= static_cast<uint32_t>(needed);
      VMEM_BLOCK* blk = cur + cur->size;
      blk->next = nullptr;
      blk->size = static_cast<uint32_t>(needed);
      return blk + 1;
    }
  }
  return nullptr;
}

void efree(void* body) {
  if (!body) return;
  VMEM_BLOCK* b = static_cast<VMEM_BLOCK*>(body) - 1;
  if (!in_area(b) || b->size == 0 || b + b->size > area_end) return;
  VMEM_BLOCK* prev = &debugger_vmem_pool_base;
  VMEM_BLOCK* cur = prev->next;
  while (cur && cur < b) {
    prev = cur;
    cur = cur->next;
  }
  if (cur == b) return;  // already free
  if (prev != &debugger_vmem_pool_base && prev + prev->size > b) return;  // inside a free block
  if (cur && b + b->size == cur) {
    b->size += cur->size;
    b->next = cur->next;
  } else {
    b->next = cur;
  }
  // Merge with the preceding block also when b lies above every free
  // block: otherwise a heap freed from the top down stays split for good.
  if (prev != &debugger_vmem_pool_base && prev + prev->size == b) {
    prev->size += b->size;
    prev->next = b->next;
  } else {
    prev->next = b;
  }
}

uint32_t emalloc_free_area_size_get() {
  uint32_t units = 0;
  for (VMEM_BLOCK* b = debugger_vmem_pool_base.next; b; b = b->next) units += b->size;
  return units * kDbgHeapUnit;
}

int emalloc_free_block_count() {
  int n = 0;
  for (VMEM_BLOCK* b = debugger_vmem_pool_base.next; b; b = b->next) ++n;
  return n;
}
