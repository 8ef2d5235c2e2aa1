// A wait's bound on the panel's own clock, for the whole-process cases.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace testutil {

// `ms` of wall time and as many of the panel's own fields (60 a second,
// as `fields()` counts them: the 'p' frames of the panel's switcher link,
// read under the lock the case's stand-ins are stepped under), whichever
// ends later.  A machine too loaded to give the panel its fields
// stretches the wait rather than failing it; a panel that sends no field
// for a minute (stopped, or its link down) ends it once the wall time has
// passed.  A count that goes back (the link started again) counts anew.
class PanelBound {
 public:
  PanelBound(std::function<uint32_t()> fields, int ms)
      : fields_of_(std::move(fields)),
        wall_end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)),
        moved_at_(std::chrono::steady_clock::now()),
        fields_(uint32_t(int64_t(ms) * 60 / 1000)),
        from_(fields_of_()),
        last_(from_) {}
  bool Over() {
    const auto t = std::chrono::steady_clock::now();
    const uint32_t now = fields_of_();
    if (now < from_) from_ = now;
    if (now != last_) {
      last_ = now;
      moved_at_ = t;
    }
    return t >= wall_end_ && (now - from_ >= fields_ || t - moved_at_ > std::chrono::minutes(1));
  }

 private:
  std::function<uint32_t()> fields_of_;
  std::chrono::steady_clock::time_point wall_end_, moved_at_;
  uint32_t fields_, from_, last_;
};

// Waits on `cv` (`lk` held) until `pred` holds, looking again at least
// every 100 ms; false once `bound` is over and `pred` still fails.
template <typename Pred>
bool WaitWithin(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, PanelBound& bound, Pred pred) {
  while (!pred()) {
    if (bound.Over()) return pred();
    cv.wait_for(lk, std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace testutil
