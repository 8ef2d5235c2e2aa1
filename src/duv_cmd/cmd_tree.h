// Tree walks shared by the switcher and DME record types (internal).
#pragma once
#include <cstdlib>

#include "common/flog.h"
#include "duv_cmd/zvkcmd.h"

namespace cmdtree {

// Builds the sorted index of every entry with children, recursively; an
// entry that already has one is left alone.  Children with equal codes
// keep their table order (stable insertion sort).
template <class T>
void BuildIndex(T* node) {
  if (!node || !node->sub || node->children == 0) return;
  if (!node->index) {
    auto* idx = static_cast<CmdIndex*>(calloc(node->children, sizeof(CmdIndex)));
    if (!idx) {
      flog_err("cmd", "cmd index: calloc(%llu): %m\n", static_cast<unsigned long long>(node->children));
      return;
    }
    for (uint64_t i = 0; i < node->children; ++i) {
      CmdIndex e{node->sub[i].code, i};
      uint64_t j = i;
      for (; j > 0 && cmd_qsort_cmp(&idx[j - 1], &e) > 0; --j) idx[j] = idx[j - 1];
      idx[j] = e;
    }
    node->index = idx;
  }
  for (uint64_t i = 0; i < node->children; ++i) BuildIndex(&node->sub[i]);
}

template <class T>
void FreeIndex(T* node) {
  if (!node || !node->sub) return;
  for (uint64_t i = 0; i < node->children; ++i) FreeIndex(&node->sub[i]);
  free(node->index);
  node->index = nullptr;
}

// Flags every child read at link start (flags bit 0), and every element
// of such an array leaf.
template <class T>
void FlagInitRead(const T* node, uint32_t* flags) {
  if (!node || !node->sub) return;
  uint32_t* area = flags + node->flag_offset;
  for (uint64_t i = 0; i < node->children; ++i) {
    const T& child = node->sub[i];
    if (!(child.flags & kCmdFlagInitRead)) continue;
    cmd_flag_set(area, i);
    if (child.children)
      FlagInitRead(&child, area);
    else
      for (uint64_t e = 0; e < child.count; ++e) cmd_flag_set(area + child.flag_offset, e);
  }
}

// The child of node whose code is `code` (the first of equal ones).
template <class T>
const T* Child(const T* node, uint64_t code, uint64_t* position) {
  const CmdIndex* e = cmd_bsearch(code, node->index, node->children);
  if (!e || e->pos >= node->children) return nullptr;
  *position = e->pos;
  return &node->sub[e->pos];
}

}  // namespace cmdtree
