#!/usr/bin/env python3
"""Times chordmill against midicsv/csvmidi on the same large file, in one run.

  MIDI -> accords : chordmill big.mid            vs  midicsv big.mid big.csv
  accords -> MIDI : chordmill big.mid.daccords   vs  csvmidi big.csv big2.mid

Each command runs three times; the best wall time counts. Peak memory is the largest resident
set of the command. Ratios above 1.0 mean chordmill is slower.

usage: compare_midicsv.py CHORDMILL [WORK_DIR]
"""
import os
import resource
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


TIME = "/usr/bin/time"  # GNU time: the peak memory of the command itself


def measure(args, cwd):
    """Best wall and CPU time of three runs, and the largest resident set in bytes."""
    best = None
    cpu = None
    peak = 0
    report = os.path.join(cwd, ".peak")
    for _ in range(3):
        command = [TIME, "-f", "%M", "-o", report] + args if os.path.exists(TIME) else args
        start = time.perf_counter()
        pid = os.fork()
        if pid == 0:
            os.chdir(cwd)
            fd = os.open(os.devnull, os.O_WRONLY)
            os.dup2(fd, 1)
            os.execvp(command[0], command)
        _, status, usage = os.wait4(pid, 0)
        elapsed = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("failed: %s" % " ".join(args))
        used = usage.ru_utime + usage.ru_stime
        best = elapsed if best is None else min(best, elapsed)
        cpu = used if cpu is None else min(cpu, used)
        if os.path.exists(TIME):
            with open(report) as f:
                peak = max(peak, int(f.read().split()[-1]) * 1024)
        else:  # without GNU time the figure includes this script's own memory before the exec
            peak = max(peak, usage.ru_maxrss * 1024)
    if os.path.exists(report):
        os.unlink(report)
    return best, cpu, peak


def main():
    chordmill = os.path.abspath(sys.argv[1])
    work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "converter-bench")
    os.makedirs(work, exist_ok=True)
    big = os.path.join(work, "big.mid")
    if not os.path.exists(big):
        subprocess.run([sys.executable, os.path.join(HERE, "make_big_midi.py"), big], check=True)
    size = os.path.getsize(big)
    print("input big.mid: %.1f MB" % (size / 1e6))

    t_cm, c_cm, m_cm = measure([chordmill, "big.mid"], work)
    t_mc, c_mc, m_mc = measure(["midicsv", "big.mid", "big.csv"], work)
    t_cm2, c_cm2, m_cm2 = measure([chordmill, "big.mid.daccords"], work)
    t_cv, c_cv, m_cv = measure(["csvmidi", "big.csv", "big2.mid"], work)
    accords = os.path.getsize(os.path.join(work, "big.mid.daccords"))

    print("MIDI -> accords: chordmill %.3f s, midicsv %.3f s, ratio %.2f (cpu %.3f / %.3f s, %.2f); "
          "peak %.1f MB = %.1f x input" % (t_cm, t_mc, t_cm / t_mc, c_cm, c_mc, c_cm / c_mc, m_cm / 1e6, m_cm / size))
    print("accords -> MIDI: chordmill %.3f s, csvmidi %.3f s, ratio %.2f (cpu %.3f / %.3f s, %.2f); "
          "peak %.1f MB = %.1f x big.mid, %.1f x its accords input"
          % (t_cm2, t_cv, t_cm2 / t_cv, c_cm2, c_cv, c_cm2 / c_cv, m_cm2 / 1e6, m_cm2 / size,
             m_cm2 / os.path.getsize(os.path.join(work, "big.mid.daccords"))))
    print("accords file: %.1f MB; midicsv peak %.1f MB, csvmidi peak %.1f MB" % (accords / 1e6, m_mc / 1e6, m_cv / 1e6))


if __name__ == "__main__":
    main()
