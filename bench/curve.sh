#!/usr/bin/env bash
# How time and memory grow with the source: pyratile-cli cuts generated photographic-like TIFFs of about
# 50, 200 and 800 megapixels (and 4 gigapixels with BENCH_HUGE=1, when the disk has room for its 12 GB
# source) into Deep Zoom pyramids (tile 256, Q90, nearest), and prints for each the median wall time, the
# megapixels per second, the peak memory, and the encode-only JPEG floor of its pyramid (bench/floor:
# pyratile-cli halves the pixels by default and decodes no tile) with the run's distance from it. Run after `make build`:
#   bench/curve.sh [BUILD_DIR]
# Environment: BENCH_DIR, BENCH_RUNS, BENCH_THREADS as for bench/common.sh; BENCH_HUGE=1 adds 4 GP.
set -euo pipefail

source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source pyratile_floor_bench

sizes=(10000x5000 20000x10000 40000x20000)
if [[ ${BENCH_HUGE:-0} == 1 ]]; then
  free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
  if ((free_kb > 20 * 1024 * 1024)); then sizes+=(89443x44721); else echo "Not enough disk for 4 GP: skipped" >&2; fi
fi

out="$work/curve-output"
trap 'rm -rf "$out"' EXIT
printf '%-12s %9s %8s %8s %8s %8s %7s\n' source megapix wall_s MP/s peak_MB floor_s ratio
for size in "${sizes[@]}"; do
  w=${size%x*} h=${size#*x}
  src=$(clouds_source "$w" "$h")
  cat "$src" >/dev/null  # every run reads it from the page cache
  times=() peaks=()
  for ((run = 1; run <= runs; run++)); do
    rm -rf "$out" && mkdir -p "$out" && sync
    /usr/bin/time -f '%e %M' -o "$work/time" "$build/pyratile-cli" -t 256 -q 90 -f nearest --viewer deepzoom \
      -j "$threads" -o "$out" "$src" >/dev/null
    read -r wall peak <"$work/time"
    times+=("$wall") peaks+=("$peak")
  done
  wall=$(printf '%s\n' "${times[@]}" | median)
  peak=$(printf '%s\n' "${peaks[@]}" | median)
  floors=()
  for ((run = 1; run <= runs; run++)); do floors+=("$("$build/pyratile_floor_bench" --encode-only "$out" 90 "$threads" | head -n 1 | cut -d' ' -f1)"); done
  floor=$(printf '%s\n' "${floors[@]}" | median)
  awk -v s="$size" -v w="$w" -v h="$h" -v t="$wall" -v p="$peak" -v f="$floor" 'BEGIN {
    mp = w * h / 1e6; printf "%-12s %9.0f %8.2f %8.0f %8.1f %8.2f %7.2f\n", s, mp, t, mp / t, p / 1024, f, t / f }'
done
