// Edit operations that take keyframes out of the working register into the
// channel's paste buffer (delete, which is a cut, and copy) and put the
// buffer back at the current position (paste before, paste after and
// overwrite).  Variable durations move the keyframes around the change;
// constant durations keep the time line's length.
#include <algorithm>
#include <cstring>

#include "common/flog.h"
#include "keyframe/kf_bkgd.h"
#include "keyframe/kf_ctrl.h"
#include "keyframe/kf_edit.h"
#include "keyframe/kf_editlist.h"
#include "keyframe/kf_paste.h"
#include "keyframe/kf_pool.h"
#include "keyframe/kf_regop.h"
#include "keyframe/kf_store.h"
#include "keyframe/kf_tc.h"

namespace {
using kfedit::dur;
using kfedit::kf_node;
using kfedit::link_after;
using kfedit::node;
using kfedit::pos_name;
using kfedit::set_dur;

constexpr int kEditUndoReg = 251;
constexpr int kMaxKf = kfstore::kMaxKf;
constexpr int32_t kEndMark = 432000;  // past every keyframe of a track
using PasteList = KF_ADD_DTB[kMaxKf][2];

bool ch_ok(int ch) { return ch >= 0 && ch < kfstore::kChannels; }
int max_kfdur() { return kflSetupFramePerSecGet() * 60 - 1; }
int32_t delay_of(const KF_EFCB* e) { return static_cast<int32_t>(e->delay); }
int32_t position(const KF_EFCB* e, int k) { return kfEfcbKfSom(e, 0, k, nullptr); }
bool kind_set(int kind) { return kind >= 1 && kind != kPasteEmpty; }

// The DTB kind of a track's keyframes.
int track_kind(int ch, const KF_EFCB* e, int t) {
  const int kind = e->track[t].kind;
  return kind >= 1 && kind <= 6 ? kind : (t == 0 ? 1 : static_cast<int>(Get_g_ch_to_kind(ch)));
}

// The keyframes of a delete or copy: the edit area's (its end limited to
// the keyframe count) or the current one; false when there are none.
bool edit_range(int ch, const KF_EFCB* e, int* first, int* last) {
  const KF_INFO& k = Kfinfo[ch];
  if (edit_area[ch]) {
    *first = kfcKfNumGet4(ch, 0, k.durMode, k.areaStartSub, k.areaStart);
    *last = std::min<int>(e->count, kfcKfNumGet4(ch, 0, 0, k.areaEndSub, k.areaEnd));
  } else {
    *first = *last = k.curKf;
  }
  return *first >= 1 && *first <= *last && *last <= e->count;
}

// Keyframes first..last of track t into paste slots 0, 1, ... (the kind noted).
void to_buffer(int ch, const KF_EFCB* e, int t, int first, int last) {
  const int kind = track_kind(ch, e, t);
  PasteDtbKind[ch][t] = static_cast<uint8_t>(kind);
  int n = kf_node(e, t, first);
  for (int k = first; k <= last && node(n); ++k, n = node(n)->next) {
    // A slot that cannot be written (a macro event past the cell area) ends the copy.
    if (!kflPasteWrite(ch, t, k - first, kind, node(n)->dtb)) break;
    PasteDtbUsed[ch][t][k - first] = 1;
  }
}

// Unlinks keyframes first..last of track t and frees their nodes and DTBs.
void remove_kfs(int ch, KF_EFCB* e, int t, int first, int last) {
  const int before = first > 1 ? kf_node(e, t, first - 1) : -1;
  int n = kf_node(e, t, first);
  for (int k = first; k <= last && node(n); ++k) n = kfFreeKfNode(ch, t, n);
  if (!node(n)) n = -1;
  KF_TRACK& tr = e->track[t];
  if (node(before))
    node(before)->next = n;
  else
    tr.head = static_cast<int16_t>(n);
  if (node(n))
    node(n)->prev = before;
  else
    tr.tail = static_cast<int16_t>(before);
}

int track_length(const KF_EFCB* e) {
  int c = 0;
  for (int n = e->track[0].head; node(n) && c < kMaxKf; n = node(n)->next) ++c;
  return c;
}

void free_list(int ch, PasteList list, int n) {
  for (int i = 0; i < n; ++i)
    for (int t = 0; t < 2; ++t) kfcEditFreeDtbWorkList(ch, &list[i][t]);
}
// Links the n pasted keyframes, in order, after keyframe d (0: at the heads) on both tracks.
void link_block(KF_EFCB* e, PasteList list, int n, int d) {
  for (int t = 0; t < 2; ++t) {
    if (list[0][t].node < 0) continue;
    const int after = d >= 1 ? kf_node(e, t, d) : -1;
    for (int i = 0; i < n; ++i) link_after(e, t, i == 0 ? after : list[i - 1][t].node, list[i][t].node);
  }
}
int16_t list_dur(const PasteList list, int i) {
  const KF_SUBDTB_DUR* d = kfStore_SubDur(list[i][0].dtb);
  return d ? d->dur : 0;
}

// An empty track: the pasted keyframes become both tracks, the first at the position.
void kfcEditPasteFirstKf(KF_INFO& k, KF_EFCB* e, PasteList list, int n) {
  link_block(e, list, n, 0);
  e->count = static_cast<int16_t>(n);
  e->delay = static_cast<uint32_t>(kfcGetFrmType(k.curPos[0]));
  k.curKf = 1;
}

// Variable durations, after: the pasted keyframes follow keyframe curKf
// and the position lands on the last of them; every later keyframe moves
// later by their durations.
void kfcEditPasteAfterVar(KF_INFO& k, KF_EFCB* e, PasteList list, int n) {
  const int cur = k.curKf;
  link_block(e, list, n, cur);
  e->count = static_cast<int16_t>(e->count + n);
  k.curKf = static_cast<int16_t>(cur + n);
  k.curPos[0] = k.curPos[1] = position(e, cur + n);
}
// Variable durations, before: the pasted keyframes come before keyframe
// curKf (at the heads before the first), and curKf names the first of them.
void paste_before_var(KF_INFO& k, KF_EFCB* e, PasteList list, int n) {
  link_block(e, list, n, k.curKf - 1);
  e->count = static_cast<int16_t>(e->count + n);
}

// Constant durations: the pasted block covers F to F + H (H: the durations
// of all but its last keyframe) and overwrites the keyframes there; every
// other keyframe keeps its position.
void kfcEditPasteConst(int ch, KF_INFO& k, KF_EFCB* e, PasteList list, int n, bool after) {
  const int count = e->count, cur = k.curKf;
  int32_t pos[kMaxKf + 2];
  for (int i = 1; i <= kMaxKf + 1; ++i) pos[i] = i <= count ? position(e, i) : kEndMark;
  const int32_t f = kfcGetFrmType(k.curPos[0]);
  int32_t h = 0;
  for (int i = 0; i + 1 < n; ++i) h += list_dur(list, i);
  int d = 0;
  if (after) {
    if (cur >= 1 && f >= pos[1])
      for (int i = 1; i <= count && i <= cur; ++i)
        if (pos[i] <= f) d = i;
  } else {
    int before = 0;
    for (int i = 1; i <= count && pos[i] < f; ++i) ++before;
    d = std::max({std::min(before, cur), cur - 1, 0});
  }
  int last = d;
  while (last < count && pos[last + 1] <= f + h) ++last;
  if (last > d)
    for (int t = 0; t < 2; ++t) remove_kfs(ch, e, t, d + 1, last);
  link_block(e, list, n, d);
  // Keyframe d ends where the block starts (the delay does, with the block first).
  if (d >= 1)
    set_dur(e, d, f - pos[d]);
  else
    e->delay = static_cast<uint32_t>(f);
  if (last < count) {
    if (KF_SUBDTB_DUR* end = kfStore_SubDur(list[n - 1][0].dtb)) end->dur = static_cast<int16_t>(pos[last + 1] - (f + h));
  }
  e->count = static_cast<int16_t>(track_length(e));
  k.curKf = static_cast<int16_t>(d);
}

// The paste commands: nothing without a filled buffer or when the
// preparation fails; off the keyframes (before the first, after the last)
// the new DTBs go back.
void paste(int ch, bool after) {
  KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (!ch_ok(ch) || !e) return;
  KF_INFO& k = Kfinfo[ch];
  if (k.pasteValid != 1) return;
  // The new-keyframe record: one pair of new DTBs per pasted keyframe.
  PasteList aKfAddDtb;
  int n = 0;
  if (!kfcEditPastePreproc(ch, aKfAddDtb, &n)) return;
  const int at = k.editPos;
  if (aKfAddDtb[0][0].node < 0 || !(at == 0 || at == 2 || at == 3)) {
    free_list(ch, aKfAddDtb, n);
    return;
  }
  kfcEditLoopOnKfBefore(ch, 0);
  if (at == 0)
    kfcEditPasteFirstKf(k, e, aKfAddDtb, n);
  else if (k.durMode == 1)
    kfcEditPasteConst(ch, k, e, aKfAddDtb, n, after);
  else if (after)
    kfcEditPasteAfterVar(k, e, aKfAddDtb, n);
  else
    paste_before_var(k, e, aKfAddDtb, n);
  kfcEditLoopOnKfAfter(ch, 0);
  kfcInsertOn(ch);
}
}  // namespace

