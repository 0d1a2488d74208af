#!/usr/bin/env python3
"""Writes the dense benchmark file: 16 tracks x 60,000 notes at 480 clocks per beat.

Every track plays on its own channel (9 excepted: track 0 carries the tempo and title, so the 16
note tracks use channels 0-8 and 10-15 plus channel 8 twice), with its own program and pan.
Onsets fall on a 10-clock grid, 0 to 340 clocks apart; notes last 30 to 400 clocks, so about 20
voices sound at every change. The seed is fixed: the file is the same on every machine.

usage: make_dense_midi.py OUT.mid [NOTES_PER_TRACK]
"""
import os
import random
import sys


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../scripts"))
from smf_bytes import header, timed_track, vlq  # noqa: E402




def main():
    out = sys.argv[1]
    notes = int(sys.argv[2]) if len(sys.argv) > 2 else 60000
    rnd = random.Random(13)
    channels = [c for c in range(16) if c != 9] + [8]
    title = b"Dense"
    tracks = [timed_track([(0, b"\xFF\x03" + vlq(len(title)) + title), (0, b"\xFF\x51\x03\x07\xA1\x20")])]
    for i, ch in enumerate(channels):
        ev = [(0, bytes([0xC0 | ch, (i * 7) % 128])), (0, bytes([0xB0 | ch, 10, (i * 127) // 15]))]
        t = 0
        busy_until = {}
        for _ in range(notes):
            t += 10 * rnd.randint(0, 34)
            length = 10 * rnd.randint(3, 40)
            key = rnd.randint(30, 96)
            while busy_until.get(key, -1) >= t:  # no key restarts while it sounds
                key = 30 + (key - 29) % 67
            busy_until[key] = t + length
            ev.append((t, bytes([0x90 | ch, key, rnd.randint(50, 120)])))
            ev.append((t + length, bytes([0x80 | ch, key, 0])))
        tracks.append(timed_track(ev))
    head = header(1, len(tracks), 480)
    with open(out, "wb") as f:
        f.write(head + b"".join(tracks))


if __name__ == "__main__":
    main()
