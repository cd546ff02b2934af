#!/usr/bin/env bash
# What turning a source upright costs: pyratile-cli cuts a photographic-like TIFF stored upright, the
# same stored on its side (Orientation 6, so a 90-degree turn) and one stored on its side twice as high,
# into Deep Zoom tiles, and prints the wall time and peak memory of each. The turned source is read in
# one pass, a band of stored rows at a time: its peak memory follows the stored width, not the height.
# Run after `make build`:
#   bench/orientation.sh [BUILD_DIR]
# Environment: BENCH_DIR (scratch folder, default /tmp/pyratile-bench), BENCH_WIDTH and BENCH_HEIGHT
# (the published picture, default 20000 x 10000), BENCH_RUNS (default 3), BENCH_THREADS (pyratile's -j,
# default 0: one per core).
set -euo pipefail

source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source
require_time
command -v tiffset >/dev/null || { echo "tiffset is missing (Debian package libtiff-tools)" >&2; exit 1; }

source_of() {  # stored-width stored-height orientation
  local path="$work/orientation-$1x$2-$3.tif"
  if [[ ! -f $path ]]; then
    "$build/pyratile_bench_source" "$path" "$1" "$2"
    tiffset -s 274 "$3" "$path"
  fi
  echo "$path"
}

upright=$(source_of "$width" "$height" 1)
turned=$(source_of "$height" "$width" 6)
higher=$(source_of "$height" $((2 * width)) 6)

printf '%-40s %8s %10s\n' source seconds "peak MB"
for entry in "stored ${width} x ${height}, upright:$upright" "stored ${height} x ${width}, turned 90:$turned" \
             "stored ${height} x $((2 * width)), turned 90:$higher"; do
  read -r seconds peak _ < <(measure_deepzoom "${entry#*:}")
  printf '%-40s %8s %10d\n' "${entry%%:*}" "$seconds" $((peak / 1024))
done
