// Counts over the growing records of the stand-ins (packets, frames, the
// bytes a link received) that look only at what was appended since the
// last look.  A wait asks its predicate on every wake, and a stand-in's
// rig wakes it for each thing it takes: a predicate that walks the whole
// record each time costs the square of the record over a long wait.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace testutil {

// How many entries of a record `match` takes, from entry `from` on.  Each
// Count looks at the entries appended since the one before; a record that
// is another vector or got shorter (cleared) is counted again from its
// start.
class RecordCount {
 public:
  explicit RecordCount(size_t from = 0) : next_(from) {}
  template <typename T, typename Match>
  size_t Count(const std::vector<T>& all, Match match) {
    if (of_ == nullptr) {
      of_ = &all;
    } else if (of_ != &all || next_ > all.size()) {
      of_ = &all;
      next_ = 0;
      n_ = 0;
    }
    for (; next_ < all.size(); ++next_)
      if (match(all[next_])) ++n_;
    return n_;
  }

 private:
  const void* of_ = nullptr;
  size_t next_;
  size_t n_ = 0;
};

// How many times `needle` (not empty) occurs in a byte record, from byte
// `from` on, overlapping occurrences each counted.  Each Count searches
// only the bytes appended since the one before (and the last needle-1
// bytes before them, where an occurrence may begin); a record that is
// another vector or got shorter is counted again from its start.
class BytesCount {
 public:
  explicit BytesCount(std::vector<uint8_t> needle, size_t from = 0) : needle_(std::move(needle)), next_(from) {}
  size_t Count(const std::vector<uint8_t>& hay) {
    if (of_ == nullptr) {
      of_ = &hay;
    } else if (of_ != &hay || seen_ > hay.size()) {
      of_ = &hay;
      next_ = 0;
      n_ = 0;
    }
    seen_ = hay.size();
    if (needle_.empty() || next_ >= hay.size()) return n_;
    for (auto it = hay.begin() + static_cast<std::ptrdiff_t>(next_);
         (it = std::search(it, hay.end(), needle_.begin(), needle_.end())) != hay.end(); ++it)
      ++n_;
    // Every start up to size - needle has been looked at.
    if (hay.size() >= needle_.size()) next_ = std::max(next_, hay.size() - needle_.size() + 1);
    return n_;
  }

 private:
  std::vector<uint8_t> needle_;
  const void* of_ = nullptr;
  size_t next_;
  size_t seen_ = 0;
  size_t n_ = 0;
};

}  // namespace testutil
