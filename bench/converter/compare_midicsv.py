#!/usr/bin/env python3
"""Times chordmill against midicsv/csvmidi on the dense benchmark file, in one run.

  MIDI -> accords : chordmill dense.mid            vs  midicsv dense.mid dense.csv
                    compared per byte written (accords text against CSV text)
  accords reading : chordmill dense.mid.daccords -rep 0 (read and parse the whole text, no music)
  accords -> MIDI : chordmill slice.daccords       vs  csvmidi slice.csv slice2.mid
                    on the first 50,000 accords; slice.csv is midicsv's listing of our MIDI file

Each command runs three times; the best wall time counts. Peak memory is the largest resident
set of the command (GNU time). Ratios above 1.0 mean chordmill is slower.

usage: compare_midicsv.py CHORDMILL [WORK_DIR]
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TIME = "/usr/bin/time"  # GNU time: the peak memory of the command itself


def measure(args, cwd, runs=3):
    """Best wall time of the runs and the largest resident set in bytes."""
    best = None
    peak = 0
    report = os.path.join(cwd, ".peak")
    for _ in range(runs):
        command = [TIME, "-f", "%M", "-o", report] + args if os.path.exists(TIME) else args
        start = time.perf_counter()
        with open(os.devnull, "w") as null:
            subprocess.run(command, cwd=cwd, stdout=null, check=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
        if os.path.exists(report):
            with open(report) as f:
                peak = max(peak, int(f.read().split()[-1]) * 1024)
    if os.path.exists(report):
        os.unlink(report)
    return best, peak


def size(work, name):
    return os.path.getsize(os.path.join(work, name))


def main():
    chordmill = os.path.abspath(sys.argv[1])
    work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "converter-bench")
    os.makedirs(work, exist_ok=True)
    if not os.path.exists(os.path.join(work, "dense.mid")):
        subprocess.run([sys.executable, os.path.join(HERE, "make_dense_midi.py"), os.path.join(work, "dense.mid")], check=True)
    print("dense.mid: %.1f MB" % (size(work, "dense.mid") / 1e6))

    t_cm, m_cm = measure([chordmill, "dense.mid"], work)
    t_mc, m_mc = measure(["midicsv", "dense.mid", "dense.csv"], work)
    acc, csv = size(work, "dense.mid.daccords"), size(work, "dense.csv")
    per_cm, per_mc = t_cm / acc * 1e9, t_mc / csv * 1e9
    print("MIDI -> accords: chordmill %.3f s for %.1f MB = %.2f ns/byte, peak %.1f MB; "
          "midicsv %.3f s for %.1f MB = %.2f ns/byte; ratio per byte %.2f"
          % (t_cm, acc / 1e6, per_cm, m_cm / 1e6, t_mc, csv / 1e6, per_mc, per_cm / per_mc))

    t_rd, m_rd = measure([chordmill, "dense.mid.daccords", "-rep", "0"], work)
    print("accords reading: %.3f s for %.1f MB = %.0f MB/s, peak %.1f MB" % (t_rd, acc / 1e6, acc / t_rd / 1e6, m_rd / 1e6))

    subprocess.run([sys.executable, os.path.join(HERE, "slice_accords.py"), os.path.join(work, "dense.mid.daccords"),
                    os.path.join(work, "slice.daccords"), "50000"], check=True)
    t_sl, m_sl = measure([chordmill, "slice.daccords"], work)
    with open(os.path.join(work, "slice.csv"), "w") as out:
        subprocess.run(["midicsv", "slice.daccords.mid"], cwd=work, stdout=out, check=True)
    t_cv, m_cv = measure(["csvmidi", "slice.csv", "slice2.mid"], work)
    print("accords -> MIDI (50,000 accords, %.1f MB): chordmill %.3f s, peak %.1f MB (MIDI file %.1f MB); "
          "csvmidi %.3f s on %.1f MB of CSV; ratio %.2f"
          % (size(work, "slice.daccords") / 1e6, t_sl, m_sl / 1e6, size(work, "slice.daccords.mid") / 1e6, t_cv,
             size(work, "slice.csv") / 1e6, t_sl / t_cv))


if __name__ == "__main__":
    main()
