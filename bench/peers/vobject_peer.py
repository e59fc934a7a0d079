#!/usr/bin/python3
"""vobject_peer: python3-vobject on the comparison input.

Reads every component with vobject.readComponents, visits every content
line (descending into nested components such as calendar entries) and adds
up the length of its decoded value; prints the total.  Exits with 3 when
the parser refuses the input.
"""
import sys

import vobject


def value_length(value):
    if value is None:
        return 0
    if isinstance(value, (str, bytes, bytearray)):
        return len(value)
    if isinstance(value, (list, tuple)):
        return sum(value_length(v) for v in value)
    return len(str(value))


def walk(component, counts):
    total = 0
    for child in component.getChildren():
        if isinstance(child, vobject.base.Component):
            total += walk(child, counts)
        else:
            counts[0] += 1
            total += value_length(child.value)
    return total


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: vobject_peer.py FILE\n")
        return 2
    with open(sys.argv[1], encoding="utf-8", errors="replace", newline="") as f:
        text = f.read()
    total = 0
    objects = 0
    counts = [0]
    try:
        for component in vobject.readComponents(text, allowQP=True):
            objects += 1
            total += walk(component, counts)
    except Exception as error:  # the parser's own refusal of the input
        sys.stderr.write("refused: %s: %s\n" % (type(error).__name__, str(error)[:200]))
        return 3
    print("total %d objects %d properties %d" % (total, objects, counts[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
