#!/usr/bin/env bash
# What the colour stage costs: pyratile-cli cuts the same photographic-like 20000 x 10000 picture into
# Deep Zoom tiles as an untagged 8-bit TIFF, an sRGB-tagged 8-bit TIFF and a 16-bit Adobe RGB TIFF, and
# prints the median wall time and peak memory of each, and the 16-bit run against the 8-bit sRGB one.
# Run after `make build`:
#   bench/colour-sources.sh [BUILD_DIR]
# Environment: BENCH_DIR (scratch folder, default /tmp/pyratile-bench), BENCH_WIDTH and BENCH_HEIGHT
# (default 20000 x 10000), BENCH_RUNS (default 3), BENCH_THREADS (pyratile's -j, default 0: one per core).
set -euo pipefail

source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source
require_time
profiles=/usr/share/color/icc/colord
[[ -f $profiles/AdobeRGB1998.icc ]] || { echo "colord-data is missing" >&2; exit 1; }

source_of() {  # name bits [profile]
  local path="$work/colour-$1-${width}x$height.tif"
  [[ -f $path ]] || "$build/pyratile_bench_source" "$path" "$width" "$height" "$2" ${3:+"$3"}
  echo "$path"
}

plain=$(source_of plain8 8)
srgb=$(source_of srgb8 8 "$profiles/sRGB.icc")
adobe=$(source_of adobe16 16 "$profiles/AdobeRGB1998.icc")

read -r plainTime plainPeak _ < <(measure_deepzoom "$plain")
read -r srgbTime srgbPeak _ < <(measure_deepzoom "$srgb")
read -r adobeTime adobePeak _ < <(measure_deepzoom "$adobe")

printf '%-26s %8s %10s\n' source seconds "peak MB"
printf '%-26s %8s %10d\n' "8-bit, untagged" "$plainTime" $((plainPeak / 1024))
printf '%-26s %8s %10d\n' "8-bit, sRGB" "$srgbTime" $((srgbPeak / 1024))
printf '%-26s %8s %10d\n' "16-bit, Adobe RGB" "$adobeTime" $((adobePeak / 1024))
awk -v a="$adobeTime" -v s="$srgbTime" -v ap="$adobePeak" -v sp="$srgbPeak" \
  'BEGIN { printf "16-bit Adobe RGB against 8-bit sRGB: %.2f x the time, %+d MB peak memory\n", a / s, (ap - sp) / 1024 }'
