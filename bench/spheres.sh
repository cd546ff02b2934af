#!/usr/bin/env bash
# Spheres: pyratile's Pannellum cube against Pannellum's own generate.py (Pillow, NumPy and Hugin's nona,
# Debian's python3-pil, python3-numpy and hugin-tools) on the same sphere, same tile size and quality,
# side by side in one run; then pyratile's peak memory as the sphere grows.
#   bench/spheres.sh [build]      BENCH_WIDTH x BENCH_HEIGHT (default 20000 x 10000), BENCH_THREADS
#   SPHERE_GROWTH="40000 100000"  the widths of the memory runs (sparse KRO spheres, 2:1); empty: none
#   SPHERE_HEIGHTS="5000 10000"   the heights of parts of a sphere SPHERE_WIDTH wide (default 40000) round
#                                 the horizon, for memory as a sphere grows in height only; default none
#   SPHERE_PEER=0                 only the memory runs, without generate.py
# generate.py is taken from Pannellum's public repository at a pinned commit (PANNELLUM_GENERATE names
# a copy to use instead); it is not part of this project.
set -euo pipefail
source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source
require_time

tile=512
quality=90
commit=7769cc66cb72d1a02c9aa1e818225c657d56de26

if [[ ${SPHERE_PEER:-1} != 0 ]]; then
  generate=${PANNELLUM_GENERATE:-$work/generate.py}
  if [[ ! -f $generate ]]; then
    curl -fsSL "https://raw.githubusercontent.com/mpetroff/pannellum/$commit/utils/multires/generate.py" -o "$generate"
  fi
  command -v nona >/dev/null || { echo "nona is missing (Debian package hugin-tools)" >&2; exit 1; }
  /usr/bin/python3 -c 'import PIL, numpy' || { echo "Debian's python3-pil and python3-numpy are missing" >&2; exit 1; }

  source_path=$(clouds_source "$width" "$height")
  echo "sphere ${width} x ${height}, tiles of $tile at quality $quality, pyratile on $threads threads"

  rm -rf "$work/sphere-generate" "$work/sphere-pyratile"
  read -r peer_seconds peer_kb < <(cd "$work" && measure /usr/bin/python3 "$generate" "$source_path" \
    -o "$work/sphere-generate" -s "$tile" -q "$quality" -n "$(command -v nona)")
  mkdir -p "$work/sphere-pyratile"
  read -r our_seconds our_kb < <(measure "$build/pyratile-cli" "$source_path" -o "$work/sphere-pyratile" \
    --viewer pannellum --projection equirectangular -t "$tile" -q "$quality" -f lanczos --levels pixels -j "$threads")

  awk -v ps="$peer_seconds" -v pk="$peer_kb" -v os="$our_seconds" -v ok="$our_kb" 'BEGIN {
    printf "generate.py: %.1f s, %.0f MB peak\n", ps, pk / 1024
    printf "pyratile:    %.1f s, %.0f MB peak\n", os, ok / 1024
    printf "pyratile is %.1f x faster in %.2f of the memory\n", ps / os, ok / pk }'
  for tool in generate pyratile; do
    printf '%s: %s tiles\n' "$tool" "$(find "$work/sphere-$tool" -name '*.jpg' -path '*/[0-9]*' | wc -l)"
  done
fi

# Peak memory of pyratile on a sparse KRO sphere (a header and a hole) of that width and height, with the
# further options given.
sparse_peak() {
  local w=$1 h=$2 kro="$work/sparse-$1x$2.kro"
  shift 2
  printf 'KRO\001' >"$kro"
  printf '%08x%08x%08x%08x' "$w" "$h" 8 4 | xxd -r -p >>"$kro"
  truncate -s $((20 + w * h * 4)) "$kro"
  rm -rf "$work/sphere-grow"
  mkdir -p "$work/sphere-grow"
  read -r _ kb < <(measure "$build/pyratile-cli" "$kro" -o "$work/sphere-grow" --viewer pannellum \
    --projection equirectangular "$@" -t "$tile" -q "$quality" -f lanczos --levels pixels -j "$threads")
  rm -rf "$kro" "$work/sphere-grow"
  echo $((kb / 1024))
}

# Memory as the sphere grows, 2:1.
for w in ${SPHERE_GROWTH-40000}; do
  echo "sphere $w x $((w / 2)): $(sparse_peak "$w" $((w / 2))) MB peak"
done
# Memory as a part of a sphere grows in height at a fixed width: a band round the horizon, 360 degrees wide.
for h in ${SPHERE_HEIGHTS-}; do
  w=${SPHERE_WIDTH:-40000}
  vfov=$(awk -v h="$h" -v w="$w" 'BEGIN { printf "%.6f", 360 * h / w }')
  echo "part of a sphere $w x $h (360 x $vfov degrees): $(sparse_peak "$w" "$h" --hfov 360 --vfov "$vfov") MB peak"
done
