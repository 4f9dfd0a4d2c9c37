#!/usr/bin/env bash
# The media viewer benchmark over generated 24 MP files; the files are kept between runs.
set -euo pipefail
builddir="$1"
work="${VESK_BENCH_WORK:-${TMPDIR:-/tmp}/vesk-bench-viewer}"
mkdir -p "$work"
"$builddir/bench/viewer_bench" "$work"
