#!/usr/bin/env bash
# How a run scales with the cores: pyratile-cli (Deep Zoom, tile 256, Q90, --levels pixels with nearest
# and with Lanczos) pinned with taskset to 1, 2, 4, 8 and all of the machine's cores (those it has),
# -j equal to the cores, beside the floor with files on the same cores (pyratile_floor_bench
# --encode-only --with-files: one encode of every tile, the source read once, every tile written as a
# run writes it) and vips dzsave (VIPS_CONCURRENCY equal to the cores). Two uncompressed sources of the
# same size: the cloud picture of the other benches, and the same with noise at four scales over it
# (pyratile_bench_source --noise), which has detail in every tile as a photograph has. The noisy picture
# is also saved as tiled LZW and tiled deflate TIFFs (vips) and as a 16-bit RLE PSB, and each is cut at
# every core count to compare its time with its uncompressed strips. Rounds alternate every run, so that
# a busy moment of the machine hits them alike; the tables give medians.
#   bench/scaling.sh [BUILD_DIR]
# Environment: those of bench/common.sh (BENCH_WIDTH and BENCH_HEIGHT default to 16000 x 8000 here),
# BENCH_CORES (the core counts, default "1 2 4 8 all"), BENCH_FIRST_CORE (the runs take the cores from
# this one on, default 0, so that a machine's other work can keep to the cores before it; "all" is then
# those left), BENCH_VIPS=0 leaves vips out, BENCH_COMPRESSED=0 the compressed copies.
set -euo pipefail

: "${BENCH_WIDTH:=16000}" "${BENCH_HEIGHT:=8000}"
export BENCH_WIDTH BENCH_HEIGHT
source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source pyratile_floor_bench pyratile_psb_from_tiff
require_time
command -v taskset >/dev/null || { echo "taskset is missing (Debian package util-linux)" >&2; exit 1; }
with_vips=${BENCH_VIPS:-1}
if [[ $with_vips == 1 ]]; then
  command -v vips >/dev/null || { echo "vips is missing (Debian package libvips-tools)" >&2; exit 1; }
fi

first_core=${BENCH_FIRST_CORE:-0}
all=$(($(nproc) - first_core))
with_compressed=${BENCH_COMPRESSED:-1}
counts=()
for count in ${BENCH_CORES:-1 2 4 8 all}; do
  [[ $count == all ]] && count=$all
  ((count <= all)) && [[ " ${counts[*]} " != *" $count "* ]] && counts+=("$count")
done

clouds=$(clouds_source "$width" "$height")
noise="$work/noise-${width}x$height.tif"
[[ -f $noise ]] || "$build/pyratile_bench_source" --noise "$noise" "$width" "$height"
declare -A files=([clouds]=$clouds [noise]=$noise)
compressed=()
if [[ $with_compressed == 1 ]]; then
  for compression in lzw deflate; do
    [[ -f ${noise%.tif}-tiled-$compression.tif ]] ||
      vips tiffsave "$noise" "${noise%.tif}-tiled-$compression.tif" --tile --tile-width 256 --tile-height 256 \
        --compression "$compression"
  done
  [[ -f ${noise%.tif}.psb ]] || "$build/pyratile_psb_from_tiff" "$noise" "${noise%.tif}.psb" >/dev/null
  files+=([tiled-lzw]=${noise%.tif}-tiled-lzw.tif [tiled-deflate]=${noise%.tif}-tiled-deflate.tif
    [rle-psb]=${noise%.tif}.psb)
  compressed=(tiled-lzw tiled-deflate rle-psb)
fi
for name in "${!files[@]}"; do cat "${files[$name]}" >/dev/null; done  # every run reads from the page cache

runs_dir="$work/scaling-outputs"
rm -rf "$runs_dir" "$work/scaling."*
mkdir -p "$runs_dir"
trap 'rm -rf "$runs_dir"' EXIT

# The cores a run on that many takes.
pinned_cores() { echo "$first_core-$((first_core + $1 - 1))"; }

# Appends "seconds kilobytes" of one pinned run to the record of its name.
pinned() {
  local record=$1 cores=$2
  shift 2
  measure taskset -c "$(pinned_cores "$cores")" "$@" >>"$work/scaling.$record"
}

