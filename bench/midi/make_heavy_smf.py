#!/usr/bin/env python3
"""Writes a note-heavy Standard MIDI File for the MIDI library benchmarks.

Usage: make_heavy_smf.py OUT.mid [EVENTS]
Format 1, 16 tracks of note-ons and note-offs with running status (about
EVENTS events in all, 2 000 000 by default), a tempo and a time signature.
"""
import random
import struct
import sys


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def track(index, count, rng):
    ev = bytearray()
    if index == 0:
        ev += b"\x00\xff\x51\x03\x07\xa1\x20"          # 120 bpm
        ev += b"\x00\xff\x58\x04\x04\x02\x18\x08"      # 4/4
    channel = index % 16
    status = None
    for i in range(count // 2):
        note = 36 + rng.randrange(60)
        for on in (True, False):
            s = (0x90 if on else 0x80) | channel
            ev += vlq(rng.randrange(0, 60))
            if s != status:
                ev.append(s)
                status = s
            ev += bytes((note, rng.randrange(1, 127) if on else 64))
    ev += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(ev)) + bytes(ev)


def main():
    out = sys.argv[1]
    events = int(sys.argv[2]) if len(sys.argv) > 2 else 2_000_000
    tracks = 16
    rng = random.Random(20261215)
    data = b"MThd" + struct.pack(">IHHH", 6, 1, tracks, 480)
    for t in range(tracks):
        data += track(t, events // tracks, rng)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
