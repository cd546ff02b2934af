#!/usr/bin/env bash
# Side by side: pyratile-cli writing the pyramid of one photographic-like TIFF (Deep Zoom, quality 90) as
# a folder of files and as one archive (--zip), and with BENCH_BEFORE set to another pyratile-cli (an
# earlier build) that program's --zip as well. Prints the median wall time, peak memory and bytes written
# to the disk of each (GNU time's file system outputs: what a run writes and removes again counts too),
# the archive's size, and each one's ratios to the folder run. Run after `make build`:
#   bench/zip-output.sh [BUILD_DIR]
# Paths must not contain spaces. Environment: BENCH_DIR (scratch folder on a disk, not a tmpfs; default
# /tmp/pyratile-bench), BENCH_WIDTH and BENCH_HEIGHT (default 20000 x 10000), BENCH_RUNS (default 3),
# BENCH_THREADS (pyratile's -j, default 0: one per core), BENCH_BEFORE (optional).
set -euo pipefail

source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source
require_time
before=${BENCH_BEFORE:-}
[[ -z $before || -x $before ]] || { echo "BENCH_BEFORE=$before is not a program" >&2; exit 1; }

runs_dir="$work/zip-outputs"
rm -rf "$runs_dir"
mkdir -p "$runs_dir"
trap 'rm -rf "$runs_dir"' EXIT

source=$(clouds_source "$width" "$height")
cat "$source" >/dev/null  # every run reads it from the page cache
echo "Source: $width x $height RGB, $(du -h "$source" | cut -f1), $runs runs each, $(nproc) cores"
echo "Load at start:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
echo

programs="folder zip"
[[ -n $before ]] && programs="$programs zip-before"
command_of() {
  case $1 in
    folder) echo "$build/pyratile-cli" ;;
    zip) echo "$build/pyratile-cli --zip" ;;
    zip-before) echo "$before --zip" ;;
  esac
}

for program in $programs; do : >"$work/$program.times"; done
# Alternating, so that a busy moment of the machine hits all alike.
for ((run = 1; run <= runs; run++)); do
  for program in $programs; do
    out=$(mktemp -d "$runs_dir/run.XXXXXX")
    sync
    /usr/bin/time -f '%e %M %O' -o "$work/time" $(command_of "$program") -q 90 --viewer deepzoom -j "$threads" \
      -o "$out" "$source" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    cat "$work/time" >>"$work/$program.times"
    declare "size_${program//-/_}=$(du -sb "$out" | cut -f1)"
    rm -rf "$out"
  done
done

printf '%-11s %8s %8s %11s %9s %8s %8s %8s\n' run wall_s peak_MB written_MB output_MB wall_x peak_x written_x
for program in $programs; do
  wall=$(cut -d' ' -f1 "$work/$program.times" | median)
  peak=$(cut -d' ' -f2 "$work/$program.times" | median)
  written=$(cut -d' ' -f3 "$work/$program.times" | median)
  size_var=size_${program//-/_}
  [[ $program == folder ]] && { base_wall=$wall base_peak=$peak base_written=$written; }
  printf '%-11s %8.2f %8.1f %11.1f %9.1f %8.2f %8.2f %8.2f\n' "$program" "$wall" "$(divide "$peak" 1024)" \
    "$(divide "$written" 2048)" "$(divide "${!size_var}" 1048576)" "$(divide "$wall" "$base_wall")" \
    "$(divide "$peak" "$base_peak")" "$(divide "$written" "$base_written")"
done
