#!/usr/bin/env bash
# Library indexing against find -type f (alternating pairs): first index, unchanged re-index, the
# user's refresh of the unchanged library against find -printf (every file looked at by both), a
# re-index after one new day folder; peak memory of a first index. $1 is the bench build folder.
# INDEX_BENCH_FILES sets the library's size (default 100000; the big run takes 300000).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_workdir index
bounded "$1/bench/index_bench" "$work/library-${INDEX_BENCH_FILES:-100000}" "$work/db" "${INDEX_BENCH_FILES:-100000}"
