#!/usr/bin/env bash
# Library indexing of 100,000 files against find -type f; peak memory. $1 is the bench build folder.
# The library is made once under $VESK_BENCH_DIR (default /var/tmp/vesk-bench) and kept.
set -euo pipefail
work="${VESK_BENCH_DIR:-/var/tmp/vesk-bench}"
mkdir -p "$work"
exec "$1/bench/index_bench" "$work/index-library" "$work/index-db"
