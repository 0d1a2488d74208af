#!/usr/bin/env python3
"""Writes the fixtures of the golden-output test (run once; the files are committed).

  song.mid    six tracks at 480 per beat with a tempo change, programs, moving pans, lyrics,
              drums, jittered onsets and a start pause
  crowd.mid   one track at 96 per beat: a chord of 300 notes, 20 pans, running status,
              note-ons of velocity 0 and an all-notes-off
  mixed.daccords  an accords file with rests, drums, comments, a blank line, 17 pans in one
              line and a closing pause

usage: make_fixtures.py OUT_DIR
"""
import os
import random
import sys


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../scripts"))
from smf_bytes import header, track, vlq  # noqa: E402


def track_chunk(events, running_status=False):
    events = sorted(events, key=lambda e: e[0])  # stable: equal times keep their order
    body = bytearray()
    now = 0
    last_status = None
    for t, data in events:
        body += vlq(t - now)
        now = t
        if running_status and data[0] < 0xF0 and data[0] == last_status:
            body += bytes(data[1:])
        else:
            body += bytes(data)
        last_status = data[0] if data[0] < 0xF0 else None
    body += vlq(0) + b"\xFF\x2F\x00"
    return track(body)


def smf(fmt, division, tracks, running_status=False):
    head = header(fmt, len(tracks), division)
    return head + b"".join(track_chunk(t, running_status) for t in tracks)


def meta(t, kind, text):
    raw = text.encode("utf-8")
    return (t, [0xFF, kind] + list(vlq(len(raw))) + list(raw))


def song():
    rnd = random.Random(1303)
    t0 = [meta(0, 3, "Golden song"), (0, [0xFF, 0x51, 3, 0x07, 0xA1, 0x20]), (9600, [0xFF, 0x51, 3, 0x06, 0x1A, 0x80])]
    tracks = [t0]
    lyrics = ["la", "a lyric longer than fifteen", "mi", "sol", "\u00e9t\u00e9"]
    for i, ch in enumerate([0, 1, 2, 9, 3]):
        ev = [(0, [0xC0 | ch, (i * 11) % 128]), (0, [0xB0 | ch, 10, (i * 31) % 128])]
        t = 300 + i * 7
        sounding = set()
        for n in range(220):
            t += rnd.choice((0, 0, 1, 2, 60, 120, 240)) + rnd.randint(0, 3)
            length = rnd.randint(30, 400)
            key = rnd.randint(35, 81)
            while (key, t) in sounding:
                key += 1
            sounding.add((key, t))
            vel = rnd.randint(40, 120)
            ev.append((t, [0x90 | ch, key, vel]))
            off = [0x80 | ch, key, 64] if n % 3 else [0x90 | ch, key, 0]
            ev.append((t + length, off))
            if n % 37 == 5:
                ev.append((t, [0xB0 | ch, 10, rnd.randint(0, 127)]))
            if n % 53 == 9 and ch != 9:
                ev.append((t, [0xC0 | ch, rnd.randint(0, 127)]))
            if i == 0 and n % 19 == 0:
                ev.append(meta(t, 5, lyrics[n // 19 % len(lyrics)]))
        tracks.append(ev)
    return smf(1, 480, tracks)


def crowd():
    ev = [(0, [0xFF, 0x51, 3, 0x0F, 0x42, 0x40])]
    for ch in range(16):
        ev.append((0, [0xC0 | ch, ch * 5]))
        ev.append((0, [0xB0 | ch, 10, ch * 8]))
    for k in range(300):
        ch = k % 3
        ev.append((48, [0x90 | ch, 20 + k // 3, 70 + k % 50]))
    for k in range(300):
        ch = k % 3
        ev.append((144, [0x90 | ch, 20 + k // 3, 0]))
    t = 200
    for n in range(120):
        ch = n % 16
        if n % 6 == 0:
            ev.append((t, [0xB0 | ch, 10, (n * 13) % 128]))
        ev.append((t, [0x90 | ch, 40 + n % 40, 90]))
        ev.append((t + 30 + n % 7, [0x90 | ch, 40 + n % 40, 0]))
        t += (n % 4) * 10
    ev.append((t + 10, [0xB0, 123, 0]))
    ev.append((t + 10, [0x90, 50, 100]))
    ev.append((t + 50, [0xB0, 123, 0]))
    return smf(0, 96, [ev], running_status=True)


def mixed():
    lines = ["\ufeffDichotic_Accords_File_Format_Version 0  Commentary:",
             "Golden mixed accords",
             "Transposition 5  Chain_Speed 1.500  Dont_Change_GM_Instrument 0  Instrument_Number 7",
             "Instrum\tDurat-n\tTempBPS\tVoices\tVolume\tnote pan",
             "0\t300\t1000\t0 ;1"]
    rnd = random.Random(42)
    for n in range(60):
        voices = []
        for v in range(rnd.randint(1, 6)):
            if rnd.random() < 0.1:
                voices.append(" X")
            else:
                note = rnd.randint(-45, 60)
                pan = rnd.choice((-1.0, -0.5, 0.0, 0.25, 0.5, 1.0, 0.123456))
                voices.append("  %s%d %+.4f" % (" " if 0 <= note <= 9 else "", note, pan))
        comment = "" if n % 4 else " c%d" % n
        lines.append("%d\t%d\t%d\t%d\t%d\t%s ;%d%s" % (n % 20, rnd.randint(50, 700), rnd.choice((1000, 500, 2000)),
                                                      len(voices), rnd.randint(30, 127), "".join(voices), n + 2, comment))
        if n == 30:
            lines.append("")
    wide = "".join("  %d %+.2f" % (40 + v, -1 + v / 8.0) for v in range(17))
    lines.append("1\t400\t1000\t17\t80\t%s ;63 many" % wide)
    lines.append("2\t250\t1000\t0 ;64")
    return ("\r\n".join(lines) + "\r\n").encode("utf-16-le")


def main():
    out = sys.argv[1]
    for name, data in (("song.mid", song()), ("crowd.mid", crowd()), ("mixed.daccords", mixed())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
