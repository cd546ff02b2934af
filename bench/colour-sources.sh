#!/usr/bin/env bash
# What the colour stage costs: pyratile-cli cuts the same photographic-like 20000 x 10000 picture into
# Deep Zoom tiles as an untagged 8-bit TIFF, an sRGB-tagged 8-bit TIFF, a 16-bit Adobe RGB TIFF, and, through
# the profile's own pipeline rather than LittleCMS's precalculated tables, an 8-bit grey TIFF with a grey
# profile and an 8-bit CMYK TIFF with the press profile (both made by vips from the untagged one), the
# same CMYK made from pyratile_bench_source's noisy picture (where few colours repeat), and
# prints the median wall time and peak memory of each, and each run against the 8-bit sRGB one. Beside
# them, vips cuts the CMYK TIFF (through LittleCMS's precalculated tables) and the sRGB one with dzsave,
# for the same ratio in its hands.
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
command -v vips >/dev/null || { echo "vips is missing (libvips-tools)" >&2; exit 1; }
converted_of() {  # name output-profile [from]
  local path="$work/colour-$1-${width}x$height.tif"
  [[ -f $path ]] || vips icc_export "${3:-$plain}" "$path" --output-profile "$2"
  echo "$path"
}
grey=$(converted_of grey8 /usr/share/color/icc/ghostscript/sgray.icc)
cmyk=$(converted_of cmyk8 /usr/share/color/icc/ghostscript/default_cmyk.icc)
noisy="$work/colour-noisy8-${width}x$height.tif"
[[ -f $noisy ]] || "$build/pyratile_bench_source" --noise "$noisy" "$width" "$height" 8
noisyCmyk=$(converted_of noisycmyk8 /usr/share/color/icc/ghostscript/default_cmyk.icc "$noisy")

read -r plainTime plainPeak _ < <(measure_deepzoom "$plain")
read -r srgbTime srgbPeak _ < <(measure_deepzoom "$srgb")
read -r adobeTime adobePeak _ < <(measure_deepzoom "$adobe")
read -r greyTime greyPeak _ < <(measure_deepzoom "$grey")
read -r cmykTime cmykPeak _ < <(measure_deepzoom "$cmyk")
read -r noisyCmykTime noisyCmykPeak _ < <(measure_deepzoom "$noisyCmyk")
vips_median() {  # source
  for ((run = 0; run < runs; run++)); do
    rm -rf "$work/vips-out" && mkdir -p "$work/vips-out"
    measure vips dzsave "$1" "$work/vips-out/pyramid" --tile-size 256 --overlap 0 --suffix ".jpg[Q=90]" | cut -d' ' -f1
  done | median
}
vipsSrgbTime=$(vips_median "$srgb")
vipsCmykTime=$(vips_median "$cmyk")
rm -rf "$work/vips-out"

printf '%-26s %8s %10s\n' source seconds "peak MB"
printf '%-26s %8s %10d\n' "8-bit, untagged" "$plainTime" $((plainPeak / 1024))
printf '%-26s %8s %10d\n' "8-bit, sRGB" "$srgbTime" $((srgbPeak / 1024))
printf '%-26s %8s %10d\n' "16-bit, Adobe RGB" "$adobeTime" $((adobePeak / 1024))
printf '%-26s %8s %10d\n' "8-bit, grey profile" "$greyTime" $((greyPeak / 1024))
printf '%-26s %8s %10d\n' "8-bit CMYK, press profile" "$cmykTime" $((cmykPeak / 1024))
printf '%-26s %8s %10d\n' "8-bit CMYK, noisy" "$noisyCmykTime" $((noisyCmykPeak / 1024))
against() {  # label seconds kilobytes
  awk -v a="$2" -v s="$srgbTime" -v ap="$3" -v sp="$srgbPeak" -v l="$1" \
    'BEGIN { printf "%s against 8-bit sRGB: %.2f x the time, %+d MB peak memory\n", l, a / s, (ap - sp) / 1024 }'
}
against "16-bit Adobe RGB" "$adobeTime" "$adobePeak"
against "8-bit grey profile" "$greyTime" "$greyPeak"
against "8-bit CMYK" "$cmykTime" "$cmykPeak"
against "8-bit CMYK, noisy" "$noisyCmykTime" "$noisyCmykPeak"
awk -v c="$vipsCmykTime" -v s="$vipsSrgbTime" 'BEGIN { printf "vips dzsave, 8-bit CMYK against 8-bit sRGB: %.2f x the time\n", c / s }'
