// A DVEous effects device behind one serial port of the DCU stand-in: a
// 9-pin (RS-422) machine (vtr_sim.h: transport, status, time) that
// recalls an effect by number with a cue up with data.
//
// The panel hands the DCU CMD-1, CMD-2 and the data CMD-1 counts, no
// checksum.  What the model answers:
//   24 31 00 s m FF  -> 10 01; recalls effect N = 10 m + s (s 0-9, both
//                       plain numbers): it becomes the current effect; an
//                       effect number the device does not hold (EffectCount(),
//                       100 by default: effects 0-99) -> 11 12 01
//   24 31 f s m h    -> (hours other than FF) a 9-pin cue of the VTR model
//   any other 9-pin transport, status or time command of the VTR model
//
// Strict check of what arrives, kept as anomalies (the model goes on): a
// command whose CMD-1 does not count its data, one the device does not
// take, or a recall whose frames byte is not 00 or whose s is above 9
// -> 11 12 01.  A recall of an effect the device lacks is refused as above
// and kept as an anomaly too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vtr_sim.h"

namespace dcusim {

using Bytes = std::vector<uint8_t>;

class Dveous {
 public:
  // 100 effects, none recalled.
  explicit Dveous(int fps = 30) : vtr_(fps) {}

  Bytes Answer(const uint8_t* cmd, size_t n);
  Bytes Answer(const Bytes& cmd) { return Answer(cmd.data(), cmd.size()); }
  void Advance(int fields) { vtr_.Advance(fields); }

  void SetEffectCount(int n) { effects_ = n >= 0 ? n : 0; }
  Vtr& Transport() { return vtr_; }

  int EffectCount() const { return effects_; }
  int CurrentEffect() const { return current_; }  // -1 none recalled
  const std::vector<int>& Recalls() const { return recalls_; }  // effect numbers, in order
  const std::vector<VtrCommand>& Commands() const { return commands_; }
  const std::vector<std::string>& Anomalies() const { return anomalies_; }

 private:
  Vtr vtr_;
  int effects_ = 100;
  int current_ = -1;
  std::vector<int> recalls_;
  std::vector<VtrCommand> commands_;
  std::vector<std::string> anomalies_;
};

}  // namespace dcusim
