/*
 * Checks a 9-pin command and either handles it as an effect recall or hands the same bytes to the
 * embedded VTR model. What it refuses itself gets a NAK and a line in the anomaly list.
 */
#include "dveous_sim.h"

#include "dcu_sim.h"

namespace dcusim {

Bytes Dveous::Answer(const uint8_t* p, size_t n) {
  VtrCommand c;
  if (!ParseVtrCommand(p, n, &c)) {
    anomalies_.push_back(Fmt("DVEous: 9-pin command of %zu bytes does not carry the data count of its CMD-1", n));
    return NinePinNak(kNakUnknown);
  }
  const uint16_t op = static_cast<uint16_t>(c.cmd1 << 8 | c.cmd2);
  if (!VtrTakes(c.cmd1, c.cmd2)) {
    anomalies_.push_back(Fmt("DVEous: command %02X.%02X is not one the device takes", c.cmd1, c.cmd2));
    return NinePinNak(kNakUnknown);
  }
  // CMD-1 24 counts four data bytes and the parse has checked that, so data[3] exists.
  if (op == 0x2431 && c.data[3] == 0xFF) {
    if (c.data[0] != 0 || c.data[1] > 9) {
      anomalies_.push_back(Fmt("DVEous: effect recall %02X %02X %02X FF is not 00 s m FF", c.data[0], c.data[1], c.data[2]));
      return NinePinNak(kNakUnknown);
    }
    // Logged before the range check, so a recall of an effect the device lacks still shows in
    // Commands().
    commands_.push_back(c);
    // Data 00 02 01 FF gives 1 * 10 + 2 = effect 12.
    const int effect = c.data[2] * 10 + c.data[1];
    if (effect >= effects_) {
      anomalies_.push_back(Fmt("DVEous: effect %d recalled of %d", effect, effects_));
      return NinePinNak(kNakUnknown);
    }
    current_ = effect;
    recalls_.push_back(effect);
    return NinePinAck();
  }
  commands_.push_back(c);
  return vtr_.Answer(p, n);
}

}  // namespace dcusim
