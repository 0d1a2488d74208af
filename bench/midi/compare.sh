#!/usr/bin/env bash
# Side by side: our reader + sequencer walk against midicsv (file to CSV), and
# our writer against csvmidi (CSV to file), on the same note-heavy file.
# Usage: bench/midi/compare.sh BUILD_DIR   (a Release build with `benchmarks` built)
set -euo pipefail
build=${1:-build-release}
here=$(cd "$(dirname "$0")" && pwd)
file=${MIDI_BENCH_FILE:-/tmp/ambitone_bench_2m.mid}
[ -f "$file" ] || python3 "$here/make_heavy_smf.py" "$file"
csv="$file.csv"

best_of_3() {  # prints the best wall time in seconds of a command
  local best=
  for _ in 1 2 3; do
    local s e t
    s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

events=$(python3 - "$file" <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
print((len(d) - 14 - 16 * 8 - 15) // 4)
PY
)
t_midicsv=$(best_of_3 midicsv "$file" "$csv")
t_csvmidi=$(best_of_3 csvmidi "$csv" "$file.csvmidi.mid")
rm -f "$file.csvmidi.mid"

out=$(MIDI_BENCH_FILE="$file" "$build/bench/midi/midi_bench" --benchmark_repetitions=3 \
      --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)
rw=$(echo "$out" | awk -F, '/BM_ReadAndWalk.*_mean/ {print $3; exit}')
wr=$(echo "$out" | awk -F, '/BM_Write.*_mean/ {print $3; exit}')
echo "$out" | grep -E '^"?name|mean' || true
printf 'events ~%s\n' "$events"
printf 'midicsv  (file to CSV): %.3f s  %.2f M events/s\n' "$t_midicsv" "$(echo "$events / $t_midicsv / 1000000" | bc -l)"
printf 'read+walk           : %.3f s  ratio midicsv/ours %.2f\n' "$(echo "$rw / 1000" | bc -l)" "$(echo "$t_midicsv * 1000 / $rw" | bc -l)"
printf 'csvmidi  (CSV to file): %.3f s\n' "$t_csvmidi"
printf 'write               : %.3f s  ratio csvmidi/ours %.2f\n' "$(echo "$wr / 1000" | bc -l)" "$(echo "$t_csvmidi * 1000 / $wr" | bc -l)"
rm -f "$csv"
