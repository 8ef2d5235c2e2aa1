// Keyframe list helpers shared by the edit operations that change the
// structure of the working register (insert, delete, paste).
#pragma once
#include "keyframe/kf_store.h"

namespace kfedit {
inline KF_DTBLST* node(int n) { return kfStore_Node(n); }
// List node of keyframe k (1-based) on a track of a descriptor.
inline int kf_node(const KF_EFCB* e, int t, int k) { return kfStore_KfNode(e, t, k - 1); }
inline KF_SUBDTB_DUR* dur_of(const KF_EFCB* e, int k) {
  const KF_DTBLST* n = node(kf_node(e, 0, k));
  return n ? kfStore_SubDur(n->dtb) : nullptr;
}
inline int16_t dur(const KF_EFCB* e, int k) {
  const KF_SUBDTB_DUR* d = dur_of(e, k);
  return d ? d->dur : 0;
}
inline void set_dur(const KF_EFCB* e, int k, int v) {
  if (KF_SUBDTB_DUR* d = dur_of(e, k)) d->dur = static_cast<int16_t>(v);
}
// Links node `n` after node `after` of track t (-1: at the head).
inline void link_after(KF_EFCB* e, int t, int after, int n) {
  KF_TRACK& tr = e->track[t];
  KF_DTBLST* nn = node(n);
  if (!nn) return;
  const int next = after < 0 ? tr.head : (node(after) ? node(after)->next : -1);
  nn->prev = after;
  nn->next = next;
  if (after < 0)
    tr.head = static_cast<int16_t>(n);
  else
    node(after)->next = n;
  if (next >= 0 && node(next))
    node(next)->prev = n;
  else
    tr.tail = static_cast<int16_t>(n);
}
// The position status as the debug listings name it.
inline const char* pos_name(int editPos) {
  static const char* const names[] = {"NOKF/", "BFRTOP/", "ONKF/", "BTWNKF/", "AFTEND/"};
  return editPos >= 0 && editPos <= 4 ? names[editPos] : "----/";
}
}  // namespace kfedit
