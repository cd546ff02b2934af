#!/usr/bin/env bash
# Side by side: pyratile-cli --viewer ptiff and vips tiffsave --tile --pyramid write one tiled,
# multi-resolution JPEG TIFF of the same photographic-like TIFF (tile 256, JPEG quality 90). vips keeps
# full chroma from Q 90 on (its TIFF says RGB), so pyratile runs with --chroma 444 as well as its default
# 420, and with BENCH_BEFORE set to another pyratile-cli (an earlier build) that program's 4:2:0 run as
# well. Prints the median wall time, peak memory and bytes written (to the page cache, scratch files
# included) of each and their ratios to vips, then pyratile's peak memory as the source grows in height.
# Run after `make build`:
#   bench/ptiff-with-vips.sh [BUILD_DIR]
# Paths must not contain spaces. Environment: BENCH_DIR (scratch folder, default /tmp/pyratile-bench),
# BENCH_WIDTH and BENCH_HEIGHT (default 20000 x 10000), BENCH_RUNS (default 3), BENCH_THREADS (pyratile's
# -j, default 0: one per core), BENCH_FILTER (pyratile's -f, default lanczos), BENCH_BEFORE (optional).
set -euo pipefail

source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source
require_time
command -v vips >/dev/null || { echo "vips is missing (Debian package libvips-tools)" >&2; exit 1; }
filter=${BENCH_FILTER:-lanczos}
before=${BENCH_BEFORE:-}
[[ -z $before || -x $before ]] || { echo "BENCH_BEFORE=$before is not a program" >&2; exit 1; }

runs_dir="$work/ptiff-outputs"
rm -rf "$runs_dir"
mkdir -p "$runs_dir"
trap 'rm -rf "$runs_dir"' EXIT
fresh_folder() { mktemp -d "$runs_dir/run.XXXXXX"; }

# The command lines, for a source, an output folder and (pyratile) a chroma and the program.
pyratile() {
  echo "${4:-$build/pyratile-cli}" "$1" --viewer ptiff -t 256 -q 90 --chroma "${3:-420}" --levels pixels -f "$filter" \
    -j "$threads" -o "$2"
}
vips_tiffsave() {
  echo vips tiffsave "$1" "$2/pyramid.tif" --tile --pyramid --compression jpeg --Q 90 --tile-width 256 --tile-height 256
}

source=$(clouds_source "$width" "$height")
cat "$source" >/dev/null  # both read it from the page cache
echo "Source: $width x $height RGB, $(du -h "$source" | cut -f1), $runs runs each, $(nproc) cores, pyratile -f $filter"
echo "Load at start:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
echo
printf '%-13s %9s %11s %11s %11s\n' program wall_s peak_MB written_MB file_MB

programs="pyratile-420 pyratile-444 vips"
[[ -n $before ]] && programs="before-420 $programs"
# "seconds kilobytes blocks": the blocks of 512 bytes written, counted as they reach the page cache.
measure_written() {
  sync
  /usr/bin/time -f '%e %M %O' -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
    { cat "$work/stderr" >&2; return 1; }
  cat "$work/time"
}
for program in $programs; do : >"$work/$program.times"; done
# Alternating, so that a busy moment of the machine hits all alike.
for ((run = 1; run <= runs; run++)); do
  for program in $programs; do
    out=$(fresh_folder)
    case $program in
      vips) measure_written $(vips_tiffsave "$source" "$out") >>"$work/$program.times" ;;
      before-*) measure_written $(pyratile "$source" "$out" "${program#before-}" "$before") >>"$work/$program.times" ;;
      *) measure_written $(pyratile "$source" "$out" "${program#pyratile-}") >>"$work/$program.times" ;;
    esac
    declare "bytes_${program//-/_}=$(stat -c %s "$out"/*.tif)"
    rm -rf "$out"
  done
done
for program in $programs; do
  key=${program//-/_}
  wall=$(cut -d' ' -f1 "$work/$program.times" | median)
  peak=$(cut -d' ' -f2 "$work/$program.times" | median)
  written=$(cut -d' ' -f3 "$work/$program.times" | median)
  bytes_var=bytes_$key
  printf '%-13s %9.2f %11.1f %11.1f %11.1f\n' "$program" "$wall" "$(divide "$peak" 1024)" "$(divide "$written" 2048)" \
    "$(divide "${!bytes_var}" 1048576)"
  declare "wall_$key=$wall" "peak_$key=$peak" "written_$key=$written"
done
for key in ${before:+before_420} pyratile_420 pyratile_444; do
  wall_var=wall_$key peak_var=peak_$key written_var=written_$key bytes_var=bytes_$key
  printf '%-13s %9.2f %11.2f %11.2f %11.2f   (%s / vips)\n' ratio "$(divide "${!wall_var}" "$wall_vips")" \
    "$(divide "${!peak_var}" "$peak_vips")" "$(divide "${!written_var}" "$written_vips")" \
    "$(divide "${!bytes_var}" "$bytes_vips")" "${key/_/ }"
done
if [[ -n $before ]]; then
  printf '%-13s %9.2f %11.2f %11.2f %11.2f   (pyratile 420 / before 420)\n' ratio \
    "$(divide "$wall_pyratile_420" "$wall_before_420")" "$(divide "$peak_pyratile_420" "$peak_before_420")" \
    "$(divide "$written_pyratile_420" "$written_before_420")" "$(divide "$bytes_pyratile_420" "$bytes_before_420")"
fi
echo
echo "Peak memory of pyratile --viewer ptiff as the source grows"
printf '%-14s %9s %11s\n' source wall_s peak_MB
for size in 8000x2000 8000x8000 8000x16000; do
  sized=$(clouds_source "${size%x*}" "${size#*x}")
  out=$(fresh_folder)
  read -r wall peak < <(measure $(pyratile "$sized" "$out"))
  rm -rf "$out"
  printf '%-14s %9.2f %11.1f\n' "$size" "$wall" "$(divide "$peak" 1024)"
done
echo
echo "Load at end:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
