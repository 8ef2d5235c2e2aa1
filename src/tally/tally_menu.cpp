// The tally setup message decoder.
#include "tally/tally_menu.h"

#include "common/flog.h"
#include "rlnk_if/rlnk_bus.h"
#include "tally/gpi_setup.h"
#include "tally/sio_port.h"

int tallyStupCmd_decode(int length, const uint8_t* msg) {
  if (!msg || length < 2) {
    flog2("tly", "tally setup message of %d bytes: dropped\n", length);
    return 0;
  }
  const int code = msg[0] << 8 | msg[1];
  const int group = code & 0xF000;
  if (group == 0xA000 || group == 0x2000) {
    getSetupdataDcuGpi(group == 0xA000, code, length, msg);
    return 0;
  }
  // The name export of the local names to a router-bus station, echoed.
  if (code == 0xC100) {
    getSetupdataNameExport(1, length, msg);
    tallySetup_send_genMsg(length, msg);
    return 0;
  }
  if (sioPortStupCmd_decode(code & 0x8000 ? 1 : 0, code, length, msg)) return 0;
  flog2("tly", "tally setup item %04x: not handled\n", code);
  return 0;
}