void kfcEditPasteBufInit(int ch) {
  if (!ch_ok(ch)) return;
  memset(PasteDtbKind[ch], kPasteEmpty, sizeof PasteDtbKind[ch]);
  memset(PasteDtbUsed[ch], kPasteEmpty, sizeof PasteDtbUsed[ch]);
  if (ch == 15) PasteMacroIndex[0] = 0;  // the first event at the first cell
}

void kfcEditDelCommon(int ch, int, int first, int last) {
  KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (!ch_ok(ch) || !e) return;
  for (int t = 0; t < 2; ++t) {
    to_buffer(ch, e, t, first, last);
    remove_kfs(ch, e, t, first, last);
  }
  KF_INFO& k = Kfinfo[ch];
  k.curKf = static_cast<int16_t>(kfcKfNumGet1(ch, 0, k.curPos[0]));
}

void kfcEditDelAll(int ch, int) {
  KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (!ch_ok(ch) || !e) return;
  KF_INFO& k = Kfinfo[ch];
  k.pasteValid = 1;
  kfcEditPasteBufInit(ch);
  for (int t = 0; t < 2; ++t) to_buffer(ch, e, t, 1, kMaxKf);
  kfFreeTracks(ch, 0);
  e->effDur = e->delay = 0;
  e->count = 0;
  k.curKf = 0;
  k.curPos[0] = k.curPos[1] = 0;
}

