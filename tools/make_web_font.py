#!/usr/bin/env python3
"""Writes the page's font file: the machine's 16-dot fonts from Debian's xfonts-shinonome, drawn
as the desktop's FreeType draws them (web/page_fonts.cpp reads the file; tests/web_font_test.cpp
holds it against the desktop's FontSource glyph by glyph).

The file: "TVKF", then the JIS X 0201 8 x 16 glyphs (a bit a code for the 256 codes, whether the
font has it, then 16 bytes for each code that it has, in code order), then the JIS X 0208 16 x 16
glyphs (a bit a cell for the 94 x 94 cells 0x2121..0x7E7E, then 32 bytes for each present cell,
in code order). A row of a glyph is its bytes left to right, bit 7 leftmost.

Usage: make_web_font.py FONT_FOLDER OUTPUT
"""
import gzip
import os
import struct
import sys

KANJI_FONT = "shnmk16.pcf.gz"
HALF_FONT = "shnm8x16r.pcf.gz"
PCF_ACCELERATORS, PCF_METRICS, PCF_BITMAPS, PCF_BDF_ENCODINGS, PCF_BDF_ACCELERATORS = 2, 4, 8, 32, 256
PCF_COMPRESSED_METRICS = 0x100


def find(folder, name):
    """The font in folder whose name matches without regard to case."""
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    sys.exit("make_web_font: %s not found in %s: install the Debian package xfonts-shinonome"
             % (name, folder))


class Pcf:
    """The parts of a PCF bitmap font that drawing a glyph needs."""

    def __init__(self, path):
        data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
        if data[:4] != b"\x01fcp":
            sys.exit("make_web_font: %s is no PCF font" % path)
        count = struct.unpack_from("<i", data, 4)[0]
        self.data = data
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<iiii", data, 8 + 16 * i)
            self.tables[kind] = offset
        accel = self.tables.get(PCF_BDF_ACCELERATORS, self.tables.get(PCF_ACCELERATORS))
        fmt, order = self.format_at(accel)
        self.ascent = struct.unpack_from(order + "i", data, accel + 4 + 8)[0]
        self.read_metrics()
        self.read_bitmaps()
        self.read_encodings()

    def format_at(self, offset):
        fmt = struct.unpack_from("<i", self.data, offset)[0]
        return fmt, (">" if fmt & 4 else "<")

    def read_metrics(self):
        offset = self.tables[PCF_METRICS]
        fmt, order = self.format_at(offset)
        self.metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            count = struct.unpack_from(order + "h", self.data, offset + 4)[0]
            for i in range(count):
                lsb, rsb, width, ascent, descent = (b - 0x80 for b in self.data[offset + 6 + 5 * i:offset + 11 + 5 * i])
                self.metrics.append((lsb, rsb, ascent, descent))
        else:
            count = struct.unpack_from(order + "i", self.data, offset + 4)[0]
            for i in range(count):
                lsb, rsb, width, ascent, descent, _ = struct.unpack_from(order + "hhhhhH", self.data, offset + 8 + 12 * i)
                self.metrics.append((lsb, rsb, ascent, descent))

    def read_bitmaps(self):
        offset = self.tables[PCF_BITMAPS]
        fmt, order = self.format_at(offset)
        count = struct.unpack_from(order + "i", self.data, offset + 4)[0]
        self.offsets = struct.unpack_from(order + "%di" % count, self.data, offset + 8)
        self.bitmap_start = offset + 8 + 4 * count + 16
        self.pad = 1 << (fmt & 3)
        self.msb_bit = bool(fmt & 8)
        self.unit = 1 << ((fmt >> 4) & 3)
        self.msb_byte = bool(fmt & 4)

    def read_encodings(self):
        offset = self.tables[PCF_BDF_ENCODINGS]
        fmt, order = self.format_at(offset)
        self.first_col, self.last_col, self.first_row, self.last_row, _ = struct.unpack_from(order + "hhhhh", self.data, offset + 4)
        cells = (self.last_col - self.first_col + 1) * (self.last_row - self.first_row + 1)
        self.encoding = struct.unpack_from(order + "%dH" % cells, self.data, offset + 14)

    def glyph_of(self, code):
        row, col = code >> 8, code & 0xFF
        if not (self.first_col <= col <= self.last_col and self.first_row <= row <= self.last_row):
            return None
        index = self.encoding[(row - self.first_row) * (self.last_col - self.first_col + 1) + col - self.first_col]
        return None if index == 0xFFFF else index

    def pixel(self, index, x, y):
        lsb, rsb, ascent, descent = self.metrics[index]
        width = rsb - lsb
        stride = (width + 8 * self.pad - 1) // (8 * self.pad) * self.pad
        start = self.bitmap_start + self.offsets[index] + y * stride
        byte_index = x // 8
        if not self.msb_byte and self.unit > 1:  # bytes of a scan unit stored least first
            base = byte_index - byte_index % self.unit
            byte_index = base + self.unit - 1 - byte_index % self.unit
        byte = self.data[start + byte_index]
        bit = 7 - x % 8 if self.msb_bit else x % 8
        return (byte >> bit) & 1

    def draw(self, code, width):
        """The glyph in a width x 16 cell, rows of width / 8 bytes; None when the font lacks it."""
        index = self.glyph_of(code)
        if index is None:
            return None
        ascent_line = self.ascent if 0 < self.ascent <= 16 else 14
        lsb, rsb, ascent, descent = self.metrics[index]
        cell = bytearray(width // 8 * 16)
        for row in range(ascent + descent):
            y = ascent_line - ascent + row
            if not 0 <= y < 16:
                continue
            for column in range(rsb - lsb):
                x = lsb + column
                if 0 <= x < width and self.pixel(index, column, row):
                    cell[y * (width // 8) + x // 8] |= 0x80 >> (x % 8)
        return bytes(cell)


def section(glyphs):
    present = bytearray((len(glyphs) + 7) // 8)
    body = bytearray()
    for i, glyph in enumerate(glyphs):
        if glyph is not None:
            present[i // 8] |= 1 << (i % 8)
            body += glyph
    return bytes(present) + bytes(body)


def main():
    folder, output = sys.argv[1], sys.argv[2]
    half = Pcf(find(folder, HALF_FONT))
    kanji = Pcf(find(folder, KANJI_FONT))
    halves = [half.draw(code, 8) for code in range(256)]
    cells = [kanji.draw(row << 8 | col, 16) for row in range(0x21, 0x7F) for col in range(0x21, 0x7F)]
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output, "wb") as f:
        f.write(b"TVKF" + section(halves) + section(cells))


if __name__ == "__main__":
    main()
