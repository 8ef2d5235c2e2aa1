// Shorthands for writing the trees' tables (the tree files only).
#pragma once
#include <cstddef>
#include <cstdint>

#include "lgblock/lgblock.h"
#include "lgblock/lgdev.h"
#include "node/node.h"
#include "node/node_route.h"

namespace node_rows {
constexpr uint16_t END = NODE_BRANCH_END;
constexpr uint16_t ALL = NODE_CHILD_ALL;
constexpr uint16_t NONE = NODE_CHILD_NONE;

// Action argument patterns (C: the row's constant).
constexpr uint8_t A_NONE = 0;
constexpr uint8_t A_E = NODE_ARG_E;
constexpr uint8_t A_EC = NODE_ARG_E | NODE_ARG_C;
constexpr uint8_t A_EK = NODE_ARG_E | NODE_ARG_K;
constexpr uint8_t A_NE = NODE_ARG_N | NODE_ARG_E;
constexpr uint8_t A_NEC = NODE_ARG_N | NODE_ARG_E | NODE_ARG_C;
constexpr uint8_t A_NEK = NODE_ARG_N | NODE_ARG_E | NODE_ARG_K;
constexpr uint8_t A_NEKC = NODE_ARG_N | NODE_ARG_E | NODE_ARG_K | NODE_ARG_C;
constexpr uint8_t A_NK = NODE_ARG_N | NODE_ARG_K;
// Tally argument patterns.
constexpr uint8_t T_NONE = 0;
constexpr uint8_t T_B = NODE_ARG_B;
constexpr uint8_t T_N = NODE_ARG_N;
constexpr uint8_t T_NB = NODE_ARG_N | NODE_ARG_B;
constexpr uint8_t T_NBC = NODE_ARG_N | NODE_ARG_B | NODE_ARG_C;

// Device tags type/lo..hi, and key codes lo..hi.
constexpr NodeRow tag(uint8_t type, uint16_t lo, uint16_t hi, uint16_t handler, uint8_t args, uint8_t value = 0) {
  return NodeRow{lgDev_getTag(type, lo), lgDev_getTag(type, hi), handler, args, value};
}
constexpr NodeRow code(uint16_t lo, uint16_t hi, uint16_t handler, uint8_t args, uint8_t value = 0) {
  return NodeRow{lo, hi, handler, args, value};
}
constexpr NodeTallyCall tally(uint16_t handler, uint8_t args, uint8_t value = 0) {
  return NodeTallyCall{handler, args, value};
}

// Marks the rows as left out, so that a route with only tallies has its own overload; its rowCount
// of 0 makes call_action return before it builds a key.
struct NoRows {};
constexpr NoRows kNoRows{};
constexpr NodeRoute route(const char* stem) { return NodeRoute{stem, nullptr, 0, nullptr, 0}; }
// The count comes from the array's length, so adding a row needs no second edit. Only the pointer
// is kept, so the array must outlive the route.
template <size_t R>
constexpr NodeRoute route(const char* stem, const NodeRow (&rows)[R]) {
  return NodeRoute{stem, rows, uint16_t(R), nullptr, 0};
}
template <size_t T>
constexpr NodeRoute route(const char* stem, NoRows, const NodeTallyCall (&tallies)[T]) {
  return NodeRoute{stem, nullptr, 0, tallies, uint16_t(T)};
}
template <size_t R, size_t T>
constexpr NodeRoute route(const char* stem, const NodeRow (&rows)[R], const NodeTallyCall (&tallies)[T]) {
  return NodeRoute{stem, rows, uint16_t(R), tallies, uint16_t(T)};
}

// A node of a default list (block 0 until the block model copies it).
constexpr NODE_BODY body(const char* name, const uint16_t* branch, NodeControlFn control, const NodeRoute& r) {
  return NODE_BODY{0, name, branch, control, NODE_FN_NONE, NODE_FN_NONE, &r};
}
}  // namespace node_rows
