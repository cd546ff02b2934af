#!/usr/bin/env bash
# Side by side: pyratile-cli and vips dzsave cut the same photographic-like TIFF into Deep Zoom and
# Zoomify pyramids (tile 256, overlap 0, JPEG quality 90, nearest filter). Prints the median wall time
# and peak memory of each, their ratios, the encode-only JPEG floor of the pyramid (bench/floor) and pyratile's
# distance from it, where pyratile's time goes (the full resolution and the levels are made in one loop:
# the levels' share is that loop's time beyond a run of the full resolution alone), and how its peak
# memory follows the source's height and width. Run after `make build`:
#   bench/compare-with-vips.sh [BUILD_DIR]
# Paths must not contain spaces. Environment: BENCH_DIR (scratch folder, default /tmp/pyratile-bench), BENCH_WIDTH and BENCH_HEIGHT
# (default 20000 x 10000), BENCH_RUNS (default 3), BENCH_THREADS (pyratile's -j, default 0: one per core).
set -euo pipefail

source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source pyratile_phase_bench pyratile_floor_bench

# vips and GNU time come from Debian packages.
missing=()
command -v vips >/dev/null || missing+=(libvips-tools)
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]})); then
  sudo=$([[ $(id -u) -eq 0 ]] || echo sudo)
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# A fresh output folder for every run. Earlier outputs are removed only at the end: deleting thousands
# of files just before a run slows the file creation of the run that follows.
runs_dir="$work/outputs"
rm -rf "$runs_dir"
mkdir -p "$runs_dir"
trap 'rm -rf "$runs_dir"' EXIT
# Made by mktemp, as a counter would not survive the subshell of $(fresh_folder).
fresh_folder() { mktemp -d "$runs_dir/run.XXXXXX"; }

# The command lines, for a layout, a source and an output folder.
pyratile() { echo "$build/pyratile-cli" "$2" --viewer "$1" -t 256 -q 90 -f nearest -j "$threads" -o "$3"; }
vips_dzsave() { echo vips dzsave "$2" "$3/pyramid" --layout "$1" --tile-size 256 --overlap 0 --suffix ".jpg[Q=90]"; }

source=$(clouds_source "$width" "$height")
cat "$source" >/dev/null  # both read it from the page cache
echo "Source: $width x $height RGB, $(du -h "$source" | cut -f1), $runs runs each, $(nproc) cores"
echo "Load at start:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
echo
printf '%-10s %-9s %9s %11s\n' layout program wall_s peak_MB

for pair in deepzoom:dz zoomify:zoomify; do
  ours=${pair%%:*}
  theirs=${pair##*:}
  : >"$work/pyratile.times"
  : >"$work/vips.times"
  # Alternating, so that a busy moment of the machine hits both alike.
  for ((run = 1; run <= runs; run++)); do
    out=$(fresh_folder) && mkdir -p "$out"
    measure $(pyratile "$ours" "$source" "$out") >>"$work/pyratile.times"
    pyramid=$out
    out=$(fresh_folder) && mkdir -p "$out"
    measure $(vips_dzsave "$theirs" "$source" "$out") >>"$work/vips.times"
  done
  for program in pyratile vips; do
    wall=$(cut -d' ' -f1 "$work/$program.times" | median)
    peak=$(cut -d' ' -f2 "$work/$program.times" | median)
    printf '%-10s %-9s %9.2f %11.1f\n' "$ours" "$program" "$wall" "$(divide "$peak" 1024)"
    declare "${program}_wall=$wall" "${program}_peak=$peak"
  done
  printf '%-10s %-9s %9.2f %11.2f   (goal: at most 0.70 and 0.50)\n' "$ours" "ratio" \
    "$(divide "$pyratile_wall" "$vips_wall")" "$(divide "$pyratile_peak" "$vips_peak")"
  # One encode of every tile of the pyramid, from memory: what no tiler that halves the pixels it holds
  # can beat, as pyratile-cli does by default (it decodes no tile, so the floor with decodes is no floor).
  sync
  floor=$(for ((run = 1; run <= runs; run++)); do
    "$build/pyratile_floor_bench" --encode-only "$pyramid" 90 "$threads" | head -n 1 | cut -d' ' -f1
  done | median)
  printf '%-10s %-9s %9.2f %11s   pyratile at %.2f x the floor\n' "$ours" "floor" "$floor" "" \
    "$(divide "$pyratile_wall" "$floor")"
done

for layout in deepzoom zoomify; do
  for phase_threads in 1 "$threads"; do
    echo
    echo "Where pyratile's time goes: $layout, -j $phase_threads, levels from the pixels as above"
    sync
    "$build/pyratile_phase_bench" "$source" "$(fresh_folder)" "$layout" "$phase_threads" 0 pixels
  done
done

echo
echo "Peak memory of pyratile (Deep Zoom) as the source grows"
printf '%-14s %9s %11s\n' source wall_s peak_MB
for size in 8000x2000 8000x8000 4000x6000 16000x6000; do
  sized=$(clouds_source "${size%x*}" "${size#*x}")
  out=$(fresh_folder) && mkdir -p "$out"
  read -r wall peak < <(measure $(pyratile deepzoom "$sized" "$out"))
  printf '%-14s %9.2f %11.1f\n' "$size" "$wall" "$(divide "$peak" 1024)"
done
echo
echo "Load at end:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
