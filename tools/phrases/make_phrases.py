#!/usr/bin/env python3
"""Writes the panel's small phrase set: 8 kHz mono 16-bit WAV chimes in the prompt folders.

Usage: make_phrases.py OUTDIR (the files go to OUTDIR/media/assistant/...).
"""
import math
import os
import struct
import sys

RATE = 8000


def tone(freqs, ms_each, level=0.5):
    out = []
    for f in freqs:
        n = RATE * ms_each // 1000
        for i in range(n):
            env = min(1.0, i / 80, (n - i) / 80)  # no clicks at the edges
            out.append(int(level * env * 32767 * math.sin(2 * math.pi * f * i / RATE)))
    return out


def write(path, samples):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = struct.pack("<%dh" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", 16) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def main():
    root = os.path.join(sys.argv[1], "media", "assistant")
    opened = [tone([660, 880], 180), tone([523, 659, 784], 150)]
    error = [tone([440, 330], 220)]
    for i, s in enumerate(opened, 1):
        write(os.path.join(root, "button", "neutral", "%d.wav" % i), s)
        write(os.path.join(root, "key", "open", "neutral", "%d.wav" % i), s)
    for i, s in enumerate(error, 1):
        write(os.path.join(root, "key", "error", "neutral", "%d.wav" % i), s)


if __name__ == "__main__":
    main()
