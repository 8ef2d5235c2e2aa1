/*
 * Decides which panel is master for tallies, serial and GPI from the setup bytes and this panel's
 * own unit number. checkTallySetup_Master first brings the stored bytes into range, then
 * setTally_GpiMaster derives the masters and the flags that other threads read.
 */
#include "tally/tally_master.h"

#include <atomic>

#include <initializer_list>

#include "dcu_if/dcu_link.h"
#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "tally/gpi_trigger.h"
#include "tally/tally_setup.h"

uint8_t TallyMaster = 255, GpiMaster = 255, SerialMaster = 255;
std::atomic<uint8_t> tallymaster_flg{0};
uint8_t serialmaster_flg = 0;

uint8_t* tallyMaster_Settings() {
  if (!SetupMasterPanel) return nullptr;
  return SetupMasterPanel + setup_layout::kTallyOff + setup_layout::kHeaderSize + tally_setup::kPayGpiMaster;
}

void setTally_GpiMaster() {
  using namespace tally_master;
  auto ip = SetupLinks_Get().duvApl_getIpAddr;
  const uint8_t own = static_cast<uint8_t>(ip ? ip() : 0);
  uint8_t* s = tallyMaster_Settings();
  uint8_t setting = 255;
  if (s) {
    s[kOwn] = own;
    setting = s[kTally];
  }
  uint8_t master;
  // Setting 3 makes unit 3 the master. Setting 0 yields 2 on unit 1 and 1 on the others, so no
  // panel matches itself and both flags become 0.
  if (setting == 255)
    master = 1;
  else if (setting == 0 || setting > 4)
    master = own == 1 ? 2 : 1;
  else
    master = setting;
  TallyMaster = SerialMaster = master;
  // The GPI master setting is not used.  The GPI engine reads the master
  // on the Timeline thread.
  std::atomic_ref<uint8_t>(GpiMaster).store(1, std::memory_order_relaxed);
  tallymaster_flg = serialmaster_flg = own == master ? 1 : 0;
}

void checkTallySetup_Master() {
  using namespace tally_master;
  if (uint8_t* s = tallyMaster_Settings()) {
    if (s[kOwn] < 1 || s[kOwn] > 4) s[kOwn] = 1;
    // 0 is kept, while 255 becomes 1, which selects the same master as 255 would.
    for (int k : {kGpi, kTally, kThird})
      if (s[k] > 4) s[k] = 1;
  }
  setTally_GpiMaster();
}

int SndVideoFormatDCU(int dcu, int format, int sub_format, int mapping, int ref_input) {
  // Once derived, GpiMaster is 1, so only the panel with unit number 1 gets past this test.
  if (gpiEngine_OwnUnit() != std::atomic_ref<uint8_t>(GpiMaster).load(std::memory_order_relaxed)) return 0;
  setDcuRefStatus(dcu, format, sub_format, mapping, ref_input);
  return 1;
}

void tallyMaster_ResetForTest() {
  TallyMaster = SerialMaster = 255;
  std::atomic_ref<uint8_t>(GpiMaster).store(255, std::memory_order_relaxed);
  tallymaster_flg = serialmaster_flg = 0;
}
