#!/usr/bin/env bash
# The same photographic-like image as a striped TIFF, a PSB (RLE, 16 bits), a PNG and a baseline JPEG, each
# tiled by pyratile-cli (Deep Zoom, as compare-with-vips.sh does) and read on its own without tiling. Prints
# the median wall time and peak memory of each run, the time the reader alone takes, and how each format
# stands against its goals: peak memory within 16 MB of the TIFF run, time within 1.3 x the TIFF run plus
# the format's own extra reading time (its read time less the TIFF's). Run after `make build`:
#   bench/compare-formats.sh [BUILD_DIR]
# Environment: BENCH_DIR (scratch folder, default /tmp/pyratile-bench), BENCH_WIDTH and BENCH_HEIGHT (default
# 20000 x 10000), BENCH_RUNS (default 3). The derived files are made once, the PNG and JPEG by vips.
set -euo pipefail

source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source pyratile_psb_from_tiff pyratile_read_bench
for command in vips /usr/bin/time; do
  command -v "$command" >/dev/null || { echo "$command is missing (libvips-tools, time)" >&2; exit 1; }
done

base="$work/clouds-${width}x${height}"
[[ -f $base.tif ]] || "$build/pyratile_bench_source" "$base.tif" "$width" "$height"
[[ -f $base.psb ]] || "$build/pyratile_psb_from_tiff" "$base.tif" "$base.psb"
[[ -f $base.png ]] || vips copy "$base.tif" "$base.png"
[[ -f $base.jpg ]] || vips copy "$base.tif" "$base.jpg[Q=90]"

runs_dir="$work/format-outputs"
trap 'rm -rf "$runs_dir"' EXIT

echo "Image: $width x $height, $runs runs each, $(nproc) cores, load at start:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
printf '%-5s %10s %9s %9s %9s   %s\n' format file_MB wall_s peak_MB read_s goals
for format in tif psb png jpg; do
  source="$base.$format"
  cat "$source" >/dev/null
  : >"$work/format.times"
  : >"$work/read.times"
  for ((run = 1; run <= runs; run++)); do
    rm -rf "$runs_dir" && mkdir -p "$runs_dir"
    sync
    /usr/bin/time -f '%e %M' -o "$work/time" "$build/pyratile-cli" "$source" --viewer deepzoom -q 90 -o "$runs_dir" \
      >/dev/null
    cat "$work/time" >>"$work/format.times"
    "$build/pyratile_read_bench" "$source" >>"$work/read.times"
  done
  wall=$(cut -d' ' -f1 "$work/format.times" | median)
  peak=$(awk '{ print $2 / 1024 }' "$work/format.times" | median)
  read_s=$(median <"$work/read.times")
  goals=""
  if [[ $format == tif ]]; then
    tiff_wall=$wall tiff_peak=$peak tiff_read=$read_s
  else
    goals=$(awk -v w="$wall" -v p="$peak" -v r="$read_s" -v tw="$tiff_wall" -v tp="$tiff_peak" -v tr="$tiff_read" 'BEGIN {
      extra = r - tr; if (extra < 0) extra = 0
      limit = 1.3 * tw + extra
      printf "memory +%.1f MB (goal 16): %s; time %.2f s against %.2f s: %s", p - tp, (p - tp <= 16 ? "met" : "MISSED"),
        w, limit, (w <= limit ? "met" : "MISSED") }')
  fi
  printf '%-5s %10.0f %9.2f %9.1f %9.2f   %s\n' "$format" "$(du -m "$source" | cut -f1)" "$wall" "$peak" "$read_s" "$goals"
done
echo "Load at end:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
