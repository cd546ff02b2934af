# What the benchmark scripts share; sourced by them, with the build folder as its argument.
# Sets root, build, work, width, height, runs and threads from the arguments and the environment:
# BENCH_DIR (scratch folder, default /tmp/pyratile-bench), BENCH_WIDTH and BENCH_HEIGHT (default
# 20000 x 10000), BENCH_RUNS (default 3), BENCH_THREADS (pyratile's -j, default 0: one per core).

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=${BENCH_DIR:-/tmp/pyratile-bench}
width=${BENCH_WIDTH:-20000}
height=${BENCH_HEIGHT:-10000}
runs=${BENCH_RUNS:-3}
threads=${BENCH_THREADS:-0}
mkdir -p "$work"

# Stops with a hint when a program of the build is missing.
require_built() {
  local program
  for program in "$@"; do
    [[ -x $build/$program ]] || { echo "$build/$program is missing: run make build first" >&2; exit 1; }
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
