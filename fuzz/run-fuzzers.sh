#!/usr/bin/env bash
# Seeds the corpora and runs every fuzz target for a bounded time, each within 512 MB: no input of a few
# kilobytes may make a reader take more.
#   fuzz/run-fuzzers.sh <build folder> [seconds per target]
# Crashes land in <build folder>/fuzz-artifacts; the script fails when any target found one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=${2:-60}
corpus=$build/fuzz-corpus
seeds=$build/fuzz-seeds
artifacts=$build/fuzz-artifacts
rm -rf "$seeds"
mkdir -p "$corpus" "$artifacts"
"$build/pyratile_fuzz_seeds" "$seeds" "$PWD" >/dev/null

status=0
for pair in kro:KroProbeFuzzer raw:RawFuzzer tiff:TiffFuzzer psd:PsdFuzzer png:PngFuzzer jpeg:JpegFuzzer jp2:Jp2Fuzzer pack:PackFuzzer \
    panojs:PanoJSPageFuzzer; do
  kind=${pair%%:*}
  target=${pair#*:}
  mkdir -p "$corpus/$kind" "$artifacts/$kind"
  echo "== $target for ${seconds}s"
  # OpenJPEG sets up 100 MB and more of its own for a small file that declares a large tile, afresh each
  # run: ASan's quarantine of freed memory (256 MB by default) would hold several runs' worth under the limit.
  sanitizer=${ASAN_OPTIONS:-}
  [[ $kind == jp2 ]] && sanitizer=${sanitizer:+$sanitizer:}quarantine_size_mb=64
  if ! ASAN_OPTIONS=$sanitizer "$build/$target" "$corpus/$kind" "$seeds/$kind" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=512 -print_final_stats=1 -artifact_prefix="$artifacts/$kind/" 2>"$build/$target.log"; then
    status=1
    echo "$target found a fault: see $build/$target.log and $artifacts/$kind" >&2
  fi
  grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$build/$target.log" || true
done
exit $status
