#!/usr/bin/env python3
"""Writes the seed inputs of midi_to_accords_fuzz and accords_to_midi_fuzz (run once; the files
are committed). Every seed ends with the four option bytes the targets read from the end of an
input (see the comments at the top of the targets).

usage: make_conversion_seeds.py   (writes into corpus_midi_to_accords/ and corpus_accords_to_midi/
                                   beside this script)
       make_conversion_seeds.py --held N FILE
                                  (writes a note held under N groups of pan changes and short notes,
                                   an input too large to keep, to time the conversion of held notes)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../scripts"))
from smf_bytes import header, track, vlq  # noqa: E402


def events_chunk(events, running_status=False):
    """A track chunk of (time, bytes) events, sorted stably by time, ended by an end-of-track."""
    body = bytearray()
    now = 0
    last = None
    for t, data in sorted(events, key=lambda e: e[0]):
        body += vlq(t - now)
        now = t
        if running_status and data[0] < 0xF0 and data[0] == last:
            body += data[1:]
        else:
            body += data
        last = data[0] if data[0] < 0xF0 else None
    body += vlq(0) + b"\xFF\x2F\x00"
    return track(body)


def meta(kind, payload):
    return bytes([0xFF, kind]) + vlq(len(payload)) + payload


TEMPO_1S = meta(0x51, (1000000).to_bytes(3, "big"))  # one beat a second


def smf(tracks, division=1000):
    return header(0 if len(tracks) == 1 else 1, len(tracks), division) + b"".join(tracks)


def held_note_pans(groups):
    """A note held from the start (never released) under pan changes and short notes."""
    ev = [(0, TEMPO_1S), (0, bytes([0x90, 48, 80]))]
    for g in range(groups):
        t = 100 + g * 50
        ev += [(t, bytes([0xB1, 10, (g * 13) & 0x7F])), (t, bytes([0x91, 60 + g % 12, 70])),
               (t + 40, bytes([0x81, 60 + g % 12, 0]))]
    return smf([events_chunk(ev, running_status=True)]) + bytes([0, 0, 0, 0])


def midi_seeds():
    seeds = {}
    # A chord, struck and released, then a second one.
    ev = [(0, TEMPO_1S)]
    for k in (60, 64, 67):
        ev += [(0, bytes([0x90, k, 90])), (1000, bytes([0x80, k, 0]))]
    ev += [(1000, bytes([0x91, 62, 70])), (1500, bytes([0x81, 62, 0]))]
    seeds["chords.mid"] = smf([events_chunk(ev)]) + bytes([0, 0, 0, 0])

    seeds["held_note_pans.mid"] = held_note_pans(40)

    # The same shape with program changes, converted with the start pause dropped.
    ev = [(0, TEMPO_1S), (300, bytes([0x90, 50, 100]))]
    for g in range(40):
        t = 400 + g * 50
        ev += [(t, bytes([0xC2, g & 0x7F])), (t, bytes([0x92, 70 - g % 7, 64])),
               (t + 30, bytes([0x92, 70 - g % 7, 0]))]
    seeds["held_note_programs.mid"] = smf([events_chunk(ev)]) + bytes([4, 0, 0, 0])

    # Two tracks, one channel, clipped at 0.25 s by a marker at 300 ms: track 1 plays key 60
    # from 0 to 200, track 2 strikes a key at 100 and holds it past the cut. With key 60 on both
    # tracks it is the case of a clip that once ended track 1's note twice and track 2's never.
    def clip_case(key2):
        t0 = events_chunk([(0, TEMPO_1S), (300, meta(0x06, b"cut"))])
        t1 = events_chunk([(0, bytes([0x90, 60, 90])), (200, bytes([0x80, 60, 0]))])
        t2 = events_chunk([(100, bytes([0x90, key2, 90])), (1000, bytes([0x80, key2, 0]))])
        return smf([t0, t1, t2]) + bytes([8, 4, 0, 0])
    seeds["clip_two_tracks.mid"] = clip_case(62)
    seeds["clip_same_key_two_tracks.mid"] = clip_case(60)

    # A start pause, a title, lyrics of several words, drums, an all-notes-off, a note-on of
    # velocity 0 as release; collapsed and expanded, percussion kept, no line numbers, comments
    # in mode 2, no pan digits.
    t0 = events_chunk([(0, TEMPO_1S), (0, meta(0x03, b"Seed song"))])
    t1 = events_chunk([(2000, bytes([0xC0, 5])), (2000, meta(0x05, b"la la land")), (2000, bytes([0x90, 62, 100])),
                       (2000, bytes([0x99, 36, 51])), (2400, bytes([0x90, 62, 0])), (2400, bytes([0x89, 36, 0])),
                       (2500, meta(0x05, b"a-lyric-longer-than-fifteen")), (2500, bytes([0x90, 65, 80])),
                       (2900, bytes([0xB0, 123, 0]))], running_status=True)
    seeds["lyrics_drums_pause.mid"] = smf([t0, t1], division=480) + bytes([2 | 4 | 16 | 64, 0, 0x10, 16])

    # 300 notes struck at once, more than a line holds, with a lyric and a pan after the 256th;
    # the next group must still start its own line.
    ev = [(0, TEMPO_1S)]
    for i in range(300):
        ch = (0, 1, 2)[i // 100]
        ev += [(0, bytes([0x90 | ch, 20 + i % 100, 60 + i % 7])), (500, bytes([0x80 | ch, 20 + i % 100, 0]))]
    ev += [(0, meta(0x05, b"late")), (0, bytes([0xB2, 10, 0])), (500, bytes([0x92, 64, 90])),
           (800, bytes([0x82, 64, 0]))]
    seeds["full_line.mid"] = smf([events_chunk(ev, running_status=True)]) + bytes([0, 0, 0, 0])
    return seeds


def accords_text(lines, generator=False, transposition=60, speed="1.000", instrument=None):
    if generator:
        settings = "Transposition 60  Sequence_Speed 1.5  Dont_Change_GM_Instr 0  Instrument_Number 0"
    else:
        settings = "Transposition %d  Chain_Speed %s  Dont_Change_GM_Instrument %d  Instrument_Number %d" % (
            transposition, speed, instrument is not None, instrument or 0)
    head = ["Dichotic_Accords_File_Format_Version 0  Commentary:", "A seed song", settings,
            "Instrum\tDurat-n\tTempBPS\tVoices\tVolume\tnote pan"]
    return "\r\n".join(head + lines) + "\r\n"


def utf16(text):
    return "\ufeff".encode("utf-16-le") + text.encode("utf-16-le")


def accords_seeds():
    seeds = {}
    lines = ["0\t200\t1000\t0 ;1",
             "5\t500\t1000\t3\t90\t   0 +0.50  12 -1.00 X ;2 intro",
             "7\t333\t1000\t2\t64\t  -24 +0.00   4 +0.25 ;3 drums and more",
             "0\t400\t1000\t0 ;4"]
    seeds["converter.daccords"] = utf16(accords_text(lines)) + bytes([0, 0, 0, 0])
    # The generator's keys and integer pans, as one byte per character, repeated three times
    # with the header and the start pause dropped.
    lines = ["0\t250\t1000\t2\t80\t   0 +1   7 -1 ;1 first", "0\t250\t1000\t1\t80\t   4 +0 ;2"]
    seeds["generator.txt"] = accords_text(lines, generator=True).encode("ascii") + bytes([1 | 2 | 4, 2, 0, 0])
    # Sixteen pans in one line: more than the free channels; drums and a transposition below them.
    pans = " ".join("%3d %+.2f" % (i, -1 + i * 0.125) for i in range(16))
    lines = ["1\t100\t1000\t16\t100\t" + pans + " ;1", "2\t100\t500\t2\t0\t -70 +0.00 -61 +0.30 ;2 zero-volume"]
    seeds["many_pans.daccords"] = utf16(accords_text(lines)) + bytes([8, 3 << 3, 1 | 2, 0])
    # Three pan positions (no pan digits): pans on both sides of the halves, drums, one program
    # for every line, and a final pause closed by a silent note-on.
    lines = ["3\t100\t1000\t4\t90\t   0 -0.50   2 -0.70   4 +0.49   5 +0.50 ;1",
             "9\t200\t1000\t3\t70\t   7 +1.00 -72 -0.20   7 -1.00 ;2",
             "0\t300\t1000\t0 ;3"]
    seeds["three_pans.daccords"] = utf16(accords_text(lines, instrument=40)) + bytes([0, 0, 0, 16])
    # Fifteen pans take every melodic channel; in the next line a voice reuses channel 0 by its
    # pan, and a new pan then takes channel 0 from it, the channel not being busy in the line.
    pans = " ".join("%3d %+.2f" % (i, -1 + i * 0.125) for i in range(15))
    lines = ["1\t100\t1000\t15\t100\t" + pans + " ;1", "2\t100\t1000\t2\t80\t   3 -1.00   4 +0.99 ;2"]
    seeds["reused_channel_taken.daccords"] = utf16(accords_text(lines, transposition=50)) + bytes([0, 0, 0, 0])
    # A voice asking for pan 123 and a line asking for program 12345: the values that mean "not
    # set yet" on a channel.
    lines = ["12345\t100\t1000\t2\t80\t   3 +123   4 +0.50 ;1", "1\t100\t1000\t1\t80\t   5 +123 ;2"]
    seeds["unset_marks.daccords"] = utf16(accords_text(lines, transposition=0)) + bytes([0, 0, 0, 0])
    # Two lines of 2^31 - 1 clocks end at 2^32 - 2; a pause of one clock more puts the closing
    # note-on on the last clock, a pause of two past it.
    for name, pause in (("last_clock.daccords", 1), ("past_last_clock.daccords", 2)):
        lines = ["0\t2147483647\t1000\t1\t80\t   0 +0.00", "0\t2147483647\t1000\t1\t80\t   1 +0.00",
                 "0\t%d\t1000\t0" % pause]
        seeds[name] = utf16(accords_text(lines, transposition=0)) + bytes([0, 0, 0, 0])
    # A pause far past the last clock followed by rests only: no event falls past it.
    lines = ["0\t2147483647\t1\t0", "0\t100\t1000\t2\t80\t X X"]
    seeds["long_pause_then_rests.daccords"] = utf16(accords_text(lines, transposition=0)) + bytes([0, 1 << 3, 0, 0])
    return seeds


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--held":
        with open(sys.argv[3], "wb") as f:
            f.write(held_note_pans(int(sys.argv[2])))
        return
    for folder, seeds in (("corpus_midi_to_accords", midi_seeds()), ("corpus_accords_to_midi", accords_seeds())):
        path = os.path.join(HERE, folder)
        os.makedirs(path, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(path, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
