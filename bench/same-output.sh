#!/usr/bin/env bash
# Whether two builds write the same bytes: pyratile-cli of REFERENCE_BUILD (say one built from main
# before a change) and of BUILD cut the same sources with the same options, and every output folder is
# compared with diff -r. The sources: awkward sizes, 16-bit samples, stored turned (Orientation 3 and 6),
# TIFFs compressed with LZW, deflate and JPEG in tiles and in strips, a 16-bit RLE PSB and an 8-bit RLE
# PSD; each is cut for every viewer, with the levels from the tiles and from the pixels (nearest and
# Lanczos). Prints one line a source and viewer, and fails when any output differs.
#   bench/same-output.sh REFERENCE_BUILD [BUILD]
# Environment: BENCH_DIR (scratch folder), BENCH_THREADS (-j of both, default 4).
set -euo pipefail

reference=$(cd "$1" && pwd)
shift
source "$(dirname "$0")/common.sh" "${1:-}"
require_built pyratile-cli pyratile_bench_source pyratile_psb_from_tiff
[[ -x $reference/pyratile-cli ]] || { echo "$reference/pyratile-cli is missing" >&2; exit 1; }
command -v vips >/dev/null || { echo "vips is missing (Debian package libvips-tools)" >&2; exit 1; }
command -v tiffset >/dev/null || { echo "tiffset is missing (Debian package libtiff-tools)" >&2; exit 1; }
threads=${BENCH_THREADS:-4}

sources="$work/same-sources"
outputs="$work/same-outputs"
rm -rf "$sources" "$outputs"
mkdir -p "$sources" "$outputs"
trap 'rm -rf "$sources" "$outputs"' EXIT

"$build/pyratile_bench_source" "$sources/awkward.tif" 1013 777
"$build/pyratile_bench_source" --noise "$sources/wide.tif" 4099 2053
"$build/pyratile_bench_source" "$sources/deep16.tif" 1201 903 16
cp "$sources/awkward.tif" "$sources/turned3.tif" && tiffset -s 274 3 "$sources/turned3.tif"
cp "$sources/wide.tif" "$sources/turned6.tif" && tiffset -s 274 6 "$sources/turned6.tif"
for compression in lzw deflate jpeg; do
  vips tiffsave "$sources/wide.tif" "$sources/tiled-$compression.tif" --tile --tile-width 256 --tile-height 256 \
    --compression "$compression"
  vips tiffsave "$sources/wide.tif" "$sources/strips-$compression.tif" --compression "$compression"
done
vips tiffsave "$sources/deep16.tif" "$sources/tiled16-deflate.tif" --tile --tile-width 128 --tile-height 128 \
  --compression deflate --predictor horizontal
"$build/pyratile_psb_from_tiff" "$sources/wide.tif" "$sources/wide16.psb" >/dev/null
convert "$sources/awkward.tif" -compress RLE "$sources/awkward.psd"

status=0
for path in "$sources"/*; do
  name=$(basename "$path")
  for viewer in panojs zoomify deepzoom iiif iiif2; do
    differing=()
    for levels in "tiles -f nearest" "pixels -f nearest" "pixels -f lanczos"; do
      # Both write to the same folder, so that no path in a page or a message tells them apart. Which
      # progress texts the command line shows depends on the moment each comes (the reference build's own
      # runs differ in them), so they are left out.
      for side in reference build; do
        program=$([[ $side == reference ]] && echo "$reference/pyratile-cli" || echo "$build/pyratile-cli")
        # shellcheck disable=SC2086
        "$program" --viewer "$viewer" -t 256 -q 90 -j "$threads" --levels $levels -o "$outputs/run" "$path" \
          2>"$outputs/$side.stderr" | sed 's/Elapsed time : .*/Elapsed time/' |
          grep -Ev '^(Exporting row |Converting X=|Level [0-9]+ - scaling row )' >"$outputs/$side.stdout" || true
        mv "$outputs/run" "$outputs/$side"
      done
      diff -r "$outputs/reference" "$outputs/build" >/dev/null && cmp -s "$outputs/reference.stderr" "$outputs/build.stderr" &&
        cmp -s "$outputs/reference.stdout" "$outputs/build.stdout" || differing+=("$levels")
      rm -rf "$outputs/reference" "$outputs/build"
    done
    if ((${#differing[@]} == 0)); then
      printf '%-22s %-9s same\n' "$name" "$viewer"
    else
      printf '%-22s %-9s DIFFERS: %s\n' "$name" "$viewer" "${differing[*]}"
      status=1
    fi
  done
done
exit $status
