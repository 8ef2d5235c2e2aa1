#!/usr/bin/env python3
"""Fails when the panel's libraries do not depend one way.

Every folder under src/ declares its libraries in its CMakeLists.txt.
Three rules hold for them:

  - a library links only libraries of its own folder or of folders
    earlier in KESMUND_SRC_DIRS (the top CMakeLists.txt, README
    "Layout"); src/app, added after the list, may link any of them;
  - the graph of the libraries' links has no cycle;
  - a file under src/X includes a header of another folder src/Y only
    when a library of X links a library of Y, directly or through
    another library.  A lower library therefore never includes a header
    of a higher one, and no folder leans on a library it does not link.

A call that must go up goes through a named slot that the higher
library's installer fills (common/syshooks.h).

Usage: check_layers.py SOURCE_DIR GRAPH_DOT
GRAPH_DOT is CMake's own graph of the configured tree
(cmake --graphviz=GRAPH_DOT ...).
"""
import os
import sys

import cmake_graph

# Folders of src/ added after KESMUND_SRC_DIRS, in this order.
AFTER_LIST = ("app",)
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c", ".def", ".inc")


def folders(src):
    """{folder name: targets declared under it} for every folder of src/."""
    found = {}
    for d in sorted(os.listdir(src)):
        path = os.path.join(src, d)
        if os.path.isdir(path):
            found[d] = cmake_graph.targets_in(path)
    return found


def read_links(dot, ours):
    """{target: targets it links}, kept to the targets of src/."""
    links = {t: set() for t in ours}
    for a, b in cmake_graph.read_edges(dot):
        if a in ours and b in ours:
            links[a].add(b)
    return links


def check_order(top, owned, links):
    """Each direct link goes to the library's own folder or to one earlier
    in KESMUND_SRC_DIRS."""
    listed = cmake_graph.src_dirs(top)
    if listed is None:
        return ["no KESMUND_SRC_DIRS list in %s" % os.path.join(top, "CMakeLists.txt")]
    order = {d: i for i, d in enumerate(list(listed) + list(AFTER_LIST))}
    folder_of = {t: d for d, targets in owned.items() for t in targets}
    faults = ["src/%s is not in KESMUND_SRC_DIRS" % d for d in sorted(owned) if owned[d] and d not in order]
    for a in sorted(links):
        da = folder_of[a]
        for b in sorted(links[a]):
            db = folder_of[b]
            if da in order and db in order and order[db] > order[da]:
                faults.append("%s (src/%s) links %s (src/%s), which comes later in KESMUND_SRC_DIRS" %
                              (a, da, b, db))
    return faults


def find_cycles(links):
    """One cycle (as a list of targets) per strongly connected group."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        # Iterative Tarjan: the graph may grow past Python's recursion limit.
        work = [(v, iter(sorted(links[v])))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, children = work[-1]
            step = next(children, None)
            if step is not None:
                if step not in index:
                    index[step] = low[step] = counter[0]
                    counter[0] += 1
                    stack.append(step)
                    on_stack.add(step)
                    work.append((step, iter(sorted(links[step]))))
                elif step in on_stack:
                    low[node] = min(low[node], index[step])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    group.append(w)
                    if w == node:
                        break
                if len(group) > 1 or node in links[node]:
                    groups.append(set(group))

    for v in sorted(links):
        if v not in index:
            visit(v)
    cycles = []
    for group in groups:
        # A shortest way back to the first member, inside the group.
        start = min(group)
        road = {start: [start]}
        todo = [start]
        back = None
        while todo and back is None:
            cur = todo.pop(0)
            for nxt in sorted(links[cur] & group):
                if nxt == start:
                    back = road[cur] + [start]
                    break
                if nxt not in road:
                    road[nxt] = road[cur] + [nxt]
                    todo.append(nxt)
        cycles.append((sorted(group), back))
    return cycles


def reach(links, starts):
    seen = set(starts)
    todo = list(starts)
    while todo:
        for nxt in links[todo.pop()]:
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return seen


def check_includes(top, src, owned, links):
    faults = []
    for d in sorted(owned):
        if not owned[d]:
            continue
        reached = reach(links, owned[d])
        for root, _, files in os.walk(os.path.join(src, d)):
            for name in sorted(files):
                if not name.endswith(SOURCE_EXT):
                    continue
                path = os.path.join(root, name)
                for inc in cmake_graph.includes_of(path):
                    other = inc.split("/")[0]
                    if other == d or other not in owned or not os.path.exists(os.path.join(src, inc)):
                        continue
                    if not owned[other] & reached:
                        faults.append("%s includes %s, but %s does not link %s" %
                                      (os.path.relpath(path, top), inc, "/".join(sorted(owned[d])),
                                       "/".join(sorted(owned[other]))))
    return faults


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    top, dot = os.path.abspath(sys.argv[1]), sys.argv[2]
    src = os.path.join(top, "src")
    owned = folders(src)
    ours = set().union(*owned.values())
    links = read_links(dot, ours)
    missing = sorted(t for t in ours if not links[t] and not any(t in v for v in links.values()))
    faults = ["%s is not in the graph %s" % (t, dot) for t in missing]
    faults += check_order(top, owned, links)
    for group, road in find_cycles(links):
        faults.append("libraries link each other: %s (%s)" % (", ".join(group), " -> ".join(road)))
    faults += check_includes(top, src, owned, links)
    for f in faults:
        print("libraries depend both ways: " + f)
    if faults:
        return 1
    print("libraries: %d targets under src/ link only earlier libraries, one way, and include only what they link"
          % len(ours))
    return 0


if __name__ == "__main__":
    sys.exit(main())
