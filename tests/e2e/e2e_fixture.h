// Fixtures of the end-to-end test, compiled only into the test executable
// kesmund_e2e (never into kesmund).  The crosspoint rows run on their real
// trees and handlers.
//
// "E2E_FIXTURE_KTR" on the ME1 key transition block (157), which the
// delegation inhibit never gates: a Push of any of its devices sends
//   {5, 0, A1, 83, 7E, 7F, number low} (packet id 10) to switcher 1.
// It stands in for the module's own tree, lamps included: the cases of the
// key transition module itself run the panel binary, which has none of
// these fixtures.
// KESMUND_E2E_SYNC_GROUP=1: the same packet goes to both switcher units
// as one synchronized group (pseudo target 128) of the timeline's command
// synchronizer.
// KESMUND_E2E_TENKEY_RATE=1: a Push on that block opens the ten-key's
// transition-rate entry for the chosen transition (ME1 after start-up), as
// the effect modules' rate key will, instead of sending the packet.
// KESMUND_E2E_SYNC_BUSY=s:n: the synchronizer finds no urgent room on host
// slot s (2: switcher unit 2) the first n times it looks there.
// KESMUND_E2E_BOTH_PROGRAMS_ME=m: ME m runs the second program (program
// out mode 4) and a line set to drive both halves of it does.
// KESMUND_E2E_INHIBIT_ME=m makes ME m delegation-inhibited.
// KESMUND_E2E_AUX_PRE_MACRO=1: an AUX crosspoint press is recorded as if
// PRE MACRO were held (attach set mode 4), so it attaches the attach
// register to the button (the AUX rows' pads have no PRE MACRO key).
// KESMUND_E2E_KEY_BUS_UTIL=1: a Push that reaches the key-bus utility
// sends {7, 0, A1, 83, 7E, 7D, ME, row, number low} (packet id 10) to
// switcher 1.
// KESMUND_E2E_VTR_PORT=p: serial port p (0-79; DCU 1 has 0-39) carries a
// 9-pin VTR with the timer as time source; it is timeline device 0.
// KESMUND_E2E_VDCP_PORT=p: port p carries a VDCP server with the factory
// options (server port 1, fixed IDs) as timeline device 0 instead.
// KESMUND_E2E_PORTS=p:t,p:t,...: each port p carries a device of type t
// (2 VTR, 3 disk recorder, 4 VDCP server, 7 ES-Bus, 1 P-BUS; the setups
// as above); the ports other than P-BUS are timeline devices 0, 1, ... in
// the order given (up to 8 ports).
// KESMUND_E2E_PBUS_PORT=p: port p carries the P-BUS (its trigger texts
// go out there), with or without the device port above.
// With any of the port switches above, each access answer of such a port
// (the last step of an apply of its setup) logs "E2E: port p access
// answer" once the panel has taken it in.
// KESMUND_E2E_DCU_RESTARTS=1: each restart of a DCU slot by the timeline
// logs "E2E: DCU n restart, host h" (h the slot's host id, -1: none).
// KESMUND_E2E_TL_KF=1: the keyframe run (20), normal/reverse (23), rewind
// (27) and fast forward (28) commands the timeline takes log
// "E2E: timeline command n regions w0 w1 w2 w3 w4 w5" (hex) before they run;
// the device stop (37) logs "E2E: timeline command 37 devices d clips c
// pairs p" (hex: 16-bit devices, 32-bit clip channels and pairs).
// The keyframe edits region select (0), store (2), recall (3) and
// insert (9) log "E2E: timeline pass n edit c regions w0 .. w5 panel f
// devices d" as the timeline takes them (f and d, hex: the P-BUS, GPI and
// timeline macro flags and the devices the panel keyframe mirror has
// enabled then), and each change of the panel channels the region check
// finds logs "E2E: timeline pass n panel channels active f/d writable
// f/d".
// With it, the timeline's field passes are counted from 1 and each
// message the timeline thread posts to the command thread (DCU frames:
// device commands, P-BUS texts) logs "E2E: timeline pass n post t hex"
// (n the passes begun, t the target, the bytes as far as the line holds
// them, "+" when some are left out), but the 9-pin senses (61 xx) of a
// VTR or disk recorder port, which go out every field.  A case reads them
// back with testutil::PassPosts (e2e_pass_posts.h).  The same pass count
// stamps each start of a run's or rewind's field-callback tracks ("E2E:
// timeline pass n start tracks c", c the count they start at), each
// macro register the timeline macro track recalls ("E2E: timeline pass n
// macro recall r") and each urgent send of the timeline thread that the
// processor link took ("E2E: timeline pass n urgent s hex", s the host
// slot, the bytes as they go on the wire: the events of a macro that a
// macro track runs go out this way).
// KESMUND_E2E_MACRO_REG=n: the first menu recall or edit recall of macro
// register n (or the ten-key's or the timeline macro track's first look
// at it) finds it holding one event, a cut of ME1.  With KESMUND_E2E_MACRO_EVENTS=c (2..20) it holds
// c cuts instead, event i (from 1) cutting the macro ME code i mod 10
// (1 ME1, 2 ME2, 3 ME3, 4 PPSub, 5 ME1Sub, 6 ME2Sub, 7 ME3Sub, 8 ME4,
// 9 ME4Sub, 0 PP).
// KESMUND_E2E_TALLY=1: after the tally setup's start-up load, switcher
// unit 1 (position A) sits on router level 1 with 320 sources from
// number 1 and 348 destinations from number 401; red tally group 1
// enables A's first tally output (number 401); DCU 1 parallel output 5
// (index 4) follows router number 5 of red group 1; serial tally line 4
// carries red group 1 (kind 1) in its first slot.
// KESMUND_E2E_ZVK_ACTIVE=a:b (hex): the timeline's keyframe mirrors see
// at most the regions of bitmaps A a and B b of switcher unit 1 active and
// writable (0006:0000: ME1 and ME2).
// KESMUND_E2E_QDE_ACTIVE=c (hex): the timeline's keyframe mirrors see the
// DME of switcher unit 1 (host code 3, DME entry 0) with channels c active
// and writable once its link is up, and no other DME (1: DME1 alone).
// KESMUND_E2E_SEND_FIELDS=1: what the panel posts to the command thread,
// what the keyframe mirrors send, the command synchronizer's shares and
// the urgent sends the processor link took are logged with the panel's
// field (the system field counter) at the hand-over: "E2E: sent f
// post|keyframe|sync|urgent t hex" (t the target, host or host slot; the
// bytes as far as the log line holds them, "+" when some are left out; a
// synchronizer's share: the field its try of the group began in; an
// urgent send: its bytes as they go on the wire, and one "Panel Main V"
// makes: the field its dispatch took its input in).  The inputs the panel
// takes are logged with the field they were taken in: "E2E: took f text",
// the text of a logical input event as the input event log writes it
// ("Panel Main" and "Panel Main V"), or "timeline command 48" (the jog,
// as "Timeline" takes it); the text as far as the line holds it.
// KESMUND_E2E_STATUS_FIELDS=1: each whole packet of a switcher unit the
// panel's receive dispatch took in ("E2E: status f p host hex", once
// decoded) is logged with the panel's field f and the count p of the
// passes "Panel Status" has ended; each device frame (0x8001) a module
// controller's line took ("E2E: lamp f p line unit kind number hex", the
// data after the address) with f and p as they were when the field tick
// that the frame follows in the queue of "PMP Output" was posted.
#pragma once

void E2eFixture_InstallHooks();
