#!/usr/bin/env python3
# Keeps the library layout honest: one library per folder named after it, no cycle between
# folders, no #include that reaches a folder whose library the including one does not link, and no
# link of a src/ library to a folder it never includes.
"""Usage: check-layout.py [BUILD_DIR]

Configures the tree into BUILD_DIR (default build-layout) only to read CMake's link graph
(cmake --graphviz), then reads the include lines of every library under src/ and platform/.
A folder with a CMakeLists.txt that defines libraries is a room; the links of its targets are
the room's links. An include prefix (board/, zv/, ...) must name one room. Exits 1 and names each
fault found.
"""
import os
import re
import subprocess
import sys
from collections import defaultdict

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
LIBRARY_TREES = ('src', 'platform')
SOURCE_EXTENSIONS = ('.h', '.hpp', '.cpp', '.c')
DEFINE_RE = re.compile(r'^\s*(?:add_library|zv_library)\(\s*([A-Za-z0-9_]+)(.*)$', re.M)
NODE_RE = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]*)",\s*shape\s*=\s*(\w+)')
EDGE_RE = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"')
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# Only the link graph is needed: no tests, benchmarks or per-target graph files.
GRAPHVIZ_OPTIONS = '''set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_EXECUTABLES FALSE)
'''


def rel(path):
    return os.path.relpath(path, ROOT)


def find_rooms():
    """Maps each library folder (relative path) to the targets its CMakeLists.txt defines."""
    rooms = {}
    for tree in LIBRARY_TREES:
        for folder, _dirs, files in os.walk(os.path.join(ROOT, tree)):
            if 'CMakeLists.txt' not in files:
                continue
            with open(os.path.join(folder, 'CMakeLists.txt'), encoding='utf-8') as f:
                text = f.read()
            names = [m.group(1) for m in DEFINE_RE.finditer(text) if m.group(1) != 'name']
            if names:
                rooms[rel(folder)] = names
    return rooms


def configure(build_dir):
    os.makedirs(build_dir, exist_ok=True)
    with open(os.path.join(build_dir, 'CMakeGraphVizOptions.cmake'), 'w', encoding='utf-8') as f:
        f.write(GRAPHVIZ_OPTIONS)
    dot = os.path.join(build_dir, 'libraries.dot')
    subprocess.run(['cmake', '-S', ROOT, '-B', build_dir, '-G', 'Ninja', '-DZV_BUILD_TESTS=OFF',
                    '-DZV_BUILD_BENCH=OFF', '--graphviz=' + dot],
                   check=True, stdout=subprocess.DEVNULL)
    return dot


def read_link_graph(dot):
    """Returns {target: set(linked targets)} and {target: graphviz shape}."""
    labels, shapes, links = {}, {}, defaultdict(set)
    with open(dot, encoding='utf-8') as f:
        for line in f:
            node = NODE_RE.match(line)
            if node:
                labels[node.group(1)] = node.group(2)
                shapes[node.group(2)] = node.group(3)
                continue
            edge = EDGE_RE.match(line)
            if edge:
                links[labels[edge.group(1)]].add(labels[edge.group(2)])
    return links, shapes


def room_graph(rooms, links):
    """Folder-level links: a room links another when any of its targets links one of the other's."""
    owner = {t: room for room, targets in rooms.items() for t in targets}
    graph = {room: set() for room in rooms}
    for target, linked in links.items():
        for other in linked:
            if target in owner and other in owner and owner[target] != owner[other]:
                graph[owner[target]].add(owner[other])
    return graph


def find_cycle(graph):
    """Returns one cycle as a list of rooms, or None."""
    state, stack = {}, []

    def visit(room):
        state[room] = 'open'
        stack.append(room)
        for nxt in sorted(graph[room]):
            if state.get(nxt) == 'open':
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[room] = 'done'
        return None

    for room in sorted(graph):
        if room not in state:
            found = visit(room)
            if found:
                return found
    return None


def reachable(graph, start):
    seen, todo = set(), [start]
    while todo:
        for nxt in graph[todo.pop()]:
            if nxt not in seen:
                seen.add(nxt)
                todo.append(nxt)
    return seen


