#!/usr/bin/env python3
"""Writes a note-heavy Standard MIDI File for the MIDI library benchmarks.

Usage: make_heavy_smf.py OUT.mid [EVENTS]
Format 1, 16 tracks of note-ons and note-offs with running status (about
EVENTS events in all, 2 000 000 by default), a tempo and a time signature.
"""
import os
import random
import sys


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../scripts"))
from smf_bytes import header, track as track_chunk, vlq  # noqa: E402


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
    return track_chunk(ev)


def main():
    out = sys.argv[1]
    events = int(sys.argv[2]) if len(sys.argv) > 2 else 2_000_000
    tracks = 16
    rng = random.Random(20261215)
    data = header(1, tracks, 480)
    for t in range(tracks):
        data += track(t, events // tracks, rng)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