void kfcEditDelete(int ch, int) {
  KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (!ch_ok(ch) || !e) return;
  KF_INFO& k = Kfinfo[ch];
  kfcRegCopyForce(ch, 0, ch, kEditUndoReg);
  const bool area = edit_area[ch] != 0, constant = k.durMode == 1;
  if (kfDebugSwitch & 1)
    flog2("kfg", "%s:%s: dur=%d,Area=%s", "kfcEditDelete", pos_name(k.editPos.load()), k.durMode, area ? "ON\n" : "OFF\n");
  int first = 0, last = 0;
  const bool refused = !(k.editTrack & 1) || e->count < 1 || delay_of(e) > (area ? k.areaEnd : k.curPos[0]) ||
                       (constant && !area && k.editPos != 2) ||
                       (constant && area && k.areaStart > delay_of(e) + static_cast<int32_t>(e->effDur)) ||
                       !edit_range(ch, e, &first, &last);
  if (refused) {
    kfcInsertOn(ch);
    return;
  }
  kfcEditLoopOnKfBefore(ch, 0);
  if (first == 1 && last >= e->count) {
    kfcEditDelAll(ch, 0);
  } else {
    kfcEditPasteBufInit(ch);
    k.pasteValid = 1;
    const bool to_end = last == e->count;
    int32_t s = 0;
    for (int i = first; i <= (to_end ? last - 1 : last); ++i) s += dur(e, i);
    if (to_end || !constant) e->effDur = static_cast<uint32_t>(static_cast<int32_t>(e->effDur) - s);
    // Constant durations: the time taken out goes to the keyframe before
    // (or the delay), so the keyframes after keep their positions.
    if (constant && first == 1)
      e->delay = static_cast<uint32_t>(std::min(delay_of(e) + s, max_kfdur()));
    else if (constant)
      set_dur(e, first - 1, std::min(dur(e, first - 1) + s, max_kfdur()));
    e->count = static_cast<int16_t>(e->count - (last - first + 1));
    kfcEditDelCommon(ch, 0, first, last);
  }
  kfcEditLoopOnKfAfter(ch, 0);
  kfcInsertOn(ch);
}

