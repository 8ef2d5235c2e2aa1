"""Reading of this tree's CMake files and of CMake's graph of its targets,
shared by the layer and stand-in checks.

GRAPH_DOT is CMake's own graph of the configured tree
(cmake --graphviz=GRAPH_DOT ...); its edges name the targets they join.
"""
import os
import re

TARGET_RE = re.compile(r"^\s*add_(?:library|executable)\(\s*([A-Za-z0-9_.+-]+)", re.M)
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
EDGE_RE = re.compile(r'^\s*"node\d+"\s*->\s*"node\d+".*//\s*(\S+)\s*->\s*(\S+)\s*$', re.M)
SRC_DIRS_RE = re.compile(r"^\s*set\(\s*KESMUND_SRC_DIRS\b([^)]*)\)", re.M)


def targets_in(folder):
    """Targets declared by the CMakeLists.txt files under a folder."""
    found = set()
    for root, _, files in os.walk(folder):
        if "CMakeLists.txt" in files:
            with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
                found.update(TARGET_RE.findall(f.read()))
    return found


def includes_of(path):
    """The #include names of one source file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        return INCLUDE_RE.findall(f.read())


def read_edges(dot):
    """Every (target, linked target) edge of the graph."""
    with open(dot, encoding="utf-8") as f:
        return EDGE_RE.findall(f.read())


def read_links(dot):
    """{target: targets it links directly} for every target with a link."""
    links = {}
    for a, b in read_edges(dot):
        links.setdefault(a, set()).add(b)
    return links


def src_dirs(top):
    """The folders of src/ in the order of KESMUND_SRC_DIRS in the top
    CMakeLists.txt (the order in which they are added), or None when the
    list is not found."""
    with open(os.path.join(top, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    m = SRC_DIRS_RE.search(text)
    if not m:
        return None
    words = []
    for line in m.group(1).splitlines():
        words += line.split("#", 1)[0].split()
    return words
