#!/usr/bin/env bash
# Times chordmill on the two small files whose cost once grew with the beats
# (long_gaps.mid) and with the track count (many_tracks.mid); both should take
# well under a second. The files come from make_slow_smf.py.
# Usage: bench/midi/slow_files.sh BUILD_DIR   (with the chordmill target built)
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
chordmill=$(cd "$build" && pwd)/converter/chordmill
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 "$here/make_slow_smf.py" "$dir" >/dev/null

best_of_3() {  # prints the best wall time in seconds of a command
  local best=
  for _ in 1 2 3; do
    local s e t
    s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  printf '%.3f' "$best"
}

cd "$dir"
for file in long_gaps.mid many_tracks.mid; do
  for options in "" "-pause 0"; do
    # shellcheck disable=SC2086
    printf '%-16s %-9s %6s s\n' "$file" "${options:-default}" "$(best_of_3 timeout 600 "$chordmill" "$file" $options)"
  done
done
