# What the benchmark scripts share; sourced by them, with the build folder as its argument.
# Sets root, build, work, width, height, runs and threads from the arguments and the environment:
# BENCH_DIR (scratch folder, default /tmp/pyratile-bench), BENCH_WIDTH and BENCH_HEIGHT (default
# 20000 x 10000), BENCH_RUNS (default 3), BENCH_THREADS (pyratile's -j, default 0: one per core).

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${BENCH_DIR:-/tmp/pyratile-bench}
width=${BENCH_WIDTH:-20000}
height=${BENCH_HEIGHT:-10000}
runs=${BENCH_RUNS:-3}
threads=${BENCH_THREADS:-0}
mkdir -p "$work"

# Stops with a hint when a program of the build is missing.
require_built() {
  local program
  for program in "$@"; do
    [[ -x $build/$program ]] || { echo "$build/$program is missing: run make build first" >&2; exit 1; }
  done
}

# Stops with a hint when GNU time, which measure and measure_deepzoom need, is missing.
require_time() { [[ -x /usr/bin/time ]] || { echo "GNU time is missing (Debian package time)" >&2; exit 1; }; }

# The photographic-like TIFF of pyratile_bench_source of a width and height, made once; prints its path.
clouds_source() {
  local path="$work/clouds-$1x$2.tif"
  [[ -f $path ]] || "$build/pyratile_bench_source" "$path" "$1" "$2"
  echo "$path"
}

# Runs a command whose output folder the caller made; prints "seconds kilobytes", the seconds to the
# millisecond (GNU time gives hundredths, too coarse for runs of a tenth of a second). What earlier runs
# wrote is flushed first, so that no run pays for another's writing.
measure() {
  sync
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
    { cat "$work/stderr" >&2; return 1; }
  local end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') $(cat "$work/time")"
}

divide() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Prints "seconds kilobytes bytes": the medians of the wall time and peak memory of the runs of pyratile-cli
# cutting the source into Deep Zoom tiles at quality 90, with the further options given, and the bytes of the
# last run's tiles.
measure_deepzoom() {
  local source=$1 out="$work/measure-out" times=() peaks=()
  shift
  for ((run = 0; run < runs; run++)); do
    rm -rf "$out"
    local line
    line=$(measure "$build/pyratile-cli" -q 90 --viewer deepzoom -j "$threads" "$@" -o "$out" "$source")
    times+=("${line% *}")
    peaks+=("${line#* }")
  done
  local bytes
  bytes=$(find "$out" \( -name '*.jpg' -o -name '*.webp' \) -printf '%s\n' | awk '{ sum += $1 } END { print sum + 0 }')
  rm -rf "$out"
  echo "$(printf '%s\n' "${times[@]}" | median) $(printf '%s\n' "${peaks[@]}" | median) $bytes"
}
