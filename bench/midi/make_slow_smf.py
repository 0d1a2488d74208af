#!/usr/bin/env python3
"""Writes the two small Standard MIDI Files whose cost once grew with the beats
and with the track count rather than with the events.

Usage: make_slow_smf.py OUT_DIR
  long_gaps.mid    138 bytes: division 1 (a beat every clock), one track of
                   notes 0x0FFFFFFF clocks apart, the largest delta time.
  many_tracks.mid  about 786 KB: 65 535 tracks (the most a header holds), most
                   holding only their end, every 16th a note.
"""
import os
import sys


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../scripts"))
from smf_bytes import header, track, vlq  # noqa: E402


def smf(division, tracks):
    fmt = 0 if len(tracks) == 1 else 1
    return header(fmt, len(tracks), division) + b"".join(track(body) for body in tracks)


def long_gaps():
    ev = bytearray(b"\x00\xc0\x00\x00\x90\x3c\x40")
    for i in range(15):  # 15 gaps of 0x0FFFFFFF clocks stay within 32 bits
        ev += vlq(0x0FFFFFFF) + bytes([0x90, 0x3C + i % 12, 0x40 if i % 2 else 0x00])
    ev += b"\x00\xff\x2f\x00"
    return smf(1, [bytes(ev)])


def many_tracks():
    tracks = []
    for k in range(65535):
        ev = b""
        if k % 16 == 0:
            ch = (k // 16) % 16
            ev = bytes([k % 100, 0x90 | ch, 60 + k % 12, 0x40, 0x60, 60 + k % 12, 0x00])
        tracks.append(ev + bytes([k % 128]) + b"\xff\x2f\x00")
    return smf(96, tracks)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out_dir, exist_ok=True)
    for name, data in (("long_gaps.mid", long_gaps()), ("many_tracks.mid", many_tracks())):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
