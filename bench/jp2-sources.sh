#!/usr/bin/env bash
# What JPEG 2000 sources cost: the photographic-like picture of pyratile_bench_source, saved lossless by
# opj_compress tiled (1024 x 1024) and as one tile, cut into Deep Zoom tiles by pyratile-cli, with
# opj_decompress decoding the same file whole beside it (the peer: OpenJPEG's own decoder, holding the
# picture). Prints the median wall time and peak memory of each and the ratios. A single tile is decoded
# band by band while OpenJPEG holds all of its coded data, so its memory grows with the picture: it is
# measured at the smaller sizes of BENCH_UNTILED_SIDES, up to where the reader refuses it.
# Run after `make build`:
#   bench/jp2-sources.sh [BUILD_DIR]
# Environment: BENCH_DIR (scratch folder, default /tmp/pyratile-bench), BENCH_WIDTH and BENCH_HEIGHT
# (default 20000 x 20000), BENCH_UNTILED_SIDES (default "2500 5000 8000"), BENCH_RUNS (default 3),
# BENCH_THREADS (pyratile's -j, default 0: one per core).
set -euo pipefail

BENCH_HEIGHT=${BENCH_HEIGHT:-20000}
source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source
require_time
command -v opj_compress >/dev/null || { echo "opj_compress is missing (libopenjp2-tools)" >&2; exit 1; }

jp2_of() {  # width height tiled|untiled
  local path="$work/jp2-$3-$1x$2.jp2"
  if [[ ! -f $path ]]; then
    local tif="$work/jp2-source-$1x$2.tif"
    [[ -f $tif ]] || "$build/pyratile_bench_source" "$tif" "$1" "$2"
    local tiles=()
    [[ $3 == tiled ]] && tiles=(-t 1024,1024)
    opj_compress -i "$tif" -o "$path" "${tiles[@]}" >/dev/null
    rm -f "$tif"
  fi
  echo "$path"
}

peer() {  # source: median seconds and kilobytes of opj_decompress decoding it whole
  local times=() peaks=()
  for ((run = 0; run < runs; run++)); do
    local line
    line=$(measure opj_decompress -i "$1" -o "$work/jp2-peer.raw")
    times+=("${line% *}")
    peaks+=("${line#* }")
  done
  rm -f "$work/jp2-peer.raw"
  echo "$(printf '%s\n' "${times[@]}" | median) $(printf '%s\n' "${peaks[@]}" | median)"
}

row() {  # label source
  local time peak peerTime peerPeak
  read -r time peak _ < <(measure_deepzoom "$2")
  read -r peerTime peerPeak < <(peer "$2")
  printf '%-30s %9s %9d %11s %9d %7.2f %7.2f\n' "$1" "$time" $((peak / 1024)) "$peerTime" $((peerPeak / 1024)) \
    "$(divide "$time" "$peerTime")" "$(divide "$peak" "$peerPeak")"
}

printf '%-30s %9s %9s %11s %9s %7s %7s\n' source seconds "peak MB" "opj seconds" "opj MB" time× memory×
row "tiled ${width} x $height" "$(jp2_of "$width" "$height" tiled)"
for side in ${BENCH_UNTILED_SIDES:-2500 5000 8000}; do
  row "one tile ${side} x $side" "$(jp2_of "$side" "$side" untiled)"
done
