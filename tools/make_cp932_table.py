#!/usr/bin/env python3
"""Writes the CP932 table of formats/cp932.cpp: the program's Shift-JIS as glibc's iconv reads
and writes it, for where no such iconv is at hand (the page).

The characters come from Python's own cp932 codec; where that codec and glibc's CP932 part,
glibc's choices are made here:
  - the single bytes 0x80, 0xA0 and 0xFD..0xFF are no characters;
  - a character with several codes is written with the first of: JIS X 0208 and the user-defined
    rows, NEC's row 13, the IBM extensions (0xFA..0xFC), NEC's selection of them (0xED, 0xEE);
  - the characters of JIS X 0208's own table that CP932 reads as others (CENT SIGN, POUND SIGN,
    NOT SIGN, DOUBLE VERTICAL LINE, MINUS SIGN, WAVE DASH, EM DASH), YEN SIGN and OVERLINE are
    also written, as the codes that read as their CP932 look-alikes.
tests/cp932_test.cpp holds the table against glibc's iconv code by code.

Usage: make_cp932_table.py OUTPUT.inc
"""
import os
import sys

LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
TRAILS = [t for t in range(0x40, 0xFD) if t != 0x7F]
ONE_WAY = {0x00A2: 0x8191, 0x00A3: 0x8192, 0x00A5: 0x5C, 0x00AC: 0x81CA, 0x2014: 0x815C,
           0x2016: 0x8161, 0x203E: 0x7E, 0x2212: 0x817C, 0x301C: 0x8160}


def rank(code):
    lead = code >> 8
    if lead == 0x87:
        return 1
    if 0xFA <= lead <= 0xFC:
        return 2
    if lead in (0xED, 0xEE):
        return 3
    return 0


def decoded(code_bytes):
    try:
        text = code_bytes.decode("cp932")
    except UnicodeDecodeError:
        return None
    return ord(text) if len(text) == 1 else None


def main():
    singles = []
    for byte in range(0x100):
        if byte < 0x80:
            singles.append(byte)
        elif 0xA1 <= byte <= 0xDF:
            singles.append(0xFF61 + byte - 0xA1)
        else:
            singles.append(0)  # a lead byte, or no character
    doubles = []
    encode = {}
    for byte in range(0x100):
        if singles[byte] or byte == 0:
            encode.setdefault(singles[byte], byte)
    for lead in LEADS:
        row = []
        for trail in TRAILS:
            code = lead << 8 | trail
            point = decoded(bytes([lead, trail]))
            row.append(point or 0)
            if point and (point not in encode or rank(code) < rank(encode[point])):
                encode[point] = code
        doubles.append(row)
    for point, code in ONE_WAY.items():
        encode.setdefault(point, code)

    lines = ["// Made by tools/make_cp932_table.py; do not edit.",
             "constexpr uint16_t kSingleByte[256] = {"]
    for i in range(0, 256, 16):
        lines.append("  " + ", ".join("0x%04X" % p for p in singles[i:i + 16]) + ",")
    lines.append("};")
    lines.append("constexpr uint8_t kFirstTrail = 0x%02X;" % TRAILS[0])
    lines.append("constexpr int kTrails = %d;" % len(TRAILS))
    lines.append("// [lead index][trail index]: lead bytes 0x81..0x9F then 0xE0..0xFC, trail bytes "
                 "0x40..0xFC without 0x7F; 0 is no character.")
    lines.append("constexpr uint16_t kDoubleByte[%d][%d] = {" % (len(LEADS), len(TRAILS)))
    for lead, row in zip(LEADS, doubles):
        lines.append("  {  // 0x%02X" % lead)
        for i in range(0, len(row), 16):
            lines.append("    " + ", ".join("0x%04X" % p for p in row[i:i + 16]) + ",")
        lines.append("  },")
    lines.append("};")
    lines.append("// Code point and its code, by code point.")
    lines.append("constexpr uint16_t kEncode[%d][2] = {" % len(encode))
    items = sorted(encode.items())
    for i in range(0, len(items), 8):
        lines.append("  " + " ".join("{0x%04X, 0x%04X}," % item for item in items[i:i + 8]))
    lines.append("};")
    output = sys.argv[1]
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
