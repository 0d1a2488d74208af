#!/usr/bin/env python3
"""Writes a large note-heavy Standard MIDI File for the converter benchmark.

16 tracks (a tempo track first, then 15 melodic tracks on channels 0-8 and 10-15), each with its
own program and pan, playing legato notes on a shared grid of 120 clocks: 62 500 notes per track,
about 1.9 million events in all. The file is made from a CSV listing with Debian's csvmidi.

usage: make_big_midi.py OUT.mid [NOTES_PER_TRACK]
"""
import os
import random
import subprocess
import sys
import tempfile


def main():
    out = sys.argv[1]
    notes = int(sys.argv[2]) if len(sys.argv) > 2 else 62500
    rnd = random.Random(20261215)
    channels = [c for c in range(16) if c != 9]
    step = 120
    lines = ["0, 0, Header, 1, %d, 480" % (len(channels) + 1),
             "1, 0, Start_track", '1, 0, Title_t, "Benchmark"', "1, 0, Tempo, 500000",
             "1, %d, End_track" % (notes * step)]
    for i, ch in enumerate(channels):
        track = i + 2
        lines.append("%d, 0, Start_track" % track)
        lines.append("%d, 0, Program_c, %d, %d" % (track, ch, (i * 7) % 128))
        lines.append("%d, 0, Control_c, %d, 10, %d" % (track, ch, (i * 127) // (len(channels) - 1)))
        key = 36 + 3 * i
        for n in range(notes):
            t = n * step
            key = min(max(key + rnd.choice((-2, -1, 0, 1, 2)), 24), 100)
            lines.append("%d, %d, Note_on_c, %d, %d, %d" % (track, t, ch, key, rnd.randint(60, 120)))
            lines.append("%d, %d, Note_off_c, %d, %d, 0" % (track, t + step, ch, key))
        lines.append("%d, %d, End_track" % (track, notes * step))
    lines.append("0, 0, End_of_file")
    with tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        csv = f.name
    try:
        subprocess.run(["csvmidi", csv, out], check=True)
    finally:
        os.unlink(csv)


if __name__ == "__main__":
    main()
