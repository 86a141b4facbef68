#!/usr/bin/env python3
"""Checks that the folders of src/ include one another only down the layers.

Usage: include_layers.py [SRC_DIR]                 the layer table, the folder graph, and the check
       include_layers.py --files FOLDER [SRC_DIR]  the file graph of one folder and its cycles

A problem is printed as one line on stderr and makes the exit status 1: an include that does not
look down the table, a folder the table does not name or a file outside every folder, a cycle
between folders, a cycle between the files of one folder (a header and the .cpp of the same name
count as one file there: what the .cpp includes, the header's users depend on), a symbolic link,
or an include the check cannot follow (a macro name). Includes are read as the preprocessor reads
them, comments and continued lines included, but conditionals are not weighed: an include under
#if 0 still counts.
"""

import os
import re
import sys

# Each folder of src/ and the folders it may include. Folders not named here have no place.
LAYERS = {
    "shell": ["sync", "music", "gml", "fx", "image", "display", "io"],  # the program
    "sync": ["music", "gml", "fx", "image", "display", "io"],  # the director
    # The audio thread's side: never reaches the picture code.
    "music": ["io"],
    "gml": ["fx", "image", "display", "io"],
    "fx": ["image", "display", "io"],
    "image": ["display", "io"],
    "display": ["io"],
    "io": [],
}

# Files read as C++ source; anything else under src/ is read too once some source includes it.
SOURCE_ENDINGS = (".h", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".tpp", ".tcc", ".inc",
                  ".c", ".cc", ".cpp", ".cxx", ".c++", ".cppm", ".ixx")

# Cycles printed per graph before the rest are counted; one cycle is enough to go on.
MAX_CYCLES = 20

# "%:" is the digraph of "#"; import "x.h"; is a header unit.
DIRECTIVE = re.compile(r"[ \t\f\v]*(?:#|%:)[ \t\f\v]*(include_next|include|import)\b(.*)")
HEADER_UNIT = re.compile(r"[ \t\f\v]*(?:export[ \t\f\v]+)?import[ \t\f\v]*([<\"].*)")
HEADER_NAME = re.compile(r"[ \t\f\v]*(?:\"([^\"]+)\"|<([^>]+)>)")


def logical_lines(text):
    """The lines the preprocessor sees, each with the source line it starts on: backslash-newlines
    joined and comments replaced by a space, so no spelling of a directive hides it."""
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    # Join continued lines, keeping each character's source line.
    chars, lines = [], []
    line, i, n = 1, 0, len(text)
    while i < n:
        c = text[i]
        if c == "\\":
            j = i + 1
            while j < n and text[j] in " \t":
                j += 1
            if j < n and text[j] == "\n":
                line += 1
                i = j + 1
                continue
        chars.append(c)
        lines.append(line)
        if c == "\n":
            line += 1
        i += 1
    s = "".join(chars)
    n = len(s)

    out, out_lines = [], []

    def emit(a, b):
        out.append(s[a:b])
        out_lines.extend(lines[a:b])

    i = 0
    while i < n:
        c = s[i]
        if c == "/" and s.startswith("/*", i):
            end = s.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(" ")
            out_lines.append(lines[i])
            i = end
        elif c == "/" and s.startswith("//", i):
            end = s.find("\n", i)
            i = n if end < 0 else end
        elif c.isalpha() or c == "_":
            j = i
            while j < n and (s[j].isalnum() or s[j] == "_"):
                j += 1
            word = s[i:j]
            if j < n and s[j] == '"' and word in ("R", "LR", "uR", "UR", "u8R"):
                end = raw_string_end(s, j)
                if end is not None:
                    # Blank, keeping its newlines: its lines are text, not directives.
                    out.append("".join(ch if ch == "\n" else " " for ch in s[i:end]))
                    out_lines.extend(lines[i:end])
                    i = end
                    continue
            emit(i, j)
            i = j
        elif c.isdigit() or (c == "." and i + 1 < n and s[i + 1].isdigit()):
            # A number, whose ' are digit separators and not character literals.
            j = i + 1
            while j < n:
                if s[j] in "eEpP" and j + 1 < n and s[j + 1] in "+-":
                    j += 2
                elif s[j].isalnum() or s[j] in "_.'":
                    j += 1
                else:
                    break
            emit(i, j)
            i = j
        elif c in "\"'":
            # A literal ends at its closing quote, or unterminated at the end of the line.
            j = i + 1
            while j < n and s[j] != c and s[j] != "\n":
                j += 2 if s[j] == "\\" else 1
            j = min(j + 1 if j < n and s[j] == c else j, n)
            emit(i, j)
            i = j
        else:
            emit(i, i + 1)
            i += 1

    text = "".join(out)
    result, start = [], 0
    for k, piece in enumerate(text.split("\n")):
        result.append((out_lines[start] if start < len(out_lines) else 0, piece))
        start += len(piece) + 1
    return result


