#!/usr/bin/python3
"""Prints every object of one application's accessibility tree, as a screen reader finds it
through the AT-SPI registry: one line per object, "role<TAB>name", depth first."""
import sys

import pyatspi


def walk(node, depth, out):
    if node is None or depth > 60:
        return
    try:
        out.append(f"{node.getRoleName()}\t{node.name}")
        count = node.childCount
    except Exception:  # an object that went away while walked
        return
    for i in range(count):
        walk(node.getChildAtIndex(i), depth + 1, out)


def main():
    wanted = sys.argv[1]
    desktop = pyatspi.Registry.getDesktop(0)
    lines = []
    for app in desktop:
        if app is not None and app.name == wanted:
            walk(app, 0, lines)
    print("\n".join(lines))
    return 0 if lines else 1


if __name__ == "__main__":
    sys.exit(main())
