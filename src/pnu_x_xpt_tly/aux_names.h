// Names of the buses an AUX row's delegation buttons control and, in
// router mode, of router destinations and sources: a fixed label of any
// switcher bus id, or the router destination name of the switcher output
// that carries the bus; the name of a router destination delegation
// button; the name of a router source.  Run on "Panel Status".
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kAuxNameOutSize = 63;     // room of pnu_x_AuxDestNameDspForm's output
constexpr size_t kRouterNameOutSize = 17;  // room of the router name outputs
constexpr int kAuxLabelLimit = 31, kRouterNameLimit = 8;

// The label of bus id 0..215 in name mode 0, or the router destination
// name of its switcher output in modes 1 and 2.  1 when a text was
// written (modes 1 and 2 always, "" when no name is found); 0 for a
// name mode above 2 or, in mode 0, a bus id without a label (the output
// then stays untouched).
int pnu_x_AuxDestNameDspForm(int bus_id, int attr, char* out);
// Name of the router destination of AUX row 0/1's destination button; 0
// for a name mode above 2.
int pnu_x_RouterDestNameDspForm(int row, int attr, int button, char* out);
// Name of router source `source`; 0 for a name mode above 2.
int pnu_x_RouterXptNoToLcdNameDspForm(int source, int attr, char* out);

// Switcher output (1-based, 0 none) that carries bus id 0..215 in the
// output table of destination width type 0..5; 0 outside.
int pnu_x_RouterNameTableOutput(int width_type, int bus_id);