def raw_string_end(s, quote):
    """The index after the raw string literal whose opening quote is at s[quote], or None when
    what follows is not a valid raw string opening."""
    open_paren = s.find("(", quote + 1, quote + 18)
    if open_paren < 0:
        return None
    delimiter = s[quote + 1:open_paren]
    if any(ch in delimiter for ch in ' ()\\\t\v\f\n"'):
        return None
    close = s.find(")" + delimiter + '"', open_paren + 1)
    return len(s) if close < 0 else close + len(delimiter) + 2


def includes_of(text):
    """(line, name or None, the directive) for each include; None when the name is a macro."""
    found = []
    for line, piece in logical_lines(text):
        m = DIRECTIVE.match(piece)
        rest = m.group(2) if m else None
        if not m:
            m = HEADER_UNIT.match(piece)
            rest = m.group(1) if m else None
        if rest is None:
            continue
        name = HEADER_NAME.match(rest)
        if name:
            found.append((line, name.group(1) or name.group(2), piece.strip()))
        elif rest.strip():
            found.append((line, None, piece.strip()))
    return found


class Tree:
    """The files of one src/ folder, their includes into it, and the problems found reading them."""

    def __init__(self, src):
        self.src = os.path.abspath(src)
        self.shown = os.path.basename(self.src)
        self.problems = []
        self.folders = []
        self.files = {}  # path relative to src -> [(line, target relative to src)]
        self.loose = []  # files directly in src/, outside every folder
        for entry in sorted(os.listdir(self.src)):
            full = os.path.join(self.src, entry)
            if os.path.isdir(full):
                self.folders.append(entry)
        pending = []
        for folder, dirs, names in os.walk(self.src):
            dirs.sort()
            for name in sorted(dirs + names):
                full = os.path.join(folder, name)
                if os.path.islink(full):
                    self.problems.append(f"{self.show(self.rel(full))}: a symbolic link; a file's "
                                         "layer is the folder it is in, so src/ holds none")
            for name in sorted(names):
                rel = self.rel(os.path.join(folder, name))
                if name.endswith(SOURCE_ENDINGS):
                    pending.append(rel)
        while pending:
            rel = pending.pop()
            if rel in self.files:
                continue
            self.files[rel] = []
            if os.sep not in rel:
                self.loose.append(rel)
            with open(os.path.join(self.src, rel), encoding="utf-8", errors="surrogateescape") as f:
                text = f.read()
            for line, name, directive in includes_of(text):
                if name is None:
                    self.problems.append(f"{self.show(rel)}:{line}: cannot follow \"{directive}\": "
                                         "include a quoted or bracketed name")
                    continue
                target = self.resolve(rel, name)
                if target is not None:
                    self.files[rel].append((line, target))
                    pending.append(target)

    def rel(self, path):
        return os.path.relpath(path, self.src)

    def show(self, rel):
        return os.path.join(self.shown, rel)

    def resolve(self, including, name):
        """The file under src/ that an include names, relative to src, or None for a header from
        outside (the system's, a library's): first beside the including file, then from src/, as
        the build's include path has it."""
        beside = os.path.dirname(os.path.join(self.src, including))
        for base in (beside, self.src):
            path = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(path):
                rel = self.rel(path)
                if rel != os.pardir and not rel.startswith(os.pardir + os.sep):
                    return rel
        return None


