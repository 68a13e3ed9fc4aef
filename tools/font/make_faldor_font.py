#!/usr/bin/env python3
"""Makes the OSD's 16 x 16 font file from a GNU Unifont .hex file.

make_faldor_font.py UNIFONT_HEX OUTPUT

The file: 20 header bytes (not read by the panel), the block count (u32 LE), one 16-byte
descriptor per block {first code, end code, width, height (u16 LE each), start offset,
end offset (u32 LE each)}, then each block's glyphs: 16 rows of two bytes, left byte
first, most significant bit leftmost. The last block's end code is the slot count.
Unifont's 8-pixel-wide glyphs are centred in the cell.
"""
import os
import struct
import sys

# Latin (Basic, Latin-1, Extended-A/B), then Greek and Cyrillic with its supplement.
BLOCKS = [(0x0000, 0x0250), (0x0370, 0x0530)]


def read_hex(path):
    glyphs = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if not line or ":" not in line:
                continue
            code, bits = line.split(":", 1)
            code = int(code, 16)
            if code >= 0x10000:
                continue
            data = bytes.fromhex(bits)
            if len(data) == 16:  # 8 x 16: centred in the 16-pixel cell
                rows = b"".join(bytes([b >> 4, (b << 4) & 0xFF]) for b in data)
            elif len(data) == 32:
                rows = data
            else:
                continue
            glyphs[code] = rows
    return glyphs


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_faldor_font.py UNIFONT_HEX OUTPUT")
    glyphs = read_hex(sys.argv[1])
    header = b"FALDOR16 unifont".ljust(20, b"\0")
    offset = 24 + 16 * len(BLOCKS)
    descriptors = b""
    data = b""
    for first, end in BLOCKS:
        body = b"".join(glyphs.get(c, bytes(32)) for c in range(first, end))
        descriptors += struct.pack("<HHHHII", first, end, 16, 16, offset, offset + len(body))
        data += body
        offset += len(body)
    out = header + struct.pack("<I", len(BLOCKS)) + descriptors + data
    with open(sys.argv[2] + ".tmp", "wb") as f:
        f.write(out)
    os.replace(sys.argv[2] + ".tmp", sys.argv[2])


if __name__ == "__main__":
    main()
