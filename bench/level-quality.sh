#!/usr/bin/env bash
# How faithful the smaller levels are, read back from the tiles or halved from the pixels: for Deep Zoom
# and Zoomify, --levels tiles and --levels pixels, nearest and Lanczos (tile 256, JPEG quality 90), the
# PSNR of the full resolution against the source, the lowest PSNR of a smaller level against the source
# halved level by level with the same filter (less the full resolution's), the most a level loses beyond
# what one encode of its reference loses, and the highest ratio of the error along tile joins to that
# inside the tiles (pyratile_quality_bench; `-v` prints every level).
# Run after `make build`:
#   bench/level-quality.sh [-v] [BUILD_DIR]
# Paths must not contain spaces. Environment: those of bench/common.sh (BENCH_RUNS unused); the source
# and every level are held in memory, so a few thousand pixels a side make the point faster than the
# default size.
set -euo pipefail

verbose=false
if [[ ${1:-} == -v ]]; then
  verbose=true
  shift
fi
source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source pyratile_quality_bench

out="$work/level-quality-output"
trap 'rm -rf "$out"' EXIT
source=$(clouds_source "$width" "$height")
echo "Source: $width x $height RGB"
printf '%-9s %-7s %-8s %8s %16s %15s %16s\n' layout levels filter full_dB smaller_dB_worst beyond_once_dB join/inner_worst
for layout in deepzoom zoomify; do
  for levels in tiles pixels; do
    for filter in nearest lanczos; do
      rm -rf "$out"
      "$build/pyratile-cli" "$source" --viewer "$layout" -q 90 -f "$filter" --levels "$levels" -j "$threads" \
        -o "$out" >/dev/null
      report=$("$build/pyratile_quality_bench" "$source" "$out" "$layout" "$filter" 90)
      $verbose && echo "$report"
      # The summary: "full F dB, worst smaller level D dB, worst loss beyond one encode L dB, worst join/interior R"
      read -r full drop loss ratio < <(tail -n 1 <<<"$report" | awk '{ print $2, $7, $14, $18 }')
      printf '%-9s %-7s %-8s %8s %16s %15s %16s\n' "$layout" "$levels" "$filter" "$full" "$drop" "$loss" "$ratio"
    done
  done
done
