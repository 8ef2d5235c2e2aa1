// Stand-in for the panel data copy of the file service ("File IF" thread
// of the files subsystem): the copy buffer behind the copy-and-swap seam
// of the menu link, and a pass about once a second that
//   - ends a copy left unsynchronised (status 5) for 60 passes with
//     result 1,
//   - saves the source panel's registers (status 1) into its register
//     group directory, then sets status 4 and posts the load start
//     {0x80, 0x02, from, to, bitmap in host order, group} to the
//     destination panel (a failed save ends with result 2),
//   - loads them on the destination (status 2): result 0, or 3 when the
//     load fails.
// Every end sets status 0 and posts {0x80, 0x01, from, to, result} to the
// panel's own menu queue.  The queue messages are built here, not by the
// panel's senders.
//
// The registers are one file per panel unit under a directory of the
// root (default "/var/tmp/fileif-sim"):
//   unit<U>/registers             the registers of panel unit U
//   unit<U>/group<GG>/registers   what a save of unit U into group GG wrote
// A save copies the first into the second (no registers file: the save
// fails); a load copies the source's group file over the destination's
// registers (missing, or not writable: the load fails).
//
// It runs inside a panel process built for tests (kesmund itself never
// carries it); settings from the environment:
//   KESMUND_FILEIF_SIM_PASS_MS  time between two passes (1000)
//   KESMUND_FILEIF_SIM_GROUP    the source panel's current register group (0)
#pragma once
#include <string>

namespace fileifsim {

struct Config {
  std::string dir;     // the stand-in's directory
  int pass_ms = 1000;  // time between two passes
  int group = 0;       // current register group 0..15 of this panel
};

// The settings above, with the directory under KESMUND_ROOT.
Config ConfigFromEnv();
// Fills the copy buffer slots of the menu link and starts the pass thread.
void Install(const Config& cfg);
// Stops the pass thread (before the process returns from main).
void Stop();
// One pass (the thread's; tests in one process may call it directly).
void Pass();

}  // namespace fileifsim
