#!/usr/bin/env python3
"""Copies a program source for clang, which has no Shift-JIS execution character set.

Every non-ASCII character becomes three-digit octal escapes of its Shift-JIS (CP932) bytes, so a
narrow string literal holds exactly the bytes the program's own build gives it; in comments the
escapes are harmless. Usage: cp932_escape.py SOURCE OUTPUT
"""
import os
import sys


def escaped(ch):
    for codec in ("cp932", "shift_jis"):
        try:
            return "".join("\\%03o" % b for b in ch.encode(codec))
        except UnicodeEncodeError:
            pass
    return "?"  # only in comments: a literal with such a character does not build natively


def main():
    source, output = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    out = "".join(c if ord(c) < 0x80 else escaped(c) for c in text)
    os.makedirs(os.path.dirname(output), exist_ok=True)
    with open(output, "w", encoding="ascii", newline="\n") as f:
        f.write('#line 1 "%s"\n' % source)
        f.write(out)


if __name__ == "__main__":
    main()
