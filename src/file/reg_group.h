// Register groups: the register memories (effects and timelines,
// snapshots, shot box, macros, macro attachments) switch between 16
// groups A to P.  The group in memory is the current one; the others lie
// as panel data files under "/quen/system_setup/kes_mund<unit>/<letter>".
// "File IF" carries a change out in its idle time: save into the old
// group's directory, have "Panel Main" delete the memories, wait until
// they are empty, load the new group's files.
#pragma once

constexpr int kRegGroups = 16;

// Creates the 16 group directories and their five sub-directories;
// flag 1 (a start that clears all data) empties them and makes group 0
// current.
void reg_group_startup(int flag);
// The group in memory, 0..15.
int reg_group_get_current();
void reg_group_set_current(int group);
// The group the menu asks for (engineering setup byte 93,401).
int reg_group_get_next();
// Carries a change out.  True when done (the caller then makes `to`
// current); false when it was cancelled because the old group could not
// be saved: the memories are kept and the current group is written back
// as the requested one, so no change stays pending (a request the menu
// makes again is tried again).
bool reg_group_change(int from, int to);
// The halt of "File IF": a change still saving stops (cancelled, nothing
// deleted); reg_group_changing() is true while a change runs.
void reg_group_request_halt();
bool reg_group_halt_requested();
bool reg_group_changing();

// Empties a directory (a path built by Sys_Path): every entry but "."
// and ".."; sub-directories recursively and then themselves; files and
// symbolic links unlinked (a link is never followed).  0, or -1 at the
// first failure (logged).
int dir_clear(const char* path);

// The deletion requests to the own "Panel Main" menu queue: a TIMELINE
// deletion (arg = region | last register << 16), a master deletion (arg =
// kind 0 snapshot, 1 effect, registers 1-99) or a GENERIC register
// deletion (arg = sub-type, registers 1-99).  True when queued.
enum RegGroupDelete : int { RGD_TIMELINE, RGD_MASTER, RGD_REGISTER };
bool reg_group_post_delete(RegGroupDelete kind, int arg);
// The first register 1..last of a logical region still filled, 0 when
// none (the macro probe ignores the region).
enum RegGroupProbe : int { RGP_MASTER_EFFECT, RGP_SNAPSHOT, RGP_SHOTBOX, RGP_TIMELINE, RGP_MACRO };
int reg_group_first_filled(RegGroupProbe kind, int region, int last);
// One of the 1 s waits between the memory checks (the test hook's).
void reg_group_wait_one_second();

// Tests: the 1 s waits of the change, and back to the start state.
void RegGroup_SetWaitForTest(void (*wait_one_second)());
void RegGroup_ResetForTest();
