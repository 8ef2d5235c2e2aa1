#!/usr/bin/env python3
"""Fails when a wire stand-in under sim/ reaches into the panel.

A stand-in and the panel that share one reading of a wire layout pass
every test together and fail on a real peer, so every folder under sim/
(each a peer of one wire: module controller, switcher, menu application,
QW-NET server, DCU and serial editor) may use only

  - its own files and those of the other stand-ins under sim/;
  - the network libraries that both ends of a wire stand on: src/tv and
    src/dorvex (headers and libraries);
  - of the runtime base (src/common, library kes_common), the generic
    headers named in GENERIC_COMMON below: the process environment that
    moves a process's root, queue keys and ports, so that stand-ins run
    side by side with the panels of parallel tests.  Nothing of the
    runtime base that knows the panel (its queues and their keys, the hook
    registry, logs, conversions, timecode) is generic.

Usage: check_standins.py SOURCE_DIR GRAPH_DOT
GRAPH_DOT is CMake's own graph of the configured tree
(cmake --graphviz=GRAPH_DOT ...).  Checked: every #include of every file
under sim/, and every library that a target declared under sim/ links,
directly or through another library.
"""
import os
import sys

import cmake_graph

# Runtime-base headers a stand-in may include, each with its reason.
GENERIC_COMMON = {
    "common/sysenv.h": "KESMUND_ROOT, KESMUND_KEY_BASE and KESMUND_PORT_OFFSET",
}
# Folders of src/ whose headers and libraries both ends of a wire use.
NETWORK_DIRS = ("tv", "dorvex")
# Folders of src/ whose libraries a stand-in may link (the runtime base
# for the headers above, and what the network libraries stand on).
LINKABLE_DIRS = ("common",) + NETWORK_DIRS

def check_includes(top, sim):
    src = os.path.join(top, "src")
    faults = []
    for root, _, files in os.walk(sim):
        for name in sorted(files):
            if not name.endswith((".h", ".hpp", ".cpp", ".cc", ".c")):
                continue
            path = os.path.join(root, name)
            for inc in cmake_graph.includes_of(path):
                if os.path.exists(os.path.join(root, inc)) or os.path.exists(os.path.join(sim, inc)):
                    continue  # the stand-ins' own
                if not os.path.exists(os.path.join(src, inc)):
                    continue  # the system's and the packages'
                if inc.split("/")[0] in NETWORK_DIRS or inc in GENERIC_COMMON:
                    continue
                faults.append("%s includes %s" % (os.path.relpath(path, top), inc))
    return faults


def check_links(top, sim, dot):
    links = cmake_graph.read_links(dot)
    linked = set().union(*links.values())
    src = os.path.join(top, "src")
    panel = set()
    for d in os.listdir(src):
        if os.path.isdir(os.path.join(src, d)) and d not in LINKABLE_DIRS:
            panel |= cmake_graph.targets_in(os.path.join(src, d))
    faults = []
    standins = cmake_graph.targets_in(sim)
    if not standins:
        return ["no target declared under sim/"]
    for t in sorted(standins):
        if t not in links and t not in linked:
            faults.append("%s is not in the graph %s" % (t, dot))
            continue
        # Every library reached, with the road to it.
        road = {t: [t]}
        todo = [t]
        while todo:
            cur = todo.pop()
            for nxt in sorted(links.get(cur, ())):
                if nxt not in road:
                    road[nxt] = road[cur] + [nxt]
                    todo.append(nxt)
        for lib in sorted(road):
            if lib in panel:
                faults.append("%s links %s (%s)" % (t, lib, " -> ".join(road[lib])))
    return faults


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    top, dot = os.path.abspath(sys.argv[1]), sys.argv[2]
    sim = os.path.join(top, "sim")
    faults = check_includes(top, sim) + check_links(top, sim, dot)
    for f in faults:
        print("stand-in shares the panel's code: " + f)
    if faults:
        return 1
    print("stand-ins: %d targets under sim/ include and link nothing of the panel" % len(cmake_graph.targets_in(sim)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
