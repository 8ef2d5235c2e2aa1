// The tally setup file and the router description name file loaders.
// The first byte picks the loader and whether the input is padded to the
// full image size (so that both the refusal and the copies run); the
// image handed over is an exact-size copy, so a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "setup/setup_layout.h"
#include "setup/setup_links.h"
#include "setup/setup_master.h"
#include "tally/tally_links.h"
#include "tally/tally_setup.h"

namespace {
std::vector<uint8_t> g_master(setup_layout::kMasterSize);
uint8_t g_groups[8][tally_setup::kNameBytes];
uint8_t g_table[tally_setup::kNameBytes];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  SetupMasterPanel = g_master.data();
  SetupLinks_Get().Get_p_aliasNameData = [](int g) { return g >= 0 && g < 8 ? g_groups[g] : nullptr; };
  Tally_Links().Get_p_descript = [] { return g_table; };
  const uint8_t mode = data[0];
  std::vector<uint8_t> image(data + 1, data + size);
  if (mode & 2) {
    const size_t full = (mode & 1) ? tally_setup::kFileHead + tally_setup::kFileData
                                   : 2 * tally_setup::kNameBytes + 2;
    // Padding ends a little short, exact, or a little long by the top bits.
    const size_t want = full - 2 + ((mode >> 2) & 3);
    if (image.size() < want) image.resize(want, 0);
  }
  image.shrink_to_fit();
  const uint8_t* p = image.empty() ? nullptr : image.data();
  if (mode & 1)
    tallySetup_TallySetupDataSet(image.size(), p);
  else
    tallySetup_DescriptNameDataSet(image.size(), p);
  return 0;
}