def folder_of(rel):
    return rel.split(os.sep, 1)[0] if os.sep in rel else None


def unit_of(rel):
    """A file and the others of its name in the same place: x.h, x.cpp."""
    stem, dot, ending = rel.rpartition(".")
    return stem if dot and os.sep not in ending else rel


def simple_cycles(graph):
    """Every elementary cycle of a graph {node: set of nodes}, each as a list of nodes starting at
    its least node, shortest first (Johnson's method: time grows with the cycles, not the paths)."""
    nodes = sorted(set(graph) | {m for targets in graph.values() for m in targets})
    order = {node: k for k, node in enumerate(nodes)}
    cycles = []
    for start in nodes:
        # Only nodes from start on, in the strongly connected part of start.
        sub = {v: {w for w in graph.get(v, ()) if order[w] >= order[start]}
               for v in nodes if order[v] >= order[start]}
        part = component_of(sub, start)
        sub = {v: {w for w in sub[v] if w in part} for v in part}
        blocked, blocked_by, path = set(), {v: set() for v in part}, [start]

        def unblock(v):
            stack = [v]
            while stack:
                u = stack.pop()
                if u in blocked:
                    blocked.discard(u)
                    stack.extend(blocked_by[u])
                    blocked_by[u].clear()

        blocked.add(start)
        stack = [(start, iter(sorted(sub[start])), False)]
        while stack:
            v, successors, closed = stack[-1]
            w = next(successors, None)
            if w is not None:
                if w == start:
                    cycles.append(list(path))
                    stack[-1] = (v, successors, True)
                elif w not in blocked:
                    path.append(w)
                    blocked.add(w)
                    stack.append((w, iter(sorted(sub[w])), False))
                continue
            stack.pop()
            path.pop()
            if closed:
                unblock(v)
            else:
                for w in sub[v]:
                    blocked_by[w].add(v)
            if stack:
                u, succ, was_closed = stack[-1]
                stack[-1] = (u, succ, was_closed or closed)
    return sorted(cycles, key=lambda c: (len(c), c))


def component_of(graph, start):
    """The nodes that start reaches and that reach start."""
    def reach(edges):
        seen, stack = {start}, [start]
        while stack:
            for w in edges.get(stack.pop(), ()):
                if w not in seen:
                    seen.add(w)
                    stack.append(w)
        return seen

    backward = {}
    for v, targets in graph.items():
        for w in targets:
            backward.setdefault(w, set()).add(v)
    return reach(graph) & reach(backward)


def check_table():
    """The table itself must name only its own folders and allow no cycle."""
    for folder, below in LAYERS.items():
        for other in below:
            if other not in LAYERS or other == folder:
                sys.exit(f"layer table: {folder} may include {other}, which is not another layer")
    cycles = simple_cycles({f: set(below) for f, below in LAYERS.items()})
    if cycles:
        sys.exit("layer table: a cycle: " + " -> ".join(cycles[0] + cycles[0][:1]))


def report_cycles(problems, cycles, describe):
    for cycle in cycles[:MAX_CYCLES]:
        problems.append(describe(cycle))
    if len(cycles) > MAX_CYCLES:
        problems.append(f"... and {len(cycles) - MAX_CYCLES} more cycles like these")


def file_graph(tree, folder):
    """Within one folder: {unit: {unit: [(including file, line, included file)]}}."""
    graph = {}
    for rel, targets in tree.files.items():
        if folder_of(rel) != folder:
            continue
        graph.setdefault(unit_of(rel), {})
        for line, target in targets:
            if folder_of(target) == folder:
                graph[unit_of(rel)].setdefault(unit_of(target), []).append((rel, line, target))
    return graph