def include_roots(rooms):
    """Directories an #include "x/y.h" is looked up in: src/ and every include/ of platform/."""
    roots = [os.path.join(ROOT, 'src')]
    for room in rooms:
        if room.startswith('platform'):
            for folder, dirs, _files in os.walk(os.path.join(ROOT, room)):
                if os.path.basename(folder) == 'include':
                    roots.append(folder)
                    dirs.clear()
    return roots


def room_of(path, rooms):
    """The innermost room holding path, or None."""
    best = None
    for room in rooms:
        if path == room or path.startswith(room + os.sep):
            if best is None or len(room) > len(best):
                best = room
    return best


def room_files(room, rooms):
    for folder, dirs, files in os.walk(os.path.join(ROOT, room)):
        dirs[:] = [d for d in dirs if room_of(rel(os.path.join(folder, d)), rooms) == room]
        for name in files:
            if name.endswith(SOURCE_EXTENSIONS):
                yield os.path.join(folder, name)


def resolve(include, including_file, roots):
    """The file an include names, looked up beside the including file first; None if outside."""
    for base in [os.path.dirname(including_file)] + roots:
        candidate = os.path.join(base, include)
        if os.path.isfile(candidate):
            return rel(os.path.normpath(candidate))
    return None


def include_faults(rooms, graph):
    """Includes of a room that reach an unlinked room; src/ rooms that link a room they never include."""
    roots = include_roots(rooms)
    faults = []
    for room in sorted(rooms):
        allowed = reachable(graph, room) | {room}
        included = set()
        for path in room_files(room, rooms):
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for include in INCLUDE_RE.findall(text):
                target = resolve(include, path, roots)
                other = room_of(target, rooms) if target else None
                included.add(other)
                if other and other not in allowed:
                    faults.append(f'{rel(path)}: #include "{include}" reaches {other} '
                                  f'({", ".join(rooms[other])}), which {room} does not link')
        if room.startswith('src' + os.sep):
            for unused in sorted(graph[room] - included):
                faults.append(f'{room} links {", ".join(rooms[unused])} but includes nothing of {unused}')
    return faults


def prefix_faults(rooms):
    """An include prefix (the first folder of an include path) must name one room."""
    owners = defaultdict(set)
    for root in include_roots(rooms):
        for entry in os.listdir(root):
            if os.path.isdir(os.path.join(root, entry)):
                owners[entry].add(room_of(rel(os.path.join(root, entry)), rooms))
    return [f'include prefix "{prefix}/" resolves into {", ".join(sorted(owners[prefix]))}'
            for prefix in sorted(owners) if len(owners[prefix]) > 1]


def naming_faults(rooms, shapes):
    """Every folder of src/ is one library named after it (an INTERFACE wrapper may stand beside it)."""
    faults = []
    for room, targets in sorted(rooms.items()):
        if not room.startswith('src' + os.sep):
            continue
        name = 'zv_' + os.path.basename(room)
        built = [t for t in targets if shapes.get(t) != 'pentagon']
        if name not in targets:
            faults.append(f'{room}: no library named {name} (defines {", ".join(targets)})')
        if len(built) > 1:
            faults.append(f'{room}: one folder, one library; it builds {", ".join(built)}')
    return faults


def main():
    build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build-layout'))
    rooms = find_rooms()
    links, shapes = read_link_graph(configure(build_dir))
    rooms = {room: [t for t in targets if t in shapes] for room, targets in rooms.items()}
    rooms = {room: targets for room, targets in rooms.items() if targets}
    graph = room_graph(rooms, links)
    faults = naming_faults(rooms, shapes) + prefix_faults(rooms)
    cycle = find_cycle(graph)
    if cycle:
        faults.append('library cycle: ' + ' -> '.join(cycle))
    faults += include_faults(rooms, graph)
    for fault in faults:
        print('check-layout: ' + fault, file=sys.stderr)
    if faults:
        return 1
    print(f'check-layout: {len(rooms)} library folders, no cycle, every include reaches a linked library')
    return 0


if __name__ == '__main__':
    sys.exit(main())
