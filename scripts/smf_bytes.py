"""Bytes of Standard MIDI Files for the scripts that make test and benchmark files."""


def vlq(n):
    """A variable-length number: seven bits a byte, the high bit set on all but the last."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def header(fmt, num_tracks, division):
    return b"MThd" + (6).to_bytes(4, "big") + fmt.to_bytes(2, "big") + num_tracks.to_bytes(2, "big") + \
        division.to_bytes(2, "big")


def track(body):
    """A track chunk around already encoded events."""
    return b"MTrk" + len(body).to_bytes(4, "big") + bytes(body)


def timed_track(events):
    """A track chunk of (time, encoded event) pairs in time order, closed by an end of track."""
    events.sort(key=lambda e: e[0])
    body = bytearray()
    now = 0
    for t, data in events:
        body += vlq(t - now)
        body += data
        now = t
    body += b"\x00\xFF\x2F\x00"
    return track(body)