def file_cycle_problems(tree, folder):
    graph = file_graph(tree, folder)
    problems = []
    for unit in sorted(graph):
        for rel, line, target in graph[unit].get(unit, []):
            if rel == target:
                problems.append(f"{tree.show(rel)}:{line}: includes itself")
    links = {u: {v for v in targets if v != u} for u, targets in graph.items()}

    def inner(rel):
        return os.path.relpath(rel, folder)

    def describe(cycle):
        steps = []
        for k, unit in enumerate(cycle):
            rel, _, target = graph[unit][cycle[(k + 1) % len(cycle)]][0]
            steps.append(f"{inner(rel)} -> {inner(target)}")
        return f"file cycle in {tree.show(folder)}: " + ", ".join(steps)

    report_cycles(problems, simple_cycles(links), describe)
    return problems


def check(tree):
    problems = list(tree.problems)
    edges = {}  # (from folder, to folder) -> [(file, line, target)]
    for rel in sorted(tree.files):
        for line, target in tree.files[rel]:
            a, b = folder_of(rel), folder_of(target)
            if a and b and a != b:
                edges.setdefault((a, b), []).append((rel, line, target))

    print("Layers (each folder may include those after its colon):")
    for folder, below in LAYERS.items():
        print(f"  {folder}: {' '.join(below)}".rstrip())
    print("Folder graph:")
    for a, b in sorted(edges):
        print(f"{a} -> {b}")

    for rel in sorted(tree.loose):
        problems.append(f"{tree.show(rel)}: outside every folder, so in no layer")
    for folder in tree.folders:
        if folder not in LAYERS:
            uses = sorted(b for a, b in edges if a == folder)
            users = sorted(a for a, b in edges if b == folder)
            problems.append(f"folder {folder} has no place in the layers"
                            f" (it includes: {' '.join(uses) or 'none'};"
                            f" included by: {' '.join(users) or 'none'})")
    for (a, b), places in sorted(edges.items()):
        if a in LAYERS and b not in LAYERS[a]:
            may = ", ".join(LAYERS[a]) or "no other folder"
            for rel, line, target in places:
                problems.append(f"{tree.show(rel)}:{line}: includes {target}, but {a} may include "
                                f"only {may}")

    def describe(cycle):
        steps = []
        for k, a in enumerate(cycle):
            rel, line, target = edges[(a, cycle[(k + 1) % len(cycle)])][0]
            steps.append(f"{tree.show(rel)}:{line} includes {target}")
        return ("folder cycle: " + " -> ".join(cycle + cycle[:1]) + " (" + "; ".join(steps) + ")")

    folder_links = {}
    for a, b in edges:
        folder_links.setdefault(a, set()).add(b)
    report_cycles(problems, simple_cycles(folder_links), describe)

    for folder in tree.folders:
        problems.extend(file_cycle_problems(tree, folder))
    return problems


def show_files(tree, folder):
    if folder not in tree.folders:
        sys.exit(f"no folder {folder} in {tree.src}")
    print(f"File graph of {tree.show(folder)}:")
    pairs = set()
    for rel, targets in tree.files.items():
        if folder_of(rel) == folder:
            for _, target in targets:
                if folder_of(target) == folder:
                    pairs.add((os.path.relpath(rel, folder), os.path.relpath(target, folder)))
    for a, b in sorted(pairs):
        print(f"{a} -> {b}")
    return [p for p in tree.problems if p.startswith(tree.show(folder) + os.sep)] + \
        file_cycle_problems(tree, folder)


def main(argv):
    args, folder = list(argv), None
    if args[:1] == ["--files"]:
        if len(args) < 2:
            sys.exit(__doc__)
        folder, args = args[1], args[2:]
    if len(args) > 1 or (args and args[0].startswith("-")):
        sys.exit(__doc__)
    src = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    if not os.path.isdir(src):
        sys.exit(f"no folder {src}")
    check_table()
    tree = Tree(src)
    problems = show_files(tree, folder) if folder else check(tree)
    sys.stdout.flush()
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
