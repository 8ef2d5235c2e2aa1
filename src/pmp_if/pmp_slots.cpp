// Slots for the neighbours of the module link.
#include "pmp_if/pmp_slots.h"

namespace {

// Holds the function pointers that other subsystems fill in through the returned references, and
// answers setup reads through them, using zeroed local buffers when a slot is empty or returns
// null.
PmpSetupProvider g_setup;
PmpNeighbours g_neighbours;

// Factory-fresh stand-ins while no setup store is linked.
uint8_t g_eng_fresh[PMP_SETUP_ENG_SIZE];
uint8_t g_ky_hw_fresh[128];

}  // namespace

PmpSetupProvider& PmpSetup_Provider() { return g_setup; }
PmpNeighbours& PmpIf_Neighbours() { return g_neighbours; }

uint8_t PmpSetup_EngByte(size_t offset) {
  if (offset >= PMP_SETUP_ENG_SIZE) return 0;
  // Asked again on each read, so a slot filled later takes effect at once.
  const uint8_t* eng = g_setup.eng_buf ? g_setup.eng_buf() : nullptr;
  return eng ? eng[offset] : g_eng_fresh[offset];
}

uint8_t* PmpSetup_KyHwTable() {
  uint8_t* image = g_setup.panel_image ? g_setup.panel_image() : nullptr;
  // The result is writable: without an image, writes stay in the local table.
  return image ? image + PMP_SETUP_PANEL_KY_HW : g_ky_hw_fresh;
}

bool PmpSetup_KeepRedLed() { return g_setup.keep_red_led ? g_setup.keep_red_led() : false; }

void PmpSlots_ResetForTest() {
  g_setup = PmpSetupProvider{};
  g_neighbours = PmpNeighbours{};
  for (uint8_t& b : g_eng_fresh) b = 0;
  for (uint8_t& b : g_ky_hw_fresh) b = 0;
}
