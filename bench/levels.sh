#!/usr/bin/env bash
# Smaller levels halved from the full resolution's encoded tiles, or from the pixels: pyratile-cli with --levels tiles,
# and with --levels pixels (nearest and Lanczos), for Deep Zoom and Zoomify, with vips dzsave beside
# them (tile 256, overlap 0, JPEG quality 90), against the floor of a tiler that decodes no tile:
# one encode of every tile of the pyramid, from memory, on all cores (pyratile_floor_bench
# --encode-only, on the pyramid the --levels pixels nearest run wrote), and against that floor with the
# source read once and every tile written to a file, which no tiler goes without (--with-files). The
# runs of a set alternate, so that a busy moment of the machine hits them alike; prints the median wall
# time and peak memory of each and its ratios to both floors. Run after `make build`:
#   bench/levels.sh [BUILD_DIR]
# Paths must not contain spaces. Environment: those of bench/common.sh.
set -euo pipefail

source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source pyratile_floor_bench
require_time
command -v vips >/dev/null || { echo "vips is missing (Debian package libvips-tools)" >&2; exit 1; }

# A fresh output folder for every run; all are removed at the end, as deleting thousands of files just
# before a run slows the file creation of the run that follows.
runs_dir="$work/levels-outputs"
rm -rf "$runs_dir"
mkdir -p "$runs_dir"
trap 'rm -rf "$runs_dir"' EXIT
fresh_folder() { mktemp -d "$runs_dir/run.XXXXXX"; }

before_cli=${BEFORE_CLI:-}
[[ -z $before_cli || -x $before_cli ]] || { echo "BEFORE_CLI is no program: $before_cli" >&2; exit 1; }

# The command line of a contender, for a layout and an output folder; NAME-before runs BEFORE_CLI.
contender() {
  local cli="$build/pyratile-cli" name=$1
  if [[ $name == *-before ]]; then cli=$before_cli name=${name%-before}; fi
  local pyratile=("$cli" "$source" --viewer "$2" -t 256 -q 90 -j "$threads" -o "$3")
  case $name in
    tiles) echo "${pyratile[@]}" --levels tiles -f nearest ;;
    pixels-nearest) echo "${pyratile[@]}" --levels pixels -f nearest ;;
    pixels-lanczos) echo "${pyratile[@]}" --levels pixels -f lanczos ;;
    vips) echo vips dzsave "$source" "$3/pyramid" --layout "$([[ $2 == deepzoom ]] && echo dz || echo zoomify)" \
      --tile-size 256 --overlap 0 --suffix ".jpg[Q=90]" ;;
  esac
}
contenders=(tiles pixels-nearest pixels-lanczos vips)
# Each before run right after ours, so that a busy moment of the machine hits the two alike.
[[ -n $before_cli ]] && contenders=(tiles tiles-before pixels-nearest pixels-nearest-before pixels-lanczos
  pixels-lanczos-before vips)
declare -A goals=([pixels-nearest]="goal: at most 1.30" [pixels-lanczos]="goal: at most 1.50")

source=$(clouds_source "$width" "$height")
cat "$source" >/dev/null  # every run reads it from the page cache
echo "Source: $width x $height RGB, $(du -hL "$source" | cut -f1), $runs sets, $(nproc) cores"
echo "Load at start:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
echo
printf '%-9s %-21s %8s %9s %8s %8s\n' layout run wall_s peak_MB x_floor x_files

for layout in deepzoom zoomify; do
  for name in floor files-floor "${contenders[@]}"; do : >"$work/levels.$name"; done
  for ((set = 1; set <= runs; set++)); do
    for name in "${contenders[@]}"; do
      out=$(fresh_folder)
      measure $(contender "$name" "$layout" "$out") >>"$work/levels.$name"
      if [[ $name == pixels-nearest ]]; then
        sync
        "$build/pyratile_floor_bench" --encode-only "$out" 90 "$threads" | head -n 1 | cut -d' ' -f1 >>"$work/levels.floor"
        "$build/pyratile_floor_bench" --encode-only --with-files "$source" "$out" 90 "$threads" 2>/dev/null |
          head -n 1 | cut -d' ' -f1 >>"$work/levels.files-floor"
      fi
    done
  done
  floor=$(cut -d' ' -f1 "$work/levels.floor" | median)
  files_floor=$(cut -d' ' -f1 "$work/levels.files-floor" | median)
  printf '%-9s %-21s %8.2f %9s %8s\n' "$layout" "floor (encode)" "$floor" "" ""
  printf '%-9s %-21s %8.2f %9s %8.2f\n' "$layout" "floor (encode, files)" "$files_floor" "" \
    "$(divide "$files_floor" "$floor")"
  for name in "${contenders[@]}"; do
    wall=$(cut -d' ' -f1 "$work/levels.$name" | median)
    peak=$(cut -d' ' -f2 "$work/levels.$name" | median)
    printf '%-9s %-21s %8.2f %9.1f %8.2f %8.2f   %s\n' "$layout" "$name" "$wall" "$(divide "$peak" 1024)" \
      "$(divide "$wall" "$floor")" "$(divide "$wall" "$files_floor")" "${goals[$name]:-}"
  done
  if [[ -n $before_cli ]]; then
    for name in tiles pixels-nearest pixels-lanczos; do
      printf '%-9s %-21s time x %.2f, peak memory x %.2f of before\n' "$layout" "$name" \
        "$(divide "$(cut -d' ' -f1 "$work/levels.$name" | median)" "$(cut -d' ' -f1 "$work/levels.$name-before" | median)")" \
        "$(divide "$(cut -d' ' -f2 "$work/levels.$name" | median)" "$(cut -d' ' -f2 "$work/levels.$name-before" | median)")"
    done
  fi
done
echo
echo "Load at end:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