void kfcEditCopy(int ch, int) {
  KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (!ch_ok(ch) || !e) return;
  KF_INFO& k = Kfinfo[ch];
  k.pasteValid = 1;
  kfcEditPasteBufInit(ch);
  // Without a current keyframe the first one is copied.
  int first = 1, last = 1;
  const bool ranged = (k.editTrack & 1) && k.curKf >= 1;
  if (ranged && !edit_range(ch, e, &first, &last)) last = 0;
  if (e->count >= 1 && first <= last)
    for (int t = 0; t < 2; ++t)
      if (e->track[t].off == 0) to_buffer(ch, e, t, first, last);
  if (kfDebugSwitch & 1) {
    if (ranged && edit_area[ch])
      flog2("kfg", "%s:%d,Area=ON\n\t(%d:%d-%d),\n", "kfcEditCopy", ch, 0, first, last);
    else
      flog2("kfg", "%s:%d,Area=OFF\n", "kfcEditCopy", ch);
  }
  kfcDelayOn(ch);
}

int kfcEditPastePreproc(int ch, KF_ADD_DTB (*list)[2], int* count) {
  *count = 0;
  KF_EFCB* e = kfStore_Efcb(ch, 0);
  if (!ch_ok(ch) || !e) return 0;
  kfcRegCopyForce(ch, 0, ch, kEditUndoReg);
  for (int t = 0; t < 2; ++t)
    if (kind_set(PasteDtbKind[ch][t]) && kind_set(e->track[t].kind) && PasteDtbKind[ch][t] != e->track[t].kind) return 0;
  int n = 0;
  while (n < kPasteSlots && PasteDtbUsed[ch][0][n] == 1) ++n;
  if (n < 1) return 0;
  if (n + e->count > kMaxKf || kflGetRemainDtb(ch, 0) < n) {
    flog2("kfg", "%s:Error\n", "kfcEditPastePreproc");
    return 0;
  }
  if (!kflPnlCheckPaste(ch, n)) return 0;
  // Blank DTBs: the paste slots are written into them.
  for (int i = 0; i < n; ++i)
    if (kfcEditNewDtbList(ch, list[i], Kfinfo[ch].editTrack, false) != 0) {
      free_list(ch, list, i);
      return 0;
    }
  for (int t = 0; t < 2; ++t) {
    const int kind = PasteDtbKind[ch][t];
    if (!kind_set(kind)) continue;
    for (int i = 0; i < n; ++i)
      if (list[i][t].node >= 0) kflPasteRead(ch, t, i, kind, list[i][t].dtb);
  }
  *count = n;
  return 1;
}

void kfcEditPasteBefore(int ch, int) { paste(ch, false); }
void kfcEditPasteAfter(int ch, int) { paste(ch, true); }
void kfcEditOverwrite(int ch, int) { paste(ch, true); }