pyratile() {  # source cores filter output
  echo "$build/pyratile-cli" "$1" --viewer deepzoom -t 256 -q 90 -j "$2" --levels pixels -f "$3" -o "$4"
}

echo "Sources: $width x $height RGB; $runs rounds; cores ${counts[*]} of $all, from core $first_core on"
echo "Load at start:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
for ((round = 1; round <= runs; round++)); do
  for cores in "${counts[@]}"; do
    for source in clouds noise; do
      kept="$runs_dir/kept-$source-$cores"
      rm -rf "$kept"
      pinned "$source.$cores.nearest" "$cores" $(pyratile "${files[$source]}" "$cores" nearest "$kept")
      out=$(mktemp -d "$runs_dir/run.XXXXXX")
      pinned "$source.$cores.lanczos" "$cores" $(pyratile "${files[$source]}" "$cores" lanczos "$out")
      sync
      taskset -c "$(pinned_cores "$cores")" "$build/pyratile_floor_bench" --encode-only --with-files "${files[$source]}" \
        "$kept" 90 "$cores" 2>/dev/null | head -n 1 | cut -d' ' -f1 >>"$work/scaling.$source.$cores.floor"
      if [[ $with_vips == 1 ]]; then
        out=$(mktemp -d "$runs_dir/run.XXXXXX")
        pinned "$source.$cores.vips" "$cores" env VIPS_CONCURRENCY="$cores" vips dzsave "${files[$source]}" "$out/pyramid" \
          --tile-size 256 --overlap 0 --suffix ".jpg[Q=90]"
      fi
    done
    for source in "${compressed[@]}"; do
      out=$(mktemp -d "$runs_dir/run.XXXXXX")
      pinned "$source.$cores.nearest" "$cores" $(pyratile "${files[$source]}" "$cores" nearest "$out")
    done
  done
done

wall() { cut -d' ' -f1 "$work/scaling.$1" | median; }
peak() { cut -d' ' -f2 "$work/scaling.$1" | median; }
for source in clouds noise; do
  echo
  echo "$source: wall seconds (x the floor with files on the same cores), speed-up from 1 core"
  printf '%5s %8s %15s %15s %9s %9s %9s %8s\n' cores floor nearest lanczos vips up_near up_lanc peak_MB
  for cores in "${counts[@]}"; do
    floor=$(wall "$source.$cores.floor")
    nearest=$(wall "$source.$cores.nearest") lanczos=$(wall "$source.$cores.lanczos")
    vips_wall=$([[ $with_vips == 1 ]] && wall "$source.$cores.vips" || echo 0)
    one_nearest=$(wall "$source.${counts[0]}.nearest") one_lanczos=$(wall "$source.${counts[0]}.lanczos")
    printf '%5s %8.3f %7.3f (%5.2f) %7.3f (%5.2f) %9.2f %9.2f %9.2f %8.1f\n' "$cores" "$floor" \
      "$nearest" "$(divide "$nearest" "$floor")" "$lanczos" "$(divide "$lanczos" "$floor")" "$vips_wall" \
      "$(divide "$one_nearest" "$nearest")" "$(divide "$one_lanczos" "$lanczos")" \
      "$(divide "$(peak "$source.$cores.nearest")" 1024)"
  done
done
if ((${#compressed[@]} > 0)); then
  echo
  echo "Compressed copies of noise, nearest: wall seconds (x its uncompressed strips on the same cores), peak MB"
  printf '%5s %8s %22s %22s %22s\n' cores strips tiled-lzw tiled-deflate rle-psb
  for cores in "${counts[@]}"; do
    strips=$(wall "noise.$cores.nearest")
    line=$(printf '%5s %8.3f' "$cores" "$strips")
    for source in "${compressed[@]}"; do
      seconds=$(wall "$source.$cores.nearest")
      line+=$(printf ' %7.3f (%5.2f) %6.1f MB' "$seconds" "$(divide "$seconds" "$strips")" \
        "$(divide "$(peak "$source.$cores.nearest")" 1024)")
    done
    echo "$line"
  done
fi
echo
echo "Load at end:$(cut -d' ' -f1-3 /proc/loadavg | sed 's/^/ /')"
