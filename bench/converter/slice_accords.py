#!/usr/bin/env python3
"""Copies the four header lines and the first N accord lines of an accords file.

usage: slice_accords.py IN.daccords OUT.daccords N
"""
import sys


def main():
    src, dst, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    end = b"\r\x00\n\x00"
    with open(src, "rb") as f:
        data = f.read()
    pos = 0
    for _ in range(4 + n):
        pos = data.index(end, pos) + len(end)
    with open(dst, "wb") as f:
        f.write(data[:pos])


if __name__ == "__main__":
    main()
