#!/usr/bin/env python3
"""Checks that src/ is built in floors: a folder includes only its own floor and
the floors below it, the folders' include graph has no cycle, nothing below the
state floor names AppState, and only *_gfx files and main include raylib.

Prints each fault and exits 1 when there is one. Run from anywhere."""
import pathlib
import re
import sys

# Floor of each folder under src/; the README says what each one holds.
FLOORS = {
    "base": 0, "compat": 0,
    "texts": 1,
    "fsentry": 2, "fileops": 2, "zip": 2, "net": 2, "ftp": 2, "ports": 2, "qr": 2, "input": 2, "browser": 2,
    "ui": 3,
    "state": 4,
    "screens": 5,
    "app": 6, "main": 6,
}
STATE_FLOOR = FLOORS["state"]

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')


def main() -> int:
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    faults = []
    edges: dict[str, set[str]] = {f: set() for f in FLOORS}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".inc") or not path.is_file():
            continue
        rel = path.relative_to(src)
        folder = rel.parts[0]
        if folder not in FLOORS:
            faults.append(f"{rel}: folder '{folder}' has no floor (add it to FLOORS and the README)")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for inc in INCLUDE.findall(text):
            top = inc.split("/")[0]
            if inc.startswith("raylib") or inc in ("rlgl.h", "raymath.h"):
                if not path.stem.endswith("_gfx") and folder != "main":
                    faults.append(f"{rel}: includes {inc} outside the *_gfx files and main")
                continue
            if "/" not in inc or top not in FLOORS or not (src / inc).exists():
                continue
            if top != folder:
                edges[folder].add(top)
            if FLOORS[top] > FLOORS[folder]:
                faults.append(f"{rel}: includes {inc}, floor {FLOORS[top]} above its own {FLOORS[folder]}")
        if FLOORS[folder] < STATE_FLOOR:
            code = STRING.sub('""', COMMENT.sub("", text))
            if re.search(r"\bAppState\b", code):
                faults.append(f"{rel}: names AppState below the state floor")

    # A cycle among folders, by depth-first search.
    state = {f: 0 for f in edges}  # 0 new, 1 on the path, 2 done
    trail: list[str] = []

    def visit(f: str) -> None:
        state[f] = 1
        trail.append(f)
        for g in sorted(edges[f]):
            if state[g] == 1:
                cycle = trail[trail.index(g):] + [g]
                faults.append("folder cycle: " + " -> ".join(cycle))
            elif state[g] == 0:
                visit(g)
        trail.pop()
        state[f] = 2

    for f in sorted(edges):
        if state[f] == 0:
            visit(f)

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} faults")
        return 1
    print("floors: no faults")
    return 0


if __name__ == "__main__":
    sys.exit(main())
