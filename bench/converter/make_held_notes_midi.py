#!/usr/bin/env python3
"""Writes one input of the held-note benchmark: N groups of notes in one of these shapes.

  held_pan      one note struck at 0 and never released; each group a pan change and a note
  held_program  the same with a program change in each group
  dense         chords of 12 notes on 4 channels, each released at the next group
  many_tracks   64 tracks taking the groups in turn, 3 notes each
  long_gaps     a short chord every 5,000 clocks (about 5 seconds apart)

Division 480 at the default tempo: a group every 10 clocks (10.4 ms) unless said otherwise.

usage: make_held_notes_midi.py SHAPE N OUT.mid
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../scripts"))
from smf_bytes import header, timed_track  # noqa: E402




def held(n, change):
    ev = [(0, bytes([0x90, 30, 90]))]  # never released
    for i in range(n):
        t = 10 * i + 10
        ch = 1 + i % 8
        key = 40 + i % 40
        ev.append((t, change(ch, i)))
        ev.append((t, bytes([0x90 | ch, key, 64 + i % 60])))
        ev.append((t + 10, bytes([0x80 | ch, key, 0])))
    return [ev]


def dense(n):
    ev = []
    for i in range(n):
        t = 10 * i
        for k in range(12):
            ch, key = k % 4, 36 + (i * 5 + k * 7) % 60
            ev.append((t, bytes([0x90 | ch, key, 40 + k * 5])))
            ev.append((t + 10, bytes([0x80 | ch, key, 0])))
    return [ev]


def many_tracks(n):
    tracks = [[] for _ in range(64)]
    for i in range(n):
        t = 10 * i
        ev = tracks[i % 64]
        ch = i % 16
        for k in range(3):
            key = 40 + (i + 4 * k) % 50
            ev.append((t, bytes([0x90 | ch, key, 80])))
            ev.append((t + 10, bytes([0x80 | ch, key, 0])))
    return tracks


def long_gaps(n):
    ev = []
    for i in range(n):
        t = 5000 * i
        for key in (48, 52, 55):
            ev.append((t, bytes([0x90, key, 80])))
            ev.append((t + 100, bytes([0x80, key, 0])))
    return [ev]


SHAPES = {
    "held_pan": lambda n: held(n, lambda ch, i: bytes([0xB0 | ch, 10, i % 128])),
    "held_program": lambda n: held(n, lambda ch, i: bytes([0xC0 | ch, i % 128])),
    "dense": dense,
    "many_tracks": many_tracks,
    "long_gaps": long_gaps,
}


def main():
    shape, n, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    tracks = SHAPES[shape](n)
    # The MIDI library keeps times in 32 bits and refuses a file whose clock goes beyond them.
    last = max((t for ev in tracks for t, _ in ev), default=0)
    if last >= 2**32:
        sys.exit(f"{shape} {n}: the last event at clock {last} does not fit in 32 bits")
    with open(out, "wb") as f:
        f.write(header(1, len(tracks), 480))
        for ev in tracks:
            f.write(timed_track(ev))


if __name__ == "__main__":
    main()
