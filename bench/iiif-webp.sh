#!/usr/bin/env bash
# What a WebP IIIF service costs now that it holds the JPEG tiles level 0 requires as well: IIIF 3.0 runs of
# the photograph-like bench source writing JPEG, and WebP with its JPEG twins, side by side, each with the
# levels from the tiles and from the pixels. Prints each run's median wall time and peak memory, the bytes of
# its JPEG and of its WebP pictures, and the WebP run's time and bytes against the JPEG run's. Run after
# `make build`:
#   bench/iiif-webp.sh [BUILD_DIR]
# Environment as bench/common.sh gives it (BENCH_DIR, BENCH_WIDTH, BENCH_HEIGHT, BENCH_RUNS, BENCH_THREADS).
set -euo pipefail

source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source
require_time

source=$(clouds_source "$width" "$height")
out="$work/iiif-webp-out"
trap 'rm -rf "$out"' EXIT

# Prints the bytes of the files below the output folder whose names end in the extension.
bytes_of() { find "$out" -name "*.$1" -printf '%s\n' | awk '{ sum += $1 } END { print sum + 0 }'; }

echo "Image: $width x $height, $runs runs each, $(nproc) cores, load at start:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
printf '%-7s %-6s %8s %9s %9s %9s %8s %8s\n' levels format wall_s peak_MB jpeg_MB webp_MB time_x size_x
for levels in tiles pixels; do
  for format in jpeg webp; do
    times=() peaks=()
    for ((run = 0; run < runs; run++)); do
      rm -rf "$out"
      line=$(measure "$build/pyratile-cli" -q 90 -f lanczos --levels "$levels" --viewer iiif --format "$format" \
        --iiif-base https://example.org/iiif -j "$threads" -o "$out" "$source")
      times+=("${line% *}")
      peaks+=("${line#* }")
    done
    wall=$(printf '%s\n' "${times[@]}" | median)
    peak=$(printf '%s\n' "${peaks[@]}" | median)
    jpeg=$(bytes_of jpg) webp=$(bytes_of webp)
    [[ $format == jpeg ]] && jpeg_wall=$wall jpeg_bytes=$jpeg
    awk -v l="$levels" -v f="$format" -v w="$wall" -v p="$peak" -v j="$jpeg" -v b="$webp" -v jw="$jpeg_wall" \
      -v jb="$jpeg_bytes" 'BEGIN {
      printf "%-7s %-6s %8.2f %9.1f %9.1f %9.1f %8.2f %8.2f\n", l, f, w, p / 1024, j / 1e6, b / 1e6, w / jw, (j + b) / jb }'
  done
done
echo "Load at end:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
