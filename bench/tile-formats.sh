#!/usr/bin/env bash
# The tile encodings against each other on the photograph-like bench source: Deep Zoom runs writing JPEG with
# 4:2:0 chroma (the default), JPEG with 4:4:4 and WebP. Prints each run's median wall time, peak memory and tile
# bytes against the 4:2:0 run's, and the goals: WebP within 3 x the JPEG run's time, memory unchanged. Then the
# cost of one tile in each encoding (pyratile_codec_bench). Run after `make build`:
#   bench/tile-formats.sh [BUILD_DIR]
# Environment as bench/common.sh gives it (BENCH_DIR, BENCH_WIDTH, BENCH_HEIGHT, BENCH_RUNS, BENCH_THREADS).
set -euo pipefail

source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source pyratile_codec_bench
require_time

source=$(clouds_source "$width" "$height")

echo "Image: $width x $height, $runs runs each, $(nproc) cores, load at start:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
printf '%-12s %8s %9s %10s %8s %8s   %s\n' tiles wall_s peak_MB tile_MB time_x size_x goals
for entry in "jpeg 4:2:0|--format jpeg" "jpeg 4:4:4|--format jpeg --chroma 444" "webp|--format webp"; do
  name=${entry%%|*}
  read -r -a options <<<"${entry#*|}"
  read -r wall peak bytes < <(measure_deepzoom "$source" "${options[@]}")
  if [[ $name == "jpeg 4:2:0" ]]; then
    jpeg_wall=$wall jpeg_peak=$peak jpeg_bytes=$bytes
  fi
  awk -v n="$name" -v w="$wall" -v p="$peak" -v b="$bytes" -v jw="$jpeg_wall" -v jp="$jpeg_peak" -v jb="$jpeg_bytes" 'BEGIN {
    goals = ""
    if (n == "webp")
      goals = sprintf("time within 3 x: %s; memory %+.1f MB: %s", (w <= 3 * jw ? "met" : "MISSED"), (p - jp) / 1024,
                      (p - jp <= 4096 ? "met" : "MISSED"))
    printf "%-12s %8.2f %9.1f %10.1f %8.2f %8.2f   %s\n", n, w, p / 1024, b / 1e6, w / jw, b / jb, goals }'
done
echo "Load at end:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
echo
"$build/pyratile_codec_bench" "$source"
